// The end of a phonebook write to an LG phone with 10,000 contacts, all new
// to the phone, in processor time of the thread (ms per run): the phone's
// answers (a slot for each entry) taken into the list (answers_ms); the
// list's texts for the archive's working file as first made (file_ms), once
// more right after (file_again_ms) and in the list the next start reads from
// the state stored now (file_next_start_ms); the working file's XML
// (file_xml_ms); the state's save without and with the kept texts, their
// size ratio, and the next start's parse (with and without the texts) and
// build of the list. The second argument 1 opens the "VCard" log first, as
// the program does at its start: the vCard writer's lines then cost their
// share of file_ms (vcard_log_lines counts them per run). A log once open
// stays open: the run with it comes last.
#include "BenchMain.h"
#include "ContactListBench.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "platform/PropertyList.h"
#include "syncengine/CompactValue.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>

#include <map>

#include <benchmark/benchmark.h>

namespace {

using namespace benchcontacts;

// The calling thread's processor time: the machine's other load leaves it be.
class CpuTimer {
public:
    void restart() { m_start = now(); }
    double nsecsElapsed() const { return now() - m_start; }

private:
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    double m_start = now();
};

// The LG phone of the write, its description read from the device database.
BenchDevice& lgDevice()
{
    static BenchDevice& device = []() -> BenchDevice& {
        BenchDevice& d = benchDevice();
        d.motorola = true;
        auto db = std::make_shared<qvDeviceDB>();
        if (db->openDB(qvDeviceDB::defaultDatabasePath())) {
            d.description = std::make_shared<QVSyncDeviceDescription>(db);
            if (d.description->setupFromProtocol(QStringLiteral("Protocol LG")) != 0)
                d.description.reset();
        }
        return d;
    }();
    return device;
}

// A stored state of n contacts not yet on the phone.
const QVariantMap& storedState(int n)
{
    static std::map<int, QVariantMap> made;
    auto& state = made[n];
    if (state.isEmpty()) {
        auto list = QVSyncElemList::fromFileDictionary(std::nullopt, QStringLiteral("Contacts"), 0, &lgDevice());
        for (int i = 0; i < n; ++i) {
            const VXDictionary vx = contactDict(i);
            list->addObject(list->createNewElemWithDict(&vx, QString(), contactId(i),
                                                        QString(), QString(), QString()));
        }
        state = *list->syncDictionaryForFile();
    }
    return state;
}

void BM_MotorolaWriteAnswersAndWorkingFile(benchmark::State& state)
{
    const int n = int(state.range(0));
    if (!lgDevice().description) {
        state.SkipWithError("no LG description");
        return;
    }
    const bool vCardLog = state.range(1) != 0;
    if (vCardLog && !QVLogCreateAndOpen(QLatin1String(qvlog::kVCard))) {
        state.SkipWithError("the VCard log does not open");
        return;
    }
    const QString logFile = QVPathForLogFile(QStringLiteral("VCard.log"));
    const qint64 logBefore = QFileInfo(logFile).size();
    double answersMs = 0, firstMs = 0, secondMs = 0, nextMs = 0, xmlMs = 0, parseMs = 0, buildMs = 0;
    double statePlainMs = 0, stateTextsMs = 0, stateGrowth = 0, plainParseMs = 0, plainBuildMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = QVSyncElemList::fromFileDictionary(storedState(n), QStringLiteral("Contacts"), 0, &lgDevice());
        QVariantMap raw;
        const auto write = list->getMotorolaWriteData(raw);
        QVariantMap answers;
        int slot = 0;
        for (auto it = write->cbegin(); it != write->cend(); ++it)
            answers.insert(it.key(), QVariantMap{{QString::number(++slot), it.value()}});
        state.ResumeTiming();
        CpuTimer timer;
        list->finishMotorolaSession(answers, 0, raw);
        answersMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QByteArray plain = *platform::syncengine::compactValue(*list->syncDictionaryForFile());
        statePlainMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(list->dictionaryForFile());
        firstMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(list->dictionaryForFile());
        secondMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(platform::plist::toXml(list->dictionaryForFile()));
        xmlMs += timer.nsecsElapsed() / 1e6;
        // The next start: the list read from the state stored now.
        timer.restart();
        const QByteArray bytes = *platform::syncengine::compactValue(*list->syncDictionaryForFile());
        stateTextsMs += timer.nsecsElapsed() / 1e6;
        stateGrowth = double(bytes.size()) / double(plain.size());
        timer.restart();
        const QVariantMap plainRead = platform::syncengine::readStoredValue(plain).toMap();
        plainParseMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        benchmark::DoNotOptimize(QVSyncElemList::fromFileDictionary(plainRead, QStringLiteral("Contacts"), 0, &lgDevice()));
        plainBuildMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QVariantMap read = platform::syncengine::readStoredValue(bytes).toMap();
        parseMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        auto next = QVSyncElemList::fromFileDictionary(read, QStringLiteral("Contacts"), 0, &lgDevice());
        buildMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QVariantMap again = next->dictionaryForFile();
        nextMs += timer.nsecsElapsed() / 1e6;
        if (again.value(QStringLiteral("Items")) != list->dictionaryForFile().value(QStringLiteral("Items")))
            state.SkipWithError("the next start's working file differs");
        if (list->allCount() != n || slot != n)
            state.SkipWithError("not all written");
    }
    state.counters["answers_ms"] = answersMs / double(state.iterations());
    state.counters["file_ms"] = firstMs / double(state.iterations());
    state.counters["file_again_ms"] = secondMs / double(state.iterations());
    state.counters["file_next_start_ms"] = nextMs / double(state.iterations());
    state.counters["file_xml_ms"] = xmlMs / double(state.iterations());
    state.counters["state_save_ms"] = statePlainMs / double(state.iterations());
    state.counters["state_save_texts_ms"] = stateTextsMs / double(state.iterations());
    state.counters["state_texts_size_ratio"] = stateGrowth;
    state.counters["state_parse_no_texts_ms"] = plainParseMs / double(state.iterations());
    state.counters["state_build_no_texts_ms"] = plainBuildMs / double(state.iterations());
    state.counters["state_parse_ms"] = parseMs / double(state.iterations());
    state.counters["state_build_ms"] = buildMs / double(state.iterations());
    if (vCardLog) {
        QFile log(logFile);
        qint64 lines = 0;
        if (log.open(QIODevice::ReadOnly) && log.seek(logBefore))
            lines = log.readAll().count('\n');
        state.counters["vcard_log_lines"] = double(lines) / double(state.iterations());
    }
}
BENCHMARK(BM_MotorolaWriteAnswersAndWorkingFile)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"contacts", "vcard_log"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true});
}
