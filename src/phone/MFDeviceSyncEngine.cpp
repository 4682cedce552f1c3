// The device object and the sync engine: the handler, its timer and trickles,
// the sync environment's decisions, sync anchors, item ids, clearing the
// sync history and the organizer history.

#include "phone/MFDevice.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "jobs/QVActionPipe.h"
#include "links/DZDeviceConnection.h"
#include "phone/BackupRules.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/DeviceWindowServices.h"
#include "phone/DZJobTraits.h"
#include "phone/HistoryName.h"
#include "phone/MFDeviceSupport.h"
#include "phone/OrganizerArchive.h"
#include "phone/OrganizerStorage.h"
#include "phone/PhoneFolderRules.h"
#include "phone/PhoneFolders.h"
#include "phone/PhoneLog.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SyncEnvironment.h"
#include "phone/SyncEnvironmentRules.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using mfdevice::logXT;

namespace {

// The organizer type of the phone's messages: their jobs are no sync with
// the hub.
constexpr int kMessagesType = 4;

} // namespace

// From here on useSyncEngineTime() returns at its first test until a handler is made again. The
// flags in _mustTrickle are not touched, so types that were due stay due for the next handler.
void MFDevice::syncEngineNoLongerBusy()
{
    _syncEngineHandler.reset();
}

void MFDevice::startTimer()
{
    // A running timer is left alone, because a second start would replace a shortened interval
    // such as the 1.0 set by trickleSoon() with the full one.
    if (!_syncEngineTimer.isActive())
        _syncEngineTimer.start(kSyncEngineInterval, true);
}

void MFDevice::stopTimer()
{
    _syncEngineTimer.stop();
}

bool MFDevice::isSyncEngineTimerRunning() const
{
    return _syncEngineTimer.isActive();
}

double MFDevice::syncEngineTimerFireTime() const
{
    return _syncEngineTimer.fireTime();
}

// One round of the engine: at most one type is handed over successfully, the lowest flagged number
// first. With types 1 and 3 flagged and both accepted, this round starts 1, clears its flag and
// sets the timer to 1.0; type 3 is left for a later round. If the engine is still active by then,
// that round only sets the timer to 4.0 and tries again.
void MFDevice::useSyncEngineTime()
{
    // A round held back for the quit stays due: a cancelled quit runs it at
    // the next tick, a quit hands the changes on as it ends.
    if (!_syncEngineHandler || _holdNewSyncs)
        return;
    logXT(QStringLiteral("<<< useSyncEngineTime >>>"));
    // Worked out first so that the pipes are searched for jobs only when some type is due and the
    // engine is free.
    const bool flagged = std::find(_mustTrickle.cbegin(), _mustTrickle.cend(), true) != _mustTrickle.cend();
    // A run with the hub never starts while a job of the phone's organizer
    // data runs: it goes after the job. A job whose turn comes while the run
    // goes on waits for the run (so a Sync All's run of its contacts may go
    // before its calendar, and the sync's end knows what the hub held back).
    const bool jobs = flagged && !_isSyncEngineActive && runsOrganizerJob();
    if (jobs)
        logXT(QStringLiteral("<<< useSyncEngineTime: the phone's organizer jobs go first >>>"));
    // Pending means that a retry is wanted soon. An active engine counts as pending even without a
    // flagged type.
    bool pending = _isSyncEngineActive || jobs;
    if (!pending) {
        for (int type = 0; type < int(_mustTrickle.size()); ++type) {
            if (!_mustTrickle[type])
                continue;
            // Only a result of 0 clears the flag. With another result the type stays due and the
            // loop goes on to the next flagged one, so a type that can't start doesn't hold up
            // those after it.
            if (_syncEngineHandler->trickleSyncEngine(type) == 0) {
                _mustTrickle[type] = false;
                // The next flagged type at the next tick, not a minute later.
                if (std::find(_mustTrickle.cbegin(), _mustTrickle.cend(), true) != _mustTrickle.cend()
                    && _syncEngineTimer.isActive())
                    _syncEngineTimer.start(1.0, true);
                return;
            }
            pending = true;
        }
    }
    // Jobs are looked for again in a second: the run follows the last one
    // closely.
    if (pending && _syncEngineTimer.isActive())
        _syncEngineTimer.start(jobs ? 1.0 : 4.0, true);
}

// Looks at the current action of each pipe, so a job that is still queued behind another action
// does not count. Jobs for messages are passed over, and so is a current action that has already
// ended.
bool MFDevice::runsOrganizerJob() const
{
    if (!_actionMachine)
        return false;
    for (const auto& pipe : _actionMachine->actionPipes()) {
        // The shared pointer keeps the action alive while the plain job pointer below is in use.
        const std::shared_ptr<QVAction> action = pipe->currentAction();
        // The cast gives null for an empty pipe as well as for an action of another kind, so
        // action is dereferenced only after job has been found set.
        const auto* job = dynamic_cast<const DZSyncPropertyJob*>(action.get());
        if (job && job->syncProperty() != kMessagesType && !action->hasEnded())
            return true;
    }
    return false;
}

// Sets the flag and brings the next round forward to 1.0. A type out of range sets no flag but
// still brings the round forward. A stopped timer is not started here: the flag then waits until
// startTimer() is called.
void MFDevice::trickleSoon(int organizerType)
{
    if (organizerType >= 0 && organizerType < int(_mustTrickle.size()))
        _mustTrickle[organizerType] = true;
    if (_syncEngineTimer.isActive())
        _syncEngineTimer.start(1.0, true);
}

bool MFDevice::mustTrickle(int organizerType) const
{
    return organizerType >= 0 && organizerType < int(_mustTrickle.size()) && _mustTrickle[organizerType];
}

// Hands changes over at once, past the flags, the timer and the checks of useSyncEngineTime(). The
// handler gets the type when exactly one has changes and -1 when several have: changes in type 2
// alone pass 2, changes in types 0 and 2 pass -1. Without changes the handler is not called.
void MFDevice::cleanUpChangesForSyncEngine()
{
    if (!_dataManager)
        return;
    int pending = 0;
    int pendingType = -1;
    for (int type = 0; type < int(_canProcessDB.size()); ++type) {
        if (_dataManager->hasChangesForSyncEngine(type)) {
            ++pending;
            pendingType = type;
        }
    }
    if (pending > 0 && _syncEngineHandler)
        _syncEngineHandler->trickleSyncEngine(pending == 1 ? pendingType : -1);
}

void MFDevice::appHasBecomeActive()
{
    // The order here only sets flags. The round itself goes by ascending number, so type 2 is
    // tried before type 3 when both are flagged.
    for (int type : {3, 2}) {
        if (wantsToUseSyncEngineForProperty(type))
            trickleSoon(type);
    }
}

// Flags a type only if the engine is used for it, changes from the device are wanted and there are
// such changes. Without a data manager nothing is flagged.
void MFDevice::appWillBecomeInactive()
{
    for (int type = 0; type < int(_mustTrickle.size()); ++type) {
        if (wantsToUseSyncEngineForProperty(type) && wantsSyncChangesFromDevice(type) && _dataManager
            && _dataManager->hasChangesForSyncEngine(type))
            trickleSoon(type);
    }
}

bool MFDevice::setupSyncEvironment()
{
    return environmentRules().setupSyncEvironment();
}

bool MFDevice::wantsToUseSyncEngineAtAll() const
{
    return environmentRules().wantsToUseSyncEngineAtAll();
}

bool MFDevice::wantsToUseSyncEngineForProperty(int organizerType) const
{
    return environmentRules().wantsToUseSyncEngineForProperty(organizerType);
}

bool MFDevice::wantsSyncChangesFromDevice(int organizerType) const
{
    return environmentRules().wantsSyncChangesFromDevice(organizerType);
}

bool MFDevice::wasDatabaseSynced(int organizerType) const
{
    return environmentRules().wasDatabaseSynced(organizerType);
}

bool MFDevice::wantsToBackupOrganizerType(int organizerType) const
{
    // Types synced with the sync engine go into the backup too.
    return _backup->maskIncludes(organizerType) || environmentRules().wantsToBackupOrganizerType(organizerType);
}

// _phoneFolders takes precedence when it is set. Otherwise _folders is dereferenced without a
// test, so it must exist whenever _phoneFolders doesn't. The cast gives both branches the same
// reference type, so no object is copied.
PhoneFolderRules& MFDevice::startFolders() const
{
    return _phoneFolders ? *_phoneFolders : static_cast<PhoneFolderRules&>(*_folders);
}

bool MFDevice::updateCapabilities()
{
    return startFolders().updateCapabilities();
}

void MFDevice::checkIfMirrorMustBeRenamed()
{
    startFolders().checkIfMirrorMustBeRenamed();
}

void MFDevice::preProcessDevice()
{
    startFolders().preProcessDevice();
}

bool MFDevice::canDoSerialSyncServices() const
{
    // Without a sync description the class name is empty, matches none of the prefixes below and
    // the answer is false.
    const QString protocolClass = _syncDescription ? _syncDescription->protocolClass() : QString();
    // This test must stay before the one for "AT", since a name beginning with "ATSerial" begins
    // with "AT" too and would otherwise be judged by hasSyncMLServices(). A history device passes
    // here without a connection.
    if (protocolClass.startsWith(QLatin1String("ATSerial")))
        return _isHistory || hasSMSKitAsyncConnection();
    if (protocolClass.startsWith(QLatin1String("AT")) || protocolClass.startsWith(QLatin1String("BT")))
        return hasSyncMLServices();
    return false;
}

// Besides the serial services, a named SMS protocol is enough if the asynchronous connection is
// there; the protocol name alone is not.
bool MFDevice::canDoAnyOrganizerServices() const
{
    return canDoSerialSyncServices()
           || (!_devInfo->getSMSProtocol().toString().isEmpty() && hasSMSKitAsyncConnection());
}

bool MFDevice::hasUSBConnection() const
{
    return _usbMassStorageRegistered || _usbObjectPushRegistered || _usbSyncMLRegistered;
}

bool MFDevice::hasBluetoothConnection() const
{
    return _btFTPregistered || _btObjectPushRegistered || _btNokiaPCSuitePushRegistered || _btSyncMLRegistered
           || _btSerialPortRegistered;
}

bool MFDevice::calendarDatesRestrictedTo2Weeks() const
{
    return syncProtocol().contains(QLatin1String("Motorola"));
}

// Wraps a copy of the dictionary in a temporary MFDeviceInfo and compares the SyncML protocols as
// text. Two devices that both name no protocol compare as equal.
bool MFDevice::canMigrateRestoreTo(const QVariantMap& deviceDict) const
{
    const auto other = std::make_shared<QVariantMap>(deviceDict);
    const MFDeviceInfo info(other, nullptr, false);
    return info.getSyncMLProtocol().toString() == _devInfo->getSyncMLProtocol().toString();
}

// Stores nothing: it only posts the notification with this device as its sender.
// setBackupComplete() uses it to announce its new value.
void MFDevice::setFileSystemValid()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DZ-DatabaseSynced"), this);
}

void MFDevice::setBackupComplete(bool complete)
{
    // Set before the notification goes out, so an observer that asks back already sees the new
    // value.
    _backupComplete = complete;
    setFileSystemValid();
}

void MFDevice::postDeviceDirtyChangedNotify()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("DeviceDirtyChanged_Notify"), this);
}

// Leaving the mode, which is value 0, asks the document to start its background actions; any other
// value is just stored.
void MFDevice::setModeTeachIn(int mode)
{
    _modeTeachIn = mode;
    if (mode == 0 && _document)
        _document->startBackgroundActionsSoon();
}

FilesMirror* MFDevice::mirror() const
{
    return _dataManager ? _dataManager->mirror() : nullptr;
}

OrganizerArchive* MFDevice::archive() const
{
    return _dataManager ? _dataManager->archive() : nullptr;
}

void MFDevice::progress(int percent) const
{
    if (_makers.busyProgress)
        _makers.busyProgress(percent);
}

// Replaces all three environments together. One passed as std::nullopt ends up unset, whatever it
// held before.
void MFDevice::setSyncEnvironments(std::optional<QVariantMap> main, std::optional<QVariantMap> work,
                                   std::optional<QVariantMap> user)
{
    _syncEnvironments = {std::move(main), std::move(work), std::move(user)};
}

// An override in _syncEnvironment wins over _environment. As in startFolders(), the fallback is
// dereferenced without a test and must exist.
SyncEnvironmentRules& MFDevice::environmentRules() const
{
    return _syncEnvironment ? *_syncEnvironment : static_cast<SyncEnvironmentRules&>(*_environment);
}

SharedSyncInfo* MFDevice::generalSyncInfo() const
{
    return _makers.generalSyncInfo ? _makers.generalSyncInfo() : nullptr;
}

// With a maker set, its result replaces the current handler even if it is null. Without a maker a
// handler that is already there stays and counts as success. The result tells whether there is a
// handler afterwards, not whether a new one was made.
bool MFDevice::createSyncEngineHandler()
{
    if (_makers.syncEngineHandler)
        _syncEngineHandler = _makers.syncEngineHandler(*this);
    if (!_syncEngineHandler)
        qCWarning(lcPhone).noquote()
            << QStringLiteral("SERIOUS BUG: Could not get SyncClient for device:%1, schema file:%2")
                   .arg(_devInfo->nonNilStringFromDeviceSpec(QStringLiteral("Common.Identifier")),
                        _syncDescription ? _syncDescription->syncSchemaFile().toString() : QString());
    return bool(_syncEngineHandler);
}

// An existing handler is kept, and updateEnabledEntities() runs only for one made in this call.
// The general sync info is told on every call, also when no handler could be made.
void MFDevice::makeSyncEngineHandler()
{
    if (!_syncEngineHandler && createSyncEngineHandler())
        _syncEngineHandler->updateEnabledEntities();
    if (SharedSyncInfo* general = generalSyncInfo())
        general->functionalityRequired();
}

// Only announces the quit. The handler stays owned by the device until syncEngineNoLongerBusy() or
// killSyncEngine() drops it, so it can still finish its work.
void MFDevice::destructSyncEngineHandler()
{
    if (_syncEngineHandler)
        _syncEngineHandler->announceQuit();
}

void MFDevice::killSyncEngine()
{
    // The timer goes first and the handler after it, so no round is due while the settings below
    // change.
    stopTimer();
    _syncEngineHandler.reset();
    // The working environment may be missing; then there is nothing to switch off, but applying
    // and notifying still happen. The value must be inserted before the apply call to be part of
    // what is applied.
    if (QVariantMap* work = _environment->requestWorkSyncEnvironment())
        work->insert(QStringLiteral("SyncEngineEnabled"), false);
    _environment->applyWorkSyncEnvironmentByUser();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SyncEngineEnvironmentActive"), nullptr,
                                                       {{QStringLiteral("SetupChanged"), true}});
}

// Claims the engine for the caller: true means the claim was made now, false that SyncML or an
// earlier claim is active. Nothing here gives the claim back, and while it stands
// useSyncEngineTime() starts no type.
bool MFDevice::requestSyncEngineCommunication()
{
    if (_isSyncMLActive)
        return false;
    if (_isSyncEngineActive) {
        logXT(QStringLiteral("========== requestSyncEngineCommunication: isSyncEngineActive already TRUE =========="));
        return false;
    }
    _isSyncEngineActive = true;
    return true;
}

// Unlike trickleSoon() this leaves the timer as it is, so the type waits for the next regular
// round. A type out of range is ignored.
void MFDevice::setMustTrickle(int organizerType)
{
    if (organizerType >= 0 && organizerType < int(_mustTrickle.size()))
        _mustTrickle[organizerType] = true;
}

namespace {

// Builds the key under which an anchor is stored: the side "Device" and the name "Contacts" give
// "LastSyncTime (Device)-Contacts". Readers, writers and the removal in setSyncAnchors() must
// share it, or anchors would be left behind.
QString anchorKey(const char* side, const QString& name)
{
    return QStringLiteral("LastSyncTime (%1)-%2").arg(QLatin1String(side), name);
}

} // namespace

// Replaces the whole set of anchors; std::nullopt just clears it. A history device keeps its
// anchors whatever is passed.
void MFDevice::setSyncAnchors(const std::optional<QVariantMap>& anchors)
{
    if (_isHistory)
        return;
    if (!_syncAnchors.isEmpty()) {
        // The anchors' keys are taken out of the device info too, for both sides of types 0 to 4.
        // This happens only if anchors were held in memory.
        for (int type = 0; type < 5; ++type) {
            _devInfo->removeObjectForKey(anchorKey("Device", dbName(type)));
            _devInfo->removeObjectForKey(anchorKey("DZ", dbName(type)));
        }
        _syncAnchors.clear();
    }
    // The map is empty by now, so the insert amounts to a copy and no old anchor is mixed in.
    if (anchors)
        _syncAnchors.insert(*anchors);
}

// A missing anchor comes back as an invalid variant. setSyncAnchor() takes the same value to mean
// removal, so reading a time and writing it back changes nothing.
QVariant MFDevice::lastSyncTimeDevice(int organizerType) const
{
    return _syncAnchors.value(anchorKey("Device", dbName(organizerType)));
}

QVariant MFDevice::lastSyncTimeDZ(int organizerType) const
{
    return _syncAnchors.value(anchorKey("DZ", dbName(organizerType)));
}

void MFDevice::setSyncAnchor(const char* side, const QVariant& time, int organizerType)
{
    const QString key = anchorKey(side, dbName(organizerType));
    // An absent anchor is kept as a missing key, not as a key with an empty value.
    if (time.isValid())
        _syncAnchors.insert(key, time);
    else
        _syncAnchors.remove(key);
}

void MFDevice::setLastSyncTimeDevice(const QVariant& time, int organizerType)
{
    setSyncAnchor("Device", time, organizerType);
}

void MFDevice::setLastSyncTimeDZ(const QVariant& time, int organizerType)
{
    setSyncAnchor("DZ", time, organizerType);
}

// Drops the device side's anchors of types 0 to 4 and leaves the "DZ" side as it was, then has the
// trash URIs deleted if a maker for that is set.
void MFDevice::processGAU()
{
    for (int type = 0; type < 5; ++type)
        setLastSyncTimeDevice(QVariant(), type);
    if (_makers.deleteAllTrashURIs)
        _makers.deleteAllTrashURIs();
}

// Queues a property for a question to the user; one that is already waiting is not queued twice.
// With 1 and 0 queued, the first pass takes 1, sets the timer to 0 for the other and asks about 1;
// the next pass asks about 0.
void MFDevice::askAboutLostEntriesLater(int property, double delay)
{
    if (!_lostEntriesProperties.contains(property))
        _lostEntriesProperties.append(property);
    _lostEntriesTimer.setCallback([this] {
        if (_lostEntriesProperties.isEmpty())
            return;
        // Taken off the queue before the question, so a pass that runs during the modal loop does
        // not ask about the same property again.
        const int lost = _lostEntriesProperties.takeFirst();
        // The window may have gone meanwhile.
        DeviceWindowServices* window = _document ? _document->deviceWindowServices() : nullptr;
        if (!window) {
            // Without a window nobody can be asked, so the remaining questions are dropped rather
            // than kept for a later window.
            _lostEntriesProperties.clear();
            return;
        }
        // One question per pass: it may run a modal loop in which the window
        // or the device goes, so nothing is touched after it.
        if (!_lostEntriesProperties.isEmpty())
            _lostEntriesTimer.start(0);
        window->didDetectSyncGAU(lost);
    });
    _lostEntriesTimer.start(delay);
}

// Counts up before use, so the number stored is the one just handed out: from 41 it stores "42"
// and returns "T-42". Storing it with each id lets the count go on from the device info.
QString MFDevice::newFreeTID()
{
    ++_highestUsedContactRefNum;
    _devInfo->setObject(QString::number(_highestUsedContactRefNum), QStringLiteral("Common.NextFreeT-ID"));
    return QStringLiteral("T-%1").arg(_highestUsedContactRefNum);
}

// Moves to the next server and tells whether there was one. With three servers index 1 becomes 2
// and the result is true; from 2 the next would be 3, so index 0 is stored and the result is
// false. With fewer than two servers the stored index is not touched.
bool MFDevice::switchToNextSyncMLSource()
{
    const qsizetype servers = _syncDescription ? _syncDescription->syncServerArray().size() : 0;
    if (servers < 2)
        return false;
    const long next = _devInfo->curSyncMLSourceIndex() + 1;
    // The lower bound catches a negative stored index, which then goes back to 0 like one past the
    // end.
    const bool more = next >= 0 && next < servers;
    _devInfo->setObject(more ? int(next) : 0, QStringLiteral("Common.CurSyncMLIndex"));
    return more;
}

void MFDevice::resetSyncMLSource()
{
    _devInfo->setObject(0, QStringLiteral("Common.CurSyncMLIndex"));
}

// Switches the engine off in the main environment, empties the Gigaset data folder where there is
// one, then resets the lists and last the anchors. The folder is emptied before
// invalidateAllData() asks the document for a new archive.
void MFDevice::clearSyncHistory()
{
    if (_syncEnvironments.main)
        _syncEnvironments.main->insert(QStringLiteral("SyncEngineEnabled"), false);
    if (_syncDescription && _syncDescription->isGigaset() && _dataManager) {
        const QString otherData = _dataManager->subTempPath(QStringLiteral("Other Data"));
        // A write still on its way would put a file back into the folder.
        if (OrganizerArchive* organizer = archive())
            organizer->finishWrites();
        // The test is essential: a QDir made from an empty path means the current directory, and
        // that would be removed instead.
        if (!otherData.isEmpty())
            QDir(otherData).removeRecursively();
    }
    invalidateAllData();
    setSyncAnchors(std::nullopt);
}

// Forgets the sync states of types 0 to 3 and replaces the archive, with the timer stopped so that
// no round is due in between. At the end the timer is started even if it was not running before.
// The result is always 0.
int MFDevice::invalidateAllData()
{
    stopTimer();
    if (SharedSyncInfo* general = generalSyncInfo())
        general->initialReadFromSyncEngine();
    QStringList syncStates;
    for (int type = 0; type < 4 && _dataManager; ++type) {
        // The paths are gathered while the old archive is still there and used only after its
        // release.
        syncStates.append(_dataManager->pathNameForSyncState(type));
        if (OrganizerStorage* storage = _dataManager->organizerStorage(type)) {
            storage->clearChangesForSyncEngine();
            storage->evaluateSyncEnvironment(false);
        }
    }
    // The release has to come before the files are removed: an OrganizerArchive saves its sync
    // states as it is destroyed, which would write the removed files again.
    if (_document)
        _document->releaseArchive();
    for (const QString& path : std::as_const(syncStates)) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    if (_dataManager)
        _dataManager->setArchive(_document ? _document->recreateArchive() : nullptr);
    startTimer();
    return 0;
}

// Finds the file from which an archive without a working file is read. If "OrganizerData" names an
// existing file in "History", that file is returned and nothing moves. Otherwise "OrganizerData"
// itself is moved into "History" under a name made from its modification time, and the new path is
// returned. An empty result means there was no such file or the move failed.
QString MFDevice::pathToOrganizerArchive(const QString& folder)
{
    const QString prefix = QStringLiteral("OrganizerData");
    const QString file = QDir(folder).filePath(prefix);
    if (!QFileInfo(file).isFile())
        return QString();
    const QString history = QDir(folder).filePath(QStringLiteral("History"));
    const QString current = platform::plist::readFile(file).toMap().value(QStringLiteral("CurOrganizer")).toString();
    if (!current.isEmpty()) {
        // Only the name of a history file that is there counts.
        const bool plainName = !current.contains(QLatin1Char('/')) && !current.contains(QLatin1Char('\0'));
        // The name comes from the file's contents. A '/' in it could lead out of the history
        // folder and a NUL could cut the path short, so neither is accepted.
        const QString target = QDir(history).filePath(current);
        if (plainName && historyname::timeOfName(current, prefix).isValid() && QFileInfo(target).isFile())
            return target;
        qCWarning(lcPhone) << "organizer file names no history file:" << current;
        QVLOG(qvlog::kXT, QStringLiteral("pathToOrganizerArchive: CurOrganizer \"%1\" names no history file").arg(current));
    }
    platform::makeFolder(history);
    const QString target = historyname::freeDatedPath(history, prefix, QFileInfo(file).lastModified());
    // After the move the file is gone from its old place, so the caller must use the returned
    // path; a second call finds nothing to move.
    if (target.isEmpty() || !QFile::rename(file, target))
        return QString();
    return target;
}

void MFDevice::jumpToOrganizerHistoryIndex(int index)
{
    if (_organizerInHistoryFiles.isEmpty())
        return;
    // An index out of range on either side means the last file, which is the newest as the list
    // runs from old to new: with three files both -1 and 7 select index 2.
    _curOrganizerIndex = index >= 0 && index < _organizerInHistoryFiles.size() ? index
                                                                                : int(_organizerInHistoryFiles.size()) - 1;
    const QString name = QFileInfo(_organizerInHistoryFiles.at(_curOrganizerIndex)).fileName();
    // Skips the 13 characters of the prefix and one separator, so "OrganizerData-yyyyMMdd-HHmmss"
    // leaves "yyyyMMdd-HHmmss". A name with anything more after the time doesn't parse and leaves
    // the history time empty.
    const QString stamp = name.mid(QStringLiteral("OrganizerData").size() + 1);
    const QDateTime time = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
    _curHistoryTime = time.isValid() ? localizedDateText(time, DateForm::Short) : QString();
}

// Index -1 means that no file is chosen and gives an empty path; an archive of a history device
// then has no file to read.
QString MFDevice::curOrganizerFile() const
{
    return _curOrganizerIndex >= 0 && _curOrganizerIndex < _organizerInHistoryFiles.size()
               ? _organizerInHistoryFiles.at(_curOrganizerIndex)
               : QString();
}

void MFDevice::setAnchorPathForLastState(const QString&, const QString&)
{
    // Withdraws the choice of an organizer file before the jump, so curOrganizerFile() is empty
    // until one is chosen again. Both arguments are ignored.
    _curOrganizerIndex = -1;
    if (!_stateInHistoryFiles.isEmpty())
        jumpToHistoryIndex(99999);
}
