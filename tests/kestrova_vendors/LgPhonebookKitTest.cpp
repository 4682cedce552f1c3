// The LG phonebook through the organizer kit against the simulated phone,
// over a pseudo-terminal and over RFCOMM (simulated Bluetooth).
#include "CoreTestSupport.h"
#include "SimulatedBluetoothPhone.h"
#include "VirtualTime.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/VendorChains.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include "PhoneSimulator.h"
#include "ServiceRecords.h"

#include <gtest/gtest.h>

using coretest::hex;
using coretest::KitLogCapture;
using phonesim::LgPhonebook;
using phonesim::LgPort;
using platform::BluetoothStack;
using platform::BluetoothStackSimulated;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// The simulated phone is shared under this address, the kit dials it and the channel connectors
// are set on it, so all three must use the same value to meet.
const QString kPhonebookPhone = QStringLiteral("00:1c:62:aa:bb:cc");

// What the kit hands to a result callback. A missing map is a read that failed or was aborted,
// while an empty map is a valid answer. The starting code 1 is a value no test expects, so a
// result that never arrived cannot pass for a real one.
struct LgOutcome {
    std::optional<QVariantMap> data;
    int code = 1;
};

// Records the kit's reports in lists rather than keeping the last one, so a result delivered twice
// shows up as a second element.
struct LgPhonebookCallback : organizerKitAsync {
    QList<LgOutcome> reads;
    QList<LgOutcome> writes;
    QList<float> progress;
    // When set, the kit to abort at the first progress report strictly between 0 and 1. It can
    // only be set once the kit exists, and it clears itself when used.
    Kestrova* abortOnProgress = nullptr;
    void organizerKitPhonebookRead(Kestrova*, const std::optional<QVariantMap>& d, int c) override { reads.append({d, c}); }
    void organizerKitPhonebookEntriesWritten(Kestrova*, const std::optional<QVariantMap>& d, int c) override
    {
        writes.append({d, c});
    }
    void organizerKitPhonebookReadProzDone(Kestrova*, float p) override
    {
        progress.append(p);
        // The ends 0 and 1 are left out so that the abort lands in the middle of the work. The
        // pointer is emptied before the call, so a further progress report, even one raised from
        // inside the abort, does not abort again.
        if (abortOnProgress && p > 0.0f && p < 1.0f)
            std::exchange(abortOnProgress, nullptr)->abortActionAsync();
    }
};

// Builds a contact in the form the kit reads and writes. Without a number the "phone" key is
// absent altogether, not an empty list, which matters because the tests compare whole maps.
QVariantMap contact(const char* first, const char* number = nullptr)
{
    QVariantMap c{{QStringLiteral("firstname"), QLatin1String(first)}};
    if (number)
        c.insert(QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QLatin1String(number)},
                                                                   {QStringLiteral("type"), QStringLiteral("mobile")}}});
    return c;
}

// The record as the simulated phone keeps it under a slot: the kit's own encoding less its first
// four bytes. Both the seeding in store() and the checks on written entries rely on this form.
QByteArray body(const QVariantMap& c)
{
    return kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(c, 0).mid(4);
}

// Joins a simulated phone, a kit and a recording callback. A test first calls overSerial() or
// overRfcomm(), then sets up the phone's contents, then calls read() or write(). Tests that loop
// over cases must reset the callback and drop kit and phone themselves, since SetUp and TearDown
// run once per test.
class LgPhonebookKitTest : public ::testing::Test {
protected:
    void SetUp() override { kestrova::vendors::registerVendorChains(); }
    // The kit holds a pointer to cb, which is declared after it and would therefore be destroyed
    // first. Dropping the kit here ends it while its callback, its phone and the shared Bluetooth
    // stack still exist.
    void TearDown() override
    {
        kit.reset();
        BluetoothStack::setShared(nullptr);
    }

    // The profile name has to be one the simulator knows, because the result of the lookup is
    // dereferenced directly.
    void makePhone(const char* profile)
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(profile)));
    }
    void makeKit(const char* family)
    {
        kit = std::make_unique<Kestrova>();
        kit->setCallback(&cb);
        kit->setFamily(QLatin1String(family));
    }
    // The phone is started before the kit is set up, because the kit is pointed at the terminal
    // path the running simulator reports.
    void overSerial(const char* profile, const char* family)
    {
        makePhone(profile);
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        makeKit(family);
        kit->setFilename(sim->slavePath());
    }
    // There is no start() here: the phone is reached through the shared Bluetooth stack instead of
    // a terminal. That stack is global state, so it has to be cleared with setShared(nullptr)
    // before the next case or test.
    void overRfcomm(const char* profile, const char* family)
    {
        makePhone(profile);
        shareAsBluetoothPhone(*sim, QLatin1String(profile), kPhonebookPhone);
        makeKit(family);
        kit->setAddressString(kPhonebookPhone);
    }
    // Adds contacts to the phone under the given slots. A slot already in use is overwritten and
    // other slots are kept.
    void store(const QMap<int, QVariantMap>& contacts)
    {
        sim->modifyLgPhonebook([&](LgPhonebook& pb) {
            for (auto it = contacts.begin(); it != contacts.end(); ++it)
                pb.entries.insert(it.key(), body(it.value()));
        });
    }
    // Starts a read and waits until the callback holds a result. cb.reads must be empty
    // beforehand, otherwise the wait ends at once with the old result. If nothing arrives in time,
    // value(0) returns a default outcome with code 1.
    LgOutcome read(double seconds = 120.0)
    {
        kit->getPhonebookEntries();
        EXPECT_TRUE(runUntil([&] { return !cb.reads.isEmpty(); }, seconds, 0.05));
        // The condition is never true, so this simply lets another 0.3 s pass; a second report for
        // the same read would arrive here and break the count of one below.
        runUntil([] { return false; }, 0.3, 0.05);
        EXPECT_EQ(cb.reads.size(), 1);
        return cb.reads.value(0);
    }
    // The counterpart of read() for writes, with the same need for an empty cb.writes and the same
    // extra wait for a surplus report.
    LgOutcome write(const QVariantMap& entries)
    {
        kit->writePhonebookEntries(entries);
        EXPECT_TRUE(runUntil([&] { return !cb.writes.isEmpty(); }, 120.0, 0.05));
        runUntil([] { return false; }, 0.3, 0.05);
        EXPECT_EQ(cb.writes.size(), 1);
        return cb.writes.value(0);
    }
    // The opcodes of the phonebook commands the phone received.
    QList<int> phonebookOpcodes() const
    {
        QList<int> ops;
        // Byte 1 of a command is the service and byte 2 the opcode. The casts are needed because
        // char may be signed, and an opcode such as 0x92 would then come out negative.
        for (const QByteArray& c : sim->lgPhonebook().commands)
            if (quint8(c[1]) == kestrova::lg::kPhonebookService)
                ops.append(quint8(c[2]));
        return ops;
    }

    OutsideInputScope outside;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<Kestrova> kit;
    LgPhonebookCallback cb;
};

} // namespace

TEST_F(LgPhonebookKitTest, ReadEndToEndPerFamilyAndLink)
{
    const struct {
        const char* profile;
        const char* family;
        bool rfcomm;
    } cases[] = {
        {"lg", "lg", false}, {"lg2", "lg2", false}, {"lg3", "lg3", false},
        {"lg", "lg", true},  {"lg2", "lg2", true},  {"lg3", "lg3", true},
        {"lggd900", "lgGD900", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.rfcomm ? " rfcomm" : " tty"));
        // A result left from the previous case would satisfy the wait in read() immediately.
        cb = LgPhonebookCallback();
        if (c.rfcomm)
            overRfcomm(c.profile, c.family);
        else
            overSerial(c.profile, c.family);
        store({{3, contact("Ann", "+4712")}, {9, contact("Bo")}});
        const LgOutcome outcome = read();
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("3"), contact("Ann", "+4712")}, {QStringLiteral("9"), contact("Bo")}}));
        // Two entries take three listing requests: 0x91 brings the first, 0x92 the second, and one
        // more 0x92 learns that the list has ended. The order is checked as well as the set.
        EXPECT_EQ(phonebookOpcodes(), (QList<int>{0x81, 0x82, 0x2C, 0x91, 0x92, 0x92, 0xA7, 0xA0}));
        ASSERT_FALSE(cb.progress.isEmpty());
        EXPECT_FLOAT_EQ(cb.progress.last(), 1.0f);
        // Progress may repeat a value but must not fall back.
        EXPECT_TRUE(std::is_sorted(cb.progress.begin(), cb.progress.end()));
        // The kit goes first, while the phone and the stack it is connected to are still there.
        kit.reset();
        sim.reset();
        BluetoothStack::setShared(nullptr);
    }
}

TEST_F(LgPhonebookKitTest, PortOpeningAndClosingOnTheWire)
{
    overSerial("lg", "lg");
    kit->getPhonebookEntries();
    const double start = coretest::now();
    ASSERT_TRUE(runUntil([&] { return !cb.reads.isEmpty(); }, 60.0, 0.05));
    const double took = coretest::now() - start;
    const QByteArray wire = sim->received();
    // The terminal link opens with this text command; the binary frames follow it.
    ASSERT_TRUE(wire.startsWith("at$lgapp=1\r")) << wire.left(20).toHex(' ').toStdString();
    const QList<QByteArray> frames = sim->lgFramesReceived();
    // At least three, so that the two opening frames and the closing one are different frames.
    ASSERT_GE(frames.size(), 3);
    // The counter goes on from frame to frame; the close is the last frame.
    EXPECT_EQ(frames[0], hex("FF 7D DF 00 81 00 00 00 09 00 00 7E"));
    EXPECT_EQ(frames[1], hex("FF 7D DF 00 83 01 00 00 08 00 7E"));
    const QByteArray close = frames.last();
    EXPECT_EQ(close.left(5), hex("FF 7D DF 00 82"));
    // Byte 5 is the counter, which starts at 0 in the first frame. With ten frames, for example,
    // the last must carry 9, so a skipped or repeated count is noticed.
    EXPECT_EQ(quint8(close[5]), frames.size() - 1);
    // The serial close waits 2.0 s and 3.0 s before it reports.
    EXPECT_GE(took, 5.0);
    EXPECT_EQ(cb.reads.value(0).code, 0);
}

TEST_F(LgPhonebookKitTest, Lg2ConnectsWithObexOverTheLgChannel)
{
    overRfcomm("lg2", "lg2");
    // Which channel the link took: the one of the LG service record (3).
    QList<int> channels;
    // The cast holds because overRfcomm() has made the simulated stack the shared one.
    auto& stack = static_cast<BluetoothStackSimulated&>(BluetoothStack::shared());
    // Every channel of the phone's service records gets a connector that notes its use, so a
    // connection to a wrong channel would appear in the list instead of just failing. The channel
    // is captured by value because the loop variable is gone by the time a connector runs.
    for (int channel : phonesim::ServiceRecords::atChannels(QStringLiteral("lg2")))
        stack.setChannelConnector(kPhonebookPhone, quint8(channel), [this, &channels, channel] {
            channels.append(channel);
            return sim->connectSocketPair();
        });
    store({{1, contact("Ann")}});
    const LgOutcome outcome = read();
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(channels, QList<int>{3});
    // The OBEX connect request must be the first thing sent. Its length field 00 10 is 16, the
    // whole packet: seven bytes up to the packet size, then one header whose own length 00 09
    // covers its three leading bytes and six bytes of text.
    EXPECT_TRUE(sim->received().startsWith(hex("80 00 10 11 00 40 00 4A 00 09 4C 69 6E 75 78 00")));
    // The port answers in packets once the connect opened it.
    EXPECT_TRUE(sim->received().contains(hex("83 00 11 70 00 0E FF 7D DF 21 91")));
}

TEST_F(LgPhonebookKitTest, EmptyPhoneAndShortItemCount)
{
    overSerial("lg", "lg");
    sim->modifyLgPhonebook([](LgPhonebook& pb) { pb.shortItemCount = true; });
    const LgOutcome outcome = read();
    ASSERT_TRUE(outcome.data);
    // An empty phonebook is a successful read with an empty map; a missing map would mean failure.
    EXPECT_TRUE(outcome.data->isEmpty());
    EXPECT_EQ(outcome.code, 0);
    // An unknown count: the first step's progress is 1 of 10000.
    EXPECT_TRUE(cb.progress.contains(0.0f));
}

TEST_F(LgPhonebookKitTest, TheSimulatorsFilledPhonebookReadsAsItsContacts)
{
    overSerial("lg", "lg");
    sim->modifyLgPhonebook([](LgPhonebook& pb) { pb.fillContacts(3); });
    const LgOutcome outcome = read();
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.code, 0);
    QVariantMap expected;
    for (int n = 1; n <= 3; ++n) {
        // The contact with n = 1 is Given1 Family1 with number +491730000001, and it sits in slot
        // 2, because the filled contacts start one slot up. The temporary strings behind
        // qPrintable live until the statement ends, by which time contact() has copied them.
        QVariantMap c = contact(qPrintable(QStringLiteral("Given%1").arg(n)),
                                qPrintable(QStringLiteral("+4917%1").arg(30000000 + n)));
        c.insert(QStringLiteral("lastname"), QStringLiteral("Family%1").arg(n));
        expected.insert(QString::number(n + 1), c);
    }
    EXPECT_EQ(*outcome.data, expected);
}

TEST_F(LgPhonebookKitTest, EntriesSplitIntoPartsDecodeWhole)
{
    const struct {
        int parts;
        const char* family;
        bool rfcomm;
    } cases[] = {{2, "lg3", false}, {3, "lg3", false}, {3, "lg", true}, {2, "lg2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.parts) + " parts " + c.family);
        cb = LgPhonebookCallback();
        if (c.rfcomm)
            overRfcomm(c.family, c.family);
        else
            overSerial(c.family, c.family);
        // The '~' is 0x7E, the byte that closes a frame, so it only survives if it is escaped on
        // the way. The long note below gives the entry enough bytes to split, and the small entry
        // after it shows that the next one starts cleanly.
        QVariantMap big = contact("Long ~ name", "123");
        big.insert(QStringLiteral("notes"), QString(300, QLatin1Char('n')));
        store({{4, big}, {5, contact("Next")}});
        sim->modifyLgPhonebook([&](LgPhonebook& pb) { pb.parts = c.parts; });
        const LgOutcome outcome = read();
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("4"), big}, {QStringLiteral("5"), contact("Next")}}));
        kit.reset();
        sim.reset();
        BluetoothStack::setShared(nullptr);
    }
}

TEST_F(LgPhonebookKitTest, PhoneDroppingThePortEndsTheReadWithAFailure)
{
    overSerial("lg", "lg");
    store({{1, contact("Ann")}, {2, contact("Bo")}});
    // Overrides are keyed by slot. Slot 1 is still delivered normally before the port drops, and
    // the read must nevertheless return no data rather than the part it had.
    sim->modifyLgPhonebook([](LgPhonebook& pb) { pb.wireOverrides.insert(2, LgPort::kDisconnectFrame); });
    const LgOutcome outcome = read();
    EXPECT_FALSE(outcome.data);
    EXPECT_EQ(outcome.code, -1);
    // The kit must also let go of the link by itself after the failure, within five seconds of the
    // result.
    EXPECT_TRUE(runUntil([&] { return !kit->isConnected(); }, 5.0, 0.05));
}

// An entry whose fields do not decode is still an entry of the phone: the
// listing names its slot as unreadable (a caller that left it out would take
// it for deleted), and the log says which and why.
TEST_F(LgPhonebookKitTest, AnEntryThatDoesNotDecodeIsListedAsUnreadableUnderItsSlot)
{
    KitLogCapture log;
    overSerial("lg", "lg");
    store({{1, contact("Ann")}, {2, contact("Bad")}, {3, contact("Cy")}, {4, contact("Dee")}});
    sim->modifyLgPhonebook([](LgPhonebook& pb) {
        // Slot 2 too short for its fields; slot 3 with a garbled escape.
        pb.entries.insert(2, hex("41 00 00 00 00 00"));
        // A complete answer for slot 3 is built first and damaged afterwards. The bad escape goes
        // in behind the slot field, so the kit can still tell which slot to list as unreadable.
        QByteArray garbled = LgPhonebook::reply(0x21, 0x92, 0, hex("00 03 00 00 00") + body(contact("Cy")));
        garbled.insert(20, hex("7D 01"));
        pb.wireOverrides.insert(3, garbled);
    });
    const LgOutcome outcome = read();
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.data->keys(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(outcome.data->value(QStringLiteral("1")), contact("Ann"));
    EXPECT_EQ(outcome.data->value(QStringLiteral("4")), contact("Dee"));
    for (const QString slot : {QStringLiteral("2"), QStringLiteral("3")}) {
        const QVariantMap unreadable = outcome.data->value(slot).toMap();
        // The placeholder holds this one key and nothing else, so no half-decoded field can be
        // mistaken for contact data. Its value is a text that must not be empty.
        EXPECT_EQ(unreadable.keys(), QStringList{QLatin1String(kestrova::kit::kUnreadableEntryKey)}) << slot.toStdString();
        EXPECT_FALSE(unreadable.value(QLatin1String(kestrova::kit::kUnreadableEntryKey)).toString().isEmpty());
    }
    QStringList named;
    for (const QString& line : log.lines())
        if (line.startsWith(QLatin1String("LG phonebook: entry ")) && line.contains(QLatin1String("could not be read")))
            named << line.section(u' ', 3, 3);
    // Split at spaces, a line starting "LG phonebook: entry 2" has "LG", "phonebook:" and "entry"
    // as fields 0 to 2, so field 3 is the slot. Exactly the two damaged slots may be named, in
    // listing order.
    EXPECT_EQ(named, (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
}

// An entry that does not decode whose slot field is damaged too may name the
// slot of another entry: the listing cannot tell which entry the slot holds
// (nor that the damaged one's own slot is not gone), and the read fails with
// no data, whichever of the two comes first. Two whole entries naming one
// slot are left as they are.
TEST_F(LgPhonebookKitTest, AnUnreadableEntryNamingTheSlotOfAnotherEndsTheReadWithAFailure)
{
    // The entries come in the order 1, 3, 4. A damaged entry naming 4 clashes with one still to
    // come, and one naming 1 with an entry already listed, so both directions are covered.
    const struct {
        const char* name;
        int damagedSlot; // sent as the entry of slot 3, cut short
        bool fails;
    } cases[] = {{"a later entry's slot", 4, true}, {"an earlier entry's slot", 1, true}, {"a slot of its own", 3, false},
                 {"a slot no other entry names", 9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cb = LgPhonebookCallback();
        KitLogCapture log;
        overSerial("lg", "lg");
        store({{1, contact("Ann")}, {3, contact("Cy")}, {4, contact("Dee")}});
        sim->modifyLgPhonebook([&](LgPhonebook& pb) {
            // Five leading bytes with the slot in the second, then only six bytes of the real
            // record: too few to decode, while the slot itself remains readable.
            const QByteArray payload = QByteArray(1, '\0') + char(c.damagedSlot) + QByteArray(3, '\0')
                + pb.entries.value(3).left(6);
            pb.wireOverrides.insert(3, LgPhonebook::reply(0x21, 0x92, 0, payload));
        });
        const LgOutcome outcome = read();
        if (c.fails) {
            EXPECT_FALSE(outcome.data);
            EXPECT_EQ(outcome.code, -1);
            EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("which another entry names too")));
        } else {
            ASSERT_TRUE(outcome.data);
            // The damaged entry still counts. With slot 9 the listing holds 1, 9 and 4, and
            // nothing under 3.
            EXPECT_EQ(outcome.data->size(), 3);
            EXPECT_TRUE(outcome.data->value(QString::number(c.damagedSlot))
                            .toMap()
                            .contains(QLatin1String(kestrova::kit::kUnreadableEntryKey)));
        }
        kit.reset();
        sim.reset();
    }
}

TEST_F(LgPhonebookKitTest, APhoneThatKeepsSendingEntriesEndsTheReadWithAFailure)
{
    // Bounded by the stated count, or by 10,000 entries where the phone
    // stated none; one entry more ends the read with no data.
    const struct {
        bool statesCount;
        // One request more than the limit: three stated entries plus one, or 10,000 plus one. The
        // answer to that last request is what shows that the phone has gone too far.
        int entriesAsked;
    } cases[] = {{true, 4}, {false, 10001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statesCount ? "stated count" : "no count");
        cb = LgPhonebookCallback();
        KitLogCapture log;
        overSerial("lg", "lg");
        store({{1, contact("Ann")}, {2, contact("Bo")}, {3, contact("Cy")}});
        sim->modifyLgPhonebook([&](LgPhonebook& pb) {
            pb.endless = true;
            pb.shortItemCount = !c.statesCount;
        });
        // The higher limit leaves room for the 10,001 requests of the second case.
        const LgOutcome outcome = read(3600.0);
        EXPECT_FALSE(outcome.data);
        EXPECT_EQ(outcome.code, -1);
        const QList<int> ops = phonebookOpcodes();
        // The first entry is asked for with 0x91 and the following ones with 0x92, so only the sum
        // gives the number of entries asked for.
        EXPECT_EQ(ops.count(0x91) + ops.count(0x92), c.entriesAsked);
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("LG phonebook: the phone sent more than")));
        kit.reset();
        sim.reset();
    }
}

TEST_F(LgPhonebookKitTest, AListingThatEndsShortOfTheStatedCountIsAFailedRead)
{
    // The phone states 12 entries; a listing that ends before the 12th ends
    // the read with a log line and no data (the missing ones would be taken
    // for deleted). Where the phone states no count there is nothing to
    // hold the listing to.
    const struct {
        // The cases cover a listing with nothing in it, one that stops early, one that is a single
        // entry short, and one that is exactly complete.
        int endsAfter;
        bool statesCount;
        int entries; // -1: a failed read
    } cases[] = {{1, true, -1}, {0, true, -1}, {11, true, -1}, {12, true, 12}, {1, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ends after " + std::to_string(c.endsAfter) + (c.statesCount ? ", count stated" : ", no count"));
        cb = LgPhonebookCallback();
        KitLogCapture log;
        overSerial("lg", "lg");
        sim->modifyLgPhonebook([&](LgPhonebook& pb) {
            pb.fillContacts(12);
            pb.listingEndsAfter = c.endsAfter;
            pb.shortItemCount = !c.statesCount;
        });
        const LgOutcome outcome = read();
        const QString logged = log.lines().join(QLatin1Char('\n'));
        if (c.entries < 0) {
            EXPECT_FALSE(outcome.data);
            EXPECT_EQ(outcome.code, -1);
            EXPECT_TRUE(logged.contains(QStringLiteral("LG phonebook: the listing ended after %1 of the 12 entries "
                                                       "the phone stated; read failed")
                                            .arg(c.endsAfter)))
                << logged.toStdString();
        } else {
            ASSERT_TRUE(outcome.data);
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.data->size(), c.entries);
            EXPECT_FALSE(logged.contains(QStringLiteral("read failed"))) << logged.toStdString();
        }
        kit.reset();
        sim.reset();
    }
}

TEST_F(LgPhonebookKitTest, BusyPortGivesMinus7AndNoData)
{
    // The two profiles signal a busy port in different forms, and both must lead to the same code.
    for (const auto& [profile, busy] : {std::pair{"lg", LgPort::Busy::Frame}, std::pair{"lg3", LgPort::Busy::Short}}) {
        SCOPED_TRACE(profile);
        cb = LgPhonebookCallback();
        overSerial(profile, profile);
        // Set before read(), because it is the read that makes the kit open the port.
        sim->setLgPortBusy(busy);
        const LgOutcome outcome = read();
        EXPECT_FALSE(outcome.data);
        EXPECT_EQ(outcome.code, -7);
        kit.reset();
        sim.reset();
    }
}

TEST_F(LgPhonebookKitTest, AbortingAReadReportsNilAndZero)
{
    overSerial("lg", "lg");
    QMap<int, QVariantMap> many;
    // Twenty entries give the progress plenty of values between 0 and 1 for the abort to act on.
    for (int slot = 1; slot <= 20; ++slot)
        many.insert(slot, contact("X"));
    store(many);
    cb.abortOnProgress = kit.get();
    const LgOutcome outcome = read();
    EXPECT_FALSE(outcome.data);
    // Code 0 without data marks an abort, in contrast to -1 for a failed read.
    EXPECT_EQ(outcome.code, 0);
    // A complete read sends 0xA7 after the listing; its absence shows that the listing was cut
    // off. The port must still be closed properly, which the last frame confirms.
    EXPECT_FALSE(phonebookOpcodes().contains(0xA7));
    EXPECT_EQ(sim->lgFramesReceived().last().left(5), hex("FF 7D DF 00 82"));
}

TEST_F(LgPhonebookKitTest, WritesNewUpdatedAndDeletedEntries)
{
    KitLogCapture log;
    overSerial("lggd900", "lgGD900");
    store({{12, contact("Old")}, {20, contact("Keep")}});
    // A key beginning "T-" stands for a new entry and a number for an existing slot; an empty
    // contact asks for deletion. "T-2" asks to delete something that was never stored and "bogus"
    // is neither kind of key, so neither appears in the outcome.
    const QVariantMap entries{{QStringLiteral("T-1"), contact("New", "555")},
                              {QStringLiteral("12"), QVariantMap()},
                              {QStringLiteral("20"), contact("Changed")},
                              {QStringLiteral("bogus"), contact("Nobody")},
                              {QStringLiteral("T-2"), QVariantMap()}};
    const LgOutcome outcome = write(entries);
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.code, 0);
    // A stored contact is reported under the caller's key together with the slot it now has, which
    // is how the caller learns that "T-1" became slot 1. A deleted one is reported as plain text.
    EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("T-1"), QVariantMap{{QStringLiteral("1"), contact("New", "555")}}},
                                          {QStringLiteral("12"), QStringLiteral("deleted")},
                                          {QStringLiteral("20"), QVariantMap{{QStringLiteral("20"), contact("Changed")}}}}));
    const LgPhonebook pb = sim->lgPhonebook();
    EXPECT_EQ(pb.entries.keys(), (QList<int>{1, 20}));
    QByteArray changed = body(contact("Changed"));
    const qsizetype length = 16 + changed.size();
    // An updated record carries 0x80 in two places near its end, unless the low byte of the length
    // is zero. A body of 100 bytes gives a length of 116, so bytes 87 and 92 are set; a body of
    // 240 gives 256 and stays unchanged. The new entry in slot 1 is compared without these marks.
    if ((length & 0xFF) != 0) {
        changed[length - 13 - 16] = char(0x80);
        changed[length - 8 - 16] = char(0x80);
    }
    EXPECT_EQ(pb.entries.value(20), changed);
    EXPECT_EQ(pb.entries.value(1), body(contact("New", "555")));
    EXPECT_TRUE(log.contains(QStringLiteral("LG phonebook: key bogus is neither new nor a slot; entry left alone")));
    // The delete frame with the model byte of the family.
    for (const QByteArray& c : pb.commands) {
        if (quint8(c[2]) == 0x95) {
            // Byte 3 is taken from the command itself, so its value is left open here. The slot,
            // 12 or 0x0C, appears twice in the rest.
            EXPECT_EQ(c, hex("FF 21 95") + c.mid(3, 1) + hex("00 00 0C 00 0C 00 00 04"));
        }
    }
}

TEST_F(LgPhonebookKitTest, EmptyListAndRefusedWrites)
{
    overSerial("lg", "lg");
    LgOutcome outcome = write({});
    ASSERT_TRUE(outcome.data);
    EXPECT_TRUE(outcome.data->isEmpty());
    EXPECT_EQ(outcome.code, 0);
    // With nothing to write, only the three opening commands go out; a read begins with the same
    // three.
    EXPECT_EQ(phonebookOpcodes(), (QList<int>{0x81, 0x82, 0x2C}));

    cb = LgPhonebookCallback();
    kit.reset();
    sim.reset();
    overSerial("lg", "lg");
    store({{8, contact("There")}});
    sim->modifyLgPhonebook([](LgPhonebook& pb) { pb.writeAnswer = LgPhonebook::WriteAnswer::Refused; });
    // Slot 7 is empty: its delete is refused too; slot 8 goes.
    outcome = write({{QStringLiteral("T-1"), contact("New")}, {QStringLiteral("7"), QVariantMap()},
                     {QStringLiteral("8"), QVariantMap()}});
    ASSERT_TRUE(outcome.data);
    // A refused entry is simply left out of the outcome, and the map is still returned. The
    // refusal of one entry does not stop those after it, as slot 8 is deleted last.
    EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("8"), QStringLiteral("deleted")}}));

    // Kit and phone are kept this time, so this also covers a second write on the same kit. Only
    // the callback has to be emptied.
    cb = LgPhonebookCallback();
    sim->modifyLgPhonebook([](LgPhonebook& pb) { pb.writeAnswer = LgPhonebook::WriteAnswer::Updated; });
    outcome = write({{QStringLiteral("T-9"), contact("Here")}});
    ASSERT_TRUE(outcome.data) << outcome.code;
    // With this answer the result carries the word "updated" where a slot number would otherwise
    // stand.
    EXPECT_EQ(*outcome.data, (QVariantMap{{QStringLiteral("T-9"), QVariantMap{{QStringLiteral("updated"), contact("Here")}}}}));
}

TEST_F(LgPhonebookKitTest, WriteFrameAndRecordPrefix)
{
    overSerial("lg3", "lg3");
    write({{QStringLiteral("T-1"), contact("A")}});
    const QList<QByteArray> commands = sim->lgPhonebook().commands;
    const auto it = std::find_if(commands.begin(), commands.end(), [](const QByteArray& c) { return quint8(c[2]) == 0x93; });
    // Checked before the iterator is dereferenced below; it stays valid because commands is a
    // local copy.
    ASSERT_NE(it, commands.end());
    const QByteArray& w = *it;
    // The command states its own total size, low byte first: 300 bytes would be sent as 2C 01,
    // that is 44 + 256.
    EXPECT_EQ(int(quint8(w[6]) | (quint8(w[7]) << 8)), int(w.size()));
    EXPECT_EQ(w.mid(8, 4), hex("00 00 00 04"));
    EXPECT_EQ(w.right(kestrova::lg::kTrailerBytes), QByteArray(kestrova::lg::kTrailerBytes, '\0'));
    // The write goes out as a "put" packet (82, length, 49, length - 3).
    const QByteArray received = sim->received();
    const qsizetype at = received.indexOf(hex("FF 7D DF 21 93"));
    // The six bytes before the frame are the packet opcode with its two length bytes and the
    // header byte with its two. This check keeps the positions at - 6 and at - 3 inside the data.
    ASSERT_GE(at, 6);
    EXPECT_EQ(quint8(received[at - 6]), 0x82);
    EXPECT_EQ(quint8(received[at - 3]), 0x49);
}

// Unlike an aborted read, an aborted write returns data, since the phone has already been changed
// and the caller must know which entries were stored.
TEST_F(LgPhonebookKitTest, AbortingAWriteReportsWhatThePhoneDid)
{
    overSerial("lg", "lg");
    cb.abortOnProgress = kit.get();
    const LgOutcome outcome = write({{QStringLiteral("T-1"), contact("A")},
                                     {QStringLiteral("T-2"), contact("B")},
                                     {QStringLiteral("T-3"), contact("C")},
                                     {QStringLiteral("T-4"), contact("D")}});
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.code, 0);
    // The abort came with the first outcome: what the phone stored by then
    // is reported, nothing after it is sent.
    const LgPhonebook pb = sim->lgPhonebook();
    // The counts must match in both directions: no stored entry goes unreported, and none is
    // reported that the phone does not hold.
    EXPECT_EQ(outcome.data->size(), pb.entries.size());
    EXPECT_LT(pb.entries.size(), 4);
    EXPECT_EQ(sim->lgFramesReceived().last().left(5), hex("FF 7D DF 00 82"));
}
