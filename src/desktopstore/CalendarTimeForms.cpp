#include "desktopstore/CalendarTimeForms.h"

#include "formats/CalendarTimeZones.h"

#include <algorithm>
#include <climits>

namespace desktopstore {

namespace {

QString zoneNameKey(const char* name)
{
    QString key = QString::fromUtf8(name);
    key.remove(u'\\').remove(u'"').remove(u' ');
    return key;
}

// The file's zone of a name that differs from its TZID only by escapes and
// blanks (Exchange escapes the commas of "(UTC+01:00) Amsterdam\, Berlin").
icaltimezone* fileZoneNamed(icalcomponent* root, const char* name)
{
    if (icaltimezone* zone = icalcomponent_get_timezone(root, name))
        return zone;
    const QString key = zoneNameKey(name);
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        const char* tzid = id ? icalproperty_get_tzid(id) : nullptr;
        if (tzid && zoneNameKey(tzid) == key)
            return icalcomponent_get_timezone(root, tzid);
    }
    return nullptr;
}

} // namespace

TimeForm timeFormOf(icalcomponent* root, icalproperty* p, const struct icaltimetype& t)
{
    if (icaltime_is_utc(t))
        return {};
    icalparameter* tzid = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
    const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    TimeForm form;
    form.kind = TimeForm::Floating;
    if (!name || !*name)
        return form;
    form.kind = TimeForm::Zoned;
    form.tzid = name;
    form.fileZone = fileZoneNamed(root, name);
    if (!form.fileZone) {
        form.systemZone = timeZoneOfName(QString::fromUtf8(form.tzid));
        if (!form.systemZone.isValid())
            form.fileZone = icaltimezone_get_builtin_timezone(name);
    }
    return form;
}

QDateTime inZoneOf(const TimeForm& form, const QDateTime& date)
{
    if (form.kind == TimeForm::Utc)
        return date.toUTC();
    if (form.systemZone.isValid())
        return date.toTimeZone(form.systemZone);
    if (form.fileZone) {
        const QTimeZone named = timeZoneOfName(QString::fromUtf8(form.tzid));
        return named.isValid() ? date.toTimeZone(named) : date.toUTC();
    }
    return date.toLocalTime();
}

namespace {

// The UTC time of the wall clock t (a time of day on its day) read in form.
QDateTime utcOfWallClock(const TimeForm& form, const struct icaltimetype& t)
{
    const QDate day(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (form.kind == TimeForm::Utc)
        return QDateTime(day, time, QTimeZone::utc());
    if (form.fileZone) {
        if (const auto before = instantBeforeFirstObservance(form.fileZone, QString::fromUtf8(form.tzid), day, time))
            return *before;
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, form.fileZone)), QTimeZone::utc());
    }
    if (form.systemZone.isValid())
        return QDateTime(day, time, form.systemZone).toUTC();
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

} // namespace

QDateTime dateTimeOf(icalcomponent* root, icalproperty* p, struct icaltimetype t, icalproperty* formProperty)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return {};
    const QDate day(t.year, t.month, t.day);
    if (t.is_date)
        return QDateTime(day, QTime(0, 0), QTimeZone::utc());
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (!day.isValid() || !time.isValid())
        return {};
    TimeForm form = timeFormOf(root, p, t);
    if (form.kind == TimeForm::Floating && formProperty) {
        const TimeForm given = timeFormOf(root, formProperty, t);
        if (given.kind == TimeForm::Zoned)
            form = given;
    }
    return utcOfWallClock(form, t);
}

namespace {

// The offsets from UTC a file's zone names: those its observances change
// from and to, each once.
QList<int> offsetsOfZone(icaltimezone* zone)
{
    QList<int> offsets;
    icalcomponent* definition = icaltimezone_get_component(zone);
    for (icalcomponent* c = definition ? icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT) : nullptr; c;
         c = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
        for (const icalproperty_kind kind : {ICAL_TZOFFSETTO_PROPERTY, ICAL_TZOFFSETFROM_PROPERTY}) {
            icalproperty* p = icalcomponent_get_first_property(c, kind);
            const int offset = !p ? 0 : kind == ICAL_TZOFFSETTO_PROPERTY ? icalproperty_get_tzoffsetto(p)
                                                                          : icalproperty_get_tzoffsetfrom(p);
            if (p && !offsets.contains(offset))
                offsets.append(offset);
        }
    }
    return offsets;
}

} // namespace

struct icaltimetype wallClockOf(const TimeForm& form, const QDateTime& date)
{
    const std::optional<int> before =
        form.fileZone ? offsetBeforeFirstObservance(form.fileZone, QString::fromUtf8(form.tzid), date) : std::nullopt;
    struct icaltimetype t = form.fileZone && !before
        ? icaltime_from_timet_with_zone(time_t(date.toSecsSinceEpoch()), 0, form.fileZone)
        : before ? wallTimeOf(date.toUTC().addSecs(*before))
                 : wallTimeOf(inZoneOf(form, date));
    t.zone = nullptr; // the wall clock, floating or with its TZID
    t.is_date = 0;
    // A file's zone whose rules disagree (two that start at the same time,
    // as some invitations have them) can give a wall clock that reads as
    // another instant: the time is written at an offset of the zone's that
    // reads back as it, so a date read and written again stays the same
    // and the start and end of an unchanged item keep their distance.
    if (form.fileZone && date.isValid() && utcOfWallClock(form, t) != date) {
        for (const int offset : offsetsOfZone(form.fileZone)) {
            const struct icaltimetype other = wallTimeOf(date.toUTC().addSecs(offset));
            if (utcOfWallClock(form, other) == date)
                return other;
        }
    }
    return t;
}

QDateTime sameTimeOnDay(const TimeForm& form, const QDateTime& date, const QDate& day)
{
    if (!date.isValid() || !day.isValid())
        return {};
    struct icaltimetype t = form.kind == TimeForm::Utc ? icalTimeOf(date, false) : wallClockOf(form, date);
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    return utcOfWallClock(form, t);
}

struct icaltimetype icalTimeOf(const QDateTime& date, bool dateOnly)
{
    if (dateOnly) {
        // An all-day date is midnight UTC of its day here; other programs
        // and phones give it as midnight of the local day (the evening before
        // in UTC east of Greenwich) or as noon: the day is the one nearest.
        const QDate day = date.toUTC().addSecs(12 * 3600 - 1).date();
        struct icaltimetype t = icaltime_null_date();
        t.year = day.year();
        t.month = day.month();
        t.day = day.day();
        return t;
    }
    return icaltime_from_timet_with_zone(time_t(date.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

struct icaltimetype wallTimeOf(const QDateTime& wall)
{
    struct icaltimetype t = icaltime_null_time();
    t.year = wall.date().year();
    t.month = wall.date().month();
    t.day = wall.date().day();
    t.hour = wall.time().hour();
    t.minute = wall.time().minute();
    t.second = wall.time().second();
    return t;
}

void setDateValue(icalproperty* p, const QDateTime& date, bool dateOnly, const TimeForm& form)
{
    const bool utc = dateOnly || form.kind == TimeForm::Utc;
    const struct icaltimetype t = utc ? icalTimeOf(date, dateOnly) : wallClockOf(form, date);
    if (icalproperty_isa(p) == ICAL_RDATE_PROPERTY) {
        struct icaldatetimeperiodtype v { };
        v.time = t;
        v.period = icalperiodtype_null_period();
        icalproperty_set_rdate(p, v);
    } else {
        icalproperty_set_value(p, t.is_date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    }
    if (!utc && form.kind == TimeForm::Zoned)
        icalproperty_add_parameter(p, icalparameter_new_tzid(form.tzid.constData()));
}

QDateTime endAfter(const QDateTime& start, const TimeForm& form, const struct icaldurationtype& d)
{
    const int sign = d.is_neg ? -1 : 1;
    const qint64 days = sign * (qint64(d.weeks) * 7 + d.days);
    const qint64 seconds = sign * (qint64(d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds);
    return inZoneOf(form, start).addDays(days).addSecs(seconds).toUTC();
}

struct icaldurationtype durationBetween(const QDateTime& start, const QDateTime& end, const TimeForm& form)
{
    const QDateTime from = inZoneOf(form, start);
    const QDateTime to = inZoneOf(form, end);
    const qint64 days = from.date().daysTo(to.date());
    if (days > 0 && from.time() == to.time() && days <= INT_MAX / 86400) {
        struct icaldurationtype d = icaldurationtype_null_duration();
        d.days = unsigned(days);
        return d;
    }
    return icaldurationtype_from_int(int(std::clamp(start.secsTo(end), qint64(0), qint64(INT_MAX / 2))));
}

} // namespace desktopstore
