/*
 * Looks up phone models by USB vendor and product id in an SQLite file that is opened read-only.
 * open() has to succeed before rowsForUSB() can return rows, and the connection then lasts until
 * the object is destroyed. Both leave the reason for a failure in _lastError.
 */
#include "lumwick/QVModelDatabase.h"

#include <QFile>

#include <sqlite3.h>

namespace marvesto_paths {
// Where the build wrote the model database (a unit generated with the build).
QString modelDatabaseFile();
} // namespace marvesto_paths

namespace {
QString& pathOverride()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // other statics are initialised. Every instance shares it.
    static QString path;
    return path;
}
} // namespace

QVModelDatabase::~QVModelDatabase()
{
    if (_db)
        sqlite3_close(_db);
}

QString QVModelDatabase::defaultPath()
{
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString fromEnvironment = qEnvironmentVariable("MARVESTO_MODEL_DB");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return marvesto_paths::modelDatabaseFile();
}

void QVModelDatabase::setDefaultPath(const QString& path)
{
    pathOverride() = path;
}

bool QVModelDatabase::open(const QString& path)
{
    // Once a database is open, further calls succeed without looking at the path, even a different
    // one.
    if (_db)
        return true;
    const QByteArray file = QFile::encodeName(path.isEmpty() ? defaultPath() : path);
    sqlite3* db = nullptr;
    const int status = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // A file that is no database (or none at all) fails at the first read.
    if (status == SQLITE_OK
        && sqlite3_exec(db, "SELECT count(*) FROM MacMyPhone", nullptr, nullptr, nullptr) == SQLITE_OK) {
        _db = db;
        return true;
    }
    // The message belongs to the connection and must be copied before the close. Without a handle
    // only the status code can be put into words.
    _lastError = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(status));
    sqlite3_close(db);
    return false;
}

std::optional<QList<QVariantMap>> QVModelDatabase::rowsForUSB(int vendor, int product)
{
    if (!_db) {
        _lastError = QStringLiteral("not open");
        return std::nullopt;
    }
    // The product id goes in twice, because either of the two model columns may match it.
    const QByteArray sql = QString::asprintf(kByUSBQuery, vendor, product, product).toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(_db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        _lastError = QString::fromUtf8(sqlite3_errmsg(_db));
        return std::nullopt;
    }
    QList<QVariantMap> rows;
    int status = SQLITE_ROW;
    // The size is tested first, so a 65th row is never fetched. Stopping at the limit leaves
    // status at SQLITE_ROW, which counts as success below.
    while (rows.size() < kMaxRows && (status = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantMap row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const QString key = QStringLiteral("MacMyPhone.")
                + QString::fromUtf8(sqlite3_column_name(statement, column));
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                row.insert(key, qint64(sqlite3_column_int64(statement, column)));
                break;
            case SQLITE_NULL:
                // A NULL column leaves its key out of the map. Integers stay numbers, and other
                // types, floating point included, become text.
                break;
            default:
                row.insert(key,
                           QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
                break;
            }
        }
        rows.append(row);
    }
    const bool failed = status != SQLITE_ROW && status != SQLITE_DONE;
    _lastError = failed ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("not an error");
    // Finalized before the failure return, so the statement is released on both paths.
    sqlite3_finalize(statement);
    if (failed)
        return std::nullopt;
    return rows;
}
