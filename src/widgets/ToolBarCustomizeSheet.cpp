/*
 * Edits a copy of a toolbar layout through two lists. Buttons, the Delete key and drops work
 * alike: each copies layout_, tries one edit on the copy and, if that succeeds, hands it to
 * change(). change() stores the copy, has refresh() rebuild the rows and emits layoutChanged. The
 * rows only mirror layout_, so a drag carries text naming a row or an identifier, and the drop
 * edits the layout rather than the widgets.
 */
#include "widgets/ToolBarCustomizeSheet.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>

namespace {

// Each item row holds its identifier and, ready made, the bytes its drag carries, such as
// "move:2".
constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kDragRole = Qt::UserRole + 1;

QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

// The key serves as both the title's lookup key and the object name. With autoDefault on, a
// focused button would take Return away from Done.
QPushButton* makeButton(const char* key, QWidget* parent)
{
    auto* button = new QPushButton(text(key), parent);
    button->setObjectName(QLatin1String(key));
    button->setAutoDefault(false);
    return button;
}

// A list whose rows drag as the sheet's own drag data (see
// ToolBarCustomizeSheet::mimeType()) and that hands drops to the sheet,
// which rebuilds the rows from its layout.
class ToolBarItemListWidget : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Null for a list that takes no drops.
    std::function<bool(const QByteArray&, int)> onDrop;

protected:
    void startDrag(Qt::DropActions) override
    {
        QListWidgetItem* item = currentItem();
        // refresh() clears the drag flag of palette items that cannot be added, so no drag starts
        // from them.
        if (!item || !(item->flags() & Qt::ItemIsDragEnabled))
            return;
        auto* data = new QMimeData;
        // The bytes are copied out first: a drop that changes the layout clears the item list
        // while exec() still runs, so item must not be used after that call.
        data->setData(ToolBarCustomizeSheet::mimeType(), item->data(kDragRole).toByteArray());
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // The target changes the layout itself; a move must not take the
        // source row out as well.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { acceptIfOurs(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptIfOurs(event); }
    // QListWidget's own drop handling is left out, because it would add rows that layout_ knows
    // nothing about. A handler that answers false changed nothing, and the event is then ignored.
    void dropEvent(QDropEvent* event) override
    {
        if (!onDrop || !event->mimeData()->hasFormat(ToolBarCustomizeSheet::mimeType())) {
            event->ignore();
            return;
        }
        if (!onDrop(event->mimeData()->data(ToolBarCustomizeSheet::mimeType()), rowAt(event->position().toPoint()))) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

private:
    // Serves both enter and move events, as QDragEnterEvent derives from QDragMoveEvent. The
    // action is set to copy to match the default that startDrag() passes.
    void acceptIfOurs(QDragMoveEvent* event)
    {
        if (onDrop && event->mimeData()->hasFormat(ToolBarCustomizeSheet::mimeType())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    // The row a drop at point goes before: the lower half of a row drops
    // after it, the empty space below the rows at the end.
    int rowAt(const QPoint& point) const
    {
        const QModelIndex index = indexAt(point);
        if (!index.isValid())
            return count();
        // For a row 2 covering y 40 to 59 the centre is 49, so a drop at 45 answers 2 and one at
        // 55 answers 3.
        return point.y() < visualRect(index).center().y() ? index.row() : index.row() + 1;
    }
};

} // namespace

ToolBarCustomizeSheet::ToolBarCustomizeSheet(const ToolBarLayout& layout, QWidget* parent)
    : QDialog(parent, Qt::Sheet)
    , layout_(layout)
{
    setObjectName(QStringLiteral("customizeToolbarSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(text("ToolBar_CustomizeTlt"));

    auto* items = new ToolBarItemListWidget(this);
    items->setObjectName(QStringLiteral("toolBarItems"));
    items->setAccessibleName(text("ToolBar_Items"));
    items->setDragEnabled(true);
    items->setAcceptDrops(true);
    items->setDropIndicatorShown(true);
    items->setDragDropMode(QAbstractItemView::DragDrop);
    items->onDrop = [this](const QByteArray& data, int row) { return dropAt(data, row); };
    itemList_ = items;

    auto* palette = new ToolBarItemListWidget(this);
    palette->setObjectName(QStringLiteral("toolBarPalette"));
    palette->setAccessibleName(text("ToolBar_Palette"));
    palette->setDragEnabled(true);
    palette->setAcceptDrops(true);
    palette->setDragDropMode(QAbstractItemView::DragDrop);
    // An item dragged back to the palette leaves the toolbar.
    palette->onDrop = [this](const QByteArray& data, int) { return dropOnPalette(data); };
    // The palette's rows are made once, in the order of allowedItems; refresh() later changes only
    // their flags.
    for (const QString& identifier : layout_.itemSet().allowedItems) {
        auto* item = new QListWidgetItem(layout_.itemSet().label(identifier), palette);
        item->setData(kIdentifierRole, identifier);
        item->setData(kDragRole, QByteArray(QByteArray("add:") + identifier.toUtf8()));
    }
    palette_ = palette;

    moveUpButton_ = makeButton("ToolBar_MoveUp", this);
    moveDownButton_ = makeButton("ToolBar_MoveDown", this);
    removeButton_ = makeButton("ToolBar_Remove", this);
    addButton_ = makeButton("ToolBar_Add", this);
    connect(moveUpButton_, &QPushButton::clicked, this, &ToolBarCustomizeSheet::moveUp);
    connect(moveDownButton_, &QPushButton::clicked, this, &ToolBarCustomizeSheet::moveDown);
    connect(removeButton_, &QPushButton::clicked, this, &ToolBarCustomizeSheet::removeItem);
    connect(addButton_, &QPushButton::clicked, this, &ToolBarCustomizeSheet::addItem);
    connect(itemList_, &QListWidget::currentRowChanged, this, &ToolBarCustomizeSheet::updateButtons);
    connect(palette_, &QListWidget::currentRowChanged, this, &ToolBarCustomizeSheet::updateButtons);
    connect(palette_, &QListWidget::itemActivated, this, &ToolBarCustomizeSheet::addItem);
    auto* removeKey = new QShortcut(QKeySequence::Delete, itemList_);
    // Delete works only while the item list itself has the focus, so pressing it in the palette
    // removes nothing from the toolbar.
    removeKey->setContext(Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, &ToolBarCustomizeSheet::removeItem);

    auto* grid = new QGridLayout;
    auto* itemsLabel = new QLabel(text("ToolBar_Items"), this);
    itemsLabel->setBuddy(itemList_);
    auto* paletteLabel = new QLabel(text("ToolBar_Palette"), this);
    paletteLabel->setBuddy(palette_);
    grid->addWidget(itemsLabel, 0, 0);
    grid->addWidget(paletteLabel, 0, 2);
    grid->addWidget(itemList_, 1, 0);
    auto* itemButtons = new QVBoxLayout;
    itemButtons->addWidget(moveUpButton_);
    itemButtons->addWidget(moveDownButton_);
    itemButtons->addWidget(removeButton_);
    itemButtons->addStretch(1);
    grid->addLayout(itemButtons, 1, 1);
    grid->addWidget(palette_, 1, 2);
    grid->addWidget(addButton_, 2, 2, Qt::AlignRight);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* useDefault = buttons->addButton(text("ToolBar_UseDefaultSet"), QDialogButtonBox::ResetRole);
    useDefault->setObjectName(QStringLiteral("ToolBar_UseDefaultSet"));
    useDefault->setAutoDefault(false);
    QPushButton* done = buttons->addButton(text("ToolBar_Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("ToolBar_Done"));
    done->setDefault(true);
    connect(useDefault, &QPushButton::clicked, this, &ToolBarCustomizeSheet::useDefaultSet);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(grid, 1);
    layoutBox->addWidget(buttons);

    // Comes last because refresh() uses both lists and, through updateButtons(), all four item
    // buttons.
    refresh(0);
}

// Needs no range check of its own: row 0 asks for target -1 and no current row (-1) asks for -2,
// and ToolBarLayout::move() refuses both.
void ToolBarCustomizeSheet::moveUp()
{
    const int row = itemList_->currentRow();
    ToolBarLayout changed = layout_;
    if (changed.move(row, row - 1))
        change(changed, row - 1);
}

void ToolBarCustomizeSheet::moveDown()
{
    const int row = itemList_->currentRow();
    ToolBarLayout changed = layout_;
    // On the last of 4 rows the target is 4, which is out of range, so nothing changes.
    if (changed.move(row, row + 1))
        change(changed, row + 1);
}

void ToolBarCustomizeSheet::removeItem()
{
    const int row = itemList_->currentRow();
    ToolBarLayout changed = layout_;
    if (changed.removeAt(row))
        change(changed, std::min(row, changed.count() - 1));
}

void ToolBarCustomizeSheet::addItem()
{
    QListWidgetItem* picked = palette_->currentItem();
    if (!picked)
        return;
    // With row 1 current the new item goes in at 2; with no current row it goes to the end.
    const int row = itemList_->currentRow() < 0 ? layout_.count() : itemList_->currentRow() + 1;
    ToolBarLayout changed = layout_;
    if (changed.insert(picked->data(kIdentifierRole).toString(), row))
        change(changed, row);
}

void ToolBarCustomizeSheet::useDefaultSet()
{
    ToolBarLayout changed = layout_;
    changed.reset();
    // When the layout already equals the default set, change() returns early and nothing is
    // reported.
    change(changed, 0);
}

bool ToolBarCustomizeSheet::dropAt(const QByteArray& data, int row)
{
    // Clamped before the move target is worked out, so a row past the end means the end.
    row = std::clamp(row, 0, layout_.count());
    ToolBarLayout changed = layout_;
    if (data.startsWith("move:")) {
        bool ok = false;
        const int from = data.mid(5).toInt(&ok);
        if (!ok)
            return false;
        // Taking the row out first shifts the rows after it up by one.
        const int to = from < row ? row - 1 : row;
        // Dropping row 1 before row 3 gives a target of 2. Dropping it before row 1 or row 2 gives
        // 1, its own place, which move() refuses.
        if (!changed.move(from, to))
            return false;
        change(changed, to);
        return true;
    }
    if (data.startsWith("add:")) {
        // insert() applies the adding rules to the dropped identifier, so an unknown item or a
        // second copy of a button is refused here too.
        if (!changed.insert(QString::fromUtf8(data.mid(4)), row))
            return false;
        change(changed, row);
        return true;
    }
    return false;
}

bool ToolBarCustomizeSheet::dropOnPalette(const QByteArray& data)
{
    // Stays false for data without the "move:" prefix, so a palette item dropped back on the
    // palette is refused.
    bool ok = false;
    const int from = data.startsWith("move:") ? data.mid(5).toInt(&ok) : -1;
    ToolBarLayout changed = layout_;
    if (!ok || !changed.removeAt(from))
        return false;
    change(changed, std::min(from, changed.count() - 1));
    return true;
}

void ToolBarCustomizeSheet::change(const ToolBarLayout& layout, int currentRow)
{
    if (layout == layout_)
        return;
    // Stored before the signal goes out, so a slot that calls layout() already gets the new
    // arrangement.
    layout_ = layout;
    refresh(currentRow);
    Q_EMIT layoutChanged(layout_);
}

void ToolBarCustomizeSheet::refresh(int currentRow)
{
    {
        // clear() and the new selection would emit currentRowChanged and run updateButtons() on a
        // half-built list; it runs once at the end instead.
        const QSignalBlocker blocker(itemList_);
        itemList_->clear();
        const QStringList identifiers = layout_.items();
        for (int row = 0; row < identifiers.size(); ++row) {
            auto* item = new QListWidgetItem(layout_.itemSet().label(identifiers.at(row)), itemList_);
            item->setData(kIdentifierRole, identifiers.at(row));
            // The row number is fixed in the drag data, so all rows are rebuilt after a change:
            // once row 0 has moved to 2, an old "move:0" would name a different item.
            item->setData(kDragRole, QByteArray(QByteArray("move:") + QByteArray::number(row)));
        }
        // An empty layout would give std::clamp an upper bound of -1, below its lower bound, which
        // is undefined.
        if (layout_.count() > 0)
            itemList_->setCurrentRow(std::clamp(currentRow, 0, layout_.count() - 1));
    }
    // A button already in the toolbar cannot be added a second time.
    for (int row = 0; row < palette_->count(); ++row) {
        QListWidgetItem* item = palette_->item(row);
        // Spacing items stay addable however often they are used, until the layout holds
        // kMaxItems.
        const bool addable = layout_.canAdd(item->data(kIdentifierRole).toString());
        item->setFlags(addable ? item->flags() | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled
                               : item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsDragEnabled));
    }
    updateButtons();
}

// The limits match what the layout would refuse: with 4 items, row 3 can move up but not down.
void ToolBarCustomizeSheet::updateButtons()
{
    const int row = itemList_->currentRow();
    moveUpButton_->setEnabled(row > 0);
    moveDownButton_->setEnabled(row >= 0 && row < layout_.count() - 1);
    removeButton_->setEnabled(row >= 0);
    const QListWidgetItem* picked = palette_->currentItem();
    // An item stays current in the palette after refresh() disables it, so canAdd() is asked again
    // here.
    addButton_->setEnabled(picked && layout_.canAdd(picked->data(kIdentifierRole).toString()));
}
