// Event times through the converter and the organizer kit to the simulated
// LG and Motorola phones and back, with the machine in Berlin: 14:00-15:30 on
// either side of the change to summer time is 14:00-15:30 on the phone and the
// same instants when read back, and an all-day event stays on its day.
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/VXDictionary.h"
#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/VendorChains.h"
#include "platform/SyncChange.h"

#include "PhoneSimulator.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// Appends every answer to a list instead of keeping only the last one, so the fixture can tell
// that a new answer has come by the list having grown. A read that brought no data is appended
// too, as an empty optional.
struct TimesKitCallback : organizerKitAsync {
    QList<std::optional<QVariantMap>> reads;
    QList<int> writeCodes;
    void organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& data, int) override
    {
        reads.append(data);
    }
    void organizerKitCalendarEntriesWritten(Kestrova*, const std::optional<QVariantMap>&, int code) override
    {
        writeCodes.append(code);
    }
};

// One run's two names for the same phone: the profile goes to the simulator and the kit's family,
// the protocol to the device description the converter works with.
struct TimesKitPhone {
    const char* profile;
    const char* protocol;
};

// The zone is stated as UTC, so the value does not depend on the TZ setting the fixture changes.
// Without a time it is midnight.
QDateTime utcAt(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

class CalendarTimesKitTest : public ::testing::TestWithParam<TimesKitPhone> {
protected:
    void SetUp() override
    {
        kestrova::vendors::registerVendorChains();
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown uses the difference to unset TZ or put it back.
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library takes up a changed TZ only through tzset, so the call follows the change
        // both here and in TearDown.
        tzset();
    }
    void TearDown() override
    {
        // The kit is stopped before its callback is taken away and before the zone changes back.
        kit.fullStop();
        kit.setCallback(nullptr);
        if (m_oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldZone);
        tzset();
    }
    std::optional<QVariantMap> read()
    {
        // Counted before the request goes out, so an answer that comes during the call itself is
        // noticed too.
        const qsizetype before = callback.reads.size();
        kit.getCalendarEntries();
        if (!runUntil([&] { return callback.reads.size() > before; }, 300.0, 0.25))
            return std::nullopt;
        // The result is empty in two cases: no answer came within the limit, or the answer itself
        // carried no data.
        return callback.reads.last();
    }
    bool write(const QVariantMap& entries)
    {
        const qsizetype before = callback.writeCodes.size();
        kit.writeCalendarEntries(entries);
        // The code is looked at only once the list has grown, so last() is never called on an
        // empty list. Code 0 counts as success.
        return runUntil([&] { return callback.writeCodes.size() > before; }, 300.0, 0.25)
            && callback.writeCodes.last() == 0;
    }

    OutsideInputScope outside{0.05};
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    TimesKitCallback callback;
    // Declared after the simulator and the callback, and so destroyed before them.
    Kestrova kit;

private:
    QByteArray m_oldZone;
};

TEST_P(CalendarTimesKitTest, PhoneKeepsTheWallClockAndTheItemItsInstant)
{
    const TimesKitPhone phone = GetParam();
    auto shipped = std::make_shared<qvDeviceDB>();
    ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));
    QVSyncDeviceDescription description(shipped);
    ASSERT_EQ(description.setupFromProtocol(QLatin1String(phone.protocol)), 0);

    sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(phone.profile)));
    ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    kit.setCallback(&callback);
    kit.setFilename(sim->slavePath());
    kit.setFamily(QLatin1String(phone.profile));
    ASSERT_TRUE(read().has_value()) << "the calendar is read once before writing";

    // As the hub holds them: 14:00-15:30 in Berlin is 13:00 UTC on 30 March
    // 2024 and 12:00 UTC on 31 March, the first day of summer time.
    struct Event {
        const char* summary;
        QDateTime start;
        QDateTime end;
        bool allDay;
        QTime wallStart;
    } events[] = {
        {"Winter review", utcAt(2024, 3, 30, 13), utcAt(2024, 3, 30, 14, 30), false, QTime(14, 0)},
        {"Summer review", utcAt(2024, 3, 31, 12), utcAt(2024, 3, 31, 13, 30), false, QTime(14, 0)},
        {"Holiday", utcAt(2024, 3, 31), utcAt(2024, 4, 1), true, QTime(0, 0)},
    };
    QVariantMap entries; // new entries, under keys "T-n"
    for (const Event& e : events) {
        VXDictionary vx;
        vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
        vx.setMainObject(QString::fromLatin1(e.summary), QStringLiteral("summary"));
        vx.setMainObject(e.start, QStringLiteral("start date"));
        vx.setMainObject(e.end, QStringLiteral("end date"));
        if (e.allDay)
            vx.setMainObject(true, QStringLiteral("all day"));
        // The size is taken before the insertion, so the three events get T-1, T-2 and T-3.
        entries.insert(QStringLiteral("T-%1").arg(entries.size() + 1), createMotoEventDictForVXDict(&vx, description));
    }
    ASSERT_TRUE(write(entries));

    const std::optional<QVariantMap> after = read();
    ASSERT_TRUE(after.has_value());
    for (const Event& e : events) {
        SCOPED_TRACE(e.summary);
        QVariantMap fromPhone;
        // The events are found again by their summary, not by the T-n keys they were written
        // under, so the summaries must differ. Without a match the map stays empty and the
        // assertion below ends the test.
        for (const QVariant& entry : *after) {
            if (entry.toMap().value(QStringLiteral("event")).toMap().value(QStringLiteral("summary"))
                == QVariant(QString::fromLatin1(e.summary)))
                fromPhone = entry.toMap();
        }
        ASSERT_FALSE(fromPhone.isEmpty());
        const QVariantMap event = fromPhone.value(QStringLiteral("event")).toMap();
        // The phone holds the wall clock of Berlin.
        const QDateTime phoneStart = event.value(QStringLiteral("start date")).toDateTime();
        // A timed start is shown in Berlin time: 13:00 UTC on 30 March is one hour behind and
        // 12:00 UTC on 31 March two, and both give 14:00. An all-day start is taken unconverted,
        // since midnight UTC on 31 March would turn into 01:00.
        const QDateTime shown = e.allDay ? phoneStart : phoneStart.toLocalTime();
        EXPECT_EQ(shown.date(), e.allDay ? e.start.date() : e.start.toLocalTime().date());
        EXPECT_EQ(shown.time(), e.wallStart);

        // Read back, the item has the instants the hub gave.
        const auto item = vCalendarDictionaryForMotorolaEventOrTask(fromPhone, false);
        ASSERT_TRUE(item);
        // QDateTime compares instants, so a start held in local time equals the same moment in
        // UTC.
        EXPECT_EQ(item->map().value(QStringLiteral("start date")).toDateTime(), e.start);
        if (!e.allDay) {
            EXPECT_EQ(item->map().value(QStringLiteral("end date")).toDateTime(), e.end);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calendars, CalendarTimesKitTest,
                         ::testing::Values(TimesKitPhone{"lg", "Protocol LG"},
                                           TimesKitPhone{"motorola", "Protocol Motorola V3 Series"}));

} // namespace
