// Phones read and written over AT commands (Motorola and LG): their phone
// dictionaries merged into the list through the converters. The write and
// the phone's answers to it are in QVSyncElemListMotorolaWrite.cpp.
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/MotorolaContactGenerator.h"
#include "formats/MotorolaContactReader.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCardReader.h"
#include "foundation/NamedLog.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/MotorolaEntryWords.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include <QMultiHash>

#include <algorithm>
#include <utility>

namespace {

// The name an item is shown with: a contact's full name, an event's summary.
QString nameOfItem(const QVSyncElemList::Elem& elem)
{
    if (const auto* card = dynamic_cast<const QVVCardElem*>(elem.get()))
        return card->formattedFullName();
    if (const auto* event = dynamic_cast<const QVVCalendarElem*>(elem.get()))
        return event->descriptionString();
    return {};
}

// An empty text, list or dictionary: a field a phone's entry does not keep
// at all.
bool motoIsEmpty(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QVariantList:
        return value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty();
    default:
        return !value.isValid();
    }
}

// A text a phone keeps beside the fields of the item: every text beside an
// event's or task's parts (the class a Motorola phone fills in for each
// event), and a contact's texts other than its own fields (the category a
// Motorola phone gives each entry, a ringtone).
bool motoIsPhoneSideText(const QVariantMap& entry, const QString& key, const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    if (entry.contains(QStringLiteral("event")) || entry.contains(kMotoTaskKey))
        return true;
    return !isMotorolaContactFieldKey(key);
}

// Whether a phone entry read is the one kept from the last sync. An entry
// kept as the job wrote it lacks what only the phone adds: its slot and
// phone-side texts; those alone are no phone-side change. Nor is an empty
// field written (no addresses) that the phone's entry does not hold at all.
// A field of the item the phone's entry holds and the kept one lacks (a note
// typed on the phone) is a change.
bool motoSameEntry(const QVariant& kept, const QVariant& read)
{
    if (kept == read)
        return true;
    if (kept.typeId() != QMetaType::QVariantMap || read.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap keptMap = kept.toMap();
    const QVariantMap readMap = read.toMap();
    const QString slotKey = QStringLiteral("slot");
    for (auto it = readMap.cbegin(); it != readMap.cend(); ++it) {
        if (it.key() == slotKey)
            continue;
        if (keptMap.contains(it.key())) {
            if (keptMap.value(it.key()) != it.value())
                return false;
        } else if (!motoIsEmpty(it.value()) && !motoIsPhoneSideText(readMap, it.key(), it.value())) {
            return false;
        }
    }
    for (auto it = keptMap.cbegin(); it != keptMap.cend(); ++it)
        if (it.key() != slotKey && !readMap.contains(it.key()) && !motoIsEmpty(it.value()))
            return false;
    return true;
}

// A calendar entry with what a phone may keep in part of its rule left out:
// the rule's weekdays and week numbers, and the time of its end.
QVariant motoEntryTheRuleOfWhichIsHeldInPart(const QVariant& entry)
{
    QVariantMap map = entry.toMap();
    const QString ruleKey = QStringLiteral("recurrence");
    if (!map.contains(ruleKey))
        return entry;
    QVariantMap rule = map.value(ruleKey).toMap();
    rule.remove(QString::fromLatin1(calendarkey::kByDayDays));
    rule.remove(QString::fromLatin1(calendarkey::kByDayFreq));
    const QString until = QString::fromLatin1(calendarkey::kUntil);
    if (rule.value(until).typeId() == QMetaType::QDateTime)
        rule.insert(until, rule.value(until).toDateTime().toLocalTime().date());
    if (!rule.contains(QString::fromLatin1(calendarkey::kInterval)))
        rule.insert(QString::fromLatin1(calendarkey::kInterval), 1);
    map.insert(ruleKey, rule);
    return map;
}

// What makes two phone entries the same contact or event though their other
// fields differ: a contact's name (first and last name as one text) with its
// numbers, an event's or task's summary with its start (a task's due date).
// Empty for an entry without them, which matches nothing.
QString motoEntryIdentity(const QVariant& entry)
{
    const QVariantMap map = entry.toMap();
    for (const char* kind : {"event", "task"}) {
        const QVariantMap item = map.value(QLatin1String(kind)).toMap();
        if (item.isEmpty())
            continue;
        const QString summary = item.value(QStringLiteral("summary")).toString().trimmed();
        QDateTime start = item.value(QStringLiteral("start date")).toDateTime();
        if (!start.isValid())
            start = item.value(QStringLiteral("due date")).toDateTime();
        if (summary.isEmpty() && !start.isValid())
            return {};
        return QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), summary, start.toUTC().toString(Qt::ISODate));
    }
    const QString first = map.value(QStringLiteral("firstname")).toString().trimmed();
    const QString last = map.value(QStringLiteral("lastname")).toString().trimmed();
    QStringList numbers;
    for (const QVariant& phone : map.value(QStringLiteral("phone")).toList()) {
        QString digits;
        for (const QChar c : phone.toMap().value(QStringLiteral("value")).toString())
            if (c.isDigit() || (c == u'+' && digits.isEmpty()))
                digits += c;
        if (!digits.isEmpty())
            numbers << digits;
    }
    // The name as the phone shows it: an entry typed on the phone often
    // keeps the whole name in one field.
    const QString name = QStringList{first, last}.join(u' ').simplified().toLower();
    if (name.isEmpty())
        return {};
    numbers.sort();
    return QStringLiteral("contact|%1|%2").arg(name, numbers.join(u','));
}

// Whether the phone's entry holds a single field (a name, a company, a
// summary, a start) that the merged item's entry holds with another value.
// Lists (numbers, addresses) and notes merge whole; a field the merged entry
// does not hold at all is none the phone's entry loses to another value.
bool motoSingleFieldLost(const QVariant& phone, const QVariant& merged)
{
    static const QStringList kNotSingle{QStringLiteral("slot"), QStringLiteral("notes"), QStringLiteral("description"),
                                        QStringLiteral("categories")};
    const QVariantMap phoneMap = phone.toMap();
    const QVariantMap mergedMap = merged.toMap();
    for (auto it = phoneMap.cbegin(); it != phoneMap.cend(); ++it) {
        if (kNotSingle.contains(it.key()) || motoIsEmpty(it.value()))
            continue;
        const QVariant other = mergedMap.value(it.key());
        if (it.value().typeId() == QMetaType::QVariantMap) {
            if (motoSingleFieldLost(it.value(), other))
                return true;
            continue;
        }
        if (it.value().typeId() == QMetaType::QVariantList || motoIsEmpty(other))
            continue;
        if (it.value().typeId() == QMetaType::QString && other.typeId() == QMetaType::QString) {
            if (it.value().toString().trimmed() != other.toString().trimmed())
                return true;
        } else if (it.value() != other) {
            return true;
        }
    }
    return false;
}

QString motoDescribe(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace

std::optional<QVariantMap> QVSyncElemList::processMotorolaData(const QVariantMap& data, bool deleteDeviceData,
                                                               QVariantMap& deviceRawData,
                                                               const QVariantMap& earlierWrites)
{
    readMotorolaData(data, deleteDeviceData, deviceRawData, earlierWrites);
    return takeMotorolaWriteData(deviceRawData);
}

void QVSyncElemList::readMotorolaData(const QVariantMap& data, bool deleteDeviceData, QVariantMap& deviceRawData,
                                      const QVariantMap& earlierWrites, const QSet<QString>& unreadable)
{
    _isMoto = true;
    postListActive(true);
    _motoWritten.clear();
    _motoEarlierWrites = earlierWrites;
    _motoUnreadable.clear();
    for (const QString& slot : unreadable)
        _motoUnreadable.insert(slot, nameOfItem(objectForURI(slot)));
    if (isMotorolaProperty())
        mergeMotorolaEntries(data, deleteDeviceData, deviceRawData, _property == 1);
    _motoEarlierWrites.clear();
}

QVSyncElemList::Elem QVSyncElemList::motoElemFromEntry(const QString& id, const QVariant& entry, bool calendar)
{
    std::optional<VXDictionary> vxDict;
    if (!calendar) {
        const std::optional<VCardDictionary> card = vCardDictionaryForMotorolaContact(entry);
        if (!card)
            return nullptr;
        vxDict = vCardDictionary2VXDictionary(*card, id);
    } else {
        const bool displayAlarm = wasDisplayAlarmSent(id);
        const std::optional<VCardDictionary> event = vCalendarDictionaryForMotorolaEventOrTask(entry, !displayAlarm);
        if (!event)
            return nullptr;
        QVLOG(qvlog::kSE, QStringLiteral("__MotoEventItem <%1>: %2").arg(id, motoDescribe(event->map())));
        vxDict = vCalendarDictionary2VXDictionary(event->map(), id);
        const bool task = entry.toMap().contains(kMotoTaskKey);
        vxDict->mainDict().insert(platform::ISyncRecordEntityNameKey,
                                  task ? platform::entity::Task : platform::entity::Event);
        QVLOG(qvlog::kSE, QStringLiteral("__Moto vxDict <%1>: %2").arg(id, motoDescribe(vxDict->realDictionary())));
    }
    const auto description = _device ? _device->syncDescription() : nullptr;
    const QString protocol = description ? description->protocol() : listProtocol();
    // The item keeps the record id its form was made with: the form's numbers,
    // addresses and alarms name their owner by it.
    QString uuid = vxDict->objectForKey(VXDictionary::kUUID).toString();
    if (uuid.isEmpty())
        uuid = createQuorvalisPrimaryKey();
    Elem elem = createNewElemWithDict(&*vxDict, id, uuid, protocol, QString(), QString());
    if (elem)
        elem->setProperty(_property);
    return elem;
}

std::optional<QVariantMap> QVSyncElemList::processMotorolaContacts(const QVariantMap& data, bool deleteDeviceData,
                                                                   QVariantMap& deviceRawData)
{
    mergeMotorolaEntries(data, deleteDeviceData, deviceRawData, false);
    return takeMotorolaWriteData(deviceRawData);
}

std::optional<QVariantMap> QVSyncElemList::processMotorolaCalendar(const QVariantMap& data, bool deleteDeviceData,
                                                                   QVariantMap& deviceRawData)
{
    mergeMotorolaEntries(data, deleteDeviceData, deviceRawData, true);
    return takeMotorolaWriteData(deviceRawData);
}

// Contacts and calendar entries merge alike; they differ in their converter
// and in what the log shows of them (a calendar entry's raw form before it is
// converted, a contact's item after).
void QVSyncElemList::mergeMotorolaEntries(const QVariantMap& data, bool deleteDeviceData,
                                                                QVariantMap& deviceRawData, bool calendar)
{
    QVariantMap delivered = data;
    if (deleteDeviceData) {
        deviceRawData.clear();
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (calendar)
                QVLOG(qvlog::kSE,
                      QStringLiteral("__Moto raw item for Trash<%1>: %2").arg(it.key(), motoDescribe(it.value())));
            const Elem elem = motoElemFromEntry(it.key(), it.value(), calendar);
            if (!elem)
                continue;
            QVLOG(qvlog::kSE, calendar ? QStringLiteral("__Moto vxDict for Trash <%1>: %2").arg(it.key(), elem->description())
                                       : QStringLiteral("-------------------\nMotoContactItem for Trash<%1>: %2")
                                             .arg(it.key(), elem->description()));
            putToTrash(elem, false);
            if (!_invisibleDeletion.contains(it.key()))
                _invisibleDeletion.append(it.key());
        }
        delivered.clear();
    }
    QSet<QString> onPhone;
    for (const auto& elem : elems())
        if (elem->isOnDevice())
            onPhone.insert(elem->sourceURI());
    // An entry the phone holds but whose fields could not be read is a
    // failed read of that entry: its item is not gone, and the record kept
    // from the last sync stands for it, so that the entry read whole again
    // later is no change of the phone's over fields only the computer holds.
    for (auto it = _motoUnreadable.cbegin(); it != _motoUnreadable.cend(); ++it) {
        onPhone.remove(it.key());
        if (deviceRawData.contains(it.key()) && !delivered.contains(it.key()))
            delivered.insert(it.key(), deviceRawData.value(it.key()));
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1%2 could not be read; its item stays as it is")
                              .arg(it.key(), it.value().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(it.value())));
    }
    // A write stopped before the phone's answers were kept (the program
    // killed, the link lost) leaves its entries in slots the last sync did
    // not know: each is the pending item it was written from, not a new
    // phone item, and is not written again.
    // So may a program stopped after the phone's records were kept but
    // before the item list was: the slot is known, no item holds it (nor is
    // it one to delete).
    std::vector<std::pair<Elem, QVariantMap>> pending;
    const auto unknown = [&](const QString& slot) {
        return !deviceRawData.contains(slot) || (!objectForURI(slot) && !_invisibleDeletion.contains(slot));
    };
    bool pendingMade = std::any_of(delivered.keyBegin(), delivered.keyEnd(), unknown);
    if (pendingMade)
        pending = pendingMotorolaWrites();
    // The first read that finds entries gone keeps how many the phone held
    // (each entity apart): the hub asks before the computer's side loses
    // the records of a phone that lost all or nearly all of them.
    const QSet<QString> heldAtRead = onPhone;
    // An item whose phone entry is gone: deleted on the desktop too, or
    // written anew where the phone takes no changes or the computer wins
    // against the phone's deletion.
    const auto goneFromPhone = [&](const QString& slot) {
        if (_phoneHeldBeforeLoss.isEmpty())
            notePhoneEntriesHeld(heldAtRead, calendar);
        phoneEntryGone(objectForURI(slot), [this] { return freeMotorolaURI(); });
    };
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it) {
        onPhone.remove(it.key());
        const bool same = deviceRawData.contains(it.key()) && motoSameEntry(deviceRawData.value(it.key()), it.value());
        if (same && objectForURI(it.key()))
            continue;
        // The entry a stopped write put over a slot the phone held: the
        // item's version as it was written, no change made on the phone.
        if (!same && deviceRawData.contains(it.key()) && isEntryWrittenOverSlot(it.key(), it.value()))
            continue;
        // A place the last sync knew as another item's, freed on the phone
        // since and filled by a stopped write: that item's entry was deleted
        // on the phone, and the entry there is the one the journal names, not
        // a change of it.
        if (!same && !unknown(it.key()) && objectForURI(it.key()) && isEntryOfEarlierWrite(it.value())) {
            QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: the item of phone entry %1 was deleted on the phone, "
                                             "a stopped write filled its place")
                                  .arg(it.key()));
            goneFromPhone(it.key());
            if (!std::exchange(pendingMade, true))
                pending = pendingMotorolaWrites();
            if (takeMotorolaSlotOfPendingItem(it.key(), it.value(), pending))
                continue;
        }
        if (unknown(it.key()) && takeMotorolaSlotOfPendingItem(it.key(), it.value(), pending))
            continue;
        if (same)
            continue;
        if (calendar)
            QVLOG(qvlog::kSE, QStringLiteral("__Moto raw item <%1>: %2").arg(it.key(), motoDescribe(it.value())));
        const Elem elem = motoElemFromEntry(it.key(), it.value(), calendar);
        if (!elem) {
            QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 of the wrong kind skipped").arg(it.key()));
            continue;
        }
        if (!calendar)
            QVLOG(qvlog::kSE,
                  QStringLiteral("-------------------\nMotoContactItem <%1>: %2").arg(it.key(), elem->description()));
        // Changed on the phone when the entry kept from the last sync differs;
        // without one (a slow read) nobody knows.
        const bool changedOnPhone = deviceRawData.contains(it.key());
        if (!phoneChangeOfEntryToDeleteWins(it.key(), elem, changedOnPhone))
            continue;
        replaceItem(elem, changedOnPhone);
    }
    for (const QString& gone : std::as_const(onPhone))
        goneFromPhone(gone);
    settleMotorolaRead(delivered, deviceRawData);
}

void QVSyncElemList::notePhoneEntriesHeld(const QSet<QString>& slots, bool calendar)
{
    for (const QString& slot : slots) {
        const Elem elem = objectForURI(slot);
        if (!elem)
            continue;
        const QString& entity = !calendar ? platform::entity::Contact
            : isTaskElement(elem)         ? platform::entity::Task
                                          : platform::entity::Event;
        ++_phoneHeldBeforeLoss[entity];
    }
}

void QVSyncElemList::settleMotorolaRead(const QVariantMap& delivered, QVariantMap& deviceRawData)
{
    if (isSyncEngineList()) {
        confirmChangesFromSyncMLForSyncEngine();
        moveTrashItems();
        processSyncMLChanges();
    } else {
        const bool any = !_changesFromDevice.empty();
        processSyncMLChanges();
        if (any)
            postChangedNotification();
    }
    confirmChangesFromSyncMLForSyncEngine();
    // What was read is what the phone holds; what is written goes on top.
    deviceRawData = delivered;
}

std::vector<std::pair<QVSyncElemList::Elem, QVariantMap>> QVSyncElemList::pendingMotorolaWrites()
{
    std::vector<std::pair<Elem, QVariantMap>> pending;
    if (usesEngineForChanges() && !wantsSyncChangesFromEngine(_property))
        return pending;
    for (const auto& elem : elems()) {
        if (elem->isOnDevice() || elem->isDeleted() || !elem->isSyncingElement() || isElemOutDated(elem))
            continue;
        QVariantMap entry = motoDictForElem(elem);
        if (!entry.isEmpty())
            pending.emplace_back(elem, std::move(entry));
    }
    return pending;
}

bool QVSyncElemList::takeMotorolaSlotOfPendingItem(const QString& slot, const QVariant& entry,
                                                   std::vector<std::pair<Elem, QVariantMap>>& pending)
{
    const auto itemOf = [&](const QString& uuid) {
        return std::find_if(pending.begin(), pending.end(), [&](const auto& p) {
            const auto* engine = dynamic_cast<const QVSyncEngineElem*>(p.first.get());
            return engine && !uuid.isEmpty() && engine->elemUUID() == uuid;
        });
    };
    // The entry a stopped write put there, written from the item the journal
    // names: the item may have changed since, the phone's entry has not.
    auto match = pending.end();
    QVariant written;
    bool fromJournal = false;
    for (auto it = _motoEarlierWrites.cbegin(); it != _motoEarlierWrites.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        if (!motoSameEntry(record.value(QStringLiteral("entry")), entry))
            continue;
        match = itemOf(record.value(QStringLiteral("item")).toString());
        if (match != pending.end()) {
            written = record.value(QStringLiteral("entry"));
            fromJournal = true;
            _motoEarlierWrites.erase(it);
            break;
        }
    }
    QString how = QStringLiteral("the pending item written before");
    if (match == pending.end() && deleteEntryOfItemGone(slot, entry, pending))
        return true;
    // Two versions of one item meeting: neither side's fields are lost.
    bool sameIdentity = false;
    // The entry as the first meeting found it, matched to a hub item then,
    // the list's file written before that meeting (a stop between the two).
    if (match == pending.end()) {
        const QVariantMap met = _firstMeetingMatches.value(slot).toMap();
        if (motoSameEntry(met.value(QStringLiteral("entry")), entry)) {
            match = itemOf(met.value(QStringLiteral("item")).toString());
            written = entry;
            how = QStringLiteral("the item it met before");
            sameIdentity = match != pending.end();
        }
    }
    if (match == pending.end()) {
        match = std::find_if(pending.begin(), pending.end(),
                             [&](const auto& p) { return motoSameEntry(p.second, entry); });
        written = entry;
    }
    // An event the phone holds in part (one weekday of a weekly rule, the day
    // of the rule's end) is the pending item it was written from, unchanged.
    if (match == pending.end() && _property == 1) {
        match = std::find_if(pending.begin(), pending.end(), [&](const auto& p) {
            return motoSameEntry(motoEntryTheRuleOfWhichIsHeldInPart(p.second),
                                 motoEntryTheRuleOfWhichIsHeldInPart(entry));
        });
        if (match != pending.end())
            written = match->second;
    }
    if (match == pending.end()) {
        // The same contact or event the desktop holds, not yet synced.
        const QString identity = motoEntryIdentity(entry);
        if (!identity.isEmpty())
            match = std::find_if(pending.begin(), pending.end(),
                                 [&](const auto& p) { return motoEntryIdentity(p.second) == identity; });
        how = QStringLiteral("the same as the pending item");
        sameIdentity = true;
    }
    if (match == pending.end())
        return false;
    const Elem elem = match->first;
    const QVariantMap current = match->second;
    pending.erase(match);
    QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 is %2 %3").arg(slot, how, elem->sourceURI()));
    const Elem read = motoElemFromEntry(slot, entry, _property == 1);
    // Two versions of one item: neither side's fields are lost.
    const bool merge = sameIdentity && read && usesEngineForChanges() && wantsSyncChangesFromDevice(_property)
        && wantsSyncChangesFromEngine(_property);
    if (merge)
        takeWhatOnlyThePhoneHolds(elem, read, entry);
    elem->setSourceURI(slot);
    if (read)
        replaceParamsOfItem(read, slot);
    // An item changed since it was written, or holding more than the phone's
    // entry, is written over the slot.
    if (merge ? motoSameEntry(motoDictForElem(elem), entry) : motoSameEntry(written, current))
        elem->clearChanged();
    else
        elem->setChanged();
    // The phone's entry met the hub's item (the same entry, or the same
    // name and numbers) rather than being written from it: kept beside the
    // phone's records until they are stored with the list, so that a stop
    // before then meets the item again as that match, and an item the hub
    // no longer holds by then is a deletion on the computer, not a phone's
    // new entry.
    if (!fromJournal) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        if (engine && !engine->elemUUID().isEmpty()) {
            _firstMeetingMatches.insert(slot,
                                        QVariantMap{{QStringLiteral("item"), engine->elemUUID()},
                                                    {QStringLiteral("entry"), motoDictForElem(elem)}});
            _firstMeetingMatchesUnsaved = true;
        }
    }
    return true;
}

bool QVSyncElemList::isEntryOfEarlierWrite(const QVariant& entry) const
{
    // Only the new entries, which the phone put in places of its choosing;
    // an entry written over a slot is that slot's item's.
    for (auto it = _motoEarlierWrites.cbegin(); it != _motoEarlierWrites.cend(); ++it)
        if (it.key().startsWith(QVSyncElem::kTemporaryIdPrefix)
            && motoSameEntry(it.value().toMap().value(QStringLiteral("entry")), entry))
            return true;
    return false;
}

bool QVSyncElemList::isEntryWrittenOverSlot(const QString& slot, const QVariant& entry)
{
    const QVariantMap record = _motoEarlierWrites.value(slot).toMap();
    const QString uuid = record.value(QStringLiteral("item")).toString();
    if (uuid.isEmpty() || !motoSameEntry(record.value(QStringLiteral("entry")), entry))
        return false;
    const Elem holder = objectForURI(slot);
    const Elem item = elemForUUID(uuid);
    if (holder) {
        // Another item holds the slot: what the write was made from is not
        // known here.
        if (holder != item)
            return false;
        _motoEarlierWrites.remove(slot);
        QVLOG(qvlog::kSE,
              QStringLiteral("QVSyncElemList: phone entry %1 is item %2 as a stopped write left it").arg(slot, uuid));
        return true;
    }
    // The item waits for a slot: the journal gives it this one further on.
    if (item && !item->isDeleted())
        return false;
    // Deleted since (on the desktop, while the program was down): the
    // deletion wins over the phone's copy, which goes with the next write.
    _motoEarlierWrites.remove(slot);
    QVLOG(qvlog::kSE,
          QStringLiteral("QVSyncElemList: phone entry %1 was written for item %2, deleted since").arg(slot, uuid));
    deleteEntryWithNextWrite(slot, entry);
    return true;
}

bool QVSyncElemList::deleteEntryOfItemGone(const QString& slot, const QVariant& entry,
                                           const std::vector<std::pair<Elem, QVariantMap>>& pending)
{
    // An entry a stopped write put there for an item deleted since (on the
    // desktop, while the program was down): the deletion wins over the
    // phone's unchanged copy, which is deleted with the next write.
    for (auto it = _motoEarlierWrites.cbegin(); it != _motoEarlierWrites.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        const QString uuid = record.value(QStringLiteral("item")).toString();
        if (uuid.isEmpty() || !motoSameEntry(record.value(QStringLiteral("entry")), entry))
            continue;
        const Elem item = elemForUUID(uuid);
        if (item && !item->isDeleted())
            return false;
        _motoEarlierWrites.erase(it);
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 was written for item %2, deleted since").arg(slot, uuid));
        deleteEntryWithNextWrite(slot, entry);
        return true;
    }
    // So is an entry the first meeting matched to a hub item, unchanged
    // since, once the item is witnessed gone: deleted in the list, or
    // missing from a whole read of the hub. An item merely not read yet
    // deletes nothing.
    const QVariantMap met = _firstMeetingMatches.value(slot).toMap();
    const QString uuid = met.value(QStringLiteral("item")).toString();
    if (uuid.isEmpty() || !motoSameEntry(met.value(QStringLiteral("entry")), entry))
        return false;
    const Elem item = elemForUUID(uuid);
    const bool gone = item ? item->isDeleted() : _wholeHubPull && !_wholeHubPull->contains(uuid);
    if (!gone)
        return false;
    // The witness names a record id: an item written anew under another id
    // (a card replaced by one of the same person) is the same contact or
    // event, and the entry meets it.
    const QString identity = motoEntryIdentity(entry);
    if (!identity.isEmpty() && std::any_of(pending.begin(), pending.end(), [&](const auto& p) {
            return motoEntryIdentity(p.second) == identity;
        })) {
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 was matched to item %2, gone since; an item "
                                         "of the same identity takes it")
                              .arg(slot, uuid));
        return false;
    }
    QVLOG(qvlog::kSE,
          QStringLiteral("QVSyncElemList: phone entry %1 was matched to item %2, deleted since").arg(slot, uuid));
    if (const Elem read = motoElemFromEntry(slot, entry, _property == 1))
        putToTrash(read, false);
    deleteEntryWithNextWrite(slot, entry);
    return true;
}

bool QVSyncElemList::phoneChangeOfEntryToDeleteWins(const QString& slot, const Elem& read, bool changedOnPhone)
{
    if (!_invisibleDeletion.contains(slot) || objectForURI(slot))
        return true;
    // The entry of an item deleted on the computer, to be deleted with the
    // next write, changed on the phone meanwhile: as for an item deleted on
    // the computer, the phone's change wins only where the phone does; then
    // the entry stays on the phone. Never both an item and deleted.
    if (usesEngineForChanges() && isMobileMaster(_property)) {
        _invisibleDeletion.removeAll(slot);
        _invisibleDeletionIsTask.remove(slot);
        return true;
    }
    deletionWinsOverPhoneVersion(read, changedOnPhone);
    return false;
}

void QVSyncElemList::deleteEntryWithNextWrite(const QString& slot, const QVariant& entry)
{
    if (!_invisibleDeletion.contains(slot))
        _invisibleDeletion.append(slot);
    if (_property == 1)
        _invisibleDeletionIsTask.insert(slot, entry.toMap().contains(kMotoTaskKey));
}

void QVSyncElemList::takeWhatOnlyThePhoneHolds(const Elem& elem, const Elem& read, const QVariant& entry)
{
    if (auto* card = dynamic_cast<QVVCardElem*>(elem.get())) {
        if (auto* phoneCard = dynamic_cast<QVVCardElem*>(read.get()))
            card->mergeElement(*phoneCard, this);
    } else if (auto* event = dynamic_cast<QVVCalendarElem*>(elem.get())) {
        auto* phoneEvent = dynamic_cast<QVVCalendarElem*>(read.get());
        if (!phoneEvent || !event->mainDict() || !phoneEvent->mainDict())
            return;
        // The phone's single fields the event lacks (a location); lists name
        // sub-records of the phone's item, and the notes merge below.
        QVariantMap& mine = *event->mainDict();
        QVariantList changes;
        for (auto it = phoneEvent->mainDict()->cbegin(); it != phoneEvent->mainDict()->cend(); ++it) {
            if (it.key() == platform::ISyncRecordEntityNameKey || it.key() == QLatin1String("description")
                || it.value().typeId() == QMetaType::QVariantList || it.value().typeId() == QMetaType::QVariantMap
                || motoIsEmpty(it.value()) || !motoIsEmpty(mine.value(it.key())))
                continue;
            mine.insert(it.key(), it.value());
            changes.append(platform::SyncChange::setChange(it.key(), it.value()));
        }
        event->invalidateVCalendarString();
        if (!changes.isEmpty())
            addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Modify, event->elemUUID(), changes));
        event->mergeNotes(*phoneEvent, this);
        event->mergeDeviceSpecifics(*phoneEvent, this);
    }
    // The two sides meet for the first time: the phone's version differs,
    // but nothing changed on the phone since a sync, so the trash keeps it
    // without it being counted as an overruled phone change.
    if (motoSingleFieldLost(entry, motoDictForElem(elem))) {
        QVLOG(qvlog::kSE,
              QStringLiteral("QVSyncElemList: the phone's version of %1 differs in a field the desktop "
                             "holds too, the desktop's stays")
                  .arg(elem->sourceURI()));
        putToTrash(read, true);
    }
}

int QVSyncElemList::matchPhoneItemsToHubItems()
{
    if (!_wholeHubPull)
        return 0;
    const QSet<QString>& hubRecords = *_wholeHubPull;
    const auto uuidOf = [](const Elem& elem) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        return engine ? engine->elemUUID() : QString();
    };
    std::vector<Elem> fromHubElems;
    std::vector<Elem> phoneOnly;
    for (const auto& elem : elems()) {
        const QString uuid = uuidOf(elem);
        if (elem->isDeleted() || uuid.isEmpty())
            continue;
        if (!hubRecords.contains(uuid)) {
            if (elem->isOnDevice())
                phoneOnly.push_back(elem);
        } else if (!elem->isOnDevice() && elem->isSyncingElement() && !isElemOutDated(elem)) {
            fromHubElems.push_back(elem);
        }
    }
    // Without phone items to match, the hub's items need no phone entries
    // made (thousands of desktop cards against an empty phone).
    if (phoneOnly.empty())
        return 0;
    std::vector<std::pair<Elem, QVariantMap>> fromHub;
    // The identities the hub's items had at the start: a phone item whose
    // identity is not among them matches none (a match only ever takes items
    // out), without a walk over all of them.
    QSet<QString> hubIdentities;
    for (const Elem& elem : fromHubElems) {
        if (QVariantMap entry = motoDictForElem(elem); !entry.isEmpty()) {
            hubIdentities.insert(motoEntryIdentity(entry));
            fromHub.emplace_back(elem, std::move(entry));
        }
    }
    int matched = 0;
    for (const Elem& phone : phoneOnly) {
        const QVariantMap entry = motoDictForElem(phone);
        const QString identity = motoEntryIdentity(entry);
        const QString slot = phone->sourceURI();
        const bool held = !identity.isEmpty() && hubIdentities.contains(identity)
            && std::any_of(fromHub.begin(), fromHub.end(),
                           [&](const auto& p) { return motoEntryIdentity(p.second) == identity; });
        const QVariantMap met = _firstMeetingMatches.value(slot).toMap();
        const bool deletedSince = !held && !met.isEmpty()
            && !hubRecords.contains(met.value(QStringLiteral("item")).toString())
            && motoSameEntry(met.value(QStringLiteral("entry")), entry);
        if (!held && !deletedSince)
            continue;
        // The phone item was never in the hub: its queued adds go with it.
        QStringList ids{uuidOf(phone)};
        if (const auto* engine = dynamic_cast<const QVSyncEngineElem*>(phone.get()); engine && engine->vxDict())
            ids += engine->vxDict()->objectForKey(VXDictionary::kOtherItems).toMap().keys();
        // The hub's item may take some of the phone item's fields: those
        // changes are queued anew.
        const QSet<quint64> queuedBefore(_changeSerials.cbegin(), _changeSerials.cend());
        removeObject(phone);
        if (deletedSince) {
            QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 was matched to item %2, deleted since")
                                  .arg(slot, met.value(QStringLiteral("item")).toString()));
            putToTrash(phone, false);
            deleteEntryWithNextWrite(slot, entry);
        } else if (!takeMotorolaSlotOfPendingItem(slot, entry, fromHub)) {
            addObject(phone);
            continue;
        } else if (const Elem hubItem = objectForURI(slot)) {
            _firstMeetingMatches.insert(slot, QVariantMap{{QStringLiteral("item"), uuidOf(hubItem)},
                                                          {QStringLiteral("entry"), entry}});
        }
        removeQueuedChangesIf([&](const platform::SyncChange& c, quint64 serial) {
            return queuedBefore.contains(serial) && ids.contains(c.recordIdentifier());
        });
        _heldChanges.removeIf([&](const platform::SyncChange& c) { return ids.contains(c.recordIdentifier()); });
        ++matched;
    }
    if (matched > 0) {
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: %1 phone items are items the hub already held").arg(matched));
        recalcUsableItems();
    }
    return matched;
}

qsizetype QVSyncElemList::addFirstMeetingIdentities(qsizetype from, qsizetype count,
                                                    QMultiHash<QString, QString>& identities)
{
    const qsizetype end = std::min<qsizetype>(qsizetype(_allElems.size()), from + std::max<qsizetype>(count, 0));
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i) {
        const Elem& elem = _allElems[size_t(i)];
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        if (elem->isDeleted() || !engine || engine->elemUUID().isEmpty())
            continue;
        if (const QString identity = motoEntryIdentity(motoDictForElem(elem)); !identity.isEmpty())
            identities.insert(identity, engine->elemUUID());
    }
    return std::max(end, from);
}

int QVSyncElemList::noteFirstMeetingMatchesWith(QMultiHash<QString, QString> hubByIdentity)
{
    // The hub's items by identity; one phone item takes one of them, as the
    // match after the hub's first read does.
    if (hubByIdentity.isEmpty())
        return 0;
    int noted = 0;
    for (const Elem& phone : elems()) {
        if (phone->isDeleted() || !phone->isOnDevice() || phone->sourceURI().isEmpty())
            continue;
        const QVariantMap entry = motoDictForElem(phone);
        const auto found = hubByIdentity.find(motoEntryIdentity(entry));
        if (found == hubByIdentity.end())
            continue;
        _firstMeetingMatches.insert(phone->sourceURI(),
                                    QVariantMap{{QStringLiteral("item"), *found}, {QStringLiteral("entry"), entry}});
        hubByIdentity.erase(found);
        ++noted;
    }
    if (noted > 0) {
        _firstMeetingMatchesUnsaved = true;
        QVLOG(qvlog::kSE,
              QStringLiteral("QVSyncElemList: %1 phone items are the same as items the hub holds, "
                             "before its first read")
                  .arg(noted));
    }
    return noted;
}

bool QVSyncElemList::wasDisplayAlarmSent(const QString& deviceId)
{
    const Elem elem = objectForURI(deviceId);
    auto* event = dynamic_cast<QVVCalendarElem*>(elem.get());
    const auto description = _device ? _device->syncDescription() : nullptr;
    if (!event || !event->vxDict() || !description || event->isToDo())
        return false;
    // Writing the entry again brings the item's sent list up to date.
    (void)createMotoEventDictForVXDict(event->vxDict(), *description);
    for (const QVariant& alarm : event->getDisplayAlarms().toList())
        if (event->vxDict()->wasUUIDsent(alarm.toString()))
            return true;
    return false;
}
