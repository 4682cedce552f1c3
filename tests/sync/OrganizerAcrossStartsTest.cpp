// Contacts and events made on both sides, the desktop folder's files as khal
// and khard write them and entries on phonesim's LG phone, synced twice and
// then across quit/start cycles of the program's pieces: both sides hold
// every item once with its fields, the times exact (the files' DTSTART and
// DTEND forms, the phone's wall clock) across the change to summer time.
#include "ProgramStartsFixture.h"

#include "DesktopTool.h"
#include "PinnedTimeZone.h"

#include <QStandardPaths>

using namespace handler_test;

namespace {

// Builds one calendar record in the shape the kit takes: the fields sit one level down, under
// "event", which is the path phoneEvents() and checkBothSides() read back. It sets neither "all
// day" nor "recurrence", so it makes timed, single events.
QVariantMap phoneEvent(const char* summary, const QDateTime& start, const QDateTime& end)
{
    return {{QStringLiteral("event"),
             QVariantMap{{QStringLiteral("start date"), start},
                         {QStringLiteral("end date"), end},
                         {QStringLiteral("summary"), QLatin1String(summary)}}}};
}

// Unlike an event, a contact has its fields at the top level, and its numbers are a list of maps.
// checkBothSides() reads the number at index 0 of that list, so a second number put in front of it
// would break the comparison.
QVariantMap phoneContact(const char* first, const char* last, const char* number)
{
    return {{QStringLiteral("firstname"), QLatin1String(first)},
            {QStringLiteral("lastname"), QLatin1String(last)},
            {QStringLiteral("phone"),
             QVariantList{QVariantMap{{QStringLiteral("value"), QLatin1String(number)},
                                      {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
}

// A wall-clock time without a fixed offset: what it means in UTC depends on the process's zone.
// Under Berlin's rules 2030-07-01 10:00 is 08:00Z, while 2030-01-15 16:00 is 15:00Z.
QDateTime local(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// khal's files: the zone's VTIMEZONE beside the event.
const char kBerlinZone[] = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                           "BEGIN:STANDARD\r\nDTSTART:20001029T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                           "TZNAME:CET\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
                           "BEGIN:DAYLIGHT\r\nDTSTART:20000326T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
                           "TZNAME:CEST\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
                           "END:VTIMEZONE\r\n";

// The times go into the VEVENT as they are, so they must be whole lines ending in CRLF; rules,
// EXDATE and RDATE travel the same way. With zone set, the Berlin VTIMEZONE is put before the
// event. The course passes false though its lines name America/New_York, so that TZID has no
// definition in its file and must be resolved by name.
QByteArray khalEvent(const char* uid, const char* summary, const QByteArray& times, bool zone)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PIMUTILS.ORG//NONSGML khal / icalendar //EN\r\n")
        + (zone ? QByteArray(kBerlinZone) : QByteArray()) + "BEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\n" + times
        + "DTSTAMP:20300101T120000Z\r\nUID:" + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A desktop event: its file, what the file's times say (kept through every
// sync), and the phone's record of it.
struct DeskEvent {
    const char* file;
    // The key that finds the event on the phone and in the folder. It must differ from every other
    // desktop event and from the two events made on the phone, or the checks for exactly one match
    // fail.
    const char* summary;
    QByteArray text;
    // Pieces the file must still contain after each sync, compared as plain bytes. Most are whole
    // lines with their CRLF; for Board and Weekdays some are bare rule parts such as BYDAY=2TU, so
    // the parts of the RRULE may stand in another order.
    std::vector<const char*> lines;
    // Start on the phone's clock in Berlin time. For an all-day event only the date is compared.
    QDateTime phoneStart;
    // For an all-day event this lies on the last day itself, while the file's DTEND names the day
    // after: Holiday has DTEND 20300611 and ends here on 10 June at 23:59.
    QDateTime phoneEnd;
    bool allDay;
};

// Builds the list anew on each call, and its size also feeds the expected counts, so a new entry
// needs no number changed elsewhere. It does need its own file name, UID and summary.
std::vector<DeskEvent> deskEvents()
{
    // The phone times are the file's times carried over to Berlin. Course starts at 18:30 in New
    // York on 23 September, four hours behind UTC, so 22:30Z and 00:30 on the 24th in Berlin.
    // Escaped rule starts at 08:00Z, which is 10:00 in summer time. Duration has no DTEND: 14:00
    // plus PT1H gives 15:00.
    return {
        {"review.ics",
         "Desk review",
         khalEvent("review-1", "Desk review",
                   "DTSTART;TZID=Europe/Berlin:20300604T140000\r\nDTEND;TZID=Europe/Berlin:20300604T153000\r\n", true),
         {"DTSTART;TZID=Europe/Berlin:20300604T140000\r\n", "DTEND;TZID=Europe/Berlin:20300604T153000\r\n"},
         local(2030, 6, 4, 14, 0),
         local(2030, 6, 4, 15, 30),
         false},
        {"holiday.ics",
         "Holiday",
         khalEvent("holiday-1", "Holiday", "DTSTART;VALUE=DATE:20300610\r\nDTEND;VALUE=DATE:20300611\r\n", false),
         {"DTSTART;VALUE=DATE:20300610\r\n", "DTEND;VALUE=DATE:20300611\r\n"},
         local(2030, 6, 10, 0, 0),
         local(2030, 6, 10, 23, 59),
         true},
        {"floating.ics",
         "Floating",
         khalEvent("floating-1", "Floating", "DTSTART:20300612T093000\r\nDTEND:20300612T101500\r\n", false),
         {"DTSTART:20300612T093000\r\n", "DTEND:20300612T101500\r\n"},
         local(2030, 6, 12, 9, 30),
         local(2030, 6, 12, 10, 15),
         false},
        {"duration.ics",
         "Duration",
         khalEvent("duration-1", "Duration", "DTSTART;TZID=Europe/Berlin:20300613T140000\r\nDURATION:PT1H\r\n", true),
         {"DTSTART;TZID=Europe/Berlin:20300613T140000\r\n", "DURATION:PT1H\r\n"},
         local(2030, 6, 13, 14, 0),
         local(2030, 6, 13, 15, 0),
         false},
        {"board.ics",
         "Board",
         khalEvent("board-1", "Board",
                   "DTSTART;TZID=Europe/Berlin:20300312T090000\r\nDTEND;TZID=Europe/Berlin:20300312T100000\r\n"
                   "RRULE:FREQ=YEARLY;BYDAY=2TU;BYMONTH=3\r\n",
                   true),
         {"DTSTART;TZID=Europe/Berlin:20300312T090000\r\n", "DTEND;TZID=Europe/Berlin:20300312T100000\r\n", "BYDAY=2TU",
          "BYMONTH=3"},
         local(2030, 3, 12, 9, 0),
         local(2030, 3, 12, 10, 0),
         false},
        // A weekly course in New York's zone whose rule ends without a zone,
        // with an occurrence left out and a date added, as calendar programs
        // write them: the phone keeps the series it can hold, the file every
        // line, and the last occurrence stays.
        {"course.ics",
         "Course",
         khalEvent("course-1", "Course",
                   "DTSTART;TZID=America/New_York:20300923T183000\r\nDTEND;TZID=America/New_York:20300923T203000\r\n"
                   "RRULE:FREQ=WEEKLY;UNTIL=20301118T183000\r\nEXDATE;TZID=America/New_York:20300930T183000\r\n"
                   "RDATE;TZID=America/New_York:20301001T183000\r\n",
                   false),
         {"RRULE:FREQ=WEEKLY;UNTIL=20301118T183000\r\n", "EXDATE;TZID=America/New_York:20300930T183000\r\n",
          "RDATE;TZID=America/New_York:20301001T183000\r\n"},
         local(2030, 9, 24, 0, 30),
         local(2030, 9, 24, 2, 30),
         false},
        // A rule the store cannot read stays in the file; the phone has the
        // single event.
        {"escaped.ics",
         "Escaped rule",
         khalEvent("escaped-1", "Escaped rule",
                   "DTSTART:20300614T080000Z\r\nDTEND:20300614T090000Z\r\nRRULE:FREQ=DAILY\\;COUNT=10\r\n", false),
         {"RRULE:FREQ=DAILY\\;COUNT=10\r\n"},
         local(2030, 6, 14, 10, 0),
         local(2030, 6, 14, 11, 0),
         false},
        // Google's all-day "every weekday": the phone's record keeps one
        // weekday of the rule, and that is no change of the event.
        {"weekdays.ics",
         "Weekdays",
         khalEvent("weekdays-1", "Weekdays",
                   "DTSTART;VALUE=DATE:20300603\r\nDTEND;VALUE=DATE:20300604\r\n"
                   "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\r\n",
                   false),
         {"DTSTART;VALUE=DATE:20300603\r\n", "BYDAY=MO,TU,WE,TH,FR"},
         local(2030, 6, 3, 0, 0),
         local(2030, 6, 3, 23, 59),
         true},
    };
}

class OrganizerAcrossStartsTest : public ProgramStartsFixture {
protected:
    // Set in the constructor because gtest calls SetUp after it, so the mode is in place before
    // any of the fixture's setup runs.
    OrganizerAcrossStartsTest() { calendarMode = 3; }

    // Index 1 is the calendar, the same kind number that update() and kitRead() take; 0 is the
    // contacts. The pointer is dereferenced unchecked, so the archive must hold that storage when
    // this is called.
    QVSyncElemList& events() const { return *archive->storage(1); }

    // The files of a folder that hold the text.
    QList<QByteArray> filesHolding(const QString& folderName, const QString& pattern, const QByteArray& text) const
    {
        // Collects contents, not paths, and takes a file once however often the text occurs in it.
        // A size of 1 therefore means one matching file, not one occurrence.
        QList<QByteArray> found;
        for (const QString& path : files(folderName, pattern)) {
            const QByteArray data = contents(path);
            if (data.contains(text))
                found << data;
        }
        return found;
    }
    // The records of one read of the phone's calendar with the summary.
    static QList<QVariantMap> phoneEvents(const QVariantMap& calendar, const QString& summary)
    {
        // Returns the whole entry rather than its "event" map, because the recurrence rule sits
        // beside "event". An entry without that map yields an empty summary and is passed over.
        QList<QVariantMap> found;
        for (const QVariant& entry : calendar) {
            if (entry.toMap().value("event").toMap().value("summary").toString() == summary)
                found << entry.toMap();
        }
        return found;
    }
    // The records of one read of the phone's phonebook with the first name.
    static QList<QVariantMap> phoneContacts(const QVariantMap& phonebook, const QString& first)
    {
        QList<QVariantMap> found;
        for (const QVariant& entry : phonebook) {
            if (entry.toMap().value("firstname").toString() == first)
                found << entry.toMap();
        }
        return found;
    }
    // One round: the organizer's update of both kinds, then the desktop's sync.
    void round()
    {
        // Both phone kinds are updated before the desktop's sync, so that what the phone brought
        // in can reach the folder within the same round.
        update(0);
        update(1);
        syncDesktop();
    }

    // The phone's entries and the desktop's files, the first start and two
    // syncs.
    void makeBothSidesAndSyncTwice()
    {
        // The phone's own entries.
        {
            // The phone's entries are written before start(), so the program meets a phone that
            // already holds items, as it meets a folder that already holds files.
            ASSERT_TRUE(kitRead(0).has_value());
            ASSERT_NO_FATAL_FAILURE(
                writeOnThePhone(0, {{QStringLiteral("T-1"), phoneContact("Pia", "Phone", "+491705550222")}}));
            ASSERT_TRUE(kitRead(1).has_value());
            // One event in summer and one in winter, so that a fixed UTC offset would show up as
            // an hour's error in one of them. The key T-1 may come again because this write
            // concerns kind 1, not the contacts.
            ASSERT_NO_FATAL_FAILURE(writeOnThePhone(
                1, {{QStringLiteral("T-1"), phoneEvent("Phone call", local(2030, 7, 1, 10, 0), local(2030, 7, 1, 11, 0))},
                    {QStringLiteral("T-2"),
                     phoneEvent("Winter talk", local(2030, 1, 15, 16, 0), local(2030, 1, 15, 17, 0))}}));
        }
        // The desktop's, as khard and khal write them.
        writeFile(QStringLiteral("contacts/dora.vcf"),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//khard//EN\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\n"
                  "FN:Dora Desk\r\nTEL;TYPE=CELL:+491705550111\r\nEND:VCARD\r\n");
        // The calendar's title, kept in a file of its own in the collection. It has no .ics
        // ending, so the file counts leave it out.
        writeFile(QStringLiteral("home/displayname"), "Home");
        for (const DeskEvent& e : deskEvents())
            writeFile(QStringLiteral("home/") + QLatin1String(e.file), e.text);

        start();
        syncDesktop();
        // No update() has run yet, so the lists should hold just the desktop's items: Dora and the
        // eight events. Going on before they have all arrived, or while the handler is still busy,
        // would start the first round on half-filled lists.
        ASSERT_TRUE(runUntil(
            [&] {
                return contacts().nonDeletedAllElems() == 1
                    && events().nonDeletedAllElems() == int(deskEvents().size()) && !handler()->isBusy();
            },
            30.0));
        // The first round brings the two sides together; the second runs on lists that already
        // match, where a wrongly linked item would show as a duplicate or a shifted time.
        round();
        round();
    }

    void checkBothSides(const std::string& when);

    // As a member it is built before SetUp and destroyed after TearDown, so it covers the whole
    // test. The times from local() and the expected UTC forms hold only under Berlin's clock.
    const PinnedTimeZone berlin;
};

// Compares the phone, read afresh through the kit, and the folder's files with the same
// expectations, not with each other. It changes no item, so it can run after every start. The
// summary or first name links the two sides, and the totals at the end catch items that no name
// lookup would find.
void OrganizerAcrossStartsTest::checkBothSides(const std::string& when)
{
    SCOPED_TRACE(when);
    // The phone as it is now, read through the kit once per kind.
    const std::optional<QVariantMap> calendarRead = kitRead(1);
    ASSERT_TRUE(calendarRead.has_value());
    const QVariantMap& calendar = *calendarRead;
    const std::optional<QVariantMap> phonebookRead = kitRead(0);
    ASSERT_TRUE(phonebookRead.has_value());
    const QVariantMap& phonebook = *phonebookRead;

    for (const DeskEvent& e : deskEvents()) {
        const QString summary = QLatin1String(e.summary);
        SCOPED_TRACE(summary.toStdString());
        const QList<QVariantMap> onPhone = phoneEvents(calendar, summary);
        // Two records would be a duplicate and none a loss. The assertion must also come before
        // front(), which may not be called on an empty list.
        ASSERT_EQ(onPhone.size(), 1);
        const QVariantMap event = onPhone.front().value("event").toMap();
        const QDateTime start = event.value("start date").toDateTime();
        const QDateTime end = event.value("end date").toDateTime();
        // A record without the "all day" key reads as false here, so timed events pass with or
        // without it.
        EXPECT_EQ(event.value("all day").toBool(), e.allDay);
        EXPECT_EQ(start.date(), e.phoneStart.date());
        if (e.allDay) {
            // Taking off one second lets both ways of writing the end pass. Midnight on 11 June
            // becomes 10 June 23:59:59, and 10 June 23:59 becomes 23:58:59, still the expected
            // day.
            EXPECT_EQ(end.addSecs(-1).date(), e.phoneEnd.date()) << end.toString(Qt::ISODate).toStdString();
        } else {
            EXPECT_EQ(start.time(), e.phoneStart.time()) << start.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(end.date(), e.phoneEnd.date());
            EXPECT_EQ(end.time(), e.phoneEnd.time()) << end.toString(Qt::ISODate).toStdString();
        }
        // The CRLF at the end makes the match cover the whole summary, so a longer title that
        // begins with the same words does not count.
        const QList<QByteArray> inFolder = filesHolding(QString(), QStringLiteral("*.ics"),
                                                        "SUMMARY:" + summary.toUtf8() + "\r\n");
        ASSERT_EQ(inFolder.size(), 1);
        for (const char* line : e.lines)
            EXPECT_TRUE(inFolder.front().contains(line)) << line << "\n" << inFolder.front().constData();
        if (summary == QLatin1String("Board")) {
            // The rule is read from the entry, not from its "event" map. The 2 expected in
            // "bydayfreq" is the ordinal in BYDAY=2TU.
            const QVariantMap rule = onPhone.front().value("recurrence").toMap();
            EXPECT_EQ(rule.value("frequency").toString(), QStringLiteral("yearly"));
            EXPECT_EQ(rule.value("bydayfreq").toList(), QVariantList{2});
            EXPECT_EQ(rule.value("byMonth").toList(), QVariantList{3});
        }
        // The rule's end is 18:30 in New York, after midnight in Berlin: the
        // phone's series ends on that day, with its last occurrence.
        if (summary == QLatin1String("Course")) {
            const QVariantMap rule = onPhone.front().value("recurrence").toMap();
            EXPECT_EQ(rule.value("frequency").toString(), QStringLiteral("weekly"));
            // UNTIL is 18:30 on 18 November in New York, by then five hours behind UTC: 23:30Z,
            // and 00:30 on the 19th in Berlin. That is exactly the last weekly occurrence, eight
            // weeks after 23 September, so an end on the 18th would cut it off.
            EXPECT_EQ(rule.value("until").toDateTime().date(), QDate(2030, 11, 19));
        }
    }

    // The phone's events in the folder, in its own form: a winter and a
    // summer time.
    const std::pair<const char*, std::pair<QDateTime, QDateTime>> phoneMade[] = {
        {"Phone call", {local(2030, 7, 1, 10, 0), local(2030, 7, 1, 11, 0)}},
        {"Winter talk", {local(2030, 1, 15, 16, 0), local(2030, 1, 15, 17, 0)}},
    };
    for (const auto& [summary, times] : phoneMade) {
        SCOPED_TRACE(summary);
        const QList<QVariantMap> onPhone = phoneEvents(calendar, QLatin1String(summary));
        ASSERT_EQ(onPhone.size(), 1);
        const QVariantMap event = onPhone.front().value("event").toMap();
        // Only the clock time is compared on the phone's side; the date is covered by the UTC
        // stamps looked up in the file below.
        EXPECT_EQ(event.value("start date").toDateTime().time(), times.first.time());
        EXPECT_EQ(event.value("end date").toDateTime().time(), times.second.time());
        const QList<QByteArray> inFolder = filesHolding(QString(), QStringLiteral("*.ics"),
                                                        QByteArray("SUMMARY:") + summary + "\r\n");
        ASSERT_EQ(inFolder.size(), 1);
        // T and Z are quoted so that Qt copies them as letters. Phone call gives 20300701T080000Z
        // and Winter talk 20300115T150000Z.
        const QByteArray utcStart = times.first.toUTC().toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
        const QByteArray utcEnd = times.second.toUTC().toString("yyyyMMdd'T'HHmmss'Z'").toLatin1();
        // The colon straight after DTSTART also requires the form without parameters: a line with
        // a TZID would not match.
        EXPECT_TRUE(inFolder.front().contains(QByteArray("DTSTART:" + utcStart))) << utcStart.constData() << "\n"
                                                                                  << inFolder.front().constData();
        EXPECT_TRUE(inFolder.front().contains(QByteArray("DTEND:" + utcEnd))) << utcEnd.constData() << "\n"
                                                                              << inFolder.front().constData();
    }
    // Eight desktop events and the phone's two. The total catches an extra file under a summary
    // that none of the lookups above asks for.
    EXPECT_EQ(files(QString(), QStringLiteral("*.ics")).size(), qsizetype(deskEvents().size()) + 2);
    EXPECT_EQ(calendar.size(), qsizetype(deskEvents().size()) + 2);

    // Contacts: each once on both sides with its number.
    const std::pair<const char*, const char*> people[] = {{"Dora", "+491705550111"}, {"Pia", "+491705550222"}};
    for (const auto& [first, number] : people) {
        SCOPED_TRACE(first);
        const QList<QVariantMap> onPhone = phoneContacts(phonebook, QLatin1String(first));
        ASSERT_EQ(onPhone.size(), 1);
        // value(0) on an empty list gives an empty value, so a contact that lost its number fails
        // this comparison instead of reading past the list.
        EXPECT_EQ(onPhone.front().value("phone").toList().value(0).toMap().value("value").toString(),
                  QLatin1String(number));
        // Semicolons on both sides match the given name within the N field, as in N:Desk;Dora;;;
        // and not the name in FN.
        const QList<QByteArray> cards = filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"),
                                                     QByteArray(";") + first + ";");
        ASSERT_EQ(cards.size(), 1);
        EXPECT_TRUE(cards.front().contains(number)) << cards.front().constData();
    }
    EXPECT_EQ(files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).size(), 2);
    // This is the fixture's method; the lists of the same name in the loops above are out of scope
    // here.
    EXPECT_EQ(onPhone(), 2);
}

} // namespace

TEST_F(OrganizerAcrossStartsTest, ContactsAndEventsFromBothSidesStayWholeAcrossStarts)
{
    // A failed ASSERT inside the helper leaves just the helper. The macro ends the test as well,
    // so the checks do not run on a half-made setup.
    ASSERT_NO_FATAL_FAILURE(makeBothSidesAndSyncTwice());
    checkBothSides("after two syncs");
    // Counting begins at 2 because the helper already made the first start. Each later start gets
    // a single round, which must be enough to leave everything as it was.
    for (int run = 2; run <= 3; ++run) {
        quit();
        start();
        round();
        checkBothSides("start " + std::to_string(run));
        bool canDiscard = false;
        // Nothing was edited since the last start, so a dirty archive would mean that the round
        // itself took something for a change. canDiscard is only there to receive the second
        // answer and is not checked.
        EXPECT_FALSE(archive->isSomethingDirty(&canDiscard)) << "start " << run;
    }

    // khal and khard read the folder as a user's setup would.
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    const QString khard = QStandardPaths::findExecutable(QStringLiteral("khard"));
    const QString home = folder() + QStringLiteral("/home");
    if (!khal.isEmpty()) {
        // arg() replaces % followed by a digit, so the time formats such as %H:%M stay as they
        // are. Passing both paths in one call keeps a %2 inside the first path from being replaced
        // in turn.
        const QString config = writeConfig(
            QStringLiteral("khal.conf"),
            QStringLiteral("[calendars]\n[[store]]\npath = %1/*\ntype = discover\n[sqlite]\npath = %2/khal.db\n"
                           "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                           "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                           "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n")
                .arg(root(), folder()));
        // Days chosen to exercise the rules, not just the first dates. 2031-03-11 is the second
        // Tuesday of March a year later, 2030-10-02 is the added date (18:30 on 1 October in New
        // York), 2030-11-19 is the course's last occurrence, and the two Weekdays dates are a
        // Wednesday and a Friday.
        const std::pair<const char*, const char*> days[] = {
            {"2030-06-04", "14:00-15:30 Desk review"}, {"2030-06-10", "Holiday"},
            {"2030-06-12", "09:30-10:15 Floating"},    {"2030-06-13", "14:00-15:00 Duration"},
            {"2030-03-12", "09:00-10:00 Board"},       {"2031-03-11", "09:00-10:00 Board"},
            {"2030-07-01", "10:00-11:00 Phone call"},  {"2030-01-15", "16:00-17:00 Winter talk"},
            {"2030-06-05", "Weekdays"},                {"2030-06-07", "Weekdays"},
            {"2030-11-19", "00:30-02:30 Course"},      {"2030-10-02", "00:30-02:30 Course"},
        };
        for (const auto& [day, shown] : days) {
            QByteArray out;
            ASSERT_EQ(testing_support::runDesktopTool(khal,
                                                      {QStringLiteral("-c"), config, QStringLiteral("list"),
                                                       QLatin1String(day), QStringLiteral("1d")},
                                                      home, QStringLiteral("Europe/Berlin"), &out),
                      0)
                << out.constData();
            // Exactly one: 0 means the event is missing or at another time, 2 that it is in the
            // folder twice.
            EXPECT_EQ(out.count(shown), 1) << day << "\n" << out.constData();
        }
    }
    if (!khard.isEmpty()) {
        const QString config = writeConfig(
            QStringLiteral("khard.conf"),
            QStringLiteral("[addressbooks]\n[[phone]]\npath = %1/contacts\n[general]\ndefault_action = list\n")
                .arg(root()));
        QByteArray out;
        ASSERT_EQ(testing_support::runDesktopTool(khard, {QStringLiteral("-c"), config, QStringLiteral("phone")}, home,
                                                  QStringLiteral("Europe/Berlin"), &out),
                  0)
            << out.constData();
        // The phone command prints a row per number, and each contact has one number, so a name
        // seen twice means a second card or a doubled number.
        EXPECT_EQ(out.count("Dora Desk"), 1) << out.constData();
        EXPECT_EQ(out.count("Pia Phone"), 1) << out.constData();
    }
    // Placed last so that every check that can run has run. A failure recorded earlier still
    // counts as a failure, not as a skip. When both programs are missing, the message names khal.
    if (khal.isEmpty() || khard.isEmpty())
        GTEST_SKIP() << (khal.isEmpty() ? "khal" : "khard")
                     << " is not installed (scripts/install-deps.sh installs it): its listing was not checked";
}

// A start while the hub's calendar list is still empty, then one with the
// calendar back: the phone's calendar stays linked to its entries, nothing is
// written to the phone again.
TEST_F(OrganizerAcrossStartsTest, ThePhonesCalendarStaysLinkedThroughAStartThatKnowsNoCalendars)
{
    ASSERT_NO_FATAL_FAILURE(makeBothSidesAndSyncTwice());
    checkBothSides("after two syncs");
    // Taken after the setup's own writes, so any later growth comes from the restarts.
    const qsizetype writesBefore = callback.writes.size();
    // The order matters: the start without calendars comes first, and the second shows that their
    // return does not make the events look changed.
    for (const bool known : {false, true}) {
        const std::string when = known ? "calendars back" : "no calendars known";
        quit();
        // Set between quit() and start(), so that the new start already runs with it.
        startsInfo.calendarsKnown = known;
        start();
        round();
        checkBothSides(when);
        // The total covers both kinds, so a contact written again would fail this as well as an
        // event.
        EXPECT_EQ(callback.writes.size(), writesBefore) << when;
    }
}
