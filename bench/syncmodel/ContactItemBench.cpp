// Change detection of 2,000 phone versions (one changed number each) against
// their stored contacts, beside the import reader reading the same 2,000
// cards (change detection reads each phone version once more), and the
// rendering of the stored contacts for the phone. A last pair compares one
// contact with 5 and with 50 numbers. Items per second are contacts per second.
#include "BenchMain.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/VCardReader.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVVCardElem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kContacts = 2000;
const QString kPhoneProtocol = QStringLiteral("Export-2.1");

// Looks the phone up once and keeps the result for the whole run. A database that doesn't open, or
// a setup that returns anything but 0, leaves it null.
std::shared_ptr<SyncDeviceLimits> phoneDescription()
{
    static const std::shared_ptr<SyncDeviceLimits> limits = [] {
        auto db = std::make_shared<qvDeviceDB>();
        std::shared_ptr<SyncDeviceLimits> made;
        if (db->openDB(qvDeviceDB::defaultDatabasePath())) {
            auto description = std::make_shared<QVSyncDeviceDescription>(db);
            if (description->setupFromProtocol(kPhoneProtocol) == 0)
                made = std::make_shared<DeviceDescriptionLimits>(description);
        }
        // The resolver shares ownership of the limits and answers for this one protocol only;
        // other names get null. Running inside the static's initializer, it is installed a single
        // time.
        SyncDeviceLimits::setResolver(
            [made](const QString& protocol) { return protocol == kPhoneProtocol ? made : nullptr; });
        return made;
    }();
    return limits;
}

// Contact 3 with index 7 gives "+49 30 10000307". Six digits for the contact and two for the index
// keep the numbers distinct within the corpus, as long as the index stays below 100.
QString number(int contact, int index)
{
    return QStringLiteral("+49 30 %1%2").arg(100000 + contact).arg(index, 2, 10, QLatin1Char('0'));
}

// A phone's card of contact i with the given numbers.
QString cardText(int i, int numbers)
{
    // The types repeat after five numbers, so a card with 50 has ten of each.
    static const char* const types[] = {"HOME", "WORK", "CELL", "FAX", "PAGER"};
    QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Last%1;First%1\r\nORG:Company %1\r\n"
                                  "TITLE:Engineer\r\n")
                       .arg(i);
    for (int n = 0; n < numbers; ++n) {
        text += QStringLiteral("TEL;%1:").arg(QLatin1String(types[n % 5])) + number(i, n) + QStringLiteral("\r\n");
    }
    text += QStringLiteral("EMAIL;INTERNET:first%1@example.org\r\n"
                           "ADR;HOME:;;Main Street %1;Springfield;;%2;Freedonia\r\n"
                           "NOTE:met at the fair\r\nEND:VCARD\r\n")
                .arg(i)
                .arg(10000 + i);
    return text;
}

struct Pair {
    std::shared_ptr<QVVCardElem> stored;
    std::shared_ptr<QVVCardElem> phoneVersion;
    QString phoneText;
};

// Needs at least one number per contact, because the changed one is picked with a remainder. It
// also needs fewer than 100, because index 99 is kept for the replacement number.
std::vector<Pair> makePairs(int count, int numbers)
{
    std::vector<Pair> pairs;
    pairs.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Pair pair;
        pair.stored = QVVCardElem::elemWithData(cardText(i, numbers), QString::number(i + 1), kPhoneProtocol,
                                                QStringLiteral("Phone"), QString());
        // The phone sends back what it got, one number changed.
        pair.phoneText = pair.stored->vxDataForDevice(phoneDescription()).toString();
        // The changed position moves from contact to contact, so different types are affected.
        // With five numbers, contact 7 changes index 2: "+49 30 10000702" becomes "+49 30
        // 10000799".
        const int changed = i % numbers;
        // Works only if the rendering keeps the number's spelling, blanks included. Otherwise the
        // text stays as it was, and BM_ChangeDetection stops with its error because it doesn't
        // find the one change.
        pair.phoneText.replace(number(i, changed), number(i, 99));
        pair.phoneVersion = QVVCardElem::elemWithData(pair.phoneText, QString::number(i + 1), kPhoneProtocol,
                                                      QStringLiteral("Phone"), QString());
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Five numbers give each contact one of every type. The pairs are made on the first call, ahead of
// the timed loops, and are shared by the three benchmarks that follow.
const std::vector<Pair>& corpus()
{
    static const std::vector<Pair> pairs = makePairs(kContacts, 5);
    return pairs;
}

void BM_ImportReaderReads(benchmark::State& state)
{
    const auto& pairs = corpus();
    for (auto _ : state) {
        for (const Pair& pair : pairs)
            benchmark::DoNotOptimize(elemsForVCard(pair.phoneText));
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_ImportReaderReads)->Unit(benchmark::kMillisecond);

void BM_ChangeDetection(benchmark::State& state)
{
    const auto& pairs = corpus();
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            const auto changes = pair.stored->acceptChangesForElem(*pair.phoneVersion);
            // Exactly one change is demanded on every pass, so the comparison must neither report
            // side effects of the rendering nor use up the difference for the next pass. The
            // return skips the rate of a failed run.
            if (changes.size() != 1) {
                state.SkipWithError("one changed number should give one change");
                return;
            }
            benchmark::DoNotOptimize(changes);
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_ChangeDetection)->Unit(benchmark::kMillisecond);

void BM_RenderForThePhone(benchmark::State& state)
{
    const auto& pairs = corpus();
    // Held outside the loop, so that no pass pays for the lookup.
    const auto description = phoneDescription();
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            // Drops the item's vCard string before each rendering, so that a pass can't be served
            // from one made earlier.
            pair.stored->invalidateVCardString();
            benchmark::DoNotOptimize(pair.stored->vxDataForDevice(description));
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(pairs.size()));
}
BENCHMARK(BM_RenderForThePhone)->Unit(benchmark::kMillisecond);

// One contact with as many numbers as the argument, one of them changed.
void BM_ChangeDetectionNumbers(benchmark::State& state)
{
    // Makes its own pair instead of using the corpus, before the timing starts. The only contact
    // has index 0, so its first number is the changed one, "+49 30 10000000" to "+49 30 10000099",
    // whatever the argument. The vector must outlive the reference taken from it.
    const auto pairs = makePairs(1, int(state.range(0)));
    const Pair& pair = pairs.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(pair.stored->acceptChangesForElem(*pair.phoneVersion));
    // Each pass compares a single contact, so the rate counts comparisons and can be set against
    // the corpus benchmark's.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChangeDetectionNumbers)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv);
}
