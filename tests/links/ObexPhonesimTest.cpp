/*
 * Drives the OBEX transport against a simulated phone over a Bluetooth serial channel, from the AT
 * command switch to the file transfer. A test adds a phone, makes a transport, opens it, and then
 * connects before sending requests, except where the switch command itself stands for the connect.
 * The transport answers through callbacks; the fixture's helpers run the event loop until the
 * callback has come and return its result as a plain value. Tests then compare that result with
 * what the phone recorded: AT lines, request opcodes and stored files.
 */
#include "BluetoothPhoneFixture.h"

#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/QVDeviceCallback.h"

#include "LinkTestSupport.h"
#include <optional>

namespace {

using testing_support::runUntil;

// What a handler saw, kept after the event is gone. The zero defaults are also what a test gets
// when a request could not be started or no event came.
struct Seen {
    uint32_t type = 0;
    uint8_t code = 0;
    int error = 0;
    QList<obex::Header> headers;
};

// The codec on the Bluetooth serial channel, talking to phonesim's OBEX
// server behind its AT switch.
class ObexPhonesimTest : public BluetoothPhoneFixture {
protected:
    // The order matters: the transport was built on the fixture's connection dictionary, and
    // closing it can leave a parked channel behind. Both go before the base class tears down.
    void TearDown() override
    {
        transport.reset();
        freeParkedChannel();
        BluetoothPhoneFixture::TearDown();
    }

    CommonObexATSwitchTransportLayer& makeTransport(const ObexSwitchSettings& settings = {})
    {
        // The new transport is constructed before the assignment destroys the previous one, so the
        // two briefly exist together. The returned reference is valid until the next call or
        // reset.
        transport = std::make_unique<CommonObexATSwitchTransportLayer>(nullptr, settings, connectionDict(),
                                                                       QStringLiteral("Bluetooth"), false);
        return *transport;
    }

    // Returns 0 on success. A failure can arrive in two ways, as the immediate return value or
    // later through the callback, and both come out here as one status.
    int open()
    {
        std::optional<int> status;
        const int started = transport->openTransportLayer(QVDeviceCallback::commandObject(
            &kCallbackSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {}));
        if (started != 0)
            return started;
        EXPECT_TRUE(runUntil([&] { return status.has_value(); }, 30));
        // If no callback came, 1 is returned, so that a lost callback cannot pass for success.
        return status.value_or(1);
    }

    // Works like open(), with a shorter wait for the callback.
    int close()
    {
        std::optional<int> status;
        const int started = transport->closeTransportLayer(QVDeviceCallback::commandObject(
            &kCallbackSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {}));
        if (started != 0)
            return started;
        EXPECT_TRUE(runUntil([&] { return status.has_value(); }, 5));
        return status.value_or(1);
    }

    // Sends a request and waits (up to the time-out sequence) for its event.
    Seen call(const std::function<int(OBEXSessionEventHandler)>& send)
    {
        std::optional<Seen> seen;
        const int status = send([&](const OBEXSessionEvent& e) {
            Seen s;
            s.type = e.type;
            s.code = e.response.serverResponseOpCode;
            s.error = e.errorData.error;
            // Parsed inside the handler, because the event offers only a pointer and a length. A
            // malformed block ends up as an empty list, the same as no headers.
            if (e.response.headerDataPtr) {
                s.headers = obex::parseHeaders(reinterpret_cast<const char*>(e.response.headerDataPtr),
                                               qsizetype(e.response.headerDataLength))
                                .value_or(QList<obex::Header>());
            }
            // Assigned last: a value in seen is what ends the wait below.
            seen = s;
        });
        // ASSERT_EQ works only in functions returning void, so the failure is recorded here and
        // the early return follows by hand.
        EXPECT_EQ(status, 0);
        if (status != 0)
            return {};
        EXPECT_TRUE(runUntil([&] { return seen.has_value(); }, 40));
        return seen.value_or(Seen());
    }

    Seen connect(const QByteArray& target)
    {
        QByteArray headers;
        // A null target sends no Target header at all; an empty but non-null one would still add
        // the header.
        if (!target.isNull())
            obex::addTargetHeader(headers, target);
        return call([&](OBEXSessionEventHandler h) {
            return transport->OBEXConnect(0, 0x2000, headers.constData(), int(headers.size()), std::move(h));
        });
    }

    Seen put(const QString& name, const QByteArray& body, bool final)
    {
        QByteArray headers;
        // Only a null name leaves the header out, which is how putFile sends its later packets.
        if (!name.isNull())
            obex::addNameHeader(headers, name);
        return call([&](OBEXSessionEventHandler h) {
            return transport->OBEXPut(final, headers.constData(), int(headers.size()), body.constData(),
                                      int(body.size()), std::move(h));
        });
    }

    // A whole file in Puts of at most the peer's packet size.
    bool putFile(const QString& name, const QByteArray& data)
    {
        // Leaves space for the packet prefix, the body header's prefix and 64 bytes of name
        // header. With a maximum of 8192 that is 8122 data bytes. The name "Bild 1.jpg" needs 3
        // bytes of prefix and 20 of text, but a much longer name would not fit.
        const int room = transport->getMaxPacketLength() - 3 - 3 - 64;
        // 20000 bytes go out from offsets 0, 8122 and 16244, the last piece being 3756 bytes.
        // Empty data sends no Put and returns true.
        for (qsizetype at = 0; at < data.size(); at += room) {
            const bool last = at + room >= data.size();
            const Seen s = put(at == 0 ? name : QString(), data.mid(at, room), last);
            // The phone has to ask for more (0x90) after each piece but the last and confirm the
            // last with 0xA0; an early 0xA0 counts as a failure too.
            if (s.code != (last ? 0xA0 : 0x90))
                return false;
        }
        return true;
    }

    // Collects a whole object over as many Gets as the phone needs. Failures give nullopt, so an
    // empty object remains distinguishable from an error.
    std::optional<QByteArray> getFile(const QByteArray& headers)
    {
        QByteArray data;
        // The bound ends the loop if the phone keeps answering 0x90.
        for (int parts = 0; parts < 1000; ++parts) {
            const Seen s = call([&](OBEXSessionEventHandler h) {
                // Only the first Get says what is wanted; the following ones carry no headers and
                // just ask for the next part.
                return transport->OBEXGet(true, parts == 0 ? headers.constData() : nullptr,
                                          parts == 0 ? int(headers.size()) : 0, std::move(h));
            });
            if (s.type != obex::kEventGetResponse)
                return std::nullopt;
            for (const obex::Header& header : s.headers) {
                // Parts may come under either identifier. Neither one ends the loop; the response
                // code does.
                if (header.identifier == obex::kHeaderBody || header.identifier == obex::kHeaderEndOfBody)
                    data += header.value;
            }
            if (s.code == 0xA0)
                return data;
            if (s.code != 0x90)
                return std::nullopt;
        }
        return std::nullopt;
    }

    QList<QByteArray> linesSeen() const { return sim->receivedLines(); }

    std::unique_ptr<CommonObexATSwitchTransportLayer> transport;
};

QByteArray sampleBytes(int size)
{
    QByteArray data(size, '\0');
    // The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0, while
    // byte 256 is (1792 + 7 - 6) & 0xFF = 1. Misplaced blocks therefore show up in a comparison.
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

TEST_F(ObexPhonesimTest, FilesGoUpAndComeBackThroughTheSwitchedChannel)
{
    addPhone("lg");
    makeTransport();
    ASSERT_EQ(open(), 0);
    // Opening already performs the switch: one setup line, then the command that puts the phone
    // into OBEX mode.
    EXPECT_EQ(linesSeen(), (QList<QByteArray>{"AT&FE0V1", "AT+CPROT=0"}));
    EXPECT_TRUE(sim->obexMode());

    const Seen connected = connect(obex::fileTransferTarget());
    EXPECT_EQ(connected.type, obex::kEventConnectResponse);
    EXPECT_EQ(connected.code, 0xA0);
    ASSERT_TRUE(obex::findHeader(connected.headers, obex::kHeaderWho));
    EXPECT_EQ(obex::findHeader(connected.headers, obex::kHeaderWho)->value, obex::fileTransferTarget());
    ASSERT_TRUE(obex::findHeader(connected.headers, obex::kHeaderConnectionID));
    EXPECT_TRUE(transport->hasValidSession());
    EXPECT_EQ(transport->getMaxPacketLength(), 0x2000);

    const QByteArray data = sampleBytes(20000); // three packets
    ASSERT_TRUE(putFile(QStringLiteral("Bild 1.jpg"), data));
    // Looks into the phone's own store, so the upload is proved separately from the download that
    // follows.
    EXPECT_EQ(sim->obexServer().files().value(QStringLiteral("/Bild 1.jpg")), data);

    QByteArray name;
    obex::addNameHeader(name, QStringLiteral("Bild 1.jpg"));
    EXPECT_EQ(getFile(name), data);
    QByteArray listing;
    // The listing is fetched with an ordinary Get that carries a type and no name.
    obex::addTypeHeader(listing, "x-obex/folder-listing");
    const std::optional<QByteArray> folder = getFile(listing);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->contains("<file name=\"Bild 1.jpg\" size=\"20000\"/>"));

    QByteArray folderName;
    obex::addNameHeader(folderName, QStringLiteral("Pictures"));
    const Seen path = call([&](OBEXSessionEventHandler h) {
        return transport->OBEXSetPath(0, 0, folderName.constData(), int(folderName.size()), std::move(h));
    });
    EXPECT_EQ(path.type, obex::kEventSetPathResponse);
    EXPECT_EQ(path.code, 0xA0);
    // Sent through call() and not getFile(), which would turn the refusal into nullopt and hide
    // the 0xC4.
    const Seen missing = [&] {
        QByteArray headers;
        obex::addNameHeader(headers, QStringLiteral("none.txt"));
        return call([&](OBEXSessionEventHandler h) {
            return transport->OBEXGet(true, headers.constData(), int(headers.size()), std::move(h));
        });
    }();
    EXPECT_EQ(missing.code, 0xC4);

    const Seen bye = call([&](OBEXSessionEventHandler h) { return transport->OBEXDisconnect(nullptr, 0, std::move(h)); });
    EXPECT_EQ(bye.type, obex::kEventDisconnectResponse);
    // Disconnect ends the session but not the channel, which close() then shuts.
    EXPECT_FALSE(transport->hasValidSession());
    EXPECT_EQ(close(), 0);
}

TEST_F(ObexPhonesimTest, ConnectTargetsAreAnsweredWithTheirWho)
{
    addPhone("lg");
    // The null entry stands for a Connect without a target. It succeeds too, and the comparison
    // below then expects no Who value.
    for (const QByteArray& target : {QByteArray("MOBEX"), QByteArray("SYNCML-SYNC"), QByteArray("IRMC-SYNC"),
                                     QByteArray(), QByteArray("UNKNOWN")}) {
        SCOPED_TRACE(target.constData());
        makeTransport();
        ASSERT_EQ(open(), 0);
        const Seen s = connect(target);
        // A refused Connect is still a connect response; the refusal shows only in the code 0xC3
        // and the missing session.
        EXPECT_EQ(s.type, obex::kEventConnectResponse);
        const bool known = target != "UNKNOWN";
        EXPECT_EQ(s.code, known ? 0xA0 : 0xC3);
        EXPECT_EQ(transport->hasValidSession(), known);
        const obex::Header* who = obex::findHeader(s.headers, obex::kHeaderWho);
        EXPECT_EQ(who ? who->value : QByteArray(), known ? target : QByteArray());
        EXPECT_EQ(obex::findHeader(s.headers, obex::kHeaderConnectionID) != nullptr, known);
        EXPECT_EQ(close(), 0);
    }
}

TEST_F(ObexPhonesimTest, FaultyAnswersEndTheRequestWithAnError)
{
    using Kind = phonesim::ObexServer::FaultKind;
    struct Case {
        const char* name;
        // The last member depends on the kind: a response code for ResponseCode, a change to the
        // declared length for LengthDelta. The two ERROR rows differ only in the line end; without
        // it the text is not taken as an error line and the request times out.
        phonesim::ObexServer::Fault fault;
        uint32_t type;
        int error;
        uint8_t code;
        bool timedOut;
    } cases[] = {
        {"silence", {Kind::Silence, {}, 0}, obex::kEventError, links::kErrRequestTimeout, 0, true},
        {"five bytes ERROR", {Kind::Text, "ERROR", 0}, obex::kEventError, links::kErrRequestTimeout, 0, true},
        {"ERROR line", {Kind::Text, "ERROR\r\n", 0}, obex::kEventError, obex::kErrAsciiError, 0, false},
        {"other response code", {Kind::ResponseCode, {}, 0xC3}, obex::kEventPutResponse, 0, 0xC3, false},
        {"length below the fixed part", {Kind::LengthDelta, {}, -1}, obex::kEventError, links::kErrRequestTimeout, 0,
         true},
        {"length beyond the bytes sent", {Kind::LengthDelta, {}, 4}, obex::kEventError, links::kErrRequestTimeout, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addPhone("lg");
        makeTransport();
        ASSERT_EQ(open(), 0);
        ASSERT_EQ(connect("MOBEX").code, 0xA0);
        // Queued after the Connect has been answered, so that the fault hits the Put.
        sim->modifyObexServer([&](phonesim::ObexServer& server) { server.queueFault(c.fault); });
        const Seen s = put(QStringLiteral("a.txt"), "abc", true);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.code, c.code);
        if (c.timedOut) {
            // The phone saw the Abort and the Disconnect, and the channel closed.
            // The phone reads on its own thread: wait for the Disconnect to arrive.
            EXPECT_TRUE(runUntil([&] { return sim->obexServer().requests().endsWith(quint8(0x81)); }, 5));
            // Only the tail is compared, since the list also holds the earlier Connect. 0x82 is
            // the final Put, followed by Abort (0xFF) and Disconnect (0x81) in that order.
            const QList<quint8> requests = sim->obexServer().requests();
            EXPECT_EQ(requests.mid(requests.size() - 3), (QList<quint8>{0x82, 0xFF, 0x81}));
            EXPECT_FALSE(transport->hasOpenTransportConnection());
        }
        // Drops the transport before the next round adds its phone.
        transport.reset();
    }
}

TEST_F(ObexPhonesimTest, AnswersInSmallPiecesMakeOnePacket)
{
    addPhone("lg");
    makeTransport();
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(connect("MOBEX").code, 0xA0);
    // Pieces of two are shorter than the 3-byte packet prefix, so even the length field arrives
    // split. Set after the Connect, this affects the transfers only.
    sim->setAnswerChunking(2, 0);
    const QByteArray data = sampleBytes(9000);
    ASSERT_TRUE(putFile(QStringLiteral("x.bin"), data));
    QByteArray name;
    obex::addNameHeader(name, QStringLiteral("x.bin"));
    EXPECT_EQ(getFile(name), data);
}

TEST_F(ObexPhonesimTest, GigasetHangsUpKeepsTheLinkAndSwitchesAgain)
{
    addPhone("gigaset-sl400");
    ObexSwitchSettings gigaset;
    gigaset.isGigaset = true;
    gigaset.deviceID = 15373;
    makeTransport(gigaset);
    ASSERT_EQ(open(), 0);
    // This phone is asked two more questions between the setup line and the switch.
    EXPECT_EQ(linesSeen(), (QList<QByteArray>{"AT&FE0V1", "AT+CGMR", "AT^HSMM?", "AT+CPROT=0"}));
    ASSERT_EQ(connect("SYNCML-SYNC").code, 0xA0);
    EXPECT_EQ(close(), 0);
    // The phone leaves OBEX mode on its own thread, hence the wait. The channel is parked and not
    // closed.
    EXPECT_TRUE(runUntil([&] { return !sim->obexMode(); }, 2));
    EXPECT_NE(parkedChannel(), nullptr);

    // Cleared so that the list checked below holds only the second switch.
    sim->clearReceived();
    makeTransport(gigaset);
    ASSERT_EQ(open(), 0);
    // Still one open: the second transport took over the parked channel, yet went through the full
    // command sequence again.
    EXPECT_EQ(stack->openCount(address()), 1);
    EXPECT_EQ(linesSeen(), (QList<QByteArray>{"AT&FE0V1", "AT+CGMR", "AT^HSMM?", "AT+CPROT=0"}));
    EXPECT_EQ(connect("SYNCML-SYNC").code, 0xA0);
}

TEST_F(ObexPhonesimTest, PerDatabaseSwitchIsTheConnect)
{
    addPhone("lg");
    ObexSwitchSettings settings;
    settings.switchToSyncMLCommand = QStringLiteral("AT+SYNCML");
    settings.has2CalendarDBs = true;
    makeTransport(settings);
    ASSERT_EQ(open(), 0);
    // With a per-database command configured, opening stops after the setup line; the switch waits
    // until a database is chosen.
    EXPECT_EQ(linesSeen(), (QList<QByteArray>{"AT&FE0V1"}));
    EXPECT_FALSE(transport->requiresOpenConnect());
    const Seen s = call([&](OBEXSessionEventHandler h) {
        return transport->sendSwitchCommandForProperty(1, false, std::move(h));
    });
    EXPECT_EQ(linesSeen().last(), "AT+SYNCML=2062063");
    // The switch reports itself as a successful connect and establishes the session, so the Put
    // below works without any OBEXConnect.
    EXPECT_EQ(s.type, obex::kEventConnectResponse);
    EXPECT_EQ(s.code, 0xA0);
    EXPECT_TRUE(transport->hasValidSession());
    EXPECT_EQ(put(QStringLiteral("cal.vcs"), "BEGIN:VCALENDAR", true).code, 0xA0);
}

TEST_F(ObexPhonesimTest, SamsungSwitchAndItsRefusals)
{
    struct Case {
        const char* refusal;
        int status;
    } cases[] = {{"", 0}, {"ERROR:2033", -200}, {"ERROR", -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        addPhone("samsung");
        // The refusal must be in place before open(), because that is where the switch command is
        // sent.
        sim->modifyObexServer([&](phonesim::ObexServer& server) { server.setSwitchRefusal(c.refusal); });
        ObexSwitchSettings samsung;
        samsung.isSamsung = true;
        samsung.usesSamsungATConnections = true;
        makeTransport(samsung);
        EXPECT_EQ(open(), c.status);
        // The second line is the switch, after the setup line. It is expected in the refused
        // rounds as well: the phone was asked and said no.
        EXPECT_EQ(linesSeen().value(1), "AT+SYNCML=MOBEXSTART");
        if (c.status == 0)
            EXPECT_EQ(connect("MOBEX").code, 0xA0);
        transport.reset();
    }
}

} // namespace
