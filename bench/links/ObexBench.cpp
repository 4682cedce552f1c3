// The OBEX codec's work per packet (building a Put, reading a Get answer and
// its headers) and OBEX throughput end to end: a Put and a Get of 256 KB
// through the simulated phone on a pseudo-terminal, reached as a USB modem,
// at emulated line rates. The throughput counters compare the payload rate
// with the line's byte rate (10 bits a byte). The aim for every row, Put and
// Get, 8 KB and 32 KB packets, also at 12 Mbit/s: line_share >= 0.95 (in a
// release build; the turn-around of each request is what costs). In the same
// run, a 100 KB WBXML message Put and a 100 KB answer Get through the SyncML
// connection (the phone as SyncML server), for comparison with the codec alone.
//   bench_links_obex [--rate=BITS_PER_S] [benchmark options]
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObexSyncMLConnection.h"
#include "links/ObjectPushCommand.h"
#include "links/QVDeviceCallback.h"
#include "links/USBSerialATChannel.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/UsbRegistrySimulated.h"

#include "BenchMain.h"
#include "LineRate.h"
#include "PhoneSimulator.h"
#include "SimulatedSwitchModem.h"

#include <QElapsedTimer>
#include <chrono>
#include <benchmark/benchmark.h>
#include <optional>
#include <vector>

namespace {

// Only its address is used here, as the sender handed to the callbacks; the value has no meaning.
const int kSender = 0;
constexpr int kTransferBytes = 256 * 1024;
constexpr int kSyncMLBytes = 100 * 1024;

// Repeatable test data. i * 31 alone would repeat every 256 bytes; the i / 97 term stretches that
// to 388, which divides no power of two, so blocks swapped or lost at such offsets show up in the
// comparison. For example, i = 1 gives 31 and i = 97 gives 3007 + 1 = 3008, kept as 192.
QByteArray sampleBytes(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + i / 97) & 0xFF);
    return data;
}

void BM_ObexBuildPut(benchmark::State& state)
{
    // Body and headers are made before the loop, so only buildPut is measured. The two sizes, 8128
    // and 65471, leave the same 64 bytes for the rest of the packet as Session::put does.
    const QByteArray body = sampleBytes(int(state.range(0)));
    QByteArray headers;
    obex::addNameHeader(headers, QStringLiteral("Picture 0001.jpg"));
    obex::addLengthHeader(headers, kTransferBytes);
    std::vector<char> buffer(obex::kPacketBufferSize);
    for (auto _ : state) {
        const int length = obex::buildPut(buffer.data(), false, headers.constData(), int(headers.size()),
                                          body.constData(), int(body.size()), obex::kMaxPacketLength);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ObexBuildPut)->Arg(8192 - 64)->Arg(65535 - 64);

void BM_ObexReadGetAnswer(benchmark::State& state)
{
    QByteArray headers;
    obex::addLengthHeader(headers, kTransferBytes);
    obex::addBodyHeader(headers, sampleBytes(int(state.range(0))), false);
    std::vector<char> buffer(obex::kPacketBufferSize);
    // Serves only to get a packet start with the Continue code: the header length is capped here,
    // and just the first three bytes are taken over below.
    const int length = obex::buildHeadersOnly(buffer.data(), obex::kResponseContinue, headers.constData(),
                                              std::min<int>(int(headers.size()), obex::kMaxOptionalHeaders));
    // The answer with all its headers (the builder bounds what a request may carry).
    QByteArray answer(buffer.data(), 3);
    answer += headers;
    // The packet length is written again, high byte first, because the copied one counts the
    // capped headers. With a body of 8128 bytes the headers take 5 + 3 + 8128 = 8136, the packet
    // 8139 = 0x1FCB, so the bytes are 0x1F and 0xCB. The larger row gives 65482, which still fits
    // the 16 bits.
    answer[1] = char((answer.size() >> 8) & 0xFF);
    answer[2] = char(answer.size() & 0xFF);
    (void)length;
    for (auto _ : state) {
        const obex::Answer a = obex::readAnswer(answer.constData(), int(answer.size()), obex::kOpGetFinal);
        // The headers are located by the offset and length that readAnswer found, so the two calls
        // belong together and are timed as one.
        const auto parsed = obex::parseHeaders(answer.constData() + a.headerOffset, a.headerLength);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ObexReadGetAnswer)->Arg(8192 - 64)->Arg(65535 - 64);

// Keeps the run loop turning until done() holds, in steps of 0.01 s: the default 120 s makes 12000
// steps. False means that the time ran out.
bool waitFor(const std::function<bool()>& done, double seconds = 120)
{
    return platform::runloop::waitUntil(done, 0.01, int(seconds * 100));
}

// A copy of what the benchmark needs from a session event. The event points to its header data, so
// the body is copied out while the handler runs.
struct Event {
    uint32_t type = 0;
    uint8_t code = 0;
    QByteArray body;
};

// Turns the transport's callback interface into blocking calls for one simulated phone. The order
// is open, connect, then put or get. The simulator is declared before the session by its users, so
// it outlives the session.
class Session {
public:
    explicit Session(phonesim::PhoneSimulator& sim)
    {
        registry = bench_support::registerSimulatedModem(sim.slavePath());
        transport = bench_support::makeSwitchTransport();
    }
    ~Session()
    {
        // The transport goes first, while the registry it was reached through is still the shared
        // one; then the shared registry is cleared for the next session.
        transport.reset();
        platform::UsbRegistry::setShared(nullptr);
    }

    bool open()
    {
        std::optional<int> status;
        const int started = transport->openTransportLayer(QVDeviceCallback::commandObject(
            &kSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); }, {}));
        // A nonzero start result counts as a failure at once, and no callback is waited for.
        // Status then stays empty, as it does after a timeout, and an empty optional never equals
        // 0, so both cases return false.
        if (started == 0)
            waitFor([&] { return status.has_value(); });
        if (started != 0 || status != 0)
            std::fprintf(stderr, "open: %d, switch: %d\n", started, status.value_or(1));
        return status == 0;
    }

    // Sends one request and blocks until its event arrives. Nothing is returned if the request
    // could not be started or no event came in time; otherwise the event is returned whatever its
    // response code, which the caller has to check.
    std::optional<Event> call(const std::function<int(OBEXSessionEventHandler)>& send)
    {
        std::optional<Event> seen;
        const int status = send([&](const OBEXSessionEvent& e) {
            Event event{e.type, e.response.serverResponseOpCode, {}};
            if (e.response.headerDataPtr) {
                const auto headers = obex::parseHeaders(reinterpret_cast<const char*>(e.response.headerDataPtr),
                                                        qsizetype(e.response.headerDataLength));
                // Headers that cannot be parsed count as none, which leaves the body empty. Body
                // and End-of-Body values are joined in the order they came.
                for (const obex::Header& h : headers.value_or(QList<obex::Header>()))
                    if (h.identifier == obex::kHeaderBody || h.identifier == obex::kHeaderEndOfBody)
                        event.body += h.value;
            }
            seen = event;
        });
        if (status != 0 || !waitFor([&] { return seen.has_value(); }))
            return std::nullopt;
        return seen;
    }

    // Offers maxPacket as this side's packet size and addresses the file transfer service; any
    // answer but Success counts as a failure.
    bool connect(uint16_t maxPacket)
    {
        QByteArray target;
        obex::addTargetHeader(target, obex::fileTransferTarget());
        const auto e = call([&](OBEXSessionEventHandler h) {
            return transport->OBEXConnect(0, maxPacket, target.constData(), int(target.size()), std::move(h));
        });
        return e && e->code == obex::kResponseSuccess;
    }

    bool put(const QByteArray& data)
    {
        // The 64 bytes leave room for the packet's start, the body header's prefix and the name
        // header. With a packet length of 8192 a piece holds 8128 bytes, so 256 KB takes 33
        // requests: 32 full ones and a last one of 2048 bytes.
        const int room = transport->getMaxPacketLength() - 64;
        for (qsizetype at = 0; at < data.size(); at += room) {
            const bool last = at + room >= data.size();
            QByteArray headers;
            // The name goes only with the first piece; the later ones continue the same object.
            if (at == 0)
                obex::addNameHeader(headers, QStringLiteral("file.bin"));
            const QByteArray part = data.mid(at, room);
            const auto e = call([&](OBEXSessionEventHandler h) {
                return transport->OBEXPut(last, headers.constData(), int(headers.size()), part.constData(),
                                          int(part.size()), std::move(h));
            });
            // The phone has to answer Continue to each piece but the last and Success to the last.
            // Anything else ends the transfer, so an early Success is a failure too.
            if (!e || e->code != (last ? obex::kResponseSuccess : obex::kResponseContinue))
                return false;
        }
        return true;
    }

    // Asks again until the phone answers Success. An empty optional means failure, which keeps it
    // apart from an empty file.
    std::optional<QByteArray> get()
    {
        QByteArray name;
        obex::addNameHeader(name, QStringLiteral("file.bin"));
        QByteArray data;
        for (bool first = true;; first = false) {
            // Only the first request names the file; the following ones pass a null pointer and
            // length 0 to fetch the next piece.
            const auto e = call([&](OBEXSessionEventHandler h) {
                return transport->OBEXGet(true, first ? name.constData() : nullptr, first ? int(name.size()) : 0,
                                          std::move(h));
            });
            if (!e)
                return std::nullopt;
            // Appended before the code is checked, because the answer with Success may carry the
            // last piece.
            data += e->body;
            if (e->code == obex::kResponseSuccess)
                return data;
            if (e->code != obex::kResponseContinue)
                return std::nullopt;
        }
    }

    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    // May be null: the SyncML benchmark moves it into its connection, after which the methods
    // above must not be called.
    std::unique_ptr<CommonObexATSwitchTransportLayer> transport;
};

// range 0: line rate in bit/s; range 1: 0 Put, 1 Get; range 2: the phone's packet size.
void BM_ObexTransfer256KB(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const bool get = state.range(1) != 0;
    const int packet = int(state.range(2));
    const QByteArray data = sampleBytes(kTransferBytes);
    double seconds = 0;
    double lineSeconds = 0;   // the line carried bytes, one direction at a time
    double hostSeconds = 0;
    qint64 hostTurns = 0;
    int requests = 0;
    for (auto _ : state) {
        // Each pass gets a new phone and session, so no file, request or byte count carries over.
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        if (!sim.start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        sim.setLineRate(rate);
        sim.modifyObexServer([&](phonesim::ObexServer& server) {
            server.setMaxPacket(packet);
            // Only a Get finds the file in place. For a Put the phone starts without it, so
            // finding it afterwards proves the upload.
            if (get)
                server.putFile(QStringLiteral("/file.bin"), data);
        });
        Session session(sim);
        if (!session.open()) {
            state.SkipWithError("no switch to OBEX");
            return;
        }
        if (!session.connect(uint16_t(packet))) {
            state.SkipWithError("no OBEX session");
            return;
        }
        // Taken after the switch and the Connect, so that the differences below cover the transfer
        // alone.
        const qint64 turnsBefore = sim.hostTurns();
        const auto turnTimeBefore = sim.hostTurnTime();
        const qint64 lineBytesBefore = sim.lineBytesIn() + sim.lineBytesOut();
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        if (get) {
            const auto back = session.get();
            ok = back && *back == data;
        } else {
            ok = session.put(data) && sim.obexServer().files().value(QStringLiteral("/file.bin")) == data;
        }
        const double took = clock.nsecsElapsed() / 1e9;
        seconds += took;
        // Ten bits a byte on the line: 262144 bytes at 460800 bit/s make about 5.69 s, at 12
        // Mbit/s about 0.22 s. Both directions are added up, as requests and answers take turns.
        lineSeconds += double(sim.lineBytesIn() + sim.lineBytesOut() - lineBytesBefore) * 10.0 / rate;
        hostTurns += sim.hostTurns() - turnsBefore;
        hostSeconds += std::chrono::duration<double>(sim.hostTurnTime() - turnTimeBefore).count();
        // One less, to leave out the Connect, which was answered before the clock started.
        requests += int(sim.obexServer().requests().size()) - 1;
        if (!ok) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    const double bytesPerSecond = double(kTransferBytes) * state.iterations() / seconds;
    benchsupport::reportLineShare(state, bytesPerSecond, rate);
    state.counters["requests"] = double(requests) / state.iterations();
    // The lower bound of 1 avoids a division by zero.
    state.counters["ms_per_request"] = seconds * 1000 / std::max(1, requests);
    // What each request waits for besides the line's bytes: in all, and the
    // computer's part (from the answer's last byte to the next request read
    // by the phone), the rest being the phone's.
    state.counters["idle_ms_per_request"] = (seconds - lineSeconds) * 1000 / std::max(1, requests);
    state.counters["host_ms_per_turn"] = hostTurns > 0 ? hostSeconds * 1000 / double(hostTurns) : 0.0;
    state.SetLabel(get ? "get" : "put");
}

// range 0: line rate in bit/s; range 1: 0 Put, 1 Get; range 2: the phone's packet size.
void BM_SyncMLTransfer100KB(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const bool get = state.range(1) != 0;
    const int packet = int(state.range(2));
    const QByteArray data = sampleBytes(kSyncMLBytes);
    double seconds = 0;
    for (auto _ : state) {
        phonesim::PhoneSimulator sim(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        if (!sim.start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        sim.setLineRate(rate);
        // The answer is set for both directions, though only the Get row fetches it.
        sim.modifyObexServer([&](phonesim::ObexServer& server) {
            server.setMaxPacket(packet);
            server.setSyncMLAnswer(data);
        });
        Session session(sim);
        // Declared after the session, so it is destroyed first, along with the transport it took
        // over, before the session clears the shared registry.
        ObexSyncMLConnection connection(nullptr, nullptr);
        // Hands over ownership, so the factory can supply the transport only once; the session's
        // own pointer is null from then on.
        connection.setTransportFactory([&session] { return std::move(session.transport); });
        std::optional<int> opened;
        const int started = connection.openConnection(
            QVDeviceCallback::commandObject(&kSender, [&](QVDeviceCallback& c) { opened = c.returnStatus(); }, {}));
        // The checks run in order: the start result, the callback's arrival, its status, and at
        // last whether an OBEX session really exists.
        if (started != 0 || !waitFor([&] { return opened.has_value(); }) || opened != 0
            || !connection.hasObexConnection()) {
            state.SkipWithError("no SyncML session");
            return;
        }
        std::optional<int> status;
        const auto command = ObjectPushCommand::pushCommandWithData(
            get ? ObjectPushCommand::kGetSyncMLWBXML : ObjectPushCommand::kPutSyncMLWBXML, get ? QByteArray() : data,
            &kSender, [&](QVDeviceCallback& c) { status = c.returnStatus(); });
        QElapsedTimer clock;
        clock.start();
        // The wait begins only if the command was accepted with 0; otherwise it would last the
        // full 120 s.
        const bool sent = connection.executeCommandSync(command) == 0 && waitFor([&] { return status.has_value(); });
        seconds += clock.nsecsElapsed() / 1e9;
        // A Get is checked against the data collected in the command, a Put against what the phone
        // stored; the command is given no file name, and the simulator's copy is looked up as
        // "/unnamed".
        const bool ok = sent && status == 0
            && (get ? command->dataReceived() == data
                    : sim.obexServer().files().value(QStringLiteral("/unnamed")) == data);
        if (!ok) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    benchsupport::reportLineShare(state, double(kSyncMLBytes) * state.iterations() / seconds, rate);
    state.SetLabel(get ? "syncml get" : "syncml put");
}

} // namespace

int main(int argc, char** argv)
{
    benchsupport::BenchMainOptions options;
    options.setUp = [](int& argc, char** argv) {
        // The transfers run against a phone in real time.
        platform::Clock::instance().setVirtual(false);
        // The rows are registered here at run time, not with the BENCHMARK macro, because the
        // rates depend on the command line. Without --rate both defaults are used.
        const std::vector<int64_t> rates = benchsupport::takeLineRates(argc, argv, {460800, 12000000});
        // Two directions and two packet sizes per rate make eight rows with the default rates.
        // Each runs one transfer and is measured in real time, since the process mostly waits for
        // the line and CPU time would say little.
        for (const int64_t rate : rates)
            for (const int64_t get : {0, 1})
                for (const int64_t packet : {8192, 32767})
                    benchmark::RegisterBenchmark("BM_ObexTransfer256KB", BM_ObexTransfer256KB)
                        ->Args({rate, get, packet})
                        ->Iterations(1)
                        ->Unit(benchmark::kSecond)
                        ->UseRealTime();
        // The same grid for the SyncML connection, so its rows can be set beside those above.
        for (const int64_t rate : rates)
            for (const int64_t get : {0, 1})
                for (const int64_t packet : {8192, 32767})
                    benchmark::RegisterBenchmark("BM_SyncMLTransfer100KB", BM_SyncMLTransfer100KB)
                        ->Args({rate, get, packet})
                        ->Iterations(1)
                        ->Unit(benchmark::kSecond)
                        ->UseRealTime();
    };
    return benchsupport::runBenchmarks(argc, argv, options);
}
