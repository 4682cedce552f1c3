/*
 * Stops a child process with SIGKILL during a desktop sync, then checks in the parent that one
 * more sync over the same files finishes the work once. Each run has its own folder with a hub
 * database and a store root, so runs with different stop points share nothing on disk. The order
 * matters: a preparing step leaves changes waiting and closes its hub and store, the forked child
 * opens both anew and is killed, and the parent then opens them again, syncs and looks at the
 * files, the phone and the hub. The stepping tests move the stop on by one until a child finishes
 * unstopped.
 */
#include "QuietFork.h"
#include "StoreEntities.h"
#include "SyncEngineFixture.h"
#include "desktopstore/DesktopStore.h"
#include "syncengine/SyncStore.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace {

// A file that cannot be opened reads as empty, so a missing card fails the caller's contains()
// check and needs no error path of its own.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder must exist already, as QFile creates none. An existing file is cut to nothing first,
// and the text is flushed when the QFile closes on return. A failed ASSERT_TRUE leaves only this
// function, not its caller.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A process stopped with SIGKILL part-way through a desktop sync: the next
// start loses nothing and duplicates nothing, on the desktop, in the hub and
// on the phone, wherever the stop came.
class DesktopStoreKillTest : public SyncEngineFixture {
protected:
    // The run number is the stop point in the stepping tests and 0 in the tests with a single
    // stop.
    QString hubPath(int run) const { return folder() + QStringLiteral("/run%1/hub.db").arg(run); }
    QString rootOf(int run) const { return folder() + QStringLiteral("/run%1/vdir").arg(run); }

    // Turns the callback of synchronize() into a plain result: true only if the callback came and
    // reported success.
    static bool syncDesktop(DesktopStore& store)
    {
        bool finished = false;
        // Kept apart from the result, because a sync that ends with ok == false must end the
        // waiting too.
        bool ended = false;
        store.synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        return testing_support::runUntil([&] { return ended; }) && finished;
    }

    // The phone's records and a desktop sync of them, then changes on both
    // sides that the sync to be stopped carries.
    void prepare(int run)
    {
        // Local to this method, so the hub is closed on return and the child is the only one to
        // open the database during its sync.
        ISyncManager hub(hubPath(run));
        auto phone = hub.registerClientWithIdentifier("phone", description("phone", desktopstore_test::kStoreEntities));
        sync(
            phone,
            [](ISyncSession& s) {
                // Contact and number name each other: for i = 1 the contact c1 lists pc1, and pc1
                // is made for c1 with the number +49301.
                for (int i = 1; i <= 6; ++i) {
                    const QString id = QStringLiteral("c%1").arg(i);
                    QVariantMap c = contact(QStringLiteral("Name%1").arg(i));
                    c.insert("phone numbers", QVariantList{QString("p" + id)});
                    s.pushChangesFromRecord(c, id);
                    s.pushChangesFromRecord(phoneNumber(id, QStringLiteral("+4930%1").arg(i)), "p" + id);
                }
                s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Group},
                                         {"name", "Choir"},
                                         {"members", QVariantList{"c1", "c2"}}},
                                        "g1");
                s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}},
                                        "cal1");
                s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                         {"summary", "Stand-up"},
                                         {"start date", QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())},
                                         {"calendar", QVariantList{"cal1"}}},
                                        "e1");
            },
            {}, desktopstore_test::kStoreEntities);
        {
            // The store ends with this block, so the phone's second round of changes stays in the
            // hub until the child's store fetches it.
            DesktopStore store(hub, rootOf(run));
            ASSERT_TRUE(syncDesktop(store));
        }
        // Lets the phone take whatever the first desktop sync left for it, so the pull checked at
        // the end shows only what came later.
        sync(phone, {}, {}, desktopstore_test::kStoreEntities);
        sync(
            phone,
            [](ISyncSession& s) {
                s.pushChange(modifyChange("c1", "first name", "Anna"));
                for (int i = 7; i <= 9; ++i) {
                    const QString id = QStringLiteral("c%1").arg(i);
                    QVariantMap c = contact(QStringLiteral("Name%1").arg(i));
                    c.insert("phone numbers", QVariantList{QString("p" + id)});
                    s.pushChangesFromRecord(c, id);
                    s.pushChangesFromRecord(phoneNumber(id, QStringLiteral("+4930%1").arg(i)), "p" + id);
                }
                s.pushChange(SyncChange(SyncChange::Delete, "c6"));
                s.pushChange(SyncChange(SyncChange::Delete, "pc6"));
                // The new name also has to reach c1.vcf and c2.vcf, which carry the group as
                // CATEGORIES. As c2.vcf is edited on the desktop below, that one file must take a
                // change from each side.
                s.pushChange(modifyChange("g1", "name", "Singers"));
                s.pushChange(modifyChange("e1", "summary", "Retro"));
            },
            {}, desktopstore_test::kStoreEntities);
        // Meanwhile on the desktop: one card edited, one new.
        QByteArray card = contents(rootOf(run) + "/contacts/c2.vcf");
        // Put in front of the closing line, the title is the only difference from what the store
        // wrote.
        card.replace("END:VCARD", "TITLE:Pilot\r\nEND:VCARD");
        writeFile(rootOf(run) + "/contacts/c2.vcf", card);
        // A card the hub has never seen, with one number: the phone must later get exactly one new
        // contact and one new number from it.
        writeFile(rootOf(run) + "/contacts/local.vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:local\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                  "TEL;TYPE=HOME:+4930111\r\nEND:VCARD\r\n");
    }

    // Runs the sync in a child process that kills itself at step stopAt of
    // the pull; answers whether it was stopped (else it finished).
    static bool syncKilledAt(const QString& hubFile, const QString& root, int stopAt)
    {
        // No other thread at the fork: one inside the allocator would leave
        // its lock held in the child for good.
        const pid_t child = testing_support::forkWhenQuiet(1);
        // The child opens its own hub and store after the fork; the parent holds neither at that
        // time. It leaves through _exit, which runs no destructors or exit handlers copied from
        // the test program. Exit code 0 means the sync succeeded, 3 that it did not.
        if (child == 0) {
            // Moves only the child's copy of the clock, as memory is separate after the fork; the
            // parent advances its own before its next sync.
            platform::Clock::instance().advance(1);
            ISyncManager hub(hubFile);
            DesktopStore store(hub, root);
            int steps = 0;
            store.setPullStepObserver([&] {
                // Steps count from 1: with stopAt = 3 two steps pass and the process dies in the
                // third call. SIGKILL cannot be caught, so nothing is flushed or tidied up. If the
                // pull has fewer steps, the sync runs to its end.
                if (++steps == stopAt)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(syncDesktop(store) ? 0 : 3);
        }
        int status = 0;
        // Blocks until the child is gone, so the caller can open the same files without a second
        // process at work on them.
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        // Without the kill, only a successful sync is accepted. Exit code 3 or another signal
        // fails the test, and the false returned then also ends the caller's loop.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return false;
    }

    // The same, the child killed inside the hub's transaction of the
    // store's session, which is written on a thread of its own.
    static void syncKilledInTheHubsWrite(const QString& hubFile, const QString& root)
    {
        const pid_t child = testing_support::forkWhenQuiet(1);
        if (child == 0) {
            platform::Clock::instance().advance(1);
            ISyncManager hub(hubFile);
            DesktopStore store(hub, root);
            // Set in the child alone, so the parent's hubs commit as usual, and set after hub and
            // store are open, so a commit made while opening them would not trigger it. The signal
            // goes to the whole process, whichever thread runs the hook.
            platform::syncengine::SyncStore::setBeforeCommitHook([] { ::kill(::getpid(), SIGKILL); });
            ::_exit(syncDesktop(store) ? 0 : 3);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        // A child that finishes is a failure here, unlike in syncKilledAt: it would mean that the
        // hook never ran and nothing was tested.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }

    // A store that synced while its folder was empty, then files put there
    // and contacts added on the phone: its next sync pushes all it has.
    void prepareFirstFiles(int run)
    {
        ISyncManager hub(hubPath(run));
        auto phone = hub.registerClientWithIdentifier("phone", description("phone", desktopstore_test::kStoreEntities));
        sync(phone, {}, {}, desktopstore_test::kStoreEntities);
        {
            DesktopStore store(hub, rootOf(run));
            ASSERT_TRUE(syncDesktop(store));
        }
        // The stop points are steps of the pull, so these three contacts give the child something
        // to pull while the cards a and b wait to be pushed.
        sync(
            phone,
            [](ISyncSession& s) {
                for (int i = 1; i <= 3; ++i)
                    s.pushChangesFromRecord(contact(QStringLiteral("Name%1").arg(i)), QStringLiteral("c%1").arg(i));
            },
            {}, desktopstore_test::kStoreEntities);
        // Nothing has put a contact into this store yet, so the folder may be missing; mkpath also
        // succeeds if it is there.
        QDir().mkpath(rootOf(run) + "/contacts");
        for (const char* uid : {"a", "b"}) {
            // arg() replaces every %1, so the card "a" gets the UID a and the first name a, which
            // is what the phone's records are recognised by later.
            writeFile(rootOf(run) + QStringLiteral("/contacts/%1.vcf").arg(uid),
                      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:Lee;%1;;;\r\nFN:%1 Lee\r\n"
                                     "TEL;TYPE=HOME:+4930111\r\nEND:VCARD\r\n")
                          .arg(uid)
                          .toUtf8());
        }
    }

    void expectFirstFilesOnce(int run)
    {
        SCOPED_TRACE(QStringLiteral("stopped at step %1").arg(run).toStdString());
        platform::Clock::instance().advance(1);
        ISyncManager hub(hubPath(run));
        {
            DesktopStore store(hub, rootOf(run));
            ASSERT_TRUE(syncDesktop(store));
            EXPECT_TRUE(store.pendingChanges().isEmpty());
        }
        // Hidden files are listed too, so a temporary file left by the stopped process would break
        // the exact match.
        EXPECT_EQ(QDir(rootOf(run) + "/contacts").entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({"a.vcf", "b.vcf", "c1.vcf", "c2.vcf", "c3.vcf"}));
        const Pulled pulled = sync(hub.clientWithIdentifier("phone"), {}, {}, desktopstore_test::kStoreEntities);
        QStringList names;
        for (const SyncChange& c : pulled.changes) {
            EXPECT_EQ(c.type(), SyncChange::Add) << c.recordIdentifier().toStdString();
            if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
                names.append(c.record().value("first name").toString());
        }
        names.sort();
        EXPECT_EQ(names, QStringList({"a", "b"}));
        // The names above show a contact pushed twice; this total also shows a number pushed
        // twice, or the phone's own c1 to c3 coming back.
        EXPECT_EQ(pulled.changes.size(), 4); // and their numbers
    }

    // A new store and hub over what the stopped process left.
    void expectNothingLostOrDuplicated(int run)
    {
        SCOPED_TRACE(QStringLiteral("stopped at step %1").arg(run).toStdString());
        platform::Clock::instance().advance(1);
        ISyncManager hub(hubPath(run));
        {
            DesktopStore store(hub, rootOf(run));
            // A single sync has to be enough, whether it completes the stopped session or carries
            // it again.
            ASSERT_TRUE(syncDesktop(store));
            EXPECT_TRUE(store.pendingChanges().isEmpty());
        }
        const QString contacts = rootOf(run) + "/contacts/";
        QStringList names = QDir(contacts).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // c6 is missing because the phone deleted it, c7 to c9 came from the phone, and local.vcf
        // keeps the file name it was given on the desktop.
        EXPECT_EQ(
            names,
            QStringList({"c1.vcf", "c2.vcf", "c3.vcf", "c4.vcf", "c5.vcf", "c7.vcf", "c8.vcf", "c9.vcf", "local.vcf"}));
        // The part before the first semicolon is the last name, which these contacts do not have.
        EXPECT_TRUE(contents(contacts + "c1.vcf").contains("N:;Anna;;;"));
        EXPECT_TRUE(contents(contacts + "c1.vcf").contains("CATEGORIES:Singers\r\n"));
        EXPECT_TRUE(contents(contacts + "c2.vcf").contains("TITLE:Pilot\r\n"));
        EXPECT_TRUE(contents(contacts + "c2.vcf").contains("CATEGORIES:Singers\r\n"));
        EXPECT_EQ(QDir(rootOf(run) + "/cal1").entryList({"*.ics"}, QDir::Files), QStringList{"e1.ics"});
        EXPECT_TRUE(contents(rootOf(run) + "/cal1/e1.ics").contains("SUMMARY:Retro"));

        // The phone gets the desktop's two changes once, and nothing else new.
        auto phone = hub.clientWithIdentifier("phone");
        const Pulled pulled = sync(phone, {}, {}, desktopstore_test::kStoreEntities);
        QStringList adds;
        for (const SyncChange& c : pulled.changes) {
            // A deletion here could come from a file not yet written at the stop being taken for
            // one the user removed.
            EXPECT_NE(c.type(), SyncChange::Delete) << c.recordIdentifier().toStdString();
            if (c.type() == SyncChange::Add)
                adds.append(c.record().value(platform::ISyncRecordEntityNameKey).toString());
        }
        adds.sort();
        // Both belong to local.vcf. If c7 to c9 were taken for new desktop cards, the list would
        // be longer.
        EXPECT_EQ(adds, QStringList({entity::Contact, entity::PhoneNumber}));
        ASSERT_TRUE(pulled.find("c2"));
        EXPECT_EQ(pulled.find("c2")->record().value("job title"), "Pilot");

        // The hub holds each record once.
        auto reader = hub.registerClientWithIdentifier("reader", description("reader", desktopstore_test::kStoreEntities));
        const Pulled all = sync(reader, {}, {}, desktopstore_test::kStoreEntities);
        QMap<QString, int> perEntity;
        QStringList groupNames;
        for (const SyncChange& c : all.changes) {
            ++perEntity[c.record().value(platform::ISyncRecordEntityNameKey).toString()];
            if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Group)
                groupNames.append(c.record().value("name").toString());
        }
        // Six at first, less c6, plus c7 to c9 and the card local: 6 - 1 + 3 + 1 = 9. Each has one
        // number, so the numbers come to nine as well.
        EXPECT_EQ(perEntity.value(entity::Contact), 9);
        EXPECT_EQ(perEntity.value(entity::PhoneNumber), 9);
        EXPECT_EQ(perEntity.value(entity::Calendar), 1);
        EXPECT_EQ(perEntity.value(entity::Event), 1);
        // Comparing the whole list also catches a second group made from the cards' CATEGORIES, or
        // the old name Choir left beside the new one.
        EXPECT_EQ(groupNames, QStringList{"Singers"});
    }
};

TEST_F(DesktopStoreKillTest, SyncStoppedAtAnyStepOfThePullLosesAndDuplicatesNothing)
{
    // Every step, from the first staged file to the hub's commit, then a run
    // that is not stopped.
    bool stopped = true;
    // The limit only keeps the loop from running for ever; it normally ends with the first child
    // that outlives its stop point.
    for (int stopAt = 1; stopped && stopAt < 100; ++stopAt) {
        // The ASSERTs inside the helper end only the helper, so this wrapper is what stops the
        // test when the preparation fails.
        ASSERT_NO_FATAL_FAILURE(prepare(stopAt));
        stopped = syncKilledAt(hubPath(stopAt), rootOf(stopAt), stopAt);
        ASSERT_NO_FATAL_FAILURE(expectNothingLostOrDuplicated(stopAt));
    }
    // Still true if 99 stop points were not enough to reach the end of the pull, in which case
    // later steps went untested.
    EXPECT_FALSE(stopped);
}

TEST_F(DesktopStoreKillTest, SyncKilledInsideTheHubsWriteLosesAndDuplicatesNothing)
{
    ASSERT_NO_FATAL_FAILURE(prepare(0));
    syncKilledInTheHubsWrite(hubPath(0), rootOf(0));
    ASSERT_NO_FATAL_FAILURE(expectNothingLostOrDuplicated(0));
}

TEST_F(DesktopStoreKillTest, FirstPushKilledInsideTheHubsWriteIsPushedOnce)
{
    // The child dies before the hub commits, so the cards a and b must be pushed again by the next
    // start and not be taken as sent.
    ASSERT_NO_FATAL_FAILURE(prepareFirstFiles(0));
    syncKilledInTheHubsWrite(hubPath(0), rootOf(0));
    ASSERT_NO_FATAL_FAILURE(expectFirstFilesOnce(0));
}

TEST_F(DesktopStoreKillTest, FirstPushOfAFolderStoppedAtAnyStepIsPushedOnce)
{
    bool stopped = true;
    for (int stopAt = 1; stopped && stopAt < 100; ++stopAt) {
        ASSERT_NO_FATAL_FAILURE(prepareFirstFiles(stopAt));
        stopped = syncKilledAt(hubPath(stopAt), rootOf(stopAt), stopAt);
        ASSERT_NO_FATAL_FAILURE(expectFirstFilesOnce(stopAt));
    }
    EXPECT_FALSE(stopped);
}

} // namespace

// Six of twelve cards removed and the sync carrying that stopped at any step
// of its pull: what the folder lost is kept across the stop (in the pull's
// plan, then the state), so the next start that finds five of the six left
// gone too asks, as nearly all of what the folder held.
TEST_F(DesktopStoreKillTest, AFolderLossCarriedByAStoppedSyncStillCountsAfterTheRestart)
{
    bool stopped = true;
    for (int stopAt = 1; stopped && stopAt < 100; ++stopAt) {
        SCOPED_TRACE(QStringLiteral("stopped at step %1").arg(stopAt).toStdString());
        {
            // Hub and store close with this block, before the files are removed and the child is
            // forked.
            ISyncManager hub(hubPath(stopAt));
            auto phone =
                hub.registerClientWithIdentifier("phone", description("phone", desktopstore_test::kStoreEntities));
            sync(
                phone,
                [](ISyncSession& s) {
                    for (int i = 1; i <= 12; ++i)
                        s.pushChangesFromRecord(contact(QStringLiteral("Name%1").arg(i)), QStringLiteral("c%1").arg(i));
                },
                {}, desktopstore_test::kStoreEntities);
            DesktopStore store(hub, rootOf(stopAt));
            ASSERT_TRUE(syncDesktop(store));
        }
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(QFile::remove(rootOf(stopAt) + QStringLiteral("/contacts/c%1.vcf").arg(i)));
        stopped = syncKilledAt(hubPath(stopAt), rootOf(stopAt), stopAt);
        platform::Clock::instance().advance(1);
        ISyncManager hub(hubPath(stopAt));
        DesktopStore store(hub, rootOf(stopAt));
        QList<std::pair<int, int>> told;
        // Set before the first sync after the restart, so a question asked too early would be
        // recorded as well.
        store.setEmptiedFoldersObserver(
            [&](const QStringList&, int files, int known) { told.append({files, known}); });
        // The stopped session ends, or is carried again.
        ASSERT_TRUE(syncDesktop(store));
        // Losing six of twelve raises no question, and finishing the stopped sync must not raise
        // one either.
        ASSERT_TRUE(told.isEmpty());
        // Takes c7 to c11 and leaves c12 as the only card in the folder.
        for (int i = 7; i <= 11; ++i)
            ASSERT_TRUE(QFile::remove(rootOf(stopAt) + QStringLiteral("/contacts/c%1.vcf").arg(i)));
        EXPECT_FALSE(syncDesktop(store));
        // Twelve cards less the six already gone leave 6 known, and 5 of those are now missing.
        // The sync above returns false because the store asks before carrying that loss.
        EXPECT_EQ(told, (QList<std::pair<int, int>>{{5, 6}}));
    }
    EXPECT_FALSE(stopped);
}
