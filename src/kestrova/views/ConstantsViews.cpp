/*
 * Reads selections and parent-child relations from outline and table views, and shows the kit's
 * modal panels. The outline helpers walk the rows as the view shows them and compare depths, so
 * rows under a collapsed item are not found. The panels share one routine that returns the index
 * of the clicked button; titles and button texts come from the string table.
 */
#include "kestrova/views/ConstantsViews.h"

#include "platform/Localization.h"
#include "platform/gui/PlainText.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>

namespace kestrova {

namespace {

QString tableText(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

// Counts the valid parents: a top-level row gives 0, its child 1. The count runs to the model's
// root, not to the view's root index.
int levelOf(QModelIndex index)
{
    int level = 0;
    while ((index = index.parent()).isValid())
        ++level;
    return level;
}

// A modal panel with the given buttons, the first the default; answers the
// index of the button clicked (Escape: the last one).
int runPanel(QMessageBox::Icon icon, const QString& title, const QString& message, const QStringList& buttons,
             QWidget* parent)
{
    QMessageBox box(icon, title, message, QMessageBox::NoButton, parent);
    platform::gui::showPlainText(&box);
    QList<QPushButton*> added;
    for (const QString& text : buttons)
        added << box.addButton(text, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    // The list must hold at least one button. A single one is both the default and the Escape
    // button.
    box.setDefaultButton(added.first());
    box.setEscapeButton(added.last());
    box.exec();
    return int(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

} // namespace

QModelIndex ConstantsViews::parentOfItem(const QModelIndex& item, const QTreeView& outlineView)
{
    const int level = levelOf(item);
    if (level == 0)
        return item;
    // With the shown rows A (level 0), B (1), C (2) and D (1), the walk from D passes C and B and
    // stops at A.
    for (QModelIndex above = outlineView.indexAbove(item); above.isValid(); above = outlineView.indexAbove(above))
        if (levelOf(above) == level - 1)
            return above;
    // Reached when no shown row lies one level higher, as when the view's root index is itself
    // that parent.
    return item.parent();
}

QList<QModelIndex> ConstantsViews::childrenOfItem(const QModelIndex& item, const QTreeView& outlineView)
{
    QList<QModelIndex> children;
    const int level = levelOf(item);
    for (QModelIndex below = outlineView.indexBelow(item); below.isValid() && levelOf(below) > level;
         below = outlineView.indexBelow(below))
        children << below;
    return children;
}

QList<int> ConstantsViews::getSelectedItemIndexesInTableView(const QAbstractItemView& tableView)
{
    QList<int> rows;
    // A selection lists cells, so a row with three selected columns turns up three times and is
    // kept once.
    if (const QItemSelectionModel* selection = tableView.selectionModel())
        for (const QModelIndex& index : selection->selectedIndexes())
            if (!rows.contains(index.row()))
                rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<QModelIndex> ConstantsViews::getSelectedItemsInOutlineView(const QTreeView& outlineView)
{
    QList<QModelIndex> items;
    const QItemSelectionModel* selection = outlineView.selectionModel();
    if (!selection || !selection->hasSelection())
        return items;
    const QModelIndex root = outlineView.rootIndex();
    // Walking the shown rows gives display order, whereas the selection model keeps its own order.
    for (QModelIndex row = outlineView.model() ? outlineView.model()->index(0, 0, root) : QModelIndex(); row.isValid();
         row = outlineView.indexBelow(row))
        if (selection->isRowSelected(row.row(), row.parent()))
            items << row;
    return items;
}

void ConstantsViews::warningFromString(const QString& message, QWidget* parent)
{
    runPanel(QMessageBox::Warning, tableText("warning"), message, {tableText("ok")}, parent);
}

void ConstantsViews::messageFromString(const QString& message, QWidget* parent)
{
    runPanel(QMessageBox::Information, tableText("successful"), message, {tableText("ok")}, parent);
}

bool ConstantsViews::busyWarning(QWidget* parent)
{
    // Index 0 is "repeat"; Escape answers 1, the same as "cancel".
    return runPanel(QMessageBox::Warning, tableText("warning"), tableText("busy"),
                    {tableText("repeat"), tableText("cancel")}, parent)
        == 0;
}

} // namespace kestrova
