#include "desktopstore/CalendarItem.h"

#include "desktopstore/CalendarAlarms.h"
#include "desktopstore/CalendarKeptLines.h"
#include "desktopstore/CalendarListDates.h"
#include "desktopstore/CalendarTimeForms.h"
#include "desktopstore/DesktopStoreParts.h"

#include "formats/RecurrenceAlarmValues.h"
#include "platform/SyncChange.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

namespace desktopstore {

namespace {

const QString kSummary = QStringLiteral("summary");
const QString kDescription = QStringLiteral("description");
const QString kLocation = QStringLiteral("location");
const QString kStartDate = QStringLiteral("start date");
const QString kEndDate = QStringLiteral("end date");
const QString kAllDay = QStringLiteral("all day");
const QString kDueDate = QStringLiteral("due date");
const QString kDueDateIsDateOnly = QStringLiteral("due date is date only");
const QString kCompletionDate = QStringLiteral("completion date");
const QString kStatus = QStringLiteral("status");
const QString kPriority = QStringLiteral("priority");
const QString kExceptionDates = QStringLiteral("exception dates");
const QString kRecurrenceDates = QStringLiteral("recurrence dates");
const QString kSubject = QStringLiteral("subject");
const QString kContent = QStringLiteral("content");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

struct Frequency {
    icalrecurrencetype_frequency kind;
    const char* name;
};
const Frequency kFrequencies[] = {
    {ICAL_DAILY_RECURRENCE, "daily"},
    {ICAL_WEEKLY_RECURRENCE, "weekly"},
    {ICAL_MONTHLY_RECURRENCE, "monthly"},
    {ICAL_YEARLY_RECURRENCE, "yearly"},
};
// By icalrecurrencetype_weekday - 1 (Sunday first).
const char* const kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;
struct PropertyFree {
    void operator()(icalproperty* p) const { icalproperty_free(p); }
};

struct TextProperty {
    icalproperty_kind kind;
    const QString* key;
};
const TextProperty kTextProperties[] = {
    {ICAL_SUMMARY_PROPERTY, &kSummary},
    {ICAL_DESCRIPTION_PROPERTY, &kDescription},
    {ICAL_LOCATION_PROPERTY, &kLocation},
};

struct DateProperty {
    icalproperty_kind kind;
    const QString* key;
    const QString* dateOnlyKey;   // the field telling a date from a date and time
};
const DateProperty kDateProperties[] = {
    {ICAL_DTSTART_PROPERTY, &kStartDate, &kAllDay},
    {ICAL_DTEND_PROPERTY, &kEndDate, nullptr},
    {ICAL_DUE_PROPERTY, &kDueDate, &kDueDateIsDateOnly},
    {ICAL_COMPLETED_PROPERTY, &kCompletionDate, nullptr},
};

// Properties the mapping writes: a rewrite replaces them and keeps the rest.
const icalproperty_kind kMappedProperties[] = {
    ICAL_UID_PROPERTY,     ICAL_SUMMARY_PROPERTY, ICAL_DESCRIPTION_PROPERTY, ICAL_LOCATION_PROPERTY,
    ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,   ICAL_DUE_PROPERTY,         ICAL_COMPLETED_PROPERTY,
    ICAL_STATUS_PROPERTY,  ICAL_PRIORITY_PROPERTY, ICAL_DURATION_PROPERTY,
};

QVariantList intList(const short* values, int size)
{
    QVariantList list;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        list.append(int(values[i]));
    return list;
}

void setIntList(short* values, int size, const QVariantList& list)
{
    int n = 0;
    for (const QVariant& v : list) {
        if (n + 1 >= size)
            break;
        bool ok = false;
        const int value = v.toInt(&ok);
        if (ok && value >= -366 && value <= 366)
            values[n++] = short(value);
    }
    values[n] = ICAL_RECURRENCE_ARRAY_MAX;
}

// The item components of a calendar.
QList<icalcomponent*> itemsOf(icalcomponent* root)
{
    QList<icalcomponent*> items;
    for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT, ICAL_VJOURNAL_COMPONENT}) {
        for (icalcomponent* c = icalcomponent_get_first_component(root, kind); c;
             c = icalcomponent_get_next_component(root, kind))
            items.append(c);
    }
    return items;
}

Component parse(const QByteArray& rawText)
{
    if (rawText.isEmpty() || rawText.contains('\0'))
        return nullptr;
    const QByteArray text = withDurationsAsImportReads(withEmptyParametersDropped(withQuotedPrintableDecoded(rawText)));
    Component root(icalparser_parse_string(text.constData()));
    if (root && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return nullptr;
    return root;
}

// Whether the hub has a name for the frequency of an RRULE.
bool isNamedRule(icalproperty* p)
{
    const icalrecurrencetype_frequency freq = icalproperty_get_rrule(p).freq;
    return std::any_of(std::begin(kFrequencies), std::end(kFrequencies),
                       [freq](const Frequency& f) { return f.kind == freq; });
}

// The recurrence record of an RRULE; none for a frequency the hub has no
// name for. A floating end of the rule is read in the zone of the start.
std::optional<QVariantMap> recurrenceOf(icalcomponent* root, icalproperty* p, icalproperty* start)
{
    const struct icalrecurrencetype rule = icalproperty_get_rrule(p);
    QVariantMap r;
    for (const Frequency& f : kFrequencies) {
        if (f.kind == rule.freq)
            r.insert(key(calendarkey::kFrequency), key(f.name));
    }
    if (r.isEmpty())
        return std::nullopt;
    r.insert(platform::ISyncRecordEntityNameKey, platform::entity::Recurrence);
    r.insert(key(calendarkey::kInterval), int(rule.interval));
    if (rule.count > 0)
        r.insert(key(calendarkey::kCount), rule.count);
    QDateTime until = dateTimeOf(root, nullptr, rule.until, start);
    // A date without a time ends a timed series after its occurrence that day.
    const struct icaltimetype startTime = start ? icalproperty_get_dtstart(start) : icaltime_null_time();
    if (until.isValid() && rule.until.is_date && start && !startTime.is_date && !icaltime_is_null_time(startTime)) {
        const QDateTime startDate = dateTimeOf(root, start, startTime);
        const QDateTime last = sameTimeOnDay(timeFormOf(root, start, startTime), startDate, until.date());
        if (last.isValid())
            until = last;
    }
    if (until.isValid())
        r.insert(key(calendarkey::kUntil), until);
    QVariantList days;
    QVariantList positions;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int weekday = int(icalrecurrencetype_day_day_of_week(rule.by_day[i]));
        if (weekday < 1 || weekday > 7)
            continue;
        days.append(weekdayNameForCode(key(kWeekdayCodes[weekday - 1])));
        positions.append(icalrecurrencetype_day_position(rule.by_day[i]));
    }
    if (!days.isEmpty()) {
        r.insert(key(calendarkey::kByDayDays), days);
        if (std::any_of(positions.cbegin(), positions.cend(), [](const QVariant& v) { return v.toInt() != 0; }))
            r.insert(key(calendarkey::kByDayFreq), positions);
    }
    const std::pair<const char*, QVariantList> lists[] = {
        {calendarkey::kByMonthDay, intList(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE)},
        {calendarkey::kByMonth, intList(rule.by_month, ICAL_BY_MONTH_SIZE)},
        {calendarkey::kBySetPos, intList(rule.by_set_pos, ICAL_BY_SETPOS_SIZE)},
        {calendarkey::kByWeekNo, intList(rule.by_week_no, ICAL_BY_WEEKNO_SIZE)},
        {calendarkey::kByHour, intList(rule.by_hour, ICAL_BY_HOUR_SIZE)},
        {calendarkey::kByMinute, intList(rule.by_minute, ICAL_BY_MINUTE_SIZE)},
    };
    for (const auto& [name, values] : lists) {
        if (!values.isEmpty())
            r.insert(key(name), values);
    }
    return r;
}

// The RRULE of a recurrence record. Its end is a date for an all-day event,
// floating for a floating start, else UTC.
icalproperty* ruleProperty(const QVariantMap& r, bool dateOnly, const TimeForm& startForm)
{
    struct icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    const QString frequency = r.value(key(calendarkey::kFrequency)).toString();
    for (const Frequency& f : kFrequencies) {
        if (frequency == QLatin1String(f.name))
            rule.freq = f.kind;
    }
    if (rule.freq == ICAL_NO_RECURRENCE)
        return nullptr;
    rule.interval = short(std::clamp(r.value(key(calendarkey::kInterval), 1).toInt(), 1, 1000));
    rule.count = std::max(0, r.value(key(calendarkey::kCount)).toInt());
    const QDateTime until = r.value(key(calendarkey::kUntil)).toDateTime();
    if (until.isValid() && rule.count == 0) {
        rule.until = icalTimeOf(until, dateOnly);
        if (!dateOnly && startForm.kind == TimeForm::Floating)
            rule.until = wallTimeOf(until.toLocalTime());
    }
    const QVariantList days = r.value(key(calendarkey::kByDayDays)).toList();
    const QVariantList positions = r.value(key(calendarkey::kByDayFreq)).toList();
    int n = 0;
    for (int i = 0; i < days.size() && n + 1 < ICAL_BY_DAY_SIZE; ++i) {
        for (int d = 0; d < 7; ++d) {
            if (weekdayNameForCode(key(kWeekdayCodes[d])) != days[i].toString())
                continue;
            const int position = std::clamp(positions.value(i).toInt(), -53, 53);
            rule.by_day[n++] = short((d + 1 + 8 * std::abs(position)) * (position < 0 ? -1 : 1));
        }
    }
    rule.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
    setIntList(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, r.value(key(calendarkey::kByMonthDay)).toList());
    setIntList(rule.by_month, ICAL_BY_MONTH_SIZE, r.value(key(calendarkey::kByMonth)).toList());
    setIntList(rule.by_set_pos, ICAL_BY_SETPOS_SIZE, r.value(key(calendarkey::kBySetPos)).toList());
    setIntList(rule.by_week_no, ICAL_BY_WEEKNO_SIZE, r.value(key(calendarkey::kByWeekNo)).toList());
    setIntList(rule.by_hour, ICAL_BY_HOUR_SIZE, r.value(key(calendarkey::kByHour)).toList());
    setIntList(rule.by_minute, ICAL_BY_MINUTE_SIZE, r.value(key(calendarkey::kByMinute)).toList());
    return icalproperty_new_rrule(rule);
}

// The rule to write for the hub's record r where the file had fileRule, read
// as fileRecord: the file's rule with the parts the record changed (its
// frequency changed: the record's rule alone). Parts the phones' records
// cannot hold (BYSETPOS, BYYEARDAY, BYWEEKNO, BYHOUR ..., WKST) stay as the
// file had them. The end is always the record's, in the form the start calls for (a
// file's end without a zone or without a time is the same instant in UTC).
icalproperty* mergedRule(const QVariantMap& r, icalproperty* written, icalproperty* fileRule,
                         const QVariantMap& fileRecord)
{
    if (!fileRule || fileRecord.isEmpty())
        return written;
    const auto changed = [&r, &fileRecord](const char* name) { return r.value(key(name)) != fileRecord.value(key(name)); };
    if (changed(calendarkey::kFrequency))
        return written;
    const struct icalrecurrencetype wanted = icalproperty_get_rrule(written);
    struct icalrecurrencetype rule = icalproperty_get_rrule(fileRule);
    if (changed(calendarkey::kInterval))
        rule.interval = wanted.interval;
    rule.count = wanted.count;
    rule.until = wanted.until;
    if (changed(calendarkey::kByDayDays) || changed(calendarkey::kByDayFreq))
        std::copy(std::begin(wanted.by_day), std::end(wanted.by_day), std::begin(rule.by_day));
    if (changed(calendarkey::kByMonthDay))
        std::copy(std::begin(wanted.by_month_day), std::end(wanted.by_month_day), std::begin(rule.by_month_day));
    if (changed(calendarkey::kByMonth))
        std::copy(std::begin(wanted.by_month), std::end(wanted.by_month), std::begin(rule.by_month));
    icalproperty_free(written);
    return icalproperty_new_rrule(rule);
}

// The item of a file: its one component, or a recurring event's master and
// the VEVENTs that move its occurrences.
struct ItemComponents {
    icalcomponent* main = nullptr;
    QList<icalcomponent*> overrides;
};

// A moved occurrence's RECURRENCE-ID as a UTC date (invalid when it has none).
QDateTime recurrenceDateOf(icalcomponent* root, icalcomponent* c)
{
    icalproperty* p = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    return p ? dateTimeOf(root, p, icalproperty_get_recurrenceid(p)) : QDateTime();
}

std::optional<ItemComponents> componentsOf(icalcomponent* root, QString* why)
{
    const QList<icalcomponent*> items = itemsOf(root);
    if (items.size() == 1)
        return ItemComponents{items.first(), {}};
    const auto refuse = [&] {
        *why = QStringLiteral("%1 events and tasks in one file").arg(items.size());
        return std::nullopt;
    };
    ItemComponents parts;
    QList<QDateTime> dates;
    for (icalcomponent* c : items) {
        const char* uid = icalcomponent_get_uid(c);
        if (icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT || !uid
            || std::strcmp(uid, icalcomponent_get_uid(items.first())) != 0)
            return refuse();
        if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            if (parts.main)
                return refuse();
            parts.main = c;
            continue;
        }
        const QDateTime date = recurrenceDateOf(root, c);
        if (!date.isValid() || dates.contains(date))
            return refuse();
        dates.append(date);
        parts.overrides.append(c);
    }
    if (!parts.main || !icalcomponent_get_first_property(parts.main, ICAL_RRULE_PROPERTY))
        return refuse();
    return parts;
}

// The property that ends an event (DTEND) or a task (DUE), and its field.
struct EndProperty {
    icalproperty_kind kind;
    const QString* key;
};

EndProperty endPropertyOf(icalcomponent* c)
{
    return icalcomponent_isa(c) == ICAL_VTODO_COMPONENT ? EndProperty{ICAL_DUE_PROPERTY, &kDueDate}
                                                        : EndProperty{ICAL_DTEND_PROPERTY, &kEndDate};
}

// The entity name and the mapped fields of an event or task.
QVariantMap fieldsOf(icalcomponent* root, icalcomponent* c)
{
    QVariantMap r{{platform::ISyncRecordEntityNameKey,
                   icalcomponent_isa(c) == ICAL_VEVENT_COMPONENT ? platform::entity::Event : platform::entity::Task}};
    for (const TextProperty& tp : kTextProperties) {
        if (icalproperty* p = icalcomponent_get_first_property(c, tp.kind)) {
            const QString value = QString::fromUtf8(icalvalue_get_text(icalproperty_get_value(p)));
            if (!value.isEmpty())
                r.insert(*tp.key, value);
        }
    }
    const EndProperty end = endPropertyOf(c);
    icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    for (const DateProperty& dp : kDateProperties) {
        icalproperty* p = icalcomponent_get_first_property(c, dp.kind);
        if (!p)
            continue;
        const struct icaltimetype t = icalvalue_get_datetime(icalproperty_get_value(p));
        // A floating end of a zoned start is the wall clock of the start's zone.
        const QDateTime date = dateTimeOf(root, p, t, dp.kind == end.kind ? start : nullptr);
        if (!date.isValid())
            continue;
        r.insert(*dp.key, date);
        if (dp.dateOnlyKey && t.is_date)
            r.insert(*dp.dateOnlyKey, true);
    }
    // An end before the start is taken as the start.
    const QDateTime startDate = r.value(kStartDate).toDateTime();
    if (startDate.isValid() && r.value(*end.key).toDateTime().isValid() && r.value(*end.key).toDateTime() < startDate) {
        parts::log(QStringLiteral("Calendar item: an end before the start read as the start"));
        r.insert(*end.key, startDate);
    }
    // A DURATION in place of the end (or a task's due date) gives it from the start.
    icalproperty* duration = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY);
    if (start && duration && !r.contains(*end.key) && r.value(kStartDate).toDateTime().isValid()) {
        const struct icaldurationtype d = icalproperty_get_duration(duration);
        const struct icaltimetype t = icalproperty_get_dtstart(start);
        if (!icaldurationtype_is_bad_duration(d))
            r.insert(*end.key, endAfter(r.value(kStartDate).toDateTime(), timeFormOf(root, start, t), d));
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) {
        if (const char* status = icalproperty_get_value_as_string(p))
            r.insert(kStatus, QString::fromUtf8(status).toLower());
    }
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY))
        r.insert(kPriority, qlonglong(icalproperty_get_priority(p)));
    return r;
}

// Replaces the mapped properties of c (of kind) with those of record r. A
// time keeps the form c gave it (UTC, floating or with its TZID); an end or
// due date c did not give takes the start's, else startForm. An end c gave as
// a DURATION stays one. Answers the form of the start.
TimeForm writeFields(icalcomponent* root, icalcomponent* c, icalcomponent_kind kind, const QVariantMap& r,
                     const QString& uid, const TimeForm& startForm = {})
{
    QHash<int, TimeForm> forms;
    const EndProperty end = endPropertyOf(c);
    // A date the record keeps is written as the file wrote it: read again,
    // it is the same instant whatever the file's zone says of other times.
    struct FileDate {
        QDateTime date;
        bool dateOnly;
        std::unique_ptr<icalproperty, PropertyFree> property;
    };
    std::map<int, FileDate> fileDates;
    icalproperty* fileStart = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    for (const DateProperty& dp : kDateProperties) {
        icalproperty* p = icalcomponent_get_first_property(c, dp.kind);
        const struct icaltimetype t = p ? icalvalue_get_datetime(icalproperty_get_value(p)) : icaltime_null_time();
        if (p && !t.is_date && !icaltime_is_null_time(t))
            forms.insert(dp.kind, timeFormOf(root, p, t));
        const QDateTime date = p ? dateTimeOf(root, p, t, dp.kind == end.kind ? fileStart : nullptr) : QDateTime();
        if (date.isValid())
            fileDates.emplace(dp.kind, FileDate{date, bool(t.is_date), {icalproperty_new_clone(p), {}}});
    }
    const TimeForm start = forms.value(ICAL_DTSTART_PROPERTY, startForm);
    // A floating end of a zoned start was read in the start's zone: it is
    // written in it.
    if (forms.contains(end.kind) && forms.value(end.kind).kind == TimeForm::Floating && start.kind == TimeForm::Zoned)
        forms.insert(end.kind, start);
    icalproperty* fileDuration = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY);
    const bool endAsDuration = kind != ICAL_VJOURNAL_COMPONENT && fileDuration
        && !icalcomponent_get_first_property(c, end.kind);
    // The file's duration, written again as it was while the end stays.
    const struct icaldurationtype kept = fileDuration ? icalproperty_get_duration(fileDuration)
                                                      : icaldurationtype_bad_duration();
    // A text whose blanks at its ends the reading trimmed is written as the
    // file wrote it while the record keeps it.
    QHash<int, QString> fileTexts;
    for (const TextProperty& tp : kTextProperties) {
        if (icalproperty* p = icalcomponent_get_first_property(c, tp.kind))
            fileTexts.insert(tp.kind, QString::fromUtf8(icalvalue_get_text(icalproperty_get_value(p))));
    }
    // A status the file wrote in words iCalendar has no name for (1.0's
    // "NEEDS ACTION") is written as it was while the record keeps it.
    QByteArray fileStatus;
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)) {
        const char* text = icalproperty_get_value_as_string(p);
        if (text && *text && QString::fromUtf8(text).toLower() == r.value(kStatus).toString())
            fileStatus = text;
    }
    for (const icalproperty_kind mapped : kMappedProperties) {
        // A note maps only its uid, summary and description.
        if (kind == ICAL_VJOURNAL_COMPONENT && mapped != ICAL_UID_PROPERTY && mapped != ICAL_SUMMARY_PROPERTY
            && mapped != ICAL_DESCRIPTION_PROPERTY)
            continue;
        while (icalproperty* p = icalcomponent_get_first_property(c, mapped)) {
            icalcomponent_remove_property(c, p);
            icalproperty_free(p);
        }
    }
    icalcomponent_add_property(c, icalproperty_new_uid(uid.toUtf8().constData()));
    if (!icalcomponent_get_first_property(c, ICAL_DTSTAMP_PROPERTY)) {
        icalcomponent_add_property(
            c, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    }
    for (const TextProperty& tp : kTextProperties) {
        QString value = r.value(*tp.key).toString();
        if (value.isEmpty())
            continue;
        if (const QString written = fileTexts.value(tp.kind); written != value && written.trimmed() == value)
            value = written;
        icalproperty* p = icalproperty_new(tp.kind);
        icalproperty_set_value(p, icalvalue_new_text(value.toUtf8().constData()));
        icalcomponent_add_property(c, p);
    }
    const QDateTime startDate = r.value(kStartDate).toDateTime();
    for (const DateProperty& dp : kDateProperties) {
        const QDateTime date = r.value(*dp.key).toDateTime();
        if (!date.isValid() || (dp.kind == ICAL_DUE_PROPERTY && kind != ICAL_VTODO_COMPONENT))
            continue;
        // An all-day event's end is a date too.
        const bool dateOnly = dp.dateOnlyKey ? r.value(*dp.dateOnlyKey).toBool()
                                             : dp.kind == ICAL_DTEND_PROPERTY && r.value(kAllDay).toBool();
        const TimeForm form = forms.value(dp.kind, dp.kind == ICAL_COMPLETED_PROPERTY ? TimeForm() : start);
        if (dp.kind == end.kind && endAsDuration && startDate.isValid() && startDate <= date) {
            const bool same = !icaldurationtype_is_bad_duration(kept) && endAfter(startDate, start, kept) == date;
            icalcomponent_add_property(
                c, icalproperty_new_duration(same ? kept : durationBetween(startDate, date, start)));
            continue;
        }
        const auto written = fileDates.find(dp.kind);
        if (written != fileDates.end() && written->second.date == date && written->second.dateOnly == dateOnly) {
            icalcomponent_add_property(c, written->second.property.release());
            continue;
        }
        icalproperty* p = icalproperty_new(dp.kind);
        setDateValue(p, date, dateOnly, form);
        icalcomponent_add_property(c, p);
    }
    // The phone's reader names a vCalendar 1.0 status without its blank
    // ("NEEDS ACTION" as "needsaction"), iCalendar with a hyphen.
    QString status = r.value(kStatus).toString();
    if (status == QLatin1String("needsaction"))
        status = QStringLiteral("needs-action");
    else if (status == QLatin1String("inprocess"))
        status = QStringLiteral("in-process");
    const icalproperty_status s = icalproperty_string_to_status(status.toUpper().toUtf8().constData());
    if (!fileStatus.isEmpty()) {
        icalproperty* p = icalproperty_new(ICAL_STATUS_PROPERTY);
        icalproperty_set_value_from_string(p, fileStatus.constData(), "STATUS");
        icalcomponent_add_property(c, p);
    } else if (!status.isEmpty() && s != ICAL_STATUS_NONE && s != ICAL_STATUS_X)
        icalcomponent_add_property(c, icalproperty_new_status(s));
    bool isNumber = false;
    const int priority = r.value(kPriority).toInt(&isNumber);
    if (isNumber && priority >= 0 && priority <= 9)
        icalcomponent_add_property(c, icalproperty_new_priority(priority));
    return start;
}

} // namespace

QString calendarListKeyForEntity(const QString& entityName)
{
    if (entityName == platform::entity::Recurrence)
        return key(calendarkey::kRecurrences);
    if (entityName == platform::entity::AudioAlarm)
        return key(calendarkey::kAudioAlarms);
    if (entityName == platform::entity::DisplayAlarm)
        return key(calendarkey::kDisplayAlarms);
    return {};
}

std::optional<CalendarItem> readCalendarItem(const QByteArray& text, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const Component root = parse(text);
    if (!root)
        return fail(QStringLiteral("no iCalendar text"));
    QString why;
    const std::optional<ItemComponents> parts = componentsOf(root.get(), &why);
    if (!parts)
        return fail(why);
    icalcomponent* c = parts->main;
    CalendarItem item;
    QVariantMap& r = item.record;
    if (const char* uid = icalcomponent_get_uid(c))
        item.uid = QString::fromUtf8(uid);
    if (icalcomponent_isa(c) == ICAL_VJOURNAL_COMPONENT) {
        r.insert(platform::ISyncRecordEntityNameKey, platform::entity::Note);
        for (const auto& [kind, key] :
             {std::pair{ICAL_SUMMARY_PROPERTY, &kSubject}, {ICAL_DESCRIPTION_PROPERTY, &kContent}}) {
            if (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
                const QString value = QString::fromUtf8(icalvalue_get_text(icalproperty_get_value(p)));
                if (!value.isEmpty())
                    r.insert(*key, value);
            }
        }
        return item;
    }
    r = fieldsOf(root.get(), c);
    const QDateTime startDate = r.value(kStartDate).toDateTime();
    QVariantList exceptions = listDatesOf(root.get(), c, ICAL_EXDATE_PROPERTY, startDate);
    const QVariantList recurrenceDates = listDatesOf(root.get(), c, ICAL_RDATE_PROPERTY, startDate);
    if (!recurrenceDates.isEmpty())
        r.insert(kRecurrenceDates, recurrenceDates);
    // What goes to the phone is the rule without the moved occurrences, and
    // each of them as an event of its own.
    QSet<qint64> skipped;
    for (const QVariant& date : std::as_const(exceptions))
        skipped.insert(date.toDateTime().toMSecsSinceEpoch());
    for (icalcomponent* o : parts->overrides) {
        const QDateTime date = recurrenceDateOf(root.get(), o);
        item.instances.append({date, fieldsOf(root.get(), o)});
        if (!skipped.contains(date.toMSecsSinceEpoch())) {
            skipped.insert(date.toMSecsSinceEpoch());
            exceptions.append(date);
        }
    }
    if (!exceptions.isEmpty())
        r.insert(kExceptionDates, exceptions);
    // The hub keeps one rule: the first it can name.
    icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
        if (const std::optional<QVariantMap> rule = recurrenceOf(root.get(), p, start)) {
            item.subRecords.append(*rule);
            break;
        }
    }
    for (icalcomponent* a : mappedAlarmsOf(c))
        item.subRecords.append(alarmOf(root.get(), a, r));
    return item;
}

QByteArray writeCalendarItem(const CalendarItem& item, const QByteArray& previousText)
{
    const QString entity = item.record.value(platform::ISyncRecordEntityNameKey).toString();
    const icalcomponent_kind kind = entity == platform::entity::Event ? ICAL_VEVENT_COMPONENT
        : entity == platform::entity::Task                            ? ICAL_VTODO_COMPONENT
        : entity == platform::entity::Note                            ? ICAL_VJOURNAL_COMPONENT
                                                                      : ICAL_NO_COMPONENT;
    // A note's subject and text are written as a summary and description.
    const QVariantMap r = kind != ICAL_VJOURNAL_COMPONENT
        ? item.record
        : QVariantMap{{kSummary, item.record.value(kSubject)}, {kDescription, item.record.value(kContent)}};
    if (kind == ICAL_NO_COMPONENT)
        return {};
    const MarkedText previous = markUnreadableLines(withQuotedPrintableDecoded(previousText));
    Component root = parse(withTextEndsKept(previous.text));
    if (root)
        dropParseErrors(root.get());
    icalcomponent* c = nullptr;
    QList<icalcomponent*> overrides;
    if (root) {
        QString why;
        const std::optional<ItemComponents> parts = componentsOf(root.get(), &why);
        if (parts && icalcomponent_isa(parts->main) == kind) {
            c = parts->main;
            overrides = parts->overrides;
        }
    }
    if (!c) {
        root.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Marvesto//Marvesto LG//EN"));
        c = icalcomponent_new(kind);
        icalcomponent_add_component(root.get(), c);
    }
    // The file's alarms give way to the hub's, keeping what the mapping does
    // not write.
    FileAlarms fileAlarms(root.get(), c, kind == ICAL_VJOURNAL_COMPONENT ? QVariantMap() : fieldsOf(root.get(), c));
    // The hub holds the first rule it has a name for: that one is written
    // from its record, the others stay as the file gave them, after it.
    QList<icalproperty*> keptRules;
    std::unique_ptr<icalproperty, PropertyFree> fileRule;
    QVariantMap fileRuleRecord;
    while (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
        if (kind != ICAL_VJOURNAL_COMPONENT && !fileRule && isNamedRule(p)) {
            fileRuleRecord = recurrenceOf(root.get(), p, icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
                                 .value_or(QVariantMap());
            icalcomponent_remove_property(c, p);
            fileRule.reset(p);
        } else {
            icalcomponent_remove_property(c, p);
            keptRules.append(p);
        }
    }
    // An item without a UID gets one: calendar programs drop or merge items
    // without one.
    const QString uid = item.uid.isEmpty() ? parts::freshId() : item.uid;
    const TimeForm startForm = writeFields(root.get(), c, kind, r, uid);
    const bool allDay = r.value(kAllDay).toBool();
    // The dates of the moved occurrences that stay are no exceptions in the file.
    QHash<qint64, icalcomponent*> moved;
    for (icalcomponent* o : overrides)
        moved.insert(recurrenceDateOf(root.get(), o).toMSecsSinceEpoch(), o);
    QSet<qint64> instanceDates;
    for (const CalendarInstance& instance : item.instances) {
        if (instance.date.isValid())
            instanceDates.insert(instance.date.toMSecsSinceEpoch());
    }
    const QDateTime startDate = r.value(kStartDate).toDateTime();
    QList<QDateTime> exceptions;
    for (const QVariant& v : r.value(kExceptionDates).toList()) {
        const QDateTime date = v.toDateTime();
        if (date.isValid() && !instanceDates.contains(date.toMSecsSinceEpoch()))
            exceptions.append(date);
    }
    QList<QDateTime> recurrenceDates;
    for (const QVariant& v : r.value(kRecurrenceDates).toList()) {
        if (v.toDateTime().isValid())
            recurrenceDates.append(v.toDateTime());
    }
    if (kind != ICAL_VJOURNAL_COMPONENT) {
        writeListDates(root.get(), c, ICAL_EXDATE_PROPERTY, exceptions, startDate, allDay, startForm);
        writeListDates(root.get(), c, ICAL_RDATE_PROPERTY, recurrenceDates, startDate, allDay, startForm);
    }
    // The hub's first rule takes the place of the file's first. A further
    // rule the hub holds (an import keeps each rule of its file) is written
    // too, unless a rule the file kept is written alike.
    QSet<QByteArray> keptRuleTexts;
    for (icalproperty* p : keptRules) {
        const std::optional<QVariantMap> kept =
            recurrenceOf(root.get(), p, icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY));
        if (icalproperty* alike = kept ? ruleProperty(*kept, allDay, startForm) : nullptr) {
            keptRuleTexts.insert(icalproperty_as_ical_string(alike));
            icalproperty_free(alike);
        }
    }
    bool ruleWritten = false;
    for (const QVariantMap& sub : item.subRecords) {
        const QString subEntity = sub.value(platform::ISyncRecordEntityNameKey).toString();
        if (subEntity == platform::entity::Recurrence) {
            icalproperty* p = ruleProperty(sub, allDay, startForm);
            if (!p)
                continue;
            if (!ruleWritten) {
                icalcomponent_add_property(c, mergedRule(sub, p, fileRule.get(), fileRuleRecord));
                ruleWritten = true;
            } else if (keptRuleTexts.contains(icalproperty_as_ical_string(p))) {
                icalproperty_free(p);
            } else {
                icalcomponent_add_property(c, p);
            }
        } else if (subEntity == platform::entity::AudioAlarm || subEntity == platform::entity::DisplayAlarm) {
            icalcomponent_add_component(c, fileAlarms.alarmFor(sub, r));
        }
    }
    for (icalproperty* p : keptRules)
        icalcomponent_add_property(c, p);
    if (kind == ICAL_VEVENT_COMPONENT) {
        for (const CalendarInstance& instance : item.instances) {
            if (!instance.date.isValid())
                continue;
            icalcomponent* o = moved.take(instance.date.toMSecsSinceEpoch());
            if (!o) {
                o = icalcomponent_new(ICAL_VEVENT_COMPONENT);
                icalproperty* p = icalproperty_new(ICAL_RECURRENCEID_PROPERTY);
                setDateValue(p, instance.date, allDay, startForm);
                icalcomponent_add_property(o, p);
                icalcomponent_add_component(root.get(), o);
            }
            writeFields(root.get(), o, ICAL_VEVENT_COMPONENT, instance.record, uid, startForm);
        }
    }
    // A moved occurrence the item no longer has: its date stays an exception.
    for (icalcomponent* o : std::as_const(moved)) {
        icalcomponent_remove_component(root.get(), o);
        icalcomponent_free(o);
    }
    char* text = icalcomponent_as_ical_string_r(root.get());
    QByteArray out(text);
    icalmemory_free_buffer(text);
    // libical folds a line whose last piece is 73 octets between its CR and
    // its LF: that is one line end.
    out.replace("\r\r\n \n", "\r\n");
    return restoreKeptLines(out, previous.keptLines);
}

} // namespace desktopstore
