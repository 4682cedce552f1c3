/*
 * Tests of how a phone's sync settings are built, changed, applied and stored, run through a real
 * MFDevice surrounded by small fakes. The fixture's make turns a device dictionary and a protocol
 * into a device, and the makers let that device obtain the fake engine, handler and data manager,
 * so a test fills in its makers and engine lists before calling make. The fakes count calls or
 * write them into a shared step log, and the tests compare those records. Main is the environment
 * in force, work is the copy being edited until it is applied, and user is the choice last made by
 * the user.
 */
#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"

#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "links/DZDeviceConnection.h"
#include "links/QVDeviceCallback.h"
#include "phone/BackupRules.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerStorage.h"
#include "phone/SharedSyncInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/SyncEnvironment.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The engine's side of the setup, answered from plain fields. A test fills the group lists before
// making a device, or changes them later to act out a setup change in the engine.
class Engine : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override {}
    // With available set to false the engine never delivers its setup, which is how the waiting
    // test keeps the main environment unset.
    bool requestInfo(bool) override { return available; }
    QList<QVariantMap> groups() const override { return contactGroups; }
    QList<QVariantMap> calendars() const override { return calendarList; }
    QList<QVariantMap> bookmarkFolders() const override { return folders; }
    void functionalityRequired() override { ++required; }
    // Counted because clearing the sync history is expected to trigger exactly one initial read.
    int initialReadFromSyncEngine() override
    {
        ++initialReads;
        return 0;
    }
    bool available = true;
    QList<QVariantMap> contactGroups, calendarList, folders;
    int required = 0;
    int initialReads = 0;
};

// Counts what the device asks of its engine handler. Setting busy makes the handler look occupied,
// so that applying new settings has to wait and then give up.
class Handler : public DeviceSyncEngineHandler {
public:
    int trickleSyncEngine(int) override { return 0; }
    bool isBusy() const override { return busy; }
    void updateEnabledEntities() override { ++updates; }
    void announceQuit() override { ++quits; }
    bool busy = false;
    int updates = 0;
    int quits = 0;
};

// One organizer type's storage. Tests keep four of them in an array indexed by type, 0 to 3, so a
// call that reaches the wrong type shows up in the wrong element.
class EnvironmentStorage : public OrganizerStorage {
public:
    void prepareSynchronization() override { ++prepared; }
    // The result tells the device whether this storage needs the archive renewed: with renew true
    // an engine setup change is expected to release and recreate the archive, with false to leave
    // it alone. The byUser flags are kept in call order, so a test checks both how often and with
    // which flag it was asked.
    bool evaluateSyncEnvironment(bool byUser) override
    {
        evaluations.append(byUser);
        return renew;
    }
    void clearChangesForSyncEngine() override { ++cleared; }
    bool isSyncEngineList() const override { return true; }
    void resyncGroups() override {}
    bool replaceItem(TrashedItem&) override { return false; }
    void recalcUsableItems() override {}
    void useLastState() override {}
    void syncFinishedWithError(int) override { }
    int prepared = 0;
    int cleared = 0;
    bool renew = false;
    QList<bool> evaluations;
};

// The archive's storages and sync-state files, and the document that makes
// archives; each writes what it is asked into the step log.
class EnvironmentDataManager : public DeviceDataManager {
public:
    // Neither the storages nor the step log is owned here. Both live in the test body and must be
    // declared before the device, so that they are destroyed after it.
    EnvironmentDataManager(EnvironmentStorage* storages, QStringList& steps, QString folder)
        : storages(storages)
        , steps(steps)
        , folder(std::move(folder))
    {
    }
    void saveFinderState() override {}
    void loadFinderState() override {}
    FilesMirror* mirror() const override { return nullptr; }
    OrganizerArchive* archive() const override { return nullptr; }
    bool hasChangesForSyncEngine(int) const override { return false; }
    // There are four storages, so type 4 and above gets null. The bookkeeping test finishes a sync
    // for type 4 and so depends on this bound.
    OrganizerStorage* organizerStorage(int type) const override { return type < 4 ? &storages[type] : nullptr; }
    // Folder "/tmp/x" and type 2 give "/tmp/x/state2". The history test creates its files by the
    // same pattern, so the two must be changed together.
    QString pathNameForSyncState(int type) const override { return QStringLiteral("%1/state%2").arg(folder).arg(type); }
    void setArchive(OrganizerArchive*) override { steps.append("setArchive"); }
    EnvironmentStorage* storages;
    QStringList& steps;
    QString folder;
};

// Writes into the same log as the data manager, which makes the order across both objects visible:
// release the old archive, make a new one, then hand it to the data manager.
class Document : public DeviceDocument {
public:
    explicit Document(QStringList& steps)
        : steps(steps)
    {
    }
    void releaseArchive() override { steps.append("releaseArchive"); }
    // Returns no archive, yet the tests still expect setArchive to follow; the sequence of calls
    // is what counts here, not the archive itself.
    OrganizerArchive* recreateArchive() override
    {
        steps.append("recreateArchive");
        return nullptr;
    }
    QStringList& steps;
};

class SyncEnvironmentTest : public ::testing::Test {
protected:
    // Both makers capture this, so a device made from them must not outlive the fixture.
    SyncEnvironmentTest()
    {
        makers.generalSyncInfo = [this] { return &engine; };
        makers.syncEngineHandler = [this](MFDevice&) {
            auto made = std::make_unique<Handler>();
            // The raw pointer is taken before ownership leaves with the return. It stays usable
            // only as long as the new owner keeps the handler, so tests read it while their device
            // is alive and its engine has not been killed.
            handler = made.get();
            ++handlersMade;
            return made;
        };
    }

    // The usual way to a device. The field length of 1 is set for contacts, calendar, notes and
    // bookmarks alike, so that the description does not depend on what the database holds for the
    // protocol.
    std::unique_ptr<MFDevice> make(QVariantMap dict = {}, const QString& protocol = QStringLiteral("UNKNOWN"))
    {
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(protocol);
        EXPECT_TRUE(description);
        description->setDeviceFieldLengths(
            {{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}, {"SyncML.syncNotes", 1}, {"SyncML.syncBookmarks", 1}});
        return make(std::move(dict), description);
    }
    // Takes a finished description, which lets the server test supply one read from its own
    // database.
    std::unique_ptr<MFDevice> make(QVariantMap dict, std::shared_ptr<QVSyncDeviceDescription> description)
    {
        const QVariantMap row{{"Dorvanti.Model", "V3"},
                              {"Dorvanti.Manufacturer", "Motorola"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        // The fixture shares the dictionary with the device, so a test can look at what the device
        // stored in it. A further make replaces the pointer, and deviceDict then belongs to the
        // newest device.
        deviceDict = std::make_shared<QVariantMap>(std::move(dict));
        return std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), deviceDict, row, description, makers);
    }
    // A stored environment with the engine on or off and the given entries.
    static QVariantMap stored(bool engineOn, QVariantMap entries = {})
    {
        // Inserted last, so the engineOn argument wins over a SyncEngineEnabled that came with the
        // entries.
        entries.insert("SyncEngineEnabled", engineOn);
        return {{"Common.SyncEnvironment", entries}};
    }
    // Reads one type's settings from the main environment. A missing environment or type comes
    // back as an empty map, so a comparison fails with a readable difference instead of stopping
    // the run.
    static QVariantMap entry(const MFDevice& device, int type)
    {
        return device.syncEnvironments()->main.value_or(QVariantMap()).value(device.dbName(type)).toMap();
    }

    MFDevice::Makers makers;
    Engine engine;
    // Points to the handler made last; null until a device has made one.
    Handler* handler = nullptr;
    int handlersMade = 0;
    std::shared_ptr<QVariantMap> deviceDict;
};

} // namespace

// With nothing stored, the four types get a common base of defaults plus what their kind needs:
// contacts a phone number filter, the calendar a time window, and groups for all but type 2.
TEST_F(SyncEnvironmentTest, APhoneWithoutAStoredEnvironmentGetsTheDefaultsWithTheEngineOff)
{
    const auto device = make();
    ASSERT_TRUE(device->syncEnvironments()->main);
    EXPECT_EQ(device->syncEnvironments()->main->value("SyncEngineEnabled"), QVariant(false));
    EXPECT_FALSE(device->wantsToUseSyncEngineAtAll());
    // With the engine off no handler may be made, so this count guards against creating one too
    // early.
    EXPECT_EQ(handlersMade, 0);
    const QVariantMap defaults{{"MacIsMaster", true}, {"SyncMode", 0}, {"UseAllGroups", true}};
    QVariantMap contacts = defaults;
    contacts.insert({{"SyncOnlyWithPhoneNumbers", false}, {"Groups", QVariantMap()}});
    QVariantMap calendar = defaults;
    // The window bounds are in seconds: 5270400 is 61 days of 86400 seconds, both back and ahead.
    calendar.insert({{"OlderThan", 5270400}, {"YoungerThan", 5270400}, {"Groups", QVariantMap()}});
    QVariantMap bookmarks = defaults;
    bookmarks.insert("Groups", QVariantMap());
    EXPECT_EQ(entry(*device, 0), contacts);
    EXPECT_EQ(entry(*device, 1), calendar);
    EXPECT_EQ(entry(*device, 2), defaults);
    EXPECT_EQ(entry(*device, 3), bookmarks);
    // The work environment appears when it is first requested, not when the device is made.
    EXPECT_FALSE(device->syncEnvironments()->work);

    // A phone that keeps two weeks of its calendar looks back two weeks.
    const auto motorola = make({}, QStringLiteral("Protocol Motorola V3 Series"));
    // Only the look back shrinks, to 14 * 86400 = 1209600 seconds; the look ahead keeps the
    // default.
    EXPECT_EQ(entry(*motorola, 1).value("OlderThan"), QVariant(1209600));
    EXPECT_EQ(entry(*motorola, 1).value("YoungerThan"), QVariant(5270400));
}

// Keys such as T-0 are given anew from the order of the engine's list, so a stored key cannot
// identify a group. The name does, and it carries the user's choices over to the new key.
TEST_F(SyncEnvironmentTest, EngineGroupsAreKeyedInTheOrderMetAndKeepTheirChoices)
{
    // The empty name and the entry without a name are skipped and use up no number, so Work
    // becomes T-0 and Family T-1, although Family is fourth in the list.
    engine.contactGroups = {{{"name", "Work"}}, {{"name", ""}}, {{"other", "x"}}, {{"name", "Family"}}};
    engine.calendarList = {{{"title", "Home"}, {"read only", true}}, {{"title", "Job"}}};
    engine.folders = {{{"name", "Bar"}}};
    // Family was stored under T-7 as disabled. It has to come back as T-1 and still be disabled,
    // while Work, which was not stored, starts enabled.
    const QVariantMap contacts{{"Groups", QVariantMap{{"T-7", QVariantMap{{"name", "Family"}, {"enabled", false}}}}},
                               {"TargetGroupName", "Family"}};
    const QVariantMap calendar{{"OlderThan", 10}, {"TargetGroup", "T-1"}, {"TargetGroupName", "Job"}};
    const auto device = make(stored(false, {{"Contacts", contacts}, {"Calendar", calendar}}));

    const QVariantMap contactsEntry = entry(*device, 0);
    EXPECT_EQ(contactsEntry.value("Groups").toMap(),
              (QVariantMap{{"T-0", QVariantMap{{"name", "Work"}, {"enabled", true}}},
                           {"T-1", QVariantMap{{"name", "Family"}, {"enabled", false}}}}));
    // Only a target name was stored, and it is kept as it was; no key is made up for it even
    // though a group of that name exists.
    EXPECT_FALSE(contactsEntry.contains("TargetGroup"));
    EXPECT_EQ(contactsEntry.value("TargetGroupName"), QVariant("Family"));

    const QVariantMap calendarEntry = entry(*device, 1);
    // Calendars bring their name as title, and it is stored as name. The read only mark is copied
    // where the engine gives one and is not added to Job, which has none.
    EXPECT_EQ(calendarEntry.value("Groups").toMap(),
              (QVariantMap{{"T-0", QVariantMap{{"name", "Home"}, {"read only", true}, {"enabled", true}}},
                           {"T-1", QVariantMap{{"name", "Job"}, {"enabled", true}}}}));
    EXPECT_EQ(calendarEntry.value("OlderThan"), QVariant(10));
    EXPECT_EQ(calendarEntry.value("TargetGroup"), QVariant("T-1"));
    EXPECT_EQ(calendarEntry.value("TargetGroupName"), QVariant("Job"));

    // Without a stored target the first group receives new items.
    const QVariantMap bookmarks = entry(*device, 3);
    // Bookmark folders carry no enabled flag, unlike contact groups and calendars.
    EXPECT_EQ(bookmarks.value("Groups").toMap(), (QVariantMap{{"T-0", QVariantMap{{"name", "Bar"}}}}));
    EXPECT_EQ(bookmarks.value("TargetGroup"), QVariant("T-0"));
    EXPECT_EQ(bookmarks.value("TargetGroupName"), QVariant("Bar"));
}

// A damaged or foreign dictionary must not stop the device from being made. Values that cannot be
// used fall back to their defaults and are logged, while those that convert are kept.
TEST_F(SyncEnvironmentTest, WrongTypedStoredEntriesArePassedOverForTheirDefaults)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kSE)));
    const auto logged = [] {
        QFile log(QVPathForLogFile(QStringLiteral("SE.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("passed over") : 0;
    };
    // The log may already hold such lines from before, so the test compares the growth and not the
    // total.
    const auto before = logged();
    const auto device = make({{"Common.SyncEnvironment",
                               QVariantMap{{"SyncEngineEnabled", QVariantList{1}},
                                           {"Contacts", "text"},
                                           {"Calendar", QVariantMap{{"OlderThan", QVariantMap()},
                                                                    {"SyncMode", "3"},
                                                                    {"Groups", QStringList{"x"}}}}}},
                              {"Common.SyncUserEnvironment", 5}});
    EXPECT_EQ(device->syncEnvironments()->main->value("SyncEngineEnabled"), QVariant(false));
    EXPECT_EQ(entry(*device, 0).value("MacIsMaster"), QVariant(true));
    EXPECT_EQ(entry(*device, 1).value("OlderThan"), QVariant(5270400));
    // The text "3" converts to a number, so it is accepted and does not count as passed over.
    EXPECT_EQ(entry(*device, 1).value("SyncMode"), QVariant(3));
    EXPECT_FALSE(device->syncEnvironments()->user);
    // The five are the engine switch given as a list, Contacts as text, OlderThan as a map, Groups
    // as a list of strings, and the user environment as a number.
    EXPECT_EQ(logged(), before + 5);
}

// The mode is a pair of bits: 1 lets changes come from the engine, 2 lets them come from the
// device. Mode 2 therefore takes from the device alone, 3 goes both ways, and 0 leaves the type
// out although the engine is on.
TEST_F(SyncEnvironmentTest, TheSyncModeGivesTheDirectionsAndEventsAndTasksReadAsTheCalendar)
{
    for (int mode : {0, 1, 2, 3}) {
        for (int type : {0, 1, 5, 6}) {
            // Types 5 and 6 have no settings of their own here; the mode is stored under Calendar
            // and is expected to apply to them too.
            const QString name = type == 0 ? QStringLiteral("Contacts") : QStringLiteral("Calendar");
            const auto device = make(stored(true, {{name, QVariantMap{{"SyncMode", mode}}}}));
            ASSERT_TRUE(device->wantsToUseSyncEngineAtAll());
            SyncEnvironment& environment = device->syncEnvironment();
            EXPECT_EQ(environment.syncDirectionsModus(type), mode) << mode << " " << type;
            EXPECT_EQ(environment.wantsSyncChangesFromEngine(type), (mode & 1) != 0) << mode << " " << type;
            EXPECT_EQ(device->wantsSyncChangesFromDevice(type), (mode & 2) != 0) << mode << " " << type;
            EXPECT_EQ(device->wantsToUseSyncEngineForProperty(type), mode != 0) << mode << " " << type;
            // The other types stay off.
            EXPECT_FALSE(device->wantsToUseSyncEngineForProperty(type == 0 ? 1 : 0));
        }
    }
    // With the engine off no type is synced, whatever its mode.
    const auto off = make(stored(false, {{"Contacts", QVariantMap{{"SyncMode", 3}}}}));
    EXPECT_FALSE(off->wantsToUseSyncEngineForProperty(0));
    EXPECT_FALSE(off->wantsSyncChangesFromDevice(0));
}

// Without the engine's setup the main environment cannot be built. A question about it waits for a
// limited number of slices and then answers as if nothing were to be synced, instead of hanging.
TEST_F(SyncEnvironmentTest, WaitingForAnEnvironmentThatNeverComesIsBoundedAndAnswersNone)
{
    engine.available = false;
    const auto device = make(stored(true, {{"Contacts", QVariantMap{{"SyncMode", 3}}}}));
    EXPECT_FALSE(device->syncEnvironments()->main);
    EXPECT_FALSE(device->wantsToUseSyncEngineAtAll());
    const double before = platform::Clock::instance().now();
    // The stored mode is 3, so an answer of 0 shows that the stored settings are not used as long
    // as the environment is missing.
    EXPECT_EQ(device->syncEnvironment().syncDirectionsModus(0), 0);
    // The wait should last slice times passes on the platform clock, give or take 0.6 seconds.
    EXPECT_NEAR(platform::Clock::instance().now() - before,
                SyncEnvironment::kEnvironmentWaitSlice * SyncEnvironment::kEnvironmentWaitPasses, 0.6);
    // The stored one is taken as it is when asked for.
    EXPECT_EQ(device->syncEnvironment().mainSyncEnvironment().value_or(QVariantMap()).value("SyncEngineEnabled"),
              QVariant(true));
}

// The window here runs from 100000 seconds before now to 200000 after it. An event counts when it
// overlaps the window, so it may begin before the window or end beyond it.
TEST_F(SyncEnvironmentTest, OnlyEventsReachingIntoTheWindowAreWanted)
{
    const auto device =
        make(stored(false, {{"Calendar", QVariantMap{{"OlderThan", 100000}, {"YoungerThan", 200000}}}}));
    const QDateTime now = platform::Clock::instance().currentDateTime();
    struct Case {
        const char* what;
        qint64 start;
        qint64 end;
        bool wanted;
    };
    // The offsets are seconds from now. The event from -300000 to -50000 starts too early but ends
    // after -100000, so it is wanted. The last two differ by one second in their start: 199999 is
    // still inside, 200000 is not, so the far bound itself is excluded.
    const Case cases[] = {
        {"wholly before the window", -300000, -200000, false},
        {"ends inside the window", -300000, -50000, true},
        {"now", -10, 10, true},
        {"just before the far end", 199999, 200500, true},
        {"at the far end", 200000, 200500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device->syncEnvironment().isPeriodInWantedCalendarPeriod(now.addSecs(c.start), now.addSecs(c.end)),
                  c.wanted)
            << c.what;
    // An invalid start is refused even though the end, now, lies within the window.
    EXPECT_FALSE(device->syncEnvironment().isPeriodInWantedCalendarPeriod(QDateTime(), now));

    // A zero bound stands for a hundred years.
    const auto open = make(stored(false, {{"Calendar", QVariantMap{{"OlderThan", 0}, {"YoungerThan", 0}}}}));
    EXPECT_TRUE(open->syncEnvironment().isPeriodInWantedCalendarPeriod(now.addYears(-50), now.addYears(-50)));
    EXPECT_TRUE(open->syncEnvironment().isPeriodInWantedCalendarPeriod(now.addYears(50), now.addYears(50)));
}

// The stored counter is the last number given out, not the next one: 41 leads to T-42. It is
// written back as text after use, so it reads "44" once three ids have been handed out.
TEST_F(SyncEnvironmentTest, ItemIdsCountOnFromTheStoredCounter)
{
    const auto device = make({{"Common.NextFreeT-ID", "41"}});
    EXPECT_EQ(device->newFreeTID(), "T-42");
    EXPECT_EQ(device->newFreeTID(), "T-43");
    EXPECT_EQ(device->newFreeTID(), "T-44");
    EXPECT_EQ(device->devInfo()->objectForKey("Common.NextFreeT-ID"), QVariant("44"));
}

// A protocol can name several server sources, separated by slashes. Switching moves the stored
// index on by one and says whether there was a further source to try.
TEST_F(SyncEnvironmentTest, TheSyncServersAreTakenInTurnAndStartAgainAfterTheLast)
{
    const QString path = buildTestDeviceDB(
        QStringLiteral("servers"),
        QStringLiteral("INSERT INTO SyncML (SyncMLProtocol, SyncMLLocalSource) VALUES ('Three', 'a/b/c');"
                       "INSERT INTO SyncML (SyncMLProtocol, SyncMLLocalSource) VALUES ('One', 'a');"));
    ASSERT_FALSE(path.isEmpty());
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    auto db = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(db->openDB(path));
    // Gives each case a description read from the test's own database; a result of 0 from the
    // setup is what the test requires.
    const auto describe = [&](const char* protocol) {
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        EXPECT_EQ(description->setupFromProtocol(QLatin1String(protocol)), 0);
        return description;
    };
    struct Case {
        const char* protocol;
        int stored;
        bool next;
        int now;
    };
    // Three has the sources a, b and c, so index 0 goes to 1 and 1 to 2; from 2 there is no next
    // one, the answer is false and the index returns to 0. One has a single source and gets false
    // at once.
    const Case cases[] = {{"Three", 0, true, 1}, {"Three", 1, true, 2}, {"Three", 2, false, 0}, {"One", 0, false, 0}};
    for (const Case& c : cases) {
        const auto device = make({{"Common.CurSyncMLIndex", c.stored}}, describe(c.protocol));
        EXPECT_EQ(device->switchToNextSyncMLSource(), c.next) << c.protocol << c.stored;
        EXPECT_EQ(device->devInfo()->curSyncMLSourceIndex(), c.now) << c.protocol << c.stored;
    }
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
}

// The phone session and the engine exclude each other. The engine may start only after the session
// has been given back, and then only once until it reports that it has finished.
TEST_F(SyncEnvironmentTest, ASyncMLSessionAndTheEngineDoNotRunTogether)
{
    makers.syncML = [](MFDevice& device, const QVariantMap&) {
        return std::make_unique<DZDeviceConnection>(&device, nullptr, device.devInfo());
    };
    // This maker is set on the class and not on a device, so it would reach devices of later
    // tests; the last line of the test takes it away again.
    MFDevice::setServerSyncSessionMaker([](DZDeviceConnection&, QVSessionUser*) { return std::make_shared<int>(1); });
    const auto device = make();
    // Opening the service finishes later, so the polling object is watched until it is no longer
    // busy. The session is requested after that, and releasing it follows the same pattern.
    auto opened = QVDeviceCallback::pollingObject();
    device->requestService(QLatin1String(MFDevice::kServiceSyncML), opened);
    ASSERT_TRUE(testing_support::runUntil([&] { return !opened->isBusy(); }));
    auto session = device->requestSyncSession(nullptr);
    ASSERT_TRUE(session);

    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
    const auto logged = [] {
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("isSyncEngineActive already TRUE") : 0;
    };
    const auto before = logged();
    EXPECT_FALSE(device->requestSyncEngineCommunication());
    // A refusal because of the open session must not log that the engine is already active. That
    // line belongs to the second refusal below, and the unchanged count tells the two reasons
    // apart.
    EXPECT_EQ(logged(), before);

    auto released = QVDeviceCallback::pollingObject();
    device->releaseSyncSession(std::move(session), released);
    ASSERT_TRUE(testing_support::runUntil([&] { return !released->isBusy(); }));
    EXPECT_TRUE(device->requestSyncEngineCommunication());
    EXPECT_FALSE(device->requestSyncEngineCommunication());
    EXPECT_EQ(logged(), before + 1);
    device->finishedSyncEngineCommunication();
    EXPECT_TRUE(device->requestSyncEngineCommunication());
    MFDevice::setServerSyncSessionMaker(nullptr);
}

// Applying is followed through three situations: the engine is switched on by the user, a type
// changes while the handler is busy, and groups change without the user. What is renewed, reported
// and remembered differs in each.
TEST_F(SyncEnvironmentTest, SwitchingTheEngineOnMakesAHandlerAndSaysSo)
{
    QStringList steps;
    EnvironmentStorage storages[4];
    makers.dataManager = [&](MFDevice&) { return std::make_unique<EnvironmentDataManager>(storages, steps, QString()); };
    Document document(steps);
    const auto device = make();
    device->setDocument(&document);
    QList<QVariantMap> notes;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer writes into a local list by reference, so it has to be removed before the test
    // returns.
    center.addObserver(this, "DZSyncSwitchedOnOffDoneNotification", nullptr,
                       [&](const platform::Notification& note) { notes.append(note.userInfo); });

    SyncEnvironment& environment = device->syncEnvironment();
    EXPECT_FALSE(environment.applyWorkSyncEnvironment(true));   // no work environment
    // The pointer leads into the device's own work environment, so what is written through it is
    // what the next apply sees.
    QVariantMap* work = environment.requestWorkSyncEnvironment();
    ASSERT_TRUE(work);
    work->insert("SyncEngineEnabled", true);
    ASSERT_TRUE(environment.applyWorkSyncEnvironmentByUser());
    EXPECT_EQ(handlersMade, 1);
    // Switching on has to tell the engine once that it is now needed.
    EXPECT_EQ(engine.required, 1);
    EXPECT_TRUE(device->wantsToUseSyncEngineAtAll());
    EXPECT_TRUE(device->isSyncEngineTimerRunning());
    EXPECT_EQ(notes, (QList<QVariantMap>{{{"DZSwitchedOnOffNotificationWhatKey", true}}}));
    EXPECT_EQ(steps, (QStringList{"releaseArchive", "recreateArchive", "setArchive"}));
    EXPECT_EQ(handler->updates, 2);   // made, then the new archive
    // Applying by the user also records the choice as the user environment, so both are equal
    // afterwards.
    EXPECT_EQ(device->syncEnvironments()->user, device->syncEnvironments()->work);

    // A type changed while the engine is busy: nothing is applied after the
    // bounded wait.
    steps.clear();
    handler->busy = true;
    (*work)["Contacts"] = QVariantMap{{"SyncMode", 3}};
    const double before = platform::Clock::instance().now();
    EXPECT_FALSE(environment.applyWorkSyncEnvironment(true));
    // At least the full wait of slice times passes must have gone by, with one second allowed for
    // rounding.
    EXPECT_GE(platform::Clock::instance().now() - before,
              SyncEnvironment::kHandlerWaitSlice * SyncEnvironment::kHandlerWaitPasses - 1);
    // The main environment still has the old mode, and no archive step was taken: a failed apply
    // leaves nothing half done.
    EXPECT_EQ(device->syncEnvironment().syncDirectionsModus(0), 0);
    EXPECT_TRUE(steps.isEmpty());

    // Only the groups changed, not by the user: the storage looks again.
    handler->busy = false;
    // Copying main back drops the contacts change that could not be applied, so the bookmark
    // groups are the only difference left for the next apply.
    device->syncEnvironments()->work = device->syncEnvironments()->main;
    QVariantMap bookmarks = device->syncEnvironments()->work->value("Bookmarks").toMap();
    bookmarks.insert("Groups", QVariantMap{{"T-0", QVariantMap{{"name", "Bar"}}}});
    device->syncEnvironments()->work->insert("Bookmarks", bookmarks);
    ASSERT_TRUE(environment.applyWorkSyncEnvironment(false));
    EXPECT_TRUE(steps.isEmpty());
    // Type 3 is the bookmarks. Its storage is told byUser true although the apply itself was
    // called with false, and the single entry shows that switching the engine on earlier did not
    // ask it.
    EXPECT_EQ(storages[3].evaluations, QList<bool>{true});
    // The engine switch did not change this time, so no second notification is sent.
    EXPECT_EQ(notes.size(), 1);
    center.removeObserver(this);
}

// The mask has one bit for each type, 1 << 2 being type 2. A type synced with the engine is backed
// up even with its bit clear, but that exception ends when the engine is off. A negative type is
// refused.
TEST_F(SyncEnvironmentTest, EngineSyncedTypesGoIntoTheBackupWhateverTheMask)
{
    const auto device = make(stored(true, {{"Contacts", QVariantMap{{"SyncMode", 2}}}}));
    device->backupRules().setBackupOrganizerMask(0);
    EXPECT_TRUE(device->wantsToBackupOrganizerType(0));
    EXPECT_FALSE(device->wantsToBackupOrganizerType(2));
    device->backupRules().setBackupOrganizerMask(1 << 2);
    EXPECT_TRUE(device->wantsToBackupOrganizerType(2));
    const auto off = make(stored(false, {{"Contacts", QVariantMap{{"SyncMode", 2}}}}));
    off->backupRules().setBackupOrganizerMask(0);
    EXPECT_FALSE(off->wantsToBackupOrganizerType(0));
    EXPECT_FALSE(off->wantsToBackupOrganizerType(-1));
}

// The list passed to isSyncingDevice has one flag for each type from 0 to 3. The answer is true
// when a flagged type is being synced, and then the flagged types are also marked to trickle.
TEST_F(SyncEnvironmentTest, SyncBookkeepingMarksTrickleAndSyncedTypes)
{
    QStringList steps;
    EnvironmentStorage storages[4];
    makers.dataManager = [&](MFDevice&) { return std::make_unique<EnvironmentDataManager>(storages, steps, QString()); };
    const auto device = make();
    SyncEnvironment& environment = device->syncEnvironment();
    environment.prepareSyncing(0);
    EXPECT_EQ(storages[0].prepared, 1);
    EXPECT_FALSE(environment.isSyncingDevice({false, true, false, false}));
    // Type 1 was flagged but nothing flagged was being synced, so no mark is left behind.
    EXPECT_FALSE(device->mustTrickle(1));
    EXPECT_TRUE(environment.isSyncingDevice({true, false, true, false}));
    EXPECT_TRUE(device->mustTrickle(0));
    // Type 2 is not being synced itself; it is marked because it was flagged together with type 0,
    // which is.
    EXPECT_TRUE(device->mustTrickle(2));
    environment.syncFinished(0, 514);
    EXPECT_FALSE(device->wasDatabaseSynced(0));
    // An error neither counts as synced nor ends the sync, so type 0 is still in progress until it
    // finishes with 0.
    EXPECT_TRUE(environment.isSyncingDevice({true, false, false, false}));
    environment.syncFinished(0, 0);
    EXPECT_TRUE(device->wasDatabaseSynced(0));
    EXPECT_FALSE(environment.isSyncingDevice({true, false, false, false}));
    // Type 4 has no storage and was never prepared, yet a successful finish must still be recorded
    // for it.
    environment.syncFinished(4, 0);
    EXPECT_TRUE(device->wasDatabaseSynced(4));
}

// Items that came from the phone have to reach the engine as well, so a successful sync leaves its
// type marked to trickle. A failed one, or a type not exchanged with the engine, leaves no mark.
TEST_F(SyncEnvironmentTest, AFinishedPhoneSyncSendsItsItemsOnToTheEngineAtItsNextTurn)
{
    QStringList steps;
    EnvironmentStorage storages[4];
    makers.dataManager = [&](MFDevice&) { return std::make_unique<EnvironmentDataManager>(storages, steps, QString()); };
    Document document(steps);
    const auto device = make();
    device->setDocument(&document);
    SyncEnvironment& environment = device->syncEnvironment();
    QVariantMap* work = environment.requestWorkSyncEnvironment();
    ASSERT_TRUE(work);
    work->insert("SyncEngineEnabled", true);
    for (const char* kind : {"Contacts", "Calendar"}) {
        // The value is a copy, so the changed map has to be put back. Starting from the existing
        // entry keeps the type's other defaults.
        QVariantMap entry = work->value(QLatin1String(kind)).toMap();
        entry.insert("SyncMode", 3);
        work->insert(QLatin1String(kind), entry);
    }
    ASSERT_TRUE(environment.applyWorkSyncEnvironmentByUser());

    int engineTypes = 0;
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        // The expectation is taken from the device's own answers: contacts and calendar were given
        // mode 3, the others keep their default of 0.
        const bool usesEngine = device->wantsToUseSyncEngineForProperty(type) && device->wantsSyncChangesFromDevice(type);
        engineTypes += usesEngine ? 1 : 0;
        environment.prepareSyncing(type);
        environment.syncFinished(type, 514);
        EXPECT_FALSE(device->mustTrickle(type)) << "a failed sync brought nothing";
        environment.syncFinished(type, 0);
        EXPECT_EQ(device->mustTrickle(type), usesEngine) << "only a kind the engine serves is sent on";
    }
    // Without this the loop would also pass if no type used the engine and nothing was ever
    // marked.
    EXPECT_GT(engineTypes, 0);
}

// First a smaller reset, processGAU, then the full one. The full one has to reach the anchors, the
// state files, the storages, the archive and the engine switch together, since a remnant in one
// place would contradict the others.
TEST_F(SyncEnvironmentTest, ClearingTheSyncHistoryForgetsAnchorsStatesAndTheEngine)
{
    // The process id keeps test programs running at the same time apart, and leftovers under the
    // same name are removed first.
    const QString folder = QDir::temp().filePath(QStringLiteral("SyncEnvironmentTest-%1").arg(QCoreApplication::applicationPid()));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int type = 0; type < 4; ++type) {
        QFile state(QStringLiteral("%1/state%2").arg(folder).arg(type));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    }
    QStringList steps;
    EnvironmentStorage storages[4];
    makers.dataManager = [&](MFDevice&) { return std::make_unique<EnvironmentDataManager>(storages, steps, folder); };
    int trashCleared = 0;
    makers.deleteAllTrashURIs = [&] { ++trashCleared; };
    Document document(steps);
    const auto device = make(stored(true, {{"Contacts", QVariantMap{{"SyncMode", 3}}}}));
    device->setDocument(&document);
    device->setLastSyncTimeDevice("20260101T000000Z", 0);
    device->setLastSyncTimeDZ("20260102T000000Z", 0);
    EXPECT_EQ(device->lastSyncTimeDZ(0), QVariant("20260102T000000Z"));
    // Drops the phone's anchor but keeps the DZ one, and has the trash URIs deleted once.
    device->processGAU();
    EXPECT_FALSE(device->lastSyncTimeDevice(0).isValid());
    EXPECT_TRUE(device->lastSyncTimeDZ(0).isValid());
    EXPECT_EQ(trashCleared, 1);

    // The anchor is also planted directly in the device info, under its own key, to show that
    // clearing removes it there and not just from the list of anchors.
    device->devInfo()->setObject("old", "LastSyncTime (DZ)-Contacts");
    device->clearSyncHistory();
    EXPECT_FALSE(device->wantsToUseSyncEngineAtAll());
    EXPECT_TRUE(device->syncAnchors().isEmpty());
    EXPECT_FALSE(device->devInfo()->objectForKey("LastSyncTime (DZ)-Contacts").isValid());
    EXPECT_EQ(engine.initialReads, 1);
    for (const EnvironmentStorage& storage : storages) {
        EXPECT_EQ(storage.cleared, 1);
        // Clearing is not a choice in the settings, so the storages are asked with byUser false.
        EXPECT_EQ(storage.evaluations, QList<bool>{false});
    }
    EXPECT_TRUE(QDir(folder).isEmpty());
    // The archive is renewed here although no storage asked for it; renew is false in all four.
    EXPECT_EQ(steps, (QStringList{"releaseArchive", "recreateArchive", "setArchive"}));
    // The timer goes on running after the history is cleared, in contrast to killSyncEngine, which
    // stops it.
    EXPECT_TRUE(device->isSyncEngineTimerRunning());
    QDir(folder).removeRecursively();
}

// When the engine reports a changed setup, its groups are read again and compared. Observers are
// then told whether anything really changed, and the archive is renewed if a storage asks for it.
TEST_F(SyncEnvironmentTest, TheEnginesSetupChangeIsReadAgainAndRenewsTheArchiveWhenAStorageAsks)
{
    QStringList steps;
    EnvironmentStorage storages[4];
    makers.dataManager = [&](MFDevice&) { return std::make_unique<EnvironmentDataManager>(storages, steps, QString()); };
    Document document(steps);
    const auto device = make(stored(true));
    device->setDocument(&document);
    QList<QVariantMap> notes;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, "SyncEngineEnvironmentActive", nullptr,
                       [&](const platform::Notification& note) { notes.append(note.userInfo); });

    // A new group of the engine reaches the work environment.
    device->syncEnvironment().requestWorkSyncEnvironment();
    engine.contactGroups = {{{"name", "New"}}};
    storages[0].renew = true;
    // The handler was already updated while the device was being made, so the check below counts
    // from here.
    const int updates = handler->updates;
    center.post(QLatin1String(MFDevice::kNotifySyncEngineActive), nullptr,
                {{"Active", false}, {"SyncData", true}, {"SetupChanged", true}});
    // The notification passed on has its own content: SyncData from the posted one is not in it.
    EXPECT_EQ(notes, (QList<QVariantMap>{{{"Active", false}, {"SetupChanged", true}}}));
    EXPECT_EQ(entry(*device, 0).value("Groups").toMap().size(), 1);
    EXPECT_EQ(steps, (QStringList{"releaseArchive", "recreateArchive", "setArchive"}));
    EXPECT_EQ(handler->updates, updates + 1);
    EXPECT_TRUE(device->isSyncEngineTimerRunning());

    // Nothing changed: said so, the archive stays.
    steps.clear();
    storages[0].renew = false;
    center.post(QLatin1String(MFDevice::kNotifySyncEngineActive), nullptr, {{"Active", true}, {"SetupChanged", true}});
    // The posted notification claims a change, but reading the groups again finds the same ones,
    // so false is passed on.
    EXPECT_EQ(notes.last(), (QVariantMap{{"Active", true}, {"SetupChanged", false}}));
    EXPECT_TRUE(steps.isEmpty());
    center.removeObserver(this);
}

TEST_F(SyncEnvironmentTest, AnAppliedChoiceIsInThePhoneListOnDiskWhileThePhoneIsStillOpen)
{
    // A program killed after the first settings were applied must not meet
    // the phone as new at its next start.
    const QString serial = QStringLiteral("SE-APPLIED-1");
    // The device is not const here because it is released before the test ends, ahead of the
    // clean-up in the phone list.
    auto device = make({{"Common.SerialNo", serial}, {"Common.DeviceName", "Applied"}});
    SyncEnvironment& environment = device->syncEnvironment();
    QVariantMap* work = environment.requestWorkSyncEnvironment();
    ASSERT_TRUE(work);
    work->insert("SyncEngineEnabled", true);
    // A field outside the sync environment is set too, to show that applying writes the device's
    // whole entry to disk and not just the environments.
    device->devInfo()->setObject(3, QStringLiteral("Common.SyncMode"));
    ASSERT_TRUE(environment.applyWorkSyncEnvironmentByUser());

    // Read back from the file, as a restarted program would.
    const QVariant onDisk = platform::plist::readFile(platform::UserDefaults::standard().filePath());
    QVariantMap found;
    for (const QVariant& each : onDisk.toMap().value("Devices").toList())
        if (each.toMap().value("Common.SerialNo") == serial)
            found = each.toMap();
    ASSERT_FALSE(found.isEmpty()) << "the phone is not in the stored phone list";
    EXPECT_EQ(found.value("Common.SyncMode"), QVariant(3));
    EXPECT_EQ(found.value("Common.SyncEnvironment").toMap().value("SyncEngineEnabled"), QVariant(true));
    // The choice was applied by the user, so the file has to hold it both as the environment in
    // force and as the user's own.
    EXPECT_EQ(found.value("Common.SyncUserEnvironment").toMap().value("SyncEngineEnabled"), QVariant(true));

    device.reset();
    DeviceList& list = DeviceList::sharedDeviceList();
    // The entry is still in the shared list after the device is gone. It is deleted so that later
    // tests do not meet this phone.
    const int index = list.getIndexFor(serial);
    ASSERT_GE(index, 0);
    list.deleteDevice(index);
}

// What is saved and what is in force may differ: the stored environment says the engine is off
// while the running device goes on using it. Killing the engine changes the running state and the
// user's choice as well.
TEST_F(SyncEnvironmentTest, SavingWithTheEngineDisabledKeepsItOnInMemory)
{
    const auto device = make(stored(true));
    device->syncEnvironment().saveSyncDisabledSettings();
    EXPECT_EQ(deviceDict->value("Common.SyncEnvironment").toMap().value("SyncEngineEnabled"), QVariant(false));
    EXPECT_TRUE(device->wantsToUseSyncEngineAtAll());

    // Killing the engine turns it off for good.
    device->killSyncEngine();
    EXPECT_FALSE(device->wantsToUseSyncEngineAtAll());
    EXPECT_FALSE(device->syncEngineHandler());
    EXPECT_FALSE(device->isSyncEngineTimerRunning());
    EXPECT_EQ(device->syncEnvironments()->user.value_or(QVariantMap()).value("SyncEngineEnabled"), QVariant(false));
}

// The file OrganizerData can be either a pointer, whose CurOrganizer names a file in the History
// folder, or organizer data itself. The first is followed, the second is moved into the history.
TEST_F(SyncEnvironmentTest, AnOrganizerFileWithoutACurrentEntryMovesIntoTheHistory)
{
    const QString folder = QDir::temp().filePath(QStringLiteral("OrganizerHistory-%1").arg(QCoreApplication::applicationPid()));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath("OrganizerData");
    ASSERT_TRUE(platform::plist::writeFile(file, QVariantMap{{"CurOrganizer", "OrganizerData-20260101-120000"}}));
    // Only a history file that is there counts.
    ASSERT_TRUE(QDir().mkpath(folder + "/History"));
    ASSERT_TRUE(platform::plist::writeFile(folder + "/History/OrganizerData-20260101-120000", QVariantMap()));
    EXPECT_EQ(MFDevice::pathToOrganizerArchive(folder), folder + "/History/OrganizerData-20260101-120000");
    // Following the pointer must leave the pointer file in place.
    EXPECT_TRUE(QFile::exists(file));

    // Overwrites the pointer with data that has no CurOrganizer. The returned path then has to be
    // the file's new place in the history, under a name beginning with OrganizerData-, and the old
    // place must be empty.
    ASSERT_TRUE(platform::plist::writeFile(file, QVariantMap{{"Contacts", 1}}));
    const QString moved = MFDevice::pathToOrganizerArchive(folder);
    EXPECT_TRUE(moved.startsWith(folder + "/History/OrganizerData-")) << moved.toStdString();
    EXPECT_TRUE(QFile::exists(moved));
    EXPECT_FALSE(QFile::exists(file));
    QDir(folder).removeRecursively();

    // Nothing fills a history device's lists: jumping changes nothing.
    const auto device = make();
    device->jumpToOrganizerHistoryIndex(3);
    EXPECT_TRUE(device->curOrganizerFile().isNull());
    EXPECT_TRUE(device->curHistoryTime().isEmpty());
}
