// A start of the program with nothing changed as a whole process, the LG
// phone's device and its sync-hub client included: the hub, the desktop
// store over a folder of 10 and 10,000 synced cards, the phone's device with
// its handler, files mirror and organizer archive (whose contacts, as many,
// the hub syncs), a step of the store and the hub's run with the phone that
// a start makes, and the close as the program's document runs it. The figure
// is the time of that process from its start to its end. The counters, per
// start: whether the archive took its stored contacts (refused: it read them
// all from the hub again) and whether the run built them (read) to find
// nothing to push or pull. The same process with one contact's change
// queued for the hub, which the close pushes, beside it.
#include "BenchMain.h"
#include "StoreSteps.h"
#include "desktopstore/DesktopStore.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SharedSyncInfo.h"
#include "platform/RunLoop.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncManager.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr const char* kStartOption = "--phone-start-once=";
constexpr const char* kPrepareOption = "--phone-prepare=";
constexpr const char* kQueueOption = "--phone-queue=";
constexpr const char* kChangeStartOption = "--phone-change-start-once=";

class Info : public SharedSyncInfo {
public:
    bool isBusy() const override { return false; }
    void announceQuit() override { }
};

// One process of the program over folder: the hub, the store, the phone.
struct Program {
    explicit Program(const QString& folder)
    {
        qputenv("XDG_DATA_HOME", (folder + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
        hub = std::make_unique<platform::ISyncManager>(folder + "/SyncEngine.db");
        store = std::make_unique<desktopstore::DesktopStore>(*hub, folder + "/vdir");
        auto db = std::make_shared<qvDeviceDB>();
        if (!db->openDB())
            return;
        auto description = std::make_shared<QVSyncDeviceDescription>(db);
        if (description->setupFromProtocol(QStringLiteral("Protocol LG")) != 0)
            return;
        MFDevice::Makers makers;
        makers.generalSyncInfo = [this] { return &info; };
        makers.syncEngineHandler = [this](MFDevice& d) -> std::unique_ptr<DeviceSyncEngineHandler> {
            return SyncEngineHandler::initWithMFDevice(d, *hub);
        };
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, DZFileJobMakers{}); };
        const QVariantMap environment{{"SyncEngineEnabled", true},
                                      {"Contacts", QVariantMap{{"SyncMode", 3}}},
                                      {"Calendar", QVariantMap{{"SyncMode", 0}}}};
        const QVariantMap row{{"Dorvanti.Model", "KU990"},
                              {"Dorvanti.Manufacturer", "LG"},
                              {"Dorvanti.SyncMLProtocol", description->protocol()}};
        auto dict = std::make_shared<QVariantMap>(QVariantMap{
            {"Common.SerialNo", "bench-start"}, {"Common.DeviceName", "Bench"}, {"Common.SyncEnvironment", environment}});
        device = std::make_unique<MFDevice>(QLatin1String(MFDevice::kUSBSerial), dict, row, description,
                                            std::move(makers));
        mirror = FilesMirror::mirrorWithDevice(*device, folder + "/phone.dzmir");
        if (mirror)
            archive = OrganizerArchive::archiveWithDevice(*device);
        stateTaken = archive && archive->isSyncStateDeferred(0);
    }
    bool ready() const { return archive && device && device->syncEngineHandler(); }
    bool step() { return benchstore::step(*store) && waitIdle(); }
    bool waitIdle() const
    {
        DeviceSyncEngineHandler* handler = device->syncEngineHandler();
        return platform::runloop::waitUntil([&] { return !handler || !handler->isBusy(); }, 0.01, 1000000);
    }
    // As the program's document closes: the phone let go of, the archive
    // stored, the device gone; then the store and the hub.
    void close()
    {
        if (device)
            device->announceQuit();
        archive.reset();
        mirror.reset();
        device.reset();
        store.reset();
        hub.reset();
    }
    Info info;
    std::unique_ptr<platform::ISyncManager> hub;
    std::unique_ptr<desktopstore::DesktopStore> store;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    bool stateTaken = false;
};

// The child: one start. It prints "taken read" (0 or 1 each) and exits 0
// when the step and the run finished.
[[noreturn]] void startOnce(const QString& folder)
{
    Program program(folder);
    const bool ok = program.ready() && program.step();
    const bool read = !program.archive || !program.archive->isSyncStateDeferred(0);
    std::printf("%d %d\n", program.stateTaken ? 1 : 0, read ? 1 : 0);
    program.close();
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 3);
}

// The child that prepares folder: the store's first steps, then the phone's
// archive reads the contacts from the hub and stores them.
[[noreturn]] void prepareOnce(const QString& folder)
{
    Program program(folder);
    bool ok = program.ready() && program.step() && program.step();
    if (ok && program.archive->elemCount(0) == 0)
        std::fprintf(stderr, "prepare: the archive holds no contacts\n");
    program.close();
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 3);
}

bool runChild(const char* option, const QString& folder, QByteArray* out)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(option) + folder});
    const bool ok = child.waitForFinished(900000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (out)
        *out = child.readAllStandardOutput();
    return ok;
}

struct Prepared {
    QTemporaryDir dir;
    bool ok = false;
    explicit Prepared(int n)
    {
        QDir().mkpath(dir.filePath("vdir/contacts"));
        for (int i = 0; i < n; ++i) {
            QFile file(dir.filePath(QStringLiteral("vdir/contacts/card%1.vcf").arg(i)));
            if (file.open(QIODevice::WriteOnly))
                file.write(benchstore::card(i));
        }
        // Twice: the first start reads the contacts from the hub, the second
        // is the first whose state stands.
        ok = runChild(kPrepareOption, dir.path(), nullptr) && runChild(kPrepareOption, dir.path(), nullptr);
    }
};

void BM_WholeProcessNoChangeStartWithPhone(benchmark::State& state)
{
    const int n = int(state.range(0));
    static std::map<int, std::unique_ptr<Prepared>> made;
    auto& folder = made[n];
    if (!folder)
        folder = std::make_unique<Prepared>(n);
    if (!folder->ok) {
        state.SkipWithError("the preparation failed (device database or description missing?)");
        return;
    }
    int refused = 0;
    int read = 0;
    for (auto _ : state) {
        QByteArray out;
        if (!runChild(kStartOption, folder->dir.path(), &out)) {
            state.SkipWithError("the start did not end well");
            break;
        }
        const QList<QByteArray> flags = out.trimmed().split(' ');
        refused += flags.value(0) == "1" ? 0 : 1;
        read += flags.value(1) == "1" ? 1 : 0;
    }
    state.counters["refused"] = refused;
    state.counters["read"] = read;
}
BENCHMARK(BM_WholeProcessNoChangeStartWithPhone)
    ->Arg(10)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The child that queues one contact's change on the phone's side: its phone
// number, stored as a close before the run with the hub leaves it.
[[noreturn]] void queueOnce(const QString& folder)
{
    Program program(folder);
    QVSyncElemList* list = program.ready() ? program.archive->storage(0) : nullptr;
    QString id;
    for (const auto& elem : list ? list->allElems() : std::vector<QVSyncElemList::Elem>()) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        const QVariantMap others = engine && engine->vxDict()
            ? engine->vxDict()->realDictionary().value(VXDictionary::kOtherItems).toMap()
            : QVariantMap();
        for (auto it = others.cbegin(); it != others.cend() && id.isEmpty(); ++it)
            if (it.value().toMap().value(platform::ISyncRecordEntityNameKey) == platform::entity::PhoneNumber)
                id = it.key();
        if (!id.isEmpty())
            break;
    }
    if (!id.isEmpty())
        list->addChangeForSyncEngine(platform::SyncChange(
            platform::SyncChange::Modify, id,
            {platform::SyncChange::setChange(QStringLiteral("value"), QStringLiteral("+4917099999999"))}));
    const bool ok = !id.isEmpty() && program.archive->saveCurrentSyncState(0);
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 3);
}

// The child: one start whose close pushes the queued change. It prints
// "taken read left" (0 or 1 each: left, the change is still queued).
[[noreturn]] void changeStartOnce(const QString& folder)
{
    Program program(folder);
    const bool ok = program.ready() && program.step();
    program.device->announceQuit();
    const bool read = !program.archive || !program.archive->isSyncStateDeferred(0);
    const DeviceDataManager* manager = program.device->dataManager();
    const bool left = !manager || manager->hasChangesForSyncEngine(0);
    std::printf("%d %d %d\n", program.stateTaken ? 1 : 0, read ? 1 : 0, left ? 1 : 0);
    program.close();
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 3);
}

// Copies what folder from holds into folder to.
bool copyFolder(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0;
}

// A folder with one change queued, and its copy that each start runs on.
struct PreparedChange {
    Prepared prepared;
    QTemporaryDir pristine;
    bool ok = false;
    explicit PreparedChange(int n) : prepared(n)
    {
        ok = prepared.ok && runChild(kQueueOption, prepared.dir.path(), nullptr)
            && copyFolder(prepared.dir.path(), pristine.path());
    }
    // The folder as prepared again (the start before pushed the change).
    bool restore() const
    {
        QDir folder(prepared.dir.path());
        return folder.removeRecursively() && QDir().mkpath(folder.path()) && copyFolder(pristine.path(), folder.path());
    }
};

// A whole process as above whose phone's contacts hold one change queued
// for the hub (one contact's phone number): the close pushes it. Counters
// as above, and left: starts whose change was still queued after the close.
void BM_WholeProcessOneChangeStartWithPhone(benchmark::State& state)
{
    const int n = int(state.range(0));
    static std::map<int, std::unique_ptr<PreparedChange>> made;
    auto& folder = made[n];
    if (!folder)
        folder = std::make_unique<PreparedChange>(n);
    if (!folder->ok) {
        state.SkipWithError("the preparation failed (device database or description missing?)");
        return;
    }
    int refused = 0;
    int read = 0;
    int left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool restored = folder->restore();
        state.ResumeTiming();
        QByteArray out;
        if (!restored || !runChild(kChangeStartOption, folder->prepared.dir.path(), &out)) {
            state.SkipWithError("the start did not end well");
            break;
        }
        const QList<QByteArray> flags = out.trimmed().split(' ');
        refused += flags.value(0) == "1" ? 0 : 1;
        read += flags.value(1) == "1" ? 1 : 0;
        left += flags.value(2) == "0" ? 0 : 1;
    }
    state.counters["refused"] = refused;
    state.counters["read"] = read;
    state.counters["left"] = left;
}
BENCHMARK(BM_WholeProcessOneChangeStartWithPhone)
    ->Arg(10)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv,
                                       {.temporaryHome = true,
                                        .processSteps = {{kStartOption, startOnce},
                                                         {kPrepareOption, prepareOnce},
                                                         {kQueueOption, queueOnce},
                                                         {kChangeStartOption, changeStartOnce}}});
}
