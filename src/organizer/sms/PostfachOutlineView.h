#pragma once

#include "organizer/sms/PostfachNodeEntry.h"

#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMenu;
class QMimeData;

// What the folder tree asks of the object that fills it (the mailbox).
class PostfachOutlineDataSource {
public:
    virtual ~PostfachOutlineDataSource() = default;
    // A drag of a folder out of the tree: its data; null: no drag.
    virtual QMimeData* writeFolderDrag(const PostfachNodeEntry& node) = 0;
    // A drag over a node (null: between rows): the action a drop would take.
    virtual Qt::DropAction validateFolderDrop(const QMimeData& data, const PostfachNodeEntry* node, bool fromThisTree,
                                              Qt::KeyboardModifiers modifiers) = 0;
    virtual bool acceptFolderDrop(const QMimeData& data, const PostfachNodeEntry* node, bool fromThisTree,
                                  Qt::KeyboardModifiers modifiers) = 0;
    // Whether removeFolder() would act on the selected folder; the Delete
    // key sends it.
    virtual bool answersRemoveFolder() const { return false; }
    virtual void removeFolder() { }
    // Draws the unread badge of a folder's row.
    virtual void drawFolderBadge(QPainter& painter, const QRect& rowFrame, const PostfachNodeEntry& node) = 0;
};

// The mailbox's folder tree: roots and folders with their icons and badges.
// Roots cannot be selected; a root without a name is a thin separator row.
// Rows are counted as the visible rows of the tree, top down.
class PostfachOutlineView : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kIndentation = 8;
    static constexpr int kRowHeight = 20;
    static constexpr int kSeparatorHeight = 7;
    // The room a row keeps right of its name for the unread badge.
    static constexpr int kBadgeRoom = 34;

    explicit PostfachOutlineView(QWidget* parent = nullptr);

    void setDataSource(PostfachOutlineDataSource* source) { dataSource_ = source; }
    void awakeFromNib();
    // The trash's menu (shown on a right click on the trash).
    void setBoxContextMenu(QMenu* menu) { boxContextMenue_ = menu; }
    QMenu* boxContextMenu() const { return boxContextMenue_; }

    // The tree again from the roots (collapsed, nothing selected).
    void reloadNodes(const std::vector<PostfachNodeEntry::Node>& roots);
    PostfachNodeEntry* nodeForItem(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemForNode(const PostfachNodeEntry* node) const;

    int rowHeight() const { return kRowHeight; }
    // The width that shows every row whole, collapsed ones too: its
    // indentation, icon, name and, for a folder, the unread badge beside it.
    int widthNeeded() const;
    int numberOfRows() const;
    QTreeWidgetItem* itemAtRow(int row) const;
    int rowForItem(const QTreeWidgetItem* item) const;
    // The selected row, -1 for none.
    int selectedRow() const;
    void selectRow(int row);
    void deselectAll();
    void expandItem(QTreeWidgetItem* item) { QTreeWidget::expandItem(item); }
    // The folder node at a point of the viewport; null for none.
    PostfachNodeEntry* nodeAt(const QPoint& position) const;
    // The right click's steps: the row at the point is selected; the menu is
    // answered only for the trash (shown by the caller).
    QMenu* menuForRowAt(const QPoint& position);

Q_SIGNALS:
    // The selection moved to another folder (a click, the keys, selectRow).
    void folderSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void addItems(QTreeWidgetItem* parent, const PostfachNodeEntry::Node& node);
    Qt::DropAction dropActionFor(const QDropEvent& event) const;

    PostfachOutlineDataSource* dataSource_ = nullptr;
    QPointer<QMenu> boxContextMenue_;
    std::vector<PostfachNodeEntry::Node> nodes_; // every node shown, by item index
};
