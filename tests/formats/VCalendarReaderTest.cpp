/*
 * Runs calendar texts through the reader and checks the QVariantMap that comes out. Most tests
 * wrap a few lines in a VCALENDAR, parse them with or without a phone description, and look at the
 * first entry of the "Subitems" list; others call the item parser directly to check its byte
 * positions. The expectations cover how dates find their zone, when an event counts as all-day,
 * which bad input loses a value, an item or the whole text, and how character sets are chosen.
 * Several tests use very large or deeply nested input to hold the reader to its bounds, and some
 * count lines in the log to see that a problem was reported.
 */
#include "CalendarFixture.h"

#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCardFileImport.h"
#include "foundation/NamedLog.h"
#include "platform/SyncChange.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

using namespace calendarfixture;

namespace {

// A VCALENDAR around the lines, CR LF after each.
QString calendarText(std::initializer_list<const char*> lines)
{
    // The header says version 1.0 even where a test puts iCalendar 2.0 properties inside, so those
    // tests also show that the reader takes them under the older version.
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\n");
    for (const char* line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text + QStringLiteral("END:VCALENDAR\r\n");
}

// A failed read and a calendar without items both give an empty map. A test that has to tell them
// apart must look at the optional itself.
QVariantMap firstSubitem(const std::optional<VCalendarDictionary>& calendar)
{
    if (!calendar)
        return QVariantMap();
    return calendar->map().value(QStringLiteral("Subitems")).toList().value(0).toMap();
}

class VCalendarReaderTest : public CalendarFixture {
protected:
    // Without a phone the reader has no device settings to go by, such as a character set or a
    // priority scale. The tests of those settings pass a description.
    QVariantMap readEvent(std::initializer_list<const char*> lines, const QVSyncDeviceDescription* phone = nullptr)
    {
        return firstSubitem(elemsForVCalendarString(calendarText(lines), phone));
    }
};

TEST_F(VCalendarReaderTest, OneEventInsideTheCalendar)
{
    const auto calendar = elemsForVCalendarString(
        calendarText({"BEGIN:VEVENT", "SUMMARY:Review", "LOCATION:Room 4", "CLASS:PUBLIC", "DTSTART:20240301T100000",
                      "DTEND:20240301T113000Z", "CATEGORIES:MEETING", "X-FOO;TYPE=A:bar", "END:VEVENT"}),
        nullptr);
    ASSERT_TRUE(calendar);
    const QVariantList subitems = calendar->map().value(QStringLiteral("Subitems")).toList();
    ASSERT_EQ(subitems.size(), 1);
    const QVariantMap event = subitems.first().toMap();
    EXPECT_EQ(event.value(platform::ISyncRecordEntityNameKey).toString(), platform::entity::Event);
    EXPECT_EQ(event.value("summary").toString(), "Review");
    EXPECT_EQ(event.value("location").toString(), "Room 4");
    EXPECT_EQ(event.value("classification").toString(), "public");
    // A time without Z is read in the local zone, one with Z as UTC; this event has one of each.
    EXPECT_EQ(event.value("start date").toDateTime(), localTime(2024, 3, 1, 10));
    EXPECT_EQ(event.value("end date").toDateTime(), utcTime(2024, 3, 1, 11, 30));
    EXPECT_FALSE(event.contains("all day"));
    // Properties without a field of their own are kept under their original names. A plain one is
    // stored as a string; one with parameters becomes a map with the value in "Data" and the
    // parameters in "Params".
    const QVariantMap device = event.value("DeviceSpecific").toMap();
    EXPECT_EQ(device.value("CATEGORIES").toString(), "MEETING");
    EXPECT_EQ(device.value("X-FOO").toMap().value("Data").toString(), "bar");
    EXPECT_FALSE(device.value("X-FOO").toMap().value("Params").toList().isEmpty());
}

TEST_F(VCalendarReaderTest, AllDayForms)
{
    struct Case {
        const char* start;
        const char* end;
        int days; // 0: timed
    };
    // An event is all-day when its times fit whole days, whichever way the end is written:
    // 23:59:59, 23:59 or midnight of the next day. Equal start and end at midnight or at 23:59
    // count as one day, so 23:59 on 1 March to 23:59 on 2 March is two days. The 23-hour day in
    // March and the 25-hour day in October would break a reader that divides the length by 24
    // hours.
    const Case cases[] = {
        {"20240301T000000", "20240301T235959", 1},
        {"20240301T000000", "20240303T000000", 2},
        {"20240301T000000", "20240301T000000", 1},
        {"20240301T235900", "20240301T235900", 1},
        {"20240301T235900", "20240302T235900", 2},
        {"20240301T000000", "20240301T235900", 1}, // one minute before the next day
        // Across the change to summer time: the day has 23 hours.
        {"20240331T000000", "20240401T000000", 1},
        {"20240331T000000", "20240331T235959", 1},
        {"20241027T000000", "20241028T000000", 1},
        {"20240301T100000", "20240301T113000", 0},
        {"20240302T000000", "20240301T000000", 1}, // an end before the start is read as the start
    };
    for (const Case& c : cases) {
        const QString start = QStringLiteral("DTSTART:") + QLatin1String(c.start);
        const QString end = QStringLiteral("DTEND:") + QLatin1String(c.end);
        // qPrintable returns a pointer into a temporary that lives until the end of the full
        // expression, so it has to be used inside the call and not stored beforehand.
        const QVariantMap event = readEvent({"BEGIN:VEVENT", qPrintable(start), qPrintable(end), "END:VEVENT"});
        // The first eight characters are the date, so 20240301T235900 gives 1 March as the first
        // day.
        const QDate day = QDate::fromString(QString::fromLatin1(c.start).left(8), QStringLiteral("yyyyMMdd"));
        if (c.days == 0) {
            EXPECT_FALSE(event.contains("all day")) << c.start << " " << c.end;
            continue;
        }
        EXPECT_TRUE(event.value("all day").toBool()) << c.start << " " << c.end;
        // Noon UTC stands for the day itself, and the end is the noon after the last day. For 1
        // March to midnight on 3 March that is noon on 1 March and noon on 3 March, two days
        // later.
        const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
        EXPECT_EQ(event.value("start date").toDateTime(), noon) << c.start;
        EXPECT_EQ(event.value("end date").toDateTime(), noon.addDays(c.days)) << c.start << " " << c.end;
    }
}

TEST_F(VCalendarReaderTest, TimedEventFiledUnderAnAllDayCategoryStaysTimed)
{
    // The times decide, not the category: one hour from 10:00 stays a timed event although it is
    // filed under HOLIDAY.
    const QVariantMap event = readEvent(
        {"BEGIN:VEVENT", "CATEGORIES:HOLIDAY", "DTSTART:20240301T100000", "DTEND:20240301T110000", "END:VEVENT"});
    EXPECT_FALSE(event.contains("all day"));
}

TEST_F(VCalendarReaderTest, DurationAlarmsRulesAndDueDate)
{
    const QVariantMap event = readEvent({"BEGIN:VEVENT", "DTSTART:20240301T100000", "DURATION:PT1H30M",
                                         "AALARM;TYPE=X-EPOCSOUND:20240301T094500;PT15M;;", "AALARM:20240301T090000",
                                         "RRULE:W2 MO TH #10", "RRULE:nonsense rule",
                                         "EXDATE:20240304T100000;junk;20240307T100000", "END:VEVENT"});
    // No DTEND is given, so the end is the start plus the duration: 10:00 plus 1 h 30 min is
    // 11:30.
    EXPECT_EQ(event.value("end date").toDateTime(), localTime(2024, 3, 1, 11, 30));
    const QVariantList alarms = event.value("audio alarms").toList();
    ASSERT_EQ(alarms.size(), 2);
    // When the alarm has a duration part, that is what is kept: PT15M becomes 15 * 60 = 900
    // seconds. The second alarm has just a date and keeps it as its trigger date.
    EXPECT_EQ(alarms.at(0).toMap().value("triggerduration").toLongLong(), 900);
    EXPECT_FALSE(alarms.at(0).toMap().value("PARAMS").toList().isEmpty());
    EXPECT_EQ(alarms.at(1).toMap().value("triggerdate").toDateTime(), localTime(2024, 3, 1, 9));
    EXPECT_FALSE(alarms.at(1).toMap().contains("PARAMS"));
    const QVariantList rules = event.value("recurrences").toList();
    // The unreadable rule still has an entry in the list, after the good one, so positions match
    // the order of the RRULE lines.
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules.at(0).toMap().value("frequency").toString(), "weekly");
    EXPECT_EQ(rules.at(0).toMap().value("interval").toInt(), 2);
    EXPECT_EQ(rules.at(0).toMap().value("count").toInt(), 10);
    const QVariantList exceptions = event.value("exception dates").toList();
    // Here an unreadable part is dropped: of the three parts "junk" goes, and the 7 March date
    // moves up to index 1.
    ASSERT_EQ(exceptions.size(), 2);
    EXPECT_EQ(exceptions.at(1).toDateTime(), localTime(2024, 3, 7, 10));
    // Only the first audio alarm's trigger date would be taken; it has none.
    EXPECT_FALSE(event.contains("due date"));

    // A task without DUE takes its due date from the display alarm. The task after it has both,
    // and there DUE wins over the alarm.
    const QVariantMap task = readEvent({"BEGIN:VTODO", "SUMMARY:Call", "DALARM:20240301T080000", "END:VTODO"});
    EXPECT_EQ(task.value(platform::ISyncRecordEntityNameKey).toString(), platform::entity::Task);
    EXPECT_EQ(task.value("due date").toDateTime(), localTime(2024, 3, 1, 8));
    const QVariantMap dueTask = readEvent(
        {"BEGIN:VTODO", "DUE:20240305", "COMPLETED:20240302T120000Z", "DALARM:20240301T080000", "END:VTODO"});
    // A due date without a time is read as local midnight of that day.
    EXPECT_EQ(dueTask.value("due date").toDateTime(), localTime(2024, 3, 5));
    EXPECT_EQ(dueTask.value("completion date").toDateTime(), utcTime(2024, 3, 2, 12));
}

// A rule's end without a zone, an exception date without a time and an extra
// date of a series that starts in another zone, as calendar programs write
// them: each in the start's zone.
TEST_F(VCalendarReaderTest, SeriesPartsAreReadInTheStartsZone)
{
    const QVariantMap event =
        readEvent({"BEGIN:VEVENT", "DTSTART;TZID=America/New_York:20130923T183000",
                   "RRULE:FREQ=WEEKLY;UNTIL=20131118T183000", "EXDATE;VALUE=DATE:20130930,20131007",
                   "RDATE;TZID=America/New_York:20131001T183000", "END:VEVENT"});
    // New York is four hours behind UTC in September, so 18:30 is 22:30 UTC. The rule ends on 18
    // November, after summer time, when the same 18:30 is five hours behind and so 23:30 UTC.
    EXPECT_EQ(event.value("start date").toDateTime(), utcTime(2013, 9, 23, 22, 30));
    const QVariantList rules = event.value("recurrences").toList();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.at(0).toMap().value("until").toDateTime(), utcTime(2013, 11, 18, 23, 30));
    // An exception given as a date alone takes the start's time of day. 30 September becomes 18:30
    // in New York, 22:30 UTC, and so matches an occurrence of the series; midnight would match
    // none.
    EXPECT_EQ(event.value("exception dates").toList(),
              (QVariantList{utcTime(2013, 9, 30, 22, 30), utcTime(2013, 10, 7, 22, 30)}));
    EXPECT_EQ(event.value("recurrence dates").toList(), QVariantList{utcTime(2013, 10, 1, 22, 30)});

    // A series in UTC, its end in UTC too.
    const QVariantMap utc = readEvent({"BEGIN:VEVENT", "DTSTART:20240610T230000Z",
                                       "RRULE:FREQ=DAILY;UNTIL=20240614T230000Z", "EXDATE;VALUE=DATE:20240612",
                                       "END:VEVENT"});
    EXPECT_EQ(utc.value("recurrences").toList().value(0).toMap().value("until").toDateTime(),
              utcTime(2024, 6, 14, 23));
    EXPECT_EQ(utc.value("exception dates").toList(), QVariantList{utcTime(2024, 6, 12, 23)});
}

// An event whose start is a date and that has no end lasts that day; a task
// due on a date stays due on that date.
TEST_F(VCalendarReaderTest, DateOnlyStartAndDueStayDates)
{
    const QVariantMap day = readEvent({"BEGIN:VEVENT", "DTSTART;VALUE=DATE:20240610", "SUMMARY:Holiday", "END:VEVENT"});
    // The missing end is filled in as the following day, by the same exclusive-end rule as for
    // other all-day events.
    EXPECT_TRUE(day.value("all day").toBool());
    EXPECT_EQ(day.value("start date").toDateTime(), utcTime(2024, 6, 10, 12));
    EXPECT_EQ(day.value("end date").toDateTime(), utcTime(2024, 6, 11, 12));
    const QVariantMap task = readEvent({"BEGIN:VTODO", "DTSTART;VALUE=DATE:20240610", "DUE;VALUE=DATE:20240612",
                                        "SUMMARY:Taxes", "END:VTODO"});
    // The flag records that DUE had no time, which the date value alone would not show. The timed
    // task below must not have it. No end date is made up for the task, as it would be for an
    // event.
    EXPECT_TRUE(task.value("due date is date only").toBool());
    EXPECT_FALSE(task.contains("end date"));
    const QVariantMap timed = readEvent({"BEGIN:VTODO", "DUE:20240612T100000Z", "END:VTODO"});
    EXPECT_FALSE(timed.contains("due date is date only"));
}

// Times in zones the text defines itself (as Outlook and Exchange write
// them): the definition decides, whatever the machine's zone or a system zone
// of that name says.
TEST_F(VCalendarReaderTest, TimesInTheTextsOwnZones)
{
    // Each event has a summary of its own, by which the checks below find it. Zone definitions
    // stand between the events, and one zone name is given in UTF-8 bytes to show that names
    // outside ASCII match as well. The empty and quoted forms of TZID differ from the definition
    // in their quotes alone, so these must not take part in the comparison.
    const QString text = calendarText({
        "BEGIN:VTIMEZONE",
        "TZID:Customized Time Zone",
        "BEGIN:STANDARD",
        "DTSTART:16010101T030000",
        "TZOFFSETFROM:+0400",
        "TZOFFSETTO:+0300",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
        "END:STANDARD",
        "BEGIN:DAYLIGHT",
        "DTSTART:16010101T020000",
        "TZOFFSETFROM:+0300",
        "TZOFFSETTO:+0400",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
        "END:DAYLIGHT",
        "END:VTIMEZONE",
        "BEGIN:VTIMEZONE",
        "TZID:(UTC-03:00) Bras\xC3\xADlia",
        "BEGIN:STANDARD",
        "DTSTART:19700101T000000",
        "TZOFFSETFROM:-0300",
        "TZOFFSETTO:-0300",
        "END:STANDARD",
        "END:VTIMEZONE",
        "BEGIN:VTIMEZONE",
        "TZID:Europe/Berlin",
        "BEGIN:STANDARD",
        "DTSTART:19700101T000000",
        "TZOFFSETFROM:-0000",
        "TZOFFSETTO:-0000",
        "END:STANDARD",
        "END:VTIMEZONE",
        "BEGIN:VEVENT",
        "SUMMARY:summer",
        "DTSTART;TZID=Customized Time Zone:20240610T090000",
        "DTEND;TZID=Customized Time Zone:20240610T100000",
        "END:VEVENT",
        // A floating end of a zoned start, as Mozilla calendars write it.
        "BEGIN:VEVENT",
        "SUMMARY:floating end",
        "DTEND:20240610T100000",
        "DTSTART;TZID=Customized Time Zone:20240610T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:end before start",
        "DTSTART:20240610T100000Z",
        "DTEND:20240610T090000Z",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:winter",
        "DTSTART;TZID=\"Customized Time Zone\":20240110T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:brasilia",
        "DTSTART;TZID=\"(UTC-03:00) Bras\xC3\xADlia\":20240610T090000",
        "DTEND;TZID=\"(UTC-03:00) Bras\xC3\xADlia\":20240610T093000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:own",
        "DTSTART;TZID=Europe/Berlin:20240610T090000",
        "END:VEVENT",
        // Exchange escapes the commas of its zone's name; the parameter cannot.
        "BEGIN:VTIMEZONE",
        "TZID:(UTC+05:00) Ekaterinburg\\, Karachi",
        "BEGIN:STANDARD",
        "DTSTART:16010101T000000",
        "TZOFFSETFROM:+0500",
        "TZOFFSETTO:+0500",
        "END:STANDARD",
        "END:VTIMEZONE",
        "BEGIN:VEVENT",
        "SUMMARY:comma",
        "DTSTART;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20240610T090000",
        "END:VEVENT",
        // Windows zone names without a VTIMEZONE, as Office writes them.
        "BEGIN:VEVENT",
        "SUMMARY:windows",
        "DTSTART;TZID=Tokyo Standard Time:20240610T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:quoted windows",
        "DTSTART;TZID=\"E. South America Standard Time\":20240610T090000",
        "END:VEVENT",
        // Windows display names without a VTIMEZONE, as Office OWA writes them.
        "BEGIN:VEVENT",
        "SUMMARY:owa berlin",
        "DTSTART;TZID=\"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna\":20240610T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:owa eastern",
        "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20240110T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:owa kolkata",
        "DTSTART;TZID=\"(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi\":20240110T090000",
        "END:VEVENT",
        // A zone whose observances start in 2016: before them, the IANA zone of
        // that name, else the offset the first observance changes from.
        "BEGIN:VTIMEZONE",
        "TZID:Europe/Paris",
        "BEGIN:DAYLIGHT",
        "DTSTART:20160327T020000",
        "TZOFFSETFROM:+0100",
        "TZOFFSETTO:+0200",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
        "END:DAYLIGHT",
        "BEGIN:STANDARD",
        "DTSTART:20161030T030000",
        "TZOFFSETFROM:+0200",
        "TZOFFSETTO:+0100",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
        "END:STANDARD",
        "END:VTIMEZONE",
        "BEGIN:VTIMEZONE",
        "TZID:Short zone",
        "BEGIN:DAYLIGHT",
        "DTSTART:20160327T020000",
        "TZOFFSETFROM:+0100",
        "TZOFFSETTO:+0200",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
        "END:DAYLIGHT",
        "BEGIN:STANDARD",
        "DTSTART:20161030T030000",
        "TZOFFSETFROM:+0200",
        "TZOFFSETTO:+0100",
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
        "END:STANDARD",
        "END:VTIMEZONE",
        "BEGIN:VEVENT",
        "SUMMARY:paris 2015",
        "DTSTART;TZID=Europe/Paris:20150701T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:paris 2017",
        "DTSTART;TZID=Europe/Paris:20170701T090000",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "SUMMARY:short 2015",
        "DTSTART;TZID=Short zone:20150115T090000",
        "END:VEVENT",
    });
    const auto calendar = elemsForVCalendarString(text, nullptr);
    ASSERT_TRUE(calendar);
    // Keyed by summary, so the checks do not depend on the order of the items. Two events with the
    // same summary would overwrite each other here. Looking up a missing one gives an empty map,
    // and its invalid date fails the comparison.
    QHash<QString, QVariantMap> events;
    for (const QVariant& item : calendar->map().value(QStringLiteral("Subitems")).toList())
        events.insert(item.toMap().value("summary").toString(), item.toMap());
    // The text's own zone is at +4 in June and +3 in January, so 09:00 is 05:00 UTC here and 06:00
    // UTC for the winter event. The two observances are told apart by their yearly rules, which
    // start in 1601.
    EXPECT_EQ(events["summer"].value("start date").toDateTime(), utcTime(2024, 6, 10, 5));
    EXPECT_EQ(events["summer"].value("end date").toDateTime(), utcTime(2024, 6, 10, 6));
    EXPECT_EQ(events["floating end"].value("start date").toDateTime(), utcTime(2024, 6, 10, 5));
    // DTEND comes before DTSTART in this event, so the start's zone is not known when the end is
    // met. The end can be settled just after both lines are read: 10:00 at +4 is 06:00 UTC.
    EXPECT_EQ(events["floating end"].value("end date").toDateTime(), utcTime(2024, 6, 10, 6));
    // The end, 09:00, lies before the start, 10:00, and is raised to the start.
    EXPECT_EQ(events["end before start"].value("end date").toDateTime(), utcTime(2024, 6, 10, 10));
    EXPECT_EQ(events["winter"].value("start date").toDateTime(), utcTime(2024, 1, 10, 6));
    EXPECT_EQ(events["brasilia"].value("start date").toDateTime(), utcTime(2024, 6, 10, 12));
    EXPECT_EQ(events["brasilia"].value("end date").toDateTime(), utcTime(2024, 6, 10, 12, 30));
    // The text defines Europe/Berlin with an offset of zero, so 09:00 stays 09:00 UTC. The
    // system's zone of that name would give 07:00.
    EXPECT_EQ(events["own"].value("start date").toDateTime(), utcTime(2024, 6, 10, 9));
    // The definition's name holds an escaped comma and the quoted parameter a plain one. They
    // match only once the backslash is taken out; the offset of +5 then gives 04:00 UTC.
    EXPECT_EQ(events["comma"].value("start date").toDateTime(), utcTime(2024, 6, 10, 4));
    // Tokyo is nine hours ahead of UTC, so 09:00 there is midnight UTC.
    EXPECT_EQ(events["windows"].value("start date").toDateTime(), utcTime(2024, 6, 10, 0));
    EXPECT_EQ(events["quoted windows"].value("start date").toDateTime(), utcTime(2024, 6, 10, 12));
    // The offset in a display name is the zone's standard one. In June the zone itself is at +2,
    // so 09:00 is 07:00 UTC; taking the +01:00 from the name would give 08:00.
    EXPECT_EQ(events["owa berlin"].value("start date").toDateTime(), utcTime(2024, 6, 10, 7));
    EXPECT_EQ(events["owa eastern"].value("start date").toDateTime(), utcTime(2024, 1, 10, 14));
    // A half-hour offset, with GMT in place of UTC in the name: 09:00 less 5:30 is 03:30.
    EXPECT_EQ(events["owa kolkata"].value("start date").toDateTime(), utcTime(2024, 1, 10, 3, 30));
    // July 2015 lies before the first observance in the text, so the system's Europe/Paris
    // supplies the summer offset of +2. With the first observance's starting offset, +1, this
    // would be 08:00.
    EXPECT_EQ(events["paris 2015"].value("start date").toDateTime(), utcTime(2015, 7, 1, 7));
    EXPECT_EQ(events["paris 2017"].value("start date").toDateTime(), utcTime(2017, 7, 1, 7));
    // No system zone is called "Short zone", so the time before the first observance uses its
    // TZOFFSETFROM, +0100: 09:00 becomes 08:00 UTC.
    EXPECT_EQ(events["short 2015"].value("start date").toDateTime(), utcTime(2015, 1, 15, 8));
}

// A file's zone is read whatever its line ends: CR LF, LF, CR alone (as
// Lotus Notes exports are kept) or a run of CRs before LF.
TEST_F(VCalendarReaderTest, ZonesAreReadWhateverTheLineEnds)
{
    // In 2005 the summer rule starts on the first Sunday of April, the 3rd, so on 11 April the
    // offset is -4 and 09:00 is 13:00 UTC. The standard offset of -5 would give 14:00, which shows
    // whether both observances were read.
    const char* lines[] = {"BEGIN:VCALENDAR",
                           "VERSION:2.0",
                           "PRODID:-//Lotus Development Corporation//NONSGML Notes 7.0//EN",
                           "BEGIN:VTIMEZONE",
                           "TZID:Eastern",
                           "BEGIN:STANDARD",
                           "DTSTART:19501029T020000",
                           "TZOFFSETFROM:-0400",
                           "TZOFFSETTO:-0500",
                           "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=-1SU;BYMONTH=10",
                           "END:STANDARD",
                           "BEGIN:DAYLIGHT",
                           "DTSTART:19500402T020000",
                           "TZOFFSETFROM:-0500",
                           "TZOFFSETTO:-0400",
                           "RRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=2;BYDAY=1SU;BYMONTH=4",
                           "END:DAYLIGHT",
                           "END:VTIMEZONE",
                           "BEGIN:VEVENT",
                           "DTSTART;TZID=\"Eastern\":20050411T090000",
                           "DTEND;TZID=\"Eastern\":20050411T100000",
                           "SUMMARY:Staff meeting",
                           "END:VEVENT",
                           "END:VCALENDAR"};
    for (const char* end : {"\r\n", "\n", "\r", "\r\r\n"}) {
        // Percent encoding makes the line end visible in a failure message, for instance %0D%0A
        // for CR LF.
        SCOPED_TRACE(QByteArray(end).toPercentEncoding().constData());
        QString text;
        for (const char* line : lines)
            text += QString::fromLatin1(line) + QString::fromLatin1(end);
        // As a phone's item, and as File > Import splits a file into items.
        const std::optional<QStringList> imported = vCalendarTextsOfFileBytes(text.toUtf8());
        // The import has to find exactly one item, whichever line end is used. The check also
        // guards the first() call below.
        ASSERT_TRUE(imported && imported->size() == 1);
        for (const QString& item : {text, imported->first()}) {
            const auto calendar = elemsForVCalendarString(item, nullptr);
            ASSERT_TRUE(calendar);
            // The event is taken through firstEventOrTask here. A calendar without one gives an
            // empty map, and the expectations then fail.
            const QVariantMap event = firstEventOrTask(*calendar).value_or(QVariantMap());
            EXPECT_EQ(event.value("summary").toString(), "Staff meeting");
            EXPECT_EQ(event.value("start date").toDateTime(), utcTime(2005, 4, 11, 13));
            EXPECT_EQ(event.value("end date").toDateTime(), utcTime(2005, 4, 11, 14));
        }
    }
}

TEST_F(VCalendarReaderTest, StatusPriorityAndUnreadableValues)
{
    // Several states are folded into one: an invitation that is accepted, sent, tentative,
    // confirmed or delegated counts as in process. A word the reader does not know gives "none"
    // and not a missing value.
    const struct {
        const char* status;
        const char* expected;
    } statuses[] = {{"ACCEPTED", "inprocess"},  {"SENT", "inprocess"},      {"TENTATIVE", "inprocess"},
                    {"CONFIRMED", "inprocess"}, {"DELEGATED", "inprocess"}, {"NEEDS ACTION", "needsaction"},
                    {"DECLINED", "cancelled"},  {"COMPLETED", "completed"}, {"FOO", "none"}};
    for (const auto& c : statuses) {
        const QString line = QStringLiteral("STATUS:") + QLatin1String(c.status);
        EXPECT_EQ(readEvent({"BEGIN:VTODO", qPrintable(line), "END:VTODO"}).value("status").toString(), c.expected)
            << c.status;
    }
    // The phone's description decides how the number is read: the same PRIORITY:2 becomes 8 for
    // this phone and stays 2 without one.
    const QVSyncDeviceDescription prio = phone("Prio");
    EXPECT_EQ(readEvent({"BEGIN:VTODO", "PRIORITY:2", "END:VTODO"}, &prio).value("priority").toInt(), 8);
    EXPECT_EQ(readEvent({"BEGIN:VTODO", "PRIORITY:2", "END:VTODO"}).value("priority").toInt(), 2);
    // Bad values are dropped one by one: a word as priority, a word as start, a date with dashes,
    // and month 13. The event itself survives, as its entity name shows.
    const QVariantMap junk = readEvent(
        {"BEGIN:VEVENT", "PRIORITY:high", "DTSTART:tomorrow", "DTEND:2024-03-01", "DUE:20241301T000000", "END:VEVENT"});
    EXPECT_FALSE(junk.contains("priority"));
    EXPECT_FALSE(junk.contains("start date"));
    EXPECT_FALSE(junk.contains("end date"));
    EXPECT_FALSE(junk.contains("due date"));
    EXPECT_TRUE(junk.contains(platform::ISyncRecordEntityNameKey));
}

TEST_F(VCalendarReaderTest, RefusedAndMismatchedTextsGiveNothing)
{
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
    // Opens the log anew on each call, so lines written since the last call are counted. A log
    // that cannot be opened counts as no lines.
    const auto logged = [] {
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        return log.open(QIODevice::ReadOnly)
            ? log.readAll().count("EndItem has a big problem: BEGIN:VEVENT is ended with END:VTODO")
            : 0;
    };
    // The log may already hold such lines from earlier runs, so the test looks at the increase and
    // not at the total.
    const auto before = logged();
    // With no calendar around it, the broken event is all there is, so the result is empty and one
    // line is logged.
    const QString eventOnly = QStringLiteral("BEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VTODO\r\n");
    EXPECT_FALSE(elemsForVCalendarString(eventOnly, nullptr));
    EXPECT_EQ(logged(), before + 1);

    // Inside a calendar the broken event is lost, the calendar stays.
    const auto calendar = elemsForVCalendarString(
        calendarText({"BEGIN:VEVENT", "SUMMARY:lost", "END:VTODO", "BEGIN:VTODO", "SUMMARY:kept", "END:VTODO"}),
        nullptr);
    ASSERT_TRUE(calendar);
    const QVariantList subitems = calendar->map().value("Subitems").toList();
    ASSERT_EQ(subitems.size(), 1);
    EXPECT_EQ(subitems.first().toMap().value("summary").toString(), "kept");

    // A parameter without a name is treated more strictly than a wrong END: it refuses the whole
    // text, even when the event stands inside a calendar.
    EXPECT_FALSE(elemsForVCalendarString(calendarText({"BEGIN:VEVENT", "X;:y", "END:VEVENT"}), nullptr));
    EXPECT_FALSE(elemsForVCalendarString(QStringLiteral("BEGIN:VEVENT\r\nX;:y\r\nEND:VEVENT\r\n"), nullptr));

    // Nesting deeper than the reader goes is refused.
    QString deep;
    // Forty levels are refused and five are read, so the limit lies somewhere between. It keeps
    // nested input from driving the reader's depth without bound.
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("BEGIN:VEVENT\r\n");
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("END:VEVENT\r\n");
    EXPECT_FALSE(elemsForVCalendarString(deep, nullptr));
    QString fine;
    for (int i = 0; i < 5; ++i)
        fine += QStringLiteral("BEGIN:VEVENT\r\n");
    for (int i = 0; i < 5; ++i)
        fine += QStringLiteral("END:VEVENT\r\n");
    EXPECT_TRUE(elemsForVCalendarString(fine, nullptr));
}

TEST_F(VCalendarReaderTest, NestedCardAndBody)
{
    // DTSTART follows END:VCARD, so the reader has to return to the event after the card. The last
    // body has no END:VBODY and is followed directly by the end of the calendar.
    const auto calendar = elemsForVCalendarString(calendarText({"BEGIN:VEVENT",
                                                                "SUMMARY:Meet",
                                                                "BEGIN:VCARD",
                                                                "VERSION:2.1",
                                                                "N:Doe;Jane",
                                                                "TEL:123",
                                                                "EMAIL:a@b.example",
                                                                "X-IRMC-LUID:12",
                                                                "END:VCARD",
                                                                "DTSTART:20240301T100000",
                                                                "END:VEVENT",
                                                                "BEGIN:VBODY",
                                                                "Date:20240301T100000",
                                                                "Hello there",
                                                                "END:VBODY",
                                                                "BEGIN:VBODY",
                                                                "one line",
                                                                "END:VBODY",
                                                                "BEGIN:VBODY",
                                                                "no end"}),
                                                  nullptr);
    ASSERT_TRUE(calendar);
    const QVariantList subitems = calendar->map().value("Subitems").toList();
    // At least three, because the test leaves open whether the body without an end adds an entry
    // of its own.
    ASSERT_GE(subitems.size(), 3);
    const QVariantMap event = subitems.at(0).toMap();
    EXPECT_EQ(event.value("summary").toString(), "Meet");
    EXPECT_EQ(event.value("start date").toDateTime(), localTime(2024, 3, 1, 10));
    const QVariantMap card = event.value("Subitems").toList().value(0).toMap();
    EXPECT_EQ(card.value("last name").toString(), "Doe");
    EXPECT_EQ(card.value("first name").toString(), "Jane");
    const QVariantList phones = card.value("phone numbers").toList();
    ASSERT_EQ(phones.size(), 1);
    EXPECT_EQ(phones.first().toMap().value("value").toString(), "123");
    // The import reader's default type for a mail address without one.
    EXPECT_EQ(card.value("email addresses").toList().value(0).toMap().value("type").toString(), "other");
    EXPECT_EQ(card.value("DeviceSpecific").toMap().value("X-IRMC-LUID").toString(), "12");
    // The same card on its own, read by the import reader.
    const auto alone = elemsForVCard(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nTEL:123\r\nEMAIL:a@b.example\r\nX-IRMC-LUID:12\r\n"
                       "END:VCARD\r\n"));
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->size(), 1);
    // Comparing the whole map holds both paths to the same result, so a nested card cannot drift
    // from what the import reader makes of it.
    EXPECT_EQ(card, alone->first().map());
    // A leading date line is kept whole, with its "Date:" prefix, and the rest is the message. A
    // body without such a line has no "Date" key.
    EXPECT_EQ(subitems.at(1).toMap(), (QVariantMap{{"Date", "Date:20240301T100000"}, {"Message", "Hello there"}}));
    EXPECT_EQ(subitems.at(2).toMap(), (QVariantMap{{"Message", "one line"}}));
}

TEST_F(VCalendarReaderTest, CharacterSets)
{
    const QVSyncDeviceDescription latin = phone("Latin");
    const QVSyncDeviceDescription plain = phone("Plain");
    // The character set named on the line wins over the phone's, and without either the bytes are
    // read as UTF-8. So =E9 needs the Latin phone or CHARSET=ISO-8859-1 to become é. The unencoded
    // "Café" is not changed by the phone's setting, as the text is already decoded. In the soft
    // line break, "=" and the CR LF after it vanish, while the encoded =0D=0A stays as a real line
    // end.
    const struct {
        const char* line;
        const QVSyncDeviceDescription* phone;
        const char* expected;
    } cases[] = {
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9", nullptr, "Café"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9", &plain, "Café"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:Caf=E9", &latin, "Café"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9", &latin, "Café"},
        {"SUMMARY;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Caf=E9", nullptr, "Café"},
        {"SUMMARY:Café", &latin, "Café"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline =\r\ntwo", nullptr, "line one\r\nline two"},
        // Parameter names and values in any case.
        {"SUMMARY;ENCODING=quoted-printable;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe", nullptr, "Grüße"},
        {"SUMMARY;encoding=Quoted-Printable;charset=utf-8:Gr=C3=BC=C3=9Fe", &latin, "Grüße"},
        {"SUMMARY;quoted-printable:Gr=C3=BC=C3=9Fe", nullptr, "Grüße"},
        {"SUMMARY;charset=iso-8859-1;encoding=QUOTED-PRINTABLE:Gr=FC=DFe", nullptr, "Grüße"},
    };
    for (const auto& c : cases) {
        const QVariantMap event = readEvent({"BEGIN:VEVENT", c.line, "END:VEVENT"}, c.phone);
        EXPECT_EQ(event.value("summary").toString(), QString::fromUtf8(c.expected)) << c.line;
    }
}

TEST_F(VCalendarReaderTest, ValuesEndingInEqualsSignStayWhole)
{
    // A trailing "=" joins the next line in quoted-printable values; in the plain and Base64
    // values here it belongs to the value. LOCATION stands last to show that the lines before it
    // did not swallow what follows.
    const QVariantMap event = readEvent({"BEGIN:VEVENT", "SUMMARY:a=", "ATTACH;ENCODING=BASE64:QUJDRA==",
                                         "X-NOTE:ends with =", "LOCATION:after", "END:VEVENT"});
    EXPECT_EQ(event.value("summary").toString(), "a=");
    EXPECT_EQ(event.value("location").toString(), "after");
    const QVariantMap device = event.value("DeviceSpecific").toMap();
    EXPECT_EQ(device.value("ATTACH").toMap().value("Data").toByteArray(), QByteArray("ABCD"));
    EXPECT_EQ(device.value("X-NOTE").toString(), "ends with =");
}

TEST_F(VCalendarReaderTest, PositionsAndBoundsOfTheItemReader)
{
    const QByteArray bytes = "BEGIN:VTODO\r\nSUMMARY:\xC3\xA4\r\nEND:VTODO\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n";
    VCalendar2ElemsParser first(bytes, 0, nullptr, true);
    const auto todo = first.getItem();
    ASSERT_TRUE(todo);
    EXPECT_EQ(first.itemType(), "VTODO");
    // The position counts bytes, not characters; the two-byte ä before it would show the
    // difference. It points at the LF just before the next item, which is why the next parser
    // starts one further on.
    EXPECT_EQ(first.nextPosition(), bytes.indexOf("BEGIN:VEVENT") - 1);
    VCalendar2ElemsParser second(bytes, first.nextPosition() + 1, nullptr, true);
    EXPECT_TRUE(second.getItem());
    EXPECT_EQ(second.itemType(), "VEVENT");
    // After the last item the position is 0, so a caller that loops over items has to stop at 0
    // and not start again from there.
    EXPECT_EQ(second.nextPosition(), 0);
    // A start beyond the end gives no item. A negative start, further down, still finds the first
    // one.
    VCalendar2ElemsParser past(bytes, bytes.size() + 100, nullptr, true);
    EXPECT_FALSE(past.getItem());
    // Many bodies without an end: each is read as empty, the text once.
    QString open = QStringLiteral("BEGIN:VCALENDAR\r\n");
    // The bodies are never closed, so a reader that searched the rest of the text for each
    // END:VBODY would do work quadratic in their number. The SUMMARY after them must still reach
    // the calendar.
    for (int i = 0; i < 20000; ++i)
        open += QStringLiteral("BEGIN:VBODY\r\nX-A:1\r\n");
    const auto bodies = elemsForVCalendarString(open + QStringLiteral("SUMMARY:s\r\nEND:VCALENDAR\r\n"), nullptr);
    ASSERT_TRUE(bodies);
    EXPECT_FALSE(bodies->map().contains("Subitems"));
    EXPECT_EQ(bodies->map().value("summary").toString(), "s");
    VCalendar2ElemsParser before(bytes, -5, nullptr, true);
    EXPECT_TRUE(before.getItem());
    EXPECT_TRUE(before.getVCalendarInfo().isEmpty());
}

} // namespace

// An item of many RDATE and EXDATE lines is read in time linear in its lines:
// at this size a reader that copies its date list for every line runs past
// the suite's hang guard. Each list keeps the first dates up to the bound,
// the rest told as left out.
TEST_F(VCalendarReaderTest, ManyListDatesAreReadOnceAndBounded)
{
    constexpr int lines = 64'000;
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20240101T100000Z\r\n"
                      "RRULE:FREQ=DAILY\r\n";
    // One round adds 24 bytes for RDATE and 25 for EXDATE, 49 in all, so 50 for each covers the
    // additions and the short header without growing the buffer again.
    text.reserve(lines * 50);
    const QDateTime first = utcTime(2024, 1, 2, 10);
    for (int i = 0; i < lines; ++i) {
        // Each round gives a new day, so no date repeats. 64,000 days from 2024 end in 2199, which
        // still fits the four-digit year.
        const QByteArray date = first.addDays(i).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        text += "RDATE:" + date + "\r\nEXDATE:" + date + "\r\n";
    }
    text += "END:VEVENT\r\nEND:VCALENDAR\r\n";

    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kXT)));
    const auto logged = [] {
        QFile log(QVPathForLogFile(QStringLiteral("XT.log")));
        // The number is part of the text looked for, so a change to the bound in the log message
        // has to be made here too.
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("past the first 1000 left out") : 0;
    };
    const auto before = logged();
    const QVariantMap event = firstSubitem(elemsForVCalendarString(QString::fromUtf8(text), nullptr));
    for (const char* key : {"recurrence dates", "exception dates"}) {
        const QVariantList dates = event.value(key).toList();
        ASSERT_EQ(dates.size(), kMaxListDates) << key;
        EXPECT_EQ(dates.first().toDateTime(), first) << key;
        // The dates are one day apart from the first, so the last kept one is the bound less one
        // day later. This shows that the front of the list is kept, in order.
        EXPECT_EQ(dates.last().toDateTime(), first.addDays(kMaxListDates - 1)) << key;
    }
    // One line for each of the two lists, not one for each date left out.
    EXPECT_EQ(logged(), before + 2);
}

// A zone name is looked up by the last parts of its path, as vendors put a
// prefix before the IANA name. A name of many parts is read as no zone in time
// linear in its length: a reader that tries every tail of the path runs past
// the suite's hang guard on it.
TEST_F(VCalendarReaderTest, ZoneNamesAreLookedUpByTheirLastParts)
{
    // Makes 80,001 parts in 160,001 characters, none of which names a zone.
    QByteArray manyParts;
    for (int i = 0; i < 80'000; ++i)
        manyParts += "a/";
    manyParts += "a";
    // Berlin is at +2 in June, so 09:00 is 07:00 UTC with or without the prefix. Buenos Aires
    // needs the last three parts of its path, as its IANA name has that many, and at -3 gives
    // 12:00. The name that matches no zone falls back to local time instead of losing the start.
    const struct {
        QByteArray tzid;
        QDateTime start;
    } cases[] = {
        {"/mozilla.org/20050126_1/Europe/Berlin", utcTime(2024, 6, 10, 7)},
        {"Europe/Berlin", utcTime(2024, 6, 10, 7)},
        {"America/Argentina/Buenos_Aires", utcTime(2024, 6, 10, 12)},
        {"/example.org/2/America/Argentina/Buenos_Aires", utcTime(2024, 6, 10, 12)},
        {"\"Asia/Tokyo\"", utcTime(2024, 6, 10, 0)},
        {manyParts, localTime(2024, 6, 10, 9)},
    };
    for (const auto& c : cases) {
        // Cut to 60 bytes so that a failure with the long name does not fill the output.
        SCOPED_TRACE(c.tzid.left(60).toStdString());
        // Kept in a variable because the list passed to readEvent holds just the pointer.
        const QByteArray start = "DTSTART;TZID=" + c.tzid + ":20240610T090000";
        const QVariantMap event = readEvent({"BEGIN:VEVENT", "SUMMARY:zoned", start.constData(), "END:VEVENT"});
        EXPECT_EQ(event.value("summary").toString(), "zoned");
        EXPECT_EQ(event.value("start date").toDateTime(), c.start);
    }
}
