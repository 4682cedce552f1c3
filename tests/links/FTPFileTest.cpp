/*
 * Exercises the records that describe a phone's files, the folder listing reader that builds them,
 * and the commands that carry a transfer's status. FakeOwner stands in for the device: the tests
 * set its fields, build an FTPFile from an attribute map and check what the record derives from
 * attributes and owner together. Several tests change those fields between queries, so the order
 * of their steps matters. The command tests instead pair an ObexCommand with a callback that
 * counts its endings, which shows when finishing a command also finishes the callback.
 */
#include "links/FTPFile.h"
#include "links/FTPFileOwner.h"
#include "links/ObexCommand.h"
#include "links/ObexFolderListing.h"
#include "links/QVDeviceCallback.h"
#include "platform/RunLoop.h"

#include "TestFiles.h"
#include "VirtualTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A device and mirror for the records: answers come from fields.
struct FakeOwner : FTPFileOwner {
    bool history = false;
    bool pcSuite = false;
    int existStart = 0;        // non-zero: the test does not start
    bool answerExists = false; // the ended test's result
    bool neverEnds = false;    // the test never ends its callback
    QString mirrorRoot;
    // File paths stand under the id and preview paths under the negated id, so 4711 and -4711
    // belong to the same file.
    QMap<long, QString> locations;
    std::shared_ptr<QVDeviceCallback> pending;

    bool isHistoryDevice() const override { return history; }
    bool isNokiaPCSuite() const override { return pcSuite; }
    int doesExist(const QString&, const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        // A refused start hands back its code and leaves the callback untouched; a return of 0
        // means the answer comes through the callback.
        if (existStart != 0)
            return existStart;
        pending = callback;
        if (!neverEnds)
            callback->finishWithErrorInMainThread(0, answerExists);
        return 0;
    }
    QString mirrorPath(const QString& phonePath) override { return mirrorRoot + phonePath; }
    QString previewPath(const QString& phonePath) override { return mirrorRoot + QStringLiteral("/p") + phonePath; }
    QString currentLocation(long id) override { return locations.value(id); }
    QString currentPreviewLocation(long id) override { return locations.value(-id); }
    long idForMirrorFile(const QString& localPath) override { return locations.key(localPath, 0); }
    QVariantMap finderInfoDictForPath(const QString& phonePath) override { return {{"Path", phonePath}}; }
};

// An invalid size or perm leaves its key out of the map. That matters because a missing user-perm
// and an empty one give different rights.
QVariantMap fileAttributes(const QString& name, const QVariant& size, const QVariant& perm = {})
{
    QVariantMap map{{"name", name}, {"file-type", 0}};
    if (size.isValid())
        map.insert("size", size);
    if (perm.isValid())
        map.insert("user-perm", perm);
    return map;
}

} // namespace

TEST(FTPFileTest, ListingAttributesGiveKindPermissionsAndSize)
{
    FakeOwner owner;
    const FTPFile readOnly(fileAttributes("a.jpg", 2048, "R"), "/[0]/Pictures", &owner);
    EXPECT_TRUE(readOnly.isFile());
    EXPECT_TRUE(readOnly.isReadable());
    EXPECT_FALSE(readOnly.isWriteable());
    EXPECT_EQ(readOnly.fileSize(), 2048);
    EXPECT_EQ(readOnly.fullPath(), "/[0]/Pictures/a.jpg");
    EXPECT_EQ(readOnly.parentDir(), "/[0]/Pictures");
    EXPECT_EQ(readOnly.description(), "<FTPFile: File (   2 KB)> a.jpg (/[0]/Pictures)");

    // A parent of "/" is joined without a second slash, and a file without user-perm is both
    // readable and writeable.
    const FTPFile small(fileAttributes("b.txt", 100), "/", &owner);
    EXPECT_EQ(small.fullPath(), "/b.txt");
    EXPECT_TRUE(small.isReadable() && small.isWriteable());
    EXPECT_EQ(small.description(), "<FTPFile: File (   1 KB)> b.txt (/)");

    // 5368709120 is above 4294967295, the largest unsigned 32-bit value, so the size has to be
    // parsed from text and kept in 64 bits.
    const FTPFile huge(fileAttributes("movie.mp4", QStringLiteral("5368709120")), "/[1]", &owner);
    EXPECT_EQ(huge.fileSize(), Q_INT64_C(5368709120));

    // A listed file-type of 0 makes a file, but a fileType() of 0 means no kind at all. Without
    // the attribute the record is neither file nor directory, and its size reads -1 although 10
    // was given.
    const FTPFile noType(QVariantMap{{"name", "x"}, {"size", 10}}, "/", &owner);
    EXPECT_EQ(noType.fileType(), 0u);
    EXPECT_FALSE(noType.isFile() || noType.isDirectory());
    EXPECT_EQ(noType.fileSize(), -1);
}

TEST(FTPFileTest, FolderWithoutPermissionsIsPrivateOnlyOnAPCSuiteLink)
{
    FakeOwner owner;
    // The folder carries no user-perm. It becomes private when the owner reports a PC Suite link;
    // with a null owner it stays an ordinary directory.
    const QVariantMap folder{{"name", "System"}, {"file-type", 1}};
    EXPECT_EQ(FTPFile(folder, "/", &owner).fileType(), FTPFile::kDirectory);
    EXPECT_EQ(FTPFile(folder, "/", nullptr).fsType(), "Directory");

    owner.pcSuite = true;
    const FTPFile priv(folder, "/", &owner);
    EXPECT_EQ(priv.fileType(), FTPFile::kPrivateDirectory);
    EXPECT_FALSE(priv.isReadable() || priv.isWriteable());
    EXPECT_EQ(priv.fsType(), "Private directory");
    EXPECT_EQ(priv.fileSize(), -1);
}

// A listed folder's permissions count: one without "W" takes nothing, and it
// stays readable whatever they say.
TEST(FTPFileTest, AListedFolderWithoutWriteIsReadOnly)
{
    FakeOwner owner;
    owner.pcSuite = true;
    const QByteArray xml = "<?xml version=\"1.0\"?><folder-listing version=\"1.0\">"
                           "<folder name=\"Ro\" user-perm=\"R\"/><folder name=\"Rw\" user-perm=\"RWD\"/>"
                           "<folder name=\"Empty\" user-perm=\"\"/><folder name=\"Plain\"/>"
                           "<file name=\"f.txt\" size=\"1\" user-perm=\"R\" modified=\"20240601T100000Z\"/>"
                           "</folder-listing>";
    const auto listed = obexlisting::read(xml, "/Data", nullptr);
    ASSERT_TRUE(listed);
    QMap<QString, std::pair<bool, bool>> seen;
    for (const auto& entry : *listed)
        seen.insert(entry->fileName(), {entry->isReadable(), entry->isWriteable()});
    using P = std::pair<bool, bool>;
    EXPECT_EQ(seen.value("Ro"), P(true, false));
    EXPECT_EQ(seen.value("Rw"), P(true, true));
    // An empty user-perm counts as given and denies writing, while Plain has no such attribute and
    // keeps both rights.
    EXPECT_EQ(seen.value("Empty"), P(true, false));
    EXPECT_EQ(seen.value("Plain"), P(true, true));
    EXPECT_EQ(seen.value("f.txt"), P(true, false));
    EXPECT_EQ(listed->last()->modificationDate(), "20240601T100000Z") << "kept as listed";

    QVariantMap readOnly{{"name", "System"}, {"file-type", 1}, {"user-perm", "R"}};
    const FTPFile onPCSuite(readOnly, "/", &owner);
    EXPECT_EQ(onPCSuite.fileType(), FTPFile::kDirectory) << "a folder with permissions is no private one";
    EXPECT_FALSE(onPCSuite.isWriteable());
}

TEST(FTPFileTest, FileTypeTextComesFromTheTable)
{
    // The extension matches whatever its case. An unknown extension and a name without one both
    // fall back to "Document".
    EXPECT_EQ(FTPFile(fileAttributes("A.JPG", 1), "/", nullptr).fsType(), "JPEG image");
    EXPECT_EQ(FTPFile(fileAttributes("notes.xyz", 1), "/", nullptr).fsType(), "Document");
    EXPECT_EQ(FTPFile(fileAttributes("README", 1), "/", nullptr).fsType(), "Document");
}

TEST(FTPFileTest, MirrorPathsOfALiveAndAHistoryDevice)
{
    QTemporaryDir dir;
    FakeOwner owner;
    owner.mirrorRoot = dir.path();
    FTPFile live(fileAttributes("a.jpg", 3), "/[0]", &owner, 4711);
    EXPECT_EQ(live.localPath(), dir.path() + "/[0]/a.jpg");
    EXPECT_FALSE(live.hasMirrorFile());
    QDir().mkpath(dir.path() + "/[0]");
    // Creates an empty file, and hasMirrorFile accepts it although the record says 3 bytes:
    // existence counts, not size. The folder has to be made first, since QFile does not create it.
    QFile(dir.path() + "/[0]/a.jpg").open(QIODevice::WriteOnly);
    EXPECT_TRUE(live.hasMirrorFile());
    EXPECT_EQ(live.localPreviewPath(), dir.path() + "/p/[0]/a.jpg");
    EXPECT_EQ(live.getFinderInfoDictForPath().value("Path"), "/[0]/a.jpg");

    owner.history = true;
    // On a history device both paths come from the owner by file id, not from joining the mirror
    // root and the phone path.
    owner.locations = {{4711, "/m/Files/a.jpg"}, {-4711, "/m/Files/p_a.jpg"}};
    FTPFile archived(fileAttributes("a.jpg", 3), "/[0]", &owner, 4711);
    EXPECT_EQ(archived.localPath(), "/m/Files/a.jpg");
    EXPECT_EQ(archived.localPreviewPath(), "/m/Files/p_a.jpg");
    // The mirror forgets the file: the cached path is dropped.
    owner.locations.clear();
    EXPECT_EQ(archived.localPath(), QString());
    FTPFile noId(fileAttributes("b.jpg", 3), "/[0]", &owner);
    EXPECT_EQ(noId.localPath(), QString());
}

TEST(FTPFileTest, IsInArchiveAsksAHistoryDeviceWithABoundedWait)
{
    FakeOwner owner;
    QVariantMap attrs = fileAttributes("a.jpg", 3);
    EXPECT_FALSE(FTPFile(attrs, "/", &owner).isInArchive());
    attrs.insert("State", "Real");
    EXPECT_TRUE(FTPFile(attrs, "/", &owner).isInArchive());

    // From here the answer comes from the owner's doesExist. State is still "Real" in the records
    // below, so the false results show that it no longer decides.
    owner.history = true;
    owner.answerExists = true;
    EXPECT_TRUE(FTPFile(attrs, "/", &owner).isInArchive());
    owner.answerExists = false;
    EXPECT_FALSE(FTPFile(attrs, "/", &owner).isInArchive());
    owner.existStart = -21876;
    EXPECT_FALSE(FTPFile(attrs, "/", &owner).isInArchive());
    owner.existStart = 0;
    owner.neverEnds = true;
    // The callback never ends, so this returns once isInArchive gives up waiting, and silence
    // counts as not archived.
    EXPECT_FALSE(FTPFile(attrs, "/", &owner).isInArchive());
}

TEST(ObexCommandTest, ErrorCommandEndsItsCallbackAtOnce)
{
    int ends = 0;
    int status = 0;
    // Starts as a valid value, so the invalid result below proves that the handler replaced it.
    QVariant result = "unset";
    auto callback = QVDeviceCallback::commandObject(
        &ends,
        [&](QVDeviceCallback& c) {
            ++ends;
            status = c.returnStatus();
            result = c.resultObject();
        },
        nullptr);
    // No run loop turns between this call and the checks, so the callback must have ended inside
    // commandWithError.
    const auto command = ObexCommand::commandWithError(-43, callback);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(status, -43);
    EXPECT_FALSE(result.isValid());
    EXPECT_FALSE(command->isBusy());
    EXPECT_EQ(command->getStatus(), -43);
    EXPECT_EQ(command->description(), "<ObexCommand> Dummy");
}

TEST(ObexCommandTest, SilentStatusLeavesTheCallbackRunning)
{
    int ends = 0;
    auto callback = QVDeviceCallback::commandObject(
        &ends, [&](QVDeviceCallback&) { ++ends; }, nullptr);
    auto command = ObexCommand::commandWithData(ObexCommand::kCopyToMac, callback, "/[0]", "/[0]/a.jpg", {});
    EXPECT_TRUE(command->isBusy());
    EXPECT_EQ(command->reqPathLevel(), -1);
    // With true as the last argument the command ends alone: it has its status and result, but the
    // callback stays busy and still has to be ended.
    command->setStatusAndResultSilent(0, "done", true);
    EXPECT_FALSE(command->isBusy());
    EXPECT_EQ(command->getResult(), "done");
    EXPECT_TRUE(callback->isBusy());
    EXPECT_EQ(ends, 0);
    // With false the callback ends too, even though the command was already finished.
    command->setStatusAndResultSilent(-1702, {}, false);
    EXPECT_EQ(ends, 1);
}

TEST(ObexCommandTest, Descriptions)
{
    // The directory listing shows the third constructor argument, while the other commands that
    // print a path show the fourth. Dummy has one space after the tag where the others have two,
    // and an unknown code prints question marks.
    const struct {
        quint32 code;
        const char* text;
    } cases[] = {
        {ObexCommand::kOpen, "<ObexCommand>  Open Connection"},
        {ObexCommand::kClose, "<ObexCommand>  Close Connection"},
        {ObexCommand::kSetDirectory, "<ObexCommand>  Set Directory (p)"},
        {ObexCommand::kDirList, "<ObexCommand>  Dirlist (/w)"},
        {ObexCommand::kCopyToMobile, "<ObexCommand>  Copy to mobile (p)"},
        {ObexCommand::kCopyToMac, "<ObexCommand>  Copy to Mac (p)"},
        {ObexCommand::kDelete, "<ObexCommand>  Delete file (p)"},
        {ObexCommand::kNewFolder, "<ObexCommand>  New folder (p)"},
        {ObexCommand::kPush, "<ObexCommand>  Push file (p)"},
        {ObexCommand::kDummy, "<ObexCommand> Dummy"},
        {0x78787878, "<ObexCommand>  ????"},
    };
    for (const auto& c : cases) {
        const ObexCommand command(c.code, nullptr, "/w", "p", {});
        EXPECT_EQ(command.description(), QLatin1String(c.text)) << c.code;
    }
    // Pins the number itself, so a changed constant fails here even if its description still
    // matches.
    EXPECT_EQ(ObexCommand::kCopyToMac, 0x63704D43u);
}
