/*
 * Checks how a device window loads its centers, switches between them, and hands work to other
 * windows for the time tunnel and for a restore. CentersFixture joins a controller, a recording
 * host and one phone, and lets the opening switch finish before a test begins. The tests then ask
 * the window's centers for a switch and read the result from the current view, the phone's stored
 * settings or the host's list of calls. Several requests are queued or delayed, so runFor has to
 * let time pass before their effect can be seen.
 */
#include "DeviceWindowTestSupport.h"

#include "devicewindow/ActionMasterPlace.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/TimeController.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "VirtualTime.h"
#include "phone/HistoryName.h"
#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/OverlayProgressBar.h"
#include "widgets/TarnexAlertSheet.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using devicewindow_tests::makeDevice;
using devicewindow_tests::RecordingHost;
using testing_support::runFor;

// Also answers the look-ups of open windows and records history connections.
class WindowsHost : public RecordingHost {
public:
    // Logs the question before answering it, with the flags as 1 or 0: asking to activate a
    // history window reads "window? 35-00000001 1 1". A null answer means that no such window was
    // registered by the test.
    DeviceWindowController* checkDeviceAlreadyConnected(const QString& serial, bool activate, bool isHistory) override
    {
        calls << QStringLiteral("window? %1 %2 %3").arg(serial).arg(activate).arg(isHistory);
        const auto found = windows.find({serial, isHistory});
        return found == windows.end() ? nullptr : found->second;
    }
    // The overlay is read inside the call because timeTunnel drives it around the connection; by
    // the time a test regains control the bar has moved on.
    void connectWithHistoryDevice(const QVariantMap&, DeviceWindowController* window, const QString& stateInfo,
                                  const QString&) override
    {
        // The overlay is up with its bar and message while the connection runs.
        calls << QStringLiteral("history connection %1 bar %2 %3")
                     .arg(stateInfo)
                     .arg(window->overlay().overlayProgressBar()->isHidden() ? "hidden" : "shown")
                     .arg(window->overlay().busyMessage()->text());
    }
    QImage deviceImage(const QVariantMap& entry, bool withMark) override
    {
        calls << QStringLiteral("picture %1 %2")
                     .arg(entry.value(QStringLiteral("Common.SerialNo")).toString())
                     .arg(withMark);
        // The picture has to be a real, filled one, since the restore pop-up is checked for an
        // icon that is not null.
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    }
    // The key pairs the serial with the history flag, because one phone can have a live window and
    // a history window open together. The pointers are borrowed from the tests.
    std::map<std::pair<QString, bool>, DeviceWindowController*> windows;
};

// A center that records the window's hooks and may refuse to leave.
class HookCenter : public ToolView {
public:
    bool canDeactivate() override { return mayLeave; }
    void deactivate() override
    {
        // The hook is logged before the callback runs, and the callback runs while the window is
        // still in the middle of switching. That lets a test ask for a second switch from within
        // the first.
        hooks << QStringLiteral("deactivate");
        if (onDeactivate)
            onDeactivate();
    }
    void establishConnectionToTimeTunnel() override { hooks << QStringLiteral("timeTunnel"); }
    bool mayLeave = true;
    std::function<void()> onDeactivate;
    QStringList hooks;
};

// Member order matters: the controller is declared after the host it borrows, so it is destroyed
// first. The phone is declared after the controller and goes before it, which is why the
// destructor detaches it.
struct CentersFixture {
    WindowsHost host;
    DeviceWindowController controller{&host};
    std::shared_ptr<MFDevice> device;
    DeviceWindowCenters* centers = controller.centers();

    explicit CentersFixture(const char* connType)
    {
        controller.window()->resize(760, 520);
        device = makeDevice(connType);
        controller.setMFDevice(device.get());
        // The controller first makes the file browser current and turns to the connection center
        // on a later turn. Waiting here keeps that pending switch from landing in the middle of a
        // test.
        runFor(0.05);
    }
    // Takes the phone away from the controller while both still exist; otherwise the controller
    // would be left with a dangling pointer once the shared pointer is released.
    ~CentersFixture() { controller.setMFDevice(nullptr); }
    QString lastCenter() const
    {
        // Gives an empty string when no center was ever stored, which the history test relies on.
        return device->devInfo()->objectForKey(DeviceWindowCenters::kLastCenterKey).toString();
    }
};

TEST(DeviceWindowCenters, LoadShowsTheFileBrowserThenTheConnectionCenter)
{
    RecordingHost host;
    DeviceWindowController controller(&host);
    DeviceWindowCenters* centers = controller.centers();
    ASSERT_NE(centers, nullptr);
    // Checked before any event has run, so this is the state the constructor leaves: the browser
    // is current and has its tree but is not on show.
    EXPECT_EQ(centers->currentToolView(), centers->mobileFinderView());
    EXPECT_TRUE(centers->mobileFinderView()->isHidden()) << "current, not activated";
    EXPECT_NE(centers->mobileFinderView()->tree(), nullptr);
    // Running the events carries out the queued switch to the connection center.
    runFor(0.05);
    EXPECT_EQ(centers->curToolViewName(), DeviceToolbar::kBackup);
    ASSERT_NE(centers->historyView(), nullptr);
    EXPECT_EQ(centers->currentToolView(), centers->historyView());
    EXPECT_FALSE(centers->historyView()->isHidden());
    EXPECT_EQ(centers->toolbar(), nullptr) << "the connection center needs no toolbar";
    // The phone arrives after the connection center is already on show, so the pane has to be
    // given the queue and the phone's name later on, and not just when it is created.
    const auto phone = makeDevice("USB");
    controller.setMFDevice(phone.get());
    ASSERT_NE(controller.actionMasterHdlr(), nullptr);
    EXPECT_EQ(centers->historyView()->actionPlace()->actionMaster(), controller.actionMasterHdlr())
        << "a queue made after the center was shown goes to its pane";
    EXPECT_EQ(centers->historyView()->nameLabel()->text(), QStringLiteral("KU990")) << "and it shows the phone";
    ASSERT_NE(centers->toolbar(), nullptr) << "an attached phone gets its toolbar";
    EXPECT_FALSE(centers->toolbar()->isHistory());
    // Detached by hand because this part of the test does without CentersFixture, whose destructor
    // would otherwise do it.
    controller.setMFDevice(nullptr);

    // The second half starts from a window whose phone was attached before its opening switch ran,
    // the opposite order to the first half.
    CentersFixture f("USB");
    f.centers->switchToNamedCenter(DeviceToolbar::kHome);
    EXPECT_EQ(f.lastCenter(), DeviceToolbar::kHome) << "a live phone remembers its center";
    ASSERT_NE(f.centers->historyView()->actionPlace(), nullptr);
    EXPECT_EQ(f.centers->historyView()->actionPlace()->actionMaster(), f.controller.actionMasterHdlr())
        << "the connection center shows the window's queue";
    f.controller.window()->show();
    EXPECT_FALSE(platform::gui::saveGrab(f.controller.window(), QStringLiteral("devicewindow-connection-center")).isEmpty());
}

TEST(DeviceWindowCenters, SwitchesByIdentifierAndKeepsCentersLoaded)
{
    CentersFixture f("USB");
    f.centers->switchToNamedCenter(DeviceToolbar::kMediaCenter);
    ASSERT_NE(f.centers->toolbar(), nullptr);
    // Kept so that later steps can compare pointers: the same address after switching away and
    // back proves that the view was reused and not rebuilt.
    ToolView* media = f.centers->mediaCenterMain();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(f.centers->currentToolView(), media);
    EXPECT_FALSE(media->isHidden());
    EXPECT_EQ(media->objectName(), QStringLiteral("MediaCenterMainView")) << "the media center, no placeholder";
    EXPECT_EQ(media->actionPlace(), nullptr);

    f.centers->switchToNamedCenter(QStringLiteral("Nowhere ToolbarIdentifier"));
    EXPECT_EQ(f.centers->currentToolView(), media) << "an unknown center changes nothing";

    f.centers->switchToCenter(DeviceToolbar::kMediaCenter);
    // Lets any queued switch happen before the check, so that a late change would be noticed too.
    runFor(0.05);
    EXPECT_EQ(f.centers->currentToolView(), media) << "the current center's item does nothing";

    f.centers->switchToNamedCenter(DeviceToolbar::kOrganizer);
    f.centers->switchToNamedCenter(DeviceToolbar::kMediaCenter);
    EXPECT_EQ(f.centers->mediaCenterMain(), media) << "loaded once";
    EXPECT_FALSE(platform::gui::saveGrab(f.controller.window(), QStringLiteral("devicewindow-centers-media")).isEmpty());

    // The time tunnel identifier is accepted, unlike the unknown one above, but has no view behind
    // it. The old center is hidden and the current view becomes null, so users of
    // currentToolView() have to allow for null.
    f.centers->switchToNamedCenter(DeviceToolbar::kTimeTunnel);
    EXPECT_EQ(f.centers->currentToolView(), nullptr) << "the time tunnel item shows no center";
    EXPECT_TRUE(media->isHidden());
}

// The switch itself works as for a live phone and updates the current name; what differs is that
// nothing is written to the phone's settings.
TEST(DeviceWindowCenters, HistoryWindowNeverStoresItsCenter)
{
    CentersFixture f("History");
    f.centers->switchToNamedCenter(DeviceToolbar::kMediaCenter);
    EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kMediaCenter);
    EXPECT_TRUE(f.lastCenter().isEmpty());
    ASSERT_NE(f.centers->toolbar(), nullptr);
    EXPECT_TRUE(f.centers->toolbar()->isHistory());
    EXPECT_TRUE(f.controller.window()->isHistoryMod());
}

TEST(DeviceWindowCenters, DropsSelectTheMediaTab)
{
    // Photos and videos share one tab, so four kinds of drop lead to three tab names. Member
    // pointers let a single loop run through them.
    const std::pair<void (DeviceWindowCenters::*)(const QStringList&), const char*> cases[] = {
        {&DeviceWindowCenters::transferMusicFiles, "Music"},
        {&DeviceWindowCenters::transferPhotoFiles, "PhotoVideo"},
        {&DeviceWindowCenters::transferVideoFiles, "PhotoVideo"},
        {&DeviceWindowCenters::transferRingtoneFiles, "Ringtone"},
    };
    for (const auto& [drop, tab] : cases) {
        // A new window and phone for every case keep a tab name stored by one drop from satisfying
        // the check of the next.
        CentersFixture f("USB");
        (f.centers->*drop)({QStringLiteral("/tmp/a.file")});
        // The tab and the center are read after the events have run, so the drop is free to queue
        // its switch.
        runFor(0.05);
        EXPECT_EQ(f.device->devInfo()->objectForKey(DeviceWindowCenters::kMediaTabKey).toString(),
                  QLatin1String(tab));
        EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kMediaCenter);
    }
}

TEST(DeviceWindowCenters, MenuActionsSwitchAfterATenthOfASecond)
{
    CentersFixture f("USB");
    QStringList keys;
    // Collects the key sequences as text, so that the four center shortcuts can be found without
    // depending on the order in which they were created.
    for (auto* shortcut : f.controller.window()->findChildren<QShortcut*>())
        keys << shortcut->key().toString();
    for (const char* key : {"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key;
    f.centers->switchTo_MediaCenter();
    // Half of the delay passes first and must change nothing. The further 0.1 s brings the total
    // to 0.15 s, safely past the tenth of a second.
    runFor(0.05);
    EXPECT_NE(f.centers->curToolViewName(), DeviceToolbar::kMediaCenter);
    runFor(0.1);
    EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kMediaCenter);
    f.centers->switchTo_MobileFinder();   // no file services: refused
    runFor(0.15);
    EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kMediaCenter);
    f.centers->switchTo_ConnectionCenter();
    runFor(0.15);
    EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kBackup);
}

TEST(DeviceWindowCenters, TimeTunnelWithoutHistoryExplains)
{
    CentersFixture f("USB");
    f.controller.window()->show();
    f.centers->timeTunnel();
    runFor(0.05);
    // With no backups to show, the window answers with an alert of its own instead of opening
    // anything.
    ASSERT_NE(f.controller.alertSheet(), nullptr);
    EXPECT_TRUE(f.controller.alertSheet()->isVisible());
    EXPECT_TRUE(f.host.calls.filter(QStringLiteral("History")).isEmpty());
}

TEST(DeviceWindowCenters, ASwitchDuringASwitchIsDroppedAndARefusingCenterStays)
{
    CentersFixture f("USB");
    auto* center = new HookCenter;
    // The content area becomes the owner, as for a real center, so the test does not delete it.
    center->setParent(f.controller.contentAreaView());
    // Makes the center current without running the activation, so that its hook list starts empty
    // and what is found there later comes from the switches under test.
    f.centers->setCurrentWithoutActivation(center);
    center->mayLeave = false;
    f.centers->switchToNamedCenter(DeviceToolbar::kHome);
    EXPECT_EQ(f.centers->currentToolView(), center) << "refused: the center stays";
    EXPECT_TRUE(center->hooks.isEmpty()) << "and is not deactivated";

    center->mayLeave = true;
    // Asks for the media center from inside the switch to Home. Were that inner request carried
    // out, the two switches would interleave and leave the current view and its name disagreeing;
    // a media center that was never created shows that it was dropped.
    center->onDeactivate = [&f] { f.centers->switchToNamedCenter(DeviceToolbar::kMediaCenter); };
    f.centers->switchToNamedCenter(DeviceToolbar::kHome);
    EXPECT_EQ(f.centers->currentToolView(), f.centers->historyView());
    EXPECT_EQ(f.centers->curToolViewName(), DeviceToolbar::kHome);
    EXPECT_EQ(f.centers->mediaCenterMain(), nullptr) << "the switch asked for during the switch was dropped";
    EXPECT_EQ(f.lastCenter(), DeviceToolbar::kHome);
}

TEST(DeviceWindowCenters, TimeTunnelReachesAnOpenHistoryWindowOrOpensOne)
{
    CentersFixture f("USB");
    // Replaces the look-up of backups with a fixed yes, so the route to the history connection can
    // be tested without backup files.
    f.centers->setHistoryCheck([] { return true; });
    f.controller.window()->show();
    f.centers->timeTunnel();
    // Filtering leaves out the window look-ups logged in the same list, so that exactly one
    // connection can be asserted.
    const QStringList connections = f.host.calls.filter(QStringLiteral("history connection"));
    ASSERT_EQ(connections.size(), 1);
    EXPECT_TRUE(connections.front().endsWith(QStringLiteral(" bar shown Opening the phone's backup history…")))
        << connections.front().toStdString();
    EXPECT_TRUE(connections.front().contains(f.controller.stateInfo()));
    // The host's connection returns at once, after which the bar is expected to stand at its full
    // value.
    EXPECT_EQ(f.controller.overlay().overlayProgressBar()->doubleValue(), 100);

    RecordingHost historyHost;
    DeviceWindowController history(&historyHost);
    // Registers the second window as the history window of the same phone. From here on the
    // look-up succeeds, and the time tunnel has to use that window instead of asking for a
    // connection.
    f.host.windows[{QStringLiteral("35-00000001"), true}] = &history;
    f.host.calls.clear();
    f.centers->timeTunnel();
    EXPECT_TRUE(f.host.calls.filter(QStringLiteral("history connection")).isEmpty());
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("window? 35-00000001 1 1")));
    // The state reaches the other window on a later turn, so it is still empty directly after the
    // call and equals this window's state once events have run.
    EXPECT_TRUE(history.pendingStateInfo().isEmpty()) << "queued, not called at once";
    runFor(0.05);
    EXPECT_EQ(history.pendingStateInfo(), f.controller.stateInfo());
}

// The time tunnel opens on the backups the connection center's strip lists,
// and says there is none only when the strip has no date.
TEST(DeviceWindowCenters, TimeTunnelReadsTheBackupsTheConnectionCenterLists)
{
    CentersFixture f("USB");
    f.controller.window()->show();
    f.centers->timeTunnel();
    EXPECT_TRUE(f.host.calls.filter(QStringLiteral("history connection")).isEmpty()) << "no backup yet";
    if (f.controller.alertSheet())
        f.controller.alertSheet()->close();

    QTemporaryDir dir;
    // Builds the name with the same prefix and date format that the application uses for its
    // states, so the strip can read 1 March 2026, 10:00 from the path.
    const QString snapshot = historyname::datedPath(dir.path(), QString::fromLatin1(TimeController::kStatePrefix),
                                                    QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    QFile file(snapshot);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough, because the strip takes what it needs from the file's name.
    file.close();
    f.device->setHistoryFiles({snapshot}, {});
    // The list of backups changed behind the view's back, so the phone is handed over again to
    // make the strip read it anew.
    f.centers->historyView()->setMFDevice(f.device.get());
    ASSERT_EQ(f.centers->historyView()->historyStrip()->cells().size(), 1) << "the strip lists the backup";
    f.host.calls.clear();
    runFor(0.3);
    f.centers->timeTunnel();
    EXPECT_EQ(f.host.calls.filter(QStringLiteral("history connection")).size(), 1);
}

TEST(DeviceWindowCenters, RestoreHandsTheLivePhoneWindowItsState)
{
    CentersFixture f("History");
    // The device list is shared by the whole process and may hold entries from other tests. The
    // phone's index is therefore searched for by serial number and not assumed.
    DeviceList& list = DeviceList::sharedDeviceList();
    list.writeDevice(std::make_shared<QVariantMap>(
        QVariantMap{{QStringLiteral("Common.DeviceName"), QStringLiteral("Live phone")},
                    {QStringLiteral("Common.SerialNo"), QStringLiteral("L-9")}}));
    int tag = -1;
    for (int index = 0; index < list.count(); ++index)
        if (list.deviceEntry(index)->value(QStringLiteral("Common.SerialNo")) == QStringLiteral("L-9"))
            tag = index;
    // An index of -1 would mean that the entry was not listed, and going on would ask for a
    // restore to no phone.
    ASSERT_GE(tag, 0);
    const auto livePhone = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}});
    RecordingHost liveHost;
    DeviceWindowController live(&liveHost);
    live.setMFDevice(livePhone.get());
    // A restore needs two answers from the host: that the phone is connected, and which live
    // window belongs to it. The false in the key marks the window as a live one.
    f.host.connectedSerials << QStringLiteral("L-9");
    f.host.windows[{QStringLiteral("L-9"), false}] = &live;
    const QString state = f.centers->doRestoreAction(tag);
    // The state is one string with three tab-separated fields: the center to show, the action to
    // begin there, and the serial number of the history phone whose data is restored.
    EXPECT_EQ(state, QStringLiteral("Backup ToolbarIdentifier\tRestore\t35-00000001"));
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("window? L-9 1 0")));
    // Starting the background work directly is the strongest check of the hold: even this request
    // must not set the heartbeat going while the restore is pending.
    live.startBackgroundActionsNow();
    EXPECT_FALSE(livePhone->isHeartBeatRunning()) << "the live phone's work is held back for the restore";
    runFor(0.05);
    EXPECT_EQ(live.pendingStateInfo(), state);
    EXPECT_EQ(live.centers()->currentToolView(), live.centers()->historyView());
    // Its connection center took "Restore": with no data to copy the restore
    // ends there, and the held-back work starts again.
    runFor(DeviceWindowController::kStartBackgroundDelay + 0.1);
    EXPECT_TRUE(livePhone->isHeartBeatRunning());
    live.setMFDevice(nullptr);
}

TEST(DeviceWindowCenters, KeyWindowChangesReachTheTimeController)
{
    CentersFixture f("History");
    f.centers->switchToNamedCenter(DeviceToolbar::kBackup);
    TimeController time;
    // The time controller is engaged with the current center by hand, so that the loss of the key
    // window has something to release.
    time.setCurrentController(f.centers->currentToolView());
    f.centers->setTimeController(&time);
    QWidget other;
    // When another window becomes key, the time controller is disengaged and lets go of its
    // center. The next change, back to this window, must not count as a second disengagement.
    f.centers->keyWindowChanged(&other);
    EXPECT_EQ(time.disengageCount(), 1);
    EXPECT_EQ(time.currentController(), nullptr);
    f.centers->keyWindowChanged(f.controller.window());
    EXPECT_EQ(time.disengageCount(), 1);

    auto* center = new HookCenter;
    center->setParent(f.controller.contentAreaView());
    // From here a recording center is current, so the call that re-establishes the time tunnel
    // becomes visible as a hook.
    f.centers->setCurrentWithoutActivation(center);
    f.centers->keyWindowChanged(f.controller.window());
    EXPECT_EQ(center->hooks, QStringList{QStringLiteral("timeTunnel")}) << "key again: back to the time tunnel";
    // Losing the key window again must not reach the center's hook, so the list keeps its single
    // entry.
    f.centers->keyWindowChanged(&other);
    EXPECT_EQ(center->hooks.size(), 1);
}

TEST(DeviceWindowCenters, HistoryToolbarOffersTheListedPhonesForRestore)
{
    CentersFixture f("History");
    DeviceList& list = DeviceList::sharedDeviceList();
    const int before = list.count();
    QVariantMap named{{QStringLiteral("Common.DeviceName"), QStringLiteral("Anna's phone")},
                      {QStringLiteral("Common.SerialNo"), QStringLiteral("R-1")}};
    list.writeDevice(std::make_shared<QVariantMap>(named));
    // This second phone has a serial number but no name, which makes it the entry that the pop-up
    // has to pass over.
    list.writeDevice(std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("Common.SerialNo"), QStringLiteral("R-2")}}));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("NotifyMobileDeviceConnectionChanged"), nullptr);
    f.centers->switchToNamedCenter(DeviceToolbar::kMediaCenter);
    QComboBox* popUp = f.centers->restorePopUp();
    ASSERT_NE(popUp, nullptr);
    // One row is taken off because the first row of the pop-up is not a phone; this is also why
    // the row found below has to be greater than 0.
    const int named_rows = popUp->count() - 1;
    EXPECT_GE(named_rows, 1) << "entries without a name are left out";
    const int last = popUp->findText(QStringLiteral("Anna's phone"));
    ASSERT_GT(last, 0);
    // A row number is not an index into the device list, since unnamed phones are skipped and the
    // first row is no phone. Each row therefore carries its list index as data, and that index is
    // what doRestoreAction takes.
    const int index = popUp->itemData(last).toInt();
    EXPECT_EQ(list.deviceEntry(index)->value(QStringLiteral("Common.SerialNo")).toString(), QStringLiteral("R-1"));
    // Single rows can be disabled only through the model, so the test looks there: a phone that
    // this one's data cannot be moved to stays listed but cannot be chosen.
    auto* model = qobject_cast<QStandardItemModel*>(popUp->model());
    EXPECT_EQ(model->item(last)->isEnabled(), f.device->canMigrateRestoreTo(named));
    EXPECT_FALSE(popUp->itemIcon(last).isNull()) << "each phone with its picture";
    EXPECT_TRUE(f.host.calls.contains(QStringLiteral("picture R-1 0"))) << "without the connection mark";
    // Updating refills the pop-up, so it has to be emptied first or every phone would appear
    // twice.
    f.controller.updateBTDevice();
    EXPECT_EQ(popUp->count() - 1, named_rows) << "refreshing keeps one item per phone";
    // Unlike in the restore test above, the host does not list this serial as connected. An empty
    // state is how the caller learns that no restore was handed over.
    EXPECT_TRUE(f.centers->doRestoreAction(index).isEmpty()) << "the phone could not be connected";
    EXPECT_GE(list.count(), before + 1);
    f.controller.window()->show();
    EXPECT_FALSE(platform::gui::saveGrab(f.controller.window(), QStringLiteral("devicewindow-history-restore")).isEmpty());
}

} // namespace
