#include "platform/BackgroundPool.h"

#include "platform/WorkerTask.h"

#include <QThreadPool>

#include <sched.h>

#include <utility>

namespace platform {

QThreadPool& backgroundPool()
{
    static QThreadPool pool;
    static const bool ended = (endThreadsWithApplication(&pool), true);
    Q_UNUSED(ended);
    return pool;
}

void startInBackground(std::function<void()> work)
{
    backgroundPool().start([work = std::move(work)] {
        runAsBackgroundThread();
        work();
    });
}

void runAsBackgroundThread()
{
#ifdef SCHED_BATCH
    // The same weight as any other thread (nice stays as it is): a thread
    // the GUI thread waits for is not starved by it. A thread it starts
    // inherits the policy, which holds for it too.
    const sched_param none{};
    sched_setscheduler(0, SCHED_BATCH, &none);
#endif
}

} // namespace platform
