/*
 * Checks how a phone's contacts and calendar are read, compared with the snapshot of the last sync
 * and written back over OBEX. The first two tests call the session's static parsing and comparison
 * functions directly. Most of the others fill a simulated phone's store, queue outgoing elements
 * in the recording user, call run() and then look at the user, the store and the snapshot file. A
 * second run in the same test needs a fresh user and no session left from the first, while the
 * connection, the store and the snapshot carry over.
 */
#include "sync/SamsungObexSession.h"

#include "device/QVSyncDeviceDescription.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/ObexHeaders.h"
#include "links/ObjectPushCommand.h"
#include "links/SamsungATConnection.h"
#include "phone/RawRecordStore.h"
#include "sync/QVSessionUser.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElem.h"

#include "../links/FakeSerialATChannel.h"
#include "MobexStore.h"
#include "ObexServer.h"
#include "PhoneProfile.h"
#include "PhoneSimulator.h"
#include "VirtualTime.h"
#include "HangGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::runUntil;

namespace {

// The three-argument form of arg() fills the places in one pass, so a percent sign in a name is
// not taken for another place. The last name comes first in N, as in N:Same;Anna.
QByteArray card(const QString& last, const QString& first, const QString& tel = QStringLiteral("123"))
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1;%2\r\nTEL:%3\r\nEND:VCARD\r\n")
        .arg(last, first, tel)
        .toUtf8();
}

// The kind fills both %1 places, so BEGIN and END match. A task carries DUE where an event carries
// DTSTART.
QByteArray event(const QString& summary, bool todo = false)
{
    const QString kind = todo ? QStringLiteral("VTODO") : QStringLiteral("VEVENT");
    const QString date = todo ? QStringLiteral("DUE:20261212T100000") : QStringLiteral("DTSTART:20261212T100000");
    return QStringLiteral(
               "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:%1\r\nSUMMARY:%2\r\n%3\r\nEND:%1\r\nEND:VCALENDAR\r\n")
        .arg(kind, summary, date)
        .toUtf8();
}

// Builds the map form in which the session reports a record, so that whole lists can be compared
// with ==.
QVariantMap entry(const QString& uri, const QString& action, const QString& text = QString())
{
    QVariantMap map{{"SourceURI", uri}, {"Action", action}};
    // Null, not empty, means no text: a deletion then has no vx-Data key at all. An empty but
    // non-null text would add the key and make the map unequal to a deletion.
    if (!text.isNull())
        map.insert(QStringLiteral("vx-Data"), text);
    return map;
}

// Plays the desktop's side of a session: it notes what the session reports and hands over the
// elements queued in toSend. Assigning a new RecordingUser() clears the notes and gives an empty
// queue, while the address the session was given stays the same.
class RecordingUser : public QVSessionUser {
public:
    // A true return lets the session go on. The percents are kept in the order of the calls, so a
    // test can check the first one.
    bool notifySyncMLAction(const QString&, float percent) override
    {
        percents.append(percent);
        return !stop;
    }
    // Called once the phone's records are read and compared. The cast holds because this user is
    // only ever given to a SamsungObexSession.
    int deliverIncomingData(QVBaseSession& base) override
    {
        auto& session = static_cast<SamsungObexSession&>(base);
        delivered = session.items();
        firstSync = session.isFirstSync();
        // The outgoing elements are taken here, in the middle of the session, so a test has to
        // fill toSend before it calls run().
        session.setDownloadObjects(toSend, nullptr, -1);
        return 0;
    }
    // A non-null result is the sign of the end that run() waits for. It holds the status as text,
    // "0" for success.
    void notifySyncFinished(const QString& text) override { result = text; }
    void displayPercent(int) override { }
    void processAction(const QVariant&) override { }

    QList<float> percents;
    QVariantList delivered;
    bool firstSync = false;
    bool stop = false;
    QString result;
    std::shared_ptr<QVCommandArray> toSend = std::make_shared<QVCommandArray>();
};

// A session over the MOBEX connection, whose far end is phonesim's OBEX
// server with a MOBEX store, on an in-process channel.
class SamsungObexSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setMobexStore(phonesim::MobexStore());
        description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        ASSERT_TRUE(description);
        rawPath = dir.filePath(QStringLiteral("DeviceData-RAW"));
        // Both switches are set so that the transport takes the Samsung way from AT commands into
        // OBEX.
        ObexSwitchSettings settings;
        settings.usesSamsungATConnections = true;
        settings.isSamsungAT = true;
        SamsungATConnection::SamsungHooks hooks;
        connection = std::make_unique<SamsungATConnection>(
            nullptr,
            [this, settings] {
                auto transport = std::make_unique<CommonObexATSwitchIrMCTransportLayer>(
                    nullptr, settings, QVariantMap(), QStringLiteral("Bluetooth"), false);
                // Puts the fake channel in place of a real serial one, so that no device is opened
                // and the bytes stay in this process.
                transport->setChannelFactory([this](const QString&, const QVariantMap&, MFDevice* dev,
                                                    SerialDelegateProtocol* delegate,
                                                    SerialATChannel::PhoneTraits traits) {
                    auto made = std::make_unique<FakeSerialATChannel>(dev, delegate, traits);
                    // The plain pointer is needed because ownership leaves with the return. It
                    // stays valid inside onSend, as the channel itself holds that function.
                    FakeSerialATChannel* raw = made.get();
                    made->onSend = [this, raw](const QByteArray& bytes) { answer(*raw, bytes); };
                    return made;
                });
                return transport;
            },
            hooks);
    }
    // The session was made from a reference to the connection, so it goes first. The channel
    // parked by the connection can be freed only after that.
    void TearDown() override
    {
        session.reset();
        connection.reset();
        freeParkedChannel();
    }

    // The phone's end of the line. The channel's mode decides who reads the bytes: the AT side
    // until the switch, the OBEX server after it.
    void answer(FakeSerialATChannel& on, const QByteArray& bytes)
    {
        if (!on.modeObex()) {
            // A command the server has no answer for gets a plain OK, so the opening sequence does
            // not stall on it.
            auto reply = server.atLine(bytes.trimmed());
            on.deliver(reply ? reply->answer : QByteArray("\r\nOK\r\n"));
            return;
        }
        // One write need not match one answer: an incomplete packet may give none, and each reply
        // is delivered on its own.
        for (const QByteArray& reply : server.input(bytes).answers)
            on.deliver(reply);
    }

    // Refers to the store the server holds now. After setMobexStore() it has to be called again,
    // not kept from before.
    phonesim::MobexStore& store() { return *server.mobexStore(); }

    // Opens the connection and runs one session of the property to its end.
    QString run(int property, bool forceSlow = false)
    {
        // Only the first run of a test opens the connection; later ones reuse the MOBEX session
        // that is already up.
        if (!connection->hasMobexSession()) {
            // The 1 stands for "not answered yet". The callback overwrites it with the real
            // status, and 0 means opened.
            int opened = 1;
            EXPECT_EQ(connection->openConnection(QVDeviceCallback::commandObject(
                          this, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {})),
                      0);
            EXPECT_TRUE(runUntil([&] { return opened != 1; }, 30));
            EXPECT_EQ(opened, 0);
        }
        SamsungObexSession::Environment environment;
        // The same file serves each run of a test, which is how a second run finds the snapshot
        // the first one left.
        environment.rawDataPathName = rawPath;
        // An assignment would build the new session while the old one still exists, so tests reset
        // the old one before they run again.
        session = SamsungObexSession::initWithConnection(*connection, &user, description, environment);
        EXPECT_TRUE(session);
        if (!session)
            return {};
        // Property 0 is the contacts and any other value the calendar, in line with the first
        // argument of the store's put().
        EXPECT_EQ(
            property == 0 ? session->performReadContacts(forceSlow) : session->performReadCalendarEvents(forceSlow), 0);
        // A result left over from an earlier run would end this wait at once, which is why the
        // user is renewed between runs.
        EXPECT_TRUE(runUntil([&] { return !user.result.isNull(); }, 120));
        return user.result;
    }

    // Reads the file and not the session's memory, so it shows what the next sync will start from.
    QVariantMap snapshot(const QString& db) const { return rawrecords::readDeviceRecords(rawPath, db); }

    QTemporaryDir dir;
    QString rawPath;
    // Declared before the connection, whose channel calls back into it through answer(), so it is
    // destroyed after it.
    phonesim::ObexServer server;
    std::shared_ptr<QVSyncDeviceDescription> description;
    std::unique_ptr<SamsungATConnection> connection;
    std::unique_ptr<SamsungObexSession> session;
    RecordingUser user;
};

} // namespace

TEST(SamsungObexSessionParts, SnapshotComparison)
{
    // The identity decides between a changed record and another person who now sits under the same
    // index.
    const auto identity = [](const QString& text) { return SamsungObexSession::getIdentity(text, 0, QString()); };
    QVariantMap snapshot{{"01-1", QString::fromUtf8(card("Same", "Anna"))},
                         {"01-2", QString::fromUtf8(card("Case", "Bert"))},
                         {"01-3", QString::fromUtf8(card("Old", "Carl"))},
                         {"01-4", QString::fromUtf8(card("Gone", "Dora"))}};
    // Against the snapshot: 01-1 is the same, 01-2 differs in number and in the case of the name,
    // 01-3 has another last name, 01-5 is new, and 01-4 is not there.
    const QVariantList read{entry("01-1", "Add", QString::fromUtf8(card("Same", "Anna"))),
                            entry("01-2", "Add", QString::fromUtf8(card("CASE", "bert", "999"))),
                            entry("01-3", "Add", QString::fromUtf8(card("New", "Carl"))),
                            entry("01-5", "Add", QString::fromUtf8(card("Fresh", "Emil")))};
    const QVariantList actions = SamsungObexSession::compareWithSnapshot(read, snapshot, identity);
    // The unchanged 01-1 gives no action. Bert's identity ignores case, so he is a Replace; Carl's
    // differs, so the old person is deleted before the new one is added under the same index.
    // Vanished records come last.
    const QVariantList expected{entry("01-2", "Replace", QString::fromUtf8(card("CASE", "bert", "999"))),
                                entry("01-3", "Delete"), entry("01-3", "Add", QString::fromUtf8(card("New", "Carl"))),
                                entry("01-5", "Add", QString::fromUtf8(card("Fresh", "Emil"))),
                                entry("01-4", "Delete")};
    EXPECT_EQ(actions, expected);
    // The comparison also brings the snapshot passed to it up to date: 01-4 leaves and 01-5 joins,
    // so the size is 4 again.
    EXPECT_FALSE(snapshot.contains("01-4"));
    EXPECT_EQ(snapshot.value("01-3").toString(), QString::fromUtf8(card("New", "Carl")));
    EXPECT_EQ(snapshot.size(), 4);

    // A memo the session put in a sub-database it does not read is no
    // vanished record: it stays, and the desktop keeps its item.
    QVariantMap withMemo{{"01-1", QString::fromUtf8(card("Same", "Anna"))}, {"08-1", QStringLiteral("memo")}};
    // The last argument names the sub-databases that were read. In the call above it is left out,
    // and there the missing 01-4 does count as deleted.
    const QVariantList memoActions = SamsungObexSession::compareWithSnapshot(
        {entry("01-1", "Add", QString::fromUtf8(card("Same", "Anna")))}, withMemo, identity, {1, 7});
    EXPECT_TRUE(memoActions.isEmpty());
    EXPECT_TRUE(withMemo.contains("08-1"));
}

TEST(SamsungObexSessionParts, AnswersAreReadWithinTheirBytes)
{
    // The answer needs four bytes, two big-endian numbers: 01F4 is 500 and 0003 is 3. Two or three
    // bytes are refused, not read as a partial answer.
    EXPECT_FALSE(SamsungObexSession::parseCount(QByteArray::fromHex("01F4")));
    EXPECT_FALSE(SamsungObexSession::parseCount(QByteArray::fromHex("01F400")));
    EXPECT_EQ(SamsungObexSession::parseCount(QByteArray::fromHex("01F40003")), std::make_pair(500, 3));

    // Each record is a two-byte index, a two-byte length and the text: 0011 0002 "ab" is record
    // 17, and 0100 0001 "c" is record 256. The index 256 shows that the high byte counts.
    const auto block = SamsungObexSession::parseLoadBlock(QByteArray::fromHex("0011000261620100000163"), 1);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 2);
    EXPECT_EQ(block->at(0).toMap().value("SourceURI").toString(), QStringLiteral("01-17"));
    EXPECT_EQ(block->at(0).toMap().value("vx-Data").toString(), QStringLiteral("ab"));
    EXPECT_EQ(block->at(1).toMap().value("SourceURI").toString(), QStringLiteral("01-256"));
    // A record past its block, a header cut short, Latin-1 bytes.
    EXPECT_FALSE(SamsungObexSession::parseLoadBlock(QByteArray::fromHex("0011000561"), 1));
    EXPECT_FALSE(SamsungObexSession::parseLoadBlock(QByteArray::fromHex("001100"), 1));
    // E9 alone is not valid UTF-8, so reading the text as UTF-8 would lose the character.
    const auto latin = SamsungObexSession::parseLoadBlock(QByteArray::fromHex("00010001E9"), 7);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->at(0).toMap().value("vx-Data").toString(), QString(QChar(0xE9)));
    EXPECT_EQ(latin->at(0).toMap().value("SourceURI").toString(), QStringLiteral("07-1"));

    // Info: the keys in order, stopping below two bytes.
    const QVariantMap limits = SamsungObexSession::parseContactInfo(QByteArray::fromHex("0020001000"));
    ASSERT_EQ(limits.size(), 2);
    EXPECT_EQ(limits.value("SyncML.MaxLen_FirstName").toInt(), 32);
    EXPECT_EQ(limits.value("SyncML.MaxLen_LastName").toInt(), 16);
    // Values are matched to keys by position alone, so a key added, dropped or moved would shift
    // the limits of the keys after it.
    EXPECT_EQ(SamsungObexSession::contactsInfoKeys().size(), 24);
    EXPECT_EQ(SamsungObexSession::contactsInfoKeys().last(), QStringLiteral("SyncML.MaxLen_Company"));

    struct UriCase {
        const char* text;
        bool valid;
    };
    // Valid means two numbers around one dash. 300 passes, as an index may exceed one byte, but
    // 70000 is above 65535 and does not fit the two bytes of an index.
    for (const UriCase& c :
         {UriCase{"01-17", true}, UriCase{"07-300", true}, UriCase{"01", false}, UriCase{"01-", false},
          UriCase{"-5", false}, UriCase{"01-2-3", false}, UriCase{"x-1", false}, UriCase{"01-70000", false}}) {
        EXPECT_EQ(bool(SamsungObexSession::splitSourceURI(QLatin1String(c.text))), c.valid) << c.text;
    }
    EXPECT_EQ(SamsungObexSession::sourceURI(1, 17), QStringLiteral("01-17"));
}

TEST_F(SamsungObexSessionTest, ReadsEveryBlockOfEverySubDatabase)
{
    // With blocks of 8, the 30 events end in a short block of 6 and the 10 tasks in one of 2, so
    // both sub-databases need several loads.
    store().setBlockSize(8);
    for (int i = 0; i < 30; ++i)
        store().put(1, 1, i, event(QStringLiteral("Meeting %1").arg(i)));
    // These indexes run from 100 to 109, so the last task is 07-109.
    for (int i = 0; i < 10; ++i)
        store().put(1, 7, 100 + i, event(QStringLiteral("Task %1").arg(i), true));
    EXPECT_EQ(run(1), QStringLiteral("0"));
    EXPECT_TRUE(user.firstSync);
    EXPECT_EQ(user.delivered.size(), 40);
    for (const QVariant& item : std::as_const(user.delivered))
        EXPECT_EQ(item.toMap().value("Action").toString(), QStringLiteral("Add"));
    EXPECT_EQ(snapshot(QStringLiteral("Calendar")).size(), 40);
    EXPECT_TRUE(snapshot(QStringLiteral("Calendar")).contains("07-109"));
    // Start 2, counting 8, reading, processing 50, then sending.
    ASSERT_FALSE(user.percents.isEmpty());
    EXPECT_EQ(user.percents.first(), 2.0f);
    EXPECT_TRUE(user.percents.contains(8.0f));
    EXPECT_TRUE(user.percents.contains(50.0f));
    // Reading: (read * 100 / total) * 0.35 + 10, block by block.
    EXPECT_TRUE(user.percents.contains(10.0f));
    // The first block brings 8 of 40 records, or 20 percent, which gives 17. The values are
    // compared exactly, so the sum is done in double and narrowed to float at the end.
    EXPECT_TRUE(user.percents.contains(float(20 * 0.35 + 10)));
    EXPECT_EQ(session->maxItemsCount(), 400);

    // A second run sees nothing new; a vanished record becomes a deletion.
    store().remove(1, 7, 105);
    user = RecordingUser();
    session.reset();
    EXPECT_EQ(run(1), QStringLiteral("0"));
    EXPECT_FALSE(user.firstSync);
    ASSERT_EQ(user.delivered.size(), 1);
    // The 39 records left on the phone equal the snapshot and are not delivered again.
    EXPECT_EQ(user.delivered.first().toMap(), entry("07-105", "Delete"));

    // Forced slow: read as on a first sync.
    user = RecordingUser();
    session.reset();
    EXPECT_EQ(run(1, true), QStringLiteral("0"));
    EXPECT_TRUE(user.firstSync);
    // The snapshot is still there, but it is not used to leave out known records: all 39 come
    // back.
    EXPECT_EQ(user.delivered.size(), 39);
}

TEST_F(SamsungObexSessionTest, BadAnswersEndTheSession)
{
    store().put(0, 1, 1, card("A", "B"));
    store().setFaults(phonesim::MobexStore::ShortCount);
    // The session's end text is the error's number, so each fault can be told from the others.
    EXPECT_EQ(run(0), QString::number(SamsungObexSession::kInvalidCount));
    EXPECT_TRUE(user.delivered.isEmpty());

    user = RecordingUser();
    session.reset();
    // Setting a fault replaces the one before. Were the short count still active, the run would
    // end there and never reach the load.
    store().setFaults(phonesim::MobexStore::RecordPastBlock);
    EXPECT_EQ(run(0), QString::number(SamsungObexSession::kInvalidLoadData));
    EXPECT_TRUE(user.delivered.isEmpty());

    user = RecordingUser();
    session.reset();
    store().setFaults(phonesim::MobexStore::RejectGet);
    EXPECT_EQ(run(0), QStringLiteral("-105"));
}

// A read that ends short of the phone's count (an empty block) or brings more
// records than it: an error, nothing delivered, the snapshot as it was.
TEST_F(SamsungObexSessionTest, AReadThatDisagreesWithTheCountChangesNothing)
{
    // One way in which the records read and the count can disagree, with the block size that
    // brings it out.
    struct Case {
        int fault;
        int blockSize;
        int removed; // records taken off the phone after the first sync
    };
    // Too high: two of ten contacts are removed, the other eight fill one block exactly, and the
    // next block comes back empty. Too low: a block of 16 brings all ten at once, more than the
    // count announced.
    for (const Case& c :
         {Case{phonesim::MobexStore::CountTooHigh, 8, 2}, Case{phonesim::MobexStore::CountTooLow, 16, 0}}) {
        SCOPED_TRACE(c.fault);
        // A new store drops the records and the fault of the case before, and removing the raw
        // file below makes the next run a first sync again.
        server.setMobexStore(phonesim::MobexStore());
        store().setBlockSize(c.blockSize);
        phonesim::MobexStore::fillContacts(store(), 10);
        QFile::remove(rawPath);
        user = RecordingUser();
        session.reset();
        ASSERT_EQ(run(0), QStringLiteral("0"));
        ASSERT_EQ(snapshot(QStringLiteral("Contacts")).size(), 10);

        for (int i = 0; i < c.removed; ++i)
            store().remove(0, 1, 9 - i);
        // Set only now, since the first sync has to succeed and leave a snapshot of ten.
        store().setFaults(c.fault);
        user = RecordingUser();
        session.reset();
        EXPECT_EQ(run(0), QString::number(SamsungObexSession::kReadCountMismatch));
        EXPECT_TRUE(user.delivered.isEmpty());
        // Still ten, although two are gone from the phone in the first case: a read that cannot be
        // relied on must not turn into deletions.
        EXPECT_EQ(snapshot(QStringLiteral("Contacts")).size(), 10);
    }
}

TEST_F(SamsungObexSessionTest, AnAddTakesTheIndexThePhoneReports)
{
    store().put(0, 1, 0, card("Known", "Kim"));
    // Kept far from the existing index 0, so that 50 can only have come from the phone's answer.
    store().setFirstCreateIndex(50);
    auto elem = QVSyncElem::elemWithData(QString::fromUtf8(card("Added", "Ada")), QStringLiteral("T-1"),
                                         description->protocol(), QString(), QString());
    user.toSend->addObject(elem, QVCommandArray::kAdd);
    EXPECT_EQ(run(0), QStringLiteral("0"));
    // The temporary T-1 gives way to the address made of sub-database 1 and the reported index.
    EXPECT_EQ(elem->sourceURI(), QStringLiteral("01-50"));
    EXPECT_TRUE(store().records(0, 1).contains(50));
    // The sent text goes into the snapshot under its new address, so the next sync does not take
    // the desktop's own contact for a new one on the phone.
    EXPECT_EQ(snapshot(QStringLiteral("Contacts")).value("01-50").toString(), QString::fromUtf8(card("Added", "Ada")));
    EXPECT_EQ(session->unsentItems(), 0);
}

TEST_F(SamsungObexSessionTest, AFullPhoneLeavesTheRestUnsent)
{
    // Room for one record, which the next line uses up, so none of the three adds can fit.
    store().setCapacity(0, 1, 1);
    store().put(0, 1, 0, card("Only", "One"));
    for (const char* name : {"First", "Second", "Third"}) {
        user.toSend->addObject(QVSyncElem::elemWithData(QString::fromUtf8(card(QLatin1String(name), "X")),
                                                        QStringLiteral("T-%1").arg(QLatin1String(name)),
                                                        description->protocol(), QString(), QString()),
                               QVCommandArray::kAdd);
    }
    // A full phone does not fail the session. It ends with "0", and the unsent count alone tells
    // that something was left over.
    EXPECT_EQ(run(0), QStringLiteral("0"));
    EXPECT_EQ(session->unsentItems(), 3);
    EXPECT_EQ(store().records(0, 1).size(), 1);

    // A create the phone refuses counts as unsent too.
    user = RecordingUser();
    session.reset();
    // Room is made first, so that the refusal and not a full store is what keeps the record out.
    store().setCapacity(0, 1, 10);
    store().setFaults(phonesim::MobexStore::WriteStatus);
    user.toSend->addObject(QVSyncElem::elemWithData(QString::fromUtf8(card("Refused", "R")), QStringLiteral("T-9"),
                                                    description->protocol(), QString(), QString()),
                           QVCommandArray::kAdd);
    EXPECT_EQ(run(0), QStringLiteral("0"));
    EXPECT_EQ(session->unsentItems(), 1);

    // So does a replace the phone refuses: its record keeps the old text.
    user = RecordingUser();
    session.reset();
    // Put straight into the store, past the session, so the write fault still set does not touch
    // it.
    store().put(0, 1, 5, card("Old", "O"));
    auto changed = QVSyncElem::elemWithData(QString::fromUtf8(card("New", "N")), QStringLiteral("01-5"),
                                            description->protocol(), QString(), QString());
    user.toSend->addObject(changed, QVCommandArray::kReplace);
    EXPECT_EQ(run(0), QStringLiteral("0"));
    EXPECT_EQ(session->unsentItems(), 1);
    EXPECT_TRUE(store().records(0, 1).value(5).contains("Old"));
}

TEST_F(SamsungObexSessionTest, DeletesAndReplacesAddressTheWholeIndex)
{
    // 300 is 012C in hex and its low byte 2C is 44. If only one byte of the index were sent, the
    // delete meant for 300 would hit this record.
    store().put(0, 1, 44, card("Near", "N"));
    store().put(0, 1, 300, card("Far", "F"));
    store().put(0, 1, 301, card("Keep", "K"));
    user.toSend->addObject(QVSyncElem::elemForDeletion(QStringLiteral("01-300")), QVCommandArray::kDelete);
    user.toSend->addObject(QVSyncElem::elemWithData(QString::fromUtf8(card("Keep", "K", "555")),
                                                    QStringLiteral("01-301"), description->protocol(), QString(),
                                                    QString()),
                           QVCommandArray::kReplace);
    // An address that does not split into two numbers. It is passed over without a delete error,
    // yet still counts as one of the three elements in the progress.
    user.toSend->addObject(QVSyncElem::elemForDeletion(QStringLiteral("no-uri-here")), QVCommandArray::kDelete);
    EXPECT_EQ(run(0), QStringLiteral("0"));
    EXPECT_TRUE(store().records(0, 1).contains(44));
    EXPECT_FALSE(store().records(0, 1).contains(300));
    EXPECT_TRUE(store().records(0, 1).value(301).contains("555"));
    EXPECT_EQ(session->deleteErrorCount(), 0);
    // Sending: (sent * 100 / total) * 0.45 + 50 for the three elements.
    for (const float percent : {50.0f, float(33 * 0.45 + 50), float(66 * 0.45 + 50), 95.0f})
        EXPECT_TRUE(user.percents.contains(percent)) << percent;

    // A delete the phone answers with a non-zero status is counted.
    user = RecordingUser();
    session.reset();
    store().setFaults(phonesim::MobexStore::WriteStatus);
    user.toSend->addObject(QVSyncElem::elemForDeletion(QStringLiteral("01-44")), QVCommandArray::kDelete);
    // A refused delete leaves the session's result at "0"; only the error count shows it.
    EXPECT_EQ(run(0), QStringLiteral("0"));
    EXPECT_EQ(session->deleteErrorCount(), 1);
}

TEST_F(SamsungObexSessionTest, PreprocessingFillsTheLimits)
{
    // Opened by hand because run() would go on to read the contacts, and here only the limits are
    // asked for.
    int opened = 1;
    ASSERT_EQ(connection->openConnection(
                  QVDeviceCallback::commandObject(this, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {})),
              0);
    ASSERT_TRUE(runUntil([&] { return opened != 1; }, 30));
    // The values answer the info request in key order: first name, last name, second name. Three
    // values give three entries, and the keys after them stay unset.
    store().setContactLimits({20, 30, 10});
    SamsungObexSession::Environment environment;
    session = SamsungObexSession::initWithConnection(*connection, &user, description, environment);
    QVariant result;
    int status = 1;
    ASSERT_EQ(session->performPreprocessContacts(QVDeviceCallback::commandObject(this,
                                                                                 [&](QVDeviceCallback& c) {
                                                                                     status = c.returnStatus();
                                                                                     result = c.resultObject();
                                                                                 },
                                                                                 {})),
              0);
    // Waits for the user's finish notice, so the checks below also show that the callback had been
    // called by then.
    ASSERT_TRUE(runUntil([&] { return !user.result.isNull(); }, 30));
    EXPECT_EQ(status, 0);
    const QVariantMap expected{
        {"SyncML.MaxLen_FirstName", 20}, {"SyncML.MaxLen_LastName", 30}, {"SyncML.MaxLen_SecondName", 10}};
    EXPECT_EQ(session->prepDict(), expected);
    EXPECT_EQ(result.toMap(), expected);
}

// An outside check: gammu reads phonesim's Samsung phone over its
// pseudo-terminal (its own MOBEX reader), the session reads a phone with the
// same store; both see the same names and numbers.
TEST_F(SamsungObexSessionTest, GammuListsWhatTheSessionReads)
{
    const QString gammu = QStandardPaths::findExecutable(QStringLiteral("gammu"));
    if (gammu.isEmpty())
        GTEST_SKIP() << "gammu is not installed (Debian package gammu; scripts/install-deps.sh installs it)";
    constexpr int kContacts = 12;
    QString outside;
    {
        phonesim::PhoneSimulator ptySim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
        // An ASSERT in here leaves only this function, not the test; a missing store would then
        // show as a recorded failure.
        ptySim.modifyObexServer([](phonesim::ObexServer& obex) {
            ASSERT_TRUE(obex.mobexStore());
            phonesim::MobexStore::fillContacts(*obex.mobexStore(), kContacts);
        });
        ASSERT_TRUE(ptySim.start());
        const QString config = dir.filePath(QStringLiteral("gammurc"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[gammu]\ndevice = " + ptySim.slavePath().toLocal8Bit() + "\nconnection = at\nmodel = atobex\n");
        file.close();
        QProcess process;
        process.start(gammu, {QStringLiteral("-c"), config, QStringLiteral("getallmemory"), QStringLiteral("ME")});
        // This blocks without running the thread's event loop, so the simulated phone has to
        // answer from elsewhere. The limit keeps a stuck gammu from holding up the test run.
        ASSERT_TRUE(process.waitForFinished(testing_support::kHangGuardMs)) << "gammu did not finish";
        outside = QString::fromLocal8Bit(process.readAllStandardOutput());
        // gammu's own requests: the count of sub-database 1, the first block.
        QList<QPair<QByteArray, QByteArray>> requests;
        for (const QByteArray& packet : ptySim.obexServer().packets()) {
            // An OBEX packet starts with one byte of opcode and two of length, so its headers
            // begin at offset 3.
            const auto headers = obex::parseHeaders(packet.constData() + 3, packet.size() - 3);
            // 0x83 is a GET with the final bit set. Other packets, such as CONNECT with its extra
            // fields, are passed over.
            if (uint8_t(packet[0]) != 0x83 || !headers)
                continue;
            const obex::Header* type = obex::findHeader(*headers, obex::kHeaderType);
            const obex::Header* params = obex::findHeader(*headers, obex::kHeaderAppParameters);
            // The type header's text ends in a zero byte, which is cut off so that it compares
            // equal to the plain name.
            if (type)
                requests.append({type->value.left(type->value.indexOf('\0')), params ? params->value : QByteArray()});
        }
        EXPECT_TRUE(requests.contains(qMakePair(QByteArray("m-obex/contacts/count"), QByteArray::fromHex("01"))));
        EXPECT_TRUE(requests.contains(qMakePair(QByteArray("m-obex/contacts/load"), QByteArray::fromHex("010000"))));
        EXPECT_EQ(ptySim.obexServer().lastTarget(), QByteArray("MOBEX"));
    }
    // Filled by the same function with the same count as the phone gammu read, so the two lists
    // must agree.
    phonesim::MobexStore::fillContacts(store(), kContacts);
    ASSERT_EQ(run(0), QStringLiteral("0"));
    // Without this check an empty delivery would skip the loop and pass.
    ASSERT_EQ(user.delivered.size(), kContacts);
    for (const QVariant& item : std::as_const(user.delivered)) {
        const QString text = item.toMap().value("vx-Data").toString();
        // The line break before N: matters, because BEGIN: and VERSION: also end in "N:". From
        // N:Doe;Jane this takes Doe.
        const QString name = text.section(QStringLiteral("\r\nN:"), 1).section(u';', 0, 0);
        const QString number = text.section(QStringLiteral("TEL;CELL:"), 1).section(u'\r', 0, 0);
        // The quotes make the whole value match: a name ending in 1 is not found inside one ending
        // in 10.
        EXPECT_TRUE(outside.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << qPrintable(name) << "\n"
                                                                                  << qPrintable(outside);
        EXPECT_TRUE(outside.contains(QLatin1Char('"') + number + QLatin1Char('"'))) << qPrintable(number);
    }
}
