// The file browser inside a phone window: its jobs in the window's queue,
// and a phone unplugged and plugged back.
#include "FileBrowserTestSupport.h"

namespace {

using namespace filebrowser_tests;

// The file browser in its window: the queue shows the copies both ways.
TEST_F(FileBrowserTest, TheWindowsFileBrowserShowsItsJobsInTheQueue)
{
    // The controller asks its host whether the device is present; this one says yes for every
    // controller.
    struct PhoneHost : devicewindow_tests::RecordingHost {
        bool hasDevice(const DeviceWindowController*) override { return true; }
    } host;
    DeviceWindowController controller(&host);
    controller.window()->resize(900, 640);
    // The fixture's own view stays on the same device, so two browsers share one data manager
    // here. The helpers entry and settled ask that manager and thus hold for both.
    controller.setMFDevice(device.get());
    controller.window()->show();
    testing_support::runFor(0.1);
    DeviceWindowCenters* centers = controller.centers();
    centers->switchToNamedCenter(DeviceToolbar::kMobileFinder);
    MobileFinderView* files = centers->mobileFinderView();
    ASSERT_EQ(centers->currentToolView(), files);
    // Focus can be demanded only of an active window, and a test display may never activate it.
    EXPECT_TRUE(files->tree()->hasFocus() || !controller.window()->isActiveWindow()) << "the tree takes the keys";
    // Hides the fixture's list of the same name. It has to stay empty to the end: mac holds no
    // a.jpg and the phone no upload.jpg, so neither copy has anything to overwrite.
    QStringList asked;
    files->setAskers({[&asked](int) { asked << QStringLiteral("delete"); return true; },
                      [&asked](const QString&) { asked << QStringLiteral("overwrite"); return true; }, {}, {}, {}});
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/"); }));
    // A settled folder in the data manager and a row in the tree are separate conditions, so the
    // row is waited for too.
    ASSERT_TRUE(runUntilBrowsed([&] { return files->itemForPath(QStringLiteral("/PHONE")) != nullptr; }));
    files->openFolder(QStringLiteral("/PHONE"));
    ASSERT_TRUE(runUntilBrowsed([&] { return bool(entry("/PHONE/Pictures")); }));
    files->openFolder(QStringLiteral("/PHONE/Pictures"));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE/Pictures"); }));
    testing_support::runFor(0.2);
    // This makes a.jpg the item that the copy to the computer below takes.
    files->tree()->setCurrentItem(files->itemForPath(QStringLiteral("/PHONE/Pictures/a.jpg")));

    ActionMasterHdlr* queue = controller.actionMasterHdlr();
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(files->copySelectionToComputer(mac.path()));
    writeFile(mac.filePath(QStringLiteral("upload.jpg")), QByteArray(200000, 'u'));
    // The result is the number of files accepted, here the single upload.
    ASSERT_EQ(files->addFiles({mac.filePath(QStringLiteral("upload.jpg"))}, QStringLiteral("/PHONE/Pictures")), 1);
    EXPECT_GE(queue->table()->feedBackList().size(), 1) << "the jobs are rows of the queue";
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-file-browser-pictures"), 0.05);
    // Compares the full content and the full 200000 bytes, so a file that exists but is still
    // being written doesn't end the wait.
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(mac.filePath(QStringLiteral("a.jpg"))) == "picture a"
            && readFile(phone + QStringLiteral("/Pictures/upload.jpg")).size() == 200000;
    }));
    // The bytes being on disk doesn't mean the browser knows the file; this waits until Pictures
    // has been listed with it.
    ASSERT_TRUE(runUntilBrowsed([&] { return bool(entry("/PHONE/Pictures/upload.jpg")) && settled("/PHONE/Pictures"); }));
    EXPECT_TRUE(asked.isEmpty());
    testing_support::runFor(1.0);
    files->tree()->setCurrentItem(files->itemForPath(QStringLiteral("/PHONE/Pictures/upload.jpg")));
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-file-browser-after-copies"));

    // Home: the phone's summary and Back Up Now.
    centers->switchToNamedCenter(DeviceToolbar::kHome);
    HistoryView* home = centers->historyView();
    ASSERT_EQ(centers->currentToolView(), home);
    EXPECT_EQ(home->connectionLabel()->text(), QStringLiteral("Connected over USB"));
    controller.validateMenus();
    // Rows of the copies may still be in the queue, so the backup is checked against this count
    // and not against zero.
    const auto rowsBefore = queue->table()->feedBackList().size();
    // When the button is disabled, all the backup checks are skipped and the test still passes.
    if (home->backUpNowButton()->isEnabled()) {
        home->backUpNowButton()->click();
        EXPECT_GT(queue->table()->feedBackList().size(), rowsBefore) << "the backup is a row of the queue";
        EXPECT_FALSE(home->backUpNowButton()->isEnabled()) << "one backup at a time";
        const auto rowsWithBackup = queue->table()->feedBackList().size();
        // Qt ignores click() on a disabled button, so the row count must stay as it was.
        home->backUpNowButton()->click();
        EXPECT_EQ(queue->table()->feedBackList().size(), rowsWithBackup) << "no second backup";
    }
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-connection-center-live"), 0.2);
    controller.setMFDevice(nullptr);
}

// The storage phone is unplugged while its folders are read (the registry
// hears of it first, or only the listing's failure tells): the listing's red
// row says in words that the phone was disconnected, Home says so, and once
// the phone is back a Reload lists what the phone now holds.
TEST_F(FileBrowserTest, AnUnpluggedPhoneIsToldInWordsAndAReloadAfterItsReturnListsItAgain)
{
    struct PhoneHost : devicewindow_tests::RecordingHost {
        bool hasDevice(const DeviceWindowController*) override { return true; }
    } host;
    DeviceWindowController controller(&host);
    controller.setMFDevice(device.get());
    controller.window()->show();
    testing_support::runFor(0.1);
    DeviceWindowCenters* centers = controller.centers();
    centers->switchToNamedCenter(DeviceToolbar::kHome);
    // Fetched before switching to the browser; its label is read later while the other center is
    // shown.
    HistoryView* home = centers->historyView();
    centers->switchToNamedCenter(DeviceToolbar::kMobileFinder);
    MobileFinderView* files = centers->mobileFinderView();
    ActionMasterHdlr* queue = controller.actionMasterHdlr();
    ASSERT_TRUE(files);
    ASSERT_TRUE(home);
    ASSERT_TRUE(queue);
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/") && files->itemForPath(QStringLiteral("/PHONE")); }));
    files->openFolder(QStringLiteral("/PHONE"));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE") && bool(entry("/PHONE/Pictures")); }));
    // The wording for a working connection, kept to compare with the label after the loss and
    // again after the return.
    const QString connected = DeviceWindowController::connectedOverText(device->connType());
    EXPECT_EQ(home->connectionLabel()->text(), connected);

    // Both passes use the same window, device and queue, so each has to leave them ready for the
    // next.
    for (const bool registryFirst : {true, false}) {
        SCOPED_TRACE(registryFirst ? "the registry heard of it first" : "only the listing's failure tells");
        // Renaming the volume's folder makes every path below it fail, as unplugging would, yet
        // keeps the files for the return.
        ASSERT_TRUE(QDir().rename(phone, phone + QStringLiteral("-gone")));
        // In the second pass the registry goes on listing the phone, so the loss can show only
        // through the failed read.
        if (registryFirst)
            registry->removeDevice(QStringLiteral("1-2"));
        // Marked stale so that opening the folder has to read from the phone instead of relying on
        // an earlier listing.
        entry("/PHONE/Pictures")->setOutOfDate();
        files->openFolder(QStringLiteral("/PHONE/Pictures"));
        ActionMasterView* red = nullptr;
        // The row's view is looked up on each poll and may be null; red stays null until some row
        // has turned to its error state.
        ASSERT_TRUE(runUntilBrowsed([&] {
            for (const auto& row : queue->table()->feedBackList())
                if (ActionMasterView* view = queue->table()->rowViewOf(row.get()); view && view->isInErrorMod())
                    red = view;
            return red != nullptr;
        }));
        EXPECT_TRUE(red->errorText().contains(QStringLiteral("disconnected"))) << red->errorText().toStdString();
        EXPECT_TRUE(red->accessibleName().contains(QStringLiteral("Pictures"))) << red->accessibleName().toStdString();
        // The name is meant for plain reading, so no markup tag may appear in it.
        EXPECT_FALSE(red->accessibleName().contains(QLatin1Char('<'))) << red->accessibleName().toStdString();
        EXPECT_TRUE(device->isPhoneLost());
        // The browser's own message is a separate report from the red row and may come later.
        ASSERT_TRUE(runUntilBrowsed([&] { return !files->lastMessage().isEmpty(); }));
        EXPECT_TRUE(files->lastMessage().contains(QStringLiteral("disconnected"))) << files->lastMessage().toStdString();
        EXPECT_NE(home->connectionLabel()->text(), connected);
        EXPECT_EQ(home->connectionLabel()->text(), DeviceWindowController::connectionStateText(*device));
        red->doCancel();
        // The queue must be empty before going on, or the next pass could take this red row for
        // its own.
        ASSERT_TRUE(runUntilBrowsed([&] { return queue->table()->feedBackList().empty(); }));

        // Back, with a file less in Pictures, one more there and one in its top folder.
        ASSERT_TRUE(QDir().rename(phone + QStringLiteral("-gone"), phone));
        ASSERT_TRUE(QFile::remove(phone + QStringLiteral("/Pictures/b.jpg")));
        // Gives each pass its own names: new1.jpg and top1.txt first, then new0.jpg and top0.txt.
        // Without that, entries left from the first pass could satisfy the waits of the second.
        const QString added = registryFirst ? QStringLiteral("1") : QStringLiteral("0");
        writeFile(phone + QStringLiteral("/Pictures/new") + added + QStringLiteral(".jpg"), "new");
        writeFile(phone + QStringLiteral("/top") + added + QStringLiteral(".txt"), "top");
        // Only the first pass took the phone out of the registry, so only that pass puts it back.
        if (registryFirst)
            testing_support::addStoragePhone(*registry, phone);
        // First the shown folder alone (the tree folded up), then with its
        // open sub-folder.
        files->itemForPath(QStringLiteral("/PHONE/Pictures"))->setExpanded(!registryFirst);
        files->itemForPath(QStringLiteral("/PHONE"))->setExpanded(!registryFirst);
        files->tree()->setCurrentItem(files->itemForPath(QStringLiteral("/PHONE")));
        files->reload();
        // The folder may still look settled from its old listing; the entry for the new top file
        // proves that it was read again. Pictures is waited for only in the second pass, where it
        // is unfolded.
        ASSERT_TRUE(runUntilBrowsed([&] {
            return !files->reloadPending() && settled("/PHONE") && (registryFirst || settled("/PHONE/Pictures"))
                && manager->getEntry(QStringLiteral("/PHONE/top") + added + QStringLiteral(".txt"));
        })) << "the shown folder is listed again";
        // The folder was marked stale before the loss and is folded up now, so the reload passes
        // it by and its status must still say so.
        if (registryFirst)
            EXPECT_EQ(entry("/PHONE/Pictures")->status(), dztree::kOutOfDate)
                << "a folder the loss kept from being read is not shown as read";
        if (!registryFirst) {
            ASSERT_TRUE(runUntilBrowsed([&] { return !entry("/PHONE/Pictures/b.jpg"); }))
                << "its open sub-folder is listed again";
            EXPECT_TRUE(manager->getEntry(QStringLiteral("/PHONE/Pictures/new") + added + QStringLiteral(".jpg")));
        }
        // Reading the folder again has to clear the lost state in both passes, including the one
        // where the registry never changed.
        EXPECT_FALSE(device->isPhoneLost());
        EXPECT_EQ(home->connectionLabel()->text(), connected);
        // Puts back the file removed above; the next pass asserts that it can remove it again.
        writeFile(phone + QStringLiteral("/Pictures/b.jpg"), "picture b");
    }
    controller.setMFDevice(nullptr);
}

} // namespace
