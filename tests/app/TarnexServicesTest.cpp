/*
 * Exercises the main window's services from outside: the busy overlay and its modal session, alert
 * sheets, sync outcomes, device checks, scan progress, the report panel and the desktop sync. Each
 * test builds its own TarnexFixture, and those that need the live window call start() before
 * touching its widgets. Input arrives as controller calls, posted notifications or simulated
 * clicks; widgets, log lines and recorded calls are then read back. runFor steps past delayed
 * effects, often with one check before the delay ends and one after. Tests that replace the
 * database path, Bluetooth stack or report tools put them back at their end.
 */
#include "TarnexTestSupport.h"

#include "app/TarnexKeys.h"
#include "app/TarnexRollOverButton.h"
#include "widgets/TarnexAlertSheet.h"

#include "DeviceDBTestSupport.h"
#include "device/qvDeviceDB.h"
#include "foundation/LogReport.h"
#include "jobs/QVAction.h"
#include "platform/Exception.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/RunLoop.h"
#include "platform/gui/TestArtifacts.h"
#include "VirtualTime.h"
#include "widgets/BasisOverlayView.h"
#include "widgets/OverlayProgressBar.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QUrl>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using app_tests::key;
using app_tests::onePhone;
using app_tests::phoneEntry;
using app_tests::TarnexFixture;
using testing_support::runFor;
using namespace tarnexkeys;


// A job of a sync the main window started, outside any queue: the tests tell
// its outcomes in its name.
class OutcomeJob : public QVAction {
public:
    QString actionType() const override { return QStringLiteral("Scripted"); }
};
// A kind of data the sync message does not name.
constexpr int kUnnamedKind = 2;

// The alert sheet's answers, as its handler received them.
struct Answers {
    // Kept in order of arrival, so one comparison at the end checks a whole run of sheets.
    QList<int> codes;
    std::function<void(int)> handler()
    {
        // The handler holds a pointer to this object, so the object must still exist when a sheet
        // answers.
        return [this](int code) { codes << code; };
    }
};

TEST(TarnexOverlay, ShowKeepsAShownOverlayAndHideWaitsASecond)
{
    TarnexFixture f(onePhone());
    f.start();
    // The second argument is a percentage and the third the view to cover; null means the pane
    // area.
    f.tarnex->doShowBusyOverlay(true, 40, nullptr);
    BasisOverlayView* overlay = f.tarnex->busyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->IsInOverlay());
    EXPECT_EQ(overlay->overlayParent(), f.tarnex->paneView()) << "no view: the pane area";
    EXPECT_TRUE(f.tarnex->overlayProgressBar()->isVisibleTo(overlay));
    EXPECT_TRUE(f.tarnex->overlayCancelButton()->isHidden());
    f.tarnex->doProgressBusyMessage(QStringLiteral("Reading contacts"));
    f.tarnex->doProgressBusyOverlay(30);
    EXPECT_FALSE(platform::gui::saveGrab(f.window.get(), QStringLiteral("app-busy-overlay-over-pane")).isEmpty());

    // A second show (even over another view) keeps the overlay as it is.
    f.tarnex->doShowBusyOverlay(true, -1, f.tarnex->actionMasterPlace());
    // Had the second show taken effect, the parent would be the job place, the message empty and
    // the bar hidden by the -1. All three checks would notice.
    EXPECT_EQ(overlay->overlayParent(), f.tarnex->paneView());
    EXPECT_EQ(f.tarnex->busyMessage()->text(), QStringLiteral("Reading contacts"));
    EXPECT_EQ(f.tarnex->overlayProgressBar()->doubleValue(), 30);

    // Kept while stayed.
    f.tarnex->setStayedOverlay(true);
    f.tarnex->doShowBusyOverlay(false, 0, nullptr);
    // Two seconds is well past the one second a hide waits, so an overlay still shown means the
    // stay flag held the hide back, not the delay.
    runFor(2.0);
    EXPECT_TRUE(overlay->IsInOverlay());
    f.tarnex->setStayedOverlay(false);

    f.tarnex->doShowBusyOverlay(false, 0, nullptr);
    // The two waits straddle the one second delay: shown at 0.8 s, gone at 1.3 s.
    runFor(0.8);
    EXPECT_TRUE(overlay->IsInOverlay()) << "it stays a second more";
    runFor(0.5);
    EXPECT_FALSE(overlay->IsInOverlay());

    // Hiding what is not shown does nothing; a negative percent hides the bar.
    f.tarnex->doShowBusyOverlay(false, 0, nullptr);
    runFor(2.0);
    EXPECT_FALSE(overlay->IsInOverlay());
    f.tarnex->doShowBusyOverlay(true, -1, nullptr);
    EXPECT_FALSE(f.tarnex->overlayProgressBar()->isVisibleTo(overlay));
    EXPECT_EQ(f.tarnex->busyMessage()->text(), QString()) << "a new show clears the message";
    // Closes without the second's wait, which is why the next check follows with no runFor
    // between.
    f.tarnex->doCloseBusyOverlayImmediatly();
    EXPECT_FALSE(overlay->IsInOverlay());
}

TEST(TarnexOverlay, AnIncrementPastTheMaximumWrapsToTheMinimum)
{
    TarnexFixture f(onePhone());
    f.start();
    f.tarnex->doShowBusyOverlay(true, 0, nullptr);
    OverlayProgressBar* bar = f.tarnex->overlayProgressBar();
    f.tarnex->doProgressBusyOverlay(90);
    // From 90, the first step of 5 gives 95. The second reaches 100, the maximum, and the bar
    // shows 0 rather than a full 100.
    f.tarnex->doProgressBusyIncrement(5);
    EXPECT_EQ(bar->doubleValue(), 95);
    f.tarnex->doProgressBusyIncrement(5);
    EXPECT_EQ(bar->doubleValue(), 0) << "reaching the maximum starts again";
    // Counts on from the wrapped 0 and keeps the fraction, so the bar must not round to whole
    // percents.
    f.tarnex->doProgressBusyIncrement(7.5);
    EXPECT_EQ(bar->doubleValue(), 7.5);
}

TEST(TarnexOverlay, AModalSessionTakesTheInputAndEndingItClosesTheOverlay)
{
    TarnexFixture f(onePhone());
    f.start();
    int missingClicks = 0;
    QObject::connect(f.tarnex->missingPhoneButton(), &QPushButton::clicked, [&] { ++missingClicks; });

    // The returned handle is what the caller polls and finally ends. While it is open a further
    // start answers null, so callers must check the result before polling.
    BusyModalSession* session = f.tarnex->startBusyModalSession(nullptr, 10);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(f.tarnex->isOverlayModal());
    EXPECT_EQ(f.tarnex->startBusyModalSession(nullptr, 10), nullptr) << "one session at a time";

    QTest::mouseClick(f.tarnex->missingPhoneButton(), Qt::LeftButton);
    // The click went to a button of the window, outside the overlay, so the modal session swallows
    // it. The same click counts once the session has ended.
    EXPECT_EQ(missingClicks, 0) << "the window's controls are locked";
    int cancels = 0;
    f.tarnex->setOverlayCancel([&] { ++cancels; });
    QTest::mouseClick(f.tarnex->overlayCancelButton(), Qt::LeftButton);
    // The cancel handler is checked only after this poll, because the click's effect is delivered
    // on a pass of the loop that the poll runs.
    EXPECT_EQ(f.tarnex->pollBusyModalSession(session), BusyModalSession::kRunContinues);
    EXPECT_EQ(cancels, 1) << "the overlay's own button works, on a later pass";

    // Hiding is refused while the overlay is the modal window.
    f.tarnex->doShowBusyOverlay(false, 0, nullptr);
    // Both ways of closing are tried, the delayed and the immediate one. The two seconds that
    // follow give the delayed one time to act if it were not refused.
    f.tarnex->doCloseBusyOverlayImmediatly();
    runFor(2.0);
    EXPECT_TRUE(f.tarnex->busyOverlay()->IsInOverlay());

    // Ending the session is what closes the overlay, and at once: no wait stands before the
    // checks, unlike an ordinary hide.
    f.tarnex->endBusyModalSession(session);
    EXPECT_FALSE(f.tarnex->busyOverlay()->IsInOverlay());
    EXPECT_FALSE(f.tarnex->isOverlayModal());
    QTest::mouseClick(f.tarnex->missingPhoneButton(), Qt::LeftButton);
    EXPECT_EQ(missingClicks, 1);
    // A loop may poll once more after the session has ended, so an ended handle must still get an
    // answer that stops the loop.
    EXPECT_EQ(f.tarnex->pollBusyModalSession(session), BusyModalSession::kRunStopped) << "an ended handle";
}

TEST(TarnexOverlay, APollThatThrowsAnswersMinusTwoAndASessionEndedInsideAPollEndsAsItReturns)
{
    TarnexFixture f(onePhone());
    f.start();
    BusyModalSession* session = f.tarnex->startBusyModalSession(f.tarnex->paneView(), -1);
    ASSERT_NE(session, nullptr);
    // Thrown from a delayed call, so it comes up inside the poll, as an error in a job run by the
    // loop would.
    platform::runloop::performAfterDelay(&f, QStringLiteral("throw"), 0.05, [] {
        throw platform::Exception(QStringLiteral("NSGenericException"), QStringLiteral("broken job"));
    });
    // The poll catches the exception and turns it into a result code. A single poll has to run the
    // loop long enough for the 0.05 s call to fire.
    EXPECT_EQ(f.tarnex->pollBusyModalSession(session), BusyModalSession::kPollFailed);
    EXPECT_TRUE(f.tarnex->busyOverlay()->IsInOverlay()) << "the session goes on until its caller ends it";
    // The caller's loop ended by the exception: its end still closes the overlay.
    f.tarnex->endBusyModalSession(session);
    EXPECT_FALSE(f.tarnex->busyOverlay()->IsInOverlay());

    // A new session can start only if the failed one left nothing behind, since a second start
    // during a session answers null.
    session = f.tarnex->startBusyModalSession(nullptr, 0);
    ASSERT_NE(session, nullptr);
    // Ends the session from within its own poll. The poll must notice this when the call returns,
    // answer kRunStopped and leave the overlay closed.
    platform::runloop::performAfterDelay(&f, QStringLiteral("end"), 0.05,
                                         [&] { f.tarnex->endBusyModalSession(session); });
    EXPECT_EQ(f.tarnex->pollBusyModalSession(session), BusyModalSession::kRunStopped);
    EXPECT_FALSE(f.tarnex->busyOverlay()->IsInOverlay());
    // The running session is process-wide state. Left set, it would outlive this test's window.
    EXPECT_EQ(BusyModalSession::running(), nullptr);
}

TEST(TarnexAlert, ThreeButtonsAnswerOneZeroMinusOneAndReturnAndEscapePressThem)
{
    TarnexFixture f(onePhone());
    f.start();
    Answers answers;
    // Only the alternate title varies between the calls, because the Escape key's answer depends
    // on it.
    auto begin = [&](const QString& alternate) {
        f.tarnex->beginAlertSheet(QStringLiteral("Title"), QStringLiteral("Default"), alternate, QStringLiteral("Other"),
                                  answers.handler(), QStringLiteral("The message"));
        return f.tarnex->alertSheet();
    };
    // This pointer is used for all the sheets below, so the controller has to reuse one sheet
    // object instead of making a new one for each question.
    TarnexAlertSheet* sheet = begin(QStringLiteral("Alternate"));
    EXPECT_EQ(sheet->height(), TarnexAlertSheet::kDefaultHeight);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), f.window.get());
    EXPECT_FALSE(platform::gui::saveGrab(sheet, QStringLiteral("app-alert-sheet")).isEmpty());
    QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    begin(QStringLiteral("Alternate"));
    QTest::mouseClick(sheet->alternateButton(), Qt::LeftButton);
    begin(QStringLiteral("Alternate"));
    QTest::mouseClick(sheet->otherButton(), Qt::LeftButton);
    begin(QStringLiteral("Alternate"));
    QTest::keyClick(sheet, Qt::Key_Return);
    begin(QStringLiteral("Alternate"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    begin(QStringLiteral("Cancel"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The codes follow the presses above: default 1, alternate 0, other -1, Return 1 as the
    // default button, Escape -1 while the alternate is titled "Alternate", and Escape 0 once it is
    // titled "Cancel".
    EXPECT_EQ(answers.codes, (QList<int>{1, 0, -1, 1, -1, 0})) << "Escape: Cancel, else the other button";

    // Parts left empty are hidden; the height can be given.
    f.tarnex->beginAlertSheet(QString(), QStringLiteral("OK"), QString(), QString(), answers.handler(),
                              QStringLiteral("Only text"), 160);
    // The same sheet object had the default height before, so the height is set anew each time a
    // sheet begins.
    EXPECT_EQ(sheet->height(), 160);
    EXPECT_TRUE(sheet->titleLabel()->isHidden());
    EXPECT_TRUE(sheet->alternateButton()->isHidden());
    EXPECT_TRUE(sheet->otherButton()->isHidden());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(answers.codes.last(), 1) << "a lone default button also takes Escape";
}

TEST(TarnexAlert, ASheetAskedForOverAnOpenOneOpensAfterItAndBothHandlersRun)
{
    TarnexFixture f(onePhone());
    f.start();
    QStringList ends;
    f.tarnex->beginAlertSheet(
        QStringLiteral("First"), QStringLiteral("OK"), QString(), QString(),
        [&](int code) { ends << QStringLiteral("first %1").arg(code); }, QStringLiteral("One"));
    f.tarnex->beginAlertSheet(
        QStringLiteral("Second"), QStringLiteral("OK"), QStringLiteral("Cancel"), QString(),
        [&](int code) { ends << QStringLiteral("second %1").arg(code); }, QStringLiteral("Two"));
    TarnexAlertSheet* sheet = f.tarnex->alertSheet();
    // The second request neither replaces the open sheet nor is dropped; it waits until the first
    // is answered.
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("First")) << "the open sheet stays";
    QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
    // Checked straight after the click, with no wait: the second sheet opens as part of closing
    // the first.
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Second"));
    QTest::mouseClick(sheet->alternateButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Each handler gets the answer to its own sheet, in the order asked: the default button's 1
    // for the first, the alternate's 0 for the second.
    EXPECT_EQ(ends, (QStringList{QStringLiteral("first 1"), QStringLiteral("second 0")}));
}

TEST(TarnexAlert, NoNewPhonesRescansOnRescanAndLogsStrangeAnswers)
{
    // The second argument puts recording panes in place of the real ones, so what the sheet's
    // answer asks of a pane can be read in f.log.
    TarnexFixture f(onePhone(), true);
    f.start();
    // Drops whatever start() recorded, so that the comparison below sees the rescan's call alone.
    f.log->calls.clear();
    f.tarnex->warnNoNewPhones();
    TarnexAlertSheet* sheet = f.tarnex->alertSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("No New Phones"));
    EXPECT_EQ(sheet->otherButton()->text(), QStringLiteral("Rescan"));
    QTest::mouseClick(sheet->otherButton(), Qt::LeftButton);
    EXPECT_EQ(f.log->calls, QStringList{QStringLiteral("kSelectKnownDevice newHandset add")});

    f.tarnex->warnNoNewPhones();
    QTest::mouseClick(sheet->defaultButton(), Qt::LeftButton);
    // 7 is none of the answers the sheet's buttons give (1, 0 and -1). It must add a line to the
    // XT log and start no rescan, so the call count stays at 1 here as after the default button.
    f.tarnex->noNewPhoneSheetDidEnd(7);
    EXPECT_EQ(f.log->calls.size(), 1);
    EXPECT_TRUE(f.xtLines().contains(QStringLiteral("Why this one???")));
}

TEST(TarnexSync, OutcomesNameThePhoneAndAreIgnoredWhileNoSyncRuns)
{
    TarnexFixture f(onePhone());
    f.start();
    // Five characters, short enough for the status line to use the name itself.
    const QVariantMap shortName = phoneEntry(QStringLiteral("35412345678901"), QStringLiteral("KU990"));
    f.useProbePhone(shortName, QStringLiteral("USB-Serial"));
    f.tarnex->showPhoneIcon(true);
    // Each outcome is told by the job of a sync started here, of a kind the
    // message does not name.
    std::shared_ptr<OutcomeJob> job;
    // Makes a new job for each sync. The outcome is posted with that job's feedBackSender as
    // sender, which is how it is tied to the sync started here.
    auto start = [&] {
        job = std::make_shared<OutcomeJob>();
        f.tarnex->syncStarted(kUnnamedKind, job, nullptr);
    };
    auto post = [&](const char* name) {
        platform::NotificationCenter::defaultCenter().post(key(name), job ? job->feedBackSender() : nullptr);
    };

    // Posted before any start(), so with a null sender and no sync running; the status line must
    // stay empty.
    post(kSyncSuccessful);
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QString()) << "no sync counted";
    start();
    post(kSyncSuccessful);
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QStringLiteral("KU990 is in sync."));
    EXPECT_FALSE(f.tarnex->successImageView()->isHidden());
    // One start and one outcome bring the count of syncs back to 0, which the log line below also
    // tells.
    EXPECT_FALSE(f.tarnex->syncing());
    EXPECT_TRUE(f.xtLines().contains(QStringLiteral("syncs in progress: 0")));

    // Twelve characters or more: "Your phone".
    f.useProbePhone(phoneEntry(QStringLiteral("35412345678901"), QStringLiteral("Twelve chars")), QStringLiteral("USB-Serial"));
    // "Twelve chars" is exactly twelve characters long, the shortest name that gives way to "Your
    // phone".
    f.tarnex->showPhoneIcon(true);
    start();
    post(kSyncSuccessful);
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QStringLiteral("Your phone is in sync."));
    start();
    post(kSyncFailed);
    // A failure without further details brings back the ordinary prompt and hides both the success
    // picture and the job place.
    EXPECT_EQ(f.tarnex->messageTextField()->text(), QStringLiteral("Sync now, or change the sync settings."));
    EXPECT_TRUE(f.tarnex->successImageView()->isHidden());
    EXPECT_TRUE(f.tarnex->actionMasterPlaceHidden());
    EXPECT_TRUE(f.tarnex->alertSheet() == nullptr || !f.tarnex->alertSheet()->isVisible());
    // The sheet follows the failure by about a tenth of a second: not there right after the post,
    // there after 0.11 s.
    runFor(0.11);
    ASSERT_NE(f.tarnex->alertSheet(), nullptr);
    EXPECT_EQ(f.tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("Sync failed"));
    EXPECT_EQ(f.tarnex->alertSheet()->messageLabel()->text(),
              QStringLiteral("The phone stopped answering. Check the USB cable, unlock the phone and try again."));
    QTest::mouseClick(f.tarnex->alertSheet()->defaultButton(), Qt::LeftButton);

    // Over Bluetooth, and without any connection type, the other text.
    for (const QString& connType : {QStringLiteral("Bluetooth"), QString()}) {
        // An empty connection type is treated like Bluetooth for the text, and it also leaves a
        // line in the log, checked after the loop.
        f.useProbePhone(shortName, connType);
        start();
        post(kSyncFailed);
        runFor(0.11);
        EXPECT_TRUE(f.tarnex->alertSheet()->messageLabel()->text().startsWith(
            QStringLiteral("The phone stopped answering. Check that it is switched on")))
            << connType.toStdString();
        // The sheet has to be answered in each round, since one asked for over an open sheet would
        // wait and the next check would read the old one.
        QTest::mouseClick(f.tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
    }
    EXPECT_TRUE(f.xtLines().contains(QStringLiteral("Phone doesn't have a valid connection type set")));
}

// A sync that failed because the phone went says so, whatever the link; one
// that failed with the phone there (its window closed, a job refused) does
// not blame the phone's loss.
TEST(TarnexSync, AFailureByThePhonesLossSaysThePhoneWasDisconnected)
{
    TarnexFixture f(onePhone());
    f.start();
    // The sheet column holds just the start of the expected text, since it is compared with
    // startsWith.
    struct Case {
        const char* name;
        const char* connType;
        QVariantMap info;
        const char* message;
        const char* sheet;
    };
    // This flag in the notification's info separates a lost phone from other failures; the type of
    // link does not.
    const QString lost = QStringLiteral("PhoneLost");
    // The first two cases differ only in the link and expect the same text. The third has a name
    // of twelve characters, so "Your phone". The last has the flag present but false, which must
    // read as an ordinary failure.
    const Case cases[] = {
        {"KU990", "USB-Serial", {{lost, true}}, "KU990 was disconnected during the sync.",
         "The phone was disconnected during the sync."},
        {"KU990", "Bluetooth", {{lost, true}}, "KU990 was disconnected during the sync.",
         "The phone was disconnected during the sync."},
        {"Twelve chars", "USB-Serial", {{lost, true}}, "Your phone was disconnected during the sync.",
         "The phone was disconnected during the sync."},
        {"KU990", "USB-Serial", {{lost, false}}, "Sync now, or change the sync settings.",
         "The phone stopped answering."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.connType + " " + (c.info.value(lost).toBool() ? "lost" : "there"));
        f.useProbePhone(phoneEntry(QStringLiteral("35412345678901"), QString::fromUtf8(c.name)),
                        QString::fromLatin1(c.connType));
        f.tarnex->showPhoneIcon(true);
        const auto job = std::make_shared<OutcomeJob>();
        f.tarnex->syncStarted(kUnnamedKind, job, nullptr);
        platform::NotificationCenter::defaultCenter().post(key(kSyncFailed), job->feedBackSender(), c.info);
        EXPECT_EQ(f.tarnex->messageTextField()->text(), QString::fromUtf8(c.message));
        EXPECT_FALSE(f.tarnex->messageTextField()->text().contains(QStringLiteral("in sync")));
        // The status line changes at once, while the sheet needs its short delay.
        runFor(0.11);
        ASSERT_NE(f.tarnex->alertSheet(), nullptr);
        EXPECT_EQ(f.tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("Sync failed"));
        EXPECT_TRUE(f.tarnex->alertSheet()->messageLabel()->text().startsWith(QString::fromUtf8(c.sheet)))
            << f.tarnex->alertSheet()->messageLabel()->text().toStdString();
        QTest::mouseClick(f.tarnex->alertSheet()->defaultButton(), Qt::LeftButton);
    }
}

TEST(TarnexSync, TooManyItemsShowsTheCountASecondLater)
{
    struct Case {
        // A variant, so that a case can also hold a value of the wrong type or none at all.
        QVariant missing;
        const char* message;
    };
    // Only a number is taken as the count. The string "7" gives 0, and so does a notification
    // without the key.
    const Case cases[] = {{7, "7 items did not fit on the phone and were not synced."},
                          {QStringLiteral("7"), "0 items did not fit on the phone and were not synced."},
                          {QVariant(), "0 items did not fit on the phone and were not synced."}};
    for (const Case& c : cases) {
        // A new fixture for each case, so that no sheet of the case before is open when the early
        // check expects none.
        TarnexFixture f(onePhone());
        f.start();
        QVariantMap info;
        if (c.missing.isValid())
            info.insert(key(kMissingItems), c.missing);
        // No sync was started and the sender is null, yet the sheet must come. Unlike success and
        // failure, this outcome does not need a running sync.
        platform::NotificationCenter::defaultCenter().post(key(kSyncTooManyItems), nullptr, info);
        // 0.9 s and then 0.2 s more put one check on each side of the one second delay.
        runFor(0.9);
        EXPECT_TRUE(f.tarnex->alertSheet() == nullptr || !f.tarnex->alertSheet()->isVisible());
        runFor(0.2);
        ASSERT_NE(f.tarnex->alertSheet(), nullptr);
        EXPECT_EQ(f.tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("Unfinished Synchronisation"));
        EXPECT_EQ(f.tarnex->alertSheet()->messageLabel()->text(), QLatin1String(c.message));
    }
}

TEST(TarnexWizardHost, IsValidNeedsAnIdThatTheDatabaseOrTheListKnows)
{
    const QString path = buildTestDeviceDB(
        QStringLiteral("tarnex-isvalid"),
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('20001', 'Test', 'T1');"));
    ASSERT_FALSE(path.isEmpty());
    qvDeviceDB::setDefaultDatabasePath(path);
    // Releasing after the path is set lets the next use of the shared database open the test's
    // file.
    qvDeviceDB::releaseSharedDeviceDB();

    TarnexFixture f(onePhone());
    const QString id = QLatin1String(DZDeviceProperties::kDeviceNumberKey);
    // Without a device number there is nothing to look up, so an empty map and one with just a
    // model name are both invalid.
    EXPECT_FALSE(f.tarnex->isValid({}));
    EXPECT_FALSE(f.tarnex->isValid({{QStringLiteral("Wizard.ModelName"), QStringLiteral("KU990")}}));
    struct Case {
        QVariant id;
        bool valid;
    };
    // The number may come as an integer or as a string: 20001 is the row inserted above, either
    // way, and 20002 has no row. 15451 passes while its neighbour 15452 fails, so a check that let
    // all larger numbers through would be caught. 0 is accepted, -1 is not.
    const Case cases[] = {{20001, true},  {QStringLiteral("20001"), true}, {20002, false}, {0, true},
                          {15275, true},  {15320, true},  {15332, true},  {15363, true},  {15399, true},
                          {15410, true},  {15450, true},  {15451, true},  {15452, false}, {-1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(f.tarnex->isValid({{id, c.id}}), c.valid) << c.id.toString().toStdString();

    EXPECT_EQ(TarnexController::statusIconName(0), QStringLiteral("WizTranspButton"));
    EXPECT_EQ(TarnexController::statusIconName(2), QStringLiteral("WizGreenButton"));
    // 0 and 2 have icons of their own; the values on either side of 2 both give the red one.
    EXPECT_EQ(TarnexController::statusIconName(1), QStringLiteral("WizRedButton"));
    EXPECT_EQ(TarnexController::statusIconName(3), QStringLiteral("WizRedButton"));
    EXPECT_FALSE(f.tarnex->getStatusIcon(2).isNull());

    // Later tests must not go on using this test's database, so both the path and the open
    // database are given up.
    qvDeviceDB::setDefaultDatabasePath(QString());
    qvDeviceDB::releaseSharedDeviceDB();
}

// A device-entry maker that answers a fixed entry.
struct EntryMaker : TarnexControllerServices {
    explicit EntryMaker(std::optional<QVariantMap> entry, int* calls) : entry_(std::move(entry)), calls_(calls) {}
    std::optional<QVariantMap> makeQVDeviceDictionary(const QVariantMap&,
                                                      const std::shared_ptr<platform::BluetoothDevice>& device) override
    {
        // Counted before the device is looked at, so a call with a null device shows in the count
        // too.
        ++*calls_;
        return device ? entry_ : std::nullopt;
    }
    std::optional<QVariantMap> entry_;
    int* calls_;
};

TEST(TarnexWizardHost, UpdateDeviceListWritesTheMadeEntryForAValidAddressOnly)
{
    // Set before the fixture is built, so the controller finds the simulated stack from the start.
    platform::BluetoothStack::setShared(std::make_shared<platform::BluetoothStackSimulated>());
    TarnexFixture f(QVariantList{});
    f.start();
    int calls = 0;
    const QVariantMap made = phoneEntry(QStringLiteral("35400000000001"), QStringLiteral("GD900"));
    f.tarnex->setServices(std::make_unique<EntryMaker>(made, &calls));
    auto phone = f.useProbePhone({}, QStringLiteral("Bluetooth"));
    const QString address = QLatin1String(DZDeviceProperties::kBTAddressKey);

    // An absent, an empty, a malformed and a wrongly typed address. Each comes with the device
    // number 15451, which isValid accepts, so the address alone is to blame.
    for (const QVariant& bad : {QVariant(), QVariant(QString()), QVariant(QStringLiteral("not an address")),
                                QVariant(QVariantList{1})}) {
        QVariantMap properties{{QLatin1String(DZDeviceProperties::kDeviceNumberKey), 15451}};
        if (bad.isValid())
            properties.insert(address, bad);
        phone->setDeviceProperties(properties);
        f.tarnex->updateDeviceList();
    }
    // The address is checked first: for a bad one the maker is not even asked.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(f.list->count(), 0);

    // No device number is given this time, so a valid address is enough for an entry to be made.
    phone->setDeviceProperties({{address, QStringLiteral("00:1E:A3:12:34:56")}});
    f.tarnex->updateDeviceList();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(f.list->count(), 1);
    EXPECT_EQ(*f.list->deviceEntry(0), made);
    EXPECT_EQ(phone->dorvantiDict(), made);
    // The made entry names USB-Serial as its last connection, yet the phone keeps the connection
    // type it had.
    EXPECT_EQ(phone->connType(), QStringLiteral("Bluetooth"));
    platform::BluetoothStack::setShared(nullptr);
}

TEST(TarnexJobPlace, HidingThePlaceShowsTheStatusLineAndEnablesThePhoneButtons)
{
    TarnexFixture f(onePhone());
    f.start();
    f.tarnex->setActionMasterPlaceHidden(false);
    // Neither view is hidden with a flag: they trade places, the unused one being moved out of
    // sight to y = -200.
    EXPECT_EQ(f.tarnex->actionMasterPlace()->y(), -2);
    EXPECT_EQ(f.tarnex->messageScroll()->y(), -200);
    EXPECT_FALSE(f.tarnex->showPhonesButton()->isEnabled());
    EXPECT_FALSE(f.tarnex->syncSettingsButton()->isEnabled());
    f.tarnex->setActionMasterPlaceHidden(true);
    EXPECT_EQ(f.tarnex->actionMasterPlace()->y(), -200);
    EXPECT_EQ(f.tarnex->messageScroll()->y(), 6);
    EXPECT_TRUE(f.tarnex->showPhonesButton()->isEnabled());
    EXPECT_TRUE(f.tarnex->syncSettingsButton()->isEnabled());

    struct Case {
        int rows;
        int height;
    };
    // These heights fit 18 + 52 * rows with the rows held to 1..14: 3 rows give 174, 14 give 746
    // and 40 give the same 746, while 0 and -5 count as one row and give 70.
    for (const Case& c : {Case{0, 70}, Case{1, 70}, Case{3, 174}, Case{14, 746}, Case{40, 746}, Case{-5, 70}})
        EXPECT_EQ(TarnexController::actionPanelHeight(c.rows), c.height) << c.rows;
}

TEST(TarnexProgress, DeterminateAndIndeterminateScanProgress)
{
    TarnexFixture f(onePhone());
    f.start();
    QProgressBar* bar = f.tarnex->progressIndicator();
    // Equal ends leave no range to measure, so the bar runs indeterminate (Qt's maximum of 0) and
    // offers no stop button.
    f.tarnex->startProgress(0, 0);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate";
    EXPECT_TRUE(f.tarnex->progressStopButton()->isHidden());

    f.tarnex->startProgress(20, 60);
    EXPECT_FALSE(f.tarnex->progressStopButton()->isHidden());
    EXPECT_EQ(bar->value(), 0);
    // Half of the range 20 to 60 is the value 40, shown as half of the bar's own steps.
    f.tarnex->setValuePercent(50);
    EXPECT_EQ(bar->value(), TarnexController::kProgressSteps / 2) << "40 of 20..60";
    // The increment is in units of the range, not percent: 40 + 10 = 50, which is 30 of the 40
    // units, or three quarters.
    f.tarnex->incrementProgressBy(10);
    EXPECT_EQ(bar->value(), TarnexController::kProgressSteps * 3 / 4);

    bool stopped = false;
    // The observer writes to a local variable, so it is removed again before the test returns.
    platform::NotificationCenter::defaultCenter().addObserver(&f, key(kStopScanning), nullptr,
                                                              [&](const platform::Notification&) { stopped = true; });
    QTest::mouseClick(f.tarnex->progressStopButton(), Qt::LeftButton);
    // The stop button does two things: it posts the notification and sets the flag that
    // stopPhoneScan answers.
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(f.tarnex->stopPhoneScan());
    platform::NotificationCenter::defaultCenter().removeObserver(&f);

    f.tarnex->stopProgressDelayed();
    // The bar is filled at once but hidden only a moment later, so the user sees it complete.
    EXPECT_EQ(bar->value(), TarnexController::kProgressSteps);
    EXPECT_FALSE(bar->isHidden());
    runFor(0.25);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(f.tarnex->progressStopButton()->isHidden());
}

} // namespace

namespace {

TEST(TarnexReport, DebuggingInfoMailsTheReportWhenAMailToolIsThereElseShowsItsFolder)
{
    TarnexFixture f(onePhone());
    f.start();
    QString mailer;
    QStringList launched;
    QList<QUrl> opened;
    QVReportTools tools;
    // mailer is captured by reference and starts empty, so no mail tool is found until the test
    // sets it further down.
    tools.findProgram = [&](const QString& name) { return name == QStringLiteral("xdg-email") ? mailer : QString(); };
    // Stands in for the external tools by creating the output file, so the steps that follow find
    // a file where they expect one.
    tools.runTask = [](const QString&, const QStringList&, const QString& output, int) {
        QFile file(output);
        return file.open(QIODevice::WriteOnly) ? QVToolRun::Finished : QVToolRun::NotStarted;
    };
    tools.startDetached = [&](const QString& program, const QStringList& args) {
        launched << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return true;
    };
    tools.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    // Without a default mail handler, the choice between mailing and showing the folder rests on
    // findProgram alone.
    tools.defaultMailHandler = [](int) { return QString(); };
    QVSetReportTools(tools);

    f.tarnex->sendDebuggingInfo();
    QDialog* panel = f.tarnex->sendMailSheet();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    auto button = [panel](const char* name) { return panel->findChild<QPushButton*>(QLatin1String(name)); };

    QTest::mouseClick(button("sendWithMail"), Qt::LeftButton);
    EXPECT_TRUE(launched.isEmpty());
    ASSERT_EQ(opened.size(), 1) << "no mail tool: the report's folder";
    EXPECT_TRUE(opened.front().isLocalFile());

    mailer = QStringLiteral("/fake/bin/xdg-email");
    // The panel is the same one as before, so the mail tool has to be looked up at each click, not
    // when the panel opens.
    QTest::mouseClick(button("sendWithMail"), Qt::LeftButton);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.front().startsWith(QStringLiteral("/fake/bin/xdg-email ")));
    EXPECT_TRUE(launched.front().contains(QStringLiteral("--attach ")));
    // The attached archive comes right before the recipient, which has to be the last argument.
    EXPECT_TRUE(launched.front().endsWith(QStringLiteral(".zip support@marvesto.example")));

    QTest::mouseClick(button("tellFinderToShow"), Qt::LeftButton);
    // One opening from the first click and one from this button: the successful mail in between
    // opened no folder.
    EXPECT_EQ(opened.size(), 2);
    QTest::mouseClick(button("sendMailOK"), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->result(), 1);
    // The tools installed above refer to this test's local variables, so they must be replaced
    // before it returns.
    QVSetReportTools(QVDefaultReportTools());
}

} // namespace

namespace {

// Records what the main window asks of the desktop sync.
struct SyncRecorder : TarnexControllerServices {
    // The controller takes ownership of the recorder, so the calls are written to a list that the
    // test keeps and can read.
    explicit SyncRecorder(QStringList* calls) : calls_(calls) {}
    void syncFunctionalityRequired() override { *calls_ << QStringLiteral("required"); }
    void removeSyncClients(const QVariantMap& entry) override
    {
        *calls_ << QStringLiteral("remove ") + entry.value(QStringLiteral("Common.SerialNo")).toString();
    }
    QStringList* calls_;
};

TEST(TarnexSync, TheDesktopSyncIsAskedForOnceTheWindowIsInAndItsClientsGoAtTheEnd)
{
    TarnexFixture f(onePhone());
    QStringList calls;
    // Put in place before start(), because the request for the desktop sync comes out of starting
    // the window.
    f.tarnex->setServices(std::make_unique<SyncRecorder>(&calls));
    f.start(false);
    runFor(0.3);
    EXPECT_TRUE(calls.isEmpty()) << "still fading in";
    // Half a second in all by now: the request comes between 0.3 s and 0.5 s, when the fade is
    // over, and exactly once.
    runFor(0.2);
    EXPECT_EQ(calls, QStringList{QStringLiteral("required")});
    f.useProbePhone(phoneEntry(QStringLiteral("35412345678901")));
    f.tarnex->applicationWillTerminate();
    // The clients removed are those of the phone set at that moment, found by its serial number.
    EXPECT_EQ(calls.last(), QStringLiteral("remove 35412345678901"));
}

} // namespace
