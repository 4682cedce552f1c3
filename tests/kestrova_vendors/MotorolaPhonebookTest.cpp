// The Motorola phonebook through the organizer kit against the simulated
// phone over the tty ("motorola": extended layout, "motorola2": older
// layout), and the command set's line parsers and record writers.
#include "EngineTestSupport.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/KestrovaMotorolaPhonebookExt.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaPhonebookExt.h"
#include "kestrova/vendors/VendorChains.h"

#include "MotorolaKitFixture.h"
#include "PhoneSimulator.h"
#include "ServiceRecords.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace coretest;
using phonesim::MotorolaContact;
using phonesim::MotorolaField;
using phonesim::MotorolaLine;
using phonesim::PhoneSession;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// Records what the kit reports, one list entry per call. The fixture's readWith and writeWith note
// the size of reads or writes, ask the kit, and wait until that list has grown, so both overrides
// must append on failure too. An entry in reads and the entry at the same index in readCodes
// belong to the same call, and likewise for writes.
struct PhonebookCallback : organizerKitAsync {
    // An empty optional here is a failure the kit reported. readWith also returns an empty
    // optional when its wait runs out, so a test that must tell the two apart looks at this list
    // and at readCodes.
    QList<std::optional<QVariantMap>> reads;
    QList<int> readCodes;
    QList<float> progress;
    QList<std::optional<QVariantMap>> writes;
    QList<int> writeCodes;

    void organizerKitPhonebookRead(Kestrova*, const std::optional<QVariantMap>& data, int code) override
    {
        reads.append(data);
        readCodes.append(code);
    }
    void organizerKitPhonebookReadProzDone(Kestrova*, float done) override { progress.append(done); }
    void organizerKitPhonebookEntriesWritten(Kestrova*, const std::optional<QVariantMap>& data, int code) override
    {
        writes.append(data);
        writeCodes.append(code);
    }
};

// One number or e-mail in the form the parser gives it. The four values are strings, flags and
// sub-slots included, because the tests compare whole maps.
QVariantMap item(const char* value, const char* subSlot, const char* type, const char* mainEntry = "0")
{
    return {{QStringLiteral("value"), QLatin1String(value)},
            {QStringLiteral("subSlot"), QLatin1String(subSlot)},
            {QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("mainEntry"), QLatin1String(mainEntry)}};
}

// An extended-layout line: slot, sub-slot, value, name, type, order flag,
// split position; the other fields as a phone sends them.
QString extendedLine(int slot, int subSlot, const QString& value, const QString& name, int type, int order = 0,
                     int position = 0, const QString& mainEntry = QStringLiteral("1"))
{
    // QString::arg fills the lowest-numbered marker left, so the calls must follow the order %1 to
    // %8, which is not the parameter order: mainEntry comes last in the signature but fills %6.
    // Value and name go in with one call, so a percent sign in the value cannot catch the name.
    // Slot 7, sub-slot 1, type 3 begins as 7,1,"0301234",129,"Anna",3,0,255,0,1.
    return QStringLiteral("+MPBRE: %1,%2,\"%3\",129,\"%4\",%5,0,255,0,%6,1,,%7,%8,\"\",,,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"")
        .arg(slot)
        .arg(subSlot)
        .arg(value, name)
        .arg(type)
        .arg(mainEntry)
        .arg(order)
        .arg(position);
}

// The name is stored without a space; position 4 alone divides AnnaBerg into Anna and Berg. Each
// field gives sub-slot, value, type number and main flag, so {8, ..., 12, 0} is read back as a
// home e-mail in sub-slot 8 that is not the main entry. annaAsRead is the matching result and has
// to change along with this.
MotorolaContact anna()
{
    MotorolaContact c;
    c.slot = 7;
    c.name = QStringLiteral("AnnaBerg");
    c.position = 4;
    c.fields = {{1, QStringLiteral("0301234"), 3, 1}, {8, QStringLiteral("anna@example.org"), 12, 0}};
    return c;
}

// Every helper here except start works on a simulator that already exists, so a test calls start
// first, or builds sim itself as the lost-link test does. Contacts and slot ranges are then
// changed through modifySession before the kit is asked to read.
class MotorolaPhonebookTest : public MotorolaKitFixture<PhonebookCallback> {
protected:
    // The offered character sets decide how texts travel: with the default pair the session
    // switches to UCS2, while a phone offering just GSM gets quoted plain text. Tests that compare
    // literal write commands therefore pass the set they need.
    void start(const char* profile, QList<QByteArray> offered = {"GSM", "UCS2"})
    {
        startPhone(profile, [&](PhoneSession& s) {
            s.characterSet.offered = offered;
            // Ten slots fit in one batch of either layout (200 or 50 slots), so a plain read sends
            // a single range command and reports progress once.
            s.motorola.lastSlot = 10;
        });
    }
    void addContact(const MotorolaContact& contact)
    {
        sim->modifySession([&](PhoneSession& s) {
            s.motorola.contacts.append(contact);
            // Sorting after each append keeps the contacts in ascending slot order whatever order
            // a test adds them in.
            std::sort(s.motorola.contacts.begin(), s.motorola.contacts.end(),
                      [](const MotorolaContact& a, const MotorolaContact& b) { return a.slot < b.slot; });
        });
    }
    // Anna in slot 7 (a number and an e-mail), Bert in slot 9.
    void addAnnaAndBert()
    {
        // Slots 7 and 9 leave slot 1 free, which is where the deletion test finds its new contact.
        addContact(anna());
        MotorolaContact bert;
        bert.slot = 9;
        bert.name = QStringLiteral("Bert");
        bert.fields = {{1, QStringLiteral("040"), 1, 1}};
        addContact(bert);
    }
    // The prefix at+mpbw matches the older at+mpbw= as well as at+mpbwe=, since upper and lower
    // case are not told apart. Reads by slot and searches by name are included because a write
    // uses them to fetch a new contact back. writeWith clears the received lines first, so after
    // write() the list covers that write alone.
    QStringList writeLines() const { return linesStartingWith({"at+mpbw", "AT+MPBRE=", "at+mpbf"}); }
    std::optional<QVariantMap> read() { return readWith(&Kestrova::getPhonebookEntries); }
    std::optional<QVariantMap> write(const QVariantMap& entries)
    {
        return writeWith(&Kestrova::writePhonebookEntries, entries);
    }
};

// What a read must return for anna(): type 3 becomes mobile, type 12 a home e-mail, and the
// category belongs to the contact, not to the number. The difference test also uses this map as
// the phone's copy, relying on sub-slots 1 and 8.
QVariantMap annaAsRead()
{
    return {{QStringLiteral("firstname"), QStringLiteral("Anna")},
            {QStringLiteral("lastname"), QStringLiteral("Berg")},
            {QStringLiteral("categoryID"), QStringLiteral("1")},
            {QStringLiteral("phone"), QVariantList{item("0301234", "1", "mobile", "1")}},
            {QStringLiteral("email"), QVariantList{item("anna@example.org", "8", "home")}}};
}

} // namespace

TEST_F(MotorolaPhonebookTest, OpensReadsAndClosesTheSession)
{
    start("motorola");
    addContact(anna());
    const double began = now();
    // Asked directly instead of through read(), because the test has to stop at the first at+mode
    // line to measure the delay before it.
    kit.getPhonebookEntries();
    // Passes of 0.05 virtual seconds, finer than the quarter second of wait(), keep the measured
    // moment close to when the command arrived.
    ASSERT_TRUE(runUntil([&] { return !linesStartingWith({"at+mode"}).isEmpty(); }, 10.0, 0.05));
    // At least three virtual seconds pass between the request and the switch of mode.
    EXPECT_GE(now() - began, 3.0);
    ASSERT_TRUE(wait([&] { return !callback.reads.isEmpty(); }));
    EXPECT_EQ(callback.readCodes, QList<int>{0});
    // The received lines keep their order of arrival whichever prefix they match, so this checks
    // the whole sequence: mode, sync, phonebook memory, character set, slot range, one batch, then
    // sync and mode switched back and the former character set restored last.
    EXPECT_EQ(linesStartingWith({"at+mode", "at+msyn", "at+cpbs", "AT+CSCS", "AT+MPBRE"}),
              (QStringList{QStringLiteral("at+mode=2"), QStringLiteral("at+msyn=1"), QStringLiteral("at+cpbs=\"ME\""),
                           QStringLiteral("AT+CSCS?"), QStringLiteral("AT+CSCS=?"), QStringLiteral("AT+CSCS=\"UCS2\""),
                           QStringLiteral("AT+MPBRE=?"), QStringLiteral("AT+MPBRE=1,10"), QStringLiteral("at+msyn=0"),
                           QStringLiteral("at+mode=0"), QStringLiteral("AT+CSCS=\"GSM\"")}));
    EXPECT_EQ(callback.reads.first(), (QVariantMap{{QStringLiteral("7"), annaAsRead()}}));
    // A single batch ends at slot 10 of 10, hence one report of 1.0.
    EXPECT_EQ(callback.progress, QList<float>{1.0f});
    // Taken after the read was reported, this shows that the phone itself is back in mode 0 and in
    // GSM, not merely that the commands were sent.
    const PhoneSession after = sim->session();
    EXPECT_EQ(after.motorola.mode, 0);
    EXPECT_EQ(after.characterSet.current, QByteArray("GSM"));
}

TEST_F(MotorolaPhonebookTest, TheSessionWaitsAMinuteForAnAnswer)
{
    start("motorola");
    // The phone receives the command but its answer is held back, so the session can end only
    // through its own time limit.
    sim->holdAnswersTo("+CPBS");
    const double began = now();
    kit.getPhonebookEntries();
    ASSERT_TRUE(runUntil([&] { return !callback.reads.isEmpty(); }, 200.0, 1.0));
    // The condition never becomes true; the call just lets five more virtual seconds pass. A
    // second report of the same failure would then appear in readCodes, which must hold exactly
    // one -1.
    wait([] { return false; }, 5.0);
    EXPECT_EQ(callback.readCodes, QList<int>{-1});
    EXPECT_EQ(callback.reads.first(), std::nullopt);
    EXPECT_GE(now() - began, 60.0);
}

TEST_F(MotorolaPhonebookTest, ReadsTheSlotRangeInBatches)
{
    // A batch covers 200 slots in the extended layout and 50 in the older one, and the last batch
    // is cut at the end of the range. Progress is the batch's last slot divided by the range's
    // last slot, not the share of slots read: for 300 to 500 the first batch ends at 499 and
    // reports 499/500 although 200 of 201 slots are done.
    const struct {
        const char* profile;
        int first;
        int last;
        QStringList ranges;
        QList<float> progress;
    } cases[] = {
        {"motorola", 1, 1000,
         {QStringLiteral("AT+MPBRE=1,200"), QStringLiteral("AT+MPBRE=201,400"), QStringLiteral("AT+MPBRE=401,600"),
          QStringLiteral("AT+MPBRE=601,800"), QStringLiteral("AT+MPBRE=801,1000")},
         {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {"motorola", 300, 500, {QStringLiteral("AT+MPBRE=300,499"), QStringLiteral("AT+MPBRE=500,500")},
         {499.0f / 500.0f, 1.0f}},
        {"motorola2", 1, 120,
         {QStringLiteral("AT+MPBRE=1,50"), QStringLiteral("AT+MPBRE=51,100"), QStringLiteral("AT+MPBRE=101,120")},
         {50.0f / 120.0f, 100.0f / 120.0f, 1.0f}},
        // Slots at the top of the int range: the batch ends do not wrap.
        {"motorola", 2147483640, 2147483646, {QStringLiteral("AT+MPBRE=2147483640,2147483646")}, {1.0f}},
        {"motorola", 2147483400, 2147483646,
         {QStringLiteral("AT+MPBRE=2147483400,2147483599"), QStringLiteral("AT+MPBRE=2147483600,2147483646")},
         {float(2147483599) / float(2147483646), 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges.first().toStdString());
        // Assigned in place, so the pointer the kit was given stays valid while the reads and
        // progress of the previous round are dropped.
        callback = PhonebookCallback();
        start(c.profile);
        // Must follow start(), which sets the last slot to 10, and come before the read, which
        // asks the phone for its range.
        sim->modifySession([&](PhoneSession& s) {
            s.motorola.firstSlot = c.first;
            s.motorola.lastSlot = c.last;
        });
        ASSERT_TRUE(read().has_value());
        QStringList ranges = linesStartingWith({"AT+MPBRE="});
        // The question for the range shares the prefix of the batch reads, so it is taken out
        // before comparing.
        ranges.removeAll(QStringLiteral("AT+MPBRE=?"));
        EXPECT_EQ(ranges, c.ranges);
        // The expected fractions are computed in float and compared exactly. In the last case both
        // 2147483599 and 2147483646 round to 2147483648 as floats, so both expected reports are
        // 1.0.
        EXPECT_EQ(callback.progress, c.progress);
        // The kit has to let go of the phone here, because the next round's start() replaces the
        // simulator and destroys this one.
        kit.fullStop();
    }
}

TEST_F(MotorolaPhonebookTest, AStatedRangeOfMoreThan10000SlotsIsNotRead)
{
    // The limit applies to the number of slots, last - first + 1, not to the highest slot. 5 to
    // 10004 is exactly 10000 slots and is read; 0 to 10000 is 10001 and is refused.
    const struct {
        int first;
        int last;
        bool read;
    } cases[] = {{1, 10000, true}, {5, 10004, true}, {1, 10001, false}, {0, 10000, false}, {1, 2147483647, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        callback = PhonebookCallback();
        // A capture made anew in each round keeps a refusal logged for one range from counting for
        // the next.
        KitLogCapture log;
        start("motorola");
        sim->modifySession([&](PhoneSession& s) {
            s.motorola.firstSlot = c.first;
            s.motorola.lastSlot = c.last;
        });
        kit.getPhonebookEntries();
        // Waiting on the list tells a reported refusal from a wait that ran out; read() would
        // return an empty optional for both.
        ASSERT_TRUE(wait([&] { return !callback.reads.isEmpty(); }));
        QStringList ranges = linesStartingWith({"AT+MPBRE="});
        ranges.removeAll(QStringLiteral("AT+MPBRE=?"));
        EXPECT_EQ(callback.reads.first().has_value(), c.read);
        EXPECT_EQ(callback.readCodes.first(), c.read ? 0 : -1);
        // 10000 slots in batches of 200 make 50 commands. For a refused range no batch command at
        // all may follow the question for the range.
        EXPECT_EQ(ranges.size(), c.read ? 50 : 0);
        EXPECT_EQ(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("more than 10000; not read")), !c.read);
        kit.fullStop();
    }
}

TEST_F(MotorolaPhonebookTest, NameSplitByOrderFlagAndPosition)
{
    SLTCommDevice engine;
    engine.setCurrentEncoding(QStringLiteral("GSM"));
    auto& commands = engine.extension<SLTCommDeviceMotorolaPhonebookExt>();
    // The position cuts the name into a front and a back part; order 0 makes the front part the
    // first name, order 1 the last name. With 9 letters and position 4 the parts are Chri and
    // stina. A position of 9 or more leaves the back part empty, position 0 the front part, and an
    // empty part gives no key.
    const struct {
        int order;
        int position;
        const char* firstname;
        const char* lastname;
    } cases[] = {
        {0, 4, "Chri", "stina"}, {1, 4, "stina", "Chri"}, {0, 20, "Christina", nullptr},
        {1, 0, "Christina", nullptr}, {0, 0, nullptr, "Christina"}, {1, 9, nullptr, "Christina"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + "/" + std::to_string(c.position));
        const auto contact = commands.parseMotorolaPhonebookLine(
            extendedLine(3, 1, QStringLiteral("1"), QStringLiteral("Christina"), 1, c.order, c.position));
        ASSERT_TRUE(contact.has_value());
        // value() on a missing key gives an invalid QVariant, so comparing with QVariant() demands
        // that the key is absent; an empty string would fail.
        EXPECT_EQ(contact->value(QStringLiteral("firstname")), c.firstname ? QVariant(QLatin1String(c.firstname)) : QVariant());
        EXPECT_EQ(contact->value(QStringLiteral("lastname")), c.lastname ? QVariant(QLatin1String(c.lastname)) : QVariant());
    }
}

TEST_F(MotorolaPhonebookTest, ReplyLinesAsContacts)
{
    KitLogCapture log;
    SLTCommDevice engine;
    // A set that keeps the address separator as it is.
    engine.setCurrentEncoding(QStringLiteral("8859-1"));
    auto& commands = engine.extension<SLTCommDeviceMotorolaPhonebookExt>();
    // Six parts in the order street2, street1, city, state, zip, country, so Hof ends up in
    // street2 and Weg 1 in street1. The five-part text lacks the first of these and the seven-part
    // text has one too many; neither can be assigned to the names.
    const QString address6 = QStringLiteral("Hof;|;Weg 1;|;Berlin;|;BE;|;10115;|;DE");
    const QString address5 = QStringLiteral("Weg 1;|;Berlin;|;BE;|;10115;|;DE");
    const QString address7 = address6 + QStringLiteral(";|;X");
    // Lines with the same slot merge into one contact, their numbers collected in a list per kind.
    // extendedLine defaults to order 0 and position 0, so the whole name comes back as lastname.
    // An address with the wrong number of parts loses just the address, while the contact with its
    // name and category remains.
    const struct {
        const char* name;
        QStringList lines;
        QVariantMap expected;
    } cases[] = {
        {"a phone and an e-mail of one slot",
         {extendedLine(7, 1, QStringLiteral("0301234"), QStringLiteral("Anna"), 3),
          extendedLine(7, 8, QStringLiteral("a@b.c"), QStringLiteral("Anna"), 12, 0, 0, QStringLiteral("0"))},
         {{QStringLiteral("7"), QVariantMap{{QStringLiteral("lastname"), QStringLiteral("Anna")},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")},
                                            {QStringLiteral("phone"), QVariantList{item("0301234", "1", "mobile", "1")}},
                                            {QStringLiteral("email"), QVariantList{item("a@b.c", "8", "home")}}}}}},
        {"two phones of one slot",
         {extendedLine(7, 1, QStringLiteral("1"), QStringLiteral("A"), 0),
          extendedLine(7, 2, QStringLiteral("2"), QStringLiteral("A"), 4, 0, 0, QStringLiteral("0"))},
         {{QStringLiteral("7"), QVariantMap{{QStringLiteral("lastname"), QStringLiteral("A")},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")},
                                            {QStringLiteral("phone"), QVariantList{item("1", "1", "work", "1"),
                                                                                   item("2", "2", "fax")}}}}}},
        {"an address of six parts",
         {extendedLine(2, 12, address6, QStringLiteral("B"), 15)},
         {{QStringLiteral("2"), QVariantMap{{QStringLiteral("lastname"), QStringLiteral("B")},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")},
                                            {QStringLiteral("address"),
                                             QVariantList{QVariantMap{{QStringLiteral("street2"), QStringLiteral("Hof")},
                                                                      {QStringLiteral("street1"), QStringLiteral("Weg 1")},
                                                                      {QStringLiteral("city"), QStringLiteral("Berlin")},
                                                                      {QStringLiteral("state"), QStringLiteral("BE")},
                                                                      {QStringLiteral("zip"), QStringLiteral("10115")},
                                                                      {QStringLiteral("country"), QStringLiteral("DE")},
                                                                      {QStringLiteral("mainEntry"), QStringLiteral("1")},
                                                                      {QStringLiteral("subSlot"), QStringLiteral("12")},
                                                                      {QStringLiteral("type"), QStringLiteral("home")}}}}}}}},
        {"addresses of five and seven parts are left out",
         {extendedLine(2, 12, address5, QStringLiteral("B"), 15), extendedLine(2, 13, address7, QStringLiteral("B"), 16)},
         {{QStringLiteral("2"), QVariantMap{{QStringLiteral("lastname"), QStringLiteral("B")},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")}}}}},
        {"a name holding a comma",
         {extendedLine(4, 1, QStringLiteral("5"), QStringLiteral("Smith, J"), 1)},
         {{QStringLiteral("4"), QVariantMap{{QStringLiteral("lastname"), QStringLiteral("Smith, J")},
                                            {QStringLiteral("categoryID"), QStringLiteral("1")},
                                            {QStringLiteral("phone"), QVariantList{item("5", "1", "home", "1")}}}}}},
        {"type 10, too few fields and a bad slot give nothing",
         {extendedLine(5, 1, QStringLiteral("5"), QStringLiteral("X"), 10),
          QStringLiteral("+MPBRE: 6,1,\"5\",129,\"Y\",1"),
          extendedLine(7, 1, QStringLiteral("5"), QStringLiteral("Z"), 1).replace(QStringLiteral("+MPBRE: 7"),
                                                                                   QStringLiteral("+MPBRE: x"))},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines are framed the way a modem replies, with line breaks around them and a closing
        // OK, so the parser also has to pass over blank lines and the OK.
        const QString reply = QStringLiteral("\r\n") + c.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\nOK\r\n");
        // The parse in the failure message runs only when the comparison fails, so it does not add
        // to the log lines counted below while the cases pass.
        EXPECT_EQ(commands.parseMotorolaPhonebookEntries(reply), c.expected)
            << QJsonDocument::fromVariant(commands.parseMotorolaPhonebookEntries(reply)).toJson().toStdString();
    }
    // The capture spans the whole table, so this is the total over the cases: lines that yield no
    // entry are not all logged as skipped.
    EXPECT_EQ(log.lines().filter(QStringLiteral("line skipped")).size(), 2);
}

TEST_F(MotorolaPhonebookTest, OlderLayoutLinesAsContacts)
{
    SLTCommDevice engine;
    engine.setCurrentEncoding(QStringLiteral("GSM"));
    auto& commands = engine.extension<SLTCommDeviceMotorolaPhonebookExt>();
    const QString tail24 = QStringLiteral(",0,0,0,0,0,0,0,0,0,0");
    // line24 has 14 fields before this tail of 10, which makes 24. line25 has one more field after
    // the slot, and the parser must give the same contact for both lengths.
    const QString line24 = QStringLiteral("+MPBRE: 3,\"0301\",129,\"Anna Berg\",1,0,255,0,1,2,255,0,5,\"\"") + tail24;
    const QString line25 = QStringLiteral("+MPBRE: 3,0,\"0301\",129,\"Anna Berg\",1,0,255,0,1,2,255,0,5,\"\"") + tail24;
    const auto parsed24 = commands.parseOldMotorolaPhonebookLine(line24);
    ASSERT_TRUE(parsed24.has_value());
    EXPECT_EQ(parsed24, commands.parseOldMotorolaPhonebookLine(line25));
    // In this layout the contact goes by its name: slot holds the name, and the phone's own slot
    // number 3 becomes the sub-slot of the number.
    EXPECT_EQ(parsed24->value(QStringLiteral("slot")).toString(), QStringLiteral("Anna Berg"));
    // Position 5, the thirteenth field, cuts after the space, and the space stays with the first
    // name.
    EXPECT_EQ(parsed24->value(QStringLiteral("firstname")).toString(), QStringLiteral("Anna "));
    EXPECT_EQ(parsed24->value(QStringLiteral("lastname")).toString(), QStringLiteral("Berg"));
    const QVariantMap number = parsed24->value(QStringLiteral("phone")).toList().value(0).toMap();
    EXPECT_EQ(number.value(QStringLiteral("value")).toString(), QStringLiteral("0301"));
    EXPECT_EQ(number.value(QStringLiteral("subSlot")).toString(), QStringLiteral("3"));
    EXPECT_EQ(number.value(QStringLiteral("type")).toString(), QStringLiteral("home"));
    // The category is kept with the single number here, unlike the extended layout, where it
    // belongs to the contact.
    EXPECT_EQ(number.value(QStringLiteral("categoryID")).toString(), QStringLiteral("2"));

    const QString temporary = QStringLiteral("+MPBRE: 4,\"1\",129,\"T-x\",6,0,255,0,1,1,255,0,0,\"\"") + tail24;
    const auto tx = commands.parseOldMotorolaPhonebookLine(temporary);
    ASSERT_TRUE(tx.has_value());
    // Writes in these tests use keys beginning with T- for new contacts. A phone contact whose
    // name begins that way gets a dot in front of its key, which keeps the two apart.
    EXPECT_EQ(tx->value(QStringLiteral("slot")).toString(), QStringLiteral(".T-x"));
    EXPECT_TRUE(tx->contains(QStringLiteral("email")));
    // Type 6 makes the value an e-mail address, and the entry carries no type of its own.
    EXPECT_FALSE(tx->value(QStringLiteral("email")).toList().value(0).toMap().contains(QStringLiteral("type")));
    // Cutting at the last comma leaves 23 fields, one fewer than the shorter accepted form, so the
    // line gives no contact.
    EXPECT_FALSE(commands.parseOldMotorolaPhonebookLine(line24.left(line24.lastIndexOf(QLatin1Char(',')))).has_value());
}

TEST_F(MotorolaPhonebookTest, OlderLayoutReadsAndWritesByName)
{
    start("motorola2", {"GSM"});
    sim->modifySession([](PhoneSession& s) {
        // Two lines with the same name in slots 1 and 2, a number and an e-mail address, must come
        // back as one contact with the key Anna.
        s.motorola.lines = {{1, QStringLiteral("0301"), 3, QStringLiteral("Anna"), 0, 255, 1, 1, 255, 1, 0, {}},
                            {2, QStringLiteral("a@b.c"), 6, QStringLiteral("Anna"), 0, 255, 0, 1, 255, 1, 0, {}}};
    });
    const auto contacts = read();
    ASSERT_TRUE(contacts.has_value());
    ASSERT_EQ(contacts->keys(), QStringList{QStringLiteral("Anna")});
    EXPECT_EQ(contacts->value(QStringLiteral("Anna")).toMap().value(QStringLiteral("firstname")).toString(),
              QStringLiteral("Anna"));

    // A new contact without a name is written as "error", found by that name.
    const QVariantMap unnamed{{QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("555")},
                                                                                   {QStringLiteral("type"), QStringLiteral("home")}}}}};
    const auto conversions = write({{QStringLiteral("T-1"), unnamed}});
    ASSERT_TRUE(conversions.has_value());
    EXPECT_EQ(callback.writeCodes.last(), 0);
    // The slot is left empty for a new entry, and type home is written as 1. The phone's answer
    // does not give the contact under its key, so a search by name follows to read it back.
    EXPECT_EQ(writeLines(), (QStringList{QStringLiteral("at+mpbw=,\"555\",,\"error\",1,0,255,0,0,1,255,0,0,\"\""),
                                         QStringLiteral("at+mpbf=\"error\"")}));
    // The key error is the name the contact was stored under, as contacts of this layout are keyed
    // by name; it does not report a failure.
    ASSERT_TRUE(conversions->value(QStringLiteral("T-1")).toMap().contains(QStringLiteral("error")));
}

TEST_F(MotorolaPhonebookTest, TextsAreQuotedOutsideUcs2Only)
{
    const QVariantMap contact{{QStringLiteral("firstname"), QStringLiteral("Jo")},
                              {QStringLiteral("nickname"), QStringLiteral("J")},
                              {QStringLiteral("birthday"), QStringLiteral("01-02-1990")},
                              {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("12")},
                                                                                 {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
    // The same contact in both forms: in UCS2 the number 12 becomes 00310032 and Jo becomes
    // 004A006F, without quotes, while the birthday stays quoted in both. A contact with just a
    // first name is sent with order 1 and position 0, which the name split reads back as a first
    // name.
    const struct {
        QByteArray set;
        QString create;
    } cases[] = {
        {"GSM", QStringLiteral("at+mpbwe=,,\"12\",,\"Jo\",3,0,255,0,0,1,,1,0,\"\",,,\"\",\"\",\"\",\"\",\"\",\"\",\"J\","
                               "\"01-02-1990\",\"\",\"\"")},
        {"UCS2", QStringLiteral("at+mpbwe=,,00310032,,004A006F,3,0,255,0,0,1,,1,0,,,,\"\",\"\",\"\",\"\",\"\",\"\",004A,"
                                "\"01-02-1990\",,")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        // Offering a single set leaves the session no other choice.
        start("motorola", {c.set});
        ASSERT_TRUE(write({{QStringLiteral("T-1"), contact}}).has_value());
        // Guards the call of first() below, which must not be made on an empty list.
        ASSERT_FALSE(writeLines().isEmpty());
        EXPECT_EQ(writeLines().first(), c.create);
        kit.fullStop();
    }
}

TEST_F(MotorolaPhonebookTest, ANameWithAQuoteAndALineBreakIsOneCommand)
{
    start("motorola", {"GSM"});
    const QVariantMap contact{{QStringLiteral("lastname"), QStringLiteral("O\"Neil\r\nat+mpbwe=1")},
                              {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("12")},
                                                                                 {QStringLiteral("type"), QStringLiteral("home")}}}}};
    const auto conversions = write({{QStringLiteral("T-1"), contact}});
    ASSERT_TRUE(conversions.has_value());
    EXPECT_EQ(linesStartingWith({"at+mpbwe"}).size(), 1);
    const auto stored = sim->session().motorola.contacts;
    ASSERT_EQ(stored.size(), 1);
    // The double quote becomes an apostrophe, and carriage return and line feed become one space
    // each, hence two spaces. What followed the break stays part of the name instead of arriving
    // as a command of its own.
    EXPECT_EQ(stored.first().name, QStringLiteral("O'Neil  at+mpbwe=1"));

    // A number that would break the command is refused: nothing is sent.
    const QVariantMap badNumber{{QStringLiteral("lastname"), QStringLiteral("X")},
                                {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("1\"2")},
                                                                                   {QStringLiteral("type"), QStringLiteral("home")}}}}};
    const auto refused = write({{QStringLiteral("T-2"), badNumber}});
    // A refused contact does not fail the write: the code is 0 and the contact is missing from the
    // result. A caller learns of the refusal from the absent key.
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(callback.writeCodes.last(), 0);
    EXPECT_TRUE(refused->isEmpty());
    EXPECT_TRUE(linesStartingWith({"at+mpbwe"}).isEmpty());
}

TEST_F(MotorolaPhonebookTest, WritesSendOnlyWhatDiffersFromTheCopyRead)
{
    start("motorola", {"GSM"});
    addAnnaAndBert();
    const auto contacts = read();
    ASSERT_TRUE(contacts.has_value());

    // The numbers unchanged: the main record only.
    QVariantMap renamed = contacts->value(QStringLiteral("7")).toMap();
    renamed.insert(QStringLiteral("lastname"), QStringLiteral("Brook"));
    auto conversions = write({{QStringLiteral("7"), renamed}});
    ASSERT_TRUE(conversions.has_value());
    EXPECT_EQ(*conversions, (QVariantMap{{QStringLiteral("7"), QStringLiteral("changed")}}));
    // The main record names sub-slot 8 but leaves value and type blank, so no number or address is
    // sent again. First and last name travel as one text, with order 0 and position 4 marking
    // where Anna ends.
    EXPECT_EQ(writeLines(), QStringList{QStringLiteral("at+mpbwe=7,8,,,\"AnnaBrook\",,0,255,0,0,1,,0,4,\"\",,,\"\",\"\","
                                                       "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"")});

    // The e-mail lost: the main record, then that field's delete (a write
    // compares with the copy of a read before it).
    ASSERT_TRUE(read().has_value());
    // This map comes from the first read, so besides dropping the e-mail the write turns the last
    // name back from Brook to Berg.
    QVariantMap withoutMail = contacts->value(QStringLiteral("7")).toMap();
    withoutMail.remove(QStringLiteral("email"));
    conversions = write({{QStringLiteral("7"), withoutMail}});
    ASSERT_TRUE(conversions.has_value());
    EXPECT_EQ(*conversions, (QVariantMap{{QStringLiteral("7"), QStringLiteral("changed")}}));
    const QStringList lines = writeLines();
    ASSERT_EQ(lines.size(), 2);
    // The main record names sub-slot 1, the field that stays. The delete after it consists of slot
    // and sub-slot alone; with the slot alone it would remove the whole contact.
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("at+mpbwe=7,1,,,\"AnnaBerg\"")));
    EXPECT_EQ(lines[1], QStringLiteral("at+mpbwe=7,8"));
    EXPECT_EQ(sim->session().motorola.contact(7)->fields.size(), 1);
}

TEST_F(MotorolaPhonebookTest, DeletionsFirstThenNewContactsReadBack)
{
    start("motorola", {"GSM"});
    addAnnaAndBert();
    ASSERT_TRUE(read().has_value());

    const QVariantMap newContact{
        {QStringLiteral("firstname"), QStringLiteral("Cleo")},
        {QStringLiteral("phone"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("111")},
                                                           {QStringLiteral("type"), QStringLiteral("home")}},
                                               QVariantMap{{QStringLiteral("value"), QStringLiteral("222")},
                                                           {QStringLiteral("type"), QStringLiteral("work")}}}}};
    // An empty map under an existing slot asks for its deletion, and a key such as T-1 for a new
    // contact. The result is keyed by the same names.
    const auto conversions = write({{QStringLiteral("7"), QVariantMap()},
                                    {QStringLiteral("9"), QVariantMap()},
                                    {QStringLiteral("T-1"), newContact}});
    ASSERT_TRUE(conversions.has_value());
    EXPECT_EQ(callback.writeCodes.last(), 0);
    const QStringList lines = writeLines();
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("at+mpbwe=7"));
    EXPECT_EQ(lines[1], QStringLiteral("at+mpbwe=9"));
    // Creating the contact sends the name together with the first number. The second number
    // follows in a command of its own, addressed to slot 1 with an empty sub-slot and type 0 for
    // work, and then the slot is read back: two deletes, two writes and one read make five lines.
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("at+mpbwe=,,\"111\",,\"Cleo\",1,")));
    EXPECT_EQ(lines[3], QStringLiteral("at+mpbwe=1,,\"222\",,,0"));
    EXPECT_EQ(lines[4], QStringLiteral("AT+MPBRE=1"));
    EXPECT_EQ(conversions->value(QStringLiteral("7")).toString(), QStringLiteral("deleted"));
    EXPECT_EQ(conversions->value(QStringLiteral("9")).toString(), QStringLiteral("deleted"));
    // For a new contact the result is a map from the slot the phone chose to the contact as read
    // back, so the caller learns both its lasting key and the stored form.
    const QVariantMap created = conversions->value(QStringLiteral("T-1")).toMap();
    ASSERT_EQ(created.keys(), QStringList{QStringLiteral("1")});
    const QVariantMap readBack = created.value(QStringLiteral("1")).toMap();
    EXPECT_EQ(readBack.value(QStringLiteral("firstname")).toString(), QStringLiteral("Cleo"));
    EXPECT_EQ(readBack.value(QStringLiteral("phone")).toList().size(), 2);
}

// Over Bluetooth the phone can go away: the simulated stack drops the channel.
TEST_F(MotorolaPhonebookTest, ALostLinkEndsTheWriteWithWhatWasDone)
{
    const QString address = QStringLiteral("00:1d:28:aa:bb:cd");
    auto stack = std::make_shared<platform::BluetoothStackSimulated>();
    // The stack is shared by the whole process, so it has to be in place before the kit connects
    // and is taken out again at the end of the test.
    platform::BluetoothStack::setShared(stack);
    // Built without startPhone: the simulator opens no tty here, and the kit is given a Bluetooth
    // address instead of a file name.
    sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("motorola")));
    sim->modifySession([](PhoneSession& s) { s.motorola.lastSlot = 10; });
    addAnnaAndBert();
    QList<platform::SdpServiceRecord> records;
    for (const QVariantMap& description : phonesim::ServiceRecords::forProfile(QStringLiteral("motorola")))
        records.append(*platform::BluetoothStackSimulated::recordFromJson(description));
    stack->addDevice(address, QStringLiteral("phone"), true, records);
    // Opening one of the phone's command channels asks the simulator for a connected socket pair,
    // so the same simulated phone answers over the stack.
    for (int channel : phonesim::ServiceRecords::atChannels(QStringLiteral("motorola")))
        stack->setChannelConnector(address, quint8(channel), [this] { return sim->connectSocketPair(); });
    kit.setCallback(&callback);
    kit.setAddressString(address);
    kit.setFamily(QStringLiteral("motorola"));
    ASSERT_TRUE(read().has_value());

    // The write is called directly, since writeWith would block until the result while the test
    // has to act in between. That leaves clearing the received lines to the test, and the hold
    // must be set before the first delete goes out.
    sim->clearReceived();
    sim->holdAnswersTo("+MPBWE");
    kit.writePhonebookEntries({{QStringLiteral("7"), QVariantMap()}, {QStringLiteral("9"), QVariantMap()}});
    // The first delete is answered, the second never: the phone goes away.
    {
        // Until the link goes, virtual time runs no faster than real time, so
        // on a busy machine the session's time limit cannot run out before
        // the phone's own thread has taken a command or sent its answer.
        testing_support::OutsideInputScope patient{0.5};
        ASSERT_TRUE(wait([&] { return linesStartingWith({"at+mpbwe"}).size() == 1; }));
        sim->releaseHeldAnswers();
        // Set again before the next wait, so the answer to the second delete is held while the
        // first delete's answer goes through.
        sim->holdAnswersTo("+MPBWE");
        ASSERT_TRUE(wait([&] { return linesStartingWith({"at+mpbwe"}).size() == 2; }));
    }
    stack->closeFromRemote(address);
    ASSERT_TRUE(wait([&] { return !callback.writes.isEmpty(); }));
    // Two further virtual seconds give a second report the time to appear; writeCodes must contain
    // exactly one entry.
    wait([] { return false; }, 2.0);
    // The kit is stopped while the stack is still shared, and only then is the stack removed.
    kit.fullStop();
    platform::BluetoothStack::setShared(nullptr);
    // A lost link gives -2 together with the finished part of the work, unlike the time limit on a
    // read, which gives -1 and no data. Slot 9 is missing from the result because its delete was
    // never answered.
    EXPECT_EQ(callback.writeCodes, QList<int>{-2});
    EXPECT_EQ(callback.writes.first(), (QVariantMap{{QStringLiteral("7"), QStringLiteral("deleted")}}));
}

TEST_F(MotorolaPhonebookTest, ContactDifferenceAgainstThePhonesCopy)
{
    QVariantMap phone = annaAsRead();
    QVariantMap changed = annaAsRead();
    // Same sub-slot with another value, so the difference must carry the number as a change of
    // field 1, not as a delete and a new entry.
    changed.insert(QStringLiteral("phone"), QVariantList{item("999", "1", "mobile", "1")});
    changed.remove(QStringLiteral("email"));
    // Without a sub-slot this entry has no counterpart in the phone's copy and must appear in the
    // difference as new.
    changed.insert(QStringLiteral("url"), QVariantList{QVariantMap{{QStringLiteral("value"), QStringLiteral("x.org")}}});
    const auto difference = KestrovaMotorolaPhonebookExt::getMotorolaPhonebookEntryDiffFrom(changed, &phone);
    ASSERT_TRUE(difference.has_value());
    EXPECT_EQ(difference->value(QStringLiteral("phone")).toList(), QVariantList{item("999", "1", "mobile", "1")});
    // The e-mail is gone from the wanted contact, so its sub-slot from the phone's copy is listed
    // for deletion.
    EXPECT_EQ(difference->value(QStringLiteral("delete")).toList(), QVariantList{QStringLiteral("8")});
    EXPECT_EQ(difference->value(QStringLiteral("fakeSubSlot")).toString(), QStringLiteral("8"));
    EXPECT_EQ(difference->value(QStringLiteral("url")).toList().size(), 1);
    // Without a copy of the phone's contact there is nothing to compare with, and no difference is
    // returned.
    EXPECT_FALSE(KestrovaMotorolaPhonebookExt::getMotorolaPhonebookEntryDiffFrom(changed, nullptr).has_value());
    QVariantMap odd = changed;
    // A plain number where a contact holds texts or lists makes the function refuse the whole
    // contact rather than leave out the one key.
    odd.insert(QStringLiteral("bad"), 5);
    // Taken fresh, so this check does not depend on what the first call left in phone.
    QVariantMap copy = annaAsRead();
    EXPECT_FALSE(KestrovaMotorolaPhonebookExt::getMotorolaPhonebookEntryDiffFrom(odd, &copy).has_value());
}
