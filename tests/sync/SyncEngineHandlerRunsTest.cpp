// The runs of a phone's sync-hub client against the real hub: result codes
// and the claim given back on every failing path, the first read with and
// without a busy sheet, alerts, the foreground write, trickles and their
// pulls, failures of the hub, and a removal while a run never ends.
#include "SyncEngineHandlerSupport.h"

#include "phone/SyncEnvironment.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "syncengine/SyncStore.h"
#include "platform/Exception.h"

using namespace handler_test;

namespace {

const QString kRunsCleo = QStringLiteral("Tarnex:cleo");

QString runsFirstName(QVSyncElemList& list, const QString& id)
{
    const auto elem = list.objectForUUID(id);
    const auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
    return engine && engine->vxDict() ? engine->vxDict()->mainObjectForKey(QStringLiteral("first name")).toString()
                                      : QString();
}

// A contact added to the list as a pulled change (not queued for the hub).
void runsAddContact(QVSyncElemList& list, const QString& id, const QString& first)
{
    list.processOneSyncEngineChange(
        SyncChange(SyncChange::Add, id, addChange(id, contact(first)).changes(), contact(first)), nullptr, false);
}

struct RunsNotes {
    QList<QVariantMap> engineActive;
    QList<QVariantMap> listActive;
    RunsNotes()
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(this, QStringLiteral("SyncEngineActive"), nullptr,
                           [this](const platform::Notification& n) { engineActive.append(n.userInfo); });
        center.addObserver(this, QStringLiteral("DZ-SyncElemListActive"), nullptr,
                           [this](const platform::Notification& n) { listActive.append(n.userInfo); });
    }
    ~RunsNotes() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

class HandlerRunsTest : public HandlerFixture {
protected:
    // The desktop adds Cleo with a number.
    void desktopAddsCleo()
    {
        sync(
            desktop(),
            [](ISyncSession& s) {
                s.pushChangesFromRecord(contact(QStringLiteral("Cleo")), kRunsCleo);
                s.pushChangesFromRecord(phoneNumber(kRunsCleo, QStringLiteral("+49175")), QStringLiteral("Tarnex:c1"));
            },
            {}, kContactNames);
    }
    void expectIdle(const char* what)
    {
        EXPECT_EQ(handler()->pendingSessions(), 0) << what;
        EXPECT_FALSE(device->isSyncEngineActive()) << what;
    }
};

} // namespace

TEST_F(HandlerRunsTest, FailingStartsAnswerTheirCodesAndGiveTheClaimBack)
{
    makeDevice("Protocol LG");
    SyncEngineHandler* h = handler();
    EXPECT_EQ(h->trickleSyncEngine(0), -1) << "no list";
    EXPECT_EQ(h->trickleSyncEngine(-1), -1) << "no list of any property";
    lists->make(0);
    EXPECT_EQ(h->trickleSyncEngine(2), -1) << "notes not enabled";
    expectIdle("not started");

    ASSERT_TRUE(device->requestSyncEngineCommunication()); // the phone's own session runs
    EXPECT_EQ(h->trickleSyncEngine(0), -2);
    EXPECT_EQ(h->initialReadFromSyncEngine(0, nullptr), -2);
    EXPECT_EQ(h->writeToSyncEngine(0), -2);
    EXPECT_EQ(h->pendingSessions(), 0);
    device->finishedSyncEngineCommunication();

    // The hub refuses a second session of the client: the read ends, nothing removed.
    const auto held = ISyncSession::beginSessionWithClient(phoneClient(), kContactNames, {});
    EXPECT_EQ(h->initialReadFromSyncEngine(0, nullptr), -5);
    expectIdle("-5");
    EXPECT_EQ(h->trickleSyncEngine(0), -1);
    expectIdle("trickle refused by the hub");
    EXPECT_GE(logged(QStringLiteral("################### >> trickleSyncEngine (SyncEngineHandler): Caught "
                                    "ISyncSessionUnavailableException")),
              1);
    held->cancelSyncing();
    EXPECT_TRUE(phoneClient());

    makeDevice("Protocol LG", environment(0, 0, 0, 0));
    EXPECT_EQ(handler()->initialReadFromSyncEngine(0, nullptr), -3);
    expectIdle("-3");
}

TEST_F(HandlerRunsTest, TheFirstReadReportsToItsSheetAndASheetClosedEndsTheWait)
{
    desktopAddsCleo();
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    FakeBusySheet sheet;
    RunsNotes notes;
    ASSERT_EQ(handler()->initialReadFromSyncEngine(1, &sheet), 0);
    EXPECT_EQ(sheet.started, 1);
    EXPECT_EQ(sheet.ended, 1);
    EXPECT_EQ(sheet.messages.size(), 1);
    EXPECT_GE(sheet.increments, 2); // one per pulled change at least
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo");
    EXPECT_TRUE(handler()->didSyncThisTime(0));
    EXPECT_TRUE(handler()->isSlowMode(0));
    expectIdle("read");
    ASSERT_GE(notes.engineActive.size(), 2);
    EXPECT_EQ(notes.engineActive.first(), (QVariantMap{{"Active", true}, {"SyncData", true}}));
    EXPECT_EQ(notes.engineActive.last(), (QVariantMap{{"Active", false}, {"SyncData", true}}));

    // The user closes the sheet at once: the read answers, the run goes on.
    makeDevice("Protocol LG");
    QVSyncElemList& again = lists->make(0);
    FakeBusySheet closing;
    closing.closeAfterPolls = 0;
    ASSERT_EQ(handler()->initialReadFromSyncEngine(1, &closing), 0);
    EXPECT_EQ(closing.ended, 1);
    // The phone's own session takes the claim before the run ends: the run's
    // end leaves that claim alone.
    ASSERT_TRUE(device->requestSyncEngineCommunication());
    EXPECT_TRUE(testing_support::runUntil([&] { return handler()->initialReadDone(); }));
    EXPECT_TRUE(device->isSyncEngineActive());
    device->finishedSyncEngineCommunication();
    EXPECT_EQ(runsFirstName(again, kRunsCleo), "Cleo");
    expectIdle("closed sheet");

    // Without a sheet the read waits for its end.
    makeDevice("Protocol LG");
    QVSyncElemList& plain = lists->make(0);
    EXPECT_EQ(handler()->initialReadFromSyncEngine(1, nullptr), 0);
    EXPECT_EQ(runsFirstName(plain, kRunsCleo), "Cleo");
}

// A first read of thousands of records (a desktop folder of thousands of
// cards) applies them in slices, the event loop turning in between, and
// ends with every record in the list, accepted by the hub.
TEST_F(HandlerRunsTest, AFirstReadOfManyRecordsAppliesThemInSlicesOnTurnsOfTheLoop)
{
    const int count = 5 * SyncEngineHandler::kPullSliceItems + 50;
    sync(
        desktop(),
        [&](ISyncSession& s) {
            for (int i = 0; i < count; ++i)
                s.pushChangesFromRecord(contact(QStringLiteral("Bulk%1").arg(i)),
                                        QStringLiteral("Tarnex:bulk-%1").arg(i));
        },
        {}, kContactNames);
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    FakeBusySheet sheet;
    int heldAtFirstTurn = -1;
    // The pull begins: this runs on the loop's first turn after that.
    sheet.onMessage = [&] { platform::runloop::performOnMainThread([&] { heldAtFirstTurn = contacts.allCount(); }); };
    ASSERT_EQ(handler()->initialReadFromSyncEngine(1, &sheet), 0);
    EXPECT_GE(heldAtFirstTurn, SyncEngineHandler::kPullSliceItems);
    EXPECT_LT(heldAtFirstTurn, count) << "the loop turned before the last slice";
    EXPECT_EQ(contacts.allCount(), count);
    EXPECT_EQ(runsFirstName(contacts, QStringLiteral("Tarnex:bulk-%1").arg(count - 1)), QStringLiteral("Bulk%1").arg(count - 1));
    EXPECT_GE(sheet.increments, count);
    EXPECT_TRUE(handler()->didSyncThisTime(0));
    expectIdle("sliced first read");
    EXPECT_TRUE(sync(phoneClient(), {}, {}, kContactNames).changes.isEmpty()) << "every record was accepted";
}

TEST_F(HandlerRunsTest, AnAlertSyncsTheWholePropertyUnlessThePhoneIsSyncingIt)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktopAddsCleo();
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::PhoneNumber});
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo") << "the contact came with its number";
    EXPECT_TRUE(handler()->reqSync(0));
    expectIdle("alert");

    // While the phone syncs its contacts the alert is put off.
    sync(
        desktop(),
        [](ISyncSession& s) {
            s.pushChange(modifyChange(kRunsCleo, QStringLiteral("first name"), QStringLiteral("Clea")));
        },
        {}, kContactNames);
    device->syncEnvironment().prepareSyncing(0);
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
    EXPECT_EQ(logged(QStringLiteral("xxxxxxx syncDeviceAlertHandler called, but we are busy! xxxxxxxx")), 1);
    expectIdle("busy alert");
    EXPECT_TRUE(device->mustTrickle(0));
    testing_support::runFor(1.0);
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo");
}

// While the program waits to quit, the hub's alert starts no run; the
// request stays marked, and an alert after a cancelled quit runs.
TEST_F(HandlerRunsTest, AnAlertWhileTheQuitWaitsStartsNoRun)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktopAddsCleo();
    device->setHoldNewSyncs(true);
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
    testing_support::runFor(1.0);
    expectIdle("held alert");
    EXPECT_TRUE(handler()->reqSync(0));
    EXPECT_TRUE(runsFirstName(contacts, kRunsCleo).isEmpty()) << "nothing pulled";

    device->setHoldNewSyncs(false);
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo");
}

// Items the desktop added while no handler of the phone listened (the
// program was closed, or the phone not yet open) reach the phone's list once
// its handler starts listening, without waiting for a later desktop change.
TEST_F(HandlerRunsTest, ChangesTheHubTookWhileNobodyListenedArePulledWhenTheNotifierStarts)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktopAddsCleo();
    testing_support::runFor(1.0);
    EXPECT_TRUE(runsFirstName(contacts, kRunsCleo).isEmpty()) << "no alert reached the phone";

    handler()->enableSyncEngineNotifier();
    ASSERT_TRUE(testing_support::runUntil([&] { return !runsFirstName(contacts, kRunsCleo).isEmpty(); }));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo");
    expectIdle("pull at start");
}

TEST_F(HandlerRunsTest, AWriteNeverPullsAndAContactsTricklePullsOnlyAfterAPush)
{
    makeDevice("Every Phone", environment(3, 0, 3, 0));
    QVSyncElemList& contacts = lists->make(0);
    QVSyncElemList& notes = lists->make(2);
    ASSERT_EQ(handler()->writeToSyncEngine(-1), 0);
    desktopAddsCleo();

    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    EXPECT_EQ(contacts.allCount(), 0) << "a foreground write does not pull";

    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(contacts.allCount(), 0) << "nothing pushed, nothing pulled";
    EXPECT_EQ(logged(QStringLiteral("_______leaving pullChangesDoneWithClient (SyncEngineHandler)_______")), 0);

    RunsNotes posted;
    ASSERT_EQ(handler()->trickleSyncEngine(2), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(logged(QStringLiteral("_______leaving pullChangesDoneWithClient (SyncEngineHandler)_______")), 1);
    EXPECT_TRUE(handler()->didSyncThisTime(2));
    EXPECT_EQ(posted.listActive,
              (QList<QVariantMap>{{{"Active", "1"}, {"Property", 2}, {"HubPull", true}},
                                  {{"Active", "0"}, {"Property", 2}, {"HubPull", true}}}));
    EXPECT_TRUE(posted.engineActive.contains(QVariantMap{{"Active", true}}));
    EXPECT_TRUE(posted.engineActive.contains(QVariantMap{{"Active", true}, {"SyncData", true}}));
    (void)notes;

    // A pending contact change makes the trickle pull.
    contacts.fillChangesForSyncEngineFromDict(
        {addChange(QStringLiteral("Tarnex:ann"), contact("Ann")).storedDictionary()});
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(runsFirstName(contacts, kRunsCleo), "Cleo");
    expectIdle("trickles");
}

TEST_F(HandlerRunsTest, AReplacingPullEmptiesTheContactsFirstAndSetsSlowMode)
{
    // Contacts from the desktop only: the list is emptied before the pull.
    for (int mode : {1, 3}) {
        makeDevice("Protocol LG", environment(mode, 3));
        QVSyncElemList& contacts = lists->make(0);
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
        runsAddContact(contacts, QStringLiteral("Tarnex:ann"), QStringLiteral("Ann"));
        runsAddContact(contacts, QStringLiteral("Tarnex:gone"), QStringLiteral("Gone"));
        contacts.objectForUUID(QStringLiteral("Tarnex:gone"))->setDeleted(); // deleted here, still on the phone
        ASSERT_FALSE(handler()->isSlowMode(0));
        phoneClient()->setShouldReplaceClientRecords(true, kContactNames);
        handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
        ASSERT_TRUE(runEnds());
        EXPECT_TRUE(handler()->isSlowMode(0)) << mode;
        if (mode == 1) {
            EXPECT_EQ(logged(QStringLiteral("@@@ removing items of type com.apple.contacts.Contact")), 1);
            EXPECT_EQ(contacts.allCount(), 0);
        } else {
            // Both ways: the session took every record of the list whole, and
            // the hub does not send a session's own pushes back, so the list
            // keeps its items (and the deletion still owed to the phone).
            EXPECT_EQ(runsFirstName(contacts, QStringLiteral("Tarnex:ann")), "Ann");
            ASSERT_NE(contacts.objectForUUID(QStringLiteral("Tarnex:gone")), nullptr);
            EXPECT_TRUE(contacts.objectForUUID(QStringLiteral("Tarnex:gone"))->isDeleted());
        }
        if (const auto client = phoneClient())
            manager().unregisterClient(client);
    }
}

TEST_F(HandlerRunsTest, AHubFailureInARunRemovesTheClientAfterGivingTheClaimBack)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    // An add that names no entity: the hub refuses it.
    contacts.fillChangesForSyncEngineFromDict(
        {SyncChange(SyncChange::Add, QStringLiteral("Tarnex:bad"), {SyncChange::setChange("first name", "X")})
             .storedDictionary()});
    RunsNotes notes;
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(logged(QStringLiteral("################### >> trickleSessionDoneWithClient (SyncEngineHandler): Caught "
                                    "ISyncInvalidArgumentsException")),
              1);
    EXPECT_FALSE(phoneClient());
    EXPECT_FALSE(handler()->isClientInitialized());
    ASSERT_FALSE(notes.engineActive.isEmpty());
    EXPECT_EQ(notes.engineActive.last().value(QStringLiteral("Active")), false) << "the busy flag went off";
    EXPECT_EQ(contacts.changesForSyncEngine().size(), 1) << "the change the hub refused stays queued";
    expectIdle("failed run");
}

TEST_F(HandlerRunsTest, ARemovalGivesUpOnARunThatNeverEnds)
{
    makeDevice("Protocol LG");
    // A run whose session the hub dropped: its claim is never given back.
    ASSERT_TRUE(handler()->requestCommunication());
    ASSERT_TRUE(handler()->isBusy());
    const double before = platform::Clock::instance().now();
    handler()->removeSyncEngineClient();
    EXPECT_NEAR(platform::Clock::instance().now() - before, 8.0, 0.5);
    EXPECT_EQ(logged(QStringLiteral("a sync run did not end; removing the client anyway")), 1);
    EXPECT_FALSE(phoneClient());
    expectIdle("given up");
}

TEST_F(HandlerRunsTest, APulledChangeThatNoListTakesIsStillAccepted)
{
    makeDevice("Protocol LG");
    lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktopAddsCleo();
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
    ASSERT_TRUE(runEnds());
    ASSERT_EQ(runsFirstName(*lists->lists[0], kRunsCleo), "Cleo");

    // The list made anew knows nothing of Cleo when the desktop deletes her:
    // the deletions have no record and no item, so no property.
    QVSyncElemList& fresh = lists->make(0);
    sync(
        desktop(), [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, kRunsCleo)); }, {}, kContactNames);
    int property = 99;
    EXPECT_TRUE(handler()->getTypeAndPropertyForChange(SyncChange(SyncChange::Delete, kRunsCleo), &property).isNull());
    EXPECT_EQ(property, -1);
    handler()->syncDeviceAlertHandler(phoneClient(), {entity::Contact});
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(fresh.allCount(), 0);
    expectIdle("pull of deletions");
    // Accepted: the hub has nothing more for the phone.
    EXPECT_TRUE(sync(phoneClient(), {}, {}, kContactNames).changes.isEmpty());
}

TEST_F(HandlerRunsTest, AQuitDuringTheFirstReadEndsTheHandlerAfterTheRead)
{
    desktopAddsCleo();
    makeDevice("Protocol LG");
    lists->make(0);
    FakeBusySheet sheet;
    // The window closes as the pull begins.
    sheet.onMessage = [&] { device->destructSyncEngineHandler(); };
    EXPECT_EQ(handler()->initialReadFromSyncEngine(0, &sheet), 0);
    EXPECT_EQ(device->syncEngineHandler(), nullptr) << "let go once the read was over";
    EXPECT_EQ(sheet.ended, 1);
    EXPECT_TRUE(lists->lists[0]->allCount() == 0) << "the pull at quit takes nothing";
    EXPECT_FALSE(device->isSyncEngineActive());
}

// A phone's window closing after an import pushes thousands of changes in
// its trickle: they go out in slices, the event loop turning in between, and
// reach the hub all and in order; a change queued between the slices stays
// for the next run.
TEST_F(HandlerRunsTest, ATrickleOfManyChangesPushesThemInSlicesOnTurnsOfTheLoop)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktop();
    const int count = 2 * SyncEngineHandler::kPushSliceItems + 50;
    QVariantList queued;
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        ids.append(QStringLiteral("Tarnex:bulk-%1").arg(i, 4, 10, QLatin1Char('0')));
        queued.append(addChange(ids.last(), contact(QStringLiteral("Bulk%1").arg(i))).storedDictionary());
    }
    contacts.fillChangesForSyncEngineFromDict(queued);

    const QString sent = QStringLiteral("-----[SyncEngineHandler sendData]: Change (");
    int sentAtFirstTurn = -1;
    const QString later = QStringLiteral("Tarnex:later");
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("SyncEngineActive"), nullptr, [&](const platform::Notification& n) {
            if (n.userInfo != QVariantMap{{"Active", true}} || sentAtFirstTurn >= 0)
                return;
            // Runs on the first turn of the loop after the push began.
            platform::runloop::performOnMainThread([&] {
                sentAtFirstTurn = logged(sent);
                contacts.fillChangesForSyncEngineFromDict({addChange(later, contact("Late")).storedDictionary()});
            });
        });
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);

    EXPECT_EQ(sentAtFirstTurn, SyncEngineHandler::kPushSliceItems);
    EXPECT_EQ(logged(sent), count);
    const QList<SyncChange>& left = contacts.changesForSyncEngine();
    ASSERT_EQ(left.size(), 1) << "the change queued meanwhile stays";
    EXPECT_EQ(left.first().recordIdentifier(), later);
    QStringList pulled = sync(desktop(), {}, {}, kContactNames).summary();
    QStringList expected;
    for (const QString& id : std::as_const(ids))
        expected.append(QStringLiteral("add:") + id);
    EXPECT_EQ(pulled, expected);
    expectIdle("sliced trickle");

    // The next trickle takes the change queued meanwhile.
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(contacts.changesForSyncEngine().isEmpty());
    EXPECT_EQ(sync(desktop(), {}, {}, kContactNames).summary(), QStringList{QStringLiteral("add:") + later});
}

// The hub could not commit the session a trickle pushed into (its store
// failed as it wrote): the pushed changes stay queued, in the list and in
// the state kept of it, and the next run brings them to the desktop. Items
// read from the phone are otherwise known to the list and its records and
// never queued again.
TEST_F(HandlerRunsTest, ChangesOfASessionTheHubCouldNotCommitStayQueuedForTheNextRun)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktop();
    const QString ann = QStringLiteral("Tarnex:ann");
    contacts.fillChangesForSyncEngineFromDict({addChange(ann, contact(QStringLiteral("Ann"))).storedDictionary()});

    platform::syncengine::SyncStore::setBeforeCommitHook([] {
        throw platform::Exception(platform::ISyncSessionUnavailableException, QStringLiteral("the disk is full"));
    });
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    const bool ended = runEnds();
    platform::syncengine::SyncStore::setBeforeCommitHook({});
    ASSERT_TRUE(ended);
    ASSERT_EQ(contacts.changesForSyncEngine().size(), 1) << "the change the hub did not commit stays queued";
    EXPECT_EQ(contacts.changesForSyncEngine().first().recordIdentifier(), ann);
    EXPECT_TRUE(sync(desktop(), {}, {}, kContactNames).summary().isEmpty());
    expectIdle("uncommitted trickle");

    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(contacts.changesForSyncEngine().isEmpty());
    EXPECT_EQ(sync(desktop(), {}, {}, kContactNames).summary(), QStringList{QStringLiteral("add:") + ann});
}

namespace {

class RunsTrash : public ItemTrash {
public:
    std::vector<std::shared_ptr<QVSyncElem>> put;
    void putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString&, bool) override { put.push_back(elem); }
    QVariantList getList() override { return {}; }
    void setList(const QVariantList&) override { }
};

} // namespace

// An item restored from the trash while a push in slices goes on takes its
// queued deletion back out of the middle of the queue: a change queued after
// it still stays for the next run, and the desktop keeps the item, whether
// the deletion had gone out in an earlier slice (the item is then sent anew)
// or was still to go (it then never goes).
class RestoreDuringPushTest : public HandlerRunsTest {
protected:
    void run(bool deletionFirst);
};

TEST_F(RestoreDuringPushTest, TheDeletionStillToGoNeverGoes)
{
    run(false);
}

TEST_F(RestoreDuringPushTest, TheDeletionGoneOutIsAnsweredWithTheItemAnew)
{
    run(true);
}

void RestoreDuringPushTest::run(bool deletionFirst)
{
    makeDevice("Protocol LG");
    QVSyncElemList& contacts = lists->make(0);
    RunsTrash trash;
    contacts.setTrash(&trash);
    ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    desktop();
    // Cleo, on the phone and known to the desktop.
    runsAddContact(contacts, kRunsCleo, QStringLiteral("Cleo"));
    const auto cleo = contacts.objectForUUID(kRunsCleo);
    ASSERT_TRUE(cleo);
    cleo->setSourceURI(QStringLiteral("5")); // stays listed as deleted until the phone confirms
    contacts.clearChangesForSyncEngine();
    contacts.fillChangesForSyncEngineFromDict({addChange(kRunsCleo, contact("Cleo")).storedDictionary()});
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(sync(desktop(), {}, {}, kContactNames).summary().contains(QStringLiteral("add:") + kRunsCleo));

    QVariantList bulk;
    for (int i = 0; i < 2 * SyncEngineHandler::kPushSliceItems + 50; ++i)
        bulk.append(addChange(QStringLiteral("Tarnex:bulk-%1").arg(i), contact(QStringLiteral("Bulk%1").arg(i)))
                        .storedDictionary());
    if (!deletionFirst)
        contacts.fillChangesForSyncEngineFromDict(bulk);
    contacts.deleteItemByUser(cleo);
    if (deletionFirst)
        contacts.fillChangesForSyncEngineFromDict(bulk);
    ASSERT_EQ(trash.put.size(), 1u);

    const QString later = QStringLiteral("Tarnex:later");
    bool restored = false;
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("SyncEngineActive"), nullptr, [&](const platform::Notification& n) {
            if (n.userInfo != QVariantMap{{"Active", true}} || restored)
                return;
            restored = true;
            // On the first turn of the loop after the push began.
            platform::runloop::performOnMainThread([&] {
                const auto copy = trash.put.front()->similarCopy();
                copy->setSourceURI(QString());
                EXPECT_TRUE(contacts.restoreFromTrash(copy));
                contacts.fillChangesForSyncEngineFromDict({addChange(later, contact("Late")).storedDictionary()});
            });
        });
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    ASSERT_TRUE(restored);

    QStringList left;
    for (const SyncChange& change : contacts.changesForSyncEngine())
        left.append(change.recordIdentifier());
    EXPECT_TRUE(left.contains(later)) << left.join(u' ').toStdString();
    QStringList pulled = sync(desktop(), {}, {}, kContactNames).summary();
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(contacts.changesForSyncEngine().isEmpty());
    pulled += sync(desktop(), {}, {}, kContactNames).summary();
    EXPECT_TRUE(pulled.contains(QStringLiteral("add:") + later)) << pulled.filter(later).join(u' ').toStdString();
    // The desktop's last word on Cleo is not its deletion.
    QString lastOnCleo;
    for (const QString& line : std::as_const(pulled))
        if (line.endsWith(u':' + kRunsCleo))
            lastOnCleo = line;
    EXPECT_NE(lastOnCleo, QStringLiteral("delete:") + kRunsCleo) << pulled.filter(kRunsCleo).join(u' ').toStdString();
    EXPECT_EQ(contacts.nonDeletedAllElems(), 1);
}

// The phone's device going while its trickle runs ends the run at once, with
// no wait for the run's further turns of the event loop, and loses nothing:
// what went out reaches the desktop, and what had not goes out at the next
// start (queued changes from the queue the archive keeps; the records of a
// first, slow sync in the next run's slow sync). Closed once after the push
// ended (the pull still to come), once in the middle of a sliced push, and
// once in the middle of a first sync's push of all records.
class CloseDuringTrickleTest : public HandlerRunsTest {
protected:
    void run(int count, int sentBeforeClose, bool firstSync = false);
};

TEST_F(CloseDuringTrickleTest, ThePushEndedThePullToCome)
{
    run(10, 10);
}

TEST_F(CloseDuringTrickleTest, InTheMiddleOfASlicedPush)
{
    run(2 * SyncEngineHandler::kPushSliceItems + 50, 2 * SyncEngineHandler::kPushSliceItems);
}

TEST_F(CloseDuringTrickleTest, InTheMiddleOfAFirstSyncsPushOfAllRecords)
{
    run(2 * SyncEngineHandler::kPushSliceItems + 50, 2 * SyncEngineHandler::kPushSliceItems, true);
}

void CloseDuringTrickleTest::run(int count, int sentBeforeClose, bool firstSync)
{
    desktop();
    makeDevice("Protocol LG");
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("Tarnex:close-%1").arg(i, 4, 10, QLatin1Char('0')));
    // The phone's contacts: records of a list that never synced with the
    // hub, or changes queued after a first sync.
    const auto fill = [&](QVSyncElemList& list, const QVariantList& queue) {
        if (firstSync) {
            for (int i = 0; i < count; ++i)
                runsAddContact(list, ids.at(i), QStringLiteral("Close%1").arg(i));
        } else {
            list.fillChangesForSyncEngineFromDict(queue);
        }
    };
    QVSyncElemList& contacts = lists->make(0);
    if (!firstSync)
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
    QVariantList queued;
    for (int i = 0; i < count; ++i)
        queued.append(addChange(ids.at(i), contact(QStringLiteral("Close%1").arg(i))).storedDictionary());
    fill(contacts, queued);

    const QString sent = QStringLiteral("-----[SyncEngineHandler sendData]: ");
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return logged(sent) >= sentBeforeClose; }));
    ASSERT_EQ(logged(sent), sentBeforeClose);
    ASSERT_TRUE(handler()->isBusy()) << "the run goes on";
    // What the archive keeps as the phone's window closes.
    const QVariantList kept = contacts.storedChangesForSyncEngine();

    const auto& clock = platform::Clock::instance();
    const double start = clock.now();
    device.reset();
    EXPECT_EQ(clock.now(), start) << "the close waited " << clock.now() - start << " s for the run";
    QStringList pulled = sync(desktop(), {}, {}, kContactNames).summary();

    // The next start: the device anew, its list as the archive kept it.
    makeDevice("Protocol LG");
    QVSyncElemList& again = lists->make(0);
    fill(again, kept);
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    expectIdle("the trickle after the close");
    pulled += sync(desktop(), {}, {}, kContactNames).summary();
    for (const QString& id : std::as_const(ids))
        EXPECT_TRUE(pulled.contains(QStringLiteral("add:") + id) || pulled.contains(QStringLiteral("modify:") + id))
            << id.toStdString() << " never reached the desktop";
    EXPECT_TRUE(again.changesForSyncEngine().isEmpty());
}
