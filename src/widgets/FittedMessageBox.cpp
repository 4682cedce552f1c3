#include "widgets/FittedMessageBox.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>

#include <algorithm>

bool FittedMessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible())
        fitToWindow();
    return handled;
}

void FittedMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    fitToWindow();
}

void FittedMessageBox::fitToWindow()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (fitting_ || !owner || width() <= owner->width())
        return;
    fitting_ = true;
    const int fitted = owner->width();
    for (QLabel* label : findChildren<QLabel*>())
        label->setWordWrap(true);
    // The box's own minimum (its buttons, its widest word) may ask for more
    // than the labels: the window's width then bounds it.
    setMinimumWidth(0);
    const int needed = layout() ? layout()->totalHeightForWidth(fitted) : -1;
    setFixedSize(fitted, std::max(needed, height()));
    move(owner->x(), y());
    fitting_ = false;
}
