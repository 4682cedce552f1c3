// The bridges over the shared kit library against the simulated phone: over a
// pseudo-terminal and over the simulated RFCOMM channel, with gammu reading
// and writing the same phone from outside.
#include "GammuRunner.h"
#include "KitBridgesTestSupport.h"
#include "SimulatedBluetoothPhone.h"
#include "VirtualTime.h"

#include "kestrova/core/QVSmsKitAsync.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kitbridges/OrganizerAsyncBridge.h"
#include "kitbridges/SMSAsyncBridge.h"
#include "kitbridges/SMSAsyncDeleter.h"
#include "kitbridges/SMSAsyncSender.h"
#include "platform/bluetooth/BluetoothStack.h"

#include "LgMessages.h"
#include "PhoneSimulator.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bridgetest;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// Received from +123, "Hi"; a draft without recipient; a message sent to +123.
const QByteArray kRealHi = "07919471010670F004039121F300006221012143000A02C834";
const QByteArray kRealDraft = "0001000A810000000000000002C834";
const QByteArray kRealSent = "000100039121F3000002C834";

// Picks the records of one type, in their order. A read returns box lists and messages mixed in
// one list, told apart by "SMS-Type"; a record without that key gives an empty type and is left
// out.
QVariantList recordsOf(const QVariantList& list, const QString& type)
{
    QVariantList found;
    for (const QVariant& r : list)
        if (r.toMap().value(QStringLiteral("SMS-Type")).toString() == type)
            found.append(r);
    return found;
}

// Reads all boxes through a read bridge; the records, or none on time-out.
std::optional<QVariantList> bridgeRead(MFDeviceLinkOwner& phone, int* status = nullptr)
{
    // Declared before the bridge, which is given a pointer to it, so the bridge is destroyed
    // first.
    SmsReadReceiver receiver;
    auto bridge = SMSAsyncBridge::smsBridgeWithAdress(&phone, &receiver);
    if (bridge->startReading() != 0)
        return std::nullopt;
    if (!runUntil(
            [&] {
                // Any "received:" event ends the wait, not just a successful one. A failed read
                // thus comes back at once with its status instead of running into the time-out.
                return receiver.events.contains(QStringLiteral("received:0"))
                    || receiver.events.join(' ').contains(QStringLiteral("received:"));
            },
            120.0, 0.05))
        return std::nullopt;
    // The status is the number after the colon of the last event: "received:0" gives 0. Callers
    // start with 1, so a 0 has to come from the read.
    if (status)
        *status = receiver.events.last().section(':', 1).toInt();
    return bridge->msgList();
}

class SmsBridgesRealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The messages are stored before the phone is started, so the first read already finds
        // them: two in "SM" and one in "ME".
        sim = std::make_unique<phonesim::PhoneSimulator>(
            *phonesim::PhoneProfile::named(QStringLiteral("sonyericsson")));
        sim->modifySession([](phonesim::PhoneSession& s) {
            s.sms.store("SM", 1, kRealHi);
            s.sms.store("SM", 2, kRealDraft);
            s.sms.store("ME", 3, kRealSent);
        });
        // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise
        // use a phone that was not created. The port path is asked for after the start has
        // succeeded.
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        phone = std::make_unique<BridgeTestPhone>(QStringLiteral("USB-Serial"), QStringLiteral("se"), sim->slavePath());
    }

    // Members are destroyed in reverse order: the phone goes before the simulator it talks to.
    OutsideInputScope outside{0.05};
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<BridgeTestPhone> phone;
};

} // namespace

// One phone goes through the whole sequence, and later steps build on earlier ones: of three
// stored messages two are deleted, a new one is sent, and gammu then lists and adds to what is
// there.
TEST_F(SmsBridgesRealTest, ReadsDeletesAndSendsOverTheTty)
{
    int status = 1;
    const auto records = bridgeRead(*phone, &status);
    ASSERT_TRUE(records);
    EXPECT_EQ(status, 0);
    const QVariantList boxes = recordsOf(*records, QStringLiteral("_SMSBoxList_"));
    // Four box records come along with the messages, although just three boxes have anything in
    // them.
    ASSERT_EQ(boxes.size(), 4);
    const QVariantList inbox = recordsOf(*records, QStringLiteral("inbox"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Text")), QVariant(QStringLiteral("Hi")));
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Number")), QVariant(QStringLiteral("+123")));
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("IsOnPhone")), QVariant(true));
    EXPECT_EQ(recordsOf(*records, QStringLiteral("draft")).size(), 1);
    EXPECT_EQ(recordsOf(*records, QStringLiteral("sent")).size(), 1);

    // Two messages deleted: the kit takes its own dictionaries of a read.
    struct KitRead : smsKitAsync {
        QVariantList messages;
        bool done = false;
        void smsKitReadingBoxData(QVSmsKitAsync*, const QVariantList& list, const QString&) override
        {
            // Appends, because the data may arrive in several calls, for one box after another.
            messages += list;
        }
        void smsKitReadingFinished(QVSmsKitAsync*, int) override { done = true; }
    } kitRead;
    QVSmsKitAsync kit;
    kit.setCallback(&kitRead);
    kit.setFilename(sim->slavePath());
    kit.setFamily(QStringLiteral("se"));
    kit.startReading();
    ASSERT_TRUE(runUntil([&] { return kitRead.done; }, 120.0, 0.05));
    // The deleter below works on the same port, so this reader is stopped first and its pointer to
    // the local receiver cleared.
    kit.fullStop();
    kit.setCallback(nullptr);
    // All three stored messages, from both memories; the deletion below takes the first two of
    // them.
    ASSERT_EQ(kitRead.messages.size(), 3);

    SmsDeleteReceiver deleting;
    auto deleter = SMSAsyncDeleter::smsDeleterWithAdress(phone.get(), &deleting);
    ASSERT_EQ(deleter->startDeleting(kitRead.messages.mid(0, 2), QStringLiteral("trash")), 0);
    // Waits for a finish with any status; the next check then demands 0, so a failed deletion
    // shows its status rather than a time-out.
    ASSERT_TRUE(runUntil([&] { return !deleting.events.filter(QStringLiteral("finished")).isEmpty(); }, 120.0, 0.05));
    EXPECT_EQ(deleting.events.last(), QStringLiteral("finished:0"));
    // Progress is reported after each message: 1 of 2, then 2 of 2.
    EXPECT_EQ(deleting.fractions, (QList<float>{0.5f, 1.0f}));
    int stored = 0;
    // "MT" is the 27.005 name for all memories taken together, so it is left out of the sum. One
    // of the three messages remains.
    for (const auto& store : sim->session().sms.stores)
        if (store.name != "MT")
            stored += int(store.messages.size());
    EXPECT_EQ(stored, 1);

    // A two-part text.
    const QString text = QString(QStringLiteral("Two parts: ")).leftJustified(200, QLatin1Char('x'))
        + QStringLiteral("end");
    SmsSendReceiver sending;
    auto sender = SMSAsyncSender::smsSenderWithAdress(phone.get(), &sending);
    ASSERT_EQ(sender->startSendTextMessage(text, {QStringLiteral("+4917123")}, false, 2), 0);
    ASSERT_TRUE(runUntil([&] { return !sending.events.isEmpty(); }, 120.0, 0.05));
    // The finish is the sole event, so an error reported along the way would fail this too.
    EXPECT_EQ(sending.events, QStringList{"finished:0"});
    EXPECT_EQ(sending.fractions, (QList<float>{0.5f, 1.0f}));
    // Two PDUs on the phone's side confirm that the two progress steps above were two parts really
    // sent.
    EXPECT_EQ(sim->session().sms.sentPdus.size(), 2);

    // Leaves the test at this point, so the checks above have run even where gammu is not
    // installed.
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    // Holds the gammu configuration and is removed when the test ends, so it has to outlive all
    // gammu calls below.
    QTemporaryDir dir;
    const QString config = testing_support::writeGammuConfig(dir.path(), sim->slavePath());
    const QString listing = testing_support::runGammu(config, {QStringLiteral("geteachsms")});
    EXPECT_TRUE(listing.contains(QStringLiteral("\"+4917123\""))) << listing.toStdString();
    // gammu has to show the 203 characters in one piece, which requires the two parts to carry
    // matching concatenation data.
    EXPECT_TRUE(listing.contains(text)) << listing.toStdString();

    testing_support::saveInboxSms(config, QStringLiteral("+4930555"), QStringLiteral("Stored by gammu"), false);
    const auto again = bridgeRead(*phone);
    ASSERT_TRUE(again);
    // Searches instead of expecting a fixed count: which of the first messages is still there
    // depends on the order in which the kit read them.
    bool found = false;
    for (const QVariant& r : recordsOf(*again, QStringLiteral("inbox")))
        found = found
            || (r.toMap().value(QStringLiteral("Text")) == QStringLiteral("Stored by gammu")
                && r.toMap().value(QStringLiteral("Number")) == QStringLiteral("+4930555"));
    EXPECT_TRUE(found);
}

TEST(SmsBridgesRFComm, ReadsOverTheSimulatedBluetoothLink)
{
    OutsideInputScope outside{0.05};
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("sonyericsson")));
    sim.modifySession([](phonesim::PhoneSession& s) { s.sms.store("SM", 1, kRealHi); });
    const QString address = QStringLiteral("00:1a:2b:3c:4d:5e");
    shareAsBluetoothPhone(sim, QStringLiteral("sonyericsson"), address);
    // The same kind of test phone as over the cable, but addressed by its Bluetooth address in
    // place of a port path.
    BridgeTestPhone phone(QStringLiteral("Bluetooth"), QStringLiteral("se"), address);
    int status = 1;
    const auto records = bridgeRead(phone, &status);
    // Put before the first ASSERT on purpose: a failing ASSERT returns at once and would leave the
    // shared stack tied to this local simulator for later tests.
    platform::BluetoothStack::setShared(nullptr);
    ASSERT_TRUE(records);
    EXPECT_EQ(status, 0);
    const QVariantList inbox = recordsOf(*records, QStringLiteral("inbox"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Text")), QVariant(QStringLiteral("Hi")));
}

TEST(SmsBridgesLg, ReadsAnLgPhoneOverItsApplicationPort)
{
    OutsideInputScope outside{0.05};
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("lg3")));
    const auto message = phonesim::LgMessages::Message::fromHexPdu;
    sim.modifyLgMessages([&](phonesim::LgMessages& m) {
        // The keys 0, 9 and 12 leave gaps, so a read that stopped at the first unused one would
        // miss two of the messages.
        m.messages = {{0, message(0, kRealHi)}, {9, message(4, kRealDraft)}, {12, message(3, kRealSent)}};
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("lg3"), sim.slavePath());
    int status = 1;
    const auto records = bridgeRead(phone, &status);
    ASSERT_TRUE(records);
    EXPECT_EQ(status, 0);
    // The same four boxes as on the other phone, although the messages come by a different
    // protocol; callers need not tell the phones apart.
    EXPECT_EQ(recordsOf(*records, QStringLiteral("_SMSBoxList_")).size(), 4);
    const QVariantList inbox = recordsOf(*records, QStringLiteral("inbox"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Text")), QVariant(QStringLiteral("Hi")));
    EXPECT_EQ(recordsOf(*records, QStringLiteral("draft")).size(), 1);
    EXPECT_EQ(recordsOf(*records, QStringLiteral("sent")).size(), 1);
}

// A message gammu stores on an LG phone over 27.005 (on the SIM and in the
// phone) is read through the phone's LG port.
TEST(SmsBridgesLg, ReadsWhatGammuStoresOnTheSamePhone)
{
    if (!LgPhoneWithGammu::haveGammu())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    OutsideInputScope outside{0.05};
    LgPhoneWithGammu lg;
    // The helper starts its phone itself, so the result is checked here before anything is stored.
    ASSERT_TRUE(lg.started) << lg.sim.errorString().toStdString();
    const QString saved = testing_support::saveInboxSms(lg.config, QStringLiteral("+4930555"),
                                                        QStringLiteral("Stored by gammu"));
    // Makes sure that gammu's message has reached the memory the LG port reads from. Without this
    // check a failed store would look like a failed read below; gammu's output is printed to tell
    // why.
    ASSERT_EQ(lg.sim.lgMessages().messages.size(), 1) << saved.toStdString();
    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("lg"), lg.sim.slavePath());
    int status = 1;
    const auto records = bridgeRead(phone, &status);
    ASSERT_TRUE(records);
    EXPECT_EQ(status, 0);
    const QVariantList inbox = recordsOf(*records, QStringLiteral("inbox"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Text")), QVariant(QStringLiteral("Stored by gammu")));
    // Text and number both have to survive the way in through one protocol and out through the
    // other.
    EXPECT_EQ(inbox.first().toMap().value(QStringLiteral("Number")), QVariant(QStringLiteral("+4930555")));
}
