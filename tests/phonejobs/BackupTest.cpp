/*
 * Checks what a phone's backup does as a whole: the order and waiting of its organizer jobs, the
 * copies it puts into the mirror, its end code and error list, the History snapshot, the date of
 * the last backup and the text of its row. A test sets up files and failures on the fixture's ftp,
 * has the manager start a backup, and turns the run loop until the container has ended. The file
 * group is the container's last member and is examined alongside it. One test feeds member results
 * straight into a file group instead, with no backup started.
 */
#include "SyncContainerTestSupport.h"

#include "links/LinkCodes.h"
#include "phonejobs/BackUpContainer.h"
#include "phonejobs/GroupActionBackupPhone.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/WaitForFoldersWithMinimumWaitingTimePreprocessor.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace containers_test;

namespace {

// A file that can't be opened reads as empty, just as an empty one does, so the tests compare with
// contents that are not empty.
QByteArray backupRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds to the container fixture a phone with three small files and a way to run one backup on it
// to the end. The files sit in the root and in one folder, so a full first backup makes three
// copies.
class BackupTest : public ContainerPhoneFixture {
protected:
    // The two backup settings are inserted last and replace whatever the caller's dict holds under
    // those keys. A test that needs backup switched off therefore has to call makeDevice itself.
    void makeBackupPhone(QVariantMap dict = {})
    {
        dict.insert(QStringLiteral("Common.BackupDevice"), true);
        // Every suffix is backed up.
        dict.insert(QStringLiteral("Common.BackupExceptSuffixList"), QStringList{QStringLiteral("map")});
        makeDevice(true, dict);
        ftp->addFolder(QStringLiteral("/D"));
        ftp->addFile(QStringLiteral("/D/a.txt"), "alpha");
        ftp->addFile(QStringLiteral("/D/b.txt"), "beta");
        ftp->addFile(QStringLiteral("/c.txt"), "gamma");
    }
    // Starts the backup and runs it to its end.
    std::shared_ptr<QVActionContainer> runBackup()
    {
        auto container = manager->startBackup();
        // EXPECT and an early return are used here because gtest's ASSERT macros work only in
        // functions that return void; callers check the returned pointer with ASSERT_TRUE.
        EXPECT_TRUE(container);
        if (!container)
            return nullptr;
        follow(container);
        // Relies on the file group coming after all organizer jobs in the container. The member is
        // replaced on each run, so after a second backup files means the second group.
        files = std::dynamic_pointer_cast<GroupActionBackupPhone>(container->actionContainer().last());
        EXPECT_TRUE(files);
        // The group is followed as well as the container, before the loop turns, so that
        // endCodeOf(files) has an end to report.
        if (files)
            follow(files);
        EXPECT_TRUE(runUntil([&] { return hasEnded(container); }, 120.0));
        return container;
    }
    QString mirrorFileOf(const QString& phonePath) const { return mirror->getMirrorPath(phonePath); }

    // The file group of the latest backup; null until runBackup or a test sets it.
    std::shared_ptr<GroupActionBackupPhone> files;
};

} // namespace

// The order without a last view is 1, 0, 3, 2, 4. Types in engineTypes drop out, and the type last
// viewed moves to the front while the others keep their order: with "SMS" type 4 leads and 1, 0,
// 3, 2 follow. If the viewed type has itself dropped out, as with "Contacts" and {0}, the rest
// stays 1, 3, 2, 4.
TEST_F(BackupTest, OrganizerJobsComeInTheirOrderWithTheLastViewedFirst)
{
    struct Case {
        const char* lastView;
        QSet<int> engineTypes;
        QList<int> order;
    };
    const Case cases[] = {
        {"", {}, {1, 0, 3, 2, 4}},
        {"", {0}, {1, 3, 2, 4}},
        {"SMS", {}, {4, 1, 0, 3, 2}},
        {"Notes", {1}, {2, 0, 3, 4}},
        {"Contacts", {0}, {1, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastView);
        // Each case builds its own phone, so the previous one is torn down by hand. This also runs
        // before the first phone exists, and gtest calls it once more after the test, so TearDown
        // has to stand being called repeatedly.
        TearDown();
        // A fresh log and an empty job list keep the jobs of earlier cases out of this case's
        // order.
        log = std::make_shared<JobLog>();
        organizerJobs.clear();
        decisions->engineAtAll = !c.engineTypes.isEmpty();
        decisions->engineTypes = c.engineTypes;
        QVariantMap dict;
        // For the empty string the setting is left out altogether rather than stored as an empty
        // value.
        if (*c.lastView)
            dict.insert(QStringLiteral("Organizer.LastOrganizerView"), QString::fromLatin1(c.lastView));
        makeBackupPhone(dict);
        auto container = runBackup();
        ASSERT_TRUE(container);
        EXPECT_EQ(log->startedTypes, c.order);
        for (const auto& job : organizerJobs) {
            EXPECT_TRUE(job->executeOnlyIfNeeded());
            auto wait = std::dynamic_pointer_cast<WaitForFoldersWithMinimumWaitingTimePreprocessor>(
                job->preprocessAction());
            ASSERT_TRUE(wait);
            // An organizer job waits at least 20 seconds for the folders and adds no pause once
            // they are done; the file group, checked below, adds 2 seconds after they finish.
            EXPECT_EQ(wait->minimumWaitingTime(), 20.0);
            EXPECT_EQ(wait->waitingTimeAfterFinish(), 0.0);
        }
        ASSERT_TRUE(files);
        auto fileWait = std::dynamic_pointer_cast<WaitForFoldersWithMinimumWaitingTimePreprocessor>(
            files->preprocessAction());
        ASSERT_TRUE(fileWait);
        EXPECT_EQ(fileWait->waitingTimeAfterFinish(), 2.0);
    }
}

// Two backups run on the same phone. The first has two files to fetch, the second none, and both
// have to count as complete.
TEST_F(BackupTest, TheFilesGoIntoTheMirrorOnceAndTheBackupBecomesComplete)
{
    // With no job for the five organizer types, the outcome rests on the files alone.
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    // a.txt has its mirror copy already.
    const QString copyOfA = mirrorFileOf(QStringLiteral("/D/a.txt"));
    // QFile creates no folders, so opening this path for writing further down also depends on the
    // mirror's folder for /D existing by now.
    ASSERT_FALSE(copyOfA.isEmpty());
    {
        // The inner block closes the file, and so flushes it, before the backup looks at the
        // mirror. The bytes equal the phone's, so the copy matches the original.
        QFile out(copyOfA);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("alpha");
    }
    bool marked = false;
    // The handler writes to a local variable, so it has to be removed before the test returns. It
    // is registered for this device's notifications.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("DZ-DatabaseSynced"), device.get(), [&](const platform::Notification&) { marked = true; });
    auto container = runBackup();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(container);
    EXPECT_EQ(endCodeOf(container), 0);
    EXPECT_EQ(endCodeOf(files), 0);
    // Three files on the phone less a.txt, which is in the mirror already.
    EXPECT_EQ(files->copiesAdded(), 2);
    // Sorted so that the comparison does not hang on the copying order. Capitals sort before small
    // letters, hence /D/b.txt before /c.txt.
    ftp->copied.sort();
    EXPECT_EQ(ftp->copied, (QStringList{"/D/b.txt", "/c.txt"}));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/b.txt"))), QByteArray("beta"));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/c.txt"))), QByteArray("gamma"));
    EXPECT_TRUE(device->isBackupComplete());
    EXPECT_TRUE(marked);
    EXPECT_TRUE(std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions().isEmpty());

    // Again: every wanted file has its copy and nothing is fetched; the
    // backup is complete all the same and ends without "nothing to do". The
    // phone's files are as they were, so it adds no snapshot to "History";
    // when it ran is in the phone's settings.
    const QStringList snapshotsBefore = device->historyFiles();
    ASSERT_EQ(snapshotsBefore.size(), 1);
    const QDir history(mirror->getMirrorAnchorPath() + QStringLiteral("/History"));
    // The folder on disk is compared as well as the device's list, so a file added to it without
    // being listed would show too.
    const QStringList historyBefore = history.entryList(QDir::Files);
    ASSERT_EQ(historyBefore.size(), 1);
    // The date, the complete mark and the record of copies are cleared, so whatever is found
    // afterwards must come from the second backup.
    device->devInfo()->removeObjectForKey(QLatin1String(MFDevice::kLastBackupDateKey));
    device->setBackupComplete(false);
    ftp->copied.clear();
    auto again = runBackup();
    ASSERT_TRUE(again);
    EXPECT_TRUE(ftp->copied.isEmpty());
    // Here files is already the second backup's group, whose count starts from nothing.
    EXPECT_EQ(files->copiesAdded(), 0);
    EXPECT_EQ(endCodeOf(again), 0);
    EXPECT_EQ(endCodeOf(files), 0);
    EXPECT_TRUE(device->isBackupComplete());
    EXPECT_EQ(device->historyFiles(), snapshotsBefore);
    EXPECT_EQ(history.entryList(QDir::Files), historyBefore) << "no file added to History";
    EXPECT_TRUE(device->devInfo()->objectForKey(QLatin1String(MFDevice::kLastBackupDateKey)).isValid());
}

// One failing copy must neither stop the others nor get lost behind their success: the container
// lists it and the phone stays unmarked.
TEST_F(BackupTest, AFailedCopyIsListedAndTheBackupIsNotComplete)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    // Copied in name order: b.txt is the last one.
    ftp->failingCopies.insert(QStringLiteral("/D/b.txt"), links::kIOReturnIOError);
    auto container = runBackup();
    ASSERT_TRUE(container);
    const QStringList failed = std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions();
    ASSERT_EQ(failed.size(), 1);
    // The wording of the entry is left open; WhatAFailedMemberAddsToTheErrorList pins that down.
    EXPECT_FALSE(failed.first().isEmpty());
    EXPECT_NE(endCodeOf(files), 0) << "the failed copy was the last one";
    EXPECT_FALSE(device->isBackupComplete());
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/a.txt"))), QByteArray("alpha")) << "the others were copied";
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/c.txt"))), QByteArray("gamma"));
}

// The folder itself goes into the error list, not the file in it, since its contents were not
// learned.
TEST_F(BackupTest, AFolderWhoseListingKeepsFailingIsNamedAndTheRestIsCopied)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    ftp->addFolder(QStringLiteral("/Locked"));
    ftp->addFile(QStringLiteral("/Locked/x.txt"), "x");
    // Each listing of the folder loses the phone: after three tries the
    // backup goes on without it and names it.
    ftp->failing.insert(QStringLiteral("/Locked"), links::kErrNotConnected);
    auto container = runBackup();
    ASSERT_TRUE(container);
    EXPECT_EQ(std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions(),
              QStringList{QStringLiteral("/Locked")});
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/c.txt"))), QByteArray("gamma"));
    EXPECT_FALSE(QFileInfo::exists(mirrorFileOf(QStringLiteral("/Locked/x.txt"))));
}

// Every file below folder, relative to it.
QStringList backupFilesBelow(const QString& folder)
{
    // Hidden and system entries are included so that a stray file of those kinds is found too.
    // Cutting off just the folder's length leaves the leading slash: below "/h" the file
    // "/h/C100.dzmir/a" becomes "/C100.dzmir/a". The prefix check in the next test counts on that
    // slash.
    QStringList found;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        found.append(walk.next().mid(folder.size()));
    found.sort();
    return found;
}

// Folders whose names become ".." once the mirror drops their ':' lead the
// copy nowhere: the file is named as not backed up, the others are copied
// (a ':' in a name too) and nothing lands outside the mirror's files.
TEST_F(BackupTest, APhoneNameThatWouldLeadOutOfTheMirrorIsNamedAndSkipped)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    QString deep = QStringLiteral("/D");
    // Three levels up from the mirror's copy of /D is the folder holding the mirror.
    for (int level = 0; level < 3; ++level) {
        // After three rounds deep is "/D/..:/..:/..:", which without its colons reads
        // "/D/../../..". From C100.dzmir/Files/D this climbs to Files, then C100.dzmir, then the
        // folder around it.
        deep += QStringLiteral("/..:");
        ftp->addFolder(deep);
    }
    ftp->addFile(deep + QStringLiteral("/x.txt"), "escaped");
    // Both ":.." and ".:." turn into ".." only once the colon is gone, so looking at the phone's
    // own name would not reveal them. One step up from Files/E is still inside the mirror, yet
    // such a file is refused as well.
    for (const char* folder : {"/E", "/E/:..", "/F", "/F/.:."})
        ftp->addFolder(QString::fromLatin1(folder));
    ftp->addFile(QStringLiteral("/E/:../y.txt"), "escaped");
    ftp->addFile(QStringLiteral("/F/.:./z.txt"), "escaped");
    ftp->addFile(QStringLiteral("/D/12:30.txt"), "noon");
    // Taken after the phone is set up, so what the fixture itself wrote is not held against the
    // backup.
    const QStringList before = backupFilesBelow(home.path());

    auto container = runBackup();
    ASSERT_TRUE(container);
    QStringList named = std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions();
    named.sort();
    EXPECT_EQ(named, (QStringList{deep + QStringLiteral("/x.txt"), QStringLiteral("/E/:../y.txt"),
                                  QStringLiteral("/F/.:./z.txt")}));
    // The user-visible error text has to carry each name too, not just the list.
    for (const QString& name : std::as_const(named))
        EXPECT_TRUE(container->feedBackErrorString().contains(name)) << container->feedBackErrorString().toStdString();
    EXPECT_EQ(endCodeOf(container), containernames::kBackupIncomplete);
    EXPECT_FALSE(ftp->copied.contains(QStringLiteral("/E/:../y.txt"))) << "not even fetched";
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/c.txt"))), QByteArray("gamma"));
    // The harmless counterpart: "12:30.txt" loses its colon and is stored as "1230.txt" in its
    // proper folder.
    EXPECT_EQ(mirrorFileOf(QStringLiteral("/D/12:30.txt")), home.filePath(QStringLiteral("C100.dzmir/Files/D/1230.txt")));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/12:30.txt"))), QByteArray("noon"));

    // Nothing of the refused files was written anywhere; all else the
    // backup added is in the mirror.
    for (const QString& path : backupFilesBelow(home.path())) {
        // The name is checked apart from the place, because y.txt or z.txt written to the wrong
        // folder inside the mirror would pass the prefix check below.
        for (const char* refused : {"x.txt", "y.txt", "z.txt"})
            EXPECT_NE(QFileInfo(path).fileName(), QLatin1String(refused)) << path.toStdString();
        EXPECT_TRUE(before.contains(path) || path.startsWith(QLatin1String("/C100.dzmir/"))) << path.toStdString();
    }
}

// An organizer part's failure code becomes the container's end code and wins over a failure of the
// files; a file failure alone ends with kBackupIncomplete. The snapshot depends on the files
// alone, so a failed contacts job still leaves one.
TEST_F(BackupTest, ABackupWithAFailedPartEndsWithTheFailureNamesThePartAndDatesNoBackup)
{
    struct Case {
        const char* what;
        int contactsEnd;        // the organizer part's end
        const char* failingFolder;
        int expectedEnd;
        QStringList missing;
        bool snapshot;          // the file system counts as a whole
    };
    const Case cases[] = {
        {"the phone went during the contacts", int(links::kErrNotConnected), "", int(links::kErrNotConnected),
         {"Contacts"}, true},
        {"the phone went before the root was listed", 0, "/", containernames::kBackupIncomplete, {"/"}, false},
        {"both", int(links::kErrTransportDied), "/", int(links::kErrTransportDied), {"Contacts", "/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        log = std::make_shared<JobLog>();
        organizerJobs.clear();
        // Type 0, the contacts, keeps its job, and endCodes decides how that job ends.
        noJobTypes = {1, 2, 3, 4};
        endCodes = {{0, c.contactsEnd}};
        makeBackupPhone();
        // An empty name means that no listing fails in this case.
        if (*c.failingFolder)
            ftp->failing.insert(QString::fromLatin1(c.failingFolder), links::kErrNotConnected);
        // The history is listed before counting and again after the backup, so both counts come
        // from a fresh listing. Comparing the two keeps snapshots that were there before from
        // mattering.
        mirror->listHistory();
        const qsizetype snapshotsBefore = device->historyFiles().size();
        auto container = runBackup();
        ASSERT_TRUE(container);
        EXPECT_EQ(endCodeOf(container), c.expectedEnd) << "a backup with a part missing is no success";
        QStringList missing = std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions();
        missing.sort();
        // The case is const, so a copy is sorted. The list's order is not part of the check; "/"
        // sorts before "Contacts".
        QStringList expected = c.missing;
        expected.sort();
        EXPECT_EQ(missing, expected);
        EXPECT_EQ(container->feedBackErrorHandling(), 2) << "its row stays red in the queue";
        EXPECT_EQ(container->displayString(), platform::localizedString(containernames::kBackingUp))
            << "its red row names the backup";
        for (const QString& part : c.missing)
            EXPECT_TRUE(container->feedBackErrorString().contains(part)) << container->feedBackErrorString().toStdString();
        EXPECT_FALSE(device->isBackupComplete());
        EXPECT_FALSE(device->devInfo()->objectForKey(QLatin1String(MFDevice::kLastBackupDateKey)).isValid())
            << "no last backup is dated";
        mirror->save();
        mirror->listHistory();
        EXPECT_EQ(device->historyFiles().size() > snapshotsBefore, c.snapshot)
            << "a snapshot only of a whole file system";
    }
}

namespace {

// A member job of the file group as the error list sees it.
class BackupMemberJob : public QVAction {
public:
    // In the initializers the name outside the parentheses is the member and the one inside is the
    // parameter.
    BackupMemberJob(QString head, QString sub)
        : head(std::move(head))
        , sub(std::move(sub))
    {
    }
    QString actionType() const override { return QStringLiteral("FTP"); }
    QString displayString() const override { return head; }
    QString displaySubString() const override { return sub; }
    QString head;
    QString sub;
};

} // namespace

// The member's error text is listed if it has one; otherwise its display strings, as "(Copy)a.txt"
// with both or "Copy" with just the first. A failure with nothing to say adds no line but still
// leaves the group incomplete. Being cancelled counts as a failure, while "nothing to do" and
// "suspended" do not.
TEST_F(BackupTest, WhatAFailedMemberAddsToTheErrorList)
{
    struct Case {
        const char* name;
        const char* errorText;
        const char* head;
        const char* sub;
        int code;
        QStringList listed;
        bool whole;   // the group that ends well after it is whole
    };
    const Case cases[] = {
        {"its error text", "Disk full", "Copy", "a.txt", links::kIOReturnIOError, {"Disk full"}, false},
        {"both display strings", "", "Copy", "a.txt", links::kIOReturnIOError, {"(Copy)a.txt"}, false},
        {"only a display string", "", "Copy", "", jobcodes::kTimedOut, {"Copy"}, false},
        {"nothing to say", "", "", "", links::kIOReturnIOError, {}, false},
        {"cancelled", "", "Copy", "b.txt", jobcodes::kCancelled, {"(Copy)b.txt"}, false},
        {"success", "Disk full", "Copy", "a.txt", 0, {}, true},
        {"nothing to do", "Disk full", "Copy", "a.txt", jobcodes::kNothingToDo, {}, true},
        {"suspended", "Disk full", "Copy", "a.txt", jobcodes::kSuspended, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = std::make_shared<GroupActionBackupPhone>();
        // There is no list until one is set; the group then appends to the caller's shared list,
        // which is read directly below.
        EXPECT_FALSE(group->errorDescriptions());
        EXPECT_EQ(group->displayString(), platform::localizedString(containernames::kBackingUpIdle));
        auto list = std::make_shared<QStringList>();
        group->setErrorDescriptions(list);
        BackupMemberJob member(QString::fromLatin1(c.head), QString::fromLatin1(c.sub));
        member.setFeedBackErrorString(QString::fromLatin1(c.errorText));
        // This overload reports the end of a member, and nothing has to run for it. The one with a
        // code alone ends the group itself.
        group->endAction(member, c.code);
        EXPECT_EQ(*list, c.listed);
        // A later copy that went through does not make the group whole.
        follow(group);
        // The group is ended with 0 on purpose: after a failed member it has to turn that into
        // kBackupIncomplete by itself.
        group->endAction(0);
        EXPECT_EQ(endCodeOf(group), c.whole ? 0 : containernames::kBackupIncomplete);
    }
    // A group without a list adds nowhere and does not fail.
    auto alone = std::make_shared<GroupActionBackupPhone>();
    BackupMemberJob member(QStringLiteral("Copy"), QStringLiteral("a.txt"));
    alone->endAction(member, links::kIOReturnIOError);
    EXPECT_EQ(alone->description(), QStringLiteral("<GroupActionBackupPhone>"));
}

// The test has to step in halfway, so it starts the backup and picks out the file group itself
// instead of using runBackup.
TEST_F(BackupTest, ASuspendedFileGroupResumesWithoutAddingItsCopiesAgain)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    // Copied in name order: c.txt is the first one, and it takes a while.
    ftp->copyDelays.insert(QStringLiteral("/c.txt"), 3.0);
    auto container = manager->startBackup();
    ASSERT_TRUE(container);
    follow(container);
    files = std::dynamic_pointer_cast<GroupActionBackupPhone>(container->actionContainer().last());
    ASSERT_TRUE(files);
    // One second is well within the wait for the folders, so both rows still say that they are
    // preparing.
    testing_support::runFor(1.0);
    EXPECT_EQ(files->displayString(), platform::localizedString(containernames::kBackingUpPrepare));
    EXPECT_EQ(container->displayString(), platform::localizedString(containernames::kBackingUpPrepare));
    // The second line is a single space here, not an empty string.
    EXPECT_EQ(container->displaySubString(), QStringLiteral(" "));
    // A current action means that the first copy has begun; its delay of 3 seconds leaves time to
    // suspend it midway.
    ASSERT_TRUE(runUntil([&] { return files->currentAction() != nullptr; }, 40.0));
    // All three copies are added before the first has finished, so a group that built them again
    // on resuming would show a higher count.
    EXPECT_EQ(files->copiesAdded(), 3);
    EXPECT_EQ(files->displayString(), platform::localizedString(containernames::kBackingUp));
    EXPECT_EQ(files->displaySubString(), QStringLiteral("c.txt"));

    ASSERT_TRUE(files->doSuspendAction());
    // The test makes no call to resume: the suspended group has to be taken up again for the
    // container to end.
    ASSERT_TRUE(runUntil([&] { return hasEnded(container); }, 60.0));
    EXPECT_EQ(endCodeOf(container), 0);
    EXPECT_EQ(files->copiesAdded(), 3) << "the resumed group builds no copies again";
    // The interrupted try is recorded as well, hence two entries for c.txt and one for each of the
    // others.
    EXPECT_EQ(ftp->copied.count(QStringLiteral("/c.txt")), 2) << "the suspended copy ran again";
    EXPECT_EQ(ftp->copied.count(QStringLiteral("/D/a.txt")), 1);
    EXPECT_EQ(ftp->copied.count(QStringLiteral("/D/b.txt")), 1);
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/D/a.txt"))), QByteArray("alpha"));
    EXPECT_TRUE(device->isBackupComplete());
}

TEST_F(BackupTest, NoFilesAreCopiedWhenTheDeviceWantsNoBackup)
{
    noJobTypes = {0, 1, 2, 3, 4};
    // makeBackupPhone would force this setting to true, so the device is made directly. The backup
    // still starts and holds a file group, which adds no copies.
    makeDevice(true, {{"Common.BackupDevice", false}});
    ftp->addFile(QStringLiteral("/c.txt"), "gamma");
    auto container = runBackup();
    ASSERT_TRUE(container);
    EXPECT_TRUE(ftp->copied.isEmpty());
    EXPECT_EQ(files->copiesAdded(), 0);
    EXPECT_FALSE(device->isBackupComplete()) << "a device that wants no backup is never marked backed up";
}

// The refusal is a null result, not a queued backup, and it applies from the moment startBackup
// returns, before the run loop has turned.
TEST_F(BackupTest, APhoneRunsOneBackupAtATime)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    auto first = manager->startBackup();
    ASSERT_TRUE(first);
    follow(first);
    EXPECT_TRUE(manager->isBackupRunning());
    EXPECT_FALSE(manager->startBackup()) << "a second backup while the first is being prepared";
    ASSERT_TRUE(runUntil([&] { return hasEnded(first); }));
    EXPECT_FALSE(manager->isBackupRunning());
    auto next = manager->startBackup();
    ASSERT_TRUE(next) << "once it ended, the next one starts";
    follow(next);
    ASSERT_TRUE(runUntil([&] { return hasEnded(next); }));
    // The second backup finds every file in the mirror; fetching them again would make this 6.
    EXPECT_EQ(ftp->copied.size(), 3) << "the files were copied once";
}

namespace {

// What a row of the backup shows, read at each report of the backup before
// its end: its text and second line, in order, repeats dropped.
struct StageRecorder {
    // Only neighbouring repeats are dropped, so a row that fell back from backing up to preparing
    // would show as a third entry.
    QStringList heads;
    QList<std::pair<QString, QString>> lines;
    // The clock at the latest report that still said preparing; -1 if there was none.
    double lastPreparing = -1;
    void record(const QVActionContainer& backup, const platform::Notification& note)
    {
        // The report of the end is left out, so what is recorded is the row while the backup runs.
        if (note.userInfo.contains(QStringLiteral("QVFeedEndActionKey")))
            return;
        const QString head = backup.displayString();
        const std::pair<QString, QString> line{head, backup.displaySubString()};
        if (heads.isEmpty() || heads.last() != head)
            heads.append(head);
        if (lines.isEmpty() || lines.last() != line)
            lines.append(line);
        if (head == platform::localizedString(containernames::kBackingUpPrepare))
            lastPreparing = clockNow();
    }
};

} // namespace

// The backup's row says what it is at: preparing while its parts wait for
// the phone's folders, then backing up, naming each file it copies; also a
// backup whose parts had nothing to do (read in this connection already,
// every file in the mirror) leaves preparing before it ends.
TEST_F(BackupTest, TheRowGoesFromPreparingToBackingUpNamingTheFilesItCopies)
{
    const QString preparing = platform::localizedString(containernames::kBackingUpPrepare);
    const QString backingUp = platform::localizedString(containernames::kBackingUp);
    // The contacts job stays, so the second pass can have an organizer part that ends with
    // "nothing to do".
    noJobTypes = {1, 2, 3, 4};
    makeBackupPhone();
    // Each copy takes 2 seconds, so the row has time to report the file's name.
    for (const QString& file : {QStringLiteral("/c.txt"), QStringLiteral("/D/a.txt"), QStringLiteral("/D/b.txt")})
        ftp->copyDelays.insert(file, 2.0);
    // Both passes use the same phone: the second finds nothing new because the first filled the
    // mirror.
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "nothing new" : "files to copy");
        if (again) {
            endCodes = {{0, jobcodes::kNothingToDo}};
            device->setBackupComplete(false);
        }
        const double started = clockNow();
        auto container = manager->startBackup();
        ASSERT_TRUE(container);
        StageRecorder row;
        // The handler takes a plain pointer so that it does not keep the container alive; the
        // local shared pointer does that. It is added before the loop turns, so the early reports
        // are recorded.
        container->addFeedBackNotification(&row, [&row, backup = container.get()](const platform::Notification& note) {
            row.record(*backup, note);
        });
        follow(container);
        ASSERT_TRUE(runUntil([&] { return hasEnded(container); }));
        // The handler refers to row, which ends with this pass, so it has to be taken off here.
        container->stopFeedBackNotification(&row);
        EXPECT_EQ(endCodeOf(container), 0);
        EXPECT_EQ(row.heads, (QStringList{preparing, backingUp}));
        // The 20 seconds of minimum wait plus half a second of slack. The check of heads above
        // makes sure that preparing was seen at all.
        EXPECT_LT(row.lastPreparing - started, 20.5) << "preparing only while the parts wait";
        // In the first pass each file name must appear beside the backing-up text; in the second
        // none may, as nothing is copied.
        for (const char* name : {"c.txt", "a.txt", "b.txt"})
            EXPECT_EQ(row.lines.contains({backingUp, QString::fromLatin1(name)}), !again) << name;
        EXPECT_TRUE(device->isBackupComplete());
    }
}

// Only a backup of every wanted file dates the last backup: a folder whose
// listing no pipe took leaves its files out, and is named.
TEST_F(BackupTest, AFolderWhoseListingWasRefusedIsNamedAndDatesNoBackup)
{
    noJobTypes = {0, 1, 2, 3, 4};
    makeBackupPhone();
    // Unlike a listing that starts and fails, this one is not accepted at all. The result is the
    // same: the folder is named once, in place of a.txt and b.txt inside it.
    refusedListings.insert(QStringLiteral("/D"));
    auto container = runBackup();
    ASSERT_TRUE(container);
    EXPECT_EQ(endCodeOf(container), containernames::kBackupIncomplete);
    EXPECT_EQ(std::static_pointer_cast<BackUpContainer>(container)->errorFileDescriptions(),
              QStringList{QStringLiteral("/D")});
    EXPECT_TRUE(container->feedBackErrorString().contains(QStringLiteral("/D")));
    EXPECT_EQ(backupRead(mirrorFileOf(QStringLiteral("/c.txt"))), QByteArray("gamma")) << "the rest is copied";
    EXPECT_FALSE(device->isBackupComplete());
    EXPECT_FALSE(device->devInfo()->objectForKey(QLatin1String(MFDevice::kLastBackupDateKey)).isValid());
}
