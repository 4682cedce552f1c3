/*
 * Drives CommonObexIrMCConnection through its AT-switched transport against an OBEX server that
 * lives in the test process. Bytes the connection sends reach the fake channel's onSend, which
 * answers them as AT lines until the channel is in OBEX mode and hands them to the server
 * afterwards; the answers go back through the same channel. A test opens first, then starts one
 * request at a time and waits for its command to end. It then compares what the command received
 * with what the phone and the server recorded.
 */
#include "links/CommonObexIrMCConnection.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObjectPushCommand.h"

#include "FakeSerialATChannel.h"
#include "IrmcPhone.h"
#include "ObexServer.h"
#include "VirtualTime.h"

#include <gtest/gtest.h>

using testing_support::runUntil;

namespace {

// The connection on the AT-switched codec, phonesim's OBEX server with its
// IrMC phonebook answering every packet.
class CommonObexIrMCConnectionTest : public ::testing::Test {
protected:
    // Builds phone, server and connection but opens nothing. The phone starts with two entries,
    // Ann and then Bob, and the tests count on that: Bob is at index 2 and an added card is the
    // third.
    void SetUp() override
    {
        phone = std::make_shared<phonesim::IrmcPhone>();
        phone->addEntry(phonesim::IrmcPhone::card(QStringLiteral("Ann"), QStringLiteral("111")));
        phone->addEntry(phonesim::IrmcPhone::card(QStringLiteral("Bob"), QStringLiteral("222")));
        server.setIrmcPhone(phone);
        connection = std::make_unique<CommonObexIrMCConnection>(nullptr, nullptr);
        // The factories are only stored here. They run when a test opens the connection, so server
        // settings made before the open take effect.
        connection->setTransportFactory([this] {
            auto transport = std::make_unique<CommonObexATSwitchTransportLayer>(
                nullptr, ObexSwitchSettings{}, QVariantMap(), QStringLiteral("Bluetooth"), false);
            transport->setChannelFactory([this](const QString&, const QVariantMap&, MFDevice* dev,
                                                SerialDelegateProtocol* delegate, SerialATChannel::PhoneTraits traits) {
                auto made = std::make_unique<FakeSerialATChannel>(dev, delegate, traits);
                // Taken before the channel is moved out to its owner. The block using it is stored
                // in that same channel, so the pointer is valid whenever the block runs.
                FakeSerialATChannel* raw = made.get();
                made->onSend = [this, raw](const QByteArray& bytes) {
                    // Before the switch the bytes are AT lines. A line the server knows as a
                    // switch gets the server's answer and any other line a plain OK, so
                    // initialisation commands do not hold up the open.
                    if (!raw->modeObex()) {
                        const auto switched = server.atLine(bytes.trimmed());
                        raw->deliver(switched ? switched->answer : QByteArray("\r\nOK\r\n"));
                        return;
                    }
                    // Affects OBEX packets alone and is read at each send, so a test can open
                    // normally and make the phone silent afterwards.
                    if (silent)
                        return;
                    QByteArray out;
                    for (const QByteArray& part : server.input(bytes).answers)
                        out += part;
                    // The parts are joined and delivered in one go; input that draws no answer
                    // delivers nothing.
                    if (!out.isEmpty())
                        raw->deliver(out);
                };
                return made;
            });
            return transport;
        });
    }
    // The channel's block uses the server and this fixture, so connection and channel must go
    // while both still exist.
    void TearDown() override
    {
        connection.reset();
        freeParkedChannel();
    }

    // Opens and answers the result, whichever way it comes: a non-zero start code is returned
    // directly, otherwise the callback's status is awaited. A refusal such as 0xC3 arrives the
    // second way. The value 1 stands for not ended yet.
    int tryOpen()
    {
        int status = 1;
        auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { status = c.returnStatus(); },
                                                        {});
        const int started = connection->openConnection(callback);
        if (started != 0)
            return started;
        EXPECT_TRUE(runUntil([&] { return status != 1; }, 30));
        return status;
    }
    // Opens where success is a precondition, and checks that the session was directed at the IrMC
    // service.
    void open()
    {
        ASSERT_EQ(tryOpen(), 0);
        ASSERT_EQ(server.lastTarget(), QByteArray("IRMC-SYNC"));
    }

    // What a command left behind when it ended. The count separates a command that has not ended
    // (0) from one that ended with an error.
    struct Ended {
        int count = 0;
        int status = 1;
        QByteArray data;
        QByteArray params;
    };
    // Makes a command that copies its outcome into ended. The reference is kept in the block, so
    // ended must live until the command has finished or been dropped.
    std::shared_ptr<ObjectPushCommand> command(Ended& ended, const QByteArray& data = {}, int kind = 5)
    {
        return ObjectPushCommand::pushCommandWithData(kind, data, this, [&ended](QVDeviceCallback& c) {
            // Valid because the callback handed to the block is the push command created here.
            auto& done = static_cast<ObjectPushCommand&>(c);
            ++ended.count;
            ended.status = done.returnStatus();
            ended.data = done.dataReceived();
            ended.params = done.appParams();
        });
    }
    // For requests that are expected to start: the start must answer 0 and the end is awaited for
    // up to 30 virtual seconds. Requests expected to be refused are called directly instead, since
    // their command does not end.
    Ended run(const std::function<int(const std::shared_ptr<ObjectPushCommand>&)>& start, const QByteArray& data = {})
    {
        Ended ended;
        EXPECT_EQ(start(command(ended, data)), 0);
        EXPECT_TRUE(runUntil([&] { return ended.count > 0; }, 30));
        return ended;
    }

    std::shared_ptr<phonesim::IrmcPhone> phone;
    phonesim::ObexServer server;
    std::unique_ptr<CommonObexIrMCConnection> connection;
    bool silent = false;
};

} // namespace

TEST_F(CommonObexIrMCConnectionTest, EachReadIsOneGetOfItsIrMCObject)
{
    open();
    using C = CommonObexIrMCConnection;
    using Cmd = std::shared_ptr<ObjectPushCommand>;
    // A request, the object name the phone must see for it, and a piece of the data it must bring
    // back.
    struct Case {
        std::function<int(const Cmd&)> start;
        const char* name;
        QByteArray contains;
    };
    const Case cases[] = {
        {[&](const Cmd& c) { return connection->requestInfoLogForPB(c); }, "telecom/pb/info.log", "Total-Records:2"},
        {[&](const Cmd& c) { return connection->requestChangeLogForPB(c); }, "telecom/pb/luid/cc.log", "2"},
        {[&](const Cmd& c) { return connection->requestNumberedLogForPB(c, QStringLiteral("1")); },
         "telecom/pb/luid/1.log", "M:2::2"},
        {[&](const Cmd& c) { return connection->requestMainDataForPB(c); }, "telecom/pb.vcf", "N:Bob"},
        {[&](const Cmd& c) { return connection->requestNumberedObjectStoreForPB(c, QStringLiteral("1")); },
         "telecom/pb/luid/1.vcf", "X-IRMC-LUID:1"},
        {[&](const Cmd& c) { return connection->requestIndexItemForPB(c, QStringLiteral("2")); }, "telecom/pb/2.vcf",
         "N:Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended ended = run(c.start);
        EXPECT_EQ(ended.status, 0);
        // Checked on the phone's side, so a request that fetched the wrong object fails even if
        // its data happened to contain the expected text.
        EXPECT_EQ(phone->reads().last(), QLatin1String(c.name));
        EXPECT_TRUE(ended.data.contains(c.contains)) << ended.data.constData();
    }
    EXPECT_EQ(C::newEntryObjectName(), QStringLiteral("telecom/pb/luid/zapis.vcf"));
}

TEST_F(CommonObexIrMCConnectionTest, WritesCarryTheAskForAppParametersAndAWriteWithoutDataDeletes)
{
    open();
    const QByteArray card = phonesim::IrmcPhone::card(QStringLiteral("Cem"), QStringLiteral("333"));
    // The card is the command's data, which makes this a write; the true asks for the application
    // parameters in the answer.
    const Ended added = run(
        [&](const auto& c) {
            return connection->pushDataObjectForPB(c, CommonObexIrMCConnection::newEntryObjectName(), true);
        },
        card);
    EXPECT_EQ(added.status, 0);
    // Two tag, length, value groups: tag 1 and tag 2, each with one byte, the character 3, as the
    // new card is the third entry. The literal is split because \x01 followed directly by 3 would
    // be read as one longer hex escape.
    EXPECT_EQ(added.params,
              QByteArray("\x01\x01"
                         "3"
                         "\x02\x01"
                         "3",
                         6));
    // An Application Parameters header whose length of 3 covers just its own tag and length bytes.
    // It is empty and serves as the request for the phone's values.
    EXPECT_TRUE(server.packets().last().contains(QByteArray("\x4C\x00\x03", 3)));
    EXPECT_EQ(phone->entries().size(), 3);

    // No data is passed, so the same call becomes a delete although it also asks for the
    // parameters.
    const Ended deleted = run([&](const auto& c) {
        return connection->pushDataObjectForPB(c, QStringLiteral("telecom/pb/luid/1.vcf"), true);
    });
    EXPECT_EQ(deleted.status, 0);
    EXPECT_FALSE(phone->entry(QStringLiteral("1")));
    const QByteArray put = server.packets().last();
    // The delete is recognised by what is absent: a Put without an End-of-Body header. An empty
    // one would mean an empty object. The request for parameters is left out as well, despite the
    // true.
    EXPECT_FALSE(put.contains(QByteArray(1, char(obex::kHeaderEndOfBody))));
    EXPECT_FALSE(put.contains(QByteArray("\x4C\x00\x03", 3)));
}

TEST_F(CommonObexIrMCConnectionTest, FoldersGoBySetPathFromTheRootAndUnsafeNamesAreRefused)
{
    server.putFile(QStringLiteral("/Pictures/Cam/a.jpg"), "A");
    open();
    const Ended set = run([&](const auto& c) { return connection->setPath(c, QStringLiteral("/Pictures/Cam")); });
    EXPECT_EQ(set.status, 0);
    // Lists whatever folder is current, so finding a.jpg proves that the path change before it
    // took effect on the phone.
    const Ended listing = run([&](const auto& c) { return connection->requestDirectoryListing(c); });
    EXPECT_TRUE(listing.data.contains("a.jpg"));
    // A well-formed path to a folder that does not exist does start; the error comes through the
    // command's end.
    const Ended missing = run([&](const auto& c) { return connection->setPath(c, QStringLiteral("/Nothing")); });
    EXPECT_NE(missing.status, 0);
    // The full path is resolved from the root, so the failed change just before does not matter.
    const Ended file = run(
        [&](const auto& c) { return connection->requestDownloadFile(c, QStringLiteral("/Pictures/Cam/a.jpg")); });
    EXPECT_EQ(file.data, QByteArray("A"));

    Ended never;
    // Relative parts are refused before anything is sent. The code is the return value and the
    // command is not ended, which the count of 0 confirms.
    for (const char* bad : {"/a/../b", "/x/./y"})
        EXPECT_EQ(connection->setPath(command(never), QLatin1String(bad)), CommonObexIrMCConnection::kBadName) << bad;
    // The root has no file name that could be asked for.
    EXPECT_EQ(connection->requestDownloadFile(command(never), QStringLiteral("/")), CommonObexIrMCConnection::kBadName);
    EXPECT_EQ(never.count, 0);
}

TEST_F(CommonObexIrMCConnectionTest, RequestsThatCannotStartAnswerNonZero)
{
    Ended never;
    EXPECT_NE(connection->requestInfoLogForPB(command(never)), 0); // not open
    open();
    // Set after the open, which needs the phone's answers. The next request then stays unfinished
    // and keeps the connection busy.
    silent = true;
    Ended first;
    EXPECT_EQ(connection->requestInfoLogForPB(command(first)), 0);
    // A second request is turned away and not queued, and its command is left alone.
    EXPECT_EQ(connection->requestChangeLogForPB(command(never)), ObexSyncMLConnection::kBusy);
    EXPECT_EQ(never.count, 0);
}

// Phones that answer the Connect without a Connection-ID are served: every
// request goes without one. A phone refusing with the bare response code
// ends the open with that code.
TEST_F(CommonObexIrMCConnectionTest, APhoneWithoutConnectionIdIsReadWrittenAndBrowsedWithoutOne)
{
    // The server refuses the Connect with this bare code, and tryOpen hands the same number on.
    server.setConnectRefusal(0xC3);
    EXPECT_EQ(tryOpen(), 0xC3);
    server.setConnectRefusal(0);
    int closed = 1;
    // The refused connection is closed, and the close awaited, before the same object is opened
    // again.
    ASSERT_EQ(connection->closeConnection(
                  QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { closed = c.returnStatus(); }, {})),
              0);
    ASSERT_TRUE(runUntil([&] { return closed != 1; }, 30));

    // Must be set before the open, as the Connection-ID is given in the answer to the Connect.
    server.setOmitsConnectionId(true);
    server.putFile(QStringLiteral("/Pictures/a.jpg"), "A");
    open();
    const Ended read = run([&](const auto& c) { return connection->requestMainDataForPB(c); });
    EXPECT_EQ(read.status, 0);
    EXPECT_TRUE(read.data.contains("N:Bob"));
    const Ended added = run(
        [&](const auto& c) {
            return connection->pushDataObjectForPB(c, CommonObexIrMCConnection::newEntryObjectName(), true);
        },
        phonesim::IrmcPhone::card(QStringLiteral("Cem"), QStringLiteral("333")));
    EXPECT_EQ(added.status, 0);
    EXPECT_EQ(phone->entries().size(), 3);
    const Ended set = run([&](const auto& c) { return connection->setPath(c, QStringLiteral("/Pictures")); });
    EXPECT_EQ(set.status, 0);
    const QList<QByteArray> packets = server.packets();
    // Keeps the loop from passing on an empty list: at least a Connect, a read, a write and a path
    // change must have been recorded.
    ASSERT_GE(packets.size(), 4);
    for (const QByteArray& packet : packets) {
        // The Connects are left out because their fixed part is longer than that of the other
        // packets.
        if (quint8(packet[0]) == obex::kOpConnect)
            continue;
        // Headers begin after the opcode and the two length bytes. SetPath has two more fixed
        // bytes, flags and constants, so parsing it from 3 would read those as a header.
        const qsizetype fixed = (quint8(packet[0]) == obex::kOpSetPath) ? 5 : 3;
        const auto headers = obex::parseHeaders(packet.constData() + fixed, packet.size() - fixed);
        ASSERT_TRUE(headers);
        EXPECT_EQ(obex::findHeader(*headers, obex::kHeaderConnectionID), nullptr) << packet.toHex().constData();
    }
}
