// The LG event and task records both ways and their code conversions.
#include "CoreTestSupport.h"

#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgTaskRecord.h"

#include "LgCalendar.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>

using coretest::hex;
using namespace kestrova::lg;

namespace {

// Pins the local zone (Europe/Berlin) for one test.
class CalendarCodecZone {
public:
    // The old value is saved in the initialiser, before the variable is overwritten. tzset() then
    // makes the C library read the new zone, on which the local date conversions depend.
    CalendarCodecZone() : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    ~CalendarCodecZone()
    {
        // qgetenv() gives a null array for a variable that wasn't set. It is then removed again
        // instead of being left behind as an empty one, which would be a different setting.
        if (m_old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

// Without a zone argument QDateTime uses the local one, so a test creates its CalendarCodecZone
// before calling this.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

QDateTime utc(int y, int mo, int d)
{
    return QDateTime(QDate(y, mo, d), QTime(0, 0), Qt::UTC);
}

// The recurrence and alarm keys are added only when there is something to put in them. The tests
// rely on this when they check that a key is missing after reading back.
QVariantMap eventEntry(const QVariantMap& event, const QVariantMap& recurrence = {}, const QDateTime& trigger = {})
{
    QVariantMap entry{{QStringLiteral("event"), event}};
    if (!recurrence.isEmpty())
        entry.insert(QStringLiteral("recurrence"), recurrence);
    if (trigger.isValid())
        entry.insert(QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), trigger}});
    return entry;
}

// A null summary leaves the key out altogether, which is how the test of the missing summary gets
// its entry.
QVariantMap timed(const QDateTime& start, const QDateTime& end, const QString& summary = QStringLiteral("Meeting"))
{
    QVariantMap e{{QStringLiteral("start date"), start}, {QStringLiteral("end date"), end}};
    if (!summary.isNull())
        e.insert(QStringLiteral("summary"), summary);
    return e;
}

// The read reply a phone gives for a record written here, at slot 5.
QByteArray calendarReadBack(quint8 service, const QByteArray& record, bool gd900 = false)
{
    // Puts the ten bytes of a write command before the record, so the simulated phone can take it
    // as a write and turn it into the body of a read reply.
    const QByteArray command = hex("FF 12 83 00 00 00 00 00 FF 03") + record;
    const QByteArray body = phonesim::LgCalendar(gd900).bodyFromWrite(service, command);
    // The service code appears twice in the reply header, and the 05 after the second one is the
    // slot. That is why entries read back carry slot "5", whatever slot number the record was
    // written with.
    QByteArray reply = hex("FF FF") + char(service) + hex("93 00 00 00 00 00 FF 13 01") + char(service) + hex("05 00");
    return reply + body + hex("7E");
}

// The full round trip: write the record, let the simulated phone store it, decode its reply. It
// gives no value when the decoder refuses the reply.
std::optional<QVariantMap> readEvent(const QVariantMap& entry)
{
    return lgExtractCalendarData(calendarReadBack(0x12, lgViewtyCalendarCreateRawDataForDict(entry, 1)));
}

} // namespace

TEST(LgCalendarCodecTest, AllDayEventIsWrittenWithItsLastMinuteAndReadsBackUnchanged)
{
    CalendarCodecZone zone;
    // The end of an all-day event is exclusive: midnight of 2 May means that 1 May is the only
    // day.
    QVariantMap event = timed(utc(2024, 5, 1), utc(2024, 5, 2));
    event.insert(QStringLiteral("all day"), true);
    const QByteArray record = lgViewtyCalendarCreateRawDataForDict(eventEntry(event), 7);
    EXPECT_EQ(record.left(8), hex("07 12 00 00 00 00 FF 00"));
    // Both dates are 1 May 2024 (07 E8 05 01), and the times run from 0:00 to 23:59 (17 3B).
    // Reading must turn that last minute back into midnight of the next day.
    EXPECT_EQ(record.mid(8, 12), hex("07 E8 05 01 07 E8 05 01 00 00 17 3B"));
    const std::optional<QVariantMap> back = readEvent(eventEntry(event));
    ASSERT_TRUE(back);
    QVariantMap expected = event;
    expected.insert(QStringLiteral("slot"), QStringLiteral("5"));
    EXPECT_EQ(back->value(QStringLiteral("event")).toMap(), expected);
    EXPECT_FALSE(back->contains(QStringLiteral("recurrence")));
    EXPECT_FALSE(back->contains(QStringLiteral("DisplayAlarm")));
}

TEST(LgCalendarCodecTest, RepeatCodesFromRecurrences)
{
    // Leaves out each part that isn't given, so a rule without an interval can be told from one
    // whose interval is 1 or 0.
    const auto rule = [](const char* frequency, QVariant interval = {}, QVariantList days = {},
                         QVariantList freq = {}) {
        QVariantMap r;
        if (frequency)
            r.insert(QStringLiteral("frequency"), QLatin1String(frequency));
        if (interval.isValid())
            r.insert(QStringLiteral("interval"), interval);
        if (!days.isEmpty())
            r.insert(QStringLiteral("bydaydays"), days);
        if (!freq.isEmpty())
            r.insert(QStringLiteral("bydayfreq"), freq);
        return r;
    };
    const QVariantList tuesday{QStringLiteral("tuesday")};
    // An interval of 1, or none, gives the codes 1 to 4. A larger interval gives 100, 101, 102 or
    // 104, so "daily" every 3 days is 100 with 3. A week number in "bydayfreq" gives 103 or 105
    // even at interval 1. A missing frequency or an interval of 0 gives no parameters at all.
    const struct {
        QVariantMap recurrence;
        std::optional<int> code;
        int interval;
    } cases[] = {
        {rule("daily"), 1, 1},
        {rule("weekly", 1), 2, 1},
        {rule("monthly"), 3, 1},
        {rule("yearly"), 4, 1},
        {rule("hourly"), 0, 1},
        {rule("daily", 3), 100, 3},
        {rule("weekly", 2), 101, 2},
        {rule("monthly", 1, tuesday, {2}), 103, 1},
        {rule("monthly", 2, tuesday), 102, 2},
        {rule("yearly", 1, tuesday, {2}), 105, 1},
        {rule("yearly", 4), 104, 4},
        {rule(nullptr), std::nullopt, 0},
        {rule(nullptr, 2), std::nullopt, 0},
        {rule("daily", 0), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QVariant(c.recurrence).toJsonValue().toVariant().toString().toStdString());
        const std::optional<RepeatParams> params = lgViewtyGetRepeatParamsFromRecurrenceDict(c.recurrence);
        // Stops the test on a mismatch, as the code below reads the expected value whenever
        // parameters came back.
        ASSERT_EQ(params.has_value(), c.code.has_value());
        if (params) {
            EXPECT_EQ(params->code, *c.code);
            EXPECT_EQ(params->interval, c.interval);
        }
    }
}

TEST(LgCalendarCodecTest, RecurrencesReadBackWithTheStartsWeekdayAndWeek)
{
    CalendarCodecZone zone;
    // 2024-03-12 is the second Tuesday of March; day 9 of a month is week 2.
    const QDateTime start = local(2024, 3, 12, 10, 0);
    // Weeks are counted in sevens from the first of the month, not by calendar weeks: day 7 is
    // still week 1, days 8 and 9 are week 2.
    EXPECT_EQ(weekOfMonth(QDate(2024, 3, 9)), 2);
    EXPECT_EQ(weekOfMonth(QDate(2024, 3, 7)), 1);
    EXPECT_EQ(weekOfMonth(QDate(2024, 3, 8)), 2);
    const QVariantList tuesday{QStringLiteral("tuesday")};
    // Interval 3 is passed in for every code, but codes 2 and 3 always read as interval 1.
    // Weekday, week, day and month come from the start date, not from the code. An unknown code
    // such as 9 gives an empty rule.
    const struct {
        int code;
        QVariantMap expected;
    } cases[] = {
        {2, {{"frequency", "weekly"}, {"interval", 1}, {"bydaydays", tuesday}, {"bydayfreq", QVariantList{0}}}},
        {3, {{"frequency", "monthly"}, {"interval", 1}, {"bymonthday", QVariantList{QStringLiteral("12")}}}},
        {101, {{"frequency", "weekly"}, {"interval", 3}, {"bydayfreq", QVariantList()}}},
        {103, {{"frequency", "monthly"}, {"interval", 3}, {"bydaydays", tuesday}, {"bydayfreq", QVariantList{2}}}},
        {105,
         {{"frequency", "yearly"},
          {"interval", 3},
          {"bydaydays", tuesday},
          {"bydayfreq", QVariantList{2}},
          {"byMonth", QVariantList{3}}}},
        {9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(getLgViewtyRecurrenceDictFromParam(c.code, 3, start), c.expected);
    }
    // The weekday names stay English whatever the locale.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(weekdayName(QDate(2024, 3, 12)), QStringLiteral("tuesday"));
    // The default locale belongs to the whole process, so it is set back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

TEST(LgCalendarCodecTest, RepeatEndAndIntervalBytes)
{
    CalendarCodecZone zone;
    const QVariantMap event = timed(local(2024, 3, 12, 10, 0), local(2024, 3, 12, 11, 0), QStringLiteral("A"));
    // Summary "A" ends at record offset 26: 2 + 2 terminator bytes, 2 empty.
    const auto tail = [&](const QVariantMap& recurrence) {
        // Cuts out the twelve bytes that hold the interval and the beginning of the repeat end, so
        // the three variants can be compared side by side.
        return lgViewtyCalendarCreateRawDataForDict(eventEntry(event, recurrence), 1).mid(28, 12);
    };
    EXPECT_EQ(tail({}), hex("00 00 02 00 03 00 01 00 00 0F FF 0C"));
    const QVariantMap weekly{{QStringLiteral("frequency"), QStringLiteral("weekly")}};
    // Without an end date the year field still holds a number: 08 33 is 2099 for a rule without
    // end, 0F FF is 4095 when there is no rule.
    EXPECT_EQ(tail(weekly), hex("00 00 02 00 03 00 01 00 00 08 33 0C"));
    QVariantMap until = weekly;
    until.insert(QStringLiteral("interval"), 300);
    until.insert(QStringLiteral("until"), local(2024, 6, 30, 23, 59));
    // The interval 300 is stored in two bytes as 01 2C. The 01 two bytes later is 00 when no end
    // is given, and 07 E8 06 begins the end date in June 2024.
    EXPECT_EQ(tail(until), hex("00 00 02 00 03 01 2C 00 01 07 E8 06"));

    const std::optional<QVariantMap> noUntil = readEvent(eventEntry(event, weekly));
    ASSERT_TRUE(noUntil);
    // The placeholder year must not come back as a real end date.
    EXPECT_FALSE(noUntil->value(QStringLiteral("recurrence")).toMap().contains(QStringLiteral("until")));
    const std::optional<QVariantMap> withUntil = readEvent(eventEntry(event, until));
    ASSERT_TRUE(withUntil);
    const QVariantMap recurrence = withUntil->value(QStringLiteral("recurrence")).toMap();
    // Written as 23:59, read as 23:59:59: the end always comes back as the last second of its day.
    EXPECT_EQ(recurrence.value(QStringLiteral("until")).toDateTime(), QDateTime(QDate(2024, 6, 30), QTime(23, 59, 59)));
    EXPECT_EQ(recurrence.value(QStringLiteral("interval")).toInt(), 300);
    EXPECT_EQ(recurrence.value(QStringLiteral("frequency")).toString(), QStringLiteral("weekly"));
}

TEST(LgCalendarCodecTest, ReminderCodes)
{
    CalendarCodecZone zone;
    const QDateTime start = local(2024, 3, 12, 10, 0);
    // A reminder is rounded up to the next step the phone knows. 1200 seconds give code 3, which
    // reads back as 1800, and 7200 give code 5, a whole day. An alarm 600 seconds after the start
    // is treated like one 600 seconds before it.
    const struct {
        qint64 before;
        quint8 code;
        qint64 readBack;
    } cases[] = {
        {0, 1, 0},       {-600, 2, 900},   {600, 2, 900},      {900, 2, 900},       {1200, 3, 1800},
        {3600, 4, 3600}, {7200, 5, 86400}, {86401, 6, 259200}, {259201, 7, 604800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(lgViewtyGetReminderParamFromDate(start.addSecs(-c.before), start), c.code);
        EXPECT_EQ(getLgViewtyCalendarReminderTriggerDateFromParam(c.code, start), start.addSecs(-c.readBack));
    }
    // Codes outside 1 to 7 give an invalid date, so the reader can leave the alarm out.
    EXPECT_FALSE(getLgViewtyCalendarReminderTriggerDateFromParam(0, start).isValid());
    EXPECT_FALSE(getLgViewtyCalendarReminderTriggerDateFromParam(8, start).isValid());

    // The same rounding through a whole record: an alarm 20 minutes ahead returns as 30 minutes.
    const std::optional<QVariantMap> back = readEvent(
        eventEntry(timed(start, start.addSecs(3600)), {}, start.addSecs(-1200)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(QStringLiteral("DisplayAlarm")).toMap().value(QStringLiteral("triggerdate")).toDateTime(),
              start.addSecs(-1800));
}

TEST(LgCalendarCodecTest, SummaryAndLocationText)
{
    CalendarCodecZone zone;
    const QDateTime start = local(2024, 3, 12, 10, 0);
    // An event without a summary comes back with "-" as its summary, so this entry doesn't survive
    // the round trip unchanged.
    QVariantMap noSummary = timed(start, start, QString());
    const std::optional<QVariantMap> dash = readEvent(eventEntry(noSummary));
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->value(QStringLiteral("event")).toMap().value(QStringLiteral("summary")), QStringLiteral("-"));

    // A tilde, an umlaut and a Greek letter in one text, and a tilde in the location too. All of
    // them must return exactly as written.
    QVariantMap tilde = timed(start, start.addSecs(1800), QStringLiteral("a~b ÄΩ"));
    tilde.insert(QStringLiteral("location"), QStringLiteral("room~2"));
    const std::optional<QVariantMap> back = readEvent(eventEntry(tilde));
    ASSERT_TRUE(back);
    QVariantMap expected = tilde;
    expected.insert(QStringLiteral("slot"), QStringLiteral("5"));
    EXPECT_EQ(back->value(QStringLiteral("event")).toMap(), expected);
}

TEST(LgCalendarCodecTest, DamagedEventRecordsGiveNoEntry)
{
    CalendarCodecZone zone;
    const QByteArray good = calendarReadBack(
        0x12,
        lgViewtyCalendarCreateRawDataForDict(eventEntry(timed(local(2024, 1, 2, 3, 4), local(2024, 1, 2, 5, 6))), 1));
    // Shows that the undamaged reply decodes, so each refusal below is due to the damage alone.
    ASSERT_TRUE(lgExtractCalendarData(good));
    QByteArray badDate = good;
    // Month 13 makes the start date invalid while the length of the reply stays right.
    badDate[27] = char(13);
    // The summary's units up to the record's end: no room for the flags.
    QByteArray endless = good.left(41) + QByteArray(40, 'x');
    // The cuts move step by step through the reply: before the texts, at the start of the summary,
    // and ten bytes past the first double zero after it, where the flags aren't complete. The
    // decoder must notice each one before reading past the end.
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"31 bytes", good.left(31)},     {"ends before the summary", good.left(41)},
        {"summary to the end", endless}, {"flags cut", good.left(good.indexOf(QByteArray(2, '\0'), 41) + 10)},
        {"no start date", badDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // A refusal must also fill in the error text, so the caller can tell why there is no
        // entry.
        EXPECT_FALSE(lgExtractCalendarData(c.reply, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(LgCalendarCodecTest, TaskRecordsBothWays)
{
    CalendarCodecZone zone;
    const auto task = [](const QVariantMap& fields) { return QVariantMap{{QStringLiteral("task"), fields}}; };
    const QVariantMap full{{"summary", "Buy milk"},
                           {"due date", local(2024, 5, 3)},
                           {"due date is date only", true},
                           {"priority", 1},
                           {"status", "completed"}};
    const QByteArray record = lgViewtyTaskCreateRawDataForDict(task(full), 4);
    EXPECT_EQ(record.left(11), hex("04 13 00 00 00 00 FF 00 00 00 00"));
    // The due date 3 May 2024 is 07 E8 05 03, followed by a zero byte and then the priority 01.
    EXPECT_EQ(record.right(12), hex("00 07 E8 05 03 00 01 01 00 00 00 00"));
    // The same record goes through both reply layouts. The flag has to match on the writing and
    // the reading side, and the result must not depend on it.
    for (const bool gd900 : {false, true}) {
        SCOPED_TRACE(gd900);
        const std::optional<QVariantMap> back = lgExtractTaskData(calendarReadBack(0x13, record, gd900), gd900);
        ASSERT_TRUE(back);
        QVariantMap expected = full;
        expected.insert(QStringLiteral("slot"), QStringLiteral("5"));
        EXPECT_EQ(*back, expected);
    }

    // Only three levels are stored: 1 is code 1, 5 is code 2, 7 and 9 are code 3. They read back
    // as 1, 5 and 9, so 7 returns as 9, and so does a task without a priority.
    const struct {
        QVariant priority;
        char code;
        int readBack;
    } priorities[] = {{9, 3, 9}, {QVariant(), 3, 9}, {1, 1, 1}, {5, 2, 5}, {7, 3, 9}};
    for (const auto& p : priorities) {
        SCOPED_TRACE(p.priority.toString().toStdString());
        QVariantMap fields{{"summary", "x"}};
        if (p.priority.isValid())
            fields.insert(QStringLiteral("priority"), p.priority);
        const QByteArray r = lgViewtyTaskCreateRawDataForDict(task(fields), 1);
        // A missing due date is written as zeros, and the reader leaves the key out instead of
        // giving an invalid date.
        EXPECT_EQ(r.mid(13, 6), hex("00 00 00 00 00 00"));
        EXPECT_EQ(r[19], p.code);
        const std::optional<QVariantMap> back = lgExtractTaskData(calendarReadBack(0x13, r), false);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value(QStringLiteral("priority")).toInt(), p.readBack);
        // No status was given, yet the reader always supplies one for a task that isn't completed.
        EXPECT_EQ(back->value(QStringLiteral("status")), QStringLiteral("processing"));
        EXPECT_FALSE(back->contains(QStringLiteral("due date")));
    }
}

// A task as the phone holds it is what a read of its record gives back,
// whatever the record leaves out or rounds.
TEST(LgCalendarCodecTest, ATaskAsStoredIsWhatTheRecordReadsBack)
{
    CalendarCodecZone zone;
    // The tasks cover what the record can't keep: no fields at all, a due date with a time of day,
    // and priority 7, which has no code of its own.
    const QVariantMap tasks[] = {
        {},
        {{"summary", "Buy milk"}},
        {{"summary", "Call Ann \u00e9\u4e2d"}, {"priority", 5}, {"status", "completed"}},
        {{"summary", "Due"}, {"due date", local(2024, 5, 3, 15, 30)}, {"priority", 7}},
        {{"summary", "Day"}, {"due date", local(2024, 12, 31)}, {"due date is date only", true}, {"priority", 1}},
    };
    for (const QVariantMap& fields : tasks) {
        SCOPED_TRACE(fields.value("summary").toString().toStdString());
        const QVariantMap entry{{QStringLiteral("task"), fields}};
        // Works out the stored form from the entry alone, without a phone. It must apply the same
        // defaults and rounding as the writer and reader together, so a change to either has to be
        // made here as well.
        const std::optional<QVariantMap> stored = lgTaskEntryAsStored(entry);
        ASSERT_TRUE(stored);
        for (const bool gd900 : {false, true}) {
            std::optional<QVariantMap> back =
                lgExtractTaskData(calendarReadBack(0x13, lgViewtyTaskCreateRawDataForDict(entry, 3), gd900), gd900);
            ASSERT_TRUE(back);
            // The slot comes from the reply and not from the task, so it is taken out before
            // comparing.
            back->remove(QStringLiteral("slot"));
            EXPECT_EQ(stored->value(QStringLiteral("task")).toMap(), *back) << gd900;
        }
    }
}

TEST(LgCalendarCodecTest, TaskSummaryLengthIsChecked)
{
    const QByteArray empty = calendarReadBack(0x13, lgViewtyTaskCreateRawDataForDict({{"task", QVariantMap()}}, 1));
    // Byte 20 holds the length, which is 17 for a task without a summary and so the smallest one
    // that can occur.
    ASSERT_EQ(quint8(empty[20]), 17);
    const std::optional<QVariantMap> noSummary = lgExtractTaskData(empty, false);
    ASSERT_TRUE(noSummary);
    EXPECT_FALSE(noSummary->contains(QStringLiteral("summary")));
    QByteArray small = empty;
    // One below that minimum, so the fixed part would no longer fit.
    small[20] = char(16);
    QByteArray large = empty;
    // Raises the high byte of the length, which then claims far more bytes than the reply has.
    large[19] = char(0x7F);
    for (const QByteArray& bad : {small, large, empty.left(31)}) {
        QString error;
        EXPECT_FALSE(lgExtractTaskData(bad, false, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
