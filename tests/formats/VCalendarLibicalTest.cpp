// The calendar reader and writer against libical: iCalendar texts that
// libical makes are read here with the same dates, rules and alarms, and the
// vCalendar 1.0 texts written here are read by libical's 1.0 parser with the
// same properties. The texts are kept as fixtures (MARVESTO_UPDATE_FIXTURES=1
// rewrites them).
#include "BuildPaths.h"
#include "CalendarFixture.h"

#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VXDictionary.h"
#include "platform/SyncChange.h"
#include "HangGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

#include <libical/ical.h>
#include <libical/vcc.h>
#include <libical/vobject.h>

#include <gtest/gtest.h>

using namespace calendarfixture;

namespace {

const QString kCalendarFixtures = marvesto_paths::testData() + QStringLiteral("/calendar-libical");

// Compares the bytes exactly with the stored fixture, or rewrites the fixture when the variable is
// set to 1. The ASSERT macros return from this helper alone, so a test that calls it goes on to
// its own checks even when the fixture cannot be opened.
void matchCalendarFixture(const QString& file, const QByteArray& bytes)
{
    const QString path = kCalendarFixtures + u'/' + file;
    QFile fixture(path);
    // An unset or non-numeric variable reads as 0, which selects the comparison.
    if (qEnvironmentVariableIntValue("MARVESTO_UPDATE_FIXTURES") == 1) {
        QDir().mkpath(kCalendarFixtures);
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fixture.write(bytes);
        // A rewriting run compares nothing here. The checks the tests make on the meaning of the
        // text still run.
        return;
    }
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << qPrintable(path);
    EXPECT_EQ(fixture.readAll(), bytes) << qPrintable(path);
}

// Values of every property of that name at any depth, in order (an alarm's
// parts are properties of their own: RUNTIME, SNOOZETIME ...).
void vobjectValues(VObject* object, const char* name, QStringList& values)
{
    VObjectIterator it;
    initPropIterator(&it, object);
    while (moreIteration(&it)) {
        VObject* property = nextVObject(&it);
        // A property without a string value, such as one that merely groups others, is skipped
        // here but still searched below.
        if (qstrcmp(vObjectName(property), name) == 0 && vObjectUStringZValue(property)) {
            // fakeCString allocates a narrow copy of the wide string, which has to be given back
            // with deleteStr once QString has taken its own copy.
            char* text = fakeCString(vObjectUStringZValue(property));
            values.append(QString::fromUtf8(text));
            deleteStr(text);
        }
        // The search goes down after the property's own value is taken, so a parent's value comes
        // before those of its parts.
        vobjectValues(property, name, values);
    }
}

// A libical event: UTC times, a weekly rule, a display alarm 15 minutes
// before the start; and an all-day event of dates.
QByteArray libicalCalendar()
{
    // The nullptr ends the variable argument list; without it libical would read past the last
    // property.
    icalcomponent* calendar = icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                                  icalproperty_new_prodid("-//test//libical//EN"), nullptr);
    icalcomponent* event = icalcomponent_new_vevent();
    icalcomponent_add_property(event, icalproperty_new_uid("ev-1"));
    icalcomponent_add_property(event, icalproperty_new_summary("Weekly review"));
    icalcomponent_add_property(event, icalproperty_new_dtstart(icaltime_from_string("20240301T090000Z")));
    icalcomponent_add_property(event, icalproperty_new_dtend(icaltime_from_string("20240301T103000Z")));
    icalcomponent_add_property(
        event, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=10")));
    icalcomponent* alarm = icalcomponent_new_valarm();
    // The trigger is relative and in seconds: -900 is 15 minutes before the start.
    icaltriggertype trigger = icaltriggertype_from_int(-900);
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description("Reminder"));
    // Adding a component hands it to its parent, as adding a property does. The alarm therefore
    // belongs to the event and the event to the calendar, and the one icalcomponent_free below
    // releases the whole tree.
    icalcomponent_add_component(event, alarm);
    icalcomponent_add_component(calendar, event);

    icalcomponent* holiday = icalcomponent_new_vevent();
    icalcomponent_add_property(holiday, icalproperty_new_uid("ev-2"));
    icalcomponent_add_property(holiday, icalproperty_new_summary("Holiday"));
    // Eight digits without a time make a date value, which the reader has to recognise as an
    // all-day event. The end is exclusive: 31 March to 2 April covers two days.
    icalcomponent_add_property(holiday, icalproperty_new_dtstart(icaltime_from_string("20240331")));
    icalcomponent_add_property(holiday, icalproperty_new_dtend(icaltime_from_string("20240402")));
    icalcomponent_add_property(holiday,
                               icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=MONTHLY;BYDAY=2TU")));
    icalcomponent_add_component(calendar, holiday);

    // The returned string lies in a buffer that libical manages and reuses, so it is copied at
    // once and must not be freed here.
    const QByteArray text(icalcomponent_as_ical_string(calendar));
    icalcomponent_free(calendar);
    return text;
}

class VCalendarLibicalTest : public CalendarFixture {
protected:
    // The two events libical and python3-icalendar write (see libicalCalendar()
    // and icalendar_events.py), as read here.
    void expectTheReviewAndTheHoliday(const QByteArray& text)
    {
        // Both sources of text go through this one set of expectations, so the two event
        // generators have to describe the same events in the same order: the review first, then
        // the holiday.
        const auto calendar = elemsForVCalendarString(QString::fromUtf8(text), nullptr);
        ASSERT_TRUE(calendar);
        const QVariantList events = calendar->map().value("Subitems").toList();
        ASSERT_EQ(events.size(), 2);

        const QVariantMap review = events.at(0).toMap();
        EXPECT_EQ(review.value("summary").toString(), "Weekly review");
        EXPECT_EQ(review.value("start date").toDateTime(), utcTime(2024, 3, 1, 9));
        EXPECT_EQ(review.value("end date").toDateTime(), utcTime(2024, 3, 1, 10, 30));
        // value(0).toMap() gives an empty map when the list is missing, so a lost rule shows as
        // failed expectations and not as an access out of range.
        const QVariantMap rule = review.value("recurrences").toList().value(0).toMap();
        EXPECT_EQ(rule.value("frequency").toString(), "weekly");
        EXPECT_EQ(rule.value("interval").toInt(), 2);
        EXPECT_EQ(rule.value("count").toInt(), 10);
        EXPECT_EQ(rule.value("bydaydays").toStringList(), (QStringList{"monday", "thursday"}));
        // The alarm block becomes a display alarm; its trigger reads as libical's.
        EXPECT_FALSE(review.contains("Subitems"));
        const QVariantMap alarm = review.value("display alarms").toList().value(0).toMap();
        EXPECT_EQ(alarm.value("triggerduration").toLongLong(),
                  icaldurationtype_as_int(icaldurationtype_from_string("-PT15M")));
        EXPECT_EQ(alarm.value("triggerduration").toLongLong(), -900);
        EXPECT_EQ(alarm.value("description").toString(), "Reminder");

        // Dates without times: two whole days from the summer time change on.
        const QVariantMap holiday = events.at(1).toMap();
        EXPECT_TRUE(holiday.value("all day").toBool());
        // All-day dates are held as noon UTC of the day, with the end on the day after the last
        // one: noon on 31 March to noon on 2 April is two days, although the clock change makes
        // the first one shorter in local time.
        EXPECT_EQ(holiday.value("start date").toDateTime(), utcTime(2024, 3, 31, 12));
        EXPECT_EQ(holiday.value("end date").toDateTime(), utcTime(2024, 4, 2, 12));
        const QVariantMap monthly = holiday.value("recurrences").toList().value(0).toMap();
        EXPECT_EQ(monthly.value("frequency").toString(), "monthly");
        EXPECT_EQ(monthly.value("bydaydays").toStringList(), QStringList{"tuesday"});
        // "2TU" is split into two lists that belong together by position: tuesday in bydaydays and
        // 2 in bydayfreq.
        EXPECT_EQ(monthly.value("bydayfreq").toList(), QVariantList{2});
    }
};

TEST_F(VCalendarLibicalTest, ReadsWhatLibicalWrites)
{
    const QByteArray text = libicalCalendar();
    matchCalendarFixture(QStringLiteral("libical-events.ics"), text);
    expectTheReviewAndTheHoliday(text);
}

// python3-icalendar writes UTC times as "DTSTART;TZID=UTC;VALUE=DATE-TIME:...Z"
// and its own order of properties; the fixture is what it wrote.
TEST_F(VCalendarLibicalTest, ReadsWhatPythonIcalendarWrites)
{
#ifdef MARVESTO_SYSTEM_PYTHON
    QProcess python;
    python.start(QStringLiteral(MARVESTO_SYSTEM_PYTHON),
                 {marvesto_paths::sourceDir() + QStringLiteral("/tests/formats/icalendar_events.py")});
    // The wait is bounded so that a stuck interpreter cannot hang the suite. It also returns false
    // when the process could not be started, which fails the test here.
    ASSERT_TRUE(python.waitForFinished(testing_support::kHangGuardMs));
    // A non-zero exit code is taken as the module not being installed. The test then goes on with
    // the stored text instead of failing.
    if (python.exitCode() == 0)
        matchCalendarFixture(QStringLiteral("python-icalendar-events.ics"), python.readAllStandardOutput());
    else
        std::fprintf(stderr, "python3-icalendar missing: only the stored text is read\n");
#endif
    // Opened after the script has run, so that a run which rewrites the fixtures reads the new
    // text.
    QFile fixture(kCalendarFixtures + QStringLiteral("/python-icalendar-events.ics"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    expectTheReviewAndTheHoliday(fixture.readAll());
}

// Builds each record by hand in the layout the writer takes, writes it for a given phone, and lets
// libical parse the result. This way the writer is checked by a parser that shares no code with
// it.
TEST_F(VCalendarLibicalTest, LibicalReadsWhatIsWrittenHere)
{
    // An empty alarm or rule map means the record has none. The expected pairs are property names
    // and values, looked up at any depth.
    struct Written {
        const char* file;
        const char* protocol;
        QVariantMap fields;
        QVariantMap alarm;
        QVariantMap rule;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // In the first case 10:00 local time is written as 09:00 UTC, while the alarm, 900 seconds
    // earlier, is written as local 09:45 without a Z. In the second the exclusive end, 2 April,
    // becomes the last second of 1 April. In the third RUNTIME equals the 09:00 start and
    // SNOOZETIME is -PT1H, which together give the 08:00 alarm. "#0" stands in the rules that have
    // no count.
    const Written cases[] = {
        {"timed-zoned.vcs",
         "Zoned",
         {{"summary", QStringLiteral("Café meeting")},
          {"location", QStringLiteral("Room 4")},
          {"start date", localTime(2024, 3, 1, 10)},
          {"end date", localTime(2024, 3, 1, 11, 30)}},
         {{"triggerduration", -900}},
         {{"frequency", QStringLiteral("weekly")},
          {"interval", 2},
          {"bydaydays", QVariantList{QStringLiteral("monday"), QStringLiteral("thursday")}},
          {"count", 10}},
         {{"SUMMARY", "Café meeting"},
          {"LOCATION", "Room 4"},
          {"DTSTART", "20240301T090000Z"},
          {"DTEND", "20240301T103000Z"},
          {"RUNTIME", "20240301T094500"},
          {"RRULE", "W2 MO TH #10"}}},
        {"allday-midnight.vcs",
         "Midnight",
         {{"summary", QStringLiteral("Holiday")},
          {"all day", true},
          {"start date", utcTime(2024, 3, 31, 12)},
          {"end date", utcTime(2024, 4, 2, 12)}},
         {},
         {{"frequency", QStringLiteral("monthly")},
          {"bydaydays", QVariantList{QStringLiteral("tuesday")}},
          {"bydayfreq", QVariantList{2}}},
         {{"DTSTART", "20240331T000000"}, {"DTEND", "20240401T235959"}, {"RRULE", "MP1 2+ TU #0"}}},
        {"task-period.vcs",
         "Samsung HPE",
         {{platform::ISyncRecordEntityNameKey, platform::entity::Task},
          {"summary", QStringLiteral("Line\nbreak")},
          {"due date", localTime(2024, 3, 5, 17)},
          {"start date", localTime(2024, 3, 5, 9)}},
         {{"triggerdate", localTime(2024, 3, 5, 8)}},
         {{"frequency", QStringLiteral("yearly")}},
         {{"SUMMARY", "Line\nbreak"},
          {"DUE", "20240305T170000"},
          {"RUNTIME", "20240305T090000"},
          {"SNOOZETIME", "-PT1H"},
          {"RRULE", "YD1 #0"}}},
    };
    for (const Written& c : cases) {
        VXDictionary vx;
        // Set before the fields are copied, so that a case with its own entity name, like the
        // task, replaces Event.
        vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
        for (auto it = c.fields.cbegin(); it != c.fields.cend(); ++it)
            vx.setMainObject(it.value(), it.key());
        for (const auto& [list, record] : {std::pair{"audio alarms", c.alarm}, std::pair{"recurrences", c.rule}}) {
            if (record.isEmpty())
                continue;
            // The same id goes into the main record's list and becomes the key of the sub-record;
            // the writer finds the alarm or rule through this pair.
            const QString id = createQuorvalisPrimaryKey();
            vx.setMainObject(QVariantList{id}, QString::fromLatin1(list));
            vx.setOtherObject(record, id);
        }
        const QByteArray text = createVCalendarForVXDict(&vx, phone(c.protocol), false).toUtf8();
        matchCalendarFixture(QString::fromLatin1(c.file), text);
        // The length is passed in bytes, hence the UTF-8 conversion before the call. A text the
        // parser cannot read gives a null pointer.
        VObject* objects = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
        ASSERT_NE(objects, nullptr) << text.constData();
        for (const auto& [name, value] : c.expected) {
            QStringList values;
            vobjectValues(objects, name, values);
            // The whole list is compared, so the property has to occur exactly once in the text; a
            // second DTSTART or RRULE would fail as well.
            EXPECT_EQ(values, QStringList{QString::fromUtf8(value)}) << c.file << " " << name;
        }
        // The objects go first, because their names live in the string table that cleanStrTbl
        // frees. Nothing from the parser may be used after this.
        cleanVObjects(objects);
        cleanStrTbl();
    }
}

} // namespace
