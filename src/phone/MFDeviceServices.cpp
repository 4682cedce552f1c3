// The device object's answers about its model, its services and slots, the
// callbacks it keeps, the SyncML session hand-out, shutdown, the heart beat,
// USB presence and the battery and SMS stamps.

#include "phone/MFDevice.h"

#include "device/DZUSBSerialDevice.h"
#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "jobs/QVActionMachine.h"
#include "links/BTObexObjectPushConnection.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/CommonSerialConnection.h"
#include "links/DZDeviceConnection.h"
#include "links/FileTransferConnection.h"
#include "links/LinkCodes.h"
#include "links/ObexServiceTransport.h"
#include "links/ObexSyncMLConnection.h"
#include "links/QVDeviceCallback.h"
#include "links/QVEmbeddedCallback.h"
#include "links/SerialATChannel.h"
#include "links/USBSerialATChannel.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceGUINotificator.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDeviceSupport.h"
#include "phone/PhoneLog.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SyncEnvironment.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UsbRegistry.h"
#include "platform/bluetooth/BluetoothAddress.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"
#include "usbdevice/DZDeviceProperties.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <algorithm>

namespace {

constexpr int kSerialDeviceUnavailable = -203;

// The maker is a function-local static: it is built on first use and shared by all devices, and it
// stays empty until setServerSyncSessionMaker fills it. requestSyncSession checks for that.
MFDevice::SyncSessionMaker& serverSyncSessionMaker()
{
    static MFDevice::SyncSessionMaker maker;
    return maker;
}

MFDevice::SyncSessionMaker& irmcSyncSessionMaker()
{
    static MFDevice::SyncSessionMaker maker;
    return maker;
}

} // namespace

using mfdevice::logConn;
using mfdevice::logXT;
using mfdevice::now;

void MFDevice::setServerSyncSessionMaker(SyncSessionMaker maker)
{
    serverSyncSessionMaker() = std::move(maker);
}

void MFDevice::setIrMCSyncSessionMaker(SyncSessionMaker maker)
{
    irmcSyncSessionMaker() = std::move(maker);
}

QString MFDevice::dbName(int organizerType) const
{
    // The position in the table is the organizer type, so the order must not change: 0 is Contacts
    // and 4 is SMS. Types outside the table, such as -1 or 7, give "ERROR".
    static const char* const names[] = {"Contacts", "Calendar", "Notes", "Bookmarks", "SMS", "Events", "Tasks"};
    if (organizerType < 0 || organizerType >= int(std::size(names)))
        return QStringLiteral("ERROR");
    return QString::fromLatin1(names[organizerType]);
}

std::shared_ptr<QVariantMap> MFDevice::mDeviceDict() const
{
    return _devInfo->mDeviceDict();
}

QString MFDevice::getDeviceName() const
{
    return _devInfo->getTheDeviceName();
}

bool MFDevice::isIdenticalTo(const QString& serialNumber) const
{
    // The validity check matters for an empty serialNumber: a missing entry also converts to an
    // empty string and would otherwise count as a match.
    const QVariant stored = _devInfo->objectForKey(QStringLiteral("Common.SerialNo"));
    return stored.isValid() && stored.toString() == serialNumber;
}

bool MFDevice::usesMotorolaATConnections() const
{
    return _syncDescription && _syncDescription->usesMotorolaATConnections();
}

bool MFDevice::usesSamsungATConnections() const
{
    return _syncDescription && _syncDescription->usesSamsungATConnections();
}

bool MFDevice::usesLGATConnections() const
{
    return _syncDescription && _syncDescription->usesLGATConnections();
}

bool MFDevice::usesAnyATConnections() const
{
    return _syncDescription && _syncDescription->usesAnyATConnections();
}

QString MFDevice::syncProtocol() const
{
    return _syncDescription ? _syncDescription->protocol() : QString();
}

bool MFDevice::usesSyncMLForSMS() const
{
    return _syncDescription && _syncDescription->usesSyncMLForSMS();
}

bool MFDevice::canProcessDB(int organizerType) const
{
    return organizerType >= 0 && organizerType < int(_canProcessDB.size()) && _canProcessDB[organizerType];
}

QString MFDevice::getConnectionType() const
{
    return _ftpConnection ? _ftpConnection->getConnectionType() : QString();
}

// The serial channel carries SMS when the description asks for SMS sync or the phone can send SMS,
// unless type 4 (SMS) already goes over SyncML. A phone that can send SMS but syncs type 4 over
// SyncML therefore gives false.
bool MFDevice::usesDUNForSMS() const
{
    const bool syncsSMS = _syncDescription
        && _syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncSMS"));
    const bool smsOverSyncML = _syncDescription && _syncDescription->usesSyncMLForProperty(4);
    return (syncsSMS || _devInfo->canSendSMS()) && !smsOverSyncML;
}

// A protocol starting with "nokia" gets the channel even where usesDUNForSMS says no.
bool MFDevice::useDUNSMSChannel() const
{
    return _devInfo->deviceProtocol().startsWith(QLatin1String("nokia")) || usesDUNForSMS();
}

bool MFDevice::wantsBackupNow() const
{
    return _devInfo->wantsBackup() && (_devInfo->wantsBackupAutomatic() || _inBackupMode);
}

void MFDevice::setNokiaPCSuitePushConnection(std::unique_ptr<DZDeviceConnection> connection)
{
    _nokiaPCSuitePushConnection = std::move(connection);
}

// A history device answers from its recorded files, since it shows saved states and not a live
// link.
bool MFDevice::hasFTPServices() const
{
    return _isHistory ? !_stateInHistoryFiles.isEmpty() : bool(_ftpConnection);
}

bool MFDevice::hasSyncMLServices() const
{
    return _isHistory ? !_organizerInHistoryFiles.isEmpty() : bool(_syncMLConnection);
}

// A connection object alone is not enough: the push service must also have been registered over
// USB or Bluetooth.
bool MFDevice::hasPushServices() const
{
    return (_usbObjectPushRegistered || _btObjectPushRegistered) && _objectPushConnection;
}

// The pointer is borrowed; the slot keeps ownership and releaseAllConnections empties it, so
// callers must not hold on to the result. An unknown name and an empty slot both give null.
DZDeviceConnection* MFDevice::slotForService(const QString& name) const
{
    if (name == QLatin1String(kServiceFTP))
        return _ftpConnection.get();
    if (name == QLatin1String(kServicePush))
        return _objectPushConnection.get();
    if (name == QLatin1String(kServicePCSuite))
        return _nokiaPCSuitePushConnection.get();
    if (name == QLatin1String(kServiceSyncML))
        return _syncMLConnection.get();
    if (name == QLatin1String(kServiceSerial))
        return _dunConnection.get();
    if (name == QLatin1String(kServiceSMSKitAsync))
        return _smsKitAsyncConnection.get();
    if (name == QLatin1String(kServiceMotoContacts))
        return _motoContactsConnection.get();
    if (name == QLatin1String(kServiceMotoEvents))
        return _motoEventsConnection.get();
    if (name == QLatin1String(kServiceSamsungATItems))
        return _tarnexConnection.get();
    // With LG AT connections, contacts and events share the slot of kServiceSMSKitAsync; otherwise
    // both names lead to the slot of kServiceSamsungATItems. One open connection can thus answer
    // for several names.
    if (name == QLatin1String(kServiceLGContacts) || name == QLatin1String(kServiceLGEvents))
        return usesLGATConnections() ? _smsKitAsyncConnection.get() : _tarnexConnection.get();
    return nullptr;
}

bool MFDevice::isConnectionOpen(const QString& name) const
{
    const DZDeviceConnection* connection = slotForService(name);
    return connection && connection->hasConnection();
}

bool MFDevice::isConnectionInProgress(const QString& name) const
{
    const DZDeviceConnection* connection = slotForService(name);
    return connection && connection->isInProgress();
}

bool MFDevice::hasService(const QString& name) const
{
    if (name == QLatin1String(kServiceFTP))
        return hasFTPServices();
    if (name == QLatin1String(kServicePush))
        return hasPushServices();
    if (name == QLatin1String(kServiceSyncML))
        return hasSyncMLServices();
    if (name == QLatin1String(kServiceSerial))
        return hasDUNServices();
    if (name == QLatin1String(kServiceSMSKitAsync))
        return hasSMSKitAsyncConnection();
    if (name == QLatin1String(kServiceMotoContacts))
        return hasMotoContactsConnection();
    if (name == QLatin1String(kServiceMotoEvents))
        return hasMotoEventsConnection();
    // Stricter than slotForService, which gives these names a slot on phones without LG AT
    // connections too.
    if (name == QLatin1String(kServiceLGContacts) || name == QLatin1String(kServiceLGEvents))
        return usesLGATConnections() && hasSMSKitAsyncConnection();
    return false;
}

int MFDevice::requestService(const QString& name, const std::shared_ptr<QVDeviceCallback>& callback)
{
    // This slot is opened through requestPushServicesPCSuite instead, so asking for it by name is
    // refused.
    if (name == QLatin1String(kServicePCSuite))
        return kServiceUnavailable;
    if (name == QLatin1String(kServiceLGEvents) && !usesLGATConnections())
        return kServiceUnavailable;
    return requestSlot(slotForService(name), name == QLatin1String(kServiceSyncML), callback);
}

int MFDevice::requestPushServicesPCSuite(const std::shared_ptr<QVDeviceCallback>& callback)
{
    return requestSlot(_nokiaPCSuitePushConnection.get(), false, callback);
}

// Opens a slot and reports in two ways. kServiceOpening means the callback follows when the open
// ends; kServiceAlreadyOpen means its success has been handed to the main thread. With the
// remaining codes nothing was started and the callback is not called, so the caller must handle
// the failure from the return value.
int MFDevice::requestSlot(DZDeviceConnection* connection, bool isSyncML,
                          const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!connection)
        return kServiceUnavailable;
    if (!isSyncML) {
        // A channel parked by this phone's last OBEX session holds its tty or
        // RFCOMM channel: free it, the next OBEX open makes a fresh one.
        if (SerialATChannel* parked = parkedChannel(); parked && parked->mfDevice() == this)
            freeParkedChannel();
    }
    if (connection->hasConnection()) {
        callback->finishSuccessfullyInMainThread(QVariant());
        return kServiceAlreadyOpen;
    }
    // The wrapper passes the end of the open on to the caller's callback. It goes into the pool
    // before openConnection runs, so that it is already owned and has its delegate if the end is
    // reported during that call.
    const auto embedded = QVEmbeddedCallback::embeddedObject(
        this, [](QVDeviceCallback& finished) { static_cast<QVEmbeddedCallback&>(finished).finishHigherCallback(); }, {},
        QVariant(), callback);
    rememberCallback(embedded);
    const int result = connection->openConnection(embedded);
    if (result == 0)
        return kServiceOpening;
    // Nothing started: the open callback will never end, so it leaves the pool.
    _callbackPool.removeAll(embedded);
    // Just SyncML callers learn why the open failed; for other slots these two codes are folded
    // into kServiceUnavailable.
    if (isSyncML && result == links::kIOReturnExclusiveAccess)
        return kServiceExclusive;
    if (isSyncML && result == kSerialDeviceUnavailable)
        return kServiceNoSerialDevice;
    return kServiceUnavailable;
}

int MFDevice::requestConnectionClose(const QString& name, const std::shared_ptr<QVDeviceCallback>& callback)
{
    QVLOG(qvlog::kXT, QStringLiteral("closeCurrentConnection requested for:%1").arg(name));
    // Just these five services can be closed by name. Another name gets kIOReturnUnsupported even
    // if its slot is open, because this test comes before the look at the connection.
    static const char* const closable[] = {kServiceFTP, kServicePush, kServicePCSuite, kServiceSyncML, kServiceSerial};
    if (std::none_of(std::begin(closable), std::end(closable), [&](const char* c) { return name == QLatin1String(c); }))
        return links::kIOReturnUnsupported;
    DZDeviceConnection* connection = slotForService(name);
    if (!connection || !connection->hasConnection())
        return links::kIOReturnNotOpen;
    return connection->closeConnection(callback);
}

// The pool keeps the callback alive while its operation runs; as its delegate the device can drop
// it again in qvDeviceCallbackFinished.
void MFDevice::rememberCallback(const std::shared_ptr<QVDeviceCallback>& callback)
{
    callback->setDelegate(this);
    _callbackPool.append(callback);
}

bool MFDevice::qvDeviceCallbackProgress(QVDeviceCallback&)
{
    return false;
}

void MFDevice::qvDeviceCallbackFinished(QVDeviceCallback& callback)
{
    // Matched by address, because the callback arrives as a reference. The pool may hold the last
    // owner, so code that uses the callback after this call needs its own shared pointer, as
    // finishSyncRelease has.
    _callbackPool.removeIf([&](const std::shared_ptr<QVDeviceCallback>& pooled) { return pooled.get() == &callback; });
}

// Hands out one session at a time, and just over an open SyncML connection. The claim
// _isSyncMLActive lasts until releaseSyncSession has run its course, so a caller that got a
// session must give it back there.
std::shared_ptr<void> MFDevice::requestSyncSession(QVSessionUser* notifier)
{
    if (_isSyncMLActive || !_syncMLConnection || !_syncMLConnection->hasConnection())
        return nullptr;
    const QString protocolClass = _syncDescription ? _syncDescription->protocolClass() : QString();
    // The phone as SyncML client opens the OBEX session to the program; an
    // IrMC phone is asked by the program over its IrMC connection.
    const SyncSessionMaker* maker = nullptr;
    if (protocolClass.contains(QLatin1String("ATObexServer")))
        maker = &serverSyncSessionMaker();
    else if (ObexServiceTransport::isIrMCClass(protocolClass))
        maker = &irmcSyncSessionMaker();
    std::shared_ptr<void> session;
    // The maker may be null, when the protocol class fits neither kind, or empty, when none was
    // set; both end in a null session.
    if (maker && *maker)
        session = (*maker)(*_syncMLConnection, notifier);
    // A claim without a session would refuse every later session for good.
    _isSyncMLActive = bool(session);
    return session;
}

// Ends a session in stages: drop the reference, close the OBEX link if there is one, then let
// releaseSyncSessionStep2 clear the claim and report to the caller. The session is destroyed here
// only if the caller passed its last reference.
void MFDevice::releaseSyncSession(std::shared_ptr<void> session, const std::shared_ptr<QVDeviceCallback>& callback)
{
    session.reset();
    // The start time travels as the wrapper's user info; delayedCloseSyncML reads it back to tell
    // how long the phone has had to close the link.
    const auto embedded = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& finished) { releaseSyncSessionStep2(finished); }, {}, QVariant(now()), callback);
    rememberCallback(embedded);
    const bool obex = syncMLHasObexConnection();
    if (!obex) {
        _isSyncMLActive = false;
        finishSyncRelease(embedded);
        return;
    }
    // As server the program first gives the phone, the client, time to close the link itself, and
    // so does not close it right away.
    if (syncMLIsServer()) {
        platform::runloop::performAfterDelay(this, QStringLiteral("delayedCloseSyncML"), 0.05,
                                             [this, embedded] { delayedCloseSyncML(embedded); });
        return;
    }
    // A result other than 0 means that no close was started and no report will follow, so the
    // release is finished by hand. Without this the claim would stay set and block later sessions.
    if (_syncMLConnection->closeConnection(embedded) != 0)
        finishSyncRelease(embedded);
}

// An ObexSyncMLConnection is asked directly; for another kind of connection the functions in
// _syncMLState answer, and an unset function counts as no.
bool MFDevice::syncMLHasObexConnection() const
{
    if (const auto* obex = dynamic_cast<const ObexSyncMLConnection*>(_syncMLConnection.get()))
        return obex->hasObexConnection();
    return _syncMLConnection && _syncMLState.hasObexConnection && _syncMLState.hasObexConnection();
}

bool MFDevice::syncMLIsServer() const
{
    if (const auto* obex = dynamic_cast<const ObexSyncMLConnection*>(_syncMLConnection.get()))
        return obex->isServer();
    return _syncMLState.isServer && _syncMLState.isServer();
}

// Finishes a release that no close report will end: it does by hand what the callback's end would
// do, leaving the pool and running the last step. The caller's shared pointer keeps the callback
// valid in between.
void MFDevice::finishSyncRelease(const std::shared_ptr<QVEmbeddedCallback>& callback)
{
    qvDeviceCallbackFinished(*callback);
    releaseSyncSessionStep2(*callback);
}

// Posts itself again every kWaitSlice until the phone has closed the link or
// kServerSyncMLCloseDelay has passed since the release began; after that the program closes the
// link itself.
void MFDevice::delayedCloseSyncML(const std::shared_ptr<QVEmbeddedCallback>& callback)
{
    if (!syncMLHasObexConnection()) {
        logXT(QStringLiteral("No [_syncMLConnection closeConnection] necessary, SyncML client did it"));
        finishSyncRelease(callback);
        return;
    }
    const QVariant started = QVEmbeddedCallback::getUserInfo(*callback);
    // A missing start time counts as ten seconds ago: at time 100, t0 becomes 90 and elapsed about
    // 10.
    const double t0 = started.isValid() ? started.toDouble() : now() - 10.0;
    const double elapsed = now() - t0;
    if (elapsed < kServerSyncMLCloseDelay) {
        logXT(QStringLiteral("repost delayedCloseSyncML (elapsed = %1").arg(elapsed, 0, 'f', 6));
        platform::runloop::performAfterDelay(this, QStringLiteral("delayedCloseSyncML"), kWaitSlice,
                                             [this, callback] { delayedCloseSyncML(callback); });
        return;
    }
    logXT(QStringLiteral("Executing syncMLConnection from SyncML SERVER!"));
    if (_syncMLConnection->closeConnection(callback) != 0)
        finishSyncRelease(callback);
}

// The last step of each release path. It clears the claim before the caller is told, so the caller
// can ask for a new session from within its callback.
void MFDevice::releaseSyncSessionStep2(QVDeviceCallback& callback)
{
    _isSyncMLActive = false;
    int status = callback.returnStatus();
    const auto higher = QVEmbeddedCallback::getHigherCallback(callback);
    // Once the link has closed well, the number in the caller's user info becomes the result, so
    // an error stored there prevents the id reset below and is reported back. A failed close keeps
    // its own status.
    if (status == 0 && higher)
        status = higher->userInfo().toInt();
    // Every wanted type came over: the phone holds the ids it gave the new
    // items, so the program's own item ids start again.
    if (status == 0 && everyWantedTypeSynced()) {
        // The counter and its stored copy are reset together, the latter as the text "0";
        // otherwise the two would disagree about the next free id.
        _highestUsedContactRefNum = 0;
        _devInfo->setObject(QString::number(_highestUsedContactRefNum), QStringLiteral("Common.NextFreeT-ID"));
    }
    if (higher)
        higher->finishWithResult(status, QVariant());
}

// Types the phone cannot process or the user does not back up are skipped. With contacts and
// calendar wanted and just contacts synced the answer is false; with no type wanted it is true.
bool MFDevice::everyWantedTypeSynced() const
{
    for (int type = 0; type < int(_canProcessDB.size()); ++type) {
        if (canProcessDB(type) && wantsToBackupOrganizerType(type) && !wasDatabaseSynced(type))
            return false;
    }
    return true;
}

double MFDevice::delayUntilTime() const
{
    return std::max(0.0, _waitUntil - now());
}

void MFDevice::waitForTime(double seconds)
{
    // A wait can be extended but not shortened: at time 100, five seconds set 105, and a request
    // for two seconds leaves it there. At 103 delayUntilTime then gives 2, and from 105 on it
    // gives 0.
    _waitUntil = std::max(_waitUntil, now() + seconds);
}

bool MFDevice::addAction(const std::shared_ptr<QVAction>& action)
{
    return _actionMachine && _actionMachine->addAction(action);
}

// Starts the closing and returns without waiting; _openConnectionsForCloseCount holds the closes
// still under way, and releaseAllConnections waits for it to reach zero.
void MFDevice::closeAllConnections()
{
    _openConnectionsForCloseCount = 0;
    DZDeviceConnection* const connections[] = {
        _ftpConnection.get(), _objectPushConnection.get(),  _nokiaPCSuitePushConnection.get(), _syncMLConnection.get(),
        _dunConnection.get(), _smsKitAsyncConnection.get(), _motoContactsConnection.get(),     _tarnexConnection.get(),
    };
    for (DZDeviceConnection* connection : connections) {
        if (!connection || !connection->hasConnection())
            continue;
        // Counted before the close starts, so that a report arriving during closeConnection does
        // not take the count below zero.
        ++_openConnectionsForCloseCount;
        const auto callback = QVDeviceCallback::commandObject(
            this, [this](QVDeviceCallback&) { --_openConnectionsForCloseCount; }, {});
        if (connection->closeConnection(callback) != 0)
            --_openConnectionsForCloseCount; // nothing started: no report will come
    }
}

// Call closeAllConnections first, as the wait relies on its count. The wait's outcome is not
// looked at: the slots are emptied even if a close has not reported by then.
void MFDevice::releaseAllConnections()
{
    platform::runloop::waitUntil([this] { return _openConnectionsForCloseCount == 0; }, kWaitSlice, kReleaseWaitPasses);
    _ftpConnection.reset();
    _objectPushConnection.reset();
    _nokiaPCSuitePushConnection.reset();
    _syncMLConnection.reset();
    _dunConnection.reset();
    _smsKitAsyncConnection.reset();
    _motoContactsConnection.reset();
    _motoEventsConnection.reset();
    _tarnexConnection.reset();
}

void MFDevice::announceQuit()
{
    // Set before anything is torn down, so that heartBeatTimer stops itself and
    // confirmPhoneAfterFailure no longer marks the phone as lost because of links closed on
    // purpose.
    _aboutToQuit = true;
    logConn(QStringLiteral("[MFDevice announceQuit] called"));
    _heartBeat.stop();
    if (_actionMachine)
        _actionMachine->announceQuit();
    // Saved while the file connection still exists, ahead of closeAllConnections, and just for
    // Bluetooth.
    if (_ftpConnection && _ftpConnection->isBluetooth() && _dataManager)
        _dataManager->saveFinderState();
    if (_dataGUIManager)
        _dataGUIManager->announceQuit();
    cleanUpChangesForSyncEngine();
    closeAllConnections();
    bool told = false;
    platform::runloop::waitUntil(
        [this, &told] {
            // Looked up anew on each pass, so the wait does not rest on a pointer taken before the
            // run loop ran. A missing handler or missing shared info counts as idle.
            const SharedSyncInfo* general = _makers.generalSyncInfo ? _makers.generalSyncInfo() : nullptr;
            if ((!_syncEngineHandler || !_syncEngineHandler->isBusy()) && !(general && general->isBusy()))
                return true;
            // Posted once, on the first pass that finds a sync still busy; if nothing is busy it
            // is not posted.
            if (!told) {
                told = true;
                platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifySyncEngineActive), this,
                                                                   {{QStringLiteral("Active"), true}});
            }
            return false;
        },
        kWaitSlice, kQuitSyncEngineWaitPasses);
    stopTimer();
}

void MFDevice::startHeartBeat()
{
    // A running timer is left alone, so repeated calls do not keep putting off the next beat.
    if (!_heartBeat.isActive())
        _heartBeat.start(kHeartBeatInterval, true);
}

bool MFDevice::isHeartBeatRunning() const
{
    return _heartBeat.isActive();
}

void MFDevice::heartBeatTimer()
{
    if (_aboutToQuit) {
        _heartBeat.stop();
        return;
    }
    if (_connType == QLatin1String(kUSBSerial) && _usbStateHasChanged) {
        // Cleared before the check, so that a removal reported while it runs is kept for the next
        // beat.
        _usbStateHasChanged = false;
        checkUSBAvailability();
    }
}

// Looks for the phone by its stored USB ids and serial number and accepts it if its port still
// exists. It does more than ask: failure marks the phone as lost, and success may fill in
// _usbPortName.
bool MFDevice::checkUSBAvailability()
{
    const QVariantMap stored{
        {QLatin1String(DZDeviceProperties::kVendorIDKey), _devInfo->objectForKey(QStringLiteral("USB.VendorID"))},
        {QLatin1String(DZDeviceProperties::kProductIDKey), _devInfo->objectForKey(QStringLiteral("USB.ProductID"))},
        {QLatin1String(DZDeviceProperties::kSerialNumberKey),
         _devInfo->objectForKey(QStringLiteral("Common.SerialNo"))},
    };
    if (const auto device = DZUSBSerialDevice::deviceWithDict(stored)) {
        for (const QVariantMap& entry : device->getUSBDevices().value_or(QList<QVariantMap>())) {
            const QString port = entry.value(QLatin1String(DZDeviceProperties::kPortNameKey)).toString();
            // A modem whose tty went is gone, though the registry may not
            // have heard of it yet.
            if (port.isEmpty() || !QFileInfo::exists(port))
                continue;
            // With no port known yet, the first existing one is adopted. After that just the same
            // port counts, so a matching modem on another port does not stand in for this phone.
            if (_usbPortName.isEmpty()) {
                _usbPortName = port;
                return true;
            }
            if (port == _usbPortName)
                return true;
        }
    }
    markPhoneLost();
    return false;
}

void MFDevice::markPhoneLost()
{
    // Repeated signs of the same loss post one notification, until markPhoneBack resets the flag.
    // A history device has no live phone to lose.
    if (_phoneLost || _isHistory)
        return;
    _phoneLost = true;
    logConn(QStringLiteral("[MFDevice markPhoneLost] the phone is gone"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("kNotifyMobileDeviceDisconnected"), this);
}

void MFDevice::markPhoneBack()
{
    if (!_phoneLost)
        return;
    _phoneLost = false;
    logConn(QStringLiteral("[MFDevice markPhoneBack] the phone is back"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("kNotifyMobileDeviceReconnected"), this);
}

bool MFDevice::isLinkLossCode(int code)
{
    return code == links::kErrNotConnected || code == links::kErrTransportDied
        || code == USBSerialATChannel::kNoSerialDevice;
}

// True means the failure does not speak against the phone's presence; false means the phone is
// lost. A link-loss code settles it without a lookup, other codes lead to checkPhoneStillAttached.
// A phone already lost stays so here, even if it could be found again.
bool MFDevice::confirmPhoneAfterFailure(int code)
{
    if (_isHistory || _aboutToQuit)
        return true;
    if (isLinkLossCode(code)) {
        markPhoneLost();
        return false;
    }
    if (_phoneLost)
        return false;
    return checkPhoneStillAttached();
}

// True also stands for "cannot tell": a modem without a stored vendor or product id passes, and so
// do connection types that have no test here, Bluetooth among them. Both negative outcomes have
// already marked the phone as lost.
bool MFDevice::checkPhoneStillAttached()
{
    // A modem is looked up by its USB ids; without them nothing tells.
    if (_connType == QLatin1String(kUSBSerial))
        return !_devInfo->objectForKey(QStringLiteral("USB.VendorID")).isValid()
            || !_devInfo->objectForKey(QStringLiteral("USB.ProductID")).isValid() || checkUSBAvailability();
    if (_connType == QLatin1String(kUSBMassStorage) && _ftpConnection && !_ftpConnection->isReachable()) {
        markPhoneLost();
        return false;
    }
    return true;
}

void MFDevice::confirmPhoneAfterSuccess()
{
    // bluetoothLinkIsUp is needed as well, because checkPhoneStillAttached lets a Bluetooth phone
    // through untested.
    if (_phoneLost && checkPhoneStillAttached() && bluetoothLinkIsUp())
        markPhoneBack();
}

bool MFDevice::bluetoothLinkIsUp() const
{
    if (_connType != QLatin1String(kBluetooth))
        return true;
    // A Bluetooth phone is back with a link or a channel that opened since;
    // the channels its loss ended tell nothing.
    const auto address = platform::BluetoothAddress::fromString(
        _devInfo->objectForKey(QStringLiteral("BT.BT_Address")).toString());
    const auto stack = _linkLossStack.lock();
    const auto device = stack && address ? stack->deviceWithAddress(*address) : nullptr;
    // If the stack is gone, the address cannot be read or the device is unknown, nothing
    // contradicts the success just seen, and the link counts as up.
    return !device || device->hasOpenChannels() || device->isConnected();
}

void MFDevice::deviceAdded(const QString&)
{
    qCInfo(lcPhone) << "Device added";
    // A lost modem that is back on its port is there again.
    if (_phoneLost && _connType == QLatin1String(kUSBSerial) && checkUSBAvailability())
        markPhoneBack();
}

void MFDevice::deviceRemoved()
{
    qCInfo(lcPhone) << "Device removed";
    // The next beat checks; without a heart beat the check runs at once. One
    // change is reported once.
    _usbStateHasChanged = true;
    if (!_heartBeat.isActive()) {
        _usbStateHasChanged = false;
        checkUSBAvailability();
    }
}

void MFDevice::setLastBatteryValue(std::pair<unsigned, unsigned> value)
{
    _lastBatteryValue = value;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NotifyMobileDeviceBatteryChanged"), this);
}

// Gives the level as a percentage of the phone's own maximum: level 3 of 5 gives 3 * 100 / 5 = 60.
// -1 means that no usable level or maximum is known, which batteryChecked relies on.
int MFDevice::lastBatteryValue() const
{
    const unsigned level = _lastBatteryValue.second;
    if (level >= 65536)
        return -1;
    const long maximum = _devInfo->getBatteryMax();
    if (maximum <= 0)
        return -1;
    return int(long(std::min(level, 100u)) * 100 / maximum);
}

void MFDevice::batteryChecked()
{
    _lastBatteryCheck = now();
    // Without a usable value the stamp is set back, so the check looks 267.1 seconds old at once:
    // at time 1000 it becomes 732.9, and the next check falls due sooner.
    if (lastBatteryValue() == -1)
        _lastBatteryCheck -= 267.1;
}

void MFDevice::smsSynced()
{
    _lastSMSSync = now();
}
