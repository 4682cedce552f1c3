#pragma once

#include "platform/Exception.h"
#include "platform/SyncChange.h"
#include "syncengine/SyncStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

class ISyncClient;
class WorkerTask;

// One sync session of a client with the hub: a push phase, then (optionally)
// a pull phase. Pushed changes take effect at finishSyncing(), together with
// the pull positions and sync dates, in one transaction; cancelSyncing() (or
// dropping the session unfinished) leaves the store as it was.
//
// Per entity a session is slow or fast. Slow (the client's first sync of the
// entity, after setShouldReplaceClientRecords or when the client asks with
// clientWantsToPushAllRecordsForEntityNames): the client pushes all its
// records, which are merged into the store (nothing is deleted for not being
// pushed), and its pull delivers every record. Fast: the client pushes its
// changes and pulls the other clients' changes since its last pull.
class ISyncSession : public std::enable_shared_from_this<ISyncSession> {
public:
    using SessionCallback =
        std::function<void(const std::shared_ptr<ISyncClient>& client, const std::shared_ptr<ISyncSession>& session)>;

    // A session started at once. Raises ISyncSessionUnavailableException when
    // the client's session already runs or the store cannot be used; answers
    // none when beforeDate (if valid) has already passed.
    static std::shared_ptr<ISyncSession> beginSessionWithClient(const std::shared_ptr<ISyncClient>& client,
                                                                const QStringList& entityNames,
                                                                const QDateTime& beforeDate);
    // The same, the session handed to callback on a later pass of the event
    // loop.
    static void beginSessionInBackgroundWithClient(const std::shared_ptr<ISyncClient>& client,
                                                   const QStringList& entityNames, SessionCallback callback);

    // Made by the begin calls.
    ISyncSession(std::shared_ptr<ISyncClient> client, QStringList entityNames, QSet<QString> slow,
                 QSet<QString> replace);
    ~ISyncSession();
    ISyncSession(const ISyncSession&) = delete;
    ISyncSession& operator=(const ISyncSession&) = delete;

    const std::shared_ptr<ISyncClient>& client() const { return m_client; }

    // Push phase.
    bool shouldPushChangesForEntityName(const QString& entityName) const;
    bool shouldPushAllRecordsForEntityName(const QString& entityName) const;
    void clientWantsToPushAllRecordsForEntityNames(const QStringList& entityNames);
    // A change without an entity name (an add naming none, a modify of an
    // unknown record), of an entity the client's description does not name,
    // or with a value that is no property-list value raises
    // ISyncInvalidArgumentsException and is not kept. Changes of entities the
    // client is disabled for, and deletes of unknown records, are dropped.
    void pushChange(const SyncChange& change);
    // A whole record (its entity name under ISyncRecordEntityNameKey): its
    // fields are set; fields it lacks are kept.
    void pushChangesFromRecord(const QVariantMap& record, const QString& recordIdentifier);
    // Room for that many more pushed records at once: a push of ten
    // thousand cards in slices then grows its indexes in none of them.
    void expectPushes(qsizetype records);
    // How many of the entity's records the client's own side held before
    // the changes it pushes, where that is fewer than the hub holds (a phone
    // that takes a part of the contacts): a session that deletes all or
    // nearly all of those is held as one that would empty the entity.
    void clientHeldRecordsForEntityName(qint64 count, const QString& entityName);
    // The records the hub holds now of the entities (those of the session),
    // by identifier, each with its entity name: what a client that lost its
    // own account of what it synced matches its records with before it
    // pushes, so that it pushes none of them a second time.
    QHash<QString, QVariantMap> snapshotOfRecordsInTruthWithEntityNames(const QStringList& entityNames) const;
    // The records of the entities (those of the session) that other clients
    // changed or deleted since the client's last pull of them, and those
    // delivered to it then and not accepted: what such a client cannot have
    // seen. None when it has not pulled one of the entities yet.
    std::optional<QSet<QString>> recordsChangedSinceLastPullForEntityNames(const QStringList& entityNames) const;

    // Pull phase: ends the push phase; callback follows on a later pass.
    void prepareToPullChangesInBackgroundForEntityNames(const QStringList& entityNames, SessionCallback callback);
    bool shouldPullChangesForEntityName(const QString& entityName) const;
    bool shouldReplaceAllRecordsOnClientForEntityName(const QString& entityName) const;
    // The other clients' changes for the entities, one per record: an add
    // (the whole record, every field set), a modify (the fields changed) or a
    // delete. In a replace or slow pull every record comes as an add.
    QList<SyncChange> changeEnumeratorForEntityNames(const QStringList& entityNames);
    // The same in parts, for a client that takes a long pull between turns
    // of its event loop: the changes are named at once (the pull positions
    // taken then), and each call of nextPulledChanges hands over up to count
    // of them, the records as they are then. Changes the client commits
    // before it was handed come again at the next pull.
    qsizetype enumerateChangesForEntityNames(const QStringList& entityNames);
    QList<SyncChange> nextPulledChanges(qsizetype count);
    qsizetype pulledChangesLeft() const { return m_toDeliver.size() - m_nextToDeliver; }
    // formattedRecord is the client's form of the record (not kept). A new
    // record identifier renames the record for every client at the finish
    // (the others pull a delete and an add, the sub-records follow); one that
    // is taken, or given for a delete, raises ISyncInvalidArgumentsException.
    void clientAcceptedChangesForRecordWithIdentifier(const QString& recordIdentifier,
                                                      const QVariantMap& formattedRecord,
                                                      const QString& newRecordIdentifier);
    // The pull positions advance past the accepted changes; the others come
    // again at the next pull. Written at finishSyncing().
    void clientCommittedAcceptedChanges();

    // While the hub's guard is on (SyncEngineSettings), a session that would
    // delete or change too many of an entity's records (MassChangeGuard) is
    // not applied: it ends, raising ISyncMassChangeException with the way
    // out in its reason, and the client's next sync replaces its records of
    // the session's entities with the hub's. Whatever the guard's setting, a
    // session that would delete every record of an entity (findEmptyings),
    // or nearly every one where the client asks its user about a held part
    // (ISyncClient::setAsksUserAboutHeldChanges), is held so all the same.
    // Neither is held once the client's user has allowed the session's
    // changes (clientUserAllowedMassChanges).
    void finishSyncing();
    // The same with the store's write on a thread of its own, for a session
    // too large to be written while the GUI thread waits (a first push of a
    // large folder). done gets, on a later pass of the event loop, what
    // finishSyncing would have raised (none once the session is written).
    // Meanwhile the session takes no other call and a cancel leaves it to
    // end with its write. The caller keeps the task: finishNow() ends the
    // session at once; dropping it waits for the write and drops the rest.
    std::shared_ptr<WorkerTask> finishSyncingInBackground(std::function<void(std::optional<Exception>)> done);
    // The client has asked its user about this session's mass changes (a
    // folder emptied) and was told to go ahead.
    void clientUserAllowedMassChanges() { m_userAllowedMassChanges = true; }
    void cancelSyncing();
    bool isFinished() const { return m_state == State::Ended; }

private:
    enum class State { Pushing, Pulling, Finishing, Ended };
    struct Finish;
    struct Delivered {
        QString entity;
        syncengine::PendingChange change;
    };

    static std::shared_ptr<ISyncSession> startSession(const std::shared_ptr<ISyncClient>& client,
                                                      const QStringList& entityNames);
    void requireState(State state, const char* call) const;
    [[noreturn]] void refuse(const QString& reason) const;
    QString entityForChange(const SyncChange& change) const;
    // One property set to value (cleared for none), as the store keeps it;
    // refused for a name or value it cannot store.
    QVariant normalizedSet(const QString& name, const QVariant& value, const QString& recordId) const;
    QVariantList normalizedChanges(const QVariantList& changes, const QString& recordId) const;
    void keep(SyncChange::Type type, const QString& recordId, const QString& entity, QVariantList changes);
    std::optional<SyncChange> delivery(const syncengine::PendingChange& pending);
    void end();
    // The commit of a finish, and the guard's held part of it.
    Finish prepareFinish(const char* call);
    // After the commit was written (or failed): ends the session, tells the
    // other clients and the hub; raises what finishSyncing raises.
    void endFinish(Finish& finish, const QSet<QString>& changed, const std::optional<Exception>& failure);

    std::shared_ptr<ISyncClient> m_client;
    quint64 m_claim = 0;
    QSet<QString> m_supported;     // the client's entities, when the session began
    QSet<QString> m_enabled;       // those of them it was enabled for
    QStringList m_entities;        // of the session that the client is enabled for
    QSet<QString> m_slow;
    QSet<QString> m_replace;
    QSet<QString> m_pullEntities;
    State m_state = State::Pushing;
    bool m_userAllowedMassChanges = false;
    QHash<QString, qint64> m_clientHeld; // entity -> records the client's side held
    QList<syncengine::StoreOp> m_ops;
    QHash<QString, QString> m_pushedEntities;   // record id -> entity, pushed in this session
    QHash<QString, QList<int>> m_opIndex;       // record id -> its entries in m_ops
    QHash<QString, Delivered> m_delivered;
    QList<Delivered> m_toDeliver; // enumerated, handed over from m_nextToDeliver on
    qsizetype m_nextToDeliver = 0;
    QSet<QString> m_accepted;
    QSet<QString> m_committedAccepted;
    QHash<QString, QString> m_renames;          // new record id -> the pulled id
    QHash<QString, syncengine::SessionCommit::Pull> m_enumerated;
    QHash<QString, syncengine::SessionCommit::Pull> m_committed;
};

} // namespace platform
