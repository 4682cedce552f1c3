/*
 * Turns an item list into stored dictionaries and back, and compares, patches and copies lists.
 * Reading shares one StoredReading: a head step prepares it, items are read at once or in slices,
 * and finishFileDictionary must end it, since the tail with deleted items and waiting changes is
 * read only there. Items are written either as phone texts or, for sync engine lists, as full
 * forms with their marks. Where the stored sync time no longer matches the device's, the items
 * wait as zombies, and removeZombies later weighs them against the freshly read ones.
 */
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/QuickLog.h"
#include "platform/NotificationCenter.h"
#include "platform/SyncChange.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "syncmodel/SyncModelLog.h"

#include <algorithm>
#include <limits>

namespace {

const QString kStoreItems = QStringLiteral("Items");
const QString kStoreVXData = QStringLiteral("vx-Data");
const QString kStoreVXDict = QStringLiteral("vx-Dict");
const QString kStoreSourceURI = QStringLiteral("SourceURI");
const QString kStoreSourceParent = QStringLiteral("SourceParent");
const QString kStoreUUID = QStringLiteral("UUID");
const QString kStoreDeletedItems = QStringLiteral("Deleted Items");
const QString kStoreSyncMode = QStringLiteral("SyncMode");
const QString kStoreEngineChanges = QStringLiteral("SyncEngineChanges");
const QString kStorePhoneHeld = QStringLiteral("PhoneEntriesHeldBeforeLoss");
const QString kStoreInvisibleDeletion = QStringLiteral("InvisibleDeletionElems");
const QString kStoreLastSyncTime = QStringLiteral("LastSyncTime");
const QString kStoreGroups = QStringLiteral("Groups");
const QString kStoreCalendars = QStringLiteral("Calendars");
const QString kStoreEnvironment = QStringLiteral("SyncEnvironment");
const QString kStoreProtocol = QStringLiteral("SyncML-Protocol");
const QString kStoreDevice = QStringLiteral("SyncML-Device");
// An item's text for the phone, kept beside its form, and the phone protocol
// all such texts of the list were made for. A reader that knows neither
// key makes the texts anew.
const QString kStoreDeviceText = QStringLiteral("vx-DeviceText");
const QString kStoreDeviceTextProtocol = QStringLiteral("DeviceTextProtocol");

// Keys named here have members of their own and must stay out of _listinfo, because both writers
// start from _listinfo. "SyncEngineChanges", for one, is written only when changes wait; a copy
// left in _listinfo would be stored again after they were settled. "SyncMode" and the two SyncML
// keys are not named, so they stay in _listinfo.
bool isStoreListInfoKey(const QString& key)
{
    static const QStringList others{
        kStoreItems,         kStoreEnvironment,       kStoreGroups,       kStoreCalendars,          kStoreDeletedItems,
        kStoreEngineChanges, kStoreInvisibleDeletion, kStoreLastSyncTime, kStoreDeviceTextProtocol, kStorePhoneHeld};
    return !others.contains(key);
}

// A stored string; anything else reads as none.
QString storedString(const QVariant& value)
{
    // The type is tested because toString() would also turn a number into text. Anything but a
    // string gives a null string, which readFileDictionaryHead tells apart with isNull().
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Numbers count as set when not 0. Text is no flag here, so a stored "true" reads as false.
bool storedFlag(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toDouble() != 0;
    default: return false;
    }
}

bool isStoredText(const QVariant& value)
{
    return (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) ||
           (value.typeId() == QMetaType::QByteArray && !value.toByteArray().isEmpty());
}

// Items that are not engine items have no record id and give an empty string, which callers treat
// as no match.
QString storedRecordId(const QVSyncElem& elem)
{
    const auto* engine = dynamic_cast<const QVSyncEngineElem*>(&elem);
    return engine ? engine->elemUUID() : QString();
}

void logSkippedEntry(const char* where, const QVariant& entry)
{
    qCWarning(lcSyncModel).noquote() << "QVSyncElemList: skipping a stored" << where << "entry of the wrong kind ("
                                     << entry.typeName() << ")";
}

} // namespace

const QString& QVSyncElemList::storedItemsKey()
{
    return kStoreItems;
}

const QString& QVSyncElemList::storedSyncModeKey()
{
    return kStoreSyncMode;
}

const QString& QVSyncElemList::storedSyncTimeKey()
{
    return kStoreLastSyncTime;
}

// Anything stored under the key except an empty list counts as waiting, even a value of the wrong
// kind. So this can be true while storedChanges, which yields an empty list for such a value, has
// nothing to show.
bool QVSyncElemList::storedChangesWait(const QVariantMap& dict)
{
    const QVariant changes = dict.value(kStoreEngineChanges);
    return changes.isValid() && !(changes.typeId() == QMetaType::QVariantList && changes.toList().isEmpty());
}

QVariantList QVSyncElemList::storedChanges(const QVariantMap& dict)
{
    return dict.value(kStoreEngineChanges).toList();
}

const QString& QVSyncElemList::storedChangesKey()
{
    return kStoreEngineChanges;
}

const QString& QVSyncElemList::storedPhoneHeldKey()
{
    return kStorePhoneHeld;
}

// Adds are left out, so the result names the records that waiting changes of other types refer to.
// Entries that fromStoredDictionary cannot read are passed over.
QSet<QString> QVSyncElemList::storedChangedRecordIds(const QVariantMap& dict)
{
    QSet<QString> ids;
    for (const QVariant& entry : storedChanges(dict)) {
        platform::SyncChange change;
        if (platform::SyncChange::fromStoredDictionary(entry, change) && change.type() != platform::SyncChange::Add)
            ids.insert(change.recordIdentifier());
    }
    return ids;
}

// Runs keep over the stored forms without making items of them. Returning false drops the entry;
// keep may also edit the form it is given, and the edit is written back into the dictionary.
void QVSyncElemList::filterStoredItems(QVariantMap& dict,
                                       const std::function<bool(QVariantMap& form, const QString& recordId)>& keep)
{
    // As readFileDictionary reads them: an item under its form's id, a
    // deleted item under the entry's. Entries of the wrong kind are left for
    // the reading to skip.
    for (const QString& key : {kStoreItems, kStoreDeletedItems}) {
        const auto found = dict.find(key);
        if (found == dict.end() || found->typeId() != QMetaType::QVariantList)
            continue;
        QVariantList kept;
        for (const QVariant& entry : found->toList()) {
            QVariantMap item = entry.toMap();
            const auto form = item.find(kStoreVXDict);
            if (entry.typeId() != QMetaType::QVariantMap || form == item.end()
                || form->typeId() != QMetaType::QVariantMap) {
                kept.append(entry);
                continue;
            }
            // keep works on a copy, which goes back into the entry only once keep has accepted it.
            QVariantMap stored = form->toMap();
            const QString id = storedString(key == kStoreItems ? stored.value(VXDictionary::kUUID)
                                                               : item.value(kStoreUUID));
            if (!keep(stored, id))
                continue;
            *form = stored;
            kept.append(item);
        }
        *found = kept;
    }
}

// Times are compared as text because syncDictionaryForFile stores the time as text. If either time
// is missing the items do not stand, so a list stored before its first sync is refused.
bool QVSyncElemList::storedItemsStand(const QVariantMap& dict, const QVariant& syncTime)
{
    // As readFileDictionary finds a list stale.
    const QVariant storedTime = dict.value(kStoreLastSyncTime);
    return dict.value(kStoreItems).typeId() == QMetaType::QVariantList && storedTime.typeId() == QMetaType::QString
        && syncTime.isValid() && syncTime.toString() == storedTime.toString();
}

bool QVSyncElemList::storedDictChecksEnvironment(const QVariantMap& dict)
{
    return dict.contains(kStoreGroups) || dict.contains(kStoreCalendars);
}

// Reads the whole list in one call. Callers that want to spread the work use
// startFromFileDictionary, readStoredItems and finishFileDictionary themselves.
std::unique_ptr<QVSyncElemList> QVSyncElemList::fromFileDictionary(const std::optional<QVariantMap>& dict,
                                                                   const QString& database, int property,
                                                                   ItemListDevice* device)
{
    auto list = startFromFileDictionary(dict, database, property, device);
    list->finishFileDictionary();
    return list;
}

// Reads up to count further entries and tells whether the items are done. For 25 entries and a
// count of 10, three calls read 10, 10 and 5 and return false, false and true. Without a reading
// under way it returns true, so a loop over it ends.
bool QVSyncElemList::readStoredItems(qsizetype count)
{
    if (!_storedReading)
        return true;
    StoredReading& reading = *_storedReading;
    const qsizetype left = reading.entries.size() - reading.next;
    // Clamping to what is left before adding keeps the sum from overflowing when
    // finishFileDictionary passes the largest qsizetype. With 10 of 25 read, that count becomes 15
    // and the end 25. A negative count reads nothing.
    const qsizetype end = reading.next + std::clamp<qsizetype>(count, 0, left);
    // Skipped entries and zombies do not grow _allElems, so the new items are counted by its size
    // and not by the entries read.
    const std::size_t before = _allElems.size();
    for (; reading.next < end; ++reading.next)
        readStoredItem(reading.entries.at(reading.next), reading);
    // The texts the whole list is sorted by once read, made with the items:
    // a list read in slices then sorts ten thousand items without making
    // ten thousand texts in one turn.
    makeSortTexts(before, _allElems.size() - before);
    return reading.next >= reading.entries.size();
}

// Reads whatever slices have left over, then the tail, then checks and recalculates once for the
// whole list. Without a reading under way it does nothing, so calling it twice is harmless.
void QVSyncElemList::finishFileDictionary()
{
    if (!_storedReading)
        return;
    readStoredItems(std::numeric_limits<qsizetype>::max());
    // Taking the reading out of the member first marks it as ended: from here on readStoredItems
    // reports that nothing is left.
    const std::unique_ptr<StoredReading> reading = std::move(_storedReading);
    readFileDictionaryTail(*reading);
    if (!_allElems.empty()) {
        if (_property < 4)
            checkStatusOfAllElems();
        recalcUsableItems();
    }
}

// Makes the list and reads the head only. The items are still waiting in _storedReading when it
// returns, and the caller has to end with finishFileDictionary.
std::unique_ptr<QVSyncElemList> QVSyncElemList::startFromFileDictionary(const std::optional<QVariantMap>& dict,
                                                                        const QString& database, int property,
                                                                        ItemListDevice* device)
{
    auto list = std::make_unique<QVSyncElemList>(property, device);
    list->_database = database;
    if (dict)
        list->_holdDict = *dict;
    if (property == 4)
        list->_readReminder.emplace();
    const auto description = device ? device->syncDescription() : nullptr;
    list->_hasOnlyFirstLast = property == 0 && description && description->copyCompanyToName();
    list->_usesSyncEngine = device && device->wantsToUseSyncEngineForProperty(property);
    // Stored groups or calendars: the environment chooses among them.
    bool storedRecords = false;
    if (list->hasGroupObjects() || property == 3) {
        const QVariant stored = dict ? dict->value(kStoreGroups) : QVariant();
        storedRecords = stored.typeId() == QMetaType::QVariantMap;
        // Stored groups of the wrong kind give an empty map, not an absent one: _groups is set
        // either way, and syncDictionaryForFile writes the key for it.
        list->_groups = storedRecords ? stored.toMap() : QVariantMap();
    }
    if (list->hasCalendarObjects()) {
        const QVariant stored = dict ? dict->value(kStoreCalendars) : QVariant();
        storedRecords = stored.typeId() == QMetaType::QVariantMap;
        list->_calendars = storedRecords ? stored.toMap() : QVariantMap();
    }
    // The phone reads its environments before it makes its lists: no wait.
    if (storedRecords)
        list->evaluateSyncEnvironment(false, 0);
    // Made without a dictionary too, so finishFileDictionary takes the same path for a new list,
    // with no entries to read.
    list->_storedReading = std::make_unique<StoredReading>();
    if (dict)
        list->readFileDictionaryHead(*dict, *list->_storedReading);
    return list;
}

// Makes an item from its stored form; both ids come from the form, the parent from the caller. The
// two flags are set before the item is made, so they are valid even when null is returned.
QVSyncElemList::Elem QVSyncElemList::elemFromStoredDict(const QVariantMap& stored, const QString& parent,
                                                        const QString& protocol, const QString& device,
                                                        bool* deleted, bool* changed)
{
    *changed = storedFlag(stored.value(VXDictionary::kTempChangedFlag));
    *deleted = storedFlag(stored.value(VXDictionary::kTempDeletedFlag));
    const VXDictionary vx = VXDictionary::vxDictionaryFromDict(stored);
    const Elem elem = createNewElemWithDict(&vx, storedString(vx.objectForKey(VXDictionary::kSourceURI)),
                                            storedString(vx.objectForKey(VXDictionary::kUUID)), protocol, device,
                                            parent);
    if (!elem)
        return nullptr;
    if (*deleted)
        elem->setDeleted();
    if (*changed)
        elem->setChanged();
    return elem;
}

// Takes over everything that reading the items depends on, without making any item: the list info,
// protocol, device name, phone limits and whether the stored items are stale.
void QVSyncElemList::readFileDictionaryHead(const QVariantMap& dict, StoredReading& reading)
{
    reading.dict = dict;
    // Has to come before deviceLimits() below, which takes the protocol from _listinfo when there
    // is no device description.
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        if (isStoreListInfoKey(it.key()))
            _listinfo.insert(it.key(), it.value());
    const auto description = _device ? _device->syncDescription() : nullptr;
    reading.protocol = storedString(dict.value(kStoreProtocol));
    // Only a null string, as storedString gives for a missing protocol or one that is no text,
    // falls back on the device's own protocol.
    if (reading.protocol.isNull() && description)
        reading.protocol = description->protocol();
    reading.deviceName = storedString(dict.value(kStoreDevice));
    // The phone texts kept with the items stand while the phone's protocol
    // is the one they were made for.
    reading.limits = deviceLimits();
    const QString textProtocol = storedString(dict.value(kStoreDeviceTextProtocol));
    // Without limits or without a stored protocol there is nothing to compare, so the kept texts
    // are not used and have to be made anew.
    reading.textsStand = reading.limits && !textProtocol.isEmpty() && textProtocol == reading.limits->protocol();

    const QVariant items = dict.value(kStoreItems);
    if (items.isValid() && items.typeId() != QMetaType::QVariantList)
        logSkippedEntry("item list", items);
    if (items.typeId() == QMetaType::QVariantList) {
        if (_device && _device->wantsToUseSyncEngineForProperty(_property)) {
            // The desktop's state moved on since this was stored: its items
            // wait as zombies until the phone is read again.
            const QVariant storedTime = dict.value(kStoreLastSyncTime);
            const QVariant syncTime = _device->lastSyncTime(_property);
            // A missing time on either side counts as stale as well, so without proof that nothing
            // moved the items become zombies. Stored "100" against a current "100" stands; against
            // "120" it is stale.
            reading.stale = storedTime.typeId() != QMetaType::QString || !syncTime.isValid() ||
                            syncTime.toString() != storedTime.toString();
            // readStoredItem appends to _zombies without testing it, relying on it being set
            // whenever stale is.
            if (reading.stale)
                _zombies.emplace();
        }
        reading.entries = items.toList();
        // Room for each entry at once, so the index need not grow step by step while a long list
        // is read. Skipped entries make this an upper bound.
        reserveIndexes(_indexedKeys.size() + reading.entries.size());
    }
}

// Sorts one stored entry by what it holds: a phone text or an item form. An entry with both is
// read by its text, since that key is tested first. An entry that cannot be used is logged and the
// reading goes on.
void QVSyncElemList::readStoredItem(const QVariant& entry, const StoredReading& reading)
{
    if (entry.typeId() != QMetaType::QVariantMap) {
        logSkippedEntry("item", entry);
        return;
    }
    const QVariantMap item = entry.toMap();
    const QString parent = storedString(item.value(kStoreSourceParent));
    if (item.contains(kStoreVXData)) {
        if (isSyncEngineList()) {
            // A sync engine list does not make items from bare phone texts here. It sets the
            // entries aside, as mergeItems does with those of the device's own file.
            _oldFashionedItems.append(item);
            return;
        }
        const Elem elem = elemFromRawEntry(entry, reading.protocol, reading.deviceName);
        if (!elem)
            return;
        // The list and the index are always extended together; an item in the list alone could be
        // missed by lookups through the index.
        _allElems.push_back(elem);
        indexElem(elem);
    } else if (item.value(kStoreVXDict).typeId() == QMetaType::QVariantMap) {
        bool deleted = false;
        bool changed = false;
        const Elem elem = elemFromStoredDict(item.value(kStoreVXDict).toMap(), parent, reading.protocol,
                                             reading.deviceName, &deleted, &changed);
        if (!elem) {
            logSkippedEntry("item form", item.value(kStoreVXDict));
            return;
        }
        // A kept text is handed over only if it was made for the phone's present protocol.
        // Otherwise the item stays without one.
        if (const QVariant text = item.value(kStoreDeviceText);
            reading.textsStand && text.typeId() == QMetaType::QString)
            elem->takeKeptDeviceText(text.toString(), reading.limits);
        if (reading.stale) {
            // Zombies are not put into the list's index, so they do not answer for items in it.
            // zombieForUUID builds an index of its own for them.
            _zombies->push_back(elem);
        } else {
            _allElems.push_back(elem);
            indexElem(elem);
        }
    } else {
        logSkippedEntry("item", entry);
    }
}

// Reads what follows the items: deleted items, sync mode, waiting changes, phone counts and
// pending deletions. Each part is checked by itself, so a damaged one is logged and the others are
// still taken.
void QVSyncElemList::readFileDictionaryTail(const StoredReading& reading)
{
    const QVariantMap& dict = reading.dict;
    const QString& protocol = reading.protocol;
    const QString& deviceName = reading.deviceName;
    const QVariant deletedItems = dict.value(kStoreDeletedItems);
    if (deletedItems.isValid() && deletedItems.typeId() != QMetaType::QVariantList)
        logSkippedEntry("deleted items", deletedItems);
    for (const QVariant& entry : deletedItems.toList()) {
        const QVariantMap item = entry.toMap();
        const QVariant stored = item.value(kStoreVXDict);
        if (entry.typeId() != QMetaType::QVariantMap || stored.typeId() != QMetaType::QVariantMap) {
            logSkippedEntry("deleted item", entry);
            continue;
        }
        const VXDictionary vx = VXDictionary::vxDictionaryFromDict(stored.toMap());
        // The record id and the parent come from the entry here, while the phone's URI comes from
        // the form. Ordinary items take their record id from the form instead.
        const Elem elem = createNewElemWithDict(&vx, storedString(vx.objectForKey(VXDictionary::kSourceURI)),
                                                storedString(item.value(kStoreUUID)), protocol, deviceName,
                                                storedString(item.value(kStoreSourceParent)));
        if (!elem) {
            logSkippedEntry("deleted item", entry);
            continue;
        }
        // The list the entry stands in says that it is deleted; no flag in the form is needed.
        // These items join _allElems even when the others became zombies.
        elem->setDeleted();
        _allElems.push_back(elem);
        indexElem(elem);
    }

    const QVariant syncMode = dict.value(kStoreSyncMode);
    if (syncMode.isValid()) {
        bool ok = false;
        const qlonglong mode = syncMode.toLongLong(&ok);
        // toLongLong() also reads digits from text, so the kind is tested as well: a stored 2 is
        // taken, a stored "2" is logged and leaves the mode unset.
        if (ok && syncMode.typeId() != QMetaType::QString)
            _syncModeFromFile = mode;
        else
            logSkippedEntry("sync mode", syncMode);
    }
    const QVariant changes = dict.value(kStoreEngineChanges);
    if (changes.typeId() == QMetaType::QVariantList)
        fillChangesForSyncEngineFromDict(changes.toList());
    else if (changes.isValid())
        logSkippedEntry("change list", changes);
    const QVariant phoneHeld = dict.value(kStorePhoneHeld);
    if (phoneHeld.typeId() == QMetaType::QVariantMap) {
        const QVariantMap counts = phoneHeld.toMap();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            bool ok = false;
            const qlonglong count = it->toLongLong(&ok);
            // A count that is negative, text or not readable as a number is logged, and the
            // remaining counts are still read.
            if (ok && count >= 0 && it->typeId() != QMetaType::QString)
                _phoneHeldBeforeLoss.insert(it.key(), count);
            else
                logSkippedEntry("count of phone entries", *it);
        }
    } else if (phoneHeld.isValid()) {
        logSkippedEntry("counts of phone entries", phoneHeld);
    }
    const QVariant invisible = dict.value(kStoreInvisibleDeletion);
    if (invisible.isValid() && invisible.typeId() != QMetaType::QVariantList)
        logSkippedEntry("deletion list", invisible);
    for (const QVariant& id : invisible.toList()) {
        if (id.typeId() == QMetaType::QString)
            _invisibleDeletion.append(id.toString());
        else
            logSkippedEntry("deletion id", id);
    }
}

// A device description takes precedence; without one the protocol kept in _listinfo decides.
// readFileDictionaryHead and syncDictionaryForFile test the result for null before they use it.
std::shared_ptr<SyncDeviceLimits> QVSyncElemList::deviceLimits() const
{
    if (_device)
        if (auto description = _device->syncDescription())
            return std::make_shared<DeviceDescriptionLimits>(description);
    return SyncDeviceLimits::fromProtocol(storedString(_listinfo.value(kStoreProtocol)));
}

// Writes the phone's view: items on the device with their texts, read back through
// elemFromRawEntry. Items without a usable text are left out. It is no pure read, since the result
// also becomes _holdDict.
QVariantMap QVSyncElemList::dictionaryForFile()
{
    QVariantMap dict = _listinfo;
    QVariantList items;
    const auto limits = deviceLimits();
    for (const auto& elem : elems()) {
        if (!elem->isOnDevice())
            continue;
        const QVariant text = elem->vxDataForDevice(limits);
        if (!isStoredText(text))
            continue;
        QVariantMap entry{{kStoreVXData, text}};
        if (!elem->sourceURI().isEmpty())
            entry.insert(kStoreSourceURI, elem->sourceURI());
        // The hub's record id beside the phone's: when the sync state is
        // lost, the first read from the hub finds the entry's item by it.
        if (const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get()); engine && isSyncEngineList())
            entry.insert(kStoreUUID, engine->elemUUID());
        if (!elem->sourceParentURI().isEmpty())
            entry.insert(kStoreSourceParent, elem->sourceParentURI());
        // Set on the entry itself, because there is no form in this layout; elemFromRawEntry looks
        // for it there.
        if (elem->isDeleted())
            entry.insert(VXDictionary::kTempDeletedFlag, true);
        items.append(entry);
    }
    dict.insert(kStoreItems, items);
    _holdDict = dict;
    return dict;
}

// Writes the sync engine's view: each item of the list that has a form, deleted ones included,
// with marks and ids, so that the reading above can restore it. Lists of another kind give
// nothing.
std::optional<QVariantMap> QVSyncElemList::syncDictionaryForFile()
{
    if (!isSyncEngineList())
        return std::nullopt;
    QVariantMap dict = _listinfo;
    QVariantList items;
    const auto limits = deviceLimits();
    bool textsKept = false;
    for (const auto& elem : _allElems) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        if (!engine || !engine->vxDict())
            continue;
        // A copy of the form, so the ids and marks added below go into the file and not into the
        // living item.
        QVariantMap stored = engine->vxDict()->realDictionary();
        // The ids go with the item form, where reading takes them from.
        if (!stored.contains(VXDictionary::kSourceURI) && !engine->sourceURI().isEmpty())
            stored.insert(VXDictionary::kSourceURI, engine->sourceURI());
        if (!stored.contains(VXDictionary::kUUID) && !engine->elemUUID().isEmpty())
            stored.insert(VXDictionary::kUUID, engine->elemUUID());
        // The marks live in the item, not in its form. elemFromStoredDict takes them from these
        // two keys.
        if (engine->isChanged())
            stored.insert(VXDictionary::kTempChangedFlag, true);
        if (engine->isDeleted())
            stored.insert(VXDictionary::kTempDeletedFlag, true);
        QVariantMap entry{{kStoreVXDict, stored}};
        // The parent id, which reading takes from the entry.
        if (!engine->sourceParentURI().isEmpty())
            entry.insert(kStoreSourceParent, engine->sourceParentURI());
        // Tested with isNull(), so a kept text that is empty but not null is stored too. textsKept
        // can become true only with limits present, which the use of limits after the loop relies
        // on.
        if (const QString text = limits ? engine->keptDeviceText(*limits) : QString(); !text.isNull()) {
            entry.insert(kStoreDeviceText, text);
            textsKept = true;
        }
        items.append(entry);
    }
    dict.insert(kStoreItems, items);
    if (textsKept)
        dict.insert(kStoreDeviceTextProtocol, limits->protocol());
    if (_groups)
        dict.insert(kStoreGroups, *_groups);
    if (_calendars)
        dict.insert(kStoreCalendars, *_calendars);
    const bool syncs = _device && _device->wantsToUseSyncEngineForProperty(_property);
    // Written in each case, which also replaces the mode that reading left in _listinfo. A list
    // that the device does not sync through the engine gets 0.
    dict.insert(kStoreSyncMode, qlonglong(syncs ? _device->syncDirectionsModus(_property) : 0));
    const QVariantList changes = storedChangesForSyncEngine();
    if (!changes.isEmpty())
        dict.insert(kStoreEngineChanges, changes);
    if (!_phoneHeldBeforeLoss.isEmpty()) {
        QVariantMap counts;
        for (auto it = _phoneHeldBeforeLoss.cbegin(); it != _phoneHeldBeforeLoss.cend(); ++it)
            counts.insert(it.key(), it.value());
        dict.insert(kStorePhoneHeld, counts);
    }
    if (!_invisibleDeletion.isEmpty())
        dict.insert(kStoreInvisibleDeletion, _invisibleDeletion);
    const QVariant syncTime = _device ? _device->lastSyncTime(_property) : QVariant();
    // Without a valid time the key is not added here. A list read back without it counts as stale
    // where the device syncs through the engine.
    if (syncTime.isValid())
        dict.insert(kStoreLastSyncTime, syncTime.toString());
    return dict;
}

// Ends the time of the zombies: pending deletions are carried over to the fresh items, needless
// changed marks are cleared and the zombies are let go. The device's stored entries are only
// queued by mergeItems beforehand.
void QVSyncElemList::removeZombies(bool mergeStoredDeviceData)
{
    if (mergeStoredDeviceData && _device)
        if (const auto stored = _device->deviceDataFileStorage(_property))
            mergeItems(*stored);
    if (_zombies) {
        const auto limits = deviceLimits();
        // Has to run while the zombies are still there, since it reads their URIs and record ids.
        noteSlotsOfRecordsGone();
        for (const auto& zombie : *_zombies) {
            // A deletion the phone has not yet been told of must outlive the new read, so the mark
            // moves to the item now at the same URI.
            if (zombie->isDeleted() && zombie->isOnDevice()) {
                if (const Elem current = objectForURI(zombie->sourceURI()))
                    current->setDeleted();
                continue;
            }
            // The desktop's record came back as the phone holds it: nothing
            // to write to the phone beyond what was pending before.
            const Elem current = zombie->isOnDevice() ? objectForURI(zombie->sourceURI()) : nullptr;
            // A shared URI is not enough: the record id must lead back to this very zombie, and
            // the contents must agree within the phone's limits. If record "u1" is back at URI "5"
            // unchanged, its changed mark goes. A zombie that was itself changed had a write
            // pending, so the mark stays.
            if (current && current != zombie && !current->isDeleted() && current->isChanged() && !zombie->isChanged()
                && zombieForUUID(storedRecordId(*current)) == zombie && !current->isDifferent(*zombie, limits))
                current->clearChanged();
        }
    }
    _zombies.reset();
    // The index holds the zombies as well and is rebuilt only when empty; left filled, it would go
    // on answering with items already let go.
    _zombieIndex.clear();
}

// Notes under which phone URI a record stood that the hub no longer has. This needs a whole pull,
// as a partial one proves no absence. With "a" in the pull and zombies "a" at 1 and "c" at 3, it
// notes 3 for "c", provided no item or queued add has that id.
void QVSyncElemList::noteSlotsOfRecordsGone()
{
    if (!_wholeHubPull || !_zombies)
        return;
    // Records still queued as adds never reached the hub: their absence
    // says nothing.
    QSet<QString> notInTheHub;
    for (const platform::SyncChange& change : std::as_const(_changes))
        if (change.type() == platform::SyncChange::Add)
            notInTheHub.insert(change.recordIdentifier());
    for (const auto& zombie : *_zombies) {
        const QString id = storedRecordId(*zombie);
        if (zombie->isDeleted() || !zombie->isOnDevice() || id.isEmpty() || _wholeHubPull->contains(id)
            || notInTheHub.contains(id) || objectForUUID(id))
            continue;
        _slotsOfRecordsGone.insert(zombie->sourceURI(), id);
    }
}

// Finds a zombie by record id through an index built at the first lookup. Where several share an
// id, the first one wins. Code that adds or removes zombies must clear _zombieIndex, or lookups go
// on with the old set.
QVSyncElemList::Elem QVSyncElemList::zombieForUUID(const QString& uuid)
{
    if (!_zombies || _zombies->empty() || uuid.isEmpty())
        return nullptr;
    if (_zombieIndex.isEmpty()) {
        _zombieIndex.reserve(qsizetype(_zombies->size()));
        for (const auto& zombie : *_zombies) {
            const QString id = storedRecordId(*zombie);
            if (!id.isEmpty() && !_zombieIndex.contains(id))
                _zombieIndex.insert(id, zombie);
        }
    }
    return _zombieIndex.value(uuid);
}

// Turns the present items into zombies before the phone is read anew. The result is true if the
// zombie list had to be made or groups or calendars were emptied; items added to zombies already
// there do not count.
bool QVSyncElemList::moveAllToZombies()
{
    bool changed = false;
    if (!_zombies) {
        _zombies.emplace();
        changed = true;
    }
    // Only pointers are copied, so an item can be both zombie and list item. That is why
    // removeZombies checks that the two it compares are not the same object.
    _zombies->insert(_zombies->end(), _allElems.begin(), _allElems.end());
    _zombieIndex.clear();
    moveAllToDeletedItems();
    if (!_shared) {
        _elems.clear();
        _visibleSet.clear();
        refreshSearchView();
    }
    for (auto* container : {&_groups, &_calendars}) {
        // The containers are emptied but stay set, so the list still counts as having groups or
        // calendars and writes their keys.
        if (*container && !(*container)->isEmpty()) {
            (*container)->clear();
            changed = true;
        }
    }
    return changed;
}

// Queues the raw entries of a stored phone list for a sync engine list; no item is made here.
// Entries without a phone text, such as stored forms, are logged and passed over.
void QVSyncElemList::mergeItems(const QVariantMap& dict)
{
    if (!isSyncEngineList())
        return;
    for (const QVariant& entry : dict.value(kStoreItems).toList()) {
        if (entry.typeId() == QMetaType::QVariantMap && entry.toMap().contains(kStoreVXData))
            _oldFashionedItems.append(entry);
        else
            logSkippedEntry("raw item", entry);
    }
}

void QVSyncElemList::mergeFromScratch(quint32 code)
{
    // Only a fresh start on the device's side drops the changes waiting from the phone; for other
    // codes they are kept.
    if (code == kFromScratchDevice)
        _changesFromDevice.clear();
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("SyncEngineActive"), _device ? _device->notificationSender() : nullptr,
        {{QStringLiteral("Active"), false}, {QStringLiteral("SetupChanged"), true}});
    recalcUsableItems();
}

// Values already known win: only keys that _listinfo lacks are taken over.
void QVSyncElemList::addOtherListinfo(const QVariantMap& info)
{
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        if (!_listinfo.contains(it.key()))
            _listinfo.insert(it.key(), it.value());
}

// Makes an item from an entry with a phone text. It logs a failure itself, so callers just test
// for null. An entry that is no dictionary becomes an empty one and fails the same way. A record
// id in the entry is not read here.
QVSyncElemList::Elem QVSyncElemList::elemFromRawEntry(const QVariant& entry, const QString& protocol,
                                                      const QString& device)
{
    const QVariantMap item = entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
    const QVariant text = item.value(kStoreVXData);
    const Elem elem = isStoredText(text) ? createNewElem(text, storedString(item.value(kStoreSourceURI)), protocol,
                                                         device, storedString(item.value(kStoreSourceParent)))
                                         : nullptr;
    if (!elem) {
        logSkippedEntry("raw item", entry);
        return nullptr;
    }
    if (storedFlag(item.value(VXDictionary::kTempDeletedFlag)))
        elem->setDeleted();
    return elem;
}

// Replaces the items with those of a raw dictionary, but makes them with this list's own protocol
// and device name, not with values from the dictionary. Without an item list in it the list ends
// up empty.
void QVSyncElemList::replaceData(const QVariantMap& raw)
{
    _allElems.clear();
    // indexElem below only adds, so the index has to be rebuilt from the emptied list first or the
    // old items would stay in it.
    rebuildIdentityIndex();
    const QString protocol = listProtocol();
    const QString deviceName = storedString(_listinfo.value(kStoreDevice));
    for (const QVariant& entry : raw.value(kStoreItems).toList()) {
        const Elem elem = elemFromRawEntry(entry, protocol, deviceName);
        if (!elem)
            continue;
        _allElems.push_back(elem);
        indexElem(elem);
    }
    recalcUsableItems();
}

QVariantMap QVSyncElemList::makeDiffCommand(const QString& command, const QString& sourceURI, const QVariant& vxData,
                                            const QString& parent)
{
    QVariantMap result{{QStringLiteral("Command"), command}, {kStoreSourceURI, sourceURI}};
    if (!parent.isEmpty())
        result.insert(kStoreSourceParent, parent);
    // Tested for validity, not for content: an empty text still puts the key into the command,
    // which textOf in diffCommands relies on.
    if (vxData.isValid())
        result.insert(kStoreVXData, vxData);
    return result;
}

// Lists what would turn other into this list. With items 1 and an altered 2 here and 2 and 3
// there, the commands are Replace 1, Replace 2 and Delete 3. No difference gives nullopt, not an
// empty list.
std::optional<QVariantList> QVSyncElemList::diffCommands(QVSyncElemList& other, bool raw, qsizetype atMost)
{
    QVariantList commands;
    // A negative limit means none. Otherwise the work stops one command past it, so a limit of 5
    // returns 6 commands and the caller can see that it was exceeded.
    const auto pastLimit = [&commands, atMost] { return atMost >= 0 && commands.size() > atMost; };
    const auto limits = deviceLimits();
    auto textOf = [&](const Elem& elem) {
        QVariant text = elem->vxDataForDescription(limits);
        // A deleted item may have no text left. In raw mode it still gets a valid value, so its
        // command carries the data key.
        if (raw && elem->isDeleted() && !isStoredText(text))
            text = QString(QLatin1String(""));
        return text;
    };
    for (const auto& elem : _allElems) {
        if (!elem->isOnDevice())
            continue;
        const Elem theirs = other.objectForURI(elem->sourceURI());
        if (theirs && !elem->isDifferent(*theirs, limits))
            continue;
        commands.append(makeDiffCommand(QStringLiteral("Replace"), elem->sourceURI(), textOf(elem),
                                        elem->sourceParentURI()));
        if (pastLimit())
            return commands;
    }
    for (const auto& elem : other.elems()) {
        const QString uri = elem->sourceURI();
        // Without a URI there is no address a Delete could name, so such items are passed over.
        if (uri.isEmpty() || objectForURI(uri))
            continue;
        commands.append(makeDiffCommand(QStringLiteral("Delete"), uri, textOf(elem), elem->sourceParentURI()));
        if (pastLimit())
            return commands;
    }
    if (commands.isEmpty())
        return std::nullopt;
    // Called for its side effect: it brings _holdDict up to the state the commands were made from.
    // The early returns above skip it.
    dictionaryForFile();
    return commands;
}

// Brings this list to the state of from for the URIs named in the commands. The commands only say
// which URIs are concerned: new contents are copied from the items in from, not read from the
// command's text.
void QVSyncElemList::applyDiffCommands(const QVariantList& commands, QVSyncElemList& from)
{
    // The loop walks _uriIndex directly and not through objectForURI, so the index must be current
    // first.
    refreshIndex();
    std::vector<Elem> gone;
    std::vector<Elem> taken;
    QSet<QString> done;
    for (const QVariant& entry : commands) {
        const QVariantMap command = entry.toMap();
        const QString uri = storedString(command.value(kStoreSourceURI));
        // An item without an address is told as replaced in every
        // difference; none is kept for it.
        if (uri.isEmpty() || done.contains(uri))
            continue;
        done.insert(uri);
        // Several items can share a URI in the index, and each of them has to go, so the walk runs
        // over all entries with that key.
        for (auto it = _uriIndex.constFind(uri); it != _uriIndex.cend() && it.key() == uri; ++it)
            gone.push_back(it.value());
        if (command.value(QStringLiteral("Command")).toString() != QLatin1String("Replace"))
            continue;
        // If from has no item under the URI, a Replace acts like a Delete: the old items go and
        // nothing takes their place.
        if (const Elem theirs = from.objectForURI(uri))
            if (Elem copied = theirs->identCopy())
                taken.push_back(std::move(copied));
    }
    // Added only after gone is complete, so gone holds just the former items of a URI and not the
    // copies that replace them.
    for (Elem& elem : taken) {
        _allElems.push_back(elem);
        indexElem(elem);
    }
    if (!gone.empty())
        removeObjects(gone);
    else if (!taken.empty())
        recalcUsableItems();
}

std::optional<QVariantList> QVSyncElemList::createDiffCommands(QVSyncElemList& other, qsizetype atMost)
{
    return diffCommands(other, !isSyncEngineList(), atMost);
}

// Counts what can be told without comparing contents, so the result may be lower than the number
// of commands: items 1 and an altered 2 against 2 and 3 give 2, where diffCommands makes 3. It
// stops one past atMost. A negative limit does not mean unlimited here; the first hit ends the
// count.
qsizetype QVSyncElemList::countMissingAndGone(QVSyncElemList& other, qsizetype atMost)
{
    // The same tests as diffCommands' own for its commands without a
    // comparison.
    qsizetype count = 0;
    for (const auto& elem : _allElems) {
        // The count goes up only when the tests before it hold, so the increment has to stay last
        // in the condition.
        if (elem->isOnDevice() && !other.objectForURI(elem->sourceURI()) && ++count > atMost)
            return count;
    }
    for (const auto& elem : other.elems()) {
        const QString uri = elem->sourceURI();
        if (!uri.isEmpty() && !objectForURI(uri) && ++count > atMost)
            return count;
    }
    return count;
}

std::optional<QVariantList> QVSyncElemList::createOldfashionedDiffCommands(QVSyncElemList& other)
{
    return diffCommands(other, true);
}

QString QVSyncElemList::description() const
{
    const QString name = _device ? _device->dbName(_property) : _database;
    QString text = QStringLiteral("\n------------ SyncElemList [%1] ------------\n").arg(name);
    if (_groups)
        text += QStringLiteral("---- Groups: %1\n").arg(QStringList(_groups->keys()).join(QStringLiteral(", ")));
    if (_calendars)
        text += QStringLiteral("---- Calendars: %1\n").arg(QStringList(_calendars->keys()).join(QStringLiteral(", ")));
    text += QStringLiteral("\n---- TargetGroup: %1\n").arg(_targetGroup);
    // The three texts are filled in by one arg() call, so a percent sign followed by a digit in a
    // URI is not taken for a placeholder of the next text.
    for (const auto& elem : _allElems)
        text += QStringLiteral("\n%1[URI:%2] = %3\n")
                    .arg(elem->isDeleted() ? QStringLiteral("  ## DELETED ## ") : QStringLiteral("  "),
                         elem->sourceURI(), elem->description());
    if (_zombies)
        for (const auto& zombie : *_zombies)
            text += QStringLiteral("  [ZOMBIE] %1\n").arg(zombie->description());
    return text;
}

void QVSyncElemList::dumpRecords() const
{
    for (const auto& elem : _allElems)
        QuickLogToNamedLog(qvlog::kSE, QStringLiteral("%1"), elem->description());
}

// Starts a list from the list info and then fills it with copies of the items, deleted ones
// included. Zombies and waiting changes are not copied.
std::unique_ptr<QVSyncElemList> QVSyncElemList::copy() const
{
    auto list = fromFileDictionary(_listinfo, _database, _property, _device);
    list->copyElemsFromList(_allElems);
    return list;
}

// Like copy(), but with the items on the device only; null entries are passed over before
// isOnDevice() is asked.
std::unique_ptr<QVSyncElemList> QVSyncElemList::copyOfPhoneItems() const
{
    std::vector<Elem> onPhone;
    for (const Elem& elem : _allElems)
        if (elem && elem->isOnDevice())
            onPhone.push_back(elem);
    auto list = fromFileDictionary(_listinfo, _database, _property, _device);
    // Set before the items go in, so it already holds when copyElemsFromList recalculates the
    // visible ones.
    list->_historyBase = true;
    list->copyElemsFromList(onPhone);
    return list;
}

// Appends copies to the items already there and leaves the given ones untouched. Null entries and
// items that identCopy() does not copy are left out. The visible items are recalculated once at
// the end, not for each item.
void QVSyncElemList::copyElemsFromList(const std::vector<Elem>& elems)
{
    reserveIndexes(_indexedKeys.size() + qsizetype(elems.size()));
    for (const auto& elem : elems) {
        if (Elem copied = elem ? elem->identCopy() : nullptr) {
            _allElems.push_back(copied);
            indexElem(copied);
        }
    }
    recalcUsableItems();
}
