/*
 * Reads recurrence rules, alarms and durations of calendar text into the maps an item stores under
 * its calendar keys. recurrenceForRule chooses a reader by the form of the rule, "FREQ=" parts or
 * the letter codes of vCalendar 1.0, and the readers fill the same keys, so later code need not
 * know the form. Durations pass through durationParts, whose signed and limited parts serve as
 * seconds, as normalized text or as a date offset. Input that cannot be read gives an empty result
 * or leaves the caller's value as it was.
 */
#include "formats/RecurrenceAlarmValues.h"

#include "formats/FormatsLog.h"
#include "foundation/QuorNSStringCompareAdds.h"
#include "platform/Values.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <climits>

using namespace calendarkey;

namespace {

constexpr qsizetype kLocalDateLength = 15;    // YYYYMMDDTHHMMSS
// The most of each part of a duration (the days of weeks and days together),
// so that the duration in seconds stays far within 64 bits.
constexpr qint64 kDurationPartLimit = qint64(1) << 40;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

int intValue(const QString& text)
{
    return platform::values::stringInt(text);
}

bool isNumberToken(const QString& token)
{
    return !token.isEmpty() && isCleanNumber(token, true);
}

// The end date of a 1.0 rule: 15 characters are local time, more are read
// by their first 15 as UTC; anything else is no date.
QDateTime ruleEndDate(const QString& token)
{
    // The length test must come first, since reading position 8 needs at least nine characters.
    if (token.size() < kLocalDateLength || token.at(8) != u'T')
        return {};
    const QString wallClock = token.left(kLocalDateLength);
    if (!isTimeString(wallClock))
        return {};
    return getNSCalendarDateFromT_Time(token.size() == kLocalDateLength ? wallClock : wallClock + u'Z');
}

// "#n" with n other than 0 sets the count, a date the end; anything else
// sets nothing.
void readRuleEnd(QVariantMap& record, const QString& token)
{
    if (token.startsWith(u'#')) {
        const int count = intValue(token.mid(1));
        // In vCalendar 1.0 "#0" means without end, so the record gets neither a count nor an end
        // date.
        if (count != 0)
            record.insert(key(kCount), count);
        return;
    }
    const QDateTime until = ruleEndDate(token);
    if (until.isValid())
        record.insert(key(kUntil), until);
}

// Reads the first token as frequency and interval, the last as the end and those between as
// modifiers. "W2 MO WE #10" gives weekly, interval 2, monday and wednesday, count 10. A first
// letter other than D, W or Y leaves the frequency unset.
QVariantMap dailyWeeklyYearlyRule(const QStringList& tokens)
{
    QVariantMap record;
    // A rule of blanks alone has no tokens; value(0) then gives an empty string where direct
    // access would fail.
    const QString first = tokens.value(0);
    QChar kind;
    const QChar letter = first.isEmpty() ? QChar() : first.at(0);
    if (letter == u'D' || letter == u'W') {
        record.insert(key(kFrequency), letter == u'D' ? QStringLiteral("daily") : QStringLiteral("weekly"));
        record.insert(key(kInterval), intValue(first.mid(1)));
        kind = letter;
    } else if (letter == u'Y') {
        record.insert(key(kFrequency), QStringLiteral("yearly"));
        const QChar second = first.size() > 1 ? first.at(1) : QChar();
        // The second letter tells what the numbers mean: "YD1 100 #5" is day 100 of the year, "YM1
        // 6 #5" is the sixth month. For a plain "Y" rule kind stays null and numbers are not
        // stored.
        if (second == u'D' || second == u'M') {
            kind = second;
            record.insert(key(kInterval), intValue(first.mid(2)));
        } else {
            record.insert(key(kInterval), intValue(first.mid(1)));
        }
    }
    if (tokens.size() <= 1) {
        // vCalendar 1.0 lets a rule without an end occur twice.
        record.insert(key(kCount), 2);
        return record;
    }
    readRuleEnd(record, tokens.last());

    QVariantList days;
    QVariantList numbers;
    bool dayFrequencySet = false;
    for (qsizetype i = 1; i < tokens.size() - 1; ++i) {
        const QString& token = tokens[i];
        if (isNumberToken(token)) {
            numbers.append(intValue(token));
        } else {
            // Tokens that are neither a number nor a weekday code are skipped.
            const QString day = weekdayNameForCode(token);
            if (!day.isNull())
                days.append(day);
        }
        if (!days.isEmpty()) {
            record.insert(key(kByDayDays), days);
            // Runs at the first weekday, when the list has one entry, so the position is a single
            // 0 however many days follow; iCalendarRule likewise stores one position for its days.
            if (!dayFrequencySet) {
                record.insert(key(kByDayFreq), QVariantList(days.size(), 0));
                dayFrequencySet = true;
            }
        } else if (!numbers.isEmpty()) {
            if (kind == u'D')
                record.insert(key(kByYearDay), numbers);
            else if (kind == u'M')
                record.insert(key(kByMonth), numbers);
        }
    }
    return record;
}

// Reads "MD" rules, whose numbers are days of the month, and "MP" rules, whose numbers are
// positions of weekdays. "MD1 15 #3" gives interval 1, month day 15 and count 3; in an "MP" rule
// "1- FR" means the last friday.
QVariantMap monthlyRule(const QStringList& tokens)
{
    QVariantMap record{{key(kFrequency), QStringLiteral("monthly")}};
    const QString first = tokens.value(0);
    if (first.size() < 3)
        return record;
    const bool byPosition = first.at(1) == u'P';
    record.insert(key(kInterval), intValue(first.mid(2)));

    // At least one token exists here, as the first one has three characters or more.
    const QString last = tokens.last();
    // A last token that is neither a count nor a time is kept as a modifier, and the default count
    // applies.
    const bool hasEnd = tokens.size() > 1 && (last.startsWith(u'#') || isTimeString(last));
    const qsizetype modifiersEnd = hasEnd ? tokens.size() - 1 : tokens.size();
    QVariantList positions;
    QVariantList days;
    for (qsizetype i = 1; i < modifiersEnd; ++i) {
        const QString& token = tokens[i];
        if (isNumberToken(token)) {
            // "2-" counts from the end; the saturated lowest value stays as it is.
            const qint64 number = intValue(token);
            // The sign is turned in 64 bits because the negative of INT_MIN does not fit an int;
            // the clamp then brings it back into range.
            const qint64 signedNumber = token.endsWith(u'-') ? -number : number;
            positions.append(int(std::clamp<qint64>(signedNumber, INT_MIN, INT_MAX)));
        } else {
            const QString day = weekdayNameForCode(token);
            if (!day.isNull())
                days.append(day);
        }
    }
    if (hasEnd)
        readRuleEnd(record, last);
    else
        record.insert(key(kCount), 2);
    // The same numbers go under different keys: beside the weekdays for "MP", as days of the month
    // for "MD".
    if (!positions.isEmpty())
        record.insert(key(byPosition ? kByDayFreq : kByMonthDay), positions);
    if (!days.isEmpty())
        record.insert(key(kByDayDays), days);
    return record;
}

QVariantList numberList(const QString& text)
{
    QVariantList numbers;
    for (const QString& part : text.split(u','))
        numbers.append(intValue(part));
    return numbers;
}

// Goes through the parts between semicolons in any order; a part without "=" is skipped and a
// repeated name replaces the earlier value. Unlike the 1.0 readers it sets no default count, so a
// rule with neither COUNT nor UNTIL stays without an end.
QVariantMap iCalendarRule(const QString& rule)
{
    QVariantMap record;
    for (const QString& part : rule.split(u';')) {
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = part.left(equals);
        const QString value = part.mid(equals + 1);
        if (name == QLatin1String("FREQ")) {
            // Lower case gives the words the 1.0 readers store, "DAILY" becoming "daily".
            record.insert(key(kFrequency), value.toLower());
        } else if (name == QLatin1String("INTERVAL")) {
            record.insert(key(kInterval), intValue(value));
        } else if (name == QLatin1String("COUNT")) {
            record.insert(key(kCount), intValue(value));
        } else if (name == QLatin1String("BYMONTHDAY")) {
            record.insert(key(kByMonthDay), numberList(value));
        } else if (name == QLatin1String("BYMONTH")) {
            record.insert(key(kByMonth), numberList(value));
        } else if (name == QLatin1String("BYDAY")) {
            // "2TU", "-1SU", "MO,WE": the position (0 without one) and the days.
            qsizetype digits = value.startsWith(u'-') || value.startsWith(u'+') ? 1 : 0;
            while (digits < value.size() && value.at(digits).isDigit())
                ++digits;
            // A position without a weekday says nothing about a day, so neither key is set.
            if (digits == value.size())
                continue;
            // For "-1SU" digits is 2, which splits the value into -1 and "SU".
            record.insert(key(kByDayFreq), QVariantList{intValue(value.left(digits))});
            QVariantList days;
            for (const QString& code : value.mid(digits).split(u',')) {
                const QString day = weekdayNameForCode(code);
                if (!day.isNull())
                    days.append(day);
            }
            record.insert(key(kByDayDays), days);
        } else if (name == QLatin1String("UNTIL")) {
            // A date, or a date and time (UTC with a trailing "Z").
            const QDateTime until = getNSCalendarDateFromT_Time(value);
            if (until.isValid())
                record.insert(key(kUntil), until);
        } else {
            // An unknown part is logged and passed over; the parts around it still count.
            qCWarning(lcFormats).noquote() << QStringLiteral("##### -------- ##### Unidentified item:%1 in VCalendar:%2")
                                        .arg(name, rule);
        }
    }
    return record;
}

} // namespace

QString weekdayNameForCode(const QString& code)
{
    static const char* const table[][2] = {
        {"MO", "monday"}, {"TU", "tuesday"},  {"WE", "wednesday"}, {"TH", "thursday"},
        {"FR", "friday"}, {"SA", "saturday"}, {"SU", "sunday"},
    };
    // The comparison is exact, upper case included. Callers test the null result to drop tokens
    // that are no weekday.
    for (const auto& entry : table) {
        if (code == QLatin1String(entry[0]))
            return QString::fromLatin1(entry[1]);
    }
    return QString();
}

std::optional<QVariantMap> recurrenceForRule(const QString& rule)
{
    if (rule.size() <= 1)
        return std::nullopt;
    if (rule.contains(QLatin1String("FREQ=")))
        return iCalendarRule(rule);
    // Skipping empty parts keeps doubled blanks from shifting the first token or adding empty
    // modifiers.
    const QStringList tokens = rule.split(u' ', Qt::SkipEmptyParts);
    if (rule.startsWith(QLatin1String("MD")) || rule.startsWith(QLatin1String("MP")))
        return monthlyRule(tokens);
    // Any other rule in M is refused here, before the general reader, which knows no monthly
    // frequency.
    if (rule.startsWith(u'M'))
        return std::nullopt;
    return dailyWeeklyYearlyRule(tokens);
}

void enterRule(QVariantMap& item, const QString& rule)
{
    const auto record = recurrenceForRule(rule);
    if (!record)
        return;
    // value() hands out a copy, so the longer list has to be put back. A rule that cannot be read
    // has returned above and leaves the item untouched.
    QVariantList recurrences = item.value(key(kRecurrences)).toList();
    recurrences.append(*record);
    item.insert(key(kRecurrences), recurrences);
}

// Takes the run time and the snooze time from the first two fields. A readable snooze duration
// wins over the date: "19990101T090000;-PT15M" gives a trigger duration of -900 seconds. Without a
// valid run time the map is empty, whatever the snooze says.
QVariantMap alarmForValue(const QString& value)
{
    const QStringList parts = value.split(u';');
    const QString runTime = parts.value(0);
    const QDateTime date = isTimeString(runTime) ? getNSCalendarDateFromT_Time(runTime) : QDateTime();
    if (!date.isValid())
        return {};
    const QString snooze = parts.value(1);
    if (snooze.startsWith(u'P') || snooze.startsWith(QLatin1String("-P"))) {
        if (const auto seconds = durationInSeconds(snooze))
            return {{key(kTriggerDuration), *seconds}};
    }
    return {{key(kTriggerDate), date}};
}

void enterAlarm(QVariantMap& item, const QString& alarmKey, const QString& value)
{
    QVariantList alarms = item.value(alarmKey).toList();
    // An empty map is appended too, so the list grows by one entry with each call.
    alarms.append(alarmForValue(value));
    item.insert(alarmKey, alarms);
}

namespace {

// Days are kept apart from the time because dateAddingDuration adds them as calendar days. For a
// negative duration each part carries the sign.
struct DurationParts {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

std::optional<DurationParts> durationParts(const QString& value)
{
    // The shortest useful form, such as "P1D", has three characters.
    if (value.size() < 3)
        return std::nullopt;
    const bool negative = value.startsWith(QLatin1String("-P"));
    const bool hasSign = negative || value.startsWith(QLatin1String("+P"));
    if (!hasSign && !value.startsWith(u'P'))
        return std::nullopt;
    DurationParts parts;
    qint64 digits = 0;
    for (qsizetype i = hasSign ? 2 : 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isDigit()) {
            // Limiting after each digit keeps the next multiplication by ten from overflowing,
            // however long the number is.
            digits = std::min(digits * 10 + c.digitValue(), kDurationPartLimit);
            continue;
        }
        switch (c.unicode()) {
        case u'W': // weeks, also where written after "T"
            // Weeks and days add up, "P1W2D" being 9 days, while a repeated hour, minute or second
            // replaces the earlier one.
            parts.days = std::min(parts.days + digits * 7, kDurationPartLimit);
            break;
        case u'D':
            parts.days = std::min(parts.days + digits, kDurationPartLimit);
            break;
        case u'H':
            parts.hours = digits;
            break;
        case u'M':
            parts.minutes = digits;
            break;
        case u'S':
            parts.seconds = digits;
            break;
        default:                                // "T" and unknown letters assign nothing
            break;
        }
        // A number belongs to the one letter after it; without the reset it would run on into the
        // digits of the next part.
        digits = 0;
    }
    // The time at most that many hours, so that what is written of it (the
    // hours, then minutes and seconds under 60) reads back the same.
    if (parts.hours * 3600 + parts.minutes * 60 + parts.seconds > kDurationPartLimit * 3600 + 3599) {
        parts.hours = kDurationPartLimit;
        parts.minutes = 59;
        parts.seconds = 59;
    }
    // The sign comes last, so the limits above deal with values of zero or more. "-P1DT2H" ends as
    // -1 day and -2 hours.
    if (negative) {
        parts.days = -parts.days;
        parts.hours = -parts.hours;
        parts.minutes = -parts.minutes;
        parts.seconds = -parts.seconds;
    }
    return parts;
}

} // namespace

std::optional<qint64> durationInSeconds(const QString& value)
{
    const auto parts = durationParts(value);
    if (!parts)
        return std::nullopt;
    // A day counts as 86400 seconds here, so "P1DT1H" is 90000.
    return parts->days * 86400 + parts->hours * 3600 + parts->minutes * 60 + parts->seconds;
}

// Writes a duration in one normal form: minutes and seconds are carried over into larger units, so
// "PT90M" becomes "PT1H30M", and a zero duration becomes "PT0S" without a sign.
std::optional<QString> iCalendarDuration(const QString& value)
{
    const auto parts = durationParts(value);
    if (!parts)
        return std::nullopt;
    const qint64 days = parts->days;
    const qint64 time = parts->hours * 3600 + parts->minutes * 60 + parts->seconds;
    // Days and time never have opposite signs, since durationParts negates them together, so one
    // sign in front is enough.
    QString text = days < 0 || time < 0 ? QStringLiteral("-P") : QStringLiteral("P");
    const qint64 d = days < 0 ? -days : days;
    const qint64 t = time < 0 ? -time : time;
    // iCalendar does not mix weeks with other units, so they are used just for whole weeks without
    // a time: "P14D" becomes "P2W", "P10D" stays in days.
    if (d > 0 && t == 0 && d % 7 == 0)
        return text + QString::number(d / 7) + u'W';
    if (d > 0)
        text += QString::number(d) + u'D';
    // The "T" stands only before a time part; a zero duration needs it as well, to have something
    // to write.
    if (t > 0 || d == 0) {
        text += u'T';
        if (t >= 3600)
            text += QString::number(t / 3600) + u'H';
        if (t % 3600 >= 60)
            text += QString::number(t % 3600 / 60) + u'M';
        if (t % 60 > 0 || t == 0)
            text += QString::number(t % 60) + u'S';
    }
    return text;
}

QDateTime dateAddingDuration(const QDateTime& date, const QString& value)
{
    const auto parts = durationParts(value);
    if (!parts)
        return date;
    // Days are added by the calendar, which keeps the time of day across a clock change; the rest
    // is added as elapsed seconds.
    return date.addDays(parts->days).addSecs(parts->hours * 3600 + parts->minutes * 60 + parts->seconds);
}
