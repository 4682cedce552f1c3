// Calendars of the simulated LG and Motorola phones through the organizer
// kit and the phone-dictionary event converter: a yearly rule on the second
// Tuesday of March written as the converter makes it, read back from the
// phone, made into an item form and written again keeps its month; with the
// machine in Berlin, 14:00-15:30 on either side of the change to summer time
// is 14:00-15:30 on the phone and the same instants when read back, and an
// all-day event stays on its day.
#include "VirtualTime.h"

#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VXDictionary.h"
#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/VendorChains.h"
#include "platform/SyncChange.h"

#include "PhoneSimulator.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstring>
#include <ctime>

using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

struct CalendarKitCallback : organizerKitAsync {
    QList<std::optional<QVariantMap>> reads;
    QList<std::optional<QVariantMap>> writes;
    QList<int> writeCodes;
    void organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& data, int) override
    {
        reads.append(data);
    }
    void organizerKitCalendarEntriesWritten(Kestrova*, const std::optional<QVariantMap>& data, int code) override
    {
        writes.append(data);
        writeCodes.append(code);
    }
};

QDateTime utcDate(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

struct CalendarKitPhone {
    const char* profile;
    const char* protocol;
};

class CalendarConverterKitTest : public ::testing::TestWithParam<CalendarKitPhone> {
protected:
    void SetUp() override
    {
        kestrova::vendors::registerVendorChains();
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override
    {
        kit.fullStop();
        kit.setCallback(nullptr);
        if (m_oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldZone);
        tzset();
    }
    void start(const char* profile)
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(profile)));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        kit.setCallback(&callback);
        kit.setFilename(sim->slavePath());
        kit.setFamily(QLatin1String(profile));
    }
    std::optional<QVariantMap> read()
    {
        const qsizetype before = callback.reads.size();
        kit.getCalendarEntries();
        if (!runUntil([&] { return callback.reads.size() > before; }, 300.0, 0.25))
            return std::nullopt;
        return callback.reads.last();
    }
    // The phone's description from the shipped database, the phone started
    // and its calendar read once, as before any write.
    void startWithDescription()
    {
        auto shipped = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(shipped->openDB(qvDeviceDB::defaultDatabasePath()));
        m_description = std::make_unique<QVSyncDeviceDescription>(shipped);
        ASSERT_EQ(m_description->setupFromProtocol(QLatin1String(GetParam().protocol)), 0);
        start(GetParam().profile);
        ASSERT_TRUE(read().has_value()) << "the calendar is read once before writing";
    }
    bool write(const QVariantMap& entries)
    {
        const qsizetype before = callback.writes.size();
        kit.writeCalendarEntries(entries);
        return runUntil([&] { return callback.writes.size() > before; }, 300.0, 0.25)
            && callback.writeCodes.last() == 0;
    }

    OutsideInputScope outside{0.05};
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    CalendarKitCallback callback;
    Kestrova kit;
    std::unique_ptr<QVSyncDeviceDescription> m_description;

private:
    QByteArray m_oldZone;
};

TEST_P(CalendarConverterKitTest, YearlyNthWeekdayRuleKeepsItsMonth)
{
    ASSERT_NO_FATAL_FAILURE(startWithDescription());
    const QVSyncDeviceDescription& description = *m_description;

    // The item form of a kit entry, written back as the converter makes it.
    const QDateTime start(QDate(2024, 3, 12), QTime(9, 0), Qt::LocalTime);
    const QVariantMap kitEntry{
        {QStringLiteral("event"),
         QVariantMap{{QStringLiteral("start date"), start},
                     {QStringLiteral("end date"), start.addSecs(3600)},
                     {QStringLiteral("summary"), QStringLiteral("Fair")}}},
        {QStringLiteral("recurrence"),
         QVariantMap{{QStringLiteral("frequency"), QStringLiteral("yearly")},
                     {QStringLiteral("interval"), 1},
                     {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("tuesday")}},
                     {QStringLiteral("bydayfreq"), QVariantList{2}},
                     {QStringLiteral("byMonth"), QVariantList{3}}}},
    };
    const auto parsed = vCalendarDictionaryForMotorolaEventOrTask(kitEntry, true);
    ASSERT_TRUE(parsed);
    VXDictionary form = vCalendarDictionary2VXDictionary(parsed->map(), QStringLiteral("T-1"));
    ASSERT_TRUE(write({{QStringLiteral("T-1"), createMotoEventDictForVXDict(&form, description)}}));

    // Read from the phone: the kit's spelling becomes the item form's.
    const auto after = read();
    ASSERT_TRUE(after.has_value());
    QVariantMap fromPhone;
    QString key;
    for (auto it = after->cbegin(); it != after->cend(); ++it) {
        if (it.value().toMap().value(QStringLiteral("event")).toMap().value(QStringLiteral("summary")) ==
            QVariant(QStringLiteral("Fair"))) {
            fromPhone = it.value().toMap();
            key = it.key();
        }
    }
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(fromPhone.value(QStringLiteral("recurrence")).toMap().value(QStringLiteral("byMonth")),
              QVariant(QVariantList{3}));
    const auto read = vCalendarDictionaryForMotorolaEventOrTask(fromPhone, true);
    ASSERT_TRUE(read);
    VXDictionary item = vCalendarDictionary2VXDictionary(read->map(), key);
    const QString ruleId = item.mainObjectForKey(QStringLiteral("recurrences")).toList().value(0).toString();
    const QVariantMap rule = item.otherObjectForKey(ruleId).toMap();
    EXPECT_EQ(rule.value(QStringLiteral("bymonth")), QVariant(QVariantList{3}));
    EXPECT_FALSE(rule.contains(QStringLiteral("byMonth")));
    EXPECT_EQ(rule.value(QStringLiteral("bydayfreq")), QVariant(QVariantList{2}));

    VXDictionary rendered(item);
    const QString text = createVCalendarForVXDict(&rendered, description, false);
    EXPECT_TRUE(text.contains(QStringLiteral("RRULE:YM1 3 TU"))) << text.toStdString();

    const QVariantMap again = createMotoEventDictForVXDict(&item, description).value(QStringLiteral("recurrence")).toMap();
    EXPECT_EQ(again.value(QStringLiteral("byMonth")), QVariant(QVariantList{3}));
    EXPECT_FALSE(again.contains(QStringLiteral("bymonth")));
}

TEST_P(CalendarConverterKitTest, PhoneKeepsTheWallClockAndTheItemItsInstant)
{
    ASSERT_NO_FATAL_FAILURE(startWithDescription());
    const QVSyncDeviceDescription& description = *m_description;

    // As the hub holds them: 14:00-15:30 in Berlin is 13:00 UTC on 30 March
    // 2024 and 12:00 UTC on 31 March, the first day of summer time.
    struct Event {
        const char* summary;
        QDateTime start;
        QDateTime end;
        bool allDay;
        QTime wallStart;
    } events[] = {
        {"Winter review", utcDate(2024, 3, 30, 13), utcDate(2024, 3, 30, 14, 30), false, QTime(14, 0)},
        {"Summer review", utcDate(2024, 3, 31, 12), utcDate(2024, 3, 31, 13, 30), false, QTime(14, 0)},
        {"Holiday", utcDate(2024, 3, 31), utcDate(2024, 4, 1), true, QTime(0, 0)},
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
        entries.insert(QStringLiteral("T-%1").arg(entries.size() + 1), createMotoEventDictForVXDict(&vx, description));
    }
    ASSERT_TRUE(write(entries));

    const std::optional<QVariantMap> after = read();
    ASSERT_TRUE(after.has_value());
    for (const Event& e : events) {
        SCOPED_TRACE(e.summary);
        QVariantMap fromPhone;
        for (const QVariant& entry : *after) {
            if (entry.toMap().value(QStringLiteral("event")).toMap().value(QStringLiteral("summary"))
                == QVariant(QString::fromLatin1(e.summary)))
                fromPhone = entry.toMap();
        }
        ASSERT_FALSE(fromPhone.isEmpty());
        const QVariantMap event = fromPhone.value(QStringLiteral("event")).toMap();
        // The phone holds the wall clock of Berlin.
        const QDateTime phoneStart = event.value(QStringLiteral("start date")).toDateTime();
        const QDateTime shown = e.allDay ? phoneStart : phoneStart.toLocalTime();
        EXPECT_EQ(shown.date(), e.allDay ? e.start.date() : e.start.toLocalTime().date());
        EXPECT_EQ(shown.time(), e.wallStart);

        // Read back, the item has the instants the hub gave.
        const auto item = vCalendarDictionaryForMotorolaEventOrTask(fromPhone, false);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->map().value(QStringLiteral("start date")).toDateTime(), e.start);
        if (!e.allDay) {
            EXPECT_EQ(item->map().value(QStringLiteral("end date")).toDateTime(), e.end);
        }
    }
}

// Google's all-day "every weekday" series: the phone's record may keep only
// part of a weekly rule. The write is answered with the entry as the phone holds
// it, so that the next read finds the slot unchanged and the series is not
// taken for a new phone event.
TEST_P(CalendarConverterKitTest, SeriesThePhoneHoldsInPartIsAnsweredAsItHoldsIt)
{
    ASSERT_NO_FATAL_FAILURE(startWithDescription());
    VXDictionary vx;
    vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
    vx.setMainObject(QStringLiteral("Stand-up"), QStringLiteral("summary"));
    vx.setMainObject(utcDate(2024, 6, 10), QStringLiteral("start date"));
    vx.setMainObject(utcDate(2024, 6, 11), QStringLiteral("end date"));
    vx.setMainObject(true, QStringLiteral("all day"));
    vx.setOtherObject(QVariantMap{{platform::ISyncRecordEntityNameKey, platform::entity::Recurrence},
                                  {QStringLiteral("frequency"), QStringLiteral("weekly")},
                                  {QStringLiteral("interval"), 1},
                                  {QStringLiteral("bydaydays"),
                                   QVariantList{QStringLiteral("monday"), QStringLiteral("tuesday"),
                                                QStringLiteral("wednesday"), QStringLiteral("thursday"),
                                                QStringLiteral("friday")}}},
                      QStringLiteral("rule-1"));
    vx.setMainObject(QVariantList{QStringLiteral("rule-1")}, QStringLiteral("recurrences"));
    const QVariantMap written = createMotoEventDictForVXDict(&vx, *m_description);
    ASSERT_TRUE(written.contains(QStringLiteral("recurrence")));
    ASSERT_TRUE(write({{QStringLiteral("T-1"), written}}));

    const QVariantMap answer = callback.writes.last()->value(QStringLiteral("T-1")).toMap();
    ASSERT_EQ(answer.size(), 1);
    const QString slot = answer.firstKey();
    const std::optional<QVariantMap> after = read();
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(after->contains(slot));
    EXPECT_EQ(after->value(slot), answer.value(slot));
}

INSTANTIATE_TEST_SUITE_P(Calendars, CalendarConverterKitTest,
                         ::testing::Values(CalendarKitPhone{"lg", "Protocol LG"},
                                           CalendarKitPhone{"motorola", "Protocol Motorola V3 Series"}));

} // namespace
