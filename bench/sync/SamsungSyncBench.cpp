// A Samsung phone's contacts read end to end: a MOBEX session reading 500
// contacts from the simulated phone on a pseudo-terminal, reached as a USB
// modem, at an emulated line rate; its payload rate is given as a share of
// the line's byte rate (10 bits a byte). In the same run gammu (when
// installed) reads the same store with "getallmemory ME" over its own
// pseudo-terminal at the same rate; "gammu_ratio" is gammu's time divided by
// the session's. The session waits 0.5 s before each further load block, so
// with the phone's 8-record blocks the pause sets its time.
//   bench_sync_mobex [--rate=BITS_PER_S] [benchmark options]
#include "device/QVSyncDeviceDescription.h"
#include "links/QVDeviceCallback.h"
#include "links/SamsungATConnection.h"
#include "links/USBSerialATChannel.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "sync/QVSessionUser.h"
#include "sync/SamsungObexSession.h"

#include "BenchMain.h"
#include "LineRate.h"
#include "MobexStore.h"
#include "PhoneSimulator.h"
#include "links/SimulatedSwitchModem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>

namespace {

// Both readers must return exactly this many contacts; any other count discards the measurement.
constexpr int kSamsungBenchContacts = 500;
const int kSamsungBenchSender = 0;

// Receives the session's callbacks and keeps what the benchmark polls: `delivered` turns positive
// once records arrive, and `result` stays null until the session reports its end.
class SamsungBenchUser : public QVSessionUser {
public:
    bool notifySyncMLAction(const QString&, float) override { return true; }
    // The cast holds because this benchmark attaches the user to a SamsungObexSession only. The
    // payload is the UTF-8 size of the cards, without protocol overhead, and starts from zero on
    // each call, so a second delivery would replace the first rather than add to it.
    int deliverIncomingData(QVBaseSession& base) override
    {
        auto& session = static_cast<SamsungObexSession&>(base);
        delivered = int(session.items().size());
        payload = 0;
        for (const QVariant& item : session.items())
            payload += item.toMap().value(QStringLiteral("vx-Data")).toString().toUtf8().size();
        session.setDownloadObjects(nullptr, nullptr, -1);
        return 0;
    }
    void notifySyncFinished(const QString& text) override { result = text; }
    void displayPercent(int) override { }
    void processAction(const QVariant&) override { }
    int delivered = 0;
    qint64 payload = 0;
    QString result;
};

// The limit is passed on as a number of 0.01 s rounds: 120 seconds become 12000.
bool samsungBenchWait(const std::function<bool()>& done, double seconds = 120)
{
    return platform::runloop::waitUntil(done, 0.01, int(seconds * 100));
}

// Gives no value when gammu is not installed, fails or returns the wrong number of contacts; the
// caller then leaves out both gammu counters.
std::optional<double> gammuSeconds(int rate)
{
    const QString gammu = QStandardPaths::findExecutable(QStringLiteral("gammu"));
    if (gammu.isEmpty())
        return std::nullopt;
    phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
    if (!sim.start())
        return std::nullopt;
    sim.setLineRate(rate);
    // The store is filled before gammu starts, with the same call as for the session, so both read
    // equal contents.
    sim.modifyObexServer([](phonesim::ObexServer& obex) {
        phonesim::MobexStore::fillContacts(*obex.mobexStore(), kSamsungBenchContacts);
    });
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("gammurc")));
    if (!config.open(QIODevice::WriteOnly))
        return std::nullopt;
    config.write("[gammu]\ndevice = " + sim.slavePath().toLocal8Bit() + "\nconnection = at\nmodel = atobex\n");
    config.close();
    QProcess process;
    QElapsedTimer clock;
    // Started before the process, so gammu's launch and its connection set-up count towards its
    // time.
    clock.start();
    process.start(gammu,
                  {QStringLiteral("-c"), config.fileName(), QStringLiteral("getallmemory"), QStringLiteral("ME")});
    // The limit is in milliseconds, ten minutes in all.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return std::nullopt;
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QByteArray out = process.readAllStandardOutput();
    // A short read would look fast, so the location lines are counted and a mismatch yields no
    // time.
    if (out.count("Memory ME, Location") != kSamsungBenchContacts)
        return std::nullopt;
    return seconds;
}

// range 0: line rate in bit/s.
void BM_SamsungSync500Contacts(benchmark::State& state)
{
    const int rate = int(state.range(0));
    // The generic description stands in when the Samsung one cannot be had.
    auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("Samsung AT"));
    if (!description)
        description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
    if (!description) {
        state.SkipWithError("no sync description");
        return;
    }
    double seconds = 0;
    qint64 payload = 0;
    for (auto _ : state) {
        // Each iteration gets a fresh phone. This set-up runs inside the benchmark's own timing,
        // so the time it prints is longer than `session_s`, which comes from the separate clock
        // below.
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
        if (!sim.start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        sim.setLineRate(rate);
        sim.modifyObexServer([](phonesim::ObexServer& obex) {
            phonesim::MobexStore::fillContacts(*obex.mobexStore(), kSamsungBenchContacts);
        });
        auto registry = bench_support::registerSimulatedModem(sim.slavePath());
        ObexSwitchSettings settings;
        settings.usesSamsungATConnections = true;
        SamsungATConnection connection(
            nullptr,
            [settings] {
                auto transport = std::make_unique<CommonObexATSwitchIrMCTransportLayer>(
                    nullptr, settings, QVariantMap(), QStringLiteral("USB-Serial"), false);
                // The path and properties handed in are ignored: the channel is always made from
                // the fixed USB ids below, while device, delegate and traits are passed through.
                transport->setChannelFactory([](const QString&, const QVariantMap&, MFDevice* device,
                                                SerialDelegateProtocol* delegate, SerialATChannel::PhoneTraits traits) {
                    const QVariantMap wiz{{"vendorId", 0x1004}, {"productId", 0x6000}, {"serialNumber", "35201234"}};
                    return std::unique_ptr<SerialATChannel>(
                        USBSerialATChannel::withWizDict(device, wiz, delegate, traits));
                });
                return transport;
            },
            {});
        // Empty means no answer yet, which a plain status could not tell apart from 0, the
        // successful one.
        std::optional<int> opened;
        const int started = connection.openConnection(QVDeviceCallback::commandObject(
            &kSamsungBenchSender, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {}));
        // An immediate failure is taken as the answer, so the wait below ends at once instead of
        // running for its full 120 seconds.
        if (started != 0)
            opened = started;
        if (!samsungBenchWait([&] { return opened.has_value(); }) || opened != 0) {
            state.SkipWithError("no MOBEX session");
            return;
        }
        // Declared before the session, which keeps a pointer to it, and so destroyed after it.
        SamsungBenchUser user;
        auto session = SamsungObexSession::initWithConnection(connection, &user, description, {});
        QElapsedTimer clock;
        // Started only once the connection is open, so unlike gammu's time this one leaves out
        // connecting.
        clock.start();
        session->performReadContacts(true);
        // Either records or a final result ends the wait; a session that fails without delivering
        // anything therefore does not use up the time limit.
        const bool done = samsungBenchWait([&] { return user.delivered > 0 || !user.result.isNull(); });
        seconds += clock.nsecsElapsed() / 1e9;
        if (!done || user.delivered != kSamsungBenchContacts) {
            std::fprintf(stderr, "read: %d records, result %s\n", user.delivered, qPrintable(user.result));
            state.SkipWithError("read failed");
            return;
        }
        payload += user.payload;
        // Lets the session finish for up to 10 seconds after the clock was read, so closing is not
        // measured. Running out of time here is not an error.
        samsungBenchWait([&] { return !user.result.isNull(); }, 10);
        // The session goes before the connection it was made with.
        session.reset();
        // Cleared while `registry` is still in scope, before the next iteration registers its own
        // modem.
        platform::UsbRegistry::setShared(nullptr);
    }
    // Payload octets per second against the line: at 460800 bit/s the line carries 46080 octets a
    // second, so 23040 would be a share of one half.
    benchsupport::reportLineShare(state, double(payload) / seconds, rate);
    state.counters["session_s"] = seconds / state.iterations();
    if (const auto gammu = gammuSeconds(rate)) {
        state.counters["gammu_s"] = *gammu;
        // Above 1 the session is faster: 30 s for gammu against 20 s gives 1.5.
        state.counters["gammu_ratio"] = *gammu / (seconds / state.iterations());
    }
}

} // namespace

// The benchmark is registered in the set-up step rather than by macro because its rates come from
// the command line.
int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    options.setUp = [](int& argc, char** argv) {
        // Pauses and line rate must pass in real time, as the figures are compared with an
        // external process.
        platform::Clock::instance().setVirtual(false);
        const std::vector<int64_t> rates = benchsupport::takeLineRates(argc, argv, {460800});
        // One benchmark for each rate, 460800 being the default, with a single iteration, since
        // one read already takes seconds.
        for (const int64_t rate : rates)
            benchmark::RegisterBenchmark("BM_SamsungSync500Contacts", BM_SamsungSync500Contacts)
                ->Args({rate})
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    };
    return benchsupport::runBenchmarks(argc, argv, options);
}
