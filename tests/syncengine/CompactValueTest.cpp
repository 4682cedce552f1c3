#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"

#include <QCborStreamWriter>
#include <QDateTime>
#include <QPoint>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using platform::syncengine::CompactBounds;
using platform::syncengine::CompactCost;
using platform::syncengine::CompactSpan;
using platform::syncengine::compactValue;
using platform::syncengine::compactValueCost;
using platform::syncengine::readStoredValue;
using platform::syncengine::readStoredSpan;
using platform::syncengine::readStoredValueLeaving;

namespace {

struct RoundTrip {
    const char* name;
    QVariant value;
};

TEST(CompactValue, EveryStoredTypeComesBackAsItWent)
{
    const QDateTime second = QDateTime::fromSecsSinceEpoch(1774944000, Qt::UTC);
    const std::vector<RoundTrip> cases{
        {"text", QStringLiteral("Ann \u00e9\u4e2d\U0001F600")},
        {"empty text", QString(QLatin1String(""))},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"true", true},
        {"false", false},
        {"zero", QVariant(qlonglong(0))},
        {"negative", QVariant(qlonglong(-1))},
        {"smallest", QVariant(std::numeric_limits<qlonglong>::min())},
        {"largest signed", QVariant(std::numeric_limits<qlonglong>::max())},
        {"above signed", QVariant(std::numeric_limits<qulonglong>::max())},
        {"real", 2.5},
        {"date", second},
        {"date with milliseconds", second.addMSecs(250)},
        {"date before 1970", QDateTime::fromSecsSinceEpoch(-86400, Qt::UTC)},
        {"empty list", QVariantList()},
        {"empty map", QVariantMap()},
        {"nested",
         QVariantMap{{"contact", QVariantList{"c1"}},
                     {"values", QVariantList{QVariantMap{{"a", 1LL}}, QVariantList{}, QString("x")}}}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = compactValue(c.value);
        ASSERT_TRUE(bytes);
        QString error;
        const QVariant back = readStoredValue(*bytes, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(back.typeId(), c.value.typeId());
        EXPECT_EQ(back, c.value);
    }
}

// How QCborStreamWriter writes a value: the form the files written before
// the store's own writer hold, which a state compared byte for byte with its
// file must keep.
void writeThroughQt(QCborStreamWriter& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        out.appendNull();
        break;
    case QMetaType::QString:
        out.append(value.toString());
        break;
    case QMetaType::QByteArray:
        out.append(value.toByteArray());
        break;
    case QMetaType::Bool:
        out.append(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out.append(qint64(value.toLongLong()));
        break;
    case QMetaType::ULongLong:
        out.append(quint64(value.toULongLong()));
        break;
    case QMetaType::Double:
        out.append(value.toDouble());
        break;
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch();
        out.append(QCborKnownTags::UnixTime_t);
        if (ms % 1000 == 0)
            out.append(qint64(ms / 1000));
        else
            out.append(double(ms) / 1000.0);
        break;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        out.startArray(quint64(list.size()));
        for (const QVariant& item : list)
            writeThroughQt(out, item);
        out.endArray();
        break;
    }
    default: {
        const QVariantMap map = value.toMap();
        out.startMap(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.append(it.key());
            writeThroughQt(out, it.value());
        }
        out.endMap();
    }
    }
}

TEST(CompactValue, BytesAreThoseQtsCborWriterWrites)
{
    QVariantList numbers;
    for (qint64 n : {0LL, 23LL, 24LL, 255LL, 256LL, 65535LL, 65536LL, 4294967295LL, 4294967296LL, -1LL, -24LL, -25LL,
                     -256LL, -257LL, -65537LL, -4294967297LL, std::numeric_limits<qint64>::min(),
                     std::numeric_limits<qint64>::max()})
        numbers.append(QVariant(qlonglong(n)));
    QVariantList reals{0.0, -0.0, 2.5, 0.1, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()};
    QVariantList texts{QString(), QStringLiteral("Ann"), QStringLiteral("Ann \u00e9\u4e2d\U0001F600"),
                       QString(QString(QChar(0xD800)) + QStringLiteral("lone")), QString(23, QLatin1Char('a')),
                       QString(24, QLatin1Char('b')), QString(300, QLatin1Char('c')),
                       QString(70000, QLatin1Char('d')), QString(300, QChar(0x00e9))};
    const QDateTime second = QDateTime::fromSecsSinceEpoch(1774944000, Qt::UTC);
    QVariantMap many;
    for (int i = 0; i < 300; ++i)
        many.insert(QStringLiteral("k%1").arg(i), i % 2 == 0 ? QVariant(true) : QVariant(false));
    const std::vector<RoundTrip> cases{
        {"integers at each head size", numbers},
        {"above signed", QVariant(std::numeric_limits<qulonglong>::max())},
        {"reals", reals},
        {"texts", texts},
        {"data", QVariantList{QByteArray(), QByteArray("\x00\xff", 2), QByteArray(1000, 'x')}},
        {"null and flags", QVariantList{QVariant(), true, false}},
        {"dates", QVariantList{second, second.addMSecs(250), QDateTime::fromSecsSinceEpoch(-86400, Qt::UTC)}},
        {"text lists", QStringList{"a", QString(), "\u00e9"}},
        {"a map of 300 entries", many},
        {"nested", QVariantMap{{"contact", QVariantList{"c1"}}, {"values", QVariantList{QVariantMap{{"a", 1LL}}}}}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray expected;
        QCborStreamWriter out(&expected);
        out.append(QCborKnownTags::Signature);
        writeThroughQt(out, c.value);
        EXPECT_EQ(compactValue(c.value), std::optional<QByteArray>(expected));
    }
}

TEST(CompactValue, StringListsAndSmallIntegersComeBackInTheirStoredForm)
{
    EXPECT_EQ(readStoredValue(*compactValue(QStringList{"a", "b"})), QVariant(QVariantList{"a", "b"}));
    EXPECT_EQ(readStoredValue(*compactValue(7)).typeId(), QMetaType::LongLong);
    EXPECT_FALSE(compactValue(QVariant::fromValue(QPoint(1, 2))));
}

TEST(CompactValue, PropertyListsOfEarlierFilesAreRead)
{
    const QVariantMap record{{"first name", "Ann"}, {"phone numbers", QVariantList{"p1"}}};
    EXPECT_EQ(readStoredValue(platform::plist::toXml(record)), QVariant(record));
}

TEST(CompactValue, DamagedBytesAreAnErrorNeverAValue)
{
    const QByteArray good = *compactValue(QVariantMap{{"name", "Ann"}, {"list", QVariantList{1LL, 2LL}}});
    QByteArray deep = *compactValue(QVariantList{});
    deep.chop(1);
    for (int i = 0; i < 600; ++i)
        deep += char(0x81);
    deep += char(0x80);
    struct Damaged {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Damaged> cases{
        {"only the tag", good.left(3)},
        {"cut short", good.left(good.size() - 2)},
        {"bytes after the value", good + char(0x01)},
        {"a key that is no text", good.left(3) + QByteArray("\xa1\x01\x02", 3)},
        {"nested too deeply", deep},
        {"an unknown tag", good.left(3) + QByteArray("\xc2\x41\x00", 3)},
        // Lengths of 2^64 - 1 and 2^32 - 1.
        {"an array longer than the bytes left", good.left(3) + QByteArray(1, '\x9b') + QByteArray(8, '\xff')},
        {"a map longer than the bytes left", good.left(3) + QByteArray(1, '\xba') + QByteArray(4, '\xff')},
        {"a map of two entries in three bytes", good.left(3) + QByteArray("\xa2\x60\xf6\x60", 4)},
        {"a text longer than the bytes left", good.left(3) + QByteArray(1, '\x7b') + QByteArray(8, '\xff')},
        {"data longer than the bytes left", good.left(3) + QByteArray(1, '\x5a') + QByteArray(4, '\x7f')},
        // Seconds of -2^63 and 2^63 - 1, and the first second after 9999.
        {"a date of -2^63 seconds", good.left(3) + QByteArray("\xc1\x3b", 2) + QByteArray(1, '\x7f') + QByteArray(7, '\xff')},
        {"a date of 2^63 - 1 seconds", good.left(3) + QByteArray("\xc1\x1b", 2) + QByteArray(1, '\x7f') + QByteArray(7, '\xff')},
        {"a date after 9999", good.left(3) + QByteArray("\xc1\x1b\x00\x00\x00\x3b\x00\x00\x00\x00", 10)},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(readStoredValue(c.bytes, &error).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CompactValue, ReadingStopsAtItsBoundOnValuesWithKeysAndNestedValuesCounted)
{
    // The map, its key, the list and its two numbers.
    const QVariant value = QVariantMap{{"a", QVariantList{1LL, 2LL}}};
    const QByteArray bytes = *compactValue(value);
    EXPECT_EQ(readStoredValue(bytes, nullptr, CompactBounds{5}), value);
    QString error;
    EXPECT_FALSE(readStoredValue(bytes, &error, CompactBounds{4}).isValid());
    EXPECT_EQ(error, QStringLiteral("more values than a stored value may hold"));

    // A list of a million nulls is a megabyte, and within the bound.
    const QByteArray nulls = QByteArray("\xD9\xD9\xF7\x9a\x00\x0f\x42\x40", 8) + QByteArray(1000000, '\xf6');
    EXPECT_EQ(readStoredValue(nulls).toList().size(), 1000000);
    EXPECT_FALSE(readStoredValue(nulls, nullptr, CompactBounds{1000000}).isValid());
}

// A read whose owner let go of it (an archive closed while a worker reads
// its stored state) ends as an error rather than building the rest; one
// not stopped, or a stop that stays unset, reads the whole value.
TEST(CompactValue, AReadStopsOnceItsOwnerSetsItsStop)
{
    QVariantList cards;
    for (int i = 0; i < 3000; ++i)
        cards.append(QVariantMap{{"name", QStringLiteral("Card %1").arg(i)}, {"number", qlonglong(i)}});
    const QByteArray bytes = *compactValue(cards);
    std::atomic<bool> stop{false};
    CompactBounds bounds;
    bounds.stop = &stop;
    EXPECT_EQ(readStoredValue(bytes, nullptr, bounds).toList().size(), 3000);
    EXPECT_EQ(readStoredSpan(bytes, {3, bytes.size() - 3}, nullptr, bounds).toList().size(), 3000);

    stop = true;
    QString error;
    EXPECT_FALSE(readStoredValue(bytes, &error, bounds).isValid());
    EXPECT_EQ(error, QStringLiteral("stopped"));
    error.clear();
    EXPECT_FALSE(readStoredValueLeaving(bytes, {{QStringLiteral("number")}, 1, false, false}, &error, bounds).isValid());
    EXPECT_EQ(error, QStringLiteral("stopped"));
}

// A crafted state of many tiny values (an empty list is one byte, and five
// million of them pack into a few kilobytes) once cost a QVariant and a list
// each, gigabytes in all; it is now refused by a first pass that builds
// nothing.
TEST(CompactValue, ManySmallValuesAreRefusedBeforeAnyIsBuilt)
{
    constexpr int kLists = 5000000;
    const QByteArray lists = QByteArray("\xD9\xD9\xF7\x9a\x00\x4c\x4b\x40", 8) + QByteArray(kLists, '\x80');
    const std::optional<CompactCost> cost = compactValueCost(lists);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->values, kLists + 1);
    EXPECT_GT(cost->values, CompactBounds{}.values);
    QString error;
    EXPECT_FALSE(readStoredValue(lists, &error).isValid());
    EXPECT_EQ(error, QStringLiteral("more values than a stored value may hold"));

    // Texts are counted at what they take once read: 40,000 texts of a
    // character each are some 2.6 MB read, beyond a bound of 1 MB.
    const QByteArray texts = QByteArray("\xD9\xD9\xF7\x99\x9c\x40", 6) + QByteArray(80000, 'a') /* 0x61: a text of one byte, "a" */;
    const std::optional<CompactCost> textCost = compactValueCost(texts, &error);
    ASSERT_TRUE(textCost) << error.toStdString();
    EXPECT_GT(textCost->decodedBytes, 40000 * 64);
    EXPECT_EQ(readStoredValue(texts).toList().size(), 40000);
    EXPECT_FALSE(readStoredValue(texts, &error, CompactBounds{1000000, 1 << 20}).isValid());
    EXPECT_EQ(error, QStringLiteral("more than a stored value may take once read"));

    // What a large honest value costs: a card's fields with a photo of
    // 200 KB, ten thousand times over in a list, is within the bounds.
    const QVariantMap card{{"first name", "Ann"}, {"last name", "Example"}, {"image", QByteArray(200 * 1024, 'j')}};
    const std::optional<CompactCost> cardCost = compactValueCost(*compactValue(card));
    ASSERT_TRUE(cardCost);
    EXPECT_LT(cardCost->decodedBytes * 1000, CompactBounds{}.decodedBytes);
}

// The bounds grow with the input: a large honest value past the fixed
// bounds (here a tenth of the stored default: 25,000 small cards, 225,000
// values in some 80 bytes a card) is read whole, while inputs of as many
// values that take a byte or two each, or that cost far more once read than
// they take, are still refused, whatever their size.
TEST(CompactValue, TheBoundsFollowTheInputsSize)
{
    const CompactBounds bounds{.values = 100000, .decodedBytes = 8 << 20};
    constexpr int kCards = 25000;
    QVariantList cards;
    cards.reserve(kCards);
    for (int i = 0; i < kCards; ++i)
        cards.append(QVariantMap{{"first name", QStringLiteral("First%1").arg(i)},
                                 {"last name", QStringLiteral("Last%1").arg(i)},
                                 {"phone", QStringLiteral("+49170%1").arg(i)},
                                 {"mail", QStringLiteral("a%1@b.org").arg(i)}});
    const QByteArray bytes = *compactValue(cards);
    const std::optional<CompactCost> cost = compactValueCost(bytes);
    ASSERT_TRUE(cost);
    ASSERT_GT(cost->values, bounds.values) << "past the fixed bound";
    QString error;
    const QVariant read = readStoredValue(bytes, &error, bounds);
    ASSERT_EQ(read.toList().size(), kCards) << error.toStdString();
    EXPECT_EQ(read.toList().last(), cards.last());
    // Without the input's share, the fixed bounds refuse it.
    CompactBounds fixed = bounds;
    fixed.inputBytesPerValue = 0;
    fixed.decodedPerInputByte = 0;
    error.clear();
    EXPECT_FALSE(readStoredValue(bytes, &error, fixed).isValid());
    EXPECT_FALSE(error.isEmpty());

    // As many values, two bytes each (texts of one character), and twice as
    // many empty lists of one byte each: refused before anything is built.
    const QByteArray texts = QByteArray("\xD9\xD9\xF7\x9a\x00\x03\x6e\xe8", 8) + QByteArray(2 * 225000, '\x61') /* "a" */;
    const QByteArray lists = QByteArray("\xD9\xD9\xF7\x9a\x00\x06\xdd\xd0", 8) + QByteArray(450000, '\x80');
    for (const QByteArray& crafted : {texts, lists}) {
        ASSERT_TRUE(compactValueCost(crafted));
        error.clear();
        EXPECT_FALSE(readStoredValue(crafted, &error, bounds).isValid());
        EXPECT_FALSE(error.isEmpty());
    }
    // Texts of three characters: four bytes a value, within the values an
    // input of that size may hold, but more than it may take once read.
    const QByteArray words = QByteArray("\xD9\xD9\xF7\x9a\x00\x04\x00\x00", 8) + QByteArray("\x63" "abc").repeated(1 << 18);
    EXPECT_FALSE(readStoredValue(words, &error, bounds).isValid());
    EXPECT_EQ(error, QStringLiteral("more than a stored value may take once read"));
}

// A map made of stored values and compact values already made reads back
// as the map of them all; the compact ones are taken over unread.
TEST(CompactValue, AMapTakesCompactValuesAsTheyAre)
{
    using platform::syncengine::compactMap;
    QVariantMap values;
    for (int i = 0; i < 30; ++i)
        values.insert(QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')), i);
    const QVariantList items{QVariantMap{{"name", "Ann"}}, QVariantMap{{"name", "Bo"}}};
    const std::optional<QByteArray> made = compactMap(values, {{"items", *compactValue(items)}});
    ASSERT_TRUE(made);
    QVariantMap whole = values;
    whole.insert("items", items);
    EXPECT_EQ(*made, *compactValue(whole)) << "as the whole map is written";
    EXPECT_EQ(readStoredValue(*made), QVariant(whole));
    // The small map's head, a compact value kept by a reader, and values
    // that are no compact value or cannot be stored.
    const QByteArray kept = readStoredValueLeaving(*compactValue(whole), {{"items"}, 0, true}).toMap().value("items").toByteArray();
    EXPECT_EQ(readStoredValue(*compactMap({{"a", 1}}, {{"items", kept}})), QVariant(QVariantMap{{"a", 1}, {"items", items}}));
    EXPECT_FALSE(compactMap({{"a", 1}}, {{"items", QByteArray("plain")}}));
    EXPECT_FALSE(compactMap({{"a", QVariant::fromValue(QPoint(1, 2))}}, {}));

    // A map made around a value a reader left where it lies: the value's
    // bytes between make the whole, and put in place of what was around it
    // they stay as they are, followed where the head's size moves them.
    using platform::syncengine::compactMapAround;
    using platform::syncengine::replaceAround;
    QByteArray stored = *compactValue(whole);
    CompactSpan at =
        readStoredValueLeaving(stored, {{"items"}, 0, false, true}).toMap().value("items").value<CompactSpan>();
    const std::optional<platform::syncengine::CompactMapAround> same = compactMapAround(values, "items");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->before + QByteArrayView(stored).sliced(at.from, at.size) + same->after, stored);
    QVariantMap changed = values;
    changed.insert("key05", "five");
    for (const QVariantMap& head : {changed, QVariantMap{{"a", "first"}, {"zz", QVariantList{1, 2, 3}}}, values}) {
        const std::optional<platform::syncengine::CompactMapAround> around = compactMapAround(head, "items");
        ASSERT_TRUE(around);
        ASSERT_TRUE(replaceAround(stored, at, *around));
        QVariantMap expected = head;
        expected.insert("items", items);
        EXPECT_EQ(stored, *compactValue(expected));
        EXPECT_EQ(readStoredSpan(stored, at), QVariant(items));
    }
    const QByteArray before = stored;
    for (CompactSpan outside : {CompactSpan{0, 4}, CompactSpan{at.from, stored.size()}, CompactSpan{at.from, 0}}) {
        EXPECT_FALSE(replaceAround(stored, outside, *same));
        EXPECT_EQ(stored, before);
    }
    QByteArray plain("plain bytes, long enough");
    EXPECT_FALSE(replaceAround(plain, at, *same));
    EXPECT_FALSE(compactMapAround({{"a", QVariant::fromValue(QPoint(1, 2))}}, "items"));
}

// A reader that leaves the bulk unbuilt gives the rest as readStoredValue
// does, the left lists and maps empty or in bytes that read back to them; a
// damaged or oversized value among the left ones still fails the whole.
TEST(CompactValue, ValuesLeftUnbuiltReadBackAndStillCountAgainstTheBounds)
{
    const QVariantMap entry{{"id", "A"}, {"records", QVariantMap{{"A", QVariantMap{{"name", "Ann"}}}}}, {"tags", QVariantList{1, 2}}};
    const QVariantMap state{{"files", QVariantMap{{"a.vcf", entry}, {"b.vcf", entry}}},
                            {"records", QVariantList{"top"}}, {"when", 5}};
    const QByteArray bytes = *compactValue(state);

    const QVariantMap kept = readStoredValueLeaving(bytes, {{"records", "tags"}, 2, true}).toMap();
    for (const QString& file : {"a.vcf", "b.vcf"}) {
        const QVariantMap read = kept.value("files").toMap().value(file).toMap();
        EXPECT_EQ(read.value("id"), "A");
        ASSERT_EQ(read.value("records").typeId(), QMetaType::QByteArray);
        EXPECT_EQ(readStoredValue(read.value("records").toByteArray()), entry.value("records"));
        EXPECT_EQ(readStoredValue(read.value("tags").toByteArray()), entry.value("tags"));
    }
    EXPECT_EQ(kept.value("records"), state.value("records")) << "only the maps at the depth asked leave values";

    // Spans: the values stay in the bytes read, and read back from there.
    const QVariantMap spanned = readStoredValueLeaving(bytes, {{"records", "tags"}, 2, false, true}).toMap();
    for (const QString& file : {"a.vcf", "b.vcf"}) {
        const QVariantMap read = spanned.value("files").toMap().value(file).toMap();
        EXPECT_EQ(read.value("id"), "A");
        const QVariant records = read.value("records");
        ASSERT_EQ(records.metaType(), QMetaType::fromType<CompactSpan>());
        EXPECT_EQ(readStoredSpan(bytes, records.value<CompactSpan>()), entry.value("records"));
        EXPECT_EQ(readStoredSpan(bytes, read.value("tags").value<CompactSpan>()), entry.value("tags"));
    }
    // Handed over: the files one by one, their left values left, and the
    // map itself empty; the rest of the value as before.
    QStringList taken;
    const platform::syncengine::CompactEntries entries{"files", [&](const QString& key, const QVariant& value) {
        taken.append(key);
        EXPECT_EQ(value.toMap().value("id"), "A");
        EXPECT_EQ(readStoredSpan(bytes, value.toMap().value("records").value<CompactSpan>()), entry.value("records"));
    }};
    const QVariantMap handed = readStoredValueLeaving(bytes, {{"records"}, 2, false, true}, nullptr, {}, &entries).toMap();
    EXPECT_EQ(taken, QStringList({"a.vcf", "b.vcf"}));
    EXPECT_EQ(handed.value("files"), QVariant(QVariantMap()));
    EXPECT_EQ(handed.value("records"), state.value("records"));
    EXPECT_EQ(handed.value("when"), 5);

    const CompactSpan first = spanned.value("files").toMap().value("a.vcf").toMap().value("records").value<CompactSpan>();
    for (const CompactSpan outside : {CompactSpan{first.from, bytes.size()}, CompactSpan{-1, 2}, CompactSpan{first.from, 0},
                                      CompactSpan{first.from, first.size - 1}}) {
        QString why;
        EXPECT_FALSE(readStoredSpan(bytes, outside, &why).isValid());
        EXPECT_FALSE(why.isEmpty());
    }

    const QVariantMap empty = readStoredValueLeaving(bytes, {{"files", "records"}}).toMap();
    EXPECT_EQ(empty.value("files"), QVariant(QVariantMap()));
    EXPECT_EQ(empty.value("records"), QVariant(QVariantList()));
    EXPECT_EQ(empty.value("when"), 5);

    const qint64 values = compactValueCost(bytes)->values;
    QString error;
    EXPECT_FALSE(readStoredValueLeaving(bytes, {{"files"}}, &error, CompactBounds{values - 1}).isValid());
    EXPECT_FALSE(error.isEmpty());
    QByteArray damaged = bytes;
    damaged[damaged.indexOf("Ann") - 1] = char(0x7f);   // the name's text runs to an end it never meets
    EXPECT_FALSE(readStoredValueLeaving(damaged, {{"files"}}).isValid());
    EXPECT_FALSE(readStoredValueLeaving(platform::plist::toXml(state), {{"files"}}).isValid()) << "compact form only";
}

// A reader that leaves values unbuilt counts the whole input first, as
// readStoredValue does: an input past its bounds, or damaged past the
// entries it hands over, builds nothing and hands no entry over (a small
// state file that unpacked to 128 MB of one-letter texts once cost 2 GB
// before it was refused).
TEST(CompactValue, AReaderThatLeavesValuesCountsTheWholeInputBeforeItBuildsAny)
{
    QVariantMap files;
    for (int i = 0; i < 100; ++i)
        files.insert(QStringLiteral("c%1.vcf").arg(i), QVariantMap{{"id", i}, {"records", QVariantMap{{"A", i}}}});
    // "texts" sorts after "files": its values are read after the entries.
    const QVariantMap state{{"files", files}, {"texts", QVariantList(50000, QStringLiteral("a"))}};
    const QByteArray bytes = *compactValue(state);
    const qint64 values = compactValueCost(bytes)->values;
    int taken = 0;
    const platform::syncengine::CompactEntries entries{"files", [&](const QString&, const QVariant&) { ++taken; }};
    const platform::syncengine::CompactLeftValues left{{"records"}, 2, false, true};

    QString error;
    EXPECT_FALSE(readStoredValueLeaving(bytes, left, &error, CompactBounds{values - 1}, &entries).isValid());
    EXPECT_EQ(error, QStringLiteral("more values than a stored value may hold"));
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(readStoredValueLeaving(bytes, left, &error, CompactBounds{values, 1 << 20}, &entries).isValid());
    EXPECT_EQ(error, QStringLiteral("more than a stored value may take once read"));
    EXPECT_EQ(taken, 0);
    QByteArray damaged = bytes;
    damaged.chop(1);
    EXPECT_FALSE(readStoredValueLeaving(damaged, left, &error, {}, &entries).isValid());
    EXPECT_EQ(taken, 0);

    const QVariantMap read = readStoredValueLeaving(bytes, left, &error, CompactBounds{values}, &entries).toMap();
    EXPECT_EQ(taken, 100);
    EXPECT_EQ(read.value("texts").toList().size(), 50000);
}

} // namespace
