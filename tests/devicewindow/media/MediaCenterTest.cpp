/*
 * Drives the device window's media center against a mass-storage phone that is really a temporary
 * folder, and checks the outcome both in the widgets and in the files on disk. The fixture builds
 * phone, device, mirror and window controller anew for each test and takes them down in a fixed
 * order. A test opens the center, takes its current tab, and works through that tab's grid,
 * uploads, jobs and status table. Listings, copies and thumbnails arrive while the event loop
 * runs, so results are waited for with runUntil before they are checked. The last test adds real X
 * pointer input through external programs and skips itself elsewhere.
 */
#include "../DeviceWindowTestSupport.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/media/ImageTabViewItem.h"
#include "devicewindow/media/MediaCenterMain.h"
#include "devicewindow/media/MediaStatusView.h"
#include "devicewindow/media/PreviewMatrix.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMediaCell.h"

#include "MediaTestSupport.h"

#include "device/MFDeviceInfo.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/FTPFileLocations.h"
#include "phone/FilesMirror.h"
#include "phone/PhoneFolders.h"
#include "phone/MFDevice.h"
#include "phone/USBMassStorageConnection.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/PropertyList.h"
#include "platform/UsbRegistrySimulated.h"
#include "platform/gui/TestArtifacts.h"

#include "TestFiles.h"
#include "SimulatedStoragePhone.h"
#include "VirtualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes a one-colour PNG in memory. Callers vary colour and size, so pictures differ in content
// and some are upright while others are wide.
QByteArray pngOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill is what makes the bytes depend on the
    // colour alone.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A mass-storage phone whose one volume is a temporary folder ("/PHONE"),
// with two pictures and a broken one in Pictures, in a device window.
class MediaCenterTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this method; googletest then skips the test body but still runs
    // TearDown. The members may therefore be half built, which is why TearDown tests controller
    // and device before using them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && desk.isValid());
        phone = dir.filePath(QStringLiteral("PHONE"));
        QDir().mkpath(phone + QStringLiteral("/Pictures"));
        QDir().mkpath(phone + QStringLiteral("/Videos"));
        testing_support::writeFile(phone + "/Pictures/red.png", pngOf(Qt::red, {64, 48}));
        testing_support::writeFile(phone + "/Pictures/tall.png", pngOf(Qt::blue, {30, 60}));
        // Listed like the other pictures by the grid, but it yields no cached image. The space
        // after the second escape also matters: it ends the hex number.
        testing_support::writeFile(phone + "/Pictures/broken.jpg", "\xFF\xD8 nothing");
        // Present so that a listing which ignored the file kind would show four cells where the
        // tests expect three.
        testing_support::writeFile(phone + "/Pictures/notes.txt", "not media");
        registry = testing_support::plugInStoragePhone(phone);

        const MFDevice::Makers makers = testing_support::storagePhoneMakers();
        auto dict = testing_support::storagePhoneDict();
        // The model's settings, with folders named relative to the volume. They match the
        // directories made above; a test that needs a folder the phone lacks overrides the path
        // later through PhoneFolders.
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.USB_RequiredPath_Int", "Pictures"},
                              {"Dorvanti.PicturesFolder", "Pictures"},
                              {"Dorvanti.VideosFolder", "Videos"},
                              {"Dorvanti.TopLevelVolumes", "1"}};
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, nullptr, makers);
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        ASSERT_TRUE(manager);
        // The mirror lies beside PHONE in the same temporary folder, not inside it, so mirror
        // copies never turn up in the phone's own listing.
        mirror = FilesMirror::mirrorWithDevice(*device, dir.filePath(QStringLiteral("KU990.dzmir")));
        ASSERT_TRUE(mirror);
        // As at the connection: the phone's volumes are arranged.
        auto* storage = dynamic_cast<USBMassStorageConnection*>(device->ftpConnection());
        ASSERT_TRUE(storage);
        // The root has to be read to the end before the volumes are arranged. Waiting for the
        // status alone would not do: actions still in progress could change the tree afterwards.
        auto root = manager->root();
        root->update();
        ASSERT_TRUE(runUntil([&] { return root->status() == dztree::kUpToDate && !root->hasActionsInProgress(); }));
        storage->arrangeVolumes(QStringLiteral("PHONE"), QString(), {});
        controller = std::make_unique<DeviceWindowController>(&host);
        controller->window()->resize(760, 620);
        controller->setMFDevice(device.get());
        // Lets the event loop handle what attaching the device has queued before the test body
        // starts.
        testing_support::runFor(0.05);
    }
    // The order matters. The window lets go of the device before either is destroyed, and the
    // device's action machine is told to quit before the device goes. The mirror is released after
    // the device, whereas plain member destruction would take the mirror first. The shared handler
    // and registry are process-wide, so they are cleared to keep this phone out of the next test.
    void TearDown() override
    {
        media_test::FakeLoader::restore();
        if (controller)
            controller->setMFDevice(nullptr);
        controller.reset();
        if (device)
            device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
        DorvantiUSBCopyHdlr::terminateDorvantiUSBCopyHdlr();
        platform::UsbRegistry::setShared(nullptr);
    }
    // Switches as the toolbar would, by center name, then casts what the centers object holds. The
    // result is null if that is not a MediaCenterMain, so callers assert it before use.
    MediaCenterMain* openMediaCenter()
    {
        controller->centers()->switchToNamedCenter(DeviceToolbar::kMediaCenter);
        return qobject_cast<MediaCenterMain*>(controller->centers()->mediaCenterMain());
    }
    // Gives up after the stated seconds and reports failure through its result, so callers wrap it
    // in ASSERT_TRUE or EXPECT_TRUE. The long default only costs time when something fails.
    static bool runUntil(const std::function<bool()>& predicate, double seconds = 60.0)
    {
        return testing_support::runUntil(predicate, seconds, 0.05);
    }

    // Declared first, so it is built before the other members of this fixture and destroyed after
    // them.
    testing_support::OutsideInputScope outside{0.01};
    // The controller is given this object's address, so it has to stay declared above the
    // controller.
    devicewindow_tests::RecordingHost host;
    QTemporaryDir dir;
    // Stands for the computer's side: files to upload are written here, away from the phone and
    // its mirror.
    QTemporaryDir desk;
    // Path of the phone's volume on the local disk. Tests read and write below it directly to see
    // what really reached the phone.
    QString phone;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<MFDevice> device;
    // Borrowed from the device and not deleted here; it must not be used once the device is reset.
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<DeviceWindowController> controller;
};

} // namespace

// One pass through a picture's life, in which each stage builds on the last: 3 cells after the
// listing, 4 after the upload, 3 again after the delete. A stage moved or left out changes the
// counts that follow.
TEST_F(MediaCenterTest, PhotosAreListedMirroredAndShownThenUploadedAndDeleted)
{
    // Set before the center is opened, because the tab it opens with is the point of the check.
    device->devInfo()->setObject(ImageTabViewItem::kPhotoVideo, MediaCenterMain::kLastTabKey);
    MediaCenterMain* center = openMediaCenter();
    ASSERT_TRUE(center) << "the media center replaces the placeholder";
    EXPECT_EQ(center->objectName(), QStringLiteral("MediaCenterMainView"));
    ImageTabViewItem* photos = center->currentTab();
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->kind(), ImageTabViewItem::kPhotoVideo) << "the remembered tab";
    ASSERT_FALSE(photos->mediaFolders().isEmpty());

    PreviewMatrix* grid = photos->matrix();
    ASSERT_TRUE(runUntil([&] { return grid->count() == 3; })) << "pictures only, no text file";
    // All three cells need an image here, the broken file's included. That says nothing about
    // whether the file itself could be decoded; the cached image checked below does.
    ASSERT_TRUE(runUntil([&] {
        for (int i = 0; i < 3; ++i)
            if (!grid->getMediaCell(i)->mediaFile()->previewPath().size() || grid->getMediaCell(i)->image().isNull())
                return false;
        return !grid->isRefreshRunning();
    })) << "each file is mirrored, then its thumbnail shows";
    // Counts the files without a decoded picture: red.png and tall.png add 0 each and broken.jpg
    // adds 1.
    int missing = 0;
    for (int i = 0; i < 3; ++i) {
        const auto file = grid->getMediaCell(i)->mediaFile();
        EXPECT_TRUE(file->previewPath().startsWith(dir.path())) << "made from the mirror copy";
        missing += file->getCachedImage() ? 0 : 1;
    }
    EXPECT_EQ(missing, 1) << "the broken file keeps no picture";
    EXPECT_EQ(photos->statusTable()->rowCount(), 3) << "every mirror copy has its status row";
    platform::gui::saveGrab(controller->window(), QStringLiteral("media-center-photos"));

    // A drop uploads with one copy-to-phone job, a status row and a queue row.
    const QString picture = desk.filePath(QStringLiteral("new.png"));
    testing_support::writeFile(picture, pngOf(Qt::green, {40, 30}));
    // The tab may already hold jobs from the mirroring, so the upload is checked as a growth by
    // one and not as a fixed number.
    const int jobsBefore = int(photos->jobs().size());
    // The second path is never created and is no media file. Exactly one upload may result, so a
    // bad entry in a drop neither blocks the good one nor leaves a row behind.
    photos->importMediaFiles({picture, desk.filePath(QStringLiteral("missing.doc"))});
    ASSERT_EQ(photos->uploads().size(), 1u);
    ASSERT_EQ(int(photos->jobs().size()), jobsBefore + 1);
    const auto upload = photos->uploads().front();
    const auto job = photos->jobs().back();
    EXPECT_EQ(ActionMediaCell::mediaEntryOf(*job), upload) << "the queue row finds its media entry";
    EXPECT_TRUE(controller->actionMasterHdlr()->equalFeedBackInMaster(job)) << "a queue row";
    EXPECT_TRUE(photos->statusTable()->mediaStatusForImage(upload));
    // Three mirror copies and the upload: 3 + 1 = 4.
    EXPECT_EQ(photos->statusTable()->rowCount(), 4);
    // Both start at -1, a count no real answer gives, so the check for 1 transfer can only pass if
    // the call wrote the value.
    int conversions = -1;
    int transfers = -1;
    // The badge can only be checked while the job runs. A job that ended already is recorded as a
    // failure instead of being passed over, and the test goes on to the later stages.
    if (job->hasEnded()) {
        ADD_FAILURE() << "the upload ended at once; cannot see it running";
    } else {
        EXPECT_TRUE(MediaCenterMain::checkAllForMediaProzesses(conversions, transfers));
        EXPECT_EQ(transfers, 1) << "the badge counts a running transfer";
    }
    // Done has to be reached before the files are compared, since a copy still running may have
    // written only part of the picture.
    ASSERT_TRUE(runUntil([&] { return upload->getMediaCenterProgressStatus() == ImageFile::kDone; }));
    EXPECT_EQ(testing_support::readFile(phone + "/Pictures/new.png"), testing_support::readFile(picture));
    EXPECT_EQ(photos->statusTable()->mediaStatusForImage(upload)->statusText(), QStringLiteral("Done"));
    ASSERT_TRUE(runUntil([&] { return grid->count() == 4; })) << "the folder is read again";
    // With the upload over, the same call now reports that nothing is running.
    EXPECT_FALSE(MediaCenterMain::checkAllForMediaProzesses(conversions, transfers));

    // Delete asks; no answer deletes nothing, yes deletes the selection.
    int asked = 0;
    // Captured by reference, so changing this variable later changes the reply without installing
    // a new callback.
    bool answer = false;
    photos->setConfirm([&](const QString&) {
        ++asked;
        return answer;
    });
    // Found by name, since the grid's order is not part of the test and the upload has just added
    // a cell. It stays -1 if red.png is not listed.
    int target = -1;
    for (int i = 0; i < grid->count(); ++i)
        if (grid->getMediaCell(i)->mediaFile()->fileName() == QLatin1String("red.png"))
            target = i;
    ASSERT_GE(target, 0);
    grid->selectCells({target});
    photos->removeSelectedItemsInMatrix();
    EXPECT_EQ(asked, 1);
    // A wrongly started delete would not show at once; running the loop for a while gives it time
    // to do its damage before the file is checked.
    testing_support::runFor(0.5);
    EXPECT_TRUE(QFile::exists(phone + "/Pictures/red.png"));
    answer = true;
    // Selected again so that the second request does not rely on the selection outliving the
    // refused one.
    grid->selectCells({target});
    photos->removeSelectedItemsInMatrix();
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(phone + "/Pictures/red.png"); }));
    ASSERT_TRUE(runUntil([&] { return grid->count() == 3; }));
    EXPECT_TRUE(QFile::exists(phone + "/Pictures/tall.png")) << "the rest stays";
}

// An archive's pictures are the copies its backup keeps in the mirror: each
// shows its thumbnail, made from that copy by the grid's loader as a live
// phone's are. An archive copies nothing, so its center shows no rows of
// transfers: at the window's first size the grid shows a row of pictures
// whole, their titles with them.
TEST_F(MediaCenterTest, AnArchiveShowsItsPicturesWithTheirTitlesWhole)
{
    // A mirror folder made by hand: a history listing, an Info.plist and, further down, the kept
    // copies under Files. Listing and Info.plist are on disk before the mirror is opened.
    const QString anchor = dir.filePath(QStringLiteral("archive.dzmir"));
    platform::plist::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20240101-120000"),
                               QVariantMap{{"/[0]/Pictures", QVariantMap{{"UniqueID", 0}}},
                                           {"/[0]/Pictures/red.png", QVariantMap{{"UniqueID", 5}}},
                                           {"/[0]/Pictures/tall.png", QVariantMap{{"UniqueID", 6}}}});
    platform::plist::writeFile(anchor + QStringLiteral("/Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    const QVariantMap row{{"Dorvanti.Model", "KU990"},
                          {"Dorvanti.Manufacturer", "LG"},
                          {"Dorvanti.PicturesFolder", "Pictures"},
                          {"Dorvanti.TopLevelVolumes", "1"}};
    auto history = std::make_unique<MFDevice>(QLatin1String(MFDevice::kHistory),
                                              std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"}}),
                                              row, nullptr, testing_support::storagePhoneMakers());
    auto archive = FilesMirror::mirrorWithDevice(*history, anchor);
    ASSERT_TRUE(archive);
    // The ids repeat the UniqueID values of the history listing. They are the link between a
    // listed path and its kept copy: red.png is listed with 5, and entry 5 leads to
    // /Files/red.png.
    const struct {
        long id;
        const char* name;
        QByteArray bytes;
    } pictures[] = {{5, "red.png", pngOf(Qt::red, {64, 48})}, {6, "tall.png", pngOf(Qt::blue, {30, 60})}};
    for (const auto& picture : pictures) {
        const QString kept = QStringLiteral("/Files/%1").arg(QLatin1String(picture.name));
        testing_support::writeFile(anchor + kept, picture.bytes);
        // The location entry gives the path relative to the mirror folder, while the file itself
        // was written at anchor plus that path.
        const QVariantMap located{
            {FTPFileLocations::kDeviceEntry, QVariantMap{{"name", picture.name}, {"size", picture.bytes.size()}}},
            {FTPFileLocations::kState, FTPFileLocations::kReal},
            {FTPFileLocations::kPath, kept}};
        archive->fileLocations().setEntry(&located, picture.id);
    }
    // Installed before the window gets the archive, so that the loads to be checked go through it
    // and its list of paths can be compared below.
    media_test::FakeLoader loader;
    loader.install();
    // Index 0 is the one history listing written above.
    history->jumpToHistoryIndex(0);
    controller->window()->resize(720, 480);
    controller->window()->show();
    // Replaces the fixture's live phone in the window. From here on the controller points at a
    // device owned by this test body, which is why the window is closed before the body ends.
    controller->setMFDevice(history.get());
    testing_support::runFor(0.05);
    MediaCenterMain* center = openMediaCenter();
    ASSERT_TRUE(center);
    center->selectTab(ImageTabViewItem::kPhotoVideo);
    ImageTabViewItem* photos = center->currentTab();
    PreviewMatrix* grid = photos->matrix();
    ASSERT_TRUE(runUntil([&] { return grid->count() == 2; })) << "the pictures the backup holds";
    EXPECT_TRUE(runUntil([&] {
        for (int i = 0; i < grid->count(); ++i)
            if (grid->getMediaCell(i)->image().isNull())
                return false;
        return !grid->isRefreshRunning();
    })) << "no thumbnails";
    // Sorted because the order of loading is not fixed. Duplicates survive the sort, so a
    // thumbnail made twice gives three entries and fails the comparison.
    QStringList made = loader.paths;
    made.sort();
    EXPECT_EQ(made, (QStringList{anchor + QStringLiteral("/Files/red.png"), anchor + QStringLiteral("/Files/tall.png")}))
        << "each made once, from the archive's copy";
    EXPECT_EQ(history->actionMachine()->actionCount(), 0u) << "an archive copies nothing";
    EXPECT_FALSE(photos->statusTable()->isVisibleTo(photos));
    // A QScrollArea places its widget inside its viewport, so the grid's parent is the viewport
    // and the scroll area is one step further up.
    auto* scroll = qobject_cast<QScrollArea*>(grid->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    // The cell's frame is compared, not just its image, so the title under the picture has to fit
    // in the visible height as well.
    EXPECT_LE(grid->cellFrame(0).height(), scroll->viewport()->height()) << "a row of pictures is cut";
    platform::gui::saveGrab(controller->window(), QStringLiteral("media-center-archive"));
    // Its window goes before it, as an archive's document closes them.
    controller->setMFDevice(nullptr);
    controller.reset();
    history->actionMachine()->announceQuitWithLoops(5);
    // The archive was declared after the device and so is destroyed first at the end of the body.
    // Detaching it here keeps the device from holding a mirror that is gone.
    history->setMirror(nullptr);
}

// Nothing opens the media center first: the drop itself has to bring it up, choose the photo tab,
// start the upload and store that tab as the last one used.
TEST_F(MediaCenterTest, TheWindowsPhotoDropLandsInThePhotoTab)
{
    const QString picture = desk.filePath(QStringLiteral("dropped.png"));
    testing_support::writeFile(picture, pngOf(Qt::green, {40, 30}));
    controller->centers()->transferPhotoFiles({picture});
    auto* center = qobject_cast<MediaCenterMain*>(controller->centers()->mediaCenterMain());
    ASSERT_TRUE(center);
    EXPECT_EQ(center->currentTab()->kind(), ImageTabViewItem::kPhotoVideo);
    ASSERT_EQ(center->currentTab()->uploads().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return QFile::exists(phone + "/Pictures/dropped.png"); }));
    EXPECT_EQ(device->devInfo()->objectForKey(MediaCenterMain::kLastTabKey).toString(), ImageTabViewItem::kPhotoVideo);
}

// Keys act on the center on show: a picture selected in the media center,
// then the files center or no center shown, Delete asks nothing of the
// picture. The question of a delete from the phone answers No to Return.
TEST_F(MediaCenterTest, DeleteActsOnlyOnTheCenterOnShowAndItsQuestionDefaultsToNo)
{
    // The first half meets the real message box; the second replaces it with a counting callback,
    // so that each Delete key that reaches the grid can be counted.
    device->devInfo()->setObject(ImageTabViewItem::kPhotoVideo, MediaCenterMain::kLastTabKey);
    MediaCenterMain* center = openMediaCenter();
    ASSERT_TRUE(center);
    ImageTabViewItem* photos = center->currentTab();
    ASSERT_TRUE(photos);
    PreviewMatrix* grid = photos->matrix();
    ASSERT_TRUE(runUntil([&] { return grid->count() == 3; }));
    // The question itself: No is its default, and No deletes nothing.
    QMessageBox* seen = nullptr;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // The delete call blocks in the question's own event loop, so the answer has to be queued
    // beforehand. The timer fires inside that loop, finds the box and clicks it. Queued after the
    // call, it would never get its turn.
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        // Read before the click, because the click closes the box. Afterwards the pointer is only
        // compared with null and never followed.
        defaultButton = seen->standardButton(seen->defaultButton());
        seen->button(QMessageBox::No)->click();
    });
    grid->selectCells({0});
    photos->removeSelectedItemsInMatrix();
    ASSERT_NE(seen, nullptr) << "the delete asked";
    EXPECT_EQ(defaultButton, QMessageBox::No);
    testing_support::runFor(0.3);
    EXPECT_EQ(grid->count(), 3) << "nothing deleted";

    QWidget* window = controller->window();
    window->show();
    // Key presses go to the focus widget of the active window, so without activation the key
    // checks below would say nothing about the grid.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    int asked = 0;
    // Always refuses, so the pictures stay and cell 0 can be selected anew in each round of the
    // loop.
    photos->setConfirm([&](const QString&) {
        ++asked;
        return false;
    });
    // The key is sent to the native window and not to the grid, leaving Qt to find the receiver by
    // focus as for a real key press. Sent straight to the grid, it would arrive even when the grid
    // is hidden.
    const auto pressDelete = [&] {
        QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
        testing_support::runFor(0.05);
    };
    grid->selectCells({0});
    grid->setFocus(Qt::MouseFocusReason);
    pressDelete();
    EXPECT_EQ(asked, 1) << "shown and focused, the grid asks";

    for (const QString& other : {DeviceToolbar::kMobileFinder, DeviceToolbar::kTimeTunnel, DeviceToolbar::kHome}) {
        SCOPED_TRACE(other.toStdString());
        // Each round returns to the media center and gives the grid selection and focus again, so
        // the switch that follows has something to take away.
        openMediaCenter();
        grid->selectCells({0});
        grid->setFocus(Qt::MouseFocusReason);
        controller->centers()->switchToNamedCenter(other);
        testing_support::runFor(0.05);
        ASSERT_TRUE(grid->isHidden() || !grid->isVisible());
        pressDelete();
        // Still 1 from the press made while the grid was shown: the counter is never reset, so one
        // stray question in any round fails the test.
        EXPECT_EQ(asked, 1) << "the hidden grid takes no key";
        // No focus widget at all is fine too; only a focus inside the hidden center is wrong.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_FALSE(focus && center->isAncestorOf(focus)) << "no view of the hidden center keeps the focus";
    }
}

// The model's settings name folders the phone does not have: each tab says
// so above its grid, names the folder, and still shows what the folders
// that are there hold.
TEST_F(MediaCenterTest, ATabSaysWhichOfItsFoldersThePhoneDoesNotHave)
{
    PhoneFolders& folders = device->phoneFolders();
    // The overrides are built from the path the device itself reports: cut at its last slash, a
    // path ending in /Pictures gives the parent, and /Images is put in its place.
    const QString pictures = folders.getGraphicsFolderPath(false);
    ASSERT_TRUE(pictures.endsWith(QLatin1String("/Pictures"))) << pictures.toStdString();
    const QString top = pictures.left(pictures.lastIndexOf(QLatin1Char('/')));
    folders.setUserFolderPath(QStringLiteral("User.PicturesFolder"), top + QStringLiteral("/Images"));
    folders.setUserFolderPath(QStringLiteral("User.SoundsFolder"), top + QStringLiteral("/Sounds"));
    // The photo tab covers the videos folder too. With the pictures folder pointed at a missing
    // one, this file is the single cell expected next.
    testing_support::writeFile(phone + "/Videos/clip.png", pngOf(Qt::red, {16, 16}));
    device->devInfo()->setObject(ImageTabViewItem::kPhotoVideo, MediaCenterMain::kLastTabKey);
    MediaCenterMain* center = openMediaCenter();
    ASSERT_TRUE(center);
    ImageTabViewItem* photos = center->currentTab();
    ASSERT_EQ(photos->kind(), ImageTabViewItem::kPhotoVideo);
    ASSERT_TRUE(runUntil([&] { return !photos->folderNotice().isEmpty() && photos->matrix()->count() == 1; }))
        << photos->folderNotice().toStdString();
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // below instead of stopping the program.
    const QString images = photos->mediaFolders().value(0);
    ASSERT_EQ(images, top + QStringLiteral("/Images"));
    EXPECT_EQ(photos->folderNotice(), QStringLiteral("The phone has no folder %1.").arg(images));
    auto* label = photos->findChild<QLabel*>(QStringLiteral("folderNotice"));
    ASSERT_TRUE(label);
    // isVisibleTo asks whether the label would show if the tab did, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(label->isVisibleTo(photos));

    center->selectTab(ImageTabViewItem::kMusic);
    ImageTabViewItem* music = center->currentTab();
    ASSERT_EQ(music->kind(), ImageTabViewItem::kMusic);
    ASSERT_TRUE(runUntil([&] { return !music->folderNotice().isEmpty(); }));
    EXPECT_EQ(music->folderNotice(), QStringLiteral("The phone has no folder %1/Sounds.").arg(top));

    // A folder the phone has says nothing.
    folders.setUserFolderPath(QStringLiteral("User.PicturesFolder"), QString());
    center->selectTab(ImageTabViewItem::kPhotoVideo);
    // Asks for a new listing after the change. The count then becomes 4: the three pictures in
    // Pictures and clip.png in Videos.
    photos->startListing();
    ASSERT_TRUE(runUntil([&] { return photos->folderNotice().isEmpty() && photos->matrix()->count() == 4; }))
        << photos->folderNotice().toStdString();
    EXPECT_FALSE(label->isVisibleTo(photos));
}

namespace {

// Under a real X server: a whole-screen picture by xwd into the shots folder.
void screenShot(const QString& name)
{
    // Gives the window time to paint before the screen is read. The result of xwd is not looked
    // at, so a failed shot does not fail the test.
    testing_support::runFor(0.3);
    QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"),
                                              qEnvironmentVariable("MARVESTO_XVFB_SHOTS") + QLatin1Char('/') + name +
                                                  QStringLiteral(".xwd")});
}

// Waits for xdotool to finish, and this program handles no events meanwhile; the short run
// afterwards delivers them. That suits moves and clicks but not a drag, which needs the program to
// answer while the pointer moves.
void xdo(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
    testing_support::runFor(0.05);
}

// Only builds the arguments, so that a move can stand alone or be one of many in a longer xdotool
// command.
QStringList at(const QPoint& global)
{
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

// Drags with the real pointer from one screen point to another, in one
// xdotool run of its own: the drag's loop runs inside the program meanwhile.
void xdoDrag(const QPoint& from, const QPoint& to)
{
    QStringList arguments = at(from);
    arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    // Multiplies before dividing, so the last step lands exactly on the target. From x 100 to 220,
    // step 1 gives 110 and step 12 gives 220. The moves in between let the drag start and the
    // target window notice it.
    for (int step = 1; step <= 12; ++step)
        arguments << at(from + (to - from) * step / 12) << QStringLiteral("sleep") << QStringLiteral("0.08");
    arguments << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    // Detached, because the event loop below has to run while the pointer moves. The pauses add up
    // to 12 x 0.08 + 0.3 = 1.26 seconds, well inside the 3 seconds given.
    QProcess::startDetached(QStringLiteral("xdotool"), arguments);
    testing_support::runFor(3.0);
}

// A desktop folder window: files dropped on it are copied into its folder.
class FolderWindow : public QLabel {
public:
    explicit FolderWindow(const QString& folder) : folder_(folder)
    {
        setText(QStringLiteral("Desktop folder\n(drop here)"));
        setAlignment(Qt::AlignCenter);
        setAcceptDrops(true);
        setStyleSheet(QStringLiteral("background: #e8eef6; border: 2px dashed #6a8ab0;"));
    }
    // Only drags that carry URLs are accepted; Qt sends no drop event to a widget that left the
    // drag unaccepted.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        // Keeps just the file name, so /a/b/x.png becomes x.png in the folder. QFile::copy does
        // not overwrite: a file of that name already there stays as it is.
        for (const QUrl& url : event->mimeData()->urls())
            QFile::copy(url.toLocalFile(), QDir(folder_).filePath(QFileInfo(url.toLocalFile()).fileName()));
        event->acceptProposedAction();
    }

private:
    QString folder_;
};

// A desktop file to drag from.
class FileWindow : public QLabel {
public:
    explicit FileWindow(const QString& file) : file_(file)
    {
        setText(QFileInfo(file).fileName());
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background: #f4f1e6; border: 1px solid #a09060;"));
    }
    // Without mouse tracking, moves arrive only while a button is held. The first one with the
    // left button down starts the drag, with no minimum distance.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Neither object is deleted here: the drag takes over the MIME data, and Qt disposes of
        // the drag when it is over. exec does not return until the drop or a cancel.
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction | Qt::LinkAction);
    }

private:
    QString file_;
};

} // namespace

// The media center on the real window system (X, under Xvfb): thumbnails one
// by one, a clip played by double-click, a picture dragged out to a folder
// window and one dragged in from a file window.
// Runs only when MARVESTO_XVFB_SHOTS names a folder and Qt runs on xcb.
TEST_F(MediaCenterTest, RealRunUnderX)
{
    const QString shots = qEnvironmentVariable("MARVESTO_XVFB_SHOTS");
    if (shots.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "a look under Xvfb: set MARVESTO_XVFB_SHOTS and QT_QPA_PLATFORM=xcb";
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // Once the run has been asked for, a missing ffmpeg is a failure and not a reason to skip.
    ASSERT_FALSE(ffmpeg.isEmpty());
    // A clip of 3 seconds, longer than the single second it is left to play below, so it is still
    // running when the shot is taken.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=d=3:s=320x240:r=15",
                                         "-pix_fmt", "yuv420p", "-c:v", "mpeg4", phone + "/Videos/clip.mp4"}),
              0);
    // Hues 0, 80, 160 and 240 tell the photos apart; even numbers are 640 x 480 and odd ones 300 x
    // 400, so the grid shows both shapes.
    for (int n = 0; n < 4; ++n)
        testing_support::writeFile(phone + QStringLiteral("/Pictures/photo%1.png").arg(n),
                                   pngOf(QColor::fromHsv(n * 80, 160, 220), n % 2 ? QSize(300, 400) : QSize(640, 480)));
    testing_support::RealTimeScope real;

    QWidget* window = controller->window();
    // The window covers x 0 to 820 and the two helper windows start at 840, so a drag never ends
    // on a covered target. Together they need a screen of at least 1100 x 760 pixels.
    window->move(0, 0);
    window->resize(820, 760);
    window->show();
    device->devInfo()->setObject(ImageTabViewItem::kPhotoVideo, MediaCenterMain::kLastTabKey);
    MediaCenterMain* center = openMediaCenter();
    ASSERT_TRUE(center);
    ImageTabViewItem* photos = center->currentTab();
    PreviewMatrix* grid = photos->matrix();
    // Three pictures from the fixture, four photos and the clip: 3 + 4 + 1 = 8.
    ASSERT_TRUE(runUntil([&] { return grid->count() == 8; }, 20));
    screenShot(QStringLiteral("xvfb-media-listing-rings"));
    // Waits for a single cell only, to catch the grid while other thumbnails may still be on their
    // way.
    ASSERT_TRUE(runUntil([&] { return grid->getMediaCell(2) && !grid->getMediaCell(2)->image().isNull(); }, 20));
    screenShot(QStringLiteral("xvfb-media-thumbnails-coming"));
    ASSERT_TRUE(runUntil([&] {
        for (int i = 0; i < grid->count(); ++i)
            if (grid->getMediaCell(i)->image().isNull() || grid->getMediaCell(i)->isLoading())
                return false;
        return !grid->isRefreshRunning();
    }, 40));
    // A ring as a running copy shows it, over the first picture.
    grid->getMediaCell(0)->setProgress(35);
    grid->update();
    screenShot(QStringLiteral("xvfb-media-grid-missing-picture-ring"));
    grid->getMediaCell(0)->setProgress(-2);

    int clip = -1;
    for (int i = 0; i < grid->count(); ++i)
        if (grid->getMediaCell(i)->isMovie())
            clip = i;
    ASSERT_GE(clip, 0);
    auto* scroll = qobject_cast<QScrollArea*>(grid->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    // Scrolls first and takes the screen position afterwards, since scrolling moves the grid.
    // Margins of half a cell bring the whole cell into view: for a cell of 160 x 180 they are 80
    // and 90. The point returned is the centre of the image, not of the cell, whose title would
    // shift it.
    const auto cellCentre = [&](int index) {
        const QRectF frame = grid->cellFrame(index);
        scroll->ensureVisible(int(frame.center().x()), int(frame.center().y()), int(frame.width() / 2),
                              int(frame.height() / 2));
        testing_support::runFor(0.2);
        return grid->mapToGlobal(
            grid->getMediaCell(index)->imageFrameForCellFrame(grid->cellFrame(index)).center().toPoint());
    };
    xdo(at(cellCentre(clip)));
    // Two clicks 80 ms apart at the place the pointer was just moved to, close enough to count as
    // a double-click.
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
         QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(runUntil([&] { return grid->isInPreview(); }, 5)) << "a double-click plays the clip in its cell";
    testing_support::runFor(1.0);
    screenShot(QStringLiteral("xvfb-media-clip-playing"));
    grid->stopPreview();
    testing_support::runFor(0.5);
    screenShot(QStringLiteral("xvfb-media-clip-stopped"));

    // Drag a picture out to a folder window.
    QTemporaryDir out;
    FolderWindow folder(out.path());
    folder.setWindowTitle(QStringLiteral("Folder"));
    folder.setGeometry(840, 40, 260, 200);
    folder.show();
    const QString sourcePicture = desk.filePath(QStringLiteral("holiday.png"));
    testing_support::writeFile(sourcePicture, pngOf(QColor(240, 200, 40), {400, 300}));
    FileWindow file(sourcePicture);
    file.setGeometry(840, 300, 260, 120);
    file.show();
    testing_support::runFor(0.5);
    int picture = -1;
    // Takes the first still picture that was really decoded, so neither the clip nor the broken
    // file is dragged.
    for (int i = 0; i < grid->count() && picture < 0; ++i)
        if (!grid->getMediaCell(i)->isMovie() && grid->getMediaCell(i)->mediaFile()->getCachedImage())
            picture = i;
    ASSERT_GE(picture, 0);
    const QString name = grid->getMediaCell(picture)->mediaFile()->fileName();
    xdo(at(cellCentre(picture)));
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    // The position is worked out again just before the drag, so it holds even if the click has
    // moved the grid.
    xdoDrag(cellCentre(picture), folder.mapToGlobal(folder.rect().center()));
    EXPECT_TRUE(runUntil([&] { return QFile::exists(out.filePath(name)); }, 5)) << "the picture arrives in the folder";
    screenShot(QStringLiteral("xvfb-media-dragged-out"));

    // Drag a picture in from the file window: uploaded with a status row.
    xdoDrag(file.mapToGlobal(file.rect().center()), grid->mapToGlobal(QPoint(grid->width() / 2, 40)));
    EXPECT_TRUE(runUntil([&] { return QFile::exists(phone + "/Pictures/holiday.png"); }, 10)) << "uploaded";
    // The eight files from before and the one dropped in make 9, which also shows that the folder
    // was read again after the upload.
    EXPECT_TRUE(runUntil([&] { return grid->count() == 9; }, 10));
    testing_support::runFor(1.5);
    screenShot(QStringLiteral("xvfb-media-dropped-in-status-row"));

}
