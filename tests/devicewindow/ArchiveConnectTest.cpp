// Connecting a listed phone from an archive's window, which takes no phone
// itself: only a phone that is there is connected (it comes in a window of its
// own); for one that is not, nothing is tried and the user is told why.
#include "../links/UsbPhoneFixture.h"
#include "DeviceWindowTestSupport.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "links/USBSerialATChannel.h"
#include "platform/UserDefaults.h"
#include "widgets/TarnexAlertSheet.h"

#include <QLabel>

namespace {

using namespace devicewindow_tests;
using testing_support::runFor;

// Finds a phone over USB as the application does (its tty is attached), and
// records every try.
class FindingHost : public RecordingHost {
public:
    // Succeeds only if the entry's tty is attached. The recorded words start with "find ", which
    // the test uses to pick the tries out of the other calls.
    int tryToFindUSBSerialDevice(const QVariantMap& entry, DeviceWindowController*) override
    {
        calls << QStringLiteral("find usb serial");
        return USBSerialATChannel::isConnectionAvailable(entry) ? 0 : -1;
    }
    int tryToFindUSBStoragDevice(const QVariantMap&, DeviceWindowController*) override
    {
        calls << QStringLiteral("find usb storage");
        // Fails each time, as the Bluetooth try does, so a window that tries every way goes
        // through all three.
        return -1;
    }
    int tryToFindBluetoothDevice(const QVariantMap&, DeviceWindowController*) override
    {
        calls << QStringLiteral("find bluetooth");
        return -1;
    }
};

class ArchiveConnectTest : public UsbPhoneFixture {
protected:
    void SetUp() override
    {
        UsbPhoneFixture::SetUp();
        DeviceList& list = DeviceList::sharedDeviceList();
        // The list is shared by the process, so phones from elsewhere are taken out first.
        // Deleting index 0 works because the others move up.
        while (list.count() > 0)
            list.deleteDevice(0);
        const QString path = buildTestDeviceDB(
            QStringLiteral("archive-connect"),
            QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, "
                           "USB_Vendor, PS_USB_Model) VALUES ('20001', 'LG+KU990', 'KU990', 'LG', 'lg', 4100, 24576);"));
        // The path is set before the shared database is released, so the next use opens the test's
        // file and not one opened earlier. Its DEVICE_ID 20001 is what the listed phone's
        // Common.qvDeviceID refers to.
        qvDeviceDB::setDefaultDatabasePath(path);
        qvDeviceDB::releaseSharedDeviceDB();
        list.writeDevice(std::make_shared<QVariantMap>(
            QVariantMap{{QStringLiteral("Common.SerialNo"), QString::fromLatin1(kSerial)},
                        {QStringLiteral("Common.DeviceName"), QStringLiteral("KU990")},
                        {QStringLiteral("Common.qvDeviceID"), QStringLiteral("20001")},
                        {QStringLiteral("USB.ProductID"), kProduct}}));
        // Phones are numbered from 1 here, so index 0 becomes number 1. An index of -1 would
        // become 0, which the test's first check refuses.
        number = list.getIndexFor(QString::fromLatin1(kSerial)) + 1;
    }
    void TearDown() override
    {
        DeviceList& list = DeviceList::sharedDeviceList();
        while (list.count() > 0)
            list.deleteDevice(0);
        // Removed only after the list has been emptied, so that nothing written while deleting
        // stays in the user defaults for later tests.
        platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
        UsbPhoneFixture::TearDown();
    }
    int number = 0;
};

TEST_F(ArchiveConnectTest, AnArchiveWindowConnectsOnlyAPhoneThatIsThere)
{
    ASSERT_GE(number, 1);
    // The tries are compared in order as well as by name. A phone already open in its own window
    // counts as connected without any try, while an archive with no phone there makes no try and
    // reports failure.
    const struct {
        const char* name;
        bool archive;
        bool attached;
        bool open;
        bool connected;
        QStringList tries;
    } cases[] = {
        {"archive, phone attached by USB", true, true, false, true, {QStringLiteral("find usb serial")}},
        {"archive, phone open in its own window", true, false, true, true, {}},
        {"archive, phone not there", true, false, false, false, {}},
        // A live phone's window takes the phone itself, so it tries every way.
        {"live window, phone not there",
         false,
         false,
         false,
         false,
         {QStringLiteral("find usb serial"), QStringLiteral("find usb storage"), QStringLiteral("find bluetooth")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry is kept between the cases, so a phone attached for one would still be found
        // in the next.
        registry->clear();
        if (c.attached)
            attachPhone("lg");
        // Made before the window, which keeps a pointer to it, and so destroyed after it. A new
        // host for each case also starts with no recorded calls.
        FindingHost host;
        if (c.open)
            host.connectedSerials << QString::fromLatin1(kSerial);
        DeviceWindowController window(&host);
        window.window()->resize(720, 480);
        const auto device = c.archive ? makeDevice("History") : makeDevice(MFDevice::kUSBSerial);
        window.setMFDevice(device.get());
        window.showWindow();
        runFor(0.05);
        ASSERT_NE(window.centers()->historyView(), nullptr);

        EXPECT_EQ(window.connectDeviceNr(number), c.connected);
        EXPECT_EQ(host.calls.filter(QStringLiteral("find ")), c.tries);
        EXPECT_FALSE(window.overlay().isShown());
        TarnexAlertSheet* alert = window.alertSheet();
        // The pointer is tested first, since a window that had nothing to tell may have no alert
        // at all.
        const bool told = alert && alert->isVisible();
        EXPECT_EQ(told, !c.connected) << "a phone that was not connected is told";
        if (told) {
            EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Connection failed"));
            EXPECT_EQ(alert->messageLabel()->text(),
                      QStringLiteral("The phone could not be opened. Check that it is switched on and connected, "
                                     "then try again."));
            alert->close();
        }
        // The window was given a bare pointer, and the device, being declared later, is destroyed
        // before the window. Taking it out here keeps the window from holding a dead device while
        // it closes.
        window.setMFDevice(nullptr);
    }
}

} // namespace
