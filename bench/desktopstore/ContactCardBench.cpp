// Reading and rewriting one contact card of many numbers, each with a label
// in a group of its own (as Apple's writers give them): the time per line
// stays flat as the card grows. Items per second are the card's lines.
#include "BenchMain.h"
#include "desktopstore/ContactCard.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QByteArray labelledCard(int numbers)
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:many\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n";
    for (int i = 0; i < numbers; ++i)
        text += QStringLiteral("item%1.TEL;TYPE=CELL:+49 170 %1\r\nitem%1.X-ABLabel:Label %1\r\n").arg(i).toUtf8();
    return text + "END:VCARD\r\n";
}

void BM_ReadLabelledCard(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    const QByteArray text = labelledCard(numbers);
    for (auto _ : state) {
        const std::optional<desktopstore::ContactItem> item = desktopstore::readContactCard(text, nullptr);
        if (!item || item->subRecords.size() != numbers)
            state.SkipWithError("the card was not read whole");
    }
    state.SetItemsProcessed(state.iterations() * numbers * 2);
}
BENCHMARK(BM_ReadLabelledCard)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The phone changed one number: every other line is kept as it was.
void BM_RewriteLabelledCard(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    const QByteArray text = labelledCard(numbers);
    std::optional<desktopstore::ContactItem> item = desktopstore::readContactCard(text, nullptr);
    if (!item) {
        state.SkipWithError("the card was not read");
        return;
    }
    item->subRecords[0][QStringLiteral("value")] = QStringLiteral("+1 555");
    for (auto _ : state)
        benchmark::DoNotOptimize(desktopstore::writeContactCard(*item, text));
    state.SetItemsProcessed(state.iterations() * numbers * 2);
}
BENCHMARK(BM_RewriteLabelledCard)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
