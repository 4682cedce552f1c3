// The main window's services: wizard host callbacks, busy overlay and modal
// busy sessions, the job list's place, sync outcomes, the alert sheet, the
// device list and the debugging report (the desktop folder's questions and
// words are in TarnexDesktopFolder.cpp).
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
    if (phone != device_)
        device_ = std::move(phone);
}

std::shared_ptr<void> TarnexController::device() const
{
    return device_;
}

void TarnexController::setDeviceExpert(std::shared_ptr<DeviceExpert> expert)
{
    device_ = expert ? MirrovanceDevice::withDeviceExpert(*expert) : nullptr;
}

std::shared_ptr<DeviceExpert> TarnexController::deviceExpert() const
{
    return device_;
}

bool TarnexController::isValid(const QVariantMap& properties)
{
    const QVariant id = properties.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey));
    if (!id.isValid())
        return false;
    const int deviceID = id.toInt();
    if (std::find(std::begin(kAcceptedWithoutRow), std::end(kAcceptedWithoutRow), deviceID)
        != std::end(kAcceptedWithoutRow))
        return true;
    const std::shared_ptr<qvDeviceDB> database = qvDeviceDB::sharedDeviceDB();
    return database && !database->getSettingsForDeviceByID(QString::number(deviceID)).isEmpty();
}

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
    if (!overlay_)
        overlay_ = std::make_unique<BusyOverlayController>(window_, [this] { return paneView_.data(); });
    return *overlay_;
}

// The job list's place.

void TarnexController::setActionMasterPlaceHidden(bool hidden)
{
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
    DeviceWindowController* window = getDeviceWindowController();
    return window ? window->actionMasterHdlr() : nullptr;
}

// Sync outcome.

void TarnexController::logSyncCount()
{
    QVLOG(qvlog::kXT, QString::asprintf(kLogSyncsInProgress, syncCount()));
}

bool TarnexController::isSyncingPhone(const MFDevice* phone) const
{
    return runningSyncs_.runsFor(phone);
}

QString TarnexController::deviceName() const
{
    return deviceName_ ? deviceName_->text() : QString();
}

QString TarnexController::phoneNameForMessages() const
{
    const QString name = deviceName();
    if (!name.isEmpty() && name.size() < kShortNameLimit)
        return name;
    return platform::localizedString(key(kYourPhone));
}

void TarnexController::syncStarted(int property, const std::shared_ptr<QVFeedBack>& job, const MFDevice* phone)
{
    const bool first = !syncing();
    if (!runningSyncs_.start(job, phone))
        return;
    if (first) {
        // What a job before this sync decided is its own, said before the
        // sync begins counting.
        tellUntoldDecisions();
        notSyncedReason_.clear();
        syncPartFailed_ = false;
        failureShown_ = false;
        phoneVersionsReplaced_ = 0;
        itemsLeftOutForRoom_ = 0;
        unreadableEntries_.clear();
        itemsDeletedByDesktop_ = 0;
        deletionsAtStart_ = deletionsWaitingForPhone();
    }
    syncedContacts_ = syncedContacts_ || property == 0;
    syncedCalendar_ = syncedCalendar_ || property == 1;
    logSyncCount();
}

void TarnexController::firstSyncStarted(const std::shared_ptr<QVFeedBack>& job, const std::shared_ptr<MFDevice>& phone,
                                        std::function<void()> then)
{
    const bool first = !syncing();
    if (!job || !runningSyncs_.start(job, phone.get()))
        return;
    if (first) {
        tellUntoldDecisions();
        notSyncedReason_.clear();
        syncPartFailed_ = false;
        failureShown_ = false;
        phoneVersionsReplaced_ = 0;
        itemsLeftOutForRoom_ = 0;
        unreadableEntries_.clear();
        itemsDeletedByDesktop_ = 0;
        deletionsAtStart_ = deletionsWaitingForPhone();
    }
    firstSyncs_[job->feedBackSender()] = FirstSync{phone, std::move(then)};
    logSyncCount();
}

void TarnexController::syncEndedUntold(const void* job, int code)
{
    if (const auto found = firstSyncs_.find(job); found != firstSyncs_.end()) {
        const FirstSync run = std::move(found->second);
        firstSyncs_.erase(found);
        if (code == 0 || code == jobcodes::kNothingToDo) {
            if (run.then)
                run.then();
            runningSyncs_.end(job);
            logSyncCount();
            // The settings' message no longer holds once it is done.
            if (!syncing() && sTarnexController() == this)
                setMessageText(fillFormat(localized(kFirstSyncRead), {phoneNameForMessages()}));
            return;
        }
        // The phone's line is known gone, or its USB device is; or another
        // program holds its port (the read's own failure, told with its
        // sender, is not counted here).
        const bool portInUse = code == kitjobnames::kPortInUseEnd;
        const std::shared_ptr<MFDevice> phone = run.phone.lock();
        syncFailed(job, !portInUse && (!phone || phone->isPhoneLost() || !phone->confirmPhoneAfterFailure(code)),
                   portInUse);
        return;
    }
    if (code == 0 || code == jobcodes::kNothingToDo)
        syncSuccessful(job);
    else
        syncFailed(job);
}

void TarnexController::syncSuccessful(const void* job)
{
    if (sTarnexController() != this)
        return;
    if (!runningSyncs_.end(job)) {
        // A job no sync here started (the one opening the phone) ended.
        if (!syncing())
            tellUntoldDecisions();
        return;
    }
    logSyncCount();
    // With Sync All the contacts end before the calendar has begun: the
    // phone is in sync once both have ended.
    if (syncing())
        return;
    // Changes of the desktop folder held back are asked again (unless the
    // question shows), and the phone is not in sync while they wait.
    if (desktopHeld_ || desktopEmptiedAsking_) {
        const QString waiting = localized(kDesktopHeldWaiting);
        notSyncedReason_ = notSyncedReason_.isEmpty() ? waiting : notSyncedReason_ + QStringLiteral("; ") + waiting;
        if (desktopHeld_ && !desktopHeld_->asking)
            askAboutDesktopHeld();
    }
    const char* format = kSyncFinished;
    if (syncedContacts_)
        format = syncedCalendar_ ? kSyncFinishedBoth : kSyncFinishedContacts;
    else if (syncedCalendar_)
        format = kSyncFinishedCalendar;
    syncedContacts_ = syncedCalendar_ = false;
    settleCarriedDeletions();
    if (const int leftOut = std::exchange(itemsLeftOutForRoom_, 0); leftOut > 0) {
        const QString notFitting = countText(kSyncItemsDidNotFit, leftOut);
        notSyncedReason_ = notSyncedReason_.isEmpty() ? notFitting : notSyncedReason_ + QStringLiteral("; ") + notFitting;
    }
    if (!unreadableEntries_.isEmpty()) {
        const QString unreadable = unreadableText(std::exchange(unreadableEntries_, {}));
        notSyncedReason_ = notSyncedReason_.isEmpty() ? unreadable : notSyncedReason_ + QStringLiteral("; ") + unreadable;
    }
    // A part that failed keeps its message: the phone is not in sync.
    if (syncPartFailed_)
        return;
    // What earlier syncs that failed left undone this one did.
    removeFailedSyncRows();
    // "In sync" only when every entity went through.
    if (!notSyncedReason_.isEmpty()) {
        showNotSynced();
        return;
    }
    if (phoneHasUnsentChanges()) {
        showChangesWaiting();
        return;
    }
    // The desktop folder that could not be synced took no part: the phone
    // is in sync with the hub, not with the folder.
    if (!desktopFailureText_.isEmpty()) {
        setMessageText(withFilesLeftOut(desktopFailureText_));
        return;
    }
    // Within a sentence a long name reads "your phone".
    QString name = phoneNameForMessages();
    if (format != kSyncFinished && name == platform::localizedString(key(kYourPhone)))
        name = localized(kYourPhoneInText);
    // Deletions made on this computer that reached the phone are told, with
    // those of an earlier sync that failed after carrying them.
    const auto carried = deletionsCarriedUntold_.find(shownPhoneSerial());
    const int deleted = carried != deletionsCarriedUntold_.end() ? carried->second : 0;
    if (carried != deletionsCarriedUntold_.end())
        deletionsCarriedUntold_.erase(carried);
    const QString deletedText =
        deleted > 0 ? QLatin1Char(' ') + countText(kSyncItemsDeletedOnPhone, deleted) : QString();
    // Both sides hold the same, but not all the phone held.
    if (const int replaced = std::exchange(phoneVersionsReplaced_, 0); replaced > 0) {
        setSuccessText(withFilesLeftOut(
            fillFormat(countText(kSyncPhoneVersionsReplaced, replaced), {phoneNameForMessages()}) + deletedText));
        return;
    }
    setSuccessText(withFilesLeftOut(fillFormat(localized(format), {name}) + deletedText));
}

void TarnexController::settleCarriedDeletions()
{
    // The phone's entries deleted by the sync: those waiting as it began and
    // those the hub's changes deleted during it, less those still waiting.
    const int carried = std::max(
        0, deletionsAtStart_ + std::exchange(itemsDeletedByDesktop_, 0) - deletionsWaitingForPhone());
    deletionsAtStart_ = 0;
    if (carried > 0)
        deletionsCarriedUntold_[shownPhoneSerial()] += carried;
}

QString TarnexController::shownPhoneSerial() const
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    return phone ? phone->settingText(QStringLiteral("Common.SerialNo")) : QString();
}

void TarnexController::removeFailedSyncRows()
{
    const ActionMasterHdlr* queue = actionMasterHdlr();
    ActionMasterTable* table = queue ? queue->table() : nullptr;
    if (!table)
        return;
    const std::vector<std::shared_ptr<QVFeedBack>> entries = table->feedBackList();
    for (const std::shared_ptr<QVFeedBack>& entry : entries) {
        const ActionMasterView* row = table->rowViewOf(entry.get());
        // The syncs, and the battery check that Connect starts (the phone
        // answers again now).
        const bool outdated = dynamic_cast<const GroupContainerSyncPhone*>(entry.get())
            || dynamic_cast<const OrganizerApplySyncGroup*>(entry.get())
            || dynamic_cast<const ActionBatteryCheck*>(entry.get());
        if (outdated && row && row->isInErrorMod())
            table->scheduleRemove(entry);
    }
}

QString TarnexController::countText(const char* formatKey, int count)
{
    return platform::localizedCountString(key(formatKey), count).replace(QLatin1String("%d"), QString::number(count));
}

int TarnexController::deletionsWaitingForPhone() const
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    OrganizerArchive* archive = phone ? phone->archive() : nullptr;
    if (!archive)
        return 0;
    int waiting = 0;
    for (const int type : {0, 1}) {
        if (const QVSyncElemList* list = archive->storage(type)) {
            for (const auto& elem : list->deletedAllElems())
                waiting += elem->isOnDevice() ? 1 : 0;
        }
    }
    return waiting;
}

void TarnexController::itemDeletedByDesktop(const void* sender)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender())
        return;
    if (syncing()) {
        ++itemsDeletedByDesktop_;
        return;
    }
    // The entry is waiting for the phone already: the others waited before.
    if (untold_.deleted++ == 0)
        untold_.waitingBefore = std::max(0, deletionsWaitingForPhone() - 1);
}

void TarnexController::phoneVersionReplaced(const void* sender)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender())
        return;
    ++(syncing() ? phoneVersionsReplaced_ : untold_.replaced);
}

void TarnexController::tellUntoldDecisions()
{
    if (!untold_.any())
        return;
    const UntoldDecisions decisions = std::exchange(untold_, {});
    // Deletions still waiting are a later sync's: it counts them as it begins.
    const int carried = decisions.deleted > 0
        ? std::clamp(decisions.waitingBefore + decisions.deleted - deletionsWaitingForPhone(), 0, decisions.deleted)
        : 0;
    QStringList parts;
    if (decisions.replaced > 0)
        parts << fillFormat(countText(kPhoneVersionsReplacedOutsideSync, decisions.replaced), {phoneNameForMessages()});
    if (carried > 0)
        parts << countText(kSyncItemsDeletedOnPhone, carried);
    if (!parts.isEmpty())
        setMessageText(parts.join(QLatin1Char(' ')));
}

void TarnexController::itemsLeftOutForRoom(const void* sender, int count)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender() || !syncing() || count <= 0)
        return;
    itemsLeftOutForRoom_ += count;
}

void TarnexController::entriesUnreadable(const void* sender, const QStringList& names)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender() || !syncing())
        return;
    unreadableEntries_ += names;
}

QString TarnexController::unreadableText(const QStringList& names)
{
    // A few are named: the line holds no list of hundreds.
    constexpr qsizetype kNamed = 3;
    QStringList named;
    for (qsizetype i = 0; i < std::min(kNamed, names.size()); ++i)
        named << (names[i].isEmpty() ? platform::localizedString(key(kSyncEntryUnknown)) : names[i]);
    if (names.size() > kNamed)
        named << QStringLiteral("…");
    return fillFormat(countText(kSyncEntriesUnreadable, int(names.size())), {named.join(QStringLiteral(", "))});
}

void TarnexController::syncHeldBack(const void* sender, const QString& reason)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender())
        return;
    notSyncedReason_ = reason.isEmpty() ? localized(kSyncNotCompleteUnknown) : reason;
    // A sync that has already said it ended says now what did not go through.
    if (!syncing())
        showNotSynced();
}

void TarnexController::heldBackAnswered(const void* sender, const QVariantMap& userInfo)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender())
        return;
    // Answered, the part no longer keeps the sync from being complete.
    notSyncedReason_.clear();
    const bool keep = userInfo.value(QLatin1String(DeviceSyncEngineHandler::kAnswerKey)).toString()
        == QLatin1String(DeviceSyncEngineHandler::kAnswerKeep);
    const int count = std::max(0, userInfo.value(QLatin1String(DeviceSyncEngineHandler::kCountKey)).toInt());
    const QString text = keep || count > 0 ? countText(keep ? kHeldBackKept : kHeldBackApplied, count)
                                           : localized(kHeldBackChangesApplied);
    setMessageText(fillFormat(text, {phoneNameForMessages()}));
    if (!keep)
        return;
    auto* contacts = dynamic_cast<ContactsController*>(paneForKey(key(kContacts)));
    for (const QVariant& property : userInfo.value(QLatin1String(DeviceSyncEngineHandler::kPropertiesKey)).toList()) {
        const int type = property.toInt();
        if (contacts && (type == 0 || type == 1))
            contacts->syncPropertyNow(type);
    }
}

void TarnexController::clearMessageShown(QString& text)
{
    if (messageTextField_ && !text.isEmpty() && messageTextField_->text() == text)
        setMessageText(QString());
    text.clear();
}

void TarnexController::showNotSynced()
{
    setMessageText(
        withFilesLeftOut(fillFormat(localized(kSyncNotComplete), {phoneNameForMessages(), notSyncedReason_})));
}

bool TarnexController::phoneHasUnsentChanges() const
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    OrganizerArchive* archive = phone ? phone->archive() : nullptr;
    bool canDiscard = false;
    return archive && archive->isSomethingDirty(&canDiscard);
}

void TarnexController::showChangesWaiting()
{
    QString name = phoneNameForMessages();
    if (name == platform::localizedString(key(kYourPhone)))
        name = localized(kYourPhoneInText);
    inSyncBeforeChanges_ = inSyncShown_ && messageTextField_ ? messageTextField_->text() : QString();
    changesWaitingText_ = withFilesLeftOut(fillFormat(localized(kChangesWaitToBeSent), {name}));
    setMessageText(changesWaitingText_);
}

void TarnexController::organizerChanged()
{
    if (syncing())
        return;
    const bool unsent = phoneHasUnsentChanges();
    if (inSyncShown_ && unsent) {
        showChangesWaiting();
        return;
    }
    // The changes were taken back: in sync again, as the line said before
    // them (or as a sync says it).
    if (!unsent && !desktopHeld_ && messageTextField_ && !changesWaitingText_.isEmpty()
        && messageTextField_->text() == changesWaitingText_) {
        changesWaitingText_.clear();
        setSuccessText(!inSyncBeforeChanges_.isEmpty()
                           ? std::exchange(inSyncBeforeChanges_, QString())
                           : withFilesLeftOut(fillFormat(localized(kSyncFinished), {phoneNameForMessages()})));
    }
}

void TarnexController::syncFailed(const void* job, bool phoneLost, bool portInUse)
{
    if (sTarnexController() != this)
        return;
    if (!runningSyncs_.end(job)) {
        if (!syncing())
            tellUntoldDecisions();
        return;
    }
    syncPartFailed_ = true;
    logSyncCount();
    // What the failed sync carried before it failed is told by the next.
    if (!syncing()) {
        syncedContacts_ = syncedCalendar_ = false;
        settleCarriedDeletions();
    }
    // One failure, one sheet: the jobs its failure cancels, or that fail
    // after it for the same cause, say nothing of their own.
    if (std::exchange(failureShown_, true))
        return;
    setMessageText(
        withFilesLeftOut(fillFormat(localized(phoneLost ? kSyncPhoneLost : kSyncOrSettings), {phoneNameForMessages()})));
    setActionMasterPlaceHidden(true);
    platform::runloop::performAfterDelay(this, QStringLiteral("syncFailedDelayed"), kSyncFailedDelay,
                                         [this, phoneLost, portInUse] { syncFailedDelayed(phoneLost, portInUse); },
                                         this);
}

void TarnexController::syncFailedDelayed(bool phoneLost, bool portInUse)
{
    services_->cancelQueueJobs();
    const QString connType = device_ ? device_->connType() : QString();
    if (connType.isEmpty())
        QVLOG(qvlog::kXT, key(kLogNoConnectionType));
    const bool usb = connType == QLatin1String(MFDevice::kUSBSerial);
    const char* text = phoneLost   ? kLongSyncPhoneLostText
                       : portInUse ? kLongSyncPortInUseText
                       : usb       ? kLongSyncFailedTextUSB
                                   : kLongSyncFailedText;
    beginAlertSheet(localized(kSyncFailedTitle), localized(kOK), QString(), QString(), nullptr, localized(text));
}

namespace {

// A count of another type (text included) counts 0.
int missingItemsOf(const QVariantMap& userInfo)
{
    const QVariant count = userInfo.value(key(kMissingItems));
    return platform::values::isNumber(count) ? platform::values::toInt(count) : 0;
}

} // namespace

void TarnexController::syncTooManyItems(const QVariantMap& userInfo)
{
    // The phone is not in sync: the running sync's end says so, and a sync
    // whose job told it as it ended has its message put right.
    if (const int missing = missingItemsOf(userInfo); missing > 0 && sTarnexController() == this) {
        if (syncing()) {
            itemsLeftOutForRoom_ += missing;
        } else {
            notSyncedReason_ = countText(kSyncItemsDidNotFit, missing);
            showNotSynced();
        }
    }
    platform::runloop::performAfterDelay(this, QStringLiteral("displayTooManyItems"), kTooManyItemsDelay,
                                         [this, userInfo] { displayTooManyItems(userInfo); }, this);
}

void TarnexController::displayTooManyItems(const QVariantMap& userInfo)
{
    const QString message = countText(kMissingItemsFormat, missingItemsOf(userInfo));
    beginAlertSheet(localized(kUnfinishedSync), localized(kOK), QString(), QString(), nullptr, message);
}

// The alert sheet.

void TarnexController::beginAlertSheet(const QString& title, const QString& defaultButton,
                                       const QString& alternateButton, const QString& otherButton,
                                       std::function<void(int)> didEnd, const QString& message, int height)
{
    if (!window_)
        return;
    if (!sheets_)
        sheets_ = new SheetQueue(this);
    // A sheet asked for while another shows opens when that one has ended
    // and its handler ran.
    sheets_->begin([this, title, defaultButton, alternateButton, otherButton, message, height,
                    didEnd = std::move(didEnd)](SheetQueue::Ended ended) mutable {
        if (!window_) {
            ended();
            return;
        }
        if (!alertSheet_)
            alertSheet_ = new TarnexAlertSheet(window_);
        alertSheet_->begin(title, defaultButton, alternateButton, otherButton, message, height,
                           [didEnd = std::move(didEnd), ended = std::move(ended)](int code) {
                               if (didEnd)
                                   didEnd(code);
                               ended();
                           });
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
    if (returnCode == TarnexAlertSheet::kOtherReturn)
        newHandset(QStringLiteral("add"));
    else if (returnCode == TarnexAlertSheet::kAlternateReturn)
        addBluetoothPhone();
    else if (returnCode != TarnexAlertSheet::kDefaultReturn)
        QVLOG(qvlog::kXT, key(kLogWhyThisOne));
}

void TarnexController::warnNoPhoneFound(const QStringList& storagePhones)
{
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
    beginAlertSheet(localized(kCriticalError), localized(kQuit), QString(), QString(), [](int) {
        if (AppController* app = AppController::sharedAppController())
            app->terminate();
    }, localized(kRestartExplanation));
}

// The device list.

void TarnexController::updateDeviceList()
{
    if (!device_)
        return;
    const QVariantMap properties = device_->getPropertiesDictionary();
    std::shared_ptr<platform::BluetoothDevice> bluetooth = device_->device();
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
    device_->setDorvantiDict(*entry, device_->connType());
}

// Debugging report and help.

void TarnexController::displayHelp(bool fromHelpKey, bool shift)
{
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
    QVLogNamedSetPrivate(key(qvlog::kSyncML), !includeSyncML);
    // The report's tools run off this thread; the window shows it is busy.
    BusyModalSession* session = startBusyModalSession(nullptr, 0);
    const QString zip = QVCreateLogFileReportSince(-3600);
    if (session)
        endBusyModalSession(session);
    return zip;
}

void TarnexController::toggleSyncMLAllowed(bool currentlyOn)
{
    createLogFiles(!currentlyOn);
}

void TarnexController::sendDebuggingInfo()
{
    QVLogNamedSetRecipient(key(qvreport::kDefaultRecipient));
    createLogFiles(true);
    if (!window_)
        return;
    if (!sendMailSheet_)
        sendMailSheet_ = devicewindowshell::makeDebuggingPanel(window_);
    sendMailSheet_->open();
}

void TarnexController::openOrganizerTrash()
{
    services_->openOrganizerTrash();
}
