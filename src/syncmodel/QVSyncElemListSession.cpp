// A phone session's side of the item list: the backups taken before it, the
// merge of what the phone delivered (fast: one change at a time, slow: the
// phone's whole list), the phone's status answers and the session's end.
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "syncmodel/SyncModelLog.h"

#include <cmath>

namespace {

// Keys of the phone's sync info, spelled as the phone session delivers them. The three SyncML keys
// are also the names under which processSyncInfo keeps the values in _listinfo.
const QString kSessionItems = QStringLiteral("Items");
const QString kSessionSourceURI = QStringLiteral("SourceURI");
const QString kSessionParent = QStringLiteral("SourceParent");
const QString kSessionVXData = QStringLiteral("vx-Data");
const QString kSessionAction = QStringLiteral("Action");
const QString kSessionProtocol = QStringLiteral("SyncML-Protocol");
const QString kSessionDevice = QStringLiteral("SyncML-Device");
const QString kSessionDB = QStringLiteral("SyncML-DB");
constexpr double kSessionSlice = 0.1;

// Only a non-empty string or byte array counts as text. A missing key gives an invalid QVariant
// and so false, which lets callers test the raw value of an entry without a check of their own.
bool sessionHasText(const QVariant& data)
{
    if (data.typeId() == QMetaType::QString)
        return !data.toString().isEmpty();
    if (data.typeId() == QMetaType::QByteArray)
        return !data.toByteArray().isEmpty();
    return false;
}

int sessionPasses(double seconds)
{
    // Rounds up, so 0.25 s gives 2.5 slices and 3 passes, while 0 s still gives one. Taking off
    // 1e-9 keeps a quotient that floating point leaves a hair above a whole number from costing an
    // extra pass.
    return std::max(1, int(std::ceil(seconds / kSessionSlice - 1e-9)));
}

// A status value as a phone's answer holds it: a number or its text.
std::optional<int> sessionStatusOf(const QVariant& value)
{
    // The text is parsed for whatever type came in, and the type test below then decides whether
    // the number counts. " 200 " and 200.0 both give 200; "200 OK" and 200.5 do not parse and give
    // nothing.
    bool ok = false;
    const int status = value.toString().trimmed().toInt(&ok);
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double
        || value.typeId() == QMetaType::QString)
        if (ok)
            return status;
    return std::nullopt;
}

} // namespace

// Makes the backups that a failed session or reload puts back. The list and its copies must not
// share items, or the merge would change the backup too. An item whose copy() yields nothing is
// left out, so the backup can be shorter than the list.
std::vector<QVSyncElemList::Elem> QVSyncElemList::deepCopyOfAllElems() const
{
    std::vector<Elem> copies;
    copies.reserve(_allElems.size());
    for (const auto& elem : _allElems) {
        Elem copy = elem->copy();
        if (!copy)
            continue;
        copy->setProperty(elem->property());
        // The changed mark is written both ways, so the copy ends with the state of its source
        // whichever state copy() gave it.
        if (elem->isChanged())
            copy->setChanged();
        else
            copy->clearChanged();
        if (elem->isDeleted())
            copy->setDeleted();
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Puts a whole set of items in place of the current one. The visible list and set still refer to
// the old items and are emptied first; the identity index is rebuilt before recalcUsableItems so
// that lookups already meet the new items.
void QVSyncElemList::replaceAllElems(std::vector<Elem> elems)
{
    _allElems = std::move(elems);
    _elems.clear();
    _shared = true;
    _visibleSet.clear();
    rebuildIdentityIndex();
    recalcUsableItems();
}

// Tells observers that a session has begun or ended its work on this list. The flag travels as the
// text "1" or "0", and the property lets an observer tell the lists apart.
void QVSyncElemList::postListActive(bool active)
{
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("DZ-SyncElemListActive"), this,
        {{QStringLiteral("Active"), active ? QStringLiteral("1") : QStringLiteral("0")},
         {QStringLiteral("Property"), _property}});
}

// True only where the sync engine takes the changes and the device wants none from the phone for
// this property. mergeFast then sends added items to the trash instead of the list.
bool QVSyncElemList::refusesPhoneChanges()
{
    return usesEngineForChanges() && !wantsSyncChangesFromDevice(_property);
}

void QVSyncElemList::prepareSynchronization()
{
    clearMappings();
    const auto description = _device ? _device->syncDescription() : nullptr;
    const bool keepsMerged = (_device && _device->usesSamsungATConnections())
        || (description && description->isGigaset());
    // The same test stands in finalizeSynchronization, which restores nothing for these phones.
    // The two must stay in step: a backup made here but refused there would be wasted work.
    if (!keepsMerged)
        _backupElems = deepCopyOfAllElems();
}

// Kept apart from _backupElems because it is put back by syncFinishedWithError, not by
// finalizeSynchronization's error branch.
void QVSyncElemList::backUpBeforeReload()
{
    _reloadBackupElems = deepCopyOfAllElems();
}

void QVSyncElemList::syncFinishedWithError(bool error)
{
    if (error && _reloadBackupElems) {
        // What the failed reload read goes; the list is as it was before.
        replaceAllElems(std::move(*_reloadBackupElems));
    }
    // Needed after a restore as well: moving from the optional leaves it holding an empty vector,
    // and a second failed call would then replace the list with nothing.
    _reloadBackupElems.reset();
}

// Merges one delivery of the phone into the list. False means that the desktop's sync work did not
// end in time and nothing was touched, not even _listinfo; a true result does not say that
// anything changed.
bool QVSyncElemList::processSyncInfo(const QVariantMap& syncInfo, bool isFast)
{
    if (_device && _device->isSyncEngineActive()) {
        const bool idle = platform::runloop::waitUntil([this] { return !_device->isSyncEngineActive(); }, kSessionSlice,
                                                       sessionPasses(kSessionWaitSeconds));
        if (!idle) {
            QVLOG(qvlog::kSE,
                  QStringLiteral("QVSyncElemList processSyncInfo: the desktop sync work is still active "
                                 "after %1 s, nothing merged")
                      .arg(kSessionWaitSeconds));
            return false;
        }
    }
    // The items are made for the phone the list knew before this session.
    const QString protocol = listProtocol();
    const QString device = _listinfo.value(kSessionDevice).toString();
    // Only missing keys are filled, so values from an earlier session stay. The device name was
    // read above, before this loop: on a list that had none, this delivery's items are made with
    // an empty name and later ones with the phone's.
    for (const QString& key : {kSessionProtocol, kSessionDevice, kSessionDB}) {
        const QVariant value = syncInfo.value(key);
        if (!_listinfo.contains(key) && value.typeId() == QMetaType::QString)
            _listinfo.insert(key, value);
    }
    // Posted only once the wait has succeeded, so a refused delivery raises no active state.
    // finalizeSynchronization posts the matching end.
    postListActive(true);

    const QVariant items = syncInfo.value(kSessionItems);
    if (items.isValid() && items.typeId() != QMetaType::QVariantList)
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList processSyncInfo: \"Items\" is no list, skipped"));
    const QVariantList entries = items.typeId() == QMetaType::QVariantList ? items.toList() : QVariantList();
    const bool changed = isFast ? mergeFast(entries, protocol, device) : mergeSlow(entries, protocol, device);
    // Either way the visible items are recalculated once, which posts the
    // changed notification.
    if (!_changesFromDevice.empty())
        processSyncMLChanges();
    else if (changed)
        recalcUsableItems();
    return true;
}

namespace {

// One entry of a sync info: a dictionary with a "SourceURI" text; anything
// else from the phone is logged and skipped.
std::optional<QVariantMap> sessionEntryWithURI(const QVariant& item)
{
    if (item.typeId() != QMetaType::QVariantMap) {
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: a sync info entry of the wrong kind (%1) skipped")
                              .arg(QString::fromLatin1(item.typeName())));
        return std::nullopt;
    }
    QVariantMap entry = item.toMap();
    const QVariant uriValue = entry.value(kSessionSourceURI);
    if (uriValue.typeId() != QMetaType::QString || uriValue.toString().isEmpty()) {
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: a sync info entry without \"SourceURI\" skipped"));
        return std::nullopt;
    }
    return entry;
}

} // namespace

// Applies the phone's changes in the order delivered, so a later entry for the same URI meets the
// result of the earlier one. The result tells processSyncInfo whether to recalculate when no
// change is queued in _changesFromDevice.
bool QVSyncElemList::mergeFast(const QVariantList& items, const QString& protocol, const QString& device)
{
    bool changed = false;
    QSet<QString> noted;
    for (const QVariant& item : items) {
        const std::optional<QVariantMap> checked = sessionEntryWithURI(item);
        if (!checked)
            continue;
        const QVariantMap& entry = *checked;
        const QString uri = entry.value(kSessionSourceURI).toString();
        const QString action = entry.value(kSessionAction).toString();
        const QVariant text = entry.value(kSessionVXData);
        Elem elem;
        // An item is made only for entries that carry text and are no deletion. It stays null
        // otherwise, or when createNewElem makes nothing, and the branches below test for that.
        if (action != QLatin1String("Delete") && sessionHasText(text)) {
            elem = createNewElem(text, uri, protocol, device, entry.value(kSessionParent).toString());
            if (elem)
                elem->setProperty(_property);
        }
        if (action == QLatin1String("Add")) {
            noted.insert(uri);
            if (!elem)
                continue;
            if (refusesPhoneChanges()) {
                // The desktop does not take the phone's items: the phone
                // deletes it again, the trash keeps it.
                if (!_invisibleDeletion.contains(uri))
                    _invisibleDeletion.append(uri);
                // Waits here until finalizeSynchronization ends the session without error and
                // moveTrashItems hands it to the trash.
                _itemsForTrash.push_back(elem);
                continue;
            }
            replaceItem(elem);
            changed = true;
        } else if (action == QLatin1String("Replace")) {
            noted.insert(uri);
            // Looked up before replaceItem runs, so it tells whether the list knew the URI before
            // this entry.
            if (!objectForURI(uri))
                changed = true;
            if (elem)
                replaceItem(elem);
        } else if (action == QLatin1String("Delete")) {
            if (const Elem existing = objectForURI(uri)) {
                changed = changed || !refusesPhoneChanges();
                // The new URI is handed over as a function, so phoneEntryGone can ask for one
                // where it needs it. Here the device supplies it if there is one; mergeSlow uses
                // freeMotorolaURI in each case.
                phoneEntryGone(existing, [this] { return _device ? _device->newFreeTID() : freeMotorolaURI(); });
            }
        }
    }
    return changed;
}

// Compares the phone's whole list with the items held and treats what the phone no longer names as
// gone. With A, B and C held and the phone sending B and an unreadable A, noted is {A, B}: C is
// gone, B is replaced and A stays as it is.
bool QVSyncElemList::mergeSlow(const QVariantList& items, const QString& protocol, const QString& device)
{
    std::vector<Elem> delivered;
    QSet<QString> noted;
    for (const QVariant& item : items) {
        const std::optional<QVariantMap> checked = sessionEntryWithURI(item);
        if (!checked)
            continue;
        const QVariantMap& entry = *checked;
        const QVariant uriValue = entry.value(kSessionSourceURI);
        // The phone still holds this entry even where its text cannot be read:
        // the item it stands for is not gone, and must not be trashed.
        noted.insert(uriValue.toString());
        const QVariant text = entry.value(kSessionVXData);
        if (!sessionHasText(text))
            continue;
        Elem elem = createNewElem(text, uriValue.toString(), protocol, device, entry.value(kSessionParent).toString());
        if (!elem)
            continue;
        elem->setProperty(_property);
        delivered.push_back(std::move(elem));
    }
    const bool engine = usesEngineForChanges();
    const std::vector<Elem> existing = _allElems;
    QSet<QString> held;
    std::vector<Elem> gone;
    for (const auto& elem : existing) {
        const auto* engineElem = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        const bool hasForm = engine ? (engineElem && engineElem->vxDict()) : elem->vxData().isValid();
        // An item can be missed only if the phone could have sent it. Items without a form, not on
        // the device or outside the sync are neither counted as held nor reported as gone.
        if (!hasForm || !elem->isOnDevice() || !elem->isSyncingElement())
            continue;
        held.insert(elem->sourceURI());
        if (!noted.contains(elem->sourceURI()))
            gone.push_back(elem);
    }
    // A slow read is the phone's whole listing: the first one that finds
    // entries gone keeps how many the phone held (each entity apart), so the
    // hub judges a loss of nearly all by the phone's own count, not by the
    // computer's (a phone holding a part of the computer's records).
    if (!gone.empty() && _phoneHeldBeforeLoss.isEmpty() && (_property == 0 || _property == 1))
        notePhoneEntriesHeld(held, _property == 1);
    for (const auto& elem : gone)
        phoneEntryGone(elem, [this] { return freeMotorolaURI(); });
    // A slow read delivers every entry, changed on the phone or not.
    for (const auto& elem : delivered)
        replaceItem(elem, false);
    return true;
}

// Counts the phone's answers and builds one message for the user, or returns an empty string if
// nothing was refused. Answers 200, 200, 420 and 500 for four different items give 2 transferred,
// 2 refused and the general error text. Refusals are a set, so two answers for the same SourceRef
// count once.
QString QVSyncElemList::processStatusMessages(const QVariantList& statuses)
{
    int transferred = 0;
    QSet<QString> refused;
    bool anyError = false;
    for (const QVariant& value : statuses) {
        const QVariantMap answer = value.toMap();
        const std::optional<int> status = sessionStatusOf(answer.value(QStringLiteral("Status")));
        if (!status) {
            QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: a status answer without a status skipped"));
            continue;
        }
        if (*status < 400) {
            ++transferred;
            continue;
        }
        const QString ref = answer.value(QStringLiteral("SourceRef")).toString();
        // The reference may name no item of this list; the log then shows the reference itself.
        const Elem elem = ref.isEmpty() ? nullptr : objectForURI(ref);
        const QString what = elem ? elem->description() : ref;
        // Status 420 alone leaves anyError unset, so the message says the phone is full only if no
        // answer carried another error.
        if (*status == 420) {
            QVLOG(qvlog::kSE, QStringLiteral("Device out of memory, not transfered item: %1\n").arg(what));
            refused.insert(ref);
        } else {
            QVLOG(qvlog::kSE, QStringLiteral("Error: %1, not transfered item: %2\n").arg(*status).arg(what));
            anyError = true;
            refused.insert(ref);
        }
    }
    if (refused.isEmpty())
        return {};
    const QString database = platform::localizedString(_database.isEmpty() && _device ? _device->dbName(_property)
                                                                                      : _database);
    // Each arg() fills the lowest placeholder left, so the localized texts take the database name,
    // the transferred count and the refused count in that order.
    const QString message = platform::localizedString(anyError ? QStringLiteral("itemTransferError")
                                                               : QStringLiteral("itemTransferFull"))
                                .arg(database)
                                .arg(transferred)
                                .arg(refused.size());
    const QString dashes(40, u'-');
    QVLOG(qvlog::kSE, dashes + u'\n' + message + u'\n' + dashes);
    return message;
}

// Ends the session: success settles the changes, failure takes the list back to the backup from
// prepareSynchronization. Both ways observers get the end notice, the backups are dropped and the
// device is told last, when the list is in its final state.
void QVSyncElemList::finalizeSynchronization(int error)
{
    const bool engine = isSyncEngineList();
    if (error == 0) {
        if (engine) {
            processSyncMLChanges();
            moveTrashItems();
            confirmChangesFromSyncMLForSyncEngine();
            cleanUpDeletedItems();
        }
        // Comes after the engine steps above, so the changed marks are still there while those
        // run.
        for (const auto& elem : _allElems)
            elem->clearChanged();
        if (engine)
            recalcUsableItems();
    } else {
        // The waiting phone changes belong to the merge that is being undone, so they go before
        // the old items come back.
        discardChangesFromSyncMLForSyncEngine();
        _changesFromDevice.clear();
        _changesFromDevice.shrink_to_fit();
        const auto description = _device ? _device->syncDescription() : nullptr;
        const bool keepsMerged = (_device && _device->usesSamsungATConnections())
            || (description && description->isGigaset());
        // Without a backup (no prepared session) the items stay as they are.
        if (!keepsMerged && _backupElems)
            replaceAllElems(std::move(*_backupElems));
    }
    postListActive(false);
    _backupElems.reset();
    // The reload backup goes too, so a later syncFinishedWithError(true) cannot bring back items
    // from before this session.
    _reloadBackupElems.reset();
    if (_device)
        _device->syncFinished(_property, error);
}

void QVSyncElemList::moveTrashItems()
{
    // The member is emptied before the loop, so anything queued while putToTrash runs waits for
    // the next call and cannot disturb this iteration.
    const std::vector<Elem> items = std::exchange(_itemsForTrash, {});
    for (const auto& elem : items)
        putToTrash(elem, true);
}

// Splits an item in two: a deleted copy keeps the phone's URI, so the phone's entry is removed,
// and the item itself lives on under a new one. An item at "17" leaves a deleted copy at "17" and
// moves to a fresh URI.
void QVSyncElemList::createSyncMLDeleteEntryForElem(const Elem& elem)
{
    if (!elem)
        return;
    const Elem deletion = elem->copy();
    if (deletion) {
        deletion->setProperty(_property);
        deletion->setSourceURI(elem->sourceURI());
        if (auto* engine = dynamic_cast<QVSyncEngineElem*>(deletion.get()))
            engine->clearGroupsOrCalendar();
        deletion->setDeleted();
        putToTrash(deletion, false);
        addObject(deletion);
    }
    // Must come after the copy has taken the old URI. It also runs when copy() yields nothing, so
    // the item leaves its old URI in either case.
    elem->setSourceURI(_device ? _device->newFreeTID() : freeMotorolaURI());
}
