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
    for (int pass = 0; pass < 100 && inWork.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++pass)
        platform::runloop::processPendingEvents();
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
    store->synchronize([&](bool) {
        if (asked)
            return;
        asked = true;
        going->synchronize([&](bool ok) {
            answered = true;
            finishedAgain = ok;
        });
    });
    platform::runloop::processPendingEvents();
    store.reset();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(finishedAgain);
    EXPECT_EQ(contactFiles().size(), 2);
}
