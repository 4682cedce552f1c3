// The Motorola calendar: parsing 500 extended records as one range read's
// answer, and a read of 500 events through the calendar kit and the
// simulated phone over a pseudo-terminal at a serial line rate, in real time
// (115,200 bit/s, or --rate=N). The read's counters compare the bytes the
// phone answered from the slot count to the close with the time they took
// (the 3 s opening wait of the session is not part of it).
#include "kestrova/core/Kestrova.h"
#include "kestrova/core/SLTCommDevice.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaCalendarExt.h"
#include "kestrova/vendors/VendorChains.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include "BenchMain.h"
#include "LineRate.h"
#include "PhoneSimulator.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

// The parser's input, the simulated phone's calendar and the checks on both results all use this
// count.
constexpr int kEvents = 500;

// Events on different days and times, as a calendar holds them.
QStringList eventFields(int slot)
{
    // One day per slot: slot 0 falls on 01-01-2026 and slot 499 on 05-15-2027.
    const QString day = QDate(2026, 1, 1).addDays(slot).toString(QStringLiteral("MM-dd-yyyy"));
    // Hours run from 08 to 17 and repeat every ten slots; the padding keeps two digits, as in 08
    // for slot 0.
    const QString hour = QStringLiteral("%1").arg(8 + slot % 10, 2, 10, QLatin1Char('0'));
    // The 21 fields are positional. rangeAnswer() picks the ones to quote by index, so a field
    // added or moved here means changing its list too.
    return {QString::number(slot),
            QStringLiteral("Meeting %1, room 4").arg(slot),
            QStringLiteral("1"),
            QStringLiteral("1"),
            hour + QStringLiteral(":30"),
            day,
            QString(),
            hour + QStringLiteral(":15"),
            day,
            QStringLiteral("2"),
            hour + QStringLiteral(":59"),
            day,
            QString(),
            QStringLiteral("3"),
            QStringLiteral("Head office"),
            QStringLiteral("Quarterly figures"),
            QStringLiteral("501"),
            QStringLiteral("1"),
            QStringLiteral("80"),
            QString(),
            QStringLiteral("12-31-2026")};
}

QString rangeAnswer()
{
    QString answer;
    for (int slot = 0; slot < kEvents; ++slot) {
        QStringList fields = eventFields(slot);
        // Field 1 contains a comma ("Meeting 0, room 4"), so without quotes it would read as two
        // fields. Of the empty fields, 12 becomes a pair of quotes, while 6 and 19 stay bare
        // between their commas.
        for (int i : {1, 4, 5, 7, 8, 10, 11, 12, 14, 15, 20})
            fields[i] = QLatin1Char('"') + fields[i] + QLatin1Char('"');
        answer += QStringLiteral("\r\n+MDBR: ") + fields.join(QLatin1Char(','));
    }
    return answer + QStringLiteral("\r\n\r\nOK\r\n");
}

// Calls the parser directly on a text built beforehand, without opening a connection, so neither
// the line nor the simulator affects the time.
void BM_Parse500ExtendedRecords(benchmark::State& state)
{
    SLTCommDevice engine;
    engine.setFamily(QStringLiteral("motorola"));
    engine.setCurrentEncoding(QStringLiteral("GSM"));
    auto& commands = engine.extension<SLTCommDeviceMotorolaCalendarExt>();
    const QString answer = rangeAnswer();
    for (auto _ : state) {
        const QVariantMap events = commands.parseMotorolaCalendarEntries(answer);
        // The result is a map, so records that were dropped and records that landed on the same
        // key both show up as a smaller size.
        if (events.size() != kEvents)
            state.SkipWithError("records lost");
        benchmark::DoNotOptimize(events);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_Parse500ExtendedRecords)->Unit(benchmark::kMillisecond);

struct ReadFinished : organizerKitAsync {
    // 1 stands for "not finished yet": the benchmark waits until the value changes and then
    // accepts only 0.
    int code = 1;
    qsizetype events = 0;
    void organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& data, int c) override
    {
        // A read that ends without data counts as 0 events and so fails the count check.
        events = data ? data->size() : 0;
        code = c;
    }
};

void BM_Read500Events(benchmark::State& state)
{
    const int rate = int(state.range(0));
    double seconds = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        // Each pass gets a new phone and a new kit, so nothing carries over from an earlier read.
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("motorola")));
        sim.modifySession([](phonesim::PhoneSession& s) {
            s.characterSet.offered = {"GSM"};
            // One more than the number of events, which fill slots 0 to 499.
            s.motorolaCalendar.slotCount = kEvents + 1;
            for (int slot = 0; slot < kEvents; ++slot)
                s.motorolaCalendar.events.insert(slot, phonesim::MotorolaCalendarEvent{slot, eventFields(slot)});
        });
        if (!sim.start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        // Set before the kit is given the port, so the whole session runs at this rate.
        sim.setLineRate(rate);
        ReadFinished finished;
        Kestrova kit;
        kit.setCallback(&finished);
        kit.setFilename(sim.slavePath());
        kit.setFamily(QStringLiteral("motorola"));
        kit.getCalendarEntries();
        // The clock starts when the phone has received this request, not at getCalendarEntries(),
        // which keeps the opening of the session out of the figures. The text must match the
        // received line exactly, lower case included.
        const auto asked = [&] { return sim.receivedLines().contains(QByteArray("at+mdbr=?")); };
        if (!platform::runloop::waitUntil(asked, 0.001, 60 * 1000)) {
            state.SkipWithError("no slot count asked");
            return;
        }
        // The counters already hold the traffic of the opening, so only the difference from here
        // counts. Both directions are added, so requests weigh in as well as answers.
        const qint64 before = sim.lineBytesOut() + sim.lineBytesIn();
        QElapsedTimer clock;
        clock.start();
        // The wait has to come first, since code and events are filled in by the callback while it
        // runs. A timeout, a code other than 0 and a wrong number of events all end the benchmark.
        if (!platform::runloop::waitUntil([&] { return finished.code != 1; }, 0.001, 60 * 60 * 1000)
            || finished.code != 0 || finished.events != kEvents) {
            state.SkipWithError("read failed");
            return;
        }
        seconds += clock.nsecsElapsed() / 1e9;
        bytes += sim.lineBytesOut() + sim.lineBytesIn() - before;
        kit.fullStop();
        kit.setCallback(nullptr);
    }
    // Bytes and seconds are totals over all passes. At 10 bits a byte, a line of 115,200 bit/s
    // carries at most 11,520 bytes per second.
    benchsupport::reportLineShare(state, double(bytes) / seconds, rate);
}

} // namespace

int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    options.setUp = [](int& argc, char** argv) {
        kestrova::vendors::registerVendorChains();
        // The read runs against a phone in real time.
        platform::Clock::instance().setVirtual(false);
        // Registered here rather than with BENCHMARK because the rates are known only once the
        // command line is read. One iteration is one whole read, and wall time is reported because
        // CPU time would leave out the waiting for the line.
        for (const int64_t rate : benchsupport::takeLineRates(argc, argv, {115200}))
            benchmark::RegisterBenchmark("BM_Read500Events", BM_Read500Events)
                ->Arg(rate)
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    };
    return benchsupport::runBenchmarks(argc, argv, options);
}
