// Deleting a pane's items and the undo states that bring them back.

#include "organizer/tables/OrganizerTableView.h"

#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncElemList.h"

#include <algorithm>

namespace {

// Deletes rows of a pane's list and pairs each delete with a state that can bring the items back.
// The order matters: the refusal checks come first, then a snapshot registered with the item
// table, then the deletion, a reload and the trickle to the sync engine. The snapshot comes back
// through setStateFromDictionary, which applies it to the list, tells the engine which items went
// or returned, and selects the saved items. Edits of single values take a parallel path that
// registers the old value instead of a whole list.
const QString kUndoDeleteKey = QStringLiteral("undoDelete");

} // namespace

// Without a list or a device the answer is false, so nothing is refused on this ground.
bool OrganizerTableView::deleteRefusedBySyncDirection() const
{
    MFDevice* device = getMFDevice();
    return syncElemsList() && syncElemsList()->isSyncEngineList() && device
        && !device->wantsSyncChangesFromEngine(property_);
}

void OrganizerTableView::deleteKeyPressed(QVElemTableView& table)
{
    (void)table;
    if (isHistoryDevice() || !itemsView_) {
        platform::gui::beep();
        return;
    }
    // A delete that deletes nothing leaves no undo step.
    if (hasSelection() && !deleteRefusedBySyncDirection())
        itemsView_->registerUndoState(getCurrentState(), platform::localizedString(kUndoDeleteKey));
    // Tests the sync direction again and beeps, so a refused delete is heard although it
    // registered no undo state above.
    performDelete();
    if (syncElemsList())
        syncElemsList()->trickleIfNeeded();
}

// Registers no undo state; a caller that wants the delete undoable does so first, while the items
// are still live.
void OrganizerTableView::performDelete()
{
    if (isHistoryDevice() || deleteRefusedBySyncDirection()) {
        platform::gui::beep();
        return;
    }
    if (itemsView_)
        performDeleteFromIndexSet(itemsView_->selectedRowIndexes());
}

void OrganizerTableView::performDeleteFromIndexSet(const QList<int>& rows)
{
    if (!syncElemsList())
        return;
    // Kept as items because row numbers shift with the delete; items without a row after the
    // reload are skipped when it is selected again.
    const std::vector<Elem> selection = getSelectionElemsArray();
    // Highest row first, so the rows still to come keep their items.
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    // unique drops only equal neighbours, so it relies on the sort: 2, 5, 2 becomes 5, 2, 2 and
    // then 5, 2.
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    std::vector<Elem> chosen;
    for (int row : ordered) {
        if (const Elem elem = elemAtRow(row))
            chosen.push_back(elem);
    }
    syncElemsList()->deleteItemsByUser(chosen);
    reloadData();
    setSelectionElemsArray(selection);
}

void OrganizerTableView::deleteItemsFromIndexSet(const QList<int>& rows)
{
    // The rows a drag took to the trash; the drag's rows go either way.
    if (isHistoryDevice() || deleteRefusedBySyncDirection()) {
        platform::gui::beep();
    } else if (itemsView_ && syncElemsList()) {
        // The state is made from the given rows, not from the selection, so an undo brings back
        // and selects just what was dragged.
        itemsView_->registerUndoState(getCurrentStateWithIndexSet(rows), platform::localizedString(kUndoDeleteKey));
        performDeleteFromIndexSet(rows);
        syncElemsList()->trickleIfNeeded();
    }
    indexSetForDrag_.clear();
}

void OrganizerTableView::withUndoSetElemData(const QVariant& elem, const QVariant& data, int property)
{
    // Read before setElemData overwrites it, since this old value is what the undo puts back.
    const QVariant current = getCurrentElemData(elem, data, property);
    if (itemsView_)
        itemsView_->registerUndoElemData(elem, current, property);
    setElemData(elem, data, property);
    updateContent();
    if (syncElemsList())
        syncElemsList()->trickleIfNeeded();
}

QVElemTableState OrganizerTableView::getCurrentStateWithDeleteArray(const std::vector<Elem>& selection) const
{
    QVElemTableState state;
    if (syncElemsList()) {
        state.list = syncElemsList()->getCurrentState();
        state.hasList = true;
        state.listObject = syncElemsList();
    }
    state.selection = selection;
    // Only items live now are flagged, so an undo does not revive one that was already deleted
    // when the state was taken.
    for (const Elem& elem : selection) {
        if (elem && !elem->isDeleted())
            state.deleteFlags.push_back(elem);
    }
    return state;
}

QVElemTableState OrganizerTableView::getCurrentStateWithIndexSet(const QList<int>& rows) const
{
    QList<int> ordered = rows;
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    std::vector<Elem> selection;
    for (int row : ordered) {
        if (const Elem elem = elemAtRow(row))
            selection.push_back(elem);
    }
    return getCurrentStateWithDeleteArray(selection);
}

QVElemTableState OrganizerTableView::getCurrentState()
{
    return getCurrentStateWithDeleteArray(getSelectionElemsArray());
}

void OrganizerTableView::setStateFromDictionary(const QVElemTableState& state)
{
    // A snapshot of a list the archive has replaced since is not applied to
    // the new one.
    QVSyncElemList* list = syncElemsList();
    if (list && state.hasList && state.listObject == list) {
        // Items live before the snapshot is applied and deleted or gone after
        // it (a redone delete, an undone paste) are deleted on the desktop too.
        std::vector<Elem> live;
        for (int index = 0; index < list->count(); ++index) {
            const Elem elem = list->objectAtIndex(index);
            if (elem && !elem->isDeleted())
                live.push_back(elem);
        }
        list->setStateFromDictionary(state.list);
        for (const Elem& elem : live) {
            // For an undone paste, say A and B are live and the snapshot holds only A: B then has
            // no index, and the engine is told of its deletion.
            if (elem->isDeleted() || list->indexOfObject(elem) < 0)
                list->tellSyncEngineAboutDeletion(elem, false);
        }
        reloadData();
        // Filters the restored list again while a search is on; with no search it returns early,
        // so the reload above is still needed.
        searchContentChanged();
        for (const Elem& elem : state.deleteFlags) {
            // An item the snapshot has already made live is passed over and not reported to the
            // engine as new.
            if (elem && elem->isDeleted()) {
                elem->setUndeleted();
                syncElemsList()->tellSyncEngineAboutNewElem(elem, false);
            }
        }
    }
    // Runs even when the snapshot was not applied; items that have no row in the present list are
    // then left unselected.
    setSelectionFromStateDictionary(state);
}

void OrganizerTableView::setSelectionFromStateDictionary(const QVElemTableState& state)
{
    setSelectionElemsArray(state.selection);
}

QVariant OrganizerTableView::getCurrentElemData(const QVariant& elem, const QVariant& data, int property)
{
    return syncElemsList() ? QVariant(syncElemsList()->getCurrentElemData(elem, data, property)) : QVariant();
}

void OrganizerTableView::setElemData(const QVariant& elem, const QVariant& data, int property)
{
    if (syncElemsList())
        syncElemsList()->setElemData(elem, data, property);
}
