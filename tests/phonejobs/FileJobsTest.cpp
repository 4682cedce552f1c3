/*
 * Runs listing, copying, folder making and deleting jobs against an in-memory phone and a
 * temporary folder on the computer. A recording transfer notes each request in order and can fail
 * chosen paths, and a notifier collects the codes and percentages a requester is told. Tests post
 * jobs through the tree or straight to the device, wait for them, then compare the requests with
 * the files that arrived. A listing usually comes first, because the tree can only find entries it
 * has been told of.
 */
#include "../phone/FolderPhoneFixture.h"

#include "jobs/JobCodes.h"
#include "jobs/QVActionMachine.h"
#include "links/LinkCodes.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/FilesMirror.h"
#include "phonejobs/ActionCopyFileFolder.h"
#include "phonejobs/ActionGetDirectoryContent.h"
#include "phonejobs/FileJobMakers.h"
#include "phonejobs/FileJobNames.h"
#include "phonejobs/GroupActionCopyFolderToMac.h"
#include "phonejobs/GroupActionCopyFolderToMobile.h"

#include <QDirIterator>
#include <QTemporaryDir>

namespace {

using testing_support::runUntil;

// Notes what a file job tells its requester.
class FileJobNotify : public QVActionNotify {
public:
    bool startAction(QVAction& action) override
    {
        // The hook runs inside the job's start, which lets a test act on a job at the moment it
        // begins, for instance to suspend it.
        if (onStart)
            onStart(action);
        return true;
    }
    bool processAction(QVAction&, float percent) override
    {
        percents.append(percent);
        return true;
    }
    // Codes are appended, not overwritten, because a suspended job ends more than once: first with
    // kSuspended, then with its final code.
    void endAction(QVAction&, int err) override { codes.append(err); }
    QList<float> percents;
    QList<int> codes;
    std::function<void(QVAction&)> onStart;
};

QByteArray fileJobsRead(const QString& path)
{
    QFile file(path);
    // A missing file and an empty one both give an empty array, so files under test need some
    // content for a comparison to prove that they arrived.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The in-memory phone noting what it is asked, and failing copies of some names.
class RecordingFileTransfer : public CapableFileTransfer {
public:
    using CapableFileTransfer::CapableFileTransfer;
    int getDirectoryContentsAtPath(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // Noted before the failure check, so a request that is made to fail still counts as asked.
        // The copy methods below do the same.
        asked.append("list " + path);
        if (failing.contains(path)) {
            // The failure takes the path of a real one: the call itself returns 0 for accepted,
            // and the error reaches the job later through its callback.
            callback->finishWithErrorInMainThread(listingFailure, QVariant());
            return 0;
        }
        return CapableFileTransfer::getDirectoryContentsAtPath(path, callback);
    }
    int makeFolder(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        asked.append("mkdir " + path);
        return CapableFileTransfer::makeFolder(path, callback);
    }
    int deleteFile(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        asked.append("delete " + path);
        return CapableFileTransfer::deleteFile(path, callback);
    }
    int copyFromMobileToMac(const QString& file, const QString& folder, bool overwrite,
                            const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        asked.append("get " + file);
        if (failing.contains(file)) {
            callback->finishWithErrorInMainThread(links::kIOReturnIOError, QVariant());
            return 0;
        }
        return CapableFileTransfer::copyFromMobileToMac(file, folder, overwrite, callback);
    }
    int copyFromMacToMobile(const QString& file, const QString& folder, bool overwrite,
                            const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // A failing upload is looked up by where it would land on the phone, not by its source:
        // copying 2.jpg into /D/Up is matched as /D/Up/2.jpg.
        const QString target = folder + "/" + QFileInfo(file).fileName();
        asked.append("put " + target);
        if (failing.contains(target)) {
            callback->finishWithErrorInMainThread(links::kIOReturnIOError, QVariant());
            return 0;
        }
        return CapableFileTransfer::copyFromMacToMobile(file, folder, overwrite, callback);
    }
    QStringList asked;
    // Phone paths whose listing, copy to the computer or copy onto the phone fails.
    QSet<QString> failing;
    // What a failing listing ends with.
    int listingFailure = links::kIOReturnIOError;
};

class FileJobsTest : public FolderPhoneFixture {
protected:
    void SetUp() override
    {
        // The makers have to be in place before make() builds the device, which takes its file
        // transfer from them.
        filejobs::install(makers);
        makers.massStorageFTP = [this](MFDevice& owner, const QVariantMap&) {
            auto made = std::make_unique<RecordingFileTransfer>(owner, linkType);
            // The returned pointer gives the transfer away, and only raw pointers stay behind.
            // They are overwritten on each call, so after a test makes another phone, recording
            // and ftp refer to that newer one.
            ftp = recording = made.get();
            return made;
        };
        rootEntries = {rootFolder("D")};
        device = make({});
        ASSERT_TRUE(ftp);
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        mirror = FilesMirror::mirrorWithDevice(*device);
        ASSERT_TRUE(mirror);
        // The device gets a plain pointer while the test keeps ownership, so the mirror has to
        // outlive the device.
        device->setMirror(mirror.get());
        ftp->addFolder("/D");
        ftp->addFile("/D/a.jpg", QByteArray(2048, 'a'));
        ASSERT_TRUE(mac.isValid());
    }
    void TearDown() override
    {
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        // The order matters: the device goes before the mirror it points to. Left to the members'
        // own destruction it would be the reverse, since the mirror is declared after the device
        // and would be destroyed first.
        device.reset();
        mirror.reset();
    }
    // Lists a folder through the tree and waits for the listing.
    std::shared_ptr<DZDirectoryEntry> listed(const QString& path)
    {
        auto folder = manager->getDirectory(path);
        folder->update();
        // Both conditions are needed, as a folder may be marked up to date while a job on it is
        // still finishing. A time-out is not reported here; the caller's next check fails instead.
        runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); });
        return folder;
    }

    // Waits until the group posted through the tree has ended.
    void waitFor(const std::shared_ptr<QVAction>& job)
    {
        // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(job);
        ASSERT_TRUE(runUntil([&] { return job->hasEnded(); }, 30.0));
    }
    QStringList askedOf(const char* kind) const
    {
        QStringList list;
        // The filter keeps the order within one kind of request, but says nothing about how two
        // kinds were interleaved.
        for (const QString& line : recording->asked) {
            if (line.startsWith(QLatin1String(kind)))
                list.append(line);
        }
        return list;
    }

    RecordingFileTransfer* recording = nullptr;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
    QTemporaryDir mac;
};

TEST_F(FileJobsTest, DescriptionsDecideMerging)
{
    auto copy = ActionCopyFileFolder::actionFromMobileToMac("/Phone/a.jpg", "/home/me/D", 10, false, nullptr);
    EXPECT_EQ(copy->description(),
              QStringLiteral("ActionCopyFileFolder (MobileToMac) (Replace: NO): </Phone/a.jpg>  -->  </home/me/D>"));
    // Both jobs are posted before the loop turns, so the first is still waiting when the second
    // comes. The second post must then return the job already queued for the same path.
    auto first = manager->postActionIfNeccessary(ActionGetDirectoryContent::actionWithPath("/D", nullptr));
    auto second = manager->postActionIfNeccessary(ActionGetDirectoryContent::actionWithPath("/D", nullptr));
    EXPECT_EQ(first, second);
    EXPECT_EQ(copy->generateErrorString(-43),
              QStringLiteral("The file /Phone/a.jpg was not found."));
}

// Every copy names the folder it copies into, the mirror's folders too.
TEST_F(FileJobsTest, ACopyNamesItsDestinationFolderAlsoInsideTheMirror)
{
    listed("/D");
    const auto file = manager->getEntry("/D/a.jpg");
    ASSERT_TRUE(file);
    const QString mirrorFolder = manager->mirrorFolderForEntry(*file);
    // The added slash makes sure the folder lies below the base path; a neighbour whose name
    // merely begins with the same letters would not pass.
    ASSERT_TRUE(mirrorFolder.startsWith(FilesMirror::mirrorBasePath() + QLatin1Char('/'))) << mirrorFolder.toStdString();
    struct Case {
        std::shared_ptr<ActionCopyFileFolder> job;
        QString destination;
    };
    // The destination has to be named whether the folder is the file's own place in the mirror, a
    // mirror folder that belongs to another path, or a folder elsewhere. The last row copies out
    // of the mirror, where the phone's folder is the destination.
    const Case cases[] = {
        {ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", mirrorFolder, 10, false, nullptr), mirrorFolder},
        {ActionCopyFileFolder::actionFromMobileToMac("/a.jpg", mirrorFolder, 10, false, nullptr), mirrorFolder},
        {ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", mac.path(), 10, false, nullptr), mac.path()},
        {ActionCopyFileFolder::actionFromMacToMobile(mirrorFolder + QStringLiteral("/a.jpg"), "/D", 10, false,
                                                     nullptr),
         QStringLiteral("/D")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.job->displayString(), QStringLiteral("Copying ") + c.destination);
}

TEST_F(FileJobsTest, ListCopyMakeAndDeleteThroughTheTree)
{
    auto folder = listed("/D");
    auto file = manager->getEntry("/D/a.jpg");
    ASSERT_TRUE(file);
    // The separator is taken from the locale, so that the test passes on any machine: 2048 reads
    // as 2,048 bytes in English.
    EXPECT_EQ(file->displayableSize(), QStringLiteral("2") + QLocale().groupSeparator() + QStringLiteral("048 bytes"));

    QList<float> progress;
    file->listenForPercentUpdateNotifications(this, [&](const platform::Notification& n) {
        progress.append(n.userInfo.value(dztree::kPercentKey).toFloat());
    });
    file->copyToMacDirectory(mac.path());
    // The file can exist before the copy has finished with it, so the test also waits until no job
    // is left on the entry.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(mac.filePath("a.jpg")) && !file->hasActionsInProgress(); }));
    EXPECT_EQ(fileJobsRead(mac.filePath("a.jpg")), QByteArray(2048, 'a'));
    EXPECT_EQ(file->status(), dztree::kUpToDate);
    EXPECT_FALSE(progress.isEmpty());
    // The listener writes to a local list by reference and has to be gone before that list is.
    file->stopListeningForPercentUpdateNotifications(this);

    // The mirror holds it now: a second copy asks nothing of the phone.
    ftp->files.remove("/D/a.jpg");
    QTemporaryDir other;
    auto notify = std::make_shared<FileJobNotify>();
    // The phone no longer has the file, so a 0 and the full 2048 bytes can only come from the copy
    // that the first transfer left in the mirror.
    auto again = ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", other.path(), 2048, false, notify);
    ASSERT_TRUE(device->addAction(again));
    ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
    EXPECT_EQ(notify->codes, QList<int>{0});
    EXPECT_EQ(fileJobsRead(QDir(other.path()).filePath("a.jpg")), QByteArray(2048, 'a'));

    QFile up(mac.filePath("up.txt"));
    ASSERT_TRUE(up.open(QIODevice::WriteOnly));
    up.write("hello");
    // Closing writes out the buffered bytes; the copy reads the file by its name and might
    // otherwise find it empty.
    up.close();
    folder->copyToMobile(up.fileName());
    ASSERT_TRUE(runUntil([&] { return ftp->files.contains("/D/up.txt") && !folder->hasActionsInProgress(); }));
    EXPECT_EQ(ftp->files.value("/D/up.txt"), QByteArray("hello"));

    folder->makeFolder("New");
    ASSERT_TRUE(runUntil([&] { return ftp->folders.contains("/D/New"); }));
    // The new folder causes another listing. The entry for the uploaded file is only looked up
    // once that has settled.
    runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); });
    auto upEntry = manager->getEntry("/D/up.txt");
    ASSERT_TRUE(upEntry);
    upEntry->deleteEntry();
    ASSERT_TRUE(runUntil([&] { return !ftp->files.contains("/D/up.txt"); }));
}

TEST_F(FileJobsTest, ACopyOntoAnExistingFileWithoutReplaceEndsWithMinus48)
{
    listed("/D");
    QFile existing(mac.filePath("a.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    auto notify = std::make_shared<FileJobNotify>();
    auto copy = ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", mac.path(), 2048, false, notify);
    ASSERT_TRUE(device->addAction(copy));
    ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
    EXPECT_EQ(notify->codes, QList<int>{-48});
    // The message has to name the file on the computer, since that is the one in the way, and not
    // the phone's.
    EXPECT_TRUE(copy->feedBackErrorString().contains(mac.filePath("a.jpg")));
    EXPECT_EQ(fileJobsRead(mac.filePath("a.jpg")), QByteArray("mine"));

    // A failing fetch removes nothing it did not write.
    auto missing = std::make_shared<FileJobNotify>();
    // Replacing is allowed this time, so the copy gets as far as asking the phone, which has no
    // such file and causes the -43. The a.jpg already in the folder must survive the clean-up
    // after that failure.
    auto gone = ActionCopyFileFolder::actionFromMobileToMac("/D/none.jpg", mac.path(), 5, true, missing);
    ASSERT_TRUE(device->addAction(gone));
    ASSERT_TRUE(runUntil([&] { return !missing->codes.isEmpty(); }));
    EXPECT_EQ(missing->codes, QList<int>{-43});
    EXPECT_TRUE(QFileInfo::exists(mac.filePath("a.jpg")));
}

// The names of the files below folder, wherever they lie.
QStringList fileJobsNamesBelow(const QString& folder)
{
    QStringList names;
    // Hidden matters here: a name such as ..: starts with a dot, would be skipped without the
    // flag, and a check for its absence would then pass for the wrong reason.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        names.append(QFileInfo(walk.next()).fileName());
    return names;
}

// A copy either way keeps its mirror copy inside the mirror: a phone path
// whose names only become ".." once the mirror drops their ':' has no
// mirror copy, and the file still reaches the folder chosen for it.
TEST_F(FileJobsTest, ACopyWhosePhoneNamesWouldLeadOutOfTheMirrorStaysInside)
{
    // Each path() call goes up one level, so an anchor of /s/m/p gives /s. Searching from there
    // also finds files that landed beside the mirror instead of in it.
    const QString support = QFileInfo(QFileInfo(mirror->getMirrorAnchorPath()).path()).path();
    QString deep = QStringLiteral("/D");
    // Four levels up from the mirror's copy of /D is the mirrors' folder.
    for (int level = 0; level < 4; ++level) {
        // After four rounds the path is /D/..:/..:/..:/..: and each level exists on the phone.
        // With the colons dropped, every one of these names would become a step upwards.
        deep += QStringLiteral("/..:");
        ftp->addFolder(deep);
    }
    // The first row climbs through its folders and the second through the file's own name. The
    // third has a colon too, but 12:30.jpg without it is still an ordinary name, so it may be
    // mirrored.
    const struct {
        QString phonePath;
        QString landsAs;   // in the chosen folder
        bool mirrored;     // a copy stays in the mirror
    } cases[] = {
        {deep + QStringLiteral("/x.jpg"), QStringLiteral("x.jpg"), false},
        {QStringLiteral("/D/..:"), QStringLiteral("..:"), false},
        {QStringLiteral("/D/12:30.jpg"), QStringLiteral("12:30.jpg"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phonePath.toStdString());
        // Each file holds its own name as content, so that a mix-up between rows would show.
        ftp->addFile(c.phonePath, c.landsAs.toUtf8());
        QTemporaryDir chosen;
        auto notify = std::make_shared<FileJobNotify>();
        // The size handed over is 5 in each row, while the contents are 5, 3 and 9 bytes long. It
        // must not limit or pad what is written.
        auto copy = ActionCopyFileFolder::actionFromMobileToMac(c.phonePath, chosen.path(), 5, true, notify);
        ASSERT_TRUE(device->addAction(copy));
        ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
        EXPECT_EQ(notify->codes, QList<int>{0});
        EXPECT_EQ(fileJobsRead(QDir(chosen.path()).filePath(c.landsAs)), c.landsAs.toUtf8());
        // The listing includes hidden items and has to hold exactly one name, so a leftover
        // partial file would be noticed as well.
        EXPECT_EQ(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{c.landsAs});
        // An empty path is the mirror's way of saying that it has no place for this file.
        const QString mirrored = mirror->getMirrorPath(c.phonePath);
        EXPECT_EQ(!mirrored.isEmpty(), c.mirrored);
        if (c.mirrored)
            EXPECT_EQ(fileJobsRead(mirrored), c.landsAs.toUtf8());
    }
    EXPECT_FALSE(fileJobsNamesBelow(support).contains(QStringLiteral("x.jpg")));
    EXPECT_FALSE(fileJobsNamesBelow(support).contains(QStringLiteral("..:")));
    EXPECT_FALSE(fileJobsNamesBelow(support).contains(QStringLiteral("12:30.jpg"))) << "the mirror drops the ':'";

    // From the computer into such a folder: the phone gets the file, the
    // mirror no copy of it.
    QFile up(mac.filePath("far-up.txt"));
    ASSERT_TRUE(up.open(QIODevice::WriteOnly));
    up.write("hello");
    up.close();
    auto notify = std::make_shared<FileJobNotify>();
    // The same rule in the other direction: a mirror path that cannot be used must not stop the
    // upload, which still ends with 0.
    auto send = ActionCopyFileFolder::actionFromMacToMobile(up.fileName(), deep, 5, true, notify);
    ASSERT_TRUE(device->addAction(send));
    ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
    EXPECT_EQ(notify->codes, QList<int>{0});
    EXPECT_EQ(ftp->files.value(deep + QStringLiteral("/far-up.txt")), QByteArray("hello"));
    EXPECT_FALSE(fileJobsNamesBelow(support).contains(QStringLiteral("far-up.txt")));
}

// A phone's file named ".." has no place in any folder: the copy is refused
// and says why, and nothing is written.
TEST_F(FileJobsTest, ACopyOfAFileNamedUpIsRefusedWithItsName)
{
    auto notify = std::make_shared<FileJobNotify>();
    auto copy = ActionCopyFileFolder::actionFromMobileToMac(QStringLiteral("/D/.."), mac.path(), 5, true, notify);
    ASSERT_TRUE(device->addAction(copy));
    ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
    EXPECT_EQ(notify->codes, QList<int>{filejobnames::kUnsafeName});
    EXPECT_TRUE(copy->feedBackErrorString().contains(QStringLiteral("/D/.."))) << copy->feedBackErrorString().toStdString();
    // Hidden items are counted too, because anything written under a name made of dots would
    // otherwise go unseen.
    EXPECT_TRUE(QDir(mac.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(FileJobsTest, ProgressReadsBytesWhenTheConnectionSaysZero)
{
    auto notify = std::make_shared<FileJobNotify>();
    auto copy = ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", mac.path(), 2048, false, notify);
    // The qualified call bypasses virtual dispatch and runs the base class's start alone. The job
    // is never added to the device; the test feeds its callback by hand instead.
    copy->ActionDeviceCallback::startAction();
    // The connection reports 0 percent, so the share is worked out from the bytes: 512 of 2048 is
    // 25. Without an expected size, as in the second job, there is nothing to divide by and the
    // reported 40 is passed on.
    copy->deviceCallback()->registerProgress(512, 0.0f);
    auto unknown = ActionCopyFileFolder::actionFromMobileToMac("/D/a.jpg", mac.path(), 0, false, notify);
    unknown->ActionDeviceCallback::startAction();
    unknown->deviceCallback()->registerProgress(512, 40.0f);
    EXPECT_EQ(notify->percents, (QList<float>{25.0f, 40.0f}));
}

TEST_F(FileJobsTest, AVanishedFolderLeavesTheTree)
{
    listed("/D");
    // The tree is told of a folder the phone does not have. Its listing fails for that reason, and
    // the entry has to disappear instead of staying behind as an unreadable folder.
    manager->updateDirectory("/", {rootFolder("D"), rootFolder("Gone")});
    auto gone = manager->getEntry("/Gone");
    ASSERT_TRUE(gone);
    gone->update();
    ASSERT_TRUE(runUntil([&] { return !manager->getEntry("/Gone"); }));
}

// Only the phone's refusal marks a folder read but unreadable; a listing that
// timed out or broke on the line leaves it unread, and the next update lists
// it.
TEST_F(FileJobsTest, AFolderIsUnreadableOnlyWhenThePhoneRefusesIt)
{
    const struct {
        const char* name;
        int code;
        bool refused;
    } cases[] = {
        {"request timed out", links::kErrRequestTimeout, false},
        {"transport time-out", links::kIOReturnTimeout, false},
        {"I/O error on the line", links::kIOReturnIOError, false},
        {"line died", links::kErrTransportDied, false},
        {"not connected", links::kErrNotConnected, false},
        {"phone busy (service unavailable)", 0xD3, false},
        {"cancelled", jobcodes::kTransportCancelled, false},
        // Last: a folder once marked unreadable keeps the mark.
        {"forbidden", 0xC3, true},
        {"unauthorized", 0xC1, true},
    };
    listed("/");
    auto folder = listed("/D");
    ASSERT_FALSE(folder->isGhostFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the folder count as unread again, since earlier steps left it up to date and the
        // update is meant to ask the phone.
        folder->setOutOfDate();
        recording->failing = {"/D"};
        recording->listingFailure = c.code;
        recording->asked.clear();
        waitFor(folder->update());
        // Exactly one request: a failed listing is not repeated by itself.
        EXPECT_EQ(askedOf("list"), QStringList{"list /D"});
        runUntil([&] { return !folder->hasActionsInProgress(); });
        if (c.refused) {
            EXPECT_EQ(folder->status(), dztree::kUpToDate);
            EXPECT_TRUE(folder->isGhostFile());
            // The steps below expect the folder to recover, which one marked as unreadable does
            // not do.
            continue;
        }
        EXPECT_NE(folder->status(), dztree::kUpToDate) << "the folder stays unread";
        EXPECT_FALSE(folder->isGhostFile());
        recording->failing.clear();
        recording->asked.clear();
        // There is no setOutOfDate() this time. That the phone is asked again shows that the
        // failed listing itself left the folder unread.
        listed("/D");
        EXPECT_EQ(askedOf("list"), QStringList{"list /D"}) << "listed again";
        EXPECT_EQ(folder->status(), dztree::kUpToDate);
        EXPECT_TRUE(manager->getEntry("/D/a.jpg"));
    }
}

TEST_F(FileJobsTest, JobsNoPipeServesEndAtOnceAsNotConnected)
{
    // A phone without a file-transfer connection has no pipe for file jobs.
    makers.massStorageFTP = nullptr;
    // Made after the maker is taken away, so this device has no file transfer; the fixture's own
    // device was built earlier and keeps its own.
    auto bare = make({});
    auto* tree = dynamic_cast<DZDataManager*>(bare->dataManager());
    ASSERT_TRUE(tree);
    // Without a connection nothing can be listed, so the entries are put into the tree by hand.
    tree->updateDirectory("/P", {FTPFile::ftpFileWithAttributes({{FTPFile::kName, "k.jpg"}}, "/P", nullptr)});
    auto folder = tree->getEntry("/P");
    auto job = folder->makeFolder("New");
    ASSERT_TRUE(job);
    // The loop has not turned since the job was posted, so it must have ended within the call. The
    // new folder must not show in the tree either, as nothing will ever create it.
    EXPECT_TRUE(job->hasEnded());
    EXPECT_FALSE(folder->entryWithName("New"));

    auto file = tree->getEntry("/P/k.jpg");
    // A deletion that cannot be carried out has to leave the entry as it was, with the same status
    // and no job still counted on it.
    const int before = file->status();
    file->deleteEntry();
    EXPECT_EQ(file->status(), before);
    EXPECT_EQ(file->countOfJobs(), 0u);

    folder->update();
    EXPECT_EQ(folder->status(), dztree::kOutOfDate);
    EXPECT_FALSE(folder->isGhostFile());
}

TEST_F(FileJobsTest, ASuspendedCopyEndsSuspendedAndStartsAgainFromTheBeginning)
{
    ftp->addFile("/D/suspended.jpg", QByteArray(2048, 's'));
    listed("/D");
    auto notify = std::make_shared<FileJobNotify>();
    auto copy = ActionCopyFileFolder::actionFromMobileToMac("/D/suspended.jpg", mac.path(), 2048, true, notify);
    // The wish to suspend is given before the job is even queued and is kept until it runs. A
    // second wish is refused while the first is pending.
    ASSERT_TRUE(copy->doSuspendAction());
    EXPECT_FALSE(copy->doSuspendAction()) << "asked once";
    ASSERT_TRUE(device->addAction(copy));
    ASSERT_TRUE(runUntil([&] { return copy->hasEnded(); }));
    EXPECT_EQ(notify->codes, (QList<int>{jobcodes::kSuspended, 0}));
    // Two requests for the same file show that the second run fetches it anew and does not
    // continue where the first stopped.
    EXPECT_EQ(askedOf("get"), (QStringList{"get /D/suspended.jpg", "get /D/suspended.jpg"}));
    EXPECT_EQ(fileJobsRead(mac.filePath("suspended.jpg")), QByteArray(2048, 's'));
}

TEST_F(FileJobsTest, ACopyOnAPhoneOfTheLGFamilyIsNotSuspended)
{
    // An empty string leaves the setting out of the row altogether. The lg2/x row shows that it is
    // enough for the value to begin with lg.
    struct Case {
        const char* smsProtocol;
        bool suspends;
    } cases[] = {{"", true}, {"Nokia", true}, {"lg", false}, {"lg2/x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smsProtocol);
        QVariantMap row;
        if (*c.smsProtocol)
            row.insert("Dorvanti.SMSProtocol", c.smsProtocol);
        auto phone = make(row);
        auto phoneMirror = FilesMirror::mirrorWithDevice(*phone);
        ASSERT_TRUE(phoneMirror);
        ftp->addFolder("/D");
        ftp->addFile("/D/s.jpg", QByteArray(100, 's'));
        QTemporaryDir into;
        auto notify = std::make_shared<FileJobNotify>();
        QList<bool> answers;
        // Only the first start asks for a suspension. The job starts again after being suspended,
        // and asking each time would keep it from finishing.
        notify->onStart = [&](QVAction& job) {
            if (answers.isEmpty())
                answers.append(job.doSuspendAction());
        };
        auto copy = ActionCopyFileFolder::actionFromMobileToMac("/D/s.jpg", into.path(), 100, true, notify);
        ASSERT_TRUE(phone->addAction(copy));
        ASSERT_TRUE(runUntil([&] { return copy->hasEnded(); }));
        EXPECT_EQ(answers, QList<bool>{c.suspends});
        EXPECT_EQ(notify->codes, c.suspends ? (QList<int>{jobcodes::kSuspended, 0}) : QList<int>{0});
        // The count begins at zero for each row, because every new phone brings its own recording
        // transfer.
        EXPECT_EQ(askedOf("get").size(), c.suspends ? 2 : 1) << "a suspended copy starts again from the beginning";
        EXPECT_EQ(fileJobsRead(QDir(into.path()).filePath("s.jpg")), QByteArray(100, 's'));
        // TearDown only looks after the fixture's device, so each extra phone has its queue shut
        // down here before it is destroyed.
        phone->actionMachine()->announceQuitWithLoops(5);
        phone.reset();
    }
}

TEST_F(FileJobsTest, ATreeIsListedBreadthFirst)
{
    for (const char* folder : {"/T", "/T/A", "/T/A/A1", "/T/A/A2", "/T/B"})
        ftp->addFolder(folder);
    listed("/T");
    recording->asked.clear();
    // The last argument forces the update, so /T is listed again although it was read just before;
    // the clearing above keeps that earlier request out of the comparison.
    auto group = manager->postAction(manager->getEntry("/T")->actionToUpdateWholeSubtreeWithPriority(1, true));
    waitFor(group);
    // Both folders of the first level come before those of the second. Going depth first, /T/A/A1
    // would be listed ahead of /T/B.
    EXPECT_EQ(askedOf("list"), (QStringList{"list /T", "list /T/A", "list /T/B", "list /T/A/A1", "list /T/A/A2"}));
    EXPECT_EQ(group->description(), QStringLiteral("<GroupActionUpdateDirectoryTree: /T forcesUpdates:YES>"));
}

TEST_F(FileJobsTest, ATreeListingGoesOnPastAFailedFolderAndEndsWithThatFailure)
{
    for (const char* folder : {"/T", "/T/A", "/T/B", "/T/B/B1"})
        ftp->addFolder(folder);
    listed("/T");
    recording->failing.insert("/T/A");
    recording->asked.clear();
    auto notify = std::make_shared<FileJobNotify>();
    auto group = manager->getEntry("/T")->actionToUpdateWholeSubtreeWithPriority(1, true);
    group->setNotify(notify);
    ASSERT_TRUE(manager->postAction(group));
    waitFor(group);
    // The failed /T/A does not hold up its neighbour, and /T/B/B1, found only through the listing
    // of /T/B, is still reached.
    EXPECT_EQ(askedOf("list"), (QStringList{"list /T", "list /T/A", "list /T/B", "list /T/B/B1"}));
    EXPECT_EQ(notify->codes, QList<int>{links::kIOReturnIOError}) << "the last listing succeeded";
    EXPECT_TRUE(group->feedBackErrorString().contains("/T/A")) << group->feedBackErrorString().toStdString();
    // This also covers /T/B/B1, whose path contains the same text, so only the failed folder is
    // named.
    EXPECT_FALSE(group->feedBackErrorString().contains("/T/B"));
}

TEST_F(FileJobsTest, APhoneFolderCopiedToTheDesktopKeepsItsName)
{
    ftp->addFolder("/Trip");
    ftp->addFolder("/Trip/Day");
    ftp->addFile("/Trip/a.jpg", "A");
    ftp->addFile("/Trip/Day/b.jpg", "B");
    listed("/");
    auto trip = manager->getEntry("/Trip");
    ASSERT_TRUE(trip);
    trip->copyToMacDirectory(mac.path());
    // The deepest file is awaited, with both the folder's own name and its sub-folder in the
    // expected path.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(mac.filePath("Trip/Day/b.jpg")); }, 30.0));
    runUntil([&] { return !trip->hasActionsInProgress(); });
    EXPECT_EQ(fileJobsRead(mac.filePath("Trip/a.jpg")), QByteArray("A"));
    EXPECT_EQ(fileJobsRead(mac.filePath("Trip/Day/b.jpg")), QByteArray("B"));
}

TEST_F(FileJobsTest, ACopyToTheDesktopStopsAtTheFirstFailure)
{
    ftp->addFolder("/S");
    for (const char* name : {"/S/1.jpg", "/S/2.jpg", "/S/3.jpg"})
        ftp->addFile(name, "x");
    recording->failing.insert("/S/2.jpg");
    listed("/");
    auto notify = std::make_shared<FileJobNotify>();
    auto group = GroupActionCopyFolderToMac::copyMobileDirectory("/S", mac.path(), false, notify);
    ASSERT_TRUE(device->addAction(group));
    waitFor(group);
    EXPECT_EQ(notify->codes, QList<int>{links::kIOReturnIOError});
    // The third file is never requested: a copy to the computer gives up at the first failure,
    // unlike the upload of a folder further down, which tries every file.
    EXPECT_EQ(askedOf("get"), (QStringList{"get /S/1.jpg", "get /S/2.jpg"}));
    EXPECT_TRUE(QFileInfo::exists(mac.filePath("S/1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(mac.filePath("S/3.jpg")));
    // The row names what did not arrive.
    const QString text = group->feedBackErrorString();
    // The text lists the file that failed together with the one no longer tried, so the user sees
    // everything that is absent.
    EXPECT_TRUE(text.contains("S/2.jpg, S/3.jpg")) << text.toStdString();
    EXPECT_FALSE(text.contains("S/1.jpg")) << text.toStdString();
    // An ordinary error stops the group, whereas a suspended copy or one with nothing to do lets
    // it carry on.
    EXPECT_TRUE(GroupActionCopyFolderToMac::isFatalError(-5));
    EXPECT_FALSE(GroupActionCopyFolderToMac::isFatalError(jobcodes::kSuspended));
    EXPECT_FALSE(GroupActionCopyFolderToMac::isFatalError(jobcodes::kNothingToDo));
}

// A sub-folder the phone would not list is left out, also what the tree
// still holds of it from before; the rest arrives and the group ends with the
// listing's failure, naming the folder.
TEST_F(FileJobsTest, ACopyToTheDesktopLeavesOutAFolderThePhoneWouldNotList)
{
    for (const char* folder : {"/S", "/S/A", "/S/B"})
        ftp->addFolder(folder);
    ftp->addFile("/S/top.jpg", "top");
    ftp->addFile("/S/A/a.jpg", "a");
    ftp->addFile("/S/B/b.jpg", "b");
    listed("/");
    listed("/S");
    // Listed while it still works, so the tree knows b.jpg when the phone later refuses the
    // folder. Copying from this old knowledge is what must not happen.
    listed("/S/B");
    ASSERT_TRUE(manager->getEntry("/S/B/b.jpg"));
    recording->failing.insert("/S/B");
    recording->asked.clear();
    auto notify = std::make_shared<FileJobNotify>();
    auto group = GroupActionCopyFolderToMac::copyMobileDirectory("/S", mac.path(), false, notify);
    ASSERT_TRUE(device->addAction(group));
    waitFor(group);
    EXPECT_EQ(notify->codes, QList<int>{links::kIOReturnIOError});
    // The sub-folder's file is fetched before the one lying directly in /S, and nothing is
    // requested from /S/B.
    EXPECT_EQ(askedOf("get"), (QStringList{"get /S/A/a.jpg", "get /S/top.jpg"}));
    EXPECT_EQ(fileJobsRead(mac.filePath("S/top.jpg")), QByteArray("top"));
    EXPECT_EQ(fileJobsRead(mac.filePath("S/A/a.jpg")), QByteArray("a"));
    // Not even an empty folder is created for the part that was left out, so the computer does not
    // show a folder that looks complete.
    EXPECT_FALSE(QFileInfo::exists(mac.filePath("S/B")));
    const QString text = group->feedBackErrorString();
    EXPECT_TRUE(text.contains("S/B")) << text.toStdString();
    EXPECT_FALSE(text.contains("top.jpg")) << text.toStdString();

    // Without the source's own listing nothing is copied.
    recording->failing = {"/S"};
    recording->asked.clear();
    QTemporaryDir other;
    auto notified = std::make_shared<FileJobNotify>();
    auto unlisted = GroupActionCopyFolderToMac::copyMobileDirectory("/S", other.path(), false, notified);
    ASSERT_TRUE(device->addAction(unlisted));
    waitFor(unlisted);
    EXPECT_EQ(notified->codes, QList<int>{links::kIOReturnIOError});
    EXPECT_TRUE(askedOf("get").isEmpty());
}

// Every file is tried; the group ends with the first failure even when the
// last copy succeeds, names what did not arrive and shows what did.
TEST_F(FileJobsTest, ADesktopFolderCopyEndsWithItsFirstFailure)
{
    auto folder = listed("/D");
    QDir(mac.path()).mkpath("Up/In");
    for (const char* name : {"Up/1.jpg", "Up/2.jpg", "Up/3.jpg", "Up/In/4.jpg"}) {
        QFile file(mac.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file contains its relative path, so the checks on the phone can tell which source a
        // file came from.
        file.write(name);
    }
    // Given as the phone's path, because uploads are matched by their target.
    recording->failing.insert("/D/Up/2.jpg");
    recording->asked.clear();
    auto notify = std::make_shared<FileJobNotify>();
    auto group = GroupActionCopyFolderToMobile::actionWithSource(mac.filePath("Up"), "/D", notify);
    ASSERT_TRUE(device->addAction(group));
    waitFor(group);
    // The failure of the second file stops neither the third nor the one in the sub-folder.
    EXPECT_EQ(askedOf("put"),
              (QStringList{"put /D/Up/1.jpg", "put /D/Up/2.jpg", "put /D/Up/3.jpg", "put /D/Up/In/4.jpg"}));
    EXPECT_EQ(notify->codes, QList<int>{links::kIOReturnIOError});
    const QString text = group->feedBackErrorString();
    EXPECT_TRUE(text.contains("Up/2.jpg")) << text.toStdString();
    // Files that did arrive must stay out of the message, which would otherwise suggest sending
    // them again.
    EXPECT_FALSE(text.contains("3.jpg")) << text.toStdString();
    EXPECT_EQ(ftp->files.value("/D/Up/3.jpg"), QByteArray("Up/3.jpg"));
    // The phone's folder is listed anew: the copied folder shows.
    ASSERT_TRUE(runUntil([&] { return bool(manager->getEntry("/D/Up")) && !folder->hasActionsInProgress(); }));
    EXPECT_FALSE(manager->getEntry("/D/Up")->isSpeculative());
}

TEST_F(FileJobsTest, ADesktopFolderGoesUpWithoutItsHiddenItems)
{
    auto folder = listed("/D");
    QDir(mac.path()).mkpath("Up");
    for (const char* name : {"Up/.hidden", "Up/pic.jpg"}) {
        QFile file(mac.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    recording->asked.clear();
    auto job = folder->copyToMobile(mac.filePath("Up"));
    waitFor(job);
    // The two lists are joined kind by kind, so this shows one folder made and one file sent, with
    // no request for the hidden file.
    EXPECT_EQ(askedOf("mkdir") + askedOf("put"), (QStringList{"mkdir /D/Up", "put /D/Up/pic.jpg"}));
    EXPECT_FALSE(ftp->files.contains("/D/Up/.hidden"));
    EXPECT_EQ(ftp->files.value("/D/Up/pic.jpg"), QByteArray("Up/pic.jpg"));
}

TEST_F(FileJobsTest, MakeFoldersAsksOnlyForTheMissingOnes)
{
    ftp->addFolder("/Phone");
    ftp->addFolder("/Phone/A");
    // Listing /Phone tells the tree that A exists already. Only B is then unknown, and neither of
    // its parents is asked for again.
    listed("/Phone");
    recording->asked.clear();
    waitFor(manager->createFolders({"/Phone/A/B"}));
    EXPECT_EQ(askedOf("mkdir"), QStringList{"mkdir /Phone/A/B"});
    EXPECT_TRUE(ftp->folders.contains("/Phone/A/B"));
}

TEST_F(FileJobsTest, AFolderIsDeletedChildrenFirst)
{
    ftp->addFolder("/X");
    ftp->addFolder("/X/empty");
    ftp->addFile("/X/f.txt", "f");
    listed("/");
    // The listing supplies the children. A sub-folder and a file are both present, so the order of
    // deletion can be seen: the folder itself has to come last, once it is empty.
    listed("/X");
    recording->asked.clear();
    auto job = manager->getEntry("/X")->deleteEntry();
    waitFor(job);
    EXPECT_EQ(askedOf("delete"), (QStringList{"delete /X/empty", "delete /X/f.txt", "delete /X"}));
    EXPECT_EQ(job->description(), QStringLiteral("<GroupActionDeleteFolder: /X"));
    EXPECT_FALSE(ftp->folders.contains("/X"));
}

} // namespace
