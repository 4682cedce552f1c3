/*
 * Tests the two ways of handling several jobs as one. A container spreads its members over the
 * machine's pipes, so they may run side by side, and combines their progress into one feedback
 * entry. A group is itself a job in one pipe and runs its sub-jobs one after another, so that
 * suspending, cancelling or failing has to be settled between the group and the sub-job now
 * running. Members are added before the start, time is moved on, and the tests end jobs by hand to
 * reach the state they check.
 */
#include "JobsTestSupport.h"

#include "jobs/QVActionContainer.h"
#include "jobs/QVActionGroup.h"
#include "jobs/QVActionGroupPipe.h"
#include "jobs/QVPreprocessAction.h"

using namespace jobs_test;

namespace {

// The smallest usable group: it supplies the type that decides its pipe and leaves all other
// behaviour to QVActionGroup.
class TestGroup : public QVActionGroup {
public:
    TestGroup(QString type, std::shared_ptr<QVActionNotify> notify)
        : QVActionGroup(std::move(notify), QVariant())
        , type(std::move(type))
    {
    }
    QString actionType() const override { return type; }
    QString type;
};

} // namespace

// ---- containers -----------------------------------------------------------

TEST_F(JobEngineTest, ContainerCombinesThePercentOfItsMembers)
{
    // a1 and a2 share pipe A and must run in turn, while b1 has pipe B to itself.
    auto container = QVActionContainer::allocQVActionContainer(machine);
    ASSERT_TRUE(container);
    auto a1 = job(QStringLiteral("A"), {}, {}, QStringLiteral("a1"));
    auto a2 = job(QStringLiteral("A"), {}, {}, QStringLiteral("a2"));
    auto b1 = job(QStringLiteral("B"), {}, {}, QStringLiteral("b1"));
    for (const auto& member : {a1, a2, b1})
        ASSERT_TRUE(container->addActionToContainer(member));
    // No pipe serves "Z", so the job is refused and the count below stays at 3.
    EXPECT_FALSE(container->addActionToContainer(job(QStringLiteral("Z"))));
    EXPECT_EQ(container->previewCount(), 3u);
    EXPECT_EQ(container->feedBackStatus(), feedbackstatus::kNotPosted);

    FeedBackRecorder feedback(container);
    ASSERT_TRUE(container->doStartContainer());
    EXPECT_EQ(feedback.values(jobnames::kFeedStartActionKey), QList<QVariant>{true});
    // -1 stands for no progress yet: the members are posted, but none has started. Once they run,
    // the value becomes 0.
    EXPECT_EQ(container->calcCurrentProzent(), -1.0f);
    EXPECT_EQ(container->feedBackStatus(), feedbackstatus::kParked);
    // A started container takes no more members, even of a type it accepted before.
    EXPECT_FALSE(container->addActionToContainer(job(QStringLiteral("A"))));

    settle();   // a1 and b1 start side by side
    EXPECT_EQ(startLog, (QStringList{"a1", "b1"}));
    EXPECT_EQ(container->feedBackStatus(), feedbackstatus::kRunning);
    EXPECT_EQ(container->calcCurrentProzent(), 0.0f);

    a1->endAction(0);
    EXPECT_TRUE(feedback.percents().isEmpty());   // an end alone posts no percent
    // Each member weighs a third and the fraction is dropped: one ended out of three gives 33.
    EXPECT_EQ(container->calcCurrentProzent(), 33.0f);
    b1->processAction(50);
    // Just ended members count towards the posted percent, so b1 at 50 still posts 33, while
    // lastFeedBackProz() holds 50.
    EXPECT_EQ(feedback.percents(), QList<float>{33.0f});
    EXPECT_EQ(container->lastFeedBackProz(), 50.0f);
    EXPECT_EQ(container->refContent().get(), static_cast<QVFeedBack*>(b1.get()));

    // Gives a2 time to start in the pipe that a1 has left.
    settle();
    b1->endAction(0);
    a2->processAction(10);
    // Two of three have ended, which gives 66; a2's own 10 adds nothing.
    EXPECT_EQ(feedback.percents(), (QList<float>{33.0f, 66.0f}));
    EXPECT_TRUE(feedback.ends().isEmpty());

    // The container posts its end with its last member's, and here passes on that member's code.
    a2->endAction(0x77);
    EXPECT_EQ(feedback.ends(), QList<int>{0x77});
    EXPECT_EQ(container->feedBackStatus(), feedbackstatus::kContainerDone);
}

// A container that ends with an error keeps its row in the queue as a job
// does, and says why with the error text of its failed member.
TEST_F(JobEngineTest, AFailedContainerKeepsItsRowAndSaysWhyWithItsMembersText)
{
    auto container = QVActionContainer::allocQVActionContainer(machine);
    auto failing = job(QStringLiteral("A"));
    auto fine = job(QStringLiteral("B"));
    ASSERT_TRUE(container->addActionToContainer(failing));
    ASSERT_TRUE(container->addActionToContainer(fine));
    // Read before the start, to show the values a container has without any failure.
    EXPECT_EQ(container->feedBackErrorHandling(), 2);
    EXPECT_EQ(container->feedBackErrorString(), jobnames::kDefaultErrorString);
    FeedBackRecorder feedback(container);
    ASSERT_TRUE(container->doStartContainer());
    settle();
    // The good member ends first, so the failing one is last and its code becomes the container's.
    fine->endAction(0);
    failing->endAction(-21880);
    EXPECT_EQ(feedback.ends(), QList<int>{-21880});
    EXPECT_EQ(container->feedBackErrorString(), failing->feedBackErrorString());
    // A text set on the container itself takes precedence over the failed member's.
    container->setFeedBackErrorString(QStringLiteral("Its own"));
    EXPECT_EQ(container->feedBackErrorString(), QStringLiteral("Its own"));
}

TEST_F(JobEngineTest, StartedContainerLivesUntilItsLastMemberEnded)
{
    auto container = QVActionContainer::allocQVActionContainer(machine);
    auto member = job(QStringLiteral("A"));
    ASSERT_TRUE(container->addActionToContainer(member));
    ASSERT_TRUE(container->doStartContainer());
    std::weak_ptr<QVActionContainer> weak = container;
    // Drops the test's own reference; from here on the container lives just as long as the running
    // engine holds it.
    container.reset();
    settle();
    ASSERT_FALSE(weak.expired());
    member->endAction(0);
    settle();
    EXPECT_TRUE(weak.expired());
}

// A member whose preparation fails ends while it is posted; the container
// still hears that end, so it ends with its last member and is released.
TEST_F(JobEngineTest, ContainerHearsAMemberThatEndsWhilePosted)
{
    // The value exceeds the range of a 32-bit int, so the cast turns it into the negative code
    // -536870911, the form in which ends are reported.
    const int preparationFailed = static_cast<int>(0xE0000001);
    struct Case {
        bool withSecondMember;
        QList<int> ends;
    };
    // With a second member the container ends later, with that member's 0x33, and the earlier
    // failure does not show in its code. Alone, the failed member is also the last one, so its
    // code is reported.
    for (const Case& c : {Case{true, {0x33}}, Case{false, {preparationFailed}}}) {
        SCOPED_TRACE(c.withSecondMember);
        auto container = QVActionContainer::allocQVActionContainer(machine);
        std::weak_ptr<QVActionContainer> weak = container;
        auto failing = job(QStringLiteral("A"));
        // The plain base preparation fails, which ends the job as it is being posted.
        failing->setPreprocessAction(std::make_shared<QVPreprocessAction>());
        auto second = job(QStringLiteral("B"));
        ASSERT_TRUE(container->addActionToContainer(failing));
        if (c.withSecondMember) {
            ASSERT_TRUE(container->addActionToContainer(second));
        }
        {
            // The inner scope removes the recorder while the container still exists, so that it
            // can unregister before the release is checked.
            FeedBackRecorder feedback(container);
            ASSERT_TRUE(container->doStartContainer());
            container.reset();
            // No time has passed since the start, so the member ended inside doStartContainer().
            EXPECT_TRUE(failing->hasEnded());
            EXPECT_EQ(feedback.values(jobnames::kFeedStartActionKey), QList<QVariant>{true});
            settle();
            if (c.withSecondMember) {
                EXPECT_TRUE(feedback.ends().isEmpty());
                second->endAction(0x33);
            }
            EXPECT_EQ(feedback.ends(), c.ends);
            // The start is posted before the end.
            ASSERT_FALSE(feedback.posts.isEmpty());
            EXPECT_TRUE(feedback.posts.last().contains(jobnames::kFeedEndActionKey));
            // The end has been posted, but the container is still held; it goes when time moves on
            // after this block.
            ASSERT_FALSE(weak.expired());
            EXPECT_EQ(weak.lock()->feedBackStatus(), feedbackstatus::kContainerDone);
        }
        settle();
        EXPECT_TRUE(weak.expired());
    }
}

TEST_F(JobEngineTest, ContainerStartAndCancelEdges)
{
    EXPECT_EQ(QVActionContainer::allocQVActionContainer(nullptr), nullptr);
    auto empty = QVActionContainer::allocQVActionContainer(machine);
    // Without members no end could ever arrive, so the start is refused.
    EXPECT_FALSE(empty->doStartContainer());
    EXPECT_TRUE(empty->description().startsWith(QStringLiteral("QVActionContainer: ")));

    auto container = QVActionContainer::allocQVActionContainer(machine);
    auto running = job(QStringLiteral("A"));
    // Both members use pipe A: this one runs and refuses to be interrupted, the other waits behind
    // it.
    running->suspendable = false;
    auto queued = job(QStringLiteral("A"));
    container->addActionToContainer(running);
    container->addActionToContainer(queued);
    ASSERT_TRUE(container->doStartContainer());
    settle();
    // The running member cannot be cancelled; the queued one ends at once.
    EXPECT_FALSE(container->cancelAction());
    EXPECT_TRUE(queued->hasEnded());
    // The cancelled member has left the container, and the running one stays until it ends.
    EXPECT_EQ(container->actionContainer().size(), 1);
}

// ---- groups ---------------------------------------------------------------

struct SubJobCase {
    // The setting for the group and what follows when its first sub-job fails: the codes its
    // requester hears, how often the second sub-job starts, and how many ends that sub-job's own
    // requester hears.
    bool endOnSubActionError;
    std::vector<int> groupEnds;
    int secondStarts;
    int secondRequesterEnds;
};

class GroupSubJobErrorTest : public JobEngineTest, public ::testing::WithParamInterface<SubJobCase> {};

TEST_P(GroupSubJobErrorTest, GroupEndsWithItsLastSubJob)
{
    const SubJobCase c = GetParam();
    auto requester = std::make_shared<RecordingNotify>();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), requester);
    group->setEndOnSubActionError(c.endOnSubActionError);
    auto first = job(QStringLiteral("A"), {}, {}, QStringLiteral("first"));
    auto secondRequester = std::make_shared<RecordingNotify>();
    auto second = job(QStringLiteral("A"), secondRequester, {}, QStringLiteral("second"));
    ASSERT_TRUE(group->addGroupAction(first));
    ASSERT_TRUE(group->addGroupAction(second));
    EXPECT_EQ(group->actionCount(), 2u);
    ASSERT_TRUE(machine->addAction(group));
    settle();
    ASSERT_TRUE(group->isRunning());
    ASSERT_EQ(group->currentAction(), first);
    // The group's requester hears the group's start and each sub-job's start.
    EXPECT_EQ(requester->count(QStringLiteral("start")), 2);

    first->endAction(0x55);
    settle();
    // The second sub-job runs only when the group carries on after the error; in the other case
    // there is nothing to end.
    if (second->isRunning())
        second->endAction(0);
    settle();
    EXPECT_EQ(requester->endCodes(), c.groupEnds);
    EXPECT_EQ(second->starts, c.secondStarts);
    EXPECT_EQ(secondRequester->endCodes().size(), size_t(c.secondRequesterEnds));
    EXPECT_EQ(machine->actionCount(), 0u);
}

// The first sub-job ends with 0x55 in both cases. If errors are tolerated, the second one runs and
// the group ends with 0. Otherwise the group ends with 0x55 at once, and the second one neither
// starts nor reports an end.
INSTANTIATE_TEST_SUITE_P(Jobs, GroupSubJobErrorTest,
                         ::testing::Values(SubJobCase{false, {0}, 1, 1},
                                           SubJobCase{true, {0x55}, 0, 0}));

TEST_F(JobEngineTest, UrgentJobSuspendsAGroupBetweenTwoSubJobs)
{
    auto requester = std::make_shared<RecordingNotify>();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), requester);
    auto first = job(QStringLiteral("A"), {}, {}, QStringLiteral("first"));
    // Rules out a suspension in the middle of this sub-job, so the gap after it is the first
    // chance to let the urgent job in.
    first->suspendable = false;
    auto second = job(QStringLiteral("A"), {}, {}, QStringLiteral("second"));
    group->addGroupAction(first);
    group->addGroupAction(second);
    ASSERT_TRUE(machine->addAction(group));
    settle();
    ASSERT_TRUE(first->isRunning());

    auto urgent = post(QStringLiteral("A"), QStringLiteral("urgent"), 1);
    settle();
    EXPECT_EQ(urgent->starts, 0);   // the sub-job cannot suspend: the group runs on
    EXPECT_TRUE(group->isRunning());

    first->endAction(0);
    settle();
    // To its requester the group has ended as suspended, yet it stays queued and starts again
    // later.
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kSuspended});
    EXPECT_TRUE(urgent->isRunning());
    EXPECT_EQ(second->starts, 0);

    urgent->endAction(0);
    advance(0.012 + 0.012 + 0.05);   // the restart re-examines the sub-pipe after 0.012 s
    ASSERT_TRUE(second->isRunning());
    EXPECT_EQ(requester->count(QStringLiteral("start")), 4);   // group, first, group again, second
    second->endAction(0);
    settle();
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{jobcodes::kSuspended, 0}));
    // "first" appears once: a restarted group goes on with the sub-jobs that are left and does not
    // repeat finished ones.
    EXPECT_EQ(startLog, (QStringList{"first", "urgent", "second"}));
}

TEST_F(JobEngineTest, SubJobThatSuspendsItselfSuspendsTheGroup)
{
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), nullptr);
    auto first = job(QStringLiteral("A"), {}, {}, QStringLiteral("first"));
    // This sub-job accepts the request, so it is asked as soon as the urgent job is posted, with
    // no time passing in between.
    first->answersSuspend = true;
    auto second = job(QStringLiteral("A"), {}, {}, QStringLiteral("second"));
    group->addGroupAction(first);
    group->addGroupAction(second);
    ASSERT_TRUE(machine->addAction(group));
    settle();
    auto urgent = post(QStringLiteral("A"), QStringLiteral("urgent"), 0);
    EXPECT_EQ(first->suspendRequests, 1);

    // The suspension code marks the sub-job as interrupted, not finished, so it keeps its place
    // ahead of the second one.
    first->endAction(jobcodes::kTransportSuspended);
    settle();
    EXPECT_TRUE(urgent->isRunning());
    urgent->endAction(0);
    advance(0.1);
    EXPECT_TRUE(first->isRunning());   // resumes with the suspended sub-job
    EXPECT_EQ(startLog, (QStringList{"first", "urgent", "first"}));
}

TEST_F(JobEngineTest, GroupWithoutSubJobsHasNothingToDo)
{
    auto requester = std::make_shared<RecordingNotify>();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), requester);
    ASSERT_TRUE(machine->addAction(group));
    settle();
    // The machine accepts an empty group; the lack of work shows when it starts, as an end with
    // its own code.
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kNothingToDo});
    EXPECT_EQ(group->feedBackErrorString(), QStringLiteral("Error"));
}

TEST_F(JobEngineTest, GroupRefusesForeignAndLateSubJobs)
{
    // Called for its side effect: the log has to be open before the refusal below is written.
    standardLogText();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), nullptr);
    // The machine does serve "B", but a group takes sub-jobs of its own type only.
    EXPECT_FALSE(group->addGroupAction(job(QStringLiteral("B"))));
    EXPECT_TRUE(standardLogText().contains(
        QStringLiteral("-[QVActionGroup addGroupAction:] <Couldn't accept Action: B>")));

    group->addGroupAction(job(QStringLiteral("A")));
    EXPECT_TRUE(group->cancelAction());
    // The second call finds the group cancelled already and answers false; from then on even a
    // matching sub-job is refused.
    EXPECT_FALSE(group->cancelAction());
    EXPECT_FALSE(group->addGroupAction(job(QStringLiteral("A"))));
    EXPECT_TRUE(standardLogText().contains(QStringLiteral("addGroupAction on a canceld GroupAction!!")));
}

TEST_F(JobEngineTest, CancellingARunningGroupEndsItOnceWithCancelled)
{
    auto requester = std::make_shared<RecordingNotify>();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), requester);
    auto first = job(QStringLiteral("A"));
    auto second = job(QStringLiteral("A"));
    group->addGroupAction(first);
    group->addGroupAction(second);
    ASSERT_TRUE(machine->addAction(group));
    // Queued behind the group to show at the end that the cancelled group has freed the pipe.
    auto after = post(QStringLiteral("A"), QStringLiteral("after"));
    settle();
    ASSERT_TRUE(first->isRunning());

    // The waiting sub-job ends at once. The running one learns of it through the false answer to
    // its next progress report and has to end by itself; the group's end follows.
    EXPECT_TRUE(group->cancelAction());
    EXPECT_TRUE(second->hasEnded());
    EXPECT_FALSE(first->processAction(10));   // the running sub-job is only flagged
    first->endAction(jobcodes::kCancelled);
    settle();
    // Two sub-jobs were cancelled, but the group's requester hears a single end.
    EXPECT_EQ(requester->endCodes(), std::vector<int>{jobcodes::kCancelled});
    settle();
    EXPECT_TRUE(after->isRunning());
}

TEST_F(JobEngineTest, EndedGroupReleasesSubJobsThatNeverRan)
{
    // Occupies pipe A so that the group is still waiting when everything is killed.
    auto blocker = post(QStringLiteral("A"));
    settle();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), nullptr);
    auto sub = job(QStringLiteral("A"));
    group->addGroupAction(sub);
    ASSERT_TRUE(machine->addAction(group));
    std::weak_ptr<TestGroup> weakGroup = group;
    std::weak_ptr<TestJob> weakSub = sub;
    // With the test's references gone, the engine, the group and its sub-job are the remaining
    // holders. A reference cycle between the last two would keep both weak pointers alive.
    group.reset();
    sub.reset();
    machine->killAllActions(false);
    settle();
    EXPECT_TRUE(weakGroup.expired());
    EXPECT_TRUE(weakSub.expired());
}

TEST_F(JobEngineTest, BufferedSubJobCancelledBeforeTheGroupStarts)
{
    // Keeps the group waiting, so its sub-jobs are still buffered in it when one of them is
    // cancelled.
    auto blocker = post(QStringLiteral("A"));
    settle();
    auto requester = std::make_shared<RecordingNotify>();
    auto group = std::make_shared<TestGroup>(QStringLiteral("A"), requester);
    auto cancelled = job(QStringLiteral("A"));
    auto kept = job(QStringLiteral("A"), {}, {}, QStringLiteral("kept"));
    group->addGroupAction(cancelled);
    group->addGroupAction(kept);
    ASSERT_TRUE(machine->addAction(group));
    EXPECT_TRUE(cancelled->cancelAction());
    EXPECT_TRUE(requester->endCodes().empty());   // the group goes on
    // The count drops from 2 to 1 at once, and the group, having work left, does not end.
    EXPECT_EQ(group->actionCount(), 1u);

    blocker->endAction(0);
    settle();
    EXPECT_TRUE(kept->isRunning());
    // Checked after the start: the group's own pipe names the group's type.
    EXPECT_EQ(group->groupPipe()->actionTypesToClose(), QStringList{"A"});
}
