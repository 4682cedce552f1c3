/*
 * Passes each call of the device object's storage interface on to the one item list held by
 * reference, which must outlive the adapter.
 */
#include "phone/OrganizerStorageAdapter.h"

#include "syncmodel/QVSyncElemList.h"

void OrganizerStorageAdapter::prepareSynchronization()
{
    _list.prepareSynchronization();
}

bool OrganizerStorageAdapter::evaluateSyncEnvironment(bool changedByUser)
{
    return _list.evaluateSyncEnvironment(changedByUser);
}

void OrganizerStorageAdapter::clearChangesForSyncEngine()
{
    _list.clearChangesForSyncEngine();
}

bool OrganizerStorageAdapter::isSyncEngineList() const
{
    return _list.isSyncEngineList();
}

void OrganizerStorageAdapter::resyncGroups()
{
    _list.resyncGroups();
}

bool OrganizerStorageAdapter::replaceItem(TrashedItem& item)
{
    // An item with no trash copy gives false here, before the list is asked.
    return item.syncElem() && _list.restoreFromTrash(item.syncElem());
}

void OrganizerStorageAdapter::recalcUsableItems()
{
    _list.recalcUsableItems();
}

void OrganizerStorageAdapter::useLastState()
{
    _list.useLastState();
}

void OrganizerStorageAdapter::syncFinishedWithError(int error)
{
    // The list learns only whether the read failed: codes 5 and -1 both arrive as true.
    _list.syncFinishedWithError(error != 0);
}
