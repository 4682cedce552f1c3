/*
 * Holds a job back until the device has opened the service the job names. readyToExecute requests
 * the service and answers false while the open runs; openConnectionFinished stores the result and
 * wakes the pipe for another poll; startAction then goes on or returns the open's error.
 * _openError carries this state from step to step, and _openDeviceCallback tells which completion
 * the job is waiting for.
 */
#include "phonejobs/ActionRequestService.h"

#include "foundation/NamedLog.h"
#include "jobs/JobCodes.h"
#include "jobs/QVActionPipe.h"
#include "phone/MFDevice.h"
#include "phonejobs/PhoneJobCodes.h"
#include "phonejobs/PhoneJobNames.h"

ActionRequestService::ActionRequestService(const QString& serviceName, std::shared_ptr<QVActionNotify> notify,
                                           QVariant userInfo)
    : ActionDeviceCallback(std::move(notify), std::move(userInfo))
    , _serviceName(serviceName)
    , _openError(phonejobcodes::kOpenNotRequested)
{
}

ActionRequestService::~ActionRequestService()
{
    // The device may still hold a pending callback after the job is gone, so the callback is told
    // that its sender is dying.
    if (_openDeviceCallback)
        _openDeviceCallback->senderIsDying();
}

std::shared_ptr<ActionRequestService> ActionRequestService::initActionRequestService(
    const QString& serviceName, std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    // Only this factory checks the name; the constructor takes an empty one as it is.
    if (serviceName.isEmpty())
        return nullptr;
    return std::make_shared<ActionRequestService>(serviceName, std::move(notify), std::move(userInfo));
}

QString ActionRequestService::description() const
{
    return phonejobnames::kActionRequestServiceFormat.arg(_serviceName, hashText());
}

void ActionRequestService::openConnectionFinished(QVDeviceCallback& callback)
{
    if (&callback != _openDeviceCallback.get()) {
        _openError = phonejobcodes::kIOReturnAborted;
        return;
    }
    // Holds the job until this method returns, since ending it may release the last other
    // reference.
    auto keepAlive = selfAction();
    _openError = callback.returnStatus();
    QVLOG(qvlog::kXT, phonejobnames::kOpenFinishedLogFormat.arg(_openError));
    // Dropped only after the status was read: callback refers to this same object, which the reset
    // may free.
    _openDeviceCallback.reset();
    // A service that opens again means the phone is there again, unless its
    // line is known to be gone.
    if (MFDevice* device = _openError == 0 ? getActionDevice() : nullptr)
        device->confirmPhoneAfterSuccess();
    auto pipe = privateActionData();
    // A job cancelled along with its pipe ends here. Otherwise the pipe is woken even after a
    // failed open, because startAction is what hands out the error.
    if (isCancelled() && pipe && pipe->isPipeCanceld())
        endAction(jobcodes::kCancelled);
    else
        wakePipeAfter(0.0);
}

bool ActionRequestService::readyToExecute()
{
    // A call arriving while an outer one still runs gets false, so the service is not requested
    // twice. Each way out below has to clear the flag again, or the job would never become ready.
    if (_checkingReadyToExecute)
        return false;
    _checkingReadyToExecute = true;
    if (!ActionDeviceCallback::readyToExecute()) {
        _checkingReadyToExecute = false;
        return false;
    }
    MFDevice* device = getActionDevice();
    // Without a device nothing is requested and the state stays kOpenNotRequested, which lets the
    // job start and fail with that code.
    if (_openError == phonejobcodes::kOpenNotRequested && device) {
        auto callback = callbackTo(&ActionRequestService::openConnectionFinished);
        QVLOG(qvlog::kXT, phonejobnames::kRequestServiceLogFormat.arg(_serviceName).arg(
                              reinterpret_cast<quintptr>(callback.get()), 0, 16));
        // The open may answer before requestService returns (a transport
        // that fails at once): the completion must find itself pending then.
        _openDeviceCallback = callback;
        _openError = links::kIOReturnBusy;
        const int answer = device->requestService(_serviceName, callback);
        // For other answers the request is taken back and the state returns to not requested, so
        // that a later poll can ask again. The callback may already be gone if the completion ran
        // inside requestService.
        if (answer != MFDevice::kServiceAlreadyOpen && answer != MFDevice::kServiceOpening) {
            if (_openDeviceCallback)
                _openDeviceCallback->senderIsDying();
            _openDeviceCallback.reset();
            _openError = phonejobcodes::kOpenNotRequested;
        }
        switch (answer) {
        case MFDevice::kServiceExclusive:
            // Held by someone else: asked again at the next poll.
            _checkingReadyToExecute = false;
            return false;
        case MFDevice::kServiceAlreadyOpen:
        case MFDevice::kServiceOpening:
            // Pending, or already answered (then _openError holds the answer).
            break;
        default:
            // Nothing opens: the job ends here and leaves its pipe without a
            // start, so its requester hears of one end only.
            _openError = answer == MFDevice::kServiceNoSerialDevice ? phonejobcodes::kOpenNoSerialDevice
                                                                     : phonejobcodes::kOpenUnavailable;
            _checkingReadyToExecute = false;
            endAction(links::kIOReturnError);
            return false;
        }
    }
    _checkingReadyToExecute = false;
    // Also true after a failed open: busy gives false, while 0 and an error both let the pipe
    // start the job.
    return _openError != links::kIOReturnBusy;
}

int ActionRequestService::startAction()
{
    // Subclasses that start through here get the open's error as a nonzero result and must not go
    // on to use the connection.
    if (_openError != 0) {
        _inCheckToExecuteProcess = false;
        return _openError;
    }
    return ActionDeviceCallback::startAction();
}

QString ActionRequestService::actionType() const
{
    return _serviceName;
}

void ActionRequestService::resetActionForStartAfterSuspend()
{
    ActionDeviceCallback::resetActionForStartAfterSuspend();
    // The result from before the suspend no longer counts; the next readyToExecute requests the
    // service afresh.
    _openError = phonejobcodes::kOpenNotRequested;
}
