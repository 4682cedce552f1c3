/*
 * Lets a test drive the sync settings page against a phone built in memory, with fakes for the
 * shared sync information, the host and the organizer around it. The fixture first installs its
 * fakes and handlers; open() then builds a description, a device and a page on that device, in
 * this order. The fakes keep their answers and records in public fields, so a test can change an
 * answer between two calls and read what was asked. The page is handed a plain pointer to the
 * device, so a page is deleted before its device is replaced.
 */
#pragma once

// A phone (no links) with a sync description, the engine's shared
// information as a stand-in, and the sync settings page set up on it with its
// questions answered by the test.
#include "VirtualTime.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "jobs/QVFeedBack.h"
#include "organizer/OrganizerHost.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "IdleSyncEngineHandler.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "syncengine/SyncEngineSettings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace syncviewtest {

// The lists are returned as they stand at the moment of the call, whatever requestInfo() answered:
// setting available to false does not empty them.
class Engine : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override { }
    bool requestInfo(bool) override { return available; }
    QList<QVariantMap> groups() const override { return contactGroups; }
    QList<QVariantMap> calendars() const override { return calendarList; }
    QList<QVariantMap> bookmarkFolders() const override { return folders; }
    void functionalityRequired() override { ++required; }
    bool available = true;
    QList<QVariantMap> contactGroups, calendarList, folders;
    int required = 0;
};

using Handler = testing_support::IdleSyncEngineHandler;

class Host : public OrganizerHost {
public:
    int emptyTrashPeriod() override { return 61; }
    std::optional<QVariantMap> currentPhoneEntry() override { return std::nullopt; }
    std::optional<QList<TrashedItem*>> restoreToCurrentPhone(const QList<TrashedItem*>&) override
    {
        return std::nullopt;
    }
    bool afterFirstSync() override { return firstSyncDone; }
    void setSyncDirectionChanged(bool changed) override { directionChanged = changed; }
    void openManual(unsigned bookmark) override { manualBookmarks.append(bookmark); }
    bool firstSyncDone = true;
    bool directionChanged = false;
    QList<unsigned> manualBookmarks;
};

class Organizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString& text) override { footer = text; }
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override { ++reloads; }
    bool isSyncEnabledForProperty(int) override { return syncEnabled; }
    void hideUpdateInfo() override { }
    void displayUpdateInfo(const QPoint&, const QString&) override { }
    QString footer;
    int reloads = 0;
    bool syncEnabled = false;
};

// A job container as the queue would run it: the test ends it.
class ApplyJob : public QVFeedBack {
public:
    bool doPostNotify() const override { return true; }
};

// The page with its questions answered as the test says.
class TestSyncView : public OrganizerSyncView {
public:
    bool confirmDirectionChange() override
    {
        ++directionQuestions;
        return confirmDirection;
    }
    // Records the sheet as title|message|buttons, for example "T|M|OK/Cancel" for two buttons. The
    // three texts go into one arg() call, so a "%1" inside a title is not replaced again. With
    // sheetAnswer at -1 the sheet stays unanswered; otherwise done runs before this method
    // returns.
    void showWarningSheet(const QString& title, const QString& message, const QStringList& buttons,
                          std::function<void(int)> done) override
    {
        sheets << QStringLiteral("%1|%2|%3").arg(title, message, buttons.join(QLatin1Char('/')));
        if (done && sheetAnswer >= 0)
            done(sheetAnswer);
    }
    // By default there is no job and the caller gets null. With makeJob set, the job is shared
    // with the caller, so the test can still reach and end it.
    std::shared_ptr<QVFeedBack> startApplyContainer() override
    {
        if (!makeJob)
            return nullptr;
        job = std::make_shared<ApplyJob>();
        return job;
    }
    bool confirmDirection = false;
    int directionQuestions = 0;
    QStringList sheets;
    int sheetAnswer = -1;
    bool makeJob = false;
    std::shared_ptr<ApplyJob> job;
};

// The key is read as Latin-1, so it must not hold UTF-8 text.
inline QString localized(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

class SyncViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A settings file left by an earlier test would otherwise feed this one.
        QFile::remove(platform::syncengine::settingsPath());
        OrganizerHost::setShared(&host);
        // The handler and the makers below capture this fixture, so they must not be called after
        // it is gone; TearDown() takes the handler out again.
        platform::gui::setBeepHandler([this] { ++beeps; });
        makers.generalSyncInfo = [this] { return &engine; };
        makers.syncEngineHandler = [](MFDevice&) { return std::make_unique<Handler>(); };
        engine.contactGroups = {{{"name", "Family"}}, {{"name", "Work"}}, {{"name", "Club"}}};
        // The read-only calendar stands between two writable ones, so a position among the
        // writable calendars differs from the position in the full list: "Job" is 1 in the one and
        // 2 in the other.
        engine.calendarList = {{{"title", "Home"}, {"read only", false}},
                               {{"title", "Holidays"}, {"read only", true}},
                               {{"title", "Job"}, {"read only", false}}};
        engine.folders = {{{"name", "BookmarksMenu"}}};
        ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
    }
    void TearDown() override
    {
        // The page goes first because it was set up with a pointer to the device; the shared host
        // is a member of this fixture and must be unset before it dies.
        delete view;
        view = nullptr;
        device.reset();
        platform::gui::setBeepHandler({});
        OrganizerHost::setShared(nullptr);
        QFile::remove(platform::syncengine::settingsPath());
    }

    // The phone with dict as its settings; kinds as the description's
    // "SyncML.sync..." entries.
    void open(QVariantMap dict = {}, const QString& protocol = QStringLiteral("UNKNOWN"),
              const QVariantMap& kinds = {{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}})
    {
        delete view;
        view = nullptr;
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(protocol);
        // A failed assertion here leaves open() alone: the test body goes on, with view already
        // null.
        ASSERT_TRUE(description);
        description->setDeviceFieldLengths(kinds);
        // A test that needs a certain serial number passes its own, which is kept.
        if (!dict.contains("Common.SerialNo"))
            dict.insert("Common.SerialNo", "35-SYNC-1");
        // The device gets this same shared map, not a copy made here.
        deviceDict = std::make_shared<QVariantMap>(dict);
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), deviceDict, row, description,
                                            makers);
        makeView();
    }
    void makeView()
    {
        // Overwrites view without deleting it, so a caller has to delete an earlier page first, as
        // open() does.
        view = new TestSyncView;
        view->resize(640, 560);
        view->awakeFromNib();
        view->setup(nullptr, device.get(), &organizer);
        view->activate();
    }
    QVariant setting(const char* key) const { return device->devInfo()->objectForKey(QLatin1String(key)); }
    // Points into the device's optional, so the pointer is good only while that optional keeps its
    // value; null means there is no work environment.
    QVariantMap* work() const
    {
        return device->syncEnvironments()->work ? &*device->syncEnvironments()->work : nullptr;
    }
    QVariantMap kind(const char* name) const
    {
        return work() ? work()->value(QLatin1String(name)).toMap() : QVariantMap();
    }
    void setKind(const char* name, const QString& key, const QVariant& value)
    {
        // kind() hands out a copy, so the changed entry has to be inserted again to take effect.
        // Call this only while a work environment exists.
        QVariantMap entry = kind(name);
        entry.insert(key, value);
        work()->insert(QLatin1String(name), entry);
    }
    std::optional<QVariantMap> mainEnvironment() const { return device->syncEnvironments()->main; }
    // Lines of the "XT" log that contain text.
    static int logged(const QString& text)
    {
        // Counts occurrences, so a line that holds the text twice adds two; a log that cannot be
        // opened gives 0.
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(text.toUtf8())) : 0;
    }

    // The fakes are declared before the device and so are destroyed after it.
    Engine engine;
    Host host;
    Organizer organizer;
    MFDevice::Makers makers;
    std::shared_ptr<QVariantMap> deviceDict;
    std::unique_ptr<MFDevice> device;
    TestSyncView* view = nullptr;
    int beeps = 0;
};

} // namespace syncviewtest
