#pragma once

#include <functional>

#include "DeviceDBTestSupport.h"
#include "PlistlibCheck.h"
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "ArchiveHoldingDataManager.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironmentRules.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "syncmodel/QVSyncElemList.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace archivetest {

// The engine types and the backup wish of the phone.
class Rules : public SyncEnvironmentRules {
public:
    bool setupSyncEvironment() override { return false; }
    bool wantsToUseSyncEngineAtAll() const override { return !engineTypes.isEmpty(); }
    bool wantsToUseSyncEngineForProperty(int type) const override { return engineTypes.contains(type); }
    bool wantsSyncChangesFromDevice(int) const override { return false; }
    bool wasDatabaseSynced(int) const override { return false; }
    bool wantsToBackupOrganizerType(int) const override { return backup; }
    void syncEngineDeviceActive(const QVariantMap&) override {}
    // An empty set turns the engine off altogether; {0} turns it on and claims type 0 alone.
    QSet<int> engineTypes;
    bool backup = true;
};

using DataManager = ArchiveHoldingDataManager;

// Answers the queued results of the first read (then 0), noting the clock
// time of every call.
class Handler : public DeviceSyncEngineHandler {
public:
    int trickleSyncEngine(int) override { return 0; }
    bool isBusy() const override { return false; }
    void updateEnabledEntities() override {}
    void announceQuit() override {}
    void enableSyncEngineNotifier() override { ++notifierEnabled; }
    QVariant lastSyncTime(int) const override { return syncTime; }
    void setSlowModeForProperty(int type, bool slow) override { slowMode[type] = slow; }
    // With answers {-2, 0} the first call returns -2, the second returns 0 and runs onRead, and
    // later calls find the list empty, return 0 and run onRead again.
    int initialReadFromSyncEngine(int, SynchronizationFeedbackConsumer* consumer) override
    {
        calls.append(platform::Clock::instance().now());
        // As the engine's read does: a busy session of its own while it waits.
        if (consumer) {
            BusyModalSession* session = consumer->startBusyModalSession(nullptr, 0);
            consumer->pollBusyModalSession(session);
            consumer->endBusyModalSession(session);
        }
        // Tested before the queue, so a handler that is busy forever uses up no answers and never
        // runs onRead.
        if (busyForever)
            return -2;
        const int answer = answers.isEmpty() ? 0 : answers.takeFirst();
        if (answer == 0 && onRead)
            onRead();
        return answer;
    }
    std::function<void()> onRead; // what the read brings, once it is done
    QList<int> answers;
    bool busyForever = false;
    QList<double> calls;
    QMap<int, bool> slowMode;
    int notifierEnabled = 0;
    // The hub's last sync of the phone's lists.
    QString syncTime = QStringLiteral("2024-01-01 10:00:00 +0000");
};

class Feedback : public SynchronizationFeedbackConsumer {
public:
    BusyModalSession* startBusyModalSession(QWidget*, int) override
    {
        steps.append("show");
        return nullptr;
    }
    // Polling is not noted in steps: a read that polls its session leaves just "show" and "hide".
    int pollBusyModalSession(BusyModalSession*) override { return -1002; }
    void endBusyModalSession(BusyModalSession*) override { steps.append("hide"); }
    void doProgressBusyIncrement(double) override { steps.append("increment"); }
    void doProgressBusyMessage(const QString& text) override { steps.append("message " + text); }
    QStringList steps;
};

// %1 is the name and %2 ends the phone number: contact("2", "Bo") gives N:Doe;Bo and TEL:5552.
// Both are filled by one arg() call, so a "%2" inside a name stays as it is.
inline const QString kCard = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;%1\r\nTEL:555%2\r\nEND:VCARD\r\n");

inline QVariantMap contact(const QString& uri, const QString& name)
{
    return {{"SourceURI", uri}, {"vx-Data", kCard.arg(name, uri)}};
}

using testing_support::plistlibError;

class Fixture : public ::testing::Test {
protected:
    Fixture()
    {
        anchor = dir.path() + "/phone.dzmir";
        makers.dataManager = [this](MFDevice&) {
            auto made = std::make_unique<DataManager>();
            manager = made.get();
            return made;
        };
        makers.syncEnvironment = [this](MFDevice&) {
            auto made = std::make_unique<Rules>();
            rules = made.get();
            return made;
        };
        makers.syncEngineHandler = [this](MFDevice&) {
            auto made = std::make_unique<Handler>();
            // Copied when the handler is made: a later change to the fixture's own fields does not
            // reach it and has to go through the handler pointer.
            made->answers = answers;
            made->busyForever = busyForever;
            made->onRead = onRead;
            handler = made.get();
            return made;
        };
    }
    ~Fixture() override
    {
        // Taken down in reverse order of building, since the archive and the mirror were both made
        // from the device.
        archive.reset();
        mirror.reset();
        device.reset();
    }

    // A phone with its mirror, backup on or off, serial unique per test.
    void makeDevice(bool backup, const QString& connType = QLatin1String(MFDevice::kUSBMassStorage))
    {
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        const QVariantMap row{{"Dorvanti.Model", "V3"}, {"Dorvanti.Manufacturer", "Motorola"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"Common.BackupDevice", backup},
                                                              {"Common.SerialNo", serial},
                                                              {"Common.ModelName", "V3"}});
        // A copy by value, so what is later changed through the shared dict does not show here.
        entry = *dict;
        // Its model's settings from the device database, as the program's
        // phones have them, or V3's row.
        device = std::make_unique<MFDevice>(connType, dict, rowFromDatabase ? QVariantMap() : row, description, makers);
        // The syncEnvironment maker must have run by now, as it is what sets this pointer.
        rules->backup = backup;
        rules->engineTypes = engineTypes;
        mirror = FilesMirror::mirrorWithDevice(*device, anchor);
        // A failure here returns from makeDevice() alone; the calling test runs on unless it
        // checks for it.
        ASSERT_TRUE(mirror);
    }
    void open() { archive = OrganizerArchive::archiveWithDevice(*device, &feedback); }
    void reopen()
    {
        // The old archive has to close before the new one reads the files. With open() alone, the
        // new one would be built while the old one still lived.
        archive.reset();
        open();
    }
    QString historyFolder() const { return anchor + "/Other Data/History"; }
    // File names carry date and time, as in OrganizerData-20200101-100000, so order by name is
    // order by time and the last entry is the newest. A missing folder gives an empty list.
    QStringList history() const { return QDir(historyFolder()).entryList(QDir::Files, QDir::Name); }
    QVariantMap historyFile(const QString& name) const
    {
        return platform::plist::readFile(historyFolder() + '/' + name).toMap();
    }
    QString working() const { return archive->pathNameForDeviceSyncData(); }
    // Adds a contact to the live list.
    void addContact(const QString& uri, const QString& name)
    {
        // Needs an open archive, and changes the list in memory; the tests ask for the write
        // themselves.
        archive->storage(0)->addVXDataItem(uri, kCard.arg(name, uri), QString());
    }

    QTemporaryDir dir;
    QString anchor;
    // The stored entry the phone was made from.
    QVariantMap entry;
    bool rowFromDatabase = false;
    // The milliseconds modulo 100000000 tell runs apart, the counter tells fixtures within one
    // process apart: 1700000012345 and a first fixture give "3512345-1".
    QString serial = QStringLiteral("35%1-%2").arg(qulonglong(QDateTime::currentMSecsSinceEpoch()) % 100000000).arg(++serialCount());
    static int& serialCount()
    {
        static int count = 0;
        return count;
    }
    MFDevice::Makers makers;
    // These three pointers own nothing and are not cleared when the device goes, so use them only
    // while it lives.
    DataManager* manager = nullptr;
    Rules* rules = nullptr;
    Handler* handler = nullptr;
    std::function<void()> onRead; // handed to the handler when it is made
    QList<int> answers;
    bool busyForever = false;
    // Copied into the rules by makeDevice(); after that, change rules->engineTypes instead.
    QSet<int> engineTypes;
    // The archive is given this object's address, so it is declared ahead of the archive and
    // outlives it.
    Feedback feedback;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

} // namespace archivetest
