/*
 * Checks the life of a single job: how it ends, is cancelled, changes priority, prepares, merges
 * with an equal request, times out and notifies. Two kinds of listener are compared throughout,
 * the requester attached to the job and the observers watched by FeedBackRecorder, since they do
 * not always hear the same thing. Ends reach both at once, while the pipe removes or starts jobs
 * only on a later pass. That is why many checks stand directly after endAction() and others only
 * after settle().
 */
#include "JobsTestSupport.h"

#include "jobs/QVDoubleNotify.h"
#include "jobs/QVPreprocessAction.h"

#include "platform/Localization.h"

#include <stdexcept>

using namespace jobs_test;

namespace {

// A preparation step that runs until the test ends it.
class ManualStep : public QVPreprocessAction {
public:
    // Returning 0 leaves the step open: the job stays parked until the test calls endPreprocess()
    // with the final result.
    int startPreprocess() override
    {
        ++started;
        return startResult;
    }
    int started = 0;
    int startResult = 0;
};

// Builds the expected text for codes without a message of their own, with the code in lower-case
// hex: 0x1234 gives "Unspecified error (0x1234)". The parameter is unsigned so that a code with
// the top bit set prints as e00002bc and not as a negative number.
QString unspecified(uint code)
{
    return platform::localizedString(QStringLiteral("UnspecifiedErr")) + QStringLiteral(" (0x%1)").arg(code, 0, 16);
}

} // namespace

// ---- ends -----------------------------------------------------------------

TEST_F(JobEngineTest, TransportSuspendRequeuesTheRunningJobAndKeepsItsRequester)
{
    auto requester = std::make_shared<RecordingNotify>();
    auto j = post(QStringLiteral("A"), QStringLiteral("j"), -1, requester);
    FeedBackRecorder feedback(j);
    settle();
    ASSERT_TRUE(j->isRunning());

    // A suspension is not an end for the observers, who see a progress of -1 instead. The
    // requester does get an end code, translated from the transport's code to kSuspended, and
    // stays attached for the next start.
    j->endAction(jobcodes::kTransportSuspended);
    EXPECT_TRUE(feedback.ends().isEmpty());
    EXPECT_EQ(feedback.percents(), QList<float>{-1.0f});
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kSuspended});
    EXPECT_EQ(j->notify(), requester);
    EXPECT_FALSE(j->hasEnded());

    settle();   // back at the head of its pipe: it starts again, and its requester hears it
    EXPECT_EQ(j->starts, 2);
    EXPECT_EQ(requester->count(QStringLiteral("start")), 2);
    EXPECT_EQ(machine->actionCount(), 1u);

    j->endAction(0);
    settle();
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{jobcodes::kSuspended, 0}));
    // Only the final end detaches the requester of a posted job; after the suspension above it was
    // still there.
    EXPECT_EQ(j->notify(), nullptr);
    EXPECT_EQ(machine->actionCount(), 0u);
}

TEST_F(JobEngineTest, EndCodesAndTheirErrorTexts)
{
    // Makes sure the text is really found. unspecified() uses the same lookup, so without this
    // check a missing text could go unnoticed on both sides of the comparison.
    EXPECT_EQ(platform::localizedString(QStringLiteral("UnspecifiedErr")), QStringLiteral("Unspecified error"));
    struct Case {
        int code;
        int posted;          // the end the observers see
        QString errorText;   // feedBackErrorString() afterwards
    };
    // Only the first row has a posted code that differs from the one given: a cancel from the
    // transport is reported as the engine's own. The last row shows that even a job ended with 0
    // answers the unspecified text, here with (0x0).
    const Case cases[] = {
        {jobcodes::kTransportCancelled, jobcodes::kCancelled, QStringLiteral("Error")},
        {jobcodes::kCancelled, jobcodes::kCancelled, QStringLiteral("Error")},
        {jobcodes::kNothingToDo, jobcodes::kNothingToDo, QStringLiteral("Error")},
        {jobcodes::kTimedOut, jobcodes::kTimedOut, QStringLiteral("Error")},
        {jobcodes::kRefused, jobcodes::kRefused, QStringLiteral("The job was refused.")},
        {0x1234, 0x1234, unspecified(0x1234)},
        {static_cast<int>(0xE00002BCu), static_cast<int>(0xE00002BCu), unspecified(0xE00002BCu)},
        {0, 0, unspecified(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto requester = std::make_shared<RecordingNotify>();
        auto j = post(QStringLiteral("A"), QString(), -1, requester);
        FeedBackRecorder feedback(j);
        settle();
        j->endAction(c.code);
        EXPECT_EQ(feedback.ends(), QList<int>{c.posted});
        EXPECT_EQ(requester->endCodes(), std::vector<int>{c.posted});
        EXPECT_EQ(j->feedBackErrorString(), c.errorText);
        // Lets the pipe drop the ended job, so that the next round starts its own job in an empty
        // pipe.
        settle();
        EXPECT_EQ(machine->actionCount(), 0u);
    }
}

TEST_F(JobEngineTest, JobInNoPipeTellsItsRequesterKeepsItAndEndsOnlyOnce)
{
    standardLogText();
    auto requester = std::make_shared<RecordingNotify>();
    auto j = job(QStringLiteral("A"), requester, QStringLiteral("info"));
    j->endAction(0x42);
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0x42});
    EXPECT_EQ(requester->last(QStringLiteral("end"))->userInfo, QVariant(QStringLiteral("info")));
    // Unlike a job that ended in a pipe, one that was never posted keeps its requester after the
    // end.
    EXPECT_EQ(j->notify(), requester);
    EXPECT_TRUE(j->hasEnded());

    j->endAction(0);   // a second end is ignored, and logged
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0x42});
    EXPECT_TRUE(standardLogText().contains(QStringLiteral("-[QVAction endAction:]")));

    // ...and an ended job is not posted again.
    EXPECT_FALSE(machine->addAction(j));
    EXPECT_EQ(machine->actionCount(), 0u);
}

TEST_F(JobEngineTest, StartExceptionsAndRefusals)
{
    // A platform exception in the start ends the job with -1; the pipe goes on.
    auto failing = job(QStringLiteral("A"));
    failing->throwOnStart = true;
    auto requester = std::make_shared<RecordingNotify>();
    failing->setNotify(requester);
    ASSERT_TRUE(machine->addAction(failing));
    auto next = post(QStringLiteral("A"));
    // The first settle() covers the failed start and its end code; the job behind it is only
    // required to run after the second.
    settle();
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kStartException});
    settle();
    EXPECT_TRUE(next->isRunning());

    // The base class has neither a start nor a type.
    auto base = std::make_shared<QVAction>();
    EXPECT_EQ(base->doStartAction(), jobcodes::kStartException);
    try {
        (void)base->actionType();
        ADD_FAILURE() << "actionType() of the base did not throw";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Unimplemented function error"));
        EXPECT_EQ(e.reason(), QStringLiteral("### You must implement '- (id) actionType'"));
    }

    // Other exceptions are not the engine's to swallow.
    struct Throwing : TestJob {
        using TestJob::TestJob;
        int startAction() override { throw std::runtime_error("bug"); }
    };
    auto bug = std::make_shared<Throwing>(QStringLiteral("A"));
    // The start is called directly and not through a pipe, so the exception arrives here, where
    // the test can catch it.
    EXPECT_THROW(bug->doStartAction(), std::runtime_error);

    // The requester's NO refuses the start: 0xAC001, and startAction never runs.
    auto refusing = std::make_shared<RecordingNotify>();
    refusing->answerStart = false;
    auto refused = job(QStringLiteral("B"), refusing);
    EXPECT_EQ(refused->doStartAction(), jobcodes::kRefused);
    EXPECT_EQ(refused->starts, 0);
}

// ---- cancel and kill ------------------------------------------------------

TEST_F(JobEngineTest, CancelDependsOnWhereTheJobIs)
{
    auto requester = std::make_shared<RecordingNotify>();
    auto running = post(QStringLiteral("A"), QStringLiteral("running"), -1, requester);
    running->suspendable = false;
    auto queuedRequester = std::make_shared<RecordingNotify>();
    auto queued = post(QStringLiteral("A"), QStringLiteral("queued"), -1, queuedRequester);
    settle();
    ASSERT_TRUE(running->isRunning());

    // A running job that cannot suspend: NO, nothing changes.
    EXPECT_FALSE(running->cancelAction());
    EXPECT_FALSE(running->isCancelled());
    EXPECT_EQ(running->feedBackStatus(), feedbackstatus::kRunning);
    EXPECT_TRUE(requester->endCodes().empty());
    // A true answer tells the job to carry on, so the refused cancel has left no trace.
    EXPECT_TRUE(running->processAction(10));

    // A queued job ends at once with 0xAC004; a second cancel answers NO.
    EXPECT_EQ(queued->feedBackStatus(), feedbackstatus::kQueued);
    EXPECT_TRUE(queued->cancelAction());
    EXPECT_EQ(queuedRequester->endCodes(), std::vector<int>{jobcodes::kCancelled});
    EXPECT_FALSE(queued->cancelAction());
    settle();
    EXPECT_EQ(machine->actionCount(), 1u);

    // A running job that can suspend only gets the flag; its progress answers NO.
    running->suspendable = true;
    EXPECT_TRUE(running->cancelAction());
    EXPECT_TRUE(running->isRunning());
    EXPECT_EQ(running->feedBackStatus(), feedbackstatus::kCancelled);
    // This is how a running job learns of the cancel: the false answer asks it to stop, and until
    // it ends itself its requester hears nothing.
    EXPECT_FALSE(running->processAction(20));
    EXPECT_TRUE(requester->endCodes().empty());
}

TEST_F(JobEngineTest, CancelOnlyFlagsJobsThatArePreparing)
{
    // Keeps the pipe busy, so that the jobs below are cancelled before their turn to start.
    auto blocker = post(QStringLiteral("A"));
    auto opening = job(QStringLiteral("A"));
    opening->inOpenProgress = true;
    ASSERT_TRUE(machine->addAction(opening));
    auto parked = job(QStringLiteral("A"));
    auto step = std::make_shared<ManualStep>();
    // The step has to be set before posting, as posting is what starts it.
    ASSERT_TRUE(parked->setPreprocessAction(step));
    ASSERT_TRUE(machine->addAction(parked));
    settle();
    EXPECT_EQ(parked->feedBackStatus(), feedbackstatus::kParked);

    EXPECT_TRUE(opening->cancelAction());
    EXPECT_TRUE(parked->cancelAction());
    // A plain queued job would have ended at once here. These two are still preparing, so
    // cancelling only marks them.
    EXPECT_FALSE(opening->hasEnded());
    EXPECT_FALSE(parked->hasEnded());

    // Their turn comes: they end with 0xAC004 from the start.
    blocker->endAction(0);
    settle();
    EXPECT_TRUE(opening->hasEnded());
    EXPECT_EQ(opening->starts, 0);
    // The parked job gets its turn only when its step has ended. The step succeeds with 0, yet the
    // earlier cancel still keeps the job from starting.
    step->endPreprocess(0);
    settle();
    EXPECT_TRUE(parked->hasEnded());
    EXPECT_EQ(parked->starts, 0);
    EXPECT_EQ(machine->actionCount(), 0u);
}

TEST_F(JobEngineTest, KillTellsTheRequesterOnlyWhenAsked)
{
    for (bool tell : {false, true}) {
        SCOPED_TRACE(tell);
        auto requester = std::make_shared<RecordingNotify>();
        auto j = post(QStringLiteral("A"), QString(), -1, requester);
        FeedBackRecorder feedback(j);
        settle();
        EXPECT_TRUE(j->killAction(tell));
        // Observers see the end in both rounds. The flag decides only whether the requester hears
        // of it too.
        EXPECT_EQ(feedback.ends(), QList<int>{jobcodes::kCancelled});
        EXPECT_EQ(requester->endCodes().size(), tell ? 1u : 0u);
        settle();
        EXPECT_EQ(machine->actionCount(), 0u);
    }
}

// ---- priorities -----------------------------------------------------------

TEST_F(JobEngineTest, PriorityChanges)
{
    auto running = post(QStringLiteral("A"), QStringLiteral("running"));
    // Without this, raising q3 to 0 further down would ask the running job to suspend and change
    // the order under test.
    running->suspendable = false;
    settle();
    auto q1 = post(QStringLiteral("A"), QStringLiteral("q1"), 3);
    auto q2 = post(QStringLiteral("A"), QStringLiteral("q2"));
    auto q3 = post(QStringLiteral("A"), QStringLiteral("q3"));
    settle();
    // Reads the order straight from the pipe's list, which holds the running job among the queued
    // ones.
    auto names = [this] {
        QStringList list;
        for (const auto& a : pipe(QStringLiteral("A"))->actions())
            list.append(std::static_pointer_cast<TestJob>(a)->name);
        return list;
    };
    // Lower numbers come first: q1 with 3 stands ahead of the running job, which has 4. The jobs
    // of equal priority keep the order of posting.
    ASSERT_EQ(names(), (QStringList{"q1", "running", "q2", "q3"}));

    // The running job keeps its priority.
    EXPECT_FALSE(running->setPriority(0));
    EXPECT_EQ(running->priority(), 4);

    // The same value: no re-insertion, so no new job index.
    const unsigned index = q2->jobIndex();
    EXPECT_TRUE(q2->setPriority(4));
    settle();
    EXPECT_EQ(q2->jobIndex(), index);

    // A change re-sorts 0.0012 s later, behind the jobs of equal priority.
    EXPECT_TRUE(q1->setPriority(4));
    // Nothing has moved yet, because the re-sort is delayed. The 0.002 s below are just long
    // enough for the 0.0012 s to pass.
    EXPECT_EQ(names(), (QStringList{"q1", "running", "q2", "q3"}));
    advance(0.002);
    EXPECT_EQ(names(), (QStringList{"running", "q2", "q3", "q1"}));

    // Raising a queued job to 0 takes it to the head; the running job cannot
    // suspend, so it runs on.
    EXPECT_TRUE(q3->setPriority(0));
    advance(0.002);
    // q1 stays behind q2: both have priority 4, and q1 was inserted again later.
    EXPECT_EQ(names(), (QStringList{"q3", "running", "q2", "q1"}));
    EXPECT_TRUE(running->isRunning());
    EXPECT_EQ(running->suspendRequests, 0);
}

TEST_F(JobEngineTest, PendingResortDoesNotBringBackACancelledJob)
{
    auto running = post(QStringLiteral("A"));
    settle();
    auto queued = post(QStringLiteral("A"));
    settle();
    EXPECT_TRUE(queued->setPriority(2));
    // Comes while the re-sort from the line above is still pending. When that runs, it must not
    // put the ended job back into the pipe.
    EXPECT_TRUE(queued->cancelAction());
    settle();
    // The one job left is the running one.
    EXPECT_EQ(machine->actionCount(), 1u);
    EXPECT_EQ(queued->privateActionData(), nullptr);
}

// ---- preparation steps ----------------------------------------------------

TEST_F(JobEngineTest, PreparationStepParksTheJobAndGivesItsPriorityBack)
{
    auto j = job(QStringLiteral("A"));
    j->setPriority(3);
    auto step = std::make_shared<ManualStep>();
    ASSERT_TRUE(j->setPreprocessAction(step));
    FeedBackRecorder feedback(j);
    ASSERT_TRUE(machine->addAction(j));
    EXPECT_FALSE(j->setPreprocessAction(std::make_shared<ManualStep>()));   // already posted
    EXPECT_EQ(step->started, 1);
    // While the step runs, the job carries the parked priority in place of its own 3, which comes
    // back when the step has ended.
    EXPECT_EQ(j->priority(), jobpriority::kParked);
    EXPECT_EQ(feedback.values(jobnames::kFeedPreprocessStartKey), QList<QVariant>{true});

    // A parked job does not hold up the others.
    auto other = post(QStringLiteral("A"));
    settle();
    EXPECT_TRUE(other->isRunning());
    other->endAction(0);
    settle();
    // The pipe was free for a moment after the other job ended, and the parked job still did not
    // start.
    EXPECT_EQ(j->starts, 0);

    step->endPreprocess(0);
    // The step lets go of its job as soon as it ends, before the pipe has had a pass.
    EXPECT_EQ(step->parentAction(), nullptr);
    settle();
    EXPECT_EQ(j->priority(), 3);
    EXPECT_TRUE(j->isRunning());
}

TEST_F(JobEngineTest, PreparationStepErrorsEndTheJob)
{
    // Ended later with an error: the queued job ends with it.
    auto requester = std::make_shared<RecordingNotify>();
    auto j = job(QStringLiteral("A"), requester);
    auto step = std::make_shared<ManualStep>();
    j->setPreprocessAction(step);
    ASSERT_TRUE(machine->addAction(j));
    settle();
    step->endPreprocess(0x99);
    // No settle() before this check: the error of the step reaches the requester from within
    // endPreprocess().
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0x99});
    settle();
    EXPECT_EQ(machine->actionCount(), 0u);
    EXPECT_EQ(j->starts, 0);
    // A job whose step failed and that is started anyway answers that error.
    EXPECT_EQ(j->doStartAction(), 0x99);

    // The base step cannot prepare anything: its start fails at once.
    auto k = job(QStringLiteral("A"));
    k->setPreprocessAction(std::make_shared<QVPreprocessAction>());
    FeedBackRecorder feedback(k);
    // The post is accepted although the step fails. The failure shows in the feedback, as a false
    // start of the step followed by the end code, and both are there when addAction() returns.
    ASSERT_TRUE(machine->addAction(k));
    EXPECT_EQ(feedback.values(jobnames::kFeedPreprocessStartKey), QList<QVariant>{false});
    EXPECT_EQ(feedback.ends(), QList<int>{jobcodes::kCannotStart});
}

// ---- merging equal requests -----------------------------------------------

TEST_F(JobEngineTest, MergedRequestLiftsThePriorityAndBothRequestersHearTheEnd)
{
    auto blocker = post(QStringLiteral("A"));
    // Holds the pipe even after the merge lifts the queued job to priority 1, so the merged state
    // can be checked before the job starts.
    blocker->suspendable = false;
    settle();
    auto first = std::make_shared<RecordingNotify>();
    auto queued = job(QStringLiteral("A"), first, QStringLiteral("first info"));
    queued->descriptionText = QStringLiteral("read contacts");
    ASSERT_TRUE(machine->addAction(queued));

    auto second = std::make_shared<RecordingNotify>();
    auto request = job(QStringLiteral("A"), second, QStringLiteral("second info"));
    request->descriptionText = QStringLiteral("read contacts");
    request->setPriority(1);
    // The request itself is never posted. It only serves to find the equal job and to hand over
    // its priority, its requester and that requester's info.
    ASSERT_EQ(machine->actionEqualTo(request), queued);
    EXPECT_TRUE(machine->searchActionEqualToDescripton(QStringLiteral("read contacts")));
    // A null description must not match anything.
    EXPECT_FALSE(machine->searchActionEqualToDescripton(QString()));

    EXPECT_TRUE(queued->didUpdateActionWithPriorityAndListenerFromAction(*request));
    EXPECT_EQ(queued->priority(), 1);
    EXPECT_FALSE(queued->addNotify(second, {}));   // already a requester
    settle();

    blocker->endAction(0);
    settle();
    ASSERT_TRUE(queued->isRunning());
    EXPECT_EQ(first->count(QStringLiteral("start")), 1);
    EXPECT_EQ(second->count(QStringLiteral("start")), 1);
    EXPECT_TRUE(queued->processAction(50));
    queued->endAction(0);
    ASSERT_EQ(first->endCodes(), std::vector<int>{0});
    ASSERT_EQ(second->endCodes(), std::vector<int>{0});
    // One job now serves two requesters, so each must get back the info it registered with and not
    // that of the other.
    EXPECT_EQ(first->last(QStringLiteral("end"))->userInfo, QVariant(QStringLiteral("first info")));
    EXPECT_EQ(second->last(QStringLiteral("end"))->userInfo, QVariant(QStringLiteral("second info")));
    EXPECT_EQ(second->last(QStringLiteral("process"))->userInfo, QVariant(QStringLiteral("second info")));

    // A request that is not equal does not merge.
    auto different = job(QStringLiteral("A"));
    different->descriptionText = QStringLiteral("read calendar");
    EXPECT_FALSE(queued->didUpdateActionWithPriorityAndListenerFromAction(*different));
}

TEST_F(JobEngineTest, ARequestJustAfterAnEqualJobEndedRunsAgainAndItsRequesterHearsTheEnd)
{
    auto first = std::make_shared<RecordingNotify>();
    auto done = job(QStringLiteral("A"), first);
    done->descriptionText = QStringLiteral("list /");
    ASSERT_TRUE(machine->addAction(done));
    settle();
    ASSERT_TRUE(done->isRunning());
    // There is deliberately no settle() after this end, which leaves the ended job in the pipe's
    // list for the checks below.
    done->endAction(0);
    ASSERT_EQ(first->endCodes(), std::vector<int>{0});

    // The pipe hears of the end only on a later pass: until then the ended
    // job is still in its list, yet a new equal request must not join it.
    auto second = std::make_shared<RecordingNotify>();
    auto request = job(QStringLiteral("A"), second);
    request->descriptionText = QStringLiteral("list /");
    EXPECT_EQ(machine->actionEqualTo(request), nullptr);
    // Joining the ended job would leave the second requester waiting for an end that has already
    // been reported.
    EXPECT_FALSE(done->didUpdateActionWithPriorityAndListenerFromAction(*request));
    ASSERT_TRUE(machine->addAction(request));
    settle();
    ASSERT_TRUE(request->isRunning());
    EXPECT_EQ(request->starts, 1);
    request->endAction(0);
    EXPECT_EQ(second->endCodes(), std::vector<int>{0});
    EXPECT_EQ(first->endCodes(), std::vector<int>{0}) << "the first requester heard its end once";
}

TEST_F(JobEngineTest, FirstRequesterDecidesTheStartOfAMergedJob)
{
    auto first = std::make_shared<RecordingNotify>();
    first->answerStart = false;
    auto second = std::make_shared<RecordingNotify>();
    auto third = std::make_shared<RecordingNotify>();
    auto j = job(QStringLiteral("A"), first);
    EXPECT_TRUE(j->addNotify(second, 2));
    EXPECT_TRUE(j->addNotify(third, 3));   // a chain of fan-outs
    EXPECT_FALSE(j->addNotify(third, 3));
    ASSERT_TRUE(machine->addAction(j));
    settle();
    EXPECT_EQ(j->starts, 0);
    EXPECT_EQ(second->count(QStringLiteral("start")), 0);   // asked only after a YES
    // All three hear the refusal, including the two that were never asked about the start.
    for (const auto* r : {first.get(), second.get(), third.get()})
        EXPECT_EQ(r->endCodes(), std::vector<int>{jobcodes::kRefused});
    EXPECT_EQ(third->last(QStringLiteral("end"))->userInfo, QVariant(3));

    // A second requester's NO is not heard.
    auto agreeing = std::make_shared<RecordingNotify>();
    auto refusing = std::make_shared<RecordingNotify>();
    refusing->answerStart = false;
    auto k = job(QStringLiteral("A"), agreeing);
    // Added second, behind a requester that agrees, so its refusal has no say and the job starts.
    k->addNotify(refusing, {});
    ASSERT_TRUE(machine->addAction(k));
    settle();
    EXPECT_EQ(k->starts, 1);

    // A requester added to a job that had none is its only one, and is heard.
    auto alone = job(QStringLiteral("A"));
    EXPECT_TRUE(alone->addNotify(refusing, QStringLiteral("alone")));
    // With no earlier requester to share with, it is attached directly and notify() returns the
    // very same object.
    EXPECT_EQ(alone->notify(), refusing);
    EXPECT_EQ(alone->doStartAction(), jobcodes::kRefused);
}

// ---- time-outs ------------------------------------------------------------

TEST_F(JobEngineTest, TimeoutsOfZeroOrLessSetNoTimer)
{
    // Keeps the jobs below in the queue, where a wait timer would apply to them.
    auto blocker = post(QStringLiteral("A"));
    settle();
    for (double timeout : {0.0, -1.0, -5.0}) {
        SCOPED_TRACE(timeout);
        auto j = job(QStringLiteral("A"));
        j->setWaitTimeout(timeout);
        ASSERT_TRUE(machine->addAction(j));
        settle();
        // A timer of zero would have fired by now: the job must still be queued.
        EXPECT_FALSE(j->hasPendingTimer());
        EXPECT_FALSE(j->hasEnded());
    }
}

TEST_F(JobEngineTest, WaitTimeoutEndsAQueuedJob)
{
    auto blocker = post(QStringLiteral("A"));
    blocker->suspendable = false;
    settle();
    auto requester = std::make_shared<RecordingNotify>();
    auto j = job(QStringLiteral("A"), requester);
    j->setWaitTimeout(5.0);
    ASSERT_TRUE(machine->addAction(j));
    settle();
    EXPECT_TRUE(j->hasPendingTimer());
    // At 4 s of the 5 s limit nothing may have happened; the further second reaches the limit
    // exactly.
    advance(4.0);
    EXPECT_TRUE(requester->endCodes().empty());
    advance(1.0);
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kTimedOut});
    EXPECT_EQ(j->feedBackErrorString(), QStringLiteral("Error"));
    settle();
    // Only the blocker remains, as the timed-out job has left the pipe.
    EXPECT_EQ(machine->actionCount(), 1u);
}

TEST_F(JobEngineTest, RunTimeout)
{
    // Started: the wait timer is gone, the run timer ends a job that can suspend...
    auto requester = std::make_shared<RecordingNotify>();
    auto j = job(QStringLiteral("A"), requester);
    j->setWaitTimeout(1.0);
    j->setRunTimeout(3.0);
    ASSERT_TRUE(machine->addAction(j));
    // Past the wait limit of 1 s but short of the run limit of 3 s, so a wait timer left over from
    // the queue would show here. The next 1.5 s bring the total to 3.5 s and pass the run limit.
    advance(2.0);
    ASSERT_TRUE(j->isRunning());
    EXPECT_TRUE(requester->endCodes().empty());
    advance(1.5);
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kTimedOut});

    // ...but one that cannot suspend runs on.
    auto stubborn = post(QStringLiteral("B"));
    stubborn->suspendable = false;
    // Can still be set after posting, because the job starts only on a later pass of its pipe.
    stubborn->setRunTimeout(1.0);
    advance(2.0);
    EXPECT_TRUE(stubborn->isRunning());
    EXPECT_FALSE(stubborn->hasEnded());

    // A job that ends inside its own start gets no run timer afterwards.
    auto quick = job(QStringLiteral("A"));
    quick->endInsideStart = true;
    quick->setRunTimeout(1.0);
    ASSERT_TRUE(machine->addAction(quick));
    settle();
    EXPECT_TRUE(quick->hasEnded());
    // The end comes before the start has returned. A run timer set after that would be left
    // pending on a finished job.
    EXPECT_FALSE(quick->hasPendingTimer());
}

// ---- notifications --------------------------------------------------------

TEST_F(JobEngineTest, NotificationsCarryTheEntryAndOneKey)
{
    auto j = post(QStringLiteral("A"));
    // Nobody observes the job yet, so there is no one to post to and the answer is false. It turns
    // true once the recorder below exists.
    EXPECT_FALSE(j->doPostNotify());
    {
        FeedBackRecorder feedback(j);
        EXPECT_TRUE(j->doPostNotify());
        settle();
        EXPECT_TRUE(j->processAction(12.5f));
        j->endAction(0);
        ASSERT_EQ(feedback.posts.size(), 3);
        const QStringList keys[] = {{jobnames::kFeedStartActionKey},
                                    {jobnames::kFeedProcessActionKey},
                                    {jobnames::kFeedEndActionKey}};
        for (int i = 0; i < 3; ++i) {
            const QVariantMap& post = feedback.posts.at(i);
            // The entry plus exactly one key that names the event, in the order start, process,
            // end.
            EXPECT_EQ(post.size(), 2);
            EXPECT_TRUE(post.contains(keys[i].first()));
            EXPECT_EQ(post.value(jobnames::kFeedBackEntryKey).value<std::shared_ptr<QVFeedBack>>().get(),
                      static_cast<QVFeedBack*>(j.get()));
        }
        EXPECT_EQ(feedback.percents(), QList<float>{12.5f});
    }
    // The observer's registration kept the entry alive; stopping releases it.
    std::weak_ptr<TestJob> weak = j;
    j.reset();
    settle();
    EXPECT_TRUE(weak.expired());
}
