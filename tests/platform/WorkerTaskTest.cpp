#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"

#include "HangGuard.h"
#include "VirtualTime.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using platform::Clock;
using platform::WorkerTask;
namespace runloop = platform::runloop;

namespace {

// Blocks the calling (worker) thread until the main thread has delivered a
// call the worker queued for it: work that needs the main loop to turn.
void waitForMainLoop()
{
    auto served = std::make_shared<std::promise<void>>();
    std::future<void> done = served->get_future();
    runloop::performOnMainThread([served] { served->set_value(); });
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(testing_support::kHangGuardMs)), std::future_status::ready);
}

} // namespace

TEST(WorkerTask, RunsTheWorkOffTheMainThreadAndFollowsUpOnItWithoutMovingVirtualTime)
{
    ASSERT_TRUE(Clock::instance().isVirtual());
    const double start = Clock::instance().now();
    std::thread::id workThread;
    std::thread::id followUpThread;
    int followUps = 0;
    const auto task = WorkerTask::start(
        [&] {
            workThread = std::this_thread::get_id();
            // The main loop keeps serving while the work runs.
            waitForMainLoop();
        },
        [&] {
            followUpThread = std::this_thread::get_id();
            ++followUps;
        });
    EXPECT_TRUE(testing_support::runUntil([&] { return followUps > 0; }));
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(followUpThread, std::this_thread::get_id());
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(WorkerTask::inFlight(), 0);
    // The work took no virtual time: timers of the waiting code did not fire.
    EXPECT_EQ(Clock::instance().now(), start);
    testing_support::runFor(1.0);
    EXPECT_EQ(followUps, 1);
}

TEST(WorkerTask, FinishNowWaitsForTheWorkAndFollowsUpOnceThere)
{
    std::atomic<bool> release{false};
    std::atomic<bool> worked{false};
    int followUps = 0;
    const auto task = WorkerTask::start(
        [&] {
            while (!release)
                std::this_thread::yield();
            worked = true;
        },
        [&] { ++followUps; });
    EXPECT_FALSE(task->isFinished());
    release = true;
    task->finishNow();
    EXPECT_TRUE(worked);
    EXPECT_EQ(followUps, 1);
    EXPECT_TRUE(task->isFinished());
    // The queued follow-up that arrives afterwards does nothing.
    testing_support::runFor(1.0);
    EXPECT_EQ(followUps, 1);
    task->finishNow();
    EXPECT_EQ(followUps, 1);
}

TEST(WorkerTask, ADroppedTaskWaitsForItsWorkAndDropsItsFollowUp)
{
    std::atomic<bool> worked{false};
    int followUps = 0;
    auto task = WorkerTask::start([&] { worked = true; }, [&] { ++followUps; });
    task.reset();
    // The work ran to its end before the task went (the work's captures are
    // safe to go with it).
    EXPECT_TRUE(worked);
    testing_support::runFor(1.0);
    EXPECT_EQ(followUps, 0);
    EXPECT_EQ(WorkerTask::inFlight(), 0);
}

TEST(WorkerTask, AWorkerTheMainThreadWaitsForRunsAsANormalThreadMeanwhile)
{
    // Background work while nobody waits for it; once the main thread waits
    // for it, it holds up the user and takes a processor as any thread.
    std::atomic<bool> begun{false};
    std::atomic<int> policyBefore{-1};
    std::atomic<int> policyWaitedFor{-1};
    const auto task = WorkerTask::start(
        [&] {
            policyBefore = sched_getscheduler(0);
            begun = true;
            const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kHangGuardMs);
            int policy = sched_getscheduler(0);
            while (policy == SCHED_BATCH && std::chrono::steady_clock::now() < bound) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                policy = sched_getscheduler(0);
            }
            policyWaitedFor = policy;
        },
        {});
    // Begun on its thread: the wait joins it rather than taking the work.
    while (!begun)
        std::this_thread::yield();
    task->waitForWork();
    EXPECT_EQ(policyBefore.load(), SCHED_BATCH);
    EXPECT_EQ(policyWaitedFor.load(), SCHED_OTHER);
}

TEST(WorkerTask, TheWorkRunsOnceWhetherItsThreadOrItsWaiterTakesIt)
{
    // A waiter takes work whose thread has not begun yet; a thread that has
    // begun keeps it. Many tasks waited for at once meet both ways. On its
    // own thread the work runs as background work (or as a normal thread
    // while waited for); the waiter stays as it was.
    constexpr int kTasks = 300;
    const std::thread::id mainThread = std::this_thread::get_id();
    const int mainPolicy = sched_getscheduler(0);
    std::atomic<int> runs{0};
    std::atomic<int> wrongPolicy{0};
    int followUps = 0;
    int followUpsDue = 0;
    std::vector<std::shared_ptr<WorkerTask>> kept;
    for (int i = 0; i < kTasks; ++i) {
        auto task = WorkerTask::start(
            [&] {
                ++runs;
                // Off the main thread: background work, or a normal thread
                // once its waiter joins it (a busy machine lets the wait
                // come while the work runs).
                const int policy = sched_getscheduler(0);
                const bool onMain = std::this_thread::get_id() == mainThread;
                if (onMain ? policy != mainPolicy : policy != SCHED_BATCH && policy != SCHED_OTHER)
                    ++wrongPolicy;
            },
            [&followUps] { ++followUps; });
        switch (i % 3) {
        case 0: // waited for: the follow-up comes on a later pass
            task->waitForWork();
            kept.push_back(std::move(task));
            ++followUpsDue;
            break;
        case 1: // finished now: followed up here, once
            task->finishNow();
            EXPECT_TRUE(task->isFinished());
            ++followUpsDue;
            break;
        default: // dropped: done, without its follow-up
            task.reset();
            break;
        }
    }
    EXPECT_EQ(runs.load(), kTasks);
    testing_support::runFor(1.0);
    EXPECT_EQ(followUps, followUpsDue);
    EXPECT_EQ(runs.load(), kTasks);
    kept.clear();
    EXPECT_EQ(WorkerTask::inFlight(), 0);
    EXPECT_EQ(wrongPolicy.load(), 0);
    EXPECT_EQ(sched_getscheduler(0), mainPolicy);
}
