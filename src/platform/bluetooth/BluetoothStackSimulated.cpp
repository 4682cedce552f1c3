/*
 * Plays the part of a Bluetooth stack in memory: scripted phones answer opens, SDP queries,
 * pairings and inquiries, and RFCOMM channels carry bytes over stream sockets. The setters create
 * or change a Phone entry, and the stack's devices, channels and inquiries read and count in that
 * same entry. A start method returns 0 once the work is under way, and the result comes later from
 * a Timer callback; a baseband open answers at once. Scripted failures are used up one per
 * attempt, so a test sets them before the attempt they are meant for.
 */
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include "platform/Clock.h"
#include "platform/IOReturn.h"
#include "platform/bluetooth/BluetoothInquiry.h"
#include "platform/bluetooth/BluetoothLog.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kReadPiece = 4096;
// The limit holds for one wait, not for a whole write: a long write that keeps making progress may
// take longer in total.
constexpr int kWritePollMs = 1000;
constexpr qsizetype kWriteSizesKept = 1024;

// Returns a connected descriptor that the caller must close, or -1. The socket is still blocking
// here; Channel::attach changes that.
int connectLocalSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // The length must stay below the size of sun_path so that one zero byte from the initialiser
    // remains as terminator. With a 108-byte sun_path, a name of 107 bytes is accepted and one of
    // 108 is refused.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

// Held by shared_ptr in the stack's map: a Channel shares ownership so that it can record writes,
// while a pairing callback keeps only a weak reference and gives up when the entry is gone.
struct BluetoothStackSimulated::Phone {
    QString name;
    bool paired = false;
    bool stalePairing = false;
    bool present = false;
    bool discoverable = true;
    bool nameLater = false;
    // Gates what Device::name() shows. It goes false while a late name is still to come, and
    // reportNames sets it back to true.
    bool nameKnown = true;
    quint32 classOfDevice = 0;
    int pairingRemovals = 0;
    QList<SdpServiceRecord> records;
    QMap<quint8, Connector> channels;
    // Status and remaining count work as a pair: each start takes one off the count and ends with
    // the status; at 0 the status is ignored. The SDP and baseband pairs below follow the same
    // scheme.
    int openFailure = 0;
    int openFailureCount = 0;
    int sdpFailure = 0;
    int sdpFailureCount = 0;
    int sdpQueries = 0;
    int opens = 0;
    int basebandFailure = 0;
    int basebandFailureCount = 0;
    int basebandOpens = 0;
    QList<int> writes;
    // Weak, so that the list never keeps a channel alive; startRfcommOpen drops the expired
    // entries.
    QList<std::weak_ptr<Channel>> openChannels;
    PairingMode pairingMode = PairingMode::PinCode;
    QString pin = QStringLiteral("0000");
    PinSource pinSource;
    quint32 passkey = 123456;
    int pairings = 0;
};

// One simulated channel: a stream socket to the phone, read on the main loop.
class BluetoothStackSimulated::Channel : public RfcommChannel {
public:
    Channel(std::shared_ptr<BluetoothDevice> device, quint8 channelID, quint16 mtu, std::shared_ptr<Phone> phone)
        : RfcommChannel(std::move(device), channelID, mtu), _phone(std::move(phone))
    {
    }
    ~Channel() override { transportClose(); }

    // Puts the whole connect into the timer callback, so the caller has its channel object before
    // openFinished can run. A non-zero failure ends the open without asking the connector, so no
    // socket is made for it.
    void startConnecting(double delay, int failure, Connector connector)
    {
        _connect = std::make_unique<Timer>([this, failure, connector = std::move(connector)] {
            if (failure != 0) {
                openFinished(failure);
                return;
            }
            // Two different failures meet in -1: with no connector set for the channel the open
            // ends with kIOReturnError, while a connector that returns a negative descriptor
            // counts as a phone that did not answer.
            const int fd = connector ? connector() : -1;
            if (fd < 0) {
                // Nobody listens on that channel.
                openFinished(connector ? bluetooth::kPageTimeout : kIOReturnError);
                return;
            }
            // The descriptor is attached before success is reported, because a write made from
            // within openFinished needs _fd to be set.
            attach(fd);
            openFinished(0);
        });
        _connect->start(delay);
    }

    void remoteClose() { closedByPeer(); }

protected:
    // Returns true only when every byte was handed to the socket. For 10000 bytes of which send
    // takes 4096, done becomes 4096 and the next round offers the remaining 5904. On a closed
    // channel the loop is skipped, and a non-empty write fails.
    bool transportWrite(const char* bytes, int length) override
    {
        // The length is noted before sending, so failed writes are listed too. Only the last
        // kWriteSizesKept sizes remain.
        _phone->writes.append(length);
        if (_phone->writes.size() > kWriteSizesKept)
            _phone->writes.removeFirst();
        int done = 0;
        while (done < length && _fd >= 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would by default end the process.
            const ssize_t n = ::send(_fd, bytes + done, size_t(length - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The socket is non-blocking, so a full buffer shows up as EAGAIN. The write then
            // blocks its thread in poll until there is room, and gives up when poll does not
            // report the socket ready.
            if (n < 0 && errno == EAGAIN) {
                pollfd out {_fd, POLLOUT, 0};
                if (::poll(&out, 1, kWritePollMs) > 0)
                    continue;
            }
            return false;
        }
        return done == length;
    }

    void transportClose() override
    {
        // Dropping the timer cancels a connect that has not run yet. The notifier must go before
        // the descriptor is closed, or it would watch a closed number that the system may hand out
        // again. Setting _fd to -1 makes a second call harmless, which the destructor relies on.
        _connect.reset();
        _notifier.reset();
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }

private:
    void attach(int fd)
    {
        // Takes ownership of the descriptor. It must be non-blocking, since readAvailable reads
        // until EAGAIN and would otherwise hang once the buffer is empty.
        _fd = fd;
        ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NONBLOCK);
        _notifier = std::make_unique<QSocketNotifier>(qintptr(_fd), QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(), [this] { readAvailable(); });
    }

    // Drains the socket in pieces and passes everything on as one block. Bytes that came in before
    // the peer closed are delivered first, and only then is the closing reported.
    void readAvailable()
    {
        QByteArray data;
        char piece[kReadPiece];
        bool lost = false;
        while (_fd >= 0) {
            const ssize_t n = ::read(_fd, piece, sizeof piece);
            if (n > 0) {
                data.append(piece, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 is the end of the stream and leaves errno without meaning, so it is
            // tested first. EAGAIN only means that nothing more is waiting.
            lost = n == 0 || errno != EAGAIN;
            break;
        }
        dataArrived(data);
        if (lost)
            closedByPeer();
    }

    std::shared_ptr<Phone> _phone;
    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::unique_ptr<Timer> _connect;
};

// Keeps just the link flag and the running steps; name, class and pairing are looked up in the
// Phone on each call, so a change made through the stack's setters shows at once.
class BluetoothStackSimulated::Device : public BluetoothDevice {
public:
    Device(BluetoothStackSimulated& stack, const BluetoothAddress& address) : BluetoothDevice(stack, address) {}

    QString name() const override
    {
        const Phone* p = phone();
        return p && p->nameKnown ? p->name : QString();
    }
    quint32 classOfDevice() const override
    {
        const Phone* p = phone();
        return p ? p->classOfDevice : 0;
    }
    bool isPaired() const override
    {
        const Phone* p = phone();
        return p && p->paired;
    }
    // Answers synchronously. The checks run in order: adapter and power, known phone, reach,
    // scripted failure, stale pairing. A phone out of reach is counted as an open but uses up no
    // scripted failure; after failBasebandOpens with a count of 2, the third open in reach gets
    // past that check.
    int openConnection(int, bool authenticationRequired) override
    {
        auto owner = simulatedStack();
        if (!owner || !owner->hasAdapter() || !owner->_powered)
            return kIOReturnNoDevice;
        // Checked before phoneFor, which would otherwise create an entry for an address nobody set
        // up.
        if (!phone())
            return bluetooth::kPageTimeout;
        Phone& p = owner->phoneFor(addressString());
        ++p.basebandOpens;
        if (!p.present)
            return bluetooth::kPageTimeout;
        if (p.basebandFailureCount > 0) {
            --p.basebandFailureCount;
            return p.basebandFailure;
        }
        // A stale pairing shows only when authentication is asked for; a plain open still
        // succeeds.
        if (authenticationRequired && p.paired && p.stalePairing)
            return bluetooth::kAuthenticationFailure;
        _connected = true;
        return 0;
    }
    int removePairing() override
    {
        auto owner = simulatedStack();
        if (!owner || !owner->hasAdapter())
            return kIOReturnNoDevice;
        Phone& p = owner->phoneFor(addressString());
        ++p.pairingRemovals;
        p.paired = false;
        p.stalePairing = false;
        return 0;
    }
    int closeConnection() override
    {
        _connected = false;
        return 0;
    }
    bool isConnected() const override { return _connected; }
    void linkDropped() { _connected = false; }

protected:
    // A return of 0 means only that pairing has started. One timer serves all steps: its callback
    // is replaced and it is started again, so resetting _pairingStep in stopPairing ends whichever
    // step is waiting.
    int startPairing() override
    {
        auto owner = simulatedStack();
        if (!owner || !owner->hasAdapter() || !owner->_powered)
            return kIOReturnNoDevice;
        Phone& p = owner->phoneFor(addressString());
        ++p.pairings;
        const std::weak_ptr<Phone> phoneRef = owner->_phones.value(address());
        const std::weak_ptr<BluetoothStackSimulated> stackRef = owner;
        _pairingStep = std::make_unique<Timer>();
        const auto finishWith = [this](int status) {
            _pairingStep->setCallback([this, status] { pairingFinished(status); });
            if (auto o = simulatedStack())
                _pairingStep->start(o->_pairingDelay);
        };
        // Reach is checked ahead of the mode, so an absent phone ends with kPageTimeout even when
        // the mode is Succeed.
        if (!p.present) {
            finishWith(bluetooth::kPageTimeout);
            return 0;
        }
        switch (p.pairingMode) {
        case PairingMode::Succeed:
            // The paired state is set right away, before the delay that leads to pairingFinished,
            // so isPaired() is already true in between.
            markPaired();
            finishWith(0);
            return 0;
        case PairingMode::PageTimeout:
            finishWith(bluetooth::kPageTimeout);
            return 0;
        case PairingMode::AuthenticationFailure:
            finishWith(bluetooth::kAuthenticationFailure);
            return 0;
        // The timer is never started, so this step does not call pairingFinished; the pairing
        // stays open until something stops it.
        case PairingMode::NeverAnswer:
            return 0;
        case PairingMode::PinCode:
        case PairingMode::Confirmation:
            break;
        }
        // The phone asks; the agent's answer decides.
        _pairingStep->setCallback([this, stackRef, phoneRef] {
            // Both are held weakly, so a waiting pairing does not prolong the life of the stack or
            // the phone.
            auto o = stackRef.lock();
            auto phone = phoneRef.lock();
            if (!o || !phone)
                return;
            BluetoothPairingAgent::Request request;
            request.address = address();
            request.kind = phone->pairingMode == PairingMode::PinCode ? BluetoothPairingAgent::Kind::PinCode
                                                                      : BluetoothPairingAgent::Kind::Confirmation;
            request.passkey = phone->passkey;
            _agentRequest = o->pairingAgent().open(request, [this, phoneRef](const BluetoothPairingAgent::Answer& a) {
                // Cleared first, so that a later stopPairing does not cancel a request that has
                // already been answered.
                _agentRequest = 0;
                if (a.cancelled || !_pairingStep)
                    return;
                auto phone = phoneRef.lock();
                bool accepted = a.accepted && phone;
                // In PinCode mode acceptance alone is not enough: the PIN must equal the expected
                // one, and an empty expected PIN matches nothing. With "0000" expected, "1234"
                // ends with kAuthenticationFailure. A pinSource takes precedence over the fixed
                // PIN and is asked at this moment, so it can supply a changing one. Confirmation
                // needs only the acceptance.
                if (accepted && phone->pairingMode == PairingMode::PinCode) {
                    const QString expected = phone->pinSource ? phone->pinSource() : phone->pin;
                    accepted = !expected.isEmpty() && a.pinCode == expected;
                }
                if (accepted)
                    markPaired();
                _pairingStep->setCallback(
                    [this, accepted] { pairingFinished(accepted ? 0 : bluetooth::kAuthenticationFailure); });
                if (auto o = simulatedStack())
                    _pairingStep->start(o->_pairingDelay);
            });
        });
        _pairingStep->start(owner->_pairingDelay);
        return 0;
    }
    void stopPairing() override
    {
        // The exchange clears the id before cancel is entered, so an answer handler run from
        // inside it finds no open request.
        if (auto o = simulatedStack(); o && _agentRequest != 0)
            o->pairingAgent().cancel(std::exchange(_agentRequest, 0));
        _pairingStep.reset();
    }

    // Here a scripted failure overrides absence and is used up even when the phone is out of
    // reach, unlike in openConnection. With a scripted count of 1, an absent phone gives that
    // status first and kPageTimeout on the next query.
    int startSdpQuery() override
    {
        auto owner = simulatedStack();
        if (!owner || !owner->hasAdapter() || !owner->_powered)
            return kIOReturnNoDevice;
        Phone& p = owner->phoneFor(addressString());
        ++p.sdpQueries;
        int status = p.present ? 0 : bluetooth::kPageTimeout;
        if (p.sdpFailureCount > 0) {
            --p.sdpFailureCount;
            status = p.sdpFailure;
        }
        // The records are copied at the start, so a change made during the delay shows only in the
        // next query.
        const QList<SdpServiceRecord> records = p.records;
        _sdp = std::make_unique<Timer>([this, status, records] { sdpQueryFinished(status, records); });
        _sdp->start(owner->_sdpDelay);
        return 0;
    }

    // Hands back a channel that is still connecting; its outcome follows through openFinished
    // after the open delay. As with SDP queries, a scripted failure overrides the page time-out of
    // an absent phone.
    int startRfcommOpen(quint8 channelID, std::shared_ptr<RfcommChannel>* channel) override
    {
        auto owner = simulatedStack();
        if (!owner || !owner->hasAdapter() || !owner->_powered)
            return kIOReturnNoDevice;
        Phone& p = owner->phoneFor(addressString());
        ++p.opens;
        int failure = p.present ? 0 : bluetooth::kPageTimeout;
        if (p.openFailureCount > 0) {
            --p.openFailureCount;
            failure = p.openFailure;
        }
        auto opened = std::make_shared<Channel>(shared_from_this(), channelID, owner->_mtu,
                                                owner->_phones.value(address()));
        // value() gives an empty connector for a channel nobody set up, which startConnecting
        // turns into kIOReturnError.
        opened->startConnecting(owner->_openDelay, failure, p.channels.value(channelID));
        p.openChannels.removeIf([](const std::weak_ptr<Channel>& c) { return c.expired(); });
        p.openChannels.append(opened);
        *channel = opened;
        return 0;
    }

private:
    std::shared_ptr<BluetoothStackSimulated> simulatedStack() const
    {
        return std::static_pointer_cast<BluetoothStackSimulated>(stack());
    }
    const Phone* phone() const
    {
        auto owner = simulatedStack();
        return owner ? owner->phone(address()) : nullptr;
    }

    // Also clears the stale mark, so a fresh pairing makes authenticated opens work again.
    void markPaired()
    {
        if (auto o = simulatedStack()) {
            Phone& p = o->phoneFor(addressString());
            p.paired = true;
            p.stalePairing = false;
        }
    }

    bool _connected = false;
    std::unique_ptr<Timer> _sdp;
    std::unique_ptr<Timer> _pairingStep;
    // 0 stands for no open request at the agent.
    int _agentRequest = 0;
};

// An inquiry over the simulated phones: the discoverable ones in reach are
// found together, their late names half a second after, and the run ends
// after its length.
class BluetoothStackSimulated::Inquiry : public BluetoothInquiry {
public:
    explicit Inquiry(std::shared_ptr<BluetoothStackSimulated> stack) : _stack(std::move(stack)) { }

protected:
    // A scripted failure still returns 0: it arrives through searchEnded right after
    // searchStarted, and the other timers are left unstarted.
    int startSearch() override
    {
        auto owner = _stack.lock();
        if (!owner || !owner->hasAdapter() || !owner->_powered)
            return kIOReturnNoDevice;
        ++owner->_inquiries;
        int failure = 0;
        if (owner->_inquiryFailureCount > 0) {
            --owner->_inquiryFailureCount;
            failure = owner->_inquiryFailure;
        }
        const double hitDelay = owner->_inquiryHitDelay;
        // The run is stretched so that it cannot end before the late names are due. With a hit
        // delay of 3 and a length of 2 it lasts 3.5 seconds.
        const double length = std::max(owner->_inquiryLength, hitDelay + 0.5);
        _started.setCallback([this, failure] {
            searchStarted();
            if (failure != 0)
                searchEnded(failure);
        });
        _started.start(0);
        if (failure != 0)
            return 0;
        _hits.setCallback([this] { reportHits(); });
        _hits.start(hitDelay);
        _names.setCallback([this] { reportNames(); });
        _names.start(hitDelay + 0.5);
        _end.setCallback([this] { searchEnded(0); });
        _end.start(length);
        return 0;
    }
    void stopSearch() override
    {
        _started.stop();
        _hits.stop();
        _names.stop();
        _end.stop();
    }

private:
    void reportHits()
    {
        auto owner = _stack.lock();
        if (!owner)
            return;
        _late.clear();
        for (const BluetoothAddress& address : std::as_const(owner->_order)) {
            Phone* p = owner->_phones.value(address).get();
            if (!p || !p->present || !p->discoverable)
                continue;
            // The name is hidden before found() is called, so that a listener sees the device
            // nameless first, and the address is kept for reportNames.
            if (p->nameLater) {
                p->nameKnown = false;
                _late.append(address);
            }
            found(owner->deviceWithAddress(address));
            // A listener may stop the inquiry from within found(); no further device may be
            // reported after that.
            if (!isRunning())
                return;
        }
    }
    void reportNames()
    {
        auto owner = _stack.lock();
        if (!owner)
            return;
        // The list is emptied before the callbacks run, so no name is reported twice and the loop
        // walks its own copy.
        for (const BluetoothAddress& address : std::exchange(_late, {})) {
            if (Phone* p = owner->_phones.value(address).get())
                p->nameKnown = true;
            nameLearned(owner->deviceWithAddress(address));
            if (!isRunning())
                return;
        }
    }

    std::weak_ptr<BluetoothStackSimulated> _stack;
    QList<BluetoothAddress> _late;
    Timer _started;
    Timer _hits;
    Timer _names;
    Timer _end;
};

BluetoothStackSimulated::BluetoothStackSimulated() = default;
BluetoothStackSimulated::~BluetoothStackSimulated() = default;

std::shared_ptr<BluetoothDevice> BluetoothStackSimulated::makeDevice(const BluetoothAddress& address)
{
    return std::make_shared<Device>(*this, address);
}

// Looks up without creating, unlike phoneFor; the counters use it so that asking about an unknown
// phone gives 0 and adds no entry.
const BluetoothStackSimulated::Phone* BluetoothStackSimulated::phone(const BluetoothAddress& address) const
{
    const auto it = _phones.constFind(address);
    return it == _phones.constEnd() ? nullptr : it->get();
}

const BluetoothStackSimulated::Phone* BluetoothStackSimulated::phone(const QString& address) const
{
    const std::optional<BluetoothAddress> parsed = BluetoothAddress::fromString(address);
    return parsed ? phone(*parsed) : nullptr;
}

// Creates the entry on first use, so setters can be called in any order and before addDevice. The
// new address also goes into _order, which fixes the order in which paired devices and inquiry
// hits are listed.
BluetoothStackSimulated::Phone& BluetoothStackSimulated::phoneFor(const QString& address)
{
    const BluetoothAddress parsed = BluetoothAddress::fromString(address).value_or(BluetoothAddress());
    std::shared_ptr<Phone>& entry = _phones[parsed];
    if (!entry) {
        entry = std::make_shared<Phone>();
        _order.append(parsed);
    }
    return *entry;
}

// No value means there is no adapter, which callers can tell apart from an adapter that is
// switched off.
std::optional<int> BluetoothStackSimulated::powerState() const
{
    if (!_hasAdapter)
        return std::nullopt;
    return _powered ? bluetooth::kPowerOn : bluetooth::kPowerOff;
}

QList<std::shared_ptr<BluetoothDevice>> BluetoothStackSimulated::pairedDevices()
{
    QList<std::shared_ptr<BluetoothDevice>> paired;
    if (!_hasAdapter)
        return paired;
    for (const BluetoothAddress& address : std::as_const(_order)) {
        const Phone* p = phone(address);
        if (p && p->paired)
            paired.append(deviceWithAddress(address));
    }
    return paired;
}

std::unique_ptr<BluetoothInquiry> BluetoothStackSimulated::makeInquiry()
{
    if (!_hasAdapter)
        return nullptr;
    return std::make_unique<Inquiry>(std::static_pointer_cast<BluetoothStackSimulated>(shared_from_this()));
}

void BluetoothStackSimulated::setClassOfDevice(const QString& address, quint32 classOfDevice)
{
    // A class of device has 24 bits, so higher ones are dropped: 0x12345678 becomes 0x345678.
    phoneFor(address).classOfDevice = classOfDevice & 0xffffff;
}

void BluetoothStackSimulated::setInReach(const QString& address, bool inReach)
{
    phoneFor(address).present = inReach;
}

void BluetoothStackSimulated::setDiscoverable(const QString& address, bool discoverable)
{
    phoneFor(address).discoverable = discoverable;
}

void BluetoothStackSimulated::setNameLearnedByInquiry(const QString& address, bool later)
{
    Phone& p = phoneFor(address);
    p.nameLater = later;
    // Asking for a late name hides it at once, not only from the next inquiry on; passing false
    // shows it again.
    p.nameKnown = !later;
}

void BluetoothStackSimulated::setInquiryTiming(double hitDelay, double length)
{
    _inquiryHitDelay = std::max(0.0, hitDelay);
    _inquiryLength = std::max(0.0, length);
}

void BluetoothStackSimulated::failInquiries(int error, int count)
{
    _inquiryFailure = error;
    _inquiryFailureCount = count;
}

// Calling it again for a known address replaces name, paired state and records and puts the phone
// in reach, but keeps its counters, connectors and scripted failures. With recordsKnown the
// records are stored for the address straight away, with no SDP query counted.
void BluetoothStackSimulated::addDevice(const QString& address, const QString& name, bool paired,
                                        const QList<SdpServiceRecord>& records, bool recordsKnown)
{
    Phone& p = phoneFor(address);
    p.name = name;
    p.paired = paired;
    p.present = true;
    p.records = records;
    if (recordsKnown) {
        if (const std::optional<BluetoothAddress> parsed = BluetoothAddress::fromString(address))
            storeRecords(*parsed, records);
    }
}

void BluetoothStackSimulated::setChannelConnector(const QString& address, quint8 channelID, Connector connector)
{
    phoneFor(address).channels.insert(channelID, std::move(connector));
}

void BluetoothStackSimulated::setChannelSocketPath(const QString& address, quint8 channelID, const QString& path)
{
    // The path is captured by value and connected at each open, so the listener need not exist yet
    // when this is called.
    setChannelConnector(address, channelID, [path] { return connectLocalSocket(path); });
}

void BluetoothStackSimulated::failOpens(const QString& address, int status, int count)
{
    Phone& p = phoneFor(address);
    p.openFailure = status;
    p.openFailureCount = count;
}

void BluetoothStackSimulated::failSdpQueries(const QString& address, int status, int count)
{
    Phone& p = phoneFor(address);
    p.sdpFailure = status;
    p.sdpFailureCount = count;
}

// Channel 0 closes all of the phone's channels. The loop works on a copy of the list because a
// handler of the closing may open a new channel and change the original; the lock keeps each
// channel alive during its call.
void BluetoothStackSimulated::closeFromRemote(const QString& address, quint8 channelID)
{
    const QList<std::weak_ptr<Channel>> channels = phoneFor(address).openChannels;
    for (const std::weak_ptr<Channel>& weak : channels) {
        if (auto channel = weak.lock(); channel && (channelID == 0 || channel->channelID() == channelID))
            channel->remoteClose();
    }
}

// The order matters. The phone goes out of reach first, so that a reopen from a close handler
// meets an absent phone. Whether the link was in use is read before the channels close and the
// flag is cleared, as both would change the answer. The loss is reported last, and only for a link
// that was in use.
void BluetoothStackSimulated::dropLink(const QString& address)
{
    const std::optional<BluetoothAddress> parsed = BluetoothAddress::fromString(address);
    if (!parsed)
        return;
    phoneFor(address).present = false;
    const auto device = std::dynamic_pointer_cast<Device>(existingDevice(*parsed));
    const bool inUse = device && (device->isConnected() || device->hasChannelsInUse());
    closeFromRemote(address);
    if (device)
        device->linkDropped();
    if (inUse)
        reportLinkLoss(*parsed);
}

void BluetoothStackSimulated::setStalePairing(const QString& address, bool stale)
{
    phoneFor(address).stalePairing = stale;
}

int BluetoothStackSimulated::pairingRemovalCount(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->pairingRemovals : 0;
}

void BluetoothStackSimulated::setPairing(const QString& address, PairingMode mode, const QString& pin, quint32 passkey)
{
    Phone& p = phoneFor(address);
    p.pairingMode = mode;
    p.pin = pin;
    // Wraps the passkey into the range 0 to kMaxPasskey: the maximum itself is kept, and one above
    // it becomes 0.
    p.passkey = passkey % (BluetoothPairingAgent::kMaxPasskey + 1);
}

void BluetoothStackSimulated::setPairingPinSource(const QString& address, PinSource source)
{
    phoneFor(address).pinSource = std::move(source);
}

int BluetoothStackSimulated::pairingCount(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->pairings : 0;
}

int BluetoothStackSimulated::sdpQueryCount(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->sdpQueries : 0;
}

void BluetoothStackSimulated::failBasebandOpens(const QString& address, int status, int count)
{
    Phone& p = phoneFor(address);
    p.basebandFailure = status;
    p.basebandFailureCount = count;
}

int BluetoothStackSimulated::basebandOpenCount(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->basebandOpens : 0;
}

int BluetoothStackSimulated::openCount(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->opens : 0;
}

// Gives the sizes oldest first, over all channels of the phone together. A long run holds only the
// latest kWriteSizesKept, so the list's length is not a count of all writes.
QList<int> BluetoothStackSimulated::writeSizes(const QString& address) const
{
    const Phone* p = phone(address);
    return p ? p->writes : QList<int>();
}
} // namespace platform
