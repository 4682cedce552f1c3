/*
 * Checks the vCard text that contact item forms are turned into: field values, line ends, type
 * words, photos and device lines. Most tests fill a ContactBuilder, give its item form and a
 * protocol name to the write helper, and compare lines of the text that comes back. The protocol
 * name picks the device description, and with it the version, the photo limit and the features in
 * force, so a case can be judged only together with its protocol. Where the encoder's work has to
 * be seen or controlled, the tests call photoDataWithinLimit directly.
 */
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

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <QImageReader>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace contactforms;
using namespace contactkey;

using namespace vcardgeneratortest;

namespace {

// Each row checks only the lines it names, so it still holds when the generator writes further
// lines. The complete text is compared in WholeTextAndLineEndsPerVersion.
TEST_F(VCardGeneratorTest, SingleValuedFields)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> fields;
        const char* protocol;
        // Matched as whole lines, so the parameters and their order count as well as the value.
        QStringList expected;                   // lines that must appear, in this order
        // Matched as prefixes: "ORG" also rules out a line that starts "ORG;ENCODING=".
        QStringList absent;                     // line starts that must not
    };
    // One non-ASCII letter puts the whole property into quoted-printable: "Jörg" and "Müller" give
    // "M=C3=BCller;J=C3=B6rg", where C3 B6 are the UTF-8 bytes of "ö". N holds last name, first
    // name, middle name, title and suffix in that order, and an empty part keeps its semicolon. A
    // value of the wrong kind, such as 42 for the last name, counts as no value, which leaves
    // "N:;;;;".
    const Case cases[] = {
        {"company copied to the name", {{kCompanyName, QStringLiteral("Example Ltd")}}, "CopyCompany",
         {QStringLiteral("N:Example Ltd;;;;"), QStringLiteral("ORG:Example Ltd")}, {}},
        {"company not copied", {{kCompanyName, QStringLiteral("Example Ltd")}}, "W21",
         {QStringLiteral("N:;;;;"), QStringLiteral("ORG:Example Ltd")}, {}},
        {"accented name",
         {{kFirstName, QStringLiteral("Jörg")}, {kLastName, QStringLiteral("Müller")}},
         "W21",
         {QStringLiteral("N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=B6rg;;;")},
         {}},
        {"all name parts",
         {{kFirstName, QStringLiteral("A")}, {kLastName, QStringLiteral("B;C")}, {kMiddleName, QStringLiteral("M")},
          {kTitle, QStringLiteral("Dr.")}, {kSuffix, QStringLiteral("Jr.")}},
         "W21", {QStringLiteral("N:B\\;C;A;M;Dr.;Jr.")}, {QStringLiteral("FN")}},
        // A backslash at a part's end would escape the ";" after it.
        {"a name ending in a backslash", {{kFirstName, QStringLiteral("John")}, {kLastName, QStringLiteral("Smith\\")}},
         "W21", {QStringLiteral("N:Smith\\\\;John;;;")}, {}},
        {"an accented name ending in a backslash",
         {{kFirstName, QStringLiteral("Jörg")}, {kLastName, QStringLiteral("M\\")}},
         "W21", {QStringLiteral("N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M\\\\;J=C3=B6rg;;;")}, {}},
        {"clean company escapes ;", {{kCompanyName, QStringLiteral("A;B")}}, "W21", {QStringLiteral("ORG:A\\;B")}, {}},
        {"quoted company keeps ;", {{kCompanyName, QStringLiteral("Ä;B")}}, "W21",
         {QStringLiteral("ORG;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=84;B")}, {}},
        {"company and department",
         {{kCompanyName, QStringLiteral("A;B")}, {kDepartment, QStringLiteral("Sales")}},
         "W21", {QStringLiteral("ORG:A\\;B;Sales")}, {}},
        {"department only, quoted",
         {{kDepartment, QStringLiteral("Küche")}},
         "W21", {QStringLiteral("ORG;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;K=C3=BCche")}, {}},
        {"note with a line feed", {{kNotes, QStringLiteral("a\nb")}}, "W21",
         {QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0Ab")}, {}},
        {"one-character note", {{kNotes, QStringLiteral("x")}}, "W21", {}, {QStringLiteral("NOTE")}},
        {"two-character note", {{kNotes, QStringLiteral("xy")}}, "W21", {QStringLiteral("NOTE:xy")}, {}},
        {"job title", {{kJobTitle, QStringLiteral("Chef")}}, "W21", {QStringLiteral("TITLE:Chef")}, {}},
        {"empty job title", {{kJobTitle, QString()}}, "W21", {}, {QStringLiteral("TITLE")}},
        {"birthday as a date", {{kBirthday, QDate(1980, 1, 2)}}, "W21", {QStringLiteral("BDAY:19800102")}, {}},
        {"birthday as a text", {{kBirthday, QStringLiteral("1980-01-02")}}, "W21",
         {QStringLiteral("BDAY:1980-01-02")}, {}},
        // 3.0 escapes "\\", "," and ";" in text values and writes line breaks
        // as "\n"; the ";" between components stays bare. 2.1 keeps its form.
        {"3.0 note", {{kNotes, QStringLiteral("a, b; c\\d\r\ne\rf")}}, "W30",
         {QStringLiteral("NOTE:a\\, b\\; c\\\\d\\ne\\nf")}, {}},
        {"2.1 note", {{kNotes, QStringLiteral("a, b; c")}}, "W21", {QStringLiteral("NOTE:a, b\\; c")}, {}},
        {"3.0 company", {{kCompanyName, QStringLiteral("A,B")}}, "W30", {QStringLiteral("ORG:A\\,B")}, {}},
        {"3.0 company and department",
         {{kCompanyName, QStringLiteral("A,B;C")}, {kDepartment, QStringLiteral("Sales, North")}},
         "W30", {QStringLiteral("ORG:A\\,B\\;C;Sales\\, North")}, {}},
        {"3.0 accented department",
         {{kCompanyName, QStringLiteral("A,B")}, {kDepartment, QStringLiteral("Küche")}},
         "W30", {QStringLiteral("ORG;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:A\\,B;K=C3=BCche")}, {}},
        {"3.0 name parts",
         {{kFirstName, QStringLiteral("Ann, Marie")}, {kLastName, QStringLiteral("B;C")},
          {kSuffix, QStringLiteral("Jr.\\")}},
         "W30", {QStringLiteral("N:B\\;C;Ann\\, Marie;;;Jr.\\\\")}, {}},
        {"3.0 accented name", {{kFirstName, QStringLiteral("Jörg, Jr")}, {kLastName, QStringLiteral("Müller")}},
         "W30", {QStringLiteral("N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=B6rg\\, Jr;;;")}, {}},
        {"3.0 job title with a break", {{kJobTitle, QStringLiteral("Head, Sales\nNorth")}}, "W30",
         {QStringLiteral("TITLE:Head\\, Sales\\nNorth")}, {}},
        {"3.0 accented note", {{kNotes, QStringLiteral("é, è\n")}}, "W30",
         {QStringLiteral("NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=A9\\, =C3=A8\\n")}, {}},
        // A file keeps the nickname; a phone gets none.
        {"nickname in an export", {{"nick name", QStringLiteral("Zo, Z")}}, "Export-Test30",
         {QStringLiteral("NICKNAME:Zo\\, Z")}, {}},
        {"nickname in a 2.1 export", {{"nick name", QStringLiteral("Zo")}}, "Export-Test", {QStringLiteral("NICKNAME:Zo")},
         {}},
        {"no nickname for a phone", {{"nick name", QStringLiteral("Zo")}}, "W30", {}, {QStringLiteral("NICKNAME")}},
        {"values of the wrong kind", {{kLastName, 42}, {kCompanyName, QVariantList{1}}, {kNotes, 3.5},
          {kBirthday, 7}, {kImage, QStringLiteral("not data")}},
         "W21", {QStringLiteral("N:;;;;")},
         {QStringLiteral("ORG"), QStringLiteral("NOTE"), QStringLiteral("BDAY"), QStringLiteral("PHOTO")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so that no field of one case reaches the next.
        ContactBuilder contact;
        for (const auto& [key, value] : c.fields)
            contact.set(key, value);
        const QStringList lines = linesOf(write(contact.vx, c.protocol));
        // first() and last() below need a list that is not empty.
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.first(), QStringLiteral("BEGIN:VCARD"));
        EXPECT_EQ(lines.last(), QStringLiteral("END:VCARD"));
        // Where the search for the next line begins, which is what checks the order. With N found
        // at index 2 it becomes 3, so an ORG line above N would not be found.
        qsizetype at = 0;
        for (const QString& line : c.expected) {
            const qsizetype found = lines.indexOf(line, at);
            EXPECT_GE(found, 0) << qPrintable(line) << "\n" << qPrintable(lines.join(u'\n'));
            // A miss leaves the position as it was; found + 1 would be 0 and send the search back
            // to the top of the text.
            at = found < 0 ? at : found + 1;
        }
        for (const QString& prefix : c.absent) {
            for (const QString& line : lines)
                EXPECT_FALSE(line.startsWith(prefix)) << qPrintable(line);
        }
    }
}

// Compares the complete text, so an added, missing or moved line shows up here even if no table
// row names it. The same contact is written for a 2.1 phone, for a 3.0 phone and, with an address
// added, as a 3.0 file.
TEST_F(VCardGeneratorTest, WholeTextAndLineEndsPerVersion)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Doe")).set(kFirstName, QStringLiteral("John"));
    // The one type "home fax" becomes two parameters, bare words in 2.1 and "type=" pairs in 3.0.
    contact.with(kPhoneNumbers, entry(QStringLiteral("123"), QStringLiteral("home fax")));
    EXPECT_EQ(write(contact.vx, "W21"),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John;;;\r\nTEL;HOME;FAX:123\r\nEND:VCARD\r\n"));
    // This 3.0 protocol ends its lines with a lone CR, unlike the 3.0 export below.
    EXPECT_EQ(write(contact.vx, "W30"),
              QStringLiteral("BEGIN:VCARD\rVERSION:3.0\rN:Doe;John;;;\rTEL;type=HOME;type=FAX:123\rEND:VCARD\r"));
    // A file for other programs ends its lines with CR LF in 3.0 too, and
    // keeps a street's lines in their order in the street field.
    contact.with(kStreetAddresses, address(QStringLiteral("c/o Ann\rFlat 2\rHigh St 1"), QStringLiteral("Leeds"),
                                           QString(), QString()));
    // The CRs within the street become "\n" escapes, since a bare one would end the line for a
    // reader. Before the street stand the empty post-office box and extended address; after
    // "Leeds" come the empty region, postal code and country.
    EXPECT_EQ(write(contact.vx, "Export-Test30").toStdString(),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nTEL;type=HOME;type=FAX:123\r\n"
                             "ADR;type=HOME:;;c/o Ann\\nFlat 2\\nHigh St 1;Leeds;;;\r\nEND:VCARD\r\n")
                  .toStdString());
}

// Without an item form the result is a null string, which isNull() tells apart from a text that is
// merely empty.
TEST_F(VCardGeneratorTest, NothingWithoutAnItemForm)
{
    EXPECT_TRUE(createVCardForVXDict(nullptr, describe(QStringLiteral("W21")), false, true, QString()).isNull());
}

// Writing for the phone leaves behind, in the item form itself, the list of fields and entries
// that went out.
TEST_F(VCardGeneratorTest, SentListHoldsWhatWasWritten)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Doe")).set(kNotes, QStringLiteral("hello"));
    const QString phone = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    // An entry from before the write, which shows that the list is started afresh and not added
    // to.
    contact.vx.rememberSent(QStringLiteral("stale"));
    write(contact.vx, "W21");
    const QVariantList sent = contact.vx.sentItems().toList();
    // Name parts without a value are listed too, because the N line carries them as empty parts.
    // The company name is not, as no ORG line was written for it.
    for (const char* name : {kFirstName, kMiddleName, kTitle, kSuffix, kLastName, kNotes})
        EXPECT_TRUE(sent.contains(QString::fromLatin1(name))) << name;
    // A list entry is recorded by the identifier that add() returned.
    EXPECT_TRUE(sent.contains(phone));
    EXPECT_FALSE(sent.contains(QStringLiteral("stale")));
    EXPECT_FALSE(sent.contains(QString::fromLatin1(kCompanyName)));

    // Not for the phone: the item form is left alone.
    ContactBuilder exported;
    exported.set(kLastName, QStringLiteral("Doe"))
        .with(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    // The generator gets a pointer and could change the form, so a copy taken beforehand is what
    // it is compared with.
    const VXDictionary before = exported.vx;
    createVCardForVXDict(&exported.vx, describe(QStringLiteral("W21")), false, false, QString());
    EXPECT_EQ(exported.vx, before);
}

// Three functions read the same entry, and they do not agree on every type: "mobile home" gives no
// type text in either version, yet relationArrayForItem returns CELL and HOME for it. The type
// must match in case, so "HOME" gives nothing.
TEST_F(VCardGeneratorTest, TypeTextsPerVersion)
{
    struct Case {
        QVariantMap sub;
        const char* v21;
        const char* v30;
        // Plain words; typeParams brings them into the form that relationArrayForItem returns.
        QStringList relation;
    };
    // For "other" the label becomes the type word, here CAR. Without a label, or without a type,
    // there is no type text at all.
    const Case cases[] = {
        {entry(QStringLiteral("1"), QStringLiteral("home")), "HOME", "type=HOME", {QStringLiteral("HOME")}},
        {entry(QStringLiteral("1"), QStringLiteral("work")), "WORK", "type=WORK", {QStringLiteral("WORK")}},
        {entry(QStringLiteral("1"), QStringLiteral("home fax")), "HOME;FAX", "type=HOME;type=FAX",
         {QStringLiteral("HOME"), QStringLiteral("FAX")}},
        {entry(QStringLiteral("1"), QStringLiteral("work fax")), "WORK;FAX", "type=WORK;type=FAX",
         {QStringLiteral("WORK"), QStringLiteral("FAX")}},
        {entry(QStringLiteral("1"), QStringLiteral("mobile")), "CELL", "type=CELL", {QStringLiteral("CELL")}},
        {entry(QStringLiteral("1"), QStringLiteral("pager")), "PAGER", "type=PAGER", {QStringLiteral("PAGER")}},
        {entry(QStringLiteral("1"), QStringLiteral("main")), "PREF", "type=PREF", {QStringLiteral("PREF")}},
        {entry(QStringLiteral("1"), QStringLiteral("other"), QStringLiteral("CAR")), "CAR", "type=CAR",
         {QStringLiteral("CAR")}},
        {entry(QStringLiteral("1"), QStringLiteral("other")), "", "", {}},
        {entry(QStringLiteral("1"), QStringLiteral("mobile home")), "", "",
         {QStringLiteral("CELL"), QStringLiteral("HOME")}},
        {entry(QStringLiteral("1"), QStringLiteral("mobile work")), "", "",
         {QStringLiteral("CELL"), QStringLiteral("WORK")}},
        {entry(QStringLiteral("1"), QStringLiteral("HOME")), "", "", {}},
        {entry(QStringLiteral("1")), "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub.value(QStringLiteral("type")).toString().toStdString());
        EXPECT_EQ(typeStringForItem21(c.sub), QLatin1String(c.v21));
        EXPECT_EQ(typeStringForItem30(c.sub), QLatin1String(c.v30));
        EXPECT_EQ(relationArrayForItem(c.sub), typeParams(c.relation));
    }
    // An invalid variant in place of an entry gives an empty list.
    EXPECT_TRUE(relationArrayForItem(QVariant()).isEmpty());
}

// First checks the folding on texts of counted length, then the folded photo inside a whole card
// of either version.
TEST_F(VCardGeneratorTest, PhotoLinesAreFoldedWithTheVersionsLineEnd)
{
    // These lengths stand on the two sides of the limit: 67 characters come back without a break,
    // 68 get one at their end.
    const QString line67(67, u'A');
    const QString line68(68, u'B');
    EXPECT_EQ(formatBase64(line67, QStringLiteral("\r")), line67);
    EXPECT_EQ(formatBase64(line68, QStringLiteral("\r")), line68 + u'\r');
    // 136 characters fold into three lines. The first takes 68; the second takes a blank and 67
    // more, as the blank counts towards its 68; the last holds a blank and the one character left.
    // Even this short last line gets a break.
    const QString long136 = QString(68, u'a') + QString(67, u'b') + u'c';
    EXPECT_EQ(formatBase64(long136, QStringLiteral("\r")),
              QString(68, u'a') + QStringLiteral("\r ") + QString(67, u'b') + QStringLiteral("\r c\r"));

    // A photo within the limit goes as it is, folded, then an empty line.
    const QByteArray jpeg = imageBytes(noiseImage(16, 16), "JPEG");
    // JPEG data starts with these bytes. A failing image encoder shows up here and not as a
    // puzzling difference in the card.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("P")).set(kImage, jpeg);
    for (const char* protocol : {"W21", "W30"}) {
        const QString vCard = write(contact.vx, protocol);
        const QString end = QString::fromLatin1(protocol) == QLatin1String("W21") ? QStringLiteral("\r\n")
                                                                                    : QStringLiteral("\r");
        // The property's start is folded together with the base64 text, so its characters count
        // towards the first line's 68. The fold ends the last line itself, which is why the line
        // end added here makes an empty line.
        const QString expected = formatBase64(QLatin1String(kJPEGPhotoLineStart) + encodeDataToBase64(jpeg), end) + end;
        EXPECT_TRUE(vCard.contains(expected)) << protocol;
        EXPECT_TRUE(vCard.endsWith(end + end + QStringLiteral("END:VCARD") + end)) << protocol;
        // A JPEG within the limit must come back byte for byte, which also shows that it was not
        // encoded again.
        EXPECT_EQ(photoOf(vCard), jpeg);
    }
    EXPECT_TRUE(contact.vx.wasUUIDsent(QString::fromLatin1(kImage)));
}

TEST_F(VCardGeneratorTest, PhotoIsSentAsJPEGOnly)
{
    const QImage image = noiseImage(20, 10);
    struct Case {
        const char* what;
        QByteArray data;
        const char* protocol;
        // False covers both reasons for having no photo: data that is no image, and a protocol
        // that takes none.
        bool written;
    };
    const Case cases[] = {
        {"PNG within the limit", imageBytes(image, "PNG"), "W21", true},
        {"BMP within the limit", imageBytes(image, "BMP"), "W21", true},
        {"JPEG over the limit", imageBytes(noiseImage(64, 64), "JPEG"), "SmallPhoto", true},
        {"not an image", QByteArray("garbage bytes"), "W21", false},
        {"no photos on IrMC", imageBytes(image, "JPEG"), "Siemens", false},
        {"photos off", imageBytes(image, "JPEG"), "NoEmail", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContactBuilder contact;
        contact.set(kImage, c.data);
        const QString vCard = write(contact.vx, c.protocol);
        const QByteArray sent = photoOf(vCard);
        if (!c.written) {
            EXPECT_TRUE(sent.isNull());
            // The checks below need photo bytes to look at.
            continue;
        }
        // The first bytes alone would prove little, so the data is decoded as well.
        EXPECT_TRUE(sent.startsWith("\xFF\xD8\xFF"));
        EXPECT_FALSE(QImage::fromData(sent, "JPEG").isNull());
        // The limit is read from the protocol's own description, so the test follows that
        // description when it changes.
        EXPECT_LE(sent.size(), describe(QString::fromLatin1(c.protocol)).syncMLMaxPictureBytes());
    }
}

// Replaces the encoder by one with known sizes, so the order of attempts can be compared exactly.
// Each picture size is tried at factor 1.0 and then at 0.6; when neither fits, both sides shrink
// to 80 percent and the two factors are tried again.
TEST_F(VCardGeneratorTest, PhotoRecompressionSteps)
{
    // An encoder that reports a size from the picture's area and factor.
    struct Call {
        int width;
        int height;
        double factor;
        // Lets whole lists of recorded calls be compared in one step.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    // Appends to the list above through a reference, so the list has to be cleared before each new
    // part of the test.
    const auto fakeEncoder = [&calls](const QImage& image, double factor) {
        calls.push_back({image.width(), image.height(), factor});
        // Two bytes for each pixel, times the factor: 80x80 at 0.6 reports 6400 * 2 * 0.6 = 7680
        // bytes.
        return QByteArray(qsizetype(image.width() * image.height() * 2 * factor), 'x');
    };
    const QByteArray jpeg = imageBytes(noiseImage(100, 100), "JPEG", 100);
    // A smaller JPEG would already be within the limit of 10 000 and would never reach the
    // encoder.
    ASSERT_GT(jpeg.size(), 10000);

    // 100x100 at 1.0 is 20 000 bytes; the limit of 10 000 is met at 80x80, 0.6.
    EXPECT_EQ(photoDataWithinLimit(jpeg, 10000, fakeEncoder).size(), 7680);
    // The attempts report 20 000, 12 000, 12 800 and 7680 bytes, and the fourth is the first to
    // fit.
    const std::vector<Call> expected = {{100, 100, 1.0}, {100, 100, 0.6}, {80, 80, 1.0}, {80, 80, 0.6}};
    EXPECT_EQ(calls, expected);

    // No photo once a side would fall below 12 (100 * 0.8^8 = 16.8, then 13.4, 10.7).
    calls.clear();
    EXPECT_TRUE(photoDataWithinLimit(jpeg, 10, fakeEncoder).isNull());
    ASSERT_FALSE(calls.empty());
    // A side of 13.4 becomes 13 pixels. Even at 0.6 that picture reports 13 * 13 * 2 * 0.6 = 202
    // bytes, above the limit of 10, and the next size would be below 12.
    EXPECT_EQ(calls.back().width, 13);
    EXPECT_EQ(calls.back().factor, 0.6);

    // JPEG data within the limit is not touched; other data always is.
    calls.clear();
    // The limit is inclusive: data of exactly that many bytes still passes untouched.
    EXPECT_EQ(photoDataWithinLimit(jpeg, jpeg.size(), fakeEncoder), jpeg);
    EXPECT_TRUE(calls.empty());
    const QByteArray png = imageBytes(noiseImage(10, 10), "PNG");
    // Already the first attempt fits, with 10 * 10 * 2 * 1.0 = 200 bytes.
    EXPECT_EQ(photoDataWithinLimit(png, 1000000, fakeEncoder).size(), 200);
    EXPECT_EQ(calls.size(), 1u);
}

// A camera's photo too large to decode whole within the image readers'
// allocation limit still reaches the phone: it is decoded at a smaller size.
TEST_F(VCardGeneratorTest, APhotoTooLargeToDecodeWholeIsSentSmaller)
{
    const QByteArray jpeg = imageBytes(noiseImage(1200, 900), "JPEG", 90);
    // The limit holds for the whole process. It is put back before the assertions, because a
    // failed ASSERT returns at once and would leave the low limit to the tests that follow.
    const int oldLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(2); // megabytes: the 1200x900 image needs 4.3
    const QByteArray sent = photoDataWithinLimit(jpeg, 20000);
    QImageReader::setAllocationLimit(oldLimit);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_LE(sent.size(), 20000);
    EXPECT_TRUE(sent.startsWith("\xFF\xD8\xFF"));
}

// "X-" lines come from two sources: the device dictionary kept in the item form, and the source
// identifier, which the Siemens protocol writes as X-IRMC-LUID.
TEST_F(VCardGeneratorTest, DeviceSpecifics)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("D"));
    contact.vx.deviceDict().insert(QStringLiteral("X-SLOT"), QStringLiteral("3"));
    struct Case {
        const char* protocol;
        bool specifics;
        // A null pointer turns into a null string, which differs from the empty text of another
        // row.
        const char* source;
        QStringList expected;
    };
    // The source "5" is written for Siemens, but "T-5" and the empty text are not, and W21 writes
    // none even for "5". Export-Test leaves out X-SLOT although device lines are asked for. With
    // both kinds present, the identifier comes first.
    const Case cases[] = {
        {"W21", true, nullptr, {QStringLiteral("X-SLOT:3")}},
        {"W21", false, nullptr, {}},
        {"Export-Test", true, nullptr, {}},
        {"Siemens", false, "5", {QStringLiteral("X-IRMC-LUID:5")}},
        {"Siemens", false, "T-5", {}},
        {"Siemens", false, "", {}},
        {"Siemens", true, "7", {QStringLiteral("X-IRMC-LUID:7"), QStringLiteral("X-SLOT:3")}},
        {"W21", false, "5", {}},
    };
    for (const Case& c : cases) {
        // A null pointer must not be added to a std::string, so a row without a source shows "-".
        SCOPED_TRACE(std::string(c.protocol) + " " + (c.source ? c.source : "-"));
        const QString vCard = write(contact.vx, c.protocol, c.specifics, QString::fromLatin1(c.source));
        // Collects every "X-" line, so an unexpected one fails the comparison too.
        QStringList found = linesStartingWith(vCard, QStringLiteral("X-"));
        EXPECT_EQ(found, c.expected);
    }
}

} // namespace
