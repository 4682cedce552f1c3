// The sync hub's two heavy paths: a slow push of a whole address book (each
// contact with two phone numbers and an e-mail address), and a fast pull of
// 500 changed contacts by another client over stores of growing size; items
// per second are records per second.
#include "BenchMain.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SyncChange.h"
#include "syncengine/CompactValue.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncEngineSettings.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// Has to match what pushAddressBook() writes for a contact: two phone numbers and one e-mail
// address. It enters only the count of items, so a mismatch would falsify the rate without any
// error.
constexpr int kSubRecordsPerContact = 3;
// Must not exceed the smallest store size given to the pull benchmark. Otherwise the step between
// changed contacts becomes 0 and the changes all fall on contact 0.
constexpr int kPulledChanges = 500;
const QStringList kEntities{entity::Contact, entity::PhoneNumber, entity::EmailAddress};

// A hub in a temporary folder with a desktop and a phone client.
struct Hub {
    // As the first member it is destroyed last, after the manager whose database lies in this
    // folder.
    QTemporaryDir dir;
    std::unique_ptr<ISyncManager> manager;
    std::shared_ptr<ISyncClient> desktop;
    std::shared_ptr<ISyncClient> phone;

    // Both clients are registered with one description file, so they cover the same entities and
    // the phone can pull all that the desktop pushes. The file is written before the first
    // registration reads its path.
    Hub()
    {
        manager = std::make_unique<ISyncManager>(dir.filePath(QStringLiteral("SyncEngine.db")));
        QVariantList entities;
        for (const QString& e : kEntities)
            entities.append(e);
        const QString description = dir.filePath(QStringLiteral("client.plist"));
        plist::writeFile(description, QVariantMap{{ISyncClientDescriptionEntitiesKey, entities}});
        desktop = manager->registerClientWithIdentifier(QStringLiteral("desktop"), description);
        phone = manager->registerClientWithIdentifier(QStringLiteral("phone"), description);
    }
};

// Everything goes through a single session of the owner, finished at the end. The ids depend only
// on the indices, so BM_FastPullOf500Changes can name a contact again without keeping a list.
void pushAddressBook(const std::shared_ptr<ISyncClient>& owner, int contacts)
{
    auto session = ISyncSession::beginSessionWithClient(owner, kEntities, {});
    for (int i = 0; i < contacts; ++i) {
        const QString id = QStringLiteral("Tarnex:contact-%1").arg(i);
        // The company repeats after 97 contacts, so contacts 3 and 100 share "Company 3", while
        // names and notes differ for each contact.
        session->pushChangesFromRecord({{ISyncRecordEntityNameKey, entity::Contact},
                                        {QStringLiteral("first name"), QStringLiteral("First%1").arg(i)},
                                        {QStringLiteral("last name"), QStringLiteral("Last%1").arg(i)},
                                        {QStringLiteral("company name"), QStringLiteral("Company %1").arg(i % 97)},
                                        {QStringLiteral("notes"), QStringLiteral("A note about contact %1").arg(i)}},
                                       id);
        // The index n tells the two numbers apart in type, value and id. Contact 12 gets
        // +491510000120 as mobile and +491510000121 as home, under the ids Tarnex:phone-12-0 and
        // Tarnex:phone-12-1.
        for (int n = 0; n < 2; ++n) {
            session->pushChangesFromRecord({{ISyncRecordEntityNameKey, entity::PhoneNumber},
                                            {QStringLiteral("contact"), QVariantList{id}},
                                            {QStringLiteral("type"), n == 0 ? QStringLiteral("mobile") : QStringLiteral("home")},
                                            {QStringLiteral("value"), QStringLiteral("+49151%1%2").arg(i, 6, 10, QLatin1Char('0')).arg(n)}},
                                           QStringLiteral("Tarnex:phone-%1-%2").arg(i).arg(n));
        }
        session->pushChangesFromRecord({{ISyncRecordEntityNameKey, entity::EmailAddress},
                                        {QStringLiteral("contact"), QVariantList{id}},
                                        {QStringLiteral("type"), QStringLiteral("work")},
                                        {QStringLiteral("value"), QStringLiteral("first%1@example.org").arg(i)}},
                                       QStringLiteral("Tarnex:mail-%1").arg(i));
    }
    session->finishSyncing();
}

// A whole background pull: every change accepted and committed. Answers the
// number of changes.
int pullAll(const std::shared_ptr<ISyncClient>& client)
{
    // Set by the first callback and used by all that follows. The callbacks hold references to
    // local variables, so they have to be run from inside this function.
    std::shared_ptr<ISyncSession> session;
    ISyncSession::beginSessionInBackgroundWithClient(
        client, kEntities, [&](const std::shared_ptr<ISyncClient>&, const std::shared_ptr<ISyncSession>& s) { session = s; });
    runloop::processPendingEvents();
    bool ready = false;
    session->prepareToPullChangesInBackgroundForEntityNames(
        kEntities, [&](const std::shared_ptr<ISyncClient>&, const std::shared_ptr<ISyncSession>&) { ready = true; });
    runloop::processPendingEvents();
    // Changes are read only after the preparation has reported back. The -1 differs from any real
    // count, and the timed loop turns it into an error.
    if (!ready)
        return -1;
    const QList<SyncChange> changes = session->changeEnumeratorForEntityNames(kEntities);
    for (const SyncChange& change : changes)
        session->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, {});
    // The commit comes after the last acceptance and before the session ends, so the next pull
    // brings only what changed since.
    session->clientCommittedAcceptedChanges();
    session->finishSyncing();
    return int(changes.size());
}

void BM_SlowPushOfAnAddressBook(benchmark::State& state)
{
    const int contacts = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A new hub for each iteration gives an empty store and a desktop client that has never
        // synced. With a reused one, the second round would push records the hub already knows.
        Hub hub;
        state.ResumeTiming();
        pushAddressBook(hub.desktop, contacts);
    }
    // Contacts and their sub-records both count: 5,000 contacts make 20,000 records per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(contacts) * (1 + kSubRecordsPerContact));
}
BENCHMARK(BM_SlowPushOfAnAddressBook)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FastPullOf500Changes(benchmark::State& state)
{
    const int contacts = int(state.range(0));
    Hub hub;
    pushAddressBook(hub.desktop, contacts);
    // The phone first takes in the whole address book, untimed. After that a pull carries only the
    // changes of its round, however large the store is.
    pullAll(hub.phone);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = ISyncSession::beginSessionWithClient(hub.desktop, kEntities, {});
        ++round;
        // The step spreads the 500 changes over the whole store. With 5,000 contacts it is 10, so
        // contacts 0, 10, 20 and so on up to 4,990 change; with 1,000 it is 2 and the last one is
        // 998.
        for (int i = 0; i < kPulledChanges; ++i) {
            // Unlike the first push, this sends a single property. The round number in the notes
            // makes the value differ from the one stored before.
            session->pushChange(SyncChange(SyncChange::Modify, QStringLiteral("Tarnex:contact-%1").arg(i * (contacts / kPulledChanges)),
                                           {SyncChange::setChange(QStringLiteral("notes"), QStringLiteral("Round %1").arg(round))}));
        }
        session->finishSyncing();
        state.ResumeTiming();
        // The phone has to get these 500 changes and no others. A different number means that the
        // timing covers some other amount of work.
        if (pullAll(hub.phone) != kPulledChanges)
            state.SkipWithError("wrong number of changes pulled");
    }
    state.SetItemsProcessed(state.iterations() * kPulledChanges);
}
// The number of changes stays the same over the three sizes, so a rise in time from one to the
// next comes from the size of the store.
BENCHMARK(BM_FastPullOf500Changes)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Encoding a phone's stored state of N cards (each with its vCard text, ids
// and dates), as every sync's end does to learn whether its file changed.
void BM_CompactStateOfCards(benchmark::State& state)
{
    const int cards = int(state.range(0));
    QVariantList items;
    items.reserve(cards);
    // One fixed time in UTC serves all cards, which keeps the input the same from run to run.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1774944000, Qt::UTC);
    // The padding keeps the cards equally long. Card 42 has the UUID Tarnex:00000042, the source
    // "43" and 00042 in its vCard, where the one argument fills all three places.
    for (int i = 0; i < cards; ++i)
        items.append(QVariantMap{{QStringLiteral("UUID"), QStringLiteral("Tarnex:%1").arg(i, 8, 10, QLatin1Char('0'))},
                                 {QStringLiteral("SourceURI"), QString::number(i + 1)},
                                 {QStringLiteral("Modified"), when},
                                 {QStringLiteral("Changed"), false},
                                 {QStringLiteral("VCard"),
                                  QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Desk%1;Card;;;\r\n"
                                                 "FN:Card Desk%1\r\nTEL;TYPE=CELL:+4915%1\r\nEND:VCARD\r\n")
                                      .arg(i, 5, 10, QLatin1Char('0'))}});
    // The state is put together once before the loop, so only its encoding is timed.
    const QVariantMap stored{{QStringLiteral("Items"), items}, {QStringLiteral("SyncTime"), when}};
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::syncengine::compactValue(stored));
    state.SetItemsProcessed(state.iterations() * cards);
}
BENCHMARK(BM_CompactStateOfCards)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As at the program's start, the mass-change guard is off (its defaults
    // are written under a temporary home): the pull of 500 changes out of
    // 1,000 records would otherwise be held back.
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true, .setUp = [](int&, char**) {
                                                        // This runs as the set-up hook because the setting
                                                        // has to be there before the first hub session of a
                                                        // benchmark.
                                                        platform::syncengine::ensureMassChangeGuardDefaults();
                                                    }});
}
