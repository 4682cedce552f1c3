// A phone's sync-hub client on its two heavy paths, each beside the hub's own
// cost of the same work: a trickle whose pull brings 2,000 changed contacts
// into the phone's contacts list (against a plain client that enumerates and
// accepts the same changes), and a write of 2,000 pending contacts (against
// a session that pushes the same changes). Items per second are contacts per
// second. A third path pushes 2,000 deletions of items already gone from a
// list of 10,000.
#include "BenchMain.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "phone/SharedSyncInfo.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SyncChange.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncEngineSettings.h"
#include "syncmodel/QVSyncElemList.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// This count sets the load of a round and the items reported for it. It is also the first contact
// index that desktopRound() leaves unused, since that runs from 0 to 1,999.
constexpr int kContacts = 2000;
// The client description and the sessions opened here use this same list, so a kind of record that
// a benchmark pushes has to appear in it. The deletion benchmark, for one, needs PhoneNumber.
const QStringList kBenchEntities{entity::Contact,      entity::PhoneNumber, entity::StreetAddress,
                                 entity::EmailAddress, entity::URL,         entity::Group};

// Only the notes depend on the round, so pushing the same contact in a later round changes one
// property. Contact 7 in round 3 is First7 Last7 with the notes "Round 3".
QVariantMap benchContact(int i, int round)
{
    return {{ISyncRecordEntityNameKey, entity::Contact},
            {QStringLiteral("first name"), QStringLiteral("First%1").arg(i)},
            {QStringLiteral("last name"), QStringLiteral("Last%1").arg(i)},
            {QStringLiteral("notes"), QStringLiteral("Round %1").arg(round)}};
}

// The round is left out of the id on purpose of reuse: later rounds address the same records
// instead of adding new ones.
QString benchId(int i)
{
    return QStringLiteral("Tarnex:contact-%1").arg(i);
}

// The change carries the contact twice, as one set-change per property and as the whole record.
// The four keys of benchContact(), the entity name among them, thus give four set-changes.
SyncChange benchAdd(int i, int round)
{
    QVariantList changes;
    const QVariantMap record = benchContact(i, round);
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        changes.append(SyncChange::setChange(it.key(), it.value()));
    return SyncChange(SyncChange::Add, benchId(i), changes, record);
}

// Shared sync state that reports itself idle and ignores a quit announcement, so nothing but the
// handler's own work decides when a run is over.
class BenchInfo : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override { }
};

class BenchLists : public DeviceDataManager {
public:
    // The list is made once the phone object stands (a list asks its phone).
    explicit BenchLists(MFDevice& device) : m_device(device) { }
    void make() { contacts = std::make_unique<QVSyncElemList>(0, &m_device); }
    void saveFinderState() override { }
    void loadFinderState() override { }
    FilesMirror* mirror() const override { return nullptr; }
    OrganizerArchive* archive() const override { return nullptr; }
    // The list reports no changes through this call. What the handler has to push is put there by
    // the benchmarks with fillChangesForSyncEngineFromDict().
    bool hasChangesForSyncEngine(int) const override { return false; }
    // Type 0 is the one list kept here, and it too is null until make() has run. Other types
    // answer null.
    QVSyncElemList* syncEngineList(int type) const override { return type == 0 ? contacts.get() : nullptr; }
    std::unique_ptr<QVSyncElemList> contacts;

private:
    MFDevice& m_device;
};

// A hub in a temporary folder, a desktop client and one phone with its handler.
struct Phone {
    // Declared first and therefore destroyed last, so the folder with the hub's database and the
    // client description outlives the manager and the clients that use it.
    QTemporaryDir dir;
    std::unique_ptr<ISyncManager> manager;
    std::shared_ptr<ISyncClient> desktop;
    // The device gets the address of this member through a maker, so it has to stay in place and
    // outlive the device. The declared destructor and the unique_ptr members keep a Phone from
    // being moved or copied.
    BenchInfo info;
    // Not owned: the data manager maker sets it and hands the object itself over in a unique_ptr.
    // It is valid only while that owner lives, so it must not be used after the device is reset.
    BenchLists* lists = nullptr;
    std::unique_ptr<MFDevice> device;

    // The hub and the desktop client come first, the device last. When the device database or the
    // protocol description can't be set up, the constructor returns early and the device stays
    // null. The benchmarks that use only the hub still work then, and the others find out by
    // testing handler().
    Phone()
    {
        manager = std::make_unique<ISyncManager>(dir.filePath(QStringLiteral("SyncEngine.db")));
        QVariantList entities;
        for (const QString& e : kBenchEntities)
            entities.append(e);
        const QString description = dir.filePath(QStringLiteral("client.plist"));
        // The description has to be on disk before a client is registered with its path. The
        // reader and writer clients of the hub benchmarks register with this same file later.
        plist::writeFile(description, QVariantMap{{ISyncClientDescriptionEntitiesKey, entities}});
        desktop = manager->registerClientWithIdentifier(QStringLiteral("desktop"), description);
        auto db = std::make_shared<qvDeviceDB>();
        if (!db->openDB())
            return;
        auto syncDescription = std::make_shared<QVSyncDeviceDescription>(db);
        if (syncDescription->setupFromProtocol(QStringLiteral("Protocol LG")) != 0)
            return;
        // The makers capture this Phone, and the handler is built with a reference to its manager.
        // That is why both have to outlive the device.
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return &info; };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, *manager);
        };
        makers.dataManager = [this](MFDevice& d) {
            auto made = std::make_unique<BenchLists>(d);
            lists = made.get();
            return made;
        };
        const QVariantMap environment{{"SyncEngineEnabled", true},
                                      {"Contacts", QVariantMap{{"SyncMode", 3}}},
                                      {"Calendar", QVariantMap{{"SyncMode", 0}}}};
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.SerialNo", "4711"}, {"Common.SyncEnvironment", environment}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict,
                                            QVariantMap{{"Dorvanti.Model", "KU990"}}, syncDescription,
                                            std::move(makers));
        // This relies on the data manager maker having run while the device was constructed, for
        // until then the pointer is null.
        lists->make();
    }
    // The device goes while the hub, the shared info and the folder still stand. The order of the
    // members gives the same result, but the explicit reset keeps it if they are ever rearranged.
    ~Phone() { device.reset(); }

    SyncEngineHandler* handler() const
    {
        // The cast rests on the maker above, which creates a SyncEngineHandler. A null answer
        // tells the caller that the phone could not be set up.
        return device ? static_cast<SyncEngineHandler*>(device->syncEngineHandler()) : nullptr;
    }
    bool waitIdle() const
    {
        // The condition dereferences the handler, so call this only after handler() was found to
        // be non-null. The callers take false as a failed run.
        return runloop::waitUntil([this] { return !handler()->isBusy(); }, 0.01, 100000);
    }
    // The desktop changes every contact once more.
    void desktopRound(int round)
    {
        // Each call needs a round number not used before. With a repeated one the records would
        // equal those the hub already has, and there would be nothing new to pull.
        auto session = ISyncSession::beginSessionWithClient(desktop, kBenchEntities, {});
        for (int i = 0; i < kContacts; ++i)
            session->pushChangesFromRecord(benchContact(i, round), benchId(i));
        session->finishSyncing();
    }
};

// A whole background pull of a plain client: every change accepted.
int benchPullAll(const std::shared_ptr<ISyncClient>& client)
{
    // The callbacks below fill local variables by reference, so they have to run before this
    // function returns. Each background step is therefore followed by a pass over the pending
    // events.
    std::shared_ptr<ISyncSession> session;
    ISyncSession::beginSessionInBackgroundWithClient(
        client, kBenchEntities,
        [&](const std::shared_ptr<ISyncClient>&, const std::shared_ptr<ISyncSession>& s) { session = s; });
    runloop::processPendingEvents();
    bool ready = false;
    session->prepareToPullChangesInBackgroundForEntityNames(
        kBenchEntities,
        [&](const std::shared_ptr<ISyncClient>&, const std::shared_ptr<ISyncSession>&) { ready = true; });
    runloop::processPendingEvents();
    // Without the callback the changes are not ready to be read. The answer -1 can't equal an
    // expected count, so a caller that compares the number reports the run as failed.
    if (!ready)
        return -1;
    const QList<SyncChange> changes = session->changeEnumeratorForEntityNames(kBenchEntities);
    // Acceptance is recorded change by change, then committed, and only then is the session
    // finished. This order lets the next pull start from what was accepted here.
    for (const SyncChange& change : changes)
        session->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, {});
    session->clientCommittedAcceptedChanges();
    session->finishSyncing();
    return int(changes.size());
}

void BM_HandlerTricklePullOf2000Contacts(benchmark::State& state)
{
    // The pending change filled in below has index 2,000, one past the desktop's last contact, so
    // it doesn't touch a record that the desktop changes.
    Phone phone;
    if (!phone.handler()) {
        state.SkipWithError("no phone client (device database or description missing)");
        return;
    }
    // Round 0 and the first write happen before the timed loop, which keeps the cost of the
    // phone's first session out of the result.
    phone.desktopRound(0);
    phone.handler()->writeToSyncEngine(0);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Rounds in the loop start at 1 because round 0 was used above. The desktop's push is
        // preparation and runs while the clock is stopped.
        phone.desktopRound(++round);
        // One pending change, so that the contacts trickle pulls.
        phone.lists->contacts->fillChangesForSyncEngineFromDict({benchAdd(kContacts, round).storedDictionary()});
        state.ResumeTiming();
        // A trickle only starts the work here, and the rest happens in the run loop. The wait is
        // therefore part of the timed stretch, and it is skipped when the trickle answers anything
        // but 0.
        if (phone.handler()->trickleSyncEngine(0) != 0 || !phone.waitIdle())
            state.SkipWithError("the trickle did not run");
    }
    // A handler that goes idle without bringing anything in would look very fast, so the list is
    // checked once the loop is over.
    if (phone.lists->contacts->allCount() < kContacts)
        state.SkipWithError("the contacts did not arrive");
    state.SetItemsProcessed(state.iterations() * kContacts);
}
// The count is fixed because the library would otherwise choose it from measured time alone, which
// leaves out the desktop push that each iteration makes with the clock stopped.
BENCHMARK(BM_HandlerTricklePullOf2000Contacts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HubPullOf2000Contacts(benchmark::State& state)
{
    Phone phone;
    auto reader = phone.manager->registerClientWithIdentifier(QStringLiteral("reader"),
                                                              phone.dir.filePath(QStringLiteral("client.plist")));
    phone.desktopRound(0);
    // This pull takes the contacts of round 0 off the reader's hands, so each timed pull finds
    // just the 2,000 changes of its own round.
    benchPullAll(reader);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        phone.desktopRound(++round);
        state.ResumeTiming();
        if (benchPullAll(reader) != kContacts)
            state.SkipWithError("wrong number of changes pulled");
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_HubPullOf2000Contacts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HandlerWriteOf2000PendingContacts(benchmark::State& state)
{
    Phone phone;
    if (!phone.handler()) {
        state.SkipWithError("no phone client (device database or description missing)");
        return;
    }
    phone.handler()->writeToSyncEngine(0); // the first, slow session
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The stored dictionaries are built with the clock stopped. The ids repeat from round to
        // round while the notes differ, so each write carries new values for the same contacts.
        QVariantList pending;
        ++round;
        for (int i = 0; i < kContacts; ++i)
            pending.append(benchAdd(i, round).storedDictionary());
        phone.lists->contacts->fillChangesForSyncEngineFromDict(pending);
        state.ResumeTiming();
        // The result is checked at once, with no waitIdle() as after a trickle.
        if (phone.handler()->writeToSyncEngine(0) != 0)
            state.SkipWithError("the write failed");
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_HandlerWriteOf2000PendingContacts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HubPushOf2000Changes(benchmark::State& state)
{
    Phone phone;
    auto writer = phone.manager->registerClientWithIdentifier(QStringLiteral("writer"),
                                                              phone.dir.filePath(QStringLiteral("client.plist")));
    // An empty session takes the writer past its first sync, so that the loop times the later
    // ones.
    ISyncSession::beginSessionWithClient(writer, kBenchEntities, {})->finishSyncing();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<SyncChange> changes;
        ++round;
        for (int i = 0; i < kContacts; ++i)
            changes.append(benchAdd(i, round));
        state.ResumeTiming();
        // Beginning and finishing the session are timed along with the pushes. Only the building
        // of the changes is left out.
        auto session = ISyncSession::beginSessionWithClient(writer, kBenchEntities, {});
        for (const SyncChange& change : std::as_const(changes))
            session->pushChange(change);
        session->finishSyncing();
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_HubPushOf2000Changes)->Unit(benchmark::kMillisecond)->Iterations(5);

// A phone whose list holds 10,000 contacts, each with its number, pushes
// the deletions of 2,000 items already gone from it and their numbers (a
// phone that lost its entries): each deletion's entity is found without its
// item.
void BM_HandlerPushOf2000DeletionsOfGoneItems(benchmark::State& state)
{
    Phone phone;
    if (!phone.handler()) {
        state.SkipWithError("no phone client (device database or description missing)");
        return;
    }
    // The size of the list the phone holds, set apart from kContacts, which stays the number of
    // deleted contacts per round.
    constexpr int kHeld = 10000;
    {
        auto session = ISyncSession::beginSessionWithClient(phone.desktop, kBenchEntities, {});
        for (int i = 0; i < kHeld; ++i) {
            session->pushChangesFromRecord(benchContact(i, 0), benchId(i));
            // A number refers to its contact by id and has an id derived from it. Contact 12 gets
            // the record Tarnex:contact-12-tel with the value +493012.
            session->pushChangesFromRecord({{ISyncRecordEntityNameKey, entity::PhoneNumber},
                                            {QStringLiteral("contact"), QVariantList{benchId(i)}},
                                            {QStringLiteral("value"), QStringLiteral("+4930%1").arg(i)}},
                                           benchId(i) + QStringLiteral("-tel"));
        }
        session->finishSyncing();
    }
    phone.handler()->writeToSyncEngine(0); // the first, slow session
    // One pending change, so that the contacts trickle pulls them all.
    phone.lists->contacts->fillChangesForSyncEngineFromDict({benchAdd(kHeld, 0).storedDictionary()});
    // The measurement depends on a full list, so the benchmark stops here unless all 10,000
    // contacts are in it.
    if (phone.handler()->trickleSyncEngine(0) != 0 || !phone.waitIdle() || phone.lists->contacts->allCount() < kHeld) {
        state.SkipWithError("the contacts did not arrive");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QVariantList pending;
        ++round;
        for (int i = 0; i < kContacts; ++i) {
            // The round is part of the id, so no deletion repeats an earlier one. Round 2 with
            // index 5 gives Tarnex:gone-2-5 and Tarnex:gone-2-5-tel, neither of which was ever
            // pushed. The changes hold no record and name no entity.
            const QString gone = QStringLiteral("Tarnex:gone-%1-%2").arg(round).arg(i);
            pending.append(SyncChange(SyncChange::Delete, gone).storedDictionary());
            pending.append(SyncChange(SyncChange::Delete, gone + QStringLiteral("-tel")).storedDictionary());
        }
        phone.lists->contacts->fillChangesForSyncEngineFromDict(pending);
        state.ResumeTiming();
        if (phone.handler()->writeToSyncEngine(0) != 0)
            state.SkipWithError("the write failed");
    }
    // An item here is a contact together with its number: each round pushes 4,000 deletions but
    // counts as 2,000 items.
    state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_HandlerPushOf2000DeletionsOfGoneItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The handler copies its client description and writes its logs under
    // the data and state folders: a temporary home.
    // As at the program's start, the mass-change guard is off: the pushes of
    // 2,000 changed contacts would otherwise be held back.
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true, .setUp = [](int&, char**) {
                                                        // The defaults have to be in place before the
                                                        // benchmarks push, hence the set-up hook instead of
                                                        // a call inside a benchmark.
                                                        platform::syncengine::ensureMassChangeGuardDefaults();
                                                    }});
}
