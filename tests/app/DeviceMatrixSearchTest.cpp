/*
 * Runs the phone search of the matrix pane against simulated USB phones and checks what it leaves
 * behind: list entries, the alert sheet, the status texts and the current pane. An empty list
 * starts the search by itself; with a listed phone the tests start it through newHandset. Phones
 * are attached before the MatrixFixture is built, so the search finds them. Tests that wait for an
 * identification run in real time and poll isScanning until the search has ended.
 */
#include "DeviceMatrixFixture.h"
#include "SimulatedUsbPhone.h"
#include "TarnexTestSupport.h"

#include "app/MatrixDeviceSelectionController.h"
#include "app/TarnexProgramServices.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "widgets/TarnexAlertSheet.h"

#include "DeviceDBTestSupport.h"
#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "phone/MFDevice.h"
#include "platform/PropertyList.h"
#include "platform/SyncChange.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/SyncEngineNames.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UsbRegistrySimulated.h"
#include "PhoneSimulator.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"
#include "VirtualTime.h"
#include "widgets/PhoneButtonOnBlackCell.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;

TEST(DeviceMatrixSearch, ProgressFollowsTheCandidatesAndTheRunningOne)
{
    struct Case {
        int candidates;
        int waiting;
        double percent;
        double shown;
    };
    // The phones done count 100 each, the running one its percentage, shared over all candidates:
    // with 4 candidates and 1 waiting, 2 are done, so (200 + 50) / 4 = 62.5. No candidates at all
    // gives 100, a case of its own because there is nothing to divide by.
    const Case cases[] = {{0, 0, 0, 100}, {1, 0, 0, 0},    {1, 0, 50, 50},  {1, 0, 100, 100},
                          {4, 3, 0, 0},   {4, 3, 100, 25}, {4, 1, 50, 62.5}, {4, 0, 100, 100}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MatrixDeviceSelectionController::searchProgress(c.candidates, c.waiting, c.percent), c.shown)
            << c.candidates << " " << c.waiting << " " << c.percent;
}


TEST(DeviceMatrixSearch, EmptyListSearchesAtOnceAndAddsTheIdentifiedPhone)
{
    // The simulated phone answers over a tty in real time, which virtual time would run past.
    testing_support::RealTimeScope realTime;
    SimulatedUsbPhone usb;
    ASSERT_TRUE(usb.attach());
    MatrixFixture m({});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_TRUE(testing_support::runUntil([&] { return !m.pane->isScanning(); }, 20.0, 0.05));
    // Compared as whole lists: the phone must have received these commands in this order, with
    // none left out or added.
    EXPECT_EQ(usb.identificationCommands(), MatrixDeviceSelectionController::identificationCommands());
    ASSERT_EQ(m.f->list->count(), 1);
    const DeviceList::Entry entry = m.f->list->deviceEntry(0);
    EXPECT_EQ(entry->value(QStringLiteral("Common.SerialNo")).toString(), QStringLiteral("354123012345672"));
    // 15321 is the fixture's database row whose Identification matches what this phone answers.
    EXPECT_EQ(entry->value(QStringLiteral("Common.qvDeviceID")).toString(), QStringLiteral("15321"));
    EXPECT_EQ(entry->value(QStringLiteral("USB.PortName")).toString(), usb.sim->slavePath());
    EXPECT_EQ(entry->value(QStringLiteral("USB.VendorID")).toInt(), 0x1004);
    EXPECT_TRUE(entry->value(QStringLiteral("TarnexNewPhone")).toBool());
    EXPECT_EQ(m.pane->matrix()->numberOfCells(), 1);
    // Two ways to have shown nothing: no sheet was made, or it is hidden.
    EXPECT_TRUE(m.f->tarnex->alertSheet() == nullptr || !m.f->tarnex->alertSheet()->isVisible());
    EXPECT_TRUE(m.f->xtLines().join(QLatin1Char('\n')).contains(QStringLiteral("together = 100")));

    // The search's status goes with it, also from the welcome pane.
    runFor(MatrixDeviceSelectionController::kChooseTextDelay + 0.1);
    // The search's last text is replaced after kChooseTextDelay; the 0.1 s more puts these checks
    // past that change.
    EXPECT_EQ(m.f->tarnex->messageTextField()->text(), QString());
    EXPECT_EQ(m.pane->statusLine()->text(), QStringLiteral("Choose your phone, or add a new one."));
    // Leaving the pane must not bring the old search text back to the main window.
    m.f->tarnex->goToPreviousPane();
    runFor(0.1);
    ASSERT_EQ(m.f->tarnex->currentPaneIndex(), int(TarnexController::kWelcomeIndex));
    EXPECT_EQ(m.f->tarnex->messageTextField()->text(), QString());
}

TEST(DeviceMatrixSearch, AFailedCandidateGivesNoEntryAndTheSearchGoesOn)
{
    // The first phone answers ERROR for its maker, the second one's tty goes
    // away while it is asked for its model, the third one is a good phone.
    testing_support::RealTimeScope realTime;
    SimulatedUsbPhone usb;
    ASSERT_TRUE(usb.attach());
    usb.sim->setHandler("+CGMI", [](phonesim::PhoneSession&, const phonesim::AtCommand&) {
        return phonesim::AtResult::error();
    });
    phonesim::PhoneSimulator* vanishing = usb.attachAnother();
    ASSERT_NE(vanishing, nullptr);
    // With the answer held back the search stands still at this question, so the phone can be
    // taken away at a known point.
    vanishing->holdAnswersTo("+CGMM");
    phonesim::PhoneSimulator* good = usb.attachAnother();
    ASSERT_NE(good, nullptr);

    // No settling time: the test follows the search from its start and has to act in the middle of
    // it.
    MatrixFixture m({}, 0);
    ASSERT_NE(m.pane, nullptr);
    // The phone is stopped after it has received the question; stopped sooner, it would fail at an
    // earlier step.
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            for (const QByteArray& line : vanishing->receivedLines())
                if (line.trimmed() == "AT+CGMM")
                    return true;
            return false;
        },
        20.0, 0.05));
    vanishing->stop();
    EXPECT_TRUE(testing_support::runUntil([&] { return !m.pane->isScanning(); }, 40.0, 0.05));
    ASSERT_EQ(m.f->list->count(), 1);
    // The port tells that the one entry is the third phone's.
    EXPECT_EQ(m.f->list->deviceEntry(0)->value(QStringLiteral("USB.PortName")).toString(), good->slavePath());
    EXPECT_EQ(m.pane->matrix()->numberOfCells(), 1);
}

TEST(DeviceMatrixSearch, APhoneOfAModelNotServedIsNamedInsteadOfNoNewPhones)
{
    struct Case {
        std::vector<const char*> profiles;
        const char* message;
        int entries;
    };
    // The second case shows that an unsupported phone is reported even when the search also adds a
    // new one: the LG becomes the one entry. In the third the two names share one sheet with
    // plural wording.
    const Case cases[] = {
        // The database's names where it has a row, else the phone's own.
        {{"motorola"}, "The phone Motorola RAZR V3 was found, but its model is not supported by this edition of "
                       "the program.", 0},
        {{"samsung", "lg"}, "The phone SAMSUNG ELECTRONICS SGH-E250 was found, but its model is not supported by "
                            "this edition of the program.", 1},
        {{"motorola", "samsung"}, "The phones Motorola RAZR V3, SAMSUNG ELECTRONICS SGH-E250 were found, but their "
                                  "models are not supported by this edition of the program.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing_support::RealTimeScope realTime;
        SimulatedUsbPhone usb;
        for (const char* profile : c.profiles)
            ASSERT_NE(usb.attachAnother(profile), nullptr) << profile;
        MatrixFixture m({}, 0);
        ASSERT_NE(m.pane, nullptr);
        ASSERT_TRUE(testing_support::runUntil([&] { return !m.pane->isScanning(); }, 40.0, 0.05));
        EXPECT_EQ(m.f->list->count(), c.entries);
        TarnexAlertSheet* sheet = m.f->tarnex->alertSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Phone model not supported"));
        EXPECT_EQ(sheet->messageLabel()->text(), QLatin1String(c.message));
    }
}

TEST(DeviceMatrixSearch, NoCandidateShowsNoDevices)
{
    // Nothing is attached, so the search has no phone to ask and ends within the fixture's
    // settling time; real time is not needed.
    SimulatedUsbPhone usb;
    MatrixFixture m({});
    ASSERT_NE(m.pane, nullptr);
    EXPECT_FALSE(m.pane->isScanning());
    ASSERT_NE(m.f->tarnex->alertSheet(), nullptr);
    EXPECT_TRUE(m.f->tarnex->alertSheet()->isVisible());
    EXPECT_EQ(m.f->tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("No phone found"));
    EXPECT_EQ(m.pane->statusLine()->text(), QStringLiteral("Choose your phone, or add a new one."));
    EXPECT_EQ(m.f->tarnex->messageTextField()->text(), QString());
}

// The search asks modems only: a storage phone of a known model attached
// without one is named and the phone choice offered, while any other storage
// device (a stick) leaves the no-phone message as it is.
TEST(DeviceMatrixSearch, AKnownStoragePhoneWithoutAModemIsNamedInsteadOfNoPhone)
{
    struct Case {
        int vendor;
        int product;
        const char* title;
        const char* named;
        const char* button;
    };
    // The first pair of ids is that of the database's KU990, the second is in none of the
    // fixture's rows. The button changes with the title: a known phone can be added, while a stick
    // leaves Bluetooth as the offer.
    const Case cases[] = {
        {0x1004, 0x6000, "Phone attached as a storage device", "LG KU990", "Add Phone…"},
        {0x0781, 0x5567, "No phone found", "No phone is attached by USB", "Add Bluetooth Phone…"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.title);
        QTemporaryDir volume;
        ASSERT_TRUE(volume.isValid());
        SimulatedUsbPhone usb;
        // Attaches the storage device alone, without a tty for the search to ask.
        usb.attachStorage(volume.path(), QStringLiteral("0123456789"), each.vendor, each.product);
        MatrixFixture m({});
        ASSERT_NE(m.pane, nullptr);
        EXPECT_FALSE(m.pane->isScanning());
        TarnexAlertSheet* sheet = m.f->tarnex->alertSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->titleLabel()->text(), QString::fromUtf8(each.title));
        EXPECT_TRUE(sheet->messageLabel()->text().contains(QString::fromUtf8(each.named)))
            << sheet->messageLabel()->text().toStdString();
        EXPECT_EQ(sheet->alternateButton()->text(), QString::fromUtf8(each.button));
    }
}

// "Phone Missing?" with a storage phone attached that the list holds already
// offers no phone to add; a listed phone of another model does not hide it.
TEST(DeviceMatrixSearch, AStoragePhoneInTheListIsNotOfferedAgain)
{
    struct Case {
        const char* name;
        int listedProduct;
        const char* title;
    };
    // Both entries carry the attached phone's serial number and vendor; the product id alone
    // decides, so an equal serial number is not enough to hide the phone.
    const Case cases[] = {
        {"a phone of another model", 0x6001, "Phone attached as a storage device"},
        {"the same phone", 0x6000, "No phone found"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir volume;
        ASSERT_TRUE(volume.isValid());
        SimulatedUsbPhone usb;
        usb.attachStorage(volume.path(), QStringLiteral("0123456789"), 0x1004, 0x6000);
        QVariantMap listed = phoneEntry(QStringLiteral("0123456789"), QStringLiteral("LG-KU990 (USB)"));
        listed.insert(QStringLiteral("Common.LastConnectionType"), QLatin1String(MFDevice::kUSBMassStorage));
        listed.insert(QStringLiteral("USB.VendorID"), 0x1004);
        listed.insert(QStringLiteral("USB.ProductID"), each.listedProduct);
        MatrixFixture m({listed}, 0.5);
        ASSERT_NE(m.pane, nullptr);
        // A filled list starts no search of its own, so it is asked for here.
        m.pane->newHandset(QStringLiteral("add"));
        testing_support::runUntil([&] { return !m.pane->isScanning(); }, 30.0, 0.01);
        TarnexAlertSheet* sheet = m.f->tarnex->alertSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->titleLabel()->text(), QString::fromUtf8(each.title));
    }
}

TEST(DeviceMatrixSearch, StopOrEscapeDuringIdentificationEndsWithoutTheNoNewPhonesSheet)
{
    for (bool byEscape : {false, true}) {
        testing_support::RealTimeScope realTime;
        SimulatedUsbPhone usb;
        ASSERT_TRUE(usb.attach());
        // Without settling time the search is still running when the constructor returns, as the
        // check below requires.
        MatrixFixture m({}, 0);
        ASSERT_NE(m.pane, nullptr);
        ASSERT_TRUE(m.pane->isScanning());
        testing_support::runFor(0.05);
        EXPECT_FALSE(m.f->tarnex->progressIndicator()->isHidden());
        if (byEscape) {
            // Qt fires window shortcuts only in the active window, so the window is activated
            // before the key is sent.
            m.f->window->activateWindow();
            QApplication::setActiveWindow(m.f->window.get());
            QTest::keyClick(m.f->window.get(), Qt::Key_Escape);
        } else {
            EXPECT_FALSE(platform::gui::saveGrab(m.f->window.get(), QStringLiteral("device-matrix-search")).isEmpty());
            m.f->tarnex->progressStopButton()->click();
        }
        // No time passes in between: the stop takes effect within the click or key press itself.
        EXPECT_FALSE(m.pane->isScanning()) << byEscape;
        // Gives an answer still on its way the time to arrive; it must neither open a sheet nor
        // add an entry.
        testing_support::runFor(1.0);
        const TarnexAlertSheet* sheet = m.f->tarnex->alertSheet();
        EXPECT_TRUE(sheet == nullptr || !sheet->isVisible())
            << sheet->titleLabel()->text().toStdString() << ": " << sheet->messageLabel()->text().toStdString();
        EXPECT_TRUE(m.f->tarnex->progressIndicator()->isHidden());
        EXPECT_EQ(m.f->list->count(), 0);
        EXPECT_EQ(m.f->tarnex->currentPaneIndex(), int(TarnexController::kMatrixIndex)) << "Escape only stopped";
        EXPECT_EQ(m.pane->statusLine()->text(), QStringLiteral("Choose your phone, or add a new one."));
        EXPECT_EQ(m.f->tarnex->messageTextField()->text(), QString());
    }
}

TEST(DeviceMatrixSearch, AKnownPhoneIsAttachedByItsSerialNumberElseAtItsPort)
{
    // Every modem here has the ids of the entry's model.
    struct Case {
        const char* name;
        const char* usbSerial;
        bool atItsPort;
        bool attached;
    };
    // A USB serial number decides wherever the modem has one: it finds the phone on another port
    // and rules out a different phone at the right port. Without one the entry counts as attached
    // when its port is there, as in the first case, and not when just a modem of the same model
    // is, as in the second.
    const Case cases[] = {
        {"no USB serial number, at its port", "", true, true},
        {"no USB serial number, its port gone: another phone of the model", "", false, false},
        {"its serial number on another port", "1234567890", false, true},
        {"another serial number at its port", "1234567899", true, false},
    };
    for (const Case& c : cases) {
        SimulatedUsbPhone usb;
        ASSERT_NE(usb.attachAnother("lg", QLatin1String(c.usbSerial)), nullptr);
        // An unrelated phone keeps the list from being empty, which would start a search; the
        // entry under test is passed to the pane directly.
        MatrixFixture m({usbPhone(QStringLiteral("35400000000003"), QStringLiteral("Shown"))}, 0.5);
        ASSERT_NE(m.pane, nullptr);
        QVariantMap entry = usbPhone(QStringLiteral("1234567890"), QStringLiteral("Known"));
        entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15321"));
        entry.insert(QStringLiteral("USB.VendorID"), 0x1004);
        entry.insert(QStringLiteral("USB.ProductID"), 0x6000);
        // Otherwise the entry keeps the port from usbPhone, where nothing is attached.
        if (c.atItsPort)
            entry.insert(QStringLiteral("USB.PortName"), usb.sim->slavePath());
        // Asked both ways: the plain check and the attempt to connect must agree.
        EXPECT_EQ(MatrixDeviceSelectionController::isAttachedOverUSB(entry), c.attached) << c.name;
        EXPECT_EQ(m.pane->connectViaUSB(entry), c.attached) << c.name;
    }
}

TEST(DeviceMatrixSearch, AKnownPhoneFoundOnAnotherPortKeepsThatPortAndIsNamedInsteadOfNoNewPhones)
{
    testing_support::RealTimeScope realTime;
    SimulatedUsbPhone usb;
    ASSERT_TRUE(usb.attach());
    // The phone's entry as an earlier search left it, on a tty it is no
    // longer on.
    QVariantMap known = usbPhone(QStringLiteral("354123012345672"), QStringLiteral("Office"));
    // The serial number equals the one the simulated phone reports, so the search recognises this
    // entry; its port is the stale one from usbPhone.
    known.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15321"));
    MatrixFixture m({known}, 0.5);
    ASSERT_NE(m.pane, nullptr);
    m.pane->newHandset(QStringLiteral("add"));
    ASSERT_TRUE(testing_support::runUntil([&] { return !m.pane->isScanning(); }, 20.0, 0.05));
    // Still one entry: the port was changed in place and no second one added.
    ASSERT_EQ(m.f->list->count(), 1);
    EXPECT_EQ(m.f->list->deviceEntry(0)->value(QStringLiteral("USB.PortName")).toString(), usb.sim->slavePath());
    ASSERT_NE(m.f->tarnex->alertSheet(), nullptr);
    EXPECT_TRUE(m.f->tarnex->alertSheet()->isVisible());
    EXPECT_EQ(m.f->tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("No new phones, but a known one moved"));
    // The message uses the model KU990 and not the list's own name "Office".
    EXPECT_EQ(m.f->tarnex->alertSheet()->messageLabel()->text(),
              QStringLiteral("KU990 is connected to another port now. The program will use that port: choose the "
                             "phone to connect it."));
}

}   // namespace
}   // namespace app_tests
