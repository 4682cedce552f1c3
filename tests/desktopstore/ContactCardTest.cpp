#include "desktopstore/ContactCard.h"
#include "desktopstore/ContentLines.h"
#include "platform/SyncChange.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include "VobjectReader.h"

#include "RecordMaps.h"
#include "WarningCatcher.h"
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using desktopstore::ContactItem;
using desktopstore::readContactCard;
using desktopstore::writeContactCard;
namespace entity = platform::entity;

namespace {

struct RoundTripCase {
    const char* name;
    ContactItem item;
};

ContactItem everything()
{
    ContactItem item;
    item.uid = QStringLiteral("8D1F-everything@example.org");
    item.contact = {{"first name", QString::fromUtf8("Zoë")},
                    {"middle name", "Ann"},
                    {"last name", QString::fromUtf8("Ñúñez; de la Peña, Jr")},
                    {"title", "Dr."},
                    {"suffix", "III"},
                    {"company name", QString::fromUtf8("Łódź Works")},
                    {"department", "R&D"},
                    {"job title", "Engineer"},
                    {"nick name", "Zo"},
                    {"notes", QString::fromUtf8("line one\nline two with a back\\slash and a very long tail that "
                                                "must be folded more than once, with ünïcödé characters "
                                                "sitting right where a fold might fall ✓✓✓✓✓✓✓✓✓✓")},
                    {"birthday", QDateTime(QDate(1984, 2, 29), QTime(0, 0), QTimeZone::utc())},
                    {"image", QByteArray("\xFF\xD8\xFF\xE0 not really a JPEG but bytes all the same \x00\x01", 48)}};
    item.subRecords = {
        sub(entity::PhoneNumber, {{"value", "+49 30 1234"}, {"type", "home"}}),
        sub(entity::PhoneNumber, {{"value", "+49 170 5555"}, {"type", "mobile"}}),
        sub(entity::PhoneNumber, {{"value", "+49 30 9999"}, {"type", "work fax"}}),
        sub(entity::PhoneNumber, {{"value", "+1 555 0100"}, {"type", "other"}, {"label", "Boat"}}),
        sub(entity::EmailAddress, {{"value", "zoe@example.org"}, {"type", "work"}}),
        sub(entity::URL, {{"value", "https://example.org/zoe?a=1,b=2"}, {"type", "home"}}),
        sub(entity::StreetAddress, {{"street", "c/o Works\nBuilding 4\nHauptstraße 1"},
                                    {"city", "Berlin"},
                                    {"postal code", "10115"},
                                    {"country", "Germany"},
                                    {"type", "work"}}),
    };
    item.groups = {QStringLiteral("Chor, Alt"), QString::fromUtf8("Familie Müller")};
    return item;
}

ContactItem minimal()
{
    ContactItem item;
    item.uid = QStringLiteral("m1");
    item.contact = {{"company name", "Only a Company"}};
    return item;
}

TEST(ContactCardTest, RoundTripKeepsEveryField)
{
    // A card with nothing but numbers (its FN is the first), one of a type
    // with a colon.
    ContactItem numberOnly;
    numberOnly.uid = QStringLiteral("n1");
    numberOnly.subRecords = {sub(entity::PhoneNumber, {{"value", "+1-555-555-5555p5555"}, {"type", "work"}}),
                             sub(entity::PhoneNumber, {{"value", "1"}, {"type", "x-colon:inside.dquote"}})};
    const RoundTripCase cases[] = {{"everything", everything()}, {"company only", minimal()}, {"number only", numberOnly}};
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = writeContactCard(c.item);
        QString error;
        const std::optional<ContactItem> back = readContactCard(text, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->uid, c.item.uid);
        EXPECT_EQ(back->contact, c.item.contact);
        EXPECT_EQ(back->subRecords, c.item.subRecords);
        EXPECT_EQ(back->groups, c.item.groups);
    }
}

TEST(ContactCardTest, WritesFoldedVCard30)
{
    const QByteArray text = writeContactCard(everything());
    EXPECT_TRUE(text.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_TRUE(text.endsWith("END:VCARD\r\n"));
    EXPECT_TRUE(text.contains("PHOTO;ENCODING=b;TYPE=JPEG:"));
    EXPECT_TRUE(text.contains("item1.TEL;TYPE=OTHER:+1 555 0100\r\nitem1.X-ABLabel:Boat\r\n"));
    EXPECT_TRUE(text.contains("TEL;TYPE=CELL:+49 170 5555\r\n"));
    for (const QByteArray& line : text.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.constData();   // 75 octets and the CR
        EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a fold cut a UTF-8 sequence";
    }
    // A bare line feed never appears: every line ends in CR LF.
    EXPECT_EQ(text.count('\n'), text.count("\r\n"));
}

TEST(ContactCardTest, ReadsVersion4AndOtherWriters)
{
    const QByteArray text = "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:1\nFN:Ann Lee\nN:Lee;Ann;;;\n"
                            "TEL;TYPE=\"cell,voice\";VALUE=uri:tel:+491701\n"
                            "EMAIL;TYPE=home,pref:ann@example.org\n"
                            "NOTE:folded\n  text\n"
                            "PHOTO:data:image/png;base64,iVBORw0KGgo=\n"
                            "END:VCARD\n";
    QString error;
    const std::optional<ContactItem> item = readContactCard(text, &error);
    ASSERT_TRUE(item) << error.toStdString();
    EXPECT_EQ(item->contact.value("first name"), "Ann");
    EXPECT_EQ(item->contact.value("notes"), "folded text");
    EXPECT_EQ(item->contact.value("image").toByteArray(), QByteArray("\x89PNG\r\n\x1a\n"));
    ASSERT_EQ(item->subRecords.size(), 2);
    // A quoted list of types is split as an unquoted one.
    EXPECT_EQ(item->subRecords[0].value("type"), "mobile");
    EXPECT_EQ(item->subRecords[0].value("value"), "+491701");
    EXPECT_EQ(item->subRecords[1].value("type"), "home");
}

// Cards as address books write them: a name only in FN (4.0 allows a card
// without N), types listed in one parameter, escapes in single values.
TEST(ContactCardTest, ReadsNamesAndTypesAsWritersWriteThem)
{
    const struct {
        const char* name;
        QByteArray lines;
        QVariantMap contact;
        QStringList types;
        QStringList values;
    } cases[] = {
        {"FN only", "VERSION:4.0\nUID:k1\nFN:\xEC\xB5\x9C\xEC\x9C\xA0\xEB\xA6\xBC\n",
         {{"first name", QString::fromUtf8("최유림")}}, {}, {}},
        {"FN and an empty N", "VERSION:3.0\nN:;;;;\nFN:Ann Lee\n", {{"first name", "Ann Lee"}}, {}, {}},
        {"N wins over FN", "VERSION:3.0\nN:Lee;Ann;;;\nFN:Dr. Ann Lee\n", {{"first name", "Ann"}, {"last name", "Lee"}},
         {}, {}},
        {"a company card", "VERSION:3.0\nN:;;;;\nFN:Acme\nORG:Acme\n", {{"company name", "Acme"}}, {}, {}},
        {"type lists", "VERSION:3.0\nFN:T\nTEL;TYPE=WORK,VOICE:1\nTEL;TYPE=CELL,VOICE:2\nTEL;TYPE=\"voice,home\":3\n"
         "TEL;TYPE=\"voice,cell,text\":4\nTEL;TYPE=fax,x-aunt:5\nTEL;TYPE=x-aunt:6\n",
         {{"first name", "T"}}, {"work", "mobile", "home", "mobile", "fax", "x-aunt"}, {"1", "2", "3", "4", "5", "6"}},
        {"escapes", "VERSION:3.0\nFN:E\nitem3.URL:http\\://TheProfile.com\nitem3.X-ABLabel:PROFILE\nTEL:+1 555\\,0100\n",
         {{"first name", "E"}}, {"", ""}, {"http://TheProfile.com", "+1 555,0100"}},
        {"a number with an extension", "VERSION:4.0\nFN:X\nTEL;VALUE=uri;TYPE=work:tel:+44-555-555-5555;ext=5555\n"
         "TEL;VALUE=uri:tel:+1-201-555-0123\n",
         {{"first name", "X"}}, {"work", ""}, {"+44-555-555-5555p5555", "+1-201-555-0123"}},
        {"an empty line between lines", "VERSION:3.0\r\nFN:B\r\n\r\nTEL;TYPE=WORK:1\r\n\r\nNOTE:n\r\n",
         {{"first name", "B"}, {"notes", "n"}}, {"work"}, {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<ContactItem> item = readContactCard("BEGIN:VCARD\n" + c.lines + "END:VCARD\n", &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(item->contact, c.contact);
        QStringList types;
        QStringList values;
        for (const QVariantMap& s : item->subRecords) {
            types.append(s.value("type").toString());
            values.append(s.value("value").toString());
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(values, c.values);
    }
    // A contact without a UID is written without an empty UID line.
    ContactItem noUid = minimal();
    noUid.uid.clear();
    EXPECT_FALSE(writeContactCard(noUid).contains("UID"));
}

// vCard 2.1 as Outlook, BlackBerry and Android write it: character sets,
// quoted-printable with soft breaks (inside an escape too), base64 photos
// on lines of their own ended by an empty line.
TEST(ContactCardTest, ReadsVersion21)
{
    const QByteArray photo = QByteArray::fromBase64("/9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3");
    const QByteArray outlook = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;LANGUAGE=de;CHARSET=Windows-1252:M\xFCller;J\xF6rg\r\n"
                               "FN;CHARSET=Windows-1252:J\xF6rg M\xFCller\r\nORG:Firma GmbH;Vertrieb\r\n"
                               "TEL;WORK;VOICE:+49 30 1234\r\nTEL;CELL;VOICE:+49 170 5555\r\n"
                               "EMAIL;PREF;INTERNET:joerg@example.de\r\n"
                               "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite Zeile, die umbrochen wer=\r\n"
                               "den muss=3B mit =C3=\r\n=BC.\r\n"
                               "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n /9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZ\r\n GhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3\r\n\r\n"
                               "X-MS-OL-DEFAULT-POSTAL-ADDRESS:0\r\nEND:VCARD\r\n";
    QString error;
    const std::optional<ContactItem> item = readContactCard(outlook, &error);
    ASSERT_TRUE(item) << error.toStdString();
    EXPECT_EQ(item->contact.value("last name"), QString::fromUtf8("Müller"));
    EXPECT_EQ(item->contact.value("first name"), QString::fromUtf8("Jörg"));
    EXPECT_EQ(item->contact.value("department"), "Vertrieb");
    // A line break of the note ("=0D=0A") is the LF a 3.0 card writes for it.
    EXPECT_EQ(item->contact.value("notes"),
              QString::fromUtf8("Erste Zeile\nZweite Zeile, die umbrochen werden muss; mit ü."));
    EXPECT_EQ(item->contact.value("image").toByteArray(), photo);
    ASSERT_EQ(item->subRecords.size(), 3);
    EXPECT_EQ(item->subRecords[0].value("type"), "work");
    EXPECT_EQ(item->subRecords[1].value("type"), "mobile");
    EXPECT_EQ(item->subRecords[2].value("value"), "joerg@example.de");

    // A bare BASE64 parameter, as some 3.0 writers give it.
    const std::optional<ContactItem> bare = readContactCard(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nPHOTO;TYPE=JPEG;BASE64:" + photo.toBase64() + "\r\nEND:VCARD\r\n", &error);
    ASSERT_TRUE(bare) << error.toStdString();
    EXPECT_EQ(bare->contact.value("image").toByteArray(), photo);

    const QByteArray android = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E=E6=9D=8E=E6=9D=8E=E6=9D=8E=E6=\r\n"
                               "=9D=8E;=E5=B0=8F=E9=BE=99;;;\r\nTEL;CELL:123\r\nEND:VCARD\r\n";
    const std::optional<ContactItem> card = readContactCard(android, &error);
    ASSERT_TRUE(card) << error.toStdString();
    EXPECT_EQ(card->contact.value("last name"), QString::fromUtf8("李李李李李"));
    EXPECT_EQ(card->contact.value("first name"), QString::fromUtf8("小龙"));
}

// A phone's change of a vCard 2.1 card is written as 3.0: every line of the
// 2.1 card stays, decoded from its character set and quoted-printable, and
// reads back as the 2.1 card read, with the change.
TEST(ContactCardTest, AVersion21CardIsRewrittenAs30WithEveryLine)
{
    const QByteArray photo = QByteArray::fromBase64("/9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3");
    const QByteArray outlook = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;LANGUAGE=de;CHARSET=Windows-1252:M\xFCller;J\xF6rg\r\n"
                               "FN;CHARSET=Windows-1252:J\xF6rg M\xFCller\r\nORG:Firma GmbH;Vertrieb\r\n"
                               "TEL;WORK;VOICE:+49 30 1234\r\nTEL;CELL;VOICE:+49 170 5555\r\n"
                               "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0AZweite, mit =C3=\r\n=BC.\r\n"
                               "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n /9j/4AABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZ\r\n GhscHR4fICEiIyQlJicoKSorLC0uLzAxMjM0NTY3\r\n\r\n"
                               "LABEL;WORK;ENCODING=QUOTED-PRINTABLE:Hauptstra=C3=9Fe 1=0D=0ABerlin\r\n"
                               "X-MS-OL-DEFAULT-POSTAL-ADDRESS:0\r\nGEO:52.52,13.405\r\nEND:VCARD\r\n";
    std::optional<ContactItem> item = readContactCard(outlook, nullptr);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->subRecords.size(), 2);
    item->subRecords[1]["value"] = "+49 170 6666";
    const QByteArray text = writeContactCard(*item, outlook);
    EXPECT_FALSE(desktopstore::isVersion21Card(text));
    EXPECT_TRUE(QByteArrayView(text).isValidUtf8()) << text.constData();
    for (const char* line : {"\r\nVERSION:3.0\r\n", "\r\nN;LANGUAGE=de:M\xC3\xBCller;J\xC3\xB6rg\r\n",
                             "\r\nTEL;TYPE=WORK,VOICE:+49 30 1234\r\n", "\r\nTEL;TYPE=CELL:+49 170 6666\r\n",
                             "\r\nNOTE:Erste Zeile\\nZweite\\, mit \xC3\xBC.\r\n",
                             "\r\nLABEL;TYPE=WORK:Hauptstra\xC3\x9F" "e 1\\nBerlin\r\n",
                             "\r\nX-MS-OL-DEFAULT-POSTAL-ADDRESS:0\r\n", "\r\nGEO:52.52;13.405\r\n"})
        EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();
    EXPECT_FALSE(text.contains("QUOTED-PRINTABLE"));
    EXPECT_FALSE(text.contains("CHARSET"));
    const std::optional<ContactItem> back = readContactCard(text, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->contact, item->contact);
    EXPECT_EQ(back->contact.value("image").toByteArray(), photo);
    EXPECT_EQ(back->subRecords, item->subRecords);
}

// The line breaks of a 2.1 value (CR LF, as quoted-printable "=0D=0A" or
// "=0D" alone) are read as the 3.0 card the store writes holds them, so the
// store reads its own file back as it read the 2.1 card, and writes it again
// the same: a note that ends in a line break too, as phones and Outlook write
// one.
TEST(ContactCardTest, AVersion21NoteReadsTheSameAfterTheRewrite)
{
    const struct {
        const char* name;
        QByteArray note;
        QString read;
    } cases[] = {
        {"ending in CR LF", "NOTE;ENCODING=QUOTED-PRINTABLE:Bitte zur=C3=BCckrufen=0D=0A", QString::fromUtf8("Bitte zurückrufen\n")},
        {"lines and an end in CR LF", "NOTE;ENCODING=QUOTED-PRINTABLE:Eins=0D=0AZwei=0D=0A=0D=0A",
         QStringLiteral("Eins\nZwei\n\n")},
        {"a CR alone", "NOTE;ENCODING=QUOTED-PRINTABLE:Eins=0DZwei=0D", QStringLiteral("Eins\nZwei\n")},
        {"an address's street", "ADR;HOME;ENCODING=QUOTED-PRINTABLE:;;Hof 2=0D=0AHaus B;Berlin;;10115;",
         QStringLiteral("Hof 2\nHaus B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\n" + c.note + "\r\nTEL;CELL:123\r\nEND:VCARD\r\n";
        const std::optional<ContactItem> read = readContactCard(card, nullptr);
        ASSERT_TRUE(read);
        const QString value = read->contact.contains("notes") ? read->contact.value("notes").toString()
                                                              : read->subRecords.value(0).value("street").toString();
        EXPECT_EQ(value, c.read);
        const QByteArray written = writeContactCard(*read, card);
        const std::optional<ContactItem> back = readContactCard(written, nullptr);
        ASSERT_TRUE(back) << written.constData();
        EXPECT_EQ(back->contact, read->contact) << written.constData();
        EXPECT_EQ(back->subRecords, read->subRecords) << written.constData();
        EXPECT_EQ(writeContactCard(*back, written), written);
    }
}

// Cards as phones and their exports write them, read and then written over
// after the phone changed a number: every field reads back as it was read,
// and the file stays UTF-8 text with CR LF line ends.
TEST(ContactCardTest, CardsAsPhonesWriteThemAreReadAndRewrittenWhole)
{
    const QByteArray photo = QByteArray::fromBase64(QByteArray("/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP").repeated(12));
    QByteArray foldedPhoto;   // folded as iOS folds it, each line ended in CR CR LF
    const QByteArray base64 = photo.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 72)
        foldedPhoto += (at == 0 ? "" : "\r\r\n ") + base64.mid(at, 72);
    const struct {
        const char* name;
        QByteArray text;
        QVariantMap contact;     // fields read
        QStringList values;      // the sub-records' values (an address: its street)
        QList<QByteArray> kept;  // lines the rewrite keeps as they were
    } cases[] = {
        // Android's 3.0 export of a Japanese name: Shift_JIS bytes, two of
        // them 0x5C (the backslash) as the second byte of a character.
        {"Shift_JIS", "BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=SHIFT_JIS:\x88\xc9\x94\\;\x8c\\\x88\xea;;;\r\n"
                      "FN;CHARSET=SHIFT_JIS:\x88\xc9\x94\\ \x8c\\\x88\xea\r\nTEL;TYPE=CELL:090-1234-5678\r\n"
                      "X-PHONETIC-LAST-NAME;CHARSET=SHIFT_JIS:\xb2\xc9\xb3\r\nEND:VCARD\r\n",
         {{"last name", QString::fromUtf8("伊能")}, {"first name", QString::fromUtf8("圭一")}},
         {"090-1234-5678"},
         {"N:\xE4\xBC\x8A\xE8\x83\xBD;\xE5\x9C\xAD\xE4\xB8\x80;;;",
          "X-PHONETIC-LAST-NAME:\xEF\xBD\xB2\xEF\xBE\x89\xEF\xBD\xB3"}},
        // An iOS export kept with CR CR LF line ends.
        {"CR CR LF", "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Lee;Ann;;;\r\r\nFN:Ann Lee\r\r\n"
                     "PHOTO;ENCODING=b;TYPE=JPEG:" + foldedPhoto + "\r\r\nTEL;TYPE=CELL:+1 555 0100\r\r\n"
                     "X-IOS-KEPT:\r\r\nEND:VCARD\r\r\n",
         {{"last name", "Lee"}, {"image", photo}}, {"+1 555 0100"}, {"X-IOS-KEPT:"}},
        // Android 2.1 goes on with an address over lines ending in a
        // backslash; a line without colon continues no other value.
        {"2.1 backslash", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Mustermann;Max;;;\r\nADR;HOME:;;Musterweg 1\\\r\n"
                          "Packstation 999;Hamburg;;99999;Deutschland\r\nBDAY;VALUE=DATE:20081203\r\nEND:VCARD\r\n",
         {{"birthday", QDateTime(QDate(2008, 12, 3), QTime(0, 0), QTimeZone::utc())}},
         {"Musterweg 1\nPackstation 999"}, {}},
        {"a line without colon", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:first\r\nwords; no colon\r\n"
                                 "BDAY:1984-02-29\r\nEND:VCARD\r\n",
         {{"notes", "first"}, {"birthday", QDateTime(QDate(1984, 2, 29), QTime(0, 0), QTimeZone::utc())}}, {},
         {"words; no colon"}},
        // Outlook's 2.1 without CHARSET: Windows-1252, as File > Import reads it.
        {"Windows-1252", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:O\x92Neil;Se\xE1n;;;\r\nTEL;WORK:1\r\nEND:VCARD\r\n",
         {{"last name", QString::fromUtf8("O’Neil")}, {"first name", QString::fromUtf8("Seán")}}, {"1"}, {}},
        // KDE and Evolution write quoted-printable into 3.0 cards too, a
        // soft break at a value's end before an empty line. (The rewrite
        // folds the kept line right after an "=".)
        {"3.0 quoted-printable", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
                                 "ADR;TYPE=HOME;ENCODING=QUOTED-PRINTABLE:;;Hinterhaus, 13. Stock, Hauptstra=C3=9Fe 1;Ber=\r\nlin;;10115;Deutsch=\r\n"
                                 "land=\r\n\r\nEND:VCARD\r\n",
         {{"last name", "Lee"}}, {QString::fromUtf8("Hinterhaus, 13. Stock, Hauptstraße 1")}, {}},
        // One line of a property the store does not read that does not
        // parse costs that line only, and a rewrite keeps it as it was.
        {"a line that does not parse", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nX-BROKEN;TYPE=:x\r\n"
                                       "TEL;TYPE=\"voice,cell,text\":+1 555 0100\r\nEND:VCARD\r\n",
         {{"first name", "Ann"}}, {"+1 555 0100"}, {"X-BROKEN;TYPE=:x", "TEL;TYPE=\"voice,cell,text\":+1 555 0100"}},
        // A 2.1 photo whose base64 does not decode: the card without the picture.
        {"a photo that does not decode", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann;;;\r\nTEL;CELL:555\r\n"
                                         "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQSkZJRgABAQEASABIAAD\r\n"
                                         " 0;1:2 is no base64\r\n\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n",
         {{"first name", "Ann"}}, {"555", "ann@example.com"}, {}},
        // Evolution's (Ximian's) cards may hold a bare FN without a colon: a
        // line of a property the store reads that does not parse costs that
        // line only, and the rewrite keeps it.
        {"a bare FN", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN\r\nN:Doe;John;;;\r\nORG:Ximian\\, Inc.\r\nNOTE:a note\r\n"
                      "TEL;TYPE=WORK,VOICE:(617) 555-1234\r\nTEL;TYPE=CELL:(617) 555-5678\r\n"
                      "EMAIL;TYPE=INTERNET:jdoe@example.com\r\nURL:http://www.example.com/\r\nEND:VCARD\r\n",
         {{"first name", "John"}, {"company name", "Ximian, Inc."}, {"notes", "a note"}},
         {"(617) 555-1234", "(617) 555-5678", "jdoe@example.com", "http://www.example.com/"}, {"FN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        std::optional<ContactItem> item = readContactCard(c.text, &error);
        ASSERT_TRUE(item) << error.toStdString();
        for (auto it = c.contact.cbegin(); it != c.contact.cend(); ++it)
            EXPECT_EQ(item->contact.value(it.key()), it.value()) << it.key().toStdString();
        QStringList values;
        for (const QVariantMap& s : item->subRecords)
            values.append(s.contains("value") ? s.value("value").toString() : s.value("street").toString());
        EXPECT_EQ(values, c.values);
        item->subRecords.append(sub(entity::PhoneNumber, {{"value", "+1 555 0199"}, {"type", "work"}}));
        const QByteArray text = writeContactCard(*item, c.text);
        EXPECT_TRUE(QByteArrayView(text).isValidUtf8()) << text.constData();
        EXPECT_FALSE(text.contains("\xEF\xBF\xBD")) << text.constData();
        EXPECT_FALSE(text.contains("CHARSET"));
        EXPECT_EQ(text.count('\r'), text.count("\r\n")) << text.constData();
        for (const QByteArray& line : c.kept)
            EXPECT_TRUE(text.contains(QByteArray(QByteArray("\r\n") + line + "\r\n"))) << line.constData() << " in\n" << text.constData();
        const std::optional<ContactItem> back = readContactCard(text, &error);
        ASSERT_TRUE(back) << error.toStdString() << text.constData();
        EXPECT_EQ(back->contact, item->contact);
        EXPECT_EQ(back->subRecords, item->subRecords);
    }
}

// The store reads no card file larger than kMaxItemFileBytes, and its writer
// never writes one: a photo that would take the card past it is written
// smaller, and the writer says so.
TEST(ContactCardTest, AWrittenCardStaysWithinWhatTheStoreReads)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    // A camera file of 13 MB: the picture, then data a reader passes over.
    const QByteArray huge = jpeg + QByteArray(13 * 1024 * 1024, '\0');
    ContactItem item = minimal();
    item.contact.insert("image", huge);
    QString leftOut;
    const QByteArray text = writeContactCard(item, {}, &leftOut);
    EXPECT_LE(text.size(), desktopstore::kMaxItemFileBytes);
    EXPECT_TRUE(leftOut.contains("Only a Company")) << leftOut.toStdString();
    const std::optional<ContactItem> back = readContactCard(text, nullptr);
    ASSERT_TRUE(back);
    const QImage read = QImage::fromData(back->contact.value("image").toByteArray());
    EXPECT_EQ(read.size(), picture.size());

    // A card within the limit is written whole, with nothing to say.
    leftOut.clear();
    item.contact.insert("image", jpeg);
    EXPECT_EQ(readContactCard(writeContactCard(item, {}, &leftOut), nullptr)->contact.value("image"), jpeg);
    EXPECT_TRUE(leftOut.isEmpty());
}

// A rewrite keeps every line the mapping cannot hold: a second N, ORG or
// TITLE, units of ORG beyond the department, FN as another program wrote it,
// a birthday without a year, a photo by URI, and the form of every line whose
// fields did not change. Lines whose fields changed are written anew.
TEST(ContactCardTest, RewriteKeepsWhatTheMappingCannotHold)
{
    const QStringList oldLines{"N:Lee;Ann;;;",
                               "N:Li;An;;;",
                               "FN:Dr. Ann Lee",
                               "ORG:ABC\\, Inc.;North American Division;Marketing",
                               "ORG:Second Org",
                               "TITLE:Boss",
                               "TITLE:Chair",
                               "BDAY:--0203",
                               "PHOTO;VALUE=uri:http://example.com/ann.jpg",
                               "NICKNAME:Annie",
                               // Lists the phone did not change keep their lines.
                               "EMAIL;type=INTERNET;type=WORK;type=pref:ann@example.com",
                               "item1.URL;type=pref:http\\://example.com",
                               "item1.X-ABLabel:_$!<HomePage>!$_"};
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u5\r\n" + oldLines.join("\r\n").toUtf8()
                           + "\r\nTEL;TYPE=WORK,VOICE:+1 555 0100\r\nEND:VCARD\r\n";
    std::optional<ContactItem> item = readContactCard(old, nullptr);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->contact.value("department"), "North American Division Marketing");
    EXPECT_FALSE(item->contact.contains("birthday"));
    EXPECT_FALSE(item->contact.contains("image"));
    // The phone changed the number.
    ASSERT_EQ(item->subRecords.size(), 3);
    ASSERT_EQ(item->subRecords.last().value("value"), "+1 555 0100");
    item->subRecords.last()["value"] = "+1 555 0199";
    const QByteArray text = writeContactCard(*item, old);
    for (const QString& line : oldLines)
        EXPECT_TRUE(text.contains(QByteArray("\r\n").append(line.toUtf8()).append("\r\n"))) << line.toStdString() << "\n" << text.constData();
    EXPECT_TRUE(text.contains("\r\nTEL;TYPE=WORK:+1 555 0199\r\n"));
    EXPECT_FALSE(text.contains("0100"));
    EXPECT_EQ(readContactCard(text, nullptr)->contact, item->contact);

    // The phone changed the name and the title: N, FN and TITLE are written
    // anew, the lines the mapping does not read stay.
    item->contact["first name"] = "Anna";
    item->contact["job title"] = "Head";
    const QByteArray renamed = writeContactCard(*item, text);
    EXPECT_TRUE(renamed.contains("\r\nN:Lee;Anna;;;\r\n"));
    EXPECT_TRUE(renamed.contains("\r\nFN:Anna Lee\r\n"));
    EXPECT_TRUE(renamed.contains("\r\nTITLE:Head\r\n"));
    EXPECT_FALSE(renamed.contains("TITLE:Boss"));
    for (const char* kept : {"N:Li;An;;;", "TITLE:Chair", "ORG:Second Org", "BDAY:--0203", "PHOTO;VALUE=uri:"})
        EXPECT_TRUE(renamed.contains(kept)) << kept;
    EXPECT_EQ(renamed.count("\r\nN:"), 2);
}

// A property's head folded right after the "=" of its encoding (a soft break
// of quoted-printable inside the parameters) names its encoding on the next
// line: the value's soft breaks after it are read, the whole note kept.
TEST(ContactCardTest, AHeadFoldedAfterTheEncodingsEqualsSignKeepsTheWholeValue)
{
    for (const char* version : {"2.1", "3.0"}) {
        SCOPED_TRACE(version);
        const QByteArray card = QByteArray("BEGIN:VCARD\r\nVERSION:") + version
            + "\r\nN:Lee;Ann\r\nNOTE;CHARSET=UTF-8;ENCODING=\r\n QUOTED-PRINTABLE:erste=\r\nzweite=\r\ndritte\r\n"
              "TEL;CELL:123\r\nEND:VCARD\r\n";
        const std::optional<ContactItem> read = readContactCard(card, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->contact.value("notes"), QStringLiteral("erstezweitedritte"));
        EXPECT_EQ(read->subRecords.size(), 1);
    }
}

// A card in Latin-1 whose quoted-printable line holds bytes of its set
// unencoded (an address label whose soft break joined the next line, or one
// the card ends after) keeps their characters when the store rewrites it:
// the line is written decoded, in UTF-8 as the rest of the card.
TEST(ContactCardTest, ALatin1QuotedPrintableLineKeepsItsCharactersInARewrite)
{
    const struct {
        const char* name;
        QByteArray lines;
        QByteArray written;
    } cases[] = {
        {"its set named, the card ending after the break",
         "LABEL;TYPE=HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Hauptstr. 1=0D=0AM\xFCnchen=\r\n",
         "\r\nLABEL;TYPE=HOME:Hauptstr. 1\\nM\xC3\xBCnchen\r\n"},
        {"no set named, the break joining a line of bytes",
         "LABEL;TYPE=WORK;ENCODING=QUOTED-PRINTABLE:Stra=DFe 2=\r\nK\xF6ln\r\n",
         "\r\nLABEL;TYPE=WORK:Stra\xC3\x9F" "e 2K\xC3\xB6ln\r\n"},
        {"a line without colon after a plain value",
         "X-KADDRESSBOOK-NOTE:Gr\xFC\xDF" "e\r\nan alle\xA0\r\n",
         "\r\nan alle\xC2\xA0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;J\xF6rg;;;\r\nFN:J\xF6rg M\xFCller\r\n"
            + c.lines + "END:VCARD\r\n";
        std::optional<ContactItem> read = readContactCard(card, nullptr);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->contact.value("last name"), QString::fromUtf8("Müller"));
        read->contact.insert("job title", QStringLiteral("Pilot"));
        const QByteArray written = writeContactCard(*read, card);
        EXPECT_TRUE(QByteArrayView(written).isValidUtf8()) << written.constData();
        EXPECT_FALSE(QString::fromUtf8(written).contains(QChar::ReplacementCharacter)) << written.constData();
        EXPECT_TRUE(written.contains(c.written)) << written.constData();
    }
}

TEST(ContactCardTest, RefusesWhatIsNotOneContact)
{
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"no vCard", "hello\nworld\n"},
        {"two vCards", "BEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:B\nEND:VCARD\n"},
        {"an event", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VEVENT\nEND:VCALENDAR\n"},
        {"a vCard inside a line that does not parse", "BEGIN;X=:VCARD\nTEL:1\nEND:VCARD\n"},
        {"broken parameters", "BEGIN:VCARD\nTEL;TYPE=:1\nEND:VCARD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(readContactCard(c.text, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// A line is joined with its folds in one pass: however many folds it has,
// and whether or not its head ever reaches a colon, reading costs the file's
// length. (Looking for the colon from the line's start again at each fold
// runs past the hang guard on a file of the largest size the store reads.)
TEST(ContactCardTest, ALineOfManyFoldsIsJoinedInOnePass)
{
    constexpr int kFolds = 4'000'000;
    for (const QByteArray& head : {QByteArray("X-A"), QByteArray("X-\"A")}) {
        SCOPED_TRACE(head.toStdString());
        QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n" + head;
        text.reserve(text.size() + 4 * kFolds + 16);
        for (int i = 0; i < kFolds; ++i)
            text += "\r\n a";
        text += "\r\nEND:VCARD\r\n";
        ASSERT_LT(text.size(), desktopstore::kMaxItemFileBytes);
        const QList<QByteArray> lines = desktopstore::logicalLines(text, false);
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[3].size(), head.size() + kFolds);
    }
}

// Lines that do not parse are told in one log line per file, however many
// there are: a card of a million such lines would otherwise write a log line
// for each at every read.
TEST(ContactCardTest, LinesThatDoNotParseAreLoggedOncePerFile)
{
    constexpr int kBroken = 1000;
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nN:Lee;Ann;;;\r\n";
    for (int i = 0; i < kBroken; ++i)
        text += "X-BROKEN;TYPE=:x\r\n";
    text += "END:VCARD\r\n";
    for (const auto& [broken, told] :
         {std::pair{text, QStringLiteral("1000 content lines do not parse and are not read (the first: content line 5, 16 bytes).")},
          std::pair{QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nX-BROKEN;TYPE=:x\r\nEND:VCARD\r\n"),
                    QStringLiteral("Content line 4 does not parse and is not read (16 bytes).")}}) {
        WarningCatcher warnings;
        QString error;
        const std::optional<ContactItem> item = readContactCard(broken, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(warnings.matching(QStringLiteral("not parse")), QStringList{told});
    }
}

TEST(ContactCardTest, RewriteKeepsUnknownProperties)
{
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nN:Old;Name;;;\r\nFN:Name Old\r\n"
                           "CATEGORIES:Friends,Work\r\nX-FOO;X-BAR=1:kept\r\n"
                           "item1.X-ABDATE:2020-01-01\r\nitem1.X-ABLabel:anniversary\r\n"
                           "item2.TEL:+1\r\nitem2.X-ABLabel:old label\r\nEND:VCARD\r\n";
    ContactItem item;
    item.uid = QStringLiteral("u1");
    item.contact = {{"first name", "New"}};
    item.subRecords = {sub(entity::PhoneNumber, {{"value", "+2"}, {"label", "new label"}})};
    item.groups = {QStringLiteral("Friends")};
    const QByteArray text = writeContactCard(item, old);
    // The groups are the hub's: a group the contact left leaves CATEGORIES.
    EXPECT_TRUE(text.contains("\r\nCATEGORIES:Friends\r\n"));
    EXPECT_EQ(text.count("CATEGORIES"), 1);
    EXPECT_TRUE(text.contains("\r\nX-FOO;X-BAR=1:kept\r\n"));
    EXPECT_TRUE(text.contains("\r\nitem1.X-ABDATE:2020-01-01\r\nitem1.X-ABLabel:anniversary\r\n"));
    EXPECT_FALSE(text.contains("Old"));
    EXPECT_FALSE(text.contains("old label"));
    // The new label takes a group the kept lines do not use.
    EXPECT_TRUE(text.contains("\r\nitem2.TEL:+2\r\nitem2.X-ABLabel:new label\r\n"));
    EXPECT_EQ(text.count("BEGIN:VCARD"), 1);
}

// A card of thousands of numbers, each with a label of its own group (as
// Apple's writers group them): every number keeps its label through a read
// and a rewrite.
TEST(ContactCardTest, ACardOfManyLabelledNumbersIsReadWholeAndRewrittenLineForLine)
{
    constexpr int kNumbers = 4000;
    QByteArray old = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:many\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n";
    for (int i = 0; i < kNumbers; ++i)
        old += QStringLiteral("item%1.TEL;TYPE=CELL:+49 170 %1\r\nitem%1.X-ABLabel:Label %1\r\n").arg(i).toUtf8();
    old += "END:VCARD\r\n";
    std::optional<ContactItem> item = readContactCard(old, nullptr);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->subRecords.size(), kNumbers);
    for (int i = 0; i < kNumbers; ++i) {
        EXPECT_EQ(item->subRecords[i].value("value"), QStringLiteral("+49 170 %1").arg(i));
        EXPECT_EQ(item->subRecords[i].value("label"), QStringLiteral("Label %1").arg(i));
    }
    // Unchanged, the card is written as it was.
    EXPECT_EQ(writeContactCard(*item, old), old);
    // One number changed: the others keep their lines and labels.
    item->subRecords[7]["value"] = "+1 555";
    const QByteArray text = writeContactCard(*item, old);
    EXPECT_EQ(text.count("X-ABLabel:"), kNumbers);
    EXPECT_TRUE(text.contains("\r\nitem8.TEL;TYPE=CELL:+49 170 8\r\nitem8.X-ABLabel:Label 8\r\n"));
    EXPECT_FALSE(text.contains("+49 170 7\r\n"));
    const std::optional<ContactItem> back = readContactCard(text, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->subRecords.size(), kNumbers);
}

// Two lines of one group share its label: rewrites keep the one label line
// and add none.
TEST(ContactCardTest, ALabelTwoLinesShareIsWrittenOnce)
{
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                           "item1.TEL:+1 555 0100\r\nitem1.EMAIL:ann@example.org\r\nitem1.X-ABLabel:Boat\r\n"
                           "END:VCARD\r\n";
    const std::optional<ContactItem> item = readContactCard(old, nullptr);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->subRecords.size(), 2);
    EXPECT_EQ(item->subRecords[0].value("label"), "Boat");
    EXPECT_EQ(item->subRecords[1].value("label"), "Boat");
    QByteArray text = old;
    for (int rewrite = 0; rewrite < 3; ++rewrite) {
        text = writeContactCard(*item, text);
        EXPECT_EQ(text.count("X-ABLabel:Boat"), 1) << text.constData();
        EXPECT_EQ(readContactCard(text, nullptr)->subRecords, item->subRecords);
    }
}

// An independent reader: python3-vobject reads the written card back.
TEST(ContactCardTest, VobjectReadsWhatIsWritten)
{
    const char* script = R"(
card = vobject.readOne(open(sys.argv[1], encoding="utf-8").read())
c = card.contents
print(json.dumps({
    "given": card.n.value.given, "family": card.n.value.family,
    "org": c["org"][0].value, "note": card.note.value,
    "tels": [t.value for t in c.get("tel", [])],
    "label": [l.value for l in c.get("x-ablabel", [])],
    "street": c["adr"][0].value.street, "photo": len(card.photo.value),
}))
)";
    QTemporaryDir dir;
    const ContactItem item = everything();
    const QString path = dir.filePath("card.vcf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(writeContactCard(item));
    file.close();
    std::string skip;
    const std::optional<QJsonObject> result = desktopstore_test::readWithVobject(script, path, &skip);
    if (!result)
        GTEST_SKIP() << skip;
    const QJsonObject& read = *result;
    EXPECT_EQ(read["given"].toString(), item.contact["first name"].toString());
    EXPECT_EQ(read["family"].toString(), item.contact["last name"].toString());
    EXPECT_EQ(read["org"].toVariant().toStringList(), QStringList({QString::fromUtf8("Łódź Works"), "R&D"}));
    EXPECT_EQ(read["note"].toString(), item.contact["notes"].toString());
    EXPECT_EQ(read["tels"].toVariant().toStringList(),
              QStringList({"+49 30 1234", "+49 170 5555", "+49 30 9999", "+1 555 0100"}));
    EXPECT_EQ(read["label"].toVariant().toStringList(), QStringList{"Boat"});
    EXPECT_EQ(read["street"].toString(), QString::fromUtf8("c/o Works\nBuilding 4\nHauptstraße 1"));
    EXPECT_EQ(read["photo"].toInt(), item.contact["image"].toByteArray().size());
}

} // namespace
