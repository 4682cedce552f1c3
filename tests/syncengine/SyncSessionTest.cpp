/*
 * Runs whole sync sessions of small named clients against one hub and checks what the store keeps
 * and what each other client is then handed. Most tests follow one path: one client pushes and
 * finishes, another pulls, accepts and commits, and the "type:id" summary of that pull is
 * compared. State passes between the clients only through the hub's store, so the order of the
 * finishes decides the outcome. A client has to end one session before it begins the next, which
 * is why sessions opened by hand are finished, cancelled or dropped before the helpers use that
 * client again.
 */
#include "SyncEngineFixture.h"
#include "TestFiles.h"
#include "foundation/NamedLog.h"
#include "platform/WorkerTask.h"
#include "syncengine/SyncStore.h"

#include <QSize>

#include <limits>

using namespace syncengine_test;
using platform::Exception;

namespace {

// The key under which contact() stores its first argument, so a modifyChange on kFirst edits the
// same property that the pushed record set.
const QString kFirst = QStringLiteral("first name");

// Gives every test two clients that are past their first run. Without that, their next session
// would be slow and a pull would hand over whole records as adds, where the tests expect single
// modifies and deletes.
class SyncSessionTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        // Must come first: registerClient needs the hub and the temporary folder that the base
        // set-up provides.
        SyncEngineFixture::SetUp();
        desktop = registerClient(QStringLiteral("desktop"));
        phone = registerClient(QStringLiteral("phone"));
        // Both start with a first (slow) run on an empty store.
        sync(desktop);
        // The store is still empty here, so neither run hands anything over; they only use up the
        // slow first session of each client.
        sync(phone);
    }

    // Members of a derived class are destroyed before those of its base, so these handles are
    // given up while the hub still exists.
    std::shared_ptr<ISyncClient> desktop;
    std::shared_ptr<ISyncClient> phone;
};

TEST_F(SyncSessionTest, FirstSyncIsSlowAndLaterOnesFast)
{
    // Registered but not synced, unlike desktop and phone, so its next session is its first.
    auto third = registerClient(QStringLiteral("third"));
    auto session = ISyncSession::beginSessionWithClient(third, kContactEntities, {});
    EXPECT_TRUE(session->shouldPushChangesForEntityName(entity::Contact));
    EXPECT_TRUE(session->shouldPushAllRecordsForEntityName(entity::Contact));
    // Event is not among the entities the session was begun with, so there is nothing to push for
    // it even in a slow session.
    EXPECT_FALSE(session->shouldPushChangesForEntityName(entity::Event));
    session->finishSyncing();

    // The new session begins while the variable still holds the old one, so it is finishSyncing
    // that frees the client, not the end of the old object. A finish without any push is also
    // enough to make this session fast.
    session = ISyncSession::beginSessionWithClient(third, kContactEntities, {});
    EXPECT_FALSE(session->shouldPushAllRecordsForEntityName(entity::Contact));
    // A client can ask for a slow push itself, for instance after losing its own state; the answer
    // changes within the running session.
    session->clientWantsToPushAllRecordsForEntityNames({entity::Contact});
    EXPECT_TRUE(session->shouldPushAllRecordsForEntityName(entity::Contact));
    session->cancelSyncing();
}

// A session of more changes than are freed on the session's own thread
// still commits every one of them, and the next fast session builds on them.
// The room it was told to expect is a hint: one estimated far too large (from
// a first slice of cards with very many numbers) is bounded.
TEST_F(SyncSessionTest, ALargeSessionCommitsEveryChangeItPushed)
{
    constexpr int kContacts = 1200;
    push(desktop, [](ISyncSession& s) {
        // A quarter of the largest qsizetype is far more than memory could hold, so taking the
        // hint literally would fail before the first push.
        s.expectPushes(std::numeric_limits<qsizetype>::max() / 4);
        for (int i = 0; i < kContacts; ++i)
            s.pushChangesFromRecord(contact(QStringLiteral("N%1").arg(i)), QStringLiteral("c%1").arg(i));
    });
    // One change for each of the 1200 records. The pull accepts and commits them all, so the next
    // one can show the later modify alone.
    EXPECT_EQ(sync(phone).changes.size(), kContacts);
    // A modify is refused for a record the hub does not know, so this push also shows that c7 was
    // really stored.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange(QStringLiteral("c7"), kFirst, QStringLiteral("Ann"))); });
    EXPECT_EQ(sync(phone).summary(), QStringList({"modify:c7"}));
    // Identifiers run from c0 to c1199, so this looks at the very last record pushed.
    EXPECT_EQ(storedRecord(QStringLiteral("c1199"))->value(kFirst), "N1199");
}

// A session written on the store's own thread: until the write has ended the
// session takes nothing more and stays claimed, and whoever reads the store
// meanwhile sees it written; its end then comes on a later pass, with the
// other clients alerted.
TEST_F(SyncSessionTest, ASessionFinishedInTheBackgroundIsWrittenBeforeTheStoreIsReadAgain)
{
    QStringList alerts;
    phone->setSyncAlertHandler([&](const std::shared_ptr<ISyncClient>& c, const QStringList&) {
        alerts.append(c->clientIdentifier());
    });
    auto session = ISyncSession::beginSessionWithClient(desktop, kContactEntities, {});
    for (int i = 0; i < 300; ++i)
        session->pushChangesFromRecord(contact(QStringLiteral("N%1").arg(i)), QStringLiteral("c%1").arg(i));
    // The outer optional says whether the callback has run, the inner one whether it brought a
    // failure. Unset means still writing; set but holding nothing means a good end.
    std::optional<std::optional<Exception>> ended;
    const std::shared_ptr<platform::WorkerTask> task =
        session->finishSyncingInBackground([&](const std::optional<Exception>& failure) { ended = failure; });

    EXPECT_FALSE(session->isFinished());
    // What the write takes was settled when the background finish began, so a late push throws
    // instead of being lost unnoticed.
    EXPECT_THROW(session->pushChangesFromRecord(contact("Late"), "late"), Exception);
    session->cancelSyncing();
    EXPECT_FALSE(session->isFinished()) << "a cancel leaves the write to end";
    // The client stays claimed until the write's end has been delivered, even after the ignored
    // cancel above.
    try {
        ISyncSession::beginSessionWithClient(desktop, kContactEntities, {});
        ADD_FAILURE() << "a second session of the client started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
    }
    // Another client reads the store before the loop turns: the write is in.
    auto reading = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    // All 300 contacts are there although the event loop has not turned, so reading the store has
    // to wait for the write that is under way.
    EXPECT_EQ(reading->snapshotOfRecordsInTruthWithEntityNames({entity::Contact}).size(), 300);
    // Frees the phone again; the sync of the phone further down could not begin otherwise.
    reading->cancelSyncing();
    EXPECT_FALSE(ended.has_value()) << "the end comes on a later pass";

    // Turning the loop is what delivers the end; only then is the session finished and its client
    // free.
    ASSERT_TRUE(testing_support::runUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->has_value());
    EXPECT_TRUE(session->isFinished());
    ASSERT_TRUE(testing_support::runUntil([&] { return !alerts.isEmpty(); }));
    // The 300 changes of one session come to a single alert.
    EXPECT_EQ(alerts, QStringList({"phone"}));
    EXPECT_EQ(sync(phone).changes.size(), 300);
    EXPECT_NO_THROW(ISyncSession::beginSessionWithClient(desktop, kContactEntities, {})->finishSyncing());
}

// A background write that fails writes nothing and ends the session with the
// failure, as an inline finish would; the client syncs again after it.
TEST_F(SyncSessionTest, ABackgroundWriteThatFailsEndsTheSessionAndWritesNothing)
{
    auto session = ISyncSession::beginSessionWithClient(desktop, kContactEntities, {});
    session->pushChangesFromRecord(contact("Ann"), "c1");
    // Throws just before the commit, when the session's changes are ready but not yet in the
    // store, which is the last point at which the write can still fail as a whole.
    platform::syncengine::SyncStore::setBeforeCommitHook(
        [] { throw Exception(platform::ISyncSessionUnavailableException, QStringLiteral("disk full")); });
    std::optional<std::optional<Exception>> ended;
    const auto task = session->finishSyncingInBackground([&](const std::optional<Exception>& e) { ended = e; });
    // Brings the write and its callback to an end here, without turning the event loop.
    task->finishNow();
    // The hook is set on the class and not on one session, so it has to go before the syncs below,
    // whose commits would throw as well.
    platform::syncengine::SyncStore::setBeforeCommitHook({});
    ASSERT_TRUE(ended.has_value()) << "finishNow ends the session at once";
    ASSERT_TRUE(ended->has_value());
    EXPECT_EQ((*ended)->name(), platform::ISyncSessionUnavailableException);
    EXPECT_TRUE((*ended)->reason().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(session->isFinished());
    EXPECT_TRUE(sync(phone).changes.isEmpty());
    // The same push again arrives as an add, so the failed write left no trace of c1 and did not
    // keep the client claimed.
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    EXPECT_EQ(sync(phone).summary(), QStringList({"add:c1"}));
}

// In a slow push, a record or property the client leaves out counts as unknown to it, not as
// deleted. The phone sends c1 without a last name and no c2, and the hub keeps both "Lee" and Bob.
TEST_F(SyncSessionTest, SlowPushAddsAndChangesButDeletesNothing)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact(QStringLiteral("Ann"), QStringLiteral("Lee")), QStringLiteral("c1"));
        s.pushChangesFromRecord(contact(QStringLiteral("Bob")), QStringLiteral("c2"));
    });
    sync(phone);

    // The phone was reset: it pushes all it has, which lacks c2 and Ann's last name.
    const Pulled pulled = sync(phone, [](ISyncSession& s) {
        // Has to precede the pushes: it makes this session slow, though the phone has already had
        // its first run.
        s.clientWantsToPushAllRecordsForEntityNames(kContactEntities);
        s.pushChangesFromRecord(contact(QStringLiteral("Annie")), QStringLiteral("c1"));
        s.pushChangesFromRecord(contact(QStringLiteral("Cy")), QStringLiteral("c3"));
    });
    // A slow pull hands the phone back every record, with its own values.
    EXPECT_EQ(pulled.summary(), QStringList({"add:c1", "add:c2"}));
    // The merged record: the first name just pushed by the phone, the last name still from the
    // desktop.
    EXPECT_EQ(pulled.find("c1")->record().value(kFirst), "Annie");
    EXPECT_EQ(pulled.find("c1")->record().value("last name"), "Lee");

    const Pulled desk = sync(desktop);
    // The desktop's session is fast, so it gets c1 as a modify and c3 as new. Its own c2 did not
    // change and is not sent.
    EXPECT_EQ(desk.summary(), QStringList({"modify:c1", "add:c3"}));
    EXPECT_EQ(storedRecord("c2")->value(kFirst), "Bob");
    EXPECT_EQ(storedRecord("c1")->value("last name"), "Lee");
}

// Sub-records point to their parent through their "contact" property. Deleting c1 takes p1 and e1
// along because both name it, while p9 names another contact and stays.
TEST_F(SyncSessionTest, FastDeleteTakesTheSubRecordsAlong)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact(QStringLiteral("Ann")), QStringLiteral("c1"));
        s.pushChangesFromRecord(phoneNumber("c1", "+4912345"), QStringLiteral("p1"));
        s.pushChange(addChange("e1", {{platform::ISyncRecordEntityNameKey, entity::EmailAddress},
                                      {"contact", QVariantList{"c1"}},
                                      {"value", "ann@example.org"}}));
        // A sub-record whose parent the hub does not know is kept.
        s.pushChangesFromRecord(phoneNumber("unknown", "+4900000"), QStringLiteral("p9"));
    });
    const Pulled first = sync(phone);
    // The expected order goes by entity as listed in kContactEntities, contacts, then phone
    // numbers, then e-mail addresses, and not by the order of the pushes: p9 was pushed last but
    // comes before e1.
    EXPECT_EQ(first.summary(), QStringList({"add:c1", "add:p1", "add:p9", "add:e1"}));
    EXPECT_EQ(first.find("p9")->record().value("contact"), QVariantList{"unknown"});

    // The phone names c1 alone; the deletes of p1 and e1 that the desktop receives are added by
    // the hub.
    push(phone, [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "c1")); });
    const Pulled desk = sync(desktop);
    EXPECT_EQ(desk.summary(), QStringList({"delete:c1", "delete:p1", "delete:e1"}));
    // A delete carries no record, so a client can rely only on its identifier.
    EXPECT_TRUE(desk.find("c1")->record().isEmpty());
    EXPECT_TRUE(storedRecord("p9").has_value());
}

// Cancelling undoes both halves of a session: the pushed z1 never reaches the store, and the
// accepted and committed c1 is delivered again.
TEST_F(SyncSessionTest, CancelledSessionLeavesStoreAndPendingPulls)
{
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    auto session = openPull(phone, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Zed"), "z1"); });
    const QList<SyncChange> changes = session->changeEnumeratorForEntityNames(kContactEntities);
    // Only c1 is pulled; z1 is the phone's own push and is not handed back to it.
    ASSERT_EQ(changes.size(), 1);
    session->clientAcceptedChangesForRecordWithIdentifier("c1", {}, {});
    session->clientCommittedAcceptedChanges();
    session->cancelSyncing();
    // Once cancelled, a session cannot be finished after all, so its pushes cannot slip in later.
    EXPECT_THROW(session->finishSyncing(), Exception);

    EXPECT_EQ(sync(phone).summary(), QStringList({"add:c1"}));
    EXPECT_TRUE(sync(desktop).changes.isEmpty());
    EXPECT_FALSE(storedRecord("z1").has_value());
}

// The inner block drops the last pointer to a session that was neither finished nor cancelled. Its
// push must be lost, and the client must be free for a new session.
TEST_F(SyncSessionTest, DroppedUnfinishedSessionActsAsCancelled)
{
    {
        auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
        session->pushChangesFromRecord(contact("Zed"), "z1");
    }
    EXPECT_TRUE(sync(desktop).changes.isEmpty());
    EXPECT_NO_THROW(ISyncSession::beginSessionWithClient(phone, kContactEntities, {})->cancelSyncing());
}

// The replace request overrides what the phone has already accepted, and it is used up by one
// committed pull.
TEST_F(SyncSessionTest, ReplaceDeliversEveryRecordAsAddOnce)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "+4912345"), "p1");
    });
    sync(phone);
    phone->setShouldReplaceClientRecords(true, kContactEntities);

    auto session = openPull(phone);
    EXPECT_TRUE(session->shouldReplaceAllRecordsOnClientForEntityName(entity::Contact));
    // A client about to be replaced is also asked to push everything, so the slow push and the
    // replacing pull go together.
    EXPECT_TRUE(session->shouldPushAllRecordsForEntityName(entity::Contact));
    // The request survives a cancelled session, as the next sync still replaces.
    session->cancelSyncing();

    const Pulled replaced = sync(phone);
    EXPECT_TRUE(replaced.replaced);
    EXPECT_EQ(replaced.summary(), QStringList({"add:c1", "add:p1"}));
    const SyncChange& add = *replaced.find("c1");
    EXPECT_EQ(add.record().value(platform::ISyncRecordEntityNameKey), entity::Contact);
    // The entity name is one of the set changes of an add, so a client can build the whole record
    // from the changes alone.
    EXPECT_TRUE(add.changes().contains(SyncChange::setChange(platform::ISyncRecordEntityNameKey, entity::Contact)));
    EXPECT_TRUE(add.changes().contains(SyncChange::setChange(kFirst, "Ann")));

    // The committed pull above cleared the request, so this one is an ordinary fast pull with
    // nothing new.
    const Pulled after = sync(phone);
    EXPECT_FALSE(after.replaced);
    EXPECT_TRUE(after.changes.isEmpty());
}

// A change is done with only when the client has both accepted it and committed the acceptance;
// either step alone leaves it pending.
TEST_F(SyncSessionTest, UnacceptedChangesComeAgainCommittedOnesNever)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(contact("Bob"), "c2");
    });
    EXPECT_EQ(sync(phone, {}, [](const SyncChange& c) { return c.recordIdentifier() == "c1"; }).summary(),
              QStringList({"add:c1", "add:c2"}));
    // c2 comes again, now with the later change folded in.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c2", kFirst, "Bobby")); });
    // Still an add and not a modify: the phone never accepted c2, so for the hub it does not have
    // the record yet.
    const Pulled again = sync(phone);
    EXPECT_EQ(again.summary(), QStringList({"add:c2"}));
    EXPECT_EQ(again.find("c2")->record().value(kFirst), "Bobby");
    EXPECT_TRUE(sync(phone).changes.isEmpty());

    // A pull that is never committed leaves everything to come again.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Annie")); });
    auto session = openPull(phone);
    EXPECT_EQ(session->changeEnumeratorForEntityNames(kContactEntities).size(), 1);
    session->clientAcceptedChangesForRecordWithIdentifier("c1", {}, {});
    // Finishing does not stand in for the commit: c1 was accepted, yet it comes again in the next
    // pull.
    session->finishSyncing();
    EXPECT_EQ(sync(phone).summary(), QStringList({"modify:c1"}));
}

// A pull taken in parts hands over the next changes at each call; what the
// client commits before it was handed over comes again at the next pull.
TEST_F(SyncSessionTest, APullInPartsLeavesWhatWasNeverHandedOverForTheNextPull)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(contact("Bob"), "c2");
        s.pushChangesFromRecord(contact("Cid"), "c3");
    });
    auto session = openPull(phone);
    // The return value counts the changes to be handed over: 3 here, so a part of 2 leaves 1.
    ASSERT_EQ(session->enumerateChangesForEntityNames(kContactEntities), 3);
    // Starts with all three identifiers and loses those handed over, so the test need not assume
    // which record ends up in the second part.
    QSet<QString> left{"c1", "c2", "c3"};
    const QList<SyncChange> part = session->nextPulledChanges(2);
    ASSERT_EQ(part.size(), 2);
    EXPECT_EQ(session->pulledChangesLeft(), 1);
    for (const SyncChange& change : part) {
        EXPECT_EQ(change.type(), SyncChange::Add);
        left.remove(change.recordIdentifier());
        session->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, {});
    }
    // Commits while one change is still waiting; only the two handed over and accepted are
    // settled.
    session->clientCommittedAcceptedChanges();
    session->finishSyncing();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(sync(phone).summary(), QStringList{QStringLiteral("add:") + *left.cbegin()});
    EXPECT_TRUE(sync(phone).changes.isEmpty());

    // Handed over to the end, the parts are the whole pull.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Annie")); });
    session = openPull(phone);
    ASSERT_EQ(session->enumerateChangesForEntityNames(kContactEntities), 1);
    // Asking for more than is left gives what there is, and the call after that an empty list.
    EXPECT_EQ(session->nextPulledChanges(5).size(), 1);
    EXPECT_EQ(session->pulledChangesLeft(), 0);
    EXPECT_TRUE(session->nextPulledChanges(5).isEmpty());
    session->cancelSyncing();
}

// What a client cannot have seen of the hub's records since its last pull:
// the other clients' changes and deletes after it, and those delivered to it
// and not accepted; never its own. Nothing is known before a first pull.
TEST_F(SyncSessionTest, RecordsChangedSinceTheLastPullAreThoseOfOtherClientsOrNotAccepted)
{
    // Asks within a session that is then cancelled, so the question itself changes nothing for the
    // client's later runs.
    const auto changedSince = [&](const std::shared_ptr<ISyncClient>& client) {
        const auto session = ISyncSession::beginSessionWithClient(client, kContactEntities, {});
        std::optional<QSet<QString>> changed = session->recordsChangedSinceLastPullForEntityNames(kContactEntities);
        session->cancelSyncing();
        return changed;
    };
    // No value at all, as opposed to an empty set: before a first pull the hub cannot tell what
    // the client has seen.
    EXPECT_EQ(changedSince(registerClient(QStringLiteral("tablet"))), std::nullopt);
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(contact("Bob"), "c2");
        s.pushChangesFromRecord(contact("Cid"), "c3");
    });
    sync(phone, {}, [](const SyncChange& c) { return c.recordIdentifier() != "c3"; });
    EXPECT_EQ(changedSince(phone), QSet<QString>{"c3"});
    push(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Annie")); });
    push(desktop, [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "c2")); });
    // c2 is there because the desktop deleted it, c3 because the phone never accepted it. c1 is
    // not, since its only later change is the phone's own.
    EXPECT_EQ(changedSince(phone), (QSet<QString>{"c2", "c3"}));
}

// How a record's changes since a client's last pull reach that client.
TEST_F(SyncSessionTest, ChangesCollapseToOnePerRecord)
{
    // Gives the phone a record it already has, which the modify and delete case needs; n1 and n2
    // are new to it.
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Old"), "old"); });
    sync(phone);

    struct Case {
        const char* name;
        // The phone does not sync between these runs, so its next pull has to fold them into one
        // change.
        std::vector<SyncChange> desktopRuns;   // each in a session of its own
        QStringList expected;
    };
    // All cases share one store. Each uses an identifier of its own and ends with a pull that
    // accepts everything, so none leaves changes for the next.
    const std::vector<Case> cases{
        {"add then modify is an add", {addChange("n1", contact("A")), modifyChange("n1", kFirst, "B")}, {"add:n1"}},
        {"add then delete is nothing", {addChange("n2", contact("A")), SyncChange(SyncChange::Delete, "n2")}, {}},
        {"modify then delete is a delete",
         {modifyChange("old", kFirst, "Older"), SyncChange(SyncChange::Delete, "old")},
         {"delete:old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const SyncChange& change : c.desktopRuns)
            push(desktop, [&](ISyncSession& s) { s.pushChange(change); });
        EXPECT_EQ(sync(phone).summary(), c.expected);
    }
}

TEST_F(SyncSessionTest, ModifyNamesOnlyTheChangedProperties)
{
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann", "Lee"), "c1"); });
    sync(phone);
    push(desktop, [](ISyncSession& s) {
        s.pushChange(SyncChange(SyncChange::Modify, "c1",
                                {SyncChange::setChange(kFirst, "Anne"), SyncChange::clearChange("last name"),
                                 SyncChange::setChange("note", QStringList{"x", "y"})}));
    });
    const Pulled pulled = sync(phone);
    ASSERT_EQ(pulled.summary(), QStringList({"modify:c1"}));
    // The note was pushed as a QStringList and comes back as a QVariantList, the form in which the
    // store returns lists.
    const QVariantList expected{SyncChange::setChange(kFirst, "Anne"), SyncChange::clearChange("last name"),
                                SyncChange::setChange("note", QVariantList{"x", "y"})};
    EXPECT_EQ(pulled.changes.first().changes(), expected);
    EXPECT_FALSE(pulled.changes.first().record().contains("last name"));

    // Setting what is already there changes nothing.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Anne")); });
    // Changes are judged by value: c1 already has the first name "Anne", so this push leaves
    // nothing for the phone to pull.
    EXPECT_TRUE(sync(phone).changes.isEmpty());
}

TEST_F(SyncSessionTest, EachChangeReachesEveryOtherClientOnceAndNeverItsAuthor)
{
    // A third client shows that one client's pull does not use up a change for the others. Its
    // first run is done before the pushes so that it pulls fast.
    auto third = registerClient(QStringLiteral("third"));
    sync(third);
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    push(phone, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Pat"), "c2"); });

    EXPECT_EQ(sync(desktop).summary(), QStringList({"add:c2"}));
    EXPECT_EQ(sync(phone).summary(), QStringList({"add:c1"}));
    EXPECT_EQ(sync(third).summary(), QStringList({"add:c1", "add:c2"}));
    for (const auto& client : {desktop, phone, third})
        EXPECT_TRUE(sync(client).changes.isEmpty()) << client->clientIdentifier().toStdString();
}

TEST_F(SyncSessionTest, LaterFinishWinsAndTheConflictIsLogged)
{
    // Opened before the conflict arises, since the test reads the message back from this log's
    // file.
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("SE")));
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    sync(phone);

    // The phone's "Anna" waits in its open session while the desktop stores "Annie" and finishes.
    // The phone finishes last, so its value replaces the desktop's, although it was pushed first.
    auto phoneSession = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    phoneSession->pushChange(modifyChange("c1", kFirst, "Anna"));
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Annie")); });
    phoneSession->finishSyncing();

    EXPECT_EQ(storedRecord("c1")->value(kFirst), "Anna");
    // The desktop has to be told: its own "Annie" was overwritten after its session had ended.
    const Pulled desk = sync(desktop);
    EXPECT_EQ(desk.find("c1")->record().value(kFirst), "Anna");
    // The phone is told the value that won, never the one that lost.
    for (const SyncChange& c : sync(phone).changes)
        EXPECT_EQ(c.record().value(kFirst), "Anna");

    const QByteArray log = testing_support::readFile(QVPathForLogFile(QStringLiteral("SE.log")));
    EXPECT_TRUE(log.contains("Conflict on record 'c1' property 'first name': 'Annie' from desktop replaced by "
                             "'Anna' from phone"))
        << log.constData();
}

TEST_F(SyncSessionTest, PullDuringOwnSessionShowsTheOutcomeOfItsFinish)
{
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann", "Lee"), "c1"); });
    sync(phone);
    push(desktop, [](ISyncSession& s) {
        s.pushChange(SyncChange(SyncChange::Modify, "c1",
                                {SyncChange::setChange(kFirst, "Annie"), SyncChange::setChange("last name", "Li")}));
    });
    // The pull comes before the finish but already counts the phone's own push. "Anna" beats the
    // desktop's "Annie", so only the last name "Li" is left to deliver, and the record shows both.
    const Pulled pulled = sync(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Anna")); });
    ASSERT_EQ(pulled.summary(), QStringList({"modify:c1"}));
    EXPECT_EQ(pulled.changes.first().changes(), QVariantList{SyncChange::setChange("last name", "Li")});
    EXPECT_EQ(pulled.changes.first().record().value(kFirst), "Anna");
}

TEST_F(SyncSessionTest, SecondSessionOfOneClientIsUnavailable)
{
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    // Both ways of beginning throw at the call itself; the background one does not wait for its
    // callback to report this.
    for (const auto& begin : std::vector<std::function<void()>>{
             [&] { ISyncSession::beginSessionWithClient(phone, kContactEntities, {}); },
             [&] { ISyncSession::beginSessionInBackgroundWithClient(phone, kContactEntities, {}); }}) {
        try {
            begin();
            ADD_FAILURE() << "a second session started";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
        }
    }
    // Another client is not held up.
    EXPECT_NO_THROW(ISyncSession::beginSessionWithClient(desktop, kContactEntities, {})->finishSyncing());
    // The refused attempts did no harm to the first session, and its finish frees the client.
    session->finishSyncing();
    EXPECT_NO_THROW(ISyncSession::beginSessionWithClient(phone, kContactEntities, {})->finishSyncing());
}

TEST_F(SyncSessionTest, ForegroundSessionAfterItsDeadlineIsNotStarted)
{
    // One second back on the program's own clock, which the deadline is compared with. An empty
    // deadline, as the other tests pass, means no limit.
    const QDateTime past = platform::Clock::instance().currentDateTime().addSecs(-1);
    // A missed deadline gives a null session and no exception, so callers have to check the
    // pointer. The client is not left claimed, as the next line shows.
    EXPECT_EQ(ISyncSession::beginSessionWithClient(phone, kContactEntities, past), nullptr);
    EXPECT_NO_THROW(ISyncSession::beginSessionWithClient(phone, kContactEntities, {})->finishSyncing());
}

TEST_F(SyncSessionTest, AlertReachesOtherEnabledClientsOnALaterPass)
{
    auto notes = registerClient(QStringLiteral("notes"), {entity::Note, entity::Contact});
    sync(notes, {}, {}, {entity::Note, entity::Contact});
    // Contact is the only entity that notes shares with the push below, so with it disabled no
    // alert is due there.
    notes->setEnabled(false, {entity::Contact});

    QList<std::pair<QString, QStringList>> alerts;
    // The phone gets a handler too, so an alert sent to the author of the changes would show up.
    for (const auto& client : {desktop, phone, notes}) {
        client->setSyncAlertHandler([&alerts](const std::shared_ptr<ISyncClient>& c, const QStringList& names) {
            alerts.append({c->clientIdentifier(), names});
        });
    }
    push(phone, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "1"), "p1");
    });
    EXPECT_TRUE(alerts.isEmpty()) << "alerted inline";
    // Turns the event loop, on which alerts are delivered after the finish has returned.
    testing_support::runFor(0.1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first, "desktop");
    // One alert per finish, naming each changed entity once.
    EXPECT_EQ(alerts.first().second, QStringList({entity::Contact, entity::PhoneNumber}));

    // A finish that changed nothing alerts nobody; a removed handler is not called.
    alerts.clear();
    desktop->setSyncAlertHandler({});
    push(phone, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirst, "Anne")); });
    testing_support::runFor(0.1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first, "phone");
}

TEST_F(SyncSessionTest, DisabledEntityIsNeitherPushedNorPulled)
{
    // The entity stays in the phone's description and is only switched off. That is why a push for
    // it is dropped quietly, whereas an entity the description does not name is refused with an
    // exception.
    phone->setEnabled(false, {entity::PhoneNumber});
    EXPECT_FALSE(phone->isEnabledForEntityName(entity::PhoneNumber));
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "1"), "p1");
    });
    const Pulled pulled = sync(phone, [](ISyncSession& s) {
        EXPECT_FALSE(s.shouldPushChangesForEntityName(entity::PhoneNumber));
        // Does not throw; p2 is simply left out, as the check of the store below shows.
        s.pushChangesFromRecord(phoneNumber("c1", "2"), "p2");
    });
    EXPECT_EQ(pulled.summary(), QStringList({"add:c1"}));
    EXPECT_FALSE(storedRecord("p2").has_value());

    // Enabled again, the entity's next run is slow and brings every record.
    phone->setEnabled(true, {entity::PhoneNumber});
    // Only the re-enabled entity is slow: p1 arrives, while c1, accepted earlier, is not repeated.
    EXPECT_EQ(sync(phone).summary(), QStringList({"add:p1"}));
}

TEST_F(SyncSessionTest, BadPushIsRefusedAndLeavesTheStoreAsItWas)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("SE")));
    struct Case {
        const char* name;
        std::function<void(ISyncSession&)> push;
    };
    // Each case breaks one rule. Those meant to fail on a value, key, name or action use the known
    // record c1 or a full contact, so no other rule refuses them first. The characters used, NUL,
    // a lone surrogate and U+FFFF, are ones XML 1.0 does not allow.
    const std::vector<Case> cases{
        {"add without entity name", [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Add, "x", {SyncChange::setChange(kFirst, "A")})); }},
        {"modify of an unknown record", [](ISyncSession& s) { s.pushChange(modifyChange("x", kFirst, "A")); }},
        {"record without entity name", [](ISyncSession& s) { s.pushChangesFromRecord({{kFirst, "A"}}, "x"); }},
        {"entity the description does not name", [](ISyncSession& s) { s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event}}, "x"); }},
        {"value that is no property-list value", [](ISyncSession& s) { s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Contact}, {"size", QSize(1, 2)}}, "x"); }},
        {"text XML cannot carry", [](ISyncSession& s) { s.pushChangesFromRecord(contact(QString(QChar(0))), "x"); }},
        {"key XML cannot carry", [](ISyncSession& s) { s.pushChange(modifyChange("c1", "note", QVariantMap{{QString(QChar(0xD800)), 1}})); }},
        {"name XML cannot carry", [](ISyncSession& s) { s.pushChange(modifyChange("c1", QString(QChar(0xFFFF)), 1)); }},
        {"unknown action", [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Modify, "c1", {SyncChange::propertyChange("toggle", kFirst)})); }},
        {"record without identifier", [](ISyncSession& s) { s.pushChangesFromRecord(contact("A"), {}); }},
    };
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    sync(phone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
        try {
            c.push(*session);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncInvalidArgumentsException);
        }
        // A refused push leaves the session usable: it still finishes, and the desktop then finds
        // nothing new.
        session->finishSyncing();
        EXPECT_TRUE(sync(desktop).changes.isEmpty());
    }
    EXPECT_TRUE(testing_support::readFile(QVPathForLogFile(QStringLiteral("SE.log"))).contains("names no entity"));

    // Out of order: a push once the pull began.
    auto session = openPull(phone);
    // openPull has already prepared the pull, whose contents depend on what was pushed before it,
    // so a further push is refused.
    EXPECT_THROW(session->pushChangesFromRecord(contact("A"), "y"), Exception);
    session->finishSyncing();
}

// By accepting a record under another identifier, a client renames it in the hub. For the others
// that is a delete of c1, an add of phone-1 and a modify of each sub-record that pointed to c1.
TEST_F(SyncSessionTest, AcceptedRecordCanTakeTheClientsIdentifier)
{
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "1"), "p1");
    });
    auto session = openPull(phone);
    session->changeEnumeratorForEntityNames(kContactEntities);
    // p1 already names another record, so taking it would merge two records. The refusal leaves
    // the session able to accept c1 properly.
    EXPECT_THROW(session->clientAcceptedChangesForRecordWithIdentifier("c1", {}, "p1"), Exception);
    session->clientAcceptedChangesForRecordWithIdentifier("c1", {}, "phone-1");
    // An empty identifier means that the record keeps its own.
    session->clientAcceptedChangesForRecordWithIdentifier("p1", {}, {});
    session->clientCommittedAcceptedChanges();
    session->finishSyncing();

    const Pulled desk = sync(desktop);
    EXPECT_EQ(desk.summary(), QStringList({"delete:c1", "add:phone-1", "modify:p1"}));
    EXPECT_EQ(desk.find("phone-1")->record().value(kFirst), "Ann");
    EXPECT_EQ(desk.find("p1")->changes(), QVariantList{SyncChange::setChange("contact", QVariantList{"phone-1"})});
    // The phone chose the new identifier itself, so neither the rename nor the changed reference
    // in p1 is sent back to it.
    EXPECT_TRUE(sync(phone).changes.isEmpty());
}

// The record is gone either way, so this is no error, whereas a modify of an unknown record is
// refused.
TEST_F(SyncSessionTest, DeleteOfUnknownRecordIsDropped)
{
    push(phone, [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "nobody")); });
    EXPECT_TRUE(sync(desktop).changes.isEmpty());
}

TEST_F(SyncSessionTest, ValuesComeBackInTheirPropertyListForm)
{
    // Carries 250 milliseconds on purpose: property-list dates hold whole seconds, so the pulled
    // value ends at 12:30:15.
    const QDateTime birthday(QDate(1980, 5, 17), QTime(12, 30, 15, 250), Qt::UTC);
    QVariantMap record = contact("Ann");
    record.insert("birthday", birthday);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    record.insert("image", QByteArray("\x00\x01\xff", 3));
    record.insert("age", 44);
    record.insert("rate", 1.5);
    record.insert("flag", true);
    record.insert("groups", QStringList{"g1"});
    push(desktop, [&](ISyncSession& s) { s.pushChangesFromRecord(record, "c1"); });
    const QVariantMap pulled = sync(phone).find("c1")->record();
    EXPECT_EQ(pulled.value("birthday"), QDateTime(QDate(1980, 5, 17), QTime(12, 30, 15), Qt::UTC));
    EXPECT_EQ(pulled.value("image"), QByteArray("\x00\x01\xff", 3));
    // Compared as a number, so the test does not depend on which integer type the value comes back
    // in.
    EXPECT_EQ(pulled.value("age").toLongLong(), 44);
    EXPECT_EQ(pulled.value("rate").toDouble(), 1.5);
    EXPECT_EQ(pulled.value("flag"), true);
    EXPECT_EQ(pulled.value("groups"), QVariantList{"g1"});
}

} // namespace
