/*
 * Delays the end of a folder wait until a minimum time since construction and a pause after
 * settling have both passed. The base class's ticks run until a status reaches endWithStatus,
 * which stores it and leaves the timer running. Later ticks only check for an ended job, a cancel,
 * a lost phone and the remaining time.
 */
#include "phonejobs/WaitForFoldersWithMinimumWaitingTimePreprocessor.h"

#include "jobs/JobCodes.h"

WaitForFoldersWithMinimumWaitingTimePreprocessor::WaitForFoldersWithMinimumWaitingTimePreprocessor(
    const QString& pathOnMobile, double minimumWaitingTime)
    : WaitForFoldersPreprocessor(pathOnMobile)
    , _startTime(platform::Clock::instance().now())
    , _minimumWaitingTime(minimumWaitingTime)
{
}

WaitForFoldersWithMinimumWaitingTimePreprocessor::~WaitForFoldersWithMinimumWaitingTimePreprocessor() = default;

std::shared_ptr<WaitForFoldersWithMinimumWaitingTimePreprocessor>
WaitForFoldersWithMinimumWaitingTimePreprocessor::preprocessorWithPath(const QString& pathOnMobile,
                                                                       double minimumWaitingTime)
{
    if (pathOnMobile.isEmpty())
        return nullptr;
    return std::make_shared<WaitForFoldersWithMinimumWaitingTimePreprocessor>(pathOnMobile, minimumWaitingTime);
}

bool WaitForFoldersWithMinimumWaitingTimePreprocessor::shouldWaitMore() const
{
    const double now = platform::Clock::instance().now();
    // Created at 10 with a minimum of 5 and a pause of 2, a listing settled at 14 holds the job
    // until the first tick at or after 16.
    if (now - _startTime < _minimumWaitingTime)
        return true;
    return _endTime && now - *_endTime < _waitTimeAfterFinish;
}

void WaitForFoldersWithMinimumWaitingTimePreprocessor::endWithStatus(int status)
{
    if (status == jobcodes::kCancelled) {
        WaitForFoldersPreprocessor::endWithStatus(status);
        return;
    }
    // The listing is settled: the status is kept for the end of the waiting time.
    if (!didFinishDirectoryUpdate()) {
        // Only the first status is kept; setting _endTime switches the following ticks to the
        // waiting phase.
        _finishStatus = status;
        _endTime = platform::Clock::instance().now();
    }
}

bool WaitForFoldersWithMinimumWaitingTimePreprocessor::wasCancelled()
{
    return !preprocessed(-1.0f);
}

void WaitForFoldersWithMinimumWaitingTimePreprocessor::waitForFoldersPreprocessorIdle()
{
    if (!didFinishDirectoryUpdate()) {
        WaitForFoldersPreprocessor::waitForFoldersPreprocessorIdle();
        return;
    }
    // The job may own the last reference to this wait, so it is held until the tick returns.
    auto keepJob = _parentAction;
    if (dropEndedJob())
        return;
    if (wasCancelled()) {
        WaitForFoldersPreprocessor::endWithStatus(jobcodes::kCancelled);
        return;
    }
    if (endedByPhoneLoss())
        return;
    if (shouldWaitMore())
        return;
    // The base version is named explicitly: the override would ignore this call because _endTime
    // is already set, and the wait would never end.
    WaitForFoldersPreprocessor::endWithStatus(_finishStatus);
}
