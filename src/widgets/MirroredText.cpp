/*
 * Paints the label's text itself instead of leaving it to QLabel: once normally, once flipped in
 * white, then a gradient over the flipped copy. Both passes share the same flags and the same
 * elided string, so they match.
 */
#include "widgets/MirroredText.h"

#include <QPainter>

namespace {
constexpr qreal kMirrorGap = 4;
} // namespace

MirroredText::MirroredText(QWidget* parent)
    : QLabel(parent)
    , gradient_(QColor::fromRgbF(0, 0, 0, 1.0), QColor::fromRgbF(0, 0, 0, 0.6))
{
    setTextFormat(Qt::PlainText);
}

QRectF MirroredText::textLineRect() const
{
    return QRectF(0, 0, width(), QFontMetricsF(font()).height());
}

QRectF MirroredText::mirrorRect() const
{
    const QRectF line = textLineRect();
    return line.translated(0, line.height() + kMirrorGap);
}

void MirroredText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int flags = int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | (wordWrap() ? Qt::TextWordWrap : 0);
    const QString shown = wordWrap() ? text() : QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textLineRect(), flags, shown);

    const QRectF mirror = mirrorRect();
    painter.save();
    // Together with the scaling this maps y to top + bottom - y, so the rectangle flips onto
    // itself: for 24 to 44 the shift is 68, and 24 lands on 44.
    painter.translate(0, mirror.top() + mirror.bottom());
    painter.scale(1, -1);
    painter.setPen(Qt::white);
    painter.drawText(mirror, flags, shown);
    painter.restore();
    gradient_.drawGradient(painter, mirror);
}
