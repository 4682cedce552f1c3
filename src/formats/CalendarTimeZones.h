#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

typedef struct _icaltimezone icaltimezone;

// The time zones a calendar text defines in its VTIMEZONE blocks, by TZID,
// so that a time given with a TZID is read in the zone the file means, the
// one of the system's zone data with that name only where the file defines
// none. Definitions are read through libical.
class CalendarTimeZones {
public:
    CalendarTimeZones();
    ~CalendarTimeZones();
    CalendarTimeZones(const CalendarTimeZones&) = delete;
    CalendarTimeZones& operator=(const CalendarTimeZones&) = delete;

    // Adds the zone of one "BEGIN:VTIMEZONE" ... "END:VTIMEZONE" block; a
    // block without TZID or that does not parse adds nothing.
    void addDefinition(const QByteArray& block);
    bool isEmpty() const { return _zones.isEmpty(); }

    // The instant a wall-clock time of the zone named tzid (quotes around it
    // are dropped) is, in UTC; nothing when no block defines that zone.
    std::optional<QDateTime> instantOf(QString tzid, const QDate& date, const QTime& time) const;

private:
    struct Zone;
    QHash<QString, std::shared_ptr<Zone>> _zones;
};

// The TZID of a VTIMEZONE block's text (unfolded, quotes dropped); empty
// when it has none.
QString timeZoneIdOfBlock(const QString& block);

// The calendar text with CR LF after each line: a line ends at LF, at CR
// alone or at a run of CRs before LF, as the files of various programs end
// them (libical and the import's item splitter look for LF).
QString withCrLfLineEnds(const QString& text);

// The zone a TZID names without a definition in the file: an IANA name (also
// at the end of a longer path such as "/example.org/2005_1/Europe/Berlin") or
// a Windows zone name ("W. Europe Standard Time", blanks or none) as Office
// writes them, mapped to its IANA zone by the CLDR table Qt carries; invalid
// when neither knows the name. Of a path only the last three parts are looked
// up, a name past 256 characters names no zone; the answers of the names
// last asked are kept.
QTimeZone timeZoneOfName(const QString& tzid);

// For an instant before the first observance of a zone a file defines (a
// block that starts with a recent year): the offset from UTC in seconds that
// holds then, which is that of the IANA zone of the same name where there is
// one, else the offset the first observance changes from. Nothing from the
// first observance on, or for a zone that gives no start.
std::optional<int> offsetBeforeFirstObservance(icaltimezone* zone, const QString& tzid, const QDateTime& utc);
// The same for a wall-clock time of the zone: the instant it is, in UTC.
std::optional<QDateTime> instantBeforeFirstObservance(icaltimezone* zone, const QString& tzid, const QDate& date,
                                                      const QTime& time);

// The zone of the system's zone data with that IANA name (also an older
// name such as "US/Eastern" that the data keeps as a file); invalid for any
// other name. Qt alone would read a word such as "FOO" as a POSIX rule of UTC.
QTimeZone systemTimeZoneNamed(const QByteArray& id);
