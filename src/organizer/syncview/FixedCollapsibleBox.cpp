/*
 * Runs a settings box that swaps between an open and a collapsed size and reports height changes
 * to its delegate. The current size is the widget's own, and otherFrameSize holds the size of the
 * opposite state, so expanding and collapsing exchange the two. setExpanded goes through
 * setFrameSize, which queues the report before the base resizes; fitToWidth resizes directly and
 * reports nothing. The check box helpers look the button up again on each call.
 */
#include "organizer/syncview/FixedCollapsibleBox.h"

#include "organizer/syncview/SynEnableButton.h"
#include "widgets/CollapsibleBoxDelegate.h"
#include "widgets/NSCollapsButton.h"

#include <QLayout>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

FixedCollapsibleBox::FixedCollapsibleBox(QWidget* parent) : CollapsibleBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

FixedCollapsibleBox::~FixedCollapsibleBox() = default;

void FixedCollapsibleBox::setAlternateBack(bool alternate)
{
    alternateBack_ = alternate;
    update();
}

void FixedCollapsibleBox::awakeFromNib()
{
    CollapsibleBox::awakeFromNib();
    // The box drives its own collapse button (named by no box in the form),
    // so a click resizes through setFrameSize and is reflected.
    if (NSCollapsButton* button = getFirstCollapsButton(); button && !button->collapsibleBox()) {
        button->setChecked(isExpanded());
        // Button and box drive each other. The loop ends because setExpanded returns at once when
        // the state already matches, and setChecked emits nothing when the value is unchanged.
        connect(button, &QToolButton::toggled, this, [this](bool on) { setExpanded(on, true); });
        connect(this, &CollapsibleBox::expandedChanged, button, [button](bool on) { button->setChecked(on); });
    }
}

void FixedCollapsibleBox::openFixedBox(bool open)
{
    setExpanded(open, true);
    if (NSCollapsButton* button = getFirstCollapsButton())
        button->setChecked(open); // its toggle finds the box already there
}

SynEnableButton* FixedCollapsibleBox::searchSyncCheck(QWidget* view)
{
    if (!view)
        return nullptr;
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        // A child is tested before its own children are searched, so a check nested in an earlier
        // sibling still wins over a later direct child.
        if (auto* check = qobject_cast<SynEnableButton*>(widget))
            return check;
        if (SynEnableButton* found = searchSyncCheck(widget))
            return found;
    }
    return nullptr;
}

void FixedCollapsibleBox::enableSyncCheck(bool enabled)
{
    if (SynEnableButton* check = syncCheck())
        check->setEnabled(enabled);
}

void FixedCollapsibleBox::setStateSyncCheck(bool on)
{
    if (SynEnableButton* check = syncCheck())
        check->setChecked(on);
}

bool FixedCollapsibleBox::getStateSyncCheck()
{
    SynEnableButton* check = syncCheck();
    // A box without a check reads as off.
    return check && check->isChecked();
}

void FixedCollapsibleBox::queueReflect(int heightChange)
{
    auto* reflecting = dynamic_cast<ScrollReflecting*>(animationDelegate());
    if (!reflecting || heightChange == 0)
        return;
    // Queued, never inline: the delegate may be in the middle of laying out.
    QPointer<FixedCollapsibleBox> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, reflecting, heightChange] {
            // By the time this runs the box may be gone or have another delegate; comparing with
            // the delegate's current value avoids calling through an outdated pointer.
            if (guard && dynamic_cast<ScrollReflecting*>(guard->animationDelegate()) == reflecting)
                reflecting->reflectScrolling(heightChange);
        },
        Qt::QueuedConnection);
}

void FixedCollapsibleBox::setFrameSize(const QSize& size, bool animate)
{
    // Has to come before the resize, because height() must still be the old one: from 200 to 24
    // reports -176.
    queueReflect(size.height() - height());
    CollapsibleBox::setFrameSize(size, animate);
}

void FixedCollapsibleBox::setExpanded(bool expanded, bool animate)
{
    if (expanded == isExpanded())
        return;
    // Read the target before the next line overwrites it. Collapsing a box of 300 x 200 whose
    // other size is 300 x 24 stores 300 x 200 and resizes to 300 x 24.
    const QSize target = otherFrameSize().isValid() ? otherFrameSize() : QSize(width(), kCollapsedHeight);
    setOtherFrameSize(size());
    setExpandedState(expanded);
    setFrameSize(target, animate);
}

int FixedCollapsibleBox::contentHeightForWidth(int width) const
{
    QLayout* content = layout();
    // Without a layout nothing can be measured, so the stored expanded height is used, whichever
    // of the two sizes currently holds it.
    if (!content)
        return isExpanded() ? height() : otherFrameSize().height();
    return content->hasHeightForWidth() ? content->totalHeightForWidth(width) : content->totalSizeHint().height();
}

int FixedCollapsibleBox::minimumContentWidth() const
{
    QLayout* content = layout();
    return content ? content->totalMinimumSize().width() : 0;
}

void FixedCollapsibleBox::fitToWidth(int width)
{
    const int open = contentHeightForWidth(width);
    if (isExpanded()) {
        // The collapsed height is carried over and only its width changes, so a later collapse
        // lands on the right width.
        const int closed = otherFrameSize().isValid() ? otherFrameSize().height() : kCollapsedHeight;
        setOtherFrameSize(QSize(width, closed));
        resize(width, open);
    } else {
        // While collapsed, the newly measured height waits in the other size until the box is
        // opened.
        setOtherFrameSize(QSize(width, open));
        resize(width, height());
    }
    // A collapsed box's content keeps its expanded layout even when only
    // the expanded height changed.
    layOutContent();
}

void FixedCollapsibleBox::paintEvent(QPaintEvent* event)
{
    if (alternateBack_) {
        QPainter painter(this);
        painter.fillRect(rect(), palette().alternateBase());
    }
    CollapsibleBox::paintEvent(event);
}
