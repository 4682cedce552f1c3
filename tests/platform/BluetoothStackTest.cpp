/*
 * Drives the simulated Bluetooth stack through service look-ups, SDP queries, RFCOMM channels,
 * link loss and pairing removal, and checks the BlueZ backend's conversions and its answers
 * without an adapter. A typical test describes a phone to the stack, fetches its device object,
 * starts an operation and runs virtual time until a callback or delegate event reports the
 * outcome. The returned status of an asynchronous call tells only whether it began; the callback
 * tells how it ended. Channel bytes travel over socket pairs whose far ends the fixture keeps.
 * Delays, failures and reach are set on the stack before the call they shall affect.
 */
#include "platform/IOReturn.h"
#include "platform/bluetooth/BluetoothStackBlueZ.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"

#include "TestFiles.h"
#include "VirtualTime.h"

#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDir>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

const QString kPhone = QStringLiteral("00:12:34:56:78:9a");

// Passing std::nullopt as the channel builds a record that names a service but gives no RFCOMM
// channel, a case the look-ups have to pass over.
SdpServiceRecord record16(quint16 uuid, std::optional<quint8> channel, const QString& name = {})
{
    return SdpServiceRecord::make({BluetoothUuid::uuid16(uuid)}, name, channel);
}

SdpServiceRecord record128(const char* uuid, std::optional<quint8> channel, const QString& name = {})
{
    return SdpServiceRecord::make({BluetoothUuid::fromString(QLatin1String(uuid))}, name, channel);
}

// Events of one channel, as its delegate saw them.
struct Recorder : RfcommChannelDelegate {
    // Received pieces are joined, so tests compare the byte stream and not how it was cut up.
    QByteArray data;
    // One status for each completed open, 0 for success; an empty list means that no open event
    // came.
    QList<int> opens;
    int closes = 0;
    // Pairs of the caller's reference and the status, in the order the writes completed.
    QList<std::pair<quint64, int>> writes;
    void rfcommChannelData(RfcommChannel&, const QByteArray& d) override { data += d; }
    void rfcommChannelOpenComplete(RfcommChannel&, int status) override { opens.append(status); }
    void rfcommChannelClosed(RfcommChannel&) override { ++closes; }
    void rfcommChannelWriteComplete(RfcommChannel&, quint64 reference, int status) override
    {
        writes.append({reference, status});
    }
};

// Installs a fresh simulated stack as the shared one for each test and keeps the phone's ends of
// the channels' sockets.
class SimulatedStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = std::make_shared<BluetoothStackSimulated>();
        // btDeviceForAddress() is handed no stack, so the tests that call it depend on a shared
        // one being set.
        BluetoothStack::setShared(stack);
    }
    void TearDown() override
    {
        // The shared pointer outlives a test, so it is cleared here; otherwise the next test could
        // meet this one's phones.
        BluetoothStack::setShared(nullptr);
        for (int fd : peers)
            ::close(fd);
    }

    // The phone behind channel answers on a socket pair; the test holds the
    // phone's end.
    void connectChannel(quint8 channel)
    {
        // The connector makes a new socket pair for each open, so peers.last() belongs to the
        // latest one. The stack receives pair[0] and the fixture closes only pair[1]. An answer of
        // -1 reports that no connection could be made.
        stack->setChannelConnector(kPhone, channel, [this] {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                return -1;
            peers.append(pair[1]);
            return pair[0];
        });
    }
    // Reads from the newest channel's far end. A stream socket may deliver fewer bytes than asked
    // for, hence the loop. read() blocks while nothing has arrived, so size should not exceed what
    // the channel has sent or will have sent by then.
    QByteArray readPeer(int size)
    {
        QByteArray bytes(size, '\0');
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::read(peers.last(), bytes.data() + done, size_t(size - done));
            if (n <= 0)
                break;
            done += n;
        }
        // An end of stream or an error leaves the result short; cutting at done keeps the zero
        // filling out of it.
        return bytes.left(done);
    }

    std::shared_ptr<BluetoothDevice> phone() { return stack->deviceWithAddressString(kPhone); }

    std::shared_ptr<BluetoothStackSimulated> stack;
    QList<int> peers;
};

} // namespace

TEST_F(SimulatedStackTest, LookupsFallBackAsPhonesNeedIt)
{
    struct Case {
        const char* what;
        QList<SdpServiceRecord> records;
        // Expected channels in the order of the checks below; 255 is the value of
        // kNoRfcommChannel.
        quint8 dun, serial, push, pcSuite, syncML, pcSuiteOrFTP, withUuid1105;
    };
    const SdpServiceRecord serial = record16(0x1101, 2);
    const SdpServiceRecord dun = record16(0x1103, 1);
    const SdpServiceRecord ftp = record16(0x1106, 10);
    const SdpServiceRecord push = record16(0x1105, 9);
    const SdpServiceRecord pcSuite = record128(kPCSuiteServiceUuid, 15);
    const SdpServiceRecord syncML = record128(kSyncMLClientUuid, 11);
    // DUN falls back to the serial port: without a DUN record, or with one lacking a channel,
    // dunChannel() gives 2. channelWithUUID() for 0x1105 falls back the same way, while
    // obexObjectPushChannel() does not and gives 255. pcSuiteOrFTPChannel() prefers the PC-suite
    // channel 15 and takes FTP's 10 only when that is absent.
    const Case cases[] = {
        {"everything", {serial, dun, ftp, push, pcSuite, syncML}, 1, 2, 9, 15, 11, 15, 9},
        {"no DUN", {serial, ftp}, 2, 2, 255, 255, 255, 10, 2},
        {"neither DUN nor serial", {ftp}, 255, 255, 255, 255, 255, 10, 255},
        {"DUN without a channel", {record16(0x1103, std::nullopt), serial}, 2, 2, 255, 255, 255, 255, 2},
        {"nothing", {}, 255, 255, 255, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        // Adding the same address again replaces the records of the case before. Without a fifth
        // argument the records are known at once, with no query needed.
        stack->addDevice(kPhone, QStringLiteral("Phone"), true, c.records);
        const BluetoothDevice& device = *phone();
        EXPECT_EQ(dunChannel(device), c.dun) << c.what;
        EXPECT_EQ(serialPortChannel(device), c.serial) << c.what;
        EXPECT_EQ(obexObjectPushChannel(device), c.push) << c.what;
        EXPECT_EQ(nokiaPCSuiteChannel(device), c.pcSuite) << c.what;
        EXPECT_EQ(syncMLChannel(device), c.syncML) << c.what;
        EXPECT_EQ(pcSuiteOrFTPChannel(device), c.pcSuiteOrFTP) << c.what;
        EXPECT_EQ(channelWithUUID(device, 0x1105), c.withUuid1105) << c.what;
    }
}

TEST_F(SimulatedStackTest, PCSuiteSerialIsANamedSerialPortRecord)
{
    // Named "Nokia PC Suite", first UUID the Serial Port one: served.
    stack->addDevice(kPhone, QString(), false,
                     {record16(0x1101, 3, QStringLiteral("COM 1")),
                      record16(0x1101, 14, QStringLiteral("Nokia PC Suite"))});
    // Both records carry UUID 0x1101, so the name decides: channel 3 comes first in the list but
    // is passed over for 14.
    EXPECT_EQ(nokiaPCSuiteChannelOrPCSuiteSerial(*phone()), 14);
    // The same name over another service, or without a channel: not served.
    stack->addDevice(kPhone, QString(), false,
                     {record16(0x1103, 4, QStringLiteral("Nokia PC Suite")),
                      record16(0x1101, std::nullopt, QStringLiteral("Nokia PC Suite"))});
    EXPECT_EQ(nokiaPCSuiteChannelOrPCSuiteSerial(*phone()), kNoRfcommChannel);
    // The PC-suite service comes first.
    stack->addDevice(kPhone, QString(), false,
                     {record16(0x1101, 14, QStringLiteral("Nokia PC Suite")), record128(kPCSuiteServiceUuid, 15)});
    // The named serial record would give 14, but the service with its own UUID wins although it is
    // listed second.
    EXPECT_EQ(nokiaPCSuiteChannelOrPCSuiteSerial(*phone()), 15);
}

TEST(QuorBluetoothExtensionsTest, FirstUuidOfARecord)
{
    SdpServiceRecord record;
    // An integer attribute holds no UUID, so the record yields none at all.
    record.attributes.insert(0x0000, SdpElement::unsignedInt(0x10000, 4));
    EXPECT_FALSE(getUUIDForServiceRecord(record));
    // A sequence or alternative gives the first UUID directly inside it.
    SdpElement alternative = SdpElement::sequence(
        {SdpElement::text(QStringLiteral("x")), SdpElement::uuid(BluetoothUuid::uuid16(0x1106))});
    // Built as a sequence and then relabelled. Its first element is a text, which the search skips
    // to reach 0x1106.
    alternative.type = SdpElement::Alternative;
    record.attributes.insert(0x0003, alternative);
    EXPECT_EQ(getUUIDForServiceRecord(record), BluetoothUuid::uuid16(0x1106));
    // Attribute 0x0001 comes before 0x0003, so its UUID 0x1101 now takes precedence over 0x1106,
    // although it was inserted later.
    record.attributes.insert(0x0001, SdpElement::sequence({SdpElement::uuid(BluetoothUuid::uuid16(0x1101))}));
    EXPECT_EQ(getUUIDForServiceRecord(record), BluetoothUuid::uuid16(0x1101));
    // A UUID attribute of its own counts as well, in attribute order.
    record.attributes.insert(0x0000, SdpElement::uuid(BluetoothUuid::uuid16(0x1103)));
    EXPECT_EQ(getUUIDForServiceRecord(record)->description(), QLatin1String("<1103>"));
}

TEST_F(SimulatedStackTest, DeviceForAddressNeedsAUsableAddress)
{
    // A null string, an empty one and an address with too few parts each give a null device.
    for (const QString& bad : {QString(), QStringLiteral(""), QStringLiteral("12:34")})
        EXPECT_EQ(btDeviceForAddress(bad), nullptr) << bad.toStdString();
    const auto device = btDeviceForAddress(kPhone);
    ASSERT_NE(device, nullptr);
    // Separators and letter case make no difference: both spellings lead to the very same object,
    // since the pointers are compared. addressString() then gives the form with dashes and
    // lower-case letters.
    EXPECT_EQ(device, btDeviceForAddress(QStringLiteral("00-12-34-56-78-9A")));
    EXPECT_EQ(device->addressString(), QLatin1String("00-12-34-56-78-9a"));
}

TEST_F(SimulatedStackTest, SdpQueryReplacesTheRecordsAndEndsWithinItsLimit)
{
    // The final false holds the records back until a query fetches them. The name and the paired
    // state are known at once all the same.
    stack->addDevice(kPhone, QStringLiteral("V3"), true, {record16(0x1103, 1)}, false);
    const auto device = phone();
    EXPECT_EQ(device->name(), QLatin1String("V3"));
    EXPECT_TRUE(device->isPaired());
    EXPECT_FALSE(device->hasServiceRecords());
    EXPECT_EQ(dunChannel(*device), kNoRfcommChannel) << "the look-ups never query";
    EXPECT_EQ(stack->sdpQueryCount(kPhone), 0);

    // The answer is due after 3 seconds: at 2.9 nothing may have come, and one more second must be
    // enough.
    stack->setSdpDelay(3.0);
    std::optional<int> status;
    // A return of 0 means that the query has started; its result goes to the callback.
    ASSERT_EQ(device->performSdpQuery([&](int s) { status = s; }), 0);
    testing_support::runFor(2.9);
    EXPECT_FALSE(status);
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, 1.0));
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(dunChannel(*device), 1);

    // A failed query keeps the records read before.
    stack->failSdpQueries(kPhone, kIOReturnError);
    status.reset();
    ASSERT_EQ(device->performSdpQuery([&](int s) { status = s; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, 5.0));
    EXPECT_EQ(*status, kIOReturnError);
    EXPECT_EQ(dunChannel(*device), 1);

    // A query the stack never answers ends with a time-out.
    stack->setSdpDelay(bluetooth::kSdpQueryTimeLimit + 100);
    status.reset();
    ASSERT_EQ(device->performSdpQuery([&](int s) { status = s; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, bluetooth::kSdpQueryTimeLimit + 1));
    EXPECT_EQ(*status, kIOReturnTimeout);
    testing_support::runFor(110);   // the late answer changes nothing
    EXPECT_EQ(*status, kIOReturnTimeout);

    // A phone out of reach and a machine without adapter.
    status.reset();
    // An address never added still gives a device object; only the query shows that nobody is
    // there.
    auto absent = stack->deviceWithAddressString(QStringLiteral("00:00:00:00:00:01"));
    // With the long delay still in force, the status could not arrive within the one second
    // allowed below.
    stack->setSdpDelay(0);
    ASSERT_EQ(absent->performSdpQuery([&](int s) { status = s; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, 1.0));
    EXPECT_EQ(*status, bluetooth::kPageTimeout);
    stack->setHasAdapter(false);
    // No adapter means that no query starts: the error is the return value, and the callback may
    // be left out.
    EXPECT_EQ(device->performSdpQuery(), kIOReturnNoDevice);
}

TEST_F(SimulatedStackTest, RecordsAreKeptAcrossRuns)
{
    QTemporaryDir folder;
    const QString cache = folder.filePath(QStringLiteral("BluetoothServices.plist"));
    // The cache file has to be set before the query, whose result is what gets stored.
    stack->setRecordCacheFile(cache);
    const QList<SdpServiceRecord> records{record16(0x1103, 1), record128(kSyncMLClientUuid, 11)};
    stack->addDevice(kPhone, QStringLiteral("V3"), true, records, false);
    bool done = false;
    ASSERT_EQ(phone()->performSdpQuery([&](int) { done = true; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return done; }, 1.0));

    // This stack is told of no phone, so what it knows about kPhone can come only from the cache
    // file.
    auto nextRun = std::make_shared<BluetoothStackSimulated>();
    nextRun->setRecordCacheFile(cache);
    const auto device = nextRun->deviceWithAddressString(kPhone);
    EXPECT_TRUE(device->hasServiceRecords());
    EXPECT_TRUE(device->services() == records);
    EXPECT_EQ(syncMLChannel(*device), 11);

    // A damaged entry is skipped; the others are read.
    QByteArray text = testing_support::readFile(cache);
    // The z is not a hexadecimal digit, so the address can no longer be read. It is the only
    // entry, and nothing remains.
    text.replace("00-12-34-56-78-9a", "00-12-34-56-78-9z");
    testing_support::writeFile(cache, text);
    EXPECT_TRUE(BluetoothStack::readRecordFile(cache).isEmpty());
    // A file that cannot be parsed at all gives an empty result too, so a ruined cache costs no
    // more than new queries.
    testing_support::writeFile(cache, "not a property list");
    EXPECT_TRUE(BluetoothStack::readRecordFile(cache).isEmpty());
}

TEST_F(SimulatedStackTest, ChannelCarriesBytesBothWaysInMtuPieces)
{
    testing_support::OutsideInputScope outside;
    stack->addDevice(kPhone, QStringLiteral("V3"), true, {record16(0x1103, 1)});
    // Set before the channel opens, since the opened channel is expected to report this value as
    // its MTU.
    stack->setMtu(100);
    connectChannel(1);
    Recorder events;
    std::shared_ptr<RfcommChannel> channel;
    // The channel object is handed out while the open is still running, so it exists before
    // isOpen() turns true.
    ASSERT_EQ(phone()->openRfcommChannelAsync(1, &events, &channel), 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(channel->isOpen());
    ASSERT_TRUE(testing_support::runUntil([&] { return !events.opens.isEmpty(); }, 1.0));
    EXPECT_EQ(events.opens, QList<int>{0});
    EXPECT_TRUE(channel->isOpen());
    EXPECT_EQ(channel->mtu(), 100);

    // One byte over the MTU of 100 is refused as a whole. None of it reaches the phone, as
    // readPeer() below finds the two commands straight away.
    EXPECT_EQ(channel->writeSync(QByteArray(101, 'x').constData(), 101), kIOReturnError);
    EXPECT_EQ(channel->writeSync("AT\r", 3), 0);
    // The 77 is the caller's own reference, which comes back with the write's completion event.
    EXPECT_EQ(channel->writeAsync("ATI\r", 4, 77), 0);
    // Three bytes from the synchronous write and four from the asynchronous one make 7, in the
    // order they were written.
    EXPECT_EQ(readPeer(7), QByteArray("AT\rATI\r"));
    ASSERT_TRUE(testing_support::runUntil([&] { return !events.writes.isEmpty(); }, 1.0));
    EXPECT_EQ(events.writes.first(), std::make_pair(quint64(77), 0));

    ASSERT_EQ(::write(peers.last(), "\r\nOK\r\n", 6), 6);
    // The wait goes by the total size because the six bytes may arrive in more than one event.
    ASSERT_TRUE(testing_support::runUntil([&] { return events.data.size() == 6; }, 2.0));
    EXPECT_EQ(events.data, QByteArray("\r\nOK\r\n"));

    // The phone hangs up.
    ::close(peers.takeLast());
    ASSERT_TRUE(testing_support::runUntil([&] { return events.closes == 1; }, 2.0));
    EXPECT_FALSE(channel->isOpen());
    // Once the phone has hung up, the channel counts as closed: writing fails, and so does closing
    // it again.
    EXPECT_EQ(channel->writeSync("AT\r", 3), kIOReturnNotOpen);
    EXPECT_EQ(channel->closeChannel(), kIOReturnNotOpen);
}

TEST_F(SimulatedStackTest, OpenFailuresAndTimeLimits)
{
    stack->addDevice(kPhone, QStringLiteral("V3"), true, {record16(0x1103, 1)});
    connectChannel(1);
    Recorder events;
    std::shared_ptr<RfcommChannel> channel;

    // A synchronous open that fails answers its status, and nothing follows.
    stack->failOpens(kPhone, bluetooth::kPageTimeout);
    EXPECT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), bluetooth::kPageTimeout);
    // A failed synchronous open leaves no channel behind. The second of running below would bring
    // out an open event if one had been queued.
    EXPECT_EQ(channel, nullptr);
    testing_support::runFor(1.0);
    EXPECT_TRUE(events.opens.isEmpty());

    // An asynchronous one tells it through the event.
    stack->failOpens(kPhone, kIOReturnError);
    ASSERT_EQ(phone()->openRfcommChannelAsync(1, &events, &channel), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return !events.opens.isEmpty(); }, 1.0));
    EXPECT_EQ(events.opens, QList<int>{kIOReturnError});

    // A channel nobody listens on, a phone out of reach.
    events.opens.clear();
    // Only channel 1 has a connector. The phone is there but channel 5 is not, which gives
    // kIOReturnError, whereas an absent phone gives kPageTimeout.
    EXPECT_EQ(phone()->openRfcommChannelSync(5, &events, &channel), kIOReturnError);
    auto absent = stack->deviceWithAddressString(QStringLiteral("00:00:00:00:00:01"));
    EXPECT_EQ(absent->openRfcommChannelSync(1, &events, &channel), bluetooth::kPageTimeout);

    // An open that never completes ends at the limit.
    stack->setOpenDelay(bluetooth::kRfcommOpenTimeLimit + 50);
    const double start = Clock::instance().now();
    // The synchronous open lets virtual time run by itself, so the clock shows how long the call
    // waited.
    EXPECT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), kIOReturnTimeout);
    EXPECT_NEAR(Clock::instance().now() - start, bluetooth::kRfcommOpenTimeLimit, 0.5);
    ASSERT_EQ(phone()->openRfcommChannelAsync(1, &events, &channel), 0);
    // The wait of 40 seconds has to be longer than kRfcommOpenTimeLimit, or no event would have
    // come by then.
    ASSERT_TRUE(testing_support::runUntil([&] { return !events.opens.isEmpty(); }, 40.0));
    EXPECT_EQ(events.opens, QList<int>{kIOReturnTimeout});

    // Closed while opening: a closed event, no open event.
    events = {};
    ASSERT_EQ(phone()->openRfcommChannelAsync(1, &events, &channel), 0);
    EXPECT_EQ(channel->closeChannel(), 0);
    // The open would complete at the limit plus 50 seconds. The limit is under 40, as the wait
    // above shows, so 100 seconds run past both moments.
    testing_support::runFor(100);
    EXPECT_EQ(events.closes, 1);
    EXPECT_TRUE(events.opens.isEmpty());

    stack->setHasAdapter(false);
    EXPECT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), kIOReturnNoDevice);
    EXPECT_EQ(phone()->openConnection(), kIOReturnNoDevice);
}

TEST_F(SimulatedStackTest, EventsOfAChannelGoneOrWithoutDelegateReachNobody)
{
    testing_support::OutsideInputScope outside;
    stack->addDevice(kPhone, QString(), false, {});
    connectChannel(1);
    // Kept on the heap so that the recorder can be destroyed while its channel lives on.
    auto events = std::make_unique<Recorder>();
    std::shared_ptr<RfcommChannel> channel;
    ASSERT_EQ(phone()->openRfcommChannelSync(1, events.get(), &channel), 0);
    // The channel was given a plain pointer, so it must be told to forget the recorder before that
    // is destroyed.
    channel->setDelegate(nullptr);
    events.reset();
    testing_support::runFor(0.5);
    // Opening without a delegate is allowed; the outcome then has nobody to go to.
    ASSERT_EQ(phone()->openRfcommChannelAsync(1, nullptr, &channel), 0);
    channel.reset();   // dropped while the open runs
    testing_support::runFor(0.5);
}

// A phone that goes away while the program uses its link is reported lost to
// every handler, once, on a later pass; one the program was not using (or had
// let go of) is not; the phone answers again once it is back in reach.
TEST_F(SimulatedStackTest, APhoneGoneWhileItsLinkIsInUseIsReportedLost)
{
    testing_support::OutsideInputScope outside;
    stack->addDevice(kPhone, QStringLiteral("V3"), true, {record16(0x1103, 1)});
    connectChannel(1);
    QList<BluetoothAddress> heard;
    QList<BluetoothAddress> removedHeard;
    // The handlers refer to local lists, and the token is what allows them to be removed before
    // those lists go.
    const int token = stack->addLinkLossHandler([&](const BluetoothAddress& a) { heard.append(a); });
    const int removed = stack->addLinkLossHandler([&](const BluetoothAddress& a) { removedHeard.append(a); });
    stack->removeLinkLossHandler(removed);
    // Runs later passes so that queued losses are told, then gives the total heard so far, not the
    // number of new ones. The test therefore expects 0, 0, 1, 2 and 2.
    const auto lost = [&] {
        testing_support::runFor(0.5);
        return heard.size();
    };

    // Nothing in use: the phone leaving tells nothing.
    stack->dropLink(kPhone);
    EXPECT_EQ(lost(), 0);
    // dropLink() leaves the phone out of reach, so it has to be brought back before the next open.
    stack->setInReach(kPhone, true);

    // A channel the program closed itself is not in use.
    Recorder closedEvents;
    std::shared_ptr<RfcommChannel> closed;
    ASSERT_EQ(phone()->openRfcommChannelSync(1, &closedEvents, &closed), 0);
    EXPECT_TRUE(phone()->hasChannelsInUse());
    EXPECT_TRUE(phone()->hasOpenChannels());
    EXPECT_EQ(closed->closeChannel(), 0);
    EXPECT_FALSE(phone()->hasChannelsInUse());
    stack->dropLink(kPhone);
    EXPECT_EQ(lost(), 0);
    stack->setInReach(kPhone, true);

    // An open channel: it closes, and the loss is told after the call.
    Recorder events;
    std::shared_ptr<RfcommChannel> channel;
    ASSERT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), 0);
    stack->dropLink(kPhone);
    // Checked before any pass has run: the handlers must not be called from within dropLink().
    EXPECT_TRUE(heard.isEmpty()) << "told on a later pass";
    EXPECT_EQ(lost(), 1);
    EXPECT_EQ(heard.first(), *BluetoothAddress::fromString(kPhone));
    EXPECT_TRUE(removedHeard.isEmpty());
    EXPECT_EQ(events.closes, 1);
    EXPECT_TRUE(channel->wasClosedByPeer());
    // In use and open are different questions. A channel ended by the phone stays in use while the
    // program holds it, but a channel the program closed itself does not.
    EXPECT_TRUE(phone()->hasChannelsInUse()) << "its owner still holds the channel the phone ended";
    EXPECT_FALSE(phone()->hasOpenChannels());
    EXPECT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), bluetooth::kPageTimeout);
    // Letting go of the dead channel leaves the baseband link as the only thing in use for the
    // next step.
    channel.reset();

    // A baseband link alone counts too.
    stack->setInReach(kPhone, true);
    ASSERT_EQ(phone()->openConnection(), 0);
    stack->dropLink(kPhone);
    EXPECT_EQ(lost(), 2);
    EXPECT_FALSE(phone()->isConnected());

    // Back: the phone answers, and a removed handler hears nothing more.
    stack->setInReach(kPhone, true);
    ASSERT_EQ(phone()->openRfcommChannelSync(1, &events, &channel), 0);
    stack->removeLinkLossHandler(token);
    stack->dropLink(kPhone);
    // An open channel is lost here as well, yet the total stays at 2 because the handler has been
    // removed.
    EXPECT_EQ(lost(), 2);
}

// The last phone object going and a new one coming removes the last handler
// and adds one again: the backend must not start a second watch of its links.
TEST(BluetoothStackLinkWatch, TheBackendStartsWatchingItsLinksOnceWhateverTheHandlersDo)
{
    // Counts the calls of linkWatchNeeded(), the hook through which the stack asks its backend to
    // watch links.
    struct CountingStack : BluetoothStackSimulated {
        int watchesStarted = 0;
        void linkWatchNeeded() override { ++watchesStarted; }
    };
    CountingStack stack;
    EXPECT_EQ(stack.watchesStarted, 0) << "nothing watched before anyone listens";
    // Each round goes from no handler to two and back to none. Starting a watch whenever the first
    // handler arrives would count 3; the stack has to remember that one is already running.
    for (int round = 0; round < 3; ++round) {
        const int first = stack.addLinkLossHandler([](const BluetoothAddress&) {});
        const int second = stack.addLinkLossHandler([](const BluetoothAddress&) {});
        stack.removeLinkLossHandler(first);
        stack.removeLinkLossHandler(second);
    }
    EXPECT_EQ(stack.watchesStarted, 1);
}

TEST_F(SimulatedStackTest, DeviceFilesDescribePhonesAndTheirSockets)
{
    // One record is spelled out in fields and the other given as the hexadecimal form of an
    // encoded record. The channels entry ties a channel number to the path of a local socket.
    const QByteArray good = R"({"devices": [{"address": "00:12:34:56:78:9a", "name": "V3", "paired": true,
        "records": [{"name": "Dial-up Networking", "uuids": ["0x1103"], "channel": 1},
                    {"sdp": ")" + sdp::encodeRecord(record16(0x1101, 2)).toHex() + R"("}],
        "channels": {"1": "/nonexistent/phonesim.sock"}}]})";
    QString error;
    ASSERT_TRUE(stack->loadDevices(good, &error)) << error.toStdString();
    const auto device = phone();
    EXPECT_EQ(device->name(), QLatin1String("V3"));
    // Records from a file are held back like those added with a final false, until a query reads
    // them.
    EXPECT_FALSE(device->hasServiceRecords());
    bool done = false;
    ASSERT_EQ(device->performSdpQuery([&](int) { done = true; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return done; }, 1.0));
    EXPECT_EQ(dunChannel(*device), 1);
    EXPECT_EQ(serialPortChannel(*device), 2);
    // Nobody listens on the socket: the phone does not answer.
    Recorder events;
    std::shared_ptr<RfcommChannel> channel;
    // A connector exists for channel 1 but cannot connect, so the phone seems absent. That differs
    // from a channel without a connector, which gives kIOReturnError.
    EXPECT_EQ(device->openRfcommChannelSync(1, &events, &channel), bluetooth::kPageTimeout);

    // Among the faults are an empty text, a list at the top level, a short address, a channel of
    // 300 that does not fit a quint8, and a channel key that is no number.
    const char* bad[] = {
        "", "[]", "{\"devices\": [{\"address\": \"12:34\"}]}",
        R"({"devices": [{"address": "00:12:34:56:78:9b", "records": [{"uuids": ["0x11"]}]}]})",
        R"({"devices": [{"address": "00:12:34:56:78:9b", "records": [{"uuids": ["0x1101"], "channel": 300}]}]})",
        R"({"devices": [{"address": "00:12:34:56:78:9b", "records": [{"sdp": "35"}]}]})",
        R"({"devices": [{"address": "00:12:34:56:78:9b", "channels": {"x": "/tmp/s"}}]})",
    };
    for (const char* text : bad) {
        // Emptied before each load, so a message found afterwards belongs to this text and not to
        // the one before.
        error.clear();
        EXPECT_FALSE(stack->loadDevices(text, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    EXPECT_TRUE(stack->deviceWithAddressString(QStringLiteral("00:12:34:56:78:9b"))->name().isEmpty());
}

TEST(BlueZStackTest, RecordsFromQtServiceInfo)
{
    QBluetoothServiceInfo info;
    info.setServiceName(QStringLiteral("Dial-up Networking"));
    info.setServiceUuid(QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::DialupNetworking));
    // The protocol list is a sequence of sequences, one for each protocol. The RFCOMM entry
    // carries its channel, 4, right after the UUID, and rfcommChannelID() has to find it there.
    QBluetoothServiceInfo::Sequence protocols;
    protocols << QVariant::fromValue(QBluetoothServiceInfo::Sequence()
                                     << QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::ProtocolUuid::L2cap)));
    protocols << QVariant::fromValue(QBluetoothServiceInfo::Sequence()
                                     << QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::ProtocolUuid::Rfcomm))
                                     << QVariant::fromValue(quint8(4)));
    info.setAttribute(QBluetoothServiceInfo::ProtocolDescriptorList, protocols);
    info.setAttribute(0x0200, QVariant::fromValue(quint16(0x0100)));
    info.setAttribute(0x0300, QVariant::fromValue(QBluetoothUuid(QLatin1String(kPCSuiteServiceUuid))));
    // recordFromAttributes() takes a plain map of ids to values, so no adapter or real service
    // discovery is needed.
    QMap<quint16, QVariant> attributes;
    for (quint16 id : info.attributes())
        attributes.insert(id, info.attribute(id));
    const SdpServiceRecord record = BluetoothStackBlueZ::recordFromAttributes(attributes);
    EXPECT_EQ(record.serviceName(), QLatin1String("Dial-up Networking"));
    EXPECT_EQ(record.rfcommChannelID(), 4);
    EXPECT_TRUE(record.hasUuid(BluetoothUuid::uuid16(0x1103)));
    // This UUID stands only in attribute 0x0300, so hasUuid() has to search beyond the service's
    // own UUID.
    EXPECT_TRUE(record.hasUuid(BluetoothUuid::fromString(QLatin1String(kPCSuiteServiceUuid))));
    // The width is kept along with the value: a quint16 becomes an unsigned integer of 2 bytes.
    EXPECT_EQ(record.attributes.value(0x0200), SdpElement::unsignedInt(0x0100, 2));
    // The record survives the cache's binary form.
    EXPECT_TRUE(sdp::decodeRecord(sdp::encodeRecord(record)) == record);
    // Values of types SDP does not know are left out.
    attributes.insert(0x0400, QVariant::fromValue(QSize(1, 2)));
    EXPECT_FALSE(BluetoothStackBlueZ::recordFromAttributes(attributes).attributes.contains(0x0400));
}

TEST(BlueZStackTest, SocketErrorsMapToStatusValues)
{
    using E = QBluetoothSocket::SocketError;
    struct Case {
        E error;
        const char* text;
        int status;
    };
    // Different socket errors that mean the phone was not reached share kPageTimeout. A refused
    // connection gives kIOReturnError, because the phone did answer, and a remote close gives
    // kIOReturnNoDevice.
    const Case cases[] = {
        {E::HostNotFoundError, "", bluetooth::kPageTimeout},
        {E::NetworkError, "Host is down", bluetooth::kPageTimeout},
        {E::UnknownSocketError, "Connection timed out", bluetooth::kPageTimeout},
        {E::RemoteHostClosedError, "", kIOReturnNoDevice},
        {E::ServiceNotFoundError, "Connection refused", kIOReturnError},
        {E::UnsupportedProtocolError, "", kIOReturnUnsupported},
        {E::NoSocketError, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BluetoothStackBlueZ::statusForSocketError(int(c.error), QLatin1String(c.text)), c.status)
            << c.text;
}

TEST_F(SimulatedStackTest, AStalePairingFailsOnlyAuthenticatedOpensUntilItIsRemoved)
{
    stack->addDevice(kPhone, QStringLiteral("V3"), true, {});
    // The stack still counts the phone as paired, but an open that asks for authentication is
    // refused.
    stack->setStalePairing(kPhone);
    const auto device = phone();
    EXPECT_EQ(device->openConnection(0x2000), 0);
    EXPECT_TRUE(device->isConnected());
    // Closed again so that the authenticated open below starts without a link, and isConnected()
    // afterwards speaks for that open alone.
    EXPECT_EQ(device->closeConnection(), 0);
    // The second argument asks for authentication; with it the stale pairing matters, and the
    // failed open leaves no link.
    EXPECT_EQ(device->openConnection(0, true), bluetooth::kAuthenticationFailure);
    EXPECT_FALSE(device->isConnected());

    EXPECT_EQ(device->removePairing(), 0);
    EXPECT_FALSE(device->isPaired());
    EXPECT_EQ(stack->pairingRemovalCount(kPhone), 1);
    // Unpaired, the phone has no link key to refuse.
    EXPECT_EQ(device->openConnection(0, true), 0);

    // A device file says the same.
    ASSERT_TRUE(stack->loadDevices(R"({"devices": [{"address": "00:12:34:56:78:9c", "paired": true,
        "stalePairing": true}]})"));
    const auto stale = stack->deviceWithAddressString(QStringLiteral("00:12:34:56:78:9c"));
    EXPECT_EQ(stale->openConnection(0, true), bluetooth::kAuthenticationFailure);
    // Nobody there: nothing to remove, and no pairing appears.
    const auto absent = stack->deviceWithAddressString(QStringLiteral("00:12:34:56:78:9d"));
    // Being absent is found out before any authentication, hence kPageTimeout and not an
    // authentication failure.
    EXPECT_EQ(absent->openConnection(0, true), bluetooth::kPageTimeout);
}

TEST(BlueZStackTest, WithoutAnAdapterEverythingEndsAtOnceWithAnError)
{
    // This is the real backend and not the simulation, so the test can run only on a machine
    // without an adapter and is skipped elsewhere.
    auto stack = std::make_shared<BluetoothStackBlueZ>();
    if (stack->hasAdapter())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    // A device object is available even without an adapter; only the operations on it fail.
    const auto device = stack->deviceWithAddressString(kPhone);
    ASSERT_NE(device, nullptr);
    Recorder events;
    std::shared_ptr<RfcommChannel> channel;
    EXPECT_EQ(device->performSdpQuery(), kIOReturnNoDevice);
    EXPECT_EQ(device->openRfcommChannelSync(1, &events, &channel), kIOReturnNoDevice);
    // The asynchronous open reports the missing adapter by its return value as well, so a caller
    // learns of it without waiting for an event.
    EXPECT_EQ(device->openRfcommChannelAsync(1, &events, &channel), kIOReturnNoDevice);
    EXPECT_EQ(device->openConnection(), kIOReturnNoDevice);
    EXPECT_EQ(device->removePairing(), kIOReturnNoDevice);
    EXPECT_FALSE(device->isPaired());
}
