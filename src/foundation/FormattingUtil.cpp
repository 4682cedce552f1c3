/*
 * Turns numbers, dates, paths and loosely typed values into short texts. The display methods
 * choose a phrase by thresholds, look it up through phrase() or a count-aware variant, and let
 * stringWithFormat fill in the values. Because the table may return a translated format, that
 * formatter takes its arguments as a list of QVariants instead of C varargs. The duration methods
 * use integer division, so smaller units are dropped, not rounded up. The functions after the
 * class serve dates, vCard values and backslash escapes, and keep no state between calls.
 */
#include "foundation/FormattingUtil.h"

#include "foundation/ObjectDescription.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "platform/Localization.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

// Phrases of the string table; each is its own key.
constexpr const char* kBytesFormat = "%ld Bytes";
constexpr const char* kKBFormat = "%@ KB";
constexpr const char* kMBFormat = "%@ MB";
constexpr const char* kGBFormat = "%@ GB";
constexpr const char* kBitsFormat = "%ld bits";
constexpr const char* kKbitFormat = "%@ kbit";
constexpr const char* kMbitFormat = "%@ Mbit";
constexpr const char* kGbitFormat = "%@ Gbit";
constexpr const char* kPerSecondFormat = "%@/s";
constexpr const char* kMinutesSecondsFormat = "%d:%02d";
constexpr const char* kHoursFormat = "%dh.%02d:%02d";
constexpr const char* kDaysFormat = "%dd %dh.%02d:%02d";
constexpr const char* kMoreThanDays = "more than %d days";
constexpr const char* kHours = "%d hours";
constexpr const char* kHoursAndMinutes = "%d hours and %d minutes";
constexpr const char* kSeconds = "%d seconds";
constexpr const char* kMinutes = "%d minutes";
constexpr const char* kLooseHoursMinutes = "%2dh:%2dmin";
constexpr const char* kLooseMinutes = "%2d minutes";
constexpr const char* kAroundOneMinute = "around one minute";
constexpr const char* kLessThanAMinute = "less than a minute";
constexpr const char* kHalfAMinute = "half a minute";
constexpr const char* kLessThan20Secs = "less than 20 secs";
constexpr const char* kLessThan10Secs = "less than 10 secs";
constexpr const char* kNearlyDone = "nearly done";
constexpr const char* kRemaining = "Remaining: %@";
constexpr const char* kAtExactTime = "At exact time";
constexpr const char* kMinutesBefore = "%d minutes before";
constexpr const char* kMinutesAfter = "%d minutes after";
constexpr const char* kHoursBefore = "%d hours before";
constexpr const char* kHoursAfter = "%d hours after";
constexpr const char* kHoursMinutesBefore = "%d hours and %d minutes before";
constexpr const char* kHoursMinutesAfter = "%d hours and %d minutes after";
constexpr const char* kDaysBefore = "%d days before";
constexpr const char* kDaysAfter = "%d days after";
constexpr const char* kDaysHoursBefore = "%d days and %d hours before";
constexpr const char* kDaysHoursAfter = "%d days and %d hours after";
constexpr const char* kFile = "file";
constexpr const char* kFiles = "files";
constexpr const char* kNewFile = "new file";
constexpr const char* kNewFiles = "new files";

// Texts that are not phrases.
constexpr const char* kCountFormat = "%ld %@";
constexpr const char* kPreviewPrefix = "p_";
constexpr const char* kMirrorExtension = ".dzmir";

QString phrase(const char* key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

QString phrase(const char* key, const QVariantList& arguments)
{
    return FormattingUtil::stringWithFormat(phrase(key), arguments);
}

// A phrase of one count, in its singular form for 1.
QString countPhrase(const char* key, qlonglong count)
{
    return FormattingUtil::stringWithFormat(platform::localizedCountString(QString::fromUtf8(key), count), {count});
}

// A phrase of two counts, each in its singular form for 1.
QString twoCountPhrase(const char* key, qlonglong first, qlonglong second)
{
    return FormattingUtil::stringWithFormat(
        platform::localizedCountsString(QString::fromUtf8(key), {first, second}), {first, second});
}

// One decimal in the user's locale, without grouping: the number
// formatter's "0.0".
QString oneDecimal(double value)
{
    // The option changes this local copy alone, not the application's default locale. It keeps
    // 2000.0 from being written as 2,000.0 in en_US.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 1);
}

struct AmountUnits {
    const char* base;
    const char* kilo;
    const char* mega;
    const char* giga;
};

// With limit 1023 and divisor 1024, 1022 stays "1022 Bytes", 1023 is scaled to 0.999 and shown as
// "1.0 KB", and 1048576 passes two divisions to "1.0 MB". The giga step has no upper limit, and
// negative values stay in the base unit.
QString amount(qint64 value, double limit, double divisor, const AmountUnits& units)
{
    if (value < limit)
        return phrase(units.base, {static_cast<qlonglong>(value)});
    double scaled = static_cast<double>(value) / divisor;
    if (scaled < limit)
        return phrase(units.kilo, {oneDecimal(scaled)});
    scaled /= divisor;
    if (scaled < limit)
        return phrase(units.mega, {oneDecimal(scaled)});
    return phrase(units.giga, {oneDecimal(scaled / divisor)});
}

constexpr AmountUnits kByteUnits{kBytesFormat, kKBFormat, kMBFormat, kGBFormat};
constexpr AmountUnits kBitUnits{kBitsFormat, kKbitFormat, kMbitFormat, kGbitFormat};

// Exactly 1 takes the singular word; 0 takes the plural, as in "0 files".
QString count(long n, const char* one, const char* many)
{
    return FormattingUtil::stringWithFormat(QString::fromUtf8(kCountFormat),
                                            {static_cast<qlonglong>(n), phrase(n == 1 ? one : many)});
}

// Dates are printed in their own zone with the caller's pattern, which does not affect the other
// types. An invalid variant and a variant holding an invalid date both give a null string.
QString stringFromObject(const QVariant& object, const QString& dateFormat)
{
    if (!object.isValid())
        return {};
    switch (object.metaType().id()) {
    case QMetaType::QString:
        return object.toString();
    case QMetaType::QDateTime: {
        const QDateTime date = object.toDateTime();
        return date.isValid() ? date.toString(dateFormat) : QString();
    }
    case QMetaType::QUrl:
        return object.toUrl().toString(QUrl::FullyEncoded);
    default:
        return objectDescription(object);
    }
}

// One %-specifier of a format, parsed from the character after '%'.
struct Specifier {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    char conversion = 0;     // 'd', 'u', '@', '%' or 0 when not understood
    qsizetype length = 0;    // characters after the '%'
};

// Reads flags, width, size letters and conversion in that order. For "%02d" it returns zeroPad,
// width 2, conversion 'd' and length 3. For "%.1f" the '.' is not understood, so length is 1 and
// the caller copies "%." and then "1f" as plain text.
Specifier parseSpecifier(const QString& format, qsizetype start)
{
    Specifier spec;
    qsizetype i = start;
    const qsizetype size = format.size();
    for (; i < size; ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('-'))
            spec.leftAlign = true;
        else if (c == QLatin1Char('0'))
            spec.zeroPad = true;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('+') && c != QLatin1Char('#'))
            break;
    }
    // The bound keeps the width below 10000, so a long run of digits in a format cannot overflow
    // the int.
    for (; i < size && format.at(i).isDigit() && spec.width < 1000; ++i)
        spec.width = spec.width * 10 + format.at(i).digitValue();
    // Size letters are skipped because the QVariant carries its own type; "%d", "%ld" and "%lld"
    // act alike.
    while (i < size && (format.at(i) == QLatin1Char('l') || format.at(i) == QLatin1Char('h')
                        || format.at(i) == QLatin1Char('q')))
        ++i;
    if (i < size) {
        switch (format.at(i).unicode()) {
        case 'd':
        case 'i':
            spec.conversion = 'd';
            break;
        case 'u':
            spec.conversion = 'u';
            break;
        case '@':
        case 's':
            spec.conversion = '@';
            break;
        case '%':
            spec.conversion = '%';
            break;
        default:
            break;
        }
        // An unknown character is counted too, so the caller copies it along with the rest of the
        // specifier.
        ++i;
    }
    spec.length = i - start;
    return spec;
}

// Text wider than the field is not cut. The '-' flag wins over '0', and zeros go between sign and
// digits: -5 in "%03d" becomes "-05". Text for %@ is filled with spaces even when '0' is set.
QString padded(QString text, const Specifier& spec)
{
    if (text.size() >= spec.width)
        return text;
    const qsizetype missing = spec.width - text.size();
    if (spec.leftAlign)
        return text + QString(missing, QLatin1Char(' '));
    if (spec.zeroPad && spec.conversion != '@') {
        const bool negative = text.startsWith(QLatin1Char('-'));
        return (negative ? QStringLiteral("-") : QString()) + QString(missing, QLatin1Char('0'))
            + text.mid(negative ? 1 : 0);
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

} // namespace

QString FormattingUtil::stringWithFormat(const QString& format, const QVariantList& arguments)
{
    QString result;
    result.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%') || i + 1 >= format.size()) {
            result.append(format.at(i));
            continue;
        }
        const Specifier spec = parseSpecifier(format, i + 1);
        if (spec.conversion == 0) {
            result.append(QStringView(format).mid(i, 1 + spec.length));
        } else if (spec.conversion == '%') {
            result.append(QLatin1Char('%'));
        } else if (next < arguments.size()) {
            // Values are taken strictly in order; "%%" and unknown specifiers use up none.
            // Inserted text is not scanned again, so a '%' inside a value stays as it is.
            const QVariant& argument = arguments.at(next++);
            QString text;
            if (spec.conversion == 'd')
                text = QString::number(argument.toLongLong());
            else if (spec.conversion == 'u')
                text = QString::number(argument.toULongLong());
            else
                text = objectDescription(argument);
            result.append(padded(text, spec));
        }
        // This lands on the specifier's last character; the loop's own step moves past it.
        i += spec.length;
    }
    return result;
}

QString FormattingUtil::displayableDataAmount(qint64 bytes)
{
    return amount(bytes, 1023, 1024, kByteUnits);
}

QString FormattingUtil::displayableFileSystemDataAmount(qint64 bytes)
{
    return amount(bytes, 1000, 1000, kByteUnits);
}

QString FormattingUtil::displayableDataAmountInBits(qint64 bits)
{
    return amount(bits, 1023, 1024, kBitUnits);
}

QString FormattingUtil::displayableSpeed(long bytesPerSecond)
{
    return phrase(kPerSecondFormat, {displayableDataAmount(bytesPerSecond)});
}

QString FormattingUtil::displayableSpeedInBitsPerSec(long bitsPerSecond)
{
    return phrase(kPerSecondFormat, {displayableDataAmountInBits(bitsPerSecond)});
}

QString FormattingUtil::displayableDuration(long seconds)
{
    const qlonglong s = seconds;
    // Under an hour the format is used without a table lookup: 75 gives "1:15".
    if (s <= 3599)
        return stringWithFormat(QString::fromUtf8(kMinutesSecondsFormat), {s / 60, s % 60});
    if (s <= 86399)
        return phrase(kHoursFormat, {s / 3600, (s % 3600) / 60, s % 60});
    // Each unit is the remainder of the next larger one: 90061 seconds give "1d 1h.01:01".
    return phrase(kDaysFormat, {s / 86400, (s % 86400) / 3600, (s % 3600) / 60, s % 60});
}

QString FormattingUtil::makeTimeString(int seconds)
{
    // Detail falls as the time grows: 259200 gives "more than 3 days", 25140 (6 h 59 min) gives "6
    // hours", and 3900 gives hours and minutes.
    const int days = seconds / 86400;
    if (days >= 3)
        return phrase(kMoreThanDays, {days});
    const int hours = seconds / 3600;
    if (hours >= 6)
        return phrase(kHours, {hours});
    if (hours >= 1)
        return twoCountPhrase(kHoursAndMinutes, hours, (seconds % 3600) / 60);
    // 120 is still shown in seconds and 121 becomes 2 minutes, so the minutes phrase below is not
    // reached with 1 and needs no singular.
    if (seconds < 121)
        return countPhrase(kSeconds, seconds);
    return phrase(kMinutes, {seconds / 60});
}

QString FormattingUtil::makeLooselyTimeString(int seconds)
{
    // The tests run from long to short, so each one relies on the larger ranges being gone. 48
    // hours still reads "48 hours"; 49 is divided by 24 to "more than 2 days". Negative input
    // falls through to "nearly done".
    const int hours = seconds / 3600;
    if (hours >= 49)
        return phrase(kMoreThanDays, {hours / 24});
    if (hours >= 6)
        return phrase(kHours, {hours});
    // The width of 2 fills with spaces: 3900 seconds give " 1h: 5min".
    if (hours >= 1)
        return phrase(kLooseHoursMinutes, {hours, (seconds % 3600) / 60});
    if (seconds >= 121)
        return phrase(kLooseMinutes, {seconds / 60});
    if (seconds >= 56)
        return phrase(kAroundOneMinute);
    if (seconds >= 36)
        return phrase(kLessThanAMinute);
    if (seconds >= 21)
        return phrase(kHalfAMinute);
    if (seconds >= 11)
        return phrase(kLessThan20Secs);
    if (seconds >= 6)
        return phrase(kLessThan10Secs);
    return phrase(kNearlyDone);
}

QString FormattingUtil::makeRemainTimeString(int seconds)
{
    return phrase(kRemaining, {makeLooselyTimeString(seconds)});
}

QString FormattingUtil::displayableTimeDifference(long seconds)
{
    if (seconds == 0)
        return phrase(kAtExactTime);
    // The sign is kept in before and dropped from the amount, so both directions share the same
    // thresholds.
    const qlonglong a = std::llabs(static_cast<qlonglong>(seconds));
    const qlonglong minutes = a / 60;
    const qlonglong hours = a / 3600;
    const bool before = seconds < 0;
    // Below three days, -5400 is 90 minutes before, 10800 is 3 hours after, and 12600 is 3 hours
    // and 30 minutes after. Up to 120 minutes no hours are used, so the whole-hour phrase starts
    // at 3 and needs no singular.
    if (hours / 24 < 3) {
        if (minutes < 121)
            return countPhrase(before ? kMinutesBefore : kMinutesAfter, minutes);
        if (minutes % 60 == 0)
            return phrase(before ? kHoursBefore : kHoursAfter, {hours});
        return twoCountPhrase(before ? kHoursMinutesBefore : kHoursMinutesAfter, hours, minutes % 60);
    }
    // From three days on, leftover minutes are dropped: 266400 seconds are 74 hours, so 3 days and
    // 2 hours.
    const qlonglong days = hours / 24;
    if (hours % 24 == 0)
        return phrase(before ? kDaysBefore : kDaysAfter, {days});
    return twoCountPhrase(before ? kDaysHoursBefore : kDaysHoursAfter, days, hours % 24);
}

QString FormattingUtil::fileCount(long n)
{
    return count(n, kFile, kFiles);
}

QString FormattingUtil::newFilesCount(long n)
{
    return count(n, kNewFile, kNewFiles);
}

QString FormattingUtil::PosixPathToFilePath(const QString& url)
{
    if (url.isNull())
        return {};
    QString path = QUrl(url).path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString FormattingUtil::SystemPathToPosixPath(const QString& path)
{
    if (path.isNull())
        return {};
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString FormattingUtil::localPathToPreviewFileName(const QString& path)
{
    return QString::fromUtf8(kPreviewPrefix) + lastPathComponent(path);
}

QString FormattingUtil::makeMirrorFileName(const QString& name, const QString& serNo)
{
    return name + QLatin1Char('-') + serNo + QString::fromUtf8(kMirrorExtension);
}

QString FormattingUtil::makeTempDataFileName(const QString& name, const QString& serNo)
{
    return name + QLatin1Char('-') + serNo;
}

QString localizedDateText(const QDateTime& date, DateForm form, bool dayOnly)
{
    if (!date.isValid())
        return {};
    const QLocale locale;
    // The pattern is edited, not the finished text, so the locale still supplies the short names
    // and the order of the parts.
    QString day = locale.dateFormat(form == DateForm::Long ? QLocale::LongFormat : QLocale::ShortFormat);
    if (form == DateForm::Long) {
        // The long form with the short names: "dddd" and "MMMM" are 4 letters
        // of their kind at most once each.
        day.replace(QLatin1String("dddd"), QLatin1String("ddd"));
        day.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    }
    if (dayOnly)
        return locale.toString(date.date(), day);
    return locale.toString(date, day + QStringLiteral(", ") + locale.timeFormat(QLocale::ShortFormat));
}

QDateTime highNoonGMTDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // The date part is taken without conversion to UTC: 23:30 on the 14th at UTC-5 gives noon on
    // the 14th, though UTC is already on the 15th. Noon UTC falls on the same day in zones less
    // than 12 hours from UTC.
    return QDateTime(date.date(), QTime(12, 0), Qt::UTC);
}

QString makeStringFromObject(const QVariant& object)
{
    return stringFromObject(object, QStringLiteral("yyyyMMdd'T'HHmmss"));
}

QString makeNoTimeStringFromObject(const QVariant& object)
{
    return stringFromObject(object, QStringLiteral("yyyyMMdd'T'"));
}

QString makeBirthdayStringFromObject(const QVariant& object)
{
    // The time is quoted literal text, so it is the same whatever time the value holds.
    return stringFromObject(object, QStringLiteral("yyyy-MM-dd' 12:00:00 +0000'"));
}

bool equalVXDataItems(const QString& a, const QString& b)
{
    // The same lines in another order have the same total length, so differing sizes settle the
    // answer before any splitting.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QString separator = QStringLiteral("\r\n");
    QStringList linesA = a.split(separator);
    QStringList linesB = b.split(separator);
    if (linesA.size() != linesB.size())
        return false;
    // Equal as multisets: the same lines, each as often, in any order.
    std::sort(linesA.begin(), linesA.end());
    std::sort(linesB.begin(), linesB.end());
    return linesA == linesB;
}

QString expandBackSlashCodes(const QString& text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString result;
    result.reserve(text.size());
    // One pass means produced characters are not read again: two backslashes followed by n give a
    // backslash and the letter n, not a line feed.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            result.append(c);
            continue;
        }
        if (++i >= text.size())
            break;
        switch (text.at(i).unicode()) {
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        default:
            result.append(text.at(i));
            break;
        }
    }
    return result;
}
