/*
 * Drives an OBEX SyncML connection in both roles over an in-process serial channel and checks the
 * packets sent and the status that reaches the command or the session. make() installs a transport
 * factory and open() runs it; what the connection then sends arrives in answer(), which replies
 * from atAnswers before the channel is in OBEX mode and through phone afterwards. Client tests
 * swap phone between steps and set it before open(), since the Connect needs a reply. In the
 * server role phone stays unset and request() plays the phone.
 */
#include "links/ObexSyncMLConnection.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObexSyncMLDelegate.h"
#include "links/ObjectPushCommand.h"

#include "FakeSerialATChannel.h"
#include "LinkTestSupport.h"
#include "VirtualTime.h"

#include <QMap>
#include <deque>
#include <gtest/gtest.h>

using testing_support::runFor;
using testing_support::runUntil;

namespace {

// Builds a whole OBEX packet: the code, a big-endian length that counts its own 3 leading bytes,
// then the rest. An empty rest gives the bare form, such as A0 00 03.
QByteArray packet(uint8_t code, const QByteArray& rest)
{
    QByteArray out(3, '\0');
    out[0] = char(code);
    const int length = int(rest.size()) + 3;
    out[1] = char(length >> 8);
    out[2] = char(length & 0xFF);
    return out + rest;
}

// A Connect answer carries four fixed bytes before its headers: version 10, flags 00 and the
// maximum packet size. Leaving out the Connection ID models a phone that does not number its
// connections.
QByteArray connectAnswer(uint16_t maxPacket, bool withId = true, const QByteArray& who = "SYNCML-SYNC")
{
    QByteArray fixed = hex("1000");
    fixed.append(char(maxPacket >> 8)).append(char(maxPacket & 0xFF));
    QByteArray headers;
    if (withId)
        obex::addConnectionIDHeader(headers, 7);
    obex::addWhoHeader(headers, who);
    return packet(0xA0, fixed + headers);
}

QByteArray bodyOf(const QByteArray& sent)
{
    // Skips code and length, which suits Put, Get and their answers. Connect packets have four
    // more fixed bytes, so their headers start at offset 7. Headers that don't parse give an empty
    // body, which then fails the comparison in the test.
    const auto headers = obex::parseHeaders(sent.constData() + 3, sent.size() - 3);
    if (!headers)
        return {};
    QByteArray body;
    for (const obex::Header& h : *headers) {
        if (h.identifier == obex::kHeaderBody || h.identifier == obex::kHeaderEndOfBody)
            body += h.value;
    }
    return body;
}

// Stands for the sync session and records what the connection reports to it. onGet lets a test act
// from inside the callback, which is how the server's Get answer is started.
struct FakeSession : ObexSyncMLDelegate {
    QList<int> globalErrors;
    QList<int> finished;
    int getRequests = 0;
    QList<QByteArray> received;
    QList<int> receivedStatus;
    std::function<void()> onGet;
    void setGlobalError(int status) override { globalErrors.append(status); }
    void finishSession(int status) override { finished.append(status); }
    void clientSentGetCommand() override
    {
        ++getRequests;
        if (onGet)
            onGet();
    }
    void receivedCommandFromClientFinished(ObjectPushCommand& command) override
    {
        received.append(command.dataReceived());
        receivedStatus.append(command.returnStatus());
    }
};

// The connection on the AT-switched codec over an in-process channel; the
// phone answers each OBEX packet through phone (nothing when it answers empty).
class ObexSyncMLConnectionTest : public ::testing::Test {
protected:
    // The connection goes first, while phone and atAnswers, which its channel's callback uses,
    // still exist. A parked channel lives outside the connection and would otherwise be picked up
    // by the next test.
    void TearDown() override
    {
        connection.reset();
        freeParkedChannel();
    }

    void make(bool asServer, const ObexSwitchSettings& settings = {})
    {
        connection = std::make_unique<ObexSyncMLConnection>(nullptr, &session);
        // Settings and role are copied into the lambda, because the factory runs when the
        // connection opens, long after make() has returned.
        connection->setTransportFactory([this, asServer, settings] {
            auto transport = std::make_unique<CommonObexATSwitchTransportLayer>(nullptr, settings, QVariantMap(),
                                                                                QStringLiteral("Bluetooth"), asServer);
            transport->setChannelFactory([this](const QString&, const QVariantMap&, MFDevice* dev,
                                                SerialDelegateProtocol* delegate, SerialATChannel::PhoneTraits traits) {
                auto made = std::make_unique<FakeSerialATChannel>(dev, delegate, traits);
                // The transport takes ownership of the channel; raw and channel just point to it.
                // onSend uses raw, so a reply goes back to the channel that sent, even after
                // channel has moved on to a newer one.
                FakeSerialATChannel* raw = made.get();
                made->onSend = [this, raw](const QByteArray& bytes) { answer(*raw, bytes); };
                channel = raw;
                return made;
            });
            return transport;
        });
    }

    void answer(FakeSerialATChannel& on, const QByteArray& bytes)
    {
        // An AT line missing from atAnswers gets no reply, and this is how the tests model a
        // silent phone during the switch.
        if (!on.modeObex()) {
            if (atAnswers.contains(bytes))
                on.deliver(atAnswers.value(bytes));
            return;
        }
        if (!phone)
            return;
        const QByteArray reply = phone(bytes);
        if (!reply.isEmpty())
            on.deliver(reply);
    }

    // Gives the start error if the open is refused at once, otherwise the status from the
    // callback. 1 stands for no answer yet, so it is also the result if 30 seconds pass without
    // one.
    int open()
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

    // The client connected to a phone stating maxPacket.
    void connectClient(uint16_t maxPacket = 0xFF40)
    {
        make(false);
        // uint8_t is needed for the comparison: where char is signed, the byte 0x80 reads as -128
        // and would not equal the opcode. maxPacket is copied because phone is called after this
        // function has ended.
        phone = [maxPacket](const QByteArray& sent) {
            return uint8_t(sent[0]) == obex::kOpConnect ? connectAnswer(maxPacket) : QByteArray();
        };
        ASSERT_EQ(open(), 0);
        ASSERT_TRUE(connection->hasObexConnection());
    }

    // count shows whether the callback ran exactly once. status stays 1 until it has run.
    struct Ended {
        int count = 0;
        int status = 1;
        QByteArray received;
    };
    std::shared_ptr<ObjectPushCommand> command(int code, const QByteArray& data, Ended& ended)
    {
        // ended is held by reference and must outlive the command. The cast works because the
        // callback object handed over is the command itself, which holds the data received.
        return ObjectPushCommand::pushCommandWithData(code, data, this, [&ended](QVDeviceCallback& c) {
            ++ended.count;
            ended.status = c.returnStatus();
            ended.received = static_cast<ObjectPushCommand&>(c).dataReceived();
        });
    }

    // Leaves out AT lines and the +++ escape, so a client's Connect is at index 0. It reads the
    // newest channel; after a second make() and open() the earlier packets are no longer listed.
    QList<QByteArray> obexSent() const
    {
        QList<QByteArray> out;
        if (!channel)
            return out;
        for (const auto& s : channel->sent) {
            if (!s.bytes.startsWith("AT") && !s.bytes.startsWith("+++"))
                out.append(s.bytes);
        }
        return out;
    }

    FakeSession session;
    std::unique_ptr<ObexSyncMLConnection> connection;
    FakeSerialATChannel* channel = nullptr;
    std::function<QByteArray(const QByteArray&)> phone;
    // These two answers are enough for the switch with default settings. Any other command needs
    // an entry of its own.
    QMap<QByteArray, QByteArray> atAnswers{{"AT&FE0V1\r\n", "\r\nOK\r\n"}, {"AT+CPROT=0\r\n", "\r\nCONNECT\r\n"}};
};

} // namespace

TEST_F(ObexSyncMLConnectionTest, SessionIdsAndHeaderRoom)
{
    make(false);
    // The numbers go up by two, so they stay odd.
    EXPECT_EQ(connection->newSessionID(), QStringLiteral("1"));
    EXPECT_EQ(connection->newSessionID(), QStringLiteral("3"));
    EXPECT_EQ(connection->newSessionID(), QStringLiteral("5"));
    // The room for data is the maximum packet less 100 bytes kept for headers: 0xFF40 is 65344,
    // which leaves 65244. This already holds before any phone has stated its maximum.
    EXPECT_EQ(connection->maxLenWithoutHeader(), 65244);
    EXPECT_FALSE(connection->hasConnection());
    EXPECT_FALSE(connection->isServer());
}

TEST_F(ObexSyncMLConnectionTest, ClientConnectsWithTargetAndSplitsALargeMessage)
{
    connectClient();
    const QByteArray connect = obexSent().value(0);
    // The length 0x0015 is 21: 7 fixed bytes plus a Target header of 14, which is 3 header bytes
    // and the 11 of SYNCML-SYNC. FF40 is the maximum packet we offer.
    EXPECT_EQ(connect.left(7), hex("8000151000FF40"));
    EXPECT_TRUE(connect.endsWith(QByteArray(QByteArray("\x46\x00\x0E", 3) + "SYNCML-SYNC")));
    EXPECT_EQ(connection->sessionID(), 7u);
    EXPECT_EQ(connection->maxPacketLength(), 0xFF40);

    QByteArray message(100000, '\0');
    for (int i = 0; i < message.size(); ++i)
        message[i] = char(i * 7);
    // The phone asks for more with 0x90 until the final Put comes, and ends the exchange with
    // 0xA0.
    phone = [](const QByteArray& sent) { return packet(uint8_t(sent[0]) == obex::kOpPutFinal ? 0xA0 : 0x90, {}); };
    Ended ended;
    auto put = command(ObjectPushCommand::kPutSyncMLWBXML, message, ended);
    // Despite its name the call returns once the first packet is on its way; the callback brings
    // the result.
    ASSERT_EQ(connection->executeCommandSync(put), 0);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 5));
    EXPECT_EQ(ended.status, 0);
    const QList<QByteArray> sent = obexSent();
    // The Connect and two Puts. 100000 bytes need 65244 in the first Put, and the remaining 34756
    // fit into the final one.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(uint8_t(sent[1][0]), obex::kOpPut);
    EXPECT_EQ(bodyOf(sent[1]).size(), 65244);
    EXPECT_EQ(uint8_t(sent[2][0]), obex::kOpPutFinal);
    EXPECT_EQ(bodyOf(sent[2]).size(), 34756);
    EXPECT_EQ(bodyOf(sent[1]) + bodyOf(sent[2]), message);
    const auto first = obex::parseHeaders(sent[1].constData() + 3, sent[1].size() - 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(obex::findHeader(*first, obex::kHeaderConnectionID)->number, 7u);
    // The Length header gives the size of the whole message, not of the part in this packet.
    EXPECT_EQ(obex::findHeader(*first, obex::kHeaderLength)->number, 100000u);
    // The text has 28 characters; the 29th byte is the terminating zero, which belongs to an OBEX
    // Type header.
    EXPECT_EQ(obex::findHeader(*first, obex::kHeaderType)->value, QByteArray("application/vnd.syncml+wbxml", 29));
    EXPECT_FALSE(connection->currentCommand());
}

TEST_F(ObexSyncMLConnectionTest, PutAnswerCodesMapToStatuses)
{
    connectClient();
    // 0xA0 and 0x20 differ in the final bit alone and both count as success. Different refusals
    // may share a status: 0xC4 and 0xD3 both end as -103.
    const std::pair<uint8_t, int> table[] = {{0xA0, 0},    {0x20, 0},    {0x46, -101}, {0x40, -102},
                                             {0x10, -100}, {0xC3, -106}, {0xC4, -103}, {0xD3, -103}};
    for (const auto& [code, status] : table) {
        // The code is copied through an init-capture, because before C++20 a lambda can't capture
        // a structured binding directly.
        phone = [answer = code](const QByteArray&) { return packet(answer, {}); };
        Ended ended;
        ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "msg", ended)), 0);
        ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 5));
        EXPECT_EQ(ended.status, status) << std::hex << int(code);
    }
}

TEST_F(ObexSyncMLConnectionTest, GetCollectsBodyOverContinuesAndRejectsOthers)
{
    connectClient();
    int gets = 0;
    phone = [&gets](const QByteArray&) {
        QByteArray headers;
        // The first answer brings the application parameters and half of the body with 0x90; the
        // second brings the rest with 0xA0. The command must join both halves.
        if (gets++ == 0) {
            obex::addApplicationParameterHeader(headers, hex("0102"));
            obex::addBodyHeader(headers, "<Sync", false);
            return packet(0x90, headers);
        }
        obex::addBodyHeader(headers, "ML/>", true);
        return packet(0xA0, headers);
    };
    Ended ended;
    auto get = command(ObjectPushCommand::kGetSyncMLWBXML, {}, ended);
    ASSERT_EQ(connection->executeCommandSync(get), 0);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 5));
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.received, QByteArray("<SyncML/>"));
    // The parameter bytes 01 02 are read with the high byte first: 1 * 256 + 2 = 258.
    EXPECT_EQ(get->appParamsAsLong(), 258);
    // The Get that asks for the rest is the bare opcode and length, with no headers repeated.
    EXPECT_EQ(obexSent().last(), hex("830003"));

    phone = [](const QByteArray&) { return packet(0xC4, {}); };
    Ended rejected;
    ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kGetSyncMLWBXML, {}, rejected)), 0);
    ASSERT_TRUE(runUntil([&] { return rejected.count > 0; }, 5));
    // The same 0xC4 that gives -103 for a Put gives -105 for a Get.
    EXPECT_EQ(rejected.status, -105);

    // Headers running past the answer end the exchange.
    phone = [](const QByteArray&) { return packet(0xA0, hex("48FFFF41")); };
    Ended malformed;
    ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kGetSyncMLWBXML, {}, malformed)), 0);
    ASSERT_TRUE(runUntil([&] { return malformed.count > 0; }, 5));
    EXPECT_EQ(malformed.status, obex::kErrBadResponse);
}

TEST_F(ObexSyncMLConnectionTest, ExecuteRefusesWhatItCannotRun)
{
    connectClient();
    phone = nullptr; // the Put stays unanswered
    Ended first, other;
    ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "a", first)), 0);
    // One command runs at a time. While the first Put waits for its answer, a second is refused
    // and not queued.
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "b", other)), -999);
    // Frees the place of the unanswered Put; without this the next calls would give -999 and not
    // their own codes.
    connection->removeCommand(connection->currentCommand(), 0, false);

    // Each refusal has its own code: -887 for an unknown command, -888 for a Put without data and
    // -889 for a notification without data. A refused command does not become the current one.
    EXPECT_EQ(connection->executeCommandSync(command(9, "x", other)), -887);
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, {}, other)), -888);
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLNotification, {}, other)), -889);
    EXPECT_FALSE(connection->currentCommand());
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kNothing, {}, other)), 0);
    connection->notifyAboutToClose();
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "c", other)), -1702);
    // A refusal is told through the return value alone; the callback has not run for any of these
    // commands, nor for kNothing, which returns 0.
    EXPECT_EQ(other.count, 0);
}

TEST_F(ObexSyncMLConnectionTest, SmallMaximumIsTakenAs255AndConnectWithoutIdOpensWithRequestsWithoutOne)
{
    connectClient(64);
    // The phone states 64, but 255, the smallest packet size OBEX allows, is used. With 100 bytes
    // kept for headers, 155 remain for data.
    EXPECT_EQ(connection->maxPacketLength(), 255);
    EXPECT_EQ(connection->maxLenWithoutHeader(), 155);

    // Replaces the connection, so the second half starts with a new transport and a phone that
    // sends no Connection ID.
    make(false);
    phone = [](const QByteArray& sent) {
        return uint8_t(sent[0]) == obex::kOpConnect ? connectAnswer(0x2000, false) : packet(0xA0, {});
    };
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(connection->hasObexConnection());
    Ended ended;
    ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "abc", ended)), 0);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 5));
    EXPECT_EQ(ended.status, 0);
    const QByteArray put = obexSent().last();
    const auto headers = obex::parseHeaders(put.constData() + 3, put.size() - 3);
    ASSERT_TRUE(headers);
    // With no number from the phone there is nothing to repeat, so the header is left out rather
    // than sent as zero.
    EXPECT_EQ(obex::findHeader(*headers, obex::kHeaderConnectionID), nullptr);
    EXPECT_TRUE(obex::findHeader(*headers, obex::kHeaderType));
}

TEST_F(ObexSyncMLConnectionTest, SecondOpenOfAnOpenServiceEndsItsCallback)
{
    connectClient();
    const qsizetype sentBefore = obexSent().size();
    int status = 1;
    auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {});
    EXPECT_EQ(connection->openSyncMLService(callback), 0);
    // Checked without waiting: the callback ends during the call, because the service is already
    // open and no packet has to be exchanged.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obexSent().size(), sentBefore);
}

TEST_F(ObexSyncMLConnectionTest, UnansweredSwitchGivesTheSessionMinus200After15Seconds)
{
    ObexSwitchSettings settings;
    // With this command the open sends no switch line and succeeds; the line goes out when a
    // database is asked for below.
    settings.switchToSyncMLCommand = QLatin1String(ObexSwitchSettings::kSyncSwitch);
    make(false, settings);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(connection->sendSwitchCommandForProperty(0, false), 0);
    // Neither atAnswers nor phone has a reply to this line, so the wait that starts here runs out.
    // The steps of 14.9 and 0.2 seconds put the limit of 15 between them.
    EXPECT_EQ(channel->sent.back().bytes, QByteArray("AT+SYNCML=1061\r\n"));
    runFor(14.9);
    EXPECT_TRUE(session.globalErrors.isEmpty());
    runFor(0.2);
    EXPECT_EQ(session.globalErrors, QList<int>{-200});
    EXPECT_EQ(session.finished, QList<int>{-200});
}

TEST_F(ObexSyncMLConnectionTest, UnansweredPutTimesOutWithTheCommandAndTheConnectionInactive)
{
    connectClient();
    connection->setActive(true);
    phone = nullptr;
    Ended ended;
    ASSERT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kPutSyncMLWBXML, "msg", ended)), 0);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 30));
    EXPECT_EQ(ended.status, links::kErrRequestTimeout);
    EXPECT_FALSE(connection->isActive());
    // A timeout ends more than the command: the OBEX connection is given up as well, so a late
    // answer can't be taken for the next command's.
    EXPECT_FALSE(connection->hasObexConnection());
}

TEST_F(ObexSyncMLConnectionTest, CloseDisconnectsThenClosesTheTransportAndRefusesASecondClose)
{
    connectClient();
    phone = [](const QByteArray&) { return packet(0xA0, {}); };
    int status = 1;
    auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {});
    ASSERT_EQ(connection->closeConnection(callback), 0);
    // The first close is still under way, so the second is refused and the callback runs for the
    // first one.
    EXPECT_EQ(connection->closeConnection(callback), links::kIOReturnExclusiveAccess);
    runFor(0.9);
    // After 0.9 seconds the Disconnect has still not gone out; the last packet is the Connect from
    // the start.
    EXPECT_EQ(uint8_t(obexSent().last()[0]), obex::kOpConnect);
    ASSERT_TRUE(runUntil([&] { return status != 1; }, 10));
    EXPECT_EQ(status, 0);
    // The Disconnect has 8 bytes: 3 for opcode and length, and 5 for the Connection ID header CB
    // with the number 7 that the phone gave.
    EXPECT_EQ(obexSent().last(), hex("810008CB00000007"));
    EXPECT_FALSE(connection->hasConnection());
    EXPECT_FALSE(connection->isInProgress());
}

// --- server role ---

class ObexSyncMLServerTest : public ObexSyncMLConnectionTest {
protected:
    // The server's open ends without a phone having connected; the Connect comes later, from
    // connectPhone() or from the test.
    void SetUp() override
    {
        make(true);
        ASSERT_EQ(open(), 0);
        ASSERT_TRUE(connection->isServer());
    }
    // The phone's request and our answer to it.
    QByteArray request(const QByteArray& bytes)
    {
        // before is the index that the next outgoing packet will take, so the answer to this
        // request is returned and not an older one.
        const qsizetype before = obexSent().size();
        channel->deliver(bytes);
        EXPECT_TRUE(runUntil([&] { return obexSent().size() > before; }, 2));
        return obexSent().value(before);
    }
    // A smaller maxPacket makes the server split its answers, because it must keep to the size the
    // phone states here.
    void connectPhone(uint16_t maxPacket = 0x2000)
    {
        QByteArray connect = hex("1000");
        connect.append(char(maxPacket >> 8)).append(char(maxPacket & 0xFF));
        QByteArray target;
        obex::addTargetHeader(target, "SYNCML-SYNC");
        const QByteArray answer = request(packet(0x80, connect + target));
        ASSERT_EQ(uint8_t(answer[0]), 0xA0);
    }
};

TEST_F(ObexSyncMLServerTest, ConnectChecksTheVersionAndAnswersWithWhoAndConnectionId)
{
    // Version 0F lies below 1.0 and is refused with 0x40. The next packet ends after the version
    // byte, so its fixed fields are incomplete and it gets 0xC0. Neither opens a connection.
    EXPECT_EQ(uint8_t(request(packet(0x80, hex("0F002000")))[0]), 0x40);
    EXPECT_FALSE(connection->hasObexConnection());
    EXPECT_EQ(uint8_t(request(packet(0x80, hex("10")))[0]), 0xC0);

    const QByteArray answer = request(packet(0x80, hex("10002000")));
    // The length 0x001A is 26: 7 fixed bytes, 14 for the Who header and 5 for the Connection ID.
    // The request had no Target header and is accepted all the same.
    EXPECT_EQ(answer.left(7), hex("A0001A10002000"));
    const auto headers = obex::parseHeaders(answer.constData() + 7, answer.size() - 7);
    ASSERT_TRUE(headers);
    EXPECT_EQ(obex::findHeader(*headers, obex::kHeaderWho)->value, QByteArray("SYNCML-SYNC"));
    EXPECT_EQ(obex::findHeader(*headers, obex::kHeaderConnectionID)->number, 1u);
    EXPECT_TRUE(connection->hasObexConnection());

    // An unknown opcode is refused but leaves the connection usable, as the Disconnect after it is
    // answered normally.
    EXPECT_EQ(request(packet(0xFF, {})), hex("400003"));
    EXPECT_EQ(request(packet(0x81, {})), hex("A00003"));
    EXPECT_FALSE(connection->hasObexConnection());
}

TEST_F(ObexSyncMLServerTest, PutIsCollectedAndEndedWithTheBody)
{
    connectPhone();
    QByteArray part1, part2;
    obex::addBodyHeader(part1, "<SyncML>", false);
    obex::addBodyHeader(part2, "</SyncML>", true);
    // Opcode 0x02 is a Put with more to come, answered with 0x90. 0x82 has the final bit set and
    // gets 0xA0, and not before then does the session see the message.
    EXPECT_EQ(request(packet(0x02, part1)), hex("900003"));
    EXPECT_TRUE(session.received.isEmpty());
    EXPECT_EQ(request(packet(0x82, part2)), hex("A00003"));
    ASSERT_TRUE(runUntil([&] { return !session.received.isEmpty(); }, 1));
    EXPECT_EQ(session.received.value(0), QByteArray("<SyncML></SyncML>"));
    EXPECT_EQ(session.receivedStatus.value(0), 0);

    // Headers running past the packet: refused and ended with an error.
    EXPECT_EQ(request(packet(0x82, hex("48FFFF41"))), hex("C00003"));
    ASSERT_TRUE(runUntil([&] { return session.received.size() == 2; }, 1));
    EXPECT_EQ(session.receivedStatus.value(1), obex::kErrBadResponse);
}

TEST_F(ObexSyncMLServerTest, APutEndingAfterItsSessionWentReachesOnlyTheSessionOfThatMoment)
{
    connectPhone();
    QByteArray part1, part2;
    obex::addBodyHeader(part1, "<SyncML>", false);
    obex::addBodyHeader(part2, "</SyncML>", true);
    EXPECT_EQ(request(packet(0x02, part1)), hex("900003"));
    // The session is let go while the phone is still sending its message.
    connection->setSyncDelegate(nullptr);
    EXPECT_EQ(request(packet(0x82, part2)), hex("A00003"));
    runFor(0.2);
    // The phone still got its A0, so its own exchange ends normally although nobody takes the
    // message.
    EXPECT_TRUE(session.received.isEmpty()) << "the session that started the message is gone";

    // The next message reaches the session then in charge.
    FakeSession next;
    connection->setSyncDelegate(&next);
    // Both headers travel in one packet here, a Body followed by an End-of-Body.
    EXPECT_EQ(request(packet(0x82, part1 + part2)), hex("A00003"));
    ASSERT_TRUE(runUntil([&] { return !next.received.isEmpty(); }, 1));
    EXPECT_TRUE(session.received.isEmpty());
}

TEST_F(ObexSyncMLServerTest, APhoneThatLeavesMidSessionEndsTheSessionWaitingForIt)
{
    connectPhone();
    QByteArray part;
    obex::addBodyHeader(part, "<SyncML></SyncML>", true);
    EXPECT_EQ(request(packet(0x82, part)), hex("A00003"));
    EXPECT_EQ(request(packet(0x81, {})), hex("A00003"));
    EXPECT_TRUE(session.finished.isEmpty()) << "not at once: its last answer may still be going out";
    // The wait is a little longer than the grace period that a leaving phone gets to come back.
    runFor(1.1);
    EXPECT_EQ(session.finished, QList<int>{links::kErrNotConnected});

    // A phone that comes back within the grace keeps its session.
    session.finished.clear();
    connectPhone();
    EXPECT_EQ(request(packet(0x81, {})), hex("A00003"));
    // Connecting again within the grace period stops the pending end, so the same 1.1 seconds now
    // pass without a call to finishSession().
    connectPhone();
    runFor(1.1);
    EXPECT_TRUE(session.finished.isEmpty());

    // A session that takes over before the phone is back for it is not the
    // one that the phone left.
    EXPECT_EQ(request(packet(0x81, {})), hex("A00003"));
    FakeSession next;
    // The wait belongs to the session that was in charge when the phone left. After the change
    // neither the old nor the new session is ended by it.
    connection->setSyncDelegate(&next);
    runFor(1.1);
    EXPECT_TRUE(next.finished.isEmpty());
    EXPECT_TRUE(session.finished.isEmpty()) << "no longer in charge";

    // Nor is the same session object once it has asked the phone for a
    // new session.
    connection->setSyncDelegate(&session);
    EXPECT_EQ(request(packet(0x81, {})), hex("A00003"));
    (void)connection->sendSwitchCommandForProperty(0, false);
    runFor(1.1);
    EXPECT_TRUE(session.finished.isEmpty());
}

TEST_F(ObexSyncMLServerTest, GetReachesTheSessionThenTheAnswerGoesInParts)
{
    // At 255 bytes a packet has room for 155 bytes of data, so the 400 bytes can't go out in one
    // answer.
    connectPhone(255);
    const QByteArray message(400, 'w');
    Ended ended;
    // The answer is started from inside the Get callback, so it goes out as the reply to the very
    // request that asked for it.
    session.onGet = [&] {
        connection->executeCommandSync(command(ObjectPushCommand::kServerGetResponse, message, ended));
    };
    const QByteArray first = request(packet(0x83, {}));
    EXPECT_EQ(session.getRequests, 1);
    EXPECT_EQ(uint8_t(first[0]), 0x90);
    QByteArray collected = bodyOf(first);
    EXPECT_LE(first.size(), 255);
    EXPECT_LE(collected.size(), connection->maxLenWithoutHeader());
    QByteArray last = first;
    // Each further Get fetches the next part and is answered by the connection alone, which is why
    // getRequests stays at 1. The bound of 10 keeps a server that never finishes from looping
    // forever.
    for (int i = 0; i < 10 && uint8_t(last[0]) == 0x90; ++i) {
        last = request(packet(0x83, {}));
        EXPECT_LE(last.size(), 255);
        collected += bodyOf(last);
    }
    EXPECT_EQ(uint8_t(last[0]), 0xA0);
    EXPECT_EQ(collected, message);
    EXPECT_EQ(session.getRequests, 1);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 1));
    EXPECT_EQ(ended.status, 0);
}

TEST_F(ObexSyncMLServerTest, ResponseThatDoesNotGoOutEndsItsCommandWithTheSendFailure)
{
    connectPhone();
    QByteArray body;
    obex::addBodyHeader(body, "x", true);
    channel->failSends = true;
    // Delivered directly and not through request(), which would wait for an answer that can't go
    // out.
    channel->deliver(packet(0x82, body));
    ASSERT_TRUE(runUntil([&] { return !session.received.isEmpty(); }, 2));
    EXPECT_EQ(session.receivedStatus.value(0), links::kIOReturnIOError);

    Ended ended;
    // A failed send is told twice, by the return value and by the callback. This differs from a
    // refused command, whose callback does not run.
    EXPECT_EQ(connection->executeCommandSync(command(ObjectPushCommand::kServerGetResponse, "answer", ended)),
              links::kIOReturnIOError);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 1));
    EXPECT_EQ(ended.status, links::kIOReturnIOError);
}

TEST_F(ObexSyncMLConnectionTest, CancelledExchangeSendsOneAbortAndItsAnswerEndsIt)
{
    connectClient();
    int aborts = 0;
    phone = [&aborts](const QByteArray& sent) {
        if (uint8_t(sent[0]) == obex::kOpAbort) {
            ++aborts;
            return packet(0xA0, {});
        }
        return packet(0x90, {});
    };
    Ended ended;
    // Marks the connection as closing before the Put. executeCommandSync() would now give -1702,
    // so the test registers the command and sends the packet through the session itself.
    connection->notifyAboutToClose();
    EXPECT_TRUE(connection->isCanceled());
    // Sent before the cancel took effect: the phone's continue finds us closing.
    auto put = command(ObjectPushCommand::kPutSyncMLWBXML, QByteArray(100000, 'm'), ended);
    connection->rememberCommand(put);
    QByteArray headers;
    obex::addConnectionIDHeader(headers, connection->sessionID());
    ASSERT_EQ(connection->obexSession()->OBEXPut(false, headers.constData(), int(headers.size()), "m", 1,
                                                 connection->eventHandler(), put->asVariant()),
              0);
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 5));
    // Waits on after the end, so that a second Abort or a second callback would be counted.
    runFor(1);
    EXPECT_EQ(ended.count, 1);
    // The command ends with the cancel status, although the phone answered the Abort with success.
    EXPECT_EQ(ended.status, -1702);
    EXPECT_EQ(aborts, 1);
}

TEST_F(ObexSyncMLConnectionTest, UnansweredAbortIsBoundedAndEndsTheCommandAsTimedOut)
{
    connectClient();
    // The Put is continued, which makes the closing connection send its Abort. Abort and
    // Disconnect get no reply, so just a time limit can end the exchange.
    phone = [](const QByteArray& sent) {
        return uint8_t(sent[0]) == obex::kOpAbort || uint8_t(sent[0]) == obex::kOpDisconnect ? QByteArray()
                                                                                             : packet(0x90, {});
    };
    Ended ended;
    auto put = command(ObjectPushCommand::kPutSyncMLWBXML, QByteArray(100000, 'm'), ended);
    connection->rememberCommand(put);
    connection->notifyAboutToClose();
    ASSERT_EQ(
        connection->obexSession()->OBEXPut(false, nullptr, 0, "m", 1, connection->eventHandler(), put->asVariant()), 0);
    const double start = platform::Clock::instance().now();
    ASSERT_TRUE(runUntil([&] { return ended.count > 0; }, 30));
    // One request timeout plus 5 seconds is the most that may pass, so waiting for the Abort must
    // not add a second full timeout.
    EXPECT_LE(platform::Clock::instance().now() - start, ObexATSwitchTransportLayer::kRequestTimeout + 5);
    EXPECT_EQ(ended.status, links::kErrRequestTimeout);
    runFor(5);
    EXPECT_EQ(ended.count, 1);
    // A phone that ignores the Abort leaves the channel in an unknown state, so the transport is
    // closed too.
    EXPECT_FALSE(connection->obexSession()->hasOpenTransportConnection());
}

TEST_F(ObexSyncMLServerTest, PutPastSixteenMegabytesIsRefusedAndNothingMoreKept)
{
    // The largest size the field can hold, so that a packet of 65006 bytes, 65000 of data and 6 of
    // framing, is within the agreed maximum.
    connectPhone(0xFFFF);
    const QByteArray chunk(65000, 'p');
    QByteArray headers;
    obex::addBodyHeader(headers, chunk, false);
    const QByteArray part = packet(0x02, headers);
    QByteArray answer;
    int sent = 0;
    for (; sent < 300; ++sent) {
        answer = request(part);
        if (uint8_t(answer[0]) != 0x90)
            break;
    }
    EXPECT_EQ(uint8_t(answer[0]), 0xC3);
    // sent counts the parts that were accepted. The division rounds down, so it gives the number
    // of whole chunks that fit, and the next one is refused.
    EXPECT_EQ(sent, int(ObexSyncMLConnection::kMaxCollected / chunk.size()));
    ASSERT_TRUE(runUntil([&] { return !session.received.isEmpty(); }, 1));
    EXPECT_EQ(session.receivedStatus.value(0), -106);
    // The rest of that message is answered and dropped; the next one is taken again.
    EXPECT_EQ(uint8_t(request(part)[0]), 0xC3);
    QByteArray last;
    obex::addBodyHeader(last, "end", true);
    // The final packet still belongs to the refused message, so it gets 0xC3 as well and ends the
    // dropping. The same bytes sent again start a new message and are accepted.
    EXPECT_EQ(uint8_t(request(packet(0x82, last))[0]), 0xC3);
    EXPECT_EQ(uint8_t(request(packet(0x82, last))[0]), 0xA0);
    ASSERT_TRUE(runUntil([&] { return session.received.size() == 2; }, 1));
    EXPECT_EQ(session.received.value(1), QByteArray("end"));
}

TEST_F(ObexSyncMLConnectionTest, GigasetIrMCCloseParksTheChannelAndTheNextOpenReusesIt)
{
    ObexSwitchSettings gigaset;
    gigaset.isGigaset = true;
    make(false, gigaset);
    phone = [](const QByteArray& sent) {
        return uint8_t(sent[0]) == obex::kOpConnect ? connectAnswer(0x2000) : packet(0xA0, {});
    };
    ASSERT_EQ(open(), 0);
    // Remembered so that the second open can be compared with it.
    FakeSerialATChannel* first = channel;
    int closed = 1;
    auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { closed = c.returnStatus(); }, {});
    ASSERT_EQ(connection->closeConnection(callback), 0);
    ASSERT_TRUE(runUntil([&] { return closed != 1; }, 10));
    EXPECT_EQ(closed, 0);
    // The close succeeds without destroying the channel: it is set aside outside the connection,
    // where a later open can find it.
    EXPECT_EQ(parkedChannel(), first);

    ASSERT_EQ(open(), 0);
    // Reuse empties the parking place, so the channel has one owner again. The channel factory did
    // not run, or channel would point to a new object.
    EXPECT_EQ(parkedChannel(), nullptr);
    EXPECT_EQ(channel, first); // no new channel made
    EXPECT_TRUE(connection->hasObexConnection());
}
