/*
 * Checks that one line of text puts a simulated phone on the shared USB registry, either as a
 * modem on a tty path or as a storage phone over a folder. The tests install through
 * simulatedusb::install and read the result back from platform::UsbRegistry or through
 * DZUSBDeviceIdentifier. The shared registry outlives a single test, so each test ends by setting
 * it to null.
 */
#include "app/SimulatedUsb.h"

#include "platform/UsbRegistry.h"
#include "usbdevice/DZDeviceProperties.h"
#include "usbdevice/DZUSBDeviceIdentifier.h"

#include "VirtualTime.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SimulatedUsb, InstallsOneModemPhoneOnTheNamedTtyOrNothingForBadText)
{
    // The bad texts are blank ones, a vendor id without a product id, ids that are no number or
    // negative, one word too many, and a storage text without a folder or with incomplete or
    // unreadable ids.
    for (const char* bad : {"", "   ", "/dev/pts/9 4100", "/dev/pts/9 x 24576", "/dev/pts/9 1 2 3 4", "/dev/pts/9 -1 2",
                            "storage:", "storage: 0x1004 0x6000", "storage:/tmp 0x1004", "storage:/tmp 0x1004 y"}) {
        // Cleared in each round, so no registry of an earlier install is in place when the next
        // text is tried.
        platform::UsbRegistry::setShared(nullptr);
        EXPECT_FALSE(simulatedusb::install(QLatin1String(bad))) << bad;
    }
    // Ids may be hexadecimal or decimal: 24576 is the same number as 0x6000.
    ASSERT_TRUE(simulatedusb::install(QStringLiteral("/dev/pts/9 0x1004 24576 35412301")));
    const std::optional<QList<platform::UsbInterface>> interfaces = platform::UsbRegistry::shared().interfaces();
    ASSERT_TRUE(interfaces);
    ASSERT_EQ(interfaces->size(), 1);
    const platform::UsbInterface& modem = interfaces->first();
    EXPECT_EQ(modem.interfaceClass, platform::UsbRegistry::kClassCdcData);
    ASSERT_TRUE(modem.device);
    EXPECT_EQ(modem.device->ttyPaths, QStringList{QStringLiteral("/dev/pts/9")});
    EXPECT_EQ(modem.device->vendorId, 0x1004);
    EXPECT_EQ(modem.device->productId, 24576);
    EXPECT_EQ(modem.device->serialNumber, QStringLiteral("35412301"));

    // The path alone is enough, and the vendor id is then 0. The first interface listed is now
    // this modem, no longer the one with 0x1004.
    ASSERT_TRUE(simulatedusb::install(QStringLiteral("/dev/pts/10")));
    EXPECT_EQ(platform::UsbRegistry::shared().interfaces()->first().device->vendorId, 0);
    platform::UsbRegistry::setShared(nullptr);
}

// A storage phone is found by the program's USB scan as a storage phone
// whose one volume is the folder, not as a modem.
TEST(SimulatedUsb, InstallsAStoragePhoneWhoseVolumeIsTheFolder)
{
    const QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    ASSERT_TRUE(simulatedusb::install(QStringLiteral("storage:%1 0x1004 0x6000 0123456789").arg(volume.path())));

    // With only the second flag set the scan finds nothing, with only the first it finds the
    // phone, so the folder is not also reported as a modem.
    EXPECT_TRUE(DZUSBDeviceIdentifier(false, true).getUSBDevices().value().isEmpty());
    const QList<QVariantMap> found = DZUSBDeviceIdentifier(true, false).getUSBDevices().value();
    ASSERT_EQ(found.size(), 1);
    const DZDeviceProperties phone(found.first());
    EXPECT_EQ(phone.vendorID(), 0x1004);
    EXPECT_EQ(phone.productID(), 0x6000);
    // The serial number stays text; as a number it would lose its leading zero.
    EXPECT_EQ(phone.serialNumber(), QStringLiteral("0123456789"));
    ASSERT_EQ(phone.mountPoints().size(), 1);
    EXPECT_EQ(phone.mountPoints().first().toMap().value(QLatin1String(DZDeviceProperties::kMountPointKey)).toString(),
              volume.path());
    EXPECT_TRUE(platform::UsbRegistry::shared().interfaces()->first().device->ttyPaths.isEmpty());
    platform::UsbRegistry::setShared(nullptr);
}

// A modem whose tty goes is unplugged, and plugged in again once its tty is
// back at the same path (phonesim's device link comes back so).
TEST(SimulatedUsb, AModemWhoseTtyGoesIsUnpluggedAndPluggedInAgainWhenItIsBack)
{
    const testing_support::OutsideInputScope outside{0.05};
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tty = dir.filePath(QStringLiteral("ttyACM0"));
    // A plain file is enough as the tty: opening it for writing creates it, and the QFile closes
    // it on leaving the lambda.
    const auto makeTty = [&] {
        QFile file(tty);
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(makeTty());
    QStringList changes;
    // Registered before the install, so that the first arrival is recorded too.
    const int token = platform::UsbRegistry::addChangeHandler(
        [&](platform::UsbRegistry::Change change, const QString& location) {
            changes << (change == platform::UsbRegistry::Change::Added ? QStringLiteral("added ")
                                                                       : QStringLiteral("removed "))
                           + location;
        });
    ASSERT_TRUE(simulatedusb::install(tty + QStringLiteral(" 0x1004 0x6000 35412301")));
    const auto modems = [] { return platform::UsbRegistry::shared().interfaces().value_or(QList<platform::UsbInterface>()); };
    ASSERT_EQ(modems().size(), 1);

    ASSERT_TRUE(QFile::remove(tty));
    // The removal is awaited before the file is made again; otherwise the gap could pass unnoticed
    // and "removed 1-1" would be missing below.
    EXPECT_TRUE(testing_support::runUntil([&] { return modems().isEmpty(); }, 30.0, 0.05)) << "unplugged";
    ASSERT_TRUE(makeTty());
    EXPECT_TRUE(testing_support::runUntil([&] { return modems().size() == 1; }, 30.0, 0.05)) << "plugged in again";
    ASSERT_EQ(modems().size(), 1);
    EXPECT_EQ(modems().first().device->ttyPaths, QStringList{tty});
    EXPECT_EQ(modems().first().device->serialNumber, QStringLiteral("35412301"));
    // The whole list is compared, so a repeated notification would fail as well. The phone comes
    // back at its old location.
    EXPECT_EQ(changes, (QStringList{"added 1-1", "removed 1-1", "added 1-1"}));
    // The handler refers to the local list, so it has to be removed before the test returns.
    platform::UsbRegistry::removeChangeHandler(token);
    platform::UsbRegistry::setShared(nullptr);
}

}   // namespace
