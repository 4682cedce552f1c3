// The main window's services: wizard host callbacks, busy overlay and modal
// busy sessions, the job list's place, the alert sheet, the device list and
// the debugging report (a sync's outcome is in TarnexSyncOutcome.cpp, the
// desktop folder's questions and words in TarnexDesktopFolder.cpp).
#include "app/TarnexController.h"

#include "app/AppController.h"
#include "app/AppLog.h"
#include "app/AppcastVersionComparator.h"
#include "app/ContactsController.h"
#include "app/DeviceWindowShell.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexControllerParts.h"
#include "app/TarnexImages.h"
#include "app/TarnexKeys.h"
#include "app/TarnexPanes.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexWindow.h"
#include "widgets/TarnexAlertSheet.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "foundation/LogReport.h"
#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionBatteryCheck.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "phonejobs/GroupContainerSyncPhone.h"
#include "phonejobs/OrganizerApplySyncGroup.h"
#include "syncmodel/QVSyncElemList.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/Values.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/gui/Interface.h"
#include "usbdevice/DZDeviceProperties.h"
#include "widgets/BasisOverlayView.h"
#include "widgets/OverlayProgressBar.h"
#include "widgets/OverlayView.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

using namespace tarnexkeys;
using tarnexparts::key;

// Device numbers that isValid() accepts without asking the device database for a settings row.
constexpr int kAcceptedWithoutRow[] = {0, 15275, 15320, 15332, 15363, 15399, 15410, 15450, 15451};
constexpr int kStatusIconEmpty = 0;
constexpr int kStatusIconOk = 2;
constexpr int kActionPanelRowHeight = 52;
constexpr int kActionPanelMargin = 18;
constexpr int kActionPanelMaxRows = 14;

} // namespace

// Wizard host callbacks.

void TarnexController::setDevice(std::shared_ptr<void> device)
{
    // Every device handed here is a phone object made by this controller.
    setPhoneObject(std::static_pointer_cast<MirrovanceDevice>(device));
}

void TarnexController::setPhoneObject(std::shared_ptr<MirrovanceDevice> phone)
{
    // The same phone set again leaves device_ untouched; a null pointer clears it.
    if (phone != device_)
        device_ = std::move(phone);
}

std::shared_ptr<void> TarnexController::device() const
{
    return device_;
}

void TarnexController::setDeviceExpert(std::shared_ptr<DeviceExpert> expert)
{
    // The expert is wrapped in a phone object, since device_ holds nothing else; a null expert
    // clears the device.
    device_ = expert ? MirrovanceDevice::withDeviceExpert(*expert) : nullptr;
}

std::shared_ptr<DeviceExpert> TarnexController::deviceExpert() const
{
    // The phone object is itself a DeviceExpert, so the caller shares ownership of device_ and
    // gets null when there is none.
    return device_;
}

bool TarnexController::isValid(const QVariantMap& properties)
{
    const QVariant id = properties.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey));
    // A missing number has to be turned away before toInt(): it would read as 0, which is in the
    // accepted list.
    if (!id.isValid())
        return false;
    const int deviceID = id.toInt();
    if (std::find(std::begin(kAcceptedWithoutRow), std::end(kAcceptedWithoutRow), deviceID)
        != std::end(kAcceptedWithoutRow))
        return true;
    // Other numbers need a row with settings in the database, looked up by the number as text.
    // Without a database they are not valid.
    const std::shared_ptr<qvDeviceDB> database = qvDeviceDB::sharedDeviceDB();
    return database && !database->getSettingsForDeviceByID(QString::number(deviceID)).isEmpty();
}

// Only 0 and 2 have a picture of their own; every other state, 1 and negative ones included, shows
// the red button.
QString TarnexController::statusIconName(int state)
{
    if (state == kStatusIconEmpty)
        return key(kWizTranspButton);
    if (state == kStatusIconOk)
        return key(kWizGreenButton);
    return key(kWizRedButton);
}

QImage TarnexController::getStatusIcon(int state)
{
    return tarnex::image(statusIconName(state));
}

// Busy overlay.

BusyOverlayController& TarnexController::overlay() const
{
    // Made at the first call and kept. The pane view is asked for through the callback and not
    // stored, so the overlay gets the one set at the time it asks.
    if (!overlay_)
        overlay_ = std::make_unique<BusyOverlayController>(window_, [this] { return paneView_.data(); });
    return *overlay_;
}

// The job list's place.

void TarnexController::setActionMasterPlaceHidden(bool hidden)
{
    // The place is moved up or down and not hidden as a widget; its x stays. The phones button,
    // the sync settings button and the contacts pane's buttons work only while the place is out of
    // sight, so every change has to come through here to keep them in step.
    actionMasterPlaceHidden_ = hidden;
    if (actionMasterPlace_)
        actionMasterPlace_->move(actionMasterPlace_->x(), hidden ? kHiddenY : kActionPlaceShownY);
    placeMessage();
    if (showPhonesButton_)
        showPhonesButton_->setEnabled(hidden);
    if (syncSettingsButton_)
        syncSettingsButton_->setEnabled(hidden);
    if (TarnexPaneController* contacts = paneForKey(key(kContacts)))
        contacts->setButtonsEnabled(hidden);
}

int TarnexController::actionPanelHeight(int rows)
{
    // The row count is held between 1 and 14: 0 rows give 52 + 18 = 70, 3 rows give 174, and 20
    // rows give the same 746 as 14.
    return kActionPanelRowHeight * std::clamp(rows, 1, kActionPanelMaxRows) + kActionPanelMargin;
}

void TarnexController::adaptActionPanel(int rows)
{
    if (!actionMasterPlace_)
        return;
    // The top edge stays where it is.
    actionMasterPlace_->resize(actionMasterPlace_->width(), actionPanelHeight(rows));
}

ActionMasterHdlr* TarnexController::actionMasterHdlr() const
{
    // Null while there is no device window, so callers have to check the result.
    DeviceWindowController* window = getDeviceWindowController();
    return window ? window->actionMasterHdlr() : nullptr;
}

// The alert sheet.

void TarnexController::beginAlertSheet(const QString& title, const QString& defaultButton,
                                       const QString& alternateButton, const QString& otherButton,
                                       std::function<void(int)> didEnd, const QString& message, int height,
                                       std::function<void(TarnexAlertSheet&)> shown)
{
    // Without a window no sheet opens and didEnd is not called; a caller can't count on its
    // handler running.
    if (!window_)
        return;
    if (!sheets_)
        sheets_ = new SheetQueue(this);
    // A sheet asked for while another shows opens when that one has ended
    // and its handler ran.
    sheets_->begin([this, title, defaultButton, alternateButton, otherButton, message, height,
                    didEnd = std::move(didEnd), shown = std::move(shown)](SheetQueue::Ended ended) mutable {
        // The window may have gone while this sheet waited its turn. The queue is still told that
        // the turn is over, or the sheets behind this one would never open.
        if (!window_) {
            ended();
            return;
        }
        // One sheet widget serves all the alerts, refilled by each begin(). That works because the
        // queue lets only one show at a time.
        if (!alertSheet_)
            alertSheet_ = new TarnexAlertSheet(window_);
        alertSheet_->begin(title, defaultButton, alternateButton, otherButton, message, height,
                           [didEnd = std::move(didEnd), ended = std::move(ended)](int code) {
                               // The caller's handler runs before ended() frees the queue, so the
                               // next sheet waits until the answer has been dealt with. A null
                               // handler is allowed.
                               if (didEnd)
                                   didEnd(code);
                               ended();
                           });
        // Called after begin(), so the caller gets the sheet with its texts and buttons already
        // given.
        if (shown)
            shown(*alertSheet_);
    });
}

void TarnexController::beginAlertSheet(const QString& title, const QString& defaultButton,
                                       const QString& alternateButton, const QString& otherButton,
                                       std::function<void(int)> didEnd, const QString& message)
{
    beginAlertSheet(title, defaultButton, alternateButton, otherButton, std::move(didEnd), message,
                    TarnexAlertSheet::kDefaultHeight);
}

void TarnexController::warnNoNewPhones()
{
    beginAlertSheet(
        localized(kNoNewPhonesTitle), localized(kOK), localized(kAddBluetoothPhone), localized(kRescan),
        [this](int code) { noNewPhoneSheetDidEnd(code); }, localized(kNoNewPhonesSheetMsg));
}

void TarnexController::noNewPhoneSheetDidEnd(int returnCode)
{
    // The codes follow the buttons given in warnNoNewPhones(): the other button rescans, the
    // alternate one adds a Bluetooth phone and the default one just closes the sheet. An unknown
    // code is only logged.
    if (returnCode == TarnexAlertSheet::kOtherReturn)
        newHandset(QStringLiteral("add"));
    else if (returnCode == TarnexAlertSheet::kAlternateReturn)
        addBluetoothPhone();
    else if (returnCode != TarnexAlertSheet::kDefaultReturn)
        QVLOG(qvlog::kXT, key(kLogWhyThisOne));
}

void TarnexController::warnNoPhoneFound(const QStringList& storagePhones)
{
    // One sheet with two sets of words: when storage phones were found they are named, "A" and "B"
    // reading "A, B"; an empty list gives the plain explanation. The alternate button does the
    // same in both cases.
    const bool storage = !storagePhones.isEmpty();
    beginAlertSheet(
        localized(storage ? kStoragePhoneFoundTitle : kNoDevices), localized(kOkay),
        localized(storage ? kAddPhoneInChoice : kAddBluetoothPhone), QString(),
        [this](int code) {
            if (code == TarnexAlertSheet::kAlternateReturn)
                addBluetoothPhone();
        },
        storage ? fillFormat(localized(kStoragePhoneFoundMsg), {storagePhones.join(QLatin1String(", "))})
                : localized(kNoDevicesExplain));
}

void TarnexController::addBluetoothPhone()
{
    // After the sheet that asked for it has gone.
    platform::runloop::performOnMainThread(
        [] {
            AppController* app = AppController::sharedAppController();
            DeviceWindowController* window = app ? app->newDocumentWindow() : nullptr;
            if (!window)
                return;
            // Building, showing and the teach-in's sheet each take a turn of
            // the event loop of their own; a window closed meanwhile drops
            // what is left.
            platform::runloop::performOnMainThread(
                [window] {
                    if (!window->isClosing())
                        window->showWindowToAddPhone();
                },
                window);
        },
        this);
}

void TarnexController::tellUserToRestartMirrovanceAndQuit()
{
    // The return code is ignored: however the sheet ends, the program quits.
    beginAlertSheet(localized(kCriticalError), localized(kQuit), QString(), QString(), [](int) {
        if (AppController* app = AppController::sharedAppController())
            app->terminate();
    }, localized(kRestartExplanation));
}

// The device list.

void TarnexController::updateDeviceList()
{
    // Builds the list entry from the phone's properties and its Bluetooth device, and writes it
    // only when both are there. Each early return leaves the list and the phone object as they
    // were.
    if (!device_)
        return;
    const QVariantMap properties = device_->getPropertiesDictionary();
    std::shared_ptr<platform::BluetoothDevice> bluetooth = device_->device();
    // A phone object without a Bluetooth device of its own is looked up by the address in its
    // properties, which has to be a non-empty string.
    if (!bluetooth) {
        const QVariant address = properties.value(QLatin1String(DZDeviceProperties::kBTAddressKey));
        if (address.typeId() != QMetaType::QString || address.toString().isEmpty())
            return;
        bluetooth = platform::BluetoothStack::shared().deviceWithAddressString(address.toString());
        if (!bluetooth)
            return;
    }
    const std::optional<QVariantMap> entry = services_->makeQVDeviceDictionary(properties, bluetooth);
    if (!entry)
        return;
    list_.writeDevice(std::make_shared<QVariantMap>(*entry));
    // The phone object gets the same entry as the list, so the two agree; its connection type is
    // kept.
    device_->setDorvantiDict(*entry, device_->connType());
}

// Debugging report and help.

void TarnexController::displayHelp(bool fromHelpKey, bool shift)
{
    // Shift sends the debugging report only when help was not asked for by the help key; with that
    // key the manual opens, shift or not.
    if (!fromHelpKey && shift) {
        sendDebuggingInfo();
        return;
    }
    services_->openManualDocument();
}

AppcastVersionComparator& TarnexController::versionComparatorForUpdater() const
{
    return AppcastVersionComparator::defaultComparator();
}

QString TarnexController::createLogFiles(bool includeSyncML)
{
    // Set before the report is made, so that it already holds for this one. It stays set
    // afterwards, until the next call.
    QVLogNamedSetPrivate(key(qvlog::kSyncML), !includeSyncML);
    // The report's tools run off this thread; the window shows it is busy.
    BusyModalSession* session = startBusyModalSession(nullptr, 0);
    const QString zip = QVCreateLogFileReportSince(-3600);
    // No session may have been started; only one that was is ended.
    if (session)
        endBusyModalSession(session);
    return zip;
}

void TarnexController::toggleSyncMLAllowed(bool currentlyOn)
{
    // Takes the state before the switch and applies the opposite through createLogFiles(), so each
    // toggle also makes a report. Its path is not used here.
    createLogFiles(!currentlyOn);
}

void TarnexController::sendDebuggingInfo()
{
    QVLogNamedSetRecipient(key(qvreport::kDefaultRecipient));
    // The recipient is set and the report made even without a window; only the panel needs one.
    createLogFiles(true);
    if (!window_)
        return;
    // The panel is made once and opened again for later reports.
    if (!sendMailSheet_)
        sendMailSheet_ = devicewindowshell::makeDebuggingPanel(window_);
    sendMailSheet_->open();
}

void TarnexController::openOrganizerTrash()
{
    services_->openOrganizerTrash();
}
