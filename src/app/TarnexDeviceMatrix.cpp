/*
 * Shows phones as a centred, wrapping grid of picture buttons and turns clicks, keys, menus and
 * drags into the callbacks in actions_, each called with the phone's tag. A phone's place in
 * cells_ is its column number, and selected_ holds such a number, or -1 for none. gridFor decides
 * how many cells fit a row and how wide they are; layout, height and the arrow keys share it, so
 * they agree. Adding or removing phones and resizing lead to layoutCells. The cells take no focus
 * themselves: the grid gets the keys and watches the cells' mouse events through an event filter.
 */
#include "app/TarnexDeviceMatrix.h"

#include "app/TarnexImages.h"

#include "platform/Localization.h"
#include "widgets/PhoneButtonOnBlackCell.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A phone button that shows its picture above its title: the picture fitted
// to the cell's picture box (again whenever the cell is resized), centred
// over the title and standing right on it.
class MatrixPhoneCell : public PhoneButtonOnBlackCell {
public:
    using PhoneButtonOnBlackCell::PhoneButtonOnBlackCell;
    void setPicture(const QImage& picture, bool syncOn)
    {
        // The original is kept, so each resize scales from it and not from an already shrunken
        // copy.
        source_ = picture;
        syncOn_ = syncOn;
        fitPicture();
    }
    const QImage& picture() const { return picture_; }
    // The phone's name, cut with an ellipsis where the cell is too narrow.
    void setName(const QString& name)
    {
        name_ = name;
        fitName();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        PhoneButtonOnBlackCell::resizeEvent(event);
        fitPicture();
        fitName();
    }
    // The button and its title are drawn first, the picture over them. Its lower edge meets the
    // bottom of the picture box, so a low picture still stands on the title.
    void paintEvent(QPaintEvent* event) override
    {
        PhoneButtonOnBlackCell::paintEvent(event);
        if (picture_.isNull())
            return;
        QPainter painter(this);
        const QSize box = TarnexDeviceMatrix::pictureBox(size());
        // The size in points, not pixels: a picture of 120 pixels at a ratio of 2 is centred as 60
        // wide.
        const QSizeF shown = picture_.deviceIndependentSize();
        painter.drawImage(QPointF((width() - shown.width()) / 2, box.height() - shown.height()), picture_);
    }

private:
    // The title's room: the cell less the inset the button draws it in.
    static constexpr int kTitleInset = 6;

    void fitPicture()
    {
        picture_ = TarnexDeviceMatrix::cellPicture(source_, size(), syncOn_);
        update();
    }
    // Cuts from the full name each time, so a cell that widens again gets its letters back. A cell
    // 100 wide leaves 88 for the text.
    void fitName() { setText(fontMetrics().elidedText(name_, Qt::ElideRight, std::max(0, width() - 2 * kTitleInset))); }

    QString name_;
    QImage source_;
    QImage picture_;
    bool syncOn_ = false;
};

const char* const kTagProperty = "tag";

QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

}   // namespace

TarnexDeviceMatrix::TarnexDeviceMatrix(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedDevices"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Phones"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a layout ask heightForWidth, without which wrapped rows would get no height of their
    // own.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The cell less its title space. When less than the minimum height is left, the box grows to that
// minimum and widens in proportion: 90 by 30 with a minimum of 40 becomes 120 by 40. With no
// height left the width stays as it is, which also avoids dividing by zero.
QSize TarnexDeviceMatrix::pictureBox(QSize cell)
{
    const int height = cell.height() - kTitleSpace;
    if (height >= kMinimumPictureHeight)
        return {cell.width(), height};
    if (height <= 0)
        return {cell.width(), kMinimumPictureHeight};
    return {cell.width() * kMinimumPictureHeight / height, kMinimumPictureHeight};
}

// Each size and scale is drawn once and then kept for the life of the program. The map has no
// lock, so calls belong on the GUI thread.
QImage TarnexDeviceMatrix::fittedBadge(int size, qreal scale)
{
    static QMap<std::pair<int, qreal>, QImage> made;
    const std::pair<int, qreal> key(size, scale);
    auto it = made.find(key);
    if (it == made.end()) {
        const QImage badge = tarnex::image("SyncSuccess");
        // The image is made in real pixels: a badge of 20 at a scale of 1.5 is 30 pixels wide.
        const int pixels = int(std::lround(size * scale));
        QImage fitted(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        fitted.fill(Qt::transparent);
        {
            QPainter painter(&fitted);
            if (!badge.isNull()) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRect(0, 0, pixels, pixels), badge);
            } else {
                // Without the badge image a plain green disc of the same size takes its place.
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(QColor(0x30, 0xb0, 0x30));
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QRect(0, 0, pixels, pixels));
            }
        }
        // Set only after drawing, because the rectangles above are in pixels and a ratio would
        // scale them.
        fitted.setDevicePixelRatio(scale);
        it = made.insert(key, fitted);
    }
    return *it;
}

QImage TarnexDeviceMatrix::cellPicture(const QImage& picture, QSize cell, bool syncOn)
{
    if (picture.isNull())
        return {};
    // The box is in points; a picture drawn for a finer screen keeps its
    // pixels per point and fills the box just the same.
    const qreal scale = picture.devicePixelRatio();
    const QSize box = pictureBox(cell);
    // The box is turned into pixels: 80 by 60 points at a ratio of 2 allows 160 by 120. The
    // conversion gives the picture an alpha channel, which the badge's ring needs to be cut out.
    QImage fitted = picture.scaled(box * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    fitted.setDevicePixelRatio(scale);
    if (!syncOn)
        return fitted;
    QPainter painter(&fitted);
    // The badge sits in the lower left corner: a clear ring punched out, the
    // badge laid under what is left.
    const qreal outerY = fitted.deviceIndependentSize().height() - kOuterBadgeSize;
    // Only the badge's opacity counts in this mode, not its colours: where it is opaque the
    // picture becomes transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.drawImage(QPointF(0, outerY), fittedBadge(kOuterBadgeSize, scale));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.drawImage(QPointF(kInnerBadgeOffset, outerY + kInnerBadgeOffset), fittedBadge(kInnerBadgeSize, scale));
    return fitted;
}

// Tags are not checked for duplicates; cellWithTag finds the phone added first.
void TarnexDeviceMatrix::addDevice(int tag, const QString& name, const QImage& picture, bool syncOn)
{
    auto* cell = new MatrixPhoneCell(this);
    cell->setName(name);
    cell->setAccessibleName(name);
    cell->setProperty(kTagProperty, tag);
    cell->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    cell->setFixedSize(kCellWidth, kCellHeight);
    cell->setFocusPolicy(Qt::NoFocus);
    cell->setPicture(picture, syncOn);
    cell->updateTrackingRectCell(tracking_);
    // Lets eventFilter see the cell's events before the cell does.
    cell->installEventFilter(this);
    connect(cell, &QAbstractButton::clicked, this, [this, cell] {
        // The column is looked up at the click, from the cell itself, so no stored number can go
        // stale.
        selectColumn(int(cells_.indexOf(cell)));
        if (actions_.connect)
            actions_.connect(cell->property(kTagProperty).toInt());
    });
    cells_.push_back(cell);
    // A child added to a parent that is already visible stays hidden until it is shown.
    cell->show();
    layoutCells();
}

void TarnexDeviceMatrix::removeAll()
{
    // The cells are deleted at once, so a pointer got from cellAt or cellWithTag must not be kept
    // across this call.
    qDeleteAll(cells_);
    cells_.clear();
    selected_ = -1;
    layoutCells();
}

// Gives null for a column out of range, so callers can pass selected_ even when it is -1.
PhoneButtonOnBlackCell* TarnexDeviceMatrix::cellAt(int column) const
{
    return column >= 0 && column < cells_.size() ? cells_.at(column) : nullptr;
}

PhoneButtonOnBlackCell* TarnexDeviceMatrix::cellWithTag(int tag) const
{
    for (PhoneButtonOnBlackCell* cell : cells_)
        if (cell->property(kTagProperty).toInt() == tag)
            return cell;
    return nullptr;
}

// Clamps instead of failing: with three phones, column 7 chooses the last and -1 the first. The
// old cell's light goes out before selected_ changes, and the new one lights up only while the
// grid has the focus.
void TarnexDeviceMatrix::selectColumn(int column)
{
    if (cells_.isEmpty()) {
        selected_ = -1;
        return;
    }
    column = std::clamp(column, 0, int(cells_.size()) - 1);
    if (PhoneButtonOnBlackCell* old = cellAt(selected_))
        old->doHighlite(false);
    selected_ = column;
    if (hasFocus())
        cells_.at(column)->doHighlite(true);
    update();
}

void TarnexDeviceMatrix::updateTrackingRectCells(bool on)
{
    // Whether the window is active is asked as the pointer enters a cell,
    // not here: cells made while it was not still brighten once it is.
    tracking_ = on;
    for (PhoneButtonOnBlackCell* cell : cells_)
        cell->updateTrackingRectCell(on);
}

// Tries full-width cells in one row, then narrower ones in one row, then several rows. With cells
// of 100, a minimum of 60, a spacing of 10 and a width of 320, three phones stay 100 wide, four
// share the row at 72, and five would need 56, so they wrap at four to a row, 72 wide.
TarnexDeviceMatrix::Grid TarnexDeviceMatrix::gridFor(int width, int cells)
{
    const int n = std::max(1, cells);
    const int step = kCellWidth + kSpacing;
    // The spacing is added to the width because the last cell has no gap after it.
    if (n <= std::max(1, (width + kSpacing) / step))
        return {n, kCellWidth};
    const int narrowed = (width + kSpacing) / n - kSpacing;
    if (narrowed >= kMinimumCellWidth)
        return {n, narrowed};
    const int perRow = std::max(1, (width + kSpacing) / (kMinimumCellWidth + kSpacing));
    return {perRow, std::clamp((width + kSpacing) / perRow - kSpacing, kMinimumCellWidth, kCellWidth)};
}

void TarnexDeviceMatrix::layoutCells()
{
    const Grid grid = gridFor(width(), int(cells_.size()));
    const int inRow = std::min<int>(grid.perRow, int(cells_.size()));
    const int rowWidth = inRow * grid.cellWidth + std::max(0, inRow - 1) * kSpacing;
    // One left edge serves all rows, so a short last row lines up with the first cells above it
    // and is not centred by itself.
    const int left = std::max(0, (width() - rowWidth) / 2);
    for (int i = 0; i < cells_.size(); ++i) {
        PhoneButtonOnBlackCell* cell = cells_.at(i);
        cell->setFixedSize(grid.cellWidth, kCellHeight);
        // At four to a row, index 5 goes to the second row, second place.
        cell->move(left + (i % grid.perRow) * (grid.cellWidth + kSpacing), (i / grid.perRow) * kCellHeight);
    }
    // The number of rows may have changed, so the parent layout has to ask for the height again.
    updateGeometry();
}

void TarnexDeviceMatrix::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

// Asks for all phones in one row at full width; an empty grid keeps room for one.
QSize TarnexDeviceMatrix::sizeHint() const
{
    const int n = std::max<int>(1, int(cells_.size()));
    return {n * (kCellWidth + kSpacing) - kSpacing, kCellHeight};
}

// A single narrow cell is enough, which lets a layout squeeze the grid until it wraps.
QSize TarnexDeviceMatrix::minimumSizeHint() const
{
    return {kMinimumCellWidth, kCellHeight};
}

int TarnexDeviceMatrix::heightForWidth(int width) const
{
    const Grid grid = gridFor(width, int(cells_.size()));
    // Rounds up: five phones at four to a row need (5 + 3) / 4 = 2 rows. An empty grid counts as
    // one row.
    const int rows = (std::max<int>(1, int(cells_.size())) + grid.perRow - 1) / grid.perRow;
    return rows * kCellHeight;
}

// The menu deletes itself on closing. Its actions hold the tag and not the cell, so they do not
// depend on the cell still existing.
QMenu* TarnexDeviceMatrix::contextMenuFor(int tag)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(text("kConnect"), this, [this, tag] {
        if (actions_.connect)
            actions_.connect(tag);
    });
    menu->addAction(text("Remove phone"), this, [this, tag] {
        if (actions_.remove)
            actions_.remove(tag);
    });
    QAction* off = menu->addAction(text("kSwitchOffSync"), this, [this, tag] {
        if (actions_.switchOffSync)
            actions_.switchOffSync(tag);
    });
    // Without a callback to ask, the entry stays disabled.
    off->setEnabled(actions_.canSwitchOffSync && actions_.canSwitchOffSync(tag));
    return menu;
}

void TarnexDeviceMatrix::openMenu(int column, QPoint globalPos)
{
    PhoneButtonOnBlackCell* cell = cellAt(column);
    if (!cell)
        return;
    selectColumn(column);
    menu_ = contextMenuFor(cell->property(kTagProperty).toInt());
    menu_->popup(globalPos);
}

bool TarnexDeviceMatrix::event(QEvent* event)
{
    // The grid's own keys win over the window's shortcuts (Return is also
    // the default button's) while a phone is chosen.
    if (event->type() == QEvent::ShortcutOverride && selected_ >= 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete || key == Qt::Key_Backspace ||
            key == Qt::Key_Menu) {
            // Once accepted, the key comes back as an ordinary key press, which keyPressEvent
            // handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Up and Down move by a whole row and selectColumn clamps the result: at four to a row, Up from 6
// goes to 2, and Up from 2 goes to 0. Left and Right do not wrap around at the ends.
void TarnexDeviceMatrix::keyPressEvent(QKeyEvent* event)
{
    const int perRow = gridFor(width(), int(cells_.size())).perRow;
    const int current = std::max(0, selected_);
    PhoneButtonOnBlackCell* cell = cellAt(selected_);
    switch (event->key()) {
    case Qt::Key_Left:
        selectColumn(current - 1);
        revealSelected();
        return;
    case Qt::Key_Right:
        // With nothing chosen current is already 0, so adding one would skip the first phone.
        selectColumn(selected_ < 0 ? 0 : current + 1);
        revealSelected();
        return;
    case Qt::Key_Up:
        selectColumn(current - perRow);
        revealSelected();
        return;
    case Qt::Key_Down:
        selectColumn(current + perRow);
        revealSelected();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (cell && actions_.connect)
            actions_.connect(cell->property(kTagProperty).toInt());
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (cell && actions_.remove)
            actions_.remove(cell->property(kTagProperty).toInt());
        return;
    case Qt::Key_Menu:
        if (cell)
            openMenu(selected_, mapToGlobal(cell->geometry().center()));
        return;
    default:
        // The base class leaves keys it does not use to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void TarnexDeviceMatrix::revealSelected()
{
    // Inside a scroll area the phone chosen by key is scrolled into sight.
    QWidget* viewport = parentWidget();
    // A scroll area's content is a child of its viewport, and the viewport a child of the area,
    // hence two steps up. Without such an area nothing is scrolled.
    auto* area = qobject_cast<QScrollArea*>(viewport ? viewport->parentWidget() : nullptr);
    if (area && cellAt(selected_))
        area->ensureWidgetVisible(cellAt(selected_), 0, 0);
}

// Choosing the same column again is not idle: it lights the cell, now that the grid has the focus.
void TarnexDeviceMatrix::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (selected_ < 0 && !cells_.isEmpty())
        selectColumn(0);
    else
        selectColumn(selected_);
}

void TarnexDeviceMatrix::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The chosen phone stays chosen; its light goes with the focus (a cell
    // under the pointer keeps the pointer's).
    if (PhoneButtonOnBlackCell* cell = cellAt(selected_); cell && !cell->underMouse())
        cell->doHighlite(false);
}

// Serves menu events sent to the grid itself; those sent to a cell are taken in eventFilter.
void TarnexDeviceMatrix::contextMenuEvent(QContextMenuEvent* event)
{
    for (int i = 0; i < cells_.size(); ++i) {
        if (cells_.at(i)->geometry().contains(event->pos())) {
            openMenu(i, event->globalPos());
            return;
        }
    }
}

bool TarnexDeviceMatrix::eventFilter(QObject* watched, QEvent* event)
{
    auto* cell = qobject_cast<PhoneButtonOnBlackCell*>(watched);
    if (!cell)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        openMenu(int(cells_.indexOf(cell)), menuEvent->globalPos());
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (actions_.connect)
            actions_.connect(cell->property(kTagProperty).toInt());
        // Swallowed, as the button would otherwise treat the second press like a first one and
        // click again on its release.
        return true;
    }
    // Only noted and then passed on, so the button still goes down. The position is in the cell's
    // coordinates, like that of the moves compared with it.
    if (event->type() == QEvent::MouseButtonPress)
        pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        // Below the system's drag distance a shaky press remains a click.
        if ((move->buttons() & Qt::LeftButton) &&
            (move->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            startDrag(cell);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TarnexDeviceMatrix::startDrag(PhoneButtonOnBlackCell* cell)
{
    const int tag = cell->property(kTagProperty).toInt();
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QLatin1String(kPhoneDragType), QByteArray::number(tag));
    drag->setMimeData(data);
    drag->setPixmap(cell->grab());
    // The release ends the drag and does not reach the button, which would otherwise stay pressed.
    cell->setDown(false);
    // Waits here until the drop while events go on being handled. The phones may change meanwhile,
    // so only the tag read earlier is used afterwards, not the cell.
    drag->exec(Qt::MoveAction);
    // Dropped outside the window: the phone is to be removed.
    if (!window()->frameGeometry().contains(QCursor::pos()) && actions_.remove)
        actions_.remove(tag);
}
