// The phone window's controller: the Phone menu in the window's menu bar, its
// actions (inspector, backup, phone settings, background scan, auto-connect,
// debugging report) and their validation.
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/PaneCommands.h"
#include "devicewindow/TeachInPrefsHandler.h"

#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "foundation/LogReport.h"
#include "foundation/NamedLog.h"
#include "jobs/JobNames.h"
#include "jobs/QVActionContainer.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceEntryMakers.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"
#include "phonejobs/ActionBreakServices.h"
#include "platform/Localization.h"
#include "platform/Values.h"
#include "platform/gui/PlainText.h"
#include "platform/gui/SheetFit.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include <memory>

using namespace devicewindowkeys;

namespace {

// One row of the table from which buildPhoneMenu() makes the menu. The action name becomes the
// object name of the QAction and is what the click handler and validateMenuItem() compare, so all
// three must use the same constant.
struct PhoneMenuItem {
    const char* action;   // null: a separator
    const char* titleKey;
    // An empty sequence means no shortcut; such an action is not added to the window either.
    QKeySequence shortcut;
    bool checkable;
};

// The device-list index of a phone, -1 when it is not listed.
int phoneMenuListIndex(const MFDevice* device)
{
    if (!device || !device->devInfo())
        return -1;
    const QString serial = device->devInfo()->objectForKey(deviceentry::kSerialNo).toString();
    // An empty serial number would match the first entry that has none, so it counts as not
    // listed.
    if (serial.isEmpty())
        return -1;
    DeviceList& list = DeviceList::sharedDeviceList();
    // Goes through the list in order, so the lowest index wins if a serial number occurs twice.
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        if (entry && entry->value(deviceentry::kSerialNo).toString() == serial)
            return index;
    }
    return -1;
}

} // namespace

// Builds the bar once: without a window, or when the menu exists, it returns at once. File and
// Edit come first, then the Phone menu from a table, then the program's own menus. All Phone items
// share one handler that tells them apart by name.
void DeviceWindowController::buildPhoneMenu()
{
    if (!window_ || phoneMenu_)
        return;
    auto* bar = new QMenuBar(window_);
    bar->setObjectName(QStringLiteral("phoneMenuBar"));
    // File and Edit serve the center on show (the organizer its page).
    panecommands::addMenus(*bar, [this]() -> ToolView* { return centers_ ? centers_->currentToolView() : nullptr; });
    // File > Close Window, by Ctrl+W wherever the window's focus is (a Time
    // Tunnel window's by Escape too: see showCloseKeys).
    if (QMenu* file = bar->findChild<QMenu*>(QStringLiteral("fileMenu"))) {
        file->addSeparator();
        QAction* close = file->addAction(tr("&Close Window"));
        close->setObjectName(QStringLiteral("closeWindowAction"));
        close->setShortcutContext(Qt::WindowShortcut);
        // The action belongs to the window as well as to the menu, so its shortcut works without
        // the menu being opened.
        window_->addAction(close);
        connect(close, &QAction::triggered, this, [this] { performClose(); });
        // Finds the action by its object name below the window, so the name must be set and the
        // action in the bar before this call.
        showCloseKeys();
    }
    phoneMenu_ = bar->addMenu(localized(kPhoneMenu));
    phoneMenu_->setObjectName(QStringLiteral("phoneMenu"));
    // The order of the rows is the order in the menu. Rows marked checkable show a state: which
    // center is on show, or whether auto-connect is on.
    const PhoneMenuItem items[] = {
        {kActDeviceInspector, kMenuInspector, {}, false},
        {kActBackupNow, kMenuBackupNow, QKeySequence(Qt::CTRL | Qt::Key_B), false},
        {kActPhoneSettings, kMenuPhoneSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma), false},
        {nullptr, nullptr, {}, false},
        {kActBreakScanning, kMenuStopScan, {}, false},
        {kActAutoConnectOff, kMenuAutoConnect, {}, true},
        {kActSendDebugging, kMenuDebugging, {}, false},
        {kActScanForBTDevices, kMenuAddPhone, {}, false},
        {nullptr, nullptr, {}, false},
        // The centers keep their own Ctrl+1 … Ctrl+4 shortcuts.
        {kActConnectionCenter, kMenuConnectionCenter, {}, true},
        {kActMobileFinder, kMenuFiles, {}, true},
        {kActOrganizer, kMenuOrganizer, {}, true},
        {kActMediaCenter, kMenuMedia, {}, true},
        {kActTimeTunnel, kMenuTimeTunnel, {}, true},
    };
    for (const PhoneMenuItem& item : items) {
        if (!item.action) {
            phoneMenu_->addSeparator();
            continue;
        }
        QAction* action = phoneMenu_->addAction(localized(item.titleKey));
        action->setObjectName(QLatin1String(item.action));
        // A tag of -1 makes entryForTag() use this window's own phone. Only the auto-connect item
        // later gets a real list index, from validateMenus().
        action->setData(-1);
        action->setCheckable(item.checkable);
        if (!item.shortcut.isEmpty()) {
            action->setShortcut(item.shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            window_->addAction(action);
        }
        // The handler outlives the table and the loop, so it keeps its own copy of the name and no
        // reference to the row.
        const QString name = QLatin1String(item.action);
        connect(action, &QAction::triggered, this, [this, name, action] {
            // A shortcut does not go through the menu's validation.
            validateMenus();
            if (!action->isEnabled())
                return;
            // Read only after validateMenus(), which may just have given the auto-connect item a
            // new list index.
            const int tag = action->data().toInt();
            if (name == QLatin1String(kActDeviceInspector))
                deviceInspector(tag);
            else if (name == QLatin1String(kActBackupNow))
                backupDeviceNow();
            else if (name == QLatin1String(kActPhoneSettings))
                phoneSettings();
            else if (name == QLatin1String(kActBreakScanning))
                breakBackgroundScanning();
            else if (name == QLatin1String(kActAutoConnectOff))
                autoConnectOff(tag);
            else if (name == QLatin1String(kActSendDebugging))
                sendDebuggingInfo();
            else if (name == QLatin1String(kActScanForBTDevices))
                scanForBTDevices();
            else if (centers_ && name == QLatin1String(kActConnectionCenter))
                centers_->switchTo_ConnectionCenter();
            else if (centers_ && name == QLatin1String(kActMobileFinder))
                centers_->switchTo_MobileFinder();
            else if (centers_ && name == QLatin1String(kActOrganizer))
                centers_->switchTo_Organizer();
            else if (centers_ && name == QLatin1String(kActMediaCenter))
                centers_->switchTo_MediaCenter();
            else if (centers_ && name == QLatin1String(kActTimeTunnel))
                centers_->switchTo_TimeTunnel();
        });
    }
    // The states are worked out afresh on each opening, so a change of phone or center need not
    // update the menu at that moment.
    connect(phoneMenu_, &QMenu::aboutToShow, this, [this] { validateMenus(); });
    // Called after the Phone menu is in place, so the added menus follow it in the bar.
    if (const auto& addShellMenus = devicewindowmakers::makers().addShellMenus)
        addShellMenus(*bar);
    // A layout keeps room for the bar above its content; without one the bar is put at the top by
    // hand, at the height it asks for.
    if (QLayout* layout = window_->layout())
        layout->setMenuBar(bar);
    else
        bar->setGeometry(0, 0, window_->width(), bar->sizeHint().height());
    validateMenus();
}

// Can be called again when the window's phone changes: setShortcuts() replaces the whole list, so
// a live phone ends up with Ctrl+W alone and an archive with Ctrl+W and Escape. Before the menu is
// built it does nothing.
void DeviceWindowController::showCloseKeys()
{
    QAction* close = window_ ? window_->findChild<QAction*>(QStringLiteral("closeWindowAction")) : nullptr;
    if (!close)
        return;
    // A phone's window keeps Escape for its views; an archive's window closes
    // by it as the program's other secondary windows do.
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    if (mfDevice_ && mfDevice_->isHistory())
        keys << QKeySequence(Qt::Key_Escape);
    close->setShortcuts(keys);
}

// Finds an item by the object name given in buildPhoneMenu(); null before the menu exists or for a
// name that is not in it.
QAction* DeviceWindowController::menuAction(const QString& action) const
{
    return phoneMenu_ ? phoneMenu_->findChild<QAction*>(action) : nullptr;
}

// Brings the Phone menu and the connection center's backup button in line with the present state.
// It can be called at any time, even before the menu or the centers exist. The auto-connect index
// is renewed first, because the loop below hands each item's tag to validateMenuItem().
void DeviceWindowController::validateMenus()
{
    // The auto-connect item stands for this phone's entry in the list.
    if (QAction* autoConnect = menuAction(QLatin1String(kActAutoConnectOff)))
        autoConnect->setData(phoneMenuListIndex(mfDevice_));
    if (phoneMenu_) {
        for (QAction* action : phoneMenu_->actions()) {
            if (action->isSeparator())
                continue;
            const MenuState state = validateMenuItem(action->objectName(), action->data().toInt());
            action->setEnabled(state.enabled);
            if (action->isCheckable())
                action->setChecked(state.checked);
        }
    }
    // The connection center's button does what the menu item does.
    if (centers_ && centers_->historyView()) {
        if (QPushButton* button = centers_->historyView()->backUpNowButton()) {
            // This function runs many times, so the property on the button remembers that the
            // click is connected. Without it each run would add another connection, and one click
            // would ask for several backups.
            if (!button->property("phoneMenuHooked").toBool()) {
                button->setProperty("phoneMenuHooked", true);
                connect(button, &QPushButton::clicked, this, [this] {
                    // Checked again at the click, since the phone may have been lost or a backup
                    // started after the button was last enabled.
                    if (validateMenuItem(QLatin1String(kActBackupNow)).enabled)
                        backupDeviceNow();
                });
            }
            const bool enabled = validateMenuItem(QLatin1String(kActBackupNow)).enabled;
            button->setEnabled(enabled);
            // A greyed button says why.
            const QString reason = enabled ? QString() : backUpNowReason();
            button->setToolTip(reason.isEmpty() ? tr("Back up the phone now") : platform::gui::plainAutoText(reason));
            centers_->historyView()->setBackUpNowReason(reason);
        }
    }
}

// Answers from the present state alone and changes nothing, so the menu, the toolbar and the
// button can all ask it. The first value of the result is enabled, the second checked; a name it
// does not know is disabled.
DeviceWindowController::MenuState DeviceWindowController::validateMenuItem(const QString& action, int tag) const
{
    const bool withDevice = host_->hasDevice(this);
    // A live phone is one the host knows for this window, with an MFDevice that is not an archive.
    // When this is true, mfDevice_ is not null, and the rules below rely on that.
    const bool live = withDevice && mfDevice_ && !mfDevice_->isHistory();
    const bool overlayShown = overlay_ && overlay_->isShown();
    const bool switching = centers_ && centers_->isMainThreadCallRunning();
    ToolView* current = centers_ ? centers_->currentToolView() : nullptr;
    HistoryView* history = centers_ ? centers_->historyView() : nullptr;
    auto is = [&action](const char* name) { return action == QLatin1String(name); };

    if (is(kActDeviceInspector) || is(kActDeleteDevice) || is(kActDeviceOptions) || is(kActSwitchToCenter)
        || is(kActDeviceHistory))
        return {true, false};
    if (is(kActSwitchRequireDevice))
        return {withDevice, false};
    if (is(kActConnectionCenter)) {
        // The connection center and the Time Tunnel show the same view, so the view alone can't
        // tell which item to check. A live phone checks this item, an archive the Time Tunnel one.
        const bool on = current && current == history && !(mfDevice_ && mfDevice_->isHistory());
        return {!overlayShown && !switching, on};
    }
    // Shared by the other centers, which need a phone, no busy overlay and no switch still in
    // progress. The connection center above can be reached without a phone.
    const bool centerEnabled = withDevice && !overlayShown && !switching;
    if (is(kActMobileFinder))
        return {centerEnabled, current && qobject_cast<MobileFinderView*>(current) != nullptr};
    if (is(kActOrganizer))
        return {centerEnabled, current && current == centers_->organizerView()};
    if (is(kActMediaCenter))
        return {centerEnabled, current && current == centers_->mediaCenterMain()};
    if (is(kActTimeTunnel))
        return {centerEnabled, current && current == history && mfDevice_ && mfDevice_->isHistory()};
    if (is(kActBreakScanning))
        return {live, false};
    // The test of live must stay first, as it guards the uses of mfDevice_ after it. Beyond that
    // the phone must be present, want backups and have none running.
    if (is(kActBackupNow))
        return {live && !mfDevice_->isPhoneLost() && mfDevice_->devInfo() && mfDevice_->devInfo()->wantsBackup()
                    && !backupRuns(),
                false};
    if (is(kActPhoneSettings))
        return {live && !overlayShown, false};
    if (is(kActSendDebugging))
        return {host_->debugEnabled(), false};
    if (is(kActScanForBTDevices))
        return {!overlayShown && !(sheets_ && sheets_->isSheetShowing()), false};
    if (is(kActAutoConnectOff)) {
        // The item writes the list entry: a phone that is not in the list
        // has nothing to switch off.
        const bool on = tag >= 0 && isAutoConnectOn(tag);
        return {on, on};
    }
    return {false, false};
}

// Puts the conditions of the backup item into words, and is empty when a backup is possible. The
// first reason that fits wins, and the test for a missing phone must stay first because the later
// ones use mfDevice_. A condition added to validateMenuItem() needs a text here, or the general
// last sentence is shown.
QString DeviceWindowController::backUpNowReason() const
{
    if (validateMenuItem(QLatin1String(kActBackupNow)).enabled)
        return {};
    if (!mfDevice_ || !host_->hasDevice(this))
        return tr("Connect the phone to back it up.");
    if (mfDevice_->isHistory())
        return tr("An archive is not backed up.");
    if (mfDevice_->isPhoneLost())
        return tr("The phone is disconnected: connect it again to back it up.");
    if (backupRuns())
        return tr("A backup of this phone is running.");
    if (mfDevice_->devInfo() && !mfDevice_->devInfo()->wantsBackup())
        return tr("Backups are off for this phone: switch them on in Phone > Phone Settings…");
    return tr("The phone cannot be backed up now.");
}

bool DeviceWindowController::backupRuns() const
{
    if (!mfDevice_)
        return false;
    // Either sign is enough: the phone's own backup mode or a backup reported by its data manager.
    // A manager of another type makes the cast null and then counts as not running.
    const auto* data = dynamic_cast<const DZDataManager*>(mfDevice_->dataManager());
    return mfDevice_->isInBackupMode() || (data && data->isBackupRunning());
}

// Refreshes the menu first and then asks the same rule as the menu item, so a click that comes
// when no backup is possible does nothing.
void DeviceWindowController::backUpFromToolbar()
{
    validateMenus();
    if (validateMenuItem(QLatin1String(kActBackupNow)).enabled)
        backupDeviceNow();
}

// A tag of 0 or more is an index in the device list, a negative one means this window's phone. The
// result is a copy, empty when nothing is found, so changing it alters neither the list nor the
// phone.
QVariantMap DeviceWindowController::entryForTag(int tag) const
{
    if (tag >= 0) {
        const DeviceList::Entry entry = DeviceList::sharedDeviceList().deviceEntry(tag);
        return entry ? *entry : QVariantMap();
    }
    if (!mfDevice_)
        return {};
    const std::shared_ptr<QVariantMap> dict = mfDevice_->mDeviceDict();
    return dict ? *dict : QVariantMap();
}

// Gathers the phone's entry, its model's database row and, for the open phone only, its general
// dictionary, then has the maker build the inspector. An unknown entry ends it silently, while a
// model without a row is reported as an error.
void DeviceWindowController::deviceInspector(int tag)
{
    QVariantMap entry = entryForTag(tag);
    if (entry.isEmpty())
        return;
    QVariantMap row;
    if (const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB())
        row = db->getDictForDeviceByID(entry.value(deviceentry::kDeviceID));
    if (row.isEmpty()) {
        displayErrorText(2, QLatin1String(kAppDamaged), QLatin1String(kNoEntryForPhone));
        return;
    }
    std::optional<QVariantMap> general;
    // The inspected entry can be another phone from the list. Equal serial numbers show that it is
    // the open one; otherwise general stays empty, so that one phone's data is not shown for
    // another.
    if (mfDevice_ && mfDevice_->devInfo()
        && mfDevice_->devInfo()->objectForKey(deviceentry::kSerialNo) == entry.value(deviceentry::kSerialNo)) {
        // Comes before the general dictionary and the language are read, so both are taken after
        // the update.
        mfDevice_->updateCapabilities();
        general = mfDevice_->phoneFolders().generalDeviceDict();
        // The open phone's language as it was last read.
        const QVariant language = mfDevice_->devInfo()->objectForKey(QStringLiteral("Lang.NativeLanguage"));
        // A language already in the entry is kept. The value goes into the local copy only and is
        // not stored.
        if (!entry.contains(QStringLiteral("Lang.NativeLanguage")) && language.isValid())
            entry.insert(QStringLiteral("Lang.NativeLanguage"), language);
    }
    const auto& make = devicewindowmakers::makers().deviceInspector;
    if (!make)
        return;
    if (QWidget* inspector = make(entry, row, general, window_)) {
        inspector->show();
        inspector->raise();
    }
}

// A missing entry counts as off. For a negative tag the answer comes from the window's own phone,
// not from the list.
bool DeviceWindowController::isAutoConnectOn(int tag) const
{
    const QVariantMap entry = entryForTag(tag);
    return !entry.isEmpty() && platform::values::toBool(entry.value(deviceentry::kAutoConnect));
}

void DeviceWindowController::autoConnectOff(int tag)
{
    // A negative tag stands for the window's phone and gives no index to write to, so it is
    // refused.
    if (tag < 0)
        return;
    DeviceList& list = DeviceList::sharedDeviceList();
    const DeviceList::Entry entry = list.deviceEntry(tag);
    if (!entry)
        return;
    // The listed entry is shared, so a changed copy takes its place in the list; whoever still
    // holds the old pointer keeps the old values.
    auto changed = std::make_shared<QVariantMap>(*entry);
    changed->insert(deviceentry::kAutoConnect, false);
    list.writeDeviceAtIndex(changed, tag);
}

void DeviceWindowController::breakBackgroundScanning()
{
    overlay_->doCloseBusyOverlayImmediatly();
    if (!mfDevice_ || !mfDevice_->actionMachine())
        return;
    const std::shared_ptr<ActionBreakServices> job =
        ActionBreakServices::allocActionBreakServices(mfDevice_->actionMachine()->shared_from_this(), -1.0);
    // The sheet below appears only for a job that has really started, so there is always something
    // for its button to cancel.
    if (!job || !job->doStartContainer())
        return;
    addFeedBackToMaster(job);
    // However the sheet ends, its callback cancels the job without looking at the code. The
    // captured shared pointer keeps the job alive until then.
    beginInformationalSheet(localized(kBackScannTtl), localized(kBackScannMsg), localized(kContinue),
                            [job](int) { job->cancelAction(); });
}

// Makes no check of its own beyond the data manager; the callers in this window ask
// validateMenuItem() first. When startBackup() gives no job, nothing is shown.
void DeviceWindowController::backupDeviceNow()
{
    auto* data = mfDevice_ ? dynamic_cast<DZDataManager*>(mfDevice_->dataManager()) : nullptr;
    if (!data)
        return;
    if (const std::shared_ptr<QVActionContainer> job = data->startBackup())
        showBackupInMaster(job);
}

// Shows a backup in the window and listens for its end, so that Back Up Now is disabled while it
// runs and comes back afterwards.
void DeviceWindowController::showBackupInMaster(const std::shared_ptr<QVActionContainer>& backup)
{
    if (!backup)
        return;
    addFeedBackToMaster(backup);
    // Back Up Now waits for the end of the running backup.
    validateMenus();
    // Neither pointer keeps its object alive. The window may be gone when the backup ends, and a
    // shared pointer to the job inside the job's own listener would keep the job from being freed.
    QPointer<DeviceWindowController> self(this);
    std::weak_ptr<QVActionContainer> weak = backup;
    // Serves only as a mark by which the listener is found and removed again; it is never
    // followed, so it may outlive the window.
    const void* key = this;
    backup->addFeedBackNotification(key, [self, weak, key](const platform::Notification& notification) {
        // Feedback without this key reports something other than the end, and the listener stays
        // in place for it.
        if (!notification.userInfo.contains(jobnames::kFeedEndActionKey))
            return;
        if (auto ended = weak.lock())
            ended->stopFeedBackNotification(key);
        // Queued, so the menus are updated on the window's thread and after this notification has
        // returned. The window can go away in between, hence the second test of self inside the
        // call.
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->validateMenus(); }, Qt::QueuedConnection);
    });
}

// Opens the phone's settings as a sheet, made by the program's maker if there is one and by the
// window's own TeachInPrefsHandler otherwise. Both are wrapped in the same function type, so the
// opening code below serves either; ownSheet remembers which it is.
void DeviceWindowController::phoneSettings()
{
    // A copy, so putting in the window's own function below does not change the makers shared by
    // the whole program.
    std::function<QDialog*(MFDevice&, QWidget*)> make = devicewindowmakers::makers().devicePrefsSheet;
    const bool ownSheet = !make;
    if (ownSheet)
        make = [this](MFDevice& device, QWidget*) {
            TeachInPrefsHandler* handler = getTeachInPrefs();
            return handler ? handler->showDevicePrefs(&device) : nullptr;
        };
    if (!mfDevice_ || !window_)
        return;
    // Each way through must call ended(), which tells the sheet queue that this turn is over: at
    // once when there is no sheet, otherwise when the sheet finishes.
    auto open = [this, make, ownSheet](SheetQueue::Ended ended) {
        // Tested again because the queue may run this later than the menu click, when the phone or
        // the window may be gone.
        QDialog* sheet = mfDevice_ && window_ ? make(*mfDevice_, window_) : nullptr;
        if (!sheet) {
            ended();
            return;
        }
        prefsSheet_ = sheet;
        sheet->setWindowModality(Qt::WindowModal);
        // Connected for one ending only. The window's own sheet is used again, and lasting
        // connections would pile up: at its third showing the handler would run three times.
        connect(
            sheet, &QDialog::finished, this,
            [this, sheet, ended, ownSheet](int code) {
                sheet->hide();
                // A maker's sheet is made anew for each showing and so is deleted after it. The
                // window's own sheet stays for the next time.
                if (!ownSheet)
                    sheet->deleteLater();
                ToolView* media = centers_ ? centers_->mediaCenterMain() : nullptr;
                // Code 1 means that settings changed. A media center on show is then stopped and
                // started again; one that is not on show is left alone.
                if (code == 1 && media && centers_->currentToolView() == media) {
                    media->deactivate();
                    media->activate();
                }
                // Back Up Now follows the backup settings just made.
                validateMenus();
                ended();
            },
            Qt::SingleShotConnection);
        sheet->open();
    };
    // Waits for its turn among the window's sheets. A maker's sheet is opened directly; without a
    // handler for the own sheet the same path runs, where make answers null and the turn ends.
    sheets_->begin([this, open, ownSheet](SheetQueue::Ended ended) {
        TeachInPrefsHandler* handler = ownSheet ? getTeachInPrefs() : nullptr;
        if (!handler) {
            open(ended);
            return;
        }
        // The window's own sheet is built (on its first showing), the window
        // grown to hold it, and the sheet filled and opened, each on a turn
        // of its own (unless the window has begun to close by then).
        auto grown = std::make_shared<bool>(false);
        // Each call does one stage and starts the timer for the next. On the first showing that is
        // build, grow, open; later the sheet exists and only grow and open remain. The grown flag
        // sits behind a shared pointer because the timer keeps its own copy of this function and
        // both must see the same value.
        auto step = [this, handler, open, ended, grown] {
            // The window can start closing between two turns; the queue is then released without a
            // sheet being opened.
            if (closing_) {
                ended();
            } else if (!handler->hasDevicePrefsSheet()) {
                handler->ensureDevicePrefsSheet();
                prefsSheetTimer_.start(0);
            } else if (!*grown) {
                *grown = true;
                platform::gui::SheetFit::growWindowAhead(handler->devicePrefsPanelSheet());
                prefsSheetTimer_.start(0);
            } else {
                open(ended);
            }
        };
        // The callback must be set before the first step, which may already start the timer.
        prefsSheetTimer_.setCallback(step);
        step();
    });
}

// The debugging report.

QString DeviceWindowController::createLogFiles(bool includeSyncML)
{
    // The private mark is the reverse of the parameter and has to be set before the report is
    // made. It stays in force after this call, until the next one sets it again.
    QVLogNamedSetPrivate(QLatin1String(kSyncMLLog), !includeSyncML);
    // The report's tools run off this thread; the window shows it is busy.
    BusyModalSession* session = startBusyModalSession(nullptr, 0);
    const QString zip = QVCreateLogFileReport();
    if (session)
        endBusyModalSession(session);
    return zip;
}

void DeviceWindowController::toggleSyncMLAllowed(bool checked)
{
    // Makes the whole report again at each change of the box, with its state reversed: checked
    // passes false for includeSyncML.
    createLogFiles(!checked);
}

void DeviceWindowController::sendDebuggingInfo()
{
    // The report is made before the panel opens, so it is there when the panel's buttons are used.
    // It includes the SyncML log, whatever an earlier toggle chose.
    createLogFiles(true);
    const auto& make = devicewindowmakers::makers().debuggingPanel;
    if (!window_ || !make)
        return;
    // The panel is made once and then used again. When the maker answers null, the next call tries
    // anew.
    if (!sendMailSheet_)
        sendMailSheet_ = make(window_);
    if (!sendMailSheet_)
        return;
    sendMailSheet_->setWindowModality(Qt::WindowModal);
    // open() returns at once and does not wait for the panel to end.
    sendMailSheet_->open();
}

bool DeviceWindowController::sendWithMail()
{
    return QVSendLogFileReport(1);
}

bool DeviceWindowController::sendWithEntourage()
{
    return QVSendLogFileReport(2);
}

bool DeviceWindowController::tellFinderToShow()
{
    return QVSendLogFileReport(0);
}

// Closes the panel with code 1. The pointer is not cleared here, so sendDebuggingInfo() can show
// the same panel again.
void DeviceWindowController::sendMailOK()
{
    if (sendMailSheet_)
        sendMailSheet_->done(1);
}
