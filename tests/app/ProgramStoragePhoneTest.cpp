// A phone plugged in as USB storage, made with the program's own makers and
// found by the program's own USB registry: sysfs and the mount table are
// files of the test's, the volume a folder or a mounted FAT image.
#include "app/ProgramDeviceMakers.h"

#include "FakeSysfs.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "jobs/QVActionMachine.h"
#include "links/FTPFile.h"
#include "links/FileTransferConnection.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectoryEntry.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/MFDevice.h"
#include "platform/UsbRegistryUdev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

constexpr const char* kPartition = "8:17";

class ProgramStoragePhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        testing_support::FakeSysfs sysfs(dir.filePath("sys"));
        const QString phone = "pci0000:00/0000:00:14.0/usb1/1-2";
        sysfs.addUsbDevice(phone, "1004", "6000", "LG Electronics Inc.", "LG Mobile", "0123456789");
        sysfs.addInterface(phone + "/1-2:1.0", 0, 8, 6);
        const QString disk = phone + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
        sysfs.addBlock(disk, "8:16");
        sysfs.addBlock(disk + "/sdb1", kPartition);
        mountInfo = dir.filePath("mountinfo");
        writeFile(mountInfo, "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n");
        platform::UsbRegistry::setShared(
            std::make_shared<platform::UsbRegistryUdev>(platform::UsbRegistryUdev::Sources{sysfs.root(), mountInfo}));
    }
    void TearDown() override
    {
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        {
            const testing_support::OutsideInputScope outside;
            DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        }
        platform::UsbRegistry::setShared(nullptr);
    }
    // The partition mounted at the folder, as the mount table lists it.
    void mount(const QString& folder, const QString& number = kPartition)
    {
        writeFile(mountInfo, readFile(mountInfo) + testing_support::mountInfoLine(number, folder).toUtf8());
    }
    void openPhone()
    {
        const QVariantMap row{
            {"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}, {"Dorvanti.TopLevelVolumes", "1"}};
        const auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"USB.VendorID", 0x1004}, {"USB.ProductID", 0x6000}, {"Common.SerialNo", "0123456789"}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, nullptr,
                                            programmakers::makers());
    }
    // Brings the folder of the phone's file tree up to date, as the Files
    // center does when it shows it; the names it then holds.
    QStringList update(const QString& path)
    {
        auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
        const auto folder = manager ? manager->getEntry(path) : nullptr;
        if (!folder)
            return {"<no folder " + path + ">"};
        folder->update();
        const testing_support::OutsideInputScope outside;
        testing_support::runUntil(
            [&] { return folder->status() != dztree::kUpdating && !folder->hasActionsInProgress(); }, 60);
        // A listing that failed leaves the folder unreadable: the Files
        // center says it could not be read.
        if (folder->status() != dztree::kUpToDate || folder->isGhostFile())
            return {"<not read>"};
        QStringList names;
        for (const auto& entry : folder->entriesNoUpdate())
            names.append(entry->name());
        names.sort();
        return names;
    }
    // The phone's files through the program's connection: the volume's
    // folder listed, a file copied onto it and one back.
    void servesTheVolume(const QString& volume)
    {
        const QString name = QFileInfo(volume).fileName();
        ASSERT_TRUE(device->ftpConnection()) << "the program made no file connection";
        EXPECT_EQ(update("/"), QStringList({name}));
        EXPECT_EQ(update("/" + name), QStringList({"DCIM"}));
        EXPECT_EQ(update("/" + name + "/DCIM"), QStringList({"a.jpg"}));

        const QString mac = dir.filePath("mac");
        QDir().mkpath(mac);
        writeFile(mac + "/up.txt", "to the phone");
        EXPECT_EQ(run([&](auto cb) {
                      return device->ftpConnection()->copyFromMacToMobile(mac + "/up.txt", "/" + name + "/DCIM", true,
                                                                          cb);
                  }),
                  0);
        EXPECT_EQ(readFile(volume + "/DCIM/up.txt"), "to the phone");
        EXPECT_EQ(run([&](auto cb) {
                      return device->ftpConnection()->copyFromMobileToMac("/" + name + "/DCIM/a.jpg", mac, true, cb);
                  }),
                  0);
        EXPECT_EQ(readFile(mac + "/a.jpg"), "picture");
    }
    template <typename Start>
    int run(Start start)
    {
        bool ended = false;
        int status = 1;
        const auto callback = QVDeviceCallback::commandObject(&ended,
                                                              [&](QVDeviceCallback& c) {
                                                                  ended = true;
                                                                  status = c.returnStatus();
                                                              },
                                                              {});
        const int started = start(callback);
        if (started != 0)
            return started;
        const testing_support::OutsideInputScope outside;
        testing_support::runUntil([&] { return ended; }, 60);
        return status;
    }

    QTemporaryDir dir;
    QString mountInfo;
    std::unique_ptr<MFDevice> device;
};

TEST_F(ProgramStoragePhoneTest, TheProgramServesTheMountedVolumeOfAStoragePhone)
{
    const QString volume = dir.filePath("LG PHONE");
    QDir().mkpath(volume + "/DCIM");
    writeFile(volume + "/DCIM/a.jpg", "picture");
    mount(volume);
    openPhone();
    servesTheVolume(volume);
}

TEST_F(ProgramStoragePhoneTest, TheProgramServesAStoragePhoneWhoseVolumeIsAFatImage)
{
    const QString mkfs = QStandardPaths::findExecutable("mkfs.fat", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString fusefat = QStandardPaths::findExecutable("fusefat");
    if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo::exists("/dev/fuse"))
        GTEST_SKIP() << "needs mkfs.fat (dosfstools), fusefat and /dev/fuse; scripts/install-deps.sh installs both";
    const QString image = dir.filePath("phone.img");
    const QString volume = dir.filePath("PHONE");
    QDir().mkpath(volume);
    if (QProcess::execute(mkfs, {"-C", image, "16384"}) != 0)
        GTEST_SKIP() << "mkfs.fat could not make the image";
    if (QProcess::execute(fusefat, {"-o", "rw+", image, volume}) != 0)
        GTEST_SKIP() << "fusefat could not mount the image here";
    struct Unmount {
        QString volume;
        ~Unmount() { QProcess::execute("fusermount", {"-u", volume}); }
    } unmount{volume};
    // The device number the system's mount table gives the image (the file
    // system daemon may still be starting on a busy machine).
    const auto number = [&] {
        QFile table("/proc/self/mountinfo");
        if (!table.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4 && QString::fromUtf8(fields[4]) == volume)
                return QString::fromLatin1(fields[2]);
        }
        return QString();
    };
    for (int i = 0; i < 1200 && number().isEmpty(); ++i)
        QThread::msleep(50);
    ASSERT_FALSE(number().isEmpty()) << "the image never appeared at " << volume.toStdString();
    // The phone's partition is the image: the registry reads the system's
    // own mount table.
    testing_support::FakeSysfs(dir.filePath("sys"))
        .addBlock("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", number());
    platform::UsbRegistry::setShared(std::make_shared<platform::UsbRegistryUdev>(
        platform::UsbRegistryUdev::Sources{dir.filePath("sys"), "/proc/self/mountinfo"}));
    QDir().mkpath(volume + "/DCIM");
    writeFile(volume + "/DCIM/a.jpg", "picture");
    openPhone();
    servesTheVolume(volume);
    device.reset();
}

// Plugged in but not mounted: the connection does not open, and the first
// listing ends as a folder that could not be read, not as an empty phone.
TEST_F(ProgramStoragePhoneTest, AnUnmountedVolumeEndsTheFirstListingWithAnError)
{
    openPhone();
    ASSERT_TRUE(device->ftpConnection()) << "the program made no file connection";
    EXPECT_EQ(device->ftpConnection()->openConnection(QVDeviceCallback::pollingObject()), links::kIOReturnNoDevice);
    EXPECT_EQ(update("/"), QStringList({"<not read>"}));
}

} // namespace
