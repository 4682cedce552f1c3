/*
 * Checks the scan that turns USB interfaces into one dictionary for each phone, and the registries
 * that feed it. Most tests fill a simulated registry with devices and interfaces first and then
 * scan, because a scan reports what the registry holds at that moment. A modem phone is recognised
 * by a CDC data interface together with serial port names, a storage phone by a mass storage
 * interface with a mounted volume. The later tests cover the packing of bus paths into numbers,
 * the parsing of the mount table, and the udev registry on the running system and on a made-up
 * sysfs tree.
 */
#include "usbdevice/DZUSBDeviceIdentifier.h"
#include "platform/UsbRegistrySimulated.h"
#include "platform/UsbRegistryUdev.h"

#include "FakeSysfs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::UsbDevice;
using platform::UsbRegistry;
using platform::UsbRegistrySimulated;

namespace {

// Gives a device that passes as a modem phone once a CDC data interface is added to it. The
// default serial has eight characters, so a scan reports it padded as 0035201234. Tests with
// several phones pass different locations, since modems at one location are merged into one.
UsbDevice modemPhone(const QString& location, const QString& serial = QStringLiteral("35201234"))
{
    UsbDevice d;
    d.location = location;
    d.vendorId = 0x1004;
    d.productId = 0x6000;
    d.vendorName = QStringLiteral("LG Electronics");
    d.productName = QStringLiteral("LG CDMA USB Modem");
    d.serialNumber = serial;
    d.ttyPaths = {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyACM1")};
    return d;
}

// The serial is fixed at 123, reported as 0000000123; a test that has to tell two storage phones
// apart must change it. Whether the phone is reported depends on the volumes passed in, as at
// least one needs a mount point.
UsbDevice storagePhone(const QString& location, QList<platform::UsbVolume> volumes)
{
    UsbDevice d;
    d.location = location;
    d.vendorId = 0x0421;
    d.productId = 0x0076;
    d.vendorName = QStringLiteral("Nokia");
    d.productName = QStringLiteral("Nokia 6300");
    d.serialNumber = QStringLiteral("123");
    d.volumes = std::move(volumes);
    return d;
}

class DZUSBDeviceIdentifierTest : public ::testing::Test {
protected:
    // Makes a new identifier for each call, so nothing carries over between scans but the
    // fixture's registry, which outlives it. The result has no value when the registry cannot be
    // reached, and an empty list when it was read and held no matching phone.
    std::optional<QList<QVariantMap>> scan(bool storage = true, bool modem = true)
    {
        DZUSBDeviceIdentifier identifier(storage, modem);
        identifier.setRegistry(&registry);
        return identifier.getUSBDevices();
    }

    UsbRegistrySimulated registry;
};

} // namespace

TEST(TenDigitSerNoTest, NormalisesToTenCharacters)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("123"), QStringLiteral("0000000123")},
        {QStringLiteral("ABCDEFGHIJ"), QStringLiteral("ABCDEFGHIJ")},
        {QStringLiteral("123456789012"), QStringLiteral("3456789012")},
        {QStringLiteral(""), QStringLiteral("0000000000")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tenDigitSerNo(c.in), c.out) << c.in.toStdString();
        // QString treats a null and an empty string as equal in a comparison, so the null case
        // needs this second check. It matters because null means no serial at all, while an empty
        // one is padded to ten zeros.
        EXPECT_EQ(tenDigitSerNo(c.in).isNull(), c.out.isNull()) << c.in.toStdString();
    }
}

TEST_F(DZUSBDeviceIdentifierTest, TwoCdcDataInterfacesAtOneLocationAreOnePhone)
{
    // Two control and data pairs, as on a phone with two serial ports. Interfaces 1 and 3 both
    // match the CDC data class, yet they share location 1-1.4 and must give a single dictionary.
    auto phone = registry.addDevice(modemPhone(QStringLiteral("1-1.4")));
    registry.addInterface(phone, 0, UsbRegistry::kClassCdcControl, 2);
    registry.addInterface(phone, 1, UsbRegistry::kClassCdcData);
    registry.addInterface(phone, 2, UsbRegistry::kClassCdcControl, 2);
    registry.addInterface(phone, 3, UsbRegistry::kClassCdcData);

    const auto found = scan();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    const QVariantMap& d = found->first();
    EXPECT_EQ(d.value("vendorId").toInt(), 0x1004);
    EXPECT_EQ(d.value("productId").toInt(), 0x6000);
    EXPECT_EQ(d.value("vendor").toString(), QStringLiteral("LG Electronics"));
    EXPECT_EQ(d.value("product").toString(), QStringLiteral("LG CDMA USB Modem"));
    // The device has two ports, ttyACM0 and ttyACM1; the first in the list is reported.
    EXPECT_EQ(d.value("portName").toString(), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(d.value("serialNumber").toString(), QStringLiteral("0035201234"));
    EXPECT_FALSE(d.contains("locationID")) << "the plain scan strips the location";
}

TEST_F(DZUSBDeviceIdentifierTest, ModemPhonesAtTwoLocationsAreSortedByLocation)
{
    // Added in the reverse of the expected order, so that the order of the result can come only
    // from the sort: 1-3 packs to 0x01300000 and 2-1 to 0x02100000.
    auto second = registry.addDevice(modemPhone(QStringLiteral("2-1"), QStringLiteral("BBBBBBBBBB")));
    auto first = registry.addDevice(modemPhone(QStringLiteral("1-3"), QStringLiteral("AAAAAAAAAA")));
    registry.addInterface(second, 1, UsbRegistry::kClassCdcData);
    registry.addInterface(first, 1, UsbRegistry::kClassCdcData);

    const auto found = scan();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2);
    EXPECT_EQ(found->at(0).value("serialNumber").toString(), QStringLiteral("AAAAAAAAAA"));
    EXPECT_EQ(found->at(1).value("serialNumber").toString(), QStringLiteral("BBBBBBBBBB"));
}

TEST_F(DZUSBDeviceIdentifierTest, ModemNeedsTtyNamesAndCdcDataClass)
{
    // Each of these devices lacks one thing and is complete otherwise, and each has its own
    // location, so no rejection can be put down to another cause or to pruning.
    UsbDevice noTty = modemPhone(QStringLiteral("1-1"));
    noTty.ttyPaths.clear();
    UsbDevice noVendor = modemPhone(QStringLiteral("1-2"));
    noVendor.vendorName.clear();
    UsbDevice noProduct = modemPhone(QStringLiteral("1-3"));
    noProduct.productName.clear();
    registry.addInterface(registry.addDevice(noTty), 1, UsbRegistry::kClassCdcData);
    registry.addInterface(registry.addDevice(noVendor), 1, UsbRegistry::kClassCdcData);
    registry.addInterface(registry.addDevice(noProduct), 1, UsbRegistry::kClassCdcData);
    // A CDC control interface alone is no modem phone here.
    registry.addInterface(registry.addDevice(modemPhone(QStringLiteral("1-4"))), 0, UsbRegistry::kClassCdcControl);

    const auto found = scan();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEmpty());
}

TEST_F(DZUSBDeviceIdentifierTest, SerialNumbersOfSixteenOrMoreAreCutBeforeNormalising)
{
    // Cut to 15 first ("ABCDEFGHIJKLMNO"), then the last ten are kept.
    auto phone = registry.addDevice(modemPhone(QStringLiteral("1-1"), QStringLiteral("ABCDEFGHIJKLMNOPQR")));
    registry.addInterface(phone, 1, UsbRegistry::kClassCdcData);
    // A null serial must leave the key out altogether, not give ten zeros that would look like a
    // real number shared by all such phones.
    UsbDevice noSerial = modemPhone(QStringLiteral("1-2"), QString());
    registry.addInterface(registry.addDevice(noSerial), 1, UsbRegistry::kClassCdcData);

    const auto found = scan();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2);
    // Without the first cut, the last ten of the 18 characters would be IJKLMNOPQR.
    EXPECT_EQ(found->at(0).value("serialNumber").toString(), QStringLiteral("FGHIJKLMNO"));
    EXPECT_FALSE(found->at(1).contains("serialNumber"));
}

TEST_F(DZUSBDeviceIdentifierTest, UnmountedStorageVolumeIsNotReported)
{
    // The volume exists but has no mount point, so there is no folder to reach the phone's files
    // through.
    auto phone = registry.addDevice(storagePhone(QStringLiteral("1-2"), {{QStringLiteral("sdb1"), QString()}}));
    registry.addInterface(phone, 0, UsbRegistry::kClassMassStorage, 6);

    const auto found = scan();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEmpty());
}

TEST_F(DZUSBDeviceIdentifierTest, StorageWithTwoVolumesIsReportedOnceWithBothMountPoints)
{
    // The whole disk sdb is listed without a mount point beside its mounted partition. It is left
    // out of the mount points, but does not keep the phone from being reported.
    auto phone = registry.addDevice(storagePhone(QStringLiteral("1-2"),
                                                 {{QStringLiteral("sdb"), QString()},
                                                  {QStringLiteral("sdb1"), QStringLiteral("/media/u/PHONE")},
                                                  {QStringLiteral("sdc1"), QStringLiteral("/media/u/CARD")}}));
    // Internal memory and card: two storage interfaces of one device.
    registry.addInterface(phone, 0, UsbRegistry::kClassMassStorage, 6);
    registry.addInterface(phone, 1, UsbRegistry::kClassMassStorage, 6);

    const auto found = scan();
    ASSERT_TRUE(found);
    // Storage dictionaries carry no location to prune by, so the second interface must be
    // recognised as the same device in another way than for modems.
    ASSERT_EQ(found->size(), 1);
    const QVariantMap& d = found->first();
    EXPECT_EQ(d.value("vendor").toString(), QStringLiteral("Nokia"));
    EXPECT_EQ(d.value("productId").toInt(), 0x0076);
    EXPECT_EQ(d.value("serialNumber").toString(), QStringLiteral("0000000123"));
    EXPECT_FALSE(d.contains("portName"));
    const QVariantList mounts = d.value("mountPoints").toList();
    ASSERT_EQ(mounts.size(), 2);
    EXPECT_EQ(mounts[0].toMap().value("bsdName").toString(), QStringLiteral("sdb1"));
    EXPECT_EQ(mounts[0].toMap().value("mountPoint").toString(), QStringLiteral("/media/u/PHONE"));
    EXPECT_EQ(mounts[1].toMap().value("bsdName").toString(), QStringLiteral("sdc1"));
    EXPECT_EQ(mounts[1].toMap().value("mountPoint").toString(), QStringLiteral("/media/u/CARD"));
}

TEST_F(DZUSBDeviceIdentifierTest, KindsAskedForAreTheOnlyOnesReported)
{
    auto modem = registry.addDevice(modemPhone(QStringLiteral("1-1")));
    registry.addInterface(modem, 1, UsbRegistry::kClassCdcData);
    auto storage = registry.addDevice(storagePhone(QStringLiteral("1-2"), {{QStringLiteral("sdb1"), QStringLiteral("/m")}}));
    // No subclass is given here, whereas other tests pass 6; the phone is reported in both cases.
    registry.addInterface(storage, 0, UsbRegistry::kClassMassStorage);

    const auto modemsOnly = scan(false, true);
    ASSERT_TRUE(modemsOnly);
    ASSERT_EQ(modemsOnly->size(), 1);
    EXPECT_TRUE(modemsOnly->first().contains("portName"));

    const auto storageOnly = scan(true, false);
    ASSERT_TRUE(storageOnly);
    ASSERT_EQ(storageOnly->size(), 1);
    EXPECT_TRUE(storageOnly->first().contains("mountPoints"));

    // Asking for neither kind is not a failure: the result has a value, an empty list.
    EXPECT_TRUE(scan(false, false)->isEmpty());
}

TEST_F(DZUSBDeviceIdentifierTest, UnreachableRegistryAnswersNothing)
{
    registry.setReachable(false);
    // No value is different from an empty list, which lets a caller tell a failed look at the bus
    // from a bus without phones.
    EXPECT_FALSE(scan());
}

TEST(DZUSBDeviceIdentifierPruneTest, DropsEqualLocationsAndKeepsOrder)
{
    // The tag plays no part in pruning. It shows which of two entries with one location was kept:
    // a and a2 share 0x01100000, and a, the earlier one, stays.
    auto at = [](int location, const char* tag) {
        return QVariantMap{{"locationID", location}, {"tag", tag}};
    };
    const QList<QVariantMap> pruned = DZUSBDeviceIdentifier::arraySortedAndPrunedWith(
        {at(0x02100000, "c"), at(0x01100000, "a"), at(0x01100000, "a2"), at(0x01200000, "b")});
    QStringList tags;
    for (const QVariantMap& d : pruned)
        tags << d.value("tag").toString();
    EXPECT_EQ(tags, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(DZUSBDeviceIdentifier::isInReturnUSBList(pruned, 0x01200000));
    EXPECT_FALSE(DZUSBDeviceIdentifier::isInReturnUSBList(pruned, 0x01300000));
}

TEST(UsbRegistryTest, PacksBusPathIntoLocationNumber)
{
    // The bus number fills the top byte and each port of the path takes the next hex digit from
    // the left: bus 1, port 1, port 4 gives 01, 1, 4 and then zeros.
    EXPECT_EQ(UsbRegistry::packLocation(QStringLiteral("1-1.4")), 0x01140000u);
    EXPECT_EQ(UsbRegistry::packLocation(QStringLiteral("3-2")), 0x03200000u);
    // A root hub has no port path, so it packs to 0.
    EXPECT_EQ(UsbRegistry::packLocation(QStringLiteral("usb1")), 0u);
    // Filling from the left keeps devices behind a hub next to that hub: 0x01140000 sorts before
    // 0x01200000.
    EXPECT_LT(UsbRegistry::packLocation(QStringLiteral("1-1.4")), UsbRegistry::packLocation(QStringLiteral("1-2")));
}

TEST(UsbRegistryTest, MountInfoGivesMountPointsByDeviceNumber)
{
    // In each line the third field is the device number and the fifth the mount point. The kernel
    // writes a space in a path as \040, which has to be turned back or the folder would not be
    // found.
    const QByteArray info = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "40 22 8:17 / /media/u/MY\\040PHONE rw - vfat /dev/sdb1 rw\n"
                            "41 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n";
    const QHash<QString, QString> mounts = platform::UsbRegistryUdev::parseMountInfo(info);
    EXPECT_EQ(mounts.value("8:1"), QStringLiteral("/"));
    // Device 8:17 is mounted twice, and the first line wins over /mnt/again.
    EXPECT_EQ(mounts.value("8:17"), QStringLiteral("/media/u/MY PHONE"));
    EXPECT_FALSE(mounts.contains("8:33"));
}

TEST(UsbRegistryTest, UdevRegistryScansWithoutPrivileges)
{
    // Whatever is plugged in, the real registry answers without root, and a
    // scan of it yields only well-formed phones.
    platform::UsbRegistryUdev udevRegistry;
    const auto interfaces = udevRegistry.interfaces();
    ASSERT_TRUE(interfaces);
    DZUSBDeviceIdentifier identifier;
    identifier.setRegistry(&udevRegistry);
    const auto found = identifier.getUSBDevices();
    ASSERT_TRUE(found);
    for (const QVariantMap& d : *found)
        EXPECT_TRUE(d.contains("portName") || d.contains("mountPoints"));
}

// A root hub with a storage phone (a disk with a mounted and an unmounted
// partition) and a hub with a modem phone behind it, as sysfs shows them.
TEST(UsbRegistryTest, UdevRegistryReadsSysfsAndTheMountTable)
{
    QTemporaryDir dir;
    testing_support::FakeSysfs sysfs(dir.filePath("sys"));
    // In sysfs a device behind a hub lies in a folder below that hub. The tree nests the same way,
    // so a search that goes too deep would give a hub the ports or disks of its phones.
    const QString root = "pci0000:00/0000:00:14.0/usb1";
    sysfs.addUsbDevice(root, "1d6b", "0002", "Linux Foundation", "xHCI Host Controller");
    sysfs.addInterface(root + "/1-0:1.0", 0, 9);
    const QString storage = root + "/1-2";
    sysfs.addUsbDevice(storage, "1004", "6000", "LG Electronics Inc.", "LG Mobile", "LGE0123456789AB");
    sysfs.addInterface(storage + "/1-2:1.0", 0, 8, 6);
    const QString disk = storage + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    // The device numbers are the link between sysfs and the mount table: sdb is 8:16, and its
    // partitions are 8:17 and 8:18.
    sysfs.addBlock(disk, "8:16");
    sysfs.addBlock(disk + "/sdb1", "8:17");
    sysfs.addBlock(disk + "/sdb2", "8:18");
    const QString hub = root + "/1-3";
    sysfs.addUsbDevice(hub, "05e3", "0608", "GenesysLogic", "USB2.0 Hub");
    sysfs.addInterface(hub + "/1-3:1.0", 0, 9);
    const QString modem = hub + "/1-3.1";
    sysfs.addUsbDevice(modem, "1004", "618f", "LG Electronics Inc.", "LG Modem", "35201234");
    sysfs.addInterface(modem + "/1-3.1:1.0", 0, 2, 2);
    sysfs.addInterface(modem + "/1-3.1:1.1", 1, 10);
    // The port hangs below the control interface 1.0, while the scan looks for the data interface
    // 1.1. It works because port names are gathered for the whole device.
    sysfs.addTty(modem + "/1-3.1:1.0/tty/ttyACM0");
    const QString mountInfo = dir.filePath("mountinfo");
    QFile table(mountInfo);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Only 8:17 is in the table, so sdb1 gets a mount point while sdb and sdb2 keep an empty one.
    table.write(testing_support::mountInfoLine("8:17", "/media/u/LG PHONE").toUtf8());
    table.close();

    platform::UsbRegistryUdev registry({sysfs.root(), mountInfo});
    const auto interfaces = registry.interfaces();
    ASSERT_TRUE(interfaces);
    // Each interface becomes one line of text, so a single comparison covers the order, the ids,
    // the class and what was attached to the device.
    QStringList seen;
    for (const platform::UsbInterface& intf : *interfaces) {
        QStringList volumes;
        for (const platform::UsbVolume& volume : intf.device->volumes)
            volumes << volume.bsdName + "=" + volume.mountPoint;
        // The last arg call takes both lists at once, so that text from the first is not searched
        // for place markers when the second is put in.
        seen << QString("%1 %2:%3 class %4 %5 [%6] [%7]")
                    .arg(intf.device->location)
                    .arg(intf.device->vendorId, 4, 16, QChar('0'))
                    .arg(intf.device->productId, 4, 16, QChar('0'))
                    .arg(intf.interfaceClass)
                    .arg(intf.device->locationID, 8, 16, QChar('0'))
                    .arg(intf.device->ttyPaths.join(","), volumes.join(","));
    }
    // Each device keeps what is below it, not what a device on a hub below has.
    EXPECT_EQ(
        seen.join("\n").toStdString(),
        QStringList({"1-2 1004:6000 class 8 01200000 [] [sdb=,sdb1=/media/u/LG PHONE,sdb2=]",
                     "1-3 05e3:0608 class 9 01300000 [] []", "1-3.1 1004:618f class 2 01310000 [/dev/ttyACM0] []",
                     "1-3.1 1004:618f class 10 01310000 [/dev/ttyACM0] []", "usb1 1d6b:0002 class 9 00000000 [] []"})
            .join("\n")
            .toStdString());

    DZUSBDeviceIdentifier identifier(true, true);
    identifier.setRegistry(&registry);
    const auto found = identifier.getUSBDevices();
    ASSERT_TRUE(found);
    // Four devices are in the tree; the root hub and the hub at 1-3 have neither ports nor mounted
    // volumes and drop out.
    ASSERT_EQ(found->size(), 2);
    const QVariantList mounts{QVariantMap{{"bsdName", "sdb1"}, {"mountPoint", "/media/u/LG PHONE"}}};
    EXPECT_EQ(found->at(0).value("mountPoints").toList(), mounts);
    // LGE0123456789AB has 15 characters, so nothing is cut from its end and the last ten are kept.
    EXPECT_EQ(found->at(0).value("serialNumber").toString(), "23456789AB");
    EXPECT_EQ(found->at(1).value("portName").toString(), "/dev/ttyACM0");

    // Unmounted, the storage phone is not reported; without sysfs nothing is.
    ASSERT_TRUE(QFile::remove(mountInfo));
    // The same identifier and registry are used again. The storage phone is gone from the result,
    // so the mount table is read anew for each scan, and a missing table means no mounts, not a
    // failed scan.
    const auto unmounted = identifier.getUSBDevices();
    ASSERT_TRUE(unmounted);
    ASSERT_EQ(unmounted->size(), 1);
    EXPECT_TRUE(unmounted->at(0).contains("portName"));
    platform::UsbRegistryUdev nowhere({dir.filePath("nosys"), mountInfo});
    EXPECT_FALSE(nowhere.interfaces());
}

TEST_F(DZUSBDeviceIdentifierTest, EveryStoragePhoneIsReportedBesideModems)
{
    // Storage dictionaries carry no location: none of them is a duplicate of
    // another phone, whatever the sort put before it.
    auto first = registry.addDevice(storagePhone(QStringLiteral("1-2"), {{QStringLiteral("sdb1"), QStringLiteral("/a")}}));
    registry.addInterface(first, 0, UsbRegistry::kClassMassStorage);
    auto modem = registry.addDevice(modemPhone(QStringLiteral("1-1")));
    registry.addInterface(modem, 1, UsbRegistry::kClassCdcData);
    UsbDevice other = storagePhone(QStringLiteral("1-3"), {{QStringLiteral("sdc1"), QStringLiteral("/b")}});
    // The serial is all that tells the two storage phones apart in the list below.
    other.serialNumber = QStringLiteral("456");
    registry.addInterface(registry.addDevice(other), 0, UsbRegistry::kClassMassStorage);

    const auto found = scan();
    ASSERT_TRUE(found);
    QStringList kinds;
    for (const QVariantMap& d : *found)
        kinds << (d.contains("portName") ? QStringLiteral("modem") : d.value("serialNumber").toString());
    // Sorted because the place of storage phones among the modems is not promised; the test asks
    // only that all three are there.
    kinds.sort();
    EXPECT_EQ(kinds, QStringList({"0000000123", "0000000456", "modem"}));
}
