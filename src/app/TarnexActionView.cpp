#include "app/TarnexActionView.h"

#include "app/TarnexImages.h"

#include <QPainter>

#include <algorithm>

namespace {

// The picture's rows at each end that a taller panel does not stretch:
// its rounded corners and their border.
constexpr qreal kEndHeight = 10;

} // namespace

TarnexActionView::TarnexActionView(QWidget* parent)
    : QWidget(parent)
    , background_(tarnex::image(tarnex::kStatusBackground))
{
    setFixedSize(pictureSize());
}

QSize TarnexActionView::pictureSize() const
{
    return background_.deviceIndependentSize().toSize();
}

void TarnexActionView::setExtraHeight(int extra)
{
    setFixedSize(pictureSize() + QSize(0, std::max(0, extra)));
}

void TarnexActionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF size = background_.deviceIndependentSize();
    if (height() <= size.height() || size.height() <= 2 * kEndHeight) {
        // At the bottom-left origin, as the picture is laid out.
        painter.drawImage(QRectF(QPointF(0, height() - size.height()), size), background_);
        return;
    }
    // The source parts in the picture's own pixels.
    const qreal ratio = background_.devicePixelRatio();
    const qreal width = size.width();
    const qreal middle = size.height() - 2 * kEndHeight;
    painter.drawImage(QRectF(0, 0, width, kEndHeight), background_, QRectF(0, 0, width * ratio, kEndHeight * ratio));
    painter.drawImage(QRectF(0, kEndHeight, width, height() - 2 * kEndHeight), background_,
                      QRectF(0, kEndHeight * ratio, width * ratio, middle * ratio));
    painter.drawImage(QRectF(0, height() - kEndHeight, width, kEndHeight), background_,
                      QRectF(0, (size.height() - kEndHeight) * ratio, width * ratio, kEndHeight * ratio));
}
