// The backup end to end: the data manager's container, its folder waits, the
// Motorola and LG organizer jobs through the kit and the file copies over
// OBEX behind the AT switch, all against phonesim on a pseudo-terminal.
#include "ArchivedPtyPhoneFixture.h"
#include "FileTreeTestSupport.h"

#include "jobs/QVActionMachine.h"
#include "phone/DZDirectoryEntry.h"
#include "phone/PhoneFolders.h"
#include "phonejobs/BackUpContainer.h"
#include "phonejobs/GroupActionBackupPhone.h"
#include "syncmodel/QVSyncElemList.h"
#include "HangGuard.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

using namespace phonejobs_test;

namespace {

class BackupPtyTest : public ArchivedPtyPhoneFixture {
protected:
    // A phone of the profile whose model row also offers OBEX files; every
    // file suffix but "map" is backed up.
    void openBackupPhone(const char* profile, QVariantMap row)
    {
        attachPhone(profile);
        settings = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                             {"USB.ProductID", kProduct},
                                                             {"Common.SerialNo", kSerial},
                                                             {"Common.BackupDevice", true},
                                                             {"Common.BackupExceptSuffixList", QStringList{"map"}},
                                                             {"USB.PortName", sim->slavePath()}});
        row.insert(QStringLiteral("Dorvanti.OBEXFileSupport"), QStringLiteral("1"));
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), settings, row, nullptr, makers);
        ASSERT_TRUE(device->ftpConnection()) << "the model offers OBEX files";
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        ASSERT_TRUE(mirror);
        archive = OrganizerArchive::archiveWithDevice(*device);
        ASSERT_TRUE(archive);
    }
    // Follows the container to its end; its end code, -1 when it did not end.
    int runToEnd(const std::shared_ptr<QVActionContainer>& container, double seconds = 400.0)
    {
        std::optional<int> end;
        follow(container, [&end](const platform::Notification& note) {
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            if (code.isValid())
                end = code.toInt();
        });
        EXPECT_TRUE(runUntil([&] { return end.has_value(); }, seconds));
        container->stopFeedBackNotification(this);
        return end.value_or(-1);
    }

    std::shared_ptr<QVariantMap> settings;
};

// The model row of an LG phone of the first family.
const QVariantMap kLgRow{{"Dorvanti.DeviceProtocol", "lg"},
                         {"Dorvanti.Identification", "LG Electronics+KE970"},
                         {"Dorvanti.Manufacturer", "LG"},
                         {"Dorvanti.SMSProtocol", "lg/lg"},
                         {"Dorvanti.SyncMLProtocol", "Protocol LG"}};

// Every file below folder except those below the mirror's copies of the
// phone's files (the phone's own bytes).
QStringList backupPtyStoredFiles(const QString& folder, const QString& phoneFiles)
{
    QStringList found;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (!path.startsWith(phoneFiles + QLatin1Char('/')))
            found.append(path);
    }
    return found;
}

} // namespace

// The file connection and the kit share the phone's one serial port: the
// listings go first over OBEX (behind AT+CPROT), the kit jobs then take the
// port back in AT mode, and the copies switch to OBEX again.
TEST_F(BackupPtyTest, StartBackupRefreshesTheArchiveAndCopiesTheWantedFiles)
{
    openBackupPhone("motorola",
                    {{"Dorvanti.DeviceProtocol", "motorola"},
                     {"Dorvanti.Identification", "motorola"},
                     {"Dorvanti.Manufacturer", "Phone Maker"},
                     {"Dorvanti.SMSProtocol", "motorola"},
                     {"Dorvanti.SyncMLProtocol", "Protocol Motorola V3 Series"}});
    sim->modifySession([](phonesim::PhoneSession& s) {
        s.characterSet.offered = {"GSM", "UCS2"};
        s.motorola.lastSlot = 10;
        phonesim::MotorolaContact anna;
        anna.slot = 3;
        anna.name = QStringLiteral("AnnaBerg");
        anna.position = 4;
        anna.fields = {{1, QStringLiteral("0301234"), 3, 1}};
        s.motorola.contacts.append(anna);
    });
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        s.addFolder(QStringLiteral("/Notes"));
        s.putFile(QStringLiteral("/Notes/todo.txt"), "buy milk");
        s.putFile(QStringLiteral("/readme.txt"), "hello phone");
    });
    auto* data = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(data);
    ASSERT_TRUE(archive->getLastHistoryFile().isEmpty());

    auto container = data->startBackup();
    ASSERT_TRUE(container);
    auto backup = std::dynamic_pointer_cast<BackUpContainer>(container);
    ASSERT_TRUE(backup);
    // The file group goes through the file connection's pipe like the listings.
    const auto members = container->actionContainer();
    EXPECT_TRUE(std::any_of(members.begin(), members.end(), [](const std::shared_ptr<QVAction>& member) {
        return bool(std::dynamic_pointer_cast<GroupActionBackupPhone>(member));
    }));
    EXPECT_EQ(runToEnd(container), 0);
    EXPECT_TRUE(backup->errorFileDescriptions().isEmpty()) << backup->errorFileDescriptions().join(' ').toStdString();

    // The organizer archive was read anew and went into its history.
    ASSERT_TRUE(archive->storage(0));
    EXPECT_TRUE(archive->storage(0)->objectForURI(QStringLiteral("3")));
    EXPECT_FALSE(archive->getLastHistoryFile().isEmpty());

    // The phone's files are in the mirror.
    const auto copyOf = [&](const char* phonePath) {
        QFile file(mirror->getMirrorPath(QString::fromLatin1(phonePath)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(copyOf("/Notes/todo.txt"), QByteArray("buy milk"));
    EXPECT_EQ(copyOf("/readme.txt"), QByteArray("hello phone"));
    EXPECT_TRUE(device->isBackupComplete());

    // Every stored file reads back with an independent property-list reader.
    if (QStandardPaths::findExecutable(testing_support::systemPython()).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString phoneFiles = QFileInfo(mirror->getMirrorPath(QStringLiteral("/readme.txt"))).absolutePath();
    const QStringList stored = backupPtyStoredFiles(dir.path(), phoneFiles)
                               + backupPtyStoredFiles(FilesMirror::tempDataBasePath(), phoneFiles);
    ASSERT_FALSE(stored.isEmpty());
    QProcess python;
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("import plistlib, sys\n"
                                 "bad = []\n"
                                 "for path in sys.argv[1:]:\n"
                                 "    try:\n"
                                 "        with open(path, 'rb') as f: plistlib.load(f)\n"
                                 "    except Exception as e: bad.append('%s: %s' % (path, e))\n"
                                 "print('\\n'.join(bad))\n"
                                 "sys.exit(1 if bad else 0)\n")};
    arguments += stored;
    python.start(testing_support::systemPython(), arguments);
    ASSERT_TRUE(python.waitForFinished(testing_support::kHangGuardMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString();
}

// An LG phone over USB as its family's model row gives it: OBEX files behind
// the AT switch, the organizer through the kit's LG port.
TEST_F(BackupPtyTest, AnLGPhoneOverUsbIsBackedUpAndABackupWithNothingNewStillCounts)
{
    openBackupPhone("lg", kLgRow);
    sim->modifyObexServer([](phonesim::ObexServer& s) { s.putFile(QStringLiteral("/readme.txt"), "hello phone"); });
    auto* data = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(data);
    EXPECT_TRUE(device->historyFiles().isEmpty());

    const auto backUp = [&](const char* which) {
        SCOPED_TRACE(which);
        QElapsedTimer real;
        real.start();
        const double started = platform::Clock::instance().now();
        auto container = data->startBackup();
        EXPECT_TRUE(container);
        if (!container)
            return;
        const int end = runToEnd(container);
        std::printf("%s backup: %.1f s of the program's time (%lld ms in this test)\n", which,
                    platform::Clock::instance().now() - started, static_cast<long long>(real.elapsed()));
        EXPECT_EQ(end, 0) << "not \"nothing to do\"";
        EXPECT_TRUE(device->isBackupComplete());
    };

    backUp("first");
    // The organizer archive's dated copy and the chosen file are saved, and
    // the phone's dated snapshot of its files lists them.
    EXPECT_FALSE(archive->getLastHistoryFile().isEmpty());
    QFile copy(mirror->getMirrorPath(QStringLiteral("/readme.txt")));
    EXPECT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("hello phone"));
    EXPECT_EQ(device->historyFiles().size(), 1);
    EXPECT_FALSE(device->historyOrganizerFiles().isEmpty());
    const QDateTime firstRan = settings->value(QStringLiteral("Common.LastBackupDate")).toDateTime();
    EXPECT_TRUE(firstRan.isValid());

    // Nothing new on the phone: the backup ran, its date is in the phone's
    // settings, and it adds no snapshot.
    device->setBackupComplete(false);
    backUp("second");
    EXPECT_EQ(device->historyFiles().size(), 1);
    EXPECT_GT(settings->value(QStringLiteral("Common.LastBackupDate")).toDateTime(), firstRan);
}

// An archive of the backup, opened on the same mirror as the Time Tunnel opens
// it: its tree is the snapshot's, every picture has its record and size, and
// the pictures folder the media center reads is the one that holds them.
TEST_F(BackupPtyTest, AnArchiveShowsThePicturesItsBackupHolds)
{
    QVariantMap row = kLgRow;
    row.insert(QVariantMap{{"Dorvanti.TopLevelVolumes", "1"}, {"Dorvanti.PicturesFolder", "Images"}});
    openBackupPhone("lg", row);
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        s.addFolder(QStringLiteral("/Images"));
        s.putFile(QStringLiteral("/Images/IMG0001.jpg"), QByteArray(1234, 'a'));
        s.putFile(QStringLiteral("/Images/IMG0002.jpg"), QByteArray(56, 'b'));
    });
    auto* data = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(data);
    auto container = data->startBackup();
    ASSERT_TRUE(container);
    ASSERT_EQ(runToEnd(container), 0);
    ASSERT_EQ(device->historyFiles().size(), 1);
    const QString livePictures = device->phoneFolders().getGraphicsFolderPath(false);
    EXPECT_EQ(livePictures, QStringLiteral("/Images"));

    MFDevice::Makers makers;
    makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
    auto history = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kHistory),
                                              std::make_shared<QVariantMap>(*settings), row, nullptr, makers);
    auto* archived = dynamic_cast<DZDataManager*>(history->dataManager());
    ASSERT_TRUE(archived);
    auto historyMirror = FilesMirror::mirrorWithDevice(*history, dir.path() + QStringLiteral("/phone.dzmir"));
    ASSERT_TRUE(historyMirror);
    ASSERT_EQ(history->stateInHistoryFiles().size(), 1);
    history->jumpToHistoryIndex(0);

    const QString pictures = history->phoneFolders().getGraphicsFolderPath(false);
    EXPECT_EQ(pictures, livePictures) << "the media center reads where the phone had its pictures";
    const auto folder = archived->getEntry(pictures);
    ASSERT_TRUE(folder);
    QStringList shown;
    for (const auto& entry : folder->entriesNoUpdate())
        if (entry->isFile() && !entry->isSpeculative())
            shown << QStringLiteral("%1 %2").arg(entry->name()).arg(entry->ftpFile()->fileSize());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"IMG0001.jpg 1234", "IMG0002.jpg 56"}));
    // Closed as its document closes it: the mirror first.
    history->actionMachine()->announceQuitWithLoops(5);
    history->setMirror(nullptr);
    historyMirror.reset();
    history.reset();
}

// A phone folder copied to the desktop leaves no "being read" mark behind:
// the folder's own listing ran inside the copy, so the folder is up to date
// once the copy ends, and a backup after it (which waits for the phone's
// folders to settle) runs to its end.
TEST_F(BackupPtyTest, ABackupAfterAFolderCopiedToTheDesktopEnds)
{
    openBackupPhone("lg", kLgRow);
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        s.addFolder(QStringLiteral("/Images"));
        s.putFile(QStringLiteral("/Images/IMG0001.jpg"), QByteArray(1234, 'a'));
        s.putFile(QStringLiteral("/Images/IMG0002.jpg"), QByteArray(56, 'b'));
    });
    auto* data = dynamic_cast<DZDataManager*>(device->dataManager());
    ASSERT_TRUE(data);
    ASSERT_TRUE(listedFolder(*data, QStringLiteral("/")));
    const auto images = data->getEntry(QStringLiteral("/Images"));
    ASSERT_TRUE(images && images->isDirectory());

    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    auto copy = images->actionCopyToMacDirectory(desktop.path(), 1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(run(copy), 0);
    EXPECT_EQ(QFileInfo(desktop.filePath(QStringLiteral("Images/IMG0001.jpg"))).size(), 1234);
    EXPECT_EQ(QFileInfo(desktop.filePath(QStringLiteral("Images/IMG0002.jpg"))).size(), 56);
    EXPECT_TRUE(runUntil([&] { return !images->hasActionsInProgress(); }, 10.0));
    EXPECT_EQ(images->status(), dztree::kUpToDate) << "the copy left the folder marked as being read";

    auto backup = data->startBackup();
    ASSERT_TRUE(backup);
    EXPECT_EQ(runToEnd(backup, 120.0), 0) << "the backup waited on the folder's mark";
    EXPECT_TRUE(device->isBackupComplete());
}
