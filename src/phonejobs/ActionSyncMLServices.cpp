/*
 * Drives one SyncML sync of an organizer property from start to end, as the user of a session
 * borrowed from the device. startAction claims the session and starts the read,
 * deliverIncomingData merges what arrives and queues the replies, and notifySyncFinished settles
 * the archive. The end then runs through releaseSession and endActionStep2 to endAction.
 * _syncSession owns the session while _baseSession is the plain pointer to it, so both are set and
 * cleared together. _deliveryVerdict carries a failed delivery over to the end, and _suspending
 * decides whether a cancelled session means a suspended or a cancelled job.
 */
#include "phonejobs/ActionSyncMLServices.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "links/LinkCodes.h"
#include "links/ObexServiceConnection.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/DeviceWindowServices.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironment.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "sync/QVSyncSession.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElemList.h"

namespace {

const QString kSyncMLJobDescriptionFormat = QStringLiteral("ActionSyncMLServices: %1");

// The localized key with its first "%@" (or "%1") filled in.
QString syncMLJobFormat(const QString& key, const QString& value)
{
    QString text = platform::localizedString(key);
    // "%@" is looked for first in the whole text, then "%1", and only one occurrence is replaced:
    // "Sync %@" with "Contacts" gives "Sync Contacts". A text without either gets the value
    // appended after a space.
    for (const QLatin1String place : {QLatin1String("%@"), QLatin1String("%1")}) {
        const qsizetype at = text.indexOf(place);
        if (at >= 0)
            return text.replace(at, place.size(), value);
    }
    return text + QLatin1Char(' ') + value;
}

OrganizerArchive* syncMLJobArchive(MFDevice* device)
{
    // Null when the device, its data manager or the archive is missing; callers then skip the
    // archive steps.
    DeviceDataManager* manager = device ? device->dataManager() : nullptr;
    return manager ? manager->archive() : nullptr;
}

QString syncMLJobDatabaseName(MFDevice* device, int property)
{
    return device ? device->dbName(property) : OrganizerArchive::dbName(property);
}

} // namespace

std::shared_ptr<ActionSyncMLServices> ActionSyncMLServices::actionForProperty(int property, bool forceSlowSync,
                                                                              std::shared_ptr<QVActionNotify> notify,
                                                                              QVariant userInfo, bool switchSyncEngine)
{
    return std::make_shared<ActionSyncMLServices>(std::move(notify), property, forceSlowSync, std::move(userInfo),
                                                  switchSyncEngine);
}

ActionSyncMLServices::ActionSyncMLServices(std::shared_ptr<QVActionNotify> notify, int property, bool slow,
                                           QVariant userInfo, bool switchSyncEngine)
    : ActionRequestService(QString::fromLatin1(kServiceName), std::move(notify), std::move(userInfo))
    , _property(property)
    , _isSlowSync(slow)
    , _switchOnSyncEngine(switchSyncEngine)
{
}

ActionSyncMLServices::~ActionSyncMLServices()
{
    // The release of the session is still pending here, so its callback is told that the job is
    // going away.
    if (_finishCallback)
        _finishCallback->senderIsDying();
}

QString ActionSyncMLServices::defaultDescription(int property)
{
    return kSyncMLJobDescriptionFormat.arg(OrganizerArchive::dbName(property));
}

QVSyncSession* ActionSyncMLServices::session() const
{
    // Null also when the held session is of another kind, a case startAction handles separately.
    return dynamic_cast<QVSyncSession*>(_baseSession);
}

void ActionSyncMLServices::setBackupRestorerCallback(std::shared_ptr<QVSessionUser> restorer)
{
    // The job shares ownership of the restorer. It hears a delivery only after the merge succeeded
    // and the commands were handed over; its return value is not used.
    _restorerCallback = std::move(restorer);
}

QString ActionSyncMLServices::statusMenueString() const
{
    return platform::localizedString(syncMLJobDatabaseName(getActionDevice(), _property));
}

void ActionSyncMLServices::willPostToActionPipe()
{
    MFDevice* device = getActionDevice();
    const OrganizerArchive* archive = syncMLJobArchive(device);
    const QVSyncElemList* list = archive ? archive->storage(_property) : nullptr;
    const QString database = platform::localizedString(syncMLJobDatabaseName(device, _property));
    // Worked out when the job is posted, since the wording depends on whether the archive's list
    // belongs to the sync engine.
    _headLine = syncMLJobFormat(list && list->isSyncEngineList() ? QStringLiteral("Sync_action")
                                                                 : QStringLiteral("Sync_updating"),
                                database);
    _subLine = platform::localizedString(QStringLiteral("Opening connection..."));
    ActionRequestService::willPostToActionPipe();
}

bool ActionSyncMLServices::readyToExecute()
{
    MFDevice* device = getActionDevice();
    if (device) {
        if (const auto* connection = dynamic_cast<const ObexServiceConnection*>(device->syncMLConnection())) {
            // Keeps a pause after the link last closed: with a close at 100.0 and a pause of 5,
            // the job is not ready at 103 and goes on to the base class's checks from 105.
            const double readyAt = connection->lastCloseAction() + double(device->pauseAfterSyncMLClose());
            if (platform::Clock::instance().now() < readyAt)
                return false;
        }
    }
    return ActionRequestService::readyToExecute();
}

int ActionSyncMLServices::startAction()
{
    MFDevice* device = getActionDevice();
    // Checked before any progress or connection work, so a job that runs only if needed ends
    // without opening the service.
    if (executeOnlyIfNeeded() && device && (device->holdsNewSyncs() || device->wasDatabaseSynced(_property)))
        return jobcodes::kNothingToDo;
    ActionRequestService::processAction(float(kStartPercent));
    if (const int status = ActionRequestService::startAction(); status != 0)
        return status;
    // Properties run from 0 to 6, matching the cases of readProperty. Refusing others here avoids
    // claiming a session for them.
    if (_property < 0 || _property > 6)
        return kIOReturnBadArgument;
    const auto& description = device ? device->syncDescription() : nullptr;
    if (!device || !device->syncMLConnection() || !description || !description->usesSyncMLForProperty(_property))
        return links::kIOReturnNoDevice;
    _syncSession = device->requestSyncSession(this);
    // The owner is a shared_ptr<void>, so this cast is only valid if the device stored a
    // QVBaseSession pointer in it.
    _baseSession = static_cast<QVBaseSession*>(_syncSession.get());
    if (!_syncSession)
        return links::kErrNotConnected;
    // The archive is prepared before the read starts, because deliveries are merged into it. From
    // here on finalizeSyncing closes the sync, either in notifySyncFinished or in endAction.
    if (OrganizerArchive* archive = syncMLJobArchive(device))
        archive->prepareSyncing(_property);
    device->waitForTime(double(device->pauseAfterAnyAction()));
    QVSyncSession* syncSession = session();
    // Only the contacts read is the base's own: another session kind reads
    // nothing else.
    if (!syncSession)
        return _property == 0 ? _baseSession->performReadContacts(_isSlowSync) : kIOReturnBadArgument;
    return readProperty(*syncSession);
}

int ActionSyncMLServices::readProperty(QVSyncSession& session)
{
    switch (_property) {
    case 0:
        return session.performReadContacts(_isSlowSync);
    case 1:
        return session.performReadCalendarEvents(_isSlowSync);
    case 2:
        return session.performReadNotes(_isSlowSync);
    case 3:
        return session.performReadBookmarks(_isSlowSync);
    case 4:
        return session.performReadSMS(_isSlowSync);
    case 5:
        return session.performReadEvents(_isSlowSync);
    case 6:
        return session.performReadTasks(_isSlowSync);
    default:
        return kIOReturnBadArgument;
    }
}

// --- the session's user ---

int ActionSyncMLServices::deliverIncomingData(QVBaseSession& session)
{
    // A cancel inside the progress report may end the job: it lives on to
    // the end of this call.
    auto keepAlive = selfAction();
    // A session of a job that has ended merges nothing.
    if (hasEnded() || &session != _baseSession)
        return kSessionCancelled;
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = syncMLJobArchive(device);
    const QVariantMap& syncInfo = session.syncInfo();
    // A delivery without items is one of none.
    const QVariantList items = syncInfo.value(QLatin1String(QVBaseSession::kItems)).toList();
    const bool fast = isFast(syncInfo);
    if (!fast && device) {
        const bool phoneHadItems = archive && archive->elemOnDeviceCount(_property) > 0;
        const QVariant lastSync = device->lastSyncTimeDevice(_property);
        // An empty delivery counts as a loss only if the archive knew of entries on the phone, a
        // sync time is recorded and the job did not itself ask for a slow sync. The test must come
        // before removeAllOldObjects, so that a phone that was wiped does not clear the archive's
        // objects too.
        if (items.isEmpty() && phoneHadItems && !_isSlowSync && !lastSync.toString().isEmpty()) {
            QVLOG(qvlog::kXT, QStringLiteral("ActionSyncMLServices: the phone sent no %1 in a slow sync but had "
                                             "some: it lost all its entries")
                                  .arg(OrganizerArchive::dbName(_property)));
            device->processGAU();
            _deliveryVerdict = kPhoneLostEntries;
            return kPhoneLostEntries;
        }
        // A delivery that is not fast replaces the old objects, so they go before the merge,
        // unless the device wants the changes from the engine.
        if (archive && !device->wantsSyncChangesFromEngine(_property))
            archive->removeAllOldObjects(_property);
    }
    const int merged = archive ? archive->processSynchronization(syncInfo, _property, fast) : 0;
    // Reporting progress is also where a cancel shows: false stops the delivery after the merge
    // but before any command is queued.
    if (!ActionRequestService::processAction(float(kDeliveredPercent))) {
        _deliveryVerdict = kSessionCancelled;
        return kSessionCancelled;
    }
    // A merge the list refused sends nothing: the session ends with it and
    // the archive goes back to what it was.
    if (merged != 0) {
        _deliveryVerdict = merged;
        return merged;
    }

    const auto& description = device ? device->syncDescription() : nullptr;
    // A phone with two calendar databases gets a separate command array for events (5) and for
    // tasks (6), each only if its description enables it. Both draw on the storage of property 1.
    if (_property == 1 && description && description->has2CalendarDBs()) {
        for (const auto& [key, type] : {std::pair{"SyncML.syncEvents", 5}, std::pair{"SyncML.syncTasks", 6}}) {
            if (!description->nonNilBOOLFromDescription(QLatin1String(key)))
                continue;
            std::shared_ptr<QVCommandArray> commands = QVCommandArray::newCommandArray();
            if (archive && !_isSlowSync)
                archive->addSyncCommands(*commands, _property, fast, type);
            session.setDownloadObjects(commands, archive ? archive->storage(_property) : nullptr, type);
        }
    } else {
        std::shared_ptr<QVCommandArray> commands = QVCommandArray::newCommandArray();
        // In a requested slow sync the array is handed over empty, so nothing from the archive
        // goes back to the phone. The type -1 stands where the split calendar passes 5 or 6.
        if (archive && !_isSlowSync)
            archive->addSyncCommands(*commands, _property, fast, -1);
        session.setDownloadObjects(commands, archive ? archive->storage(session.property()) : nullptr, _property);
    }
    if (_restorerCallback)
        _restorerCallback->deliverIncomingData(session);
    return 0;
}

bool ActionSyncMLServices::notifySyncMLAction(const QString& text, float percent)
{
    auto keepAlive = selfAction();
    // False tells the session that the job has ended; otherwise the base class's answer to the
    // progress report is passed on. An empty text keeps the previous subline.
    if (hasEnded())
        return false;
    if (!text.isEmpty())
        _subLine = text;
    return ActionRequestService::processAction(percent);
}

void ActionSyncMLServices::displayPercent(int percent)
{
    ActionRequestService::processAction(float(percent));
}

void ActionSyncMLServices::processAction(const QVariant& action)
{
    ActionRequestService::processAction(action.toFloat());
}

void ActionSyncMLServices::notifySyncFinished(const QString& result)
{
    auto keepAlive = selfAction();
    if (!_baseSession || hasEnded())
        return;
    QVBaseSession& session = *_baseSession;
    // Read now because the session is given back below, while endAction needs the count later.
    _unsentItems = session.unsentItems();
    bool isNumber = false;
    int status = result.toInt(&isNumber);
    // A result that is not a number, a null one included, falls back to the session's global
    // error; "0" is a number and counts as success.
    if (!isNumber)
        status = session.globalError();
    // The session stops on the delivery's verdict; what its link reports
    // while it stops does not replace it.
    if (_deliveryVerdict != 0)
        status = _deliveryVerdict;
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = syncMLJobArchive(device);
    // Runs for failures as well, with the final verdict, and before the lists are cleaned and
    // saved.
    if (archive)
        archive->finalizeSyncing(_property, status);
    if (status == 0 && archive) {
        QString refused;
        if (QVSyncElemList* list = archive->storage(_property)) {
            // Entries the phone refused come back as text and are shown in the device window, but
            // they do not change the job's status.
            refused = list->processStatusMessages(session.statusArray());
            list->cleanUpDeletedItems();
            list->setClean();
        }
        archive->writeOtherDataToFile(_property);
        // A sync whose state is lost ends with that error, not as a success.
        if (!archive->saveCurrentSyncState(_property))
            status = jobcodes::kSyncStateNotSaved;
        if (!refused.isEmpty()) {
            DeviceDocument* document = device ? device->document() : nullptr;
            if (DeviceWindowServices* window = document ? document->deviceWindowServices() : nullptr)
                window->displayErrorText(1, platform::localizedString(QStringLiteral("Sync_error_title")), refused);
        }
    }
    // If the device has another server name to try, the job ends as suspended rather than failed.
    // Without one, the error stands.
    if (status == kRetryNextServer && device && device->switchToNextSyncMLSource()) {
        QVLOG(qvlog::kXT, QStringLiteral("ActionSyncMLServices: the next sync server name is tried"));
        status = jobcodes::kSuspended;
    }
    releaseSession(status);
}

void ActionSyncMLServices::releaseSession(int status)
{
    MFDevice* device = getActionDevice();
    // Both members are cleared before anything else, so a late delivery is turned away and
    // endAction does not give the session back a second time.
    std::shared_ptr<void> session = std::exchange(_syncSession, nullptr);
    _baseSession = nullptr;
    // Without a release to wait for, the job ends as the release's end would.
    if (status == kSessionCancelled)
        status = _suspending ? jobcodes::kSuspended : jobcodes::kCancelled;
    if (!session) {
        endAction(status);
        return;
    }
    // The session may be the caller: it goes on a later pass of the loop.
    dropSessionSoon(session);
    if (!device) {
        endAction(status);
        return;
    }
    auto callback = QVDeviceCallback::commandObject(
        this,
        [weakSelf = std::weak_ptr<QVFeedBack>(weak_from_this())](QVDeviceCallback& finished) {
            if (auto self = std::static_pointer_cast<ActionSyncMLServices>(weakSelf.lock()))
                self->endActionStep2(finished);
        },
        {}, QVariant(status));
    // Stored before the release is requested, so a completion that arrives during that call is
    // recognized by endActionStep2.
    _finishCallback = callback;
    device->releaseSyncSession(std::move(session), callback);
}

void ActionSyncMLServices::dropSessionSoon(const std::shared_ptr<void>& session)
{
    // Held by the job (never past it, so never past the device and its link).
    _releasedSession = session;
    _releaseTimer.setCallback([this] { _releasedSession.reset(); });
    _releaseTimer.start(0);
}

void ActionSyncMLServices::endActionStep2(QVDeviceCallback& callback)
{
    auto keepAlive = selfAction();
    if (&callback == _finishCallback.get())
        _finishCallback.reset();
    // The session's own end decides; the release's status only when the
    // session ended well (a phone that dropped the link first makes the
    // close answer "not connected", which must not hide a lost-entries or
    // cancel verdict).
    int status = callback.userInfo().toInt();
    // With a session status of 0 and a release status of 5 the job ends with 5; a session status
    // of kPhoneLostEntries stays whatever the release reports.
    if (status == 0)
        status = callback.returnStatus();
    // releaseSession has already translated the status it sent along, so this catches a 214 that
    // comes from the release itself.
    if (status == kSessionCancelled)
        status = _suspending ? jobcodes::kSuspended : jobcodes::kCancelled;
    endAction(status);
}

void ActionSyncMLServices::endAction(int code)
{
    auto keepAlive = selfAction();
    // A repeated end goes straight to the base class, so the archive, the data manager and the
    // sync engine are not touched twice.
    if (hasEnded()) {
        ActionRequestService::endAction(code);
        return;
    }
    MFDevice* device = getActionDevice();
    // A job ended from outside (killed, a failed start) still gives its
    // session back: a claimed session refuses every later one.
    if (_syncSession && device) {
        std::shared_ptr<void> session = std::exchange(_syncSession, nullptr);
        _baseSession = nullptr;
        // The session did not report its own end on this path, so the sync is never finalized as a
        // success: a code of 0 becomes an I/O error for the archive.
        if (OrganizerArchive* archive = syncMLJobArchive(device))
            archive->finalizeSyncing(_property, code == 0 ? links::kIOReturnError : code);
        // Given back while the device and its link still exist.
        device->releaseSyncSession(std::move(session), nullptr);
    }
    if (device) {
        // The data manager is told the code as it came in, before a lost-entries code is turned
        // into a user cancel below.
        if (auto* manager = dynamic_cast<DZDataManager*>(device->dataManager())) {
            if (code == 0)
                manager->didUpdateOrganizerDataOfType(_property);
            else
                manager->updateOrganizerDataOfTypeFailed(_property, code);
        }
        device->waitForTime(double(device->pauseAfterNormalClose()));
        // The engine is switched on after a failed sync as well. Only a suspended job leaves it
        // for its next end.
        if (_switchOnSyncEngine && code != jobcodes::kSuspended) {
            if (QVariantMap* work = device->syncEnvironment().requestWorkSyncEnvironment()) {
                work->insert(QStringLiteral("SyncEngineEnabled"), true);
                device->syncEnvironment().applyWorkSyncEnvironmentByUser();
            }
        }
    }
    // The engine's "session died" would cancel the pipe and empty the
    // machine: a phone that lost its entries is a question to the user.
    if (code == kPhoneLostEntries) {
        code = kUserCancelled;
        if (device)
            device->askAboutLostEntriesLater(_property, kLostEntriesQuestionDelay);
    }
    // Copied before the base class ends the job, so the notice below does not depend on what that
    // does to the members.
    const long unsent = _unsentItems;
    const int property = _property;
    ActionRequestService::endAction(code);
    if (unsent != 0 && code != jobcodes::kSuspended) {
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(kSyncTooManyItems), nullptr,
            QVariantMap{{QStringLiteral("missingItems"), qlonglong(unsent)}, {QStringLiteral("property"), property}});
    }
}

bool ActionSyncMLServices::doSuspendAction()
{
    if (_baseSession) {
        // Set before the session is stopped, since the stop may report its end at once and
        // releaseSession reads the flag to choose suspended over cancelled.
        _suspending = true;
        _baseSession->stopSession();
        return true;
    }
    // Without a session there is nothing to stop, and the suspension is accepted unless the job is
    // just being checked for readiness.
    return !_checkingReadyToExecute;
}

void ActionSyncMLServices::resetActionForStartAfterSuspend()
{
    ActionRequestService::resetActionForStartAfterSuspend();
    _suspending = false;
    _unsentItems = 0;
    // A verdict left from the previous run would override the result of the next one in
    // notifySyncFinished.
    _deliveryVerdict = 0;
}
