#include "formats/WbxmlConverter.h"
#include "formats/WbxmlConverterGuard.h"

#include <gtest/gtest.h>

namespace {

// A SyncML 1.1 header with a final mark, as a phone sends it over OBEX.
const unsigned char kSyncMLHeaderWbxml[] = {
    0x03, 0x9f, 0x53, 0x6a, 0x00, 0x6d, 0x6c, 0x71, 0x03, 0x31, 0x2e, 0x31, 0x00, 0x01, 0x72, 0x03, 0x53, 0x79,
    0x6e, 0x63, 0x4d, 0x4c, 0x2f, 0x31, 0x2e, 0x31, 0x00, 0x01, 0x65, 0x03, 0x31, 0x00, 0x01, 0x5b, 0x03, 0x31,
    0x00, 0x01, 0x6e, 0x57, 0x03, 0x50, 0x43, 0x20, 0x53, 0x75, 0x69, 0x74, 0x65, 0x00, 0x01, 0x01, 0x67, 0x57,
    0x03, 0x49, 0x4d, 0x45, 0x49, 0x3a, 0x31, 0x32, 0x33, 0x00, 0x01, 0x01, 0x01, 0x6b, 0x12, 0x01, 0x01};

const char* const kSyncMLHeaderXml =
    "<SyncML xmlns=\"SYNCML:SYNCML1.1\"><SyncHdr><VerDTD>1.1</VerDTD><VerProto>SyncML/1.1</VerProto>"
    "<SessionID>1</SessionID><MsgID>1</MsgID><Target><LocURI>PC Suite</LocURI></Target>"
    "<Source><LocURI>IMEI:123</LocURI></Source></SyncHdr><SyncBody><Final/></SyncBody></SyncML>";

QByteArray headerWbxml()
{
    return QByteArray(reinterpret_cast<const char*>(kSyncMLHeaderWbxml), sizeof(kSyncMLHeaderWbxml));
}

TEST(WbxmlConverter, SyncMLMessageConvertsToXmlAndBack)
{
    QString error;
    const std::optional<QByteArray> xml = WbxmlConverter::toXml(headerWbxml(), &error);
    ASSERT_TRUE(xml) << error.toStdString();
    EXPECT_TRUE(xml->contains("-//SYNCML//DTD SyncML 1.1//EN"));
    EXPECT_TRUE(xml->endsWith(kSyncMLHeaderXml)) << xml->constData();

    const std::optional<QByteArray> wbxml = WbxmlConverter::toWbxml(*xml, &error);
    ASSERT_TRUE(wbxml) << error.toStdString();
    const std::optional<QByteArray> again = WbxmlConverter::toXml(*wbxml);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *xml);
}

TEST(WbxmlConverter, BuffersThatDoNotDecodeAnswerNothingWithAReason)
{
    const QByteArray whole = headerWbxml();
    const QByteArray cases[] = {
        QByteArray(),                           // nothing
        whole.left(5),                          // cut in the header
        whole.left(whole.size() / 2),           // cut inside a string
        QByteArray("\x03\x9f\x53\x6a\x7f\xff\xff\xff\xff", 9), // string table longer than the buffer
        QByteArray("not wbxml at all"),
        whole + QByteArray(5 * 1024 * 1024, '\0'), // beyond what a message can be: not read
    };
    for (const QByteArray& bytes : cases) {
        QString error;
        EXPECT_FALSE(WbxmlConverter::toXml(bytes, &error)) << bytes.toHex().constData();
        EXPECT_FALSE(error.isEmpty()) << bytes.toHex().constData();
    }
    // A small message naming one large string-table entry again and again
    // is refused before it is expanded.
    QByteArray repeated("\x03\x01\x6a\x87\x68", 5); // version, public id, UTF-8, table of 1000 bytes
    repeated += QByteArray(999, 'a') + QByteArray(1, '\0');
    repeated += char(0x45);
    for (int i = 0; i < 70000; ++i)
        repeated += QByteArray("\x83\x00", 2);
    repeated += char(0x01);
    {
        QString why;
        EXPECT_FALSE(WbxmlConverter::toXml(repeated, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("string table"))) << why.toStdString();
    }
    QString error;
    EXPECT_FALSE(WbxmlConverter::toWbxml("<SyncML><unclosed>", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A SyncML 1.1 message putting its device information, WBXML inside an
// opaque Data element, as the library decodes it into the message.
QByteArray deviceInfoMessage(const QByteArray& data)
{
    const QByteArray before = QByteArray::fromHex(
        "029f536a006d6c7103312e310001016b5f4b033100015a000153036170706c69636174696f6e2f766e642e73796e636d6c2d"
        "646576696e662b7762786d6c0001010000546757032e2f646576696e6631310001014f");
    return before + data + QByteArray::fromHex("010101120101");
}

QByteArray opaque(const QByteArray& bytes)
{
    return char(0xC3) + QByteArray(1, char(bytes.size())) + bytes;
}

// libwbxml2 asserts that a character entity is below 2^31 and recurses once
// per element: such messages, wherever the entity hides, are refused as bad
// messages instead of ending the program.
TEST(WbxmlConverter, MessagesThatWouldEndTheLibraryAreRefused)
{
    // A device information document whose entity (five bytes, 0x80000001)
    // is beyond 31 bits.
    const QByteArray badDeviceInfo = QByteArray::fromHex("029f546a01414a02888080800101");
    QByteArray deep = QByteArray::fromHex("03056a00");
    deep += QByteArray(100000, char(0x45)) + QByteArray(100000, char(0x01));
    const struct {
        const char* name;
        QByteArray wbxml;
    } cases[] = {
        {"an entity in content", QByteArray::fromHex("3b0500007902fc83ffff2d")},
        {"an entity in an attribute", QByteArray::fromHex("03056a0085050288808080010105")},
        {"an entity in a processing instruction", QByteArray::fromHex("03056a0043050288808080010105")},
        {"an entity in device information (opaque)", deviceInfoMessage(opaque(badDeviceInfo))},
        {"an entity in device information (inline text)", deviceInfoMessage("\x03" + badDeviceInfo + '\0')},
        {"elements nested a hundred thousand deep", deep},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(WbxmlConverter::toXml(c.wbxml, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(QStringLiteral("a bad SyncML message"))) << c.name << ": " << error.toStdString();
    }
    // Seventy nested elements decode as compact XML; indented by four
    // blanks, as the sync session decodes, the library's count of an
    // element's blanks (a byte) would pass 255 and never end.
    const QByteArray seventy = QByteArray::fromHex("039f536a00") + QByteArray(70, char(0x6d)) + QByteArray(70, char(0x01));
    EXPECT_TRUE(WbxmlConverter::toXml(seventy));
    WbxmlConverter::DecodeOptions indented;
    indented.indent = 4;
    indented.language = WbxmlConverter::Language::SyncML11;
    EXPECT_FALSE(WbxmlConverter::toXml(seventy, nullptr, indented));
    // Forced to SyncML 1.2, as the sync session decodes.
    WbxmlConverter::DecodeOptions syncML12;
    syncML12.language = WbxmlConverter::Language::SyncML12;
    EXPECT_FALSE(WbxmlConverter::toXml(QByteArray::fromHex("3b0500007902fc83ffff2d"), nullptr, syncML12));
}

// A Wireless Village 1.1 document: an unknown tag holding empty opaque data,
// which libwbxml2 decodes by a tag it does not have (a null pointer).
const QByteArray kWirelessVillageOpaque = QByteArray::fromHex("661000007fc300");

// Inside a message the library reads device information only; other
// languages, and opaque content it would decode by a tag it does not know,
// never reach it.
TEST(WbxmlConverter, DocumentsTheLibraryCannotReadSafelyAreRefused)
{
    const QByteArray wml = QByteArray::fromHex("03046a00") + QByteArray("\x7f\x03hi\x00\x01", 6); // a WML deck
    const struct {
        const char* name;
        QByteArray wbxml;
    } cases[] = {
        {"wireless village as device information", deviceInfoMessage(opaque(kWirelessVillageOpaque))},
        {"wireless village as device information (inline text)",
         deviceInfoMessage("\x03" + QByteArray::fromHex("66106a01787fc30161") + '\0')},
        {"a SyncML message as device information", deviceInfoMessage(opaque(headerWbxml()))},
        {"a WML deck as device information", deviceInfoMessage(opaque(wml))},
        {"wireless village on its own", kWirelessVillageOpaque},
        {"wireless village 1.1, opaque after a child element", QByteArray::fromHex("03106a004907c3016101")},
        {"DRM rights, opaque after a child element", QByteArray::fromHex("030e6a00452bc3016101")},
        // Not a crash: the library fails on it, leaving memory behind.
        {"an empty opaque NextNonce", QByteArray::fromHex("029f536a006d000150c3000101")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(wbxmlHazard(c.wbxml, WbxmlLanguage::FromDocument, 128, 1 << 20)) << c.name;
        QString error;
        EXPECT_FALSE(WbxmlConverter::toXml(c.wbxml, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(QStringLiteral("a bad SyncML message"))) << c.name << ": " << error.toStdString();
    }
    // As the sync session decodes a phone's message.
    WbxmlConverter::DecodeOptions session;
    session.language = WbxmlConverter::Language::SyncML11;
    session.indent = 4;
    EXPECT_FALSE(WbxmlConverter::toXml(cases[0].wbxml, nullptr, session));
    // Those languages without the opaque content, a deck on its own and a
    // NextNonce with something in it are still read.
    EXPECT_TRUE(WbxmlConverter::toXml(QByteArray::fromHex("03106a00490703610001")));
    EXPECT_TRUE(WbxmlConverter::toXml(wml));
    const std::optional<QByteArray> nonce = WbxmlConverter::toXml(QByteArray::fromHex("029f536a006d000150c301410101"));
    ASSERT_TRUE(nonce);
    EXPECT_TRUE(nonce->contains(">QQ==</NextNonce>")) << nonce->constData();
}

// A multi-byte integer of WBXML.
QByteArray wbxmlMbUint(quint32 value)
{
    QByteArray bytes(1, char(value & 0x7F));
    while (value >>= 7)
        bytes.prepend(char(0x80 | (value & 0x7F)));
    return bytes;
}

// Device information whose string table holds inner and whose root element
// names that string `references` times. No byte of it is zero, so it can be a
// string of another document's table in turn.
QByteArray referencingDeviceInfo(const QByteArray& inner, int references)
{
    const int index = (inner.size() + 1) % 128 == 0 ? 2 : 1; // keeps the table's length free of a zero byte
    const QByteArray table = QByteArray(index, 'x') + inner;
    QByteArray doc = QByteArray::fromHex("029f546a") + wbxmlMbUint(quint32(table.size())) + table + char(0x4a);
    for (int i = 0; i < references; ++i)
        doc += QByteArray(1, char(0x83)) + char(index);
    return doc + char(0x01);
}

// Each reference in a nested document's text is read as a document again:
// three levels of three thousand references would be read 2.7e10 times over
// if each walk counted only its own work.
TEST(WbxmlConverter, NestedDocumentsAreWalkedFromOneBudget)
{
    const QByteArray innermost = QByteArray::fromHex("029f546a01784a01"); // a table of one byte, an empty root
    QByteArray message = innermost;
    for (int level = 0; level < 3; ++level)
        message = referencingDeviceInfo(message, 3000);
    QString error;
    EXPECT_FALSE(WbxmlConverter::toXml(message, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("documents inside the message"))) << error.toStdString();

    // Twelve documents nested in one: each walk reads three texts of a few
    // hundred bytes of budget. A budget for any one walk is not one for all.
    const QByteArray small = referencingDeviceInfo(referencingDeviceInfo(innermost, 3), 3);
    EXPECT_FALSE(wbxmlHazard(small, WbxmlLanguage::FromDocument, 128, 1 << 20));
    const std::optional<QString> why = wbxmlHazard(small, WbxmlLanguage::FromDocument, 128, 1000);
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->contains(QStringLiteral("more text"))) << why->toStdString();
    // Eighteen documents: more than device information is carried in.
    EXPECT_TRUE(wbxmlHazard(referencingDeviceInfo(referencingDeviceInfo(innermost, 5), 3),
                            WbxmlLanguage::FromDocument, 128, 1 << 20));
}

TEST(WbxmlConverter, EntitiesAndDeviceInformationStillDecode)
{
    // An entity for U+00E9 in a SyncML 1.1 VerDTD.
    const std::optional<QByteArray> accented = WbxmlConverter::toXml(QByteArray::fromHex("039f536a006d6c71028169010101"));
    ASSERT_TRUE(accented);
    EXPECT_TRUE(accented->contains("<VerDTD>\xC3\xA9</VerDTD>")) << accented->constData();

    const QByteArray deviceInfo = QByteArray::fromHex("029f546a004a6503312e310001510371756f7276616c697300012a01");
    QString error;
    const std::optional<QByteArray> xml = WbxmlConverter::toXml(deviceInfoMessage(opaque(deviceInfo)), &error);
    ASSERT_TRUE(xml) << error.toStdString();
    EXPECT_TRUE(xml->contains("<Man>quorvalis</Man>")) << xml->constData();
}

} // namespace
