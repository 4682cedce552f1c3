/*
 * Holds the job queue in one pane of the nearest enclosing splitter and divides the splitter's
 * height between the two panes. The splitter is looked up through the parents on each use, and an
 * event filter on it as well as a short timer lead to adjustSubviews(). The state lives in
 * collapsed_, and the sign of the position stored in the queue carries it from one place to the
 * next: removeActionMaster() writes it, addActionMaster() reads it.
 */
#include "devicewindow/ActionMasterPlace.h"

#include "devicewindow/queue/ActionMasterHdlr.h"

#include "widgets/BetterSplitView.h"

#include <QEvent>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

ActionMasterPlace::ActionMasterPlace(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("actionMasterPlace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    relayout_.setCallback([this] { adjustSubviews(); });
}

double ActionMasterPlace::calcHeadeHeight() const
{
    if (!headerTable_ || !headerTable_->model())
        return 1.0;
    const int rows = headerTable_->model()->rowCount();
    const double spacing = headerTable_->showGrid() ? 1.0 : 0.0;
    if (headerRowHeight_) {
        double sum = 0;
        for (int row = 0; row < rows; ++row)
            sum += headerRowHeight_(row);
        // Two rows of 20 and 22 with a grid give 2 * (1 + 1) + 16 + 42 = 62. Without heightOfRow,
        // three rows of 20 with a grid give 3 * (1 + 20) + 16 = 79.
        return rows * (spacing + 1) + 16 + sum;
    }
    return rows * (spacing + headerTable_->verticalHeader()->defaultSectionSize()) + 16;
}

QSplitter* ActionMasterPlace::getSplittView() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* split = qobject_cast<QSplitter*>(up))
            return split;
    return nullptr;
}

void ActionMasterPlace::setHeaderTable(QTableView* table, std::function<double(int)> heightOfRow)
{
    headerTable_ = table;
    headerRowHeight_ = std::move(heightOfRow);
    // The pane must already sit in its split view here: the delegate is set at this point only,
    // whereas addActionMaster() repeats just watchSplit().
    if (auto* split = qobject_cast<BetterSplitView*>(getSplittView()))
        split->setDelegate(this);
    watchSplit();
}

void ActionMasterPlace::watchSplit()
{
    QSplitter* split = getSplittView();
    if (split == watchedSplit_)
        return;
    if (watchedSplit_)
        watchedSplit_->removeEventFilter(this);
    watchedSplit_ = split;
    if (split)
        split->installEventFilter(this);
}

bool ActionMasterPlace::eventFilter(QObject* watched, QEvent* event)
{
    // Before the split view lays its panes out anew: the upper one keeps
    // the height it had, and this pane takes the change.
    if (watched == watchedSplit_ && event->type() == QEvent::Resize)
        adjustSubviews();
    return QWidget::eventFilter(watched, event);
}

bool ActionMasterPlace::isCollabsed() const
{
    // collapsed_ outlives the queue, as removeActionMaster() does not reset it.
    return actionMaster_ && collapsed_;
}

double ActionMasterPlace::topFrameHight() const
{
    QSplitter* split = getSplittView();
    if (!split || split->count() == 0)
        return 0;
    const double top = split->widget(0)->height();
    return isCollabsed() ? -top : top;
}

void ActionMasterPlace::collapseMaster()
{
    if (isCollabsed() || !actionMaster_)
        return;
    collapsed_ = true;
    // Read after the flag is set and before the panes move: an upper pane of 300 is stored as
    // -300.
    actionMaster_->setLastWinPos(topFrameHight());
    setMaximumHeight(kHeaderHeight);
    relayout_.start(kRelayoutDelay);
}

void ActionMasterPlace::expandMaster()
{
    if (!isCollabsed())
        return;
    collapsed_ = false;
    actionMaster_->setLastWinPos(topFrameHight());
    // The limit has to go before setSizes(), or the splitter would hold this pane at the header's
    // height.
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (QSplitter* split = getSplittView(); split && split->count() == 2) {
        const int total = split->orientation() == Qt::Vertical ? split->height() : split->width();
        // Opens the queue as far as the header list allows: with a total of 600, a handle of 1 and
        // a minimum of 79 the panes get 79 and 520. Rounding up keeps the last row whole.
        const int top = int(std::ceil(calcHeadeHeight()));
        split->setSizes({top, std::max(0, total - top - split->handleWidth())});
    }
    relayout_.start(kRelayoutDelay);
}

void ActionMasterPlace::adjustSubviews()
{
    QSplitter* split = getSplittView();
    if (!split || split->count() != 2)
        return;
    // The upper pane keeps its height (the header's distance from the
    // bottom when collapsed); the queue's pane takes the rest.
    const int total = split->height();
    const int divider = split->handleWidth();
    // Collapsed, a height of 500 with a handle of 1 gives 481 and 18. Expanded, an upper pane of
    // 200 stays 200 and this one gets 299; if the height falls to 150, the upper one is cut to
    // 149. The inner max keeps clamp's upper bound from dropping below 0.
    const int top = isCollabsed() ? std::max(0, total - kHeaderHeight)
                                  : std::clamp(split->sizes().value(0), 0, std::max(0, total - divider));
    split->setSizes({top, std::max(0, total - top - divider)});
}

void ActionMasterPlace::addActionMaster(ActionMasterHdlr* master)
{
    if (actionMaster_ || !master)
        return;
    master->setParent(this);
    actionMaster_ = master;
    layout()->addWidget(master);
    master->move(0, 0);
    master->resize(size());
    master->show();
    master->update();
    watchSplit();
    // Read before collapseMaster() or expandMaster() overwrites it. Both need actionMaster_ to be
    // set already, and a position of 0 keeps the present state.
    double remembered = master->lastWinPos();
    if (!std::isfinite(remembered))
        remembered = 0;   // no usable position: none
    if (remembered < 0 && !collapsed_)
        collapseMaster();
    else if (remembered > 0 && collapsed_)
        expandMaster();
    relayout_.start(kRelayoutDelay);
}

void ActionMasterPlace::removeActionMaster()
{
    if (!actionMaster_)
        return;
    // Must come before actionMaster_ is cleared, since without a queue topFrameHight() loses its
    // minus sign.
    actionMaster_->setLastWinPos(topFrameHight());
    layout()->removeWidget(actionMaster_);
    // Kept by the window until the next center places it.
    actionMaster_->hide();
    actionMaster_->setParent(window() != this ? window() : nullptr);
    actionMaster_ = nullptr;
}

std::optional<qreal> ActionMasterPlace::constrainMinCoordinate(BetterSplitView& split, qreal proposed, int index)
{
    if (index != 1)
        return proposed;
    // Collapsed, this equals the maximum below (481 for a height of 500), so the divider cannot be
    // dragged.
    return isCollabsed() ? split.height() - kHeaderHeight : calcHeadeHeight();
}

std::optional<qreal> ActionMasterPlace::constrainMaxCoordinate(BetterSplitView& split, qreal proposed, int index)
{
    if (index != 1)
        return proposed;
    return split.height() - kHeaderHeight;
}
