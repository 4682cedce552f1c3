/*
 * Checks how a storage phone gets a lasting serial number and is found again by it. Temporary
 * folders play the phone's mounted volumes. The static functions take a dictionary as a scan would
 * give it and look for a serial in turn in the USB data, in the marker qv_serno0.plist and in the
 * marker qv_serno1.plist, and write the latter if there is none. The finding tests instead put a
 * phone on a simulated bus and ask a device made from stored properties for its current
 * information.
 */
#include "usbdevice/DZUSBStorageDevice.h"
#include "platform/PropertyList.h"
#include "platform/UsbRegistrySimulated.h"

#include "HangGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using platform::UsbDevice;
using platform::UsbRegistry;

namespace {

class DZUSBStorageDeviceTest : public ::testing::Test {
protected:
    QVariantMap mountPoint(const QTemporaryDir& dir, const char* bsd)
    {
        return {{"bsdName", bsd}, {"mountPoint", dir.path()}};
    }
    // Leaves the keys out, instead of storing empty values, when there are no mounts or the serial
    // is null. That is how a phone without volumes or without a USB serial looks to the code under
    // test.
    QVariantMap foundWith(QVariantList mounts, const QString& serial = QString())
    {
        QVariantMap found{{"vendorId", 0x1004}, {"productId", 0x61f1}};
        if (!mounts.isEmpty())
            found.insert("mountPoints", mounts);
        if (!serial.isNull())
            found.insert("serialNumber", serial);
        return found;
    }
    void writeMarker(const QTemporaryDir& dir, const char* file, const QString& serial)
    {
        // An ASSERT returns from this helper only, which has to be void for it; the calling test
        // runs on and is marked as failed.
        ASSERT_TRUE(platform::plist::writeFile(dir.filePath(file), QVariantMap{{"quorvalis serial number", serial}}));
    }
    // A storage phone on the simulated bus, its volumes mounted on the folders.
    void attachPhone(int vendor, const QString& usbSerial)
    {
        // Only volume1 and volume2 belong to this phone, so a marker on volume3 would not be seen
        // by find. With a null USB serial the marker decides; any other serial comes before it.
        UsbDevice d;
        d.location = QStringLiteral("1-1");
        d.vendorId = vendor;
        d.productId = 0x61f1;
        d.vendorName = QStringLiteral("LG Electronics Inc.");
        d.productName = QStringLiteral("LG Mobile");
        d.serialNumber = usbSerial;
        d.volumes = {{QStringLiteral("sdb1"), volume1.path()}, {QStringLiteral("sdc1"), volume2.path()}};
        registry.addInterface(registry.addDevice(d), 0, UsbRegistry::kClassMassStorage);
    }
    // Builds a new device from the stored properties for each call, so that several lookups in one
    // test do not affect each other. No value means that no phone on the bus matched.
    std::optional<QVariantMap> find(const QVariantMap& stored)
    {
        DZUSBStorageDevice device(stored);
        device.setRegistry(&registry);
        return device.deviceInfo();
    }

    QTemporaryDir volume1, volume2, volume3;
    platform::UsbRegistrySimulated registry;
};

} // namespace

TEST_F(DZUSBStorageDeviceTest, MarkerIsWrittenOnceToTwoVolumesAndReadBack)
{
    const QVariantMap found = foundWith(
        {mountPoint(volume1, "sdb1"), mountPoint(volume2, "sdc1"), mountPoint(volume3, "sdd1")});
    // No USB serial and no marker exist yet, so this call makes a serial and writes it.
    const QString serial = DZUSBStorageDevice::getUSBStorageSerialNumber(found);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quorSN-[1-9][0-9]{7}$")).match(serial).hasMatch())
        << serial.toStdString();
    EXPECT_TRUE(QFile::exists(volume1.filePath("qv_serno1.plist")));
    EXPECT_TRUE(QFile::exists(volume2.filePath("qv_serno1.plist")));
    // Three volumes are offered, but the marker goes to two at most.
    EXPECT_FALSE(QFile::exists(volume3.filePath("qv_serno1.plist")));
    const QVariantMap onDisk = platform::plist::readFile(volume2.filePath("qv_serno1.plist")).toMap();
    EXPECT_EQ(onDisk.value("quorvalis serial number").toString(), serial);

    EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(found), serial) << "asked again: read, not rewritten";
    EXPECT_EQ(DZUSBStorageDevice::readSerialFromFile(found, false), serial);
    // With true the real marker, qv_serno0.plist, is asked for, and nothing has written that one.
    EXPECT_TRUE(DZUSBStorageDevice::readSerialFromFile(found, true).isNull());
}

TEST_F(DZUSBStorageDeviceTest, SerialSourcesInOrderOfPreference)
{
    const QVariantList mounts{mountPoint(volume1, "sdb1"), mountPoint(volume2, "sdc1")};
    // Written marker on the second volume only: still found.
    writeMarker(volume2, "qv_serno1.plist", QStringLiteral("quorSN-22222222"));
    EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(foundWith(mounts)), QStringLiteral("quorSN-22222222"));
    // A real marker wins over the written one, a USB serial over both.
    writeMarker(volume1, "qv_serno0.plist", QStringLiteral("REAL-1"));
    EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(foundWith(mounts)), QStringLiteral("REAL-1"));
    EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(foundWith(mounts, QStringLiteral("0000000123"))),
              QStringLiteral("0000000123"));
    // Without volumes nothing is read or written.
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(foundWith({})).isEmpty());
    EXPECT_TRUE(DZUSBStorageDevice::createSerialOnDevice(foundWith({})).isNull());
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(std::nullopt).isNull());
}

TEST_F(DZUSBStorageDeviceTest, UnreadableMarkerGivesNoSerial)
{
    QFile broken(volume1.filePath("qv_serno1.plist"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The list is never closed and cannot be parsed; the result must be empty, not part of the raw
    // text.
    broken.write("<plist>not closed");
    broken.close();
    EXPECT_TRUE(DZUSBStorageDevice::readSerialFromFile(foundWith({mountPoint(volume1, "sdb1")})).isEmpty());
}

TEST_F(DZUSBStorageDeviceTest, FindsThePhoneByMarkerSerial)
{
    writeMarker(volume1, "qv_serno1.plist", QStringLiteral("quorSN-12345678"));
    attachPhone(0x1004, QString());

    const auto found = find({{"vendorId", 0x1004}, {"serialNumber", "quorSN-12345678"}});
    ASSERT_TRUE(found);
    // Both volumes are returned although the marker is on the first one only.
    EXPECT_EQ(found->value("mountPoints").toList().size(), 2);
    // Each of these two lookups has one wrong value, the serial here and the vendor below, which
    // shows that both must match.
    EXPECT_FALSE(find({{"vendorId", 0x1004}, {"serialNumber", "quorSN-87654321"}}));
    EXPECT_FALSE(find({{"vendorId", 0x1005}, {"serialNumber", "quorSN-12345678"}}));
}

TEST_F(DZUSBStorageDeviceTest, SerialsAreComparedOnFifteenCharactersAndTheShorterLength)
{
    writeMarker(volume1, "qv_serno1.plist", QStringLiteral("ABCDEFGHIJKLMNOP-phone"));
    attachPhone(0x1004, QString());
    // Both texts start with the 15 letters A to O, and what follows is not compared.
    EXPECT_TRUE(find({{"vendorId", 0x1004}, {"serialNumber", "ABCDEFGHIJKLMNOxyz"}}));
    EXPECT_TRUE(find({{"vendorId", 0x1004}, {"serialNumber", "ABCDE"}})) << "cut to the shorter length";
    // Has exactly 15 characters, and the last, X against O, differs, so the comparison does reach
    // the fifteenth.
    EXPECT_FALSE(find({{"vendorId", 0x1004}, {"serialNumber", "ABCDEFGHIJKLMNX"}}));
}

TEST_F(DZUSBStorageDeviceTest, UsbSerialNumberIsUsedBeforeTheMarker)
{
    writeMarker(volume1, "qv_serno1.plist", QStringLiteral("quorSN-12345678"));
    attachPhone(0x1004, QStringLiteral("123"));
    // The scan pads the USB serial 123 to ten characters, so the stored serial has to be in that
    // form to match.
    EXPECT_TRUE(find({{"vendorId", 0x1004}, {"serialNumber", "0000000123"}}));
    // The marker does hold this serial, but it is not consulted once the phone has a USB serial.
    EXPECT_FALSE(find({{"vendorId", 0x1004}, {"serialNumber", "quorSN-12345678"}}));
}

TEST(DZUSBStorageDeviceAllocTest, NeedsVendorAndSerial)
{
    EXPECT_FALSE(DZUSBStorageDevice::allocDZUSBStorageDevice({{"vendorId", 1}}));
    EXPECT_FALSE(DZUSBStorageDevice::allocDZUSBStorageDevice({{"serialNumber", "x"}}));
    EXPECT_TRUE(DZUSBStorageDevice::allocDZUSBStorageDevice({{"vendorId", 1}, {"serialNumber", "x"}}));
}

TEST_F(DZUSBStorageDeviceTest, PhonesSetUpInTheSameSecondGetTheirOwnSerials)
{
    // The test clock stands still: every marker below is made in one second.
    QStringList serials;
    // Each folder stands for a phone of its own, and no call sees the markers of the others. The
    // serials must therefore differ without the help of the clock.
    for (QTemporaryDir* volume : {&volume1, &volume2, &volume3})
        serials << DZUSBStorageDevice::createSerialOnDevice(foundWith({mountPoint(*volume, "sdb1")}));
    serials.removeDuplicates();
    EXPECT_EQ(serials.size(), 3) << serials.join(u' ').toStdString();
}

TEST_F(DZUSBStorageDeviceTest, MarkersThatAreNotPlainFilesAreNotRead)
{
    // A real marker that cannot be read gives way to the written one, at
    // once: nothing is followed out of the volume, waited on or read whole.
    const QTemporaryDir elsewhere;
    // This is a well-formed marker, so following a link to it would give OUTSIDE; a null result
    // shows that the link was not followed.
    writeMarker(elsewhere, "qv_serno0.plist", QStringLiteral("OUTSIDE"));
    const QString real = volume1.filePath("qv_serno0.plist");
    // Kept in a variable because symlink and mkfifo get a pointer into it, and the lambdas, which
    // capture by reference, run later in the loop.
    const QByteArray realPath = QFile::encodeName(real);
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", realPath.constData()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(realPath.constData(), 0600) == 0; }},
        {"a link to a marker outside the volume",
         [&] { return QFile::link(elsewhere.filePath("qv_serno0.plist"), real); }},
        {"a link to nowhere", [&] { return ::symlink("/nonexistent/qv_serno0.plist", realPath.constData()) == 0; }},
        {"a folder", [&] { return QDir().mkdir(real); }},
        {"a file of 2 MB",
         [&] {
             QFile file(real);
             return file.open(QIODevice::WriteOnly) && file.resize(2 << 20);
         }},
    };
    // Lies on the second volume, out of reach of the cases, which all replace the real marker on
    // the first.
    writeMarker(volume2, "qv_serno1.plist", QStringLiteral("quorSN-22222222"));
    const QVariantMap found = foundWith({mountPoint(volume1, "sdb1"), mountPoint(volume2, "sdc1")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(DZUSBStorageDevice::readSerialFromFile(found, true).isNull());
        EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(found), QStringLiteral("quorSN-22222222"));
        // A read that waits on the pipe never ends.
        EXPECT_LT(timer.elapsed(), testing_support::kHangGuardMs);
        // All cases use the same path, so it has to be free before the next one. The first call
        // removes files, pipes and links, not what a link points to; the second removes the
        // folder. Whichever does not apply fails without effect.
        QFile::remove(real);
        QDir().rmdir(real);
    }
}

TEST_F(DZUSBStorageDeviceTest, FailedMarkerWritesHandOutNoSerial)
{
    // A folder where the marker goes: the write fails on both volumes.
    ASSERT_TRUE(QDir().mkdir(volume1.filePath("qv_serno1.plist")));
    ASSERT_TRUE(QDir().mkdir(volume2.filePath("qv_serno1.plist")));
    const QVariantMap blocked = foundWith({mountPoint(volume1, "sdb1"), mountPoint(volume2, "sdc1")});
    EXPECT_TRUE(DZUSBStorageDevice::createSerialOnDevice(blocked).isNull());
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(blocked).isNull());
    // Asked a second time, because a serial that could not be written must not be remembered and
    // handed out later.
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(blocked).isNull());

    // A volume without a mount point is passed over: no marker goes to the
    // root folder or the working folder.
    const QVariantMap nowhere = foundWith({QVariantMap{{"bsdName", "sde1"}}, QVariantMap{{"mountPoint", ""}}});
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(nowhere).isNull());
    EXPECT_FALSE(QFileInfo::exists("/qv_serno1.plist"));
    EXPECT_FALSE(QFileInfo::exists("qv_serno1.plist"));

    // A volume that is gone is not made again by the write.
    const QString gone = volume3.filePath("unmounted");
    // The folder was never made; a write that created missing folders would leave the marker on
    // the computer's own disk under the old mount path.
    const QVariantMap unmounted = foundWith({QVariantMap{{"bsdName", "sdd1"}, {"mountPoint", gone}}});
    EXPECT_TRUE(DZUSBStorageDevice::getUSBStorageSerialNumber(unmounted).isNull());
    EXPECT_FALSE(QFileInfo::exists(gone));

    // One volume that keeps it is enough; asked again, the same serial.
    const QVariantMap oneWritable = foundWith({mountPoint(volume1, "sdb1"), mountPoint(volume3, "sdd1")});
    const QString serial = DZUSBStorageDevice::getUSBStorageSerialNumber(oneWritable);
    EXPECT_FALSE(serial.isEmpty());
    // Tests for a plain file, since a folder of that name, as on volume1, would also count as
    // existing.
    EXPECT_TRUE(QFileInfo(volume3.filePath("qv_serno1.plist")).isFile());
    EXPECT_EQ(DZUSBStorageDevice::getUSBStorageSerialNumber(oneWritable), serial);
}
