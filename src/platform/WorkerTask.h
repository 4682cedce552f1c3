#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QThreadPool;

namespace platform {

// Ends the pool's threads as the application object goes (in its
// destructor), not at the process's exit: a pool thread still ending as the
// process exits leaves the data Qt keeps for it unreachable, a leak to a
// leak check. The program's global pool is ended so without this; a pool
// that lives to the exit (a function's static) joins with it. Main thread.
void endThreadsWithApplication(QThreadPool* pool);

// One piece of work that would hold the GUI thread (disk flushes, many file
// writes) run on a thread of its own; its follow-up then runs on the main
// thread, on a later pass of the event loop. The work must not touch what
// the main thread uses meanwhile: it gets its data with it and leaves its
// results where the follow-up reads them.
//
// In virtual time (tests) the Clock stands still while any task's work is in
// flight: a run-loop wait turns the real event loop until the work is done
// and its follow-up delivered before it moves time on, so a task takes no
// virtual time, as the same work done inline would.
class WorkerTask {
public:
    // Starts work on its thread. The follow-up runs on the main thread after
    // it, once, unless finishNow() ran it first. The caller keeps the task:
    // dropping the last reference waits for the work (or does it, as
    // waitForWork does) and drops the follow-up.
    static std::shared_ptr<WorkerTask> start(std::function<void()> work, std::function<void()> followUp);

    ~WorkerTask();
    WorkerTask(const WorkerTask&) = delete;
    WorkerTask& operator=(const WorkerTask&) = delete;

    // Main thread: waits for the work (not turning the event loop) and runs
    // the follow-up now, unless it ran already. For an owner that must have
    // the result before it goes.
    void finishNow();
    // Main thread: takes the task its holder keeps (if any) and finishes it
    // now; the holder is then free for the next.
    static void finishHeld(std::shared_ptr<WorkerTask>& held);
    // Main thread: waits for the work (not turning the event loop); the
    // follow-up still comes on its later pass. Work its thread has not begun
    // yet is done here instead: on a busy computer a new thread can wait a
    // long time for a processor, and the main thread would wait with it.
    void waitForWork();
    // Whether the follow-up has run.
    bool isFinished() const { return m_followedUp; }

    // Tasks whose work has not ended yet, over the process.
    static int inFlight();

private:
    // The work, taken once: by its thread, or by the main thread waiting
    // for it before the thread began.
    struct Work {
        std::function<void()> run;
        std::atomic<bool> taken{false};
        // Runs it unless it was taken already (false then); what the work
        // took in goes with it there.
        bool runOnce();
    };

    WorkerTask(std::function<void()> work, std::function<void()> followUp);
    void followUp();
    // The work is done: its follow-up is queued, then it no longer counts
    // as in flight.
    static void workDone(const std::weak_ptr<WorkerTask>& owned);

    std::shared_ptr<Work> m_work;
    std::function<void()> m_followUp;
    std::weak_ptr<WorkerTask> m_self;
    bool m_followedUp = false;
    std::thread m_thread;
};

} // namespace platform
