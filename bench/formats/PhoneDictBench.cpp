// The phone-dictionary contact converter on the LG benchmark phonebook of 500
// entries: every entry to a contact form and back to a phone entry with the
// shipped LG description, beside the kit's decoding of the same entries from
// the phone's replies. The conversion should cost less than the decoding.
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "formats/MotorolaContactGenerator.h"
#include "formats/MotorolaContactReader.h"
#include "formats/VCardReader.h"
#include "formats/VXDictionary.h"

#include "BenchMain.h"
#include "LgPhonebookSample.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

namespace {

using kestrova::lg::bench::decodePhonebook;
using kestrova::lg::bench::phonebookReplies;

// Both the size of the sample and the item count of every row, so items per second are entries per
// second. The counts use this number, not the size of the decoded map, so it has to match what
// phonebookReplies really makes; the 500 in the benchmark names follows it too.
constexpr int kEntries = 500;

void BM_KitDecodeLg500(benchmark::State& state)
{
    // Made before the loop, so the cost of building the replies stays out of the time; each pass
    // decodes the same list afresh.
    const QList<QByteArray> replies = phonebookReplies(kEntries);
    for (auto _ : state) {
        const auto phonebook = decodePhonebook(replies);
        if (!phonebook) {
            // SkipWithError only marks the run as failed; a range-based loop over the state has to
            // be left by hand, hence the return.
            state.SkipWithError("entry not decoded");
            return;
        }
        benchmark::DoNotOptimize(phonebook);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_KitDecodeLg500)->Unit(benchmark::kMillisecond);

void BM_ConvertLg500ToFormsAndBack(benchmark::State& state)
{
    // Decoding is the other row's subject, so here it happens once, outside the timed loop.
    const auto phonebook = decodePhonebook(phonebookReplies(kEntries));
    auto db = std::make_shared<qvDeviceDB>();
    QVSyncDeviceDescription description(db);
    // The order matters: the description is set up only once the database is open, and
    // setupFromProtocol reports success as 0. Past this check the phonebook can be dereferenced.
    if (!phonebook || !db->openDB(qvDeviceDB::defaultDatabasePath())
        || description.setupFromProtocol(QStringLiteral("Protocol LG")) != 0) {
        state.SkipWithError("no phonebook or no LG description");
        return;
    }
    for (auto _ : state) {
        // A new map for each pass, so every pass inserts into an empty one; filling it and freeing
        // it are part of the measured time.
        QVariantMap written;
        for (auto it = phonebook->cbegin(); it != phonebook->cend(); ++it) {
            const auto card = vCardDictionaryForMotorolaContact(it.value());
            if (!card) {
                state.SkipWithError("entry not read");
                return;
            }
            // A named form, since the writer takes a pointer to a form it may change. The entry's
            // key goes into the form and is also the key of the written entry.
            VXDictionary form = vCardDictionary2VXDictionary(*card, it.key());
            written.insert(it.key(), createMotoDictForVXDict(&form, description));
        }
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ConvertLg500ToFormsAndBack)->Unit(benchmark::kMillisecond);

// The two directions alone: entries to contact forms (the converter's reader
// and the making of the item form), and the forms back to entries.
void BM_ReadLg500ToForms(benchmark::State& state)
{
    const auto phonebook = decodePhonebook(phonebookReplies(kEntries));
    if (!phonebook) {
        state.SkipWithError("no phonebook");
        return;
    }
    for (auto _ : state) {
        QList<VXDictionary> forms;
        // Room for all forms at once, so the time shows the conversion and not the list growing.
        forms.reserve(kEntries);
        for (auto it = phonebook->cbegin(); it != phonebook->cend(); ++it)
            forms.append(vCardDictionary2VXDictionary(*vCardDictionaryForMotorolaContact(it.value()), it.key()));
        benchmark::DoNotOptimize(forms);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadLg500ToForms)->Unit(benchmark::kMillisecond);

void BM_WriteLg500FromForms(benchmark::State& state)
{
    const auto phonebook = decodePhonebook(phonebookReplies(kEntries));
    auto db = std::make_shared<qvDeviceDB>();
    QVSyncDeviceDescription description(db);
    if (!phonebook || !db->openDB(qvDeviceDB::defaultDatabasePath())
        || description.setupFromProtocol(QStringLiteral("Protocol LG")) != 0) {
        state.SkipWithError("no phonebook or no LG description");
        return;
    }
    // The forms are read once before timing, and every pass then writes from these same objects.
    QList<VXDictionary> forms;
    for (auto it = phonebook->cbegin(); it != phonebook->cend(); ++it)
        forms.append(vCardDictionary2VXDictionary(*vCardDictionaryForMotorolaContact(it.value()), it.key()));
    for (auto _ : state) {
        // Each written entry is dropped at once, while the round trip gathers them in a map, so
        // the times of the two directions need not add up to that row.
        for (VXDictionary& form : forms)
            benchmark::DoNotOptimize(createMotoDictForVXDict(&form, description));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_WriteLg500FromForms)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    // Switches off the marvesto log categories, whose messages would otherwise add output work to
    // the measured conversions.
    options.setUp = [](int&, char**) { QLoggingCategory::setFilterRules(QStringLiteral("marvesto.*=false")); };
    return benchsupport::runBenchmarks(argc, argv, options);
}
