/*
 * Lets a sync client read and change its settings in the hub's store, read the store's records,
 * and settle changes the hub holds back for it. Apart from the constructor and the alert handler's
 * setter, the methods reach the hub through hub(), which throws once the client is unregistered or
 * the hub is gone. Held changes are applied as they are, turned into redeliveries, or dropped. The
 * first two ways claim the session, commit, take the held part, release the claim and only then
 * alert the others.
 */
#include "syncengine/ISyncClient.h"

#include "platform/Exception.h"
#include "syncengine/SyncEngineLog.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncHub.h"
#include "syncengine/SyncStore.h"

namespace platform {

// The hub is kept as a weak pointer, so a client object does not keep it alive; hub() locks it
// anew for each use.
ISyncClient::ISyncClient(std::weak_ptr<syncengine::SyncHub> hub, QString identifier)
    : m_hub(std::move(hub))
    , m_identifier(std::move(identifier))
{
}

QStringList ISyncClient::recordIdentifiersInTruthWithEntityNames(const QStringList& entityNames) const
{
    syncengine::SyncStore& store = hub()->store();
    const syncengine::SyncStore::ReadScope reading(store);
    QStringList ids;
    // The ids come grouped in the order of entityNames and are not merged, so an entity named
    // twice contributes its ids twice.
    for (const QString& entity : entityNames)
        ids += store.recordIdentifiers(entity);
    return ids;
}

QList<std::pair<QString, QVariantMap>> ISyncClient::recordsInTruthWithIdentifiers(const QStringList& ids) const
{
    syncengine::SyncStore& store = hub()->store();
    const syncengine::SyncStore::ReadScope reading(store);
    QList<std::pair<QString, QVariantMap>> records;
    records.reserve(ids.size());
    for (const QString& id : ids) {
        // An id without a record is skipped, so the result can be shorter than ids; that is why
        // each record is paired with its id.
        if (std::optional<QVariantMap> record = store.record(id))
            records.append({id, std::move(*record)});
    }
    return records;
}

std::shared_ptr<syncengine::SyncHub> ISyncClient::hub() const
{
    // Checked before the lock, so an unregistered client gets this error even when the hub is gone
    // as well.
    if (m_unregistered)
        throw Exception(ISyncInvalidArgumentsException,
                        QStringLiteral("client %1 is no longer registered").arg(m_identifier));
    std::shared_ptr<syncengine::SyncHub> hub = m_hub.lock();
    if (!hub)
        throw Exception(ISyncSessionUnavailableException, QStringLiteral("the sync hub is gone"));
    return hub;
}

namespace {

syncengine::ClientRow clientRow(syncengine::SyncHub& hub, const QString& identifier)
{
    std::optional<syncengine::ClientRow> row = hub.store().client(identifier);
    if (!row)
        throw Exception(ISyncInvalidArgumentsException, QStringLiteral("client %1 is not registered").arg(identifier));
    return *row;
}

// Reads the whole row, lets change alter it and writes it back, so the fields change leaves alone
// keep their stored values. An unregistered identifier throws before change runs.
void saveClientRow(syncengine::SyncHub& hub, const QString& identifier,
                   const std::function<void(syncengine::ClientRow&)>& change)
{
    syncengine::ClientRow row = clientRow(hub, identifier);
    change(row);
    hub.store().saveClient(row);
}

} // namespace

QStringList ISyncClient::supportedEntityNames() const
{
    return clientRow(*hub(), m_identifier).entities;
}

bool ISyncClient::isEnabledForEntityName(const QString& entityName) const
{
    return hub()->store().entityState(m_identifier, entityName).enabled;
}

void ISyncClient::setEnabled(bool enabled, const QStringList& entityNames)
{
    hub()->store().setEntitiesEnabled(m_identifier, entityNames, enabled);
}

QString ISyncClient::displayName() const
{
    return clientRow(*hub(), m_identifier).displayName;
}

void ISyncClient::setDisplayName(const QString& name)
{
    saveClientRow(*hub(), m_identifier, [&](syncengine::ClientRow& row) { row.displayName = name; });
}

QString ISyncClient::imagePath() const
{
    return clientRow(*hub(), m_identifier).imagePath;
}

void ISyncClient::setImagePath(const QString& path)
{
    saveClientRow(*hub(), m_identifier, [&](syncengine::ClientRow& row) { row.imagePath = path; });
}

void ISyncClient::setSyncAlertHandler(AlertHandler handler)
{
    // Only stored in this object, so it can be set without a hub, where the other setters would
    // throw.
    m_alertHandler = std::move(handler);
}

QDateTime ISyncClient::lastSyncDateForEntityName(const QString& entityName) const
{
    return hub()->store().entityState(m_identifier, entityName).lastSync;
}

void ISyncClient::setShouldReplaceClientRecords(bool replace, const QStringList& entityNames)
{
    hub()->store().setEntitiesReplace(m_identifier, entityNames, replace);
}

QString ISyncClient::heldChangesReason() const
{
    const syncengine::HeldSession* held = hub()->held(m_identifier);
    // An empty string also comes back when nothing is held.
    return held ? held->reason : QString();
}

QByteArray ISyncClient::heldChangesDigest() const
{
    return hub()->heldDigest(m_identifier);
}

// Commits the held part unchanged. False means that nothing was held or that its digest is no
// longer the one in shown; an empty shown skips that comparison. Both are checked before the
// claim, so this return has nothing to release.
bool ISyncClient::applyHeldChanges(const QByteArray& shown)
{
    const std::shared_ptr<syncengine::SyncHub> hub = this->hub();
    if (!hub->held(m_identifier) || (!shown.isEmpty() && hub->heldDigest(m_identifier) != shown))
        return false;
    const quint64 claim = hub->claimSession(m_identifier);
    QSet<QString> changed;
    try {
        // Taken only once written: a commit that fails leaves it waiting.
        const syncengine::HeldSession held = *hub->held(m_identifier);
        changed = hub->store().commit(held.commit);
        hub->takeHeld(m_identifier);
        syncengine::logLine(QStringLiteral("Held-back changes of %1 applied: %2").arg(m_identifier, held.reason));
    } catch (...) {
        // A failed commit must still give up the claim; the error then goes on to the caller, and
        // the others are not alerted.
        hub->releaseSession(m_identifier, claim);
        throw;
    }
    hub->releaseSession(m_identifier, claim);
    hub->alertOthers(m_identifier, changed);
    return true;
}

// Settles the held part in the hub's favour and returns, per entity, how many records go back to
// the client. An empty hash means it was settled with none to send back, nullopt that nothing was
// done.
std::optional<QHash<QString, int>> ISyncClient::keepHeldRecords(const QByteArray& shown)
{
    const std::shared_ptr<syncengine::SyncHub> hub = this->hub();
    if (!hub->held(m_identifier) || (!shown.isEmpty() && hub->heldDigest(m_identifier) != shown))
        return std::nullopt;
    const quint64 claim = hub->claimSession(m_identifier);
    QHash<QString, int> back;
    QSet<QString> changed;
    try {
        // A copy, because its reason is still logged after takeHeld has removed the held part.
        const syncengine::HeldSession held = *hub->held(m_identifier);
        syncengine::SyncStore& store = hub->store();
        syncengine::SessionCommit commit;
        commit.client = m_identifier;
        commit.finishedAt = held.commit.finishedAt;
        {
            // The braces end this read scope before the commit below.
            const syncengine::SyncStore::ReadScope reading(store);
            // The ops of records the hub holds are dropped, and those records
            // go back; the ops of records new to the hub (an add, and what
            // followed it) go in as they were.
            QSet<QString> stored;
            // A record's first op decides its side for all its later ones. With held ops modify A,
            // add N, modify N, delete A, where the hub has only A, both ops of N are committed in
            // order, both of A are dropped, and A is queued once.
            QSet<QString> fresh;
            QSet<QString> queued;
            for (const syncengine::StoreOp& op : held.commit.ops) {
                if (fresh.contains(op.recordId)) {
                    commit.ops.append(op);
                    continue;
                }
                if (stored.contains(op.recordId))
                    continue;
                if (!store.recordEntity(op.recordId)) {
                    fresh.insert(op.recordId);
                    commit.ops.append(op);
                    continue;
                }
                stored.insert(op.recordId);
                for (const auto& [entity, id] : store.recordWithSubRecords(op.recordId)) {
                    // A record may be reached both through a parent and by an op of its own;
                    // queued keeps it from being redelivered and counted twice.
                    if (queued.contains(id))
                        continue;
                    queued.insert(id);
                    commit.redeliveries.append({entity, id});
                    ++back[entity];
                }
            }
        }
        changed = store.commit(commit);
        hub->takeHeld(m_identifier);
        syncengine::logLine(QStringLiteral("Held-back changes of %1 not applied, %2 records go back to it: %3")
                                .arg(m_identifier)
                                .arg(commit.redeliveries.size())
                                .arg(held.reason));
    } catch (...) {
        hub->releaseSession(m_identifier, claim);
        throw;
    }
    hub->releaseSession(m_identifier, claim);
    hub->alertOthers(m_identifier, changed);
    return back;
}

namespace {

// Per entity, how many records of the hub the held part deletes (deleted) or
// changes and leaves (otherwise): a record's last op decides.
QHash<QString, int> heldCounts(syncengine::SyncStore& store, const syncengine::HeldSession& held, bool deleted)
{
    const syncengine::SyncStore::ReadScope reading(store);
    QHash<QString, SyncChange::Type> last;
    // Later ops overwrite earlier ones: a modify and then a delete of one record leave only the
    // delete, so it counts as a deletion and not as a change.
    for (const syncengine::StoreOp& op : held.commit.ops)
        last.insert(op.recordId, op.type);
    QHash<QString, int> counts;
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        if ((it.value() == SyncChange::Delete) != deleted)
            continue;
        // A record the hub does not hold has no entity here and is left out, such as one the held
        // part itself adds.
        if (const std::optional<QString> entity = store.recordEntity(it.key()))
            ++counts[*entity];
    }
    return counts;
}

} // namespace

QHash<QString, int> ISyncClient::heldDeletionCounts() const
{
    const std::shared_ptr<syncengine::SyncHub> hub = this->hub();
    const syncengine::HeldSession* held = hub->held(m_identifier);
    // The hash is empty both when nothing is held and when the held part deletes none of the hub's
    // records.
    return held ? heldCounts(hub->store(), *held, true) : QHash<QString, int>();
}

QHash<QString, int> ISyncClient::heldChangeCounts() const
{
    const std::shared_ptr<syncengine::SyncHub> hub = this->hub();
    const syncengine::HeldSession* held = hub->held(m_identifier);
    return held ? heldCounts(hub->store(), *held, false) : QHash<QString, int>();
}

void ISyncClient::dropHeldChanges()
{
    // What takeHeld returns is ignored: the held ops are not committed and no redelivery is queued
    // here, unlike in keepHeldRecords.
    hub()->takeHeld(m_identifier);
}

} // namespace platform
