/*
 * Turns calendar items into iCalendar text with writeCalendarItem, reads text back with
 * readCalendarItem, and compares the two sides field by field and line by line. An item travels as
 * a uid, a map of named fields, a list of sub-records (rules and alarms) and a list of moved
 * occurrences. The rewrite tests read a text or build an item, change a field, and write it over
 * the old text, since what the item does not cover must survive from there; without an old text
 * the item is written fresh. Some tests bring in a second reader, the import parser or Python's
 * vobject, to show that the store's reader and writer do not merely agree with each other. The
 * tests share fixed data and small builders but no changing state, so they can run in any order.
 */
#include "desktopstore/CalendarItem.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2ElemsParser.h"
#include "platform/SyncChange.h"

#include "VobjectReader.h"

#include "RecordMaps.h"
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using desktopstore::CalendarItem;
using desktopstore::readCalendarItem;
using desktopstore::writeCalendarItem;
namespace entity = platform::entity;

namespace {

// Gives the instant at second zero, so expected values can be written as plain numbers: utc(2026,
// 1, 13, 18) is 18:00 UTC on 13 January. QDateTime compares instants, so the result does not
// depend on the time zone of the machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Builds an item as the reader would return it, with an empty list of moved occurrences. The
// fields are taken by value because the entity name is added to them below.
CalendarItem item(const QString& uid, const QString& entityName, QVariantMap fields,
                  QList<QVariantMap> subRecords = {})
{
    // The reader's record carries the entity name among its fields, and the tests compare whole
    // maps. Without this entry an item that came back intact would still differ from the one
    // written.
    fields.insert(platform::ISyncRecordEntityNameKey, entityName);
    return {uid, fields, subRecords, {}};
}

struct Case {
    const char* name;
    // Its uid also becomes a file name in VobjectReadsWhatIsWritten, so it has to be free of
    // characters such as a slash.
    CalendarItem item;
};

// Feeds both the round trip and the vobject test. A new case must therefore hold fields that come
// back equal as a whole map, and a title, because vobject's answer is checked against its summary
// or subject.
std::vector<Case> roundTripCases()
{
    // The values are picked to meet edges. The night shift runs from 23:30 to 05:00 UTC, and
    // Berlin's clocks go forward at 01:00 UTC in between. 30 January 2026 is both the last Friday
    // and the last working day of its month, matching the -1 positions. In the last case the
    // lengths count the property name and colon: "SUMMARY:" is 8 octets plus 139 letters, 147 in
    // all, which folds at 75 into a first line of 75 and a blank with the remaining 72.
    return {
        {"all-day event",
         item("allday-1", entity::Event,
              {{"summary", QString::fromUtf8("Geburtstag, Jörg; mit Torte")},
               {"start date", utc(2026, 3, 29)},
               {"end date", utc(2026, 3, 30)},
               {"all day", true}})},
        {"timed event across the DST change",
         item("dst-1", entity::Event,
              {{"summary", "Night shift"},
               {"description", "line one\nline two"},
               {"location", "Berlin"},
               {"start date", utc(2026, 3, 28, 23, 30)},
               {"end date", utc(2026, 3, 29, 5, 0)},
               {"status", "confirmed"},
               {"priority", qlonglong(1)}})},
        {"recurring event with an alarm",
         item("weekly-1", entity::Event,
              {{"summary", "Choir"},
               {"start date", utc(2026, 1, 6, 18)},
               {"end date", utc(2026, 1, 6, 20)},
               {"exception dates", QVariantList{utc(2026, 1, 13, 18), utc(2026, 2, 3, 18)}}},
              {sub(entity::Recurrence,
                   {{"frequency", "weekly"},
                    {"interval", 2},
                    {"until", utc(2026, 6, 30, 18)},
                    {"bydaydays", QVariantList{"tuesday", "thursday"}}}),
               sub(entity::DisplayAlarm, {{"triggerduration", qlonglong(-900)}, {"description", "Leave now"}}),
               sub(entity::AudioAlarm,
                   {{"triggerdate", utc(2026, 1, 6, 17)}, {"repeat count", 2}, {"repeat interval", qlonglong(300)}})})},
        {"monthly all-day event on the last Friday",
         item("monthly-1", entity::Event,
              {{"summary", "Payday"},
               {"start date", utc(2026, 1, 30)},
               {"all day", true},
               {"exception dates", QVariantList{utc(2026, 4, 24)}}},
              {sub(entity::Recurrence,
                   {{"frequency", "monthly"},
                    {"interval", 1},
                    {"count", 12},
                    {"bydaydays", QVariantList{"friday"}},
                    {"bydayfreq", QVariantList{-1}}}),
               sub(entity::Recurrence,
                   {{"frequency", "yearly"},
                    {"interval", 1},
                    {"bymonth", QVariantList{3}},
                    {"bymonthday", QVariantList{1}}})})},
        {"last working day of the month",
         item("setpos-1", entity::Event,
              {{"summary", "Timesheet"}, {"start date", utc(2026, 1, 30, 16)}, {"end date", utc(2026, 1, 30, 17)}},
              {sub(entity::Recurrence,
                   {{"frequency", "monthly"},
                    {"interval", 1},
                    {"bydaydays", QVariantList{"monday", "tuesday", "wednesday", "thursday", "friday"}},
                    {"bysetpos", QVariantList{-1}}})})},
        {"week number, hours and minutes",
         item("weekno-1", entity::Event,
              {{"summary", "Stock take"}, {"start date", utc(2026, 5, 11, 9)}, {"end date", utc(2026, 5, 11, 10)}},
              {sub(entity::Recurrence,
                   {{"frequency", "yearly"},
                    {"interval", 1},
                    {"bydaydays", QVariantList{"monday"}},
                    {"byweekno", QVariantList{20}},
                    {"byhour", QVariantList{9, 17}},
                    {"byminute", QVariantList{30}}})})},
        {"task with due date",
         item("task-1", entity::Task,
              {{"summary", "File taxes"},
               {"due date", utc(2026, 5, 31)},
               {"due date is date only", true},
               {"completion date", utc(2026, 5, 30, 18, 0)},
               {"status", "completed"},
               {"priority", qlonglong(5)}})},
        {"note", item("note-1", entity::Note, {{"subject", "Shopping"}, {"content", "Milk, eggs;\nbread"}})},
        // Lines whose last folded piece is 73 octets (Apple's UIDs of two GUIDs).
        {"lines of 73 and 147 octets",
         item("0F3E5C8A-5B2D-4C31-9E0B-6A4D2C1B7E90-1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D", entity::Event,
              {{"summary", QString(147 - 8, u'x')},
               {"location", QString(73 - 9, u'y')},
               {"start date", utc(2026, 4, 1, 9)},
               {"end date", utc(2026, 4, 1, 10)}})},
    };
}

// Writes each case without a previous text, so whatever comes back can only have come from the
// item itself.
TEST(CalendarItemTest, RoundTripKeepsEveryField)
{
    for (const Case& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray text = writeCalendarItem(c.item);
        QString error;
        const std::optional<CalendarItem> back = readCalendarItem(text, &error);
        // Has to be an ASSERT: the lines below dereference the optional, which is undefined when
        // it is empty. It leaves the whole test, so the cases after a failing one are not run.
        ASSERT_TRUE(back) << error.toStdString() << text.constData();
        EXPECT_EQ(back->uid, c.item.uid);
        EXPECT_EQ(back->record, c.item.record) << text.constData();
        // The hub keeps one rule: the second of the monthly case is not written.
        QList<QVariantMap> expectedSubs;
        // The expected list is rebuilt from the written one, in the same order, because of what
        // the reader gives back: one rule and all alarms. Writing does put down both rules, as
        // EveryRuleOfTheHubIsWrittenOnce counts for another pair.
        bool hasRule = false;
        for (const QVariantMap& s : c.item.subRecords) {
            const bool isRule = s.value(platform::ISyncRecordEntityNameKey) == entity::Recurrence;
            if (!isRule || !hasRule)
                expectedSubs.append(s);
            // Set after the test above, or the first rule would be dropped as well. With the
            // monthly case's two rules the first finds false and is appended, the second finds
            // true and is left out; an alarm passes in either state.
            hasRule = hasRule || isRule;
        }
        EXPECT_EQ(back->subRecords, expectedSubs) << text.constData();
        // The two counts agree only if each line feed follows a carriage return. The break inside
        // "line one\nline two" must therefore have been written as an escape, since a bare line
        // feed would raise the first count alone.
        EXPECT_EQ(text.count('\n'), text.count("\r\n"));
    }
}

// The text names its zone but carries no VTIMEZONE, so the offsets have to come from the name.
// Start and end are two hours apart on the clock but one hour apart in time, which a single fixed
// offset for both would miss.
TEST(CalendarItemTest, ZonedTimesBecomeTheirInstant)
{
    // 01:30 in Berlin before the change is 00:30 UTC; 03:30 after it is 01:30 UTC.
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:z1\r\n"
                            "DTSTART;TZID=Europe/Berlin:20260329T013000\r\n"
                            "DTEND;TZID=Europe/Berlin:20260329T033000\r\nSUMMARY:Across\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QString error;
    const std::optional<CalendarItem> item = readCalendarItem(text, &error);
    ASSERT_TRUE(item) << error.toStdString();
    EXPECT_EQ(item->record.value("start date").toDateTime(), utc(2026, 3, 29, 0, 30));
    EXPECT_EQ(item->record.value("end date").toDateTime(), utc(2026, 3, 29, 1, 30));
}

// A zone name is looked up by the last parts of its path; a name of many
// parts is read as no zone, in time linear in its length (a reader that tries
// every tail of the path runs past the suite's hang guard on it).
TEST(CalendarItemTest, ZoneNamesAreLookedUpByTheirLastParts)
{
    // Makes a name of 80,001 parts and 160,001 octets. A search that tried each tail of it in turn
    // would go over about 6.4 billion octets, the square of the number of parts, whereas one pass
    // over it is instant.
    QByteArray manyParts;
    for (int i = 0; i < 80'000; ++i)
        manyParts += "a/";
    // Ends the path in a part rather than in a slash, so the last part is not empty.
    manyParts += "a";
    // The first name has its zone in the last two parts, behind a prefix that is no zone. It is
    // wrapped in QByteArray because the elements of a braced list in a range loop must all have
    // one type.
    for (const QByteArray& tzid : {QByteArray("/mozilla.org/20050126_1/Europe/Berlin"), manyParts}) {
        // Cut short so that a failure does not print a name of 160,001 octets.
        SCOPED_TRACE(tzid.left(60).toStdString());
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:z1\r\n"
                                "DTSTART;TZID=" + tzid + ":20260610T090000\r\nSUMMARY:Zoned\r\n"
                                "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QString error;
        const std::optional<CalendarItem> item = readCalendarItem(text, &error);
        ASSERT_TRUE(item) << error.toStdString();
        EXPECT_EQ(item->record.value("summary").toString(), "Zoned");
        // Picks out the Mozilla name, which has 37 octets. Berlin is two hours ahead of UTC in
        // June, so 09:00 there is 07:00 UTC. For the long name the test asks only that the item is
        // still read with its summary, and leaves open which instant a time in no zone becomes.
        if (tzid.size() < 100)
            EXPECT_EQ(item->record.value("start date").toDateTime(), utc(2026, 6, 10, 7));
    }
}

// Marks the edge of what readCalendarItem accepts: one component, or a VEVENT with a rule together
// with moved occurrences that share its UID and each have a RECURRENCE-ID of their own. The later
// cases break one of these conditions at a time; kMovedOccurrence further down is the counterpart
// that is accepted.
TEST(CalendarItemTest, RefusesWhatIsNotOneItem)
{
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"a vCard", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"},
        {"no item", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"},
        {"two items",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:b\r\n"
         "END:VTODO\r\nEND:VCALENDAR\r\n"},
        // Moved occurrences belong to one recurring master of their UID.
        {"a moved occurrence of another UID",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T080000Z\r\nRRULE:FREQ=DAILY\r\n"
         "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"two masters of one UID",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:a\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"moved occurrences without their master",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260304T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"a master without a rule",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T080000Z\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"one occurrence moved twice",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260302T080000Z\r\nRRULE:FREQ=DAILY\r\n"
         "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"a moved task",
         "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\nRRULE:FREQ=DAILY\r\nEND:VTODO\r\n"
         "BEGIN:VTODO\r\nUID:a\r\nRECURRENCE-ID:20260303T080000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared afresh for each case, so that a message left by an earlier refusal cannot
        // satisfy the check for this one. The wording is not compared, only that there is some.
        QString error;
        EXPECT_FALSE(readCalendarItem(c.text, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Audio and display alarms are the hub's; others stay with the file.
TEST(CalendarItemTest, RewriteKeepsUnknownPropertiesAndAlarms)
{
    // The old text mixes three sorts of content: properties the record has values for, properties
    // the mapping does not know, and an e-mail alarm, which is not handed to the hub as a
    // sub-record.
    const QByteArray old = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:other\r\nBEGIN:VEVENT\r\nUID:k1\r\n"
                           "DTSTAMP:20260101T000000Z\r\nDTSTART:20260101T100000Z\r\nSUMMARY:Old\r\n"
                           "X-OTHER-APP:kept\r\nCATEGORIES:Work\r\nBEGIN:VALARM\r\nACTION:EMAIL\r\n"
                           "TRIGGER:-PT15M\r\nDESCRIPTION:soon\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The item has no sub-records at all. That must not be taken as a wish to remove the file's
    // alarm, because the hub never saw it and could not have listed it.
    const QByteArray text = writeCalendarItem(
        item("k1", entity::Event, {{"summary", "New"}, {"start date", utc(2026, 1, 2, 9)}}), old);
    EXPECT_TRUE(text.contains("SUMMARY:New\r\n"));
    // Finding the new summary is not enough: a writer that added its line beside the old one would
    // pass that check and fail here.
    EXPECT_FALSE(text.contains("SUMMARY:Old"));
    EXPECT_TRUE(text.contains("DTSTART:20260102T090000Z\r\n"));
    EXPECT_TRUE(text.contains("X-OTHER-APP:kept\r\n"));
    EXPECT_TRUE(text.contains("CATEGORIES:Work\r\n"));
    // The item brings no alarm, so a VALARM in the result can only be the one from the old text.
    EXPECT_TRUE(text.contains("BEGIN:VALARM\r\n"));
    // The product name of the file stays too, which shows that the old calendar is edited in place
    // and not wrapped in a new one.
    EXPECT_TRUE(text.contains("PRODID:other\r\n"));
}

// Files as other calendar programs write them: read as they mean it, and a
// phone edit of another field keeps every line the mapping does not write.
TEST(CalendarItemTest, FilesOfOtherProgramsAreReadAndRewrittenWhole)
{
    // In the quoted-printable cases =F6 is one ISO-8859-1 octet that becomes the two octets C3 B6
    // in UTF-8, =0D=0A becomes a single line feed in the record, and a "=" at the end of a line
    // joins it to the next. Some literals are split, as in "\xB6" "chen", because a C++ hex escape
    // takes in all hex digits that follow, and the letters c and e are hex digits.
    const struct {
        const char* name;
        QByteArray text;
        // Checked key by key, so a case lists just what it is about. The NUL case leaves its
        // summary out and asks only for the description that follows it in the file.
        QVariantMap fields;         // read
        // Compared as a whole list, unlike the fields: an empty list demands that no rule or alarm
        // was read.
        QList<QVariantMap> alarms;  // read
        // Given in the form the rewrite uses, which need not be the form in the file:
        // ATTACH;VALUE=URI:Basso returns as ATTACH:Basso, and a trigger with a bare date and time
        // gains VALUE=DATE-TIME. What must last is the meaning.
        QList<QByteArray> kept;     // lines the rewrite keeps
        // Searched for anywhere in the result, so a short piece is enough. "PT0S" would show that
        // an absolute trigger had been taken for a duration of zero, and "::" that the colon after
        // an empty parameter had slipped into the value.
        QList<QByteArray> gone;     // texts the rewrite no longer holds
    } cases[] = {
        // vCalendar 1.0 (Epoc's agenda) kept as .ics: quoted-printable in a
        // named character set, with a soft break; 1.0's own properties.
        {"vCalendar 1.0 quoted-printable",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nUID:qp-1\r\nDCREATED:20240101T100000\r\n"
         "STATUS:NEEDS ACTION\r\nSUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:m=F6chen\r\n"
         "DESCRIPTION;QUOTED-PRINTABLE:zwei=0D=0AZeilen, a\\b =\r\nund mehr\r\nDTSTART:20240102T100000Z\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {{"summary", QString::fromUtf8("m\xC3\xB6" "chen")}, {"description", "zwei\nZeilen, a\\b und mehr"}},
         {},
         {"DCREATED:20240101T100000", "STATUS:NEEDS ACTION", "SUMMARY:m\xC3\xB6" "chen"},
         {"=F6", "QUOTED-PRINTABLE", "CHARSET"}},
        // The encoding and character set named in lower case.
        {"vCalendar 1.0 quoted-printable in lower case",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nUID:qp-2\r\n"
         "SUMMARY;ENCODING=quoted-printable;CHARSET=UTF-8:Gr=C3=BC=C3=9Fe\r\n"
         "DESCRIPTION;charset=iso-8859-1;quoted-printable:Stra=DFe=0D=0Aund =\r\nmehr\r\nDTSTART:20240102T100000Z\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {{"summary", QString::fromUtf8("Grüße")}, {"description", QString::fromUtf8("Straße\nund mehr")}},
         {},
         {"SUMMARY:Gr\xC3\xBC\xC3\x9F" "e", "DESCRIPTION:Stra\xC3\x9F" "e\\nund mehr"},
         {"=C3", "=DF", "quoted-printable", "charset"}},
        // An empty parameter before the colon, as some programs write it.
        {"an empty parameter before the colon",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:ep-1\r\n"
         "SUMMARY;LANGUAGE=de;:Hallo\r\nDESCRIPTION;;:Text a;:b\r\nDTSTART:20240102T100000Z\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {{"summary", "Hallo"}, {"description", "Text a;:b"}},
         {},
         {"SUMMARY:Hallo"},
         {"::"}},
        // A quoted-printable value that decodes to a NUL stays as written:
        // what follows it in the file is read and kept.
        {"a quoted-printable NUL",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nUID:qp-0\r\n"
         "SUMMARY;ENCODING=QUOTED-PRINTABLE:a=00b\r\nDESCRIPTION:Kept text\r\nDTSTART:20240102T100000Z\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {{"description", "Kept text"}},
         {},
         {"DESCRIPTION:Kept text"},
         {}},
        // Apple's sound of an alarm and its own lines; RFC 5545's audio alarm.
        {"an alarm's sound and X- lines",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:al-1\r\nDTSTART:20240102T100000Z\r\n"
         "BEGIN:VALARM\r\nX-WR-ALARMUID:7F2B\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nATTACH;VALUE=URI:Basso\r\n"
         "X-APPLE-DEFAULT-ALARM:TRUE\r\nEND:VALARM\r\n"
         "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER;VALUE=DATE-TIME:19970317T133000Z\r\nREPEAT:4\r\n"
         "DURATION:PT15M\r\nATTACH;FMTTYPE=audio/basic:ftp://example.com/pub/sounds/bell-01.aud\r\nEND:VALARM\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {},
         {sub(entity::AudioAlarm, {{"triggerduration", qlonglong(-900)}}),
          sub(entity::AudioAlarm, {{"triggerdate", utc(1997, 3, 17, 13, 30)},
                                   {"repeat count", 4},
                                   {"repeat interval", qlonglong(900)}})},
         {"X-WR-ALARMUID:7F2B", "ATTACH:Basso", "X-APPLE-DEFAULT-ALARM:TRUE",
          "ATTACH;FMTTYPE=audio/basic:ftp://example.com/pub/sounds/bell-01.aud"},
         {}},
        // An absolute trigger written without VALUE=DATE-TIME.
        {"a trigger at a date and time without VALUE",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:tr-1\r\nDTSTART:19980403T130000Z\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Wake up\r\nTRIGGER:19980403T120000Z\r\nEND:VALARM\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         {},
         {sub(entity::DisplayAlarm, {{"triggerdate", utc(1998, 4, 3, 12)}, {"description", "Wake up"}})},
         {"TRIGGER;VALUE=DATE-TIME:19980403T120000Z"},
         {"PT0S"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        std::optional<CalendarItem> read = readCalendarItem(c.text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        for (auto it = c.fields.cbegin(); it != c.fields.cend(); ++it)
            EXPECT_EQ(read->record.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(read->subRecords, c.alarms);
        // Stands for the edit made on the phone. None of the texts has a LOCATION, so the change
        // touches no line that a case wants kept.
        read->record.insert("location", "Room 2");
        const QByteArray text = writeCalendarItem(*read, c.text);
        EXPECT_TRUE(text.contains("LOCATION:Room 2\r\n")) << text.constData();
        // The line breaks on both sides make this a match of a whole line. Without them
        // "SUMMARY:Hallo" would also be found at the head of a longer summary.
        for (const QByteArray& line : c.kept)
            EXPECT_TRUE(text.contains(QByteArray(QByteArray("\r\n") + line + "\r\n"))) << line.constData() << " in\n" << text.constData();
        for (const QByteArray& gone : c.gone)
            EXPECT_FALSE(text.contains(gone)) << gone.constData() << " in\n" << text.constData();
        // Reading the result once more shows that the changed forms lose nothing: the record, with
        // the new location, and the alarms are the same as before the rewrite.
        const std::optional<CalendarItem> back = readCalendarItem(text, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->record, read->record);
        EXPECT_EQ(back->subRecords, read->subRecords);
    }
}

// A phone edit of another field keeps a text's blanks at its ends as the
// file wrote them; the record holds the text without them, as File > Import
// reads it.
TEST(CalendarItemTest, RewriteKeepsBlanksAtTheEndsOfATextAsWritten)
{
    // In the file the description ends in two backslashes and a blank, since the C++ literal
    // doubles each one. The pair is one escaped backslash, so the blank after it is an ordinary
    // blank at the end of the text.
    const QByteArray old = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:b1\r\n"
                           "DTSTART:20260101T100000Z\r\nSUMMARY: Lunch \r\nLOCATION:  Hall\r\n"
                           "DESCRIPTION:ends in a slash\\\\ \r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QString error;
    std::optional<CalendarItem> read = readCalendarItem(old, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->record.value("summary"), "Lunch");
    // Moves the start and leaves the texts alone. The record then holds "Lunch" while the file has
    // " Lunch ", and that difference must not count as an edit; otherwise each rewrite would trim
    // lines nobody touched.
    read->record.insert("start date", utc(2026, 1, 2, 9));
    const QByteArray text = writeCalendarItem(*read, old);
    EXPECT_TRUE(text.contains("SUMMARY: Lunch \r\n")) << text.constData();
    EXPECT_TRUE(text.contains("LOCATION:  Hall\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("DESCRIPTION:ends in a slash\\\\ \r\n")) << text.constData();
    // A text the phone changed is written as the phone has it.
    read->record.insert("summary", "Dinner");
    // Written over the same old text as before, so the old blanks are at hand here too, yet a
    // changed text does not take them over.
    EXPECT_TRUE(writeCalendarItem(*read, old).contains("SUMMARY:Dinner\r\n"));
}

TEST(CalendarItemTest, ReadsRuleParts)
{
    // Each kind of part appears beside one the hub cannot hold: an hourly rule before a yearly
    // one, and an e-mail alarm before an audio one. The reader must pass over the first of each
    // pair without giving up on the second.
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:r1\r\n"
                            "DTSTART;TZID=Europe/Berlin:20260105T090000\r\n"
                            "RRULE:FREQ=HOURLY\r\nRRULE:FREQ=YEARLY;BYMONTH=1,7;BYMONTHDAY=5;COUNT=3\r\n"
                            "EXDATE;TZID=Europe/Berlin:20260705T090000\r\n"
                            "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
                            "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER;RELATED=START:-P1DT2H\r\nEND:VALARM\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QString error;
    const std::optional<CalendarItem> read = readCalendarItem(text, &error);
    ASSERT_TRUE(read) << error.toStdString();
    // An hourly rule has no name in the hub: the first rule it can name counts;
    // an e-mail alarm is no sub-record; a zoned exception date is its instant.
    EXPECT_EQ(read->record.value("exception dates"), QVariantList{utc(2026, 7, 5, 7)});
    // Two rules and two alarms in the file leave one of each. The size is asserted first because
    // the two checks below index into the list.
    ASSERT_EQ(read->subRecords.size(), 2);
    // The rule in the file has no INTERVAL, so the 1 is filled in by the reader, in line with
    // iCalendar's default. A rule without COUNT or UNTIL would simply lack those keys, as this one
    // lacks "until".
    EXPECT_EQ(read->subRecords[0], sub(entity::Recurrence, {{"frequency", "yearly"},
                                                            {"interval", 1},
                                                            {"count", 3},
                                                            {"bymonth", QVariantList{1, 7}},
                                                            {"bymonthday", QVariantList{5}}}));
    // One day and two hours before the start are 86400 + 7200 = 93600 seconds, negative because
    // the alarm comes first. RELATED=START is the default anchor and leaves no trace in the
    // sub-record.
    EXPECT_EQ(read->subRecords[1], sub(entity::AudioAlarm, {{"triggerduration", qlonglong(-93600)}}));
}

// An alarm a file counts from the end (RELATED=END: "15 minutes before the
// end", as Evolution writes it; a task's due date) reaches the hub counted as
// the hub counts alarms, from the start (a task's due date), as File > Import
// reads it; a rewrite keeps it counted from the end, at the same instant
// where the phone moved the end.
TEST(CalendarItemTest, AnAlarmCountedFromTheEndKeepsItsAnchor)
{
    // Puts together one component with one alarm. The dates bring their own line endings because
    // there may be several lines, while the trigger gets its ending here; a caller that mixes this
    // up produces a broken text.
    const auto calendar = [](const char* component, const char* dates, const char* trigger) -> QByteArray {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Ximian//NONSGML Evolution Calendar//EN\r\n"
                          "BEGIN:")
            + component + "\r\nUID:end-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Exam\r\n" + dates
            + "BEGIN:VALARM\r\nX-EVOLUTION-ALARM-UID:a1\r\nACTION:DISPLAY\r\nDESCRIPTION:Exam\r\n" + trigger
            + "\r\nEND:VALARM\r\nEND:" + component + "\r\nEND:VCALENDAR\r\n";
    };
    const struct {
        const char* name;
        QByteArray text;
        // In seconds from the point the hub counts from. For the event of an hour, 15 minutes
        // before its end at 10:00 is 09:45, which is 2700 seconds after the start at 09:00. For
        // the one with a DURATION of two hours, five minutes after 11:00 is 7500 seconds after the
        // start.
        qint64 read;                // the hub's trigger duration
        const char* endKey;
        const char* trigger;        // as a rewrite writes it
        // For events the alarm stays at its instant, so its distance from the end changes: with
        // the end moved from 10:00 to 11:00, 09:45 becomes -PT1H15M, and with the end moved from
        // 11:00 to 12:00, 11:05 becomes -PT55M. A task's alarm is counted from the due date by the
        // hub as well, so it moves along with it and its trigger stays as it was.
        const char* movedTrigger;   // the trigger after the phone moved the end an hour later
    } cases[] = {
        {"event of an hour", calendar("VEVENT", "DTSTART:20240603T090000Z\r\nDTEND:20240603T100000Z\r\n",
                                      "TRIGGER;VALUE=DURATION;RELATED=END:-PT15M"),
         2700, "end date", "TRIGGER;RELATED=END:-PT15M\r\n", "TRIGGER;RELATED=END:-PT1H15M\r\n"},
        {"event ended by a DURATION", calendar("VEVENT", "DTSTART:20240603T090000Z\r\nDURATION:PT2H\r\n",
                                               "TRIGGER;RELATED=END:PT5M"),
         7500, "end date", "TRIGGER;RELATED=END:PT5M\r\n", "TRIGGER;RELATED=END:-PT55M\r\n"},
        {"task: its end is its due date, which the hub counts from",
         calendar("VTODO", "DTSTART:20240603T090000Z\r\nDUE:20240603T170000Z\r\n", "TRIGGER;RELATED=END:-PT1H"),
         -3600, "due date", "TRIGGER;RELATED=END:-PT1H\r\n", "TRIGGER;RELATED=END:-PT1H\r\n"},
        {"counted from the start", calendar("VEVENT", "DTSTART:20240603T090000Z\r\nDTEND:20240603T100000Z\r\n",
                                            "TRIGGER;RELATED=START:-PT15M"),
         -900, "end date", "TRIGGER:-PT15M\r\n", "TRIGGER:-PT15M\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<CalendarItem> read = readCalendarItem(c.text, &error);
        ASSERT_TRUE(read) << error.toStdString();
        ASSERT_EQ(read->subRecords.size(), 1);
        EXPECT_EQ(read->subRecords[0].value("triggerduration").toLongLong(), c.read);
        // Sends the same text through the import parser, which keeps alarms in a list inside the
        // item's map instead of in separate sub-records.
        const auto imported = elemsForVCalendarString(QString::fromUtf8(c.text), nullptr);
        ASSERT_TRUE(imported);
        const std::optional<QVariantMap> importedItem = firstEventOrTask(*imported);
        ASSERT_TRUE(importedItem);
        // If the import yielded no alarm, this chain of lookups would end in 0 rather than crash.
        // None of the cases expects 0, so a missing alarm still fails the check.
        EXPECT_EQ(importedItem->value("display alarms").toList().value(0).toMap().value("triggerduration").toLongLong(),
                  c.read);

        // Unchanged, the file says what it said; read again, it is the same.
        const QByteArray same = writeCalendarItem(*read, c.text);
        // The trigger may come back shorter than it was: VALUE=DURATION and RELATED=START only
        // spell out defaults and are dropped, whereas RELATED=END changes the meaning and has to
        // stay.
        EXPECT_TRUE(same.contains(c.trigger)) << same.constData();
        const std::optional<CalendarItem> again = readCalendarItem(same, &error);
        ASSERT_TRUE(again) << same.constData();
        EXPECT_EQ(again->subRecords, read->subRecords);

        // The phone moved the end an hour later: the alarm stays at its instant.
        CalendarItem moved = *read;
        // Works on a copy so that the item as read remains for the comparison below. The end key
        // must be in the record even where the file gave a DURATION, because the hour is added to
        // the end the reader worked out.
        moved.record.insert(c.endKey, moved.record.value(c.endKey).toDateTime().addSecs(3600));
        const QByteArray text = writeCalendarItem(moved, c.text);
        EXPECT_TRUE(text.contains(c.movedTrigger)) << text.constData();
        EXPECT_TRUE(text.contains("X-EVOLUTION-ALARM-UID:a1\r\n")) << text.constData();
        const std::optional<CalendarItem> back = readCalendarItem(text, &error);
        ASSERT_TRUE(back) << text.constData();
        // Holds although the trigger line may have changed: the hub's number counts from the start
        // or the due date, and the new line leads back to the same number.
        EXPECT_EQ(back->subRecords, read->subRecords);
    }
}

// An item of two rules (File > Import keeps both of a file's) is written
// with both, and a rewrite over that text writes each once.
TEST(CalendarItemTest, EveryRuleOfTheHubIsWrittenOnce)
{
    const CalendarItem both =
        item("r2", entity::Event, {{"summary", "Both"}, {"start date", utc(2026, 1, 5, 9)}},
             {sub(entity::Recurrence, {{"frequency", "weekly"}, {"interval", 1}, {"count", 4}}),
              sub(entity::Recurrence, {{"frequency", "monthly"}, {"interval", 2}, {"count", 3}})});
    const QByteArray fresh = writeCalendarItem(both, {});
    // Only the number of rules is checked here; the next line picks out the second one, which is
    // the rule a writer that stops after the first would lose.
    EXPECT_EQ(fresh.count("RRULE:"), 2) << fresh.constData();
    EXPECT_TRUE(fresh.contains("RRULE:FREQ=MONTHLY;COUNT=3;INTERVAL=2\r\n")) << fresh.constData();
    // Writing over its own output must replace the rules. A writer that appended them would end
    // with four, and one that matched only the first old rule with three.
    const QByteArray again = writeCalendarItem(both, fresh);
    EXPECT_EQ(again.count("RRULE:"), 2) << again.constData();
    EXPECT_TRUE(again.contains("RRULE:FREQ=MONTHLY;COUNT=3;INTERVAL=2\r\n")) << again.constData();
}

TEST(CalendarItemTest, RewriteKeepsTheZoneOfAZonedTime)
{
    // The start is given in a zone and the end in UTC, so the rewrite has to take the form of each
    // property from its own old line and not settle on one form for the whole event.
    const QByteArray old = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:z2\r\n"
                           "DTSTART;TZID=Europe/Berlin:20260328T100000\r\nDTEND:20260328T100000Z\r\n"
                           "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\nDESCRIPTION:old\r\nEND:VALARM\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // Moved by a day, across the change to summer time.
    const QByteArray text = writeCalendarItem(
        item("z2", entity::Event, {{"start date", utc(2026, 3, 29, 8)}, {"end date", utc(2026, 3, 29, 9)}},
             {sub(entity::DisplayAlarm, {{"triggerduration", qlonglong(-600)}, {"description", "new"}})}),
        old);
    // The old start, 10:00 in Berlin on 28 March, is 09:00 UTC. The new one is 08:00 UTC a day
    // later, when summer time has begun, and that is 10:00 in Berlin again. Using the old offset
    // of one hour would give 09:00.
    EXPECT_TRUE(text.contains("DTSTART;TZID=Europe/Berlin:20260329T100000\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("DTEND:20260329T090000Z\r\n")) << text.constData();
    // The e-mail alarm is kept, the display alarm replaced.
    EXPECT_TRUE(text.contains("ACTION:EMAIL\r\n"));
    // The new alarm takes the place of the old display alarm, which otherwise would ring as well.
    // Its 600 seconds before the start come out as -PT10M.
    EXPECT_FALSE(text.contains("DESCRIPTION:old"));
    EXPECT_TRUE(text.contains("TRIGGER:-PT10M\r\n"));
    QString error;
    const std::optional<CalendarItem> back = readCalendarItem(text, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->record.value("start date").toDateTime(), utc(2026, 3, 29, 8));
    // The file now holds two alarms but just one sub-record comes back, because the kept e-mail
    // alarm is still not passed to the hub.
    EXPECT_EQ(back->subRecords.size(), 1);
}

// A recurring event with one occurrence moved, as calendar programs and
// CalDAV servers write it: the master in a zone, the moved occurrence a second
// VEVENT of the same UID.
const QByteArray kMovedOccurrence =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:other\r\nBEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20260101T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20260302T090000\r\nDTEND;TZID=Europe/Berlin:20260302T093000\r\n"
    "RRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;TZID=Europe/Berlin:20260305T090000\r\nSUMMARY:Stand-up\r\n"
    "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20260101T000000Z\r\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20260304T090000\r\nDTSTART;TZID=Europe/Berlin:20260304T150000\r\n"
    "DTEND;TZID=Europe/Berlin:20260304T153000\r\nSUMMARY:Stand-up (late)\r\nX-KEPT:yes\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// Follows one recurring event through a chain: read, master edited, occurrence moved again,
// occurrence removed. From the second rewrite on, each works on the output of the one before, so
// damage done by one step shows up in the next.
TEST(CalendarItemTest, MovedOccurrenceIsAnExceptionAndAnEventOfItsOwn)
{
    QString error;
    std::optional<CalendarItem> read = readCalendarItem(kMovedOccurrence, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->uid, "m1");
    EXPECT_EQ(read->record.value("summary"), "Stand-up");
    // The date from the file's EXDATE comes first, then the original date of the moved occurrence,
    // and lists compare in order. Both are 09:00 in Berlin, 08:00 UTC in early March. A hub that
    // knows only the rule would otherwise show the occurrence at its old place and at its new one.
    EXPECT_EQ(read->record.value("exception dates"), QVariantList({utc(2026, 3, 5, 8), utc(2026, 3, 4, 8)}));
    ASSERT_EQ(read->subRecords.size(), 1);
    ASSERT_EQ(read->instances.size(), 1);
    // This is the date the rule would have given, taken from the RECURRENCE-ID, and not the time
    // it was moved to, which is the start date in the record below. It ties the occurrence to its
    // entry in the exception dates.
    EXPECT_EQ(read->instances[0].date, utc(2026, 3, 4, 8));
    // Compared as a whole map, so the instance's record carries neither the recurrence id nor the
    // X-KEPT line. That line lives on in the file alone, as the rewrite below shows.
    EXPECT_EQ(read->instances[0].record,
              QVariantMap({{platform::ISyncRecordEntityNameKey, entity::Event},
                           {"summary", "Stand-up (late)"},
                           {"start date", utc(2026, 3, 4, 14)},
                           {"end date", utc(2026, 3, 4, 14, 30)}}));

    // The master changed elsewhere: the moved occurrence stays as it was, and
    // its date is no EXDATE of the file.
    CalendarItem changed = *read;
    changed.record.insert("summary", "Daily");
    // The record still lists 4 March among its exception dates. Since an instance has that same
    // date, the writer must leave it out of the EXDATE lines; its RECURRENCE-ID already takes the
    // occurrence from the rule.
    QByteArray text = writeCalendarItem(changed, kMovedOccurrence);
    EXPECT_TRUE(text.contains("RECURRENCE-ID;TZID=Europe/Berlin:20260304T090000\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("SUMMARY:Stand-up (late)\r\n"));
    EXPECT_TRUE(text.contains("X-KEPT:yes\r\n"));
    EXPECT_TRUE(text.contains("EXDATE;TZID=Europe/Berlin:20260305T090000\r\n")) << text.constData();
    EXPECT_FALSE(text.contains("EXDATE:20260304"));
    std::optional<CalendarItem> back = readCalendarItem(text, &error);
    ASSERT_TRUE(back) << error.toStdString();
    // Includes the exception dates: the one without an EXDATE line is derived again from the moved
    // occurrence, so the round trip closes.
    EXPECT_EQ(back->record, changed.record);
    ASSERT_EQ(back->instances.size(), 1);
    EXPECT_EQ(back->instances[0].record, read->instances[0].record);

    // Another reader sees the rule and its moved occurrence.
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("m1.ics"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before the script starts, because QFile buffers its writes and the other process
        // might find the file empty or cut short.
        file.close();
        // The script imports nothing itself and takes the file's path from sys.argv[1], so it
        // works only when run through readWithVobject.
        const char* script = R"(
cal = vobject.readOne(open(sys.argv[1], encoding="utf-8").read())
events = cal.contents.get("vevent")
moved = [e for e in events if "recurrence-id" in e.contents]
print(json.dumps({"events": len(events), "moved": moved[0].summary.value if moved else "",
                  "when": moved[0].contents["recurrence-id"][0].value.replace(tzinfo=None).isoformat() if moved else ""}))
)";
        std::string skip;
        // This name hides the item read at the top of the test inside the block; the later steps
        // use the outer one and the changed copy.
        const std::optional<QJsonObject> read = desktopstore_test::readWithVobject(script, file.fileName(), &skip);
        // Without an answer from vobject these checks are passed over and the test goes on.
        // Skipping the test here would lose the steps below, which do not need Python.
        if (read) {
            EXPECT_EQ((*read)["events"].toInt(), 2);
            EXPECT_EQ((*read)["moved"].toString(), "Stand-up (late)");
            EXPECT_EQ((*read)["when"].toString(), "2026-03-04T09:00:00"); // Berlin wall-clock time
        }
    }

    // The occurrence moved again, then removed: its date stays an exception.
    changed.instances[0].record.insert("start date", utc(2026, 3, 4, 16));
    // The new start of 16:00 UTC is written as 17:00 with the zone, so the moved occurrence keeps
    // the zone of its own old line just as a master does.
    text = writeCalendarItem(changed, text);
    back = readCalendarItem(text, &error);
    ASSERT_TRUE(back && back->instances.size() == 1) << text.constData();
    EXPECT_EQ(back->instances[0].record.value("start date"), utc(2026, 3, 4, 16));
    EXPECT_TRUE(text.contains("DTSTART;TZID=Europe/Berlin:20260304T170000\r\n")) << text.constData();
    // Only the instance goes; its date stays in the exception dates. With no instance left to
    // account for 4 March, the writer now has to state it as an EXDATE, or the rule would bring
    // the removed occurrence back at its first time.
    changed.instances.clear();
    text = writeCalendarItem(changed, text);
    EXPECT_EQ(text.count("BEGIN:VEVENT"), 1) << text.constData();
    // The date is written in Berlin time like the event's start and its older EXDATE, although the
    // record holds it as 08:00 UTC.
    EXPECT_TRUE(text.contains("EXDATE;TZID=Europe/Berlin:20260304T090000\r\n")) << text.constData();
    back = readCalendarItem(text, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(back->instances.isEmpty());
    // The list is the same as it was at the start, in the same order, though 4 March now comes
    // from an EXDATE line and no longer from a moved occurrence.
    EXPECT_EQ(back->record.value("exception dates"), changed.record.value("exception dates"));
}

// The text of a daily event with the given RDATE and EXDATE lines, one date
// each, the nth of both the nth day after the start.
QByteArray eventWithListDates(int rdates, int exdates)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:many\r\n"
                      "DTSTART:20240101T100000Z\r\nRRULE:FREQ=DAILY\r\n";
    // An EXDATE line takes 7 octets for the name and colon, 16 for the date and 2 for the line
    // end, 25 in all, and an RDATE line one fewer. With 26 for each date the buffer seldom has to
    // grow while thousands of lines are added.
    text.reserve(qsizetype(rdates + exdates) * 26);
    const QDateTime first = utc(2024, 1, 2, 10);
    // Runs to the longer of the two counts and lets each list stop at its own, so unequal counts
    // work, including 0 for one of them. Where both go on, their lines alternate.
    for (int i = 0; i < std::max(rdates, exdates); ++i) {
        // The quotes in the format keep T and Z as plain letters. The Z is true because the date
        // is in UTC, where adding days always leaves the time at 10:00.
        const QByteArray date = first.addDays(i).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
        if (i < rdates)
            text += "RDATE:" + date + "\r\n";
        if (i < exdates)
            text += "EXDATE:" + date + "\r\n";
    }
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Each list keeps the first dates up to the bound, so the dates read are
// looked up in a bounded list; a rewrite keeps the lines past the bound as
// they were.
TEST(CalendarItemTest, ListDatesAreBoundedAndTheRestKept)
{
    QString error;
    // Both lists are put over the bound in one text, which shows that each has the full bound to
    // itself and they do not share it.
    const std::optional<CalendarItem> many = readCalendarItem(
        eventWithListDates(kMaxListDates + 200, kMaxListDates + 200), &error);
    ASSERT_TRUE(many) << error.toStdString();
    for (const char* key : {"recurrence dates", "exception dates"}) {
        const QVariantList dates = many->record.value(key).toList();
        // Asserted because last() may not be called on an empty list.
        ASSERT_EQ(dates.size(), kMaxListDates) << key;
        // The first date has index 0, so the last one kept lies kMaxListDates - 1 days after it.
        // This tells keeping the first dates from keeping the last, which would give a list of the
        // same size.
        EXPECT_EQ(dates.last().toDateTime(), utc(2024, 1, 2, 10).addDays(kMaxListDates - 1)) << key;
    }

    const QByteArray text = eventWithListDates(0, kMaxListDates + 200);
    std::optional<CalendarItem> read = readCalendarItem(text, &error);
    ASSERT_TRUE(read) << error.toStdString();
    QVariantList exceptions = read->record.value("exception dates").toList();
    // Makes sure that index 1 exists before it is removed, and that the record holds fewer dates
    // than the 200 more in the file.
    ASSERT_EQ(exceptions.size(), kMaxListDates);
    // The phone drops the second exception it holds: that line goes, the
    // ones it never held stay.
    exceptions.removeAt(1);
    read->record.insert("exception dates", exceptions);
    // Here a date missing from the record can mean two things: dropped on the phone, or past the
    // bound and never read. The writer has to tell them apart, because treating both as dropped
    // would delete 200 exceptions that nobody touched.
    const QByteArray written = writeCalendarItem(*read, text);
    // The file had kMaxListDates + 200 lines and lost one. That leaves kMaxListDates - 1 dates the
    // record still holds and the 200 beyond it.
    EXPECT_EQ(written.count("EXDATE:"), kMaxListDates + 199);
    // Index 1 is 3 January 2024, since index 0 is the day after the start on the 1st. The line
    // after this one checks that its neighbour was not removed in its place.
    EXPECT_FALSE(written.contains("EXDATE:20240103T100000Z"));
    EXPECT_TRUE(written.contains("EXDATE:20240102T100000Z"));
    // The last of kMaxListDates + 200 dates has index kMaxListDates + 199, far behind what was
    // read.
    const QByteArray lastDate =
        utc(2024, 1, 2, 10).addDays(kMaxListDates + 199).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    EXPECT_TRUE(written.contains(QByteArray("EXDATE:" + lastDate + "\r\n")));
}

// File > Import and the store read an item's durations alike: weeks with
// days (as Nextcloud writes them), weeks alone, weeks after "T".
TEST(CalendarItemTest, ImportAndStoreReadDurationsAlike)
{
    // The expected seconds are worked out by hand: P7W is 49 days, P1W2D is 7 + 2 = 9 days, and
    // -P1W6DT15H is 13 days and 15 hours before the start. A day counts as 86400 seconds
    // throughout, which is exact here because the start is in UTC.
    const struct {
        const char* duration;
        const char* trigger;
        qint64 durationSeconds;
        qint64 triggerSeconds;
    } cases[] = {
        {"PT1H30M", "-PT15M", 5400, -900},
        {"P7W", "-P1W6DT15H", 49 * 86400, -(13 * 86400 + 15 * 3600)},
        {"PT1W", "-P2W", 7 * 86400, -14 * 86400},
        {"P1W2D", "P1DT2H", 9 * 86400, 93600},
        // An alarm a week ahead written after "T", which libical refuses; a
        // sign before the "P".
        {"+PT2H", "-PT1W", 7200, -7 * 86400},
        {"P1D", "+PT15M", 86400, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        const QByteArray text = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:d\r\n"
                                           "DTSTART:20240301T100000Z\r\nDURATION:")
            + c.duration + "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:" + c.trigger
            + "\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const QDateTime start = utc(2024, 3, 1, 10);
        QString error;
        const std::optional<CalendarItem> stored = readCalendarItem(text, &error);
        ASSERT_TRUE(stored) << error.toStdString();
        // The text has no DTEND, so the end is the start plus the duration: with PT1H30M, 10:00 +
        // 5400 seconds is 11:30.
        EXPECT_EQ(stored->record.value("end date").toDateTime(), start.addSecs(c.durationSeconds));
        ASSERT_EQ(stored->subRecords.size(), 1);
        EXPECT_EQ(stored->subRecords[0].value("triggerduration").toLongLong(), c.triggerSeconds);

        // The import parser gets the very same text, and its end and trigger are held against the
        // same numbers, so the two paths cannot drift apart unnoticed.
        const auto calendar = elemsForVCalendarString(QString::fromUtf8(text), nullptr);
        ASSERT_TRUE(calendar);
        const std::optional<QVariantMap> imported = firstEventOrTask(*calendar);
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->value("end date").toDateTime(), start.addSecs(c.durationSeconds));
        const QVariantList alarms = imported->value("display alarms").toList();
        ASSERT_EQ(alarms.size(), 1);
        EXPECT_EQ(alarms[0].toMap().value("triggerduration").toLongLong(), c.triggerSeconds);
    }
}

// An item without a UID is written with one, in a rewrite and written fresh.
TEST(CalendarItemTest, AnItemWithoutAUidIsWrittenWithOne)
{
    const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\n"
                            "DTSTART:20240301T100000Z\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QString error;
    std::optional<CalendarItem> read = readCalendarItem(text, &error);
    ASSERT_TRUE(read) << error.toStdString();
    // Reading reports the missing UID as it is and does not make one up, which leaves it to the
    // writer to supply one.
    EXPECT_TRUE(read->uid.isEmpty());
    // The empty array stands for having no old text. The two paths differ in how a UID can get
    // lost: a rewrite could keep the gap of the old event, a fresh text could print the empty uid
    // of the item.
    for (const QByteArray& previous : {text, QByteArray()}) {
        const QByteArray written = writeCalendarItem(*read, previous);
        EXPECT_FALSE(written.contains("UID:\r\n")) << written.constData();
        const std::optional<CalendarItem> back = readCalendarItem(written, &error);
        ASSERT_TRUE(back) << error.toStdString();
        // The trimming rules out a UID made of blanks. The new value itself is left open and is
        // not compared with the item's, which is still empty.
        EXPECT_FALSE(back->uid.trimmed().isEmpty()) << written.constData();
        EXPECT_EQ(back->record, read->record);
    }
}

// A status as the phone's reader names it is written in iCalendar's words.
TEST(CalendarItemTest, PhoneStatusesAreWrittenInICalendarWords)
{
    // Two of the three need more than capitals: "needsaction" and "inprocess" have no hyphen,
    // while iCalendar's words do.
    for (const auto& [status, line] :
         {std::pair{"needsaction", "STATUS:NEEDS-ACTION\r\n"}, std::pair{"inprocess", "STATUS:IN-PROCESS\r\n"},
          std::pair{"completed", "STATUS:COMPLETED\r\n"}}) {
        const QByteArray text = writeCalendarItem(
            item("t1", entity::Task, {{"summary", "Call"}, {"due date", utc(2024, 3, 1, 10)}, {"status", status}}));
        EXPECT_TRUE(text.contains(line)) << text.constData();
    }
}

// An independent reader: python3-vobject reads each written item back.
TEST(CalendarItemTest, VobjectReadsWhatIsWritten)
{
    // Takes the start if there is one and the due date if not, because a task may have only the
    // latter. The choice of the expected date further down must follow the same order.
    const char* script = R"(
cal = vobject.readOne(open(sys.argv[1], encoding="utf-8").read())
item = (cal.contents.get("vevent") or cal.contents.get("vtodo") or cal.contents.get("vjournal"))[0]
when = item.dtstart.value if "dtstart" in item.contents else item.due.value if "due" in item.contents else None
print(json.dumps({"kind": item.name, "summary": item.summary.value, "uid": item.uid.value,
                  "when": when.isoformat() if when else ""}))
)";
    QTemporaryDir dir;
    for (const Case& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.item.uid + ".ics");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeCalendarItem(c.item));
        // The script opens the file by its path in another process, so the buffered text has to be
        // on disk by now.
        file.close();
        std::string skip;
        const std::optional<QJsonObject> read = desktopstore_test::readWithVobject(script, path, &skip);
        // GTEST_SKIP returns from the test function, so when vobject gives no answer for a case
        // the remaining cases are left out too, and the test counts as skipped rather than passed.
        if (!read)
            GTEST_SKIP() << skip;
        const QVariantMap& r = c.item.record;
        const QString kind = r.value(platform::ISyncRecordEntityNameKey).toString();
        EXPECT_EQ((*read)["kind"].toString(), kind == entity::Event ? "VEVENT" : kind == entity::Task ? "VTODO" : "VJOURNAL");
        // A note keeps its title under "subject", while events and tasks use "summary"; in the
        // file all of them are a SUMMARY.
        EXPECT_EQ((*read)["summary"].toString(), r.value(kind == entity::Note ? "subject" : "summary").toString());
        EXPECT_EQ((*read)["uid"].toString(), c.item.uid);
        // The note in the cases has no date, so there is nothing left to compare.
        if (kind == entity::Note)
            continue;
        const QDateTime when = r.value(r.contains("start date") ? "start date" : "due date").toDateTime();
        const bool dateOnly = r.value("all day").toBool() || r.value("due date is date only").toBool();
        // vobject gives a plain date for a date-only value, printed as 2026-03-29, and a full time
        // otherwise, printed as 2026-03-28T23:30:00+00:00. The offset can be a fixed text because
        // the dates of the cases are all in UTC.
        EXPECT_EQ((*read)["when"].toString(),
                  dateOnly ? when.date().toString(Qt::ISODate) : when.toString("yyyy-MM-ddTHH:mm:ss+00:00"));
    }
}

} // namespace
