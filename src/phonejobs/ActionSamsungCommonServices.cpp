/*
 * Syncs one organizer property of a Samsung phone: it drives an OBEX session, merges what the
 * session delivers into the archive and gives back the commands for the phone. startSamsungSync
 * makes the session, which then calls deliverIncomingData for the merge and notifySyncFinished for
 * the result. The end takes two passes: endAction with a live session goes to endActionCloseFirst,
 * and connectionClosed calls endAction again once the session is gone. _session, _closingSession
 * and _endedOnce record how far this has come, and the session's calls are checked against the
 * last two.
 */
#include "phonejobs/ActionSamsungCommonServices.h"
#include "phonejobs/ActionSamsungContactServices.h"
#include "phonejobs/ActionSamsungEventsServices.h"

#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "foundation/QuorNSArrayExtensions.h"
#include "jobs/JobCodes.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "links/SamsungATConnection.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironment.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "sync/SamsungObexSession.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElemList.h"

namespace {
// Empty until setSessionMaker is called; startSamsungSync then falls back to
// SamsungObexSession::initWithConnection.
ActionSamsungCommonServices::SessionMaker& samsungJobSessionMaker()
{
    static ActionSamsungCommonServices::SessionMaker maker;
    return maker;
}

void samsungJobLog(const QString& line)
{
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("%1"), line);
}
} // namespace

void ActionSamsungCommonServices::setSessionMaker(SessionMaker maker)
{
    samsungJobSessionMaker() = std::move(maker);
}

ActionSamsungCommonServices::ActionSamsungCommonServices(const QString& serviceName,
                                                         std::shared_ptr<QVActionNotify> notify, bool slow,
                                                         QVariant userInfo, bool switchSyncEngine)
    : ActionExternalConnection(serviceName, std::move(notify), std::move(userInfo))
    , _switchOnSyncEngine(switchSyncEngine)
    , _isSlowSync(slow)
{
}

ActionSamsungCommonServices::~ActionSamsungCommonServices()
{
    // Both callbacks hold a plain pointer to this job as their sender and may outlive it, so they
    // are told before it goes.
    if (_finishCallback)
        _finishCallback->senderIsDying();
    if (_closeCallback)
        _closeCallback->senderIsDying();
}

std::shared_ptr<ActionSamsungCommonServices> ActionSamsungCommonServices::organizerJobForDevice(
    MFDevice& device, int type, bool slowSync, std::shared_ptr<QVActionNotify> notify)
{
    if (!std::as_const(device).usesSamsungATConnections())
        return nullptr;
    if (type == 0)
        return ActionSamsungContactServices::initActionSamsungContactServices(std::move(notify), slowSync, QVariant(),
                                                                              false);
    // Types 1, 5 and 6 share the one calendar job; the type itself is not handed on.
    if (type == 1 || type == 5 || type == 6)
        return ActionSamsungEventsServices::initActionSamsungEventsServices(std::move(notify), slowSync, QVariant(),
                                                                            false);
    return nullptr;
}

QString ActionSamsungCommonServices::defaultDescription(const QString& className)
{
    return QStringLiteral("ActionSamsung: %1").arg(className);
}

QString ActionSamsungCommonServices::localizedFormat(const QString& key, const QString& value)
{
    QString text = platform::localizedString(key);
    // Looks for "%@" first and for "%1" only when there is none, and fills a single place: "%@ of
    // %@" with the value 3 gives "3 of %@". A text without a place comes back unchanged.
    for (const QLatin1String place : {QLatin1String("%@"), QLatin1String("%1")}) {
        const qsizetype at = text.indexOf(place);
        if (at >= 0)
            return text.replace(at, place.size(), value);
    }
    return text;
}

void ActionSamsungCommonServices::setBackupRestorerCallback(std::shared_ptr<QVDeviceCallback> callback)
{
    _restorerCallback = std::move(callback);
}

SamsungATConnection* ActionSamsungCommonServices::tarnexConnection() const
{
    MFDevice* device = getActionDevice();
    return device ? dynamic_cast<SamsungATConnection*>(device->tarnexConnection()) : nullptr;
}

bool ActionSamsungCommonServices::readyToExecute()
{
    MFDevice* device = getActionDevice();
    if (SamsungATConnection* connection = tarnexConnection()) {
        // The phone needs a pause after a close: with the last close at 100 s and a pause of 5 s
        // the job is not ready before 105 s. The device needs no null check, because
        // tarnexConnection returns a connection only when there is a device.
        const double readyAt = connection->lastCloseAction() + double(device->pauseAfterSyncMLClose());
        if (platform::Clock::instance().now() < readyAt)
            return false;
    }
    return ActionExternalConnection::readyToExecute();
}

int ActionSamsungCommonServices::startSamsungSync(const std::function<int(SamsungObexSession&)>& begin)
{
    MFDevice* device = getActionDevice();
    // Checked before the service is opened, so a skipped sync does not touch the phone. The code
    // kNothingToDo also keeps endAction from posting a success or failure.
    if (executeOnlyIfNeeded() && device && device->wasDatabaseSynced(_property))
        return jobcodes::kNothingToDo;
    if (const int status = ActionExternalConnection::startAction(); status != 0)
        return status;
    SamsungATConnection* connection = tarnexConnection();
    if (!connection)
        return links::kIOReturnNoDevice;
    _subLine = platform::localizedString(QStringLiteral("Sync_reading"));
    const SessionMaker& maker = samsungJobSessionMaker();
    _session = maker ? maker(*connection, this) : SamsungObexSession::initWithConnection(*connection, this);
    if (!_session)
        return links::kIOReturnNoDevice;
    return begin(*_session);
}

// --- the session's user ---

int ActionSamsungCommonServices::deliverIncomingData(QVBaseSession& base)
{
    // The cast is unchecked: it holds because a session maker can only return a
    // SamsungObexSession.
    auto& session = static_cast<SamsungObexSession&>(base);
    // Once the job is closing or has ended, nothing more may be merged; the session gets the
    // cancelled status instead.
    if (_closingSession || _endedOnce)
        return kSessionCancelled;
    // Either side can ask for a slow sync: the session on its first sync, or the job's creator.
    // The archive is given the opposite value, as its fast flag.
    const bool slow = session.isFirstSync() || _isSlowSync;
    const QVariantList items = session.items();
    if (items.isEmpty())
        samsungJobLog(QStringLiteral("\n==================\nDelivered changes from Device = empty <NSArray>"));
    else
        samsungJobLog(QStringLiteral("\n==================\nDelivered changes from Device = %1")
                          .arg(formattedDescription(items)));
    MFDevice* device = getActionDevice();
    DeviceDataManager* manager = device ? device->dataManager() : nullptr;
    OrganizerArchive* archive = manager ? manager->archive() : nullptr;
    // Stays empty without an archive or in a forced slow sync, so the session then has no commands
    // to write back.
    auto commands = std::shared_ptr<QVCommandArray>(QVCommandArray::newCommandArray());
    if (archive) {
        const QVariantMap syncInfo{{QLatin1String(QVBaseSession::kItems), items},
                                   {QLatin1String(QVBaseSession::kIsFast), !slow}};
        // A refused merge ends the session at once: nothing goes to the
        // phone and neither the archive nor the session's snapshot is saved,
        // so the next sync reads the phone's changes again.
        if (const int merged = archive->processSynchronization(syncInfo, _property, !slow); merged != 0)
            return merged;
        // A forced slow sync only takes the phone's items.
        if (!_isSlowSync)
            archive->addSyncCommands(*commands, _property, !slow, -1);
    }
    samsungJobLog(QStringLiteral("\n===================\nDownload Objects for Device: %1\n=========================")
                      .arg(commands->description()));
    // The session gets its commands before the archive is saved, and a merge that failed above has
    // already returned, so it reaches neither step.
    session.setDownloadObjects(commands, archive ? archive->storage(_property) : nullptr, -1);
    if (archive) {
        archive->writeOtherDataToFile(_property);
        archive->saveCurrentSyncState(_property);
    }
    if (device)
        device->syncEnvironment().saveSyncDisabledSettings();
    return 0;
}

bool ActionSamsungCommonServices::notifySyncMLAction(const QString& text, float percent)
{
    // An empty text leaves the line as it was, so a report can move the percentage alone.
    if (!text.isEmpty() && text != _subLine)
        _subLine = text;
    // False tells the session to stop. The job's own cancel is asked as well, so a cancel counts
    // even when the progress step was accepted.
    return ActionExternalConnection::processAction(percent) && !isCancelled();
}

void ActionSamsungCommonServices::displayPercent(int percent)
{
    ActionExternalConnection::processAction(float(percent));
}

void ActionSamsungCommonServices::displayProgress(float percent)
{
    // Takes a step and not a total, unlike displayPercent: calls with 10 and then 15 show 10 and
    // 25.
    _prozDone += percent;
    ActionExternalConnection::processAction(_prozDone);
}

void ActionSamsungCommonServices::processAction(const QVariant& action)
{
    ActionExternalConnection::processAction(action.toFloat());
}

void ActionSamsungCommonServices::notifySyncFinished(const QString& result)
{
    // A session's end that comes after the job's own end has begun changes
    // nothing: the job closes and ends as it decided.
    if (_closingSession || _endedOnce)
        return;
    // A null result is a success; otherwise the text holds the status number, so "214" is read as
    // a cancelled session.
    int status = result.isNull() ? 0 : result.toInt();
    bool stateLost = false;
    // Copied now because endActionCloseFirst takes the session away, while endAction needs both
    // counts after the close.
    if (_session) {
        _unsentItems = _session->unsentItems();
        _deleteErrorCount = _session->deleteErrorCount();
    }
    MFDevice* device = getActionDevice();
    DeviceDataManager* manager = device ? device->dataManager() : nullptr;
    if (OrganizerArchive* archive = manager ? manager->archive() : nullptr) {
        // Called for failed syncs too, with their status; the clean-up and the save below are for
        // success only.
        archive->finalizeSyncing(_property, status);
        if (status == 0) {
            if (QVSyncElemList* list = archive->storage(_property)) {
                // Deleted items leave the list and its change marks are cleared before the save,
                // so the stored state is that of a finished sync.
                list->cleanUpDeletedItems();
                list->setClean();
            }
            archive->writeOtherDataToFile(_property);
            stateLost = !archive->saveCurrentSyncState(_property);
        }
    }
    // Tested before a lost state changes the status: the phone did take part in the sync, so its
    // failed deletions are reported even if the save failed.
    if (status == 0)
        postDeleteErrors();
    // A sync whose state is lost ends with that error.
    if (stateLost)
        status = jobcodes::kSyncStateNotSaved;
    endActionCloseFirst(status);
}

void ActionSamsungCommonServices::postDeleteErrors()
{
    // Reached from both notifySyncFinished and endAction, so the flag keeps one sync from
    // reporting its failed deletions twice.
    if (_deleteErrorsPosted || _deleteErrorCount <= 0)
        return;
    _deleteErrorsPosted = true;
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(kSyncFailedDeleteItems), nullptr,
        QVariantMap{{QStringLiteral("failedItems"), qlonglong(_deleteErrorCount)},
                    {QStringLiteral("property"), _property}});
}

// --- the end ---

void ActionSamsungCommonServices::endActionCloseFirst(int status)
{
    auto keepAlive = selfAction();
    // Taking the session out of the member is what ends the loop between this method and
    // endAction: endAction comes back here only while _session is set, so its next call goes on to
    // the real end.
    std::unique_ptr<SamsungObexSession> session = std::move(_session);
    if (!session) {
        endAction(status);
        return;
    }
    // The session may be the caller: it goes once the close has ended. It
    // takes no step from now on, so a job ended from outside (killed,
    // cancelled) leaves no session merging or sending behind it.
    session->detachFromJob();
    _closingSession = std::move(session);
    // A weak pointer, so a close that finishes after the job is gone does nothing and the stored
    // callback does not keep its own job alive.
    std::weak_ptr<QVFeedBack> weakSelf = weak_from_this();
    _closeCallback = QVDeviceCallback::commandObject(
        this,
        [weakSelf](QVDeviceCallback& callback) {
            if (auto self = std::static_pointer_cast<ActionSamsungCommonServices>(weakSelf.lock()))
                self->connectionClosed(callback);
        },
        {}, QVariant(status));
    // The sync's status travels as the callback's user info and is read again in connectionClosed.
    _closingSession->closeConnection(_closeCallback);
}

void ActionSamsungCommonServices::connectionClosed(QVDeviceCallback& callback)
{
    auto keepAlive = selfAction();
    _closeCallback.reset();
    // A failed close decides the job's status; only a close that returned 0 lets the sync's own
    // status through. A clean close after a sync that ended with 214 thus gives kCancelled.
    int status = callback.returnStatus();
    if (status == 0)
        status = callback.userInfo().toInt();
    if (status == kSessionCancelled)
        status = jobcodes::kCancelled;
    // Not inside the session's own call chain.
    if (_closingSession) {
        // Held by a task on the run loop, so the session is destroyed only after the calls now on
        // the stack have returned. A shared pointer lets the lambda that owns it be copied.
        std::shared_ptr<SamsungObexSession> gone(std::move(_closingSession));
        platform::runloop::performAfterDelay(nullptr, QStringLiteral("samsungSessionRelease"), 0, [gone] {});
    }
    endAction(status);
}

// Runs twice in a normal sync. The first call finds the session, reports failed deletions on
// success and starts the close; the second, from connectionClosed, finds none and completes the
// job.
void ActionSamsungCommonServices::endAction(int code)
{
    if (_endedOnce)
        return;
    auto keepAlive = selfAction();
    if (code == 0) {
        // An end that did not come through notifySyncFinished has not copied this count yet, and
        // the session is still here to ask.
        if (_session)
            _deleteErrorCount = _session->deleteErrorCount();
        postDeleteErrors();
    }
    if (_session) {
        endActionCloseFirst(code);
        return;
    }
    // Set before the manager, the base class and the observers are called, so an end that one of
    // them triggers returns at the top.
    _endedOnce = true;
    MFDevice* device = getActionDevice();
    if (code == 0 && device) {
        if (auto* manager = dynamic_cast<DZDataManager*>(device->dataManager()))
            manager->didUpdateOrganizerDataOfType(_property);
    }
    // Done for failed and cancelled jobs too, since it does not depend on the code.
    if (_switchOnSyncEngine && device) {
        if (QVariantMap* work = device->syncEnvironment().requestWorkSyncEnvironment()) {
            work->insert(QStringLiteral("SyncEngineEnabled"), true);
            device->syncEnvironment().applyWorkSyncEnvironmentByUser();
        }
    }
    // Copied before the base's end, so afterEnd gets the requester whatever that end does to
    // _notify.
    const std::shared_ptr<QVActionNotify> requester = _notify;
    ActionExternalConnection::endAction(code);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Items left unsent are reported whatever the code, after the job's end and before the outcome
    // is posted.
    if (_unsentItems != 0) {
        center.post(QLatin1String(kSyncTooManyItems), nullptr,
                    QVariantMap{{QStringLiteral("missingItems"), qlonglong(_unsentItems)},
                                {QStringLiteral("property"), _property}});
    }
    // A sync skipped because its database was synced already is no outcome.
    // The job is the sender: the main window counts only the syncs it began.
    if (code != jobcodes::kNothingToDo)
        center.post(QLatin1String(code == 0 ? kSyncSuccessful : kSyncFailed), feedBackSender());
    afterEnd(requester);
}
