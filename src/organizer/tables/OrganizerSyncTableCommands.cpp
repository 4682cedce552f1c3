// The File and Edit commands of the contacts and events panes and the item
// table's context menu that offers them.
#include "organizer/tables/OrganizerSyncTableView.h"

#include "organizer/tables/QVElemTableView.h"
#include "syncmodel/QVSyncElemList.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

using panecommands::Command;

// One shared format is enough; a table that names no types refuses everything.
bool OrganizerSyncTableView::canPaste(const QMimeData& data) const
{
    const QVElemTableView* table = itemsView();
    if (!table)
        return false;
    const QStringList types = table->pbTypes();
    return std::any_of(types.begin(), types.end(), [&data](const QString& type) { return data.hasFormat(type); });
}

// The table answers for copy, delete and select all, which depend on its own state; the pane adds
// the conditions that depend on the phone, the list and the clipboard.
bool OrganizerSyncTableView::validatePaneCommand(Command command) const
{
    const QVElemTableView* table = itemsView();
    QVSyncElemList* list = syncElemsList();
    if (!table)
        return false;
    // Import, paste and delete change the list, so they need a list and a phone that is not a
    // history one. Export, copy and select all do without this condition.
    const bool live = !isHistoryDevice() && list;
    switch (command) {
    case Command::NewSMS:
    case Command::Undo: // the table's undo steps serve undo and redo
    case Command::Redo:
        return false;
    case Command::Import:
        return live;
    case Command::Export:
        return shownCount() > 0;
    case Command::Copy:
        return table->validateMenuItem(QVElemTableView::EditCommand::Copy);
    case Command::Paste: {
        // mimeData can be null, so data is tested before canPaste gets a reference to it.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return live && table->isEditable() && data && canPaste(*data);
    }
    case Command::Delete:
        return live && table->validateMenuItem(QVElemTableView::EditCommand::Delete);
    case Command::SelectAll:
        return table->validateMenuItem(QVElemTableView::EditCommand::SelectAll);
    }
    return false;
}

// Checks only that there is a table, so a caller has to ask validatePaneCommand first. The three
// commands which that method always refuses do nothing here.
void OrganizerSyncTableView::performPaneCommand(Command command)
{
    QVElemTableView* table = itemsView();
    if (!table)
        return;
    switch (command) {
    case Command::NewSMS:
    case Command::Undo:
    case Command::Redo:
        break;
    case Command::Import:
        importItems();
        break;
    case Command::Export:
        exportItems();
        break;
    case Command::Copy:
        table->copy();
        break;
    case Command::Paste:
        // installPaneShortcuts sets paste_; when it was given an empty function the table's own
        // paste runs.
        if (paste_)
            paste_();
        else
            table->paste();
        break;
    case Command::Delete:
        table->deleteItems();
        break;
    case Command::SelectAll:
        table->selectAll();
        break;
    }
}

QMenu* OrganizerSyncTableView::makeContextMenu()
{
    // installPaneShortcuts installs the keys from the same list, so a change to it reaches both
    // the menu and the keys.
    return panecommands::makeContextMenu(*this, kPaneCommands);
}
