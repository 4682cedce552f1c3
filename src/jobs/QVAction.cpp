/*
 * Carries one job through posting, start, progress and end. willPostToActionPipe() gives the
 * preparation step its job before didPostToActionPipe() starts that step; doStartAction() then
 * runs the job, and endAction() handles success, failure, time-out, cancellation and suspension
 * alike. The requester is called directly, whereas the pipe hears of an end on a later pass of the
 * main loop. The weak link to the pipe, _doCancel and _ended together decide what a call may still
 * do.
 */
#include "jobs/QVAction.h"

#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "jobs/JobsLog.h"
#include "jobs/QVActionNotify.h"
#include "jobs/QVActionPipe.h"
#include "jobs/QVDoubleNotify.h"
#include "jobs/QVPreprocessAction.h"

#include "foundation/NamedLog.h"
#include "platform/Exception.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

#include <QDebug>

QVAction::QVAction()
    : _timer([this] { timeoutAction(); })
{
}

QVAction::QVAction(std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
    : QVAction()
{
    _feedBackErrorHandling = 2;
    _qvaPriority = jobpriority::kDefault;
    _notify = std::move(notify);
    _userInfo = std::move(userInfo);
}

QVAction::~QVAction()
{
    // The timer's callback holds a bare this, so it must not fire once the job is gone.
    _timer.stop();
}

// Null while no shared_ptr owns the job, as during construction. Methods that call out keep the
// result in keepAlive, because a callback may drop the last other reference.
std::shared_ptr<QVAction> QVAction::selfAction()
{
    return std::static_pointer_cast<QVAction>(weak_from_this().lock());
}

bool QVAction::setPreprocessAction(std::shared_ptr<QVPreprocessAction> step)
{
    // A step can be set only before the job is in a pipe, since posting is what hands the step its
    // job and starts it.
    if (!step || privateActionData())
        return false;
    _preprocessAction = std::move(step);
    return true;
}

std::shared_ptr<QVPreprocessAction> QVAction::preprocessAction() const
{
    return _preprocessAction;
}

QString QVAction::statusNibIdent() const
{
    return _statusNibIdent;
}

void QVAction::setStatusNibIdent(const QString& ident)
{
    _statusNibIdent = ident;
}

bool QVAction::executeOnlyIfNeeded() const
{
    return _executeOnlyIfNeeded;
}

void QVAction::setExecuteOnlyIfNeeded(bool flag)
{
    _executeOnlyIfNeeded = flag;
}

int QVAction::feedBackErrorHandling() const
{
    return _feedBackErrorHandling;
}

QString QVAction::feedBackErrorString() const
{
    if (!_feedBackErrorString.isEmpty())
        return _feedBackErrorString;
    return QVFeedBack::feedBackErrorString();
}

void QVAction::setFeedBackErrorString(const QString& text)
{
    _feedBackErrorString = text;
}

QString QVAction::generateErrorString(int code) const
{
    const QString key = QString::number(code);
    const QString text = platform::localizedString(key);
    // A result equal to the key is taken as a missing table entry.
    if (!text.isEmpty() && text != key)
        return text;
    return jobnames::kUnspecifiedErrFormat.arg(platform::localizedString(jobnames::kUnspecifiedErrKey))
        .arg(static_cast<uint>(code), 0, 16);
}

QString QVAction::endErrorString(int code) const
{
    return code == jobcodes::kTimedOut ? QString() : generateErrorString(code);
}

bool QVAction::addNotify(std::shared_ptr<QVActionNotify> notify, const QVariant& userInfo)
{
    if (!notify || notify == _notify)
        return false;
    // Tested first so that a third requester joins the existing fan-out instead of wrapping it in
    // another one.
    if (auto fanOut = std::dynamic_pointer_cast<QVDoubleNotify>(_notify))
        return fanOut->addNotify(std::move(notify), userInfo);
    if (!_notify) {
        // No requester yet: the new one is the only one, and its answers count.
        _notify = std::move(notify);
        _userInfo = userInfo;
        return true;
    }
    // The first requester's user info moves into the fan-out with it, so the job's own is cleared
    // and getUserInfo() gives an invalid value from here on.
    _notify = std::make_shared<QVDoubleNotify>(_notify, _userInfo, std::move(notify), userInfo);
    _userInfo = QVariant();
    return true;
}

bool QVAction::didUpdateActionWithPriorityAndListenerFromAction(QVAction& other)
{
    if (hasEnded() || !isEqual(other))
        return false;
    // Smaller is more urgent: a job at 4 that absorbs one at 1 goes to 1. setPriority() may refuse
    // this for a running job, but the other requester is added all the same.
    if (priority() > other.priority())
        setPriority(other.priority());
    addNotify(other.notify(), other.getUserInfo());
    return true;
}

void QVAction::setActionDevice(MFDevice* device, const std::shared_ptr<QVActionPipe>& pipe, unsigned jobIndex)
{
    _actionDevice = device;
    _privateActionData = pipe;
    _jobIndex = jobIndex;
}

void QVAction::willPostToActionPipe()
{
    if (_preprocessAction)
        _preprocessAction->setAction(selfAction());
}

void QVAction::didPostToActionPipe()
{
    // Started before the preparation step, so the time spent in that step counts as waiting.
    startTimerWithTimeout(waitTimeout());
    if (auto step = _preprocessAction) {
        const int r = step->startPreprocess();
        postPreprocessStart(r == 0);
        if (r != 0)
            step->endPreprocess(r);
    }
}

unsigned QVAction::jobIndex() const
{
    return _jobIndex;
}

void QVAction::setNotify(std::shared_ptr<QVActionNotify> notify)
{
    _notify = std::move(notify);
}

std::shared_ptr<QVActionNotify> QVAction::notify() const
{
    return _notify;
}

MFDevice* QVAction::getActionDevice() const
{
    return _actionDevice;
}

void QVAction::doPostNotifications(bool on)
{
    _postNotifications = on;
}

bool QVAction::doPostNotify() const
{
    return _postNotifications;
}

bool QVAction::isInOpenProgress() const
{
    return false;
}

double QVAction::waitTimeout() const
{
    return _waitTimeout;
}

void QVAction::setWaitTimeout(double seconds)
{
    _waitTimeout = seconds;
}

double QVAction::runTimeout() const
{
    return _runTimeout;
}

void QVAction::setRunTimeout(double seconds)
{
    _runTimeout = seconds;
}

void QVAction::stopTimer()
{
    // Raised even when no timer is active, because this is what cancels a start that
    // startTimerWithTimeout() has queued but that has not run yet.
    ++_timerGeneration;
    if (_timer.isActive()) {
        qCDebug(lcJobs).noquote() << jobnames::kInvalidatingTimer;
        _timer.stop();
    }
}

void QVAction::timeoutAction()
{
    auto keepAlive = selfAction();
    stopTimer();
    // A running job that cannot suspend outlives its time-out: the timer has been stopped and the
    // job goes on without one.
    if (!isRunning() || canSuspend())
        endAction(jobcodes::kTimedOut);
}

void QVAction::setupTimerWithTimeout(double seconds)
{
    stopTimer();
    if (seconds != jobdelay::kNoTimeout)
        _timer.start(seconds);
}

void QVAction::startTimerWithTimeout(double seconds)
{
    stopTimer();
    if (seconds == jobdelay::kNoTimeout || seconds <= 0)
        return;
    // Read after stopTimer() has raised it, so only the latest of several calls counts. If two
    // calls make it 5 and then 6, the first lambda finds 6 instead of its 5 and does nothing.
    const quint64 generation = _timerGeneration;
    std::weak_ptr<QVFeedBack> weakSelf = weak_from_this();
    platform::runloop::performOnMainThread([weakSelf, generation, seconds] {
        auto self = std::static_pointer_cast<QVAction>(weakSelf.lock());
        // Dropped when the timer was stopped meanwhile or the job has ended.
        if (self && self->_timerGeneration == generation && !self->_ended)
            self->setupTimerWithTimeout(seconds);
    });
}

bool QVAction::hasPendingTimer() const
{
    return _timer.isActive();
}

// A job that merely waits is ended at once. A running one that can suspend, or one that is parked
// or opening, only gets the flag, which doStartAction() and processAction() act on later. False
// means that it was cancelled before or is running and cannot suspend.
bool QVAction::cancelAction()
{
    auto keepAlive = selfAction();
    stopTimer();
    if (_doCancel)
        return false;
    if (isRunning()) {
        if (!canSuspend())
            return false;
    } else if (feedBackStatus() != feedbackstatus::kParked && !isInOpenProgress()) {
        endAction(jobcodes::kCancelled);
    }
    _doCancel = true;
    return true;
}

// Ends the job even while it runs, without asking canSuspend(). With tell false only the requester
// is left out; postEndAction() and the report to the pipe still happen.
bool QVAction::killAction(bool tell)
{
    auto keepAlive = selfAction();
    if (!tell)
        _notify.reset();
    endAction(jobcodes::kCancelled);
    return true;
}

QVariant QVAction::getUserInfo() const
{
    return _userInfo;
}

void QVAction::setUserInfo(const QVariant& userInfo)
{
    _userInfo = userInfo;
}

unsigned QVAction::actionCount() const
{
    return 1;
}

unsigned QVAction::previewCount() const
{
    return actionCount();
}

int QVAction::feedBackStatus() const
{
    if (!privateActionData())
        return feedbackstatus::kNotPosted;
    // Tested before isRunning(), so a running job that is flagged for cancellation already reports
    // kCancelled.
    if (_doCancel)
        return feedbackstatus::kCancelled;
    if (isRunning())
        return feedbackstatus::kRunning;
    // Both conditions are needed: the parking priority alone, without a step, reports kQueued.
    if (_preprocessAction && priority() == jobpriority::kParked)
        return feedbackstatus::kParked;
    return feedbackstatus::kQueued;
}

QString QVAction::description() const
{
    return jobnames::kQVActionDescription;
}

bool QVAction::isEqualToAction(const QVAction& other) const
{
    return isEqual(other);
}

bool QVAction::isEqual(const QVAction& other) const
{
    // Identity, not content: two separate jobs for the same work are unequal, and
    // didUpdateActionWithPriorityAndListenerFromAction() then refuses to merge them.
    return this == &other;
}

namespace {
template <typename T>
int compareValues(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace

int QVAction::priorityCompare(const QVAction& other) const
{
    // Only equal priorities go on to the job index: 4 with index 7 comes before 4 with index 9,
    // but after 3 with any index.
    if (const int c = compareValues(priority(), other.priority()))
        return c;
    return compareValues(jobIndex(), other.jobIndex());
}

int QVAction::feedBackStatusCompare(const QVAction& other) const
{
    return compareValues(feedBackStatus(), other.feedBackStatus());
}

bool QVAction::setPriority(int priority)
{
    auto pipe = privateActionData();
    if (_actionDevice && pipe) {
        if (isRunning())
            return false;
        // The new value is stored only after this call, so the job still shows its old priority
        // while the request is made.
        if (priority != _qvaPriority)
            pipe->resortActionLater(selfAction());
    }
    _qvaPriority = priority;
    return true;
}

int QVAction::priority() const
{
    return _qvaPriority;
}

bool QVAction::isRunning() const
{
    auto pipe = privateActionData();
    return pipe && pipe->currentAction().get() == this;
}

int QVAction::doStartAction()
{
    auto keepAlive = selfAction();
    stopTimer();
    int r = 0;
    try {
        // The first reason not to start wins, and the requester is asked only when no cancellation
        // or failed preparation stands in the way. The code is returned to the caller; endAction()
        // is not called here.
        if (_doCancel)
            r = jobcodes::kCancelled;
        else if (_preprocessAction && _preprocessAction->preErr() != 0)
            r = _preprocessAction->preErr();
        else if (auto requester = _notify; requester && !requester->startAction(*this))
            r = jobcodes::kRefused;
        else
            r = startAction();
    } catch (const platform::Exception& e) {
        qCWarning(lcJobs).noquote() << description() << e.name() << e.reason();
        r = jobcodes::kStartException;
    }
    // The run time-out replaces the waiting one stopped above. If startAction() has already ended
    // the job, the queued timer start finds _ended set and is dropped.
    if (r == 0)
        startTimerWithTimeout(runTimeout());
    postStartAction(r == 0);
    return r;
}

bool QVAction::processAction(float percent)
{
    // This is how running work learns of cancelAction(): its next progress report is answered with
    // false, without reaching the requester.
    if (_doCancel)
        return false;
    postProcessAction(percent);
    if (auto requester = _notify)
        return requester->processAction(*this, percent);
    return true;
}

bool QVAction::readyToExecute()
{
    return true;
}

int QVAction::startAction()
{
    throw platform::Exception(jobnames::kUnimplementedFunctionError, jobnames::kUnimplementedStartAction);
}

QString QVAction::actionType() const
{
    throw platform::Exception(jobnames::kUnimplementedFunctionError, jobnames::kUnimplementedActionType);
}

void QVAction::actionRemovedFromPipe()
{
    _privateActionData.reset();
}

void QVAction::endAction(int code)
{
    auto keepAlive = selfAction();
    // A suspension does not set _ended, so a suspended job can be started again and still have its
    // real end.
    if (_ended) {
        QVLOG(qvlog::kStandard, jobnames::kSecondEndFormat.arg(jobnames::kEndActionMethod, description()).arg(code));
        return;
    }
    stopTimer();

    int err = code;
    if (err == jobcodes::kTransportSuspended)
        err = jobcodes::kSuspended;
    else if (err == jobcodes::kTransportCancelled)
        err = jobcodes::kCancelled;
    // The engine's own codes carry no error text.
    const bool withText = err != jobcodes::kNothingToDo && err != jobcodes::kSuspended
        && err != jobcodes::kCancelled && err != jobcodes::kTimedOut;
    // Set before anyone hears of the end, so that an end re-entered from a
    // requester (a kill of the remaining sub-jobs, say) is ignored.
    if (err != jobcodes::kSuspended)
        _ended = true;
    // A time-out is put to endErrorString() as well, which answers null for it, so
    // feedBackErrorString() falls back to the base class.
    _feedBackErrorString = withText || err == jobcodes::kTimedOut ? endErrorString(err) : QString();

    postEndAction(err);   // a suspension posts a progress of -1.0 instead

    if (auto requester = _notify)
        requester->endAction(*this, err);

    // Looked up only after the requester has returned, so a job taken out of its pipe during that
    // call is not reported to it.
    auto pipe = privateActionData();
    if (!pipe)
        return;   // a job in no pipe keeps its requester
    // The pipe hears of the end on a later pass of the loop.
    void (QVActionPipe::*report)(const std::shared_ptr<QVAction>&) = &QVActionPipe::actionDidEnd;
    if (err == jobcodes::kSessionDied)
        report = &QVActionPipe::sessionDied;
    else if (err == jobcodes::kSuspended)
        report = &QVActionPipe::actionSuspended;
    // The queued call owns the job but not the pipe: the job survives until the pipe has handled
    // it, and a pipe destroyed before then is skipped.
    std::weak_ptr<QVActionPipe> weakPipe = pipe;
    platform::runloop::performOnMainThread([weakPipe, keepAlive, report] {
        if (auto p = weakPipe.lock())
            (p.get()->*report)(keepAlive);
    });
    // A suspended job keeps its requester because it will be started again; any other end releases
    // it.
    if (err == jobcodes::kSuspended)
        resetActionForStartAfterSuspend();
    else
        _notify.reset();
}

bool QVAction::canSuspend() const
{
    // True lets a time-out end the running job and lets cancelAction() flag it; false shields it
    // from both, though not from killAction().
    return true;
}

bool QVAction::doSuspendAction()
{
    return false;
}

void QVAction::resetActionForStartAfterSuspend()
{
    // A flag left set would make the next doStartAction() return kCancelled instead of resuming
    // the work.
    _doCancel = false;
}

std::shared_ptr<QVActionPipe> QVAction::privateActionData() const
{
    return _privateActionData.lock();
}

bool QVAction::isCancelled() const
{
    return _doCancel;
}

bool QVAction::hasEnded() const
{
    return _ended;
}
