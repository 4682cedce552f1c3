/*
 * Checks the names a folder copy from phone to desktop produces, first as computed target paths
 * and then as files on disk after a real copy from a simulated storage phone. A last test checks
 * the texts a single-file copy job shows for its destination. The tests with a device follow one
 * path: build a phone folder in a temporary directory, plug it in, create the device on top of it,
 * then take everything down again. That last step matters because the USB registry and the copy
 * handler are reached through static calls and would otherwise carry over into the next run.
 */
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phonejobs/ActionCopyFileFolder.h"
#include "phonejobs/GroupActionCopyFolderToMac.h"
#include "platform/UsbRegistrySimulated.h"

#include "../jobs/JobsTestSupport.h"
#include "FileTreeTestSupport.h"
#include "SimulatedStoragePhone.h"
#include "TestFiles.h"
#include "VirtualTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Hidden and system entries are included so that a stray dot file in the destination shows up too.
// The paths are relative to the root and sorted, because QDirIterator promises no order and the
// caller compares the whole list at once.
QStringList folderCopyTree(const QString& root)
{
    QStringList made;
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        made.append(QDir(root).relativeFilePath(walk.next()));
    made.sort();
    return made;
}

} // namespace

// Every name of the phone becomes one safe word of the desktop path: no
// name ever leads out of the destination or lands under its raw form.
TEST(FolderCopyNamesTest, PhoneNamesBecomeSafeWordsOfTheDestination)
{
    // No device and no notify object are needed here, since the group is only asked for paths and
    // never run. The C++ literal holds a single backslash, so the phone folder is S\x.
    const auto group = GroupActionCopyFolderToMac::copyMobileDirectory(QStringLiteral("/PHONE/S\\x"),
                                                                       QStringLiteral("/home/u/to"), false, nullptr);
    // The copied folder itself becomes the first word under the destination, and the rest of the
    // phone path follows word by word. Each ".." turns into "_", so "/../../etc/passwd" ends as
    // "_/_/etc/passwd" below S_x instead of climbing two levels. A leading dot is dropped, and a
    // backslash or line break becomes an underscore.
    const struct {
        const char* phone;
        const char* local;
    } cases[] = {
        {"/PHONE/S\\x", "/home/u/to/S_x"},
        {"/PHONE/S\\x/a\\b.txt", "/home/u/to/S_x/a_b.txt"},
        {"/PHONE/S\\x/../../etc/passwd", "/home/u/to/S_x/_/_/etc/passwd"},
        {"/PHONE/S\\x/..", "/home/u/to/S_x/_"},
        {"/PHONE/S\\x/.hidden", "/home/u/to/S_x/hidden"},
        {"/PHONE/S\\x/sub/line\nbreak", "/home/u/to/S_x/sub/line_break"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(group->targetPathForPhonePath(QString::fromUtf8(c.phone)), QString::fromUtf8(c.local)) << c.phone;
}

// A real copy off a storage phone: the folder and the file whose names need
// making safe arrive under their safe names, with and without a files mirror.
TEST(FolderCopyNamesTest, AFolderCopyLandsUnderSafeNames)
{
    // Each pass builds its own directories, registry and device, so the second copy cannot find
    // files left by the first.
    for (const bool withMirror : {true, false}) {
        SCOPED_TRACE(withMirror ? "with a files mirror" : "without a files mirror");
        testing_support::OutsideInputScope outside{0.01};
        QTemporaryDir dir;
        QTemporaryDir mac;
        ASSERT_TRUE(dir.isValid() && mac.isValid());
        const QString phone = dir.filePath(QStringLiteral("PHONE"));
        // One mkpath call creates both the odd folder and its subfolder. This relies on a file
        // system where a backslash is an ordinary character in a name, not a separator.
        QDir().mkpath(phone + QStringLiteral("/S\\x/in"));
        writeFile(phone + QStringLiteral("/S\\x/a\\b.txt"), "odd");
        writeFile(phone + QStringLiteral("/S\\x/in/ok.txt"), "ok");
        auto registry = testing_support::plugInStoragePhone(phone);
        const QVariantMap row{
            {"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}, {"Dorvanti.TopLevelVolumes", "1"}};
        auto device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage),
                                                 testing_support::storagePhoneDict(), row, nullptr,
                                                 testing_support::storagePhoneMakers());
        auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        std::unique_ptr<FilesMirror> mirror;
        if (withMirror)
            mirror = FilesMirror::mirrorWithDevice(*device, dir.filePath(QStringLiteral("KU990.dzmir")));
        // Lists the top folder before the copy starts. The returned entry is not needed, as the
        // helper records its own failures; the contents of S\x are not listed here.
        phonejobs_test::listedFolder(*manager, QStringLiteral("/PHONE"));

        auto notify = std::make_shared<jobs_test::RecordingNotify>();
        auto group = GroupActionCopyFolderToMac::copyMobileDirectory(QStringLiteral("/PHONE/S\\x"), mac.path(), false,
                                                                     notify);
        ASSERT_TRUE(device->addAction(group));
        // The wait only asks whether the group has ended, not how, so the checks below decide
        // whether the copy worked.
        ASSERT_TRUE(phonejobs_test::runUntilTreeSettles([&] { return group->hasEnded(); }, 60.0));
        // Comparing the complete tree also catches extras, such as a second folder under the raw
        // name or a leftover partial file.
        EXPECT_EQ(folderCopyTree(mac.path()), (QStringList{"S_x", "S_x/a_b.txt", "S_x/in", "S_x/in/ok.txt"}));
        EXPECT_EQ(readFile(mac.filePath(QStringLiteral("S_x/a_b.txt"))), "odd");
        EXPECT_EQ(readFile(mac.filePath(QStringLiteral("S_x/in/ok.txt"))), "ok");

        // Must come before the reset, because the action machine is reached through the device.
        device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
        DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        platform::UsbRegistry::setShared(nullptr);
    }
}

// A copy's row names its destination folder, whichever it is: a folder of
// the phone's files mirror as much as a desktop folder.
TEST(FolderCopyNamesTest, ACopysRowNamesItsDestinationFolder)
{
    QTemporaryDir dir;
    QTemporaryDir mac;
    ASSERT_TRUE(dir.isValid() && mac.isValid());
    const QString phone = dir.filePath(QStringLiteral("PHONE"));
    // Only the folder is created, not the video: the jobs below are never run, just asked for
    // their texts.
    QDir().mkpath(phone + QStringLiteral("/Videos"));
    auto registry = testing_support::plugInStoragePhone(phone);
    const QVariantMap row{{"Dorvanti.Model", "KU990"}, {"Dorvanti.Manufacturer", "LG"}, {"Dorvanti.TopLevelVolumes", "1"}};
    auto device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage),
                                             testing_support::storagePhoneDict(), row, nullptr,
                                             testing_support::storagePhoneMakers());
    std::unique_ptr<FilesMirror> mirror = FilesMirror::mirrorWithDevice(*device, dir.filePath(QStringLiteral("KU990.dzmir")));
    ASSERT_TRUE(mirror);
    const QString video = QStringLiteral("/PHONE/Videos/VID0001.mp4");
    // The mirror answers with a path for the file, and path() cuts off the last part to leave its
    // folder.
    const QString mirrorFolder = QFileInfo(mirror->getMirrorPath(video)).path();
    // Without this check the first case could silently become a second plain desktop folder and
    // prove nothing about the mirror.
    ASSERT_TRUE(mirror->isFileLocationOnMirror(mirrorFolder)) << mirrorFolder.toStdString();
    const struct {
        QString source;
        QString destination;
        QString shown;
    } cases[] = {
        {video, mirrorFolder, QStringLiteral("Copying ") + mirrorFolder},
        {video, mac.path(), QStringLiteral("Copying ") + mac.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        auto job = ActionCopyFileFolder::actionFromMobileToMac(c.source, c.destination, 10, false, nullptr);
        // The job is not added to the device's queue, so it is given its device by hand before its
        // texts are read.
        job->setActionDevice(device.get(), nullptr, 0);
        EXPECT_EQ(job->displayString(), c.shown);
        // The destination appears in full in the main text, while the second text holds just the
        // file name without its phone folder.
        EXPECT_EQ(job->displaySubString(), QStringLiteral("VID0001.mp4"));
    }
    // The mirror was made from the device and is released first; both are gone before the shared
    // handler and registry are cleared.
    mirror.reset();
    device.reset();
    DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
    platform::UsbRegistry::setShared(nullptr);
}
