/*
 * Opens and closes the LG application port by queueing command dictionaries on the engine. Each
 * dictionary names a selector that the constructor tied to prepareStage2 or disconnectStage2, and
 * the signal it carries tells that method which step was answered. A failed step is handed back at
 * once, while a good one ends the job only when it carries the last signal of its sequence. Frames
 * share one running sequence counter, which opening the port does not reset.
 */
#include "kestrova/vendors/SLTCommDeviceLgSmsExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgNames.h"
#include "platform/RunLoop.h"

using namespace kestrova::core;
using namespace kestrova::lg;

namespace {
const QString kClosedAction = QStringLiteral("lgPortClosed");

// Gives null when the dictionary holds no stage, so callers can test the pointer.
SLTInvocationPtr stageOf(const QVariantMap& info)
{
    const QVariant value = info.value(key(kSLTCommDeviceCommandInfo));
    return value.canConvert<SLTInvocationPtr>() ? value.value<SLTInvocationPtr>() : nullptr;
}
} // namespace

const QByteArray SLTCommDeviceLgSmsExt::kObexConnectFrame =
    QByteArray::fromHex("0080001011004000" "4A00094C696E757800");

SLTCommDeviceLgSmsExt::SLTCommDeviceLgSmsExt(SLTCommDevice& engine)
    : _engine(engine)
{
    // The selector texts must match those put into the commands, since they are what leads an
    // answer back here.
    _engine.registerCommandCallback(QLatin1String(kPrepareStage), [this](const QVariantMap& r) { prepareStage2(r); });
    _engine.registerCommandCallback(QLatin1String(kDisconnectStage),
                                    [this](const QVariantMap& r) { disconnectStage2(r); });
}

SLTCommDeviceLgSmsExt::~SLTCommDeviceLgSmsExt()
{
    // The delayed answer of disconnectStage2 captures this object, so it must not run after
    // destruction.
    platform::runloop::cancelPreviousPerformRequests(this);
}

// Tests that the key is present, not its value: an empty result still counts as an answer.
bool SLTCommDeviceLgSmsExt::hasResult(const QVariantMap& result)
{
    return result.contains(key(kSLTCommDeviceCommandQueueCommandResult));
}

QByteArray SLTCommDeviceLgSmsExt::unescapedReply(const QVariantMap& result)
{
    return removeQuotedFFValuesFromData(result.value(key(kSLTCommDeviceCommandQueueCommandRawResult)).toByteArray());
}

// Pass the frame unescaped unless raw is set; escaping it beforehand would double the quoting.
QVariantMap SLTCommDeviceLgSmsExt::makeFrameCommand(const SLTInvocationPtr& stage, const char* selector,
                                                    const char* signal, const QByteArray& frame, int requestedState,
                                                    bool raw) const
{
    return {{key(kSLTCommandQueueCommDeviceCallbackSelString), QLatin1String(selector)},
            {key(kSLTCommDeviceCommandInfo), QVariant::fromValue(stage)},
            {key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(signal)},
            {key(kSLTCommDeviceCommandQueueValueRequestedState), requestedState},
            {key(kSLTStateMachineHexCommandData), raw ? frame : quoteFFValuesInData(frame)}};
}

quint16 SLTCommDeviceLgSmsExt::getMaxObexPacketLengthFrom(const QByteArray& data)
{
    if (data.size() < 7)
        return 0;
    // The casts to quint8 stop a byte of 0x80 or more from being sign-extended. Bytes 0x40 0x00
    // give 16384.
    return quint16((quint8(data[5]) << 8) | quint8(data[6]));
}

void SLTCommDeviceLgSmsExt::armPortClose()
{
    _engine.commandQueue().machine().setPortCloseSequence(portCloseOnLine(_engine.family()));
}

void SLTCommDeviceLgSmsExt::lgViewtyPrepare(const SLTInvocationPtr& stage)
{
    _doAbort = false;
    armPortClose();
    QList<QVariantMap> commands;
    // Both branches put one opening command ahead of the two frames; the "lg2" one goes out raw,
    // the other asks for a state and carries no frame.
    if (_engine.family() == QLatin1String("lg2")) {
        commands.append(makeFrameCommand(stage, kPrepareStage, kObexConnectSignal, kObexConnectFrame, kStateSendFrame,
                                         true));
    } else {
        commands.append({{key(kSLTCommandQueueCommDeviceCallbackSelString), QLatin1String(kPrepareStage)},
                         {key(kSLTCommDeviceCommandInfo), QVariant::fromValue(stage)},
                         {key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(kInitSignal)},
                         {key(kSLTCommDeviceCommandQueueValueRequestedState), kStateOpenPort}});
    }
    // The counter moves as the frames are built, so this one and the next get consecutive numbers
    // in queue order.
    commands.append(makeFrameCommand(stage, kPrepareStage, kInitSignal,
                                     frame(kPortService, kPortInit, nextPackageCount(), QByteArray(1, '\0'))));
    // Must stay last: its signal is the one that completes the stage.
    commands.append(makeFrameCommand(stage, kPrepareStage, kSLTCommDeviceLgApplicationPortOpen,
                                     frame(kPortService, kPortOpen, nextPackageCount())));
    _engine.addCommands(commands);
}

void SLTCommDeviceLgSmsExt::prepareStage2(const QVariantMap& result)
{
    // Comes before the result check, so a failed answer reports progress too.
    _engine.returnProgressforCommandRequest(result, 1, 10000);
    if (!hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QString signal = result.value(key(kSLTCommDeviceCommandCallbackSignal)).toString();
    // Stores the packet length for later operations and waits on; a short answer stores 0.
    if (signal == QLatin1String(kObexConnectSignal)) {
        _maxObexPacketLength =
            getMaxObexPacketLengthFrom(result.value(key(kSLTCommDeviceCommandQueueCommandRawResult)).toByteArray());
        return;
    }
    if (signal != QLatin1String(kSLTCommDeviceLgApplicationPortOpen))
        return;
    // Works on a copy in which the raw answer replaces the queue's own result.
    QVariantMap open = result;
    open.insert(key(kSLTCommDeviceCommandQueueCommandResult), result.value(key(kSLTCommDeviceCommandQueueCommandRawResult)));
    _engine.returnOkResultforCommandRequest(open);
}

void SLTCommDeviceLgSmsExt::lgViewtyDisconnectRequest(const SLTInvocationPtr& stage)
{
    const QByteArray close = frame(kPortService, kPortClose, nextPackageCount());
    if (_engine.type() == kDeviceTypeBluetooth) {
        _engine.addCommand(makeFrameCommand(stage, kDisconnectStage, kSLTCommDeviceLgApplicationPortClosed, close));
        return;
    }
    // Built like a frame command and then stripped of its data, so the state has nothing to send.
    QVariantMap wait2 = makeFrameCommand(stage, kDisconnectStage, kSerialCloseSignal, QByteArray(), kStateWaitTwoSeconds);
    wait2.remove(key(kSLTStateMachineHexCommandData));
    QVariantMap wait3 = wait2;
    // The closed signal sits on the last wait, so the serial job is not reported done before both
    // waits are over.
    wait3.insert(key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(kSLTCommDeviceLgApplicationPortClosed));
    wait3.insert(key(kSLTCommDeviceCommandQueueValueRequestedState), kStateWaitThreeSeconds);
    _engine.addCommands({makeFrameCommand(stage, kDisconnectStage, kSerialCloseSignal, close), wait2, wait3});
}

void SLTCommDeviceLgSmsExt::disconnectStage2(const QVariantMap& result)
{
    const QString signal = result.value(key(kSLTCommDeviceCommandCallbackSignal)).toString();
    if (!hasResult(result)) {
        // A close that fails still ends the job: the caller hears of it.
        kestrova::kitLogWith([&] { return QStringLiteral("LG port close failed at %1").arg(signal); });
        _engine.returnResultforCommandRequest(result);
        return;
    }
    if (signal != QLatin1String(kSLTCommDeviceLgApplicationPortClosed))
        return;
    _engine.close();
    // The result is captured by value because it is used after this call has returned.
    platform::runloop::performAfterDelay(this, kClosedAction, 0, [this, result] {
        if (stageOf(result))
            _engine.returnOkResultforCommandRequest(result);
    });
}
