// The organizer bridge over the shared kit library against the simulated
// phone: an LG request reaches the vendor chain the library registered, and a
// phonebook is read, changed, written back and read again.
#include "KitBridgesTestSupport.h"
#include "SimulatedBluetoothPhone.h"
#include "VirtualTime.h"

#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgPhonebookRecord.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "kitbridges/OrganizerAsyncBridge.h"
#include "platform/bluetooth/BluetoothStack.h"

#include "LgCalendar.h"
#include "PhoneSimulator.h"

#include <gtest/gtest.h>

using namespace bridgetest;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// Without a number the "phone" key is left out altogether; it is not set to an empty list. With
// one, the list holds a single mobile entry.
QVariantMap lgContact(const char* first, const char* number = nullptr)
{
    QVariantMap c{{QStringLiteral("firstname"), QLatin1String(first)}};
    if (number)
        c.insert(QStringLiteral("phone"),
                 QVariantList{QVariantMap{{QStringLiteral("value"), QLatin1String(number)},
                                          {QStringLiteral("type"), QStringLiteral("mobile")}}});
    return c;
}

// One organizer job: its bridge, and each operation waited for. A pass of
// the wait is a quarter of a virtual second (the kit's 5 s answer time-out is
// twenty of them, each giving the phone a real moment to answer), so the
// kit's own pauses take few passes.
struct OrganizerRun {
    // The bridge is given a pointer to this object's own receiver, so an OrganizerRun must stay
    // where it was built while its bridge is in use.
    explicit OrganizerRun(MFDeviceLinkOwner& phone)
        : bridge(OrganizerAsyncBridge::organizerBridgeWithAddress(&phone, &receiver))
    {
    }
    // Waits for a line that starts with event, so "phoneBookReceived" matches
    // "phoneBookReceived:0" and "phoneBookReceived:-1" alike; the status has to be checked
    // separately. Gives false when the time is up, by default after 300 virtual seconds or 1200
    // passes of 0.25.
    bool waitFor(const QString& event, double seconds = 300.0)
    {
        // Lines already present don't count, so a second wait for the same event isn't satisfied
        // by the first. It also means that a callback made before waitFor is entered would be
        // missed; call it right after starting the operation.
        const qsizetype before = receiver.events.size();
        return runUntil(
            [&] {
                for (qsizetype i = before; i < receiver.events.size(); ++i)
                    if (receiver.events.at(i).startsWith(event))
                        return true;
                return false;
            },
            seconds, 0.25);
    }
    // Takes what follows the first colon of the last line, so "phoneBookReceived:-1" gives -1.
    // Call it after a successful waitFor: the list must not be empty, and a progress line at the
    // end would be read as a status.
    int lastStatus() const { return receiver.events.last().section(':', 1).toInt(); }
    // Declared before bridge so that it exists when the bridge gets its address and is destroyed
    // after this object's reference to the bridge is dropped.
    OrganizerReceiver receiver;
    std::shared_ptr<OrganizerAsyncBridge> bridge;
};

// Renames the entry in the given slot and checks that a new read finds the new name. The slot must
// be filled before the call. A failed ASSERT leaves this helper but not the test that called it,
// so the caller's clean-up after it still runs.
void readChangeWriteRead(MFDeviceLinkOwner& phone, const QString& slot, const QString& firstName)
{
    OrganizerRun run(phone);
    const qsizetype start = run.receiver.events.size();
    run.bridge->readMotorolaPhonebook();
    ASSERT_TRUE(run.waitFor(QStringLiteral("phoneBookReceived")));
    ASSERT_EQ(run.lastStatus(), 0) << run.receiver.events.join(' ').toStdString();
    // The bridge reports progress 100 directly before the final callback, which makes it the last
    // line but one.
    EXPECT_EQ(run.receiver.events.at(run.receiver.events.size() - 2), QStringLiteral("progress:100"));
    ASSERT_TRUE(run.bridge->msgDict());
    QVariantMap entry = run.bridge->msgDict()->value(slot).toMap();
    ASSERT_FALSE(entry.isEmpty()) << run.bridge->msgDict()->keys().join(' ').toStdString();
    // A phonebook read fills the lower half of the percent scale and a write the upper half, so
    // nothing above 50 may have appeared yet. This has to run before the write starts, since its
    // percentages would land in the same list.
    for (qsizetype i = start; i < run.receiver.events.size(); ++i)
        if (run.receiver.events.at(i).startsWith(QStringLiteral("percent:")))
            EXPECT_LE(run.receiver.events.at(i).section(':', 1).toInt(), 50);

    // Replaces one key in a copy of the entry; the other fields go back to the phone as they were
    // read.
    entry.insert(QStringLiteral("firstname"), firstName);
    run.bridge->writeMotorolaPhonebook({{slot, entry}});
    ASSERT_TRUE(run.waitFor(QStringLiteral("phoneBookWritten")));
    EXPECT_EQ(run.lastStatus(), 0);
    ASSERT_TRUE(run.receiver.mapping);

    // A separate run with its own receiver reads the phonebook back, so the check rests on what
    // the phone now holds and not on the map that was sent.
    OrganizerRun again(phone);
    again.bridge->readMotorolaPhonebook();
    ASSERT_TRUE(again.waitFor(QStringLiteral("phoneBookReceived")));
    ASSERT_EQ(again.lastStatus(), 0);
    // Names are collected from all slots, so the check holds even if the phone stored the entry
    // under a different slot. contains() compares whole strings: "Bo" would not pass for "Bob".
    QStringList names;
    for (const QVariant& e : *again.bridge->msgDict())
        names.append(e.toMap().value(QStringLiteral("firstname")).toString());
    EXPECT_TRUE(names.contains(firstName)) << names.join(' ').toStdString();
}

} // namespace

TEST(OrganizerBridgeReal, LgPhonebookOverTtyAndRFComm)
{
    OutsideInputScope outside{0.05};
    struct Case {
        const char* family;
        bool rfcomm;
    };
    // The family name selects both the simulator's profile and the protocol the bridge is told, so
    // the two can't drift apart. "lg" runs over the tty and "lg3" over RFCOMM.
    for (const Case c : {Case{"lg", false}, Case{"lg3", true}}) {
        SCOPED_TRACE(c.family);
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QLatin1String(c.family)));
        // The phonebook is filled before the phone becomes reachable. The entries are made with
        // the program's own record encoder, less the first four bytes of each record, which the
        // simulator's entries do not hold.
        sim.modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
            pb.entries.insert(3,
                              kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(lgContact("Ann", "+4712"), 0).mid(4));
            // The entry that is renamed from "Bo" to "Bob" below. It has no number, so a contact
            // without the "phone" key goes through the whole round as well, while slot 3 holds one
            // with a number.
            pb.entries.insert(9, kestrova::lg::lgViewtyPhonebookCreateRawDataForDict(lgContact("Bo"), 0).mid(4));
        });
        const QString address = QStringLiteral("00:1c:62:aa:bb:cc");
        std::unique_ptr<BridgeTestPhone> phone;
        // The link differs with the transport: the Bluetooth phone is found by the address it was
        // shared under, the serial one by the tty path, which is asked for after start().
        if (c.rfcomm) {
            shareAsBluetoothPhone(sim, QLatin1String(c.family), address);
            phone = std::make_unique<BridgeTestPhone>(QStringLiteral("Bluetooth"), QLatin1String(c.family), address);
        } else {
            ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
            phone = std::make_unique<BridgeTestPhone>(QStringLiteral("USB-Serial"), QLatin1String(c.family),
                                                      sim.slavePath());
        }
        readChangeWriteRead(*phone, QStringLiteral("9"), QStringLiteral("Bob"));
        // The condition is never true, so this simply lets one virtual second pass in steps of
        // 0.05. Work left over from the two released bridges can run while the simulator still
        // exists.
        runUntil([] { return false; }, 1.0, 0.05);
        // The shared stack is global. It is reset at the end of each pass so that the next case,
        // or another test, doesn't find this phone, whose simulator ends with the pass.
        platform::BluetoothStack::setShared(nullptr);
    }
}

// gammu writes the phone's phonebook over 27.007; the program reads and
// writes the same phonebook through the LG port, and gammu sees that write.
TEST(OrganizerBridgeReal, LgPhonebookIsTheOneGammuWrites)
{
    // Checked first, so a machine without gammu reports the test as skipped and not as failed.
    if (!LgPhoneWithGammu::haveGammu())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    OutsideInputScope outside{0.05};
    LgPhoneWithGammu lg;
    ASSERT_TRUE(lg.started) << lg.sim.errorString().toStdString();
    // In a vCard the N field is family name, then given name; the empty part before the semicolon
    // makes "Eva" the first name, which is what the bridge is expected to return under
    // "firstname".
    QFile card(lg.dir.filePath(QStringLiteral("eva.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:2.1\r\nN:;Eva\r\nTEL;CELL:+4917055501\r\nEND:VCARD\r\n");
    card.close();
    const QString added = testing_support::runGammu(lg.config,
                                                    {QStringLiteral("addnew"), card.fileName(), QStringLiteral("-yes"),
                                                     QStringLiteral("-memory"), QStringLiteral("ME")});
    // Looks into the simulator directly, so a failed import stops here with gammu's output and
    // isn't taken for a read error of the bridge.
    ASSERT_EQ(lg.sim.session().phonebook.storages.value(1).entries.size(), 1) << added.toStdString();

    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("lg"), lg.sim.slavePath());
    QString slot;
    {
        // The run lives in an inner block so that its bridge is released before gammu opens the
        // same tty again for the listing.
        OrganizerRun run(phone);
        run.bridge->readMotorolaPhonebook();
        ASSERT_TRUE(run.waitFor(QStringLiteral("phoneBookReceived")));
        ASSERT_EQ(run.lastStatus(), 0) << run.receiver.events.join(' ').toStdString();
        ASSERT_TRUE(run.bridge->msgDict());
        ASSERT_EQ(run.bridge->msgDict()->size(), 1);
        // gammu chose where to store the entry, so the slot is taken from the read and not
        // assumed. The size check above makes sure there is a first key.
        slot = run.bridge->msgDict()->firstKey();
        QVariantMap eva = run.bridge->msgDict()->first().toMap();
        EXPECT_EQ(eva.value(QStringLiteral("firstname")), QVariant(QStringLiteral("Eva")));
        const QVariantList phones = eva.value(QStringLiteral("phone")).toList();
        ASSERT_EQ(phones.size(), 1);
        EXPECT_EQ(phones.first().toMap().value(QStringLiteral("value")), QVariant(QStringLiteral("+4917055501")));

        // Only the name is changed. The number goes back as it was read, and the listing at the
        // end checks that it survived the write.
        eva.insert(QStringLiteral("firstname"), QStringLiteral("Evi"));
        run.bridge->writeMotorolaPhonebook({{slot, eva}});
        ASSERT_TRUE(run.waitFor(QStringLiteral("phoneBookWritten")));
        EXPECT_EQ(run.lastStatus(), 0);
    }
    // Lets a virtual second pass so that what the released bridge still has pending can finish
    // before gammu uses the tty.
    runUntil([] { return false; }, 1.0, 0.05);
    const QString listing = testing_support::runGammu(lg.config,
                                                      {QStringLiteral("getallmemory"), QStringLiteral("ME")});
    EXPECT_TRUE(listing.contains(QStringLiteral("Evi"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("+4917055501"))) << listing.toStdString();
}

TEST(OrganizerBridgeReal, MotorolaPhonebookOverTheTty)
{
    OutsideInputScope outside{0.05};
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("motorola")));
    // The contact must lie in slot 7, the key under which the helper looks it up, and within
    // lastSlot. The session is set up before start(), so the first command already meets it.
    sim.modifySession([](phonesim::PhoneSession& s) {
        s.characterSet.offered = {"GSM", "UCS2"};
        s.motorola.lastSlot = 10;
        phonesim::MotorolaContact anna;
        anna.slot = 7;
        anna.name = QStringLiteral("AnnaBerg");
        anna.position = 4;
        anna.fields = {{1, QStringLiteral("0301234"), 3, 1}};
        s.motorola.contacts.append(anna);
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("motorola"), sim.slavePath());
    readChangeWriteRead(phone, QStringLiteral("7"), QStringLiteral("Anne"));
}

TEST(OrganizerBridgeReal, LgCalendarAndTasksOverTheTty)
{
    OutsideInputScope outside{0.05};
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("lg3")));
    // Local time, as no time zone is given. The event runs for 3600 seconds, from 10:00 to 11:00.
    const QDateTime start(QDate(2024, 4, 9), QTime(10, 0));
    const QVariantMap event{{QStringLiteral("event"),
                             QVariantMap{{QStringLiteral("summary"), QStringLiteral("Dentist")},
                                         {QStringLiteral("start date"), start},
                                         {QStringLiteral("end date"), start.addSecs(3600)}}}};
    const QVariantMap task{{QStringLiteral("task"),
                            QVariantMap{{QStringLiteral("summary"), QStringLiteral("Call back")},
                                        {QStringLiteral("priority"), 1},
                                        {QStringLiteral("status"), QStringLiteral("processing")}}}};
    // One event and one task are stored as if they had been written to the phone: a command header
    // plus the program's own encoding of the record goes through the simulator's conversion for
    // writes. One of each is enough to tell the two reads apart by their results.
    sim.modifyLgCalendar([&](phonesim::LgCalendar& c) {
        c.events.insert(1,
                        c.bodyFromWrite(phonesim::LgCalendar::kCalendar,
                                        QByteArray::fromHex("FF12830000000000FF03")
                                            + kestrova::lg::lgViewtyCalendarCreateRawDataForDict(event, 1)));
        c.tasks.insert(2,
                       c.bodyFromWrite(phonesim::LgCalendar::kTasks,
                                       QByteArray::fromHex("FF13830000000000FF03")
                                           + kestrova::lg::lgViewtyTaskCreateRawDataForDict(task, 1)));
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("lg3"), sim.slavePath());
    OrganizerRun run(phone);
    run.bridge->readMotorolaCalendar();
    ASSERT_TRUE(run.waitFor(QStringLiteral("calendarReceived")));
    EXPECT_EQ(run.lastStatus(), 0) << run.receiver.events.join(' ').toStdString();
    ASSERT_TRUE(run.bridge->msgDict());
    EXPECT_EQ(run.bridge->msgDict()->size(), 1);
    // Marks where the calendar read ends in the list: lines with a lower index belong to it, the
    // later ones to the task read.
    const qsizetype afterCalendar = run.receiver.events.size();
    run.bridge->readMotorolaTasks();
    ASSERT_TRUE(run.waitFor(QStringLiteral("tasksReceived")));
    EXPECT_EQ(run.lastStatus(), 0);
    ASSERT_TRUE(run.bridge->msgDict());
    // One and not two: the tasks replace the calendar in msgDict, they are not added to it.
    EXPECT_EQ(run.bridge->msgDict()->size(), 1);
    for (qsizetype i = 0; i < run.receiver.events.size(); ++i) {
        const QString e = run.receiver.events.at(i);
        if (!e.startsWith(QStringLiteral("percent:")))
            continue;
        const int percent = e.section(':', 1).toInt();
        // Calendar and tasks share the lower half of the scale, the calendar read from 0 to 25 and
        // the task read from 25 to 50. The value 25 itself is valid on both sides.
        EXPECT_TRUE(i < afterCalendar ? percent <= 25 : percent >= 25 && percent <= 50) << e.toStdString();
    }
}

TEST(OrganizerBridgeReal, MotorolaCalendarOverTheTty)
{
    OutsideInputScope outside{0.05};
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("motorola")));
    sim.modifySession([](phonesim::PhoneSession& s) {
        s.characterSet.offered = {"GSM", "UCS2"};
        // Ten slots but no entries, so the read has to end normally with nothing found.
        s.motorolaCalendar.slotCount = 10;
    });
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    BridgeTestPhone phone(QStringLiteral("USB-Serial"), QStringLiteral("motorola"), sim.slavePath());
    OrganizerRun run(phone);
    run.bridge->readMotorolaCalendar();
    ASSERT_TRUE(run.waitFor(QStringLiteral("calendarReceived")));
    EXPECT_EQ(run.lastStatus(), 0) << run.receiver.events.join(' ').toStdString();
    ASSERT_TRUE(run.bridge->msgDict());
    // An empty calendar gives a map without entries and status 0. That differs from a failed read,
    // after which msgDict has no value at all, hence the check for a value first.
    EXPECT_TRUE(run.bridge->msgDict()->isEmpty());
    // With nothing to fetch there is exactly one percentage, the end of the calendar's share of
    // the scale.
    EXPECT_EQ(run.receiver.events.filter(QStringLiteral("percent:")), QStringList{"percent:25"});
}
