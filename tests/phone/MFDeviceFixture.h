/*
 * Tests fill in the makers, then make() passes them to a new MFDevice, which calls them to obtain
 * its parts. The recording parts append to one list, steps, so a test can assert the order of
 * calls across different objects, construction and destruction included. The query methods answer
 * from plain fields that the test sets through borrowed pointers such as dataManager and
 * environment. Those pointers are filled only when the device runs the matching maker. The list
 * must outlive the device, because several parts still write to it in their destructors.
 */
#pragma once

// A device object over a fake connection, data manager, folders and sync
// environment that record what the device asks of them.

#include "../links/BluetoothPhoneFixture.h"
#include "PinnedLocale.h"
#include "TestFiles.h"
#include "links/FTPFile.h"
#include "phone/FTPFileSystem.h"
#include "phone/FilesMirror.h"
#include "platform/PropertyList.h"
#include <QTemporaryDir>

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "jobs/QVActionMachine.h"
#include "jobs/QVActionPipe.h"
#include "InMemoryFileTransfer.h"
#include "links/DZDeviceConnection.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceGUINotificator.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolderRules.h"
#include "phone/SharedSyncInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/SyncEnvironmentRules.h"
#include "platform/NotificationCenter.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"

#include <QSet>

namespace {

using platform::BluetoothUuid;
using platform::SdpServiceRecord;

const QString kProtocolLG = QStringLiteral("Protocol LG");
const QString kProtocolMotorola = QStringLiteral("Protocol Motorola V3 Series");
const QString kProtocolSyncML = QStringLiteral("UNKNOWN");   // class "ATObexServer-SyncML"

// Gives the two-key map that connections register: spec("Bluetooth", 7) yields type "Bluetooth"
// and channel 7.
QVariantMap spec(const char* type, int channel)
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("channel"), channel}};
}

// A connection of a slot whose class lands later: it registers the given
// specification and opens with the given result; a silent one never reports
// its close.
class FakeConnection : public DZDeviceConnection {
public:
    FakeConnection(MFDevice& device, const QString& name, const QVariantMap& specification)
        : DZDeviceConnection(&device, nullptr, device.devInfo())
    {
        // An empty name skips registration, which gives a connection that exists in its slot but
        // is not announced to the device.
        if (!name.isEmpty())
            device.registerConnection(name, specification);
    }
    int openConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // A nonzero openResult is returned at once, without running the base or ending the
        // callback, so the caller has only the return value to go by.
        return openResult != 0 ? openResult : DZDeviceConnection::openConnection(callback);
    }
    int closeConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // Noted before the silent branch, so the time is known even for a close that stays
        // pending.
        closedAt = platform::Clock::instance().now();
        if (silentClose) {
            // Returning 0 while holding the callback looks like a close that started but has not
            // finished; the test can end it through heldClose.
            heldClose = callback;
            return 0;
        }
        return DZDeviceConnection::closeConnection(callback);
    }

    int openResult = 0;
    bool silentClose = false;
    // Stays -1 until a close is requested.
    double closedAt = -1;
    std::shared_ptr<QVDeviceCallback> heldClose;
};

// Without a specification the connection gets an empty name and registers nothing; with one it
// registers under the given name. The lambda keeps the bare pointer, so name must outlive the
// maker, as a string literal does.
MFDevice::ConnectionMaker fake(const char* name, std::optional<QVariantMap> specification = std::nullopt)
{
    return [name, specification](MFDevice& device, const QVariantMap&) {
        return std::make_unique<FakeConnection>(device, specification ? QString::fromLatin1(name) : QString(),
                                                specification.value_or(QVariantMap()));
    };
}

MFDevice::FileTransferMaker inMemoryFTP(QVariantMap specification)
{
    return [specification](MFDevice& device, const QVariantMap&) {
        return std::make_unique<InMemoryFileTransfer>(device, specification);
    };
}

// An empty maker gets the device's own connection; these make none.
MFDevice::ConnectionMaker noPushConnection()
{
    return [](MFDevice&, const QVariantMap&) { return std::unique_ptr<DZDeviceConnection>(); };
}

// Sets a maker that yields null, which differs from leaving the maker empty.
MFDevice::FileTransferMaker noFileTransferConnection()
{
    return [](MFDevice&, const QVariantMap&) { return std::unique_ptr<FileTransferConnection>(); };
}

// Gives null when the slot holds another kind of connection or none, so check the result before
// using it.
FakeConnection* asFake(DZDeviceConnection* connection)
{
    return dynamic_cast<FakeConnection*>(connection);
}

std::shared_ptr<QVDeviceCallback> polling()
{
    return QVDeviceCallback::pollingObject();
}

// Runs until the callback is no longer busy or the limit is reached. False means it is still
// pending, as after a silentClose.
bool ended(const std::shared_ptr<QVDeviceCallback>& callback)
{
    return testing_support::runUntil([&] { return !callback->isBusy(); }, 1.0);
}

// The parts the device reaches through its makers. Each writes what it is
// asked into a shared step log, so a test sees the order of the calls.
class RecordingHandler : public DeviceSyncEngineHandler {
public:
    explicit RecordingHandler(QStringList* steps = nullptr)
        : steps(steps)
    {
        // Logs its own creation, so a test sees when the device asked for the handler. With a null
        // list the handler works without logging.
        log("handler");
    }
    int trickleSyncEngine(int organizerType) override
    {
        // The type is kept twice: as a number in trickled and, for its place among the other
        // calls, as a step such as "trickle 2".
        trickled.append(organizerType);
        log(QStringLiteral("trickle %1").arg(organizerType));
        return trickleResult;
    }
    bool isBusy() const override { return busy; }
    void updateEnabledEntities() override { log("updateEnabledEntities"); }
    void announceQuit() override { log("handler announceQuit"); }
    void log(const QString& step) const
    {
        if (steps)
            steps->append(step);
    }

    QStringList* steps;
    QList<int> trickled;
    int trickleResult = 0;
    bool busy = false;
};

// Answers the device's questions about organizer types from sets that the test fills. Questions
// are not logged; only the setup call becomes a step, and notes for the engine are collected in
// engineNotes.
class RecordingSyncEnvironment : public SyncEnvironmentRules {
public:
    RecordingSyncEnvironment(QStringList& steps, bool engine)
        : steps(steps)
        , engine(engine)
    {
    }
    bool setupSyncEvironment() override
    {
        steps.append("setupSyncEvironment");
        return false;
    }
    bool wantsToUseSyncEngineAtAll() const override { return engine; }
    // Both conditions must hold: with engine false, a type listed in engineTypes still gets false.
    bool wantsToUseSyncEngineForProperty(int type) const override { return engine && engineTypes.contains(type); }
    bool wantsSyncChangesFromDevice(int type) const override { return fromDevice.contains(type); }
    bool wasDatabaseSynced(int type) const override { return synced.contains(type); }
    // The set lists exceptions, unlike its neighbours: left empty, it means that each type is
    // backed up.
    bool wantsToBackupOrganizerType(int type) const override { return !notBackedUp.contains(type); }
    void syncEngineDeviceActive(const QVariantMap& userInfo) override { engineNotes.append(userInfo); }

    // A reference, not a copy, so the list must live longer than this object.
    QStringList& steps;
    bool engine;
    QSet<int> engineTypes, fromDevice, synced, notBackedUp;
    QList<QVariantMap> engineNotes;
};

class RecordingFolders : public PhoneFolderRules {
public:
    explicit RecordingFolders(QStringList& steps)
        : steps(steps)
    {
    }
    bool updateCapabilities() override
    {
        // The call is logged and answered with false, so a test can check that it happened but not
        // steer its answer.
        steps.append("updateCapabilities");
        return false;
    }
    void checkIfMirrorMustBeRenamed() override { steps.append("checkIfMirrorMustBeRenamed"); }
    void preProcessDevice() override { steps.append("preProcessDevice"); }
    QStringList& steps;
};

// Logs its construction, destruction and Finder-state calls, which lets a test check that state is
// saved before the manager goes away. Pending changes are a fixed set given at construction,
// though a test can alter it through the fixture's pointer.
class RecordingDataManager : public DeviceDataManager {
public:
    RecordingDataManager(QStringList& steps, QSet<int> pending)
        : steps(steps)
        , pending(std::move(pending))
    {
        steps.append("dataManager");
    }
    ~RecordingDataManager() override { steps.append("~dataManager"); }
    void saveFinderState() override { steps.append("saveFinderState"); }
    void loadFinderState() override { steps.append("loadFinderState"); }
    FilesMirror* mirror() const override { return heldMirror; }
    // Stores the pointer without owning it; the destructor does not delete the mirror.
    void setMirror(FilesMirror* mirror) override { heldMirror = mirror; }
    OrganizerArchive* archive() const override { return nullptr; }
    bool hasChangesForSyncEngine(int type) const override { return pending.contains(type); }
    FilesMirror* heldMirror = nullptr;
    QStringList& steps;
    QSet<int> pending;
};

class RecordingNotificator : public DeviceGUINotificator {
public:
    explicit RecordingNotificator(QStringList& steps)
        : steps(steps)
    {
        steps.append("guiNotificator");
    }
    // Together with "~dataManager" this shows which of the two is torn down first.
    ~RecordingNotificator() override { steps.append("~guiNotificator"); }
    void announceQuit() override { steps.append("gui announceQuit"); }
    QStringList& steps;
};

// Has no step log: a test sets busy and reads how often the quit was announced from quits.
class FakeGeneralSyncInfo : public SharedSyncInfo {
public:
    bool isBusy() const override { return busy; }
    void announceQuit() override { ++quits; }
    bool busy = false;
    int quits = 0;
};

// A file-transfer connection over Bluetooth (the in-memory one has no link
// type) that may recognise the phone's serial number.
class BluetoothFileTransfer : public InMemoryFileTransfer {
public:
    // Registers channel 7, the same channel on which addBluetoothPhone() publishes service 0x1106,
    // OBEX File Transfer. A null steps only turns off the destructor's entry.
    BluetoothFileTransfer(MFDevice& device, QStringList* steps, bool knowsSerial)
        : InMemoryFileTransfer(device, spec("Bluetooth", 7))
        , steps(steps)
        , knowsSerial(knowsSerial)
    {
    }
    ~BluetoothFileTransfer() override
    {
        if (steps)
            steps->append("~ftp");
    }
    QString getConnectionType() const override { return QStringLiteral("Bluetooth"); }
    // The serial number itself is ignored; the answer is the one chosen at construction.
    bool preProcessSerialNumber(const QString&) override { return knowsSerial; }
    QStringList* steps;
    bool knowsSerial;
};

// Holds what the makers share with the test. The lambdas capture the fixture, so they and a device
// using them must not outlive it; a device held in a local variable of the test body is gone
// before steps is.
class MFDeviceTest : public BluetoothPhoneFixture {
protected:
    void SetUp() override
    {
        BluetoothPhoneFixture::SetUp();
        // Puts in the device's own check instead of a fixed answer, so Bluetooth availability is
        // decided by MFDevice. A test that needs another answer replaces this maker before make().
        makers.bluetoothAvailable = MFDevice::isBTConnectionAvailable;
    }

    static QVariantMap row(const QString& protocol, const char* manufacturer = "LG", QVariantMap extra = {})
    {
        // The three fixed keys are inserted last and win over extra: a "Dorvanti.Model" passed
        // there still ends up as "KG800". Use the parameters to vary protocol and manufacturer.
        extra.insert(QStringLiteral("Dorvanti.Model"), QStringLiteral("KG800"));
        extra.insert(QStringLiteral("Dorvanti.Manufacturer"), QString::fromLatin1(manufacturer));
        extra.insert(QStringLiteral("Dorvanti.SyncMLProtocol"), protocol);
        return extra;
    }

    // A Bluetooth phone with Dial-up Networking on channel 1 and Object Push
    // on channel 9.
    void addBluetoothPhone(bool paired = true)
    {
        stack->addDevice(address(), QStringLiteral("Phone"), paired,
                         {SdpServiceRecord::make({BluetoothUuid::uuid16(0x1103)}, QString(), 1),
                          SdpServiceRecord::make({BluetoothUuid::uuid16(0x1106)}, QString(), 7),
                          SdpServiceRecord::make({BluetoothUuid::uuid16(0x1105)}, QString(), 9)},
                         true);
    }

    // Set up the makers first, through recordParts(), bluetoothFTP() or directly, since they are
    // handed over here. The dictionary stays shared with the device through deviceDict.
    std::unique_ptr<MFDevice> make(const char* connType, QVariantMap dict, QVariantMap dbRow,
                                   std::shared_ptr<QVSyncDeviceDescription> description = nullptr)
    {
        deviceDict = std::make_shared<QVariantMap>(std::move(dict));
        return std::make_unique<MFDevice>(QString::fromLatin1(connType), deviceDict, std::move(dbRow),
                                          std::move(description), makers);
    }
    std::unique_ptr<MFDevice> makeBluetooth(QVariantMap dbRow, QVariantMap extraDict = {})
    {
        QVariantMap dict = connectionDict();
        // Values in extraDict replace those of the same key in the standard connection dictionary.
        dict.insert(extraDict);
        return make(MFDevice::kBluetooth, dict, std::move(dbRow));
    }

    static QStringList pipeOf(const MFDevice& device, const char* service)
    {
        const auto pipe = device.actionMachine()->pipeForAction(QString::fromLatin1(service));
        // A service without a pipe gives an empty list, the same as a pipe without actions, so an
        // empty result does not tell them apart.
        return pipe ? pipe->actionTypes() : QStringList();
    }

    // The data manager, its notifier, the rules and the busy overlay, all
    // writing to the step log; the sync engine on or off.
    void recordParts(bool engine, QSet<int> pending = {})
    {
        makers.dataManager = [this, pending](MFDevice&) {
            auto made = std::make_unique<RecordingDataManager>(steps, pending);
            // The address is taken before the return passes ownership to the device. It is
            // borrowed: null before the device runs this maker, and invalid after the device
            // destroys the part.
            dataManager = made.get();
            return made;
        };
        makers.guiNotificator = [this](DeviceDataManager&) { return std::make_unique<RecordingNotificator>(steps); };
        makers.syncEnvironment = [this, engine](MFDevice&) {
            auto made = std::make_unique<RecordingSyncEnvironment>(steps, engine);
            environment = made.get();
            return made;
        };
        makers.phoneFolders = [this](MFDevice&) { return std::make_unique<RecordingFolders>(steps); };
        // Progress appears in the log as a bare number, so 50 percent is the step "50" among the
        // named calls.
        makers.busyProgress = [this](int percent) { steps.append(QString::number(percent)); };
        makers.syncEngineHandler = [this](MFDevice&) {
            auto made = std::make_unique<RecordingHandler>(&steps);
            handler = made.get();
            return made;
        };
    }
    // Kept apart from recordParts(), so a test can have the Bluetooth file transfer with or
    // without the recorded parts. Its "~ftp" entry goes to the same list and can be ordered
    // against the other destructors.
    void bluetoothFTP(bool knowsSerial = false)
    {
        makers.obexFTP = [this, knowsSerial](MFDevice& device, const QVariantMap&) {
            return std::make_unique<BluetoothFileTransfer>(device, &steps, knowsSerial);
        };
    }

    MFDevice::Makers makers;
    std::shared_ptr<QVariantMap> deviceDict;
    // The shared log; a test may clear it after make() to look only at the steps that follow.
    QStringList steps;
    RecordingDataManager* dataManager = nullptr;
    RecordingSyncEnvironment* environment = nullptr;
    RecordingHandler* handler = nullptr;
};

} // namespace
