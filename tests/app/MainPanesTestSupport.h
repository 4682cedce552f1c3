/*
 * Gives tests a running main window, a phone built from maps set up in code, and update jobs that
 * the tests supply. SetUp starts the window and fills the maker functions, and openPhone then
 * builds a device with those makers, so the contacts pane and its sync buttons come after both
 * calls. A request for an organizer job is written down and answered from the fixture's job
 * fields. The test then reports the outcome through the job it supplied, which is how it steers
 * the window without real transfers.
 */
#pragma once

// The main window with its real contacts and sync-settings panes over an
// open phone (no links) whose sync environments the test sets, and whose
// update jobs the test makes or refuses.
#include "TarnexTestSupport.h"
#include "VirtualTime.h"

#include "app/ContactsController.h"
#include "app/SyncSettingsController.h"
#include "app/TarnexActionMasterHdlr.h"
#include "app/TarnexJobListServices.h"
#include "app/TarnexKeys.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "jobs/JobNames.h"
#include "jobs/QVAction.h"
#include "phone/DZDataManager.h"
#include "IdleSyncEngineHandler.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"

#include <QFile>
#include <gtest/gtest.h>

namespace mainpanes_test {

using namespace app_tests;

// One instance, a member of the fixture, is handed out as a bare pointer to every caller of
// generalSyncInfo, so the fixture has to outlive the devices that use it.
class Engine : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override { }
    bool requestInfo(bool) override { return true; }
    QList<QVariantMap> groups() const override { return {}; }
    QList<QVariantMap> calendars() const override { return {}; }
    QList<QVariantMap> bookmarkFolders() const override { return {}; }
    void functionalityRequired() override { }
};

using Handler = testing_support::IdleSyncEngineHandler;

// A job whose reports the test sends.
class ScriptedJob : public QVAction {
public:
    explicit ScriptedJob(QString text = QStringLiteral("Reading contacts"), int errorHandling = 0)
        : text_(std::move(text))
        , errorHandling_(errorHandling)
    {
    }
    QString actionType() const override { return QStringLiteral("Scripted"); }
    // Starts no work, so what happens next comes from the test calling end or endAction.
    int startAction() override { return 0; }
    QString description() const override { return text_; }
    QString displayString() const override { return text_; }
    int feedBackErrorHandling() const override { return errorHandling_; }
    bool doPostNotify() const override { return true; }
    void end(int code)
    {
        // The notice carries the job itself through shared_from_this, so the job has to be owned
        // by a shared_ptr: create it with std::make_shared, not on the stack.
        postFeedBackNotify({{jobnames::kFeedBackEntryKey, QVariant::fromValue(shared_from_this())},
                            {jobnames::kFeedEndActionKey, code}});
    }

private:
    QString text_;
    int errorHandling_;
};

// A sync job that the phone's queue takes and runs until the test ends it.
class QueuedJob : public ScriptedJob {
public:
    using ScriptedJob::ScriptedJob;
    QString actionType() const override { return QStringLiteral("GenericPipe"); }
};

// Environments: the engine's switch and the contacts' and calendar's modes;
// an invalid value leaves the key out.
inline QVariantMap environment(const QVariant& engine, const QVariant& contactsMode, const QVariant& calendarMode)
{
    QVariantMap env;
    // The test is for presence, not for truth: false or 0 is still stored, and only an empty
    // QVariant() leaves the key out.
    if (engine.isValid())
        env.insert(QStringLiteral("SyncEngineEnabled"), engine);
    // Each part is stored even when its mode is left out; it then holds MacIsMaster alone. With
    // environment(true, 1, 1) both parts carry a SyncMode of 1.
    QVariantMap contacts{{QStringLiteral("MacIsMaster"), false}};
    if (contactsMode.isValid())
        contacts.insert(QStringLiteral("SyncMode"), contactsMode);
    QVariantMap calendar{{QStringLiteral("MacIsMaster"), false}};
    if (calendarMode.isValid())
        calendar.insert(QStringLiteral("SyncMode"), calendarMode);
    env.insert(QStringLiteral("Contacts"), contacts);
    env.insert(QStringLiteral("Calendar"), calendar);
    return env;
}

class MainPanesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = std::make_unique<TarnexFixture>(onePhone());
        f->tarnex->setServices(std::make_unique<TarnexJobListServices>());
        f->start();
        jobs.organizerJob = [this](DZDataManager&, int type, int priority, bool slow, DZFileJobMakers::Notify) {
            // Type 0, priority 2 and slow true are noted as "0/2/1", in the order asked.
            requests << QStringLiteral("%1/%2/%3").arg(type).arg(priority).arg(slow);
            // With two jobs queued, the first two requests take them in order and a third gets
            // nextJob, which is a default Job unless the test sets it.
            return nextJobs.isEmpty() ? nextJob : nextJobs.takeFirst();
        };
        makers.dataManager = [this](MFDevice& d) { return std::make_unique<DZDataManager>(d, jobs); };
        makers.generalSyncInfo = [this] { return &engine; };
        makers.syncEngineHandler = [](MFDevice&) { return std::make_unique<Handler>(); };
        ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kSE)));
    }
    void TearDown() override
    {
        // The phone lets go of its device before the window and then the device are destroyed.
        // phone is empty when the test opened none. A test may call TearDown and SetUp again to
        // act out a restart, and the job lists and requests are not cleared in between.
        if (phone)
            phone->setMFDevice(nullptr);
        f.reset();
        device.reset();
    }

    // The open phone with main as its main environment (none: invalid).
    void openPhone(const QVariant& main, const QString& name = QStringLiteral("KU990"), const QVariantMap& model = {})
    {
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        ASSERT_TRUE(description);
        description->setDeviceFieldLengths({{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}});
        QVariantMap row{{"Dorvanti.Model", "KU990"},
                        {"Dorvanti.Manufacturer", "LG"},
                        {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // Entries in model replace those above with the same key, so a caller can change the model
        // name or maker alone.
        row.insert(model);
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.SerialNo", serialNo}, {"Common.DeviceName", name}});
        device = std::make_shared<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, description, makers);
        if (main.isValid())
            device->syncEnvironments()->main = main.toMap();
        // Without a work environment, work() returns null until something sets one.
        device->syncEnvironments()->work.reset();
        phone = f->useProbePhone(phoneEntry(QStringLiteral("35412345678901"), name), QStringLiteral("USB-Serial"));
        phone->setMFDevice(device);
        f->tarnex->setDeviceName(name);
    }
    ContactsController* contacts() const
    {
        return dynamic_cast<ContactsController*>(f->tarnex->paneForKey(key(tarnexkeys::kContacts)));
    }
    SyncSettingsController* settings() const
    {
        return dynamic_cast<SyncSettingsController*>(f->tarnex->paneForKey(key(tarnexkeys::kSyncSettings)));
    }
    // Shows the contacts pane as the phone list's Next does.
    void showContacts()
    {
        f->tarnex->switchToNamedPane(key(tarnexkeys::kContacts), 1);
        testing_support::runFor(0.01);
    }
    QString message() const { return f->tarnex->messageTextField()->text(); }
    QVariantMap* work() const
    {
        // Points into the device's own value, so it should not be kept once the environment is
        // reset or the device is gone.
        return device->syncEnvironments()->work ? &*device->syncEnvironments()->work : nullptr;
    }
    static int logged(const char* log, const QString& text)
    {
        QFile file(QVPathForLogFile(QStringLiteral("%1.log").arg(QLatin1String(log))));
        // A log that cannot be opened counts as 0, the same as a log without the text.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(text.toUtf8())) : 0;
    }

    std::unique_ptr<TarnexFixture> f;
    Engine engine;
    MFDevice::Makers makers;
    DZFileJobMakers jobs;
    DZDataManager::Job nextJob;
    // Handed out first, one a request.
    QList<DZDataManager::Job> nextJobs;
    QStringList requests;
    std::shared_ptr<MFDevice> device;
    // Another openPhone replaces this and device, and TearDown detaches only the phone held here.
    // A test that opens two keeps its own pointers and detaches the other one itself.
    std::shared_ptr<ProbePhone> phone;
    // The serial number of the phone openPhone opens.
    QString serialNo = QStringLiteral("35-MAIN-1");
};

} // namespace mainpanes_test
