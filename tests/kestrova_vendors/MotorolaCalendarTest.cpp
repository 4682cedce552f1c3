// The Motorola calendar through the organizer kit against the simulated phone
// over the tty ("motorola": extended records, "motorola2": older ones), and
// the command set's records as event dictionaries and back.
#include "EngineTestSupport.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/MotorolaCalendarValues.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaCalendarExt.h"
#include "kestrova/vendors/VendorChains.h"

#include "MotorolaKitFixture.h"
#include "PhoneSimulator.h"

#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

using namespace coretest;
using phonesim::MotorolaCalendarEvent;
using phonesim::PhoneSession;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// The machine's time zone for the life of the object.
class CalendarZone {
public:
    // The old value is kept before it is overwritten. Dates made with Qt::LocalTime follow the
    // zone, so the object should exist before the code that depends on it runs.
    explicit CalendarZone(const char* zone) : _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone; without this call it could go on using the
        // previous one.
        tzset();
    }
    ~CalendarZone()
    {
        // A null value means that TZ was not set at all, which differs from being set to an empty
        // text. The variable is removed in that case, so the process ends up as it was.
        if (_old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", _old);
        tzset();
    }
    // A copy would restore the old zone a second time, possibly while another object's zone is in
    // force.
    CalendarZone(const CalendarZone&) = delete;
    CalendarZone& operator=(const CalendarZone&) = delete;

private:
    QByteArray _old;
};

// Entry n of reads belongs to entry n of readCodes, and likewise for writes. The data is kept as
// optional because a failed read has none, while a read of an empty calendar has an empty map.
struct CalendarCallback : organizerKitAsync {
    QList<std::optional<QVariantMap>> reads;
    QList<int> readCodes;
    QList<float> progress;
    QList<std::optional<QVariantMap>> writes;
    QList<int> writeCodes;

    void organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& data, int code) override
    {
        reads.append(data);
        readCodes.append(code);
    }
    // Reads and writes both report here, so a test that wants one action's values has to pick them
    // out of the list.
    void organizerKitCalendarActionDone(Kestrova*, float done) override { progress.append(done); }
    void organizerKitCalendarEntriesWritten(Kestrova*, const std::optional<QVariantMap>& data, int code) override
    {
        writes.append(data);
        writeCodes.append(code);
    }
};

// A wall-clock time in the machine's zone, not a fixed offset from UTC. The same arguments mean
// another instant under another CalendarZone.
QDateTime localAt(int year, int month, int day, int hour = 10, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// An event dictionary as the kit takes it.
QVariantMap calendarEvent(const QString& summary, const QDateTime& start, const QVariantMap& recurrence = {},
                          const QVariantMap& extra = {})
{
    // The event always lasts one hour: a start at 10:00 gives an end at 11:00.
    QVariantMap event{{QStringLiteral("summary"), summary},
                      {QStringLiteral("start date"), start},
                      {QStringLiteral("end date"), start.addSecs(3600)}};
    // Summary and dates sit one level down under "event", while the recurrence and things such as
    // "event-class" or "DisplayAlarm" stand beside it.
    QVariantMap entry{{QStringLiteral("event"), event}};
    // Without a recurrence the key is left out, so the entry looks like a single event instead of
    // one with an empty rule.
    if (!recurrence.isEmpty())
        entry.insert(QStringLiteral("recurrence"), recurrence);
    // Added last, so a key in extra replaces one set above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

// The fields of a stored extended record: slot, summary, start, end.
MotorolaCalendarEvent storedEvent(int slot, const QString& summary, const QString& date = QStringLiteral("03-04-2026"))
{
    // The 21 fields match the count that the extended writer produces. Dates are month-day-year,
    // so the default "03-04-2026" is 4 March. The start stands in fields 4 and 5, the end in 10
    // and 11.
    MotorolaCalendarEvent e;
    e.slot = slot;
    // The slot is held twice, as the key of the store and as the first field of the record, and
    // both must agree.
    e.fields = QStringList{QString::number(slot),
                           summary,
                           QStringLiteral("1"),
                           QStringLiteral("0"),
                           QStringLiteral("10:00"),
                           date,
                           QString(),
                           QStringLiteral("06:28"),
                           QStringLiteral("02-06-2088"),
                           QStringLiteral("0"),
                           QStringLiteral("11:00"),
                           date,
                           QString(),
                           QStringLiteral("3"),
                           QString(),
                           QString(),
                           QStringLiteral("501"),
                           QStringLiteral("0"),
                           QStringLiteral("0"),
                           QString(),
                           QStringLiteral("00-00-2000")};
    return e;
}

// The phone and the kit come from the base fixture. A test starts a phone, fills it with store(),
// and reads before it writes, since writing uses the free slots found by the last read.
class MotorolaCalendarTest : public MotorolaKitFixture<CalendarCallback> {
protected:
    // The character sets offered decide how texts travel, and the slot count decides which ranges
    // are read and how much room there is for new events.
    void start(const char* profile, QList<QByteArray> offered = {"GSM", "UCS2"}, int slots = 10)
    {
        startPhone(profile, [&](PhoneSession& s) {
            s.characterSet.offered = offered;
            s.motorolaCalendar.slotCount = slots;
        });
    }
    void store(const MotorolaCalendarEvent& event)
    {
        // Keyed by the event's own slot, so storing a second event with that slot replaces the
        // first.
        sim->modifySession([&](PhoneSession& s) { s.motorolaCalendar.events.insert(event.slot, event); });
    }
    std::optional<QVariantMap> read() { return readWith(&Kestrova::getCalendarEntries); }
    // The slots of a write's answers: a written event is answered with its
    // slot and the event as the phone holds it, a deletion with a word.
    static QVariantMap slotsOf(const QVariantMap& outcomes)
    {
        // Reduces the answers to what can be compared with constants. For example {"T-a": {"1":
        // event}} becomes {"T-a": "1"}, while {"0": "deleted"} stays as it is.
        QVariantMap slots;
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            slots.insert(it.key(), it.value().typeId() == QMetaType::QVariantMap ? QVariant(it.value().toMap().firstKey())
                                                                                 : it.value());
        return slots;
    }
    // Each event a write answered is the event the next read finds in its slot.
    void expectAnsweredAsRead(const QVariantMap& outcomes, const QVariantMap& events)
    {
        // The map passed as events must come from a read made after the write. Without that read
        // the comparison would say nothing about what the phone now holds.
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap) {
                EXPECT_EQ(it.value(), QStringLiteral("deleted")) << it.key().toStdString() << ": no event in the answer";
                continue;
            }
            // The answer is a map with a single pair, slot to event. The slot is used to look up
            // the event that was read, so a wrong slot fails here as well as a changed event.
            const QVariantMap answer = it.value().toMap();
            EXPECT_EQ(answer.first().toMap(), events.value(answer.firstKey()).toMap()) << it.key().toStdString();
        }
    }
    std::optional<QVariantMap> write(const QVariantMap& entries)
    {
        return writeWith(&Kestrova::writeCalendarEntries, entries);
    }
};

} // namespace

TEST_F(MotorolaCalendarTest, OpensReadsInBatchesAndClosesTheCalendar)
{
    // Both families read 100 slots, the first in batches of 50 and the second in batches of 25.
    // The second also sends at+mdbl=1 before at+msyn=1 and undoes it in the closing commands.
    const struct {
        const char* profile;
        QStringList session;
        QStringList ranges;
        // Each value is the last slot of the batch divided by the highest slot number: after slots
        // 0 to 49 of 100 that is 49 / 99, and the final batch gives exactly 1.
        QList<float> progress;
    } cases[] = {
        {"motorola",
         {QStringLiteral("at+cclk?"), QStringLiteral("at+mode=2"), QStringLiteral("at+msyn=1"),
          QStringLiteral("AT+CSCS?"), QStringLiteral("AT+CSCS=?"), QStringLiteral("AT+CSCS=\"UCS2\""),
          QStringLiteral("at+msyn=0"), QStringLiteral("at+mode=0"), QStringLiteral("AT+CSCS=\"GSM\"")},
         {QStringLiteral("AT+MDBR=0,49"), QStringLiteral("AT+MDBR=50,99")},
         {49.0f / 99.0f, 1.0f}},
        {"motorola2",
         {QStringLiteral("at+cclk?"), QStringLiteral("at+mode=2"), QStringLiteral("at+mdbl=1"),
          QStringLiteral("at+msyn=1"), QStringLiteral("AT+CSCS?"), QStringLiteral("AT+CSCS=?"),
          QStringLiteral("AT+CSCS=\"UCS2\""), QStringLiteral("at+mdbl=0"), QStringLiteral("at+msyn=0"),
          QStringLiteral("at+mode=0"), QStringLiteral("AT+CSCS=\"GSM\"")},
         {QStringLiteral("AT+MDBR=0,24"), QStringLiteral("AT+MDBR=25,49"), QStringLiteral("AT+MDBR=50,74"),
          QStringLiteral("AT+MDBR=75,99")},
         {24.0f / 99.0f, 49.0f / 99.0f, 74.0f / 99.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        CalendarZone zone("Europe/Berlin");
        callback = CalendarCallback();
        start(c.profile, {"GSM", "UCS2"}, 100);
        // Slot 60 lies outside the first batch in both families, so the event is found only if
        // reading goes on after an empty batch.
        MotorolaCalendarEvent stored = storedEvent(60, QStringLiteral("Dentist"));
        // The older record has ten fields and no end time of its own. The end is still expected at
        // 11:00, which is 60 minutes after the start.
        if (QLatin1String(c.profile) == QLatin1String("motorola2"))
            stored.fields = QStringList{QStringLiteral("60"), QStringLiteral("Dentist"), QStringLiteral("1"),
                                        QStringLiteral("0"),  QStringLiteral("10:00"),   QStringLiteral("03-04-2026"),
                                        QStringLiteral("60"), QStringLiteral("06:28"),   QStringLiteral("00-00-2000"),
                                        QStringLiteral("0")};
        store(stored);
        const std::optional<QVariantMap> events = read();
        ASSERT_TRUE(events.has_value());
        EXPECT_EQ(callback.readCodes, QList<int>{0});
        // The order counts: the character set is switched only after the calendar is opened, and
        // restored only after it is closed.
        EXPECT_EQ(linesStartingWith({"at+cclk", "at+mode", "at+mdbl", "at+msyn", "AT+CSCS"}), c.session);
        // The prefix also matches the lower-case question for the slot range, which has to come
        // first. It is taken off so that only the batch reads are left to compare.
        QStringList ranges = linesStartingWith({"AT+MDBR="});
        EXPECT_EQ(ranges.takeFirst(), QStringLiteral("at+mdbr=?"));
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(callback.progress, c.progress);
        // Empty slots leave no key behind; the 99 unused ones do not appear in the result.
        ASSERT_EQ(events->keys(), QStringList{QStringLiteral("60")});
        const QVariantMap event = events->value(QStringLiteral("60")).toMap().value(QStringLiteral("event")).toMap();
        EXPECT_EQ(event.value(QStringLiteral("summary")).toString(), QStringLiteral("Dentist"));
        EXPECT_EQ(event.value(QStringLiteral("start date")).toDateTime(), localAt(2026, 3, 4));
        EXPECT_EQ(event.value(QStringLiteral("end date")).toDateTime(), localAt(2026, 3, 4, 11));
        // The session is looked at after the read to see that the phone is back in its first
        // state: mode 0, calendar unlocked, GSM character set.
        const PhoneSession after = sim->session();
        EXPECT_EQ(after.motorola.mode, 0);
        EXPECT_FALSE(after.motorolaCalendar.locked);
        EXPECT_EQ(after.characterSet.current, QByteArray("GSM"));
        // The same kit serves the next pass, so it is stopped before another phone is started
        // under it.
        kit.fullStop();
    }
}

TEST_F(MotorolaCalendarTest, UnusableSlotCountsEndTheReadAtOnce)
{
    // One value far too large, one just above ten thousand, and two too small to leave a usable
    // slot, as the last slot is never used for events.
    for (int slots : {2147483647, 10001, 1, 0}) {
        SCOPED_TRACE(slots);
        callback = CalendarCallback();
        KitLogCapture log;
        start("motorola", {"GSM"}, slots);
        kit.getCalendarEntries();
        ASSERT_TRUE(wait([&] { return !callback.reads.isEmpty(); }));
        // No data at all, unlike the read of an empty but usable calendar, which succeeds with an
        // empty map.
        EXPECT_FALSE(callback.reads.first().has_value());
        EXPECT_EQ(callback.readCodes, QList<int>{-1});
        QStringList ranges = linesStartingWith({"AT+MDBR="});
        // The question for the range is the only calendar read sent: the count is judged before
        // any batch is asked for.
        EXPECT_EQ(ranges, QStringList{QStringLiteral("at+mdbr=?")});
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("; not read")));
        kit.fullStop();
    }
}

// Each event is written in the layout of the family, sent as it is, and read
// back by the matching parser.
TEST_F(MotorolaCalendarTest, RecordsAsWrittenAndReadBack)
{
    using kestrova::vendors::motorolacalendar::getLocalTimeZoneOnDate;
    const QString weekly = QStringLiteral("weekly");
    // A QVariant made from a QLatin1String holds a QString, so these lists compare equal to the
    // ones the parser builds.
    const auto days = [](std::initializer_list<const char*> names) {
        QVariantList list;
        for (const char* name : names)
            list.append(QLatin1String(name));
        return list;
    };
    // Field 9 holds the kind of repetition: 0 for none, 2 weekly, 3 monthly by weekday, 5 yearly
    // by weekday, while the older layout uses 4 for monthly by weekday. Field 3 is 1 with an alarm
    // and field 7 then holds its time. Field 13 depends on the event class, 5 for an anniversary
    // and 6 for a telephone call. Field 20 is the last day of the repetition, "00-00-2000" if
    // there is none.
    const struct {
        const char* name;
        const char* family;
        const char* zone;
        QVariantMap entry;
        // Fields of the record (index -> text) and keys of the event read back.
        QMap<int, QString> fields;
        // What comes back can hold more than was written. The parser adds interval 1 to each
        // repetition, gives the weekly rule a 0 in "bydayfreq" for each day, and takes "byMonth" 3
        // for the yearly rule from the March start.
        QVariantMap recurrence;
    } cases[] = {
        {"weekly Wednesday and Friday",
         "motorola",
         "Europe/Berlin",
         calendarEvent(
             QStringLiteral("Gym"), localAt(2026, 3, 4),
             {{QStringLiteral("frequency"), weekly}, {QStringLiteral("bydaydays"), days({"wednesday", "friday"})}}),
         {{9, QStringLiteral("2")}, {17, QStringLiteral("1")}, {18, QStringLiteral("80")}},
         {{QStringLiteral("frequency"), weekly},
          {QStringLiteral("interval"), 1},
          {QStringLiteral("bydaydays"), days({"wednesday", "friday"})},
          {QStringLiteral("bydayfreq"), QVariantList{0, 0}}}},
        {"monthly second Tuesday",
         "motorola",
         "Europe/Berlin",
         calendarEvent(QStringLiteral("Board"), localAt(2026, 3, 10),
                       {{QStringLiteral("frequency"), QStringLiteral("monthly")},
                        {QStringLiteral("bydaydays"), days({"tuesday"})},
                        {QStringLiteral("bydayfreq"), QVariantList{2}}}),
         {{9, QStringLiteral("3")}, {18, QStringLiteral("18")}},
         {{QStringLiteral("frequency"), QStringLiteral("monthly")},
          {QStringLiteral("interval"), 1},
          {QStringLiteral("bydaydays"), days({"tuesday"})},
          {QStringLiteral("bydayfreq"), QVariantList{2}}}},
        {"monthly second Tuesday, older layout",
         "motorola2",
         "Europe/Berlin",
         calendarEvent(QStringLiteral("Board"), localAt(2026, 3, 10),
                       {{QStringLiteral("frequency"), QStringLiteral("monthly")},
                        {QStringLiteral("bydaydays"), days({"tuesday"})},
                        {QStringLiteral("bydayfreq"), QVariantList{2}}}),
         {{9, QStringLiteral("4")}, {7, QStringLiteral("\"06:28\"")}, {8, QStringLiteral("\"00-00-2000\"")}},
         {{QStringLiteral("frequency"), QStringLiteral("monthly")},
          {QStringLiteral("interval"), 1},
          {QStringLiteral("bydaydays"), days({"tuesday"})},
          {QStringLiteral("bydayfreq"), QVariantList{2}}}},
        {"yearly second Tuesday of March",
         "motorola",
         "Europe/Berlin",
         calendarEvent(QStringLiteral("Fair"), localAt(2026, 3, 10),
                       {{QStringLiteral("frequency"), QStringLiteral("yearly")},
                        {QStringLiteral("bydaydays"), days({"tuesday"})},
                        {QStringLiteral("bydayfreq"), QVariantList{2}}}),
         {{9, QStringLiteral("5")}, {17, QStringLiteral("0")}, {18, QStringLiteral("18")}},
         {{QStringLiteral("frequency"), QStringLiteral("yearly")},
          {QStringLiteral("interval"), 1},
          {QStringLiteral("bydaydays"), days({"tuesday"})},
          {QStringLiteral("bydayfreq"), QVariantList{2}},
          {QStringLiteral("byMonth"), QVariantList{3}}}},
        {"no alarm, no repeat end, anniversary",
         "motorola",
         "Europe/Berlin",
         calendarEvent(QStringLiteral("Wedding"), localAt(2026, 6, 1),
                       {{QStringLiteral("frequency"), QStringLiteral("daily")}},
                       {{QStringLiteral("event-class"), QStringLiteral("Anniversary")}}),
         {{3, QStringLiteral("0")},
          {7, QStringLiteral("\"06:28\"")},
          {8, QStringLiteral("\"02-06-2088\"")},
          {13, QStringLiteral("5")},
          {16, QStringLiteral("501")},
          {20, QStringLiteral("\"00-00-2000\"")}},
         {{QStringLiteral("frequency"), QStringLiteral("daily")}, {QStringLiteral("interval"), 1}}},
        {"a past repeat end, telephone call",
         "motorola",
         "Europe/Berlin",
         calendarEvent(QStringLiteral("Call"), localAt(2020, 1, 6),
                       {{QStringLiteral("frequency"), QStringLiteral("daily")},
                        {QStringLiteral("until"), QDateTime(QDate(2020, 2, 1), QTime(23, 59, 59), Qt::LocalTime)}},
                       {{QStringLiteral("event-class"), QStringLiteral("telephone call")}}),
         {{13, QStringLiteral("6")}, {20, QStringLiteral("\"02-01-2020\"")}},
         {{QStringLiteral("frequency"), QStringLiteral("daily")},
          {QStringLiteral("interval"), 1},
          {QStringLiteral("until"), QDateTime(QDate(2020, 2, 1), QTime(23, 59, 59), Qt::LocalTime)}}},
        {"3:30 behind GMT",
         "motorola",
         "America/St_Johns",
         calendarEvent(QStringLiteral("Ferry"), localAt(2026, 1, 15, 8, 45), {},
                       {{QStringLiteral("DisplayAlarm"),
                         QVariantMap{{QStringLiteral("triggerdate"), localAt(2026, 1, 15, 8, 30)}}}}),
         {{3, QStringLiteral("1")},
          {4, QStringLiteral("\"08:45\"")},
          {7, QStringLiteral("\"08:30\"")},
          {9, QStringLiteral("0")}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the record is written and kept until it is parsed, so both directions use the
        // same zone.
        CalendarZone zone(c.zone);
        // No phone is involved: the engine only supplies the family and the character set that the
        // writer and the parsers work with.
        SLTCommDevice engine;
        engine.setFamily(QLatin1String(c.family));
        // With GSM the texts stay readable and quoted, which is why the expected times and dates
        // carry quotes.
        engine.setCurrentEncoding(QStringLiteral("GSM"));
        auto& commands = engine.extension<SLTCommDeviceMotorolaCalendarExt>();
        const bool older = QLatin1String(c.family) == QLatin1String("motorola2");
        // The slot is added to a copy, so that c.entry stays the untouched input for the
        // comparisons below.
        QVariantMap placed = c.entry;
        placed.insert(QStringLiteral("slot"), QStringLiteral("4"));
        const QString record = older ? commands.createOldMotorolaWriteStringForEntry(placed)
                                     : commands.createWriteStringForEntry(placed);
        // A plain split is enough only because no summary in the table contains a comma.
        const QStringList fields = record.split(QLatin1Char(','));
        // Must stop the test on a wrong count, since the expected fields are then fetched by
        // index, up to 20.
        ASSERT_EQ(fields.size(), older ? 10 : 21) << record.toStdString();
        for (auto it = c.fields.cbegin(); it != c.fields.cend(); ++it)
            EXPECT_EQ(fields.at(it.key()), it.value()) << "field " << it.key();
        // The writer gives the bare record while the parser takes a whole answer line, so the
        // phone's prefix is put in front.
        const QString line = QStringLiteral("+MDBR: ") + record;
        const std::optional<QVariantMap> back = older ? commands.parseOldMotorolaCalendarLine(line)
                                                      : commands.parseMotorolaCalendarLine(line);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->value(QStringLiteral("slot")).toString(), QStringLiteral("4"));
        EXPECT_EQ(back->value(QStringLiteral("recurrence")).toMap(), c.recurrence);
        const QVariantMap event = back->value(QStringLiteral("event")).toMap();
        const QVariantMap given = c.entry.value(QStringLiteral("event")).toMap();
        EXPECT_EQ(event.value(QStringLiteral("summary")), given.value(QStringLiteral("summary")));
        EXPECT_EQ(event.value(QStringLiteral("start date")).toDateTime(),
                  given.value(QStringLiteral("start date")).toDateTime());
        EXPECT_EQ(event.value(QStringLiteral("end date")).toDateTime(),
                  given.value(QStringLiteral("end date")).toDateTime());
        // The class comes back in lower case: "Anniversary" is read as "anniversary".
        if (c.entry.contains(QStringLiteral("event-class")))
            EXPECT_EQ(back->value(QStringLiteral("event-class")).toString(),
                      c.entry.value(QStringLiteral("event-class")).toString().toLower());
        // For the cases without an alarm both sides are invalid values and compare equal, so the
        // parser must not make up an alarm from the placeholder time "06:28".
        EXPECT_EQ(back->value(QStringLiteral("DisplayAlarm")), c.entry.value(QStringLiteral("DisplayAlarm")));
        // A zone with a half hour shows that the minutes of the offset are kept: 3:30 behind gives
        // "-0330".
        if (QLatin1String(c.zone) == QLatin1String("America/St_Johns"))
            EXPECT_EQ(getLocalTimeZoneOnDate(localAt(2026, 1, 15)), QStringLiteral("-0330"));
    }
}

TEST_F(MotorolaCalendarTest, MonthWeekdayValuesAndAllDayEventsAsRead)
{
    // This zone is well away from UTC, so an all-day date treated as local time would be off by
    // 3:30 hours.
    CalendarZone zone("America/St_Johns");
    SLTCommDevice engine;
    engine.setFamily(QStringLiteral("motorola"));
    engine.setCurrentEncoding(QStringLiteral("GSM"));
    auto& commands = engine.extension<SLTCommDeviceMotorolaCalendarExt>();
    // The three values fit weekday * 8 + week, with Sunday as 0: 18 = 2 * 8 + 2 is the second
    // Tuesday, 3 = 0 * 8 + 3 the third Sunday, and 53 = 6 * 8 + 5 the fifth Saturday.
    const struct {
        int value;
        const char* day;
        int week;
    } values[] = {{18, "tuesday", 2}, {3, "sunday", 3}, {53, "saturday", 5}};
    for (const auto& v : values) {
        // The value goes into field 18 of a record whose field 9 is 3, the monthly repetition by
        // weekday.
        const QString line = QStringLiteral("+MDBR: 1,\"M\",1,0,\"10:00\",\"03-10-2026\",,\"06:28\",\"02-06-2088\",3,"
                                            "\"11:00\",\"03-10-2026\",\"\",0,,,501,1,%1,,\"00-00-2000\"")
                                 .arg(v.value);
        const QVariantMap recurrence =
            commands.parseMotorolaCalendarLine(line)->value(QStringLiteral("recurrence")).toMap();
        EXPECT_EQ(recurrence.value(QStringLiteral("bydaydays")).toList(), QVariantList{QLatin1String(v.day)})
            << v.value;
        EXPECT_EQ(recurrence.value(QStringLiteral("bydayfreq")).toList(), QVariantList{v.week}) << v.value;
    }
    // An all-day event goes out at 00:00 and comes back in the zone "0".
    QVariantMap entry = calendarEvent(QStringLiteral("Holiday"), QDateTime(QDate(2026, 1, 15), QTime(0, 0), Qt::UTC));
    // value() returns a copy, so the changed event has to be inserted into the entry again.
    QVariantMap event = entry.value(QStringLiteral("event")).toMap();
    event.insert(QStringLiteral("all day"), true);
    // The end is midnight of the following day: a holiday on 15 January runs to 00:00 on the 16th.
    event.insert(QStringLiteral("end date"), QDateTime(QDate(2026, 1, 16), QTime(0, 0), Qt::UTC));
    entry.insert(QStringLiteral("event"), event);
    const QString record = commands.createWriteStringForEntry(entry);
    const QStringList fields = record.split(QLatin1Char(','));
    // Field 2 is 0 for an all-day event, where the timed records above have 1. The date stays the
    // 15th, with no shift into the local zone.
    EXPECT_EQ(fields.mid(2, 4),
              (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("\"00:00\""),
                           QStringLiteral("\"01-15-2026\"")}));
    // The entry was given no slot, so the 2 is joined directly to the front of the record to fill
    // that place.
    const QVariantMap back =
        commands.parseMotorolaCalendarLine(QStringLiteral("+MDBR: 2") + record)->value(QStringLiteral("event")).toMap();
    EXPECT_EQ(back.value(QStringLiteral("all day")), QVariant(true));
    // Date times compare as instants, whatever zone they are given in. The offset is therefore
    // checked separately, to see that the date comes back in UTC and not as the same moment in
    // local time.
    EXPECT_EQ(back.value(QStringLiteral("start date")).toDateTime().offsetFromUtc(), 0);
    EXPECT_EQ(back.value(QStringLiteral("start date")).toDateTime(),
              event.value(QStringLiteral("start date")).toDateTime());
    EXPECT_EQ(back.value(QStringLiteral("end date")).toDateTime(),
              event.value(QStringLiteral("end date")).toDateTime());
}

TEST_F(MotorolaCalendarTest, UnusableRecordsAreSkippedAndTheReadGoesOn)
{
    CalendarZone zone("Europe/Berlin");
    KitLogCapture log;
    start("motorola", {"GSM"});
    // A good record in front of the bad ones shows that they cost nothing but themselves.
    store(storedEvent(1, QStringLiteral("Kept")));
    // Three ways for a record to be unusable: too few fields, a time and date out of range (25:99
    // and month 13, day 45), and a slot that is not a number.
    sim->modifySession([](PhoneSession& s) {
        s.motorolaCalendar.rawRecords.insert(2, "+MDBR: 2,\"Short\",1,0,\"10:00\"");
        s.motorolaCalendar.rawRecords.insert(
            3,
            "+MDBR: "
            "3,\"Bad\",1,0,\"25:99\",\"13-45-2026\",,\"06:28\",\"02-06-2088\",0,\"11:00\",\"03-04-2026\",\"\",0,,,"
            "501,0,0,,\"00-00-2000\"");
        s.motorolaCalendar.rawRecords.insert(4, "+MDBR: x,\"NoSlot\"");
    });
    const std::optional<QVariantMap> events = read();
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->keys(), QStringList{QStringLiteral("1")});
    // Skipped records do not make the read a failure; they only show in the log, one line for
    // each.
    EXPECT_EQ(callback.readCodes, QList<int>{0});
    EXPECT_EQ(log.lines().filter(QStringLiteral("record skipped")).size(), 3);
}

// Texts that hold the separator, a quote, a line break or "@" come back as
// one field each in both sets the kit chooses.
TEST_F(MotorolaCalendarTest, TextsComeBackWholeInEverySet)
{
    CalendarZone zone("Europe/Berlin");
    // The first pass offers GSM twice, so the kit has nothing else to choose. The second pass
    // offers UCS2 as well, and the kit takes it.
    for (const QByteArray& set : {QByteArray("GSM"), QByteArray("UCS2")}) {
        SCOPED_TRACE(set.toStdString());
        callback = CalendarCallback();
        start("motorola", {"GSM", set});
        // The write below needs the free slots that this read finds.
        ASSERT_TRUE(read().has_value());
        QVariantMap withTexts = calendarEvent(QStringLiteral("Lunch, 1pm"), localAt(2026, 3, 4));
        QVariantMap event = withTexts.value(QStringLiteral("event")).toMap();
        // A quote and a line break are the hard cases: in a quoted text the first would end the
        // field and the second would end the command.
        event.insert(QStringLiteral("location"), QStringLiteral("Caf\u00e9 \"Zum\"\r\nHof"));
        event.insert(QStringLiteral("description"), QStringLiteral("mail anna@example.org"));
        withTexts.insert(QStringLiteral("event"), event);
        const std::optional<QVariantMap> outcomes = write(
            {{QStringLiteral("T-1"), withTexts},
             {QStringLiteral("T-2"), calendarEvent(QStringLiteral("@home"), localAt(2026, 3, 5))}});
        ASSERT_TRUE(outcomes.has_value());
        // New events are placed in the lowest free slots in the order of their keys.
        EXPECT_EQ(
            slotsOf(*outcomes),
            (QVariantMap{{QStringLiteral("T-1"), QStringLiteral("0")}, {QStringLiteral("T-2"), QStringLiteral("1")}}));
        // One command for each event, so the line break in the location did not split the first
        // one.
        EXPECT_EQ(linesStartingWith({"at+mdbw="}).size(), 2);
        const std::optional<QVariantMap> events = read();
        ASSERT_TRUE(events.has_value());
        // Checked against the phone's version of the event, so in the GSM pass the answer must
        // already hold the replaced quotes and line breaks.
        expectAnsweredAsRead(*outcomes, *events);
        const QVariantMap first = events->value(QStringLiteral("0")).toMap().value(QStringLiteral("event")).toMap();
        EXPECT_EQ(first.value(QStringLiteral("summary")).toString(), QStringLiteral("Lunch, 1pm"));
        // Hex digits carry any text; a quoted text has its quotes and line
        // breaks replaced.
        EXPECT_EQ(first.value(QStringLiteral("location")).toString(),
                  set == "UCS2" ? QStringLiteral("Caf\u00e9 \"Zum\"\r\nHof") : QStringLiteral("Caf\u00e9 'Zum'  Hof"));
        EXPECT_EQ(first.value(QStringLiteral("description")).toString(), QStringLiteral("mail anna@example.org"));
        // A text that begins with "@" is covered in both sets too, because the character is coded
        // differently in them.
        const QVariantMap second = events->value(QStringLiteral("1")).toMap().value(QStringLiteral("event")).toMap();
        EXPECT_EQ(second.value(QStringLiteral("summary")).toString(), QStringLiteral("@home"));
        kit.fullStop();
    }
}

TEST_F(MotorolaCalendarTest, WritesUseTheFreeSlotsOfTheLastRead)
{
    CalendarZone zone("Europe/Berlin");
    // Four slots, 0 to 3, of which the last is not used; with 0 and 2 taken, only slot 1 is free
    // at first.
    start("motorola", {"GSM"}, 4);
    for (int slot : {0, 2})
        store(storedEvent(slot, QStringLiteral("Old %1").arg(slot)));
    ASSERT_TRUE(read().has_value());
    // Free: 1 (slot 3, the last one, never is). Deleting 0 puts it behind 1.
    const QVariantMap changed = calendarEvent(QStringLiteral("Moved"), localAt(2026, 5, 1));
    // The entries are handled in key order. Deleting 0 makes the free list 1, 0; the change to 2
    // stays in its slot; T-a takes 1 and T-b takes 0. Nothing is left for T-c, which is missing
    // from the answers although the write still ends with code 0.
    const std::optional<QVariantMap> outcomes = write(
        {{QStringLiteral("0"), QVariantMap()},
         {QStringLiteral("2"), changed},
         {QStringLiteral("T-a"), calendarEvent(QStringLiteral("New A"), localAt(2026, 5, 2))},
         {QStringLiteral("T-b"), calendarEvent(QStringLiteral("New B"), localAt(2026, 5, 3))},
         {QStringLiteral("T-c"), calendarEvent(QStringLiteral("New C"), localAt(2026, 5, 4))}});
    ASSERT_TRUE(outcomes.has_value());
    EXPECT_EQ(callback.writeCodes, QList<int>{0});
    EXPECT_EQ(slotsOf(*outcomes),
              (QVariantMap{{QStringLiteral("0"), QStringLiteral("deleted")},
                           {QStringLiteral("2"), QStringLiteral("2")},
                           {QStringLiteral("T-a"), QStringLiteral("1")},
                           {QStringLiteral("T-b"), QStringLiteral("0")}}));
    // Progress is reported as each entry begins, as its index divided by the count: 0 / 5 to 4 /
    // 5. Only the last five values belong to the write, since the read before it reported as well.
    EXPECT_EQ(callback.progress.mid(callback.progress.size() - 5), (QList<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f}));
    const PhoneSession after = sim->session();
    // Slot 0 is in use again, by New B, although its old event was deleted in the same write.
    EXPECT_EQ(after.motorolaCalendar.events.keys(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(after.motorolaCalendar.events.value(0).fields.at(1), QStringLiteral("New B"));
    EXPECT_EQ(after.motorolaCalendar.events.value(2).fields.at(1), QStringLiteral("Moved"));
    // A deletion has a command of its own, at+mdbwe, and was sent once, for slot 0.
    EXPECT_TRUE(linesStartingWith({"at+mdbwe=0,0,0"}).size() == 1);
    const std::optional<QVariantMap> events = read();
    ASSERT_TRUE(events.has_value());
    expectAnsweredAsRead(*outcomes, *events);
}

TEST_F(MotorolaCalendarTest, ARefusedWriteKeepsItsSlotFree)
{
    CalendarZone zone("Europe/Berlin");
    KitLogCapture log;
    // Slots 0 and 1 are free, 2 is taken, and 3 is the last one, which is not used.
    start("motorola", {"GSM"}, 4);
    store(storedEvent(2, QStringLiteral("Old")));
    ASSERT_TRUE(read().has_value());
    // Set after the read, so that the refusal falls on the first write command, the change of slot
    // 2.
    sim->modifySession([](PhoneSession& s) { s.motorolaCalendar.refusedWrites = 1; });
    // The refused change leaves slot 2 occupied, so T-1 and T-2 get 0 and 1 and T-3 finds no room.
    // The last key holds a carriage return and its entry has no event.
    const std::optional<QVariantMap> outcomes = write(
        {{QStringLiteral("2"), calendarEvent(QStringLiteral("Refused"), localAt(2026, 5, 1))},
         {QStringLiteral("T-1"), calendarEvent(QStringLiteral("First"), localAt(2026, 5, 2))},
         {QStringLiteral("T-2"), calendarEvent(QStringLiteral("Second"), localAt(2026, 5, 3))},
         {QStringLiteral("T-3"), calendarEvent(QStringLiteral("No room"), localAt(2026, 5, 4))},
         {QStringLiteral("bad\r"), QVariantMap{{QStringLiteral("x"), 1}}}});
    ASSERT_TRUE(outcomes.has_value());
    // Refused, unplaced and unusable entries are simply absent from the answers; the code stays 0.
    EXPECT_EQ(callback.writeCodes, QList<int>{0});
    EXPECT_EQ(
        slotsOf(*outcomes),
        (QVariantMap{{QStringLiteral("T-1"), QStringLiteral("0")}, {QStringLiteral("T-2"), QStringLiteral("1")}}));
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("no free slot for T-3")));
    EXPECT_EQ(sim->session().motorolaCalendar.events.value(2).fields.at(1), QStringLiteral("Old"));
    // The key with the carriage return must not reach the line, where it would end a command
    // early.
    EXPECT_EQ(linesStartingWith({"at+mdbw"}).filter(QStringLiteral("bad")), QStringList());

    // A new event refused by the phone leaves its slot to the next one.
    kit.fullStop();
    callback = CalendarCallback();
    // With three slots, 0 and 1 are free.
    start("motorola", {"GSM"}, 3);
    ASSERT_TRUE(read().has_value());
    sim->modifySession([](PhoneSession& s) { s.motorolaCalendar.refusedWrites = 1; });
    const std::optional<QVariantMap> retried = write(
        {{QStringLiteral("T-1"), calendarEvent(QStringLiteral("Refused"), localAt(2026, 5, 1))},
         {QStringLiteral("T-2"), calendarEvent(QStringLiteral("Taken"), localAt(2026, 5, 2))}});
    ASSERT_TRUE(retried.has_value());
    // T-1 tried slot 0 and was refused, so the slot was still free for T-2. Had it been used up,
    // T-2 would have been given 1.
    EXPECT_EQ(slotsOf(*retried), (QVariantMap{{QStringLiteral("T-2"), QStringLiteral("0")}}));
    // Both attempts were sent: the refused event is not tried again.
    EXPECT_EQ(linesStartingWith({"at+mdbw="}).size(), 2);
}

TEST_F(MotorolaCalendarTest, ALostLinkEndsTheWriteWithWhatWasDone)
{
    CalendarZone zone("Europe/Berlin");
    start("motorola", {"GSM"}, 10);
    store(storedEvent(3, QStringLiteral("A")));
    store(storedEvent(4, QStringLiteral("B")));
    ASSERT_TRUE(read().has_value());
    // Drops the commands of the read, so that the counts below start from this write.
    sim->clearReceived();
    // The phone still takes the command but its answer is held back, which lets the test stop the
    // write at a known point.
    sim->holdAnswersTo("+MDBWE");
    // Called on the kit directly, because the test has to act while the write is still running.
    kit.writeCalendarEntries({{QStringLiteral("3"), QVariantMap()}, {QStringLiteral("4"), QVariantMap()}});
    {
        // Until the link goes, virtual time runs no faster than real time, so
        // on a busy machine the session's time limit cannot run out before
        // the phone's own thread has taken a command or sent its answer.
        testing_support::OutsideInputScope patient{0.5};
        ASSERT_TRUE(wait([&] { return linesStartingWith({"at+mdbwe"}).size() == 1; }));
        // The first deletion gets its answer, and holding again keeps back the answer to the
        // second.
        sim->releaseHeldAnswers();
        sim->holdAnswersTo("+MDBWE");
        ASSERT_TRUE(wait([&] { return linesStartingWith({"at+mdbwe"}).size() == 2; }));
    }
    // The link goes while slot 4's deletion has been sent but not answered.
    sim->stop();
    ASSERT_TRUE(wait([&] { return !callback.writes.isEmpty(); }));
    EXPECT_EQ(callback.writeCodes, QList<int>{-2});
    // A lost link still delivers data along with the error code. Only the answered deletion is
    // listed; slot 4 is left out, because without an answer the kit cannot know what became of it.
    EXPECT_EQ(callback.writes.first(), (QVariantMap{{QStringLiteral("3"), QStringLiteral("deleted")}}));
}
