// The store's read scope: a pull's reads run in one read transaction, which
// changes nothing of what the pull hands over, nests inside a write
// transaction, and gives way to a write begun while it is open.
#include "SyncEngineFixture.h"
#include "syncengine/SyncStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace syncengine_test;
using platform::syncengine::PendingChange;
using platform::syncengine::SyncStore;

namespace {

const QString kScopeFirst = QStringLiteral("first name");
const QString kScopeLast = QStringLiteral("last name");

// The pending changes as the store worked them out before the read scope:
// the queue and the log read apart, then one lookup per record whether the
// store still holds it. On a connection of its own.
QList<PendingChange> referencePending(const QString& path, const QString& client, const QString& entityName,
                                      qint64 position)
{
    // What all entries of one record come down to: the type of the first one, whether any was a
    // delete, and each property name once, in the order first met. The type of the last entry is
    // not kept, since the lookup in the records table tells how things ended.
    struct Collapsed {
        SyncChange::Type first;
        bool deleted = false;
        QStringList names;
    };
    QHash<QString, Collapsed> byRecord;
    // The hash has no order of its own, so the sequence in which records were first met is kept
    // here and decides the order of the result.
    QStringList order;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The function returns a value, which rules out the ASSERT macros; the failure is recorded
        // and an empty list handed back.
        ADD_FAILURE() << "the store does not open";
        sqlite3_close(db);
        return {};
    }
    const auto text = [](sqlite3_stmt* stmt, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    };
    const auto read = [&](const char* sql, const QStringList& values) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        QList<QByteArray> bound;
        for (int i = 0; i < values.size(); ++i) {
            bound.append(values[i].toUtf8());
            sqlite3_bind_text(stmt, i + 1, bound.last().constData(), int(bound.last().size()), SQLITE_TRANSIENT);
        }
        // Three values mean the log query, whose ?2 is the position. The text bound in the loop is
        // replaced by an integer, to be compared with seq.
        if (values.size() == 3)
            sqlite3_bind_int64(stmt, 2, values[1].toLongLong());
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString id = text(stmt, 0);
            const int type = sqlite3_column_int(stmt, 1);
            auto it = byRecord.find(id);
            if (it == byRecord.end()) {
                // The first entry fixes the type and later ones leave it alone. An add followed by
                // a modify therefore stays an add.
                it = byRecord.insert(id, Collapsed{SyncChange::Type(type), false, {}});
                order.append(id);
            }
            if (type == SyncChange::Delete)
                it->deleted = true;
            const QJsonArray names = QJsonDocument::fromJson(text(stmt, 2).toUtf8()).array();
            for (const QJsonValue& name : names) {
                if (!it->names.contains(name.toString()))
                    it->names.append(name.toString());
            }
        }
        sqlite3_finalize(stmt);
    };
    // The queue has to be read before the log: its entries are the older ones, so their type must
    // win as the first and their records must lead the result. A record found in both is folded
    // into one.
    read("SELECT record, type, names FROM pull_queue WHERE client = ?1 AND entity = ?2 ORDER BY rowid",
         {client, entityName});
    // Leaves out the client's own changes and whatever lies at or before its position.
    read("SELECT record, type, names FROM change_log WHERE entity = ?1 AND seq > ?2 AND client <> ?3 ORDER BY seq",
         {entityName, QString::number(position), client});
    QList<PendingChange> result;
    for (const QString& id : std::as_const(order)) {
        const Collapsed& c = byRecord[id];
        bool exists = false;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT entity FROM records WHERE id = ?1", -1, &stmt, nullptr);
        const QByteArray utf8 = id.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        exists = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        // A record that is gone is reported as a delete unless its first entry was an add: then
        // the client has not had it, and nothing is reported. c4, added and deleted between two
        // pulls, drops out this way.
        if (!exists) {
            if (c.first != SyncChange::Add)
                result.append({id, SyncChange::Delete, {}});
        } else if (c.first == SyncChange::Add || c.deleted) {
            // A record deleted and added again, such as c2, also counts as an add, because the
            // client needs it whole. Names are left empty for the same reason.
            result.append({id, SyncChange::Add, {}});
        } else {
            result.append({id, SyncChange::Modify, c.names});
        }
    }
    sqlite3_close(db);
    return result;
}

// "type:id[:names]" per pending change.
QStringList pendingSummary(const QList<PendingChange>& pending)
{
    // The second colon is there even without names, so the delete of c3 reads "3:c3:". Types
    // appear as numbers: 1 add, 2 modify, 3 delete.
    QStringList lines;
    for (const PendingChange& p : pending)
        lines.append(QStringLiteral("%1:%2:%3").arg(int(p.type)).arg(p.recordId, p.names.join(u',')));
    return lines;
}

// Each change with everything it carries.
QStringList fullSummary(const QList<SyncChange>& changes)
{
    // JSON objects are written with their keys sorted, so two changes with the same content give
    // the same line and lists can be compared as text.
    QStringList lines;
    for (const SyncChange& c : changes) {
        QString line = QStringLiteral("%1 %2").arg(int(c.type())).arg(c.recordIdentifier());
        for (const QVariant& entry : c.changes())
            line += QLatin1Char(' ')
                + QString::fromUtf8(QJsonDocument::fromVariant(entry).toJson(QJsonDocument::Compact));
        line += QStringLiteral(" | ")
            + QString::fromUtf8(QJsonDocument::fromVariant(c.record()).toJson(QJsonDocument::Compact));
        lines.append(line);
    }
    return lines;
}

// Whether no connection holds a read snapshot of the store: a second one
// can fold the whole write-ahead log into the file and empty it.
bool storeLockIsFree(const QString& path)
{
    sqlite3* db = nullptr;
    bool free = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        int busy = 1;
        sqlite3_exec(
            db, "PRAGMA wal_checkpoint(TRUNCATE)",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 1;
                // Any other value would make sqlite3_exec abort.
                return 0;
            },
            &busy, nullptr);
        free = busy == 0;
    }
    sqlite3_close(db);
    return free;
}

// Gives each test three clients and the same backlog for the desktop. Tests look at it either
// through the hub, with desktopPull(), or at the store itself, with openStoreDirectly(). The
// second closes the hub and drops the client pointers, so whatever needs the hub has to come
// before it.
class SyncStoreReadScopeTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        desktop = registerClient("desktop");
        phone = registerClient("phone");
        tablet = registerClient("tablet");
        // All three pull once while the store is empty, so that the pushes below reach them as
        // logged changes and not as a first pull of every record.
        sync(desktop);
        sync(phone);
        sync(tablet);
        // A history with every kind of pending change for the desktop: adds,
        // modifies of several properties over several sessions, a delete, an
        // add deleted again, a record deleted and added again, and a change
        // the desktop was handed before and did not accept.
        push(phone, [](ISyncSession& s) {
            s.pushChangesFromRecord(contact("Ann", "Lee"), "c1");
            s.pushChangesFromRecord(contact("Bob"), "c2");
            s.pushChangesFromRecord(contact("Cy"), "c3");
            s.pushChangesFromRecord(phoneNumber("c1", "+4930111"), "p1");
            s.pushChangesFromRecord(contact("Dee"), "c6");
        });
        // The filter turns down c6 alone. It stays pending as an add while the desktop's position
        // moves on, so the later modify of c6 folds into that add and gives "1:c6:" without names.
        sync(desktop, {}, [](const SyncChange& c) { return c.recordIdentifier() != "c6"; });
        push(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kScopeFirst, "Anna")); });
        push(tablet, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kScopeLast, "Lea")); });
        push(phone, [](ISyncSession& s) {
            s.pushChange(SyncChange(SyncChange::Delete, "c3"));
            s.pushChange(addChange("c4", contact("Eve")));
        });
        // A session of its own, so that the add and the delete of c4 are separate pushes that the
        // store has to cancel out when the desktop pulls.
        push(phone, [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "c4")); });
        push(phone, [](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "c2")); });
        push(tablet, [](ISyncSession& s) {
            s.pushChange(addChange("c2", contact("Bob", "Again")));
            s.pushChangesFromRecord(contact("Fay"), "c5");
            s.pushChange(modifyChange("p1", QStringLiteral("value"), "+4930222"));
        });
        push(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c6", kScopeLast, "Doe")); });
    }

    // The desktop's pull as it stands, in a session that is then dropped.
    QStringList desktopPull()
    {
        const auto session = openPull(desktop);
        // Without a session the list is empty, which the caller's size check turns into a failure.
        return session ? fullSummary(session->changeEnumeratorForEntityNames(kContactEntities)) : QStringList();
    }
    // The hub closed and its store file opened directly.
    std::unique_ptr<SyncStore> openStoreDirectly()
    {
        desktop.reset();
        phone.reset();
        tablet.reset();
        closeStore();
        return std::make_unique<SyncStore>(storePath());
    }

    // Null after openStoreDirectly(). A test that restarts the hub resets them too and fetches the
    // client it needs again by identifier.
    std::shared_ptr<ISyncClient> desktop;
    std::shared_ptr<ISyncClient> phone;
    std::shared_ptr<ISyncClient> tablet;
};

// An add or modify of one property, pushed by client, as a finished session
// writes it.
platform::syncengine::SessionCommit scopeCommit(const QString& client, SyncChange::Type type, const QString& id,
                                                const QVariantMap& fields)
{
    platform::syncengine::SessionCommit commit;
    commit.client = client;
    commit.finishedAt = QDateTime::currentDateTimeUtc();
    platform::syncengine::StoreOp op;
    op.type = type;
    op.recordId = id;
    op.entity = entity::Contact;
    // Each property becomes one set change, so {"last name": "Fox"} gives a single entry. The
    // entity name is skipped because op.entity carries it; that is fixed to the contact entity, so
    // this helper does not suit phone numbers.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.key() != platform::ISyncRecordEntityNameKey)
            op.changes.append(SyncChange::setChange(it.key(), it.value()));
    }
    commit.ops.append(op);
    return commit;
}

TEST_F(SyncStoreReadScopeTest, PendingChangesAreThoseOfTheReadsOneByOne)
{
    const auto store = openStoreDirectly();
    for (const QString& entityName : kContactEntities) {
        SCOPED_TRACE(entityName.toStdString());
        const std::optional<qint64> position = store->entityState("desktop", entityName).position;
        // The position is dereferenced below, which an empty optional does not allow, so the test
        // stops here if there is none.
        ASSERT_TRUE(position);
        const QStringList expected = pendingSummary(referencePending(storePath(), "desktop", entityName, *position));
        EXPECT_EQ(pendingSummary(store->pendingChanges("desktop", entityName, *position)), expected);
        {
            // The same question again inside a scope, which has to give the same answer. The block
            // closes the scope before the next entity's turn.
            const SyncStore::ReadScope reading(*store);
            EXPECT_EQ(pendingSummary(store->pendingChanges("desktop", entityName, *position)), expected);
        }
    }
    // What the history above leaves for the desktop, spelled out.
    const qint64 contacts = store->entityState("desktop", entity::Contact).position.value_or(-1);
    // Fixed values, so the test does not rest on the two computations agreeing with each other. c6
    // leads because it was left over from the earlier pull; the rest follow by their first logged
    // change, c1, c3, c2, c5, with c4 gone.
    EXPECT_EQ(pendingSummary(store->pendingChanges("desktop", entity::Contact, contacts)),
              QStringList({"1:c6:", "2:c1:first name,last name", "3:c3:", "1:c2:", "1:c5:"}));
}

TEST_F(SyncStoreReadScopeTest, APullHandsOverTheSameInsideAWriteTransaction)
{
    const QStringList plain = desktopPull();
    // Five contacts, c1, c2, c3, c5 and c6, and the changed phone number p1.
    ASSERT_EQ(plain.size(), 6);
    EXPECT_TRUE(plain[0].startsWith("1 c6 ")) << plain[0].toStdString();

    // The desktop's pull runs while the tablet's finish holds its write
    // transaction open.
    const auto session = openPull(desktop);
    ASSERT_TRUE(session);
    QStringList inside;
    // The hook is set on the class and not on one store, and it refers to locals of this test. It
    // has to be cleared before another commit runs or those locals go away.
    SyncStore::setBeforeCommitHook(
        [&] { inside = fullSummary(session->changeEnumeratorForEntityNames(kContactEntities)); });
    const auto writing = ISyncSession::beginSessionWithClient(tablet, kContactEntities, {});
    writing->pushChangesFromRecord(contact("Gus"), "c7");
    EXPECT_NO_THROW(writing->finishSyncing());
    SyncStore::setBeforeCommitHook({});
    // The pull sees the write's own add, and otherwise the same.
    const qsizetype added = inside.indexOf(QRegularExpression("1 c7 .*"));
    ASSERT_GE(added, 0) << inside.join(u'\n').toStdString();
    inside.removeAt(added);
    EXPECT_EQ(inside, plain);
    // Cancelled, so nothing the desktop was shown counts as pulled, and c7 is still due to it
    // after the restart.
    session->cancelSyncing();

    // The write was committed as its own, and survives a restart.
    desktop.reset();
    phone.reset();
    tablet.reset();
    restart();
    desktop = manager().clientWithIdentifier("desktop");
    const Pulled after = sync(desktop);
    ASSERT_TRUE(after.find("c7"));
    EXPECT_EQ(after.find("c7")->record().value(kScopeFirst), "Gus");
}

TEST_F(SyncStoreReadScopeTest, AReadScopeInsideAWriteTransactionOpensNoTransactionOfItsOwn)
{
    const auto store = openStoreDirectly();
    const qint64 position = store->entityState("desktop", entity::Contact).position.value_or(-1);
    const QStringList before = pendingSummary(store->pendingChanges("desktop", entity::Contact, position));
    // Starts as true, so the test also fails if the hook does not run at all.
    bool readOpen = true;
    QStringList inside;
    SyncStore::setBeforeCommitHook([&] {
        const SyncStore::ReadScope reading(*store);
        readOpen = store->isReadTransactionOpen();
        inside = pendingSummary(store->pendingChanges("desktop", entity::Contact, position));
    });
    EXPECT_NO_THROW(store->commit(scopeCommit("tablet", SyncChange::Add, "c8", contact("Hal"))));
    SyncStore::setBeforeCommitHook({});
    EXPECT_FALSE(readOpen);
    // The read goes through the connection that is writing, so it sees c8 before the commit. As
    // the newest entry, c8 comes last.
    EXPECT_EQ(inside, before + QStringList{"1:c8:"});
    EXPECT_FALSE(store->isReadTransactionOpen());
    EXPECT_TRUE(storeLockIsFree(storePath()));
    ASSERT_TRUE(store->record("c8"));
}

TEST_F(SyncStoreReadScopeTest, AWriteInsideAReadScopeIsCommittedAndTheScopeReadsOn)
{
    auto store = openStoreDirectly();
    const qint64 position = store->entityState("desktop", entity::Contact).position.value_or(-1);
    // Taken before any scope is open, so a lock found after the block can be put down to the
    // scope.
    ASSERT_TRUE(storeLockIsFree(storePath()));
    {
        const SyncStore::ReadScope reading(*store);
        EXPECT_TRUE(store->isReadTransactionOpen());
        const QStringList before = pendingSummary(store->pendingChanges("desktop", entity::Contact, position));
        // Fay was added without a last name, so the "Fox" read further down can come from nothing
        // but the commit in between.
        EXPECT_EQ(store->record("c5").value_or(QVariantMap()).value(kScopeLast), QVariant());
        {
            const SyncStore::ReadScope nested(*store);
            EXPECT_TRUE(store->isReadTransactionOpen());
        }
        // The inner scope has ended, but the transaction belongs to the outer one and must outlive
        // it.
        EXPECT_TRUE(store->isReadTransactionOpen());

        EXPECT_NO_THROW(store->commit(scopeCommit("tablet", SyncChange::Modify, "c5", {{kScopeLast, "Fox"}})));
        // The commit needs a write transaction, yet the scope must be reading again once it
        // returns, and the next line must see the new value and not the state from when the scope
        // began.
        EXPECT_TRUE(store->isReadTransactionOpen());
        EXPECT_EQ(store->record("c5").value_or(QVariantMap()).value(kScopeLast), "Fox");
        // The modify leaves the list unchanged: c5 was already pending as an add, so it still
        // reads "1:c5:".
        EXPECT_EQ(pendingSummary(store->pendingChanges("desktop", entity::Contact, position)), before);
    }
    EXPECT_FALSE(store->isReadTransactionOpen());
    EXPECT_TRUE(storeLockIsFree(storePath()));

    // The write was committed, not held in the read scope's transaction.
    store.reset();
    // The first store is closed by now, and anything it had left uncommitted would be lost with
    // its connection, so this fresh one shows what reached the file.
    SyncStore again(storePath());
    EXPECT_EQ(again.record("c5").value_or(QVariantMap()).value(kScopeLast), "Fox");
}

} // namespace
