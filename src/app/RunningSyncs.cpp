#include "app/RunningSyncs.h"

#include "jobs/JobNames.h"
#include "jobs/QVAction.h"
#include "jobs/QVFeedBack.h"
#include "platform/RunLoop.h"

#include <algorithm>

RunningSyncs::RunningSyncs(SilentEnd silentEnd) : silentEnd_(std::move(silentEnd))
{
}

RunningSyncs::~RunningSyncs()
{
    for (auto& [sender, run] : running_)
        run.job->stopFeedBackNotification(this);
}

bool RunningSyncs::start(const std::shared_ptr<QVFeedBack>& job, const MFDevice* phone)
{
    if (!job)
        return false;
    const void* sender = job->feedBackSender();
    if (running_.count(sender) > 0)
        return false;
    if (const auto* action = dynamic_cast<const QVAction*>(job.get()); action && action->hasEnded())
        return false;
    running_.emplace(sender, Run{job, phone});
    job->addFeedBackNotification(this, [this, sender](const platform::Notification& notification) {
        const QVariant code = notification.userInfo.value(jobnames::kFeedEndActionKey);
        if (code.isValid())
            jobEnded(sender, code.toInt());
    });
    return true;
}

void RunningSyncs::jobEnded(const void* job, int code)
{
    // The outcome of most jobs is told right after their end (or before it,
    // while their connection closes): only one still untold is silent.
    std::weak_ptr<int> alive = alive_;
    platform::runloop::performOnMainThread([this, alive, job, code] {
        if (alive.expired() || !isRunning(job))
            return;
        if (silentEnd_)
            silentEnd_(job, code);
        // The callback normally ends the run; it never stays counted.
        end(job);
    });
}

bool RunningSyncs::end(const void* job)
{
    const auto found = running_.find(job);
    if (found == running_.end())
        return false;
    const std::shared_ptr<QVFeedBack> held = std::move(found->second.job);
    running_.erase(found);
    // Last: this may let go of the job's last reference.
    held->stopFeedBackNotification(this);
    return true;
}

bool RunningSyncs::runsFor(const MFDevice* phone) const
{
    return phone && std::any_of(running_.begin(), running_.end(), [phone](const auto& entry) {
               return entry.second.phone == phone;
           });
}
