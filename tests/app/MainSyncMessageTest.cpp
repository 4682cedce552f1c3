// The main window's sync message: what it names, which jobs end a sync and
// what a part held back by the computer changes.
#include "MainPanesTestSupport.h"

#include "jobs/JobCodes.h"
#include "organizer/contacts/OrganizerContactsView.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/QVSyncElemList.h"
#include "widgets/TarnexAlertSheet.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

namespace {

using namespace mainpanes_test;
using namespace tarnexkeys;
using testing_support::runFor;

using MainContactsPane = MainPanesFixture;

// A job's outcome, told as the jobs tell it: with the job as sender.
void tell(const char* outcome, const std::shared_ptr<QVAction>& job)
{
    platform::NotificationCenter::defaultCenter().post(QLatin1String(outcome), job ? job->feedBackSender() : nullptr);
}

// Presses Sync All with two new jobs for it, kept in jobs; ended, when asked,
// with their success told.
void pressSyncAll(ContactsController* pane, QList<DZDataManager::Job>& nextJobs,
                  std::vector<std::shared_ptr<QueuedJob>>& jobs, bool end)
{
    jobs.push_back(std::make_shared<QueuedJob>());
    jobs.push_back(std::make_shared<QueuedJob>());
    nextJobs = {jobs[jobs.size() - 2], jobs.back()};
    pane->syncAllButtonPressed();
    if (!end)
        return;
    tell(kSyncSuccessful, jobs[jobs.size() - 2]);
    tell(kSyncSuccessful, jobs.back());
}

// Sync All says the phone is in sync once both jobs have ended, and names
// what was synced; one kind names only that one.
TEST_F(MainContactsPane, TheMessageAfterASyncNamesWhatWasSyncedOnceTheLastJobEnded)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    auto contactsJob = std::make_shared<QueuedJob>();
    auto calendarJob = std::make_shared<QueuedJob>();
    nextJobs = {contactsJob, calendarJob};
    pane->syncAllButtonPressed();
    ASSERT_EQ(f->tarnex->syncCount(), 2);
    const QString before = message();
    tell(kSyncSuccessful, contactsJob);
    EXPECT_EQ(message(), before) << "the calendar is still to come";
    tell(kSyncSuccessful, calendarJob);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    EXPECT_FALSE(f->tarnex->syncing());

    auto job = std::make_shared<QueuedJob>();
    nextJobs = {job};
    pane->syncCalendarButtonPressed();
    tell(kSyncSuccessful, job);
    EXPECT_EQ(message(), QStringLiteral("The calendar of KU990 is in sync."));
    job = std::make_shared<QueuedJob>();
    nextJobs = {job};
    pane->syncContactsButtonPressed();
    tell(kSyncSuccessful, job);
    EXPECT_EQ(message(), QStringLiteral("The contacts of KU990 are in sync."));
    for (const auto& queued : {contactsJob, calendarJob, std::static_pointer_cast<QueuedJob>(job)})
        queued->endAction(0);
}

// The main window ends a sync only by the jobs that began it, each once: a
// job's second outcome, the outcome of a job it did not start (one cancelled
// in the queue, one the hub's timer queued, another phone's) and an outcome
// told by no job change nothing; a job that ends without telling its outcome
// ends its part by its end code, and one that tells it and ends counts once.
TEST_F(MainContactsPane, ASyncEndsOnlyByTheJobsThatBeganItEachOnce)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    enum Event { ToldDone, ToldFailed, ToldByNoJob, Ends, EndsFailing, EndsWithNothingToDo };
    // Jobs 0 and 1 are Sync All's; job 2 was not started here.
    struct Step {
        int job;
        Event event;
    };
    enum class Shown { Nothing, InSync, Failure };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int running;
        Shown shown;
    };
    const Case cases[] = {
        {"both tell their success and end", {{0, ToldDone}, {0, Ends}, {1, Ends}, {1, ToldDone}}, 0, Shown::InSync},
        {"one job tells its success twice", {{0, ToldDone}, {0, ToldDone}}, 1, Shown::Nothing},
        {"one job tells a failure after its success", {{0, ToldDone}, {0, ToldFailed}}, 1, Shown::Nothing},
        {"a job not started here ends", {{2, ToldDone}, {2, ToldFailed}, {2, EndsFailing}}, 2, Shown::Nothing},
        {"an outcome told by no job", {{0, ToldByNoJob}}, 2, Shown::Nothing},
        {"both end untold", {{0, Ends}, {1, EndsWithNothingToDo}}, 0, Shown::InSync},
        {"one ends untold with a failure", {{0, EndsFailing}}, 1, Shown::Failure},
        {"one fails, the other then goes through", {{0, ToldFailed}, {1, ToldDone}}, 0, Shown::Failure},
    };
    const QString inSync = QStringLiteral("The contacts and the calendar of KU990 are in sync.");
    const QString failure = QStringLiteral("Sync now, or change the sync settings.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::shared_ptr<QueuedJob>> jobs{std::make_shared<QueuedJob>(), std::make_shared<QueuedJob>(),
                                                           std::make_shared<QueuedJob>()};
        nextJobs = {jobs[0], jobs[1]};
        f->tarnex->setMessageText(QString());
        pane->syncAllButtonPressed();
        ASSERT_EQ(f->tarnex->syncCount(), 2);
        for (const Step& step : c.steps) {
            const std::shared_ptr<QueuedJob>& job = jobs.at(size_t(step.job));
            switch (step.event) {
            case ToldDone:
                tell(kSyncSuccessful, job);
                break;
            case ToldFailed:
                tell(kSyncFailed, job);
                break;
            case ToldByNoJob:
                tell(kSyncSuccessful, nullptr);
                break;
            case Ends:
                job->endAction(0);
                break;
            case EndsFailing:
                job->endAction(-1);
                break;
            case EndsWithNothingToDo:
                job->endAction(jobcodes::kNothingToDo);
                break;
            }
        }
        runFor(0.05);
        EXPECT_EQ(f->tarnex->syncCount(), c.running);
        EXPECT_EQ(f->tarnex->isSyncingPhone(device.get()), c.running > 0);
        const QString expected = c.shown == Shown::InSync ? inSync : c.shown == Shown::Failure ? failure : QString();
        EXPECT_EQ(message(), expected);

        // What still runs ends; no sync stays counted.
        for (const auto& job : jobs)
            if (!job->hasEnded())
                job->endAction(0);
        runFor(0.3);
        EXPECT_FALSE(f->tarnex->syncing());
        while (f->tarnex->alertSheet() && f->tarnex->alertSheet()->isVisible()) {
            QTest::mouseClick(f->tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
            runFor(0.05);
        }
    }
}

// A sync whose part the computer held back never reads "in sync": the
// message names what did not go through, whether the notice came during the
// jobs or after the message; another phone's notice changes nothing.
TEST_F(MainContactsPane, ASyncWithAHeldBackPartSaysWhatDidNotSyncInPlaceOfInSync)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString held = QLatin1String(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack);
    const QString reason = QStringLiteral("the session would delete or change 9 of the 10 records of Event");
    const auto tellHeld = [&](const void* sender) {
        center.post(held, sender, {{QLatin1String(DeviceSyncEngineHandler::kReasonKey), reason}});
    };

    std::vector<std::shared_ptr<QueuedJob>> jobs{std::make_shared<QueuedJob>(), std::make_shared<QueuedJob>(),
                                                 std::make_shared<QueuedJob>()};
    nextJobs = {jobs[0], jobs[1]};
    pane->syncAllButtonPressed();
    tellHeld(device->notificationSender());
    tell(kSyncSuccessful, jobs[0]);
    tell(kSyncSuccessful, jobs[1]);
    EXPECT_FALSE(message().contains(QStringLiteral("are in sync"))) << message().toStdString();
    EXPECT_TRUE(message().contains(reason)) << message().toStdString();
    EXPECT_TRUE(message().contains(QStringLiteral("Not everything of KU990"))) << message().toStdString();

    // The next sync starts clean; a notice from another phone is not ours.
    nextJobs = {jobs[2]};
    pane->syncContactsButtonPressed();
    int other = 0;
    tellHeld(&other);
    tell(kSyncSuccessful, jobs[2]);
    EXPECT_EQ(message(), QStringLiteral("The contacts of KU990 are in sync."));

    // Held back after the message was up: the message is put right.
    tellHeld(device->notificationSender());
    EXPECT_TRUE(message().contains(reason)) << message().toStdString();
    for (const auto& job : jobs)
        job->endAction(0);
}

// Where the computer's version of an item replaced the phone's during the
// sync, the end says how many and where they are kept, never "in sync"
// alone; another phone's items and a sync with none say nothing of it.
TEST_F(MainContactsPane, ASyncThatReplacedPhoneChangesSaysHowManyTheTrashKeeps)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    const auto replaced = [&](const void* sender) {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced),
                                                           sender, {{QLatin1String(QVSyncElemList::kPropertyKey), 0}});
    };
    int other = 0;
    const struct {
        int ours;
        QString said;
    } cases[] = {
        {3,
         QStringLiteral("KU990 is in sync. The computer's versions replaced 3 phone changes; the trash keeps them.")},
        {1, QStringLiteral("KU990 is in sync. The computer's version replaced 1 phone change; the trash keeps it.")},
        {0, QStringLiteral("The contacts and the calendar of KU990 are in sync.")},
    };
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    for (const auto& c : cases) {
        jobs.push_back(std::make_shared<QueuedJob>());
        jobs.push_back(std::make_shared<QueuedJob>());
        nextJobs = {jobs[jobs.size() - 2], jobs.back()};
        pane->syncAllButtonPressed();
        for (int i = 0; i < c.ours; ++i)
            replaced(device->notificationSender());
        replaced(&other);
        tell(kSyncSuccessful, jobs[jobs.size() - 2]);
        tell(kSyncSuccessful, jobs.back());
        EXPECT_EQ(message(), c.said) << c.ours;
        // Told after the sync ended: not this sync's.
        replaced(device->notificationSender());
    }
    for (const auto& job : jobs)
        job->endAction(0);
}

// A job that no sync of the main window started (the one that opening the
// phone runs) decides too: the phone versions it replaced and the deletions
// it carried to the phone are told as it ends, whichever way it ends; a Sync
// All that follows starts clean, and what a job told before a sync began is
// said before the sync counts its own.
TEST_F(MainContactsPane, WhatAJobTheWindowDidNotStartDecidedIsToldAsItEnds)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    const auto post = [&](const char* name) {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(name), device->notificationSender(),
                                                           {{QLatin1String(QVSyncElemList::kPropertyKey), 0}});
    };
    const struct {
        int replaced;
        int deleted;
        const char* outcome;
        QString said;
    } cases[] = {
        {3, 0, kSyncSuccessful, QStringLiteral("The computer's versions replaced 3 changes made on KU990; the trash keeps them.")},
        {1, 2, kSyncFailed,
         QStringLiteral("The computer's version replaced 1 change made on KU990; the trash keeps it. "
                        "2 items deleted on this computer were deleted on the phone; the trash keeps them.")},
        {0, 1, kSyncSuccessful,
         QStringLiteral("1 item deleted on this computer was deleted on the phone; the trash keeps it.")},
    };
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    for (const auto& c : cases) {
        f->tarnex->messageTextField()->setText(QStringLiteral("before"));
        auto opening = std::make_shared<QueuedJob>();
        jobs.push_back(opening);
        for (int i = 0; i < c.replaced; ++i)
            post(QVSyncElemList::kNotifyPhoneVersionReplaced);
        for (int i = 0; i < c.deleted; ++i)
            post(QVSyncElemList::kNotifyItemDeletedByDesktop);
        EXPECT_EQ(message(), QStringLiteral("before")) << "told as the job ends";
        tell(c.outcome, opening);
        EXPECT_EQ(message(), c.said) << c.replaced << " " << c.deleted;
    }

    // Decided before a Sync All began: said then, not counted as the sync's.
    post(QVSyncElemList::kNotifyPhoneVersionReplaced);
    pressSyncAll(pane, nextJobs, jobs, false);
    EXPECT_EQ(message(), QStringLiteral("The computer's version replaced 1 change made on KU990; the trash keeps it."));
    tell(kSyncSuccessful, jobs[jobs.size() - 2]);
    tell(kSyncSuccessful, jobs.back());
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// While the desktop folder cannot be synced, a Sync All's end says so again
// in place of "in sync"; once the folder syncs, "in sync" is said.
TEST_F(MainContactsPane, ASyncWhileTheDesktopFolderFailsSaysSoInPlaceOfInSync)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    f->tarnex->desktopSyncFailed(QStringLiteral("/home/u/contacts"), QStringLiteral("it cannot be read (Permission denied)"));
    const QString failure = message();
    ASSERT_TRUE(failure.contains(QStringLiteral("Permission denied"))) << failure.toStdString();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    const auto syncAll = [&] { pressSyncAll(pane, nextJobs, jobs, true); };
    for (int run = 0; run < 2; ++run) {
        syncAll();
        EXPECT_EQ(message(), failure) << run;
    }
    f->tarnex->desktopSyncFailed(QStringLiteral("/home/u/contacts"), QString());
    syncAll();
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// New items that did not fit on a full phone keep "in sync" from being said:
// the end names how many of each part, the next sync starts clean, and
// another phone's count is not ours.
TEST_F(MainContactsPane, ASyncThatLeftItemsOutOfAFullPhoneSaysHowManyInPlaceOfInSync)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    const auto leftOut = [&](const void* sender, int count, int property) {
        platform::NotificationCenter::defaultCenter().post(
            kitjobnames::kSyncItemsLeftOut, sender,
            {{kitjobnames::kMissingItemsKey, count}, {kitjobnames::kPropertyKey, property}});
    };
    int other = 0;
    std::vector<std::shared_ptr<QueuedJob>> jobs{std::make_shared<QueuedJob>(), std::make_shared<QueuedJob>(),
                                                 std::make_shared<QueuedJob>(), std::make_shared<QueuedJob>()};
    nextJobs = {jobs[0], jobs[1]};
    pane->syncAllButtonPressed();
    leftOut(device->notificationSender(), 9000, 0);
    leftOut(&other, 5, 0);
    tell(kSyncSuccessful, jobs[0]);
    leftOut(device->notificationSender(), 1, 1);
    tell(kSyncSuccessful, jobs[1]);
    EXPECT_EQ(message(), QStringLiteral("Not everything of KU990 was synced: 9001 items did not fit on the phone. "
                                        "The rest is in sync."));

    nextJobs = {jobs[2], jobs[3]};
    pane->syncAllButtonPressed();
    tell(kSyncSuccessful, jobs[2]);
    tell(kSyncSuccessful, jobs[3]);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));

    // The Samsung and SyncML jobs tell it in their own words, during the sync
    // or as their last part ends: either way the message says so.
    const auto tooMany = [](int count) {
        platform::NotificationCenter::defaultCenter().post(key(kSyncTooManyItems), nullptr,
                                                           {{key(kMissingItems), count}, {QStringLiteral("property"), 0}});
    };
    for (const bool afterTheEnd : {false, true}) {
        jobs.push_back(std::make_shared<QueuedJob>());
        nextJobs = {jobs.back()};
        pane->syncContactsButtonPressed();
        if (!afterTheEnd)
            tooMany(7);
        tell(kSyncSuccessful, jobs.back());
        if (afterTheEnd)
            tooMany(7);
        EXPECT_EQ(message(), QStringLiteral("Not everything of KU990 was synced: 7 items did not fit on the phone. "
                                            "The rest is in sync."))
            << afterTheEnd;
    }
    for (const auto& job : jobs)
        job->endAction(0);
}

// A phone's first sync (the read that the sync settings' Done starts) that
// went through replaces the settings' message with what it did; one that
// failed says it failed.
TEST_F(MainContactsPane, AFirstSyncThatWentThroughSaysItIsDone)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    const QString saved = QStringLiteral("The sync settings of KU990 are saved. Sync now, or change the sync settings.");
    f->tarnex->setPhoneMessageText(saved);
    auto read = std::make_shared<QueuedJob>();
    bool applied = false;
    f->tarnex->firstSyncStarted(read, device, [&] { applied = true; });
    EXPECT_EQ(message(), saved) << "while it runs";
    read->end(0);
    runFor(0.1);
    EXPECT_TRUE(applied);
    EXPECT_FALSE(f->tarnex->syncing());
    EXPECT_EQ(message(), QStringLiteral("The first sync of KU990 is done: its entries are on this computer. Sync "
                                        "again to send this computer's entries to the phone."));
}

// Contacts imported on this computer that the phone has not got yet keep
// "in sync" from being said: the message says they wait to be sent, both
// when the import comes after "in sync" and when a sync ends meanwhile; an
// undo of the import gives "in sync" back.
TEST_F(MainContactsPane, ImportedContactsNotYetSentAreNamedInPlaceOfInSync)
{
    openPhone(environment(true, 1, 1));
    auto archive = std::make_unique<OrganizerArchive>(*device);
    if (!archive->storage(0))
        archive->createEmptyStorage(0);
    showContacts();
    ContactsController* pane = contacts();
    ASSERT_NE(pane->contactsView(), nullptr);
    const QString waiting = QStringLiteral("Changes made on this computer wait to be sent to KU990.");

    auto job = std::make_shared<QueuedJob>();
    nextJobs = {job};
    pane->syncContactsButtonPressed();
    tell(kSyncSuccessful, job);
    ASSERT_EQ(message(), QStringLiteral("The contacts of KU990 are in sync."));

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/import.vcf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Family%1;Given\r\nTEL:0123%1\r\nEND:VCARD\r\n")
                       .arg(i)
                       .toUtf8());
    file.close();
    pane->contactsView()->importFiles({path});
    runFor(0.3);
    bool canDiscard = false;
    ASSERT_TRUE(archive->isSomethingDirty(&canDiscard)) << "the import is not on the phone yet";
    EXPECT_EQ(message(), waiting);

    // The import undone: nothing waits, and the line says "in sync" again;
    // redone, the changes wait again.
    QUndoStack* undo = pane->contactsView()->undoStack();
    ASSERT_TRUE(undo && undo->canUndo());
    undo->undo();
    runFor(0.1);
    ASSERT_FALSE(archive->isSomethingDirty(&canDiscard)) << "the undo took the import out";
    EXPECT_EQ(message(), QStringLiteral("The contacts of KU990 are in sync."));
    undo->redo();
    runFor(0.1);
    EXPECT_EQ(message(), waiting);

    auto again = std::make_shared<QueuedJob>();
    nextJobs = {again};
    pane->syncContactsButtonPressed();
    tell(kSyncSuccessful, again);
    EXPECT_EQ(message(), waiting) << "a sync that did not send them is no sync of them";
    for (const auto& queued : {job, again})
        queued->endAction(0);
    runFor(0.05);
    if (pane->contactsView())
        pane->contactsView()->deactivate();
    phone->setMFDevice(nullptr);
    f.reset();
    archive.reset();
}

} // namespace

namespace {

// The sheets shown until none is left, each closed with its default button:
// their messages.
template <typename Controller>
QStringList sheetsShown(Controller* tarnex)
{
    QStringList shown;
    for (int round = 0; round < 40; ++round) {
        runFor(0.1);
        TarnexAlertSheet* sheet = tarnex->alertSheet();
        if (!sheet || !sheet->isVisible())
            continue;
        shown << sheet->messageLabel()->text();
        QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
    }
    return shown;
}

} // namespace

// One failure, one sheet with its true words: a Sync All whose contacts job
// finds the phone's port in use, and whose calendar job then fails (cancelled
// by that failure, or failing for the same cause), shows the port's sheet
// alone.
TEST_F(MainContactsPane, ASyncAllThatFailsShowsOneSheetWithItsCause)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    pressSyncAll(pane, nextJobs, jobs, false);
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kSyncFailed), jobs[0]->feedBackSender(),
                                                       {{kitjobnames::kPortInUseKey, true}});
    tell(kSyncFailed, jobs[1]);
    EXPECT_EQ(sheetsShown(f->tarnex.get()),
              QStringList{QStringLiteral("The phone's port is in use by another program. Close that program, then try "
                                         "again.")});
    EXPECT_EQ(message(), QStringLiteral("Sync now, or change the sync settings."));

    // The next sync that fails shows its own sheet again.
    pressSyncAll(pane, nextJobs, jobs, false);
    tell(kSyncFailed, jobs[2]);
    tell(kSyncFailed, jobs[3]);
    EXPECT_EQ(sheetsShown(f->tarnex.get()).size(), 1);
    for (const auto& job : jobs)
        job->endAction(0);
}

// A phone's first sync (the read the sync settings' Done or a Sync All
// starts) whose read found the phone's port in use says so with the port's
// words, on one sheet, and leaves the settings unapplied.
TEST_F(MainContactsPane, AFirstSyncThatFoundThePortInUseSaysSoOnOneSheet)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    auto read = std::make_shared<QueuedJob>();
    auto member = std::make_shared<QueuedJob>();
    bool applied = false;
    f->tarnex->firstSyncStarted(read, device, [&] { applied = true; });
    // The read's contacts job tells its failure with its own sender first.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kSyncFailed), member->feedBackSender(),
                                                       {{kitjobnames::kPortInUseKey, true}});
    read->end(kitjobnames::kPortInUseEnd);
    EXPECT_EQ(sheetsShown(f->tarnex.get()),
              QStringList{QStringLiteral("The phone's port is in use by another program. Close that program, then try "
                                         "again.")});
    EXPECT_FALSE(applied);
    EXPECT_FALSE(f->tarnex->syncing());
}

// Deletions a Sync All carried to the phone before it failed are told by the
// next sync that ends in sync, with its own.
TEST_F(MainContactsPane, DeletionsCarriedByAFailedSyncAreToldByTheNext)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    const auto deletedOnThePhone = [&] {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(QVSyncElemList::kNotifyItemDeletedByDesktop),
                                                           device->notificationSender(),
                                                           {{QLatin1String(QVSyncElemList::kPropertyKey), 0}});
    };
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    pressSyncAll(pane, nextJobs, jobs, false);
    deletedOnThePhone();
    deletedOnThePhone();
    tell(kSyncSuccessful, jobs[0]);
    tell(kSyncFailed, jobs[1]);
    EXPECT_EQ(sheetsShown(f->tarnex.get()).size(), 1);

    pressSyncAll(pane, nextJobs, jobs, false);
    deletedOnThePhone();
    tell(kSyncSuccessful, jobs[2]);
    tell(kSyncSuccessful, jobs[3]);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync. 3 items deleted on this "
                                        "computer were deleted on the phone; the trash keeps them."));

    // Told once.
    pressSyncAll(pane, nextJobs, jobs, true);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// Those deletions are the phone's: another phone's sync in between does not
// tell them, the same phone's next sync still does.
TEST_F(MainContactsPane, DeletionsCarriedByAFailedSyncAreToldOnlyByTheSamePhonesNextSync)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    const auto deletedOnThePhone = [&] {
        platform::NotificationCenter::defaultCenter().post(QLatin1String(QVSyncElemList::kNotifyItemDeletedByDesktop),
                                                           device->notificationSender(),
                                                           {{QLatin1String(QVSyncElemList::kPropertyKey), 0}});
    };
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    pressSyncAll(contacts(), nextJobs, jobs, false);
    deletedOnThePhone();
    deletedOnThePhone();
    tell(kSyncSuccessful, jobs[0]);
    tell(kSyncFailed, jobs[1]);
    const std::shared_ptr<MFDevice> firstDevice = device;
    const std::shared_ptr<ProbePhone> firstPhone = phone;

    serialNo = QStringLiteral("35-MAIN-2");
    openPhone(environment(true, 1, 1), QStringLiteral("KP500"));
    // The pane shown anew takes the phone shown.
    contacts()->prepareForDisplay();
    pressSyncAll(contacts(), nextJobs, jobs, true);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KP500 are in sync."));
    const std::shared_ptr<MFDevice> secondDevice = device;
    const std::shared_ptr<ProbePhone> secondPhone = phone;

    f->tarnex->setPhoneObject(firstPhone);
    f->tarnex->setDeviceName(QStringLiteral("KU990"));
    device = firstDevice;
    phone = firstPhone;
    contacts()->prepareForDisplay();
    pressSyncAll(contacts(), nextJobs, jobs, true);
    EXPECT_EQ(message(),
              QStringLiteral("The contacts and the calendar of KU990 are in sync. 2 items deleted on this "
                             "computer were deleted on the phone; the trash keeps them."));
    for (const auto& job : jobs)
        job->endAction(0);
    secondPhone->setMFDevice(nullptr);
}

// Those deletions are kept across starts: the program quit and started
// again before the next sync, that sync still tells them, once.
TEST_F(MainContactsPane, DeletionsCarriedByAFailedSyncAreToldAfterARestart)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    pressSyncAll(contacts(), nextJobs, jobs, false);
    for (int n = 0; n < 2; ++n)
        platform::NotificationCenter::defaultCenter().post(QLatin1String(QVSyncElemList::kNotifyItemDeletedByDesktop),
                                                           device->notificationSender(),
                                                           {{QLatin1String(QVSyncElemList::kPropertyKey), 0}});
    tell(kSyncSuccessful, jobs[0]);
    tell(kSyncFailed, jobs[1]);
    for (const auto& job : jobs)
        job->endAction(0);
    jobs.clear();

    // The program ends and starts again.
    TearDown();
    SetUp();
    openPhone(environment(true, 1, 1));
    showContacts();
    pressSyncAll(contacts(), nextJobs, jobs, true);
    EXPECT_EQ(message(),
              QStringLiteral("The contacts and the calendar of KU990 are in sync. 2 items deleted on this "
                             "computer were deleted on the phone; the trash keeps them."));
    pressSyncAll(contacts(), nextJobs, jobs, true);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// Entries on the phone a sync could not read keep "in sync" from being
// said: the end names how many and a few of their items.
TEST_F(MainContactsPane, ASyncThatCouldNotReadEntriesOnThePhoneNamesThem)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    const auto unreadable = [&](const QStringList& names) {
        platform::NotificationCenter::defaultCenter().post(
            kitjobnames::kSyncEntriesUnreadable, device->notificationSender(),
            {{kitjobnames::kUnreadableItemsKey, names}, {kitjobnames::kPropertyKey, 0}});
    };
    // reads: how many reads of the contacts in the sync told them (the job
    // opening the phone may end within Sync All): each tells all there are.
    const struct {
        QStringList names;
        int reads;
        QString said;
    } cases[] = {
        {{QStringLiteral("Ann Lee")}, 1,
         QStringLiteral("1 entry on the phone could not be read and was left as it is (Ann Lee): open it on the "
                        "phone and save it again, or delete it there, then sync again")},
        {{QStringLiteral("Ann Lee"), QString(), QStringLiteral("Bo Day"), QStringLiteral("Cy Ng")}, 1,
         QStringLiteral("4 entries on the phone could not be read and were left as they are (Ann Lee, one new to this "
                        "computer, Bo Day, …): open them on the phone and save them again, or delete them there, "
                        "then sync again")},
        {{QStringLiteral("Ann Lee"), QStringLiteral("Bo Day"), QStringLiteral("Cy Ng")}, 2,
         QStringLiteral("3 entries on the phone could not be read and were left as they are (Ann Lee, Bo Day, Cy Ng): "
                        "open them on the phone and save them again, or delete them there, then sync again")},
    };
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    for (const auto& c : cases) {
        pressSyncAll(pane, nextJobs, jobs, false);
        for (int read = 0; read < c.reads; ++read)
            unreadable(c.names);
        tell(kSyncSuccessful, jobs[jobs.size() - 2]);
        tell(kSyncSuccessful, jobs.back());
        EXPECT_EQ(message(), QStringLiteral("Not everything of KU990 was synced: %1. The rest is in sync.").arg(c.said));
    }
    // The job opening the phone could not read three; Sync All's own read of
    // the contacts, later, read them all: none is left to name.
    pressSyncAll(pane, nextJobs, jobs, false);
    unreadable({QStringLiteral("Ann Lee"), QStringLiteral("Bo Day"), QStringLiteral("Cy Ng")});
    unreadable({});
    tell(kSyncSuccessful, jobs[jobs.size() - 2]);
    tell(kSyncSuccessful, jobs.back());
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    pressSyncAll(pane, nextJobs, jobs, true);
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}
