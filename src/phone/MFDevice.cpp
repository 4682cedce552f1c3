// The device object: its makers, its start from the settings and the
// sync description, the registration of its connections, and its teardown.

#include "phone/MFDevice.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/SyncDescriptionServer.h"
#include "foundation/NamedLog.h"
#include "jobs/QVActionMachine.h"
#include "links/BTObexObjectPushConnection.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/CommonSerialConnection.h"
#include "links/ConnectionRegistration.h"
#include "links/DZDeviceConnection.h"
#include "links/FileTransferConnection.h"
#include "links/LinkCodes.h"
#include "links/MotorolaContactsConnection.h"
#include "links/MotorolaEventsConnection.h"
#include "links/ObexFileTransferConnection.h"
#include "links/ObexSwitchSettings.h"
#include "links/ObexSyncMLConnection.h"
#include "links/QVDeviceCallback.h"
#include "links/SMSKitAsyncConnection.h"
#include "links/SamsungATConnection.h"
#include "links/SerialATChannel.h"
#include "links/SyncMLConnectionMaker.h"
#include "phone/BackupRules.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceGUINotificator.h"
#include "phone/MFDeviceSupport.h"
#include "phone/PhoneFolderRules.h"
#include "phone/PhoneFolders.h"
#include "phone/SharedSyncInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/SyncEnvironment.h"
#include "phone/SyncEnvironmentRules.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UsbRegistry.h"
#include "platform/bluetooth/BluetoothAddress.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <algorithm>

using mfdevice::describe;
using mfdevice::logConn;
using mfdevice::now;

namespace {

// These keys name the parts of a registration's specification. The type picks the link and the
// channel decides which services share a pipe; createActionMachine adds the name itself, from the
// key the registration is stored under.
const QString kType = QStringLiteral("type");
const QString kChannel = QStringLiteral("channel");
const QString kName = QStringLiteral("name");

// Seconds the run loop turns after the baseband connection opens and again after it closes, so a
// successful test takes about 0.2 s. A test that fails earlier does not wait.
constexpr double kBasebandSettle = 0.1;

// A function-local static is built on first use, so setDefaultMakers may run before any device
// exists. Devices take a copy, so replacing the set does not touch those already made.
MFDevice::Makers& defaultMakers()
{
    static MFDevice::Makers makers;
    return makers;
}

// A stored number or numeric string; nullopt (with a log line) for anything
// else, so the caller takes its fallback.
std::optional<float> storedSeconds(const QVariant& value, const QString& key)
{
    // QString::toFloat expects a decimal point whatever the user's locale. " 0.25 " gives 0.25,
    // while text such as "abc" gives 0.0, which counts as a value: the caller then takes no
    // fallback.
    bool ok = false;
    float seconds = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        seconds = value.toString().trimmed().toFloat(&ok);
        return ok ? seconds : 0.0f;   // text that is no number reads as 0
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toFloat();
    default:
        logConn(QStringLiteral("[MFDevice setupWaitTimes] ignoring %1 of type %2").arg(key, QString::fromLatin1(value.typeName())));
        return std::nullopt;
    }
}

// Busy-overlay percentages of the start.
constexpr int kProgressSyncEngine = 30;
constexpr int kProgressHandler = 40;
constexpr int kProgressConnections = 50;
constexpr int kProgressCapabilities = 60;
constexpr int kProgressVolumes = 70;

} // namespace


void MFDevice::setDefaultMakers(Makers makers)
{
    defaultMakers() = std::move(makers);
}

// The empty row and the null description make the full constructor look both up from the
// dictionary and its protocol.
MFDevice::MFDevice(const QString& connType, std::shared_ptr<QVariantMap> deviceDict, bool* isNewDevice)
    : MFDevice(connType, std::move(deviceDict), QVariantMap(), nullptr, defaultMakers(), isNewDevice)
{
}

// The order of the steps matters. Settings come first, then the description found through their
// protocol, then the helpers that receive this device, and after them the connections. The pipes
// are laid out last, from what the connections registered. A maker called early gets a device that
// has its settings but no connections yet.
MFDevice::MFDevice(const QString& connType, std::shared_ptr<QVariantMap> deviceDict, QVariantMap deviceDBEntry,
                   std::shared_ptr<QVSyncDeviceDescription> description, Makers makers, bool* isNewDevice)
    : _makers(std::move(makers))
    , _connType(connType)
{
    const double start = now();
    _waitUntil = start;
    _lastSMSSync = start;
    // The battery stamp starts 267 seconds in the past, so a start at 1000 gives 733, whereas the
    // SMS stamp is the start itself.
    _lastBatteryCheck = start - 276.0 + 9.0;
    _heartBeat.setCallback([this] { heartBeatTimer(); });
    _syncEngineTimer.setCallback([this] {
        // A tick brought forward goes back to the regular interval.
        if (_syncEngineTimer.interval() != kSyncEngineInterval)
            _syncEngineTimer.start(kSyncEngineInterval, true);
        useSyncEngineTime();
    });
    logConn(QStringLiteral("++++ [MFDevice initWithDictAndType] called (%1) ++++").arg(connType));

    const bool history = connType == QLatin1String(kHistory);
    _isHistory = history;
    // The dictionary is dereferenced further down, so a null one is replaced by an empty map
    // before anything uses it.
    if (!deviceDict)
        deviceDict = std::make_shared<QVariantMap>();
    if (deviceDBEntry.isEmpty())
        _devInfo = std::make_unique<MFDeviceInfo>(deviceDict, this, history);
    else
        _devInfo = std::make_unique<MFDeviceInfo>(deviceDict, std::move(deviceDBEntry), this, history);

    // A description from the caller wins. Otherwise it is looked up by the protocol in the
    // settings, which is why _devInfo has to exist by now. The result may be null, and the code
    // below tests for that.
    _syncDescription = description ? std::move(description)
                                   : SyncDescriptionServer::sharedSyncDescriptionServer().syncDeviceFromProtocol(
                                         _devInfo->getSyncMLProtocol().toString());
    if (!_syncDescription)
        logConn(QStringLiteral("[MFDevice initWithDictAndType] no sync description for \"%1\"")
                    .arg(_devInfo->getSyncMLProtocol().toString()));

    if (_makers.dataManager)
        _dataManager = _makers.dataManager(*this);
    // The notifier is made from a reference to the data manager, so it cannot exist without one,
    // and the destructor lets it go first.
    if (_dataManager && _makers.guiNotificator)
        _dataGUIManager = _makers.guiNotificator(*_dataManager);
    _environment = std::make_unique<SyncEnvironment>(*this);
    if (_makers.syncEnvironment)
        _syncEnvironment = _makers.syncEnvironment(*this);
    _folders = std::make_unique<PhoneFolders>(*this, _makers.directoryListing, _makers.mediaFormats);
    _backup = std::make_unique<BackupRules>(*this, _makers.mediaFormats);
    if (_makers.phoneFolders)
        _phoneFolders = _makers.phoneFolders(*this);

    // Reads both the settings and the description, so it cannot move above them. A pause that
    // neither of them supplies keeps its default from the header.
    setupWaitTimes();

    // Copies the stored sync times into the anchors under their shorter names: for a type named X,
    // "Common.LastSyncTimeDevice-X" becomes "LastSyncTime (Device)-X". A type that was never
    // synced gets no entry rather than an empty one.
    for (int type = 0; type < 5; ++type) {
        const QString name = dbName(type);
        const auto copy = [&](const char* from, const char* to) {
            const QVariant value = _devInfo->objectForKey(QStringLiteral("%1-%2").arg(QLatin1String(from), name));
            if (value.isValid())
                _syncAnchors.insert(QStringLiteral("%1-%2").arg(QLatin1String(to), name), value);
        };
        copy("Common.LastSyncTimeDevice", "LastSyncTime (Device)");
        copy("Common.LastSyncTimeDZ", "LastSyncTime (DZ)");
    }
    const QVariant nextFree = _devInfo->objectForKey(QStringLiteral("Common.NextFreeT-ID"));
    if (nextFree.isValid()) {
        bool ok = false;
        // The whole trimmed text has to be a number: " 120 " gives 120, while "12x" is logged and
        // leaves the counter at 0.
        const long counter = nextFree.toString().trimmed().toLong(&ok);
        if (ok)
            _highestUsedContactRefNum = counter;
        else
            logConn(QStringLiteral("[MFDevice initWithDictAndType] ignoring Common.NextFreeT-ID \"%1\" of type %2")
                        .arg(nextFree.toString(), QString::fromLatin1(nextFree.typeName())));
    }

    // The callbacks capture this device, so they are registered under it as observer, and the
    // single removeObserver call in the destructor drops all three. The null sender means they
    // hear the notification from anyone.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QLatin1String(kNotifySyncEngineActive), nullptr,
                       [this](const platform::Notification& note) {
                           environmentRules().syncEngineDeviceActive(note.userInfo);
                       });
    center.addObserver(this, QLatin1String(kNotifyAppDidBecomeActive), nullptr,
                       [this](const platform::Notification&) { appHasBecomeActive(); });
    center.addObserver(this, QLatin1String(kNotifyAppWillResignActive), nullptr,
                       [this](const platform::Notification&) { appWillBecomeInactive(); });

    // The index is the organizer type: 0 contacts, 1 calendar, 2 notes, 3 bookmarks, 4 SMS.
    // Without a description all five stay false.
    if (_syncDescription) {
        _canProcessDB[0] = _syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncContacts"));
        _canProcessDB[1] = _syncDescription->hasCalendar();
        _canProcessDB[2] = _syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncNotes"));
        _canProcessDB[3] = _syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncBookmarks"));
        _canProcessDB[4] = _syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncSMS"));
    }

    if (!history) {
        setupSyncEvironment();
        // The decision is taken once, after the environment is set up, and governs the handler,
        // its entities and the timer alike. The handler is tested again below because its slot
        // stays empty when there is no maker for it.
        const bool useEngine = wantsToUseSyncEngineAtAll();
        if (useEngine)
            createSyncEngineHandler();
        progress(kProgressSyncEngine);
        if (useEngine && _syncEngineHandler)
            _syncEngineHandler->updateEnabledEntities();
        progress(kProgressHandler);
        if (useEngine)
            startTimer();
    }

    applySMSDefaults();

    // A copy, so later changes to the shared dictionary, such as a new device name, do not reach
    // the registrations and connections made from it below.
    const QVariantMap dict = *deviceDict;
    if (connType == QLatin1String(kBluetooth)) {
        // The maker's test replaces the built-in one. When it fails, the Bluetooth flags stay
        // false, so createTheRealConnections makes no serial or push connection, but the link is
        // still watched.
        const auto available = _makers.bluetoothAvailable ? _makers.bluetoothAvailable : isBTConnectionAvailable;
        if (available(dict))
            registerBluetoothDevice(dict);
        watchBluetoothLink(dict.value(QStringLiteral("BT.BT_Address")).toString());
    } else if (connType == QLatin1String(kUSBSerial)) {
        registerUSBDevice(dict);
        // The handler captures this device, so the token is kept for the destructor to remove it.
        // Any change other than a removal is treated as an arrival and passed on with its
        // location.
        _usbChangeToken = platform::UsbRegistry::addChangeHandler(
            [this](platform::UsbRegistry::Change change, const QString& location) {
                if (change == platform::UsbRegistry::Change::Removed)
                    deviceRemoved();
                else
                    deviceAdded(location);
            });
    } else if (connType == QLatin1String(kUSBMassStorage)) {
        registerUSBMassStorageDevice(dict);
        // A storage phone is gone with its volume, and back with it.
        _usbChangeToken = platform::UsbRegistry::addChangeHandler([this](platform::UsbRegistry::Change, const QString&) {
            // The handler is installed before createTheRealConnections fills the file-transfer
            // slot, so it may find the slot empty. Which USB device changed does not matter: the
            // connection is asked whether its volume can be reached.
            if (!_ftpConnection)
                return;
            if (_ftpConnection->isReachable())
                markPhoneBack();
            else
                markPhoneLost();
        });
    }

    if (!history) {
        createTheRealConnections(dict);
        QVLOG(qvlog::kXT, QStringLiteral("Registered Connections: %1").arg(describe(_connectionInfo)));
    }
    // The pipes follow the registrations as they stand at this call, so the connections have to be
    // made first. A history device registers nothing here and gets just the general pipes.
    createActionMachine(_connectionInfo);
    progress(kProgressConnections);

    updateCapabilities();
    progress(kProgressCapabilities);

    // A new phone whose files mirror is known under another serial number.
    if (isNewDevice && *isNewDevice) {
        const QString serial = _devInfo->serialNumber().toString();
        // The tests stop at the first that fails, so the connection is asked about the serial
        // number only for a Bluetooth phone that has a serial and does not get it over USB.
        if (_btSerialPortRegistered && _ftpConnection && !serial.isEmpty() && !_devInfo->usbHasSerialNumber()
            && _ftpConnection->preProcessSerialNumber(serial)) {
            checkIfMirrorMustBeRenamed();
            *isNewDevice = false;
        }
    }
    // An archive reads its folders and volumes from its settings, also
    // without a connection (a storage phone's).
    if (_ftpConnection || _isHistory)
        preProcessDevice();

    // Disk 0 is the internal memory and disk 1 the memory card. A disk counts as present when the
    // file-transfer connection has a name for it, and is then marked as a volume in the archive. A
    // disk without a name leaves that setting as it was.
    for (int disk = 0; disk < 2; ++disk) {
        const bool named = _ftpConnection && !_ftpConnection->diskName(disk).isEmpty();
        (disk == 0 ? _hasInternalMemory : _hasMemoryCard) = named;
        if (named)
            _devInfo->setVolumeInArchive(disk == 1);
    }
    progress(kProgressVolumes);

    if (_ftpConnection && _ftpConnection->isBluetooth() && _dataManager)
        _dataManager->loadFinderState();
    logConn(QStringLiteral("++++ [MFDevice initWithDictAndType] finished ++++"));
}

// The teardown first cuts off whatever could still call into the device, then stores the settings,
// then releases the connections, and destroys the settings object last. Steps that turn the event
// loop need the members they may reach to be still alive, so keep this order.
MFDevice::~MFDevice()
{
    // The teardown below may turn the event loop: a job's step that comes
    // meanwhile finds the device gone.
    _lifeToken.reset();
    // A Gigaset or Samsung AT phone may have left its serial channel parked.
    if (_syncDescription && (_syncDescription->isGigaset() || _syncDescription->isSamsungAT()))
        freeParkedChannel();
    if (_usbChangeToken)
        platform::UsbRegistry::removeChangeHandler(_usbChangeToken);
    // The stack is held weakly because it may be gone before the device, and then there is no
    // handler left to remove.
    if (const auto stack = _linkLossStack.lock(); stack && _linkLossToken)
        stack->removeLinkLossHandler(_linkLossToken);
    _heartBeat.stop();
    logConn(QStringLiteral("++++ [MFDevice dealloc] called ++++"));
    if (_syncEngineHandler)
        _syncEngineHandler->announceQuit();
    for (const auto& callback : std::as_const(_callbackPool))
        callback->senderIsDying();
    _callbackPool.clear();
    _connectionInfo.clear();
    if (SharedSyncInfo* general = generalSyncInfo())
        general->announceQuit();

    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Written now; the object itself stays until the connections that read
    // it are gone.
    if (_inRemoveFromDevList)
        _devInfo->clearDirtyFlag();
    else if (_environment)
        _environment->storeEnvironments();
    // Reached from both branches above. Normally the sync environments have just been stored and
    // are written with the rest; for a phone being removed from the list the dirty flag was
    // cleared instead and the environments are not stored.
    _devInfo->writeSettingsIfNeeded();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NotifyMobileDeviceConnectionChanged"), this);
    _syncEngineTimer.stop();
    _actionMachine.reset();
    // The notifier was made from the data manager, so it has to go before it.
    _dataGUIManager.reset();
    _dataManager.reset();

    releaseAllConnections();
    logConn(QStringLiteral("[MFDevice dealloc] releaseAllConnections"));
    // A run of the handler's ends now; only a first read that waits on the
    // stack is waited for, bounded.
    if (_syncEngineHandler && !_syncEngineHandler->endRunsNow())
        platform::runloop::waitUntil([this] { return !_syncEngineHandler; }, kWaitSlice, kTeardownHandlerWaitPasses);
    // The wait above lasts at most 30 passes of 0.1 s, about 3 seconds. It ends early when the
    // handler lets go of itself through syncEngineNoLongerBusy, which empties this slot; a handler
    // still there after the wait is destroyed here.
    _syncEngineHandler.reset();
    logConn(QStringLiteral("[MFDevice dealloc] releaseAllConnections"));
    // Comes after the waits, since a turn of the event loop may still queue delayed calls on this
    // device.
    platform::runloop::cancelPreviousPerformRequests(this);
    // The helpers go in the reverse of the order the constructor made them, and the settings
    // follow them.
    _phoneFolders.reset();
    _backup.reset();
    _folders.reset();
    _syncEnvironment.reset();
    _environment.reset();
    _devInfo.reset();
}

bool MFDevice::isBTConnectionAvailable(const QVariantMap& dict)
{
    const QString address = dict.value(QStringLiteral("BT.BT_Address")).toString();
    if (address.isEmpty() || !platform::BluetoothAddress::fromString(address))
        return false;
    const std::shared_ptr<platform::BluetoothDevice> device = platform::btDeviceForAddress(address);
    if (!device || !device->isPaired())
        return false;
    platform::pcSuiteOrFTPChannel(*device);
    // Zero means the connection opened. Any other status is logged in hex and ends the test, with
    // nothing to close.
    const int status = device->openConnection();
    if (status != 0) {
        logConn(QStringLiteral("[BTObexFTPConnection sConnectionAvailable]: [btDevice openConnection] returns 0x%1")
                    .arg(unsigned(status), 2, 16, QLatin1Char('0')));
        return false;
    }
    platform::runloop::runFor(kBasebandSettle);
    device->closeConnection();
    platform::runloop::runFor(kBasebandSettle);
    logConn(QStringLiteral("[BTObexFTPConnection sConnectionAvailable]: [btDevice openConnection] successful"));
    return true;
}

// Each pause is looked up in the settings, then in the description, and otherwise keeps its header
// default. With "Common.PauseAnyAction" stored as "0.5" the pause is 0.5 whatever the description
// says; with neither value it stays 0.1.
void MFDevice::setupWaitTimes()
{
    struct Pause {
        float* field;
        const char* key;
    };
    const Pause pauses[] = {
        {&_pauseAfterAnyAction, "PauseAnyAction"},
        {&_pauseAfterAnyFTPAction, "PauseAfterFTPAction"},
        {&_pauseAfterNormalClose, "PauseAfterNormalClose"},
        {&_pauseAfterSyncMLClose, "PauseAfterSyncMLClose"},
    };
    for (const Pause& pause : pauses) {
        const QString settingsKey = QStringLiteral("Common.") + QLatin1String(pause.key);
        const QVariant stored = _devInfo->objectForKey(settingsKey);
        if (stored.isValid()) {
            // This tests whether there is a value, not whether it differs from zero: a stored 0 is
            // a valid pause and keeps the description from being asked. A value of an unusable
            // type falls through to the description.
            if (const auto seconds = storedSeconds(stored, settingsKey)) {
                *pause.field = *seconds;
                continue;
            }
        }
        if (!_syncDescription)
            continue;
        const QString descriptionKey = QStringLiteral("SyncML.") + QLatin1String(pause.key);
        const QVariant described = _syncDescription->objectForKey(descriptionKey);
        // An empty text in the description means no value here, so the default stays instead of
        // turning into 0.
        if (described.isValid() && !described.toString().isEmpty()) {
            if (const auto seconds = storedSeconds(described, descriptionKey))
                *pause.field = *seconds;
        }
    }
}

// Defaults are written only for keys that are absent, so a switch the user turned off stays off.
// The poll interval is the exception: any value below 1 is replaced by 5, even one that was
// stored.
void MFDevice::applySMSDefaults()
{
    const auto absent = [this](const char* key) { return !_devInfo->objectForKey(QString::fromLatin1(key)).isValid(); };
    if (absent("Common.SMS_DoPoll"))
        _devInfo->setObject(true, QStringLiteral("Common.SMS_DoPoll"));
    if (_devInfo->nonNilValueFromDeviceSpec(QStringLiteral("Common.SMS_PollInterval")) < 1)
        _devInfo->setObject(5, QStringLiteral("Common.SMS_PollInterval"));
    if (absent("Common.SMS_ShowInfoPanel"))
        _devInfo->setObject(true, QStringLiteral("Common.SMS_ShowInfoPanel"));
    if (absent("Common.SMS_Dock_Notify"))
        _devInfo->setObject(true, QStringLiteral("Common.SMS_Dock_Notify"));
    if (absent("Common.SMS_SEND_WARN"))
        _devInfo->setObject(1, QStringLiteral("Common.SMS_SEND_WARN"));
}

void MFDevice::registerBluetoothDevice(const QVariantMap& dict)
{
    logConn(QStringLiteral("[MFDevice registerBluetoothDevice] name = %1")
                .arg(dict.value(QStringLiteral("Common.DeviceName")).toString()));
    const QVariant channel = dict.value(QStringLiteral("BT.DeviceChannel"));
    // The file-transfer flag needs a stored channel other than the "no channel" value. The push,
    // SyncML and serial flags below are set without asking the phone; for push,
    // createTheRealConnections looks for the channel later.
    _btFTPregistered = channel.isValid() && channel.toString().toInt() != platform::kNoRfcommChannel;
    _btObjectPushRegistered = true;
    _btSyncMLRegistered = true;
    _btSerialPortRegistered = true;
    _btNokiaPCSuitePushRegistered = _devInfo->deviceManufacturer().compare(QLatin1String("Nokia"), Qt::CaseInsensitive) == 0;

    const QString address = dict.value(QStringLiteral("BT.BT_Address")).toString();
    if (address.isEmpty() || !platform::BluetoothAddress::fromString(address))
        return;
    const auto device = platform::btDeviceForAddress(address);
    const QString name = device ? device->name() : QString();
    // The phone may have been renamed since it was stored. A name that is not empty and differs is
    // taken over and written at once; an unknown device gives an empty name and changes nothing.
    if (!name.isEmpty() && name != dict.value(QStringLiteral("Common.DeviceName")).toString()) {
        _devInfo->setObject(name, QStringLiteral("Common.DeviceName"));
        _devInfo->writeDeviceDictNow();
        logConn(QStringLiteral("[MFDevice registerBluetoothDevice] changed name to %1").arg(name));
    }
}

void MFDevice::watchBluetoothLink(const QString& address)
{
    const std::optional<platform::BluetoothAddress> watched = platform::BluetoothAddress::fromString(address);
    // One handler per device: a second call returns here, as does an address that cannot be
    // parsed.
    if (!watched || _linkLossToken)
        return;
    platform::BluetoothStack& stack = platform::BluetoothStack::shared();
    _linkLossStack = stack.weak_from_this();
    _linkLossToken = stack.addLinkLossHandler([this, watched](const platform::BluetoothAddress& lost) {
        // The stack passes on the address that was lost, so it is compared with this phone's.
        // While the device is about to quit, a lost link is not reported.
        if (lost == *watched && !_aboutToQuit)
            markPhoneLost();
    });
}

void MFDevice::registerUSBDevice(const QVariantMap& dict)
{
    logConn(QStringLiteral("[MFDevice registerUSBDevice] name = %1")
                .arg(dict.value(QStringLiteral("Common.DeviceName")).toString()));
    _usbSerialPortRegistered = true;
    _usbSyncMLRegistered = true;
}

void MFDevice::registerUSBMassStorageDevice(const QVariantMap&)
{
    _usbMassStorageRegistered = true;
}

ObexSwitchSettings MFDevice::obexSwitchSettings() const
{
    ObexSwitchSettings settings = ObexSwitchSettings::fromDescription(_syncDescription.get(), 0);
    // Without a maker the close sequence stays as the description's settings gave it. The settings
    // are built anew at each call, so every connection gets its own.
    if (_makers.portCloseSequence && _devInfo)
        settings.portCloseSequence = _makers.portCloseSequence(_devInfo->getSMSFamily(0));
    return settings;
}

// Fills just the slots that are still empty, so another call does not replace a connection in use.
// The link type stays empty for a storage phone or an unavailable Bluetooth phone, and then no AT
// or serial connection is made.
void MFDevice::createTheRealConnections(const QVariantMap& dict)
{
    QString linkType;
    if (_btSerialPortRegistered)
        linkType = QLatin1String(kBluetooth);
    else if (_usbSerialPortRegistered)
        linkType = QLatin1String(kUSBSerial);
    const auto fill = [this, &dict](auto& slot, const auto& maker) {
        if (!slot && maker)
            slot = maker(*this, dict);
    };
    // Without a maker of its own a Samsung AT phone gets its MOBEX connection.
    const auto fillTarnex = [this, &dict, &fill, &linkType] {
        // A maker that is set has the final say: if it returns null the slot stays empty, and the
        // built-in connection is not tried.
        if (_makers.tarnex) {
            fill(_tarnexConnection, _makers.tarnex);
            return;
        }
        if (_tarnexConnection)
            return;
        SamsungATConnection::SamsungHooks hooks;
        // The hooks read the pauses when they are called, so the connection follows the device's
        // current values. They capture this device and must not outlive it.
        hooks.pauseAfterNormalClose = [this] { return double(pauseAfterNormalClose()); };
        hooks.pauseAfterAnyAction = [this] { return double(pauseAfterAnyAction()); };
        _tarnexConnection = SamsungATConnection::initWithMFDeviceAndDictionary(
            *this, obexSwitchSettings(), dict, linkType, std::move(hooks));
    };

    if (_syncDescription && !linkType.isEmpty() && _syncDescription->usesAnyATConnections()) {
        if (_syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncContacts"))) {
            if (usesMotorolaATConnections()) {
                if (!_motoContactsConnection)
                    _motoContactsConnection = std::make_unique<MotorolaContactsConnection>(*this, dict);
            } else if (usesSamsungATConnections()) {
                fillTarnex();
            }
        }
        if (_syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.syncCalendar"))) {
            if (usesMotorolaATConnections()) {
                if (!_motoEventsConnection)
                    _motoEventsConnection = std::make_unique<MotorolaEventsConnection>(*this, dict);
            } else if (usesSamsungATConnections()) {
                // Contacts and calendar share one Samsung connection, so this finds the slot
                // filled when the contacts step above has already made it.
                fillTarnex();
            }
        }
    }
    if (!_dunConnection && !linkType.isEmpty())
        _dunConnection = std::make_unique<CommonSerialConnection>(
            *this, dict, SerialATChannel::PhoneTraits::fromDescription(_syncDescription.get()));

    if (!_smsKitAsyncConnection && !_devInfo->getSMSProtocol().toString().isEmpty()) {
        _smsKitAsyncConnection = std::make_unique<SMSKitAsyncConnection>(*this, dict);
        // LG contacts and calendar get no slot filled here. They are registered by name, and only
        // along with a newly made SMS connection.
        if (usesLGATConnections()) {
            links::registerWithOwner(*this, QLatin1String(kServiceLGContacts), dict);
            links::registerWithOwner(*this, QLatin1String(kServiceLGEvents), dict);
        }
    }
    const QString protocolClass = _syncDescription ? _syncDescription->protocolClass() : QString();
    // "ATObexServer" passes, and so does any class that begins with "BT"; one that begins with
    // "ATSerial" does not. Without a description the class is empty and no SyncML connection is
    // made.
    if ((protocolClass.startsWith(QLatin1String("AT")) && !protocolClass.startsWith(QLatin1String("ATSerial")))
        || protocolClass.startsWith(QLatin1String("BT"))) {
        if (_makers.syncML) {
            fill(_syncMLConnection, _makers.syncML);
        } else if (!_syncMLConnection && !usesSamsungATConnections()
                   && !protocolClass.contains(QLatin1String("MOBEX"))) {
            // A phone whose organizer data go through the Samsung AT
            // connection (its MOBEX service) has that one on the channel.
            ObexServiceConnection::DeviceHooks hooks;
            hooks.pauseAfterAnyAction = [this] { return double(pauseAfterAnyAction()); };
            _syncMLConnection = links::makeSyncMLConnection(
                *this, obexSwitchSettings(), protocolClass, dict,
                std::move(hooks));
        }
    }
    if (_btObjectPushRegistered) {
        const auto device = platform::btDeviceForAddress(dict.value(QStringLiteral("BT.BT_Address")).toString());
        // Object push depends on the channel the phone offers, not on the registration flag alone.
        // A phone that is unknown or has no such channel leaves the slot empty.
        if (device && platform::obexObjectPushChannel(*device) != platform::kNoRfcommChannel) {
            if (_makers.objectPush)
                fill(_objectPushConnection, _makers.objectPush);
            else if (!_objectPushConnection)
                _objectPushConnection = std::make_unique<BTObexObjectPushConnection>(this, dict);
        }
        if (device && _btNokiaPCSuitePushRegistered && !_nokiaPCSuitePushConnection
            && platform::nokiaPCSuiteChannel(*device) != platform::kNoRfcommChannel)
            _nokiaPCSuitePushConnection = std::make_unique<BTNokiaPCSuitePushConnection>(this, dict);
    }
    // A storage phone never falls through to OBEX: without a maker for the mounted volume its
    // file-transfer slot stays empty.
    if (_usbMassStorageRegistered) {
        fill(_ftpConnection, _makers.massStorageFTP);
    } else if (_devInfo->supportsObexFile()) {
        if (_makers.obexFTP)
            fill(_ftpConnection, _makers.obexFTP);
        else if (!_ftpConnection)
            _ftpConnection = links::makeObexFileTransferConnection(
                *this, obexSwitchSettings(), dict, this);
    }
}

// Turns registrations into pipes. With two Bluetooth groups and FTP on channel 5, Push on 6 and
// Serial on 5, the map yields them in name order: FTP opens the first group, Push the second, and
// Serial joins FTP because the channel matches. The pipes are then {FTP, Serial} and {Push}.
void MFDevice::createActionMachine(const QVariantMap& registrations)
{
    using Group = QList<QVariantMap>;
    // The settings limit how many channels of a link are served side by side. A link with
    // registrations needs a count of at least 1, because place divides by the number of groups.
    QList<Group> btGroups(int(_devInfo->parallelConnectionsBluetooth()));
    QList<Group> usbGroups(int(_devInfo->parallelConnectionsUSB()));
    int nextBT = 0;
    int nextUSB = 0;
    bool massStoragePipes = false;
    _actionMachine = QVActionMachine::allocActionMachine(this);

    // Services on one channel share a group; new channels are dealt round
    // robin over the groups of their link.
    const auto place = [](QList<Group>& groups, int& next, QVariantMap specification) {
        const QVariant channel = specification.value(kChannel);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& members) {
            return std::any_of(members.cbegin(), members.cend(),
                               [&](const QVariantMap& member) { return member.value(kChannel) == channel; });
        });
        // The counter moves on only for a channel not seen before, so services that join a group
        // do not disturb the dealing. With more channels than groups it wraps, and several
        // channels then share one pipe.
        if (group == groups.end())
            group = groups.begin() + (next++ % groups.size());
        group->append(std::move(specification));
    };
    for (auto it = registrations.cbegin(); it != registrations.cend(); ++it) {
        QVariantMap specification = it.value().toMap();
        const QString type = specification.value(kType).toString();
        specification.insert(kName, it.key());
        if (type == QLatin1String(kBluetooth)) {
            place(btGroups, nextBT, std::move(specification));
        } else if (type == QLatin1String(kUSBSerial)) {
            place(usbGroups, nextUSB, std::move(specification));
        } else if (type == QLatin1String(kUSBMassStorage) || type == QLatin1String(kVirtual)) {
            // A flag rather than a group: however many storage or virtual services are registered,
            // a single slow and fast pair is added. A type that matches none of these cases gets
            // no pipe of its own.
            massStoragePipes = true;
        }
    }
    if (massStoragePipes) {
        _actionMachine->addActionPipe({QStringLiteral("USB-MassStorage_Slow")});
        _actionMachine->addActionPipe({QStringLiteral("USB-MassStorage_Fast")});
    }
    for (const QList<Group>* groups : {&btGroups, &usbGroups}) {
        for (const Group& group : *groups) {
            QStringList names;
            for (const QVariantMap& member : group)
                names.append(member.value(kName).toString());
            // Groups that received no service are skipped, so four allowed connections with one
            // channel in use give one pipe.
            if (!names.isEmpty())
                _actionMachine->addActionPipe(names);
        }
    }
    // These two pipes do not depend on the registrations, so jobs that need no link can run on a
    // history device as well.
    _actionMachine->addActionPipe({QStringLiteral("GenericPipe"), QStringLiteral("System"), QLatin1String(kVirtual)});
    _actionMachine->addActionPipe({QStringLiteral("QuickTime")});
}

void MFDevice::registerConnection(const QString& name, const QVariantMap& specification)
{
    // A second registration under the same name replaces the first. This just stores it; pipes
    // come from createActionMachine.
    _connectionInfo.insert(name, specification);
    QVLOG(qvlog::kConn, QStringLiteral(">> registerConnection: %1 : %2").arg(name, describe(specification)));
}
