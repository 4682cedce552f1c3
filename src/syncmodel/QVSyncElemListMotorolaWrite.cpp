// Phones read and written over AT commands (Motorola and LG): the dictionary
// of entries a write sends, and the slot ids the phone answers with.
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/MotorolaContactGenerator.h"
#include "foundation/NamedLog.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/MotorolaEntryWords.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Answers of the kit that are words, not slot ids.
bool motoIsAnswerWord(const QString& key)
{
    return key.compare(QLatin1String("updated"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("deleted"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("changed"), Qt::CaseInsensitive) == 0;
}

} // namespace

QVariantMap QVSyncElemList::motoDictForElem(const Elem& elem)
{
    auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
    const auto description = _device ? _device->syncDescription() : nullptr;
    if (!engine || !engine->vxDict() || !description)
        return {};
    if (_property == 0)
        return createMotoDictForVXDict(engine->vxDict(), *description);
    if (const auto* event = dynamic_cast<const QVVCalendarElem*>(elem.get()))
        return event->isToDo() ? createMotoTaskDictForVXDict(engine->vxDict(), *description)
                               : createMotoEventDictForVXDict(engine->vxDict(), *description);
    return {};
}

QVSyncElemList::MotorolaWriteInParts QVSyncElemList::motorolaWriteAtOnce(QVariantMap& deviceRawData)
{
    MotorolaWriteInParts parts = startMotorolaWriteData(deviceRawData);
    const auto all = qsizetype(parts.items.size());
    continueMotorolaWriteData(parts, deviceRawData, all, all);
    return parts;
}

std::optional<QVariantMap> QVSyncElemList::getMotorolaWriteData(QVariantMap& deviceRawData)
{
    return motorolaWriteAtOnce(deviceRawData).write;
}

std::optional<QVariantMap> QVSyncElemList::takeMotorolaWriteData(QVariantMap& deviceRawData)
{
    MotorolaWriteInParts parts = motorolaWriteAtOnce(deviceRawData);
    return finishMotorolaWriteData(parts);
}

QVSyncElemList::MotorolaWriteInParts QVSyncElemList::startMotorolaWriteData(const QVariantMap& deviceRawData)
{
    MotorolaWriteInParts parts;
    if (!isMotorolaProperty() || (usesEngineForChanges() && !wantsSyncChangesFromEngine(_property)))
        return parts;
    parts.write = QVariantMap();
    for (const QString& uri : std::as_const(_invisibleDeletion))
        parts.write->insert(uri, QVariantMap());
    _invisibleDeletion.clear();
    _invisibleDeletionIsTask.clear();
    parts.items = elems();
    for (const auto& elem : parts.items) {
        // The entry the phone could not read is left as it is: the
        // computer's change of its item waits for a read that sees it.
        if (elem->isDeleted() && elem->isOnDevice() && !_motoUnreadable.contains(elem->sourceURI()))
            parts.write->insert(elem->sourceURI(), QVariantMap());
    }
    // The phone's room once the deletions are made: its entries as read,
    // less those deleted. New items past it are never built nor sent to be
    // refused one by one; they stay on the computer and are counted.
    qsizetype held = 0;
    for (auto it = deviceRawData.cbegin(); it != deviceRawData.cend(); ++it) {
        if (!it.key().startsWith(QVSyncElem::kTemporaryIdPrefix) && !parts.write->contains(it.key()))
            ++held;
    }
    parts.room = std::max<qsizetype>(0, _maxItemsOnDevice - held);
    _leftOutForRoom = 0;
    return parts;
}

void QVSyncElemList::continueMotorolaWriteData(MotorolaWriteInParts& parts, QVariantMap& deviceRawData,
                                               qsizetype items, qsizetype entries)
{
    if (!parts.write)
        return;
    const size_t end = std::min(parts.items.size(), parts.next + size_t(std::max<qsizetype>(0, items)));
    for (qsizetype built = 0; parts.next < end && built < entries; ++parts.next) {
        const Elem& elem = parts.items[parts.next];
        const bool onPhone = elem->isOnDevice();
        if (elem->isDeleted())
            continue;
        if (!elem->isSyncingElement() || isElemOutDated(elem))
            continue;
        if (!onPhone) {
            if (parts.room == 0) {
                ++_leftOutForRoom;
                continue;
            }
            const QVariantMap entry = motoDictForElem(elem);
            ++built;
            if (entry.isEmpty())
                continue;
            --parts.room;
            const QString id = freeMotorolaURI();
            elem->setSourceURI(id);
            parts.write->insert(id, entry);
            if (const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get()))
                _motoWritten.insert(id, QVariantMap{{QStringLiteral("item"), engine->elemUUID()},
                                                    {QStringLiteral("entry"), entry}});
            // Kept under the new id until the phone names the entry's slot.
            deviceRawData.insert(id, entry);
        } else if (elem->isChanged() && !_motoUnreadable.contains(elem->sourceURI())) {
            const QVariantMap entry = motoDictForElem(elem);
            ++built;
            if (entry.isEmpty())
                continue;
            parts.write->insert(elem->sourceURI(), entry);
            if (const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get()))
                _motoWritten.insert(
                    elem->sourceURI(),
                    QVariantMap{{QStringLiteral("item"), engine->elemUUID()}, {QStringLiteral("entry"), entry}});
            deviceRawData.insert(elem->sourceURI(), entry);
        }
    }
}

std::optional<QVariantMap> QVSyncElemList::finishMotorolaWriteData(MotorolaWriteInParts& parts)
{
    // The new entries' temporary ids and the phone's deletions are the list's
    // changes of this read, told once it is merged and its write made.
    if (isMotorolaProperty() && isSyncEngineList())
        postChangedNotification();
    return std::move(parts.write);
}

QVSyncElemList::Elem QVSyncElemList::applyMotorolaAnswer(const QString& id, const QVariant& answer,
                                                         QVariantMap& deviceRawData)
{
    const Elem elem = objectForURI(id);
    if (answer.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = answer.toMap();
        const QString slot = map.isEmpty() ? QString() : map.firstKey();
        if (slot.isEmpty() || motoIsAnswerWord(slot) || slot.startsWith(QVSyncElem::kTemporaryIdPrefix)) {
            QVLOG(qvlog::kSE,
                  QStringLiteral("[QVSyncElemList finishMotorolaSession] Couldn't map item %1 to %2").arg(id, slot));
            // The phone took the write without naming a slot: an item it
            // already held keeps its id and is written; a new one stays new.
            if (elem && elem->isOnDevice()) {
                elem->clearChanged();
                return elem;
            }
            return nullptr;
        }
        if (!elem) {
            // The item went while its entry was on its way (deleted on the
            // desktop meanwhile): the deletion wins over the phone's copy,
            // which the next write deletes; the next read does not take it
            // for a new phone entry.
            QVLOG(qvlog::kSE, QStringLiteral("QVSyncElemList: phone entry %1 was written for item %2, deleted since")
                                  .arg(slot, id));
            deviceRawData.remove(id);
            deviceRawData.insert(slot, map.value(slot));
            if (!_invisibleDeletion.contains(slot))
                _invisibleDeletion.append(slot);
            if (_property == 1)
                _invisibleDeletionIsTask.insert(slot, map.value(slot).toMap().contains(kMotoTaskKey));
            return nullptr;
        }
        elem->setSourceURI(slot);
        if (const Elem answered = motoElemFromEntry(slot, map.value(slot), _property == 1))
            replaceParamsOfItem(answered, slot);
        elem->clearChanged();
        if (id != slot)
            deviceRawData.remove(id);
        deviceRawData.insert(slot, map.value(slot));
        return elem;
    }
    const QString text = answer.typeId() == QMetaType::QString ? answer.toString() : QString();
    if (text.compare(QLatin1String("deleted"), Qt::CaseInsensitive) == 0) {
        deviceRawData.remove(id);
        if (elem) {
            removeObject(elem);
            recalcUsableItems();
        }
        return nullptr;
    }
    if (text.compare(QLatin1String("changed"), Qt::CaseInsensitive) == 0) {
        if (elem)
            elem->clearChanged();
        return elem;
    }
    if (!text.isEmpty() && elem && !motoIsAnswerWord(text)) {
        elem->setSourceURI(text);
        elem->clearChanged();
        // The entry as written is what the slot now holds: without it the
        // next read would take the slot for a phone-side change and undo a
        // desktop change made in between.
        if (id != text && deviceRawData.contains(id))
            deviceRawData.insert(text, deviceRawData.take(id));
        return elem;
    }
    if (!elem)
        QVLOG(qvlog::kSE,
              QStringLiteral("[QVSyncElemList finishMotorolaSession] Couldn't map item %1 (invalid 'To')").arg(id));
    else
        QVLOG(qvlog::kSE,
              QStringLiteral("[QVSyncElemList finishMotorolaSession] Couldn't map item %1 to %2").arg(id, text));
    return nullptr;
}

void QVSyncElemList::finishMotorolaSession(const QVariantMap& answers, int status, QVariantMap& deviceRawData)
{
    applyMotorolaAnswers(answers, 0, answers.size(), deviceRawData);
    endMotorolaSession(status, deviceRawData);
}

qsizetype QVSyncElemList::applyMotorolaAnswers(const QVariantMap& answers, qsizetype first, qsizetype count,
                                               QVariantMap& deviceRawData)
{
    if (first >= answers.size())
        return answers.size();
    const qsizetype end = std::min(answers.size(), first + count);
    const auto limits = deviceLimits();
    auto it = std::next(answers.cbegin(), first);
    for (qsizetype i = first; i < end; ++i, ++it) {
        // An entry the phone holds gets its text for the list's file here, a
        // slice at a time, rather than a thousand at once when the file is
        // written after the session.
        if (const Elem held = applyMotorolaAnswer(it.key(), it.value(), deviceRawData); held && held->isOnDevice())
            (void)held->vxDataForDevice(limits);
    }
    return end;
}

void QVSyncElemList::endMotorolaSession(int status, QVariantMap& deviceRawData)
{
    // New entries the phone placed nowhere are no phone records.
    for (auto it = deviceRawData.begin(); it != deviceRawData.end();)
        it = it.key().startsWith(QVSyncElem::kTemporaryIdPrefix) ? deviceRawData.erase(it) : std::next(it);
    postListActive(false);
    if (_device)
        _device->syncFinished(_property, status);
}

bool QVSyncElemList::hasChangesToSend()
{
    // One pass, each item's place on the phone looked up once (a list may
    // hold many thousand desktop items the phone has no room for). A
    // Motorola-style write leaves out new items past the phone's free
    // places; the other protocols have no such bound here.
    qsizetype onDevice = 0;
    bool newItemWaits = false;
    for (const auto& elem : elems()) {
        const bool placed = elem->isOnDevice();
        if (elem->isDeleted()) {
            if (placed)
                return true;
            continue;
        }
        if (placed) {
            if (elem->isChanged())
                return true;
            ++onDevice;
            continue;
        }
        if (!newItemWaits && elem->isSyncingElement() && !isElemOutDated(elem)) {
            if (!_isMoto)
                return true;
            newItemWaits = true;
        }
    }
    return newItemWaits && onDevice < qsizetype(_maxItemsOnDevice);
}
