/*
 * Checks what the Home center of a device window tells about a phone or an archive: its
 * connection, its last backup and the strip of dated snapshots. The tests write snapshot files
 * into a temporary folder, give their paths to a device and attach that device to a window
 * controller, then read the labels, the strip and the window title back. Snapshots and the last
 * backup's time come from separate sources, the file lists and the device's info, and several
 * tests set one without the other. The device is detached before a test ends, because it is
 * destroyed before the controller.
 */
#include "DeviceWindowTestSupport.h"
#include "PinnedLocale.h"
#include "XvfbShots.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/AnimatedHistoryContainer.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/TimeController.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "phone/MFDevice.h"

#include "TestFiles.h"
#include "VirtualTime.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using devicewindow_tests::makeDevice;
using devicewindow_tests::RecordingHost;
using testing_support::runFor;

// An archive folder with dated file-system states and organizer files.
struct ArchiveFiles {
    // Writes one small file per stamp and keeps its full path, in the order given, so states.at(i)
    // belongs to stateStamps.at(i). File-system states and organizer data go to separate folders.
    // The device is not told of them here; a test passes the lists to setHistoryFiles.
    ArchiveFiles(const QStringList& stateStamps, const QStringList& organizerStamps)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("History")));
        QDir().mkpath(dir.filePath(QStringLiteral("Other Data/History")));
        for (const QString& stamp : stateStamps) {
            states << dir.filePath(QStringLiteral("History/MirrorFileSystem-") + stamp);
            testing_support::writeFile(states.last(), "<plist/>");
        }
        for (const QString& stamp : organizerStamps) {
            organizer << dir.filePath(QStringLiteral("Other Data/History/OrganizerData-") + stamp);
            testing_support::writeFile(organizer.last(), "data");
        }
    }
    // Deletes the folder and its files when the struct goes, so the paths below are good only as
    // long as the struct lives.
    QTemporaryDir dir;
    QStringList states;
    QStringList organizer;
};

TEST(TimeController, MergesTheSnapshotsByTimeAndSkipsUnreadableNames)
{
    // The two lists share 1 December; 2 December has organizer data alone and 3 December a
    // file-system state alone.
    ArchiveFiles files({"20261201-101500", "20261203-090000"}, {"20261201-101500", "20261202-120000"});
    QStringList states = files.states;
    // Two ways to be unreadable: a stamp that is no date, and a proper stamp whose file does not
    // exist.
    states << files.dir.filePath(QStringLiteral("History/MirrorFileSystem-garbled"))
           << files.dir.filePath(QStringLiteral("History/MirrorFileSystem-20261204-000000"));   // named, missing
    QStringList unreadable;
    const QList<TimeController::Snapshot> made = TimeController::snapshotsOf(states, files.organizer, &unreadable);
    // Four readable files make three snapshots, because the two of 1 December share a time and
    // become one.
    ASSERT_EQ(made.size(), 3);
    // (state, organizer) per date: a date one side lacks shows that side as
    // it was then.
    const QList<std::pair<int, int>> expected{{0, 0}, {0, 1}, {1, 1}};
    // On 2 December the state stays at index 0 while the organizer moves to 1; on 3 December the
    // state moves to 1 and the organizer stays at 1.
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(made.at(index).stateIndex, expected.at(index).first) << index;
        EXPECT_EQ(made.at(index).organizerIndex, expected.at(index).second) << index;
    }
    // The stamp 20261201-101500 is read as local time, 10:15 on 1 December 2026.
    EXPECT_EQ(made.first().time, QDateTime(QDate(2026, 12, 1), QTime(10, 15)));
    EXPECT_EQ(unreadable.size(), 2) << "the damaged names are logged, the rest shown";
}

TEST(ConnectionCenter, ShowsTheLivePhoneAndItsBackups)
{
    RecordingHost host;
    DeviceWindowController controller(&host);
    controller.window()->resize(860, 560);
    auto device = makeDevice("USB");
    ArchiveFiles files({"20261201-101500"}, {});
    // The files, battery and date are set before the device is attached, so the center finds them
    // when it first fills its labels.
    device->setHistoryFiles(files.states, files.organizer);
    device->setLastBatteryValue({1, 70});
    // The last backup line is built from this stored date, not from the snapshot files.
    device->devInfo()->setObject(QDateTime(QDate(2026, 12, 1), QTime(10, 15)),
                                 QLatin1String(MFDevice::kLastBackupDateKey));
    controller.setMFDevice(device.get());
    runFor(0.05);
    HistoryView* center = controller.centers()->historyView();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->nameLabel()->text(), QStringLiteral("KU990"));
    EXPECT_EQ(center->modelLabel()->text(), QStringLiteral("LG KU990"));
    EXPECT_EQ(center->connectionLabel()->text(), QStringLiteral("Connected over USB"));
    // The expected text takes the level from the device instead of repeating 70, so it holds
    // whatever level the device derives from the pair; a negative level would mean there is none
    // to show.
    ASSERT_GE(device->lastBatteryValue(), 0);
    EXPECT_EQ(center->batteryLabel()->text(),
              QStringLiteral("Battery %1 %, charging").arg(device->lastBatteryValue()));
    EXPECT_TRUE(center->lastBackupLabel()->text().startsWith(QStringLiteral("Last backup: ")));
    // A live phone offers the backup button and hides the archive title; a history window does the
    // reverse.
    EXPECT_FALSE(center->backUpNowButton()->isHidden());
    EXPECT_TRUE(center->titleLabel()->isHidden());
    EXPECT_EQ(center->historyStrip()->cells().size(), 1);
    controller.setMFDevice(nullptr);
}

// The center names the cable or the radio the phone is on, not the inner name
// of its connection.
TEST(ConnectionCenter, SaysWhetherThePhoneIsOnUsbOrBluetooth)
{
    // Both USB types must give the same words, so the user does not see which kind of USB
    // connection is in use.
    const struct {
        const char* type;
        const char* text;
    } cases[] = {{MFDevice::kUSBSerial, "Connected over USB"},
                 {MFDevice::kUSBMassStorage, "Connected over USB"},
                 {MFDevice::kBluetooth, "Connected over Bluetooth"}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceWindowController::connectedOverText(QLatin1String(c.type)), QLatin1String(c.text)) << c.type;

    RecordingHost host;
    DeviceWindowController controller(&host);
    // Checks that the center's own label uses that wording too, with the type whose name differs
    // most from the text shown.
    auto device = makeDevice(MFDevice::kUSBMassStorage);
    controller.setMFDevice(device.get());
    runFor(0.05);
    HistoryView* center = controller.centers()->historyView();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->connectionLabel()->text(), QStringLiteral("Connected over USB"));
    controller.setMFDevice(nullptr);
}

// A live phone's center shows the backups its files mirror holds, gains each
// backup that completes, and one that found nothing new still says when it ran.
TEST(ConnectionCenter, ALivePhoneShowsItsMirrorsBackupsAndWhenTheLastBackupRan)
{
    RecordingHost host;
    DeviceWindowController controller(&host);
    QTemporaryDir dir;
    const QString anchor = dir.filePath(QStringLiteral("KU990.dzmir"));
    QDir().mkpath(anchor + QStringLiteral("/History"));
    // Written before the mirror is made, which finds the snapshot on disk and gives it to the
    // device.
    testing_support::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20261201-101500"), "<plist/>");
    auto device = makeDevice("USB");
    auto mirror = FilesMirror::mirrorWithDevice(*device, anchor);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(device->historyFiles().size(), 1) << "the mirror lists a live phone's snapshots too";
    controller.setMFDevice(device.get());
    runFor(0.05);
    HistoryView* center = controller.centers()->historyView();
    ASSERT_NE(center, nullptr);
    // Builds the expected line with the same date formatter the center's texts are compared with
    // elsewhere, so the test does not depend on the machine's locale.
    const auto shown = [](const QDateTime& time) -> QString {
        return QStringLiteral("Last backup: ") + TimeController::dateText(time);
    };
    EXPECT_EQ(center->lastBackupLabel()->text(), platform::localizedString(QStringLiteral("NoBackupYet")))
        << "a snapshot alone does not say a backup completed";
    EXPECT_EQ(center->historyStrip()->cells().size(), 1);

    // A backup completes with a new snapshot: the strip gains it.
    testing_support::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20261205-080000"), "<plist/>");
    // setHistoryFiles replaces the whole list, so the older snapshot is named again beside the new
    // one.
    device->setHistoryFiles({anchor + QStringLiteral("/History/MirrorFileSystem-20261201-101500"),
                             anchor + QStringLiteral("/History/MirrorFileSystem-20261205-080000")},
                            {});
    const QDateTime ran(QDate(2026, 12, 5), QTime(8, 0));
    // The date is stored before setBackupComplete, because that call makes the center read it: the
    // checks follow with no event loop run between.
    device->devInfo()->setObject(ran, QStringLiteral("Common.LastBackupDate"));
    device->setBackupComplete(true);
    EXPECT_EQ(center->historyStrip()->cells().size(), 2);
    EXPECT_EQ(center->lastBackupLabel()->text(), shown(ran));

    // One with nothing new writes no snapshot, yet it ran (the time comes
    // back from the stored settings in UTC): the line says so, with the
    // strip's newest date.
    const QDateTime again = QDateTime(QDate(2026, 12, 6), QTime(9, 30)).toUTC();
    device->devInfo()->setObject(again, QStringLiteral("Common.LastBackupDate"));
    device->setBackupComplete(true);
    // The strip still ends at 5 December, 8:00, while the backup ran on 6 December, 9:30. That gap
    // is what adds the second line about nothing new.
    EXPECT_EQ(center->historyStrip()->cells().size(), 2);
    EXPECT_EQ(center->lastBackupLabel()->text(), shown(again.toLocalTime()) + QStringLiteral("\n(nothing new since ")
                                                     + TimeController::dateText(ran) + QStringLiteral(")"));

    // Its snapshot dated the second after the backup's recorded end is the
    // same backup's.
    testing_support::writeFile(anchor + QStringLiteral("/History/MirrorFileSystem-20261206-093001"), "<plist/>");
    device->setHistoryFiles({anchor + QStringLiteral("/History/MirrorFileSystem-20261201-101500"),
                             anchor + QStringLiteral("/History/MirrorFileSystem-20261205-080000"),
                             anchor + QStringLiteral("/History/MirrorFileSystem-20261206-093001")},
                            {});
    // The stored date is unchanged; the call is repeated to make the center compare it with the
    // longer list.
    device->setBackupComplete(true);
    EXPECT_EQ(center->historyStrip()->cells().size(), 3);
    EXPECT_EQ(center->lastBackupLabel()->text(), shown(again.toLocalTime()));
    controller.setMFDevice(nullptr);
}

// At the window's smallest size, at the usual text size and at one and a
// half times it (144 dpi), the Home center shows its lines whole, the
// disconnected line, why Back Up Now is greyed and a last backup that found
// nothing new among them, beside the strip of backups; and that size fits a
// 1024x600 screen.
TEST(ConnectionCenter, AtTheWindowsSmallestSizeEveryLineOfHomeIsWhole)
{
    const QFont usual = QApplication::font();
    // The font belongs to the whole application, so it is put back for later tests, even when a
    // failed ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(usual); });
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        // Set before the controller is built, so that its widgets and the window's minimum size
        // are worked out with the scaled font.
        QApplication::setFont(font);
        RecordingHost host;
        DeviceWindowController controller(&host);
        auto device = makeDevice("USB");
        ArchiveFiles files({"20261201-101500"}, {});
        device->setHistoryFiles(files.states, files.organizer);
        // The longest last-backup line: one that found nothing new.
        device->devInfo()->setObject(QDateTime(QDate(2026, 12, 17), QTime(23, 45)),
                                     QLatin1String(MFDevice::kLastBackupDateKey));
        controller.setMFDevice(device.get());
        controller.window()->show();
        runFor(0.1);
        // Losing the phone while its window is open changes the connection line; validateMenus
        // then brings the button and the reason beside it up to date.
        device->markPhoneLost();
        controller.validateMenus();
        HistoryView* center = controller.centers()->historyView();
        ASSERT_NE(center, nullptr);
        QLabel* disconnected = center->connectionLabel();
        QLabel* reason = center->backUpNowReasonLabel();
        EXPECT_EQ(disconnected->text(), DeviceWindowController::connectionStateText(*device));
        EXPECT_FALSE(reason->isHidden());
        EXPECT_FALSE(center->historyStrip()->isHidden());
        runFor(0.2);
        QWidget* window = controller.window();
        // The minimum is read after the run above, once the new texts have had time to change what
        // the layout needs.
        window->resize(window->minimumSize());
        runFor(0.2);
        EXPECT_LE(window->width(), 1024);
        EXPECT_LE(window->height(), 600);
        for (QLabel* label : {disconnected, reason, center->lastBackupLabel(), center->nameLabel()}) {
            SCOPED_TRACE(label->text().toStdString());
            ASSERT_FALSE(label->text().isEmpty());
            // A wrapping label may be narrower than its size hint, so its minimum hint is the
            // width to meet. The height must fit the text as wrapped at the label's actual width;
            // where heightForWidth gives no positive answer, the size hint is used.
            const QSize needed(label->wordWrap() ? label->minimumSizeHint().width() : label->sizeHint().width(),
                               label->heightForWidth(label->width()) > 0 ? label->heightForWidth(label->width())
                                                                          : label->sizeHint().height());
            EXPECT_GE(label->width(), needed.width());
            EXPECT_GE(label->height(), needed.height());
            // A label can be large enough and still be cut off by the window's edge, so its
            // rectangle is also checked in window coordinates.
            const QRect shown = QRect(label->mapTo(window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window->rect().contains(shown)) << "outside the window";
        }
        // The scale is part of the name, home-smallest-1x and home-smallest-1.5x, so the second
        // picture does not replace the first.
        platform::gui::saveGrab(window, QStringLiteral("home-smallest-%1x").arg(scale));
        controller.setMFDevice(nullptr);
    }
}

// "Last backup" is when the last complete backup ended: the snapshots a sync
// (organizer data) or a backup that failed part way leave in the archive do
// not move it.
TEST(ConnectionCenter, LastBackupMovesOnlyWithACompleteBackup)
{
    const QDateTime backedUp(QDate(2026, 12, 13), QTime(10, 59, 40));
    const struct {
        const char* name;
        // Decides three things together: whether the archive starts with a snapshot, whether a
        // backup date is stored, and which text is expected.
        bool backedUpBefore;
        const char* stateStamp;       // a file-system snapshot the event leaves, or none
        const char* organizerStamp;   // an organizer snapshot it leaves, or none
    } cases[] = {
        {"a sync after a backup", true, nullptr, "20261213-110639"},
        {"a sync before any backup", false, nullptr, "20261213-110639"},
        {"a failed backup after a good one", true, "20261213-110700", nullptr},
        {"a failed first backup", false, "20261213-110700", "20261213-110700"},
    };
    const QString none = platform::localizedString(QStringLiteral("NoBackupYet"));
    const QString last = QStringLiteral("Last backup: ") + TimeController::dateText(backedUp);
    for (const auto& c : cases) {
        RecordingHost host;
        DeviceWindowController controller(&host);
        auto device = makeDevice("USB");
        ArchiveFiles files(c.backedUpBefore ? QStringList{QStringLiteral("20261213-105940")} : QStringList{}, {});
        device->setHistoryFiles(files.states, files.organizer);
        // Without this entry the device has no completed backup, and the label has to say so
        // whatever files exist.
        if (c.backedUpBefore)
            device->devInfo()->setObject(backedUp, QLatin1String(MFDevice::kLastBackupDateKey));
        controller.setMFDevice(device.get());
        runFor(0.05);
        HistoryView* center = controller.centers()->historyView();
        ASSERT_NE(center, nullptr) << c.name;
        // The text must be the same before and after the event, so one expected value serves both
        // checks.
        const QString before = c.backedUpBefore ? last : none;
        EXPECT_EQ(center->lastBackupLabel()->text(), before) << c.name;
        const int cells = center->historyStrip()->cells().size();

        QStringList states = files.states;
        QStringList organizer = files.organizer;
        if (c.stateStamp) {
            states << files.dir.filePath(QStringLiteral("History/MirrorFileSystem-") + QLatin1String(c.stateStamp));
            testing_support::writeFile(states.last(), "<plist/>");
        }
        if (c.organizerStamp) {
            organizer << files.dir.filePath(QStringLiteral("Other Data/History/OrganizerData-")
                                            + QLatin1String(c.organizerStamp));
            testing_support::writeFile(organizer.last(), "data");
        }
        // The new files reach the device, but its stored backup date is left alone: that is the
        // difference between these events and a completed backup.
        device->setHistoryFiles(states, organizer);
        // Serves as the signal to refresh in the failed backup cases as well. The strip is checked
        // straight afterwards, so the center must handle it within the post.
        platform::NotificationCenter::defaultCenter().post(QLatin1String(OrganizerArchive::kNotifyDatabaseSynced),
                                                           device.get());
        // The extra cell proves that the center did refresh; without it an unchanged label would
        // prove nothing.
        EXPECT_EQ(center->historyStrip()->cells().size(), cells + 1) << c.name << ": the strip shows the new snapshot";
        EXPECT_EQ(center->lastBackupLabel()->text(), before) << c.name;
        controller.setMFDevice(nullptr);
    }
}

TEST(ConnectionCenter, AHistoryWindowShowsTheChosenDateAndSwitchesBothTimeControllers)
{
    RecordingHost host;
    DeviceWindowController controller(&host);
    controller.window()->resize(860, 560);
    auto device = makeDevice("History");
    ArchiveFiles files({"20261201-101500", "20261202-101500", "20261203-101500"},
                       {"20261201-101500", "20261202-101500", "20261203-101500"});
    device->setHistoryFiles(files.states, files.organizer);
    controller.setMFDevice(device.get());
    runFor(0.05);
    HistoryView* center = controller.centers()->historyView();
    ASSERT_NE(center, nullptr);
    TimeController* time = center->timeController();
    ASSERT_NE(time, nullptr);
    // The window and the center must share one time controller, or a date chosen in one would not
    // reach the other.
    EXPECT_EQ(controller.centers()->timeController(), time) << "the window's time tunnel";
    ASSERT_EQ(center->historyStrip()->cells().size(), 3);
    // The cells run from oldest to newest, so index 2 is 3 December, the snapshot a history window
    // opens with.
    EXPECT_EQ(center->historyStrip()->selectedDate(), 2) << "the newest first";
    EXPECT_TRUE(center->backUpNowButton()->isHidden());
    EXPECT_FALSE(center->titleLabel()->isHidden());
    EXPECT_TRUE(center->titleLabel()->text().startsWith(QStringLiteral("Archive of KU990")));
    EXPECT_TRUE(center->titleLabel()->text().contains(TimeController::dateText(time->snapshots().at(2).time)));

    // A chosen date moves the file browser's and the organizer's snapshot.
    const QString before = device->curHistoryTime();
    // The state is the snapshot's index as text, and stateInfo gives the same text back, so a
    // saved state can be replayed.
    center->processStateInfo(QStringLiteral("0"));
    EXPECT_EQ(time->chosenSnapshot(), 0);
    EXPECT_EQ(center->stateInfo(), QStringLiteral("0"));
    EXPECT_EQ(center->historyStrip()->selectedDate(), 0);
    // One choice has to move both sides: the file-system time changes, and the organizer file
    // becomes that of the same date.
    EXPECT_NE(device->curHistoryTime(), before);
    EXPECT_EQ(device->curOrganizerFile(), files.organizer.first());
    EXPECT_TRUE(center->titleLabel()->text().contains(TimeController::dateText(time->snapshots().at(0).time)));

    // The strip's keys choose too.
    center->historyStrip()->setFocus();
    // Emits the strip's signal directly in place of a key press, to test what the center does with
    // the choice.
    Q_EMIT center->historyStrip()->dateChosen(1);
    EXPECT_EQ(device->curOrganizerFile(), files.organizer.at(1));
    controller.window()->show();
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-connection-center-history"), 0.6);
    Q_EMIT center->historyStrip()->dateChosen(2);
    // The emitted signal bypasses the strip's own input handling, so its selection is set by hand
    // for the picture.
    center->historyStrip()->setSelectedDate(2);
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-connection-center-history-newest"),
                                        0.6);
    controller.setMFDevice(nullptr);
}

TEST(ConnectionCenter, AHistoryWindowIsTitledWithTheTimeOfTheSnapshotItShows)
{
    // The titles below hold dates written out in the US style, such as 12/3/26, 9:00 AM, which
    // another locale would format differently.
    PinnedLocale english("en_US");
    RecordingHost host;
    DeviceWindowController controller(&host);
    auto empty = makeDevice("History");
    controller.setMFDevice(empty.get());
    runFor(0.05);
    // The [*] is Qt's placeholder for the modified mark; windowTitle() returns it as it was set,
    // so the expected titles include it.
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("No history data[*]"))
        << "an archive without snapshots";

    auto device = makeDevice("History");
    ArchiveFiles files({"20261201-101500", "20261203-090000"}, {"20261201-101500", "20261203-090000"});
    device->setHistoryFiles(files.states, files.organizer);
    // Replaces the empty archive in the same window, so the title must also recover from having no
    // data.
    controller.setMFDevice(device.get());
    runFor(0.05);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("KU990 (Backup of 12/3/26, 9:00 AM)[*]"))
        << "the newest";
    // Index 0 is the oldest snapshot, 1 December, and the title follows without an event loop run.
    controller.centers()->historyView()->processStateInfo(QStringLiteral("0"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("KU990 (Backup of 12/1/26, 10:15 AM)[*]"))
        << "a chosen date";
    // Another center names the window (the organizer, the files): the
    // snapshot stays in the title.
    controller.setWindowName(QStringLiteral("KU990 - Organizer"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("KU990 - Organizer (Backup of 12/1/26, 10:15 AM)[*]"));
    // Replaying a state undoes both changes made above: the name returns to the plain KU990 and
    // the date to 3 December.
    controller.callExecuteStateInfo(QStringLiteral("MobileFinder ToolbarIdentifier"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("KU990 (Backup of 12/3/26, 9:00 AM)[*]"))
        << "a replayed state starts at the newest again";
    controller.setMFDevice(nullptr);
}

TEST(ConnectionCenter, TitleCenterAndStripNameTheSameSnapshotAndTellABackupFromASync)
{
    PinnedLocale english("en_US");
    RecordingHost host;
    DeviceWindowController controller(&host);
    controller.window()->resize(860, 560);
    auto device = makeDevice("History");
    // One backup (files and organizer data), then two syncs (organizer data
    // alone).
    ArchiveFiles files({"20261201-101500"}, {"20261201-101500", "20261202-120000", "20261203-090000"});
    device->setHistoryFiles(files.states, files.organizer);
    controller.setMFDevice(device.get());
    runFor(0.05);
    HistoryView* center = controller.centers()->historyView();
    ASSERT_NE(center, nullptr);
    const QStringList expected{QStringLiteral("Backup of 12/1/26, 10:15 AM"), QStringLiteral("Sync of 12/2/26, 12:00 PM"),
                               QStringLiteral("Sync of 12/3/26, 9:00 AM")};
    EXPECT_EQ(center->timeController()->snapshotDates(), expected);
    ASSERT_EQ(center->historyStrip()->cells().size(), 3);
    // Begins with the newest, which is already selected, and steps back, so the words change from
    // Sync to Backup along the way.
    for (int index : {2, 1, 0}) {
        SCOPED_TRACE(index);
        center->processStateInfo(QString::number(index));
        EXPECT_EQ(center->historyStrip()->selectedDate(), index);
        // Center and title take their wording from the same list entry; the title puts it in
        // brackets after the name, the center on a second line.
        EXPECT_EQ(center->titleLabel()->text(), QStringLiteral("Archive of KU990\n") + expected.at(index));
        EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("KU990 (%1)[*]").arg(expected.at(index)));
    }
    // Goes back to the snapshot of 2 December, so that the picture shows a sync.
    center->processStateInfo(QStringLiteral("1"));
    controller.window()->show();
    testing_support::takeScreenPictures(controller.window(), QStringLiteral("xvfb-time-tunnel-sync-snapshot"), 0.8);
    controller.setMFDevice(nullptr);
}

TEST(ConnectionCenter, ReplayingAStateStartsAHistoryWindowAtItsNewestSnapshot)
{
    RecordingHost host;
    DeviceWindowController controller(&host);
    auto device = makeDevice("History");
    ArchiveFiles files({"20261201-101500", "20261202-101500", "20261203-101500"}, {"20261201-101500"});
    device->setHistoryFiles(files.states, files.organizer);
    controller.setMFDevice(device.get());
    runFor(0.05);
    // Visits the newest snapshot first just to learn its time, which the replay is compared with
    // at the end.
    device->jumpToHistoryIndex(2);
    const QString newest = device->curHistoryTime();
    device->jumpToHistoryIndex(0);
    // If both indexes gave the same time, the check after the replay would pass even when nothing
    // moved.
    ASSERT_NE(device->curHistoryTime(), newest);
    // The replayed identifier carries no date, so the device has to leave index 0 for the newest
    // snapshot, and the named view has to become the current one.
    controller.callExecuteStateInfo(QStringLiteral("MobileFinder ToolbarIdentifier"));
    EXPECT_EQ(device->curHistoryTime(), newest);
    EXPECT_EQ(controller.centers()->curToolViewName(), QStringLiteral("MobileFinder ToolbarIdentifier"));
    controller.setMFDevice(nullptr);
}

} // namespace
