// The push of a phone's sync-hub client: what a run collects of a list
// (its queued changes, or every record when the hub asks for them), sent in
// slices between turns of the event loop, and the queue emptied of what the
// hub took.
#include "sync/SyncEngineHandler.h"

#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"
#include "sync/SyncLog.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <utility>

using platform::SyncChange;

QVSyncElemList* SyncEngineHandler::queueStorage(int property) const
{
    DeviceDataManager* manager = m_device.dataManager();
    return manager && property >= 0 && property < 4 ? manager->syncEngineQueueList(property) : nullptr;
}

bool SyncEngineHandler::hasStorage(int property) const
{
    DeviceDataManager* manager = m_device.dataManager();
    return manager && property >= 0 && property < 4
        && (manager->syncEngineListRestsUnread(property) || manager->syncEngineList(property));
}

QList<syncpush::PushItem> SyncEngineHandler::allRecordsForEntity(const QString& entityName, QVSyncElemList& storage)
{
    QList<syncpush::PushItem> records;
    records.reserve(128);
    for (const QVariant& entry : storage.getAllRecords()) {
        const QVariantMap map = entry.toMap();
        const QVariantMap record = map.value(QVSyncEngineElem::kRecordDict).toMap();
        if (record.value(platform::ISyncRecordEntityNameKey).toString() == entityName)
            records.append({std::nullopt, map.value(QVSyncEngineElem::kRecordID).toString(), record});
    }
    return records;
}

void SyncEngineHandler::moveChangesForEntity(const QString& entityName, QList<syncpush::PushItem>& pending,
                                             QStringList& entities, QList<syncpush::PushItem>* target)
{
    // One pass: the entity's items move on in their order, the others stay
    // in theirs (removing items one by one from the middle would move the
    // rest each time).
    QList<syncpush::PushItem> kept;
    QStringList keptEntities;
    kept.reserve(pending.size());
    keptEntities.reserve(pending.size());
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (entities.at(i) == entityName) {
            if (target)
                target->append(std::move(pending[i]));
        } else {
            kept.append(std::move(pending[i]));
            keptEntities.append(entities.at(i));
        }
    }
    pending = std::move(kept);
    entities = std::move(keptEntities);
}

std::optional<SyncEngineHandler::PushPart> SyncEngineHandler::collectPush(int property, platform::ISyncSession& session,
                                                                          bool mustSlowSync)
{
    const QStringList names = getEntityNamesForProperty(property);
    if (mustSlowSync)
        session.clientWantsToPushAllRecordsForEntityNames(names);
    bool whole = false;
    for (const QString& name : names)
        whole = whole
            || (session.shouldPushChangesForEntityName(name) && session.shouldPushAllRecordsForEntityName(name));
    // A list resting unread pushes its queued changes from a list of only
    // the items they name (none when none are queued). It is read when the
    // hub asks for every record: with changes queued, first (their queue goes
    // as the read list's); else only for its records.
    const DeviceDataManager* manager = m_device.dataManager();
    const bool unread = manager && manager->syncEngineListRestsUnread(property);
    QVSyncElemList* queued = unread ? queueStorage(property) : nullptr;
    QVSyncElemList* list = !unread || (whole && queued) ? storage(property) : queued;
    if (!unread && !list)
        return std::nullopt;
    PushPart part;
    part.property = property;
    part.list = list;
    QList<syncpush::PushItem> pending;
    QStringList entities; // each pending change's entity, found once
    if (list) {
        const QList<SyncChange>& queue = list->changesForSyncEngine();
        const QList<quint64>& serials = list->changeSerialsForSyncEngine();
        part.collected = QSet<quint64>(serials.cbegin(), serials.cend());
        pending.reserve(queue.size());
        for (qsizetype i = 0; i < queue.size(); ++i)
            pending.append({queue.at(i), {}, {}, serials.at(i)});
        // A change without its record names its entity through its item;
        // the items of sub-records are found in one walk for all of them (a
        // walk each made a push of thousands of deletions of items already
        // gone hold the program for minutes).
        std::optional<QVSyncElemList::RecordOwners> owners;
        entities.reserve(queue.size());
        for (const SyncChange& change : queue) {
            const QVariantMap& record = change.record();
            entities.append(record.isEmpty() ? list->getCommandEntityName(change, &owners)
                                             : record.value(platform::ISyncRecordEntityNameKey).toString());
        }
        const QHash<QString, qint64>& phoneHeld = list->phoneEntriesHeldBeforeLoss();
        for (auto it = phoneHeld.cbegin(); it != phoneHeld.cend(); ++it) {
            if (names.contains(it.key()))
                session.clientHeldRecordsForEntityName(it.value(), it.key());
        }
        part.toldPhoneHeld = !phoneHeld.isEmpty();
    }
    QList<syncpush::PushItem>& outgoing = part.outgoing;
    outgoing.reserve(qMax<qsizetype>(128, pending.size()));
    for (const QString& name : names) {
        if (session.shouldPushChangesForEntityName(name) && session.shouldPushAllRecordsForEntityName(name))
            m_pushedWhole.insert(name);
    }
    syncpush::collect(
        session, names,
        [this, property, &part](const QString& name) {
            part.list = storage(property);
            return part.list ? allRecordsForEntity(name, *part.list) : QList<syncpush::PushItem>();
        },
        [list, &pending, &entities](const QString& name, QList<syncpush::PushItem>* target) {
            if (list)
                moveChangesForEntity(name, pending, entities, target);
        },
        outgoing);
    if (!pending.isEmpty()) {
        QStringList left;
        for (const auto& item : std::as_const(pending))
            left.append(item.identifier());
        synclog::xt(QStringLiteral("### theStorage changesForSyncEngine is not empty = %1").arg(left.join(u' ')));
        outgoing.append(pending);
    }
    // A temporary id is not known to the hub: never pushed, change or record.
    for (syncpush::PushItem& item : outgoing) {
        if (item.change && item.change->recordIdentifier().startsWith(QLatin1String("T-")))
            item = {std::nullopt, item.change->recordIdentifier(), {}};
    }
    return part;
}

void SyncEngineHandler::endPush(const PushPart& part)
{
    // A list left unread had no changes to send.
    if (part.list)
        m_sentParts.append({part.property, part.list, part.collected, part.toldPhoneHeld});
}

void SyncEngineHandler::settlePushes(bool committed)
{
    const QList<SentPart> parts = std::exchange(m_sentParts, {});
    if (!committed) {
        if (!parts.isEmpty())
            synclog::xt(QStringLiteral("[SyncEngineHandler] the session was not committed: its pushed changes stay "
                                       "queued for the next run"));
        return;
    }
    // Only a push the hub took and committed empties the queue: one that
    // failed, or whose session ended without a commit, leaves the changes
    // for the next run (the hub takes them again as the same records). What
    // was queued while a push in slices went on was not pushed: it stays for
    // the next run, wherever the queue lost a change meanwhile (an item back
    // from the trash takes its deletion back). A list made anew meanwhile
    // keeps its queue.
    for (const SentPart& part : parts) {
        QVSyncElemList* list = queueStorage(part.property);
        if (list && list == part.list) {
            list->removeChangesForSyncEngine(part.collected);
            if (part.toldPhoneHeld)
                list->forgetPhoneEntriesHeldBeforeLoss();
        }
    }
}

namespace {

const syncpush::PushLogTexts& handlerPushTexts()
{
    static const syncpush::PushLogTexts texts{
        QStringLiteral("-----[SyncEngineHandler sendData]: Change (%1): %2  "),
        QStringLiteral("-----[SyncEngineHandler sendData]: Record ID '%1' = %2"),
        QStringLiteral("#### ---- #### [SyncEngineHandler pushChangesToSyncSession] recID has Prefix T-")};
    return texts;
}

} // namespace

bool SyncEngineHandler::pushChangesToSyncSession(int property, platform::ISyncSession& session, bool mustSlowSync)
{
    const std::optional<PushPart> part = collectPush(property, session, mustSlowSync);
    if (!part)
        return false;
    const bool pushed = syncpush::send(session, part->outgoing, handlerPushTexts());
    endPush(*part);
    return pushed;
}

struct SyncEngineHandler::SlicedPush {
    std::shared_ptr<platform::ISyncSession> session;
    QList<int> properties; // still to collect
    std::optional<PushPart> part;
    qsizetype next = 0; // the part's next item
    bool pushed = false;
    std::function<void(bool)> done;
    std::function<void(const platform::Exception&)> failed;
};

void SyncEngineHandler::pushInSlices(const std::shared_ptr<platform::ISyncSession>& session,
                                     const QList<int>& properties, std::function<void(bool pushed)> done,
                                     std::function<void(const platform::Exception&)> failed)
{
    auto run = std::make_shared<SlicedPush>();
    run->session = session;
    run->properties = properties;
    run->done = std::move(done);
    run->failed = std::move(failed);
    continuePush(run);
}

void SyncEngineHandler::continuePush(const std::shared_ptr<SlicedPush>& run)
{
    try {
        qsizetype budget = kPushSliceItems;
        for (;;) {
            if (run->part && run->next < run->part->outgoing.size()) {
                if (budget <= 0)
                    break;
                const qsizetype end = qMin(run->part->outgoing.size(), run->next + budget);
                sendSlice(*run, end);
                budget -= end - run->next;
                run->next = end;
                continue;
            }
            if (run->part) {
                if (!run->part->outgoing.isEmpty())
                    run->pushed = true;
                endPush(*run->part);
                run->part.reset();
                // What comes next (the next property's collection, the
                // pull and the hub's commit) starts on a turn of its own
                // when this one sent items.
                if (budget < kPushSliceItems)
                    break;
            }
            if (run->properties.isEmpty()) {
                run->done(run->pushed);
                return;
            }
            const int property = run->properties.takeFirst();
            if (m_device.wantsSyncChangesFromDevice(property)) {
                run->part = collectPush(property, *run->session, false);
                run->next = 0;
            }
        }
    } catch (const platform::Exception& e) {
        run->failed(e);
        return;
    }
    // The rest on a later turn of the event loop, after a timer: calls
    // queued one after another would run back to back in one pass, before
    // the GUI thread's own timers and input.
    onNextTurn(QStringLiteral("continuePush"), [this, run] { continuePush(run); });
}

void SyncEngineHandler::sendSlice(SlicedPush& run, qsizetype end)
{
    PushPart& part = *run.part;
    // The first slice goes out as collected; between the later ones the list
    // may have taken a change back (an item restored from the trash drops its
    // deletion), which then never goes out. The list learns which changes
    // went out: one it takes back now is answered anew.
    QVSyncElemList* list = part.list ? queueStorage(part.property) : nullptr;
    if (list != part.list)
        list = nullptr;
    m_runSent = m_runSent || end > run.next;
    if (run.next == 0 || !list) {
        syncpush::sendItems(*run.session, part.outgoing, run.next, end, handlerPushTexts());
    } else {
        const QList<quint64>& queued = list->changeSerialsForSyncEngine();
        const QSet<quint64> still(queued.cbegin(), queued.cend());
        QList<syncpush::PushItem> slice;
        slice.reserve(end - run.next);
        for (qsizetype i = run.next; i < end; ++i) {
            const syncpush::PushItem& item = part.outgoing.at(i);
            if (item.serial == 0 || still.contains(item.serial))
                slice.append(item);
        }
        syncpush::sendItems(*run.session, slice, 0, slice.size(), handlerPushTexts());
    }
    if (list) {
        QSet<quint64> sent;
        for (qsizetype i = run.next; i < end; ++i)
            if (const quint64 serial = part.outgoing.at(i).serial)
                sent.insert(serial);
        list->noteChangesSentToSyncEngine(sent);
    }
}
