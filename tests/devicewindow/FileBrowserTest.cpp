/*
 * These tests drive the phone file browser against a phone whose files are a folder on disk, so a
 * result can be checked in the view, in the tree of entries and in the real files. Listings,
 * copies and deletes run as jobs, so steps that depend on one wait with runUntilBrowsed before
 * they check. The fixture shares the view, the device and the scripted answer to questions, and
 * collects the questions put in asked. Copies to the computer go through FileDragAndDrop, which is
 * also tested on its own for how it puts finished files into place.
 */
#include "FileBrowserTestSupport.h"

namespace {

using namespace filebrowser_tests;

TEST_F(FileBrowserTest, OpeningAFolderListsItOnceAndShowsItsEntries)
{
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/"); })) << "the phone's top is listed on its own";
    // The top entry settles first and its row in the view may follow later, so the row gets a wait
    // of its own before the folder is opened.
    ASSERT_TRUE(runUntilBrowsed([&] { return view.itemForPath(QStringLiteral("/PHONE")) != nullptr; }));
    EXPECT_EQ(view.pathPopup()->text(), QStringLiteral("Phone")) << "the top of the phone";
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE")));
    ASSERT_TRUE(runUntilBrowsed([&] { return bool(entry("/PHONE/Pictures")); }));

    // Two opens while the first listing runs are one job.
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE/Pictures")));
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE/Pictures")));
    // This is checked right after the two opens, with no waiting in between, while the listing is
    // still under way. The second open must join the running job instead of adding another.
    EXPECT_EQ(entry("/PHONE/Pictures")->countOfJobs(), 1u);
    EXPECT_EQ(view.itemForPath(QStringLiteral("/PHONE/Pictures"))->text(MobileFinderView::kStateColumn),
              QStringLiteral("Updating"));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE/Pictures"); }));
    // The entry has settled by now; the extra time lets the view bring its rows up to date before
    // they are read.
    testing_support::runFor(0.1);

    QTreeWidgetItem* pictures = view.itemForPath(QStringLiteral("/PHONE/Pictures"));
    ASSERT_NE(pictures, nullptr);
    EXPECT_TRUE(pictures->isExpanded());
    QStringList names;
    for (int index = 0; index < pictures->childCount(); ++index)
        names << pictures->child(index)->text(MobileFinderView::kNameColumn);
    // The order counts too: it ignores case and mixes folders with files, since by plain character
    // codes Holiday would come before a.jpg. The trailing dots of late.jpg... must survive in the
    // view, though a copy on the computer gets another name.
    EXPECT_EQ(names, (QStringList{"a.jpg", "b.jpg", "Holiday", "late.jpg..."})) << "names as the phone sent them";
    EXPECT_EQ(view.itemForPath(QStringLiteral("/PHONE/Pictures/a.jpg"))->text(MobileFinderView::kSizeColumn),
              entry("/PHONE/Pictures/a.jpg")->displayableSize());
    EXPECT_TRUE(pictures->text(MobileFinderView::kStateColumn).isEmpty());
    EXPECT_EQ(view.currentFolder(), QStringLiteral("/PHONE/Pictures"));
    EXPECT_EQ(view.pathPopup()->text(), QStringLiteral("Pictures"));

    // The special folders of the model's settings.
    QStringList smart;
    for (int row = 0; row < view.smartFolderList()->count(); ++row)
        smart << view.smartFolderList()->item(row)->data(MobileFinderView::kSmartFolderRole).toString();
    EXPECT_TRUE(smart.contains(QStringLiteral("/PHONE/Pictures")));
    EXPECT_TRUE(smart.contains(QStringLiteral("/PHONE/Music")));

    // The phone goes: a folder that cannot be listed shows its failure, not
    // a spinner.
    ASSERT_TRUE(QDir().rename(phone, phone + QStringLiteral("-gone")));
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE/Pictures/Holiday")));
    // The wait also accepts an entry that has vanished, so that a failed listing cannot hang it.
    // The row itself must still exist, which is checked after it.
    ASSERT_TRUE(runUntilBrowsed([&] { return !entry("/PHONE/Pictures/Holiday")
                                                 || !entry("/PHONE/Pictures/Holiday")->hasActionsInProgress(); }));
    testing_support::runFor(0.1);
    QTreeWidgetItem* holiday = view.itemForPath(QStringLiteral("/PHONE/Pictures/Holiday"));
    ASSERT_NE(holiday, nullptr);
    EXPECT_EQ(holiday->text(MobileFinderView::kStateColumn), QStringLiteral("Folder not available"));
    EXPECT_TRUE(view.lastMessage().contains(QStringLiteral("Holiday"))) << view.lastMessage().toStdString();
    EXPECT_TRUE(view.openFolder(QStringLiteral("/PHONE/Pictures"))) << "the tree stays usable";

    view.show();
    EXPECT_FALSE(platform::gui::saveGrab(&view, QStringLiteral("devicewindow-file-browser-pictures")).isEmpty());
}

// A special folder of the model's settings that the phone's listing lacks
// leaves the shortcuts once that listing is read; the others stay.
TEST_F(FileBrowserTest, AShortcutToAFolderThePhoneDoesNotHaveGoesOnceItsListingIsRead)
{
    device->phoneFolders().setUserFolderPath(QStringLiteral("User.PicturesFolder"), QStringLiteral("/PHONE/Images"));
    // Detaching and attaching the device again makes the view build its shortcuts from the path
    // that was just changed.
    view.setMFDevice(nullptr);
    view.setMFDevice(device.get());
    const auto shortcuts = [&] {
        QStringList smart;
        for (int row = 0; row < view.smartFolderList()->count(); ++row)
            smart << view.smartFolderList()->item(row)->data(MobileFinderView::kSmartFolderRole).toString();
        return smart;
    };
    EXPECT_TRUE(shortcuts().contains(QStringLiteral("/PHONE/Images"))) << "not known to be missing yet";
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/"); }));
    ASSERT_TRUE(runUntilBrowsed([&] { return view.itemForPath(QStringLiteral("/PHONE")) != nullptr; }));
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE")));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE"); }));
    testing_support::runFor(0.1);
    // The whole list is compared: /PHONE/Images is gone because the listing of /PHONE lacks it,
    // and /PHONE/Music stays because the listing has it.
    EXPECT_EQ(shortcuts(), QStringList{QStringLiteral("/PHONE/Music")});
}

TEST_F(FileBrowserTest, CopiesToTheComputerLandUnderSafeNamesAndAskBeforeReplacing)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    select({QStringLiteral("/PHONE/Pictures/a.jpg"), QStringLiteral("/PHONE/Pictures/late.jpg...")});
    ASSERT_EQ(view.selectedEntries().size(), 2u);
    // The return value counts the copies started, not finished, so the files are waited for below.
    EXPECT_EQ(view.copyToComputer(view.selectedEntries(), mac.path()), 2);
    // The safe name comes from the same function that the copy uses, so the test doesn't fix how
    // the trailing dots are replaced.
    const QString weird = safeFileNameFromDescription(QStringLiteral("late.jpg..."));
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(mac.filePath(QStringLiteral("a.jpg"))) == "picture a"
            && readFile(mac.filePath(weird)) == "weird" && !entry("/PHONE/Pictures/a.jpg")->hasActionsInProgress()
            && !entry("/PHONE/Pictures/late.jpg...")->hasActionsInProgress();
    }));
    // A file whose name had to be made safe is fetched under a temporary place and renamed
    // afterwards. The count reaches 0 only when no such rename is outstanding, so the folder can
    // be listed without catching a half-finished state.
    ASSERT_TRUE(runUntilBrowsed([&] { return view.pendingRenameCount() == 0; }));
    EXPECT_TRUE(asked.isEmpty());
    // Hidden files are included in the count, so a leftover temporary file would make it more than
    // 2.
    EXPECT_EQ(QDir(mac.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "nothing else lands there";

    // The drag-and-drop helper's promised names are the names the files get.
    QTemporaryDir desk;
    // This helper keeps its own count of pending renames, separate from the view's, so the wait
    // below asks dnd and not the view.
    FileDragAndDrop dnd(manager);
    const QStringList promised = dnd.namesOfPromisedFilesDroppedAtDestination(
        desk.path(), {entry("/PHONE/Pictures/a.jpg"), entry("/PHONE/Pictures/late.jpg...")});
    // The promised names are returned at once, before the files exist. A caller relies on them to
    // find the files later, so they must match what lands in the folder.
    EXPECT_EQ(promised, (QStringList{"a.jpg", weird}));
    ASSERT_TRUE(runUntilBrowsed([&] { return dnd.pendingRenameCount() == 0 && !entry("/PHONE/Pictures/a.jpg")->hasActionsInProgress(); }));
    for (const QString& name : promised)
        EXPECT_TRUE(QFileInfo(QDir(desk.path()).filePath(name)).isFile()) << name.toStdString();
    EXPECT_EQ(QDir(desk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // An existing file: asked first; "no" leaves it.
    writeFile(mac.filePath(QStringLiteral("b.jpg")), "mine");
    select({QStringLiteral("/PHONE/Pictures/b.jpg")});
    // The scripted answer is "no". The list of questions was still empty until here, so the exact
    // comparison below also shows that the question is put only once.
    answer = false;
    EXPECT_FALSE(view.copySelectionToComputer(mac.path()));
    EXPECT_EQ(asked, QStringList{"overwrite b.jpg"});
    // Half a second gives a copy that was started against the answer enough time to land and be
    // noticed.
    testing_support::runFor(0.5);
    EXPECT_EQ(readFile(mac.filePath(QStringLiteral("b.jpg"))), "mine");
    answer = true;
    EXPECT_TRUE(view.copySelectionToComputer(mac.path()));
    ASSERT_TRUE(runUntilBrowsed([&] { return readFile(mac.filePath(QStringLiteral("b.jpg"))) == "picture b"; }));

    // The drag carries the phone paths (and the copies the computer has).
    std::unique_ptr<QMimeData> drag(view.mimeDataForSelection());
    // The selection is still the single b.jpg from the steps above, so the data holds one path.
    EXPECT_EQ(QString::fromUtf8(drag->data(QStringLiteral("application/x-marvesto-phone-paths"))),
              QStringLiteral("/PHONE/Pictures/b.jpg"));
}

// A phone name that needs making safe is fetched beside its target and
// renamed into place when its job ended: that rename replaces only what the
// user agreed to replace, and it happens also when the helper went first.
TEST_F(FileBrowserTest, ACopyUnderAMadeSafeNameNeverReplacesUnaskedAndOutlivesItsHelper)
{
    // The literal holds one backslash, so the phone's file is called x\y.jpg. Its safe name on the
    // computer swaps the backslash for an underscore: x_y.jpg.
    writeFile(phone + QStringLiteral("/Pictures/x\\y.jpg"), "backslash");
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    const auto odd = entry("/PHONE/Pictures/x\\y.jpg");
    ASSERT_TRUE(odd);
    // Hidden and system entries are listed as well, so a temporary folder left behind shows up in
    // the comparisons. Sorting by name keeps the expected lists stable.
    const auto everything = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };

    // A file of the safe name that was not there when the question would
    // have been asked (another copy of the selection, the user's own): kept,
    // the copy takes a free name.
    writeFile(mac.filePath(QStringLiteral("x_y.jpg")), "mine");
    {
        FileDragAndDrop dnd(manager);
        // The last argument says whether an existing file may be replaced. With false, the user's
        // x_y.jpg is kept and the copy moves on to the free name "2 x_y.jpg".
        ASSERT_TRUE(dnd.copyToComputer(odd, mac.path(), false));
        ASSERT_TRUE(runUntilBrowsed([&] { return dnd.pendingRenameCount() == 0; }));
        EXPECT_EQ(readFile(mac.filePath(QStringLiteral("x_y.jpg"))), "mine");
        EXPECT_EQ(readFile(mac.filePath(QStringLiteral("2 x_y.jpg"))), "backslash");
        EXPECT_EQ(everything(mac.path()), (QStringList{"2 x_y.jpg", "x_y.jpg"}));

        // Replacing once confirmed.
        ASSERT_TRUE(dnd.copyToComputer(odd, mac.path(), true));
        ASSERT_TRUE(runUntilBrowsed([&] { return dnd.pendingRenameCount() == 0; }));
        EXPECT_EQ(readFile(mac.filePath(QStringLiteral("x_y.jpg"))), "backslash");
        // The same two names as before: the confirmed copy took over x_y.jpg itself and made no
        // third file.
        EXPECT_EQ(everything(mac.path()), (QStringList{"2 x_y.jpg", "x_y.jpg"}));
    }

    // The helper goes while its copy runs (the window's phone changed, the
    // window closed): the copy still lands, no hidden folder stays behind.
    QTemporaryDir desk;
    {
        // The inner scope destroys the helper straight after the copy has started, so the rename
        // has to be finished without it.
        FileDragAndDrop gone(manager);
        ASSERT_TRUE(gone.copyToComputer(odd, desk.path(), false));
    }
    // No helper is left to ask for pending renames, so the disk is polled. The size check also
    // waits until the temporary folder is gone, since the file may be in place a moment earlier.
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(QDir(desk.path()).filePath(QStringLiteral("x_y.jpg"))) == "backslash"
            && everything(desk.path()).size() == 1;
    })) << everything(desk.path()).join(QLatin1Char(',')).toStdString();
}

// Finished files go into place without ever replacing unasked, also against
// a file that appeared meanwhile or a link.
TEST(FileDragAndDropPlaceTest, PuttingIntoPlaceReplacesOnlyWhenAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a finished file with a hidden name and returns its full path, ready to be handed to
    // putIntoPlace.
    const auto made = [&](const char* name, const char* text) {
        writeFile(dir.filePath(QLatin1String(name)), text);
        return dir.filePath(QLatin1String(name));
    };
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    // The return value is the path where the file ended up, which need not be the requested one.
    // An empty string means that it was not moved.
    EXPECT_EQ(FileDragAndDrop::putIntoPlace(made(".in1", "one"), target, false), target) << "a free name";
    // The name is taken now, so a number goes in front, counting up until a name is free: the
    // second file becomes "2 a.txt" and the third "3 a.txt".
    EXPECT_EQ(FileDragAndDrop::putIntoPlace(made(".in2", "two"), target, false),
              dir.filePath(QStringLiteral("2 a.txt")));
    EXPECT_EQ(FileDragAndDrop::putIntoPlace(made(".in3", "three"), target, false),
              dir.filePath(QStringLiteral("3 a.txt")));
    EXPECT_EQ(readFile(target), "one");
    EXPECT_EQ(FileDragAndDrop::putIntoPlace(made(".in4", "four"), target, true), target);
    EXPECT_EQ(readFile(target), "four");
    // A link at the target is replaced itself, never written through.
    const QString outside = made("outside.txt", "outside");
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("l.txt"))));
    EXPECT_EQ(FileDragAndDrop::putIntoPlace(made(".in5", "five"), dir.filePath(QStringLiteral("l.txt")), true),
              dir.filePath(QStringLiteral("l.txt")));
    // Had the content been written through the link, outside.txt would now read "five". The link
    // is gone and l.txt is an ordinary file.
    EXPECT_EQ(readFile(outside), "outside");
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("l.txt"))).isSymLink());
    // A folder of the name is never replaced; the file stays where it was.
    QDir(dir.path()).mkdir(QStringLiteral("d"));
    const QString six = made(".in6", "six");
    // Permission to replace doesn't extend to folders. The empty result tells the caller that the
    // source file is still under its old name, so its content is not lost.
    EXPECT_TRUE(FileDragAndDrop::putIntoPlace(six, dir.filePath(QStringLiteral("d")), true).isEmpty());
    EXPECT_EQ(readFile(six), "six");
    // The sources .in1 to .in5 were moved, not copied, so only the refused .in6 remains. The
    // folder d is missing from the list because the filter takes files only.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".in6", "2 a.txt", "3 a.txt", "a.txt", "l.txt", "outside.txt"}));
}

TEST_F(FileBrowserTest, AddingFilesUploadsRefusesDotFilesAndAsksBeforeReplacing)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    writeFile(mac.filePath(QStringLiteral("new.jpg")), "new picture");
    writeFile(mac.filePath(QStringLiteral(".hidden")), "secret");
    writeFile(mac.filePath(QStringLiteral("a.jpg")), "replacement");

    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(mac.filePath(QStringLiteral("new.jpg"))),
                  QUrl::fromLocalFile(mac.filePath(QStringLiteral(".hidden")))});
    EXPECT_TRUE(view.acceptsDrop(&drop));
    // The drop succeeds as a whole although one of its two files is refused; the refused name is
    // reported through the message instead of the return value.
    EXPECT_TRUE(view.dropFiles(&drop, QStringLiteral("/PHONE/Pictures")));
    EXPECT_TRUE(view.lastMessage().contains(QStringLiteral(".hidden"))) << view.lastMessage().toStdString();
    // The wait ends only when the folder has settled as well as the file arrived, so the following
    // steps don't start while it is still being read.
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(phone + QStringLiteral("/Pictures/new.jpg")) == "new picture" && settled("/PHONE/Pictures");
    }));
    EXPECT_FALSE(QFileInfo::exists(phone + QStringLiteral("/Pictures/.hidden")));

    // Ctrl+V takes the clipboard's files into the current folder.
    writeFile(mac.filePath(QStringLiteral("pasted.jpg")), "pasted picture");
    // The clipboard takes ownership of the data, so it must be allocated on the heap and is not
    // deleted here.
    auto* clip = new QMimeData;
    clip->setUrls({QUrl::fromLocalFile(mac.filePath(QStringLiteral("pasted.jpg")))});
    QApplication::clipboard()->setMimeData(clip);
    // The current row is a file, and the current folder is then the one that holds it. The paste
    // therefore goes to /PHONE/Pictures.
    view.tree()->setCurrentItem(view.itemForPath(QStringLiteral("/PHONE/Pictures/b.jpg")));
    QTest::keyClick(view.tree(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(phone + QStringLiteral("/Pictures/pasted.jpg")) == "pasted picture" && settled("/PHONE/Pictures");
    }));
    // Backspace goes up to the folder.
    QTest::keyClick(view.tree(), Qt::Key_Backspace);
    EXPECT_EQ(view.tree()->currentItem(), view.itemForPath(QStringLiteral("/PHONE/Pictures")));

    answer = false;
    // The refused file isn't counted, so the result is 0. That asked holds only this question also
    // shows that the uploads of new.jpg and pasted.jpg, whose names were free, asked nothing.
    EXPECT_EQ(view.addFiles({mac.filePath(QStringLiteral("a.jpg"))}, QStringLiteral("/PHONE/Pictures")), 0);
    EXPECT_EQ(asked, QStringList{"overwrite a.jpg"});
    testing_support::runFor(0.5);
    EXPECT_EQ(readFile(phone + QStringLiteral("/Pictures/a.jpg")), "picture a");
}

// Looks for one pixel that isn't fully transparent, because an icon can exist and still draw
// nothing. An icon without a pixmap gives an image of size 0 by 0, so the loops don't run and the
// result is false.
bool hasVisiblePixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// Every row has an icon a user can see, also where the desktop has no icon
// theme; a file just copied to the phone shows its size and date.
TEST_F(FileBrowserTest, RowsShowAnIconAndACopiedFileItsSizeAndDate)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    // One path for the phone's top, one for a folder and one for a file, as these may get their
    // icons in different ways.
    for (const char* path : {"/PHONE", "/PHONE/Pictures/Holiday", "/PHONE/Pictures/a.jpg"}) {
        QTreeWidgetItem* item = view.itemForPath(QLatin1String(path));
        ASSERT_NE(item, nullptr) << path;
        EXPECT_TRUE(hasVisiblePixels(item->icon(MobileFinderView::kNameColumn))) << path;
    }

    writeFile(mac.filePath(QStringLiteral("copied.jpg")), "copied picture");
    EXPECT_EQ(view.addFiles({mac.filePath(QStringLiteral("copied.jpg"))}, QStringLiteral("/PHONE/Pictures")), 1);
    // The file's arrival on disk isn't enough here: its entry must be up to date and idle, and its
    // folder settled, before size and date can be expected in the row.
    ASSERT_TRUE(runUntilBrowsed([&] {
        const auto copied = entry("/PHONE/Pictures/copied.jpg");
        return copied && copied->status() == dztree::kUpToDate && !copied->hasActionsInProgress()
            && settled("/PHONE/Pictures");
    }));
    testing_support::runFor(0.1);
    QTreeWidgetItem* copied = view.itemForPath(QStringLiteral("/PHONE/Pictures/copied.jpg"));
    ASSERT_NE(copied, nullptr);
    // The text "copied picture" is 14 bytes long, so the row must show the same text that
    // displayableSize makes of 14.
    EXPECT_EQ(copied->text(MobileFinderView::kSizeColumn), dztree::displayableSize(14));
    const QString date = copied->text(MobileFinderView::kDateColumn);
    EXPECT_FALSE(date.isEmpty());
    EXPECT_NE(date, dztree::kNoValue);
}

// Files dropped on a folder that is being read again wait for its listing
// and are copied then, rather than being dropped without a word.
TEST_F(FileBrowserTest, FilesDroppedOnAFolderBeingListedAreCopiedOnceItIsListed)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    writeFile(mac.filePath(QStringLiteral("waiting.jpg")), "waited");
    // Marking the folder as out of date makes the next open read it again, which puts it in the
    // state the test needs.
    entry("/PHONE/Pictures")->setOutOfDate();
    ASSERT_TRUE(view.openFolder(QStringLiteral("/PHONE/Pictures")));
    // If the listing were not running at this point, the drop would take the ordinary route and
    // the test would prove nothing about waiting.
    ASSERT_TRUE(entry("/PHONE/Pictures")->hasActionsInProgress()) << "the folder is being read";
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(mac.filePath(QStringLiteral("waiting.jpg")))});
    // The drop is accepted at once although nothing can be copied yet; the message names the
    // folder so that the user knows what is being waited for.
    EXPECT_TRUE(view.dropFiles(&drop, QStringLiteral("/PHONE/Pictures")));
    EXPECT_TRUE(view.lastMessage().contains(QStringLiteral("Pictures"))) << view.lastMessage().toStdString();
    ASSERT_TRUE(runUntilBrowsed([&] {
        return readFile(phone + QStringLiteral("/Pictures/waiting.jpg")) == "waited" && settled("/PHONE/Pictures");
    }));
}

// A folder the phone lists without write permission takes no files and no
// new folder; its neighbour does.
TEST_F(FileBrowserTest, AFolderListedAsReadOnlyTakesNothing)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    const auto folder = [](const char* name, const char* perm) {
        return FTPFile::ftpFileWithAttributes(
            {{FTPFile::kName, name}, {FTPFile::kFileTypeKey, 1}, {FTPFile::kUserPerm, perm}}, "/PHONE", nullptr);
    };
    // The listing is handed to the tree directly, without asking the phone. The folder on disk
    // stays writable, so what refuses the files below is the listed permission "R" and not a
    // failing write.
    manager->updateDirectory(QStringLiteral("/PHONE"), {folder("Pictures", "R"), folder("Music", "RW")});
    testing_support::runFor(0.1);
    writeFile(mac.filePath(QStringLiteral("new.jpg")), "new picture");
    // Of the five callbacks only the last is given; it supplies the name of a new folder.
    view.setAskers({{}, {}, {}, {}, [] { return QStringLiteral("Made"); }});

    view.tree()->setCurrentItem(view.itemForPath(QStringLiteral("/PHONE/Pictures/a.jpg")));
    EXPECT_EQ(view.currentFolder(), QStringLiteral("/PHONE/Pictures"));
    EXPECT_FALSE(view.actionButton(QStringLiteral("addFiles"))->isEnabled());
    EXPECT_FALSE(view.actionButton(QStringLiteral("newFolder"))->isEnabled());
    // Without a target, addFiles uses the current folder, here the read-only one. The drop below
    // names the folder explicitly and has to be refused as well.
    EXPECT_EQ(view.addFiles({mac.filePath(QStringLiteral("new.jpg"))}), 0);
    EXPECT_TRUE(view.lastMessage().contains(QStringLiteral("read-only"))) << view.lastMessage().toStdString();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(mac.filePath(QStringLiteral("new.jpg")))});
    EXPECT_FALSE(view.dropFiles(&drop, QStringLiteral("/PHONE/Pictures")));
    EXPECT_FALSE(view.newFolder(QStringLiteral("Made")));
    // The disk is checked only after a pause, so that a job started despite the refusals would
    // have had time to leave its file or folder.
    testing_support::runFor(0.5);
    EXPECT_FALSE(QFileInfo::exists(phone + QStringLiteral("/Pictures/new.jpg")));
    EXPECT_FALSE(QFileInfo::exists(phone + QStringLiteral("/Pictures/Made")));

    // Moving to the folder listed as "RW" must bring the buttons back, which shows that they
    // follow the current folder and not the device.
    view.tree()->setCurrentItem(view.itemForPath(QStringLiteral("/PHONE/Music")));
    EXPECT_TRUE(view.actionButton(QStringLiteral("addFiles"))->isEnabled());
    EXPECT_TRUE(view.actionButton(QStringLiteral("newFolder"))->isEnabled());
}

// A phone that went away greys every action that reaches it, and its return
// gives them back.
TEST_F(FileBrowserTest, ALostPhonesActionsAreGreyedUntilItComesBack)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    // A file is selected so that copying and deleting have something to act on; the test then sees
    // only the effect of the lost phone.
    select({QStringLiteral("/PHONE/Pictures/a.jpg")});
    const QStringList names{"copyToComputer", "addFiles", "newFolder", "delete", "reload"};
    // The names are collected in the order of the list, so comparing with names shows at once that
    // all five actions are enabled.
    const auto enabled = [&] {
        QStringList on;
        for (const QString& name : names)
            if (view.actionButton(name)->isEnabled())
                on.append(name);
        return on;
    };
    EXPECT_EQ(enabled(), names);
    device->markPhoneLost();
    // There is no wait after the phone is marked as lost, so the buttons have to change within
    // that call.
    EXPECT_EQ(enabled(), QStringList());
    select({QStringLiteral("/PHONE/Pictures/a.jpg")});
    EXPECT_EQ(enabled(), QStringList()) << "a new selection does not bring them back";
    device->markPhoneBack();
    EXPECT_EQ(enabled(), names);
}

// A new folder the tree cannot make at once (its folder is not read, or the
// phone is gone) is never dropped without a word: the view says why.
TEST_F(FileBrowserTest, ANewFolderThatCannotBeMadeSaysWhy)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    // The order matters: the phone is lost in the second pass and never comes back, so the pass
    // with a reachable phone has to run first.
    const std::vector<std::pair<bool, const char*>> cases{{false, "not been read"}, {true, "disconnected"}};
    for (const auto& [lost, said] : cases) {
        SCOPED_TRACE(said);
        // In the second pass the folder is unread and the phone is gone as well. The message must
        // then speak of the disconnection, the reason that comes first.
        entry("/PHONE/Music")->setOutOfDate();
        view.tree()->setCurrentItem(view.itemForPath(QStringLiteral("/PHONE/Music")));
        ASSERT_EQ(view.currentFolder(), QStringLiteral("/PHONE/Music"));
        if (lost)
            device->markPhoneLost();
        EXPECT_FALSE(view.newFolder(QStringLiteral("X")));
        EXPECT_TRUE(view.lastMessage().contains(QLatin1String(said))) << view.lastMessage().toStdString();
        EXPECT_TRUE(view.lastMessage().contains(QStringLiteral("\"X\""))) << view.lastMessage().toStdString();
        testing_support::runFor(0.2);
        EXPECT_FALSE(QFileInfo::exists(phone + QStringLiteral("/Music/X")));
    }
}

// A folder copy to the phone that could not copy one of its files ends as a
// red row of the window's queue that names the file; the rest arrives.
TEST_F(FileBrowserTest, AFolderCopyThatLeftAFileOutIsARedRowNamingIt)
{
    // The host claims to have a device for whichever controller asks, so the controller works as
    // if a phone were connected.
    struct PhoneHost : devicewindow_tests::RecordingHost {
        bool hasDevice(const DeviceWindowController*) override { return true; }
    } host;
    // The controller keeps a pointer to the host, which is declared first and so is destroyed
    // last. It brings its own browser view, but shares the fixture's device, so entry() and
    // settled() still describe the tree in use.
    DeviceWindowController controller(&host);
    controller.setMFDevice(device.get());
    DeviceWindowCenters* centers = controller.centers();
    centers->switchToNamedCenter(DeviceToolbar::kMobileFinder);
    MobileFinderView* files = centers->mobileFinderView();
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/"); }));
    files->openFolder(QStringLiteral("/PHONE"));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE") && bool(entry("/PHONE/Music")); }));
    files->openFolder(QStringLiteral("/PHONE/Music"));
    ASSERT_TRUE(runUntilBrowsed([&] { return settled("/PHONE/Music"); }));
    QDir().mkpath(mac.filePath(QStringLiteral("Up")));
    // Each file's content is its own relative name, so the checks at the end can tell which file
    // arrived where.
    for (const char* name : {"Up/1.mp3", "Up/2.mp3", "Up/3.mp3"})
        writeFile(mac.filePath(QLatin1String(name)), name);
    // The phone holds a folder where the second file would go.
    QDir().mkpath(phone + QStringLiteral("/Music/Up/2.mp3"));
    files->openFolder(QStringLiteral("/PHONE/Music"));
    // The folder counts as one item, however many files it holds, so the result is 1 and the queue
    // gets one row for the whole copy.
    ASSERT_EQ(files->addFiles({mac.filePath(QStringLiteral("Up"))}, QStringLiteral("/PHONE/Music")), 1);
    ActionMasterHdlr* queue = controller.actionMasterHdlr();
    std::shared_ptr<QVFeedBack> row;
    // The row is recognised by a piece of its description. The shared pointer keeps the row's
    // object alive while its view is watched below.
    for (const auto& listed : queue->table()->feedBackList())
        if (listed->description().contains(QStringLiteral("GroupActionCopyFolderToMobile")))
            row = listed;
    ASSERT_TRUE(row) << "the copy is a row of the queue";
    // The row may not have a view yet, so the pointer is tested before the view is asked about its
    // error state.
    ASSERT_TRUE(runUntilBrowsed([&] {
        const ActionMasterView* view = queue->table()->rowViewOf(row.get());
        return view && view->isInErrorMod();
    }));
    const QString text = queue->table()->rowViewOf(row.get())->errorText();
    EXPECT_TRUE(text.contains(QStringLiteral("Up/2.mp3"))) << text.toStdString();
    // The files before and after the blocked one both arrive, so one failure doesn't end the copy
    // of the folder.
    EXPECT_EQ(readFile(phone + QStringLiteral("/Music/Up/1.mp3")), "Up/1.mp3");
    EXPECT_EQ(readFile(phone + QStringLiteral("/Music/Up/3.mp3")), "Up/3.mp3");
    // The device belongs to the fixture and outlives this controller, so the controller lets go of
    // it before it is destroyed.
    controller.setMFDevice(nullptr);
}

TEST_F(FileBrowserTest, DeleteAsksAndPostsTheFolderDelete)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    select({QStringLiteral("/PHONE/Pictures/Holiday")});
    answer = false;
    // The Delete key and deleteSelection are both tried, the key with a refusal and the call with
    // consent. The question carries the number of selected entries, here 1.
    QTest::keyClick(view.tree(), Qt::Key_Delete);
    EXPECT_EQ(asked, QStringList{"delete 1"});
    testing_support::runFor(0.5);
    EXPECT_TRUE(QFileInfo(phone + QStringLiteral("/Pictures/Holiday")).isDir()) << "nothing without the answer";

    answer = true;
    select({QStringLiteral("/PHONE/Pictures/Holiday")});
    EXPECT_TRUE(view.deleteSelection());
    ASSERT_TRUE(runUntilBrowsed([&] { return !QFileInfo::exists(phone + QStringLiteral("/Pictures/Holiday")); }));
    // The folder leaves the disk before the tree hears of it, so the row needs a second wait.
    ASSERT_TRUE(runUntilBrowsed([&] { return view.itemForPath(QStringLiteral("/PHONE/Pictures/Holiday")) == nullptr; }));

    // Ctrl+Shift+N makes a folder in the current one.
    view.setAskers({{}, {}, {}, {}, [] { return QStringLiteral("Made"); }});
    view.tree()->setCurrentItem(view.itemForPath(QStringLiteral("/PHONE/Pictures")));
    QTest::keyClick(view.tree(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntilBrowsed([&] { return QFileInfo(phone + QStringLiteral("/Pictures/Made")).isDir(); }));

    // F5 reloads after a short pause.
    QTest::keyClick(view.tree(), Qt::Key_F5);
    // The key press only schedules the reload, which stays pending until its pause is over; 0.4
    // seconds is long enough for that.
    EXPECT_TRUE(view.reloadPending());
    testing_support::runFor(0.4);
    EXPECT_FALSE(view.reloadPending());
}

TEST_F(FileBrowserTest, AnArchiveShowsItsSnapshotAndOffersOnlyTheCopyToTheComputer)
{
    // An archive whose mirror holds two snapshots and the copy of one picture.
    const QString anchor = dir.filePath(QStringLiteral("K700.dzmir"));
    platform::plist::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20230101-120000"),
                               QVariantMap{{"/[0]/Old", QVariantMap{{"UniqueID", 0}}}});
    // The second snapshot lists Pics and a.jpg but not Old, so the two can be told apart in the
    // tree. The UniqueID of 5 is the key under which the stored copy of a.jpg is found.
    platform::plist::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20240101-120000"),
                               QVariantMap{{"/[0]/Pics", QVariantMap{{"UniqueID", 0}}},
                                           {"/[0]/Pics/a.jpg", QVariantMap{{"UniqueID", 5}}}});
    platform::plist::writeFile(anchor + QStringLiteral("/Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    // The size of 5432 bytes matches the size given in the location entry below, and later
    // identifies the copied file on the computer.
    writeFile(anchor + QStringLiteral("/Files/a.jpg"), QByteArray(5432, 'p'));
    auto history = std::make_unique<MFDevice>(
        QLatin1String(MFDevice::kHistory), std::make_shared<QVariantMap>(QVariantMap{{"Common.SerialNo", "1234"}}),
        QVariantMap{{"Dorvanti.Model", "K700"}, {"Dorvanti.Manufacturer", "Sony Ericsson"}}, nullptr,
        testing_support::storagePhoneMakers());
    auto archive = FilesMirror::mirrorWithDevice(*history, anchor);
    ASSERT_TRUE(archive);
    const QVariantMap located{{FTPFileLocations::kDeviceEntry, QVariantMap{{"name", "a.jpg"}, {"size", 5432}}},
                              {FTPFileLocations::kState, FTPFileLocations::kReal},
                              {FTPFileLocations::kPath, "/Files/a.jpg"}};
    // This ties the id 5 from the snapshot to the stored file /Files/a.jpg. Without it the archive
    // would list the picture but have no recorded place to copy it from.
    archive->fileLocations().setEntry(&located, 5);
    // Index 1 picks the later snapshot, as the checks for Pics and against Old confirm. It is
    // chosen before the view gets the device.
    history->jumpToHistoryIndex(1);
    view.setMFDevice(history.get());
    view.activate();
    EXPECT_FALSE(view.actionButton(QStringLiteral("copyToComputer"))->isHidden());
    // Actions that would change the phone or read it again are hidden for an archive, not merely
    // greyed as they are for a lost phone.
    for (const char* name : {"addFiles", "newFolder", "delete", "reload"})
        EXPECT_TRUE(view.actionButton(QLatin1String(name))->isHidden()) << name;
    ASSERT_TRUE(view.openFolder(QStringLiteral("/[0]/Pics")));
    ASSERT_NE(view.itemForPath(QStringLiteral("/[0]/Pics/a.jpg")), nullptr) << "the snapshot's tree";
    EXPECT_EQ(view.itemForPath(QStringLiteral("/[0]/Old")), nullptr);
    EXPECT_EQ(history->actionMachine()->actionCount(), 0u) << "an archive is never listed";

    select({QStringLiteral("/[0]/Pics/a.jpg")});
    EXPECT_TRUE(view.copySelectionToComputer(mac.path()));
    ASSERT_TRUE(runUntilBrowsed([&] { return readFile(mac.filePath(QStringLiteral("a.jpg"))).size() == 5432; }));
    // The full size can be reached before the copy has been wound up, so the count of running
    // copies is awaited too.
    ASSERT_TRUE(runUntilBrowsed([&] { return view.archiveCopiesInProgress() == 0; }));

    // Copying again asks; the user's file of the temporary copy's old name
    // stays, and no temporary file is left.
    writeFile(mac.filePath(QStringLiteral("a.jpg")), "mine");
    writeFile(mac.filePath(QStringLiteral("a.jpg.part")), "my part");
    // Clearing the list leaves only the question about the second copy for the comparison below.
    asked.clear();
    EXPECT_TRUE(view.copySelectionToComputer(mac.path()));
    EXPECT_EQ(asked, QStringList{"overwrite a.jpg"});
    ASSERT_TRUE(runUntilBrowsed([&] { return view.archiveCopiesInProgress() == 0; }));
    // The size shows that the user's "mine" was replaced after the question, while a.jpg.part,
    // which nobody was asked about, keeps its content.
    EXPECT_EQ(readFile(mac.filePath(QStringLiteral("a.jpg"))).size(), 5432);
    EXPECT_EQ(readFile(mac.filePath(QStringLiteral("a.jpg.part"))), "my part");
    EXPECT_EQ(QDir(mac.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"a.jpg", "a.jpg.part"}));

    // A copy that fails says so (a folder of the name cannot be replaced).
    QDir(mac.path()).mkpath(QStringLiteral("sub/a.jpg"));
    // The call still returns true because the copy could be started. The failure is known only
    // later and is reported through the message.
    EXPECT_TRUE(view.copySelectionToComputer(mac.filePath(QStringLiteral("sub"))));
    ASSERT_TRUE(runUntilBrowsed([&] { return view.archiveCopiesInProgress() == 0; }));
    EXPECT_TRUE(view.lastMessage().contains(QStringLiteral("could not be copied"))) << view.lastMessage().toStdString();
    // The folder a.jpg is still there and nothing lies beside it, so the failed copy removed its
    // temporary file.
    EXPECT_EQ(
        QDir(mac.filePath(QStringLiteral("sub"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"a.jpg"});

    writeFile(mac.filePath(QStringLiteral("new.jpg")), "new picture");
    // The hidden buttons are not the only barrier: the calls behind them must refuse an archive
    // too, as must a drop.
    EXPECT_EQ(view.addFiles({mac.filePath(QStringLiteral("new.jpg"))}, QStringLiteral("/[0]/Pics")), 0);
    EXPECT_FALSE(view.newFolder(QStringLiteral("X")));
    EXPECT_FALSE(view.deleteSelection());
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(mac.filePath(QStringLiteral("new.jpg")))});
    EXPECT_FALSE(view.acceptsDrop(&drop));
    // The history device is local to this test while the view belongs to the fixture, so the view
    // must let go of it first. Its action machine is told to quit before the device is destroyed.
    view.setMFDevice(nullptr);
    history->actionMachine()->announceQuitWithLoops(5);
}

} // namespace

// A phone's folder names are shown as they are in the view's message line.
TEST_F(FileBrowserTest, NamesFromThePhoneAreShownAsTheyAre)
{
    ASSERT_TRUE(openAndWait("/PHONE/Pictures"));
    // The names look like markup, complete, nested and unclosed. A QLabel left to detect the
    // format by itself could take such text as rich text and show it without its tags.
    const QStringList names{QStringLiteral("<b>Ro"), QStringLiteral("<table><tr><td><table><tr><td>deep"),
                            QStringLiteral("<img src=x>pic")};
    QList<std::shared_ptr<FTPFile>> listed;
    for (const QString& name : names)
        listed << FTPFile::ftpFileWithAttributes(
            {{FTPFile::kName, name}, {FTPFile::kFileTypeKey, 1}, {FTPFile::kUserPerm, "R"}}, "/PHONE", nullptr);
    // The folders are listed with the permission "R", so adding a file to one is refused, and the
    // refusal puts the folder's name into the message.
    manager->updateDirectory(QStringLiteral("/PHONE"), listed);
    testing_support::runFor(0.1);
    writeFile(mac.filePath(QStringLiteral("new.jpg")), "new picture");
    auto* message = view.findChild<QLabel*>(QStringLiteral("finderMessage"));
    ASSERT_NE(message, nullptr);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* item = view.itemForPath(QStringLiteral("/PHONE/") + name);
        ASSERT_NE(item, nullptr);
        view.tree()->setCurrentItem(item);
        EXPECT_EQ(view.addFiles({mac.filePath(QStringLiteral("new.jpg"))}), 0);
        // The stored message must hold the name unchanged and in quotes, so it may not be escaped
        // for display at this level.
        ASSERT_TRUE(view.lastMessage().contains(QLatin1Char('"') + name + QLatin1Char('"')))
            << view.lastMessage().toStdString();
        // This compares what the label really shows with the plain message, which would differ if
        // the tags were interpreted or if escapes became visible.
        EXPECT_EQ(testing_support::shownText(message), view.lastMessage());
    }
}
