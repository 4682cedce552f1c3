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
    EXPECT_GE(after->waitedNs, 0);
}

// A process held to two of eight cores: the whole machine's load says little
// of them, the waits of its own threads say how busy they are.
TEST(ProcessorWait, TheFactorIsTheLoadPerCoreOrTheWaitPerRunWhicheverIsMore)
{
    struct Case {
        double load;
        int cores;
        std::optional<double> waitPerRun;
        double factor;
    };
    const Case cases[] = {
        {0.3, 8, std::nullopt, 1.0},   // idle
        {16.0, 8, std::nullopt, 2.0},  // no counts: the load alone
        {16.0, 8, 0.00002, 2.0},       // busy elsewhere, these cores free
        {16.0, 8, 0.002, 5.0},         // these cores busier than the rest
        {40.0, 8, 0.0015, 5.0},        // as busy as the load says
        {900.0, 8, std::nullopt, 20.0}, // at most 20
        {4.0, 0, 0.1, 20.0},
        {-1.0, 8, -0.5, 1.0},          // nonsense counts as idle
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(processorwait::busyFactorFrom(c.load, c.cores, c.waitPerRun), c.factor)
            << c.load << " on " << c.cores << " cores, wait " << c.waitPerRun.value_or(-1);
}

} // namespace
