/*
 * Closes a device window in its different ways and checks what has to be over before it goes. In
 * most tests a fixture supplies the controller, work is put in the queue or in the device's action
 * machine, and time then moves on the test clock, so a timer fires only while something runs that
 * clock. doProceedSafeClose and isSyncEngineReady run it themselves and return when their wait is
 * over. An attached device is declared after the fixture and so is released first, which is why
 * the controller has to let go of it before a test ends.
 */
#include "DeviceWindowTestSupport.h"
#include "QueueTestSupport.h"

#include "device/DeviceList.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/ToolView.h"
#include "devicewindow/files/FileDragAndDrop.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "jobs/QVActionContainer.h"
#include "jobs/QVFeedBack.h"
#include "phone/DZDataManager.h"
#include "phone/SyncEnvironmentRules.h"
#include "sync/GeneralSyncInfo.h"
#include "widgets/OverlayProgressBar.h"

#include "VirtualTime.h"
#include "foundation/NamedLog.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"

namespace {

using namespace devicewindow_tests;
using testing_support::runFor;

// A job that never ends and ignores its cancel.
class StuckJob : public QVAction {
public:
    // The give-up test opens an action pipe under this same string before it adds the job, so keep
    // the two spellings alike.
    QString actionType() const override { return QStringLiteral("Stuck"); }
    // Returns without any end being reported later, which keeps the machine's action count above
    // zero for as long as the test looks.
    int startAction() override { return 0; }
    bool cancelAction() override { return false; }
};

// Covers both kinds of row a close can meet: one still running and one that has already failed.
// Both count as rows beforehand, so the number has to drop from 2 to 0.
TEST(DeviceWindowController, SafeCloseCancelsTheQueuedRowsAndClearsThem)
{
    WindowFixture f;
    f.controller->window()->show();
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    ASSERT_NE(f.controller->actionMasterHdlr(), nullptr);
    auto running = std::make_shared<queue_tests::ScriptedEntry>(QStringLiteral("Reading contacts"));
    auto failed = std::make_shared<queue_tests::ScriptedEntry>(QStringLiteral("Reading calendar"));
    ASSERT_TRUE(f.controller->addFeedBackToMaster(running));
    ASSERT_TRUE(f.controller->addFeedBackToMaster(failed));
    running->start();
    failed->start();
    failed->end(-1); // stays as a red row
    ASSERT_EQ(f.controller->actionMasterHdlr()->numberOfRows(), 2);
    // The test ends the running row only after this call, so emptying the queue cannot depend on
    // that end arriving.
    f.controller->doProceedSafeClose();
    EXPECT_EQ(running->cancels, 1) << "the running row is cancelled";
    EXPECT_EQ(f.controller->actionMasterHdlr()->numberOfRows(), 0) << "the queue is empty when the window goes";
    running->end(ActionMasterHdlr::kCancelled); // a late end finds no row
    EXPECT_EQ(f.controller->actionMasterHdlr()->numberOfRows(), 0);
    f.controller->setMFDevice(nullptr);
}

TEST(DeviceWindowController, SafeCloseWaitsForTheQueuesRunningRowsToo)
{
    WindowFixture f;
    f.controller->window()->show();
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    ASSERT_EQ(device->actionMachine()->actionCount(), 0u);
    // A row whose job ends a second after its cancel: the machine is empty
    // all along, the queue is not.
    auto running = std::make_shared<queue_tests::ScriptedEntry>(QStringLiteral("Reading contacts"));
    ASSERT_TRUE(f.controller->addFeedBackToMaster(running));
    running->start();
    // The timer has to be armed before the close, because the close returns only when its polling
    // is over. The lambda holds its own shared pointer, so the entry lives as long as the callback
    // does.
    platform::Timer ends([running] { running->end(ActionMasterHdlr::kCancelled); });
    ends.start(1.0);
    f.controller->doProceedSafeClose();
    EXPECT_EQ(running->cancels, 1);
    // The two bounds belong together: more than zero polls shows that the close waited, and fewer
    // than the idle limit shows that the row's end stopped the wait, not the limit.
    EXPECT_GT(f.controller->lastSafeClosePolls(), 0) << "the running row was waited for";
    EXPECT_LT(f.controller->lastSafeClosePolls(), DeviceWindowController::kSafeCloseIdlePolls)
        << "and no longer than it ran";
    f.controller->setMFDevice(nullptr);
}

TEST(DeviceWindowController, SafeCloseGivesUpAfter101PollsAndLeavesTheDeviceToItsOwner)
{
    WindowFixture f;
    f.controller->window()->show();
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    QVActionMachine* machine = device->actionMachine();
    ASSERT_NE(machine, nullptr);
    machine->addActionPipe({QStringLiteral("Stuck")});
    ASSERT_TRUE(machine->addAction(std::make_shared<StuckJob>()));
    // Gives the machine time to take up the job; the assertion after it makes sure that the close
    // really meets unfinished work.
    runFor(0.2);
    ASSERT_GT(machine->actionCount(), 0u);
    // The job's type is "Stuck", so unfinished work counts here even though it is no backup job.
    EXPECT_TRUE(f.controller->hasNotFinishedBackup());
    const double start = platform::Clock::instance().now();
    f.controller->doProceedSafeClose();
    EXPECT_EQ(f.controller->lastSafeClosePolls(), DeviceWindowController::kSafeCloseMaxPolls);
    // The 101 polls of the test's name spread over 10.1 seconds make 0.1 second a poll. The
    // tolerance accepts 9.6 to 10.6 seconds.
    EXPECT_NEAR(platform::Clock::instance().now() - start, 10.1, 0.5);
    EXPECT_FALSE(f.controller->overlay().isShown());
    // The give-up path has to clean up like a normal close: neither the overlay nor its modal
    // session may stay behind.
    EXPECT_EQ(BusyModalSession::running(), nullptr);
    runFor(0.5);
    // The controller has detached the device by itself, so this test needs no setMFDevice(nullptr)
    // at its end.
    EXPECT_EQ(f.controller->getMFDevice(), nullptr) << "the window let go of the phone";
    EXPECT_GT(device->actionMachine()->actionCount(), 0u) << "the phone stays its owner's while its job runs";
}

} // namespace

namespace {

TEST(DeviceWindowController, AWizardResultNoAddPathTakesAddsNothing)
{
    WindowFixture f;
    // The result holds a device ID but no Bluetooth address, and its mount points are a string
    // where a list is expected, so no way of adding a phone applies.
    f.controller->assistantDidEndWithPairing({{"Wizard.QuorvalisDeviceID", 20001}, {"mountPoints", "not a list"}});
    EXPECT_FALSE(f.controller->deviceChooserOpen());
    runFor(0.1);
    // Compares the whole call list, so one extra host call fails the test just as a missing
    // stopWizard does.
    EXPECT_EQ(f.host.calls, QStringList{QStringLiteral("stopWizard")}) << "no connection, no USB scan";
}

} // namespace

namespace {

// An idle engine gives true at once. An active one makes the call block until the engine is done,
// and the answer is still false, although the engine is idle again by then.
TEST(DeviceWindowController, SyncEngineWaitRunsQuarterSecondSlicesUntilTheEngineIsDone)
{
    WindowFixture f;
    f.controller->window()->show();
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    EXPECT_TRUE(f.controller->isSyncEngineReady()) << "an idle engine is ready at once";
    device->setSyncEngineActive(true);
    // Has to be armed before the question is asked, since the blocking call itself lets this timer
    // come due.
    platform::Timer done([&] { device->setSyncEngineActive(false); });
    done.start(0.6);
    const double start = platform::Clock::instance().now();
    EXPECT_FALSE(f.controller->isSyncEngineReady());
    const double waited = platform::Clock::instance().now() - start;
    EXPECT_GE(waited, 0.6 - 1e-6);
    // The end is noticed only at a slice boundary. With quarter-second slices these fall at 0.25,
    // 0.5 and 0.75, so an engine that stops at 0.6 is seen at about 0.75, below the limit of 0.96.
    EXPECT_LE(waited, 0.6 + DeviceWindowController::kSyncEngineSlice + 0.11);
    EXPECT_EQ(f.controller->overlay().overlayProgressBar()->doubleValue(), 100);
    EXPECT_FALSE(f.controller->overlay().isShown());
    EXPECT_FALSE(f.controller->allowToSync(QStringLiteral("Contacts"))) << "no organizer center: no";
    f.controller->setMFDevice(nullptr);
}

// An organizer center that answers the sync question as told.
class SyncQuestionCenter : public ToolView {
public:
    // Notes the property before answering, so the list keeps the order of the questions, refused
    // ones included.
    bool canSyncThisProperty(int property) override
    {
        asked << property;
        return answer;
    }
    bool answer = true;
    QList<int> asked;
};

TEST(DeviceWindowController, WhetherToSyncIsTheOrganizersAnswer)
{
    QPointer<SyncQuestionCenter> organizer;
    // The maker has to be in place before the organizer is first needed. It writes to a local by
    // reference, so it must not outlive this test.
    devicewindowmakers::makers().organizerCenter = [&](DeviceWindowController&, MFDevice&) {
        organizer = new SyncQuestionCenter;
        return organizer.data();
    };
    // A guard and not a last line, because a failed ASSERT leaves the test early and the shared
    // makers would then keep a lambda that refers to a dead local.
    const auto forget = qScopeGuard([] { devicewindowmakers::makers().organizerCenter = {}; });
    WindowFixture f;
    EXPECT_FALSE(f.controller->allowToSync(QStringLiteral("Contacts"))) << "no phone, no organizer: no";
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    f.controller->setMFDevice(device.get());
    EXPECT_TRUE(f.controller->allowToSync(QStringLiteral("Calendar"))) << "the organizer is loaded to answer";
    ASSERT_TRUE(organizer);
    organizer->answer = false;
    EXPECT_FALSE(f.controller->allowToSync(QStringLiteral("Contacts")));
    EXPECT_FALSE(f.controller->allowToSync(QStringLiteral("Nothing we sync")));
    // Calendar gives 1, Contacts 0 and an unknown name -1, which still reaches the organizer. The
    // very first question left no entry, as there was no organizer to ask.
    EXPECT_EQ(organizer->asked, (QList<int>{1, 0, -1})) << "the property as the organizer counts its kinds";
    f.controller->setMFDevice(nullptr);
}

// A pane inside a center (an organizer page, shown or not) that still takes
// in an import: the window's close has it finish before the window goes.
TEST(DeviceWindowController, ClosingTheWindowHasEveryPaneFinishItsPendingWorkFirst)
{
    class PendingPane : public ToolView {
    public:
        using ToolView::ToolView;
        void finishPendingWork() override { log->append(objectName()); }
        // Has to be set before the window closes, since finishPendingWork writes through it.
        QStringList* log = nullptr;
    };
    WindowFixture f;
    QStringList log;
    DeviceWindowCenters* centers = f.controller->centers();
    ASSERT_NE(centers, nullptr);
    for (const QString& name : {QStringLiteral("page"), QStringLiteral("hidden page")}) {
        // As a child of the finder view the pane is part of the window's widget tree, and Qt
        // deletes it with its parent.
        auto* pane = new PendingPane(centers->mobileFinderView());
        pane->setObjectName(name);
        pane->log = &log;
        // One pane stays hidden, so a close that asked only visible panes would fail the
        // comparison at the end.
        pane->setVisible(name == QLatin1String("page"));
    }
    // Writes into the same list as the panes, which turns the order of finishing and closing into
    // one sequence that can be compared.
    QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { log << QStringLiteral("closed"); });
    f.controller->window()->show();
    // A window that is shown directly has had no fade-in, so full opacity is set by hand for the
    // fade-out to start from.
    f.controller->window()->setWindowOpacity(1.0);
    f.controller->windowShouldClose();
    ASSERT_TRUE(testing_support::runUntil([&] { return log.contains(QStringLiteral("closed")); }, 30.0));
    EXPECT_EQ(log.join(QStringLiteral(", ")).toStdString(), "page, hidden page, closed");
}

TEST(DeviceWindowController, CtrlWClosesThroughTheProtocol)
{
    WindowFixture f;
    bool closed = false;
    QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { closed = true; });
    f.controller->window()->show();
    QApplication::setActiveWindow(f.controller->window());
    f.controller->window()->setWindowOpacity(1.0);
    QTest::keyClick(f.controller->window(), Qt::Key_W, Qt::ControlModifier);
    // Leaves room for the fade-out: five steps of 40 milliseconds take 0.2 second.
    runFor(0.3);
    EXPECT_TRUE(closed);
}

TEST(DeviceWindowController, CtrlWTypedIntoTheWindowClosesItWhileAnotherWindowIsActive)
{
    // Another window with its own Ctrl+W is the active one, as after a click
    // into the phone window without a window manager.
    QWidget other;
    auto* otherClose = new QAction(&other);
    otherClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // A window shortcut answers while its own window is active, so this action is the one that
    // would wrongly catch the key.
    otherClose->setShortcutContext(Qt::WindowShortcut);
    other.addAction(otherClose);
    int otherClosed = 0;
    QObject::connect(otherClose, &QAction::triggered, [&] { ++otherClosed; });
    WindowFixture f;
    bool closed = false;
    QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { closed = true; });
    f.controller->window()->show();
    f.controller->window()->setWindowOpacity(1.0);
    other.show();
    other.activateWindow();
    runFor(0.05);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    // The key goes to the phone window although the other one is active. The window it was typed
    // into has to close, and the other's action must not fire.
    QTest::keyClick(f.controller->window(), Qt::Key_W, Qt::ControlModifier);
    runFor(0.3);
    EXPECT_TRUE(closed);
    EXPECT_EQ(otherClosed, 0);
}

// A Time Tunnel window closes as the program's other windows do: Ctrl+W
// and Escape wherever its focus is, and File > Close Window. A phone's own
// window keeps Escape for its views.
TEST(DeviceWindowController, TheTimeTunnelWindowClosesByCtrlWEscapeAndItsFileMenu)
{
    struct Way {
        const char* what;
        const char* connType;
        std::function<void(DeviceWindowController&)> close;
        bool closes;
    };
    const auto key = [](QKeyCombination keys) {
        // Sends the key to the native window handle, so Qt passes it on to the focused widget as
        // it does with real input. The returned lambda keeps its own copy of the keys.
        return [keys](DeviceWindowController& c) { QTest::keyClick(c.window()->windowHandle(), keys.key(), keys.keyboardModifiers()); };
    };
    // Escape stands here twice with opposite results: the key is the same, and only the connection
    // type of the attached device differs.
    const Way ways[] = {
        {"Ctrl+W", "History", key(Qt::CTRL | Qt::Key_W), true},
        {"Escape", "History", key(QKeyCombination(Qt::Key_Escape)), true},
        {"File > Close Window", "History",
         [](DeviceWindowController& c) {
             QAction* close = c.window()->findChild<QAction*>(QStringLiteral("closeWindowAction"));
             ASSERT_TRUE(close);
             auto* file = c.window()->findChild<QMenu*>(QStringLiteral("fileMenu"));
             // Finding the action is not enough, it also has to be in the File menu. A failed
             // ASSERT leaves only this lambda, and the check of closed then fails as well.
             ASSERT_TRUE(file && file->actions().contains(close));
             close->trigger();
         },
         true},
        {"Ctrl+W in a phone's window", "USB", key(Qt::CTRL | Qt::Key_W), true},
        {"Escape in a phone's window", "USB", key(QKeyCombination(Qt::Key_Escape)), false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        WindowFixture f;
        const auto device = makeDevice(way.connType);
        f.controller->setMFDevice(device.get());
        runFor(0.05);
        bool closed = false;
        QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { closed = true; });
        QWidget* window = f.controller->window();
        window->show();
        window->setWindowOpacity(1.0);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The focus in one of the window's views, not on the window.
        f.controller->centers()->switchToNamedCenter(DeviceToolbar::kMobileFinder);
        runFor(0.05);
        QWidget* view = f.controller->centers()->mobileFinderView()->tree();
        view->setFocus(Qt::OtherFocusReason);
        // The cases mean something only if a view holds the focus, so this is asserted before the
        // key is sent.
        ASSERT_EQ(QApplication::focusWidget(), view);
        way.close(*f.controller);
        runFor(0.3);
        EXPECT_EQ(closed, way.closes);
        f.controller->setMFDevice(nullptr);
    }
}

} // namespace
