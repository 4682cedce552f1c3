/*
 * Posts jobs that a folder wait holds back on a simulated phone and measures when each job starts
 * and with which code it ends. A wait is built for one of four kinds, attached to a test job
 * before the job is posted, and the event loop is then turned until the job starts or ends. The
 * phone's file server sets how long a listing takes or whether it fails, and its counters show how
 * often the wait asked. Tests with several cases tear the device down and build a new one for each
 * case. The last two tests cover the cancel of a whole container and the check for missing media
 * folders.
 */
#include "SyncContainerTestSupport.h"

#include "jobs/QVActionPipe.h"
#include "links/LinkCodes.h"
#include "phone/PhoneFolders.h"
#include "phonejobs/BackUpContainer.h"
#include "phonejobs/GroupContainerSyncPhone.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/TranslationAvailabilityChecker.h"
#include "phonejobs/WaitForFoldersWithMaximumWaitingTimePreprocessor.h"
#include "phonejobs/WaitForFoldersWithMinimumWaitingTimePreprocessor.h"

using namespace containers_test;

namespace {

// Each value stands for one pairing of wait class and times, chosen in folderWaitOfKind.
enum class WaitKind { BackupFiles, BackupOrganizer, Sync, Plain };

std::shared_ptr<WaitForFoldersPreprocessor> folderWaitOfKind(WaitKind kind, const QString& path)
{
    // The times are bounds on the job's start, counted from the post. Plain has none and follows
    // the listing alone.
    switch (kind) {
    case WaitKind::BackupFiles: {
        auto wait = WaitForFoldersWithMinimumWaitingTimePreprocessor::preprocessorWithPath(path, 20.0);
        // These 2 s run from the end of the listing, and the later bound wins: a listing ending at
        // 25 s gives 27 s, one ending at 3 s gives 5 s, which the 20 s minimum overrides.
        wait->setWaitingTimeAfterFinish(2.0);
        return wait;
    }
    case WaitKind::BackupOrganizer:
        return WaitForFoldersWithMinimumWaitingTimePreprocessor::preprocessorWithPath(path, 20.0);
    // A sync starts at 30 s in both directions: a listing done at 5 s does not bring the start
    // forward, and one that runs to 45 s does not put it off.
    case WaitKind::Sync:
        return WaitForFoldersWithMaximumWaitingTimePreprocessor::preprocessorWithPath(path, 30.0);
    case WaitKind::Plain:
        break;
    }
    return WaitForFoldersPreprocessor::allocWaitForFoldersPreprocessor(path);
}

class FolderWaitTest : public ContainerPhoneFixture {
protected:
    // A test job held back by the wait, posted now.
    std::shared_ptr<OrganizerTestJob> postWaiting(const std::shared_ptr<WaitForFoldersPreprocessor>& wait)
    {
        auto job = std::make_shared<OrganizerTestJob>(0, nullptr, log);
        // The wait must be on the job before the job is posted, or nothing would hold the start.
        // EXPECT is used since ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(job->setPreprocessAction(wait));
        // Followed before the post, so that an end that comes at once is recorded too.
        follow(job);
        EXPECT_TRUE(device->addAction(job));
        return job;
    }
};

struct FolderWaitTiming {
    const char* name;
    WaitKind kind;
    double listingEnds;   // seconds after the post; < 0: the phone has no file-transfer connection
    // Also seconds after the post; the test allows 0.05 s less and 1 s more.
    double startsAt;
};

} // namespace

TEST_F(FolderWaitTest, TheWaitsHoldTheirJobsForTheirTimes)
{
    const FolderWaitTiming timings[] = {
        {"backup files, listing ends at 25 s", WaitKind::BackupFiles, 25.0, 27.0},
        {"backup files, listing ends at 3 s", WaitKind::BackupFiles, 3.0, 20.0},
        {"backup organizer job, listing ends at 25 s", WaitKind::BackupOrganizer, 25.0, 25.0},
        {"sync, listing ends at 5 s", WaitKind::Sync, 5.0, 30.0},
        {"sync, listing ends at 45 s", WaitKind::Sync, 45.0, 30.0},
        {"plain wait, listing ends at 7 s", WaitKind::Plain, 7.0, 7.0},
        {"backup files, no file-transfer connection", WaitKind::BackupFiles, -1.0, 20.0},
        {"sync, no file-transfer connection", WaitKind::Sync, -1.0, 30.0},
    };
    for (const auto& timing : timings) {
        SCOPED_TRACE(timing.name);
        // Drops the device of the pass before. The fixture's own TearDown still follows the last
        // pass, so it has to bear repeated calls.
        TearDown();
        log = std::make_shared<JobLog>();
        listingsMade.clear();
        const bool withFiles = timing.listingEnds >= 0;
        makeDevice(withFiles);
        if (withFiles) {
            ftp->addFile(QStringLiteral("/a.txt"), "a");
            // Asked on the wait's first tick.
            ftp->delays.insert(QStringLiteral("/"), timing.listingEnds - containernames::kFolderWaitTick);
        }
        const double posted = clockNow();
        auto wait = folderWaitOfKind(timing.kind, QStringLiteral("/"));
        auto job = postWaiting(wait);
        // startedAt stays negative until the job runs. The 80 s limit lies well above the latest
        // start expected, 30 s.
        ASSERT_TRUE(runUntil([&] { return job->startedAt >= 0; }, 80.0));
        const double started = job->startedAt - posted;
        EXPECT_GE(started, timing.startsAt - 0.05);
        EXPECT_LE(started, timing.startsAt + 1.0);
        EXPECT_EQ(endCodeOf(job), 0);
        if (withFiles) {
            // In the 45 s sync case the job is already running while the listing has some 15 s to
            // go, so the loop is turned further. The listing must still finish, and must have been
            // asked just once.
            ASSERT_TRUE(runUntil([&] { return ftp->listedAt.contains(QStringLiteral("/")); }, 30.0));
            EXPECT_NEAR(ftp->listedAt.value(QStringLiteral("/")) - posted, timing.listingEnds, 0.5);
            EXPECT_EQ(ftp->listingsAsked.value(QStringLiteral("/")), 1);
        } else {
            EXPECT_TRUE(listingsMade.isEmpty()) << "no listing is posted where no pipe serves it";
            EXPECT_EQ(wait->listingsPosted(), 0);
        }
    }
}

TEST_F(FolderWaitTest, OnlyFoldersTheBackupTakesHoldTheWait)
{
    // "diskcache" is never backed up: its slow listing is not waited for,
    // while the slow listing of an ordinary folder is.
    struct Case {
        const char* slowFolder;
        // Bounds in seconds after the post: the start must come before this one and not before
        // startsAfter. With a 10 s delay on "/Pictures" that is the span from 9 to 12 s; for
        // "/diskcache" only the upper bound of 3 s tells anything.
        double startsBefore;
        double startsAfter;
    };
    for (const Case& c : {Case{"/diskcache", 3.0, 0.0}, Case{"/Pictures", 12.0, 9.0}}) {
        SCOPED_TRACE(c.slowFolder);
        TearDown();
        makeDevice();
        ftp->addFolder(QStringLiteral("/Pictures"));
        ftp->addFolder(QStringLiteral("/diskcache"));
        ftp->addFile(QStringLiteral("/Pictures/p.txt"), "p");
        ftp->delays.insert(QString::fromLatin1(c.slowFolder), 10.0);
        const double posted = clockNow();
        auto job = postWaiting(folderWaitOfKind(WaitKind::Plain, QStringLiteral("/")));
        ASSERT_TRUE(runUntil([&] { return job->startedAt >= 0; }, 30.0));
        EXPECT_LT(job->startedAt - posted, c.startsBefore);
        EXPECT_GE(job->startedAt - posted, c.startsAfter);
        // The folder is not merely left unwaited: its listing is never requested, in either case.
        EXPECT_EQ(ftp->listingsAsked.value(QStringLiteral("/diskcache")), 0);
        EXPECT_EQ(manager->getEntry(QStringLiteral("/Pictures"))->status(), dztree::kUpToDate);
    }
}

// The two ways a wait can end early: with an error that keeps the job from running, and with
// success for a path that is a file.
TEST_F(FolderWaitTest, AMissingPathEndsNotFoundAndAFileEndsTheWaitAtOnce)
{
    makeDevice();
    ftp->addFolder(QStringLiteral("/D"));
    ftp->addFile(QStringLiteral("/D/a.txt"), "a");

    auto missing = postWaiting(folderWaitOfKind(WaitKind::Plain, QStringLiteral("/nothere")));
    ASSERT_TRUE(runUntil([&] { return hasEnded(missing); }, 30.0));
    EXPECT_EQ(endCodeOf(missing), containernames::kIOReturnNotFound);
    EXPECT_LT(missing->startedAt, 0) << "the job never ran";

    {
        // Listing "/D" first puts a.txt into the manager's tree, so that the wait meets a known
        // entry that is not a folder.
        auto folder = manager->getDirectory(QStringLiteral("/D"));
        folder->update();
        // Both conditions are needed for a settled folder: the status alone does not say whether a
        // job is still in progress on it.
        ASSERT_TRUE(runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); }));
    }
    const double posted = clockNow();
    auto file = postWaiting(folderWaitOfKind(WaitKind::Sync, QStringLiteral("/D/a.txt")));
    ASSERT_TRUE(runUntil([&] { return hasEnded(file); }, 40.0));
    EXPECT_EQ(endCodeOf(file), 0);
    EXPECT_LT(file->startedAt - posted, 1.0) << "a file is no folder to wait for, even for the sync's 30 s";
}

// A folder left marked as being read with no job of its own behind the mark
// (none will ever clear it) is read again: the wait does not hold its job on
// the mark for ever.
TEST_F(FolderWaitTest, AMarkNoJobWillClearIsReadAgainNotWaitedOn)
{
    makeDevice();
    ftp->addFolder(QStringLiteral("/Images"));
    ftp->addFile(QStringLiteral("/Images/a.jpg"), "a");
    auto folder = manager->getDirectory(QStringLiteral("/Images"));
    folder->update();
    ASSERT_TRUE(runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); }));
    // The update above has already listed the folder, so the later check counts from this figure
    // and not from zero.
    const int listedBefore = listingsMade.count(QStringLiteral("/Images"));
    // Sets the mark by hand; the next line proves that no job stands behind it.
    folder->setStatus(dztree::kUpdating);
    ASSERT_FALSE(folder->hasActionsInProgress());

    // The wait is on "/", so it has to come upon the marked folder below the path it was given.
    auto job = postWaiting(folderWaitOfKind(WaitKind::Plain, QStringLiteral("/")));
    ASSERT_TRUE(runUntil([&] { return hasEnded(job); }, 60.0)) << "the job waited on a mark nobody clears";
    EXPECT_EQ(endCodeOf(job), 0);
    EXPECT_EQ(folder->status(), dztree::kUpToDate);
    EXPECT_EQ(listingsMade.count(QStringLiteral("/Images")), listedBefore + 1);
}

TEST_F(FolderWaitTest, AListingThatKeepsFailingIsAskedOneAtATimeThenCountsAsSettled)
{
    makeDevice();
    // The connection loses the phone during each listing of "/": the folder
    // stays out of date and the wait asks again, one listing at a time,
    // until it gives the folder up and lets its job run.
    ftp->delays.insert(QStringLiteral("/"), 1.0);
    ftp->failing.insert(QStringLiteral("/"), links::kErrNotConnected);
    auto wait = folderWaitOfKind(WaitKind::Plain, QStringLiteral("/"));
    auto job = postWaiting(wait);
    int mostQueued = 0;
    // The predicate does two things on each turn: it samples how many listing jobs are unfinished
    // over all pipes, and it reports the end of the job. The result is dropped here because the
    // assertion after it checks the end.
    runUntil([&] {
        int queued = 0;
        for (const auto& pipe : device->actionMachine()->actionPipes()) {
            for (const auto& queuedJob : pipe->actions())
                queued += !queuedJob->hasEnded()
                          && queuedJob->description().contains(QStringLiteral("ActionGetDirectoryContent"));
        }
        mostQueued = std::max(mostQueued, queued);
        return hasEnded(job);
    }, 30.0);
    // Exactly 1 matters: 0 would mean the sampling never saw a listing, 2 that two were pending
    // together.
    EXPECT_EQ(mostQueued, 1);
    ASSERT_TRUE(hasEnded(job)) << "a folder the phone will not list must not hold the job for ever";
    EXPECT_EQ(endCodeOf(job), 0);
    // Three failed listings of about 1 s each, then the folder is given up and the job ends with
    // 0, not with the connection error.
    EXPECT_EQ(wait->listingsPosted(), 3);
    EXPECT_EQ(listingsMade.count(QStringLiteral("/")), 3);
}

TEST_F(FolderWaitTest, ACancelEndsEveryWaitOfTheContainerAtOnce)
{
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup" : "sync");
        TearDown();
        // Ends recorded in the backup pass would otherwise still be there in the sync pass.
        ends.clear();
        decisions->engineAtAll = !backup;
        decisions->engineTypes = {0, 1};
        makeDevice(true, {{"Common.BackupDevice", true}});
        ftp->addFile(QStringLiteral("/a.txt"), "a");
        auto container = backup ? manager->startBackup() : manager->startSync();
        ASSERT_TRUE(container);
        // Taken before the cancel, so the members can be examined afterwards whatever the
        // container then holds.
        const auto members = container->actionContainer();
        ASSERT_GE(members.size(), 2);
        follow(container);
        for (const auto& member : members)
            follow(member);
        // Gives the members time to settle into their waits; none may have ended by itself before
        // the cancel.
        testing_support::runFor(5.0);
        for (const auto& member : members)
            ASSERT_FALSE(hasEnded(member));

        const double cancelled = clockNow();
        container->cancelAction();
        // The loop does not turn between the cancel and these checks, so each member must have
        // ended inside cancelAction, at the very time read before it.
        for (const auto& member : members) {
            ASSERT_TRUE(hasEnded(member)) << member->description().toStdString();
            EXPECT_EQ(endCodeOf(member), jobcodes::kCancelled);
            EXPECT_EQ(endTimeOf(member), cancelled);
        }
        ASSERT_TRUE(hasEnded(container));
        EXPECT_EQ(endCodeOf(container), jobcodes::kCancelled);
        EXPECT_TRUE(log->startedTypes.isEmpty());
    }
}

namespace {

// Counts what the check would remove.
class CountingMediaCheck : public TranslationAvailabilityChecker {
public:
    using TranslationAvailabilityChecker::TranslationAvailabilityChecker;
    void removeMediaFoldersFromDatabase() override
    {
        // Counted on the way in, after which the real removal runs as usual.
        ++removals;
        TranslationAvailabilityChecker::removeMediaFoldersFromDatabase();
    }
    int removals = 0;
};

} // namespace

TEST_F(FolderWaitTest, ARootWithoutAMediaFolderAsksOnceToRemoveThem)
{
    makeDevice(true, {}, {{"Dorvanti.PicturesFolder", "/Pictures"}, {"Dorvanti.PicturesFolder_MC", "/Pictures"},
                      {"Dorvanti.SoundsFolder", "/Sounds"}, {"Dorvanti.SoundsFolder_MC", "/Sounds"}});
    // This one is never posted. It is bound to the device by hand just to ask which folder names
    // the check looks for.
    auto probe = std::make_shared<CountingMediaCheck>(nullptr, QVariant());
    probe->setActionDevice(device.get(), nullptr, 0);
    const QStringList names = probe->specialFolderNamesInRoot();
    ASSERT_FALSE(names.isEmpty()) << "the device has media folders";
    EXPECT_EQ(probe->description(), QStringLiteral("<TranslationAvailabilityChecker>"));

    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "every media folder there" : "one missing");
        // Both passes use the same device, so the folders are set back to a root without media
        // folders each time.
        ftp->folders = {QStringLiteral("/"), QStringLiteral("/Other")};
        // The incomplete pass starts at 1 and so leaves out the first name; were the names
        // Pictures and Sounds, only "/Sounds" would be added and Pictures reported missing.
        for (qsizetype i = complete ? 0 : 1; i < names.size(); ++i)
            ftp->addFolder(QLatin1Char('/') + names.at(i));
        auto check = std::make_shared<CountingMediaCheck>(nullptr, QVariant());
        follow(check);
        ASSERT_TRUE(device->addAction(check));
        ASSERT_TRUE(runUntil([&] { return hasEnded(check); }));
        EXPECT_EQ(endCodeOf(check), 0);
        EXPECT_EQ(check->removals, complete ? 0 : 1);
        EXPECT_EQ(check->missingFolderNames(), complete ? QStringList() : QStringList{names.first()});
    }
}
