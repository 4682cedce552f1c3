#include "widgets/QVLargeSpinProgress.h"

#include "platform/BackgroundPool.h"
#include "platform/Clock.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>

namespace {

struct Spinners {
    std::vector<QVLargeSpinProgress*> views;
    platform::Timer timer;
};

// Kept to the end of the process: views may stop spinning during shut-down.
Spinners& spinners()
{
    static Spinners* instance = new Spinners;
    return *instance;
}

// The frame's shape in the colour: its coverage as the colour's alpha.
QImage tinted(const QImage& frame, const QColor& colour)
{
    QImage result = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb tint = colour.rgba();
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int alpha = qAlpha(line[x]) * qAlpha(tint) / 255;
            line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), alpha));
        }
    }
    return result;
}

// The frames of each colour, made once for the program on a background
// thread: drawing twelve pictures splits into many fills that each wait for
// Qt's painting threads, which on a busy machine held up the window asking
// (the wait at quit) for a third of a second. The views waiting for a colour
// are told when its frames are made.
struct FrameCache {
    QHash<QRgb, QVLargeSpinProgress::Frames> made;
    QHash<QRgb, std::vector<QPointer<QVLargeSpinProgress>>> waiting;
};

FrameCache& frameCache()
{
    static FrameCache* cache = new FrameCache;
    return *cache;
}

} // namespace

QVLargeSpinProgress::QVLargeSpinProgress(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Busy"));
    colour_ = Qt::white;
}

QVLargeSpinProgress::~QVLargeSpinProgress()
{
    removeSpinning(this);
}

void QVLargeSpinProgress::setSpinColor(const QColor& colour)
{
    const bool wasSpinning = isSpinning(this);
    if (wasSpinning)
        setSpinning(false);
    colour_ = colour;
    frames_.reset();
    if (wasSpinning)
        setSpinning(true);
}

void QVLargeSpinProgress::setSpinning(bool spinning)
{
    if (spinning) {
        addSpinning(this);
    } else {
        removeSpinning(this);
        current_ = QImage();
        update();
    }
}

const std::vector<QImage>& QVLargeSpinProgress::frames() const
{
    static const std::vector<QImage> none;
    return frames_ ? *frames_ : none;
}

void QVLargeSpinProgress::askForFrames()
{
    if (frames_)
        return;
    const QRgb key = colour_.rgba();
    FrameCache& cache = frameCache();
    if (const auto made = cache.made.constFind(key); made != cache.made.constEnd()) {
        takeFrames(*made);
        return;
    }
    std::vector<QPointer<QVLargeSpinProgress>>& waiting = cache.waiting[key];
    const bool beingMade = !waiting.empty();
    waiting.emplace_back(this);
    if (beingMade)
        return;
    const QColor colour = colour_;
    platform::startInBackground([key, colour] {
        auto frames = std::make_shared<std::vector<QImage>>();
        for (int i = 0; i < kFrameCount; ++i) {
            const QImage frame = platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QStringLiteral("Indi_%1").arg(i));
            frames->push_back(tinted(frame, colour));
        }
        QMetaObject::invokeMethod(
            qApp,
            [key, frames = Frames(std::move(frames))] {
                FrameCache& cache = frameCache();
                cache.made.insert(key, frames);
                for (const QPointer<QVLargeSpinProgress>& view : cache.waiting.take(key)) {
                    if (view && !view->frames_ && view->colour_.rgba() == key)
                        view->takeFrames(frames);
                }
            },
            Qt::QueuedConnection);
    });
}

void QVLargeSpinProgress::takeFrames(Frames frames)
{
    frames_ = std::move(frames);
    updateGeometry();
}

void QVLargeSpinProgress::addSpinning(QVLargeSpinProgress* view)
{
    view->askForFrames();
    Spinners& s = spinners();
    if (std::find(s.views.begin(), s.views.end(), view) == s.views.end())
        s.views.push_back(view);
    if (!s.timer.isActive()) {
        s.timer.setCallback(&QVLargeSpinProgress::tickAll);
        s.timer.start(kTickSeconds, true);
    }
}

void QVLargeSpinProgress::removeSpinning(QVLargeSpinProgress* view)
{
    Spinners& s = spinners();
    std::erase(s.views, view);
    if (s.views.empty())
        s.timer.stop();
}

bool QVLargeSpinProgress::isSpinning(const QVLargeSpinProgress* view)
{
    const Spinners& s = spinners();
    return std::find(s.views.begin(), s.views.end(), view) != s.views.end();
}

int QVLargeSpinProgress::spinningCount()
{
    return int(spinners().views.size());
}

void QVLargeSpinProgress::tickAll()
{
    // A copy: a view may stop spinning from inside its repaint.
    const std::vector<QVLargeSpinProgress*> views = spinners().views;
    for (QVLargeSpinProgress* view : views) {
        if (isSpinning(view))
            view->doSpinning();
    }
}

void QVLargeSpinProgress::doSpinning()
{
    // No frames yet: they are being made, and the spin starts with them.
    if (!frames_ || frames_->empty())
        return;
    spinIndex_ = (spinIndex_ + 1) % int(frames_->size());
    current_ = (*frames_)[size_t(spinIndex_)];
    update();
}

QSize QVLargeSpinProgress::sizeHint() const
{
    return frames().empty() ? QSize(32, 32) : frames().front().deviceIndependentSize().toSize();
}

void QVLargeSpinProgress::paintEvent(QPaintEvent*)
{
    if (current_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF frame = current_.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame), current_);
}
