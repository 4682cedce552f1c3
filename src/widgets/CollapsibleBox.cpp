/*
 * Collapses and expands a framed box by swapping its size with the one kept in otherFrameSize_,
 * its top left corner staying put. setExpanded() exchanges the sizes and flips the state;
 * setFrameSize() then applies the frame at once or, unless a delegate answers false, hands it to a
 * FrameAnimation. That object is a child of the view it moves, steps its entries through
 * applyFrame() and deletes itself at the end. Resizing the box lays out its content again and
 * takes children that are cut off out of keyboard focus.
 */
#include "widgets/CollapsibleBox.h"

#include "widgets/AnimatedObject.h"
#include "widgets/CollapsibleBoxDelegate.h"
#include "widgets/FirstDescendant.h"
#include "widgets/HistoryAnimation.h"
#include "widgets/NSCollapsButton.h"
#include "widgets/NSWindowResizeView.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <vector>

namespace {

bool inLayout(const QWidget* view)
{
    const QWidget* parent = view->parentWidget();
    // A parent can have a layout that does not manage this view, so the view itself is looked up
    // in it.
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget*>(view)) >= 0;
}

// Places a view: a view in a layout takes the height (the layout places it),
// a window follower moves its window along, any other view takes the frame.
void applyFrame(QWidget* view, const QRect& frame)
{
    if (inLayout(view)) {
        // Equal minimum and maximum fix the height, which the layout then has to respect; position
        // and width stay its own choice.
        view->setMinimumHeight(frame.height());
        view->setMaximumHeight(frame.height());
    } else if (auto* follower = qobject_cast<NSWindowResizeView*>(view)) {
        follower->setFrame(frame);
    } else {
        view->setGeometry(frame);
    }
}

// One stepped move of several views, owned by the first of them.
class FrameAnimation : public QObject, public AnimatedObject {
public:
    struct Entry {
        QPointer<QWidget> view;
        QRect from;
        QRect to;
    };

    FrameAnimation(QWidget* owner, std::vector<Entry> entries)
        : QObject(owner)
        , entries_(std::move(entries))
        , animation_(CollapsibleBox::kAnimationDuration)
    {
        // runningOn() finds the animation by this name, as the class has no Q_OBJECT for
        // qobject_cast to work with.
        setObjectName(QLatin1String(kName));
        animation_.setEndHandler([this] { deleteLater(); });
    }
    void start() { animation_.setAnimatedHistoryContainer(this); }
    // Puts every view at its end frame at once.
    void finish()
    {
        animation_.stopAnimation();
        doAnimate(1.0);
        deleteLater();
    }
    bool isRunning() const { return animation_.isAnimating(); }

    void doAnimate(double progress) override
    {
        for (const Entry& entry : entries_) {
            // A view may be destroyed during the move; its QPointer is then null and the others
            // carry on.
            if (!entry.view)
                continue;
            // Going from height 200 to 38, progress 0.5 gives 200 - 81 = 119.
            const auto mix = [progress](int a, int b) { return int(std::lround(a + (b - a) * progress)); };
            applyFrame(entry.view,
                       QRect(mix(entry.from.x(), entry.to.x()), mix(entry.from.y(), entry.to.y()),
                             mix(entry.from.width(), entry.to.width()), mix(entry.from.height(), entry.to.height())));
        }
    }

    static FrameAnimation* runningOn(const QWidget* view)
    {
        for (QObject* child : view->children()) {
            if (child->objectName() == QLatin1String(kName)) {
                auto* animation = static_cast<FrameAnimation*>(child);
                // A finished animation stays a child until deleteLater() takes effect, so it has
                // to be passed over.
                if (animation->isRunning())
                    return animation;
            }
        }
        return nullptr;
    }

private:
    static constexpr const char* kName = "CollapsibleBoxFrameAnimation";
    std::vector<Entry> entries_;
    HistoryAnimation animation_;
};

void animate(QWidget* view, std::vector<FrameAnimation::Entry> entries)
{
    // A move this view already owns is brought to its end first, so two never run on it at once;
    // the start frames are read only after that.
    if (FrameAnimation* running = FrameAnimation::runningOn(view))
        running->finish();
    for (auto& entry : entries)
        entry.from = entry.view->geometry();
    (new FrameAnimation(view, std::move(entries)))->start();
}

} // namespace

CollapsibleBox::CollapsibleBox(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
}

CollapsibleBox::CollapsibleBox(const QRect& frame, QWidget* parent) : CollapsibleBox(parent)
{
    setGeometry(frame);
    otherFrameSize_ = QSize(frame.width(), kCollapsedHeight);
}

void CollapsibleBox::setExpandedState(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    Q_EMIT expandedChanged(expanded_);
}

void CollapsibleBox::awakeFromNib()
{
    // A form that gives no other size collapses the box to 38 points.
    if (!otherFrameSize_.isValid())
        otherFrameSize_ = QSize(width(), kCollapsedHeight);
}

void CollapsibleBox::setExpanded(bool expanded, bool animate)
{
    if (expanded == expanded_)
        return;
    // The target is taken before the current size overwrites it. A 300 by 200 box with other size
    // 300 by 38 heads for 38 and remembers 200 for the way back. The state flips before the resize
    // because setFrameSize() passes it to the delegate.
    const QSize target = otherFrameSize_.isValid() ? otherFrameSize_ : QSize(width(), kCollapsedHeight);
    otherFrameSize_ = size();
    setExpandedState(expanded);
    setFrameSize(target, animate);
}

void CollapsibleBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The content is placed first, since the focus check reads where the children ended up.
    layOutContent();
    updateFocusOfCutContent();
}

void CollapsibleBox::updateFocusOfCutContent()
{
    static const char* const kKeptPolicy = "collapsibleBoxKeptFocusPolicy";
    const QRect shown = rect();
    bool focusCut = false;
    for (QWidget* child : findChildren<QWidget*>()) {
        // A child counts as cut only when no part of it lies inside the box; one partly showing
        // keeps its focus policy.
        const bool cut = !QRect(child->mapTo(this, QPoint(0, 0)), child->size()).intersects(shown);
        const QVariant kept = child->property(kKeptPolicy);
        if (cut && !kept.isValid() && child->focusPolicy() != Qt::NoFocus) {
            // The original policy is stored on the child itself, and its presence marks the child
            // as switched off until it shows again.
            child->setProperty(kKeptPolicy, int(child->focusPolicy()));
            child->setFocusPolicy(Qt::NoFocus);
            // Changing the policy does not take the focus away, so it is noted here and moved on
            // below.
            focusCut = focusCut || child->hasFocus();
        } else if (!cut && kept.isValid()) {
            child->setFocusPolicy(Qt::FocusPolicy(kept.toInt()));
            // Setting an invalid value removes the property, so a later cut stores the policy
            // afresh.
            child->setProperty(kKeptPolicy, QVariant());
        }
    }
    if (!focusCut)
        return;
    if (NSCollapsButton* button = getFirstCollapsButton(); button && button->focusPolicy() != Qt::NoFocus)
        button->setFocus(Qt::OtherFocusReason);
    else if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

void CollapsibleBox::layOutContent()
{
    // While the other size is taller, the content is laid out for that height and cut off instead
    // of squeezed: at 38 with other height 200, the area grows by 162.
    if (QLayout* content = layout(); content && otherFrameSize_.height() > height()) {
        QRect area = contentsRect();
        area.setHeight(area.height() + otherFrameSize_.height() - height());
        content->setGeometry(area);
    }
}

QRect CollapsibleBox::frameForNewSizePinnedToTopLeft(const QSize& size) const
{
    return QRect(geometry().topLeft(), size);
}

void CollapsibleBox::setFrameSizeWithPinningToTopLeft(const QSize& size)
{
    applyFrame(this, frameForNewSizePinnedToTopLeft(size));
}

void CollapsibleBox::setFrameSize(const QSize& size, bool animate)
{
    if (!animate) {
        setFrameSizeWithPinningToTopLeft(size);
        return;
    }
    const QRect target = frameForNewSizePinnedToTopLeft(size);
    // Only an animated change asks the delegate; answering false leaves the frame untouched here,
    // with the state already changed.
    if (delegate_ && !delegate_->collapsibleBox(*this, target, expanded_))
        return;
    ::animate(this, {{this, {}, target}});
}

NSCollapsButton* CollapsibleBox::searchCollapsButton(QWidget* view)
{
    return firstDescendant<NSCollapsButton>(view);
}

void CollapsibleBox::stdAnimateViewAndSiblings(QWidget* view, const QRect& target)
{
    if (!view)
        return;
    const QRect frame = view->geometry();
    // This is how far the bottom edge moves: from y 10, height 200 to y 10, height 38 gives 48 -
    // 210 = -162.
    const int dy = (target.y() + target.height()) - (frame.y() + frame.height());
    std::vector<FrameAnimation::Entry> entries{{view, {}, target}};
    // A layout moves the siblings itself.
    if (QWidget* parent = view->parentWidget(); parent && !inLayout(view)) {
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            // Child windows are skipped because their geometry is not relative to the parent.
            if (!sibling || sibling == view || sibling->isWindow())
                continue;
            const QRect other = sibling->geometry();
            // Only siblings reaching below the view's old bottom edge move: with that edge at 210,
            // one ending at 250 shifts by dy and one ending at 210 stays.
            if (other.y() + other.height() > frame.y() + frame.height())
                entries.push_back({sibling, {}, other.translated(0, dy)});
        }
    }
    animate(view, std::move(entries));
}

bool CollapsibleBox::isAnimating(const QWidget* view)
{
    return view && FrameAnimation::runningOn(view);
}
