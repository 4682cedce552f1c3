/*
 * Runs FilesMirror, the local copy of a phone's files, over a mirror folder in a temporary
 * directory, with a fake device as the phone. Files registered during a listing enter the current
 * snapshot and get ids from the file locations; setFileSystemValid ends the listing and moves
 * copies of vanished files to the trash. Saving then writes a dated snapshot, a pointer to it and
 * the locations, and the next opening loads that snapshot as the last one. The locations are
 * shared by mirrors on one anchor through a process-wide server, so it has to be cleared when
 * files on disk should be read afresh. Further tests cover path checks, aliases and damaged files.
 */
#include "phone/FilesMirror.h"
#include "links/FTPFile.h"
#include "phone/BackupRules.h"
#include "phone/DeadAliasAsker.h"
#include "phone/FTPFileLocations.h"
#include "phone/FTPFileSystem.h"
#include "phone/LocationsListServer.h"
#include "phone/MirrorOwner.h"
#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/PropertyList.h"

#include "FakeMirrorDevice.h"
#include "PlistlibCheck.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using testing_support::plistlibError;

// Splits the path at its last slash, so "/[0]/a.jpg" becomes the name "a.jpg" in the folder
// "/[0]". The path needs at least one slash.
std::shared_ptr<FTPFile> listed(const QString& path, qint64 size, const QString& modified = "20240101T120000")
{
    const qsizetype slash = path.lastIndexOf('/');
    return FTPFile::ftpFileWithAttributes(
        {{"name", path.mid(slash + 1)}, {"size", size}, {"modified", modified}, {"file-type", 0}}, path.left(slash),
        nullptr);
}

class FilesMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server outlives each test, and without this ids and entries from an earlier test
        // could be found again. The anchor is only a path at this point; opening a mirror or the
        // test itself creates the folder.
        LocationsListServer::sharedLocationsListServer().clear();
        anchor = dir.path() + "/anchor.dzmir";
    }
    std::unique_ptr<FilesMirror> open() { return FilesMirror::mirrorWithDevice(device, anchor); }
    QString at(const QString& name) const { return anchor + '/' + name; }
    // Sorted by name, and since the names carry their date the newest snapshot comes last. The
    // tests rely on that when they compare the pointer with history().last().
    QStringList history() const { return QDir(at("History")).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString anchor;
    FakeMirrorDevice device;
};

} // namespace

// Versions are compared with 10: 9 is cleared, while 10 and 11 are kept. Without a marker the
// layout of the pointer file decides, and a marker that cannot be read does not lead to clearing.
TEST_F(FilesMirrorTest, TheMarkerDecidesWhetherAnOldMirrorIsCleared)
{
    const struct {
        const char* name;
        QVariant marker; // invalid: no marker file
        // The old layout maps phone paths straight to ids in the pointer file, while the current
        // one names a snapshot under "CurFileSystem".
        bool oldLayoutPointer;
        bool cleared;
    } cases[] = {
        {"version 9", QVariantMap{{"CFBundleVersion", "9"}}, false, true},
        {"version 10", QVariantMap{{"CFBundleVersion", "10"}}, false, false},
        {"version 11", QVariantMap{{"CFBundleVersion", "11"}}, false, false},
        {"no marker, current layout", QVariant(), false, false},
        {"no marker, old layout", QVariant(), true, true},
        {"unreadable marker", QByteArray("<plist"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the folder and the shared locations have to go, or a case would start with what the
        // previous one left on disk or in memory.
        QDir(anchor).removeRecursively();
        LocationsListServer::sharedLocationsListServer().clear();
        for (const char* name : {"Files/x", "History/h", "Other Data/o", "Trash/t", "MirrorLocations"})
            testing_support::writeFile(at(name));
        if (c.oldLayoutPointer)
            platform::plist::writeFile(at("MirrorFileSystem"), QVariantMap{{"/[0]/a.jpg", 4711}});
        else
            platform::plist::writeFile(at("MirrorFileSystem"), QVariantMap{{"CurFileSystem", "none"}});
        // A byte array is written as it stands, because the property list writer would turn it
        // into a well-formed file and the unreadable case would be lost.
        if (c.marker.typeId() == QMetaType::QByteArray)
            testing_support::writeFile(at("Info.plist"), c.marker.toByteArray());
        else if (c.marker.isValid())
            platform::plist::writeFile(at("Info.plist"), c.marker);
        {
            auto mirror = open();
            ASSERT_TRUE(mirror);
            EXPECT_EQ(device.handedMirror, mirror.get());
        }
        for (const char* name : {"Files/x", "History/h", "Other Data/o", "Trash/t"})
            EXPECT_EQ(QFileInfo::exists(at(name)), !c.cleared) << name;
        const QVariantMap marker = platform::plist::readFile(at("Info.plist")).toMap();
        // A clearing writes version 10. Otherwise an existing version stays, so 11 is not lowered
        // to 10. A missing or unreadable marker converts to an empty map here, which makes 10 the
        // expected value.
        EXPECT_EQ(marker.value("CFBundleVersion").toString(),
                  c.cleared ? "10" : c.marker.toMap().value("CFBundleVersion", "10").toString());
        EXPECT_EQ(plistlibError(QStringList{at("Info.plist"), at("MirrorDeviceDict")}), "");
    }
}

// The program writes its files on a thread of its own: a phone's opening on
// the window's thread hands the new marker over instead of waiting for the
// disk, and an opening after it reads the marker written.
TEST_F(FilesMirrorTest, TheWindowsThreadHandsANewMarkerToTheWritingThread)
{
    // The queue setting is global to the process and is switched back before the results are read,
    // so later tests do not run with it.
    platform::FileWriteQueue::setShared(true);
    std::mutex lock;
    QStringList flushedHere;
    // The observer can be called from the writing thread as well, which is why the list is guarded
    // by a mutex. Only flushes on the application's own thread are recorded.
    platform::setFlushObserver([&](const QString& path) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            const std::lock_guard<std::mutex> guard(lock);
            flushedHere << path;
        }
    });
    // The first opening finds no marker and has to create one; the second finds it.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        auto mirror = open();
        ASSERT_TRUE(mirror);
        const std::lock_guard<std::mutex> guard(lock);
        EXPECT_FALSE(flushedHere.contains(at("Info.plist"))) << "flushed on the window's thread";
    }
    // The observer holds references to the local mutex and list, so it has to be removed before
    // they go out of scope.
    platform::setFlushObserver({});
    platform::FileWriteQueue::setShared(false);
    EXPECT_EQ(platform::plist::readFile(at("Info.plist")).toMap().value("CFBundleVersion").toString(), "10");
    EXPECT_EQ(plistlibError(QStringList{at("Info.plist")}), "");
}

TEST_F(FilesMirrorTest, IdsAreNumberedFrom4711AndNeverSharedOnOneAnchor)
{
    auto first = open();
    EXPECT_TRUE(first->registerFileOnDevice(*listed("/[0]/a.jpg", 10)));
    EXPECT_TRUE(first->registerFileOnDevice(*listed("/[0]/b.jpg", 10)));
    // Paths are compared without regard to case, so "A.JPG" is taken for "a.jpg". The refused call
    // uses up no id: the next new file gets 4713.
    EXPECT_FALSE(first->registerFileOnDevice(*listed("/[0]/A.JPG", 10))) << "already in the snapshot";
    EXPECT_EQ(first->idForPath("/[0]/a.jpg"), 4711);
    EXPECT_EQ(first->idForPath("/[0]/b.jpg"), 4712);
    EXPECT_EQ(first->idForPath("/[0]/none"), -1);

    // A second device on the same anchor while the first mirror is still open. Both draw from one
    // counter, so c.jpg gets 4713 and the first mirror's next file gets 4714 without a clash.
    FakeMirrorDevice otherDevice;
    auto second = FilesMirror::mirrorWithDevice(otherDevice, anchor);
    EXPECT_TRUE(second->registerFileOnDevice(*listed("/[0]/c.jpg", 10)));
    EXPECT_TRUE(first->registerFileOnDevice(*listed("/[0]/d.jpg", 10)));
    EXPECT_EQ(second->idForPath("/[0]/c.jpg"), 4713);
    EXPECT_EQ(first->idForPath("/[0]/d.jpg"), 4714);

    first->save();
    const QVariantMap stored = platform::plist::readFile(at("MirrorLocations")).toMap();
    EXPECT_EQ(stored.value("NextFileID").toLongLong(), 4715);
    // Only the first mirror saves, yet the file holds the second one's 4713 too, because both work
    // on the same locations.
    EXPECT_EQ(stored.value("Files").toMap().keys(), QStringList({"4711", "4712", "4713", "4714"}));
    EXPECT_EQ(plistlibError(at("MirrorLocations")), "");
    // An unknown local file gives 0, unlike the -1 for an unknown phone path above, so callers
    // must not test both results the same way.
    EXPECT_EQ(first->getIDForMirrorFile(anchor + "/Files/unknown"), 0);
}

// A different size means a changed file. Times count only when both sides have one: "0" on either
// side leaves the size to decide, and a trailing "Z" makes no difference. A gap of 15 minutes is a
// change, but exactly one hour is not, and neither is a stored time of 2035 against a listed 2024.
// Sizes beyond 32 bits are still told apart by a single byte.
TEST_F(FilesMirrorTest, AListedFileIsComparedWithItsStoredDescription)
{
    const struct {
        const char* storedSize;
        const char* storedTime;
        qint64 size;
        const char* time;
        int status;
    } cases[] = {
        {"100", "20240101T120000Z", 100, "20240101T120000", FTPFileLocations::kCurrent},
        {"100", "0", 100, "20240101T120000", FTPFileLocations::kCurrent},
        {"100", "20240101T120000", 100, "0", FTPFileLocations::kCurrent},
        {"100", "20350101T120000", 100, "20240101T120000", FTPFileLocations::kCurrent},
        {"100", "20240101T120000", 100, "20240101T121500", FTPFileLocations::kChanged},
        {"100", "20240101T120000", 100, "20240101T130000", FTPFileLocations::kCurrent},
        {"100", "20240101T120000", 101, "20240101T120000", FTPFileLocations::kChanged},
        {"5368709120", "0", Q_INT64_C(5368709121), "0", FTPFileLocations::kChanged},
    };
    auto mirror = open();
    FTPFileLocations& locations = mirror->fileLocations();
    long id = 100;
    for (const auto& c : cases) {
        // Each case has a path and id of its own, starting with "/[0]/f100.jpg" and 100, so an
        // entry set earlier cannot answer for a later one.
        const QString path = QStringLiteral("/[0]/f%1.jpg").arg(id);
        const QVariantMap entry{
            {"DeviceEntry", QVariantMap{{"DeviceFullPath", path}, {"Size", c.storedSize}, {"Modified", c.storedTime}}},
            {"State", "Real"},
            {"Path", QString("/Files" + path)},
            {"FinderInfo", 3}};
        locations.setEntry(&entry, id);
        // Both start at -1, so the checks below prove that the call filled them in: the id of the
        // entry, and the label from its "FinderInfo".
        long number = -1;
        int label = -1;
        EXPECT_EQ(locations.checkFileStatusOnMirror(*listed(path, c.size, c.time), &number, &label, true), c.status)
            << c.storedTime << " " << c.time;
        EXPECT_EQ(number, id);
        EXPECT_EQ(label, 3);
        ++id;
    }
    long number = -1;
    int label = -1;
    EXPECT_EQ(locations.checkFileStatusOnMirror(*listed("/[0]/new.jpg", 1), &number, &label, true),
              FTPFileLocations::kUnknown);
    // A file without an entry gives the number 0, not the -1 it was set to.
    EXPECT_EQ(number, 0);
}

TEST_F(FilesMirrorTest, TrashNamesCountUpAndAFullRangeMovesNothing)
{
    auto mirror = open();
    FTPFileLocations& locations = mirror->fileLocations();
    // Writes a file and an entry pointing to it, bypassing registration, so the test can choose
    // the ids itself. The stored "Path" is relative to the anchor and starts with a slash.
    const auto real = [&](long id, const QString& name) {
        testing_support::writeFile(anchor + "/Files/[0]/" + name, "data");
        const QVariantMap entry{{"DeviceEntry", QVariantMap{{"DeviceFullPath", QString("/[0]/" + name)}}},
                                {"State", "Real"},
                                {"Path", QString("/Files/[0]/" + name)}};
        locations.setEntry(&entry, id);
    };
    real(1, "a.jpg");
    EXPECT_EQ(locations.moveToTrash(1), 0);
    // The same name again under another id. Since a_000.jpg is taken, the copy becomes a_001.jpg
    // and the first one is left alone.
    real(2, "a.jpg");
    EXPECT_EQ(locations.moveToTrash(2), 0);
    EXPECT_TRUE(QFileInfo::exists(at("Trash/a_000.jpg")));
    EXPECT_TRUE(QFileInfo::exists(at("Trash/a_001.jpg")));
    // Moving a file also rewrites its entry. If the path and state did not follow the file, the
    // entry would point to a place where nothing lies.
    EXPECT_EQ(locations.editableEntryForID(2)->value("Path"), "/Trash/a_001.jpg");
    EXPECT_EQ(locations.editableEntryForID(2)->value("State"), "Trash");
    // An id without an entry gives -43.
    EXPECT_EQ(locations.moveToTrash(99), -43);

    // Long names are shortened to make room for the number: 36 letters and ".mp3" become 23
    // letters, "_000" and ".mp3", which is 31 characters in all.
    const QString longName = QString(36, 'n') + ".mp3";
    const auto cut = FTPFileLocations::unusedFileNameAtDestination(at("Trash/") + longName);
    ASSERT_TRUE(cut);
    EXPECT_EQ(QFileInfo(*cut).fileName(), QString(23, 'n') + "_000.mp3");

    // Takes up the whole range of numbers, padded to three digits. The files are left empty so
    // that their size shows later whether one was overwritten.
    for (int n = 0; n < FTPFileLocations::kTrashNameCount; ++n)
        QFile(at("Trash/") + QStringLiteral("b_%1.jpg").arg(n, 3, 10, QChar('0'))).open(QIODevice::WriteOnly);
    EXPECT_FALSE(FTPFileLocations::unusedFileNameAtDestination(at("Trash/b.jpg")));
    real(3, "b.jpg");
    // Returns 0 although nothing was moved. A caller learns this only from the entry, whose state
    // is still "Real".
    EXPECT_EQ(locations.moveToTrash(3), 0);
    EXPECT_TRUE(QFileInfo::exists(anchor + "/Files/[0]/b.jpg"));
    EXPECT_EQ(locations.editableEntryForID(3)->value("State"), "Real");
    EXPECT_EQ(QFile(at("Trash/b_000.jpg")).size(), 0) << "an earlier trash file was replaced";
}

// "/[0]/Pictures2" begins with the text of the deleted path but is a folder of its own. Only the
// folder itself and paths that continue after a slash may go.
TEST_F(FilesMirrorTest, DeletingAFolderRemovesWhatLiesBelowIt)
{
    auto mirror = open();
    mirror->registerDirectoryOnDevice("/[0]/Pictures");
    mirror->registerFileOnDevice(*listed("/[0]/Pictures/x.jpg", 1));
    mirror->registerDirectoryOnDevice("/[0]/Pictures2");
    mirror->filesDeleted("/[0]/Pictures");
    const QVariantMap snapshot = mirror->currentFileSystem().fileSystem();
    EXPECT_EQ(snapshot.keys(), QStringList({"/[0]/Pictures2"}));
}

TEST_F(FilesMirrorTest, SavingWritesADatedSnapshotOnlyForAChange)
{
    {
        auto mirror = open();
        // The snapshot is marked valid so that its being empty is the only reason left for writing
        // no history.
        mirror->setFileSystemValid();
        mirror->save();
        EXPECT_TRUE(history().isEmpty()) << "a valid empty snapshot";
        mirror->registerFileOnDevice(*listed("/[0]/a.jpg", 1));
        mirror->save();
        // The second save in a row finds no change, so there is still one file.
        mirror->save();
        ASSERT_EQ(history().size(), 1);
        mirror->registerFileOnDevice(*listed("/[0]/b.jpg", 1));
        mirror->save();
        // The names are dated to the second, so two quick saves could ask for the same one. The
        // later snapshot has to get a different name instead of replacing the earlier.
        EXPECT_EQ(history().size(), 2) << "a second save within one second keeps the first";
        // Touched, yet the same as the snapshot last written: no new date.
        const QVariantMap same = mirror->getFinderInfoDictForPath("/[0]/b.jpg");
        ASSERT_TRUE(mirror->setFinderInfoDictForPath(same, "/[0]/b.jpg"));
        mirror->save();
        EXPECT_EQ(history().size(), 2) << "nothing new";
    }
    // Read after the first mirror is gone, so only what reached the disk counts. The pointer has
    // to name the newest snapshot.
    const QVariantMap pointer = platform::plist::readFile(at("MirrorFileSystem")).toMap();
    EXPECT_EQ(pointer.value("CurFileSystem").toString(), history().last());
    for (const QString& name : history())
        EXPECT_EQ(plistlibError(at("History/") + name), "");
    EXPECT_EQ(plistlibError(at("MirrorFileSystem")), "");

    // The next opening loads it as the previous snapshot and keeps its labels.
    auto reopened = open();
    EXPECT_EQ(reopened->lastFileSystem().fileSystem().size(), 2);
    // The stored path is "/[0]/a.jpg"; the lookup in the last snapshot ignores case too and finds
    // its id.
    EXPECT_EQ(reopened->getLastFileFinderInfoDictForPath("/[0]/A.jpg").value("UniqueID").toLongLong(), 4711);
    reopened->save();
    EXPECT_EQ(history().size(), 2) << "an unchanged listing writes nothing";
}

TEST_F(FilesMirrorTest, AnOldLayoutSnapshotMadeByPlistlibIsConvertedAndCopiedToHistory)
{
    QDir().mkpath(anchor);
    // Without this marker the old-layout pointer would cause the mirror to be cleared, and there
    // would be nothing left to convert.
    platform::plist::writeFile(at("Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    QProcess python;
    python.start(testing_support::systemPython(),
                 {"-c",
                  "import plistlib,sys\nplistlib.dump({'/[0]/a.jpg': 4711, '/[0]/Pics': 0}, "
                  "open(sys.argv[1],'wb'))",
                  at("MirrorFileSystem")});
    // Also fails if the interpreter could not be started, whereas an exit code other than 0 only
    // skips the test.
    ASSERT_TRUE(python.waitForFinished(testing_support::kHangGuardMs));
    if (python.exitCode() != 0)
        GTEST_SKIP() << "python3 did not write the fixture";
    auto mirror = open();
    const QVariantMap last = mirror->lastFileSystem().fileSystem();
    // The old layout has a bare number for each path. It becomes the "UniqueID" of a full entry,
    // with the label and location set to 0.
    EXPECT_EQ(last.value("/[0]/a.jpg").toMap(),
              (QVariantMap{{"UniqueID", 4711}, {"FndrEtikete", 0}, {"FndrLocation", 0}}));
    EXPECT_TRUE(mirror->lastFileSystem().isValid());
    ASSERT_EQ(history().size(), 1);
    EXPECT_TRUE(history().first().startsWith("MirrorFileSystem-"));
}

// Damaged or hostile content must not stop the opening. A pointer that names a path outside the
// history gives no last snapshot, and unreadable locations start the numbering again at 4711.
TEST_F(FilesMirrorTest, StoredFilesOfTheWrongKindGiveTheEmptyState)
{
    QDir().mkpath(anchor);
    platform::plist::writeFile(at("Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    const QByteArray truncated = "<?xml version=\"1.0\"?><plist><dict><key>Files</key>";
    testing_support::writeFile(at("MirrorLocations"), truncated);
    platform::plist::writeFile(at("MirrorFileSystem"), QVariantMap{{"CurFileSystem", "../../escape"}});
    auto mirror = open();
    EXPECT_FALSE(mirror->lastFileSystem().isValid());
    EXPECT_EQ(mirror->fileLocations().nextFileID(), 4711);
    // The unreadable file is not thrown away: it is kept under a dated or numbered variant of its
    // name, with its full length.
    const QStringList aside = QDir(anchor).entryList({"MirrorLocations-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFile(at(aside.first())).size(), truncated.size());

    // Wrong-typed entries are dropped; a later id stays above every kept one.
    LocationsListServer::sharedLocationsListServer().clear();
    // Only "5000" survives: "abc" is not a number and "5001" holds text instead of a map. The
    // stored counter of 12 lies below the kept id, so it is raised to 5000 + 1 = 5001.
    platform::plist::writeFile(
        at("MirrorLocations"),
        QVariantMap{
            {"Files", QVariantMap{{"5000", QVariantMap{{"State", "Real"}}}, {"abc", QVariantMap{}}, {"5001", "text"}}},
            {"NextFileID", 12}});
    auto reread = open();
    EXPECT_EQ(reread->fileLocations().nextFileID(), 5001);
    EXPECT_FALSE(reread->fileLocations().editableEntryForID(5001));
}

TEST_F(FilesMirrorTest, PhonePathsNeverLeaveTheMirror)
{
    auto mirror = open();
    // A ':' is dropped from the name, while "..", "." and a null character in a path are refused
    // with an empty result.
    EXPECT_EQ(mirror->getMirrorPath("/[0]/Pictures/a:b.jpg"), anchor + "/Files/[0]/Pictures/ab.jpg");
    EXPECT_EQ(mirror->getMirrorPath("/[0]/../../x"), "");
    EXPECT_EQ(mirror->getMirrorPath(QStringLiteral("/[0]/a") + QChar(0) + "b"), "");
    EXPECT_EQ(mirror->getPreviewPath("/[0]/./x"), "");
    // Previews go into a "HiddenPreviews" folder next to the file, under the same name.
    EXPECT_EQ(mirror->getPreviewPath("/[0]/x.jpg"), anchor + "/Files/[0]/HiddenPreviews/x.jpg");
    // Set to 1 first, so that the 0 below has to come from the call.
    int error = 1;
    // Unlike getMirrorPath, this also creates the parent folder, which the next checks confirm. A
    // refused path gives an empty result and the error -1.
    EXPECT_EQ(mirror->getMirroredFile(*listed("/[0]/D/x.jpg", 1), &error), anchor + "/Files/[0]/D/x.jpg");
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(QFileInfo(anchor + "/Files/[0]/D").isDir());
    EXPECT_EQ(mirror->getMirroredFile(*listed("/[0]/../x.jpg", 1), &error), "");
    EXPECT_EQ(error, -1);
    // Paths read from a stored entry are checked as well, so one that climbs above the anchor
    // yields no location.
    const QVariantMap stray{
        {"DeviceEntry", QVariantMap{{"DeviceFullPath", "/[0]/x"}}}, {"State", "Real"}, {"Path", "/../../etc/passwd"}};
    mirror->fileLocations().setEntry(&stray, 7);
    EXPECT_EQ(mirror->currentLocation(7), "");
}

// A phone's names lose their ':' in the mirror; a name that only becomes
// "..", "." or nothing that way is refused like a ".." of the phone's own.
TEST_F(FilesMirrorTest, NamesAreCheckedAsTheMirrorWritesThem)
{
    // The last cases mark the limit of the rule: "...", "..a", ".hidden" and "x.." are ordinary
    // names and stay allowed, since only a name that is exactly ".", ".." or empty is refused.
    struct Case {
        const char* phonePath;
        const char* below;   // below the mirror's "Files"; empty: refused
    };
    const Case cases[] = {
        {"/[0]/Pictures/..:/x.jpg", ""},
        {"/[0]/Pictures/:../x.jpg", ""},
        {"/[0]/Pictures/.:./x.jpg", ""},
        {"/[0]/Pictures/..::/x.jpg", ""},
        {"/[0]/Pictures/.:/x.jpg", ""},
        {"/[0]/Pictures/::/x.jpg", ""},
        {"/[0]/Pictures/..:", ""},
        {"/[0]/..:/..:/..:/..:/..:/..:/..:/..:/x.jpg", ""},
        {"/[0]/..:/..:/..:/..:/..:/.config/autostart/phone.desktop", ""},
        {"/[0]/Pictures/a:b.jpg", "/[0]/Pictures/ab.jpg"},
        {"/[0]/My:Folder/12:30.jpg", "/[0]/MyFolder/1230.jpg"},
        {"/[0]/Pictures/...:/x.jpg", "/[0]/Pictures/.../x.jpg"},
        {"/[0]/Pictures/..a:/x.jpg", "/[0]/Pictures/..a/x.jpg"},
        {"/[0]/Pictures/:.hidden/x.jpg", "/[0]/Pictures/.hidden/x.jpg"},
        {"/[0]/Pictures/x..:", "/[0]/Pictures/x.."},
    };
    auto mirror = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phonePath);
        const QString phonePath = QString::fromUtf8(c.phonePath);
        // An empty "below" turns into an empty expected path, which is what a refusal returns.
        const QString expected = *c.below ? anchor + "/Files" + QString::fromUtf8(c.below) : QString();
        EXPECT_EQ(mirror->getMirrorPath(phonePath), expected);
        int error = 0;
        const auto slash = phonePath.lastIndexOf('/');
        const auto file = FTPFile::ftpFileWithAttributes(
            {{"name", phonePath.mid(slash + 1)}, {"size", 1}, {"file-type", 0}}, phonePath.left(slash), nullptr);
        EXPECT_EQ(mirror->getMirroredFile(*file, &error), expected);
        EXPECT_EQ(error, *c.below ? 0 : -1);
        EXPECT_EQ(mirror->getPreviewPath(phonePath).isEmpty(), !*c.below);
        // The bare rewrite: every ':' removed, checked nowhere.
        if (*c.below)
            EXPECT_EQ(FilesMirror::normalizedPath(phonePath), QString::fromUtf8(c.below));
    }
    // Called on its own, the rewrite can produce a "..", so its result must not be used as a path
    // without the check that getMirrorPath makes.
    EXPECT_EQ(FilesMirror::normalizedPath("/[0]/Pictures/..:/x.jpg"), "/[0]/Pictures/../x.jpg");
    // No folder was made on the way for a refused path.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"anchor.dzmir"});
    EXPECT_FALSE(QFileInfo::exists(anchor + "/.config"));
    EXPECT_FALSE(QFileInfo::exists(anchor + "/Files/[0]/x.jpg"));
}

TEST_F(FilesMirrorTest, DeliveryAndLabelsGoThroughTheCurrentSnapshot)
{
    auto mirror = open();
    mirror->registerFileOnDevice(*listed("/[0]/a.jpg", 4));
    const QString local = mirror->getMirrorPath("/[0]/a.jpg");
    // The copy is put in place before it is reported as delivered. After that the id leads to the
    // local path and the local path leads back to the id.
    testing_support::writeFile(local, "data");
    mirror->deliveredFile("/[0]/a.jpg", local);
    EXPECT_EQ(mirror->currentLocation(4711), local);
    EXPECT_EQ(mirror->getIDForMirrorFile(local), 4711);
    EXPECT_EQ(mirror->getMirrorPaths(), QStringList{local});

    QVariantMap info = mirror->getFinderInfoDictForPath("/[0]/a.jpg");
    info.insert("FndrEtikete", 5);
    EXPECT_TRUE(mirror->setFinderInfoDictForPath(info, "/[0]/a.jpg"));
    // The id in the passed map has to match the file's own 4711. With 1 the call is refused, so a
    // label cannot be given to the wrong file.
    info.insert("UniqueID", 1);
    EXPECT_FALSE(mirror->setFinderInfoDictForPath(info, "/[0]/a.jpg"));

    // A listing without the file moves its copy to the trash.
    mirror->recreateFilesystem();
    mirror->setFileSystemValid();
    EXPECT_EQ(mirror->currentLocation(4711), anchor + "/Trash/a_000.jpg");
    EXPECT_TRUE(QFileInfo::exists(anchor + "/Trash/a_000.jpg"));
}

TEST_F(FilesMirrorTest, AHistoryDeviceListsItsStatesAndRegistersNothing)
{
    // The names are not in date order, and two of them, "stray" and one with only a year, do not
    // fit the full pattern. The device receives the fitting ones sorted from oldest to newest.
    for (const char* name :
         {"History/MirrorFileSystem-20240101-120000", "History/MirrorFileSystem-20230101-120000",
          "History/MirrorFileSystem-20250101-120000", "History/stray", "History/MirrorFileSystem-2025",
          "Other Data/History/OrganizerData-20240202-101010", "Other Data/History/OrganizerData-20230202-101010"})
        testing_support::writeFile(at(name));
    platform::plist::writeFile(at("Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    // Has to be set before opening, since the lists of states and organizer files are handed over
    // during it.
    device.history = true;
    auto mirror = open();
    EXPECT_EQ(
        device.states,
        QStringList({at("History/MirrorFileSystem-20230101-120000"), at("History/MirrorFileSystem-20240101-120000"),
                     at("History/MirrorFileSystem-20250101-120000")}));
    EXPECT_EQ(device.organizerFiles,
              QStringList({at("Other Data/History/OrganizerData-20230202-101010"),
                           at("Other Data/History/OrganizerData-20240202-101010")}));
    // A history device shows past states, so a listed file is refused and the current snapshot
    // stays empty.
    EXPECT_FALSE(mirror->registerFileOnDevice(*listed("/[0]/a.jpg", 1)));
    EXPECT_TRUE(mirror->currentFileSystem().fileSystem().isEmpty());
}

TEST_F(FilesMirrorTest, AnAnchorAliasIsFollowedAndADeadOneDeletedOnlyWhenTheUserAgrees)
{
    // Records each question and gives a preset answer, so the test can tell a refusal by the user
    // from a question that was never asked.
    struct Asker : DeadAliasAsker {
        bool answer = false;
        QStringList asked;
        bool askKillDeadAlias(const QString& path) override
        {
            asked.append(path);
            return answer;
        }
    } asker;
    const QString target = dir.path() + "/real.dzmir";
    QDir().mkpath(target);
    // Two links in a row, from the anchor over "hop" to the real folder, show that the whole chain
    // is followed. The mirror then reports the final folder as its anchor.
    QFile::link(target, dir.path() + "/hop");
    QFile::link(dir.path() + "/hop", anchor);
    {
        auto mirror = FilesMirror::mirrorWithDevice(device, anchor, &asker);
        ASSERT_TRUE(mirror);
        EXPECT_EQ(mirror->getMirrorAnchorPath(), target);
        EXPECT_TRUE(QFileInfo::exists(target + "/Info.plist"));
    }
    EXPECT_TRUE(asker.asked.isEmpty());

    const QString dead = dir.path() + "/dead.dzmir";
    QFile::link(dir.path() + "/gone", dead);
    const QString plain = dir.path() + "/plain.dzmir";
    QFile::link(target + "/Info.plist", plain);
    // Without an asker there is nobody to agree, so a dead link only makes the opening fail and
    // stays on disk.
    EXPECT_FALSE(FilesMirror::mirrorWithDevice(device, dead)) << "no asker";
    EXPECT_FALSE(FilesMirror::mirrorWithDevice(device, plain)) << "a link to a plain file";
    EXPECT_FALSE(FilesMirror::mirrorWithDevice(device, dead, &asker));
    EXPECT_TRUE(QFileInfo(dead).isSymLink()) << "deleted without the user's answer";
    // With the user's consent the link is deleted and a real folder takes its place under the same
    // name.
    asker.answer = true;
    auto replaced = FilesMirror::mirrorWithDevice(device, dead, &asker);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(QFileInfo(dead).isSymLink());
    EXPECT_TRUE(QFileInfo(dead).isDir());
    // Two questions in all, one refused and one agreed to. The working alias never raised one.
    EXPECT_EQ(asker.asked, QStringList({dead, dead}));
}

TEST_F(FilesMirrorTest, AVolumeMissingNowButKeptInTheArchiveStaysInTheSnapshot)
{
    {
        auto mirror = open();
        mirror->registerFileOnDevice(*listed("/[0]/a.jpg", 1));
        mirror->registerFileOnDevice(*listed("/[1]/b.jpg", 1));
        const QString local = mirror->getMirrorPath("/[0]/a.jpg");
        testing_support::writeFile(local);
        mirror->deliveredFile("/[0]/a.jpg", local);
        mirror->setFileSystemValid();
        mirror->save();
    }
    // The internal memory, listed as "/[0]", is not there now, but the archive still has it. Its
    // files are then carried over from the last snapshot although this listing registers only
    // "/[1]/b.jpg".
    device.internalMemory = false;
    device.internalInArchive = true;
    auto mirror = open();
    mirror->registerFileOnDevice(*listed("/[1]/b.jpg", 1));
    mirror->setFileSystemValid();
    EXPECT_EQ(mirror->currentFileSystem().fileSystem().keys(), QStringList({"/[0]/a.jpg", "/[1]/b.jpg"}));
    EXPECT_EQ(mirror->currentLocation(4711), anchor + "/Files/[0]/a.jpg") << "not trashed";

    device.internalInArchive = false;
    // The carried-over entry belongs to the earlier listing, so a new one is begun. With the
    // volume gone from the archive too, a.jpg counts as deleted and its copy goes to the trash.
    mirror->recreateFilesystem();
    mirror->registerFileOnDevice(*listed("/[1]/b.jpg", 1));
    mirror->setFileSystemValid();
    EXPECT_EQ(mirror->currentLocation(4711), anchor + "/Trash/a_000.jpg");
}

TEST_F(FilesMirrorTest, AnOldLayoutPointerSwitchedToTheLastStateIsSavedAsANewSnapshot)
{
    QDir().mkpath(anchor);
    platform::plist::writeFile(at("Info.plist"), QVariantMap{{"CFBundleVersion", "10"}});
    platform::plist::writeFile(at("MirrorFileSystem"), QVariantMap{{"/[0]/a.jpg", 4711}});
    auto mirror = open();
    // Opening converts the old pointer and may already have written a history file, so the count
    // is taken here and compared later as a difference.
    const QStringList before = history();
    FTPFileSystem& current = mirror->currentFileSystem();
    // Fills the current snapshot from the stored state and marks it as both valid and changed.
    // Without the second mark, save would find nothing to write.
    current.loadFromFileSwitchToLast();
    EXPECT_TRUE(current.isValid());
    EXPECT_TRUE(current.isDirty());
    EXPECT_EQ(current.idForPath("/[0]/a.jpg"), 4711);
    current.save();
    EXPECT_EQ(history().size(), before.size() + 1);
    EXPECT_EQ(platform::plist::readFile(at("MirrorFileSystem")).toMap().value("CurFileSystem").toString(),
              history().last());
}

// The stored copy of the device's settings is replaced only by a whole new
// one: a write that fails (here a name XML cannot carry) keeps the old copy.
TEST_F(FilesMirrorTest, AFailedSettingsWriteKeepsTheStoredCopy)
{
    auto mirror = open();
    ASSERT_TRUE(mirror);
    // Opening the mirror has already stored the settings once, which gives the failed write
    // something to preserve.
    const QVariant stored = platform::plist::readFile(at("MirrorDeviceDict"));
    ASSERT_EQ(stored.toMap().value("Common.SerialNo").toString(), "123");

    device.dict = {{"Common.SerialNo", "456"}, {"Common.Name", QString::fromLatin1("Phone\x01")}};
    mirror->writeDeviceDictToArchive();
    EXPECT_EQ(platform::plist::readFile(at("MirrorDeviceDict")), stored);
    // The filter matches any name that contains "MirrorDeviceDict", so a half-written file with an
    // added suffix would raise the count above 1.
    EXPECT_EQ(QDir(anchor).entryList(QDir::Files).filter("MirrorDeviceDict").size(), 1) << "no temporary left";

    // The same change without the bad character goes through, so the earlier failure does not
    // block later writes.
    device.dict = {{"Common.SerialNo", "456"}};
    mirror->writeDeviceDictToArchive();
    EXPECT_EQ(platform::plist::readFile(at("MirrorDeviceDict")).toMap().value("Common.SerialNo").toString(), "456");
}
