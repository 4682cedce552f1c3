#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAbstractScrollArea;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class ToolView;

// The commands of the windows' File and Edit menus that the pane on show
// serves (a new message, import, export, undo, redo, copy, paste, delete
// and select all): one list of
// titles and standard keys for the menus and the panes' context menus. A
// pane answers them through ToolView's validatePaneCommand and
// performPaneCommand; undo and redo go to its undoStack.
namespace panecommands {

enum class Command { NewSMS, Import, Export, Undo, Redo, Copy, Paste, Delete, SelectAll };

inline const QList<Command> kFileCommands = {Command::NewSMS, Command::Import, Command::Export};
inline const QList<Command> kEditCommands = {Command::Undo,  Command::Redo,   Command::Copy,
                                             Command::Paste, Command::Delete, Command::SelectAll};

QString title(Command command);
// Undo and redo named with the step they take ("Undo Import"), as the
// pane's undo steps name it; the other commands' titles.
QString title(Command command, const ToolView& pane);
// Whether pane serves command now, and running it.
bool validate(const ToolView& pane, Command command);
void perform(ToolView& pane, Command command);
// The platform's standard key; none for import and export.
QKeySequence shortcut(Command command);
// "newSMSAction", "importAction", "exportAction", "copyAction", ...
QString objectName(Command command);

// An item for the command that only shows its key (the pane owns the key).
QAction* makeMenuAction(Command command, QObject* parent);

using ActivePane = std::function<ToolView*()>;

// Adds the commands' items to menu. Each item runs its command on the pane
// activePane answers (none: the items are disabled); the pane's validation
// sets the items' enabled state (and undo's and redo's titles) when the
// menu is about to show, and an item is validated again when triggered.
void addCommands(QMenu& menu, const QList<Command>& commands, const ActivePane& activePane);
// The File menu ("fileMenu") with new message, import and export and the Edit menu
// ("editMenu") with copy, paste, delete and select all, added to bar.
void addMenus(QMenuBar& bar, const ActivePane& activePane);

// A pane's own context menu with the commands (a separator between the File
// and the Edit ones), validated now; the caller owns it.
QMenu* makeContextMenu(ToolView& pane, const QList<Command>& commands);
// The table's context menu: what makeMenu makes, shown where it was asked
// for and deleted when closed.
void installContextMenu(QAbstractScrollArea& table, const std::function<QMenu*()>& makeMenu);
// The commands' standard keys on the pane and its children: a key runs its
// command when the pane validates it, else beeps. The focused line edits
// keep their own editing keys; undo and redo keep the tables' own keys.
void installKeys(ToolView& pane, const QList<Command>& commands);

} // namespace panecommands
