/*
 * Finds the UTC instant or the zone behind a calendar's TZID, from two sources. VTIMEZONE blocks
 * are parsed by libical and kept per calendar under a normalized name, so addDefinition has to run
 * before instantOf can find a zone. Names are otherwise resolved against the system's zones: the
 * tail of an IANA path first, then Windows ids, then Windows display names, with the answers
 * cached across calls under a mutex. The two sources meet for times before a definition's first
 * observance, where the named system zone takes precedence over the block's own starting offset.
 */
#include "formats/CalendarTimeZones.h"

#include "formats/VCardEncoding.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <libical/ical.h>

#include <algorithm>

namespace {

// The key of a zone name: blanks do not count, as a reader of unquoted
// parameters drops them, nor do backslashes (a TZID value escapes its
// commas, a parameter naming it cannot).
QString zoneKey(const QString& name)
{
    // "W. Europe Standard Time" becomes "W.EuropeStandardTime". Case is kept: the Windows tables
    // are searched with the key in lower case, while zones defined by a file are matched
    // case-sensitively. Storing and searching must both go through this function, or names that
    // differ only in blanks stop matching.
    QString key = withoutQuotes(name);
    key.remove(QRegularExpression(QStringLiteral("\\s")));
    key.remove(u'\\');
    return key;
}

// Windows zone names by their key (lower case, without blanks) to the IANA
// zone CLDR maps each to.
const QHash<QString, QByteArray>& windowsZones()
{
    // Built once, on first use; the initialization of a function's static is thread-safe, so no
    // lock is needed.
    static const QHash<QString, QByteArray> zones = [] {
        QHash<QString, QByteArray> table;
        for (const QByteArray& iana : QTimeZone::availableTimeZoneIds()) {
            const QByteArray windows = QTimeZone::ianaIdToWindowsId(iana);
            if (windows.isEmpty())
                continue;
            const QString key = zoneKey(QString::fromLatin1(windows)).toLower();
            // Many IANA zones share one Windows id, and its default zone is stored rather than the
            // one at hand, so the order of the ids does not matter. Europe/Berlin and Europe/Rome
            // both lead to "w.europestandardtime", which is entered once with Europe/Berlin.
            if (!table.contains(key))
                table.insert(key, QTimeZone::windowsIdToDefaultIanaId(windows));
        }
        return table;
    }();
    return zones;
}

// The IANA zone of the display names Windows gives its common zones, as
// Office (OWA) writes them into TZID without a VTIMEZONE: the places after
// the "(UTC+01:00)" or older "(GMT+01:00)" offset, by their key (lower case,
// without blanks). Qt maps the zones' ids, not these names.
const QHash<QString, QByteArray>& windowsDisplayNames()
{
    static const QHash<QString, QByteArray> names = [] {
        static const char* const table[][2] = {
            {"Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "Europe/Berlin"},
            {"Belgrade, Bratislava, Budapest, Ljubljana, Prague", "Europe/Budapest"},
            {"Brussels, Copenhagen, Madrid, Paris", "Europe/Paris"},
            {"Sarajevo, Skopje, Warsaw, Zagreb", "Europe/Warsaw"},
            {"West Central Africa", "Africa/Lagos"},
            {"Dublin, Edinburgh, Lisbon, London", "Europe/London"},
            {"Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", "Europe/London"},
            {"Coordinated Universal Time", "UTC"},
            {"Monrovia, Reykjavik", "Atlantic/Reykjavik"},
            {"Casablanca", "Africa/Casablanca"},
            {"Athens, Bucharest", "Europe/Bucharest"},
            {"Athens, Bucharest, Istanbul", "Europe/Bucharest"},
            {"Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius", "Europe/Helsinki"},
            {"Helsinki, Kiev, Riga, Sofia, Tallinn, Vilnius", "Europe/Helsinki"},
            {"Jerusalem", "Asia/Jerusalem"},
            {"Cairo", "Africa/Cairo"},
            {"Harare, Pretoria", "Africa/Johannesburg"},
            {"Istanbul", "Europe/Istanbul"},
            {"Nairobi", "Africa/Nairobi"},
            {"Kuwait, Riyadh", "Asia/Riyadh"},
            {"Moscow, St. Petersburg", "Europe/Moscow"},
            {"Moscow, St. Petersburg, Volgograd", "Europe/Moscow"},
            {"Tehran", "Asia/Tehran"},
            {"Abu Dhabi, Muscat", "Asia/Dubai"},
            {"Islamabad, Karachi", "Asia/Karachi"},
            {"Chennai, Kolkata, Mumbai, New Delhi", "Asia/Kolkata"},
            {"Kathmandu", "Asia/Kathmandu"},
            {"Dhaka", "Asia/Dhaka"},
            {"Bangkok, Hanoi, Jakarta", "Asia/Bangkok"},
            {"Beijing, Chongqing, Hong Kong, Urumqi", "Asia/Shanghai"},
            {"Kuala Lumpur, Singapore", "Asia/Singapore"},
            {"Perth", "Australia/Perth"},
            {"Taipei", "Asia/Taipei"},
            {"Osaka, Sapporo, Tokyo", "Asia/Tokyo"},
            {"Seoul", "Asia/Seoul"},
            {"Adelaide", "Australia/Adelaide"},
            {"Darwin", "Australia/Darwin"},
            {"Brisbane", "Australia/Brisbane"},
            {"Canberra, Melbourne, Sydney", "Australia/Sydney"},
            {"Hobart", "Australia/Hobart"},
            {"Auckland, Wellington", "Pacific/Auckland"},
            {"Newfoundland", "America/St_Johns"},
            {"Atlantic Time (Canada)", "America/Halifax"},
            {"Brasilia", "America/Sao_Paulo"},
            {"Buenos Aires", "America/Argentina/Buenos_Aires"},
            {"City of Buenos Aires", "America/Argentina/Buenos_Aires"},
            {"Eastern Time (US & Canada)", "America/New_York"},
            {"Indiana (East)", "America/Indiana/Indianapolis"},
            {"Bogota, Lima, Quito", "America/Bogota"},
            {"Bogota, Lima, Quito, Rio Branco", "America/Bogota"},
            {"Central Time (US & Canada)", "America/Chicago"},
            {"Guadalajara, Mexico City, Monterrey", "America/Mexico_City"},
            {"Saskatchewan", "America/Regina"},
            {"Mountain Time (US & Canada)", "America/Denver"},
            {"Arizona", "America/Phoenix"},
            {"Pacific Time (US & Canada)", "America/Los_Angeles"},
            {"Pacific Time (US & Canada); Tijuana", "America/Los_Angeles"},
            {"Alaska", "America/Anchorage"},
            {"Hawaii", "Pacific/Honolulu"},
        };
        QHash<QString, QByteArray> byKey;
        // The keys are made exactly as zoneOfWindowsDisplayName makes its search key, so the table
        // can keep the readable spelling.
        for (const auto& [places, iana] : table)
            byKey.insert(zoneKey(QString::fromLatin1(places)).toLower(), QByteArray(iana));
        return byKey;
    }();
    return names;
}

// The zone of a Windows display name ("(UTC+01:00) Amsterdam, Berlin, ..."),
// invalid for any other name.
QTimeZone zoneOfWindowsDisplayName(const QString& name)
{
    // The offset in the brackets is only stripped, never used: the places alone decide. For
    // "(UTC+01:00) Amsterdam, Berlin, ..." the match covers 12 characters, the blank included. A
    // name without such a prefix is not searched for at all.
    static const QRegularExpression offset(QStringLiteral("^\\((?:UTC|GMT)[^)]*\\)\\s*"));
    const QRegularExpressionMatch match = offset.match(name);
    if (!match.hasMatch())
        return QTimeZone();
    const QByteArray iana = windowsDisplayNames().value(zoneKey(name.mid(match.capturedLength())).toLower());
    return iana.isEmpty() ? QTimeZone() : QTimeZone(iana);
}

// startUtc is the instant the observance begins; offsetFrom is the offset in force just before it,
// in seconds east of UTC (+0100 is 3600).
struct FirstObservance {
    QDateTime startUtc;
    int offsetFrom = 0;
};

// The earliest start of the zone's observances and the offset it changes from.
std::optional<FirstObservance> firstObservanceOf(icaltimezone* zone)
{
    // The component stays owned by the zone and must not be freed here.
    icalcomponent* definition = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!definition)
        return std::nullopt;
    std::optional<FirstObservance> first;
    // STANDARD and DAYLIGHT blocks may come in any order, so all are compared instead of taking
    // the first. The position of this walk is kept inside the component itself, so a second walk
    // over the same definition must not be nested in it.
    for (icalcomponent* c = icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        icalproperty* from = icalcomponent_get_first_property(c, ICAL_TZOFFSETFROM_PROPERTY);
        const struct icaltimetype t = icalcomponent_get_dtstart(c);
        if (!from || icaltime_is_null_time(t))
            continue;
        // DTSTART is a wall-clock time, put into a UTC QDateTime only to calculate with it. A leap
        // second of 60 is cut to 59, as QTime would be invalid with it.
        const QDateTime wall(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, std::min(t.second, 59)),
                             QTimeZone::utc());
        if (!wall.isValid())
            continue;
        const int offset = icalproperty_get_tzoffsetfrom(from);
        // An observance starts by the clock that ran before it, hence TZOFFSETFROM: 02:00 with
        // +0100 is 02:00 minus 3600 seconds, 01:00 UTC.
        const QDateTime start = wall.addSecs(-offset);
        if (!first || start < first->startUtc)
            first = FirstObservance{start, offset};
    }
    return first;
}

} // namespace

// Copies ordinary characters and writes one CR LF for each line end found: "a\r\r\nb\rc" becomes
// "a\r\nb\r\nc". Text whose last line has no end gets none added.
QString withCrLfLineEnds(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            out.append(c);
            continue;
        }
        if (c == u'\r') {
            qsizetype j = i;
            while (j + 1 < text.size() && text.at(j + 1) == u'\r')
                ++j;
            // A run of CRs, with the LF after it, is one line end (the empty
            // lines a run of CRs alone would make mean nothing).
            i = j + 1 < text.size() && text.at(j + 1) == u'\n' ? j + 1 : j;
        }
        out.append(QLatin1String("\r\n"));
    }
    return out;
}

// Owns one libical zone. It is held through shared_ptr and must not be copied, since both copies
// would free the same zone. The 1 passed on freeing releases the structure itself along with its
// contents.
struct CalendarTimeZones::Zone {
    icaltimezone* zone = nullptr;
    ~Zone()
    {
        if (zone)
            icaltimezone_free(zone, 1);
    }
};

CalendarTimeZones::CalendarTimeZones() = default;
CalendarTimeZones::~CalendarTimeZones() = default;

void CalendarTimeZones::addDefinition(const QByteArray& block)
{
    // The parser takes a C string and would stop at a NUL, reading only part of the block.
    if (block.contains('\0'))
        return;
    // The block is wrapped into a minimal calendar. Trimming it and adding the CR LF here keeps
    // END:VCALENDAR on a line of its own whether or not the block ended with a line end.
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        + withCrLfLineEnds(QString::fromUtf8(block.trimmed())).toUtf8() + "\r\nEND:VCALENDAR\r\n";
    icalcomponent* root = icalparser_parse_string(text.constData());
    if (!root)
        return;
    icalcomponent* definition = icalcomponent_isa(root) == ICAL_VTIMEZONE_COMPONENT
        ? root
        : icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
    icalproperty* id = definition ? icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY) : nullptr;
    // The name points into the parsed tree, so it must be used before root is freed below.
    const char* name = id ? icalproperty_get_tzid(id) : nullptr;
    // A zone without any observance gives no offset.
    const bool observed = definition
        && (icalcomponent_get_first_component(definition, ICAL_XSTANDARD_COMPONENT)
            || icalcomponent_get_first_component(definition, ICAL_XDAYLIGHT_COMPONENT));
    if (name && *name && observed) {
        auto zone = std::make_shared<Zone>();
        zone->zone = icaltimezone_new();
        // The zone takes over the component it is given, so it gets a clone; the parsed one goes
        // with root. A later block with the same key replaces the earlier zone.
        if (icaltimezone_set_component(zone->zone, icalcomponent_new_clone(definition)))
            _zones.insert(zoneKey(QString::fromUtf8(name)), zone);
    }
    icalcomponent_free(root);
    // libical's error number outlives the call, so an error from this block would otherwise still
    // be set for later code.
    icalerror_clear_errno();
}

// Gives nothing for an undefined zone and also for an invalid date or time. The lookup uses the
// same key as addDefinition, so blanks, quotes and backslashes in tzid do not matter.
std::optional<QDateTime> CalendarTimeZones::instantOf(QString tzid, const QDate& date, const QTime& time) const
{
    const auto found = _zones.constFind(zoneKey(tzid));
    if (found == _zones.cend() || !date.isValid() || !time.isValid())
        return std::nullopt;
    struct icaltimetype t = icaltime_null_time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = std::min(time.second(), 59);
    // Checked before libical converts, because no observance of the block covers such an early
    // time.
    if (const auto before = instantBeforeFirstObservance((*found)->zone, tzid, date, time))
        return before;
    return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, (*found)->zone)), QTimeZone::utc());
}

namespace {

// The longest zone name looked up: IANA names are under 40 characters, the
// Windows display names under 100, a vendor's prefix ("/mozilla.org/
// 20050126_1/") adds a few dozen.
constexpr qsizetype kMaxZoneNameLength = 256;
// An IANA name has at most three parts ("America/Argentina/Buenos_Aires").
constexpr qsizetype kMaxZoneNameParts = 3;
// The names whose zone is kept; the whole list goes when it is full.
constexpr qsizetype kKeptZoneNames = 64;

QTimeZone lookUpZoneOfName(const QString& name)
{
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    // Tries the longest tail first, so a full three-part name wins over its shorter endings.
    // "/example.org/2005_1/Europe/Berlin" has four parts: "2005_1/Europe/Berlin" fails, then
    // "Europe/Berlin" is found.
    for (qsizetype i = std::max<qsizetype>(0, parts.size() - kMaxZoneNameParts); i < parts.size(); ++i) {
        const QTimeZone zone = systemTimeZoneNamed(parts.mid(i).join(u'/').toUtf8());
        if (zone.isValid())
            return zone;
    }
    // The Windows tables get the whole name, not its parts, and only after no tail named a system
    // zone.
    const QByteArray iana = windowsZones().value(zoneKey(name).toLower());
    return iana.isEmpty() ? zoneOfWindowsDisplayName(name) : QTimeZone(iana);
}

} // namespace

QTimeZone timeZoneOfName(const QString& tzid)
{
    const QString name = withoutQuotes(tzid);
    if (name.size() > kMaxZoneNameLength)
        return QTimeZone();
    static QMutex mutex;
    static QHash<QString, QTimeZone> known;
    {
        // The lock is released before the lookup, which may read the file system. Two threads may
        // then look up the same name at once; both reach the same answer and the second insert
        // just replaces the first.
        const QMutexLocker lock(&mutex);
        const auto found = known.constFind(name);
        if (found != known.cend())
            return *found;
    }
    const QTimeZone zone = lookUpZoneOfName(name);
    const QMutexLocker lock(&mutex);
    // Clearing before the insert keeps the list at 64 names or fewer. Invalid zones are kept too,
    // so an unknown name that recurs is not looked up each time.
    if (known.size() >= kKeptZoneNames)
        known.clear();
    known.insert(name, zone);
    return zone;
}

std::optional<int> offsetBeforeFirstObservance(icaltimezone* zone, const QString& tzid, const QDateTime& utc)
{
    const std::optional<FirstObservance> first = firstObservanceOf(zone);
    // The start itself already belongs to the observance, so only earlier instants get an offset
    // here.
    if (!first || !utc.isValid() || utc >= first->startUtc)
        return std::nullopt;
    const QTimeZone named = timeZoneOfName(tzid);
    return named.isValid() ? named.offsetFromUtc(utc) : first->offsetFrom;
}

std::optional<QDateTime> instantBeforeFirstObservance(icaltimezone* zone, const QString& tzid, const QDate& date,
                                                      const QTime& time)
{
    const std::optional<FirstObservance> first = firstObservanceOf(zone);
    const QDateTime wall(date, time, QTimeZone::utc());
    // The wall-clock time is turned into UTC with the offset in force before the first observance.
    // With offsetFrom 3600 and a start at 01:00 UTC, 01:59 gives 00:59 and counts as before, while
    // 02:00 gives 01:00 and does not.
    if (!first || !wall.isValid() || wall.addSecs(-first->offsetFrom) >= first->startUtc)
        return std::nullopt;
    const QTimeZone named = timeZoneOfName(tzid);
    // The named zone applies its own rules for that date, including daylight saving, where the
    // block could offer only one fixed offset.
    if (named.isValid())
        return QDateTime(date, time, named).toUTC();
    return wall.addSecs(-first->offsetFrom);
}

QString timeZoneIdOfBlock(const QString& block)
{
    QString unfolded = block;
    // CR LF folds must go before bare LF folds: removing "\n " first would leave a CR inside the
    // name, and the pattern below ends the value at a CR.
    unfolded.replace(QLatin1String("\r\n "), QString()).replace(QLatin1String("\r\n\t"), QString());
    unfolded.replace(QLatin1String("\n "), QString()).replace(QLatin1String("\n\t"), QString());
    // TZID has to begin a line, and parameters up to the colon are skipped. The first such line of
    // the block counts.
    static const QRegularExpression id(QStringLiteral("(?:^|\\n)TZID[^:\\n]*:([^\\r\\n]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = id.match(unfolded);
    return match.hasMatch() ? withoutQuotes(match.captured(1)) : QString();
}

QTimeZone systemTimeZoneNamed(const QByteArray& id)
{
    if (id.isEmpty())
        return {};
    if (QTimeZone::isTimeZoneIdAvailable(id))
        return QTimeZone(id);
    // The name is about to become part of a file path, so an absolute one, one with ".." or one
    // with a NUL is turned down.
    if (id.startsWith('/') || id.contains("..") || id.contains('\0'))
        return {};
    const QString folder = qEnvironmentVariable("TZDIR", QStringLiteral("/usr/share/zoneinfo"));
    // Only a regular file counts: "Europe" is a folder of the zone data and names no zone. This
    // has to come before the QTimeZone is made, as its constructor alone accepts more than the
    // names of zone files.
    if (!QFileInfo(folder + u'/' + QString::fromUtf8(id)).isFile())
        return {};
    const QTimeZone zone(id);
    // A file in that folder need not hold zone data, so the result is still checked.
    return zone.isValid() ? zone : QTimeZone();
}
