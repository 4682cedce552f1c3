// The fixture of the teach-in and phone preferences sheet tests: a shown
// phone window on a simulated Bluetooth stack and a test device database.
#pragma once

#include "DeviceWindowTestSupport.h"
#include "QueueTestSupport.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/NSDefaultButton.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "devicewindow/TeachInPrefsKeys.h"
#include "devicewindow/TeachInTabView.h"
#include "devicewindow/media/MediaInputFormat.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "lumwick/BluetoothDeviceExpert.h"
#include "lumwick/BluetoothPairingController.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/DeviceSelectionController.h"
#include "lumwick/QVUIKit.h"
#include "phone/BackupRules.h"
#include "phone/PhoneFolders.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/CollapsibleBox.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace teachin_tests {

using namespace devicewindow_tests;
using testing_support::runFor;

// Shared by makePhone and the agent tests' simulated stack, so that a look-up by the phone's
// address finds the device set up there.
constexpr const char* kPhoneAddress = "00:12:34:56:78:9a";

// The shared list outlives the tests that filled it.
inline void emptyDeviceList()
{
    DeviceList& list = DeviceList::sharedDeviceList();
    while (list.count() > 0)
        list.deleteDevice(0);
}

// The description of a phone that syncs contacts, the calendar and messages.
inline std::shared_ptr<QVSyncDeviceDescription> teachInDescription()
{
    // Reads the shared device database, so it may be called only after SetUp has set the test
    // path. The values decide which organizer boxes can be ticked: 1 for contacts, calendar and
    // messages, 0 for notes and bookmarks.
    auto description = std::make_shared<QVSyncDeviceDescription>(qvDeviceDB::sharedDeviceDB());
    description->setDeviceFieldLengths({{"SyncML.syncContacts", 1},
                                        {"SyncML.syncCalendar", 1},
                                        {"SyncML.syncNotes", 0},
                                        {"SyncML.syncBookmarks", 0},
                                        {"SyncML.syncSMS", 1}});
    return description;
}

// Much of what SetUp installs is global to the process: the Bluetooth stack, the beep handler, the
// makers, the database path and the source of the shift key. It is in place before the controller
// is built.
class TeachInSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        markXT();
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        platform::BluetoothStack::setShared(stack);
        platform::gui::setBeepHandler([this] { ++beeps; });
        // Puts back the default makers, so none that an earlier test installed are used when this
        // window builds its parts.
        devicewindowmakers::makers() = {};
        emptyDeviceList();
        const QString path = buildTestDeviceDB(
            QStringLiteral("teach-in"),
            QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, "
                           "supportsTarnexLG) VALUES ('20001', 'LG+KU990', 'KU990', 'LG', 'lg', 1);"));
        qvDeviceDB::setDefaultDatabasePath(path);
        qvDeviceDB::releaseSharedDeviceDB();
        // The lambda reads the member when it is called, so a test sets shift before it starts the
        // teach-in.
        TeachInPrefsHandler::setShiftKeySource([this] { return shift; });
        controller = std::make_unique<DeviceWindowController>(&host);
        controller->window()->resize(720, 520);
        controller->window()->show();
        runFor(0.05);
    }
    void TearDown() override
    {
        // The phone is taken from the window before either is destroyed; a test may also have
        // given up the controller already.
        if (controller)
            controller->setMFDevice(nullptr);
        controller.reset();
        device.reset();
        // This source and the beep handler capture the fixture, so both are replaced before it is
        // destroyed.
        TeachInPrefsHandler::setShiftKeySource({});
        // The agent folder and the media-format path are set by single tests and cleared here for
        // all of them, so the next test does not inherit a folder that is gone.
        TeachInPrefsHandler::setAgentFolder(QString());
        mediaformat::setMediaInputFormatPath(QString());
        emptyDeviceList();
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
        platform::gui::setBeepHandler({});
        platform::BluetoothStack::setShared(nullptr);
    }

    TeachInPrefsHandler* handler() { return controller->getTeachInPrefs(); }
    // A phone of the given model row over Bluetooth, without connections.
    std::shared_ptr<MFDevice> makePhone(QVariantMap row = {}, QVariantMap dict = {},
                                        const QString& connType = QStringLiteral("History"))
    {
        // Inserted over the caller's values: row and dict can add keys, such as the download
        // agent, but cannot change the model, the serial number or the address. The empty Makers
        // leave the phone without means to connect.
        row.insert(QStringLiteral("Dorvanti.Model"), QStringLiteral("KU990"));
        row.insert(QStringLiteral("Dorvanti.Manufacturer"), QStringLiteral("LG"));
        row.insert(QStringLiteral("Dorvanti.DeviceProtocol"), QStringLiteral("lg"));
        dict.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("35-00000001"));
        dict.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("20001"));
        dict.insert(QStringLiteral("BT.BT_Address"), QLatin1String(kPhoneAddress));
        return std::make_shared<MFDevice>(connType, std::make_shared<QVariantMap>(dict), row,
                                          teachInDescription(), MFDevice::Makers{});
    }
    // The sheet started on the window without phone.
    void startTeachIn()
    {
        // A failed assertion below ends this helper, not the test that called it.
        controller->openWizzard();
        runFor(0.05);
        ASSERT_TRUE(handler()->teachInPanelSheet()->isVisible());
    }
    // The phone was made and handed to the window, as the application does
    // after adding it.
    void handOver(QVariantMap row = {})
    {
        // The fixture owns the phone and the window gets a plain pointer, so a test that goes
        // round again calls setMFDevice(nullptr) before it resets device. The window must have the
        // phone before showTeachIn is called.
        device = makePhone(row);
        controller->setMFDevice(device.get());
        controller->showTeachIn();
        runFor(0.05);
    }
    std::shared_ptr<DeviceExpert> expertWith(const QVariantMap& properties)
    {
        // Stands for the wizard's choice of a phone, with the properties as its result. An error
        // is set by the test on the returned object before it is handed to the sheet.
        auto expert = std::make_shared<DeviceExpert>(handler()->deviceSelectionController());
        expert->setMainController(handler());
        expert->setDeviceProperties(properties);
        return expert;
    }
    void writeList(int phones)
    {
        // Gives the entries the serial numbers 35-00000100, 35-00000101 and so on, which differ
        // from the 35-00000001 of makePhone.
        for (int i = 0; i < phones; ++i)
            DeviceList::sharedDeviceList().addDevice(std::make_shared<QVariantMap>(
                QVariantMap{{QStringLiteral("Common.SerialNo"), QStringLiteral("35-0000010%1").arg(i)},
                            {QStringLiteral("Common.qvDeviceID"), QStringLiteral("20001")}}));
    }
    QString tab() { return handler()->selectedTab(); }
    static bool runUntilTeachIn(const std::function<bool()>& done) { return testing_support::runUntil(done, 20.0, 0.05); }

    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    RecordingHost host;
    std::unique_ptr<DeviceWindowController> controller;
    std::shared_ptr<MFDevice> device;
    bool shift = false;
    int beeps = 0;
};

} // namespace teachin_tests
