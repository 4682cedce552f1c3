// The organizer panes' selection: the items of the selected rows, by item
// and by record id, kept and restored around a reload.
#include "organizer/tables/OrganizerTableView.h"

#include "syncmodel/QVSyncElemList.h"

#include <QSignalBlocker>
#include <algorithm>

// Translates between rows and items through one list of what is shown: the matches while a search
// is on, else the whole list. Row lookups and selections go through it, so a row number is a
// position on the screen and holds only until that list changes. Selections are therefore saved as
// items or URIs and turned back into rows after a reload. searchContentChanged switches between
// the two lists. The result is a reference, not to be kept across a change of the search or the
// list.
const std::vector<OrganizerTableView::Elem>& OrganizerTableView::shownElems() const
{
    static const std::vector<Elem> none;
    if (searchView_)
        return *searchView_;
    return syncElemsList() ? syncElemsList()->elemsList() : none;
}

int OrganizerTableView::refreshShownElems()
{
    // Matches are drawn from the whole list, not from the previous matches, so items that have
    // come to match appear; without a list the matches become empty.
    if (searchView_) {
        std::vector<Elem> matching;
        if (QVSyncElemList* list = syncElemsList())
            for (const Elem& elem : list->elemsList())
                if (elem && elem->satisfiesSearchString(searchText_))
                    matching.push_back(elem);
        searchView_ = std::move(matching);
    }
    return shownCount();
}

OrganizerTableView::Elem OrganizerTableView::elemAtRow(int row) const
{
    const std::vector<Elem>& shown = shownElems();
    // With three items shown, rows 0 to 2 give an item, while 3 and the -1 of theSelectedItem give
    // null.
    return row >= 0 && row < int(shown.size()) ? shown[std::size_t(row)] : nullptr;
}

// An item hidden by the search has no row and answers -1, although it is still in the list.
int OrganizerTableView::rowOfElem(const Elem& elem) const
{
    if (!elem)
        return -1;
    const std::vector<Elem>& shown = shownElems();
    const auto at = std::find(shown.begin(), shown.end(), elem);
    return at == shown.end() ? -1 : int(at - shown.begin());
}

int OrganizerTableView::rowOfURI(const QString& uri) const
{
    const std::vector<Elem>& shown = shownElems();
    const auto at = std::find_if(shown.begin(), shown.end(),
                                 [&](const Elem& elem) { return elem && elem->sourceURI() == uri; });
    return at == shown.end() ? -1 : int(at - shown.begin());
}

void OrganizerTableView::removeSearchData()
{
    if (!searchField_)
        return;
    // Keeps the field's change signal from running a connected slot while the search text and
    // matches are still the old ones. The table is not reloaded here.
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
    searchText_.clear();
    searchView_.reset();
}

void OrganizerTableView::searchContentChanged()
{
    if (!searchField_ || !syncElemsList())
        return;
    const bool wasActive = searchView_.has_value();
    searchText_ = searchField_->text();
    if (searchText_.isEmpty()) {
        searchView_.reset();
        // The field was empty before too, so the shown rows are unchanged and the reload is
        // spared.
        if (!wasActive)
            return;
    } else {
        // Turns the search on first, because refreshShownElems filters only when searchView_ holds
        // a value.
        searchView_.emplace();
        refreshShownElems();
    }
    reloadData();
}

QString OrganizerTableView::singleSelectedItemURI() const
{
    const Elem elem = elemAtRow(theSelectedItem());
    return elem ? elem->sourceURI() : QString();
}

void OrganizerTableView::selectFromURI(const QString& uri)
{
    if (!syncElemsList() || !itemsView_)
        return;
    const int row = rowOfURI(uri);
    if (row >= 0)
        itemsView_->selectRowIndexes({row}, false);
}

// Answers a row only for a selection of exactly one; two selected rows give -1, just as none do.
int OrganizerTableView::theSelectedItem() const
{
    if (!itemsView_)
        return -1;
    const QList<int> rows = itemsView_->selectedRowIndexes();
    return rows.size() == 1 ? rows.first() : -1;
}

bool OrganizerTableView::hasSelection() const
{
    return itemsView_ && itemsView_->numberOfSelectedRows() > 0;
}

QStringList OrganizerTableView::getSelectionURIsArray() const
{
    QStringList uris;
    // The items can be used unchecked, as getSelectionElemsArray leaves out rows without one.
    for (const Elem& elem : getSelectionElemsArray())
        uris.append(elem->sourceURI());
    return uris;
}

void OrganizerTableView::setSelectionURIsArray(const QStringList& uris)
{
    std::vector<Elem> elems;
    if (syncElemsList())
        for (const QString& uri : uris)
            elems.push_back(syncElemsList()->objectForURI(uri));
    // Rows follow the order of uris: for A, B, C with A not shown, the card gets B's row.
    if (const QList<int> rows = selectRowsOf(elems); !rows.isEmpty())
        showContact(rows.first());
}

void OrganizerTableView::selectItem(const Elem& elem)
{
    if (!syncElemsList() || !itemsView_ || !elem)
        return;
    const int row = rowOfElem(elem);
    if (row >= 0)
        itemsView_->selectRowIndexes({row}, true);
}

std::vector<OrganizerTableView::Elem> OrganizerTableView::getSelectionElemsArray() const
{
    std::vector<Elem> elems;
    if (!itemsView_)
        return elems;
    const QList<int> rows = itemsView_->selectedRowIndexes();
    // Walks the rows backwards: if the table answers 1, 4, 7, the items come in the order 7, 4, 1.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if (const Elem elem = elemAtRow(*row))
            elems.push_back(elem);
    }
    return elems;
}

void OrganizerTableView::setSelectionElemsArray(const std::vector<Elem>& elems)
{
    selectRowsOf(elems);
}

QList<int> OrganizerTableView::selectRowsOf(const std::vector<Elem>& elems)
{
    if (!itemsView_)
        return {};
    // The old selection goes even when nothing replaces it, so an empty elems simply clears the
    // table.
    itemsView_->deselectAllRows();
    if (!syncElemsList())
        return {};
    QList<int> rows;
    for (const Elem& elem : elems) {
        const int row = elem ? rowOfElem(elem) : -1;
        if (row >= 0)
            rows.append(row);
    }
    if (!rows.isEmpty())
        itemsView_->selectRowIndexes(rows, true);
    return rows;
}

void OrganizerTableView::backupSelection()
{
    backupSelection_ = getSelectionElemsArray();
    // Tells a saved empty selection, which restoreSelection applies by clearing the table, from
    // none saved, which leaves the selection alone.
    hasBackupSelection_ = true;
}

void OrganizerTableView::restoreSelection()
{
    if (hasBackupSelection_)
        setSelectionElemsArray(backupSelection_);
}
