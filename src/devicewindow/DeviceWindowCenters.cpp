/*
 * Switches a device window between its connection, file, organizer and media centers, and asks the
 * host for the history window. Toolbar clicks, shortcuts and drops lead to switchToNamedCenter, by
 * way of a short timer or the main-thread queue; it leaves the center on show, makes the wanted
 * one on first use and activates it. Centers are kept once made and lie over each other in the
 * content area, with curToolView_ and curToolViewName_ telling which is current. The device can be
 * null, and its kind decides which toolbar is built and which items are on.
 */
#include "devicewindow/DeviceWindowCenters.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/TimeController.h"
#include "devicewindow/media/MediaCenterMain.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "device/DeviceList.h"
#include "device/MainThreadSchedulerAdditions.h"
#include "device/MFDeviceInfo.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QShortcut>
#include <QStandardItemModel>
#include <QVBoxLayout>

DeviceWindowCenters::DeviceWindowCenters(DeviceWindowController& controller, QWidget* contentArea)
    : QObject(contentArea), controller_(controller), contentArea_(contentArea)
{
    menuTimer_.setCallback([this] {
        // The request is cleared before it is carried out, so one that arrives during the switch
        // is not wiped afterwards. The time tunnel is routed apart because it opens another window
        // instead of a center in this one.
        const QString identifier = std::exchange(pendingMenuSwitch_, QString());
        if (identifier == DeviceToolbar::kTimeTunnel)
            timeTunnel();
        else
            switchToNamedCenter(identifier);
    });
    if (contentArea)
        contentArea->installEventFilter(this);
    // The shortcuts belong to the window, so Ctrl+1 to Ctrl+4 work wherever the focus is inside
    // it.
    if (QWidget* window = contentArea ? contentArea->window() : nullptr) {
        const std::pair<Qt::Key, void (DeviceWindowCenters::*)()> keys[] = {
            {Qt::Key_1, &DeviceWindowCenters::switchTo_ConnectionCenter},
            {Qt::Key_2, &DeviceWindowCenters::switchTo_MobileFinder},
            {Qt::Key_3, &DeviceWindowCenters::switchTo_Organizer},
            {Qt::Key_4, &DeviceWindowCenters::switchTo_MediaCenter},
        };
        for (const auto& [key, action] : keys) {
            auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), window);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    }
}

// Queued calls capture this object and must not run after it is gone.
DeviceWindowCenters::~DeviceWindowCenters()
{
    removeAllScheduleds(this);
}

ToolView* DeviceWindowCenters::placeCenter(ToolView* center)
{
    if (!contentArea_)
        return center;
    // Centers cover the whole content area, above what it showed before.
    center->setParent(contentArea_);
    // The centers overlap, so each paints its own background; otherwise what lies beneath would
    // show through.
    center->setAutoFillBackground(true);
    center->adaptToSuperView(contentArea_);
    // Its layout's requests tell when what it needs changed.
    center->installEventFilter(this);
    fitContentAreaToCenters();
    return center;
}

void DeviceWindowCenters::fitContentAreaToCenters()
{
    // The centers lie over the content area, outside its layout: it is made
    // as large as the largest of them needs, so the window's minimum size
    // shows every center whole, as a stack of pages would.
    QSize needed = contentArea_->layout() ? contentArea_->layout()->totalMinimumSize() : QSize(0, 0);
    // Hidden centers count too. With a layout that needs 400 x 300 and centers that need 600 x 200
    // and 500 x 450, the result is 600 x 450. A center without a size hint reports -1 and changes
    // nothing.
    for (ToolView* center : contentArea_->findChildren<ToolView*>(Qt::FindDirectChildrenOnly))
        needed = needed.expandedTo(center->minimumSizeHint());
    contentArea_->setMinimumSize(needed);
}

// Installed on the content area and on each placed center. A resize of the area is passed to all
// centers, hidden ones included, so one shown later already has the right size. Events are
// observed here and then go on as usual.
bool DeviceWindowCenters::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentArea_ && event->type() == QEvent::Resize)
        for (ToolView* center : contentArea_->findChildren<ToolView*>(Qt::FindDirectChildrenOnly))
            center->setGeometry(contentArea_->rect());
    if (event->type() == QEvent::LayoutRequest && contentArea_ && watched->parent() == contentArea_)
        fitContentAreaToCenters();
    return QObject::eventFilter(watched, event);
}

// Stands in for a center that cannot be made: it is placed and set up like a real one, so the
// switching code needs no special case.
ToolView* DeviceWindowCenters::makePlaceholder(const QString& name)
{
    auto* center = new ToolView;
    center->setObjectName(name);
    auto* layout = new QVBoxLayout(center);
    auto* label = new QLabel(platform::localizedString(kNotAvailableYet), center);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    placeCenter(center);
    center->setup(&controller_, controller_.getMFDevice());
    return center;
}

void DeviceWindowCenters::switchToCenter(const QString& identifier)
{
    // A click on the current center does nothing. Home and Backup share one view but count as two
    // names, so going from one to the other does run a switch.
    if (identifier == curToolViewName_)
        return;
    // On the main-thread queue; the queue drops it when the window goes.
    scheduleSelectorOnMainThread(this, [this, identifier] { switchToNamedCenter(identifier); });
}

void DeviceWindowCenters::switchToNamedCenter(const QString& identifier)
{
    // Leaving or activating a center can lead back here; such a nested request is dropped, not
    // queued. The same flag makes isMainThreadCallRunning true, which keeps toolbar items off
    // during the switch.
    if (inCenterSwitch_)
        return;
    inCenterSwitch_ = true;
    doSwitchToNamedCenter(identifier);
    MFDevice* device = controller_.getMFDevice();
    // The last center is remembered for a live phone; a history window leaves the stored value
    // alone.
    if (device && !device->isHistory() && device->devInfo())
        device->devInfo()->setObject(identifier, kLastCenterKey);
    // The flag has to be cleared before the toolbar is asked, or validateItemFor would switch
    // everything off.
    inCenterSwitch_ = false;
    revalidateToolbar();
}

void DeviceWindowCenters::revalidateToolbar()
{
    if (!toolbar_)
        return;
    toolbar_->validateItems();
    // Items are off while a queued call runs: ask again once it is over.
    if (::isScheduledThreadRunning())
        platform::runloop::performOnMainThread([toolbar = QPointer<DeviceToolbar>(toolbar_)] {
            // The toolbar may be gone by the time this runs.
            if (toolbar)
                toolbar->validateItems();
        }, toolbar_);
}

bool DeviceWindowCenters::isMainThreadCallRunning() const
{
    return inCenterSwitch_ || ::isScheduledThreadRunning();
}

void DeviceWindowCenters::updateRestorePopUp()
{
    MFDevice* device = controller_.getMFDevice();
    if (!restorePopUp_ || !device || !device->isHistory())
        return;
    // Row 0 is the pop-up's title and stays; the phones below it are built anew.
    while (restorePopUp_->count() > 1)
        restorePopUp_->removeItem(1);
    auto* model = qobject_cast<QStandardItemModel*>(restorePopUp_->model());
    DeviceList& list = DeviceList::sharedDeviceList();
    for (int index = 0; index < list.count(); ++index) {
        const DeviceList::Entry entry = list.deviceEntry(index);
        const QString name = entry ? entry->value(QStringLiteral("Common.DeviceName")).toString() : QString();
        if (name.isEmpty())
            continue;
        // The list index travels as item data because skipped phones make rows and indexes differ:
        // if entry 1 of three has no name, rows 1 and 2 carry 0 and 2.
        restorePopUp_->addItem(QIcon(QPixmap::fromImage(controller_.host().deviceImage(*entry, false))), name, index);
        // A phone that cannot take this backup is still listed, but cannot be picked.
        if (model)
            model->item(restorePopUp_->count() - 1)->setEnabled(device->canMigrateRestoreTo(*entry));
    }
}

// Takes the phone's index in the device list, counted from 0, while connectDeviceNr counts from 1.
// The result is empty if there is no history device or the connection fails; otherwise it is the
// state text, whether or not a window for the phone was found to receive it.
QString DeviceWindowCenters::doRestoreAction(int tag)
{
    MFDevice* history = controller_.getMFDevice();
    syncBothTimeControllers();
    if (!history || !controller_.connectDeviceNr(tag + 1))
        return QString();
    const QString serial = history->devInfo()
                               ? history->devInfo()->objectForKey(QStringLiteral("Common.SerialNo")).toString()
                               : QString();
    // Three fields parted by tabs: the center to show, the word Restore and the serial of the
    // backup. The window that receives them is looked up by the other serial, that of the phone
    // restored to.
    const QString state = QStringLiteral("%1\tRestore\t%2").arg(DeviceToolbar::kBackup, serial);
    const DeviceList::Entry entry = DeviceList::sharedDeviceList().deviceEntry(tag);
    const QString liveSerial = entry ? entry->value(QStringLiteral("Common.SerialNo")).toString() : QString();
    if (DeviceWindowController* live = controller_.host().checkDeviceAlreadyConnected(liveSerial, true, false)) {
        live->disableBackgroundActions();
        queueStateInfo(live, state);
    }
    return state;
}

void DeviceWindowCenters::queueStateInfo(DeviceWindowController* window, const QString& state)
{
    // The window can close before its turn comes, so the queued call holds a guarded pointer.
    QPointer<DeviceWindowController> target(window);
    scheduleSelectorOnMainThread(window, [target, state] {
        if (target)
            target->callExecuteStateInfo(state);
    });
}

void DeviceWindowCenters::setTimeController(TimeController* controller)
{
    // The old controller is cut off first, so a snapshot chosen there no longer resets this
    // window's path. Null just removes the controller.
    if (timeController_)
        disconnect(timeController_, nullptr, this, nullptr);
    timeController_ = controller;
    if (controller)
        connect(controller, &TimeController::snapshotChosen, this,
                [this] { controller_.setPathOrNameOfWindow(QStringLiteral("/")); });
}

// Visits the center the time controller is not tied to and then returns. In a history window each
// switch connects the center shown to the time tunnel, so the file and organizer centers both take
// part before a restore begins.
void DeviceWindowCenters::syncBothTimeControllers()
{
    if (!timeController_)
        return;
    // Copied, because the first switch overwrites the name.
    const QString previous = curToolViewName_;
    const bool showsOrganizer = timeController_->currentController() && timeController_->currentController() == organizerView_;
    switchToNamedCenter(showsOrganizer ? DeviceToolbar::kMobileFinder : DeviceToolbar::kOrganizer);
    switchToNamedCenter(previous);
}

void DeviceWindowCenters::doSwitchToNamedCenter(const QString& identifier)
{
    static const QStringList known{DeviceToolbar::kHome,      DeviceToolbar::kBackup,      DeviceToolbar::kMobileFinder,
                                   DeviceToolbar::kOrganizer, DeviceToolbar::kMediaCenter, DeviceToolbar::kTimeTunnel};
    if (!known.contains(identifier))
        return;   // an unknown center: nothing changes
    if (curToolView_) {
        // A center may refuse to be left, for example while it has work open; then it stays on
        // show and the name stays as it was.
        if (!curToolView_->canDeactivate()) {
            QApplication::beep();
            return;
        }
        curToolView_->deactivate();
        curToolView_->removeActionMaster();
        // Keys go to the center on show: a view of this one keeps no focus
        // (hidden, it would still get them while no other view took it).
        if (QWidget* focus = curToolView_->window()->focusWidget(); focus && curToolView_->isAncestorOf(focus))
            focus->clearFocus();
        curToolView_->hide();
        curToolView_ = nullptr;
    }
    MFDevice* device = controller_.getMFDevice();
    // The connection center needs neither a device nor a toolbar, so it is handled before both are
    // asked for. Home and Backup show the same view and differ in the stored name.
    if (identifier == DeviceToolbar::kBackup || identifier == DeviceToolbar::kHome) {
        if (!historyView_) {
            historyView_ = new HistoryView;
            placeCenter(historyView_);
            historyView_->setup(&controller_, device);
        }
        curToolViewName_ = identifier;
        curToolView_ = historyView_;
        activateToolView();
        return;
    }
    if (!toolbar_)
        setupToolbar();
    if (!device) {
        QApplication::beep();
        activateToolView();
        return;
    }
    if (identifier == DeviceToolbar::kMobileFinder)
        curToolView_ = mobileFinderView();
    else if (identifier == DeviceToolbar::kOrganizer && loadOrganizer())
        curToolView_ = organizerView_;
    else if (identifier == DeviceToolbar::kMediaCenter && loadMediaCenter())
        curToolView_ = mediaCenterMain_;
    else
        return;
    // The name follows only once a view has been found, so it never names a center that could not
    // be loaded.
    curToolViewName_ = identifier;
    activateToolView();
    // Only a history window's centers use the time tunnel. keyWindowChanged makes the same
    // connection again when the window gets the keys back.
    if (device->isHistory() && curToolView_)
        curToolView_->establishConnectionToTimeTunnel();
}

// Counterpart of the leaving steps in doSwitchToNamedCenter: show, add the action master,
// activate. Raising is needed because all centers fill the same area. Without a current view
// nothing happens.
void DeviceWindowCenters::activateToolView()
{
    if (!curToolView_)
        return;
    curToolView_->show();
    curToolView_->raise();
    if (ActionMasterHdlr* master = controller_.actionMasterHdlr())
        curToolView_->addActionMaster(master);
    curToolView_->activate();
    focusShownCenter();
}

void DeviceWindowCenters::focusShownCenter()
{
    // A view the center focused when it was activated (a table) keeps it;
    // else the view it focused last, else its first view that Tab reaches.
    QWidget* center = curToolView_;
    QWidget* focus = center->window()->focusWidget();
    if (focus && focus->isVisible())
        return;
    QWidget* take = center->focusWidget();
    if (!take || !take->isVisible() || !take->isEnabled()) {
        take = nullptr;
        // The focus chain is a ring through the whole window, so the walk ends when it is back at
        // the center, and views outside the center are passed over.
        for (QWidget* next = center->nextInFocusChain(); next && next != center; next = next->nextInFocusChain())
            if (center->isAncestorOf(next) && next->isVisible() && next->isEnabled()
                && (next->focusPolicy() & Qt::TabFocus)) {
                take = next;
                break;
            }
    }
    if (take)
        take->setFocus(Qt::OtherFocusReason);
}

bool DeviceWindowCenters::canDeactivate() const
{
    return !curToolView_ || curToolView_->canDeactivate();
}

// Searches the content area at any depth, unlike the sizing code, which looks at direct children
// only.
void DeviceWindowCenters::finishPendingWork()
{
    // Panes sit inside their centers (the organizer's pages), shown or not.
    if (contentArea_)
        for (const QPointer<ToolView>& view : contentArea_->findChildren<ToolView*>())
            if (view)
                view->finishPendingWork();
}

MobileFinderView* DeviceWindowCenters::mobileFinderView()
{
    if (!mfView_) {
        mfView_ = new MobileFinderView;
        placeCenter(mfView_);
        // The view gets its device before it is set up; deviceChanged replaces it later.
        mfView_->setMFDevice(controller_.getMFDevice());
        mfView_->setup(&controller_);
    }
    return mfView_;
}

// Views not made yet need no word here, since they fetch the device when they are created. A new
// toolbar validates itself in setupToolbar, so just an existing one is asked again.
void DeviceWindowCenters::deviceChanged(MFDevice* device)
{
    if (mfView_)
        mfView_->setMFDevice(device);
    if (historyView_)
        historyView_->setMFDevice(device);
    // Once the phone is known (its kind decides the toolbar), the window
    // offers its centers, also while it shows the connection center.
    if (device && !toolbar_)
        setupToolbar();
    else
        revalidateToolbar();
}

void DeviceWindowCenters::showFileBrowserThenConnectionCenter()
{
    // The file browser is put in place at once without being activated; the switch to the
    // connection center waits in the queue.
    setCurrentWithoutActivation(mobileFinderView());
    scheduleSelectorOnMainThread(this, [this] { switchToNamedCenter(DeviceToolbar::kBackup); });
}

bool DeviceWindowCenters::loadOrganizer()
{
    if (organizerView_)
        return true;
    if (!controller_.getMFDevice()) {
        QApplication::beep();
        return false;
    }
    // The organizer comes from a registered maker. If there is none, or it returns null, a
    // placeholder is kept in its place, and later calls find that and do not ask the maker again.
    if (const auto& make = devicewindowmakers::makers().organizerCenter) {
        if (ToolView* center = make(controller_, *controller_.getMFDevice())) {
            center->setObjectName(QStringLiteral("OrganizerView"));
            placeCenter(center);
            center->setup(&controller_, controller_.getMFDevice());
            organizerView_ = center;
            return true;
        }
    }
    organizerView_ = makePlaceholder(QStringLiteral("OrganizerView"));
    return organizerView_ != nullptr;
}

bool DeviceWindowCenters::loadMediaCenter()
{
    if (mediaCenterMain_)
        return true;
    if (!controller_.getMFDevice()) {
        QApplication::beep();
        return false;
    }
    auto* center = new MediaCenterMain;
    placeCenter(center);
    center->setup(&controller_, controller_.getMFDevice());
    // Set to a MediaCenterMain, which the static casts in the transfer methods rely on.
    mediaCenterMain_ = center;
    return true;
}

void DeviceWindowCenters::menuSwitch(const QString& identifier)
{
    // A later request replaces one still waiting, so the last choice wins.
    pendingMenuSwitch_ = identifier;
    menuTimer_.start(kMenuSwitchDelay);
}

void DeviceWindowCenters::switchTo_ConnectionCenter()
{
    // No check here: the connection center can be reached without a device too.
    menuSwitch(DeviceToolbar::kBackup);
}

void DeviceWindowCenters::switchTo_MobileFinder()
{
    // A shortcut does not pass through the toolbar button, so whether the item is on has to be
    // tested here. The methods below do the same.
    if (validateToolbarItem(DeviceToolbar::kMobileFinder))
        menuSwitch(DeviceToolbar::kMobileFinder);
}

void DeviceWindowCenters::switchTo_Organizer()
{
    if (validateToolbarItem(DeviceToolbar::kOrganizer))
        menuSwitch(DeviceToolbar::kOrganizer);
}

void DeviceWindowCenters::switchTo_MediaCenter()
{
    if (validateToolbarItem(DeviceToolbar::kMediaCenter))
        menuSwitch(DeviceToolbar::kMediaCenter);
}

void DeviceWindowCenters::switchTo_TimeTunnel()
{
    if (validateToolbarItem(DeviceToolbar::kTimeTunnel))
        menuSwitch(DeviceToolbar::kTimeTunnel);
}

void DeviceWindowCenters::connectionCenter()
{
    if (!controller_.getMFDevice() || !historyView_) {
        QApplication::beep();
        return;
    }
    // With the name empty, switchToCenter takes no center for the one already on show while the
    // switch is pending.
    curToolViewName_.clear();
    historyView_->setConnect(false);
    menuSwitch(DeviceToolbar::kBackup);
    // Called at once, while the switch above still waits for the timer.
    controller_.backUpFromToolbar();
}

void DeviceWindowCenters::connectAgain()
{
    if (!controller_.connectAgain())
        QApplication::beep();
}

void DeviceWindowCenters::timeTunnel()
{
    MFDevice* device = controller_.getMFDevice();
    if (!device) {
        QApplication::beep();
        return;
    }
    // The backups the connection center's strip shows, read from the same lists.
    const bool hasHistory = hasHistory_ ? hasHistory_()
                                        : !TimeController::snapshotsOf(device->historyFiles(),
                                                                       device->historyOrganizerFiles())
                                               .isEmpty();
    if (!hasHistory) {
        controller_.displayErrorText(0, QStringLiteral("History"), QStringLiteral("NoHistoryYet"));
        return;
    }
    const QString state = controller_.stateInfo();
    const QString serial =
        device->devInfo() ? device->devInfo()->objectForKey(QStringLiteral("Common.SerialNo")).toString() : QString();
    DeviceWindowHost& host = controller_.host();
    // A phone gets one history window: if it is open already, it receives this window's state and
    // no second connection is made.
    if (host.checkIfIsHistoryConnected(serial, true)) {
        // The open history window shows this window's state.
        if (DeviceWindowController* history = host.checkDeviceAlreadyConnected(serial, true, true))
            queueStateInfo(history, state);
        return;
    }
    // A copy of the device's dictionary, left empty when there is no device info.
    QVariantMap entry;
    if (device->devInfo() && device->devInfo()->mDeviceDict())
        entry = *device->devInfo()->mDeviceDict();
    // The overlay frames the connection: it goes up before the host is called and is finished and
    // taken down afterwards, both times over the same view.
    controller_.doShowBusyOverlay(true, kHistoryOverlayPercent, curToolView_);
    controller_.doProgressBusyMessage(platform::localizedString(QStringLiteral("ConnectHistory")));
    host.connectWithHistoryDevice(entry, &controller_, state, QString());
    controller_.doProgressBusyOverlayAndDisplay(100);
    controller_.doShowBusyOverlay(false, 100, curToolView_);
}

bool DeviceWindowCenters::validateToolbarItem(const QString& identifier)
{
    return DeviceToolbar::validateItemFor(identifier, controller_.getMFDevice(), isMainThreadCallRunning());
}

void DeviceWindowCenters::storeMediaTab(const QString& tab)
{
    MFDevice* device = controller_.getMFDevice();
    // The tab is stored before the transfer methods load the media center, so a center made there
    // can already find it. The switch itself is queued.
    if (device && device->devInfo())
        device->devInfo()->setObject(tab, kMediaTabKey);
    scheduleSelectorOnMainThread(this, [this] { switchToNamedCenter(DeviceToolbar::kMediaCenter); });
}

// The drop selects its tab, shows the media center and is uploaded there.
void DeviceWindowCenters::transferMusicFiles(const QStringList& files)
{
    storeMediaTab(QStringLiteral("Music"));
    // Loads the center now instead of waiting for the queued switch, so the files are handed over
    // before it is brought to the front. Without a device there is a beep and the files are not
    // taken.
    if (loadMediaCenter())
        static_cast<MediaCenterMain*>(mediaCenterMain_.data())->simpleDropMusic(files);
}

void DeviceWindowCenters::transferPhotoFiles(const QStringList& files)
{
    storeMediaTab(QStringLiteral("PhotoVideo"));
    if (loadMediaCenter())
        static_cast<MediaCenterMain*>(mediaCenterMain_.data())->simpleDropVideoPhoto(files);
}

void DeviceWindowCenters::transferVideoFiles(const QStringList& files)
{
    // Videos share the tab and the drop call with photos.
    storeMediaTab(QStringLiteral("PhotoVideo"));
    if (loadMediaCenter())
        static_cast<MediaCenterMain*>(mediaCenterMain_.data())->simpleDropVideoPhoto(files);
}

void DeviceWindowCenters::transferRingtoneFiles(const QStringList& files)
{
    storeMediaTab(QStringLiteral("Ringtone"));
    if (loadMediaCenter())
        static_cast<MediaCenterMain*>(mediaCenterMain_.data())->simpleDropRingTone(files);
}

// Concerns history windows only. When another window becomes key, the time controller lets go of
// the current center; when this one does, the center connects again.
void DeviceWindowCenters::keyWindowChanged(QWidget* keyWindow)
{
    MFDevice* device = controller_.getMFDevice();
    if (!device || !device->isHistory())
        return;
    if (keyWindow != controller_.window()) {
        if (timeController_)
            timeController_->disengage(curToolView_);
    } else if (curToolView_) {
        curToolView_->establishConnectionToTimeTunnel();
    }
}

void DeviceWindowCenters::setupToolbar()
{
    MFDevice* device = controller_.getMFDevice();
    // Without a device the phone toolbar is built. The kind is fixed from here on, as the toolbar
    // is made once.
    const bool history = device && device->isHistory();
    DorvantiWindow* window = controller_.window();
    toolbar_ = new DeviceToolbar(history, this, window);
    // The phone may have been lost before the toolbar existed, so its state is brought in now.
    toolbar_->showPhoneLost(device && !history && device->isPhoneLost());
    if (window) {
        window->setToolbar(toolbar_);
        window->setHistoryMod(history);
    }
    if (history) {
        restorePopUp_ = new QComboBox;
        restorePopUp_->setObjectName(QStringLiteral("restoreToolbarPopUp"));
        restorePopUp_->setAccessibleName(platform::localizedString(QStringLiteral("RestoreDevice_Lbl")));
        restorePopUp_->addItem(platform::localizedString(QStringLiteral("RestoreDevice_Lbl")));
        // Must come before setRestoreView, which fixes the widget at its current size.
        restorePopUp_->resize(170, 26);
        connect(restorePopUp_, &QComboBox::activated, this, [this](int row) {
            // Row 0 is the title and starts nothing. After each choice the pop-up returns to it,
            // so it reads as a button again.
            if (row > 0)
                doRestoreAction(restorePopUp_->itemData(row).toInt());
            restorePopUp_->setCurrentIndex(0);
        });
        toolbar_->setRestoreView(restorePopUp_);
        updateRestorePopUp();
    }
    toolbar_->validateItems();
}
