/*
 * Opens an OBEX service over a phone's AT channel and exchanges records on it. Opening has two
 * stages: openConnection opens the transport, then, after a pause, OpenSamsungObexService sends
 * the OBEX Connect, whose answer arrives in OBEXConnectHandler. _isOpen follows the transport and
 * _hasConnection the OBEX session above it, while _isInProgress keeps a second open out during
 * both stages. The record operations build a Type text and parameters and all pass through sendGet
 * or sendPut, which need an open transport.
 */
#include "links/SamsungATConnection.h"

#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "links/CommonObexATSwitchTransportLayer.h"
#include "links/ConnectionRegistration.h"
#include "links/LinkCodes.h"
#include "links/MFDeviceLinkOwner.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObjectPushCommand.h"
#include "links/QVEmbeddedCallback.h"
#include "platform/RunLoop.h"

#include <climits>

// The base gets no session yet; openConnection creates one through the factory. The base is
// initialised before the members, so the two hooks are copied for it before the whole struct is
// moved into _samsungHooks.
SamsungATConnection::SamsungATConnection(MFDevice* device, TransportFactory factory, SamsungHooks hooks)
    : ObexServiceConnection(device, nullptr, DeviceHooks{hooks.pauseAfterAnyAction, hooks.closeDevice})
    , _transportFactory(std::move(factory))
    , _samsungHooks(std::move(hooks))
{
}

SamsungATConnection::~SamsungATConnection()
{
    // Drops a delayed open that is still waiting, since it was scheduled with this object as its
    // key.
    platform::runloop::cancelPreviousPerformRequests(this);
}

std::unique_ptr<SamsungATConnection> SamsungATConnection::initWithMFDeviceAndDictionary(
    MFDeviceLinkOwner& owner, const ObexSwitchSettings& settings, const QVariantMap& connectionDict,
    const QString& connType, SamsungHooks hooks)
{
    // Checked before anything is created or registered, so an unsupported link type leaves the
    // owner untouched.
    const std::optional<QVariantMap> specification = links::registrationSpecification(connType, connectionDict);
    if (!specification)
        return nullptr;
    MFDevice* device = owner.linkDevice();
    // Either source is enough to select the Samsung behaviour, which closeObexService uses to
    // choose the Disconnect headers.
    hooks.isSamsung = hooks.isSamsung || settings.isSamsung;
    // The factory runs later, from openConnection, when the reference parameters may be gone. It
    // therefore captures the settings, dictionary and type by value; the device is captured as a
    // plain pointer and must still exist then.
    auto connection = std::make_unique<SamsungATConnection>(
        device,
        [device, settings, connectionDict, connType] {
            return std::make_unique<CommonObexATSwitchIrMCTransportLayer>(device, settings, connectionDict, connType,
                                                                          false);
        },
        std::move(hooks));
    connection->setConnectionDict(connectionDict, connType);
    owner.registerConnection(QLatin1String(kServiceName), *specification);
    return connection;
}

QString SamsungATConnection::className() const
{
    return QStringLiteral("SamsungATConnection");
}

void SamsungATConnection::logRequest(const QString& line) const
{
    logLine(line);
    // The line is passed as an argument and not as the format, so percent signs in it are not
    // taken for markers.
    QuickLogToNamedLog(qvlog::kSyncML, QStringLiteral("%1"), line);
}

// --- open ---

int SamsungATConnection::openConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // Covers the transport stage, the pause and the wait for the Connect answer. A caller refused
    // here gets only the return value; its callback is not ended.
    if (_isInProgress)
        return links::kIOReturnExclusiveAccess;
    if (_isOpen && _hasConnection && _obexSession && _obexSession->hasOpenTransportConnection()) {
        // Open already: the caller has its connection, the live one stays.
        if (callback)
            callback->finishWithResult(0, QVariant());
        return 0;
    }
    // A session left from an earlier attempt is used again; the factory is asked only when there
    // is none.
    if (!_obexSession) {
        if (!_transportFactory)
            return links::kIOReturnUnsupported;
        setObexSession(_transportFactory());
        if (!_obexSession)
            return links::kIOReturnNoDevice;
    }
    // The caller's callback travels inside the step as its higher callback, and
    // openConnectionStep2 takes it out again.
    auto step = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& c) { openConnectionStep2(c); }, {}, QVariant(), callback);
    step->setDescriptionNames(className(), QStringLiteral("openConnectionStep2:"));
    rememberCallback(step);
    // Set before the call, because a step that fails inside openTransportLayer clears the flag,
    // and setting it afterwards would block later opens.
    _isInProgress = true;
    const int status = _obexSession->openTransportLayer(step);
    if (status != 0) {
        _isInProgress = false;
        // The failure is reported by the return value. The step is told that its sender is gone
        // before the session is dropped, and the next open starts with a new session.
        step->senderIsDying();
        _obexSession.reset();
        // The cast to uint prints a negative status as its 32-bit pattern: -1 appears as ffffffff.
        logLine(QStringLiteral("[%1 openConnection] returns %2").arg(className()).arg(uint(status), 0, 16));
    }
    return status;
}

void SamsungATConnection::openConnectionStep2(QVDeviceCallback& callback)
{
    auto higher = QVEmbeddedCallback::getHigherCallback(callback);
    const int status = callback.returnStatus();
    if (status != 0) {
        _isInProgress = false;
        if (higher)
            higher->finishWithResult(status, QVariant());
        return;
    }
    // Only the transport is open now. _isInProgress stays set through the pause, so another
    // openConnection is still refused.
    _isOpen = true;
    const double pause = _samsungHooks.pauseAfterNormalClose ? _samsungHooks.pauseAfterNormalClose() : 0.0;
    // The lambda holds a raw this, so it first checks that the object still exists. The higher
    // callback is captured as a shared pointer and survives the wait.
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, QStringLiteral("delayedOpenSamsungObexService"), pause,
                                         [this, alive, higher] {
                                             if (!alive.expired())
                                                 delayedOpenSamsungObexService(higher);
                                         });
}

void SamsungATConnection::delayedOpenSamsungObexService(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // A nonzero status means that OpenSamsungObexService has not ended the callback, so it is
    // ended here. On 0 it has been ended already or is left to the Connect answer; ending it here
    // too would report twice.
    const int status = OpenSamsungObexService(callback);
    if (status != 0 && callback)
        callback->finishWithResult(status, QVariant());
}

int SamsungATConnection::OpenSamsungObexService(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_obexSession) {
        _isInProgress = false;
        return links::kErrNotConnected;
    }
    if (!_obexSession->requiresOpenConnect() || _hasConnection) {
        // Switched by the sync command, or open already: nothing to connect.
        _isInProgress = false;
        if (callback)
            callback->finishWithResult(0, QVariant());
        return 0;
    }
    // Stored before the Connect is sent, so that it is in place when the answer arrives. The error
    // path below releases it again, because delayedOpenSamsungObexService then ends the callback
    // itself.
    storeCallback(callback);
    QByteArray headers;
    obex::addTargetHeader(headers, QByteArray(kTarget));
    _isInProgress = true;
    const int status = _obexSession->OBEXConnect(0, kFirstConnectMaxPacket, headers.constData(), int(headers.size()),
                                                 eventHandler(), QVariant::fromValue(callback));
    if (status != 0) {
        _isInProgress = false;
        freeCallback();
        logLine(QStringLiteral("OBEXConnect Error occurred: 0x%1\n").arg(uint(status), 0, 16));
        if (_obexSession->hasOpenTransportConnection())
            _obexSession->closeTransportLayer(nullptr);
        // Session and open flag go together: hasConnection() answers false, and the next
        // openConnection has to build a fresh transport.
        _obexSession.reset();
        _isOpen = false;
    }
    return status;
}

void SamsungATConnection::openForPhonebookFinished(QVDeviceCallback& callback)
{
    // Passes on the status only; the data argument is an invalid QVariant.
    if (_notifier)
        _notifier->phoneBookReceived(QVariant(), callback.returnStatus());
}

void SamsungATConnection::OBEXConnectHandler(const OBEXSessionEvent& event)
{
    // Handles refusals here and leaves a successful answer to the base class. The flags are
    // cleared before finishWithError, so code that runs from there already sees the connection as
    // closed. The error passed on is the OBEX response code itself.
    const uint8_t code = event.response.serverResponseOpCode;
    if (code != obex::kResponseSuccess) {
        _isInProgress = false;
        logLine(QStringLiteral("[SamsungObexATSwitchTransportLayer OBEXConnectHandler] Request failed. "
                               "Response code: 0x%1\n")
                    .arg(code, 0, 16));
        // Without its MOBEX session the channel is of no use: it goes back,
        // and the connection no longer counts as open.
        _isOpen = false;
        _hasConnection = false;
        if (_obexSession && _obexSession->hasOpenTransportConnection())
            _obexSession->closeTransportLayer(nullptr);
        finishWithError(code);
        return;
    }
    ObexServiceConnection::OBEXConnectHandler(event);
}

// --- close ---

int SamsungATConnection::closeObexService(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_obexSession) {
        // Nothing left to close: the caller's step ends now, not never.
        _hasConnection = false;
        if (callback)
            callback->finishWithResult(0, QVariant());
        return 0;
    }
    if (!_hasConnection)
        return 0;
    _disconnectFinished = false;
    storeCallback(callback);
    QByteArray headers;
    // The Samsung family gets a Disconnect without headers, sent below as a null pointer with
    // length 0; others name the session by its connection ID.
    if (!_samsungHooks.isSamsung)
        addConnectionID(headers);
    const int status = _obexSession->OBEXDisconnect(headers.isEmpty() ? nullptr : headers.constData(),
                                                    int(headers.size()), eventHandler(), QVariant::fromValue(callback));
    // The Disconnect was not sent, so no answer will come for the stored callback; the caller has
    // the status instead.
    if (status != 0)
        freeCallback();
    return status;
}

void SamsungATConnection::OBEXDisconnectHandler(const OBEXSessionEvent& event)
{
    _busy = false;
    // Cleared before the base handler runs, so hasConnection() is already false for whatever that
    // handler calls.
    _isOpen = false;
    ObexServiceConnection::OBEXDisconnectHandler(event);
}

// --- record operations ---

QByteArray SamsungATConnection::mobexProperty(int property)
{
    switch (property) {
    case 0:
        return QByteArrayLiteral("m-obex/contacts/");
    case 1:
        return QByteArrayLiteral("m-obex/calendar/");
    default:
        return {};
    }
}

QByteArray SamsungATConnection::typeText(int property, const char* word)
{
    // An unknown type must stay empty instead of becoming a bare word, since sendGet and sendPut
    // recognise it by the empty text. Type 0 with "count" gives "m-obex/contacts/count"; type 2
    // gives an empty array and ends as kNoObjectPath.
    const QByteArray path = mobexProperty(property);
    return path.isEmpty() ? QByteArray() : path + word;
}

QByteArray SamsungATConnection::indexParams(uint8_t subType, uint16_t index)
{
    QByteArray params;
    // The index goes high byte first: subType 1 and index 300 (0x012C) give the bytes 01 01 2C.
    params.append(char(subType)).append(char(index >> 8)).append(char(index & 0xFF));
    return params;
}

int SamsungATConnection::checkReady() const
{
    // Cancellation is tested first, so a cancelled connection reports kCancelled even when its
    // transport is closed as well.
    if (_canceled)
        return kCancelled;
    if (!_obexSession || !_obexSession->hasOpenTransportConnection())
        return links::kErrNotConnected;
    return 0;
}

QByteArray SamsungATConnection::requestHeaders(const QByteArray& type, const QByteArray& appParams,
                                               bool withParams) const
{
    QByteArray headers;
    // OBEX requires the connection ID to be the first header of a request, so keep it ahead of the
    // others.
    addConnectionID(headers);
    obex::addTypeHeader(headers, type);
    if (withParams)
        obex::addApplicationParameterHeader(headers, appParams);
    return headers;
}

int SamsungATConnection::sendGet(const std::shared_ptr<ObjectPushCommand>& command, const QByteArray& type,
                                 const QByteArray& params, bool withParams)
{
    // Both checks come before any state changes, so a request refused here leaves no remembered
    // command or stored headers.
    if (type.isEmpty())
        return kNoObjectPath;
    if (const int status = checkReady(); status != 0)
        return status;
    const QByteArray headers = requestHeaders(type, params, withParams);
    setGetHeader(headers);
    // The command is registered before sending, so it is known when the answer comes. If the send
    // fails, the headers and the command are taken back below.
    rememberCommand(command);
    _expectedAmountOfData = 0;
    logRequest(QStringLiteral("[%1] Get %2 (%3)")
                   .arg(className(), QString::fromLatin1(type), QString::fromLatin1(params.toHex(' '))));
    const int status = _obexSession->OBEXGet(true, headers.constData(), int(headers.size()), eventHandler(),
                                             command->asVariant());
    if (status != 0) {
        _getHeaders.clear();
        removeCommand(command, status, false);
    }
    return status;
}

int SamsungATConnection::sendPut(const std::shared_ptr<ObjectPushCommand>& command, const QByteArray& type,
                                 const QByteArray& params, bool withBody)
{
    if (type.isEmpty())
        return kNoObjectPath;
    if (const int status = checkReady(); status != 0)
        return status;
    QByteArray headers = requestHeaders(type, params, true);
    const QByteArray& data = command->dataToSend();
    // The length header announces the whole record, even when the body is sent in several chunks.
    // A delete has no body and gets no such header.
    if (withBody)
        obex::addLengthHeader(headers, uint32_t(data.size()));
    setPutHeader(headers);
    rememberCommand(command);
    _expectedAmountOfData = 0;
    logRequest(QStringLiteral("[%1] Put %2 (%3), %4 bytes")
                   .arg(className(), QString::fromLatin1(type), QString::fromLatin1(params.toHex(' ')))
                   .arg(withBody ? data.size() : 0));
    int status = 0;
    // An empty record takes this path too: it goes out without body data, but with a length header
    // of 0 when withBody is set.
    if (!withBody || data.isEmpty()) {
        status = _obexSession->OBEXPut(true, headers.constData(), int(headers.size()), nullptr, 0, eventHandler(),
                                       command->asVariant());
    } else {
        // The first chunk takes what the packet leaves beside these headers.
        bool done = false;
        status = sendPutChunk(command, INT_MAX, headers, &done);
    }
    if (status != 0) {
        _putHeaders.clear();
        removeCommand(command, status, false);
    }
    return status;
}

int SamsungATConnection::requestPropertyCount(const std::shared_ptr<ObjectPushCommand>& command, int property,
                                              uint8_t subType)
{
    return sendGet(command, propertyMobexCount(property), QByteArray(1, char(subType)), true);
}

int SamsungATConnection::requestPropertyInfo(const std::shared_ptr<ObjectPushCommand>& command, int property,
                                             const QByteArray& appParams)
{
    // Tests for null, not for empty: a non-null array of length 0 still sends an App-Parameters
    // header, while a default-constructed QByteArray sends none.
    return sendGet(command, propertyMobexInfo(property), appParams, !appParams.isNull());
}

int SamsungATConnection::requestPropertyLoad(const std::shared_ptr<ObjectPushCommand>& command, uint16_t index,
                                             int property, uint8_t subType)
{
    return sendGet(command, propertyMobexLoad(property), indexParams(subType, index), true);
}

int SamsungATConnection::requestPropertyRead(const std::shared_ptr<ObjectPushCommand>& command, uint16_t index,
                                             int property, uint8_t subType)
{
    return sendGet(command, propertyMobexRead(property), indexParams(subType, index), true);
}

int SamsungATConnection::sendPropertyDelete(const std::shared_ptr<ObjectPushCommand>& command, uint16_t index,
                                            int property, uint8_t subType)
{
    // The whole 16-bit index: record 300 is not record 44.
    return sendPut(command, propertyMobexDelete(property), indexParams(subType, index), false);
}

int SamsungATConnection::sendPropertyReplace(const std::shared_ptr<ObjectPushCommand>& command, uint16_t index,
                                             int property, uint8_t subType)
{
    return sendPut(command, propertyMobexWrite(property), indexParams(subType, index), true);
}

int SamsungATConnection::sendPropertyAdd(const std::shared_ptr<ObjectPushCommand>& command, int property,
                                         uint8_t subType)
{
    // A new record has no index yet, so the parameters are the subType byte alone, where a replace
    // sends three bytes.
    return sendPut(command, propertyMobexCreate(property), QByteArray(1, char(subType)), true);
}
