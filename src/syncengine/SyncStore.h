#pragma once

#include "platform/Exception.h"
#include "platform/SyncChange.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {
class WorkerTask;
}

namespace platform::syncengine {

// One pushed change as the store applies it. An add and a modify are the same
// upsert of "set" and "clear" property changes (a modify of a record that is
// gone is dropped); a delete also deletes the sub-records that point to the
// record.
struct StoreOp {
    SyncChange::Type type = SyncChange::Modify;
    QString recordId;
    QString entity;
    QVariantList changes;   // each {action, name[, value]}, values normalized
};

// A record's change waiting for one client, collapsed from the log: an add
// (deliver the whole record), a modify of the named properties, or a delete.
struct PendingChange {
    QString recordId;
    SyncChange::Type type = SyncChange::Modify;
    QStringList names;
};

struct ClientRow {
    QString id;
    QString displayName;
    QString imagePath;
    QString descriptionPath;
    QStringList entities;
};

// Per client and entity. A missing position means the client has never
// pulled the entity (or was disabled since): its next pull gets every record.
struct EntityState {
    bool enabled = true;
    bool slow = true;
    bool replace = false;
    std::optional<qint64> position;
    QDateTime lastSync;
};

// What one finished session writes, in one transaction.
struct SessionCommit {
    struct Pull {
        QString entity;
        qint64 position = 0;    // the log sequence the enumeration saw
        bool replaced = false;
        QList<PendingChange> requeue;   // delivered, not accepted
    };
    QString client;
    QDateTime finishedAt;
    QList<StoreOp> ops;
    QStringList syncedEntities;   // last sync date set, slow flag cleared
    QList<std::pair<QString, QString>> renames;   // record id -> the id the client gave it
    QList<Pull> pulls;
    // Records the client gets again, each as an add, at its next pull of
    // their entity (entity, record id): those it dropped while the store
    // kept them. Written after the pulls.
    QList<std::pair<QString, QString>> redeliveries;
};

// The hub's SQLite file. Opening takes an exclusive lock beside the file for
// the object's lifetime. Every failure to open, read or write raises
// ISyncSessionUnavailableException; a file that is no store of ours (or fails
// SQLite's check) is moved aside first, never emptied.
class SyncStore {
public:
    explicit SyncStore(const QString& path);
    ~SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    const QString& path() const { return m_path; }

    // Runs the store's reads of its lifetime in one read transaction: the
    // file is locked and checked once, not once per statement, and the reads
    // see one state of the store. Scopes nest, also inside a write
    // transaction (which then serves the reads). A write begun while a scope
    // is open ends the scope's read transaction first and begins it again
    // once it is done, so every write keeps its own transaction and flush.
    class ReadScope {
    public:
        explicit ReadScope(SyncStore& store);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        SyncStore& m_store;
    };
    // Whether a read scope's transaction is open now (tests).
    bool isReadTransactionOpen() const { return m_readOpen; }

    std::optional<ClientRow> client(const QString& id);
    // Creates or updates the client; entities new to it start enabled and slow.
    void saveClient(const ClientRow& row);
    void removeClient(const QString& id);

    EntityState entityState(const QString& client, const QString& entity);
    // Enabling an entity that was disabled makes its next sync slow and its
    // next pull deliver every record.
    void setEntitiesEnabled(const QString& client, const QStringList& entities, bool enabled);
    // Replace: the next pull replaces the client's records, the next push is slow.
    void setEntitiesReplace(const QString& client, const QStringList& entities, bool replace);
    // The next sync of every enabled entity of the client (of every client,
    // for none) is slow: the client pushes all its records and its pull
    // delivers every record, so the two sides meet again.
    void setEnabledEntitiesSlow(const QString& client = QString());

    // The record's fields (its entity name under the entity key).
    std::optional<QVariantMap> record(const QString& id);
    std::optional<QString> recordEntity(const QString& id);
    QStringList recordIdentifiers(const QString& entity);
    // How many records the store holds per entity.
    QHash<QString, qint64> recordCounts();
    // The record and the records below it, each once with its entity
    // (entity, record id), the record first; none when the store does not
    // hold it.
    QList<std::pair<QString, QString>> recordWithSubRecords(const QString& id);

    // A running pull of a client without a stored position will store
    // sequence as its position: the log after it is kept meanwhile. Unpinned
    // when the client's session ends.
    void pinPosition(const QString& client, const QString& entity, qint64 sequence);
    void unpinPositions(const QString& client);

    // The last sequence number the change log handed out.
    qint64 lastSequence();
    // The changes of other clients to the entity after position, and those
    // delivered to the client before and not accepted, one per record.
    QList<PendingChange> pendingChanges(const QString& client, const QString& entity, qint64 position);

    // Writes a finished session; answers the entities whose records changed.
    QSet<QString> commit(const SessionCommit& commit);

    // What a commit written on a thread of its own ended with: the commit
    // given back, and what commit() answered or the exception it raised.
    struct CommitOutcome {
        SessionCommit commit;
        QSet<QString> changed;
        std::optional<Exception> failure;
    };
    // The same write on a thread of its own, for a session too large to be
    // written while the GUI thread waits. The follow-up gets the outcome on
    // the main thread, on a later pass of the event loop. Until the write has
    // ended, any other call on the store waits for it first. The caller keeps
    // the task (dropping it waits for the write and drops the follow-up).
    std::shared_ptr<WorkerTask> commitInBackground(SessionCommit commit, std::function<void(CommitOutcome)> followUp);

    // Runs inside every commit's transaction just before it is committed
    // (tests stop a process there).
    static void setBeforeCommitHook(std::function<void()> hook);

private:
    class Statement;
    friend class Statement;
    class WriteScope;

    // Waits for a write on its way on another thread: every call begins
    // with it, except on that thread.
    void settle();
    void beginRead();
    void endRead();
    // Around every write transaction: ends a read scope's transaction, and
    // begins it again after the write.
    void suspendRead();
    void resumeRead();

    void open();
    // Whether the file is, byte for byte, as a clean close left it after a
    // check of SQLite's not long before: then the open need not check it
    // again. The mark of that close is taken out of the lock file.
    // companions: a log or journal was found beside the file.
    bool isAsLeftClean(bool companions);
    // After a clean close: the file's checksum and size, and when it was
    // last checked, into the lock file.
    void markCleanClose();
    void prepareSchema(int version);
    void useWriteAheadLog();
    // Makes the log and flushes its header now, not at the first commit.
    void startWriteAheadLog();
    void createSchema();
    void checkSchema();
    // Rewrites a file of the first version in the compact form (one
    // transaction).
    void migrateToCompactForm();
    // Drops the log entries of the entities (all when none) that no client
    // still has to pull.
    void pruneChangeLog(const std::optional<QSet<QString>>& entities);
    void giveBackFreePages();
    [[noreturn]] void moveAside(const QString& why);
    [[noreturn]] void fail(const QString& what) const;
    void exec(const char* sql);
    // Runs body in one write transaction: rolled back when it throws.
    void inTransaction(const std::function<void()>& body);
    sqlite3_stmt* prepared(const char* sql);
    void writeRecord(const QString& id, const QString& entity, const QVariantMap& fields);
    // Puts a record on a client's queue of changes its next pull hands over.
    void queueForPull(const QString& client, const QString& entity, const QString& recordId, SyncChange::Type type,
                      const QStringList& names);
    void logChange(const QString& client, const QString& recordId, const QString& entity, SyncChange::Type type,
                   const QStringList& names, const QByteArray& changes);
    void deleteWithSubRecords(const QString& client, const QString& id, const QString& entity, QSet<QString>& changed);
    // current: the record before this change.
    void logConflicts(const QString& client, const QString& id, qint64 position, const QVariantMap& ours,
                      const QVariantMap& current);
    void applyOp(const QString& client, const StoreOp& op, qint64 position, QSet<QString>& changed);
    void renameRecord(const QString& client, const QString& from, const QString& to, QSet<QString>& changed);

    QString m_path;
    // The write-ahead log, when the store keeps one: marked for a flush
    // before the next one after each write.
    QString m_writeAheadLog;
    int m_lockFd = -1;
    sqlite3* m_db = nullptr;
    QHash<const char*, sqlite3_stmt*> m_statements;
    // Per entity, during a commit: whether another client would pull a log
    // entry of its records.
    QHash<QString, bool> m_logReaders;
    QHash<QString, QHash<QString, qint64>> m_pins;   // entity -> client -> sequence
    // When SQLite last checked the file (seconds since the epoch).
    qint64 m_checkedAt = 0;
    // SQLite reported the file damaged while it was open: the next open
    // checks it whatever the close left.
    mutable bool m_damageSeen = false;
    int m_readScopes = 0;
    // The read scopes' transaction is open (begun by the store, not a write).
    bool m_readOpen = false;
    // A commit being written on a thread of its own.
    std::weak_ptr<WorkerTask> m_background;
};

} // namespace platform::syncengine
