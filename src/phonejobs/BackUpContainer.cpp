#include "phonejobs/BackUpContainer.h"

#include "jobs/JobCodes.h"

#include "device/MFDeviceInfo.h"
#include "phone/MFDevice.h"
#include "phonejobs/PhoneJobNames.h"
#include "platform/Localization.h"
#include "phonejobs/GroupActionBackupPhone.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/SyncContainerSupport.h"
#include "phonejobs/WaitForFoldersWithMinimumWaitingTimePreprocessor.h"

#include <iterator>

BackUpContainer::BackUpContainer() = default;

BackUpContainer::BackUpContainer(std::shared_ptr<QVActionMachine> actionMachine)
    : QVActionContainer(std::move(actionMachine))
    , _errorDescriptions(std::make_shared<QStringList>())
{
}

BackUpContainer::~BackUpContainer() = default;

QString BackUpContainer::displayString() const
{
    if (isPreparing())
        return platform::localizedString(containernames::kBackingUpPrepare);
    auto running = containersupport::runningMemberOf(_actionContainer);
    if (running)
        return running->displayString();
    // Between parts and after the end (a failed backup's row stays in the
    // queue) the row still names the backup.
    return platform::localizedString(containernames::kBackingUp);
}

QString BackUpContainer::displaySubString() const
{
    auto running = isPreparing() ? nullptr : containersupport::runningMemberOf(_actionContainer);
    return running ? running->displaySubString() : QStringLiteral(" ");
}

QStringList BackUpContainer::errorFileDescriptions() const
{
    return _errorDescriptions ? *_errorDescriptions : QStringList();
}

bool BackUpContainer::addActionToContainer(const std::shared_ptr<QVAction>& action)
{
    if (!QVActionContainer::addActionToContainer(action))
        return false;
    if (auto files = std::dynamic_pointer_cast<GroupActionBackupPhone>(action)) {
        files->setErrorDescriptions(_errorDescriptions);
        // The backup is complete only when every part is: the container says so.
        files->setCompletesBackup(false);
        _files = files;
    }
    return true;
}

bool BackUpContainer::wantsToBackupOrganizerType(int type) const
{
    MFDevice* device = getActionDevice();
    if (!device)
        return false;
    if (device->wantsToUseSyncEngineAtAll() && device->wantsToUseSyncEngineForProperty(type))
        return false;
    if (!device->canProcessDB(type))
        return false;
    return device->wantsToBackupOrganizerType(type);
}

bool BackUpContainer::addSyncAction(const std::shared_ptr<QVAction>& action)
{
    if (!action)
        return false;
    auto wait = WaitForFoldersWithMinimumWaitingTimePreprocessor::preprocessorWithPath(
        QStringLiteral("/"), containernames::kBackupMinimumWait);
    // A folder the phone would not list is missing from the backup: it is
    // named with the files that failed.
    wait->setUnlistedFolders(_errorDescriptions);
    action->setPreprocessAction(wait);
    return addActionToContainer(action);
}

void BackUpContainer::addOrganizerBackupActionIfNeccessaryOfType(int type, OrganizerJobs& jobs) const
{
    if (type < 0 || type >= int(std::size(containernames::kBackupTypeNames)) || !wantsToBackupOrganizerType(type))
        return;
    DZDataManager* manager = containersupport::dataManagerOf(*this);
    if (!manager)
        return;
    if (auto job = containersupport::organizerUpdateJob(*manager, type, containernames::kBackupOrganizerJobPriority))
        jobs.append({containernames::kBackupTypeNames[type], job});
}

BackUpContainer::OrganizerJobs BackUpContainer::organizerBackupActionsDict() const
{
    OrganizerJobs jobs;
    for (const int type : containernames::kOrganizerTypeOrder)
        addOrganizerBackupActionIfNeccessaryOfType(type, jobs);
    return jobs;
}

void BackUpContainer::addOrganizerBackupActionsWithPriority(int priority)
{
    OrganizerJobs jobs = organizerBackupActionsDict();
    MFDevice* device = getActionDevice();
    const QString lastView = device && device->devInfo()
                                 ? device->devInfo()->objectForKey(containernames::kLastOrganizerView).toString()
                                 : QString();
    if (!lastView.isEmpty()) {
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (jobs.at(i).first != lastView)
                continue;
            const auto [firstName, first] = jobs.takeAt(i);
            first->setPriority(priority);
            if (addSyncAction(first))
                _partNames.append({first.get(), firstName});
            break;
        }
    }
    for (const auto& [name, job] : std::as_const(jobs)) {
        job->setPriority(priority);
        if (addSyncAction(job))
            _partNames.append({job.get(), name});
    }
}

void BackUpContainer::tellStageChanged()
{
    // Not while the parts are posted, nor for the last one: the backup's
    // start and end say it then.
    if (_isRunning && !_actionContainer.isEmpty())
        postProcessAction(calcCurrentProzent());
}

void BackUpContainer::memberStarted(const std::shared_ptr<QVFeedBack>&)
{
    tellStageChanged();
}

void BackUpContainer::memberEnded(const std::shared_ptr<QVFeedBack>& member, int code)
{
    if (member.get() == static_cast<QVFeedBack*>(_files.get()))
        _filesEnd = code;
    tellStageChanged();
    if (code == jobcodes::kCancelled) {
        _cancelled = true;
        return;
    }
    if (!jobcodes::isFailure(code))
        return;
    // A part that failed by the phone's loss has marked it lost before its
    // end; one that only ended with the line's loss code marks it here.
    MFDevice* device = getActionDevice();
    if (device && MFDevice::isLinkLossCode(code))
        device->confirmPhoneAfterFailure(code);
    if (MFDevice::isLinkLossCode(code) || (device && device->isPhoneLost()))
        _lostPhone = true;
    // A part that stopped with an error of its own (the phone's loss) says
    // more than a file part that only ended incomplete.
    if (!_firstFailure || (*_firstFailure == containernames::kBackupIncomplete && code != *_firstFailure))
        _firstFailure = code;
    for (const auto& [job, name] : std::as_const(_partNames)) {
        if (job != member.get())
            continue;
        const QString missing = platform::localizedString(name);
        if (_errorDescriptions && !_errorDescriptions->contains(missing))
            _errorDescriptions->append(missing);
    }
}

int BackUpContainer::containerEndCode(int lastMemberCode)
{
    const bool missing = _errorDescriptions && !_errorDescriptions->isEmpty();
    int code = lastMemberCode;
    if (_firstFailure)
        code = *_firstFailure;
    else if (_cancelled)
        code = jobcodes::kCancelled;
    else if (missing)
        code = containernames::kBackupIncomplete;
    if (code == 0 && _files && _filesEnd == 0)
        _files->backupBecameComplete();
    if (missing && code != jobcodes::kCancelled) {
        // The phone's loss is why the parts are missing: the row says so first.
        const QString lost = _lostPhone ? platform::localizedString(phonejobnames::kPhoneLost) + QLatin1Char(' ')
                                        : QString();
        setFeedBackErrorString(lost + platform::localizedString(containernames::kBackupIncompleteFormat)
                                          .arg(_errorDescriptions->join(QStringLiteral(", "))));
    } else if (_lostPhone && code != jobcodes::kCancelled) {
        // The phone went before a part could miss anything (while the
        // backup prepared): the row says so, not that it is not connected.
        setFeedBackErrorString(platform::localizedString(phonejobnames::kPhoneLost));
    }
    _files.reset();
    return code;
}

bool BackUpContainer::cancelAction()
{
    auto keepAlive = shared_from_this();
    const auto members = _actionContainer;
    const bool all = QVActionContainer::cancelAction();
    WaitForFoldersPreprocessor::endWaitsOfCancelledJobs(members);
    return all;
}
