/*
 * Checks how vCard text is read into dictionaries and item forms, first with small cards written
 * in the tests and towards the end with a corpus of files. Text goes through elemsForVCard, and
 * many cases send it through VXXX2ElemsParser as well, because both readers must agree on photos,
 * soft line breaks and streets. vCardDictionary2VXDictionary makes the item form from what was
 * read. The tests that reset the shared device database do so first and last, so none of its state
 * passes from one test to the next.
 */
#include "BuildPaths.h"
#include "ContactForms.h"
#include "CorpusSummary.h"
#include "TestEnvironment.h"

#include "device/QVSyncDeviceDB.h"
#include "device/QVSyncDeviceDescription.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/VCardFileImport.h"
#include "formats/VCardItemReader.h"
#include "formats/VCardReader.h"
#include "platform/SyncChange.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace contactforms;

namespace {

// Holds the corpus: a JSON summary for each base name, beside a 2.1 and a 3.0 text of the same
// card.
const QString kFixtures = marvesto_paths::testData() + QStringLiteral("/vcard-writer");

// Adds no line end after the given lines. The last of them has to bring its own, or END:VCARD
// would run into its value.
QString card(const QString& lines)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\n") + lines + QStringLiteral("END:VCARD\r\n");
}

QString card(const char* lines)
{
    return card(QString::fromUtf8(lines));
}

// Reads a text that must hold exactly one card. With any other number it records a failure and
// returns an empty map, so the caller goes on without dereferencing an empty result. ASSERT macros
// cannot be used here, as they return without a value.
QVariantMap readOne(const QString& text)
{
    const auto cards = elemsForVCard(text);
    if (!cards || cards->size() != 1) {
        ADD_FAILURE() << "not one card in " << text.toStdString();
        return {};
    }
    return cards->first().map();
}

QStringList typesOfList(const QVariantMap& dict, const char* listKey)
{
    QStringList types;
    for (const QVariant& entry : dict.value(QLatin1String(listKey)).toList())
        types.append(entry.toMap().value(QStringLiteral("type")).toString());
    return types;
}

// An empty optional stands for a text without any complete card, be it one without BEGIN:VCARD or
// one whose END is missing.
TEST(VCardImportReader, CardsAndRefusals)
{
    const auto two = elemsForVCard(card("N:A;;;;\r\n") + card("N:B;;;;\r\n"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2);
    EXPECT_EQ(two->at(1).map().value(QLatin1String(kLastName)).toString(), QStringLiteral("B"));
    EXPECT_FALSE(elemsForVCard(QStringLiteral("N:A;;;;\r\nTEL:1\r\n")));
    // A card without its end is not returned.
    EXPECT_FALSE(elemsForVCard(QStringLiteral("BEGIN:VCARD\r\nN:A;;;;\r\n")));
    // ":" or ";" right after "=" drops the parameter; 'X;:y' ends the parameters.
    const QVariantMap dropped = readOne(card("TEL;TYPE=:5\r\nX;:y\r\n"));
    EXPECT_EQ(dropped.value(QLatin1String(kPhoneNumbers)).toList().value(0).toMap().value(QStringLiteral("value")),
              QStringLiteral("5"));
    // A property without a field of its own is kept under the device-specific key by its name.
    EXPECT_EQ(dropped.value(VCardDictionary::kDeviceSpecific).toMap().value(QStringLiteral("X")),
              QStringLiteral("y"));
}

// An entry's type comes from its parameters or, where they name none, from its place in the list
// and the entries before it.
TEST(VCardImportReader, ListTypes)
{
    struct Case {
        const char* lines;
        const char* listKey;
        QStringList types;
    };
    // After a CELL entry, two plain numbers become work and other; without it, three plain ones
    // are home, work and other. The item reader's defaults differ: there a third plain TEL is
    // work, and plain EMAIL lines start with home. A fax that names no place is "home fax" as a
    // telephone, while ADR;FAX keeps the type "fax". HOME and WORK together give work, in either
    // spelling of the list.
    const Case cases[] = {
        {"TEL;CELL:0170 1234\r\nTEL:0221 5\r\nTEL:0221 6\r\n", kPhoneNumbers,
         {QStringLiteral("mobile"), QStringLiteral("work"), QStringLiteral("other")}},
        {"TEL:1\r\nTEL:2\r\nTEL:3\r\n", kPhoneNumbers,
         {QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("other")}},
        {"EMAIL:a@b\r\nEMAIL:c@d\r\n", kEmailAddresses, {QStringLiteral("other"), QStringLiteral("other")}},
        {"TEL;WORK;FAX:1\r\nTEL;FAX;HOME:2\r\nTEL;CELL;HOME:3\r\nTEL;PAGER:4\r\nTEL;PREF:5\r\n", kPhoneNumbers,
         {QStringLiteral("work fax"), QStringLiteral("home fax"), QStringLiteral("mobile"), QStringLiteral("pager"),
          QStringLiteral("main")}},
        {"TEL;TYPE=WORK;TYPE=FAX:1\r\n", kPhoneNumbers, {QStringLiteral("work fax")}},
        // Groups other than "item" (as DAVx5 exports them).
        {"workEmail.EMAIL;TYPE=WORK:a@b\r\n", kEmailAddresses, {QStringLiteral("work")}},
        {"blog.URL:http://a\r\n", kURLs, {QStringLiteral("home")}},
        {"monkey.ADR;HOME:;;S;C;;1;D\r\n", kStreetAddresses, {QStringLiteral("home")}},
        {"TEL;CHARSET=UTF-8;VOICE:1\r\n", kPhoneNumbers, {QStringLiteral("home")}},
        {"URL;PREF:http://a\r\nURL:http://b\r\n", kURLs, {QStringLiteral("home page"), QStringLiteral("work")}},
        {"ADR;WORK:;;S;C;;1;D\r\nADR;FAX:;;S;C;;1;D\r\n", kStreetAddresses,
         {QStringLiteral("work"), QStringLiteral("fax")}},
        // Two bare words with a comma, and a list of types in one value.
        {"TEL;HOME,WORK:1\r\nTEL;TYPE=HOME,WORK:2\r\n", kPhoneNumbers,
         {QStringLiteral("work"), QStringLiteral("work")}},
        {"TEL;TYPE=WORK,VOICE:1\r\nTEL;TYPE=CELL,VOICE:2\r\nTEL;TYPE=\"voice,home\":3\r\n", kPhoneNumbers,
         {QStringLiteral("work"), QStringLiteral("mobile"), QStringLiteral("home")}},
        {"EMAIL;TYPE=INTERNET,HOME:a@b\r\n", kEmailAddresses, {QStringLiteral("home")}},
        // A word the mapping does not know after one it does.
        {"TEL;TYPE=\"voice,cell,text\":1\r\nTEL;TYPE=fax,x-aunt:2\r\nTEL;TYPE=x-aunt,work:3\r\n", kPhoneNumbers,
         {QStringLiteral("mobile"), QStringLiteral("home fax"), QStringLiteral("work")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(typesOfList(readOne(card(c.lines)), c.listKey), c.types);
    }
    // 3.0: the "type=pref" entry goes before the type is mapped.
    const QVariantMap pref = readOne(QStringLiteral("BEGIN:VCARD\rVERSION:3.0\rTEL;type=pref;type=HOME:1\rEND:VCARD\r"));
    // The card uses lone CRs as line ends, so this also shows that they separate properties.
    const QVariantMap phone = pref.value(QLatin1String(kPhoneNumbers)).toList().value(0).toMap();
    EXPECT_EQ(phone.value(QStringLiteral("type")), QStringLiteral("home"));
    // Only the HOME parameter is left; "type=pref" is gone from the stored list too, not just from
    // the mapping.
    EXPECT_EQ(phone.value(VCardDictionary::kParams).toList().size(), 1);
    // An unknown word is the label of "other".
    const QVariantMap labelled = readOne(card("TEL;CAR:1\r\n"));
    EXPECT_EQ(labelled.value(QLatin1String(kPhoneNumbers)).toList().value(0).toMap().value(QStringLiteral("label")),
              QStringLiteral("CAR"));
}

// Each row is read as a card of its own, and only the one key it names is compared. What the
// reader does with the other lines of a row is left to the checks after the loop.
TEST(VCardImportReader, Values)
{
    struct Case {
        const char* lines;
        const char* key;
        // An empty QVariant means that the key must not hold anything, for instance because the
        // date or the encoded bytes are not valid.
        QVariant value;
    };
    // In the plain notes, "abc" followed by "d ef" is read as "abcdef", "def" on its own is left
    // out, and "def:x" starts another property. The Shift_JIS row holds the Windows-1252
    // characters for the bytes 88 C9 and 88 EA, which are the two characters expected. In the
    // UTF-16BE row, "=00A" is the byte 00 followed by the letter A, 41, and together they make
    // U+0041. Without a named set, the lone byte E9 is read as "é".
    const Case cases[] = {
        {"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe=\r\nn\r\n", kNotes, QStringLiteral("Grüßen")},
        {"NOTE:abc\r\nd ef\r\n", kNotes, QStringLiteral("abcdef")},
        {"NOTE:abc\r\ndef:x\r\n", kNotes, QStringLiteral("abc")},
        {"NOTE:abc\nd ef\r\n", kNotes, QStringLiteral("abcdef")},
        {"NOTE:abc\ndef\r\n", kNotes, QStringLiteral("abc")},
        {"NOTE:a\\nb\r\n", kNotes, QStringLiteral("a\nb")},
        {"NOTE:a\\Nb\r\n", kNotes, QStringLiteral("a\nb")},
        {"NOTE:one\r\nNOTE:two\r\n", kNotes, QStringLiteral("one\ntwo")},
        {"other.NOTE:n\r\n", kNotes, QStringLiteral("n")},
        {"NOTE;QUOTED-PRINTABLE:caf=E9\r\n", kNotes, QStringLiteral("café")},
        {"N:M\\;x;J;;Dr.;\r\n", kLastName, QStringLiteral("M;x")},
        {"N:M;J;;Dr.;\r\n", kTitle, QStringLiteral("Dr.")},
        {"ORG:Firm;Sales\r\n", kDepartment, QStringLiteral("Sales")},
        {"ORG:ABC, Inc.;North American Division;Marketing\r\n", kDepartment,
         QStringLiteral("North American Division Marketing")},
        // Android writes its names in quoted-printable UTF-8.
        {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E;=E5=B0=8F=E9=BE=99;;;\r\n", kLastName,
         QString::fromUtf8("李")},
        {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E;=E5=B0=8F=E9=BE=99;;;\r\n", kFirstName,
         QString::fromUtf8("小龙")},
        {"N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=B6rg;;;\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET="
         "UTF-8:J=\r\n=C3=B6rg M=C3=BCller\r\n",
         kLastName, QString::fromUtf8("Müller")},
        {"BDAY:1970-12-24T00:00\r\n", kBirthday, QDate(1970, 12, 24)},
        {"BDAY:19701224\r\n", kBirthday, QDate(1970, 12, 24)},
        {"BDAY:701224\r\n", kBirthday, QVariant()},
        {"BDAY:1970-13-45\r\n", kBirthday, QVariant()},
        {"TITLE:Boss\r\n", kJobTitle, QStringLiteral("Boss")},
        // A line without colon never joins the next property.
        {"ADR;HOME:;;Musterweg 1\\\r\nPackstation 999;Hamburg;;99999;Deutschland\r\nBDAY;VALUE=DATE:20081203\r\n",
         kBirthday, QDate(2008, 12, 3)},
        {"NOTE:a\r\nno colon; here\r\nBDAY:20081203\r\n", kBirthday, QDate(2008, 12, 3)},
        // Company cards whose N holds the company name keep only the company.
        {"N:Example Ltd;;;;\r\nORG:Example Ltd\r\n", kLastName, QVariant()},
        {"N:Example;Jo;;;\r\nORG:Example Ltd\r\n", kLastName, QStringLiteral("Example")},
        // A plain value named in another set is re-read from Windows-1252 only
        // when that is lossless.
        {"N;CHARSET=UTF-8:Grüße;;;;\r\n", kLastName, QStringLiteral("Grüße")},
        // The Shift_JIS bytes of 伊一 in a file read as Windows-1252.
        {"NOTE;CHARSET=SHIFT_JIS:\u02C6\u00C9\u02C6\u00EA\r\n", kNotes, QString::fromUtf8("伊一")},
        // Quoted-printable bytes in their named set: bytes that are no text in
        // it leave the value out; a leading byte-order mark is a character.
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:a=C3\r\n", kNotes, QVariant()},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:a=ED=A0=80\r\n", kNotes, QVariant()},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:=E0=80=AF\r\n", kNotes, QVariant()},    // overlong "/"
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:=F4=90=80=80\r\n", kNotes, QVariant()}, // past U+10FFFF
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:a=80b\r\n", kNotes, QVariant()},        // a lone continuation
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:=F0=9F=93=9E =D0=AF\r\n", kNotes, QString::fromUtf8("📞 Я")},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:=EF=BB=BFa\r\n", kNotes, QStringLiteral("\uFEFFa")},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=ISO-8859-2:=B1\r\n", kNotes, QStringLiteral("ą")},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=UTF-16BE:=00A\r\n", kNotes, QStringLiteral("A")},
        {"NOTE;QUOTED-PRINTABLE;CHARSET=ASCII:=E9\r\n", kNotes, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const QVariantMap dict = readOne(card(c.lines));
        // The kind of value counts, not only its text: a birthday has to be a QDate, so a string
        // such as "1970-12-24" would fail.
        EXPECT_EQ(dict.value(QLatin1String(c.key)), c.value);
    }
    // Android's 2.1 export goes on with an address over lines ending in a
    // backslash: the lines are one value, as the desktop store reads them
    // (the item form joins a street's lines by CR).
    const QVariantMap android = readOne(card("ADR;HOME:;;Musterweg 1\\\r\nPackstation 999;Hamburg;;99999;Deutschland\r\n"
                                             "BDAY;VALUE=DATE:20081203\r\n"));
    // The backslash at the line's end goes, and the next line continues the same component. The
    // components after it therefore keep their places, and Hamburg is still the city.
    const QVariantMap address = android.value(QLatin1String(kStreetAddresses)).toList().value(0).toMap();
    EXPECT_EQ(address.value(QLatin1String(kStreet)), QStringLiteral("Musterweg 1\rPackstation 999"));
    EXPECT_EQ(address.value(QLatin1String(kCity)), QStringLiteral("Hamburg"));
    EXPECT_EQ(address.value(QLatin1String(kCountry)), QStringLiteral("Deutschland"));
    // The BDAY line after the continued address must not be drawn into it.
    EXPECT_EQ(android.value(QLatin1String(kBirthday)), QDate(2008, 12, 3));
    // FN that is the card's only number (a card without name) is no name.
    const QVariantMap numberOnly = readOne(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\n"
                                                          "FN:+1-555-555-5555p5555\r\nTEL:+1-555-555-5555p5555\r\n"
                                                          "END:VCARD\r\n"));
    // FN has the same text as the TEL value, so it is taken for the number. The number itself must
    // still be in the list, and only once.
    EXPECT_FALSE(numberOnly.contains(QLatin1String(kFirstName)));
    EXPECT_EQ(numberOnly.value(QLatin1String(kPhoneNumbers)).toList().size(), 1);
    // A tel: URI's extension is dialled after a pause, never run into the number.
    const QVariantMap tel = readOne(QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:T\r\n"
                                                   "TEL;VALUE=uri;TYPE=work:tel:+44-555-555-5555;ext=5555\r\nEND:VCARD\r\n"));
    // The "tel:" scheme goes, and ";ext=5555" becomes "p5555".
    EXPECT_EQ(tel.value(QLatin1String(kPhoneNumbers)).toList().value(0).toMap().value(QStringLiteral("value")),
              QStringLiteral("+44-555-555-5555p5555"));
    // A NUL byte is never stored, in a name or in a value.
    const QChar nul(0);
    // One NUL splits the property name and one sits in a value. The text is put together as a
    // QString, because the helper's const char* form would stop at the first NUL.
    const QVariantMap withNul = readOne(card(QStringLiteral("NO") + nul + QStringLiteral("TE:x\r\nN:M") + nul
                                             + QStringLiteral("ü;;;;\r\n")));
    EXPECT_EQ(withNul.value(QLatin1String(kNotes)), QStringLiteral("x"));
    EXPECT_EQ(withNul.value(QLatin1String(kLastName)), QStringLiteral("Mü"));
}

// Quoted-printable soft breaks as phones write them: both readers keep the
// property after an empty line, a blank at the start of the next line, and
// every letter of an escape that the break cuts.
TEST(VCardImportReader, QuotedPrintableSoftBreaks)
{
    struct Case {
        const char* what;
        const char* lines;
        const char* key;
        QVariant value;
        // How many TEL entries must be read. A soft break that swallowed the following line would
        // lower the number.
        int phones;
    };
    // Joined between a property's name and its value, so that the encoded rows differ only in
    // those two.
    const char* const qp = ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    const auto line = [qp](const char* name, const char* value) -> QByteArray { return QByteArray(name) + qp + value; };
    // These byte arrays have to outlive the table, whose rows hold only the pointers that
    // constData() returns. The break here is followed by a blank that belongs to the text, so the
    // street must read with a space before "3-5".
    const QByteArray street = line("ADR;HOME",
                                   ";;=D0=91=D1=83=D1=87=D0=BC=D1=8B=\r\n 3-5;=D0=9A=D0=B8=D0=B5=D0=B2;;;\r\n");
    // The break cuts the escape "=D0" after its "=". The line thus ends in "==", the first
    // belonging to the escape and the second to the break, and the next line goes on with "D0".
    const QByteArray doubled = line("N", "=D0=91=D1=83=D1=87==\r\nD0=BC=D1=8B;;;;\r\n");
    // The break falls between the two digits of "=BC". Only when "=B" and "C" are joined before
    // decoding do the bytes D0 BC give their letter.
    const QByteArray digits = line("N", "=D0=91=D1=83=D1=87=D0=B=\r\nC=D1=8B;;;;\r\n");
    // In the rows with an empty line, the break joins that empty line and nothing more: "John="
    // gives "John", and the TEL or BDAY after it stays a property of its own. The last row folds
    // the head instead, so the encoding has to be recognised across a line end before its soft
    // breaks can be joined.
    const Case cases[] = {
        {"empty line after the break", "N;ENCODING=QUOTED-PRINTABLE:Doe;John=\r\n\r\nTEL;CELL:123\r\n", kFirstName,
         QStringLiteral("John"), 1},
        {"empty line, LF only", "N;ENCODING=QUOTED-PRINTABLE:Doe;John=\n\nTEL;CELL:123\n", kFirstName,
         QStringLiteral("John"), 1},
        {"birthday after a note", "NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\n\r\nBDAY:19700224\r\nTEL:1\r\n", kBirthday,
         QDate(1970, 2, 24), 1},
        {"note after a number", "TEL;CELL:1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:n=\r\n\r\nTEL:2\r\n", kNotes,
         QStringLiteral("n"), 2},
        {"blank after the break", street.constData(), kStreetAddresses, QString::fromUtf8("Бучмы 3-5"), 0},
        {"break inside an escape", doubled.constData(), kLastName, QString::fromUtf8("Бучмы"), 0},
        {"break between the digits", digits.constData(), kLastName, QString::fromUtf8("Бучмы"), 0},
        {"head folded right after the encoding's \"=\"",
         "NOTE;CHARSET=UTF-8;ENCODING=\r\n QUOTED-PRINTABLE:one =\r\ntwo =\r\nthree\r\nTEL:1\r\n", kNotes,
         QStringLiteral("one two three"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = card(c.lines);
        const auto item = VXXX2ElemsParser(text, 0).getItem();
        ASSERT_TRUE(item);
        // Both results are maps of the same layout, so one set of checks serves the two readers.
        for (const QVariantMap& read : {readOne(text), item->map()}) {
            QVariant value = read.value(QLatin1String(c.key));
            // A street lies deeper than the other values, in the first entry of the address list.
            if (c.key == kStreetAddresses)
                value = value.toList().value(0).toMap().value(QLatin1String(kStreet));
            EXPECT_EQ(value, c.value) << value.toString().toStdString();
            EXPECT_EQ(read.value(QLatin1String(kPhoneNumbers)).toList().size(), c.phones);
        }
    }
}

// A note of many lines (an export that writes each line of a note as a NOTE
// of its own) is read whole, each line after the one before, by both readers
// in the card's length. (Joining the notes by a copy of all read so far at
// each line took minutes on a card of a few tens of thousands of lines, and
// runs this test past the hang guard.)
TEST(VCardImportReader, ACardOfManyNoteLinesIsReadWhole)
{
    // Large enough that work growing with the square of the number of lines would show as a hang,
    // while work in the card's length stays quick.
    constexpr int kLines = 100'000;
    QString lines;
    QStringList expected;
    for (int i = 0; i < kLines; ++i) {
        expected.append(QStringLiteral("line %1").arg(i));
        lines += QStringLiteral("NOTE:line %1\r\n").arg(i);
    }
    // The TEL line after the notes shows that reading goes on past them.
    const QString text = card(QStringLiteral("N:Lee;Ann\r\n") + lines + QStringLiteral("TEL:1\r\n"));
    const auto item = VXXX2ElemsParser(text, 0).getItem();
    ASSERT_TRUE(item);
    for (const QVariantMap& read : {readOne(text), item->map()}) {
        // The notes are joined by line feeds, in the order of the lines and with none left out.
        EXPECT_EQ(read.value(QLatin1String(kNotes)).toString(), expected.join(u'\n'));
        EXPECT_EQ(read.value(QLatin1String(kPhoneNumbers)).toList().size(), 1);
    }
}

TEST(VCardImportReader, Photos)
{
    // These 34 bytes make 48 base64 characters, so the cuts at 20 and 40 below leave lines of 20,
    // 20 and 8.
    const QByteArray bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    // Folded lines behind a blank, and Motorola-style unindented lines ended
    // by an empty line.
    const QString folded = QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=JPEG:") + base64.left(20) + QStringLiteral("\r\n ")
                           + base64.mid(20) + QStringLiteral("\r\n\r\n");
    // Without a blank in front, only the empty line tells where the photo ends.
    const QString motorola = QStringLiteral("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n") + base64.left(20)
                             + QStringLiteral("\r\n") + base64.mid(20, 20) + QStringLiteral("\r\n") + base64.mid(40)
                             + QStringLiteral("\r\n\r\n");
    for (const QString& photo : {folded, motorola}) {
        SCOPED_TRACE(photo.toStdString());
        const QVariantMap dict = readOne(card(photo + QStringLiteral("TEL:1\r\n")));
        EXPECT_EQ(dict.value(QLatin1String(kImage)).toByteArray(), bytes);
        // A reader that missed the end of the photo would take the TEL line for more base64, and
        // the number would be lost.
        EXPECT_EQ(dict.value(QLatin1String(kPhoneNumbers)).toList().size(), 1);
    }
}

// Photos as 3.0 and 4.0 writers give them: both readers turn each base64
// form into the image's bytes; a photo by URI is kept as it is.
TEST(VCardImportReader, PhotosOfEveryForm)
{
    const QByteArray bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    // The first three forms mark base64 in different ways: by "ENCODING=b", by the bare word
    // BASE64, and by a data URI without any parameter. The first is also folded after 30
    // characters, which is no multiple of four, so the lines have to be joined before they are
    // decoded.
    const QString forms[] = {
        QStringLiteral("PHOTO;ENCODING=b;TYPE=JPEG:") + base64.left(30) + QStringLiteral("\r\n ") + base64.mid(30),
        QStringLiteral("PHOTO;TYPE=JPEG;BASE64:") + base64,
        QStringLiteral("PHOTO:data:image/jpeg;base64,") + base64,
        QStringLiteral("PHOTO;VALUE=uri:http://example.com/ann.jpg"),
    };
    for (const QString& photo : forms) {
        SCOPED_TRACE(photo.toStdString());
        // The photo is followed directly by TEL, without an empty line between them, so the next
        // property has to end it.
        const QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n") + photo
                             + QStringLiteral("\r\nTEL:1\r\nEND:VCARD\r\n");
        const auto item = VXXX2ElemsParser(text, 0).getItem();
        ASSERT_TRUE(item);
        for (const QVariantMap& read : {readOne(text), item->map()}) {
            EXPECT_EQ(read.value(QLatin1String(kPhoneNumbers)).toList().size(), 1);
            // The photo's address is not loaded. No image is stored, and the text goes under the
            // device-specific PHOTO entry as its "Data".
            if (photo.contains(QLatin1String("uri:"))) {
                EXPECT_FALSE(read.contains(QLatin1String(kImage)));
                EXPECT_EQ(read.value(VCardDictionary::kDeviceSpecific).toMap().value(QStringLiteral("PHOTO")).toMap().value(
                              QStringLiteral("Data")),
                          QStringLiteral("http://example.com/ann.jpg"));
            } else {
                EXPECT_EQ(read.value(QLatin1String(kImage)).toByteArray(), bytes);
            }
        }
    }
}

// Parameter names and values in any case, and a 2.1 photo marked with a
// bare "B" (a Windows address book's "PHOTO;JPEG;B:"), folded or on lines of
// their own: the import and the phone's item reader read them alike.
TEST(VCardImportReader, EncodingWordsInAnyCaseAndAPhotoMarkedB)
{
    const QByteArray bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    // Four spellings of one name. "ü" is C3 BC in UTF-8 and FC in ISO-8859-1, so a character set
    // that goes unrecognised because of its case gives a different name. The second spelling has a
    // soft break as well, which is joined only if "Quoted-Printable" is recognised.
    const QString names[] = {
        QStringLiteral("N;CHARSET=UTF-8;ENCODING=quoted-printable:M=C3=BCller;J=C3=BCrgen\r\n"),
        QStringLiteral("N;charset=utf-8;encoding=Quoted-Printable:M=C3=BCller;J=C3=BC=\r\nrgen\r\n"),
        QStringLiteral("N;quoted-printable;Charset=Utf-8:M=C3=BCller;J=C3=BCrgen\r\n"),
        QStringLiteral("N;CHARSET=iso-8859-1;ENCODING=quoted-printable:M=FCller;J=FCrgen\r\n"),
    };
    // The same image marked by a bare "B" with indented lines, by a bare "b" with unindented
    // lines, and by lower-case "base64" on one line. An empty line ends each of them.
    const QString photos[] = {
        QStringLiteral("PHOTO;JPEG;B:\r\n ") + base64.left(20) + QStringLiteral("\r\n ") + base64.mid(20)
            + QStringLiteral("\r\n\r\n"),
        QStringLiteral("PHOTO;JPEG;b:\r\n") + base64.left(20) + QStringLiteral("\r\n") + base64.mid(20)
            + QStringLiteral("\r\n\r\n"),
        QStringLiteral("PHOTO;encoding=base64;type=jpeg:") + base64 + QStringLiteral("\r\n\r\n"),
    };
    // Pairs every name with every photo, 4 * 3 = 12 cards, so the encoding of one property is also
    // tested against that of the next.
    for (const QString& name : names) {
        for (const QString& photo : photos) {
            SCOPED_TRACE(QString(name + photo).toStdString());
            const QString text = card(name + photo + QStringLiteral("TEL;CELL:1\r\n"));
            const auto item = VXXX2ElemsParser(text, 0).getItem();
            ASSERT_TRUE(item);
            for (const QVariantMap& read : {readOne(text), item->map()}) {
                EXPECT_EQ(read.value(QLatin1String(kLastName)), QString::fromUtf8("Müller"));
                EXPECT_EQ(read.value(QLatin1String(kFirstName)), QString::fromUtf8("Jürgen"));
                EXPECT_EQ(read.value(QLatin1String(kImage)).toByteArray(), bytes);
                EXPECT_EQ(read.value(QLatin1String(kPhoneNumbers)).toList().size(), 1);
                // No line may fall through as an unknown property, as a piece of a photo read as a
                // line of its own might.
                EXPECT_FALSE(read.contains(VCardDictionary::kDeviceSpecific));
            }
        }
    }
}

// In the item form, single values lie in the main object, while telephones and URLs are entries of
// their own that the main object lists by identifier. The test follows these identifiers from the
// list to the entry and back.
TEST(VCardImportReader, ItemForm)
{
    const auto cards =
        elemsForVCard(card("N:Doe;Jo;;;\r\nTEL;CELL:1\r\nitem2.URL:http://x.org/\r\nX-IRMC-LUID:12\r\nBDAY:19701224\r\n"));
    ASSERT_TRUE(cards);
    // The source is the one passed in; the card's X-IRMC-LUID of 12 does not replace it.
    const VXDictionary vx = vCardDictionary2VXDictionary(cards->first(), QStringLiteral("7"));
    EXPECT_EQ(vx.sourceURI(), QStringLiteral("7"));
    EXPECT_EQ(vx.mainObjectForKey(QLatin1String(kFirstName)), QStringLiteral("Jo"));
    EXPECT_EQ(vx.mainObjectForKey(platform::ISyncRecordEntityNameKey), platform::entity::Contact);
    // X-IRMC-LUID is the card's only property without a field. As it is left out, no device items
    // are stored at all.
    EXPECT_FALSE(vx.objectForKey(VXDictionary::kDeviceItems).isValid());
    // The list holds identifiers only; the entry with type and value is looked up by them in the
    // next step.
    const QString phoneId = vx.mainObjectForKey(QLatin1String(kPhoneNumbers)).toList().value(0).toString();
    const QVariantMap phone = vx.otherObjectForKey(phoneId).toMap();
    EXPECT_EQ(phone.value(QStringLiteral("type")), QStringLiteral("mobile"));
    // The link goes both ways: the entry names the contact's UUID, and the relation of the
    // telephone list, checked next, leads to the entry.
    EXPECT_EQ(phone.value(QStringLiteral("contact")).toList(), QVariantList{vx.objectForKey(VXDictionary::kUUID)});
    EXPECT_TRUE(vx.getTheRelation(QLatin1String(kPhoneNumbers), phoneId).isValid());
    const QString urlId = vx.mainObjectForKey(QLatin1String(kURLs)).toList().value(0).toString();
    // Every value is a property-list value: a URL is its text, a birthday
    // midnight UTC of its day.
    EXPECT_EQ(vx.otherObjectForKey(urlId).toMap().value(QStringLiteral("value")), QStringLiteral("http://x.org/"));
    EXPECT_EQ(vx.mainObjectForKey(QLatin1String(kBirthday)),
              QDateTime(QDate(1970, 12, 24), QTime(0, 0), QTimeZone::utc()));
    // 3.0 escapes, as Apple and Google write a URL, are undone; 2.1 has none.
    const auto escaped = elemsForVCard(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\n"
                                                      "item3.URL:http\\://TheProfile.com\r\nitem3.X-ABLabel:PROFILE\r\n"
                                                      "TEL;TYPE=CELL:+1 555\\,0100\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(escaped);
    const VXDictionary escapedVx = vCardDictionary2VXDictionary(escaped->first());
    const QString escapedUrl = escapedVx.mainObjectForKey(QLatin1String(kURLs)).toList().value(0).toString();
    // The backslash before the colon goes. Left in place, it would make the URL unusable.
    EXPECT_EQ(escapedVx.otherObjectForKey(escapedUrl).toMap().value(QStringLiteral("value")),
              QStringLiteral("http://TheProfile.com"));
    const QString escapedTel = escapedVx.mainObjectForKey(QLatin1String(kPhoneNumbers)).toList().value(0).toString();
    // The comma was escaped as well, and the blank inside the number stays.
    EXPECT_EQ(escapedVx.otherObjectForKey(escapedTel).toMap().value(QStringLiteral("value")),
              QStringLiteral("+1 555,0100"));
    // Another unknown property keeps the device items, without the LUID.
    const auto kept = elemsForVCard(card("X-IRMC-LUID:12\r\nX-A:1\r\n"));
    ASSERT_TRUE(kept);
    const VXDictionary keptVx = vCardDictionary2VXDictionary(kept->first());
    EXPECT_EQ(keptVx.objectForKey(VXDictionary::kDeviceItems).toMap().keys(), QStringList{QStringLiteral("X-A")});
}

TEST(VCardImportReader, StringHelpers)
{
    // The text is gone through once: "\\" gives one backslash, which does not go on to escape the
    // "c" behind it.
    EXPECT_EQ(cleanedFromBackSlash(QStringLiteral("a\\;b\\\\c")), QStringLiteral("a;b\\c"));
    // An empty component in the middle is kept, so the later ones do not move up, but the empty
    // end after the last ";" adds none. An escaped ";" does not split, and "\n" becomes a line
    // feed.
    EXPECT_EQ(semicolonComponents(QStringLiteral("a;;b\\;c;d\\ne;")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b;c"), QStringLiteral("d\ne")}));
    // The same splitting with another separator, where it is the escaped comma that stays in its
    // component.
    EXPECT_EQ(characterComponents(QStringLiteral("x,y\\,z"), u','), (QStringList{QStringLiteral("x"), QStringLiteral("y,z")}));
    // The reader's soft-line-break joiner: a quoted-printable note over three
    // lines becomes one; another property keeps its "=" and line end.
    EXPECT_EQ(VCard2ElemsParser::fixLineBreaks(
                  QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb=\rc\r\nN:x=\r\ny")),
              QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE:abc\r\nN:x=\r\ny"));
}

// Parameter lists are shared between properties written alike; lists that
// only look alike stay apart.
TEST(VCardImportReader, ParameterListsOfEachProperty)
{
    // The lists are "A=B" twice, A and B around a control character, and "AB". They differ only in
    // what stands between the two letters, so a cache key that joined name and value carelessly
    // would mix them up.
    const QString text = card(QStringLiteral("TEL;A=B:1\r\nTEL;A\u0001B:2\r\nTEL;A=B:3\r\nTEL;AB:4\r\n"));
    const QVariantList phones = readOne(text).value(QLatin1String(kPhoneNumbers)).toList();
    ASSERT_EQ(phones.size(), 4);
    const auto params = [&phones](int at) { return phones.at(at).toMap().value(VCardDictionary::kParams); };
    // "A=B" is stored as a key with a list of values, even when there is just one.
    const QVariantMap keyed{{QStringLiteral("Key"), QStringLiteral("A")},
                            {QStringLiteral("Values"), QVariantList{QStringLiteral("B")}}};
    EXPECT_EQ(params(0), QVariant(QVariantList{keyed}));
    // The first and third lines are written alike and must give equal lists, although another list
    // stands between them.
    EXPECT_EQ(params(2), params(0));
    // The control character stays inside a single word and is not taken for a separator between a
    // name and a value.
    EXPECT_EQ(params(1).toList().value(0).toMap().value(QStringLiteral("Values")),
              QVariant(QVariantList{QStringLiteral("A\u0001B")}));
    EXPECT_EQ(params(3).toList().value(0).toMap().value(QStringLiteral("Values")),
              QVariant(QVariantList{QStringLiteral("AB")}));
}

// A written street reads back as it was written, its lines joined by CR, so
// the next sync finds nothing changed.
TEST(VCardImportReader, WrittenStreetsReadBackUnchanged)
{
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    for (const char* protocol : {"Export-2.1", "Export-3.0"}) {
        const auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QString::fromLatin1(protocol));
        ASSERT_TRUE(description);
        // Streets of one, two and three lines, one of them with letters outside ASCII. CR
        // separates the lines in the item form.
        for (const QString& street : {QStringLiteral("A\rB\rC"), QStringLiteral("Flat 2\rHigh St"),
                                      QStringLiteral("Main St 1"), QString::fromUtf8("Straße 1\rHof ö")}) {
            SCOPED_TRACE(QString(QString::fromLatin1(protocol) + u' ' + street).toStdString());
            ContactBuilder contact;
            contact.set(kLastName, QStringLiteral("Doe"))
                .with(kStreetAddresses, address(street, QStringLiteral("Town"), QStringLiteral("1"), QString()));
            // The fourth argument is false, as the text is meant for a file and not for the phone.
            const QString text = createVCardForVXDict(&contact.vx, *description, true, false, QString());
            const auto cards = elemsForVCard(text);
            ASSERT_TRUE(cards);
            const auto item = VXXX2ElemsParser(text, 0).getItem();
            ASSERT_TRUE(item);
            for (const QVariantMap& read : {cards->first().map(), item->map()}) {
                const QVariantMap entry = read.value(QLatin1String(kStreetAddresses)).toList().value(0).toMap();
                // The comparison includes the CRs, so a line break that came back as a line feed
                // would fail, and so would lines in another order.
                EXPECT_EQ(entry.value(QLatin1String(kStreet)), street);
            }
        }
    }
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
}

// A summary without list order and without telephone types: a 3.0 reader
// drops "type=pref", so the entry takes the default type of its position.
QJsonObject withoutOrderAndPref(QJsonObject summary)
{
    for (const QString& list : {QStringLiteral("tel"), QStringLiteral("email"), QStringLiteral("adr")}) {
        QStringList entries;
        for (const QJsonValue& entry : summary.value(list).toArray()) {
            QJsonObject object = entry.toObject();
            QJsonArray types = object.value(QStringLiteral("types")).toArray();
            // Runs from the end, because removeAt moves the later elements down; a forward loop
            // would skip the word after a removed one.
            for (qsizetype i = types.size() - 1; i >= 0; --i) {
                if (types.at(i).toString() == QLatin1String("PREF"))
                    types.removeAt(i);
            }
            // Without its PREF word a number gets a type that depends on its position, so
            // telephone types cannot be compared between the versions.
            if (list == QLatin1String("tel"))
                object.remove(QStringLiteral("types"));
            else
                object.insert(QStringLiteral("types"), types);
            // Objects have no order to sort by, so each becomes a compact text. Equal entries give
            // equal texts, since QJsonObject keeps its keys sorted.
            entries.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
        entries.sort();
        // An absent list stays absent, as inserting an empty array would add a key that the
        // summary did not have.
        if (!entries.isEmpty())
            summary.insert(list, QJsonArray::fromStringList(entries));
    }
    return summary;
}

// The writer's corpus read back: both versions give the summary kept beside
// the texts, through both readers, and a card rewritten as 3.0 still does.
TEST(VCardImportReader, ReadsTheWriterCorpus)
{
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    const QStringList summaries = QDir(kFixtures).entryList({QStringLiteral("*.json")});
    // With a wrong folder the list would be empty, and the loop would pass without reading a
    // single card.
    ASSERT_FALSE(summaries.isEmpty());
    for (const QString& file : summaries) {
        // Takes off the five characters of ".json"; the same base name then leads to the "-21.vcf"
        // and "-30.vcf" texts.
        const QString base = kFixtures + u'/' + file.chopped(5);
        QFile json(base + QStringLiteral(".json"));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(json.readAll()).object();
        for (const QString& suffix : {QStringLiteral("-21.vcf"), QStringLiteral("-30.vcf")}) {
            SCOPED_TRACE(QString(base + suffix).toStdString());
            QFile vcf(base + suffix);
            ASSERT_TRUE(vcf.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(vcf.readAll());
            const auto cards = elemsForVCard(text);
            ASSERT_TRUE(cards);
            const QJsonObject read = summaryOf(vCardDictionary2VXDictionary(cards->first()));
            // Only the 2.1 text is held to the exact summary, with order and PREF. For 3.0 both
            // sides are reduced in the same way before they are compared.
            if (suffix.startsWith(QLatin1String("-21")))
                EXPECT_EQ(read, expected);
            else
                EXPECT_EQ(withoutOrderAndPref(read), withoutOrderAndPref(expected));
            const auto item = VXXX2ElemsParser(text, 0).getItem();
            ASSERT_TRUE(item);
            // The item reader is compared in the reduced form for both versions, as it gives
            // entries without a type other defaults than the import does.
            EXPECT_EQ(withoutOrderAndPref(summaryOf(vCardDictionary2VXDictionary(*item))),
                      withoutOrderAndPref(expected));
            // Both texts are rewritten, including the one that is 3.0 already, and the result must
            // read back to the same summary.
            const QString rewritten = getVCard30(text);
            EXPECT_FALSE(isVCard21(rewritten));
            const auto again = elemsForVCard(rewritten);
            ASSERT_TRUE(again);
            EXPECT_EQ(withoutOrderAndPref(summaryOf(vCardDictionary2VXDictionary(again->first()))),
                      withoutOrderAndPref(expected));
        }
    }
    // Text and bytes have an overload each, and both return a null result when there is no card.
    EXPECT_TRUE(getVCard30(QStringLiteral("N:A;;;;\r\n")).isNull());
    EXPECT_TRUE(getVCard30(QByteArray("N:A;;;;\r\n")).isNull());
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
}

// Imports a file of two cards. The empty line between them must neither end the import nor count
// as an item.
TEST(VCardImportReader, FileToDictionaries)
{
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
    const QString folder = testing_support::testHome() + QStringLiteral("/reader");
    // mkpath also succeeds when the folder exists, and Truncate below drops what an earlier run
    // left in the file.
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/two.vcf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((card("N:Ann;;;;\r\nTEL;CELL:1\r\n") + QStringLiteral("\r\n") + card("N:Bob;;;;\r\n")).toUtf8());
    // Closing writes out what is still buffered. The import opens the path itself and would
    // otherwise read an incomplete file.
    file.close();
    const auto items = importVCardsFromFileToDict(path);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    for (const QVariant& item : *items) {
        const QVariantMap map = item.toMap();
        // These items carry "-1" as their source, and their data is 3.0 text although the file
        // holds 2.1 cards.
        EXPECT_EQ(map.value(QStringLiteral("SourceURI")), QStringLiteral("-1"));
        EXPECT_TRUE(map.value(QStringLiteral("vx-Data")).toString().contains(QLatin1String("VERSION:3.0")));
    }
    EXPECT_TRUE(items->at(1).toMap().value(QStringLiteral("vx-Data")).toString().contains(QLatin1String("N:Bob")));
    // A file that cannot be read gives an empty optional, which differs from a list without items.
    EXPECT_FALSE(importVCardsFromFileToDict(folder + QStringLiteral("/missing.vcf")));
    QVSyncDeviceDB::sharedSyncDeviceDB().reset();
}

} // namespace
