/*
 * Runs one client's sync session through its phases: changes are pushed into memory, pending
 * changes of the hub are enumerated, handed over and accepted, and a finish gives both sides to
 * the store as one commit. Until then pushes exist only here, so a pull lays them over the stored
 * records to show the client the state after the finish. Acceptances count only once
 * clientCommittedAcceptedChanges has taken them over. The session holds a claim in the hub from
 * startSession to end(), which finishing, cancelling and destruction all reach.
 */
#include "syncengine/ISyncSession.h"

#include "platform/Clock.h"
#include "platform/DropElsewhere.h"
#include "platform/Exception.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/MassChangeGuard.h"
#include "syncengine/SyncEngineLog.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncEngineSettings.h"
#include "syncengine/SyncHub.h"
#include "syncengine/SyncValues.h"

#include <algorithm>

namespace platform {

using syncengine::PendingChange;
using syncengine::SessionCommit;
using syncengine::StoreOp;

namespace {

// A session holding at least this many pushed or pulled changes frees them
// elsewhere.
constexpr qsizetype kChangesFreedElsewhere = 1000;

} // namespace

// Fixes what the session works with at its start: the enabled entities and their slow and replace
// flags are read once, so a later setEnabled does not alter a running session. Names that are
// unknown, disabled or repeated are left out silently, and a session may end up with no entity at
// all.
std::shared_ptr<ISyncSession> ISyncSession::startSession(const std::shared_ptr<ISyncClient>& client,
                                                         const QStringList& entityNames)
{
    if (!client)
        throw Exception(ISyncInvalidArgumentsException, QStringLiteral("a session needs a client"));
    syncengine::SyncStore& store = client->hub()->store();
    const QStringList supported = client->supportedEntityNames();
    QHash<QString, syncengine::EntityState> enabled;
    {
        const syncengine::SyncStore::ReadScope reading(store);
        for (const QString& entity : supported) {
            const syncengine::EntityState state = store.entityState(client->clientIdentifier(), entity);
            if (state.enabled)
                enabled.insert(entity, state);
        }
    }
    QStringList entities;
    QSet<QString> slow;
    QSet<QString> replace;
    for (const QString& entity : entityNames) {
        const auto state = enabled.constFind(entity);
        // The caller's order is kept: asked for A, B, A with B disabled, the session covers just
        // A.
        if (state == enabled.cend() || entities.contains(entity))
            continue;
        entities.append(entity);
        if (state->slow)
            slow.insert(entity);
        if (state->replace)
            replace.insert(entity);
    }
    // Claimed after the reads, so that a store that raises leaves no claim behind. The token is
    // kept in the session because end() needs it to release this very claim.
    const quint64 token = client->hub()->claimSession(client->clientIdentifier());
    auto session = std::make_shared<ISyncSession>(client, entities, slow, replace);
    session->m_claim = token;
    session->m_supported = QSet<QString>(supported.cbegin(), supported.cend());
    // This set holds all enabled entities of the client, not just the session's own. keep() checks
    // against it, so a change of an enabled entity that was not asked for is still taken.
    const QList<QString> enabledNames = enabled.keys();
    session->m_enabled = QSet<QString>(enabledNames.cbegin(), enabledNames.cend());
    return session;
}

std::shared_ptr<ISyncSession> ISyncSession::beginSessionWithClient(const std::shared_ptr<ISyncClient>& client,
                                                                   const QStringList& entityNames,
                                                                   const QDateTime& beforeDate)
{
    // An invalid date means no deadline. A deadline already past answers null before anything is
    // claimed, so there is nothing to release.
    if (beforeDate.isValid() && beforeDate < Clock::instance().currentDateTime())
        return nullptr;
    return startSession(client, entityNames);
}

void ISyncSession::beginSessionInBackgroundWithClient(const std::shared_ptr<ISyncClient>& client,
                                                      const QStringList& entityNames, SessionCallback callback)
{
    // The session starts at once, so a refusal is raised to the caller here and not through the
    // callback. The queued call holds the session alive until it runs, and stays silent when the
    // session was finished or cancelled in between.
    std::shared_ptr<ISyncSession> session = startSession(client, entityNames);
    runloop::performOnMainThread([session, callback = std::move(callback)] {
        if (!session->isFinished() && callback)
            callback(session->client(), session);
    });
}

// Expects entity names already filtered as startSession does it. The claim and the sets of
// supported and enabled entities are filled in afterwards; without them keep() would refuse every
// push.
ISyncSession::ISyncSession(std::shared_ptr<ISyncClient> client, QStringList entityNames, QSet<QString> slow,
                           QSet<QString> replace)
    : m_client(std::move(client))
    , m_entities(std::move(entityNames))
    , m_slow(std::move(slow))
    , m_replace(std::move(replace))
{
}

ISyncSession::~ISyncSession()
{
    // A session let go without a finish counts as cancelled: its pushes are never written, but its
    // claim must still be given back.
    if (m_state != State::Ended)
        end();
}

void ISyncSession::end()
{
    // Set first, because the destructor calls end() for any other state and the claim is to be
    // released once.
    m_state = State::Ended;
    // A first push of a large folder, or a first pull of a large hub, leaves
    // tens of thousands of records here: they are freed on another thread.
    if (m_ops.size() + m_toDeliver.size() + m_delivered.size() >= kChangesFreedElsewhere)
        dropElsewhere(std::exchange(m_ops, {}), std::exchange(m_opIndex, {}), std::exchange(m_toDeliver, {}),
                      std::exchange(m_delivered, {}));
    // The weak pointer is locked directly since the hub may be gone before the session; then no
    // claim is left to release. The destructor comes through here too, so a missing hub must not
    // raise.
    if (const std::shared_ptr<syncengine::SyncHub> hub = m_client->m_hub.lock())
        hub->releaseSession(m_client->clientIdentifier(), m_claim);
}

// Never returns, and callers rely on that: normalizedSet reads its optional right after the check.
// The state is left as it was, so a refused call does not end the session; the caller may go on or
// cancel.
void ISyncSession::refuse(const QString& reason) const
{
    const QString message = QStringLiteral("Session of %1: %2").arg(m_client->clientIdentifier(), reason);
    syncengine::logLine(message);
    throw Exception(ISyncInvalidArgumentsException, message);
}

// Tells two mistakes apart by exception: a call on an ended session raises
// ISyncSessionUnavailableException, a call in the wrong phase ISyncInvalidArgumentsException. A
// pushChange after the pull was prepared, for instance, is refused as not allowed in the pull
// phase.
void ISyncSession::requireState(State state, const char* call) const
{
    if (m_state == state)
        return;
    if (m_state == State::Ended)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("%1: the session has ended").arg(QString::fromLatin1(call)));
    refuse(QStringLiteral("%1 is not allowed in the %2 phase")
               .arg(QString::fromLatin1(call),
                    m_state == State::Pushing   ? QStringLiteral("push")
                    : m_state == State::Pulling ? QStringLiteral("pull")
                                                : QStringLiteral("finish")));
}

bool ISyncSession::shouldPushChangesForEntityName(const QString& entityName) const
{
    return m_entities.contains(entityName);
}

// True when the stored state asked for a slow sync at the start, or when the client asked for one
// itself during the push.
bool ISyncSession::shouldPushAllRecordsForEntityName(const QString& entityName) const
{
    return m_entities.contains(entityName) && m_slow.contains(entityName);
}

// Marks entities slow for this session, which also makes the pull hand over every record of them
// as an add. Allowed only while pushing, since the pull reads the marks; names outside the session
// are ignored.
void ISyncSession::clientWantsToPushAllRecordsForEntityNames(const QStringList& entityNames)
{
    requireState(State::Pushing, "clientWantsToPushAllRecordsForEntityNames");
    for (const QString& entity : entityNames) {
        if (m_entities.contains(entity))
            m_slow.insert(entity);
    }
}

// Looks for the entity where it is most certain first. What this session pushed comes before the
// store, because a record added a moment ago is not stored yet and a following modify may not name
// its entity. An add skips the store and must name its entity itself, in a set change or else in
// its record. An empty answer means none was found.
QString ISyncSession::entityForChange(const SyncChange& change) const
{
    if (const auto it = m_pushedEntities.constFind(change.recordIdentifier()); it != m_pushedEntities.cend())
        return *it;
    if (change.type() != SyncChange::Add) {
        if (std::optional<QString> stored = m_client->hub()->store().recordEntity(change.recordIdentifier()))
            return *stored;
    }
    for (const QVariant& entry : change.changes()) {
        const QVariantMap property = entry.toMap();
        if (property.value(ISyncChangePropertyNameKey).toString() == ISyncRecordEntityNameKey
            && property.value(ISyncChangePropertyActionKey).toString() == ISyncChangePropertySet)
            return property.value(ISyncChangePropertyValueKey).toString();
    }
    return change.record().value(ISyncRecordEntityNameKey).toString();
}

// Builds the stored form of one property. An invalid value stands for no value and becomes a
// clear, while a valid one must be expressible in a property list. The name is checked first, as
// the store could not write one that is no XML text.
QVariant ISyncSession::normalizedSet(const QString& name, const QVariant& value, const QString& recordId) const
{
    if (name.isEmpty() || !plist::isXmlText(name))
        refuse(QStringLiteral("a property change of record '%1' has no name that can be stored").arg(recordId));
    if (!value.isValid())
        return SyncChange::clearChange(name);
    const std::optional<QVariant> normal = syncengine::normalizedValue(value);
    if (!normal)
        refuse(QStringLiteral("property '%1' of record '%2' holds no property-list value (%3)")
                   .arg(name, recordId, QString::fromLatin1(value.typeName())));
    return SyncChange::setChange(name, *normal);
}

// Checks each entry and rebuilds it, so that only known keys and normalized values go on. A clear
// passes through normalizedSet with an invalid value and so gets the same name check. One bad
// entry refuses the whole change, since nothing is kept before the list is complete.
QVariantList ISyncSession::normalizedChanges(const QVariantList& changes, const QString& recordId) const
{
    QVariantList result;
    result.reserve(changes.size());
    for (const QVariant& entry : changes) {
        if (entry.typeId() != QMetaType::QVariantMap)
            refuse(QStringLiteral("a property change of record '%1' is no dictionary").arg(recordId));
        const QVariantMap property = entry.toMap();
        const QString name = property.value(ISyncChangePropertyNameKey).toString();
        const QString action = property.value(ISyncChangePropertyActionKey).toString();
        if (action == ISyncChangePropertySet)
            result.append(normalizedSet(name, property.value(ISyncChangePropertyValueKey), recordId));
        else if (action == ISyncChangePropertyClear)
            result.append(normalizedSet(name, QVariant(), recordId));
        else if (name.isEmpty() || !plist::isXmlText(name))
            refuse(QStringLiteral("a property change of record '%1' has no name that can be stored").arg(recordId));
        else
            refuse(QStringLiteral("property '%1' of record '%2' has the unknown action '%3'").arg(name, recordId, action));
    }
    return result;
}

// Last step of every push. An entity the description does not name is the caller's mistake and
// raises; a disabled one is a setting of the user's side, so its change is logged and dropped
// while the session goes on.
void ISyncSession::keep(SyncChange::Type type, const QString& recordId, const QString& entity, QVariantList changes)
{
    if (!m_supported.contains(entity))
        refuse(QStringLiteral("record '%1' is of entity '%2', which the client's description does not name")
                   .arg(recordId, entity));
    if (!m_enabled.contains(entity)) {
        syncengine::logLine(QStringLiteral("Session of %1: change of record '%2' dropped, entity '%3' is disabled")
                                .arg(m_client->clientIdentifier(), recordId, entity));
        return;
    }
    // The index is noted before the append, when the size is still the position the change will
    // take: with two changes held, the next is number 2. Changes are only ever appended while
    // pushing, so the positions stay true and delivery() finds a record's changes without a
    // search.
    m_opIndex[recordId].append(int(m_ops.size()));
    m_ops.append(StoreOp{type, recordId, entity, std::move(changes)});
    m_pushedEntities.insert(recordId, entity);
}

void ISyncSession::pushChange(const SyncChange& change)
{
    requireState(State::Pushing, "pushChange");
    const QString& id = change.recordIdentifier();
    if (id.isEmpty())
        refuse(QStringLiteral("a change without a record identifier"));
    if (change.type() != SyncChange::Add && change.type() != SyncChange::Modify && change.type() != SyncChange::Delete)
        refuse(QStringLiteral("change of record '%1' has the unknown type %2").arg(id).arg(int(change.type())));
    const QString entity = entityForChange(change);
    if (entity.isEmpty()) {
        // Neither this session nor the store knows the record, so there is nothing to delete. Adds
        // and modifies without an entity are refused instead, as their content would be lost.
        if (change.type() == SyncChange::Delete) {
            syncengine::logLine(QStringLiteral("Session of %1: delete of unknown record '%2' dropped")
                                    .arg(m_client->clientIdentifier(), id));
            return;
        }
        refuse(QStringLiteral("change of record '%1' names no entity").arg(id));
    }
    QVariantList changes;
    if (change.type() != SyncChange::Delete) {
        // Listed changes take precedence, and the record is used only when the list is empty; then
        // each of its fields becomes a set. A delete carries no properties.
        if (!change.changes().isEmpty()) {
            changes = normalizedChanges(change.changes(), id);
        } else {
            for (auto it = change.record().cbegin(); it != change.record().cend(); ++it)
                changes.append(SyncChange::setChange(it.key(), it.value()));
            changes = normalizedChanges(changes, id);
        }
    }
    keep(change.type(), id, entity, std::move(changes));
}

// Pushes a whole record as an add, even if the hub has it already. The entity must stand in the
// record itself; neither earlier pushes nor the store are asked. Fields without a valid value go
// in as clears.
void ISyncSession::pushChangesFromRecord(const QVariantMap& record, const QString& recordIdentifier)
{
    requireState(State::Pushing, "pushChangesFromRecord");
    if (recordIdentifier.isEmpty())
        refuse(QStringLiteral("a record without an identifier"));
    const QString entity = record.value(ISyncRecordEntityNameKey).toString();
    if (entity.isEmpty())
        refuse(QStringLiteral("record '%1' names no entity").arg(recordIdentifier));
    QVariantList changes;
    changes.reserve(record.size());
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        changes.append(normalizedSet(it.key(), it.value(), recordIdentifier));
    keep(SyncChange::Add, recordIdentifier, entity, std::move(changes));
}

void ISyncSession::expectPushes(qsizetype records)
{
    // A hint, estimated from what the caller has pushed so far: a few
    // cards with very many numbers must not make room for millions.
    constexpr qsizetype kMostRecordsExpected = qsizetype{1} << 18;
    // The cap is 262144 records: a hint of a million makes room for that many, a negative one for
    // none. Only the room is limited, and further pushes are still taken.
    records = std::clamp<qsizetype>(records, 0, kMostRecordsExpected);
    m_ops.reserve(m_ops.size() + records);
    m_opIndex.reserve(m_opIndex.size() + records);
    m_pushedEntities.reserve(m_pushedEntities.size() + records);
}

void ISyncSession::clientHeldRecordsForEntityName(qint64 count, const QString& entityName)
{
    requireState(State::Pushing, "clientHeldRecordsForEntityName");
    // The count goes to the mass change guard at the finish. Zero is a real answer and is kept, a
    // negative count or an empty name is ignored, and a later count for the same entity replaces
    // the earlier.
    if (count >= 0 && !entityName.isEmpty())
        m_clientHeld.insert(entityName, count);
}

// Shows the store as it is, without this session's pushes, which are not written before the
// finish. Usable in any phase until the session has ended; entities outside the session are
// skipped.
QHash<QString, QVariantMap> ISyncSession::snapshotOfRecordsInTruthWithEntityNames(const QStringList& entityNames) const
{
    if (m_state == State::Ended)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("snapshotOfRecordsInTruthWithEntityNames: the session has ended"));
    syncengine::SyncStore& store = m_client->hub()->store();
    const syncengine::SyncStore::ReadScope reading(store);
    QHash<QString, QVariantMap> records;
    for (const QString& entity : entityNames) {
        if (!m_entities.contains(entity))
            continue;
        for (const QString& id : store.recordIdentifiers(entity)) {
            if (std::optional<QVariantMap> record = store.record(id))
                records.insert(id, std::move(*record));
        }
    }
    return records;
}

// No value and an empty set differ: the empty set says that nothing changed, no value that at
// least one entity has no position yet, so that there is no point to count changes from. One such
// entity settles the answer for all.
std::optional<QSet<QString>> ISyncSession::recordsChangedSinceLastPullForEntityNames(
    const QStringList& entityNames) const
{
    if (m_state == State::Ended)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("recordsChangedSinceLastPullForEntityNames: the session has ended"));
    syncengine::SyncStore& store = m_client->hub()->store();
    const syncengine::SyncStore::ReadScope reading(store);
    QSet<QString> changed;
    for (const QString& entity : entityNames) {
        if (!m_entities.contains(entity))
            continue;
        const syncengine::EntityState state = store.entityState(m_client->clientIdentifier(), entity);
        if (!state.position)
            return std::nullopt;
        for (const syncengine::PendingChange& pending :
             store.pendingChanges(m_client->clientIdentifier(), entity, *state.position))
            changed.insert(pending.recordId);
    }
    return changed;
}

void ISyncSession::prepareToPullChangesInBackgroundForEntityNames(const QStringList& entityNames,
                                                                 SessionCallback callback)
{
    requireState(State::Pushing, "prepareToPullChangesInBackgroundForEntityNames");
    // Only these entities can be enumerated later. Names outside the session are ignored, and an
    // empty list gives a pull phase that hands over nothing.
    for (const QString& entity : entityNames) {
        if (m_entities.contains(entity))
            m_pullEntities.insert(entity);
    }
    // Changed at once and not in the callback, so pushes are refused from here on. The callback
    // runs only if the session is still pulling by then; one cancelled meanwhile is not reported.
    m_state = State::Pulling;
    runloop::performOnMainThread([session = shared_from_this(), callback = std::move(callback)] {
        if (session->m_state == State::Pulling && callback)
            callback(session->client(), session);
    });
}

// Before the pull is prepared this answers for all entities of the session, afterwards only for
// those named there. With A and B in the session and only A prepared, B changes from true to
// false.
bool ISyncSession::shouldPullChangesForEntityName(const QString& entityName) const
{
    return m_state == State::Pulling ? m_pullEntities.contains(entityName) : m_entities.contains(entityName);
}

bool ISyncSession::shouldReplaceAllRecordsOnClientForEntityName(const QString& entityName) const
{
    return shouldPullChangesForEntityName(entityName) && m_replace.contains(entityName);
}

// What the pull hands over for one pending change, seen as the store will be
// after this session's finish: the session's own pushes win, so a property
// it pushed is not sent back, and a record it deleted is not sent at all.
std::optional<SyncChange> ISyncSession::delivery(const PendingChange& pending)
{
    // The session's pushes of this record are replayed into sets, the final value per property,
    // and touched, the names it pushed. A cleared property stays in sets with an invalid value, so
    // that the overlay below removes it and does not take it for untouched.
    QVariantMap sets;
    QSet<QString> touched;
    bool deleted = false;
    bool added = false;
    // The positions are in push order, so the last change wins: a delete followed by an add leaves
    // the record alive with only the values pushed after the delete.
    for (const int index : m_opIndex.value(pending.recordId)) {
        const StoreOp& op = m_ops.at(index);
        if (op.type == SyncChange::Delete) {
            deleted = true;
            sets.clear();
            continue;
        }
        deleted = false;
        added = added || op.type == SyncChange::Add;
        for (const QVariant& entry : op.changes) {
            const QVariantMap property = entry.toMap();
            const QString name = property.value(ISyncChangePropertyNameKey).toString();
            touched.insert(name);
            if (property.value(ISyncChangePropertyActionKey).toString() == ISyncChangePropertySet)
                sets.insert(name, property.value(ISyncChangePropertyValueKey));
            else
                sets.insert(name, QVariant());
        }
    }
    if (deleted)
        return std::nullopt;
    // An add of this session brings the record back after the other side's delete, so the delete
    // is not handed over. A mere modify does not save it, and the client is told to delete.
    if (pending.type == SyncChange::Delete) {
        if (added)
            return std::nullopt;
        return SyncChange(SyncChange::Delete, pending.recordId);
    }
    std::optional<QVariantMap> record = m_client->hub()->store().record(pending.recordId);
    if (!record)
        return std::nullopt;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        // The entity name of the stored record stands; a push cannot move a record to another
        // entity in what the client sees.
        if (it.key() == ISyncRecordEntityNameKey)
            continue;
        if (it.value().isValid())
            record->insert(it.key(), it.value());
        else
            record->remove(it.key());
    }
    QVariantList changes;
    // An add describes the full record, the session's own values included, since the client may be
    // replacing everything it has. The entity name goes first, ahead of the other fields.
    if (pending.type == SyncChange::Add) {
        changes.append(SyncChange::setChange(ISyncRecordEntityNameKey, record->value(ISyncRecordEntityNameKey)));
        for (auto it = record->cbegin(); it != record->cend(); ++it) {
            if (it.key() != ISyncRecordEntityNameKey)
                changes.append(SyncChange::setChange(it.key(), it.value()));
        }
    } else {
        // A modify sends only what others changed. With a and b pending and a pushed by this
        // session, only b goes out, as a set if the record still holds it and as a clear if not.
        // With only a pending nothing is left and the change is skipped.
        for (const QString& name : pending.names) {
            if (touched.contains(name))
                continue;
            const auto value = record->constFind(name);
            changes.append(value != record->cend() ? SyncChange::setChange(name, *value) : SyncChange::clearChange(name));
        }
        if (changes.isEmpty())
            return std::nullopt;
    }
    return SyncChange(pending.type, pending.recordId, changes, *record);
}

QList<SyncChange> ISyncSession::changeEnumeratorForEntityNames(const QStringList& entityNames)
{
    enumerateChangesForEntityNames(entityNames);
    return nextPulledChanges(pulledChangesLeft());
}

// Queues the pending changes and hands over none; nextPulledChanges takes them from the queue. The
// answer counts queued entries, some of which may turn out to need no delivery.
qsizetype ISyncSession::enumerateChangesForEntityNames(const QStringList& entityNames)
{
    requireState(State::Pulling, "changeEnumeratorForEntityNames");
    syncengine::SyncStore& store = m_client->hub()->store();
    const QString& client = m_client->clientIdentifier();
    const syncengine::SyncStore::ReadScope reading(store);
    QSet<QString> done;
    for (const QString& entity : entityNames) {
        if (!m_pullEntities.contains(entity) || done.contains(entity))
            continue;
        done.insert(entity);
        const syncengine::EntityState state = store.entityState(client, entity);
        // The point this pull reaches, read under the same scope as the changes themselves. It
        // goes into the entity's Pull, so changes with later numbers are left for a later session.
        const qint64 sequence = store.lastSequence();
        QList<PendingChange> pending;
        if (!state.position)
            store.pinPosition(client, entity, sequence);
        // Replacing, a slow sync and a missing position all need every record, so the change log
        // is passed over and each record is queued as an add. Otherwise only what came after the
        // client's position is queued.
        if (m_replace.contains(entity) || m_slow.contains(entity) || !state.position) {
            for (const QString& id : store.recordIdentifiers(entity))
                pending.append(PendingChange{id, SyncChange::Add, {}});
        } else {
            pending = store.pendingChanges(client, entity, *state.position);
        }
        m_toDeliver.reserve(m_toDeliver.size() + pending.size());
        for (PendingChange& change : pending)
            m_toDeliver.append(Delivered{entity, std::move(change)});
        // Only a proposal at this point, with nothing to requeue: the commit sees it once
        // clientCommittedAcceptedChanges has moved it to m_committed.
        m_enumerated.insert(entity, SessionCommit::Pull{entity, sequence, m_replace.contains(entity), {}});
    }
    return pulledChangesLeft();
}

QList<SyncChange> ISyncSession::nextPulledChanges(qsizetype count)
{
    requireState(State::Pulling, "nextPulledChanges");
    // Per change a record or two are read: in one read transaction of the
    // store they cost no lock and file check each.
    const syncengine::SyncStore::ReadScope reading(m_client->hub()->store());
    QList<SyncChange> result;
    // The count limits the queue entries looked at, not the changes returned: of 10 entries with 3
    // skipped, 7 come back. An empty answer is therefore no sign that the queue is done. A
    // negative count looks at none.
    const qsizetype end = qMin(m_toDeliver.size(), m_nextToDeliver + qMax<qsizetype>(count, 0));
    for (; m_nextToDeliver < end; ++m_nextToDeliver) {
        const Delivered& next = m_toDeliver.at(m_nextToDeliver);
        std::optional<SyncChange> delivered = delivery(next.change);
        // A skipped entry does not enter m_delivered, so the client cannot accept it and it is not
        // requeued as unaccepted.
        if (!delivered)
            continue;
        m_delivered.insert(next.change.recordId, next);
        result.append(std::move(*delivered));
    }
    // Starts the queue afresh for a later enumeration. m_delivered has its own copies, so
    // acceptance still works after this.
    if (m_nextToDeliver == m_toDeliver.size()) {
        m_toDeliver.clear();
        m_nextToDeliver = 0;
    }
    return result;
}

void ISyncSession::clientAcceptedChangesForRecordWithIdentifier(const QString& recordIdentifier,
                                                                const QVariantMap&,
                                                                const QString& newRecordIdentifier)
{
    requireState(State::Pulling, "clientAcceptedChangesForRecordWithIdentifier");
    // Only changes handed over by this session can be accepted; any other identifier is ignored
    // without an error.
    const auto delivered = m_delivered.constFind(recordIdentifier);
    if (delivered == m_delivered.cend())
        return;
    if (!newRecordIdentifier.isEmpty() && newRecordIdentifier != recordIdentifier) {
        // A new identifier must be storable and free everywhere: not given to another record here,
        // not pushed in this session, not in the store. Otherwise two records would share one
        // identifier. A deleted record has nothing left to rename.
        if (delivered->change.type == SyncChange::Delete || !plist::isXmlText(newRecordIdentifier)
            || m_renames.contains(newRecordIdentifier) || m_pushedEntities.contains(newRecordIdentifier)
            || m_client->hub()->store().recordEntity(newRecordIdentifier))
            refuse(QStringLiteral("record '%1' cannot take the identifier '%2'").arg(recordIdentifier, newRecordIdentifier));
        // Keyed by the new identifier, which lets the check above see at once that it is taken.
        m_renames.insert(newRecordIdentifier, recordIdentifier);
    }
    m_accepted.insert(recordIdentifier);
}

void ISyncSession::clientCommittedAcceptedChanges()
{
    requireState(State::Pulling, "clientCommittedAcceptedChanges");
    // Each entity's Pull starts from the untouched proposal, so a second call works out the
    // requeue anew and adds nothing twice. Of 5 deliverable changes with 3 handed over and 2
    // accepted, the 1 unaccepted and the 2 still queued are requeued.
    for (auto it = m_enumerated.cbegin(); it != m_enumerated.cend(); ++it) {
        SessionCommit::Pull pull = *it;
        for (auto d = m_delivered.cbegin(); d != m_delivered.cend(); ++d) {
            if (d->entity == it.key() && !m_accepted.contains(d.key()))
                pull.requeue.append(d->change);
        }
        // Those never handed over come again too.
        for (qsizetype i = m_nextToDeliver; i < m_toDeliver.size(); ++i) {
            if (m_toDeliver.at(i).entity == it.key())
                pull.requeue.append(m_toDeliver.at(i).change);
        }
        m_committed.insert(it.key(), pull);
    }
    // Acceptances after this point count only if the call is made again. Without any call the
    // finish carries no pulls and no renames.
    m_committedAccepted = m_accepted;
}

// A finished session on its way into the store.
struct ISyncSession::Finish {
    // Held strongly, because the finish still needs the hub after the session has ended.
    std::shared_ptr<syncengine::SyncHub> hub;
    syncengine::SessionCommit commit;
    // The part the guard took out. It stays here until the rest is written, so a failed write
    // leaves nothing new waiting in the hub.
    std::optional<syncengine::HeldSession> held;
    // What the session settled of the client's records (its changes that
    // go in, the changes it took): what was held of them is held no more.
    QList<syncengine::Settled> settled;
};

// Gathers the commit without writing it, and does not change the state on success; the caller does
// that. A finish is allowed from the push phase too, and then there is no pull to commit.
ISyncSession::Finish ISyncSession::prepareFinish(const char* call)
{
    if (m_state == State::Ended)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("%1: the session has ended").arg(QString::fromLatin1(call)));
    if (m_state == State::Finishing)
        refuse(QStringLiteral("%1: the session is being finished").arg(QString::fromLatin1(call)));
    Finish finish;
    finish.hub = m_client->hub();
    syncengine::SessionCommit& commit = finish.commit;
    commit.client = m_client->clientIdentifier();
    commit.finishedAt = Clock::instance().currentDateTime();
    // Lent to the commit and taken back before the session ends, so that
    // end() holds their last reference and frees them elsewhere.
    commit.ops = std::exchange(m_ops, {});
    commit.syncedEntities = m_entities;
    commit.pulls = m_committed.values();
    // A rename counts only when its acceptance was committed. The map goes from new to old, while
    // the commit takes old first: an entry new1 to old1 becomes the pair old1, new1.
    for (auto it = m_renames.cbegin(); it != m_renames.cend(); ++it) {
        if (m_committedAccepted.contains(it.value()))
            commit.renames.append({it.value(), it.key()});
    }
    // The guard holds back the part of a session that would delete or change
    // too much of what the hub holds for an entity: the rest is applied, the
    // held part waits in the hub for the user's word, and the hub does not
    // write its records back over the client's side meanwhile.
    try {
        // Allowed mass changes skip the guard altogether. With the guard merely switched off,
        // holdGuarded is still called, just without a threshold.
        if (m_userAllowedMassChanges)
            finish.held = std::nullopt;
        else
            finish.held = syncengine::holdGuarded(finish.hub->store(), commit,
                                                  syncengine::isMassChangeGuardOn()
                                                      ? std::optional<int>(syncengine::massChangeThreshold())
                                                      : std::nullopt,
                                                  m_client->asksUserAboutHeldChanges(), m_clientHeld);
    } catch (const Exception& e) {
        // The session cannot go on once its changes have moved into the commit, so it ends here,
        // releases its claim and reports the same exception as a failed write.
        end();
        throw Exception(ISyncSessionUnavailableException, e.reason());
    }
    // Read after the guard has run, so that a change it held back is not counted as settled. An
    // add or a delete settles the whole record, a modify only the properties it names.
    for (const StoreOp& op : std::as_const(commit.ops)) {
        syncengine::Settled settled{op.recordId, op.type != SyncChange::Modify, {}};
        for (const QVariant& entry : op.changes)
            settled.names.insert(entry.toMap().value(ISyncChangePropertyNameKey).toString());
        finish.settled.append(std::move(settled));
    }
    // For a client that takes records whole, even a pulled modify of one property settles
    // everything held of that record.
    const bool whole = m_client->takesPulledRecordsWhole();
    for (const QString& id : std::as_const(m_committedAccepted)) {
        const auto delivered = m_delivered.constFind(id);
        if (delivered == m_delivered.cend())
            continue;
        const PendingChange& change = delivered->change;
        finish.settled.append(syncengine::Settled{
            id, whole || change.type != SyncChange::Modify, QSet<QString>(change.names.cbegin(), change.names.cend())});
    }
    return finish;
}

// Ends the session before anything here can raise, so the claim is released whether the write
// succeeded or not. Only after a successful write are the others alerted and the held changes
// brought up to date.
void ISyncSession::endFinish(Finish& finish, const QSet<QString>& changed, const std::optional<Exception>& failure)
{
    m_ops = std::move(finish.commit.ops);
    end();
    if (failure) {
        syncengine::logLine(
            QStringLiteral("Session of %1 could not be finished: %2").arg(finish.commit.client, failure->reason()));
        throw Exception(ISyncSessionUnavailableException, failure->reason());
    }
    finish.hub->alertOthers(finish.commit.client, changed);
    // The commit is already written, so a failure here is only logged; raising would tell the
    // caller that the finish had failed. It comes before hold(), so settling deals only with what
    // waited from earlier sessions.
    try {
        finish.hub->settleHeld(finish.commit.client, finish.settled);
    } catch (const Exception& e) {
        syncengine::logLine(QStringLiteral("Held-back changes of %1 could not be settled: %2")
                                .arg(finish.commit.client, e.reason()));
    }
    if (finish.held) {
        syncengine::logLine(
            QStringLiteral("Session of %1 held back in part: %2").arg(finish.commit.client, finish.held->reason));
        finish.hub->hold(std::move(*finish.held));
        // The words of the whole part that waits now, with what waited before.
        const syncengine::HeldSession* waiting = finish.hub->held(finish.commit.client);
        // Raised although the rest of the session is written and the others are alerted, so a
        // caller must not treat it as a failed write and push everything again.
        throw Exception(ISyncMassChangeException, waiting ? waiting->reason : QString());
    }
}

void ISyncSession::finishSyncing()
{
    Finish finish = prepareFinish("finishSyncing");
    QSet<QString> changed;
    std::optional<Exception> failure;
    // The failure is carried on instead of leaving here, since endFinish has to take the changes
    // back and end the session either way.
    try {
        changed = finish.hub->store().commit(finish.commit);
    } catch (const Exception& e) {
        failure = e;
    }
    endFinish(finish, changed, failure);
}

std::shared_ptr<WorkerTask> ISyncSession::finishSyncingInBackground(std::function<void(std::optional<Exception>)> done)
{
    auto finish = std::make_shared<Finish>();
    // An error while preparing also arrives through done, by way of a task with no work, so the
    // caller has one place to look. A second call during a finish is refused this way, and the
    // first goes on undisturbed.
    try {
        *finish = prepareFinish("finishSyncingInBackground");
    } catch (const Exception& e) {
        return WorkerTask::start({}, [done = std::move(done), e] { done(e); });
    }
    // From now on pushes, pulls and another finish are refused, and cancelSyncing does nothing,
    // because the commit is with the store.
    m_state = State::Finishing;
    // The follow-up holds the session: it ends once its write has.
    return finish->hub->store().commitInBackground(
        std::exchange(finish->commit, {}),
        [self = shared_from_this(), finish, done = std::move(done)](syncengine::SyncStore::CommitOutcome outcome) {
            // The commit was moved to the store for the write and comes back with the outcome.
            // endFinish needs it for the client's name and for the changes it returns to the
            // session.
            finish->commit = std::move(outcome.commit);
            std::optional<Exception> failure;
            try {
                // Raises both for a failed write and for a part held back. Here no caller could
                // catch that, so either one is passed to done, which gets no value when everything
                // went in.
                self->endFinish(*finish, outcome.changed, outcome.failure);
            } catch (const Exception& e) {
                failure = e;
            }
            done(failure);
        });
}

// Drops the pushes and acceptances without a commit. Calling it on an ended session has no effect.
void ISyncSession::cancelSyncing()
{
    // A session being finished ends once its write has.
    if (m_state != State::Ended && m_state != State::Finishing)
        end();
}

} // namespace platform
