// The look-ups that run while the user types or an SMS list fills: a name
// prefix and two number searches over 5,000 people, the first read of 500
// people (each file with a 2,000-byte note) into the address book, and the
// spell check of a ten-part SMS text, which runs again on every keystroke.
#include "BenchMain.h"
#include "TemporaryHome.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/sms/SMSSpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray benchCard(int n, int noteBytes)
{
    const QByteArray id = QByteArray::number(n).rightJustified(4, '0');
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" + id + "\r\nN:Last" + id + ";First" + id + ";;;\r\nFN:First"
        + id + " Last" + id + "\r\nORG:Org\r\nTEL;TYPE=CELL:+49 171 555" + id + "\r\nTEL;TYPE=CELL:030 1234" + id
        + "\r\nEMAIL;TYPE=INTERNET:p" + id + "@example.org\r\n";
    if (noteBytes > 0)
        text += "NOTE:" + QByteArray(noteBytes, 'n') + "\r\n";
    return text + "END:VCARD\r\n";
}

// A desktop store root whose contacts folder holds count people.
QString writeStore(const QTemporaryDir& dir, int count, int noteBytes)
{
    const QString root = dir.path() + QStringLiteral("/store");
    QDir().mkpath(root + QStringLiteral("/contacts"));
    for (int n = 0; n < count; ++n) {
        QFile file(root + QStringLiteral("/contacts/p%1.vcf").arg(n, 4, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(benchCard(n, noteBytes));
    }
    return root;
}

void BM_ContactSearchesOverFiveThousandPeople(benchmark::State& state)
{
    BenchTemporaryHome home;
    QTemporaryDir dir;
    ContactStore store(writeStore(dir, 5000, 0));
    if (store.count() != 5000) {
        state.SkipWithError("the people were not read");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.peopleWithNamePrefix(QStringLiteral("last49")));
        benchmark::DoNotOptimize(store.findBestPersonForNumber(QStringLiteral("0171 5554999")));
        benchmark::DoNotOptimize(store.findBestPersonForNumber(QStringLiteral("+1 999 0000000")));
    }
}
BENCHMARK(BM_ContactSearchesOverFiveThousandPeople)->Unit(benchmark::kMicrosecond);

void BM_FirstReadOfFiveHundredPeople(benchmark::State& state)
{
    BenchTemporaryHome home;
    QTemporaryDir dir;
    const QString root = writeStore(dir, 500, 2000);
    for (auto _ : state) {
        ContactStore store(root);
        benchmark::DoNotOptimize(store.count());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FirstReadOfFiveHundredPeople)->Unit(benchmark::kMillisecond);

void BM_SpellCheckOfATenPartMessage(benchmark::State& state)
{
    const auto checker = SMSSpellChecker::forLocale(QStringLiteral("en_US"));
    if (!checker) {
        state.SkipWithError("hunspell-en-us is not installed");
        return;
    }
    QString text;
    while (text.size() < 1530)
        text += QStringLiteral("the quick brown fox teh lazy dog ");
    text.truncate(1530);
    for (auto _ : state)
        benchmark::DoNotOptimize(checker->misspelledRanges(text));
}
BENCHMARK(BM_SpellCheckOfATenPartMessage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
