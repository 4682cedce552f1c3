// The phone window against the phone simulator: a new "lg" phone on its
// pseudo-terminal (USB serial), a phone whose serial answer is an error, and
// one that goes away. Real time: the phone is a real thread.
#include "../links/UsbPhoneFixture.h"
#include "DeviceWindowTestSupport.h"

#include "DeviceDBTestSupport.h"
#include "GuiGapProbe.h"
#include "IdentificationScripts.h"
#include "XvfbShots.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/ActionMasterPlace.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/BlackErrorWindow.h"
#include "foundation/NamedLog.h"
#include "phonejobs/ActionBatteryCheck.h"
#include "phonejobs/ActionDialNumber.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QProcess>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

using namespace devicewindow_tests;

// Puts a phone window, shown at 720 by 480, on top of the simulated USB phone. Tests take the
// phone away through the base fixture's registry and sim; the opened phone is kept alive by the
// device member as long as the window refers to it.
class RealRunTest : public UsbPhoneFixture {
protected:
    void SetUp() override
    {
        UsbPhoneFixture::SetUp();
        markXT();
        // No phone of an earlier test in this process stays in the shared list.
        DeviceList& list = DeviceList::sharedDeviceList();
        // The count is read anew on each pass and index 0 is deleted, so no index is carried
        // across a deletion that changes the list.
        while (list.count() > 0)
            list.deleteDevice(0);
        while (list.historyCount() > 0)
            list.deleteHistoryDevice(0);
        // The user defaults hold entries of their own under this key, apart from the lists just
        // emptied in memory.
        platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
        // Row 20001 is the model that wizard() names; its USB ids 4100 and 24576 are 0x1004 and
        // 0x6000. Row 20003 is the generic model and has no USB ids.
        const QString path = buildTestDeviceDB(
            QStringLiteral("device-window"),
            QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, "
                           "supportsTarnexLG, USB_Vendor, PS_USB_Model) VALUES ('20001', 'LG+KU990', 'KU990', 'LG', "
                           "'lg', 1, 4100, 24576);"
                           "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol) "
                           "VALUES ('20003', 'Unknown+Unknown', 'Unknown', 'Unknown', 'generic');"));
        qvDeviceDB::setDefaultDatabasePath(path);
        // Comes after the new path is set, so that the next use of the shared database can open
        // the test file.
        qvDeviceDB::releaseSharedDeviceDB();
        controller = std::make_unique<DeviceWindowController>(&host);
        controller->window()->resize(720, 480);
        controller->showWindow();
    }
    void TearDown() override
    {
        // The window gives up its phone first, then the controller goes, then the phone. The other
        // order would leave the window with a pointer to a destroyed device.
        controller->setMFDevice(nullptr);
        controller.reset();
        device.reset();
        platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
        UsbPhoneFixture::TearDown();
    }
    // The phone without a serial number on its USB descriptor: only the
    // phone itself could tell it.
    void attachPhoneWithoutUsbSerial()
    {
        attachPhone("lg");
        // Removes just the USB entry: the simulator and its pseudo-terminal go on running, so
        // slavePath() stays valid for the entry made below.
        registry->clear();
        // No serial number is set on this entry. Tests that use it also remove serialNumber from
        // the wizard result, which leaves the phone's own answer as the source.
        platform::UsbDevice modem;
        modem.location = QStringLiteral("1-1");
        modem.vendorId = kVendor;
        modem.productId = kProduct;
        modem.ttyPaths = {sim->slavePath()};
        registry->addInterface(registry->addDevice(modem), 1, platform::UsbRegistry::kClassCdcData);
    }
    QVariantMap wizard() const
    {
        // Starts from the base fixture's result and points it at the running simulator and at row
        // 20001 of the test database. It reads sim, so it has to be called while the simulator
        // exists.
        QVariantMap result = wizDict();
        result.insert(QStringLiteral("portName"), sim->slavePath());
        result.insert(QStringLiteral("Wizard.QuorvalisDeviceID"), 20001);
        return result;
    }

    RecordingHost host;
    std::unique_ptr<DeviceWindowController> controller;
    std::shared_ptr<MFDevice> device;
};

TEST_F(RealRunTest, ANewLGPhoneOpensItsWindowWithoutStallingTheGUI)
{
    attachPhone("lg");
    // The phone keeps its serial number back until the GUI thread has
    // ticked five times after asking: an opening that waits for the phone
    // with the thread held gets no answer and fails.
    sim->holdAnswersTo("+CGSN");
    // Counts ticks from the moment the phone has received the question, not from the start of the
    // opening.
    int ticksWhileHeld = 0;
    bool released = false;
    // Ticks pass without effect until a received line starts with AT+CGSN; from then on they are
    // counted, and the fifth lets the answer go. The released flag ends the work after that, so
    // the answers are released once.
    testing_support::GuiGapProbe probe([&] {
        if (released)
            return;
        const QList<QByteArray> lines = sim->receivedLines();
        if (std::none_of(lines.begin(), lines.end(), [](const QByteArray& line) { return line.startsWith("AT+CGSN"); }))
            return;
        if (++ticksWhileHeld == 5) {
            sim->releaseHeldAnswers();
            released = true;
        }
    });
    device = controller->openFromDeviceDictionary(wizard(), std::nullopt, QStringLiteral("USB-Serial"));
    // Stopped right after the opening, so the longest gap covers just that, and the callback no
    // longer runs on the locals it holds by reference. The gap is printed without a limit; the
    // test's verdict rests on the released flag.
    probe.stop();
    std::printf("largest GUI-thread gap while the window opened: %lld ms\n", static_cast<long long>(probe.longest()));
    ASSERT_TRUE(device) << xtLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(released) << "the phone was asked for its serial number and the thread ticked meanwhile";
    EXPECT_EQ(controller->getMFDevice(), device.get());
    const QVariantMap dict = *device->mDeviceDict();
    EXPECT_EQ(dict.value("Common.qvDeviceID"), QStringLiteral("20001"));
    EXPECT_EQ(dict.value("Common.LastConnectionType"), QStringLiteral("USB-Serial"));
    EXPECT_EQ(dict.value("USB.PortName"), sim->slavePath());
    EXPECT_EQ(dict.value("BT.DeviceChannel"), QStringLiteral("255"));
    EXPECT_EQ(dict.value("Common.AutoConnect"), 0);
    // Comparing variants promotes numeric types, so a bool false would equal 0 as well. The type
    // is therefore checked by itself.
    EXPECT_EQ(dict.value("Common.AutoConnect").typeId(), QMetaType::Int);
    EXPECT_FALSE(dict.value("Common.SerialNo").toString().isEmpty());
    // Shows that the opening put the phone's own serial number to the host. The refusal of an
    // already connected phone in the next test depends on this question.
    EXPECT_TRUE(host.calls.contains(QStringLiteral("connected? %1 1").arg(dict.value("Common.SerialNo").toString())));
    auto* connection = controller->window()->findChild<QLabel*>(QStringLiteral("summaryConnection"));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->text(), QStringLiteral("Connected over USB"));

    // The level is read after 0.6 s of running loop and not straight after the setter, so an
    // update that arrives on a later turn counts too.
    device->setLastBatteryValue({0, 70});
    testing_support::runFor(0.6);
    EXPECT_GE(controller->window()->batteryLevel(), 0);
    EXPECT_FALSE(platform::gui::saveGrab(controller->window(), QStringLiteral("devicewindow-live")).isEmpty());
    // The overlay is put up first and then given its progress of 40 and its message; the short run
    // lets it be drawn before the picture is taken.
    controller->overlay().doShowBusyOverlayCancel(true, 0, nullptr, [] {});
    controller->doProgressBusyOverlayAndDisplay(40);
    controller->doProgressBusyMessage(QStringLiteral("Reading the phone"));
    testing_support::runFor(0.1);
    EXPECT_FALSE(platform::gui::saveGrab(controller->window(), QStringLiteral("devicewindow-overlay")).isEmpty());
    // Taken down here, so that TearDown finds a window without an overlay.
    controller->overlay().closeOverlayNow();
}

TEST_F(RealRunTest, AnAlreadyConnectedPhoneMakesNoSecondWindow)
{
    attachPhone("lg");
    // With this entry in the list the first opening still has to succeed. The phone's own serial
    // number, added further down, is what makes the second one refuse.
    host.connectedSerials << QStringLiteral("*");
    // The first question tells the serial number; the second open finds it
    // connected.
    device = controller->openFromDeviceDictionary(wizard(), std::nullopt, QStringLiteral("USB-Serial"));
    ASSERT_TRUE(device);
    // Copied out before the device that holds the dictionary is released.
    const QString serial = device->mDeviceDict()->value("Common.SerialNo").toString();
    // The window is emptied before the second opening, so a phone it still holds plays no part in
    // the refusal.
    controller->setMFDevice(nullptr);
    device.reset();
    host.connectedSerials << serial;
    // A refused opening returns null and leaves the window without a phone.
    EXPECT_EQ(controller->openFromDeviceDictionary(wizard(), std::nullopt, QStringLiteral("USB-Serial")), nullptr);
    EXPECT_EQ(controller->getMFDevice(), nullptr);
}

TEST_F(RealRunTest, APhoneWithoutSerialNumberShowsError55)
{
    attachPhoneWithoutUsbSerial();
    // Asserted, because a script that did not load would leave a phone that answers with its
    // serial number, and the opening below would then test something else.
    ASSERT_TRUE(phonesim::IdentificationScripts::apply(*sim, QStringLiteral("error-serial")));
    QVariantMap result = wizard();
    result.remove(QStringLiteral("serialNumber")); // only the phone could tell it
    EXPECT_EQ(controller->openFromDeviceDictionary(result, std::nullopt, QStringLiteral("USB-Serial")), nullptr);
    EXPECT_EQ(controller->lastError(), 55);
    // The pointer is tested before visibility, as the panel may not exist when no error was shown.
    ASSERT_TRUE(controller->errorPanel() && controller->errorPanel()->isVisible());
    EXPECT_TRUE(controller->errorPanelText()->text().endsWith(QStringLiteral("(55).")));
    EXPECT_EQ(xtLines().filter(QStringLiteral("### makeDeviceDictionary returned nil")).size(), 1);
    EXPECT_EQ(controller->getMFDevice(), nullptr);
    testing_support::runFor(0.1);
    EXPECT_FALSE(
        platform::gui::saveGrab(controller->window(), QStringLiteral("devicewindow-error-55-window")).isEmpty());
    controller->errorBT_OK();
}

TEST_F(RealRunTest, APhoneThatGoesAwayOpensNothing)
{
    attachPhoneWithoutUsbSerial();
    // The result is built while the simulator still exists, since wizard() asks it for its path.
    // After the reset the path names a terminal with no phone behind it.
    QVariantMap result = wizard();
    result.remove(QStringLiteral("serialNumber"));
    sim.reset(); // the phone is gone before it answers
    EXPECT_EQ(controller->openFromDeviceDictionary(result, std::nullopt, QStringLiteral("USB-Serial")), nullptr);
    EXPECT_EQ(controller->getMFDevice(), nullptr);
    EXPECT_EQ(xtLines().filter(QStringLiteral("### makeDeviceDictionary returned nil")).size(), 1);
    // No particular error is demanded here, so the panel is closed only if there is one.
    if (controller->errorPanel())
        controller->errorBT_OK();
    // The identifier lets go once its port's close has run.
    testing_support::runFor(2.0);
}

// An unplugged phone while its window is open: the phone says so once (the
// main window goes back to the phone list on it); the window stays with its
// phone, as only a died job session closes it, and asks nothing.
TEST_F(RealRunTest, AnUnpluggedPhoneIsReportedOnceAndItsWindowStays)
{
    attachPhone("lg");
    device = controller->openFromDeviceDictionary(wizard(), std::nullopt, QStringLiteral("USB-Serial"));
    ASSERT_TRUE(device);
    device->startHeartBeat();
    testing_support::runFor(0.6);
    int disconnected = 0;
    int died = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // This observer is registered for the one device, the next without naming a sender. Both
    // callbacks write to locals of the test.
    const auto gone = center.addObserver(this, QStringLiteral("kNotifyMobileDeviceDisconnected"), device.get(),
                                         [&](const platform::Notification&) { ++disconnected; });
    const auto dead = center.addObserver(this, QStringLiteral("NotifySessionDiedError"), nullptr,
                                         [&](const platform::Notification&) { ++died; });
    // Both halves of a pulled cable: the entry leaves the USB registry and the phone behind the
    // terminal disappears.
    registry->clear();
    sim.reset();
    testing_support::runFor(1.5);
    // Removed before the counters are checked, so nothing that TearDown does can reach callbacks
    // whose locals are gone.
    center.removeObserver(gone);
    center.removeObserver(dead);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(died, 0);
    EXPECT_FALSE(controller->sessionDidDied());
    EXPECT_EQ(controller->getMFDevice(), device.get());
    EXPECT_TRUE(controller->window()->isVisible());
    // The streamed texts are evaluated only when the expectation fails, and it can fail only if
    // the sheet exists. That is why they may use alertSheet() without a test of their own.
    EXPECT_FALSE(controller->alertSheet() && controller->alertSheet()->isVisible())
        << controller->alertSheet()->titleLabel()->text().toStdString() << ": "
        << controller->alertSheet()->messageLabel()->text().toStdString();
}

TEST_F(RealRunTest, ThePhonesJobsShowInTheQueueAndAFailedOneStaysRed)
{
    attachPhone("lg");
    controller->window()->resize(760, 560);
    device = controller->openFromDeviceDictionary(wizard(), std::nullopt, QStringLiteral("USB-Serial"));
    ASSERT_TRUE(device);
    testing_support::runFor(0.5);
    DeviceWindowCenters* centers = controller->centers();
    ActionMasterHdlr* queue = controller->actionMasterHdlr();
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(centers->currentToolView(), centers->historyView());
    EXPECT_EQ(centers->historyView()->actionPlace()->actionMaster(), queue);
    // Shows two other centers in turn; after the switch back to the backup center the history view
    // must still show the same queue object.
    for (const QString& center : {DeviceToolbar::kMediaCenter, DeviceToolbar::kOrganizer}) {
        centers->switchToNamedCenter(center);
        EXPECT_EQ(centers->curToolViewName(), center);
        testing_support::takeScreenPictures(controller->window(),
                                            QStringLiteral("devicewindow-real-") + DeviceToolbar::itemName(center));
    }
    centers->switchToNamedCenter(DeviceToolbar::kBackup);
    EXPECT_EQ(centers->historyView()->actionPlace()->actionMaster(), queue);

    // Both jobs show at once; the first runs, the second waits for it.
    sim->holdAnswersTo("+CBC");
    // The answer to +CBC is held back, so the battery check cannot finish and both rows stay while
    // they are counted.
    const auto battery = ActionDUNServices::allocActionDUNServices<ActionBatteryCheck>(nullptr, QVariant());
    const auto dial = ActionDialNumber::allocActionDialNumber(QStringLiteral("5550100"));
    // The two jobs have different types, so each is cast to the common base for the list. A job is
    // registered twice: addAction gives it to the phone to run, addFeedBackToMaster gives it a row
    // in the queue.
    for (const std::shared_ptr<QVAction>& job : {std::shared_ptr<QVAction>(battery), std::shared_ptr<QVAction>(dial)}) {
        ASSERT_TRUE(device->addAction(job));
        EXPECT_TRUE(controller->addFeedBackToMaster(job));
    }
    EXPECT_EQ(queue->numberOfRows(), 2);
    testing_support::takeScreenPictures(controller->window(), QStringLiteral("devicewindow-real-queue-running"), 0.3);
    EXPECT_TRUE(controller->actionJobsScheduled());

    // The phone goes away: the dial (which keeps no red row) leaves, the
    // check fails and stays as a red row.
    sim.reset();
    ActionMasterView* red = nullptr;
    // The row view is looked up again on each try, as it may be missing, and the null test comes
    // before its state is asked. The limit is 60 s because the check has to fail by itself after
    // the phone is gone.
    EXPECT_TRUE(testing_support::runUntil(
        [&] {
            red = queue->table()->rowViewOf(battery.get());
            return red && red->isInErrorMod() && queue->numberOfRows() == 1;
        },
        60.0));
    // Fatal, since red is dereferenced from here on; the expectation above would let a null
    // pointer through.
    ASSERT_TRUE(red && red->isInErrorMod());
    // A failed row stays visible but no longer counts as scheduled work.
    EXPECT_FALSE(queue->actionJobsScheduled()) << "only a red row left";
    // The event is sent straight to the row, so the hover window does not depend on where the
    // mouse pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(red, &enter);
    BlackErrorWindow* hover = queue->table()->errorWindow();
    EXPECT_TRUE(hover->isVisible());
    EXPECT_FALSE(hover->displayErrText()->text().isEmpty());
    testing_support::takeScreenPictures(controller->window(), QStringLiteral("devicewindow-real-queue-red"));
    testing_support::takeScreenPictures(hover, QStringLiteral("devicewindow-real-queue-hover"));
    // On a failed row this dismisses it. The row may be gone afterwards, so red is not used again
    // and the queue's count is asked instead.
    red->doCancel();
    EXPECT_TRUE(testing_support::runUntil([&] { return queue->numberOfRows() == 0; }, 5.0));
}

} // namespace
