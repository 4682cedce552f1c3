// The desktop store and the hub over an address book of 1,000 and 10,000
// simple vCards (one number and one e-mail each), driven as the program
// drives them: one DesktopStore with its own hub client. Figures: the first
// step (every card pushed), a step with nothing changed, a step after one
// card was edited by another program, and a phone's push of one changed
// contact with the desktop step that follows it. The counters give the hub
// file and the store's state file in bytes per card after the steps.
#include "BenchMain.h"
#include "StoreSteps.h"
#include "desktopstore/DesktopStore.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SyncChange.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using benchstore::card;

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// A folder of cards, a hub and the store over them.
struct AddressBook {
    QTemporaryDir dir;
    int cards = 0;
    std::unique_ptr<platform::ISyncManager> hub;
    std::unique_ptr<desktopstore::DesktopStore> store;

    explicit AddressBook(int n) : cards(n)
    {
        const QString contacts = dir.filePath(QStringLiteral("vdir/contacts"));
        QDir().mkpath(contacts);
        for (int i = 0; i < n; ++i)
            writeFile(contacts + QStringLiteral("/card%1.vcf").arg(i), card(i, nullptr));
        hub = std::make_unique<platform::ISyncManager>(hubPath());
        store = std::make_unique<desktopstore::DesktopStore>(*hub, dir.filePath(QStringLiteral("vdir")));
    }
    QString hubPath() const { return dir.filePath(QStringLiteral("SyncEngine.db")); }
    QString cardPath(int i) const { return dir.filePath(QStringLiteral("vdir/contacts/card%1.vcf").arg(i)); }

    bool step() { return benchstore::step(*store); }

    void count(benchmark::State& state) const
    {
        // The hub's rollback journal is gone between sessions; its lock file is empty.
        state.counters["hub_B/card"] = double(sizeOf(hubPath())) / cards;
        state.counters["state_B/card"] =
            double(sizeOf(dir.filePath(QStringLiteral("vdir/") + desktopstore::kStateFileName))) / cards;
    }
};

// One synced address book per size, shared by the benchmarks after the first.
AddressBook& syncedBook(int n)
{
    static std::map<int, std::unique_ptr<AddressBook>> books;
    auto& book = books[n];
    if (!book) {
        book = std::make_unique<AddressBook>(n);
        book->step();
        book->step();
    }
    return *book;
}

void BM_FirstStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<AddressBook>(n);
        state.ResumeTiming();
        if (!book->step())
            state.SkipWithError("the first step did not finish");
        state.PauseTiming();
        book->count(state);
        book.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FirstStep)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NoChangeStep(benchmark::State& state)
{
    AddressBook& book = syncedBook(int(state.range(0)));
    for (auto _ : state) {
        if (!book.step())
            state.SkipWithError("the step did not finish");
    }
    book.count(state);
}
BENCHMARK(BM_NoChangeStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OneChangedCard(benchmark::State& state)
{
    AddressBook& book = syncedBook(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int i = (round * 7919) % book.cards;
        writeFile(book.cardPath(i), card(i, round % 2 ? "Pilot" : "Engineer"));
        ++round;
        state.ResumeTiming();
        if (!book.step())
            state.SkipWithError("the step did not finish");
    }
    book.count(state);
}
BENCHMARK(BM_OneChangedCard)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A phone's client changes one contact; the hub alerts the store, whose step
// writes that one card.
void BM_PhonePushOfOneContact(benchmark::State& state)
{
    namespace entity = platform::entity;
    AddressBook& book = syncedBook(int(state.range(0)));
    const QStringList entities{entity::Contact, entity::PhoneNumber, entity::EmailAddress};
    const QString description = book.dir.filePath(QStringLiteral("phone.plist"));
    platform::plist::writeFile(
        description, QVariantMap{{platform::ISyncClientDescriptionEntitiesKey,
                                  QVariantList{entities[0], entities[1], entities[2]}}});
    std::shared_ptr<platform::ISyncClient> phone = book.hub->clientWithIdentifier(QStringLiteral("phone"));
    // Kept over the runs the benchmark library makes of this function.
    static std::map<int, QStringList> known;
    QStringList& contacts = known[book.cards];
    const auto pullAll = [&] {
        const auto session = platform::ISyncSession::beginSessionWithClient(phone, entities, {});
        bool ready = false;
        session->prepareToPullChangesInBackgroundForEntityNames(entities, [&](const auto&, const auto&) { ready = true; });
        platform::runloop::waitUntil([&] { return ready; }, 0.05, 100000);
        for (const platform::SyncChange& change : session->changeEnumeratorForEntityNames(entities)) {
            if (change.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
                contacts.append(change.recordIdentifier());
            session->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, {});
        }
        session->clientCommittedAcceptedChanges();
        session->finishSyncing();
    };
    if (!phone) {
        phone = book.hub->registerClientWithIdentifier(QStringLiteral("phone"), description);
        pullAll();
        book.step();
    }
    if (contacts.isEmpty()) {
        state.SkipWithError("the phone got no contacts");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QString id = contacts.at((round * 7919) % contacts.size());
        {
            const auto session = platform::ISyncSession::beginSessionWithClient(phone, entities, {});
            session->pushChange(platform::SyncChange(
                platform::SyncChange::Modify, id,
                {platform::SyncChange::setChange(QStringLiteral("job title"), QStringLiteral("Role %1").arg(round))}));
            session->finishSyncing();
        }
        ++round;
        if (!book.step())
            state.SkipWithError("the step did not finish");
    }
    book.count(state);
}
BENCHMARK(BM_PhonePushOfOneContact)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true});
}
