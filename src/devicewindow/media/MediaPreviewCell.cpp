/*
 * Draws one thumbnail cell and sees to the loading of its picture. setPreview takes a file and
 * either adopts its cached image or marks a load as due; painting notices the mark and calls the
 * refresh callback, checkRefresh starts the loader, and takeThumbnail stores the result in the
 * file and, if the cell still shows that file, in the cell. The flags loadDue_ and loading_ carry
 * the state between these steps. The progress ring is a child widget of the control view, which
 * drawing only moves into place.
 */
#include "devicewindow/media/MediaPreviewCell.h"

#include "devicewindow/media/ImageFile.h"

#include "platform/gui/Images.h"
#include "widgets/ProgressCycle.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
const QString kCellImageBundle = QStringLiteral("program");

MediaPreviewCell::Loader& cellLoader()
{
    // The default loader, used until setLoader replaces it; a replacement counts for all cells, as
    // there is one loader per process.
    static MediaPreviewCell::Loader loader = [](const QString& path, bool video, QObject* context,
                                                thumbnails::Done done) {
        if (video)
            thumbnails::makeVideo(path, context, std::move(done));
        else
            thumbnails::makePicture(path, context, std::move(done));
    };
    return loader;
}

// The three pictures of the class, loaded once.
const QImage& cellPicture(const QString& name)
{
    // All three are loaded at the first call, whichever is asked for; a name that is neither of
    // the missing ones answers the clip.
    static const QImage movie = platform::gui::image(kCellImageBundle, MediaPreviewCell::kMissingMovie);
    static const QImage picture = platform::gui::image(kCellImageBundle, MediaPreviewCell::kMissingPicture);
    static const QImage clip = platform::gui::image(kCellImageBundle, MediaPreviewCell::kCameraClip);
    return name == MediaPreviewCell::kMissingMovie ? movie : name == MediaPreviewCell::kMissingPicture ? picture : clip;
}
} // namespace

void MediaPreviewCell::setLoader(Loader loader)
{
    cellLoader() = std::move(loader);
}

MediaPreviewCell::MediaPreviewCell() = default;

MediaPreviewCell::~MediaPreviewCell()
{
    // -2 drops the ring without refreshCell; any other negative value would load the preview again
    // and call back into the control view from a cell that is being destroyed.
    setProgress(-2);
}

std::shared_ptr<MediaPreviewCell> MediaPreviewCell::copy() const
{
    // The control view, the refresh callback and the load flags are not copied: the copy needs
    // setControlView before it can make a ring, and setPreview before a load can be due.
    auto made = std::make_shared<MediaPreviewCell>();
    made->progress_ = progress_;
    made->image_ = image_;
    made->fastImage_ = fastImage_;
    made->mediaFile_ = mediaFile_;
    made->timeString_ = timeString_;
    made->title_ = title_;
    made->canDrawHighlite_ = canDrawHighlite_;
    made->trackHighlite_ = trackHighlite_;
    return made;
}

QRectF MediaPreviewCell::imageFrameForCellFrame(const QRectF& cell, const QSizeF& picture, bool highCell)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return QRectF();
    // For a cell of 160 by 128 that is not high, ah is 96 and aw is 120. A picture of 400 by 300
    // takes the full width and lands at (20, 3) with 120 by 90; one of 300 by 400 takes the full
    // height and lands at (44, 0) with 72 by 96.
    const double band = highCell ? 8.0 : 32.0;
    const double ah = cell.height() - band;
    const double aw = ah * 4.0 / 3.0 - 8.0;
    const double iw = picture.width();
    const double ih = picture.height();
    if (iw > ih) {
        const double height = aw * ih / iw;
        return QRectF(cell.x() + (cell.width() - aw) / 2.0, cell.y() + (ah - height) / 2.0, aw, height);
    }
    const double width = ah * iw / ih;
    return QRectF(cell.x() + (cell.width() - aw) / 2.0 + (aw - width) / 2.0, cell.y(), width, ah);
}

QFont MediaPreviewCell::captionFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

QStringList MediaPreviewCell::captionLines(const QString& title, const QFont& font, int width)
{
    if (title.isEmpty() || width <= 0)
        return {};
    // The first line breaks between words where it can, inside a word
    // (a camera's file name has none) where it must.
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return {};
    }
    // The width decides how much text the line takes, so it is set before the length is read.
    first.setLineWidth(width);
    // The layout serves only to find where the first line ends. The title is cut at that index,
    // and trimming drops the blank at which two words were parted.
    const int end = first.textStart() + first.textLength();
    layout.endLayout();
    QStringList lines{title.left(end).trimmed()};
    // The rest goes on the second line, shortened in its middle.
    const QString rest = title.mid(end).trimmed();
    if (!rest.isEmpty())
        lines << QFontMetrics(font).elidedText(rest, Qt::ElideMiddle, width);
    return lines;
}

QRectF MediaPreviewCell::imageFrameForCellFrame(const QRectF& cell) const
{
    return imageFrameForCellFrame(cell, image_.size(), highCell_);
}

void MediaPreviewCell::setControlView(QWidget* view, std::function<void()> refresh)
{
    controlView_ = view;
    refresh_ = std::move(refresh);
}

void MediaPreviewCell::setImage(const QImage& image)
{
    // Images with the same cache key have the same contents, so setting one again keeps its
    // reduced copy; another image makes getFastImage scale anew.
    if (image.cacheKey() != image_.cacheKey())
        fastImage_ = QImage();
    image_ = image;
}

bool MediaPreviewCell::isMovie() const
{
    return mediaFile_ && mediaFile_->isVideo();
}

QString MediaPreviewCell::previewPath() const
{
    return mediaFile_ ? mediaFile_->previewPath() : QString();
}

QImage MediaPreviewCell::getFastImage()
{
    if (fastImage_.isNull() && !image_.isNull()) {
        const int longer = std::max(image_.width(), image_.height());
        // An image of 990 by 500 becomes 99 by 50, and one already smaller keeps its size. One of
        // 2000 by 1 would round to a height of 0, hence the lower limit of 1.
        const double scale = std::min(1.0, double(kFastImageSide) / longer);
        fastImage_ = image_.scaled(std::max(1, int(image_.width() * scale)), std::max(1, int(image_.height() * scale)),
                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return fastImage_;
}

QString MediaPreviewCell::timeText(qint64 seconds)
{
    // 3725 seconds give "01:02:05"; hours are not wrapped into days, so they can grow past two
    // digits.
    return QString::asprintf("%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

void MediaPreviewCell::setPreview(const std::shared_ptr<ImageFile>& file)
{
    mediaFile_ = file;
    timeString_.clear();
    loadDue_ = false;
    // Without a file only the file, the time and the due mark are cleared; title and picture stay
    // as they were.
    if (!file)
        return;
    title_ = QFileInfo(file->fileName()).completeBaseName();
    if (const auto& cached = file->getCachedImage()) {
        if (file->isVideo() && file->duration())
            timeString_ = timeText(*file->duration());
        setImage(*cached);
        return;
    }
    // The old picture has to go, because checkRefresh answers true for any picture before it looks
    // at loadDue_.
    setImage(QImage());
    loadDue_ = true;
}

void MediaPreviewCell::refreshCell()
{
    // Setting the same file again replaces a "missing" picture: with nothing cached the image is
    // cleared and the load is due once more. This comes before the callback, so that the view
    // finds the mark set.
    setPreview(mediaFile_);
    if (refresh_)
        refresh_();
}

bool MediaPreviewCell::checkRefresh()
{
    // The picture for a missing file counts too, so a failed load is not repeated until setPreview
    // clears it.
    if (!image_.isNull() || !mediaFile_)
        return !image_.isNull();
    if (!loadDue_ || loading_)
        return false;
    const QString path = mediaFile_->previewPath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;   // no local copy yet: the copy's end loads it again
    // Both flags change before the loader is called. If it answered at once, takeThumbnail would
    // clear loading_, and setting it afterwards would block later loads.
    loadDue_ = false;
    loading_ = true;
    // Held weakly, so a load under way does not keep the cell alive; this works only for a cell
    // owned by a shared_ptr. The file is held strongly, as the cell may have moved on to another
    // one when the result comes.
    std::weak_ptr<MediaPreviewCell> self = weak_from_this();
    std::shared_ptr<ImageFile> file = mediaFile_;
    QObject* context = controlView_ ? static_cast<QObject*>(controlView_.data()) : nullptr;
    if (!context) {
        loading_ = false;
        return false;
    }
    cellLoader()(path, file->isVideo(), context, [self, file](const Thumbnail& made) {
        if (auto cell = self.lock())
            cell->takeThumbnail(file, made);
    });
    return false;
}

void MediaPreviewCell::takeThumbnail(const std::shared_ptr<ImageFile>& file, const Thumbnail& made)
{
    loading_ = false;
    // The result belongs to the file that was asked for, even if the cell shows another by now. A
    // failure empties the cache, which makes the next setPreview mark a load as due.
    file->setCachedImage(made.image.isNull() ? std::nullopt : std::optional<QImage>(made.image));
    if (made.seconds && !made.image.isNull())
        file->setDuration(*made.seconds);
    // loading_ is already cleared, so the load for the cell's present file can start.
    if (file != mediaFile_)
        return;
    if (made.image.isNull()) {
        // Shown as missing, and tried again at the next refresh.
        setImage(cellPicture(file->isVideo() ? kMissingMovie : kMissingPicture));
        return;
    }
    if (file->isVideo() && file->duration())
        timeString_ = timeText(*file->duration());
    setImage(made.image);
}

double MediaPreviewCell::ringSide(double cellWidth)
{
    // The lower limit holds up to a width of 138; a cell 230 wide gets a ring of 50.
    return std::max(30.0, cellWidth / 4.6);
}

bool MediaPreviewCell::setProgress(int percent)
{
    if (percent < 0) {
        const bool removed = bool(progress_);
        progress_.reset();
        if (percent != -2)
            refreshCell();
        return removed;
    }
    bool made = false;
    if (!progress_) {
        if (!controlView_)
            return false;
        auto* ring = new ProgressCycle(controlView_);
        // Kept out of sight until the next drawWithFrame knows where the thumbnail lies.
        ring->setGeometry(-99, -99, 8, 8);
        ring->setMinValue(0);
        ring->setMaxValue(100);
        // The colour is chosen only when the ring is made; an export that begins later does not
        // change it.
        if (mediaFile_ && mediaFile_->isInExport())
            ring->setBackGroundColor(QColor::fromRgbF(0.69f, 0.1f, 0.1f, 1.0f));
        ring->show();
        // Copies of the cell share the ring. The last holder hides it at once but leaves the
        // deletion to the event loop, so it is not destroyed in the middle of its own event.
        progress_ = std::shared_ptr<ProgressCycle>(ring, [](ProgressCycle* gone) {
            gone->hide();
            gone->deleteLater();
        });
        made = true;
    }
    if (percent == 0) {
        progress_->setIndeterminate(true);
        progress_->setDoubleValue(0);
        progress_->startAnimation();
    } else {
        progress_->setIndeterminate(false);
        progress_->setDoubleValue(percent);
    }
    return made;
}

void MediaPreviewCell::drawWithFrame(QPainter& painter, const QRectF& frame, const DrawState& state)
{
    // A picture that is due is made through the control view's pump (one
    // per tick), never by the drawing itself.
    if (loadDue_ && !loading_ && image_.isNull() && mediaFile_ && refresh_)
        refresh_();
    painter.save();
    painter.fillRect(frame, Qt::white);
    const QImage picture = state.liveResize ? getFastImage() : image_;
    const QRectF area = imageFrameForCellFrame(frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !state.liveResize);
    if (!picture.isNull() && !area.isEmpty()) {
        if (drawShadow_ && !state.liveResize) {
            // Offset (2, 2) down-right, softened over the blur radius.
            const QRectF shadow = area.translated(2, 2);
            // Six faint rectangles lie on top of each other, from 3 points outside the shadow's
            // edge down to half a point. The middle is covered by all of them and the rim by one,
            // which gives the soft edge.
            for (int step = int(kShadowBlur); step > 0; --step) {
                QColor colour = QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(0.8 / kShadowBlur));
                painter.fillRect(shadow.adjusted(-step / 2.0, -step / 2.0, step / 2.0, step / 2.0), colour);
            }
        }
        painter.drawImage(area, picture);
        if (isMovie()) {
            const QRectF strip(area.left(), area.bottom() - kStripHeight, area.width(), kStripHeight);
            painter.fillRect(strip, QColor::fromRgbF(0.1333f, 0.1333f, 0.1333f, 0.6f));
            painter.setPen(Qt::black);
            painter.drawRect(strip);
            const QImage& clip = cellPicture(kCameraClip);
            // The mark is 12 high and as wide as the clip's proportions ask; the lower limit of 1
            // avoids a division by zero when the clip is a null image.
            const QRectF mark(strip.left() + 2, strip.top() + 2, (kStripHeight - 4) * clip.width() / std::max(1, clip.height()),
                              kStripHeight - 4);
            painter.drawImage(mark, clip);
            if (!timeString_.isEmpty()) {
                QFont font = painter.font();
                font.setPixelSize(12);
                painter.setFont(font);
                painter.setPen(Qt::white);
                painter.drawText(strip.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, timeString_);
            }
        }
        if (canDrawHighlite_ && (state.highlighted || trackHighlite_) && state.enabled) {
            painter.setPen(QPen(QColor(0x2a, 0x6f, 0xd6), 3));
            painter.setBrush(Qt::NoBrush);
            // The pen is 3 wide and centred 1.5 outside the picture, so the frame touches the
            // picture's edge without covering it.
            painter.drawRect(area.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
    }
    const double band = highCell_ ? 8.0 : 32.0;
    const QRectF titleRect(frame.left(), frame.bottom() - band, frame.width(), 32.0);
    painter.setPen(Qt::black);
    // A movie's strip may have left its own font on the painter; captionFont sets the size again.
    const QFont font = captionFont(painter.font());
    painter.setFont(font);
    // Clear of the cell's sides so no letter touches a neighbour's.
    const QRectF lineRect = titleRect.adjusted(4, 2, -4, 0);
    const double lineHeight = QFontMetricsF(font).lineSpacing();
    const QStringList lines = captionLines(title_, font, int(lineRect.width()));
    for (int line = 0; line < lines.size(); ++line)
        painter.drawText(lineRect.translated(0, line * lineHeight), Qt::AlignHCenter | Qt::AlignTop, lines[line]);
    painter.restore();
    // The ring is a widget and not painted here, so it is placed after the painter is restored.
    // Without a picture the base is shifted by 5, which the next step takes off again, and the
    // ring sits exactly in the frame's corner.
    if (progress_) {
        const double side = ringSide(frame.width());
        const QRectF base = area.isEmpty() ? QRectF(frame.topLeft() + QPointF(5, 5), QSizeF(1, 1)) : area;
        const QRect ring = QRectF(base.left() - 5, base.top() - 5, side, side).toRect();
        if (progress_->geometry() != ring)
            progress_->setGeometry(ring);
    }
}
