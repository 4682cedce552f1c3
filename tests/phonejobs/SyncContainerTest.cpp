/*
 * Runs the sync, backup and apply-group containers on a simulated phone in virtual time and checks
 * which organizer jobs they build, when those start and how the whole ends. A case sets what it
 * needs of the fixture's decisions, held types and end codes, calls makeDevice, then starts a
 * container through the manager or straight on the machine. An end code can be read only from an
 * entry that was followed before it ended. Cases with a table call TearDown before each row, which
 * drops the device but keeps the log and the settings.
 */
#include "SyncContainerTestSupport.h"

#include "phone/SyncEnvironment.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "phonejobs/BackUpContainer.h"
#include "phonejobs/GroupContainerSyncPhone.h"
#include "phonejobs/OrganizerApplySyncGroup.h"
#include "phonejobs/PhoneJobNames.h"
#include "phonejobs/SyncContainerNames.h"
#include "phonejobs/WaitForFoldersWithMaximumWaitingTimePreprocessor.h"
#include "links/LinkCodes.h"
#include "platform/Localization.h"

#include <gmock/gmock.h>

using namespace containers_test;

namespace {

class SyncContainerTest : public ContainerPhoneFixture {
protected:
    // The static cast is unchecked. It holds because the fixture's organizerJob maker builds
    // nothing but OrganizerTestJob, so the list passed in may hold organizer jobs only.
    QList<int> typesOf(const QList<std::shared_ptr<QVAction>>& jobs) const
    {
        QList<int> types;
        for (const auto& job : jobs)
            types.append(std::static_pointer_cast<OrganizerTestJob>(job)->type);
        return types;
    }
};

} // namespace

TEST_F(SyncContainerTest, ASyncWaitsItsThirtySecondsWhileTheSubLineCountsDown)
{
    decisions->engineAtAll = true;
    decisions->engineTypes = {0, 1};
    makeDevice();
    ftp->addFile(QStringLiteral("/a.txt"), "a");
    // The listing ends after 5 of the 30 seconds, so the checks below show that the wait runs its
    // whole time even though the folder is read long before.
    ftp->delays.insert(QStringLiteral("/"), 5.0);
    const double started = clockNow();
    auto container = manager->startSync();
    ASSERT_TRUE(container);
    follow(container);
    EXPECT_EQ(container->description(), QStringLiteral("<GroupActionSyncPhone>"));
    EXPECT_EQ(container->displayString(), platform::localizedString(containernames::kSyncingPrepare));

    testing_support::runFor(10.0);
    ASSERT_EQ(manager->root()->status(), dztree::kUpToDate) << "the listing of / has ended";
    const auto countdown = [](int seconds) {
        return platform::localizedString(containernames::kSyncCountdown).arg(seconds);
    };
    // Whole seconds left, cut off.
    EXPECT_THAT(container->displaySubString(), testing::AnyOf(countdown(20), countdown(19)));
    testing_support::runFor(15.0);
    // 25 of the 30 seconds are gone. A tick that finds 5.02 left shows 5, one that finds 4.99
    // shows 4, so both must pass.
    EXPECT_THAT(container->displaySubString(), testing::AnyOf(countdown(5), countdown(4)));
    EXPECT_TRUE(log->startedTypes.isEmpty());

    ASSERT_TRUE(runUntil([&] { return hasEnded(container); }, 10.0));
    EXPECT_EQ(endCodeOf(container), 0);
    ASSERT_EQ(log->startTimes.size(), 2);
    EXPECT_GE(log->startTimes.first() - started, 30.0);
    // The start falls on a tick of the wait, so it may come a little after the 30 seconds; 0.7
    // leaves room for about two ticks.
    EXPECT_LE(log->startTimes.first() - started, 30.7);
    // Both waits run out together, yet type 1 goes first: the order is the container's own, not
    // that of the numbers.
    EXPECT_EQ(log->startedTypes, (QList<int>{1, 0}));
}

TEST_F(SyncContainerTest, TheSyncTakesTheWantedTypesInItsOrderEachOnlyIfNeeded)
{
    struct Case {
        // A set carries no order, so the order in jobs can only come from the container. It goes
        // through 1, 0, 3, 2, 4 and leaves out what is not wanted: {4, 0} gives 0, 4.
        QSet<int> engineTypes;
        QList<int> jobs;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {1, 0, 3, 2, 4}},
        {{4, 0}, {0, 4}},
        {{2}, {2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList named;
        for (const int type : c.jobs)
            named.append(QString::number(type));
        SCOPED_TRACE(named.join(QLatin1Char(',')).toStdString());
        // On the first pass there is no device yet and this only clears empty lists. On later
        // passes it shuts down the device of the row before, ahead of makeDevice replacing it.
        TearDown();
        decisions->engineAtAll = true;
        decisions->engineTypes = c.engineTypes;
        makeDevice();
        auto container = GroupContainerSyncPhone::initQVActionContainer(machine(), 4);
        // An empty set of types still gives a container, only one without jobs.
        ASSERT_TRUE(container);
        EXPECT_TRUE(container->hasPreprocessor());
        const auto members = container->actionContainer();
        EXPECT_EQ(typesOf(members), c.jobs);
        for (const auto& job : members) {
            EXPECT_TRUE(job->executeOnlyIfNeeded());
            EXPECT_EQ(job->priority(), 4);
            // Each job has a wait of its own besides the container's preprocessor. The cast gives
            // null both for a missing preprocessor and for one of another kind.
            auto wait = std::dynamic_pointer_cast<WaitForFoldersWithMaximumWaitingTimePreprocessor>(
                job->preprocessAction());
            ASSERT_TRUE(wait);
            EXPECT_EQ(wait->pathOnMobile(), QStringLiteral("/"));
        }
    }
    // The engine off: nothing to sync, nothing started.
    TearDown();
    decisions->engineAtAll = false;
    makeDevice();
    EXPECT_FALSE(manager->startSync());
}

TEST_F(SyncContainerTest, ARemoteSyncStartsAtOnceAtPriorityOne)
{
    decisions->engineAtAll = true;
    decisions->engineTypes = {0, 1, 4};
    // Type 1 comes first in the order. Held, it keeps running so that its texts can be read
    // through the container; otherwise it would end inside its own startAction.
    heldTypes = {1};
    makeDevice();
    const double started = clockNow();
    auto container = manager->startSyncRemote();
    ASSERT_TRUE(container);
    auto sync = std::dynamic_pointer_cast<GroupContainerSyncPhone>(container);
    ASSERT_TRUE(sync);
    EXPECT_FALSE(sync->hasPreprocessor());
    for (const auto& job : container->actionContainer()) {
        EXPECT_FALSE(job->preprocessAction());
        EXPECT_EQ(job->priority(), 1);
    }
    ASSERT_TRUE(runUntil([&] { return !log->startedTypes.isEmpty(); }, 5.0));
    // Half a second is far below the thirty-second wait, so a remote sync that waited after all
    // would fail here.
    EXPECT_LT(log->startTimes.first() - started, 0.5);
    EXPECT_EQ(log->startedTypes.first(), 1);
    // The running job speaks for the container.
    EXPECT_EQ(container->displayString(), QStringLiteral("Sync 1"));
    EXPECT_EQ(container->displaySubString(), QStringLiteral("type 1"));
    // organizerJobs keeps the order of building, so the first is type 1. Its end lets 0 and 4 run,
    // which are not held and end as they start.
    organizerJobs.first()->endAction(0);
    // Following this late is enough only because 0 and 4 have yet to run: the container's own end
    // must still lie ahead, or it would be missed.
    follow(container);
    ASSERT_TRUE(runUntil([&] { return hasEnded(container); }, 5.0));
    EXPECT_EQ(log->startedTypes, (QList<int>{1, 0, 4}));
}

TEST_F(SyncContainerTest, SwitchingTheSyncEngineOffEndsOnlyTheSyncsWaits)
{
    decisions->engineAtAll = true;
    decisions->engineTypes = {0};
    makeDevice(true, {{"Common.BackupDevice", true}});
    ftp->addFile(QStringLiteral("/a.txt"), "a");
    auto sync = manager->startSync();
    auto backup = manager->startBackup();
    ASSERT_TRUE(sync && backup);
    const auto syncJobs = sync->actionContainer();
    const auto backupJobs = backup->actionContainer();
    ASSERT_EQ(syncJobs.size(), 1);
    ASSERT_GE(backupJobs.size(), 2);
    // The jobs are followed one by one, not their containers, because the checks compare when each
    // single wait ends.
    for (const auto& job : syncJobs + backupJobs)
        follow(job);
    testing_support::runFor(5.0);

    // The loop does not run between here and the checks on the sync's job, so its end must come
    // from within post itself and carry exactly this time.
    const double switchedOff = clockNow();
    platform::NotificationCenter::defaultCenter().post(containernames::kSyncSwitchedOffNotification);
    ASSERT_TRUE(hasEnded(syncJobs.first()));
    EXPECT_EQ(endCodeOf(syncJobs.first()), jobcodes::kCancelled);
    EXPECT_EQ(endTimeOf(syncJobs.first()), switchedOff);
    for (const auto& job : backupJobs)
        EXPECT_FALSE(hasEnded(job)) << job->description().toStdString();

    ASSERT_TRUE(runUntil([&] { return hasEnded(backupJobs.first()); }, 20.0));
    EXPECT_EQ(endCodeOf(backupJobs.first()), 0) << "the backup's waits go on to their end";
    // The job of type 0 was cancelled while it waited, so its startAction never ran and left
    // nothing in the log.
    EXPECT_FALSE(log->startedTypes.contains(0));
}

// A sync in the background runs only when needed: once the phone holds new
// syncs for the quit, its jobs still waiting for the phone's folders end at
// once with nothing to do (the quit waits for the phone's queue to empty) and
// none starts; the backup's own waits go on. Held before the sync is queued,
// its jobs end as their waits start.
TEST_F(SyncContainerTest, ASyncWaitingForTheFoldersEndsWithNothingToDoOnceTheQuitHoldsSyncs)
{
    decisions->engineAtAll = true;
    decisions->engineTypes = {0, 1};
    makeDevice(true, {{"Common.BackupDevice", true}});
    ftp->addFile(QStringLiteral("/a.txt"), "a");
    auto sync = manager->startSync();
    auto backup = manager->startBackup();
    ASSERT_TRUE(sync && backup);
    const auto syncJobs = sync->actionContainer();
    const auto backupJobs = backup->actionContainer();
    ASSERT_EQ(syncJobs.size(), 2);
    ASSERT_FALSE(backupJobs.isEmpty());
    follow(sync);
    for (const auto& job : syncJobs + backupJobs)
        follow(job);
    testing_support::runFor(3.0);
    ASSERT_FALSE(hasEnded(syncJobs.first())) << "the wait holds the job";

    // Unlike the switch-off notification, the hold ends nothing by itself here: the waits find it
    // at their next tick, so the loop has to run before the jobs end.
    device->setHoldNewSyncs(true);
    const double held = clockNow();
    // The wait's tick is a third of a second; its maximum thirty.
    ASSERT_TRUE(runUntil([&] { return hasEnded(sync); }, 10.0));
    for (const auto& job : syncJobs) {
        EXPECT_EQ(endCodeOf(job), jobcodes::kNothingToDo);
        // One second is three ticks, while about 27 of the 30 seconds were still to go. An end
        // this early can't be the wait running out.
        EXPECT_LT(endTimeOf(job) - held, 1.0);
    }
    // Having nothing to do is no failure, and the container must not turn it into one.
    EXPECT_FALSE(jobcodes::isFailure(endCodeOf(sync)));
    EXPECT_TRUE(log->startedTypes.isEmpty());
    EXPECT_FALSE(hasEnded(backupJobs.last())) << "a job not run only when needed keeps its wait";

    // The hold is still set. startSync returns a container all the same, not null as with the
    // engine off, so a non-null result does not mean that jobs are queued.
    auto later = manager->startSync();
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->actionContainer().isEmpty()) << "its jobs ended as they were queued";
    // Gives a job that starts with some delay the time to show up in the log.
    testing_support::runFor(1.0);
    EXPECT_TRUE(log->startedTypes.isEmpty());
}

// The jobs run one after the other in the order 1, 0, 3; the sync ends with
// the first failure, or with the phone's loss when a job lost the phone,
// never with a later job's success.
TEST_F(SyncContainerTest, ASyncWithAFailedJobEndsWithTheFailureAndThePhonesLossAboveAnyOther)
{
    // Two different codes, so that the sync's end code tells which job's failure it took.
    constexpr int kFailed = -5;
    constexpr int kAlsoFailed = -7;
    struct Case {
        const char* name;
        // End code by job type; a type left out ends with 0.
        QMap<int, int> endCodes;
        // The phone is marked lost as the job of this type ends (-1: never).
        int lostAtType;
        int expected;
        // The job whose text the row shows (-1: none of theirs).
        int textOf;
    };
    // In the fourth row job 1 ends with -5, the phone is marked lost while job 0 runs, job 0 ends
    // with -7 and job 3 with -5. The sync reports -7 and job 0's text: the loss outranks the
    // earlier failure although the code itself names no loss. In the last row nothing fails, and
    // the code of job 3, the last to run, is what remains.
    const Case cases[] = {
        {"a failure, then successes", {{1, kFailed}}, -1, kFailed, 1},
        {"two failures: the first", {{1, kFailed}, {3, kAlsoFailed}}, -1, kFailed, 1},
        {"a failure, then the phone's loss by its code",
         {{1, kFailed}, {0, links::kErrNotConnected}, {3, kAlsoFailed}}, -1, links::kErrNotConnected, 0},
        {"a failure, then a job that found the phone gone",
         {{1, kFailed}, {0, kAlsoFailed}, {3, kFailed}}, 0, kAlsoFailed, 0},
        {"a failure, then a cancelled job", {{1, kFailed}, {3, jobcodes::kCancelled}}, -1, kFailed, 1},
        {"all well", {}, -1, 0, -1},
        {"the last one had nothing to do", {{3, jobcodes::kNothingToDo}}, -1, jobcodes::kNothingToDo, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        decisions->engineAtAll = true;
        decisions->engineTypes = {0, 1, 3};
        endCodes = c.endCodes;
        // The job that loses the phone is held so that markPhoneLost falls between its start and
        // its end. A held job does not use its endCode, so the same code is handed to endAction
        // below.
        heldTypes = c.lostAtType >= 0 ? QSet<int>{c.lostAtType} : QSet<int>{};
        // TearDown keeps this list. Jobs of the row before have startedAt set already, and the
        // search below could pick one of them.
        organizerJobs.clear();
        makeDevice();
        auto container = manager->startSyncRemote();
        ASSERT_TRUE(container);
        follow(container);
        if (c.lostAtType >= 0) {
            std::shared_ptr<OrganizerTestJob> held;
            ASSERT_TRUE(runUntil([&] {
                // A job is listed as soon as it is built, so its type alone is not enough:
                // startedAt shows that it is really running.
                for (const auto& job : organizerJobs)
                    if (job->type == c.lostAtType && job->startedAt >= 0)
                        held = job;
                return bool(held);
            }, 5.0));
            device->markPhoneLost();
            held->endAction(c.endCodes.value(c.lostAtType));
        }
        ASSERT_TRUE(runUntil([&] { return hasEnded(container); }, 5.0));
        // The log outlives TearDown and grows by three in each row, so its last three entries
        // belong to this one. All three jobs start even after a failure or the phone's loss.
        EXPECT_EQ(log->startedTypes.mid(log->startedTypes.size() - 3), (QList<int>{1, 0, 3}));
        EXPECT_EQ(endCodeOf(container), c.expected);
        EXPECT_EQ(container->displayString(), platform::localizedString(containernames::kSyncing))
            << "the ended sync's row names it";
        // The text may be a blank instead of empty, hence the trimming.
        EXPECT_EQ(container->displaySubString().trimmed(), QString());
        // Job and code are both part of the text, so this also checks that the container took its
        // text and its end code from the same job.
        if (c.textOf >= 0)
            EXPECT_EQ(container->feedBackErrorString(),
                      QStringLiteral("Sync %1 ended with %2").arg(c.textOf).arg(c.expected));
    }
}

namespace {

// Builds one environment from type names and modes: {{"Contacts", 3}} becomes "Enabled" set to
// true plus a "Contacts" map holding 3 under kSyncMode. A type not named gets no entry at all,
// which is not the same as mode 0.
QVariantMap syncModes(const QMap<QString, int>& modes)
{
    QVariantMap environment{{"Enabled", true}};
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        environment.insert(it.key(), QVariantMap{{containernames::kSyncMode, it.value()}});
    return environment;
}

} // namespace

TEST_F(SyncContainerTest, TheApplyGroupReadsTheTypesSwitchedOnInTheWorkEnvironmentOnly)
{
    // Contacts on in both, calendar and bookmarks switched on now (bookmarks
    // with no main entry at all), notes switched on but synced already, SMS
    // is no type the group looks at.
    decisions->synced = {2};
    // Both expected jobs are held, so that each stays running while its percent is read.
    heldTypes = {1, 3};
    makeDevice();
    // The environments have to be filled before doStartContainer, which chooses the jobs from
    // them. engineAtAll stays false here, so the choice does not come from the engine's decisions.
    auto& environments = *device->syncEnvironments();
    environments.main = syncModes({{"Contacts", 3}, {"Calendar", 0}, {"Notes", 0}, {"SMS", 0}});
    environments.work = syncModes({{"Contacts", 3}, {"Calendar", 1}, {"Notes", 2}, {"Bookmarks", 3}, {"SMS", 3}});

    auto group = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine());
    ASSERT_TRUE(group->doStartContainer());
    follow(group);
    EXPECT_EQ(typesOf(group->actionContainer()), (QList<int>{1, 3}));
    for (const auto& job : group->actionContainer()) {
        EXPECT_EQ(job->priority(), 1);
        EXPECT_TRUE(job->executeOnlyIfNeeded());
    }
    EXPECT_EQ(group->displayString(), platform::localizedString(containernames::kSyncingPrepare));
    EXPECT_EQ(group->displaySubString(), QStringLiteral(" "));

    // The percent: the inherited one per job left, plus the running job's
    // last report over the count taken at the start.
    ASSERT_TRUE(runUntil([&] { return log->startedTypes.size() == 1; }, 5.0));
    EXPECT_EQ(group->displaySubString(), QStringLiteral("type 1"));
    organizerJobs.at(0)->processAction(50.0f);
    // Nothing is done and two jobs are left: 0 / 2 + 50 / 2 = 25.
    EXPECT_FLOAT_EQ(group->calcCurrentProzent(), 0.0f / 2 + 50.0f / 2);
    organizerJobs.at(0)->endAction(0);
    ASSERT_TRUE(runUntil([&] { return log->startedTypes.size() == 2; }, 5.0));
    organizerJobs.at(1)->processAction(40.0f);
    // One job is done and one is left: 50 / 1 + 40 / 2 = 70. The second term keeps the count of
    // two from the start; with the one job left it would come to 90.
    EXPECT_FLOAT_EQ(group->calcCurrentProzent(), 50.0f / 1 + 40.0f / 2);
    organizerJobs.at(1)->endAction(0);
    ASSERT_TRUE(runUntil([&] { return hasEnded(group); }, 5.0));
    EXPECT_EQ(endCodeOf(group), 0);
}

// A read cut off by the phone's loss leaves the group's row naming the loss
// (by the job's code, or the phone found gone as the job ended); a job that
// failed with the phone there keeps its own text.
TEST_F(SyncContainerTest, TheApplyGroupCutByThePhonesLossSaysSoInItsRow)
{
    constexpr int kFailed = -5;
    struct Case {
        const char* name;
        int code;
        bool markedLost;
        bool namesLoss;
    };
    const Case cases[] = {
        {"the phone's loss by its code", links::kErrNotConnected, false, true},
        {"a job that found the phone gone", kFailed, true, true},
        {"a failure with the phone there", kFailed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The calls to at(0) below must reach this row's job, not one kept from the row before.
        organizerJobs.clear();
        heldTypes = {0};
        makeDevice();
        auto& environments = *device->syncEnvironments();
        environments.main = syncModes({{"Contacts", 0}, {"Calendar", 0}});
        // Contacts goes from 0 to 3 and gives the held job of type 0. Calendar is 0 in both and
        // gives none, so this one job decides how the group ends.
        environments.work = syncModes({{"Contacts", 3}, {"Calendar", 0}});
        auto group = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine());
        ASSERT_TRUE(group->doStartContainer());
        follow(group);
        ASSERT_TRUE(runUntil([&] { return !organizerJobs.isEmpty() && organizerJobs.at(0)->startedAt >= 0; }, 5.0));
        // The phone has to be gone before endAction, because its state counts at the moment the
        // job ends.
        if (c.markedLost)
            device->markPhoneLost();
        organizerJobs.at(0)->endAction(c.code);
        ASSERT_TRUE(runUntil([&] { return hasEnded(group); }, 5.0));
        EXPECT_EQ(endCodeOf(group), c.code);
        // The name filled in is the group's own, so the row speaks of the whole sync and not of
        // the single job.
        const QString lost = platform::localizedString(phonejobnames::kPhoneLostDuring).arg(group->displayString());
        EXPECT_EQ(group->feedBackErrorString(),
                  c.namesLoss ? lost : QStringLiteral("Sync 0 ended with %1").arg(kFailed));
    }
}

// A first sync whose contacts read failed (the phone's port in use by
// another program) is a failed first sync though its calendar read went
// through after it: the group ends with the failure.
TEST_F(SyncContainerTest, TheApplyGroupEndsWithItsFirstFailureThoughALaterReadWentThrough)
{
    heldTypes = {0, 1};
    makeDevice();
    auto& environments = *device->syncEnvironments();
    environments.main = syncModes({{"Contacts", 0}, {"Calendar", 0}});
    environments.work = syncModes({{"Contacts", 3}, {"Calendar", 3}});
    auto group = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine());
    ASSERT_TRUE(group->doStartContainer());
    follow(group);
    // Both jobs exist once the group has started, but they run one at a time: the second start is
    // logged only after the first job's end.
    ASSERT_EQ(organizerJobs.size(), 2);
    ASSERT_TRUE(runUntil([&] { return log->startedTypes.size() == 1; }, 5.0));
    organizerJobs.at(0)->endAction(kitjobnames::kPortInUseEnd);
    ASSERT_TRUE(runUntil([&] { return log->startedTypes.size() == 2; }, 5.0));
    organizerJobs.at(1)->endAction(0);
    ASSERT_TRUE(runUntil([&] { return hasEnded(group); }, 5.0));
    EXPECT_EQ(endCodeOf(group), kitjobnames::kPortInUseEnd);
}

TEST_F(SyncContainerTest, TheApplyGroupAddsNothingForATypeOnInBothEnvironments)
{
    makeDevice();
    auto& environments = *device->syncEnvironments();
    // The synced set is empty, so no type is passed over for being synced already. What keeps each
    // one out is its mode in main.
    environments.main = syncModes({{"Contacts", 3}, {"Calendar", 1}, {"Notes", 2}, {"Bookmarks", 3}});
    environments.work = environments.main;
    auto group = QVActionContainer::allocQVActionContainer<OrganizerApplySyncGroup>(machine());
    // Without a job to run, doStartContainer returns false, so the caller must not wait for this
    // group to end.
    EXPECT_FALSE(group->doStartContainer()) << "nothing to post";
    EXPECT_TRUE(group->actionContainer().isEmpty());
    EXPECT_TRUE(organizerJobs.isEmpty());
}
