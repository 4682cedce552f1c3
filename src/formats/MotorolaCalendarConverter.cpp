/*
 * Translates calendar entries between the phone side's nested dictionaries and the item form, in
 * both directions. Reading starts in vCalendarDictionaryForMotorolaEventOrTask, which hands the
 * parts of an entry to the read functions; they check the kind of a value and log what they drop.
 * Writing starts in the two create functions, which clear the sent list and run a generator that
 * fills _curDict part by part from the VXDictionary. Device values go in last, since that step
 * skips keys already written. The date helpers come in pairs, one for each direction, and the two
 * of a pair must stay inverse to each other.
 */
#include "formats/MotorolaCalendarConverter.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/CalendarOccurrences.h"
#include "formats/FormatsLog.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VXDictionary.h"
#include "platform/Clock.h"
#include "platform/SyncChange.h"
#include "platform/Values.h"

#include <QTimeZone>

namespace {

using namespace calendarkey;

const QString kEventPart = QStringLiteral("event");
const QString kTaskPart = QStringLiteral("task");
const QString kRecurrencePart = QStringLiteral("recurrence");
const QString kDisplayAlarmPart = QStringLiteral("DisplayAlarm");
const QString kAlarmSound = QStringLiteral("MotorolaCalendarCustomValueAlarmSound");
const QString kStartDate = QStringLiteral("start date");
const QString kEndDate = QStringLiteral("end date");
const QString kAllDay = QStringLiteral("all day");
const QString kDueDate = QStringLiteral("due date");
const QString kDueDateIsDateOnly = QStringLiteral("due date is date only");
const QString kSummary = QStringLiteral("summary");
const QString kDescription = QStringLiteral("description");
const QString kLocation = QStringLiteral("location");
const QString kStatus = QStringLiteral("status");
const QString kPriority = QStringLiteral("priority");
// The kit's spelling of the rule's month list.
const QString kKitByMonth = QStringLiteral("byMonth");
const QString kMaxLenEventLocation = QStringLiteral("SyncML.MaxLen_EventLocation");
// An alarm less than this before the start is not written.
constexpr qint64 kMinAlarmLead = 60;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The phone's calendar keeps the wall clock of the local zone and an all-day
// date as its day (midnight UTC, as the kit reads it); the item form holds
// UTC and an all-day date as midnight UTC of its day.
QDateTime dayAtMidnightUtc(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

// The day of an all-day date is taken as it stands, without a zone change first: midnight UTC on 5
// March, turned into local time west of UTC, would already be 4 March.
QDateTime itemDate(const QDateTime& phoneDate, bool dateOnly)
{
    return dateOnly ? dayAtMidnightUtc(phoneDate.date()) : phoneDate.toUTC();
}

QDateTime phoneDate(const QDateTime& itemDate, bool dateOnly)
{
    return dateOnly ? dayAtMidnightUtc(itemDate.date()) : itemDate.toLocalTime();
}

// A rule's end: on the phone the last second of its last local day; an
// all-day event's is that day.
QDateTime itemUntil(const QDateTime& phoneUntil, bool allDay)
{
    // Here an all-day date does go through local time first, since the phone means the last second
    // of a local day. At UTC-5, 5 March 23:59:59 is 04:59:59 UTC on 6 March; taking the UTC day
    // would make the rule run a day longer.
    return allDay ? dayAtMidnightUtc(phoneUntil.toLocalTime().date()) : phoneUntil.toUTC();
}

QDateTime phoneUntil(const QDateTime& itemUntil, bool allDay)
{
    // An all-day end carries just a day, so it is stretched to 23:59:59 local time and the last
    // day stays inside the rule; itemUntil brings it back to the same day.
    return allDay ? QDateTime(itemUntil.date(), QTime(23, 59, 59), Qt::LocalTime) : itemUntil.toLocalTime();
}

void dropped(const QString& where, const QVariant& value)
{
    // Logs the place and the type name, not the value, so the user's texts stay out of the log.
    qCWarning(lcFormats) << "calendar entry: dropped a value of the wrong kind under" << where << "("
                         << value.typeName() << ")";
}

bool isDate(const QVariant& value)
{
    // A QDateTime that holds no valid moment fails as well, so copyChecked drops and logs it like
    // a value of another type.
    return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
}

bool isFlag(const QVariant& value)
{
    return platform::values::isNumber(value);
}

// A list of numbers or words, or a single number (the kit writes both).
bool isRuleList(const QVariant& value)
{
    if (platform::values::isNumber(value))
        return true;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant& element : value.toList()) {
        if (!platform::values::isNumber(element) && element.typeId() != QMetaType::QString)
            return false;
    }
    return true;
}

bool isNumberOrText(const QVariant& value)
{
    return platform::values::isNumber(value) || value.typeId() == QMetaType::QString;
}

using Check = bool (*)(const QVariant&);

// Copies part[from] to out[to] when present and of the right kind.
void copyChecked(const QVariantMap& part, const QString& partName, const QString& from, QVariantMap& out,
                 const QString& to, Check check)
{
    // An absent key or an invalid variant is normal and passes silently; the log line is for a
    // value of the wrong kind.
    const auto found = part.constFind(from);
    if (found == part.cend() || !found->isValid())
        return;
    if (check(*found))
        out.insert(to, *found);
    else
        dropped(partName + u'.' + from, *found);
}

void copyText(const QVariantMap& part, const QString& partName, const QString& name, QVariantMap& out)
{
    const auto found = part.constFind(name);
    if (found == part.cend() || !found->isValid())
        return;
    // An empty text is left out without a log line, so the item gets no key for a field the phone
    // left blank.
    if (found->typeId() != QMetaType::QString)
        dropped(partName + u'.' + name, *found);
    else if (!found->toString().isEmpty())
        out.insert(name, *found);
}

// A part of the entry as a dictionary; empty (logged when of another kind).
QVariantMap partOf(const QString& name, const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    dropped(name, value);
    return {};
}

// Turns the phone's date under name into the item form's (see itemDate).
void toItemDate(QVariantMap& item, const QString& name, bool dateOnly)
{
    const auto found = item.find(name);
    if (found != item.end())
        *found = itemDate(found->toDateTime(), dateOnly);
}

void readEvent(const QVariantMap& event, QVariantMap& item, QVariantMap& device)
{
    // The dates are copied raw and converted below, because the conversion depends on the all-day
    // flag. The flag is read back from item, so one that failed its check has no say.
    copyChecked(event, kEventPart, kStartDate, item, kStartDate, isDate);
    copyChecked(event, kEventPart, kEndDate, item, kEndDate, isDate);
    copyChecked(event, kEventPart, kAllDay, item, kAllDay, isFlag);
    const bool allDay = platform::values::toBool(item.value(kAllDay));
    toItemDate(item, kStartDate, allDay);
    toItemDate(item, kEndDate, allDay);
    for (const QString& name : {kDescription, kSummary, kLocation})
        copyText(event, kEventPart, name, item);
    // The alarm sound goes to the device values and not into the item's own fields; addEvent looks
    // for it there when it writes the event back.
    copyText(event, kEventPart, kAlarmSound, device);
}

void readTask(const QVariantMap& task, QVariantMap& item)
{
    copyChecked(task, kTaskPart, kDueDate, item, kDueDate, isDate);
    copyChecked(task, kTaskPart, kPriority, item, kPriority, isNumberOrText);
    copyChecked(task, kTaskPart, kDueDateIsDateOnly, item, kDueDateIsDateOnly, isFlag);
    toItemDate(item, kDueDate, platform::values::toBool(item.value(kDueDateIsDateOnly)));
    for (const QString& name : {kSummary, kStatus, kDescription})
        copyText(task, kTaskPart, name, item);
}

void readRecurrence(const QVariantMap& recurrence, bool allDay, QVariantMap& item)
{
    QVariantMap rule;
    copyChecked(recurrence, kRecurrencePart, key(kFrequency), rule, key(kFrequency),
                [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
    copyChecked(recurrence, kRecurrencePart, key(kUntil), rule, key(kUntil), isDate);
    if (rule.contains(key(kUntil)))
        rule.insert(key(kUntil), itemUntil(rule.value(key(kUntil)).toDateTime(), allDay));
    copyChecked(recurrence, kRecurrencePart, key(kByDayFreq), rule, key(kByDayFreq), isRuleList);
    copyChecked(recurrence, kRecurrencePart, key(kInterval), rule, key(kInterval), isNumberOrText);
    copyChecked(recurrence, kRecurrencePart, key(kByMonthDay), rule, key(kByMonthDay), isRuleList);
    // Either spelling of the month list becomes the item form's.
    copyChecked(recurrence, kRecurrencePart, key(kByMonth), rule, key(kByMonth), isRuleList);
    // Comes after the item form's own spelling, so when an entry holds both, the kit's list wins.
    copyChecked(recurrence, kRecurrencePart, kKitByMonth, rule, key(kByMonth), isRuleList);
    const QVariant days = recurrence.value(key(kByDayDays));
    if (days.isValid()) {
        // isRuleList also accepts a lone number, but days are stored as a list, so a number is
        // refused here. An empty list is skipped without a log line.
        if (!isRuleList(days) || platform::values::isNumber(days))
            dropped(kRecurrencePart + QStringLiteral(".bydaydays"), days);
        else if (!days.toList().isEmpty())
            rule.insert(key(kByDayDays), days.toList());
    }
    QVariantList rules = item.value(key(kRecurrences)).toList();
    rules.append(rule);
    item.insert(key(kRecurrences), rules);
}

void readAlarm(const QVariantMap& alarmPart, const QVariantMap& event, bool audio, QVariantMap& item)
{
    QVariantMap alarm;
    const QVariant trigger = alarmPart.value(key(kTriggerDate));
    const QVariant start = event.value(kStartDate);
    if (isDate(trigger) && isDate(start)) {
        // Negative for an alarm before the start: start 10:00 and trigger 9:45 give -900. Both are
        // the phone's raw values, and addOneAlarm later adds the lead to a start in phone form as
        // well.
        alarm.insert(key(kTriggerDuration), start.toDateTime().secsTo(trigger.toDateTime()));
    } else if (isDate(trigger)) {
        alarm.insert(key(kTriggerDate), trigger);
    } else if (trigger.isValid()) {
        dropped(kDisplayAlarmPart + QStringLiteral(".triggerdate"), trigger);
    }
    // Comes after the computed lead, so a numeric duration sent by the phone replaces it; another
    // kind is dropped and the computed one stays.
    copyChecked(alarmPart, kDisplayAlarmPart, key(kTriggerDuration), alarm, key(kTriggerDuration),
                platform::values::isNumber);
    const QString listKey = key(audio ? kAudioAlarms : kDisplayAlarms);
    QVariantList alarms = item.value(listKey).toList();
    alarms.append(alarm);
    item.insert(listKey, alarms);
}

bool mainFlag(const VXDictionary& vx, const QString& name)
{
    return platform::values::toBool(vx.mainObjectForKey(name));
}

QDateTime mainDate(const VXDictionary& vx, const QString& name)
{
    const QVariant value = vx.mainObjectForKey(name);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// Copies the main value when present.
void copyMain(const VXDictionary& vx, const QString& name, QVariantMap& out)
{
    const QVariant value = vx.mainObjectForKey(name);
    if (value.isValid())
        out.insert(name, value);
}

} // namespace

std::optional<VCardDictionary> vCalendarDictionaryForMotorolaEventOrTask(const QVariant& entry, bool audio)
{
    if (entry.typeId() != QMetaType::QVariantMap) {
        if (entry.isValid())
            dropped(QStringLiteral("(entry)"), entry);
        return std::nullopt;
    }
    const QVariantMap phone = entry.toMap();
    VCardDictionary result;
    QVariantMap& item = result.map();
    QVariantMap device;
    // The event part is fetched before the loop because other parts need it: the map runs in key
    // order and "DisplayAlarm" sorts before "event", yet the alarm needs the start date and the
    // rule needs the all-day flag. Fetching it once also logs a bad part just once.
    const QVariantMap event = phone.contains(kEventPart) ? partOf(kEventPart, phone.value(kEventPart)) : QVariantMap();
    for (auto it = phone.cbegin(); it != phone.cend(); ++it) {
        const QString& name = it.key();
        const QVariant& value = it.value();
        if (name == kEventPart) {
            readEvent(event, item, device);
        } else if (name == kTaskPart) {
            const QVariantMap task = partOf(name, value);
            if (!task.isEmpty())
                readTask(task, item);
        } else if (name == kRecurrencePart) {
            const QVariantMap recurrence = partOf(name, value);
            if (!recurrence.isEmpty())
                readRecurrence(recurrence, platform::values::toBool(event.value(kAllDay)), item);
        } else if (name == kDisplayAlarmPart) {
            const QVariantMap alarm = partOf(name, value);
            if (!alarm.isEmpty())
                readAlarm(alarm, event, audio, item);
        } else if (value.typeId() == QMetaType::QString) {
            // Unknown keys that hold a text are kept as device values, the group
            // addDeviceSpecifics writes back to the phone.
            if (!value.toString().isEmpty())
                device.insert(name, value);
        } else if (value.isValid()) {
            dropped(name, value);
        }
    }
    // The presence of the key decides, even if the part was dropped as the wrong kind. An entry
    // with both parts is a task.
    item.insert(platform::ISyncRecordEntityNameKey,
                phone.contains(kTaskPart) ? platform::entity::Task : platform::entity::Event);
    if (!device.isEmpty())
        item.insert(VCardDictionary::kDeviceSpecific, device);
    return result;
}

QDateTime fixedCalendarDate(const QDateTime& date, bool allDay, const QVSyncDeviceDescription& description)
{
    if (!date.isValid())
        return {};
    // The zone change comes before the year check because it can change the year: 31 December 2023
    // 23:30 UTC is already 2024 at UTC+1.
    QDateTime fixed = phoneDate(date, allDay);
    const int year = fixed.date().year();
    const int oldest = description.oldestEventYear();
    const int highest = description.highestEventYear();
    // A limit of zero or less means no limit. With an oldest year of 2000, a date in 1995 moves by
    // 5 years to 2000; with a highest year of 2030, a date in 2033 moves by -3. addYears turns 29
    // February into 28 February when the target year is no leap year.
    if (oldest > 0 && year < oldest)
        fixed = fixed.addYears(oldest - year);
    else if (highest > 0 && year > highest)
        fixed = fixed.addYears(highest - year);
    return fixed;
}

QVariantMap createMotoEventDictForVXDict(VXDictionary* vxDict, const QVSyncDeviceDescription& description)
{
    if (!vxDict)
        return {};
    vxDict->resetSentItems();
    MotorolaEventGenerator generator(description, vxDict);
    return generator.produceMotoEventDict();
}

QVariantMap createMotoTaskDictForVXDict(VXDictionary* vxDict, const QVSyncDeviceDescription& description)
{
    if (!vxDict)
        return {};
    vxDict->resetSentItems();
    MotorolaTaskGenerator generator(description, vxDict);
    return generator.produceMotoTaskDict();
}

// ---- events

QVariantMap MotorolaEventGenerator::produceMotoEventDict()
{
    _curDict = QVariantMap();
    if (!_vxDict)
        return _curDict;
    addEvent();
    // The entry has room for one alarm. The audio list goes first; if it is empty or none of its
    // alarms qualifies, the display list gets its turn.
    if (!addOneAlarm(key(kAudioAlarms)))
        addOneAlarm(key(kDisplayAlarms));
    addRecurrence();
    addDeviceSpecifics();
    return _curDict;
}

QDateTime MotorolaEventGenerator::fixedStartDate() const
{
    // Used by addEvent and addOneAlarm alike, so a lead time is counted from the start as the
    // phone will hold it, with its year already fitted.
    return fixedCalendarDate(mainDate(*_vxDict, kStartDate), mainFlag(*_vxDict, kAllDay), _syncDescription);
}

QDateTime MotorolaEventGenerator::fixedEndDate() const
{
    return fixedCalendarDate(mainDate(*_vxDict, kEndDate), mainFlag(*_vxDict, kAllDay), _syncDescription);
}

void MotorolaEventGenerator::addEvent()
{
    QVariantMap event;
    const QDateTime start = fixedStartDate();
    if (start.isValid())
        event.insert(kStartDate, start);
    const QDateTime end = fixedEndDate();
    if (end.isValid())
        event.insert(kEndDate, end);
    // The length limit serves as a switch here: a model without a positive one gets no location.
    if (_syncDescription.nonNilValueFromDescription(kMaxLenEventLocation) > 0)
        copyMain(*_vxDict, kLocation, event);
    for (const QString& name : {kDescription, kSummary, kAllDay})
        copyMain(*_vxDict, name, event);
    // addDeviceSpecifics leaves this key out, because it belongs inside the event part, where
    // readEvent looks for it.
    const QVariant sound = _vxDict->deviceObjectForKey(kAlarmSound);
    if (sound.isValid())
        event.insert(kAlarmSound, sound);
    _curDict.insert(kEventPart, event);
}

bool MotorolaEventGenerator::addOneAlarm(const QString& listKey)
{
    const QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    if (ids.isEmpty())
        return false;
    const QDateTime start = fixedStartDate();
    for (const QVariant& idValue : ids) {
        const QString id = idValue.toString();
        const QVariant record = _vxDict->otherObjectForKey(id);
        if (record.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap alarm = record.toMap();
        QDateTime trigger;
        const QVariant date = alarm.value(key(kTriggerDate));
        const QVariant duration = alarm.value(key(kTriggerDuration));
        // The trigger date is tried first, then the lead time. Against a start of 10:00, a date of
        // 9:59:00 gives -60 and passes, while 9:59:30 gives -30 and falls through to the duration.
        // Without a valid start neither can pass.
        if (isDate(date) && start.isValid() && start.secsTo(date.toDateTime()) <= -kMinAlarmLead)
            trigger = date.toDateTime();
        else if (platform::values::isNumber(duration) && start.isValid()
                 && platform::values::toLongLong(duration) <= -kMinAlarmLead)
            trigger = start.addSecs(platform::values::toLongLong(duration));
        if (!trigger.isValid())
            continue;
        // The text decides whether the alarm qualifies but is not written; the part sent holds
        // just the trigger.
        QString text = alarm.value(kDescription).toString();
        if (text.isEmpty())
            text = nonNilMainObject(kSummary);
        if (text.isEmpty())
            continue;
        QVariantMap written;
        written.insert(key(kTriggerDate), trigger.toLocalTime());
        _curDict.insert(kDisplayAlarmPart, written);
        _vxDict->rememberSent(id);
        return true;
    }
    return false;
}

void MotorolaEventGenerator::addRecurrence()
{
    // value(0) on an empty list yields an invalid variant and so an empty id, which ends the
    // method for an item without rules.
    const QString id = _vxDict->mainObjectForKey(key(kRecurrences)).toList().value(0).toString();
    if (id.isEmpty())
        return;
    const QVariant record = _vxDict->otherObjectForKey(id);
    if (record.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap rule = record.toMap();
    QVariantMap recurrence;
    const bool allDay = mainFlag(*_vxDict, kAllDay);
    // The count is not among the copied names: a counted rule is sent with an end date instead,
    // worked out below.
    for (const char* name : {kFrequency, kByDayDays, kByDayFreq, kByMonthDay, kInterval}) {
        const QVariant value = rule.value(key(name));
        if (value.isValid())
            recurrence.insert(key(name), value);
    }
    const QVariant months = rule.value(key(kByMonth));
    if (months.isValid())
        recurrence.insert(kKitByMonth, months);
    const QVariant until = rule.value(key(kUntil));
    // Three sources in order: a valid end date, converted; an end of another kind, passed on
    // unchanged; else the last occurrence of a counted rule.
    if (isDate(until)) {
        recurrence.insert(key(kUntil), phoneUntil(until.toDateTime(), allDay));
    } else if (until.isValid()) {
        recurrence.insert(key(kUntil), until);
    } else if (rule.value(key(kCount)).isValid()) {
        // A rule without end stays without one: the phone repeats it forever.
        const QDateTime last = lastOccurenceForVXDict(*_vxDict);
        // distantFutureDate stands for a series without end, and an until made from it would be a
        // false end date.
        if (last.isValid() && last != distantFutureDate())
            recurrence.insert(key(kUntil), phoneUntil(last, allDay));
    }
    _curDict.insert(kRecurrencePart, recurrence);
    _vxDict->rememberSent(id);
}

// ---- tasks

QVariantMap MotorolaTaskGenerator::produceMotoTaskDict()
{
    _curDict = QVariantMap();
    if (!_vxDict)
        return _curDict;
    addTask();
    addDeviceSpecifics();
    return _curDict;
}

QDateTime MotorolaTaskGenerator::fixedDueDate() const
{
    // The LG fallback takes the time from platform::Clock and then runs through the same fitting
    // as a stored date.
    QDateTime due = mainDate(*_vxDict, kDueDate);
    if (!due.isValid() && _isLG)
        due = platform::Clock::instance().currentDateTime();
    const bool allDay = mainFlag(*_vxDict, kAllDay) || mainFlag(*_vxDict, kDueDateIsDateOnly);
    return fixedCalendarDate(due, allDay, _syncDescription);
}

void MotorolaTaskGenerator::addTask()
{
    QVariantMap task;
    const QDateTime due = fixedDueDate();
    if (due.isValid())
        task.insert(kDueDate, due);
    for (const QString& name : {kSummary, kStatus, kPriority, kDueDateIsDateOnly})
        copyMain(*_vxDict, name, task);
    _curDict.insert(kTaskPart, task);
}
