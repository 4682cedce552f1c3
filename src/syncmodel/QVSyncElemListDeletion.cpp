// The item list's deletions: items deleted by the user, the hub or a SyncML
// phone, and items back from the trash.
#include "syncmodel/QVSyncElemList.h"

#include "syncmodel/ItemListDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncElemListEngineParts.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include <algorithm>
#include <unordered_set>

using platform::SyncChange;
using namespace syncelemlist;

// ---- Deletion

void QVSyncElemList::addToDeleted(const Elem& elem)
{
    if (!elem)
        return;
    elem->setDeleted();
    putToTrash(elem, false);
}

void QVSyncElemList::takeOutItems(const std::vector<Elem>& elems, bool tellEngine)
{
    // An item the phone holds stays (deleted) until the phone has deleted it
    // too, hidden from a list shown by group; the others go. Both in one pass
    // at the end.
    std::vector<Elem> removed;
    std::unordered_set<const QVSyncElem*> hidden;
    for (const Elem& elem : elems) {
        if (!elem)
            continue;
        const bool newlyDeleted = !elem->isDeleted();
        if (newlyDeleted)
            addToDeleted(elem);
        if (!elem->isOnDevice())
            removed.push_back(elem);
        else if (!_shared)
            hidden.insert(elem.get());
        deleteGroupRelations(elem);
        if (tellEngine && newlyDeleted)
            tellSyncEngineAboutDeletion(elem, false);
    }
    removeObjects(removed);
    if (!hidden.empty())
        std::erase_if(_elems, [&](const Elem& elem) { return hidden.contains(elem.get()); });
}

void QVSyncElemList::deleteItems(const std::vector<Elem>& elems, bool tellEngine)
{
    // Items deleted already wait for the phone: nothing changes for them.
    std::vector<Elem> live;
    live.reserve(elems.size());
    for (const Elem& elem : elems)
        if (elem && !elem->isDeleted())
            live.push_back(elem);
    takeOutItems(live, tellEngine);
}

void QVSyncElemList::deleteItemByUser(const Elem& elem)
{
    deleteItems({elem}, true);
}

void QVSyncElemList::deleteItemsByUser(const std::vector<Elem>& elems)
{
    deleteItems(elems, true);
}

void QVSyncElemList::deleteItemByUUID(const QString& uuid)
{
    deleteItems({elemForUUID(uuid)}, false);
}

bool QVSyncElemList::deleteItemBySyncML(const QString& sourceURI)
{
    // The first visible item with the id, through the index: a merge removes
    // many items without a scan of the list for each.
    refreshIndex();
    const Elem elem = firstOf(_uriIndex, sourceURI, true);
    if (!elem)
        return false;
    tellSyncEngineAboutDeletion(elem, true);
    removeObject(elem);
    return true;
}

void QVSyncElemList::removeAllElements()
{
    takeOutItems(std::vector<Elem>(_allElems), false);
    if (!_shared)
        _elems.clear();
}

void QVSyncElemList::removeAllEventsOrTasks(const QString& entityName)
{
    const bool tasks = entityName == platform::entity::Task;
    std::vector<Elem> kind;
    for (const auto& elem : _allElems) {
        const auto* event = dynamic_cast<const QVVCalendarElem*>(elem.get());
        if (event && event->isToDo() == tasks)
            kind.push_back(elem);
    }
    takeOutItems(kind, false);
}

// ---- Items back from the trash

bool QVSyncElemList::dropQueuedDeletion(const Elem& elem)
{
    auto* engine = engineElem(elem);
    if (!engine)
        return false;
    QStringList ids{engine->elemUUID()};
    if (engine->vxDict())
        ids += engine->vxDict()->objectForKey(VXDictionary::kOtherItems).toMap().keys();
    bool mainDropped = false;
    removeQueuedChangesIf([&](const SyncChange& change, quint64 serial) {
        if (change.type() != SyncChange::Delete || !ids.contains(change.recordIdentifier())
            || _sentSerials.contains(serial))
            return false;
        mainDropped = mainDropped || change.recordIdentifier() == engine->elemUUID();
        return true;
    });
    return mainDropped;
}

bool QVSyncElemList::restoreFromTrash(const Elem& trashed)
{
    auto* item = engineElem(trashed);
    const bool contact = dynamic_cast<QVVCardElem*>(item) != nullptr;
    const bool event = dynamic_cast<QVVCalendarElem*>(item) != nullptr;
    if (!item || (_property == 0 ? !contact : !(engineIsCalendarProperty(_property) && event)))
        return false;
    // A list whose desktop side takes no changes from here would lose the
    // item again with the next read.
    if (usesEngineForChanges() && !wantsSyncChangesFromDevice(_property))
        return false;
    // The item still listed as deleted (the phone has not confirmed the
    // deletion yet) is live again as it was, on the phone where it still is.
    // The trash keeps a copy made from the item's text: the deleted item is
    // the one whose copy has the same lines.
    const QString text = trashed->vxData().toString();
    const auto lines = [](const QString& of) {
        QStringList list = of.split(QLatin1Char('\n'));
        for (QString& line : list)
            line = line.trimmed();
        list.sort();
        return list;
    };
    if (!text.isEmpty()) {
        const QStringList wanted = lines(text);
        for (const Elem& elem : _allElems) {
            if (!elem->isDeleted())
                continue;
            const auto copy = elem->similarCopy();
            if (!copy || lines(copy->vxData().toString()) != wanted)
                continue;
            elem->setUndeleted();
            if (!_shared && !isVisible(elem))
                _elems.push_back(elem);
            if (usesEngineForChanges()) {
                // A deletion the desktop has not heard of yet is taken back;
                // one it has is answered with the item anew.
                if (!dropQueuedDeletion(elem))
                    tellSyncEngineAboutNewElem(elem, false);
                if (makeElemMemberOfDefaultGroup(elem))
                    tellSyncEngineAboutChangedTargetGroup();
            }
            return true;
        }
    }
    // Otherwise it comes back as a new item of the trash's text.
    QVariant data = trashed->vxData();
    if (!data.isValid())
        data = trashed->vxDataForDevice(SyncDeviceLimits::fromProtocol(listProtocol()));
    std::optional<VXDictionary> dict = makeVXDictionaryForVXData(data);
    if (!dict)
        return false;
    dict->removeDeviceSpecifics();
    // One listed with the same identity takes it in; a deleted one would
    // hide it again.
    const Elem restored = addVXDictItem(QString(), *dict, true, QString());
    return restored && !restored->isDeleted();
}

void QVSyncElemList::addElemForDeletion(const Elem& elem)
{
    // Deleted on the phone with the next session, though no longer shown.
    if (!elem || !elem->isOnDevice())
        return;
    if (!_invisibleDeletion.contains(elem->sourceURI()))
        _invisibleDeletion.append(elem->sourceURI());
    // The kind goes with the id, so that a phone with separate event and
    // task lists gets the deletion with the list it belongs to.
    if (const auto* event = dynamic_cast<const QVVCalendarElem*>(elem.get()))
        _invisibleDeletionIsTask.insert(elem->sourceURI(), event->isToDo());
}
