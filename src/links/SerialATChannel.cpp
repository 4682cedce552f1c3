/*
 * Carries AT commands and OBEX packets over a serial link, leaving the actual opening, sending and
 * closing to subclasses. Received bytes enter through deliverData: AT text piles up in _commBuffer
 * until a final line is found, by a polling wait or for a stored callback, while OBEX bytes are
 * cut into packets that the delegate processes on the main thread. _dataAvail means there are
 * bytes not yet examined, and the waits clear it to sleep until more arrive. Sends go through
 * sendDataAtSendTime, which keeps the pause some phones need after an answer.
 */
#include "links/SerialATChannel.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSDataExtensions.h"
#include "links/ATAnswerText.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "links/SerialDelegateProtocol.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"
#include "platform/TextEncoding.h"

#include <QPointer>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {
const QString kUnimplementedName = QStringLiteral("Unimplemented function error");
const QString kUnimplementedReason = QStringLiteral("### You must implement %1");
constexpr int kMaxFill = SerialATChannel::kBufferSize - 1;
constexpr int kMinObexPacket = 3;
constexpr int kErrorLength = 5;

double clockNow()
{
    return platform::Clock::instance().now();
}

// The buffer's bytes as text: phones answer in Latin-2 (every byte is a
// character, so this cannot fail in practice; Latin-1 stands in if it does).
QString bufferText(const QByteArray& bytes)
{
    if (auto text = platform::text::decode(bytes, platform::text::Encoding::Latin2))
        return *text;
    return QString::fromLatin1(bytes);
}

// Rounds to the nearest millisecond, away from zero on a half: 0.0126 s gives 12.6 + 0.5 = 13.1,
// so 13, where a bare int() would give 12. Negative values mirror this.
int toMs(double seconds)
{
    return int(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5));
}
} // namespace

SerialATChannel::PhoneTraits SerialATChannel::PhoneTraits::fromDescription(const QVSyncDeviceDescription* description)
{
    PhoneTraits traits;
    // Without a description the default traits stand.
    if (description) {
        traits.isGigaset = description->isGigaset();
        traits.usesSamsungATConnections = description->usesSamsungATConnections();
    }
    return traits;
}

// The send time starts at the present, so the first command does not wait. Outside Gigaset phones
// _pauseAfterOK is 0, which turns off the pause before sends altogether.
SerialATChannel::SerialATChannel(MFDevice* device, SerialDelegateProtocol* delegate, PhoneTraits traits)
    : _mfDevice(device)
    , _delegate(delegate)
    , _nextSendTime(clockNow())
    , _pauseAfterOK(traits.isGigaset ? kGigasetPauseAfterOK : 0.0)
    , _traits(traits)
    , _lifeGuard(std::make_unique<QObject>())
{
}

SerialATChannel::SerialATChannel(MFDevice* device, SerialDelegateProtocol* delegate)
    : SerialATChannel(device, delegate, PhoneTraits())
{
}

SerialATChannel::~SerialATChannel() = default;

QString SerialATChannel::className() const
{
    return QStringLiteral("SerialATChannel");
}

// Throws, which is why the methods that end in it need no return value.
void SerialATChannel::unimplemented(const char* method)
{
    throw platform::Exception(kUnimplementedName, kUnimplementedReason.arg(QLatin1String(method)));
}

void SerialATChannel::resetBuffer()
{
    if (_commBuffer.isNull())
        return;
    if (_commBuffer.capacity() > kBufferSize) {
        // A long answer's memory goes with it.
        _commBuffer = QByteArray();
        _commBuffer.reserve(kBufferSize);
    } else {
        // resize(0) keeps the reserved memory; clear() would free it and make the buffer null
        // again.
        _commBuffer.resize(0);
    }
    _answerOverflow = false;
}

// Removes the old answer so that it cannot be taken for the reply to the next command. Clearing
// _hasFinalSize also lets handOverObexPacket notice that something was sent while the delegate was
// working.
void SerialATChannel::emptyBufferBeforeSend()
{
    resetBuffer();
    _dataAvail = false;
    _hasFinalSize = false;
    _obexPacketHandedOver = false;
}

void SerialATChannel::transportOpened()
{
    _isOpen = true;
    _transportClosed = false;
}

// Releases both kinds of waiting: _closeFinished ends closeChannelBlocking, and _transportClosed
// ends the waits for data, which no longer have anything to expect.
void SerialATChannel::transportClosed()
{
    _isOpen = false;
    _closeFinished = true;
    _isInProgress = false;
    _transportClosed = true;
}

void SerialATChannel::setObexMode(bool on)
{
    if (on == _modeObex)
        return;
    _modeObex = on;
    // A hand-over already queued carries the old number and does nothing when it runs, so a packet
    // from before the switch never reaches the delegate.
    ++_framingGeneration;
    _obexSurplus.clear();
    _obexPacketPending = false;
    _obexPacketHandedOver = false;
    _dataAvail = false;
    startNewPacket();
}

// Does nothing unless the link is open and in OBEX mode. A phone of neither kind is sent nothing,
// but the channel still returns to AT mode.
void SerialATChannel::hangup()
{
    if (!_isOpen || !_modeObex)
        return;
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("[%1 hangup] sending +++").arg(className()); });
    if (_traits.isGigaset)
        sendDataStr(QLatin1String(kGigasetHangup));
    else if (_traits.usesSamsungATConnections)
        sendDataStr(QLatin1String(kSamsungHangup));
    setObexMode(false);
}

void SerialATChannel::setDataAvail(bool avail)
{
    _dataAvail = avail;
    // The check has a side effect: while initializing, text without a final line puts _dataAvail
    // back to false, even if it was just set to true.
    if (_isInitializing && isBufferFilledWithAnswer())
        _isInitializing = false;
}

void SerialATChannel::startNewPacket()
{
    resetBuffer();
    _hasFinalSize = false;
    _expectedObexBytes = 0;
}

void SerialATChannel::appendToBuffer(const char* bytes, int length)
{
    if (_commBuffer.isNull())
        _commBuffer.reserve(kBufferSize);
    if (_modeObex) {
        const int count = std::min(length, kMaxFill);
        if (_commBuffer.size() + count > kMaxFill) {
            // No packet is that long: the old contents are dropped, and with
            // them the length of a packet they began.
            startNewPacket();
        }
        _commBuffer.append(bytes, count);
        return;
    }
    if (_answerOverflow)
        return;
    // The piece that would pass the limit is dropped whole, and so is all that follows until
    // resetBuffer. The flag then makes the answer count as finished but bad, so that no wait hangs
    // on a final line that was thrown away.
    if (_commBuffer.size() + qsizetype(length) > kAnswerLimit) {
        _answerOverflow = true;
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("### [%1 deliverData] answer longer than %2 bytes, the rest is dropped")
                .arg(className())
                .arg(kAnswerLimit);
        });
        return;
    }
    _commBuffer.append(bytes, length);
}

void SerialATChannel::deliverData(const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    if (_modeObex) {
        deliverObexData(bytes, length);
        return;
    }
    appendToBuffer(bytes, length);
    setDataAvail(true);
    // Without a stored callback the bytes simply stay flagged for a polling wait. The check clears
    // _dataAvail when the answer is still incomplete.
    if (!_waitATResponseCallBack || !isBufferFilledWithAnswer())
        return;
    notifyAsyncATResult();
    if (_pauseAfterOK > 0)
        delayNextSendCommandFor(_pauseAfterOK);
}

void SerialATChannel::deliverObexData(const char* bytes, int length)
{
    if (_obexPacketPending) {
        // A packet waits for its hand-over: what follows it is kept for the next.
        const int count = std::min(length, kMaxFill);
        // When the surplus would grow past the buffer, the older bytes go and the new piece is
        // kept.
        if (_obexSurplus.size() + count > kMaxFill)
            _obexSurplus.clear();
        _obexSurplus.append(bytes, count);
        return;
    }
    // The packet handed over last stayed readable until now; these bytes begin a new one.
    if (std::exchange(_obexPacketHandedOver, false))
        startNewPacket();
    appendToBuffer(bytes, length);
    const char* buf = _commBuffer.constData();
    const uint32_t count = currentBuffIndex();
    if (!_hasFinalSize) {
        // A sixth byte is needed to recognize the line; the cut to five then removes its line end.
        // With fewer bytes the next check waits, since "ERR" read as a header would announce
        // 0x5252 = 21074 bytes.
        if (count > uint32_t(kErrorLength) && std::memcmp(buf, kAnswerError, kErrorLength) == 0) {
            _commBuffer.truncate(kErrorLength);
            _expectedObexBytes = kErrorLength;
            _hasFinalSize = true;
            queueObexPacket();
            if (_pauseAfterOK > 0)
                delayNextSendCommandFor(_pauseAfterOK);
            return;
        }
        // The beginning of an "ERROR" line is no packet length.
        if (count <= uint32_t(kErrorLength) && std::memcmp(buf, kAnswerError, count) == 0)
            return;
        if (count < uint32_t(kMinObexPacket))
            return;
        const int expected = (uint8_t(buf[1]) << 8) | uint8_t(buf[2]);
        if (expected < kMinObexPacket) {
            QVLogWith(qvlog::kXT, [&] {
                return QStringLiteral("### [%1 deliverData] bad OBEX packet length %2, %3 bytes dropped")
                    .arg(className())
                    .arg(expected)
                    .arg(count);
            });
            // _hasFinalSize is still false here, so the next bytes are read as the start of a
            // packet.
            resetBuffer();
            return;
        }
        _expectedObexBytes = expected;
        _hasFinalSize = true;
    }
    if (count < uint32_t(_expectedObexBytes))
        return;
    // Of 10 bytes with an announced length of 7, the last 3 move to the surplus. They are copied
    // before the cut because buf points into the buffer being shortened.
    if (count > uint32_t(_expectedObexBytes)) {
        _obexSurplus.append(buf + _expectedObexBytes, int(count) - _expectedObexBytes);
        _commBuffer.truncate(_expectedObexBytes);
    }
    queueObexPacket();
    if (_pauseAfterOK > 0)
        delayNextSendCommandFor(_pauseAfterOK);
}

// The flag is set at once and not in the queued call, so bytes arriving before the main thread
// gets to it go to the surplus instead of being added to the finished packet.
void SerialATChannel::queueObexPacket()
{
    _obexPacketPending = true;
    platform::runloop::performOnMainThread(
        [this, generation = _framingGeneration] {
            if (generation == _framingGeneration)
                handOverObexPacket();
        },
        _lifeGuard.get());
}

void SerialATChannel::handOverObexPacket()
{
    // Cleared before the delegate runs, so that an answer arriving during its call is framed as a
    // packet of its own.
    _obexPacketPending = false;
    // The delegate may destroy this channel during its call; _lifeGuard goes with it, and no
    // member may be touched after that.
    const QPointer<QObject> alive(_lifeGuard.get());
    const uint32_t packetLength = currentBuffIndex();
    if (_delegate)
        _delegate->processObexData();
    if (!alive)
        return;
    QByteArray pending = std::exchange(_obexSurplus, QByteArray());
    if (_obexPacketPending)
        return;   // the delegate's request was answered at once
    // A send during the delegate's call clears _hasFinalSize through emptyBufferBeforeSend; both
    // conditions holding means the buffer still contains the same packet.
    if (_hasFinalSize && currentBuffIndex() == packetLength) {
        // Nothing was sent meanwhile: the packet stays readable until new bytes come.
        _obexPacketHandedOver = true;
    } else if (!pending.isEmpty() && !_commBuffer.isEmpty()) {
        // Bytes that came in since a send emptied the buffer follow the surplus.
        pending.append(_commBuffer);
        // The buffer's bytes are now at the end of pending, and deliverObexData appends them
        // again; without this they would be there twice.
        startNewPacket();
    }
    if (!pending.isEmpty() && _modeObex)
        deliverObexData(pending.constData(), int(pending.size()));
}

// Holds a command back until _nextSendTime. With a send time of 12.5 and a clock at 12.3 it waits
// 0.2 s, logged as 200 ms. A virtual clock is moved forward instead, the main thread keeps its run
// loop going, and other threads sleep.
bool SerialATChannel::sendDataAtSendTime(const char* bytes, int length)
{
    if (_pauseAfterOK > 0) {
        const double now = clockNow();
        if (_nextSendTime > now) {
            const double wait = _nextSendTime - now;
            QVLogWith(qvlog::kXT, [&] { return QStringLiteral("Sleep(%1 ms):Delay after invoke.").arg(toMs(wait)); });
            platform::Clock& clock = platform::Clock::instance();
            if (clock.isVirtual())
                clock.advance(wait);
            else if (platform::runloop::isMainThread())
                // The window keeps turning while the phone gets its pause.
                platform::runloop::waitUntil([this] { return clockNow() >= _nextSendTime; }, wait, 2);
            else
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        } else {
            QVLogWith(qvlog::kXT, [] { return QStringLiteral("--- Time is reached ---"); });
        }
    }
    return sendData(bytes, length);
}

// This and the next three methods throw until a subclass overrides them, so the class cannot carry
// a connection alone.
bool SerialATChannel::sendData(const char*, int)
{
    unimplemented("-[SerialATChannel sendData:length:]");
}

int SerialATChannel::openConnection(const std::shared_ptr<QVDeviceCallback>&)
{
    unimplemented("-[SerialATChannel openConnection:]");
}

bool SerialATChannel::hasOpenTransportConnection() const
{
    unimplemented("-[SerialATChannel hasOpenTransportConnection]");
}

int SerialATChannel::closeConnection(const std::shared_ptr<QVDeviceCallback>&)
{
    unimplemented("-[SerialATChannel closeConnection:]");
}

// The sending itself is done before this returns; only the report goes through the callback, which
// may be null. Both tell the same result, with 0 for success.
bool SerialATChannel::sendDataAsync(const char* bytes, int length, const std::shared_ptr<QVDeviceCallback>& callback)
{
    const bool sent = sendDataAtSendTime(bytes, length);
    if (callback)
        callback->finishWithErrorInMainThread(sent ? 0 : links::kIOReturnIOError, QVariant());
    return sent;
}

int SerialATChannel::tryToCloseChannel(const std::shared_ptr<QVDeviceCallback>& callback)
{
    const auto message = [&] { return QStringLiteral("[%1 closeChannel]").arg(className()); };
    QVLogWith(qvlog::kConn, message);
    QVLogWith(qvlog::kXT, message);
    // The refusal is told by the return value alone; the callback is not called here.
    if (_isInProgress) {
        QVLogWith(qvlog::kConn, [] {
            return QStringLiteral("-- Will NOT CloseConnection (Serial), because it is in progress");
        });
        return links::kIOReturnExclusiveAccess;
    }
    // The hang-up has to go out while the connection is still there to carry it.
    hangup();
    return closeConnection(callback);
}

int SerialATChannel::closeChannelBlocking()
{
    // Cleared before closing starts, because a transport may report the close during the call
    // itself; clearing it later would lose that report and run into the time-out.
    _closeFinished = false;
    const int status = tryToCloseChannel(nullptr);
    if (status != 0)
        return status;
    if (!platform::runloop::waitUntil([this] { return _closeFinished; }, kWaitSliceSeconds, kCloseWaitPasses))
        return links::kIOReturnTimeout;
    return 0;
}

// A new delay replaces the earlier send time, even a later one. Zero or a negative value is only
// logged and leaves that time as it was.
void SerialATChannel::delayNextSendCommandFor(double seconds)
{
    if (seconds > 0) {
        _nextSendTime = clockNow() + seconds;
        QVLogWith(qvlog::kXT,
                       [&] { return QStringLiteral("--- Set Delay (to %1 ms from now) ---").arg(toMs(seconds)); });
    } else {
        QVLogWith(qvlog::kXT, [&] { return QStringLiteral("---NO DELAY (%1) ---").arg(toMs(seconds)); });
    }
}

QByteArray SerialATChannel::commandBytes(const QString& text)
{
    return text.toLatin1();
}

bool SerialATChannel::sendDataStr(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QByteArray bytes = commandBytes(text);
    return sendDataAtSendTime(bytes.constData(), int(bytes.size()));
}

bool SerialATChannel::sendDataStrAsync(const QString& text, const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (text.isEmpty())
        return false;
    const QByteArray bytes = commandBytes(text);
    return sendDataAsync(bytes.constData(), int(bytes.size()), callback);
}

// A failed send also closes the transport, unlike a failed AT command, which only returns false.
bool SerialATChannel::sendObexData(const char* bytes, int length)
{
    if (sendDataAtSendTime(bytes, length))
        return true;
    closeTransportConnection();
    return false;
}

QString SerialATChannel::buffer() const
{
    return bufferText(_commBuffer);
}

QString SerialATChannel::lastBufferLine() const
{
    // The same as lastSignificantLine(buffer()), but only the last line is
    // decoded: the waits ask after every piece received, and a long answer
    // would otherwise be decoded again and again. Latin-2 is one byte per
    // character, so the line ends are found on the bytes.
    const char* bytes = _commBuffer.constData();
    // For "\r\nOK\r\n" last moves from 5 back to 3, the K, and first stops at 2, after the line
    // feed, so "OK" is returned. Spaces at the end of the line are dropped, those at its start
    // stay.
    qsizetype last = _commBuffer.size() - 1;
    while (last >= 0 && (bytes[last] == '\r' || bytes[last] == '\n' || bytes[last] == ' '))
        --last;
    if (last < 0)
        return QStringLiteral("");
    qsizetype first = last;
    while (first > 0 && bytes[first - 1] != '\r' && bytes[first - 1] != '\n')
        --first;
    return bufferText(QByteArray(bytes + first, last - first + 1));
}

bool SerialATChannel::sendDataAndWait(const QString& text, int passes)
{
    if (!sendDataStr(text))
        return false;
    return waitForOkOrError(passes);
}

// Not a plain query: if no final line is found it clears _dataAvail, so that the next wait sleeps
// until new bytes come. The text itself stays, and a final line split over two pieces is found
// once the second arrives.
bool SerialATChannel::isBufferFilledWithAnswer()
{
    if (!_dataAvail)
        return false;
    if (_answerOverflow || links::findATAnswerEnd(QByteArrayView(_commBuffer)).line != links::ATFinalLine::None)
        return true;
    _dataAvail = false;
    return false;
}

// Narrower than isBufferFilledWithAnswer: a ChannelIDNumber line ends an answer there but gives
// None here, so waits built on this one go on.
SerialATChannel::Classification SerialATChannel::classifyAnswer() const
{
    if (_answerOverflow)
        return Classification::Bad;
    switch (links::findATAnswerEnd(QByteArrayView(_commBuffer)).line) {
    case links::ATFinalLine::Ok:
    case links::ATFinalLine::Connect:
        return Classification::Good;
    case links::ATFinalLine::Error:
    case links::ATFinalLine::ChannelID:
        return Classification::Bad;
    case links::ATFinalLine::ChannelIDNumber:
    case links::ATFinalLine::None:
        break;
    }
    return Classification::None;
}

void SerialATChannel::logBuffer(const char* method) const
{
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 %2] readData:\n%3")
            .arg(className(), QLatin1String(method), formattedDescription(_commBuffer));
    });
}

// The caller's count runs on across calls, so passes limits the whole wait and not the wait for
// each piece: with 10 passes and 4 spent before the first piece, 6 remain. Bytes that are already
// there cost no pass and still count after the transport has closed.
bool SerialATChannel::waitForData(int passes, int& used)
{
    while (!_dataAvail && !_transportClosed && used < passes) {
        platform::runloop::waitUntil([this] { return _dataAvail || _transportClosed; }, kWaitSliceSeconds, 1);
        ++used;
    }
    return _dataAvail;
}

// True means only that the answer ended: an ERROR line gives true as well. Only a time-out, a
// closed transport or an overlong answer gives false.
bool SerialATChannel::waitForOkOrError(int passes)
{
    int used = 0;
    for (;;) {
        if (!waitForData(passes, used))
            return false;
        if (isBufferFilledWithAnswer()) {
            logBuffer("waitForOkOrError");
            if (_pauseAfterOK > 0)
                delayNextSendCommandFor(_pauseAfterOK);
            return !_answerOverflow;
        }
    }
}

// Writes to *good only for a bad answer, so the caller has to set it to true beforehand. The
// return value tells whether an answer was found at all.
bool SerialATChannel::hasOkError(bool* good)
{
    if (!_dataAvail)
        return false;
    logBuffer("waitForOkErrorConnect");
    switch (classifyAnswer()) {
    case Classification::Good:
        return true;
    case Classification::Bad:
        if (good)
            *good = false;
        return true;
    case Classification::None:
        break;
    }
    _dataAvail = false;
    return false;
}

bool SerialATChannel::waitForOkErrorConnect(int passes, bool* resultGood)
{
    bool good = true;
    int used = 0;
    bool done = false;
    for (;;) {
        if (!waitForData(passes, used))
            break;
        if (hasOkError(&good)) {
            done = true;
            break;
        }
    }
    // Also written when no answer came, and then it is true; the return value has to be looked at
    // first.
    if (resultGood)
        *resultGood = good;
    return done;
}

void SerialATChannel::notifyAsyncATResult()
{
    // The callback is taken out before it is used, so one answer is reported once. An ERROR line
    // also counts as success here, and the receiver finds it in the text.
    auto waiter = std::exchange(_waitATResponseCallBack, nullptr);
    if (!waiter)
        return;
    if (_answerOverflow)
        waiter->finishWithErrorInMainThread(links::kIOReturnOverrun, QVariant());
    else
        waiter->finishSuccessfullyInMainThread(buffer());
}

// The answer may have arrived before this call, so the buffer is checked at once; otherwise
// deliverData reports it later. The callback is stored first because notifyAsyncATResult takes it
// from the member, which holds one at a time.
void SerialATChannel::waitForATResultAsync(const std::shared_ptr<QVDeviceCallback>& callback)
{
    _waitATResponseCallBack = callback;
    bool good = true;
    if (hasOkError(&good))
        notifyAsyncATResult();
}

// Looks straight at the buffer, without _dataAvail: A0 00 07 announces 7 bytes, so 3 in the buffer
// mean waiting for 4 more. The packet is checked before the closed flag, so one completed just
// before a close still counts.
bool SerialATChannel::waitForObexAnswer(int passes)
{
    int used = 0;
    for (;;) {
        if (_commBuffer.size() >= kMinObexPacket) {
            const int expected = (uint8_t(_commBuffer[1]) << 8) | uint8_t(_commBuffer[2]);
            if (expected < kMinObexPacket)
                return false;
            if (_commBuffer.size() >= expected)
                return true;
        }
        if (used >= passes || _transportClosed)
            return false;
        const qsizetype before = _commBuffer.size();
        // Any change of size ends the pass early, so the length is examined again as soon as a
        // piece arrives.
        platform::runloop::waitUntil([this, before] { return _commBuffer.size() != before || _transportClosed; },
                                     kWaitSliceSeconds, 1);
        ++used;
    }
}
