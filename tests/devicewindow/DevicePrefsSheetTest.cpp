// The phone preferences sheet of a phone window: the settings it reads and
// writes, and when it is built and opened.
#include "TeachInSheetFixture.h"

#include "platform/gui/SheetFit.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

namespace {

using namespace teachin_tests;

class DevicePrefsSheet : public TeachInSheet {
protected:
    void showPrefs(QVariantMap settings = {})
    {
        device = makePhone({}, settings);
        controller->setMFDevice(device.get());
        ASSERT_NE(handler()->showDevicePrefs(device.get()), nullptr);
    }
};

TEST_F(DevicePrefsSheet, ShowsTheStoredSettings)
{
    struct Case {
        QVariant warn;
        int cell;
    } cases[] = {{QVariant(2), 2}, {QVariant(0), 0}, {QVariant(7), 1}, {QVariant(), 1}, {QStringLiteral("x"), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warn.toString().toStdString());
        QVariantMap settings{{QStringLiteral("Common.AutoConnect"), true},
                             {QStringLiteral("Common.SMS_DoPoll"), true},
                             {QStringLiteral("Common.SMS_PollInterval"), 15},
                             {QStringLiteral("Lang.NativeLanguage"), 42}};
        if (c.warn.isValid())
            settings.insert(QStringLiteral("Common.SMS_SEND_WARN"), c.warn);
        showPrefs(settings);
        EXPECT_EQ(handler()->deviceSMSSendWarn()->checkedId(), c.cell);
        EXPECT_TRUE(handler()->devicePrefsAutomaticConnectionButton()->isChecked());
        EXPECT_EQ(handler()->devicePrefsDoCheckEveryMinutes()->text(), QStringLiteral("15"));
        EXPECT_EQ(handler()->devicePrefsTeachInLanguage()->text(),
                  platform::localizedString(QStringLiteral("UnknowLanguage")));
        EXPECT_EQ(handler()->numberOfRowsInTableView(), 6);
        handler()->devicePrefs_Cancel();
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

// On a screen lower than the sheet, the settings scroll and the sheet with
// OK and Cancel stays on the screen.
TEST_F(DevicePrefsSheet, TheSheetFitsALowScreenWithItsButtonsOnIt)
{
    platform::gui::installSheetFit();
    showPrefs();
    QDialog* sheet = handler()->devicePrefsPanelSheet();
    const QRect screen = sheet->screen()->availableGeometry();
    // As on a screen lower than the sheet.
    sheet->hide();
    sheet->resize(sheet->width(), screen.height() + 200);
    sheet->open();
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(sheet->frameGeometry()))
        << sheet->frameGeometry().height() << " px at y " << sheet->frameGeometry().y();
    for (const char* name : {"devicePrefsOK", "devicePrefsCancel"}) {
        auto* button = sheet->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name;
    }
    handler()->devicePrefs_Cancel();
}

TEST_F(DevicePrefsSheet, FileKindsFollowTheExceptionList)
{
    struct Case {
        QStringList except;
        bool on[5];
    } cases[] = {
        {{}, {true, true, true, true, true}},
        {{QStringLiteral("mp3"), QStringLiteral("jpg")}, {false, false, true, true, true}},
        {{QStringLiteral("mov"), QStringLiteral("map"), QStringLiteral("***")}, {true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.except.join(QLatin1Char(',')).toStdString());
        showPrefs();
        device->backupRules().setBackupExceptSuffixList(c.except);
        handler()->showDevicePrefs(device.get());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(TeachInPrefsHandler::findTagButton(handler()->backupBox(), 20 + i)->isChecked(), c.on[i])
                << 20 + i;
        handler()->devicePrefs_Cancel();
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

TEST_F(DevicePrefsSheet, OKStoresWhatIsValidAndRefusesTheRest)
{
    QTemporaryDir folder;
    showPrefs({{QStringLiteral("Common.SMS_PollInterval"), 15}});
    platform::gui::saveGrab(handler()->devicePrefsPanelSheet(), QStringLiteral("device-prefs-sheet"));
    // A phone folder, a path that climbs out of its folder, and an empty path.
    handler()->tableSetObjectValue(folder.path(), QStringLiteral("Path"), 0);
    handler()->tableSetObjectValue(true, QStringLiteral("Enabled"), 0);
    handler()->tableSetObjectValue(QStringLiteral("/Music/../.."), QStringLiteral("Path"), 1);
    handler()->tableSetObjectValue(true, QStringLiteral("Enabled"), 1);
    EXPECT_EQ(handler()->devicePrefsUserPathList()->item(1, 1)->foreground().color(), QColor(Qt::red));
    handler()->devicePrefsDoCheckEveryMinutes()->setText(QStringLiteral("0"));
    handler()->devicePrefsAutomaticConnectionButton()->setChecked(true);
    handler()->devicePrefsBackupManually()->setChecked(true);
    handler()->deviceSMSSendWarn()->button(2)->setChecked(true);
    handler()->devicePrefs_OK();
    MFDeviceInfo* info = device->devInfo();
    EXPECT_EQ(device->phoneFolders().getUserFolderPath(QStringLiteral("User.SoundsFolder")), folder.path());
    EXPECT_TRUE(device->phoneFolders().getUserFolderPath(QStringLiteral("User.SoundPlaylistsFolder")).isEmpty());
    EXPECT_EQ(info->objectForKey(QStringLiteral("Common.SMS_PollInterval")).toInt(), 15) << "0 is refused";
    EXPECT_EQ(handler()->devicePrefsDoCheckEveryMinutes()->text(), QStringLiteral("15"));
    EXPECT_TRUE(info->objectForKey(QStringLiteral("Common.AutoConnect")).toBool());
    EXPECT_FALSE(info->objectForKey(QStringLiteral("Common.BackupAutomatic")).toBool());
    EXPECT_EQ(info->objectForKey(QStringLiteral("Common.SMS_SEND_WARN")).toInt(), 2);
    EXPECT_FALSE(handler()->devicePrefsPanelSheet()->isVisible());

    // A valid interval is stored.
    handler()->showDevicePrefs(device.get());
    handler()->devicePrefsDoCheckEveryMinutes()->setText(QStringLiteral("30"));
    handler()->devicePrefs_OK();
    EXPECT_EQ(info->objectForKey(QStringLiteral("Common.SMS_PollInterval")).toInt(), 30);
}

// The rows show the folders in use, the model's until the user chooses
// another; only a chosen folder is stored, and unticking it gives the model's
// folder back.
TEST_F(DevicePrefsSheet, FolderRowsShowTheModelsFoldersAndStoreOnlyAChoice)
{
    device = makePhone({{QStringLiteral("Dorvanti.SoundsFolder"), QStringLiteral("Sounds")},
                        {QStringLiteral("Dorvanti.SoundPlaylistsFolder"), QStringLiteral("Music")},
                        {QStringLiteral("Dorvanti.CameraPhotos"), QStringLiteral("Images/Camera")},
                        {QStringLiteral("Dorvanti.VideosFolder"), QStringLiteral("Videos")},
                        {QStringLiteral("Dorvanti.RingtonesFolder"), QStringLiteral("Sounds")}});
    device->phoneFolders().setUserFolderPath(QStringLiteral("User.VideosFolder"), QStringLiteral("/Clips"));
    controller->setMFDevice(device.get());
    ASSERT_NE(handler()->showDevicePrefs(device.get()), nullptr);
    QTableWidget* table = handler()->devicePrefsUserPathList();
    ASSERT_EQ(table->rowCount(), 6);
    struct Row {
        const char* path;
        bool on;
    } rows[] = {{"/Sounds", true}, {"/Music", true},  {"/Images/Camera", true},
                {"/Clips", true},  {"/Sounds", true}, {"", false}};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->item(row, 1)->text(), QLatin1String(rows[row].path));
        EXPECT_TRUE(table->item(row, 1)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(table->item(row, 2)->checkState(), rows[row].on ? Qt::Checked : Qt::Unchecked);
    }

    // An edited folder is used and stored, an unticked one goes back to the
    // model's; the untouched ones stay the model's.
    table->item(0, 2)->setCheckState(Qt::Unchecked);
    table->item(0, 1)->setText(QStringLiteral("/Sounds/Mine"));
    EXPECT_EQ(table->item(0, 2)->checkState(), Qt::Checked);
    table->item(3, 2)->setCheckState(Qt::Unchecked);
    handler()->devicePrefs_OK();
    EXPECT_EQ(device->phoneFolders().getUserFolderPath(QStringLiteral("User.SoundsFolder")),
              QStringLiteral("/Sounds/Mine"));
    for (const char* key : {"User.SoundPlaylistsFolder", "User.CameraPhotos", "User.VideosFolder",
                            "User.RingtonesFolder", "User.ThemesFolder"})
        EXPECT_TRUE(device->phoneFolders().getUserFolderPath(QLatin1String(key)).isEmpty()) << key;
}

// The backup choices show whole while backups are on and are left out (no
// empty frame) while they are off, following the box as it is ticked; the
// SMS box of a phone that syncs no SMS is left out too.
TEST_F(DevicePrefsSheet, BoxesThatDoNotApplyAreLeftOutAndTheOthersShowWhole)
{
    for (const bool backups : {false, true}) {
        SCOPED_TRACE(backups);
        showPrefs({{QStringLiteral("Common.BackupDevice"), backups}});
        QDialog* sheet = handler()->devicePrefsPanelSheet();
        sheet->show();
        runFor(0.05);
        CollapsibleBox* box = handler()->backupBox();
        EXPECT_EQ(box->isVisible(), backups);
        EXPECT_EQ(box->isExpanded(), backups);
        if (backups)
            EXPECT_GE(box->height(), box->sizeHint().height()) << "not cut";
        EXPECT_FALSE(handler()->smsBox()->isVisible());
        EXPECT_TRUE(handler()->devicePrefsDoesNotSMS()->isVisible());
        handler()->devicePrefsNoBackupDevice()->setChecked(!backups);
        runFor(0.05);
        EXPECT_EQ(box->isVisible(), !backups);
        if (!backups)
            EXPECT_GE(box->height(), box->sizeHint().height()) << "not cut";
        handler()->devicePrefs_Cancel();
        controller->setMFDevice(nullptr);
        device.reset();
    }
}

TEST_F(DevicePrefsSheet, PhoneSettingsMenuOpensTheSheet)
{
    device = makePhone();
    controller->setMFDevice(device.get());
    controller->phoneSettings();
    runFor(0.05);
    EXPECT_TRUE(handler()->devicePrefsPanelSheet()->isVisible());
    handler()->devicePrefs_Cancel();
    runFor(0.05);
    EXPECT_FALSE(handler()->devicePrefsPanelSheet()->isVisible());
}

// Each sheet is built when it is first shown, and only once: the settings
// build no teach-in, the teach-in no settings, and a second showing reuses
// the sheet with what it holds.
TEST_F(DevicePrefsSheet, EachSheetIsBuiltWhenFirstShownAndThenKept)
{
    device = makePhone();
    controller->setMFDevice(device.get());
    controller->phoneSettings();
    QPointer<QDialog> prefs = handler()->devicePrefsPanelSheet();
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->isVisible()) << "built on this turn, opened on the next";
    EXPECT_TRUE(controller->sheets().isSheetShowing()) << "the queue holds its place meanwhile";
    runFor(0.05);
    ASSERT_TRUE(prefs->isVisible());
    EXPECT_EQ(controller->prefsSheet(), prefs.data());
    EXPECT_EQ(handler()->teachInPanelSheet(), nullptr) << "the settings build no teach-in sheet";
    EXPECT_EQ(handler()->deviceSelectionController(), nullptr) << "nor the wizard's panes";
    handler()->devicePrefs_Cancel();
    runFor(0.05);
    controller->phoneSettings();
    EXPECT_EQ(handler()->devicePrefsPanelSheet(), prefs.data()) << "built once";
    EXPECT_FALSE(prefs->isVisible()) << "the window makes room for a built sheet on this turn";
    runFor(0.05);
    EXPECT_TRUE(prefs->isVisible()) << "and it opens on the next";
    EXPECT_EQ(handler()->numberOfRowsInTableView(), 6);
    handler()->devicePrefs_Cancel();
    runFor(0.05);

    // A window that begins to close before the built sheet opens opens none
    // and leaves its queue free; one that is gone takes the opening with it.
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "closing");
        auto closing = std::make_unique<DeviceWindowController>(&host);
        closing->window()->show();
        closing->setMFDevice(device.get());
        closing->phoneSettings();
        ASSERT_TRUE(closing->getTeachInPrefs()->hasDevicePrefsSheet());
        if (gone) {
            closing->setMFDevice(nullptr);
            closing.reset();
            runFor(0.05);
            continue;
        }
        closing->windowShouldClose();
        runFor(0.05);
        EXPECT_FALSE(closing->getTeachInPrefs()->devicePrefsPanelSheet()->isVisible());
        EXPECT_FALSE(closing->sheets().isSheetShowing());
        closing->setMFDevice(nullptr);
        closing.reset();
    }

    // The teach-in of another window builds its own sheet and not the
    // settings; its panes sit on their pages.
    DeviceWindowController fresh(&host);
    fresh.window()->show();
    fresh.openWizzard();
    runFor(0.05);
    TeachInPrefsHandler* teachIn = fresh.getTeachInPrefs();
    ASSERT_TRUE(teachIn->teachInPanelSheet() && teachIn->teachInPanelSheet()->isVisible());
    EXPECT_EQ(teachIn->devicePrefsPanelSheet(), nullptr);
    ASSERT_NE(teachIn->deviceSelectionController(), nullptr);
    EXPECT_TRUE(teachIn->teachInPanelSheet()->isAncestorOf(teachIn->deviceSelectionController()->wizardPaneView()));
    EXPECT_EQ(teachIn->selectedTab(), QStringLiteral("Select"));
    teachIn->teachIn_Cancel();
    runFor(0.5);
}

} // namespace
