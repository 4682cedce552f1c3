/*
 * Queues jobs and feeds them one by one through a single running slot, _currentAction. A posted
 * job is sorted into _transJobList and an idle call is scheduled; that call starts the head, which
 * stays in the list while it runs. Its end or suspension frees the slot and schedules the next
 * idle call, so the next start comes from the run loop rather than from inside a job's own report.
 * Delayed calls are registered under the pipe's address and a name, hold the pipe weakly, and can
 * be dropped by name or all together.
 */
#include "jobs/QVActionPipe.h"

#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"

#include "foundation/NamedLog.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <functional>

QVActionPipe::QVActionPipe(const QStringList& actionTypes, const std::shared_ptr<QVActionMachine>& actionMachine)
    : _actionTypes(actionTypes)
    , _actionMachine(actionMachine)
    , _actionDevice(actionMachine ? actionMachine->getActionDevice() : nullptr)
{
}

std::shared_ptr<QVActionPipe> QVActionPipe::allocActionPipe(const QStringList& actionTypes,
                                                            const std::shared_ptr<QVActionMachine>& actionMachine)
{
    if (!actionMachine || !actionMachine->getActionDevice() || actionTypes.isEmpty())
        return nullptr;
    return std::make_shared<QVActionPipe>(actionTypes, actionMachine);
}

QVActionPipe::~QVActionPipe()
{
    killAllActions(false);
    platform::runloop::cancelPreviousPerformRequests(this);
}

std::shared_ptr<QVActionMachine> QVActionPipe::actionMachine() const
{
    return _actionMachine.lock();
}

QList<std::shared_ptr<QVAction>> QVActionPipe::actions() const
{
    return _transJobList;
}

QStringList QVActionPipe::actionTypes() const
{
    return _actionTypes;
}

QStringList QVActionPipe::actionTypesToClose() const
{
    return _actionTypes;
}

bool QVActionPipe::actionTypeFetches(const QString& actionType) const
{
    return _actionTypes.contains(actionType);
}

MFDevice* QVActionPipe::device() const
{
    return _actionDevice;
}

namespace {

// A delayed call of the pipe's scheduler that does not keep the pipe alive.
std::function<void()> idleCallOf(const std::weak_ptr<QVActionPipe>& weakPipe)
{
    return [weakPipe] {
        if (auto pipe = weakPipe.lock())
            pipe->actionPipeIdle();
    };
}

} // namespace

void QVActionPipe::performActionPipeIdle(double delay)
{
    platform::runloop::performAfterDelay(this, jobnames::kPerformActionPipeIdle, delay, idleCallOf(weak_from_this()));
}

void QVActionPipe::schedulePoll()
{
    // One poll at a time, however many idle calls found nothing to start.
    platform::runloop::cancelPreviousPerformRequests(this, jobnames::kPerformActionPipePoll);
    platform::runloop::performAfterDelay(this, jobnames::kPerformActionPipePoll, jobdelay::kPoll,
                                         idleCallOf(weak_from_this()));
}

void QVActionPipe::wakeAfter(double seconds)
{
    platform::runloop::cancelPreviousPerformRequests(this, jobnames::kPerformActionPipeWake);
    // Never sooner than an idle call: a wait that is all but over is not
    // asked about again and again within one instant.
    platform::runloop::performAfterDelay(this, jobnames::kPerformActionPipeWake, std::max(jobdelay::kIdle, seconds),
                                         idleCallOf(weak_from_this()));
}

void QVActionPipe::doAddAction(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return;
    if (!_transJobList.contains(action))
        _transJobList.append(action);
    // A re-sorted job takes a new index too: with jobs at 0, 1 and 2, re-sorting the first gives
    // it 3, which puts it behind the others of its priority.
    action->setActionDevice(device(), shared_from_this(), _jobIndex);
    ++_jobIndex;
    std::stable_sort(_transJobList.begin(), _transJobList.end(),
                     [](const std::shared_ptr<QVAction>& a, const std::shared_ptr<QVAction>& b) {
                         return a->priorityCompare(*b) < 0;
                     });

    const std::shared_ptr<QVAction> head = _transJobList.first();
    // Lower numbers are more urgent. The head may be an older job than the one just added, and it
    // displaces the running job only when it is below kUrgentBelow and that job can suspend.
    if (_currentAction && head != _currentAction && head->priority() < jobpriority::kUrgentBelow
        && _currentAction->canSuspend()) {
        // A job that suspends itself later ends with 0xAC003, which frees the
        // slot; one that cannot just runs on.
        auto running = _currentAction;
        // No idle call is needed here, because the suspension or end of the running job schedules
        // one. The local copy keeps the job alive after _currentAction is reset.
        running->doSuspendAction();
        return;
    }
    performActionPipeIdle(jobdelay::kIdle);
}

void QVActionPipe::resortActionLater(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return;
    std::weak_ptr<QVActionPipe> weakSelf = weak_from_this();
    platform::runloop::performAfterDelay(this, jobnames::kPerformDoAddAction, jobdelay::kResort, [weakSelf, action] {
        auto self = weakSelf.lock();
        if (self && self->_transJobList.contains(action))
            self->doAddAction(action);
    });
}

bool QVActionPipe::addAction(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return false;
    if (action->hasEnded()) {
        QVLOG(qvlog::kStandard,
              jobnames::kEndedActionPostedFormat.arg(jobnames::kPipeAddActionMethod, action->description()));
        return false;
    }
    if (_transJobList.isEmpty())
        _jobIndex = 0;
    // The job has its device but no pipe while willPostToActionPipe() runs; didPostToActionPipe()
    // comes when it is already sorted in.
    action->setActionDevice(device(), nullptr, 0);
    action->willPostToActionPipe();
    doAddAction(action);
    action->didPostToActionPipe();
    return true;
}

bool QVActionPipe::removeAction(const std::shared_ptr<QVAction>& action)
{
    if (!action || !_transJobList.contains(action) || action == _currentAction)
        return false;
    _transJobList.removeOne(action);
    action->actionRemovedFromPipe();
    return true;
}

void QVActionPipe::actionDidEnd(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return;
    auto keepAlive = shared_from_this();
    if (action == _currentAction) {
        _currentAction.reset();
        if (!_pipeCanceld)
            performActionPipeIdle(jobdelay::kIdle);
    }
    // True for the first report only, so the removal hook is not run again when an end is reported
    // twice or killAllActions() took the job out before.
    if (_transJobList.removeOne(action))
        action->actionRemovedFromPipe();
}

void QVActionPipe::actionSuspended(const std::shared_ptr<QVAction>& action)
{
    if (action && action == _currentAction) {
        // The job stays in the list, unlike in actionDidEnd(), so the scheduler can start it again
        // when it is the head.
        _currentAction.reset();
        performActionPipeIdle(jobdelay::kIdle);
    }
}

void QVActionPipe::sessionDied(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return;
    auto keepAlive = shared_from_this();
    if (action == _currentAction)
        _currentAction.reset();
    // Taken out before cancelActionPipe(), which would otherwise cancel the dead job as well.
    if (_transJobList.removeOne(action))
        action->actionRemovedFromPipe();
    cancelActionPipe();
    if (auto machine = actionMachine()) {
        std::weak_ptr<QVActionMachine> weakMachine = machine;
        // Registered under the machine, not the pipe, so that a later kill of this pipe does not
        // drop it. The delay lets the reporting job unwind before the machine kills the rest.
        platform::runloop::performAfterDelay(machine.get(), jobnames::kPerformSessionPipeDied, jobdelay::kPoll,
                                             [weakMachine] {
                                                 if (auto m = weakMachine.lock())
                                                     m->sessionPipeDied();
                                             });
    }
}

bool QVActionPipe::isPipeBlocked() const
{
    return false;
}

void QVActionPipe::actionPipeIdle()
{
    // Returning without a new call is enough: an end, a suspension, a restart or a new job
    // schedules one, and a cancelled pipe starts nothing more.
    if (_currentAction || isPipeBlocked() || _pipeCanceld || _transJobList.isEmpty())
        return;
    auto keepAlive = shared_from_this();

    const std::shared_ptr<QVAction> head = _transJobList.first();
    // A job that ended already waits only for its removal.
    if (head->priority() > jobpriority::kHighestStartable || head->hasEnded() || !head->readyToExecute()) {
        schedulePoll();
        return;
    }
    // The slot is taken before the start, because a job that ends inside doStartAction() must be
    // recognised by actionDidEnd() as the current one. A nonzero result becomes the job's end
    // code; zero leaves it running until it reports its end.
    _currentAction = head;
    const int r = head->doStartAction();
    if (r != 0)
        head->endAction(r);
}

unsigned QVActionPipe::actionCount() const
{
    return static_cast<unsigned>(_transJobList.size());
}

unsigned QVActionPipe::previewCount() const
{
    unsigned count = 0;
    // A job can stand for several: answers of 1, 4 and 1 give 6 where actionCount() gives 3.
    for (const auto& action : _transJobList)
        count += action->previewCount();
    return count;
}

std::shared_ptr<QVAction> QVActionPipe::actionEqualTo(const QVAction& action) const
{
    for (const auto& queued : _transJobList) {
        // An ended job stays in the list until the pipe hears of its end on
        // a later pass; it takes no new requester, who would never hear back.
        if (!queued->hasEnded() && queued->isEqualToAction(action))
            return queued;
    }
    return nullptr;
}

bool QVActionPipe::searchActionEqualToDescripton(const QString& description) const
{
    return std::any_of(_transJobList.begin(), _transJobList.end(),
                       [&](const std::shared_ptr<QVAction>& queued) { return queued->description() == description; });
}

std::shared_ptr<QVAction> QVActionPipe::currentAction() const
{
    return _currentAction;
}

bool QVActionPipe::killAllActions(bool tell)
{
    platform::runloop::cancelPreviousPerformRequests(this);
    const auto jobs = _transJobList;
    for (auto it = jobs.crbegin(); it != jobs.crend(); ++it) {
        const std::shared_ptr<QVAction> action = *it;
        // A waiting job is cut off with a null pipe and removed here by hand. The running one
        // keeps its pipe, so its end can still come through actionDidEnd(), which frees the slot
        // and removes it.
        if (action != _currentAction) {
            action->setActionDevice(device(), nullptr, 0);
            action->killAction(tell);
            _transJobList.removeOne(action);
            action->actionRemovedFromPipe();
        } else {
            action->killAction(tell);
        }
    }
    return true;
}

bool QVActionPipe::isPipeCanceld() const
{
    return _pipeCanceld;
}

void QVActionPipe::cancelActionPipe()
{
    const auto jobs = _transJobList;
    for (auto it = jobs.crbegin(); it != jobs.crend(); ++it)
        (*it)->cancelAction();
    // With this set, actionPipeIdle() returns at once and actionDidEnd() no longer schedules it.
    _pipeCanceld = true;
}
