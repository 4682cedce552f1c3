/*
 * Turns pointer and press events into a title level and a badge. enterEvent() and leaveEvent()
 * report to doHighlite(), which flips inTrack_ and starts fade_; doAnimate() turns a progress
 * value into frontWhiteColor_, which titleColor() reads when painting. highlited_ is a separate
 * press mark that counts only together with inTrack_. Hover does nothing until
 * updateTrackingRectCell(true) has been called on an enabled cell with a parent.
 */
#include "widgets/PhoneButtonCell.h"

#include "widgets/FooterToolBarView.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

PhoneButtonCell::PhoneButtonCell(QWidget* parent) : QAbstractButton(parent), fade_(kFadeDuration)
{
    setFocusPolicy(Qt::StrongFocus);
}

void PhoneButtonCell::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void PhoneButtonCell::setWraps(bool wraps)
{
    wraps_ = wraps;
    update();
}

void PhoneButtonCell::updateTrackingRectCell(bool track)
{
    tracking_ = track && parentWidget() && isEnabled();
    // An untracked cell hears of no pointer leaving it (a menu or a sheet
    // took the pointer, or the cell shows another value next): it goes back
    // to rest, or its white title would stay on the light ground.
    if (!tracking_ && inTrack_) {
        highlited_ = false;
        doHighlite(false);
    }
}

void PhoneButtonCell::doHighlite(bool on)
{
    // A repeated call with the same state must not restart a fade that is under way.
    if (on == inTrack_)
        return;
    inTrack_ = on;
    fade_.setAnimatedHistoryContainer(this);
}

void PhoneButtonCell::doAnimate(double progress)
{
    // The level runs forward while lighting and backward while going out. The factor makes white
    // arrive early: progress 0.5 gives 0.615, and from about 0.813 on the level is held at 1.
    const double level = inTrack_ ? progress : 1.0 - progress;
    frontWhiteColor_ = std::min(level * 1.23, 1.0);
    update();
}

bool PhoneButtonCell::isInTrack() const
{
    return fade_.isAnimating() || inTrack_;
}

void PhoneButtonCell::setHighLited()
{
    highlited_ = true;
    update();
}

bool PhoneButtonCell::isHighlighted() const
{
    // isDown() covers a press by key or in an untracked cell. The press mark outlives the button's
    // release and lasts until the pointer leaves or tracking is removed.
    return isDown() || (highlited_ && inTrack_);
}

QColor PhoneButtonCell::titleColor() const
{
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    return QColor::fromRgbF(float(frontWhiteColor_), float(frontWhiteColor_), float(frontWhiteColor_));
}

QSize PhoneButtonCell::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // A text of 40 by 13 gives 64 by 22: the floor of 22 keeps the height in the range where
    // badgeRadius() returns 12.
    return {text.width() + 24, std::max(text.height() + 8, 22)};
}

void PhoneButtonCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF frame = rect();
    // The badge goes down first, so that the title is drawn on top of it.
    if (isHighlighted())
        FooterToolBarView::drawBadge(&painter, frame, Qt::black, true, badgeRadius(frame.height()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(titleColor());
    int flags = int(alignment_) | Qt::TextShowMnemonic;
    flags |= wraps_ ? Qt::TextWordWrap : 0;
    const QRect textRect = rect().adjusted(6, 2, -6, -2);
    painter.drawText(textRect, flags, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void PhoneButtonCell::enterEvent(QEnterEvent* event)
{
    if (tracking_ && isActiveWindow())
        doHighlite(true);
    QAbstractButton::enterEvent(event);
}

void PhoneButtonCell::leaveEvent(QEvent* event)
{
    highlited_ = false;
    doHighlite(false);
    QAbstractButton::leaveEvent(event);
}

void PhoneButtonCell::mousePressEvent(QMouseEvent* event)
{
    setHighLited();
    QAbstractButton::mousePressEvent(event);
}

void PhoneButtonCell::changeEvent(QEvent* event)
{
    // A disabled cell loses its tracking.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        tracking_ = false;
    QAbstractButton::changeEvent(event);
}
