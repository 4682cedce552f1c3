#include "OrganizerArchiveFixture.h"

#include "device/MFDeviceInfo.h"
#include "phone/HistoryName.h"
#include "phone/RawRecordStore.h"
#include "syncmodel/QVSyncElemList.h"

#include "phone/FilesMirror.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <QFile>
#include <QScopeGuard>

#include <sys/stat.h>

using namespace archivetest;

namespace {

class OrganizerArchiveHistoryTest : public Fixture {
protected:
    // A history file written by hand, named at a given second.
    QString putHistory(const QString& stamp, const QVariantMap& content)
    {
        QDir().mkpath(historyFolder());
        const QString name = "OrganizerData-" + stamp;
        EXPECT_TRUE(platform::plist::writeFile(historyFolder() + '/' + name, content));
        return name;
    }
    static QVariantMap full(const QVariantList& contacts)
    {
        return {{"FileFormat", "1/Full"}, {"Contacts", QVariantMap{{"Items", contacts}}}};
    }
    static QVariantMap diff(const QString& base, int iteration, const QVariantList& commands)
    {
        return {{"FileFormat", "1/Diff"}, {"Diff-File", base}, {"DiffFileIteration", iteration},
                {"ChangesToFullFile", iteration}, {"Contacts", commands}};
    }
    static QVariantMap command(const QString& kind, const QString& uri, const QString& data = {})
    {
        return {{"Command", kind}, {"SourceURI", uri}, {"vx-Data", data}, {"SourceParent", ""}};
    }
    // The newest history file's commands as "Command SourceURI", sorted.
    QStringList newestCommands() const
    {
        QStringList commands;
        for (const QVariant& command : historyFile(history().constLast()).value("Contacts").toList())
            commands.append(command.toMap().value("Command").toString() + " "
                            + command.toMap().value("SourceURI").toString());
        commands.sort();
        return commands;
    }
    static QStringList uris(const QVariantMap& merged)
    {
        QStringList found;
        for (const QVariant& item : merged.value("Contacts").toMap().value("Items").toList())
            found.append(item.toMap().value("SourceURI").toString() + "=" + item.toMap().value("vx-Data").toString());
        return found;
    }
};

TEST_F(OrganizerArchiveHistoryTest, WithoutBackupOnlyTheWorkingFileIsWritten)
{
    makeDevice(false);
    open();
    ASSERT_TRUE(archive);
    addContact("1", "Ann");
    archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
    EXPECT_TRUE(history().isEmpty());
    const QString file = working();
    EXPECT_TRUE(file.endsWith("/Other Data/DeviceData")) << file.toStdString();
    const QVariantMap stored = platform::plist::readFile(file).toMap();
    EXPECT_EQ(stored.value("FileFormat"), "1/Full");
    EXPECT_EQ(stored.value("Contacts").toMap().value("Items").toList().size(), 1);
    EXPECT_EQ(plistlibError(file), "");
}

TEST_F(OrganizerArchiveHistoryTest, TheWorkingFileIsWrittenAgainOnlyWhenWhatItHoldsChanged)
{
    makeDevice(false);
    open();
    addContact("1", "Ann");
    // The new archive's first working file goes on a worker: it is on disk
    // before the writes are counted.
    archive->finishWrites();
    int writes = 0;
    platform::setFlushObserver([&](const QString& path) { writes += path.contains("DeviceData") ? 1 : 0; });
    const auto endObserver = qScopeGuard([] { platform::setFlushObserver({}); });
    // A write at once, or one whose comparison and write go on a worker
    // thread (a sync's end): both leave a file that holds the same alone.
    enum class Way { Now, OnTheWorker };
    const auto writesOf = [&](const std::function<void()>& step, Way way = Way::Now) {
        writes = 0;
        step();
        if (way == Way::Now) {
            archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
        } else {
            bool told = false;
            archive->saveSessionEndInTurns(0, QString(), std::nullopt, [&](bool, const QString&) { told = true; });
            EXPECT_TRUE(platform::runloop::waitUntil([&] { return told; }, 0.01, 500));
        }
        return writes;
    };
    EXPECT_EQ(writesOf([] {}, Way::OnTheWorker), 1) << "the new contact";
    EXPECT_EQ(writesOf([] {}), 0) << "nothing changed since the write";
    EXPECT_EQ(writesOf([] {}, Way::OnTheWorker), 0) << "nothing changed since the write";
    EXPECT_EQ(writesOf([&] { reopen(); }), 0) << "nothing changed since the file was read";
    EXPECT_EQ(writesOf([&] { reopen(); }, Way::OnTheWorker), 0) << "nothing changed since the file was read";
    EXPECT_EQ(writesOf([&] { addContact("2", "Bob"); }, Way::OnTheWorker), 1) << "a contact added";
    EXPECT_EQ(writesOf([&] { addContact("3", "Cy"); }), 1) << "a contact added";
    EXPECT_EQ(writesOf([&] {
                  // Another program put its own copy there, of the same size.
                  QFile file(working());
                  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                  QByteArray bytes = file.readAll();
                  file.close();
                  bytes.replace("Bob", "Rob");
                  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                  file.write(bytes);
                  file.close();
                  const QDateTime later = QFileInfo(working()).lastModified().addSecs(5);
                  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                  ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
              },
                       Way::OnTheWorker),
              1)
        << "the file changed behind the archive's back";
    const QVariantMap stored = platform::plist::readFile(working()).toMap();
    QStringList texts;
    for (const QVariant& item : stored.value("Contacts").toMap().value("Items").toList())
        texts.append(item.toMap().value("vx-Data").toString());
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts.join("").contains("Bob")) << texts.join("").toStdString();
}

TEST_F(OrganizerArchiveHistoryTest, TheArchiveInTheProgramsFolderIsTheUsersAlone)
{
    struct Umask {
        mode_t saved = ::umask(022);
        ~Umask() { ::umask(saved); }
    } mask;
    const QString program = platform::paths::applicationSupportDirectory();
    anchor = FilesMirror::mirrorBasePath() + "/" + serial + ".dzmir";
    const auto removeAnchor = qScopeGuard([this] { QDir(anchor).removeRecursively(); });
    makeDevice(true);
    open();
    addContact("1", "Ann");
    archive->writeOtherDataToFile(0);
    ASSERT_EQ(history().size(), 1);
    const auto modeOf = [](const QString& path) {
        struct stat status { };
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    for (const QString& file : {working(), QString(historyFolder() + '/' + history().at(0))}) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        for (QString up = QFileInfo(file).path(); up.size() >= program.size(); up = QFileInfo(up).path())
            EXPECT_EQ(modeOf(up), 0700) << up.toStdString();
    }
}

TEST_F(OrganizerArchiveHistoryTest, ABaseFileStartsTheChainAndTheNinthWriteIsFullAgain)
{
    makeDevice(true);
    open();
    // No base was read: the first write is full and becomes the base.
    addContact("1", "Ann");
    archive->writeOtherDataToFile(0);
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(historyFile(history().at(0)).value("FileFormat"), "1/Full");
    EXPECT_TRUE(archive->hasBaseFile());

    // Unchanged: nothing new in the history.
    archive->writeOtherDataToFile(0);
    EXPECT_EQ(history().size(), 1);

    for (int write = 1; write <= 9; ++write) {
        addContact(QString::number(100 + write), "Bo");
        const QString newestBefore = history().constLast();
        archive->writeOtherDataToFile(0);
        const QStringList now = history();
        ASSERT_EQ(now.size(), 1 + write) << "two writes within one second keep two files";
        const QVariantMap file = historyFile(now.constLast());
        EXPECT_EQ(plistlibError(historyFolder() + '/' + now.constLast()), "");
        if (write <= 8) {
            EXPECT_EQ(file.value("FileFormat"), "1/Diff") << write;
            EXPECT_EQ(file.value("DiffFileIteration").toInt(), write);
            EXPECT_EQ(file.value("Diff-File").toString(), newestBefore);
            EXPECT_EQ(file.value("ChangesToFullFile").toInt(), write);
            EXPECT_EQ(file.value("Contacts").toList().size(), 1);
        } else {
            EXPECT_EQ(file.value("FileFormat"), "1/Full") << "the ninth write in a row";
            EXPECT_EQ(archive->diffFileIteration(), 0);
        }
    }
    EXPECT_EQ(plistlibError(working()), "");
}

// A session's end writes the working file on a worker, and a full history
// file with it: the chain starts on it once it is written, and one that could
// not be written starts no chain.
TEST_F(OrganizerArchiveHistoryTest, ASessionsFullHistoryFileIsWrittenOnTheWorkerAndStartsTheChain)
{
    const auto saveSession = [this] {
        bool told = false;
        archive->saveSessionEndInTurns(0, QStringLiteral("Contacts"), std::nullopt,
                                       [&](bool, const QString&) { told = true; });
        ASSERT_TRUE(testing_support::runUntil([&] { return told; }));
    };
    makeDevice(true);
    open();
    addContact("1", "Ann");
    saveSession();
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(historyFile(history().at(0)).value("FileFormat"), "1/Full");
    EXPECT_TRUE(archive->hasBaseFile());
    addContact("2", "Bo");
    saveSession();
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(historyFile(history().at(1)).value("Diff-File").toString(), history().at(0));
    EXPECT_EQ(newestCommands(), QStringList{"Replace 2"});

    // The history folder taken by a file: the full file fails, and the next
    // write is full again rather than a difference of a file that is not
    // there; on the worker and inline alike.
    const std::function<void()> inlineWrite = [this] { archive->writeOtherDataToFile(0); };
    int added = 3;
    for (const std::function<void()>& write : {std::function<void()>(saveSession), inlineWrite}) {
        for (const int last = added + 37; added < last; ++added)
            addContact(QString::number(added), "C");
        ASSERT_TRUE(QDir(historyFolder()).removeRecursively());
        QFile blocker(historyFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        write();
        EXPECT_FALSE(archive->hasBaseFile());
        ASSERT_TRUE(QFile::remove(historyFolder()));
        addContact(QString::number(added++), "D");
        write();
        ASSERT_EQ(history().size(), 1);
        EXPECT_EQ(historyFile(history().at(0)).value("FileFormat"), "1/Full");
        EXPECT_TRUE(archive->hasBaseFile());
    }
}

TEST_F(OrganizerArchiveHistoryTest, MoreThanThirtyTwoChangesGiveAFullFile)
{
    makeDevice(true);
    open();
    archive->writeOtherDataToFile(0);   // the base
    for (int i = 0; i < 20; ++i)
        addContact(QString::number(i), "A");
    archive->writeOtherDataToFile(0);
    EXPECT_EQ(historyFile(history().constLast()).value("ChangesToFullFile").toInt(), 20);
    // Thirty-two in all still make a difference, the next change a full file.
    for (int i = 20; i < 32; ++i)
        addContact(QString::number(i), "B");
    archive->writeOtherDataToFile(0);
    EXPECT_EQ(historyFile(history().constLast()).value("FileFormat"), "1/Diff");
    EXPECT_EQ(historyFile(history().constLast()).value("ChangesToFullFile").toInt(), 32);
    EXPECT_EQ(historyFile(history().constLast()).value("Contacts").toList().size(), 12);
    addContact("32", "C");
    archive->writeOtherDataToFile(0);
    EXPECT_EQ(historyFile(history().constLast()).value("FileFormat"), "1/Full");
    EXPECT_EQ(historyFile(history().constLast()).value("Contacts").toMap().value("Items").toList().size(), 33);
    EXPECT_EQ(archive->accumulatedChanges(), 0);
    EXPECT_EQ(archive->diffFileIteration(), 0);
}

// At a session's end, changes too many for a difference give a full file on
// a later turn than the comparison's. It holds the list as it stands on its
// own turn, and becomes the base: the next difference names only what came
// after it. Whatever writes before that turn makes it first.
TEST_F(OrganizerArchiveHistoryTest, ASessionsFullFileAfterTheComparisonHoldsTheListOfItsOwnTurn)
{
    makeDevice(true);
    open();
    addContact("0", "A");
    archive->writeOtherDataToFile(0);   // the base
    ASSERT_EQ(history().size(), 1);
    const auto itemsOf = [](const QVariantMap& file) { return file.value("Contacts").toMap().value("Items").toList(); };
    bool told = false;
    const auto saveSession = [&] {
        told = false;
        archive->saveSessionEndInTurns(0, QStringLiteral("Contacts"), std::nullopt,
                                       [&](bool, const QString&) { told = true; });
    };
    for (int i = 1; i <= 33; ++i)
        addContact(QString::number(i), "B");
    saveSession();
    EXPECT_EQ(history().size(), 1) << "written in the comparison's turn";
    addContact("34", "C");
    ASSERT_TRUE(testing_support::runUntil([&] { return told; }));
    ASSERT_EQ(history().size(), 2);
    const QVariantMap fullFile = historyFile(history().constLast());
    EXPECT_EQ(fullFile.value("FileFormat"), "1/Full");
    EXPECT_EQ(itemsOf(fullFile).size(), 35);
    EXPECT_EQ(itemsOf(platform::plist::readFile(working()).toMap()).size(), 35);
    addContact("35", "D");
    archive->writeOtherDataToFile(0);
    ASSERT_EQ(history().size(), 3);
    EXPECT_EQ(newestCommands(), QStringList{"Replace 35"});

    for (int i = 36; i < 70; ++i)
        addContact(QString::number(i), "E");
    saveSession();
    archive->writeOtherDataToFile(0);
    ASSERT_EQ(history().size(), 4) << "the full file, and no difference after it";
    EXPECT_EQ(itemsOf(historyFile(history().constLast())).size(), 70);
    ASSERT_TRUE(testing_support::runUntil([&] { return told; }));
    EXPECT_EQ(history().size(), 4);
    EXPECT_EQ(archive->accumulatedChanges(), 0);

    // Closed before that turn, the archive makes it as it closes.
    for (int i = 70; i < 110; ++i)
        addContact(QString::number(i), "F");
    saveSession();
    reopen();
    ASSERT_TRUE(testing_support::runUntil([&] { return told; }));
    ASSERT_EQ(history().size(), 5);
    EXPECT_EQ(itemsOf(historyFile(history().constLast())).size(), 110);
    EXPECT_EQ(itemsOf(platform::plist::readFile(working()).toMap()).size(), 110);
}

TEST_F(OrganizerArchiveHistoryTest, ChangesWrittenWithoutAHistoryFileGoIntoTheNextDifference)
{
    // A write that keeps no history: backups turned off for a while, or a
    // write for a type that is not backed up.
    for (const bool backupOff : {true, false}) {
        SCOPED_TRACE(backupOff ? "backups off" : "a type not backed up");
        makeDevice(true);
        open();
        addContact("1", "Ann");
        archive->writeOtherDataToFile(0);   // the base
        addContact("2", "Bo");
        if (backupOff) {
            rules->backup = false;
            archive->writeOtherDataToFile(0);
            rules->backup = true;
        } else {
            archive->writeOtherDataToFile(5);
        }
        ASSERT_EQ(history().size(), 1);
        EXPECT_EQ(platform::plist::readFile(working()).toMap().value("Contacts").toMap().value("Items").toList().size(), 2);
        addContact("3", "Cy");
        archive->writeOtherDataToFile(0);
        const QStringList names = history();
        ASSERT_EQ(names.size(), 2);
        const QVariantMap newest = historyFile(names.at(1));
        ASSERT_EQ(newest.value("FileFormat"), "1/Diff");
        EXPECT_EQ(newest.value("Contacts").toList().size(), 2) << "Bo and Cy";
        const auto merged = archive->mergeDiffDict(newest, newest.value("Diff-File").toString());
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->value("Contacts").toMap().value("Items").toList().size(), 3);
        archive.reset();
        mirror.reset();
        device.reset();
        QDir(anchor).removeRecursively();
        serial += "x";
    }
}

// Within one session each difference names what changed since the one
// before: an edited contact once per edit, a deleted one once; the chain
// read back gives the working file's contacts.
TEST_F(OrganizerArchiveHistoryTest, EachDifferenceNamesOnlyWhatChangedSinceTheLastOne)
{
    makeDevice(true);
    open();
    for (const char* uri : {"1", "2", "3"})
        addContact(uri, QStringLiteral("Name%1").arg(uri));
    archive->writeOtherDataToFile(0);   // the base
    QVSyncElemList* list = archive->storage(0);
    const auto edit = [&](const QString& uri, const QString& name) {
        list->removeObject(list->objectForURI(uri));
        addContact(uri, name);
    };
    struct Step {
        std::function<void()> change;
        QStringList commands;
    };
    const std::vector<Step> steps{
        {[&] { edit("1", "Edited"); list->removeObject(list->objectForURI("2")); }, {"Delete 2", "Replace 1"}},
        {[&] { addContact("4", "Added"); }, {"Replace 4"}},
        {[&] { edit("1", "EditedAgain"); }, {"Replace 1"}},
        {[&] { edit("4", "Name4"); list->removeObject(list->objectForURI("3")); }, {"Delete 3", "Replace 4"}},
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE(n);
        steps[n].change();
        archive->writeOtherDataToFile(0);
        ASSERT_EQ(history().size(), qsizetype(n + 2));
        EXPECT_EQ(newestCommands(), steps[n].commands);
        // The working file beside it holds the list as it now is, the same
        // as the chain merged up to this difference.
        const QVariantMap difference = historyFile(history().constLast());
        const auto chain = archive->mergeDiffDict(difference, difference.value("Diff-File").toString());
        ASSERT_TRUE(chain);
        QStringList inChain = uris(*chain), inWorking = uris(platform::plist::readFile(working()).toMap());
        inChain.sort();
        inWorking.sort();
        EXPECT_EQ(inWorking, inChain);
        EXPECT_EQ(inWorking.size(), list->itemsOnDeviceCount());
        // Written again unchanged: no new file.
        archive->writeOtherDataToFile(0);
        EXPECT_EQ(history().size(), qsizetype(n + 2));
    }
    const QVariantMap newest = historyFile(history().constLast());
    const auto merged = archive->mergeDiffDict(newest, newest.value("Diff-File").toString());
    ASSERT_TRUE(merged);
    QStringList found;
    for (const QString& entry : uris(*merged))
        found.append(entry.section('=', 0, 0) + " " + entry.section("N:", 1).section(';', 1, 1));
    found.sort();
    EXPECT_EQ(found, QStringList({"1 EditedAgain", "4 Name4"}));
}

// A contact still waiting for room on the phone (a temporary id) is in no
// history file: neither the full one nor, once it goes or gets its phone id,
// a difference that tells of it going.
TEST_F(OrganizerArchiveHistoryTest, AContactNotOnThePhoneIsInNoHistoryFile)
{
    makeDevice(true);
    open();
    addContact("1", "OnPhone");
    addContact("T-9", "Waiting");
    archive->writeOtherDataToFile(0);   // the base
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(historyFile(history().constLast()).value("Contacts").toMap().value("Items").toList().size(), 1);
    QVSyncElemList* list = archive->storage(0);
    list->removeObject(list->objectForURI("T-9"));
    addContact("9", "Waiting");   // written to the phone: its id there
    archive->writeOtherDataToFile(0);
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(newestCommands(), QStringList({"Replace 9"}));
}

// A list read while the phone's history was off has no base to take a
// difference from: once the history is on again, its next file holds the
// list as it is, a contact deleted meanwhile included as gone.
TEST_F(OrganizerArchiveHistoryTest, AListReadWhileTheHistoryWasOffIsWholeInTheNextHistoryFile)
{
    makeDevice(true);
    open();
    addContact("1", "Ann");
    addContact("2", "Bo");
    archive->writeOtherDataToFile(0);   // the base
    ASSERT_EQ(history().size(), 1);
    device->devInfo()->setObject(false, "Common.BackupDevice");
    reopen();
    QVSyncElemList* list = archive->storage(0);
    ASSERT_TRUE(list);
    list->removeObject(list->objectForURI("2"));
    addContact("3", "Cy");
    device->devInfo()->setObject(true, "Common.BackupDevice");
    archive->writeOtherDataToFile(0);
    const QStringList names = history();
    ASSERT_EQ(names.size(), 2);
    const QVariantMap newest = historyFile(names.constLast());
    const auto merged = newest.value("FileFormat") == "1/Diff"
        ? archive->mergeDiffDict(newest, newest.value("Diff-File").toString())
        : std::optional<QVariantMap>(newest);
    ASSERT_TRUE(merged);
    QStringList found = uris(*merged);
    for (QString& entry : found)
        entry = entry.section('=', 0, 0);
    found.sort();
    EXPECT_EQ(found, QStringList({"1", "3"}));
}

// Contacts read from their stored state at a start: the history's base is
// read from the same values a slice per turn. Whether those turns ran out or
// the difference came first (it reads the rest at once), the next history
// file holds just what changed; a base replaced meanwhile ends the reading.
TEST_F(OrganizerArchiveHistoryTest, TheBaseOfAStoredStateIsReadInTurnsAndGivesTheSameDifference)
{
    engineTypes = {0};
    makeDevice(true);
    open();
    ASSERT_TRUE(handler);
    for (int n = 1; n <= 900; ++n)
        addContact(QString::number(n), QStringLiteral("Given%1").arg(n));
    archive->writeOtherDataToFile(0);   // the base file
    archive->saveAllSyncStates();
    for (const char* when : {"turns ran out", "difference first", "base replaced"}) {
        SCOPED_TRACE(when);
        reopen();
        ASSERT_TRUE(archive->isSyncStateDeferred(0));
        const int count = archive->elemCount(0);   // the first use
        ASSERT_GE(count, 900);
        ASSERT_TRUE(archive->isHistoryBaseBeingRead(0));
        const int before = int(history().size());
        if (QByteArray(when) == "turns ran out") {
            EXPECT_TRUE(platform::runloop::waitUntil([&] { return !archive->isHistoryBaseBeingRead(0); }, 0.01, 1000));
        } else if (QByteArray(when) == "base replaced") {
            // Read again from the files: a new reading at the next first use.
            archive->reloadData();
            EXPECT_FALSE(archive->isHistoryBaseBeingRead(0));
            platform::runloop::runFor(0.05);
            ASSERT_EQ(archive->elemCount(0), count);
            EXPECT_TRUE(platform::runloop::waitUntil([&] { return !archive->isHistoryBaseBeingRead(0); }, 0.01, 1000));
        }
        const QString uri = QStringLiteral("new-%1").arg(before);
        const QString gone = QString::number(100 * before + 50);
        addContact(uri, QStringLiteral("Added"));
        ASSERT_TRUE(archive->storage(0)->objectForURI(gone));
        archive->storage(0)->removeObject(archive->storage(0)->objectForURI(gone));
        archive->writeOtherDataToFile(0);
        const QStringList names = history();
        ASSERT_EQ(names.size(), before + 1);
        ASSERT_EQ(historyFile(names.constLast()).value("FileFormat"), "1/Diff");
        EXPECT_EQ(newestCommands(), QStringList({"Delete " + gone, "Replace " + uri}));
        EXPECT_FALSE(archive->isHistoryBaseBeingRead(0));
        archive->saveAllSyncStates();
    }
}

TEST_F(OrganizerArchiveHistoryTest, ReopenedOnADifferenceTheChainStillEndsWithinEightDifferences)
{
    makeDevice(true);
    open();
    archive->writeOtherDataToFile(0);
    for (int write = 1; write <= 5; ++write) {
        addContact(QString::number(write), "C");
        archive->writeOtherDataToFile(0);
    }
    reopen();
    // The first write after the opening goes on from the newest difference's
    // counters, which the opening reads on a worker.
    for (int write = 6; write <= 9; ++write) {
        addContact(QString::number(write), "C");
        archive->writeOtherDataToFile(0);
        if (write == 6)
            EXPECT_EQ(archive->diffFileIteration(), 6) << "counters of the newest difference, and one more";
    }
    // Full, 8 differences, full.
    const QStringList names = history();
    ASSERT_EQ(names.size(), 10);
    EXPECT_EQ(historyFile(names.at(8)).value("DiffFileIteration").toInt(), 8);
    EXPECT_EQ(historyFile(names.at(9)).value("FileFormat"), "1/Full");
    // The newest difference read back through the chain gives the same items.
    const QVariantMap newestDiff = historyFile(names.at(8));
    const auto merged = archive->mergeDiffDict(newestDiff, newestDiff.value("Diff-File").toString());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->value("Contacts").toMap().value("Items").toList().size(), 8);
}

TEST_F(OrganizerArchiveHistoryTest, TheChainMergesInOrderAndRefusesBadBases)
{
    makeDevice(true);
    open();
    const QString base = putHistory("20200101-100000", full({contact("1", "x1"), contact("2", "x2")}));
    const QString first = putHistory("20200101-100001", diff(base, 1, {command("Delete", "1"), command("Replace", "2", "y2")}));
    const QVariantMap second = diff(first, 2, {command("Replace", "1", "z1"), command("Bogus", "2"), QVariant(7)});
    const auto merged = archive->mergeDiffDict(second, first);
    ASSERT_TRUE(merged);
    EXPECT_EQ(uris(*merged), (QStringList{"2=y2", "1=z1"}));
    EXPECT_EQ(merged->size(), 5) << "only the five storages";

    // A loop: two differences naming each other.
    const QString loopA = putHistory("20200101-110000", diff("OrganizerData-20200101-110001", 1, {}));
    putHistory("20200101-110001", diff(loopA, 2, {}));
    const struct {
        const char* base;
        const char* why;
    } refused[] = {{"OrganizerData-20200101-110001", "loop"},
                   {"../x", "escapes"},
                   {"OrganizerData-20200101-100000/..", "slash"},
                   {"Contacts", "no history name"},
                   {"OrganizerData-20300101-100000", "missing"},
                   {"", "none"}};
    for (const auto& c : refused)
        EXPECT_FALSE(archive->mergeDiffDict(second, QString::fromLatin1(c.base))) << c.why;
    const QString withNul = QStringLiteral("OrganizerData-20200101-10000") + QChar(0);
    EXPECT_FALSE(archive->mergeDiffDict(second, withNul));
}

TEST_F(OrganizerArchiveHistoryTest, AWorkingDifferenceFileIsReadThroughItsChain)
{
    makeDevice(true);
    open();
    const QString base = putHistory("20200101-100000", full({contact("1", "Ann")}));
    // A newer history file with counters of its own: the working file's win.
    putHistory("20200101-100001", diff(base, 7, {}));
    archive.reset();
    const QString workingFile = mirror->getSubTempPath("Other Data") + "/DeviceData";
    ASSERT_TRUE(platform::plist::writeFile(workingFile, diff(base, 3, {command("Replace", "2", kCard.arg("Bo", "2"))})));
    open();
    EXPECT_EQ(archive->elemCount(0), 2);
    // Whatever of the opening follows on a later turn has had it.
    platform::runloop::runFor(0.05);
    EXPECT_EQ(archive->diffFileIteration(), 3);
}

TEST_F(OrganizerArchiveHistoryTest, UnreadableFilesGiveEmptyData)
{
    makeDevice(true);
    open();
    archive.reset();
    const QString workingFile = mirror->getSubTempPath("Other Data") + "/DeviceData";
    for (const QByteArray& bytes : {QByteArray("not a plist"), QByteArray("<plist><array/></plist>"),
                                    platform::plist::toXml(QVariantMap{{"Contacts", 5}, {"SyncAnchors", "x"}})}) {
        QFile file(workingFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        open();
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->elemCount(0), 0);
        ASSERT_TRUE(archive->storage(4));
        archive.reset();
    }
}

TEST_F(OrganizerArchiveHistoryTest, AnchorsInTheWorkingFileRetireTheOlderFile)
{
    makeDevice(false);
    open();
    const QString anchorsFile = archive->pathNameForSyncAnchors();
    const QString workingFile = working();
    archive.reset();
    const QVariantMap old{{"LastSyncTime (DZ)-Contacts", "old"}};
    ASSERT_TRUE(platform::plist::writeFile(anchorsFile, old));
    ASSERT_TRUE(platform::plist::writeFile(workingFile, QVariantMap{{"FileFormat", "1/Full"}}));
    open();
    EXPECT_EQ(device->syncAnchors(), old) << "without anchors in the working file the older file is read";
    EXPECT_TRUE(QFile::exists(anchorsFile));

    archive.reset();
    const QVariantMap current{{"LastSyncTime (DZ)-Contacts", "new"}};
    ASSERT_TRUE(platform::plist::writeFile(workingFile, QVariantMap{{"FileFormat", "1/Full"}, {"SyncAnchors", current}}));
    open();
    EXPECT_EQ(device->syncAnchors(), current);
    EXPECT_FALSE(QFile::exists(anchorsFile));
}

TEST_F(OrganizerArchiveHistoryTest, AnOlderOrganizerFileMovesIntoTheHistory)
{
    const QString folder = dir.path() + "/older";
    const QString file = folder + "/OrganizerData";
    EXPECT_TRUE(MFDevice::pathToOrganizerArchive(folder).isEmpty()) << "no file: none, nothing moved";
    ASSERT_TRUE(QDir().mkpath(folder + "/History"));
    ASSERT_TRUE(platform::plist::writeFile(folder + "/History/OrganizerData-20260101-120000", full({})));

    ASSERT_TRUE(platform::plist::writeFile(file, QVariantMap{{"CurOrganizer", "OrganizerData-20260101-120000"}}));
    EXPECT_EQ(MFDevice::pathToOrganizerArchive(folder), folder + "/History/OrganizerData-20260101-120000");
    EXPECT_TRUE(QFile::exists(file));

    for (const char* current : {"../x", "OrganizerData-20990101-120000", "../../etc/passwd"}) {
        ASSERT_TRUE(platform::plist::writeFile(file, QVariantMap{{"CurOrganizer", current}, {"Contacts", 1}}));
        QFile stamped(file);
        ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamped.setFileTime(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
        stamped.close();
        const QString moved = MFDevice::pathToOrganizerArchive(folder);
        EXPECT_TRUE(moved.startsWith(folder + "/History/OrganizerData-20250304-0506")) << moved.toStdString();
        EXPECT_TRUE(QFile::exists(moved));
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_EQ(QDir(folder + "/History").entryList(QDir::Files).size(), 4) << "a taken name moves on a second";
}

TEST_F(OrganizerArchiveHistoryTest, AHistoryDeviceOpensItsSelectedFileAndWritesNothing)
{
    makeDevice(true, QLatin1String(MFDevice::kHistory));
    const QString name = putHistory("20240202-101010", full({contact("1", "Ann"), contact("2", "Bo")}));
    open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->elemCount(0), 0) << "nothing selected: nothing opened";
    archive.reset();

    device->setHistoryFiles({}, {historyFolder() + '/' + name});
    device->jumpToOrganizerHistoryIndex(0);
    open();
    EXPECT_EQ(archive->pathNameForDeviceSyncData(), historyFolder() + '/' + name);
    EXPECT_EQ(archive->elemCount(0), 2);
    const QByteArray before = [&] {
        QFile f(historyFolder() + '/' + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    archive->setArchiveChanged();
    archive->checkForArchiveChanges();
    archive->writeOtherDataToFile(OrganizerArchive::kAllTypes);
    archive->saveAllSyncStates();
    QFile f(historyFolder() + '/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(history().size(), 1);
    bool canDiscard = false;
    EXPECT_FALSE(archive->isSomethingDirty(&canDiscard));
    EXPECT_FALSE(canDiscard) << "left untouched";
}

TEST_F(OrganizerArchiveHistoryTest, TheRawStoreKeepsOtherDatabasesAndSetsAsideADamagedFile)
{
    makeDevice(false);
    open();
    const QString raw = rawrecords::pathFor(working());
    EXPECT_TRUE(raw.endsWith("/DeviceData-RAW"));
    ASSERT_TRUE(rawrecords::writeDeviceRecords(raw, "Calendar", {{"1", "cal"}}));
    ASSERT_TRUE(rawrecords::writeDeviceRecords(raw, "Contacts", {{"7", "card"}}));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Calendar"), (QVariantMap{{"1", "cal"}}));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"7", "card"}}));
    EXPECT_EQ(plistlibError(raw), "");

    QFile damaged(raw);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<plist><dict><key>DeviceRecords-Calendar");
    damaged.close();
    ASSERT_TRUE(rawrecords::writeDeviceRecords(raw, "Contacts", {{"8", "card"}}));
    const QStringList aside = QFileInfo(raw).dir().entryList({"DeviceData-RAW-*"}, QDir::Files);
    EXPECT_EQ(aside.size(), 1) << "the damaged file is kept under a dated name";
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"8", "card"}}));
}

TEST_F(OrganizerArchiveHistoryTest, TheRawStoreReadsAgainAFileAnotherWriterReplaced)
{
    makeDevice(false);
    open();
    const QString raw = rawrecords::pathFor(working());
    ASSERT_TRUE(rawrecords::writeDeviceRecords(raw, "Contacts", {{"7", "card"}}));
    ASSERT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"7", "card"}}));

    // A restored copy put in its place, as a backup tool or another copy of
    // the program would: what this process read before is no longer the file.
    const QVariantMap restored{{"DeviceRecords-Contacts", QVariantMap{{"9", "restored"}}},
                               {"DeviceRecords-Calendar", QVariantMap{{"1", "cal"}}}};
    ASSERT_TRUE(platform::plist::writeFile(raw, restored));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"9", "restored"}}));

    ASSERT_TRUE(rawrecords::writeSessionRecords(raw, "Calendar", {{"2", "cal"}}));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"9", "restored"}}))
        << "the session's write keeps the restored file's other databases";
    EXPECT_EQ(platform::plist::readFile(raw).toMap().value("DeviceRecords-Calendar").toMap(),
              (QVariantMap{{"2", "cal"}}));

    // Written in place, longer: the same inode, another size.
    QFile inPlace(raw);
    ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
    inPlace.write(platform::plist::toXml(QVariantMap{
        {"DeviceRecords-Contacts", QVariantMap{{"9", "restored"}, {"10", "written in place"}}}}));
    inPlace.close();
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts").size(), 2);
}

// Records written on a worker thread land in the order they were asked for,
// a read made meanwhile sees the last of them, and each write is told on a
// later turn (even one a read waited for), one that failed as not written.
TEST_F(OrganizerArchiveHistoryTest, TheRawStoresWritesOnTheirWayLandInOrderAndAreToldOnALaterTurn)
{
    makeDevice(false);
    open();
    const QString raw = rawrecords::pathFor(working());
    QStringList told;
    const auto tell = [&told](const QString& what) {
        return [&told, what](bool written) { told << what + (written ? "" : " (not written)"); };
    };
    rawrecords::writeDeviceRecordsThen(raw, "Contacts", {{"1", "first"}}, tell("first"));
    rawrecords::writeDeviceRecordsThen(raw, rawrecords::journalFor("Contacts"), {{"t1", "sent"}}, tell("journal"));
    rawrecords::writeDeviceRecordsThen(raw, "Contacts", {{"2", "second"}}, tell("second"));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, "Contacts"), (QVariantMap{{"2", "second"}}));
    EXPECT_EQ(rawrecords::readDeviceRecords(raw, rawrecords::journalFor("Contacts")).size(), 1);
    rawrecords::writeSessionRecordsThen(raw, "Contacts", {{"3", "session"}}, tell("session"));
    EXPECT_TRUE(told.isEmpty()) << told.join(", ").toStdString();

    // Where no file can be: its folder is a file.
    const QString blocker = working() + "-blocker";
    ASSERT_TRUE(platform::writeFileAtomically(blocker, QByteArray("x")));
    rawrecords::writeDeviceRecordsThen(blocker + "/DeviceData-RAW", "Contacts", {{"4", "lost"}}, tell("blocked"));
    ASSERT_TRUE(platform::runloop::waitUntil([&] { return told.size() == 5; }, 0.01, 500));
    // Writes to one file are told in order; another file's write is not
    // ordered with them.
    EXPECT_EQ(told.removeAll("blocked (not written)"), 1) << told.join(", ").toStdString();
    EXPECT_EQ(told, (QStringList{"first", "journal", "second", "session"}));
    const QVariantMap onDisk = platform::plist::readFile(raw).toMap();
    EXPECT_EQ(onDisk.keys(), QStringList{"DeviceRecords-Contacts"}) << "the session's write takes the journal";
    EXPECT_EQ(onDisk.value("DeviceRecords-Contacts").toMap(), (QVariantMap{{"3", "session"}}));
}

} // namespace
