/*
 * Lays the pages out in rows on one scrolling surface and paints those in view from a cache of
 * rendered images. Page sizes are read once per document; layoutRows turns them into row tops and
 * scroll ranges, and pageRect derives each page's place from these for painting and for showing a
 * selection. The current page and the scroll position drive each other: goToPage scrolls to a
 * page, and scrolling by hand in a continuous mode picks the current page. The scrollingToPage_
 * flag keeps the first from setting off the second.
 */
#include "widgets/PdfPageView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <poppler-qt6.h>

namespace {
constexpr int kCacheLimit = 24;
constexpr int kArrowStep = 40;
} // namespace

PdfPageView::PdfPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    viewport()->setPalette(palette);
}

PdfPageView::~PdfPageView() = default;

void PdfPageView::setDocument(std::shared_ptr<Poppler::Document> document)
{
    document_ = std::move(document);
    // Pages drawn smoothed, as a reader draws them.
    if (document_) {
        document_->setRenderHint(Poppler::Document::Antialiasing, true);
        document_->setRenderHint(Poppler::Document::TextAntialiasing, true);
    }
    cache_.clear();
    pageSizes_.clear();
    const int count = document_ ? document_->numPages() : 0;
    for (int index = 0; index < count; ++index) {
        std::unique_ptr<Poppler::Page> page = document_->page(index);
        // A page that cannot be loaded still gets a size, so that indexes and rows stay in step
        // with the document.
        pageSizes_.append(page ? page->pageSizeF() : QSizeF(612, 792));
    }
    // Set before layoutRows, which measures the current page's row. As goToPage(0) then finds no
    // change, a new document does not emit pageChanged.
    current_ = 0;
    clearSelection();
    layoutRows();
    goToPage(0);
}

int PdfPageView::pageCount() const
{
    return pageSizes_.size();
}

void PdfPageView::setDisplayMode(DisplayMode mode)
{
    if (mode == mode_)
        return;
    // Remembered first, because new scroll ranges can move the scroll bars and so change the
    // current page.
    const int page = current_;
    mode_ = mode;
    layoutRows();
    goToPage(page);
}

QSizeF PdfPageView::pageSize(int index) const
{
    return pageSizes_.value(index) * kScale;
}

int PdfPageView::rowOf(int pageIndex) const
{
    return isTwoUp() ? pageIndex / 2 : pageIndex;
}

int PdfPageView::rowCount() const
{
    // Rounded up so that an odd last page gets a row of its own: 5 pages make 3 rows.
    return isTwoUp() ? (pageCount() + 1) / 2 : pageCount();
}

int PdfPageView::firstPageOfRow(int row) const
{
    return isTwoUp() ? row * 2 : row;
}

QSize PdfPageView::rowSize(int pageIndex) const
{
    const int first = firstPageOfRow(rowOf(pageIndex));
    QSizeF size = pageSize(first);
    if (isTwoUp() && first + 1 < pageCount()) {
        const QSizeF second = pageSize(first + 1);
        size = QSizeF(size.width() + kGap + second.width(), std::max(size.height(), second.height()));
    }
    // The gap surrounds the row on all sides. A page of 612 by 792 points is 765 by 990 pixels and
    // its row 781 by 1006; two such pages side by side make a row of 1554 by 1006.
    return size.toSize() + QSize(2 * kGap, 2 * kGap);
}

int PdfPageView::rowTop(int row) const
{
    return isContinuous() ? rowTops_.value(row) : 0;
}

QRect PdfPageView::pageRect(int pageIndex) const
{
    const int row = rowOf(pageIndex);
    const QSize row_ = rowSize(pageIndex);
    // A row narrower than the viewport is centred, a wider one starts at the left edge. For a row
    // of 781 in a viewport of 1000, x is 109 + 8 = 117.
    const int contentWidth = std::max(viewport()->width(), row_.width());
    int x = (contentWidth - row_.width()) / 2 + kGap;
    if (isTwoUp() && pageIndex % 2 == 1)
        x += int(pageSize(pageIndex - 1).width()) + kGap;
    return QRect(QPoint(x, rowTop(row) + kGap), pageSize(pageIndex).toSize());
}

void PdfPageView::layoutRows()
{
    rowTops_.clear();
    int top = 0;
    int width = 0;
    for (int row = 0; row < rowCount(); ++row) {
        rowTops_.append(top);
        const QSize size = rowSize(firstPageOfRow(row));
        top += size.height();
        width = std::max(width, size.width());
    }
    // When rows are shown singly the vertical range covers just the current row, so it has to be
    // set again whenever the page turns. The width is that of the widest row in every mode.
    const int height = isContinuous() ? top : (pageCount() ? rowSize(current_).height() : 0);
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kArrowStep);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    viewport()->update();
}

void PdfPageView::setCurrent(int index)
{
    if (index == current_)
        return;
    current_ = index;
    Q_EMIT pageChanged(index);
}

void PdfPageView::goToPage(int index)
{
    // Also protects the clamp below, whose upper bound would be -1 without pages.
    if (pageCount() == 0)
        return;
    index = std::clamp(index, 0, pageCount() - 1);
    const int previous = current_;
    current_ = index;
    if (!isContinuous())
        layoutRows();
    // Near the end the scroll bar can stop short of the row's top, and scrollContentsBy would then
    // take an earlier row as current. The flag keeps the requested page.
    scrollingToPage_ = true;
    verticalScrollBar()->setValue(isContinuous() ? rowTop(rowOf(index)) : 0);
    scrollingToPage_ = false;
    viewport()->update();
    // Sent last, so that receivers find the view already laid out and scrolled.
    if (previous != index)
        Q_EMIT pageChanged(index);
}

void PdfPageView::showSelection(int pageIndex, const QRectF& rect)
{
    if (pageIndex < 0 || pageIndex >= pageCount())
        return;
    selectedPage_ = pageIndex;
    selectedRect_ = rect;
    // A single row that already shows the page is left as it is, so the current page may remain
    // the neighbour of the selected one.
    if (rowOf(pageIndex) != rowOf(current_) || isContinuous())
        goToPage(pageIndex);
    const QRect page = pageRect(pageIndex);
    // The rectangle is in points from the page's top left corner, hence the scale. The scroll bars
    // limit the values below to their ranges, so a hit near an edge is not quite centred.
    const QPointF centre = page.topLeft() + rect.center() * kScale;
    scrollingToPage_ = true;
    verticalScrollBar()->setValue(int(centre.y()) - viewport()->height() / 2);
    horizontalScrollBar()->setValue(int(centre.x()) - viewport()->width() / 2);
    scrollingToPage_ = false;
    // Held back by the flag during the two moves, then done once for the final position.
    updateCurrentFromScroll();
    viewport()->update();
}

void PdfPageView::clearSelection()
{
    selectedPage_ = -1;
    selectedRect_ = QRectF();
    viewport()->update();
}

void PdfPageView::updateCurrentFromScroll()
{
    if (!isContinuous() || rowTops_.isEmpty())
        return;
    // The row under the upper third of the visible area.
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    // Finds the last row that starts at or above y. With tops 0, 1006 and 2012, a scroll value of
    // 900 and a viewport 600 high, y is 1100 and the row is 1.
    int row = int(std::upper_bound(rowTops_.begin(), rowTops_.end(), y) - rowTops_.begin()) - 1;
    row = std::clamp(row, 0, rowCount() - 1);
    // Within the same row the current page stays, so the right page of a pair is not replaced by
    // the left one.
    if (rowOf(current_) != row)
        setCurrent(firstPageOfRow(row));
}

void PdfPageView::scrollContentsBy(int, int)
{
    if (!scrollingToPage_)
        updateCurrentFromScroll();
    // Painting places the pages by the scroll bar values, so nothing has to be shifted here.
    viewport()->update();
}

void PdfPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

QImage PdfPageView::pageImage(int index)
{
    // At the screen's own pixels: sharp at twice the scale too.
    const qreal ratio = viewport()->devicePixelRatioF();
    // Images made for another pixel ratio have the wrong resolution, so all of them go, for
    // instance when the window moves to a different screen.
    if (!qFuzzyCompare(ratio, cacheRatio_)) {
        cache_.clear();
        cacheRatio_ = ratio;
    }
    auto found = cache_.constFind(index);
    if (found != cache_.constEnd())
        return *found;
    // A full cache is emptied as a whole; the pages in view are rendered again as they are
    // painted.
    if (cache_.size() >= kCacheLimit)
        cache_.clear();
    std::unique_ptr<Poppler::Page> page = document_ ? document_->page(index) : nullptr;
    // A point is 1/72 inch, so the scale of 1.25 means 90 dpi, or 180 at a ratio of 2. A width of
    // 612 points then gives 1530 image pixels, drawn 765 wide.
    QImage image = page ? page->renderToImage(72.0 * kScale * ratio, 72.0 * kScale * ratio) : QImage();
    image.setDevicePixelRatio(ratio);
    // A failed page is kept as a null image and not tried again until the cache is emptied; it
    // shows as blank white paper.
    cache_.insert(index, image);
    return image;
}

void PdfPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPoint offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // The viewport in surface coordinates, to compare with pageRect; the pages are moved the
    // opposite way for drawing.
    const QRect visible = viewport()->rect().translated(-offset);
    QList<int> pages;
    if (isContinuous()) {
        for (int index = 0; index < pageCount(); ++index)
            if (pageRect(index).intersects(visible))
                pages.append(index);
    } else if (pageCount()) {
        const int first = firstPageOfRow(rowOf(current_));
        pages.append(first);
        if (isTwoUp() && first + 1 < pageCount())
            pages.append(first + 1);
    }
    for (int index : pages) {
        const QRect target = pageRect(index).translated(offset);
        painter.fillRect(target.translated(2, 2), QColor(0, 0, 0, 60));
        painter.fillRect(target, Qt::white);
        painter.drawImage(target, pageImage(index));
        if (index == selectedPage_) {
            const QRectF mark(target.topLeft() + selectedRect_.topLeft() * kScale, selectedRect_.size() * kScale);
            painter.fillRect(mark.adjusted(-1, -1, 1, 1), QColor(255, 210, 0, 110));
        }
    }
}

void PdfPageView::keyPressEvent(QKeyEvent* event)
{
    const int row = rowOf(current_);
    const int step = isTwoUp() ? 2 : 1;
    switch (event->key()) {
    case Qt::Key_PageDown:
        // Steps from the row's first page, and goToPage clamps the result. With 4 pages in pairs,
        // turning down from the last row asks for page 4 and gets page 3, in the same row.
        goToPage(firstPageOfRow(row) + step);
        break;
    case Qt::Key_PageUp:
        goToPage(firstPageOfRow(row) - step);
        break;
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        goToPage(pageCount() - 1);
        break;
    default:
        // The arrow keys end up here and scroll by the single step set in layoutRows.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}
