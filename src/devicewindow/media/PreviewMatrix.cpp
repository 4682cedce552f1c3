/*
 * Shows media files as a grid of picture cells with selection, keyboard control, in-cell video
 * playback and file drag and drop. Cells are stored row by row in one list that grows by whole
 * rows; the first count_ of them hold files and the rest are blank. Adding a file also queues its
 * cell for a timer, which fetches pictures one cell at a time. A drag out has two stages: copies
 * are prepared first, then the drag runs if the button is still down. The owner is optional and
 * supplies the device, the volume, the drag helper and the import.
 */
#include "devicewindow/media/PreviewMatrix.h"

#include "devicewindow/files/FileDragAndDrop.h"
#include "devicewindow/media/ImageFile.h"
#include "devicewindow/media/MediaInputFormat.h"
#include "devicewindow/media/MyMovieView.h"
#include "devicewindow/media/PreviewMatrixOwner.h"

#include "phone/DZDataGUINotificator.h"
#include "phone/MFDevice.h"
#include "platform/gui/Images.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QPointer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace {
// Holds the replacement drag runner in a function-local static, so it exists from its first use.
// While it is empty, runDragOfCopies() calls QDrag::exec().
std::function<Qt::DropAction(QDrag&)>& matrixDragRunner()
{
    static std::function<Qt::DropAction(QDrag&)> runner;
    return runner;
}
} // namespace

// Tests run the drag without the platform's nested drag loop.
void setPreviewMatrixDragRunner(std::function<Qt::DropAction(QDrag&)> runner)
{
    matrixDragRunner() = std::move(runner);
}

PreviewMatrix::PreviewMatrix(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Media files"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    refreshTimer_.setCallback([this] { refreshAction(); });
    resizeEnd_.setCallback([this] {
        liveResize_ = false;
        update();
    });
    // cells_ and tags_ grow together, one tag for each cell, so one index serves both.
    for (int column = 0; column < maxCol_; ++column) {
        cells_.push_back(makeCell());
        tags_.push_back(0);
    }
    // A provisional size that leaves out the spacing; adjustMatrix() works out the exact one.
    const double width = std::max(1, this->width()) / double(maxCol_);
    cellSize_ = QSizeF(width, width * 3.0 / 4.0 + 32.0);
}

PreviewMatrix::~PreviewMatrix()
{
    // The timer's callback uses this object, so it is stopped before anything else goes.
    refreshTimer_.stop();
    stopPreview();
}

std::shared_ptr<MediaPreviewCell> PreviewMatrix::makeCell()
{
    auto cell = std::make_shared<MediaPreviewCell>();
    cell->setCanDrawHighlite(true);
    cell->setDrawShadow(true);
    cell->setHighCell(false);
    cell->setTitle(QString());
    // The callback is handed to the cell itself. A strong pointer in it could make the cell keep
    // itself alive, so it holds a weak one and does nothing once the cell is gone.
    std::weak_ptr<MediaPreviewCell> weak = cell;
    cell->setControlView(this, [this, weak] {
        if (auto alive = weak.lock())
            addToRefreshAction(alive);
    });
    return cell;
}

MFDevice* PreviewMatrix::getMFDevice() const
{
    return owner_ ? owner_->getMFDevice() : nullptr;
}

void PreviewMatrix::setMaxCol(int columns)
{
    // maxCol_ is a divisor throughout the layout, so a count below one is refused.
    if (columns < 1 || columns == maxCol_)
        return;
    // The files are gathered before removeAll() drops the cells that refer to them. The cells are
    // then made anew, so selection and focus do not survive a change of columns.
    std::vector<std::shared_ptr<ImageFile>> files;
    for (int index = 0; index < count_; ++index)
        files.push_back(cells_[index]->mediaFile());
    removeAll();
    maxCol_ = columns;
    // The second call lays out the first row with the new column count; the row left by the first
    // call still has the old width.
    removeAll();
    for (const auto& file : files)
        addMediaData(file);
}

// Maps an index to its place, row by row: with 4 columns, index 6 is row 1, column 2. The spacing
// lies between cells only, not at the outer edges.
QRectF PreviewMatrix::cellFrame(int index) const
{
    const int row = index / maxCol_;
    const int column = index % maxCol_;
    return QRectF(column * (cellSize_.width() + kSpacing), row * (cellSize_.height() + kSpacing), cellSize_.width(),
                  cellSize_.height());
}

void PreviewMatrix::addRow()
{
    for (int column = 0; column < maxCol_; ++column) {
        cells_.push_back(makeCell());
        tags_.push_back(0);
    }
    ++rows_;
}

// Puts the file into the first blank cell. A null file is ignored, and a file given twice takes
// two cells.
void PreviewMatrix::addMediaData(const std::shared_ptr<ImageFile>& file)
{
    if (!file)
        return;
    const int index = count_++;
    // With 4 columns and one row, the fifth file has index 4, which is not below 1 * 4, so a
    // second row is added.
    while (index >= rows_ * maxCol_)
        addRow();
    // The reference is taken after the rows are added, because growing the vector would invalidate
    // it.
    const auto& cell = cells_[index];
    cell->setImageFile(file);
    cell->setPreview(file);
    sizeToCells();
    addToRefreshAction(cell);
    tags_[index] = file->hash();
    update();
}

// Empties the grid down to one blank row. The queue and the preview go first, as both refer to the
// old cells, and count_ is zero before adjustMatrix() computes the height from it.
void PreviewMatrix::removeAll()
{
    refreshTimer_.stop();
    refreshCells_.clear();
    stopPreview();
    cells_.clear();
    tags_.clear();
    selected_.clear();
    anchor_ = focus_ = -1;
    rows_ = 0;
    addRow();
    count_ = 0;
    adjustMatrix();
    update();
}

std::shared_ptr<MediaPreviewCell> PreviewMatrix::getMediaCell(int index) const
{
    return index >= 0 && index < count_ ? cells_[index] : nullptr;
}

// Answers 0 both for an index out of range and for a cell that has received no file.
int PreviewMatrix::tagOfCell(int index) const
{
    return index >= 0 && index < int(tags_.size()) ? tags_[index] : 0;
}

int PreviewMatrix::indexOf(const std::shared_ptr<MediaPreviewCell>& cell) const
{
    const auto found = std::find(cells_.begin(), cells_.end(), cell);
    return found == cells_.end() ? -1 : int(found - cells_.begin());
}

// Adds to the present selection instead of replacing it. Blank cells of existing rows are accepted
// too; selectedFiles() leaves them out later.
void PreviewMatrix::selectCells(const std::set<int>& indexes)
{
    for (int index : indexes)
        if (index >= 0 && index < rows_ * maxCol_)
            selected_.insert(index);
    if (!indexes.empty())
        focus_ = anchor_ = *indexes.begin();
    update();
}

std::vector<std::shared_ptr<ImageFile>> PreviewMatrix::selectedFiles() const
{
    std::vector<std::shared_ptr<ImageFile>> files;
    for (int index : selected_)
        if (index < count_ && cells_[index]->mediaFile())
            files.push_back(cells_[index]->mediaFile());
    return files;
}

bool PreviewMatrix::isCellSelected(const std::shared_ptr<MediaPreviewCell>& cell) const
{
    const int index = indexOf(cell);
    return index >= 0 && selected_.count(index);
}

void PreviewMatrix::deselectAllCells()
{
    selected_.clear();
    update();
}

int PreviewMatrix::scrollHeight() const
{
    return parentWidget() ? parentWidget()->height() : 0;
}

// Adds blank rows until the grid is as high as the visible area, with one pixel of tolerance. The
// test for a positive cell height keeps the loop from running forever.
void PreviewMatrix::areaCheck()
{
    while (cellSize_.height() > 0 && rows_ * cellSize_.height() + (rows_ - 1) * kSpacing < scrollHeight() - 1)
        addRow();
    sizeToCells();
}

QSizeF PreviewMatrix::cellSizeForWidth(int width) const
{
    // Four by three plus the title.
    const double cell = std::max(1.0, (width - (maxCol_ - 1) * kSpacing) / double(maxCol_));
    return QSizeF(cell, cell * 3.0 / 4.0 + 32.0);
}

void PreviewMatrix::adjustMatrix()
{
    cellSize_ = cellSizeForWidth(this->width());
    sizeToCells();
}

void PreviewMatrix::sizeToCells()
{
    const double width = maxCol_ * cellSize_.width() + (maxCol_ - 1) * kSpacing;
    // The empty rows that fill the visible area are drawn but never scrolled
    // to: the grid reaches down to its last file's row, or fills the area.
    const int filled = (count_ + maxCol_ - 1) / maxCol_;
    const double rows = filled > 0 ? filled * cellSize_.height() + (filled - 1) * kSpacing : 0.0;
    const double height = std::max(rows, double(scrollHeight()));
    const QSize size(qRound(width), qRound(height));
    // Resizing only on a real change avoids needless resize events, each of which would switch on
    // the live-resize drawing.
    if (size != this->size())
        resize(size);
    showScrollBarWhenNeeded();
}

void PreviewMatrix::showScrollBarWhenNeeded()
{
    // The area's bar shows only when there are rows of files out of sight.
    // It is judged at the area's whole width, the bar's room included, so
    // that showing the bar (and the smaller cells that follow) never makes
    // it unneeded in turn.
    auto* area = parentWidget() ? qobject_cast<QAbstractScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (!area || maxCol_ < 1)
        return;
    const QSize whole = area->maximumViewportSize();
    const int filled = (count_ + maxCol_ - 1) / maxCol_;
    const double rows = filled * cellSizeForWidth(whole.width()).height() + std::max(0, filled - 1) * kSpacing;
    const Qt::ScrollBarPolicy policy = rows > whole.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (area->verticalScrollBarPolicy() != policy)
        area->setVerticalScrollBarPolicy(policy);
}

// Ends a running preview first, because its view was placed over a cell frame that is about to
// move. The width is set before adjustMatrix(), which reads it back.
void PreviewMatrix::setFrameWidth(int width)
{
    tellOwner(false);
    resize(width, height());
    adjustMatrix();
}

// Marks the grid as being resized until resizeEnd_ fires; paintEvent() passes the mark to each
// cell it draws.
void PreviewMatrix::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    liveResize_ = true;
    resizeEnd_.start(0.25);
}

// Reports the start or end of playback. With an owner, stopping is left to its handler; without
// one, the grid stops the preview itself, and a start needs no action.
void PreviewMatrix::tellOwner(bool running)
{
    if (owner_)
        owner_->handlePrehearOrPreview(running);
    else if (!running)
        stopPreview();
}

// The pump.

void PreviewMatrix::addToRefreshAction(const std::shared_ptr<MediaPreviewCell>& cell)
{
    // A cell waits in the queue at most once, however often it asks for a refresh.
    if (!cell || std::find(refreshCells_.begin(), refreshCells_.end(), cell) != refreshCells_.end())
        return;
    refreshCells_.push_back(cell);
    if (!refreshTimer_.isActive())
        refreshTimer_.start(kRefreshInterval, true);
}

// Handles the front cell once per tick. A finished cell is repainted and removed, one that is
// neither finished nor loading is just removed, and a loading one is asked again next tick. The
// timer is stopped on the first tick that finds the queue empty.
void PreviewMatrix::refreshAction()
{
    if (refreshCells_.empty()) {
        refreshTimer_.stop();
        return;
    }
    // A copy of the pointer, not a reference, since pop_front() destroys the queue's own entry.
    const std::shared_ptr<MediaPreviewCell> cell = refreshCells_.front();
    if (cell->checkRefresh()) {
        update();
        refreshCells_.pop_front();
    } else if (!cell->isLoading()) {
        refreshCells_.pop_front();
    }
    // A cell whose picture is being made stays first: one at a time.
}

// Hit testing.

int PreviewMatrix::cellIndexAt(const QPointF& point) const
{
    // Gives -1 for a miss. Normally only the picture inside a cell counts as a hit; during a
    // rubber-band selection the whole cell frame does, even of a blank cell.
    if (cellSize_.width() <= 0 || point.x() < 0 || point.y() < 0)
        return -1;
    const int column = int(point.x() / (cellSize_.width() + kSpacing));
    const int row = int(point.y() / (cellSize_.height() + kSpacing));
    // A column past the last must be refused here, or the index would run on into the next row.
    if (column >= maxCol_ || row >= rows_)
        return -1;
    const int index = row * maxCol_ + column;
    // The division counts the gap after a cell as part of it, so a point in the gap is sorted out
    // by the frame test.
    if (!cellFrame(index).contains(point))
        return -1;
    if (inTrack_)
        return index;
    if (index >= count_ || cells_[index]->image().isNull())
        return -1;
    const QRectF area = cells_[index]->imageFrameForCellFrame(cellFrame(index)).adjusted(1, 2, -1, -2);
    return area.contains(point) ? index : -1;
}

// Mouse and keys.

void PreviewMatrix::mousePressEvent(QMouseEvent* event)
{
    // Playback ends on any press. inTrack_ is cleared before the hit test below, so that a press
    // is judged by the picture and not by the whole cell.
    tellOwner(false);
    setFocus(Qt::MouseFocusReason);
    pressPoint_ = event->position();
    dragArmed_ = false;
    leftHeld_ = event->button() == Qt::LeftButton;
    inTrack_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    const int index = cellIndexAt(pressPoint_);
    // A press beside the pictures clears the selection, and this is what lets the following move
    // start a rubber band.
    if (index < 0) {
        deselectAllCells();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        selected_.insert(index);
        anchor_ = index;
    } else if (mods & Qt::ShiftModifier) {
        // The anchor stays put, so the range can be turned round: with anchor 2, a click on 5
        // selects 2 to 5, and a next one on 0 selects 0 to 2.
        const int from = anchor_ >= 0 ? anchor_ : (selected_.empty() ? index : *selected_.begin());
        selected_.clear();
        for (int i = std::min(from, index); i <= std::max(from, index); ++i)
            selected_.insert(i);
    } else if (!selected_.count(index)) {
        selected_ = {index};
        anchor_ = index;
    }
    focus_ = index;
    dragArmed_ = selected_.count(index) > 0;
    update();
}

void PreviewMatrix::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // The drag distance has to be passed only once; when the rubber band is under way, small moves
    // count as well.
    if ((event->position() - pressPoint_).manhattanLength() < QApplication::startDragDistance() && !inTrack_)
        return;
    if (dragArmed_) {
        // Disarmed before the start, so that one press gives at most one drag.
        dragArmed_ = false;
        startDragOfSelection(cellIndexAt(pressPoint_));
        return;
    }
    // The rubber band itself fills the selection, so inTrack_ keeps it going once selected_ is no
    // longer empty.
    if (selected_.empty() || inTrack_) {
        if (!inTrack_) {
            inTrack_ = true;
            trackRect_ = QRectF();
        }
        trackTo(event->position());
    }
}

void PreviewMatrix::trackTo(const QPointF& point)
{
    const QRectF old = trackRect_;
    const QRectF now = QRectF(pressPoint_, point).normalized();
    // When the band shrinks, the selection is emptied and built again below, which drops the cells
    // it has left.
    if (now.width() < old.width() || now.height() < old.height())
        selected_.clear();
    trackRect_ = now;
    const int first = cellIndexAt(pressPoint_);
    const int second = cellIndexAt(point);
    if (!old.united(now).isEmpty() && first >= 0 && second >= 0) {
        // The two end cells span a block of rows and columns: with 4 columns, cells 1 and 6 give
        // rows 0 to 1 and columns 1 to 2, hence 1, 2, 5 and 6.
        const int r0 = std::min(first, second) / maxCol_, r1 = std::max(first, second) / maxCol_;
        const int c0 = std::min(first % maxCol_, second % maxCol_), c1 = std::max(first % maxCol_, second % maxCol_);
        for (int row = r0; row <= r1; ++row)
            for (int column = c0; column <= c1; ++column)
                if (row * maxCol_ + column < count_)
                    selected_.insert(row * maxCol_ + column);
        anchor_ = first;
    }
    update();
}

void PreviewMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    // runDragOfCopies() reads this flag to learn whether the button was let go during the copying.
    if (event->button() == Qt::LeftButton)
        leftHeld_ = false;
    if (inTrack_) {
        inTrack_ = false;
        trackRect_ = QRectF();
        update();
    }
    dragArmed_ = false;
}

void PreviewMatrix::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = cellIndexAt(event->position());
    // Qt sends a double-click event in place of the second press, so a miss is passed on as an
    // ordinary press.
    if (index < 0) {
        mousePressEvent(event);
        return;
    }
    selected_ = {index};
    focus_ = anchor_ = index;
    // The double action: a video plays in its cell.
    listPreviewAction();
}

// Moves the focus and stops at the ends: with 7 files in 4 columns, Down from 5 aims at 9 and
// lands on 6. With extend, the selection runs from the anchor to the new focus; otherwise both
// move together.
void PreviewMatrix::moveFocus(int delta, bool extend)
{
    if (count_ == 0)
        return;
    const int from = focus_ < 0 ? 0 : focus_;
    const int to = std::clamp(from + delta, 0, count_ - 1);
    focus_ = to;
    if (extend) {
        if (anchor_ < 0)
            anchor_ = from;
        selected_.clear();
        for (int i = std::min(anchor_, to); i <= std::max(anchor_, to); ++i)
            selected_.insert(i);
    } else {
        selected_ = {to};
        anchor_ = to;
    }
    update();
}

void PreviewMatrix::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left: moveFocus(-1, shift); return;
    case Qt::Key_Right: moveFocus(1, shift); return;
    case Qt::Key_Up: moveFocus(-maxCol_, shift); return;
    case Qt::Key_Down: moveFocus(maxCol_, shift); return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!selected_.empty() && owner_)
            owner_->removeSelectedItemsInMatrix();
        return;
    case Qt::Key_Space:
        // Space pauses or resumes when the focused cell is the one playing; elsewhere it starts a
        // preview.
        if (isInPreview() && previewIndex_ == focus_) {
            QMediaPlayer* player = prehearMovie_->player();
            if (player->playbackState() == QMediaPlayer::PlayingState)
                player->pause();
            else
                player->play();
        } else {
            listPreviewAction();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (owner_ && focus_ >= 0 && focus_ < count_)
            owner_->openMediaFile(cells_[focus_]->mediaFile());
        return;
    default: break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selected_.clear();
        for (int i = 0; i < count_; ++i)
            selected_.insert(i);
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Preview.

void PreviewMatrix::listPreviewAction()
{
    tellOwner(false);
    // The focused cell is preferred if it is selected, then the lowest selected one. With no
    // selection the index is -1, for which getMediaCell() gives null.
    int index = focus_ >= 0 && selected_.count(focus_) ? focus_ : (selected_.empty() ? -1 : *selected_.begin());
    const auto cell = getMediaCell(index);
    if (!cell || !cell->isMovie() || !QFileInfo(cell->previewPath()).isFile())
        return;
    stopPreview();
    auto* view = new MyMovieView(this);
    const QRectF area = cell->imageFrameForCellFrame(cellFrame(index));
    view->setGeometry((area.isEmpty() ? cellFrame(index) : area).toRect());
    // Connected before the source is set, so a movie that cannot be played is noticed and ends the
    // preview as its normal end does.
    connect(view->player(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            tellOwner(false);
    });
    // Set before updateVolumen(), which does nothing without a current view.
    prehearMovie_ = view;
    previewIndex_ = index;
    updateVolumen();
    view->player()->setSource(QUrl::fromLocalFile(cell->previewPath()));
    view->show();
    view->player()->play();
    if (owner_)
        owner_->handlePrehearOrPreview(true);
}

void PreviewMatrix::stopPreview()
{
    if (!prehearMovie_)
        return;
    MyMovieView* view = prehearMovie_;
    // Cleared before the player is stopped, so a call that comes back here during the stop finds
    // no preview and returns.
    prehearMovie_ = nullptr;
    previewIndex_ = -1;
    view->player()->stop();
    view->hide();
    // The player's own window leaves its picture behind until the grid draws
    // again once it is gone.
    connect(view, &QObject::destroyed, this, [this] { update(); });
    // Deletion is deferred because this may run inside a signal of the very player the view owns.
    view->deleteLater();
    update();
}

void PreviewMatrix::updateVolumen()
{
    // The owner's volume is held within 0 to 1; without an owner the preview plays at full volume.
    if (prehearMovie_)
        prehearMovie_->setVolume(owner_ ? std::clamp(owner_->getCurrentVolumen(), 0.0f, 1.0f) : 1.0f);
}

// Drawing.

void PreviewMatrix::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    for (int index = 0; index < rows_ * maxCol_; ++index) {
        const QRectF frame = cellFrame(index);
        // Cells outside the area to be redrawn and cells without a file are skipped, leaving the
        // white ground.
        if (!frame.intersects(event->rect()) || index >= count_)
            continue;
        MediaPreviewCell::DrawState state;
        state.highlighted = selected_.count(index) > 0;
        state.enabled = isEnabled();
        state.liveResize = liveResize_;
        cells_[index]->drawWithFrame(painter, frame, state);
        if (index == focus_ && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame.adjusted(1, 1, -1, -1));
        }
    }
    if (inTrack_ && !trackRect_.isEmpty()) {
        painter.fillRect(trackRect_, QColor::fromRgbF(1.0f, 1.0f, 0.0f, 0.4f));
        painter.setPen(Qt::yellow);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(trackRect_);
    }
    if (drawDrag_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        // Half of the 3-pixel pen falls on each side of the line, so an inset of 1.5 keeps the
        // border inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

// Dragging out.

int PreviewMatrix::getDragDropFlags() const
{
    return owner_ && owner_->isHistoryDevice() ? kDragFlagsCopy : kDragFlagsCopyDelete;
}

QImage PreviewMatrix::getDragImage(int index, int selCount) const
{
    const auto cell = getMediaCell(index);
    if (!cell)
        return QImage();
    QImage badge = platform::gui::image(QStringLiteral("program"), kSelectionBadge)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends this painter before the badge is drawn into the drag image.
        QPainter text(&badge);
        QFont font = text.font();
        font.setPixelSize(12);
        font.setBold(true);
        text.setFont(font);
        text.setPen(Qt::white);
        const QSizeF logical = badge.deviceIndependentSize();
        text.drawText(QRectF(0, 0, logical.width(), logical.height() - 2), Qt::AlignCenter,
                      QString::asprintf("%d", selCount));
    }
    const QRectF area = cell->imageFrameForCellFrame(cellFrame(index));
    // A cell without a picture area gets a 32 by 32 image, and no side is below 1, since an image
    // of zero size could not be painted on.
    const QSize size = area.isEmpty() ? QSize(32, 32) : area.size().toSize().expandedTo(QSize(1, 1));
    QImage made(size, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    QPainter painter(&made);
    painter.setOpacity(0.8);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), cell->image());
    painter.setOpacity(0.99);
    painter.drawImage(QPointF(2, 2), badge);
    return made;
}

// Gathers the selected files that exist locally and has them copied; the drag itself follows in
// runDragOfCopies(). dragPreparing_ turns away a second drag until the copies are reported.
void PreviewMatrix::startDragOfSelection(int index)
{
    tellOwner(false);
    FileDragAndDrop* dnd = owner_ ? owner_->getFileDragAndDrop() : nullptr;
    if (!dnd || dragPreparing_)
        return;
    QStringList phonePaths;
    QList<QPair<QString, QString>> copies;
    for (const auto& file : selectedFiles()) {
        const QString local = file->previewPath();
        if (local.isEmpty() || !QFileInfo(local).isFile())
            continue;
        const auto node = file->fileNode();
        phonePaths.append(node ? dnd->getDragHandyPath(node) : file->phonePath());
        copies.append({local, file->fileName()});
    }
    if (copies.isEmpty())
        return;
    // Large videos take a while: the copies are made on a worker thread and
    // the drag starts once they are whole, the window working meanwhile.
    const int from = index >= 0 ? index : *selected_.begin();
    const int count = int(copies.size());
    dragPreparing_ = true;
    setCursor(Qt::BusyCursor);
    // The helper may be destroyed during the copying; the guarded pointer is then null, which
    // runDragOfCopies() checks.
    QPointer<FileDragAndDrop> maker(dnd);
    dnd->makeDragCopies(copies, this, [this, maker, phonePaths, from, count](const QStringList& made) {
        dragPreparing_ = false;
        unsetCursor();
        runDragOfCopies(maker, made, phonePaths, from, count);
    });
}

void PreviewMatrix::runDragOfCopies(FileDragAndDrop* dnd, const QStringList& copies, const QStringList& phonePaths,
                                    int index, int count)
{
    lastDragCopies_ = copies;
    if (!dnd || copies.isEmpty())
        return;
    if (!leftHeld_) {
        // The button went up while the copies were made: no drag.
        dnd->dragEnded();
        return;
    }
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& copy : copies)
        urls.append(QUrl::fromLocalFile(copy));
    mime->setUrls(urls);
    dnd->fillPasteBoard(phonePaths, mime, this);
    // The phone's tree notifications wait until the drag is over.
    std::unique_ptr<DataGUIAutoBlock> block;
    if (MFDevice* device = getMFDevice())
        if (auto* gui = dynamic_cast<DZDataGUINotificator*>(device->dataGUIManager()))
            block = gui->autblock();
    // The drag runs its own event loop: the grid or its helper may go
    // meanwhile, and nothing is touched after that.
    QPointer<PreviewMatrix> self(this);
    QPointer<FileDragAndDrop> dndGuard(dnd);
    QPointer<QDrag> drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(mime);
    const QImage image = getDragImage(index, count);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    if (matrixDragRunner())
        matrixDragRunner()(*drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    // Notifications are released as soon as the drag is over, before the helper and the grid
    // finish their own work.
    block.reset();
    if (dndGuard)
        dndGuard->dragEnded();
    // dragEnded() is called even when the grid has gone; the members below may be touched only if
    // it still exists.
    if (!self)
        return;
    leftHeld_ = false;   // the drag's loop took the release
    if (drag)
        drag->deleteLater();
    update();
}

// Dropping in: what the tab shows (pictures and videos unless its owner
// says otherwise).

QStringList PreviewMatrix::dropFilter() const
{
    const QStringList own = owner_ ? owner_->dropSuffixFilter() : QStringList();
    return own.isEmpty()
        ? FileDragAndDrop::filterList(mediaformat::getMediaInputFormat(QLatin1String(mediaformat::kPictureVideo)))
        : own;
}

Qt::DropAction PreviewMatrix::draggingEntered(const QMimeData* data, QObject* source, Qt::DropActions allowed)
{
    FileDragAndDrop* dnd = owner_ ? owner_->getFileDragAndDrop() : nullptr;
    // Refuses the grid's own drags and any drop onto a history device.
    if (!data || !data->hasUrls() || !dnd || source == this || (owner_ && owner_->isHistoryDevice()))
        return Qt::IgnoreAction;
    // IgnoreAction as the allowed set passes as unspecified; otherwise copy or link must be among
    // the actions.
    if (allowed != Qt::IgnoreAction && !(allowed & (Qt::CopyAction | Qt::LinkAction)))
        return Qt::IgnoreAction;
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (!dnd->availableFiles(paths, dropFilter()))
        return Qt::IgnoreAction;
    drawDrag_ = true;
    update();
    return Qt::LinkAction;
}

void PreviewMatrix::draggingExited()
{
    drawDrag_ = false;
    update();
}

// Answers false only for a history device. Other drops count as handled even if no file passes the
// filter.
bool PreviewMatrix::performDragOperation(const QMimeData* data, QObject* source, Qt::DropActions allowed)
{
    if (owner_ && owner_->isHistoryDevice())
        return false;
    // A drop brings no leave event, so the border is removed here.
    draggingExited();
    FileDragAndDrop* dnd = owner_ ? owner_->getFileDragAndDrop() : nullptr;
    if (!data || !dnd || source == this)
        return true;
    if (allowed != Qt::IgnoreAction && !(allowed & (Qt::CopyAction | Qt::LinkAction)))
        return true;
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    const QStringList accepted = dnd->filterFiles(paths, dropFilter());
    if (!accepted.isEmpty())
        owner_->importMediaFiles(accepted);
    return true;
}

void PreviewMatrix::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action = draggingEntered(event->mimeData(), event->source(), event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(event->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

void PreviewMatrix::dragMoveEvent(QDragMoveEvent* event)
{
    // The files were judged on entering, so a move only states the action again: link if the
    // source offers it, else copy.
    event->setDropAction(event->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

void PreviewMatrix::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event);
    draggingExited();
}

void PreviewMatrix::dropEvent(QDropEvent* event)
{
    if (performDragOperation(event->mimeData(), event->source(), event->possibleActions()))
        event->acceptProposedAction();
    else
        event->ignore();
}
