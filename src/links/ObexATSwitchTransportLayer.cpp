/*
 * Speaks OBEX over a serial line that AT commands first switch out of command mode; subclasses
 * supply the actual byte transport. The initialize methods prepare the line, send the switch
 * command and report through a callback. A request is then built in the shared buffer _fp, sent,
 * and guarded by one timer, with a single handler and refCon kept for the request in progress.
 * Incoming packets are copied and read on a later main-thread pass, as answers or, on a server, as
 * requests. A time-out closes the layer for good: _aboutToClose makes later packets be ignored
 * while Abort, Disconnect and the transport close run.
 */
#include "links/ObexATSwitchTransportLayer.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorNSDataExtensions.h"
#include "links/ATAnswerText.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/QVDeviceCallback.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"

#include <QPointer>
#include <cstring>

namespace {
const QString kUnimplementedName = QStringLiteral("Unimplemented function error");
const QString kUnimplementedReason = QStringLiteral("### You must implement %1");
constexpr const char* kError = "ERROR";
// Counts the letters only, without the terminating zero, because the comparison is made on raw
// received bytes.
constexpr int kErrorLength = 5;
// Seconds per run loop pass, so waits given in passes are tenths of a second.
constexpr double kSlice = 0.1;
constexpr double kHangupPause = 1.0;
const char* const kLineEnd = "\r\n";
// The modem escape sequence is sent without a line end, and kHangupPause then gives the line the
// silence a modem expects after it.
const char* const kHangup = "+++";
const char* const kRevisionCommand = "AT+CGMR\r\n";
const char* const kHsmmCommand = "AT^HSMM?\r\n";
const char* const kSamsungRefusal = "ERROR:2033";

// Throws for a transport method the subclass did not override. Being noreturn, it lets the stubs
// with a result type end without a return statement. unimplemented("dataAvail") gives the reason
// "### You must implement dataAvail".
[[noreturn]] void unimplemented(const char* method)
{
    throw platform::Exception(kUnimplementedName, kUnimplementedReason.arg(QLatin1String(method)));
}

// Matches only a block of exactly these five bytes. "ERROR\r\n" has seven and is therefore handled
// as a packet, as is a longer packet that merely begins with the word.
bool isAsciiError(const char* bytes, uint32_t count)
{
    return bytes && count == uint32_t(kErrorLength) && std::memcmp(bytes, kError, kErrorLength) == 0;
}
} // namespace

// _usesSamungAT is read from the member _settings because the parameter has been moved from by
// then; _settings must therefore stay declared before it in the class. _lifeGuard stands for the
// lifetime of this object: deferred work is tied to it, and the time-out code watches it to notice
// destruction.
ObexATSwitchTransportLayer::ObexATSwitchTransportLayer(MFDevice* device, ObexSwitchSettings settings, bool asServer)
    : _mfDevice(device)
    , _settings(std::move(settings))
    , _isServer(asServer)
    , _usesSamungAT(_settings.usesSamsungATConnections)
    , _lifeGuard(std::make_unique<QObject>())
{
    _timeOutTimer.setCallback([this] { myTimeOutFireMethod(); });
}

ObexATSwitchTransportLayer::~ObexATSwitchTransportLayer()
{
    // The timer's callback holds a bare this pointer, so it must not fire once destruction has
    // begun.
    _timeOutTimer.stop();
}

QString ObexATSwitchTransportLayer::className() const
{
    return QStringLiteral("ObexATSwitchTransportLayer");
}

void ObexATSwitchTransportLayer::allocBuffer()
{
    // Allocates on first use only; later calls keep the size, the contents and the address, so a
    // pointer from packetBuffer() is not moved by them.
    if (_fp.empty())
        _fp.resize(obex::kPacketBufferSize);
}

char* ObexATSwitchTransportLayer::packetBuffer()
{
    allocBuffer();
    return _fp.data();
}

bool ObexATSwitchTransportLayer::sendDataStr(const QString& text)
{
    // An empty text counts as not sent, and the transport is not called.
    if (text.isEmpty())
        return false;
    const QByteArray bytes = text.toLatin1();
    return sendData(bytes.constData(), int(bytes.size()));
}

// --- transport, supplied by subclasses ---

int ObexATSwitchTransportLayer::openTransportLayer(const std::shared_ptr<QVDeviceCallback>&)
{
    unimplemented("openTransportLayer:");
}

int ObexATSwitchTransportLayer::closeTransportLayer(const std::shared_ptr<QVDeviceCallback>&)
{
    unimplemented("closeTransportLayer:");
}

bool ObexATSwitchTransportLayer::dataAvail() const
{
    unimplemented("dataAvail");
}

QString ObexATSwitchTransportLayer::buffer() const
{
    unimplemented("buffer");
}

bool ObexATSwitchTransportLayer::waitForObexAnswer(int)
{
    unimplemented("waitForObexAnswer:");
}

bool ObexATSwitchTransportLayer::sendDataAndWait(const QString&, int)
{
    unimplemented("sendDataAndWait:waitFor:");
}

bool ObexATSwitchTransportLayer::sendObexData(const char*, int)
{
    unimplemented("sendObexData:length:");
}

bool ObexATSwitchTransportLayer::sendData(const char*, int)
{
    unimplemented("sendData:length:");
}

bool ObexATSwitchTransportLayer::hasOpenTransportConnection() const
{
    // Connect, Put, Get, Abort, SetPath and PutFinal ask this before building a packet. Disconnect
    // asks hasValidSession() instead.
    unimplemented("hasOpenTransportConnection");
}

// processObexData() copies currentBuffIndex() bytes from here; a null pointer is taken as an empty
// packet.
const char* ObexATSwitchTransportLayer::commBuffer() const
{
    unimplemented("commBuffer");
}

uint32_t ObexATSwitchTransportLayer::currentBuffIndex() const
{
    unimplemented("currentBuffIndex");
}

bool ObexATSwitchTransportLayer::waitForOkErrorConnect(int, bool*)
{
    unimplemented("waitForOkErrorConnect:resultGood:");
}

// --- client requests ---

int ObexATSwitchTransportLayer::putBodyRoom(int headersLength) const
{
    // Until a packet size is known the general OBEX limit applies. One prefix is taken off for the
    // packet and one for the body header, each an identifier byte and two length bytes. With a
    // limit of 1000 and 50 header bytes, 1000 - 3 - 50 - 3 leaves 944 for the body; headers that
    // fill the packet give 0, not a negative size.
    const int limit = _maxPacketLength > 0 ? int(_maxPacketLength) : obex::kMaxPacketLength;
    return std::max(0, limit - obex::kPrefixLength - std::max(0, headersLength) - obex::kPrefixLength);
}

// Sends the first length bytes of _fp, so the caller must have built the packet through
// packetBuffer(), which also allocates it.
bool ObexATSwitchTransportLayer::sendPacket(const char* method, int length)
{
    const char* bytes = _fp.data();
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 %2] writing %3 bytes:\n\n%4\n")
            .arg(className(), QLatin1String(method))
            .arg(length)
            .arg(formattedDescriptionForMemoryBlock(bytes, length));
    });
    // The answer does not name the command it belongs to, so the opcode is noted before the bytes
    // go out and processObexAnswer() reads the answer by it. The cast keeps an opcode such as 0x80
    // positive where char is signed.
    _sentCommand = uint8_t(bytes[0]);
    return sendObexData(bytes, length);
}

// Common end of the client requests. Failures come back as the return value and not through the
// handler; only a packet that went out starts the timer, after which the outcome reaches the
// handler.
int ObexATSwitchTransportLayer::request(uint8_t command, int length, int notSent, const char* method,
                                        OBEXSessionEventHandler handler, QVariant refCon)
{
    // The handler and refCon replace those of the previous request even when this one then fails,
    // so only one request can be waiting at a time.
    _handler = std::move(handler);
    _refCon = std::move(refCon);
    // The builders report headers that do not fit with a negative length; nothing may be sent
    // then.
    if (length < 0)
        return obex::kErrHeadersTooLong;
    if (!sendPacket(method, length))
        return notSent;
    startTimeOutTimer(timeoutFor(command), command);
    return 0;
}

int ObexATSwitchTransportLayer::OBEXConnect(uint8_t flags, uint16_t maxPacketLength, const char* headers,
                                            int headersLength, OBEXSessionEventHandler handler, QVariant refCon)
{
    // Only the transport has to be open, as the session comes into being with the answer to this
    // request.
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    // The size offered here serves as the limit until the phone's answer replaces it in
    // processObexAnswer().
    _maxPacketLength = maxPacketLength;
    const int length = obex::buildConnect(packetBuffer(), obex::kOpConnect, flags, maxPacketLength, headers,
                                          headersLength);
    return request(obex::kOpConnect, length, obex::kErrConnectNotSent, "OBEXConnect", std::move(handler),
                   std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXDisconnect(const char* headers, int headersLength,
                                               OBEXSessionEventHandler handler, QVariant refCon)
{
    // Needs a session confirmed by a successful Connect answer. A line that was merely switched to
    // OBEX has _hasConnection set but has not gained a session from that.
    if (!hasValidSession())
        return links::kErrNotConnected;
    const int length = obex::buildHeadersOnly(packetBuffer(), obex::kOpDisconnect, headers, headersLength);
    return request(obex::kOpDisconnect, length, obex::kErrDisconnectNotSent, "OBEXDisconnect", std::move(handler),
                   std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXPut(bool final, const char* headers, int headersLength, const char* body,
                                        int bodyLength, OBEXSessionEventHandler handler, QVariant refCon)
{
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    // The same limit as in putBodyRoom(), so a body of at most that size fits beside the headers.
    const int limit = _maxPacketLength > 0 ? int(_maxPacketLength) : obex::kMaxPacketLength;
    const int length = obex::buildPut(packetBuffer(), final, headers, headersLength, body, bodyLength, limit);
    // The final and non-final forms differ in opcode, and _sentCommand takes the one actually
    // built.
    return request(final ? obex::kOpPutFinal : obex::kOpPut, length, obex::kErrPutNotSent, "OBEXPut",
                   std::move(handler), std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXGet(bool final, const char* headers, int headersLength,
                                        OBEXSessionEventHandler handler, QVariant refCon)
{
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    const uint8_t opcode = final ? obex::kOpGetFinal : obex::kOpGet;
    const int length = obex::buildHeadersOnly(packetBuffer(), opcode, headers, headersLength);
    return request(opcode, length, obex::kErrGetNotSent, "OBEXGet", std::move(handler), std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXAbort(const char* headers, int headersLength, OBEXSessionEventHandler handler,
                                          QVariant refCon)
{
    // The request being aborted must not time out any more, even when the transport turns out to
    // be closed. A sent Abort starts the timer again for itself.
    stopTimeOutTimer();
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    const int length = obex::buildHeadersOnly(packetBuffer(), obex::kOpAbort, headers, headersLength);
    return request(obex::kOpAbort, length, obex::kErrAbortNotSent, "OBEXAbort", std::move(handler),
                   std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXSetPath(uint8_t flags, uint8_t constants, const char* headers, int headersLength,
                                            OBEXSessionEventHandler handler, QVariant refCon)
{
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    const int length = obex::buildSetPath(packetBuffer(), flags, constants, headers, headersLength);
    return request(obex::kOpSetPath, length, obex::kErrConnectNotSent, "OBEXSetPath", std::move(handler),
                   std::move(refCon));
}

int ObexATSwitchTransportLayer::OBEXPutFinal()
{
    if (!hasOpenTransportConnection())
        return links::kErrNotConnected;
    // Goes round request() on purpose of state: the handler and refCon of the running request stay
    // in place and receive the answer. No timer is started here, while sendPacket() still notes
    // the final Put as the command to be answered.
    const int length = obex::buildHeadersOnly(packetBuffer(), obex::kOpPutFinal, nullptr, 0);
    return sendPacket("OBEXPutFinal", length) ? 0 : obex::kErrPutNotSent;
}

// --- server responses ---

int ObexATSwitchTransportLayer::respond(const char* method, int length)
{
    // The outcome is also kept in _sendStatus. Responses start no timer, since a server does not
    // wait for an answer to them.
    _sendStatus = sendPacket(method, length) ? 0 : links::kIOReturnIOError;
    if (_sendStatus != 0) {
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("### [%1 %2] the response did not go out").arg(className(), QLatin1String(method));
        });
    }
    return _sendStatus;
}

int ObexATSwitchTransportLayer::OBEXConnectResponse(uint8_t responseCode, uint8_t flags, uint16_t maxPacketLength,
                                                    const char* headers, int headersLength)
{
    const int length = obex::buildConnect(packetBuffer(), responseCode, flags, maxPacketLength, headers,
                                          headersLength);
    // A negative length is the builder's error and goes back unsent, leaving _sendStatus as it
    // was.
    if (length < 0)
        return length;
    return respond("OBEXConnectResponse", length);
}

int ObexATSwitchTransportLayer::OBEXDisconnectResponse(uint8_t responseCode, const char* headers, int headersLength)
{
    const int length = obex::buildHeadersOnly(packetBuffer(), responseCode, headers, headersLength);
    if (length < 0)
        return length;
    const int status = respond("OBEXDisconnectResponse", length);
    // The connection counts as ended even if the response could not be sent. When the headers did
    // not fit, the method has already returned and the connection stays marked.
    _hasConnection = false;
    return status;
}

int ObexATSwitchTransportLayer::OBEXPutResponse(uint8_t responseCode)
{
    return respond("OBEXPutResponse", obex::buildBareResponse(packetBuffer(), responseCode));
}

int ObexATSwitchTransportLayer::OBEXGetResponse(uint8_t responseCode, const char* headers, int headersLength)
{
    // A client's packet limit restricts responses as well; without one the general OBEX limit is
    // used.
    const int limit = _maxPacketLength > 0 ? int(_maxPacketLength) : obex::kMaxPacketLength;
    const int length = obex::buildGetResponse(packetBuffer(), responseCode, headers, headersLength, limit);
    if (length < 0)
        return length;
    return respond("OBEXGetResponse", length);
}

int ObexATSwitchTransportLayer::OBEXGetResponseWithBody(uint8_t responseCode, const char* headers, int headersLength,
                                                        const char* body, int bodyLength, bool endOfBody)
{
    const int limit = _maxPacketLength > 0 ? int(_maxPacketLength) : obex::kMaxPacketLength;
    // endOfBody tells the builder whether this piece closes the body, so a long object can be
    // spread over several responses.
    const int length = obex::buildWithBody(packetBuffer(), responseCode, endOfBody, headers, headersLength, body,
                                           bodyLength, limit);
    if (length < 0)
        return length;
    return respond("OBEXGetResponse", length);
}

int ObexATSwitchTransportLayer::OBEXAbortResponse(uint8_t responseCode)
{
    return respond("OBEXAbortResponse", obex::buildBareResponse(packetBuffer(), responseCode));
}

int ObexATSwitchTransportLayer::OBEXSetPathResponse(uint8_t responseCode)
{
    return OBEXAbortResponse(responseCode);
}

// --- incoming data ---

void ObexATSwitchTransportLayer::processObexData()
{
    // The packet is read on a later pass; a peer that sends the next one
    // right behind it (a phone as OBEX client) must not overwrite it first.
    const char* bytes = commBuffer();
    // Takes a deep copy, because the transport reuses its buffer as soon as this method returns.
    const QByteArray packet = bytes ? QByteArray(bytes, qsizetype(currentBuffIndex())) : QByteArray();
    // The deferred call uses this, so it is bound to _lifeGuard and not left to run without regard
    // to the layer's lifetime.
    platform::runloop::performOnMainThread(
        [this, packet] {
            if (_isServer)
                processObexRequest(packet.constData(), uint32_t(packet.size()));
            else
                processObexAnswer(packet.constData(), uint32_t(packet.size()));
        },
        _lifeGuard.get());
}

void ObexATSwitchTransportLayer::deliver(OBEXSessionEvent& event)
{
    event.refCon = _refCon;
    // The handler may send the next request, which replaces it.
    const OBEXSessionEventHandler handler = _handler;
    // A request sent without a handler is legitimate, as the time-out code does; its answer ends
    // here.
    if (handler)
        handler(event);
}

void ObexATSwitchTransportLayer::deliverError(int code)
{
    OBEXSessionEvent event;
    event.type = obex::kEventError;
    event.errorData.error = code;
    deliver(event);
}

// Reads straight from the transport's buffer, without the copy processObexData() makes, so the
// bytes must stay unchanged until the handler returns.
void ObexATSwitchTransportLayer::processObexAnswer()
{
    processObexAnswer(commBuffer(), currentBuffIndex());
}

void ObexATSwitchTransportLayer::processObexAnswer(const char* bytes, uint32_t count)
{
    // Stopped before any of the early returns: whatever arrived, the phone has answered and the
    // wait is over.
    stopTimeOutTimer();
    if (isAsciiError(bytes, count)) {
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("[%1 processObexAnswer] received an ASCII 'ERROR'").arg(className());
        });
        // While closing, the error is dropped like any other answer, because the time-out code
        // reports to the requester itself.
        if (!_aboutToClose)
            deliverError(obex::kErrAsciiError);
        return;
    }
    // This is the length the packet claims, used here for the log only. The dump takes the smaller
    // of claimed and received length, so a claim of 500 with 20 bytes received prints 20.
    const int length = obex::packetLength(bytes, int(count));
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 processObexAnswer] reading %2 bytes:\n%3\n")
            .arg(className())
            .arg(length)
            .arg(formattedDescriptionForMemoryBlock(bytes, std::min<qsizetype>(count, length)));
    });
    if (_aboutToClose) {
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("[%1 processObexAnswer] Data ignored because we quit").arg(className());
        });
        return;
    }
    // The sent opcode is needed to find the headers: a Connect answer carries version, flags and
    // packet size before them, other answers do not.
    const obex::Answer answer = obex::readAnswer(bytes, int(count), _sentCommand);
    OBEXSessionEvent event;
    event.type = answer.eventType;
    if (answer.eventType == obex::kEventError) {
        if (answer.errorCode == obex::kErrBadResponse) {
            QVLogWith(qvlog::kXT, [&] {
                return QStringLiteral("### [%1 processObexAnswer] packet length %2 does not fit %3 bytes received")
                    .arg(className())
                    .arg(length)
                    .arg(count);
            });
        }
        event.errorData.error = answer.errorCode;
        deliver(event);
        return;
    }
    event.response.serverResponseOpCode = answer.responseCode;
    // The pointer leads into the received bytes and is not a copy. On the way through
    // processObexData() those bytes vanish after the handler returns, so a handler must copy the
    // headers it wants to keep.
    if (answer.headerLength > 0) {
        event.response.headerDataPtr = reinterpret_cast<const uint8_t*>(bytes) + answer.headerOffset;
        event.response.headerDataLength = size_t(answer.headerLength);
    }
    event.response.maxPacketSize = answer.maxPacketSize;
    event.response.version = answer.version;
    event.response.flags = answer.flags;
    // The size from the Connect answer limits later packets. It is taken over whatever the
    // response code, but only success marks the connection and session as present.
    if (_sentCommand == obex::kOpConnect) {
        // No peer may ask for less than the smallest packet OBEX allows.
        _maxPacketLength = std::max(answer.maxPacketSize, obex::kMinPacketLength);
        if (answer.responseCode == obex::kResponseSuccess) {
            _hasConnection = true;
            _hasValidSession = true;
        }
    } else if (_sentCommand == obex::kOpDisconnect && answer.responseCode == obex::kResponseSuccess) {
        // A refused Disconnect leaves both flags set. They are cleared before deliver(), so the
        // handler already sees the new state.
        _hasConnection = false;
        _hasValidSession = false;
    }
    deliver(event);
}

void ObexATSwitchTransportLayer::processObexRequest()
{
    processObexRequest(commBuffer(), currentBuffIndex());
}

void ObexATSwitchTransportLayer::processObexRequest(const char* bytes, uint32_t count)
{
    // Checked first, so no request reaches the handler and no response goes out once the layer is
    // closing.
    if (_aboutToClose) {
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("[%1 processObexRequest] Data ignored because we quit").arg(className());
        });
        return;
    }
    OBEXTransportEvent event;
    // Points into the received bytes; a handler that needs them after it returns has to copy them.
    event.dataPtr = bytes;
    if (isAsciiError(bytes, count)) {
        QVLogWith(qvlog::kXT, [] { return QStringLiteral("processObexRequest received an ASCII 'ERROR'"); });
        event.status = obex::kErrAsciiError;
        event.dataLength = size_t(kErrorLength);
    } else {
        const int length = obex::packetLength(bytes, int(count));
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("[%1 processObexRequest] reading %2 bytes:\n%3\n")
                .arg(className())
                .arg(length)
                .arg(formattedDescriptionForMemoryBlock(bytes, std::min<qsizetype>(count, length)));
        });
        // A packet must hold at least its own prefix and have arrived completely. With 12 bytes
        // received, a claimed length of 20 is an error reported with all 12 bytes, while a claim
        // of 10 is accepted and hands on 10, leaving out the two trailing bytes.
        if (length < obex::kPrefixLength || uint32_t(length) > count) {
            event.status = obex::kErrBadResponse;
            event.dataLength = count;
        } else {
            event.dataLength = size_t(length);
        }
    }
    // Called through a copy so that the handler may replace _serverHandler while it runs. Without
    // one the peer still gets a response, and sending it clears _hasConnection.
    const OBEXServerDataHandler handler = _serverHandler;
    if (handler)
        handler(event);
    else
        OBEXDisconnectResponse(obex::kResponseUnhandled, nullptr, 0);
}

// --- AT switch ---

void ObexATSwitchTransportLayer::runLoopPasses(int passes)
{
    // Waits by running the run loop instead of sleeping, so other work goes on meanwhile; five
    // passes take about half a second.
    for (int i = 0; i < passes; ++i)
        platform::runloop::runFor(kSlice);
}

void ObexATSwitchTransportLayer::finishSwitch(const std::shared_ptr<QVDeviceCallback>& callback, int status)
{
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 initializeSerialChannelForSyncML] finished with %2").arg(className()).arg(status);
    });
    // Callers may pass no callback; the status then only reaches the log.
    if (callback)
        callback->finishWithResult(status, QVariant());
}

void ObexATSwitchTransportLayer::setSwitchedState()
{
    // Marks the line as connected but no session as valid; that takes a successful Connect answer.
    _hasConnection = true;
    allocBuffer();
}

void ObexATSwitchTransportLayer::initializeSerialChannelForSyncML(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (_usesSamungAT)
        initializeSerialChannelForSamsungATSyncML(callback);
    else
        initializeSerialChannelForStandardATSyncML(callback);
}

// Sends the preparation command and returns true once it is answered. On false the callback has
// already been finished, so callers must simply return. With retry there are at most two attempts:
// a first failure sends the escape sequence, waits a second and tries again. If the escape cannot
// be sent, failureFirst is reported; if the second attempt fails too, failureSecond. Without retry
// the first failure ends it with failureFirst.
bool ObexATSwitchTransportLayer::sendPreparation(int passes, bool retry, int failureFirst, int failureSecond,
                                                 const std::shared_ptr<QVDeviceCallback>& callback)
{
    const QString prepare = (_settings.prepareATChannel.isEmpty() ? QLatin1String(ObexSwitchSettings::kDefaultPrepare)
                                                                  : _settings.prepareATChannel)
        + QLatin1String(kLineEnd);
    for (int attempt = 0;; ++attempt) {
        runLoopPasses(passes);
        if (sendDataAndWait(prepare, kATWaitPasses))
            return true;
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("BTObexATSwitchConnection initialization: sendDataAndWait failed (%1)\n")
                .arg(attempt + 1);
        });
        // attempt is 0 on the first round, so with retry this is passed over once and taken on the
        // second round.
        if (!retry || attempt > 0) {
            finishSwitch(callback, retry ? failureSecond : failureFirst);
            return false;
        }
        if (!sendDataStr(QLatin1String(kHangup))) {
            finishSwitch(callback, failureFirst);
            return false;
        }
        platform::runloop::runFor(kHangupPause);
    }
}

void ObexATSwitchTransportLayer::initializeSerialChannelForStandardATSyncML(
    const std::shared_ptr<QVDeviceCallback>& callback)
{
    // The special code is used only when the second attempt goes unanswered; failing to send the
    // escape sequence still reports kSwitchFailed.
    const int secondFailure = _settings.isGigaset ? kSwitchFailedGigaset : kSwitchFailed;
    if (!sendPreparation(_settings.isGigaset ? kGigasetPreparePasses : kPreparePasses, true, kSwitchFailed,
                         secondFailure, callback))
        return;
    // Only this model is asked for its revision, and only a revision above kHsmmRevision gets the
    // extra query; an equal one skips it. The query has to be answered, but the content of its
    // answer is not looked at.
    if (_settings.deviceID == kGigasetRevisionModel) {
        if (!sendDataAndWait(QLatin1String(kRevisionCommand), kATWaitPasses)) {
            finishSwitch(callback, kSwitchFailed);
            return;
        }
        QByteArray answer = buffer().toLatin1();
        const qint64 revision = links::versStringToLong(links::makeVersionString(answer));
        if (revision > kHsmmRevision) {
            runLoopPasses(1);
            if (!sendDataAndWait(QLatin1String(kHsmmCommand), kATWaitPasses)) {
                finishSwitch(callback, kSwitchFailed);
                return;
            }
        }
    }
    const QString configured = _settings.switchToSyncMLCommand;
    // With this setting no switch command is sent yet. The flag lets
    // sendSwitchCommandForProperty() send it later with the suffix for the wanted data, and the
    // callback already ends with success.
    if (configured == QLatin1String(ObexSwitchSettings::kSyncSwitch)) {
        _switchWithSyncCommand = true;
        noteSyncMLSwitch(callback);
        return;
    }
    const QString command
        = (configured.isEmpty() ? QLatin1String(ObexSwitchSettings::kDefaultSwitch) : configured) + QLatin1String(kLineEnd);
    const bool answered = sendDataAndWait(command, kATWaitPasses);
    // An answer can arrive and still be a refusal, so both are checked. The text is fetched before
    // the transport is closed.
    const bool refused = buffer().contains(QLatin1String(kError));
    if (answered && !refused) {
        noteSyncMLSwitch(callback);
        return;
    }
    // A failed switch leaves no usable line, so it is closed before the callback hears of the
    // failure.
    closeTransportLayer(nullptr);
    finishSwitch(callback, refused ? kSwitchFailedGigaset : kSwitchAnswerNotOk);
}

void ObexATSwitchTransportLayer::initializeSerialChannelForSamsungATSyncML(
    const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!sendPreparation(kPreparePasses, true, kSwitchFailed, kSwitchFailed, callback))
        return;
    // The false argument makes a plain "ERROR" count as a bad answer; only the specific refusal
    // text is reported as refused.
    sendSamsungSwitch(callback, false);
}

// Switches at once or, when the configured command is the Samsung switch itself, leaves it to
// sendSwitchCommandForProperty(). An empty setting sends that same command immediately.
void ObexATSwitchTransportLayer::sendSamsungSwitch(const std::shared_ptr<QVDeviceCallback>& callback,
                                                   bool errorAnswerIsRefusal)
{
    const QString configured = _settings.switchToSyncMLCommand;
    if (configured == QLatin1String(ObexSwitchSettings::kSamsungSwitch)) {
        _switchWithSyncCommand = true;
        // OBEX mode is not turned on here, since the switch command is still to come;
        // sendSwitchCommandForProperty() does it when sending.
        setSwitchedState();
        finishSwitch(callback, 0);
        return;
    }
    const QString command = (configured.isEmpty() ? QLatin1String(ObexSwitchSettings::kSamsungSwitch) : configured)
        + QLatin1String(kLineEnd);
    const bool answered = sendDataAndWait(command, kATWaitPasses);
    const QString answer = buffer();
    // An "ERROR" answer is an answer too, but no switch.
    if (answered && !answer.contains(QLatin1String(kError))) {
        setObexMode(true);
        setSwitchedState();
        finishSwitch(callback, 0);
        return;
    }
    closeTransportLayer(nullptr);
    // The refusal text counts even if the wait failed. For "ERROR:100" the result depends on
    // errorAnswerIsRefusal: true gives kSwitchFailedGigaset if the command was answered, false
    // gives kSwitchAnswerNotOk.
    const bool refused = answer.contains(QLatin1String(kSamsungRefusal))
        || (errorAnswerIsRefusal && answered && answer.contains(QLatin1String(kError)));
    finishSwitch(callback, refused ? kSwitchFailedGigaset : kSwitchAnswerNotOk);
}

void ObexATSwitchTransportLayer::noteSyncMLSwitch(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // State and OBEX mode are set before the callback ends, so that a requester can send its
    // Connect from within it.
    setSwitchedState();
    setObexMode(true);
    finishSwitch(callback, 0);
}

// Sends the postponed switch command in place of an OBEX Connect. It works only after an
// initialize method chose that form; otherwise it returns kErrNoSyncSwitch, with the handler and
// refCon already replaced.
int ObexATSwitchTransportLayer::sendSwitchCommandForProperty(int organizerType, bool, OBEXSessionEventHandler handler,
                                                             QVariant refCon)
{
    _handler = std::move(handler);
    _refCon = std::move(refCon);
    if (!_switchWithSyncCommand)
        return obex::kErrNoSyncSwitch;
    QString suffix;
    // The suffix picks the data to synchronize. Type 1 with has2CalendarDBs appends "=2062063",
    // without it "=1062"; a type not listed, such as 3, sends the command with no suffix.
    switch (organizerType) {
    case 0:
        suffix = QStringLiteral("=1061");
        break;
    case 1:
        suffix = _settings.has2CalendarDBs ? QStringLiteral("=2062063") : QStringLiteral("=1062");
        break;
    case 2:
        suffix = QStringLiteral("=1064");
        break;
    case 6:
        suffix = QStringLiteral("=1063");
        break;
    default:
        break;
    }
    const QString configured = _settings.switchToSyncMLCommand.isEmpty()
        ? QLatin1String(ObexSwitchSettings::kSyncSwitch)
        : _settings.switchToSyncMLCommand;
    const QByteArray line = (configured + suffix + QLatin1String(kLineEnd)).toLatin1();
    // Set before sending, because the reply to this text line already comes as an OBEX packet.
    setObexMode(true);
    setSwitchedState();
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 sendSwitchCommandForProperty] %2").arg(className(), QString::fromLatin1(line).trimmed());
    });
    if (!sendObexData(line.constData(), int(line.size())))
        return obex::kErrSwitchNotSent;
    // This line bypasses sendPacket(), so the command must be noted by hand. Without it the reply
    // would not be read as a Connect answer and would set neither packet size nor session.
    _sentCommand = obex::kOpConnect;
    // The phone's answer is the Connect answer: a silent phone ends as a Connect would.
    startTimeOutTimer(timeoutFor(obex::kOpConnect), obex::kOpConnect);
    return 0;
}

// --- time-out ---

double ObexATSwitchTransportLayer::timeoutFor(uint8_t opcode) const
{
    return opcode == obex::kOpConnect ? kConnectTimeout : kRequestTimeout;
}

int ObexATSwitchTransportLayer::timeoutErrorCode(uint8_t opcode) const
{
    // A silent phone at Connect means the link never opened, so it gets its own code; other
    // commands report kErrRequestTimeout.
    return opcode == obex::kOpConnect ? links::kIOReturnNotOpen : links::kErrRequestTimeout;
}

void ObexATSwitchTransportLayer::logTimeout() const
{
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("############ [%1 myTimeOutFireMethod] ############").arg(className());
    });
}

void ObexATSwitchTransportLayer::startTimeOutTimer(double seconds, uint8_t command)
{
    // Remembers which command the timer is for, as myTimeOutFireMethod() derives the error code
    // from it.
    _obexCommand = command;
    _timeOutTimer.start(seconds);
}

void ObexATSwitchTransportLayer::stopTimeOutTimer()
{
    _timeOutTimer.stop();
}

void ObexATSwitchTransportLayer::myTimeOutFireMethod()
{
    // A Disconnect does not overwrite the recorded command, so the code reported is that of the
    // command noted before it.
    if (_obexCommand != obex::kOpDisconnect)
        _timeoutCommand = _obexCommand;
    logTimeout();
    // The timer can fire again while the steps below run the run loop; a second round must not
    // start.
    if (_aboutToClose)
        return;
    _aboutToClose = true;
    // Saved now, because the Abort and Disconnect below pass empty handlers through request() and
    // would erase the requester's.
    _timedOutHandler = _handler;
    _timedOutRefCon = _refCon;
    // Running the run loop may let other code destroy this object. The pointer turns null with
    // _lifeGuard and must be tested after each pause before a member is touched.
    const QPointer<QObject> alive(_lifeGuard.get());
    // Nothing can be sent on a closed transport, so the requester is told at once; the command
    // object only carries the refCon.
    if (!hasOpenTransportConnection()) {
        auto callback = QVDeviceCallback::commandObject(this, {}, {}, _timedOutRefCon);
        timeOutStep2(*callback);
        return;
    }
    OBEXAbort(nullptr, 0, {});
    // Gives the phone time to take the Abort before the Disconnect follows. Its answer is ignored,
    // since _aboutToClose is set.
    platform::runloop::runFor(abortPause());
    if (!alive)
        return;
    QByteArray headers;
    if (_hasSessionID && disconnectCarriesConnectionID())
        obex::addConnectionIDHeader(headers, uint32_t(_sessionID));
    // Sends nothing if there is no valid session; the result is not needed, as the transport is
    // closed next either way.
    OBEXDisconnect(headers.constData(), int(headers.size()), {});
    platform::runloop::runFor(kDisconnectPause);
    if (!alive)
        return;
    // Abort and Disconnect may each have started the timer again.
    stopTimeOutTimer();
    auto callback = QVDeviceCallback::commandObject(
        this,
        [this, alive](QVDeviceCallback& c) {
            if (alive)
                timeOutStep2(c);
        },
        {}, _timedOutRefCon);
    // A non-zero result means the close did not start, so the final step is taken directly instead
    // of through the callback.
    if (closeTransportLayer(callback) != 0)
        timeOutStep2(*callback);
}

// Tells one receiver of the time-out: the request's handler if there was one, else a device
// callback stored in the refCon, else _timedOutCommandHandler.
void ObexATSwitchTransportLayer::timeOutStep2(QVDeviceCallback& callback)
{
    const int code = timeoutErrorCode(_timeoutCommand);
    // Taking the handler out of the member first keeps it from being called a second time, even if
    // it leads back here.
    const OBEXSessionEventHandler handler = std::exchange(_timedOutHandler, OBEXSessionEventHandler());
    if (handler) {
        OBEXSessionEvent event;
        event.type = obex::kEventError;
        event.refCon = callback.userInfo();
        event.errorData.error = code;
        handler(event);
        return;
    }
    const QVariant refCon = callback.userInfo();
    if (refCon.canConvert<std::shared_ptr<QVDeviceCallback>>()) {
        // The refCon may hold the right type but a null pointer; that falls through to the command
        // handler.
        if (auto requester = refCon.value<std::shared_ptr<QVDeviceCallback>>()) {
            requester->finishWithErrorInMainThread(code, QVariant());
            return;
        }
    }
    if (_timedOutCommandHandler)
        _timedOutCommandHandler(refCon, code);
}
