// A 500-contact phonebook sync and a 200-event calendar sync of a Motorola
// and an LG phone, through the device, its pipe, the bridges, the kit and
// phonesim on a pseudo-terminal at 115,200 bit/s: the desktop's items are
// written to the empty phone, then a slow sync reads them all back. The
// counters give the share of the jobs' own work (merging, the archive's and
// the raw records' writes) in the whole run, the rest being the kit's.
// BM_LgSyncLineShare: one LG phonebook sync of an empty phone and of one
// holding 500 contacts, as the share of the run in which the emulated line
// carried bytes (10 bits a byte, one direction at a time).
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionLGContactServices.h"
#include "phonejobs/ActionLGEventsServices.h"
#include "phonejobs/ActionMotoContactServices.h"
#include "phonejobs/ActionMotoEventsServices.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/UsbRegistrySimulated.h"
#include "syncmodel/QVSyncElemList.h"

#include "BenchMain.h"
#include "PhoneSimulator.h"
#include "SharedStores.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each measurement builds a KitSyncPhone, which ties a simulated phone on a pseudo-terminal to a
// real MFDevice with its mirror and archive, and then drives sync jobs through run(). Items go
// into the archive's storage or the simulator's phonebook first. run() queues a job, turns the run
// loop until the job reports its end code and adds to the caller's totals. Only those totals
// become the iteration time, so building and tearing down the phone are not measured. This rate
// both sets the simulated line and turns byte counts into line seconds, so the two uses must
// agree.
constexpr int kKitSyncLineRate = 115200;

// One may exist at a time, because it installs its registry as the process-wide shared one and its
// destructor clears that again.
struct KitSyncPhone {
    KitSyncPhone(const char* profile, const char* protocol)
    {
        registry = std::make_shared<platform::UsbRegistrySimulated>();
        // Installed before the device is built, so that a lookup through the shared registry finds
        // this simulated one.
        platform::UsbRegistry::setShared(registry);
        // The result of named() is dereferenced unchecked, so profile must be a name that phonesim
        // knows.
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QLatin1String(profile)));
        if (QLatin1String(profile) == QLatin1String("motorola"))
            sim->modifySession([](phonesim::PhoneSession& s) {
                s.characterSet.offered = {"GSM", "UCS2"};
                s.motorola.lastSlot = 1000;
            });
        // The line rate and the session changes are set before start(), so they hold from the
        // first byte.
        sim->setLineRate(kKitSyncLineRate);
        // A failed start is only recorded here and the constructor carries on, so callers must
        // test ok before they use the phone.
        ok = sim->start();
        platform::UsbDevice modem;
        modem.location = QStringLiteral("1-1");
        modem.vendorId = 0x1004;
        modem.productId = 0x6000;
        modem.serialNumber = QStringLiteral("35201234");
        modem.ttyPaths = {sim->slavePath()};
        registry->addInterface(registry->addDevice(modem), 1, platform::UsbRegistry::kClassCdcData);
        // Repeats the ids, serial number and port path of the registry entry above. Change both
        // together, or the device's dictionary and the registry will describe different phones.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", 0x1004},
                                                              {"USB.ProductID", 0x6000},
                                                              {"Common.SerialNo", "35201234"},
                                                              {"USB.PortName", sim->slavePath()}});
        const QVariantMap row{{"Dorvanti.DeviceProtocol", profile},
                              {"Dorvanti.Identification", profile},
                              {"Dorvanti.Manufacturer", "Phone Maker"},
                              {"Dorvanti.SMSProtocol", profile},
                              {"Dorvanti.SyncMLProtocol", protocol}};
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, nullptr, makers);
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
        archive = OrganizerArchive::archiveWithDevice(*device);
    }
    ~KitSyncPhone()
    {
        // Told while the device still exists, as the action machine is reached through it.
        device->actionMachine()->announceQuitWithLoops(5);
        // The archive and mirror were made from *device and go before it. The simulator goes after
        // it, so the terminal's other end outlives the device.
        archive.reset();
        mirror.reset();
        device.reset();
        sim.reset();
        platform::UsbRegistry::setShared(nullptr);
    }
    // Runs the job to its end: its code, the run's seconds and the job's own.
    int run(const std::shared_ptr<ActionOrganizerKitServices>& job, double& seconds, double& own)
    {
        // Stays empty until a notification carries an end code, which keeps "not finished"
        // distinct from code 0.
        std::optional<int> end;
        // The handler writes to the local variable end by reference, so it must be removed before
        // run() returns. It is registered before the job is queued so that an early end is not
        // missed.
        job->addFeedBackNotification(this, [&end](const platform::Notification& note) {
            const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
            if (code.isValid())
                end = code.toInt();
        });
        QElapsedTimer timer;
        timer.start();
        device->addAction(job);
        // If the wait gives up without a code, run() returns -999, which both benchmarks treat as
        // a failure because they accept only 0.
        platform::runloop::waitUntil([&] { return end.has_value(); }, 0.01, 60000);
        // Adds to the totals instead of setting them, so one pair of variables can cover several
        // runs. The caller must start them at zero.
        seconds += double(timer.nsecsElapsed()) / 1e9;
        own += job->ownWorkSeconds();
        job->stopFeedBackNotification(this);
        return end.value_or(-999);
    }

    // Declared first and so destroyed last, after the mirror whose file lies in it.
    QTemporaryDir dir;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
    bool ok = false;
};

QString kitSyncItem(bool calendar, int i)
{
    // The index makes each name and number distinct: i = 7 gives Person7 and +4930100007.
    if (!calendar)
        return QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person%1;Anna\r\nTEL;CELL:+49301%2\r\nEND:VCARD\r\n")
            .arg(i)
            .arg(i, 5, 10, QLatin1Char('0'));
    // One event a day, each an hour long, so none overlap: i = 31 runs from 20300201T090000Z to
    // 20300201T100000Z.
    const QDateTime start = QDateTime(QDate(2030, 1, 1), QTime(9, 0), Qt::UTC).addDays(i);
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Meeting %1\r\nDTSTART:%2\r\n"
                          "DTEND:%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(i)
        .arg(start.toString(QStringLiteral("yyyyMMddThhmmssZ")), start.addSecs(3600).toString(QStringLiteral("yyyyMMddThhmmssZ")));
}

void BM_KitSync(benchmark::State& state)
{
    const bool lg = state.range(0) != 0;
    const bool calendar = state.range(1) != 0;
    const int count = calendar ? 200 : 500;
    for (auto _ : state) {
        // A new phone and archive for each iteration, since the write run leaves the phone filled.
        KitSyncPhone phone(lg ? "lg" : "motorola", lg ? "Protocol LG" : "Protocol Motorola V3 Series");
        if (!phone.ok) {
            state.SkipWithError("phonesim did not start");
            return;
        }
        // Storage 0 takes the contacts and storage 1 the events. setProperty() below gets the same
        // number for each element.
        QVSyncElemList* list = phone.archive->storage(calendar ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            auto elem = list->createNewElem(kitSyncItem(calendar, i), QStringLiteral("T-%1").arg(i + 1), QString(), {},
                                            {});
            elem->setProperty(calendar ? 1 : 0);
            list->addObject(elem);
        }
        // The LG results are converted to the base pointer explicitly because both arms of a
        // conditional expression need a common type.
        const auto make = [&](bool slow) -> std::shared_ptr<ActionOrganizerKitServices> {
            if (calendar)
                return lg ? std::shared_ptr<ActionOrganizerKitServices>(
                                ActionLGEventsServices::initActionLGEventsServices(nullptr, slow, {}, false))
                          : ActionMotoEventsServices::initActionMotoEventsServices(nullptr, slow, {}, false, false);
            return lg ? std::shared_ptr<ActionOrganizerKitServices>(
                            ActionLGContactServices::initActionLGContactServices(nullptr, slow, {}, false))
                      : ActionMotoContactServices::initActionMotoContactServices(nullptr, slow, {}, false);
        };
        double seconds = 0;
        double own = 0;
        // The order matters: the first run writes the list to the phone and the slow one then
        // reads the same phone back. Both add to the same totals.
        const int written = phone.run(make(false), seconds, own);
        const int read = phone.run(make(true), seconds, own);
        if (written != 0 || read != 0) {
            state.SkipWithError("the sync failed");
            return;
        }
        state.SetIterationTime(seconds);
        // Counted after both runs, so items that the read-back added a second time would show as
        // more than 500 contacts or 200 events.
        state.counters["items"] = list->allCount();
        state.counters["run_s"] = seconds;
        state.counters["own_s"] = own;
        // With 2 s of own work in a 40 s run this gives 5. The test avoids a division by zero.
        state.counters["own_share_pct"] = seconds > 0 ? 100.0 * own / seconds : 0;
    }
}
BENCHMARK(BM_KitSync)
    ->ArgNames({"lg", "calendar"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_LgSyncLineShare(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        KitSyncPhone phone("lg", "Protocol LG");
        if (!phone.ok) {
            state.SkipWithError("phonesim did not start");
            return;
        }
        // Filled inside the simulator and not by a sync, so no line traffic or time is spent on
        // it. Entries are numbered from 1, and a count of 0 leaves the phonebook as it was.
        phone.sim->modifyLgPhonebook([count](phonesim::LgPhonebook& pb) {
            for (int i = 1; i <= count; ++i)
                pb.entries.insert(
                    i,
                    phonesim::SharedStores::bodyWith({i, QStringLiteral("+49301%1").arg(i, 5, 10, QLatin1Char('0')),
                                                      145, QStringLiteral("Anna Person%1").arg(i)}));
        });
        // Taken just before the run and subtracted later, so bytes carried during setup do not
        // count.
        const qint64 bytesBefore = phone.sim->lineBytesIn() + phone.sim->lineBytesOut();
        double seconds = 0;
        double own = 0;
        const int code = phone.run(std::shared_ptr<ActionOrganizerKitServices>(
                                       ActionLGContactServices::initActionLGContactServices(nullptr, true, {}, false)),
                                   seconds, own);
        const int items = phone.archive->storage(0)->allCount();
        // The item count is checked as well as the code, so a run that ends with 0 but read too
        // few or too many contacts is not reported as a result.
        if (code != 0 || items != count) {
            state.SkipWithError("the sync failed");
            return;
        }
        // For example, 11,520 bytes make 115,200 bits, which is one second of line time.
        const double line = double(phone.sim->lineBytesIn() + phone.sim->lineBytesOut() - bytesBefore) * 10.0
            / kKitSyncLineRate;
        state.SetIterationTime(seconds);
        state.counters["items"] = items;
        state.counters["run_s"] = seconds;
        state.counters["line_s"] = line;
        state.counters["line_share_pct"] = seconds > 0 ? 100.0 * line / seconds : 0;
        state.counters["own_s"] = own;
    }
}
// The empty phone shows the fixed cost of a sync, and the 500 contacts show what the entries add.
BENCHMARK(BM_LgSyncLineShare)
    ->ArgNames({"contacts"})
    ->Arg(0)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true});
}
