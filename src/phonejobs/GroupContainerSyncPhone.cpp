/*
 * Builds the container of a phone's organizer sync, runs its jobs and sums up their result. The
 * factories allocate the container and fill it with one job for each type the device wants synced,
 * with or without a folder wait in front. Starting it fixes the moment the countdown runs to.
 * While it runs, the row's texts come from the running member, and each member's end may update
 * the stored failure, which decides the end code.
 */
#include "phonejobs/GroupContainerSyncPhone.h"

#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionMachine.h"
#include "phone/MFDevice.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/SyncContainerSupport.h"
#include "phonejobs/WaitForFoldersWithMaximumWaitingTimePreprocessor.h"
#include "platform/Exception.h"
#include "platform/Localization.h"

#include <algorithm>
#include <cmath>

// Returns null both when the manager has no job and when it throws, so callers must check the
// result. The exception stops here, which lets the other types still get their jobs.
std::shared_ptr<QVAction> containersupport::organizerUpdateJob(DZDataManager& manager, int type, int priority)
{
    std::shared_ptr<QVAction> job;
    try {
        job = manager.actionToUpdateOrganizerDataOfType(type, priority, false);
    } catch (const platform::Exception& e) {
        QVLOG(qvlog::kXT, containernames::kNoOrganizerJobFormat.arg(type).arg(e.reason()));
        return nullptr;
    }
    if (job)
        job->setExecuteOnlyIfNeeded(true);
    return job;
}

GroupContainerSyncPhone::GroupContainerSyncPhone(std::shared_ptr<QVActionMachine> actionMachine)
    : QVActionContainer(std::move(actionMachine))
{
}

std::shared_ptr<GroupContainerSyncPhone> GroupContainerSyncPhone::initQVActionContainer(
    std::shared_ptr<QVActionMachine> machine, int priority)
{
    auto container = allocQVActionContainer<GroupContainerSyncPhone>(machine);
    if (container)
        container->fill(priority, true);
    return container;
}

std::shared_ptr<GroupContainerSyncPhone> GroupContainerSyncPhone::initQVActionContainerWithoutPreprocessing(
    std::shared_ptr<QVActionMachine> machine, int priority)
{
    auto container = allocQVActionContainer<GroupContainerSyncPhone>(machine);
    if (container)
        container->fill(priority, false);
    return container;
}

void GroupContainerSyncPhone::fill(int priority, bool withPreprocessor)
{
    _hasPreprocessor = withPreprocessor;
    // The device and manager are asked while the container is filled, so a type switched on later
    // is not part of this sync.
    for (const auto& job : organizerSyncActions()) {
        // Each job gets a preprocessor of its own, set before the job joins the container.
        if (withPreprocessor)
            job->setPreprocessAction(WaitForFoldersWithMaximumWaitingTimePreprocessor::preprocessorWithPath(
                QStringLiteral("/"), containernames::kSyncWait));
        // Replaces the priority the job was created with: a remote sync's jobs are created at 4
        // and run at 1.
        job->setPriority(priority);
        addActionToContainer(job);
    }
}

bool GroupContainerSyncPhone::wantsToSyncOrganizerType(int type) const
{
    // All four device checks must agree; without a device no type is synced.
    MFDevice* device = getActionDevice();
    return device && device->canProcessDB(type) && device->wantsToUseSyncEngineAtAll()
        && device->wantsToUseSyncEngineForProperty(type);
}

void GroupContainerSyncPhone::addOrganizerSyncActionIfNeccessaryOfType(int type,
                                                                       QList<std::shared_ptr<QVAction>>& jobs) const
{
    if (!wantsToSyncOrganizerType(type))
        return;
    DZDataManager* manager = containersupport::dataManagerOf(*this);
    if (!manager)
        return;
    if (auto job = containersupport::organizerUpdateJob(*manager, type, containernames::kSyncJobPriority))
        jobs.append(job);
}

QList<std::shared_ptr<QVAction>> GroupContainerSyncPhone::organizerSyncActions() const
{
    QList<std::shared_ptr<QVAction>> jobs;
    for (const int type : containernames::kOrganizerTypeOrder)
        addOrganizerSyncActionIfNeccessaryOfType(type, jobs);
    return jobs;
}

bool GroupContainerSyncPhone::doStartContainer()
{
    // Set before the base class starts the jobs, so the countdown has its end time from the first
    // display. The value serves the display only; the waits get their own limit from fill.
    _stopTime = platform::Clock::instance().now() + containernames::kSyncWait;
    return QVActionContainer::doStartContainer();
}

bool GroupContainerSyncPhone::cancelAction()
{
    // Cancelling may release the last outside reference to the container, and the calls below
    // still need it.
    auto keepAlive = shared_from_this();
    // Copied before the base class cancels, so the waits of all members can be ended even if the
    // member list changes meanwhile.
    const auto members = _actionContainer;
    const bool all = QVActionContainer::cancelAction();
    WaitForFoldersPreprocessor::endWaitsOfCancelledJobs(members);
    return all;
}

void GroupContainerSyncPhone::memberEnded(const std::shared_ptr<QVFeedBack>& member, int code)
{
    if (!jobcodes::isFailure(code))
        return;
    // A job that failed by the phone's loss has marked it lost before its
    // end; one that only ended with the line's loss code marks it here.
    MFDevice* device = getActionDevice();
    // Must run before isPhoneLost is read below, so that a loss confirmed here already counts for
    // this member.
    if (device && MFDevice::isLinkLossCode(code))
        device->confirmPhoneAfterFailure(code);
    const bool loss = MFDevice::isLinkLossCode(code) || (device && device->isPhoneLost());
    // The first failure stays, except that a loss replaces an ordinary one. If job 1 fails
    // ordinarily, job 2 by loss and job 3 by loss again, the sync keeps the code and text of job
    // 2.
    if (_failure && (_failureIsLoss || !loss))
        return;
    _failure = code;
    _failureIsLoss = loss;
    const QString text = member->feedBackErrorString();
    // The default text says nothing about this failure, so it is stored as empty and later leaves
    // the container's own error text alone.
    _failureText = text == jobnames::kDefaultErrorString ? QString() : text;
}

int GroupContainerSyncPhone::containerEndCode(int lastMemberCode)
{
    // Without a stored failure the last member's code stands. If the first job failed and the last
    // went through, the first one's code is returned.
    if (!_failure)
        return lastMemberCode;
    if (!_failureText.isEmpty())
        setFeedBackErrorString(_failureText);
    return *_failure;
}

QString GroupContainerSyncPhone::description() const
{
    return containernames::kGroupActionSyncPhone;
}

bool GroupContainerSyncPhone::isPreparing() const
{
    // Being parked counts as preparing only with folder waits; a container filled without them
    // never shows the countdown.
    return _hasPreprocessor && feedBackStatus() == feedbackstatus::kParked;
}

QString GroupContainerSyncPhone::displayString() const
{
    if (isPreparing())
        return platform::localizedString(containernames::kSyncingPrepare);
    auto running = containersupport::runningMemberOf(_actionContainer);
    if (running)
        return running->displayString();
    // Between its jobs and after the end (a failed sync's row stays in the
    // queue) the row still names the sync.
    return platform::localizedString(containernames::kSyncing);
}

QString GroupContainerSyncPhone::displaySubString() const
{
    if (isPreparing()) {
        // The cut at zero keeps a late start from showing negative seconds. A start at clock time
        // 100 gives a stop time of 130; at 112.4 there are 17.6 seconds left, shown as 17.
        const double left = std::max(0.0, _stopTime - platform::Clock::instance().now());
        return platform::localizedString(containernames::kSyncCountdown).arg(qint64(left));
    }
    auto running = containersupport::runningMemberOf(_actionContainer);
    return running ? running->displaySubString() : QStringLiteral(" ");
}

QString GroupContainerSyncPhone::statusMenueString() const
{
    auto running = containersupport::runningMemberOf(_actionContainer);
    return running ? running->statusMenueString() : QVActionContainer::statusMenueString();
}
