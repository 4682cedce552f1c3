/*
 * Lets addresses be dropped anywhere on the expanded box and passes them to its token field. Drag
 * enter sets a highlight flag, leave and drop clear it, and painting reads it to frame the box.
 */
#include "organizer/sms/AddrCollapsibleBox.h"

#include "organizer/sms/AddrTokenField.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

AddrCollapsibleBox::AddrCollapsibleBox(QWidget* parent) : CollapsibleBox(parent)
{
    setAcceptDrops(true);
}

AddrCollapsibleBox::AddrCollapsibleBox(const QRect& frame, QWidget* parent) : CollapsibleBox(frame, parent)
{
    setAcceptDrops(true);
}

void AddrCollapsibleBox::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!isExpanded() || !addressTokens_ || addressTokens_->isReadOnly())
        return;
    if (data->hasFormat(kPeopleUIDsMimeType) || data->hasFormat(kAddressesMimeType) || data->hasText()) {
        event->acceptProposedAction();
        setDragHighlighted(true);
    }
}

void AddrCollapsibleBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragHighlighted(false);
    CollapsibleBox::dragLeaveEvent(event);
}

void AddrCollapsibleBox::dropEvent(QDropEvent* event)
{
    setDragHighlighted(false);
    // Checked again because the box or its token field may have changed since the drag entered.
    if (!isExpanded() || !addressTokens_ || addressTokens_->isReadOnly())
        return;
    addressTokens_->addTokens(addressTokens_->tokensFromMimeData(*event->mimeData()));
    event->acceptProposedAction();
}

void AddrCollapsibleBox::paintEvent(QPaintEvent* event)
{
    CollapsibleBox::paintEvent(event);
    if (!dragHighlighted_)
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    // The inset keeps the 3 pixel pen inside the widget: at width 100 the vertical edges centre on
    // x 1 and 98, covering 0 to 2 and 97 to 99.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

void AddrCollapsibleBox::setDragHighlighted(bool on)
{
    if (dragHighlighted_ == on)
        return;
    dragHighlighted_ = on;
    update();
}
