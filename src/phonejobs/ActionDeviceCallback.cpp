/*
 * Prepares a job's phone link, runs the job with a completion object and turns that object's
 * finish into the job's end. The pipe calls readyToExecute until it agrees; meanwhile other
 * connections are closed one at a time, each finish waking the pipe for another check. startAction
 * then makes a fresh completion object that subclasses hand to their requests. Callbacks are
 * recognised by address, so one left from an earlier run cannot end the present one.
 */
#include "phonejobs/ActionDeviceCallback.h"

#include "jobs/JobCodes.h"
#include "jobs/QVActionPipe.h"
#include "phone/MFDevice.h"
#include "phonejobs/PhoneJobNames.h"
#include "platform/Localization.h"

#include <typeinfo>

ActionDeviceCallback::ActionDeviceCallback() = default;

ActionDeviceCallback::ActionDeviceCallback(std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
    : QVAction(std::move(notify), std::move(userInfo))
{
}

ActionDeviceCallback::~ActionDeviceCallback()
{
    // Connections may still hold these objects, so both are told that the job is going before its
    // memory is released.
    dropDeviceCallback();
    if (_closeCallback)
        _closeCallback->senderIsDying();
}

QString ActionDeviceCallback::hashText() const
{
    return QString::number(reinterpret_cast<quintptr>(this), 16);
}

QString ActionDeviceCallback::description() const
{
    return phonejobnames::kActionDeviceCallbackFormat.arg(hashText());
}

int ActionDeviceCallback::priority() const
{
    return _inCheckToExecuteProcess ? 0 : QVAction::priority();
}

bool ActionDeviceCallback::isEqual(const QVAction& other) const
{
    // No job class shares its description with a class of another kind, so
    // the same class stands for "a kind of the other's class".
    return typeid(*this) == typeid(other) && isEqualToAction(other);
}

// The default description contains the object's address, so two live jobs differ unless a subclass
// describes its work instead. Two deletes of the same path, for example, give the same text and
// count as equal.
bool ActionDeviceCallback::isEqualToAction(const QVAction& other) const
{
    return description() == other.description();
}

void ActionDeviceCallback::setActionDevice(MFDevice* device, const std::shared_ptr<QVActionPipe>& pipe,
                                           unsigned jobIndex)
{
    QVAction::setActionDevice(device, pipe, jobIndex);
    // The list was made from the previous pipe's group, so a new posting has to collect it again.
    _closeChannels.reset();
}

void ActionDeviceCallback::closeOldConnectionFinished(QVDeviceCallback& callback)
{
    MFDevice* device = getActionDevice();
    // The pause applies to a late close too, because the device has closed a connection whether or
    // not this job still waits for it.
    if (device)
        device->waitForTime(device->pauseAfterNormalClose());
    // A close from before a suspension does not end the close of now.
    if (&callback == _closeCallback.get()) {
        _closeCallback.reset();
        _inCloseAction = false;
        wakePipeAfter(device ? device->delayUntilTime() : 0.0);
    }
}

void ActionDeviceCallback::wakePipeAfter(double seconds) const
{
    if (auto pipe = privateActionData())
        pipe->wakeAfter(seconds);
}

bool ActionDeviceCallback::isSameActionType(const QString& type) const
{
    return type == actionType();
}

bool ActionDeviceCallback::isInOpenProgress() const
{
    return _inCheckToExecuteProcess;
}

bool ActionDeviceCallback::readyToExecute()
{
    _inCheckToExecuteProcess = true;
    // A cancelled job reports ready so that startAction can return kCancelled. While a close is
    // running it keeps waiting for that close instead.
    if (isCancelled() && !_inCloseAction)
        return true;
    MFDevice* device = getActionDevice();
    if (!device)
        return QVAction::readyToExecute();
    if (device->delayUntilTime() > 0) {
        // Started as the device's pause ends, not at a later poll.
        wakePipeAfter(device->delayUntilTime());
        return false;
    }
    if (!_closeChannels) {
        auto pipe = privateActionData();
        _closeChannels = pipe ? pipe->actionTypesToClose() : QStringList();
    }
    // Types are taken from the back. With the list A, B and both open, B's close is requested and
    // B removed, the loop stops and the check answers false; after B's finish and the pause, A is
    // treated the same way. An empty list with no close running lets the base decide.
    while (!_closeChannels->isEmpty() && !_inCloseAction) {
        const QString type = _closeChannels->last();
        if (!isSameActionType(type) && device->hasService(type) && device->isConnectionOpen(type)) {
            // Returning before removeLast keeps this type in the list, so the next check examines
            // it again once it has finished opening.
            if (device->isConnectionInProgress(type))
                return false;
            _inCloseAction = true;
            // Both fields are set before the request, so a finish arriving during the call is
            // recognised and clears them.
            _closeCallback = callbackTo(&ActionDeviceCallback::closeOldConnectionFinished);
            // A refused close is not retried: the type is still removed below and the loop moves
            // on to the next one.
            if (device->requestConnectionClose(type, _closeCallback) != 0) {
                _closeCallback.reset();
                _inCloseAction = false;
            }
        }
        _closeChannels->removeLast();
    }
    if (_inCloseAction)
        return false;
    return QVAction::readyToExecute();
}

int ActionDeviceCallback::startAction()
{
    _inCheckToExecuteProcess = false;
    if (isCancelled())
        return jobcodes::kCancelled;
    // A restart must not share the earlier run's object, or an old finish would end the new run.
    dropDeviceCallback();
    _deviceCallback = QVDeviceCallback::simpleObjectWithDelegate(this);
    return _deviceCallback ? 0 : jobcodes::kCannotStart;
}

void ActionDeviceCallback::endAction(int code)
{
    MFDevice* device = getActionDevice();
    if (device && !hasEnded()) {
        device->waitForTime(device->pauseAfterAnyAction());
        // The device is asked only for codes that count as failures. The answer is stored before
        // the base ends the job, so endErrorString already gives the right text during that end.
        _endedByLostPhone = jobcodes::isFailure(code) && !device->confirmPhoneAfterFailure(code);
        // A job that did its work shows the phone is there, unless its line
        // is known to be gone.
        if (code == 0)
            device->confirmPhoneAfterSuccess();
    }
    QVAction::endAction(code);
}

QString ActionDeviceCallback::endErrorString(int code) const
{
    return _endedByLostPhone ? lostPhoneErrorString() : QVAction::endErrorString(code);
}

QString ActionDeviceCallback::lostPhoneErrorString() const
{
    const QString what = displayString().trimmed();
    return what.isEmpty() ? platform::localizedString(phonejobnames::kPhoneLost)
                          : platform::localizedString(phonejobnames::kPhoneLostDuring).arg(what);
}

void ActionDeviceCallback::resetActionForStartAfterSuspend()
{
    QVAction::resetActionForStartAfterSuspend();
    _endedByLostPhone = false;
    _closeChannels.reset();
    dropDeviceCallback();
    // The old close callback is kept, so its late finish still extends the device's pause. A close
    // begun by the new run replaces it, and the old one then no longer matches.
    _inCloseAction = false;
}

bool ActionDeviceCallback::qvDeviceCallbackProgress(QVDeviceCallback& callback)
{
    if (&callback != _deviceCallback.get())
        return false;
    // The sense is inverted: processAction answers false when the job should stop, and that
    // reaches the caller as true.
    return !processAction(callback.prozDone());
}

void ActionDeviceCallback::qvDeviceCallbackFinished(QVDeviceCallback& callback)
{
    if (&callback != _deviceCallback.get())
        return;
    endAction(callback.returnStatus());
}

void ActionDeviceCallback::dropDeviceCallback()
{
    if (_deviceCallback)
        _deviceCallback->senderIsDying();
    _deviceCallback.reset();
}
