// The conflicts between the phone's version of an item and the list's own:
// the merge of an item the phone delivered, and an item whose entry the
// phone no longer holds. The chosen rule (the phone or the computer wins)
// decides every kind of conflict, and each phone change the computer's
// version overrules is told.
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncMLChange.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"
#include "syncmodel/SyncModelLog.h"

using platform::SyncChange;

namespace {

const QString kEngineEndDate = QStringLiteral("end date");
const QString kEngineChangeParam = QStringLiteral("ISyncChange");

// The date moved by whole years into the given year.
QVariant engineDateInYear(const QVariant& value, int year)
{
    const QDateTime date = value.toDateTime();
    if (value.typeId() != QMetaType::QDateTime || !date.isValid())
        return value;
    return date.addYears(year - date.date().year());
}

} // namespace

// ---- The trash and the count of overruled phone changes

void QVSyncElemList::putToTrash(const Elem& elem, bool conflict)
{
    if (_trash && elem)
        _trash->putItemToTrash(elem, elem->device(), conflict);
}

void QVSyncElemList::phoneVersionReplaced(const Elem& phoneVersion)
{
    if (!phoneVersion)
        return;
    putToTrash(phoneVersion, true);
    phoneChangeOverruled();
}

void QVSyncElemList::phoneChangeOverruled()
{
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyPhoneVersionReplaced),
                                                       _device ? _device->notificationSender() : nullptr,
                                                       {{QLatin1String(kPropertyKey), _property}});
}

// ---- An entry the phone no longer holds

void QVSyncElemList::phoneEntryGone(const Elem& elem, const std::function<QString()>& newTemporaryId)
{
    if (!elem)
        return;
    if (refusesPhoneChanges()) {
        // The desktop does not take the phone's changes: the item goes back.
        elem->setStateToNew(newTemporaryId());
        return;
    }
    // Changed on the computer since the phone last had it, deleted on the phone.
    const bool conflict = usesEngineForChanges() && elem->isChanged() && !elem->isDeleted();
    if (conflict && !isMobileMaster(_property)) {
        QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: %1 deleted on the phone and changed on the computer, "
                                         "the computer's version goes back to the phone")
                              .arg(elem->sourceURI()));
        elem->setStateToNew(newTemporaryId());
        phoneChangeOverruled();
        return;
    }
    // The trash keeps the computer's version; one that lost a conflict is marked so.
    putToTrash(elem, conflict);
    if (!deleteItemBySyncML(elem->sourceURI()))
        removeObject(elem);
}

// ---- The merge of an item the phone delivered

void QVSyncElemList::deletionWinsOverPhoneVersion(const Elem& phoneVersion, bool changedOnPhone)
{
    // The deletion on the computer wins: the phone's version goes to the
    // trash (as a removed item, not as a conflict). A change made on the
    // phone is counted as overruled all the same.
    putToTrash(phoneVersion, false);
    if (usesEngineForChanges() && changedOnPhone) {
        QVLOG(qvlog::kSE,
              QStringLiteral("QVSyncElemList: %1 changed on the phone and deleted on the "
                             "computer, the deletion stays")
                  .arg(phoneVersion->sourceURI()));
        phoneChangeOverruled();
    }
}

bool QVSyncElemList::replaceItem(const Elem& newElem, bool changedOnPhone)
{
    if (!newElem)
        return false;
    const bool sync = usesEngineForChanges();
    const bool phoneWins = sync && isMobileMaster(_property);
    const bool refuse = sync && !wantsSyncChangesFromDevice(_property);
    const Elem existing = objectForURI(newElem->sourceURI());

    auto addNew = [&] {
        if (auto* contact = dynamic_cast<QVVCardElem*>(newElem.get()))
            contact->complementTypeInfo();
        newElem->setProperty(_property);
        addObject(newElem);
        makeElemMemberOfDefaultGroup(newElem);
        tellSyncEngineAboutNewElem(newElem, true);
        return true;
    };
    if (!existing)
        return refuse ? false : addNew();
    if (existing->isDeleted()) {
        if (!phoneWins) {
            deletionWinsOverPhoneVersion(newElem, changedOnPhone);
            return false;
        }
        putToTrash(existing, true);
        existing->clearChanged();
        // The phone's version replaces the deleted one: left in the list, the
        // deleted item would take the phone's item away under the same id.
        removeObject(existing);
        return addNew();
    }
    auto* oldEngine = dynamic_cast<QVSyncEngineElem*>(existing.get());
    auto* newEngine = dynamic_cast<QVSyncEngineElem*>(newElem.get());
    if (auto* newContact = dynamic_cast<QVVCardElem*>(newElem.get())) {
        auto* oldContact = dynamic_cast<QVVCardElem*>(existing.get());
        if (oldContact && newContact->originalImage().isNull() && !oldContact->originalImage().isNull())
            newContact->setOriginalImage(oldContact->originalImage());
    }
    if (!oldEngine || !oldEngine->vxDict() || !newEngine) {
        putToTrash(existing, false);
        deleteItemBySyncML(existing->sourceURI());
        removeObject(existing);
        newElem->setProperty(_property);
        addObject(newElem);
        return true;
    }
    auto* oldEvent = dynamic_cast<QVVCalendarElem*>(existing.get());
    auto* newEvent = dynamic_cast<QVVCalendarElem*>(newElem.get());
    const auto description = _device ? _device->syncDescription() : nullptr;
    if (oldEvent && newEvent && description && oldEvent->mainDict() && newEvent->mainDict()) {
        QVariantMap& oldMain = *oldEvent->mainDict();
        QVariantMap& newMain = *newEvent->mainDict();
        const QDateTime oldStart = oldMain.value(QVSyncEngineElem::kStartDate).toDateTime();
        const QDateTime newStart = newMain.value(QVSyncEngineElem::kStartDate).toDateTime();
        const int newYear = newStart.date().year();
        if (oldStart.isValid() && newStart.isValid() && oldStart.date().year() != newYear
            && (newYear == description->oldestEventYear() || newYear == description->highestEventYear())) {
            // The phone clamped the year to its range: the desktop's year holds.
            newMain.insert(QVSyncEngineElem::kStartDate, engineDateInYear(newStart, oldStart.date().year()));
            const QDateTime oldEnd = oldMain.value(kEngineEndDate).toDateTime();
            if (oldEnd.isValid() && newMain.contains(kEngineEndDate))
                newMain.insert(kEngineEndDate, engineDateInYear(newMain.value(kEngineEndDate), oldEnd.date().year()));
            newEvent->invalidateVCalendarString();
        }
    }
    const bool moto = _device && _device->usesMotorolaATConnections();
    // A contact's fields sent to the phone are those its entry holds now
    // (other writers, a vCard's, mark more as sent): a field the phone
    // cannot hold (an LG entry's birthday or nickname) is never read as
    // removed on the phone.
    if ((moto || _isMoto) && _property == 0)
        (void)motoDictForElem(existing);
    const QList<SyncChange> changes =
        moto ? oldEngine->acceptMotoChangesForElem(*newEngine) : oldEngine->acceptChangesForElem(*newEngine);
    if (changes.isEmpty())
        return false;
    if (existing->isChanged() && sync) {
        if (!phoneWins) {
            phoneVersionReplaced(newElem);
            return false;
        }
        existing->clearChanged();
    }
    // The trash keeps the version before the change.
    putToTrash(existing->copy(), true);
    for (const SyncChange& change : changes)
        addSyncMLChange(QVSyncMLChange::changeWithParams(QVSyncMLChange::kEngineChange,
                                                         QVariantMap{{kEngineChangeParam, QVariant::fromValue(change)}}));
    return true;
}

