/*
 * Carries a date label from one set of looks to another and draws it. A caller first gives the end
 * state to setDestAnimatedFrame, which freezes the present values as the start, and then feeds
 * doAnimate with progress from 0 to 1; each step blends place, text size, text grey and fill,
 * moves the widget and asks for a repaint. Frames stay in upward coordinates until placeInParent
 * converts them, so it runs after each change of frame_.
 */
#include "devicewindow/AnimatedTextCell.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

// Room kept between the date and the label's rounded ends.
constexpr qreal kTextMargin = 10;

} // namespace

AnimatedTextCell::AnimatedTextCell(const QRectF& frame, QWidget* parent)
    : FooterToolBarView(parent, Origin::FromInterface), frame_(frame), destRect_(frame)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    placeInParent();
}

void AnimatedTextCell::setStringValue(const QString& text)
{
    dateString_ = text;
    setAccessibleName(text);
    update();
}

void AnimatedTextCell::setAnimatedFrame(const QRectF& frame)
{
    frame_ = frame;
    placeInParent();
}

// Called in the middle of a slide, this starts the new one from the place and looks reached so
// far, so the label does not jump.
void AnimatedTextCell::setDestAnimatedFrame(const QRectF& frame, qreal pointSize, qreal textGrey, qreal backAlpha)
{
    startRect_ = frame_;
    destRect_ = frame;
    startSize_ = pointSize_;
    destSize_ = pointSize;
    startTextColor_ = textColor_;
    destTextColor_ = textGrey;
    startBackAlpha_ = backAlpha_;
    destBackAlpha_ = backAlpha;
}

void AnimatedTextCell::doAnimate(double progress)
{
    // Linear blend: a point size going from 12 to 20 is 14 at progress 0.25.
    const auto step = [progress](qreal from, qreal to) { return from + (to - from) * progress; };
    frame_ = QRectF(step(startRect_.x(), destRect_.x()), step(startRect_.y(), destRect_.y()),
                    step(startRect_.width(), destRect_.width()), step(startRect_.height(), destRect_.height()));
    pointSize_ = step(startSize_, destSize_);
    textColor_ = step(startTextColor_, destTextColor_);
    backAlpha_ = step(startBackAlpha_, destBackAlpha_);
    // Only the selected date, once fully there, is white.
    const qreal level = backAlpha_ == 1.0 ? kSelectedFill : kOtherFill;
    QColor fill = QColor::fromRgbF(float(level), float(level), float(level));
    fill.setAlphaF(float(std::clamp<qreal>(backAlpha_, 0, 1)));
    setFillColor(fill);
    placeInParent();
    update();
}

void AnimatedTextCell::placeInParent()
{
    // The strip counts upwards from its bottom edge; widgets downwards.
    const qreal height = parentWidget() ? parentWidget()->height() : frame_.bottom();
    // In a strip 300 high, a frame at y 40 with height 24 gets its top at 300 - 40 - 24 = 236. The
    // parent's height is read at this moment, so after the strip changes height its labels have to
    // be placed again.
    setGeometry(QRectF(frame_.x(), height - frame_.y() - frame_.height(), frame_.width(), frame_.height())
                    .toAlignedRect());
}

void AnimatedTextCell::paintEvent(QPaintEvent* event)
{
    FooterToolBarView::paintEvent(event);
    if (dateString_.isEmpty() || pointSize_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(textFont());
    const qreal grey = std::clamp<qreal>(textColor_, 0, 1);
    painter.setPen(QColor::fromRgbF(float(grey), float(grey), float(grey)));
    const QRectF bounds = rect();
    // The text starts 0.6 of its point size above the middle: a label 24 high with 12 point text
    // starts it at 4.8.
    const qreal lowered = bounds.height() / 2 - 0.6 * pointSize_;
    painter.drawText(QRectF(kTextMargin, lowered, bounds.width() - 2 * kTextMargin, bounds.height() - lowered),
                     Qt::AlignHCenter | Qt::AlignTop, dateString_);
}

QFont AnimatedTextCell::textFont() const
{
    QFont font = this->font();
    if (pointSize_ <= 0)
        return font;
    font.setPointSizeF(pointSize_);
    // A long date (the locale's form) is drawn smaller rather than cut off
    // at the label's ends.
    const qreal room = width() - 2 * kTextMargin;
    const qreal wide = QFontMetricsF(font).horizontalAdvance(dateString_);
    if (room > 0 && wide > room) {
        // Small sizes do not shrink in step (the glyphs are hinted): the
        // size goes down until the text fits.
        qreal size = std::max<qreal>(1, pointSize_ * room / wide);
        font.setPointSizeF(size);
        // With room for 100 and a width of 125, size 20 is first cut to 16, then lowered by
        // quarter points while the text is still too wide. Size 1 ends the loop even if the text
        // does not fit.
        while (size > 1 && QFontMetricsF(font).horizontalAdvance(dateString_) > room) {
            size = std::max<qreal>(1, size - 0.25);
            font.setPointSizeF(size);
        }
    }
    return font;
}
