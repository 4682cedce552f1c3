/*
 * Drives the sync store through restarts, a killed process, a second process, a full disk, damaged
 * files and foreign versions, and checks what clients read afterwards. Most tests go through the
 * fixture's manager: clients push or pull in sessions, the store is closed, something happens to
 * its file, and a reopened manager is asked what is left. Tests that need another process start
 * this same program again, with the mode and the store's path handed over in the environment. The
 * last tests open a SyncStore directly and count its committed transactions from the raw bytes of
 * the database and its log, or watch the order of disk flushes.
 */
#include "SyncEngineFixture.h"
#include "HangGuard.h"
#include "TestFiles.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "syncengine/SyncStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>
#include <zlib.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace syncengine_test;
using platform::Exception;

namespace {

const QString kFirstNameField = QStringLiteral("first name");
// Set by runChild and read by the child test. The environment carries them because the command
// line is taken up by gtest's own flags.
const char kChildMode[] = "MARVESTO_SYNCENGINE_CHILD";
const char kChildStore[] = "MARVESTO_SYNCENGINE_STORE";

// Runs this test program again as a second process doing mode on the store;
// answers its exit code, or -1 when it did not exit normally.
int runChild(const QString& mode, const QString& store)
{
    // A result of -2 means the child did not finish in time or never started. That keeps a hang
    // apart from -1, which the kill test expects as its success.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), mode);
    env.insert(QString::fromLatin1(kChildStore), store);
    child.setProcessEnvironment(env);
    // The child's gtest messages appear in this process's output, since the exit code alone says
    // nothing about which expectation failed.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Both flags are needed: the DISABLED_ prefix keeps the child's test out of ordinary runs, and
    // the filter keeps the child from running the whole suite, which would start children of its
    // own.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SyncStoreChild.DISABLED_Run"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(testing_support::kHangGuardMs)) {
        child.kill();
        // Waits for the killed child to be gone, so that it no longer holds the store when the
        // caller goes on.
        child.waitForFinished();
        return -2;
    }
    // Death by a signal is reported as CrashExit and becomes -1. A child that ran to its end gives
    // gtest's code, 0 when everything passed and 1 on a failure.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The second process's side of the tests below.
TEST(SyncStoreChild, DISABLED_Run)
{
    const QString mode = qEnvironmentVariable(kChildMode);
    ISyncManager manager(qEnvironmentVariable(kChildStore));
    if (mode == QLatin1String("open")) {
        // The parent holds the store at this moment. isEnabled answers false without throwing,
        // while a call that needs the store's contents throws.
        EXPECT_FALSE(manager.isEnabled());
        try {
            manager.clientWithIdentifier(QStringLiteral("phone"));
            ADD_FAILURE() << "the store opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
        }
    } else if (mode == QLatin1String("kill")) {
        auto session = ISyncSession::beginSessionWithClient(manager.clientWithIdentifier("phone"), kContactEntities, {});
        // One change to a known record and one new record, so the parent can see that neither half
        // of the session was kept.
        session->pushChange(modifyChange("c1", kFirstNameField, "Killed"));
        session->pushChangesFromRecord(contact("Nine"), "c9");
        // SIGKILL cannot be caught, so no destructor, rollback or close runs in this process. The
        // hook is set after the pushes, so nothing before finishSyncing can set it off.
        platform::syncengine::SyncStore::setBeforeCommitHook([] { ::kill(::getpid(), SIGKILL); });
        session->finishSyncing();
        // Reached only if the hook did not end the process. The child then exits with 1 and the
        // parent's expectation of -1 fails.
        ADD_FAILURE() << "not killed";
    } else {
        ADD_FAILURE() << "unknown mode " << mode.toStdString();
    }
}

class SyncStoreTest : public SyncEngineFixture {
protected:
    // A desktop and a phone in step, the phone having added contact c1.
    std::pair<std::shared_ptr<ISyncClient>, std::shared_ptr<ISyncClient>> clientsSharingAnn()
    {
        // The desktop does not sync again after the phone's push, so its next sync pulls c1 as an
        // add. The tests use that pull to read which version of c1 the store holds.
        auto desktop = registerClient("desktop");
        auto phone = registerClient("phone");
        sync(desktop);
        sync(phone);
        push(phone, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
        return {desktop, phone};
    }

    // A store file holding 200 contacts the desktop pushed, closed.
    void storeOf200ContactsClosed()
    {
        openStore();
        auto desktop = registerClient("desktop");
        // The records make the file large enough for the tests that damage bytes from offset 4096
        // on, or the last 8192 bytes, while leaving its beginning intact.
        push(desktop, [](ISyncSession& s) {
            for (int i = 0; i < 200; ++i)
                s.pushChangesFromRecord(contact(QStringLiteral("Name %1").arg(i)), QStringLiteral("c%1").arg(i));
        });
        desktop.reset();
        closeStore();
    }
};

TEST_F(SyncStoreTest, StoreSurvivesARestart)
{
    auto desktop = registerClient("desktop");
    auto phone = registerClient("phone");
    sync(desktop);
    sync(phone);
    phone->setDisplayName("Ann's phone (Marvesto)");
    push(desktop, [](ISyncSession& s) {
        s.pushChangesFromRecord(contact("Ann"), "c1");
        s.pushChangesFromRecord(contact("Bob"), "c2");
        s.pushChangesFromRecord(phoneNumber("c1", "1"), "p1");
    });
    // The phone refuses c2 and accepts the rest. The refused record has to stay pending for the
    // phone, across the restart as well.
    sync(phone, {}, [](const SyncChange& c) { return c.recordIdentifier() != "c2"; });
    push(desktop, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirstNameField, "Annie")); });
    // Asks for phone numbers alone to be sent afresh. The flag is set before the restart and used
    // after it, so it must be stored with the client.
    phone->setShouldReplaceClientRecords(true, {entity::PhoneNumber});
    const QString lastSync = platform::syncDateText(phone->lastSyncDateForEntityName(entity::Contact));
    ASSERT_FALSE(lastSync.isEmpty());

    // These handles belong to the manager that is about to go, so the phone is looked up again
    // from the new one.
    desktop.reset();
    phone.reset();
    restart();
    phone = manager().clientWithIdentifier("phone");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->displayName(), "Ann's phone (Marvesto)");
    EXPECT_EQ(phone->supportedEntityNames(), kContactEntities);
    EXPECT_EQ(platform::syncDateText(phone->lastSyncDateForEntityName(entity::Contact)), lastSync);

    const Pulled pulled = sync(phone);
    // Each entry has its own cause: c2 was refused earlier, c1 was renamed to Annie after the
    // phone's last sync, and p1 was already accepted but comes again because its entity is to be
    // replaced.
    EXPECT_EQ(pulled.summary(), QStringList({"add:c2", "modify:c1", "add:p1"}));
    EXPECT_EQ(pulled.find("c1")->record().value(kFirstNameField), "Annie");
    // One completed sync uses up the pending changes and the replace request; otherwise p1 would
    // come again here.
    EXPECT_TRUE(sync(phone).changes.isEmpty());
}

TEST_F(SyncStoreTest, ProcessKilledDuringAFinishLeavesTheLastFinishedState)
{
    auto [desktop, phone] = clientsSharingAnn();
    desktop.reset();
    phone.reset();
    // The store must be closed here first, because a second process cannot open it while this one
    // holds it.
    closeStore();

    EXPECT_EQ(runChild("kill", storePath()), -1);

    openStore();
    desktop = manager().clientWithIdentifier("desktop");
    const Pulled pulled = sync(desktop);
    // The child's renaming of c1 to Killed and its new record c9 are both absent; the desktop gets
    // what the phone pushed before the child ran.
    EXPECT_EQ(pulled.summary(), QStringList({"add:c1"}));
    EXPECT_EQ(pulled.find("c1")->record().value(kFirstNameField), "Ann");
    // The session that died with the child must not go on occupying the phone's place, or this new
    // session would be refused.
    EXPECT_NO_THROW(sync(manager().clientWithIdentifier("phone")));
}

TEST_F(SyncStoreTest, SecondProcessFindsTheStoreUnavailable)
{
    // Puts the store in use by this process before the child tries it. Exit code 0 means that the
    // child's own expectations, written under its open mode, held.
    registerClient("phone");
    EXPECT_EQ(runChild("open", storePath()), 0);
}

// -1 when path is missing.
int modeOf(const QString& path)
{
    // lstat describes a symbolic link itself, not its target. The mask drops the file type and
    // keeps the permission, set-id and sticky bits, so a regular file of mode 0100600 gives 0600.
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

TEST_F(SyncStoreTest, TheStoreItsCompanionsAndItsFolderAreTheUsersAlone)
{
    closeStore();
    // With the folder gone, openStore has to create it, and the mode checked below is the one the
    // store chose.
    ASSERT_TRUE(QDir(QFileInfo(storePath()).path()).removeRecursively());
    // Under umask 022 a file created with the usual 0666 would end up 0644, so finding 0600 shows
    // that the store restricts its files itself. The destructor restores the old mask even when an
    // ASSERT leaves the test early.
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } mask;
    openStore();
    auto desktop = registerClient("desktop");
    sync(desktop);
    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    // Checked while the store is open and has written, when the log and its shared memory file
    // exist. A missing file gives -1 and fails as well.
    EXPECT_EQ(modeOf(QFileInfo(storePath()).path()), 0700);
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        EXPECT_EQ(modeOf(storePath() + QLatin1String(suffix)), 0600) << suffix;

    // A store an earlier version left open to others is closed when opened.
    desktop.reset();
    closeStore();
    // The log is left out because a clean close removes it. The others are changed only if
    // present, since chmod on a missing file would fail the assertion.
    for (const char* suffix : {"", "-shm", ".lock"}) {
        if (modeOf(storePath() + QLatin1String(suffix)) >= 0)
            ASSERT_EQ(::chmod(QFile::encodeName(storePath() + QLatin1String(suffix)).constData(), 0644), 0);
    }
    openStore();
    EXPECT_TRUE(manager().clientWithIdentifier("desktop"));
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
        const int mode = modeOf(storePath() + QLatin1String(suffix));
        // A companion that does not exist after reopening is accepted; one that exists must have
        // been put back to 0600.
        EXPECT_TRUE(mode == 0600 || mode == -1) << suffix << " " << mode;
    }
}

// Files may not grow while it lives, as on a full disk.
class FullDisk {
public:
    // The limit acts on the whole process, so an object should live just around the call under
    // test.
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
        // write fails with EFBIG and the store sees an ordinary error. It has to be ignored before
        // the limit drops.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged
        // process can raise the soft one again in the destructor.
        full.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Restored after the limit, so that no write meets the low limit with the default action
        // in force.
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would put the limit and the handler back a second time, possibly while the original
    // is still meant to hold them.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(SyncStoreTest, FinishOnAFullDiskIsUnavailableAndWritesNothing)
{
    auto [desktop, phone] = clientsSharingAnn();

    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    session->pushChange(modifyChange("c1", kFirstNameField, "Annie"));
    for (int i = 0; i < 500; ++i)
        session->pushChangesFromRecord(contact(QStringLiteral("Name %1").arg(i)), QStringLiteral("n%1").arg(i));
    {
        // The scope confines the limit to the finish. The session was begun with room on the disk,
        // and the syncs after it have room again.
        FullDisk full;
        try {
            session->finishSyncing();
            ADD_FAILURE() << "finished on a full disk";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
        }
    }
    const Pulled pulled = sync(desktop);
    // Neither Annie nor any of the 500 new records arrives, so the failed finish left no part of
    // its changes behind.
    EXPECT_EQ(pulled.summary(), QStringList({"add:c1"}));
    EXPECT_EQ(pulled.find("c1")->record().value(kFirstNameField), "Ann");
    // The client may start again at once.
    EXPECT_NO_THROW(push(phone, [](ISyncSession& s) { s.pushChange(modifyChange("c1", kFirstNameField, "Annie")); }));
}

TEST_F(SyncStoreTest, DamagedFileIsMovedAsideNeverEmptied)
{
    struct Case {
        const char* name;
        // Changes the closed store file in place; the path is that of the database itself.
        std::function<void(const QString& path)> damage;
    };
    const std::vector<Case> cases{
        {"not a database", [](const QString& path) { testing_support::writeFile(path, QByteArray(4096, 'x')); }},
        {"a header and nothing else",
         [](const QString& path) { testing_support::writeFile(path, testing_support::readFile(path).left(100)); }},
        {"pages overwritten",
         [](const QString& path) {
             // The first 4096 bytes and the file's length stay as they were, so it still begins
             // like a database and the damage lies further in.
             QByteArray bytes = testing_support::readFile(path);
             for (qsizetype i = 4096; i < bytes.size(); i += 7)
                 bytes[i] = char(0xA5);
             testing_support::writeFile(path, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOf200ContactsClosed();
        c.damage(storePath());
        // Taken after the damage and before opening, so that the file moved aside can be compared
        // with it byte for byte.
        const QByteArray damaged = testing_support::readFile(storePath());

        openStore();
        try {
            // Opening the manager does not report the damage; the first call that needs the store
            // does.
            manager().clientWithIdentifier("desktop");
            ADD_FAILURE() << "a damaged store opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
        }
        const QStringList aside = QDir(QFileInfo(storePath()).path())
                                      .entryList({QStringLiteral("SyncEngine.db.damaged-*")}, QDir::Files, QDir::Time);
        // Stops the test here when nothing was moved aside, as first() on an empty list is not
        // allowed.
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_EQ(testing_support::readFile(QFileInfo(storePath()).dir().filePath(aside.first())), damaged);
        // The next use starts a new, empty store.
        EXPECT_TRUE(manager().isEnabled());
        // The desktop was registered in the damaged file, so finding no such client shows that
        // nothing was carried over.
        EXPECT_EQ(manager().clientWithIdentifier("desktop"), nullptr);
        closeStore();
        for (const QString& name : aside)
            QFile::remove(QFileInfo(storePath()).dir().filePath(name));
        // The next case builds its own store at the same path and counts on finding neither this
        // one nor its moved copy.
        QFile::remove(storePath());
    }
}

// SQLite's check reads the whole file at each open, unless the file holds
// the very bytes a clean close left after a check within the week: a file
// changed since in any byte, one whose process never closed it (its log
// beside it, or no mark of the close) and one last checked a week ago are
// checked again. The file's bytes are damaged where opening does not read
// them; the lock file's mark is made to name the damaged bytes.
TEST_F(SyncStoreTest, OnlyTheBytesACleanCloseLeftAreOpenedWithoutSQLitesCheck)
{
    const QString lock = storePath() + ".lock";
    struct Case {
        const char* name;
        qint64 checkedAgo;   // seconds
        bool logBeside;
        bool mark;
        // Whether SQLite's check is expected to run. The test sees this indirectly: a check finds
        // the damage and the open fails, while without it the open succeeds.
        bool checked;
    };
    const std::vector<Case> cases{
        {"the bytes the close left", 60, false, true, false},
        {"checked eight days ago", 8 * 24 * 3600, false, true, true},
        {"a log beside the file", 60, true, true, true},
        {"no mark of a close", 60, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeOf200ContactsClosed();
        // Read before the mark is overwritten below, so this tests what the store itself wrote at
        // the close.
        EXPECT_TRUE(testing_support::readFile(lock).startsWith("clean ")) << "a clean close leaves its mark";

        // The last pages damaged, the size kept.
        QByteArray bytes = testing_support::readFile(storePath());
        // Every seventh byte of the last 8192 is overwritten, up to 1171 of them. The start index
        // would be negative for a smaller file, which the 200 contacts prevent.
        for (qsizetype i = bytes.size() - 8192; i < bytes.size(); i += 7)
            bytes[i] = char(0xA5);
        testing_support::writeFile(storePath(), bytes);
        // Computed over the damaged bytes, so the mark matches the file and a difference in
        // checksum cannot be what triggers the check.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
        // 60 seconds ago lies well within the week of 604800 seconds; eight days are 691200
        // seconds and lie beyond it.
        const qint64 checkedAt = QDateTime::currentSecsSinceEpoch() - c.checkedAgo;
        // The mark is one line: the word clean, the CRC-32 in decimal, the file's size in bytes
        // and the time of the last check in seconds since 1970. The case without a mark leaves the
        // lock file empty.
        testing_support::writeFile(lock, c.mark ? QByteArray("clean " + QByteArray::number(quint32(crc)) + ' '
                                                             + QByteArray::number(bytes.size()) + ' '
                                                             + QByteArray::number(checkedAt) + '\n')
                                                : QByteArray());
        // An empty log is enough: its presence beside the file, not its contents, tells that no
        // clean close came last.
        if (c.logBeside)
            testing_support::writeFile(storePath() + "-wal", QByteArray());

        openStore();
        bool opened = true;
        try {
            manager().clientWithIdentifier("desktop");
        } catch (const Exception&) {
            opened = false;
        }
        const QStringList aside = QDir(QFileInfo(storePath()).path())
                                      .entryList({QStringLiteral("SyncEngine.db.damaged-*")}, QDir::Files);
        EXPECT_EQ(opened, !c.checked);
        // A file that failed the check is moved aside exactly once; one opened without the check
        // stays where it is.
        EXPECT_EQ(aside.size(), c.checked ? 1 : 0);
        closeStore();
        for (const QString& name : aside)
            QFile::remove(QFileInfo(storePath()).dir().filePath(name));
        // Removes the lock file too, so that no mark written for this case's bytes reaches the
        // next one.
        for (const char* suffix : {"", "-wal", "-shm", ".lock"})
            QFile::remove(storePath() + suffix);
    }
}

TEST_F(SyncStoreTest, StoreOfANewerVersionIsLeftAlone)
{
    registerClient("desktop");
    closeStore();
    {
        // Plain SQLite is used, with the store closed, to set a version number the store's own
        // code would not write.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Read after sqlite3_close, so the bytes already include the new version number and a later
    // difference can only come from openStore or isEnabled.
    const QByteArray before = testing_support::readFile(storePath());
    openStore();
    EXPECT_FALSE(manager().isEnabled());
    // The same bytes at the same path: the file was neither converted nor moved aside as a damaged
    // one would be.
    EXPECT_EQ(testing_support::readFile(storePath()), before);
}

TEST_F(SyncStoreTest, ClientDescriptionIsCheckedAtRegistration)
{
    struct Case {
        const char* name;
        QByteArray file;
    };
    // Each description gets one step further than the one before: it does not parse, it parses to
    // an array, it is a dictionary without Entities, and its Entities list holds the number 5.
    const std::vector<Case> cases{
        {"not a property list", "garbage"},
        {"no dictionary", platform::plist::toXml(QVariantList{"x"})},
        {"no entities", platform::plist::toXml(QVariantMap{{"DisplayName", "x"}})},
        {"an entity that is no string",
         platform::plist::toXml(QVariantMap{{"Entities", QVariantList{entity::Contact, 5}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder()).filePath("bad.plist");
        testing_support::writeFile(path, c.file);
        EXPECT_THROW(manager().registerClientWithIdentifier("bad", path), Exception);
        // A refused registration must leave nothing behind, not even a client without entities.
        EXPECT_EQ(manager().clientWithIdentifier("bad"), nullptr);
    }
    EXPECT_THROW(manager().registerClientWithIdentifier("bad", QDir(folder()).filePath("missing.plist")), Exception);

    // Entities as a dictionary of entity -> properties, with a name and an icon.
    const QString path = QDir(folder()).filePath("good.plist");
    ASSERT_TRUE(platform::plist::writeFile(
        path, QVariantMap{{"Entities", QVariantMap{{entity::Contact, QVariantList{"first name"}}, {entity::Group, QVariantList{}}}},
                          {"DisplayName", "quorvalis device client"},
                          {"ImagePath", "phone.png"}}));
    auto client = manager().registerClientWithIdentifier("good", path);
    EXPECT_EQ(client->supportedEntityNames(), QStringList({entity::Contact, entity::Group}));
    EXPECT_EQ(client->displayName(), "quorvalis device client");
    // A relative image path is resolved against the folder that holds the description.
    EXPECT_EQ(client->imagePath(), QDir(folder()).filePath("phone.png"));
    EXPECT_TRUE(manager().registerSchemaWithBundlePath("/nowhere"));
}

TEST_F(SyncStoreTest, UnregisteredClientIsForgotten)
{
    auto desktop = registerClient("desktop");
    auto phone = registerClient("phone");
    // Gives the phone a finished sync, so that being asked for all records after registering again
    // shows that the old sync state is gone.
    sync(phone);
    auto running = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    manager().unregisterClient(phone);
    EXPECT_EQ(manager().clientWithIdentifier("phone"), nullptr);
    // The handle outlives the registration, and using it throws instead of answering with old
    // values.
    EXPECT_THROW(phone->supportedEntityNames(), Exception);
    EXPECT_THROW(running->finishSyncing(), Exception);

    push(desktop, [](ISyncSession& s) { s.pushChangesFromRecord(contact("Ann"), "c1"); });
    phone = registerClient("phone");
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    EXPECT_TRUE(session->shouldPushAllRecordsForEntityName(entity::Contact));
    session->cancelSyncing();
    // Contact c1 was pushed while no phone was registered, and the new client still receives it
    // because it starts from nothing.
    EXPECT_EQ(sync(phone).summary(), QStringList({"add:c1"}));

    // The old session ending does not free the new client's slot.
    auto current = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    // The old session carries the same client identifier as the current one. If its end released
    // the slot by identifier alone, the next call would start a second session beside the current
    // one.
    running.reset();
    EXPECT_THROW(ISyncSession::beginSessionWithClient(phone, kContactEntities, {}), Exception);
    current->cancelSyncing();
}

TEST_F(SyncStoreTest, ClientsOutliveNoManager)
{
    auto phone = registerClient("phone");
    auto session = ISyncSession::beginSessionWithClient(phone, kContactEntities, {});
    // The manager goes while the client and the session are still held. Both calls must then throw
    // the unavailable exception and not reach for the manager that is gone.
    closeStore();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { phone->supportedEntityNames(); }, [&] { session->finishSyncing(); }}) {
        try {
            call();
            ADD_FAILURE() << "answered without a hub";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), platform::ISyncSessionUnavailableException);
        }
    }
}

TEST(SyncManager, SharedHubKeepsItsStoreInTheApplicationSupportFolder)
{
    const QString path = QDir(platform::paths::applicationSupportDirectory()).filePath(platform::kSyncStoreFileName);
    // Asked first, so that the hub has been used before its file is looked for.
    EXPECT_TRUE(ISyncManager::sharedManager().isEnabled());
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(&ISyncManager::sharedManager(), &ISyncManager::sharedManager());
}

TEST(SyncDateText, OneStableForm)
{
    // The text is in UTC with three digits of milliseconds: 08:48:47 at an offset of 7200 seconds
    // becomes 06:48:47.000Z. An invalid date gives an empty text.
    const struct {
        QDateTime date;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 10), QTime(6, 48, 47, 123), Qt::UTC), "2026-12-10T06:48:47.123Z"},
        {QDateTime(QDate(2026, 12, 10), QTime(8, 48, 47), Qt::OffsetFromUTC, 7200), "2026-12-10T06:48:47.000Z"},
        {QDateTime(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::syncDateText(c.date), c.text) << c.text.toStdString();
}

} // namespace

// SQLite's file change counter: the header's bytes 24 to 27, counted up by
// every transaction that writes the file.
static quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    // Each byte goes through quint8 first, because a plain char may be signed and 0xA5 would
    // otherwise spread ones over the higher bytes. The bytes 00 00 01 02 give 258. The caller
    // makes sure that four bytes are there.
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
        | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

// How many write transactions the store has committed: those folded into the
// file (its header's change counter) and those still in its write-ahead log
// (the log's frames that end a transaction, of the log's current salt).
static quint32 fileChangeCounter(const QString& path)
{
    // Reads the raw files without opening a connection, which could itself change the log. A file
    // that is missing or too short gives 0.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(28);
    if (header.size() < 28)
        return 0;
    quint32 commits = bigEndian32(header, 24);
    QFile wal(path + QStringLiteral("-wal"));
    if (!wal.open(QIODevice::ReadOnly))
        return commits;
    const QByteArray log = wal.readAll();
    // The log begins with a header of 32 bytes; with less than that there is no frame to count.
    if (log.size() < 32)
        return commits;
    const quint32 pageSize = bigEndian32(log, 8);
    // A frame is a header of 24 bytes followed by one page, so with pages of 4096 bytes frames
    // begin at 32, 4152 and 8272. The condition stops before a frame that was written only in
    // part.
    for (qsizetype at = 32; at + 24 + qsizetype(pageSize) <= log.size(); at += 24 + pageSize) {
        // SQLite reuses the log from its start under a new salt, and older frames may remain
        // behind the new ones. The first frame whose salt differs from the header's ends the
        // current log.
        if (bigEndian32(log, at + 8) != bigEndian32(log, 16) || bigEndian32(log, at + 12) != bigEndian32(log, 20))
            break;
        // This field is the database's size in pages on the frame that ends a transaction and zero
        // on the others, so a transaction of three pages counts once.
        if (bigEndian32(log, at + 4) != 0)
            ++commits;
    }
    return commits;
}

// A phone sets up its client again on every connect: settings it already has
// write nothing (each write transaction grows the log and later the file), and a change
// to several entities is one transaction.
TEST_F(SyncStoreTest, ClientSettingsThatHoldAlreadyWriteNothing)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("settings.db"));
    platform::syncengine::SyncStore store(path);
    const QStringList entities{QStringLiteral("contact"), QStringLiteral("event"), QStringLiteral("task")};
    const platform::syncengine::ClientRow row{QStringLiteral("phone"), QStringLiteral("KU990"), QString(),
                                              QStringLiteral("/d.plist"), entities};
    const auto setUp = [&] {
        store.saveClient(row);
        store.setEntitiesReplace(row.id, entities, true);
        store.setEntitiesEnabled(row.id, {QStringLiteral("task")}, false);
        store.setEntitiesEnabled(row.id, {QStringLiteral("contact"), QStringLiteral("event")}, true);
    };
    setUp();
    const quint32 written = fileChangeCounter(path);
    // A counter that could not be read would be 0 both times and make the comparisons below pass
    // without meaning.
    ASSERT_GT(written, 0u);
    setUp();
    EXPECT_EQ(fileChangeCounter(path), written) << "settings that held already were written again";
    EXPECT_TRUE(store.entityState(row.id, QStringLiteral("contact")).replace);
    EXPECT_FALSE(store.entityState(row.id, QStringLiteral("task")).enabled);

    store.setEntitiesReplace(row.id, entities, false);
    EXPECT_EQ(fileChangeCounter(path), written + 1) << "three entities changed in one transaction";
    for (const QString& entity : entities)
        EXPECT_FALSE(store.entityState(row.id, entity).replace) << entity.toStdString();
    store.setEntitiesEnabled(row.id, entities, true);
    // Contact and event are enabled already, so this one transaction changes the task alone.
    EXPECT_EQ(fileChangeCounter(path), written + 2);
    EXPECT_TRUE(store.entityState(row.id, QStringLiteral("task")).enabled);
    EXPECT_TRUE(store.entityState(row.id, QStringLiteral("task")).slow) << "an entity enabled again syncs slowly";

    platform::syncengine::ClientRow renamed = row;
    renamed.displayName = QStringLiteral("KU990 (2)");
    store.saveClient(renamed);
    EXPECT_EQ(fileChangeCounter(path), written + 3);
    EXPECT_EQ(store.client(row.id)->displayName, renamed.displayName);
}

// A clean close folds the log into the file and removes it; the next open
// starts it again (on the thread that opens the store, a worker as the
// program starts), so the first commit after it only appends to the log.
// What the store holds is as the close left it.
TEST_F(SyncStoreTest, AnOpenedStoreStartsItsLogAheadOfItsFirstCommit)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("log.db"));
    const QString log = path + QStringLiteral("-wal");
    const platform::syncengine::ClientRow row{QStringLiteral("phone"), QStringLiteral("KU990"), QString(),
                                              QStringLiteral("/d.plist"), {QStringLiteral("contact")}};
    {
        platform::syncengine::SyncStore store(path);
        store.saveClient(row);
    }
    ASSERT_FALSE(QFile::exists(log)) << "the close left its log";
    // The log is gone at this point, so the count comes from the file's header alone.
    const quint32 closed = fileChangeCounter(path);
    {
        platform::syncengine::SyncStore store(path);
        // The log's own header takes 32 bytes, so anything larger holds at least the beginning of
        // a frame.
        EXPECT_GT(QFileInfo(log).size(), 32) << "the log holds no frame";
        EXPECT_EQ(store.client(row.id)->displayName, row.displayName);
        EXPECT_EQ(store.client(row.id)->entities, row.entities);
        // The two reads above add nothing to the count; the one extra transaction comes from
        // opening the store.
        EXPECT_EQ(fileChangeCounter(path), closed + 1) << "the start is one transaction";
    }
    EXPECT_FALSE(QFile::exists(log));
    platform::syncengine::SyncStore store(path);
    EXPECT_EQ(store.client(row.id)->displayName, row.displayName);
}

// A commit does not wait for the disk, but what the program records after it
// (the desktop store's state, the phone's archive) reaches the disk only
// after the commit's log: the next file flushed flushes the log first.
TEST_F(SyncStoreTest, WhatIsFlushedAfterACommitFollowsItsLog)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("order.db"));
    const QString after = QDir(folder()).filePath(QStringLiteral("state.plist"));
    platform::syncengine::SyncStore store(path);
    ASSERT_TRUE(platform::flushMarkedFiles()); // what the fixture's own store left marked
    QStringList flushes;
    platform::setFlushObserver([&flushes](const QString& flushed) { flushes.append(QFileInfo(flushed).fileName()); });
    // Declared last, so it is destroyed first. The observer refers to the list of flushes, which
    // goes before the store does, and a flush while the store closes would otherwise write to a
    // list that no longer exists.
    struct EndObserver {
        ~EndObserver() { platform::setFlushObserver({}); }
    } endObserver;

    store.saveClient({QStringLiteral("phone"), QStringLiteral("KU990"), QString(), QStringLiteral("/d.plist"),
                      {QStringLiteral("contact")}});
    EXPECT_TRUE(flushes.isEmpty()) << "the commit waited for the disk";
    ASSERT_TRUE(platform::writeFileAtomically(after, "recorded after the commit"));
    ASSERT_TRUE(platform::writeFileAtomically(after, "and again, with no commit between"));
    // The first write takes the commit's log to the disk ahead of itself. The second finds no log
    // waiting and flushes just its own file.
    EXPECT_EQ(flushes, QStringList({"order.db-wal", "state.plist", "state.plist"}));
}
