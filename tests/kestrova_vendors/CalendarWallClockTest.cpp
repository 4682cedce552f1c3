// The LG and Motorola calendar records keep the local wall clock, whatever
// zone the dates handed to them carry: 14:00 in Berlin given as 13:00 UTC in
// winter or 12:00 UTC in summer goes out as 14:00; an all-day date stays on
// its day.
#include "CoreTestSupport.h"

#include "kestrova/core/SLTCommDevice.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaCalendarExt.h"

#include "../formats/PinnedTimeZone.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QDateTime inUtc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Builds an entry in slot 4. The all-day flag and the alarm are added only when asked for, so
// their absence is a missing key and not a false or invalid value.
QVariantMap wallClockEntry(const QDateTime& start, const QDateTime& end, bool allDay, const QDateTime& trigger = {})
{
    QVariantMap event{{QStringLiteral("summary"), QStringLiteral("Desk review")},
                      {QStringLiteral("start date"), start},
                      {QStringLiteral("end date"), end}};
    if (allDay)
        event.insert(QStringLiteral("all day"), true);
    QVariantMap entry{{QStringLiteral("event"), event}, {QStringLiteral("slot"), QStringLiteral("4")}};
    if (trigger.isValid())
        entry.insert(QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), trigger}});
    return entry;
}

struct WallClockCase {
    const char* name;
    QVariantMap entry;
    // The local day expected for both the start and the end in the record.
    QDate day;
    QTime start; // the wall clock written (all-day: 0:00)
    QTime end;
};

// The two timed cases lie on either side of the change to summer time on 31 March 2024: Berlin is
// one hour ahead of UTC on the 30th and two on the 31st, so 13:00 and 12:00 UTC both become 14:00.
// The all-day event ends at midnight of 1 April, which has to be written as 23:59 on 31 March.
std::vector<WallClockCase> wallClockCases()
{
    return {
        {"winter time", wallClockEntry(inUtc(2024, 3, 30, 13), inUtc(2024, 3, 30, 14, 30), false), QDate(2024, 3, 30),
         QTime(14, 0), QTime(15, 30)},
        {"summer time", wallClockEntry(inUtc(2024, 3, 31, 12), inUtc(2024, 3, 31, 13, 30), false), QDate(2024, 3, 31),
         QTime(14, 0), QTime(15, 30)},
        {"all day", wallClockEntry(inUtc(2024, 3, 31), inUtc(2024, 4, 1), true), QDate(2024, 3, 31), QTime(0, 0),
         QTime(23, 59)},
    };
}

TEST(CalendarWallClockTest, LgRecordHoldsTheLocalWallClock)
{
    // Must live until the records are made, as the conversion depends on the process's local zone.
    const PinnedTimeZone berlin;
    for (const WallClockCase& c : wallClockCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray record = kestrova::lg::lgViewtyCalendarCreateRawDataForDict(c.entry, 1);
        // The last field read below ends at byte 20.
        ASSERT_GE(record.size(), 20);
        // Start and end dates (year, month, day) from 8, then the clock fields.
        const QByteArray day = QByteArray(1, char(c.day.year() >> 8)) + char(c.day.year() & 0xFF) + char(c.day.month())
            + char(c.day.day());
        // The year takes two bytes, high byte first: 31 March 2024 is 07 E8 03 1F.
        EXPECT_EQ(record.mid(8, 4), day);
        // The end date is the same day in every case, also for the all-day event whose given end
        // is the day after.
        EXPECT_EQ(record.mid(12, 4), day);
        // Hours and minutes of start and end, one byte each: 14:00 to 15:30 is 0E 00 0F 1E.
        EXPECT_EQ(record.mid(16, 4),
                  QByteArray(1, char(c.start.hour())) + char(c.start.minute()) + char(c.end.hour())
                      + char(c.end.minute()));
    }
}

TEST(CalendarWallClockTest, MotorolaRecordsHoldTheLocalWallClock)
{
    const PinnedTimeZone berlin;
    for (const char* family : {"motorola", "motorola2"}) {
        SLTCommDevice engine;
        engine.setFamily(QLatin1String(family));
        engine.setCurrentEncoding(QStringLiteral("GSM"));
        auto& commands = engine.extension<SLTCommDeviceMotorolaCalendarExt>();
        // Selects the writer: "motorola2" uses the old record form, which is checked for fewer
        // fields.
        const bool older = QLatin1String(family) == QLatin1String("motorola2");
        for (const WallClockCase& c : wallClockCases()) {
            SCOPED_TRACE(std::string(family) + ", " + c.name);
            QVariantMap entry = c.entry;
            // Adds an alarm 900 seconds before the start, also in UTC, so the alarm time goes
            // through the same conversion: 14:00 must give 13:45.
            entry.insert(QStringLiteral("DisplayAlarm"),
                         QVariantMap{{QStringLiteral("triggerdate"),
                                      entry.value("event").toMap().value("start date").toDateTime().addSecs(-900)}});
            const QString record = older ? commands.createOldMotorolaWriteStringForEntry(entry)
                                         : commands.createWriteStringForEntry(entry);
            // Splitting at commas works because the summary used here has none. A comma in it
            // would shift the positions checked below.
            const QStringList fields = record.split(QLatin1Char(','));
            ASSERT_GE(fields.size(), 10) << record.toStdString();
            EXPECT_EQ(fields.at(4), QLatin1Char('"') + c.start.toString(QStringLiteral("HH:mm")) + QLatin1Char('"'));
            EXPECT_EQ(fields.at(5), QLatin1Char('"') + c.day.toString(QStringLiteral("MM-dd-yyyy")) + QLatin1Char('"'));
            // The all-day case starts at 0:00 and is left out, so the alarm and end times are
            // compared for timed events only.
            if (c.start != QTime(0, 0)) {
                EXPECT_EQ(fields.at(7),
                          QLatin1Char('"') + c.start.addSecs(-900).toString(QStringLiteral("HH:mm"))
                              + QLatin1Char('"'));
            }
            if (!older && c.start != QTime(0, 0)) {
                EXPECT_EQ(fields.at(10), QLatin1Char('"') + c.end.toString(QStringLiteral("HH:mm")) + QLatin1Char('"'));
            }
        }
    }
}

} // namespace
