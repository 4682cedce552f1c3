#include "widgets/FittedMessageBox.h"

#include <QLabel>
#include <QLayout>

#include <algorithm>

void FittedMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || width() <= owner->width())
        return;
    const int fitted = owner->width();
    for (QLabel* label : findChildren<QLabel*>())
        label->setWordWrap(true);
    const int needed = layout() ? layout()->totalHeightForWidth(fitted) : -1;
    setFixedSize(fitted, std::max(needed, height()));
    move(owner->x(), y());
}
