/*
 * Exercises the folder tree of a phone: display texts and icons, listings merged into folders,
 * jobs and the status they leave on entries, change notifications, and the tree stored on disk.
 * Most tests feed listings through updateDirectory(), act on the entries and compare the names,
 * statuses or recorded jobs that result. Recorded jobs do not finish by themselves, so a test sees
 * the state between request and answer. Several tests clear the job list after their setup,
 * because the setup may ask for jobs too.
 */
#include "DZTreeFixture.h"
#include "PinnedLocale.h"
#include "PinnedTimeZone.h"

#include "jobs/JobCodes.h"
#include "phone/DZEntryTexts.h"
#include "phone/DZFile.h"
#include "phone/DZOrganizerUpdateNotificationReciever.h"
#include "phone/FilesMirror.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using testing_support::runFor;

TEST(DZTreeTextsTest, SizeAndDateTextsFollowTheRule)
{
    // 5432 is still written in bytes, 10000 already in KB. 10000 / 1024 is 9.77 and shows as 9.7,
    // so the decimal is cut and not rounded, while 10753 / 1024 is just over 10.5 and becomes 11.
    // One full megabyte stays 1024 KB; 11 MB and 600 KB is about 11.6 and becomes 12 MB. A
    // negative size means there is none to show.
    const struct {
        qint64 bytes;
        const char* text;
        const char* english; // the same in en_US
    } sizes[] = {{-1, "--", "--"},
                 {999, "999 bytes", "999 bytes"},
                 {5432, "5.432 bytes", "5,432 bytes"},
                 {1536, "1.536 bytes", "1,536 bytes"},
                 {10000, "9,7 KB", "9.7 KB"},
                 {10240, "10 KB", "10 KB"},
                 {10753, "11 KB", "11 KB"},
                 {1048576, "1024 KB", "1024 KB"},
                 {11 * 1048576 + 600 * 1024, "12 MB", "12 MB"}};
    {
        // Each locale is pinned in its own block, so the first pin is gone before the second is
        // set.
        PinnedLocale german("de_DE");
        for (const auto& row : sizes)
            EXPECT_EQ(dztree::displayableSize(row.bytes), QLatin1String(row.text)) << row.bytes;
    }
    {
        PinnedLocale english("en_US");
        for (const auto& row : sizes)
            EXPECT_EQ(dztree::displayableSize(row.bytes), QLatin1String(row.english)) << row.bytes;
    }

    // A time with "Z" is UTC and shown in this computer's time, in summer
    // and winter; a time without is the phone's local time as it is.
    PinnedTimeZone berlin;
    // In the user's locale.
    PinnedLocale german("de_DE");
    // Berlin is one hour ahead of UTC in March before the clocks change and two in July: 14:25Z
    // gives 15:25 and 16:25. The December row crosses into the next year. The short text has two
    // year digits, so only the ISO column shows that the year 0007 is kept and not turned into
    // 2007. A time one digit short, one with a letter in the date and an empty one give no date.
    const struct {
        const char* time;
        const char* text;
        const char* local; // the date as an ISO time in local time, "" for none
    } dates[] = {{"20070315T142500", "15.03.07, 14:25", "2007-03-15T14:25:00"},
                 {"20070315T142500Z", "15.03.07, 15:25", "2007-03-15T15:25:00"},
                 {"20070715T142500Z", "15.07.07, 16:25", "2007-07-15T16:25:00"},
                 {"20071231T233000Z", "01.01.08, 00:30", "2008-01-01T00:30:00"},
                 {"00070315T142500", "15.03.07, 14:25", "0007-03-15T14:25:00"},
                 {"20070315T14250", "--", ""},
                 {"2007031XT142500Z", "--", ""},
                 {"", "--", ""}};
    for (const auto& row : dates) {
        const QString time = QLatin1String(row.time);
        EXPECT_EQ(dztree::formattedModificationDate(time), QLatin1String(row.text)) << row.time;
        // An invalid date is mapped to an empty string, to match the table's third column.
        const QDateTime local = dztree::modificationDateTime(time);
        EXPECT_EQ(local.isValid() ? local.toLocalTime().toString(Qt::ISODate) : QString(), QLatin1String(row.local))
            << row.time;
    }
    // Pinned on top of the German locale, which is still in scope; the two are undone in reverse
    // order.
    PinnedLocale english("en_US");
    EXPECT_EQ(dztree::formattedModificationDate(QStringLiteral("20070315T142500")), QStringLiteral("3/15/07, 2:25 PM"));
}

TEST(DZTreeTextsTest, LabelColoursAndIconTypes)
{
    // The expected parts are 252, 99 and 89 out of 255. The tolerance covers the rounding of
    // stored colour values.
    const QColor red = dztree::etiketColor(6);
    EXPECT_NEAR(red.redF(), 0.9882, 1e-3);
    EXPECT_NEAR(red.greenF(), 0.3882, 1e-3);
    EXPECT_NEAR(red.blueF(), 0.3490, 1e-3);
    EXPECT_EQ(red.alphaF(), 1.0);
    // 0 and 8 give a fully transparent colour, so no label is drawn for them.
    EXPECT_EQ(dztree::etiketColor(8).alpha(), 0);
    EXPECT_EQ(dztree::etiketColor(0).alpha(), 0);

    // The suffix is matched in any case. Among folders, the name with a colon at its end gets the
    // disk type and the plain name the folder type.
    EXPECT_EQ(dztree::imageExtension(FTPFile::kFile, QStringLiteral("x.SIS")), QStringLiteral("APPL"));
    EXPECT_EQ(dztree::imageExtension(FTPFile::kFile, QStringLiteral("x.jad")), QStringLiteral("jar"));
    EXPECT_EQ(dztree::imageExtension(FTPFile::kDirectory, QStringLiteral("Card:")), QStringLiteral("idsk"));
    EXPECT_EQ(dztree::imageExtension(FTPFile::kDirectory, QStringLiteral("Pics")), QStringLiteral("fldr"));
    EXPECT_EQ(dztree::imageExtension(FTPFile::kPrivateDirectory, QStringLiteral("x")), QStringLiteral("prvf"));
}

// The theme's icon comes upright at the asked size, greyed while not up to
// date; a type the theme has no icon for gives a null image, so the view
// draws its own rather than a blank square.
TEST(DZTreeTextsTest, IconsComeUprightFromTheThemeAndNullWithoutOne)
{
    // The theme is written here, so the result does not depend on the themes installed on the
    // computer.
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QString theme = themes.filePath(QStringLiteral("upright"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/16x16/places")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=upright\nDirectories=16x16/places\n\n[16x16/places]\nSize=16\nType=Fixed\n");
    // Closed before the theme is used, so that the index is on disk when Qt reads it.
    index.close();
    QImage folder(16, 16, QImage::Format_ARGB32);
    folder.fill(Qt::blue);
    // Red above and blue below: a picture turned upside down would swap the colours at rows 1 and
    // 14.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            folder.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(folder.save(theme + QStringLiteral("/16x16/places/folder.png")));
    // Theme paths and name belong to the whole process, so the old values are kept and put back at
    // the end.
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("upright"));

    const QImage icon = dztree::iconImage(QStringLiteral("fldr"), 16, true);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(8, 1), QColor(Qt::red)) << "the top stays on top";
    EXPECT_EQ(icon.pixelColor(8, 14), QColor(Qt::blue));
    const QImage grey = dztree::iconImage(QStringLiteral("fldr"), 16, false);
    // The pixel was pure red; equal red and green parts show that its colour is gone.
    EXPECT_EQ(qRed(grey.pixel(8, 1)), qGreen(grey.pixel(8, 1)));
    EXPECT_TRUE(dztree::iconImage(QStringLiteral("no-such-kind"), 16, true).isNull());

    QIcon::setThemeName(oldName);
    QIcon::setThemeSearchPaths(oldPaths);
}

using DZTreeTest = DZTreeFixture;

TEST_F(DZTreeTest, NamesAreUniqueInAnyCaseAndSlashReadsAsColon)
{
    auto root = manager->root();
    ASSERT_TRUE(root->addEntry(DZDirectoryEntry::speculativeEntryWithName("photos", manager.get(), true)));
    // The name differs only in case, so the entry is refused and the first one keeps its spelling.
    EXPECT_FALSE(root->addEntry(DZDirectoryEntry::speculativeEntryWithName("Photos", manager.get(), true)));
    EXPECT_EQ(names(root), QStringList{"photos"});

    ASSERT_TRUE(root->addEntry(DZDirectoryEntry::speculativeEntryWithName("a:b", manager.get(), false)));
    // A lookup with a slash finds the entry with the colon, and the entry's own name stays as it
    // was.
    auto found = root->entryWithName(QStringLiteral("a/b"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), QStringLiteral("a:b"));
    EXPECT_EQ(manager->getEntry(QStringLiteral("/PHOTOS")), root->entryWithName("photos"));
    // A path without the leading slash finds nothing.
    EXPECT_FALSE(manager->getEntry(QStringLiteral("photos")));
}

TEST_F(DZTreeTest, AListingReplacesTheFolderContent)
{
    // /D does not exist yet; the listing creates it.
    manager->updateDirectory("/D", {record("/D", "a.jpg", false), record("/D", "b.jpg", false),
                                    record("/D", "x", false)});
    auto folder = manager->getEntry("/D");
    ASSERT_TRUE(folder);
    EXPECT_EQ(names(folder), (QStringList{"a.jpg", "b.jpg", "x"}));

    const auto newer = record("/D", "a.jpg", false, 77);
    // b.jpg is no longer listed and disappears, a.jpg takes the new record, and x turns from a
    // file into a folder. The folder pointer fetched earlier is still used below, so a listing
    // must change the folder in place and not replace it.
    manager->updateDirectory("/D", {newer, record("/D", "x", true)});
    EXPECT_EQ(names(folder), (QStringList{"a.jpg", "x"}));
    EXPECT_EQ(folder->entryWithName("a.jpg")->ftpFile()->fileSize(), newer->fileSize());
    EXPECT_TRUE(folder->entryWithName("x")->isDirectory());
    EXPECT_EQ(folder->status(), dztree::kUpToDate);
}

// A file just copied to the phone shows the copy's size and time; a listing
// that tells no date keeps that time, one that tells a date wins.
TEST_F(DZTreeTest, ACopiedFileKeepsTheTimeOfTheCopyUntilTheListingTellsOne)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    // A real local file of 5 bytes, because the entry takes its size from the file at this path.
    QFile source(local.filePath(QStringLiteral("new.jpg")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("12345");
    source.close();
    manager->updateDirectory("/D", {record("/D", "a.jpg", false)});
    auto folder = manager->addDirectoryFromDevice("/D");
    ASSERT_TRUE(folder);
    auto copied = DZDirectoryEntry::speculativeEntryWithName("new.jpg", manager.get(), false);
    ASSERT_TRUE(folder->addEntry(copied));
    copied->copyJobWillFinish(source.fileName());
    EXPECT_EQ(copied->displayableSize(), dztree::displayableSize(5));
    const QString date = copied->formattedModificationDate();
    EXPECT_NE(date, dztree::kNoValue);

    // a.jpg serves as the counterpart: it was not copied and its listing tells no date, so it must
    // show none, while new.jpg keeps the date it had.
    manager->updateDirectory("/D", {record("/D", "a.jpg", false), record("/D", "new.jpg", false, 5)});
    EXPECT_EQ(folder->entryWithName("new.jpg")->formattedModificationDate(), date) << "the listing tells none";
    EXPECT_EQ(folder->entryWithName("a.jpg")->formattedModificationDate(), dztree::kNoValue) << "none known";

    auto dated = FTPFile::ftpFileWithAttributes({{FTPFile::kName, "new.jpg"},
                                                 {FTPFile::kFileTypeKey, 0},
                                                 {FTPFile::kSize, 5},
                                                 {FTPFile::kModified, "20200102T030400"}},
                                                "/D", nullptr);
    manager->updateDirectory("/D", {record("/D", "a.jpg", false), dated});
    EXPECT_EQ(folder->entryWithName("new.jpg")->formattedModificationDate(),
              dztree::formattedModificationDate(QStringLiteral("20200102T030400")));
}

TEST_F(DZTreeTest, AListingNeverNamesSomethingOutsideItsFolder)
{
    // Refused are the two dot names, a name with a slash, an empty one, one with a NUL inside, a
    // null record, and A.JPG because a.jpg is already there. The length 4 is passed explicitly,
    // since the string would otherwise end at the NUL.
    manager->updateDirectory("/D", {record("/D", "..", false), record("/D", "../evil", false),
                                    record("/D", ".", true), record("/D", QString(), false),
                                    record("/D", QString::fromUtf8("n\0ul", 4), false), record("/D", "a.jpg", false),
                                    record("/D", "A.JPG", false), nullptr});
    EXPECT_EQ(names(manager->getEntry("/D")), QStringList{"a.jpg"});
    // A path that climbs out through a dot-dot part is refused as a whole.
    EXPECT_FALSE(manager->addDirectoryFromDevice("/D/../x"));
}

TEST_F(DZTreeTest, AnUnknownPathBecomesSpeculativeFoldersEachListed)
{
    // Makes /a a known folder, so just the two levels below it have to be invented.
    manager->updateDirectory("/a", {});
    made.clear();
    auto folder = manager->getDirectory("/a/b/c");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isSpeculative());
    // One listing for each new level, the outer one first.
    EXPECT_EQ(madeKinds(), (QStringList{"list /a/b", "list /a/b/c"}));
    // Its listing was requested but has not ended, so the folder counts as being updated.
    EXPECT_EQ(manager->getEntry("/a/b")->status(), dztree::kUpdating);
}

// The two entries differ in how long ago the parent was listed. g is checked about 2 s after the
// listing and is a ghost; h is checked about 6 s after it and is not, because the listing is then
// too old to prove that the folder is missing on the phone. The waits run in real time, so
// shortening them can change the outcome.
TEST_F(DZTreeTest, AnUpToDateFolderWithoutRecordUnderAFreshListingIsAGhost)
{
    manager->updateDirectory("/p", {});
    auto parent = std::static_pointer_cast<DZDirectory>(manager->getEntry("/p"));
    auto ghost = parent->addSpeculativeEntryWithName("g", true);
    runFor(2.0);
    ghost->setStatus(dztree::kUpToDate);
    EXPECT_TRUE(ghost->isGhostFile());

    auto late = parent->addSpeculativeEntryWithName("h", true);
    runFor(4.0);
    late->setStatus(dztree::kUpToDate);
    EXPECT_FALSE(late->isGhostFile());
}

TEST_F(DZTreeTest, AFolderWithOnlyRemovedChildrenGetsTheSingleDeleteJob)
{
    manager->updateDirectory("/f", {record("/f", "gone.jpg", false)});
    auto folder = manager->getEntry("/f");
    // The delete job does not finish here, so the folder still has to be treated as empty while
    // the removal of its child is pending.
    folder->entryWithName("gone.jpg")->deleteEntry();
    made.clear();
    folder->deleteEntry();
    EXPECT_EQ(madeKinds(), QStringList{"delete /f"});

    // The counterpart: with a child that is not being removed, the job for a folder with content
    // is chosen.
    manager->updateDirectory("/g", {record("/g", "kept.jpg", false)});
    made.clear();
    manager->getEntry("/g")->deleteEntry();
    EXPECT_EQ(madeKinds(), QStringList{"deleteFolder /g"});
}

TEST_F(DZTreeTest, JobCountsAndStatusFollowTheJobs)
{
    manager->updateDirectory("/m", {});
    auto folder = manager->getEntry("/m");
    auto job = folder->makeFolder("new");
    ASSERT_TRUE(job);
    // This local hides the fixture's job list of the same name. It also keeps the entry alive for
    // the checks after the folder has dropped it.
    auto made = folder->entryWithName("new");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->countOfJobs(), 1u);
    EXPECT_EQ(made->status(), dztree::kUpdating);

    // A suspended job is not over, so it still counts, and it is still among those with progress
    // because mkdir jobs are made with that flag.
    made->endAction(*job, jobcodes::kSuspended);
    EXPECT_EQ(made->countOfJobs(), 1u);
    EXPECT_EQ(made->countOfJobsWithProgress(), 1u);

    // Ends the job itself with an error; the news reaches the entry through the job's notify and
    // takes the count from 1 to 0.
    job->endAction(-5);
    EXPECT_EQ(made->countOfJobs(), 0u);
    // A speculative folder no job needs is gone again.
    EXPECT_FALSE(folder->entryWithName("new"));
}

TEST_F(DZTreeTest, NothingIsMadeOrCopiedIntoAFolderThePhoneListsAsReadOnly)
{
    // Builds a folder record with a permission text, which the fixture's record() cannot set.
    const auto folder = [](const char* name, const char* perm) {
        return FTPFile::ftpFileWithAttributes(
            {{FTPFile::kName, name}, {FTPFile::kFileTypeKey, 1}, {FTPFile::kUserPerm, perm}}, "/top", nullptr);
    };
    // The fixture sets neither this maker nor the sequence maker below. It records the target
    // folder and not the local file, which is why the last check expects "toMobile /top/rw".
    jobs.copyToMobile = [this](const QString&, const QString& folder, qint64, bool, DZFileJobMakers::Notify notify) {
        auto job = std::make_shared<TreeRecordedJob>(QStringLiteral("toMobile"), folder, std::move(notify), true);
        made.append(job);
        return job;
    };
    jobs.sequence = [this](const QList<DZFileJobMakers::Job>& parts) {
        auto job = std::make_shared<TreeRecordedJob>(QStringLiteral("sequence"), QString::number(parts.size()), nullptr,
                                                     false);
        made.append(job);
        return job;
    };
    // The new manager gets the extended makers and starts with an empty tree, so the folders are
    // listed after this.
    manager = std::make_unique<DZDataManager>(*device, jobs);
    manager->updateDirectory("/top", {folder("ro", "R"), folder("rw", "RW"), record("/top", "a.jpg", false)});
    manager->updateDirectory("/top/ro", {});
    manager->updateDirectory("/top/rw", {});
    made.clear();
    auto readOnly = manager->getEntry("/top/ro");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(readOnly->isWriteable());
    // The refusal must come before the entry is added, or a folder that will not exist would show
    // up in the tree.
    EXPECT_FALSE(readOnly->makeFolder("new"));
    EXPECT_FALSE(manager->getEntry("/top/ro/new")) << "no speculative entry either";
    QTemporaryDir dir;
    const QString local = dir.filePath("up.txt");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    EXPECT_FALSE(readOnly->copyToMobile(local));
    // Copying within the phone is refused as well, not just uploads.
    EXPECT_FALSE(manager->getEntry("/top/a.jpg")->copyToDirectory(readOnly));
    EXPECT_TRUE(madeKinds().isEmpty()) << madeKinds().join(", ").toStdString();

    auto writable = manager->getEntry("/top/rw");
    // The same calls on the writable folder do make jobs, which shows that the refusals above come
    // from the permission.
    EXPECT_TRUE(writable->makeFolder("new"));
    EXPECT_TRUE(writable->copyToMobile(local));
    EXPECT_EQ(madeKinds(), (QStringList{"mkdir /top/rw/new", "toMobile /top/rw"}));
}

TEST_F(DZTreeTest, ADragReferenceNamesOnlyALiveEntry)
{
    manager->updateDirectory("/r", {record("/r", "a.jpg", false)});
    auto entry = manager->getEntry("/r/a.jpg");
    // The reference stands for the entry without keeping it alive, so it has to be checked against
    // living entries when it comes back.
    const QVariantMap reference = entry->getRefPtr();
    EXPECT_EQ(DZDirectoryEntry::getFromRef(reference), entry);

    // Gives up the test's own hold; the empty listing then takes the entry out of the folder.
    // Running the loop lets pending change notifications go out, since they carry the entry and
    // would keep it alive.
    entry.reset();
    manager->updateDirectory("/r", {});
    runFor(0.1);
    EXPECT_FALSE(DZDirectoryEntry::getFromRef(reference));
    // A number that belongs to no entry gives null, and so does a value that is not a map.
    EXPECT_FALSE(DZDirectoryEntry::getFromRef(QVariantMap{{"DirectoryEntryRefPtr", qulonglong(0xdeadbeef)}}));
    EXPECT_FALSE(DZDirectoryEntry::getFromRef(QStringLiteral("x")));
}

TEST_F(DZTreeTest, ChangesArriveWhenTheLoopIsIdleInOrder)
{
    QStringList seen;
    // Only its address matters: it identifies the listener when it is registered and removed.
    int token = 0;
    manager->listenForDirectoryEntryUpdateNotifications(&token, [&](const platform::Notification& n) {
        seen.append(n.userInfo.value(dztree::kEntryUpdateNotification)
                        .value<std::shared_ptr<DZDirectoryEntry>>()->name());
    });
    auto a = DZDirectoryEntry::speculativeEntryWithName("a", manager.get(), false);
    auto b = DZDirectoryEntry::speculativeEntryWithName("b", manager.get(), false);
    manager->postChangeNotificationForDirectoryEntry(a);
    manager->postChangeNotificationForDirectoryEntry(b);
    manager->postChangeNotificationForDirectoryEntry(a);
    // Posting delivers nothing by itself; the loop has to run first. Afterwards a appears twice,
    // so repeated changes are kept.
    EXPECT_TRUE(seen.isEmpty());
    runFor(0.01);
    EXPECT_EQ(seen, (QStringList{"a", "b", "a"}));
    // The listener refers to locals of this test, so it must be removed before they go out of
    // scope.
    manager->stopListenForDirectoryEntryUpdateNotifications(&token);
}

TEST_F(DZTreeTest, OrganizerTypesWithoutAJobRaiseAndStatusesFollowTheReceiver)
{
    // Type 2 raises an exception that names the type, while type 0 below merely returns no job.
    // Callers have to be ready for both.
    try {
        manager->actionToUpdateOrganizerDataOfType(2, 1, false);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Database problem"));
        EXPECT_EQ(e.reason(), QStringLiteral("### updateOrganizerDataOfType can't acquire data for property:2"));
    }
    EXPECT_FALSE(manager->actionToUpdateOrganizerDataOfType(0, 1, false));

    // The receiver learns from syncProperty() which type's status to change; here it is type 1.
    struct ReadJob : QVAction, DZSyncPropertyJob {
        int syncProperty() const override { return 1; }
        QString actionType() const override { return QStringLiteral("GenericPipe"); }
    };
    DZOrganizerUpdateNotificationReciever receiver(manager.get());
    ReadJob job;
    receiver.startAction(job);
    EXPECT_EQ(manager->statusOfOrganizerType(1), dztree::kUpdating);
    receiver.endAction(job, 0);
    // A result of 0 is not enough: no data was reported between start and end, so the type is out
    // of date. In the second round didUpdateOrganizerDataOfType() comes in between, and the end of
    // the job leaves the type up to date.
    EXPECT_EQ(manager->statusOfOrganizerType(1), dztree::kOutOfDate);
    receiver.startAction(job);
    manager->didUpdateOrganizerDataOfType(1);
    receiver.endAction(job, 0);
    EXPECT_EQ(manager->statusOfOrganizerType(1), dztree::kUpToDate);
}

// The stored tree names the phone's files: its folders are the user's alone
// whatever the umask.
TEST_F(DZTreeTest, TheFinderStateIsKeptInPrivateFolders)
{
    // With 022 a plainly created folder would get 0755, so 0700 can come only from the code that
    // makes it. The destructor restores the old mask even when an assertion leaves the test early.
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } mask;
    // Removed first, so that the folders are created anew under this umask.
    QDir(FilesMirror::tempDataBasePath()).removeRecursively();
    manager->saveFinderState();
    const QString path = manager->finderStatePath();
    ASSERT_TRUE(QFileInfo(path).isFile());
    const QString program = platform::paths::applicationSupportDirectory();
    // Walks up from the file's folder and stops at the application support folder, which is not
    // checked itself: its path is no longer than the limit.
    for (QString up = QFileInfo(path).path(); up.size() > program.size(); up = QFileInfo(up).path()) {
        struct stat status { };
        // lstat looks at the path itself, so a symbolic link would not pass for the folder it
        // points to.
        ASSERT_EQ(::lstat(QFile::encodeName(up).constData(), &status), 0) << up.toStdString();
        EXPECT_EQ(status.st_mode & 07777, 0700u) << up.toStdString();
    }
}

TEST_F(DZTreeTest, TheFinderStateReadsBackAndADamagedOneLeavesTheRoot)
{
    manager->updateDirectory("/s", {record("/s", "a.jpg", false), record("/s", "sub", true)});
    // The label and the attribute are set so that the comparison covers more than names and kinds.
    manager->getEntry("/s/a.jpg")->setEtiketteField(5);
    manager->getEntry("/s/sub")->attributes().insert("k", "v");
    const QVariantMap before = manager->root()->toDictionary();
    manager->saveFinderState();
    const QString path = manager->finderStatePath();
    ASSERT_FALSE(path.isEmpty());

    // A second manager for the same device uses the same file but starts with its own empty tree,
    // so what it holds afterwards comes from the file.
    DZDataManager other(*device, jobs);
    other.loadFinderState();
    EXPECT_EQ(other.root()->toDictionary(), before);

    // Too deep, unsafe names, wrong kinds: the root stays.
    QVariantMap deep{{"Name", "x"}, {"IsDirectory", true}};
    // Wraps the folder 80 times, which is beyond the depth the loader accepts. The whole content
    // is dropped and not just the part that is too deep.
    for (int i = 0; i < 80; ++i)
        deep = QVariantMap{{"Name", "x"}, {"IsDirectory", true}, {"Children", QVariantList{deep}}};
    QVariantMap root{{"Name", "/"}, {"IsDirectory", true}, {"Children", QVariantList{deep}}};
    ASSERT_TRUE(platform::plist::writeFile(path, root));
    DZDataManager deepOne(*device, jobs);
    deepOne.loadFinderState();
    EXPECT_EQ(deepOne.root()->numberOfEntries(), 0);

    // Here each child is judged by itself: the dot-dot name, the number as a name and the plain
    // string are skipped, and the good sibling is kept.
    root = QVariantMap{{"Name", "/"}, {"IsDirectory", true},
                       {"Children", QVariantList{QVariantMap{{"Name", ".."}, {"IsDirectory", true}},
                                                 QVariantMap{{"Name", 5}, {"IsDirectory", false}},
                                                 QStringLiteral("junk"),
                                                 QVariantMap{{"Name", "ok"}, {"IsDirectory", false}}}}};
    ASSERT_TRUE(platform::plist::writeFile(path, root));
    DZDataManager unsafe(*device, jobs);
    unsafe.loadFinderState();
    EXPECT_EQ(names(unsafe.root()), QStringList{"ok"});

    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Cut off in the middle of a key, so it cannot be parsed; loading must leave an empty root and
    // not fail.
    damaged.write("<plist><dict><key>Na");
    damaged.close();
    DZDataManager broken(*device, jobs);
    broken.loadFinderState();
    EXPECT_EQ(broken.root()->numberOfEntries(), 0);
}

} // namespace
