/*
 * Runs file jobs over a Bluetooth link to a simulated phone and checks both ends, the files on the
 * computer and the simulator's own store. makeDevice fills the simulator's OBEX server, builds the
 * device and then attaches a files mirror; after that the tests list a folder, start jobs through
 * its entries or as a group action, and wait with runUntil. One test counts request packets
 * instead, and the last one copies the store to a second simulator so that the external obexftp
 * program can read it.
 */
#include "PhoneJobsTestSupport.h"

#include "links/ObexFileTransferConnection.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "phone/FilesMirror.h"
#include "phone/PhoneFolders.h"
#include "device/MFDeviceInfo.h"
#include "phonejobs/FileJobMakers.h"
#include "phonejobs/GroupActionCopyFolderToMac.h"

#include "FileTreeTestSupport.h"
#include "HangGuard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace phonejobs_test;

namespace {

// With seed 1, byte 37 is 7 * 37 + 1 = 260, cut to 4. Because 7 is odd, the 256 bytes of a cycle
// all differ, so data shifted by fewer than 256 bytes shows in the comparison.
QByteArray obexJobBytes(int size, int seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed) & 0xFF);
    return data;
}

// A file that cannot be opened reads as empty. The tests compare with non-empty content, so a
// missing file counts as a mismatch, which the retry loop around obexftp relies on.
QByteArray obexJobRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file tree of a Bluetooth phone whose files phonesim serves over its
// OBEX File Transfer channel: the device makes the real connection itself.
class ObexFileJobsTest : public BluetoothPhoneFixture {
protected:
    void SetUp() override
    {
        BluetoothPhoneFixture::SetUp();
        ASSERT_TRUE(mac.isValid());
    }
    void TearDown() override
    {
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        // The base class is set up first and torn down last, so its simulator is still there while
        // the device goes.
        device.reset();
        mirror.reset();
        BluetoothPhoneFixture::TearDown();
    }
    // The phone with the given files; packets no larger than maxPacket.
    void makeDevice(int maxPacket = 1024, const QByteArray& capability = {})
    {
        addPhone("sonyericsson");
        // The store and the capability have to be in place before the device exists: the
        // capability test finds the object already processed as soon as makeDevice returns. An
        // empty capability leaves the server's own setting untouched.
        sim->modifyObexServer([&](phonesim::ObexServer& s) {
            s.setMaxPacket(maxPacket);
            s.addFolder(QStringLiteral("/D"));
            s.putFile(QStringLiteral("/D/a.jpg"), obexJobBytes(6000, 1));
            if (!capability.isEmpty())
                s.setCapability(capability);
        });
        MFDevice::Makers makers;
        filejobs::install(makers);
        const QVariantMap row{{"Dorvanti.Model", "K750"},
                              {"Dorvanti.Manufacturer", "Sony Ericsson"},
                              {"Dorvanti.DeviceProtocol", "sonyericsson"},
                              {"Dorvanti.SyncMLProtocol", "UNKNOWN"},
                              {"Dorvanti.OBEXFileSupport", "1"}};
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kBluetooth),
                                            std::make_shared<QVariantMap>(connectionDict()), row, nullptr, makers);
        ASSERT_TRUE(dynamic_cast<ObexFileTransferConnection*>(device->ftpConnection()));
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        // Copies to the computer go through the mirror.
        ASSERT_TRUE(mirrorDir.isValid());
        mirror = FilesMirror::mirrorWithDevice(*device, mirrorDir.filePath("K750.dzmir"));
        ASSERT_TRUE(mirror);
    }
    std::shared_ptr<DZDirectoryEntry> listed(const QString& path) { return phonejobs_test::listedFolder(*manager, path); }
    static bool runUntil(const std::function<bool()>& predicate, double seconds = 60.0)
    {
        return phonejobs_test::runUntilTreeSettles(predicate, seconds);
    }
    // Gives an empty array for a path the phone does not have, so a wait can test for arrival with
    // isEmpty.
    QByteArray onPhone(const QString& path) const { return sim->obexServer().files().value(path); }

    // phonesim answers from its own thread: on a loaded machine a wait
    // gives it more real time before virtual time moves on.
    testing_support::OutsideInputScope patient{0.1};
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    QTemporaryDir mirrorDir;
    std::unique_ptr<FilesMirror> mirror;
    QTemporaryDir mac;
};

} // namespace

TEST_F(ObexFileJobsTest, ListCopyBothWaysMakeAFolderAndDeleteThroughTheTree)
{
    makeDevice();
    auto folder = listed(QStringLiteral("/D"));
    ASSERT_TRUE(folder);
    auto file = manager->getEntry(QStringLiteral("/D/a.jpg"));
    ASSERT_TRUE(file);
    // The separator comes from the current locale, so the expected text is built with it: 6,000
    // bytes in one locale, 6.000 bytes in another.
    EXPECT_EQ(file->displayableSize(), QStringLiteral("6") + QLocale().groupSeparator() + QStringLiteral("000 bytes"));

    // To the computer, in several packets, with progress on the entry.
    QList<float> progress;
    file->listenForPercentUpdateNotifications(this, [&](const platform::Notification& n) {
        progress.append(n.userInfo.value(dztree::kPercentKey).toFloat());
    });
    file->copyToMacDirectory(mac.path());
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(mac.filePath("a.jpg")) && !file->hasActionsInProgress(); }));
    file->stopListeningForPercentUpdateNotifications(this);
    EXPECT_EQ(obexJobRead(mac.filePath("a.jpg")), obexJobBytes(6000, 1));
    // 6000 bytes do not fit in five packets of 1024 (5120), so at least six arrive, which leaves
    // room for more than one report.
    EXPECT_GE(progress.size(), 2) << "progress while the packets come in";
    EXPECT_EQ(file->status(), dztree::kUpToDate);

    // To the phone.
    const QString up = mac.filePath("up.bin");
    {
        // The inner scope closes the file, which flushes the 5000 bytes to disk before
        // copyToMobile is given the path.
        QFile out(up);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(obexJobBytes(5000, 2));
    }
    folder->copyToMobile(up);
    ASSERT_TRUE(runUntil([&] { return !onPhone("/D/up.bin").isEmpty() && !folder->hasActionsInProgress(); }));
    EXPECT_EQ(onPhone("/D/up.bin"), obexJobBytes(5000, 2));
    ASSERT_TRUE(runUntil([&] { return bool(manager->getEntry(QStringLiteral("/D/up.bin"))); }))
        << "the folder is listed again and shows the new file";

    // A new folder, then the file deleted again.
    folder->makeFolder(QStringLiteral("New"));
    ASSERT_TRUE(runUntil([&] { return sim->obexServer().folders().contains(QStringLiteral("/D/New")); }));
    // The folder can exist on the phone before the tree has listed /D again, and entryWithName
    // needs that listing to find New.
    runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); });
    ASSERT_TRUE(folder->entryWithName(QStringLiteral("New")));
    auto upEntry = manager->getEntry(QStringLiteral("/D/up.bin"));
    ASSERT_TRUE(upEntry);
    upEntry->deleteEntry();
    ASSERT_TRUE(runUntil([&] { return !sim->obexServer().files().contains(QStringLiteral("/D/up.bin")); }));
    runUntil([&] { return !folder->hasActionsInProgress(); });
    EXPECT_EQ(onPhone("/D/a.jpg"), obexJobBytes(6000, 1)) << "the rest stays";
}

TEST_F(ObexFileJobsTest, AListingNamingAParentFolderCopiesNothingOutsideTheDestination)
{
    makeDevice();
    // The root is listed before the override is set, so the tree starts from a real listing and
    // the made-up names come up only afterwards.
    listed(QStringLiteral("/"));
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        s.addFolder(QStringLiteral("/S"));
        s.putFile(QStringLiteral("/S/good.txt"), "good");
        s.putFile(QStringLiteral("/evil"), "evil");
        // The /evil put above really exists, so a fetch of ../evil from /S could succeed and,
        // written under to/S, would land at to/evil. The folder named .. would likewise lead back
        // to the destination itself. good.txt comes last, so its arrival shows that the other
        // names are passed over without ending the job.
        s.setListingOverride("<?xml version=\"1.0\"?>\n<folder-listing version=\"1.0\">\n"
                             "<parent-folder/>\n<file name=\"../evil\" size=\"4\"/>\n"
                             "<folder name=\"..\"/>\n<file name=\"good.txt\" size=\"4\"/>\n"
                             "</folder-listing>\n");
    });
    QDir(mac.path()).mkpath(QStringLiteral("to"));
    const QString destination = mac.filePath(QStringLiteral("to"));
    auto notify = std::make_shared<RecordingNotify>();
    auto group = GroupActionCopyFolderToMac::copyMobileDirectory(QStringLiteral("/S"), destination, false, notify);
    ASSERT_TRUE(device->addAction(group));
    ASSERT_TRUE(runUntil([&] { return group->hasEnded(); }));
    EXPECT_EQ(obexJobRead(mac.filePath("to/S/good.txt")), QByteArray("good"));
    QStringList made;
    QDirIterator walk(mac.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        made.append(QDir(mac.path()).relativeFilePath(walk.next()));
    made.sort();
    EXPECT_EQ(made, (QStringList{"to", "to/S", "to/S/good.txt"}));
}

TEST_F(ObexFileJobsTest, ACapabilityObjectInSeveralPacketsGivesThePhonesFolders)
{
    // Long enough for three packets of at most 255 bytes.
    QByteArray capability = "<?xml version=\"1.0\"?><Capability Version=\"1.0\"><General>"
                            "<Manufacturer>Sony Ericsson</Manufacturer><Language>de</Language>"
                            "<Memory><MemType>DEV</MemType><Location>C:\\Data\\</Location></Memory></General>"
                            "<Service><Name>Folder-Browsing</Name>"
                            "<Ext><XNam>Pictures</XNam><XVal>Folder=C:\\Data\\Images\\</XVal><XVal>MemType=DEV</XVal></Ext>"
                            "<Ext><XNam>Sounds</XNam><XVal>Folder=C:\\Data\\Sounds\\</XVal><XVal>MemType=DEV</XVal></Ext>"
                            "<Ext><XNam>Videos</XNam><XVal>Folder=C:\\Data\\Videos\\</XVal><XVal>MemType=DEV</XVal></Ext>"
                            "<Ext><XNam>Themes</XNam><XVal>Folder=C:\\Data\\Themes\\</XVal><XVal>MemType=DEV</XVal></Ext>"
                            "</Service></Capability>";
    // Two packets carry at most 510 bytes, so anything longer needs a third.
    ASSERT_GT(capability.size(), 2 * 255);
    makeDevice(255, capability);
    EXPECT_TRUE(device->phoneFolders().didProcessCapabilities());
    const MFDeviceInfo& info = *device->devInfo();
    EXPECT_EQ(info.objectForKey("Capab.BT_PathPrefix"), QVariant("/C:/Data"));
    EXPECT_EQ(info.objectForKey("Capab.PicturesFolder"), QVariant("/C:/Data/Images"));
    EXPECT_EQ(info.objectForKey("Capab.ThemesFolder"), QVariant("/C:/Data/Themes"));
    EXPECT_EQ(device->phoneFolders().generalDeviceDict().value("Manufacturer"), QVariant("Sony Ericsson"));
    int capabilityGets = 0;
    for (const QByteArray& packet : sim->obexServer().packets()) {
        // 0x83 is the OBEX Get request with its final bit set. The cast matters where char is
        // signed, as the byte would otherwise compare as -125. Continued Gets have the same opcode
        // but do not repeat the type, so only the start of a fetch is counted.
        if (quint8(packet.at(0)) == 0x83 && packet.contains("x-obex/capability"))
            ++capabilityGets;
    }
    EXPECT_EQ(capabilityGets, 1);
    EXPECT_GE(sim->obexServer().requests().count(quint8(0x83)), 3) << "the rest asked for by Continue";
}

TEST_F(ObexFileJobsTest, WhatTheJobsPutObexftpReadsBack)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("obexftp"));
    if (program.isEmpty())
        GTEST_SKIP() << "obexftp (Debian obexftp) is not installed";
    makeDevice();
    auto folder = listed(QStringLiteral("/D"));
    ASSERT_TRUE(folder);
    folder->makeFolder(QStringLiteral("Up"));
    ASSERT_TRUE(runUntil([&] { return sim->obexServer().folders().contains(QStringLiteral("/D/Up")); }));
    runUntil([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); });
    // The new folder takes files once it is listed itself.
    auto up = listed(QStringLiteral("/D/Up"));
    ASSERT_TRUE(up);
    const QByteArray data = obexJobBytes(30000, 3);
    {
        QFile out(mac.filePath("sent.bin"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    {
        // Many packets each way: on a busy machine a round trip may take
        // longer than the fixture's real-time allowance, and the link's
        // time-outs must not run ahead of the simulator.
        testing_support::OutsideInputScope busyMachine{0.25};
        ASSERT_TRUE(up->copyToMobile(mac.filePath("sent.bin"))) << "status " << up->status();
        // Only the size is compared here; the bytes are checked at the end, after obexftp has read
        // them back from the copied store.
        ASSERT_TRUE(runUntil([&] { return onPhone("/D/Up/sent.bin").size() == data.size() && !up->hasActionsInProgress(); }));
    }

    // The phone's store, served on a tty of its own to the outside client
    // (phonesim serves one link at a time; the Bluetooth one holds it).
    phonesim::PhoneSimulator tty(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
    // A copy of the server's state, taken once the upload is done, so filling the second simulator
    // from it leaves the first one alone.
    const phonesim::ObexServer stored = sim->obexServer();
    tty.modifyObexServer([&](phonesim::ObexServer& s) {
        s.setMaxPacket(500);   // obexftp's tty transport takes no more in one go
        for (const QString& path : stored.folders())
            s.addFolder(path);
        const auto files = stored.files();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            s.putFile(it.key(), it.value());
    });
    ASSERT_TRUE(tty.start()) << tty.errorString().toStdString();
    QTemporaryDir back;
    QByteArray output;
    // obexftp's tty transport waits for answers only briefly: on a busy
    // machine a try may give up.
    for (int attempt = 0; attempt < 3 && obexJobRead(QDir(back.path()).filePath("sent.bin")) != data; ++attempt) {
        // Each try gets a new process. The loop stops as soon as sent.bin matches, so a partial
        // file from a try that gave up leads to another.
        QProcess client;
        client.setWorkingDirectory(back.path());
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(program, {QStringLiteral("-t"), tty.slavePath(), QStringLiteral("-c"), QStringLiteral("D/Up"),
                               QStringLiteral("-g"), QStringLiteral("sent.bin")});
        // This asks only whether the client ended in time, not whether it succeeded. The
        // comparison after the loop decides that, with the collected output of the tries in its
        // message.
        ASSERT_TRUE(client.waitForFinished(testing_support::kHangGuardMs));
        output += client.readAll();
    }
    EXPECT_EQ(obexJobRead(QDir(back.path()).filePath("sent.bin")), data) << output.toStdString();
}
