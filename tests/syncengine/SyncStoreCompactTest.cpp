/*
 * Checks which change_log rows the store keeps as clients push and pull, and that a store file
 * with user_version 1 is converted when it is opened. The tests drive clients through the
 * fixture's push and sync helpers, then count rows over a separate read-only connection, so they
 * see what has been committed. The count depends on who wrote an entry and who has pulled since,
 * so the order of pushes and syncs in each test is part of what it checks. The conversion test
 * writes its old file by hand while the fixture's store is closed, then reopens it and goes on
 * syncing.
 */
#include "SyncEngineFixture.h"
#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace syncengine_test;

namespace {

// Answers the first column of the first row of sql run on the store file.
QVariant queryStore(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // Stays an invalid QVariant when the file does not open, the statement does not prepare or no
    // row comes back; toLongLong() on it gives 0 and toByteArray() an empty array.
    QVariant result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            // The blob pointer belongs to the statement and dies with it, so the bytes are copied
            // into the QByteArray before the finalize below. Every other column type is read as an
            // integer, so this helper does not suit text columns.
            if (sqlite3_column_type(stmt, 0) == SQLITE_BLOB)
                result = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
            else
                result = qlonglong(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    // SQLite can hand back a handle even when the open fails, so the close runs on both paths;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

class SyncStoreCompactTest : public SyncEngineFixture {
protected:
    // Counts the entries of all entities and all authors together, so a test has to account for
    // every record it pushed.
    qlonglong logged() { return queryStore(storePath(), "SELECT COUNT(*) FROM change_log").toLongLong(); }
};

TEST_F(SyncStoreCompactTest, TheLogKeepsAnEntryOnlyWhileAnotherClientHasToPullIt)
{
    auto desktop = registerClient("desktop");
    auto phone = registerClient("phone");
    sync(desktop);
    sync(phone);
    push(phone, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "+4930111"), "p1");
    });
    // One entry for each new record, c1 and p1. The phone wrote both, so the desktop's pull on the
    // next line is enough to bring the count to 0.
    EXPECT_EQ(logged(), 2);
    EXPECT_EQ(sync(desktop).summary(), QStringList({"add:c1", "add:p1"}));
    EXPECT_EQ(logged(), 0);

    // The desktop's own change waits for the phone alone.
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", "first name", "Anna")); });
    EXPECT_EQ(logged(), 1);
    EXPECT_EQ(sync(phone).summary(), QStringList{"modify:c1"});
    EXPECT_EQ(logged(), 0);

    // A client that has synced holds entries back until it pulls; once it is
    // gone they go, and a client that never pulled gets every record anyway.
    auto tablet = registerClient("tablet");
    sync(tablet);
    push(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c1", "last name", "Lee")); });
    sync(desktop);
    EXPECT_EQ(logged(), 1);
    // Unregistering has to trim the log by itself: no sync runs between this call and the count
    // that follows.
    manager().unregisterClient(tablet);
    EXPECT_EQ(logged(), 0);
    auto fresh = registerClient("fresh");
    // The log is empty at this point, so both changed names must come from the stored record and
    // not from replayed changes.
    const Pulled all = sync(fresh);
    ASSERT_TRUE(all.find("c1"));
    EXPECT_EQ(all.find("c1")->record().value("last name"), "Lee");
    EXPECT_EQ(all.find("c1")->record().value("first name"), "Anna");
}

TEST_F(SyncStoreCompactTest, TheClientFurthestBackHoldsBackOnlyWhatOthersWrote)
{
    auto desktop = registerClient("desktop");
    auto phone = registerClient("phone");
    auto tablet = registerClient("tablet");
    sync(phone);
    sync(tablet);
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    push(phone, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Bea"), "c2"); });
    sync(desktop);
    // Ann's entry still waits for the phone and the tablet, Bea's for the tablet alone. The
    // tablet's pull therefore frees Bea's and leaves 1, and the phone's pull frees Ann's.
    EXPECT_EQ(logged(), 2);
    // The phone, now furthest back, needs the desktop's contact; its own
    // goes once the tablet has it too.
    sync(tablet);
    EXPECT_EQ(logged(), 1);
    EXPECT_EQ(sync(phone).summary(), QStringList{"add:c1"});
    EXPECT_EQ(logged(), 0);
}

TEST_F(SyncStoreCompactTest, ChangesMadeWhileAFirstPullRunsReachThatClientLater)
{
    auto desktop = registerClient("desktop");
    sync(desktop);
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    // The phone's first pull has listed what the hub holds; meanwhile the
    // desktop adds a contact in two sessions of its own.
    auto phone = registerClient("phone");
    const std::shared_ptr<ISyncSession> first = openPull(phone);
    ASSERT_TRUE(first);
    // This list holds c1 and not c2, which is pushed on the next line. The position recorded for
    // the phone must match the moment of listing; if it were taken when the pull finishes, c2
    // would be skipped for good.
    const QList<SyncChange> listed = first->changeEnumeratorForEntityNames(kContactEntities);
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Bea"), "c2"); });
    sync(desktop);
    for (const SyncChange& change : listed)
        first->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, {});
    first->clientCommittedAcceptedChanges();
    first->finishSyncing();
    // Just c2 comes: c1 was accepted in the first pull and must not be handed over again.
    EXPECT_EQ(sync(phone).summary(), QStringList{"add:c2"});
}

// A store of the first version: records and logged changes as XML property
// lists, every add logged with its record.
void writeFirstVersionStore(const QString& path)
{
    // SQLite creates a missing file but not a missing directory.
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const char* schema =
        "CREATE TABLE records(id TEXT PRIMARY KEY, entity TEXT NOT NULL, parent TEXT, fields BLOB NOT NULL);"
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
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    // Binds each value by its QVariant type. An invalid QVariant is left unbound, which SQLite
    // stores as NULL; the contact's parent relies on this. A failed ASSERT in here leaves the
    // lambda and not the surrounding function.
    const auto insert = [&](const char* sql, const QList<QVariant>& values) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the byte array
                // is gone by the time the statement is stepped.
                sqlite3_bind_blob(stmt, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else if (v.typeId() == QMetaType::QString) {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            } else if (v.isValid()) {
                sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            }
        }
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    };
    const QVariantMap ann = contact("Ann", "Lee");
    const QVariantMap number = phoneNumber("c1", "+4930111");
    const QString contactEntity = entity::Contact;
    const QString numberEntity = entity::PhoneNumber;
    insert("INSERT INTO records VALUES(?1, ?2, ?3, ?4)", {"c1", contactEntity, QVariant(), platform::plist::toXml(ann)});
    insert("INSERT INTO records VALUES(?1, ?2, ?3, ?4)", {"p1", numberEntity, "c1", platform::plist::toXml(number)});
    insert("INSERT INTO clients VALUES(?1, ?2, ?3, ?4, ?5)",
           {"phone", "phone", "", "", QString("[\"%1\",\"%2\"]").arg(contactEntity, numberEntity)});
    // The phone is enabled, with slow and replace off and position 0. The two log rows below get
    // seq 1 and 2, so both lie after that position.
    for (const QString& e : {contactEntity, numberEntity})
        insert("INSERT INTO client_entities VALUES(?1, ?2, 1, 0, 0, 0, 1000)", {"phone", e});
    // The phone's adds, which it has not pulled past: entries kept in the
    // first version although nobody else was there to pull them.
    insert("INSERT INTO change_log(record, entity, type, names, changes, client) VALUES(?1, ?2, 1, ?3, ?4, ?5)",
           {"c1", contactEntity, "[]", platform::plist::toXml(ann), "phone"});
    // A modify carries a JSON list of property names and a list of set entries, while the add
    // above carries the whole record and an empty name list.
    insert("INSERT INTO change_log(record, entity, type, names, changes, client) VALUES(?1, ?2, 2, ?3, ?4, ?5)",
           {"c1", contactEntity, "[\"first name\"]",
            platform::plist::toXml(QVariantList{SyncChange::setChange("first name", "Ann")}), "phone"});
    sqlite3_close(db);
}

TEST_F(SyncStoreCompactTest, AStoreOfTheFirstVersionIsBroughtToTheCompactFormOnOpen)
{
    closeStore();
    // A failed ASSERT in the helper returns from the helper alone, so this wrapper is what stops
    // the test. The CREATE TABLE statements also need a file that has none of these tables yet.
    ASSERT_NO_FATAL_FAILURE(writeFirstVersionStore(storePath()));
    openStore();
    auto phone = manager().clientWithIdentifier("phone");
    ASSERT_TRUE(phone);
    EXPECT_EQ(queryStore(storePath(), "PRAGMA user_version").toLongLong(), 2);
    EXPECT_EQ(queryStore(storePath(), "PRAGMA auto_vacuum").toLongLong(), 2);
    EXPECT_TRUE(platform::syncengine::isCompactValue(
        queryStore(storePath(), "SELECT fields FROM records WHERE id = 'c1'").toByteArray()));
    // Nobody but their author needed the logged changes.
    EXPECT_EQ(queryStore(storePath(), "SELECT COUNT(*) FROM change_log").toLongLong(), 0);

    // The records read as they were, and new work goes on as before.
    auto desktop = registerClient("desktop");
    const Pulled all = sync(desktop);
    ASSERT_EQ(all.summary(), QStringList({"add:c1", "add:p1"}));
    EXPECT_EQ(all.find("c1")->record(), contact("Ann", "Lee"));
    EXPECT_EQ(all.find("p1")->record(), phoneNumber("c1", "+4930111"));
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", "first name", "Anna")); });
    // One modify and no adds shows that the phone's registration and position came through the
    // conversion: it is not treated as a client pulling for the first time.
    EXPECT_EQ(sync(phone).summary(), QStringList{"modify:c1"});
    restart();
    EXPECT_EQ(sync(registerClient("reader")).find("c1")->record().value("first name"), "Anna");
}

} // namespace
