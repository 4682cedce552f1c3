#include "formats/CalendarTimeZones.h"

#include "formats/VCardEncoding.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <libical/ical.h>

#include <algorithm>

namespace {

// The key of a zone name: blanks do not count, as a reader of unquoted
// parameters drops them.
QString zoneKey(const QString& name)
{
    QString key = withoutQuotes(name);
    key.remove(QRegularExpression(QStringLiteral("\\s")));
    return key;
}

} // namespace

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
    if (block.contains('\0'))
        return;
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + block.trimmed() + "\r\nEND:VCALENDAR\r\n";
    icalcomponent* root = icalparser_parse_string(text.constData());
    if (!root)
        return;
    icalcomponent* definition = icalcomponent_isa(root) == ICAL_VTIMEZONE_COMPONENT
        ? root
        : icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
    icalproperty* id = definition ? icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY) : nullptr;
    const char* name = id ? icalproperty_get_tzid(id) : nullptr;
    // A zone without any observance gives no offset.
    const bool observed = definition
        && (icalcomponent_get_first_component(definition, ICAL_XSTANDARD_COMPONENT)
            || icalcomponent_get_first_component(definition, ICAL_XDAYLIGHT_COMPONENT));
    if (name && *name && observed) {
        auto zone = std::make_shared<Zone>();
        zone->zone = icaltimezone_new();
        if (icaltimezone_set_component(zone->zone, icalcomponent_new_clone(definition)))
            _zones.insert(zoneKey(QString::fromUtf8(name)), zone);
    }
    icalcomponent_free(root);
    icalerror_clear_errno();
}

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
    return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, (*found)->zone)), QTimeZone::utc());
}

QString timeZoneIdOfBlock(const QString& block)
{
    QString unfolded = block;
    unfolded.replace(QLatin1String("\r\n "), QString()).replace(QLatin1String("\r\n\t"), QString());
    unfolded.replace(QLatin1String("\n "), QString()).replace(QLatin1String("\n\t"), QString());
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
    if (id.startsWith('/') || id.contains("..") || id.contains('\0'))
        return {};
    const QString folder = qEnvironmentVariable("TZDIR", QStringLiteral("/usr/share/zoneinfo"));
    if (!QFileInfo(folder + u'/' + QString::fromUtf8(id)).isFile())
        return {};
    const QTimeZone zone(id);
    return zone.isValid() ? zone : QTimeZone();
}
