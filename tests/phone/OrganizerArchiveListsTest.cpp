#include "OrganizerArchiveFixture.h"

#include "phone/OrganizerStorage.h"
#include "phone/RawRecordStore.h"
#include "platform/FileIO.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncengine/CompactValue.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>

using namespace archivetest;

namespace {

class OrganizerArchiveListsTest : public Fixture {
protected:
    QString statePath(int type) const { return archive->pathNameForSyncState(type); }
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces text in a file, leaving its size, inode and modification time
    // (to the nanosecond) as they were.
    static void replaceKeepingStamp(const QString& file, const QByteArray& from, const QByteArray& to)
    {
        ASSERT_EQ(from.size(), to.size());
        const QByteArray name = QFile::encodeName(file);
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        QFile replaced(file);
        ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
        QByteArray bytes = replaced.readAll();
        replaced.close();
        ASSERT_TRUE(bytes.contains(from));
        bytes.replace(from, to);
        ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replaced.write(bytes);
        replaced.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }
    // The vCards of the archive's contacts, as its file would hold them.
    QString contactsText() const
    {
        QString text;
        for (const QVariant& item : archive->storage(0)->dictionaryForFile().value("Items").toList())
            text += item.toMap().value("vx-Data").toString();
        return text;
    }
    // A phone whose working file holds one contact, Ann; its archive closed.
    // Answers the file's path.
    QString storeAnnAndClose()
    {
        makeDevice(false);
        open();
        addContact("1", "Ann");
        archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
        const QString file = working();
        archive.reset();
        return file;
    }
    // A phone whose four engine types are synced, one contact in its list,
    // every state saved.
    void saveStatesOfOneContact()
    {
        engineTypes = {0, 1, 2, 3};
        makeDevice(false);
        open();
        ASSERT_TRUE(handler);
        addContact("1", "Ann");
        archive->saveAllSyncStates();
        ASSERT_TRUE(QFile::exists(statePath(0)));
    }
};

TEST_F(OrganizerArchiveListsTest, NamesAndCounts)
{
    EXPECT_EQ(OrganizerArchive::dbIndexForName("Events"), -1) << "only the five held types are searched";
    EXPECT_EQ(OrganizerArchive::dbIndexForName(QString()), -1);
    EXPECT_EQ(OrganizerArchive::dbIndexForName("Bookmarks"), 3);
    EXPECT_EQ(OrganizerArchive::dbName(5), "Events");
    EXPECT_EQ(OrganizerArchive::storageName(4), "SMS");

    makeDevice(false);
    open();
    EXPECT_EQ(archive->elemCount(7), 0);
    EXPECT_EQ(archive->elemCount(5), 0) << "no list until one is made";
    archive->createEmptyStorage(5);
    ASSERT_TRUE(archive->storage(5));
    EXPECT_FALSE(archive->organizerStorage(5)) << "the device reaches types 0-4 only";
    ASSERT_TRUE(archive->organizerStorage(0));
    EXPECT_EQ(manager->organizerStorage(0), archive->organizerStorage(0));
    EXPECT_EQ(manager->archive(), archive.get());

    // SMS on the phone, one in a local box, one without a phone id.
    archive->storage(4)->enterSMS(QVariantList{
        QVariantMap{{"SMS-Type", "inbox"}, {"Date", "20240101T100000"}, {"Text", "a"}},
        QVariantMap{{"SMS-Type", "inbox"}, {"Date", "20240101T100001"}, {"_BoxIsLocal_", 1}},
        QVariantMap{{"SMS-Type", "sent"}, {"Text", "c"}}});
    EXPECT_EQ(archive->elemCount(4), 3);
    EXPECT_EQ(archive->elemOnDeviceCount(4), 1);
    EXPECT_EQ(archive->elemOnDeviceCount(9), 0);
    archive.reset();
    EXPECT_EQ(manager->archive(), nullptr) << "the archive leaves its data manager";
}

TEST_F(OrganizerArchiveListsTest, StoredDictionariesAreEditedByTheirFirstEntry)
{
    QVariantMap storage{{"Items", QVariantList{contact("1", "a"), contact("2", "b"), contact("1", "c")}}, {"SyncML-Device", "x"}};
    OrganizerArchive::deleteItemInDictionary(storage, "1");
    OrganizerArchive::replaceItemInDictionary(storage, "1", "new");
    OrganizerArchive::replaceItemInDictionary(storage, "3", "added");
    const QVariantList items = storage.value("Items").toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(1).toMap(), (QVariantMap{{"SourceURI", "1"}, {"vx-Data", "new"}}));
    EXPECT_EQ(items.at(2).toMap(), (QVariantMap{{"SourceURI", "3"}, {"vx-Data", "added"}}));
    EXPECT_EQ(storage.value("SyncML-Device"), "x");
}

TEST_F(OrganizerArchiveListsTest, SyncStatesOfEngineTypesAreSavedAndReadBack)
{
    engineTypes = {0, 1, 2, 3, 4};
    makeDevice(false);
    open();
    ASSERT_TRUE(handler);
    addContact("1", "Ann");
    archive->saveAllSyncStates();
    for (int type : {0, 1, 2, 3})
        EXPECT_TRUE(QFile::exists(statePath(type))) << type;
    EXPECT_FALSE(QFile::exists(statePath(4))) << "SMS never";
    EXPECT_TRUE(statePath(0).endsWith("/Other Data/SyncEngine-State-Contacts"));
    EXPECT_TRUE(platform::syncengine::isCompactValue(fileBytes(statePath(0)))) << "the hub's compact form";

    const auto saved = archive->storage(0)->syncDictionaryForFile();
    const auto loaded = archive->loadCurrentSyncState(0);
    ASSERT_TRUE(saved && loaded);
    EXPECT_EQ(loaded->syncDictionaryForFile(), saved);

    // Reopened, the contacts come from their state, not from the working file.
    reopen();
    EXPECT_EQ(archive->elemCount(0), 1);

    // A type no longer synced with the engine loses its file.
    rules->engineTypes = {1, 2, 3};
    archive->saveCurrentSyncState(0);
    EXPECT_FALSE(QFile::exists(statePath(0)));
    EXPECT_EQ(manager->pathNameForSyncState(0), QString()) << "the fixture's manager is the interface's default";

    // An unreadable state counts as none.
    QFile damaged(statePath(1));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<plist><dict>");
    damaged.close();
    EXPECT_FALSE(archive->loadCurrentSyncState(1));
}

// The stored lists are read ahead while the phone connects. The archive takes
// what was read of its working file still as it was then (its size and
// time), and reads anew one written since. (A sync state's head read ahead
// is checked as it is used: AStateHeadReadAheadIsTakenOnlyWhileItsFileHoldsIt.)
TEST_F(OrganizerArchiveListsTest, ListsReadAheadAreTakenOnlyFromFilesLeftAsTheyWere)
{
    const QString file = storeAnnAndClose();

    // Left as it was read: taken from the read ahead, although the bytes are
    // another's now.
    const auto readAhead = [this] {
        OrganizerArchive::readAhead(*device);
        ASSERT_TRUE(testing_support::runUntil([] { return platform::WorkerTask::inFlight() == 0; }));
    };
    readAhead();
    ASSERT_NO_FATAL_FAILURE(replaceKeepingStamp(file, "Ann", "Bob"));
    open();
    EXPECT_TRUE(contactsText().contains("Ann"));
    // Written after the read ahead: read anew.
    addContact("2", "Cy");
    archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
    const QByteArray withCy = fileBytes(file);
    archive->storage(0)->removeObject(archive->storage(0)->objectForURI("2"));
    archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
    archive.reset();
    readAhead();
    QFile grown(file);
    ASSERT_TRUE(grown.open(QIODevice::WriteOnly | QIODevice::Truncate));
    grown.write(withCy);
    grown.close();
    open();
    EXPECT_EQ(archive->elemCount(0), 2);
}

// The phone's stored records are read ahead with its lists: its first job's
// read takes them while the file stands as it was read, and reads a file
// changed since anew.
TEST_F(OrganizerArchiveListsTest, RecordsReadAheadAreTakenOnlyWhileTheirFileStands)
{
    const QString raw = rawrecords::pathFor(storeAnnAndClose());
    const auto store = [&raw](const QString& card) {
        const QVariantMap records{{"1", card}};
        ASSERT_TRUE(platform::plist::writeFile(raw, QVariantMap{{rawrecords::keyFor("Contacts"), records}}));
    };
    ASSERT_NO_FATAL_FAILURE(store("card of Ann"));
    OrganizerArchive::readAhead(*device);
    rawrecords::finishWrites(raw);
    ASSERT_NO_FATAL_FAILURE(replaceKeepingStamp(raw, "Ann", "Bob"));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts").value("1").toString(), "card of Ann");

    ASSERT_NO_FATAL_FAILURE(store("card of Cyrus"));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts").value("1").toString(), "card of Cyrus");
}

// Begun from the phone's stored entry before its device object is made, the
// read ahead is taken by the archive of the phone made from that entry.
TEST_F(OrganizerArchiveListsTest, AReadAheadFromThePhonesStoredEntryIsTakenByItsArchive)
{
    rowFromDatabase = true;
    const QString file = storeAnnAndClose();
    OrganizerArchive::readAheadForEntry(entry);
    // The device object's own call keeps the read on its way.
    OrganizerArchive::readAhead(*device);
    ASSERT_TRUE(testing_support::runUntil([] { return platform::WorkerTask::inFlight() == 0; }));
    ASSERT_NO_FATAL_FAILURE(replaceKeepingStamp(file, "Ann", "Bob"));
    open();
    EXPECT_TRUE(contactsText().contains("Ann"));
}

// The close saves every state again: one already on disk as it stands is
// left as it is (no write, no flush), a changed one is written.
TEST_F(OrganizerArchiveListsTest, AStateSavedUnchangedIsNotWrittenAgainAndAChangedOneIs)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());

    QStringList flushed;
    platform::setFlushObserver([&flushed](const QString& path) { flushed.append(path); });
    archive->saveAllSyncStates();
    EXPECT_TRUE(flushed.isEmpty()) << flushed.join(u' ').toStdString();

    addContact("2", "Ben");
    EXPECT_TRUE(archive->saveCurrentSyncState(0));
    platform::setFlushObserver({});
    EXPECT_EQ(flushed, QStringList{statePath(0)});
    reopen();
    EXPECT_EQ(archive->elemCount(0), 2);
}

// A session's end saved in turns: the list, its state (both written on
// worker threads) and the phone's records all land, in that order, and done
// follows once. An archive closed while the list's write is on its way
// still saves the list, and the job waiting for done hears of it.
TEST_F(OrganizerArchiveListsTest, ASessionEndSavedInTurnsLandsWholeAndAlwaysTellsItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    const QString raw = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
    struct Told {
        int times = 0;
        bool saved = false;
    };
    const auto told = std::make_shared<Told>();
    const auto done = [told](bool saved, const QString&) {
        ++told->times;
        told->saved = saved;
    };

    addContact("2", "Ben");
    QStringList flushed;
    std::mutex flushedMutex;
    platform::setFlushObserver([&](const QString& path) {
        const std::lock_guard lock(flushedMutex);
        flushed << path;
    });
    archive->saveSessionEndInTurns(0, "Contacts", QVariantMap{{"2", "card of Ben"}}, done);
    EXPECT_EQ(told->times, 0) << "the state waits for a later turn";
    ASSERT_TRUE(platform::runloop::waitUntil([&] { return told->times > 0; }, 0.01, 500));
    platform::setFlushObserver({});
    EXPECT_TRUE(told->saved);
    // Records stored ahead of the list they were merged into would make the
    // phone's new entries look known to the next start.
    const qsizetype list = flushed.indexOf(archive->pathNameForDeviceSyncData());
    const qsizetype state = flushed.indexOf(statePath(0));
    const qsizetype records = flushed.indexOf(raw);
    EXPECT_TRUE(list >= 0 && list < state && state < records) << flushed.join(u' ').toStdString();
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts").value("2"), "card of Ben");
    reopen();
    EXPECT_EQ(archive->elemCount(0), 2);

    // Closed before the state's turn: the close saves the state, the records
    // stay as they were (as after a stop between the two), and the end is
    // told as not saved.
    addContact("3", "Cy");
    archive->saveSessionEndInTurns(0, "Contacts", QVariantMap{{"3", "card of Cy"}}, done);
    archive.reset();
    ASSERT_TRUE(platform::runloop::waitUntil([&] { return told->times > 1; }, 0.01, 500));
    EXPECT_EQ(told->times, 2);
    EXPECT_FALSE(told->saved);
    EXPECT_FALSE(rawrecords::readDeviceRecords(raw, "Contacts").contains("3"));
    open();
    EXPECT_EQ(archive->elemCount(0), 3);
    platform::runloop::runFor(0.1);
    EXPECT_EQ(told->times, 2) << "told once";
}

// What clears a phone's history waits for the writes still on their way,
// removes the archive's folder and closes the archive before the next turn:
// the folder then stays empty, with no records brought back into it.
TEST_F(OrganizerArchiveListsTest, WritesOnTheirWayAreOnDiskOnceFinishedSoARemovedFolderStaysEmpty)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    const QString folder = QFileInfo(archive->pathNameForDeviceSyncData()).path();
    const QString raw = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
    // The records' write is slow to reach the disk, as it can be.
    platform::setFlushObserver([raw](const QString& path) {
        if (path == raw)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    const auto observerEnds = qScopeGuard([] { platform::setFlushObserver({}); });
    bool told = false;
    rawrecords::writeDeviceRecordsThen(raw, "Calendar", {{"1", "event"}}, [&](bool) { told = true; });
    archive->finishWrites();
    EXPECT_EQ(platform::plist::readFile(raw).toMap().value("DeviceRecords-Calendar").toMap().size(), 1);
    EXPECT_FALSE(told) << "told on a later turn";

    ASSERT_TRUE(QDir(folder).removeRecursively());
    archive.reset();
    ASSERT_TRUE(platform::runloop::waitUntil([&] { return told; }, 0.01, 500));
    EXPECT_FALSE(QFile::exists(raw));
}

// A state an earlier version stored as an XML property list is read, and
// replaced by the compact form at the next save; from then on a start and a
// close with nothing changed write nothing.
TEST_F(OrganizerArchiveListsTest, AnXmlStateIsReadAndStoredCompactOnceThenLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    addContact("2", "Ben");
    const std::optional<QVariantMap> state = archive->storage(0)->syncDictionaryForFile();
    ASSERT_TRUE(state);
    const QString path = statePath(0);
    archive.reset();
    ASSERT_TRUE(platform::plist::writeFile(path, *state));
    ASSERT_EQ(plistlibError(path), "");

    open();
    EXPECT_EQ(archive->elemCount(0), 2) << "the XML state is read";
    QStringList flushed;
    platform::setFlushObserver([&flushed](const QString& written) { flushed.append(written); });
    archive.reset();
    EXPECT_EQ(flushed, QStringList{path}) << "the close stores the state in the compact form";
    EXPECT_TRUE(platform::syncengine::isCompactValue(fileBytes(path)));

    flushed.clear();
    open();
    EXPECT_EQ(archive->elemCount(0), 2);
    archive.reset();
    platform::setFlushObserver({});
    EXPECT_TRUE(flushed.isEmpty()) << "nothing changed, nothing written: " << flushed.join(u' ').toStdString();
    open();
    EXPECT_EQ(archive->elemCount(0), 2);
}

// A save of an unchanged list trusts the file only while it is as the
// archive left it: one another program rewrote (even to the same size) or
// removed is written again.
TEST_F(OrganizerArchiveListsTest, AStateFileChangedBehindTheArchivesBackIsWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    QFile state(statePath(0));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray saved = state.readAll();
    state.close();
    const auto reloaded = [&] {
        reopen();
        return archive->elemCount(0);
    };

    for (const char* change : {"same size", "removed"}) {
        SCOPED_TRACE(change);
        if (QByteArray(change) == "removed") {
            ASSERT_TRUE(QFile::remove(statePath(0)));
        } else {
            ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
            state.write(QByteArray(saved.size(), ' '));
            state.close();
            ASSERT_TRUE(state.open(QIODevice::ReadWrite));
            ASSERT_TRUE(state.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            state.close();
        }
        archive->saveAllSyncStates();
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        EXPECT_EQ(state.readAll(), saved);
        state.close();
    }
    EXPECT_EQ(reloaded(), 1);
}

// A start reads none of a compact state's items: the list is read at its
// first use. Until then a close writes nothing, unless the file was changed
// behind the archive's back or the hub's sync time moved on, which the state
// then holds, its items still unread.
TEST_F(OrganizerArchiveListsTest, AStoredStateIsReadAtItsFirstUseAndStandsUntilThen)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    addContact("2", "Ben");
    archive->saveAllSyncStates();
    const QString path = statePath(0);
    const QByteArray saved = fileBytes(path);
    const QString movedOn = QStringLiteral("2024-02-01 10:00:00 +0000");
    const auto storedTime = [&] {
        return platform::syncengine::readStoredValue(fileBytes(path)).toMap().value("LastSyncTime").toString();
    };

    QStringList flushed;
    platform::setFlushObserver([&flushed](const QString& written) { flushed.append(written); });
    for (const char* change : {"nothing", "file rewritten", "sync time moved on"}) {
        SCOPED_TRACE(change);
        flushed.clear();
        reopen();
        ASSERT_TRUE(archive->isSyncStateDeferred(0)) << "the start read the items";
        if (QByteArray(change) == "file rewritten") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(saved.size(), ' '));
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        } else if (QByteArray(change) == "sync time moved on") {
            handler->syncTime = movedOn;
        }
        archive->saveAllSyncStates();
        if (QByteArray(change) == "sync time moved on") {
            EXPECT_TRUE(flushed.contains(path));
            EXPECT_EQ(storedTime(), movedOn);
            EXPECT_TRUE(archive->isSyncStateDeferred(0)) << "the items were built to store the new time";
        } else {
            EXPECT_EQ(flushed, QByteArray(change) == "nothing" ? QStringList() : QStringList{path});
            EXPECT_EQ(fileBytes(path), saved);
        }
    }
    platform::setFlushObserver({});
    reopen();
    ASSERT_TRUE(archive->isSyncStateDeferred(0));
    EXPECT_EQ(archive->elemCount(0), 2) << "the first use reads the items, kept over the hub's sync";
    EXPECT_FALSE(archive->isSyncStateDeferred(0));
    ASSERT_TRUE(archive->organizerStorage(0));
}

// The opening reads the states' heads on a worker while it reads the working
// file; a head is taken only while its file holds what was read, and the
// state is read again otherwise.
TEST_F(OrganizerArchiveListsTest, AStateHeadReadAheadIsTakenOnlyWhileItsFileHoldsIt)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    addContact("2", "Ben");
    archive->saveAllSyncStates();
    const QString path = statePath(0);
    const OrganizerArchive::SyncStateHead stale = OrganizerArchive::readSyncStateHead(path);
    ASSERT_FALSE(stale.bytes.isEmpty());
    addContact("3", "Cid");
    archive->saveAllSyncStates();
    reopen();
    ASSERT_TRUE(archive->isSyncStateDeferred(0));

    EXPECT_FALSE(archive->deferCurrentSyncState(0, &stale)) << "read before the file changed";
    OrganizerArchive::SyncStateHead elsewhere = OrganizerArchive::readSyncStateHead(path);
    elsewhere.path += QStringLiteral(".other");
    elsewhere.bytes = stale.bytes;
    EXPECT_TRUE(archive->deferCurrentSyncState(0, &elsewhere)) << "another file's head: this one is read";
    EXPECT_EQ(archive->elemCount(0), 3);
    const OrganizerArchive::SyncStateHead none = OrganizerArchive::readSyncStateHead(path + QStringLiteral(".none"));
    EXPECT_TRUE(none.bytes.isEmpty());
}

// Once a start has read a stored state's values, its items are made a slice
// per turn, the state still unread: its first use takes them, the very list
// a read at once makes, also under a sync time that moved on meanwhile.
TEST_F(OrganizerArchiveListsTest, AStoredStatesItemsAreMadeAheadAndTakenWhileTheirTimeStands)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    for (int n = 2; n <= 900; ++n)
        addContact(QString::number(n), QStringLiteral("Given%1").arg(n));
    archive->saveAllSyncStates();
    const std::optional<QVariantMap> expected = archive->loadCurrentSyncState(0)->syncDictionaryForFile();
    ASSERT_TRUE(expected);
    const QString movedOn = QStringLiteral("2024-02-01 10:00:00 +0000");
    for (const bool timeMoved : {false, true}) {
        SCOPED_TRACE(timeMoved ? "the sync time moved on" : "the sync time stands");
        reopen();
        ASSERT_TRUE(archive->isSyncStateDeferred(0));
        EXPECT_TRUE(archive->isSyncStateBeingRead(0)) << "the worker reads its values";
        EXPECT_TRUE(platform::runloop::waitUntil([&] { return archive->syncStateItemsReadAhead(0); }, 0.01, 1000));
        EXPECT_FALSE(archive->isSyncStateBeingRead(0));
        EXPECT_TRUE(archive->isSyncStateDeferred(0)) << "made ahead, the state is still unread";
        if (timeMoved)
            handler->syncTime = movedOn;
        ASSERT_EQ(archive->elemCount(0), 900);
        EXPECT_FALSE(archive->isSyncStateDeferred(0));
        const std::optional<QVariantMap> read = archive->storage(0)->syncDictionaryForFile();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->value("Items"), expected->value("Items"));
        QVariantMap expectedNow = *expected;
        if (timeMoved)
            expectedNow.insert("LastSyncTime", movedOn);
        EXPECT_EQ(*read, expectedNow);
    }
}

// A state whose items were never read is written under each new sync time
// the hub's runs bring, in one process after another: every other value and
// the items read back as they were stored.
TEST_F(OrganizerArchiveListsTest, AnUnreadStateTakesEachNewSyncTimeAndKeepsAllElse)
{
    ASSERT_NO_FATAL_FAILURE(saveStatesOfOneContact());
    addContact("2", "Ben");
    archive->saveAllSyncStates();
    const QString path = statePath(0);
    const QVariantMap stored = platform::syncengine::readStoredValue(fileBytes(path)).toMap();
    ASSERT_GE(stored.value("Items").toList().size(), 2);
    ASSERT_GT(stored.size(), 2) << "values besides the items and the time";

    reopen();
    for (const char* time : {"2024-02-01 10:00:00 +0000", "2024-02-01 11:00:00 +0000", "2024-03-01 09:30:00 +0100"}) {
        SCOPED_TRACE(time);
        handler->syncTime = QString::fromLatin1(time);
        archive->saveAllSyncStates();
        ASSERT_TRUE(archive->isSyncStateDeferred(0));
        QVariantMap expected = stored;
        expected.insert("LastSyncTime", QString::fromLatin1(time));
        EXPECT_EQ(platform::syncengine::readStoredValue(fileBytes(path)).toMap(), expected);
    }
    // Read at its first use, the list is what the file holds: a save finds
    // nothing to write.
    EXPECT_EQ(archive->elemCount(0), 2);
    QStringList flushed;
    platform::setFlushObserver([&flushed](const QString& written) { flushed.append(written); });
    archive->saveAllSyncStates();
    platform::setFlushObserver({});
    EXPECT_TRUE(flushed.isEmpty()) << flushed.join(u' ').toStdString();
    reopen();
    ASSERT_TRUE(archive->isSyncStateDeferred(0)) << "the last time written stands";
    EXPECT_EQ(archive->elemCount(0), 2);
}

TEST_F(OrganizerArchiveListsTest, DirtinessAsksForTheListsThatCannotWait)
{
    makeDevice(false);
    open();
    bool canDiscard = false;
    EXPECT_FALSE(archive->isSomethingDirty(&canDiscard));
    EXPECT_TRUE(canDiscard) << "nothing dirty: may be discarded";
    EXPECT_EQ(archive->whatIsDirty(), "");

    addContact("", "New");   // not on the phone yet
    archive->storage(1)->addVXDataItem(QString(), "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"
                                                  "DTSTART:20240101T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                       QString());
    canDiscard = false;
    EXPECT_TRUE(archive->isSomethingDirty(&canDiscard));
    EXPECT_TRUE(canDiscard) << "not a sync-engine list";
    EXPECT_EQ(archive->whatIsDirty(), "Contacts, Calendar");
}

TEST_F(OrganizerArchiveListsTest, EnteredSMSAreAnnouncedOnce)
{
    makeDevice(false);
    open();
    QStringList posted;
    QList<QVariantMap> newSMS;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {"DZ-DatabaseSynced", "OrganizerMarkReadChangedNotify", "OrganizerReciveNewSMSNotify"})
        center.addObserver(this, name, device.get(), [&](const platform::Notification& note) {
            posted.append(note.name);
            if (note.name == "OrganizerReciveNewSMSNotify")
                newSMS.append(note.userInfo);
        });
    archive->enterSMS(QVariantList{QVariantMap{{"SMS-Type", "sent"}, {"Date", "20240101T090000"}, {"Text", "out"}},
                                   QVariantMap{{"SMS-Type", "inbox"}, {"Date", "20240101T100000"}, {"Text", "first"}},
                                   QVariantMap{{"SMS-Type", "inbox"}, {"Date", "20240101T110000"}, {"Text", "second"}}},
                      4);
    center.removeObserver(this);
    EXPECT_EQ(archive->elemCount(4), 3);
    EXPECT_EQ(posted, (QStringList{"DZ-DatabaseSynced", "OrganizerMarkReadChangedNotify", "OrganizerReciveNewSMSNotify"}));
    ASSERT_EQ(newSMS.size(), 1);
    EXPECT_EQ(newSMS.at(0).value("Text"), "first");
    EXPECT_TRUE(newSMS.at(0).contains("SMSSelfKey"));
    EXPECT_EQ(archive->getUnreadedSMS_Count(), 2) << "the message sent is not unread";
    for (int index = 0; index < 3; ++index)
        if (const auto sms = std::dynamic_pointer_cast<QVSmsElem>(archive->storage(4)->objectAtIndex(index));
            sms->smsString() == "first")
            sms->setMarkedRead(true);
    EXPECT_EQ(archive->getUnreadedSMS_Count(), 1);

    // A later entry announces only what came since; a message read already
    // is not announced.
    newSMS.clear();
    center.addObserver(this, "OrganizerReciveNewSMSNotify", device.get(),
                       [&](const platform::Notification& note) { newSMS.append(note.userInfo); });
    auto seen = QVSmsElem::elemWithRecord({{"SMS-Type", "inbox"}, {"Date", "20240101T115000"}, {"Text", "seen"}});
    seen->setMarkedRead(true);
    archive->storage(4)->addObject(seen);
    archive->enterSMS(QVariantList{QVariantMap{{"SMS-Type", "inbox"}, {"Date", "20240101T120000"}, {"Text", "third"}}},
                      4);
    archive->enterSMS(QVariantList{}, 4);
    center.removeObserver(this);
    ASSERT_EQ(newSMS.size(), 1);
    EXPECT_EQ(newSMS.at(0).value("Text"), "third");
}

TEST_F(OrganizerArchiveListsTest, TheFirstReadFromTheEngineRetriesWhileItIsBusy)
{
    engineTypes = {0};
    answers = {-2, -2, -2, 0};
    makeDevice(false);
    open();
    ASSERT_TRUE(handler);
    ASSERT_EQ(handler->calls.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(handler->calls.at(i) - handler->calls.at(i - 1), 0.25, 0.01);
    EXPECT_EQ(feedback.steps, (QStringList{"show", "message Reading this computer's data for the phone…", "increment",
                                           "increment", "increment", "hide"}));
    EXPECT_TRUE(handler->slowMode.value(0)) << "no stored state: slow";
    EXPECT_FALSE(handler->slowMode.value(1));
    EXPECT_GE(handler->notifierEnabled, 1);
}

TEST_F(OrganizerArchiveListsTest, WhatTheFirstReadBroughtIsKeptWithTheStoredItems)
{
    engineTypes = {0};
    // The read makes the type's list, as the phone's sync client does, and
    // fills it with a record of the engine.
    onRead = [this] {
        OrganizerArchive* opening = device->dataManager()->archive();
        ASSERT_TRUE(opening);
        opening->createEmptyStorage(0);
        opening->storage(0)->createNewElemWithUUID(QStringLiteral("engine-record"));
    };
    makeDevice(false);
    open();
    ASSERT_EQ(handler->calls.size(), 1);
    ASSERT_TRUE(archive->storage(0));
    EXPECT_TRUE(archive->storage(0)->objectForUUID(QStringLiteral("engine-record")));
}

TEST_F(OrganizerArchiveListsTest, AnEngineBusyForeverEndsAtTheBound)
{
    engineTypes = {0, 1};
    busyForever = true;
    makeDevice(false);
    const double start = platform::Clock::instance().now();
    open();
    ASSERT_TRUE(archive);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->calls.size(), 241);
    EXPECT_NEAR(platform::Clock::instance().now() - start, 60.0, 0.5);
    EXPECT_EQ(feedback.steps.constLast(), "hide");
    EXPECT_TRUE(handler->slowMode.value(0) && handler->slowMode.value(1)) << "the types stay in slow mode";
}

} // namespace

#include "phone/DZDataManager.h"

namespace {

TEST_F(OrganizerArchiveListsTest, ThePhonesDataManagerAnswersFromTheArchive)
{
    makers.dataManager = [](MFDevice& phone) { return std::make_unique<DZDataManager>(phone, DZFileJobMakers{}); };
    engineTypes = {0};
    makeDevice(false);
    DeviceDataManager* real = device->dataManager();
    ASSERT_TRUE(real);
    EXPECT_EQ(real->organizerStorage(0), nullptr) << "no archive yet";
    EXPECT_EQ(real->pathNameForSyncState(0), QString());
    open();
    EXPECT_EQ(real->archive(), archive.get());
    EXPECT_EQ(real->organizerStorage(0), archive->organizerStorage(0));
    EXPECT_EQ(real->pathNameForSyncState(1), archive->pathNameForSyncState(1));
    EXPECT_FALSE(real->hasChangesForSyncEngine(0));
    EXPECT_FALSE(real->hasChangesForSyncEngine(9));
    // The phone's sync-engine client reaches the archive's lists, and a new
    // empty list takes the old one's place.
    EXPECT_EQ(real->syncEngineList(0), archive->storage(0));
    EXPECT_EQ(real->syncEngineList(4), nullptr);
    QVSyncElemList* fresh = real->createEmptySyncEngineList(2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh, archive->storage(2));
    EXPECT_EQ(fresh->allCount(), 0);
    archive.reset();
    EXPECT_EQ(real->syncEngineList(0), nullptr);
    EXPECT_EQ(real->archive(), nullptr);
}

// A failed read of a type puts the type's list back as it was before the read.
TEST_F(OrganizerArchiveListsTest, AFailedReadPutsTheListBack)
{
    makers.dataManager = [](MFDevice& phone) { return std::make_unique<DZDataManager>(phone, DZFileJobMakers{}); };
    makeDevice(false);
    auto* manager = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(manager);
    manager->updateOrganizerDataOfTypeFailed(0, -1); // no archive yet: nothing to do
    open();
    QVSyncElemList* list = archive->storage(0);
    ASSERT_TRUE(list);
    list->replaceData(QVariantMap{{"Items", QVariantList{contact("1", "Ann")}}});
    list->backUpBeforeReload();
    list->replaceData(QVariantMap{{"Items", QVariantList{contact("7", "half"), contact("8", "read")}}});
    ASSERT_EQ(list->allCount(), 2);

    manager->updateOrganizerDataOfTypeFailed(0, -536870212);
    EXPECT_FALSE(list->hasReloadBackup());
    ASSERT_EQ(list->allCount(), 1);
    EXPECT_TRUE(list->objectForURI("1"));
    EXPECT_FALSE(list->objectForURI("7"));
}

} // namespace

#include "phone/BackupRules.h"
#include "phone/OrganizerStorage.h"

namespace {

// A trash entry holding a copy made from an item's text, as the trash keeps it.
class TrashCopy : public TrashedItem {
public:
    TrashCopy(int type, std::shared_ptr<QVSyncElem> elem) : type(type), elem(std::move(elem)) { }
    int organizerType() const override { return type; }
    void setSourceURI(const QString& uri) override
    {
        if (elem)
            elem->setSourceURI(uri);
    }
    const std::shared_ptr<QVSyncElem>& syncElem() const override { return elem; }
    int type;
    std::shared_ptr<QVSyncElem> elem;
};

TEST_F(OrganizerArchiveListsTest, AContactRestoredFromTheTrashIsLiveAgainOnThePhone)
{
    makeDevice(false);
    open();
    addContact("1", "Ann");
    addContact("2", "Bo");
    QVSyncElemList& contacts = *archive->storage(0);
    const auto ann = contacts.objectForURI("1");
    ASSERT_TRUE(ann);
    contacts.deleteItemByUser(ann);
    ASSERT_TRUE(ann->isDeleted()) << "on the phone: listed as deleted until the phone confirms";

    TrashCopy trashed(0, ann->similarCopy());
    TrashCopy empty(0, nullptr);
    const QList<TrashedItem*> taken = device->backupRules().restoreTrashElems({&trashed, &empty});
    EXPECT_EQ(taken, QList<TrashedItem*>{&trashed}) << "an entry the list cannot take stays in the trash";
    EXPECT_FALSE(ann->isDeleted());
    EXPECT_EQ(contacts.nonDeletedAllElems(), 2) << "the same item, not a second copy";
    EXPECT_EQ(contacts.objectForURI("1"), ann) << "still the phone's entry";
    EXPECT_GE(contacts.indexOfObject(ann), 0) << "shown again";
}

} // namespace
