#pragma once

#include <QByteArrayView>

#include <optional>

// How busy the processors this process runs on are, as its own threads feel
// it: the scheduler's count of the time they spent ready to run without a
// processor, and of how often they got one.
namespace platform::processorwait {

struct ThreadWaits {
    qint64 waitedNs = 0;
    qint64 runs = 0;
};

// One thread's "schedstat" line: "<ns on a processor> <ns waiting for one>
// <times it got one>". Nothing for a line of another form.
std::optional<ThreadWaits> parseSchedstat(QByteArrayView line);

// The sum over this process's threads; nothing where the system keeps no
// such count.
std::optional<ThreadWaits> ownThreads();

// How many times longer than on an idle machine a peer sharing these
// processors may take to answer: the machine's load per core this process
// may use, at least 1, at most 20. A process held to some of the machine's
// cores takes less where its cores are less busy than that says: the load
// per core of the whole machine, or the wait per run of this process's own
// threads (over the last while) counted in steps of half a millisecond,
// whichever is more.
double busyFactorFrom(double loadAverage, int onlineCores, int allowedCores,
                      std::optional<double> waitPerRunSeconds);

} // namespace platform::processorwait
