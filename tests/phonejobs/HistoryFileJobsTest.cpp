/*
 * Opens a device that stands for a phone's stored history and checks what can be done with it
 * while no phone is there. The fixture writes two snapshots, one location entry and one copied
 * picture to a temporary folder, then builds the device and its mirror on them. A jump to a
 * history index turns a snapshot into the data manager's folder tree, and the location list joins
 * a file's UniqueID to its size, date and copy. The tests walk that tree without causing listings,
 * then try jobs that need the phone and a copy the mirror can serve.
 */
#include "../phone/FolderPhoneFixture.h"
#include "PinnedLocale.h"
#include "TestFiles.h"

#include "jobs/QVActionMachine.h"
#include "links/LinkCodes.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/FTPFileLocations.h"
#include "phone/FilesMirror.h"
#include "phonejobs/ActionCopyFileFolder.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using testing_support::runUntil;

// Answers true at the start and at each progress and keeps the end codes in order, so a test can
// see both whether a job ended and how often.
class HistoryJobNotify : public QVActionNotify {
public:
    bool startAction(QVAction&) override { return true; }
    bool processAction(QVAction&, float) override { return true; }
    void endAction(QVAction&, int err) override { codes.append(err); }
    QList<int> codes;
};

// A history window's device: its mirror holds two snapshots of the phone's
// files, and the mirror copy of one picture.
class HistoryFileJobsTest : public FolderPhoneFixture {
protected:
    // The order counts: the makers are filled before the device receives them, and the mirror's
    // files are on disk before the mirror is opened on them.
    void SetUp() override
    {
        filejobs::install(makers);
        ASSERT_TRUE(dir.isValid());
        anchor = dir.filePath("K700.dzmir");
        // A snapshot is a flat map from full path to record, with a line for each folder as well.
        // Folders carry UniqueID 0, files a number of their own. This older one becomes index 0,
        // the next one index 1.
        platform::plist::writeFile(anchor + "/History/MirrorFileSystem-20230101-120000",
                                   QVariantMap{{"/[0]/Old", QVariantMap{{"UniqueID", 0}}},
                                               {"/[0]/Old/gone.jpg", QVariantMap{{"UniqueID", 7}}}});
        platform::plist::writeFile(anchor + "/History/MirrorFileSystem-20240101-120000",
                                   QVariantMap{{"/[0]/Pics", QVariantMap{{"UniqueID", 0}}},
                                               {"/[0]/Pics/Trip", QVariantMap{{"UniqueID", 0}}},
                                               {"/[0]/Pics/Trip/a.jpg", QVariantMap{{"UniqueID", 5}}}});
        platform::plist::writeFile(anchor + "/Info.plist", QVariantMap{{"CFBundleVersion", "10"}});
        // The 5432 bytes agree with the Size in the location entry below and with the length
        // passed to the copy job.
        testing_support::writeFile(anchor + "/Files/a.jpg", QByteArray(5432, 'p'));

        const QVariantMap row{{"Dorvanti.Model", "K700"},
                              {"Dorvanti.Manufacturer", "Sony Ericsson"},
                              {"Dorvanti.SyncMLProtocol", "Protocol SonyEricsson"}};
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kHistory),
                                            std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"}}),
                                            row, nullptr, makers);
        // Borrowed from the device, so it must not be used after the device is reset.
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        mirror = FilesMirror::mirrorWithDevice(*device, anchor);
        ASSERT_TRUE(mirror);
        ASSERT_EQ(device->stateInHistoryFiles().size(), 2);
        // The entry as the location list keeps what a backup copied.
        const QVariantMap located{{FTPFileLocations::kDeviceEntry,
                                   QVariantMap{{"Name", "a.jpg"},
                                               {"DeviceFullPath", "/[0]/Pics/Trip/a.jpg"},
                                               {"Size", "5432"},
                                               {"Modified", "20070315T142500"}}},
                                  {FTPFileLocations::kState, FTPFileLocations::kReal},
                                  {FTPFileLocations::kPath, "/Files/a.jpg"}};
        // Filed under 5, the UniqueID of a.jpg in the newer snapshot. Number 7, gone.jpg, gets no
        // entry on purpose.
        mirror->fileLocations().setEntry(&located, 5);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp fails, possibly before there is a device.
        // The action machine is told of the quit while the device still exists.
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
    }
    // Walks the tree breadth first and returns the sorted paths below the root, without the root
    // itself. With no root entry the list is empty.
    QStringList treePaths() const
    {
        QStringList paths;
        QList<std::shared_ptr<DZDirectoryEntry>> open{manager->getEntry("/")};
        while (!open.isEmpty()) {
            const auto entry = open.takeFirst();
            if (!entry)
                continue;
            // entriesNoUpdate reads what is there; the walk must not itself ask for the listings
            // whose absence the tests check.
            for (const auto& child : entry->entriesNoUpdate()) {
                paths.append(child->fullExternalPath());
                if (child->isDirectory())
                    open.append(child);
            }
        }
        paths.sort();
        return paths;
    }

    QTemporaryDir dir;
    QString anchor;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
};

} // namespace

TEST_F(HistoryFileJobsTest, TheChosenSnapshotIsTheTreeAndAsksNoListing)
{
    device->jumpToHistoryIndex(1);
    EXPECT_EQ(treePaths(), (QStringList{"/[0]", "/[0]/Pics", "/[0]/Pics/Trip", "/[0]/Pics/Trip/a.jpg"}));
    auto file = manager->getEntry("/[0]/Pics/Trip/a.jpg");
    ASSERT_TRUE(file);
    // The separator follows the locale of the machine running the test, as in 5,432 or 5.432.
    EXPECT_EQ(file->displayableSize(), QStringLiteral("5") + QLocale().groupSeparator() + QStringLiteral("432 bytes"));
    {
        // A date's text depends on the locale, so it is fixed for this check: 20070315T142500
        // reads 15.03.07, 14:25.
        PinnedLocale german("de_DE");
        EXPECT_EQ(file->formattedModificationDate(), QStringLiteral("15.03.07, 14:25"));
    }
    // Every folder is complete: opening one asks nothing.
    for (const char* path : {"/", "/[0]", "/[0]/Pics", "/[0]/Pics/Trip"}) {
        auto folder = manager->getEntry(path);
        ASSERT_TRUE(folder) << path;
        EXPECT_EQ(folder->status(), dztree::kUpToDate) << path;
        // Unlike entriesNoUpdate, this and getDirectory are the calls that could ask the phone for
        // a listing.
        folder->entries();
        manager->getDirectory(path);
    }
    EXPECT_EQ(device->actionMachine()->actionCount(), 0u);
    // The predicate never holds, so the loop turns for the full half second and a listing posted
    // late would show in the status.
    runUntil([] { return false; }, 0.5);
    EXPECT_EQ(manager->getEntry("/[0]/Pics/Trip")->status(), dztree::kUpToDate);

    // Another snapshot replaces the tree.
    device->jumpToHistoryIndex(0);
    EXPECT_EQ(treePaths(), (QStringList{"/[0]", "/[0]/Old", "/[0]/Old/gone.jpg"}));
    EXPECT_FALSE(manager->getEntry("/[0]/Pics/Trip/a.jpg"));
    EXPECT_EQ(manager->getEntry("/[0]/Old/gone.jpg")->displayableSize(), QStringLiteral("--")) << "no location entry";
}

TEST_F(HistoryFileJobsTest, JobsForThePhoneEndAtOnceAndCopiesComeFromTheMirror)
{
    device->jumpToHistoryIndex(1);
    auto trip = manager->getEntry("/[0]/Pics/Trip");
    auto file = manager->getEntry("/[0]/Pics/Trip/a.jpg");
    ASSERT_TRUE(trip && file);
    // Kept to show that the refused jobs leave no mark on the folder or the file.
    const int folderBefore = trip->status();
    const int fileBefore = file->status();

    auto made = trip->makeFolder("New");
    ASSERT_TRUE(made);
    // Ended already on return, without a turn of the loop, and no "New" appears in the tree.
    EXPECT_TRUE(made->hasEnded());
    EXPECT_FALSE(trip->entryWithName("New"));
    EXPECT_EQ(trip->status(), folderBefore);
    // The delete is dropped just as quietly: the entry stays in its folder, with its old status
    // and no job counted on it.
    file->deleteEntry();
    EXPECT_EQ(file->status(), fileBefore);
    EXPECT_EQ(file->countOfJobs(), 0u);
    EXPECT_TRUE(trip->entryWithName("a.jpg"));

    auto notify = std::make_shared<HistoryJobNotify>();
    auto missing = ActionCopyFileFolder::actionFromMobileToMac("/[0]/Pics/Trip/none.jpg", dir.path(), 1, false, notify);
    // The device refuses the job outright, whereas postAction on the manager takes it and sees
    // that its notify hears an end.
    EXPECT_FALSE(device->addAction(missing)) << "no pipe serves it";
    manager->postAction(missing);
    ASSERT_TRUE(runUntil([&] { return !notify->codes.isEmpty(); }));
    EXPECT_EQ(notify->codes, QList<int>{links::kErrNotConnected}) << "a file the mirror lacks needs the phone";

    QTemporaryDir out;
    auto copied = std::make_shared<HistoryJobNotify>();
    auto copy = ActionCopyFileFolder::actionFromMobileToMac("/[0]/Pics/Trip/a.jpg", out.path(), 5432, false, copied);
    EXPECT_EQ(copy->actionType(), QStringLiteral("FTP")) << "not yet on a device";
    ASSERT_TRUE(device->addAction(copy));
    ASSERT_TRUE(runUntil([&] { return !copied->codes.isEmpty(); }));
    EXPECT_EQ(copied->codes, QList<int>{0});
    // On being added to this device the job changed from the FTP type to the one served from the
    // mirror.
    EXPECT_EQ(copy->actionType(), QStringLiteral("Virtual"));
    QFile result(QDir(out.path()).filePath("a.jpg"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // The same bytes SetUp wrote to the mirror's Files folder, found under the phone's file name.
    EXPECT_EQ(result.readAll(), QByteArray(5432, 'p'));
}
