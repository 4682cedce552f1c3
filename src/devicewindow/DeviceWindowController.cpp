// The phone window's controller: loading, fades, auto-connect, the attached
// phone and its state strings, background work, the sync-engine hooks, the
// busy overlay and titles.
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "devicewindow/BackActioTextField.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/TimeController.h"
#include "devicewindow/media/MediaInputFormat.h"

#include "device/DeviceList.h"
#include "device/MFDeviceInfo.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "jobs/QVActionContainer.h"
#include "phone/BackupRules.h"
#include "phone/DZDataManager.h"
#include "phone/DeviceEntryMakers.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Values.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "sync/GeneralSyncInfo.h"
#include "usbdevice/DZDeviceProperties.h"
#include "widgets/TarnexAlertSheet.h"
#include "widgets/WidgetClasses.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPixmap>

#include <cmath>

using namespace devicewindowkeys;

namespace {

// Has to run before loadInterface(), which creates widgets by these names. A widget class newly
// used in the interface needs its maker registered here too.
void registerDeviceWindowClasses()
{
    registerWidgetClasses();
    platform::gui::registerWidgetClass(QStringLiteral("DorvantiWindow"),
                                       [](QWidget* parent) { return new DorvantiWindow(parent); });
    platform::gui::registerWidgetClass(QStringLiteral("BackActioTextField"),
                                       [](QWidget* parent) { return new BackActioTextField(parent); });
    platform::gui::registerWidgetClass(QStringLiteral("NSDefaultButton"),
                                       [](QWidget* parent) { return new NSDefaultButton(parent); });
    platform::gui::registerWidgetClass(QStringLiteral("TeachInTabView"),
                                       [](QWidget* parent) { return new TeachInTabView(parent); });
}

// Reads a text setting of the phone. No phone, no device information and a value that is not a
// string all give an empty string, so callers test only for isEmpty().
QString stringSetting(const MFDevice* device, const char* key)
{
    if (!device || !device->devInfo())
        return QString();
    const QVariant value = device->devInfo()->objectForKey(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

DeviceWindowController::DeviceWindowController(DeviceWindowHost* host, QObject* parent)
    : MFWindowController(parent)
    , host_(host)
{
    // Without a host the controller makes and owns a plain one, so host_ can be used everywhere
    // without a null check.
    if (!host_) {
        noHost_ = std::make_unique<DeviceWindowHost>();
        host_ = noHost_.get();
    }
    fadeTimer_.setCallback([this] { fadeIn(); });
    closeWaitTimer_.setCallback([this] { waitBGMachineFinishedTimer(); });
    busyTimer_.setCallback([this] { busyIdleTime(); });
    loadWindow();
}

// Everything that could still call into this object is cut off first: observers, queued calls and
// timers. The overlay goes before the window it was built on, and the event filter is removed so
// that deleting the window sends no events here.
DeviceWindowController::~DeviceWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::runloop::cancelPreviousPerformRequests(this);
    fadeTimer_.stop();
    closeWaitTimer_.stop();
    busyTimer_.stop();
    overlay_.reset();
    if (window_)
        window_->removeEventFilter(this);
    delete window_.data();
}

DeviceWindowHost& DeviceWindowController::host() const
{
    return *host_;
}

QString DeviceWindowController::localized(const char* key) const
{
    return platform::localizedString(QLatin1String(key));
}

// Builds the window and what hangs on it. The order counts: the centers need the content area, the
// overlay needs the window, and windowDidLoad() at the end uses the centers and the outlets.
void DeviceWindowController::loadWindow()
{
    registerDeviceWindowClasses();
    QWidget* loaded = platform::gui::loadInterface(QLatin1String(platform::gui::kProgramBundle),
                                                   QLatin1String(kBrowserWindow));
    window_ = qobject_cast<DorvantiWindow*>(loaded);
    // An interface that is missing or has another root class is replaced by an empty window. The
    // outlets then come back null, which is why their users check them, and the content area
    // becomes the window itself.
    if (!window_) {
        qCWarning(lcDeviceWindow) << "the phone window did not load";
        delete loaded;
        window_ = new DorvantiWindow;
    }
    // The controller deletes the window in its destructor; Qt must not delete it on close as well.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    contentAreaView_ = platform::gui::outlet<QWidget>(window_, QStringLiteral("contentAreaView"));
    if (!contentAreaView_)
        contentAreaView_ = window_;
    centers_ = new DeviceWindowCenters(*this, contentAreaView_);
    deviceBusyIndicator_ = platform::gui::outlet<QProgressBar>(window_, QStringLiteral("deviceBusyIndicator"));
    backgroundBusyIndicator_ = platform::gui::outlet<QWidget>(window_, QStringLiteral("backgroundBusyIndicator"));
    backgroundBackUp_ = platform::gui::outlet<BackActioTextField>(window_, QStringLiteral("backgroundBackUp"));
    summaryPicture_ = platform::gui::outlet<QLabel>(window_, QStringLiteral("summaryPicture"));
    summaryName_ = platform::gui::outlet<QLabel>(window_, QStringLiteral("summaryName"));
    summaryConnection_ = platform::gui::outlet<QLabel>(window_, QStringLiteral("summaryConnection"));
    window_->setHistoryIdent(platform::gui::outlet<QLabel>(window_, QStringLiteral("historyIdent")));
    // The overlay asks for its parent through this function at the time it needs one, so it
    // follows the center then current and falls back to the content area.
    overlay_ = std::make_unique<BusyOverlayController>(
        window_, [this] { return curToolView_ ? curToolView_.data() : contentAreaView_.data(); });
    sheets_ = new SheetQueue(this);
    // Ctrl+W typed into this window closes this window, and Ctrl+comma opens
    // its phone's settings, whichever window the application holds active
    // (a click activates nothing without a window manager, and the main
    // window's Close Window quits).
    window_->installEventFilter(this);
    buildPhoneMenu();
    windowDidLoad();
}

bool DeviceWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // key arrive here as a KeyPress instead of firing another widget's shortcut, so the action is
    // taken on the KeyPress and not on both events.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && watched == window_) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Close)) {
            key->accept();
            if (event->type() == QEvent::KeyPress)
                performClose();
            return true;
        }
        // So are the phone's settings (Ctrl+comma, the Phone menu's item).
        if (QAction* settings = menuAction(QLatin1String(kActPhoneSettings));
            settings && QKeySequence(key->keyCombination()) == settings->shortcut()) {
            key->accept();
            if (event->type() == QEvent::KeyPress)
                settings->trigger();
            return true;
        }
    }
    return MFWindowController::eventFilter(watched, event);
}

void DeviceWindowController::windowDidLoad()
{
    if (deviceBusyIndicator_)
        deviceBusyIndicator_->hide();
    if (backgroundBusyIndicator_)
        backgroundBusyIndicator_->hide();
    // The file browser is current (not activated) until the queued switch to
    // the connection center.
    if (centers_)
        centers_->setCurrentWithoutActivation(centers_->mobileFinderView());
    // Queued rather than called, so the switch happens after loading has returned to the event
    // loop.
    platform::runloop::performOnMainThread([this] { switchToNamedCenter(QLatin1String(kBackupCenter)); }, this);
    isWindowLoaded_ = true;
    if (backgroundBackUp_)
        backgroundBackUp_->setHidden(true);
    // The window starts invisible; showWindow() sees an opacity below 1 and starts the fade-in.
    window_->setWindowOpacity(0);
    observe();
}

// Subscribes to program-wide notifications, with this as the key by which the destructor removes
// them all. The sender travels as a void pointer and is cast back to MFDevice, so whoever posts
// these names must pass an MFDevice pointer itself and not a pointer to one of its bases.
void DeviceWindowController::observe()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QLatin1String(kNotifyBatteryChanged), nullptr, [this](const platform::Notification& n) {
        batteryStateLevel(static_cast<MFDevice*>(const_cast<void*>(n.sender)));
    });
    center.addObserver(this, QLatin1String(kNotifyDeviceDirtyChanged), nullptr,
                       [this](const platform::Notification& n) {
                           notifyDeviceDirtyChanged(static_cast<MFDevice*>(const_cast<void*>(n.sender)));
                       });
    center.addObserver(this, QLatin1String(kNotifySyncEngineActive), nullptr,
                       [this](const platform::Notification& n) { syncEngineActive(n.userInfo); });
    center.addObserver(this, QLatin1String(kNotifySessionDied), nullptr, [this](const platform::Notification& n) {
        sessionDiedError(static_cast<MFDevice*>(const_cast<void*>(n.sender)));
    });
    center.addObserver(this, QLatin1String(kNotifyNewSMS), nullptr, [this](const platform::Notification& n) {
        showSMSStatus(static_cast<MFDevice*>(const_cast<void*>(n.sender)), n.userInfo);
    });
    center.addObserver(this, QLatin1String(kNotifySyncTooManyItems), nullptr,
                       [this](const platform::Notification& n) { syncTooManyItems(n.userInfo); });
    center.addObserver(this, QLatin1String(kNotifySyncFailedDeleteItems), nullptr,
                       [this](const platform::Notification& n) { syncFailedItems(n.userInfo); });
    center.addObserver(this, QLatin1String(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack), nullptr,
                       [this](const platform::Notification& n) {
                           massChangeHeldBack(static_cast<const MFDevice*>(n.sender), n.userInfo);
                       });
    // This window's phone went away or came back: its summary, connection
    // center and battery gauge say so.
    for (const QString& name : {QStringLiteral("kNotifyMobileDeviceDisconnected"),
                                QStringLiteral("kNotifyMobileDeviceReconnected")})
        center.addObserver(this, name, nullptr, [this](const platform::Notification& n) {
            phoneReachabilityChanged(static_cast<MFDevice*>(const_cast<void*>(n.sender)));
        });
    // A phone came or went: a history window's restore pop-up lists anew.
    center.addObserver(this, QLatin1String(kNotifyConnectionChanged), nullptr, [this](const platform::Notification&) {
        if (centers_)
            centers_->mobileDeviceConnectionChanged();
    });
}

void DeviceWindowController::showWindow()
{
    window_->show();
    window_->raise();
    // A running fade timer is left alone, so showing the window during its fade-out does not turn
    // the fade around.
    if (!fadeTimer_.isActive() && window_->windowOpacity() < 1.0) {
        fadeTimer_.setCallback([this] { fadeIn(); });
        fadeTimer_.start(kFadeInterval, true);
    }
}

// One tick of the fade-in. The opacity is read back after being set, and the tick returns while it
// is still below 1. The tick that reaches 1 falls through, stops the timer and starts the
// auto-connect.
void DeviceWindowController::fadeIn()
{
    const double alpha = window_->windowOpacity();
    // An opacity that is not a number skips the stepping and goes straight to the end of the fade,
    // where it is set to 1.
    if (alpha < 1.0 && !std::isnan(alpha)) {
        window_->setWindowOpacity(std::min(1.0, alpha + kFadeInStep));
        if (window_->windowOpacity() < 1.0)
            return;
    }
    fadeTimer_.stop();
    window_->setWindowOpacity(1.0);
    checkForAutoconnect();
    // The phones' syncs share the program's sync information: made now.
    (void)GeneralSyncInfo::sharedGeneralSyncInfo();
}

// The counterpart of fadeIn(), clamped at zero. The snapshot is released before close(), because
// close() clears mfDevice_ and the history test here depends on it.
void DeviceWindowController::fadeOut()
{
    const double alpha = window_->windowOpacity();
    if (alpha > 0) {
        window_->setWindowOpacity(std::max(0.0, alpha - kFadeOutStep));
        if (window_->windowOpacity() > 0)
            return;
    }
    fadeTimer_.stop();
    // An archive's window lets go of the snapshot its centers show.
    if (mfDevice_ && mfDevice_->isHistory() && centers_ && centers_->timeController())
        centers_->timeController()->disengage(centers_->currentToolView());
    close();
}

void DeviceWindowController::checkForAutoconnect()
{
    // Auto-connect is started when the host answers false to the registration. It is queued, so
    // the rest of fadeIn() runs before any connecting begins.
    if (!host_->registerWindow(this))
        platform::runloop::performOnMainThread([this] { connectAutoDevices(); }, this);
}

// Tries every list entry marked for auto-connect, going on after a failure as well as after a
// success. A history window whose environment check fails tries none.
void DeviceWindowController::connectAutoDevices()
{
    if (centers_ && centers_->historyView() && !centers_->historyView()->checkRunningEnviroment())
        return;
    DeviceList& list = DeviceList::sharedDeviceList();
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        if (!entry || !platform::values::toBool(entry->value(deviceentry::kAutoConnect)))
            continue;
        doShowBusyOverlay(true, 0, centers_ ? centers_->currentToolView() : nullptr);
        doProgressBusyMessage(localized(kAutoconnect).arg(entry->value(deviceentry::kDeviceName).toString()));
        // List indexes start at 0 and connectDeviceNr() counts from 1: the entry at index 2 is
        // connected as number 3.
        connectDeviceNr(index + 1);
    }
}

// Connects the phone with this number, counted from 1; 0, a negative number or one without an
// entry gives false. The ways are tried in a fixed order, USB serial, USB storage, then Bluetooth,
// and the first that returns 0 ends the search.
bool DeviceWindowController::connectDeviceNr(int number)
{
    if (centers_ && centers_->historyView() && !centers_->historyView()->checkRunningEnviroment())
        return false;
    const DeviceList::Entry entry = number >= 1 ? DeviceList::sharedDeviceList().deviceEntry(number - 1) : nullptr;
    if (!entry)
        return false;
    // An archive's window connects only a phone that is there: nothing is
    // tried for one that is not, and the user is told to attach it.
    if (centers_ && centers_->historyView() && !centers_->historyView()->checkRunningEnviroment(*entry)) {
        displayErrorText(0, QLatin1String(kConnectFailedTitle), QLatin1String(kConnectFailedText));
        return false;
    }
    // A phone that is already connected counts as success, and this returns before the overlay is
    // shown.
    if (host_->checkIfIsAlreadyConnected(entry->value(deviceentry::kSerialNo).toString(), true))
        return true;
    overlay_->doStayedShowBusyOverlay(true, 0, nullptr);
    overlay_->doProgressBusyMessage(localized(kConnectMobile));
    overlay_->doProgressBusyOverlayAndDisplay(5);
    bool connected = host_->tryToFindUSBSerialDevice(*entry, this) == 0;
    if (!connected) {
        overlay_->doProgressBusyOverlayAndDisplay(10);
        connected = host_->tryToFindUSBStoragDevice(*entry, this) == 0;
    }
    int bluetooth = 0;
    if (!connected) {
        // The Bluetooth status is kept apart from the plain yes or no, because a stale pairing
        // gets its own message below while other failures share the general one.
        bluetooth = host_->tryToFindBluetoothDevice(*entry, this);
        connected = bluetooth == 0;
    }
    if (!connected) {
        if (bluetooth == kPairingStaleStatus) {
            QVariantMap stale;
            stale.insert(QLatin1String(kPairName), entry->value(deviceentry::kDeviceName));
            if (entry->contains(deviceentry::kBTAddress))
                stale.insert(QLatin1String(kPairAddress), entry->value(deviceentry::kBTAddress));
            displayPairingStale(stale);
        } else {
            displayErrorText(0, QLatin1String(kConnectFailedTitle), QLatin1String(kConnectFailedText));
        }
        // Both the failure path and the success path must take the stayed overlay down; a new
        // early return after it is shown has to do the same.
        overlay_->doStayedShowBusyOverlay(false, 100, nullptr);
        overlay_->closeOverlayNow();
        return false;
    }
    // The phone's media center is ready when its window shows.
    if (centers_ && mfDevice_)
        centers_->loadMediaCenter();
    overlay_->doProgressBusyOverlayAndDisplay(98);
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyMarkReadChanged), mfDevice_);
    overlay_->doStayedShowBusyOverlay(false, 100, nullptr);
    overlay_->closeOverlayNow();
    return true;
}

// Attaches a phone, or detaches it with null. mfDevice_ is set before the calls below, since the
// summary, the centers, the queue and the menus read it or are given the same phone.
void DeviceWindowController::setMFDevice(MFDevice* device, const QString& stateInfo)
{
    // The sheets hold the phone without owning it.
    if (teachInPrefs_ && teachInPrefs_->mfDevice() && teachInPrefs_->mfDevice() != device)
        teachInPrefs_->forgetDevice();
    mfDevice_ = device;
    if (device)
        lostPhoneToTell_.clear();
    QString state = stateInfo;
    const QString lastCenter = stringSetting(device, kLastCenterKey);
    if (!lastCenter.isEmpty()) {
        initSwitchCenter_ = lastCenter;
        // The last center is appended behind another tab. A state of "A", tab, "b" with last
        // center "C" becomes "A", tab, "b", tab, "C"; executeStateInfo() cuts at the first tab, so
        // it opens "A" and hands it "b", tab, "C". The two-argument arg() also leaves a "%2"
        // inside the state untouched.
        state = QStringLiteral("%1\t%2").arg(stateInfo, lastCenter);
    }
    // Posts the known level again so that observers have it without waiting for the next change. A
    // negative value posts nothing.
    if (device && device->lastBatteryValue() >= 0)
        platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyBatteryChanged), device);
    stateInfo_ = state;
    if (device && window_)
        window_->setHistoryMod(device->isHistory());
    showCloseKeys();
    showSummary();
    if (centers_)
        centers_->deviceChanged(device);
    // Called for its side effect: it creates the job queue if there is none yet, which needs
    // mfDevice_ to be set.
    if (device)
        actionMaster();
    validateMenus();
    // A history window replays its state by itself. The call is queued, so the caller of
    // setMFDevice() can finish first.
    if (device && device->isHistory())
        platform::runloop::performOnMainThread([this] { executeStateInfo(); }, this);
}

void DeviceWindowController::showSummary()
{
    // The toolbar's Home item says whether the phone is there.
    if (centers_ && centers_->toolbar())
        centers_->toolbar()->showPhoneLost(mfDevice_ && !mfDevice_->isHistory() && mfDevice_->isPhoneLost());
    if (!summaryName_)
        return;
    // close() relies on this branch: with the phone cleared, the name and connection labels are
    // emptied.
    if (!mfDevice_) {
        summaryName_->clear();
        if (summaryConnection_)
            summaryConnection_->clear();
        return;
    }
    QString name = mfDevice_->getDeviceName();
    if (name.isEmpty() || name == QLatin1String("???")) {
        // A phone that told no name of its own goes by its model.
        const QString model = stringSetting(mfDevice_, "Dorvanti.Model");
        if (!model.isEmpty())
            name = QStringLiteral("%1 %2").arg(stringSetting(mfDevice_, "Dorvanti.Manufacturer"), model).trimmed();
    }
    summaryName_->setText(name);
    summaryName_->setAccessibleName(name);
    if (summaryPicture_) {
        const QImage picture = platform::gui::image(QLatin1String(platform::gui::kProgramBundle),
                                                    QStringLiteral("DefaultHandyLogo_big"));
        // Scaled to fit within 140 by 140 with its proportions kept: a picture of 280 by 140 is
        // shown as 140 by 70. A missing picture leaves the label unchanged.
        if (!picture.isNull())
            summaryPicture_->setPixmap(
                QPixmap::fromImage(picture.scaled(QSize(140, 140), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    QString connection;
    if (mfDevice_->isHistory())
        connection = localized(kArchiveOf).replace(QLatin1String("%1"), name);
    else
        connection = connectionStateText(*mfDevice_);
    if (summaryConnection_)
        summaryConnection_->setText(connection);
}

// Only the Bluetooth type is told apart; any other value, an empty one included, reads as USB.
QString DeviceWindowController::connectedOverText(const QString& connType)
{
    return platform::localizedString(
        QLatin1String(connType == QLatin1String(MFDevice::kBluetooth) ? kConnectedBluetooth : kConnectedUSB));
}

QString DeviceWindowController::connectionStateText(const MFDevice& device)
{
    // A lost phone keeps its connection type, so the loss is tested first.
    return device.isPhoneLost() ? platform::localizedString(QLatin1String(kPhoneDisconnected))
                                : connectedOverText(device.connType());
}

bool DeviceWindowController::hasDevice() const
{
    return host_->hasDevice(this);
}

// State strings.

QString DeviceWindowController::stateInfo() const
{
    // Writes the form that executeStateInfo() reads: the center's name, a tab, then the center's
    // own state. The tab is there even when the state is empty.
    const ToolView* center = centers_ ? centers_->currentToolView() : nullptr;
    return QStringLiteral("%1\t%2").arg(curToolViewName_, center ? center->stateInfo() : QString());
}

// Replays the stored state: first the snapshot in a history window, then the switch to the named
// center, then that center's own state. With nothing stored, a history window still moves to its
// newest snapshot.
void DeviceWindowController::executeStateInfo()
{
    // A history window replays from its newest snapshot.
    if (mfDevice_ && mfDevice_->isHistory()) {
        // Through the time tunnel, so the files, the organizer and every
        // name of the snapshot move together.
        TimeController* tunnel = centers_ ? centers_->timeController() : nullptr;
        if (tunnel && !tunnel->snapshots().isEmpty())
            tunnel->chooseSnapshot(-1);
        else
            mfDevice_->jumpToHistoryIndex(kNewestSnapshot);
        // Comes after the snapshot is chosen, because the title of a history window contains the
        // snapshot's name.
        setPathOrNameOfWindow(QStringLiteral("/"));
    }
    if (stateInfo_.isEmpty())
        return;
    // Only the first tab separates: "Files", tab, "/a", tab, "b" gives the center "Files" and the
    // rest "/a", tab, "b". Without a tab the index is -1, left() returns the whole string as the
    // name and the rest is empty.
    const qsizetype tab = stateInfo_.indexOf(QLatin1Char('\t'));
    const QString center = stateInfo_.left(tab);
    if (center.isEmpty())
        return;
    const QString rest = tab < 0 ? QString() : stateInfo_.mid(tab + 1);
    switchToNamedCenter(center);
    // The rest is the named center's own state; a center that was not
    // reached does not get it.
    if (centers_ && centers_->curToolViewName() == center)
        if (ToolView* current = centers_->currentToolView())
            current->processStateInfo(rest);
}

void DeviceWindowController::callExecuteStateInfo(const QString& stateInfo)
{
    // The string replaces the stored one, so a later executeStateInfo() replays this state and not
    // the earlier one.
    stateInfo_ = stateInfo;
    executeStateInfo();
}

void DeviceWindowController::switchToNamedCenter(const QString& name)
{
    // The name is noted before the switch is tried, so it tells which center was asked for.
    // Whether it was reached is told by the centers' own curToolViewName(), which
    // executeStateInfo() compares. An empty name keeps the noted one but is still passed on.
    if (!name.isEmpty())
        curToolViewName_ = name;
    if (centers_)
        centers_->switchToNamedCenter(name);
}

void DeviceWindowController::updateBTDevice()
{
    if (centers_)
        centers_->updateRestorePopUp();
}

bool DeviceWindowController::canDeactivate() const
{
    // Without centers nothing can object, so the answer is true.
    return !centers_ || centers_->canDeactivate();
}

void DeviceWindowController::finishPendingWork()
{
    if (centers_)
        centers_->finishPendingWork();
}

// Background work.

void DeviceWindowController::startBackgroundActionsSoon()
{
    platform::runloop::performAfterDelay(
        this, QStringLiteral("startBackgroundActionsNow"), kStartBackgroundDelay,
        [this] { startBackgroundActionsNow(); }, this);
}

// Runs in up to two passes. If the media center had to be built, the method queues itself again
// and returns; the second pass finds it built and goes on. If building fails, the work below
// starts without it.
void DeviceWindowController::startBackgroundActionsNow()
{
    if (disableBackgroundActions_ || !mfDevice_)
        return;
    // The media center is built on a turn of its own (tens of milliseconds
    // of widgets), the phone's work started on the next.
    if (centers_ && !centers_->mediaCenterMain() && centers_->loadMediaCenter()) {
        platform::runloop::performAfterDelay(
            this, QStringLiteral("startBackgroundActionsNow"), 0, [this] { startBackgroundActionsNow(); }, this);
        return;
    }
    if (centers_ && centers_->mediaCenterMain())
        centers_->mediaCenterMain()->startBackgroundActionsNow();
    // A data manager of another type gets neither sync nor backup, but the heartbeat is started
    // all the same.
    if (auto* data = dynamic_cast<DZDataManager*>(mfDevice_->dataManager())) {
        // The sync is started before the backup, and its feedback goes into the job queue, where
        // addFeedBackToMaster() ignores a null one.
        if (mfDevice_->wantsToUseSyncEngineAtAll() && !mfDevice_->holdsNewSyncs())
            addFeedBackToMaster(data->startSync());
        if (wantsBackupNow())
            showBackupInMaster(data->startBackup());
    }
    mfDevice_->startHeartBeat();
}

void DeviceWindowController::restoreEnded()
{
    // The flag has to be cleared first, since startBackgroundActionsNow() returns at once while it
    // is set.
    disableBackgroundActions_ = false;
    startBackgroundActionsSoon();
}

bool DeviceWindowController::wantsBackupNow() const
{
    // The phone's own wish counts only while its teach-in mode is 0.
    return mfDevice_ && mfDevice_->modeTeachIn() == 0 && mfDevice_->wantsBackupNow();
}

// Sync-engine hooks.

bool DeviceWindowController::isSyncEngineReady()
{
    // True is returned only if the engine was idle on entry. After waiting for it the answer is
    // still false, so a caller that wants to go on has to ask again.
    if (!mfDevice_ || !mfDevice_->isSyncEngineActive())
        return true;
    BusyModalSession* session = startBusyModalSession(nullptr, 0);
    doProgressBusyMessage(QString());
    // Running the session processes events, during which the phone may be detached; mfDevice_ is
    // therefore tested anew in each round.
    while (mfDevice_ && mfDevice_->isSyncEngineActive()) {
        // Both -1 and kRunContinues mean that the wait goes on. Any other answer ends it, even if
        // the engine is still active.
        const int answer = runBusyModalSession(session, kSyncEngineSlice);
        if (answer != -1 && answer != BusyModalSession::kRunContinues)
            break;
        doProgressBusyIncrement(kSyncEngineStep);
    }
    doProgressBusyOverlayAndDisplay(100);
    endBusyModalSession(session);
    return false;
}

bool DeviceWindowController::allowToSync(const QString& property)
{
    // The organizer center decides (it may ask the user once).
    if (!centers_ || !centers_->loadOrganizer() || !centers_->organizerView())
        return false;
    // Turns the database name into its index from 0 to 3: a property equal to dbName(2) gives 2,
    // and the search stops there. A name that matches none is passed on as -1.
    int index = -1;
    for (int candidate = 0; candidate <= 3 && index < 0; ++candidate)
        if (host_->dbName(candidate) == property)
            index = candidate;
    return centers_->organizerView()->canSyncThisProperty(index);
}

// Writes the direction into the working copy of the sync settings for up to four databases. Names
// that are missing or do not hold a map are passed over.
void DeviceWindowController::doSetSyncWorkingDirection(int mode)
{
    if (!mfDevice_)
        return;
    QVariantMap* work = mfDevice_->syncEnvironment().requestWorkSyncEnvironment();
    if (!work)
        return;
    for (int index = 0; index <= 3; ++index) {
        const QString name = host_->dbName(index);
        if (!work->contains(name) || work->value(name).typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap entry = work->value(name).toMap();
        const QVariant current = entry.value(QLatin1String(kSyncModeKey));
        // A mode below 1 is kept. Called with mode 2, an entry holding 1 changes to 2, one holding
        // 0 stays 0, and one without a mode gets 2.
        if (current.isValid() && current.toInt() < 1)
            continue;
        // toMap() returned a copy, so the changed entry has to be put back into the working
        // settings.
        entry.insert(QLatin1String(kSyncModeKey), mode);
        work->insert(name, entry);
    }
}

void DeviceWindowController::setSyncConflictDecision(std::function<std::optional<int>()> decision)
{
    // The function's answer selects the branch in didDetectSyncGAU(): 1 turns syncing off, 2 uses
    // the last organizer state, any other number is only logged, and no value changes nothing.
    // Without a function the detection has no effect.
    syncConflictDecision_ = std::move(decision);
}

void DeviceWindowController::didDetectSyncGAU(int property)
{
    QVLOG(qvlog::kXT, QStringLiteral("The phone lost every entry of property %1").arg(property));
    didDetectSyncGAU();
}

void DeviceWindowController::didDetectSyncGAU()
{
    if (!syncConflictDecision_ || !mfDevice_)
        return;
    // The busy overlay is taken down before the decision is asked for.
    overlay_->closeOverlayNow();
    const std::optional<int> decision = syncConflictDecision_();
    if (!decision)
        return;
    if (*decision == 1) {
        // Called for the wait, not for its answer: an active engine gets the chance to finish
        // before the settings are changed and applied.
        isSyncEngineReady();
        if (QVariantMap* work = mfDevice_->syncEnvironment().requestWorkSyncEnvironment()) {
            work->insert(QLatin1String(kSyncEngineEnabledKey), false);
            mfDevice_->syncEnvironment().applyWorkSyncEnvironment(true);
        }
        QVLOG(qvlog::kXT, QLatin1String(kLogSyncOff));
    } else if (*decision == 2) {
        mfDevice_->backupRules().useLastOrganizerState();
        QVLOG(qvlog::kXT, QLatin1String(kLogSyncLastState));
    } else {
        QVLOG(qvlog::kXT, QLatin1String(kLogSyncIgnore));
    }
    if (contentAreaView_)
        contentAreaView_->update();
}

// Busy overlay.

void DeviceWindowController::doShowBusyOverlay(bool show, int percent, QWidget* parentView)
{
    // This and the forwards below need overlay_, which loadWindow() creates and the destructor
    // drops, so they can be called only in between.
    overlay_->doShowBusyOverlay(show, percent, parentView);
}

void DeviceWindowController::doShowBusyOverlayCancel(bool show, int percent, QWidget* parentView,
                                                     std::function<void()> cancel)
{
    overlay_->doShowBusyOverlayCancel(show, percent, parentView, std::move(cancel));
}

void DeviceWindowController::doStayedShowBusyOverlay(bool show, int percent, QWidget* parentView)
{
    overlay_->doStayedShowBusyOverlay(show, percent, parentView);
}

void DeviceWindowController::doProgressBusyOverlay(int percent)
{
    overlay_->doProgressBusyOverlay(percent);
}

void DeviceWindowController::doProgressBusyOverlayAndDisplay(int percent)
{
    overlay_->doProgressBusyOverlayAndDisplay(percent);
}

void DeviceWindowController::doProgressBusyIncrement(double step)
{
    overlay_->doProgressBusyIncrement(step);
}

void DeviceWindowController::doProgressBusyMessage(const QString& text)
{
    overlay_->doProgressBusyMessage(text);
}

void DeviceWindowController::doCloseBusyOverlayImmediatly()
{
    overlay_->doCloseBusyOverlayImmediatly();
}

BusyModalSession* DeviceWindowController::startBusyModalSession(QWidget* view, int percent)
{
    // A session started here has to be given back to endBusyModalSession(), as isSyncEngineReady()
    // and doProceedSafeClose() do after their loops.
    return overlay_->startBusyModalSession(view, percent);
}

int DeviceWindowController::pollBusyModalSession(BusyModalSession* session)
{
    return overlay_->pollBusyModalSession(session);
}

int DeviceWindowController::runBusyModalSession(BusyModalSession* session, double timeOut)
{
    return overlay_->runBusyModalSession(session, timeOut);
}

void DeviceWindowController::endBusyModalSession(BusyModalSession* session)
{
    overlay_->endBusyModalSession(session);
}

void DeviceWindowController::busyIdleTime()
{
    // Callback of busyTimer_. The indicator is null if the interface has no such outlet.
    overlay_->busyIdleTime(deviceBusyIndicator_);
}

// Titles and media formats.

void DeviceWindowController::setPathOrNameOfWindow(const QString& path)
{
    // "/" stands for the phone and gives its name, or an empty one without a phone; "/Music/a.mp3"
    // gives "a.mp3".
    QString name;
    if (path == QLatin1String("/"))
        name = mfDevice_ ? mfDevice_->getDeviceName() : QString();
    else
        name = QFileInfo(path).fileName();
    setWindowName(name);
}

// Every title goes through here, so a history window keeps its snapshot in the title whoever sets
// it. The name "Phone" with the snapshot "May" is shown as "Phone (May)".
void DeviceWindowController::setWindowName(const QString& title)
{
    if (!window_)
        return;
    QString name = title;
    if (mfDevice_ && mfDevice_->isHistory()) {
        // An archive window names the snapshot it shows, as its strip and
        // connection center do, whichever center names the window.
        const TimeController* tunnel = centers_ ? centers_->timeController() : nullptr;
        const QString chosen = tunnel ? tunnel->chosenSnapshotName() : QString();
        // The tunnel's chosen name comes first and the phone's current history time is the
        // fallback. With neither, the text for missing history replaces the name altogether.
        const QString time = chosen.isEmpty() ? mfDevice_->curHistoryTime() : chosen;
        name = time.isEmpty() ? localized(kNoHistoryData) : QStringLiteral("%1 (%2)").arg(name, time);
    }
    // "[*]" is where the mark shows; one in the name itself stays text.
    window_->setWindowTitle(QString(name).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"))
                            + QStringLiteral("[*]"));
}

QString DeviceWindowController::getMediaInputFormat(const QString& key)
{
    return mediaformat::getMediaInputFormat(key);
}

// The job queue view.
ActionMasterHdlr* DeviceWindowController::actionMaster()
{
    // Creates the queue on first use and returns null until there is both a phone and a window. An
    // existing queue is returned as it is, also after the phone has changed.
    if (!actionMasterHdlr_ && mfDevice_ && window_) {
        actionMasterHdlr_ = ActionMasterHdlr::loadActionMasterHdlr(contentAreaView_ ? contentAreaView_.data() : window_.data(), mfDevice_);
        showQueueInCurrentCenter();
    }
    return actionMasterHdlr_;
}

void DeviceWindowController::useExternActionMaster(ActionMasterHdlr* master)
{
    // An outside queue is taken only while there is none; otherwise the call does nothing.
    if (!actionMasterHdlr_) {
        actionMasterHdlr_ = master;
        showQueueInCurrentCenter();
    }
}

// A queue made after the center was activated goes to that center's pane.
void DeviceWindowController::showQueueInCurrentCenter()
{
    // A hidden center is passed over, such as one that was made current without activation and is
    // not on show yet.
    ToolView* current = centers_ ? centers_->currentToolView() : nullptr;
    if (current && actionMasterHdlr_ && !current->isHidden())
        current->addActionMaster(actionMasterHdlr_);
}

// Returns whether the queue took the feedback; without a queue or with a null feedback nothing is
// added.
bool DeviceWindowController::addFeedBackToMaster(const std::shared_ptr<QVFeedBack>& feedback)
{
    if (!actionMasterHdlr_ || !feedback)
        return false;
    actionMasterHdlr_->addActionToMaster(feedback);
    return true;
}

std::shared_ptr<QVFeedBack> DeviceWindowController::equalFeedBackInMaster(
    const std::shared_ptr<QVFeedBack>& feedback) const
{
    // A missing queue and a null feedback give the same null answer as finding no equal job.
    return actionMasterHdlr_ && feedback ? actionMasterHdlr_->equalFeedBackInMaster(feedback) : nullptr;
}
