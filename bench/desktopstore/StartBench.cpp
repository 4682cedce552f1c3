// A start of the program with nothing changed, as a whole process: the hub,
// the desktop store over an address book of 10 and 10,000 synced vCards, and
// a phone's organizer archive whose contacts (as many) the hub syncs are
// opened, the store runs a step in which nothing changed, and everything is
// closed again. The figure is the time of that process from its start to its
// end; AddressBookBench gives the warm step in an open store beside it. The
// counters: the hub file in bytes per card, and whether the close wrote the
// archive's sync state (it should not). Beside it the first start: the same
// process over a folder of cards neither the hub nor the store has seen, its
// step pushing every card.
#include "ArchiveHoldingDataManager.h"
#include "BenchMain.h"
#include "StoreSteps.h"
#include "device/QVSyncDeviceDescription.h"
#include "desktopstore/DesktopStore.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironmentRules.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncengine/ISyncManager.h"
#include "syncmodel/QVSyncElemList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <time.h>
#include <unistd.h>

namespace {

constexpr const char* kStartOption = "--start-once=";
// Prepares a folder of 10,000 synced cards (or as many as "DIR,N" says) and
// ends, so that a start over it can be run and profiled on its own:
//   bench_desktopstore_start --prepare-once=DIR
//   bench_desktopstore_start --start-once=DIR
constexpr const char* kPrepareOption = "--prepare-once=";

using benchstore::card;

// The phone's contacts go through the hub; nothing else is synced.
class ContactsThroughTheHub : public SyncEnvironmentRules {
public:
    bool setupSyncEvironment() override { return false; }
    bool wantsToUseSyncEngineAtAll() const override { return true; }
    bool wantsToUseSyncEngineForProperty(int type) const override { return type == 0; }
    bool wantsSyncChangesFromDevice(int) const override { return false; }
    bool wasDatabaseSynced(int) const override { return true; }
    bool wantsToBackupOrganizerType(int) const override { return false; }
    void syncEngineDeviceActive(const QVariantMap&) override {}
};

class IdleHandler : public DeviceSyncEngineHandler {
public:
    int trickleSyncEngine(int) override { return 0; }
    bool isBusy() const override { return false; }
    void updateEnabledEntities() override {}
    void announceQuit() override {}
    QVariant lastSyncTime(int) const override { return QStringLiteral("2024-01-01 10:00:00 +0000"); }
    int initialReadFromSyncEngine(int, SynchronizationFeedbackConsumer*) override { return 0; }
};

// The phone and its archive over the folder's data (XDG_DATA_HOME set).
struct Phone {
    Phone()
    {
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice&) { return std::make_unique<ArchiveHoldingDataManager>(); };
        makers.syncEnvironment = [](MFDevice&) { return std::make_unique<ContactsThroughTheHub>(); };
        makers.syncEngineHandler = [](MFDevice&) { return std::make_unique<IdleHandler>(); };
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        const QVariantMap row{{"Dorvanti.Model", "V3"}, {"Dorvanti.Manufacturer", "Motorola"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(
            QVariantMap{{"Common.BackupDevice", false}, {"Common.SerialNo", "start"}, {"Common.ModelName", "V3"}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBMassStorage), dict, row, description, makers);
        // The phone's sync settings as the program keeps them: its contacts
        // synced both ways.
        device->setSyncEnvironments(QVariantMap{{OrganizerArchive::dbName(0), QVariantMap{{"SyncMode", 3}}}},
                                    std::nullopt, std::nullopt);
        mirror = FilesMirror::mirrorWithDevice(*device, QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + "/phone.dzmir");
        archive = OrganizerArchive::archiveWithDevice(*device);
    }
    ~Phone()
    {
        archive.reset();
        mirror.reset();
        device.reset();
    }
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

struct Desk {
    explicit Desk(const QString& folder)
        : hub(std::make_unique<platform::ISyncManager>(folder + "/SyncEngine.db"))
        , store(std::make_unique<desktopstore::DesktopStore>(*hub, folder + "/vdir"))
    {
    }
    Desk(std::unique_ptr<platform::ISyncManager> openedHub, const QString& folder,
         std::unique_ptr<desktopstore::DesktopStore::StateReadAhead> ahead)
        : hub(std::move(openedHub))
        , store(std::make_unique<desktopstore::DesktopStore>(*hub, folder + "/vdir", std::move(ahead)))
    {
    }
    bool step() { return benchstore::step(*store); }
    std::unique_ptr<platform::ISyncManager> hub;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

// The phone's files and the program's settings below the folder.
void useFolder(const QString& folder)
{
    qputenv("XDG_DATA_HOME", (folder + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
}

// The child: one start. Exit status 0 when the step finished. The process
// ends once the archive, the store and the hub are closed: the phone's device
// object would wait for its sync-engine handler, which the real program
// releases and this stand-in does not. Whether the archive still holds its
// contacts is checked by the parent, after the starts: a count here would
// read them all, which a start does not.
// With MARVESTO_BENCH_STEPS set, the start writes when each of its steps
// ended (ms since the process began) to stderr.
void stepEnded(const char* step)
{
    static const bool told = qEnvironmentVariableIsSet("MARVESTO_BENCH_STEPS");
    if (!told)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The process's start, in clock ticks since boot (field 22 of its stat).
    static const double startedMs = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 19 ? fields[19].toDouble() * 1000.0 / double(::sysconf(_SC_CLK_TCK)) : 0.0;
    }();
    std::fprintf(stderr, "%8.1f ms  %s\n", double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - startedMs, step);
}

[[noreturn]] void startOnce(const QString& folder)
{
    stepEnded("main");
    useFolder(folder);
    // As the program starts: the hub's store opened by the warm-up's worker
    // and the desktop store's state read ahead by another, while the GUI
    // thread goes on (here: the phone's device and archive); the store is
    // made once both are done.
    std::unique_ptr<platform::ISyncManager> hub;
    auto warmUp = platform::WorkerTask::start(
        [&hub, path = folder + "/SyncEngine.db"] {
            hub = std::make_unique<platform::ISyncManager>(path);
            (void)hub->isEnabled();
        },
        {});
    std::unique_ptr<desktopstore::DesktopStore::StateReadAhead> stateAhead;
    auto readAhead = platform::WorkerTask::start(
        [&stateAhead, root = folder + "/vdir"] { stateAhead = desktopstore::DesktopStore::readStateAhead(root); },
        {});
    auto phone = std::make_unique<Phone>();
    stepEnded("phone's archive open");
    platform::WorkerTask::finishHeld(warmUp);
    stepEnded("hub open");
    platform::WorkerTask::finishHeld(readAhead);
    stepEnded("store's state read ahead");
    Desk desk(std::move(hub), folder, std::move(stateAhead));
    stepEnded("store made");
    const bool stepped = phone->archive && desk.step();
    stepEnded("step");
    phone->archive.reset();
    stepEnded("archive closed");
    desk.store.reset();
    desk.hub.reset();
    stepEnded("store and hub closed");
    if (!stepped)
        std::fprintf(stderr, "start: the step failed\n");
    std::fflush(nullptr);
    std::_Exit(stepped ? 0 : 3);
}

// Writes n cards into folder's vdir/contacts.
void writeCards(const QString& folder, int n)
{
    const QString contacts = folder + QStringLiteral("/vdir/contacts");
    QDir().mkpath(contacts);
    for (int i = 0; i < n; ++i) {
        QFile file(contacts + QStringLiteral("/card%1.vcf").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(card(i));
    }
}

// Runs one start over folder in a process of its own; false (the benchmark
// told) when it did not end well.
bool runStart(benchmark::State& state, const QString& folder)
{
    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.start(QCoreApplication::applicationFilePath(), {QLatin1String(kStartOption) + folder});
    if (!start.waitForFinished(600000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
        std::fprintf(stderr, "start: status %d, exit %d\n%s\n", int(start.exitStatus()), start.exitCode(),
                     start.readAllStandardOutput().right(2000).constData());
        state.SkipWithError("the start did not end well");
        return false;
    }
    return true;
}

// A folder of n cards synced twice, and a phone whose n contacts are in its
// archive's sync state.
// Writes the cards and syncs them twice; answers the path of the archive's state.
QString prepare(const QString& folder, int n)
{
    writeCards(folder, n);
    useFolder(folder);
    {
        Desk desk(folder);
        desk.step();
        desk.step();
    }
    Phone phone;
    for (int i = 0; i < n; ++i)
        phone.archive->storage(0)->addVXDataItem(QString::number(i), QString::fromUtf8(card(i)), QString());
    return phone.archive->pathNameForSyncState(0);
}

[[noreturn]] void prepareOnce(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    const int n = parts.size() > 1 ? parts[1].toInt() : 10000;
    QDir().mkpath(parts[0]);
    prepare(QFileInfo(parts[0]).absoluteFilePath(), n);
    std::fflush(nullptr);
    std::_Exit(0);
}

struct Prepared {
    QTemporaryDir dir;
    explicit Prepared(int n)
        : statePath(prepare(dir.path(), n))
    {
    }
    QString statePath;
};

Prepared& prepared(int n)
{
    static std::map<int, std::unique_ptr<Prepared>> made;
    auto& entry = made[n];
    if (!entry)
        entry = std::make_unique<Prepared>(n);
    return *entry;
}

void BM_WholeProcessNoChangeStart(benchmark::State& state)
{
    const int n = int(state.range(0));
    Prepared& folder = prepared(n);
    const QString stateFilePath = folder.statePath;
    // One start after the preparation: the first opens the state as written.
    QDateTime written = QFileInfo(stateFilePath).lastModified();
    int writes = 0;
    for (auto _ : state) {
        if (!runStart(state, folder.dir.path()))
            break;
        const QDateTime now = QFileInfo(stateFilePath).lastModified();
        writes += now != written ? 1 : 0;
        written = now;
    }
    useFolder(folder.dir.path());
    if (const int held = Phone().archive->elemCount(0); held != n) {
        std::fprintf(stderr, "start: %d of %d contacts in the archive\n", held, n);
        state.SkipWithError("the archive lost contacts");
    }
    state.counters["hub_B/card"] = double(QFileInfo(folder.dir.filePath("SyncEngine.db")).size()) / n;
    state.counters["state_writes"] = writes;
    state.counters["state_B/contact"] = double(QFileInfo(stateFilePath).size()) / n;
}
BENCHMARK(BM_WholeProcessNoChangeStart)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first start over n cards: the hub and the store new, the phone's
// archive without a sync state; its step pushes every card.
void BM_WholeProcessFirstStart(benchmark::State& state)
{
    const int n = int(state.range(0));
    qint64 hubBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Made and removed outside the time: removing ten thousand files
        // and the hub takes seconds on a busy disk, and is no part of a start.
        auto dir = std::make_unique<QTemporaryDir>();
        writeCards(dir->path(), n);
        // The cards on disk before the start: the hub's first flush does not
        // wait for their writes.
        ::sync();
        state.ResumeTiming();
        const bool ended = runStart(state, dir->path());
        state.PauseTiming();
        if (ended)
            hubBytes = QFileInfo(dir->filePath(QStringLiteral("SyncEngine.db"))).size();
        dir.reset();
        state.ResumeTiming();
        if (!ended)
            break;
    }
    state.counters["hub_B/card"] = double(hubBytes) / n;
}
BENCHMARK(BM_WholeProcessFirstStart)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true, .processSteps = {{kStartOption, startOnce}, {kPrepareOption, prepareOnce}}});
}
