// Property lists no writer would make: malformed, truncated and hostile
// documents end as errors, never as a crash, a hang or an expansion.
#include "PropertyListTestSupport.h"

#include "HangGuard.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

using namespace propertylist_test;

namespace {

// Pieces of the binary form, for files no writer would make.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray out;
    for (int i = size - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
    return out;
}

// An object's marker with its count: in the low nibble, or as an integer after it.
QByteArray counted(int type, quint64 count)
{
    if (count < 15)
        return QByteArray(1, char(type << 4 | int(count)));
    const int sizeLog = count < 0x100 ? 0 : count < 0x10000 ? 1 : count < 0x100000000ULL ? 2 : 3;
    return QByteArray(1, char(type << 4 | 0xF)) + char(0x10 | sizeLog) + bigEndian(count, 1 << sizeLog);
}

QByteArray utf16Object(const QList<char16_t>& units)
{
    QByteArray out = counted(0x6, quint64(units.size()));
    for (const char16_t unit : units)
        out += bigEndian(unit, 2);
    return out;
}

// An array of count references, each to the object listed at that position
// modulo the number of targets.
QByteArray arrayObject(quint64 count, const QList<quint64>& targets, int refSize)
{
    QByteArray out = counted(0xA, count);
    for (quint64 i = 0; i < count; ++i)
        out += bigEndian(targets.at(qsizetype(i % quint64(targets.size()))), refSize);
    return out;
}

// A whole file of the given objects, the first one at the top.
QByteArray binaryPlist(const QList<QByteArray>& objects, int refSize = 1)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    const int offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : 4;
    for (const quint64 offset : offsets)
        out += bigEndian(offset, offsetSize);
    out += QByteArray(6, '\0') + char(offsetSize) + char(refSize);
    out += bigEndian(quint64(objects.size()), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return out;
}

// An array holding one object.
QByteArray binaryOne(const QByteArray& object)
{
    return binaryPlist({arrayObject(1, {1}, 1), object});
}

const char* const kDocType = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// A document whose DOCTYPE has the given internal subset.
QByteArray withSubset(const QByteArray& subset, const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist [" + subset + "]>\n<plist version=\"1.0\">"
        + body + "</plist>\n";
}

} // namespace

TEST(PropertyListDamaged, MalformedDocumentsAreErrors)
{
    expectError(QByteArray());
    expectError("   ");
    expectError("not xml at all");
    expectError("bplist00");
    expectError("bplist00 garbage garbage garbage garbage garbage");
    expectError(wrap(""));
    expectError(wrap("<string>a</string><string>b</string>"));
    expectError(wrap("<dict><key>a</key></dict>"));
    expectError(wrap("<dict><string>a</string></dict>"));
    expectError(wrap("<dict><key>a</key><key>b</key></dict>"));
    expectError(wrap("<dict><key>a<b/></key><string>x</string></dict>"));
    expectError(wrap("<array><key>a</key></array>"));
    expectError(wrap("<array>text</array>"));
    expectError(wrap("<string>a<b/></string>"));
    expectError(wrap("<integer></integer>"));
    expectError(wrap("<integer>12a</integer>"));
    expectError(wrap("<integer>1 2</integer>"));
    expectError(wrap("<integer>18446744073709551616</integer>"));
    expectError(wrap("<integer>-9223372036854775809</integer>"));
    expectError(wrap("<integer>0x</integer>"));
    expectError(wrap("<real></real>"));
    expectError(wrap("<real>1.2.3</real>"));
    expectError(wrap("<real>0x1p3</real>"));
    expectError(wrap("<real>e5</real>"));
    expectError(wrap("<true>yes</true>"));
    expectError(wrap("<date>2009-03-14</date>"));
    expectError(wrap("<date>2009-02-30T12:00:00Z</date>"));
    expectError(wrap("<date>2009-03-14T25:00:00Z</date>"));
    expectError(wrap("<date>2009-03-14T12:00:00+01:00</date>"));
    expectError(wrap("<data>not*base64</data>"));
    expectError(wrap("<data>A</data>"));
    expectError(wrap("<data>AA=A</data>"));
    expectError(wrap("<unknown/>"));
    expectError(wrap("<string>&undefined;</string>"));
    expectError(wrap("<string>a</string>") + "trailing");
    expectError(wrap("<string>a</string>") + "<string>b</string>");
    expectError("<plist><string>a</string></plist2>");
    expectError("<plist><dict><key>a</key><string>b</string></plist>");
}

TEST(PropertyListDamaged, TruncatedDocumentsAreErrors)
{
    const QByteArray xml = fixture("AllTypes.plist");
    const qsizetype end = xml.lastIndexOf("</plist>") + qsizetype(qstrlen("</plist>"));
    for (qsizetype size = 0; size < end; ++size) {
        QString error;
        const QVariant value = plist::read(xml.left(size), &error);
        ASSERT_FALSE(value.isValid()) << "XML cut at " << size;
        ASSERT_FALSE(error.isEmpty()) << "XML cut at " << size;
    }
    const QByteArray binary = fixture("AllTypes.bplist");
    for (qsizetype size = 0; size < binary.size(); ++size) {
        QString error;
        const QVariant value = plist::read(binary.left(size), &error);
        ASSERT_FALSE(value.isValid()) << "binary cut at " << size;
        ASSERT_FALSE(error.isEmpty()) << "binary cut at " << size;
    }
}

TEST(PropertyListDamaged, HostileBinaryFilesAreErrors)
{
    // Each of these crashes, hangs or trips an assertion in libplist 2.2
    // unless the reader refuses it first.
    for (const char* name : {"HostileCycle.bplist", "HostileShared.bplist", "HostileDeep.bplist",
                             "HostileNulString.bplist", "HostileNulKey.bplist", "HostileNumberKey.bplist"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = fixture(name);
        ASSERT_TRUE(bytes.startsWith("bplist00"));
        expectError(bytes);
    }
    expectError("bplist15" + fixture("AllTypes.bplist").mid(8));
}

TEST(PropertyListDamaged, HostileShapesEndAsErrorsBeforeTheyExpand)
{
    // Small files that expand to gigabytes when every reference or entity is
    // copied out: refused before they expand. Each error says where: in the
    // binary reader's walk over the object graph, before anything is copied
    // out; in the XML document type (line 2), before the body (line 3) names
    // an entity; or at the first reference to an unknown entity.
    const QByteArray longString = counted(0x5, 100000) + QByteArray(100000, 'A');
    const QByteArray longData = counted(0x4, 100000) + QByteArray(100000, '\x5A');
    const QByteArray manyEntities = repeated("&a;", 100000);
    const char* const kWalk = "binary property list: strings or data are shared too often";
    const char* const kDtd = "property list, line 2, ";
    const char* const kUnknown = "unknown entity &x;";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* refusedWhere;
    } cases[] = {
        {"one string referenced 10,000 times", binaryPlist({arrayObject(10000, {1}, 1), longString}), kWalk},
        {"one data blob referenced 10,000 times", binaryPlist({arrayObject(10000, {1}, 1), longData}), kWalk},
        {"a dictionary whose values all name one string",
         binaryPlist(
             {counted(0xD, 5000) + repeated("\x01", 5000) + repeated("\x02", 5000), QByteArray("\x51k"), longString}),
         kWalk},
        {"an entity used 100,000 times",
         withSubset("<!ENTITY a \"" + QByteArray(4000, 'A') + "\">", "<string>" + manyEntities + "</string>"), kDtd},
        {"entities naming entities",
         withSubset("<!ENTITY a \"AAAAAAAAAA\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">",
                    "<string>&c;</string>"),
         kDtd},
        {"an entity declared and never used", withSubset("<!ENTITY a \"A\">", "<string>x</string>"), kDtd},
        {"a parameter entity", withSubset("<!ENTITY % p \"<!ENTITY a 'A'>\"> %p;", "<string>&a;</string>"), kDtd},
        {"an external entity", withSubset("<!ENTITY e SYSTEM \"file:///etc/passwd\">", "<string>&e;</string>"), kDtd},
        {"an unknown entity behind the public DTD",
         QByteArray(kDocType) + "<plist version=\"1.0\"><string>a&x;b</string></plist>\n", kUnknown},
        {"an unknown entity in a key",
         QByteArray(kDocType) + "<plist version=\"1.0\"><dict><key>&x;</key><true/></dict></plist>\n", kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_FALSE(plist::read(c.bytes, &error).isValid());
        EXPECT_TRUE(error.contains(QLatin1String(c.refusedWhere))) << error.toStdString();
        // An expansion that is not refused takes minutes or all memory.
        EXPECT_LT(timer.elapsed(), testing_support::kHangGuardMs);
    }

    // Sharing within the budget still reads: a key named by many records.
    const QByteArray shared = binaryPlist({arrayObject(2000, {1}, 1), counted(0x5, 200) + QByteArray(200, 'k')});
    EXPECT_EQ(plist::read(shared).toList().size(), 2000);
    // The five entities XML predefines, and character references, are fine.
    EXPECT_EQ(
        plist::read(QByteArray(kDocType) + "<plist><string>&lt;&gt;&amp;&apos;&quot;&#65;&#x263A;</string></plist>"),
        QVariant(QStringLiteral("<>&'\"A\u263A")));
}

TEST(PropertyListDamaged, LongBinaryArraysReadInLinearTime)
{
    // A million references to one integer (a 1 MB file), and a million
    // distinct integers as any writer lays them out. Read item by item, each
    // found from the front of its array, these take a quarter of an hour.
    constexpr quint64 kItems = 1000000;
    QList<QByteArray> distinct{QByteArray()};
    QList<quint64> targets;
    for (quint64 i = 1; i <= kItems; ++i) {
        distinct.append("\x12" + bigEndian(i, 4));
        targets.append(i);
    }
    distinct[0] = arrayObject(kItems, targets, 3);
    const struct {
        const char* name;
        QByteArray bytes;
        qlonglong last;
    } cases[] = {
        {"a million references to one integer", binaryPlist({arrayObject(kItems, {1}, 1), QByteArray("\x10\x07")}), 7},
        {"a million integers", binaryPlist(distinct, 3), qlonglong(kItems)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        QString error;
        const QVariantList list = plist::read(c.bytes, &error).toList();
        std::printf("%s: %lld ms\n", c.name, static_cast<long long>(timer.elapsed()));
        EXPECT_LT(timer.elapsed(), testing_support::kHangGuardMs);
        ASSERT_EQ(list.size(), qsizetype(kItems)) << error.toStdString();
        EXPECT_EQ(list.last().toLongLong(), c.last);
    }
}

TEST(PropertyListDamaged, BinaryIntegersAndUtf16Strings)
{
    const QByteArray ones(8, '\xFF');
    const QByteArray zeros(8, '\0');
    const struct {
        const char* name;
        QByteArray object;
        QVariant expected; // invalid: an error
    } cases[] = {
        {"16-byte -1", "\x14" + ones + ones, QVariant(qlonglong(-1))},
        {"16-byte smallest", "\x14" + ones + '\x80' + QByteArray(7, '\0'),
         QVariant(std::numeric_limits<qlonglong>::min())},
        {"16-byte 1", "\x14" + zeros + bigEndian(1, 8), QVariant(qlonglong(1))},
        {"16-byte largest", "\x14" + zeros + ones, QVariant(std::numeric_limits<quint64>::max())},
        {"16-byte 2^64", "\x14" + bigEndian(1, 8) + zeros, QVariant()},
        {"16-byte below -2^63", "\x14" + ones + zeros, QVariant()},
        {"16-byte cut short", "\x14" + zeros, QVariant()},
        {"8-byte -1", "\x13" + ones, QVariant(qlonglong(-1))},
        {"empty UTF-16 string", QByteArray("\x60", 1), QVariant(QString(""))},
        {"UTF-16 surrogate pair", utf16Object({u'a', 0xD83D, 0xDE00}), QVariant(QStringLiteral("a\U0001F600"))},
        {"lone high surrogate at the end", utf16Object({u'a', 0xD83D}), QVariant()},
        {"high surrogate before a letter", utf16Object({0xD83D, u'a'}), QVariant()},
        {"lone low surrogate", utf16Object({u'a', 0xDE00, u'b'}), QVariant()},
        {"two high surrogates", utf16Object({0xD83D, 0xD83D, 0xDE00}), QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QVariant value = plist::read(binaryOne(c.object), &error);
        if (!c.expected.isValid()) {
            EXPECT_FALSE(value.isValid());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(value.toList().size(), 1) << error.toStdString();
        const QVariant item = value.toList().value(0);
        EXPECT_EQ(typeOf(item), typeOf(c.expected));
        EXPECT_EQ(item, c.expected);
    }
}

TEST(PropertyListDamaged, DeepNestingIsAnErrorNotACrash)
{
    QByteArray deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<array>";
    for (int i = 0; i < 20000; ++i)
        deep += "</array>";
    expectError(wrap(deep.constData()));
    QByteArray fine;
    for (int i = 0; i < 100; ++i)
        fine += "<array>";
    for (int i = 0; i < 100; ++i)
        fine += "</array>";
    EXPECT_TRUE(plist::read(wrap(fine.constData())).isValid());
}

TEST(PropertyListDamaged, DamagedFixturesNeverCrash)
{
    // A little in-test fuzzing; the real fuzzer is fuzz/plist.
    QRandomGenerator random(20090314);
    for (const char* name : {"AllTypes.plist", "AllTypes.bplist"}) {
        const QByteArray original = fixture(name);
        for (int round = 0; round < 300; ++round) {
            QByteArray damaged = original;
            const int flips = 1 + int(random.bounded(4));
            for (int i = 0; i < flips; ++i)
                damaged[qsizetype(random.bounded(quint32(damaged.size())))] = char(random.bounded(256));
            QString error;
            const QVariant value = plist::read(damaged, &error);
            EXPECT_EQ(value.isValid(), error.isEmpty());
        }
    }
}
