#include "DesktopStoreFixture.h"
#include "HangGuard.h"
#include "platform/WorkerTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <future>
#include <optional>
#include <thread>


using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace {

// The pull's file work (staging, flushing, moving into place, the state file)
// runs on a worker thread, so a pull never holds the GUI thread on the disk.
class DesktopStoreWorkerTest : public desktopstore_test::DesktopStoreFixture {
protected:
    QStringList contactFiles() const
    {
        return QDir(root() + QStringLiteral("/contacts")).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name);
    }
    void phoneAdds(int first, int count)
    {
        sync(
            phone,
            [&](ISyncSession& s) {
                for (int i = first; i < first + count; ++i)
                    s.pushChangesFromRecord(contact(QStringLiteral("Name%1").arg(i)), QStringLiteral("c%1").arg(i));
            },
            {}, desktopstore_test::kStoreEntities);
    }
    bool syncDesktop(DesktopStore& on)
    {
        bool finished = false;
        bool ended = false;
        on.synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        return testing_support::runUntil([&] { return ended; }) && finished;
    }
};

} // namespace

TEST_F(DesktopStoreWorkerTest, PullWritesItsFilesOffTheCallingThreadAndEndsOnIt)
{
    phoneAdds(1, 3);
    std::atomic<int> workerSteps{0};
    std::atomic<int> callerSteps{0};
    const std::thread::id caller = std::this_thread::get_id();
    store->setPullStepObserver([&] { ++(std::this_thread::get_id() == caller ? callerSteps : workerSteps); });
    ASSERT_TRUE(syncDesktop(*store));
    // Three files staged, the plan, three moves: all on the worker; the step
    // after the hub took the session on the caller's thread.
    EXPECT_EQ(workerSteps, 7);
    EXPECT_EQ(callerSteps, 1);
    EXPECT_EQ(contactFiles(), (QStringList{"c1.vcf", "c2.vcf", "c3.vcf"}));
    EXPECT_EQ(platform::WorkerTask::inFlight(), 0);
    // The hub took the session: the phone gets nothing back, and the store
    // finds its own files unchanged.
    EXPECT_TRUE(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.isEmpty());
    EXPECT_TRUE(store->pendingChanges().isEmpty());
}

// A store that goes (the program quits) while its pull's files are being
// written ends that pull first: the files are in place, the state file holds
// them and the hub heard the store accept the changes, so a new start neither
// pushes them back nor pulls them again.
TEST_F(DesktopStoreWorkerTest, StoreGoingWhileItsPullIsOnTheWorkerEndsThePullFirst)
{
    phoneAdds(1, 4);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    store->setPullStepObserver([&, released] {
        if (!first || QThread::currentThread() == qApp->thread())
            return;
        first = false;
        entered.set_value();
        released.wait();
    });
    bool ended = false;
    store->synchronize([&](bool) { ended = true; });
    // The pull's plan is made once its callback is delivered; its file work
    // then waits in the first step.
    std::future<void> inWork = entered.get_future();
    // (The session's scan runs on a worker before it.)
    desktopstore_test::turnRealEventsUntil(
        [&] { return inWork.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    ASSERT_EQ(inWork.wait_for(std::chrono::milliseconds(testing_support::kHangGuardMs)), std::future_status::ready);
    EXPECT_FALSE(ended);
    release.set_value();
    store.reset();
    EXPECT_TRUE(ended);

    EXPECT_EQ(contactFiles(), (QStringList{"c1.vcf", "c2.vcf", "c3.vcf", "c4.vcf"}));
    // The plan went with the staged files.
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/.marvesto-pull")));
    DesktopStore again(manager(), root());
    EXPECT_TRUE(again.pendingChanges().isEmpty());
    int reads = 0;
    again.setFileReadObserver([&](const QString&) { ++reads; });
    ASSERT_TRUE(syncDesktop(again));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(contactFiles().size(), 4);
    EXPECT_TRUE(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.isEmpty());
}

// A sync asked for while the store goes starts nothing and says so.
TEST_F(DesktopStoreWorkerTest, SyncAskedForByThePullsEndWhileTheStoreGoesStartsNothing)
{
    phoneAdds(1, 2);
    bool asked = false;
    bool answered = false;
    bool finishedAgain = true;
    DesktopStore* going = store.get();
    // The pull's file work is held in its first step until the store goes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inWork{false};
    store->setPullStepObserver([&, released] {
        if (QThread::currentThread() == qApp->thread() || inWork.exchange(true))
            return;
        released.wait();
    });
    store->synchronize([&](bool) {
        if (asked)
            return;
        asked = true;
        going->synchronize([&](bool ok) {
            answered = true;
            finishedAgain = ok;
        });
    });
    ASSERT_TRUE(desktopstore_test::turnRealEventsUntil([&] { return inWork.load(); }));
    release.set_value();
    store.reset();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(finishedAgain);
    EXPECT_EQ(contactFiles().size(), 2);
}

namespace {

QByteArray scannedCard(const QString& uid)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:Lee;%1;;;\r\nFN:%1 Lee\r\nEND:VCARD\r\n")
        .arg(uid)
        .toUtf8();
}

void writeScannedFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// The scan lists the folders and reads the changed files on a worker thread;
// what it left out is told on the store's own thread, after it.
TEST_F(DesktopStoreWorkerTest, ScanReadsTheFilesOffTheCallingThreadAndTellsWhatItLeftOutOnIt)
{
    for (const char* uid : {"p1", "p2", "p3"})
        writeScannedFile(root() + QStringLiteral("/contacts/%1.vcf").arg(QLatin1String(uid)), scannedCard(QLatin1String(uid)));
    writeScannedFile(root() + QStringLiteral("/contacts/broken.vcf"), "BEGIN:VCARD\nTEL;TYPE=:1\nEND:VCARD\n");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> readOnCaller{0};
    std::atomic<int> readOnWorker{0};
    store->setFileReadObserver(
        [&](const QString&) { ++(std::this_thread::get_id() == caller ? readOnCaller : readOnWorker); });
    QStringList skipped;
    std::atomic<int> toldOffCaller{0};
    store->setSkippedFileObserver([&](const QString& relative, const QString& reason) {
        if (std::this_thread::get_id() != caller)
            ++toldOffCaller;
        else if (!reason.isEmpty())
            skipped.append(relative);
    });
    ASSERT_TRUE(syncDesktop(*store));
    EXPECT_EQ(readOnWorker, 4);
    EXPECT_EQ(readOnCaller, 0);
    EXPECT_EQ(toldOffCaller, 0);
    EXPECT_EQ(skipped, QStringList{QStringLiteral("contacts/broken.vcf")});
    EXPECT_EQ(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.size(), 3);

    // The file mended: it comes in, and that it is back is told here too.
    QStringList back;
    store->setSkippedFileObserver([&](const QString& relative, const QString& reason) {
        if (std::this_thread::get_id() != caller)
            ++toldOffCaller;
        else if (reason.isEmpty())
            back.append(relative);
    });
    QFile::remove(root() + QStringLiteral("/contacts/broken.vcf"));
    writeScannedFile(root() + QStringLiteral("/contacts/broken.vcf"), scannedCard(QStringLiteral("p4")));
    ASSERT_TRUE(syncDesktop(*store));
    EXPECT_EQ(back, QStringList{QStringLiteral("contacts/broken.vcf")});
    EXPECT_EQ(toldOffCaller, 0);
    EXPECT_EQ(readOnCaller, 0);
}

// A running store watches every folder it reads: a file an editor saves in
// notes/ or in a calendar's folder starts a session once the folder is quiet,
// long before the timed scan is due.
TEST_F(DesktopStoreWorkerTest, AnEditorsSaveInNotesOrACalendarFolderWakesTheWatch)
{
    writeScannedFile(root() + QStringLiteral("/notes/n0.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VJOURNAL\r\nUID:n0\r\nSUMMARY:Old\r\n"
              "END:VJOURNAL\r\nEND:VCALENDAR\r\n");
    writeScannedFile(root() + QStringLiteral("/cal1/displayname"), "Work\n");
    store->start();
    ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }));
    sync(phone, {}, {}, desktopstore_test::kStoreEntities);
    const struct {
        const char* name;
        const char* path;
        QByteArray text;
    } cases[] = {
        {"a note", "/notes/n1.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VJOURNAL\r\nUID:n1\r\nSUMMARY:Ideas\r\n"
         "END:VJOURNAL\r\nEND:VCALENDAR\r\n"},
        {"an event", "/cal1/e1.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:e1\r\nDTSTART;VALUE=DATE:20260401\r\n"
         "SUMMARY:Trip\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock time stands still: only the watch can start the session.
        desktopstore_test::turnRealEventsFor(300);
        ASSERT_FALSE(store->isSyncing());
        const QString elsewhere = folder() + QStringLiteral("/edit.tmp");
        writeScannedFile(elsewhere, c.text);
        const QString state = root() + QLatin1Char('/') + desktopstore::kStateFileName;
        const ino_t settled = desktopstore_test::inodeOf(state);
        ASSERT_TRUE(QFile::rename(elsewhere, root() + QLatin1String(c.path)));
        // The session it wakes once the folder is quiet rewrites the state file.
        ASSERT_TRUE(desktopstore_test::turnRealEventsUntil([&] { return store->isWaitingForQuiet(); }));
        testing_support::runFor(DesktopStore::kQuietSeconds);
        ASSERT_TRUE(desktopstore_test::turnRealEventsUntil([&] { return desktopstore_test::inodeOf(state) != settled; }));
        ASSERT_TRUE(testing_support::runUntil([&] { return !store->isSyncing(); }, 1.0));
        EXPECT_EQ(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.size(), 1);
    }
}

// The program's start parses the state file on a worker; the store made
// later takes that parse only while the file still holds what was parsed.
// Each read-ahead here has its files dropped, so a store that takes it finds
// every file in the folder new.
TEST_F(DesktopStoreWorkerTest, AStateReadAheadIsTakenOnlyWhileTheFileHoldsWhatWasParsed)
{
    phoneAdds(1, 3);
    ASSERT_TRUE(syncDesktop(*store));
    const auto readAheadWithoutFiles = [](const QString& root) {
        std::unique_ptr<DesktopStore::StateReadAhead> ahead;
        std::thread([&] { ahead = DesktopStore::readStateAhead(root); }).join();
        EXPECT_TRUE(ahead->parsed.state.has_value()) << ahead->parsed.error.toStdString();
        EXPECT_FALSE(ahead->parsed.files.isEmpty());
        ahead->parsed.files.clear();
        return ahead;
    };
    const auto pendingWith = [&](std::unique_ptr<DesktopStore::StateReadAhead> ahead) {
        store.reset();
        store = std::make_unique<DesktopStore>(manager(), root(), std::move(ahead));
        return store->pendingChanges().size();
    };

    EXPECT_EQ(pendingWith(readAheadWithoutFiles(root())), 3) << "the parse made ahead is taken";
    EXPECT_EQ(pendingWith(nullptr), 0);

    std::unique_ptr<DesktopStore::StateReadAhead> stale = readAheadWithoutFiles(root());
    phoneAdds(4, 1);
    ASSERT_TRUE(syncDesktop(*store));
    EXPECT_EQ(pendingWith(std::move(stale)), 0) << "a state file saved since is read anew";

    std::unique_ptr<DesktopStore::StateReadAhead> elsewhere = readAheadWithoutFiles(root());
    elsewhere->root = folder() + QStringLiteral("/other");
    EXPECT_EQ(pendingWith(std::move(elsewhere)), 0) << "the state of another root is not taken";

    // A root without a state file reads as one without a parse.
    const std::unique_ptr<DesktopStore::StateReadAhead> none = DesktopStore::readStateAhead(folder() + "/none");
    EXPECT_TRUE(none->bytes.isEmpty());
    EXPECT_FALSE(none->parsed.state.has_value());
}
