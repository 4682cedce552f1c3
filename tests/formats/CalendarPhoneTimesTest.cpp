// Times between the item form (UTC, as the hub holds them) and the calendar
// entries of LG and Motorola phones (the local wall clock), both ways and
// across the change to summer time.
#include "CalendarFixture.h"

#include "formats/MotorolaCalendarConverter.h"
#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VXDictionary.h"
#include "platform/SyncChange.h"

using calendarfixture::CalendarFixture;

namespace {

const QString kStart = QStringLiteral("start date");
const QString kEnd = QStringLiteral("end date");

class CalendarPhoneTimesTest : public CalendarFixture {
protected:
    // An event of the item form as the hub hands it over.
    static VXDictionary hubEvent(const QDateTime& start, const QDateTime& end, bool allDay = false)
    {
        VXDictionary vx;
        vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
        vx.setMainObject(QStringLiteral("Desk review"), QStringLiteral("summary"));
        vx.setMainObject(start, kStart);
        vx.setMainObject(end, kEnd);
        if (allDay)
            vx.setMainObject(true, QStringLiteral("all day"));
        return vx;
    }
    // The item form of a phone's entry.
    static QVariantMap itemOf(const QVariantMap& entry)
    {
        const auto read = vCalendarDictionaryForMotorolaEventOrTask(entry, false);
        EXPECT_TRUE(read);
        return read ? read->map() : QVariantMap();
    }
};

// "Desk review" 14:00-15:30 in Berlin, the day before and the day of the
// change to summer time, and an all-day event on each day: the phone gets the
// wall clock and the day, and what it gives back is the same instant.
TEST_F(CalendarPhoneTimesTest, PhoneGetsTheLocalWallClockAndGivesBackTheInstant)
{
    struct Case {
        const char* name;
        QDateTime start; // UTC
        QDateTime end;
        bool allDay;
        QDateTime phoneStart; // as the phone keeps it
    } cases[] = {
        {"winter time", utcTime(2024, 3, 30, 13), utcTime(2024, 3, 30, 14, 30), false, localTime(2024, 3, 30, 14)},
        {"summer time", utcTime(2024, 3, 31, 12), utcTime(2024, 3, 31, 13, 30), false, localTime(2024, 3, 31, 14)},
        {"all day before", utcTime(2024, 3, 30), utcTime(2024, 3, 31), true, utcTime(2024, 3, 30)},
        {"all day on the change", utcTime(2024, 3, 31), utcTime(2024, 4, 1), true, utcTime(2024, 3, 31)},
    };
    for (const char* protocol : {"Protocol LG Cal", "Protocol Motorola V3 Cal"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(protocol) + ", " + c.name);
            VXDictionary vx = hubEvent(c.start, c.end, c.allDay);
            const QVariantMap entry = createMotoEventDictForVXDict(&vx, phone(protocol));
            const QVariantMap event = entry.value(QStringLiteral("event")).toMap();
            // The kit writes the fields the date shows.
            const QDateTime start = event.value(kStart).toDateTime();
            EXPECT_EQ(start.date(), c.phoneStart.date());
            EXPECT_EQ(start.time(), c.phoneStart.time());
            if (!c.allDay) {
                EXPECT_EQ(event.value(kEnd).toDateTime().time(), QTime(15, 30));
            }

            // Read back as the kit reads it: timed dates local, all-day ones UTC.
            QVariantMap phoneEvent = event;
            for (const QString& name : {kStart, kEnd}) {
                const QDateTime d = event.value(name).toDateTime();
                phoneEvent.insert(name, QDateTime(d.date(), d.time(), c.allDay ? Qt::UTC : Qt::LocalTime));
            }
            const QVariantMap item = itemOf({{QStringLiteral("event"), phoneEvent}});
            EXPECT_EQ(item.value(kStart).toDateTime(), c.start);
            EXPECT_EQ(item.value(kEnd).toDateTime(), c.end);
        }
    }
}

// West of Greenwich midnight UTC is the evening before: an all-day event, an
// all-day rule's end and a task's date-only due date stay on their day.
TEST_F(CalendarPhoneTimesTest, AllDayDatesStayOnTheirDayWestOfGreenwich)
{
    const PinnedTimeZone newYork("America/New_York");
    VXDictionary vx = hubEvent(utcTime(2024, 3, 10), utcTime(2024, 3, 11), true);
    vx.setOtherObject(QVariantMap{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                                  {QStringLiteral("until"), utcTime(2024, 4, 7)}},
                      QStringLiteral("R1"));
    vx.setMainObject(QVariantList{QStringLiteral("R1")}, QStringLiteral("recurrences"));
    const QVariantMap entry = createMotoEventDictForVXDict(&vx, phone("Protocol LG Cal"));
    EXPECT_EQ(entry.value(QStringLiteral("event")).toMap().value(kStart).toDateTime().date(), QDate(2024, 3, 10));
    const QDateTime until =
        entry.value(QStringLiteral("recurrence")).toMap().value(QStringLiteral("until")).toDateTime();
    EXPECT_EQ(until.date(), QDate(2024, 4, 7));
    EXPECT_EQ(until.toLocalTime().date(), QDate(2024, 4, 7));

    // The phone's rule ends at the last second of that local day.
    QVariantMap phoneEntry = entry;
    phoneEntry.insert(QStringLiteral("recurrence"),
                      QVariantMap{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                                  {QStringLiteral("until"), localTime(2024, 4, 7, 23, 59, 59)}});
    const QVariantMap item = itemOf(phoneEntry);
    EXPECT_EQ(item.value(QStringLiteral("recurrences")).toList().value(0).toMap().value(QStringLiteral("until")),
              QVariant(utcTime(2024, 4, 7)));

    // An LG task's due date is a day, read at local midnight.
    const QVariantMap task = itemOf({{QStringLiteral("task"),
                                      QVariantMap{{QStringLiteral("due date"), localTime(2024, 4, 30)},
                                                  {QStringLiteral("due date is date only"), true}}}});
    EXPECT_EQ(task.value(QStringLiteral("due date")), QVariant(utcTime(2024, 4, 30)));
    VXDictionary hubTask;
    hubTask.setMainObject(platform::entity::Task, platform::ISyncRecordEntityNameKey);
    hubTask.setMainObject(utcTime(2024, 4, 30), QStringLiteral("due date"));
    hubTask.setMainObject(true, QStringLiteral("due date is date only"));
    EXPECT_EQ(createMotoTaskDictForVXDict(&hubTask, phone("Protocol LG Cal"))
                  .value(QStringLiteral("task"))
                  .toMap()
                  .value(QStringLiteral("due date"))
                  .toDateTime()
                  .date(),
              QDate(2024, 4, 30));
}

// An alarm and a timed rule's end are written as the phone's wall clock.
TEST_F(CalendarPhoneTimesTest, AlarmAndRuleEndInLocalTime)
{
    VXDictionary vx = hubEvent(utcTime(2024, 7, 1, 12), utcTime(2024, 7, 1, 13));
    vx.setOtherObject(QVariantMap{{QStringLiteral("triggerduration"), -900}, {QStringLiteral("description"), "Go"}},
                      QStringLiteral("A1"));
    vx.setMainObject(QVariantList{QStringLiteral("A1")}, QStringLiteral("display alarms"));
    vx.setOtherObject(QVariantMap{{QStringLiteral("frequency"), QStringLiteral("daily")},
                                  {QStringLiteral("until"), utcTime(2024, 7, 9, 22, 30)}},
                      QStringLiteral("R1"));
    vx.setMainObject(QVariantList{QStringLiteral("R1")}, QStringLiteral("recurrences"));
    const QVariantMap entry = createMotoEventDictForVXDict(&vx, phone("Protocol Motorola V3 Cal"));
    const QDateTime trigger =
        entry.value(QStringLiteral("DisplayAlarm")).toMap().value(QStringLiteral("triggerdate")).toDateTime();
    EXPECT_EQ(trigger.time(), QTime(13, 45));
    // 22:30 UTC is half past midnight of the next day in Berlin.
    EXPECT_EQ(entry.value(QStringLiteral("recurrence")).toMap().value(QStringLiteral("until")).toDateTime().date(),
              QDate(2024, 7, 10));
}

// Samsung phones take vCalendar text: the same events are written as the
// local wall clock (the phones keep no zone) and read back as their instants.
TEST_F(CalendarPhoneTimesTest, SamsungVCalendarHoldsTheWallClock)
{
    struct Case {
        const char* name;
        QDateTime start;
        bool allDay;
        const char* line;
    } cases[] = {
        {"winter time", utcTime(2024, 3, 30, 13), false, "DTSTART:20240330T140000\r\n"},
        {"summer time", utcTime(2024, 3, 31, 12), false, "DTSTART:20240331T140000\r\n"},
        {"all day", utcTime(2024, 3, 31), true, "DTSTART:20240331T"},
    };
    for (const char* protocol : {"Samsung SHP", "Samsung HPE", "Samsung AT"}) {
        const QVSyncDeviceDescription description = phone(protocol);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(protocol) + ", " + c.name);
            const QDateTime end = c.allDay ? c.start.addDays(1) : c.start.addSecs(5400);
            VXDictionary vx = hubEvent(c.start, end, c.allDay);
            const QString text = createVCalendarForVXDict(&vx, description, false);
            EXPECT_TRUE(text.contains(QLatin1String(c.line))) << text.toStdString();
            const auto read = elemsForVCalendarString(text, &description);
            ASSERT_TRUE(read);
            const QVariantMap item = read->map().value(QStringLiteral("Subitems")).toList().value(0).toMap();
            if (c.allDay) {
                EXPECT_EQ(item.value(kStart).toDateTime().date(), c.start.date());
            } else {
                EXPECT_EQ(item.value(kStart).toDateTime(), c.start);
                EXPECT_EQ(item.value(kEnd).toDateTime(), end);
            }
        }
    }
}

} // namespace
