/*
 * Merges incoming sync data and SMS records into the archive's stored lists and then posts
 * notifications about it. For SMS both ways in end alike: the list is updated first, the database
 * and read-mark notifications follow, and the search for new messages comes last, so that it sees
 * the merged items. The unread count walks the same list but changes nothing in it.
 */
#include "phone/OrganizerArchive.h"

#include "phone/MFDevice.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"

namespace {
constexpr int kArchiveSmsType = 4;
} // namespace

void OrganizerArchive::handleNewSMS()
{
    QVSyncElemList* list = storage(kArchiveSmsType);
    if (!list)
        return;
    // The first inbox message not yet announced is announced; it and every
    // other one not yet announced then count as announced (a message read
    // already needs no announcement), so a later read or start announces
    // only what arrived since. The marks are kept with the storage.
    QVariantMap announce;
    bool marked = false;
    // No count is asked for: the first null element ends the walk.
    for (int index = 0;; ++index) {
        const QVSyncElemList::Elem elem = list->objectAtIndex(index);
        if (!elem)
            break;
        auto* sms = dynamic_cast<QVSmsElem*>(elem.get());
        if (!sms || sms->typeString() != QLatin1String("inbox") || sms->isOldMessage())
            continue;
        // The empty map doubles as "none chosen yet". With unannounced inbox messages read,
        // unread, unread, the second is announced and all three are marked.
        if (announce.isEmpty() && !sms->isMarkedRead())
            announce = sms->getDragDictionary();
        sms->setOldMessage(true);
        marked = true;
    }
    if (marked)
        setArchiveChanged();
    // Posted after the loop, so observers find the marks already set.
    if (!announce.isEmpty())
        platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyNewSMS), &_mfDevice, announce);
}

int OrganizerArchive::processSynchronization(const QVariantMap& syncInfo, int type, bool isFast)
{
    QVSyncElemList* list = storage(type);
    // A type without a list gives 0, the same result as a finished merge, but posts nothing.
    if (!list)
        return 0;
    if (!list->processSyncInfo(syncInfo, isFast))
        return kMergeRefused;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QLatin1String(kNotifyDatabaseSynced), &_mfDevice);
    if (type == kArchiveSmsType) {
        center.post(QLatin1String(kNotifyMarkReadChanged), &_mfDevice);
        handleNewSMS();
    }
    return 0;
}

int OrganizerArchive::getUnreadedSMS_Count() const
{
    QVSyncElemList* list = storage(kArchiveSmsType);
    if (!list)
        return 0;
    int unread = 0;
    for (int index = 0;; ++index) {
        const QVSyncElemList::Elem elem = list->objectAtIndex(index);
        if (!elem)
            return unread;
        const auto* sms = dynamic_cast<const QVSmsElem*>(elem.get());
        // Unlike the announcement, this counts unread messages whatever their typeString(), not
        // just those of the inbox.
        if (sms && !sms->isMarkedRead())
            ++unread;
    }
}

void OrganizerArchive::enterSMS(const QVariant& records, int type)
{
    QVSyncElemList* list = storage(type);
    if (!list)
        return;
    list->enterSMS(records);
    _mfDevice.syncFinished(kArchiveSmsType, 0);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QLatin1String(kNotifyDatabaseSynced), &_mfDevice);
    center.post(QLatin1String(kNotifyMarkReadChanged), &_mfDevice);
    handleNewSMS();
}
