// A new user whose phone is on Bluetooth: from the main window's first pane,
// and from the message that no phone is attached by USB, into a phone
// window's teach-in sheet, through the choice of the phone and its pairing
// (the code on screen typed on the phone simulator behind the simulated
// Bluetooth stack) to the phone's open window.
#include "TarnexTestSupport.h"
#include "WizardPhoneSupport.h"

#include "app/DZDocumentController.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MobileDeviceDocument.h"
#include "app/ProgramModelQuery.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "app/TarnexProgramServices.h"

#include "DeviceDBTestSupport.h"
#include "PhoneSimulator.h"
#include "ServiceRecords.h"
#include "SimulatedUsbPhone.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "lumwick/ModelQuery.h"
#include "phone/MFDevice.h"
#include "platform/UserDefaults.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;
using testing_support::runUntil;

const QString kNewPhone = QStringLiteral("00:1e:75:11:22:33");

// A new user's main window (no phone known, no phone on USB) and one
// unpaired LG phone in Bluetooth reach.
struct NewBluetoothUser {
    NewBluetoothUser()
    {
        std::optional<phonesim::PhoneProfile> lg = phonesim::PhoneProfile::named(QStringLiteral("lg"));
        EXPECT_TRUE(lg && dir.isValid());
        phone = std::make_unique<phonesim::PhoneSimulator>(*lg);
        const QString socket = dir.filePath(QStringLiteral("phone.sock"));
        EXPECT_TRUE(phone->startListening(socket));
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        QString error;
        EXPECT_TRUE(stack->loadDevices(
            unpairedDevice(phonesim::ServiceRecords::deviceFile(kNewPhone, QStringLiteral("Anna's KU990"),
                                                                QStringLiteral("lg"), socket),
                           QString()),
            &error))
            << error.toStdString();
        useWizardStack(stack, {kNewPhone});
        useKU990DeviceDB(QStringLiteral("bluetooth-first-phone"));
        ModelQuery::setShared(&query);

        forgetSharedPhones();
        f = std::make_unique<TarnexFixture>(QVariantList{}, false, true, true);
        f->tarnex->setServices(std::make_unique<TarnexProgramServices>(DeviceList::sharedDeviceList()));
        f->app.controller->awakeFromNib();
        documents = std::make_unique<DZDocumentController>(f->app.controller.get());
        f->window->resize(900, 640);
        f->start();
    }
    ~NewBluetoothUser()
    {
        documents.reset();
        runFor(0.1);
        f.reset();
        forgetSharedPhones();
        ModelQuery::setShared(nullptr);
        platform::BluetoothStack::setShared(nullptr);
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
    static void forgetSharedPhones()
    {
        DeviceList& shared = DeviceList::sharedDeviceList();
        while (shared.count() > 0)
            shared.deleteDevice(0);
    }
    // The phone window whose teach-in sheet is up; nullptr while none is.
    DeviceWindowController* teachInWindow() const
    {
        for (MobileDeviceDocument* document : documents->documents()) {
            DeviceWindowController* window = document->getDeviceWindowController();
            if (window && window->getTeachInPrefs()->teachInPanelSheet()
                && window->getTeachInPrefs()->teachInPanelSheet()->isVisible())
                return window;
        }
        return nullptr;
    }

    testing_support::OutsideInputScope outside;
    SimulatedUsbPhone usb; // nothing attached
    QTemporaryDir dir;
    std::unique_ptr<phonesim::PhoneSimulator> phone;
    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    ProgramModelQuery query;
    std::unique_ptr<TarnexFixture> f;
    std::unique_ptr<DZDocumentController> documents;
};

TEST(BluetoothFirstPhone, WelcomePaneLeadsThroughChoiceAndPairingToTheOpenPhoneWindow)
{
    NewBluetoothUser u;
    ASSERT_EQ(u.f->tarnex->currentControllerName(), key(tarnexkeys::kWelcomePane));
    auto* label = u.f->window->findChild<QLabel*>(QStringLiteral("addPhoneLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QLatin1String("href=\"bluetooth\""))) << label->text().toStdString();
    EXPECT_TRUE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    Q_EMIT label->linkActivated(QStringLiteral("bluetooth"));

    ASSERT_TRUE(runUntil([&] { return u.teachInWindow() != nullptr; }, 5.0, 0.05)) << "a phone window's teach-in";
    DeviceWindowController* window = u.teachInWindow();
    TeachInPrefsHandler* teachIn = window->getTeachInPrefs();
    DeviceSelectionController* selection = teachIn->deviceSelectionController();
    ASSERT_TRUE(runUntil([&] { return rowOf(selection, kNewPhone) >= 0; }, 15.0, 0.05)) << "the inquiry finds it";
    selection->selectRow(rowOf(selection, kNewPhone));
    ASSERT_TRUE(runUntil([&] { return teachIn->finishButton()->isEnabled(); }, 30.0, 0.05))
        << "the phone is checked and may be taken";
    teachIn->finishButton()->click();
    ASSERT_TRUE(runUntil([&] { return teachIn->selectedTab() == QLatin1String("Pairing"); }, 5.0, 0.05));
    ASSERT_TRUE(runUntil([&] { return !pairingCodeOnScreen().isEmpty(); }, 5.0, 0.05));
    ASSERT_TRUE(runUntil([&] { return teachIn->selectedTab() == QLatin1String("Backup"); }, 60.0, 0.05))
        << "paired, added and opened; tab " << teachIn->selectedTab().toStdString() << ", error "
        << teachIn->pairErrID()->text().toStdString();
    EXPECT_TRUE(u.stack->deviceWithAddressString(kNewPhone)->isPaired());
    teachIn->finishButton()->click();
    runFor(0.3);
    EXPECT_FALSE(teachIn->teachInPanelSheet()->isVisible());

    // The phone's window is open on the phone, over Bluetooth, and the phone
    // is in the list for the next start.
    ASSERT_NE(window->getMFDevice(), nullptr);
    EXPECT_EQ(window->getMFDevice()->connType(), QStringLiteral("Bluetooth"));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_FALSE(platform::gui::saveGrab(window->window(), QStringLiteral("app-first-bluetooth-phone")).isEmpty());
    DeviceList stored(platform::UserDefaults::standard());
    ASSERT_EQ(stored.count(), 1);
    EXPECT_EQ(bluetoothAddressKey(stored.deviceEntry(0)->value(QStringLiteral("BT.BT_Address")).toString()), kNewPhone);

    // The main window has left its welcome for the phone list, which shows
    // the phone (and starts no search).
    ASSERT_TRUE(runUntil([&] { return u.f->tarnex->currentControllerName() == key(tarnexkeys::kSelectKnownDevice); },
                         5.0, 0.05))
        << u.f->tarnex->currentControllerName().toStdString();
    auto* phones = dynamic_cast<MatrixDeviceSelectionController*>(u.f->current());
    ASSERT_NE(phones, nullptr);
    runFor(0.3);
    EXPECT_EQ(phones->matrix()->numberOfCells(), 1);
    EXPECT_FALSE(phones->isScanning());
}

TEST(BluetoothFirstPhone, NoPhoneMessagesOfferTheBluetoothRoad)
{
    NewBluetoothUser u;
    // Add Phone: the search finds nothing on USB.
    u.f->tarnex->addPhonePressed();
    ASSERT_TRUE(
        runUntil([&] { return u.f->tarnex->alertSheet() && u.f->tarnex->alertSheet()->isVisible(); }, 5.0, 0.05));
    TarnexAlertSheet* sheet = u.f->tarnex->alertSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("No phone found"));
    EXPECT_TRUE(sheet->messageLabel()->text().contains(QLatin1String("Bluetooth")));
    ASSERT_TRUE(sheet->alternateButton()->isVisible());
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Add Bluetooth Phone…"));
    EXPECT_FALSE(platform::gui::saveGrab(sheet, QStringLiteral("app-no-phone-found")).isEmpty());
    sheet->alternateButton()->click();
    ASSERT_TRUE(runUntil([&] { return u.teachInWindow() != nullptr; }, 5.0, 0.05));
    // The window itself, not its address: a closed window's memory may hold
    // the next one.
    QPointer<DeviceWindowController> first = u.teachInWindow();
    ASSERT_TRUE(runUntil([&] { return rowOf(first->getTeachInPrefs()->deviceSelectionController(), kNewPhone) >= 0; },
                         15.0, 0.05))
        << "the phone choice lists the phone";
    first->getTeachInPrefs()->teachIn_Cancel();
    runFor(0.3);
    EXPECT_EQ(u.teachInWindow(), nullptr);

    // A search that found no new phone says the same.
    u.f->tarnex->warnNoNewPhones();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Add Bluetooth Phone…"));
    sheet->alternateButton()->click();
    ASSERT_TRUE(runUntil([&] { return u.teachInWindow() != nullptr; }, 5.0, 0.05));
    EXPECT_NE(u.teachInWindow(), first.data()) << "a window of its own";
    u.teachInWindow()->getTeachInPrefs()->teachIn_Cancel();
    runFor(0.3);
}

} // namespace
} // namespace app_tests
