// The parts of a recurring event the way calendar programs write them: a
// rule's end without a zone, exception dates without a time, extra dates,
// rules the store cannot read. Each is read as the series the file means and
// written back so that the file still means it after the phone changed the
// event.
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

#include <functional>

using desktopstore::CalendarItem;
using desktopstore::readCalendarItem;
using desktopstore::writeCalendarItem;

namespace {

// Hour and minute default to midnight, so seriesUtc(2024, 6, 12) is 12 June 00:00 UTC, the value
// expected for a plain date of an all-day series.
QDateTime seriesUtc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// The lines are joined directly to END:VEVENT, so the last one must end in CRLF or it would run
// into the end of the event.
QByteArray seriesText(const QByteArray& lines)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:series-1\r\n"
           "DTSTAMP:20130901T000000Z\r\nSUMMARY:Course\r\n"
        + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One row of the table: the text is read and checked by read, altered by change, written over the
// old text and then searched for the strings of the last two fields.
struct SeriesCase {
    const char* name;
    QByteArray text;
    // Checks the item as read.
    std::function<void(const CalendarItem&)> read;
    // What the phone changes besides the summary (may be empty).
    std::function<void(CalendarItem&)> change;
    // Matched as substrings, so a trailing CRLF pins the end of a line while a bare COUNT=3 leaves
    // its place in the rule open. A kept rule may come out with its parts reordered:
    // BYYEARDAY=100;COUNT=3 is expected as COUNT=3;BYYEARDAY=100.
    std::vector<const char*> rewritten;
    std::vector<const char*> notRewritten;
};

// Takes the first rule's end. Without a rule it gives an invalid QDateTime, which equals none of
// the expected instants, so a lost rule fails the check. For UNTIL=20240624 with a 09:00 Berlin
// start the expected end is 07:00 UTC on that day; midnight would cut off the last occurrence.
QDateTime untilOf(const CalendarItem& item)
{
    for (const QVariantMap& sub : item.subRecords) {
        if (sub.value(platform::ISyncRecordEntityNameKey) == platform::entity::Recurrence)
            return sub.value("until").toDateTime();
    }
    return {};
}

// Counts the rules the item carries, which can be fewer than the file has: of HOURLY, DAILY and
// MONTHLY in one event it expects 1, while the rewritten text must still hold three RRULE lines.
int rulesOf(const CalendarItem& item)
{
    int n = 0;
    for (const QVariantMap& sub : item.subRecords)
        n += sub.value(platform::ISyncRecordEntityNameKey) == platform::entity::Recurrence;
    return n;
}

// Read with the machine in Berlin.
std::vector<SeriesCase> seriesCases()
{
    // Expected instants follow from the zone and the season. 18:30 in New York on 18 November is
    // UTC-5, so 23:30 UTC; taken as Berlin time it would be 17:30 UTC, the string that must not
    // appear. The floating 18:30 of 25 September is Berlin summer time, UTC+2, so 16:30 UTC.
    return {
        {"a rule's end without a zone is the wall clock of the start's zone",
         seriesText("DTSTART;TZID=America/New_York:20130923T183000\r\nDTEND;TZID=America/New_York:20130923T203000\r\n"
                    "RRULE:FREQ=WEEKLY;UNTIL=20131118T183000\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(untilOf(item), seriesUtc(2013, 11, 18, 23, 30)); },
         {},
         {"UNTIL=20131118T233000Z"},
         {"UNTIL=20131118T173000Z"}},
        {"a floating rule's end of a floating start stays the local wall clock",
         seriesText("DTSTART:20130923T183000\r\nRRULE:FREQ=DAILY;UNTIL=20130925T183000\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(untilOf(item), seriesUtc(2013, 9, 25, 16, 30)); },
         {},
         {"UNTIL=20130925T183000"},
         {"UNTIL=20130925T163000Z"}},
        {"an exception date without a time is that day's occurrence, and stays a date",
         seriesText("DTSTART;TZID=Europe/Berlin:20240610T090000\r\nDTEND;TZID=Europe/Berlin:20240610T100000\r\n"
                    "RRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;VALUE=DATE:20240611\r\n"),
         [](const CalendarItem& item) {
             // The date takes its time from the start: 09:00 in Berlin on 11 June is 07:00 UTC.
             EXPECT_EQ(item.record.value("exception dates"), QVariantList{seriesUtc(2024, 6, 11, 7)});
         },
         // The phone takes out one occurrence more.
         [](CalendarItem& item) {
             // The old exception must keep its date form, while the new one has no old line to
             // follow and takes the start's form: 07:00 UTC on 13 June becomes 09:00 with the
             // Berlin TZID.
             item.record.insert("exception dates", QVariantList{seriesUtc(2024, 6, 11, 7), seriesUtc(2024, 6, 13, 7)});
         },
         {"EXDATE;VALUE=DATE:20240611\r\n", "EXDATE;TZID=Europe/Berlin:20240613T090000\r\n"},
         {"EXDATE:20240611T000000Z", "EXDATE;TZID=Europe/Berlin:20240611"}},
        {"an exception date without a time of a UTC series",
         seriesText("DTSTART:20240610T230000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;VALUE=DATE:20240612\r\n"),
         [](const CalendarItem& item) {
             // The day counts in the start's zone, not the machine's: the occurrence at 23:00 UTC
             // on 12 June is already 01:00 on 13 June in Berlin.
             EXPECT_EQ(item.record.value("exception dates"), QVariantList{seriesUtc(2024, 6, 12, 23)});
         },
         {},
         {"EXDATE;VALUE=DATE:20240612\r\n"},
         {"EXDATE:20240612T000000Z"}},
        {"a rule with an escaped separator stays as it was",
         seriesText("DTSTART:20240610T090000Z\r\nRRULE:FREQ=DAILY\\;COUNT=10\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(rulesOf(item), 0); },
         {},
         {"\r\nRRULE:FREQ=DAILY\\;COUNT=10\r\n"},
         {"X-LIC-ERROR", "X-MARVESTO"}},
        {"a rule of a frequency the phone has no name for stays, as does a second rule",
         seriesText("DTSTART:20240610T090000Z\r\nRRULE:FREQ=HOURLY;COUNT=3\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                    "RRULE:FREQ=MONTHLY;COUNT=4\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(rulesOf(item), 1); },
         {},
         {"RRULE:FREQ=HOURLY;COUNT=3\r\n", "RRULE:FREQ=DAILY;COUNT=2\r\n", "RRULE:FREQ=MONTHLY;COUNT=4\r\n"},
         {}},
        {"extra dates of a series, a period among them",
         seriesText("DTSTART;TZID=Europe/Berlin:20240610T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
                    "RDATE;TZID=Europe/Berlin:20240612T090000\r\nRDATE;VALUE=PERIOD:20240614T120000Z/PT2H\r\n"),
         [](const CalendarItem& item) {
             // A period is represented by its start alone; the two hours of PT2H do not show in
             // the list.
             EXPECT_EQ(item.record.value("recurrence dates"),
                       (QVariantList{seriesUtc(2024, 6, 12, 7), seriesUtc(2024, 6, 14, 12)}));
         },
         // The phone drops the period and adds a date.
         [](CalendarItem& item) {
             // The new list replaces the old one whole, so leaving out 14 June 12:00 UTC is what
             // asks the writer to drop the period.
             item.record.insert("recurrence dates", QVariantList{seriesUtc(2024, 6, 12, 7), seriesUtc(2024, 6, 20, 7)});
         },
         {"RDATE;TZID=Europe/Berlin:20240612T090000\r\n", "RDATE;TZID=Europe/Berlin:20240620T090000\r\n"},
         {"20240614T120000Z"}},
        {"the last work day of the month keeps its BYSETPOS when the phone changes the count",
         seriesText("DTSTART:20240628T090000Z\r\nRRULE:FREQ=MONTHLY;COUNT=6;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(rulesOf(item), 1); },
         [](CalendarItem& item) {
             // Edits the rule in place so that its other values stay as read. 28 June 2024 is a
             // Friday and the last work day of its month, which the rule can express only with
             // BYSETPOS=-1 beside the five days.
             for (QVariantMap& sub : item.subRecords) {
                 if (sub.value(platform::ISyncRecordEntityNameKey) == platform::entity::Recurrence)
                     sub.insert("count", 3);
             }
         },
         {"BYSETPOS=-1", "COUNT=3", "BYDAY=MO,TU,WE,TH,FR"},
         {"COUNT=6"}},
        {"a day of the year and a rule by the minute stay",
         seriesText("DTSTART:20240409T090000Z\r\nRRULE:FREQ=YEARLY;BYYEARDAY=100;COUNT=3\r\n"
                    "RRULE:FREQ=MINUTELY;INTERVAL=30;COUNT=4\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(rulesOf(item), 1); },
         {},
         {"RRULE:FREQ=YEARLY;COUNT=3;BYYEARDAY=100\r\n", "RRULE:FREQ=MINUTELY;COUNT=4;INTERVAL=30\r\n"},
         {}},
        {"a rule's end without a time keeps the occurrence of that day",
         seriesText("DTSTART;TZID=Europe/Berlin:20240603T090000\r\nDTEND;TZID=Europe/Berlin:20240603T100000\r\n"
                    "RRULE:FREQ=WEEKLY;UNTIL=20240624\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(untilOf(item), seriesUtc(2024, 6, 24, 7)); },
         {},
         {"UNTIL=20240624T070000Z"},
         {"UNTIL=20240624T000000Z", "UNTIL=20240624\r\n"}},
        {"a duration of a week stays",
         seriesText("DTSTART:20240610T090000Z\r\nDURATION:PT1W\r\nRRULE:FREQ=MONTHLY;COUNT=2\r\n"),
         [](const CalendarItem& item) { EXPECT_EQ(item.record.value("end date"), seriesUtc(2024, 6, 17, 9)); },
         {},
         {"DURATION:P1W\r\n"},
         {"DTEND"}},
        {"extra days of an all-day series",
         seriesText("DTSTART;VALUE=DATE:20240610\r\nRRULE:FREQ=YEARLY\r\nRDATE;VALUE=DATE:20240612,20240613\r\n"),
         [](const CalendarItem& item) {
             // Plain dates stand for midnight UTC. Midnight in Berlin would be 22:00 UTC of the
             // day before and shift the days.
             EXPECT_EQ(item.record.value("recurrence dates"),
                       (QVariantList{seriesUtc(2024, 6, 12), seriesUtc(2024, 6, 13)}));
         },
         {},
         {"RDATE;VALUE=DATE:20240612", "20240613"},
         {"RDATE:2024", "RDATE;VALUE=DATE-TIME"}},
    };
}

// The summary changes in each case, so the writer has a real change to make even where the row
// adds none. Reading the result again then shows that nothing else moved.
TEST(CalendarRecurrenceFormsTest, SeriesPartsAreReadAsMeantAndWrittenBackInTheirForm)
{
    const PinnedTimeZone berlin;
    for (const SeriesCase& c : seriesCases()) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<CalendarItem> read = readCalendarItem(c.text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        // Called without a test for emptiness, unlike change below, so a new row must supply it or
        // std::function throws.
        c.read(*read);

        CalendarItem changed = *read;
        changed.record.insert("summary", QStringLiteral("Course, changed"));
        if (c.change)
            c.change(changed);
        // The old text has to go in as well: rules the item does not carry and the form of the old
        // dates are taken up again from there.
        const QByteArray text = writeCalendarItem(changed, c.text);
        for (const char* line : c.rewritten)
            EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();
        for (const char* line : c.notRewritten)
            EXPECT_FALSE(text.contains(line)) << line << " in\n" << text.constData();
        // Comparing the sub-records too catches a rule that was doubled or lost, which the
        // substring checks could miss.
        const std::optional<CalendarItem> back = readCalendarItem(text, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->record, changed.record) << text.constData();
        EXPECT_EQ(back->subRecords, changed.subRecords) << text.constData();
    }
}

// khal lists the occurrences of a rewritten series the first file meant: the
// last one of a rule that ends in the start's zone is still there. (khal
// skips a timed series with an exception date without a time, in the first
// file as in the rewritten one.)
TEST(CalendarRecurrenceFormsTest, KhalListsTheSameOccurrencesAfterARewrite)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        GTEST_SKIP() << "khal is not installed (scripts/install-deps.sh installs it)";
    const PinnedTimeZone berlin;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("calendars/home")));
    // UNTIL is exactly the last occurrence, so an end written even an hour too early loses it.
    // 18:30 in New York is 00:30 in Berlin on the following day.
    const std::pair<const char*, QByteArray> events[] = {
        {"until",
         seriesText("DTSTART;TZID=America/New_York:20131111T183000\r\nDTEND;TZID=America/New_York:20131111T193000\r\n"
                    "RRULE:FREQ=WEEKLY;UNTIL=20131118T183000\r\n")},
    };
    for (const auto& [name, text] : events) {
        QString error;
        std::optional<CalendarItem> read = readCalendarItem(text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        read->uid = QString::fromLatin1(name);
        read->record.insert("summary", QStringLiteral("Changed %1").arg(QLatin1String(name)));
        // The file object lives for one round of the loop; its destructor flushes and closes it
        // before khal starts.
        QFile file(dir.filePath(QStringLiteral("calendars/home/%1.ics").arg(QLatin1String(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeCalendarItem(*read, text));
    }
    const QString config = dir.filePath("khal.conf");
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[calendars]\n[[home]]\npath = %1/calendars/home\n[sqlite]\npath = %1/khal.db\n"
                                  "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                                  "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                                  "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n")
                       .arg(dir.path())
                       .toUtf8());
    }
    // Home and XDG directories point into the temporary directory, so the user's own khal settings
    // and data play no part in the result.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QLatin1String(name), dir.filePath("home"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Ten days from 11 November reach 20 November and so include both expected occurrences, on the
    // 12th and the 19th in Berlin time.
    process.start(khal,
                  {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("--format"),
                   QStringLiteral("{start} {title}"), QStringLiteral("2013-11-11"), QStringLiteral("10d")});
    ASSERT_TRUE(process.waitForFinished(testing_support::kHangGuardMs));
    const QByteArray out = process.readAll();
    ASSERT_EQ(process.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("2013-11-12 00:30 Changed until")) << out.constData();
    // This is 18 November 18:30 in New York, the occurrence that falls on UNTIL itself.
    EXPECT_TRUE(out.contains("2013-11-19 00:30 Changed until")) << out.constData();
}

} // namespace
