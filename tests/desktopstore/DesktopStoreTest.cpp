/*
 * Tests of the store that keeps a folder of vCard and iCalendar files in step with a sync hub. A
 * test changes one side, through records pushed by syncPhone or files written by editorWrite, runs
 * syncDesktop and then looks at the other side. Order matters: a phone pull takes what the hub
 * holds for it, so the next pull shows just what came later, and file changes reach the hub no
 * sooner than a desktop session. Some tests call start() instead and wait for the store to act by
 * itself. Many end with pendingChanges() being empty, which shows that the store does not take its
 * own writes for a user's edits.
 */
#include "DesktopStoreFixture.h"
#include "platform/WorkerTask.h"
#include "HangGuard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;
using desktopstore_test::turnRealEventsFor;
using desktopstore_test::turnRealEventsUntil;
using desktopstore_test::inodeOf;

namespace {

// Comes to three records: the contact, its phone number and its email address. Tests that count
// changes rely on that 3, and tests that edit the text rely on the CRLF line ends and on END:VCARD
// standing there once.
const QByteArray kAnn = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                        "TEL;TYPE=HOME:+4930111\r\nEMAIL;TYPE=WORK:ann@example.org\r\nEND:VCARD\r\n";

// Hides the base fixture's helpers of the same names: syncDesktop here checks its own outcome and
// returns nothing, where the base one hands back a bool.
class DesktopStoreTest : public desktopstore_test::DesktopStoreFixture {
protected:
    // Runs one whole desktop session. An ASSERT that fails in here leaves this helper but not the
    // calling test, which goes on with its next line.
    void syncDesktop()
    {
        // Two flags, since "the session is over" and "it went well" are different answers: waiting
        // on the result alone would make a failed session look like one that hangs.
        bool finished = false;
        bool ended = false;
        store->synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        ASSERT_TRUE(testing_support::runUntil([&] { return ended; }));
        ASSERT_TRUE(finished);
    }
    // Without an argument the phone pushes nothing and just pulls, which is how tests read what
    // the desktop sent. The result holds the changes pulled in that session.
    Pulled syncPhone(const std::function<void(ISyncSession&)>& fn = {}) { return sync(phone, fn, {}, desktopstore_test::kStoreEntities); }

    // A file that cannot be opened reads as empty, so a contains() check on a missing file fails
    // as an ordinary expectation.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The one file of contacts/ (besides what the test names).
    QStringList contactFiles() const
    {
        // Hidden files are listed too, so dot files count in the tests that compare the number of
        // files. The order is by name.
        return QDir(root() + QStringLiteral("/contacts")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(DesktopStoreTest, TheStateIsTheUsersAloneAndTheCardsFollowTheUmask)
{
    // The umask belongs to the whole process, so it is put back by a destructor, which also runs
    // when an ASSERT leaves the test early. With 022 a file created as 0666 ends as 0644, the mode
    // expected of the card below.
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } mask;
    syncPhone([&](ISyncSession& s) { s.pushChangesFromRecord(contact(QStringLiteral("Ann")), "c1"); });
    syncDesktop();
    ASSERT_EQ(contactFiles(), QStringList{"c1.vcf"});
    // Other programs read the cards as they read the folder's other files;
    // the state names the user's cards and is the program's own.
    EXPECT_EQ(QFile::permissions(contactFile("c1.vcf")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                  | QFile::ReadOther);
    // The state file is expected to be 0600 under the same umask, so its mode must come from the
    // store and not from the umask. Qt reports the owner bits twice, as Owner and as User, because
    // the process runs as the file's owner.
    const QString state = root() + "/" + desktopstore::kStateFileName;
    ASSERT_TRUE(QFile::exists(state));
    EXPECT_EQ(QFile::permissions(state), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(DesktopStoreTest, PulledContactBecomesAFileAndComesBackUnchanged)
{
    // The name has a letter outside ASCII, and the number below has both a type and a label of its
    // own, so the round trip covers encoding and the less plain parts of a phone line.
    QVariantMap ann = contact(QStringLiteral("Ann"), QString::fromUtf8("Lëe"));
    ann.insert("phone numbers", QVariantList{"p1"});
    ann.insert("job title", "Pilot");
    QVariantMap number = phoneNumber("c1", "+4930111");
    number.insert("type", "mobile");
    number.insert("label", "Boat");
    // The two records point at each other: the contact lists p1, and the number names c1 as its
    // contact. They go in one session so that the store sees the pair complete.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord(ann, "c1");
        s.pushChangesFromRecord(number, "p1");
    });
    syncDesktop();
    // The record id is a safe name: it names the file.
    ASSERT_EQ(contactFiles(), QStringList{"c1.vcf"});
    // The type "mobile" is written as CELL, and the labelled number gets a group prefix, item1.
    EXPECT_TRUE(contents(contactFile("c1.vcf")).contains("item1.TEL;TYPE=CELL:+4930111"));
    // The store's own write is no change, and the phone hears nothing back.
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    // A second session right after the first would push the card back if the store took the file
    // it had just written for an edit; the phone's empty pull shows it did not.
    syncDesktop();
    EXPECT_TRUE(syncPhone().changes.isEmpty());

    // A new hub and a new store over the same folder: a slow push of the file
    // brings back the same records.
    store.reset();
    restart();
    // Without the state file the new store has no memory of the folder, so it must read the card
    // as new. Were it kept, the second hub could be left without the records.
    QFile::remove(root() + "/" + desktopstore::kStateFileName);
    const QString fresh = folder() + "/store2.db";
    // A database of its own, so that nothing in this hub can come from the first one: what the
    // reader finds below was read from the file.
    ISyncManager second(fresh);
    DesktopStore again(second, root());
    bool ended = false;
    again.synchronize([&](bool) { ended = true; });
    ASSERT_TRUE(testing_support::runUntil([&] { return ended; }));
    // The reader joins after the store's session has ended and is handed the hub's full content,
    // not a difference.
    auto reader = second.registerClientWithIdentifier("reader", description("reader", desktopstore_test::kStoreEntities));
    Pulled all;
    {
        auto session = ISyncSession::beginSessionWithClient(reader, desktopstore_test::kStoreEntities, {});
        bool ready = false;
        // The enumerator is asked for its changes once the preparation has called back; the wait
        // in between keeps that order.
        session->prepareToPullChangesInBackgroundForEntityNames(desktopstore_test::kStoreEntities, [&](auto&, auto&) { ready = true; });
        ASSERT_TRUE(testing_support::runUntil([&] { return ready; }));
        all.changes = session->changeEnumeratorForEntityNames(desktopstore_test::kStoreEntities);
        // The session is given up once the changes are copied out, since this reader has nothing
        // to push and never comes back.
        session->cancelSyncing();
    }
    ASSERT_EQ(all.changes.size(), 2);
    QVariantMap contactBack;
    QVariantMap numberBack;
    // The conditional yields one of the two variables as the target of the assignment, so the
    // order in which the two changes arrive does not matter.
    for (const SyncChange& c : all.changes)
        (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact ? contactBack : numberBack) = c.record();
    // The second hub gives the records ids of its own, so p1 and c1 cannot be expected back. The
    // new ids are read from the result and put into the expected records; everything else must be
    // equal as it stands.
    const QString numberId = contactBack.value("phone numbers").toList().value(0).toString();
    ann.insert("phone numbers", QVariantList{numberId});
    EXPECT_EQ(contactBack, ann);
    // The number's link must name the contact's new id, which is taken from whichever of the two
    // changes is the contact.
    number.insert("contact", QVariantList{all.changes[0].record().value(platform::ISyncRecordEntityNameKey) == entity::Contact
                                              ? all.changes[0].recordIdentifier()
                                              : all.changes[1].recordIdentifier()});
    EXPECT_EQ(numberBack, number);
}

TEST_F(DesktopStoreTest, FileChangesBecomePushes)
{
    // The folder is made by hand here, as no pulled contact has led the store to create it.
    QDir().mkpath(root() + "/contacts");
    editorWrite(contactFile("ann.vcf"), kAnn);
    syncDesktop();
    // A new file: the contact and its two sub-records.
    Pulled pulled = syncPhone();
    ASSERT_EQ(pulled.changes.size(), 3);
    QString annId;
    // The contact's id is picked up by entity name, because the store chose it and the test cannot
    // know it beforehand.
    for (const SyncChange& c : pulled.changes) {
        EXPECT_EQ(c.type(), SyncChange::Add);
        if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
            annId = c.recordIdentifier();
    }
    ASSERT_FALSE(annId.isEmpty());

    // Edited as an editor does: one modify with the changed property.
    QByteArray edited = kAnn;
    // Puts a line before the end of the card, so the rest of the text stays byte for byte the same
    // and the title is the one difference to be found.
    edited.replace("END:VCARD", "TITLE:Pilot\r\nEND:VCARD");
    editorWrite(contactFile("ann.vcf"), edited);
    syncDesktop();
    pulled = syncPhone();
    ASSERT_EQ(pulled.summary(), QStringList{"modify:" + annId});
    // The modify carries the differing property alone: sending the whole record would overwrite
    // what another client changed in its other properties.
    ASSERT_EQ(pulled.changes[0].changes().size(), 1);
    EXPECT_EQ(pulled.changes[0].changes()[0].toMap().value("name"), "job title");

    // Touched without a change: the content hash says it is the same.
    editorWrite(contactFile("ann.vcf"), edited);
    // The file was written anew, so the scan cannot rule out a change from its metadata and has to
    // compare what is inside.
    syncDesktop();
    EXPECT_TRUE(syncPhone().changes.isEmpty());

    // Removed: the contact and its sub-records go.
    QFile::remove(contactFile("ann.vcf"));
    syncDesktop();
    pulled = syncPhone();
    // The phone number and the email have no file of their own, so the loss of the one card must
    // yield three deletes. Fewer would leave sub-records in the hub without their contact.
    EXPECT_EQ(pulled.changes.size(), 3);
    for (const SyncChange& c : pulled.changes)
        EXPECT_EQ(c.type(), SyncChange::Delete);
    EXPECT_TRUE(store->pendingChanges().isEmpty());
}

TEST_F(DesktopStoreTest, PulledChangeKeepsUnknownPropertiesOfTheFile)
{
    QDir().mkpath(root() + "/contacts");
    QByteArray text = kAnn;
    // One property the store has no field for, and one it turns into a group: both must outlive a
    // rewrite of the card caused by the phone.
    text.replace("END:VCARD", "X-FOO:kept\r\nCATEGORIES:Friends\r\nEND:VCARD");
    editorWrite(contactFile("ann.vcf"), text);
    syncDesktop();
    QString annId;
    // The pull holds more than the contact, with its sub-records among the changes, so the id is
    // again found by entity.
    for (const SyncChange& c : syncPhone().changes) {
        if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
            annId = c.recordIdentifier();
    }
    // Changes one property on the phone, so the store has to fit it into the existing card and not
    // write a fresh one from the record.
    syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(annId, "first name", "Anna")); });
    syncDesktop();
    const QByteArray after = contents(contactFile("ann.vcf"));
    // Just the given-name part of N changes: Lee;Ann becomes Lee;Anna, and the empty parts after
    // it stay.
    EXPECT_TRUE(after.contains("N:Lee;Anna;;;\r\n"));
    // The line break in front of the name makes this match a whole line and not the tail of a
    // longer one.
    EXPECT_TRUE(after.contains("\r\nX-FOO:kept\r\n"));
    EXPECT_TRUE(after.contains("\r\nCATEGORIES:Friends\r\n"));
    EXPECT_TRUE(after.contains("TEL;TYPE=HOME:+4930111"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Deleted on the phone: the file goes.
    syncPhone([&](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, annId)); });
    syncDesktop();
    EXPECT_TRUE(contactFiles().isEmpty());
}

// Most address-book exports hold no UID: a card of one gets a fresh UID when
// the store first writes it, and keeps that UID at every later write.
TEST_F(DesktopStoreTest, ACardWithoutUidGetsOneOnceAndKeepsIt)
{
    QDir().mkpath(root() + "/contacts");
    QByteArray text = kAnn;
    // The line goes together with its CRLF; a leftover blank line would make it a different kind
    // of card.
    text.replace("UID:ann\r\n", "");
    editorWrite(contactFile("ann.vcf"), text);
    syncDesktop();
    QString annId;
    for (const SyncChange& c : syncPhone().changes) {
        if (c.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
            annId = c.recordIdentifier();
    }
    ASSERT_FALSE(annId.isEmpty());
    QByteArray uid;
    // The first pass makes the store write the card and so create the UID, the second makes it
    // write the same card again, where the UID must be found and reused.
    for (const char* first : {"Anna", "Annie"}) {
        SCOPED_TRACE(first);
        syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(annId, "first name", first)); });
        syncDesktop();
        const QByteArray after = contents(contactFile("ann.vcf"));
        // Proves that this pass did rewrite the file: the text of the pass before holds neither
        // "N:Lee;Anna" before the first write nor "N:Lee;Annie" before the second.
        ASSERT_TRUE(after.contains(QByteArray("N:Lee;").append(first)));
        const qsizetype at = after.indexOf("\r\nUID:");
        ASSERT_GE(at, 0);
        // The matched text is 6 bytes long, so the value starts at + 6. The search for its end
        // starts at + 2 to step over the CRLF that opens the match. With at = 30 and the next CRLF
        // at 41, the length is 41 - 30 - 6 = 5.
        const QByteArray written = after.mid(at + 6, after.indexOf("\r\n", at + 2) - at - 6);
        EXPECT_FALSE(written.isEmpty());
        // Empty in the first pass alone, so the comparison below has something to say from the
        // second pass on.
        if (uid.isEmpty())
            uid = written;
        EXPECT_EQ(written, uid);
        // A second UID line appended beside the first would leave the card with two identities.
        EXPECT_EQ(after.count("UID"), 1);
        EXPECT_TRUE(store->pendingChanges().isEmpty());
    }
}

TEST_F(DesktopStoreTest, BadAndForeignFilesAreLeftAlone)
{
    QDir().mkpath(root() + "/contacts");
    // Three files that end in .vcf but are no single readable card, and three that hold a good
    // card under a name the store passes over: a dot file, an editor's backup and another
    // extension.
    const struct {
        const char* name;
        QByteArray text;
    } files[] = {
        {"broken.vcf", "BEGIN:VCARD\nTEL;TYPE=:1\nEND:VCARD\n"},
        {"two.vcf", "BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN:B\nEND:VCARD\n"},
        {"empty.vcf", ""},
        {".hidden.vcf", kAnn},
        {"backup.vcf~", kAnn},
        {"notes.txt", kAnn},
    };
    for (const auto& f : files)
        editorWrite(contactFile(f.name), f.text);
    syncDesktop();
    EXPECT_TRUE(syncPhone().changes.isEmpty());
    // The store must not repair, empty or delete what it does not take in. The name is added to
    // the message, since the loop would otherwise not say which file failed.
    for (const auto& f : files)
        EXPECT_EQ(contents(contactFile(f.name)), f.text) << f.name;
    // Mended by its owner, a skipped file comes in.
    editorWrite(contactFile("two.vcf"), kAnn);
    syncDesktop();
    // The contact, its number and its email. The other files still hold the same card, and they
    // add nothing to the count.
    EXPECT_EQ(syncPhone().changes.size(), 3);

    // A pulled record whose id is no safe file name stays inside contacts/.
    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact("Eve"), "../../escape"); });
    syncDesktop();
    // Taken literally, the id would climb two levels from contacts/ and put the file outside the
    // store's root.
    EXPECT_FALSE(QFile::exists(folder() + "/escape.vcf"));
    // The six files above and one for Eve. This also shows that empty.vcf is still there, which
    // its contents cannot, because a missing file reads as empty too.
    EXPECT_EQ(contactFiles().size(), std::size(files) + 1);
}

TEST_F(DesktopStoreTest, RunningStoreFollowsTheFolderAndTheHub)
{
    // Starting the store sets off a session of its own; it is waited for so that what follows is
    // not mixed up with it.
    store->start();
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    // Another client's change is written without being asked for.
    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    // No syncDesktop here: the file has to come from the store being told by the hub that a client
    // has finished.
    ASSERT_TRUE(testing_support::runUntil([&] { return QFile::exists(contactFile("c1.vcf")); }));

    // A file edited while the store runs is pushed by the next scan.
    QByteArray text = contents(contactFile("c1.vcf"));
    // Edits what the store wrote, not a text of the test's own, so the title is the single
    // difference the phone should hear of.
    text.replace("END:VCARD", "TITLE:Pilot\r\nEND:VCARD");
    editorWrite(contactFile("c1.vcf"), text);
    // Goes just past the interval, so one scan is certain to have come due after the edit.
    testing_support::runFor(DesktopStore::kScanInterval + 1);
    // (Its scan runs on a worker thread: the session may still be on its way.)
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    const Pulled pulled = syncPhone();
    // The record keeps the id it was pushed with: the edited file is recognised as c1 and not
    // taken for a new contact.
    ASSERT_EQ(pulled.summary(), QStringList{"modify:c1"});
    EXPECT_EQ(pulled.changes[0].record().value("job title"), "Pilot");
}

// What another client's session ending alerts the store to is read from the
// hub on a turn of the event loop after the posted work of that end, never in
// the same pass: delivering the posted calls alone starts no pull.
TEST_F(DesktopStoreTest, AnAlertedStoreReadsTheHubOnATurnOfItsOwn)
{
    // The first session has to be over before the observer is set, or its own pull would be
    // counted as well.
    store->start();
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    // Atomic, so the count holds on whatever thread the observer is called.
    std::atomic<int> pullSteps{0};
    store->setPullStepObserver([&] { ++pullSteps; });
    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    // sendPostedEvents delivers posted calls and runs no timers or sockets. Several passes are
    // made because a delivered call can post another one; even then no pull may have begun.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(store->isSyncing()) << "the alert started a session";
    // (The session's scan may be on its worker meanwhile.)
    EXPECT_EQ(pullSteps, 0) << "no pull work yet";
    // The card is still missing at this point and appears once the event loop really turns, so the
    // pull was put off and not lost.
    EXPECT_FALSE(QFile::exists(contactFile("c1.vcf")));
    ASSERT_TRUE(testing_support::runUntil([&] { return QFile::exists(contactFile("c1.vcf")); }));
    // Waits for the session to end, so that the store is idle when the fixture is taken down.
    EXPECT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
}

TEST_F(DesktopStoreTest, OwnWritesDoNotWakeTheFolderWatchButAnEditorsChangeDoes)
{
    store->start();
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    ASSERT_TRUE(testing_support::runUntil([&] { return QFile::exists(contactFile("c1.vcf")); }));
    // The file shows up before the session is over. The state file is written by the session too,
    // so its inode is read after the end.
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));

    // Every session rewrites the state file; a watch woken by that would sync
    // again and again.
    const QString state = root() + "/" + desktopstore::kStateFileName;
    // The state file is replaced at each write and so gets a new inode. An unchanged inode
    // therefore means that no session has run, even one that came and went unseen between two
    // checks.
    const ino_t settled = inodeOf(state);
    ASSERT_NE(settled, ino_t(0));
    // Real events are needed here: the folder watch is fed by the operating system, and its late
    // notices of the store's own writes must have a chance to arrive.
    turnRealEventsFor(400);
    EXPECT_FALSE(store->isSyncing());
    // isSyncing() tells of this moment alone; the inode also covers the time that was waited
    // through.
    EXPECT_EQ(inodeOf(state), settled);

    // An editor's change is taken once the folder is quiet, long before the
    // next scan is due.
    QByteArray text = contents(contactFile("c1.vcf"));
    text.replace("END:VCARD", "TITLE:Pilot\r\nEND:VCARD");
    editorWrite(contactFile("c1.vcf"), text);
    // The steps are checked one by one: the watch notices the edit, no session starts yet, the
    // quiet time passes, and then one does. A store that synced at once could read a file that is
    // half written.
    ASSERT_TRUE(turnRealEventsUntil([&] { return store->isWaitingForQuiet(); }));
    EXPECT_FALSE(store->isSyncing());
    testing_support::runFor(DesktopStore::kQuietSeconds);
    // The session it wakes rewrites the state file.
    ASSERT_TRUE(turnRealEventsUntil([&] { return inodeOf(state) != settled; }));
    // The short limit keeps this wait from reaching the next regular scan, which would hide a
    // watch that did nothing.
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }, 1.0));
    // One modify of c1, with nothing left over from the store's own write of the card.
    EXPECT_EQ(syncPhone().summary(), QStringList{"modify:c1"});
}

TEST_F(DesktopStoreTest, CalendarsAreFoldersOfEventsAndTasks)
{
    // A fixed UTC time keeps the expected texts free of the time zone of the machine that runs the
    // test.
    const QDateTime start(QDate(2026, 3, 29), QTime(8, 0), QTimeZone::utc());
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord(
            {{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}, {"color", "#FF8800"}}, "cal1");
        // The link to cal1 decides the folder. The event runs 900 seconds, from 08:00 to 08:15.
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                 {"summary", "Stand-up"},
                                 {"start date", start},
                                 {"end date", start.addSecs(900)},
                                 {"calendar", QVariantList{"cal1"}}},
                                "e1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Task},
                                 {"summary", "Report"},
                                 {"due date", start},
                                 {"calendar", QVariantList{"cal1"}}},
                                "t1");
    });
    syncDesktop();
    // The name ends with a line break and the colour has none, so both are compared as exact
    // bytes.
    EXPECT_EQ(contents(root() + "/cal1/displayname"), "Work\n");
    EXPECT_EQ(contents(root() + "/cal1/color"), "#FF8800");
    EXPECT_TRUE(contents(root() + "/cal1/e1.ics").contains("SUMMARY:Stand-up"));
    EXPECT_TRUE(contents(root() + "/cal1/t1.ics").contains("BEGIN:VTODO"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Edited by a calendar program: one modify with the changed property.
    QByteArray text = contents(root() + "/cal1/e1.ics");
    text.replace("SUMMARY:Stand-up", "SUMMARY:Retro");
    // From here to the sync five files change in four ways that the phone should see: displayname
    // and color belong to one calendar record and become one modify.
    editorWrite(root() + "/cal1/e1.ics", text);
    // Renamed calendar, a new event, a removed task.
    editorWrite(root() + "/cal1/displayname", "Office\n");
    editorWrite(root() + "/cal1/color", "#0000FF");
    // A start given as a date without a time is what makes this an all-day event. It names no
    // calendar; that must come from the folder it lies in.
    editorWrite(root() + "/cal1/new.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n"
                                          "UID:new\r\nDTSTART;VALUE=DATE:20260401\r\nSUMMARY:Trip\r\n"
                                          "END:VEVENT\r\nEND:VCALENDAR\r\n");
    QFile::remove(root() + "/cal1/t1.ics");
    syncDesktop();
    const Pulled pulled = syncPhone();
    QStringList summary = pulled.summary();
    // Sorting makes the order certain: "add:" comes before "delete:" and "modify:". The id of the
    // new event is not known, so entry 0 is left out here and checked by content in the loop
    // below.
    summary.sort();
    ASSERT_EQ(summary.size(), 4) << summary.join(' ').toStdString();
    EXPECT_EQ(summary.mid(1, 1), QStringList{"delete:t1"});
    EXPECT_EQ(summary.mid(2), QStringList({"modify:cal1", "modify:e1"}));
    EXPECT_EQ(pulled.find("cal1")->record().value("title"), "Office");
    EXPECT_EQ(pulled.find("cal1")->record().value("color"), "#0000FF");
    // Just the summary, although the whole file was rewritten.
    EXPECT_EQ(pulled.find("e1")->changes().size(), 1);
    EXPECT_EQ(pulled.find("e1")->record().value("summary"), "Retro");
    // The count of 4 and the three named entries leave one change over, so this loop meets exactly
    // one add.
    for (const SyncChange& c : pulled.changes) {
        if (c.type() == SyncChange::Add) {
            EXPECT_EQ(c.record().value("summary"), "Trip");
            EXPECT_EQ(c.record().value("all day"), true);
            EXPECT_EQ(c.record().value("calendar"), QVariantList{"cal1"});
        }
    }
}

// Events that name no calendar of the folder (made on a phone that did not
// know the user's calendar yet, or naming one the hub no longer has) go to the
// user's calendar, the first by name where there are several, not into a
// calendar folder of the store's own.
TEST_F(DesktopStoreTest, AnEventWithoutAKnownCalendarGoesToTheUsersCalendar)
{
    const QDateTime start(QDate(2026, 3, 29), QTime(8, 0), QTimeZone::utc());
    // Builds an event whose calendar link can be left out: an invalid QVariant, as {} gives, adds
    // no key at all, which differs from a link to a calendar that is gone.
    const auto event = [&](const char* summary, const QVariant& calendar) {
        QVariantMap record{{platform::ISyncRecordEntityNameKey, entity::Event},
                           {"summary", summary},
                           {"start date", start},
                           {"end date", start.addSecs(900)}};
        if (calendar.isValid())
            record.insert("calendar", calendar);
        return record;
    };
    // Three cases: no link, a link to nothing, and a link to the second calendar. The last one
    // guards against a store that puts every event into the first.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Personal"}}, "personal");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}}, "work");
        s.pushChangesFromRecord(event("No calendar", {}), "e1");
        s.pushChangesFromRecord(event("Gone calendar", QVariantList{"gone"}), "e2");
        s.pushChangesFromRecord(event("Work's", QVariantList{"work"}), "e3");
    });
    syncDesktop();
    // Personal sorts before Work, so both homeless events land there.
    EXPECT_TRUE(contents(root() + "/personal/e1.ics").contains("SUMMARY:No calendar"));
    EXPECT_TRUE(contents(root() + "/personal/e2.ics").contains("SUMMARY:Gone calendar"));
    EXPECT_TRUE(contents(root() + "/work/e3.ics").contains("SUMMARY:Work's"));
    // A folder named calendar would show that the store had made up one of its own.
    EXPECT_FALSE(QFileInfo::exists(root() + "/calendar/e1.ics"));
}

TEST_F(DesktopStoreTest, RecurrenceAndAlarmsAreSubRecordsOfTheirEvent)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc());
    // The rule and the alarm are pushed ahead of the event that owns them, so the store has to
    // join them by their links and not by the order they come in.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Home"}}, "cal1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Recurrence},
                                 {"frequency", "daily"},
                                 {"interval", 1},
                                 {"count", 5},
                                 {"owner", QVariantList{"e1"}}},
                                "r1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::AudioAlarm},
                                 {"triggerduration", -600},
                                 {"owner", QVariantList{"e1"}}},
                                "a1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                 {"summary", "Pills"},
                                 {"start date", start},
                                 {"exception dates", QVariantList{start.addDays(2)}},
                                 {"recurrences", QVariantList{"r1"}},
                                 {"audio alarms", QVariantList{"a1"}},
                                 {"calendar", QVariantList{"cal1"}}},
                                "e1");
    });
    syncDesktop();
    // The interval of 1 is the default and is not written, so FREQ and COUNT stand side by side.
    // The exception is the start plus two days: 2 March becomes 20260304T080000Z.
    const QByteArray text = contents(root() + "/cal1/e1.ics");
    EXPECT_TRUE(text.contains("RRULE:FREQ=DAILY;COUNT=5")) << text.constData();
    EXPECT_TRUE(text.contains("EXDATE:20260304T080000Z")) << text.constData();
    EXPECT_TRUE(text.contains("ACTION:AUDIO")) << text.constData();
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // The alarm moved in a calendar program: one modify of the alarm record.
    QByteArray edited = text;
    edited.replace("TRIGGER:-PT10M", "TRIGGER:-PT30M");
    // Guards the edit itself: had replace() found nothing, the test would go on with an unchanged
    // file. The searched text is the alarm's -600 seconds written as ten minutes before.
    ASSERT_NE(edited, text);
    editorWrite(root() + "/cal1/e1.ics", edited);
    syncDesktop();
    Pulled pulled = syncPhone();
    // The change goes to the alarm's own record under its old id; the event that lists it is
    // unchanged and must not be sent.
    ASSERT_EQ(pulled.summary(), QStringList{"modify:a1"});
    // Thirty minutes before the start: 30 * 60 = 1800 seconds, negative because it comes earlier.
    EXPECT_EQ(pulled.changes[0].record().value("triggerduration").toLongLong(), -1800);

    // The rule removed there: one delete of the recurrence record.
    edited.replace("RRULE:FREQ=DAILY;COUNT=5\r\n", "");
    editorWrite(root() + "/cal1/e1.ics", edited);
    syncDesktop();
    pulled = syncPhone();
    QStringList summary = pulled.summary();
    summary.sort();
    // The event is modified as well, because its list of recurrences no longer names r1.
    EXPECT_EQ(summary, QStringList({"delete:r1", "modify:e1"}));
}

// A recurring event with a moved occurrence, as calendar programs write it:
// the phone gets the rule with the occurrence's date as an exception, and the
// occurrence as an event of its own; its changes keep the file's override.
TEST_F(DesktopStoreTest, MovedOccurrenceReachesThePhoneAndStaysInTheFile)
{
    // The calendar exists as a folder alone, so the store has to create the calendar record along
    // with the event.
    QDir().mkpath(root() + "/cal1");
    editorWrite(root() + "/cal1/displayname", "Home\n");
    editorWrite(root() + "/cal1/m1.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:m1\r\n"
                "DTSTART:20260302T080000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Pills\r\nEND:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:m1\r\nRECURRENCE-ID:20260304T080000Z\r\nDTSTART:20260304T120000Z\r\n"
                "SUMMARY:Pills at noon\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    syncDesktop();
    Pulled pulled = syncPhone();
    QString masterId;
    QString movedId;
    QString calendarId;
    // The store chose all these ids. Both events look alike by entity, and the one with a rule is
    // the master.
    for (const SyncChange& c : pulled.changes) {
        const QVariantMap& r = c.record();
        if (r.value(platform::ISyncRecordEntityNameKey) == entity::Calendar)
            calendarId = c.recordIdentifier();
        else if (r.value(platform::ISyncRecordEntityNameKey) == entity::Event)
            (r.contains("recurrences") ? masterId : movedId) = c.recordIdentifier();
    }
    ASSERT_FALSE(masterId.isEmpty());
    ASSERT_FALSE(movedId.isEmpty());
    EXPECT_EQ(pulled.changes.size(), 4); // calendar, event, its rule, the moved occurrence
    // The exception is the time the rule would have given, 08:00 as in RECURRENCE-ID, and not the
    // 12:00 it was moved to; otherwise the rule would still yield the old time and the day would
    // show two events.
    const QDateTime moved(QDate(2026, 3, 4), QTime(8, 0), QTimeZone::utc());
    EXPECT_EQ(pulled.find(masterId)->record().value("exception dates"), QVariantList{moved});
    const QVariantMap occurrence = pulled.find(movedId)->record();
    EXPECT_EQ(occurrence.value("summary"), "Pills at noon");
    // 08:00 plus 4 * 3600 seconds is 12:00, the override's own start.
    EXPECT_EQ(occurrence.value("start date").toDateTime(), moved.addSecs(4 * 3600));
    EXPECT_FALSE(occurrence.contains("recurrences"));
    // The occurrence needs the link itself, as it is a record of its own that does not inherit the
    // master's calendar.
    EXPECT_EQ(occurrence.value("calendar"), QVariantList{calendarId});

    // Changed on the phone: the rule's summary, then the moved occurrence.
    syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(masterId, "summary", "Tablets")); });
    syncDesktop();
    QByteArray text = contents(root() + "/cal1/m1.ics");
    EXPECT_TRUE(text.contains("SUMMARY:Tablets\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("RECURRENCE-ID:20260304T080000Z\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("SUMMARY:Pills at noon\r\n"));
    // The record's exception date must not be written out while the override is there:
    // RECURRENCE-ID already replaces that day, and an EXDATE would tell other programs to drop it.
    EXPECT_FALSE(text.contains("EXDATE"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(movedId, "summary", "Tablets at noon")); });
    syncDesktop();
    text = contents(root() + "/cal1/m1.ics");
    EXPECT_TRUE(text.contains("SUMMARY:Tablets at noon\r\n")) << text.constData();
    // The override was changed in place; a third VEVENT would mean that the occurrence was added
    // as an event beside it.
    EXPECT_EQ(text.count("BEGIN:VEVENT"), 2);
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_TRUE(syncPhone().changes.isEmpty());

    // Edited in a calendar program: one modify of the occurrence's event.
    text.replace("SUMMARY:Tablets at noon", "SUMMARY:Tablets at one");
    editorWrite(root() + "/cal1/m1.ics", text);
    syncDesktop();
    pulled = syncPhone();
    // Two records share this file, so the store must trace the edit to the one it belongs to and
    // leave the master alone.
    ASSERT_EQ(pulled.summary(), QStringList{"modify:" + movedId});
    EXPECT_EQ(pulled.changes[0].record().value("summary"), "Tablets at one");

    // Deleted on the phone: the override goes, the day stays skipped.
    syncPhone([&](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, movedId)); });
    syncDesktop();
    text = contents(root() + "/cal1/m1.ics");
    EXPECT_EQ(text.count("BEGIN:VEVENT"), 1) << text.constData();
    // With the override gone, nothing in the file would stop the rule from giving 4 March at 08:00
    // again, so the exception has to be written now.
    EXPECT_TRUE(text.contains("EXDATE:20260304T080000Z\r\n"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());
}

TEST_F(DesktopStoreTest, GroupsAreTheCategoriesOfTheirMembers)
{
    // Choir has two members listed in reverse order, the second group has a comma in its name, and
    // the third has no members and so no card that could carry it.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Contact}, {"first name", "Ann"}}, "c1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Contact}, {"first name", "Bo"}}, "c2");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Group},
                                 {"name", "Choir"},
                                 {"members", QVariantList{"c2", "c1"}}},
                                "g1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Group},
                                 {"name", "Family, near"},
                                 {"members", QVariantList{"c1"}}},
                                "g2");
        s.pushChangesFromRecord(
            {{platform::ISyncRecordEntityNameKey, entity::Group}, {"name", "Empty"}, {"members", QVariantList{}}}, "g3");
    });
    syncDesktop();
    // The comma inside the name is escaped; without the backslash the line would read as three
    // categories.
    EXPECT_TRUE(contents(contactFile("c1.vcf")).contains("CATEGORIES:Choir,Family\\, near\r\n"))
        << contents(contactFile("c1.vcf")).constData();
    EXPECT_TRUE(contents(contactFile("c2.vcf")).contains("CATEGORIES:Choir\r\n"));
    // Also covers the empty group: that no card mentions it must not count as its deletion.
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Renamed on the phone: both members' files follow.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Group},
                                 {"name", "Singers"},
                                 {"members", QVariantList{"c1", "c2"}}},
                                "g1");
    });
    syncDesktop();
    EXPECT_TRUE(contents(contactFile("c2.vcf")).contains("CATEGORIES:Singers\r\n"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Bo leaves the singers and starts a new group in an address book program.
    QByteArray text = contents(contactFile("c2.vcf"));
    // One edited line means two things: c2 leaves the group it was in, and a category with no
    // group behind it makes a new one.
    text.replace("CATEGORIES:Singers", "CATEGORIES:Chess");
    editorWrite(contactFile("c2.vcf"), text);
    syncDesktop();
    const Pulled pulled = syncPhone();
    QStringList summary = pulled.summary();
    summary.sort();
    // One add and one modify. The contact itself is not among them, since the category line
    // belongs to the groups; sorting puts the add first.
    ASSERT_EQ(summary.size(), 2) << summary.join(' ').toStdString();
    EXPECT_EQ(summary[1], "modify:g1");
    // Ann stays a member, though her file was not touched: the group is worked out from all its
    // cards and not from the edited one alone.
    EXPECT_EQ(pulled.find("g1")->record().value("members"), QVariantList{"c1"});
    for (const SyncChange& c : pulled.changes) {
        if (c.type() == SyncChange::Add) {
            EXPECT_EQ(c.record().value("name"), "Chess");
            EXPECT_EQ(c.record().value("members"), QVariantList{"c2"});
        }
    }
}

TEST_F(DesktopStoreTest, NotesAreJournalsInTheirOwnFolder)
{
    syncPhone([&](ISyncSession& s) {
        // The content has a line break inside, which must not end the property early when it is
        // written.
        s.pushChangesFromRecord(
            {{platform::ISyncRecordEntityNameKey, entity::Note}, {"subject", "Ideas"}, {"content", "one\ntwo"}}, "n1");
    });
    syncDesktop();
    const QByteArray text = contents(root() + "/notes/n1.ics");
    EXPECT_TRUE(text.contains("BEGIN:VJOURNAL\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("SUMMARY:Ideas\r\n"));
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Edited elsewhere: one modify; a property the mapping does not know stays.
    QByteArray edited = text;
    // One replacement makes both edits: it renames the note and slips in a start date that has no
    // counterpart in the record.
    edited.replace("SUMMARY:Ideas", "SUMMARY:Plans\r\nDTSTART;VALUE=DATE:20260101");
    editorWrite(root() + "/notes/n1.ics", edited);
    syncDesktop();
    const Pulled pulled = syncPhone();
    // The unknown date makes no change of its own; just the subject is new.
    ASSERT_EQ(pulled.summary(), QStringList{"modify:n1"});
    EXPECT_EQ(pulled.changes[0].record().value("subject"), "Plans");
    // Pushes the record whole and without the date, so a store that wrote the file afresh from the
    // record would lose that line.
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord(
            {{platform::ISyncRecordEntityNameKey, entity::Note}, {"subject", "Plans"}, {"content", "three"}}, "n1");
    });
    syncDesktop();
    EXPECT_TRUE(contents(root() + "/notes/n1.ics").contains("DTSTART;VALUE=DATE:20260101\r\n"));
    EXPECT_TRUE(contents(root() + "/notes/n1.ics").contains("DESCRIPTION:three\r\n"));
}

// Runs a program to its end; its exit code, -1 when it did not finish (hung).
int runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    // Error text goes into the same output, so a failed check can show what the program complained
    // about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Standard input is at its end from the start, so a program that asks a question gets no
    // answer and stops instead of waiting.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(testing_support::kHangGuardMs);
    // Read before the check for a hang, so the caller also gets what a stuck program had printed
    // so far.
    if (output)
        *output = process.readAll();
    // The second wait lets the killed process be collected before the QProcess is destroyed.
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // A crash has no usable exit code and is reported as -1 too, so comparing with 0 catches it.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// vdirsyncer keeps the store in step with a Radicale server on a free local
// port (temporary storage, any login accepted), as a user's setup would.
TEST_F(DesktopStoreTest, VdirsyncerSyncsTheStoreWithRadicale)
{
    // The test needs three outside programs and is skipped, not failed, where one of them is
    // absent.
    for (const char* program : {"vdirsyncer", "radicale", "curl"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
    }
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // before Radicale is started, since the two could not listen on it together.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString dav = folder() + "/dav";
    QDir().mkpath(dav);
    // The path starts with the user's name: under owner_only rights, the login "test" may write
    // below /test/ and nowhere else.
    const QString base = QStringLiteral("http://127.0.0.1:%1/test/").arg(port);
    {
        QFile config(dav + "/radicale.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n[auth]\ntype = none\n[rights]\ntype = owner_only\n"
                                    "[storage]\nfilesystem_folder = %2/collections\n[logging]\nlevel = warning\n")
                         .arg(port)
                         .arg(dav)
                         .toUtf8());
    }
    QProcess radicale;
    radicale.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    radicale.start("radicale", {"--config", dav + "/radicale.conf"});
    // Set up right after the start, so every later way out of the test, a failed ASSERT included,
    // stops the server. It is declared after the process and therefore runs before the process
    // object is destroyed.
    const auto stop = qScopeGuard([&] {
        radicale.terminate();
        if (!radicale.waitForFinished(10000))
            radicale.kill();
        radicale.waitForFinished(5000);
    });
    ASSERT_TRUE(radicale.waitForStarted(testing_support::kHangGuardMs));
    bool listening = false;
    const QDeadlineTimer hung(testing_support::kHangGuardMs);
    // Ends on one of three events: the port answers, the time is up, or the server has died, in
    // which case waiting on is pointless.
    while (!listening && !hung.hasExpired() && radicale.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        listening = socket.waitForConnected(100);
        if (!listening)
            radicale.waitForFinished(100);   // a short pause that ends early if the server dies
    }
    ASSERT_TRUE(listening) << "Radicale did not start on port " << port;
    // With -f curl exits with an error for an HTTP error status. Without it a refused request
    // would still return 0 and the checks below would mean nothing.
    const QStringList login{"-s", "-f", "-u", "test:x"};
    ASSERT_EQ(runProgram("curl", login + QStringList{"-X", "PROPFIND", base}), 0);
    // A plain MKCOL would make a bare collection; the body asks for an address book. The
    // collection names here are the store's folder names, because the configuration below uses one
    // name for both ends.
    ASSERT_EQ(runProgram("curl", login + QStringList{"-X", "MKCOL", "-H", "Content-Type: application/xml", "--data",
                                                     "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" "
                                                     "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><set><prop>"
                                                     "<resourcetype><collection/><C:addressbook/></resourcetype>"
                                                     "</prop></set></mkcol>",
                                                     base + "contacts/"}),
              0);
    ASSERT_EQ(runProgram("curl", login + QStringList{"-X", "MKCALENDAR", base + "cal1/"}), 0);

    const QDateTime start(QDate(2026, 5, 4), QTime(9, 0), QTimeZone::utc());
    syncPhone([&](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann", "Lee"), "c1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}}, "cal1");
        s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                 {"summary", "Review"},
                                 {"start date", start},
                                 {"end date", start.addSecs(3600)},
                                 {"calendar", QVariantList{"cal1"}}},
                                "e1");
    });
    // The files have to be there before vdirsyncer runs, as it reads the folder and not the hub.
    syncDesktop();
    {
        QFile config(dav + "/vdirsyncer.conf");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n").arg(dav);
        for (const auto& [name, type, ext] : {std::tuple{"contacts", "carddav", ".vcf"}, {"cal1", "caldav", ".ics"}}) {
            // All five values are filled in by one arg() call, so a percent sign inside a path is
            // not taken for another placeholder. For contacts, the address %5%1/ becomes the base
            // followed by contacts/. With collections = null, each pair joins these two places
            // directly.
            text += QStringLiteral("[pair %1]\na = \"%1_local\"\nb = \"%1_remote\"\ncollections = null\n"
                                   "[storage %1_local]\ntype = \"filesystem\"\npath = \"%2/%1/\"\nfileext = \"%3\"\n"
                                   "[storage %1_remote]\ntype = \"%4\"\nurl = \"%5%1/\"\nusername = \"test\"\n"
                                   "password = \"x\"\n")
                        .arg(name, root(), ext, type, base);
        }
        config.write(text.toUtf8());
    }
    const QStringList vdirsyncer{"-c", dav + "/vdirsyncer.conf"};
    QByteArray output;
    // vdirsyncer refuses to sync a pair it has not discovered, so this step comes first.
    ASSERT_EQ(runProgram("vdirsyncer", vdirsyncer + QStringList{"discover"}, &output), 0) << output.constData();
    ASSERT_EQ(runProgram("vdirsyncer", vdirsyncer + QStringList{"sync"}, &output), 0) << output.constData();

    // Written here, now on the server.
    QByteArray card;
    // Asked of the server directly, so the check does not depend on what vdirsyncer or the store
    // says. The file name on the server is the one in the folder.
    ASSERT_EQ(runProgram("curl", login + QStringList{base + "contacts/c1.vcf"}, &card), 0);
    EXPECT_TRUE(card.contains("FN:Ann Lee")) << card.constData();
    QByteArray event;
    ASSERT_EQ(runProgram("curl", login + QStringList{base + "cal1/e1.ics"}, &event), 0);
    EXPECT_TRUE(event.contains("SUMMARY:Review")) << event.constData();

    // Changed on the server: one modify comes back.
    card.replace("FN:Ann Lee", "FN:Ann Lee\r\nTITLE:Captain");
    // Sends back the card as the server gave it with one line more, so the title is the one thing
    // that differs.
    ASSERT_EQ(runProgram("curl", login + QStringList{"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary",
                                                     QString::fromUtf8(card), base + "contacts/c1.vcf"}),
              0);
    // The change takes the whole way back: server to folder by vdirsyncer, folder to hub by the
    // store, hub to phone by the pull.
    ASSERT_EQ(runProgram("vdirsyncer", vdirsyncer + QStringList{"sync"}, &output), 0) << output.constData();
    syncDesktop();
    const Pulled pulled = syncPhone();
    ASSERT_EQ(pulled.summary(), QStringList{"modify:c1"});
    EXPECT_EQ(pulled.changes[0].record().value("job title"), "Captain");
}

TEST_F(DesktopStoreTest, ScanTrustsAnUnchangedEtag)
{
    QDir().mkpath(root() + "/contacts");
    editorWrite(contactFile("ann.vcf"), kAnn);
    syncDesktop();
    syncPhone();
    // Bytes changed in place with size, inode and mtime kept: the scan does
    // not read the file, so it sees no change.
    const QByteArray path = QFile::encodeName(contactFile("ann.vcf"));
    // Kept from before the edit, as the times to be put back.
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    QByteArray same = kAnn;
    // Three letters for three, so the size stays. The match is case-sensitive: both names change,
    // while the UID and the address keep their small "ann".
    same.replace("Ann", "Bob");
    QFile file(contactFile("ann.vcf"));
    // Opened without truncating or replacing, so the new bytes go into the same inode. editorWrite
    // would not do here.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(same);
    // Closed before the times are set: a buffered write that came later would move the mtime
    // again.
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    // The bytes do differ now, so an empty answer can come just from a scan that compares the
    // metadata and skips the reading.
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    // Any change of the etag brings the file in.
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), later, 0), 0);
    // One change for the contact, whose names differ; its number and email are the same as before.
    EXPECT_EQ(store->pendingChanges().size(), 1);
}

} // namespace
