/*
 * Carries the switch from AT commands to OBEX over one serial channel, and can keep that channel
 * alive from one layer to the next. Opening takes up a channel parked in a process-wide slot or
 * creates a new one, then goes on to the SyncML initialisation from a delayed step. AT text and
 * OBEX packets afterwards share that channel. Closing parks the channel or really closes it,
 * depending on the settings. Deferred steps hold a plain pointer to the layer, so its destruction
 * has to cut them off.
 */
#include "links/CommonObexATSwitchTransportLayer.h"

#include "foundation/NamedLog.h"
#include "links/LinkCodes.h"
#include "links/QVEmbeddedCallback.h"
#include "links/SerialATChannel.h"
#include "platform/RunLoop.h"

#include <utility>

namespace {
// The reference lets callers exchange the slot's content in place, so ownership moves in one step.
std::unique_ptr<SerialATChannel>& parkedSlot()
{
    static std::unique_ptr<SerialATChannel> slot;
    return slot;
}

// Takes ownership: the channel object is destroyed on return, once the close has been requested.
// Null is accepted, so callers can pass on an empty slot unchecked.
void hangUpAndClose(std::unique_ptr<SerialATChannel> channel)
{
    if (!channel)
        return;
    channel->hangup();
    channel->closeChannelNotWaiting();
}
} // namespace

void freeParkedChannel()
{
    if (!parkedSlot())
        return;
    QVLogWith(qvlog::kConn, [] { return QStringLiteral("--- freeParkedChannel ---"); });
    // The slot is emptied before the hang-up starts, so code running during it already sees no
    // parked channel.
    hangUpAndClose(std::exchange(parkedSlot(), nullptr));
}

// The pointer is only borrowed. It must not be kept, since freeing, replacing or taking up the
// parked channel ends the slot's ownership.
SerialATChannel* parkedChannel()
{
    return parkedSlot().get();
}

CommonObexATSwitchTransportLayer::CommonObexATSwitchTransportLayer(MFDevice* device, ObexSwitchSettings settings,
                                                                   const QVariantMap& connectionDict,
                                                                   const QString& connType, bool asServer)
    : ObexATSwitchTransportLayer(device, std::move(settings), asServer)
    , _connDict(connectionDict)
    , _connType(connType)
    , _channelFactory(CommonSerialConnection::currentDefaultChannelFactory())
{
}

CommonObexATSwitchTransportLayer::~CommonObexATSwitchTransportLayer()
{
    // Steps still alive captured this layer, so they are told that their sender is going away.
    // Those already released have expired and are skipped.
    for (const auto& step : _steps) {
        if (auto callback = step.lock())
            callback->senderIsDying();
    }
    // Delayed initialisations also captured this layer and would otherwise run on a destroyed
    // object.
    platform::runloop::cancelPreviousPerformRequests(this);
    if (_serialChannel)
        _serialChannel->setDelegate(nullptr);
}

QString CommonObexATSwitchTransportLayer::className() const
{
    return QStringLiteral("CommonObexATSwitchTransportLayer");
}

bool CommonObexATSwitchTransportLayer::hasValidSession() const
{
    return ObexATSwitchTransportLayer::hasValidSession() && hasOpenTransportConnection();
}

void CommonObexATSwitchTransportLayer::closeSession()
{
    if (hasOpenTransportConnection())
        _serialChannel->closeChannelBlocking();
}

bool CommonObexATSwitchTransportLayer::hasOpenTransportConnection() const
{
    return _serialChannel && _serialChannel->hasOpenTransportConnection();
}

void CommonObexATSwitchTransportLayer::rfcommChannelClosed()
{
    QVLogNoTime(QLatin1String(qvlog::kXT), QStringLiteral("--- [CommonObexATSwitchTransportLayer rfcommChannelClosed] ---"));
    // The member is cleared before the callback runs, so it finishes once even if the channel
    // reports its closing again, and the callback may lead to a new one being stored.
    if (auto callback = std::exchange(_tempCallback, nullptr))
        callback->finishWithResult(0, QVariant());
}

// Returns 0 when the opening is under way, with the outcome following through the callback; any
// other value means that it did not start. A parked channel is reused only if this layer has none,
// the settings allow parking and the device is the same.
int CommonObexATSwitchTransportLayer::openTransportLayer(const std::shared_ptr<QVDeviceCallback>& callback)
{
    SerialATChannel* parked = parkedSlot().get();
    if (!_serialChannel && parked && _settings.parksChannel() && parked->mfDevice() == _mfDevice) {
        // Taking the channel up empties the slot: one owner at a time.
        _serialChannel = std::exchange(parkedSlot(), nullptr);
        _serialChannel->setDelegate(this);
        QVLogWith(qvlog::kConn, [] { return QString::fromUtf8(kReusingParked); });
        const bool stillObex = _serialChannel->modeObex();
        // Even with no delay, the work runs from the run loop, so the caller has its 0 back before
        // the callback can finish. A channel still in OBEX mode needs no new initialisation.
        platform::runloop::performAfterDelay(this, QStringLiteral("reuseParked"), 0, [this, stillObex, callback] {
            if (stillObex)
                noteSyncMLSwitch(callback);
            else
                initializeSerialChannelForSyncML(callback);
        });
        return 0;
    }
    if (!_serialChannel) {
        QVLogWith(qvlog::kConn, [] { return QStringLiteral("+++ Creating Channel +++"); });
        const bool usb = _connType == QLatin1String(CommonSerialConnection::kConnTypeUSBSerial);
        _serialChannel = CommonSerialConnection::makeSerialChannel(_channelFactory, _connType, _connDict, false,
                                                                   _mfDevice, this, _settings.phoneTraits());
        if (!_serialChannel)
            return usb ? links::kIOReturnNoDevice : links::kIOReturnUnsupported;
    }
    auto step = QVEmbeddedCallback::embeddedObject(
        this, [this](QVDeviceCallback& c) { openConnectionInitForSyncML(c); }, {}, QVariant(), callback);
    step->setDescriptionNames(className(), QStringLiteral("openConnectionInitForSyncML:"));
    // Dropping expired entries at each open keeps the list from growing over repeated opens.
    std::erase_if(_steps, [](const std::weak_ptr<QVDeviceCallback>& s) { return s.expired(); });
    _steps.push_back(step);
    if (!_serialChannel->hasConnection()) {
        QVLogWith(qvlog::kConn,
                  [&] { return QStringLiteral("[%1 openTransportLayer] will openConnection").arg(className()); });
        // Set only for a freshly opened connection, this permits one port close and retry if the
        // first command stays unanswered.
        _portCloseDue = true;
        const int status = _serialChannel->openConnection(step);
        if (status != 0)
            step->senderIsDying();
        return status;
    }
    QVLogWith(qvlog::kConn,
              [] { return QStringLiteral("#### --- #### We try to open a serial channel which is already open!"); });
    step->senderIsDying();
    return links::kIOReturnExclusiveAccess;
}

void CommonObexATSwitchTransportLayer::openConnectionInitForSyncML(QVDeviceCallback& callback)
{
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("*** [%1 openConnectionInitForSyncML] status %2 ***")
            .arg(className())
            .arg(callback.returnStatus());
    });
    // The cast relies on this method being bound only to the embedded step made in
    // openTransportLayer. The caller's callback is taken out here because the delayed call
    // outlives this step.
    auto higher = static_cast<QVEmbeddedCallback&>(callback).getHigherCallback();
    // A channel that did not open makes the switch fail, which ends the caller's callback.
    platform::runloop::performAfterDelay(this, QStringLiteral("initializeSerialChannelForSyncML"), kSwitchDelay,
                                         [this, higher] { initializeSerialChannelForSyncML(higher); });
}

// Needs a channel, which closeTransportLayer has checked. The delegate is cleared because the
// parked channel may outlive this layer. Afterwards the layer owns none, so its next open can take
// the parked one up again.
int CommonObexATSwitchTransportLayer::parkSerialChannel(const std::shared_ptr<QVDeviceCallback>& callback)
{
    QVLogWith(qvlog::kConn, [] { return QStringLiteral("*** Parked Serial Channel ***"); });
    _serialChannel->hangup();
    _serialChannel->setDelegate(nullptr);
    // One slot: a channel parked before is hung up and closed, not leaked open.
    hangUpAndClose(std::exchange(parkedSlot(), std::move(_serialChannel)));
    _modeObex = false;
    if (callback)
        callback->finishSuccessfullyInMainThread(QVariant());
    return 0;
}

int CommonObexATSwitchTransportLayer::closeTransportLayer(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // Both flags fall before the close begins, so the session already counts as invalid while the
    // channel is still closing.
    _hasConnection = false;
    _hasValidSession = false;
    if (!hasOpenTransportConnection()) {
        if (callback)
            callback->finishSuccessfullyInMainThread(QVariant());
        return 0;
    }
    if (_settings.parksChannel())
        return parkSerialChannel(callback);
    return _serialChannel->closeChannelWithCallback(callback);
}

bool CommonObexATSwitchTransportLayer::sendData(const char* bytes, int length)
{
    if (!hasOpenTransportConnection())
        return false;
    return _serialChannel->sendDataAtSendTime(bytes, length);
}

bool CommonObexATSwitchTransportLayer::sendDataAndWait(const QString& text, int passes)
{
    // The second attempt runs only if the first got no answer, so with passes = 5 the wait can
    // cover two rounds of 5 passes plus the pause. If both fail, the channel is closed.
    if (hasOpenTransportConnection()
        && (_serialChannel->sendDataAndWait(text, passes) || answeredAfterPortClose(text, passes))) {
        _portCloseDue = false;
        return true;
    }
    closeSession();
    return false;
}

bool CommonObexATSwitchTransportLayer::answeredAfterPortClose(const QString& text, int passes)
{
    const QByteArray& close = _settings.portCloseSequence;
    // The exchange clears the flag whatever happens next, so a connection gets at most one such
    // retry.
    if (!std::exchange(_portCloseDue, false) || close.isEmpty() || !hasOpenTransportConnection())
        return false;
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 sendDataAndWait] no answer on the new channel: closing the phone's application "
                              "port and asking again")
            .arg(className());
    });
    if (!_serialChannel->sendDataAtSendTime(close.constData(), int(close.size())))
        return false;
    // Running the loop instead of sleeping lets the port's reply arrive, so that the reset below
    // can discard it.
    platform::runloop::runFor(kPortClosePause);
    // The port's answer to its close is no answer to the command.
    _serialChannel->resetBuffer();
    return _serialChannel->sendDataAndWait(text, passes);
}

bool CommonObexATSwitchTransportLayer::dataAvail() const
{
    return _serialChannel && _serialChannel->dataAvail();
}

QString CommonObexATSwitchTransportLayer::buffer() const
{
    return _serialChannel ? _serialChannel->buffer() : QString();
}

const char* CommonObexATSwitchTransportLayer::commBuffer() const
{
    return _serialChannel ? _serialChannel->commBuffer() : nullptr;
}

uint32_t CommonObexATSwitchTransportLayer::currentBuffIndex() const
{
    return _serialChannel ? _serialChannel->currentBuffIndex() : 0;
}

void CommonObexATSwitchTransportLayer::setObexMode(bool on)
{
    ObexATSwitchTransportLayer::setObexMode(on);
    if (_serialChannel)
        _serialChannel->setObexMode(on);
}

bool CommonObexATSwitchTransportLayer::sendObexData(const char* bytes, int length)
{
    if (bytes && length > 0)
        _sentCommand = uint8_t(bytes[0]);
    // The command byte is recorded before this check, so it changes even when nothing is sent. The
    // unsigned cast keeps high opcodes intact: 0x80 is stored as 128, not -128.
    if (!hasOpenTransportConnection())
        return false;
    return _serialChannel->sendObexData(bytes, length);
}

bool CommonObexATSwitchTransportLayer::waitForObexAnswer(int passes)
{
    return _serialChannel && _serialChannel->waitForObexAnswer(passes);
}

bool CommonObexATSwitchTransportLayer::waitForOkErrorConnect(int passes, bool* resultGood)
{
    if (!_serialChannel) {
        if (resultGood)
            *resultGood = false;
        return false;
    }
    return _serialChannel->waitForOkErrorConnect(passes, resultGood);
}

// The return value tells whether an answer came, resultGood whether it was a good one. An ERROR
// therefore gives true with *resultGood false, while a time-out gives false for both.
bool CommonObexATSwitchTransportLayer::waitForOkOrError(int passes, bool* resultGood)
{
    if (resultGood)
        *resultGood = false;
    if (!_serialChannel || !_serialChannel->waitForOkOrError(passes))
        return false;
    if (resultGood) {
        bool good = true;
        *resultGood = _serialChannel->hasOkError(&good) && good;
    }
    return true;
}

QString CommonObexATSwitchIrMCTransportLayer::className() const
{
    return QStringLiteral("CommonObexATSwitchIrMCTransportLayer");
}
