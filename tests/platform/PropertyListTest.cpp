/*
 * Checks that the plist functions read XML and binary property lists into QVariant trees, write
 * such trees as XML, and move them to and from files. The reading tests compare stored fixtures
 * with expectAllTypes; the writing tests build a tree with sampleValue, pass it through toXml or
 * writeFile, read the result back and hand both trees to expectSame. Other tests pin the exact
 * bytes written, the values that must be refused, and which kinds and sizes of file readFile
 * accepts. Failures of the functions under test show as an empty or invalid result plus an error
 * string.
 */
#include "PropertyListTestSupport.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using namespace propertylist_test;

namespace {

// Fixed to UTC so that the expected dates don't depend on the time zone of the machine running the
// tests. It holds whole seconds; tests that need milliseconds build their dates themselves.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The values both fixtures hold.
void expectAllTypes(const QVariantMap& map)
{
    // The ASSERT lines below end just this function when they fail, and the calling test carries
    // on after the call.
    EXPECT_EQ(map.value("AString"), QVariant(QStringLiteral("Hello, World")));
    EXPECT_EQ(map.value("Escaped & <markup>"),
              QVariant(QStringLiteral("Tom & Jerry <tom@example.com> \"quoted\" \u263A")));
    EXPECT_EQ(map.value("Unicode"), QVariant(QStringLiteral("Gr\u00FC\u00DFe \u2013 caf\u00E9 \u263A \U0001F600")));
    // A missing key gives an invalid QVariant, whose toString() is empty as well. The type check
    // is what proves that the key was read. The same pairing is used for the other empty values
    // below.
    EXPECT_EQ(typeOf(map.value("EmptyString")), QMetaType::QString);
    EXPECT_TRUE(map.value("EmptyString").toString().isEmpty());

    EXPECT_EQ(typeOf(map.value("Integer")), QMetaType::LongLong);
    EXPECT_EQ(map.value("Integer").toLongLong(), 42);
    EXPECT_EQ(map.value("NegativeInteger").toLongLong(), -7);
    EXPECT_EQ(typeOf(map.value("LargestInteger")), QMetaType::LongLong);
    EXPECT_EQ(map.value("LargestInteger").toLongLong(), std::numeric_limits<qlonglong>::max());
    EXPECT_EQ(typeOf(map.value("SmallestInteger")), QMetaType::LongLong);
    EXPECT_EQ(map.value("SmallestInteger").toLongLong(), std::numeric_limits<qlonglong>::min());
    // 18446744073709551615 is above the largest qlonglong, so this integer has to arrive as an
    // unsigned type, while the integers above arrive as LongLong.
    EXPECT_EQ(typeOf(map.value("UnsignedInteger")), QMetaType::ULongLong);
    EXPECT_EQ(map.value("UnsignedInteger").toULongLong(), std::numeric_limits<quint64>::max());

    EXPECT_EQ(typeOf(map.value("Real")), QMetaType::Double);
    EXPECT_DOUBLE_EQ(map.value("Real").toDouble(), 3.1415926535897931);
    EXPECT_DOUBLE_EQ(map.value("RealExponent").toDouble(), -1.5e-10);
    // A real with no fraction must stay a Double and not turn into an integer, or writing it again
    // would change its element.
    EXPECT_EQ(typeOf(map.value("RealWhole")), QMetaType::Double);
    EXPECT_EQ(map.value("RealWhole").toDouble(), 2.0);

    EXPECT_EQ(typeOf(map.value("True")), QMetaType::Bool);
    EXPECT_TRUE(map.value("True").toBool());
    EXPECT_EQ(typeOf(map.value("False")), QMetaType::Bool);
    EXPECT_FALSE(map.value("False").toBool());

    EXPECT_EQ(typeOf(map.value("Date")), QMetaType::QDateTime);
    EXPECT_EQ(map.value("Date").toDateTime(), utc(2009, 3, 14, 12, 0, 0));
    // QDateTime compares moments in time, so an equal local time would pass the line above. The
    // time spec needs its own check.
    EXPECT_EQ(map.value("Date").toDateTime().timeSpec(), Qt::UTC);

    EXPECT_EQ(typeOf(map.value("Data")), QMetaType::QByteArray);
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and be empty.
    EXPECT_EQ(map.value("Data").toByteArray(), QByteArray("\x00\x01\x02\x03\xFF", 5));
    EXPECT_EQ(map.value("LongData").toByteArray(),
              QByteArray("The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog."));
    EXPECT_EQ(typeOf(map.value("EmptyData")), QMetaType::QByteArray);
    EXPECT_TRUE(map.value("EmptyData").toByteArray().isEmpty());

    const QVariantList array = map.value("Array").toList();
    // The size must be settled first, since at() may not be called with an index outside the list.
    ASSERT_EQ(array.size(), 6);
    EXPECT_EQ(array.at(0), QVariant(QStringLiteral("one")));
    EXPECT_EQ(array.at(1).toLongLong(), 2);
    EXPECT_EQ(array.at(2).toDouble(), 3.5);
    EXPECT_EQ(typeOf(array.at(3)), QMetaType::Bool);
    EXPECT_EQ(typeOf(array.at(4)), QMetaType::QVariantList);
    EXPECT_TRUE(array.at(4).toList().isEmpty());
    EXPECT_EQ(typeOf(array.at(5)), QMetaType::QVariantMap);
    EXPECT_TRUE(array.at(5).toMap().isEmpty());

    EXPECT_EQ(typeOf(map.value("EmptyArray")), QMetaType::QVariantList);
    EXPECT_EQ(typeOf(map.value("EmptyDict")), QMetaType::QVariantMap);

    const QVariantMap nested = map.value("Nested").toMap();
    EXPECT_EQ(nested.value("key with spaces"), QVariant(QStringLiteral("  leading and trailing  ")));
    EXPECT_EQ(nested.value("lowercase"), QVariant(QStringLiteral("a")));
    EXPECT_EQ(nested.value("LOWERCASE"), QVariant(QStringLiteral("A")));   // keys kept as given
    const QVariantList devices = nested.value("Devices").toList();
    ASSERT_EQ(devices.size(), 1);
    const QVariantMap device = devices.at(0).toMap();
    EXPECT_EQ(device.value("Name"), QVariant(QStringLiteral("KG800")));
    EXPECT_EQ(device.value("Channel").toLongLong(), 3);
    EXPECT_EQ(device.value("LastSeen").toDateTime(), utc(2008, 12, 31, 23, 59, 59));
}

// Builds the tree used for round trips, with values at the edges of each type. Two limits apply to
// additions that are to pass through expectSame: no NaN, because doubles are compared with == and
// NaN is unequal even to itself, and no dates with milliseconds, because the writer drops them.
QVariantMap sampleValue()
{
    QByteArray allBytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    QVariantMap inner;
    // The plain 1 is stored as an int and comes back as a qlonglong, a difference expectSame
    // allows for.
    inner.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.25, true, QVariantList{}, QVariantMap{}});
    inner.insert(QStringLiteral(""), QStringLiteral("empty key"));
    QVariantMap map;
    map.insert(QStringLiteral("string"), QStringLiteral("plain"));
    // The text itself holds the five characters &amp; and they must come back as five, not as a
    // single &. The ]]> is there because XML does not allow that sequence to stand unescaped in
    // text.
    map.insert(QStringLiteral("markup"), QStringLiteral("<a href=\"x\">Tom & 'Jerry'</a> ]]> &amp;"));
    // An XML parser turns a literal \r\n or lone \r into \n. Carriage returns therefore survive
    // only when written as a character reference, such as the &#13; expected in
    // WritesTheStoredBytes.
    map.insert(QStringLiteral("whitespace"), QStringLiteral("  a\tb\r\nc\rd\n  "));
    map.insert(QStringLiteral("unicode"), QStringLiteral("\u00E9\u20AC\u263A\U0001F600\u4E2D"));
    // This is a null string. Qt treats null and empty strings as equal, so expectSame passes
    // whichever of the two comes back.
    map.insert(QStringLiteral("empty"), QString());
    // These two keys differ only in case and must stay two entries.
    map.insert(QStringLiteral("Key Case"), 1);
    map.insert(QStringLiteral("key case"), 2);
    map.insert(QStringLiteral("int"), qlonglong(-123456789012345LL));
    map.insert(QStringLiteral("min"), std::numeric_limits<qlonglong>::min());
    map.insert(QStringLiteral("max"), std::numeric_limits<qlonglong>::max());
    map.insert(QStringLiteral("umax"), std::numeric_limits<quint64>::max());
    map.insert(QStringLiteral("zero"), qlonglong(0));
    map.insert(QStringLiteral("pi"), 3.141592653589793);
    map.insert(QStringLiteral("tenth"), 0.1);
    // The largest finite double, followed by the smallest one above zero. Both need enough digits
    // in the file to come back exactly.
    map.insert(QStringLiteral("big"), 1.7976931348623157e308);
    map.insert(QStringLiteral("tiny"), 4.9406564584124654e-324);
    map.insert(QStringLiteral("negative"), -2.5e-7);
    map.insert(QStringLiteral("infinity"), std::numeric_limits<double>::infinity());
    map.insert(QStringLiteral("-infinity"), -std::numeric_limits<double>::infinity());
    map.insert(QStringLiteral("true"), true);
    map.insert(QStringLiteral("false"), false);
    map.insert(QStringLiteral("date"), utc(2009, 3, 14, 12, 0, 0));
    map.insert(QStringLiteral("early"), utc(1, 1, 1, 0, 0, 0));
    map.insert(QStringLiteral("data"), allBytes);
    map.insert(QStringLiteral("emptyData"), QByteArray());
    map.insert(QStringLiteral("inner"), inner);
    return map;
}

// Equal as property lists: numbers by value (an int written comes back as a
// qlonglong), everything else exactly.
void expectSame(const QVariant& expected, const QVariant& actual, const QString& where = QStringLiteral("root"))
{
    // Each level of recursion adds its own trace, so a failure deep in the tree is printed with
    // its path, for example root/inner/list/2.
    SCOPED_TRACE(where.toStdString());
    const int type = typeOf(expected);
    if (type == QMetaType::QVariantMap) {
        ASSERT_EQ(typeOf(actual), QMetaType::QVariantMap);
        const QVariantMap a = expected.toMap();
        const QVariantMap b = actual.toMap();
        // QMap keeps its keys sorted, so comparing the two key lists finds missing and extra keys
        // alike. It also guarantees that each lookup in b below finds an entry. A failed ASSERT
        // leaves this level only, and siblings are still compared by the caller.
        ASSERT_EQ(a.keys(), b.keys());
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            expectSame(it.value(), b.value(it.key()), where + QLatin1Char('/') + it.key());
    } else if (type == QMetaType::QVariantList) {
        ASSERT_EQ(typeOf(actual), QMetaType::QVariantList);
        const QVariantList a = expected.toList();
        const QVariantList b = actual.toList();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSame(a.at(i), b.at(i), where + QLatin1Char('/') + QString::number(i));
    } else if (type == QMetaType::Double) {
        ASSERT_EQ(typeOf(actual), QMetaType::Double);
        // Compared exactly, with no tolerance: a written real must read back as the same double.
        // The sign of zero is not seen here, since -0.0 == 0.0; SpecialReals checks it.
        EXPECT_EQ(expected.toDouble(), actual.toDouble());
    } else if (type == QMetaType::Int || type == QMetaType::LongLong) {
        ASSERT_EQ(typeOf(actual), QMetaType::LongLong);
        EXPECT_EQ(expected.toLongLong(), actual.toLongLong());
    } else {
        // QVariant's == can call numbers of different types equal, so the type is checked
        // separately. This branch covers strings, booleans, dates, byte arrays and unsigned 64-bit
        // integers.
        EXPECT_EQ(type, typeOf(actual));
        EXPECT_EQ(expected, actual);
    }
}

} // namespace

TEST(PropertyList, ReadsTheMacXmlFixture)
{
    const QByteArray bytes = fixture("AllTypes.plist");
    ASSERT_FALSE(bytes.isEmpty());
    QString error;
    const QVariant value = plist::read(bytes, &error);
    ASSERT_TRUE(value.isValid()) << error.toStdString();
    ASSERT_EQ(typeOf(value), QMetaType::QVariantMap);
    // These are the 22 keys that expectAllTypes looks up. A key added to the fixture needs a
    // change here and a check there.
    EXPECT_EQ(value.toMap().size(), 22);
    expectAllTypes(value.toMap());
}

TEST(PropertyList, ReadsTheBinaryFixture)
{
    const QByteArray bytes = fixture("AllTypes.bplist");
    // The binary format begins with this marker. read() gets no hint about the format and has to
    // tell it from the bytes.
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    QString error;
    const QVariant value = plist::read(bytes, &error);
    ASSERT_TRUE(value.isValid()) << error.toStdString();
    const QVariantMap map = value.toMap();
    expectAllTypes(map);
    // A UID from a binary list is represented as a map with the single key CF$UID, so it can live
    // in an ordinary QVariant tree.
    EXPECT_EQ(map.value("UID").toMap().value("CF$UID").toLongLong(), 7);
    EXPECT_EQ(map.value("SubSecondDate").toDateTime(), utc(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(map.value("OldDate").toDateTime(), utc(1970, 1, 1, 0, 0, 0));

    // Both fixtures hold the same values.
    QVariantMap xml = plist::read(fixture("AllTypes.plist")).toMap();
    // The binary fixture has three entries more than the XML one. They are taken out first because
    // expectSame demands identical key sets.
    QVariantMap binary = map;
    binary.remove("UID");
    binary.remove("SubSecondDate");
    binary.remove("OldDate");
    expectSame(xml, binary);
}

TEST(PropertyList, BinaryDates)
{
    auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QString error;
    const QVariantList dates = plist::read(fixture("Dates.bplist"), &error).toList();
    ASSERT_EQ(dates.size(), 5) << error.toStdString();
    // Binary dates are stored as seconds from 2001-01-01 00:00:00 UTC, here -1.5. Cutting the
    // fraction off towards zero would give -1 and the wrong second, 23:59:59.
    EXPECT_EQ(dates.at(0).toDateTime(), at(2000, 12, 31, 23, 59, 58, 500));   // before the reference date
    EXPECT_EQ(dates.at(1).toDateTime(), at(1990, 1, 1, 0, 0, 0, 250));
    EXPECT_EQ(dates.at(2).toDateTime(), at(2009, 3, 14, 12, 0, 0, 750));
    EXPECT_EQ(dates.at(3).toDateTime(), at(1935, 6, 1, 8, 30, 0, 0));
    EXPECT_EQ(dates.at(4).toDateTime(), at(2068, 1, 1, 0, 0, 0, 0));
    // libplist 2.2 cannot read dates far from 2001: an error, not a wrong date.
    expectError(fixture("DateOutOfRange.bplist"));
}

TEST(PropertyList, WhatItWritesReadsBackEqual)
{
    const QVariantMap value = sampleValue();
    QString error;
    const QByteArray xml = plist::toXml(value, &error);
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    const QVariant back = plist::read(xml, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString() << "\n" << xml.toStdString();
    expectSame(value, back);

    // Writing what was read gives the same bytes again.
    EXPECT_EQ(plist::toXml(back), xml);
    // And so does the fixture, read and written twice.
    const QVariant fixtureValue = plist::read(fixture("AllTypes.plist"));
    // The fixture's own bytes are not compared, since its layout may differ from the writer's.
    // What must be stable is the writer's output after one pass.
    const QByteArray once = plist::toXml(fixtureValue);
    EXPECT_EQ(plist::toXml(plist::read(once)), once);
    expectSame(fixtureValue, plist::read(once));
}

// The bytes the writer produces are those stored files already hold: a file
// written again from unchanged data is the same file. Written.plist holds
// the sample value (with a hash, a string list and every special real)
// in the form written so far.
TEST(PropertyList, WritesTheStoredBytes)
{
    QVariantMap value = sampleValue();
    // QHash has no fixed iteration order, so matching stored bytes depends on the writer putting
    // the keys in a set order.
    QVariantHash hash{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QStringList{QStringLiteral("x"), QString()}}};
    value.insert(QStringLiteral("hash"), hash);
    // NaN can be included here because the comparison is between bytes and not between doubles.
    value.insert(QStringLiteral("reals"), QVariantList{std::nan(""), -0.0, 0.0, 1e21, 1.5f, qulonglong(7)});
    value.insert(QStringLiteral("deep"), QVariantList{QVariantList{QVariantMap{{QStringLiteral("k\r"), QVariantList{QString()}}}}});
    const QByteArray xml = plist::toXml(value);
    EXPECT_EQ(xml, fixture("Written.plist"));
    // A scalar at the root and an empty container.
    EXPECT_EQ(plist::toXml(QStringLiteral("a\rb")), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                                           "<plist version=\"1.0\">\n"
                                                           "<string>a&#13;b</string>\n"
                                                           "</plist>\n"));
    EXPECT_TRUE(plist::toXml(QVariantMap()).contains("<plist version=\"1.0\">\n<dict/>\n</plist>\n"));

    // A large document (converted in many pieces) is its items' bytes one
    // after the other, multi-byte and surrogate-pair characters included.
    const QVariantMap item{{QStringLiteral("text"), QStringLiteral("Gr\u00FC\u00DFe \U0001F600 a\r\nb & <c>")},
                           {QStringLiteral("n"), 7}};
    const QByteArray one = plist::toXml(QVariantList{item});
    // sizeof counts the terminating zero, hence the - 1: the tag is 7 characters long and open
    // lands just behind it.
    const qsizetype open = one.indexOf("<array>") + qsizetype(sizeof "<array>") - 1;
    // This is the newline before the closing tag. It belongs to the tail, so the piece between
    // open and close can be repeated without doubling or losing a line break.
    const qsizetype close = one.lastIndexOf("\n</array>");
    ASSERT_GT(close, open);
    const QByteArray many = plist::toXml(QVariantList(3000, item));
    // The expected document is the one-item document's head, its item bytes 3000 times, then its
    // tail.
    EXPECT_EQ(many, one.left(open) + one.mid(open, close - open).repeated(3000) + one.mid(close));
}

TEST(PropertyList, SpecialReals)
{
    const QVariant nan = plist::read(plist::toXml(QVariantList{std::nan("")}));
    ASSERT_EQ(nan.toList().size(), 1);
    EXPECT_TRUE(std::isnan(nan.toList().at(0).toDouble()));
    const QVariant negativeZero = plist::read(plist::toXml(QVariantList{-0.0}));
    // -0.0 == 0.0 is true, so only the sign bit shows whether the minus was kept.
    EXPECT_TRUE(std::signbit(negativeZero.toList().at(0).toDouble()));
    // The reader accepts more spellings than one: a sign and either length of the word for
    // infinity, spaces around the number, an exponent with a plus (1.5E+3 is 1500), and a missing
    // digit on either side of the point.
    const QVariant reals = plist::read(wrap("<array><real>+infinity</real><real>-inf</real><real>NaN</real>"
                                            "<real> 1.5E+3 </real><real>.5</real><real>7.</real></array>"));
    const QVariantList list = reals.toList();
    ASSERT_EQ(list.size(), 6);
    EXPECT_TRUE(std::isinf(list.at(0).toDouble()) && list.at(0).toDouble() > 0);
    EXPECT_TRUE(std::isinf(list.at(1).toDouble()) && list.at(1).toDouble() < 0);
    EXPECT_TRUE(std::isnan(list.at(2).toDouble()));
    EXPECT_EQ(list.at(3).toDouble(), 1500.0);
    EXPECT_EQ(list.at(4).toDouble(), 0.5);
    EXPECT_EQ(list.at(5).toDouble(), 7.0);
}

TEST(PropertyList, WritesTheMacForm)
{
    const QByteArray xml = plist::toXml(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QString()}});
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\">\n")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<key>a</key>"));
    EXPECT_TRUE(xml.contains("<integer>1</integer>"));
    // An empty string is written as an opening and a closing tag, unlike an empty dictionary,
    // which becomes <dict/>.
    EXPECT_TRUE(xml.contains("<string></string>"));
    EXPECT_TRUE(xml.endsWith("</plist>\n"));
    // 13:00:00.750 at 3600 seconds ahead of UTC is 12:00:00.750 UTC. The writer converts to UTC
    // and drops the milliseconds, leaving 12:00:00Z.
    const QByteArray date = plist::toXml(QVariantList{QDateTime(QDate(2009, 3, 14), QTime(13, 0, 0, 750),
                                                                Qt::OffsetFromUTC, 3600)});
    EXPECT_TRUE(date.contains("<date>2009-03-14T12:00:00Z</date>")) << date.toStdString();
}

TEST(PropertyList, OtherContainersAndTypes)
{
    QVariantHash hash;
    hash.insert(QStringLiteral("b"), 2);
    hash.insert(QStringLiteral("a"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    const QVariant back = plist::read(plist::toXml(hash));
    const QVariantMap map = back.toMap();
    EXPECT_EQ(map.value("b").toLongLong(), 2);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator between macro arguments.
    EXPECT_EQ(map.value("a").toList(), (QVariantList{QStringLiteral("x"), QStringLiteral("y")}));
    const QVariantList numbers = plist::read(plist::toXml(QVariantList{1u, 2.5f, short(-3)})).toList();
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers.at(0).toLongLong(), 1);
    EXPECT_EQ(numbers.at(1).toDouble(), 2.5);
    EXPECT_EQ(numbers.at(2).toLongLong(), -3);
    // A bare value without the plist element reads too.
    EXPECT_EQ(plist::read("<string>bare</string>"), QVariant(QStringLiteral("bare")));
    // Scalars at the root.
    EXPECT_EQ(plist::read(plist::toXml(QStringLiteral("top"))), QVariant(QStringLiteral("top")));
    // Hexadecimal is read as well: 0x1F is 16 + 15 = 31.
    EXPECT_EQ(plist::read(wrap("<integer>0x1F</integer>")).toLongLong(), 31);
    EXPECT_EQ(plist::read(wrap("<integer> -0 </integer>")).toLongLong(), 0);
    // Comments, processing instructions and CDATA are fine.
    EXPECT_EQ(plist::read(wrap("<!-- c --><array><?pi x?><string><![CDATA[<raw>]]></string></array><!-- d -->")),
              QVariant(QVariantList{QStringLiteral("<raw>")}));
    // A repeated key: the last value wins.
    EXPECT_EQ(plist::read(wrap("<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>"))
                  .toMap()
                  .value("k")
                  .toLongLong(),
              2);
}

TEST(PropertyList, ValuesItCannotWriteAreErrors)
{
    // In order: no value at all, a type with no plist counterpart, an invalid date, and a date
    // without a time. Then come three strings holding characters XML 1.0 forbids: a control
    // character, half a surrogate pair and U+FFFE. The next two hide a bad value inside a list and
    // bad text in a key. The last has a year of five digits. When editing the strings, note that
    // \x swallows every hex digit that follows it.
    const QList<QVariant> bad = {
        QVariant(),
        QVariant(QPoint(1, 2)),
        QVariant(QDateTime()),
        QVariant(QDate(2009, 3, 14)),
        QVariant(QStringLiteral("control \x01 character")),
        QVariant(QString(QChar(0xD800))),
        QVariant(QString(QChar(0xFFFE))),
        QVariant(QVariantList{1, QVariant(QPoint())}),
        QVariant(QVariantMap{{QStringLiteral("bad\x02key"), 1}}),
        QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)),
    };
    for (const QVariant& value : bad) {
        // Declared inside the loop so that a message from an earlier value can't satisfy the check
        // for this one.
        QString error;
        EXPECT_TRUE(plist::toXml(value, &error).isEmpty()) << value.typeName();
        EXPECT_FALSE(error.isEmpty()) << value.typeName();
    }
    // The loop wraps the empty list 600 times, giving 601 nested lists. The writer must refuse
    // that depth even though each single list is valid.
    QVariant deep = QVariantList{};
    for (int i = 0; i < 600; ++i)
        deep = QVariantList{deep};
    EXPECT_TRUE(plist::toXml(deep).isEmpty());
}

TEST(PropertyList, FilesAreWrittenAtomicallyAndReadBack)
{
    // The test creates none of these folders itself; writeFile has to make those that are missing.
    const QString folder = testing_support::testHome() + QStringLiteral("/plist-files/new/sub");
    const QString path = folder + QStringLiteral("/Sample.plist");
    QString error;
    ASSERT_TRUE(plist::writeFile(path, sampleValue(), &error)) << error.toStdString();
    const QVariant back = plist::readFile(path, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    expectSame(sampleValue(), back);
    // Hidden files are listed too, so a temporary file left behind by the write would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Sample.plist")});

    // A failed write leaves the old file as it was.
    EXPECT_FALSE(plist::writeFile(path, QVariant(QPoint()), &error));
    expectSame(sampleValue(), plist::readFile(path));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Sample.plist")});

    // The failed write above may have left its message here, which would make the check after the
    // next read meaningless.
    error.clear();
    EXPECT_FALSE(plist::readFile(folder + QStringLiteral("/missing.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());

    // A binary file on disk reads too.
    const QString binaryPath = folder + QStringLiteral("/Binary.plist");
    QFile binary(binaryPath);
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(fixture("AllTypes.bplist"));
    // QFile buffers what it is given; closing it puts the bytes on disk before readFile opens the
    // path.
    binary.close();
    expectAllTypes(plist::readFile(binaryPath).toMap());

    // A broken file names itself in the error.
    QFile broken(folder + QStringLiteral("/Broken.plist"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The first 300 bytes end long before the closing tags, so this is a document cut short.
    broken.write(fixture("AllTypes.plist").left(300));
    broken.close();
    error.clear();
    EXPECT_FALSE(plist::readFile(broken.fileName(), &error).isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("Broken.plist"))) << error.toStdString();
}

TEST(PropertyList, ReadsOnlyRegularFilesOfBoundedSize)
{
    const QString folder = testing_support::testHome() + QStringLiteral("/plist-special");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString good = folder + QStringLiteral("/good.plist");
    ASSERT_TRUE(plist::writeFile(good, QVariantMap{{QStringLiteral("k"), 1}}));
    const QString linkToGood = folder + QStringLiteral("/link.plist");
    const QString linkToZero = folder + QStringLiteral("/zero.plist");
    const QString fifo = folder + QStringLiteral("/fifo.plist");
    const QString large = folder + QStringLiteral("/large.plist");
    // symlink and mkfifo fail when the name already exists, so this folder must not hold leftovers
    // from an earlier run.
    ASSERT_EQ(::symlink(good.toLocal8Bit().constData(), linkToGood.toLocal8Bit().constData()), 0);
    // Reading /dev/zero never reaches an end, so it has to be refused for what it is and not after
    // reading it.
    ASSERT_EQ(::symlink("/dev/zero", linkToZero.toLocal8Bit().constData()), 0);
    // An ordinary open of a FIFO for reading waits until something opens it for writing. A reader
    // that did not guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    {
        QFile file(large); // sparse: refused by its size before anything is read
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1073741825 bytes, one more than 1 GiB. The block around this closes the file before the
        // cases run.
        ASSERT_TRUE(file.resize((qint64(1) << 30) + 1));
    }
    const QString removableLarge = folder + QStringLiteral("/removable-large.plist");
    // Each x takes one byte, so the file is a little over 1,100,000 bytes: accepted as a local
    // file but too large for a removable volume.
    ASSERT_TRUE(plist::writeFile(removableLarge, QVariantList{QString(1100000, QLatin1Char('x'))}));

    // For a local file a link is followed and its target judged, so the link to good.plist reads
    // while the one to /dev/zero does not. On a removable volume even a link to a good file is
    // refused. FIFOs, folders and devices fail because they are not regular files.
    const struct {
        QString path;
        plist::FileOrigin origin;
        bool reads;
    } cases[] = {
        {good, plist::FileOrigin::Local, true},
        {good, plist::FileOrigin::RemovableVolume, true},
        {linkToGood, plist::FileOrigin::Local, true},
        {linkToGood, plist::FileOrigin::RemovableVolume, false},
        {linkToZero, plist::FileOrigin::Local, false},
        {linkToZero, plist::FileOrigin::RemovableVolume, false},
        {fifo, plist::FileOrigin::Local, false},
        {fifo, plist::FileOrigin::RemovableVolume, false},
        {folder, plist::FileOrigin::Local, false},
        {QStringLiteral("/dev/null"), plist::FileOrigin::Local, false},
        {large, plist::FileOrigin::Local, false},
        {removableLarge, plist::FileOrigin::Local, true},
        {removableLarge, plist::FileOrigin::RemovableVolume, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + (c.origin == plist::FileOrigin::Local ? " local" : " removable"));
        QString error;
        const QVariant value = plist::readFile(c.path, &error, c.origin);
        EXPECT_EQ(value.isValid(), c.reads) << error.toStdString();
        // The error string must agree with the result: empty after a successful read, filled after
        // a refusal.
        EXPECT_EQ(error.isEmpty(), c.reads);
        if (!c.reads) {
            // The message has to name the path the caller passed, which for a link is the link and
            // not its target.
            EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        }
    }
}
