/*
 * Takes the window controller through its life: loading and fading in, attaching a phone, errors
 * and sheets, connecting, background jobs, and losing a phone. A recording host stands in for the
 * rest of the program, so many tests check the controller by the calls that reach the host, by the
 * lines in the XT log or by the widgets' state. Time passes on the test clock, and runFor lets
 * fades, delayed starts and grace periods come due. The device list, the makers, the Bluetooth
 * stack and the sync information are shared by the whole process, so a test that changes one puts
 * it back.
 */
#include "DeviceWindowTestSupport.h"
#include "QueueTestSupport.h"

#include "device/DeviceList.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/HistoryView.h"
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
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using namespace devicewindow_tests;
using testing_support::runFor;

// The one address that BluetoothFixture registers with the simulated stack; the other addresses
// used in these tests have no device behind them there.
constexpr const char* kAddress = "00:1c:62:aa:bb:cc";

TEST(DeviceWindowController, LoadsTheBrowserWindowAndFadesIn)
{
    // The sync information is shared and may be left from an earlier test, which would spoil the
    // check in mid-fade that it does not exist yet.
    GeneralSyncInfo::releaseSharedGeneralSyncInfo();
    const auto release = qScopeGuard([] { GeneralSyncInfo::releaseSharedGeneralSyncInfo(); });
    WindowFixture f;
    DorvantiWindow* window = f.controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(f.controller->isWindowLoaded());
    EXPECT_NE(f.controller->contentAreaView(), window);
    EXPECT_EQ(window->windowOpacity(), 0);
    f.controller->showWindow();
    // The extra millisecond makes sure that the fifth tick is included. Five steps of a tenth give
    // the expected opacity of 0.5.
    runFor(DeviceWindowController::kFadeInterval * 5 + 0.001);
    EXPECT_NEAR(window->windowOpacity(), 0.5, 0.06);
    EXPECT_FALSE(GeneralSyncInfo::isGeneralSyncInfoAlloced());
    // Makes eleven intervals in all, one more than the ten steps to full opacity, so what follows
    // the end of the fade has happened too.
    runFor(DeviceWindowController::kFadeInterval * 6);
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(f.host.registered, 1) << "registered once the fade ended";
    EXPECT_TRUE(GeneralSyncInfo::isGeneralSyncInfoAlloced()) << "the shared sync information is made with the window";
    EXPECT_EQ(f.controller->curToolViewName(), QStringLiteral("Backup ToolbarIdentifier"));
    EXPECT_EQ(f.controller->getAssistantTitle(), QStringLiteral("Add a Phone"));
}

// The text before the first tab names the center. If it is empty, the current center stays.
TEST(DeviceWindowController, StateStringsSwitchToTheCenterTheyName)
{
    WindowFixture f;
    runFor(0.01);
    const struct {
        const char* state;
        // The rows build on each other: "b" with more fields switches to b, and the last two rows
        // expect b only because that switch came before them.
        const char* center;
    } cases[] = {{"a", "a"}, {"b\tmore\tfields", "b"}, {"", "b"}, {"\tno center", "b"}};
    for (const auto& c : cases) {
        f.controller->callExecuteStateInfo(QString::fromUtf8(c.state));
        EXPECT_EQ(f.controller->curToolViewName(), QString::fromUtf8(c.center)) << c.state;
    }
    // The name is followed by its tab even when there is no state of a center to put after it.
    EXPECT_EQ(f.controller->stateInfo(), QStringLiteral("b\t"));
}

// An organizer center that records the states handed to it.
class StateCenter : public ToolView {
public:
    void processStateInfo(const QString& rest) override { received << rest; }
    // Has the same form as the rest that the test sends in, so a full state string can be followed
    // in and out again.
    QString stateInfo() const override { return QStringLiteral("Contacts\turi-7\t"); }
    QStringList received;
};

// The controller cuts off the center's name with its tab and passes on the rest untouched. Its own
// stateInfo puts the two together again.
TEST(DeviceWindowController, StateStringsHandTheRestToTheCenterTheyName)
{
    QPointer<StateCenter> organizer;
    // Replaces the organizer for the whole process, so it is set before the phone is attached and
    // taken out again at the end of the test.
    devicewindowmakers::makers().organizerCenter = [&](DeviceWindowController&, MFDevice&) {
        organizer = new StateCenter;
        return organizer.data();
    };
    WindowFixture f;
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    f.controller->setMFDevice(device.get());
    runFor(0.05);
    f.controller->callExecuteStateInfo(QStringLiteral("Organizer ToolbarIdentifier\tContacts\turi-7\t"));
    ASSERT_TRUE(organizer);
    // Only the first tab splits the string; the later ones, the last included, belong to the
    // center's own state.
    EXPECT_EQ(organizer->received, QStringList{QStringLiteral("Contacts\turi-7\t")});
    EXPECT_EQ(f.controller->stateInfo(), QStringLiteral("Organizer ToolbarIdentifier\tContacts\turi-7\t"))
        << "the center's own state follows its name";
    f.controller->callExecuteStateInfo(QStringLiteral("Organizer ToolbarIdentifier"));
    EXPECT_EQ(organizer->received.size(), 2);
    // value(1) would give an empty string for a missing entry too, so it is the size check before
    // it that proves the center was called.
    EXPECT_EQ(organizer->received.value(1), QString()) << "no rest: the center gets an empty state";
    f.controller->callExecuteStateInfo(QStringLiteral("Nowhere ToolbarIdentifier\tContacts"));
    EXPECT_EQ(organizer->received.size(), 2) << "a center that was not reached gets nothing";
    // The maker refers to the local pointer above and must be gone before that pointer is.
    devicewindowmakers::makers().organizerCenter = {};
    f.controller->setMFDevice(nullptr);
}

// Goes from a history device without a battery value to a live phone with one, and then checks
// that only the attached phone's changes reach the gauge.
TEST(DeviceWindowController, AttachingTakesTheStoredCenterAndTheBattery)
{
    WindowFixture f;
    auto device = makeDevice(MFDevice::kHistory, {{"Common.LastCenterNameConnect", "Organizer ToolbarIdentifier"}});
    int posts = 0;
    // The address of the counter serves as the observer's identity, and the same address is used
    // to remove it further down.
    platform::NotificationCenter::defaultCenter().addObserver(&posts,
                                                              QLatin1String(devicewindowkeys::kNotifyBatteryChanged),
                                                              nullptr, [&](const platform::Notification&) { ++posts; });
    f.controller->setMFDevice(device.get(), QStringLiteral("S"));
    // The stored center is appended to the state after a tab: "S" becomes "S", tab, the center's
    // name. Without a stored center the state stays "S".
    EXPECT_EQ(f.controller->pendingStateInfo(), QStringLiteral("S\tOrganizer ToolbarIdentifier"));
    EXPECT_EQ(f.controller->initSwitchCenter(), QStringLiteral("Organizer ToolbarIdentifier"));
    EXPECT_EQ(posts, 0) << "no battery value yet: nothing posted";
    EXPECT_TRUE(f.controller->window()->isHistoryMod());
    EXPECT_EQ(f.controller->window()->batteryLevel(), -1) << "history mode draws no gauge";
    f.controller->window()->show();
    runFor(0.05);
    EXPECT_FALSE(platform::gui::saveGrab(f.controller->window(), QStringLiteral("devicewindow-history")).isEmpty());

    auto live = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    live->setLastBatteryValue({0, 100});
    // Starts the count again, so the single post below can come only from attaching the live
    // phone.
    posts = 0;
    f.controller->setMFDevice(live.get(), QStringLiteral("S"));
    EXPECT_EQ(f.controller->pendingStateInfo(), QStringLiteral("S")) << "no stored center: the state stays";
    EXPECT_EQ(posts, 1) << "a known battery value is posted at attach";
    ASSERT_GE(live->lastBatteryValue(), 0);
    // Expects the cell for the value the device reports back, so the test does not depend on how
    // raw readings are scaled.
    EXPECT_EQ(f.controller->window()->batteryLevel(), DorvantiWindow::batteryCell(live->lastBatteryValue(), false));
    EXPECT_NE(f.controller->window()->batteryLevel(), -1);
    // The root path has no last part to show, so the phone's name becomes the title, while a
    // longer path shows its last part. The "[*]" is where Qt puts its mark for a modified window.
    f.controller->setPathOrNameOfWindow(QStringLiteral("/"));
    EXPECT_EQ(f.controller->window()->windowTitle(), QStringLiteral("KU990[*]"));
    f.controller->setPathOrNameOfWindow(QStringLiteral("/Phone/Pictures"));
    EXPECT_EQ(f.controller->window()->windowTitle(), QStringLiteral("Pictures[*]"));
    const int before = f.controller->window()->batteryLevel();
    // Posted for the earlier device, which is no longer attached: the controller has to compare
    // the sender and not take every battery notice as its own.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(devicewindowkeys::kNotifyBatteryChanged),
                                                       device.get());
    EXPECT_EQ(f.controller->window()->batteryLevel(), before) << "another device's notification changes nothing";
    // The first number decides here: with 0 the gauge drew a cell for the charge, with 1 it draws
    // the plugged cell, and the 40 does not matter.
    live->setLastBatteryValue({1, 40});
    EXPECT_EQ(f.controller->window()->batteryLevel(), DorvantiWindow::kPluggedCell);
    // The observer writes to a local counter, so it has to be removed before the test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(&posts);
    f.controller->setMFDevice(nullptr);
}

TEST(DeviceWindowController, ErrorsShowTheirExplanationAndTheBluetoothButtonFor54And55)
{
    // A text equal to its key counts as a missing translation, so each of these error numbers
    // needs an entry of its own.
    for (const char* number : {"52", "54", "55", "-21880"})
        EXPECT_NE(platform::localizedString(QLatin1String(number)), QLatin1String(number)) << number;
    for (const char* key : {"ErrorMsg", "Can't find explanation", "Autoconnect", "Stopped", "No history data",
                            "SetupWizard", "Close Now"})
        EXPECT_NE(platform::localizedString(QLatin1String(key)), QString()) << key;
    // 4711 is a number without an entry, so the general text takes the place of an explanation.
    EXPECT_EQ(DeviceWindowController::explanation(4711), QStringLiteral("Can't find explanation"));

    WindowFixture f;
    f.controller->window()->show();
    f.controller->displayError(54);
    EXPECT_EQ(f.controller->lastError(), 54);
    ASSERT_TRUE(f.controller->errorPanel()->isVisible());
    EXPECT_TRUE(f.controller->errorPanelSecondButton()->isVisible());
    // A second error waits for the first.
    f.controller->displayError(52);
    // The panel still shows 54 although 52 was reported after it: errors queue up and do not
    // replace each other.
    EXPECT_TRUE(f.controller->errorPanelText()->text().endsWith(QStringLiteral("(54).")));
    // One click does two things: it starts the Bluetooth setup and closes this error, so the
    // waiting 52 comes up in the same panel.
    f.controller->errorPanelSecondButton()->click();
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("launchBluetoothSetup")));
    ASSERT_TRUE(f.controller->errorPanel()->isVisible());
    EXPECT_EQ(f.controller->errorPanelText()->text(),
              QStringLiteral("Error 52 = The phone stayed busy. Unlock it and try again."));
    // The button belongs to the error and not to the panel, so it has to be hidden again when 52
    // follows 54.
    EXPECT_FALSE(f.controller->errorPanelSecondButton()->isVisible());
    QTest::keyClick(f.controller->errorPanel(), Qt::Key_Return);
    EXPECT_FALSE(f.controller->errorPanel()->isVisible());

    f.controller->displayError(4711);
    EXPECT_EQ(f.controller->errorPanelText()->text(), QStringLiteral("Error 4711 = Can't find explanation."));
    f.controller->errorBT_OK();

    // From here on the host reports no Bluetooth setup. Error 55 would otherwise offer the button,
    // as 54 did.
    f.host.bluetoothSetup = false;
    f.controller->displayError(55);
    EXPECT_FALSE(f.controller->errorPanelSecondButton()->isVisible()) << "no setup installed: no button";
    EXPECT_FALSE(
        platform::gui::saveGrab(f.controller->errorPanel(), QStringLiteral("devicewindow-error-55")).isEmpty());
    f.controller->errorBT_OK();
    EXPECT_TRUE(xtLines().filter(QStringLiteral("(55).")).size() == 1) << "the message also goes to XT";
}

// The second request is made while the first sheet is open. It has to wait, and its handler must
// not run early or twice.
TEST(DeviceWindowController, SheetsOpenInTurnAndEachHandlerRunsOnce)
{
    WindowFixture f;
    f.controller->window()->show();
    QStringList ends;
    f.controller->beginAlertSheet(QStringLiteral("One"), QString(), QStringLiteral("OK"), QString(),
                                  [&](int code) { ends << QStringLiteral("one %1").arg(code); });
    f.controller->beginAlertSheet(QStringLiteral("Two"), QString(), QStringLiteral("OK"), QString(),
                                  [&](int code) { ends << QStringLiteral("two %1").arg(code); });
    TarnexAlertSheet* sheet = f.controller->alertSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("One"));
    // Answering the first sheet puts the second one's text into the same sheet object, which is
    // why the pointer stays valid for the next click.
    sheet->defaultButton()->click();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Two"));
    sheet->defaultButton()->click();
    // The handlers receive 1 for the default button, and they run in the order in which the sheets
    // were asked for.
    EXPECT_EQ(ends, (QStringList{QStringLiteral("one 1"), QStringLiteral("two 1")}));
}

TEST(DeviceWindowController, OverlayGoesOverTheContentAreaAndItsSessionsRun)
{
    WindowFixture f;
    f.controller->window()->show();
    // This form takes a handler for cancelling, and the overlay then shows its Cancel button; the
    // empty lambda is enough for that.
    f.controller->doShowBusyOverlayCancel(true, 0, nullptr, [] {});
    f.controller->doProgressBusyOverlay(40);
    f.controller->doProgressBusyMessage(QStringLiteral("Reading contacts"));
    BusyOverlayController& overlay = f.controller->overlay();
    ASSERT_TRUE(overlay.isShown());
    // The overlay covers the content area only, which the loading test shows to be a different
    // widget from the window.
    EXPECT_EQ(overlay.busyOverlay()->overlayParent(), f.controller->contentAreaView());
    EXPECT_TRUE(overlay.overlayCancelButton()->isVisible());
    runFor(0.1);
    EXPECT_FALSE(platform::gui::saveGrab(f.controller->window(), QStringLiteral("devicewindow-overlay-40")).isEmpty());
    f.controller->doShowBusyOverlay(false, 0, nullptr);
    // The overlay need not vanish within the call, so it gets time to go before it is checked.
    runFor(1.5);
    EXPECT_FALSE(overlay.isShown());
}

// The sheet ends in three ways: Escape cancels the close, Return presses Close Now, and the timer
// closes when no work is left. The same dialog is opened again each time, so its result is read
// before the next round.
TEST(DeviceWindowController, CloseWaitSheetClosesNowOrCancels)
{
    WindowFixture f;
    f.controller->window()->show();
    EXPECT_FALSE(f.controller->hasNotFinishedBackup()) << "no device";
    f.controller->waitBGMachineFinished();
    QDialog* sheet = f.controller->closeDialog();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_FALSE(platform::gui::saveGrab(sheet, QStringLiteral("devicewindow-close-wait")).isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), DeviceWindowController::kCloseCancelCode);
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("cancelClose")));
    // Cancelling must not leave the force flag set, or a later close would no longer wait for a
    // backup.
    EXPECT_FALSE(f.controller->forceCloseWithoutWaitForBackup());

    f.controller->waitBGMachineFinished();
    ASSERT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible()) << "Return presses Close Now";
    EXPECT_EQ(sheet->result(), DeviceWindowController::kCloseNowCode);

    f.controller->waitBGMachineFinished();
    ASSERT_TRUE(sheet->isVisible());
    // Nothing scheduled: the next half-second tick closes at once.
    runFor(DeviceWindowController::kCloseWaitInterval + 0.05);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), DeviceWindowController::kCloseNowCode);
    EXPECT_TRUE(f.controller->forceCloseWithoutWaitForBackup());
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("setForceQuitAndIgnore")));
}

// Two ticks take 1.0 down to 0.6, a fifth each. Five ticks reach zero, and the four further
// intervals make six, so the window has closed by the second check.
TEST(DeviceWindowController, ClosingFadesOutAFifthEvery40Milliseconds)
{
    WindowFixture f;
    bool closed = false;
    QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { closed = true; });
    f.controller->window()->show();
    f.controller->window()->setWindowOpacity(1.0);
    f.controller->windowShouldClose();
    runFor(DeviceWindowController::kFadeInterval * 2 + 0.001);
    EXPECT_NEAR(f.controller->window()->windowOpacity(), 0.6, 0.06);
    EXPECT_FALSE(closed);
    runFor(DeviceWindowController::kFadeInterval * 4);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(f.controller->window()->isVisible());
}

TEST(DeviceWindowController, SyncConflictDecisionsAreLogged)
{
    WindowFixture f;
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    f.controller->didDetectSyncGAU(); // no organizer: nothing
    // The texts have to match the log lines letter for letter, unusual spelling included.
    const struct {
        int decision;
        const char* line;
    } cases[] = {
        {2, "+++ Sync use last organizer state"}, {7, "+++ Sync ignorr"}, {1, "+++ Sync Manager switched Off"}};
    for (const auto& c : cases) {
        // Sets a handler that answers without asking anybody, so each round settles the conflict
        // with its own number.
        f.controller->setSyncConflictDecision([&] { return std::optional<int>(c.decision); });
        f.controller->didDetectSyncGAU();
        // The three texts differ, so each round finds only its own line and would notice if it
        // were written twice.
        EXPECT_EQ(xtLines().filter(QLatin1String(c.line)).size(), 1) << c.decision;
    }
    f.controller->setMFDevice(nullptr);
}

// The controller in the base class is built before the simulated stack becomes the shared one. On
// the way out the destructor's body runs first, so the shared stack is reset before the base
// destroys the controller.
struct BluetoothFixture : WindowFixture {
    std::shared_ptr<platform::BluetoothStackSimulated> stack = std::make_shared<platform::BluetoothStackSimulated>();
    BluetoothFixture()
    {
        platform::BluetoothStack::setShared(stack);
        stack->addDevice(QLatin1String(kAddress), QStringLiteral("LG"), true, {}, true);
    }
    ~BluetoothFixture() { platform::BluetoothStack::setShared(nullptr); }
    // Opens a phone that is already stored: wizard and stored entry name the same address. No
    // model row exists for the stored device ID, so the result is null even if the connection
    // succeeds, and the tests read the outcome from the log and the open count.
    std::shared_ptr<MFDevice> open(const char* address)
    {
        const QVariantMap wizard{{QStringLiteral("Wizard.BluetoothAddress"), QLatin1String(address)}};
        const QVariantMap stored{{QStringLiteral("BT.BT_Address"), QLatin1String(address)},
                                 {QStringLiteral("Common.qvDeviceID"), QStringLiteral("999999")}};
        return controller->openFromDeviceDictionary(wizard, stored, QLatin1String(MFDevice::kBluetooth));
    }
};

// Each block has its own fixture and so its own stack, which starts the count of baseband opens
// again at zero.
TEST(DeviceWindowController, BluetoothWakeUpRetriesStatusFourOnceAfterASecond)
{
    {
        BluetoothFixture f;
        // One failure with status 4 is scripted, so the first open fails and the second, a second
        // later, succeeds.
        f.stack->failBasebandOpens(QLatin1String(kAddress), 4, 1);
        const double start = platform::Clock::instance().now();
        EXPECT_EQ(f.open(kAddress), nullptr) << "no model row: no device";
        EXPECT_GE(platform::Clock::instance().now() - start, 1.0);
        EXPECT_EQ(f.stack->basebandOpenCount(QLatin1String(kAddress)), 2);
        const QStringList lines = xtLines();
        EXPECT_EQ(lines.filter(QStringLiteral("### openConnection returned status: 0x0004")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("+++ openConnection (2nd time) returned noErr")).size(), 1);
        // The Bluetooth side has worked by now; this line shows that it was the device's creation
        // that gave nothing.
        EXPECT_EQ(lines.filter(QStringLiteral("### mfDeviceWithDictAndType returned nil")).size(), 1);
    }
    {
        BluetoothFixture f;
        // With two failures scripted the second try fails as well, and the log has to say that it
        // was the second.
        f.stack->failBasebandOpens(QLatin1String(kAddress), 4, 2);
        EXPECT_EQ(f.open(kAddress), nullptr);
        EXPECT_EQ(xtLines().filter(QStringLiteral("### openConnection (2nd time) returned status: 0x0004")).size(), 1);
    }
    {
        BluetoothFixture f;
        // Status 1 is not tried again: one open, no wait of a second, and null as the result.
        f.stack->failBasebandOpens(QLatin1String(kAddress), 1, 1);
        const double start = platform::Clock::instance().now();
        EXPECT_EQ(f.open(kAddress), nullptr);
        EXPECT_LT(platform::Clock::instance().now() - start, 0.5) << "status 1: nil at once";
        EXPECT_EQ(f.stack->basebandOpenCount(QLatin1String(kAddress)), 1);
    }
    {
        BluetoothFixture f;
        // Without an adapter the open has to end with null as well.
        f.stack->setHasAdapter(false);
        platform::BluetoothStack::setShared(nullptr);
        EXPECT_EQ(f.open("00:00:00:00:00:01"), nullptr);
    }
}

TEST(DeviceWindowController, StoredEntriesThatNameNoConnectionOpenNothing)
{
    WindowFixture f;
    // An empty entry, a serial number alone, and connection keys holding a number and a list: none
    // of them says how to reach a phone. Each writes the same line once, which makes the three
    // counted below.
    const QVariantMap cases[] = {
        {},
        {{"Common.SerialNo", "35-1"}},
        {{"BT.BT_Address", 7}, {"USB.PortName", QVariantList{}}}, // wrong types read as absent
    };
    for (const QVariantMap& stored : cases)
        EXPECT_EQ(f.controller->openFromDeviceDictionary({}, stored, QLatin1String(MFDevice::kUSBSerial)), nullptr);
    EXPECT_EQ(xtLines().filter(QStringLiteral("### the stored device dictionary names no connection")).size(), 3);
}

// Follows a wizard result into the dictionary the host receives, first with one mount point, then
// with two, then with none that can be used.
TEST(DeviceWindowController, UsbStorageEntriesFromTheWizard)
{
    WindowFixture f;
    QVariantMap wizard{{"mountPoints", QVariantList{QVariantMap{{"mountPoint", "/media/phone"}}}},
                       {"serialNumber", "ABCDEFGHIJKLMNOPQRST"},
                       {"vendorId", 4100},
                       {"productId", 25000},
                       {"Wizard.QuorvalisDeviceID", 20001}};
    EXPECT_TRUE(f.controller->makeUSBStorageDeviceDictionary(wizard));
    // The serial number is cut to 15 characters: of the 20 letters A to T, A to O remain.
    EXPECT_EQ(f.host.lastDict.value("USB.SerialNo"), QStringLiteral("ABCDEFGHIJKLMNO"));
    EXPECT_EQ(f.host.lastDict.value("USB.VolName1"), QStringLiteral("/media/phone"));
    // A phone with a single mount point gets no second volume key at all, not an empty one.
    EXPECT_FALSE(f.host.lastDict.contains("USB.VolName2"));
    // The number 20001 goes in as an integer and is stored as text.
    EXPECT_EQ(f.host.lastDict.value("USB.QVDeviceNumber"), QStringLiteral("20001"));

    wizard["mountPoints"] = QVariantList{QVariantMap{{"mountPoint", "/media/a"}},
                                         QVariantMap{{"mountPoint", "/media/b"}}};
    EXPECT_TRUE(f.controller->makeUSBStorageDeviceDictionary(wizard));
    EXPECT_EQ(f.host.lastDict.value("USB.VolName2"), QStringLiteral("/media/b"));

    // Forgets the two successful rounds, so the empty call list at the end proves that the refused
    // entries never reached the host.
    f.host.calls.clear();
    wizard["mountPoints"] = QStringLiteral("/media/a");
    EXPECT_FALSE(f.controller->makeUSBStorageDeviceDictionary(wizard)) << "mount points that are no list add nothing";
    wizard["mountPoints"] = QVariantList{};
    // An empty list is refused just like a value that is no list.
    EXPECT_FALSE(f.controller->makeUSBStorageDeviceDictionary(wizard));
    EXPECT_TRUE(f.host.calls.isEmpty());
}

} // namespace

namespace {

// Connects every phone it is asked for, noting the window's overlay as the
// connection begins.
class ConnectingHost : public RecordingHost {
public:
    // Called before the connection is tried, so it catches the overlay as the user would see it at
    // that moment. Answering false lets the connection go on.
    bool checkIfIsAlreadyConnected(const QString& serial, bool) override
    {
        const BusyOverlayController& overlay = window->overlay();
        calls << QStringLiteral("%1 %2 %3 %4")
                     .arg(serial, overlay.isShown() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                     .arg(overlay.overlayProgressBar()->doubleValue())
                     .arg(overlay.busyMessage()->text());
        return false;
    }
    // 0 counts as found; the media center test's host answers -1 when it has no phone.
    int tryToFindUSBSerialDevice(const QVariantMap&, DeviceWindowController*) override { return 0; }
    // Has to point to the window before it is shown, as the connection check reads the overlay
    // through it.
    DeviceWindowController* window = nullptr;
};

TEST(DeviceWindowController, TheFirstWindowConnectsEveryAutoConnectPhoneOnce)
{
    DeviceList& list = DeviceList::sharedDeviceList();
    // The device list is shared by the whole process, so it is emptied before the test and again
    // at its end. Deleting entry 0 until none is left needs no index that moves.
    const auto emptyList = [&list] {
        while (list.count() > 0)
            list.deleteDevice(0);
    };
    emptyList();
    const struct {
        const char* serial;
        const char* name;
        // The four entries cover true, false, a missing key and the number 1. True and 1 connect,
        // false and a missing key do not.
        QVariant autoConnect;
    } phones[] = {{"35-00000001", "KU990", true},
                  {"35-00000002", "KP500", false},
                  {"35-00000003", "KS360", QVariant()},
                  {"35-00000004", "KE850", 1}};
    for (const auto& phone : phones) {
        QVariantMap entry{{"Common.SerialNo", phone.serial}, {"Common.DeviceName", phone.name}};
        if (phone.autoConnect.isValid())
            entry.insert(QStringLiteral("Common.AutoConnect"), phone.autoConnect);
        list.addDevice(std::make_shared<QVariantMap>(entry));
    }
    ConnectingHost host;
    DeviceWindowController first(&host);
    host.window = &first;
    first.showWindow();
    // Time enough for the window to fade in and register, and for both phones to be connected.
    runFor(0.6);
    EXPECT_EQ(host.registered, 1);
    // Sorted first, because the test does not fix the order in which the phones are tried.
    host.calls.sort();
    EXPECT_EQ(host.calls,
              QStringList({QStringLiteral("35-00000001 shown 0 Connecting KU990 …"),
                           QStringLiteral("35-00000004 shown 0 Connecting KE850 …")}))
        << "the phones marked for auto-connect, each under its own message";
    EXPECT_FALSE(first.overlay().isShown()) << "the overlay goes once connected";

    host.calls.clear();
    // Same host and same list, with two phones still marked, so nothing but being the second
    // window keeps it from connecting.
    DeviceWindowController second(&host);
    host.window = &second;
    second.showWindow();
    runFor(0.6);
    EXPECT_EQ(host.registered, 2);
    EXPECT_TRUE(host.calls.isEmpty()) << "only the first window connects";
    emptyList();
}

// Runs the same connection twice, first with a host that finds no phone and then with one that
// does, so the media center can be traced to the success.
TEST(DeviceWindowController, AConnectedPhoneHasItsMediaCenterLoaded)
{
    DeviceList& list = DeviceList::sharedDeviceList();
    list.addDevice(
        std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "35-00000011"}, {"Common.DeviceName", "KU990"}}));
    const int index = list.getIndexFor(QStringLiteral("35-00000011"));
    ASSERT_GE(index, 0);
    // Looks the index up again when it runs, since the entry's place in the list may have changed
    // by then.
    const auto forget = qScopeGuard([&list] { list.deleteDevice(list.getIndexFor(QStringLiteral("35-00000011"))); });
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    // The phone is found over USB and this window takes it.
    struct TakingHost : RecordingHost {
        int tryToFindUSBSerialDevice(const QVariantMap&, DeviceWindowController* window) override
        {
            // Without a phone the host reports failure, which connectDeviceNr turns into false.
            if (!phone)
                return -1;
            // The host attaches the phone while the connect call is still running, so the window
            // already has its device when that call goes on.
            window->setMFDevice(phone);
            return 0;
        }
        MFDevice* phone = nullptr;
    } host;
    DeviceWindowController failing(&host);
    // connectDeviceNr counts from one and the list from zero, hence the added 1.
    EXPECT_FALSE(failing.connectDeviceNr(index + 1));
    EXPECT_EQ(failing.centers()->mediaCenterMain(), nullptr) << "no phone, no media center";

    host.phone = device.get();
    // A fresh controller, so nothing left by the failed attempt can pass for the result of this
    // one.
    DeviceWindowController window(&host);
    EXPECT_TRUE(window.connectDeviceNr(index + 1));
    EXPECT_EQ(window.getMFDevice(), device.get());
    EXPECT_NE(window.centers()->mediaCenterMain(), nullptr);
    EXPECT_FALSE(window.overlay().isShown());
    window.setMFDevice(nullptr);
}

// Sync rules that only say whether the sync engine is used at all.
class SyncSwitch : public SyncEnvironmentRules {
public:
    explicit SyncSwitch(bool on) : on_(on) { }
    bool setupSyncEvironment() override { return false; }
    // The answer for the engine as a whole and the answer for each property come from the same
    // switch, so they cannot contradict each other.
    bool wantsToUseSyncEngineAtAll() const override { return on_; }
    bool wantsToUseSyncEngineForProperty(int) const override { return on_; }
    bool wantsSyncChangesFromDevice(int) const override { return false; }
    bool wasDatabaseSynced(int) const override { return false; }
    bool wantsToBackupOrganizerType(int) const override { return false; }
    void syncEngineDeviceActive(const QVariantMap&) override { }

private:
    bool on_;
};

// A phone whose data manager counts the sync and backup jobs it starts.
struct BackgroundPhone {
    int syncs = 0;
    int backups = 0;
    std::shared_ptr<MFDevice> device;
    // The job makers keep a pointer to this object for their counters, so it has to stay where it
    // was built and outlive its device's jobs; a copy would go on counting in the original.
    BackgroundPhone(bool sync, QVariantMap dict)
    {
        DZFileJobMakers jobs;
        jobs.startSync = [this](DZDataManager&) {
            ++syncs;
            // An empty container is enough: it has nothing to do, but it is a job that gets its
            // row in the queue.
            return std::make_shared<QVActionContainer>();
        };
        jobs.startBackup = [this](DZDataManager&) {
            ++backups;
            return std::make_shared<QVActionContainer>();
        };
        MFDevice::Makers makers;
        // Takes the job makers by value, because the local they are copied from is gone when the
        // device asks for its data manager.
        makers.dataManager = [jobs](MFDevice& d) { return std::make_unique<DZDataManager>(d, jobs); };
        makers.syncEnvironment = [sync](MFDevice&) { return std::make_unique<SyncSwitch>(sync); };
        // Every phone made here gets a port name, so the tests only pass the keys they are about.
        dict.insert(QStringLiteral("USB.PortName"), QStringLiteral("/dev/null-phone"));
        device = makeDevice(MFDevice::kUSBSerial, dict, std::move(makers));
    }
};

// Each row sets the switches and gives the number of syncs and backups they should lead to. The
// sync depends on the engine and the backup on its own settings, so either can start without the
// other.
TEST(DeviceWindowController, BackgroundWorkQueuesTheSyncAndTheAutomaticBackup)
{
    const struct {
        const char* name;
        bool sync;
        QVariant backupDevice;
        // An invalid value leaves the key out of the dictionary, which tests the default: the
        // first row expects a backup without any setting for it.
        QVariant automatic;
        // Any value but 0 stands for a teach-in in progress here: with 2 the backup is held back
        // while the sync still runs.
        int teachIn;
        bool disabled;
        int syncs;
        int backups;
    } cases[] = {
        {"sync and backup (automatic by default)", true, true, QVariant(), 0, false, 1, 1},
        {"no sync engine", false, true, true, 0, false, 0, 1},
        {"backup by hand only", true, true, false, 0, false, 1, 0},
        {"no backup", true, false, true, 0, false, 1, 0},
        {"during the teach-in", true, true, true, 2, false, 1, 0},
        {"switched off", true, true, true, 0, true, 0, 0},
    };
    for (const auto& c : cases) {
        QVariantMap dict{{"Common.BackupDevice", c.backupDevice}};
        if (c.automatic.isValid())
            dict.insert(QStringLiteral("Common.BackupAutomatic"), c.automatic);
        BackgroundPhone phone(c.sync, dict); // outlives the window, as its document keeps it
        WindowFixture f;
        phone.device->setModeTeachIn(c.teachIn);
        f.controller->setMFDevice(phone.device.get());
        runFor(0.05);
        // Attaching may already have put rows in the queue, so the jobs are counted from this
        // number and not from zero.
        const int rows = f.controller->actionMasterHdlr()->numberOfRows();
        if (c.disabled)
            f.controller->disableBackgroundActions();
        f.controller->startBackgroundActionsSoon();
        // Stops a tenth of a second before the delay is over, where nothing may have started. The
        // next 0.2 second goes a tenth past it.
        runFor(DeviceWindowController::kStartBackgroundDelay - 0.1);
        EXPECT_EQ(phone.syncs + phone.backups, 0) << c.name << ": a second later";
        runFor(0.2);
        EXPECT_EQ(phone.syncs, c.syncs) << c.name;
        EXPECT_EQ(phone.backups, c.backups) << c.name;
        // With both jobs expected this is two more rows than before; with the work switched off
        // the number stays the same.
        EXPECT_EQ(f.controller->actionMasterHdlr()->numberOfRows(), rows + c.syncs + c.backups)
            << c.name << ": the jobs show in the queue";
        // The heartbeat depends on the switch alone: it also runs in the rows where the sync or
        // the backup is left out.
        EXPECT_EQ(phone.device->isHeartBeatRunning(), !c.disabled) << c.name;
        EXPECT_EQ(f.controller->centers()->mediaCenterMain() != nullptr, !c.disabled)
            << c.name << ": the media center starts its own work";
        f.controller->setMFDevice(nullptr);
    }
}

TEST(DeviceWindowController, TheEndOfARestoreStartsTheHeldBackWorkAgain)
{
    BackgroundPhone phone(true, {{"Common.BackupDevice", true}});
    WindowFixture f;
    f.controller->setMFDevice(phone.device.get());
    runFor(0.05);
    f.controller->disableBackgroundActions();
    // The form without a delay is used, so the zero right after it shows that the work was held
    // back and not merely late.
    f.controller->startBackgroundActionsNow();
    EXPECT_EQ(phone.syncs + phone.backups, 0);
    ASSERT_NE(f.controller->centers()->historyView(), nullptr);
    // Stands for the end of a restore: the history view takes this state, the hold is lifted and
    // the work starts after its usual delay, without another call from the test.
    f.controller->centers()->historyView()->processStateInfo(QStringLiteral("Restore\t35-00000009"));
    runFor(DeviceWindowController::kStartBackgroundDelay + 0.1);
    EXPECT_EQ(phone.syncs, 1);
    EXPECT_EQ(phone.backups, 1);
    EXPECT_TRUE(phone.device->isHeartBeatRunning());
    f.controller->setMFDevice(nullptr);
}

// The window that comes after a died session is new: its connection center
// is shown on a later turn, and it still names the lost phone then, until a
// phone comes to it.
TEST(DeviceWindowController, TheWindowAfterALossNamesTheLostPhoneOnceItsCenterShows)
{
    // Makes a real window when a new document is asked for and owns it, so the test can look
    // inside after the call has returned.
    struct NewWindowHost : RecordingHost {
        DeviceWindowController* newDocumentWindow() override
        {
            made = std::make_unique<DeviceWindowController>(this);
            return made.get();
        }
        std::unique_ptr<DeviceWindowController> made;
    } host;
    // Gives the phone's name while the new window has no center to show it yet, so the window has
    // to keep the name until then.
    host.newDocumentAfterLoss(QStringLiteral("KU990"));
    ASSERT_NE(host.made, nullptr);
    // Lets the later turn come in which the connection center is made.
    runFor(0.1);
    ASSERT_TRUE(host.made->centers() && host.made->centers()->historyView());
    QLabel* line = host.made->centers()->historyView()->connectionLabel();
    EXPECT_EQ(line->text(), QStringLiteral("The connection to KU990 was lost."));
    // isVisibleTo asks whether the line would show if the window did, so the window itself need
    // not be on screen.
    EXPECT_TRUE(line->isVisibleTo(host.made->window()));
    const auto phone = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    host.made->setMFDevice(phone.get());
    // The phone is taken away again on purpose: the window is without one as before, but the old
    // message must not come back.
    host.made->setMFDevice(nullptr);
    EXPECT_TRUE(line->text().isEmpty()) << "a phone came: the loss is told no more";
}

// First the short case, a close with nothing to wait for, and then a session that dies while its
// window is open.
TEST(DeviceWindowController, SafeCloseStopsWhenNothingIsLeftAndDiedSessionsClose)
{
    WindowFixture f;
    f.controller->window()->show();
    auto device = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(device.get());
    EXPECT_FALSE(f.controller->hasNotFinishedBackup());
    f.controller->doProceedSafeClose();
    EXPECT_EQ(f.controller->lastSafeClosePolls(), 0) << "an empty machine: no poll";
    EXPECT_FALSE(f.controller->overlay().isShown());

    // The notice is posted for the attached device; the window answers with a flag and an alert,
    // and the rest waits for the user's click.
    platform::NotificationCenter::defaultCenter().post(QLatin1String(devicewindowkeys::kNotifySessionDied),
                                                       device.get());
    EXPECT_TRUE(f.controller->sessionDidDied());
    ASSERT_TRUE(f.controller->alertSheet() && f.controller->alertSheet()->isVisible());
    f.controller->alertSheet()->defaultButton()->click();
    // There is no point in waiting for a backup from a phone that is gone, so answering the alert
    // lets the close skip that wait.
    EXPECT_TRUE(f.controller->forceCloseWithoutWaitForBackup());
    // Checks both sides of the one second: nothing after 0.9, and exactly one new window after
    // 1.2.
    runFor(0.9);
    EXPECT_FALSE(f.host.calls.contains(QStringLiteral("newDocument")));
    runFor(0.3);
    EXPECT_EQ(f.host.calls.count(QStringLiteral("newDocument")), 1) << "a second after the alert, a new phone window";
    f.controller->setMFDevice(nullptr);

    // The new window, without a phone, names the one that was lost.
    f.controller->showLostPhone(QStringLiteral("KU990"));
    ASSERT_TRUE(f.controller->centers() && f.controller->centers()->historyView());
    EXPECT_EQ(f.controller->centers()->historyView()->connectionLabel()->text(),
              QStringLiteral("The connection to KU990 was lost."));
}

// The window's drag helper is made again when its phone changes; the old
// one's drag copies stay for their grace, as a drop target may still read
// them, and at the latest go when the program quits.
TEST(DeviceWindowController, ANewPhoneKeepsTheOldDragCopiesForTheirGrace)
{
    WindowFixture f;
    QTemporaryDir desk;
    const QString source = desk.filePath(QStringLiteral("a.jpg"));
    {
        // The inner block closes the file, so its content is on disk before anything copies it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("picture");
    }
    auto first = makeDevice(MFDevice::kHistory);
    auto second = makeDevice(MFDevice::kHistory);
    f.controller->setMFDevice(first.get());
    FileDragAndDrop* helper = f.controller->getFileDragAndDrop();
    ASSERT_TRUE(helper);
    // The copies are made in the background, so this waits up to ten seconds for them. If none
    // arrive it returns an empty string, and the check that the files exist then fails.
    const auto copy = [&](FileDragAndDrop* dnd) {
        QStringList made;
        dnd->makeDragCopies({{source, QStringLiteral("a.jpg")}}, f.controller->window(),
                            [&](const QStringList& copies) { made = copies; });
        testing_support::OutsideInputScope worker;
        testing_support::runUntil([&] { return !made.isEmpty(); }, 10.0, 0.01);
        return made.value(0);
    };
    const QString ended = copy(helper);
    helper->dragEnded();
    // Uses up 20 seconds of the first copy's grace, so the two copies have different times left
    // when the phone changes.
    runFor(20.0);
    // dragEnded is not called for this copy, so its grace has not begun yet.
    const QString dragging = copy(helper);   // its drag still runs
    ASSERT_TRUE(QFileInfo::exists(ended) && QFileInfo::exists(dragging));

    // Makes a new helper for the new phone, so the old helper pointer must not be used after this
    // line.
    f.controller->setMFDevice(second.get());
    EXPECT_NE(f.controller->getFileDragAndDrop(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(ended)) << "kept for the rest of its grace";
    EXPECT_TRUE(QFileInfo::exists(dragging));
    // The first copy is now one second past its grace: 20 seconds before the phone changed and the
    // grace less 19 after it. The second copy's grace began with the change, so it has 19 seconds
    // left.
    runFor(FileDragAndDrop::kDragFolderGrace - 20.0 + 1.0);
    EXPECT_FALSE(QFileInfo::exists(ended)) << "gone when its grace ran out";
    EXPECT_TRUE(QFileInfo::exists(dragging)) << "a running drag's copies get the whole grace";
    // Twenty more seconds take the second copy one second past its own grace.
    runFor(20.0);
    EXPECT_FALSE(QFileInfo::exists(dragging));

    const QString atQuit = copy(f.controller->getFileDragAndDrop());
    f.controller->setMFDevice(nullptr);
    // Clears what is left without waiting for any grace, even though the helper that made the copy
    // went with its phone.
    FileDragAndDrop::removeAllDragCopies();
    EXPECT_FALSE(QFileInfo::exists(atQuit)) << "the program's quit takes the rest";
}

} // namespace

namespace {

// Without a stored entry the phone is new and has to be asked for its serial number first. If that
// fails, no dictionary is made and nothing is opened.
TEST(DeviceWindowController, ANewBluetoothPhoneThatDoesNotAnswerMakesNoEntry)
{
    BluetoothFixture f;
    // A phone with no serial channel behind it: no serial number.
    const QVariantMap wizard{{QStringLiteral("Wizard.BluetoothAddress"), QStringLiteral("00:00:00:00:00:02")}};
    // Passing nullopt is what marks the phone as new; an empty stored dictionary would be treated
    // as an entry that names no connection.
    EXPECT_EQ(f.controller->openFromDeviceDictionary(wizard, std::nullopt, QLatin1String(MFDevice::kBluetooth)),
              nullptr);
    EXPECT_EQ(xtLines().filter(QStringLiteral("### makeDeviceDictionary returned nil")).size(), 1);
    EXPECT_EQ(f.controller->openFromDeviceDictionary({}, std::nullopt, QLatin1String(MFDevice::kBluetooth)), nullptr)
        << "no address: nothing";
    // Read after both attempts: the failure reaches the user as an error and does not end as a
    // silent null.
    EXPECT_EQ(f.controller->lastError(), DeviceWindowController::kNoSerialError);
    EXPECT_EQ(f.controller->getMFDevice(), nullptr);
    // Closes the error panel, which would otherwise still be open when the fixture goes.
    f.controller->errorBT_OK();
}

} // namespace
