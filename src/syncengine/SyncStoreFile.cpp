#include "syncengine/SyncStore.h"

#include "platform/Exception.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"
#include "syncengine/SyncEngineLog.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncStoreStatement.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The store file itself: opening it, its schema and the move to a newer
// one, a damaged file moved aside, and the upkeep that keeps it small.
namespace platform::syncengine {

namespace {

// 1: records and logged changes as XML property lists, every add logged with
// its record. 2: the compact form (CompactValue.h), adds logged without their
// record, and pages given back as the log shrinks (incremental vacuum).
constexpr int kSchemaVersion = 2;
// The write-ahead log's own header, before its first frame.
constexpr qint64 kLogHeaderBytes = 32;
// Free pages are given back once there are this many and they are an eighth
// of the file.
constexpr qint64 kVacuumMinimumPages = 256;
// A file a clean close left as it was checked is checked again after this
// long all the same.
constexpr qint64 kRecheckSeconds = 7 * 24 * 3600;
// The mark of a clean close in the lock file: "clean <crc32> <size> <checked at>".
constexpr char kCleanMark[] = "clean";

// The CRC-32 and size of the file's bytes, read in pieces; none when it
// cannot be read.
std::optional<std::pair<quint32, qint64>> checksumOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    static constexpr size_t kPiece = 256 * 1024;
    std::vector<unsigned char> piece(kPiece);
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), kPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        crc = crc32(crc, piece.data(), uInt(n));
        size += n;
    }
    ::close(fd);
    return std::pair<quint32, qint64>{quint32(crc), size};
}

// A log or journal beside the file: SQLite's own, left by a close that was
// no clean one (or made by reading the file).
bool hasCompanions(const QString& path)
{
    return QFile::exists(path + QStringLiteral("-wal")) || QFile::exists(path + QStringLiteral("-journal"));
}

} // namespace

bool SyncStore::isAsLeftClean(bool companions)
{
    // The mark is taken out: a process that ends without a clean close
    // leaves none, and its file is checked at the next open.
    char text[128] = {};
    const ssize_t n = ::pread(m_lockFd, text, sizeof(text) - 1, 0);
    if (n > 0 && ::ftruncate(m_lockFd, 0) != 0)
        return false;
    if (n <= 0)
        return false;
    const QList<QByteArray> fields = QByteArray(text, int(n)).trimmed().split(' ');
    if (fields.size() != 4 || fields.at(0) != kCleanMark)
        return false;
    bool ok[3] = {};
    const quint32 crc = fields.at(1).toUInt(&ok[0]);
    const qint64 size = fields.at(2).toLongLong(&ok[1]);
    const qint64 checkedAt = fields.at(3).toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (checkedAt > now || now - checkedAt >= kRecheckSeconds)
        return false;
    if (companions)
        return false;
    const std::optional<std::pair<quint32, qint64>> sum = checksumOf(m_path);
    if (!sum || sum->first != crc || sum->second != size)
        return false;
    m_checkedAt = checkedAt;
    return true;
}

void SyncStore::markCleanClose()
{
    if (m_lockFd < 0 || m_checkedAt == 0)
        return;
    if (hasCompanions(m_path))
        return;
    const std::optional<std::pair<quint32, qint64>> sum = checksumOf(m_path);
    if (!sum)
        return;
    const QByteArray mark = QByteArray(kCleanMark) + ' ' + QByteArray::number(sum->first) + ' '
        + QByteArray::number(sum->second) + ' ' + QByteArray::number(m_checkedAt) + '\n';
    // Best effort: without the mark the next open checks the file.
    if (::ftruncate(m_lockFd, 0) == 0 && ::pwrite(m_lockFd, mark.constData(), size_t(mark.size()), 0) != mark.size())
        (void)::ftruncate(m_lockFd, 0);
}

void SyncStore::open()
{
    const QByteArray fsPath = QFile::encodeName(m_path);
    // A log or journal beside the file before SQLite opens it (reading the
    // file makes the log): the last close was no clean one.
    const bool companions = hasCompanions(m_path);
    // Made 0600 before SQLite sees it (an empty file is a new database to
    // it); one left open to others by an earlier version is closed, and so
    // are the companions it left.
    if (const int fd = platform::openPrivately(fsPath, O_RDWR); fd >= 0)
        ::close(fd);
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm"), QLatin1String("-journal")})
        platform::tightenIfPresent(m_path + suffix);
    if (sqlite3_open_v2(fsPath.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(QStringLiteral("open"));
    // The first read finds a file that is no database (or, after a crash, rolls
    // back the unfinished transaction).
    char* message = nullptr;
    int version = -1;
    const int rc = sqlite3_exec(
        m_db, "PRAGMA user_version",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
            return 0;
        },
        &version, &message);
    sqlite3_free(message);
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
        moveAside(QString::fromUtf8(sqlite3_errstr(rc)));
    if (rc != SQLITE_OK)
        fail(QStringLiteral("open"));

    // SQLite's check reads the whole file: it is skipped for a file a clean
    // close left as it was checked (within the week).
    if (!isAsLeftClean(companions)) {
        QString check;
        {
            Statement quick(*this, "PRAGMA quick_check(1)");
            if (quick.step())
                check = quick.text(0).section(QLatin1Char('\n'), 0, 0).left(200);
        }
        if (check != QStringLiteral("ok"))
            moveAside(check);
        m_checkedAt = QDateTime::currentSecsSinceEpoch();
    }

    if (version > kSchemaVersion)
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("the sync store %1 was written by a newer version (%2)").arg(m_path).arg(version));
    exec("PRAGMA foreign_keys = OFF");
    exec("PRAGMA synchronous = FULL");
    prepareSchema(version);
    useWriteAheadLog();
}

void SyncStore::useWriteAheadLog()
{
    // A commit appends its pages to the write-ahead log and returns without
    // waiting for the disk (on a busy one a tenth of a second and more, on
    // the GUI thread). The desktop store and the phone's archive record a
    // session as done once its commit returns, so the log is marked: the
    // next file any part of the program flushes (the desktop store's state,
    // on its worker; the archive's) flushes the log first, and nothing that
    // follows a commit reaches the disk ahead of it. The log is folded into
    // the file from time to time and when the store closes, each time after
    // a flush of its own.
    QString mode;
    {
        Statement q(*this, "PRAGMA journal_mode = WAL");
        if (q.step())
            mode = q.text(0);
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        logLine(QStringLiteral("The sync store %1 keeps its rollback journal (%2)").arg(m_path, mode));
        return;
    }
    exec("PRAGMA synchronous = NORMAL");
    m_writeAheadLog = m_path + QStringLiteral("-wal");
    startWriteAheadLog();
}

void SyncStore::startWriteAheadLog()
{
    // A clean close folds the log into the file and removes it. The first
    // write after the next open makes the log anew, writes its header and
    // flushes both the log and its folder (at every commit's level of
    // flushing), and that write is often the GUI thread's: the program
    // registering itself as the windows show. Opened ahead on a worker,
    // the store starts its log there, with a write that changes nothing (the
    // version the file holds). Best effort: a store that cannot write now
    // makes the log at its first write, as without this. A log that holds
    // frames already (its header is 32 bytes) needs no start.
    if (QFileInfo(m_writeAheadLog).size() > kLogHeaderBytes)
        return;
    int version = -1;
    {
        Statement q(*this, "PRAGMA user_version");
        if (q.step())
            version = int(q.integer(0));
    }
    if (version < 0)
        return;
    const QByteArray rewrite = "PRAGMA user_version = " + QByteArray::number(version);
    sqlite3_exec(m_db, rewrite.constData(), nullptr, nullptr, nullptr);
}

void SyncStore::prepareSchema(int version)
{
    if (version == 0) {
        createSchema();
        return;
    }
    checkSchema();
    // Both steps are best effort (a full disk stops them): every version's
    // rows are read, so a file left as it was works as before.
    if (version < 2) {
        try {
            migrateToCompactForm();
        } catch (const Exception& e) {
            logLine(QStringLiteral("The sync store %1 keeps its first form for now: %2").arg(m_path, e.reason()));
            return;
        }
    }
    // A file made before pages were given back (or whose migration stopped
    // before this) is rebuilt once so that it can give them back.
    qint64 vacuum = 0;
    {
        Statement q(*this, "PRAGMA auto_vacuum");
        if (q.step())
            vacuum = q.integer(0);
    }
    if (vacuum != 2) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, "PRAGMA auto_vacuum = INCREMENTAL; VACUUM", nullptr, nullptr, &message) != SQLITE_OK)
            logLine(QStringLiteral("The sync store %1 was not rebuilt: %2")
                        .arg(m_path, QString::fromUtf8(message ? message : "")));
        sqlite3_free(message);
    }
}

void SyncStore::migrateToCompactForm()
{
    exec("BEGIN IMMEDIATE");
    try {
        QList<std::pair<QString, QByteArray>> converted;
        {
            Statement q(*this, "SELECT id, fields FROM records");
            while (q.step()) {
                const QByteArray blob = q.blob(1);
                if (isCompactValue(blob))
                    continue;
                // An unreadable record stays as it is: reading it fails as before.
                const QVariant fields = plist::read(blob);
                if (fields.typeId() != QMetaType::QVariantMap)
                    continue;
                if (const std::optional<QByteArray> compact = compactValue(fields))
                    converted.append({q.text(0), *compact});
            }
        }
        for (const auto& [id, blob] : std::as_const(converted))
            Statement(*this, "UPDATE records SET fields = ?2 WHERE id = ?1").bind(1, id).bind(2, blob).run();
        QList<std::pair<qint64, QByteArray>> changes;
        {
            Statement q(*this, "SELECT seq, changes FROM change_log WHERE type <> ?1 AND changes IS NOT NULL");
            q.bind(1, qint64(SyncChange::Add));
            while (q.step()) {
                const QByteArray blob = q.blob(1);
                if (blob.isEmpty() || isCompactValue(blob))
                    continue;
                const QVariant list = plist::read(blob);
                if (list.isValid()) {
                    if (const std::optional<QByteArray> compact = compactValue(list))
                        changes.append({q.integer(0), *compact});
                }
            }
        }
        for (const auto& [seq, blob] : std::as_const(changes))
            Statement(*this, "UPDATE change_log SET changes = ?2 WHERE seq = ?1").bind(1, seq).bind(2, blob).run();
        Statement(*this, "UPDATE change_log SET changes = NULL, names = '[]' WHERE type = ?1")
            .bind(1, qint64(SyncChange::Add))
            .run();
        pruneChangeLog({});
        exec("PRAGMA user_version = 2");
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    logLine(QStringLiteral("The sync store %1 was brought to its compact form").arg(m_path));
}

void SyncStore::pruneChangeLog(const std::optional<QSet<QString>>& entities)
{
    // An entry is kept while a client other than its author has a position
    // before it, or a running pull will store one before it; its author
    // never pulls it, and a client without a position gets every record at
    // its next pull. So an entry up to the position of the client furthest
    // back goes, and one up to the next client's position goes when that
    // furthest-back client wrote it: two bounds on the sequence, and the log
    // is read up to the entries it keeps and no further.
    static const char* const sql =
        "DELETE FROM change_log WHERE entity = ?1 AND seq <= ?2 AND (seq <= ?4 OR (seq <= ?5 AND client = ?3))";
    constexpr qint64 kNone = std::numeric_limits<qint64>::max();
    QStringList names;
    if (entities) {
        names = QStringList(entities->cbegin(), entities->cend());
    } else {
        Statement q(*this, "SELECT DISTINCT entity FROM change_log");
        while (q.step())
            names.append(q.text(0));
    }
    for (const QString& entity : std::as_const(names)) {
        qint64 keepAfter = kNone;
        for (const qint64 pinned : m_pins.value(entity))
            keepAfter = std::min(keepAfter, pinned);
        QString furthestBack;
        qint64 first = kNone;
        qint64 second = kNone;
        Statement q(*this, "SELECT client, position FROM client_entities"
                           " WHERE entity = ?1 AND enabled = 1 AND position IS NOT NULL");
        q.bind(1, entity);
        while (q.step()) {
            const qint64 position = q.integer(1);
            if (position < first) {
                second = first;
                first = position;
                furthestBack = q.text(0);
            } else if (position < second) {
                second = position;
            }
        }
        Statement(*this, sql)
            .bind(1, entity)
            .bind(2, std::min(keepAfter, second))
            .bind(3, furthestBack)
            .bind(4, first)
            .bind(5, second)
            .run();
    }
}

void SyncStore::giveBackFreePages()
{
    qint64 free = 0;
    qint64 pages = 0;
    {
        Statement q(*this, "PRAGMA freelist_count");
        if (q.step())
            free = q.integer(0);
    }
    {
        Statement q(*this, "PRAGMA page_count");
        if (q.step())
            pages = q.integer(0);
    }
    if (free < kVacuumMinimumPages || free * 8 < pages)
        return;
    // Best effort: the session is committed whether or not this works.
    char* message = nullptr;
    if (sqlite3_exec(m_db, "PRAGMA incremental_vacuum", nullptr, nullptr, &message) != SQLITE_OK)
        logLine(QStringLiteral("The sync store %1 kept its free pages: %2")
                    .arg(m_path, QString::fromUtf8(message ? message : "")));
    sqlite3_free(message);
}

void SyncStore::createSchema()
{
    int tables = 0;
    {
        Statement count(*this, "SELECT COUNT(*) FROM sqlite_master");
        if (count.step())
            tables = int(count.integer(0));
    }
    if (tables != 0)
        moveAside(QStringLiteral("tables without a schema version"));
    // Pages the shrinking change log frees are given back to the file system.
    exec("PRAGMA auto_vacuum = INCREMENTAL");
    exec("BEGIN IMMEDIATE");
    exec("CREATE TABLE records(id TEXT PRIMARY KEY, entity TEXT NOT NULL, parent TEXT, fields BLOB NOT NULL);"
         "CREATE INDEX records_entity ON records(entity);"
         "CREATE INDEX records_parent ON records(parent);"
         "CREATE TABLE clients(id TEXT PRIMARY KEY, display_name TEXT, image_path TEXT,"
         " description_path TEXT, entities TEXT NOT NULL);"
         "CREATE TABLE client_entities(client TEXT NOT NULL, entity TEXT NOT NULL, enabled INTEGER NOT NULL,"
         " slow INTEGER NOT NULL, replace INTEGER NOT NULL, position INTEGER, last_sync INTEGER,"
         " PRIMARY KEY(client, entity));"
         "CREATE TABLE change_log(seq INTEGER PRIMARY KEY AUTOINCREMENT, record TEXT NOT NULL,"
         " entity TEXT NOT NULL, type INTEGER NOT NULL, names TEXT NOT NULL, changes BLOB, client TEXT NOT NULL);"
         "CREATE INDEX change_log_entity ON change_log(entity, seq);"
         "CREATE INDEX change_log_record ON change_log(record, seq);"
         "CREATE TABLE pull_queue(client TEXT NOT NULL, entity TEXT NOT NULL, record TEXT NOT NULL,"
         " type INTEGER NOT NULL, names TEXT NOT NULL, PRIMARY KEY(client, entity, record));"
         "PRAGMA user_version = 2;");
    exec("COMMIT");
}

void SyncStore::checkSchema()
{
    static const QStringList expected{QStringLiteral("change_log"), QStringLiteral("client_entities"),
                                      QStringLiteral("clients"), QStringLiteral("pull_queue"),
                                      QStringLiteral("records")};
    QStringList found;
    {
        Statement tables(*this, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (tables.step())
            found.append(tables.text(0));
    }
    for (const QString& name : expected) {
        if (!found.contains(name))
            moveAside(QStringLiteral("table %1 missing").arg(name));
    }
}

void SyncStore::moveAside(const QString& why)
{
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = m_path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    const bool moved = QFile::rename(m_path, aside);
    // A journal or write-ahead log belongs to the file it was written for;
    // the log's shared index is made anew.
    for (const QLatin1String suffix : {QLatin1String("-journal"), QLatin1String("-wal")}) {
        const QString journal = m_path + suffix;
        if (moved && QFile::exists(journal))
            QFile::rename(journal, aside + suffix);
    }
    if (moved)
        QFile::remove(m_path + QStringLiteral("-shm"));
    logLine(moved ? QStringLiteral("The sync store %1 is damaged (%2); moved aside to %3").arg(m_path, why, aside)
                  : QStringLiteral("The sync store %1 is damaged (%2) and could not be moved aside").arg(m_path, why));
    throw Exception(ISyncSessionUnavailableException, QStringLiteral("the sync store %1 is damaged: %2").arg(m_path, why));
}

} // namespace platform::syncengine
