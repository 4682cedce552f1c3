#include "PhoneJobsTestSupport.h"

#include "phonejobs/ActionExternalConnection.h"
#include "phonejobs/PhoneJobCodes.h"

using namespace phonejobs_test;

namespace {

// How soon after what it waited for a job goes on: the scheduler's idle
// delay and a turn of the run loop, well under its poll.
constexpr double kWake = 0.02;

class ServiceReadinessTest : public StandInPhoneFixture {
protected:
    // Callers assert the result, because the start and open times compared afterwards mean nothing
    // unless the job really ended.
    bool runUntil(const std::function<bool()>& predicate, double seconds = 10.0)
    {
        return testing_support::runUntil(predicate, seconds, 0.01);
    }
};

} // namespace

// Checks the whole hand-over between two services: one close of the first, the full pause, then
// the open and the start.
TEST_F(ServiceReadinessTest, ASecondServiceOnTheLinkClosesTheFirstWaitsThePauseThenOpens)
{
    auto first = post("Push");
    ASSERT_TRUE(runUntil([&] { return first->hasEnded(); }));
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0});
    ASSERT_TRUE(device->isConnectionOpen("Push")) << "a job leaves its connection open";

    auto second = post("SyncML/IrMC");
    ASSERT_TRUE(runUntil([&] { return second->hasEnded(); }));
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{0, 0}));
    EXPECT_EQ(push->closes, 1);
    EXPECT_FALSE(device->isConnectionOpen("Push"));
    EXPECT_TRUE(device->isConnectionOpen("SyncML/IrMC"));
    // The slack of 1e-6 absorbs rounding in the subtraction of two clock values; the next check
    // bounds the same gap from above.
    EXPECT_GE(syncML->openedAt - push->closedAt, device->pauseAfterNormalClose() - 1e-6);
    EXPECT_LE(syncML->openedAt - push->closedAt, device->pauseAfterNormalClose() + kWake)
        << "opened as the pause ended, not at a later poll";
    EXPECT_GE(second->startedAt, syncML->openedAt);
    EXPECT_LE(second->startedAt - syncML->openedAt, kWake) << "started as the open answered";

    // Its own service open already: nothing is closed, the open is answered at once.
    auto third = post("SyncML/IrMC");
    ASSERT_TRUE(runUntil([&] { return third->hasEnded(); }));
    // Both counters still have the values the second job left, so the third job reused the open
    // connection.
    EXPECT_EQ(syncML->closes, 0);
    EXPECT_EQ(syncML->opens, 1);
    EXPECT_EQ(third->starts, 1);
}

TEST_F(ServiceReadinessTest, AHeadJobWaitsForAConnectionOfItsLinkThatIsStillOpening)
{
    // The second flag marks the open as still in progress. Clearing it further down leaves a
    // plainly open connection, which the device may then close for the other service.
    push->setState(true, true);
    auto job = post("SyncML/IrMC");
    // Two seconds span many polls, so the zero counts below show a job held back and not one that
    // merely had no turn yet.
    testing_support::runFor(2.0);
    EXPECT_EQ(push->closes, 0);
    EXPECT_EQ(syncML->opens, 0);
    EXPECT_EQ(job->priority(), 0) << "a head job being prepared is not overtaken";
    EXPECT_TRUE(job->isInOpenProgress());

    push->setState(true, false);
    ASSERT_TRUE(runUntil([&] { return job->hasEnded(); }));
    EXPECT_EQ(push->closes, 1);
    EXPECT_EQ(job->starts, 1);
}

TEST_F(ServiceReadinessTest, AHeldServiceIsAskedForAgainAtEveryPoll)
{
    syncML->openResult = links::kIOReturnExclusiveAccess;   // the device answers 2
    auto job = post("SyncML/IrMC");
    testing_support::runFor(0.6);
    // Four to six requests in 0.6 s mean about one every 0.12 s: the device neither gives up after
    // a refusal nor asks on every turn of the loop.
    EXPECT_GE(syncML->opens, 4);
    EXPECT_LE(syncML->opens, 6);
    EXPECT_FALSE(job->hasEnded());
    // After each refusal the job is back at not requested, which is what lets the next poll ask
    // again.
    EXPECT_EQ(job->openError(), phonejobcodes::kOpenNotRequested);

    syncML->openResult = 0;
    ASSERT_TRUE(runUntil([&] { return job->hasEnded(); }));
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0});
}

TEST_F(ServiceReadinessTest, AnOpeningServiceIsWaitedForAndItsResultStartsTheJob)
{
    struct Case {
        const char* what;
        // The status the open completes with later, as opposed to the immediate result of the
        // request.
        int openStatus;
        std::vector<int> ends;
    };
    const Case cases[] = {
        {"the open succeeds", 0, {0}},
        {"the open fails: the job ends with its error at its start", int(links::kIOReturnNotOpen),
         {int(links::kIOReturnNotOpen)}},
    };
    for (const Case& c : cases) {
        requester->events.clear();
        // The first case leaves its connection open. Without this reset the second job would find
        // its service ready and no open would be held.
        syncML->setState(false, false);
        syncML->holdOpen = true;
        auto job = post("SyncML/IrMC");
        ASSERT_TRUE(runUntil([&] { return bool(syncML->heldOpen); })) << c.what;
        testing_support::runFor(1.0);
        EXPECT_TRUE(job->inOpenRequest()) << c.what;
        // While the answer is outstanding the job shows busy, so a wait is distinguishable from a
        // refusal or a failure.
        EXPECT_EQ(job->openError(), links::kIOReturnBusy) << c.what;
        EXPECT_EQ(requester->count("start"), 0) << c.what;

        // Taken before the answer is given, so that the measured gap covers all the work between
        // answer and start.
        const double answeredAt = now();
        syncML->finishHeldOpen(c.openStatus);
        ASSERT_TRUE(runUntil([&] { return job->hasEnded(); })) << c.what;
        if (c.openStatus == 0)
            EXPECT_LE(job->startedAt - answeredAt, kWake) << "started as the open answered, not at a later poll";
        EXPECT_EQ(requester->endCodes(), c.ends) << c.what;
        // A failed open still gives one end code, but the job's own work is never entered.
        EXPECT_EQ(job->starts, c.openStatus == 0 ? 1 : 0) << c.what;
        EXPECT_FALSE(job->inOpenRequest()) << c.what;
    }
}

TEST_F(ServiceReadinessTest, AServiceThatCannotOpenEndsTheJobOnceWithoutAStart)
{
    struct Case {
        int openResult;    // what the connection answers
        int openState;     // what the job keeps
    };
    // The two answers leave different states in the job, yet both end it with the general error:
    // -203 is kept as no serial device and does not become the end code.
    for (const Case& c : {Case{int(links::kIOReturnError), phonejobcodes::kOpenUnavailable},
                          Case{-203, phonejobcodes::kOpenNoSerialDevice}}) {
        requester->events.clear();
        syncML->openResult = c.openResult;
        auto failing = post("SyncML/IrMC");
        jobs_test::FeedBackRecorder reports(failing);
        // Queued behind the failing job to show that the failure frees the queue.
        auto behind = post("Push");
        ASSERT_TRUE(runUntil([&] { return behind->hasEnded(); })) << c.openResult;
        // The extra second would reveal a repeated end or a late start of the failed job.
        testing_support::runFor(1.0);
        EXPECT_EQ(failing->openError(), c.openState);
        EXPECT_EQ(requester->count("start"), 1) << "only the job behind it started";
        EXPECT_EQ(requester->endCodes(), (std::vector<int>{int(links::kIOReturnError), 0}));
        EXPECT_EQ(failing->starts, 0);
        EXPECT_TRUE(reports.values(jobnames::kFeedStartActionKey).isEmpty()) << "the pipe never started it";
        EXPECT_EQ(reports.values(jobnames::kFeedEndActionKey).size(), 1);
        EXPECT_FALSE(failing->privateActionData()) << "it left its pipe";
    }
}

TEST_F(ServiceReadinessTest, AnOpenThatFailsBeforeItReturnsEndsTheJobWithItsErrorAndTheJobsBehindRun)
{
    // Here -203 arrives through the completion while the open call is still running, so it becomes
    // the end code itself, unlike the same value returned by the request.
    syncML->answerAtOnce = -203;
    auto failing = post("SyncML/IrMC");
    auto behind = post("Push");
    ASSERT_TRUE(runUntil([&] { return failing->hasEnded() && behind->hasEnded(); }))
        << "a job waits for an open answer that already came";
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{-203, 0}));
    EXPECT_EQ(failing->starts, 0);
    EXPECT_FALSE(failing->inOpenRequest());
    EXPECT_EQ(failing->openError(), -203);
}

TEST_F(ServiceReadinessTest, AnOpenCompletionThatIsNotThePendingOneAbortsTheOpen)
{
    ServiceJob job("Push", nullptr);
    auto stranger = QVDeviceCallback::pollingObject();
    // The job has no open pending, so the callback matches nothing it waits for and its state
    // becomes aborted.
    job.openConnectionFinished(*stranger);
    EXPECT_EQ(job.openError(), phonejobcodes::kIOReturnAborted);
}

TEST_F(ServiceReadinessTest, DescriptionsNameTheServiceAndEveryJobIsItsOwn)
{
    ServiceJob a("Push", nullptr);
    ServiceJob b("Push", nullptr);
    EXPECT_TRUE(a.description().startsWith("ActionRequestService: Push "));
    // Equal service names do not make jobs equal; a job equals only itself here.
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_TRUE(a.isEqual(a));
    EXPECT_EQ(a.actionType(), "Push");
    EXPECT_FALSE(ActionRequestService::initActionRequestService(QString(), nullptr, QVariant()));
}

namespace {

// A kit job shape: its work ended with a status, the close's user info may
// carry another.
class ExternalJob : public ActionExternalConnection {
public:
    // Sets the status and the two display lines directly, standing in for kit work that has
    // already finished.
    ExternalJob(std::shared_ptr<QVActionNotify> notify, int status)
        : ActionExternalConnection(QStringLiteral("Push"), std::move(notify), QVariant())
    {
        _externalConnectionStatus = status;
        _headLine = QStringLiteral("Reading");
        _subLine = QStringLiteral("Contacts");
    }
};

} // namespace

TEST_F(ServiceReadinessTest, AnExternalConnectionJobEndsWithTheCloseCodeOrItsOwnStatus)
{
    struct Case {
        QVariant closeInfo;
        int end;
    };
    // A close code of 0 and a missing one both fall back to the job's own status; a nonzero code,
    // here the timeout, replaces it.
    for (const Case& c : {Case{QVariant(0), links::kErrTransportDied}, Case{QVariant(), links::kErrTransportDied},
                          Case{QVariant(int(links::kIOReturnTimeout)), int(links::kIOReturnTimeout)}}) {
        requester->events.clear();
        auto job = std::make_shared<ExternalJob>(requester, links::kErrTransportDied);
        EXPECT_EQ(job->displayString(), "Reading");
        EXPECT_EQ(job->displaySubString(), "Contacts");
        ASSERT_TRUE(device->addAction(job));
        // The job does not end by itself, so the test waits until it runs and then calls the last
        // step of its end by hand.
        ASSERT_TRUE(runUntil([&] { return job->isRunning(); }));
        auto closed = QVDeviceCallback::commandObject(nullptr, {}, {}, c.closeInfo);
        job->endActionStep2(*closed);
        EXPECT_EQ(requester->endCodes(), std::vector<int>{c.end});
        EXPECT_GE(device->delayUntilTime(), device->pauseAfterNormalClose() - 1e-6) << "the close's pause";
        // Lets the pause run out, since it would otherwise delay the start of the next case's job.
        testing_support::runFor(device->delayUntilTime());
    }
}
