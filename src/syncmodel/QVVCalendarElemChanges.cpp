// Change detection: the differences between the stored event or task and a
// newly read phone version become desktop changes of the item and its
// recurrence and alarm sub-records.
#include "syncmodel/QVVCalendarElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCardReader.h"
#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringCompareAdds.h"
#include "platform/Values.h"
#include "syncmodel/DeviceDescriptionLimits.h"

#include <cstdlib>

using platform::SyncChange;

namespace {

// These names serve both as keys of the item form and of parsed dictionaries and as field names in
// the changes, so their spelling, spaces included, has to match on both sides.
const QString kOwner = QStringLiteral("owner");
const QString kURLField = QStringLiteral("url");
const QString kLocationField = QStringLiteral("location");
const QString kAllDayField = QStringLiteral("all day");
const QString kIntervalField = QStringLiteral("interval");
const QString kExceptionDatesField = QStringLiteral("exception dates");
const QString kRecurrenceDatesField = QStringLiteral("recurrence dates");
const QString kMaxLenEventLocation = QStringLiteral("SyncML.MaxLen_EventLocation");
const QString kMotorolaV3 = QStringLiteral("Protocol Motorola V3");
const QString kSeries40 = QStringLiteral("Protocol Series 40");
// Looked up inside the device-specific part of a parsed item, not among its main fields.
const QString kCategories = QStringLiteral("CATEGORIES");
const QString kMiscellaneous = QStringLiteral("MISCELLANEOUS");
// A sub-record that differs in this many fields or more is another one.
constexpr int kMaxSimilarChanges = 5;

const QStringList& recurrenceFields()
{
    // A rule difference outside this list gives no change and does not count towards
    // kMaxSimilarChanges. The owner is listed, but the comparison never clears it, because a rule
    // read from the phone may come without one.
    static const QStringList fields{
        QStringLiteral("bydaydays"),  QStringLiteral("bydayfreq"),    QStringLiteral("bymonth"),
        QStringLiteral("bymonthday"), QStringLiteral("bysetpos"),     QStringLiteral("byweeknumber"),
        QStringLiteral("byyearday"),  QStringLiteral("count"),        QStringLiteral("frequency"),
        QStringLiteral("interval"),   QStringLiteral("until"),        QStringLiteral("weekstartday"),
        kOwner};
    return fields;
}

const QStringList& alarmFields()
{
    // A trigger can stand here as a date or as a duration. One alarm held in the two different
    // forms would show two differences, a clear and a set, which is why changeListForAlarmItem
    // brings both sides to one form first.
    static const QStringList fields{QStringLiteral("description"),     QStringLiteral("repeat count"),
                                    QStringLiteral("summary"),         QStringLiteral("repeat interval"),
                                    QStringLiteral("triggerdate"),     QStringLiteral("triggerduration"),
                                    kOwner};
    return fields;
}

// A date of a parsed item: a date value or a date text.
QDateTime dateOf(const QVariant& value)
{
    // Anything else, a missing value included, gives an invalid QDateTime, so callers test
    // isValid() before they calculate with the result.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString && isTimeString(value.toString()))
        return getNSCalendarDateFromT_Time(value.toString());
    return {};
}

// The text a field is compared by: dates by their moment (all-day ones by
// their local day), whatever zone they were read in.
QString fieldText(const QVariant& value, bool allDay)
{
    // Sorting happens on the finished texts, so two lists with the same entries in another order
    // compare equal. This holds for every list value passed in, such as the weekdays of a rule,
    // not just for dates.
    if (value.typeId() == QMetaType::QVariantList) {
        // A list of dates (the rule's exception and extra dates) in any order.
        QStringList texts;
        for (const QVariant& entry : value.toList())
            texts.append(fieldText(entry, allDay));
        texts.sort();
        return texts.join(u',');
    }
    if (value.typeId() == QMetaType::QDateTime) {
        // For a timed item, 10:00 at UTC+2 and 08:00 UTC give the same text. An all-day date goes
        // to local time before its time is dropped: local midnight of 5 March at UTC+1 is 23:00
        // UTC on 4 March, and would otherwise be compared as the wrong day.
        const QDateTime date = value.toDateTime();
        return allDay ? makeNoTimeStringFromObject(date.toLocalTime()) : makeStringFromObject(date.toUTC());
    }
    return makeStringFromObject(value);
}

QVariantList paramsOf(const QVariantMap& candidate)
{
    return candidate.value(VCardDictionary::kParams).toList();
}

// Tells whether a parsed sub-record carries the parameters kept for a stored one; their order does
// not matter. An empty relation accepts just those candidates that have no parameters.
bool qualifies(const QVariantMap& candidate, const QVariantList& relation)
{
    const QVariantList params = paramsOf(candidate);
    if (params.size() != relation.size())
        return false;
    for (const QVariant& entry : params) {
        if (!relation.contains(entry))
            return false;
    }
    return true;
}

QString entityForList(const QString& listKey)
{
    if (listKey == QLatin1String(calendarkey::kRecurrences))
        return platform::entity::Recurrence;
    if (listKey == QLatin1String(calendarkey::kAudioAlarms))
        return platform::entity::AudioAlarm;
    // Every key other than the two above ends here, so a new kind of list needs its own test
    // before this line.
    return platform::entity::DisplayAlarm;
}

// A yearly rule on a weekday of a month ("the second Tuesday of March") has
// no week position in the vCalendar 1.0 rule the phone's version is compared
// through: the position comes from the phone item's own rule (the rendering
// writes its first rule only).
void keepYearlyWeekPosition(QVariantMap& entry, const VXDictionary& phoneItem)
{
    const QString listKey = QString::fromLatin1(calendarkey::kRecurrences);
    QVariantList rules = entry.value(listKey).toList();
    // An empty or missing id list gives an empty id here, and the parsed entry is then left as it
    // is.
    const QString id = phoneItem.mainObjectForKey(listKey).toList().value(0).toString();
    if (rules.size() != 1 || id.isEmpty())
        return;
    // These maps are copies. The edited rule has to go back into the list and the list into the
    // entry, as the last two lines of the function do, or the correction is lost.
    const QVariantMap own = phoneItem.otherObjectForKey(id).toMap();
    QVariantMap rule = rules.first().toMap();
    const QString frequency = QString::fromLatin1(calendarkey::kFrequency);
    const QString yearly = QStringLiteral("yearly");
    const QString positions = QString::fromLatin1(calendarkey::kByDayFreq);
    if (own.value(frequency).toString() != yearly || rule.value(frequency).toString() != yearly
        || !own.contains(positions))
        return;
    // Weekday and position describe the rule together, so both are taken from the phone item. A
    // field it lacks keeps the parsed value.
    for (const char* field : {calendarkey::kByDayDays, calendarkey::kByDayFreq}) {
        const QString name = QString::fromLatin1(field);
        if (own.value(name).isValid())
            rule.insert(name, own.value(name));
    }
    rules[0] = rule;
    entry.insert(listKey, rules);
}

// The LG phone's record keeps one weekday of a weekly rule (or none): a
// weekly rule of the phone's item that names no other day than the stored
// rule does is that rule as the phone holds it, and keeps the stored days.
void keepWeekdaysThePhoneCannotHold(QVariantMap& entry, const VXDictionary& stored)
{
    const QString listKey = QString::fromLatin1(calendarkey::kRecurrences);
    QVariantList rules = entry.value(listKey).toList();
    const QString id = stored.mainObjectForKey(listKey).toList().value(0).toString();
    if (rules.size() != 1 || id.isEmpty())
        return;
    const QVariantMap own = stored.otherObjectForKey(id).toMap();
    QVariantMap rule = rules.first().toMap();
    const QString frequency = QString::fromLatin1(calendarkey::kFrequency);
    const QString interval = QString::fromLatin1(calendarkey::kInterval);
    const QString days = QString::fromLatin1(calendarkey::kByDayDays);
    const QString weekly = QStringLiteral("weekly");
    // With stored days Monday and Wednesday, a phone rule naming Monday or no day takes over both
    // stored days, and no difference is reported later. A phone rule naming Friday is a real edit
    // and stays as parsed.
    const QVariantList storedDays = own.value(days).toList();
    const QVariantList phoneDays = rule.value(days).toList();
    // A stored rule with fewer than two days has nothing the phone could lose. A missing interval
    // counts as 1, and a different interval means the rule was really changed, so the parsed rule
    // then stands.
    if (own.value(frequency).toString() != weekly || rule.value(frequency).toString() != weekly
        || storedDays.size() < 2 || own.value(interval, 1).toInt() != rule.value(interval, 1).toInt()
        || phoneDays.size() > 1 || (phoneDays.size() == 1 && !storedDays.contains(phoneDays.first())))
        return;
    // A field the stored rule lacks is also removed from the phone's rule; left in, it would come
    // out as a set change for a rule meant to count as unchanged.
    for (const char* field : {calendarkey::kByDayDays, calendarkey::kByDayFreq}) {
        const QString name = QString::fromLatin1(field);
        if (own.contains(name))
            rule.insert(name, own.value(name));
        else
            rule.remove(name);
    }
    rules[0] = rule;
    entry.insert(listKey, rules);
}

} // namespace

// ---- Entry points

std::optional<QVariantMap> QVVCalendarElem::parsedVersion(QVSyncEngineElem& other)
{
    // The other item is rendered with this item's device description and read back, so the stored
    // values are compared with what survives that phone's format and not with the other item's
    // richer form.
    const QVariant rendering = other.vxDataForDevice(_syncDescription);
    const QString text = rendering.typeId() == QMetaType::QByteArray ? QString::fromUtf8(rendering.toByteArray())
                                                                      : rendering.toString();
    if (text.isEmpty())
        return std::nullopt;
    const auto parsed = elemsForVCalendarString(text, fullDescriptionOf(_syncDescription));
    if (!parsed)
        return std::nullopt;
    return firstEventOrTask(*parsed);
}

// Parses the phone's version, corrects the entry where the text format or the phone loses details,
// then compares. All corrections must come before the comparison, since it turns each remaining
// difference into a desktop change. A version that cannot be parsed gives an empty list, so it
// does not pass for an item whose fields were all cleared.
QList<SyncChange> QVVCalendarElem::acceptChangesForElem(QVSyncEngineElem& other)
{
    if (!_vxDict)
        return {};
    auto entry = parsedVersion(other);
    if (!entry)
        return {};
    if (const VXDictionary* otherVX = other.vxDict()) {
        // The flag of the phone item's own form replaces whatever the rendered text led the parser
        // to conclude; without a valid flag there, the parsed value stays.
        const QVariant allDay = otherVX->mainObjectForKey(kAllDayField);
        if (allDay.isValid())
            entry->insert(kAllDayField, allDay);
        keepYearlyWeekPosition(*entry, *otherVX);
    }
    if (_syncDescription && _syncDescription->isLGProtocol())
        keepWeekdaysThePhoneCannotHold(*entry, *_vxDict);
    // The reader gives an item without due date the time of its first alarm;
    // for an event that is no due date of its own, and the desktop's event
    // has none to compare it with.
    if (!_isToDo && !_vxDict->mainObjectForKey(kDueDate).isValid())
        entry->remove(kDueDate);
    // The phone's display alarm as a lead time, as the item form keeps it.
    const QString displayKey = QString::fromLatin1(calendarkey::kDisplayAlarms);
    QVariantList alarms = entry->value(displayKey).toList();
    // The lead time is measured from the phone version's own start, not the stored one, so an
    // event moved together with its alarm keeps the same lead time.
    const QDateTime start = dateOf(entry->value(kStartDate));
    // Just the first display alarm is converted. Without a valid start, or with a trigger that is
    // no date, the alarm keeps its date form.
    if (!alarms.isEmpty() && alarms.first().typeId() == QMetaType::QVariantMap && start.isValid()) {
        QVariantMap alarm = alarms.first().toMap();
        const QDateTime trigger = dateOf(alarm.value(kTriggerDate));
        if (trigger.isValid()) {
            alarm.remove(kTriggerDate);
            // Seconds from start to trigger, so an alarm before the start is negative: start 10:00
            // and trigger 09:45 give -900.
            alarm.insert(kTriggerDuration, start.secsTo(trigger));
            alarms[0] = alarm;
            entry->insert(displayKey, alarms);
        }
    }
    return acceptVCalendarDictionaryChangesForElem(*entry);
}

// For a dictionary that is already parsed. The corrections made in acceptChangesForElem are not
// applied here, so a caller coming in directly has to supply them where they matter.
QList<SyncChange> QVVCalendarElem::acceptVCalendarDictionaryChangesForElem(const QVariantMap& dict)
{
    QList<SyncChange> changes;
    if (_vxDict)
        addCalendarChanges(dict, changes);
    return changes;
}

// Takes over the device-specific values alone; field differences are neither looked for nor
// reported.
void QVVCalendarElem::acceptParamChangesForElem(QVSyncEngineElem& other)
{
    if (const auto entry = parsedVersion(other))
        acceptParamChangesForDict(*entry);
}

void QVVCalendarElem::acceptParamChangesForDict(const QVariantMap& dict)
{
    // The stored device items are replaced as a whole, not merged key by key. A dictionary without
    // that part leaves them untouched.
    const QVariant device = dict.value(VCardDictionary::kDeviceSpecific);
    if (_vxDict && device.isValid())
        _vxDict->setObject(device, VXDictionary::kDeviceItems);
}

// ---- The main record

void QVVCalendarElem::addCalendarChanges(const QVariantMap& dict, QList<SyncChange>& changes)
{
    // Field values are not written to the item form here; they leave as changes for the caller to
    // apply. Relations and device items, in contrast, are updated in place along the way, so a
    // call has effects even if its changes are dropped.
    if (!_vxDict)
        return;
    QVLOG(qvlog::kVCard, QStringLiteral("##### OldElem:\n%1\n").arg(_vxDict->description()));
    // The stored item's flag decides how the dates of both sides are compared.
    const bool allDay = isEventAllday();
    const QString protocol = _syncDescription ? _syncDescription->protocol() : QString();
    // Without a device description the limit is 0, which counts below as a phone that cannot hold
    // a location.
    const long maxLocation = _syncDescription ? _syncDescription->nonNilValueFromDescription(kMaxLenEventLocation) : 0;
    const QVariant categories = dict.value(VCardDictionary::kDeviceSpecific).toMap().value(kCategories);
    const bool miscellaneous = categories.typeId() == QMetaType::QString && categories.toString() == kMiscellaneous;

    QVariantList mainChanges;
    for (const QString& field : getMainSyncItems()) {
        const QVariant stored = _vxDict->mainObjectForKey(field);
        const QVariant incoming = dict.value(field);
        // A null text marks a missing field. Since QString treats null and empty as equal in
        // comparisons, a field missing here and empty on the phone ends without a change at the
        // last test of the loop.
        const QString storedText = stored.isValid() ? fieldText(stored, allDay) : QString();
        const QString newText = incoming.isValid() ? fieldText(incoming, allDay) : QString();
        if (storedText.isNull() && newText.isNull())
            continue;
        if (!storedText.isNull() && newText.isNull()) {
            // Fields the phone cannot hold are not cleared.
            if (field == kOwner || field == kURLField)
                continue;
            // Nor the rule's dates, which many phones do not keep.
            if (field == kExceptionDatesField || field == kRecurrenceDatesField)
                continue;
            // A limit below 1 means that a missing location says nothing about the user's wishes,
            // so the desktop's location is kept.
            if (field == kLocationField && maxLocation < 1)
                continue;
            // For these protocols the location is kept only when the phone's entry has this
            // category; under another category a missing location does clear the stored one.
            if (field == kLocationField && protocol.startsWith(kSeries40) && miscellaneous)
                continue;
            mainChanges.append(SyncChange::clearChange(field));
            continue;
        }
        // The texts serve the comparison only; the change carries the incoming value with its
        // original type.
        if (storedText != newText)
            mainChanges.append(SyncChange::setChange(field, incoming));
    }
    // Sub-record changes go in ahead of the main record's, each list ending with its own update of
    // the id list when its members changed.
    addRecurrenceChanges(dict, changes);
    addCalendarAlarmTypeChanges(dict, changes, QString::fromLatin1(calendarkey::kAudioAlarms));
    addCalendarAlarmTypeChanges(dict, changes, QString::fromLatin1(calendarkey::kDisplayAlarms));
    if (!mainChanges.isEmpty() && !elemUUID().isEmpty())
        changes.append(SyncChange(SyncChange::Modify, elemUUID(), mainChanges));
    // Done even when no field differed, so the device items follow the latest phone version.
    const QVariant device = dict.value(VCardDictionary::kDeviceSpecific);
    if (device.isValid())
        _vxDict->setObject(device, VXDictionary::kDeviceItems);
}

// ---- Sub-records

void QVVCalendarElem::addRecurrenceChanges(const QVariantMap& dict, QList<SyncChange>& changes)
{
    addSubRecordChanges(dict, changes, QString::fromLatin1(calendarkey::kRecurrences), true);
}

void QVVCalendarElem::addCalendarAlarmTypeChanges(const QVariantMap& dict, QList<SyncChange>& changes,
                                                  const QString& type)
{
    addSubRecordChanges(dict, changes, type, false);
}

void QVVCalendarElem::addSubRecordChanges(const QVariantMap& dict, QList<SyncChange>& changes, const QString& listKey,
                                          bool isRecurrence)
{
    // The comparison function is the one step that differs between rules and alarms while
    // matching; everything else below is shared.
    const ChangeList changeList =
        isRecurrence ? &QVVCalendarElem::changeListForRecurrenceItem : &QVVCalendarElem::changeListForAlarmItem;
    // A working copy that shrinks as stored records find their counterparts. What is left at the
    // end is new on the phone.
    QVariantList candidates;
    for (const QVariant& entry : dict.value(listKey).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            candidates.append(entry);
    }
    // Maps each sub-record id to the parameters its phone counterpart is recognized by.
    const QVariantMap relations = _vxDict->getRelations(listKey).toMap();
    QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    // For this protocol a stored sub-record without a relation is compared as well, with empty
    // parameters, so it can match only a candidate without parameters and is deleted if none fits.
    const bool motorolaV3 = _syncDescription && _syncDescription->protocol().startsWith(kMotorolaV3);

    // Equal pairs are all taken out before similar ones are sought. Take stored alarms of -900 and
    // -1800 and a phone that has only -1800: in a single pass the first would claim it as similar
    // and the second would be deleted. In two passes the second matches and the first is deleted.
    QStringList unmatched;
    for (const QVariant& idValue : ids) {
        const QString id = idValue.toString();
        const auto relation = relations.constFind(id);
        if (relation == relations.cend() && !motorolaV3)
            continue; // never written to the phone: nothing to compare with
        const QVariantMap stored = _vxDict->otherObjectForKey(id).toMap();
        const QVariantList params = relation == relations.cend() ? QVariantList() : relation->toList();
        if (!removeEqualItem(candidates, stored, params, changeList))
            unmatched.append(id);
    }

    bool listChanged = false;
    for (const QString& id : unmatched) {
        const QVariantMap stored = _vxDict->otherObjectForKey(id).toMap();
        const QVariantList params = relations.value(id).toList();
        MatchResult result = NoMatch;
        const qsizetype index = similarItem(candidates, stored, params, &result, changeList);
        if (result == NoMatch) {
            changes.append(SyncChange(SyncChange::Delete, id));
            // The relation goes with the record; a leftover one would describe a sub-record that
            // no longer exists.
            _vxDict->deleteRelation(listKey, id);
            ids.removeAll(id);
            listChanged = true;
        } else {
            if (result == Similar)
                changes.append(SyncChange(SyncChange::Modify, id,
                                          (this->*changeList)(stored, candidates.at(index).toMap())));
            // The matched candidate is used up; if it stayed, it would match a second record or be
            // added as a new one below.
            candidates.removeAt(index);
        }
    }

    const QString owner = elemUUID();
    for (const QVariant& candidate : candidates) {
        QVariantMap record = candidate.toMap();
        const QString id = createQuorvalisPrimaryKey();
        // take() moves the parameters out of the record, so they are kept as the relation for the
        // next comparison and are not sent to the desktop as a field.
        _vxDict->setRelation(record.take(VCardDictionary::kParams).toList(), listKey, id);
        // The entity name and the owner must be in the record before makeChangesForRecord turns it
        // into the properties of the Add.
        record.insert(platform::ISyncRecordEntityNameKey, entityForList(listKey));
        record.insert(kOwner, QVariantList{owner});
        changes.append(SyncChange(SyncChange::Add, id, makeChangesForRecord(record)));
        ids.append(id);
        listChanged = true;
    }
    // The whole id list is sent, including the ids skipped above as never written to the phone. A
    // sub-record that was merely modified keeps its id and needs no new list.
    if (listChanged)
        changes.append(SyncChange(SyncChange::Modify, owner, {SyncChange::setChange(listKey, ids)}));
}

bool QVVCalendarElem::removeEqualItem(QVariantList& candidates, const QVariantMap& stored,
                                      const QVariantList& relation, ChangeList changeList) const
{
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QVariantMap candidate = candidates.at(i).toMap();
        // Equal means that the comparison reports no change, which is looser than identical
        // fields: it allows for the LG reminder steps and for an interval of 1 that is not stored.
        if (qualifies(candidate, relation) && (this->*changeList)(stored, candidate).isEmpty()) {
            candidates.removeAt(i);
            return true;
        }
    }
    return false;
}

qsizetype QVVCalendarElem::similarItem(const QVariantList& candidates, const QVariantMap& stored,
                                       const QVariantList& relation, MatchResult* result, ChangeList changeList) const
{
    qsizetype best = -1;
    // The comparison with this start value is strict, so at most four differences still count as
    // similar. On a tie the earlier candidate wins: counts of 5, 3 and 3 give index 1.
    qsizetype fewest = kMaxSimilarChanges;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QVariantMap candidate = candidates.at(i).toMap();
        if (!qualifies(candidate, relation))
            continue;
        const qsizetype count = (this->*changeList)(stored, candidate).size();
        // Nothing can beat a candidate without differences, so the search stops at once.
        if (count == 0) {
            *result = Same;
            return i;
        }
        if (count < fewest) {
            fewest = count;
            best = i;
        }
    }
    *result = best < 0 ? NoMatch : Similar;
    return best;
}

bool QVVCalendarElem::removeEqualRecurrenceItem(QVariantList& candidates, const QVariantMap& stored,
                                                const QVariantList& relation) const
{
    return removeEqualItem(candidates, stored, relation, &QVVCalendarElem::changeListForRecurrenceItem);
}

bool QVVCalendarElem::removeEqualAlarmItem(QVariantList& candidates, const QVariantMap& stored,
                                           const QVariantList& relation) const
{
    return removeEqualItem(candidates, stored, relation, &QVVCalendarElem::changeListForAlarmItem);
}

qsizetype QVVCalendarElem::similarRecurrenceItem(const QVariantList& candidates, const QVariantMap& stored,
                                                 const QVariantList& relation, MatchResult* result) const
{
    return similarItem(candidates, stored, relation, result, &QVVCalendarElem::changeListForRecurrenceItem);
}

qsizetype QVVCalendarElem::similarAlarmItem(const QVariantList& candidates, const QVariantMap& stored,
                                            const QVariantList& relation, MatchResult* result) const
{
    return similarItem(candidates, stored, relation, result, &QVVCalendarElem::changeListForAlarmItem);
}

long QVVCalendarElem::getValidLgReminderValue(long seconds)
{
    if (seconds < 0)
        return 900;
    if (seconds == 0)
        return 0;
    // Rounds up to the next step: 300 gives 900, 901 gives 1800 and 7200 gives 86400. Anything
    // beyond 259200 (three days) ends at 604800, a week. The steps must stay in ascending order,
    // because the first one that fits is returned.
    for (const long step : {900L, 1800L, 3600L, 86400L, 259200L}) {
        if (seconds <= step)
            return step;
    }
    return 604800;
}

// An empty result means equal to the callers, and its size is the measure of similarity, so each
// entry added or suppressed here also affects which records are paired.
QVariantList QVVCalendarElem::changeListForRecurrenceItem(const QVariantMap& stored, const QVariantMap& incoming) const
{
    QVariantList list;
    for (const QString& field : recurrenceFields()) {
        const QVariant oldValue = stored.value(field);
        const QVariant newValue = incoming.value(field);
        // Rule dates are compared by their UTC moment, even for an all-day item.
        const QString oldText = oldValue.isValid() ? fieldText(oldValue, false) : QString();
        const QString newText = newValue.isValid() ? fieldText(newValue, false) : QString();
        if (oldText == newText)
            continue;
        if (newText.isNull()) {
            if (field != kOwner)
                list.append(SyncChange::clearChange(field));
            continue;
        }
        // A rule without an interval repeats at every period, just as one with interval 1 does, so
        // a value the phone spells out is no change.
        if (field == kIntervalField && oldText.isNull() && newText == QLatin1String("1"))
            continue;
        list.append(SyncChange::setChange(field, newValue));
    }
    return list;
}

QVariantList QVVCalendarElem::changeListForAlarmItem(const QVariantMap& storedAlarm,
                                                     const QVariantMap& incoming) const
{
    const bool lg = _syncDescription && _syncDescription->isLGProtocol();
    // The stored start, not the phone's. If an event with start 10:00 and alarm 09:45 moves to
    // 14:00 with alarm 13:45, both sides come to -900 and the alarm counts as unchanged.
    const QDateTime start = mainDate(kStartDate);
    // The incoming alarm comes as a lead time; an item read from the phone
    // keeps its own as a date. Compare them in one form.
    QVariantMap stored = storedAlarm;
    // Converts the local copy only; the stored alarm keeps its date. Nothing is converted if the
    // incoming alarm has a date too or the stored one already has a duration.
    if (start.isValid() && incoming.contains(kTriggerDuration) && !incoming.contains(kTriggerDate)
        && !stored.contains(kTriggerDuration)) {
        const QDateTime trigger = dateOf(stored.value(kTriggerDate));
        if (trigger.isValid()) {
            stored.remove(kTriggerDate);
            stored.insert(kTriggerDuration, start.secsTo(trigger));
        }
    }
    QVariantList list;
    for (const QString& field : alarmFields()) {
        const QVariant oldValue = stored.value(field);
        const QVariant newValue = incoming.value(field);
        const QString oldText = oldValue.isValid() ? fieldText(oldValue, false) : QString();
        const QString newText = newValue.isValid() ? fieldText(newValue, false) : QString();
        if (oldText == newText)
            continue;
        // A missing owner is no difference, as the parsed alarm need not name one; other missing
        // fields are cleared.
        if (newText.isNull()) {
            if (field != kOwner)
                list.append(SyncChange::clearChange(field));
            continue;
        }
        // The LG phone keeps an alarm at the next of its own lead times.
        if (lg && !oldText.isNull()) {
            // With start 10:00 and a stored trigger at 09:40, the lead time of 1200 rounds to
            // 1800, so a phone trigger at 09:30 counts as the same alarm.
            if (field == kTriggerDate && start.isValid()) {
                const QDateTime oldTrigger = dateOf(oldValue);
                const QDateTime newTrigger = dateOf(newValue);
                if (oldTrigger.isValid() && newTrigger.isValid()
                    && newTrigger.secsTo(start) == getValidLgReminderValue(long(oldTrigger.secsTo(start))))
                    continue;
            }
            // Durations before the start are negative, and getValidLgReminderValue gives 900 for
            // any negative value, so absolute values are compared: a stored -1200 becomes 1200,
            // then 1800, and matches the phone's -1800.
            if (field == kTriggerDuration && platform::values::isNumber(oldValue)
                && platform::values::isNumber(newValue)
                && std::llabs(platform::values::toLongLong(newValue))
                    == getValidLgReminderValue(long(std::llabs(platform::values::toLongLong(oldValue)))))
                continue;
        }
        list.append(SyncChange::setChange(field, newValue));
    }
    return list;
}
