// The RFCOMM transport over the simulated Bluetooth stack, its channels
// reaching the simulated phone through socket pairs.
#include "CoreTestSupport.h"
#include "VirtualTime.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/SLTRFCommDevice.h"
#include "platform/IOReturn.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"

#include "PhoneSimulator.h"
#include "ServiceRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>
#include <unistd.h>

using namespace coretest;
using namespace kestrova::core;
using platform::BluetoothStack;
using platform::BluetoothStackSimulated;
using platform::BluetoothUuid;
using platform::SdpServiceRecord;
using testing_support::OutsideInputScope;
using testing_support::runFor;
using testing_support::runUntil;

namespace {

const QString kPhone = QStringLiteral("00:1c:62:aa:bb:cc");

// A record with one service class and an RFCOMM channel, enough for the choice of channel.
SdpServiceRecord record(quint16 uuid, quint8 channel)
{
    return SdpServiceRecord::make({BluetoothUuid::uuid16(uuid)}, QStringLiteral("service"), channel);
}

// Counts what a link reports. The counts add up over several links, so a test either resets the
// whole struct or compares with an earlier count.
struct Events : MultiCommDeviceDelegate {
    int opened = 0;
    int openFailed = 0;
    int timeouts = 0;
    int closed = 0;
    QStringList chunks;
    double timeoutAt = -1;
    void sltGeneralCommDeviceOpenSuccessful(MultiCommDevice*) override { ++opened; }
    void sltGeneralCommDeviceOpenFailed(MultiCommDevice*) override { ++openFailed; }
    void sltGeneralCommDeviceBufferFilled(MultiCommDevice* device, const QString& chunk) override
    {
        chunks.append(chunk);
        // Asks for more after each chunk, so that an answer in several pieces is read to its end.
        device->goOnReading();
    }
    void sltGeneralCommDeviceCommandError(MultiCommDevice*) override {}
    void sltGeneralCommDeviceTimeout(MultiCommDevice*) override
    {
        ++timeouts;
        // The time is taken inside the callback, so the 0.05 s steps in which the tests poll do
        // not blur it.
        timeoutAt = now();
    }
    void sltGeneralCommDeviceConnectionClosed(MultiCommDevice*) override { ++closed; }
};

// Records the pieces written; the piece numbered failAt (from 1) fails.
class RecordingLink : public SLTRFCommDevice {
public:
    RecordingLink(std::shared_ptr<platform::BluetoothDevice> device, quint8 channel)
        : SLTRFCommDevice(std::move(device), channel)
    {
    }
    QList<QByteArray> pieces;
    int failAt = 0;

protected:
    int writePiece(const char* bytes, int length) override
    {
        // Recorded before the failure is decided, so the failing piece counts too: with failAt 2
        // the list ends with two entries, though only one piece was passed on. With 0 nothing
        // fails, as the size is at least 1 here.
        pieces.append(QByteArray(bytes, length));
        if (pieces.size() == failAt)
            return platform::kIOReturnIOError;
        return SLTRFCommDevice::writePiece(bytes, length);
    }
};

class RFCommDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with an empty stack. It has to be shared before a link is made, as
        // links are created from an address alone.
        stack = std::make_shared<BluetoothStackSimulated>();
        BluetoothStack::setShared(stack);
    }
    void TearDown() override { BluetoothStack::setShared(nullptr); }

    // An LG phone with its published services, every AT channel reaching it.
    void addPhone()
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        QList<SdpServiceRecord> records;
        for (const QVariantMap& description : phonesim::ServiceRecords::forProfile(QStringLiteral("lg")))
            records.append(*BluetoothStackSimulated::recordFromJson(description));
        stack->addDevice(kPhone, QStringLiteral("LG"), true, records);
        // Each open of an AT channel calls the connector, which asks the current simulator for a
        // new socket pair; sim has to exist by then.
        for (int channel : phonesim::ServiceRecords::atChannels(QStringLiteral("lg")))
            stack->setChannelConnector(kPhone, quint8(channel), [this] { return sim->connectSocketPair(); });
    }
    template <typename Link>
    void open(Link& link)
    {
        // The delegate is set before the open, so that the outcome cannot be missed.
        link.setDelegate(&events);
        link.openConnection();
        // Either outcome ends the wait, so a failed open is noticed at once and not after five
        // seconds. The count of exactly one needs events to be fresh.
        ASSERT_TRUE(runUntil([&] { return events.opened + events.openFailed > 0; }, 5.0, 0.05));
        ASSERT_EQ(events.opened, 1);
    }

    std::shared_ptr<BluetoothStackSimulated> stack;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    Events events;
    OutsideInputScope outside;
};

} // namespace

TEST_F(RFCommDeviceTest, ChannelFromTheServiceRecords)
{
    // Without a wanted service, 0x1103 wins over 0x1101 wherever it stands in the list: channels 2
    // and 1 give 1. If 0x4C47 is wanted but absent, the choice falls on 0x1101 instead: the same
    // records give 2.
    const struct {
        const char* what;
        QList<SdpServiceRecord> records;
        quint16 uuid;
        int channel;   // -1: no transport
    } cases[] = {
        {"dial-up networking first", {record(0x1101, 2), record(0x1103, 1)}, 0, 1},
        {"serial port without dial-up networking", {record(0x1101, 2)}, 0, 2},
        {"neither", {record(0x1105, 9)}, 0, -1},
        {"the LG port", {record(0x1101, 2), record(0x4C47, 3)}, 0x4C47, 3},
        {"no LG port: the serial port", {record(0x1101, 2), record(0x1103, 1)}, 0x4C47, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same address gets new records in each pass; the "neither" case holds only if those
        // of the pass before are gone.
        stack->addDevice(kPhone, QStringLiteral("phone"), true, c.records);
        KitLogCapture log;
        const auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone, c.uuid);
        // Without a suitable record no link is made at all, and the reason is found in the log.
        if (c.channel < 0) {
            EXPECT_EQ(link, nullptr);
            EXPECT_TRUE(log.contains(QStringLiteral("SLTRFCommDevice: no channelID found")));
        } else {
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->channelID(), c.channel);
        }
    }
    // An empty address and one that cannot be parsed both give no link, so callers have to check
    // for null.
    EXPECT_EQ(SLTRFCommDevice::initWithDeviceAddress(QString()), nullptr);
    EXPECT_EQ(SLTRFCommDevice::initWithDeviceAddress(QStringLiteral("not an address")), nullptr);
}

// When the records were never read, a link is made without a channel. openConnection() then
// queries them first and picks the channel by the same preference as above, or fails.
TEST_F(RFCommDeviceTest, RecordsNeverReadAreReadBeforeTheOpen)
{
    const struct {
        const char* what;
        QList<SdpServiceRecord> records;
        quint16 uuid;
        int sdpFailure;
        int channel; // -1: the open fails
        const char* logged;
    } cases[] = {
        {"dial-up networking", {record(0x1101, 2), record(0x1103, 1)}, 0, 0, 1, nullptr},
        {"the LG port", {record(0x1101, 2), record(0x4C47, 3)}, 0x4C47, 0, 3, nullptr},
        {"no channel in the records", {record(0x1105, 9)}, 0, 0, -1, "SLTRFCommDevice: no channelID found"},
        {"the query fails",
         {record(0x1103, 1)},
         0,
         platform::kIOReturnTimeout,
         -1,
         "SLTRFCommDevice: SDP query failed (e00002d6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stack for each case, so that the counts of queries and opens start at zero and no
        // records are known yet.
        stack = std::make_shared<BluetoothStackSimulated>();
        BluetoothStack::setShared(stack);
        stack->addDevice(kPhone, QStringLiteral("phone"), true, c.records, false);
        // Every channel named in the cases can be opened, so a failed open comes from the records
        // or the query and not from a missing connector.
        for (const quint8 channel : {1, 2, 3, 9}) {
            stack->setChannelConnector(kPhone, channel, [] {
                int ends[2];
                if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
                    return -1;
                ::close(ends[0]); // nobody answers; the channel opens all the same
                // The link gets this end of the pair; the other one is closed already.
                return ends[1];
            });
        }
        if (c.sdpFailure != 0)
            stack->failSdpQueries(kPhone, c.sdpFailure);
        events = Events();
        KitLogCapture log;
        auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone, c.uuid);
        ASSERT_NE(link, nullptr);
        // Still open at this point, as the missing records do not make the creation fail.
        EXPECT_EQ(link->channelID(), platform::kNoRfcommChannel);
        link->setDelegate(&events);
        link->openConnection();
        ASSERT_TRUE(runUntil([&] { return events.opened + events.openFailed > 0; }, 5.0, 0.05));
        // One query is enough in every case; a failed one is not repeated.
        EXPECT_EQ(stack->sdpQueryCount(kPhone), 1);
        if (c.channel < 0) {
            EXPECT_EQ(events.openFailed, 1);
            // The failure comes before any channel is tried.
            EXPECT_EQ(stack->openCount(kPhone), 0);
            EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.lines().join(u'\n').toStdString();
        } else {
            EXPECT_EQ(events.opened, 1);
            EXPECT_EQ(link->channelID(), c.channel);
        }
        link->close();
    }
}

TEST_F(RFCommDeviceTest, ARecordQueryUnderWayOpensNothingAfterTheClose)
{
    stack->addDevice(kPhone, QStringLiteral("phone"), true, {record(0x1103, 1)}, false);
    // The answer to the query would come after 1 s. The close comes at 0.5 s, and the wait of 2 s
    // after it goes well past that moment.
    stack->setSdpDelay(1.0);
    auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    ASSERT_NE(link, nullptr);
    link->setDelegate(&events);
    link->openConnection();
    runFor(0.5);
    link->close();
    runFor(2.0);
    EXPECT_EQ(stack->openCount(kPhone), 0);
    // A close during the query is silent: neither success nor failure is reported.
    EXPECT_EQ(events.opened + events.openFailed, 0);
    link->openConnection();
    // The same again, but the link is destroyed while its query is under way; the late answer must
    // not reach it.
    link.reset();
    runFor(2.0);
    EXPECT_EQ(stack->openCount(kPhone), 0);
}

TEST_F(RFCommDeviceTest, BasebandThatStaysDownIsTriedTwice)
{
    // Records known from an earlier run, but the phone does not answer pages.
    stack->storeRecords(*platform::BluetoothAddress::fromString(kPhone), {record(0x1103, 1)});
    // The stored records are enough to find a channel, so the link is made although no such device
    // was added to the stack.
    auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    ASSERT_NE(link, nullptr);
    KitLogCapture log;
    link->setDelegate(&events);
    const double start = now();
    link->openConnection();
    ASSERT_TRUE(runUntil([&] { return events.openFailed > 0; }, 5.0, 0.05));
    // Two tries with one pause each. The tolerance is just above the 0.05 s step of the wait.
    EXPECT_NEAR(now() - start, 2 * SLTRFCommDevice::kBasebandPauseSeconds, 0.06);
    EXPECT_EQ(log.lines().count(QStringLiteral("opening new baseband connection")), 2);
    // Without a baseband connection no channel is tried.
    EXPECT_EQ(stack->openCount(kPhone), 0);
    EXPECT_EQ(events.opened, 0);
}

TEST_F(RFCommDeviceTest, ChannelOpenFailingWithStatus4IsTriedFiveTimesThenOnceMore)
{
    addPhone();
    // More failures than the test can use up, so no try succeeds by chance.
    stack->failOpens(kPhone, 4, 100);
    auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    ASSERT_NE(link, nullptr);
    link->setDelegate(&events);
    link->openConnection();
    ASSERT_TRUE(runUntil([&] { return events.openFailed == 1; }, 10.0, 0.05));
    // A single openConnection() makes five tries and reports one failure.
    EXPECT_EQ(stack->openCount(kPhone), 5);
    // The count of tries is not reset by the failure: the same link gets one more try, 5 + 1 = 6,
    // and then reports again.
    link->openConnection();
    ASSERT_TRUE(runUntil([&] { return events.openFailed == 2; }, 10.0, 0.05));
    EXPECT_EQ(stack->openCount(kPhone), 6);

    // Another status is not tried again.
    stack->failOpens(kPhone, platform::kIOReturnNoDevice, 1);
    // A new link has its tries still to come, so a single open here is due to the status and not
    // to used-up tries: 6 + 1 = 7.
    auto other = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    other->setDelegate(&events);
    other->openConnection();
    ASSERT_TRUE(runUntil([&] { return events.openFailed == 3; }, 10.0, 0.05));
    EXPECT_EQ(stack->openCount(kPhone), 7);
}

TEST_F(RFCommDeviceTest, WritesGoInPiecesOfTheMtuAndAFailingPieceStopsTheRest)
{
    addPhone();
    stack->setMtu(8);
    auto device = platform::btDeviceForAddress(kPhone);
    // 0 lets every piece through; 2 makes the second one fail.
    for (const int failAt : {0, 2}) {
        SCOPED_TRACE(failAt);
        events = Events();
        // Built directly and not by address, because the subclass has to sit in the write path.
        RecordingLink link(device, platform::dunChannel(*device));
        link.failAt = failAt;
        open(link);
        const QByteArray command = "AT+CPBW=1,\"012345678\",12\r";   // 3 x 8 + 1 bytes: four pieces
        ASSERT_EQ(command.size(), 25);
        // What the phone got earlier must not count, as the received bytes are compared as a whole
        // below.
        sim->clearReceived();
        link.sendCommand(QString::fromLatin1(command));
        if (failAt == 0) {
            ASSERT_EQ(link.pieces.size(), 4);
            EXPECT_EQ(link.pieces.join(), command);
            // 25 bytes in pieces of 8 are 8 + 8 + 8 + 1, so the last piece is the carriage return
            // alone.
            EXPECT_EQ(link.pieces.last(), "\r");
            EXPECT_TRUE(runUntil([&] { return sim->received() == command; }, 2.0, 0.05));
        } else {
            // The failing piece is the last one attempted; the third and fourth are not even
            // tried.
            EXPECT_EQ(link.pieces.size(), 2);
            // The first piece arrives; nothing after it does.
            EXPECT_TRUE(runUntil([&] { return sim->received().size() >= 8; }, 2.0, 0.05));
            // Waits a little longer, so that a piece sent in spite of the failure would show up in
            // the comparison.
            runFor(0.3);
            EXPECT_EQ(sim->received(), command.left(8));
        }
        link.close();
    }
}

TEST_F(RFCommDeviceTest, ReplyAndTimeOut)
{
    addPhone();
    auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    ASSERT_NE(link, nullptr);
    open(*link);
    link->sendCommand(QStringLiteral("AT\r"));
    ASSERT_TRUE(runUntil([&] { return link->buffer().endsWith(QLatin1String("OK\r\n")); }, 5.0, 0.05));
    // The text buffer holds one character for each byte, so turning it back into Latin-1 gives the
    // raw bytes.
    EXPECT_EQ(link->rawBuffer(), link->buffer().toLatin1());

    // From here on the phone does not answer, so only the read timer can end the command.
    sim->setSilent(true);
    const double start = now();
    link->sendCommand(QStringLiteral("AT\r"));
    // The limit has to be longer than the time-out that is measured.
    ASSERT_TRUE(runUntil([&] { return events.timeouts > 0; }, 15.0, 0.05));
    EXPECT_NEAR(events.timeoutAt - start, SLTRFCommDevice::kDefaultTimeoutSeconds, 0.1);
}

// The setters choose the time-out of the next command's read timer.
TEST_F(RFCommDeviceTest, TimeOutSettersChooseTheNextReadTimer)
{
    addPhone();
    auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
    ASSERT_NE(link, nullptr);
    open(*link);
    sim->setSilent(true);
    struct Case {
        const char* what;
        // A function and not a value, so that the setter runs in its own pass, just before the
        // command it is meant for.
        std::function<bool()> set;
        double seconds;
    };
    // The order matters: all cases share one link, and the last has to bring the default back
    // after the 3 s of the case before.
    const Case cases[] = {
        {"longer", [&] { return link->increaseTimeout(); }, SLTRFCommDevice::kLongTimeoutSeconds},
        {"3 s", [&] { return link->setTimeoutValue(3); }, 3},
        {"shorter again", [&] { return link->decreaseTimeout(); }, SLTRFCommDevice::kDefaultTimeoutSeconds},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.set()) << c.what;
        // Time-outs add up over the cases, so each one waits for the count to rise. The link stays
        // usable after a time-out.
        const int before = events.timeouts;
        const double start = now();
        link->sendCommand(QStringLiteral("AT\r"));
        ASSERT_TRUE(runUntil([&] { return events.timeouts > before; }, 40.0, 0.05)) << c.what;
        EXPECT_NEAR(events.timeoutAt - start, c.seconds, 0.1) << c.what;
    }
}

TEST_F(RFCommDeviceTest, WillCloseCallbackReplacesTheClosedMessage)
{
    addPhone();
    for (const bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback);
        // Reset for the second pass, as open() expects exactly one successful open.
        events = Events();
        auto link = SLTRFCommDevice::initWithDeviceAddress(kPhone);
        open(*link);
        coretest::WillCloseRecorder willClose;
        if (withCallback)
            link->setWillCloseCallback(&willClose);
        link->close();
        // Leaves time for a closed message that is sent late.
        runFor(0.5);
        // Exactly one of the two is told: the callback if it is set, otherwise the delegate.
        EXPECT_EQ(willClose.channels.size(), withCallback ? 1 : 0);
        EXPECT_EQ(events.closed, withCallback ? 0 : 1);
        EXPECT_FALSE(link->isOpen());
    }
}

// The same two commands as over the serial port, but the family now also decides which channel of
// the phone is opened.
TEST_F(RFCommDeviceTest, QueueOverBluetooth)
{
    addPhone();
    for (const char* family : {"lg", "lg2"}) {
        SCOPED_TRACE(family);
        SLTCommDeviceCommandQueue queue;
        ResultRecorder results;
        queue.setDelegate(&results);
        queue.setDeviceType(kDeviceTypeBluetooth);
        queue.setDeviceAddress(kPhone);
        queue.setFamily(QLatin1String(family));
        const bool lg2 = QLatin1String(family) == QLatin1String("lg2");
        queue.addCommands(
            {lg2 ? command(44, "ObexConnect", hex("00 80 00 10 11 00 40 00 4A 00 09 4C 69 6E 75 78 00"))
                 : command(45, "init"),
             command(44, "frame", hex("AA BB"))});
        ASSERT_TRUE(runUntil([&] { return results.notifications.size() == 2; }, 10.0, 0.05));
        // The cast relies on the Bluetooth device type set above, for which the machine makes this
        // kind of transport.
        const auto* link = static_cast<SLTRFCommDevice*>(queue.machine().commDevice());
        ASSERT_NE(link, nullptr);
        // "lg2" takes the phone's LG port on channel 3, while "lg" goes through channel 1.
        EXPECT_EQ(link->channelID(), lg2 ? 3 : 1);
        EXPECT_EQ(results.notifications[1].userInfo.value(k(kSLTCommDeviceCommandQueueCommandRawResult)).toByteArray(),
                  hex("FF AA BB 7E"));
        // Stopped before the next family connects to the same phone, and before results, declared
        // after the queue, is destroyed.
        queue.fullStop();
    }
}

TEST_F(RFCommDeviceTest, FloodWhileNoCommandWaitsClosesTheLink)
{
    // The phone end of the channel is this test's own socket.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int phone = ends[0];
    stack->addDevice(kPhone, QStringLiteral("LG"), true, {record(0x1103, 1)});
    // Hands the socket over once and leaves -1 behind, so a second open would fail and the end of
    // the test knows whether it still owns the descriptor.
    stack->setChannelConnector(kPhone, 1, [&] { return std::exchange(ends[1], -1); });

    SLTCommDeviceCommandQueue queue;
    ResultRecorder results;
    queue.setDelegate(&results);
    queue.setDeviceType(kDeviceTypeBluetooth);
    queue.setDeviceAddress(kPhone);
    queue.setFamily(QStringLiteral("lg"));
    queue.addCommand(command(44, "frame", hex("AA")));
    char frame[3];
    // One payload byte between FF and 7E makes three bytes. The receive does not block, as the
    // link writes from the event loop that this wait drives.
    ASSERT_TRUE(runUntil([&] { return ::recv(phone, frame, sizeof frame, MSG_DONTWAIT) == 3; }, 5.0, 0.05));
    const QByteArray reply = hex("FF BB 7E");
    ASSERT_EQ(::send(phone, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL), reply.size());
    // The command has its answer and the link stays up, which is the idle state the flood needs.
    ASSERT_TRUE(runUntil([&] { return results.notifications.size() == 1 && queue.isConnected(); }, 5.0, 0.05));

    // Idle now; the phone sends on and on.
    KitLogCapture log;
    // The fill byte is neither FF nor 7E, so no frame begins or ends in the flood.
    const QByteArray piece(64 * 1024, '\x55');
    qint64 sent = 0;
    // The second condition ends the loop even if the link never closes; the checks below then fail
    // instead of the test hanging.
    while (queue.isConnected() && sent < 4 * MultiCommDevice::kMaxBufferedBytes) {
        // A full socket buffer gives EAGAIN instead of blocking, and runFor below then lets the
        // link read. MSG_NOSIGNAL turns a closed peer into an error, which ends the loop, instead
        // of a signal.
        const ssize_t n = ::send(phone, piece.constData(), size_t(piece.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (errno != EAGAIN)
            break;
        runFor(0.01);
    }
    EXPECT_FALSE(queue.isConnected());
    // Counts what the socket accepted, including bytes the link had not read yet, so the bound is
    // above the buffer limit itself.
    EXPECT_LE(sent, 2 * MultiCommDevice::kMaxBufferedBytes);
    EXPECT_TRUE(log.contains(QStringLiteral("StateMachine read error, link closed")));
    // Still only the answer to the command: the closing of an idle link adds no result.
    EXPECT_EQ(results.notifications.size(), 1);
    ::close(phone);
    // Closed here only if the connector never gave it away.
    if (ends[1] >= 0)
        ::close(ends[1]);
}
