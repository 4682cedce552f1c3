// The forms in which a calendar file gives a time (UTC, floating, a TZID with
// or without its VTIMEZONE, an end as DURATION) read as their instants and
// written back in the same form, so that calendar programs show the same
// times after the phone changed an event.
#include "desktopstore/CalendarItem.h"
#include "platform/SyncChange.h"

#include "PinnedTimeZone.h"
#include "HangGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using desktopstore::CalendarItem;
using desktopstore::readCalendarItem;
using desktopstore::writeCalendarItem;

namespace {

// With the time left out this is midnight UTC, the instant expected for the start and end of an
// all-day event.
QDateTime atUtc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// The component name goes into both BEGIN and END, so one wrapper serves events and tasks. The
// lines need their own CRLF at the end. The UID is the same in each text, which matters once
// several of them are put into one folder.
QByteArray calendarText(const QByteArray& component, const QByteArray& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:" + component
        + "\r\nUID:u1\r\n"
          "DTSTAMP:20140101T000000Z\r\nSUMMARY:Planning\r\n"
        + lines + "END:" + component + "\r\nEND:VCALENDAR\r\n";
}

// A zone whose two rules start at the same time, as invitations of some
// groupware have it (a malformed block, but real): the zone's own rules
// disagree which of them holds at the event, and libical answers a wall clock
// by one and an instant by the other.
const QByteArray kZoneOfRulesStartingTogether =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tine20.org//Tine 2.0 Calendar V2013.10//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20140409T100000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
    "END:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20140409T100000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:u1\r\nDTSTAMP:20140101T000000Z\r\nSUMMARY:Planning\r\n"
    "DTSTART;TZID=Europe/Berlin:20140409T100000\r\nDTEND;TZID=Europe/Berlin:20140409T110000\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// The two instants describe the item as first read; the strings describe the text after the move,
// so their dates are one day later than those in the row's text.
struct FormCase {
    const char* name;
    QByteArray text;
    QDateTime start;
    QDateTime end; // the event's end or the task's due date
    // What the rewrite after the phone moved the item by a day says.
    std::vector<const char*> rewritten;
    // Mostly the UTC spelling of a time that had another form: T073000Z is 09:30 in Berlin turned
    // into UTC. "DTSTART:" with the colon directly after the name catches a lost TZID, since a
    // parameter would stand between them.
    std::vector<const char*> notRewritten;
};

// Read with the machine in Berlin: 2014-03-30 is its change to summer time.
std::vector<FormCase> formCases()
{
    // Offsets depend on the date: 09:30 in Berlin is 08:30 UTC on 29 March but 07:30 UTC on 9
    // April. The display name with UTC-06:00 states the standard offset, yet in April Central Time
    // is UTC-5, hence 14:30 UTC. The Paris block begins in 2016 with an earlier offset of +0100,
    // which would make the July 2014 event 08:30 UTC; the zone's real rules give 07:30. P1D from
    // 22:00 on 29 March ends at 22:00 the next day, 23 hours later, because a day is counted on
    // the wall clock.
    return {
        {"floating time is the local wall clock",
         calendarText("VEVENT", "DTSTART:20140409T093000\r\nDTEND:20140409T103000\r\n"),
         atUtc(2014, 4, 9, 7, 30),
         atUtc(2014, 4, 9, 8, 30),
         {"DTSTART:20140410T093000\r\n", "DTEND:20140410T103000\r\n"},
         {"T073000Z"}},
        {"floating time before the change to summer time",
         calendarText("VEVENT", "DTSTART:20140329T093000\r\nDTEND:20140329T103000\r\n"),
         atUtc(2014, 3, 29, 8, 30),
         atUtc(2014, 3, 29, 9, 30),
         {"DTSTART:20140330T093000\r\n", "DTEND:20140330T103000\r\n"},
         {"T073000Z"}},
        {"TZID without its VTIMEZONE",
         calendarText("VEVENT",
                      "DTSTART;TZID=America/New_York:20140409T093000\r\n"
                      "DTEND;TZID=America/New_York:20140409T100000\r\n"),
         atUtc(2014, 4, 9, 13, 30),
         atUtc(2014, 4, 9, 14),
         {"DTSTART;TZID=America/New_York:20140410T093000\r\n", "DTEND;TZID=America/New_York:20140410T100000\r\n"},
         {"T133000Z", "DTSTART:"}},
        {"TZID of a zone's older name, without its VTIMEZONE",
         calendarText("VEVENT", "DTSTART;TZID=US/Eastern:20140409T093000\r\nDTEND;TZID=US/Eastern:20140409T100000\r\n"),
         atUtc(2014, 4, 9, 13, 30),
         atUtc(2014, 4, 9, 14),
         {"DTSTART;TZID=US/Eastern:20140410T093000\r\n", "DTEND;TZID=US/Eastern:20140410T100000\r\n"},
         {"T133000Z", "DTSTART:"}},
        {"TZID no zone data knows is the local wall clock, its name kept",
         calendarText("VEVENT",
                      "DTSTART;TZID=Office time:20140409T093000\r\nDTEND;TZID=Office time:20140409T100000\r\n"),
         atUtc(2014, 4, 9, 7, 30),
         atUtc(2014, 4, 9, 8),
         {"DTSTART;TZID=Office time:20140410T093000\r\n", "DTEND;TZID=Office time:20140410T100000\r\n"},
         {"T073000Z", "DTSTART:"}},
        {"TZID of no zone, as some programs' test files have it",
         calendarText("VEVENT", "DTSTART;TZID=FOO:20140409T093000\r\nDTEND;TZID=\"LOLOLOL\":20140409T100000\r\n"),
         atUtc(2014, 4, 9, 7, 30),
         atUtc(2014, 4, 9, 8),
         {"DTSTART;TZID=FOO:20140410T093000\r\n", "DTEND;TZID=LOLOLOL:20140410T100000\r\n"},
         {"T073000Z", "DTSTART:"}},
        {"a Windows zone name without its VTIMEZONE",
         calendarText("VEVENT",
                      "DTSTART;TZID=Tokyo Standard Time:20140409T093000\r\n"
                      "DTEND;TZID=Tokyo Standard Time:20140409T100000\r\n"),
         atUtc(2014, 4, 9, 0, 30),
         atUtc(2014, 4, 9, 1),
         {"DTSTART;TZID=Tokyo Standard Time:20140410T093000\r\n", "DTEND;TZID=Tokyo Standard Time:20140410T100000\r\n"},
         {"DTSTART:"}},
        {"a Windows display name without its VTIMEZONE, as Office OWA writes it",
         calendarText("VEVENT",
                      "DTSTART;TZID=\"(UTC-06:00) Central Time (US & Canada)\":20140409T093000\r\n"
                      "DTEND;TZID=\"(UTC-06:00) Central Time (US & Canada)\":20140409T100000\r\n"),
         atUtc(2014, 4, 9, 14, 30),
         atUtc(2014, 4, 9, 15),
         {"DTSTART;TZID=\"(UTC-06:00) Central Time (US & Canada)\":20140410T093000\r\n"},
         {"T143000Z", "DTSTART:"}},
        {"a TZID whose VTIMEZONE escapes its commas",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VTIMEZONE\r\n"
         "TZID:(UTC+05:00) Ekaterinburg\\, Karachi\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
         "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:u1\r\n"
         "DTSTAMP:20140101T000000Z\r\nSUMMARY:Planning\r\n"
         "DTSTART;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20140409T093000\r\n"
         "DTEND;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20140409T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         atUtc(2014, 4, 9, 4, 30),
         atUtc(2014, 4, 9, 5),
         {"DTSTART;TZID=\"(UTC+05:00) Ekaterinburg, Karachi\":20140410T093000\r\n"},
         {"T043000Z"}},
        {"a time before the first observance of a shortened VTIMEZONE is read in the zone of its name",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\n"
         "BEGIN:DAYLIGHT\r\nDTSTART:20160327T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
         "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:20161030T030000\r\n"
         "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
         "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:u1\r\nDTSTAMP:20140101T000000Z\r\nSUMMARY:Planning\r\n"
         "DTSTART;TZID=Europe/Paris:20140709T093000\r\nDTEND;TZID=Europe/Paris:20140709T100000\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         atUtc(2014, 7, 9, 7, 30),
         atUtc(2014, 7, 9, 8),
         {"DTSTART;TZID=Europe/Paris:20140710T093000\r\n", "DTEND;TZID=Europe/Paris:20140710T100000\r\n"},
         {"T073000Z"}},
        {"a floating end of a zoned start, as Mozilla calendars write it, is in the start's zone",
         calendarText("VEVENT", "DTSTART;TZID=America/New_York:20140409T093000\r\nDTEND:20140409T100000\r\n"),
         atUtc(2014, 4, 9, 13, 30),
         atUtc(2014, 4, 9, 14),
         {"DTSTART;TZID=America/New_York:20140410T093000\r\n", "DTEND;TZID=America/New_York:20140410T100000\r\n"},
         {"T133000Z", "T140000Z"}},
        {"an end before the start is the start",
         calendarText("VEVENT", "DTSTART:20140409T100000Z\r\nDTEND:20140409T093000Z\r\n"),
         atUtc(2014, 4, 9, 10),
         atUtc(2014, 4, 9, 10),
         {"DTSTART:20140410T100000Z\r\n", "DTEND:20140410T100000Z\r\n"},
         {"T093000Z"}},
        {"a zone of two rules starting at the same time", kZoneOfRulesStartingTogether,
         atUtc(2014, 4, 9, 8),
         atUtc(2014, 4, 9, 9),
         {"DTSTART;TZID=Europe/Berlin:20140410T100000\r\n", "DTEND;TZID=Europe/Berlin:20140410T110000\r\n"},
         {"T080000Z"}},
        {"UTC stays UTC",
         calendarText("VEVENT", "DTSTART:20140409T093000Z\r\nDTEND:20140409T100000Z\r\n"),
         atUtc(2014, 4, 9, 9, 30),
         atUtc(2014, 4, 9, 10),
         {"DTSTART:20140410T093000Z\r\n", "DTEND:20140410T100000Z\r\n"},
         {}},
        {"DURATION in place of the end",
         calendarText("VEVENT", "DTSTART;TZID=Europe/Berlin:20140409T140000\r\nDURATION:PT1H\r\n"),
         atUtc(2014, 4, 9, 12),
         atUtc(2014, 4, 9, 13),
         {"DTSTART;TZID=Europe/Berlin:20140410T140000\r\n", "DURATION:PT1H\r\n"},
         {"DTEND"}},
        {"DURATION of a day across the change to summer time",
         calendarText("VEVENT", "DTSTART:20140329T220000\r\nDURATION:P1D\r\n"),
         atUtc(2014, 3, 29, 21),
         atUtc(2014, 3, 30, 20),
         {"DTSTART:20140330T220000\r\n", "DURATION:P1D\r\n"},
         {"DTEND", "T200000Z"}},
        {"DURATION of an all-day event",
         calendarText("VEVENT", "DTSTART;VALUE=DATE:20140409\r\nDURATION:P2D\r\n"),
         atUtc(2014, 4, 9),
         atUtc(2014, 4, 11),
         {"DTSTART;VALUE=DATE:20140410\r\n", "DURATION:P2D\r\n"},
         {"DTEND"}},
        {"task due after its DURATION",
         calendarText("VTODO", "DTSTART:20140409T090000Z\r\nDURATION:PT2H30M\r\n"),
         atUtc(2014, 4, 9, 9),
         atUtc(2014, 4, 9, 11, 30),
         {"DTSTART:20140410T090000Z\r\n", "DURATION:PT2H30M\r\n"},
         {"DUE"}},
    };
}

// Such an event keeps its hour: a rewrite without a change writes the times
// the file said, so the store reads its own file back as it read the first
// and has nothing to write again; a change of another field keeps them too.
TEST(CalendarTimeFormsTest, AnEventInAZoneOfRulesStartingTogetherKeepsItsTimes)
{
    // Must exist before the first read and until the last one, since the local zone decides the
    // instant of a floating time.
    const PinnedTimeZone berlin;
    QString error;
    const std::optional<CalendarItem> read = readCalendarItem(kZoneOfRulesStartingTogether, &error);
    ASSERT_TRUE(read) << error.toStdString();
    const QDateTime start = read->record.value("start date").toDateTime();
    // Start and end must be read by the same rule. With +0100 for the start and +0200 for the end
    // the event would have no length, and the other way round it would last two hours.
    EXPECT_EQ(start.secsTo(read->record.value("end date").toDateTime()), 3600);
    CalendarItem renamed = *read;
    renamed.record.insert("summary", QStringLiteral("Planning, renamed"));
    // Runs once with the item as read and once with a new summary, because the times must survive
    // both an empty rewrite and one that has something to change.
    for (const CalendarItem& written : {*read, renamed}) {
        SCOPED_TRACE(written.record.value("summary").toString().toStdString());
        const QByteArray text = writeCalendarItem(written, kZoneOfRulesStartingTogether);
        EXPECT_TRUE(text.contains("DTSTART;TZID=Europe/Berlin:20140409T100000\r\n")) << text.constData();
        EXPECT_TRUE(text.contains("DTEND;TZID=Europe/Berlin:20140409T110000\r\n")) << text.constData();
        const std::optional<CalendarItem> again = readCalendarItem(text, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_EQ(again->record, written.record) << text.constData();
        // Writing the store's own output once more must give the same bytes. Otherwise a file
        // would look changed after each pass and be written again without end.
        EXPECT_EQ(writeCalendarItem(*again, text), text);
    }
    // Times the phone set inside the hours the rules disagree on are written
    // as wall clocks that read back as them.
    for (const qint64 later : {900, 1800, 3600}) {
        // The rounds set the end 15, 30 and 60 minutes later and the start 0, 15 and 45 minutes
        // later. The event thus lasts 75 minutes each time, while both its ends wander through the
        // doubtful hours: from 08:00 to 09:15 UTC first, from 08:45 to 10:00 UTC last.
        SCOPED_TRACE(later);
        CalendarItem lengthened = *read;
        lengthened.record.insert("end date", lengthened.record.value("end date").toDateTime().addSecs(later));
        lengthened.record.insert("start date", start.addSecs(later - 900));
        const QByteArray text = writeCalendarItem(lengthened, kZoneOfRulesStartingTogether);
        const std::optional<CalendarItem> again = readCalendarItem(text, &error);
        ASSERT_TRUE(again) << error.toStdString();
        // Compares instants and not the text, since the wall clock chosen for them is free as long
        // as it reads back as the same time.
        EXPECT_EQ(again->record, lengthened.record) << text.constData();
    }
}

// Takes each row through two rewrites: one of the item as read, which must keep its record, and
// one of the item moved by a day, which must also keep the spelling of its times. A failed ASSERT
// ends the whole test, so later rows are not run then.
TEST(CalendarTimeFormsTest, EachFormIsReadAsItsInstantAndWrittenBackInIt)
{
    const PinnedTimeZone berlin;
    for (const FormCase& c : formCases()) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<CalendarItem> read = readCalendarItem(c.text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        // Tasks hold their end under another key than events. The key is chosen once here and used
        // again for the move, so one table covers both kinds.
        const QString endKey = read->record.value(platform::ISyncRecordEntityNameKey) == platform::entity::Task
            ? QStringLiteral("due date")
            : QStringLiteral("end date");
        EXPECT_EQ(read->record.value("start date").toDateTime(), c.start);
        EXPECT_EQ(read->record.value(endKey).toDateTime(), c.end);

        // Unchanged, the rewrite says what the file said.
        const QByteArray same = writeCalendarItem(*read, c.text);
        const std::optional<CalendarItem> again = readCalendarItem(same, &error);
        ASSERT_TRUE(again) << same.constData();
        // The record is compared and not the text, because a rewrite may spell a time differently,
        // as with a floating end that gains its start's TZID.
        EXPECT_EQ(again->record, read->record) << same.constData();

        // The phone moved it by a day.
        CalendarItem moved = *read;
        // The day is added in local time so that the wall clock stays put across the clock change.
        // 29 March 08:30 UTC is 09:30 in Berlin; a day later 09:30 is 07:30 UTC. Adding the day in
        // UTC would give 08:30 UTC, which is 10:30, and the expected line with T093000 would not
        // appear. Start and end move together, so a DURATION keeps its value.
        for (const QString& name : {QStringLiteral("start date"), endKey})
            moved.record.insert(name, moved.record.value(name).toDateTime().toLocalTime().addDays(1).toUTC());
        const QByteArray text = writeCalendarItem(moved, c.text);
        for (const char* line : c.rewritten)
            EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();
        for (const char* line : c.notRewritten)
            EXPECT_FALSE(text.contains(line)) << line << " in\n" << text.constData();
        const std::optional<CalendarItem> back = readCalendarItem(text, &error);
        ASSERT_TRUE(back) << error.toStdString();
        // The strings above show the form; this shows that the form still means the instants the
        // phone set.
        EXPECT_EQ(back->record, moved.record) << text.constData();
    }
}

TEST(CalendarTimeFormsTest, RuleEndAndExceptionsOfAFloatingEventStayFloating)
{
    const PinnedTimeZone berlin;
    // Start, end, rule end and exception are all floating. 09:30 in Berlin in April is 07:30 UTC,
    // the time both expected instants below carry.
    const QByteArray old = calendarText("VEVENT",
                                        "DTSTART:20140407T093000\r\nDTEND:20140407T100000\r\n"
                                        "RRULE:FREQ=DAILY;UNTIL=20140412T093000\r\n"
                                        "EXDATE:20140409T093000\r\n");
    QString error;
    std::optional<CalendarItem> read = readCalendarItem(old, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->record.value("exception dates"), QVariantList{atUtc(2014, 4, 9, 7, 30)});
    // Has to be an ASSERT, because the next line indexes the first sub-record and must not run on
    // an empty list.
    ASSERT_EQ(read->subRecords.size(), 1);
    EXPECT_EQ(read->subRecords[0].value("until").toDateTime(), atUtc(2014, 4, 12, 7, 30));
    // Despite the new wording no time is moved; the summary is the sole change, so the dates must
    // come out as they went in.
    read->record.insert("summary", QStringLiteral("Planning, moved"));
    const QByteArray text = writeCalendarItem(*read, old);
    // UNTIL may be the last part of the rule or be followed by another, hence the two endings.
    // With a Z after the time neither would match.
    EXPECT_TRUE(text.contains("UNTIL=20140412T093000;") || text.contains("UNTIL=20140412T093000\r\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("EXDATE:20140409T093000\r\n")) << text.constData();
    EXPECT_FALSE(text.contains("30Z")) << text.constData();
}

// khal, a calendar program that reads the folder, shows the times the file
// first said after the phone changed the events and the store rewrote them.
TEST(CalendarTimeFormsTest, KhalShowsTheSameTimesAfterARewrite)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        GTEST_SKIP() << "khal is not installed (scripts/install-deps.sh installs it)";
    const PinnedTimeZone berlin;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("calendars/home")));
    // 04:00 in New York on 9 April is 08:00 UTC and so 10:00 in Berlin, which khal is expected to
    // show. The other three events are already given in Berlin wall clock and must appear with the
    // same hours.
    const std::pair<const char*, QByteArray> events[] = {
        {"floating", calendarText("VEVENT", "DTSTART:20140409T093000\r\nDTEND:20140409T101500\r\n")},
        {"zoned",
         calendarText("VEVENT",
                      "DTSTART;TZID=America/New_York:20140409T040000\r\n"
                      "DTEND;TZID=America/New_York:20140409T043000\r\n")},
        {"duration", calendarText("VEVENT", "DTSTART;TZID=Europe/Berlin:20140409T140000\r\nDURATION:PT1H\r\n")},
        {"rules-together", kZoneOfRulesStartingTogether},
    };
    for (const auto& [name, text] : events) {
        QString error;
        std::optional<CalendarItem> read = readCalendarItem(text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        // The texts share the UID u1, and a UID is what identifies an event in iCalendar, so each
        // file gets its own to stay a separate event in the folder.
        read->uid = QString::fromLatin1(name);
        read->record.insert("summary", QStringLiteral("Changed %1").arg(QLatin1String(name)));
        QFile file(dir.filePath(QStringLiteral("calendars/home/%1.ics").arg(QLatin1String(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeCalendarItem(*read, text));
    }
    const QString config = dir.filePath("khal.conf");
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The formats are fixed here because the checks below search for times such as
        // 09:30-10:15. arg() fills both %1 places and leaves %H, %M and the like alone, as they
        // are not numbered markers.
        file.write(QStringLiteral("[calendars]\n[[home]]\npath = %1/calendars/home\n[sqlite]\npath = %1/khal.db\n"
                                  "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                                  "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                                  "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n")
                       .arg(dir.path())
                       .toUtf8());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QLatin1String(name), dir.filePath("home"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    // With both channels merged, khal's error messages also end up in the output that a failed
    // check prints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a format option khal prints its usual line of time range and title, so the checks
    // cover the end of an event as well as its start.
    process.start(
        khal,
        {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("2014-04-09"), QStringLiteral("1d")});
    // False both when khal could not be started and when it runs past the limit, so a stuck
    // process cannot hang the test and the exit code is read only after a finish.
    ASSERT_TRUE(process.waitForFinished(testing_support::kHangGuardMs));
    const QByteArray out = process.readAll();
    ASSERT_EQ(process.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("09:30-10:15 Changed floating")) << out.constData();
    EXPECT_TRUE(out.contains("10:00-10:30 Changed zoned")) << out.constData();
    EXPECT_TRUE(out.contains("14:00-15:00 Changed duration")) << out.constData();
    EXPECT_TRUE(out.contains("10:00-11:00 Changed rules-together")) << out.constData();
}

} // namespace

// An all-day series written fresh: a moved occurrence whose date the phone
// gave as local midnight (the evening before in UTC) or as noon keeps its day.
TEST(CalendarTimeFormsTest, AllDayOccurrenceWrittenFreshKeepsItsDay)
{
    // Needed before the dates below are built: the first of them is made from local midnight.
    const PinnedTimeZone berlin;
    const QDateTime start(QDate(2014, 4, 7), QTime(0, 0), QTimeZone::utc());
    // Three ways to name 9 April. Local midnight in Berlin is 8 April 22:00 UTC, so simply taking
    // the UTC date would yield the 8th; the other two are noon and midnight UTC on the 9th itself.
    for (const QDateTime& date : {QDateTime(QDate(2014, 4, 9), QTime(0, 0)).toUTC(),
                                  QDateTime(QDate(2014, 4, 9), QTime(12, 0), QTimeZone::utc()),
                                  QDateTime(QDate(2014, 4, 9), QTime(0, 0), QTimeZone::utc())}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        // The last member pairs the date of the original occurrence with the record that replaces
        // it. The replacement starts on 10 April, three days after the series start, so the
        // expected RECURRENCE-ID of the 9th can come only from the paired date and not from the
        // new start.
        CalendarItem item{"allday-series",
                          {{platform::ISyncRecordEntityNameKey, platform::entity::Event},
                           {"summary", "Holiday"},
                           {"start date", start},
                           {"end date", start.addDays(1)},
                           {"all day", true}},
                          {{{platform::ISyncRecordEntityNameKey, platform::entity::Recurrence},
                            {"frequency", "daily"},
                            {"interval", 1}}},
                          {{date,
                            {{platform::ISyncRecordEntityNameKey, platform::entity::Event},
                             {"summary", "Holiday (moved)"},
                             {"start date", start.addDays(3)},
                             {"end date", start.addDays(4)},
                             {"all day", true}}}}};
        // No old text is passed, so there is no earlier form to follow, and the date form must
        // come from the item itself.
        const QByteArray text = writeCalendarItem(item);
        EXPECT_TRUE(text.contains("RECURRENCE-ID;VALUE=DATE:20140409\r\n")) << text.constData();
        EXPECT_TRUE(text.contains("DTSTART;VALUE=DATE:20140407\r\n")) << text.constData();
    }
}
