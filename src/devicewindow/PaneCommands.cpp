/*
 * Turns pane commands into titles, keys, menu items and calls on a pane. Undo and redo are
 * answered from the pane's undo stack; the other commands go to the pane itself. Items made by
 * addCommands ask activePane for the pane each time, while context menus and keys are tied to one
 * pane. Menu items are validated before they are shown and again when triggered, because the
 * pane's state can change in between.
 */
#include "devicewindow/PaneCommands.h"

#include "devicewindow/ToolView.h"

#include "platform/gui/Animation.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QItemSelectionModel>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace panecommands {

QString title(Command command)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // command without a title.
    switch (command) {
    case Command::NewSMS:
        return QObject::tr("&New Message");
    case Command::Import:
        return QObject::tr("&Import...");
    case Command::Export:
        return QObject::tr("&Export...");
    case Command::Undo:
        return QObject::tr("&Undo");
    case Command::Redo:
        return QObject::tr("&Redo");
    case Command::Copy:
        return QObject::tr("&Copy");
    case Command::Paste:
        return QObject::tr("&Paste");
    case Command::Delete:
        return QObject::tr("&Delete");
    case Command::SelectAll:
        return QObject::tr("Select &All");
    }
    return {};
}

QKeySequence shortcut(Command command)
{
    switch (command) {
    case Command::NewSMS:
        return QKeySequence(QKeySequence::New);
    case Command::Undo:
        return QKeySequence(QKeySequence::Undo);
    case Command::Redo:
        return QKeySequence(QKeySequence::Redo);
    case Command::Copy:
        return QKeySequence(QKeySequence::Copy);
    case Command::Paste:
        return QKeySequence(QKeySequence::Paste);
    case Command::Delete:
        return QKeySequence(QKeySequence::Delete);
    case Command::SelectAll:
        return QKeySequence(QKeySequence::SelectAll);
    // These two end in the empty sequence below, which installKeys takes as a sign to install no
    // key.
    case Command::Import:
    case Command::Export:
        break;
    }
    return {};
}

QString objectName(Command command)
{
    switch (command) {
    case Command::NewSMS:
        return QStringLiteral("newSMSAction");
    case Command::Import:
        return QStringLiteral("importAction");
    case Command::Export:
        return QStringLiteral("exportAction");
    case Command::Undo:
        return QStringLiteral("undoAction");
    case Command::Redo:
        return QStringLiteral("redoAction");
    case Command::Copy:
        return QStringLiteral("copyAction");
    case Command::Paste:
        return QStringLiteral("pasteAction");
    case Command::Delete:
        return QStringLiteral("deleteAction");
    case Command::SelectAll:
        return QStringLiteral("selectAllAction");
    }
    return {};
}

QString title(Command command, const ToolView& pane)
{
    const QUndoStack* steps = pane.undoStack();
    // The step's text is used only while that step can be taken. An undo text of "Import" gives
    // "&Undo Import"; with an empty text or no stack the plain "&Undo" remains.
    const QString step = !steps                    ? QString()
        : command == Command::Undo && steps->canUndo() ? steps->undoText()
        : command == Command::Redo && steps->canRedo() ? steps->redoText()
                                                       : QString();
    return step.isEmpty() ? title(command) : QStringLiteral("%1 %2").arg(title(command), step);
}

bool validate(const ToolView& pane, Command command)
{
    // A pane without an undo stack never validates undo or redo.
    const QUndoStack* steps = pane.undoStack();
    switch (command) {
    case Command::Undo:
        return steps && steps->canUndo();
    case Command::Redo:
        return steps && steps->canRedo();
    default:
        return pane.validatePaneCommand(command);
    }
}

void perform(ToolView& pane, Command command)
{
    QUndoStack* steps = pane.undoStack();
    // Undo and redo do nothing without a stack; the last test keeps them from reaching
    // performPaneCommand.
    if (command == Command::Undo && steps)
        steps->undo();
    else if (command == Command::Redo && steps)
        steps->redo();
    else if (command != Command::Undo && command != Command::Redo)
        pane.performPaneCommand(command);
}

QAction* makeMenuAction(Command command, QObject* parent)
{
    auto* action = new QAction(title(command), parent);
    action->setObjectName(objectName(command));
    action->setShortcut(shortcut(command));
    // The key belongs to the pane: the item only names it.
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

void addCommands(QMenu& menu, const QList<Command>& commands, const ActivePane& activePane)
{
    QList<QAction*> items;
    // For Undo, Redo, Copy the flag becomes true, true, false, and the one separator lands before
    // Copy.
    bool afterUndo = false;
    for (const Command command : commands) {
        // Undo and redo are a group of their own.
        const bool undoing = command == Command::Undo || command == Command::Redo;
        if (afterUndo && !undoing)
            menu.addSeparator();
        afterUndo = undoing;
        QAction* action = makeMenuAction(command, &menu);
        menu.addAction(action);
        items << action;
        // The lambda outlives this call, so it holds its own copies of activePane and command. The
        // pane is asked for at the moment of the trigger and may be null.
        QObject::connect(action, &QAction::triggered, &menu, [activePane, command] {
            ToolView* pane = activePane();
            if (pane && validate(*pane, command))
                perform(*pane, command);
        });
    }
    // An item and its command share the same index in the two lists. Separators go into the menu
    // but not into items, so they do not upset the pairing.
    auto validateItems = [activePane, items, commands] {
        ToolView* pane = activePane();
        for (qsizetype index = 0; index < items.size(); ++index) {
            items[index]->setEnabled(pane && validate(*pane, commands[index]));
            items[index]->setText(pane ? title(commands[index], *pane) : title(commands[index]));
        }
    };
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, validateItems);
    // Run once now, so the items are right even before the menu is first shown.
    validateItems();
}

void addMenus(QMenuBar& bar, const ActivePane& activePane)
{
    QMenu* file = bar.addMenu(QObject::tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    addCommands(*file, kFileCommands, activePane);
    QMenu* edit = bar.addMenu(QObject::tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    addCommands(*edit, kEditCommands, activePane);
}

QMenu* makeContextMenu(ToolView& pane, const QList<Command>& commands)
{
    // The pane is the menu's parent and deletes it at the latest when the pane itself goes.
    auto* menu = new QMenu(&pane);
    menu->setObjectName(QStringLiteral("paneContextMenu"));
    bool edit = false;
    for (const Command command : commands) {
        // The flag stays set after the first Edit command, so there is at most one separator, and
        // none when nothing stands before that command.
        if (!edit && kEditCommands.contains(command)) {
            edit = true;
            if (!menu->isEmpty())
                menu->addSeparator();
        }
        QAction* action = makeMenuAction(command, menu);
        action->setText(title(command, pane));
        action->setEnabled(validate(pane, command));
        // The pane is also the connection's context object: the connection ends with the pane, so
        // the captured reference is not used after that.
        QObject::connect(action, &QAction::triggered, &pane, [&pane, command] {
            if (validate(pane, command))
                perform(pane, command);
        });
        menu->addAction(action);
    }
    return menu;
}

namespace {

// A right-click on a row outside the selection selects that row first, as
// lists do, so the menu acts on what was clicked.
void selectRowUnder(QAbstractScrollArea& table, const QPoint& at)
{
    // Null for a scroll area that is not an item view; the selection is then left alone.
    auto* view = qobject_cast<QAbstractItemView*>(&table);
    if (!view || !view->selectionModel())
        return;
    const QModelIndex index = view->indexAt(at);
    // A click inside the selection keeps it whole, so the menu can act on several rows.
    if (!index.isValid() || view->selectionModel()->isRowSelected(index.row(), index.parent()))
        return;
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace

void installContextMenu(QAbstractScrollArea& table, const std::function<QMenu*()>& makeMenu)
{
    table.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&table, &QWidget::customContextMenuRequested, &table, [&table, makeMenu](const QPoint& at) {
        // The row is selected before makeMenu runs, so a menu validated while it is made sees the
        // new selection.
        selectRowUnder(table, at);
        QMenu* menu = makeMenu();
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A scroll area reports the position in its viewport's coordinates, so it is mapped from
        // there and not from the table.
        menu->popup(table.viewport()->mapToGlobal(at));
    });
}

void installKeys(ToolView& pane, const QList<Command>& commands)
{
    for (const Command command : commands) {
        // With undo and redo left out here, the lambda below can ask the pane directly without
        // going through validate and perform.
        if (shortcut(command).isEmpty() || command == Command::Undo || command == Command::Redo)
            continue;
        auto* action = new QAction(&pane);
        // The suffix keeps the names apart: "copyAction" is the menu's item and "copyActionKey"
        // the pane's key.
        action->setObjectName(objectName(command) + QStringLiteral("Key"));
        action->setShortcut(shortcut(command));
        // The key works while the pane or one of its children has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, &pane, [&pane, command] {
            if (pane.validatePaneCommand(command))
                pane.performPaneCommand(command);
            else
                platform::gui::beep();
        });
        pane.addAction(action);
    }
}

} // namespace panecommands
