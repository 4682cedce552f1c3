// The main window and the desktop folder: changes of the folder the hub held
// back are asked about and keep every sync's end from saying "in sync" until
// the answer; files of the folder left out of the syncs are named at every
// sync's end.
#include "MainPanesTestSupport.h"

#include "jobs/JobCodes.h"
#include "platform/NotificationCenter.h"
#include "widgets/TarnexAlertSheet.h"

#include <QPushButton>
#include <QTest>

namespace {

using namespace mainpanes_test;
using namespace tarnexkeys;
using testing_support::runFor;
using testing_support::runUntil;

using MainDesktopFolder = MainPanesFixture;

void tell(const char* outcome, const std::shared_ptr<QVAction>& job)
{
    platform::NotificationCenter::defaultCenter().post(QLatin1String(outcome), job ? job->feedBackSender() : nullptr);
}

// Sync All pressed with two new jobs for it, kept in jobs, and ended, each
// telling its success.
void syncAllThrough(ContactsController* pane, QList<DZDataManager::Job>& nextJobs,
                    std::vector<std::shared_ptr<QueuedJob>>& jobs)
{
    jobs.push_back(std::make_shared<QueuedJob>());
    jobs.push_back(std::make_shared<QueuedJob>());
    nextJobs = {jobs[jobs.size() - 2], jobs.back()};
    pane->syncAllButtonPressed();
    tell(kSyncSuccessful, jobs[jobs.size() - 2]);
    tell(kSyncSuccessful, jobs.back());
}

const QString kReason = QStringLiteral("this sync would delete or change 1 of the 15 contacts, more than 5%");

// Held deletions are asked with Keep Them, Delete on the Phone and Not Now;
// put off, every sync's end says they wait (never "in sync") and asks again;
// answered, the store hears the answer and the message says what was done.
TEST_F(MainDesktopFolder, HeldChangesOfTheFolderAreAskedAndKeepEverySyncFromSayingInSync)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    const auto syncAll = [&] { syncAllThrough(pane, nextJobs, jobs); };
    const auto sheetShown = [&] {
        return runUntil([&] { return f->tarnex->alertSheet() && f->tarnex->alertSheet()->isVisible(); });
    };
    const auto click = [&](QPushButton* button) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        runFor(0.05);
    };
    QList<int> answers;
    const auto answer = [&](int given) { answers.append(given); };

    syncAll();
    ASSERT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    // Told after "in sync" was said: the message is put right and it is asked.
    f->tarnex->desktopChangesHeld(kReason, 2, 0, true, answer);
    EXPECT_TRUE(message().contains(QStringLiteral("changes made in the desktop folder wait for your answer")))
        << message().toStdString();
    ASSERT_TRUE(sheetShown());
    TarnexAlertSheet* sheet = f->tarnex->alertSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Changes held back in the desktop folder"));
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(
        QStringLiteral("2 items deleted from the desktop folder are still on the phone")))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_TRUE(sheet->messageLabel()->text().contains(kReason));
    EXPECT_EQ(sheet->defaultButton()->text(), QStringLiteral("Keep Them"));
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Delete on the Phone"));
    EXPECT_EQ(sheet->otherButton()->text(), QStringLiteral("Not Now"));
    ASSERT_NO_FATAL_FAILURE(click(sheet->otherButton()));
    EXPECT_TRUE(answers.isEmpty()) << "put off, the store is told nothing";

    // Every sync's end while they wait: not in sync, asked again.
    for (int run = 0; run < 2; ++run) {
        syncAll();
        EXPECT_TRUE(message().startsWith(QStringLiteral("Not everything of KU990 was synced: changes made in the "
                                                        "desktop folder wait for your answer.")))
            << message().toStdString();
        EXPECT_FALSE(message().contains(QStringLiteral("are in sync"))) << message().toStdString();
        ASSERT_TRUE(sheetShown()) << run;
        ASSERT_NO_FATAL_FAILURE(click(f->tarnex->alertSheet()->otherButton()));
    }
    syncAll();
    ASSERT_TRUE(sheetShown());
    ASSERT_NO_FATAL_FAILURE(click(f->tarnex->alertSheet()->alternateButton()));
    EXPECT_EQ(answers, QList<int>{TarnexController::kDesktopHeldAnswerApply});
    EXPECT_EQ(message(),
              QStringLiteral("The 2 items deleted from the desktop folder are deleted on the phone at the "
                             "next sync; the trash keeps them."));
    f->tarnex->desktopChangesHeld(QString(), 0, 0, true, {});
    syncAll();
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));

    // Changes that are not only deletions, kept.
    f->tarnex->desktopChangesHeld(kReason, 1, 3, false, answer);
    ASSERT_TRUE(sheetShown());
    EXPECT_TRUE(f->tarnex->alertSheet()->messageLabel()->text().startsWith(
        QStringLiteral("Changes made in the desktop folder are not on the phone yet")));
    EXPECT_EQ(f->tarnex->alertSheet()->alternateButton()->text(), QStringLiteral("Apply on the Phone"));
    ASSERT_NO_FATAL_FAILURE(click(f->tarnex->alertSheet()->defaultButton()));
    EXPECT_EQ(answers.last(), TarnexController::kDesktopHeldAnswerKeep);
    EXPECT_EQ(message(),
              QStringLiteral("The 4 items the sync held back go back to the desktop folder as the phone has them."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// While the question about files deleted from the desktop folder waits,
// the line never says "in sync": neither a sync's end nor one that said so
// before it came; once it is answered, the next sync's end is in sync.
TEST_F(MainDesktopFolder, NoSyncSaysInSyncWhileTheEmptiedFoldersQuestionWaits)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    const auto syncAll = [&] { syncAllThrough(pane, nextJobs, jobs); };
    QList<bool> answers;
    syncAll();
    ASSERT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    f->tarnex->desktopFoldersEmptied({QStringLiteral("contacts")}, 12, 12, [&](bool keep) { answers.append(keep); });
    ASSERT_TRUE(runUntil([&] { return f->tarnex->alertSheet() && f->tarnex->alertSheet()->isVisible(); }));
    EXPECT_EQ(f->tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("Files deleted from the desktop folder"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(message().contains(QStringLiteral("are in sync"))) << message().toStdString();
        EXPECT_TRUE(message().contains(QStringLiteral("changes made in the desktop folder wait for your answer")))
            << message().toStdString();
        syncAll();
    }
    QTest::mouseClick(f->tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
    runFor(0.05);
    EXPECT_EQ(answers, QList<bool>{true});
    syncAll();
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

// The held part grows while its question shows (cards removed one by one,
// a sync after each): the question is drawn anew each time, naming what its
// answer does now, and the answer is the one told last. A question queued
// behind another sheet shows the part as it is when it opens.
TEST_F(MainDesktopFolder, TheHeldQuestionIsDrawnAnewWhenThePartChangesWhileItShows)
{
    openPhone(environment(true, 1, 1));
    const auto sheetShown = [&] {
        return runUntil([&] { return f->tarnex->alertSheet() && f->tarnex->alertSheet()->isVisible(); });
    };
    const auto click = [&](QPushButton* button) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        runFor(0.05);
    };
    QList<int> answers;    // the part told (its count), then the answer
    const auto answerTo = [&](int part) { return [&answers, part](int given) { answers << part << given; }; };
    const auto reason = [](int count) {
        return QStringLiteral("this sync would delete or change %1 of the 11 contacts, more than 5%").arg(count);
    };

    // Another sheet shows first: the held question waits behind it.
    f->tarnex->beginAlertSheet(QStringLiteral("Another"), QStringLiteral("OK"), QString(), QString(), {},
                               QStringLiteral("Something else."));
    ASSERT_TRUE(sheetShown());
    f->tarnex->desktopChangesHeld(reason(1), 1, 0, true, answerTo(1));
    f->tarnex->desktopChangesHeld(reason(3), 3, 0, true, answerTo(3));
    ASSERT_NO_FATAL_FAILURE(click(f->tarnex->alertSheet()->defaultButton()));
    ASSERT_TRUE(sheetShown());
    TarnexAlertSheet* sheet = f->tarnex->alertSheet();
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(
        QStringLiteral("3 items deleted from the desktop folder are still on the phone")))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_TRUE(sheet->messageLabel()->text().contains(reason(3)));

    // Shown, it grows to ten.
    for (const int count : {5, 6, 9, 10}) {
        f->tarnex->desktopChangesHeld(reason(count), count, 0, true, answerTo(count));
        runFor(0.05);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->messageLabel()->text().startsWith(
            QStringLiteral("%1 items deleted from the desktop folder are still on the phone").arg(count)))
            << sheet->messageLabel()->text().toStdString();
        EXPECT_TRUE(sheet->messageLabel()->text().contains(reason(count)));
        EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Delete on the Phone"));
    }
    // A change that is no deletion turns the question and its button.
    f->tarnex->desktopChangesHeld(reason(10), 9, 1, false, answerTo(11));
    runFor(0.05);
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(
        QStringLiteral("Changes made in the desktop folder are not on the phone yet")))
        << sheet->messageLabel()->text().toStdString();
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Apply on the Phone"));
    f->tarnex->desktopChangesHeld(reason(10), 10, 0, true, answerTo(10));
    runFor(0.05);
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Delete on the Phone"));
    ASSERT_NO_FATAL_FAILURE(click(sheet->alternateButton()));
    EXPECT_EQ(answers, (QList<int>{10, TarnexController::kDesktopHeldAnswerApply}));
    EXPECT_EQ(message(),
              QStringLiteral("The 10 items deleted from the desktop folder are deleted on the phone at the "
                             "next sync; the trash keeps them."));
}

// Files of the folder left out (a control character, a file over 16 MB) are
// named at every sync's end, "in sync" or not, until they are read again.
TEST_F(MainDesktopFolder, FilesLeftOutAreNamedAtEverySyncsEnd)
{
    openPhone(environment(true, 1, 1));
    showContacts();
    ContactsController* pane = contacts();
    std::vector<std::shared_ptr<QueuedJob>> jobs;
    const auto syncAll = [&] { syncAllThrough(pane, nextJobs, jobs); };
    const QString control = QStringLiteral("it holds a character the sync cannot carry (a control character)");
    f->tarnex->desktopFileLeftOut(QStringLiteral("contacts/bad.vcf"), control);
    for (int run = 0; run < 2; ++run) {
        syncAll();
        EXPECT_EQ(message(),
                  QStringLiteral("The contacts and the calendar of KU990 are in sync, but 1 file in the "
                                 "desktop folder is left out: contacts/bad.vcf: ")
                      + control + u'.')
            << run;
    }
    // Put in just before the sync, told while it runs.
    jobs.push_back(std::make_shared<QueuedJob>());
    jobs.push_back(std::make_shared<QueuedJob>());
    nextJobs = {jobs[jobs.size() - 2], jobs.back()};
    pane->syncAllButtonPressed();
    f->tarnex->desktopFileLeftOut(QStringLiteral("contacts/big.vcf"), QStringLiteral("it is larger than 16 MB"));
    tell(kSyncSuccessful, jobs[jobs.size() - 2]);
    tell(kSyncSuccessful, jobs.back());
    EXPECT_EQ(message(),
              QStringLiteral("The contacts and the calendar of KU990 are in sync, but 2 files in the "
                             "desktop folder are left out: contacts/bad.vcf: ")
                  + control + QStringLiteral("; contacts/big.vcf: it is larger than 16 MB."));
    // Many are named by the first three.
    for (const char* name : {"contacts/c.vcf", "contacts/d.vcf"})
        f->tarnex->desktopFileLeftOut(QLatin1String(name), control);
    syncAll();
    EXPECT_EQ(message(),
              QStringLiteral("The contacts and the calendar of KU990 are in sync, but 4 files in the "
                             "desktop folder are left out: contacts/bad.vcf, contacts/big.vcf, "
                             "contacts/c.vcf, and 1 more."));
    // A sync's end that is no "in sync" names them in a sentence of its own.
    f->tarnex->desktopSyncFailed(QStringLiteral("/home/u/contacts"),
                                 QStringLiteral("it cannot be read (Permission denied)"));
    syncAll();
    EXPECT_TRUE(message().endsWith(QStringLiteral(" 4 files in the desktop folder are left out of the sync: "
                                                  "contacts/bad.vcf, contacts/big.vcf, contacts/c.vcf, and 1 more.")))
        << message().toStdString();
    f->tarnex->desktopSyncFailed(QStringLiteral("/home/u/contacts"), QString());
    // Read again or gone: no longer named.
    for (const char* name : {"contacts/bad.vcf", "contacts/big.vcf", "contacts/c.vcf", "contacts/d.vcf"})
        f->tarnex->desktopFileLeftOut(QLatin1String(name), QString());
    syncAll();
    EXPECT_EQ(message(), QStringLiteral("The contacts and the calendar of KU990 are in sync."));
    for (const auto& job : jobs)
        job->endAction(0);
}

} // namespace
