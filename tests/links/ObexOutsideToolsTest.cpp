// The codec and the simulated phone's OBEX server against outside OBEX
// programs: obex_tcp (openobex-apps) as the server behind phonesim's relay,
// and behind a simulated RFCOMM channel of the plain OBEX session, and
// obexftp as a client making its own AT switch on phonesim's tty. Each test
// skips with a message when its program is missing or port 650 is held.
#include "BluetoothPhoneFixture.h"

#include "links/BTObexObjectPushConnection.h"
#include "links/BTObexSession.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/FTPFile.h"
#include "links/ObexFileTransferConnection.h"
#include "links/ObexHeaders.h"
#include "links/QVDeviceCallback.h"

#include "LinkTestSupport.h"
#include "TestLinkOwner.h"
#include "HangGuard.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// obex_tcp is started without arguments and listens here. Ports below 1024 normally need root on
// Linux, which is one reason for these tests to skip.
constexpr quint16 kObexTcpPort = 650;

using testing_support::runUntil;

// The slowly growing i / 101 breaks the 256-byte period of the first term: byte 0 is 0 but byte
// 256 is 2. Blocks that are swapped or repeated therefore differ from the expected content.
QByteArray sample(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 13 + i / 101) & 0xFF);
    return data;
}

// Whether something listens on the TCP port (IPv4 or IPv6), from /proc.
bool listening(quint16 port)
{
    // The tables write an address as hex with the port after a colon, upper case and four digits
    // wide: 650 becomes ":028A". Matching only the end accepts any local address.
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table may be absent, for example without IPv6; the other one still counts.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address and field 3 the state, where 0A means listening. The
            // size check skips the empty last line, which has no such fields.
            if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

class ObexOutsideToolsTest : public BluetoothPhoneFixture {
protected:
    void TearDown() override
    {
        // The transport goes first, then the server, so that port 650 is given up before the next
        // test asks for it.
        transport.reset();
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            // Waits for the killed process to be gone, as it may hold the port until then.
            server.waitForFinished(3000);
        }
        BluetoothPhoneFixture::TearDown();
    }

    // Sends one OBEX request and waits up to 40 seconds for its event. An empty result means
    // either that the request could not be started or that no answer came; the tests treat both as
    // failure.
    std::optional<OBEXSessionEvent> call(const std::function<int(OBEXSessionEventHandler)>& send)
    {
        std::optional<OBEXSessionEvent> seen;
        if (send([&](const OBEXSessionEvent& e) { seen = e; }) != 0)
            return std::nullopt;
        runUntil([&] { return seen.has_value(); }, 40);
        return seen;
    }

    // Starts obex_tcp storing into folder; the reason to skip, or empty.
    QString startObexTcp(const QString& folder)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("obex_tcp"));
        if (program.isEmpty())
            return QStringLiteral("obex_tcp (Debian openobex-apps) is not installed");
        // Checked before the start, because afterwards a foreign listener could be mistaken for
        // the new server.
        if (listening(kObexTcpPort))
            return QStringLiteral("TCP port 650 is taken by another program");
        // obex_tcp stores what it receives in its current folder, so the tests find the files
        // there.
        server.setWorkingDirectory(folder);
        server.start(program, {});
        if (!server.waitForStarted(testing_support::kHangGuardMs))
            return QStringLiteral("obex_tcp did not start");
        // Polls until the port is open, but gives up early when the program has ended and at the
        // latest when the guard time is over.
        for (const QDeadlineTimer hung(testing_support::kHangGuardMs);
             !hung.hasExpired() && !listening(kObexTcpPort) && server.state() == QProcess::Running;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The listener must be ours: an obex_tcp that could not bind ends at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Both conditions are needed: an open port alone could belong to another program, and a
        // running process alone may not be listening.
        if (!listening(kObexTcpPort) || server.state() != QProcess::Running)
            return QStringLiteral("obex_tcp cannot listen on TCP port 650 (it needs root, and a port left in "
                                  "TIME_WAIT by a run a minute ago blocks it): ")
                + QString::fromLocal8Bit(server.readAll());
        // An empty text means that the server is ready.
        return {};
    }

    std::unique_ptr<CommonObexATSwitchTransportLayer> transport;
    QProcess server;
};

// A TCP connection to the local OBEX server, as a simulated RFCOMM channel.
int connectObexTcp()
{
    // Close-on-exec keeps the socket out of programs started later; an inherited copy would hold
    // the connection open after this side closed it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kObexTcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // A reset on close leaves port 650 free at once (no TIME_WAIT) for the next test.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    // On success the open descriptor belongs to the caller; -1 stands for any failure, and nothing
    // is left open then.
    return fd;
}

TEST_F(ObexOutsideToolsTest, ObexTcpBehindTheRelayAcceptsConnectPutAndDisconnect)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString skip = startObexTcp(store.path());
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();

    testing_support::OutsideInputScope slowerPeer(0.02);
    addPhone("lg");
    // Set before the transport opens, so that after the switch the phone passes the OBEX bytes to
    // port 650 instead of answering with its own server.
    sim->setObexRelay(kObexTcpPort);
    transport = std::make_unique<CommonObexATSwitchTransportLayer>(nullptr, ObexSwitchSettings{}, connectionDict(),
                                                                   QStringLiteral("Bluetooth"), false);
    std::optional<int> opened;
    ASSERT_EQ(transport->openTransportLayer(QVDeviceCallback::commandObject(
                  &kCallbackSender, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {})),
              0);
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }, 30));
    ASSERT_EQ(*opened, 0);

    const auto connected = call([&](OBEXSessionEventHandler h) {
        // Offers packets of up to 0x2000 (8192) bytes; the server's answer may settle on less.
        return transport->OBEXConnect(0, 0x2000, nullptr, 0, std::move(h));
    });
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->type, obex::kEventConnectResponse);
    ASSERT_EQ(connected->response.serverResponseOpCode, obex::kResponseSuccess);
    // Read after the Connect, which settles the size. 255 is the smallest packet size that OBEX
    // allows.
    const int maxPacket = transport->getMaxPacketLength();
    ASSERT_GE(maxPacket, 255);

    // A file that spans three Put packets.
    QByteArray first;
    obex::addNameHeader(first, QStringLiteral("relayed.bin"));
    // What the first packet leaves for the body: 3 bytes go to the packet header, 3 to the body
    // header, and 5 to the Length header that is added only below, once the size is known. With a
    // 1024-byte packet and the 27-byte Name header this is 986.
    const int room = maxPacket - 3 - 3 - int(first.size()) - 5;
    // Two and a half times the room gives three packets: for a room of 986 the file has 2465
    // bytes, sent as 986, 986 and 493.
    const QByteArray data = sample(room * 5 / 2);
    obex::addLengthHeader(first, uint32_t(data.size()));
    int packets = 0;
    // Steps by the room of the first packet throughout. Later packets carry no Name or Length and
    // could hold more, so each part fits.
    for (qsizetype at = 0; at < data.size(); at += room, ++packets) {
        const bool last = at + room >= data.size();
        // Name and Length go out once, with the first part.
        const QByteArray headers = at == 0 ? first : QByteArray();
        const QByteArray part = data.mid(at, room);
        const auto answer = call([&](OBEXSessionEventHandler h) {
            return transport->OBEXPut(last, headers.constData(), int(headers.size()), part.constData(),
                                      int(part.size()), std::move(h));
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, obex::kEventPutResponse);
        // The server asks for more with Continue until the final Put, and only that one is
        // answered with Success.
        EXPECT_EQ(answer->response.serverResponseOpCode, last ? obex::kResponseSuccess : obex::kResponseContinue);
    }
    EXPECT_EQ(packets, 3);

    const auto bye = call([&](OBEXSessionEventHandler h) { return transport->OBEXDisconnect(nullptr, 0, std::move(h)); });
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->type, obex::kEventDisconnectResponse);
    EXPECT_EQ(bye->response.serverResponseOpCode, obex::kResponseSuccess);

    QFile stored(QDir(store.path()).filePath(QStringLiteral("relayed.bin")));
    // The answers on the link do not prove that the file is on disk yet; this gives the server a
    // moment to write it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!stored.exists()) {
        // obex_tcp of openobex-apps 1.7 reads a Put's headers when its first
        // packet comes and stores only a body that came with them.
        GTEST_SKIP() << "obex_tcp accepted the three packets but stored no file: "
                     << server.readAllStandardOutput().right(300).toStdString();
    }
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), data);
}

TEST_F(ObexOutsideToolsTest, ObexftpSwitchesListsPutsAndGetsOnThePhonesTty)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("obexftp"));
    if (program.isEmpty())
        GTEST_SKIP() << "obexftp (Debian obexftp) is not installed";
    // A simulator of its own, apart from the fixture's phone: obexftp is a separate process and
    // reaches it through its tty path.
    phonesim::PhoneSimulator phone(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
    ASSERT_TRUE(phone.start()) << phone.errorString().toStdString();
    // obexftp's tty transport takes answers of at most about 500 bytes in one go.
    phone.modifyObexServer([](phonesim::ObexServer& obex) { obex.setMaxPacket(500); });
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tty = phone.slavePath();
    // Each call is a new obexftp process that has to switch the phone into OBEX mode by itself, so
    // three calls cover the switch three times.
    const auto run = [&](const QStringList& arguments, const QString& folder) {
        QProcess client;
        client.setWorkingDirectory(folder);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(program, QStringList{QStringLiteral("-t"), tty} + arguments);
        const bool done = client.waitForFinished(testing_support::kHangGuardMs);
        const QByteArray output = client.readAll();
        // obexftp's exit status is not reliable; its output names what failed.
        EXPECT_TRUE(done && !output.contains("failed")) << output.toStdString();
        return output;
    };

    const QByteArray listing = run({QStringLiteral("-l")}, work.path());
    EXPECT_TRUE(listing.contains("<folder-listing")) << listing.toStdString();
    const QList<QByteArray> lines = phone.receivedLines();
    // The AT command shows that the program made the switch on its own and did not find the phone
    // in OBEX mode already.
    EXPECT_TRUE(lines.contains("AT+CPROT=0")) << QByteArray(lines.join(" | ")).toStdString();

    // Reading this back takes more than 60 answers of at most 500 bytes, so the transfer depends
    // on many packets arriving in order.
    const QByteArray data = sample(30000);
    QFile file(QDir(work.path()).filePath(QStringLiteral("sample.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // Closed so that the other process reads the whole file.
    file.close();
    // The name is relative to the working folder, so the phone stores the file under its bare name
    // in the root.
    run({QStringLiteral("-p"), QStringLiteral("sample.bin")}, work.path());
    EXPECT_EQ(phone.obexServer().files().value(QStringLiteral("/sample.bin")), data);

    QDir(work.path()).mkdir(QStringLiteral("back"));
    // The download goes into a folder of its own; in the first one the original would satisfy the
    // comparison even if nothing had been fetched.
    const QString back = QDir(work.path()).filePath(QStringLiteral("back"));
    run({QStringLiteral("-g"), QStringLiteral("sample.bin")}, back);
    QFile fetched(QDir(back).filePath(QStringLiteral("sample.bin")));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), data);
}

} // namespace

TEST_F(ObexOutsideToolsTest, PlainSessionOnASimulatedRfcommChannelPutsAFileIntoObexTcp)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString skip = startObexTcp(store.path());
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    testing_support::OutsideInputScope slowerPeer(0.02);
    addPhone("sonyericsson");
    constexpr quint8 kChannel = 12;
    // Opening this channel now yields a TCP socket to obex_tcp, so the session's bytes reach the
    // outside server without the simulated phone answering them. The session below must use the
    // same channel number.
    stack->setChannelConnector(address(), kChannel, [] { return connectObexTcp(); });
    BTObexSession session(nullptr, connectionDict(), kChannel);
    std::optional<int> opened;
    ASSERT_EQ(session.openTransportLayer(QVDeviceCallback::commandObject(
                  &kCallbackSender, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {})),
              0);
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }, 30));
    ASSERT_EQ(*opened, 0);

    const auto connected = call(
        [&](OBEXSessionEventHandler h) { return session.OBEXConnect(0, 0x2000, nullptr, 0, std::move(h)); });
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->response.serverResponseOpCode, obex::kResponseSuccess);

    QByteArray headers;
    obex::addNameHeader(headers, QStringLiteral("plain.bin"));
    // Keeps the whole file in one Put. The room is asked for the Name header plus 5 bytes, because
    // the Length header depends on the size chosen here and can be added only afterwards: 23 + 5 =
    // 28 bytes.
    const QByteArray data = sample(std::min(200, session.putBodyRoom(int(headers.size()) + 5)));
    obex::addLengthHeader(headers, uint32_t(data.size()));
    const auto put = call([&](OBEXSessionEventHandler h) {
        // The true marks the only packet as the final one, so Success is expected at once and not
        // Continue.
        return session.OBEXPut(true, headers.constData(), int(headers.size()), data.constData(), int(data.size()),
                               std::move(h));
    });
    ASSERT_TRUE(put);
    EXPECT_EQ(put->response.serverResponseOpCode, obex::kResponseSuccess);
    const auto bye = call([&](OBEXSessionEventHandler h) { return session.OBEXDisconnect(nullptr, 0, std::move(h)); });
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->response.serverResponseOpCode, obex::kResponseSuccess);

    QFile stored(QDir(store.path()).filePath(QStringLiteral("plain.bin")));
    // The file may appear on disk after the answers have arrived, so its existence is polled up to
    // the guard time.
    for (const QDeadlineTimer hung(testing_support::kHangGuardMs); !hung.hasExpired() && !stored.exists();)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), data);
}

// Here the object is an ordinary file of the OBEX server, without a simulated IrMC phonebook
// behind it. What is tested is that the program connects to the IrMC target and gets the object by
// its path.
TEST_F(ObexOutsideToolsTest, ObexftpFetchesAnObjectFromTheIrMCTarget)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("obexftp"));
    if (program.isEmpty())
        GTEST_SKIP() << "obexftp (Debian obexftp) is not installed";
    // Not a Siemens or Ericsson profile: obexftp switches those with command sets of its own.
    phonesim::PhoneSimulator phone(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
    ASSERT_TRUE(phone.start()) << phone.errorString().toStdString();
    const QByteArray card("BEGIN:VCARD\r\nVERSION:2.1\r\nN:IrMC;Object\r\nEND:VCARD\r\n");
    phone.modifyObexServer([&](phonesim::ObexServer& obex) {
        obex.setMaxPacket(500);
        // Stored with a leading slash while the program asks without one; both must lead to the
        // same object.
        obex.putFile(QStringLiteral("/telecom/pb/1.vcf"), card);
    });
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess client;
    client.setWorkingDirectory(work.path());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program,
                 {QStringLiteral("-t"), phone.slavePath(), QStringLiteral("-U"), QStringLiteral("IRMC"),
                  QStringLiteral("-S"), QStringLiteral("-g"), QStringLiteral("telecom/pb/1.vcf")});
    ASSERT_TRUE(client.waitForFinished(testing_support::kHangGuardMs));
    const QByteArray output = client.readAll();
    // Shows which service the program connected to; the comparison of the content alone would not.
    EXPECT_EQ(phone.obexServer().lastTarget(), QByteArray("IRMC-SYNC")) << output.toStdString();
    QByteArray fetched;
    // The program may save under the bare name or under the whole path, so both places are read.
    for (const QString& name : {QStringLiteral("1.vcf"), QStringLiteral("telecom/pb/1.vcf")}) {
        QFile file(QDir(work.path()).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            fetched = file.readAll();
    }
    EXPECT_EQ(fetched, card) << output.toStdString();
}

namespace {

// Runs one request of the file-transfer connection to its end.
struct OutsideRequest {
    std::optional<int> status;
    QVariant result;
    // The finish handler writes into this object, which must stay alive until the request has
    // ended. The progress handler is empty, so nothing here stops a transfer.
    std::shared_ptr<QVDeviceCallback> callback()
    {
        return QVDeviceCallback::commandObject(&kCallbackSender, [this](QVDeviceCallback& c) {
            status = c.returnStatus();
            result = c.resultObject();
        }, {});
    }
    // Returns 1 when no end came within 40 seconds. This does not fail the test by itself, so
    // callers have to check the value.
    int wait()
    {
        runUntil([&] { return status.has_value(); }, 40);
        return status.value_or(1);
    }
};

} // namespace

TEST_F(ObexOutsideToolsTest, TheFileTransferConnectionListsAndGetsFromObexftpd)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("obexftpd"));
    if (program.isEmpty())
        GTEST_SKIP() << "obexftpd (Debian obexftp) is not installed";
    // obexftpd gets the same port as obex_tcp, so a listener that is already there would make the
    // later port check meaningless.
    if (listening(kObexTcpPort))
        GTEST_SKIP() << "TCP port 650 is taken by another program";
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    const QByteArray data = sample(20000);
    {
        QDir(served.path()).mkdir(QStringLiteral("Pictures"));
        QFile file(QDir(served.path()).filePath(QStringLiteral("shot.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The block closes the file, so the server finds it complete.
        file.write(data);
    }
    // obexftpd serves one connection per start and listens only on 650.
    server.start(program, {QStringLiteral("-v"), QStringLiteral("-c"), served.path(), QStringLiteral("-n"), QString::number(kObexTcpPort)});
    ASSERT_TRUE(server.waitForStarted(testing_support::kHangGuardMs));
    // Looks for the listener in /proc and does not try to connect: the server handles one
    // connection per start, and a trial connection would use it up.
    for (const QDeadlineTimer hung(testing_support::kHangGuardMs);
         !hung.hasExpired() && !listening(kObexTcpPort) && server.state() == QProcess::Running;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!listening(kObexTcpPort) || server.state() != QProcess::Running)
        GTEST_SKIP() << "obexftpd cannot listen on TCP port 650: " << server.readAll().toStdString();

    testing_support::OutsideInputScope slowerPeer(0.02);
    addPhone("sonyericsson");
    // The phone's File Transfer channel reaches obexftpd.
    for (int channel : phonesim::ServiceRecords::obexChannels(QStringLiteral("sonyericsson")))
        stack->setChannelConnector(address(), quint8(channel), [] { return connectObexTcp(); });
    TestLinkOwner owner{QStringLiteral("Bluetooth")};
    auto ftp = links::makeObexFileTransferConnection(owner, {}, connectionDict(), nullptr);
    ASSERT_TRUE(ftp);
    OutsideRequest opened;
    ASSERT_EQ(ftp->openConnection(opened.callback()), 0);
    // The server's own output is added to the message, since the reason for a failure may show
    // only there.
    ASSERT_EQ(opened.wait(), 0) << server.readAll().toStdString();

    OutsideRequest root;
    ASSERT_EQ(ftp->getDirectoryContentsAtPath(QStringLiteral("/"), root.callback()), 0);
    ASSERT_EQ(root.wait(), 0);
    QStringList names;
    for (const auto& entry : root.result.value<FTPFileList>()) {
        if (entry->fileName() == QLatin1String("shot.jpg"))
            EXPECT_EQ(entry->fileSize(), data.size());
    }
    for (const auto& entry : root.result.value<FTPFileList>())
        names.append(entry->fileName() + (entry->isDirectory() ? QStringLiteral("/") : QString()));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Pictures/"), QStringLiteral("shot.jpg")}));
    // Debian 12's obexftpd answers every SetPath 0xD1 (its own obexftp
    // client cannot change folders on it either): the get stays in the root.

    QTemporaryDir into;
    OutsideRequest fetched;
    // 20000 bytes, more than the 8192-byte packets used elsewhere here, and saved into an empty
    // folder, so the copy cannot be the served file itself.
    ASSERT_EQ(ftp->copyFromMobileToMac(QStringLiteral("/shot.jpg"), into.path(), false, fetched.callback()), 0);
    ASSERT_EQ(fetched.wait(), 0) << server.readAll().toStdString();
    QFile copy(QDir(into.path()).filePath(QStringLiteral("shot.jpg")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), data);

    // The outcome of closing is not part of the test: it is waited for only if the close has
    // started, and its status is ignored.
    OutsideRequest closed;
    if (ftp->closeConnection(closed.callback()) == 0)
        closed.wait();
}

TEST_F(ObexOutsideToolsTest, TheObjectPushConnectionPushesAFileIntoObexTcp)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    const QString skip = startObexTcp(store.path());
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    testing_support::OutsideInputScope slowerPeer(0.02);
    addPhone("sonyericsson");
    // The phone's Object Push channel reaches obex_tcp.
    for (int channel : phonesim::ServiceRecords::obexChannels(QStringLiteral("sonyericsson")))
        stack->setChannelConnector(address(), quint8(channel), [] { return connectObexTcp(); });
    TestLinkOwner owner{QStringLiteral("Bluetooth")};
    BTObexObjectPushConnection push(&owner, connectionDict());
    OutsideRequest opened;
    ASSERT_EQ(push.openConnection(opened.callback()), 0);
    ASSERT_EQ(opened.wait(), 0) << server.readAll().toStdString();

    // One packet: openobex-apps 1.7 stores only a body that comes with the headers.
    QTemporaryDir local;
    // With 21 bytes of Name, 5 of Length and the two 3-byte headers the packet comes to 432 bytes.
    const QByteArray data = sample(400);
    const QString path = QDir(local.path()).filePath(QStringLiteral("card.vcf"));
    {
        // The block closes the file before the push opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    OutsideRequest pushed;
    ASSERT_EQ(push.pushFileAsync(path, pushed.callback()), 0);
    ASSERT_EQ(pushed.wait(), 0) << server.readAll().toStdString();
    OutsideRequest closed;
    if (push.closeConnection(closed.callback()) == 0)
        closed.wait();
    QFile stored(QDir(store.path()).filePath(QStringLiteral("card.vcf")));
    // Waits up to two seconds for the file to appear. The result is not looked at, because the
    // open below fails with the server's output if it never came.
    runUntil([&] { return stored.exists(); }, 2);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << server.readAll().toStdString();
    EXPECT_EQ(stored.readAll(), data);
}
