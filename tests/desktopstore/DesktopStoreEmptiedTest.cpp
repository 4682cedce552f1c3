#include "DesktopStoreFixture.h"
#include "syncengine/SyncEngineSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

// Another program deletes every item file of the store's folders (a script,
// a sync tool), leaving the folders and the store's state: that is held
// before anything reaches the hub, told once, and the user's answer decides.
// Kept, the files are written back; deleted, their items go on the other side.

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace emptied_test {

class DesktopStoreEmptiedTest : public desktopstore_test::DesktopStoreFixture {
protected:
    static constexpr int kContacts = 12;
    void SetUp() override
    {
        DesktopStoreFixture::SetUp();
        // The hub's guard as the program sets it: off, but for a session
        // that would delete every record of an entity.
        QFile::remove(platform::syncengine::settingsPath());
        ASSERT_TRUE(platform::syncengine::ensureMassChangeGuardDefaults());
        store->setEmptiedFoldersObserver([this](const QStringList& folders, int files, int) {
            told << QStringLiteral("%1: %2").arg(folders.join(QStringLiteral(", "))).arg(files);
            toldFolders = folders;
        });
    }
    // Twelve contacts (enough for the hub to hold a session that deletes
    // them all) and a calendar of two events, synced to the folder.
    void fill()
    {
        syncPhone([](ISyncSession& s) {
            for (int i = 1; i <= kContacts; ++i)
                s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee")),
                                        QStringLiteral("c%1").arg(i));
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}},
                                    QStringLiteral("cal1"));
            for (int i = 1; i <= 2; ++i)
                s.pushChangesFromRecord(
                    {{platform::ISyncRecordEntityNameKey, entity::Event},
                     {"summary", QStringLiteral("Plan %1").arg(i)},
                     {"start date", QDateTime(QDate(2030, 3, i), QTime(8, 0), QTimeZone::utc())},
                     {"calendar", QVariantList{"cal1"}}},
                    QStringLiteral("e%1").arg(i));
        });
        ASSERT_TRUE(syncDesktop());
        ASSERT_EQ(itemFiles().size(), kContacts + 2);
    }
    // The .vcf and .ics files with their contents.
    QMap<QString, QByteArray> itemFiles() const
    {
        return DesktopStoreFixture::itemFiles({QStringLiteral("*.vcf"), QStringLiteral("*.ics")});
    }
    void removeItemFiles(const QStringList& relatives)
    {
        for (const QString& relative : relatives)
            ASSERT_TRUE(QFile::remove(root() + u'/' + relative));
    }
    // Waits for the sync an answer started, then syncs once more.
    bool syncAfterAnswer()
    {
        testing_support::runUntil([&] { return !store->isSyncing(); });
        return syncDesktop();
    }
    static int deletes(const Pulled& pulled)
    {
        return int(std::count_if(pulled.changes.cbegin(), pulled.changes.cend(),
                                 [](const SyncChange& c) { return c.type() == SyncChange::Delete; }));
    }

    void TearDown() override
    {
        QFile::remove(platform::syncengine::settingsPath());
        DesktopStoreFixture::TearDown();
    }

    QStringList told;
    QStringList toldFolders;
};

TEST_F(DesktopStoreEmptiedTest, FoldersEmptiedAtOnceAreHeldUntilTheUserAnswersAndKeptFilesAreWrittenBack)
{
    ASSERT_NO_FATAL_FAILURE(fill());
    const QMap<QString, QByteArray> before = itemFiles();
    removeItemFiles(before.keys());

    // Held, told once however often the store tries; nothing reaches the hub.
    EXPECT_FALSE(syncDesktop());
    EXPECT_FALSE(syncDesktop());
    EXPECT_EQ(told, QStringList{QStringLiteral("contacts, cal1: 14")});
    EXPECT_EQ(deletes(syncPhone()), 0);
    EXPECT_TRUE(storedRecord(QStringLiteral("c1")).has_value());

    // Kept: every file is back as it was, and the next syncs change nothing.
    store->answerEmptiedFolders(toldFolders, true);
    EXPECT_TRUE(syncAfterAnswer());
    EXPECT_EQ(itemFiles().keys(), before.keys());
    EXPECT_EQ(deletes(syncPhone()), 0);
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(syncPhone().changes.size(), 0) << "the written files are not read back as changes";
    EXPECT_EQ(told.size(), 1);

    // A change made on the phone since reaches the written-back file.
    syncPhone([](ISyncSession& s) {
        s.pushChange(modifyChange(QStringLiteral("c2"), QStringLiteral("first name"), QStringLiteral("Renamed")));
    });
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(itemFiles().value(QStringLiteral("contacts/c2.vcf")).contains("Renamed"));
}

TEST_F(DesktopStoreEmptiedTest, FoldersEmptiedAtOnceAreDeletedOnTheOtherSideOnceTheUserSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(fill());
    removeItemFiles(itemFiles().keys());
    EXPECT_FALSE(syncDesktop());
    ASSERT_EQ(toldFolders, (QStringList{QStringLiteral("contacts"), QStringLiteral("cal1")}));

    store->answerEmptiedFolders(toldFolders, false);
    EXPECT_TRUE(syncAfterAnswer());
    EXPECT_EQ(deletes(syncPhone()), kContacts + 2) << "every contact and event deleted on the phone's side";
    EXPECT_FALSE(storedRecord(QStringLiteral("c1")).has_value());
    EXPECT_TRUE(itemFiles().isEmpty());
    // The emptied folders sync on as empty ones: nothing more is asked.
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(told.size(), 1);
}

// Some files of a folder deleted, or the single file left of a folder:
// ordinary deletions, pushed without a question.
TEST_F(DesktopStoreEmptiedTest, DeletingLessThanAFolderOfSeveralFilesIsNoEmptying)
{
    ASSERT_NO_FATAL_FAILURE(fill());
    removeItemFiles({QStringLiteral("contacts/c1.vcf"), QStringLiteral("contacts/c2.vcf"),
                     QStringLiteral("cal1/e1.ics")});
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(deletes(syncPhone()), 3);
    // The last file of a folder.
    removeItemFiles({QStringLiteral("cal1/e2.ics")});
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(deletes(syncPhone()), 1);
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
}

// Another program fills the contacts folder anew (a sync tool that fetched
// another address book): five known cards replaced by one new card. None of
// the known files is seen, so it is asked as an emptied folder, whatever the
// new file; kept, the known cards come back beside the new one, which is
// pushed, and the phone loses nothing.
TEST_F(DesktopStoreEmptiedTest, AFolderWhoseKnownFilesAreAllReplacedByANewOneIsAsked)
{
    syncPhone([](ISyncSession& s) {
        for (int i = 1; i <= 5; ++i)
            s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee")),
                                    QStringLiteral("c%1").arg(i));
    });
    ASSERT_TRUE(syncDesktop());
    const QMap<QString, QByteArray> known = itemFiles();
    ASSERT_EQ(known.size(), 5);
    removeItemFiles(known.keys());
    writeFile(root() + "/contacts/other.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other-1\r\nN:Book;Other;;;\r\nFN:Other Book\r\nEND:VCARD\r\n");

    EXPECT_FALSE(syncDesktop());
    EXPECT_EQ(told, QStringList{QStringLiteral("contacts: 5")});
    EXPECT_TRUE(syncPhone().changes.isEmpty()) << "nothing reaches the hub before the answer";

    store->answerEmptiedFolders(toldFolders, true);
    EXPECT_TRUE(syncAfterAnswer());
    QStringList expected = known.keys();
    expected.append(QStringLiteral("contacts/other.vcf"));
    expected.sort();
    EXPECT_EQ(itemFiles().keys(), expected);
    const Pulled pulled = syncPhone();
    EXPECT_EQ(deletes(pulled), 0);
    EXPECT_EQ(pulled.summary(), QStringList{QStringLiteral("add:other-1")});
}

// Nearly every card of a folder of many deleted at once (more than 80 % of
// at least ten) is asked as an emptied folder too, with how many of how many
// are gone; 80 % or less, or a folder of fewer than ten that keeps one,
// is an ordinary deletion.
struct NearlyCase {
    const char* name;
    int known;
    int removed;
    bool asked;
};

class DesktopStoreNearlyEmptiedTest : public DesktopStoreEmptiedTest,
                                      public ::testing::WithParamInterface<NearlyCase> { };

TEST_P(DesktopStoreNearlyEmptiedTest, NearlyAllOfAFolderOfManyIsAskedFirst)
{
    const NearlyCase c = GetParam();
    QList<std::tuple<int, int>> toldCounts;
    store->setEmptiedFoldersObserver([&](const QStringList& folders, int files, int known) {
        toldFolders = folders;
        toldCounts.append({files, known});
    });
    syncPhone([&](ISyncSession& s) {
        for (int i = 1; i <= c.known; ++i)
            s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee")),
                                    QStringLiteral("c%1").arg(i));
    });
    ASSERT_TRUE(syncDesktop());
    QStringList gone;
    for (int i = 1; i <= c.removed; ++i)
        gone << QStringLiteral("contacts/c%1.vcf").arg(i);
    removeItemFiles(gone);

    if (!c.asked) {
        EXPECT_TRUE(syncDesktop());
        EXPECT_TRUE(toldCounts.isEmpty());
        EXPECT_EQ(deletes(syncPhone()), c.removed);
        return;
    }
    EXPECT_FALSE(syncDesktop());
    ASSERT_EQ(toldCounts.size(), 1);
    EXPECT_EQ(toldCounts.first(), std::make_tuple(c.removed, c.known));
    EXPECT_EQ(toldFolders, QStringList{QStringLiteral("contacts")});
    EXPECT_EQ(deletes(syncPhone()), 0) << "nothing reaches the hub before the answer";

    // Deleted on the phone's side once the user says so.
    store->answerEmptiedFolders(toldFolders, false);
    EXPECT_TRUE(syncAfterAnswer());
    EXPECT_EQ(deletes(syncPhone()), c.removed);
    EXPECT_EQ(itemFiles().size(), c.known - c.removed);
}

TEST_F(DesktopStoreEmptiedTest, KeptNearlyEmptiedFolderGetsItsGoneFilesBackBesideThoseLeft)
{
    QList<std::tuple<int, int>> toldCounts;
    store->setEmptiedFoldersObserver([&](const QStringList& folders, int files, int known) {
        toldFolders = folders;
        toldCounts.append({files, known});
    });
    ASSERT_NO_FATAL_FAILURE(fill());
    const QMap<QString, QByteArray> before = itemFiles();
    QStringList gone;
    for (int i = 1; i < kContacts; ++i)
        gone << QStringLiteral("contacts/c%1.vcf").arg(i);
    removeItemFiles(gone);
    EXPECT_FALSE(syncDesktop());
    ASSERT_EQ(toldCounts.size(), 1);
    EXPECT_EQ(toldCounts.first(), std::make_tuple(kContacts - 1, kContacts));

    store->answerEmptiedFolders(toldFolders, true);
    EXPECT_TRUE(syncAfterAnswer());
    EXPECT_EQ(itemFiles(), before);
    EXPECT_EQ(deletes(syncPhone()), 0);
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(syncPhone().changes.size(), 0);
}

// A folder emptied a few files at a time, each step carried to the phone by a
// session of its own and the program restarted in between: judged against
// what it held when the sides last agreed on it, not per session. The step
// that leaves more than 80 % of those gone is asked, about the files it
// removed; "Delete on the Phone" then agrees on the folder as it is, and a
// later step is judged from there.
struct StepsCase {
    const char* name;
    QList<int> steps;   // files removed at each step, from the first left
    int askedAt;        // the step asked about
    int toldKnown;      // the files the store knew at that step
};

class DesktopStoreEmptiedInStepsTest : public DesktopStoreEmptiedTest,
                                       public ::testing::WithParamInterface<StepsCase> { };

TEST_P(DesktopStoreEmptiedInStepsTest, AFolderEmptiedInStepsIsAskedAgainstWhatItHeldWhenTheSidesLastAgreed)
{
    const StepsCase c = GetParam();
    QList<std::tuple<int, int>> toldCounts;
    const auto observe = [&] {
        store->setEmptiedFoldersObserver([&](const QStringList& folders, int files, int known) {
            toldFolders = folders;
            toldCounts.append({files, known});
        });
    };
    observe();
    ASSERT_NO_FATAL_FAILURE(fill());
    int next = 1;
    for (int step = 0; step < c.steps.size(); ++step) {
        SCOPED_TRACE(step);
        QStringList gone;
        for (int i = 0; i < c.steps[step]; ++i, ++next)
            gone << QStringLiteral("contacts/c%1.vcf").arg(next);
        removeItemFiles(gone);
        if (step < c.askedAt) {
            EXPECT_TRUE(syncDesktop());
            EXPECT_EQ(deletes(syncPhone()), c.steps[step]);
            EXPECT_TRUE(toldCounts.isEmpty());
            // What the folder held is kept across a restart.
            store.reset();
            store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
            observe();
            continue;
        }
        if (step == c.askedAt) {
            EXPECT_FALSE(syncDesktop());
            ASSERT_EQ(toldCounts.size(), 1);
            EXPECT_EQ(toldCounts.first(), std::make_tuple(c.steps[step], c.toldKnown));
            EXPECT_EQ(deletes(syncPhone()), 0) << "nothing reaches the hub before the answer";
            store->answerEmptiedFolders(toldFolders, false);
            EXPECT_TRUE(syncAfterAnswer());
            EXPECT_EQ(deletes(syncPhone()), c.steps[step]);
            continue;
        }
        EXPECT_TRUE(syncDesktop());
        EXPECT_EQ(deletes(syncPhone()), c.steps[step]);
        EXPECT_EQ(toldCounts.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, DesktopStoreEmptiedInStepsTest,
                         ::testing::Values(StepsCase{"TwelveThreeOneNone", {9, 2, 1}, 1, 3},
                                           StepsCase{"SixThenFiveOfTheSixLeft", {6, 5}, 1, 6},
                                           StepsCase{"OneAtATime", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 3}),
                         [](const ::testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.name); });

// The folder watch wakes the running store at each file a shell loop
// removes; the session waits until the folder has been quiet for a moment,
// so the loop's burst is one session: asked whole, nothing carried before.
// A folder that is never quiet is still synced once the longest wait is up.
TEST_F(DesktopStoreEmptiedTest, ABurstOfRemovalsIsOneSessionOnceTheFolderIsQuiet)
{
    QList<std::tuple<int, int>> toldCounts;
    store->setEmptiedFoldersObserver([&](const QStringList& folders, int files, int known) {
        toldFolders = folders;
        toldCounts.append({files, known});
    });
    ASSERT_NO_FATAL_FAILURE(fill());
    store->start();
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    const QString state = root() + u'/' + desktopstore::kStateFileName;
    const ino_t settled = desktopstore_test::inodeOf(state);
    bool synced = false;
    for (int i = 1; i < kContacts; ++i) {
        removeItemFiles({QStringLiteral("contacts/c%1.vcf").arg(i)});
        // Notices come in real time; the clock stands still meanwhile.
        desktopstore_test::turnRealEventsFor(30);
        synced = synced || store->isSyncing();
    }
    ASSERT_TRUE(desktopstore_test::turnRealEventsUntil([&] { return store->isWaitingForQuiet(); }));
    EXPECT_FALSE(synced) << "a session started during the burst";
    EXPECT_EQ(desktopstore_test::inodeOf(state), settled);
    testing_support::runFor(DesktopStore::kQuietSeconds);
    ASSERT_TRUE(testing_support::runUntil([&] { return !toldCounts.isEmpty() && !store->isSyncing(); }));
    EXPECT_EQ(toldCounts, (QList<std::tuple<int, int>>{{kContacts - 1, kContacts}}));
    EXPECT_EQ(deletes(syncPhone()), 0);

    // Kept; then files come and go without a pause: the session comes all
    // the same, kLongestQuietWait after the first notice.
    store->answerEmptiedFolders(toldFolders, true);
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    ASSERT_EQ(itemFiles().size(), kContacts + 2);
    double waited = 0;
    for (int i = 0;; ++i) {
        writeFile(QStringLiteral("%1/contacts/scratch-%2.vcf~").arg(root()).arg(i), "scratch");
        desktopstore_test::turnRealEventsFor(20);
        ASSERT_TRUE(desktopstore_test::turnRealEventsUntil([&] { return store->isWaitingForQuiet(); }));
        testing_support::runFor(DesktopStore::kQuietSeconds / 2);
        waited += DesktopStore::kQuietSeconds / 2;
        if (!store->isWaitingForQuiet())
            break;
        ASSERT_LT(waited, DesktopStore::kLongestQuietWait + DesktopStore::kQuietSeconds)
            << "no session while the folder never went quiet";
    }
    EXPECT_GE(waited, DesktopStore::kLongestQuietWait - DesktopStore::kQuietSeconds);
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
}

// Files renamed (the same cards under new names, as tools that name their
// files by UID do) are their items moved: nothing is asked or deleted, and
// what changed with the rename is a change of the item. Where real deletions
// beside them are asked, "Keep Them" writes back only the files gone, so no
// card is doubled.
TEST_F(DesktopStoreEmptiedTest, RenamedFilesAreTheirItemsMovedNeitherDeletedNorDoubled)
{
    ASSERT_NO_FATAL_FAILURE(fill());
    const auto rename = [&](int i, const QByteArray& extra = {}) {
        const QString from = QStringLiteral("%1/contacts/c%2.vcf").arg(root()).arg(i);
        const QString to = QStringLiteral("%1/contacts/moved-%2.vcf").arg(root()).arg(i);
        ASSERT_TRUE(QFile::rename(from, to));
        if (!extra.isEmpty()) {
            QByteArray text = contents(to);
            text.replace(QByteArray("END:VCARD"), QByteArray(extra + "\r\nEND:VCARD"));
            writeFile(to, text);
        }
    };
    for (int i = 1; i < kContacts; ++i)
        ASSERT_NO_FATAL_FAILURE(rename(i, i == 1 ? QByteArray("TITLE:Pilot") : QByteArray()));
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
    const Pulled pulled = syncPhone();
    EXPECT_EQ(pulled.summary(), QStringList{QStringLiteral("modify:c1")});
    EXPECT_EQ(hubRecords().value(entity::Contact), kContacts);
    // The next session finds nothing more, and the pull writes the moved file.
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(syncPhone().changes.isEmpty());
    syncPhone([](ISyncSession& s) {
        s.pushChange(modifyChange(QStringLiteral("c2"), QStringLiteral("first name"), QStringLiteral("Renamed")));
    });
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(itemFiles().value(QStringLiteral("contacts/moved-2.vcf")).contains("Renamed"));
    EXPECT_EQ(DesktopStoreFixture::itemFiles({QStringLiteral("*.vcf")}).size(), kContacts);

    // Ten of the twelve gone and the other two renamed: asked about the ten;
    // kept, twelve cards again.
    QStringList gone;
    for (int i = 1; i <= 10; ++i)
        gone << QStringLiteral("contacts/moved-%1.vcf").arg(i);
    removeItemFiles(gone);
    ASSERT_TRUE(QFile::rename(root() + "/contacts/moved-11.vcf", root() + "/contacts/again-11.vcf"));
    ASSERT_TRUE(QFile::rename(root() + "/contacts/c12.vcf", root() + "/contacts/again-12.vcf"));
    EXPECT_FALSE(syncDesktop());
    EXPECT_EQ(told, QStringList{QStringLiteral("contacts: 10")});
    store->answerEmptiedFolders(toldFolders, true);
    EXPECT_TRUE(syncAfterAnswer());
    EXPECT_EQ(DesktopStoreFixture::itemFiles({QStringLiteral("*.vcf")}).size(), kContacts);
    const Pulled after = syncPhone();
    EXPECT_EQ(deletes(after), 0);
    EXPECT_TRUE(after.changes.isEmpty()) << after.summary().join(u' ').toStdString();
    EXPECT_EQ(hubRecords().value(entity::Contact), kContacts);
}

INSTANTIATE_TEST_SUITE_P(Folders, DesktopStoreNearlyEmptiedTest,
                         ::testing::Values(NearlyCase{"NineOfTen", 10, 9, true},
                                           NearlyCase{"ElevenOfTwelve", 12, 11, true},
                                           NearlyCase{"EightOfTenIsNoMore", 10, 8, false},
                                           NearlyCase{"EightOfNineIsTooFew", 9, 8, false}),
                         [](const ::testing::TestParamInfo<NearlyCase>& info) { return std::string(info.param.name); });

} // namespace emptied_test
