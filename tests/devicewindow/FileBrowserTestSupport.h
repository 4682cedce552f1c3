/*
 * Gives the file browser tests a phone whose storage is a temporary folder, so a test can change
 * files on disk and watch the browser catch up. SetUp fills the folder and plugs the phone in
 * before it builds the device and connects the view; TearDown starts by detaching the view again.
 * Folder contents arrive only while time is run, so tests wait with runUntilBrowsed on conditions
 * such as settled. Delete and overwrite questions are answered from one flag and noted in a list.
 */
#pragma once

// The file browser over a USB storage phone, on the real mass-storage
// connection and file jobs: the fixture of the file browser tests.
#include "DeviceWindowTestSupport.h"
#include "XvfbShots.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/files/FileDragAndDrop.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"

#include "foundation/SafeFileName.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZEntryTexts.h"
#include "phone/DZTreeNames.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/FTPFileLocations.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"
#include "phone/USBMassStorageConnection.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/PropertyList.h"
#include "platform/UsbRegistrySimulated.h"
#include "platform/gui/TestArtifacts.h"

#include "ShownText.h"
#include "SimulatedStoragePhone.h"
#include "TestFiles.h"
#include "VirtualTime.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace filebrowser_tests {


using testing_support::readFile;
using testing_support::writeFile;

// Callers must look at the result to notice a timeout: a wait whose result is dropped, as twice in
// openAndWait, lets the code go on even if the condition never came true.
inline bool runUntilBrowsed(const std::function<bool()>& predicate, double seconds = 60.0)
{
    return testing_support::runUntil(predicate, seconds, 0.05);
}

// The file browser over a USB storage phone whose volume "/PHONE" is a
// temporary folder, on the real mass-storage connection and file jobs.
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && mac.isValid());
        phone = dir.filePath(QStringLiteral("PHONE"));
        QDir().mkpath(phone + QStringLiteral("/Pictures/Holiday"));
        QDir().mkpath(phone + QStringLiteral("/Music"));
        writeFile(phone + QStringLiteral("/Pictures/a.jpg"), "picture a");
        writeFile(phone + QStringLiteral("/Pictures/b.jpg"), "picture b");
        // The trailing dots give the listing an awkward name to carry next to the two plain ones.
        writeFile(phone + QStringLiteral("/Pictures/late.jpg..."), "weird");
        // Kept in a member so that a test can remove the phone from the registry and add it again.
        registry = testing_support::plugInStoragePhone(phone);
        const auto dict = testing_support::storagePhoneDict();
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              // As the device database names them: on the phone's volume.
                              {"Dorvanti.PicturesFolder", "Pictures"},
                              {"Dorvanti.SoundsFolder", "Music"},
                              {"Dorvanti.TopLevelVolumes", "1"}};
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, nullptr,
                                            testing_support::storagePhoneMakers());
        // Borrowed from the device, so it must not be used once TearDown has reset the device.
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        // The mirror file lies beside the PHONE folder, not in it, so it never shows up among the
        // phone's own files.
        mirror = FilesMirror::mirrorWithDevice(*device, dir.filePath(QStringLiteral("KU990.dzmir")));
        view.resize(760, 480);
        // Deleting two entries notes "delete 2"; overwriting /PHONE/Pictures/a.jpg notes
        // "overwrite a.jpg", the file name without its folder. The other three askers stay empty.
        view.setAskers({[this](int count) {
                            asked << QStringLiteral("delete %1").arg(count);
                            return answer;
                        },
                        [this](const QString& path) {
                            asked << QStringLiteral("overwrite %1").arg(QFileInfo(path).fileName());
                            return answer;
                        },
                        {}, {}, {}});
        view.setMFDevice(device.get());
    }
    // GoogleTest calls this even when an assertion stopped SetUp early, hence the check for a null
    // device. The view lets go first because it was given a plain pointer, and the jobs are told
    // to quit while the device they work on still exists.
    void TearDown() override
    {
        view.setMFDevice(nullptr);
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
        DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        platform::UsbRegistry::setShared(nullptr);
    }
    std::shared_ptr<DZDirectoryEntry> entry(const char* path) const { return manager->getEntry(QLatin1String(path)); }
    // An unknown path counts as not settled, so this can be polled before the folder has been
    // listed.
    bool settled(const char* path) const
    {
        const auto folder = entry(path);
        return folder && folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress();
    }
    // Opens the direct parent first when the path is not known yet: "/PHONE/Pictures" is cut at
    // its last slash to "/PHONE". Folders above that parent are not opened.
    bool openAndWait(const char* path)
    {
        runUntilBrowsed([&] { return settled("/"); });
        if (!entry(path))
            view.openFolder(QLatin1String(path).left(QLatin1String(path).lastIndexOf(QLatin1Char('/'))));
        runUntilBrowsed([&] { return bool(entry(path)); });
        // The comma expression drops what runFor returns and yields true, so the extra 0.1 seconds
        // run only after the folder has settled and don't change the result.
        return view.openFolder(QLatin1String(path)) && runUntilBrowsed([&] { return settled(path); })
            && (testing_support::runFor(0.1), true);
    }
    // A failed assertion leaves only this helper, not the calling test, which then goes on with a
    // partial selection.
    void select(const QStringList& paths)
    {
        view.tree()->clearSelection();
        for (const QString& path : paths) {
            QTreeWidgetItem* item = view.itemForPath(path);
            ASSERT_NE(item, nullptr) << path.toStdString();
            item->setSelected(true);
            // The explicit Select flag adds the current item to the selection instead of letting
            // it replace the items picked before.
            view.tree()->setCurrentItem(item, 0, QItemSelectionModel::Select);
        }
    }

    testing_support::OutsideInputScope outside{0.01};
    QTemporaryDir dir;
    QTemporaryDir mac;
    QString phone;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
    MobileFinderView view;
    QStringList asked;
    // Read anew at each question, so a test can switch it to false midway.
    bool answer = true;
};

} // namespace filebrowser_tests
