/*
 * Exercises the conversion of calendar items into vCalendar 1.0 text for phones with differing
 * abilities. A test builds a VXDictionary with eventForm, hangs alarms and rules on it with
 * addSubRecord, and gives it with the name of a phone description to the writer; the resulting
 * lines are then compared. Where the log is checked, it is opened before anything is written and
 * its file is read afterwards. The last tests also parse the written text again, to show that
 * nothing is lost on the way. Local times in the expected lines are one hour ahead of UTC in
 * winter and two in summer.
 */
#include "CalendarFixture.h"

#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VXDictionary.h"
#include "foundation/NamedLog.h"
#include "platform/SyncChange.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace calendarfixture;

namespace {

// The text ends with a line break, so split leaves an empty string at the end: "A\r\nB\r\n" gives
// "A", "B" and "". Only that last one is dropped; an empty line in the middle stays and makes an
// exact comparison fail.
QStringList calendarLines(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class VCalendarWriterTest : public CalendarFixture {
protected:
    // Builds tasks as well as events, depending on the entity passed. Only the given fields and a
    // fresh key are set, so a test sees no defaults that it did not ask for.
    static VXDictionary eventForm(const QVariantMap& fields, const QString& entity = platform::entity::Event)
    {
        VXDictionary vx;
        vx.setObject(createQuorvalisPrimaryKey(), VXDictionary::kUUID);
        vx.setMainObject(entity, platform::ISyncRecordEntityNameKey);
        // Both setters take the value first and the key second, the reverse of QMap::insert.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            vx.setMainObject(it.value(), it.key());
        return vx;
    }
    // The main record holds only a list of ids under the list's name, while the record itself is
    // stored separately under its id. Repeated calls append, so records keep the order of the
    // calls; RecurrenceRules depends on this, because the first rule is the one written.
    static void addSubRecord(VXDictionary& vx, const char* list, const QVariantMap& record)
    {
        const QString id = createQuorvalisPrimaryKey();
        // A list that is not there yet reads as empty, so the first call starts it with one id.
        QVariantList ids = vx.mainObjectForKey(QString::fromLatin1(list)).toList();
        ids.append(id);
        vx.setMainObject(ids, QString::fromLatin1(list));
        vx.setOtherObject(record, id);
    }
    QStringList write(VXDictionary& vx, const char* protocol, bool specifics = false)
    {
        const QString text = createVCalendarForVXDict(&vx, phone(protocol), specifics);
        // Being an EXPECT, a wrong ending is reported with the phone's name and the test still
        // goes on to compare the lines.
        EXPECT_TRUE(text.endsWith(QStringLiteral("END:VCALENDAR\r\n"))) << protocol;
        return calendarLines(text);
    }
    // The end date is exclusive and both dates are given at noon UTC: one day from 1 March ends at
    // noon on 2 March. Noon UTC is 13:00 or 14:00 in the tests' local time, so the calendar day is
    // the same in both, in summer and winter.
    static QVariantMap allDay(const QDateTime& noon, int days)
    {
        return {{"all day", true}, {"start date", noon}, {"end date", noon.addDays(days)}};
    }
};

// Expected dates follow from the exclusive end. Two days from 1 March end at noon on 3 March,
// which the midnight form writes as 2 March 23:59:59. Without all-day support the day becomes a
// timed span from 00:00 to 23:59 local time, in UTC: 1 March starts at 23:00Z on 29 February. On
// 31 March the clocks change, so the start is one hour off UTC (23:00Z) but the end is two
// (21:59Z).
TEST_F(VCalendarWriterTest, TimedAndAllDayDates)
{
    // 10:00 local time is 09:00 UTC on this date, which tells the "Plain" and "Zoned" results
    // apart.
    const QVariantMap timed = {{"start date", localTime(2024, 3, 1, 10)}, {"end date", localTime(2024, 3, 1, 11)}};
    const QDateTime noon = utcTime(2024, 3, 1, 12);
    const struct {
        const char* what;
        QVariantMap fields;
        const char* protocol;
        QStringList expected;
    } cases[] = {
        {"no zones", timed, "Plain", {"DTSTART:20240301T100000", "DTEND:20240301T110000"}},
        {"zones", timed, "Zoned", {"DTSTART:20240301T090000Z", "DTEND:20240301T100000Z"}},
        {"midnight to 23:59:59", allDay(noon, 1), "Midnight", {"DTSTART:20240301T000000", "DTEND:20240301T235959"}},
        {"two days, midnight", allDay(noon, 2), "Midnight", {"DTSTART:20240301T000000", "DTEND:20240302T235959"}},
        {"zero to zero", allDay(noon, 1), "ZeroZero", {"DTSTART:20240301T000000", "DTEND:20240302T000000"}},
        {"no all-day support", allDay(noon, 1), "Plain", {"DTSTART:20240229T230000Z", "DTEND:20240301T225900Z"}},
        {"summer time change",
         allDay(utcTime(2024, 3, 31, 12), 1),
         "Plain",
         {"DTSTART:20240330T230000Z", "DTEND:20240331T215900Z"}},
        {"unknown definition", allDay(noon, 1), "Wrong", {"DTSTART:20240301T000000", "DTEND:20240301T235959"}},
        {"categories",
         allDay(noon, 1),
         "Protocol Series 40",
         {"DTSTART:20240301T235900", "DTEND:20240301T235900", "CATEGORIES:MISCELLANEOUS"}},
    };
    // Must come before the loop, as the message about the unknown all-day definition is logged
    // while the "Wrong" case is being written.
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kVCard)));
    for (const auto& c : cases) {
        QVariantMap fields = c.fields;
        fields.insert("location", QStringLiteral("Room 4"));
        VXDictionary vx = eventForm(fields);
        const QStringList lines = write(vx, c.protocol);
        // Carries the place of the last match forward, so the expected lines must appear in the
        // given order, though other lines may stand between them. After a miss it is -1, which Qt
        // counts from the end of the list, so the lines that follow are likely to be reported too.
        qsizetype at = 0;
        for (const QString& line : c.expected) {
            at = lines.indexOf(line, at);
            EXPECT_GE(at, 0) << c.what << ": " << qPrintable(line) << "\n" << qPrintable(lines.join(u'\n'));
        }
        // An unknown definition falls back to the midnight form, and no marker text may end up in
        // what the phone receives.
        EXPECT_FALSE(lines.contains(QStringLiteral("### WRONG AlldayFormat ###"))) << c.what;
        // A Series 40 phone files an all-day event under MISCELLANEOUS, without a place.
        EXPECT_EQ(lines.contains(QStringLiteral("LOCATION:Room 4")), qstrcmp(c.protocol, "Protocol Series 40") != 0)
            << c.what;
    }
    QFile log(QVPathForLogFile(QStringLiteral("VCard.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("unknown all-day definition \"Sometimes\""));
}

// The category depends on the phone, on whether the event lasts all day and on whether it has a
// url. Series 40 replaces the categories A and B of a timed event with MEETING but keeps a HOLIDAY
// given for an all-day one; "Plain" passes the list on, joined by semicolons.
TEST_F(VCalendarWriterTest, CategoryRules)
{
    const QDateTime noon = utcTime(2024, 3, 1, 12);
    // An invalid QVariant means that no categories are set at all, which differs from an empty
    // list: on "Plain" the empty list still gives a bare "CATEGORIES:" line.
    const struct {
        const char* protocol;
        bool allDayEvent;
        const char* url;
        QVariant categories;
        const char* expected; // CATEGORIES line; null: none
    } cases[] = {
        {"Protocol Series 40", true, "addressbook://x", QVariant(), "CATEGORIES:SPECIAL OCCASION"},
        {"Protocol Series 40", true, nullptr, QStringList{"HOLIDAY"}, "CATEGORIES:HOLIDAY"},
        {"Protocol Series 40", false, nullptr, QStringList{"A", "B"}, "CATEGORIES:MEETING"},
        {"Protocol Series 60 3rd", true, nullptr, QVariant(), "CATEGORIES:EVENT"},
        {"Protocol Series 60 3rd", true, "addressbook://x", QVariant(), "CATEGORIES:ANNIVERSARY"},
        {"Protocol Series 60 3rd", false, nullptr, QStringLiteral("X"), "CATEGORIES:APPOINTMENT"},
        {"Samsung SHP", true, nullptr, QVariant(), "CATEGORIES:HOLIDAY"},
        {"Plain", false, nullptr, QStringList{"A", "B"}, "CATEGORIES:A;B"},
        {"Plain", false, nullptr, QStringList{}, "CATEGORIES:"},
        {"Midnight", true, nullptr, QVariant(), nullptr},
    };
    for (const auto& c : cases) {
        QVariantMap fields = c.allDayEvent ? allDay(noon, 1) : QVariantMap{{"start date", localTime(2024, 3, 1, 10)}};
        if (c.url)
            fields.insert("url", QString::fromLatin1(c.url));
        VXDictionary vx = eventForm(fields);
        // Categories are set on the dictionary itself, not in the main object where the other
        // fields go.
        if (c.categories.isValid())
            vx.setObject(c.categories, QStringLiteral("CATEGORIES"));
        const QStringList lines = write(vx, c.protocol);
        // Keeps every matching line, so comparing with a list of one also catches a category
        // written twice.
        const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^CATEGORIES:")));
        if (c.expected)
            EXPECT_EQ(found, QStringList{QString::fromLatin1(c.expected)}) << c.protocol;
        else
            EXPECT_TRUE(found.isEmpty()) << c.protocol;
    }
    // The Samsung category line of a weekly event, which the writer itself
    // does not add.
    VXDictionary weekly = eventForm({});
    addSubRecord(weekly, "recurrences", {{"frequency", QStringLiteral("weekly")}});
    const QVSyncDeviceDescription samsung = phone("Samsung SHP");
    VCalendarGenerator generator(samsung, &weekly, false);
    // Called before produceVCalendar, so its line lands ahead of BEGIN:VCALENDAR, as the expected
    // start of the text shows.
    generator.addSamsungCategories();
    EXPECT_TRUE(generator.produceVCalendar().startsWith(QStringLiteral("CATEGORIES:APPOINTMENT\r\nBEGIN:VCALENDAR")));
    // A repeating all-day event on a Samsung phone gets no category and the
    // midnight form.
    VXDictionary repeating = eventForm(allDay(noon, 1));
    // The rule makes the difference: the same all-day event without one gets CATEGORIES:HOLIDAY on
    // this phone in the table above.
    addSubRecord(repeating, "recurrences", {{"frequency", QStringLiteral("daily")}});
    const QStringList lines = write(repeating, "Samsung SHP");
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^CATEGORIES"))).isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("DTEND:20240301T235959")));
}

// Compares the whole output, so a field that is added, dropped or moved fails the test. The
// location is set only to show that a task does not write it.
TEST_F(VCalendarWriterTest, TaskFields)
{
    // The due date of 23:00 UTC on 4 March is midnight of 5 March in local time. As it is marked
    // date only, the day written must be the local one, 20240305. The semicolon in the summary
    // needs a backslash, and the é forces quoted-printable, where its two UTF-8 bytes become
    // =C3=A9.
    VXDictionary task = eventForm({{"summary", QStringLiteral("Call; back")},
                                   {"description", QStringLiteral("Café")},
                                   {"classification", QStringLiteral("private")},
                                   {"priority", 1},
                                   {"status", QStringLiteral("needsaction")},
                                   {"due date", utcTime(2024, 3, 4, 23)},
                                   {"due date is date only", true},
                                   {"completion date", localTime(2024, 3, 2, 8, 30)},
                                   {"location", QStringLiteral("ignored")}},
                                  platform::entity::Task);
    EXPECT_EQ(write(task, "Prio"),
              (QStringList{"BEGIN:VCALENDAR", "VERSION:1.0", "BEGIN:VTODO", "SUMMARY:Call\\; back",
                           "DESCRIPTION;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9", "CLASS:PRIVATE",
                           "PRIORITY:1", "STATUS:NEEDS ACTION", "DUE:20240305T000000", "COMPLETED:20240302T083000",
                           "END:VTODO", "END:VCALENDAR"}));
    // Sony: a date-only due date at noon of its day.
    EXPECT_TRUE(write(task, "SonyCal").contains("DUE:20240305T120000"));
    // The stored moment is unchanged; without the flag it is written as a point in time, which for
    // a phone with zones is 23:00Z on 4 March again.
    task.setMainObject(false, QStringLiteral("due date is date only"));
    EXPECT_TRUE(write(task, "Zoned").contains("DUE:20240304T230000Z"));

    // Five item states map to four vCalendar words: "inprocess" and "none" both become ACCEPTED,
    // so these two cannot be told apart in the written text.
    const struct {
        const char* status;
        const char* line;
    } statuses[] = {{"needsaction", "STATUS:NEEDS ACTION"},
                    {"cancelled", "STATUS:DECLINED"},
                    {"completed", "STATUS:COMPLETED"},
                    {"inprocess", "STATUS:ACCEPTED"},
                    {"none", "STATUS:ACCEPTED"}};
    for (const auto& s : statuses) {
        VXDictionary vx = eventForm({{"status", QString::fromLatin1(s.status)}}, platform::entity::Task);
        EXPECT_TRUE(write(vx, "Plain").contains(QString::fromLatin1(s.line))) << s.status;
    }

    VXDictionary cafe = eventForm({{"summary", QStringLiteral("Café")}});
    EXPECT_TRUE(write(cafe, "Utf8").contains("SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9"));
    EXPECT_TRUE(write(cafe, "Latin").contains("SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Caf=E9"));
    // ISO-8859-1 has é as the single byte E9 but has no euro sign, so for this text the writer
    // turns to UTF-8 even on a phone set to Latin, and names that charset in the line.
    VXDictionary euro = eventForm({{"summary", QStringLiteral("5 €")}});
    EXPECT_TRUE(write(euro, "Latin").contains("SUMMARY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:5 =E2=82=AC"));
}

TEST_F(VCalendarWriterTest, AlarmsAndDurations)
{
    // The sign stands before the P, units that are zero are left out, and the T appears only when
    // a time part follows. 90061 is 86400 + 3600 + 60 + 1, hence P1DT1H1M1S; -93600 is a day and
    // two hours, hence -P1DT2H. Zero leaves the bare "P".
    const struct {
        qint64 seconds;
        const char* text;
    } durations[] = {{0, "P"},          {86400, "P1D"},        {-900, "-PT15M"},
                     {5400, "PT1H30M"}, {90061, "P1DT1H1M1S"}, {-93600, "-P1DT2H"},
                     {59, "PT59S"}};
    for (const auto& d : durations)
        EXPECT_EQ(VCalendarGenerator::durationString(d.seconds), QString::fromLatin1(d.text)) << d.seconds;

    VXDictionary vx = eventForm({{"start date", localTime(2024, 3, 1, 10)}});
    // An offset in seconds from the start: 900 seconds before 10:00 is 09:45. The second audio
    // alarm, at 08:00, appears in neither expected list, since one AALARM line is written and it
    // comes from the first.
    addSubRecord(vx, "audio alarms", {{"triggerduration", -900}});
    addSubRecord(vx, "audio alarms", {{"triggerdate", localTime(2024, 3, 1, 8)}});
    addSubRecord(vx, "display alarms", {{"triggerdate", localTime(2024, 3, 1, 9)}});
    const QStringList plain = write(vx, "Plain");
    EXPECT_EQ(plain.filter(QRegularExpression(QStringLiteral("^[AD]ALARM"))),
              (QStringList{"AALARM:20240301T094500", "DALARM:20240301T090000"}));
    // This phone takes the start and a period instead of a moment, so the alarm fixed at 09:00 has
    // to be turned into an offset from 10:00, -PT1H.
    const QStringList period = write(vx, "Samsung HPE");
    EXPECT_EQ(period.filter(QRegularExpression(QStringLiteral("^[AD]ALARM"))),
              (QStringList{"AALARM:20240301T100000;-PT15M;;", "DALARM:20240301T100000;-PT1H;;"}));

    // A period alarm needs a start; an alarm without any anchor is left out.
    VXDictionary task = eventForm({{"due date", localTime(2024, 3, 1, 10)}}, platform::entity::Task);
    // Without a start the offset counts from the due date: ten minutes before 10:00 is 09:50.
    addSubRecord(task, "audio alarms", {{"triggerduration", -600}});
    EXPECT_TRUE(write(task, "Plain").contains("AALARM:20240301T095000"));
    EXPECT_TRUE(write(task, "Samsung HPE").filter(QRegularExpression(QStringLiteral("^AALARM"))).isEmpty());
    VXDictionary bare = eventForm({});
    addSubRecord(bare, "audio alarms", {{"triggerduration", -600}});
    EXPECT_TRUE(write(bare, "Plain").filter(QRegularExpression(QStringLiteral("^AALARM"))).isEmpty());
}

// A written rule is a letter code with the interval, then the days or months, then the end. "W2 MO
// TH #10" is every second week on two days, ten times; #0 means without end. A position of 2
// becomes "2+" and -1 becomes "1-", counted from the end of the month.
TEST_F(VCalendarWriterTest, RecurrenceRules)
{
    const auto numbers = [](std::initializer_list<int> values) {
        QVariantList list;
        for (const int v : values)
            list.append(v);
        return list;
    };
    const auto days = [](std::initializer_list<const char*> values) {
        QVariantList list;
        for (const char* v : values)
            list.append(QString::fromLatin1(v));
        return list;
    };
    // The date matters, because some phones need a day or month that the rule does not give, and
    // it is taken from the start: TU for weekly and 12 for monthly on "Samsung AT", and month 3
    // for yearly on "SonyCal".
    const QDateTime start = localTime(2024, 3, 12, 10); // a Tuesday
    // The same "until" of 20 March 10:00 has three forms: local time on "Plain", 09:00Z on
    // "Zoned", and midnight with a Z on "Samsung AT". That last phone also gets a far date in
    // place of #0 for the second Tuesday rule without end.
    const struct {
        QVariantMap rule;
        const char* protocol;
        const char* expected; // null: no rule line
    } cases[] = {
        {{{"frequency", "weekly"}, {"interval", 2}, {"bydaydays", days({"monday", "thursday"})}, {"count", 10}},
         "Plain",
         "RRULE:W2 MO TH #10"},
        {{{"frequency", "monthly"}, {"bydaydays", days({"tuesday"})}, {"bydayfreq", numbers({2})}},
         "Plain",
         "RRULE:MP1 2+ TU #0"},
        {{{"frequency", "monthly"}, {"bydaydays", days({"tuesday"})}, {"bydayfreq", numbers({2})}},
         "Samsung AT",
         "RRULE:MP1 2+ TU 20371231T000000Z"},
        {{{"frequency", "monthly"}, {"bydaydays", days({"friday"})}, {"bydayfreq", numbers({-1})}},
         "Plain",
         "RRULE:MP1 1- FR #0"},
        {{{"frequency", "monthly"}, {"bymonthday", numbers({1, -1})}, {"count", 3}}, "Plain", "RRULE:MD1 1 1- #3"},
        {{{"frequency", "monthly"}}, "Plain", "RRULE:M1 #0"},
        {{{"frequency", "monthly"}, {"count", 4}}, "Samsung AT", "RRULE:MD1 12 #4"},
        {{{"frequency", "weekly"}, {"count", 4}}, "Samsung AT", "RRULE:W1 TU #4"},
        {{{"frequency", "daily"}, {"until", localTime(2024, 3, 20, 10)}}, "Plain", "RRULE:D1 20240320T100000"},
        {{{"frequency", "daily"}, {"until", localTime(2024, 3, 20, 10)}}, "Zoned", "RRULE:D1 20240320T090000Z"},
        {{{"frequency", "daily"}, {"until", localTime(2024, 3, 20, 10)}}, "Samsung AT", "RRULE:D1 20240320T000000Z"},
        {{{"frequency", "yearly"}, {"bymonth", numbers({6})}, {"count", 3}}, "Plain", "RRULE:YM1 6 #3"},
        {{{"frequency", "yearly"}, {"byyearday", numbers({100})}}, "Plain", "RRULE:YD1 100 #0"},
        {{{"frequency", "yearly"}}, "Plain", "RRULE:Y1 #0"},
        {{{"frequency", "yearly"}}, "SonyCal", "RRULE:YM1 3 #0"},
        {{{"frequency", "yearly"}}, "Samsung SHP", "RRULE:YD1 #0"},
        {{{"frequency", "hourly"}}, "Plain", nullptr},
    };
    // The second rule is not written, and the log says so.
    ASSERT_TRUE(QVLogCreateAndOpen(QLatin1String(qvlog::kVCard)));
    for (const auto& c : cases) {
        VXDictionary vx = eventForm({{"start date", start}});
        addSubRecord(vx, "recurrences", c.rule);
        // Added after the rule under test, so it is always the further one. In the "hourly" case
        // it also shows that the daily rule does not step in when the first cannot be written.
        addSubRecord(vx, "recurrences", {{"frequency", QStringLiteral("daily")}});
        const QStringList rules = write(vx, c.protocol).filter(QRegularExpression(QStringLiteral("^RRULE")));
        if (c.expected)
            EXPECT_EQ(rules, QStringList{QString::fromLatin1(c.expected)}) << c.expected;
        else
            EXPECT_TRUE(rules.isEmpty());
    }
    QFile log(QVPathForLogFile(QStringLiteral("VCard.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("1 further rules of an item not written"));
}

// Values kept for one phone are written only when asked for, and not at all for "Export-Cal". They
// go out as they are where possible, so "a=b;c" gets no backslash, unlike the summary in
// TaskFields.
TEST_F(VCalendarWriterTest, PhoneOnlyValues)
{
    VXDictionary vx = eventForm({{"summary", QStringLiteral("S")}});
    // A value is either plain text or a map with "Params" and "Data". The stored ENCODING
    // parameter must not be repeated, because "x" is written unencoded and the line would then
    // describe it wrongly; TYPE is kept.
    vx.setObject(
        QVariantMap{
            {"X-PLAIN", QStringLiteral("a=b;c")},
            {"X-BREAK", QStringLiteral("first\r\nDTSTART:20990101T000000")},
            {"X-PARAMS",
             QVariantMap{{"Params",
                          QVariantList{QVariantMap{{"Key", "TYPE"}, {"Values", QVariantList{"A"}}},
                                       QVariantMap{{"Key", "ENCODING"}, {"Values", QVariantList{"QUOTED-PRINTABLE"}}}}},
                         {"Data", QStringLiteral("x")}}}},
        VXDictionary::kDeviceItems);
    const QStringList lines = write(vx, "Plain", true);
    EXPECT_TRUE(lines.contains("X-PLAIN:a=b;c"));
    EXPECT_TRUE(lines.contains("X-PARAMS;TYPE=A:x"));
    EXPECT_TRUE(lines.contains("X-BREAK;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:first=0D=0ADTSTART:20990101T000000"));
    // Written raw, the break in X-BREAK would begin a new line that reads as the start date of the
    // event. Encoded as =0D=0A it stays inside the value.
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^DTSTART"))).isEmpty());
    for (const QString& line : write(vx, "Plain", false))
        EXPECT_FALSE(line.startsWith(QLatin1String("X-")));
    for (const QString& line : write(vx, "Export-Cal", true))
        EXPECT_FALSE(line.startsWith(QLatin1String("X-")));
    // The value with the break reads back whole.
    const auto read = elemsForVCalendarString(createVCalendarForVXDict(&vx, phone("Plain"), true), nullptr);
    // An ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(read);
    const QVariantMap event = read->map().value("Subitems").toList().value(0).toMap();
    EXPECT_EQ(event.value("DeviceSpecific").toMap().value("X-BREAK").toMap().value("Data").toString(),
              "first\r\nDTSTART:20990101T000000");
    // The DTSTART text inside the value must not come back as a field of the event.
    EXPECT_FALSE(event.contains("start date"));
    // A null dictionary gives empty text. The comparison does not tell a null QString from an
    // empty one.
    EXPECT_EQ(createVCalendarForVXDict(nullptr, phone("Plain"), true), QString());
}

// Items written for a phone and read back give the same item form fields.
TEST_F(VCalendarWriterTest, RoundTrip)
{
    // An empty alarm means that none is added. The entity defaults to an event, so only the task
    // names its own.
    struct Item {
        const char* what;
        QVariantMap fields;
        QVariantMap alarm;
        QVariantMap rule;
        QString entity = platform::entity::Event;
    };
    const QVariantList weekdays{QStringLiteral("monday"), QStringLiteral("thursday")};
    // The rules spell out what reading fills in, such as an interval of 1 or a day position of 0,
    // because the keys are compared exactly below. The dates lie around both clock changes: the
    // three all-day days are 30 and 31 March and 1 April, and 27 October is the day summer time
    // ends.
    const Item items[] = {
        {"timed",
         {{"summary", QStringLiteral("Timed")},
          {"start date", localTime(2024, 3, 1, 10)},
          {"end date", localTime(2024, 3, 1, 11, 30)},
          {"location", QStringLiteral("Hall")}},
         {{"triggerdate", localTime(2024, 3, 1, 9, 45)}},
         {{"frequency", "weekly"},
          {"interval", 2},
          {"bydaydays", weekdays},
          {"bydayfreq", QVariantList{0}},
          {"count", 10}}},
        {"all day across summer time",
         allDay(utcTime(2024, 3, 30, 12), 3),
         {},
         {{"frequency", "monthly"}, {"interval", 1}, {"bymonthday", QVariantList{30}}}},
        {"one all-day day on the change",
         allDay(utcTime(2024, 10, 27, 12), 1),
         {},
         {{"frequency", "yearly"}, {"interval", 1}, {"bymonth", QVariantList{10}}, {"count", 5}}},
        {"timed across the change",
         {{"start date", localTime(2024, 3, 30, 22)}, {"end date", localTime(2024, 3, 31, 4)}},
         {{"triggerdate", localTime(2024, 3, 30, 21)}},
         {{"frequency", "daily"}, {"interval", 3}, {"until", localTime(2024, 4, 30, 22)}}},
        {"task",
         {{"summary", QStringLiteral("Do it")},
          {"due date", localTime(2024, 3, 5, 17)},
          {"priority", 3},
          {"status", QStringLiteral("completed")},
          {"completion date", localTime(2024, 3, 4, 12)}},
         {{"triggerdate", localTime(2024, 3, 5, 16)}},
         {{"frequency", "monthly"},
          {"interval", 1},
          {"bydaydays", QVariantList{QStringLiteral("tuesday")}},
          {"bydayfreq", QVariantList{2}}},
         platform::entity::Task},
    };
    // These phones write all-day dates in different forms, yet each must read back as the same
    // noon UTC values with the exclusive end.
    for (const char* protocol : {"Plain", "Zoned", "Midnight", "ZeroZero", "Protocol Series 40"}) {
        for (const Item& item : items) {
            VXDictionary vx = eventForm(item.fields, item.entity);
            if (!item.alarm.isEmpty())
                addSubRecord(vx, "display alarms", item.alarm);
            addSubRecord(vx, "recurrences", item.rule);
            const QString text = createVCalendarForVXDict(&vx, phone(protocol), false);
            const auto read = elemsForVCalendarString(text, nullptr);
            ASSERT_TRUE(read) << item.what;
            const QVariantMap parsed = read->map().value("Subitems").toList().value(0).toMap();
            VXDictionary back = vCalendarDictionary2VXDictionary(parsed);
            // Holds the whole written text, so a failure shows which phone and item it was and
            // what was parsed.
            const QString context = QString::fromLatin1(protocol) + u' ' + QLatin1String(item.what) + u'\n' + text;
            // Goes through the fields of the item only; further fields that reading adds are not
            // reported.
            for (auto it = item.fields.cbegin(); it != item.fields.cend(); ++it) {
                // Only "Plain" maps priorities one to one.
                if (it.key() == QLatin1String("priority") && qstrcmp(protocol, "Plain") != 0)
                    continue;
                const QVariant value = back.mainObjectForKey(it.key());
                // QDateTime compares the moment, so a value read back in UTC equals the same one
                // given in local time. As text the two would differ.
                if (it.value().typeId() == QMetaType::QDateTime)
                    EXPECT_EQ(value.toDateTime(), it.value().toDateTime()) << qPrintable(it.key() + u' ' + context);
                else
                    EXPECT_EQ(value.toString(), it.value().toString()) << qPrintable(it.key() + u' ' + context);
            }
            EXPECT_EQ(back.mainObjectForKey(platform::ISyncRecordEntityNameKey).toString(), item.entity);
            const QString ruleId = back.mainObjectForKey("recurrences").toList().value(0).toString();
            QVariantMap rule = back.otherObjectForKey(ruleId).toMap();
            // The entity name and "owner" belong to the stored record and not to the rule, so they
            // go before the keys are compared.
            rule.remove(platform::ISyncRecordEntityNameKey);
            rule.remove("owner");
            QVariantMap expected = item.rule;
            if (expected.contains("until")) {
                // Taken out of both maps at once: it is compared as a moment here, and the text
                // comparison below no longer meets it.
                EXPECT_EQ(rule.take("until").toDateTime(), expected.take("until").toDateTime()) << qPrintable(context);
            }
            // QMap keeps its keys sorted, so the order of insertion plays no part, while a missing
            // or an additional key fails.
            EXPECT_EQ(QVariant(rule).toMap().keys(), expected.keys()) << qPrintable(context);
            // One expression serves single values and lists, as the half that does not apply is
            // empty: a count of 10 gives "10" and nothing, the two weekdays give nothing and
            // "monday,thursday". A text such as "weekly" appears twice, but on both sides alike.
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(rule.value(it.key()).toString() + rule.value(it.key()).toStringList().join(u','),
                          it.value().toString() + it.value().toStringList().join(u','))
                    << qPrintable(it.key() + u' ' + context);
            // Only the moment of the alarm is compared, not the other keys of its record.
            if (!item.alarm.isEmpty()) {
                const QString alarmId = back.mainObjectForKey("display alarms").toList().value(0).toString();
                EXPECT_EQ(back.otherObjectForKey(alarmId).toMap().value("triggerdate").toDateTime(),
                          item.alarm.value("triggerdate").toDateTime())
                    << qPrintable(context);
            }
        }
    }
}

} // namespace
