/*
 * Drives the OBEX exchange of one service connection over its session. Session events enter
 * through commandSentCallback, which either winds down a cancelled exchange or hands the event to
 * the handler for its type. A request tied to a command carries it in the event's refCon, and
 * removeCommand ends it with a status; requests without one end through finishWithError. Put and
 * Get loop through their handlers, as a Continue answer triggers the next packet. Closing is a
 * chain of embedded callbacks: service disconnect, transport close, then the final bookkeeping and
 * the caller's callback. The handlers share _currentCommand, _isInProgress and _abortSent, and
 * clear them before they report a result.
 */
#include "links/ObexServiceConnection.h"

#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObjectPushCommand.h"
#include "links/QVEmbeddedCallback.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace {
// These four are response codes with the final bit 0x80 clear: Continue 0x90 becomes 0x10 and
// Success 0xA0 becomes 0x20. The handlers compare whole bytes, so both forms of a code have to be
// named where both matter.
constexpr uint8_t kAnswerNotAcceptable = 0x46;
constexpr uint8_t kAnswerBadRequest = 0x40;
constexpr uint8_t kAnswerContinueNotFinal = 0x10;
constexpr uint8_t kAnswerSuccessNotFinal = 0x20;

// Tells which answers have their headers read for data. Success counts with and without the final
// bit, Continue only with it.
bool collectsData(uint8_t code)
{
    return code == obex::kResponseContinue || code == obex::kResponseSuccess || code == kAnswerSuccessNotFinal;
}

double now()
{
    return platform::Clock::instance().now();
}
} // namespace

ObexServiceConnection::ObexServiceConnection(MFDevice* device, void* delegate, DeviceHooks hooks)
    : DZDeviceConnection(device, delegate)
    , _hooks(std::move(hooks))
    , _lastCloseAction(now() - 1000)
{
}

// Cancelling comes first so that a close still waiting for its delay does not start on a dying
// object; then the pooled callbacks learn that their sender goes away.
ObexServiceConnection::~ObexServiceConnection()
{
    platform::runloop::cancelPreviousPerformRequests(this);
    freeCallbackPool();
}

// Takes ownership of the session and lets go of the one held before.
void ObexServiceConnection::setObexSession(std::unique_ptr<ObexATSwitchTransportLayer> session)
{
    _obexSession = std::move(session);
}

// A stated 0 or 100 becomes 255, and 70000 becomes 65535. The upper bound also keeps the cast to
// 16 bits from wrapping.
uint16_t ObexServiceConnection::clampedMaxPacket(int stated)
{
    return uint16_t(std::clamp(stated, int(obex::kMinPacketLength), obex::kMaxPacketLength));
}

void ObexServiceConnection::logLine(const QString& line) const
{
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("%1"), line);
}

double ObexServiceConnection::pauseAfterAnyAction() const
{
    return _hooks.pauseAfterAnyAction ? _hooks.pauseAfterAnyAction() : 0.0;
}

// The session may hold the handler longer than this object lives. The weak reference to _alive is
// checked before this is used, so a late event is dropped.
OBEXSessionEventHandler ObexServiceConnection::eventHandler()
{
    std::weak_ptr<int> alive = _alive;
    return [this, alive](const OBEXSessionEvent& event) {
        if (!alive.expired())
            commandSentCallback(event);
    };
}

// --- commands ---

void ObexServiceConnection::rememberCommand(const std::shared_ptr<ObjectPushCommand>& command)
{
    // One command runs at a time. A command still held here is logged and replaced, without being
    // finished.
    if (_currentCommand) {
        logLine(QStringLiteral("###### Bad! [%1 rememberCommand] _currentCommand is not nil: %2")
                    .arg(className(), _currentCommand->description()));
    }
    _currentCommand = command;
}

// Ends a command and returns the status that was reported, which is kCancelled during a
// cancellation whatever the caller passed in.
int ObexServiceConnection::removeCommand(const std::shared_ptr<ObjectPushCommand>& command, int status,
                                         bool notifySender)
{
    // Looks at the status as passed in, before cancellation replaces it below; otherwise a link
    // lost while cancelling would still count as connected.
    if (status == links::kErrTransportDied || status == links::kErrNotConnected)
        _hasConnection = false;
    if (_canceled)
        status = kCancelled;
    // A copy is needed: callers such as OBEXAbortHandler pass _currentCommand itself by reference,
    // and the reset below would empty that reference before finishCommand.
    std::shared_ptr<ObjectPushCommand> finished = command;
    if (command != _currentCommand) {
        logLine(QStringLiteral("####### [%1 removeCommand]: Unequal command! #####").arg(className()));
        logLine(QStringLiteral("####### currentCommand =\n%1\n")
                    .arg(_currentCommand ? _currentCommand->description() : QStringLiteral("(null)")));
        logLine(QStringLiteral("####### inCommand =\n%1\n")
                    .arg(command ? command->description() : QStringLiteral("(null)")));
        // Without a command of its own the call ends whichever one is current.
        if (!finished)
            finished = _currentCommand;
    }
    // Emptied before the sender is told, so that a sender starting its next command from the
    // callback finds the slot free.
    _currentCommand.reset();
    if (notifySender && finished)
        finished->finishCommand(status);
    return status;
}

// --- events ---

void ObexServiceConnection::commandSentCallback(const OBEXSessionEvent& event)
{
    // Null when the request was sent with something else in refCon, such as a callback.
    const auto command = ObjectPushCommand::fromVariant(event.refCon);
    if (_canceled) {
        int status = kCancelled;
        // An error counts as the end of the abort only while one is outstanding; any other error
        // during cancellation leads to the abort below.
        if (event.type == obex::kEventAbortResponse || (_abortSent && event.type == obex::kEventError)) {
            // The answer to our abort (or its failure) ends the exchange; no
            // further abort.
            if (event.type == obex::kEventError)
                status = event.errorData.error;
            _abortSent = false;
            _isInProgress = false;
            logLine(
                QStringLiteral("[%1 commandSentCallback] abort ended while closing (%2)").arg(className()).arg(status));
        } else {
            // performAbort runs the run loop while it waits, so the abort's answer can re-enter
            // this method and finish the command before control returns here.
            performAbort(QVDeviceCallback::simpleObjectWithDelegate(this));
        }
        // The abort may have ended the command already.
        if (command) {
            // Only a command that is still current is finished. If the nested call has ended it,
            // _currentCommand is already empty and a second finish is avoided.
            if (command == _currentCommand) {
                _currentCommand.reset();
                command->finishCommand(status);
            }
        } else if (auto callback = event.refCon.value<std::shared_ptr<QVDeviceCallback>>()) {
            // The busy test plays the same part for a callback: one that has already ended is left
            // alone.
            if (callback->isBusy())
                callback->finishWithResult(status, QVariant());
        }
        return;
    }
    switch (event.type) {
    case obex::kEventConnectResponse:
        // Stored before the handler runs, and for a refused Connect too, because the result code
        // is looked at only in the handler. Later Put chunks are sized from it.
        _maxPacketLength = clampedMaxPacket(event.response.maxPacketSize);
        logLine(QStringLiteral("[%1 commandSentCallback] OBEXConnectHandler reports maxPacketLength = %2")
                    .arg(className())
                    .arg(_maxPacketLength));
        OBEXConnectHandler(event);
        return;
    case obex::kEventDisconnectResponse:
        OBEXDisconnectHandler(event);
        return;
    case obex::kEventPutResponse:
        OBEXPutHandler(event, command);
        return;
    case obex::kEventGetResponse:
        OBEXGetHandler(event, command);
        return;
    case obex::kEventSetPathResponse:
        OBEXSetPathHandler(event);
        return;
    case obex::kEventAbortResponse:
        OBEXAbortHandler(event);
        return;
    case obex::kEventError:
        // A time-out is treated as a dead link only for a command. A request without one, such as
        // a Connect, takes the ordinary error path, which does not close the device.
        if (command && event.errorData.error == links::kErrRequestTimeout) {
            commandTimedOut(command, event.errorData.error);
            return;
        }
        transportError(event);
        return;
    default:
        logLine(QStringLiteral("[%1 commandSentCallback] unrecognized command type.").arg(className()));
        if (command)
            removeCommand(command, kUnknownEvent, true);
        else
            finishWithError(kUnknownEvent);
        return;
    }
}

// Reports a failed request to whoever sent it: the command in refCon if there is one, otherwise
// the active callback. When the transport died, removeCommand also drops _hasConnection.
void ObexServiceConnection::transportError(const OBEXSessionEvent& event)
{
    const int error = event.errorData.error;
    if (error == links::kErrTransportDied)
        logLine(QStringLiteral("[%1 commandSentCallback] Underlying Transport session died").arg(className()));
    else
        logLine(
            QStringLiteral("[%1 commandSentCallback] Request failed. Response code: %2\n").arg(className()).arg(error));
    _isInProgress = false;
    if (auto command = ObjectPushCommand::fromVariant(event.refCon)) {
        removeCommand(command, error, true);
        return;
    }
    finishWithError(error);
}

// Closes the device and records the time before the command is finished, so its sender already
// sees the connection as gone when it hears of the time-out.
void ObexServiceConnection::commandTimedOut(const std::shared_ptr<ObjectPushCommand>& command, int code)
{
    _hasConnection = false;
    _isInProgress = false;
    if (_hooks.closeDevice)
        _hooks.closeDevice();
    _lastCloseAction = now();
    removeCommand(command, code, true);
}

void ObexServiceConnection::OBEXConnectHandler(const OBEXSessionEvent& event)
{
    _isInProgress = false;
    const uint8_t code = event.response.serverResponseOpCode;
    if (code != obex::kResponseSuccess) {
        logLine(QStringLiteral("[%1 OBEXConnectHandler] Request failed. Response code: 0x%2\n")
                    .arg(className())
                    .arg(code, 0, 16));
        // The raw response byte serves as the status, so a refusal with 0xC3 is reported as 195.
        finishWithError(code);
        return;
    }
    const auto headers = obex::parseHeaders(reinterpret_cast<const char*>(event.response.headerDataPtr),
                                            qsizetype(event.response.headerDataLength));
    if (!headers) {
        logLine(QStringLiteral("### [%1 OBEXConnectHandler] headers run past the answer").arg(className()));
        finishWithError(obex::kErrBadResponse);
        return;
    }
    // A phone that names no Connection-ID takes the requests without one.
    const obex::Header* id = obex::findHeader(*headers, obex::kHeaderConnectionID);
    // A separate flag is needed because 0 is a possible Connection-ID and cannot stand for "none".
    _hasSessionID = id != nullptr;
    _sessionID = id ? id->number : 0;
    // The session keeps an ID of its own. Clearing it when the phone names none keeps an ID from
    // an earlier connection out of the coming requests.
    if (_obexSession) {
        if (id)
            _obexSession->setSessionID(int32_t(_sessionID));
        else
            _obexSession->clearSessionID();
    }
    const obex::Header* who = obex::findHeader(*headers, obex::kHeaderWho);
    // Only a Who header equal to this service's sets _hasConnection. Without a match the Connect
    // still finishes with 0, but a later close then skips closeService and goes on to the
    // transport.
    if (who && who->value == serviceWho())
        _hasConnection = true;
    finishWithError(0);
}

void ObexServiceConnection::addConnectionID(QByteArray& headers) const
{
    if (_hasSessionID)
        obex::addConnectionIDHeader(headers, _sessionID);
}

// The connection counts as ended whatever the phone answers: a refusal is logged, yet the callback
// gets 0, so a close in progress moves on to the transport.
void ObexServiceConnection::OBEXDisconnectHandler(const OBEXSessionEvent& event)
{
    _disconnectFinished = true;
    _isInProgress = false;
    _hasConnection = false;
    const uint8_t code = event.response.serverResponseOpCode;
    if (code != obex::kResponseSuccess) {
        logLine(QStringLiteral("%1 OBEXDisconnectHandler] Request failed. Response code: 0x%2\n")
                    .arg(className())
                    .arg(code, 0, 16));
    }
    finishWithError(0);
}

// Moves application parameters and body data from an answer into the command. True means the
// handler may go on to judge the response code, also when that code carries no data; false means
// broken headers or too much data, and the handlers end the command with kErrBadResponse.
bool ObexServiceConnection::collectAnswer(const OBEXSessionEvent& event, ObjectPushCommand& command)
{
    if (!collectsData(event.response.serverResponseOpCode))
        return true;
    const auto headers = obex::parseHeaders(reinterpret_cast<const char*>(event.response.headerDataPtr),
                                            qsizetype(event.response.headerDataLength));
    if (!headers) {
        logLine(QStringLiteral("### [%1 collectAnswer] headers run past the answer").arg(className()));
        return false;
    }
    if (const obex::Header* params = obex::findHeader(*headers, obex::kHeaderAppParameters))
        command.setAppParams(params->value.constData(), params->value.size());
    // Two passes put the Body parts before the End-of-Body part, whatever their order in the
    // packet: End-of-Body "c" followed by Body "ab" is collected as "abc".
    for (const uint8_t id : {obex::kHeaderBody, obex::kHeaderEndOfBody}) {
        for (const obex::Header& header : *headers) {
            if (header.identifier != id)
                continue;
            // The limit covers the sum over the answers of one command and is tested before
            // appending, so a phone that keeps sending cannot grow the buffer past kMaxCollected.
            if (command.dataReceived().size() + header.value.size() > kMaxCollected) {
                logLine(QStringLiteral("### [%1 collectAnswer] more than %2 bytes received")
                            .arg(className())
                            .arg(kMaxCollected));
                return false;
            }
            command.collectDataReceived(header.value.constData(), header.value.size());
        }
    }
    return true;
}

// Sends the next part of the command's data. The caller must have a session. Done is set only when
// nothing was left to send, not when the last part goes out; that one still awaits its answer.
int ObexServiceConnection::sendPutChunk(const std::shared_ptr<ObjectPushCommand>& command, int limit,
                                        const QByteArray& headers, bool* done)
{
    const QByteArray& data = command->dataToSend();
    const long long remaining = data.size() - command->bytesTransfered();
    *done = remaining <= 0;
    if (*done)
        return 0;
    const int room = std::min(limit, _obexSession->putBodyRoom(int(headers.size())));
    // At least one byte is tried even when the headers leave no room, so the session decides about
    // the packet and its status comes back. With 600 bytes left and room for 249, the chunks are
    // 249, 249 and 102, the last one final.
    const int chunk = int(std::min<long long>(remaining, std::max(1, room)));
    const bool final = chunk == remaining;
    const int status = _obexSession->OBEXPut(final, headers.isEmpty() ? nullptr : headers.constData(),
                                             int(headers.size()), data.constData() + command->bytesTransfered(), chunk,
                                             eventHandler(), command->asVariant());
    // Counted only after a successful send, so bytesTransfered stays the offset of the first byte
    // not yet handed over.
    if (status == 0)
        command->addBytesTransfered(chunk);
    return status;
}

// Takes the phone's answer to one Put packet and either sends the next chunk, leaving the command
// current, or ends the command with a status made from the response code.
void ObexServiceConnection::OBEXPutHandler(const OBEXSessionEvent& event,
                                           const std::shared_ptr<ObjectPushCommand>& command)
{
    if (!command) {
        logLine(QStringLiteral("### [%1 OBEXPutHandler] answer without its command").arg(className()));
        return;
    }
    if (!collectAnswer(event, *command)) {
        removeCommand(command, obex::kErrBadResponse, true);
        return;
    }
    // Stays in force for response codes that the switch does not list.
    int status = kPutRejected;
    switch (event.response.serverResponseOpCode) {
    case obex::kResponseContinue: {
        bool done = false;
        // The 6 bytes are the packet prefix and the Body header's prefix, 3 each, so a packet
        // limit of 255 leaves 249 for data. Follow-up chunks carry no optional headers.
        status = _obexSession ? sendPutChunk(command, _maxPacketLength - 6, QByteArray(), &done)
                              : links::kErrNotConnected;
        // A chunk is on its way and its answer will come back here. If nothing was left to send,
        // the command ends below with status 0; a failed send ends it with its error.
        if (status == 0 && !done)
            return;
        break;
    }
    case obex::kResponseSuccess:
    case kAnswerSuccessNotFinal:
        status = 0;
        break;
    case kAnswerNotAcceptable:
        status = kNotAcceptable;
        break;
    case kAnswerBadRequest:
        status = kBadRequest;
        break;
    case kAnswerContinueNotFinal:
        logLine(QStringLiteral("[%1 OBEXPutHandler] Response is not complete").arg(className()));
        status = kNotComplete;
        break;
    case obex::kResponseForbidden:
        status = kForbidden;
        break;
    default:
        break;
    }
    removeCommand(command, status, true);
}

// Collects the data of one answer first, then asks for more on Continue or ends the command. Data
// that came with the closing Success is therefore kept.
void ObexServiceConnection::OBEXGetHandler(const OBEXSessionEvent& event,
                                           const std::shared_ptr<ObjectPushCommand>& command)
{
    _getHeaders.clear();
    if (!command) {
        logLine(QStringLiteral("### [%1 OBEXGetHandler] answer without its command").arg(className()));
        return;
    }
    if (!collectAnswer(event, *command)) {
        removeCommand(command, obex::kErrBadResponse, true);
        return;
    }
    const uint8_t code = event.response.serverResponseOpCode;
    int status = 0;
    if (code == obex::kResponseContinue) {
        // Repeats the Get without headers, with the same command in refCon, so the next answer
        // adds to the same data.
        status = _obexSession ? _obexSession->OBEXGet(true, nullptr, 0, eventHandler(), command->asVariant())
                              : links::kErrNotConnected;
        if (status == 0)
            return;
    } else if (code != obex::kResponseSuccess && code != kAnswerSuccessNotFinal) {
        const QString line = QStringLiteral("[%1 OBEXGetHandler] Get rejected: 0x%2.")
                                 .arg(className(), QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper());
        logLine(line);
        QuickLogToNamedLog(qvlog::kSyncML, QStringLiteral("%1"), line);
        // The sender gets this one status for any refusal; the phone's own code appears only in
        // the log.
        status = kGetRejected;
    }
    removeCommand(command, status, true);
}

void ObexServiceConnection::OBEXAbortHandler(const OBEXSessionEvent& event)
{
    // Clearing this is what ends the wait in performAbort.
    _abortSent = false;
    _isInProgress = false;
    logLine(QStringLiteral("[%1 commandSentCallback] Abort answered: 0x%2")
                .arg(className())
                .arg(event.response.serverResponseOpCode, 0, 16));
    // A command ended by its abort is reported with 0 here. If the phone refuses the abort, the
    // command stays current. While cancelled, commandSentCallback deals with the answer itself and
    // this handler is not reached.
    if (event.response.serverResponseOpCode == obex::kResponseSuccess && _currentCommand)
        removeCommand(_currentCommand, 0, true);
}

void ObexServiceConnection::OBEXSetPathHandler(const OBEXSessionEvent& event)
{
    _abortSent = false;
    _isInProgress = false;
    // The answer is matched to the current command, not to refCon; without a current command
    // nobody is told the result.
    if (_currentCommand)
        removeCommand(_currentCommand, event.response.serverResponseOpCode == obex::kResponseSuccess ? 0 : kGetRejected,
                      true);
}

// --- abort ---

int ObexServiceConnection::performAbort(const std::shared_ptr<QVDeviceCallback>&)
{
    // Set before sending, so that an answer arriving while OBEXAbort still runs can clear it and
    // the wait below ends at once.
    _abortSent = true;
    _userWantsAbort = false;
    ObexATSwitchTransportLayer* session = _obexSession.get();
    // Reads _obexSession afresh on each call, since events handled during the wait can close the
    // transport or take the session away.
    const auto transportOpen = [this] { return _obexSession && _obexSession->hasOpenTransportConnection(); };
    int status = 0;
    if (session && session->hasOpenOBEXConnection() && transportOpen()) {
        status = session->OBEXAbort(nullptr, 0, eventHandler(),
                                    _currentCommand ? _currentCommand->asVariant() : QVariant());
        if (status != 0)
            logLine(QStringLiteral("OBEXAbort Error occurred: 0x%1\n").arg(uint(status), 0, 16));
    }
    // With a failed send or a closed transport no answer can be expected, so there is nothing to
    // wait for.
    if (status != 0 || !transportOpen()) {
        _abortSent = false;
    } else {
        // Bounded by the codec's request time-out: a phone that never
        // answers the abort loses its link.
        std::weak_ptr<int> alive = _alive;
        // Rounded up, so the slices together last at least as long as the request time-out.
        const int passes = int(std::ceil(ObexATSwitchTransportLayer::kRequestTimeout / kAbortSlice));
        platform::runloop::waitUntil([&] { return alive.expired() || !_abortSent || !transportOpen(); }, kAbortSlice,
                                     passes);
        // Events handled during the wait may destroy this object; from here on no member may be
        // touched if that happened.
        if (alive.expired())
            return status;
        // Still set means no answer came: either the time ran out or the transport closed
        // meanwhile, in which case only the bookkeeping is left to do.
        if (_abortSent) {
            logLine(QStringLiteral("### [%1 performAbort] no answer to the abort: closing").arg(className()));
            _abortSent = false;
            _hasConnection = false;
            if (transportOpen())
                _obexSession->closeTransportLayer(nullptr);
            // Ended as timed out even while cancelled: the phone went silent.
            if (auto command = std::exchange(_currentCommand, nullptr))
                command->finishCommand(links::kErrRequestTimeout);
        }
    }
    logLine(QStringLiteral("#### %1 OBEXAbort finished").arg(className()));
    return status;
}

// --- callbacks ---

void ObexServiceConnection::rememberCallback(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // The pool keeps the callback alive while its step runs; being its delegate lets
    // qvDeviceCallbackFinished take it out again.
    callback->setDelegate(this);
    _callbackPool.push_back(callback);
}

// Compares addresses, as only a reference is given. The pool's pointer may be the last one, so the
// callback must not be used after this.
void ObexServiceConnection::qvDeviceCallbackFinished(QVDeviceCallback& callback)
{
    std::erase_if(_callbackPool, [&](const std::shared_ptr<QVDeviceCallback>& c) { return c.get() == &callback; });
}

void ObexServiceConnection::freeCallbackPool()
{
    // The pool is emptied before the loop, so a callback that leads back into
    // qvDeviceCallbackFinished does not change the list being walked.
    for (const auto& callback : std::exchange(_callbackPool, {}))
        callback->senderIsDying();
}

// --- close ---

int ObexServiceConnection::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (_isInProgress)
        return links::kIOReturnExclusiveAccess;
    // Set at once, not when the delay ends, so a second close during the delay is refused.
    _isInProgress = true;
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, QStringLiteral("delayedCloseConnection"), kCloseDelay,
                                         [this, alive, callback] {
                                             if (!alive.expired())
                                                 delayedCloseConnection(callback);
                                         });
    return 0;
}

void ObexServiceConnection::delayedCloseConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // The caller's callback travels inside the step. Each following step takes it out and wraps it
    // again, so it is finished only by closeConnectionStep3.
    auto step = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& c) { closeConnectionStep2(c); }, {}, QVariant(), callback);
    step->setDescriptionNames(className(), QStringLiteral("closeConnectionStep2:"));
    rememberCallback(step);
    // Without an OBEX connection there is nothing to disconnect, but the chain still has to run to
    // close the transport and clear the flags.
    if (!_hasConnection) {
        step->finishWithResult(0, QVariant());
        return;
    }
    const int status = closeService(step);
    // A non-zero status means no answer will finish the step, so it is finished here; otherwise
    // the chain would stop and the caller would wait for ever.
    if (status != 0)
        step->finishWithResult(status, QVariant());
}

void ObexServiceConnection::closeConnectionStep2(QVDeviceCallback& callback)
{
    auto higher = QVEmbeddedCallback::getHigherCallback(callback);
    auto step = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& c) { closeConnectionStep3(c); }, {}, QVariant(), higher);
    step->setDescriptionNames(className(), QStringLiteral("closeConnectionStep3:"));
    rememberCallback(step);
    // A failed disconnect leaves the transport as it is, but step 3 still runs to clear the flags
    // and pass the error on.
    if (callback.returnStatus() != 0) {
        step->finishWithResult(callback.returnStatus(), QVariant());
        return;
    }
    closeTransportConnection(step);
}

// Finishes the callback itself when there is no open transport or the close cannot start; on
// status 0 that is left to the session. Callers therefore must not finish it again on a non-zero
// return.
int ObexServiceConnection::closeTransportConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    _hasConnection = false;
    if (!_obexSession || !_obexSession->hasOpenTransportConnection()) {
        callback->finishWithResult(0, QVariant());
        return 0;
    }
    const int status = _obexSession->closeTransportLayer(callback);
    if (status != 0)
        callback->finishWithResult(status, QVariant());
    return status;
}

void ObexServiceConnection::closeConnectionStep3(QVDeviceCallback& callback)
{
    _lastCloseAction = now();
    const int status = callback.returnStatus();
    logLine(QStringLiteral("%1 closed with result: %2").arg(className()).arg(status));
    // Both flags are cleared before the caller is told, so its callback can start a new open or
    // close at once. This happens after a failed close too, and the error reaches the caller as
    // the status.
    _isInProgress = false;
    _isOpen = false;
    if (auto higher = QVEmbeddedCallback::getHigherCallback(callback))
        higher->finishWithResult(status, QVariant());
}
