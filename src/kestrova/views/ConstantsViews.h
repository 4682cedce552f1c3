#pragma once

#include <QList>
#include <QModelIndex>

class QAbstractItemView;
class QString;
class QTreeView;
class QWidget;

namespace kestrova {

// The helpers of the kit's windows that go with Constants: outline and
// table selections and the kit's modal panels. They live beside the views so
// that the SMS codec needs no widgets. Class methods only.
class ConstantsViews {
public:
    ConstantsViews() = delete;

    // Outline views, read by the rows they show: an item's level is its
    // depth below the root. The parent is the item itself at level 0, else
    // the nearest row above it one level higher.
    static QModelIndex parentOfItem(const QModelIndex& item, const QTreeView& outlineView);
    // The shown rows right below the item that lie deeper than it (what an
    // expanded item shows under it, grandchildren included); empty when none.
    static QList<QModelIndex> childrenOfItem(const QModelIndex& item, const QTreeView& outlineView);
    // The selected rows, ascending; empty without a selection.
    static QList<int> getSelectedItemIndexesInTableView(const QAbstractItemView& tableView);
    // The items (first column) of the selected rows in the order shown;
    // empty without a selection.
    static QList<QModelIndex> getSelectedItemsInOutlineView(const QTreeView& outlineView);

    // Modal panels with the string table's "warning" / "successful" title
    // and an "ok" button.
    static void warningFromString(const QString& message, QWidget* parent = nullptr);
    static void messageFromString(const QString& message, QWidget* parent = nullptr);
    // "The phone is busy" with "repeat" (default) and "cancel": true when
    // the user asked to repeat.
    static bool busyWarning(QWidget* parent = nullptr);
};

} // namespace kestrova
