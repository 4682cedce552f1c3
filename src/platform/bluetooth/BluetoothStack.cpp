/*
 * Implements the parts of the Bluetooth stack that backends share: RFCOMM channel state, device
 * operations, link loss handlers and the service record cache. Public calls check state, start a
 * backend hook and return a status; the backend later reports the result through methods such as
 * openFinished(), pairingFinished() and sdpQueryFinished(). Those accept the first result and
 * ignore later ones. Callbacks to users are mostly queued on the main loop and tied to the owner's
 * _guard. One stack is installed for the process, and it keeps one device object per address.
 */
#include "platform/bluetooth/BluetoothStack.h"

#include "platform/Clock.h"
#include "platform/IOReturn.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/BluetoothLog.h"
#include "platform/bluetooth/BluetoothStackBlueZ.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace platform {

// Messages below info level are off by default, so the qCDebug lines need a logging rule to show.
Q_LOGGING_CATEGORY(lcBluetooth, "marvesto.bluetooth", QtInfoMsg)

namespace {
// Guards the installedStack pointer only, not the stack it points to.
QMutex stackMutex;
std::shared_ptr<BluetoothStack> installedStack;

std::shared_ptr<BluetoothStack> makeDefaultStack()
{
    const QString deviceFile = qEnvironmentVariable(BluetoothStack::kSimulationEnvironment);
    if (!deviceFile.isEmpty()) {
        auto simulated = std::make_shared<BluetoothStackSimulated>();
        QString error;
        // A device file that fails to load still yields the simulated stack, so a wrong path never
        // falls back to the real radio.
        if (!simulated->loadDeviceFile(deviceFile, &error))
            qCWarning(lcBluetooth) << "device file" << deviceFile << "not used:" << error;
        return simulated;
    }
    auto stack = std::make_shared<BluetoothStackBlueZ>();
    stack->setRecordCacheFile(QDir(paths::applicationSupportDirectory()).filePath(
        QLatin1String(BluetoothStack::kRecordCacheFile)));
    return stack;
}

constexpr double kWaitSlice = 0.1;
constexpr const char* kRecordsKey = "records";
} // namespace

// --- RfcommChannel ---------------------------------------------------------

RfcommChannel::RfcommChannel(std::shared_ptr<BluetoothDevice> device, quint8 channelID, quint16 mtu)
    : _device(std::move(device)), _channelID(channelID), _mtu(mtu), _guard(std::make_unique<QObject>())
{
}

RfcommChannel::~RfcommChannel() = default;

// The delegate is looked up at delivery, not here, so events already queued go to whoever is set
// by then, or to nobody. While a synchronous open waits, events are kept in _heldEvents in their
// order.
void RfcommChannel::post(std::function<void(RfcommChannelDelegate&)> event)
{
    std::function<void()> delivery = [this, event = std::move(event)] {
        if (_delegate)
            event(*_delegate);
    };
    if (_holdEvents)
        _heldEvents.push_back(std::move(delivery));
    else
        runloop::performOnMainThread(std::move(delivery), _guard.get());
}

int RfcommChannel::writeSync(const char* bytes, int length)
{
    if (_state != State::Open)
        return kIOReturnNotOpen;
    // Data longer than the MTU is refused, not split, so callers must cut it up themselves. A
    // length of 0 passes.
    if (length < 0 || length > _mtu)
        return kIOReturnError;
    return transportWrite(bytes, length) ? 0 : kIOReturnIOError;
}

// The write itself happens at once; only its completion event is deferred. A failure is told by
// the return value alone, with no event.
int RfcommChannel::writeAsync(const char* bytes, int length, quint64 reference)
{
    const int status = writeSync(bytes, length);
    if (status == 0)
        post([this, reference](RfcommChannelDelegate& d) { d.rfcommChannelWriteComplete(*this, reference, 0); });
    return status;
}

int RfcommChannel::closeChannel()
{
    if (_state == State::Closed)
        return kIOReturnNotOpen;
    const bool wasOpening = _state == State::Opening;
    // Changed before transportClose(), so a closedByPeer() caused by the close finds the channel
    // closed and adds no second event.
    _state = State::Closed;
    _openTimeLimit.reset();
    transportClose();
    // Gives a synchronous open that is still waiting a failure to return.
    if (wasOpening)
        _openStatus = kIOReturnNoDevice;
    post([this](RfcommChannelDelegate& d) { d.rfcommChannelClosed(*this); });
    return 0;
}

void RfcommChannel::openFinished(int status)
{
    // The answer and the time limit can both arrive; whichever is first settles the open.
    if (_state != State::Opening)
        return;
    _openTimeLimit.reset();
    _openStatus = status;
    if (status == 0) {
        _state = State::Open;
    } else {
        _state = State::Closed;
        transportClose();
    }
    post([this, status](RfcommChannelDelegate& d) { d.rfcommChannelOpenComplete(*this, status); });
}

void RfcommChannel::dataArrived(const QByteArray& data)
{
    if (_state != State::Open || data.isEmpty())
        return;
    post([this, data](RfcommChannelDelegate& d) { d.rfcommChannelData(*this, data); });
}

void RfcommChannel::closedByPeer()
{
    // A peer that closes during the open counts as a failed open: the delegate gets an open
    // complete event with an error, and no closed event.
    if (_state == State::Opening) {
        openFinished(kIOReturnNoDevice);
        return;
    }
    if (_state == State::Closed)
        return;
    _state = State::Closed;
    // Keeps hasChannelsInUse() true for this channel after the loss.
    _closedByPeer = true;
    transportClose();
    post([this](RfcommChannelDelegate& d) { d.rfcommChannelClosed(*this); });
}

// --- BluetoothDevice -------------------------------------------------------

BluetoothDevice::BluetoothDevice(BluetoothStack& stack, const BluetoothAddress& address)
    : _stack(stack.weak_from_this())
    , _address(address)
    , _records(stack.cachedRecords(address))
    , _hasRecords(stack.hasCachedRecords(address))
    , _guard(std::make_unique<QObject>())
{
}

BluetoothDevice::~BluetoothDevice() = default;

QList<SdpServiceRecord> BluetoothDevice::services() const
{
    return _records;
}

// Tells a device that was asked and offers nothing from one that was never asked; services() is
// empty in both cases.
bool BluetoothDevice::hasServiceRecords() const
{
    return _hasRecords;
}

std::optional<SdpServiceRecord> BluetoothDevice::serviceRecordForUuid(const BluetoothUuid& uuid) const
{
    for (const SdpServiceRecord& record : _records) {
        if (record.hasUuid(uuid))
            return record;
    }
    return std::nullopt;
}

int BluetoothDevice::openConnectionAsync(std::function<void(int)> done, int pageTimeoutSlots,
                                         bool authenticationRequired)
{
    if (_asyncOpenRunning)
        return kIOReturnBusy;
    auto owner = stack();
    if (!owner || !owner->hasAdapter())
        return kIOReturnNoDevice;
    _asyncOpenRunning = true;
    const int status = startConnectionOpen(
        [this, done = std::move(done)](int status) {
            _asyncOpenRunning = false;
            if (done)
                done(status);
        },
        pageTimeoutSlots, authenticationRequired);
    // No callback is to come after a failed start, so the flag is taken back here.
    if (status != 0)
        _asyncOpenRunning = false;
    return status;
}

int BluetoothDevice::startConnectionOpen(std::function<void(int)> done, int pageTimeoutSlots,
                                         bool authenticationRequired)
{
    // The zero timer moves openConnection() to a later pass of the loop, so done is not called
    // before this method has returned.
    _asyncOpen = std::make_unique<Timer>([this, done = std::move(done), pageTimeoutSlots, authenticationRequired] {
        done(openConnection(pageTimeoutSlots, authenticationRequired));
    });
    _asyncOpen->start(0);
    return 0;
}

int BluetoothDevice::pair(std::function<void(int)> done)
{
    if (_pairing)
        return kIOReturnBusy;
    auto owner = stack();
    if (!owner || !owner->hasAdapter())
        return kIOReturnNoDevice;
    // The whole state is set up before startPairing(), so a backend may call pairingFinished()
    // from inside it. When the start fails, everything is taken back and done is dropped: the
    // caller learns it from the status alone.
    _pairing = true;
    _pairingDone = std::move(done);
    _pairingTimeLimit = std::make_unique<Timer>([this] {
        qCWarning(lcBluetooth) << "pairing with" << addressString() << "timed out";
        stopPairing();
        // Has to stay last, since pairingFinished() destroys the timer that runs this lambda.
        pairingFinished(kIOReturnTimeout);
    });
    _pairingTimeLimit->start(bluetooth::kPairingTimeLimit);
    const int status = startPairing();
    if (status != 0) {
        _pairing = false;
        _pairingDone = {};
        _pairingTimeLimit.reset();
    }
    return status;
}

void BluetoothDevice::cancelPairing()
{
    if (!_pairing)
        return;
    stopPairing();
    pairingFinished(kIOReturnNotOpen);
}

// The default for a backend without pairing; pair() then undoes its state and returns this status.
int BluetoothDevice::startPairing()
{
    return kIOReturnUnsupported;
}

void BluetoothDevice::pairingFinished(int status)
{
    if (!_pairing)
        return;
    _pairing = false;
    _pairingTimeLimit.reset();
    // Ends a prompt that is still open for this device, so that it does not outlive the pairing.
    if (auto owner = stack())
        owner->pairingAgent().endRequestsOf(_address);
    if (std::function<void(int)> done = std::exchange(_pairingDone, {}))
        runloop::performOnMainThread([done = std::move(done), status] { done(status); }, _guard.get());
}

// Callers share one query: a second call while one runs only adds its done, and both get the same
// status. When the query cannot start, done is not kept.
int BluetoothDevice::performSdpQuery(std::function<void(int)> done)
{
    if (!_sdpRunning) {
        const int status = startSdpQuery();
        if (status != 0)
            return status;
        // Set only after startSdpQuery() succeeded, so a backend must report on a later pass; a
        // result given from inside the call would be ignored.
        _sdpRunning = true;
        _sdpTimeLimit = std::make_unique<Timer>([this] {
            qCWarning(lcBluetooth) << "SDP query of" << addressString() << "timed out";
            sdpQueryFinished(kIOReturnTimeout, {});
        });
        _sdpTimeLimit->start(bluetooth::kSdpQueryTimeLimit);
    }
    _sdpWaiters.push_back(std::move(done));
    return 0;
}

void BluetoothDevice::sdpQueryFinished(int status, const QList<SdpServiceRecord>& records)
{
    if (!_sdpRunning)
        return;
    _sdpRunning = false;
    _sdpTimeLimit.reset();
    // After a failure the records known before stay in place.
    if (status == 0) {
        _records = records;
        _hasRecords = true;
        if (auto owner = stack())
            owner->storeRecords(_address, records);
    }
    // The list is emptied before the waiters are queued, so a new query starts with its own list.
    for (auto& waiter : std::exchange(_sdpWaiters, {})) {
        if (waiter)
            runloop::performOnMainThread([waiter = std::move(waiter), status] { waiter(status); }, _guard.get());
    }
}

int BluetoothDevice::openRfcommChannelSync(quint8 channelID, RfcommChannelDelegate* delegate,
                                           std::shared_ptr<RfcommChannel>* channel)
{
    return openRfcomm(channelID, delegate, channel, true);
}

int BluetoothDevice::openRfcommChannelAsync(quint8 channelID, RfcommChannelDelegate* delegate,
                                            std::shared_ptr<RfcommChannel>* channel)
{
    return openRfcomm(channelID, delegate, channel, false);
}

// Serves both open calls. With wait set, events are held and the main loop runs until the open is
// settled; otherwise the channel is handed out while it may still be opening, and the result comes
// as an event.
int BluetoothDevice::openRfcomm(quint8 channelID, RfcommChannelDelegate* delegate,
                                std::shared_ptr<RfcommChannel>* channel, bool wait)
{
    std::shared_ptr<RfcommChannel> opened;
    const int status = startRfcommOpen(channelID, &opened);
    if (status != 0 || !opened)
        return status != 0 ? status : kIOReturnError;
    opened->setDelegate(delegate);
    opened->_holdEvents = wait;
    // The list holds weak references and keeps no channel alive; dead entries are swept at each
    // open.
    std::erase_if(_channels, [](const std::weak_ptr<RfcommChannel>& c) { return c.expired(); });
    _channels.push_back(opened);
    // A waiting caller gets the channel only after success, so its pointer stays null on each
    // later failure.
    if (channel)
        *channel = wait ? nullptr : opened;
    if (opened->_state == RfcommChannel::State::Opening) {
        // A raw pointer is enough, since the channel owns the timer. Capturing the shared pointer
        // would make the channel keep itself alive until the timer is reset.
        RfcommChannel* raw = opened.get();
        opened->_openTimeLimit = std::make_unique<Timer>([raw] {
            qCWarning(lcBluetooth) << "RFCOMM open of channel" << raw->channelID() << "timed out";
            raw->openFinished(kIOReturnTimeout);
        });
        opened->_openTimeLimit->start(bluetooth::kRfcommOpenTimeLimit);
    }
    if (!wait)
        return 0;
    // The wait lasts slightly longer than the open's own timer, which should settle it first: a
    // limit of 5 would give 50 + 2 passes. The check after the wait covers a timer that did not
    // get to run.
    const int passes = int(std::ceil(bluetooth::kRfcommOpenTimeLimit / kWaitSlice)) + 2;
    runloop::waitUntil([&] { return opened->_state != RfcommChannel::State::Opening; }, kWaitSlice, passes);
    if (opened->_state == RfcommChannel::State::Opening)
        opened->openFinished(kIOReturnTimeout);
    opened->_holdEvents = false;
    // Taken after the hold is lifted, so later events go straight to the main loop.
    std::vector<std::function<void()>> held = std::exchange(opened->_heldEvents, {});
    // The open status decides, not the state: a channel that opened and was closed by the peer
    // during the wait counts as opened, and its closed event is among those held. After a failure
    // the held events are dropped, and the caller has only the status.
    if (opened->_openStatus != 0) {
        opened->setDelegate(nullptr);
        return opened->_openStatus;
    }
    if (channel)
        *channel = opened;
    // Queued after the caller's pointer is set, so the delegate hears nothing before the caller
    // has the channel.
    for (auto& event : held)
        runloop::performOnMainThread(std::move(event), opened->_guard.get());
    return 0;
}

// A channel closed by the peer counts as in use until its last owner lets go; one closed from this
// side does not.
bool BluetoothDevice::hasChannelsInUse() const
{
    return std::any_of(_channels.begin(), _channels.end(), [](const std::weak_ptr<RfcommChannel>& weak) {
        const auto channel = weak.lock();
        return channel && (channel->isOpen() || channel->wasClosedByPeer());
    });
}

bool BluetoothDevice::hasOpenChannels() const
{
    return std::any_of(_channels.begin(), _channels.end(), [](const std::weak_ptr<RfcommChannel>& weak) {
        const auto channel = weak.lock();
        return channel && channel->isOpen();
    });
}

// --- BluetoothStack --------------------------------------------------------

BluetoothStack::BluetoothStack() : _guard(std::make_unique<QObject>()) {}
BluetoothStack::~BluetoothStack() = default;

int BluetoothStack::addLinkLossHandler(LinkLossHandler handler)
{
    // Tokens count up and are not reused after a removal, so an old token cannot remove a newer
    // handler.
    const int token = ++_nextLinkLossToken;
    _linkLossHandlers.insert(token, std::move(handler));
    // The backend watches its links from the first handler on, for the
    // stack's life: handlers that go and come again must not make it
    // subscribe twice (each loss would be told once per subscription).
    if (!_linkWatchStarted) {
        _linkWatchStarted = true;
        linkWatchNeeded();
    }
    return token;
}

void BluetoothStack::removeLinkLossHandler(int token)
{
    _linkLossHandlers.remove(token);
}

void BluetoothStack::reportLinkLoss(const BluetoothAddress& address)
{
    qCInfo(lcBluetooth) << "link to" << address.toString() << "lost";
    runloop::performOnMainThread(
        [this, address] {
            // A handler may remove itself or others: each is looked up anew.
            for (const int token : _linkLossHandlers.keys()) {
                const auto it = _linkLossHandlers.constFind(token);
                if (it != _linkLossHandlers.constEnd() && *it) {
                    // Copied because a handler that removes itself would otherwise destroy the
                    // function while it runs.
                    const LinkLossHandler handler = *it;
                    handler(address);
                }
            }
        },
        _guard.get());
}

// Looks up only; deviceWithAddress() is the one that creates.
std::shared_ptr<BluetoothDevice> BluetoothStack::existingDevice(const BluetoothAddress& address) const
{
    for (const auto& device : std::as_const(_devices)) {
        if (device->address() == address)
            return device;
    }
    return nullptr;
}

// Builds the default stack on first use, with the lock held. The mutex is not recursive, so making
// a stack must not call shared().
BluetoothStack& BluetoothStack::shared()
{
    QMutexLocker lock(&stackMutex);
    if (!installedStack)
        installedStack = makeDefaultStack();
    return *installedStack;
}

// Passing null makes the next shared() build a default stack again. References handed out earlier
// do not keep the old stack alive.
void BluetoothStack::setShared(std::shared_ptr<BluetoothStack> stack)
{
    QMutexLocker lock(&stackMutex);
    installedStack = std::move(stack);
}

std::shared_ptr<BluetoothDevice> BluetoothStack::deviceWithAddress(const BluetoothAddress& address)
{
    for (const auto& device : std::as_const(_devices)) {
        if (device->address() == address)
            return device;
    }
    std::shared_ptr<BluetoothDevice> device = makeDevice(address);
    // A null from makeDevice() is not stored, so the next call for that address tries again.
    if (device)
        _devices.append(device);
    return device;
}

std::shared_ptr<BluetoothDevice> BluetoothStack::deviceWithAddressString(const QString& address)
{
    const std::optional<BluetoothAddress> parsed = BluetoothAddress::fromString(address);
    return parsed ? deviceWithAddress(*parsed) : nullptr;
}

// Devices copy their cached records when they are made, so the file should be set before the first
// device is asked for. An empty path turns writing off but leaves the records in memory.
void BluetoothStack::setRecordCacheFile(const QString& path)
{
    _cacheFile = path;
    if (!path.isEmpty())
        _records = readRecordFile(path);
}

QList<SdpServiceRecord> BluetoothStack::cachedRecords(const BluetoothAddress& address) const
{
    return _records.value(address);
}

bool BluetoothStack::hasCachedRecords(const BluetoothAddress& address) const
{
    return _records.contains(address);
}

void BluetoothStack::storeRecords(const BluetoothAddress& address, const QList<SdpServiceRecord>& records)
{
    _records.insert(address, records);
    // Devices hold their own copies, so an existing one has to be updated along with the cache.
    for (const auto& device : std::as_const(_devices)) {
        if (device->address() == address) {
            device->_records = records;
            device->_hasRecords = true;
        }
    }
    if (_cacheFile.isEmpty())
        return;
    // The file is rewritten whole each time: a dictionary keyed by the dashed address, each entry
    // holding its encoded records under "records".
    QVariantMap file;
    for (auto it = _records.constBegin(); it != _records.constEnd(); ++it) {
        QVariantList encoded;
        for (const SdpServiceRecord& record : it.value())
            encoded.append(sdp::encodeRecord(record));
        file.insert(it.key().toString(), QVariantMap{{QLatin1String(kRecordsKey), encoded}});
    }
    QDir().mkpath(QFileInfo(_cacheFile).absolutePath());
    QString error;
    // A failed write is only logged; the records in memory stay usable.
    if (!plist::writeFile(_cacheFile, file, &error))
        qCWarning(lcBluetooth) << "record cache not written:" << error;
}

// Reads what storeRecords() wrote. A missing file gives an empty cache without a warning, and a
// bad address or record is skipped without losing the others.
QMap<BluetoothAddress, QList<SdpServiceRecord>> BluetoothStack::readRecordFile(const QString& path)
{
    QMap<BluetoothAddress, QList<SdpServiceRecord>> result;
    if (!QFileInfo::exists(path))
        return result;
    QString error;
    const QVariant file = plist::readFile(path, &error);
    if (file.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcBluetooth) << "record cache" << path << "unreadable:" << error;
        return result;
    }
    const QVariantMap devices = file.toMap();
    for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
        const std::optional<BluetoothAddress> address = BluetoothAddress::fromString(it.key());
        if (!address) {
            qCWarning(lcBluetooth) << "record cache: bad address" << it.key();
            continue;
        }
        QList<SdpServiceRecord> records;
        for (const QVariant& encoded : it.value().toMap().value(QLatin1String(kRecordsKey)).toList()) {
            if (std::optional<SdpServiceRecord> record = sdp::decodeRecord(encoded.toByteArray()))
                records.append(*record);
            else
                qCWarning(lcBluetooth) << "record cache: malformed record of" << it.key() << "skipped";
        }
        // An empty list is entered too, so a device that offers no services still counts as known
        // after a restart.
        result.insert(*address, records);
    }
    return result;
}

} // namespace platform
