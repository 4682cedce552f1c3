#include "platform/WorkerTask.h"

#include "platform/BackgroundPool.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::atomic<int>& inFlightCount()
{
    static std::atomic<int> count{0};
    return count;
}

std::vector<QThreadPool*>& poolsEndedWithApplication()
{
    static std::vector<QThreadPool*> pools;
    return pools;
}

// Waiting for a pool's work also ends and deletes its threads.
void endPoolThreads()
{
    QThreadPool::globalInstance()->waitForDone();
    for (QThreadPool* pool : poolsEndedWithApplication())
        pool->waitForDone();
}

// A worker the main thread waits for holds up the user as much as the main
// thread itself: meanwhile it runs as a normal thread again, and takes a
// processor from a thread it wakes like any other.
void joinAsNormalThread(std::thread& thread)
{
    const sched_param none{};
    pthread_setschedparam(thread.native_handle(), SCHED_OTHER, &none);
    thread.join();
}

void endPoolThreadsWithEachApplication()
{
    qAddPostRoutine(endPoolThreads);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(endPoolThreadsWithEachApplication)

void endThreadsWithApplication(QThreadPool* pool)
{
    if (pool && std::find(poolsEndedWithApplication().cbegin(), poolsEndedWithApplication().cend(), pool)
                    == poolsEndedWithApplication().cend())
        poolsEndedWithApplication().push_back(pool);
}

WorkerTask::WorkerTask(std::function<void()> work, std::function<void()> followUp)
    : m_work(std::make_shared<Work>())
    , m_followUp(std::move(followUp))
{
    m_work->run = std::move(work);
}

bool WorkerTask::Work::runOnce()
{
    if (taken.exchange(true))
        return false;
    if (run) {
        run();
        run = nullptr;
    }
    return true;
}

WorkerTask::~WorkerTask()
{
    // Work not begun yet is done here, without its follow-up.
    if (m_work->runOnce()) {
        --inFlightCount();
        if (m_thread.joinable())
            m_thread.detach();
        return;
    }
    if (m_thread.joinable())
        joinAsNormalThread(m_thread);
}

std::shared_ptr<WorkerTask> WorkerTask::start(std::function<void()> work, std::function<void()> followUp)
{
    std::shared_ptr<WorkerTask> task(new WorkerTask(std::move(work), std::move(followUp)));
    task->m_self = task;
    ++inFlightCount();
    // A thread of its own rather than a pool's: a pool's threads do not
    // survive a fork, a fresh thread does. It holds the work, not the task:
    // once the main thread has taken the work, the task may go before its
    // thread ever runs, and the thread then ends touching nothing else.
    task->m_thread = std::thread([work = task->m_work, owned = task->m_self] {
        runAsBackgroundThread();
        // What the work took in goes here too, not on the GUI thread that
        // ends the task.
        if (work->runOnce())
            workDone(owned);
    });
    return task;
}

void WorkerTask::workDone(const std::weak_ptr<WorkerTask>& owned)
{
    // The follow-up is queued before the count drops, so a virtual-time
    // wait that sees no work in flight delivers it on its next pass. It runs
    // only for a task its owner still holds; the thread, which the task's
    // destructor joins, holds none.
    runloop::performOnMainThread([owned] {
        if (const std::shared_ptr<WorkerTask> task = owned.lock())
            task->followUp();
    });
    --inFlightCount();
}

void WorkerTask::finishNow()
{
    waitForWork();
    followUp();
}

void WorkerTask::finishHeld(std::shared_ptr<WorkerTask>& held)
{
    // Taken first: the follow-up may start the holder's next task.
    if (const std::shared_ptr<WorkerTask> task = std::exchange(held, {}))
        task->finishNow();
}

void WorkerTask::waitForWork()
{
    if (m_work->runOnce()) {
        workDone(m_self);
        // Its thread, when it runs, finds the work taken and ends.
        if (m_thread.joinable())
            m_thread.detach();
        return;
    }
    if (m_thread.joinable())
        joinAsNormalThread(m_thread);
}

void WorkerTask::followUp()
{
    if (m_followedUp)
        return;
    m_followedUp = true;
    // What the follow-up holds goes with it: a follow-up may hold the owner
    // of the task.
    if (const std::function<void()> followUp = std::exchange(m_followUp, nullptr))
        followUp();
}

int WorkerTask::inFlight()
{
    return inFlightCount().load();
}

} // namespace platform
