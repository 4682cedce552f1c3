/*
 * Shows the node tree as tree items and passes badges, drags and folder removal on to the data
 * source. reloadNodes fills nodes_ and stores each node's index in its item; nodeForItem turns
 * that index back into a node for the delegate, menu and drag code. Row numbers come from walking
 * the visible items, so they shift when a folder is expanded or collapsed. The data source is a
 * plain pointer that the tree does not own, so it must stay alive while set; without one there are
 * no badges and no drags.
 */
#include "organizer/sms/PostfachOutlineView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// The role holds an item's index into nodes_ rather than a pointer, so a lookup can be checked
// against the list's size.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kTrashIdent = 4;

// Changes the standard drawing in two ways: a nameless root becomes a thin line, and folder rows
// get a badge from the callback. The tree is the delegate's parent and deletes it, which is why a
// plain reference to the tree is enough.
class PostfachDelegate : public QStyledItemDelegate {
public:
    PostfachDelegate(PostfachOutlineView& tree,
                     std::function<void(QPainter&, const QRect&, const PostfachNodeEntry&)> badge)
        : QStyledItemDelegate(&tree)
        , tree_(tree)
        , badge_(std::move(badge))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const PostfachNodeEntry* node = tree_.nodeForItem(tree_.itemFromIndex(index));
        if (node && node->isBasisRoot() && node->nodeName().isEmpty()) {
            // The separator row.
            painter->save();
            painter->setPen(QColor(64, 64, 64));
            const int y = option.rect.center().y();
            painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
            painter->restore();
            // Leaving here skips the standard painting, so the separator shows no text, icon or
            // expand state of its own.
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (node && !node->isBasisRoot() && badge_) {
            // The badge comes after the standard painting, whose selection background would
            // otherwise cover it. Save and restore keep the callback's pen, brush and font out of
            // the rows painted next.
            painter->save();
            badge_(*painter, option.rect, *node);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const PostfachNodeEntry* node = tree_.nodeForItem(tree_.itemFromIndex(index));
        // Must stay the same test as in paint, or the line would sit in a row of full height.
        const bool separator = node && node->isBasisRoot() && node->nodeName().isEmpty();
        size.setHeight(separator ? PostfachOutlineView::kSeparatorHeight : PostfachOutlineView::kRowHeight);
        return size;
    }

private:
    PostfachOutlineView& tree_;
    std::function<void(QPainter&, const QRect&, const PostfachNodeEntry&)> badge_;
};

} // namespace

PostfachOutlineView::PostfachOutlineView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(kRowHeight - 2, kRowHeight - 2));
    setFocusPolicy(Qt::StrongFocus);
    // The callback looks up dataSource_ at each paint, so a source set or replaced after
    // construction is used without a new delegate.
    setItemDelegate(
        new PostfachDelegate(*this, [this](QPainter& painter, const QRect& frame, const PostfachNodeEntry& node) {
            if (dataSource_)
                dataSource_->drawFolderBadge(painter, frame, node);
        }));
    connect(this, &QTreeWidget::itemSelectionChanged, this, &PostfachOutlineView::folderSelectionChanged);
}

void PostfachOutlineView::awakeFromNib()
{
    setIndentation(kIndentation);
    setRootIsDecorated(true);
    setStyleSheet(QStringLiteral("QTreeView::item { padding: 0px 2px; }"));
}

void PostfachOutlineView::reloadNodes(const std::vector<PostfachNodeEntry::Node>& roots)
{
    // Keeps folderSelectionChanged from firing while the tree is half built; a caller that depends
    // on the selection must update itself after the reload. The items go before nodes_ is emptied,
    // because they hold indexes into it.
    const QSignalBlocker quiet(this);
    clear();
    nodes_.clear();
    for (const auto& root : roots)
        addItems(nullptr, root);
    clearSelection();
    setCurrentItem(nullptr);
}

void PostfachOutlineView::addItems(QTreeWidgetItem* parent, const PostfachNodeEntry::Node& node)
{
    if (!node)
        return;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    // The index is the list's size before the push, so the two lines belong together. A root with
    // one folder, followed by a second root, gets 0, 1 and 2; null nodes take no index.
    item->setData(0, kNodeRole, int(nodes_.size()));
    nodes_.push_back(node);
    item->setText(0, node->displayName());
    // The picture is read once, while building, although nodeIcon may answer differently after
    // messages arrive.
    const QImage icon = node->nodeIcon();
    if (!icon.isNull())
        item->setIcon(0, QIcon(QPixmap::fromImage(icon)));
    // Roots accept drops but can be neither selected nor dragged; selectRow relies on the missing
    // selectable flag.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (node->isBasisRoot()) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (node->nodeName().isEmpty())
            item->setForeground(0, QColor(64, 64, 64));
    } else {
        flags |= Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        item->setChildIndicatorPolicy(node->subNodes().empty() ? QTreeWidgetItem::DontShowIndicator
                                                               : QTreeWidgetItem::ShowIndicator);
    }
    item->setFlags(flags);
    item->setData(0, Qt::AccessibleTextRole, node->displayName());
    for (const auto& sub : node->subNodes())
        addItems(item, sub);
}

int PostfachOutlineView::widthNeeded() const
{
    // The item's padding (the style sheet's 2 px a side) and the gap between
    // icon and name.
    constexpr int kPadding = 2 * 2 + 4;
    const QFontMetrics metrics(font());
    int widest = 0;
    // The iterator wants a non-const tree, but nothing is changed through it. It also reaches
    // items in collapsed folders, so expanding one later needs no more width.
    for (QTreeWidgetItemIterator it(const_cast<PostfachOutlineView*>(this)); *it; ++it) {
        int depth = rootIsDecorated() ? 1 : 0;
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent())
            ++depth;
        const QTreeWidgetItem& item = **it;
        const PostfachNodeEntry* node = nodeForItem(&item);
        // A folder directly under a decorated root has depth 2. With an indentation of 8, a name
        // 50 wide and an 18 pixel icon, that makes 16 + 50 + 8 + 34 + 18 = 126.
        int width = depth * indentation() + metrics.horizontalAdvance(item.text(0)) + kPadding;
        // Roots draw no badge.
        if (node && !node->isBasisRoot())
            width += kBadgeRoom;
        if (!item.icon(0).isNull())
            width += iconSize().width();
        widest = std::max(widest, width);
    }
    return widest + 2 * frameWidth();
}

PostfachNodeEntry* PostfachOutlineView::nodeForItem(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    bool ok = false;
    const int index = item->data(0, kNodeRole).toInt(&ok);
    // An item without a stored index, or with one outside the list, gives null instead of a wrong
    // node.
    return ok && index >= 0 && index < int(nodes_.size()) ? nodes_[size_t(index)].get() : nullptr;
}

QTreeWidgetItem* PostfachOutlineView::itemForNode(const PostfachNodeEntry* node) const
{
    // Collapsed folders' items too.
    for (QTreeWidgetItemIterator it(const_cast<PostfachOutlineView*>(this)); *it; ++it)
        if (nodeForItem(*it) == node)
            return *it;
    return nullptr;
}

int PostfachOutlineView::numberOfRows() const
{
    int rows = 0;
    // itemBelow enters expanded items and passes over collapsed ones: a lone root with three
    // childless folders counts 4 rows open and 1 closed.
    for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item))
        ++rows;
    return rows;
}

QTreeWidgetItem* PostfachOutlineView::itemAtRow(int row) const
{
    if (row < 0)
        return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    for (int at = 0; item && at < row; ++at)
        item = itemBelow(item);
    return item;
}

int PostfachOutlineView::rowForItem(const QTreeWidgetItem* wanted) const
{
    int row = 0;
    for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item), ++row)
        if (item == wanted)
            return row;
    // Also the answer for an item inside a collapsed parent, so selectedRow can be -1 although an
    // item is selected.
    return -1;
}

int PostfachOutlineView::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : rowForItem(selected.first());
}

void PostfachOutlineView::selectRow(int row)
{
    QTreeWidgetItem* item = itemAtRow(row);
    // A root or a row out of range leaves the present selection as it is.
    if (!item || !(item->flags() & Qt::ItemIsSelectable))
        return;
    // Clearing an existing selection sends its own change signal, so a listener can briefly find
    // nothing selected before the new row is set.
    clearSelection();
    setCurrentItem(item);
    item->setSelected(true);
}

void PostfachOutlineView::deselectAll()
{
    clearSelection();
}

PostfachNodeEntry* PostfachOutlineView::nodeAt(const QPoint& position) const
{
    return nodeForItem(itemAt(position));
}

QMenu* PostfachOutlineView::menuForRowAt(const QPoint& position)
{
    QTreeWidgetItem* item = itemAt(position);
    if (!item)
        return nullptr;
    // On a root this does nothing and the earlier selection stays. The menu is therefore decided
    // by the clicked item, not by the selected one.
    selectRow(rowForItem(item));
    const PostfachNodeEntry* node = nodeForItem(item);
    return node && !node->isBasisRoot() && node->nodeIdent() == kTrashIdent ? boxContextMenue_.data() : nullptr;
}

void PostfachOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuForRowAt(event->pos()))
        menu->popup(event->globalPos());
    event->accept();
}

void PostfachOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (dataSource_ && dataSource_->answersRemoveFolder() && selectedRow() >= 0)
            dataSource_->removeFolder();
        // Both keys end here even when no folder was removed, so the base class never sees them.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void PostfachOutlineView::startDrag(Qt::DropActions supportedActions)
{
    (void)supportedActions;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    const PostfachNodeEntry* node = selected.isEmpty() ? nullptr : nodeForItem(selected.first());
    if (!node || !dataSource_)
        return;
    QMimeData* data = dataSource_->writeFolderDrag(*node);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

Qt::DropAction PostfachOutlineView::dropActionFor(const QDropEvent& event) const
{
    if (!dataSource_ || !event.mimeData())
        return Qt::IgnoreAction;
    // Null when the pointer is over no item; the data source decides what that means. The source
    // comparison tells it whether the drag began in this tree.
    const PostfachNodeEntry* node = nodeAt(event.position().toPoint());
    return dataSource_->validateFolderDrop(*event.mimeData(), node, event.source() == this, event.modifiers());
}

void PostfachOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted on entry; each move over a row decides.
    if (dataSource_ && event->mimeData())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PostfachOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = dropActionFor(*event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The data source's action may differ from the one the drag proposed, so it is set explicitly
    // before accepting.
    event->setDropAction(action);
    event->accept();
}

void PostfachOutlineView::dropEvent(QDropEvent* event)
{
    // Checked again because the pointer or the modifier keys may have changed since the last move.
    // acceptFolderDrop is called only if this allows an action, and it can still refuse.
    const Qt::DropAction action = dropActionFor(*event);
    const PostfachNodeEntry* node = nodeAt(event->position().toPoint());
    if (action == Qt::IgnoreAction || !dataSource_
        || !dataSource_->acceptFolderDrop(*event->mimeData(), node, event->source() == this, event->modifiers())) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}
