/*
 * Reads the phone's SMS through an asynchronous bridge and stores them in the device's archive.
 * startAction creates the bridge, which reports progress and finally calls smsReceived. That
 * method carries the read and old marks over to the new records, removes the items of the previous
 * read and enters the new ones. A stored read ends from a zero-delay timer, other outcomes end at
 * once with the bridge's status. Progress reports are also where a cancel is noticed and the
 * bridge stopped.
 */
#include "phonejobs/ActionSMSKitRead.h"

#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "kitbridges/SMSAsyncBridge.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/SmsRecordKeys.h"
#include "syncmodel/QVSyncElemList.h"

#include <QHash>
#include <QSet>
#include <QStringList>

ActionSMSKitRead::ActionSMSKitRead(std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
    : ActionSMSKitServices(QString::fromLatin1(MFDevice::kServiceSMSKitAsync), std::move(notify), std::move(userInfo))
    , _deliveredEnd([this] { endAction(0); })
{
    _headLine = kitjobnames::syncActionLine(OrganizerArchive::dbName(4));
}

ActionSMSKitRead::~ActionSMSKitRead() = default;

std::shared_ptr<ActionSMSKitRead> ActionSMSKitRead::initActionSMSKitRead(std::shared_ptr<QVActionNotify> notify,
                                                                         QVariant userInfo)
{
    return std::make_shared<ActionSMSKitRead>(std::move(notify), std::move(userInfo));
}

int ActionSMSKitRead::startAction()
{
    beginKitJob();
    MFDevice* device = getActionDevice();
    // Asked before startKitJob, so a database that was already synced leaves the kit alone.
    if (_executeOnlyIfNeeded && device && device->wasDatabaseSynced(syncProperty()))
        return jobcodes::kNothingToDo;
    if (const int result = startKitJob(); result != 0)
        return result;
    auto bridge = SMSAsyncBridge::smsBridgeWithAdress(device, this, smsKitMaker());
    if (!bridge)
        return -1;
    // Stored before reading starts, because stopForCancel finds the bridge through this member.
    _smsBridge = bridge;
    return bridge->startReading();
}

void ActionSMSKitRead::smsReceived(SMSAsyncBridge* bridge, int status)
{
    auto keepAlive = selfAction();
    // A read the user cancelled stores nothing, even when the kit finished it.
    if (status == 0 && bridge && !kitAbortRequested()) {
        MFDevice* device = getActionDevice();
        if (OrganizerArchive* archive = device ? device->archive() : nullptr) {
            archive->removeAllOldObjects(syncProperty());
            // The order matters: the marks are taken from the stored items before removePhoneSms
            // drops them, and the new records enter last so that the removal cannot hit them.
            const QVariantList records = withKeptMarks(archive->storage(syncProperty()), bridge->msgList());
            removePhoneSms(archive->storage(syncProperty()), records);
            archive->enterSMS(records, syncProperty());
            // Saved and ended on the next turn; no cancel reaches the read
            // any more, so it ends as it was delivered.
            _readDelivered = true;
            _deliveredEnd.start(0);
            return;
        }
    }
    endAction(status);
}

namespace {

// Recognizes a message by its content across two reads. The separator is a control character, so
// that "ab" with "c" and "a" with "bc" give different identities.
QString messageIdentity(const QVSmsElem& sms)
{
    return QStringList{sms.typeString(), sms.smsNumber(), sms.dateString(), sms.smsString()}.join(QChar(0x1f));
}

} // namespace

// Returns the records in the same number and order, with the stored marks added where a message is
// known from the phone.
QVariantList ActionSMSKitRead::withKeptMarks(const QVSyncElemList* list, const QVariantList& records)
{
    if (!list)
        return records;
    struct Marks {
        bool read = false;
        bool old = false;
    };
    QHash<QString, Marks> kept;
    for (const auto& elem : list->allElems())
        if (const auto* sms = dynamic_cast<const QVSmsElem*>(elem.get()); sms && sms->isOnPhone())
            kept.insert(messageIdentity(*sms), {sms->isMarkedRead(), sms->isOldMessage()});
    if (kept.isEmpty())
        return records;
    QVariantList marked;
    marked.reserve(records.size());
    for (const QVariant& record : records) {
        if (record.typeId() != QMetaType::QVariantMap) {
            marked.append(record);
            continue;
        }
        QVariantMap map = record.toMap();
        // The record becomes a temporary element first, so both sides form their identity in the
        // same way. A record without a match keeps its map as delivered.
        const auto at = kept.constFind(messageIdentity(*QVSmsElem::elemWithRecord(map)));
        if (at != kept.constEnd()) {
            map.insert(QLatin1String(smsrecord::kStoredMarkedRead), at->read);
            map.insert(QLatin1String(smsrecord::kStoredOldMessage), at->old);
        }
        marked.append(map);
    }
    return marked;
}

void ActionSMSKitRead::removePhoneSms(QVSyncElemList* list, const QVariantList& records)
{
    // The storage's own sweep keeps every message item; without this each
    // read would add the phone's messages and boxes once more. What the last
    // read had from the phone goes, and so does anything under a key the
    // phone delivers now; messages kept only here stay.
    if (!list)
        return;
    QSet<QString> incoming;
    for (const QVariant& record : records)
        if (record.typeId() == QMetaType::QVariantMap)
            incoming.insert(QVSmsElem::elemWithRecord(record.toMap())->sourceURI());
    // Collected first and removed afterwards, so the list does not change while it is being
    // walked.
    std::vector<QVSyncElemList::Elem> gone;
    for (const auto& elem : list->allElems()) {
        const auto* sms = dynamic_cast<const QVSmsElem*>(elem.get());
        // Suppose the phone now delivers only key B: a phone message under A goes, a local item
        // under B goes too, and a local item under C stays. Items that are no QVSmsElem are judged
        // by their key alone.
        if ((sms && sms->isOnPhone()) || incoming.contains(elem->sourceURI()))
            gone.push_back(elem);
    }
    list->removeObjects(gone);
}

void ActionSMSKitRead::displayProgress(int value)
{
    // Values are steps that add up, except 100, which sets the total: 10 and 20 give 30, and a
    // following 100 gives 100, not 130.
    if (value == 100)
        _prozDone = 100;
    else
        _prozDone += float(value);
    if (!processAction(_prozDone))
        stopForCancel();
}

void ActionSMSKitRead::displayPercent(int percent)
{
    // Here the value is already the total, so it is passed on without touching the sum kept by
    // displayProgress.
    if (!processAction(float(percent)))
        stopForCancel();
}

void ActionSMSKitRead::stopForCancel()
{
    // Later progress reports must not stop the read twice, and a delivered read is left to its
    // timer.
    if (kitAbortRequested() || _readDelivered)
        return;
    if (auto* bridge = dynamic_cast<SMSAsyncBridge*>(_smsBridge.get()))
        bridge->stopReading();
    // Scheduled even when there is no bridge to stop, so the cancelled job still comes to an end.
    scheduleKitAborted();
}

QString ActionSMSKitRead::generateErrorString(int code) const
{
    // -1 is also what startAction returns when no bridge could be made.
    if (code == -1 || code == -2)
        return platform::localizedString(kitjobnames::kSMSReadError);
    return ActionSMSKitServices::generateErrorString(code);
}

void ActionSMSKitRead::endAction(int code)
{
    auto keepAlive = selfAction();
    // If the job ends another way first, the pending timer must not end it again with 0.
    _deliveredEnd.stop();
    // The data manager hears of the SMS also when the read failed; the end
    // sequence tells it on success.
    if (code != 0 && !hasEnded())
        notifyArchiveChanged();
    ActionSMSKitServices::endAction(code);
}
