#include "platform/ProcessorWait.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>

namespace platform::processorwait {

namespace {

// A wait per run of this long counts as one step of busy-ness: about what a
// thread that sleeps and wakes waits on a machine with four or five programs
// ready to run per core.
constexpr double kWaitPerStepSeconds = 0.0005;
constexpr double kMostFactor = 20.0;

} // namespace

std::optional<ThreadWaits> parseSchedstat(QByteArrayView line)
{
    const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    bool waitedOk = false;
    bool runsOk = false;
    bool ranOk = false;
    (void)fields[0].toLongLong(&ranOk);
    ThreadWaits waits{fields[1].toLongLong(&waitedOk), fields[2].toLongLong(&runsOk)};
    if (!ranOk || !waitedOk || !runsOk || waits.waitedNs < 0 || waits.runs < 0)
        return std::nullopt;
    return waits;
}

std::optional<ThreadWaits> ownThreads()
{
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ThreadWaits sum;
    bool any = false;
    for (const QString& thread : threads) {
        QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
        if (!file.open(QIODevice::ReadOnly))
            continue; // a thread that ended meanwhile
        if (const std::optional<ThreadWaits> waits = parseSchedstat(file.readAll())) {
            sum.waitedNs += waits->waitedNs;
            sum.runs += waits->runs;
            any = true;
        }
    }
    return any ? std::optional<ThreadWaits>(sum) : std::nullopt;
}

double busyFactorFrom(double loadAverage, int onlineCores, int allowedCores,
                      std::optional<double> waitPerRunSeconds)
{
    const double load = std::max(0.0, loadAverage);
    const int online = std::max(1, onlineCores);
    const int allowed = std::clamp(allowedCores, 1, online);
    double factor = load / allowed;
    if (allowed < online && waitPerRunSeconds) {
        const double felt = std::max(load / online, 1.0 + std::max(0.0, *waitPerRunSeconds) / kWaitPerStepSeconds);
        factor = std::min(factor, felt);
    }
    return std::clamp(factor, 1.0, kMostFactor);
}

} // namespace platform::processorwait
