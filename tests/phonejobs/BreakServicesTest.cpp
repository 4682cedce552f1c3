/*
 * Checks the container job that holds a device's pipes, one member job for each pipe, for a set
 * time or until it is cancelled. The fixture starts the container and notes when each member
 * starts and ends and with what code, while a recorder collects the container's own reports. The
 * tests then compare holding times, end codes and what becomes of a connection or a running job
 * that was there before the pause.
 */
#include "PhoneJobsTestSupport.h"

#include "jobs/QVActionMachine.h"
#include "phonejobs/ActionBreakPipe.h"
#include "phonejobs/ActionBreakServices.h"
#include "StringTable.h"

using namespace phonejobs_test;

namespace {

// Start and end times of each job of a container, and the container's own reports.
class BreakServicesTest : public PtyPhoneFixture {
protected:
    std::shared_ptr<ActionBreakServices> start(double timeOut)
    {
        auto pause = ActionBreakServices::allocActionBreakServices(
            device->actionMachine()->shared_from_this(), timeOut);
        // The recorder is attached before the container starts, so that reports sent during the
        // start are not missed.
        recorder = std::make_unique<jobs_test::FeedBackRecorder>(pause);
        EXPECT_TRUE(pause->doStartContainer());
        for (const auto& member : pause->actionContainer()) {
            // The raw pointer serves as the key of both maps and owns nothing. A test that reads a
            // job through its key must keep the returned container alive.
            QVAction* job = member.get();
            follow(member, [this, job](const platform::Notification& note) {
                if (note.userInfo.contains(jobnames::kFeedStartActionKey))
                    started[job] = now();
                if (note.userInfo.contains(jobnames::kFeedEndActionKey))
                    ended[job] = {now(), note.userInfo.value(jobnames::kFeedEndActionKey).toInt()};
            });
        }
        return pause;
    }
    void TearDown() override
    {
        // The recorder was built on the pause, so it is dropped before the base class takes down
        // what it set up.
        recorder.reset();
        PtyPhoneFixture::TearDown();
    }

    std::unique_ptr<jobs_test::FeedBackRecorder> recorder;
    std::map<QVAction*, double> started;
    std::map<QVAction*, std::pair<double, int>> ended;
};

} // namespace

TEST_F(BreakServicesTest, EveryPipeIsHeldUntilTheFirstTickAfterTheTimeOut)
{
    connect("nokia", "nokia");
    ASSERT_EQ(device->actionMachine()->actionPipes().size(), 3);
    auto opened = QVDeviceCallback::pollingObject();
    // Serial is opened beforehand, otherwise finding it closed after the pause would prove
    // nothing.
    ASSERT_EQ(device->requestService("Serial", opened), MFDevice::kServiceOpening);
    ASSERT_TRUE(runUntil([&] { return !opened->isBusy(); }));

    auto pause = start(2.0);
    EXPECT_EQ(pause->displayString(), testing_support::tableText("BackgroundMachineWait"));
    EXPECT_TRUE(pause->displaySubString().isNull());
    ASSERT_EQ(pause->actionContainer().size(), 3);
    QStringList types;
    for (const auto& member : pause->actionContainer())
        types.append(member->actionType());
    EXPECT_EQ(types, (QStringList{"Serial", "GenericPipe", "QuickTime"}));

    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }, 10.0));
    EXPECT_FALSE(device->isConnectionOpen("Serial")) << "the pause closes its own type's connection too";
    for (const auto& [job, end] : ended) {
        ASSERT_TRUE(started.count(job)) << job->actionType().toStdString();
        const double held = end.first - started[job];
        EXPECT_GE(held, 2.0) << job->actionType().toStdString();
        // A job ends on a tick, not exactly at the time-out: one tick of up to 0.34 may be added,
        // so 2.0 gives a range of 2.0 to 2.34. The 1e-6 absorbs rounding in the subtraction.
        EXPECT_LE(held, 2.0 + 0.34 + 1e-6) << job->actionType().toStdString();
        EXPECT_EQ(end.second, 0);
    }
    EXPECT_EQ(recorder->values(jobnames::kFeedEndActionKey), QList<QVariant>{0});
    for (float percent : recorder->percents())
        EXPECT_EQ(percent, -1.0f);
}

TEST_F(BreakServicesTest, WithoutTimeOutThePipesAreHeldUntilCancelled)
{
    connect("nokia", "nokia");
    auto pause = start(-1.0);
    // Far longer than the time-outs of the other tests, so a pause that ended by itself would show
    // up here.
    testing_support::runFor(20.0);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(started.size(), 3u);
    EXPECT_TRUE(pause->cancelAction());
    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }, 1.0));
    for (const auto& [job, end] : ended)
        EXPECT_EQ(end.second, 0) << "a cancelled pause ends with 0";
    EXPECT_EQ(recorder->values(jobnames::kFeedEndActionKey), QList<QVariant>{0});
}

TEST_F(BreakServicesTest, ARunningJobThatCanSuspendRunsAgainAfterThePause)
{
    connect("nokia", "nokia");
    auto requester = std::make_shared<RecordingNotify>();
    auto job = std::make_shared<ServiceJob>("Serial", requester, false);
    // Only a job that agrees to suspend gives way to the pause and is queued again; its requester
    // then hears kSuspended first and the real end code later.
    job->suspendable = true;
    ASSERT_TRUE(device->addAction(job));
    ASSERT_TRUE(runUntil([&] { return job->isRunning(); }));

    start(1.0);
    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }, 10.0));
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kSuspended});
    ASSERT_TRUE(runUntil([&] { return job->starts == 2; }, 10.0));
    EXPECT_TRUE(device->isConnectionOpen("Serial")) << "the job opened its connection again";
    job->finish();
    ASSERT_TRUE(runUntil([&] { return job->hasEnded(); }));
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{jobcodes::kSuspended, 0}));
}
