// A start of the program with nothing changed, as a whole process: the hub,
// the desktop store over an address book of 10 and 10,000 synced vCards, and
// a phone's organizer archive whose contacts (as many) the hub syncs are
// opened, the store runs a step in which nothing changed, and everything is
// closed again. The figure is the time of that process from its start to its
// end; AddressBookBench gives the warm step in an open store beside it. The
// counters: the hub file in bytes per card, and whether the close wrote the
// archive's sync state (it should not).
#include "ArchiveHoldingDataManager.h"
#include "BenchMain.h"
#include "StoreStep.h"
#include "device/QVSyncDeviceDescription.h"
#include "desktopstore/DesktopStore.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironmentRules.h"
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

namespace {

constexpr const char* kStartOption = "--start-once=";

QByteArray startCard(int i)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card%1\r\nN:Last%1;First%1;;;\r\n"
                          "FN:First%1 Last%1\r\nTEL;TYPE=CELL:+49170%1\r\n"
                          "EMAIL;TYPE=INTERNET:first%1@example.org\r\nEND:VCARD\r\n")
        .arg(i)
        .toUtf8();
}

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
    bool step() { return benchsupport::storeStep(*store); }
    std::unique_ptr<platform::ISyncManager> hub;
    std::unique_ptr<desktopstore::DesktopStore> store;
};

// The phone's files and the program's settings below the folder.
void useFolder(const QString& folder)
{
    qputenv("XDG_DATA_HOME", (folder + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
}

// The child: one start with nothing changed. Exit status 0 when the step
// finished and the archive held its contacts. The process ends once the
// archive, the store and the hub are closed: the phone's device object
// would wait for its sync-engine handler, which the real program releases
// and this stand-in does not.
[[noreturn]] void startOnce(const QString& folder, int contacts)
{
    useFolder(folder);
    Desk desk(folder);
    auto phone = std::make_unique<Phone>();
    const int held = phone->archive ? phone->archive->elemCount(0) : -1;
    const bool stepped = desk.step();
    phone->archive.reset();
    desk.store.reset();
    desk.hub.reset();
    const bool fine = held == contacts && stepped;
    if (!fine)
        std::fprintf(stderr, "start: %d of %d contacts in the archive, the step %s\n", held, contacts,
                     stepped ? "finished" : "failed");
    std::fflush(nullptr);
    std::_Exit(fine ? 0 : 3);
}

// A folder of n cards synced twice, and a phone whose n contacts are in its
// archive's sync state.
struct Prepared {
    QTemporaryDir dir;
    explicit Prepared(int n)
    {
        const QString contacts = dir.filePath("vdir/contacts");
        QDir().mkpath(contacts);
        for (int i = 0; i < n; ++i) {
            QFile file(contacts + QStringLiteral("/card%1.vcf").arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(startCard(i));
        }
        useFolder(dir.path());
        {
            Desk desk(dir.path());
            desk.step();
            desk.step();
        }
        Phone phone;
        for (int i = 0; i < n; ++i)
            phone.archive->storage(0)->addVXDataItem(QString::number(i), QString::fromUtf8(startCard(i)), QString());
        statePath = phone.archive->pathNameForSyncState(0);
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
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("%1%2:%3").arg(QLatin1String(kStartOption), folder.dir.path()).arg(n)});
        if (!start.waitForFinished(600000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
            std::fprintf(stderr, "start: status %d, exit %d\n%s\n", int(start.exitStatus()), start.exitCode(),
                         start.readAllStandardOutput().right(2000).constData());
            state.SkipWithError("the start did not end well");
            break;
        }
        const QDateTime now = QFileInfo(stateFilePath).lastModified();
        writes += now != written ? 1 : 0;
        written = now;
    }
    state.counters["hub_B/card"] = double(QFileInfo(folder.dir.filePath("SyncEngine.db")).size()) / n;
    state.counters["state_writes"] = writes;
    state.counters["state_B/contact"] = double(QFileInfo(stateFilePath).size()) / n;
}
BENCHMARK(BM_WholeProcessNoChangeStart)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv,
                                       {.temporaryHome = true, .setUp = [](int& count, char** values) {
                                            for (int i = 1; i < count; ++i) {
                                                const QString arg = QString::fromLocal8Bit(values[i]);
                                                if (!arg.startsWith(QLatin1String(kStartOption)))
                                                    continue;
                                                const QString value = arg.mid(int(qstrlen(kStartOption)));
                                                startOnce(value.section(u':', 0, -2),
                                                          value.section(u':', -1).toInt());
                                            }
                                        }});
}
