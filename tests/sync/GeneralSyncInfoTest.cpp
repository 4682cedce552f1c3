/*
 * Checks what the shared client holds in memory and what it keeps in its property list file. The
 * tests add or plant calendars, groups and bookmark folders, then compare the dictionaries, the
 * queue of pending changes, the saved file and the logged lines. The file is read when an instance
 * is made, so a test either writes it before make() or saves and calls make() again to act out a
 * new start. A kind can be missing (a null dictionary, still to be pulled) or present and empty,
 * and many checks turn on that difference.
 */
#include "GeneralSyncTestSupport.h"

#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/PropertyList.h"
#include "HangGuard.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace general_sync_test;

namespace {

// The helpers go round the client: they read and write its file directly, so a test can tell what
// was saved from what is only in memory.
class GeneralSyncInfoTest : public GeneralSyncFixture {
protected:
    // toMap() gives an empty map when the content is not a dictionary, so a missing key and an
    // unreadable file look alike here.
    QVariantMap storedFile() const { return platform::plist::readFile(filePath()).toMap(); }
    // Takes any QVariant, not just a map, so that a file with the wrong top level can be planted.
    // Call it before make(); an instance that already exists has done its reading.
    void writeFile(const QVariant& value)
    {
        QDir().mkpath(supportFolder());
        ASSERT_TRUE(platform::plist::writeFile(filePath(), value));
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened gives an empty array, so a caller comparing two readings
        // must first check that one of them is not empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(GeneralSyncInfoTest, LookupsFollowTheOrderOfTheRecordIds)
{
    GeneralSyncInfo& shared = make();
    // The 7 characters of the prefix "Tarnex:" and 36 more, the length of a UUID written without
    // braces.
    EXPECT_EQ(shared.addBookmarkFolder(QStringLiteral("BookmarksBar")).size(), 43);
    EXPECT_EQ(shared.bookmarkFolderDictionary()->first().toMap().value("position"), QVariant(qlonglong(1)));
    const QString work = shared.addCalendar(QStringLiteral("Work"));
    const QString home = shared.addCalendar(QStringLiteral("Home"));
    const QString friends = shared.addGroup(QStringLiteral("Friends"));

    // The ids are made anew in each run, so which of the two sorts first is not known beforehand.
    // The test works out the order from the ids and expects index 0 to be the smaller one,
    // whatever the order of the adds.
    const bool workFirst = work < home;
    EXPECT_EQ(shared.calendarID(0), workFirst ? work : home);
    EXPECT_EQ(shared.calendarID(1), workFirst ? home : work);
    EXPECT_EQ(shared.calendarName(0), workFirst ? QStringLiteral("Work") : QStringLiteral("Home"));
    EXPECT_EQ(shared.calendars().first().value("title"), shared.calendarName(0));
    // With two calendars the valid indexes are 0 and 1. The count itself and a negative index both
    // give a null string.
    EXPECT_TRUE(shared.calendarID(2).isNull());
    EXPECT_TRUE(shared.calendarID(-1).isNull());
    EXPECT_EQ(shared.groupName(0), QStringLiteral("Friends"));
    EXPECT_EQ(shared.groupID(0), friends);
    EXPECT_TRUE(shared.groupName(1).isNull()); // at the count
    EXPECT_TRUE(shared.bookmarkFolderName(1).isNull());

    // The seam answers the same.
    const SharedSyncInfo& seam = shared;
    EXPECT_EQ(seam.calendarID(0), shared.calendarID(0));
    EXPECT_EQ(seam.groups().size(), 1);
}

TEST_F(GeneralSyncInfoTest, EachAddQueuesOneAddChangeAndSetsItsFlag)
{
    // One row per kind: how to add a record, which flag must rise, and the record expected in the
    // queued change. The entity name is left out of expected because the loop inserts it from the
    // entity field.
    struct Case {
        const char* name;
        std::function<QString(GeneralSyncInfo&)> add;
        std::function<bool(const GeneralSyncInfo&)> flag;
        const QString& entity;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"group",
         [](GeneralSyncInfo& s) { return s.addGroup("Friends"); },
         [](const GeneralSyncInfo& s) { return s.groupsNeedSync(); },
         entity::Group,
         {{"name", "Friends"}, {"members", QVariantList()}}},
        {"calendar",
         [](GeneralSyncInfo& s) { return s.addCalendar("Work"); },
         [](const GeneralSyncInfo& s) { return s.calendarsNeedSync(); },
         entity::Calendar,
         {{"title", "Work"}, {"read only", false}}},
        {"folder",
         [](GeneralSyncInfo& s) { return s.addBookmarkFolder("News"); },
         [](const GeneralSyncInfo& s) { return s.bookmarkFoldersNeedSync(); },
         entity::BookmarkFolder,
         {{"name", "News"}, {"is tab group", false}, {"children", QVariantList()}, {"position", qlonglong(1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each row, so that the flag starts clear and the queue holds this
        // row's change alone.
        GeneralSyncInfo& shared = make();
        EXPECT_FALSE(c.flag(shared));
        const QString id = c.add(shared);
        EXPECT_TRUE(id.startsWith(QStringLiteral("Tarnex:")));
        EXPECT_TRUE(c.flag(shared));
        ASSERT_EQ(shared.changesForSyncEngine().size(), 1);
        const SyncChange& change = shared.changesForSyncEngine().first();
        EXPECT_EQ(change.type(), SyncChange::Add);
        EXPECT_EQ(change.recordIdentifier(), id);
        QVariantMap expected = c.expected;
        expected.insert(platform::ISyncRecordEntityNameKey, c.entity);
        EXPECT_EQ(change.record(), expected);
        // A new record is described in full, with one field change per key. For the group that is
        // three: name, members and the entity name.
        EXPECT_EQ(change.changes().size(), expected.size());
    }
}

TEST_F(GeneralSyncInfoTest, BookmarkFolderPositionsCountPerParent)
{
    // No sync times are written. The client has not synced yet and has none either, and two empty
    // times count as equal, so the three kinds are taken from the file.
    writeFile(QVariantMap{
        {"groups", QVariantMap()},
        {"calendars", QVariantMap()},
        {"bookmarkFolders",
         QVariantMap{{"A", QVariantMap{{"name", "BookmarksMenu"}, {"position", 3}}},
                     {"B", QVariantMap{{"name", "Inside"}, {"position", 7}, {"parent", QVariantList{"A"}}}},
                     {"C", QVariantMap{{"name", "Top"}, {"position", 5}}},
                     {"D", QVariantMap{{"name", "Odd"}, {"position", "x"}, {"parent", QVariantList{"A"}}}}}}});
    GeneralSyncInfo& shared = make();
    EXPECT_EQ(shared.uuidForBookmarkFolderName("BookmarksMenu"), QStringLiteral("A"));
    EXPECT_TRUE(shared.uuidForBookmarkFolderName("Missing").isNull());
    // A (3) and C (5) have no parent, so the top level gives 5. Below A there are B (7) and D,
    // whose position is a text and does not count, which gives 7. C has no children and gives 0.
    EXPECT_EQ(shared.highestNonParentBookmarkFolderPosition({}), 5);
    EXPECT_EQ(shared.highestNonParentBookmarkFolderPosition("A"), 7);
    EXPECT_EQ(shared.highestNonParentBookmarkFolderPosition("C"), 0);
    const QString id = shared.addBookmarkFolder("News");
    // 8 is one above the 7 found below A, not one above the 5 of the top level.
    EXPECT_EQ(shared.bookmarkFolderDictionary()->value(id).toMap().value("position"), QVariant(qlonglong(8)));
}

TEST_F(GeneralSyncInfoTest, KindsWhoseSyncTimeDiffersAreLeftToBePulled)
{
    {
        // A first run gives the hub's client real sync times. The inner block ends the use of this
        // reference before the instance behind it is destroyed.
        GeneralSyncInfo& shared = makeActive();
        ASSERT_TRUE(shared.isClientInitialized());
        ASSERT_FALSE(shared.lastSyncDate(entity::Calendar).isEmpty());
    }
    // Read through info, so it has to be copied before the reset.
    const QString calendarTime = info->lastSyncDate(entity::Calendar);
    info.reset();
    // Three situations in one file: groups carry a time other than the client's, calendars carry
    // the very same time, and bookmark folders are absent with no time. Only the calendars may be
    // taken over.
    writeFile(QVariantMap{{"groups", QVariantMap{{"G1", QVariantMap{{"name", "Old"}}}}},
                          {"calendars", QVariantMap{{"C1", QVariantMap{{"title", "Kept"}}}}},
                          {"SyncTime-groups", "2001-01-01T00:00:00.000Z"},
                          {"SyncTime-calendars", calendarTime}});
    GeneralSyncInfo& shared = make();
    // Null, not empty: an empty dictionary would say that there are no groups, and the old ones
    // would not be pulled.
    EXPECT_FALSE(shared.groupDictionary());
    ASSERT_TRUE(shared.calendarDictionary());
    EXPECT_EQ(shared.calendarName(0), QStringLiteral("Kept"));
    EXPECT_FALSE(shared.bookmarkFolderDictionary()); // its time differs from the file's none
    EXPECT_FALSE(shared.isClientInitialized());
    EXPECT_EQ(logged("[GeneralSyncInfo readFromDisk] 0 groups, 1 calendars, 0 bookmarkFolders"), 1);

    // The next run pulls the missing kinds from scratch.
    shared.functionalityRequired();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(logged("SLOW SYNC for com.apple.contacts.Group:"), 1);
    // The calendars were kept, so they need no slow sync; starting them afresh would throw away a
    // good copy.
    EXPECT_EQ(logged("SLOW SYNC for com.apple.calendars.Calendar:"), 0);
    EXPECT_TRUE(shared.groupDictionary());
    EXPECT_TRUE(shared.isClientInitialized());
}

TEST_F(GeneralSyncInfoTest, SavedFileHoldsTheKindsTimesAndPendingChanges)
{
    GeneralSyncInfo& shared = makeActive();
    // QVariantMap sorts its keys by character code, so the capital S of the times comes before the
    // small letters. Nothing is pending yet, hence no key for unsent changes.
    EXPECT_EQ(storedFile().keys(),
              (QStringList{"SyncTime-bookmarkFolders", "SyncTime-calendars", "SyncTime-groups", "bookmarkFolders",
                           "calendars", "groups"}));
    const QString id = shared.addCalendar("Work");
    shared.saveToDisk();
    // Seven entries: three kinds, three sync times and the list of unsent changes.
    EXPECT_EQ(logged("[GeneralSyncInfo saveToDisk] called with 7 entries"), 1);
    const QVariantMap file = storedFile();
    EXPECT_TRUE(file.contains("unsent ISyncChanges"));
    EXPECT_EQ(file.value("calendars").toMap().value(id).toMap().value("title"), QVariant("Work"));

    // Python's reader takes the file as written.
    const QString python = QStandardPaths::findExecutable(testing_support::systemPython());
    if (!python.isEmpty()) {
        QProcess process;
        // The path is passed as sys.argv[1] and not pasted into the script, so it needs no
        // quoting. The script prints the sorted keys and then the number of unsent changes, the
        // closing 1 of the expected text.
        process.start(python,
                      {"-c",
                       "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                       "print(sorted(d), len(d['unsent ISyncChanges']))",
                       filePath()});
        ASSERT_TRUE(process.waitForFinished(testing_support::kHangGuardMs));
        EXPECT_EQ(process.readAllStandardOutput().trimmed(),
                  QByteArray("['SyncTime-bookmarkFolders', 'SyncTime-calendars', 'SyncTime-groups', "
                             "'bookmarkFolders', 'calendars', 'groups', 'unsent ISyncChanges'] 1"));
    }

    // A new start reads the kinds and queues the change again.
    GeneralSyncInfo& again = make();
    EXPECT_TRUE(again.isClientInitialized());
    ASSERT_EQ(again.changesForSyncEngine().size(), 1);
    EXPECT_EQ(again.changesForSyncEngine().first().recordIdentifier(), id);
    // The entity name has to survive the round trip through the file, because it is what tells
    // which kind the change belongs to.
    EXPECT_EQ(again.changesForSyncEngine().first().record().value(platform::ISyncRecordEntityNameKey),
              QVariant(entity::Calendar));
    EXPECT_EQ(again.calendarID(0), id);
}

TEST_F(GeneralSyncInfoTest, NothingToSaveWritesNoFile)
{
    GeneralSyncInfo& shared = make();
    // Drops whatever the new instance holds, so that the save finds 0 entries. It then has to
    // leave no file at all, not an empty one.
    shared.invalidateAllData();
    shared.saveToDisk();
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(logged("[GeneralSyncInfo saveToDisk] called with 0 entries"), 1);
}

TEST_F(GeneralSyncInfoTest, FailedSaveKeepsTheOldFile)
{
    GeneralSyncInfo& shared = make();
    shared.addGroup("Friends");
    shared.saveToDisk();
    const QByteArray before = bytesOf(filePath());
    // Without this check a save that wrote nothing would pass, as a missing file reads as empty
    // both times.
    ASSERT_FALSE(before.isEmpty());
    shared.addGroup(QStringLiteral("Bad\x01Name")); // no property list can carry it
    shared.saveToDisk();
    // Compared byte by byte: the failed save must neither cut the old file short nor replace it
    // with part of the new content.
    EXPECT_EQ(bytesOf(filePath()), before);
    EXPECT_EQ(logged("[GeneralSyncInfo saveToDisk] cannot write"), 1);

    // A folder that cannot be made stops the save with a line.
    EXPECT_FALSE(GeneralSyncInfo::createDirPathForFile(filePath() + QStringLiteral("/below/file.plist")));
    EXPECT_EQ(logged("Beep: cannot create the folder"), 1);
}

TEST_F(GeneralSyncInfoTest, TheWindowsSaveIsWrittenByTheProgramsWriterAndReadAfterIt)
{
    const QString path = filePath();
    const std::thread::id windowThread = std::this_thread::get_id();
    // The writer stops at the file's flush until the test lets it go on; a
    // write made on the window's thread is only counted.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    int flushesOnTheWindowsThread = 0;
    const auto letGo = [&] {
        {
            // The flag is set under the mutex. Set without it, the change could fall between the
            // writer's test of go and its going to sleep, and the notification would be lost.
            const std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        released.notify_all();
    };
    // Puts the global settings back however the test is left, also after a failed ASSERT. It is
    // declared after the mutex, the condition and the flag, so it is destroyed before them, while
    // the observer may still use them.
    struct Writer {
        std::function<void()> letGo;
        Writer(std::function<void()> release) : letGo(std::move(release)) { platform::FileWriteQueue::setShared(true); }
        ~Writer()
        {
            // First of the three steps: a writer still held in the observer would wait for go and
            // could not finish its work.
            letGo();
            platform::FileWriteQueue::setShared(false);
            platform::setFlushObserver({});
        }
    } writer(letGo);
    platform::setFlushObserver([&](const QString& flushed) {
        if (flushed != path)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        // The window's thread is the one that calls letGo(), so if it waited here nobody would
        // wake it. It only counts, and the count is checked at the end.
        if (std::this_thread::get_id() == windowThread)
            ++flushesOnTheWindowsThread;
        else
            released.wait(lock, [&] { return go; });
    });
    GeneralSyncInfo& shared = make();
    shared.addGroup(QStringLiteral("Friends"));
    shared.saveToDisk();
    EXPECT_FALSE(QFile::exists(path)); // handed over, not yet written
    // The writer's destructor calls this again, which changes nothing because go is already true.
    letGo();

    // A new start reads the file once the write handed over is done.
    GeneralSyncInfo& again = make();
    ASSERT_TRUE(again.groupDictionary());
    EXPECT_EQ(again.groupName(0), QStringLiteral("Friends"));
    // Had the save or the second start written the file itself, the flush would have been counted
    // here.
    EXPECT_EQ(flushesOnTheWindowsThread, 0);
}

TEST_F(GeneralSyncInfoTest, UntrustedFileLeavesTheBadKindsEmpty)
{
    // One file per row, given as raw bytes when no property list could hold it and as a value
    // otherwise. In the counts, -1 is a null dictionary and 0 one that is present and empty: a
    // kind of the wrong type becomes -1, a kind the file does not mention 0.
    struct Case {
        const char* name;
        QByteArray bytes; // written as is when not empty
        QVariant value;
        int groups; // -1: none
        int calendars;
        int unsent;
    };
    const QVariantMap good{{"N", QVariantMap{{"name", "Ok"}}}};
    // A complete change in its stored form, used below as the one good entry among bad ones: of
    // addChange, the number 7 and a map with nothing but type 9, one change is left.
    const QVariantMap addChange{
        {"type", 1},
        {"recordIdentifier", "Tarnex:X"},
        {"changes", QVariantList{QVariantMap{{"action", "set"}, {"name", "title"}, {"value", "W"}}}},
        {"record", calendarRecord("W")}};
    const Case cases[] = {
        {"not a property list", "garbage\x01", {}, -1, -1, 0},
        {"an array", {}, QVariantList{1, 2}, -1, -1, 0},
        {"groups of the wrong type", {}, QVariantMap{{"groups", "text"}, {"calendars", good}}, -1, 1, 0},
        {"a record of the wrong type",
         {},
         QVariantMap{{"groups", QVariantMap{{"A", 5}, {"B", good.first()}}}},
         1,
         0,
         0},
        {"a sync time of the wrong type", {}, QVariantMap{{"groups", good}, {"SyncTime-groups", 5}}, -1, 0, 0},
        {"unsent changes",
         {},
         QVariantMap{{"unsent ISyncChanges", QVariantList{addChange, 7, QVariantMap{{"type", 9}}}}},
         0,
         0,
         1},
        {"unsent changes of the wrong type", {}, QVariantMap{{"unsent ISyncChanges", "x"}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(filePath());
        if (!c.bytes.isEmpty()) {
            QDir().mkpath(supportFolder());
            QFile file(filePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        } else {
            writeFile(c.value);
        }
        // The log grows over the whole loop, so only the difference from this count belongs to the
        // current row.
        const int linesBefore = logged("[GeneralSyncInfo readFromDisk]");
        GeneralSyncInfo& shared = make();
        EXPECT_EQ(shared.groupDictionary() ? shared.groupDictionary()->size() : -1, c.groups);
        EXPECT_EQ(shared.calendarDictionary() ? shared.calendarDictionary()->size() : -1, c.calendars);
        EXPECT_EQ(shared.changesForSyncEngine().size(), c.unsent);
        // A client with a missing kind must not pass for initialised, or the kind would not be
        // pulled again.
        EXPECT_FALSE(shared.isClientInitialized() && (c.groups < 0 || c.calendars < 0));
        EXPECT_GE(logged("[GeneralSyncInfo readFromDisk]") - linesBefore, 1);
    }
}

TEST_F(GeneralSyncInfoTest, DescriptionAndDatesCompare)
{
    GeneralSyncInfo& shared = make();
    // With every kind dropped, the description is just its frame. Adding a group below brings the
    // group section alone, since the calendars are still missing.
    shared.invalidateAllData();
    EXPECT_EQ(shared.description(),
              QStringLiteral("------------ GeneralSyncInfo ------------\n"
                             "\n---------------------------------------------\n"));
    shared.addGroup("Friends");
    EXPECT_TRUE(shared.description().contains(QStringLiteral("\n---- Groups: ")));
    EXPECT_FALSE(shared.description().contains(QStringLiteral("Calendars")));
    // Two missing times are equal, but a missing time differs from a set one. The reading of the
    // file depends on both answers when it decides which kinds to keep.
    EXPECT_TRUE(GeneralSyncInfo::equalDates({}, {}));
    EXPECT_FALSE(GeneralSyncInfo::equalDates({}, "2026"));
    EXPECT_TRUE(GeneralSyncInfo::equalDates("2026", "2026"));
    EXPECT_EQ(GeneralSyncInfo::getEntityNames(), kSharedEntities);
}

} // namespace
