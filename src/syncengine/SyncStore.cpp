/*
 * Keeps synced records in SQLite beside a numbered change log, from which a client learns what
 * others changed since its own position. A finished session goes through commit(), which in one
 * write transaction applies the pushed operations, renames records, moves the client's positions,
 * refills its pull queue and prunes the log; pendingChanges() later folds queue and log into one
 * change per record. Public calls that use the database begin with settle(), which waits for a
 * commit still running on a worker thread, as both share one connection and statement cache. Read
 * scopes and write transactions take turns on that connection.
 */
#include "syncengine/SyncStore.h"

#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "platform/WorkerTask.h"
#include "syncengine/CompactValue.h"
#include "syncengine/SyncEngineLog.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncStoreStatement.h"
#include "syncengine/SyncValues.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::syncengine {

namespace {

// The keys through which a sub-record names the record it belongs to.
const QStringList& parentKeys()
{
    static const QStringList keys{QStringLiteral("contact"), QStringLiteral("owner")};
    return keys;
}

// Tries the keys in order. A plain string is taken as it is, a list by its first element if that
// is a string; an empty list, or one that starts with something else, falls through to the next
// key. So {contact: [], owner: ["r1"]} gives "r1". writeRecord stores the result in the parent
// column, which the searches for sub-records rely on.
QString parentOf(const QVariantMap& fields)
{
    for (const QString& key : parentKeys()) {
        const QVariant value = fields.value(key);
        if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList list = value.toList();
            if (!list.isEmpty() && list.first().typeId() == QMetaType::QString)
                return list.first().toString();
        } else if (value.typeId() == QMetaType::QString) {
            return value.toString();
        }
    }
    return {};
}

// Equal lists must give equal bytes: saveClient compares this text with the stored one to see
// whether a row changed, and namesFromText matches "[]" exactly. Order counts, so the same names
// in another order read as a change.
QByteArray namesText(const QStringList& names)
{
    return QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
}

QStringList namesFromText(const QByteArray& text)
{
    // Adds and deletes name no properties: most entries of a pull.
    if (text == "[]")
        return {};
    QStringList names;
    // Text that is not a JSON array gives an empty list here, not an error.
    for (const QJsonValue& v : QJsonDocument::fromJson(text).array())
        names.append(v.toString());
    return names;
}

// One hook shared by every store in the process. An empty function means no hook, which commit()
// tests before calling it.
std::function<void()>& beforeCommitHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

// The lock is taken before open() touches the database, so a second opener fails without having
// read or changed the file. Whatever fails once the lock descriptor is open has to be undone here,
// because C++ runs no destructor for an object whose constructor threw.
SyncStore::SyncStore(const QString& path)
    : m_path(path)
{
    // The store holds the user's records and changes: its folder, the file,
    // its lock and the companions SQLite makes beside it (which take the
    // file's mode) are the user's alone.
    platform::makeFolder(QFileInfo(path).absolutePath(), platform::FileAccess::Private);
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    m_lockFd = platform::openPrivately(lockPath, O_RDWR);
    if (m_lockFd < 0)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("cannot create the lock file of the sync store %1").arg(path));
    // LOCK_NB makes a held lock fail at once instead of blocking the caller. flock ties the lock
    // to this opening of the file, so a second SyncStore on the same path in the same process is
    // refused too.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("the sync store %1 is in use by another process").arg(path));
    }
    try {
        open();
    } catch (...) {
        // Statements go first: sqlite3_close refuses to close a connection that still has prepared
        // statements. If open() failed before there was a connection, closing a null one does
        // nothing.
        for (sqlite3_stmt* stmt : std::as_const(m_statements))
            sqlite3_finalize(stmt);
        m_statements.clear();
        sqlite3_close(m_db);
        m_db = nullptr;
        ::close(m_lockFd);
        m_lockFd = -1;
        throw;
    }
}

// The order matters: wait for a background commit that still uses the connection, finalize the
// statements so that the close can succeed, record the clean close, and release the lock last, so
// that no other opener gets in before the mark is written.
SyncStore::~SyncStore()
{
    settle();
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    const bool closed = sqlite3_close(m_db) == SQLITE_OK;
    m_db = nullptr;
    // A close that failed, or damage seen by fail() during this lifetime, leaves no mark, so the
    // next open checks the file again.
    if (closed && !m_damageSeen)
        markCleanClose();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SyncStore::setBeforeCommitHook(std::function<void()> hook)
{
    beforeCommitHook() = std::move(hook);
}

// Reads the error from the connection, so it must be called before another SQLite call on it
// replaces that error. Corruption codes are also remembered in m_damageSeen, which keeps the
// destructor from marking the file as cleanly closed.
void SyncStore::fail(const QString& what) const
{
    if (m_db) {
        const int code = sqlite3_errcode(m_db);
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            m_damageSeen = true;
    }
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
    throw Exception(ISyncSessionUnavailableException,
                    QStringLiteral("sync store %1: %2 failed: %3").arg(m_path, what, reason));
}

void SyncStore::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    // The text can be dropped here because fail() asks the connection for the same error;
    // sqlite3_free accepts null, which is what a success leaves.
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(QString::fromLatin1(sql).left(40));
}

// The cache is keyed by the address of the text, not its content, so sql must be a string literal
// or something else that outlives the store. A buffer reused for other text would return the wrong
// statement. Two users of one literal at the same time would share a single sqlite3_stmt and its
// position. The statements live until the store closes.
sqlite3_stmt* SyncStore::prepared(const char* sql)
{
    if (sqlite3_stmt* stmt = m_statements.value(sql))
        return stmt;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("prepare"));
    m_statements.insert(sql, stmt);
    return stmt;
}

std::optional<ClientRow> SyncStore::client(const QString& id)
{
    settle();
    Statement q(*this, "SELECT display_name, image_path, description_path, entities FROM clients WHERE id = ?1");
    q.bind(1, id);
    if (!q.step())
        return std::nullopt;
    return ClientRow{id, q.text(0), q.text(1), q.text(2), namesFromText(q.blob(3))};
}

// Ends a read scope's transaction for the time of a write transaction.
class SyncStore::WriteScope {
public:
    // SQLite cannot begin a transaction inside another, so an open read transaction has to end
    // before BEGIN IMMEDIATE.
    explicit WriteScope(SyncStore& store) : m_store(store) { m_store.suspendRead(); }
    ~WriteScope()
    {
        m_store.resumeRead();
        if (!m_store.m_writeAheadLog.isEmpty())
            platform::flushBeforeNextFlush(m_store.m_writeAheadLog);
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    SyncStore& m_store;
};

SyncStore::ReadScope::ReadScope(SyncStore& store) : m_store(store)
{
    m_store.beginRead();
}

SyncStore::ReadScope::~ReadScope()
{
    m_store.endRead();
}

namespace {

// The store whose commit this thread writes in the background.
thread_local const SyncStore* tl_writingInBackground = nullptr;

} // namespace

// The thread that writes the background commit returns at once: commit() and the methods it calls
// come through here too, and would otherwise wait for their own task to end. The weak pointer
// yields nothing once the task is gone.
void SyncStore::settle()
{
    if (tl_writingInBackground == this)
        return;
    if (const std::shared_ptr<WorkerTask> task = m_background.lock())
        task->waitForWork();
}

void SyncStore::beginRead()
{
    // Also protects m_readScopes and m_readOpen, which the WriteScope of a background commit reads
    // and changes on its own thread.
    settle();
    ++m_readScopes;
    resumeRead();
}

// Only the outermost scope ends the transaction. With two nested scopes the count goes 2, 1, 0,
// and the COMMIT comes at 0.
void SyncStore::endRead()
{
    settle();
    if (--m_readScopes == 0)
        suspendRead();
}

// A deferred transaction: the shared lock is taken at its first read and
// held until it ends. Inside a write transaction there is none to begin. A
// failure leaves the reads each in a transaction of its own, as without a
// scope.
void SyncStore::resumeRead()
{
    // Autocommit is off while a transaction is open, so this test is what leaves a scope opened
    // inside a write transaction without a BEGIN of its own.
    if (m_readScopes == 0 || m_readOpen || !m_db || !sqlite3_get_autocommit(m_db))
        return;
    m_readOpen = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The read transaction wrote nothing: its end only gives back the lock.
void SyncStore::suspendRead()
{
    if (!m_readOpen)
        return;
    // Cleared before the COMMIT, so the flag is down whichever way the transaction ends; the
    // ROLLBACK covers a COMMIT that failed and left it open.
    m_readOpen = false;
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SyncStore::inTransaction(const std::function<void()>& body)
{
    // Declared before the BEGIN so that it is destroyed after the COMMIT or ROLLBACK. Its
    // resumeRead() would find autocommit off, and begin nothing, if the write were still open.
    const WriteScope writing(*this);
    // IMMEDIATE takes the write lock now, so a lock conflict shows up here and not halfway through
    // the body.
    exec("BEGIN IMMEDIATE");
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The writes below leave rows that already hold the values alone: a
// transaction that changes nothing costs no disk flush, and a client that
// registers and sets itself up again on every connect then writes nothing.
void SyncStore::saveClient(const ClientRow& row)
{
    settle();
    inTransaction([&] {
        const QString entities = namesText(row.entities);
        // IS and not =, because in SQL a comparison with NULL by = is never true: a row with a
        // NULL column would then count as changed on every call.
        Statement same(*this, "SELECT 1 FROM clients WHERE id = ?1 AND display_name IS ?2 AND image_path IS ?3"
                              " AND description_path IS ?4 AND entities IS ?5");
        same.bind(1, row.id).bind(2, row.displayName).bind(3, row.imagePath).bind(4, row.descriptionPath);
        same.bind(5, entities);
        if (!same.step()) {
            Statement(*this, "INSERT OR REPLACE INTO clients(id, display_name, image_path, description_path, entities)"
                             " VALUES(?1, ?2, ?3, ?4, ?5)")
                .bind(1, row.id)
                .bind(2, row.displayName)
                .bind(3, row.imagePath)
                .bind(4, row.descriptionPath)
                .bind(5, entities)
                .run();
        }
        for (const QString& entity : row.entities) {
            // IGNORE keeps the row of an entity the client already has, with its flags and
            // position. REPLACE would make each registration start the sync over.
            Statement(*this, "INSERT OR IGNORE INTO client_entities(client, entity, enabled, slow, replace)"
                             " VALUES(?1, ?2, 1, 1, 0)")
                .bind(1, row.id)
                .bind(2, entity)
                .run();
        }
    });
}

void SyncStore::removeClient(const QString& id)
{
    settle();
    const WriteScope writing(*this);
    exec("BEGIN IMMEDIATE");
    try {
        for (const char* sql : {"DELETE FROM clients WHERE id = ?1", "DELETE FROM client_entities WHERE client = ?1",
                                "DELETE FROM pull_queue WHERE client = ?1"})
            Statement(*this, sql).bind(1, id).run();
        // What only the gone client still had to pull goes with it.
        pruneChangeLog({});
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Runs after the COMMIT and outside the try block, so a failure here does not lead to a
    // ROLLBACK of a removal that is already written.
    giveBackFreePages();
}

EntityState SyncStore::entityState(const QString& client, const QString& entity)
{
    settle();
    Statement q(*this, "SELECT enabled, slow, replace, position, last_sync FROM client_entities"
                       " WHERE client = ?1 AND entity = ?2");
    q.bind(1, client).bind(2, entity);
    EntityState state;
    if (!q.step()) {
        // EntityState starts out enabled, so a client or entity without a row has to be turned off
        // explicitly. The slow flag stays set and the position missing.
        state.enabled = false;
        return state;
    }
    state.enabled = q.integer(0) != 0;
    state.slow = q.integer(1) != 0;
    state.replace = q.integer(2) != 0;
    if (!q.isNull(3))
        state.position = q.integer(3);
    if (!q.isNull(4))
        state.lastSync = QDateTime::fromMSecsSinceEpoch(q.integer(4), Qt::UTC);
    return state;
}

// The WHERE clauses carry the rules. Enabling touches a row only if it was disabled, so an entity
// already enabled keeps its position and is not made slow. Disabling clears the position, after
// which logChange no longer counts this client as a reader of the log. An entity without a row is
// left without one.
void SyncStore::setEntitiesEnabled(const QString& client, const QStringList& entities, bool enabled)
{
    settle();
    inTransaction([&] {
        for (const QString& entity : entities) {
            Statement(*this, enabled ? "UPDATE client_entities SET enabled = 1, slow = 1, position = NULL"
                                       " WHERE client = ?1 AND entity = ?2 AND enabled = 0"
                                     : "UPDATE client_entities SET enabled = 0, position = NULL"
                                       " WHERE client = ?1 AND entity = ?2 AND (enabled <> 0 OR position IS NOT NULL)")
                .bind(1, client)
                .bind(2, entity)
                .run();
        }
    });
}

// Setting the flag also makes the sync slow, but clearing it leaves slow as it is; commit() clears
// slow once the entity has synced. A row with replace = 1 and slow = 0 is still updated, because
// the condition asks for both.
void SyncStore::setEntitiesReplace(const QString& client, const QStringList& entities, bool replace)
{
    settle();
    inTransaction([&] {
        for (const QString& entity : entities) {
            Statement(*this, replace ? "UPDATE client_entities SET replace = 1, slow = 1"
                                       " WHERE client = ?1 AND entity = ?2 AND (replace = 0 OR slow = 0)"
                                     : "UPDATE client_entities SET replace = 0 WHERE client = ?1 AND entity = ?2"
                                       " AND replace <> 0")
                .bind(1, client)
                .bind(2, entity)
                .run();
        }
    });
}

void SyncStore::setEnabledEntitiesSlow(const QString& client)
{
    settle();
    inTransaction([&] {
        if (client.isEmpty())
            Statement(*this, "UPDATE client_entities SET slow = 1 WHERE enabled <> 0 AND slow = 0").run();
        else
            Statement(*this, "UPDATE client_entities SET slow = 1 WHERE client = ?1 AND enabled <> 0 AND slow = 0")
                .bind(1, client)
                .run();
    });
}

// An unknown id gives no value, while a row whose blob does not decode to a map throws, so that
// damage is not mistaken for a deleted record.
std::optional<QVariantMap> SyncStore::record(const QString& id)
{
    settle();
    Statement q(*this, "SELECT fields FROM records WHERE id = ?1");
    q.bind(1, id);
    if (!q.step())
        return std::nullopt;
    QString error;
    const QVariant fields = readStoredValue(q.blob(0), &error);
    if (fields.typeId() != QMetaType::QVariantMap)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("sync store %1: record %2 is unreadable: %3").arg(m_path, id, error));
    return fields.toMap();
}

std::optional<QString> SyncStore::recordEntity(const QString& id)
{
    settle();
    Statement q(*this, "SELECT entity FROM records WHERE id = ?1");
    q.bind(1, id);
    if (!q.step())
        return std::nullopt;
    return q.text(0);
}

QStringList SyncStore::recordIdentifiers(const QString& entity)
{
    settle();
    QStringList ids;
    Statement q(*this, "SELECT id FROM records WHERE entity = ?1 ORDER BY rowid");
    q.bind(1, entity);
    while (q.step())
        ids.append(q.text(0));
    return ids;
}

// Pins live in memory and are lost with the store object. They stand in for a position that is not
// yet in client_entities: without one, logChange could skip an entry written by another client
// during the pull, and this client would miss it for good.
void SyncStore::pinPosition(const QString& client, const QString& entity, qint64 sequence)
{
    settle();
    m_pins[entity].insert(client, sequence);
}

void SyncStore::unpinPositions(const QString& client)
{
    settle();
    for (auto it = m_pins.begin(); it != m_pins.end();) {
        it->remove(client);
        // Erasing returns the next iterator, so the loop must not advance again. Emptied entities
        // are dropped from the hash.
        it = it->isEmpty() ? m_pins.erase(it) : std::next(it);
    }
}

QHash<QString, qint64> SyncStore::recordCounts()
{
    settle();
    QHash<QString, qint64> counts;
    Statement q(*this, "SELECT entity, COUNT(*) FROM records GROUP BY entity");
    while (q.step())
        counts.insert(q.text(0), q.integer(1));
    return counts;
}

// Walks the tree breadth first, with the result list doubling as the work queue: each record found
// is visited later in the same loop. The seen set ends the walk when parents form a ring. If a
// names b as parent and b names a, starting at a finds b, then meets a again and skips it.
QList<std::pair<QString, QString>> SyncStore::recordWithSubRecords(const QString& id)
{
    settle();
    const ReadScope reading(*this);
    const std::optional<QString> entity = recordEntity(id);
    if (!entity)
        return {};
    QList<std::pair<QString, QString>> found{{*entity, id}};
    QSet<QString> seen{id};
    for (qsizetype next = 0; next < found.size(); ++next) {
        Statement children(*this, "SELECT id, entity FROM records WHERE parent = ?1");
        children.bind(1, found.at(next).second);
        while (children.step()) {
            const QString child = children.text(0);
            if (!seen.contains(child)) {
                seen.insert(child);
                found.append({children.text(1), child});
            }
        }
    }
    return found;
}

// SQLite keeps this counter for AUTOINCREMENT tables, and it survives the deletion of rows. After
// entries 1 to 5 are pruned it still says 5, while MAX(seq) would find nothing and make positions
// run backwards. Before the first entry there is no row, hence 0.
qint64 SyncStore::lastSequence()
{
    settle();
    Statement q(*this, "SELECT seq FROM sqlite_sequence WHERE name = 'change_log'");
    return q.step() ? q.integer(0) : 0;
}

QList<PendingChange> SyncStore::pendingChanges(const QString& client, const QString& entity, qint64 position)
{
    settle();
    // Per record: the type of its first change, whether it was ever deleted,
    // whether the store holds it now, and the properties touched, in the
    // order the records first appear. Both reads see one state of the store.
    const ReadScope reading(*this);
    struct Collapsed {
        SyncChange::Type first;
        bool deleted = false;
        bool exists = false;
        QStringList names;
    };
    QHash<QString, Collapsed> byRecord;
    QStringList order;
    // Folds one row into its record's entry. The type of the first row is kept, later rows add to
    // the names, and a delete is remembered even if the record was added again afterwards.
    auto add = [&](Statement& q) {
        const QString id = q.text(0);
        const int type = int(q.integer(1));
        auto it = byRecord.find(id);
        if (it == byRecord.end()) {
            it = byRecord.insert(id, Collapsed{SyncChange::Type(type), false, q.integer(3) != 0, {}});
            order.append(id);
        }
        if (type == SyncChange::Delete)
            it->deleted = true;
        for (const QString& name : namesFromText(q.blob(2))) {
            if (!it->names.contains(name))
                it->names.append(name);
        }
    };
    {
        // The queue is read before the log because it holds what was handed over earlier: the
        // first type seen for a record decides below what the client is taken to have.
        Statement q(*this,
                    "SELECT q.record, q.type, q.names, EXISTS(SELECT 1 FROM records r WHERE r.id = q.record)"
                    " FROM pull_queue q WHERE q.client = ?1 AND q.entity = ?2 ORDER BY q.rowid");
        q.bind(1, client).bind(2, entity);
        while (q.step())
            add(q);
    }
    {
        // The position itself is excluded: with position 7 the first entry read is 8. The client's
        // own changes are left out, as it has them already.
        Statement q(*this,
                    "SELECT c.record, c.type, c.names, EXISTS(SELECT 1 FROM records r WHERE r.id = c.record)"
                    " FROM change_log c WHERE c.entity = ?1 AND c.seq > ?2 AND c.client <> ?3 ORDER BY c.seq");
        q.bind(1, entity).bind(2, position).bind(3, client);
        while (q.step())
            add(q);
    }

    QList<PendingChange> result;
    result.reserve(order.size());
    for (const QString& id : std::as_const(order)) {
        const Collapsed& c = byRecord[id];
        if (!c.exists) {
            // Added and deleted again: the client never saw it.
            if (c.first != SyncChange::Add)
                result.append({id, SyncChange::Delete, {}});
        } else if (c.first == SyncChange::Add || c.deleted) {
            // The whole record is sent if the client never had it, or if it was deleted and made
            // again, when the names in the log no longer tell what differs. So modify, delete, add
            // gives an add, while modify [a] and modify [b, a] give a modify of [a, b].
            result.append({id, SyncChange::Add, {}});
        } else {
            result.append({id, SyncChange::Modify, c.names});
        }
    }
    return result;
}

// Expects to run inside the caller's write transaction. The value is encoded before anything is
// written, so fields that cannot be stored throw with the row untouched.
void SyncStore::writeRecord(const QString& id, const QString& entity, const QVariantMap& fields)
{
    const std::optional<QByteArray> blob = compactValue(fields);
    if (!blob)
        throw Exception(ISyncInvalidArgumentsException, QStringLiteral("record %1: a value of no stored type").arg(id));
    const QString parent = parentOf(fields);
    Statement(*this, "INSERT OR REPLACE INTO records(id, entity, parent, fields) VALUES(?1, ?2, ?3, ?4)")
        .bind(1, id)
        .bind(2, entity)
        .bind(3, parent.isEmpty() ? QString() : parent)
        .bind(4, *blob)
        .run();
}

void SyncStore::logChange(const QString& client, const QString& recordId, const QString& entity,
                          SyncChange::Type type, const QStringList& names, const QByteArray& changes)
{
    // An entry that no other client would pull is not written: its author
    // never pulls it, and a client without a position gets every record.
    auto readers = m_logReaders.find(entity);
    // Asked once per entity and commit. The answer depends on the client that writes, so it holds
    // only while the commits clear the cache first; commit() does that before its transaction. A
    // pin of the writing client itself does not count.
    if (readers == m_logReaders.end()) {
        const QHash<QString, qint64> pins = m_pins.value(entity);
        const bool pinned = std::any_of(pins.keyBegin(), pins.keyEnd(), [&](const QString& c) { return c != client; });
        Statement q(*this, "SELECT 1 FROM client_entities WHERE entity = ?1 AND client <> ?2 AND enabled = 1"
                           " AND position IS NOT NULL LIMIT 1");
        q.bind(1, entity).bind(2, client);
        readers = m_logReaders.insert(entity, pinned || q.step());
    }
    if (!*readers)
        return;
    Statement(*this, "INSERT INTO change_log(record, entity, type, names, changes, client) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, recordId)
        .bind(2, entity)
        .bind(3, qint64(type))
        .bind(4, namesText(names))
        .bind(5, changes)
        .bind(6, client)
        .run();
}

// Works through a queue instead of recursing, so depth costs no stack. The parent's row is deleted
// first, but its children are still found, because the parent id is stored in their own rows. Each
// deleted record gets its own log entry, so other clients hear of the sub-records by name.
void SyncStore::deleteWithSubRecords(const QString& client, const QString& id, const QString& entity,
                                     QSet<QString>& changed)
{
    QList<std::pair<QString, QString>> work{{id, entity}};
    QSet<QString> seen{id};
    while (!work.isEmpty()) {
        const auto [recordId, recordEntity] = work.takeFirst();
        Statement(*this, "DELETE FROM records WHERE id = ?1").bind(1, recordId).run();
        logChange(client, recordId, recordEntity, SyncChange::Delete, {}, {});
        changed.insert(recordEntity);
        Statement children(*this, "SELECT id, entity FROM records WHERE parent = ?1");
        children.bind(1, recordId);
        while (children.step()) {
            const QString child = children.text(0);
            if (!seen.contains(child)) {
                seen.insert(child);
                work.append({child, children.text(1)});
            }
        }
    }
}

// Only reports: the newer values are written by the caller either way. It goes through what other
// clients logged for the record after position and prints a line for each property they set or
// cleared differently. If the log says name = "A" and this client sets "B", there is a line; if
// both set "B", or both cleared it, there is none. Deletes carry no values and so print nothing.
void SyncStore::logConflicts(const QString& client, const QString& id, qint64 position, const QVariantMap& ours,
                             const QVariantMap& current)
{
    Statement q(*this, "SELECT client, type, changes FROM change_log"
                       " WHERE record = ?1 AND seq > ?2 AND client <> ?3 ORDER BY seq");
    q.bind(1, id).bind(2, position).bind(3, client);
    while (q.step()) {
        const QString other = q.text(0);
        // Their values: the record for an add (logged without it: as it is
        // now), property changes otherwise (a clear is an invalid value).
        QVariantMap theirs;
        const QVariant logged = q.isNull(2) ? QVariant() : readStoredValue(q.blob(2));
        if (q.integer(1) == SyncChange::Add) {
            theirs = logged.typeId() == QMetaType::QVariantMap ? logged.toMap() : current;
        } else {
            for (const QVariant& entry : logged.toList()) {
                const QVariantMap change = entry.toMap();
                theirs.insert(change.value(ISyncChangePropertyNameKey).toString(),
                              change.value(ISyncChangePropertyValueKey));
            }
        }
        for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
            if (!theirs.contains(it.key()) || theirs.value(it.key()) == it.value())
                continue;
            logLine(QStringLiteral("Conflict on record '%1' property '%2': '%3' from %4 replaced by '%5' from %6 "
                                   "(the later finish wins)")
                        .arg(id, it.key(), describeValue(theirs.value(it.key())), other, describeValue(it.value()),
                             client));
        }
    }
}

// Reduces the pushed changes to those that alter the record. With {a: 1} stored, setting a to 1
// and b to 2 leaves just b to be written and logged. An add for an id the store already holds is
// merged into it and logged as a modify, and a modify that alters nothing writes nothing.
void SyncStore::applyOp(const QString& client, const StoreOp& op, qint64 position, QSet<QString>& changed)
{
    if (op.type == SyncChange::Delete) {
        if (const std::optional<QString> entity = recordEntity(op.recordId))
            deleteWithSubRecords(client, op.recordId, *entity, changed);
        return;
    }
    const std::optional<QVariantMap> current = record(op.recordId);
    if (!current && op.type == SyncChange::Modify) {
        logLine(QStringLiteral("Modify of record '%1' from %2 dropped: the record was deleted").arg(op.recordId, client));
        return;
    }
    QVariantMap fields = current.value_or(QVariantMap());
    QVariantList effective;
    QStringList names;
    QVariantMap ours;
    for (const QVariant& entry : op.changes) {
        const QVariantMap change = entry.toMap();
        const QString name = change.value(ISyncChangePropertyNameKey).toString();
        // The entity name is fixed when the record is created, so a pushed change cannot move a
        // record to another entity.
        if (name == ISyncRecordEntityNameKey)
            continue;
        if (change.value(ISyncChangePropertyActionKey).toString() == ISyncChangePropertySet) {
            const QVariant value = change.value(ISyncChangePropertyValueKey);
            // Compares with the fields as changed so far, not as stored, so a repeated set of one
            // value within an operation counts once.
            const auto it = fields.constFind(name);
            if (it != fields.cend() && *it == value)
                continue;
            fields.insert(name, value);
            ours.insert(name, value);
        } else {
            if (fields.remove(name) == 0)
                continue;
            ours.insert(name, QVariant());
        }
        effective.append(change);
        if (!names.contains(name))
            names.append(name);
    }
    // A new record is written even when the operation carries no changes. The log entry names no
    // properties, since an add delivers the whole record.
    if (!current) {
        fields.insert(ISyncRecordEntityNameKey, op.entity);
        writeRecord(op.recordId, op.entity, fields);
        logChange(client, op.recordId, op.entity, SyncChange::Add, {}, {});
        changed.insert(op.entity);
        return;
    }
    if (effective.isEmpty())
        return;
    // The stored entity is used here, not op.entity, so the row, the log and the answer agree even
    // if the client names another one.
    const QString entity = current->value(ISyncRecordEntityNameKey).toString();
    logConflicts(client, op.recordId, position, ours, *current);
    writeRecord(op.recordId, entity, fields);
    logChange(client, op.recordId, entity, SyncChange::Modify, names, compactValue(effective).value_or(QByteArray()));
    changed.insert(entity);
}

// The other clients see a delete of the old id and an add of the new one; the
// sub-records that pointed to the old id point to the new one.
void SyncStore::renameRecord(const QString& client, const QString& from, const QString& to, QSet<QString>& changed)
{
    const std::optional<QVariantMap> fields = record(from);
    // Also covers a rename to the same id, as that id is taken by the record itself.
    if (!fields || recordEntity(to)) {
        logLine(QStringLiteral("Record '%1' of %2 keeps its identifier: '%3' %4")
                    .arg(from, client, to, fields ? QStringLiteral("is taken") : QStringLiteral("has no record")));
        return;
    }
    const QString entity = fields->value(ISyncRecordEntityNameKey).toString();
    Statement(*this, "DELETE FROM records WHERE id = ?1").bind(1, from).run();
    // Delete and add have to be separate entries because the log is read per record id. If the
    // record was added in the same commit, another client sees add then delete for the old id,
    // which pendingChanges drops, and gets just the add of the new one.
    logChange(client, from, entity, SyncChange::Delete, {}, {});
    writeRecord(to, entity, *fields);
    logChange(client, to, entity, SyncChange::Add, {}, {});
    changed.insert(entity);

    // Collected in full before the first child is rewritten, because writeRecord changes the
    // parent column this query searches by.
    QList<std::pair<QString, QString>> children;
    {
        Statement q(*this, "SELECT id, entity FROM records WHERE parent = ?1");
        q.bind(1, from);
        while (q.step())
            children.append({q.text(0), q.text(1)});
    }
    for (const auto& [child, childEntity] : children) {
        QVariantMap childFields = record(child).value_or(QVariantMap());
        QVariantList changes;
        QStringList names;
        for (const QString& key : parentKeys()) {
            QVariantList list = childFields.value(key).toList();
            // Replaces just the first element, the one that names the parent; further entries of
            // the list stay.
            if (list.isEmpty() || list.first().toString() != from)
                continue;
            list.first() = to;
            childFields.insert(key, list);
            changes.append(SyncChange::setChange(key, list));
            names.append(key);
        }
        if (names.isEmpty())
            continue;
        writeRecord(child, childEntity, childFields);
        logChange(client, child, childEntity, SyncChange::Modify, names, compactValue(changes).value_or(QByteArray()));
        changed.insert(childEntity);
    }
}

void SyncStore::queueForPull(const QString& client, const QString& entity, const QString& recordId,
                             SyncChange::Type type, const QStringList& names)
{
    Statement(*this, "INSERT OR REPLACE INTO pull_queue(client, entity, record, type, names) VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, client)
        .bind(2, entity)
        .bind(3, recordId)
        .bind(4, qint64(type))
        .bind(5, namesText(names))
        .run();
}

// The steps below depend on their order, and an exception in one of them rolls back the rest with
// it.
QSet<QString> SyncStore::commit(const SessionCommit& commit)
{
    settle();
    m_logReaders.clear();
    const WriteScope writing(*this);
    exec("BEGIN IMMEDIATE");
    try {
        QSet<QString> changed;
        QHash<QString, qint64> positions;
        for (const StoreOp& op : commit.ops) {
            auto it = positions.find(op.entity);
            // The position is the one from before this session's own pull, as the pulls are stored
            // further down. Log entries after it are changes the client may not have seen when it
            // made its own, which is what logConflicts looks for. Without a position the whole log
            // counts.
            if (it == positions.end())
                it = positions.insert(op.entity, entityState(commit.client, op.entity).position.value_or(0));
            applyOp(commit.client, op, *it, changed);
        }
        // Renames come after the operations, so a record the client has just added can take its
        // new id in the same commit.
        for (const auto& [from, to] : commit.renames)
            renameRecord(commit.client, from, to, changed);
        // Pulled entities count for the pruning, since a moved position can free log entries, but
        // not for the answer, which names just the entities whose records changed.
        QSet<QString> touched = changed;
        for (const SessionCommit::Pull& pull : commit.pulls) {
            touched.insert(pull.entity);
            Statement(*this, "UPDATE client_entities SET position = ?3, replace = CASE WHEN ?4 THEN 0 ELSE replace END"
                             " WHERE client = ?1 AND entity = ?2")
                .bind(1, commit.client)
                .bind(2, pull.entity)
                .bind(3, pull.position)
                .bind(4, qint64(pull.replaced))
                .run();
            // What was queued has been delivered by this pull. The requeued changes must be
            // written after this delete, or it would take them along; the same goes for the
            // redeliveries below.
            Statement(*this, "DELETE FROM pull_queue WHERE client = ?1 AND entity = ?2")
                .bind(1, commit.client)
                .bind(2, pull.entity)
                .run();
            for (const PendingChange& again : pull.requeue)
                queueForPull(commit.client, pull.entity, again.recordId, again.type, again.names);
        }
        for (const auto& [entity, recordId] : commit.redeliveries)
            queueForPull(commit.client, entity, recordId, SyncChange::Add, {});
        for (const QString& entity : commit.syncedEntities) {
            Statement(*this, "UPDATE client_entities SET last_sync = ?3, slow = 0 WHERE client = ?1 AND entity = ?2")
                .bind(1, commit.client)
                .bind(2, entity)
                .bind(3, commit.finishedAt.toMSecsSinceEpoch())
                .run();
        }
        // Needs the new positions from above: entries this client has just pulled may now be
        // wanted by nobody.
        pruneChangeLog(touched);
        // Within the try block, so a hook that throws has the whole commit rolled back.
        if (beforeCommitHook())
            beforeCommitHook()();
        exec("COMMIT");
        giveBackFreePages();
        return changed;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Both lambdas share the outcome: the worker fills it in, and the follow-up then moves it on to
// the caller. Exceptions are stored in it and do not leave the thread that way. The first settle()
// keeps two background commits from overlapping.
std::shared_ptr<WorkerTask> SyncStore::commitInBackground(SessionCommit commit,
                                                       std::function<void(CommitOutcome)> followUp)
{
    settle();
    auto outcome = std::make_shared<CommitOutcome>();
    outcome->commit = std::move(commit);
    std::shared_ptr<WorkerTask> task = WorkerTask::start(
        [this, outcome] {
            // Must be set before commit(), whose first step is settle(), and cleared afterwards,
            // so that a later job on the same thread waits like any other caller.
            tl_writingInBackground = this;
            try {
                outcome->changed = this->commit(outcome->commit);
            } catch (const Exception& e) {
                outcome->failure = e;
            } catch (const std::exception& e) {
                outcome->failure = Exception(ISyncSessionUnavailableException,
                                             QStringLiteral("sync store %1: %2").arg(m_path, QString::fromUtf8(e.what())));
            }
            tl_writingInBackground = nullptr;
        },
        [outcome, followUp = std::move(followUp)] { followUp(std::move(*outcome)); });
    // Held weakly, so the caller stays the owner of the task and the store does not prolong its
    // life.
    m_background = task;
    return task;
}

} // namespace platform::syncengine
