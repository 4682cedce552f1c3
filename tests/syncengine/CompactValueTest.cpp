#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"

#include <QDateTime>
#include <QPoint>

#include <gtest/gtest.h>

#include <limits>

using platform::syncengine::compactValue;
using platform::syncengine::readStoredValue;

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
    EXPECT_EQ(readStoredValue(bytes, nullptr, 5), value);
    QString error;
    EXPECT_FALSE(readStoredValue(bytes, &error, 4).isValid());
    EXPECT_EQ(error, QStringLiteral("more values than a stored value may hold"));

    // A list of a million nulls is a megabyte, and within the bound.
    const QByteArray nulls = QByteArray("\xD9\xD9\xF7\x9a\x00\x0f\x42\x40", 8) + QByteArray(1000000, '\xf6');
    EXPECT_EQ(readStoredValue(nulls).toList().size(), 1000000);
    EXPECT_FALSE(readStoredValue(nulls, nullptr, 1000000).isValid());
}

} // namespace
