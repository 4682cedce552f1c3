// Records from a 255-message read: the read bridge gathers one box of kit
// messages (a third dateless with memory and indexes, a third dateless
// without, a third dated), then the SMS storage adds one item per record.
#include "BenchMain.h"
#include "kitbridges/SMSAsyncBridge.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/SmsRecords.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimeZone>
#include <benchmark/benchmark.h>

namespace {

// Message i falls in a group by i % 3: 0 has memory "ME" and no date, 1 has a null memory string
// and no date, 2 has "ME" and a date. 255 divides by three, so each group gets 85 messages. The
// number and text contain i, so no two messages are alike.
QVariantList kitMessages(int count)
{
    QVariantList list;
    // A fixed start in UTC gives the same dates on every run and in every time zone.
    const QDateTime start(QDate(2026, 12, 10), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        QVariantMap m{{QStringLiteral("name"), QStringLiteral("noch kein Name")},
                      {QStringLiteral("message"), QStringLiteral("Message %1: see you at the station at eight").arg(i)},
                      {QStringLiteral("number"), QStringLiteral("+4917100%1").arg(i)},
                      {QStringLiteral("memory"), i % 3 == 1 ? QString() : QStringLiteral("ME")},
                      {QStringLiteral("memIndexes"), QString::number(i + 1)},
                      {QStringLiteral("specialChars"), i % 2 == 0}};
        // Dated messages lie three minutes apart: i = 2 gets 08:02, i = 5 gets 08:05, and the last
        // one, i = 254, gets 12:14.
        if (i % 3 == 2)
            m.insert(QStringLiteral("date"), start.addSecs(60 * i));
        list.append(m);
    }
    return list;
}

void BM_RecordsFromA255MessageRead(benchmark::State& state)
{
    // Built once ahead of the loop, so the cost of making the maps stays out of the measured time.
    const QVariantList messages = kitMessages(255);
    for (auto _ : state) {
        // The counter is shared by the whole process, so it is reset for each pass to start from
        // the same state.
        smsrecord::ReadCounter::shared().resetForTests();
        auto bridge = SMSAsyncBridge::smsBridgeWithAdress(nullptr, nullptr);
        bridge->startReading();
        bridge->smsKitReadingBoxData(nullptr, messages, QStringLiteral("inbox"));
        // A new storage per pass, so items are not added to a list that already holds the previous
        // pass's.
        QVSyncElemList storage(4, nullptr);
        storage.enterSMS(bridge->msgList());
        benchmark::DoNotOptimize(storage.count());
    }
    state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_RecordsFromA255MessageRead)->Unit(benchmark::kMillisecond);

// The bridge's part alone.
void BM_BridgeGathersA255MessageRead(benchmark::State& state)
{
    const QVariantList messages = kitMessages(255);
    for (auto _ : state) {
        smsrecord::ReadCounter::shared().resetForTests();
        auto bridge = SMSAsyncBridge::smsBridgeWithAdress(nullptr, nullptr);
        // The same steps as in the benchmark above up to the storage, so the difference between
        // the two rows is roughly the storage's share.
        bridge->startReading();
        bridge->smsKitReadingBoxData(nullptr, messages, QStringLiteral("inbox"));
        benchmark::DoNotOptimize(bridge->msgList().size());
    }
    state.SetItemsProcessed(state.iterations() * 255);
}
BENCHMARK(BM_BridgeGathersA255MessageRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    options.setUp = [](int&, char**) {
        // Keeps info and warning output of these categories from being timed along with the work.
        QLoggingCategory::setFilterRules(QStringLiteral("marvesto.*.info=false\nmarvesto.*.warning=false"));
    };
    return benchsupport::runBenchmarks(argc, argv, options);
}
