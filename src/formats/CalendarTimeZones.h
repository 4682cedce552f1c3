#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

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

// The zone of the system's zone data with that IANA name (also an older
// name such as "US/Eastern" that the data keeps as a file); invalid for any
// other name. Qt alone would read a word such as "FOO" as a POSIX rule of UTC.
QTimeZone systemTimeZoneNamed(const QByteArray& id);
