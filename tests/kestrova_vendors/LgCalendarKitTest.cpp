// The LG calendar and tasks through the organizer kit against the simulated
// phone, over a pseudo-terminal and over RFCOMM (simulated Bluetooth).
#include "CoreTestSupport.h"
#include "SimulatedBluetoothPhone.h"
#include "VirtualTime.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/KestrovaLgCalendarExt.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "kestrova/vendors/VendorChains.h"

#include "LgCalendar.h"
#include "PhoneSimulator.h"

#include <gtest/gtest.h>

#include <ctime>

using coretest::hex;
using coretest::KitLogCapture;
using phonesim::LgCalendar;
using phonesim::LgPort;
using platform::BluetoothStack;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// Doubles as the address the simulated phone is shared under and the one the kit is told to reach,
// so both uses have to stay the same string.
const QString kCalendarPhone = QStringLiteral("00:1c:62:aa:bb:cd");

// Holds the arguments of one finished callback. An empty data means the kit handed over none. The
// code starts at 1, which no test here expects (they look for 0, -1 and -7), so an outcome that
// never came cannot pass for a result.
struct CalendarOutcome {
    std::optional<QVariantMap> data;
    int code = 1;
};

// Collects what the kit reports, one list per kind of callback. The kit holds a pointer to the
// fixture's cb, so tests clear it by assigning a fresh value in place, which also drops any abort
// still armed.
struct LgCalendarCallback : organizerKitAsync {
    QList<CalendarOutcome> reads;
    QList<CalendarOutcome> taskReads;
    QList<CalendarOutcome> writes;
    QList<float> progress;
    Kestrova* abortOnProgress = nullptr;
    void organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& d, int c) override
    {
        reads.append({d, c});
    }
    void organizerKitTasksRead(Kestrova*, const std::optional<QVariantMap>& d, int c) override
    {
        taskReads.append({d, c});
    }
    void organizerKitCalendarEntriesWritten(Kestrova*, const std::optional<QVariantMap>& d, int c) override
    {
        writes.append({d, c});
    }
    void organizerKitCalendarActionDone(Kestrova*, float p) override
    {
        progress.append(p);
        // Fires only strictly between 0 and 1, while the action is under way. The pointer is
        // cleared before the abort is called, so later progress, even from within that call, does
        // not abort a second time.
        if (abortOnProgress && p > 0.0f && p < 1.0f)
            std::exchange(abortOnProgress, nullptr)->abortActionAsync();
    }
    void organizerKitTasksActionDone(Kestrova*, float p) override { progress.append(p); }
};

// Builds a one-hour event in April 2024, in the nested form the kit both takes and returns, so the
// same value can be stored and then compared. The times are local and depend on the zone that
// SetUp fixes. The day must lie between 1 and 30.
QVariantMap calendarKitEvent(const char* summary, int day, int hour)
{
    const QDateTime start(QDate(2024, 4, day), QTime(hour, 0));
    return {{QStringLiteral("event"),
             QVariantMap{{QStringLiteral("summary"), QLatin1String(summary)},
                         {QStringLiteral("start date"), start},
                         {QStringLiteral("end date"), start.addSecs(3600)}}}};
}

// Builds a task that can be compared after a trip through the phone. The priorities compared that
// way are 5 and 9, which come back unchanged.
QVariantMap calendarKitTask(const char* summary, int priority)
{
    return {{QStringLiteral("task"),
             QVariantMap{{QStringLiteral("summary"), QLatin1String(summary)},
                         {QStringLiteral("priority"), priority},
                         {QStringLiteral("status"), QStringLiteral("processing")}}}};
}

// Joins one simulated phone and one kit. A test calls connect, fills the phone's slots, then
// starts an action and waits for its callback. Tests that go through several cases call connect
// again and clear cb in between, since the waiting helpers expect an empty list.
class LgCalendarKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestrova::vendors::registerVendorChains();
        _oldZone = qgetenv("TZ");
        // A fixed zone makes the local event times convert alike on every machine. tzset makes the
        // C library take up the changed variable.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override
    {
        // The kit goes before the phone it talks to. It must also go before cb: members are
        // destroyed in reverse order of declaration, so cb would otherwise be gone while the kit
        // still pointed to it.
        kit.reset();
        sim.reset();
        BluetoothStack::setShared(nullptr);
        // A null value means TZ was not set at all, which is restored by removing it. Setting it
        // to an empty string would be a different state.
        if (_oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", _oldZone);
        tzset();
    }

    // Prepares a phone and a kit that match. The profile selects the simulated model and must be a
    // known name, as the result is dereferenced at once. The family selects the kit's protocol and
    // is spelled separately: the profile lggd900 goes with the family lgGD900.
    void connect(const char* profile, const char* family, bool rfcomm = false)
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(profile)));
        kit = std::make_unique<Kestrova>();
        kit->setCallback(&cb);
        kit->setFamily(QLatin1String(family));
        // Over Bluetooth the kit finds the phone by its address. Over the pseudo-terminal the
        // simulator has to be started first, because only then is its slave path used as the kit's
        // file name.
        if (rfcomm) {
            shareAsBluetoothPhone(*sim, QLatin1String(profile), kCalendarPhone);
            kit->setAddressString(kCalendarPhone);
        } else {
            ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
            kit->setFilename(sim->slavePath());
        }
    }
    // Puts an event straight into a slot without a kit action. The kit's own encoder makes the
    // record, ten header bytes go in front, and the simulator turns that write command into the
    // body it stores. The length at bytes 6 and 7 stays zero, as the command is never sent. A slot
    // already in use is overwritten.
    void storeEvent(int slot, const QVariantMap& entry)
    {
        const QByteArray command = hex("FF 12 83 00 00 00 00 00 FF 03")
            + kestrova::lg::lgViewtyCalendarCreateRawDataForDict(entry, 1);
        sim->modifyLgCalendar(
            [&](LgCalendar& c) { c.events.insert(slot, c.bodyFromWrite(LgCalendar::kCalendar, command)); });
    }
    // Works like storeEvent, with 13 instead of 12 as the second header byte and the task encoder.
    // Events and tasks have separate slot tables, so both may use the same number.
    void storeTask(int slot, const QVariantMap& entry)
    {
        const QByteArray command = hex("FF 13 83 00 00 00 00 00 FF 03")
            + kestrova::lg::lgViewtyTaskCreateRawDataForDict(entry, 1);
        sim->modifyLgCalendar(
            [&](LgCalendar& c) { c.tasks.insert(slot, c.bodyFromWrite(LgCalendar::kTasks, command)); });
    }
    // Starts an action and returns its single outcome. The list must be empty beforehand, or the
    // wait would end at once on an old entry. If nothing arrives in time, value(0) gives a default
    // outcome with code 1 instead of failing on the index.
    template <typename Start>
    CalendarOutcome await(QList<CalendarOutcome>& list, Start start)
    {
        start();
        EXPECT_TRUE(runUntil([&] { return !list.isEmpty(); }, 120.0, 0.05));
        // The condition never holds, so this lets the loop run on for the full 0.3 seconds. A
        // second callback for the same action would arrive here and break the size check below.
        runUntil([] { return false; }, 0.3, 0.05);
        EXPECT_EQ(list.size(), 1);
        return list.value(0);
    }
    CalendarOutcome readCalendar()
    {
        return await(cb.reads, [&] { kit->getCalendarEntries(); });
    }
    CalendarOutcome readTasks()
    {
        return await(cb.taskReads, [&] { kit->getTasks(); });
    }
    CalendarOutcome write(const QVariantMap& list)
    {
        return await(cb.writes, [&] { kit->writeCalendarEntries(list); });
    }
    // The calendar and tasks commands the phone received.
    QList<QByteArray> organizerCommands() const { return sim->lgCalendar().commands; }

    OutsideInputScope outside;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<Kestrova> kit;
    LgCalendarCallback cb;

private:
    QByteArray _oldZone;
};

} // namespace

TEST_F(LgCalendarKitTest, ReadsEventsAndTasksPerFamilyAndLink)
{
    const struct {
        const char* profile;
        const char* family;
        bool rfcomm;
    } cases[] = {
        {"lg", "lg", false},  {"lg2", "lg2", false}, {"lg3", "lg3", false},         {"lg", "lg", true},
        {"lg2", "lg2", true}, {"lg3", "lg3", true},  {"lggd900", "lgGD900", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.rfcomm ? " rfcomm" : " tty"));
        cb = LgCalendarCallback();
        connect(c.profile, c.family, c.rfcomm);
        storeEvent(3, calendarKitEvent("Dentist", 2, 9));
        storeEvent(12, calendarKitEvent("Lunch", 5, 12));
        storeTask(4, calendarKitTask("Call", 5));
        const CalendarOutcome events = readCalendar();
        ASSERT_TRUE(events.data);
        EXPECT_EQ(events.code, 0);
        // Keys are the slot number plus the kind, so the gap between 3 and 12 shows that slots are
        // kept and not renumbered.
        EXPECT_EQ(*events.data,
                  (QVariantMap{{QStringLiteral("3-E"), calendarKitEvent("Dentist", 2, 9)},
                               {QStringLiteral("12-E"), calendarKitEvent("Lunch", 5, 12)}}));
        const CalendarOutcome tasks = readTasks();
        ASSERT_TRUE(tasks.data);
        EXPECT_EQ(tasks.code, 0);
        EXPECT_EQ(*tasks.data, (QVariantMap{{QStringLiteral("4-T"), calendarKitTask("Call", 5)}}));
        // TearDown runs once per test, not per case, so each round takes down its own kit, phone
        // and shared Bluetooth stack before the next connect.
        kit.reset();
        sim.reset();
        BluetoothStack::setShared(nullptr);
    }
}

// An event whose record does not decode is still an entry of the phone: the
// listing names its slot as unreadable rather than leaving it out (a caller
// would take it for deleted).
TEST_F(LgCalendarKitTest, AnEventThatDoesNotDecodeIsListedAsUnreadableUnderItsSlot)
{
    KitLogCapture log;
    connect("lg", "lg");
    storeEvent(3, calendarKitEvent("Dentist", 2, 9));
    storeEvent(7, calendarKitEvent("Broken", 3, 9));
    storeEvent(12, calendarKitEvent("Lunch", 5, 12));
    // Slot 7 stays occupied but its body is cut to 20 bytes, too few to decode.
    sim->modifyLgCalendar([](LgCalendar& c) { c.events[7] = c.events[7].left(20); });
    const CalendarOutcome events = readCalendar();
    ASSERT_TRUE(events.data);
    EXPECT_EQ(events.code, 0);
    // The map sorts its keys as text, which puts 12-E before 3-E.
    EXPECT_EQ(events.data->keys(), (QStringList{"12-E", "3-E", "7-E"}));
    EXPECT_EQ(events.data->value(QStringLiteral("3-E")), calendarKitEvent("Dentist", 2, 9));
    EXPECT_EQ(events.data->value(QStringLiteral("7-E")).toMap().keys(),
              QStringList{QLatin1String(kestrova::kit::kUnreadableEntryKey)});
    EXPECT_TRUE(log.lines().join(u'\n').contains(QLatin1String("LG calendar: an entry could not be read")));
}

TEST_F(LgCalendarKitTest, ThirtyEventsReportProgressBeforeEachStep)
{
    connect("lg", "lg");
    // The day stays between 1 and 28: slot 27 gives 28, slot 28 gives 1 and slot 30 gives 3.
    for (int slot = 1; slot <= 30; ++slot)
        storeEvent(slot, calendarKitEvent("E", 1 + slot % 28, 8));
    const CalendarOutcome outcome = readCalendar();
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.data->size(), 30);
    // Read and acknowledge per entry, the prepare and the last acknowledge:
    // n / (n + 10) twice for every n below 30, once for 30, then 1.0.
    QList<float> expected;
    // The inner loop starts at 1 for the first and last n and so runs once there, twice elsewhere:
    // 1 + 2 * 29 + 1 = 60 values. The last is 30 / 40 = 0.75. With the 0.0 put in front and the
    // closing 1.0 the list has 62 values. The division is done in float because the lists are
    // compared exactly.
    for (int n = 0; n <= 30; ++n)
        for (int i = n == 0 || n == 30 ? 1 : 0; i < 2; ++i)
            expected.append(float(n) / float(n + 10));
    expected.insert(0, 0.0f);
    expected.append(1.0f);
    EXPECT_EQ(cb.progress, expected);

    const QList<QByteArray> commands = organizerCommands();
    ASSERT_GE(commands.size(), 3);
    // Leaves out byte 3, the running number, whose starting value is not fixed. That is why the
    // patterns below have 17 bytes while their length field says 12 hex, or 18.
    const auto shape = [](const QByteArray& c) { return QByteArray(c.left(3) + c.mid(4)); };
    EXPECT_EQ(shape(commands[0]), hex("FF 12 91 00 00 12 00 FF 11 01 12 00 00 00 00 00 00"));
    EXPECT_EQ(shape(commands[1]), hex("FF 12 93 00 00 12 00 FF 13 02 12 00 00 00 00 00 00"));
    EXPECT_EQ(shape(commands[2]), hex("FF 12 92 00 00 12 00 FF 12 03 12 00 00 00 00 00 00"));
    EXPECT_EQ(quint8(commands[1][3]), quint8(commands[0][3]) + 1);
}

TEST_F(LgCalendarKitTest, WritesNewReplacedAndDeletedEventsAndTasks)
{
    // The third value is the calendar's model byte, which is its own per family: the lgGD900 has 8
    // here but 4 for the phonebook.
    for (const auto& [profile, family, model] : {std::tuple{"lg", "lg", 2}, std::tuple{"lggd900", "lgGD900", 8}}) {
        SCOPED_TRACE(family);
        cb = LgCalendarCallback();
        connect(profile, family);
        storeEvent(3, calendarKitEvent("Old", 2, 9));
        storeEvent(5, calendarKitEvent("Keep", 3, 9));
        storeTask(8, calendarKitTask("Gone", 1));
        KitLogCapture log;
        // Covers each kind of key: T- with a number for a new entry, a slot key with content for a
        // replacement, and a slot key with an empty map for a deletion. Slot 9 holds no event, and
        // x is not a number.
        const QVariantMap list{
            {QStringLiteral("T-1"), calendarKitEvent("New", 7, 10)},
            {QStringLiteral("T-2"), calendarKitTask("Todo", 9)},
            {QStringLiteral("3-E"), calendarKitEvent("Changed", 2, 11)},
            {QStringLiteral("8-T"), QVariantMap()},
            {QStringLiteral("9-E"), QVariantMap()},
            {QStringLiteral("x-E"), calendarKitEvent("Nowhere", 1, 1)},
        };
        const CalendarOutcome outcome = write(list);
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.code, 0);
        // New entries are answered under the key the phone gave them, here the first free slot 1
        // in either table. The empty slot 9 and the unusable key x-E get no answer, and neither
        // turns the whole write into a failure.
        EXPECT_EQ(*outcome.data,
                  (QVariantMap{{QStringLiteral("T-1"), QVariantMap{{QStringLiteral("1-E"), list.value("T-1")}}},
                               {QStringLiteral("T-2"), QVariantMap{{QStringLiteral("1-T"), list.value("T-2")}}},
                               {QStringLiteral("3-E"), QVariantMap{{QStringLiteral("3-E"), list.value("3-E")}}},
                               {QStringLiteral("8-T"), QStringLiteral("deleted")}}));
        EXPECT_TRUE(log.contains(QStringLiteral("LG calendar: key x-E names no slot; entry left alone")));
        const LgCalendar phone = sim->lgCalendar();
        EXPECT_EQ(phone.events.keys(), (QList<int>{1, 3, 5}));
        EXPECT_EQ(phone.tasks.keys(), (QList<int>{1}));
        // The replacement carries the slot and the model byte in its prefix.
        QByteArray replace;
        // Command 84 is the replacement. Only 3-E asks for one, so the loop finds a single match.
        for (const QByteArray& c : phone.commands)
            if (quint8(c[2]) == 0x84)
                replace = c;
        ASSERT_GE(replace.size(), 18);
        // Byte 10 is copied from the frame itself because its value is not fixed. The 03 00 at the
        // end is slot 3, low byte first.
        EXPECT_EQ(replace.mid(8, 6), hex("FF 04") + char(replace[10]) + hex("12 03 00"));
        EXPECT_EQ(quint8(replace[15]), model);
        // Byte 16 counts what follows the first ten bytes, cut to one byte: a frame of 300 bytes
        // would give 290 & 0xFF = 34. The length at byte 6 has two bytes and counts the whole
        // frame.
        EXPECT_EQ(quint8(replace[16]), (replace.size() - 10) & 0xFF);
        EXPECT_EQ(kestrova::lg::readLe16(replace, 6), replace.size());
        kit.reset();
        sim.reset();
    }
}

// A task is answered as the phone holds it, not as it was written: the next
// read finds it unchanged though the record keeps less (a priority of its
// own three, a due day without its time).
TEST_F(LgCalendarKitTest, ATaskWriteIsAnsweredWithTheTaskAsThePhoneHoldsIt)
{
    connect("lg", "lg");
    const QVariantMap list{
        {QStringLiteral("T-1"), QVariantMap{{QStringLiteral("task"), QVariantMap{{QStringLiteral("summary"), "Plain"}}}}},
        {QStringLiteral("T-2"),
         QVariantMap{{QStringLiteral("task"),
                      QVariantMap{{QStringLiteral("summary"), "Due at four"},
                                  {QStringLiteral("due date"), QDateTime(QDate(2030, 5, 6), QTime(16, 0))},
                                  {QStringLiteral("priority"), 7},
                                  {QStringLiteral("status"), QStringLiteral("completed")}}}}},
    };
    const CalendarOutcome outcome = write(list);
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(outcome.code, 0);
    cb = LgCalendarCallback();
    const CalendarOutcome tasks = readTasks();
    ASSERT_TRUE(tasks.data);
    ASSERT_EQ(tasks.data->size(), 2);
    for (const QString& key : list.keys()) {
        SCOPED_TRACE(key.toStdString());
        const QVariantMap answer = outcome.data->value(key).toMap();
        // The answer's only key is the slot key given by the phone, which leads to the same task
        // in the later read.
        ASSERT_EQ(answer.size(), 1);
        ASSERT_TRUE(tasks.data->contains(answer.firstKey())) << answer.firstKey().toStdString();
        EXPECT_EQ(answer.first(), tasks.data->value(answer.firstKey()));
        // Without this check, an answer that merely echoed the input could go unnoticed if the
        // phone happened to keep everything.
        EXPECT_NE(answer.first(), list.value(key));
    }
}

TEST_F(LgCalendarKitTest, FailuresEndTheReadWithoutData)
{
    {
        SCOPED_TRACE("short prepare answer");
        connect("lg", "lg");
        storeEvent(1, calendarKitEvent("E", 1, 8));
        sim->modifyLgCalendar([](LgCalendar& c) { c.shortListAnswers = true; });
        const CalendarOutcome outcome = readCalendar();
        EXPECT_FALSE(outcome.data);
        EXPECT_EQ(outcome.code, -1);
    }
    {
        SCOPED_TRACE("busy port");
        cb = LgCalendarCallback();
        connect("lg", "lg");
        // A busy port has its own code, -7, so a caller can tell it from a phone that answers
        // wrongly, which gives -1.
        sim->setLgPortBusy(LgPort::Busy::Frame);
        const CalendarOutcome outcome = readTasks();
        EXPECT_FALSE(outcome.data);
        EXPECT_EQ(outcome.code, -7);
    }
    {
        SCOPED_TRACE("entries without end");
        cb = LgCalendarCallback();
        connect("lg", "lg");
        storeEvent(1, calendarKitEvent("E", 1, 8));
        storeEvent(2, calendarKitEvent("F", 2, 8));
        sim->modifyLgCalendar([](LgCalendar& c) { c.endless = true; });
        KitLogCapture log;
        // The phone holds two events but never stops sending, so only the limit ends the read. A
        // limit of 25 keeps that short. It is static and outlives the kit, so it is put back
        // before the first ASSERT that could leave the test.
        KestrovaLgCalendarExt::setMaxEntries(25);
        kit->getCalendarEntries();
        const bool ended = runUntil([&] { return !cb.reads.isEmpty(); }, 120.0, 0.05);
        KestrovaLgCalendarExt::setMaxEntries(KestrovaLgCalendarExt::kMaxEntries);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(runUntil([&] { return !cb.reads.isEmpty(); }, 120.0, 0.05));
        EXPECT_FALSE(cb.reads.value(0).data);
        EXPECT_EQ(cb.reads.value(0).code, -1);
        EXPECT_TRUE(log.contains(QStringLiteral("LG calendar: the phone sent more than 25 entries; read stopped")));
        // The port was closed in order.
        EXPECT_EQ(sim->lgFramesReceived().last().left(5), hex("FF 7D DF 00 82"));
    }
}

TEST_F(LgCalendarKitTest, AbortingReportsNothingForAReadAndTheConversionsForAWrite)
{
    connect("lg", "lg");
    for (int slot = 1; slot <= 20; ++slot)
        storeEvent(slot, calendarKitEvent("E", slot, 8));
    // Can only be set after connect, which creates the kit. The first progress above 0 then
    // triggers the abort, long before the twenty events are read.
    cb.abortOnProgress = kit.get();
    const CalendarOutcome read = readCalendar();
    EXPECT_FALSE(read.data);
    // Code 0 without data marks an abort, as against the negative codes of a failed read.
    EXPECT_EQ(read.code, 0);
    // The frame is compared as sent: the opening FF, then the frame's own first FF escaped as 7D
    // DF. Even an aborted action has to end with the port closed.
    EXPECT_EQ(sim->lgFramesReceived().last().left(5), hex("FF 7D DF 00 82"));

    cb = LgCalendarCallback();
    QVariantMap list;
    for (int i = 1; i <= 5; ++i)
        list.insert(QStringLiteral("T-%1").arg(i), calendarKitEvent("N", i, 9));
    cb.abortOnProgress = kit.get();
    const CalendarOutcome written = write(list);
    ASSERT_TRUE(written.data);
    EXPECT_EQ(written.code, 0);
    // Entries written before the abort are still reported, so the caller learns their new slots.
    // At least one must be done and at least one of the five left out.
    EXPECT_GE(written.data->size(), 1);
    EXPECT_LT(written.data->size(), 5);
}
