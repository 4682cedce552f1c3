/*
 * Runs a mass storage phone's file requests against real folders, and against a mounted FAT image
 * where the tools exist. Each test attaches its folders to a simulated USB registry and then
 * builds the device, whose maker supplies the connection under test. A request goes through run,
 * which waits for the callback to fill an Outcome with status, result and progress. The folder
 * test and the FAT test share exerciseVolume, so both kinds of volume must behave alike.
 */
#include "jobs/QVActionMachine.h"
#include "links/FTPFile.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/MFDevice.h"
#include "phone/USBMassStorageConnection.h"
#include "platform/PropertyList.h"
#include "platform/UsbRegistrySimulated.h"

#include "TestFiles.h"
#include "VirtualTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testing_support::writeFile;

// The end of one request, with every progress report.
struct Outcome {
    bool ended = false;
    // Starts at 1 so that a request which never ended cannot pass for a success.
    int status = 1;
    QVariant result;
    QList<float> progress;
    // Reports are counted from 1, so 1 stops at the first; -1 matches no count and lets the
    // request run through.
    int stopAtProgress = -1; // the progress answer asks to stop at that report
};

std::shared_ptr<QVDeviceCallback> callbackFor(Outcome& outcome)
{
    // Both lambdas write into the caller's Outcome by reference, so it has to stay alive until the
    // request has ended.
    return QVDeviceCallback::commandObject(
        &outcome,
        [&outcome](QVDeviceCallback& c) {
            outcome.ended = true;
            outcome.status = c.returnStatus();
            outcome.result = c.resultObject();
        },
        [&outcome](QVDeviceCallback& c) {
            outcome.progress.append(c.prozDone());
            // The report is appended before the comparison, so the current one is already counted.
            return outcome.progress.size() == outcome.stopAtProgress;
        });
}

class MassStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_shared<platform::UsbRegistrySimulated>();
        platform::UsbRegistry::setShared(registry);
    }
    void TearDown() override
    {
        // The device goes first, while the copy helper and the registry it works with are still
        // there.
        device.reset();
        const testing_support::OutsideInputScope outside;
        // The helper is stopped through a static call and not through the device, so it is ended
        // here to keep one test's helper out of the next.
        DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        platform::UsbRegistry::setShared(nullptr);
    }
    // A storage phone whose volumes are the given folders.
    void attach(const QStringList& mountPoints, const QString& usbSerial = "0123456789")
    {
        platform::UsbDevice d;
        d.location = "1-2";
        d.vendorId = 0x1004;
        d.productId = 0x6000;
        d.vendorName = "LG Electronics Inc.";
        d.productName = "LG Mobile";
        d.serialNumber = usbSerial;
        // Volumes keep the order of the folders given: the first becomes sdb1, the second sdb2.
        for (int n = 0; n < mountPoints.size(); ++n)
            d.volumes.append({QStringLiteral("sdb%1").arg(n + 1), mountPoints.at(n)});
        registry->addInterface(registry->addDevice(d), 0, platform::UsbRegistry::kClassMassStorage);
    }
    USBMassStorageConnection& makeDevice(const QString& serial = "0123456789")
    {
        MFDevice::Makers makers;
        makers.massStorageFTP = [](MFDevice& owner, const QVariantMap& dict) {
            return std::make_unique<USBMassStorageConnection>(owner, dict);
        };
        // The vendor and product ids match those in attach, and so does the default serial number.
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"USB.VendorID", 0x1004}, {"USB.ProductID", 0x6000}, {"Common.SerialNo", serial}});
        // The required paths tell the volumes apart: the one with Pictures is the internal memory
        // and the one with DCIM the card.
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.USB_RequiredPath_Int", "Pictures"},
                              {"Dorvanti.USB_RequiredPath_Ext", "DCIM"},
                              {"Dorvanti.TopLevelVolumes", "1"}};
        device = std::make_unique<MFDevice>(QStringLiteral("USB-MassStorage"), dict, row, nullptr, makers);
        auto* ftp = dynamic_cast<USBMassStorageConnection*>(device->ftpConnection());
        EXPECT_NE(ftp, nullptr);
        return *ftp;
    }
    // Runs a request to its end; a non-zero start is the outcome.
    template <typename Start>
    Outcome run(Start start, int stopAtProgress = -1)
    {
        Outcome outcome;
        outcome.stopAtProgress = stopAtProgress;
        const int started = start(callbackFor(outcome));
        // A request that was refused at the start does not end its callback, so waiting would only
        // run into the 60 s limit. The code takes the place of the status, and tests can compare
        // both kinds of failure alike.
        if (started != 0) {
            outcome.status = started;
            return outcome;
        }
        const testing_support::OutsideInputScope outside;
        EXPECT_TRUE(testing_support::runUntil([&] { return outcome.ended; }, 60));
        return outcome;
    }
    static QStringList names(const Outcome& outcome)
    {
        QStringList list;
        // The slash added to folders lets one list comparison check both the names and the kinds.
        for (const auto& file : outcome.result.value<FTPFileList>())
            list.append(file->fileName() + (file->isDirectory() ? "/" : ""));
        return list;
    }
    void exerciseVolume(USBMassStorageConnection& ftp, const QString& phone, const QString& mac);

    // Declared first and so destroyed last: the folders outlast the registry and the device that
    // refer to them.
    QTemporaryDir dir;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<MFDevice> device;
};

// Listing, copies both ways with progress, folders made and deleted, on the
// volume mounted at phone ("/PHONE" on the phone); mac is a local folder.
void MassStorageTest::exerciseVolume(USBMassStorageConnection& ftp, const QString& phone, const QString& mac)
{
    // 196613 bytes is no multiple of 65536, so a copy that moved only whole blocks would come out
    // 5 bytes short.
    writeFile(phone + "/Pictures/a.jpg", QByteArray(3 * 65536 + 5, 'a'));
    QDir().mkpath(phone + "/Pictures/Old");

    const Outcome listing = run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/PHONE/Pictures", cb); });
    EXPECT_EQ(listing.status, 0);
    // The order is not that of the bytes, in which the capital O would come before the small a.
    EXPECT_EQ(names(listing), QStringList({"a.jpg", "Old/"}));
    const auto files = listing.result.value<FTPFileList>();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.first()->fullPath(), "/PHONE/Pictures/a.jpg");
    EXPECT_EQ(files.first()->fileSize(), 3 * 65536 + 5);
    // Only the form is checked, since the time itself is that of the write just above.
    EXPECT_TRUE(QRegularExpression("^\\d{8}T\\d{6}Z$").match(files.first()->modificationDate()).hasMatch());

    // To the computer, with progress; an existing file is kept unless allowed.
    Outcome copy = run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/Pictures/a.jpg", mac, false, cb); });
    EXPECT_EQ(copy.status, 0);
    EXPECT_FALSE(copy.progress.isEmpty());
    EXPECT_EQ(QFile(mac + "/a.jpg").size(), 3 * 65536 + 5);
    // The new text differs from the phone's file in content and size, so the checks can tell a
    // kept file from a replaced one: 4 bytes after the refusal, 196613 after the permitted copy.
    writeFile(mac + "/a.jpg", "mine");
    copy = run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/Pictures/a.jpg", mac, false, cb); });
    EXPECT_EQ(copy.status, -48);
    EXPECT_EQ(testing_support::readFile(mac + "/a.jpg"), "mine");
    copy = run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/Pictures/a.jpg", mac, true, cb); });
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(QFile(mac + "/a.jpg").size(), 3 * 65536 + 5);

    // To the phone, likewise; a stop asked by the progress answer cancels.
    writeFile(mac + "/b.mp3", QByteArray(2 * 65536, 'b'));
    copy = run([&](auto cb) { return ftp.copyFromMacToMobile(mac + "/b.mp3", "/PHONE/Pictures/Old", false, cb); });
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(QFile(phone + "/Pictures/Old/b.mp3").size(), 2 * 65536);
    // The source is now 7 bytes long, so a size still at 131072 on the phone shows that the
    // refused copy wrote nothing.
    writeFile(mac + "/b.mp3", "changed");
    copy = run([&](auto cb) { return ftp.copyFromMacToMobile(mac + "/b.mp3", "/PHONE/Pictures/Old", false, cb); });
    EXPECT_EQ(copy.status, -48);
    EXPECT_EQ(QFile(phone + "/Pictures/Old/b.mp3").size(), 2 * 65536);
    // At 4 MiB this file is much larger than the others, which leaves the copy work to do when the
    // first report asks it to stop.
    writeFile(mac + "/big.bin", QByteArray(64 * 65536, 'c'));
    copy = run([&](auto cb) { return ftp.copyFromMacToMobile(mac + "/big.bin", "/PHONE", false, cb); }, 1);
    EXPECT_EQ(copy.status, -1702);
    // The stop may come after the last chunk; a copy never leaves a part
    // behind. The copy's thread removes its part once its current write has
    // ended, which a file system daemon on a busy machine can take a while.
    const auto noPart = [&] {
        // Either outcome is accepted: no file at all, or one under its final name. Names alone are
        // looked at here; the size is checked further down.
        const QStringList files = QDir(phone).entryList(QDir::Files);
        return files.isEmpty() || files == QStringList{"big.bin"};
    };
    {
        const testing_support::OutsideInputScope outside;
        testing_support::runFor(1.0);
        testing_support::runUntil(noPart, 20.0);
    }
    const QStringList left = QDir(phone).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty() || left == QStringList{"big.bin"}) << left.join(",").toStdString();
    // If the stop came too late, the file must be complete with its 4194304 bytes.
    if (!left.isEmpty())
        EXPECT_EQ(QFile(phone + "/big.bin").size(), 64 * 65536);

    // Folders.
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/Music", cb); }).status, 0);
    EXPECT_TRUE(QFileInfo(phone + "/Music").isDir());
    // A folder that exists is answered with -48, the code for an existing file in a copy. A
    // missing parent gives -2 and is not created along the way.
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/Music", cb); }).status, -48);
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/none/x", cb); }).status, -2);
    // Old still holds b.mp3, so this also shows that a folder is deleted together with its
    // contents. Deleting it again gives -43.
    EXPECT_EQ(run([&](auto cb) { return ftp.deleteFile("/PHONE/Pictures/Old", cb); }).status, 0);
    EXPECT_FALSE(QFileInfo::exists(phone + "/Pictures/Old"));
    EXPECT_EQ(run([&](auto cb) { return ftp.deleteFile("/PHONE/Pictures/Old", cb); }).status, -43);
    // The answer is in the result, and a missing path is a plain false there.
    EXPECT_EQ(run([&](auto cb) { return ftp.doesExist("/PHONE/Music", cb); }).result, QVariant(true));
    EXPECT_EQ(run([&](auto cb) { return ftp.doesExist("/PHONE/Nothing", cb); }).result, QVariant(false));
}

} // namespace

TEST_F(MassStorageTest, AStoragePhoneGetsItsConnectionPipesAndArrangedVolumes)
{
    QDir().mkpath(dir.path() + "/CARD/DCIM");
    QDir().mkpath(dir.path() + "/PHONE/Pictures");
    // The card is attached first, so finding PHONE as disk 0 below proves that the required paths
    // set the order and not the order of attachment.
    attach({dir.path() + "/CARD", dir.path() + "/PHONE"});
    USBMassStorageConnection& ftp = makeDevice();
    EXPECT_TRUE(ftp.isUSB());
    EXPECT_EQ(device->connectionInfo().value("FTP").toMap(),
              (QVariantMap{{"type", "USB-MassStorage"}, {"channel", 0}}));
    EXPECT_TRUE(device->actionMachine()->pipeForAction("USB-MassStorage_Slow"));
    EXPECT_TRUE(device->actionMachine()->pipeForAction("USB-MassStorage_Fast"));
    EXPECT_TRUE(ftp.areVolumesValid());
    EXPECT_EQ(ftp.diskName(0), "/PHONE");
    EXPECT_EQ(ftp.diskName(1), "/CARD");
    EXPECT_EQ(ftp.pathToFileOnDisk("/DCIM/x.jpg", 1), "/CARD/DCIM/x.jpg");
    // The way back from a full path replaces the volume's name with its index in brackets: CARD is
    // disk 1, hence /[1]. The result therefore depends on how the volumes are arranged.
    EXPECT_EQ(device->internalPath("/CARD/DCIM/x.jpg"), "/[1]/DCIM/x.jpg");

    const Outcome root = run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/", cb); });
    // The root lists volumes by name, with CARD first although PHONE is disk 0.
    EXPECT_EQ(names(root), QStringList({"CARD/", "PHONE/"}));
    // With the two required paths swapped, DCIM now marks the first disk, so the volumes change
    // places.
    ftp.arrangeVolumes("DCIM", "Pictures", {});
    EXPECT_EQ(ftp.diskName(0), "/CARD");
    EXPECT_EQ(ftp.diskName(1), "/PHONE");
}

TEST_F(MassStorageTest, ListsCopiesAndMakesFoldersOnAFolderVolume)
{
    QDir().mkpath(dir.path() + "/PHONE/Pictures");
    QDir().mkpath(dir.path() + "/mac");
    attach({dir.path() + "/PHONE"});
    USBMassStorageConnection& ftp = makeDevice();
    EXPECT_EQ(ftp.diskName(0), "/PHONE");
    exerciseVolume(ftp, dir.path() + "/PHONE", dir.path() + "/mac");
}

TEST_F(MassStorageTest, PhoneNamesAndLinksNeverLeaveTheVolume)
{
    QDir().mkpath(dir.path() + "/PHONE/Pictures");
    QDir().mkpath(dir.path() + "/mac");
    // This file lies beside the volume, one level above its root, where both ".." and the link
    // "up" would lead.
    writeFile(dir.path() + "/secret.txt", "secret");
    writeFile(dir.path() + "/PHONE/Pictures/in.jpg", "in");
    // Three links: to a file outside, to the folder above the volume, and to a file within it.
    // Only the last stays inside, so only alias.jpg is listed.
    QFile::link(dir.path() + "/secret.txt", dir.path() + "/PHONE/Pictures/out.txt");
    QFile::link(dir.path(), dir.path() + "/PHONE/up");
    QFile::link(dir.path() + "/PHONE/Pictures/in.jpg", dir.path() + "/PHONE/Pictures/alias.jpg");
    attach({dir.path() + "/PHONE"});
    USBMassStorageConnection& ftp = makeDevice();
    const QString mac = dir.path() + "/mac";

    const Outcome listing = run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/PHONE/Pictures", cb); });
    EXPECT_EQ(names(listing), QStringList({"alias.jpg", "in.jpg"}));
    EXPECT_EQ(names(run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/PHONE", cb); })),
              QStringList({"Pictures/"}));
    // A path that leads outside gets the same code as one that does not exist: -2 where a folder
    // is expected, -43 for a file. The answer thus does not reveal what lies beyond the volume.
    EXPECT_EQ(run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/PHONE/up", cb); }).status, -2);
    EXPECT_EQ(run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/Pictures/out.txt", mac, true, cb); }).status,
              -43);
    EXPECT_EQ(run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/../secret.txt", mac, true, cb); }).status, -43);
    EXPECT_EQ(run([&](auto cb) { return ftp.copyFromMobileToMac("/PHONE/up/secret.txt", mac, true, cb); }).status, -43);
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/../x", cb); }).status, -2);
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/up/x", cb); }).status, -2);
    EXPECT_EQ(run([&](auto cb) { return ftp.deleteFile("/PHONE/up/secret.txt", cb); }).status, -43);
    // The volume itself exists and is inside, so it is refused with a code of its own and not
    // reported as missing.
    EXPECT_EQ(run([&](auto cb) { return ftp.deleteFile("/PHONE", cb); }).status,
              USBMassStorageConnection::kNotPermitted);
    writeFile(mac + "/x.txt", "x");
    // Overwriting is allowed here, so the refusal can only come from the target path.
    EXPECT_EQ(run([&](auto cb) { return ftp.copyFromMacToMobile(mac + "/x.txt", "/PHONE/up", true, cb); }).status, -2);
    // The two makeFolder calls would have left x here and the copy x.txt, had either path been
    // followed.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x") || QFileInfo::exists(dir.path() + "/x.txt"));
    EXPECT_EQ(testing_support::readFile(dir.path() + "/secret.txt"), "secret");
    // The refused delete through the link must leave the link in place as well as its target.
    EXPECT_TRUE(QFileInfo(dir.path() + "/PHONE/up").isSymLink());
}

TEST_F(MassStorageTest, AVolumeGoneMidwayEndsTheRequestWithAnError)
{
    QDir().mkpath(dir.path() + "/PHONE/Pictures");
    attach({dir.path() + "/PHONE"});
    USBMassStorageConnection& ftp = makeDevice();
    // The folder goes after the device was built, so the connection has to notice the loss when a
    // request comes in.
    QDir(dir.path() + "/PHONE").removeRecursively();
    // The phone's root lists its volumes: with none left it is gone, and a
    // volume is never listed as a file.
    EXPECT_EQ(run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/", cb); }).status, links::kIOReturnNoDevice);
    EXPECT_EQ(run([&](auto cb) { return ftp.getDirectoryContentsAtPath("/PHONE/Pictures", cb); }).status,
              links::kIOReturnNoDevice);
    // With the volume gone the answer is kIOReturnNoDevice, where a missing parent on a present
    // volume gives -2.
    EXPECT_EQ(run([&](auto cb) { return ftp.makeFolder("/PHONE/x", cb); }).status, links::kIOReturnNoDevice);
    registry->clear();
    auto opened = QVDeviceCallback::pollingObject();
    // The open is refused at once by its return value, so there is no callback to wait for.
    EXPECT_EQ(ftp.openConnection(opened), links::kIOReturnNoDevice);
}

TEST_F(MassStorageTest, VolumeMarkersGiveOneSerialNumber)
{
    QDir().mkpath(dir.path() + "/PHONE");
    platform::plist::writeFile(dir.path() + "/PHONE/qv_serno1.plist",
                               QVariantMap{{"quorvalis serial number", "quorSN-12345678"}});
    // The USB serial number is empty, which leaves the marker file as the source of the number.
    attach({dir.path() + "/PHONE"}, QString());
    USBMassStorageConnection& ftp = makeDevice("quorSN-12345678");
    EXPECT_FALSE(ftp.mustWriteSerialNumber());
    // Asked twice, because reading the number must not change what the next call returns.
    EXPECT_EQ(ftp.oldSerialNumber(), "quorSN-12345678");
    EXPECT_EQ(ftp.oldSerialNumber(), "quorSN-12345678");
    // The number already in the marker gives false, a different one true.
    EXPECT_FALSE(ftp.preProcessSerialNumber("quorSN-12345678"));
    EXPECT_TRUE(ftp.preProcessSerialNumber("0123456789"));
    EXPECT_EQ(ftp.diskName(0), "/PHONE");
}

TEST_F(MassStorageTest, ListsCopiesAndMakesFoldersOnAFatImage)
{
    // The folders are named because system tools such as mkfs.fat are often not on an ordinary
    // user's search path.
    const QString mkfs = QStandardPaths::findExecutable("mkfs.fat", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString fusefat = QStandardPaths::findExecutable("fusefat");
    if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo::exists("/dev/fuse"))
        GTEST_SKIP() << "needs mkfs.fat (dosfstools), fusefat and /dev/fuse; scripts/install-deps.sh installs both";
    const QString image = dir.path() + "/phone.img";
    const QString mount = dir.path() + "/PHONE";
    QDir().mkpath(mount);
    QDir().mkpath(dir.path() + "/mac");
    // The size is in blocks of 1024 bytes, so the image has 16 MiB, enough for the 4 MiB file that
    // exerciseVolume copies. -C creates the image file first.
    if (QProcess::execute(mkfs, {"-C", image, "16384"}) != 0)
        GTEST_SKIP() << "mkfs.fat could not make the image";
    // Writing has to be asked for with rw+, and exerciseVolume writes to the volume.
    if (QProcess::execute(fusefat, {"-o", "rw+", image, mount}) != 0)
        GTEST_SKIP() << "fusefat could not mount the image here";
    // The file system daemon may still be starting on a busy machine.
    const auto mounted = [&] {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        return mounts.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(mounts.readAll()).contains(mount);
    };
    // Up to 1200 rounds of 50 ms, 60 s of real time, as the daemon is a separate process that does
    // not follow the tests' own clock.
    for (int i = 0; i < 1200 && !mounted(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(mounted()) << "the image never appeared at " << mount.toStdString();
    // Unmounted whatever the test's outcome, before the folder goes.
    struct Unmount {
        QString mount;
        ~Unmount() { QProcess::execute("fusermount", {"-u", mount}); }
    } unmount{mount};
    attach({mount});
    USBMassStorageConnection& ftp = makeDevice();
    exerciseVolume(ftp, mount, dir.path() + "/mac");
    // Dropped here and not left to TearDown, which runs only after unmount has been destroyed; a
    // file still held open on the volume would make the unmounting fail.
    device.reset();
}
