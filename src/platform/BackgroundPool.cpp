#include "platform/BackgroundPool.h"

#include "platform/WorkerTask.h"

#include <QThread>
#include <QThreadPool>

#include <sched.h>

#include <utility>

namespace platform {

QThreadPool& backgroundPool()
{
    static QThreadPool pool;
    static const bool set = [] {
        endThreadsWithApplication(&pool);
        // Its threads stay: a new thread costs the thread that hands it the
        // work a few ms of page faults for the stack and thread-local data,
        // and that thread is often the GUI thread at the end of a sync.
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(set);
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
    // A background thread that paints into a picture or scales one hands
    // pieces to Qt's global pool, and a thread that pool starts then would
    // inherit this policy: the GUI thread's own painting would later wait
    // for pieces on threads that wait for a free processor. The pool's
    // threads are started as normal threads, whoever starts them.
    static const bool poolThreadsNormal =
        (QThreadPool::globalInstance()->setThreadPriority(QThread::NormalPriority), true);
    Q_UNUSED(poolThreadsNormal);
    // The same weight as any other thread (nice stays as it is): a thread
    // the GUI thread waits for is not starved by it. A thread it starts
    // inherits the policy, which holds for it too.
    const sched_param none{};
    sched_setscheduler(0, SCHED_BATCH, &none);
#endif
}

} // namespace platform
