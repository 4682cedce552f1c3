/*
 * Drives a phone's USB tty as an AT or OBEX byte pipe, with one reader thread per open device.
 * Opening finds the device, opens it, starts the reader and queues the completion that reports
 * success. Received batches travel from the reader through the main thread into deliverData(),
 * each tagged with a reader generation, so that leftovers of a stopped reader are dropped.
 * Closing, whether asked for or caused by a hang-up, stops the reader before the descriptor goes
 * and ends in the same completion. Reads and writes on the descriptor take turns through the
 * device's I/O lock.
 */
#include "links/USBSerialATChannel.h"

#include "device/DZUSBSerialDevice.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"
#include "platform/SerialPort.h"
#include "usbdevice/DZDeviceProperties.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const char* const kConnProductID = "USB.ProductID";
const char* const kConnVendorID = "USB.VendorID";
const char* const kConnSerialNo = "Common.SerialNo";
const char* const kConnDeviceName = "Common.DeviceName";
const char* const kConnDeviceID = "Common.qvDeviceID";
const char* const kDBVendor = "Dorvanti.USB_Vendor";
const char* const kDBModel = "Dorvanti.PS_USB_Model";

// A key missing from the source stays missing in the target, instead of turning up there with an
// invalid value.
void copyIfPresent(const QVariantMap& from, const char* fromKey, QVariantMap& to, const char* toKey)
{
    const auto it = from.constFind(QLatin1String(fromKey));
    if (it != from.constEnd())
        to.insert(QLatin1String(toKey), *it);
}

// The value of a connection key, else of a database key; empty when neither has one.
QString idFrom(const QVariantMap& connectionDict, const char* key, const QVariantMap& settings, const char* dbKey)
{
    QString value = connectionDict.value(QLatin1String(key)).toString();
    if (value.isEmpty())
        value = settings.value(QLatin1String(dbKey)).toString();
    return value;
}

} // namespace

USBSerialATChannel::USBSerialATChannel(MFDevice* device, const QVariantMap& connectionDict, const QVariantMap& wizDict,
                                       SerialDelegateProtocol* delegate, PhoneTraits traits)
    : SerialATChannel(device, delegate, traits)
    , _wizDict(wizDict)
    , _connDict(connectionDict)
    , _guard(std::make_unique<QObject>())
{
}

std::unique_ptr<USBSerialATChannel> USBSerialATChannel::withConnectionDict(MFDevice* device,
                                                                           const QVariantMap& connectionDict,
                                                                           SerialDelegateProtocol* delegate,
                                                                           PhoneTraits traits)
{
    // The constructor is protected, so std::make_unique cannot reach it and the object is made
    // with new.
    return std::unique_ptr<USBSerialATChannel>(
        new USBSerialATChannel(device, connectionDict, QVariantMap(), delegate, traits));
}

std::unique_ptr<USBSerialATChannel> USBSerialATChannel::withWizDict(MFDevice* device, const QVariantMap& wizDict,
                                                                    SerialDelegateProtocol* delegate,
                                                                    PhoneTraits traits)
{
    return std::unique_ptr<USBSerialATChannel>(
        new USBSerialATChannel(device, QVariantMap(), wizDict, delegate, traits));
}

USBSerialATChannel::~USBSerialATChannel()
{
    // The reader uses the device object, its lock and the guard, so it is joined before any of
    // them is destroyed. Destroying a std::thread that is still joinable would also end the
    // program.
    stopReader();
    _usbSerialChannel.reset();
}

QString USBSerialATChannel::className() const
{
    return QStringLiteral("USBSerialATChannel");
}

QVariantMap USBSerialATChannel::makeWizDict(const QVariantMap& connectionDict)
{
    QVariantMap wizDict;
    copyIfPresent(connectionDict, kConnProductID, wizDict, DZDeviceProperties::kProductIDKey);
    copyIfPresent(connectionDict, kConnVendorID, wizDict, DZDeviceProperties::kVendorIDKey);
    copyIfPresent(connectionDict, kConnSerialNo, wizDict, DZDeviceProperties::kSerialNumberKey);
    copyIfPresent(connectionDict, kConnDeviceName, wizDict, DZDeviceProperties::kProductKey);
    return wizDict;
}

// Looks the phone up in the device database first: without a database, on an exception or with
// empty settings the answer is nullopt, even if the connection dictionary holds its own USB ids.
// The device object made here serves to read its info and is destroyed on return.
std::optional<QVariantMap> USBSerialATChannel::availableConnection(const QVariantMap& connectionDict)
{
    const QVariant deviceID = connectionDict.value(QLatin1String(kConnDeviceID));
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    if (!db)
        return std::nullopt;
    QVariantMap settings;
    try {
        settings = db->getSettingsForDeviceByID(deviceID);
    } catch (const platform::Exception& e) {
        QVLogWith(qvlog::kConn,
                  [&] { return QStringLiteral("[USBSerialATChannel availableConnection] %1").arg(e.reason()); });
        return std::nullopt;
    }
    if (settings.isEmpty())
        return std::nullopt;
    const QString vendor = idFrom(connectionDict, kConnVendorID, settings, kDBVendor);
    const QString product = idFrom(connectionDict, kConnProductID, settings, kDBModel);
    // A missing id is logged for a positive device ID but does not end the search, which goes on
    // with an empty string for it.
    if (deviceID.toInt() > 0) {
        if (vendor.isEmpty())
            QVLOG(qvlog::kConn, QStringLiteral("Warning: no vendor string rom identifier or Device DB"));
        if (product.isEmpty())
            QVLOG(qvlog::kConn, QStringLiteral("Warning: no model string from identifier or Device DB"));
    }
    QVariantMap wanted{{DZDeviceProperties::kVendorIDKey, vendor}, {DZDeviceProperties::kProductIDKey, product}};
    const QString serial = connectionDict.value(QLatin1String(kConnSerialNo)).toString();
    // The serial number narrows the search when it is known; an empty one is left out of the
    // wanted properties.
    if (!serial.isEmpty())
        wanted.insert(DZDeviceProperties::kSerialNumberKey, serial);
    const std::unique_ptr<DZUSBSerialDevice> device = DZUSBSerialDevice::deviceWithDict(wanted);
    return device ? device->deviceInfo() : std::nullopt;
}

std::unique_ptr<DZUSBSerialDevice> USBSerialATChannel::makeSerialDevice(const QVariantMap& wizDict)
{
    return DZUSBSerialDevice::deviceWithDict(wizDict);
}

// Returns 0 once the completion is queued; the callback is then called from
// rfcommChannelOpenComplete(). With any other return value the callback is neither kept nor
// called, so the caller must act on the code itself. Both failure paths clear _isInProgress, or
// every later open and close would be refused.
int USBSerialATChannel::openConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (_isInProgress) {
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("[%1 openConnection] refused, with kIOReturnExclusiveAccess").arg(className());
        });
        return links::kIOReturnExclusiveAccess;
    }
    _isInProgress = true;
    if (!_usbSerialChannel) {
        // A channel made from a connection dictionary starts without USB properties. They are
        // derived at the first open that needs a device and kept for later ones.
        if (_wizDict.isEmpty())
            _wizDict = makeWizDict(_connDict);
        std::unique_ptr<DZUSBSerialDevice> device = makeSerialDevice(_wizDict);
        if (!device || !device->isSerialAvailable()) {
            QVLOG(qvlog::kConn, QStringLiteral("How's that?"));
            _isInProgress = false;
            return kNoSerialDevice;
        }
        if (!device->openSerialDevice()) {
            _isInProgress = false;
            return links::kIOReturnExclusiveAccess;
        }
        // The device becomes a member before the reader starts, because the thread takes its
        // device pointer from there.
        _usbSerialChannel = std::move(device);
        startReader();
    }
    _openCallback = callback;
    platform::runloop::performOnMainThread([this] { rfcommChannelOpenComplete(); }, _guard.get());
    return 0;
}

void USBSerialATChannel::rfcommChannelOpenComplete()
{
    transportOpened();
    _isInProgress = false;
    // The callback is taken out of the member and the progress flag is cleared before the call, so
    // the callback may itself start a close or another open without losing its new callback.
    if (auto callback = std::exchange(_openCallback, nullptr))
        callback->finishWithResult(0, QVariant());
}

int USBSerialATChannel::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (_isInProgress)
        return links::kIOReturnExclusiveAccess;
    // With nothing to close, the waits under way are still ended and the callback still gets its
    // success, without a queued completion.
    if (!_usbSerialChannel || !_usbSerialChannel->isConnected()) {
        transportClosed();
        if (callback)
            callback->finishSuccessfullyInMainThread(QVariant());
        return 0;
    }
    _isInProgress = true;
    // The reader is stopped before the descriptor goes, so it never reads a
    // closed (or reused) descriptor.
    stopReader();
    // A failed close counts as a failure just when the device is still connected. The channel then
    // goes on as before: a new reader replaces the stopped one, and the callback is not kept.
    if (!_usbSerialChannel->closeSerialDevice() && _usbSerialChannel->isConnected()) {
        _isInProgress = false;
        startReader();
        return links::kIOReturnStillOpen;
    }
    _closeCallback = callback;
    platform::runloop::performOnMainThread([this] { rfcommChannelClosed(); }, _guard.get());
    return 0;
}

// Common end of a requested close and of a hang-up. The device is released before the close is
// reported, so code run by that report or by the callback already finds no open connection. The
// callback may be null.
void USBSerialATChannel::rfcommChannelClosed()
{
    releaseSerialDevice();
    transportClosed();
    if (auto callback = std::exchange(_closeCallback, nullptr))
        callback->finishWithResult(0, QVariant());
}

void USBSerialATChannel::releaseSerialDevice()
{
    stopReader();
    _usbSerialChannel.reset();
}

bool USBSerialATChannel::hasOpenTransportConnection() const
{
    return _usbSerialChannel && _usbSerialChannel->isConnected();
}

bool USBSerialATChannel::sendData(const char* bytes, int length)
{
    emptyBufferBeforeSend();
    if (!hasOpenTransportConnection() || length < 0)
        return false;
    if (_writing) {
        // A send from inside a stalled one would mix its bytes into the other's.
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("### [%1 sendData] refused: a send waits for the tty").arg(className());
        });
        return false;
    }
    // Set for the whole write, because the event loop may run inside it and handlers there could
    // call sendData() again.
    _writing = true;
    const bool sent = writeKeepingLoopRunning(bytes, length);
    _writing = false;
    return sent;
}

// Writes piece by piece until all bytes are taken. If the tty takes 200 of 300 bytes, done is 200
// and the next round offers the remaining 100. Each wait starts its own stall count, so the limit
// applies to a time without progress and not to the whole send.
bool USBSerialATChannel::writeKeepingLoopRunning(const char* bytes, qsizetype length)
{
    namespace serialport = platform::serialport;
    constexpr double kSlice = double(kWriteWaitSliceMs) / 1000;
    constexpr int kStallPasses = int(serialport::kWriteStallSeconds / kSlice);
    qsizetype done = 0;
    for (;;) {
        // Asked for anew each round, since the event loop may have run in between.
        const int fileDescriptor = _usbSerialChannel->fileDescriptor();
        {
            // The lock covers one write attempt and is released before the wait, so the reader can
            // fetch the phone's bytes while the output queue is full.
            std::lock_guard<std::mutex> io(_usbSerialChannel->ioLock());
            const qsizetype n = serialport::writeAvailable(fileDescriptor, bytes + done, length - done);
            if (n < 0)
                return false;
            done += n;
        }
        if (done == length)
            return true;
        // The tty's output queue is full. The event loop runs while the phone
        // takes it (the window never waits on the tty); a phone that takes
        // nothing for the stall limit, or a tty that goes, ends the send.
        const bool writable = platform::runloop::waitUntil(
            [&] { return !hasOpenTransportConnection() || serialport::isWritable(fileDescriptor); }, kSlice,
            kStallPasses);
        // The wait also ends as true when the connection goes, so this is checked before the
        // result is trusted. From here on the descriptor may no longer be used.
        if (!hasOpenTransportConnection())
            return false;
        if (!writable) {
            // What is queued would never go, and would lead the next command
            // with a part of this one; it also keeps a close from waiting for it.
            ::tcflush(fileDescriptor, TCOFLUSH);
            QVLogWith(qvlog::kConn, [&] {
                return QStringLiteral("### [%1 sendData] the tty took %2 of %3 bytes")
                    .arg(className())
                    .arg(done)
                    .arg(length);
            });
            return false;
        }
    }
}

// Needs a non-blocking descriptor: on a blocking one the last read would hang while the caller
// holds the I/O lock. Bytes read before a hang-up are returned together with *lost set.
QByteArray USBSerialATChannel::readBurst(int fileDescriptor, int* pieces, bool* lost)
{
    QByteArray batch;
    *pieces = 0;
    *lost = false;
    char piece[kReadPieceBytes];
    // The limit is checked before each read, so a batch can pass it by less than one piece: at
    // 65535 bytes one more read may add 128, giving 65663.
    while (batch.size() < kReadBatchLimit) {
        const ssize_t n = ::read(fileDescriptor, piece, sizeof piece);
        if (n > 0) {
            batch.append(piece, n);
            ++*pieces;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing waiting is EAGAIN on a non-blocking tty; end of file or an
        // error (EIO once the phone is unplugged) means the tty is gone.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            *lost = true;
        break;
    }
    return batch;
}

void USBSerialATChannel::startReader()
{
    // Assigning to a std::thread that is still joinable would end the program, so any earlier
    // reader is joined first. The flag and the wake-up descriptor are set before the new thread
    // starts and can thus be read there without a lock.
    stopReader();
    _stopReading = false;
    _readerWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_readerWake < 0) {
        // The reader then waits its idle times out and sees a stop after them.
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("### [%1 startReader] no wake-up descriptor: %2")
                .arg(className(), QString::fromLocal8Bit(std::strerror(errno)));
        });
    }
    // The generation and the idle time are read here on the main thread and passed by value.
    _reader = std::thread(
        [this, generation = _readerGeneration, idle = readIdleSeconds()] { doReadIdleThread(generation, idle); });
}

void USBSerialATChannel::stopReader()
{
    // What a stopped reader still has on its way to the main thread is stale.
    ++_readerGeneration;
    if (!_reader.joinable())
        return;
    // The flag is set before the wake-up is written, so a reader woken by it is sure to see the
    // stop.
    _stopReading = true;
    if (_readerWake >= 0) {
        const uint64_t one = 1;
        while (::write(_readerWake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    _reader.join();
    // Closed after the join, so the reader never polls a descriptor number that has been closed or
    // given to something else.
    if (_readerWake >= 0) {
        ::close(_readerWake);
        _readerWake = -1;
    }
}

USBSerialATChannel::Wake USBSerialATChannel::waitForTty(int fileDescriptor, bool watchTty, double seconds)
{
    using namespace std::chrono;
    // Without a wake-up descriptor a stop is seen between slices of this length.
    constexpr int kStopSliceMs = int(kReadIdleSeconds * 1000);
    const auto deadline = steady_clock::now() + duration<double>(seconds);
    // poll() skips entries with a negative descriptor. That covers both a missing wake-up
    // descriptor and a tty that is not to be watched.
    pollfd fds[2] = {{_readerWake, POLLIN, 0}, {watchTty ? fileDescriptor : -1, POLLIN, 0}};
    for (;;) {
        if (_stopReading)
            return Wake::Stop;
        // Rounded up to whole milliseconds: a short wait never becomes none.
        int left = int(ceil<milliseconds>(deadline - steady_clock::now()).count());
        if (left <= 0)
            return Wake::TimeOut;
        if (_readerWake < 0)
            left = std::min(left, kStopSliceMs);
        const int ready = ::poll(fds, 2, left);
        // The wake-up descriptor also makes poll() return a positive count. Checking the flag
        // first keeps a stop from being taken for tty input.
        if (_stopReading)
            return Wake::Stop;
        if (ready > 0)
            return Wake::Tty; // the read tells bytes from a hang-up
        // A poll() that fails at once would turn this loop into a busy one, so it sleeps up to 45
        // ms instead. An interrupted poll() is simply retried with the time left.
        if (ready < 0 && errno != EINTR)
            std::this_thread::sleep_for(milliseconds(std::min(left, kStopSliceMs)));
    }
}

void USBSerialATChannel::doReadIdleThread(quint64 generation, double longestIdle)
{
    // Only this thread's start and the main thread's join bracket its life,
    // so the device object and the guard outlive every pass.
    DZUSBSerialDevice* device = _usbSerialChannel.get();
    const QObject* guard = _guard.get();
    const int fileDescriptor = device->fileDescriptor();
    bool ttyWoke = false;
    for (;;) {
        int pieces = 0;
        bool lost = false;
        QByteArray batch;
        {
            std::lock_guard<std::mutex> io(device->ioLock());
            batch = readBurst(fileDescriptor, &pieces, &lost);
        }
        // The last bytes are queued ahead of the loss report below, as one pass can bring both.
        if (!batch.isEmpty()) {
            platform::runloop::performOnMainThread(
                [this, batch, generation] {
                    // Compared on the main thread, where the generation also changes, so it needs
                    // no lock. The first reader runs as generation 1; stopping it makes the member
                    // 2, and a batch still queued with 1 is dropped.
                    if (generation == _readerGeneration)
                        doReadIdleMain(batch);
                },
                guard);
        }
        if (lost) {
            platform::runloop::performOnMainThread(
                [this, generation] {
                    if (generation == _readerGeneration)
                        readerLostTty();
                },
                guard);
            return;
        }
        // The longest wait: the poll interval of the hardware, the shorter
        // the more came. A tty that woke the reader and then had nothing is
        // left out of the next wait, so it cannot keep the reader spinning.
        double idle = longestIdle;
        // Three pieces cut 45 ms to 45 / 8 = 5.625 ms, which waitForTty() rounds up to 6 ms.
        for (int i = 0; i < pieces; ++i)
            idle /= 2;
        const Wake wake = waitForTty(fileDescriptor, !(ttyWoke && pieces == 0), idle);
        if (wake == Wake::Stop)
            return;
        ttyWoke = wake == Wake::Tty;
    }
}

void USBSerialATChannel::doReadIdleMain(const QByteArray& data)
{
    deliverData(data.constData(), int(data.size()));
}

void USBSerialATChannel::readerLostTty()
{
    QVLogWith(qvlog::kConn, [&] { return QStringLiteral("[%1] the tty hung up").arg(className()); });
    // The reader returns right after queuing its report, so this join is short. It also changes
    // the generation, which makes anything else from that reader stale.
    stopReader();
    if (_usbSerialChannel)
        _usbSerialChannel->closeSerialDevice();
    rfcommChannelClosed();
}
