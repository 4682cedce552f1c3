/*
 * Keeps one SQLite file open through SQLCipher and runs statements on it, reading all rows into
 * memory before answering. Both open() forms and create() meet in openWithFlags(), which drops any
 * earlier handle, lets openKeyed() open, key and probe the file, and stores the handle only when
 * that worked. Queries and scripts need this handle and fail with SQLITE_MISUSE without it. A
 * query or script that succeeds leaves the last error as it was, so judge it by its return value
 * and read lastError() only after a failure.
 */
#include "device/sqlcryptQuickLiteDatabase.h"

#include "device/DeviceLog.h"

// Needed before the include: SQLCipher's sqlite3.h declares sqlite3_key() only when this is
// defined.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QDebug>
#include <QFile>

namespace {

constexpr const char kSchemaTableError[] =
    "Error opening the database:could not create the table 'QLP_SchemaTable'. %1 (%2)";

// The rounds SQLCipher derives a file's key with from its pass phrase. The
// pass phrase ships inside the program, so more rounds buy no secrecy; they
// only slow every open (SQLCipher's default costs some 30 ms). A file keyed
// with that default by an earlier version opens on a second try.
constexpr const char kKeyRounds[] = "PRAGMA kdf_iter = 1000";

} // namespace

QVariantMap sqlcryptQuickLiteDatabase::ResultSet::valuesForRow(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row);
}

sqlcryptQuickLiteDatabase::sqlcryptQuickLiteDatabase(QString path)
    : m_path(std::move(path))
{
}

sqlcryptQuickLiteDatabase::~sqlcryptQuickLiteDatabase()
{
    close();
}

std::unique_ptr<sqlcryptQuickLiteDatabase> sqlcryptQuickLiteDatabase::databaseWithFile(const QString& path)
{
    return std::make_unique<sqlcryptQuickLiteDatabase>(path);
}

void sqlcryptQuickLiteDatabase::setPassPhrase(const QByteArray& passPhrase)
{
    // With no phrase stored, openKeyed() skips sqlite3_key() altogether. A handle that is already
    // open is not affected; the phrase counts from the next open.
    if (passPhrase.isEmpty())
        _passPhrase.reset();
    else
        _passPhrase = passPhrase;
}

bool sqlcryptQuickLiteDatabase::open()
{
    return open(false, DoNotCacheData, false, false);
}

bool sqlcryptQuickLiteDatabase::open(bool createSchema, int cacheMethod, bool exposeSQL, bool debug)
{
    // Set before opening, so the schema queries made inside openWithFlags() are already logged;
    // this call's exposeSQL takes effect only once the open has succeeded.
    m_debug = debug;
    if (m_debug)
        qCInfo(lcDevice).noquote() << QStringLiteral("sqlcryptQuickLiteDatabase open: %1 (schema %2, cache %3)")
                                          .arg(m_path)
                                          .arg(createSchema)
                                          .arg(cacheMethod);
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    const int flags = createSchema ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    if (!openWithFlags(flags, createSchema))
        return false;
    m_exposeSQL = exposeSQL;
    return true;
}

bool sqlcryptQuickLiteDatabase::create()
{
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false);
}

// The handle returned belongs to the caller. Each failing path closes it here, after its error
// text has been copied, because that text lives in the handle.
sqlite3* sqlcryptQuickLiteDatabase::openKeyed(int flags, bool ownRounds)
{
    const QByteArray fsPath = QFile::encodeName(m_path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fsPath.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setLastError(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"), rc);
        // SQLite usually hands out a handle even when opening fails, so it has to be closed here
        // too; closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    if (_passPhrase) {
        // The pass phrase as NUL-free bytes; the last error stays as it was
        // when the extension refuses it.
        if (sqlite3_key(db, _passPhrase->constData(), static_cast<int>(_passPhrase->size())) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        if (ownRounds) {
            // The rounds must be set after the key and before the first read, since SQLCipher
            // derives the key when it first touches a page.
            const int set = sqlite3_exec(db, kKeyRounds, nullptr, nullptr, nullptr);
            if (set != SQLITE_OK) {
                setLastError(QString::fromUtf8(sqlite3_errmsg(db)), set);
                sqlite3_close(db);
                return nullptr;
            }
        }
    }
    // SQLCipher only notices a wrong pass phrase (or a file that is no
    // database) at the first read: read the schema now so open fails instead.
    char* error = nullptr;
    const int check = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error);
    if (check != SQLITE_OK) {
        setLastError(error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(db)), check);
        sqlite3_free(error);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool sqlcryptQuickLiteDatabase::openWithFlags(int flags, bool createSchema)
{
    // Closing first means that a failed open leaves the object closed, not still on the earlier
    // file.
    close();
    // A key derived with the wrong rounds shows up as SQLITE_NOTADB, just like a wrong pass
    // phrase, so a wrong phrase costs two derivations. A missing file gives SQLITE_CANTOPEN and is
    // not tried again.
    sqlite3* db = openKeyed(flags, true);
    // A file an earlier version keyed with SQLCipher's default rounds.
    if (!db && _passPhrase && m_lastErrorID == SQLITE_NOTADB)
        db = openKeyed(flags, false);
    if (!db)
        return false;
    // Stored before the schema step, because tableNames() and performQuery() work on m_db.
    m_db = db;

    // One existing table of whatever name is enough to leave the schema alone. tableNames() is
    // also empty when its query fails; the CREATE then decides whether the open succeeds.
    if (createSchema && tableNames().isEmpty()) {
        const auto made = performQuery(QStringLiteral(
            "CREATE TABLE QLP_SchemaTable (QLP_TableIdentifier QLString, QLP_ColumnIdentifier QLString, "
            "QLP_DatatypeIdentifier QLString)"));
        if (!made) {
            qCWarning(lcDevice).noquote() << QString::fromLatin1(kSchemaTableError).arg(m_lastError).arg(m_lastErrorID);
            // close() does not touch the last error, so the caller can still read why the table
            // could not be made.
            close();
            return false;
        }
    }
    // Clears what a failed first keying attempt may have left behind.
    setLastError(QString(), SQLITE_OK);
    return true;
}

void sqlcryptQuickLiteDatabase::close()
{
    if (m_db) {
        // sqlite3_close() refuses while a statement is unfinalized; performQuery() finalizes its
        // own before it returns, so none is left here.
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

void sqlcryptQuickLiteDatabase::setLastError(const QString& text, int code)
{
    m_lastError = text;
    m_lastErrorID = code;
}

std::optional<sqlcryptQuickLiteDatabase::ResultSet>
sqlcryptQuickLiteDatabase::performQuery(const QString& sql, const QVariantList& bindings)
{
    if (!m_db) {
        setLastError(QStringLiteral("database not open"), SQLITE_MISUSE);
        return std::nullopt;
    }
    if (m_debug || m_exposeSQL)
        qCInfo(lcDevice).noquote() << "SQL:" << sql;

    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Compiles only the first statement of the text: of "DELETE FROM a; DELETE FROM b" the second
    // is ignored. Use executeScript() for several.
    int rc = sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
    // Finalized on every way out.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(stmt, &sqlite3_finalize);
    if (rc != SQLITE_OK) {
        setLastError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
        return std::nullopt;
    }
    const int parameterCount = sqlite3_bind_parameter_count(stmt);
    // SQLite would treat an unbound parameter as NULL and quietly match nothing. One "?" with an
    // empty list therefore fails with "1 parameters for 0 values".
    if (parameterCount != bindings.size()) {
        setLastError(QStringLiteral("%1 parameters for %2 values").arg(parameterCount).arg(bindings.size()),
                     SQLITE_RANGE);
        return std::nullopt;
    }
    for (int i = 0; i < bindings.size(); ++i) {
        const QVariant& value = bindings.at(i);
        // SQLite counts parameters from 1, the list from 0.
        const int index = i + 1;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        default:
            // Types not listed above are bound as text, an unsigned 64-bit number included. A null
            // QString is still a valid variant and becomes empty text, not NULL.
            if (!value.isValid() || isNullMarker(value)) {
                rc = sqlite3_bind_null(stmt, index);
            } else {
                const QByteArray bytes = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the text, since bytes is gone before the
                // statement is stepped.
                rc = sqlite3_bind_text(stmt, index, bytes.constData(), static_cast<int>(bytes.size()),
                                       SQLITE_TRANSIENT);
            }
            break;
        }
        if (rc != SQLITE_OK) {
            setLastError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
            return std::nullopt;
        }
    }

    ResultSet result;
    const int columns = sqlite3_column_count(stmt);
    QStringList keys;
    keys.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        // Gives the real table, not its alias, while the column name follows AS: "SELECT d.Model
        // AS m FROM Dorvanti d" yields "Dorvanti.m". An expression has no table and keeps its bare
        // name. When two columns share a key, the later one wins.
        const char* table = sqlite3_column_table_name(stmt, c);
        const QString column = QString::fromUtf8(sqlite3_column_name(stmt, c));
        keys.append(table ? QString::fromUtf8(table) + QLatin1Char('.') + column : column);
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantMap row;
        for (int c = 0; c < columns; ++c) {
            // The type has to be asked before sqlite3_column_text(), which may convert the value
            // in place.
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                row.insert(keys.at(c), nullMarker());
            } else {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // Asked after the text, so that it is the length in UTF-8 bytes. Both are valid
                // only until the next step, hence the copy into the row.
                const int size = sqlite3_column_bytes(stmt, c);
                row.insert(keys.at(c), QString::fromUtf8(bytes, size));
            }
        }
        result.appendRow(std::move(row));
    }
    // An error midway discards the rows already read. No match at all is a success with zero rows.
    if (rc != SQLITE_DONE) {
        setLastError(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
        return std::nullopt;
    }
    return result;
}

bool sqlcryptQuickLiteDatabase::executeScript(const QString& sql)
{
    if (!m_db) {
        setLastError(QStringLiteral("database not open"), SQLITE_MISUSE);
        return false;
    }
    char* error = nullptr;
    // Statements before the failing one stay in effect unless the script has its own transaction.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        setLastError(error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
        sqlite3_free(error);
        return false;
    }
    return true;
}

QStringList sqlcryptQuickLiteDatabase::tableNames()
{
    QStringList names;
    const auto rows = performQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!rows)
        return names;
    for (int i = 0; i < rows->rowCount(); ++i) {
        const QVariantMap row = rows->valuesForRow(i);
        if (!row.isEmpty())
            names.append(row.first().toString());
    }
    return names;
}

QVariant sqlcryptQuickLiteDatabase::nullMarker()
{
    // A valid variant of its own type, so the column's key stays in the row; performQuery() binds
    // it back as NULL.
    return QVariant::fromValue(nullptr);
}

bool sqlcryptQuickLiteDatabase::isNullMarker(const QVariant& value)
{
    return value.typeId() == QMetaType::Nullptr;
}
