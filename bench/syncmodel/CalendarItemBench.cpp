// Change detection of 2,000 phone versions of events and tasks (one alarm and
// one rule each, the summary changed) against their stored items, beside the
// vCalendar reader reading the same 2,000 texts (change detection reads each
// phone version once more), and the identities of the stored items with their
// caches dropped. Items per second are events and tasks per second.
#include "BenchMain.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/VCalendar2ElemsParser.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVVCalendarElem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Indexes run from 0 to 1999. Even ones become events and odd ones tasks, so each kind makes up
// 1,000 of the items.
constexpr int kItems = 2000;
const QString kPhoneProtocol = QStringLiteral("Protocol LG");

// Opens the device database once, on the first call, and hands the same limits to later callers.
// The result is null when the database doesn't open or the protocol's setup returns anything but
// 0.
std::shared_ptr<SyncDeviceLimits> calendarPhone()
{
    static const std::shared_ptr<SyncDeviceLimits> limits = [] {
        auto db = std::make_shared<qvDeviceDB>();
        std::shared_ptr<SyncDeviceLimits> made;
        if (db->openDB(qvDeviceDB::defaultDatabasePath())) {
            auto description = std::make_shared<QVSyncDeviceDescription>(db);
            if (description->setupFromProtocol(kPhoneProtocol) == 0)
                made = std::make_shared<DeviceDescriptionLimits>(description);
        }
        // The lambda holds its own reference to the limits, so they live as long as the resolver
        // does. It is installed even when they are null, and any other protocol name gets null as
        // well.
        SyncDeviceLimits::setResolver(
            [made](const QString& protocol) { return protocol == kPhoneProtocol ? made : nullptr; });
        return made;
    }();
    return limits;
}

QString calendarText(int i)
{
    // Keeping the day within 1 to 28 makes the date valid in every month. Item 30 gets day 3 and
    // month 2, written 20240203; item 1999 gets 20241212. Dates repeat after 336 items, but the
    // number in the summary still differs.
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    // An event's alarm rings 15 minutes before its start at 09:00, a task's one hour before it is
    // due at 17:00. A task's monthly rule reuses the day of its dates, so the day has to be one
    // that every month has.
    if (i % 2 == 0)
        return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Meeting %1\r\n"
                              "DESCRIPTION:agenda for meeting %1\r\nDTSTART:2024%2%3T090000\r\n"
                              "DTEND:2024%2%3T100000\r\nDALARM:2024%2%3T084500\r\nRRULE:W1 MO #10\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n")
            .arg(i)
            .arg(month, 2, 10, QLatin1Char('0'))
            .arg(day, 2, 10, QLatin1Char('0'));
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:Task %1\r\n"
                          "DUE:2024%2%3T170000\r\nDTSTART:2024%2%3T090000\r\nAALARM:2024%2%3T160000\r\n"
                          "RRULE:MD1 %3 #6\r\nPRIORITY:2\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")
        .arg(i)
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

struct CalendarPair {
    std::shared_ptr<QVVCalendarElem> stored;
    std::shared_ptr<QVVCalendarElem> phoneVersion;
    QString phoneText;
};

// Built on the first call, which each benchmark makes before its timed loop, so the building is
// not measured. The vector is const but the items behind its pointers are not: what one benchmark
// does to a stored item is seen by the next.
const std::vector<CalendarPair>& calendarCorpus()
{
    static const std::vector<CalendarPair> pairs = [] {
        std::vector<CalendarPair> made;
        made.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            CalendarPair pair;
            pair.stored = QVVCalendarElem::elemWithData(calendarText(i), QString::number(i + 1), kPhoneProtocol,
                                                        QStringLiteral("Phone"), QString());
            // The phone's text starts from the stored item as rendered for this phone, not from
            // calendarText, so the edit below is made to what the phone would have been sent.
            pair.phoneText = pair.stored->vxDataForDevice(calendarPhone()).toString();
            // The colon is part of the search, so only a summary line without parameters is
            // changed: "SUMMARY:Meeting 4" becomes "SUMMARY:New Meeting 4".
            pair.phoneText.replace(QStringLiteral("SUMMARY:"), QStringLiteral("SUMMARY:New "));
            // Both versions carry the same id, i + 1, as they stand for one entry on the phone.
            pair.phoneVersion = QVVCalendarElem::elemWithData(pair.phoneText, QString::number(i + 1), kPhoneProtocol,
                                                              QStringLiteral("Phone"), QString());
            made.push_back(std::move(pair));
        }
        return made;
    }();
    return pairs;
}

void BM_CalendarReaderReads(benchmark::State& state)
{
    const auto& pairs = calendarCorpus();
    // Fetched before the loop, so that the timing covers only the reading of the texts.
    const QVSyncDeviceDescription* description = fullDescriptionOf(calendarPhone());
    for (auto _ : state) {
        for (const CalendarPair& pair : pairs)
            benchmark::DoNotOptimize(elemsForVCalendarString(pair.phoneText, description));
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_CalendarReaderReads)->Unit(benchmark::kMillisecond);

void BM_CalendarChangeDetection(benchmark::State& state)
{
    const auto& pairs = calendarCorpus();
    for (auto _ : state) {
        for (const CalendarPair& pair : pairs) {
            // The same stored item is compared again on every pass. The check below therefore also
            // demands that earlier calls have left the difference in place.
            const auto changes = pair.stored->acceptChangesForElem(*pair.phoneVersion);
            // The summary, and for items read from phone text (alarms kept as
            // dates) the display alarm as a lead time.
            if (changes.isEmpty()) {
                // Returning at once leaves the timed loop after the error and reports no rate for
                // the broken run.
                state.SkipWithError("a changed summary should give a change");
                return;
            }
            benchmark::DoNotOptimize(changes);
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_CalendarChangeDetection)->Unit(benchmark::kMillisecond);

void BM_CalendarIdentities(benchmark::State& state)
{
    const auto& pairs = calendarCorpus();
    for (auto _ : state) {
        for (const CalendarPair& pair : pairs) {
            // One call serves both identities. Without it, later passes could be answered from
            // strings kept by earlier ones. It marks items of the shared corpus as changed, and
            // this benchmark is registered after the others that use them.
            pair.stored->setChanged();
            benchmark::DoNotOptimize(pair.stored->getIdentityString());
            benchmark::DoNotOptimize(pair.stored->getIdentityStringWithHours());
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_CalendarIdentities)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
