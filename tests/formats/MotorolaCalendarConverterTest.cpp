/*
 * Checks the conversion of calendar items to and from the nested maps a phone entry consists of.
 * Writing tests build an item form, pass it by pointer to the converter with a phone description,
 * then look both at the returned map and at the ids the form now lists as sent. Reading tests hand
 * over a phone entry and inspect the item map, including which malformed or unknown values are
 * dropped. The last test takes a rule through both directions. Results depend on the phone
 * description, so some tests compare two protocols.
 */
#include "CalendarFixture.h"

#include "formats/CalendarOccurrences.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VXDictionary.h"
#include "platform/Clock.h"
#include "platform/SyncChange.h"

using calendarfixture::CalendarFixture;

namespace {

class MotorolaCalendarConverterTest : public CalendarFixture {
protected:
    // An event item form with a summary, from start to start + 1 h.
    static VXDictionary event(const QDateTime& start)
    {
        VXDictionary vx;
        vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
        vx.setMainObject(QStringLiteral("Dentist"), QStringLiteral("summary"));
        vx.setMainObject(start, QStringLiteral("start date"));
        vx.setMainObject(start.addSecs(3600), QStringLiteral("end date"));
        return vx;
    }
    // Keeps the record under its id and appends the id to the list, so list order is the order of
    // the calls; FirstRuleWithItsLastOccurrence relies on that.
    static void addSub(VXDictionary& vx, const char* listKey, const QString& id, const QVariantMap& record)
    {
        vx.setOtherObject(record, id);
        QVariantList ids = vx.mainObjectForKey(QLatin1String(listKey)).toList();
        ids.append(id);
        vx.setMainObject(ids, QLatin1String(listKey));
    }
    // The second-Tuesday-of-March rule as the kit spells it.
    static QVariantMap kitYearlyRule()
    {
        // Day name, position and month sit in three separate lists: tuesday, 2 and 3 give the
        // second Tuesday in March, which in 2024 is the 12th, the start date MonthKeyTranslated
        // uses.
        return {{QStringLiteral("frequency"), QStringLiteral("yearly")},
                {QStringLiteral("interval"), 1},
                {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("tuesday")}},
                {QStringLiteral("bydayfreq"), QVariantList{2}},
                {QStringLiteral("byMonth"), QVariantList{3}}};
    }
};

// The limit is inclusive: 60 s before the start counts, 59 s and 30 s don't, and neither does a
// trigger after the start or a missing one. It holds for both spellings, an absolute date and a
// duration in seconds, where negative means before the start.
TEST_F(MotorolaCalendarConverterTest, AlarmNeedsAMinuteOfLeadTime)
{
    const auto description = phone("Plain");
    const QDateTime start = localTime(2024, 5, 6, 9);
    struct Case {
        const char* name;
        QVariantMap alarm;
        bool written;
    } cases[] = {
        {"trigger 30 s before", {{QStringLiteral("triggerdate"), start.addSecs(-30)}}, false},
        {"trigger 60 s before", {{QStringLiteral("triggerdate"), start.addSecs(-60)}}, true},
        {"trigger after the start", {{QStringLiteral("triggerdate"), start.addSecs(600)}}, false},
        {"duration -59", {{QStringLiteral("triggerduration"), -59}}, false},
        {"duration -60", {{QStringLiteral("triggerduration"), -60}}, true},
        {"no trigger", {{QStringLiteral("description"), QStringLiteral("x")}}, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh form, because writing marks ids as sent on it and A1 is used
        // again.
        VXDictionary vx = event(start);
        addSub(vx, "display alarms", QStringLiteral("A1"), c.alarm);
        const QVariantMap entry = createMotoEventDictForVXDict(&vx, description);
        EXPECT_EQ(entry.contains(QStringLiteral("DisplayAlarm")), c.written) << c.name;
        // The sent mark has to agree with the output: an alarm that was not written must not look
        // as if the phone had it.
        EXPECT_EQ(vx.wasUUIDsent(QStringLiteral("A1")), c.written) << c.name;
        // Whichever way the trigger was given, a written alarm has an absolute date: start 9:00
        // and duration -60 give 8:59.
        if (c.written)
            EXPECT_EQ(entry.value(QStringLiteral("DisplayAlarm")).toMap().value(QStringLiteral("triggerdate")),
                      QVariant(start.addSecs(-60)))
                << c.name;
    }
}

// The alarm's date reveals which one was taken: 8:55 comes from the display alarm's -300 s, while
// the audio alarm's -900 s would give 8:45.
TEST_F(MotorolaCalendarConverterTest, AudioAlarmFirstAndTextNeeded)
{
    const auto description = phone("Plain");
    const QDateTime start = localTime(2024, 5, 6, 9);
    VXDictionary vx = event(start);
    // Without the summary an alarm can only draw on its own description. The alarms written in the
    // test above have no description and rely on the summary.
    vx.removeMainObjectForKey(QStringLiteral("summary"));
    // Without any text the audio alarm does not qualify; the display alarm has its own.
    addSub(vx, "audio alarms", QStringLiteral("AU"), {{QStringLiteral("triggerduration"), -900}});
    addSub(vx, "display alarms", QStringLiteral("DI"),
           {{QStringLiteral("triggerduration"), -300}, {QStringLiteral("description"), QStringLiteral("go")}});
    const QVariantMap entry = createMotoEventDictForVXDict(&vx, description);
    EXPECT_EQ(entry.value(QStringLiteral("DisplayAlarm")).toMap().value(QStringLiteral("triggerdate")).toDateTime(),
              start.addSecs(-300));
    EXPECT_TRUE(vx.wasUUIDsent(QStringLiteral("DI")));
    EXPECT_FALSE(vx.wasUUIDsent(QStringLiteral("AU")));
}

TEST_F(MotorolaCalendarConverterTest, DatesFittedToThePhone)
{
    const auto lg = phone("Protocol LG Cal"); // years 2000-2030
    // All day: its own day, as the phone reads it (0:00 UTC).
    VXDictionary allDay = event(localTime(2024, 3, 15, 14, 30));
    // The 14:30 start loses its time: 15 March local becomes 15 March 0:00 UTC. The calendar day
    // has to survive here, not the instant.
    allDay.setMainObject(true, QStringLiteral("all day"));
    QVariantMap written = createMotoEventDictForVXDict(&allDay, lg).value(QStringLiteral("event")).toMap();
    EXPECT_EQ(written.value(QStringLiteral("start date")).toDateTime(), utcTime(2024, 3, 15));
    EXPECT_EQ(written.value(QStringLiteral("all day")), QVariant(true));

    // Before the oldest year: moved into it, month, day and time kept.
    VXDictionary old = event(localTime(1995, 7, 4, 18, 15));
    written = createMotoEventDictForVXDict(&old, lg).value(QStringLiteral("event")).toMap();
    EXPECT_EQ(written.value(QStringLiteral("start date")).toDateTime(), localTime(2000, 7, 4, 18, 15));
    // The end moves by the same five years as the start, so the event keeps its length of one
    // hour, 18:15 to 19:15.
    EXPECT_EQ(written.value(QStringLiteral("end date")).toDateTime(), localTime(2000, 7, 4, 19, 15));
    VXDictionary late = event(localTime(2044, 2, 29, 8));
    written = createMotoEventDictForVXDict(&late, lg).value(QStringLiteral("event")).toMap();
    // 2030 has no 29 February, so the day cannot be kept as it was above; only the year is
    // asserted.
    EXPECT_EQ(written.value(QStringLiteral("start date")).toDateTime().date().year(), 2030);
}

TEST_F(MotorolaCalendarConverterTest, LocationOnlyWhereThePhoneHasOne)
{
    for (const auto& [protocol, hasLocation] :
         {std::pair{"Protocol LG Cal", true}, std::pair{"Protocol Motorola V3 Cal", false}}) {
        VXDictionary vx = event(localTime(2024, 5, 6, 9));
        vx.setMainObject(QStringLiteral("Room 4"), QStringLiteral("location"));
        // Phone-side values are sorted by key on writing: MotorolaCalendarCustomValueAlarmSound
        // goes into the event part, kitKey to the top level of the entry. Both protocols treat
        // them alike, unlike the location.
        vx.deviceDict().insert(QStringLiteral("MotorolaCalendarCustomValueAlarmSound"), QStringLiteral("3"));
        vx.deviceDict().insert(QStringLiteral("kitKey"), QStringLiteral("7"));
        const QVariantMap entry = createMotoEventDictForVXDict(&vx, phone(protocol));
        const QVariantMap part = entry.value(QStringLiteral("event")).toMap();
        EXPECT_EQ(part.contains(QStringLiteral("location")), hasLocation) << protocol;
        EXPECT_EQ(part.value(QStringLiteral("MotorolaCalendarCustomValueAlarmSound")), QVariant(QStringLiteral("3")));
        EXPECT_EQ(entry.value(QStringLiteral("kitKey")), QVariant(QStringLiteral("7")));
        EXPECT_FALSE(entry.contains(QStringLiteral("MotorolaCalendarCustomValueAlarmSound")));
    }
}

// A task without a due date gets the current time on the LG protocol and no date at all on the V3
// one, where the summary and priority still go through.
TEST_F(MotorolaCalendarConverterTest, TaskDueDate)
{
    VXDictionary task;
    task.setMainObject(platform::entity::Task, platform::ISyncRecordEntityNameKey);
    task.setMainObject(QStringLiteral("Taxes"), QStringLiteral("summary"));
    task.setMainObject(2, QStringLiteral("priority"));
    // Clock readings from before and after the conversion, widened by a second each way, bracket
    // the expected time, since no time is passed to the converter.
    const QDateTime before = platform::Clock::instance().currentDateTime().addSecs(-1);
    const QVariantMap lg = createMotoTaskDictForVXDict(&task, phone("Protocol LG Cal"));
    const QDateTime due = lg.value(QStringLiteral("task")).toMap().value(QStringLiteral("due date")).toDateTime();
    EXPECT_GE(due, before);
    EXPECT_LE(due, platform::Clock::instance().currentDateTime().addSecs(1));
    const QVariantMap moto = createMotoTaskDictForVXDict(&task, phone("Protocol Motorola V3 Cal"));
    EXPECT_FALSE(moto.value(QStringLiteral("task")).toMap().contains(QStringLiteral("due date")));
    EXPECT_EQ(moto.value(QStringLiteral("task")).toMap().value(QStringLiteral("summary")),
              QVariant(QStringLiteral("Taxes")));
    EXPECT_EQ(moto.value(QStringLiteral("task")).toMap().value(QStringLiteral("priority")), QVariant(2));

    // A date-only due date is written at 0:00 UTC of its day.
    task.setMainObject(localTime(2024, 4, 30, 12), QStringLiteral("due date"));
    // With this flag the noon time is dropped: 30 April 12:00 local becomes 30 April 0:00 UTC, as
    // with all-day events.
    task.setMainObject(true, QStringLiteral("due date is date only"));
    const QVariantMap dateOnly = createMotoTaskDictForVXDict(&task, phone("Protocol Motorola V3 Cal"));
    EXPECT_EQ(dateOnly.value(QStringLiteral("task")).toMap().value(QStringLiteral("due date")).toDateTime(),
              utcTime(2024, 4, 30));
}

// Just the first of the two rules is written, and its count is turned into an end date: every 2
// weeks, 5 times from 1 June means 1, 15 and 29 June, 13 and 27 July, so until is 27 July at
// 10:00. The second rule is not marked as sent.
TEST_F(MotorolaCalendarConverterTest, FirstRuleWithItsLastOccurrence)
{
    VXDictionary vx = event(localTime(2024, 6, 1, 10));
    addSub(vx, "recurrences", QStringLiteral("R1"),
           {{QStringLiteral("frequency"), QStringLiteral("weekly")},
            {QStringLiteral("interval"), 2},
            {QStringLiteral("count"), 5}});
    addSub(vx, "recurrences", QStringLiteral("R2"), {{QStringLiteral("frequency"), QStringLiteral("daily")}});
    const QVariantMap entry = createMotoEventDictForVXDict(&vx, phone("Protocol LG Cal"));
    const QVariantMap rule = entry.value(QStringLiteral("recurrence")).toMap();
    EXPECT_EQ(rule.value(QStringLiteral("frequency")), QVariant(QStringLiteral("weekly")));
    EXPECT_EQ(rule.value(QStringLiteral("until")).toDateTime(), localTime(2024, 7, 27, 10));
    EXPECT_FALSE(rule.contains(QStringLiteral("count")));
    EXPECT_TRUE(vx.wasUUIDsent(QStringLiteral("R1")));
    EXPECT_FALSE(vx.wasUUIDsent(QStringLiteral("R2")));

    // A rule without end is written without one.
    VXDictionary open = event(localTime(2024, 6, 1, 10));
    // A count of 0 stands for no limit, so it must not be turned into an end date.
    addSub(open, "recurrences", QStringLiteral("R1"),
           {{QStringLiteral("frequency"), QStringLiteral("weekly")}, {QStringLiteral("count"), 0}});
    EXPECT_FALSE(createMotoEventDictForVXDict(&open, phone("Plain"))
                     .value(QStringLiteral("recurrence"))
                     .toMap()
                     .contains(QStringLiteral("until")));
}

// The audio argument picks the list the alarm is filed under; the entry itself only has
// DisplayAlarm. The absolute date is turned back into seconds relative to the start, 8:45 against
// 9:00 giving -900, and the date itself is removed.
TEST_F(MotorolaCalendarConverterTest, ReadEventWithAlarm)
{
    const QDateTime start = localTime(2024, 5, 6, 9);
    // Besides good values the entry holds an empty location, an empty top-level text and a numeric
    // slot; none of them may end up as phone-side data.
    const QVariantMap entry{
        {QStringLiteral("event"),
         QVariantMap{{QStringLiteral("start date"), start},
                     {QStringLiteral("end date"), start.addSecs(1800)},
                     {QStringLiteral("summary"), QStringLiteral("Call")},
                     {QStringLiteral("location"), QString()},
                     {QStringLiteral("slot"), 4},
                     {QStringLiteral("MotorolaCalendarCustomValueAlarmSound"), QStringLiteral("2")}}},
        {QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), start.addSecs(-900)}}},
        {QStringLiteral("kitKey"), QStringLiteral("9")},
        {QStringLiteral("empty"), QString()},
    };
    for (const bool audio : {true, false}) {
        const auto read = vCalendarDictionaryForMotorolaEventOrTask(entry, audio);
        ASSERT_TRUE(read);
        const QVariantMap& item = read->map();
        EXPECT_EQ(item.value(QStringLiteral("start date")).toDateTime(), start);
        EXPECT_EQ(item.value(QStringLiteral("summary")), QVariant(QStringLiteral("Call")));
        EXPECT_FALSE(item.contains(QStringLiteral("location")));
        EXPECT_EQ(item.value(platform::ISyncRecordEntityNameKey), QVariant(platform::entity::Event));
        const QString used = audio ? QStringLiteral("audio alarms") : QStringLiteral("display alarms");
        const QString unused = audio ? QStringLiteral("display alarms") : QStringLiteral("audio alarms");
        const QVariantMap alarm = item.value(used).toList().value(0).toMap();
        EXPECT_EQ(alarm.value(QStringLiteral("triggerduration")).toLongLong(), -900) << audio;
        EXPECT_FALSE(alarm.contains(QStringLiteral("triggerdate")));
        EXPECT_FALSE(item.contains(unused));
        const QVariantMap device = item.value(QStringLiteral("DeviceSpecific")).toMap();
        // Values from the event part and from the top level end in one flat map. Comparing the
        // whole map also proves that nothing else slipped in.
        EXPECT_EQ(device, (QVariantMap{{QStringLiteral("MotorolaCalendarCustomValueAlarmSound"), QStringLiteral("2")},
                                       {QStringLiteral("kitKey"), QStringLiteral("9")}}));
    }
}

// Values of the wrong kind are dropped one by one without spoiling the rest: a text as due date, a
// text where the rule's map belongs, a list under an unknown key. The priority beside them is
// still read.
TEST_F(MotorolaCalendarConverterTest, ReadTaskAndBadInput)
{
    const QVariantMap entry{
        {QStringLiteral("task"),
         QVariantMap{{QStringLiteral("due date"), QStringLiteral("tomorrow")},
                     {QStringLiteral("summary"), QStringLiteral("Taxes")},
                     {QStringLiteral("priority"), 1},
                     {QStringLiteral("status"), 5}}},
        // An alarm without an event start keeps its date.
        {QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), localTime(2024, 1, 1, 8)}}},
        {QStringLiteral("recurrence"), QStringLiteral("weekly")},
        {QStringLiteral("list"), QVariantList{1, 2}},
    };
    const auto read = vCalendarDictionaryForMotorolaEventOrTask(entry, false);
    ASSERT_TRUE(read);
    const QVariantMap& item = read->map();
    EXPECT_EQ(item.value(platform::ISyncRecordEntityNameKey), QVariant(platform::entity::Task));
    EXPECT_FALSE(item.contains(QStringLiteral("due date")));
    EXPECT_FALSE(item.contains(QStringLiteral("status")));
    EXPECT_FALSE(item.contains(QStringLiteral("recurrences")));
    EXPECT_FALSE(item.contains(QStringLiteral("DeviceSpecific")));
    EXPECT_EQ(item.value(QStringLiteral("priority")), QVariant(1));
    EXPECT_EQ(item.value(QStringLiteral("display alarms")).toList().value(0).toMap().value(QStringLiteral("triggerdate")),
              QVariant(localTime(2024, 1, 1, 8)));

    // Input that isn't a map gives no result rather than an empty item, which is why the tests
    // assert the result before using it.
    EXPECT_FALSE(vCalendarDictionaryForMotorolaEventOrTask(QVariant(), true));
    EXPECT_FALSE(vCalendarDictionaryForMotorolaEventOrTask(QStringLiteral("event"), true));
}

// The kit's "byMonth" is the item form's "bymonth", both ways.
TEST_F(MotorolaCalendarConverterTest, MonthKeyTranslated)
{
    const auto description = phone("Plain");
    const QVariantMap entry{
        {QStringLiteral("event"),
         QVariantMap{{QStringLiteral("start date"), localTime(2024, 3, 12, 9)},
                     {QStringLiteral("summary"), QStringLiteral("Tax day")}}},
        {QStringLiteral("recurrence"), kitYearlyRule()},
    };
    const auto read = vCalendarDictionaryForMotorolaEventOrTask(entry, true);
    ASSERT_TRUE(read);
    const QVariantMap rule = read->map().value(QStringLiteral("recurrences")).toList().value(0).toMap();
    EXPECT_EQ(rule.value(QStringLiteral("bymonth")), QVariant(QVariantList{3}));
    EXPECT_FALSE(rule.contains(QStringLiteral("byMonth")));
    EXPECT_EQ(rule.value(QStringLiteral("bydayfreq")), QVariant(QVariantList{2}));

    VXDictionary vx = vCalendarDictionary2VXDictionary(read->map(), QStringLiteral("7"));
    // Rendered from a copy, because createVCalendarForVXDict takes a pointer to the form and vx is
    // still needed for the write below.
    VXDictionary rendered(vx);
    EXPECT_TRUE(createVCalendarForVXDict(&rendered, description, false).contains(QStringLiteral("RRULE:YM1 3 TU #0\r\n")));

    const QVariantMap written = createMotoEventDictForVXDict(&vx, description).value(QStringLiteral("recurrence")).toMap();
    // Converted back, the key has the phone's capital M again and the lower-case one is gone.
    // QVariantMap keys are case-sensitive, so with the wrong spelling a lookup would simply find
    // no month.
    EXPECT_EQ(written.value(QStringLiteral("byMonth")), QVariant(QVariantList{3}));
    EXPECT_FALSE(written.contains(QStringLiteral("bymonth")));
    EXPECT_EQ(written.value(QStringLiteral("bydaydays")), QVariant(QVariantList{QStringLiteral("tuesday")}));
}

} // namespace
