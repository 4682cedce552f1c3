#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

class MFDevice;
class QVFeedBack;

// The syncs the main window started, each known by its job. An end counts
// only for a job started here and only once: the end of another phone's job,
// of a job queued by the hub's timer or a job's second end change nothing. A
// job that ends without telling its outcome (a kind of job that announces
// none) is reported through the silent-end callback on a later pass of the
// loop, so that an outcome told right after the end still comes first.
class RunningSyncs {
public:
    // The job and its end code.
    using SilentEnd = std::function<void(const void* job, int code)>;

    explicit RunningSyncs(SilentEnd silentEnd);
    ~RunningSyncs();
    RunningSyncs(const RunningSyncs&) = delete;
    RunningSyncs& operator=(const RunningSyncs&) = delete;

    // Counts the job as running for the phone (compared, never used). A job
    // counted already or ended already is not counted: false.
    bool start(const std::shared_ptr<QVFeedBack>& job, const MFDevice* phone);
    // true when the job was running here; from now on it is not.
    bool end(const void* job);
    bool isRunning(const void* job) const { return running_.count(job) > 0; }
    int count() const { return int(running_.size()); }
    bool empty() const { return running_.empty(); }
    bool runsFor(const MFDevice* phone) const;

private:
    struct Run {
        std::shared_ptr<QVFeedBack> job;
        const MFDevice* phone = nullptr;
    };
    void jobEnded(const void* job, int code);

    SilentEnd silentEnd_;
    std::map<const void*, Run> running_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
