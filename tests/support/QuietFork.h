#pragma once

// For the tests that run a start of the program in a forked child and kill it
// at a chosen step. The child is a copy of a process with threads, and a lock
// that another thread holds at the fork stays held in the child for good. The
// sanitizers' allocator of the test build takes no lock around a fork: a
// thread that allocates or frees at that moment (a pool's thread on its way
// out, which returns its cache to the allocator) leaves the child blocked at
// its first allocation, and the test waiting for the child hangs. So such a
// test forks only once the pools' threads are gone and no thread runs but the
// calling one and those it knows to be idle then (a simulated phone's thread
// waiting for input).

#include "HangGuard.h"
#include "platform/BackgroundPool.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

namespace testing_support {

// The threads of this process as the kernel counts them (a thread on its way
// out counts until it is gone); -1 when unknown.
inline int threadsOfThisProcess()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// Lets the program's background pool and Qt's global one finish their work
// and end their threads (idle ones too), then waits, without running the
// event loop, until this process has at most threads threads (the calling
// one included); whether it came to that within the bound.
inline bool quietForFork(int threads)
{
    const QDeadlineTimer deadline(kHangGuardMs);
    if (!platform::backgroundPool().waitForDone(int(deadline.remainingTime()))
        || !QThreadPool::globalInstance()->waitForDone(int(deadline.remainingTime())))
        return false;
    for (;;) {
        const int now = threadsOfThisProcess();
        if (now >= 0 && now <= threads)
            return true;
        if (deadline.hasExpired())
            return false;
        ::usleep(1000);
    }
}

// Forks once no thread runs but the calling one and threads - 1 idle ones
// (quietForFork); fork's answer. The child draws its random numbers from
// further on in the generator's sequence than the test process ever reaches:
// a forked copy would make the record ids the test process makes next.
inline pid_t forkWhenQuiet(int threads)
{
    EXPECT_TRUE(quietForFork(threads)) << threadsOfThisProcess() << " threads";
    const pid_t child = ::fork();
    if (child == 0)
        QRandomGenerator::global()->discard(1u << 22);
    return child;
}

} // namespace testing_support
