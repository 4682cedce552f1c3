/*
 * Drives a SamsungATConnection through open, requests, errors, cancel and close against a
 * simulated phone in the same process. The fixture gives the connection a transport whose channel
 * is a fake; what the connection sends goes to answer(), which replies as the AT side before the
 * switch and as an OBEX server after it. Tests judge the connection from both ends, by the status
 * and data a command's callback receives and by the packets recorded on the channel. make() must
 * come before open(), and nearly all requests need the session that open() sets up. Replies that
 * the server would not give by itself are supplied through the phone hook.
 */
#include "links/SamsungATConnection.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObjectPushCommand.h"

#include "FakeSerialATChannel.h"
#include "LinkTestSupport.h"
#include "MobexStore.h"
#include "ObexServer.h"
#include "VirtualTime.h"

#include <gtest/gtest.h>

using testing_support::runFor;
using testing_support::runUntil;

namespace {

// Builds a response of one code byte and a big-endian length that counts its own three leading
// bytes. With 300 bytes of rest the length is 303, or 0x012F, sent as 01 2F; an empty rest gives
// length 3.
QByteArray samsungPacket(uint8_t code, const QByteArray& rest)
{
    QByteArray out(3, '\0');
    out[0] = char(code);
    out[1] = char((rest.size() + 3) >> 8);
    out[2] = char((rest.size() + 3) & 0xFF);
    return out + rest;
}

struct SamsungRequest {
    uint8_t opcode = 0;
    QByteArray type;
    QByteArray params;
    QByteArray body;
    bool hasConnectionId = false;
    bool hasParams = false;
};

// Headers are read from offset 3, which suits requests but not a Connect, whose packet has four
// more fixed bytes. The packet must hold at least three bytes. If the headers do not parse, just
// the opcode is filled in.
SamsungRequest readSamsungRequest(const QByteArray& packet)
{
    SamsungRequest r;
    r.opcode = uint8_t(packet[0]);
    const auto headers = obex::parseHeaders(packet.constData() + 3, packet.size() - 3);
    if (!headers)
        return r;
    for (const obex::Header& h : *headers) {
        // The Type value ends in a zero byte, which is cut so that it compares with plain text.
        if (h.identifier == obex::kHeaderType)
            r.type = h.value.left(h.value.size() - 1);
        // The flag keeps a missing header apart from one with an empty value.
        if (h.identifier == obex::kHeaderAppParameters) {
            r.params = h.value;
            r.hasParams = true;
        }
        // A body may be split over Body and End-of-Body headers, so the parts are joined in order.
        if (h.identifier == obex::kHeaderBody || h.identifier == obex::kHeaderEndOfBody)
            r.body += h.value;
        if (h.identifier == obex::kHeaderConnectionID)
            r.hasConnectionId = true;
    }
    return r;
}

// The connection on the AT-switched codec over an in-process channel whose
// far end is phonesim's OBEX server with a MOBEX store; a test may answer
// OBEX packets itself through phone.
class SamsungATConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { server.setMobexStore(phonesim::MobexStore()); }
    // The connection goes first, so that a channel it leaves parked is freed within the same test.
    void TearDown() override
    {
        connection.reset();
        freeParkedChannel();
    }

    // Only builds the connection; channel stays null until opening makes the transport call the
    // channel factory. phoneMax is the packet size the server will name in its Connect answer.
    // isSamsung changes the hooks alone, while the transport settings are the same either way.
    void make(bool isSamsung = false, uint16_t phoneMax = 0x2000)
    {
        server.setMaxPacket(phoneMax);
        ObexSwitchSettings settings;
        settings.usesSamsungATConnections = true;
        settings.isSamsungAT = true;
        SamsungATConnection::SamsungHooks hooks;
        hooks.pauseAfterNormalClose = [] { return 1.0; };
        hooks.isSamsung = isSamsung;
        connection = std::make_unique<SamsungATConnection>(
            nullptr,
            [this, settings] {
                auto transport = std::make_unique<CommonObexATSwitchIrMCTransportLayer>(
                    nullptr, settings, QVariantMap(), QStringLiteral("Bluetooth"), false);
                transport->setChannelFactory([this](const QString&, const QVariantMap&, MFDevice* dev,
                                                    SerialDelegateProtocol* delegate,
                                                    SerialATChannel::PhoneTraits traits) {
                    auto made = std::make_unique<FakeSerialATChannel>(dev, delegate, traits);
                    // Taken before ownership moves to the caller. The fixture merely borrows this
                    // pointer, and a newly made channel replaces it.
                    FakeSerialATChannel* raw = made.get();
                    made->onSend = [this, raw](const QByteArray& bytes) { answer(*raw, bytes); };
                    channel = raw;
                    return made;
                });
                return transport;
            },
            hooks);
    }

    // The channel's mode decides who replies. Before OBEX mode the server's AT side is asked, and
    // a line it does not know gets a plain OK so that the dialogue goes on.
    void answer(FakeSerialATChannel& on, const QByteArray& bytes)
    {
        if (!on.modeObex()) {
            const QByteArray line = bytes.trimmed();
            if (auto reply = server.atLine(line)) {
                on.deliver(reply->answer);
                return;
            }
            on.deliver("\r\nOK\r\n");
            return;
        }
        // The test's own phone has the first say. An empty reply from it passes the packet on to
        // the server.
        if (phone) {
            const QByteArray reply = phone(bytes);
            if (!reply.isEmpty()) {
                on.deliver(reply);
                return;
            }
        }
        // One input can produce several answers or none, and they are delivered in order.
        for (const QByteArray& reply : server.input(bytes).answers)
            on.deliver(reply);
    }

    // Returns the code of a refused start at once, without waiting for a callback that would not
    // come. Otherwise it waits for the callback and returns its status.
    int open()
    {
        // 1 marks a callback that has not ended yet, so a timeout shows as 1 in the result.
        int status = 1;
        auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { status = c.returnStatus(); },
                                                        {});
        const int started = connection->openConnection(callback);
        if (started != 0)
            return started;
        EXPECT_TRUE(runUntil([&] { return status != 1; }, 30));
        return status;
    }

    struct Ended {
        int count = 0;
        int status = 1;
        QByteArray received;
        QByteArray params;
    };
    // The callback writes into ended, which must therefore outlive the command. Data and
    // parameters are copied out at the end, so tests can read them after the command is gone.
    std::shared_ptr<ObjectPushCommand> command(Ended& ended, const QByteArray& data = {})
    {
        return ObjectPushCommand::pushCommandWithData(ObjectPushCommand::kNothing, data, this,
                                                      [&ended](QVDeviceCallback& c) {
                                                          auto& command = static_cast<ObjectPushCommand&>(c);
                                                          ++ended.count;
                                                          ended.status = c.returnStatus();
                                                          ended.received = command.dataReceived();
                                                          ended.params = command.appParams();
                                                      });
    }
    bool wait(const Ended& ended)
    {
        return runUntil([&] { return ended.count > 0; }, 30);
    }

    // Leaves out the AT lines and the +++ escape. After a first open, entry 0 is the Connect and
    // the requests follow from entry 1.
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

    phonesim::ObexServer server;
    std::unique_ptr<SamsungATConnection> connection;
    FakeSerialATChannel* channel = nullptr;
    std::function<QByteArray(const QByteArray&)> phone;
};

} // namespace

TEST(SamsungATConnectionTypes, PathsAndTypesPerOrganizerType)
{
    EXPECT_EQ(SamsungATConnection::mobexProperty(0), QByteArray("m-obex/contacts/"));
    EXPECT_EQ(SamsungATConnection::mobexProperty(1), QByteArray("m-obex/calendar/"));
    EXPECT_TRUE(SamsungATConnection::mobexProperty(2).isEmpty());
    EXPECT_EQ(SamsungATConnection::propertyMobexCount(1), QByteArray("m-obex/calendar/count"));
    EXPECT_EQ(SamsungATConnection::propertyMobexCreate(0), QByteArray("m-obex/contacts/create"));
    EXPECT_TRUE(SamsungATConnection::propertyMobexWrite(2).isEmpty());
    // The first number takes one byte and the index two, high byte first: 300 is 0x012C, giving 01
    // 01 2C.
    EXPECT_EQ(SamsungATConnection::indexParams(1, 300), hex("01012C"));
}

TEST_F(SamsungATConnectionTest, OpensWithTheSwitchAndAMobexConnect)
{
    make();
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(connection->hasMobexSession());
    // The AT switch, then the Connect asking for 8,192 with Target "MOBEX".
    bool switched = false;
    // Looks at the raw channel record because obexSent() filters out AT lines.
    for (const auto& s : channel->sent)
        switched = switched || s.bytes == "AT+SYNCML=MOBEXSTART\r\n";
    EXPECT_TRUE(switched);
    const QByteArray connect = obexSent().value(0);
    // 80 is the Connect opcode and 000F the length: 7 fixed bytes plus an 8-byte Target header
    // make 15. Then come version 10, flags 00 and the maximum 2000.
    EXPECT_EQ(connect.left(7), hex("80000F10002000"));
    EXPECT_TRUE(connect.endsWith(QByteArray("\x46\x00\x08MOBEX", 8)));
    EXPECT_EQ(connection->maxPacketLength(), 0x2000);
    // 32 bytes are set aside for headers, which leaves 8192 - 32 = 8160.
    EXPECT_EQ(connection->maxLenWithoutHeader(), 0x2000 - 32);

    // A second open of the open session ends at once with 0.
    int second = 1;
    EXPECT_EQ(connection->OpenSamsungObexService(
                  QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { second = c.returnStatus(); }, {})),
              0);
    // Read without running the loop, so the callback ended inside the call.
    EXPECT_EQ(second, 0);

    // So does a second open of the whole connection, which keeps its session.
    EXPECT_EQ(open(), 0);
    EXPECT_TRUE(connection->hasMobexSession());
    Ended count;
    // A working request shows that the kept session is usable and not just flagged as present.
    ASSERT_EQ(connection->requestPropertyCount(command(count), 0, 1), 0);
    ASSERT_TRUE(wait(count));
    EXPECT_EQ(count.status, 0);
}

TEST_F(SamsungATConnectionTest, ARefusedMobexConnectLeavesTheConnectionClosedAndOpenableAgain)
{
    make();
    server.setRefusedTarget("MOBEX");
    EXPECT_NE(open(), 0);
    EXPECT_FALSE(connection->hasMobexSession());
    // The failure undoes the whole opening, not only the session, so the next open() can start
    // from the beginning.
    EXPECT_FALSE(connection->hasConnection());
    server.setRefusedTarget({});
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(connection->hasMobexSession());
}

// A phone that refuses the MOBEX Connect with the bare response code: the
// code reaches the caller, not a malformed-answer error.
TEST_F(SamsungATConnectionTest, AConnectRefusedWithTheCodeAloneEndsWithThatCode)
{
    make();
    server.setConnectRefusal(0xC3);
    // The response code comes through unchanged and positive, unlike the negative statuses that
    // codes get in later requests.
    EXPECT_EQ(open(), 0xC3);
    EXPECT_FALSE(connection->hasMobexSession());
    server.setConnectRefusal(0);
    EXPECT_EQ(open(), 0);
}

// A phone whose Connect answer names no Connection-ID: the session opens and
// its requests go without one.
TEST_F(SamsungATConnectionTest, APhoneWithoutConnectionIdIsServedWithoutOne)
{
    make();
    server.setOmitsConnectionId(true);
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(connection->hasMobexSession());
    server.mobexStore()->put(0, 1, 300, "BEGIN:VCARD\r\nN:Far;Away\r\nEND:VCARD\r\n");
    Ended read;
    ASSERT_EQ(connection->requestPropertyRead(command(read), 300, 0, 1), 0);
    ASSERT_TRUE(wait(read));
    EXPECT_EQ(read.status, 0);
    EXPECT_TRUE(read.received.contains("Far;Away"));
    // The last packet sent is the read request; it must leave the header out rather than send an
    // invented number.
    EXPECT_FALSE(readSamsungRequest(obexSent().last()).hasConnectionId);
}

TEST_F(SamsungATConnectionTest, RequestsCarryTypeAndParameters)
{
    make();
    ASSERT_EQ(open(), 0);
    server.mobexStore()->put(0, 1, 300, "BEGIN:VCARD\r\nN:Far;Away\r\nEND:VCARD\r\n");

    Ended count;
    ASSERT_EQ(connection->requestPropertyCount(command(count), 1, 2), 0);
    ASSERT_TRUE(wait(count));
    SamsungRequest sent = readSamsungRequest(obexSent().last());
    EXPECT_EQ(sent.opcode, obex::kOpGetFinal);
    EXPECT_EQ(sent.type, QByteArray("m-obex/calendar/count"));
    // A count carries one parameter byte, here the 2 from the call, while the 1 selects the
    // calendar path.
    EXPECT_EQ(sent.params, hex("02"));
    EXPECT_TRUE(sent.hasConnectionId);
    EXPECT_EQ(count.status, 0);
    // The answer comes back in two places, two bytes of parameters and a four-byte body, and the
    // callback sees both.
    EXPECT_EQ(count.params, hex("0000"));
    EXPECT_EQ(count.received.size(), 4);

    Ended read;
    ASSERT_EQ(connection->requestPropertyRead(command(read), 300, 0, 1), 0);
    ASSERT_TRUE(wait(read));
    sent = readSamsungRequest(obexSent().last());
    EXPECT_EQ(sent.type, QByteArray("m-obex/contacts/read"));
    EXPECT_EQ(sent.params, hex("01012C"));
    EXPECT_TRUE(read.received.contains("Far;Away"));

    // Delete of record 300 names 300, not 44.
    server.mobexStore()->put(0, 1, 44, "BEGIN:VCARD\r\nN:Near\r\nEND:VCARD\r\n");
    Ended erase;
    // The low byte of 300 (0x012C) is 0x2C, which is 44. An index cut to one byte would erase the
    // neighbour stored above.
    ASSERT_EQ(connection->sendPropertyDelete(command(erase), 300, 0, 1), 0);
    ASSERT_TRUE(wait(erase));
    sent = readSamsungRequest(obexSent().last());
    EXPECT_EQ(sent.opcode, obex::kOpPutFinal);
    EXPECT_EQ(sent.type, QByteArray("m-obex/contacts/delete"));
    EXPECT_EQ(sent.params, hex("01012C"));
    // A delete is a final Put with no body; the type and parameters say it all.
    EXPECT_TRUE(sent.body.isEmpty());
    EXPECT_EQ(erase.status, 0);
    EXPECT_FALSE(server.mobexStore()->records(0, 1).contains(300));
    EXPECT_TRUE(server.mobexStore()->records(0, 1).contains(44));

    // Info without parameters sends none; an organizer type without path sends nothing.
    Ended info;
    ASSERT_EQ(connection->requestPropertyInfo(command(info), 1, QByteArray()), 0);
    ASSERT_TRUE(wait(info));
    EXPECT_FALSE(readSamsungRequest(obexSent().last()).hasParams);
    const qsizetype before = obexSent().size();
    Ended none;
    EXPECT_EQ(connection->requestPropertyCount(command(none), 2, 1), SamsungATConnection::kNoObjectPath);
    EXPECT_EQ(obexSent().size(), before);
    // The refused request was not kept as the current command, so it cannot stand in the way of
    // the next one.
    EXPECT_FALSE(connection->currentCommand());
}

TEST_F(SamsungATConnectionTest, ALongReplaceIsChunkedToThePhonesMaximum)
{
    make(false, 4096);
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(connection->maxPacketLength(), 4096);
    QByteArray text(10000, 'x');
    // The repeating alphabet makes lost, doubled or swapped chunks visible, because 4090 is not a
    // multiple of 26.
    for (int i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    server.mobexStore()->put(0, 1, 5, "old");
    Ended ended;
    ASSERT_EQ(connection->sendPropertyReplace(command(ended, text), 5, 0, 1), 0);
    ASSERT_TRUE(wait(ended));
    EXPECT_EQ(ended.status, 0);
    // Skips the Connect, leaving the packets of the replace.
    QList<QByteArray> puts = obexSent().mid(1);
    ASSERT_GE(puts.size(), 3);
    QByteArray body;
    for (int i = 0; i < puts.size(); ++i) {
        EXPECT_LE(puts[i].size(), 4096);
        const SamsungRequest r = readSamsungRequest(puts[i]);
        // The first packet also carries the request's other headers, so 4096 - 4049 = 47 bytes go
        // to everything but text. Later ones need 6, three for the packet start and three for the
        // body header, hence at most 4090. The 10000 bytes thus need at least three packets: 4049
        // + 4090 leaves 1861.
        if (i == 0)
            EXPECT_EQ(r.body.size(), 4049);
        else
            EXPECT_LE(r.body.size(), 4090);
        // Only the last packet may be final, since the phone takes that one as the end of the
        // object.
        EXPECT_EQ(r.opcode, i + 1 == puts.size() ? obex::kOpPutFinal : obex::kOpPut) << i;
        body += r.body;
    }
    EXPECT_EQ(body, text);
    EXPECT_EQ(server.mobexStore()->records(0, 1).value(5), text);

    // A create leaves one byte more room (one-byte parameters).
    Ended add;
    ASSERT_EQ(connection->sendPropertyAdd(command(add, text), 0, 1), 0);
    ASSERT_TRUE(wait(add));
    // Entry 0 is the Connect and the replace fills entries 1 to puts.size(), so this is the first
    // packet of the create.
    EXPECT_EQ(readSamsungRequest(obexSent().at(puts.size() + 1)).body.size(), 4050);
    EXPECT_EQ(add.received.size(), 2);
}

TEST_F(SamsungATConnectionTest, AnswerCodesBecomeStatuses)
{
    make();
    ASSERT_EQ(open(), 0);
    struct Case {
        bool put;
        uint8_t code;
        int status;
    };
    // The meaning depends on the direction: C4 gives -103 for a Put but -105 for a Get. A0 and 20
    // differ just in the top bit, and both count as success.
    const Case table[] = {
        {true, 0xA0, 0},    {true, 0x20, 0},    {true, 0x46, -101}, {true, 0x40, -102},  {true, 0x10, -100},
        {true, 0xC3, -106}, {true, 0xC4, -103}, {false, 0xA0, 0},   {false, 0xC0, -105}, {false, 0xC4, -105},
    };
    for (const Case& c : table) {
        // Replaces the previous answer on each turn and copies the code, since the loop variable
        // changes.
        phone = [code = c.code](const QByteArray&) { return samsungPacket(code, {}); };
        Ended ended;
        const int sent = c.put ? connection->sendPropertyDelete(command(ended), 1, 0, 1)
                               : connection->requestPropertyCount(command(ended), 0, 1);
        // Each request starts in the same session, so the error codes of earlier rows must not
        // have closed it.
        ASSERT_EQ(sent, 0);
        ASSERT_TRUE(wait(ended));
        EXPECT_EQ(ended.status, c.status) << (c.put ? "put " : "get ") << std::hex << int(c.code);
    }
}

TEST_F(SamsungATConnectionTest, ATransportDeathDropsTheSession)
{
    make();
    ASSERT_EQ(open(), 0);
    Ended ended;
    auto get = command(ended);
    // Makes the command current by hand, without sending anything, so that removeCommand can end
    // it as if the transport had failed during an exchange.
    connection->rememberCommand(get);
    EXPECT_EQ(connection->removeCommand(get, links::kErrTransportDied, true), links::kErrTransportDied);
    EXPECT_FALSE(connection->hasMobexSession());
    // The command's own callback must still hear of the failure, beside the code returned to the
    // caller.
    ASSERT_TRUE(wait(ended));
    EXPECT_EQ(ended.status, links::kErrTransportDied);
}

TEST_F(SamsungATConnectionTest, CloseDisconnectsAndRefusesASecondClose)
{
    for (const bool isSamsung : {false, true}) {
        make(isSamsung);
        ASSERT_EQ(open(), 0);
        int closed = 1;
        auto callback = QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { closed = c.returnStatus(); },
                                                        {});
        ASSERT_EQ(connection->closeConnection(callback), 0);
        // The first close is still running, so another is refused at once and its callback is not
        // needed.
        EXPECT_EQ(connection->closeConnection(QVDeviceCallback::commandObject(this, [](QVDeviceCallback&) {}, {})),
                  links::kIOReturnExclusiveAccess);
        ASSERT_TRUE(runUntil([&] { return closed != 1; }, 10));
        EXPECT_EQ(closed, 0);
        // The recorded packets are still readable after closing, and the Disconnect must be the
        // last of them.
        const QByteArray disconnect = obexSent().last();
        EXPECT_EQ(uint8_t(disconnect[0]), obex::kOpDisconnect);
        // A Samsung family phone gets its Disconnect without headers.
        EXPECT_EQ(disconnect.size() == 3, isSamsung);
        EXPECT_FALSE(connection->hasMobexSession());
        EXPECT_FALSE(connection->hasConnection());
        // The old connection and its channel are gone before the server is replaced. SetUp runs
        // once per test and not per loop turn, so the fresh server needs its store again.
        connection.reset();
        freeParkedChannel();
        server = phonesim::ObexServer();
        server.setMobexStore(phonesim::MobexStore());
    }
}

TEST_F(SamsungATConnectionTest, ACancelledExchangeEndsWithTheAbortAnswer)
{
    make();
    ASSERT_EQ(open(), 0);
    int aborts = 0;
    // Answers a Get with 0x90, which asks for more, so the exchange would not end by itself. An
    // Abort gets a success answer and is counted.
    phone = [&aborts](const QByteArray& sent) {
        if (uint8_t(sent[0]) == obex::kOpAbort) {
            ++aborts;
            return samsungPacket(0xA0, {});
        }
        if (uint8_t(sent[0]) == obex::kOpGetFinal)
            return samsungPacket(0x90, {});
        return QByteArray();
    };
    Ended ended;
    // Announces the close before the answer arrives, so the answer finds the connection already
    // cancelling.
    connection->notifyAboutToClose();
    // Sent before the cancel is noticed: the answer comes while cancelled.
    auto get = command(ended);
    connection->rememberCommand(get);
    // The Get is never really sent: its answer is built by hand and passed to the handler. refCon
    // carries the command, which is how the answer is matched to it.
    OBEXSessionEvent event;
    event.type = obex::kEventGetResponse;
    event.response.serverResponseOpCode = 0x90;
    event.refCon = get->asVariant();
    connection->commandSentCallback(event);
    ASSERT_TRUE(wait(ended));
    // The 0x90 leads to an Abort instead of another Get, and the command ends as cancelled
    // although the Abort itself was answered with success.
    EXPECT_EQ(ended.status, -1702);
    // Leaves time after the end for a repeated Abort to show up; exactly one is allowed.
    runFor(2);
    EXPECT_EQ(aborts, 1);
}
