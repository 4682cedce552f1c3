/*
 * Posts a set of jobs to the action machine and folds their separate reports into one feedback
 * entry. doStartContainer observes each member before posting it; from then on feedBackNotify
 * receives their start, percentage and end reports, drops ended members from the list and posts
 * the combined progress. The shrinking list is the shared state: the percentage, the status and
 * the moment of the container's own end are all derived from it. Members have to be added before
 * the start.
 */
#include "jobs/QVActionContainer.h"

#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"

#include "platform/NotificationCenter.h"

namespace {

// Decides whose error text is kept: an end for lack of work, by suspension or by cancelling is no
// failure, so it leaves the text of an earlier failed member in place.
bool isErrorEnd(int code)
{
    return code != 0 && code != jobcodes::kNothingToDo && code != jobcodes::kSuspended
        && code != jobcodes::kCancelled;
}

} // namespace

QVActionContainer::QVActionContainer() = default;

QVActionContainer::QVActionContainer(std::shared_ptr<QVActionMachine> actionMachine)
    : _actionMachine(std::move(actionMachine))
{
}

QVActionContainer::~QVActionContainer()
{
    // The observers are registered under this object's address, so they are removed before that
    // address becomes invalid.
    for (const auto& member : _actionContainer)
        member->stopFeedBackNotification(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MFDevice* QVActionContainer::getActionDevice() const
{
    return _actionMachine ? _actionMachine->getActionDevice() : nullptr;
}

QList<std::shared_ptr<QVAction>> QVActionContainer::actionContainer() const
{
    return _actionContainer;
}

bool QVActionContainer::addActionToContainer(const std::shared_ptr<QVAction>& action)
{
    if (_isRunning || !_actionMachine || !action || !_actionMachine->validateActionType(action))
        return false;
    _actionContainer.append(action);
    return true;
}

unsigned QVActionContainer::previewCount() const
{
    unsigned count = 0;
    for (const auto& member : _actionContainer)
        count += member->previewCount();
    return count;
}

// A running member counts what it has left, a waiting one what it expects to do. Ended members are
// off the list and add nothing, which is what makes the percentage rise.
unsigned QVActionContainer::actionCount() const
{
    unsigned count = 0;
    for (const auto& member : _actionContainer)
        count += member->isRunning() ? member->actionCount() : member->previewCount();
    return count;
}

bool QVActionContainer::doStartContainer()
{
    if (_actionContainer.isEmpty() || !_actionMachine)
        return false;
    std::weak_ptr<QVFeedBack> weakSelf = weak_from_this();
    // A member may end while it is posted (a preparation step that fails at
    // once): it is observed before it is posted, and the container stays
    // alive and holds its own end back until its start has been posted.
    _selfWhileRunning = weakSelf.lock();
    _isStarting = true;
    // Iterates over a copy, because a refused member, or one that ends while being posted, is
    // taken out of _actionContainer inside the loop.
    const auto members = _actionContainer;
    for (const auto& member : members) {
        member->addFeedBackNotification(this, [weakSelf](const platform::Notification& notification) {
            if (auto self = std::static_pointer_cast<QVActionContainer>(weakSelf.lock()))
                self->feedBackNotify(notification);
        });
        if (_actionMachine->addAction(member))
            continue;
        // A member the machine refused would never report; it is not waited for.
        member->stopFeedBackNotification(this);
        _actionContainer.removeOne(member);
    }
    _isStarting = false;
    // Reached only when the machine refused every member and none reported an end: neither start
    // nor end is posted, and the self-reference is released.
    if (_actionContainer.isEmpty() && !_endedWhileStarting) {
        _selfWhileRunning.reset();
        return false;
    }
    _isRunning = true;
    postStartAction(true);
    // Every accepted member ended during posting. Their ends were only recorded, so the end is
    // posted here, after the start, with the last recorded code.
    if (_actionContainer.isEmpty()) {
        postEndAction(containerEndCode(*_endedWhileStarting));
        _selfWhileRunning.reset();
    }
    return true;
}

bool QVActionContainer::doPostNotify() const
{
    return true;
}

QString QVActionContainer::description() const
{
    return jobnames::kQVActionContainerDescriptionFormat.arg(reinterpret_cast<quintptr>(this), 0, 16);
}

std::shared_ptr<QVFeedBack> QVActionContainer::refContent() const
{
    return _lastFeedBackNotify;
}

bool QVActionContainer::cancelAction()
{
    bool all = true;
    // A member may end inside its cancelAction and so leave the list, hence the copy. The call
    // stands before "&& all" so that the remaining members are cancelled even after one answered
    // false.
    const auto members = _actionContainer;
    for (const auto& member : members)
        all = member->cancelAction() && all;
    return all;
}

int QVActionContainer::feedBackStatus() const
{
    if (!_isRunning)
        return feedbackstatus::kNotPosted;
    if (_actionContainer.isEmpty())
        return feedbackstatus::kContainerDone;
    if (_actionStarted)
        return feedbackstatus::kRunning;
    return feedbackstatus::kParked;
}

float QVActionContainer::calcCurrentProzent() const
{
    if (!_actionStarted)
        return -1.0f;
    if (_actionCount == 0)
        return 100.0f;
    const unsigned remaining = actionCount();
    // A member that grew beyond the count taken at the start shows 0, not a
    // wrapped-around figure.
    if (remaining > _actionCount)
        return 0.0f;
    // Integer arithmetic, rounded down: with 3 counted at the start and 2 remaining, (3 - 2) * 100
    // / 3 gives 33.
    return static_cast<float>((_actionCount - remaining) * 100u / _actionCount);
}

float QVActionContainer::lastFeedBackProz() const
{
    return _lastFeedBackProz;
}

void QVActionContainer::feedBackNotify(const platform::Notification& notification)
{
    // Resetting _selfWhileRunning below can drop the last reference; this one keeps the object
    // valid until the method returns.
    auto keepAlive = weak_from_this().lock();
    const QVariantMap& info = notification.userInfo;
    auto member = QVFeedBack::entryOf(notification);
    if (!member)
        return;
    _lastFeedBackNotify = member;

    const bool hasPercent = info.contains(jobnames::kFeedProcessActionKey);
    if (hasPercent)
        _lastFeedBackProz = info.value(jobnames::kFeedProcessActionKey).toFloat();

    if (info.contains(jobnames::kFeedEndActionKey)) {
        member->stopFeedBackNotification(this);
        for (qsizetype i = 0; i < _actionContainer.size(); ++i) {
            if (static_cast<QVFeedBack*>(_actionContainer.at(i).get()) == member.get()) {
                _actionContainer.removeAt(i);
                break;
            }
        }
        const int code = info.value(jobnames::kFeedEndActionKey).toInt();
        if (isErrorEnd(code)) {
            const QString text = member->feedBackErrorString();
            if (!text.isEmpty() && text != jobnames::kDefaultErrorString)
                _failedMemberErrorString = text;
        }
        memberEnded(member, code);
        // While members are still being posted an empty list does not mean that all are done, so
        // only the code is noted, a later one replacing it, and doStartContainer decides about the
        // end.
        if (_isStarting) {
            _endedWhileStarting = code;
            return;
        }
        if (!_actionContainer.isEmpty()) {
            if (hasPercent)
                postProcessAction(calcCurrentProzent());
            return;
        }
        postEndAction(containerEndCode(code));
        _selfWhileRunning.reset();
        return;
    }
    if (info.contains(jobnames::kFeedStartActionKey)) {
        // The base for the percentage is taken at the first start report, from the members still
        // listed then; one that ended earlier is not part of it. Later starts leave a non-zero
        // base alone.
        if (_actionCount == 0)
            _actionCount = previewCount();
        _lastFeedBackProz = 0.0f;
        _actionStarted = true;
        memberStarted(member);
    }
    if (hasPercent)
        postProcessAction(calcCurrentProzent());
}

void QVActionContainer::memberStarted(const std::shared_ptr<QVFeedBack>&)
{
}

void QVActionContainer::memberEnded(const std::shared_ptr<QVFeedBack>&, int)
{
}

int QVActionContainer::containerEndCode(int lastMemberCode)
{
    return lastMemberCode;
}

int QVActionContainer::feedBackErrorHandling() const
{
    // As a job's: an error end leaves its row in the queue.
    return 2;
}

// A text set on the container wins over a failed member's, and the base class answers only when
// both are empty.
QString QVActionContainer::feedBackErrorString() const
{
    if (!_feedBackErrorString.isEmpty())
        return _feedBackErrorString;
    if (!_failedMemberErrorString.isEmpty())
        return _failedMemberErrorString;
    return QVFeedBack::feedBackErrorString();
}
