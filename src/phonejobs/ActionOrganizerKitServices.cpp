#include "phonejobs/ActionOrganizerKitServices.h"

#include "phonejobs/KitJobState.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSDictionaryExtensions.h"
#include "jobs/JobCodes.h"
#include "kitbridges/OrganizerAsyncBridge.h"
#include "links/DZDeviceConnection.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/RawRecordStore.h"
#include "phone/SyncEnvironment.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "syncmodel/QVSyncElemList.h"

#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace {

OrganizerKitMaker& actionOrganizerKitServicesMaker()
{
    static OrganizerKitMaker maker = makeKestrova;
    return maker;
}

// The kit's "phone busy" status reaches the requester as -200; with it the
// raw records stay as they were before the sync.
constexpr int kActionOrganizerKitBusy = -7;
constexpr int kActionOrganizerKitBusyEnd = kitjobnames::kPortInUseEnd;

int actionOrganizerKitEndCode(int status)
{
    return status == kActionOrganizerKitBusy ? kActionOrganizerKitBusyEnd : status;
}

QVariant actionOrganizerKitNow()
{
    return platform::Clock::instance().currentDateTime();
}

} // namespace

class ActionOrganizerKitServices::OwnWork {
public:
    explicit OwnWork(double& total) : _total(total) { _timer.start(); }
    ~OwnWork() { _total += double(_timer.nsecsElapsed()) / 1e9; }
    OwnWork(const OwnWork&) = delete;
    OwnWork& operator=(const OwnWork&) = delete;

private:
    double& _total;
    QElapsedTimer _timer;
};

ActionOrganizerKitServices::ActionOrganizerKitServices(const QString& serviceName,
                                                       std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
    : ActionExternalConnection(serviceName, std::move(notify), std::move(userInfo))
    , _kitAbortTimer([this] { kitAborted(); })
{
    _deviceRecords.reset();
}

ActionOrganizerKitServices::~ActionOrganizerKitServices() = default;

std::shared_ptr<ActionOrganizerKitServices> ActionOrganizerKitServices::initActionSMSKitServices(
    const QString& serviceName, std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    if (serviceName.isEmpty())
        return nullptr;
    return std::make_shared<ActionOrganizerKitServices>(serviceName, std::move(notify), std::move(userInfo));
}

void ActionOrganizerKitServices::setOrganizerKitMaker(OrganizerKitMaker maker)
{
    actionOrganizerKitServicesMaker() = maker ? std::move(maker) : OrganizerKitMaker(makeKestrova);
}

const OrganizerKitMaker& ActionOrganizerKitServices::organizerKitMaker()
{
    return actionOrganizerKitServicesMaker();
}

QString ActionOrganizerKitServices::dbName() const
{
    MFDevice* device = getActionDevice();
    return device ? device->dbName(syncProperty()) : OrganizerArchive::dbName(syncProperty());
}

void ActionOrganizerKitServices::setupRawDataFromFile()
{
    OwnWork work(_ownWorkSeconds);
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    // A missing or malformed store reads as no records: the sync starts as
    // a first one.
    const QString path = archive ? rawrecords::pathFor(archive->pathNameForDeviceSyncData()) : QString();
    _deviceRecords = archive ? rawrecords::readDeviceRecords(path, dbName()) : QVariantMap();
    _earlierWrites = archive ? rawrecords::readDeviceRecords(path, rawrecords::journalFor(dbName())) : QVariantMap();
    _rawLoaded = true;
}

void ActionOrganizerKitServices::saveWriteJournalThen(const std::optional<QVariantMap>& journal,
                                                      std::function<void()> next)
{
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    if (!journal || !archive) {
        next();
        return;
    }
    rawrecords::writeDeviceRecordsThen(rawrecords::pathFor(archive->pathNameForDeviceSyncData()),
                                       rawrecords::journalFor(dbName()), *journal,
                                       [next = whileRunning(std::move(next))](bool) { next(); });
}

bool ActionOrganizerKitServices::saveNewState(std::function<void(bool saved)> done)
{
    OwnWork work(_ownWorkSeconds);
    const bool raw = std::exchange(_rawDue, false);
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    if (!archive)
        return false;
    // The list first, then the phone's records it was merged with.
    archive->saveSessionEndInTurns(
        syncProperty(), dbName(),
        raw ? std::optional<QVariantMap>(_deviceRecords.value_or(QVariantMap())) : std::nullopt,
        [this, done = std::move(done), keepAlive = selfAction(),
         deviceAlive = device->lifeToken()](bool saved, const QString& why) {
            // The phone went while its state was saved: the job goes with it.
            if (deviceAlive.expired())
                return;
            if (!saved)
                _stateNotSaved = why;
            done(saved);
        });
    return true;
}

void ActionOrganizerKitServices::notifyArchiveChanged()
{
    kitjobstate::notifyArchiveChanged(getActionDevice(), syncProperty());
}

DZDeviceConnection* ActionOrganizerKitServices::kitConnection() const
{
    MFDevice* device = getActionDevice();
    return device ? device->smsKitAsyncConnection() : nullptr;
}

int ActionOrganizerKitServices::closeKitConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    DZDeviceConnection* connection = kitConnection();
    if (!connection)
        return links::kIOReturnNotOpen;
    return connection->closeConnection(callback);
}

bool ActionOrganizerKitServices::connectionIsValid() const
{
    return kitConnection() != nullptr;
}

int ActionOrganizerKitServices::startKitJob()
{
    beginKitJob();
    const int result = ActionExternalConnection::startAction();
    if (result != 0)
        return result;
    return connectionIsValid() ? 0 : links::kIOReturnNoDevice;
}

int ActionOrganizerKitServices::startAction()
{
    return startKitJob();
}

bool ActionOrganizerKitServices::readyToExecute()
{
    MFDevice* device = getActionDevice();
    if (_executeOnlyIfNeeded && device && device->holdsNewSyncs() && !_kitJobStarted)
        return true;
    // The pipe starts a job in the turn that finds it ready: no run begins
    // between this answer and the job's opening of the phone.
    if (mustWaitForHubRun(device)) {
        wakePipeAfter(kHubRunPollSeconds);
        return false;
    }
    return ActionExternalConnection::readyToExecute();
}

bool ActionOrganizerKitServices::mustWaitForHubRun(MFDevice* device)
{
    // Once its kit has begun, the job goes on whatever runs.
    if (!_isSyncJob || _kitJobStarted || isCancelled() || !device || !device->isSyncEngineActive()) {
        _hubRunWaitSince.reset();
        return false;
    }
    const double now = platform::Clock::instance().now();
    if (!_hubRunWaitSince) {
        _hubRunWaitSince = now;
        QVLOG(qvlog::kXT, kitjobnames::kHubRunWaitFormat.arg(flowLogName()));
    }
    if (now - *_hubRunWaitSince < kHubRunWaitSeconds)
        return true;
    QVLOG(qvlog::kXT, kitjobnames::kHubRunWaitOverFormat.arg(flowLogName()).arg(kHubRunWaitSeconds));
    return false;
}

int ActionOrganizerKitServices::startSyncFlow()
{
    beginKitJob();
    _isSyncFlow = true;
    MFDevice* device = getActionDevice();
    // A sync run only when needed is no sync the quit waits for.
    if (_executeOnlyIfNeeded && device && (device->holdsNewSyncs() || device->wasDatabaseSynced(syncProperty())))
        return jobcodes::kNothingToDo;
    if (const int result = startKitJob(); result != 0)
        return result;
    setupRawDataFromFile();
    if (_isSlowSync)
        _deviceRecords = QVariantMap();
    // A bridge without kit would only report the missing kit later.
    auto bridge = OrganizerAsyncBridge::organizerBridgeWithAddress(device, this, organizerKitMaker());
    if (!bridge || !bridge->hasKit())
        return -1;
    _smsBridge = bridge;
    _subLine = platform::localizedString(kitjobnames::kSyncReading);
    _reading = true;
    if (syncProperty() == 0)
        bridge->readMotorolaPhonebook();
    else
        bridge->readMotorolaCalendar();
    return 0;
}

void ActionOrganizerKitServices::processRecords(const QVariantMap& records)
{
    OwnWork work(_ownWorkSeconds);
    MFDevice* device = getActionDevice();
    const int property = syncProperty();
    const bool erase = device && !device->lastSyncTimeDevice(property).isValid() && device->devInfo()
                       && device->devInfo()->eraseDeviceData(property);
    if (!_deviceRecords)
        _deviceRecords = QVariantMap();
    _sendData.reset();
    _leftOutForRoom = 0;
    if (_theStorage) {
        const QList<QString> unreadable = _unreadable.keys();
        _theStorage->readMotorolaData(records, erase, *_deviceRecords, _earlierWrites,
                                      QSet<QString>(unreadable.cbegin(), unreadable.cend()));
        _unreadableNames = _theStorage->unreadablePhoneEntries().values();
        _phoneListRead = true;
    }
    _theDict = records;
    _inStatus = 0;
}

bool ActionOrganizerKitServices::unreadableSlotsHold(const QVariantMap& records)
{
    if (_unreadable.isEmpty() || !_theStorage)
        return true;
    const auto known = [&](const QString& slot) {
        const QVSyncElemList::Elem elem = _theStorage->objectForURI(slot);
        return (_deviceRecords && _deviceRecords->contains(slot)) || (elem && elem->isOnDevice());
    };
    QStringList unplaced;
    for (auto it = _unreadable.cbegin(); it != _unreadable.cend(); ++it) {
        if (!known(it.key()))
            unplaced << it.key();
    }
    if (unplaced.isEmpty())
        return true;
    bool missing = false;
    if (_deviceRecords) {
        missing = std::any_of(_deviceRecords->keyBegin(), _deviceRecords->keyEnd(), [&](const QString& slot) {
            return !slot.startsWith(QVSyncElem::kTemporaryIdPrefix) && !records.contains(slot);
        });
    }
    for (int i = 0; !missing && i < _theStorage->allCount(); ++i) {
        const QVSyncElemList::Elem elem = _theStorage->objectAtIndex_cs(i);
        missing = elem && elem->isOnDevice() && !records.contains(elem->sourceURI());
    }
    if (!missing)
        return true;
    QVLOG(qvlog::kXT, kitjobnames::kUnreadableEntriesUnplacedFormat.arg(flowLogName(), unplaced.join(QStringLiteral(", "))));
    return false;
}

void ActionOrganizerKitServices::makeWriteData(Records kind, std::shared_ptr<QVSyncElemList::MotorolaWriteInParts> parts)
{
    if (!_theDict || !_theStorage || !_deviceRecords) {
        writeStep(kind);
        return;
    }
    OwnWork work(_ownWorkSeconds);
    if (!parts)
        parts = std::make_shared<QVSyncElemList::MotorolaWriteInParts>(
            _theStorage->startMotorolaWriteData(*_deviceRecords));
    _theStorage->continueMotorolaWriteData(*parts, *_deviceRecords, kWriteItemsPerTurn, kWriteEntriesPerTurn);
    if (!parts->done()) {
        onNextTurn(QStringLiteral("kitWriteData"), [this, kind, parts] { makeWriteData(kind, parts); });
        return;
    }
    _sendData = _theStorage->finishMotorolaWriteData(*parts);
    _leftOutForRoom = _sendData ? _theStorage->entriesLeftOutForRoom() : 0;
    onNextTurn(QStringLiteral("kitWriteStep"), [this, kind] { writeStep(kind); });
}

void ActionOrganizerKitServices::recordsReceived(Records kind, OrganizerAsyncBridge* bridge, int status)
{
    auto keepAlive = selfAction();
    if (_endSequenceStarted || hasEnded())
        return;
    _reading = false;
    if (_kitAbortRequested) {
        endAction(jobcodes::kCancelled);
        return;
    }
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    _theStorage = archive ? archive->storage(syncProperty()) : nullptr;
    if (status != 0) {
        QVLOG(qvlog::kXT, kind == Records::Phonebook  ? kitjobnames::kPhonebookReadError
                          : kind == Records::Calendar ? kitjobnames::kEventsReadError
                                                      : kitjobnames::kTasksReadError);
        endAction(actionOrganizerKitEndCode(status));
        return;
    }
    if (!_theStorage) {
        QVLOG(qvlog::kXT, kitjobnames::kWrongKindFormat.arg(flowLogName(), dbName(), QStringLiteral("no item list")));
        endAction(-1);
        return;
    }
    const std::optional<QVariantMap> records = bridge ? bridge->msgDict() : std::nullopt;
    if (records && bridge && !bridge->unreadableEntries().isEmpty()) {
        QStringList named;
        for (auto it = bridge->unreadableEntries().cbegin(); it != bridge->unreadableEntries().cend(); ++it) {
            _unreadable.insert(it.key(), it.value());
            named << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
        }
        QVLOG(qvlog::kXT, kitjobnames::kUnreadableEntriesFormat.arg(flowLogName(), named.join(QStringLiteral(", "))));
    }
    // A listing that cannot say which of the phone's entries are gone is a
    // failed read (a calendar with tasks is judged once both are read).
    const auto failUnplaced = [&] {
        QVLOG(qvlog::kXT, kind == Records::Phonebook  ? kitjobnames::kPhonebookReadError
                          : kind == Records::Calendar ? kitjobnames::kEventsReadError
                                                      : kitjobnames::kTasksReadError);
        endAction(actionOrganizerKitEndCode(-1));
    };
    if (kind == Records::Tasks) {
        if (records) {
            QVLOG(qvlog::kXT, kitjobnames::kTasksReadFormat.arg(formattedDescription(*records)));
            if (_firstPassDict)
                _firstPassDict->insert(*records);
        } else {
            _firstPassDict.reset();
        }
        if (_firstPassDict && !unreadableSlotsHold(*_firstPassDict)) {
            failUnplaced();
            return;
        }
        if (_firstPassDict)
            processRecords(*_firstPassDict);
        writeStepOnNextTurn(Records::Tasks);
        return;
    }
    if (!records) {
        writeStep(kind);
        return;
    }
    if (!(kind == Records::Calendar && syncsTasks()) && !unreadableSlotsHold(*records)) {
        failUnplaced();
        return;
    }
    QVLOG(qvlog::kXT, (kind == Records::Phonebook ? kitjobnames::kPhonebookReadFormat : kitjobnames::kEventsReadFormat)
                          .arg(formattedDescription(*records)));
    if (kind == Records::Calendar && syncsTasks()) {
        _firstPassDict = *records;
        writeStep(kind);
        return;
    }
    // The read's log line (a whole phonebook described) and the merge each
    // hold the thread a while: the merge comes on a turn of its own.
    onNextTurn(QStringLiteral("kitMergeRead"), [this, kind, read = *records] {
        processRecords(read);
        writeStepOnNextTurn(kind);
    });
}

void ActionOrganizerKitServices::writeStepOnNextTurn(Records kind)
{
    // The merge of a large list holds the thread a while, and so does
    // building a thousand new entries: these are built in parts, a turn
    // each, and what follows them (the write, or the session's end) comes on
    // a turn of its own.
    onNextTurn(QStringLiteral("kitWriteData"), [this, kind] { makeWriteData(kind, nullptr); });
}

void ActionOrganizerKitServices::onNextTurn(const QString& name, std::function<void()> step)
{
    platform::runloop::performAfterDelay(nullptr, name, 0.0, whileRunning(std::move(step)));
}

std::function<void()> ActionOrganizerKitServices::whileRunning(std::function<void()> step)
{
    MFDevice* device = getActionDevice();
    return [this, step = std::move(step), keepAlive = selfAction(),
            deviceAlive = device ? device->lifeToken() : std::weak_ptr<int>()] {
        // A job whose phone went meanwhile has nothing left to do.
        if (!deviceAlive.expired() && !_endSequenceStarted && !hasEnded())
            step();
    };
}

void ActionOrganizerKitServices::writeStep(Records kind)
{
    MFDevice* device = getActionDevice();
    const int property = syncProperty();
    const bool read = _theDict.has_value();
    if (read && device) {
        const bool allowed = device->wantsSyncChangesFromEngine(property) || !device->wantsToUseSyncEngineAtAll();
        if (allowed && _sendData && !_sendData->isEmpty() && _smsBridge) {
            _subLine = platform::localizedString(kitjobnames::kSyncSending);
            QVLOG(qvlog::kXT, (kind == Records::Phonebook  ? kitjobnames::kPhonebookSendFormat
                               : kind == Records::Calendar ? kitjobnames::kCalendarSendFormat
                                                           : kitjobnames::kTasksSendFormat)
                                  .arg(flowLogName(), formattedDescription(*_sendData)));
            displayPercent(0);
            const QVariantMap toWrite = *_sendData;
            const std::optional<QVariantMap> journal =
                _theStorage ? std::optional<QVariantMap>(_theStorage->motorolaWriteJournal()) : std::nullopt;
            clearKept();
            // The journal is on disk before the phone holds a single new
            // entry: a stop in between still knows what they were made from.
            saveWriteJournalThen(journal, [this, kind, toWrite] { sendRecords(kind, toWrite); });
            return;
        }
        QVLOG(qvlog::kXT, (kind == Records::Phonebook  ? kitjobnames::kPhonebookNothingFormat
                           : kind == Records::Calendar ? kitjobnames::kCalendarNothingFormat
                                                       : kitjobnames::kTasksNothingFormat)
                              .arg(flowLogName()));
    }
    if (kind == Records::Calendar && syncsTasks() && _smsBridge) {
        // The first pass: the tasks follow, and both are handed over together.
        _reading = true;
        _smsBridge->readMotorolaTasks();
        return;
    }
    if (device)
        device->setLastSyncTimeDevice(actionOrganizerKitNow(), property);
    const int status = read ? _inStatus : 0;
    if (read && _theStorage) {
        OwnWork work(_ownWorkSeconds);
        if (!_deviceRecords)
            _deviceRecords = QVariantMap();
        _theStorage->finishMotorolaSession({}, _inStatus, *_deviceRecords);
    }
    clearKept();
    endAction(status);
}

void ActionOrganizerKitServices::sendRecords(Records kind, const QVariantMap& toWrite)
{
    if (!_smsBridge) {
        endAction(links::kIOReturnNoDevice);
        return;
    }
    if (kind == Records::Phonebook) {
        _smsBridge->writeMotorolaPhonebook(toWrite);
        if (MFDevice* device = getActionDevice())
            device->setLastSyncTimeDevice(actionOrganizerKitNow(), 0);
    } else {
        _smsBridge->writeMotorolaCalendar(toWrite);
    }
}

void ActionOrganizerKitServices::recordsWritten(Records kind, int status,
                                                const std::optional<QVariantMap>& mappingTable)
{
    auto keepAlive = selfAction();
    if (_endSequenceStarted || hasEnded())
        return;
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    QVSyncElemList* list = archive ? archive->storage(syncProperty()) : nullptr;
    if (kind != Records::Phonebook && device)
        device->setLastSyncTimeDevice(actionOrganizerKitNow(), 1);
    if (list) {
        if (!_deviceRecords)
            _deviceRecords = QVariantMap();
        // The answers start on a turn of their own: the bridge's telling of
        // the write (and its log) took this one.
        onNextTurn(QStringLiteral("kitAnswers"),
                   [this, answers = kind == Records::Tasks ? QVariantMap() : mappingTable.value_or(QVariantMap()),
                    status] { takeAnswers(answers, status, 0); });
        return;
    }
    endAction(actionOrganizerKitEndCode(status));
}

void ActionOrganizerKitServices::takeAnswers(const QVariantMap& answers, int status, qsizetype first)
{
    MFDevice* device = getActionDevice();
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    QVSyncElemList* list = archive ? archive->storage(syncProperty()) : nullptr;
    if (!list || !_deviceRecords) {
        endAction(actionOrganizerKitEndCode(status));
        return;
    }
    // The phone's answers for a thousand new entries, each item rendered
    // again, are taken in a slice per turn; the session's end comes on a
    // turn of its own after them.
    OwnWork work(_ownWorkSeconds);
    const qsizetype next = list->applyMotorolaAnswers(answers, first, kAnswersPerTurn, *_deviceRecords);
    if (next < answers.size()) {
        onNextTurn(QStringLiteral("kitAnswers"),
                   [this, answers, status, next] { takeAnswers(answers, status, next); });
        return;
    }
    list->endMotorolaSession(status, *_deviceRecords);
    onNextTurn(QStringLiteral("kitEndAfterWrite"), [this, status] { endAction(actionOrganizerKitEndCode(status)); });
}

void ActionOrganizerKitServices::clearKept()
{
    _sendData.reset();
    _theDict.reset();
    _inStatus = 0;
    _theStorage = nullptr;
}

void ActionOrganizerKitServices::requestKitAbort()
{
    // Only a running read stops; a write runs to its end so that the phone's
    // new slots reach the item list.
    if (_kitAbortRequested || !_reading || !_smsBridge)
        return;
    _kitAbortRequested = true;
    _smsBridge->abortAction();
    _kitAbortTimer.start(kAbortGrace);
}

void ActionOrganizerKitServices::flowProgress(int value)
{
    if (value == 100)
        _prozDone = 100;
    else
        _prozDone += float(value);
    if (!processAction(_prozDone))
        requestKitAbort();
}

void ActionOrganizerKitServices::flowPercent(int percent)
{
    if (!processAction(float(percent)))
        requestKitAbort();
}

bool ActionOrganizerKitServices::cancelAction()
{
    auto keepAlive = selfAction();
    const bool cancelled = ActionExternalConnection::cancelAction();
    if (_isSyncFlow && isCancelled() && !_endSequenceStarted && !hasEnded())
        requestKitAbort();
    return cancelled;
}

void ActionOrganizerKitServices::kitAborted()
{
    endAction(jobcodes::kCancelled);
}

void ActionOrganizerKitServices::runEndSequence(int code, bool tellOutcome)
{
    if (code == 0) {
        // The items are right, but a sync whose state is lost is no success:
        // the job ends with that error. The state is saved in turns of the
        // event loop, and the job ends after them.
        const auto finish = [this, tellOutcome, keepAlive = selfAction()](bool saved) {
            notifyArchiveChanged();
            closeAfterEndSequence(saved ? 0 : jobcodes::kSyncStateNotSaved, tellOutcome);
        };
        if (!saveNewState(finish))
            finish(true);
        return;
    }
    // Nothing is stored: the item list waits in memory until the next
    // sync or the quit, and records stored ahead of it would make the
    // phone's new entries look known to the next start. The write
    // journal stays for the same reason.
    _rawDue = false;
    kitjobstate::notifyUpdateFailed(getActionDevice(), syncProperty(), code);
    closeAfterEndSequence(code, tellOutcome);
}

void ActionOrganizerKitServices::closeAfterEndSequence(int code, bool tellOutcome)
{
    _externalConnectionStatus = code;
    auto close = callbackTo(&ActionExternalConnection::endActionStep2);
    if (closeKitConnection(close) != 0)
        endActionStep2(*close);
    if (tellOutcome)
        tellSyncOutcome(_externalConnectionStatus);
}

void ActionOrganizerKitServices::endAction(int code)
{
    auto keepAlive = selfAction();
    if (!_kitJobStarted) {
        ActionExternalConnection::endAction(code);
        // A sync cancelled in the queue or whose service did not open ends
        // here: whoever counts the syncs running still hears of its end.
        if (_isSyncJob)
            tellSyncOutcome(code);
        return;
    }
    if (_endSequenceStarted) {
        QVLOG(qvlog::kXT, kitjobnames::kSecondEndFormat.arg(className()).arg(code).arg(_firstEndCode));
        return;
    }
    _endSequenceStarted = true;
    _kitAbortTimer.stop();
    if (_kitAbortRequested && code != jobcodes::kCancelled) {
        QVLOG(qvlog::kXT, kitjobnames::kAbortedEndFormat.arg(className()).arg(code));
        code = jobcodes::kCancelled;
    }
    _firstEndCode = code;
    if (!_isSyncFlow) {
        runEndSequence(code, false);
        return;
    }
    if (logsEnd())
        QVLOG(qvlog::kXT, kitjobnames::kEventsEndFormat.arg(flowLogName()).arg(code));
    // Raw records are kept only when they were read this run, the phone was
    // not busy and the job was not aborted.
    // They are written at the end, after the item list made from them.
    _rawDue = _rawLoaded && code != kActionOrganizerKitBusyEnd && !_kitAbortRequested;
    MFDevice* device = getActionDevice();
    if (_switchOnSyncEngine && device) {
        if (QVariantMap* work = device->syncEnvironment().requestWorkSyncEnvironment()) {
            work->insert(kitjobnames::kSyncEngineEnabled, true);
            device->syncEnvironment().applyWorkSyncEnvironmentByUser();
        }
    }
    runEndSequence(code, true);
}

void ActionOrganizerKitServices::tellSyncOutcome(int code)
{
    // A sync skipped because its database was synced already (the hub's
    // timer queues such jobs) is no outcome: told as a failure, it would end
    // the sync the user started and cancel its queued jobs.
    if (code == jobcodes::kNothingToDo || _outcomeTold)
        return;
    _outcomeTold = true;
    if (code == 0) {
        MFDevice* device = getActionDevice();
        if (_leftOutForRoom > 0 && device)
            platform::NotificationCenter::defaultCenter().post(
                kitjobnames::kSyncItemsLeftOut, device->notificationSender(),
                {{kitjobnames::kMissingItemsKey, _leftOutForRoom}, {kitjobnames::kPropertyKey, syncProperty()}});
        if (_phoneListRead && device)
            platform::NotificationCenter::defaultCenter().post(
                kitjobnames::kSyncEntriesUnreadable, device->notificationSender(),
                {{kitjobnames::kUnreadableItemsKey, _unreadableNames}, {kitjobnames::kPropertyKey, syncProperty()}});
        platform::NotificationCenter::defaultCenter().post(kitjobnames::kTarnexSyncSuccessful, feedBackSender());
        return;
    }
    // A failure by the phone's loss says so; a sync cancelled because its
    // window closed, with the phone there, does not.
    // The phone's line may be known gone before the registry hears of it:
    // the device checks it as the job's own end does.
    MFDevice* device = getActionDevice();
    const bool lost = device ? !device->confirmPhoneAfterFailure(code) : MFDevice::isLinkLossCode(code);
    platform::NotificationCenter::defaultCenter().post(
        kitjobnames::kTarnexSyncFailed, feedBackSender(),
        {{kitjobnames::kPhoneLostKey, lost}, {kitjobnames::kPortInUseKey, code == kActionOrganizerKitBusyEnd}});
}

QString ActionOrganizerKitServices::defaultDescription(const QString& className)
{
    return kitjobnames::kDefaultDescriptionFormat.arg(className);
}

QString ActionOrganizerKitServices::generateErrorString(int code) const
{
    const QString text = ActionExternalConnection::generateErrorString(code);
    if (code != jobcodes::kSyncStateNotSaved || _stateNotSaved.isEmpty())
        return text;
    return text + QStringLiteral(" (") + _stateNotSaved + QLatin1Char(')');
}

QString ActionOrganizerKitServices::description() const
{
    return defaultDescription(className());
}
