/*
 * Pins down the exact texts made from byte counts, speeds, dates, durations, counts and paths, and
 * the string helpers for format strings, vCard-like data and backslash codes. Most tests are
 * tables of input and expected text, with values picked on both sides of a limit where the wording
 * or unit changes. Tests whose result depends on the user's language create a PinnedLocale first,
 * and it must stay in scope while the texts are made. Spaces and punctuation in the expected texts
 * count, since whole strings are compared.
 */
#include "foundation/FormattingUtil.h"
#include "PinnedLocale.h"

#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

struct AmountCase {
    qint64 value;
    const char* expected;
};

} // namespace

// The unit changes at 1023 although the divisor is 1024, so 1023 bytes are 0.999 KB and print as
// 1.0 KB. GB is the largest unit, which is why 5 * 1024 GB stays 5120.0 GB.
TEST(FormattingUtil, DataAmountSwitchesUnitsAt1023)
{
    const AmountCase cases[] = {
        {0, "0 bytes"},
        {1022, "1022 bytes"},
        {1023, "1.0 KB"},
        {1536, "1.5 KB"},
        {1023 * 1024 - 1, "1023.0 KB"}, // 1022.999 KB still below the limit
        {1023 * 1024, "1.0 MB"},
        {qint64(1023) * 1024 * 1024, "1.0 GB"},
        {qint64(5) * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormattingUtil::displayableDataAmount(c.value), QString::fromUtf8(c.expected)) << c.value;
}

TEST(FormattingUtil, FileSystemAmountAndBitsAndSpeeds)
{
    // File system amounts step by 1000, so 2500000 bytes are 2.5 MB. The bit and speed forms below
    // step by 1024 and change unit at 1023, like the plain amounts.
    EXPECT_EQ(FormattingUtil::displayableFileSystemDataAmount(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(FormattingUtil::displayableFileSystemDataAmount(1000), QStringLiteral("1.0 KB"));
    EXPECT_EQ(FormattingUtil::displayableFileSystemDataAmount(2500000), QStringLiteral("2.5 MB"));
    EXPECT_EQ(FormattingUtil::displayableFileSystemDataAmount(1000000000), QStringLiteral("1.0 GB"));
    EXPECT_EQ(FormattingUtil::displayableDataAmountInBits(1022), QStringLiteral("1022 bits"));
    EXPECT_EQ(FormattingUtil::displayableDataAmountInBits(1023), QStringLiteral("1.0 kbit"));
    EXPECT_EQ(FormattingUtil::displayableSpeed(2048), QStringLiteral("2.0 KB/s"));
    EXPECT_EQ(FormattingUtil::displayableSpeedInBitsPerSec(1048576), QStringLiteral("1.0 Mbit/s"));
}

// Amounts are written with the user's decimal sign.
TEST(FormattingUtil, DataAmountsFollowTheLocale)
{
    PinnedLocale german("de_DE");
    EXPECT_EQ(FormattingUtil::displayableDataAmount(1536), QStringLiteral("1,5 KB"));
    EXPECT_EQ(FormattingUtil::displayableDataAmount(1047551), QStringLiteral("1023,0 KB"));
    // This object is created while the German one is still in scope, and the locale set last is
    // the one in force. C++ destroys the two in reverse order.
    PinnedLocale english("en_US");
    EXPECT_EQ(FormattingUtil::displayableDataAmount(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(FormattingUtil::displayableDataAmount(1047551), QStringLiteral("1023.0 KB"));
}

TEST(FormattingUtil, LocalizedDatesFollowTheLocale)
{
    // The locale decides field order, the decimal and date signs, and 12 or 24 hour time. A third
    // argument of true leaves out the time, and an invalid date gives an empty text.
    const QDateTime when(QDate(2026, 12, 14), QTime(9, 5));
    PinnedLocale english("en_US");
    EXPECT_EQ(localizedDateText(when, DateForm::Long), QStringLiteral("Mon, Dec 14, 2026, 9:05 AM"));
    EXPECT_EQ(localizedDateText(when, DateForm::Short), QStringLiteral("12/14/26, 9:05 AM"));
    EXPECT_EQ(localizedDateText(when, DateForm::Short, true), QStringLiteral("12/14/26"));
    EXPECT_EQ(localizedDateText(QDateTime(), DateForm::Long), QString());
    PinnedLocale german("de_DE");
    EXPECT_EQ(localizedDateText(when, DateForm::Long, true), QStringLiteral("Mo., 14. Dez. 2026"));
    EXPECT_EQ(localizedDateText(when, DateForm::Short), QStringLiteral("14.12.26, 09:05"));
}

// Hours appear from 3600 seconds on, and once there are days the hours are shown even when 0.
// 90061 is 86400 + 3600 + 60 + 1, hence "1d 1h.01:01".
TEST(FormattingUtil, DisplayableDuration)
{
    EXPECT_EQ(FormattingUtil::displayableDuration(0), QStringLiteral("0:00"));
    EXPECT_EQ(FormattingUtil::displayableDuration(3599), QStringLiteral("59:59"));
    EXPECT_EQ(FormattingUtil::displayableDuration(3600), QStringLiteral("1h.00:00"));
    EXPECT_EQ(FormattingUtil::displayableDuration(86399), QStringLiteral("23h.59:59"));
    EXPECT_EQ(FormattingUtil::displayableDuration(86400), QStringLiteral("1d 0h.00:00"));
    EXPECT_EQ(FormattingUtil::displayableDuration(90061), QStringLiteral("1d 1h.01:01"));
}

// Up to and including 120 the value stays in seconds. From 121 on whole minutes are used and the
// rest is dropped, so 121 gives 2 minutes. Exactly three days already reads as "more than 3 days".
TEST(FormattingUtil, MakeTimeString)
{
    EXPECT_EQ(FormattingUtil::makeTimeString(120), QStringLiteral("120 seconds"));
    EXPECT_EQ(FormattingUtil::makeTimeString(1), QStringLiteral("1 second"));
    EXPECT_EQ(FormattingUtil::makeTimeString(121), QStringLiteral("2 minutes"));
    EXPECT_EQ(FormattingUtil::makeTimeString(3660), QStringLiteral("1 hour and 1 minute"));
    EXPECT_EQ(FormattingUtil::makeTimeString(3720), QStringLiteral("1 hour and 2 minutes"));
    EXPECT_EQ(FormattingUtil::makeTimeString(2 * 3600 + 60), QStringLiteral("2 hours and 1 minute"));
    EXPECT_EQ(FormattingUtil::makeTimeString(2 * 3600 + 120), QStringLiteral("2 hours and 2 minutes"));
    EXPECT_EQ(FormattingUtil::makeTimeString(6 * 3600), QStringLiteral("6 hours"));
    EXPECT_EQ(FormattingUtil::makeTimeString(3 * 86400), QStringLiteral("more than 3 days"));
}

// The leading spaces in " 2 minutes" and " 1h: 5min" belong to the expected text. Minutes are cut
// and not rounded, so 3599 seconds give 59, and 48 hours are still written as hours while 49
// become "more than 2 days".
TEST(FormattingUtil, MakeLooselyTimeString)
{
    const std::pair<int, const char*> cases[] = {
        {0, "nearly done"},
        {6, "less than 10 secs"},
        {11, "less than 20 secs"},
        {21, "half a minute"},
        {36, "less than a minute"},
        {56, "around one minute"},
        {120, "around one minute"},
        {121, " 2 minutes"},
        {3599, "59 minutes"},
        {3600 + 5 * 60, " 1h: 5min"},
        {6 * 3600, "6 hours"},
        {48 * 3600, "48 hours"},
        {49 * 3600, "more than 2 days"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(FormattingUtil::makeLooselyTimeString(seconds), QString::fromUtf8(expected)) << seconds;
    EXPECT_EQ(FormattingUtil::makeRemainTimeString(0), QStringLiteral("Remaining: nearly done"));
}

// The sign picks the word: negative is before, positive is after, and 0 has its own text. Division
// drops the seconds, so 59 gives 0 minutes. Hours start at 121 minutes and days at 72 hours: 71
// hours and 59 minutes, or 259140 seconds, is the last full minute still told in hours.
TEST(FormattingUtil, DisplayableTimeDifference)
{
    const std::pair<long, const char*> cases[] = {
        {0, "At exact time"},
        {59, "0 minutes after"},
        {-5400, "90 minutes before"},
        {-60, "1 minute before"},
        {119, "1 minute after"},
        {7200, "120 minutes after"},
        {7259, "120 minutes after"}, // minutes up to 120 stay minutes
        {7260, "2 hours and 1 minute after"},
        {-7260, "2 hours and 1 minute before"},
        {7320, "2 hours and 2 minutes after"},
        {10800, "3 hours after"},
        {-(71 * 3600 + 60 * 59), "71 hours and 59 minutes before"},
        {-259200, "3 days before"},
        {259200 + 7200, "3 days and 2 hours after"},
        {259200 + 3600, "3 days and 1 hour after"},
        {-(259200 + 3600), "3 days and 1 hour before"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(FormattingUtil::displayableTimeDifference(seconds), QString::fromUtf8(expected)) << seconds;
}

// Only 1 takes the singular, so 0 reads "0 files". The mirror name is the temporary data name plus
// the .dzmir suffix.
TEST(FormattingUtil, CountsAndFileNames)
{
    EXPECT_EQ(FormattingUtil::fileCount(1), QStringLiteral("1 file"));
    EXPECT_EQ(FormattingUtil::fileCount(0), QStringLiteral("0 files"));
    EXPECT_EQ(FormattingUtil::newFilesCount(1), QStringLiteral("1 new file"));
    EXPECT_EQ(FormattingUtil::newFilesCount(3), QStringLiteral("3 new files"));
    EXPECT_EQ(FormattingUtil::localPathToPreviewFileName(QStringLiteral("/a/b/photo.jpg")), QStringLiteral("p_photo.jpg"));
    EXPECT_EQ(FormattingUtil::makeMirrorFileName(QStringLiteral("KG800"), QStringLiteral("3541")),
              QStringLiteral("KG800-3541.dzmir"));
    EXPECT_EQ(FormattingUtil::makeTempDataFileName(QStringLiteral("KG800"), QStringLiteral("3541")),
              QStringLiteral("KG800-3541"));
}

TEST(FormattingUtil, PathsAndFileUrls)
{
    // The path holds a space and a '#' on purpose. An unescaped '#' would start a URL fragment and
    // cut off "1.txt", so it has to become %23 for the way back to give the same path.
    const QString path = QStringLiteral("/home/me/My Phone/a#1.txt");
    const QString url = FormattingUtil::SystemPathToPosixPath(path);
    EXPECT_EQ(url, QStringLiteral("file:///home/me/My%20Phone/a%231.txt"));
    EXPECT_EQ(FormattingUtil::PosixPathToFilePath(url), path);
    EXPECT_TRUE(FormattingUtil::SystemPathToPosixPath(QString()).isNull());
    EXPECT_TRUE(FormattingUtil::PosixPathToFilePath(QString()).isNull());
}

// Values are used up from left to right, and a known specifier with no value left prints nothing.
// In "%d %d %s %z" with one value, the 1 is followed by the three literal spaces, then the unknown
// %z as it stands.
TEST(FormattingUtil, StringWithFormatIsSafeAgainstFaultyFormats)
{
    using F = FormattingUtil;
    EXPECT_EQ(F::stringWithFormat(QStringLiteral("%d:%02d|%2d|%-3d|%ld %@"), {5, 7, 3, 4, 12, QStringLiteral("x")}),
              QStringLiteral("5:07| 3|4  |12 x"));
    // A doubled percent sign uses up no value, so -7 still belongs to %d.
    EXPECT_EQ(F::stringWithFormat(QStringLiteral("100%% %d"), {-7}), QStringLiteral("100% -7"));
    // More specifiers than values, and an unknown one: nothing is read past the values.
    EXPECT_EQ(F::stringWithFormat(QStringLiteral("%d %d %s %z"), {1}), QStringLiteral("1   %z"));
    // The sign counts towards the width of 3, which leaves room for a single padding zero.
    EXPECT_EQ(F::stringWithFormat(QStringLiteral("%03d"), {-5}), QStringLiteral("-05"));
}

TEST(FormattingUtil, ObjectStrings)
{
    // The zone is one hour east of UTC. The compact forms write the local clock time unconverted,
    // while the birthday form keeps the calendar day and puts the time at noon UTC.
    const QDateTime local(QDate(2009, 3, 14), QTime(17, 5, 9), QTimeZone(3600));
    EXPECT_EQ(makeStringFromObject(local), QStringLiteral("20090314T170509"));
    EXPECT_EQ(makeNoTimeStringFromObject(local), QStringLiteral("20090314T"));
    EXPECT_EQ(makeBirthdayStringFromObject(local), QStringLiteral("2009-03-14 12:00:00 +0000"));
    EXPECT_TRUE(makeStringFromObject(QVariant()).isNull());
    EXPECT_EQ(makeStringFromObject(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(makeStringFromObject(QUrl(QStringLiteral("http://example.org/a b"))),
              QStringLiteral("http://example.org/a%20b"));
    EXPECT_EQ(makeStringFromObject(42), QStringLiteral("42"));

    // Late evening in a zone east of UTC stays on its own calendar day.
    const QDateTime lateEvening(QDate(2009, 3, 14), QTime(23, 30), QTimeZone(2 * 3600));
    EXPECT_EQ(highNoonGMTDate(lateEvening), QDateTime(QDate(2009, 3, 14), QTime(12, 0), QTimeZone::utc()));
    EXPECT_FALSE(highNoonGMTDate(QDateTime()).isValid());
}

// Lines may come in another order, but each must occur equally often in both texts.
TEST(FormattingUtil, EqualVXDataItemsComparesLinesAsMultisets)
{
    const QString a = QStringLiteral("BEGIN:VCARD\r\nTEL:1\r\nTEL:1\r\nN:X\r\nEND:VCARD");
    const QString reordered = QStringLiteral("BEGIN:VCARD\r\nN:X\r\nTEL:1\r\nEND:VCARD\r\nTEL:1");
    EXPECT_TRUE(equalVXDataItems(a, a));
    EXPECT_TRUE(equalVXDataItems(a, reordered));
    // Same set of lines, same length and line count, different multiplicities.
    EXPECT_FALSE(equalVXDataItems(QStringLiteral("A\r\nA\r\nB"), QStringLiteral("A\r\nB\r\nB")));
    // Both texts are four characters long, yet a bare line feed does not stand in for the CR LF
    // pair.
    EXPECT_FALSE(equalVXDataItems(QStringLiteral("A\r\nB"), QStringLiteral("A\nB\n")));
    // Null texts are not equal even to each other, unlike the empty but non-null texts in the next
    // check.
    EXPECT_FALSE(equalVXDataItems(QString(), QString()));
    EXPECT_TRUE(equalVXDataItems(QStringLiteral(""), QStringLiteral("")));
}

// A backslash before an unknown character is dropped and the character kept, and a lone one at the
// end vanishes. The C++ literals double each backslash, so "a\\\\b" is a text with two of them
// that shrinks to one.
TEST(FormattingUtil, ExpandBackSlashCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\\nb", "a\nb"},
        {"\\r\\t\\n", "\r\t\n"},
        {"a\\\\b", "a\\b"},
        {"\\x", "x"},
        {"end\\", "end"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(expandBackSlashCodes(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_TRUE(expandBackSlashCodes(QString()).isNull());
}
