#include "widgets/ScrollBarStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

#include <algorithm>

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    const bool rightToLeft = option ? option->direction == Qt::RightToLeft
                                    : (widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft());
    const IconKey key{int(icon), rightToLeft, widget ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio()};
    {
        const QMutexLocker locker(&iconsLock_);
        if (const auto known = icons_.constFind(key); known != icons_.constEnd())
            return *known;
    }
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
    if (bar->minimum >= bar->maximum || !(bar->state & State_Enabled))
        return;
    const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    if (thumb.isEmpty())
        return;
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    const bool vertical = bar->orientation == Qt::Vertical;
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
