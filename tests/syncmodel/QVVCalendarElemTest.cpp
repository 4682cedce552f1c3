/*
 * Builds calendar events, tasks and memos from vCalendar or iCalendar text, from field maps or
 * from an engine-style dictionary, and checks what the items report and render. Text that parses
 * gives an item a dictionary, with the item's own fields in a main map and alarms and rules as
 * sub-records reached through ids listed there. Text that does not parse leaves the item without a
 * dictionary, and it answers from the raw text instead. Several tests read a string, change the
 * item and read again, so they depend on setChanged or an applied change discarding what was
 * computed before.
 */
#include "CalendarTestSupport.h"
#include "PinnedLocale.h"

#include "formats/CalendarOccurrences.h"
#include "foundation/FormattingUtil.h"

#include <QTimeZone>
#include <QUrl>

using namespace calendartest;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class CalendarItemTest : public CalendarTest {};

// These are keys of an item's main map. Map lookup is by exact text, so the lower case and the
// space in "start date" matter: another spelling finds no value.
const QString kSummaryKey = QStringLiteral("summary");
const QString kStartKey = QStringLiteral("start date");
const QString kEndKey = QStringLiteral("end date");

TEST_F(CalendarItemTest, IdentityByDayAndHour)
{
    // The two meetings differ in their hour alone, which is what separates the plain key from the
    // key with hours.
    auto morning = fromText(vcal(QStringLiteral("SUMMARY:Meeting\r\nDTSTART:20071005T090000\r\n")));
    auto afternoon = fromText(vcal(QStringLiteral("SUMMARY:Meeting\r\nDTSTART:20071005T140000\r\n")));
    ASSERT_TRUE(morning->vxDict());
    // The key is built from kind, day, a state sign and summary. The hour is left out, so 09:00
    // and 14:00 on 5 October 2007 give the same key.
    EXPECT_EQ(morning->getIdentityString(), QStringLiteral("Event-20071005+-Meeting"));
    EXPECT_EQ(afternoon->getIdentityString(), QStringLiteral("Event-20071005+-Meeting"));
    // Here the time follows the day, 090000 against 140000, so the two meetings can be told apart.
    EXPECT_EQ(morning->getIdentityStringWithHours(), QStringLiteral("Event-20071005-090000+-Meeting"));
    EXPECT_EQ(afternoon->getIdentityStringWithHours(), QStringLiteral("Event-20071005-140000+-Meeting"));

    // A deleted item's keys end "-" (once the caches are dropped).
    afternoon->setDeleted();
    // The keys of this item were already read above, so without this call a stored key with the
    // "+" could still be returned.
    afternoon->setChanged();
    // Of the two dashes, the first is the deletion sign standing where "+" was, and the second is
    // the usual separator before the summary.
    EXPECT_EQ(afternoon->getIdentityString(), QStringLiteral("Event-20071005--Meeting"));

    // A phone that shifts old years: the key with the year moved.
    auto shifted = fromText(vcal(QStringLiteral("SUMMARY:Meeting\r\nDTSTART:19950704T181500\r\n")), "Shifted");
    // 19950704 becomes 20000704: the year moves while month and day stay. For this phone the plain
    // key also carries the time, so both calls return the same text.
    EXPECT_EQ(shifted->getIdentityString(), QStringLiteral("Event-20000704-181500+-Meeting"));
    EXPECT_EQ(shifted->getIdentityStringWithHours(), QStringLiteral("Event-20000704-181500+-Meeting"));

    // A task is named by its due day; a changed summary gives a new identity.
    auto task = fromText(vcal(QStringLiteral("SUMMARY:Taxes\r\nDUE:20240430T120000\r\n"), "VTODO"));
    // The remaining task checks mean little if the VTODO block was not recognised, so the test
    // stops here in that case.
    ASSERT_TRUE(task->isToDo());
    EXPECT_EQ(task->getIdentityString(), QStringLiteral("Task-20240430+-Taxes"));
    // The leading digit is the kind, 1 for a task and 0 for an event, followed by the day and the
    // state sign. The due time of 12:00 does not appear.
    EXPECT_EQ(task->eventTypeString(), QStringLiteral("120240430+"));
    EXPECT_EQ(morning->eventTypeString(), QStringLiteral("020071005+"));
    // This writes straight into the map behind the item's back, so setChanged must follow before
    // the identity is read again.
    task->mainDict()->insert(kSummaryKey, QStringLiteral("Rent"));
    task->setChanged();
    EXPECT_EQ(task->getIdentityString(), QStringLiteral("Task-20240430+-Rent"));
}

TEST_F(CalendarItemTest, DisplayTexts)
{
    // Dates follow the user's locale.
    PinnedLocale english("en_US");
    // One row pairs a set of main fields with the getter to call on the resulting item. The member
    // pointer lets a single loop cover getters that share the signature QString() const.
    struct Case {
        const char* name;
        QVariantMap main;
        QString (QVVCalendarElem::*text)() const;
        QString expected;
    };
    const QVariantMap memo{{QStringLiteral("description"), QStringLiteral("Buy milk and bread today")}};
    // The end of an all-day event is exclusive: stored as 3 March to 6 March, it is shown as 3
    // March to 5 March.
    const QVariantMap allDay{{kStartKey, local(2024, 3, 3)}, {kEndKey, local(2024, 3, 6)},
                             {QStringLiteral("all day"), true}};
    // With the exclusive end, 3 March to 4 March is a single day, so one date is shown and no
    // range.
    const QVariantMap oneDay{{kStartKey, local(2024, 3, 3)}, {kEndKey, local(2024, 3, 4)},
                             {QStringLiteral("all day"), true}};
    // The end falls on the same day, so the from-to text gives the date once and then the bare end
    // time. The next item crosses midnight and repeats the date in short form.
    const QVariantMap sameDay{{kStartKey, local(2024, 3, 3, 9)}, {kEndKey, local(2024, 3, 3, 10, 30)}};
    const QVariantMap twoDays{{kStartKey, local(2024, 3, 3, 9)}, {kEndKey, local(2024, 3, 4, 10, 30)}};
    // A start in 2065 is treated as if no date were set. dateString then gives a bare dash between
    // spaces, while fromToString gives an empty text.
    const QVariantMap noDate{{kStartKey, local(2065, 1, 1, 9)}};
    const Case cases[] = {
        {"all day over three days", allDay, &QVVCalendarElem::dateString,
         QStringLiteral("Sun, Mar 3, 2024 - Tue, Mar 5, 2024")},
        {"all day, one day", oneDay, &QVVCalendarElem::dateString, QStringLiteral("Sun, Mar 3, 2024")},
        {"short all day", oneDay, &QVVCalendarElem::shortDateString, QStringLiteral("3/3/24")},
        {"timed", sameDay, &QVVCalendarElem::dateString, QStringLiteral("Sun, Mar 3, 2024, 9:00 AM")},
        {"from-to on one day", sameDay, &QVVCalendarElem::fromToString,
         QStringLiteral("Sun, Mar 3, 2024, 9:00 AM - 10:30 AM")},
        {"from-to across days", twoDays, &QVVCalendarElem::fromToString,
         QStringLiteral("3/3/24, 9:00 AM - 3/4/24, 10:30 AM")},
        {"end", twoDays, &QVVCalendarElem::shortEndString, QStringLiteral("3/4/24, 10:30 AM")},
        {"no start", memo, &QVVCalendarElem::fromToString, QStringLiteral("")},
        {"2065 is no date", noDate, &QVVCalendarElem::dateString, QStringLiteral("  -  ")},
        {"2065 without end", noDate, &QVVCalendarElem::fromToString, QStringLiteral("")},
        {"raw day key", sameDay, &QVVCalendarElem::rawDateString, QStringLiteral("20240303-090000")},
        {"no alarm", sameDay, &QVVCalendarElem::getAlarmInfo, QString()},
    };
    // A fresh item is built for each row, so no text computed for one getter can influence the
    // next.
    for (const Case& c : cases) {
        const auto item = fromFields(c.main);
        // The parentheses are required because a call binds tighter than ->*. A null and an empty
        // QString compare equal, so rows expecting QString() or "" do not tell the two apart. The
        // row name identifies a failing case.
        EXPECT_EQ((item.get()->*c.text)(), c.expected) << c.name;
    }

    // A memo without summary shows the start of its description.
    auto memoItem = fromFields(memo);
    // The category goes into the device dictionary, not the main map, and it is put there after
    // the item was built. checkType is therefore run again before the kind is asked for.
    memoItem->vxDict()->deviceDict().insert(QStringLiteral("CATEGORIES"), QVariantList{QStringLiteral("MEMO")});
    memoItem->checkType();
    EXPECT_TRUE(memoItem->isMemo());
    // The 24 characters of the description are cut after 16, in the middle of "bread", and three
    // dots are added.
    EXPECT_EQ(memoItem->descriptionString(), QStringLiteral("Buy milk and bre..."));

    const auto task = fromFields({{platform::ISyncRecordEntityNameKey, platform::entity::Task},
                                  {kSummaryKey, QStringLiteral("Taxes")},
                                  {QStringLiteral("due date"), local(2024, 4, 30)},
                                  {QStringLiteral("due date is date only"), true}});
    // The date-only flag keeps the time out of the text; without it a due date at midnight would
    // be shown with a time.
    EXPECT_EQ(task->dueString(), QStringLiteral("Tue, Apr 30, 2024"));
    // The description joins the summary and the short form of the due day with a line feed.
    EXPECT_EQ(task->elemDescription(), QStringLiteral("Taxes\n4/30/24"));

    // The offset is in seconds relative to the start, so -900 is 15 minutes before it.
    const QVariantMap alarm{{QStringLiteral("triggerduration"), -900}};
    // The same alarm record is used twice; the list it is stored under decides whether the answer
    // is Audio or Display.
    EXPECT_EQ(fromFields(sameDay, {{QStringLiteral("audio alarms"), {alarm}}})->getAlarmInfo(),
              QStringLiteral("Audio"));
    EXPECT_EQ(fromFields(sameDay, {{QStringLiteral("display alarms"), {alarm}}})->getAlarmInfo(),
              QStringLiteral("Display"));
}

TEST_F(CalendarItemTest, RawItemAnswersFromItsText)
{
    // The event is opened as VEVENT but closed as VTODO. This mismatch keeps the text from
    // becoming a dictionary, while the single property lines remain readable.
    const QString broken = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
                                          "SUMMARY:Lunch\r\nLOCATION:Cafe\r\nDTSTART:20240303T120000\r\n"
                                          "END:VTODO\r\nEND:VCALENDAR\r\n");
    auto raw = fromText(broken);
    EXPECT_FALSE(raw->vxDict());
    // An item without a dictionary still receives an id of its own, recognisable by this prefix.
    EXPECT_TRUE(raw->elemUUID().startsWith(QStringLiteral("Tarnex:")));
    EXPECT_EQ(raw->descriptionString(), QStringLiteral("Lunch"));
    EXPECT_EQ(raw->locationString(), QStringLiteral("Cafe"));
    // With no target description the text comes back unchanged, including its mismatched END line.
    EXPECT_EQ(raw->vxDataForDescription(nullptr), QVariant(broken));
    // The source says VERSION:1.0, so the version line is rewritten even though the text could not
    // be parsed. A target that asks for 2.0 gets this same rendering.
    EXPECT_TRUE(raw->foreignVCalendarRepresentation20().contains(QStringLiteral("VERSION:2.0\r\n")));
    EXPECT_EQ(raw->vxDataForDescription(limits("VERSION2.0")).toString(), raw->foreignVCalendarRepresentation20());
    QStringList labels;
    QStringList contents;
    QList<quint32> codes;
    // The call fills three parallel lists, where one index stands for one row of label, content
    // and code.
    EXPECT_TRUE(raw->getFullDisplayData(labels, contents, codes));
    EXPECT_TRUE(contents.contains(QStringLiteral("Lunch")));

    // Without a summary: "?"; the copy is raw as well.
    auto nameless = fromText(QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n"));
    EXPECT_EQ(nameless->descriptionString(), QStringLiteral("?"));
    // The copy is cast back to the calendar type before use. The cast yields null for any other
    // type, which the assertion below catches before the pointer is followed.
    const auto copy = std::dynamic_pointer_cast<QVVCalendarElem>(nameless->copy());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->vxDict());
    EXPECT_EQ(copy->vxData(), nameless->vxData());

    // Text that holds nothing readable at all.
    auto garbage = fromText(QStringLiteral("\x01\x02 not a calendar"));
    EXPECT_FALSE(garbage->vxDict());
    EXPECT_EQ(garbage->descriptionString(), QStringLiteral("?"));
    // Two unreadable items must not share an id, or one could be taken for the other.
    EXPECT_NE(garbage->elemUUID(), raw->elemUUID());
}

// Follows the two-step storage: the main field holds a list of ids, and the id leads to the
// record. An index past the end gives an empty id instead of a crash. The item must have a
// dictionary, since vxDict is followed without a check.
QVariantMap subRecord(const std::shared_ptr<QVVCalendarElem>& item, const char* list, int index = 0)
{
    const QString id = item->vxDict()->mainObjectForKey(QLatin1String(list)).toList().value(index).toString();
    return item->vxDict()->otherObjectForKey(id).toMap();
}

// Expected instants are built in UTC so that they do not depend on the zone of the machine running
// the test.
QDateTime utc(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// An iCalendar event of another program (the organizer's .ics import, a
// SyncML phone of version 2.0): zones, the rule's skipped and added dates and
// its alarms reach the item form (the machine's zone is Europe/Berlin).
TEST_F(CalendarItemTest, ICalendarTextKeepsZonesRuleDatesAndAlarms)
{
    // The skipped dates come in two EXDATE lines, one in London time with a comma list and one in
    // UTC. The four alarms cover an offset from the start, an offset from the end with repeats, a
    // fixed moment and an EMAIL action.
    const QString text = QStringLiteral(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Standup\r\n"
        "DTSTART;TZID=Europe/London:20240115T140000\r\nDTEND;TZID=Europe/London:20240115T150000\r\n"
        "RRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
        "EXDATE;TZID=Europe/London:20240122T140000,20240129T140000\r\nEXDATE:20240205T140000Z\r\n"
        "RDATE;TZID=Europe/London:20240717T140000\r\n"
        "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Go\r\nTRIGGER;RELATED=END:PT0S\r\n"
        "REPEAT:2\r\nDURATION:PT5M\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20240115T133000Z\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto item = fromText(text, "VERSION2.0");
    ASSERT_TRUE(item->vxDict()) << text.toStdString();
    // London is on UTC in January, so 14:00 there is also 14:00 UTC.
    EXPECT_EQ(item->mainDict()->value(kStartKey).toDateTime().toUTC(), utc(2024, 1, 15, 14));
    EXPECT_EQ(item->mainDict()->value(kEndKey).toDateTime().toUTC(), utc(2024, 1, 15, 15));

    QList<QDateTime> skipped;
    for (const QVariant& date : item->mainDict()->value(QStringLiteral("exception dates")).toList())
        skipped.append(date.toDateTime().toUTC());
    // Both EXDATE lines end up in one list, in the order of the text and with their different
    // zones resolved.
    EXPECT_EQ(skipped, (QList<QDateTime>{utc(2024, 1, 22, 14), utc(2024, 1, 29, 14), utc(2024, 2, 5, 14)}));
    // London in summer is an hour ahead of UTC.
    const QVariantList added = item->mainDict()->value(QStringLiteral("recurrence dates")).toList();
    // Checked with an assertion because first() on an empty list is undefined. The July date then
    // becomes 13:00 UTC, unlike the January ones, which shows that the offset is taken for the
    // date itself.
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().toDateTime().toUTC(), utc(2024, 7, 17, 13));

    // -PT15M is 15 times 60 seconds before the start, hence -900.
    EXPECT_EQ(subRecord(item, "audio alarms").value(QStringLiteral("triggerduration")), QVariant(qint64(-900)));
    // Two of the four alarms have the DISPLAY action; the EMAIL one is not counted among them.
    ASSERT_EQ(item->getDisplayAlarms().toList().size(), 2);
    // Counted from the end: an hour after the start.
    const QVariantMap atEnd = subRecord(item, "display alarms");
    // The event runs from 14:00 to 15:00, so zero seconds after the end is 3600 seconds after the
    // start.
    EXPECT_EQ(atEnd.value(QStringLiteral("triggerduration")).toLongLong(), 3600);
    EXPECT_EQ(atEnd.value(QStringLiteral("description")), QVariant(QStringLiteral("Go")));
    EXPECT_EQ(atEnd.value(QStringLiteral("repeat count")).toInt(), 2);
    // The pause of PT5M between repeats is stored in seconds, 300.
    EXPECT_EQ(atEnd.value(QStringLiteral("repeat interval")).toLongLong(), 300);
    // Once the offset is counted from the start, a leftover marker would make a reader add the
    // length of the event a second time.
    EXPECT_FALSE(atEnd.contains(QStringLiteral("from end")));
    // A trigger given as a moment is kept as a date, not turned into an offset.
    EXPECT_EQ(subRecord(item, "display alarms", 1).value(QStringLiteral("triggerdate")).toDateTime().toUTC(),
              utc(2024, 1, 15, 13, 30));

    // The phone's rendering carries the rule's dates, and reads back the same.
    const QString rendered = item->vxDataForDescription(limits("Phone")).toString();
    // The phone gets local times joined by semicolons. Berlin is an hour ahead of UTC in January
    // and February, so 14:00 UTC is written as 15:00.
    EXPECT_TRUE(rendered.contains(QStringLiteral("EXDATE:20240122T150000;20240129T150000;20240205T150000\r\n")))
        << rendered.toStdString();
    // In July Berlin is two hours ahead, so 13:00 UTC is also written as 15:00.
    EXPECT_TRUE(rendered.contains(QStringLiteral("RDATE:20240717T150000\r\n"))) << rendered.toStdString();
    auto onPhone = fromText(rendered, "Phone");
    EXPECT_EQ(onPhone->mainDict()->value(QStringLiteral("exception dates")).toList().size(), 3);
    // Merging an item read from the same text must report no differences; otherwise an unchanged
    // item would look edited after a round trip.
    EXPECT_TRUE(fromText(rendered, "Phone")->acceptChangesForElem(*onPhone).isEmpty());

    // A zone the system does not know leaves the wall-clock time local.
    const auto unknown = fromText(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n"
                                                 "DTSTART;TZID=Nowhere/Atlantis:20240115T140000\r\n"
                                                 "END:VEVENT\r\nEND:VCALENDAR\r\n"));
    // The 14:00 of the text is kept as 14:00 on this machine, with no shift and no lost start
    // date.
    EXPECT_EQ(unknown->mainDict()->value(kStartKey).toDateTime(), local(2024, 1, 15, 14));
}

// vCalendar 1.0: EXDATE lists its dates with ";"; they stay with the item.
TEST_F(CalendarItemTest, VCalendarExceptionDatesStayWithTheItem)
{
    // The daily rule starts on 6 May and runs ten times, so both skipped days, 7 and 9 May, lie
    // inside the series.
    const auto item = fromText(vcal(QStringLiteral("SUMMARY:Gym\r\nDTSTART:20240506T090000\r\nRRULE:D1 #10\r\n"
                                                   "EXDATE:20240507T090000;20240509T090000\r\n")));
    ASSERT_TRUE(item->vxDict());
    EXPECT_EQ(item->mainDict()->value(QStringLiteral("exception dates")).toList(),
              (QVariantList{local(2024, 5, 7, 9), local(2024, 5, 9, 9)}));
}

TEST_F(CalendarItemTest, ForeignRepresentations)
{
    // An item of the desktop engine has no raw text: its export rendering.
    const auto engine = QVVCalendarElem::vCalendarWithDict(nullptr, createQuorvalisPrimaryKey(), QString(),
                                                           QString(), QString(), QString());
    // The item was created with little more than a primary key, so its kind and fields are put
    // into the main map by hand.
    engine->mainDict()->insert(platform::ISyncRecordEntityNameKey, platform::entity::Event);
    engine->mainDict()->insert(kSummaryKey, QStringLiteral("Café"));
    engine->mainDict()->insert(QStringLiteral("description"), QStringLiteral("line 1\r\nline 2"));
    engine->mainDict()->insert(kStartKey, local(2024, 3, 3, 9));
    const QString v20 = engine->foreignVCalendarRepresentation20();
    EXPECT_TRUE(v20.contains(QStringLiteral("VERSION:2.0"))) << v20.toStdString();
    EXPECT_TRUE(v20.contains(QStringLiteral("SUMMARY:Café\r\n"))) << v20.toStdString();
    // Every line keeps its CR LF.
    EXPECT_EQ(v20.count(u'\n'), v20.count(QStringLiteral("\r\n"))) << v20.toStdString();
    // The CR LF inside the description is written as a backslash and the letter n. It is therefore
    // not a line end and does not disturb the line count above.
    EXPECT_TRUE(v20.contains(QStringLiteral("DESCRIPTION:line 1\\nline 2"))) << v20.toStdString();
    const QString v10 = engine->foreignVCalendarRepresentation10();
    EXPECT_TRUE(v10.contains(QStringLiteral("VERSION:1.0")));
    // Version 1.0 writes the accented letter as its two UTF-8 bytes, C3 and A9, in
    // quoted-printable form, whereas 2.0 keeps the letter itself.
    EXPECT_TRUE(v10.contains(QStringLiteral("SUMMARY;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9"))) << v10.toStdString();
    // This is the bare event block without the enclosing calendar, so it can be placed inside
    // another one.
    const QString block = engine->foreignVCalendarItem();
    EXPECT_TRUE(block.startsWith(QStringLiteral("BEGIN:VEVENT"))) << block.toStdString();
    EXPECT_FALSE(block.contains(QStringLiteral("END:VCALENDAR")));
    EXPECT_EQ(engine->getVCardCalDictionary().toMap().value(kSummaryKey), QVariant(QStringLiteral("Café")));
    // The export rendering is not kept as the phone's rendering.
    EXPECT_TRUE(engine->vxDataForDevice(limits("Phone")).toString().contains(QStringLiteral("SUMMARY")));
}

TEST_F(CalendarItemTest, InspectorRows)
{
    // The dates expected below have the US English form, such as "Tue, Apr 30, 2024, 5:00 PM", so
    // the locale is fixed first.
    PinnedLocale english("en_US");
    // The notes are separated by a lone carriage return, which must split them into two rows just
    // as a line feed would.
    const auto task = fromFields({{platform::ISyncRecordEntityNameKey, platform::entity::Task},
                                  {kSummaryKey, QStringLiteral("Taxes")},
                                  {QStringLiteral("priority"), 1},
                                  {QStringLiteral("due date"), local(2024, 4, 30, 17)},
                                  {QStringLiteral("description"), QStringLiteral("forms\rreceipts")}});
    QStringList labels;
    QStringList contents;
    QList<quint32> codes;
    ASSERT_TRUE(task->getFullDisplayData(labels, contents, codes));
    // An empty label marks the summary and also the second line of the notes, which continues the
    // row above it.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Type:"), QString(), QStringLiteral("Due:"),
                                   QStringLiteral("Priority:"), QStringLiteral("Notes:"), QString()}));
    EXPECT_EQ(
        contents,
        (QStringList{QStringLiteral("Task"), QStringLiteral("Taxes"), QStringLiteral("Tue, Apr 30, 2024, 5:00 PM"),
                     QStringLiteral("1"), QStringLiteral("forms"), QStringLiteral("receipts")}));
    // The codes must keep pace with the labels, because a row is read by the same index in the
    // three lists.
    EXPECT_EQ(codes.size(), labels.size());

    // This event has a priority of 0, and no priority row is expected for it below.
    const auto repeating =
        fromFields({{kSummaryKey, QStringLiteral("Gym")}, {kStartKey, local(2024, 3, 3, 9)},
                    {QStringLiteral("priority"), 0}, {QStringLiteral("url"), QUrl(QStringLiteral("http://x.org"))}},
                   {{QStringLiteral("recurrences"),
                     {QVariantMap{{QStringLiteral("frequency"), QStringLiteral("weekly")},
                                  {QStringLiteral("interval"), 2}}}},
                    {QStringLiteral("audio alarms"), {QVariantMap{{QStringLiteral("triggerduration"), -900}}}}});
    // The lists are reused, so they are emptied to make the indices below count from the first row
    // of the second item.
    labels.clear();
    contents.clear();
    codes.clear();
    ASSERT_TRUE(repeating->getFullDisplayData(labels, contents, codes));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Type:"), QString(), QStringLiteral("Date:"),
                                   QStringLiteral("Repeating:"), QStringLiteral("Audio alarm:"),
                                   QStringLiteral("URL:")}));
    EXPECT_EQ(contents.value(0), QStringLiteral("Calendar event"));
    // The interval of 2 is added to the frequency, meaning every second week.
    EXPECT_EQ(contents.value(3), QStringLiteral("weekly, every 2"));
    // The expected text comes from the formatter itself, so this checks that the row uses it for
    // the offset and does not pin its wording.
    EXPECT_EQ(contents.value(4), FormattingUtil::displayableTimeDifference(-900));
    EXPECT_EQ(contents.value(5), QStringLiteral("http://x.org"));
    EXPECT_EQ(repeating->getRepeatingInfo(), QStringLiteral("YES"));
}

TEST_F(CalendarItemTest, PulledChangesRefreshTextsAndType)
{
    auto item = fromText(vcal(QStringLiteral("SUMMARY:Old\r\nDESCRIPTION:first notes\r\nDTSTART:20240303T090000\r\n")));
    ASSERT_TRUE(item->vxDict());
    // Reading the text before the change matters: a stored copy would then exist and show up below
    // as a stale "Old".
    EXPECT_TRUE(item->allContentString().contains(QStringLiteral("Old")));
    // The change names the item by its id and carries one entry per field. Fields it does not
    // mention, such as the start, are not part of it.
    const platform::SyncChange change(platform::SyncChange::Modify, item->elemUUID(),
                                      {platform::SyncChange::setChange(kSummaryKey, QStringLiteral("New")),
                                       platform::SyncChange::setChange(QStringLiteral("description"),
                                                                       QStringLiteral("second notes"))});
    // Applied during a phone session: the item is not marked changed.
    EXPECT_EQ(item->processISyncChange(change, true), 0);
    EXPECT_FALSE(item->isChanged());
    EXPECT_TRUE(item->allContentString().contains(QStringLiteral("New")));
    EXPECT_TRUE(item->allContentString().contains(QStringLiteral("second notes")));
    EXPECT_FALSE(item->allContentString().contains(QStringLiteral("Old")));
    // The phone's text must be rendered from the new values too, not just the text used for
    // display.
    EXPECT_TRUE(item->vxDataForDevice(limits("Phone")).toString().contains(QStringLiteral("SUMMARY:New")));

    // A task filled in by the item list: its due date counts as a day.
    VXDictionary taskForm;
    // The value comes first and the key second here, the reverse of insert on a map.
    taskForm.setMainObject(platform::entity::Task, platform::ISyncRecordEntityNameKey);
    taskForm.setMainObject(local(2024, 4, 30), QStringLiteral("due date"));
    auto filled = QVVCalendarElem::vCalendarWithDict(nullptr, QString(), QString(), QStringLiteral("Phone"),
                                                     QString(), QString());
    // The "5" passed here is what sourceURI returns below.
    EXPECT_TRUE(filled->fillFromVXDictionary(taskForm, nullptr, QStringLiteral("5"), QString(), false, nullptr));
    EXPECT_TRUE(filled->isToDo());
    // The form did not contain this flag; filling the item added it.
    EXPECT_EQ(filled->mainDict()->value(QStringLiteral("due date is date only")), QVariant(true));
    EXPECT_EQ(filled->sourceURI(), QStringLiteral("5"));

    // The entity name decides the task flag.
    EXPECT_FALSE(item->isToDo());
    // The item was read from a VEVENT, so the flag has to follow the changed field and not the
    // original text.
    item->processISyncChange(platform::SyncChange(platform::SyncChange::Modify, item->elemUUID(),
                                                  {platform::SyncChange::setChange(platform::ISyncRecordEntityNameKey,
                                                                                   platform::entity::Task)}),
                             false);
    EXPECT_TRUE(item->isToDo());
}

TEST_F(CalendarItemTest, SubRecordsFromTheEngineAndLimits)
{
    // The long summary is there for the length limit, and the alarm and rule lines give the item
    // one sub-record each.
    auto item = fromText(vcal(QStringLiteral("SUMMARY:A summary far longer than thirty characters\r\n"
                                             "DTSTART:20240303T090000\r\nAALARM:20240303T084500\r\n"
                                             "RRULE:W1 #3\r\n")));
    ASSERT_TRUE(item->vxDict());
    // The summary is cut to 30 characters, in the middle of "thirty" and without dots, unlike the
    // shortened memo text.
    EXPECT_EQ(item->getFormattedString(QStringLiteral("A summary far longer than thirty characters"), kSummaryKey),
              QVariant(QStringLiteral("A summary far longer than thir")));
    EXPECT_EQ(item->getFormattedString(QStringLiteral("x"), QStringLiteral("url")), QVariant(QStringLiteral("x")));
    // A weekly rule with three occurrences from 3 March gives 3, 10 and 17 March, so the first day
    // counts as one of the three.
    EXPECT_EQ(item->lastOccurrence(), local(2024, 3, 17, 9));
    // Maps a kind of sub-record to the main field that lists it; a name that is not such a kind
    // gives a null string.
    EXPECT_EQ(item->mainDictFieldForCommandType(QStringLiteral("AudioAlarm")), QStringLiteral("audio alarms"));
    EXPECT_TRUE(item->mainDictFieldForCommandType(QStringLiteral("Phone")).isNull());

    QVariantList records;
    item->addRecordToList(records);
    EXPECT_EQ(records.size(), 3); // the item, its alarm, its rule

    // The engine removes every alarm: the list goes too.
    EXPECT_TRUE(item->removeItemsForEntity(platform::entity::AudioAlarm));
    EXPECT_TRUE(item->getAudioAlarms().toList().isEmpty());
    // Removing the alarms must leave the repeat rule in place.
    EXPECT_TRUE(item->getRecurrences().isValid());

    // An empty request means no restriction, so an item without a calendar passes. Once calendars
    // are named, the item must list one of them.
    EXPECT_TRUE(item->isMemberOfRequestedCalendars({}));
    EXPECT_FALSE(item->isMemberOfRequestedCalendars({QStringLiteral("C1")}));
    item->mainDict()->insert(QStringLiteral("calendar"), QVariantList{QStringLiteral("C1")});
    EXPECT_TRUE(item->isMemberOfRequestedCalendars({QStringLiteral("C1")}));

    // A change for an unknown sub-record creates it.
    QVariantMap* sub = item->getOrCreateDictForUUID(QStringLiteral("Tarnex:new"));
    ASSERT_TRUE(sub);
    // The new record starts out empty, ready for the fields of the change to be written through
    // the pointer.
    EXPECT_TRUE(sub->isEmpty());
    // The item's own id leads to the main map itself. The comparison is of addresses, so a copy
    // with equal content would fail.
    EXPECT_EQ(item->getOrCreateDictForUUID(item->elemUUID()), item->mainDict());
}

} // namespace
