/*
 * Runs the first sync of organizer types whose setting was switched on but not yet taken over.
 * Members are chosen only when the container starts, by comparing the device's work and main sync
 * environments type by type. As members end, the group checks whether the phone is still there and
 * stores the failure that decides its end code.
 */
#include "phonejobs/OrganizerApplySyncGroup.h"

#include "jobs/JobCodes.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "phonejobs/PhoneJobNames.h"
#include "platform/Localization.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/SyncContainerSupport.h"
#include "phonejobs/WaitForFoldersPreprocessor.h"

namespace {

// "SyncMode" of the type's entry; a missing environment, entry or key is 0.
qlonglong applyGroupSyncMode(const QVariantMap* environment, const QString& typeName)
{
    if (!environment)
        return 0;
    return environment->value(typeName).toMap().value(containernames::kSyncMode).toLongLong();
}

} // namespace

OrganizerApplySyncGroup::OrganizerApplySyncGroup(std::shared_ptr<QVActionMachine> actionMachine)
    : QVActionContainer(std::move(actionMachine))
{
}

bool OrganizerApplySyncGroup::doStartContainer()
{
    MFDevice* device = getActionDevice();
    DZDataManager* manager = containersupport::dataManagerOf(*this);
    // Without a device or manager no jobs are added, yet the base class is still started and
    // decides what an empty container does.
    if (device && manager) {
        SyncEnvironment& environments = device->syncEnvironment();
        // Only types 0 to 3 are looked at; type 4 never gets a job here.
        for (int type = 0; type <= 3; ++type) {
            if (!device->canProcessDB(type) || device->wasDatabaseSynced(type))
                continue;
            const QString name = device->dbName(type);
            const QVariantMap* work = environments.requestWorkSyncEnvironment();
            const std::optional<QVariantMap> main = environments.mainSyncEnvironment();
            // Modes of 1 in work and 0 in main give a job; 1 and 1 (already on), 0 and 0 (off) or
            // 0 and 1 (switched off) give none.
            if (applyGroupSyncMode(work, name) == 0 || applyGroupSyncMode(main ? &*main : nullptr, name) != 0)
                continue;
            auto job = containersupport::organizerUpdateJob(*manager, type, containernames::kSyncJobPriority);
            if (!job)
                continue;
            // The job was created at priority 4 and is raised or lowered to that of applied types,
            // 1, before it joins the group.
            job->setPriority(containernames::kAppliedTypePriority);
            addActionToContainer(job);
        }
    }
    return QVActionContainer::doStartContainer();
}

bool OrganizerApplySyncGroup::cancelAction()
{
    auto keepAlive = shared_from_this();
    // The copy keeps the full member list for ending the waits after the base class has cancelled.
    const auto members = _actionContainer;
    const bool all = QVActionContainer::cancelAction();
    WaitForFoldersPreprocessor::endWaitsOfCancelledJobs(members);
    return all;
}

void OrganizerApplySyncGroup::memberEnded(const std::shared_ptr<QVFeedBack>& member, int code)
{
    // The base class goes first, so that a loss text set below is not overwritten by its handling
    // of the member.
    QVActionContainer::memberEnded(member, code);
    // These ends say nothing about the phone's presence, so they neither trigger the check below
    // nor count as a failure.
    if (code == 0 || code == jobcodes::kNothingToDo || code == jobcodes::kSuspended || code == jobcodes::kCancelled)
        return;
    MFDevice* device = getActionDevice();
    // A false answer means the phone is gone. Without a device the question can't be asked and the
    // failure counts as an ordinary one.
    const bool lost = device && !device->confirmPhoneAfterFailure(code);
    if (lost)
        setFeedBackErrorString(platform::localizedString(phonejobnames::kPhoneLostDuring).arg(displayString()));
    // The first failure, or the phone's loss after another one.
    if (jobcodes::isFailure(code) && (!_failure || (lost && !_failureIsLoss))) {
        // Code and loss flag change together, since the flag decides whether a later loss may
        // still replace the code. After an ordinary failure, a loss and another failure, the code
        // of the loss remains.
        _failure = code;
        _failureIsLoss = lost;
    }
}

int OrganizerApplySyncGroup::containerEndCode(int lastMemberCode)
{
    return _failure.value_or(lastMemberCode);
}

float OrganizerApplySyncGroup::calcCurrentProzent() const
{
    const float percent = QVActionContainer::calcCurrentProzent();
    const unsigned count = actionCount();
    // Both counts are divisors below, so a zero in either returns the base class's percentage as
    // it is.
    if (count == 0 || _actionCount == 0)
        return percent;
    // With both counts at 4, a base percentage of 40 and a last feedback of 50, this gives 10 +
    // 12.5 = 22.5.
    return percent / float(count) + _lastFeedBackProz / float(_actionCount);
}

QString OrganizerApplySyncGroup::displayString() const
{
    return platform::localizedString(containernames::kSyncingPrepare);
}

QString OrganizerApplySyncGroup::displaySubString() const
{
    auto running = containersupport::runningMemberOf(_actionContainer);
    return running ? running->displaySubString() : QStringLiteral(" ");
}
