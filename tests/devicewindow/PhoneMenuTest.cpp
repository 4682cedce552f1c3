/*
 * Drives a DeviceWindowController through its menus, sheets and alerts and checks which actions it
 * allows and what they do. MenuFixture builds the controller on a MenuHost whose answers the tests
 * can switch, and clears the process-wide makers table before and after, so that a test starts
 * without widgets or callbacks of another. Phones stay owned by the test and are lent to the
 * controller with setMFDevice, then taken back with nullptr. Makers installed by a test stand
 * where dialogs would open and record the calls. State outside the fixture, such as the device
 * list, the device database path and the mirror folders, is put back by the tests that change it.
 */
#include "DeviceWindowTestSupport.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/HistoryView.h"
#include "RecordingPaneCommands.h"
#include "devicewindow/PaneCommands.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "devicewindow/ToolView.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "jobs/JobCodes.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionContainer.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/TarnexAlertSheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace devicewindow_tests;
using testing_support::runFor;
namespace keys = devicewindowkeys;

// Answers the controller's two questions from plain fields, so a test can change the answer at any
// moment. The other calls go to RecordingHost, whose list of calls the session test counts.
class MenuHost : public RecordingHost {
public:
    // The argument is ignored: one host serves one window here. The validation test must keep this
    // flag in step with setMFDevice, because the host and the controller are told about the phone
    // separately.
    bool hasDevice(const DeviceWindowController*) override { return withDevice; }
    bool debugEnabled() override { return debug; }
    bool withDevice = true;
    bool debug = false;
};

struct MenuFixture {
    // Must stay declared before the controller, which is constructed with its address; members are
    // destroyed in reverse order, so the host also outlives it.
    MenuHost host;
    std::unique_ptr<DeviceWindowController> controller = std::make_unique<DeviceWindowController>(&host);
    MenuFixture()
    {
        // The table is shared by the whole process, so it is emptied before the window is used.
        // Tests that want a maker have to install it after constructing the fixture, or this line
        // would wipe it.
        devicewindowmakers::makers() = {};
        platform::gui::setBeepHandler([] {});
        controller->window()->resize(720, 480);
        controller->window()->show();
        // Gives the event loop time to handle the show before a test asks whether sheets or panels
        // are visible.
        runFor(0.05);
    }
    ~MenuFixture()
    {
        // The controller goes first, while the silent beep handler and the makers are still in
        // place; only then are the process-wide settings cleared.
        controller.reset();
        platform::gui::setBeepHandler({});
        devicewindowmakers::makers() = {};
    }
};

// Sets just the port and the backup wish; the serial number 35-00000001 that the auto-connect and
// inspector tests match on is not set here. The connection type decides whether the phone counts
// as live or as history.
std::shared_ptr<MFDevice> makeMenuPhone(const char* connType, bool wantsBackup)
{
    return makeDevice(connType, {{"USB.PortName", "/dev/null-phone"}, {"Common.BackupDevice", wantsBackup}});
}

// Under a real X server (MARVESTO_XVFB_SHOTS names a folder) a picture of the
// whole screen, menus and sheets included.
void menuXvfbShot(const QString& name)
{
    const QString folder = qEnvironmentVariable("MARVESTO_XVFB_SHOTS");
    // Without the variable the function returns at once, so ordinary runs pay neither the wait nor
    // the external program.
    if (folder.isEmpty())
        return;
    // Real time for the X server to map and paint the windows.
    QElapsedTimer painted;
    painted.start();
    // processEvents returns early when nothing is pending, so the loop repeats it until the full
    // 600 ms have passed; the 50 ms limit keeps one pass from running far beyond that.
    while (painted.elapsed() < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // execute blocks until the dump is written, so a menu or sheet stays open for its picture. The
    // exit code is dropped: a machine without xwd does not fail the test.
    QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"),
                                              folder + QLatin1Char('/') + name + QStringLiteral(".xwd")});
}

// Runs one table row per fixture, so no overlay or phone carries over. The rows fix the rules by
// contrast: Back Up Now, for example, is enabled for a live phone that wants backup, and each of
// the next three rows changes one thing, the wish, the backup mode or the connection type, and
// expects it disabled.
TEST(DeviceWindowPhoneMenu, ValidationFollowsThePhoneTheOverlayAndTheSettings)
{
    // The failure message prints these as numbers: 0 for None, 1 for Live, 2 for History.
    enum Phone { None, Live, History };
    struct Case {
        const char* action;
        // A history phone satisfies actions that only need a device, such as the organizer, but
        // not those that talk to the phone, such as the phone settings.
        Phone phone;
        // The overlay blocks working actions like the media center, while the device options stay
        // enabled under it.
        bool overlay;
        bool debug;
        bool wantsBackup;
        bool inBackup;
        bool enabled;
    } const cases[] = {
        {keys::kActDeviceInspector, None, false, false, false, false, true},
        {keys::kActDeleteDevice, None, false, false, false, false, true},
        {keys::kActDeviceOptions, None, true, false, false, false, true},
        {keys::kActDeviceHistory, History, false, false, false, false, true},
        {keys::kActSwitchToCenter, None, false, false, false, false, true},
        {keys::kActSwitchRequireDevice, None, false, false, false, false, false},
        {keys::kActSwitchRequireDevice, History, false, false, false, false, true},
        {keys::kActConnectionCenter, None, false, false, false, false, true},
        {keys::kActConnectionCenter, Live, true, false, false, false, false},
        {keys::kActMobileFinder, None, false, false, false, false, false},
        {keys::kActMobileFinder, Live, false, false, false, false, true},
        {keys::kActOrganizer, History, false, false, false, false, true},
        {keys::kActMediaCenter, Live, true, false, false, false, false},
        {keys::kActTimeTunnel, History, false, false, false, false, true},
        {keys::kActBreakScanning, Live, false, false, false, false, true},
        {keys::kActBreakScanning, History, false, false, false, false, false},
        {keys::kActBreakScanning, None, false, false, false, false, false},
        {keys::kActBackupNow, Live, false, false, true, false, true},
        {keys::kActBackupNow, Live, false, false, false, false, false},
        {keys::kActBackupNow, Live, false, false, true, true, false},
        {keys::kActBackupNow, History, false, false, true, false, false},
        {keys::kActPhoneSettings, Live, false, false, false, false, true},
        {keys::kActPhoneSettings, Live, true, false, false, false, false},
        {keys::kActPhoneSettings, History, false, false, false, false, false},
        {keys::kActSendDebugging, None, false, true, false, false, true},
        {keys::kActSendDebugging, Live, false, false, false, false, false},
        {"unknownAction:", Live, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        MenuFixture f;
        f.host.withDevice = c.phone != None;
        f.host.debug = c.debug;
        // A device is built even for None, as a serial one, but then it is never handed to the
        // controller.
        auto device = makeMenuPhone(c.phone == History ? MFDevice::kHistory : MFDevice::kUSBSerial, c.wantsBackup);
        device->setInBackupMode(c.inBackup);
        if (c.phone != None)
            f.controller->setMFDevice(device.get());
        if (c.overlay) {
            // The assertion after this guards the row itself: without a visible overlay, an
            // expected false could come from some other rule.
            f.controller->doShowBusyOverlay(true, 0, nullptr);
            ASSERT_TRUE(f.controller->overlay().isShown());
        }
        // Asks the controller directly, which also covers actions that have no menu item, like
        // deleting a device, and the unknown name, which must come out disabled.
        EXPECT_EQ(f.controller->validateMenuItem(QLatin1String(c.action)).enabled, c.enabled)
            << c.action << " phone " << c.phone << " overlay " << c.overlay;
        // The menu's items take the same answer when it opens.
        if (QAction* item = f.controller->menuAction(QLatin1String(c.action))) {
            f.controller->validateMenus();
            EXPECT_EQ(item->isEnabled(), c.enabled) << c.action;
        }
        f.controller->doCloseBusyOverlayImmediatly();
        // The controller holds a raw pointer and the device is declared after the fixture, so it
        // is destroyed first; the controller has to let go of it before that.
        f.controller->setMFDevice(nullptr);
    }
}

TEST(DeviceWindowPhoneMenu, ItemsHaveMnemonicsAndTheirShortcuts)
{
    MenuFixture f;
    QMenu* menu = f.controller->phoneMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->title().contains(QLatin1Char('&')));
    EXPECT_EQ(f.controller->menuAction(QLatin1String(keys::kActBackupNow))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(f.controller->menuAction(QLatin1String(keys::kActPhoneSettings))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(f.controller->menuAction(QLatin1String(keys::kActDeleteDevice)), nullptr)
        << "no item for actions without a body";

    struct Shot {
        const char* connType;
        const char* name;
        bool backupEnabled;
    } const shots[] = {{MFDevice::kUSBSerial, "devicewindow-phone-menu-live", true},
                       {MFDevice::kHistory, "devicewindow-phone-menu-history", false}};
    for (const Shot& shot : shots) {
        auto phone = makeMenuPhone(shot.connType, true);
        f.controller->setMFDevice(phone.get());
        f.controller->window()->setWindowTitle(QLatin1String(shot.name));
        // popup returns at once, unlike exec, so the test can photograph the open menu and close
        // it itself.
        menu->popup(f.controller->window()->mapToGlobal(QPoint(10, 24)));
        runFor(0.2);
        EXPECT_FALSE(platform::gui::saveGrab(menu, QLatin1String(shot.name)).isEmpty());
        // Has to come before hide, since it captures the screen as it is and not the menu object.
        menuXvfbShot(QLatin1String(shot.name));
        menu->hide();
        // validateMenus is never called in this test, so the state must come from setting the
        // phone or opening the menu. Both phones want backup; only the connection type makes the
        // history one disabled.
        EXPECT_EQ(f.controller->menuAction(QLatin1String(keys::kActBackupNow))->isEnabled(), shot.backupEnabled);
        f.controller->setMFDevice(nullptr);
    }
}

TEST(DeviceWindowPhoneMenu, AutoConnectReadsAndWritesTheListEntry)
{
    // Entries are addressed by number below, and the test counts on the one it adds being number
    // 0.
    platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
    DeviceList& list = DeviceList::sharedDeviceList();
    // The serial number ties the entry to the phone set below; the controller finds index 0 for it
    // and stores that in the menu item.
    list.addDevice(std::make_shared<QVariantMap>(
        QVariantMap{{"Common.SerialNo", "35-00000001"}, {"Common.AutoConnect", true}}));
    MenuFixture f;
    auto device = makeMenuPhone(MFDevice::kUSBSerial, true);
    f.controller->setMFDevice(device.get());
    EXPECT_TRUE(f.controller->isAutoConnectOn(0));
    EXPECT_FALSE(f.controller->isAutoConnectOn(5)) << "beyond the list";
    f.controller->validateMenus();
    QAction* item = f.controller->menuAction(QLatin1String(keys::kActAutoConnectOff));
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(item->data().toInt(), 0) << "the item stands for this phone's entry";
    // Neither an index past the end nor -1 may touch an entry: number 0 still reads true
    // afterwards.
    f.controller->autoConnectOff(5);
    f.controller->autoConnectOff(-1);
    EXPECT_TRUE(list.deviceEntry(0)->value("Common.AutoConnect").toBool());
    // Takes the whole path of a user's click: the item carries 0 as its data, so entry 0 goes from
    // true to false.
    item->trigger();
    EXPECT_FALSE(list.deviceEntry(0)->value("Common.AutoConnect").toBool());
    f.controller->validateMenus();
    EXPECT_FALSE(item->isChecked());
    // The item only switches auto-connect off. Once the entry says false there is nothing left to
    // switch, so it is disabled as well as unchecked.
    EXPECT_FALSE(item->isEnabled());

    // A phone that is not in the list, though its own dictionary says
    // auto-connect: the item has no entry to write.
    auto stranger = makeDevice(MFDevice::kUSBSerial,
                               {{"Common.SerialNo", "35-00000099"}, {"Common.AutoConnect", true}});
    f.controller->setMFDevice(stranger.get());
    f.controller->validateMenus();
    // -1 marks a phone without a list entry. It is the same value that autoConnectOff was shown to
    // ignore above.
    EXPECT_EQ(item->data().toInt(), -1);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    f.controller->setMFDevice(nullptr);
    // The shared list forgets the entry too: a later test's phone must not
    // find it (an entry set to connect by itself reconnects an unplugged phone).
    if (const int index = list.getIndexFor(QStringLiteral("35-00000001")); index >= 0)
        list.deleteDevice(index);
    platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
}

TEST(DeviceWindowPhoneMenu, StopBackgroundScanQueuesOneBreakJobAndCancelsItAtTheEnd)
{
    MenuFixture f;
    auto device = makeMenuPhone(MFDevice::kUSBSerial, true);
    f.controller->setMFDevice(device.get());
    ActionMasterHdlr* queue = f.controller->actionMasterHdlr();
    ASSERT_NE(queue, nullptr);
    // Counted beforehand because only the growth by one matters, not how many rows the queue shows
    // for this phone already.
    const int rows = queue->numberOfRows();
    f.controller->breakBackgroundScanning();
    EXPECT_EQ(queue->numberOfRows(), rows + 1);
    TarnexAlertSheet* sheet = f.controller->alertSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Background Scan Stopped"));
    EXPECT_EQ(sheet->defaultButton()->text(), QStringLiteral("Continue"));
    runFor(0.5);
    EXPECT_TRUE(f.controller->actionJobsScheduled()) << "the break holds the pipes while the sheet shows";
    sheet->defaultButton()->click();
    // Closing the sheet is what ends the break job. The end is polled for up to five seconds, as
    // the cancel need not be finished when click returns.
    EXPECT_TRUE(testing_support::runUntil([&] { return !f.controller->actionJobsScheduled(); }, 5.0));
    f.controller->setMFDevice(nullptr);
}

// The tag chooses the source: -1 means the phone of this window, other values are an index into
// the device list. The maker is reached only when the model id has a row in the database.
TEST(DeviceWindowPhoneMenu, InspectorTakesThisPhoneOrTheListEntryAndNeedsAModelRow)
{
    const QString path = buildTestDeviceDB(
        QStringLiteral("phone-menu"),
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol) "
                       "VALUES ('20001', 'LG+KU990', 'KU990', 'LG', 'lg');"));
    qvDeviceDB::setDefaultDatabasePath(path);
    // The path is set first and the shared database released second, so that the next use opens
    // the test's file rather than going on with an instance opened earlier.
    qvDeviceDB::releaseSharedDeviceDB();
    MenuFixture f;
    QList<QVariantMap> shown;
    std::optional<QVariantMap> lastGeneral;
    // Records its arguments and returns no widget, so nothing opens. The row's keys carry the
    // table name, as in Dorvanti.Model.
    devicewindowmakers::makers().deviceInspector =
        [&](const QVariantMap& entry, const QVariantMap& row, const std::optional<QVariantMap>& general,
            QWidget*) -> QWidget* {
        shown << entry;
        EXPECT_EQ(row.value("Dorvanti.Model"), QStringLiteral("KU990"));
        lastGeneral = general;
        return nullptr;
    };
    f.controller->deviceInspector(-1);
    EXPECT_TRUE(shown.isEmpty()) << "no phone, no entry";
    f.controller->deviceInspector(40);
    EXPECT_TRUE(shown.isEmpty()) << "a tag beyond the list does nothing";

    // The id equals the DEVICE_ID inserted above, which is how the phone gets its KU990 row.
    auto device = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}, {"Common.qvDeviceID", "20001"}});
    f.controller->setMFDevice(device.get());
    f.controller->deviceInspector(-1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value("Common.SerialNo"), QStringLiteral("35-00000001"));
    EXPECT_TRUE(lastGeneral.has_value()) << "this phone passes its general dictionary";

    auto unknown = makeDevice(MFDevice::kUSBSerial, {{"USB.PortName", "/dev/null-phone"}, {"Common.qvDeviceID", "999999"}});
    f.controller->setMFDevice(unknown.get());
    f.controller->deviceInspector(-1);
    // Still one: with id 999999 no row is found, so the maker is not called and the alert takes
    // its place.
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(f.controller->alertSheet() && f.controller->alertSheet()->isVisible());
    EXPECT_EQ(f.controller->alertSheet()->titleLabel()->text(), QStringLiteral("Phone Data Missing"));
    f.controller->alertSheet()->defaultButton()->click();
    f.controller->setMFDevice(nullptr);
    // The default path is process-wide; it is reset and the database released so that later tests
    // do not read this one.
    qvDeviceDB::setDefaultDatabasePath(QString());
    qvDeviceDB::releaseSharedDeviceDB();
}

// Checks the static lookup on real folders, so it needs neither a window nor a phone, only the
// database and a mirror on disk.
TEST(DeviceWindowPhoneMenu, HistoryIsFoundInHistoryOrOtherDataHistory)
{
    const QString path = buildTestDeviceDB(
        QStringLiteral("phone-history"),
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol) "
                       "VALUES ('20001', 'LG+KU990', 'KU/990', 'LG', 'lg');"));
    qvDeviceDB::setDefaultDatabasePath(path);
    qvDeviceDB::releaseSharedDeviceDB();
    const QVariantMap entry{{"Common.qvDeviceID", "20001"}, {"Common.SerialNo", "35/7"}};
    // The folder name joins model and serial number with a dash after dropping slashes: KU/990 and
    // 35/7 become KU990-357. Were a slash kept, the name would split into nested folders.
    const QString phone = platform::paths::applicationSupportDirectory() + QStringLiteral("/Mirrors/KU990-357.dzmir");
    struct Case {
        const char* folder;   // made under the phone's mirror, null: none
        bool withFile;
        bool expected;
    } const cases[] = {
        {nullptr, false, false},
        {"History", false, false},
        {"History", true, true},
        {"Other Data/History", true, true},
        {"Other Data", true, false},
    };
    for (const Case& c : cases) {
        // Each row starts from no mirror at all, otherwise the file made for one row would answer
        // for the next.
        QDir(phone).removeRecursively();
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(phone + QLatin1Char('/') + QLatin1String(c.folder)));
            if (c.withFile) {
                QFile file(phone + QLatin1Char('/') + QLatin1String(c.folder) + QStringLiteral("/2026-12-01"));
                // Opening for writing creates the file. Nothing is written, so even an empty file
                // counts as history.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        EXPECT_EQ(DeviceWindowController::deviceHasHistory(entry), c.expected) << (c.folder ? c.folder : "none");
    }
    EXPECT_FALSE(DeviceWindowController::deviceHasHistory({{"Common.qvDeviceID", "999999"}, {"Common.SerialNo", "35/7"}}))
        << "a model id without row";
    QDir(phone).removeRecursively();
    qvDeviceDB::setDefaultDatabasePath(QString());
    qvDeviceDB::releaseSharedDeviceDB();
}

// A job that never ends and ignores its cancel.
class MenuStuckJob : public QVAction {
public:
    // Must equal the name given to addActionPipe in the test below, which opens a pipe for this
    // type of job.
    QString actionType() const override { return QStringLiteral("MenuStuck"); }
    int startAction() override { return 0; }
    // Refusing the cancel is what forces the closing window to run into its time limit instead of
    // ending with the job.
    bool cancelAction() override { return false; }
};

// Runs twice, once with an idle phone and once with a stuck job, since the window has to close in
// both cases.
TEST(DeviceWindowPhoneMenu, ADiedSessionClosesTheWindowAndReturnsToThePhoneList)
{
    for (const bool jobRemains : {false, true}) {
        MenuFixture f;
        QStringList lost;
        devicewindowmakers::makers().connectionLost = [&](const QString& name) { lost << name; };
        auto device = makeMenuPhone(MFDevice::kUSBSerial, true);
        f.controller->setMFDevice(device.get());
        if (jobRemains) {
            device->actionMachine()->addActionPipe({QStringLiteral("MenuStuck")});
            ASSERT_TRUE(device->actionMachine()->addAction(std::make_shared<MenuStuckJob>()));
            // Lets the machine pick up the job, so the session dies while it is there.
            runFor(0.2);
        }
        bool closed = false;
        QObject::connect(f.controller.get(), &DeviceWindowController::windowClosed, [&] { closed = true; });
        platform::NotificationCenter::defaultCenter().post(QLatin1String(keys::kNotifySessionDied), device.get());
        // Posted twice on purpose: the checks below want one sheet, none pending and one entry in
        // the list of lost phones.
        platform::NotificationCenter::defaultCenter().post(QLatin1String(keys::kNotifySessionDied), device.get());
        TarnexAlertSheet* sheet = f.controller->alertSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_TRUE(sheet->messageLabel()->text().startsWith(QStringLiteral("The connection to the phone broke off.")));
        EXPECT_EQ(f.controller->sheets().pendingCount(), 0) << "a second notice of the same death shows nothing";
        // The sheet is the same in both rounds, so one picture is enough.
        if (!jobRemains) {
            EXPECT_FALSE(
                platform::gui::saveGrab(sheet, QStringLiteral("devicewindow-session-died")).isEmpty());
            menuXvfbShot(QStringLiteral("devicewindow-session-died"));
        }
        const double start = platform::Clock::instance().now();
        sheet->defaultButton()->click();
        // With the stuck job the window first waits at least three seconds, then closes although
        // the job is still there; the limit of 15 leaves room for that.
        EXPECT_TRUE(testing_support::runUntil([&] { return closed; }, 15.0));
        if (jobRemains)
            EXPECT_GE(platform::Clock::instance().now() - start, 3.0) << "the bounded job wait ran first";
        EXPECT_EQ(lost, QStringList{QStringLiteral("KU990")});
        // The new phone window is requested about a second after the alert, so the wait has to be
        // longer than that.
        runFor(1.5);
        EXPECT_EQ(f.host.calls.count(QStringLiteral("newDocument")), 1) << "a new phone window a second after the alert";
        f.controller->setMFDevice(nullptr);
    }
}

} // namespace

namespace {

TEST(DeviceWindowPhoneMenu, DebuggingPanelAndPhoneSettingsAreSheetsOnTheWindow)
{
    MenuFixture f;
    auto device = makeMenuPhone(MFDevice::kUSBSerial, true);
    f.controller->setMFDevice(device.get());
    f.controller->sendDebuggingInfo();
    EXPECT_EQ(f.controller->sendMailSheet(), nullptr) << "no panel maker: the report is made, nothing shows";
    // Installed only now, so the first call above ran without a maker and this one shows the
    // difference. The window is passed as parent, which the checks below rely on.
    devicewindowmakers::makers().debuggingPanel = [](QWidget* window) { return new QDialog(window); };
    f.controller->sendDebuggingInfo();
    QDialog* panel = f.controller->sendMailSheet();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), f.controller->window());
    f.controller->sendMailOK();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(f.controller->createLogFiles(false).isEmpty()) << "the report's archive";

    int made = 0;
    // Counting the calls shows when the sheet is really made, not just when the settings are asked
    // for.
    devicewindowmakers::makers().devicePrefsSheet = [&](MFDevice& phone, QWidget* window) {
        EXPECT_EQ(&phone, device.get());
        ++made;
        return new QDialog(window);
    };
    // A sheet already showing: the settings wait for it.
    f.controller->displayTooManyItems({{"missingItems", 2}});
    f.controller->phoneSettings();
    EXPECT_EQ(made, 0);
    f.controller->alertSheet()->defaultButton()->click();
    EXPECT_EQ(made, 1);
    // The guarded pointer turns null when the dialog is deleted, which lets the test see the
    // deletion without touching freed memory.
    QPointer<QDialog> sheet = f.controller->prefsSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->done(1);
    // The dialog is checked after the event loop has run, because it need not be gone as soon as
    // done returns.
    runFor(0.1);
    EXPECT_TRUE(sheet.isNull()) << "the ended sheet goes";
    EXPECT_FALSE(f.controller->sheets().isSheetShowing());

    // Ctrl+comma typed into the window opens them too, whichever window the
    // application holds active.
    QTest::keyClick(f.controller->window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(f.controller->prefsSheet());
    // Ends with the other result code; the first sheet ended with 1.
    f.controller->prefsSheet()->done(0);
    runFor(0.1);
    f.controller->setMFDevice(nullptr);
}

} // namespace

namespace {

// Installs no maker for the settings, so the controller's own sheet and its handler do the work.
TEST(DeviceWindowPhoneMenu, BackUpNowFollowsTheSettingsSheetWithoutOpeningTheMenu)
{
    MenuFixture f;
    auto device = makeMenuPhone(MFDevice::kUSBSerial, false);
    f.controller->setMFDevice(device.get());
    runFor(0.05);
    QAction* backUpNow = f.controller->menuAction(QLatin1String(keys::kActBackupNow));
    ASSERT_NE(f.controller->centers()->historyView(), nullptr);
    QPushButton* button = f.controller->centers()->historyView()->backUpNowButton();
    ASSERT_TRUE(backUpNow && button);
    f.controller->validateMenus();
    // Both start disabled because the phone was made without the backup wish, so the first round
    // below has a change to show.
    ASSERT_FALSE(backUpNow->isEnabled());
    ASSERT_FALSE(button->isEnabled());

    // On first, then off, to prove that the refresh works in both directions.
    for (const bool backUp : {true, false}) {
        f.controller->phoneSettings();
        runFor(0.05); // the sheet opens on a later turn the first time
        TeachInPrefsHandler* prefs = f.controller->getTeachInPrefs();
        ASSERT_TRUE(prefs && f.controller->prefsSheet() && f.controller->prefsSheet()->isVisible());
        // Despite the method's name, a checked box means that the phone is backed up: true here
        // leads to an enabled item and button below.
        prefs->devicePrefsNoBackupDevice()->setChecked(backUp);
        prefs->devicePrefs_OK();
        runFor(0.05);
        // No validateMenus comes between OK and this check, so accepting the sheet has to refresh
        // the item and the button by itself.
        EXPECT_EQ(backUpNow->isEnabled(), backUp) << "the menu item, before the menu opens";
        EXPECT_EQ(button->isEnabled(), backUp) << "the connection center's button";
    }
    f.controller->setMFDevice(nullptr);
}

// Back Up Now starts a backup through the phone's data manager; while it
// runs, the greyed button says so, and once it ended it is on again, until
// the phone goes away.
TEST(DeviceWindowPhoneMenu, WhileABackupRunsBackUpNowSaysSo)
{
    // A backup whose end the test decides: while the flag is set it reports running, afterwards
    // done.
    struct Backup : QVActionContainer {
        bool running = true;
        int feedBackStatus() const override
        {
            return running ? feedbackstatus::kRunning : feedbackstatus::kContainerDone;
        }
    };
    const auto backup = std::make_shared<Backup>();
    int started = 0;
    DZFileJobMakers jobs;
    // Hands out the same container each time and counts the requests, so a second backup would
    // show in the count.
    jobs.startBackup = [&](DZDataManager&) -> std::shared_ptr<QVActionContainer> {
        ++started;
        return backup;
    };
    MFDevice::Makers makers;
    // The jobs are copied into the lambda, so the data manager can be made at any later time
    // without needing the local variable.
    makers.dataManager = [jobs](MFDevice& d) { return std::make_unique<DZDataManager>(d, jobs); };
    // Automatic backup is off, so the count speaks for the button alone. The device is declared
    // before the fixture and so outlives the controller.
    const auto device = makeDevice(MFDevice::kUSBSerial,
                                   {{"USB.PortName", "/dev/null-phone"}, {"Common.BackupDevice", true},
                                    {"Common.BackupAutomatic", false}},
                                   std::move(makers));
    MenuFixture f;
    f.controller->setMFDevice(device.get());
    runFor(0.05);
    ASSERT_NE(f.controller->centers()->historyView(), nullptr);
    HistoryView* home = f.controller->centers()->historyView();
    QPushButton* button = home->backUpNowButton();
    f.controller->validateMenus();
    ASSERT_TRUE(button->isEnabled());

    button->click();
    // The state is recomputed from the container's status, which now reads running.
    f.controller->validateMenus();
    EXPECT_EQ(started, 1);
    const QString running = QStringLiteral("A backup of this phone is running.");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(f.controller->backUpNowReason(), running);
    EXPECT_EQ(button->toolTip(), running);
    EXPECT_EQ(home->backUpNowReasonLabel()->text(), running);
    // Qt ignores click on a disabled button, so the greyed state is what keeps the count at 1.
    button->click();
    EXPECT_EQ(started, 1) << "no second backup";

    backup->running = false;
    // Changing the flag sends no notice; validating reads the status again and finds the container
    // done.
    f.controller->validateMenus();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(f.controller->backUpNowReason().isEmpty());

    // A phone that went away is not backed up: greyed, and the line says so.
    device->markPhoneLost();
    // No validateMenus follows, so the button, the menu item and the reason line have to change
    // through the loss and this notice.
    f.controller->phoneReachabilityChanged(device.get());
    const QString lost = QStringLiteral("The phone is disconnected: connect it again to back it up.");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(f.controller->menuAction(QLatin1String(keys::kActBackupNow))->isEnabled());
    EXPECT_EQ(home->backUpNowReasonLabel()->text(), lost);
    // Calls the controller directly, past the greyed button, so the method itself has to refuse a
    // lost phone.
    f.controller->backUpFromToolbar();
    EXPECT_EQ(started, 1) << "nothing started for a phone that is not there";
    f.controller->setMFDevice(nullptr);
}

TEST(DeviceWindowPhoneMenu, TheBluetoothErrorPanelOffersTheSetup)
{
    MenuFixture f;
    f.controller->displayError(54);
    ASSERT_TRUE(f.controller->errorPanel() && f.controller->errorPanel()->isVisible());
    EXPECT_TRUE(f.controller->errorPanelSecondButton()->isVisible());
    // The number given to displayError must appear in brackets in the text, so a user can quote
    // it.
    EXPECT_TRUE(f.controller->errorPanelText()->text().contains(QStringLiteral("(54)")));
    EXPECT_FALSE(platform::gui::saveGrab(f.controller->errorPanel(), QStringLiteral("devicewindow-error-54")).isEmpty());
    menuXvfbShot(QStringLiteral("devicewindow-error-54"));
    f.controller->errorBT_OK();
}

} // namespace

using CommandCenter = RecordingPaneCommands<ToolView>;

// The menus ask the center on show which commands it serves, once when they open and again when an
// item runs. The center here answers from served and logs what it carried out in ran.
TEST(DeviceWindowPhoneMenu, FileAndEditMenusServeTheCenterOnShow)
{
    using panecommands::Command;
    MenuFixture f;
    // The bar, menus and items are looked up by object name, so renaming one of them breaks this
    // test even if the menu looks the same.
    auto* bar = f.controller->window()->findChild<QMenuBar*>(QStringLiteral("phoneMenuBar"));
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (const QAction* action : bar->actions())
        menus << action->menu()->objectName();
    EXPECT_EQ(menus, (QStringList{"fileMenu", "editMenu", "phoneMenu"}));
    auto* file = bar->findChild<QMenu*>(QStringLiteral("fileMenu"));
    auto* edit = bar->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_TRUE(file && edit);
    auto item = [](QMenu* menu, const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
    // No center on show: nothing to serve.
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(item(edit, "copyAction")->isEnabled());

    CommandCenter center;
    // Only these two are on offer, one from each menu, so every menu has an enabled and a disabled
    // item to compare.
    center.served = {Command::Copy, Command::Import};
    f.controller->centers()->setCurrentWithoutActivation(&center);
    // Emitting the signal by hand runs the validation without opening a menu on the screen.
    Q_EMIT file->aboutToShow();
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(item(file, "importAction")->isEnabled());
    EXPECT_FALSE(item(file, "exportAction")->isEnabled());
    EXPECT_TRUE(item(edit, "copyAction")->isEnabled());
    EXPECT_FALSE(item(edit, "pasteAction")->isEnabled());
    EXPECT_EQ(item(edit, "selectAllAction")->shortcut(), QKeySequence(QKeySequence::SelectAll));
    item(file, "importAction")->trigger();
    item(edit, "copyAction")->trigger();
    // Paste is disabled, so triggering it adds nothing and the log holds just Import and Copy, in
    // the order they were run.
    item(edit, "pasteAction")->trigger();
    EXPECT_EQ(center.ran, (QList<Command>{Command::Import, Command::Copy}));
    // An item is validated again when it runs.
    center.served.clear();
    // The menu has not been reopened, so the item still looks enabled from the last validation.
    // The log must stay at two, because the center no longer serves Copy.
    item(edit, "copyAction")->trigger();
    EXPECT_EQ(center.ran.size(), 2);
    // The center is a local declared after the fixture and is destroyed first, so it is taken off
    // show before that.
    f.controller->centers()->setCurrentWithoutActivation(nullptr);
}
