#include "platform/BackgroundPool.h"
#include "platform/DropElsewhere.h"

#include "HangGuard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Tells, as it goes, on which kind of thread it went.
struct ValueDroppedElsewhere {
    struct Seen {
        std::mutex lock;
        bool gone = false;
        bool onMainThread = false;
        bool onQtsGlobalPool = false;
        int policy = -1;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    ValueDroppedElsewhere() = default;
    ValueDroppedElsewhere(ValueDroppedElsewhere&&) = default;
    ValueDroppedElsewhere& operator=(ValueDroppedElsewhere&&) = default;
    ~ValueDroppedElsewhere()
    {
        if (!seen)
            return;
        const std::lock_guard<std::mutex> locked(seen->lock);
        seen->gone = true;
        seen->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        seen->onQtsGlobalPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
        seen->policy = sched_getscheduler(0);
    }
};

} // namespace

TEST(BackgroundPool, TheProgramsOwnWorkLeavesQtsGlobalPoolToPainting)
{
    // Qt's raster engine hands the pieces of a large fill to its global pool
    // and waits for them. With every background thread busy (a copy of a
    // whole archive, say) and a large value dropped behind them, a piece of
    // painting still runs at once.
    QThreadPool& background = platform::backgroundPool();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < background.maxThreadCount(); ++i)
        background.start([released] { released.wait(); });
    ValueDroppedElsewhere value;
    const std::shared_ptr<ValueDroppedElsewhere::Seen> seen = value.seen;
    platform::dropElsewhere(std::move(value));

    auto painted = std::make_shared<std::promise<void>>();
    std::future<void> paintedNow = painted->get_future();
    QThreadPool::globalInstance()->start([painted] { painted->set_value(); });
    const auto guard = std::chrono::milliseconds(testing_support::kHangGuardMs);
    EXPECT_EQ(paintedNow.wait_for(guard), std::future_status::ready) << "painting queued behind background work";

    release.set_value();
    ASSERT_TRUE(background.waitForDone(testing_support::kHangGuardMs));
    const std::lock_guard<std::mutex> locked(seen->lock);
    EXPECT_TRUE(seen->gone);
    EXPECT_FALSE(seen->onMainThread);
    EXPECT_FALSE(seen->onQtsGlobalPool);
    EXPECT_EQ(seen->policy, SCHED_BATCH) << "freeing is background work";
}

TEST(BackgroundPool, ThreadsABackgroundThreadMakesQtStartAreNormalThreads)
{
    // A background thread scaling or painting a picture hands pieces to Qt's
    // global pool, which starts its threads then: from a background thread.
    // Every piece runs at once here, so the pool starts as many as it may.
    QThreadPool* qts = QThreadPool::globalInstance();
    const int pieces = qts->maxThreadCount();
    struct Seen {
        std::mutex lock;
        std::condition_variable allIn;
        int in = 0;
        std::vector<int> policies;
    };
    const auto seen = std::make_shared<Seen>();
    const auto guard = std::chrono::milliseconds(testing_support::kHangGuardMs);
    std::promise<void> started;
    std::future<void> handedOut = started.get_future();
    platform::startInBackground([qts, pieces, seen, guard, &started] {
        for (int i = 0; i < pieces; ++i) {
            qts->start([pieces, seen, guard] {
                std::unique_lock<std::mutex> locked(seen->lock);
                seen->policies.push_back(sched_getscheduler(0));
                ++seen->in;
                seen->allIn.notify_all();
                seen->allIn.wait_for(locked, guard, [&] { return seen->in == pieces; });
            });
        }
        started.set_value();
    });
    ASSERT_EQ(handedOut.wait_for(guard), std::future_status::ready);
    ASSERT_TRUE(qts->waitForDone(testing_support::kHangGuardMs));
    const std::lock_guard<std::mutex> locked(seen->lock);
    EXPECT_EQ(seen->in, pieces) << "the pieces did not all run at once";
    for (const int policy : seen->policies)
        EXPECT_EQ(policy, SCHED_OTHER) << "a thread of Qt's pool inherited the background policy";
}
