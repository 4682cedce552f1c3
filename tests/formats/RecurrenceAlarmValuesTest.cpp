/*
 * Checks the readers of recurrence rules, alarm values and durations against tables of texts and
 * the records they must give. Rules come in a short form such as "W1 MO TH #10" and in the
 * iCalendar form "FREQ=WEEKLY;...", and both end in the same kind of map. Durations are also
 * written out again and reread, and a set of iCalendar rules is read by libical too, so that two
 * independent readers have to agree. Each test pins the time zone before it builds expected
 * values, because times without a "Z" are local times.
 */
#include "PinnedTimeZone.h"

#include "formats/RecurrenceAlarmValues.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <gtest/gtest.h>

using namespace calendarkey;

namespace {

// Holds one QVariant per int, so an expected value compares equal to a list stored in a record,
// for example {1, -2} for the positions in "MP1 1+ MO 2- FR".
QVariantList numbers(std::initializer_list<int> values)
{
    QVariantList list;
    for (const int value : values)
        list.append(value);
    return list;
}

QVariantList names(std::initializer_list<const char*> values)
{
    QVariantList list;
    for (const char* value : values)
        list.append(QString::fromLatin1(value));
    return list;
}

// The result depends on the process time zone, so call this only while a PinnedTimeZone is alive.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

// Expected value for texts that end in "Z". QDateTime compares instants, so in a zone one hour
// ahead of UTC, utc(2024, 12, 31) and local(2024, 12, 31) differ and a mix-up of the two fails the
// test.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

TEST(RecurrenceAlarmValues, Rules)
{
    // Must come before the table below, whose local() entries are built in the zone in force at
    // that moment.
    const PinnedTimeZone berlin;
    struct Case {
        const char* rule;
        // The whole record, not a subset: the maps are compared for equality, so an unexpected
        // extra key fails as much as a missing one.
        QVariantMap expected;
    };
    const QString daily = QStringLiteral("daily"), weekly = QStringLiteral("weekly"),
                  monthly = QStringLiteral("monthly"), yearly = QStringLiteral("yearly");
    // In the short form "#10" is a count of 10 and "#0" means no count. "D1" and "MD2 7" carry no
    // end mark and get a count of 2, while in "W1 MO TU" and "YD1 100" the last word reaches
    // neither the expected days nor a count. Positions carry their sign, so "2-" becomes -2.
    // Weekly rules hold a single 0 as position, however many days they name. The iCalendar form
    // sets an interval or count only if the rule states one, and parts it cannot use, such as
    // "BYDAY=12" or "junk", leave no key.
    const Case cases[] = {
        {"W1 MO TH #10",
         {{kFrequency, weekly},
          {kInterval, 1},
          {kByDayDays, names({"monday", "thursday"})},
          {kByDayFreq, numbers({0})},
          {kCount, 10}}},
        {"D2 #0", {{kFrequency, daily}, {kInterval, 2}}},
        {"D1", {{kFrequency, daily}, {kInterval, 1}, {kCount, 2}}},
        {"W1 MO TU",
         {{kFrequency, weekly}, {kInterval, 1}, {kByDayDays, names({"monday"})}, {kByDayFreq, numbers({0})}}},
        {"W2 XX #3", {{kFrequency, weekly}, {kInterval, 2}, {kCount, 3}}},
        {"W1 20241231T000000Z", {{kFrequency, weekly}, {kInterval, 1}, {kUntil, utc(2024, 12, 31)}}},
        {"D1 20241231", {{kFrequency, daily}, {kInterval, 1}}},
        {"MP1 1+ MO 2- FR #0",
         {{kFrequency, monthly},
          {kInterval, 1},
          {kByDayFreq, numbers({1, -2})},
          {kByDayDays, names({"monday", "friday"})}}},
        {"MD1 1 15 20241231T000000",
         {{kFrequency, monthly}, {kInterval, 1}, {kByMonthDay, numbers({1, 15})}, {kUntil, local(2024, 12, 31)}}},
        {"MD2 7", {{kFrequency, monthly}, {kInterval, 2}, {kByMonthDay, numbers({7})}, {kCount, 2}}},
        {"MD", {{kFrequency, monthly}}},
        {"YM1 6 #3", {{kFrequency, yearly}, {kInterval, 1}, {kByMonth, numbers({6})}, {kCount, 3}}},
        {"YD1 100", {{kFrequency, yearly}, {kInterval, 1}}},
        {"YD1 100 200 #0", {{kFrequency, yearly}, {kInterval, 1}, {kByYearDay, numbers({100, 200})}}},
        {"Y1 #2", {{kFrequency, yearly}, {kInterval, 1}, {kCount, 2}}},
        {"FREQ=MONTHLY;BYDAY=2TU",
         {{kFrequency, monthly}, {kByDayFreq, numbers({2})}, {kByDayDays, names({"tuesday"})}}},
        {"FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2",
         {{kFrequency, weekly},
          {kInterval, 2},
          {kByDayFreq, numbers({0})},
          {kByDayDays, names({"monday", "wednesday"})}}},
        {"FREQ=MONTHLY;BYDAY=-1SU",
         {{kFrequency, monthly}, {kByDayFreq, numbers({-1})}, {kByDayDays, names({"sunday"})}}},
        {"FREQ=MONTHLY;BYMONTHDAY=1,-1;COUNT=4;BYDAY=12",
         {{kFrequency, monthly}, {kByMonthDay, numbers({1, -1})}, {kCount, 4}}},
        {"FREQ=DAILY;UNTIL=20241231T235959Z", {{kFrequency, daily}, {kUntil, utc(2024, 12, 31, 23, 59, 59)}}},
        {"FREQ=DAILY;UNTIL=20241231T235959", {{kFrequency, daily}, {kUntil, local(2024, 12, 31, 23, 59, 59)}}},
        {"FREQ=DAILY;UNTIL=20241231", {{kFrequency, daily}, {kUntil, local(2024, 12, 31)}}},
        {"FREQ=YEARLY;WKST=MO;junk", {{kFrequency, yearly}}},
        // Every other January, whatever month the series starts in.
        {"FREQ=YEARLY;INTERVAL=2;BYMONTH=1;BYMONTHDAY=10",
         {{kFrequency, yearly}, {kInterval, 2}, {kByMonth, numbers({1})}, {kByMonthDay, numbers({10})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto record = recurrenceForRule(QString::fromLatin1(c.rule));
        // Has to stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(*record, c.expected);
    }
    // These give no record at all, unlike "MD", which still yields a bare monthly record: "W" has
    // no interval, and "M1" lacks the P or D that says how the month is divided.
    for (const char* ignored : {"", "W", "M1 #2", "MX1"})
        EXPECT_FALSE(recurrenceForRule(QString::fromLatin1(ignored)).has_value()) << ignored;

    // Three rules are entered but two records are expected: "M" cannot be read and must add
    // nothing, not even an empty map.
    QVariantMap item;
    enterRule(item, QStringLiteral("D1"));
    enterRule(item, QStringLiteral("M"));
    enterRule(item, QStringLiteral("W1 #2"));
    EXPECT_EQ(item.value(QString::fromLatin1(kRecurrences)).toList().size(), 2);
}

TEST(RecurrenceAlarmValues, AlarmsAndDurations)
{
    const PinnedTimeZone berlin;
    // The first field is a date and the second a duration. A readable duration wins and the date
    // is left out of the record: PT15M gives 15 * 60 = 900.
    EXPECT_EQ(alarmForValue(QStringLiteral("20240301T080000;PT15M;;")), (QVariantMap{{kTriggerDuration, 900}}));
    EXPECT_EQ(alarmForValue(QStringLiteral("20240301T080000")), (QVariantMap{{kTriggerDate, local(2024, 3, 1, 8)}}));
    EXPECT_EQ(alarmForValue(QStringLiteral("20240301T070000Z;;1;beep")),
              (QVariantMap{{kTriggerDate, utc(2024, 3, 1, 7)}}));
    // "X" is no duration, so the record falls back to the date, taken as local midnight.
    EXPECT_EQ(alarmForValue(QStringLiteral("20240301;X")), (QVariantMap{{kTriggerDate, local(2024, 3, 1)}}));
    // The date field decides first: if it cannot be read, a valid duration after it does not
    // count.
    EXPECT_TRUE(alarmForValue(QStringLiteral("tomorrow;PT5M")).isEmpty());

    QVariantMap item;
    // Unlike a rule that cannot be read, an alarm that cannot be read still takes a place in the
    // list, as an empty map.
    enterAlarm(item, QString::fromLatin1(kDisplayAlarms), QStringLiteral("garbage"));
    EXPECT_EQ(item.value(QString::fromLatin1(kDisplayAlarms)).toList(), QVariantList{QVariantMap()});

    struct Case {
        const char* value;
        // nullopt means the text is no duration, which is kept apart from a duration of zero
        // seconds.
        std::optional<qint64> seconds;
    };
    // A "P" is required, as is at least one number: "1H" and "PT" fail, yet "P1DT" is one day and
    // the stray X in "PX9H" is skipped. Each number saturates at 2^40, and so does the sum of
    // weeks and days: 2^40 - 1 days plus one week stays at 2^40 days. For the time part the last
    // row expects 2^40 hours plus 59 minutes and 59 seconds, which is less than the plain sum of
    // its hours and minutes.
    const Case durations[] = {
        {"-P1DT2H", -93600},
        {"PT90M", 5400},
        {"P1D", 86400},
        {"PT1H30M10S", 5410},
        {"P2W", 1209600},
        {"PT", std::nullopt},
        {"P1DT", 86400},
        {"PX9H", 32400},
        {"P", std::nullopt},
        {"1H", std::nullopt},
        {"-1D", std::nullopt},
        {"", std::nullopt},
        {"P99999999999999999999D", (qint64(1) << 40) * 86400}, // digits saturate
        {"-P1W6DT15H", -(13 * 86400 + 15 * 3600)},
        {"PT1W", 604800}, // weeks with days, weeks after "T"
        {"+PT15M", 900},
        {"+-PT15M", std::nullopt},
        // Weeks and days added up saturate as each number does.
        {"P9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W"
         "9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W9999999999999W",
         (qint64(1) << 40) * 86400},
        {"-P1099511627775DT1W999999999999999999S", -((qint64(1) << 40) * 86400 + (qint64(1) << 40))},
        {"PT1099511627776H1099511627776M", (qint64(1) << 40) * 3600 + 3599},
    };
    for (const Case& c : durations) {
        const QString value = QString::fromLatin1(c.value);
        EXPECT_EQ(durationInSeconds(value), c.seconds) << c.value;
        // What is written of it reads as the same duration.
        const std::optional<QString> written = iCalendarDuration(value);
        // Both readers must refuse the same texts. The written form is compared by its seconds and
        // not by its spelling, so "PT90M" may come back in another notation.
        ASSERT_EQ(written.has_value(), c.seconds.has_value()) << c.value;
        if (written)
            EXPECT_EQ(durationInSeconds(*written), c.seconds) << c.value << " written " << written->toStdString();
    }

    // Days are calendar days: across the change to summer time a day is 23 hours.
    const QDateTime start = local(2024, 3, 30, 10);
    // The day is added on the calendar first, giving March 31 at 10:00, and then the 1:30 of clock
    // time. Adding 25.5 hours of elapsed time instead would give 12:30.
    EXPECT_EQ(dateAddingDuration(start, QStringLiteral("P1DT1H30M")), local(2024, 3, 31, 11, 30));
    // A duration that cannot be read leaves the date as it was.
    EXPECT_EQ(dateAddingDuration(start, QStringLiteral("soon")), start);
}

// libical reads the iCalendar rules as this reader does.
TEST(RecurrenceAlarmValues, LibicalAgreesOnICalendarRules)
{
    const PinnedTimeZone berlin;
    // Indexed by libical's weekday numbers, which run from 1 for Sunday to 7 for Saturday; the
    // empty first entry keeps the names aligned.
    static const char* const weekdays[] = {"", "sunday", "monday", "tuesday", "wednesday", "thursday", "friday",
                                           "saturday"};
    for (const char* rule : {"FREQ=MONTHLY;BYDAY=2TU", "FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2", "FREQ=MONTHLY;BYDAY=-1SU",
                             "FREQ=DAILY;UNTIL=20241231T235959Z", "FREQ=DAILY;UNTIL=20241231T235959",
                             "FREQ=DAILY;UNTIL=20241231", "FREQ=YEARLY;COUNT=5;INTERVAL=3"}) {
        SCOPED_TRACE(rule);
        // Dereferenced directly, so a rule added to the list must be one that recurrenceForRule
        // reads.
        const QVariantMap ours = *recurrenceForRule(QString::fromLatin1(rule));
        const icalrecurrencetype theirs = icalrecurrencetype_from_string(rule);
        ASSERT_NE(theirs.freq, ICAL_NO_RECURRENCE);
        EXPECT_EQ(ours.value(QString::fromLatin1(kFrequency)).toString().toUpper(),
                  QString::fromLatin1(icalrecur_freq_to_string(theirs.freq)));
        // An absent key stands for the iCalendar default. libical fills in interval 1 and count 0
        // itself, hence the fallback values here and in the next check.
        EXPECT_EQ(ours.value(QString::fromLatin1(kInterval), 1).toInt(), theirs.interval);
        EXPECT_EQ(ours.value(QString::fromLatin1(kCount), 0).toInt(), theirs.count);

        QVariantList days;
        QVariantList positions;
        // libical marks the end of the days with ICAL_RECURRENCE_ARRAY_MAX; the size check covers
        // an array that is full and has no end mark.
        for (int i = 0; i < ICAL_BY_DAY_SIZE && theirs.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            days.append(QString::fromLatin1(weekdays[icalrecurrencetype_day_day_of_week(theirs.by_day[i])]));
            positions.append(icalrecurrencetype_day_position(theirs.by_day[i]));
        }
        EXPECT_EQ(ours.value(QString::fromLatin1(kByDayDays)).toList(), days);
        // libical gives a position for every day, but our record for "BYDAY=MO,WE" holds one 0 for
        // both, so only the first positions can be compared.
        if (!positions.isEmpty()) {
            EXPECT_EQ(ours.value(QString::fromLatin1(kByDayFreq)).toList().value(0), positions.value(0));
        }

        const QDateTime until = ours.value(QString::fromLatin1(kUntil)).toDateTime();
        EXPECT_EQ(until.isValid(), !icaltime_is_null_time(theirs.until));
        if (until.isValid()) {
            // icaltimetype holds plain calendar fields, so our instant must be in the same zone
            // before its fields are compared: UTC for a "Z" value, local time otherwise. For a
            // date-only UNTIL both sides show midnight.
            const QDateTime shown = icaltime_is_utc(theirs.until) ? until.toUTC() : until;
            const icaltimetype u = theirs.until;
            EXPECT_EQ(shown.date(), QDate(u.year, u.month, u.day));
            EXPECT_EQ(shown.time(), QTime(u.hour, u.minute, u.second));
        }
    }
}

} // namespace
