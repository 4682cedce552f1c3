// The main window's sync outcome: what a sync's jobs tell as they start and
// end (deletions carried, phone versions replaced, entries left out or not
// read, parts held back) and the words its end shows.
#include "app/TarnexController.h"

#include "app/AppController.h"
#include "app/ContactsController.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexControllerParts.h"
#include "app/TarnexKeys.h"
#include "app/TarnexPanes.h"
#include "app/TarnexWindow.h"
#include "widgets/TarnexAlertSheet.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"

#include "device/DeviceList.h"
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
#include "platform/UserDefaults.h"
#include "platform/Values.h"

#include <algorithm>
#include <utility>

namespace {

using namespace tarnexkeys;
using tarnexparts::key;

} // namespace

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

void TarnexController::beginSyncCounting()
{
    // What a job before this sync decided is its own, said before the sync
    // begins counting.
    tellUntoldDecisions(true);
    notSyncedReason_.clear();
    syncPartFailed_ = false;
    failureShown_ = false;
    phoneVersionsReplaced_ = 0;
    itemsLeftOutForRoom_ = 0;
    unreadableEntries_.clear();
    itemsDeletedByDesktop_ = 0;
    deletionsAtStart_ = deletionsWaitingForPhone();
}

void TarnexController::syncStarted(int property, const std::shared_ptr<QVFeedBack>& job, const MFDevice* phone)
{
    const bool first = !syncing();
    if (!runningSyncs_.start(job, phone))
        return;
    if (first)
        beginSyncCounting();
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
    if (first)
        beginSyncCounting();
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

bool TarnexController::endsOwnSync(const void* job)
{
    if (runningSyncs_.end(job))
        return true;
    // A job no sync here started (the one opening the phone) ended: what it
    // decided is told once no sync of this window runs.
    if (!syncing())
        tellUntoldDecisions();
    return false;
}

void TarnexController::syncSuccessful(const void* job)
{
    if (sTarnexController() != this)
        return;
    if (!endsOwnSync(job))
        return;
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
        QStringList names;
        for (const QStringList& kind : std::exchange(unreadableEntries_, {}))
            names += kind;
        const QString unreadable = unreadableText(names);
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
    const int deleted = takeDeletionsCarriedUntold();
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
    if (carried <= 0)
        return;
    // Kept in the user defaults, so that a start before the next sync still
    // tells them.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QVariantMap untold = defaults.dictionary(QLatin1String(kDeletionsCarriedUntoldKey));
    const QString serial = shownPhoneSerial();
    untold.insert(serial, untold.value(serial).toInt() + carried);
    defaults.setObject(QLatin1String(kDeletionsCarriedUntoldKey), untold);
    defaults.synchronize();
}

int TarnexController::takeDeletionsCarriedUntold()
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QVariantMap untold = defaults.dictionary(QLatin1String(kDeletionsCarriedUntoldKey));
    const QString serial = shownPhoneSerial();
    if (!untold.contains(serial))
        return 0;
    const int carried = untold.take(serial).toInt();
    defaults.setObject(QLatin1String(kDeletionsCarriedUntoldKey), untold.isEmpty() ? QVariant() : QVariant(untold));
    defaults.synchronize();
    return std::max(0, carried);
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

void TarnexController::tellUntoldDecisions(bool syncBegins)
{
    if (!untold_.any())
        return;
    const UntoldDecisions decisions = std::exchange(untold_, {});
    const int carried = decisions.deleted > 0
        ? std::clamp(decisions.waitingBefore + decisions.deleted - deletionsWaitingForPhone(), 0, decisions.deleted)
        : 0;
    // Deletions still waiting are a later sync's: a sync of this window
    // counts them as it begins; else the job that carries them (the phone's
    // opening runs more than one) tells them as it ends.
    if (!syncBegins && carried < decisions.deleted)
        untold_ = UntoldDecisions{0, decisions.deleted - carried, decisions.waitingBefore};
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

void TarnexController::entriesUnreadable(const void* sender, int property, const QStringList& names)
{
    const std::shared_ptr<MFDevice> phone = device_ ? device_->mfDevice() : nullptr;
    if (sTarnexController() != this || !phone || sender != phone->notificationSender() || !syncing())
        return;
    if (names.isEmpty())
        unreadableEntries_.remove(property);
    else
        unreadableEntries_.insert(property, names);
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
    if (!endsOwnSync(job))
        return;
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
