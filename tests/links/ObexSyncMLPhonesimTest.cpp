/*
 * Runs SyncML over OBEX against phonesim with the connection in both roles: as server for a phone
 * that acts as client, and as client that sends a Put to the phone. The path is alike each time:
 * add a phone, let ObexServiceTransport choose from its connection dictionary, hand the connection
 * a factory for that choice, open, execute a command, then run until a callback or the phone
 * reports the end. Status variables start at 1 to mark that no callback has come, so a callback
 * that reported 1 would look like none.
 */
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObexServiceTransport.h"
#include "links/ObexSyncMLConnection.h"
#include "links/ObexSyncMLDelegate.h"
#include "links/ObjectPushCommand.h"

#include "BluetoothPhoneFixture.h"

using testing_support::runUntil;

namespace {

// The step of 3 shares no factor with 256, so the bytes pass through all 256 values before they
// repeat. From seed 'a' (97) the byte at index 53 is 97 + 159 = 256, which wraps to 0, so a
// payload cut at a NUL or shifted by one byte fails the comparison.
QByteArray wbxml(int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 3);
    return data;
}

// The sync session's side: collects the phone's message and answers its Get.
struct AnsweringSession : ObexSyncMLDelegate {
    // Not owned. It is set after construction because the connection takes the session as a
    // constructor argument, and it has to be set before the phone's Get arrives.
    ObexSyncMLConnection* connection = nullptr;
    QByteArray answer;
    QByteArray received;
    int receivedStatus = 1;
    std::shared_ptr<ObjectPushCommand> answerCommand;
    int answerStatus = 1;
    void setGlobalError(int) override { }
    void finishSession(int) override { }
    // Answers from inside the Get notification, as a command on the same connection. The callback
    // captures this, so the session has to live until the answer has ended.
    void clientSentGetCommand() override
    {
        answerCommand = ObjectPushCommand::pushCommandWithData(
            ObjectPushCommand::kServerGetResponse, answer, this,
            [this](QVDeviceCallback& c) { answerStatus = c.returnStatus(); });
        connection->executeCommandSync(answerCommand);
    }
    void receivedCommandFromClientFinished(ObjectPushCommand& command) override
    {
        received = command.dataReceived();
        receivedStatus = command.returnStatus();
    }
};

class ObexSyncMLPhonesimTest : public BluetoothPhoneFixture { };

} // namespace

TEST_F(ObexSyncMLPhonesimTest, PhoneAsSyncMLClientAfterTheSwitchRunsItsSessionAgainstTheServerConnection)
{
    addPhone("lg");
    const QByteArray message = wbxml(1500, 'a');
    // Declared before the connection so that it is destroyed after it; the connection holds a
    // pointer to it.
    AnsweringSession session;
    session.answer = wbxml(900, 'z');
    sim->modifyObexServer([&](phonesim::ObexServer& server) { server.setSyncMLClientMessage(message); });

    const auto choice = ObexServiceTransport::choose(QStringLiteral("ATObexServer-SyncML"), false,
                                                     QStringLiteral("Bluetooth"), connectionDict());
    ASSERT_TRUE(choice.server);
    ObexSyncMLConnection connection(nullptr, &session);
    session.connection = &connection;
    // The lambda captures choice by reference, so choice must stay in scope for as long as the
    // connection may build a transport.
    connection.setTransportFactory(
        [&] { return choice.make(nullptr, {}, connectionDict(), QStringLiteral("Bluetooth")); });
    int opened = 1;
    ASSERT_EQ(connection.openConnection(
                  QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {})),
              0);
    ASSERT_TRUE(runUntil([&] { return opened != 1; }, 30));
    ASSERT_EQ(opened, 0);
    ASSERT_TRUE(connection.isServer());

    int notified = 1;
    auto notification = ObjectPushCommand::pushCommandWithData(
        ObjectPushCommand::kPutSyncMLNotification, wbxml(40, 'n'), this,
        [&](QVDeviceCallback& c) { notified = c.returnStatus(); });
    ASSERT_EQ(connection.executeCommandSync(notification), 0);
    // Waits for the phone's client and not for the notification's callback: the notification only
    // starts the session, and the message and the answer to the Get still have to pass.
    ASSERT_TRUE(runUntil([&] { return sim->obexServer().syncMLClient().done(); }, 30));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(session.receivedStatus, 0);
    EXPECT_EQ(session.received, message);
    EXPECT_EQ(session.answerStatus, 0);
    EXPECT_EQ(sim->obexServer().syncMLClient().received(), session.answer);
    EXPECT_FALSE(connection.hasObexConnection());
}

// The client on the phone's SyncML channel (plain session) while phonesim
// answers a Put badly: each ends the command with an error, none hangs.
TEST_F(ObexSyncMLPhonesimTest, MalformedAnswersEndTheExchangeWithAnError)
{
    using Fault = phonesim::ObexServer::Fault;
    using FaultKind = phonesim::ObexServer::FaultKind;
    // The first two faults are answers that can be judged at once. The other three leave the
    // client without a usable packet: 40 bytes announced but not sent, a length of 1 although
    // opcode and length field alone take 3 bytes, and no answer at all. Those end by the request
    // timeout.
    struct Case {
        const char* what;
        Fault fault;
        int status;
    } cases[] = {
        {"rejected", {FaultKind::ResponseCode, {}, 0xC4}, ObexServiceConnection::kPutRejected},
        {"ASCII ERROR", {FaultKind::Text, "ERROR\r\n", 0}, obex::kErrAsciiError},
        {"length field past the bytes", {FaultKind::LengthDelta, {}, 40}, links::kErrRequestTimeout},
        {"length field under the prefix",
         {FaultKind::Text, QByteArray("\xA0\x00\x01", 3), 0},
         links::kErrRequestTimeout},
        {"silence", {FaultKind::Silence, {}, 0}, links::kErrRequestTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addPhone("sonyericsson");
        const auto choice = ObexServiceTransport::choose(QStringLiteral("BT-SyncML"), false,
                                                         QStringLiteral("Bluetooth"), connectionDict());
        ASSERT_EQ(choice.kind, ObexServiceTransport::Kind::PlainSession);
        ObexSyncMLConnection connection(nullptr, nullptr);
        connection.setTransportFactory(
            [&] { return choice.make(nullptr, {}, connectionDict(), QStringLiteral("Bluetooth")); });
        int opened = 1;
        ASSERT_EQ(connection.openConnection(QVDeviceCallback::commandObject(
                      this, [&](QVDeviceCallback& cb) { opened = cb.returnStatus(); }, {})),
                  0);
        ASSERT_TRUE(runUntil([&] { return opened != 1; }, 30));
        ASSERT_EQ(opened, 0);
        // Queued only after the open has succeeded, so the Connect gets its normal answer and the
        // fault meets the Put.
        sim->modifyObexServer([&](phonesim::ObexServer& server) { server.queueFault(c.fault); });
        int ended = 0;
        int status = 1;
        auto put = ObjectPushCommand::pushCommandWithData(ObjectPushCommand::kPutSyncMLWBXML, wbxml(300, 'q'), this,
                                                          [&](QVDeviceCallback& cb) {
                                                              ++ended;
                                                              status = cb.returnStatus();
                                                          });
        ASSERT_EQ(connection.executeCommandSync(put), 0);
        // The limit is twice that of the open, since three of the five cases end only when the
        // request times out.
        ASSERT_TRUE(runUntil([&] { return ended > 0; }, 60));
        EXPECT_EQ(status, c.status);
        // The failed command must also be released, not just reported.
        EXPECT_FALSE(connection.currentCommand());
    }
}

// Phonesim's SyncML channel refusing the Connect with the bare code, then
// answering it without a Connection-ID: the refusal's code reaches the
// caller; the second phone is synced with requests that carry no id.
TEST_F(ObexSyncMLPhonesimTest, ABareRefusalKeepsItsCodeAndAPhoneWithoutConnectionIdIsSynced)
{
    // A refusal of 0 lets the Connect succeed. Otherwise the response code itself is the expected
    // open status, so 0xC3 from the phone arrives as 0xC3 in the callback.
    struct Case {
        const char* what;
        quint8 refusal;
        int opened;
    } cases[] = {
        {"refused with the code alone", 0xC3, 0xC3},
        {"answered without Connection-ID", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addPhone("sonyericsson");
        // Both settings shape the answer to the Connect, so they have to be in place before
        // openConnection.
        sim->modifyObexServer([&](phonesim::ObexServer& server) {
            server.setConnectRefusal(c.refusal);
            server.setOmitsConnectionId(true);
        });
        const auto choice = ObexServiceTransport::choose(QStringLiteral("BT-SyncML"), false,
                                                         QStringLiteral("Bluetooth"), connectionDict());
        ObexSyncMLConnection connection(nullptr, nullptr);
        connection.setTransportFactory(
            [&] { return choice.make(nullptr, {}, connectionDict(), QStringLiteral("Bluetooth")); });
        int opened = 1;
        ASSERT_EQ(connection.openConnection(QVDeviceCallback::commandObject(
                      this, [&](QVDeviceCallback& cb) { opened = cb.returnStatus(); }, {})),
                  0);
        ASSERT_TRUE(runUntil([&] { return opened != 1; }, 30));
        EXPECT_EQ(opened, c.opened);
        if (c.opened != 0) {
            EXPECT_FALSE(connection.hasObexConnection());
            continue;
        }
        int status = 1;
        auto put = ObjectPushCommand::pushCommandWithData(ObjectPushCommand::kPutSyncMLWBXML, wbxml(300, 'q'), this,
                                                          [&](QVDeviceCallback& cb) { status = cb.returnStatus(); });
        ASSERT_EQ(connection.executeCommandSync(put), 0);
        ASSERT_TRUE(runUntil([&] { return status != 1; }, 30));
        EXPECT_EQ(status, 0);
        const QByteArray sent = sim->obexServer().packets().last();
        // A Put has a prefix of 3 bytes, the opcode and a two-byte length, and its headers start
        // right after it.
        const auto headers = obex::parseHeaders(sent.constData() + 3, sent.size() - 3);
        ASSERT_TRUE(headers);
        EXPECT_EQ(obex::findHeader(*headers, obex::kHeaderConnectionID), nullptr);
        // The Type header shows that the packet looked at carries headers, so the missing
        // Connection-ID is not just the result of an empty list.
        EXPECT_TRUE(obex::findHeader(*headers, obex::kHeaderType));
    }
}
