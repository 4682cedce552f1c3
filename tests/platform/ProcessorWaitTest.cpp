#include "platform/ProcessorWait.h"

#include <gtest/gtest.h>

#include <thread>

namespace processorwait = platform::processorwait;

namespace {

TEST(ProcessorWait, ReadsOneThreadsLineAndRefusesAnyOther)
{
    const auto waits = processorwait::parseSchedstat("19357897 3512099 4\n");
    ASSERT_TRUE(waits);
    EXPECT_EQ(waits->waitedNs, 3512099);
    EXPECT_EQ(waits->runs, 4);
    for (const char* line : {"", "12 34", "1 2 3 4", "a 2 3", "1 -2 3", "1 2 x"})
        EXPECT_FALSE(processorwait::parseSchedstat(line)) << line;
}

TEST(ProcessorWait, OwnThreadsCountEveryThreadsRuns)
{
    const auto before = processorwait::ownThreads();
    if (!before)
        GTEST_SKIP() << "this system keeps no per-thread scheduler counts";
    // A thread that ran and ended, and this one waking a few times.
    std::thread([] {}).join();
    for (int n = 0; n < 5; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto after = processorwait::ownThreads();
    ASSERT_TRUE(after);
    EXPECT_GE(after->runs, before->runs + 5);
}

// On all cores the factor is the load per core; a process held to two of
// eight cores takes the whole machine's load per core or its own threads'
// wait per run, whichever is more, but never more than the load per core
// it may use.
TEST(ProcessorWait, TheFactorIsTheLoadPerCoreUnlessHeldToFewerCoresThatWaitLess)
{
    struct Case {
        double load;
        int online;
        int allowed;
        std::optional<double> waitPerRun;
        double factor;
    };
    const Case cases[] = {
        {0.3, 8, 8, 0.004, 1.0},       // idle
        {16.0, 8, 8, 0.004, 2.0},      // all cores: the load alone
        {16.0, 8, 2, std::nullopt, 8.0}, // held, no counts: the load per allowed core
        {16.0, 8, 2, 0.00002, 2.0},    // held, these cores free: the machine's load per core
        {16.0, 8, 2, 0.002, 5.0},      // held, these cores busier than the rest
        {16.0, 8, 2, 0.01, 8.0},       // never more than the load per allowed core
        {900.0, 8, 8, std::nullopt, 20.0}, // at most 20
        {4.0, 0, 0, 0.1, 4.0},         // no core counts: one
        {-1.0, 8, 2, -0.5, 1.0},       // nonsense counts as idle
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(processorwait::busyFactorFrom(c.load, c.online, c.allowed, c.waitPerRun), c.factor)
            << c.load << " on " << c.allowed << " of " << c.online << " cores, wait " << c.waitPerRun.value_or(-1);
}

} // namespace
