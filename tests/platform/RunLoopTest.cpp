/*
 * Exercises calls put off to a later moment or to the main thread, and the bounded wait that lets
 * them run. A test queues actions against a target address, passes time with runFor, runUntil or
 * waitUntil, and then compares what ran, in which order and at which clock reading. Time is mostly
 * virtual, so delays of many seconds cost little and due times can be compared almost exactly.
 * Nothing runs until the loop is given a turn, so the checks between queueing and waiting matter
 * as much as those after it.
 */
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include "VirtualTime.h"
#include "HangGuard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Clock;
namespace runloop = platform::runloop;

namespace {

// Cancels what a test left pending, so one test's requests never reach the next.
class PerformAfterDelay : public ::testing::Test {
protected:
    // The queued actions hold references to test locals, and the targets are members of this
    // fixture, so a request must not stay pending once the test has ended.
    void TearDown() override
    {
        runloop::cancelPreviousPerformRequests(&targetA);
        runloop::cancelPreviousPerformRequests(&targetB);
    }
    double elapsed() const { return Clock::instance().now() - start; }

    // Only the addresses serve, as keys for requests; the values are not read.
    int targetA = 0, targetB = 0;
    // Taken when the fixture is built, before the test body, so elapsed() counts from the moment
    // the requests are made as long as virtual time stands still in between.
    double start = Clock::instance().now();
};

} // namespace

TEST_F(PerformAfterDelay, RunsAfterItsDelayInRequestOrder)
{
    std::vector<std::pair<QString, double>> calls;
    // The inner lambda copies name because the parameter refers to a temporary that is gone before
    // the action runs; calls can stay a reference.
    auto record = [&](const QString& name) { return [&, name] { calls.emplace_back(name, elapsed()); }; };
    runloop::performAfterDelay(&targetA, "late", 0.12, record("late"));
    runloop::performAfterDelay(&targetA, "first", 0.012, record("first"));
    // Same due time as "first" but another target, so only the order of the requests can decide
    // which of the two runs first.
    runloop::performAfterDelay(&targetB, "second", 0.012, record("second"));
    runloop::performAfterDelay(&targetB, "now", 0.0, record("now"));
    // Even a delay of zero must not call the action inside performAfterDelay.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(runloop::pendingPerformRequestCount(&targetA), 2);

    // Stops just short of 0.012, so only the request without delay may have run.
    testing_support::runFor(0.011);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "now");

    testing_support::runFor(1.0);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].first, "first");
    // The clock must read the due time itself during the call, not the end of the one-second run.
    EXPECT_NEAR(calls[1].second, 0.012, 1e-9);
    EXPECT_EQ(calls[2].first, "second");
    EXPECT_EQ(calls[3].first, "late");
    EXPECT_NEAR(calls[3].second, 0.12, 1e-9);
    EXPECT_EQ(runloop::pendingPerformRequestCount(&targetA), 0);
}

TEST_F(PerformAfterDelay, CancelByTargetOrByTargetAndAction)
{
    QStringList calls;
    auto record = [&](const QString& name) { return [&, name] { calls << name; }; };
    runloop::performAfterDelay(&targetA, "tick", 1.0, record("A.tick"));
    runloop::performAfterDelay(&targetA, "tick", 2.0, record("A.tick2"));
    runloop::performAfterDelay(&targetA, "other", 1.0, record("A.other"));
    runloop::performAfterDelay(&targetB, "tick", 1.0, record("B.tick"));
    runloop::performAfterDelay(&targetB, "other", 1.0, record("B.other"));

    runloop::cancelPreviousPerformRequests(&targetA, "tick");
    EXPECT_EQ(runloop::pendingPerformRequestCount(&targetA), 1);
    runloop::cancelPreviousPerformRequests(&targetB);
    EXPECT_EQ(runloop::pendingPerformRequestCount(&targetB), 0);

    testing_support::runFor(5.0);
    EXPECT_EQ(calls, QStringList{"A.other"});
}

TEST_F(PerformAfterDelay, CancelFromAnotherRequestDueAtTheSameMoment)
{
    bool victimCalled = false;
    // Both requests are due at 0.5 and this one was made first. A loop that gathered the due
    // requests and ran them without looking again would still call the victim.
    runloop::performAfterDelay(&targetA, "cancel", 0.5, [&] { runloop::cancelPreviousPerformRequests(&targetB); });
    runloop::performAfterDelay(&targetB, "victim", 0.5, [&] { victimCalled = true; });
    testing_support::runFor(1.0);
    EXPECT_FALSE(victimCalled);
}

TEST_F(PerformAfterDelay, RequestMayRequeueItselfAndCancelItsOwnTarget)
{
    int calls = 0;
    // The action names itself, which needs a declared std::function type instead of auto. It
    // cancels before it queues again; the other way round it would remove its own next call. The
    // calls come at 1, 2 and 3 seconds, and the third queues nothing.
    std::function<void()> again = [&] {
        ++calls;
        runloop::cancelPreviousPerformRequests(&targetA);   // nothing else pending: harmless
        if (calls < 3)
            runloop::performAfterDelay(&targetA, "again", 1.0, again);
    };
    runloop::performAfterDelay(&targetA, "again", 1.0, again);
    testing_support::runFor(10.0);
    EXPECT_EQ(calls, 3);
}

TEST_F(PerformAfterDelay, GuardGoneDropsTheCall)
{
    bool called = false;
    auto guard = std::make_unique<QObject>();
    runloop::performAfterDelay(&targetA, "guarded", 1.0, [&] { called = true; }, guard.get());
    // The guard goes while the request is still pending. Once the due time has passed, the request
    // must be gone from the count as well as not called.
    guard.reset();
    testing_support::runFor(2.0);
    EXPECT_FALSE(called);
    EXPECT_EQ(runloop::pendingPerformRequestCount(&targetA), 0);
}

TEST_F(PerformAfterDelay, RequestedFromAnotherThreadRunsOnTheMainThread)
{
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        runloop::performAfterDelay(&targetA, "fromThread", 0.5, [&] { onMain = runloop::isMainThread(); });
    });
    // Joining before any time passes means the request was made entirely on the worker, and that
    // the loop then has to deliver it from the main thread.
    worker.join();
    EXPECT_TRUE(testing_support::runUntil([&] { return onMain.load(); }, 2.0));
}

TEST(PerformOnMainThread, NeverRunsInline)
{
    std::vector<int> order;
    // The queued call pushes 2 before the direct push of 1 in source order, so the result {1, 2}
    // is possible only if the call was deferred.
    runloop::performOnMainThread([&] { order.push_back(2); });
    order.push_back(1);
    runloop::processPendingEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(PerformOnMainThread, FromOtherThreadsInOrderPerThread)
{
    std::vector<int> got;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            // The index is copied because the loop variable changes while the calls wait. got has
            // no lock: it relies on the calls running on the main thread, which allOnMain checks.
            runloop::performOnMainThread([&, i] {
                if (!runloop::isMainThread())
                    allOnMain = false;
                got.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(testing_support::runUntil([&] { return got.size() == 50; }, 1.0));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < int(got.size()); ++i)
        ASSERT_EQ(got[size_t(i)], i);
}

TEST(PerformOnMainThread, GuardGoneDropsTheCall)
{
    bool called = false;
    auto guard = std::make_unique<QObject>();
    runloop::performOnMainThread([&] { called = true; }, guard.get());
    guard.reset();
    runloop::processPendingEvents();
    EXPECT_FALSE(called);
}

TEST(WaitUntil, MetByADelayedDeliveryAtSliceGranularity)
{
    const double start = Clock::instance().now();
    bool answered = false;
    int target = 0;
    runloop::performAfterDelay(&target, "answer", 2.5, [&] { answered = true; });
    // The limit is 100 slices of 0.1, or 10 seconds; the answer arrives after 25 of them.
    EXPECT_TRUE(runloop::waitUntil([&] { return answered; }, 0.1, 100));
    EXPECT_NEAR(Clock::instance().now() - start, 2.5, 1e-9);
}

TEST(WaitUntil, BoundedByPassCount)
{
    struct Case {
        double slice;
        int passes;
    };
    for (const Case c : {Case{0.1, 1}, Case{0.25, 8}, Case{0.5, 120}, Case{0.1, 0}}) {
        const double start = Clock::instance().now();
        int checks = 0;
        // The condition can never hold, since checks only grows from zero, so each case uses up
        // its passes: 8 slices of 0.25 take 2 seconds. One check comes before the first pass and
        // one follows each pass, hence at least passes + 1, and with zero passes there is still
        // one check and no time spent.
        EXPECT_FALSE(runloop::waitUntil([&] { return ++checks < 0; }, c.slice, c.passes));
        EXPECT_NEAR(Clock::instance().now() - start, c.slice * c.passes, 1e-6) << c.slice << " " << c.passes;
        EXPECT_GE(checks, c.passes + 1);
    }
}

TEST(WaitUntil, MetByAPostedEventTakesNoTime)
{
    const double start = Clock::instance().now();
    bool done = false;
    runloop::performOnMainThread([&] { done = true; });
    EXPECT_TRUE(runloop::waitUntil([&] { return done; }, 0.1, 10));
    EXPECT_DOUBLE_EQ(Clock::instance().now(), start);

    // Already met: no pass runs at all.
    bool ran = false;
    runloop::performOnMainThread([&] { ran = true; });
    EXPECT_TRUE(runloop::waitUntil([] { return true; }, 0.1, 10));
    EXPECT_FALSE(ran);
    // Runs the call left in the queue, which refers to the local ran, and shows that it had been
    // kept and not lost.
    runloop::processPendingEvents();
    EXPECT_TRUE(ran);
}

TEST(WaitUntil, NestedWaitInsideADelivery)
{
    const double start = Clock::instance().now();
    int target = 0;
    bool inner = false, outer = false, innerResult = false;
    runloop::performAfterDelay(&target, "inner", 1.5, [&] { inner = true; });
    // Delivered at 0.5, this action waits inside its own delivery until "inner" comes at 1.5, then
    // asks for "done" 0.2 later, which gives 1.7. Timers must therefore keep being delivered while
    // another delivery is still on the stack.
    runloop::performAfterDelay(&target, "outer", 0.5, [&] {
        innerResult = runloop::waitUntil([&] { return inner; }, 0.1, 50);
        runloop::performAfterDelay(&target, "done", 0.2, [&] { outer = true; });
    });
    EXPECT_TRUE(runloop::waitUntil([&] { return outer; }, 0.1, 100));
    EXPECT_TRUE(innerResult);
    EXPECT_NEAR(Clock::instance().now() - start, 1.7, 1e-9);
}

TEST(WaitUntil, DeletesObjectsLeftWithDeleteLater)
{
    QPointer<QObject> object = new QObject;
    object->deleteLater();
    testing_support::runFor(0.1);
    EXPECT_TRUE(object.isNull());
}

TEST(WaitUntil, DeleteLaterFromACallbackWaitsForTheCallbackToReturn)
{
    // A callback hands its object to deleteLater() and then waits: the object
    // must live through the nested wait and go once the callback is done.
    auto check = [] {
        QPointer<QObject> object = new QObject;
        bool aliveAfterNestedWait = false, done = false;
        platform::Timer timer([&] {
            object->deleteLater();
            runloop::waitUntil([] { return false; }, 0.01, 3);
            aliveAfterNestedWait = !object.isNull();
            done = true;
        });
        timer.start(0.02);
        // Waits for the deletion as well as for done, because the object goes only after the
        // callback has returned.
        EXPECT_TRUE(runloop::waitUntil([&] { return done && object.isNull(); }, 0.01, 100));
        EXPECT_TRUE(aliveAfterNestedWait);
    };
    // The same check runs on virtual time first and then within a RealTimeScope, since both must
    // delay the deletion alike.
    check();
    testing_support::RealTimeScope real;
    check();
}

TEST(WaitUntil, OutsideInputArrivesWhileVirtualTimeIsBounded)
{
    // A peer on another thread answers after some real time. With the idle
    // allowance each pass blocks briefly for it, so a generous virtual
    // time-out is not used up before the answer can arrive.
    testing_support::OutsideInputScope allowance(0.005);
    std::atomic<bool> answered{false};
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runloop::performOnMainThread([&] { answered = true; });
    });
    const bool met = testing_support::runUntil([&] { return answered.load(); }, 60.0);
    // The peer refers to answered, so it must finish before the locals go, whether or not the wait
    // was met.
    peer.join();
    EXPECT_TRUE(met);
}

TEST(WaitUntil, OnAWorkerThreadStaysBoundedWithoutMovingVirtualTime)
{
    const double start = Clock::instance().now();
    QElapsedTimer real;
    real.start();
    // Starts as true so that the false expected below can only have come from the wait; the join
    // makes reading it here well defined.
    bool result = true;
    std::thread worker([&] { result = runloop::waitUntil([] { return false; }, 10.0, 50); });
    worker.join();
    EXPECT_FALSE(result);
    // Fifty real slices would take five hundred seconds.
    EXPECT_LT(real.elapsed(), testing_support::kHangGuardMs);
    EXPECT_DOUBLE_EQ(Clock::instance().now(), start);
}

TEST(RunLoop, IsMainThread)
{
    EXPECT_TRUE(runloop::isMainThread());
    bool onWorker = true;
    std::thread worker([&] { onWorker = runloop::isMainThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}
