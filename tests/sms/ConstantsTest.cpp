/*
 * Pins the conversions between text and its UCS2, UTF-8 and GSM codings, the clean-up of phone
 * numbers, and the copying of nested values. The calls depend on their arguments, except that
 * createSearchNumber also reads a stored country code. Failure has no single sign: several
 * conversions return the text "error", while others give an empty text or an invalid QVariant.
 */
#include "kestrova/sms/Constants.h"

#include "platform/UserDefaults.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace kestrova;

TEST(AtTextCoding, Ucs2Hex)
{
    EXPECT_EQ(Constants::encodeToUcs2CocoaAsciiStream(QStringLiteral("AB")), QStringLiteral("00410042"));
    EXPECT_EQ(Constants::encodeToUcs2CocoaAsciiStream(QString()), QStringLiteral("error"));
    // U+1F600 does not fit in sixteen bits and goes out as the surrogate pair D83D DE00, eight hex
    // digits for one character.
    EXPECT_EQ(Constants::encodeToUcs2AsciiStream(QStringLiteral("\u00E4\U0001F600")), QByteArray("00E4D83DDE00"));
    EXPECT_EQ(Constants::encodeToUcs2AsciiStream(QString()), QByteArray("error"));
    EXPECT_EQ(Constants::encodeToUTF8CocoaAsciiStream(QStringLiteral("a\u00E4")), QStringLiteral("61C3A4"));
    // Six digits are not whole four-digit units: the leading 1F is skipped and 0041 gives "A".
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("1F0041"), QStringLiteral("A"));
    // A lone zero unit becomes one blank, not the empty text.
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("0000"), QStringLiteral(" "));
    // A zero unit inside the text stays; zero units at its end close it.
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("0041000000420043"), QString::fromUtf16(u"A\0BC", 4));
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("004100000000"), QStringLiteral("A"));
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("0"), QStringLiteral("error"));
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("00e4041600410042"), QStringLiteral("\u00E4\u0416AB"));
}

TEST(AtTextCoding, Utf8AndTheSiemensStreamDecoding)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString utf8; // decodeFromUTF8AsciiStream
    } rows[] = {
        {"ASCII", QByteArray("Ann 0171"), QStringLiteral("Ann 0171")},
        {"two- and four-byte characters", QByteArray("J\xC3\xBCrgen \xF0\x9F\x98\x80"),
         QStringLiteral("J\u00FCrgen \U0001F600")},
        {"empty", QByteArray(), QString()},
        {"a broken sequence becomes the replacement character", QByteArray("a\xC3"), QStringLiteral("a\uFFFD")},
        {"hex digits are text, not decoded", QByteArray("61C3A4"), QStringLiteral("61C3A4")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Constants::decodeFromUTF8AsciiStream(row.bytes), row.utf8) << row.name;
        // The Siemens byte stream has no decoding: always the empty text.
        EXPECT_TRUE(Constants::decodeFromSiemensGsmStream(row.bytes).isEmpty()) << row.name;
        // A default QString is both empty and null; this result must be empty but not null, even
        // for the null bytes of the "empty" row.
        EXPECT_FALSE(Constants::decodeFromSiemensGsmStream(row.bytes).isNull()) << row.name;
    }
    // What encodeToUTF8CocoaAsciiStream writes as hex reads back once the hex
    // is undone.
    const QString text = QStringLiteral("a\u00E4\u20AC");
    EXPECT_EQ(Constants::decodeFromUTF8AsciiStream(
                  QByteArray::fromHex(Constants::encodeToUTF8CocoaAsciiStream(text).toLatin1())),
              text);
}

TEST(AtTextCoding, GsmCharsetKeepsTheAtSign)
{
    // "@" is the GSM code 0x00; names and addresses with it are not cut.
    const QString coded = Constants::encodeToGsmAsciiStream(QStringLiteral("me@home.org {x}"));
    // The length 17 is given because the zero byte would end a C string after "me"; each brace
    // takes two bytes, the escape 0x1B and its code.
    EXPECT_EQ(coded.toLatin1(), QByteArray("me\x00home.org \x1B\x28x\x1B\x29", 17));
    EXPECT_EQ(Constants::encodeToGsmAsciiStream(QStringLiteral("\u00E9\u00C7\u0416")).toLatin1(),
              QByteArray("\x05\x09?"));
    EXPECT_EQ(Constants::encodeToSiemensGsmAsciiStream(QStringLiteral("a\"b@")), QStringLiteral("a\\22b\\00"));
    // Reading is no exact inverse of writing: 0x40 reads as "@" here, although "@" is written as
    // 0x00.
    EXPECT_EQ(Constants::decodeFromGsmAsciiStream(QByteArray("\x05\x1B\x65\x40\x01", 5)),
              QStringLiteral("\u00E9\u20AC@\u00A3"));
}

TEST(AtTextCoding, SpecialCharsAndNumbers)
{
    EXPECT_EQ(Constants::replaceSpecialChars("a\"b\\c"), QStringLiteral("a'b/c"));
    EXPECT_EQ(Constants::replaceSpecialChars(""), QStringLiteral("error"));
    // 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, so the whole text is
    // refused.
    EXPECT_EQ(Constants::replaceSpecialChars("\xC3\x28"), QStringLiteral("error"));
    EXPECT_EQ(Constants::stripNumber(QStringLiteral("+49 (171) 12-34x")), QStringLiteral("+49 (171) 12-34"));
    // A plus sign is kept only as the first character.
    EXPECT_EQ(Constants::stripNumber(QStringLiteral("0+49+1")), QStringLiteral("0491"));
    EXPECT_EQ(Constants::stripNumber(QStringLiteral("+4+9")), QStringLiteral("+49"));
    EXPECT_EQ(Constants::createSearchNumber(QStringLiteral("0049171")), QStringLiteral("+49171"));
    // No country code is stored yet, so the number stays as it is; with "+49" stored below, the
    // leading 0 gives way to the code. The setting is shared by the process, so it is removed
    // again after the check.
    EXPECT_EQ(Constants::createSearchNumber(QStringLiteral("0171")), QStringLiteral("0171"));
    platform::UserDefaults::standard().setObject(QStringLiteral("defaultCountryCode"), QStringLiteral("+49"));
    EXPECT_EQ(Constants::createSearchNumber(QStringLiteral("0171")), QStringLiteral("+49171"));
    platform::UserDefaults::standard().remove(QStringLiteral("defaultCountryCode"));
    EXPECT_EQ(Constants::convertHexCharactersToString(QByteArray("\x01\xAB", 2)), QStringLiteral("01AB"));
    // At most 255 bytes are written: 300 bytes give 510 digits, not 600.
    EXPECT_EQ(Constants::convertHexCharactersToString(QByteArray(300, '\x0F')), QStringLiteral("0F").repeated(255));
    EXPECT_EQ(Constants::getError(16), QStringLiteral("The message has no recipient."));
    EXPECT_EQ(Constants::getError(9999), QString());
}

TEST(AtTextCoding, MutableCopyIsDeep)
{
    const QVariantMap inner{{QStringLiteral("k"), QVariantList{1, 2}}};
    const QVariant copy = Constants::createMutableCopy(QVariantList{inner, QStringLiteral("s")});
    ASSERT_EQ(copy.typeId(), QMetaType::QVariantList);
    const QVariantList list = copy.toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap(), inner);
    EXPECT_EQ(list[1].toString(), QStringLiteral("s"));
    // A string is copied as an element of a list but refused as the top value.
    EXPECT_FALSE(Constants::createMutableCopy(QStringLiteral("x")).isValid());
}
