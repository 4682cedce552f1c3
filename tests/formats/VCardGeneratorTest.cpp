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

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace contactforms;
using namespace contactkey;

namespace {

const char kRows[] = R"SQL(
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    SyncMLPhotos, MaxPictureBytes)
    VALUES ('W21', '2.1', '10', '10', '10', '10', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails, MaxNo_URLs, MaxNo_Addresses,
    SyncMLPhotos, MaxPictureBytes)
    VALUES ('W30', '3.0', '10', '10', '10', '10', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, CopyCompanyToName) VALUES ('CopyCompany', '2.1', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers) VALUES ('NoEmail', '2.1', '5');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType, MaxNo_Emails,
    Unique_EmailType) VALUES ('Unique', '2.1', '5', '1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Emails) VALUES ('Two', '2.1', '2', '2');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Sony7', 'Sony', '2.1', '7', '1');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Sony5', 'Sony', '2.1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, vxFormat, VCardVersion, MaxNo_PhoneNumbers, Unique_PhoneNumberType)
    VALUES ('Gigaset', 'Gigaset', '2.1', '5', '1');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, SyncMLPhotos, MaxPictureBytes)
    VALUES ('Siemens', 'BT-Siemens-IrMC', '2.1', '1', '100000');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, MaxNo_PhoneNumbers)
    VALUES ('Export-Test', 'Export', '2.1', '5');
INSERT INTO SyncML (SyncMLProtocol, ProtocolClass, VCardVersion, MaxNo_PhoneNumbers, MaxNo_Addresses)
    VALUES ('Export-Test30', 'Export', '3.0', '5', '5');
INSERT INTO SyncML (SyncMLProtocol, VCardVersion, SyncMLPhotos, MaxPictureBytes)
    VALUES ('SmallPhoto', '2.1', '1', '2000');
)SQL";

QVariantMap listParam(const QString& key, const QStringList& values)
{
    return {{QStringLiteral("Key"), key}, {QStringLiteral("Values"), QVariantList(values.cbegin(), values.cend())}};
}

QVariantList typeParams(const QStringList& words)
{
    QVariantList result;
    for (const QString& word : words)
        result.append(listParam(QStringLiteral("type"), {word}));
    return result;
}

QStringList linesOf(const QString& vCard)
{
    QString text = vCard;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return text.split(u'\r', Qt::SkipEmptyParts);
}

QStringList linesStartingWith(const QString& vCard, const QString& prefix)
{
    QStringList result;
    for (const QString& line : linesOf(vCard)) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

QByteArray imageBytes(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The photo's data, read back from its folded base64 lines.
QByteArray photoOf(const QString& vCard)
{
    QString base64;
    bool inPhoto = false;
    for (const QString& line : linesOf(vCard)) {
        if (line.startsWith(QLatin1String(kJPEGPhotoLineStart))) {
            inPhoto = true;
            base64 = line.mid(qsizetype(qstrlen(kJPEGPhotoLineStart)));
        } else if (inPhoto && line.startsWith(u' ')) {
            base64 += line.mid(1);
        } else {
            inPhoto = false;
        }
    }
    return base64.isEmpty() ? QByteArray() : QByteArray::fromBase64(base64.toLatin1());
}

// Name and decoded value of each property, as the tokenizer reads the card.
using ReadProperties = std::vector<std::pair<std::string, std::string>>;
ReadProperties propertiesOf(const QString& vCard)
{
    ReadProperties props;
    CARD_ParserPolicy policy;
    policy.loneCREndsLine = true;               // 3.0 cards end their lines with CR alone
    CARD_Parser parser(policy);
    parser.setUserData(&props);
    parser.setPropHandler([](void* user, const char* name, const char**) {
        static_cast<ReadProperties*>(user)->emplace_back(name, std::string());
    });
    parser.setDataHandler([](void* user, const char* data, int len) {
        auto* read = static_cast<ReadProperties*>(user);
        if (data && !read->empty())
            read->back().second.append(data, std::size_t(len));
    });
    EXPECT_EQ(parser.parse(vCard.toUtf8(), true), 1);
    return props;
}

class VCardGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_path = buildTestDeviceDB(QStringLiteral("vcard-writer"), QString::fromUtf8(kRows));
        ASSERT_FALSE(s_path.isEmpty());
    }

    void SetUp() override
    {
        QVSyncDeviceDB::sharedSyncDeviceDB().reset();
        m_db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(m_db->openDB(s_path));
    }
    void TearDown() override { QVSyncDeviceDB::sharedSyncDeviceDB().reset(); }

    QVSyncDeviceDescription describe(const QString& protocol)
    {
        QVSyncDeviceDescription description(m_db);
        EXPECT_EQ(description.setupFromProtocol(protocol), 0);
        return description;
    }

    QString write(VXDictionary& vx, const char* protocol, bool specifics = false, const QString& source = QString())
    {
        return createVCardForVXDict(&vx, describe(QString::fromLatin1(protocol)), specifics, true, source);
    }

    static inline QString s_path;
    std::shared_ptr<qvDeviceDB> m_db;
};

TEST_F(VCardGeneratorTest, SingleValuedFields)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> fields;
        const char* protocol;
        QStringList expected;                   // lines that must appear, in this order
        QStringList absent;                     // line starts that must not
    };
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
        ContactBuilder contact;
        for (const auto& [key, value] : c.fields)
            contact.set(key, value);
        const QStringList lines = linesOf(write(contact.vx, c.protocol));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.first(), QStringLiteral("BEGIN:VCARD"));
        EXPECT_EQ(lines.last(), QStringLiteral("END:VCARD"));
        qsizetype at = 0;
        for (const QString& line : c.expected) {
            const qsizetype found = lines.indexOf(line, at);
            EXPECT_GE(found, 0) << qPrintable(line) << "\n" << qPrintable(lines.join(u'\n'));
            at = found < 0 ? at : found + 1;
        }
        for (const QString& prefix : c.absent) {
            for (const QString& line : lines)
                EXPECT_FALSE(line.startsWith(prefix)) << qPrintable(line);
        }
    }
}

TEST_F(VCardGeneratorTest, WholeTextAndLineEndsPerVersion)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Doe")).set(kFirstName, QStringLiteral("John"));
    contact.with(kPhoneNumbers, entry(QStringLiteral("123"), QStringLiteral("home fax")));
    EXPECT_EQ(write(contact.vx, "W21"),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John;;;\r\nTEL;HOME;FAX:123\r\nEND:VCARD\r\n"));
    EXPECT_EQ(write(contact.vx, "W30"),
              QStringLiteral("BEGIN:VCARD\rVERSION:3.0\rN:Doe;John;;;\rTEL;type=HOME;type=FAX:123\rEND:VCARD\r"));
    // A file for other programs ends its lines with CR LF in 3.0 too, and
    // keeps a street's lines in their order in the street field.
    contact.with(kStreetAddresses, address(QStringLiteral("c/o Ann\rFlat 2\rHigh St 1"), QStringLiteral("Leeds"),
                                           QString(), QString()));
    EXPECT_EQ(write(contact.vx, "Export-Test30").toStdString(),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nTEL;type=HOME;type=FAX:123\r\n"
                             "ADR;type=HOME:;;c/o Ann\\nFlat 2\\nHigh St 1;Leeds;;;\r\nEND:VCARD\r\n")
                  .toStdString());
}

TEST_F(VCardGeneratorTest, NothingWithoutAnItemForm)
{
    EXPECT_TRUE(createVCardForVXDict(nullptr, describe(QStringLiteral("W21")), false, true, QString()).isNull());
}

TEST_F(VCardGeneratorTest, SentListHoldsWhatWasWritten)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Doe")).set(kNotes, QStringLiteral("hello"));
    const QString phone = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    contact.vx.rememberSent(QStringLiteral("stale"));
    write(contact.vx, "W21");
    const QVariantList sent = contact.vx.sentItems().toList();
    for (const char* name : {kFirstName, kMiddleName, kTitle, kSuffix, kLastName, kNotes})
        EXPECT_TRUE(sent.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(sent.contains(phone));
    EXPECT_FALSE(sent.contains(QStringLiteral("stale")));
    EXPECT_FALSE(sent.contains(QString::fromLatin1(kCompanyName)));

    // Not for the phone: the item form is left alone.
    ContactBuilder exported;
    exported.set(kLastName, QStringLiteral("Doe"))
        .with(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    const VXDictionary before = exported.vx;
    createVCardForVXDict(&exported.vx, describe(QStringLiteral("W21")), false, false, QString());
    EXPECT_EQ(exported.vx, before);
}

TEST_F(VCardGeneratorTest, TypeTextsPerVersion)
{
    struct Case {
        QVariantMap sub;
        const char* v21;
        const char* v30;
        QStringList relation;
    };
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
    EXPECT_TRUE(relationArrayForItem(QVariant()).isEmpty());
}

TEST_F(VCardGeneratorTest, PhotoLinesAreFoldedWithTheVersionsLineEnd)
{
    const QString line67(67, u'A');
    const QString line68(68, u'B');
    EXPECT_EQ(formatBase64(line67, QStringLiteral("\r")), line67);
    EXPECT_EQ(formatBase64(line68, QStringLiteral("\r")), line68 + u'\r');
    const QString long136 = QString(68, u'a') + QString(67, u'b') + u'c';
    EXPECT_EQ(formatBase64(long136, QStringLiteral("\r")),
              QString(68, u'a') + QStringLiteral("\r ") + QString(67, u'b') + QStringLiteral("\r c\r"));

    // A photo within the limit goes as it is, folded, then an empty line.
    const QByteArray jpeg = imageBytes(noiseImage(16, 16), "JPEG");
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("P")).set(kImage, jpeg);
    for (const char* protocol : {"W21", "W30"}) {
        const QString vCard = write(contact.vx, protocol);
        const QString end = QString::fromLatin1(protocol) == QLatin1String("W21") ? QStringLiteral("\r\n")
                                                                                    : QStringLiteral("\r");
        const QString expected = formatBase64(QLatin1String(kJPEGPhotoLineStart) + encodeDataToBase64(jpeg), end) + end;
        EXPECT_TRUE(vCard.contains(expected)) << protocol;
        EXPECT_TRUE(vCard.endsWith(end + end + QStringLiteral("END:VCARD") + end)) << protocol;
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
            continue;
        }
        EXPECT_TRUE(sent.startsWith("\xFF\xD8\xFF"));
        EXPECT_FALSE(QImage::fromData(sent, "JPEG").isNull());
        EXPECT_LE(sent.size(), describe(QString::fromLatin1(c.protocol)).syncMLMaxPictureBytes());
    }
}

TEST_F(VCardGeneratorTest, PhotoRecompressionSteps)
{
    // An encoder that reports a size from the picture's area and factor.
    struct Call {
        int width;
        int height;
        double factor;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    const auto fakeEncoder = [&calls](const QImage& image, double factor) {
        calls.push_back({image.width(), image.height(), factor});
        return QByteArray(qsizetype(image.width() * image.height() * 2 * factor), 'x');
    };
    const QByteArray jpeg = imageBytes(noiseImage(100, 100), "JPEG", 100);
    ASSERT_GT(jpeg.size(), 10000);

    // 100x100 at 1.0 is 20 000 bytes; the limit of 10 000 is met at 80x80, 0.6.
    EXPECT_EQ(photoDataWithinLimit(jpeg, 10000, fakeEncoder).size(), 7680);
    const std::vector<Call> expected = {{100, 100, 1.0}, {100, 100, 0.6}, {80, 80, 1.0}, {80, 80, 0.6}};
    EXPECT_EQ(calls, expected);

    // No photo once a side would fall below 12 (100 * 0.8^8 = 16.8, then 13.4, 10.7).
    calls.clear();
    EXPECT_TRUE(photoDataWithinLimit(jpeg, 10, fakeEncoder).isNull());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().width, 13);
    EXPECT_EQ(calls.back().factor, 0.6);

    // JPEG data within the limit is not touched; other data always is.
    calls.clear();
    EXPECT_EQ(photoDataWithinLimit(jpeg, jpeg.size(), fakeEncoder), jpeg);
    EXPECT_TRUE(calls.empty());
    const QByteArray png = imageBytes(noiseImage(10, 10), "PNG");
    EXPECT_EQ(photoDataWithinLimit(png, 1000000, fakeEncoder).size(), 200);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(VCardGeneratorTest, DeviceSpecifics)
{
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("D"));
    contact.vx.deviceDict().insert(QStringLiteral("X-SLOT"), QStringLiteral("3"));
    struct Case {
        const char* protocol;
        bool specifics;
        const char* source;
        QStringList expected;
    };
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
        SCOPED_TRACE(std::string(c.protocol) + " " + (c.source ? c.source : "-"));
        const QString vCard = write(contact.vx, c.protocol, c.specifics, QString::fromLatin1(c.source));
        QStringList found = linesStartingWith(vCard, QStringLiteral("X-"));
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(VCardGeneratorTest, LineBreaksInValuesKeepTheCardsLines)
{
    enum class Where { Phone, Email, DeviceItem };
    struct Case {
        Where where;
        const char* value;
        const char* line21;                     // the written line; null: checked by reading back only
        const char* line30;
    };
    const char* const qp = "ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:";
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
            ASSERT_EQ(lines.size(), 5) << vCard.toStdString();
            EXPECT_EQ(lines[1], QLatin1String(version));
            if (line)
                EXPECT_EQ(lines[3], QString::fromUtf8(line));
            else
                EXPECT_TRUE(lines[3].contains(QLatin1String(qp))) << lines[3].toStdString();
            const ReadProperties expected = {{"BEGIN", "VCARD"},   {"VERSION", std::string(version).substr(8)},
                                             {"N", "D;;;;"},       {name, value.toStdString()},
                                             {"END", "VCARD"}};
            EXPECT_EQ(propertiesOf(vCard), expected);
        }
    }
}

TEST_F(VCardGeneratorTest, ListLimitsAndPlainFill)
{
    ContactBuilder contact;
    for (const char* number : {"1", "2", "3"})
        contact.with(kPhoneNumbers, entry(QString::fromLatin1(number), QStringLiteral("home")));
    contact.with(kEmailAddresses, entry(QStringLiteral("a@x"), QStringLiteral("mobile home")))
        .with(kEmailAddresses, entry(QString(), QStringLiteral("work")))
        .with(kEmailAddresses, entry(QStringLiteral("c@x"), QStringLiteral("other"), QStringLiteral("INTERNET")));

    // No limit, no line; a limit of two writes two numbers.
    EXPECT_TRUE(linesStartingWith(write(contact.vx, "NoEmail"), QStringLiteral("EMAIL")).isEmpty());
    const QString vCard = write(contact.vx, "Two");
    EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME:2")}));
    // A type without text adds no parameter; an empty address is passed over.
    EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("EMAIL")),
              (QStringList{QStringLiteral("EMAIL:a@x"), QStringLiteral("EMAIL;INTERNET:c@x")}));
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kEmailAddresses), QStringLiteral("Tarnex:4")).toList(),
              typeParams({QStringLiteral("CELL"), QStringLiteral("HOME")}));

    ContactBuilder untyped;
    untyped.with(kPhoneNumbers, entry(QStringLiteral("9"), QStringLiteral("car")));
    EXPECT_EQ(linesStartingWith(write(untyped.vx, "W30"), QStringLiteral("TEL")), QStringList{QStringLiteral("TEL:9")});
}

TEST_F(VCardGeneratorTest, UniqueTypesFillSlotsInSweeps)
{
    struct Case {
        const char* what;
        const char* protocol;
        const char* listKey;
        std::vector<std::pair<const char*, const char*>> entries;   // value, type
        QStringList expected;
    };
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
        const QString prefix = c.listKey == kPhoneNumbers ? QStringLiteral("TEL") : QStringLiteral("EMAIL");
        EXPECT_EQ(linesStartingWith(write(contact.vx, c.protocol), prefix), c.expected);
    }

    // The relation stored is the one written, not the entry's own type.
    ContactBuilder contact;
    contact.with(kEmailAddresses, entry(QStringLiteral("a@x"), QStringLiteral("home")));
    const QString second = contact.add(kEmailAddresses, entry(QStringLiteral("b@x"), QStringLiteral("home")));
    write(contact.vx, "Unique");
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kEmailAddresses), second).toList(),
              typeParams({QStringLiteral("WORK")}));
    EXPECT_TRUE(contact.vx.wasUUIDsent(second));
}

TEST_F(VCardGeneratorTest, StoredRelationsGoBackAsTheyCame)
{
    const QString phones = QString::fromLatin1(kPhoneNumbers);
    struct Case {
        const char* what;
        const char* protocol;
        QVariantList relation;
        QStringList expected;
    };
    const QVariantList homeFax = typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")});
    const Case cases[] = {
        {"stored parameters",
         "W21",
         {listParam(QStringLiteral("type"), {QStringLiteral("PREF"), QStringLiteral("CELL")}),
          listParam(QStringLiteral("X-SLOT"), {QStringLiteral("2")}), listParam(QStringLiteral("VOICE"), {})},
         {QStringLiteral("TEL;PREF;CELL;X-SLOT=2;VOICE:555")}},
        {"3.0 type words", "W30", homeFax, {QStringLiteral("TEL;type=HOME;type=FAX:555")}},
        {"Sony keeps one untyped fax", "Sony5", homeFax, {QStringLiteral("TEL;FAX:555")}},
        {"an empty list", "W21", {}, {QStringLiteral("TEL:555")}},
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
        const QString id = contact.add(kPhoneNumbers, entry(QStringLiteral("555"), QStringLiteral("mobile")));
        contact.relate(kPhoneNumbers, id, c.relation);
        EXPECT_EQ(linesStartingWith(write(contact.vx, c.protocol), QStringLiteral("TEL")), c.expected);
        EXPECT_EQ(contact.vx.getTheRelation(phones, id).toList(), c.relation);
        EXPECT_TRUE(contact.vx.wasUUIDsent(id));
    }

    // A relation whose sub-record is gone (or left the list) is deleted; a
    // damaged one leaves its entry to be fitted in anew.
    ContactBuilder contact;
    const QString kept = contact.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("work")));
    const QString damaged = contact.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")));
    contact.relate(kPhoneNumbers, kept, typeParams({QStringLiteral("WORK")}))
        .relate(kPhoneNumbers, damaged, QStringLiteral("not a list"))
        .relate(kPhoneNumbers, QStringLiteral("Tarnex:gone"), typeParams({QStringLiteral("HOME")}));
    contact.vx.setOtherObject(entry(QStringLiteral("3"), QStringLiteral("home")), QStringLiteral("Tarnex:left"));
    contact.relate(kPhoneNumbers, QStringLiteral("Tarnex:left"), typeParams({QStringLiteral("HOME")}));
    EXPECT_EQ(linesStartingWith(write(contact.vx, "Unique"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;WORK:1"), QStringLiteral("TEL;HOME:2")}));
    const QVariantMap relations = contact.vx.getRelations(phones).toMap();
    EXPECT_EQ(relations.keys(), (QStringList{kept, damaged}));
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
    contact.relate(kPhoneNumbers, first, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, second, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, fax, typeParams({QStringLiteral("FAX")}));
    EXPECT_EQ(linesStartingWith(write(contact.vx, "Unique"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME;FAX:3"),
                           QStringLiteral("TEL;WORK:2")}));
    EXPECT_EQ(contact.vx.getTheRelation(QString::fromLatin1(kPhoneNumbers), fax).toList(),
              typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")}));

    // Without the rule every stored entry but the lone FAX goes back as it is.
    ContactBuilder plain;
    const QString a = plain.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home")));
    const QString b = plain.add(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("home")));
    plain.relate(kPhoneNumbers, a, typeParams({QStringLiteral("HOME")}))
        .relate(kPhoneNumbers, b, typeParams({QStringLiteral("HOME")}));
    EXPECT_EQ(linesStartingWith(write(plain.vx, "W21"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;HOME:1"), QStringLiteral("TEL;HOME:2")}));

    // Seven slots hold one fax in all: a stored fax keeps a new one out.
    ContactBuilder sony;
    const QString storedFax = sony.add(kPhoneNumbers, entry(QStringLiteral("1"), QStringLiteral("home fax")));
    sony.with(kPhoneNumbers, entry(QStringLiteral("2"), QStringLiteral("work fax")));
    sony.relate(kPhoneNumbers, storedFax, typeParams({QStringLiteral("HOME"), QStringLiteral("FAX")}));
    EXPECT_EQ(linesStartingWith(write(sony.vx, "Sony7"), QStringLiteral("TEL")),
              (QStringList{QStringLiteral("TEL;FAX:1"), QStringLiteral("TEL;HOME:2")}));
}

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
    EXPECT_EQ(addressString(address(QStringLiteral("Straße 1"), QStringLiteral("Köln"), QString(), QString()),
                            QString(), QStringLiteral("ISO-8859-1")),
              QStringLiteral("ADR;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:;;Stra=DFe 1;K=F6ln;;;"));
    EXPECT_FALSE(isCleanASCIIAddress(address(QStringLiteral("a\nb"), QString(), QString(), QString())));

    ContactBuilder urls;
    urls.with(kURLs, entry(QStringLiteral("http://example.org/a;b"), QStringLiteral("work")))
        .with(kURLs, entry(QStringLiteral("http://example.org/ü")))
        .with(kURLs, entry(QString()));
    urls.vx.setOtherObject(QVariantMap{{QStringLiteral("value"), QUrl(QStringLiteral("http://example.org/a%20b"))}},
                           QStringLiteral("Tarnex:9"));
    QVariantList ids = urls.vx.mainObjectForKey(QString::fromLatin1(kURLs)).toList();
    ids.append(QStringLiteral("Tarnex:9"));
    urls.vx.setMainObject(ids, QString::fromLatin1(kURLs));
    EXPECT_EQ(linesStartingWith(write(urls.vx, "W21"), QStringLiteral("URL")),
              (QStringList{QStringLiteral("URL;WORK:http://example.org/a\\;b"),
                           QStringLiteral("URL;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:http://example.org/=C3=BC"),
                           QStringLiteral("URL:http://example.org/a b")}));
}

TEST_F(VCardGeneratorTest, DamagedItemFormsAreSkipped)
{
    ContactBuilder contact;
    contact.set(kPhoneNumbers, QStringLiteral("not a list"));
    contact.set(kEmailAddresses, QVariantList{42, QStringLiteral("Tarnex:none"), QStringLiteral("Tarnex:text")});
    contact.vx.setOtherObject(QStringLiteral("a text, not a record"), QStringLiteral("Tarnex:text"));
    contact.set(kURLs, QVariantList{QStringLiteral("Tarnex:u")});
    contact.vx.setOtherObject(QVariantMap{{QStringLiteral("value"), 5}, {QStringLiteral("type"), 7}},
                              QStringLiteral("Tarnex:u"));
    contact.vx.setObject(QStringLiteral("no section"), VXDictionary::kDeviceItems);
    contact.vx.setObject(QStringLiteral("no section"), VXDictionary::kRelationsPrefix + QString::fromLatin1(kURLs));
    for (const char* protocol : {"W21", "W30", "Unique", "Sony7", "Gigaset"}) {
        const QString vCard = write(contact.vx, protocol, true);
        EXPECT_EQ(linesOf(vCard).size(), 4) << protocol << qPrintable(vCard);
    }
}

TEST_F(VCardGeneratorTest, ShippedExportsKeepEveryEntry)
{
    auto shipped = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));

    // A JPEG from the fixtures, not one encoded here: the leak check at exit
    // crashed in the sanitizer's walk of the JPEG library's thread-local
    // storage when this test ran alone (the test itself passed).
    QFile photoFile(QStringLiteral(MARVESTO_TEST_DATA "/vcard-writer/photo.jpg"));
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    const QByteArray photo = photoFile.readAll();
    ContactBuilder contact;
    contact.set(kLastName, QStringLiteral("Many")).set(kImage, photo);
    for (int i = 0; i < 10; ++i)
        contact.with(kPhoneNumbers, entry(QString::number(1000 + i), QStringLiteral("home")));
    for (int i = 0; i < 5; ++i)
        contact.with(kEmailAddresses, entry(QStringLiteral("m%1@x").arg(i), QStringLiteral("work")));
    for (const char* protocol : {"Export-2.1", "Export-3.0"}) {
        SCOPED_TRACE(protocol);
        QVSyncDeviceDescription description(shipped);
        ASSERT_EQ(description.setupFromProtocol(QString::fromLatin1(protocol)), 0);
        const QString vCard = createVCardForVXDict(&contact.vx, description, true, false, QString());
        EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("TEL")).size(), 10);
        EXPECT_EQ(linesStartingWith(vCard, QStringLiteral("EMAIL")).size(), 5);
        EXPECT_EQ(photoOf(vCard), photo);
    }
}

} // namespace
