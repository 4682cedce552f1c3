/*
 * Runs the file-transfer connection against a simulated phone, with the same expectations over its
 * Bluetooth channel and over a channel switched into OBEX mode by AT commands. In the
 * parameterised tests openFTP comes first: it adds the phone, seeds two files, builds the
 * connection for the current way and waits until it is open. A request returns a status at once;
 * zero means that its real end comes later through the callback, which TransferEnd records and
 * waits for. Results are then checked in the local folder, in the simulator's own files and
 * through further requests on the same session. The last test runs once, on the PC Suite channel.
 */
#include "BluetoothPhoneFixture.h"
#include "LinkTestSupport.h"
#include "TestLinkOwner.h"

#include "links/BTExternalFTPDelegate.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/LinkCodes.h"
#include "links/ObexFileTransferConnection.h"
#include "links/ObexPacket.h"
#include "links/QVDeviceCallback.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace {

using testing_support::runUntil;

// The seed gives each test file its own pattern, so content from the wrong file is noticed. With
// seed 1 the bytes start 1, 14, 27, and index 20 wraps from 261 to 5.
QByteArray transferTestBytes(int size, int seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 13 + seed) & 0xFF);
    return data;
}

// Records the progress and the end of one request. The callback keeps a pointer to this object, so
// it must stay in place and alive until the request has ended.
struct TransferEnd {
    // Empty until the finish handler runs, which tells "ended with 0" from "not ended yet".
    std::optional<int> status;
    QVariant result;
    float maxProgress = 0;
    double bytes = 0;
    // Far above 100 percent, so a copy is not stopped unless a test lowers this limit or the byte
    // limit below.
    float stopAt = 1000;
    double stopAtBytes = 1e18;
    std::shared_ptr<QVDeviceCallback> callback()
    {
        return QVDeviceCallback::commandObject(
            &kCallbackSender,
            [this](QVDeviceCallback& c) {
                status = c.returnStatus();
                result = c.resultObject();
            },
            [this](QVDeviceCallback& c) {
                // Keeps the highest values seen, so the checks do not depend on which report came
                // last.
                maxProgress = std::max(maxProgress, c.prozDone());
                bytes = std::max(bytes, c.bytesProcessed());
                // True asks the copy to stop; reaching either limit is enough.
                return c.prozDone() >= stopAt || c.bytesProcessed() >= stopAtBytes;
            });
    }
    // Returns the end status, or 1 when the time ran out, so a timeout cannot pass for success.
    // The expectation marks the test as failed in that case too.
    int wait(double seconds = 60)
    {
        EXPECT_TRUE(runUntil([&] { return status.has_value(); }, seconds));
        return status.value_or(1);
    }
};

// Makes listings comparable whatever order the phone sends: names are sorted, and a slash marks
// folders, so a file and a folder of the same name stay distinct. A result that holds no file list
// gives an empty list.
QStringList entryNames(const QVariant& result)
{
    QStringList names;
    for (const auto& entry : result.value<FTPFileList>())
        names.append(entry->isDirectory() ? entry->fileName() + QLatin1Char('/') : entry->fileName());
    names.sort();
    return names;
}

enum class Way { Bluetooth, ATSwitch };

// The file-transfer connection to phonesim, over the phone's FTP channel
// (plain session) or over its dial-up channel switched into OBEX mode.
class ObexFileTransferTest : public BluetoothPhoneFixture, public ::testing::WithParamInterface<Way> {
protected:
    void TearDown() override
    {
        // The connection goes first, while the simulated phone of the base fixture still exists;
        // the base teardown comes last.
        ftp.reset();
        freeParkedChannel();
        BluetoothPhoneFixture::TearDown();
    }
    void openFTP(const char* profile = "sonyericsson", int maxPacket = 0)
    {
        addPhone(profile);
        sim->modifyObexServer([&](phonesim::ObexServer& s) {
            // Zero keeps the server's own packet size.
            if (maxPacket > 0)
                s.setMaxPacket(maxPacket);
            s.putFile(QStringLiteral("/Pictures/old.jpg"), transferTestBytes(3000, 1));
            s.putFile(QStringLiteral("/notes.txt"), "notes");
        });
        if (GetParam() == Way::Bluetooth) {
            ftp = links::makeObexFileTransferConnection(owner, {}, connectionDict(), nullptr);
        } else {
            // This way hands over a factory instead of a finished transport, so the connection
            // creates the transport layer itself.
            ftp = std::make_unique<ObexFileTransferConnection>(nullptr, nullptr, QStringLiteral("Bluetooth"), [] {
                return std::make_unique<CommonObexATSwitchTransportLayer>(nullptr, ObexSwitchSettings(),
                                                                          connectionDict(),
                                                                          QStringLiteral("Bluetooth"), false);
            });
        }
        ASSERT_TRUE(ftp);
        TransferEnd opened;
        // Two stages are checked: the returned 0 says that opening has begun, the waited status
        // that it succeeded.
        ASSERT_EQ(ftp->openConnection(opened.callback()), 0);
        ASSERT_EQ(opened.wait(), 0);
        ASSERT_TRUE(ftp->hasConnection());
    }
    // Lists a folder and reduces both failure paths to one status: that of a refused start, or
    // else the one the request ended with. After a refused start nothing is waited for and the
    // returned result is empty.
    QVariant list(const QString& path, int* status)
    {
        TransferEnd listed;
        const int started = ftp->getDirectoryContentsAtPath(path, listed.callback());
        *status = started != 0 ? started : listed.wait();
        return listed.result;
    }

    // Declared before ftp, so it is destroyed after the connection that was built with it.
    TestLinkOwner owner{QStringLiteral("Bluetooth")};
    QTemporaryDir dir;
    std::unique_ptr<ObexFileTransferConnection> ftp;
};

} // namespace

// One session carries the whole sequence and each step needs the one before: the new folder
// receives the upload, the upload provokes the name clash, and the same file is then found,
// deleted and missed. With packets of 1024 bytes both copies take several packets.
TEST_P(ObexFileTransferTest, ListsCopiesBothWaysMakesFoldersAndDeletes)
{
    openFTP("sonyericsson", 1024);
    int status = 1;
    EXPECT_EQ(entryNames(list(QStringLiteral("/"), &status)), (QStringList{"Pictures/", "notes.txt"}));
    EXPECT_EQ(status, 0);
    const QVariant pictures = list(QStringLiteral("/Pictures"), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(pictures.value<FTPFileList>().size(), 1);
    EXPECT_EQ(pictures.value<FTPFileList>().first()->fullPath(), QStringLiteral("/Pictures/old.jpg"));
    EXPECT_EQ(pictures.value<FTPFileList>().first()->fileSize(), 3000);

    TransferEnd fetched;
    // The false means that an existing target is not to be replaced; the clash further down relies
    // on the same argument.
    ASSERT_EQ(ftp->copyFromMobileToMac(QStringLiteral("/Pictures/old.jpg"), dir.path(), false, fetched.callback()), 0);
    ASSERT_EQ(fetched.wait(), 0);
    QFile copy(dir.filePath(QStringLiteral("old.jpg")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), transferTestBytes(3000, 1));
    // Full progress must be reported at the end even though the phone sends no Length header with
    // the file.
    EXPECT_FLOAT_EQ(fetched.maxProgress, 100.0f);
    EXPECT_EQ(fetched.bytes, 3000);

    TransferEnd made;
    ASSERT_EQ(ftp->makeFolder(QStringLiteral("/Pictures/New"), made.callback()), 0);
    ASSERT_EQ(made.wait(), 0);
    const QString local = dir.filePath(QStringLiteral("up.bin"));
    {
        // The block closes the file, and so writes it out, before the copy below reads it.
        QFile up(local);
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write(transferTestBytes(5000, 2));
    }
    TransferEnd sent;
    ASSERT_EQ(ftp->copyFromMacToMobile(local, QStringLiteral("/Pictures/New"), false, sent.callback()), 0);
    ASSERT_EQ(sent.wait(), 0);
    EXPECT_EQ(sim->obexServer().files().value(QStringLiteral("/Pictures/New/up.bin")), transferTestBytes(5000, 2));
    EXPECT_FLOAT_EQ(sent.maxProgress, 100.0f);
    TransferEnd again;
    // The same upload again: the start is still accepted, and the name clash shows only in the end
    // status.
    ASSERT_EQ(ftp->copyFromMacToMobile(local, QStringLiteral("/Pictures/New"), false, again.callback()), 0);
    EXPECT_EQ(again.wait(), ObexFileTransferConnection::kDuplicateName);

    TransferEnd exists;
    // The request ends with 0 whether or not the file exists; the answer is the boolean in the
    // result.
    ASSERT_EQ(ftp->doesExist(QStringLiteral("/Pictures/New/up.bin"), exists.callback()), 0);
    ASSERT_EQ(exists.wait(), 0);
    EXPECT_TRUE(exists.result.toBool());

    TransferEnd deleted;
    ASSERT_EQ(ftp->deleteFile(QStringLiteral("/Pictures/New/up.bin"), deleted.callback()), 0);
    ASSERT_EQ(deleted.wait(), 0);
    // Looks into the simulator directly, so the check does not depend on what the connection
    // reports.
    EXPECT_FALSE(sim->obexServer().files().contains(QStringLiteral("/Pictures/New/up.bin")));
    TransferEnd gone;
    ASSERT_EQ(ftp->doesExist(QStringLiteral("/Pictures/New/up.bin"), gone.callback()), 0);
    ASSERT_EQ(gone.wait(), 0);
    EXPECT_FALSE(gone.result.toBool());

    TransferEnd closed;
    ASSERT_EQ(ftp->closeConnection(closed.callback()), 0);
    EXPECT_EQ(closed.wait(), 0);
    EXPECT_FALSE(ftp->hasConnection());
}

// Each request meets a missing file or folder and must end with the matching status. The copies
// pass true for replacing, so a name clash cannot be the reason they fail.
TEST_P(ObexFileTransferTest, MissingFoldersAndSourcesEndWithTheirStatus)
{
    openFTP();
    const QString local = dir.filePath(QStringLiteral("here.txt"));
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("here");
    }
    struct Case {
        const char* what;
        // Starts the request with the given callback and returns its start status.
        std::function<int(const std::shared_ptr<QVDeviceCallback>&)> start;
        int status;
    } cases[] = {
        {"list a missing folder",
         [&](const auto& cb) { return ftp->getDirectoryContentsAtPath(QStringLiteral("/Nowhere/Deeper"), cb); },
         FileTransferConnection::kMissingFolder},
        {"copy a missing phone file",
         [&](const auto& cb) { return ftp->copyFromMobileToMac(QStringLiteral("/Pictures/none.jpg"), dir.path(), true, cb); },
         FileTransferConnection::kMissingSource},
        {"copy from a missing phone folder",
         [&](const auto& cb) { return ftp->copyFromMobileToMac(QStringLiteral("/Nowhere/a.jpg"), dir.path(), true, cb); },
         FileTransferConnection::kMissingFolder},
        {"copy a missing local file",
         [&](const auto& cb) { return ftp->copyFromMacToMobile(dir.filePath(QStringLiteral("none")), QStringLiteral("/Pictures"), true, cb); },
         FileTransferConnection::kMissingSource},
        {"copy into a missing phone folder",
         [&](const auto& cb) { return ftp->copyFromMacToMobile(local, QStringLiteral("/Nowhere"), true, cb); },
         FileTransferConnection::kMissingFolder},
        {"delete a missing file",
         [&](const auto& cb) { return ftp->deleteFile(QStringLiteral("/Pictures/none.jpg"), cb); },
         FileTransferConnection::kMissingSource},
        {"make a folder in a missing one",
         [&](const auto& cb) { return ftp->makeFolder(QStringLiteral("/Nowhere/New"), cb); },
         FileTransferConnection::kMissingFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferEnd end;
        const int started = c.start(end.callback());
        // A failure may be found at the start or only at the end; both count alike, and a refused
        // start is not waited for.
        EXPECT_EQ(started != 0 ? started : end.wait(), c.status);
    }
    // The connection still serves after the failures.
    int status = 1;
    // Also shows that the failed folder changes did not leave the connection in a wrong folder.
    EXPECT_EQ(entryNames(list(QStringLiteral("/Pictures"), &status)), QStringList{"old.jpg"});
    EXPECT_EQ(status, 0);
}

// The download is cancelled twice, first with no local file of that name and then with one. At 512
// bytes a packet the 3000-byte file needs at least six, so the limit of 1000 bytes falls in the
// middle of the copy.
TEST_P(ObexFileTransferTest, CancelledCopyLeavesNoPartialFileAndKeepsTheOldOne)
{
    openFTP("sonyericsson", 512);
    const QString target = dir.filePath(QStringLiteral("old.jpg"));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        if (existing) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("kept");
        }
        TransferEnd fetched;
        // phonesim sends no Length: the copy stops by its bytes.
        fetched.stopAtBytes = 1000;
        ASSERT_EQ(ftp->copyFromMobileToMac(QStringLiteral("/Pictures/old.jpg"), dir.path(), true, fetched.callback()), 0);
        EXPECT_EQ(fetched.wait(), FileTransferConnection::kCancelled);
        // Compares the whole set of visible files and not just the target, so a partial file left
        // under another name would be noticed too.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), existing ? QStringList{"old.jpg"} : QStringList{});
        if (existing) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            // The copy was allowed to replace the file, yet the old content must stay until a
            // complete new one is there.
            EXPECT_EQ(old.readAll(), "kept");
        }
    }
    // A cancelled copy to the phone ends the same way.
    const QString local = dir.filePath(QStringLiteral("up.bin"));
    {
        QFile up(local);
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write(transferTestBytes(4000, 3));
    }
    TransferEnd sent;
    // The size of a local file is known, so here the percentage can stop the copy: 20 percent of
    // 4000 bytes is 800, more than one 512-byte packet carries.
    sent.stopAt = 20;
    ASSERT_EQ(ftp->copyFromMacToMobile(local, QStringLiteral("/"), true, sent.callback()), 0);
    EXPECT_EQ(sent.wait(), FileTransferConnection::kCancelled);
    // The phone must not keep the part that had already arrived.
    EXPECT_FALSE(sim->obexServer().files().contains(QStringLiteral("/up.bin")));
    int status = 1;
    // Another listing shows that the session survived the cancelled copies.
    list(QStringLiteral("/"), &status);
    EXPECT_EQ(status, 0);
}

TEST_P(ObexFileTransferTest, ListingsKeepOnlySoundEntriesAndRefuseMalformedOnes)
{
    openFTP();
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        // Of these entries "..", ".", "a/b" and the empty name must be dropped, as none of them
        // names a single item inside the folder. "good.txt" stays although its size is not a
        // number, and so does "Music".
        s.setListingOverride("<?xml version=\"1.0\"?><folder-listing version=\"1.0\"><parent-folder/>"
                             "<folder name=\"..\"/><folder name=\".\"/><file name=\"a/b\" size=\"3\"/>"
                             "<file name=\"\" size=\"1\"/><file name=\"good.txt\" size=\"many\"/>"
                             "<folder name=\"Music\"/></folder-listing>");
    });
    int status = 1;
    const QVariant listed = list(QStringLiteral("/"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(entryNames(listed), (QStringList{"Music/", "good.txt"}));
    for (const auto& entry : listed.value<FTPFileList>()) {
        if (entry->isFile()) {
            // The unreadable size "many" becomes -1, which sets it apart from an empty file.
            EXPECT_EQ(entry->fileSize(), -1);
        }
    }
    sim->modifyObexServer([](phonesim::ObexServer& s) {
        // The file element is never closed, so the XML is not well formed and the whole answer
        // must be refused.
        s.setListingOverride("<folder-listing><file name=\"x\"></folder-listing>");
    });
    list(QStringLiteral("/"), &status);
    EXPECT_EQ(status, obex::kErrBadResponse);
}

// A listing past 100,000 entries is refused whole: the folder is not shown
// with a part of its entries as if that were all.
TEST_P(ObexFileTransferTest, AListingPastTheEntryCapIsAnErrorNotAShortListing)
{
    openFTP();
    // Tests both sides of the limit: exactly 100,000 entries are listed in full, one more fails.
    for (const int count : {100000, 100001}) {
        SCOPED_TRACE(count);
        QByteArray xml = "<folder-listing version=\"1.0\">";
        // Each entry takes about 30 bytes, so the listing grows to roughly 3 MB.
        for (int i = 0; i < count; ++i)
            xml += "<file name=\"f" + QByteArray::number(i) + "\" size=\"1\"/>";
        xml += "</folder-listing>";
        sim->modifyObexServer([&](phonesim::ObexServer& s) { s.setListingOverride(xml); });
        int status = 1;
        const QVariant listed = list(QStringLiteral("/"), &status);
        if (count == 100000) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(listed.value<FTPFileList>().size(), count);
        } else {
            EXPECT_EQ(status, obex::kErrBadResponse);
            EXPECT_TRUE(listed.value<FTPFileList>().isEmpty());
        }
    }
}

// The returned text becomes the end of the test name, so a failure shows which way it happened on;
// such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, ObexFileTransferTest, ::testing::Values(Way::Bluetooth, Way::ATSwitch),
                         [](const auto& info) { return info.param == Way::Bluetooth ? "Bluetooth" : "ATSwitch"; });

class ObexFileTransferWalkTest : public BluetoothPhoneFixture { };

TEST_F(ObexFileTransferWalkTest, RootWalkOnThePCSuiteChannelEndsInPhone)
{
    addPhone("nokia");
    TestLinkOwner owner{QStringLiteral("Bluetooth")};
    QVariantMap dict = connectionDict();
    // Names the channel explicitly. The connection made from this dictionary reports itself as PC
    // Suite, yet registers under the name "FTP".
    dict.insert(QStringLiteral("BT.DeviceChannel"), 14);
    auto ftp = links::makeObexFileTransferConnection(owner, {}, dict, nullptr);
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(ftp->isNokiaPCSuite());
    ASSERT_EQ(owner.registrations.size(), 1);
    EXPECT_EQ(owner.registrations.first().first, QStringLiteral("FTP"));
    EXPECT_EQ(owner.registrations.first().second.value(QStringLiteral("channel")).toInt(), 14);
    TransferEnd opened;
    ASSERT_EQ(ftp->openConnection(opened.callback()), 0);
    ASSERT_EQ(opened.wait(), 0);

    {
        // The walk changes the folder of the shared connection: "/Phone" is returned as "Phone",
        // and the connection's current path ends there.
        BTExternalFTPDelegate walk(ftp.get());
        EXPECT_EQ(walk.getIncomingPathForRootFolder(QStringLiteral("/Phone")), QStringLiteral("Phone"));
        EXPECT_EQ(walk.error(), 0);
        EXPECT_EQ(ftp->currentPath(), QStringLiteral("/Phone"));
    }
    BTExternalFTPDelegate walk(ftp.get());
    // A new walk without a requested path returns a null string and its own error instead of going
    // anywhere.
    EXPECT_TRUE(walk.getIncomingPathForRootFolder(QString()).isNull());
    EXPECT_EQ(walk.error(), BTExternalFTPDelegate::kNoRequest);
}
