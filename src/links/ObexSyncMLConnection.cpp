/*
 * Runs SyncML messages over OBEX in either role, on a codec that openConnection obtains from a
 * factory. As client it opens the transport, sends a Connect if the codec requires one, and then
 * sends one command at a time through executeCommandSync, with the base class handling the
 * answers. As server it waits for the phone: serverHandleIncomingData sorts each packet into
 * Connect, Put, Get or Disconnect and answers it. A Put message and a Get response each have a
 * slot of their own that lasts across packets. The session object hears of results through
 * _syncDelegate, which may change between sessions, so delayed steps read it when they run.
 */
#include "links/ObexSyncMLConnection.h"

#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObexSyncMLDelegate.h"
#include "links/ObjectPushCommand.h"
#include "links/ObjectServerCommand.h"
#include "links/QVEmbeddedCallback.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace {
// The version byte holds the major number in its high half, so 0x10 is OBEX 1.0.
constexpr uint8_t kMinObexVersion = 0x10;
constexpr uint8_t kAbortAnswer = 0x40;
// Opcode, two length bytes, version, flags and two bytes of maximum packet length; serverConnect
// reads up to index 6.
constexpr int kConnectFixedLength = 7;
constexpr int kServerCommandCode = 3;
// A session the phone left by disconnecting ends after this, unless its last
// answer went out meanwhile and it ended by itself.
constexpr double kLeftSessionGrace = 1.0;
constexpr const char* kEndLeftSession = "endLeftSession";

double now()
{
    return platform::Clock::instance().now();
}

// The casts stop a byte of 0x80 or more from being sign-extended where char is signed: 0x03 0xFF
// gives 768 | 255 = 1023, while an extended 0xFF would turn the result into -1.
int bigEndian16(const char* bytes)
{
    return (uint8_t(bytes[0]) << 8) | uint8_t(bytes[1]);
}
} // namespace

// The last activity starts well in the past, so a new connection does not look as if it had just
// been used.
ObexSyncMLConnection::ObexSyncMLConnection(MFDevice* device, ObexSyncMLDelegate* delegate, DeviceHooks hooks)
    : ObexServiceConnection(device, delegate, std::move(hooks))
    , _syncDelegate(delegate)
    , _lastSyncMLActivity(now() - 1000)
{
    _maxPacketLength = kInitialMaxPacket;
    _switchTimer.setCallback([this] { myTimeOutFireMethod(); });
}

// The timer's callback holds a bare pointer to this object, so it must not fire once destruction
// has begun.
ObexSyncMLConnection::~ObexSyncMLConnection()
{
    _switchTimer.stop();
}

QString ObexSyncMLConnection::className() const
{
    return QStringLiteral("ObexSyncMLConnection");
}

bool ObexSyncMLConnection::isServer() const
{
    return _obexSession && _obexSession->isServer();
}

// Tells about the transport only; whether the OBEX Connect has gone through is what
// hasObexConnection reports.
bool ObexSyncMLConnection::hasConnection() const
{
    return _obexSession && _obexSession->hasOpenTransportConnection();
}

// Yields odd numbers only: a counter of 0 gives "1", 1 gives "3", 2 gives "5".
QString ObexSyncMLConnection::newSessionID()
{
    return QString::number(2 * _syncSessionID++ + 1);
}

// --- open and close ---

int ObexSyncMLConnection::openConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // One open at a time: the flag stays up until openConnectionStep2 has run, and again while a
    // Connect is awaited.
    if (_isInProgress)
        return links::kIOReturnExclusiveAccess;
    if (!_obexSession) {
        if (!_transportFactory)
            return links::kIOReturnUnsupported;
        setObexSession(_transportFactory());
        if (!_obexSession)
            return links::kIOReturnNoDevice;
    }
    // The handlers are stored in the codec and capture this, so they check the token before
    // touching the connection.
    std::weak_ptr<int> alive = _alive;
    _obexSession->setServerDataHandler([this, alive](const OBEXTransportEvent& event) {
        if (!alive.expired())
            serverHandleIncomingData(event);
    });
    _obexSession->setTimedOutCommandHandler([this, alive](const QVariant& refCon, int code) {
        if (!alive.expired())
            commandTimedOutFromCodec(refCon, code);
    });
    // The step wraps the caller's callback as its higher callback, which is how
    // openConnectionStep2 finds whom to notify at the end.
    auto step = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& c) { openConnectionStep2(c); }, {}, QVariant(), callback);
    step->setDescriptionNames(className(), QStringLiteral("openConnectionStep2:"));
    rememberCallback(step);
    // Raised before the call, so that an open finishing inside it has its flag cleared by
    // openConnectionStep2 and not raised again afterwards.
    _isInProgress = true;
    const int status = _obexSession->openTransportLayer(step);
    if (status != 0) {
        _isInProgress = false;
        step->senderIsDying();
        // A transport whose device is gone is made afresh by the next open.
        _obexSession.reset();
    }
    return status == links::kIOReturnNoDevice ? kSerialDeviceUnavailable : status;
}

// Second half of the open, run when the transport has opened or failed. A server is finished here,
// because the phone sends the Connect and serverConnect takes it. A client goes on to
// openSyncMLService; if that returns an error the caller's callback is finished here, otherwise it
// is finished there or by the Connect answer.
void ObexSyncMLConnection::openConnectionStep2(QVDeviceCallback& callback)
{
    auto higher = QVEmbeddedCallback::getHigherCallback(callback);
    const int status = callback.returnStatus();
    _isInProgress = false;
    if (status != 0 || isServer()) {
        _isOpen = status == 0;
        if (higher)
            higher->finishWithResult(status, QVariant());
        return;
    }
    _isOpen = true;
    const int opened = openSyncMLService(higher);
    if (opened != 0 && higher)
        higher->finishWithResult(opened, QVariant());
}

int ObexSyncMLConnection::openSyncMLService(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_obexSession)
        return kNoSession;
    if (!_obexSession->requiresOpenConnect() || _hasConnection) {
        // Switched by the sync command, or open already: nothing to connect.
        _isInProgress = false;
        if (callback)
            callback->finishWithResult(0, QVariant());
        return 0;
    }
    // Kept before sending, so that an answer arriving at once finds the callback.
    storeCallback(callback);
    QByteArray headers;
    obex::addTargetHeader(headers, target());
    _isInProgress = true;
    const int status = _obexSession->OBEXConnect(0, _maxPacketLength, headers.constData(), int(headers.size()),
                                                 eventHandler(), QVariant::fromValue(callback));
    if (status != 0) {
        _isInProgress = false;
        // The returned status makes openConnectionStep2 finish the callback, so the stored one is
        // dropped lest it be finished a second time. Dropping the codec as well makes the next
        // openConnection ask the factory for a new one.
        freeCallback();
        logLine(QStringLiteral("OBEXConnect Error occurred: 0x%1\n").arg(uint(status), 0, 16));
        _obexSession.reset();
    }
    return status;
}

int ObexSyncMLConnection::closeSyncMLService(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_hasConnection || !_obexSession)
        return 0;
    // Cleared before the request goes out, so that a true value afterwards stems from this
    // Disconnect and not from an earlier one.
    _disconnectFinished = false;
    storeCallback(callback);
    QByteArray headers;
    addConnectionID(headers);
    const int status = _obexSession->OBEXDisconnect(headers.constData(), int(headers.size()), eventHandler(),
                                                    QVariant::fromValue(callback));
    if (status != 0)
        freeCallback();
    return status;
}

// A Connect answer, whatever its response code, shows that the phone reacted to the switch, so the
// timeout must not end the session any more.
void ObexSyncMLConnection::OBEXConnectHandler(const OBEXSessionEvent& event)
{
    stopSwitchTimeoutTimer();
    ObexServiceConnection::OBEXConnectHandler(event);
}

// The connection counts as closed whatever the phone answers; a code other than success only
// becomes the error handed to the waiting callback.
void ObexSyncMLConnection::OBEXDisconnectHandler(const OBEXSessionEvent& event)
{
    _disconnectFinished = true;
    _isInProgress = false;
    _hasConnection = false;
    const uint8_t code = event.response.serverResponseOpCode;
    if (code == obex::kResponseSuccess) {
        logLine(QStringLiteral("Obex SyncML disconnected successfully"));
        finishWithError(0);
        return;
    }
    logLine(QStringLiteral("ObexSyncMLConnection OBEXDisconnectHandler] Request failed. Response code: 0x%1\n")
                .arg(code, 0, 16));
    finishWithError(code);
}

// --- switch ---

void ObexSyncMLConnection::setSyncDelegate(ObexSyncMLDelegate* delegate)
{
    // The pending end of a left session acts on whichever delegate is set when it fires, so a new
    // delegate would be ended in place of the old one. Setting the same delegate again leaves it
    // pending.
    if (delegate != _syncDelegate)
        platform::runloop::cancelPreviousPerformRequests(this, QLatin1String(kEndLeftSession));
    _syncDelegate = delegate;
}

int ObexSyncMLConnection::sendSwitchCommandForProperty(int property, bool forceSlow)
{
    if (!_obexSession)
        return kNoSession;
    // A new session begins: the wait for the phone after the last one ended
    // is over, whichever session object runs this one.
    platform::runloop::cancelPreviousPerformRequests(this, QLatin1String(kEndLeftSession));
    // Started before sending, so that a Connect arriving during the send can already stop it. If
    // the send fails, the caller learns of it from the status and the timer must not report a
    // second error.
    startSwitchTimeoutTimer(kSwitchTimeout);
    const int status = _obexSession->sendSwitchCommandForProperty(property, forceSlow, eventHandler());
    if (status != 0)
        stopSwitchTimeoutTimer();
    return status;
}

void ObexSyncMLConnection::startSwitchTimeoutTimer(double seconds)
{
    _switchTimer.start(seconds);
}

void ObexSyncMLConnection::stopSwitchTimeoutTimer()
{
    _switchTimer.stop();
}

// Runs when neither OBEXConnectHandler nor serverConnect has stopped the timer in time. The error
// is recorded before the session is finished, so it is already in place when the session winds up.
void ObexSyncMLConnection::myTimeOutFireMethod()
{
    logLine(QStringLiteral("### [%1 myTimeOutFireMethod] the phone did not answer the switch").arg(className()));
    if (_syncDelegate) {
        _syncDelegate->setGlobalError(kSwitchTimedOut);
        _syncDelegate->finishSession(kSwitchTimedOut);
    }
}

// --- client commands ---

int ObexSyncMLConnection::executeCommandSync(const std::shared_ptr<ObjectPushCommand>& command)
{
    // Once notifyAboutToClose has been called, new commands are refused.
    if (_canceled)
        return kCancelled;
    if (_currentCommand) {
        logLine(QStringLiteral("\n##### [%1 executeCommandSync]: BUSY!!!!\n").arg(className()));
        return kBusy;
    }
    _lastSyncMLActivity = now();
    int status = 0;
    switch (command->command()) {
    case ObjectPushCommand::kPutSyncMLWBXML:
        // Remembered before sending, because the answer is matched against _currentCommand, and
        // serverHandleIncomingData treats a packet as an answer only while that is set.
        rememberCommand(command);
        status = command->dataToSend().isEmpty() ? kNoWBXMLData : executePutWBXML(command, kWBXMLType, true);
        break;
    case ObjectPushCommand::kPutSyncMLNotification:
        rememberCommand(command);
        status = command->dataToSend().isEmpty() ? kNoNotificationData
                                                 : executePutWBXML(command, kNotificationType, false);
        break;
    case ObjectPushCommand::kGetSyncMLWBXML:
        rememberCommand(command);
        status = executeGetWBXML(command);
        break;
    case ObjectPushCommand::kNothing:
        return 0;
    case ObjectPushCommand::kServerGetResponse:
        // A Get response has its own slot and does not occupy _currentCommand, since it answers
        // the phone's request and expects no answer code itself. It stays there until its last
        // chunk has gone out.
        _currentGetResponseCommand = command;
        return executeGetWBXMLResponse();
    default:
        return kUnknownCommand;
    }
    // A command that could not be sent must not block the next one with kBusy. The comparison
    // spares a different command that may have taken the slot meanwhile.
    if (status != 0 && _currentCommand == command)
        _currentCommand.reset();
    return status;
}

// Sends the first chunk of a message; the base class sends the others as the phone answers with
// continue. The notification is allowed without a valid session, the WBXML message is not.
int ObexSyncMLConnection::executePutWBXML(const std::shared_ptr<ObjectPushCommand>& command, const char* type,
                                          bool needsValidSession)
{
    if (!_obexSession || (needsValidSession && !_obexSession->hasValidSession()))
        return kNoSession;
    QByteArray headers;
    addConnectionID(headers);
    obex::addTypeHeader(headers, QByteArray(type));
    // The length is that of the whole message, not of the first chunk, so the phone knows how much
    // is to come.
    obex::addLengthHeader(headers, uint32_t(command->dataToSend().size()));
    setPutHeader(headers);
    _expectedAmountOfData = 0;
    bool done = false;
    const int status = sendPutChunk(command, maxLenWithoutHeader(), headers, &done);
    if (status != 0)
        _putHeaders.clear();
    return status;
}

// Asks the phone for its next message. The command travels along as the request's reference, so
// that the answer's body can be collected into it.
int ObexSyncMLConnection::executeGetWBXML(const std::shared_ptr<ObjectPushCommand>& command)
{
    if (!_obexSession || !_obexSession->hasValidSession())
        return kNoSession;
    QByteArray headers;
    addConnectionID(headers);
    obex::addTypeHeader(headers, QByteArray(kWBXMLType));
    setGetHeader(headers);
    _expectedAmountOfData = 0;
    const int status = _obexSession->OBEXGet(true, headers.constData(), int(headers.size()), eventHandler(),
                                             command->asVariant());
    if (status != 0)
        _getHeaders.clear();
    return status;
}

// The time of the timeout counts as activity and is noted before the base class deals with the
// command.
void ObexSyncMLConnection::commandTimedOut(const std::shared_ptr<ObjectPushCommand>& command, int code)
{
    _isActive = false;
    _lastSyncMLActivity = now();
    ObexServiceConnection::commandTimedOut(command, code);
}

void ObexSyncMLConnection::commandTimedOutFromCodec(const QVariant& refCon, int code)
{
    // The codec's reference may hold no command; the one in flight is then taken as the one that
    // timed out, and with neither there is nothing to do.
    auto command = ObjectPushCommand::fromVariant(refCon);
    if (!command)
        command = _currentCommand;
    if (command)
        commandTimedOut(command, code);
}

// The cancelled command travels in the callback's user info; finishing it here tells its sender
// that the abort is over.
void ObexSyncMLConnection::notifyAbortion(QVDeviceCallback& callback)
{
    _userWantsAbort = false;
    if (auto command = ObjectPushCommand::fromVariant(callback.getUserInfo()))
        command->finishCommand(kCancelled);
}

// --- server ---

int ObexSyncMLConnection::executeGetWBXMLResponse()
{
    // Sends one chunk per call: first from executeCommandSync, then from serverGet each time the
    // phone asks for more. With 2500 bytes and room for 1000, the calls send 1000 and 1000 with
    // continue, then 500 with success. The local pointer keeps the command alive after the slot is
    // emptied below.
    auto command = _currentGetResponseCommand;
    if (!command || !_obexSession)
        return kNoSession;
    const QByteArray& data = command->dataToSend();
    // Type and length describe the whole message and so go into its first packet only.
    const bool first = command->bytesTransfered() == 0;
    QByteArray headers;
    addConnectionID(headers);
    if (first) {
        obex::addTypeHeader(headers, QByteArray(kWBXMLType));
        obex::addLengthHeader(headers, uint32_t(data.size()));
    }
    const long long remaining = data.size() - command->bytesTransfered();
    const int room = std::min(maxLenWithoutHeader(), _obexSession->putBodyRoom(int(headers.size())));
    // The upper bound of at least 1 keeps the clamp's range valid when the headers leave no room.
    // An empty message gives a chunk of 0 that equals the remainder, so it goes out as a single,
    // final answer.
    const int chunk = int(std::clamp<long long>(remaining, 0, std::max(1, room)));
    const bool last = chunk == remaining;
    const int status = _obexSession->OBEXGetResponseWithBody(
        last ? obex::kResponseSuccess : obex::kResponseContinue, headers.constData(), int(headers.size()),
        data.constData() + command->bytesTransfered(), chunk, last);
    _lastSyncMLActivity = now();
    if (status == 0)
        command->addBytesTransfered(chunk);
    if (status != 0 || last) {
        // Emptied before the command finishes, so that a new response started by its finish
        // handler is not wiped out.
        _currentGetResponseCommand.reset();
        command->finishCommand(status);
    }
    return status;
}

int ObexSyncMLConnection::OBEXSendResponseCode(uint8_t code)
{
    return _obexSession ? _obexSession->OBEXAbortResponse(code) : kNoSession;
}

// Entry for the packets the phone sends to the server. Packets shorter than opcode and length are
// dropped here, so the methods called below can count on those bytes being present.
void ObexSyncMLConnection::serverHandleIncomingData(const OBEXTransportEvent& event)
{
    if (event.status != 0 || !event.dataPtr || event.dataLength < size_t(obex::kPrefixLength)) {
        logLine(QStringLiteral("[%1 serverHandleIncomingData] ignored (status %2, %3 bytes)")
                    .arg(className())
                    .arg(event.status)
                    .arg(event.dataLength));
        return;
    }
    const int length = int(event.dataLength);
    _lastSyncMLActivity = now();
    const uint8_t first = uint8_t(event.dataPtr[0]);
    // Has to come before the switch, which knows request opcodes only and would drop the answer.
    if (_currentCommand && isResponseCode(first)) {
        // The answer to our own request (the notification Put) comes the
        // server's way: hand it to the answer handling.
        serverAnswer(event.dataPtr, length);
        return;
    }
    switch (first) {
    case obex::kOpConnect:
        serverConnect(event.dataPtr, length);
        break;
    case obex::kOpDisconnect:
        serverDisconnect();
        break;
    case obex::kOpPut:
    case obex::kOpPutFinal:
        serverPut(event.dataPtr, length);
        break;
    case obex::kOpGet:
    case obex::kOpGetFinal:
        serverGet();
        break;
    case obex::kOpAbort:
        _obexSession->OBEXAbortResponse(kAbortAnswer);
        break;
    case obex::kOpSetPath:
        _obexSession->OBEXSetPathResponse(obex::kResponseSuccess);
        break;
    default:
        break;
    }
}

// Request opcodes are small once the final bit is masked off: Put with 0x82 leaves 0x02, while
// success with 0xA0 leaves 0x20 and continue with 0x90 leaves 0x10. Abort is 0xFF and would leave
// 0x7F, so it is excluded by name.
bool ObexSyncMLConnection::isResponseCode(uint8_t first)
{
    return first != obex::kOpAbort && (first & 0x7F) >= 0x10;
}

// Builds the event that the codec would deliver to a client and passes it to the common answer
// handling. It needs a current command, which the caller has checked.
void ObexSyncMLConnection::serverAnswer(const char* bytes, int length)
{
    _obexSession->stopTimeOutTimer();
    // An OBEX answer does not say which request it belongs to, so the command last sent decides
    // how it is read.
    const obex::Answer answer = obex::readAnswer(bytes, length, _obexSession->sentCommand());
    OBEXSessionEvent event;
    event.type = answer.eventType;
    event.refCon = _currentCommand->asVariant();
    if (answer.eventType == obex::kEventError) {
        event.errorData.error = answer.errorCode;
    } else {
        event.response.serverResponseOpCode = answer.responseCode;
        if (answer.headerLength > 0) {
            // Points into the received packet without copying, so the headers are valid only as
            // long as that packet is.
            event.response.headerDataPtr = reinterpret_cast<const uint8_t*>(bytes) + answer.headerOffset;
            event.response.headerDataLength = size_t(answer.headerLength);
        }
        event.response.maxPacketSize = answer.maxPacketSize;
    }
    commandSentCallback(event);
}

// Takes the phone's Connect and opens the OBEX session. Even a Connect that is then rejected stops
// the switch timer, since it shows that the phone did switch.
void ObexSyncMLConnection::serverConnect(const char* packet, int length)
{
    stopSwitchTimeoutTimer();
    _isInProgress = false;
    if (length < kConnectFixedLength) {
        logLine(QStringLiteral("### [%1 ObexServerConnectHandler] Connect of %2 bytes").arg(className()).arg(length));
        _obexSession->OBEXConnectResponse(obex::kResponseBadRequest, 0, _maxPacketLength, nullptr, 0);
        return;
    }
    const uint8_t version = uint8_t(packet[3]);
    if (version < kMinObexVersion) {
        logLine(QStringLiteral("[%1 ObexServerConnectHandler] wrong obexVersion (%2)").arg(className()).arg(version));
        _obexSession->OBEXConnectResponse(kAbortAnswer, 0, _maxPacketLength, nullptr, 0);
        return;
    }
    _hasConnection = true;
    // Bytes 5 and 6 hold the phone's maximum packet length, 0x04 0x00 being 1024; the clamped
    // value limits the chunks sent later.
    _maxPacketLength = clampedMaxPacket(bigEndian16(packet + 5));
    // Each accepted Connect gets a new number, for example 1 after 0. Both fields must be set
    // before addConnectionID, or the answer would carry the old number or none.
    ++_sessionID;
    _hasSessionID = true;
    QByteArray headers;
    obex::addWhoHeader(headers, target());
    addConnectionID(headers);
    _obexSession->setSessionID(int32_t(_sessionID));
    _obexSession->OBEXConnectResponse(obex::kResponseSuccess, 0, _maxPacketLength, headers.constData(),
                                      int(headers.size()));
}

// Answers first, while the link is still up, then marks the connection closed and gives a waiting
// session a short grace before ending it.
void ObexSyncMLConnection::serverDisconnect()
{
    _obexSession->OBEXDisconnectResponse(obex::kResponseSuccess, nullptr, 0);
    _disconnectFinished = true;
    _hasConnection = false;
    _isInProgress = false;
    // The phone closed the link: the pause after a SyncML close counts from
    // here (the program has nothing left to close).
    _lastCloseAction = now();
    // Nothing more comes from a phone that left: a session still waiting for
    // its next message would wait for ever.
    // Only that session ends: one that takes over meanwhile (the phone not
    // yet back for it) cancels this (setSyncDelegate, a switch command).
    if (!_syncDelegate)
        return;
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, QLatin1String(kEndLeftSession), kLeftSessionGrace, [this, alive] {
        // A phone that has connected again within the grace keeps its session.
        if (alive.expired() || _hasConnection)
            return;
        if (ObexSyncMLDelegate* delegate = _syncDelegate)
            delegate->finishSession(links::kErrNotConnected);
    });
}

// The slot is emptied before the command finishes, so that the next Put starts a new message even
// if it arrives while the finish handler runs. With no message open it does nothing.
void ObexSyncMLConnection::endServerPut(int status)
{
    auto command = std::exchange(_currentPutResponseCommand, nullptr);
    if (command)
        command->finishCommand(status);
}

// Gathers one message from the phone over several packets: the first creates the command, each
// adds its body, and the final one finishes it. Packets before the final one are answered with
// continue, which makes the phone send the next.
void ObexSyncMLConnection::serverPut(const char* packet, int length)
{
    const bool final = uint8_t(packet[0]) == obex::kOpPutFinal;
    if (!_currentPutResponseCommand && !_putRefused) {
        // The message completes later, from the main-thread queue: by then
        // the session that was the delegate may be gone, so the delegate of
        // that moment hears of it, if the connection itself still lives.
        std::weak_ptr<int> alive = _alive;
        _currentPutResponseCommand = ObjectServerCommand::objectServerCommandWithDataAndCallback(
            kServerCommandCode, QByteArray(), _syncDelegate,
            [this, alive](QVDeviceCallback& c) {
                if (alive.expired())
                    return;
                if (ObexSyncMLDelegate* delegate = _syncDelegate)
                    delegate->receivedCommandFromClientFinished(static_cast<ObjectPushCommand&>(c));
            },
            nullptr);
    }
    if (_putRefused) {
        // The rest of a refused message: answered, not kept.
        _obexSession->OBEXPutResponse(obex::kResponseForbidden);
        if (final)
            _putRefused = false;
        return;
    }
    // The headers start after the opcode and the two length bytes.
    const auto headers = obex::parseHeaders(packet + obex::kPrefixLength, length - obex::kPrefixLength);
    if (!headers) {
        logLine(QStringLiteral("### [%1 ObexServerPutHandler] headers run past the packet").arg(className()));
        _obexSession->OBEXPutResponse(obex::kResponseBadRequest);
        endServerPut(obex::kErrBadResponse);
        return;
    }
    ObjectPushCommand& command = *_currentPutResponseCommand;
    for (const obex::Header& header : *headers) {
        if (header.identifier != obex::kHeaderBody && header.identifier != obex::kHeaderEndOfBody)
            continue;
        // Checked before the copy, so the limit is never passed, though a message may fill it
        // exactly. With 16777000 bytes held, another 300 would make 16777300, above 16777216, and
        // are refused.
        if (command.dataReceived().size() + header.value.size() > kMaxCollected) {
            logLine(QStringLiteral("### [%1 ObexServerPutHandler] the phone's message outgrows %2 bytes: refused")
                        .arg(className())
                        .arg(kMaxCollected));
            _obexSession->OBEXPutResponse(obex::kResponseForbidden);
            // Only a refused packet that is not the final one has others following it; after a
            // final one the next Put is a new message and must be accepted.
            _putRefused = !final;
            endServerPut(kForbidden);
            return;
        }
        command.collectDataReceived(header.value.constData(), header.value.size());
    }
    if (!final) {
        // If the continue cannot be sent, the phone will not go on, so the message ends now with
        // that status.
        const int status = _obexSession->OBEXPutResponse(obex::kResponseContinue);
        if (status != 0)
            endServerPut(status);
        return;
    }
    // The phone is answered first; the status of that answer becomes the result of the message.
    endServerPut(_obexSession->OBEXPutResponse(obex::kResponseSuccess));
}

// The first Get finds no response waiting and is passed to the delegate, which can supply one
// through executeCommandSync. Later Gets ask for the next chunk of that response, sent after the
// pause the device needs between actions.
void ObexSyncMLConnection::serverGet()
{
    if (!_currentGetResponseCommand) {
        if (_syncDelegate)
            _syncDelegate->clientSentGetCommand();
        return;
    }
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, QStringLiteral("executeGetWBXMLResponse"), pauseAfterAnyAction(),
                                         [this, alive] {
                                             if (!alive.expired())
                                                 executeGetWBXMLResponse();
                                         });
}
