/*
 * Runs one of the store's prepared statements for the length of a scope. Parameters are bound
 * first, in calls that can be chained; then step fetches row by row, with the column readers valid
 * for the current row, or run carries the statement to its end. An SQLite error in binding or
 * stepping goes to the store's fail.
 */
#pragma once

#include "syncengine/SyncStore.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

namespace platform::syncengine {

// A cached prepared statement, reset and cleared when the scope ends.
class SyncStore::Statement {
public:
    Statement(SyncStore& store, const char* sql) : m_store(store), m_stmt(store.prepared(sql)) {}
    ~Statement()
    {
        // Also ends a SELECT left before its last row, which would otherwise keep its read open.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text)
    {
        // A null string is stored as NULL, an empty one as ''.
        if (text.isNull())
            return bindNull(index);
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT has SQLite copy the bytes, since utf8 is gone on return.
        check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const QByteArray& blob)
    {
        check(sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, qint64 value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, const std::optional<qint64>& value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }
    Statement& bindNull(int index)
    {
        check(sqlite3_bind_null(m_stmt, index));
        return *this;
    }

    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Must not return: there is no result to give after it.
        m_store.fail(QStringLiteral("step"));
    }
    void run()
    {
        while (step()) {
        }
    }

    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        // The text is fetched before its length, so that the length counts UTF-8 bytes. NULL comes
        // back as a null string.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            m_store.fail(QStringLiteral("bind"));
    }

    SyncStore& m_store;
    // Not owned: moveAside finalizes the store's statements, so a Statement's scope has to end
    // before that call.
    sqlite3_stmt* m_stmt;
};

} // namespace platform::syncengine
