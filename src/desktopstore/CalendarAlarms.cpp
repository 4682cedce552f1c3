/*
 * Converts between the VALARM components of a calendar item and the flat alarm records the hub
 * keeps. Reading goes through mappedAlarmsOf, which picks the alarms, and alarmOf, which turns
 * each into a record with its trigger as a date or as seconds from the hub's anchor. Writing goes
 * through alarmComponent, which undoes that conversion. For a rewrite, FileAlarms takes the old
 * alarms out of the component first, and alarmFor then pairs each hub record with one of them, so
 * that lines without a record field carry over.
 */
#include "desktopstore/CalendarAlarms.h"

#include "desktopstore/CalendarTimeForms.h"

#include "formats/RecurrenceAlarmValues.h"
#include "platform/SyncChange.h"

#include <QDateTime>

#include <libical/ical.h>

#include <algorithm>
#include <climits>

namespace desktopstore {

namespace {

const QString kAlarmDescription = QStringLiteral("description");
const QString kRepeatCount = QStringLiteral("repeat count");
const QString kRepeatInterval = QStringLiteral("repeat interval");

QString alarmKey(const char* name)
{
    return QString::fromLatin1(name);
}

// The alarm entity of a VALARM, empty for an action the mapping leaves alone.
QString alarmEntity(icalcomponent* alarm)
{
    // A VALARM without an ACTION falls to ICAL_ACTION_NONE and so to the empty name, which makes
    // mappedAlarmsOf pass over it.
    icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
    const icalproperty_action action = p ? icalproperty_get_action(p) : ICAL_ACTION_NONE;
    return action == ICAL_ACTION_AUDIO     ? platform::entity::AudioAlarm
        : action == ICAL_ACTION_DISPLAY    ? platform::entity::DisplayAlarm
                                           : QString();
}

// Whether a VALARM counts its trigger's duration from the item's end.
bool isFromEnd(icalcomponent* alarm)
{
    // A trigger without a RELATED parameter counts from the start, the iCalendar default.
    icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    icalparameter* related = p ? icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER) : nullptr;
    return related && icalparameter_get_related(related) == ICAL_RELATED_END;
}

// The seconds from the date the hub counts an item's alarms from (its due
// date, else its start) to its end (its due date, else its end); 0 when
// either is missing (the item ends where the count starts).
qint64 endAfterAnchor(const QVariantMap& item)
{
    // An event from 10:00 to 11:00 gives 3600. With a due date, anchor and end are the same date,
    // so the result is 0.
    const QDateTime due = item.value(QStringLiteral("due date")).toDateTime();
    const QDateTime anchor = due.isValid() ? due : item.value(QStringLiteral("start date")).toDateTime();
    const QDateTime end = due.isValid() ? due : item.value(QStringLiteral("end date")).toDateTime();
    return anchor.isValid() && end.isValid() ? anchor.secsTo(end) : 0;
}

} // namespace

QList<icalcomponent*> mappedAlarmsOf(icalcomponent* c)
{
    // Collected into a list so that FileAlarms can remove alarms while looping, without disturbing
    // libical's iterator inside c. The component still owns the pointers.
    QList<icalcomponent*> alarms;
    for (icalcomponent* a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
        if (!alarmEntity(a).isEmpty())
            alarms.append(a);
    }
    return alarms;
}

QVariantMap alarmOf(icalcomponent* root, icalcomponent* a, const QVariantMap& item)
{
    QVariantMap r{{platform::ISyncRecordEntityNameKey, alarmEntity(a)}};
    if (icalproperty* p = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY)) {
        const struct icaltriggertype trigger = icalproperty_get_trigger(p);
        // A null time marks a relative trigger; alarmComponent relies on the same convention when
        // it writes.
        if (!icaltime_is_null_time(trigger.time)) {
            const QDateTime when = dateTimeOf(root, p, trigger.time);
            if (when.isValid())
                r.insert(alarmKey(calendarkey::kTriggerDate), when);
        } else {
            // For an event from 10:00 to 11:00, a trigger 15 minutes before the end is -900 + 3600
            // = 2700 seconds after the start.
            qint64 seconds = icaldurationtype_as_int(trigger.duration);
            if (isFromEnd(a))
                seconds += endAfterAnchor(item);
            r.insert(alarmKey(calendarkey::kTriggerDuration), qlonglong(seconds));
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(a, ICAL_DESCRIPTION_PROPERTY)) {
        const QString text = QString::fromUtf8(icalproperty_get_description(p));
        if (!text.isEmpty())
            r.insert(kAlarmDescription, text);
    }
    if (icalproperty* p = icalcomponent_get_first_property(a, ICAL_REPEAT_PROPERTY))
        r.insert(kRepeatCount, icalproperty_get_repeat(p));
    if (icalproperty* p = icalcomponent_get_first_property(a, ICAL_DURATION_PROPERTY))
        r.insert(kRepeatInterval, qlonglong(icaldurationtype_as_int(icalproperty_get_duration(p))));
    return r;
}

icalcomponent* alarmComponent(const QVariantMap& r, const QVariantMap& item, bool fromEnd)
{
    const bool audio = r.value(platform::ISyncRecordEntityNameKey).toString() == platform::entity::AudioAlarm;
    struct icaltriggertype trigger {};
    // The time stays null unless the record has a valid trigger date, which wins over a duration.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    const QDateTime when = r.value(alarmKey(calendarkey::kTriggerDate)).toDateTime();
    // An item without an end ends at its start (its due date).
    const bool relatedToEnd = fromEnd && !when.isValid();
    if (when.isValid()) {
        trigger.time = icalTimeOf(when, false);
    } else {
        // The reverse of alarmOf: 2700 - 3600 gives -900 again. If the end has moved to 12:00,
        // 2700 - 7200 gives -4500, still 10:45.
        const qint64 seconds = r.value(alarmKey(calendarkey::kTriggerDuration)).toLongLong()
            - (relatedToEnd ? endAfterAnchor(item) : 0);
        // Clamped before narrowing to int; half the range also leaves room to negate a negative
        // value.
        trigger.duration =
            icaldurationtype_from_int(int(std::clamp(seconds, qint64(INT_MIN / 2), qint64(INT_MAX / 2))));
    }
    icalcomponent* a = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(a, icalproperty_new_action(audio ? ICAL_ACTION_AUDIO : ICAL_ACTION_DISPLAY));
    icalproperty* triggerProperty = icalproperty_new_trigger(trigger);
    if (relatedToEnd)
        icalproperty_add_parameter(triggerProperty, icalparameter_new_related(ICAL_RELATED_END));
    icalcomponent_add_property(a, triggerProperty);
    // A display alarm needs a text.
    const QString text = r.value(kAlarmDescription).toString();
    if (!text.isEmpty() || !audio)
        icalcomponent_add_property(a, icalproperty_new_description(text.isEmpty() ? "Reminder" : text.toUtf8().constData()));
    // iCalendar allows REPEAT and DURATION in an alarm only together, so a record with just one of
    // them gets neither.
    if (r.contains(kRepeatCount) && r.contains(kRepeatInterval)) {
        icalcomponent_add_property(a, icalproperty_new_repeat(std::max(0, r.value(kRepeatCount).toInt())));
        icalcomponent_add_property(a, icalproperty_new_duration(icaldurationtype_from_int(
            int(std::clamp(r.value(kRepeatInterval).toLongLong(), qlonglong(0), qlonglong(INT_MAX / 2))))));
    }
    return a;
}

FileAlarms::FileAlarms(icalcomponent* root, icalcomponent* c, const QVariantMap& fileItem)
{
    for (icalcomponent* a : mappedAlarmsOf(c)) {
        // The record is built from the file's own item, so its seconds compare with the hub's even
        // when the new item has another end.
        m_alarms.append({a, alarmOf(root, a, fileItem), isFromEnd(a)});
        // Removal hands ownership to this object, and the destructor frees the alarm.
        icalcomponent_remove_component(c, a);
    }
}

FileAlarms::~FileAlarms()
{
    for (const Alarm& a : std::as_const(m_alarms))
        icalcomponent_free(a.alarm);
}

icalcomponent* FileAlarms::alarmFor(const QVariantMap& record, const QVariantMap& item)
{
    // An exact match is sought first, so an unchanged alarm gets its own lines back; failing that,
    // the first untaken alarm of the same entity serves.
    Alarm* from = nullptr;
    for (Alarm& a : m_alarms) {
        if (!a.taken && a.record == record) {
            from = &a;
            break;
        }
    }
    for (Alarm& a : m_alarms) {
        if (!from && !a.taken
            && a.record.value(platform::ISyncRecordEntityNameKey) == record.value(platform::ISyncRecordEntityNameKey))
            from = &a;
    }
    if (!from)
        return alarmComponent(record, item);
    // One file alarm serves at most one record, so two equal records do not both inherit its
    // lines.
    from->taken = true;
    icalcomponent* written = alarmComponent(record, item, from->fromEnd);
    for (icalproperty* p = icalcomponent_get_first_property(from->alarm, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(from->alarm, ICAL_ANY_PROPERTY)) {
        // The five kinds skipped here are alarmComponent's to write; copying them would duplicate
        // them or bring back values the record dropped. The rest are cloned because the old alarm
        // keeps its properties until it is freed.
        const icalproperty_kind kind = icalproperty_isa(p);
        if (kind != ICAL_ACTION_PROPERTY && kind != ICAL_TRIGGER_PROPERTY && kind != ICAL_DESCRIPTION_PROPERTY
            && kind != ICAL_REPEAT_PROPERTY && kind != ICAL_DURATION_PROPERTY)
            icalcomponent_add_property(written, icalproperty_new_clone(p));
    }
    return written;
}

} // namespace desktopstore
