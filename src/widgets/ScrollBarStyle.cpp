/*
 * Wraps a base style and changes a few of its drawings, leaving the rest to QProxyStyle. Scroll
 * bars are drawn in two passes, the base without its thumb and then the thumb from here; default
 * buttons get a ring on top of the base panel. Icons and busy bar frames are made by the base and
 * then kept, the icons in a locked hash of this object and the frames in QPixmapCache. Where a
 * special case does not apply, the call falls through to the base.
 */
#include "widgets/ScrollBarStyle.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QWidget>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>

#include <algorithm>

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // The option's direction wins over the widget's, and the application's is the last resort, so
    // that the key has a definite direction even without either.
    const bool rightToLeft = option ? option->direction == Qt::RightToLeft
                                    : (widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft());
    const IconKey key{int(icon), rightToLeft, widget ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio()};
    {
        const QMutexLocker locker(&iconsLock_);
        if (const auto known = icons_.constFind(key); known != icons_.constEnd())
            return *known;
    }
    // The lock is not held while the base makes the icon. Two threads may therefore both make the
    // same one, and the later insert simply replaces the earlier.
    const QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    // One not found is asked for again next time.
    if (!made.isNull()) {
        const QMutexLocker locker(&iconsLock_);
        icons_.insert(key, made);
    }
    return made;
}

void ScrollBarStyle::install()
{
    // A second call finds the style in place and does nothing. QApplication takes ownership of the
    // style it is given.
    if (qobject_cast<ScrollBarStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new ScrollBarStyle);
}

QColor ScrollBarStyle::thumbColor(const QPalette& palette, bool active)
{
    // Between the trough and the text: dark on a light ground, light on a
    // dark one.
    const QColor ground = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    // On a white ground with black text each channel comes to 0.55 at rest and 0.38 when active.
    const qreal share = active ? 0.62 : 0.45;
    return QColor::fromRgbF(float(ground.redF() + (text.redF() - ground.redF()) * share),
                            float(ground.greenF() + (text.greenF() - ground.greenF()) * share),
                            float(ground.blueF() + (text.blueF() - ground.blueF()) * share));
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarSlider)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The base draws the trough and the arrows; the thumb is drawn here.
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~SC_ScrollBarSlider;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    // With nothing to scroll, or when disabled, the bar stays a bare trough.
    if (bar->minimum >= bar->maximum || !(bar->state & State_Enabled))
        return;
    const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    if (thumb.isEmpty())
        return;
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    const bool vertical = bar->orientation == Qt::Vertical;
    // The inset is larger across the bar than along it: a vertical thumb 16 wide becomes 11 wide,
    // and the radius of 5.5 makes its ends half circles.
    const QRectF shape = QRectF(thumb).adjusted(vertical ? 2.5 : 1.5, vertical ? 1.5 : 2.5, vertical ? -2.5 : -1.5,
                                                vertical ? -1.5 : -2.5);
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(thumbColor(bar->palette, active));
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
}

void ScrollBarStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    // The base panel goes first, since it would otherwise paint over the ring.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_PanelButtonCommand || !button || !(button->features & QStyleOptionButton::DefaultButton)
        || !(button->state & State_HasFocus) || !(button->state & State_KeyboardFocusChange))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen ring(button->palette.color(QPalette::Highlight), 1.5, Qt::DotLine);
    painter->setPen(ring);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(button->rect).adjusted(3.5, 3.5, -3.5, -3.5), 2, 2);
    painter->restore();
}

void ScrollBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == CE_ProgressBarContents && drawBusyBarFrame(option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

bool ScrollBarStyle::drawBusyBarFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // Minimum and maximum both 0 mark a busy bar. The style object is needed because the animation
    // is looked up among its children, and a painter that scales or rotates would distort a
    // ready-made pixmap.
    if (!bar || bar->minimum != 0 || bar->maximum != 0 || !bar->styleObject || bar->rect.isEmpty()
        || painter->transform().type() > QTransform::TxTranslate)
        return false;
    // The base style moves the stripes by the step of the animation it
    // keeps on the bar: a pixel for each sixtieth of a second, round
    // again after 22. Until it has started one (at the bar's first frame)
    // the bar is drawn as the base draws it.
    const QAbstractAnimation* animation = nullptr;
    for (const QObject* child : bar->styleObject->children())
        if (child->inherits("QProgressStyleAnimation")) {
            // The animation's class is internal to Qt, so it is recognised by name and used
            // through its public base class.
            animation = static_cast<const QAbstractAnimation*>(child);
            break;
        }
    if (!animation)
        return false;
    constexpr int stepsPerSecond = 60;
    constexpr int period = 22;
    // At 510 ms the division gives 30.6, cut to 30, and the remainder by 22 makes step 8.
    const int step = int(animation->currentTime() / (1000.0 / stepsPerSecond)) % period;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Whatever changes the look of a frame has to be in the key, or a bar would show another's
    // picture. Direction and inversion share one number from 0 to 3. The position is left out, so
    // equal bars in different places share frames.
    const QString key = QStringLiteral("mv-busy-bar:%1x%2@%3:%4:%5:%6:%7:%8")
                            .arg(bar->rect.width())
                            .arg(bar->rect.height())
                            .arg(ratio)
                            .arg(bar->palette.cacheKey())
                            .arg(uint(bar->state))
                            .arg(int(bar->direction) * 2 + int(bar->invertedAppearance))
                            .arg(bar->textVisible)
                            .arg(step);
    QPixmap frame;
    if (!QPixmapCache::find(key, &frame)) {
        // The pixmap is sized in device pixels and then told its ratio, so drawing on it still
        // uses the bar's logical coordinates.
        frame = QPixmap((QSizeF(bar->rect.size()) * ratio).toSize());
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QStyleOptionProgressBar at = *bar;
        at.rect.moveTopLeft(QPoint(0, 0));
        QPainter onFrame(&frame);
        // The base is called directly, because this class's own drawControl would come back here,
        // find no cached frame and recurse without end. The copied option keeps the style object,
        // so the base draws from the same animation.
        QProxyStyle::drawControl(CE_ProgressBarContents, &at, &onFrame, widget);
        // Painting has to end before the pixmap is handed to the cache.
        onFrame.end();
        QPixmapCache::insert(key, frame);
    }
    painter->drawPixmap(bar->rect.topLeft(), frame);
    return true;
}
