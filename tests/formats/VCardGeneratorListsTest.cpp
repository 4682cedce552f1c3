/*
 * Checks how a contact's phones, e-mails, addresses, URLs and device items become vCard lines
 * under different protocol limits and type rules. Most tests build a contact, optionally attach
 * stored relations, write it through the fixture and compare the lines that start with a property
 * name, in order. Relations have to be attached before the write, since they decide the parameters
 * of a line. After the write the same contact is read again, because the writer saves the
 * relations it chose and marks the entries it handled as sent. The last test uses the
 * application's default database instead of the fixture's.
 */
#include "BuildPaths.h"
#include "VCardGeneratorFixture.h"
#include "ContactForms.h"
#include "NoiseImage.h"
#include "DeviceDBTestSupport.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/CARD_Parser.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardGenerator.h"
#include "formats/VCardRelations.h"
#include "foundation/ImageFileTypeCategory.h"
#include "foundation/NamedLog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace contactforms;
using namespace contactkey;

using namespace vcardgeneratortest;

namespace {

// Each value is checked twice: as text, where it must fill exactly one line, and through the
// parser, which must return the value unchanged.
TEST_F(VCardGeneratorTest, LineBreaksInValuesKeepTheCardsLines)
{
    enum class Where { Phone, Email, DeviceItem };
    struct Case {
        Where where;
        const char* value;
        // These two hold the full expected line for the 2.1 and the 3.0 card.
        const char* line21;                     // the written line; null: checked by reading back only
        const char* line30;
    };
    const char* const qp = "ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:";
    // CR is byte 0D, so "12\r34" becomes 12=0D34. The value with END:VCARD would close the card
    // early if its break were written raw. The one with "=2" also needs its equals sign quoted,
    // because that is the escape character of quoted-printable.
    const Case cases[] = {
        // Values without a break go as they are.
        {Where::Phone, "12;34", "TEL;HOME:12;34", "TEL;type=HOME:12;34"},
        {Where::Email, "j\xC3\xB6rg@x", "EMAIL;HOME:j\xC3\xB6rg@x", "EMAIL;type=HOME:j\xC3\xB6rg@x"},
        {Where::DeviceItem, "a=b", "X-ITEM:a=b", "X-ITEM:a=b"},
        // A break of any kind is quoted, in both versions.
        {Where::Phone, "12\r34", "TEL;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:12=0D34",
         "TEL;type=HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:12=0D34"},
        {Where::Phone, "12\n34", nullptr, nullptr},
        {Where::Phone, "12\r\nEND:VCARD", nullptr, nullptr},
        {Where::Email, "a@x\rX-BOGUS:1", nullptr, nullptr},
        {Where::Email, "a@x\nb@y", nullptr, nullptr},
        {Where::Email, "a@x\r\n", nullptr, nullptr},
        {Where::DeviceItem, "1\r2", "X-ITEM;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:1=0D2",
         "X-ITEM;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:1=0D2"},
        {Where::DeviceItem, "\n", nullptr, nullptr},
        {Where::DeviceItem, "1\r\n=2", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        ContactBuilder contact;
        // A fixed last name keeps the N line the same in all cases.
        contact.set(kLastName, QStringLiteral("D"));
        std::string name;
        switch (c.where) {
        case Where::Phone:
            contact.with(kPhoneNumbers, entry(value, QStringLiteral("home")));
            name = "TEL";
            break;
        case Where::Email:
            contact.with(kEmailAddresses, entry(value, QStringLiteral("home")));
            name = "EMAIL";
            break;
        case Where::DeviceItem:
            // A device item is a plain value in the device dictionary, not a typed sub-record, and
            // its key is also the property name on the card.
            contact.vx.deviceDict().insert(QStringLiteral("X-ITEM"), value);
            name = "X-ITEM";
            break;
        }
        for (const auto& [protocol, version, line] :
             {std::tuple{"W21", "VERSION:2.1", c.line21}, std::tuple{"W30", "VERSION:3.0", c.line30}}) {
            SCOPED_TRACE(std::string(protocol) + " " + name + " " + QString(value).toStdString());
            const QString vCard = write(contact.vx, protocol, true);
            // Every line break of the card ends one of its own lines.
            const QStringList lines = vCard.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
            // The five lines are BEGIN, VERSION, N, the item and END. Splitting at CR and LF alike
            // lets a raw break within a value show up as an extra line. A raw break at the value's
            // end, as in "a@x\r\n", would merge with the line's own end, so that case rests on the
            // checks below. The assertion is fatal because the lines are indexed next.
            ASSERT_EQ(lines.size(), 5) << vCard.toStdString();
            EXPECT_EQ(lines[1], QLatin1String(version));
            if (line)
                EXPECT_EQ(lines[3], QString::fromUtf8(line));
            else
                EXPECT_TRUE(lines[3].contains(QLatin1String(qp))) << lines[3].toStdString();
            // "VERSION:" has 8 characters, so substr(8) leaves "2.1" or "3.0". The N value is the
            // last name followed by four empty components.
            const ReadProperties expected = {{"BEGIN", "VCARD"},   {"VERSION", std::string(version).substr(8)},
                                             {"N", "D;;;;"},       {name, value.toStdString()},
                                             {"END", "VCARD"}};
            // The break must come back as the same bytes, so CR, LF and CR LF stay distinct.
            EXPECT_EQ(propertiesOf(vCard), expected);
        }
    }
}

// Covers protocols without the unique type rule, where entries go out in list order until the
// limit is reached.
TEST_F(VCardGeneratorTest, ListLimitsAndPlainFill)
{
    ContactBuilder contact;
    for (const char* number : {"1", "2", "3"})
        contact.with(kPhoneNumbers, entry(QString::fromLatin1(number), QStringLiteral("home")));
    // The empty address sits between two filled ones to show that it uses up no place: with a
    // limit of two, both a@x and c@x are still written.
    contact.with(kEmailAddresses, entry(QStringLiteral("a@x"), QStringLiteral("mobile home")))
        .with(kEmailAddresses, entry(QString(), QStringLiteral("work")))
        .with(kEmailAddresses, entry(QStringLiteral("c@x"), QStringLiteral("other"), QStringLiteral("INTERNET")));

    // No limit, no line; a limit of two writes two numbers.
    EXPECT_TRUE(linesStartingWith(write(contact.vx, "NoEmail"), QStringLiteral("EMAIL")).isEmpty());
    // Three numbers against a limit of two: 1 and 2 go out, 3 is left off, and both keep HOME
    // because types may repeat here.
    const QString vCard = write(contact.vx, "Two");
    EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME:2")}));
    // A type without text adds no parameter; an empty address is passed over.
    EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("EMAIL")),
              (QStringList{QStringLiteral("EMAIL:a@x"), QStringLiteral("EMAIL;INTERNET:c@x")}));
    // Three numbers were added first, so the first e-mail has the id Tarnex:4. Its line carries no
    // type, yet the relation saved for it holds both CELL and HOME. Another entry added before it
    // would shift the id.
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kEmailAddresses), QStringLiteral("Tarnex:4")).toList(),
              typeParams({QStringLiteral("CELL"), QStringLiteral("HOME")}));

    // The type "car" has no vCard word in this mapping, so the 3.0 line has no type parameter
    // either.
    ContactBuilder untyped;
    untyped.with(kPhoneNumbers, entry(QStringLiteral("9"), QStringLiteral("car")));
    EXPECT_EQ(linesStartingWith(write(untyped.vx, "W30"), QStringLiteral("TEL")), QStringList{QStringLiteral("TEL:9")});
}

// Under the unique rule each type word set is a slot for one entry. Entries whose own type matches
// a free slot are placed first, and the others then take what is left.
TEST_F(VCardGeneratorTest, UniqueTypesFillSlotsInSweeps)
{
    struct Case {
        const char* what;
        const char* protocol;
        const char* listKey;
        std::vector<std::pair<const char*, const char*>> entries;   // value, type
        // The order matters: lines come out in the order the slots were filled, which can differ
        // from the order of the entries.
        QStringList expected;
    };
    // In "numbers by slot" 4, 2 and 3 find their own slots HOME, CELL and WORK;FAX, and the pager,
    // though first in the list, gets the remaining WORK. In "limit reached" the six home numbers
    // run through HOME, WORK, CELL, HOME;FAX and WORK;FAX, and the sixth finds no place. Gigaset
    // drops the second mobile rather than call it HOME, while Sony with seven slots combines CELL
    // with HOME and WORK.
    const Case cases[] = {
        {"two home e-mails", "Unique", kEmailAddresses, {{"a@x", "home"}, {"b@x", "home"}},
         {QStringLiteral("EMAIL;HOME:a@x"), QStringLiteral("EMAIL;WORK:b@x")}},
        {"e-mails of every kind", "Unique", kEmailAddresses, {{"o@x", "other"}, {"w@x", "work"}, {"h@x", "home"}},
         {QStringLiteral("EMAIL;HOME:h@x"), QStringLiteral("EMAIL;WORK:w@x"), QStringLiteral("EMAIL:o@x")}},
        {"numbers by slot", "Unique", kPhoneNumbers,
         {{"1", "pager"}, {"2", "mobile"}, {"3", "work fax"}, {"4", "home"}},
         {QStringLiteral("TEL;HOME:4"), QStringLiteral("TEL;CELL:2"), QStringLiteral("TEL;WORK;FAX:3"),
          QStringLiteral("TEL;WORK:1")}},
        {"two mobiles", "Unique", kPhoneNumbers, {{"1", "mobile"}, {"2", "mobile"}},
         {QStringLiteral("TEL;CELL:1"), QStringLiteral("TEL;HOME:2")}},
        {"Gigaset: a mobile never becomes HOME", "Gigaset", kPhoneNumbers, {{"1", "mobile"}, {"2", "mobile"}},
         {QStringLiteral("TEL;CELL:1")}},
        {"Sony, seven slots: three mobiles", "Sony7", kPhoneNumbers,
         {{"1", "mobile"}, {"2", "mobile"}, {"3", "mobile"}},
         {QStringLiteral("TEL;CELL:1"), QStringLiteral("TEL;CELL;HOME:2"), QStringLiteral("TEL;CELL;WORK:3")}},
        {"Sony: faxes without HOME or WORK", "Sony5", kPhoneNumbers, {{"1", "home fax"}, {"2", "work fax"}},
         {QStringLiteral("TEL;FAX:1"), QStringLiteral("TEL;FAX:2")}},
        {"limit reached", "Unique", kPhoneNumbers,
         {{"1", "home"}, {"2", "home"}, {"3", "home"}, {"4", "home"}, {"5", "home"}, {"6", "home"}},
         {QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;WORK:2"), QStringLiteral("TEL;CELL:3"),
          QStringLiteral("TEL;HOME;FAX:4"), QStringLiteral("TEL;WORK;FAX:5")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactBuilder contact;
        for (const auto& [value, type] : c.entries)
            contact.with(c.listKey, entry(QString::fromLatin1(value), QString::fromLatin1(type)));
        // This compares pointers, not text, so a case has to use the kPhoneNumbers constant itself
        // and not an equal literal.
        const QString prefix = c.listKey == kPhoneNumbers ? QStringLiteral("TEL") : QStringLiteral("EMAIL");
        EXPECT_EQ(linesStartingWith(write(contact.vx, c.protocol), prefix), c.expected);
    }

    // The relation stored is the one written, not the entry's own type.
    ContactBuilder contact;
    contact.with(kEmailAddresses, entry(QStringLiteral("a@x"), QStringLiteral("home")));
    const QString second = contact.add(kEmailAddresses, entry(QStringLiteral("b@x"), QStringLiteral("home")));
    // The returned card is not needed; the call is made for what it stores in the contact.
    write(contact.vx, "Unique");
    // Both entries are of type home, and the second was moved to WORK, so WORK is what must be
    // remembered for it.
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kEmailAddresses), second).toList(),
              typeParams({QStringLiteral("WORK")}));
    EXPECT_TRUE(contact.vx.wasUUIDsent(second));
}

// A stored relation takes precedence over the entry's own type when the parameters of a line are
// chosen.
TEST_F(VCardGeneratorTest, StoredRelationsGoBackAsTheyCame)
{
    const QString phones = QString::fromLatin1(kPhoneNumbers);
    struct Case {
        const char* what;
        const char* protocol;
        // This is attached to the number before writing and must still be the same afterwards.
        QVariantList relation;
        QStringList expected;
    };
    const QVariantList homeFax = typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")});
    // A parameter with several values gives one word for each in 2.1, and one without values is
    // written as its bare name, as with VOICE. An empty list still counts as a stored relation:
    // the line gets no type, although the entry is a mobile. 3.0 puts type= before every word.
    const Case cases[] = {
        {"stored parameters",
         "W21",
         {listParam(QStringLiteral("type"), {QStringLiteral("PREF"), QStringLiteral("CELL")}),
          listParam(QStringLiteral("X-SLOT"), {QStringLiteral("2")}), listParam(QStringLiteral("VOICE"), {})},
         {QStringLiteral("TEL;PREF;CELL;X-SLOT=2;VOICE:555")}},
        {"3.0 type words", "W30", homeFax, {QStringLiteral("TEL;type=HOME;type=FAX:555")}},
        {"Sony keeps one untyped fax", "Sony5", homeFax, {QStringLiteral("TEL;FAX:555")}},
        {"an empty list", "W21", {}, {QStringLiteral("TEL:555")}},
        {"2.1 leaves out 4.0's parameters and values it cannot quote",
         "W21",
         {listParam(QStringLiteral("type"), {QStringLiteral("WORK")}),
          listParam(QStringLiteral("GEO"), {QStringLiteral("\"geo:52.5,13.4\"")}),
          listParam(QStringLiteral("LABEL"), {QStringLiteral("Main St")}),
          listParam(QStringLiteral("X-NOTE"), {QStringLiteral("a:b")})},
         {QStringLiteral("TEL;WORK:555")}},
        // 4.0 writes TYPE="voice,home": the reader keeps the quoted list as one value.
        {"2.1 writes each type of a quoted list",
         "W21",
         {listParam(QStringLiteral("type"), {QStringLiteral("\"voice,home\"")}),
          listParam(QStringLiteral("X-SLOT"), {QStringLiteral("\"2\"")})},
         {QStringLiteral("TEL;voice;home;X-SLOT=2:555")}},
        {"3.0 keeps a quoted list quoted",
         "W30",
         {listParam(QStringLiteral("type"), {QStringLiteral("\"voice,home\"")})},
         {QStringLiteral("TEL;type=\"voice,home\":555")}},
        {"3.0 quotes a value with a colon",
         "W30",
         {listParam(QStringLiteral("type"), {QStringLiteral("X-COLON:INSIDE")})},
         {QStringLiteral("TEL;type=\"X-COLON:INSIDE\":555")}},
        {"an export drops OTHER and phone-side parameters",
         "Export-Test",
         {listParam(QStringLiteral("type"), {QStringLiteral("OTHER")}),
          listParam(QStringLiteral("ringtone"), {QStringLiteral("1")}),
          listParam(QStringLiteral("type"), {QStringLiteral("WORK")})},
         {QStringLiteral("TEL;WORK:555")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactBuilder contact;
        // The entry's type is the same in all cases, so differences between the lines come from
        // the relation and the protocol.
        const QString id = contact.add(kPhoneNumbers, entry(QStringLiteral("555"), QStringLiteral("mobile")));
        contact.relate(kPhoneNumbers, id, c.relation);
        EXPECT_EQ(linesStartingWith(write(contact.vx, c.protocol), QStringLiteral("TEL")), c.expected);
        // The relation stays whole even where the line left parts out. The export drops OTHER and
        // the ringtone from the card, but both remain stored.
        EXPECT_EQ(contact.vx.getTheRelation(phones, id).toList(), c.relation);
        EXPECT_TRUE(contact.vx.wasUUIDsent(id));
    }

    // A relation whose sub-record is gone (or left the list) is deleted; a
    // damaged one leaves its entry to be fitted in anew.
    ContactBuilder contact;
    // From here on the relations are of mixed quality: one valid, one that is text instead of a
    // list, and two that belong to no entry of the list.
    const QString kept = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("work")));
    const QString damaged = contact.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")));
    contact.relate(kPhoneNumbers, kept, typeParams({QStringLiteral("WORK")}))
        .relate(kPhoneNumbers, damaged, QStringLiteral("not a list"))
        .relate(kPhoneNumbers, QStringLiteral("Tarnex:gone"), typeParams({QStringLiteral("HOME")}));
    // This record exists but its id is never put into the phone list, unlike Tarnex:gone, which
    // has no record at all.
    contact.vx.setOtherObject(entry(QStringLiteral("3"), QStringLiteral("home")), QStringLiteral("Tarnex:left"));
    contact.relate(kPhoneNumbers, QStringLiteral("Tarnex:left"), typeParams({QStringLiteral("HOME")}));
    // Number 2 gets HOME although two other relations name it, so relations without a listed entry
    // do not occupy a slot.
    EXPECT_EQ(linesStartingWith(write(contact.vx, "Unique"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;WORK:1"), QStringLiteral("TEL;HOME:2")}));
    // The map returns its keys in sorted order, so the comparison does not depend on the order in
    // which the relations were stored.
    const QVariantMap relations = contact.vx.getRelations(phones).toMap();
    EXPECT_EQ(relations.keys(), (QStringList{kept, damaged}));
    // The unusable text has been replaced by the type newly chosen for the entry.
    EXPECT_EQ(relations.value(damaged).toList(), typeParams({QStringLiteral("HOME")}));
}

TEST_F(VCardGeneratorTest, StoredPhonesKeepTheirSlots)
{
    // With the unique rule a second stored HOME stays out (but counts as
    // sent); a stored lone FAX is fitted in anew.
    ContactBuilder contact;
    const QString first = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    const QString second = contact.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")));
    const QString fax = contact.add(kPhoneNumbers, entry(QStringLiteral("3"), QStringLiteral("home fax")));
    // Numbers 1 and 2 both claim HOME, which only one of them can have, and number 3 has a FAX
    // without HOME or WORK.
    contact.relate(kPhoneNumbers, first, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, second, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, fax, typeParams({QStringLiteral("FAX")}));
    // Each stored id is logged as it is handled: "handle UUID" in the first
    // pass, "Checking UUID" in the second (for the ids the first left).
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kVCard)));
    QFile log(QVPathForLogFile(QStringLiteral("VCard.log")));
    // The log may already hold lines from earlier writes, so its size is taken first and only what
    // this write adds is read.
    const qint64 before = log.size();
    // Number 1 keeps HOME. The fax gets HOME;FAX from its own type, and number 2 ends up in the
    // free WORK slot, after the fax.
    EXPECT_EQ(linesStartingWith(write(contact.vx, "Unique"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME;FAX:3"),
                           QStringLiteral("TEL;WORK:2")}));
    // The file is opened only after the write, and the log lines must have reached it by then.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly) && log.seek(before));
    QStringList handled;
    const QRegularExpression handledLine(QStringLiteral("(handle|Checking) UUID: \\S+"));
    for (auto match = handledLine.globalMatch(QString::fromUtf8(log.readAll())); match.hasNext();)
        handled.append(match.next().captured());
    // Number 1 is settled in the first pass and is missing from the second, which leaves three
    // "handle" and two "Checking" lines.
    EXPECT_EQ(handled, (QStringList{"handle UUID: " + first, "handle UUID: " + second, "handle UUID: " + fax,
                                    "Checking UUID: " + second, "Checking UUID: " + fax}));
    // The lone FAX is not kept: the relation now names the full slot, so a later write finds a
    // complete type.
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kPhoneNumbers), fax).toList(),
              typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")}));

    // Without the rule every stored entry but the lone FAX goes back as it is.
    ContactBuilder plain;
    const QString a = plain.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    const QString b = plain.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")));
    plain.relate(kPhoneNumbers, a, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, b, typeParams({QStringLiteral("HOME")}));
    // W21 does not set the unique rule, so two HOME lines may stand side by side.
    EXPECT_EQ(linesStartingWith(write(plain.vx, "W21"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME:2")}));

    // Seven slots hold one fax in all: a stored fax keeps a new one out.
    ContactBuilder sony;
    // The new number is a fax as well, but the stored one already has the only fax slot. The new
    // one is still written, as a plain HOME number without the word FAX. With five slots two faxes
    // would both go out as FAX.
    const QString storedFax = sony.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home fax")));
    sony.with(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("work fax")));
    sony.relate(kPhoneNumbers, storedFax, typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")}));
    EXPECT_EQ(linesStartingWith(write(sony.vx, "Sony7"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;FAX:1"), QStringLiteral("TEL;HOME:2")}));
}

// Addresses test how a multi-line street is spread over the ADR components, and URLs test
// escaping, quoting and values of different kinds.
TEST_F(VCardGeneratorTest, AddressesAndURLs)
{
    struct Case {
        const char* what;
        QString street;
        QString city;
        const char* type;
        const char* protocol;
        QString expected;
    };
    // ADR lists post office box, extended address, street, town, region, postcode and country. One
    // street line goes to the street. Of two, the first becomes the extended address; of three,
    // the second also becomes the box. Any further lines stay with the street, so a, b, c, d gives
    // "b;a;c=0Ad", where 0A is the LF. In 2.1 more than one line turns on quoted-printable even if
    // no character needs it, while 3.0 writes the break as \n and quotes only for the accented
    // city.
    const Case cases[] = {
        {"one line", QStringLiteral("1 Main St"), QStringLiteral("Town"), "home", "W21",
         QStringLiteral("ADR;HOME:;;1 Main St;Town;;12345;UK")},
        {"two lines", QStringLiteral("c/o Smith\r1 Main St"), QStringLiteral("Town"), "work", "W21",
         QStringLiteral("ADR;WORK;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;c/o Smith;1 Main St;Town;;12345;UK")},
        {"three lines, CR", QStringLiteral("c/o Smith\rBox 7\r1 Main St"), QStringLiteral("Town"), "home", "W21",
         QStringLiteral("ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Box 7;c/o Smith;1 Main St;Town;;12345;UK")},
        {"three lines, LF", QStringLiteral("c/o Smith\nBox 7\n1 Main St"), QStringLiteral("Town"), "home", "W21",
         QStringLiteral("ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Box 7;c/o Smith;1 Main St;Town;;12345;UK")},
        {"three lines, CR LF", QStringLiteral("c/o Smith\r\nBox 7\r\n1 Main St"), QStringLiteral("Town"), "home",
         "W21",
         QStringLiteral("ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Box 7;c/o Smith;1 Main St;Town;;12345;UK")},
        {"four lines: the rest is the street", QStringLiteral("a\nb\nc\nd"), QStringLiteral("Town"), "home", "W21",
         QStringLiteral("ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:b;a;c=0Ad;Town;;12345;UK")},
        {"untyped, escaped", QStringLiteral("1;2 Main St"), QStringLiteral("Town"), "car", "W21",
         QStringLiteral("ADR:;;1\\;2 Main St;Town;;12345;UK")},
        {"accented city", QStringLiteral("1 Main St"), QStringLiteral("Köln"), "home", "W30",
         QStringLiteral("ADR;type=HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;1 Main St;K=C3=B6ln;;12345;UK")},
        // 3.0: components escaped, the street's lines need no quoting.
        {"3.0 three lines, commas", QStringLiteral("c/o Smith, Jones\nBox 7\n1, Main St\n2nd floor"),
         QStringLiteral("Town;East"), "work", "W30",
         QStringLiteral("ADR;type=WORK:Box 7;c/o Smith\\, Jones;1\\, Main St\\n2nd floor;Town\\;East;;12345;UK")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactBuilder contact;
        contact.with(kStreetAddresses, address(c.street, c.city, QStringLiteral("12345"), QStringLiteral("UK"),
                                               QString::fromLatin1(c.type)));
        EXPECT_EQ(linesStartingWith(write(contact.vx, c.protocol), QStringLiteral("ADR")), QStringList{c.expected});
    }
    // The charset changes the quoted bytes: in ISO-8859-1 the ö of Köln is the single byte F6,
    // while UTF-8 gives C3 B6 as in the case above.
    EXPECT_EQ(addressString(address(QStringLiteral("Straße 1"), QStringLiteral("Köln"), QString(), QString()),
                            QString(), QStringLiteral("ISO-8859-1")),
              QStringLiteral("ADR;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:;;Stra=DFe 1;K=F6ln;;;"));
    // Every character here is ASCII; the line break alone makes the address fail the check.
    EXPECT_FALSE(isCleanASCIIAddress(address(QStringLiteral("a\nb"), QString(), QString(), QString())));

    ContactBuilder urls;
    urls.with(kURLs, entry(QStringLiteral("http://example.org/a;b"), QStringLiteral("work")))
        .with(kURLs, entry(QStringLiteral("http://example.org/ü")))
        .with(kURLs, entry(QString()));
    // The value is a QUrl object and not a string, to show that the writer takes both.
    urls.vx.setOtherObject(QVariantMap{{QStringLiteral("value"), QUrl(QStringLiteral("http://example.org/a%20b"))}},
                           QStringLiteral("Tarnex:9"));
    // Storing the record does not list it, so its id is added to the contact's URL list by hand.
    QVariantList ids = urls.vx.mainObjectForKey(QString::fromLatin1(kURLs)).toList();
    ids.append(QStringLiteral("Tarnex:9"));
    urls.vx.setMainObject(ids, QString::fromLatin1(kURLs));
    // Four entries give three lines, as the empty one is skipped. The semicolon is escaped, the ü
    // is quoted as its two UTF-8 bytes, and the QUrl's %20 comes out as a space.
    EXPECT_EQ(linesStartingWith(write(urls.vx, "W21"), QStringLiteral("URL")),
              (QStringList{QStringLiteral("URL;WORK:http://example.org/a\\;b"),
                           QStringLiteral("URL;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:http://example.org/=C3=BC"),
                           QStringLiteral("URL:http://example.org/a b")}));
}

// Puts values of the wrong kind at each level: the list, the ids in it, the records, their fields
// and whole sections. Writing must go on and leave them out.
TEST_F(VCardGeneratorTest, DamagedItemFormsAreSkipped)
{
    ContactBuilder contact;
    contact.set(kPhoneNumbers, QStringLiteral("not a list"));
    // The three elements fail in different ways: a number is no id, the second id has no record,
    // and the third leads to a text instead of a map.
    contact.set(kEmailAddresses, QVariantList{42, QStringLiteral("Tarnex:none"), QStringLiteral("Tarnex:text")});
    contact.vx.setOtherObject(QStringLiteral("a text, not a record"), QStringLiteral("Tarnex:text"));
    contact.set(kURLs, QVariantList{QStringLiteral("Tarnex:u")});
    // Here the record itself is a map, but its value and type are numbers, and the URL is left out
    // as well.
    contact.vx.setOtherObject(QVariantMap{{QStringLiteral("value"), 5}, {QStringLiteral("type"), 7}},
                              QStringLiteral("Tarnex:u"));
    // Text stands where the device items and the URL relations would each be a dictionary.
    contact.vx.setObject(QStringLiteral("no section"), VXDictionary::kDeviceItems);
    contact.vx.setObject(QStringLiteral("no section"), VXDictionary::kRelationsPrefix + QString::fromLatin1(kURLs));
    // These protocols cover the plain fill in both versions, the unique rule and the Sony and
    // Gigaset variants, which choose lines differently.
    for (const char* protocol : {"W21", "W30", "Unique", "Sony7", "Gigaset"}) {
        const QString vCard = write(contact.vx, protocol, true);
        // Four lines are the bare card of BEGIN, VERSION, N and END, so no damaged item has left a
        // line behind.
        EXPECT_EQ(linesOf(vCard).size(), 4) << protocol << qPrintable(vCard);
    }
}

TEST_F(VCardGeneratorTest, ShippedExportsKeepEveryEntry)
{
    // The fixture's helpers look protocols up in the test database, so this test makes its own
    // description and calls the writer directly.
    auto shipped = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));

    // A JPEG from the fixtures, not one encoded here: the leak check at exit
    // crashed in the sanitizer's walk of the JPEG library's thread-local
    // storage when this test ran alone (the test itself passed).
    QFile photoFile(marvesto_paths::testData() + QStringLiteral("/vcard-writer/photo.jpg"));
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    const QByteArray photo = photoFile.readAll();
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Many")).set(kImage, photo);
    // All ten numbers share the type home and all five addresses the type work. A unique type rule
    // or a low limit in an export protocol would therefore lose entries and show up in the counts.
    for (int i = 0; i < 10; ++i)
        contact.with(kPhoneNumbers, entry(QString::number(1000 + i), QStringLiteral("home")));
    for (int i = 0; i < 5; ++i)
        contact.with(kEmailAddresses, entry(QStringLiteral("m%1@x").arg(i), QStringLiteral("work")));
    // Both rounds write the same contact, so whatever the first stores in it is present during the
    // second.
    for (const char* protocol : {"Export-2.1", "Export-3.0"}) {
        SCOPED_TRACE(protocol);
        QVSyncDeviceDescription description(shipped);
        ASSERT_EQ(description.setupFromProtocol(QString::fromLatin1(protocol)), 0);
        const QString vCard = createVCardForVXDict(&contact.vx, description, true, false, QString());
        EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("TEL")).size(), 10);
        EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("EMAIL")).size(), 5);
        // Equal bytes mean the photo was neither scaled nor encoded again, and that its folded
        // base64 lines join up without loss.
        EXPECT_EQ(photoOf(vCard), photo);
    }
}

} // namespace
