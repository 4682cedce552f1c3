// A 1 MB copy from the phone through the file job (the tree's copy to the
// computer, through the mirror) beside the same copy straight through the
// device's OBEX file-transfer connection; phonesim serves it on its File
// Transfer channel over the simulated Bluetooth stack, paced as a
// 921,600 bit/s line. Bytes per second; the ratio of the two times is the
// job's overhead. With them, 256 KB each way straight through the
// connection at 460,800 bit/s and 12 Mbit/s, as shares of the line rate.
#include "jobs/QVActionMachine.h"
#include "links/ObexFileTransferConnection.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include "BenchMain.h"
#include "PhoneSimulator.h"
#include "ServiceRecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCopyBytes = 1 << 20;
constexpr int kLineRate = 921600;
constexpr const char* kAddress = "00:12:34:56:78:9a";
// Only its address is used, to name the sender of the callbacks; the value is never read.
const int kSender = 0;

// Polls every 0.01 s, so 120 seconds are 12,000 steps. The callers here do not look at the result:
// they test the copied data afterwards, which also catches a wait that ran out.
bool jobWait(const std::function<bool()>& done, double seconds = 120)
{
    return platform::runloop::waitUntil(done, 0.01, int(seconds * 100));
}

// The phone behind the simulated stack, its device, tree and mirror.
struct ObexPhone {
    // Builds from the far end to the near one: the stack, the simulator with its file and line
    // rate, then the device that connects to them, and the tree and mirror on top.
    explicit ObexPhone(int bytes = kCopyBytes, int rate = kLineRate)
    {
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        // Shared before the device is made, so that the device finds this stack and not the one of
        // the real machine.
        platform::BluetoothStack::setShared(stack);
        const QString profile = QStringLiteral("sonyericsson");
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(profile));
        QList<platform::SdpServiceRecord> records;
        for (const QVariantMap& description : phonesim::ServiceRecords::forProfile(profile))
            records.append(*platform::BluetoothStackSimulated::recordFromJson(description));
        stack->addDevice(QString::fromLatin1(kAddress), QStringLiteral("Phone"), true, records, true);
        // Every OBEX channel of the profile leads to the same simulator. The connector runs later,
        // when a channel is opened, and reaches sim through this.
        for (int channel : phonesim::ServiceRecords::obexChannels(profile))
            stack->setChannelConnector(QString::fromLatin1(kAddress), quint8(channel),
                                       [this] { return sim->connectObexSocketPair(); });
        data = QByteArray(bytes, '\0');
        // The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1. A block that is lost or moved therefore shows when the copy is compared.
        for (int i = 0; i < bytes; ++i)
            data[i] = char((i * 7 + i / 251) & 0xFF);
        sim->modifyObexServer([&](phonesim::ObexServer& s) {
            s.addFolder(QStringLiteral("/D"));
            s.putFile(QStringLiteral("/D/big.bin"), data);
        });
        sim->setLineRate(rate);
        MFDevice::Makers makers;
        filejobs::install(makers);
        const QVariantMap row{{"Dorvanti.Model", "K750"},
                              {"Dorvanti.Manufacturer", "Sony Ericsson"},
                              {"Dorvanti.SyncMLProtocol", "UNKNOWN"},
                              {"Dorvanti.OBEXFileSupport", "1"}};
        device = std::make_unique<MFDevice>(
            QString::fromLatin1(MFDevice::kBluetooth),
            std::make_shared<QVariantMap>(QVariantMap{{"BT.BT_Address", QString::fromLatin1(kAddress)}}), row,
            nullptr, makers);
        // The cast gives null if the device made another kind of data manager; the file job
        // benchmark tests for that before it uses the tree.
        manager = dynamic_cast<DZDataManager*>(device->dataManager());
        mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/K750.dzmir"));
    }
    ~ObexPhone()
    {
        // The action machine is told to quit while the device and the simulator still exist, so
        // that work in progress can end. The device goes before the simulator its connection talks
        // to, and the shared stack is cleared so that the next phone sets its own.
        device->actionMachine()->announceQuitWithLoops(5);
        device.reset();
        mirror.reset();
        sim.reset();
        platform::BluetoothStack::setShared(nullptr);
    }
    // Compares the whole contents, so a missing, partial or changed file gives false.
    bool fileIs(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == data;
    }

    QTemporaryDir dir;
    QTemporaryDir out;
    QByteArray data;
    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    std::unique_ptr<MFDevice> device;
    DZDataManager* manager = nullptr;
    std::unique_ptr<FilesMirror> mirror;
};

// Argument 1 copies through the file job, 0 straight through the connection. A new phone for each
// iteration means that no mirror copy from an earlier one can stand in for the transfer.
void BM_CopyToComputer1MB(benchmark::State& state)
{
    const bool throughJob = state.range(0) != 0;
    double seconds = 0;
    for (auto _ : state) {
        ObexPhone phone;
        if (!phone.manager || !phone.mirror) {
            state.SkipWithError("no tree or mirror");
            return;
        }
        auto folder = phone.manager->getDirectory(QStringLiteral("/D"));
        // The folder is listed before the clock starts in both cases. The job needs the file's
        // entry in the tree, and the listing would otherwise count as overhead of the job alone.
        folder->update();
        jobWait([&] { return folder->status() == dztree::kUpToDate && !folder->hasActionsInProgress(); });
        auto file = phone.manager->getEntry(QStringLiteral("/D/big.bin"));
        if (!file) {
            state.SkipWithError("no listing");
            return;
        }
        const QString target = phone.out.path() + QStringLiteral("/big.bin");
        QElapsedTimer clock;
        clock.start();
        if (throughJob) {
            file->copyToMacDirectory(phone.out.path());
            // The file may exist before the job has finished with it, so the wait asks for both.
            jobWait([&] { return QFileInfo::exists(target) && !file->hasActionsInProgress(); });
        } else {
            // Empty until the callback runs, which tells a copy still running from one that ended
            // with status 0. The callback writes to this local by reference.
            std::optional<int> status;
            auto* ftp = phone.device->ftpConnection();
            ftp->copyFromMobileToMac(QStringLiteral("/D/big.bin"), phone.out.path(), false,
                                     QVDeviceCallback::commandObject(
                                         &kSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {}));
            jobWait([&] { return status.has_value(); });
        }
        const double copySeconds = clock.nsecsElapsed() / 1e9;
        seconds += copySeconds;
        // Only the copy is reported; making the phone and listing the folder are left out through
        // the manual time.
        state.SetIterationTime(copySeconds);
        if (!phone.fileIs(target)) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyBytes);
    state.counters["seconds"] = seconds / double(state.iterations());
    // A serial line sends ten bits for a byte, with the start and stop bits, so 921,600 bit/s
    // carry 92,160 bytes/s. 1 MB needs at least 11.4 s, and a copy that takes 12 s has a share of
    // about 0.95.
    state.counters["line_share"] = double(kCopyBytes) * double(state.iterations()) / seconds / (kLineRate / 10.0);
    state.SetLabel(throughJob ? "file job" : "connection");
}
BENCHMARK(BM_CopyToComputer1MB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

// range 0: line rate in bit/s; range 1: 0 to the computer, 1 to the phone.
void BM_ConnectionCopy256KB(benchmark::State& state)
{
    // At 460,800 bit/s this takes at least 5.7 s, at 12 Mbit/s about 0.22 s, so at the high rate
    // delays between packets weigh far more.
    constexpr int kBytes = 256 * 1024;
    const int rate = int(state.range(0));
    const bool toPhone = state.range(1) != 0;
    double seconds = 0;
    for (auto _ : state) {
        // The phone's data serves both ways: it is the content of /D/big.bin and also what is
        // written to the local file for the upload.
        ObexPhone phone(kBytes, rate);
        auto* ftp = phone.device->ftpConnection();
        const QString local = phone.out.path() + QStringLiteral("/up.bin");
        if (toPhone) {
            // The file is local to this block, so it is closed and its data written out before the
            // copy reads it.
            QFile file(local);
            if (!file.open(QIODevice::WriteOnly) || file.write(phone.data) != kBytes) {
                state.SkipWithError("no local file");
                return;
            }
        }
        std::optional<int> status;
        const auto callback = QVDeviceCallback::commandObject(
            &kSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {});
        QElapsedTimer clock;
        clock.start();
        const int started = toPhone ? ftp->copyFromMacToMobile(local, QStringLiteral("/D"), true, callback)
                                    : ftp->copyFromMobileToMac(QStringLiteral("/D/big.bin"), phone.out.path(),
                                                               false, callback);
        // A copy that did not start is not waited for, as its callback may never come; the test
        // below reports it.
        if (started == 0)
            jobWait([&] { return status.has_value(); });
        const double copySeconds = clock.nsecsElapsed() / 1e9;
        seconds += copySeconds;
        state.SetIterationTime(copySeconds);
        // An upload is checked in the simulator's own file table. A missing name gives an empty
        // array there, which differs from the data.
        const bool ok = toPhone ? phone.sim->obexServer().files().value(QStringLiteral("/D/up.bin")) == phone.data
                                : phone.fileIs(phone.out.path() + QStringLiteral("/big.bin"));
        // An empty status also compares unequal to 0, so a wait that ran out counts as a failure.
        if (started != 0 || status != 0 || !ok) {
            state.SkipWithError("copy failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
    state.counters["line_share"] = double(kBytes) * double(state.iterations()) / seconds / (rate / 10.0);
    state.SetLabel(toPhone ? "to phone" : "to computer");
}
BENCHMARK(BM_ConnectionCopy256KB)
    ->Args({460800, 0})
    ->Args({460800, 1})
    ->Args({12000000, 0})
    ->Args({12000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // The temporary home keeps whatever the device and mirror store there out of the user's own.
    return benchsupport::runBenchmarks(argc, argv, {.temporaryHome = true});
}
