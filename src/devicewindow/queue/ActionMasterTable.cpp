/*
 * Keeps the listed jobs, one row view for each, and the motions of rows that grow in or shrink
 * out. feedBackList_ gives the order and holds the entries alive, feedBackViewBuffer_ finds a view
 * by entryKey(), and motions_ is keyed by the entry's address. An add or a removal creates a
 * motion, runMotion() stores its progress, reloadTable() turns that into row positions, and
 * finishMotion() ends it. A removed entry stays listed until its motion is over. Motions must be
 * erased before their entry leaves the list, since their callbacks use the bare address.
 */
#include "devicewindow/queue/ActionMasterTable.h"

#include "devicewindow/queue/ActionMasterSubText.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "devicewindow/queue/BlackErrorWindow.h"

#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>

#include <algorithm>

ActionMasterTable::ActionMasterTable(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("actionMasterTable"));
    setAccessibleName(tr("Jobs"));
}

ActionMasterTable::~ActionMasterTable()
{
    // Motions go first because their callbacks reach into this table. The error window is made for
    // window(), not for the table, so it is deleted explicitly.
    motions_.clear();
    delete blackErrorWindow_;
}

// The address tells apart jobs with the same description. The description is part of the key too,
// so it must stay the same while the entry is listed, or its view is no longer found.
QString ActionMasterTable::entryKey(const QVFeedBack& entry)
{
    return QStringLiteral("%1 - %2").arg(entry.description()).arg(quintptr(&entry), 0, 16);
}

// Only lists the entry, refusing null and duplicates by identity; the row view is made later, by
// startAddAnimation() or reloadTable().
bool ActionMasterTable::addActionToMasterTable(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry || std::find(feedBackList_.begin(), feedBackList_.end(), entry) != feedBackList_.end())
        return false;
    feedBackList_.push_back(entry);
    return true;
}

// Takes the entry out at once, with its motion and view. The argument must not refer to the list's
// own element, because erasing shifts the elements while still comparing with it; callers pass a
// copy.
void ActionMasterTable::removeActionFromMasterTable(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry)
        return;
    if (blackErrorWindow_ && blackErrorWindow_->currentFeedBack() == entry)
        blackErrorWindow_->doHide();
    motions_.erase(entry.get());
    if (const auto view = feedBackViewBuffer_.take(entryKey(*entry))) {
        // Checked before hide(), which takes the focus away: a focused row may have its error text
        // in the status line.
        if (view->hasFocus() && statusLine_)
            statusLine_(QString());
        view->hide();
        // Deferred, as the removal may have been set off from inside one of the view's own
        // handlers.
        view->deleteLater();
    }
    feedBackList_.erase(std::remove(feedBackList_.begin(), feedBackList_.end(), entry), feedBackList_.end());
    reloadTable();
}

// Looks up without creating, so null means no row has been made yet. The entry must be alive,
// since its key is built from its description.
ActionMasterView* ActionMasterTable::rowViewOf(const QVFeedBack* entry) const
{
    if (!entry)
        return nullptr;
    return feedBackViewBuffer_.value(entryKey(*entry));
}

// Returns the entry's row, making it on first use. The entry's own nib name comes first, then the
// two-line row if there is a sub-string; the plain row serves the rest and also steps in when a
// load gives null.
ActionMasterView* ActionMasterTable::actionStatusForFeedBack(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry)
        return nullptr;
    const QString key = entryKey(*entry);
    ActionMasterView* view = feedBackViewBuffer_.value(key);
    if (view) {
        if (view->parentWidget() != this)
            view->setParent(this);
    } else {
        const QString nib = entry->statusNibIdent();
        if (!nib.isEmpty())
            view = ActionMasterView::loadNamedActionMasterView(nib, this);
        else if (!entry->displaySubString().isEmpty())
            view = ActionMasterView::loadNamedActionMasterView(ActionMasterSubText::nibName(), this);
        if (!view)
            view = ActionMasterView::loadActionMasterView(this);
        view->setFeedBack(entry);
        hookRow(view);
        feedBackViewBuffer_.insert(key, view);
        view->hide();
        // Waits hidden below the table's current bottom edge until reloadTable() places it.
        view->setGeometry(0, height(), width(), view->rowHeight());
    }
    return view;
}

void ActionMasterTable::hookRow(ActionMasterView* row)
{
    row->onHover = [this](ActionMasterView* view, bool inside) {
        // Only entering a row creates the error window; leaving one hides it if it exists.
        if (inside)
            errorWindow()->displayError(view);
        else if (blackErrorWindow_)
            blackErrorWindow_->doHide();
    };
    row->onErrorFocus = [this](ActionMasterView* view, bool focused) {
        if (!statusLine_)
            return;
        statusLine_(focused && view->feedBack() ? view->errorText() : QString());
    };
}

BlackErrorWindow* ActionMasterTable::errorWindow()
{
    if (!blackErrorWindow_)
        blackErrorWindow_ = new BlackErrorWindow(window());
    return blackErrorWindow_;
}

bool ActionMasterTable::isRemoving(const QVFeedBack* entry) const
{
    const auto found = motions_.find(entry);
    return found != motions_.end() && found->second->removing;
}

void ActionMasterTable::startAddAnimation(const std::shared_ptr<QVFeedBack>& entry)
{
    ActionMasterView* view = actionStatusForFeedBack(entry);
    // An entry already in motion, growing or leaving, keeps that motion.
    if (!view || motions_.count(entry.get()))
        return;
    auto motion = std::make_unique<Motion>();
    motion->animation.setDuration(kAnimationDuration);
    motions_[entry.get()] = std::move(motion);
    view->show();
    view->setDoAnimate(true);
    runMotion(entry.get());
}

void ActionMasterTable::scheduleRemove(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry || std::find(feedBackList_.begin(), feedBackList_.end(), entry) == feedBackList_.end())
        return;
    // Creates an empty slot if the entry has no motion; it is filled below before anything else
    // reads it.
    auto& slot = motions_[entry.get()];
    if (slot && slot->removing)
        return;   // one removal per entry
    // A row still growing in stops where it is and shrinks from there.
    if (!slot)
        slot = std::make_unique<Motion>();
    slot->animation.stop();
    slot->removing = true;
    slot->progress = 0;
    slot->animation.setDuration(kAnimationDuration);
    // The bare address stays valid as long as the motion exists: the list holds the entry, and
    // removeActionFromMasterTable() erases the motion first.
    const QVFeedBack* key = entry.get();
    slot->delay.setCallback([this, key] {
        if (ActionMasterView* view = rowViewOf(key)) {
            view->show();
            view->setDoAnimate(true);
        }
        runMotion(key);
    });
    slot->delay.start(kRemoveDelay);
    reloadTable();
}

void ActionMasterTable::runMotion(const QVFeedBack* entry)
{
    const auto found = motions_.find(entry);
    if (found == motions_.end())
        return;
    Motion& motion = *found->second;
    motion.animation.setProgressHandler([this, entry](double progress) {
        // Looked up afresh on each step, since the motion may have been replaced or erased.
        const auto it = motions_.find(entry);
        if (it == motions_.end())
            return;
        it->second->progress = progress;
        // Queued because finishMotion() destroys the motion, and with it the animation whose
        // handler is running here.
        if (progress >= 1.0)
            QMetaObject::invokeMethod(this, [this, entry] { finishMotion(entry); }, Qt::QueuedConnection);
        reloadTable();
    });
    motion.animation.start();
}

void ActionMasterTable::finishMotion(const QVFeedBack* entry)
{
    const auto found = motions_.find(entry);
    // A removal may be scheduled between the last grow-in step and this queued call. It sets
    // progress back to 0, so the stale finish is ignored. The address is only compared here, never
    // followed, so the entry may be gone already.
    if (found == motions_.end() || found->second->progress < 1.0)
        return;
    const bool removing = found->second->removing;
    motions_.erase(found);
    for (const auto& listed : feedBackList_)
        if (ActionMasterView* view = rowViewOf(listed.get()); view && !motions_.count(listed.get()))
            view->setDoAnimate(false);
    if (!removing) {
        reloadTable();
        return;
    }
    const auto it = std::find_if(feedBackList_.begin(), feedBackList_.end(),
                                 [entry](const auto& listed) { return listed.get() == entry; });
    // Passes a copy of the pointer, since the list element itself is overwritten during the erase.
    if (it != feedBackList_.end())
        removeActionFromMasterTable(std::shared_ptr<QVFeedBack>(*it));
}

// Lays out the rows from top to bottom. For each one, frame is the height drawn and slot the
// height by which the next row moves down; they differ only while a row leaves.
void ActionMasterTable::reloadTable()
{
    int y = 0;
    const int rowWidth = std::max(1, width());
    for (const auto& entry : feedBackList_) {
        ActionMasterView* view = actionStatusForFeedBack(entry);
        const int full = view->rowHeight();
        int slot = full;
        int frame = full;
        const auto found = motions_.find(entry.get());
        // A moving row keeps its contents laid out at full size and shows
        // the part its frame leaves, instead of squeezing them.
        if (QLayout* rowLayout = view->layout()) {
            const bool moving = found != motions_.end();
            if (moving && rowLayout->isEnabled()) {
                // Done once per motion, with the enabled flag as the marker. Disabling the layout
                // keeps the height changes below from arranging the contents again.
                rowLayout->setGeometry(QRect(0, 0, rowWidth, full));
                rowLayout->setEnabled(false);
            } else if (!moving && !rowLayout->isEnabled()) {
                rowLayout->setEnabled(true);
                rowLayout->invalidate();
            }
        }
        if (found != motions_.end()) {
            const double p = found->second->progress;
            if (found->second->removing) {
                // The frame shrinks only to full / kShrinkDivisor while the slot goes to 0, so the
                // rows below close up completely. For a 52 high row at p = 0.25 the slot is 39.
                const double shrunk = double(full) / kShrinkDivisor;
                frame = int(full - (full - shrunk) * p);
                slot = int(full * (1.0 - p));
            } else {
                // A 52 high row at p = 0.25 gets 13 for both.
                frame = slot = int(full * p);
            }
        }
        view->setFixedHeight(std::max(1, frame));
        view->setGeometry(0, y, rowWidth, std::max(1, frame));
        // Heights are kept at 1 or more, so a row with frame 0 has to be hidden here. A row hidden
        // for not being whole still takes up its slot.
        view->setVisible(frame > 0 && (!wholeRowsOnly_ || isWhollyInSight(y, frame)));
        y += slot;
    }
    contentHeight_ = y;
    // The minimum height is what makes an enclosing scroll area scroll.
    setMinimumHeight(y);
    updateGeometry();
}

void ActionMasterTable::setShowsWholeRowsOnly(bool whole)
{
    wholeRowsOnly_ = whole;
    reloadTable();
}

bool ActionMasterTable::isWhollyInSight(int top, int height) const
{
    // The view the list scrolls in; a list that is not in one shows all.
    const QWidget* view = parentWidget();
    if (!view)
        return true;
    // Scrolling moves the table up, so its y is negative. At y = -40 in a view 100 high, 40 to 140
    // is in sight: a 52 high row at 52 fits, one at 104 ends at 156 and does not.
    const int shownTop = -pos().y();
    return top >= shownTop && top + height <= shownTop + view->height();
}

void ActionMasterTable::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolled: the rows in sight are others.
    if (wholeRowsOnly_)
        reloadTable();
}

void ActionMasterTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can come with a change of the view's height, which alters the rows that fit.
    if (wholeRowsOnly_)
        reloadTable();
}
