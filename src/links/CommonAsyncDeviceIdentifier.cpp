/*
 * Identifies a phone by opening a serial connection, sending it a list of AT commands one at a
 * time and deriving maker, model, serial number and revision from the stored answers. Control runs
 * from requestATCommands() through openFinished() to processNextRequest() and requestFinished(),
 * which alternate until finishIdentification() ends the run. A single time-out timer, tagged with
 * the step it guards, watches the open, each command and the close. The requester reads the
 * results in its finish function and then calls closeAndFree(), after which the object deletes
 * itself.
 */
#include "links/CommonAsyncDeviceIdentifier.h"

#include "foundation/NamedLog.h"
#include "links/ATAnswerText.h"
#include "links/BTSerialATChannel.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"

#include <cmath>

using links::extractATAnswer;
using links::nonErrorString;

namespace {
// ATE0 turns off the echo of commands, so that an answer does not start with the command itself.
const char* const kInitString = "ATE0\r\n";
const char* const kCgmi = "AT+CGMI";
const char* const kCgmm = "AT+CGMM";
const char* const kCgmr = "AT+CGMR";
const char* const kGmr = "AT+GMR";
const char* const kCgsn = "AT+CGSN";
const char* const kGsn = "AT+GSN";
const char* const kWppn = "AT^WPPN";
const char* const kHsmm = "AT^HSMM?";
const char* const kGigasetModel = "BRUSSELS";
const char* const kGigasetMaker = "Gigaset";
const char* const kMotorola = "Motorola";
const char* const kModelMark = "MODEL=";
const char* const kImei = "IMEI";
const char* const kSerialCharacters = "0123456789ABCDEF ";
const char* const kUnknownName = "???";
const char* const kPortName = "portName";
const char* const kUSBPortName = "USB.PortName";
// Length in seconds of one wait pass in requestATCommandsSync(), and the spare time added to its
// limit.
constexpr double kSyncSlice = 0.1;
constexpr double kSyncMargin = 10.0;

// Late answers over the whole run of the program.
int lateAnswerCount = 0;

const char* timerTypeName(int type)
{
    switch (type) {
    case CommonAsyncDeviceIdentifier::Nothing: return "Nothing";
    case CommonAsyncDeviceIdentifier::OpenChannel: return "OpenChannel";
    case CommonAsyncDeviceIdentifier::SDPQuery: return "SDPQuery";
    case CommonAsyncDeviceIdentifier::ATCommand: return "ATCommand";
    case CommonAsyncDeviceIdentifier::CloseChannel: return "CloseChannel";
    default: return "???";
    }
}
} // namespace

CommonAsyncDeviceIdentifier::CommonAsyncDeviceIdentifier(MFDevice* device, const MFDeviceInfo* devInfo,
                                                         const QVariantMap& connectionDict, const QString& connType,
                                                         SerialATChannel::PhoneTraits traits)
    : CommonSerialConnection(device, devInfo, connectionDict, connType, traits)
{
    setChannelInitString(QLatin1String(kInitString));
}

CommonAsyncDeviceIdentifier::CommonAsyncDeviceIdentifier(const QVariantMap& wizDict, const QString& connType)
    : CommonSerialConnection(wizDict, connType)
{
    setChannelInitString(QLatin1String(kInitString));
}

// Makes an identifier on the heap for a phone known only by its address, or returns null for an
// empty one. The object frees itself through closeAndFree() or closeWithNotification(), so the
// caller must not delete it after either. The name is filled in when the platform knows the
// device, and deviceName() then prefers it to the model.
CommonAsyncDeviceIdentifier* CommonAsyncDeviceIdentifier::withBTDeviceString(const QString& address)
{
    if (address.isEmpty())
        return nullptr;
    auto* identifier = new CommonAsyncDeviceIdentifier(
        nullptr, nullptr, QVariantMap{{QLatin1String(BTSerialATChannel::kAddressKey), address}},
        QLatin1String(kConnTypeBluetooth));
    if (const auto device = platform::btDeviceForAddress(address))
        identifier->_deviceNameString = device->name();
    return identifier;
}

CommonAsyncDeviceIdentifier::~CommonAsyncDeviceIdentifier()
{
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("-- [%1 dealloc] device <%2>  = 0x%3")
            .arg(className(), deviceName())
            .arg(quintptr(this), 8, 16, QLatin1Char('0'));
    });
    // Callbacks still held elsewhere capture this object, so they are told before it goes. Weak
    // pointers keep this list from prolonging their lives.
    for (const auto& weak : _callbacks) {
        if (auto callback = weak.lock())
            callback->senderIsDying();
    }
}

QString CommonAsyncDeviceIdentifier::className() const
{
    return QStringLiteral("CommonAsyncDeviceIdentifier");
}

std::shared_ptr<QVDeviceCallback> CommonAsyncDeviceIdentifier::makeCallback(
    void (CommonAsyncDeviceIdentifier::*finish)(QVDeviceCallback&))
{
    auto callback = QVDeviceCallback::commandObject(
        this, [this, finish](QVDeviceCallback& c) { (this->*finish)(c); }, {});
    callback->setDescriptionNames(className(), QString());
    // Entries of callbacks that are gone are removed on each call, so a long command list does not
    // make the list grow without end.
    std::erase_if(_callbacks, [](const std::weak_ptr<QVDeviceCallback>& c) { return c.expired(); });
    _callbacks.push_back(callback);
    return callback;
}

int CommonAsyncDeviceIdentifier::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    // From here on closeAndFree() returns at once, so a direct caller can no longer rely on it to
    // schedule the delete.
    _closeRequested = true;
    QVLogWith(qvlog::kConn, [&] { return QStringLiteral("-- [%1 closeConnection]").arg(className()); });
    return CommonSerialConnection::closeConnection(callback);
}

// Ends the object's life: it closes an open transport first and deletes the object when the close
// is reported or times out. With no open transport, or when the close cannot start, the delete is
// scheduled right away. A second call does nothing.
void CommonAsyncDeviceIdentifier::closeAndFree()
{
    if (_closeRequested)
        return;
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("-- closeAndFree requested for Device '%1' = 0x%2")
            .arg(deviceName())
            .arg(quintptr(this), 8, 16, QLatin1Char('0'));
    });
    // From here on the run makes no more calls to the requester's finish function.
    _isDelegateAlive = false;
    if (hasOpenTransportConnection()) {
        const int status = closeConnection(makeCallback(&CommonAsyncDeviceIdentifier::releaseAfterClose));
        if (status == 0) {
            // The run may have ended (and stopped its timer) already.
            if (_timeOutTimer)
                stopTimeOutTimer();
            // startTimer() refuses to replace a running timer, so the one of the previous step had
            // to be stopped before this. The new timer makes sure that the object is freed even if
            // the close is never reported.
            startTimer(kCloseTimeOut, CloseChannel);
            return;
        }
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("### closeConnection returned 0x%1").arg(uint(status), 8, 16, QLatin1Char('0'));
        });
    }
    _closeRequested = true;
    freeLater();
}

void CommonAsyncDeviceIdentifier::releaseAfterClose(QVDeviceCallback&)
{
    QVLOG(qvlog::kConn, QStringLiteral("** autorelease in releaseAfterClose"));
    closeFinished();
}

// Closes and then frees the object like closeAndFree(), but sets no time-out for the close.
void CommonAsyncDeviceIdentifier::closeWithNotification()
{
    const int status = closeConnection(makeCallback(&CommonAsyncDeviceIdentifier::closeFinishedCallback));
    if (status != 0) {
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("### closeConnection returned 0x%1").arg(uint(status), 8, 16, QLatin1Char('0'));
        });
        freeLater();
    }
}

void CommonAsyncDeviceIdentifier::closeFinishedCallback(QVDeviceCallback&)
{
    QVLOG(qvlog::kConn, QStringLiteral("** autorelease in closeFinished"));
    closeFinished();
}

void CommonAsyncDeviceIdentifier::closeFinished()
{
    _closeFinished = true;
    // The timer may belong to another step or be gone already; only the close's own timer is
    // stopped here.
    if (_timerType == CloseChannel)
        stopTimeOutTimer();
    freeLater();
}

void CommonAsyncDeviceIdentifier::freeLater()
{
    // A reported close and its time-out can both lead here, and the flag lets just one delete be
    // scheduled.
    if (std::exchange(_freeScheduled, true))
        return;
    // Freed on a later pass: the caller may still be inside this object.
    platform::runloop::performOnMainThread([this] { delete this; });
}

// For a requester that goes away during a run. The next step finds the flag down and ends the run
// with kErrRequesterGone, and with no finish function left finishIdentification() closes and frees
// the object.
void CommonAsyncDeviceIdentifier::delegateIsNoLongerInterested()
{
    _isDelegateAlive = false;
    setDelegate(nullptr);
    _finishTarget = nullptr;
    _finishSelector = nullptr;
}

// Starts a run and returns before it is over. The result comes through finish, with the outcome in
// returnStatus(); the true returned here does not mean that the connection opened. The finish
// function is also called once after a successful open, so it has to check whether the run has
// ended.
bool CommonAsyncDeviceIdentifier::requestATCommands(const QStringList& commands, const void* requester,
                                                    FinishFunction finish)
{
    _finishTarget = requester;
    _finishSelector = std::move(finish);
    // Without a delegate the flag keeps the value it had before the call.
    if (delegate())
        _isDelegateAlive = true;
    _requests = commands;
    _requestCount = int(commands.size());
    // Six commands make 10 actions. The open counts as one and each answered command as one, so
    // percentDone() gives 10 after the open and 70 after the sixth answer.
    _actionsRequested = _requestCount + 4;
    _actionsHandled = 0;
    _isFinished = false;
    _responses.clear();
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("[%1 requestATCommands] begin with Device %2").arg(className(), deviceName());
    });
    const bool usb = _connType == QLatin1String(kConnTypeUSBSerial);
    // The timer has to run before the open starts, because openFinished() stops it and may be
    // called before openConnection() returns.
    startTimer(usb ? kOpenTimeOutUSB : kOpenTimeOutBluetooth, OpenChannel);
    const int status = openConnection(makeCallback(&CommonAsyncDeviceIdentifier::openFinished));
    if (status != 0) {
        stopTimeOutTimer();
        finishIdentification(status);
    }
    return true;
}

QVariantMap CommonAsyncDeviceIdentifier::requestATCommandsSync(const QStringList& commands, int* error)
{
    _syncATCommandsBusy = true;
    // The call after the open is only a progress report, so the busy flag is lowered just when the
    // commands are through, an error is set or the run has ended.
    requestATCommands(commands, this, [](CommonAsyncDeviceIdentifier& identifier) {
        if (identifier.finishedWithATCommands() || identifier.returnStatus() != 0 || identifier.isFinished())
            identifier._syncATCommandsBusy = false;
    });
    // Every step has its own time-out; the wait only bounds their sum.
    const double limit = kOpenTimeOutBluetooth + kATCommandTimeOut * (commands.size() + 1) + kSyncMargin;
    // The limit is rounded up to whole passes: 47.25 s would give 473 passes of 0.1 s.
    platform::runloop::waitUntil([this] { return !_syncATCommandsBusy; }, kSyncSlice,
                                 int(std::ceil(limit / kSyncSlice)));
    // A flag that is still up means that the wait ran out before the run ended. The answers
    // collected so far are returned in either case.
    if (error)
        *error = _syncATCommandsBusy ? links::kErrRequestTimeout : _returnStatus;
    _syncATCommandsBusy = false;
    return _responses;
}

void CommonAsyncDeviceIdentifier::openFinished(QVDeviceCallback& callback)
{
    // The open's time-out has already ended the run, and a late success must not start the
    // commands.
    if (_isFinished) {
        QVLOG(qvlog::kConn, QStringLiteral("Received Open callback which is already timed out, igore it."));
        return;
    }
    stopTimeOutTimer();
    if (callback.returnStatus() != 0) {
        finishIdentification(callback.returnStatus());
        return;
    }
    QVLogWith(qvlog::kConn, [&] { return QStringLiteral("[%1 openFinished] successfully").arg(className()); });
    ++_actionsHandled;
    if (!_isDelegateAlive) {
        finishIdentification(links::kErrRequesterGone);
        return;
    }
    displayStateInfo();
    // The finish function was just called and may have ended the run; no command may follow then.
    if (_isFinished)
        return;
    _nextRequestTimer = std::make_unique<platform::Timer>([this] { processNextRequest(); });
    _nextRequestTimer->start(kFirstRequestDelay);
}

void CommonAsyncDeviceIdentifier::processNextRequest()
{
    if (_isFinished)
        return;
    if (!_isDelegateAlive) {
        finishIdentification(links::kErrRequesterGone);
        return;
    }
    if (_requests.isEmpty()) {
        finishIdentification(0);
        return;
    }
    resetBuffer();
    _curRequest = _requests.first();
    const QString command = *_curRequest + QStringLiteral("\r\n");
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("---> AT command: %1").arg(*_curRequest); });
    _curATCallback = makeCallback(&CommonAsyncDeviceIdentifier::requestFinished);
    // The timer is set and the command leaves the list before it is sent, so that an answer
    // arriving during the call finds both as requestFinished() expects them.
    startTimer(kATCommandTimeOut, ATCommand);
    _requests.removeFirst();
    const int status = performATCommandWithCallback(command, _curATCallback);
    if (status != 0) {
        QVLogWith(qvlog::kConn,
                  [&] { return QStringLiteral("performATCommandWithCallback for %1 failed").arg(*_curRequest); });
        // A command that could not be sent ends the whole run; the remaining ones are not tried.
        stopTimeOutTimer();
        _curATCallback.reset();
        finishIdentification(status);
    }
}

void CommonAsyncDeviceIdentifier::requestFinished(QVDeviceCallback& callback)
{
    const QString text = callback.resultObject().toString();
    if (_isFinished || !_curRequest) {
        // An answer after its command was dealt with (its time-out ended the
        // run): kept with the answers, nothing more.
        const QString answer = extractATAnswer(text);
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("[%1 requestFinished] received data for a time out AT command.\nResult = %2")
                .arg(className(), answer);
        });
        if (callback.returnStatus() == 0 && !text.isEmpty()) {
            // After a time-out _curRequest still holds the command, so its late answer is filed
            // under that name. With no current command the key is made from a running number, the
            // first being "<timeOutRequest 0", which keeps such answers apart.
            const QString key = _curRequest && _isFinished
                ? *_curRequest
                : QStringLiteral("<timeOutRequest %1").arg(lateAnswerCount++);
            _responses.insert(key, answer);
        }
        return;
    }
    stopTimeOutTimer();
    _curATCallback.reset();
    // _curRequest stays set on this path, which lets an answer that still arrives be matched to
    // its command.
    if (callback.returnStatus() != 0) {
        finishIdentification(callback.returnStatus());
        return;
    }
    ++_actionsHandled;
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("<--- Response: %1").arg(text); });
    const QString request = *_curRequest;
    if (!text.isEmpty()) {
        const QString answer = extractATAnswer(text);
        _responses.insert(request, answer);
        // The command has already left the list, so the index counts from 1: with six commands,
        // the first answer gives 6 - 5 = 1 and the last gives 6.
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(kProcessedATCommandNotify), this,
            {{QLatin1String(kKeyRequest), request},
             {QLatin1String(kKeyAnswer), answer},
             {QLatin1String(kKeyIndex), int(_requestCount - _requests.size())},
             {QLatin1String(kKeyMaxIndex), _requestCount}});
        // The handset is recognised by its answer to AT+CGMM, so AT+CGMR has to come later in the
        // list for the extra command below to be added.
        if (request.compare(QLatin1String(kCgmm), Qt::CaseInsensitive) == 0 && answer == QLatin1String(kGigasetModel)) {
            setIsGigaset(true);
            QVLOG(qvlog::kConn, QStringLiteral("Identified as Gigaset handset"));
        }
        if (isGigaset() && request.compare(QLatin1String(kCgmr), Qt::CaseInsensitive) == 0) {
            _requests.prepend(QLatin1String(kHsmm));
            // The total grows with the list, so the index goes on without a jump. If AT+CGMR was
            // the third of six, its index was 6 - 3 = 3 and that of the added command is 7 - 3 =
            // 4.
            ++_requestCount;
        }
        // This answer replaces maker and model, so a stored identification is dropped and
        // identifyDevice() builds it again.
        if (isGigaset() && request.compare(QLatin1String(kWppn), Qt::CaseInsensitive) == 0)
            _deviceIdentification.clear();
    }
    if (_isFinished)
        return;   // the notification's observer ended the run
    // Cleared once the answer is stored, so that a repeated answer does not overwrite it.
    _curRequest.reset();
    if (_requests.isEmpty()) {
        QVLOG(qvlog::kConn,
              QStringLiteral("[CommonAsyncDeviceIdetifier requestFinished] we are finishedWithATCommands"));
        finishIdentification(0);
        return;
    }
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("[CommonAsyncDeviceIdetifier requestFinished] performSelector nextRequest (%1")
            .arg(_requests.size());
    });
    _nextRequestTimer = std::make_unique<platform::Timer>([this] { processNextRequest(); });
    _nextRequestTimer->start(kNextRequestDelay);
}

// Ends the run with the given status. The first call decides the result and later ones are
// ignored. With a live requester the object stays until that one calls closeAndFree(); otherwise
// nobody is left to read the answers and it closes and frees itself.
void CommonAsyncDeviceIdentifier::finishIdentification(int status)
{
    if (_isFinished)
        return;
    _returnStatus = status;
    _isFinished = true;
    // A command waiting for its delay must not be sent after the run has ended.
    _nextRequestTimer.reset();
    // A step that failed stopped its timer before it came here.
    if (_timerType != CloseChannel && _timeOutTimer)
        stopTimeOutTimer();
    if (_finishSelector && _isDelegateAlive) {
        // The requester reads the results and then calls closeAndFree().
        FinishFunction finish = _finishSelector;
        // The call goes through a copy, because the finish function may call
        // delegateIsNoLongerInterested(), which empties the member while it runs.
        finish(*this);
        return;
    }
    closeAndFree();
}

void CommonAsyncDeviceIdentifier::displayStateInfo()
{
    if (_finishSelector && _isDelegateAlive && !_isFinished) {
        FinishFunction finish = _finishSelector;
        finish(*this);
    }
}

double CommonAsyncDeviceIdentifier::percentDone() const
{
    // Before any run has been requested there is nothing to divide by, and the answer is 100.
    if (_actionsRequested == 0)
        return 100.0;
    return _actionsHandled * 100.0 / _actionsRequested;
}

// There is room for one timer only. A start while another one runs is logged and ignored, and the
// running timer keeps its step and its time.
void CommonAsyncDeviceIdentifier::startTimer(double seconds, TimerType type)
{
    if (_timeOutTimer) {
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("************* FATAL Problem: [%1 startTimer] [Type = %2]: _timeOutTimer is not nil! "
                                  "*************")
                .arg(className(), QLatin1String(timerTypeName(type)));
        });
        return;
    }
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("[%1 startTimer] [Type = %2] with Timeout of %3")
            .arg(className(), QLatin1String(timerTypeName(type)))
            .arg(seconds, 0, 'f', 6);
    });
    _timerType = type;
    _timeOutTimer = std::make_unique<platform::Timer>([this] { myTimeOutFireMethod(); });
    _timeOutTimer->start(seconds);
}

void CommonAsyncDeviceIdentifier::stopTimeOutTimer()
{
    // Stopping without a timer is only logged and leaves _timerType as it is.
    if (!_timeOutTimer) {
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("************* SMALL Problem: [%1 stopTimeOutTimer]: _timeOutTimer is nil! "
                                  "*************")
                .arg(className());
        });
        return;
    }
    _timeOutTimer.reset();
    _timerType = Nothing;
    QVLogWith(qvlog::kConn, [&] { return QStringLiteral("[%1 stopTimeOutTimer]").arg(className()); });
}

void CommonAsyncDeviceIdentifier::myTimeOutFireMethod()
{
    QVLogWith(qvlog::kConn,
              [&] { return QStringLiteral("######## TIMEOUT (%1 myTimeOutFireMethod] ##########").arg(className()); });
    // The type is read before it is cleared, and the timer is moved out of its member, so that the
    // steps below can start a new timer for the close.
    const TimerType type = _timerType;
    // The timer is freed on a later pass: this call runs inside it.
    platform::runloop::performOnMainThread([timer = std::shared_ptr<platform::Timer>(std::move(_timeOutTimer))] {});
    _timerType = Nothing;
    const QString name = deviceName();
    switch (type) {
    case OpenChannel:
    case SDPQuery:
        QVLogWith(qvlog::kConn, [&] {
            return type == OpenChannel
                ? QStringLiteral("######## while OpenChannel for Device <%1> ##########").arg(name)
                : QStringLiteral("######## while SDPQuery  for Device <%1> ##########").arg(name);
        });
        // An open that is still reported after this is ignored by openFinished(), because the run
        // is marked as finished.
        finishIdentification(links::kErrRequestTimeout);
        return;
    case ATCommand:
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("######## while Send/Receive AT command  for Device <%1> ##########").arg(name);
        });
        // The time-out takes the same way as an answer: requestFinished() sees the error status
        // and ends the run. The local copy keeps the callback alive while that method resets the
        // member.
        if (auto callback = _curATCallback)
            callback->finishWithResult(links::kErrRequestTimeout, QVariant());
        else
            finishIdentification(links::kErrRequestTimeout);
        return;
    case CloseChannel:
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("######## while CloseChannel  for Device <%1> ##########").arg(name);
        });
        // The close was never reported, and the object is freed without waiting any longer.
        closeFinished();
        return;
    default:
        QVLogWith(qvlog::kConn,
                  [&] { return QStringLiteral("######## __unknow type__  for Device <%1> ##########").arg(name); });
        return;
    }
}

QString CommonAsyncDeviceIdentifier::answerFor(const char* command) const
{
    // A command that was not answered is read as a null string, so callers need no separate check
    // for a missing key.
    return links::identificationValue(nonErrorString(_responses.value(QLatin1String(command)).toString()),
                                      QString::fromLatin1(command));
}

// Builds "maker+model" from the answers and stores both parts as company and model name. If either
// part is empty it returns a null string and leaves the stored parts untouched.
QString CommonAsyncDeviceIdentifier::makeDeviceIdentifierFromResponse()
{
    QString maker = answerFor(kCgmi);
    QString model = answerFor(kCgmm);
    // A Motorola phone answers AT+CGMM with a list of quoted texts, one of
    // them "MODEL=<name>". A maker answer of just "Motorola" keeps the mark;
    // the full maker text ("Motorola CE, Copyright 2000") is what the device
    // database pairs with the bare name ("...+V3").
    if (maker.startsWith(QLatin1String(kMotorola), Qt::CaseInsensitive)) {
        const qsizetype mark = model.indexOf(QLatin1String(kModelMark));
        if (mark >= 0) {
            const bool keepMark = maker.compare(QLatin1String(kMotorola), Qt::CaseInsensitive) == 0;
            // For the answer "GSM900","MODEL=V3" with its quotes, the mark is at 10 and the
            // closing quote at 18. The short maker text takes 8 characters from 10, "MODEL=V3";
            // the long one starts 6 later and takes "V3". Without a closing quote the rest of the
            // text is taken.
            const qsizetype start = keepMark ? mark : mark + qsizetype(qstrlen(kModelMark));
            const qsizetype quote = model.indexOf(u'"', start);
            model = model.mid(start, quote < 0 ? -1 : quote - start);
        }
    }
    const QString wppn = answerFor(kWppn);
    const qsizetype comma = wppn.indexOf(u',');
    // The text after the first comma becomes the model, so "A,B1" gives "B1". An answer without a
    // comma, or with nothing after it, leaves the values from AT+CGMI and AT+CGMM in place.
    if (comma >= 0 && comma < wppn.size() - 1) {
        maker = QLatin1String(kGigasetMaker);
        model = wppn.mid(comma + 1);
    }
    if (maker.isEmpty() || model.isEmpty())
        return QString();
    _company = maker;
    _modelName = model;
    return maker + u'+' + model;
}

QString CommonAsyncDeviceIdentifier::identifyDevice()
{
    // Nothing is built from a list that is only partly answered, so an empty result during a run
    // does not mean that the phone is unknown.
    if (!finishedWithATCommands() || _responses.isEmpty())
        return QString();
    if (_deviceIdentification.isEmpty()) {
        _deviceIdentification = makeDeviceIdentifierFromResponse();
        // A serial number that getSerialNumber() stored earlier is kept.
        if (_serialNumber.isEmpty())
            _serialNumber = makeSerialNumberFromResponse();
    }
    return _deviceIdentification;
}

QString CommonAsyncDeviceIdentifier::deviceIdentification()
{
    return identifyDevice();
}

// Takes AT+CGSN, then AT+GSN, and cuts the answer down to a serial number; kNoSerialNumber stands
// for none.
QString CommonAsyncDeviceIdentifier::makeSerialNumberFromResponse()
{
    QString serial = answerFor(kCgsn);
    if (serial.isEmpty())
        serial = answerFor(kGsn);
    if (serial.isEmpty())
        return QLatin1String(kNoSerialNumber);
    // "IMEI123" gives "123", with no further check of the characters. "IMEI" alone goes on to the
    // filter, which rejects its first letter.
    if (serial.startsWith(QLatin1String(kImei)) && serial.size() > qsizetype(qstrlen(kImei)))
        return serial.mid(qsizetype(qstrlen(kImei)));
    const QLatin1String allowed(kSerialCharacters);
    qsizetype end = 0;
    // Keeps the leading run of digits, capital A to F and spaces: "35123-4" gives "35123", and a
    // text that starts with a lower-case letter gives none.
    while (end < serial.size() && allowed.contains(serial.at(end)))
        ++end;
    return end == 0 ? QLatin1String(kNoSerialNumber) : serial.left(end);
}

QString CommonAsyncDeviceIdentifier::getSerialNumber()
{
    // Stores the answer uncut if no number is known yet. After identifyDevice() has filled the
    // member, the cut form or kNoSerialNumber is returned instead.
    if (_serialNumber.isEmpty()) {
        _serialNumber = answerFor(kCgsn);
        if (_serialNumber.isEmpty())
            _serialNumber = answerFor(kGsn);
    }
    return _serialNumber;
}

QString CommonAsyncDeviceIdentifier::swRevision()
{
    if (_swRevision.isEmpty()) {
        _swRevision = answerFor(kCgmr);
        if (_swRevision.isEmpty())
            _swRevision = answerFor(kGmr);
        // Turns a null string into an empty one. As it still counts as empty, the next call looks
        // through the answers again.
        if (_swRevision.isEmpty())
            _swRevision = QStringLiteral("");
    }
    return _swRevision;
}

QString CommonAsyncDeviceIdentifier::deviceName()
{
    if (!_deviceNameString.isEmpty())
        return _deviceNameString;
    // Called for its side effect of setting _modelName. That needs both maker and model, so until
    // both are there the search goes on below.
    if (_modelName.isEmpty() && !_responses.isEmpty())
        makeDeviceIdentifierFromResponse();
    if (!_modelName.isEmpty())
        return _modelName;
    for (const char* key : {"Wizard.ModelName", "product", "vendor"}) {
        const QString value = _wizDict.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QLatin1String(kUnknownName);
}

QString CommonAsyncDeviceIdentifier::btAddressString() const
{
    return _connDict.value(QLatin1String(BTSerialATChannel::kAddressKey)).toString();
}

QString CommonAsyncDeviceIdentifier::portName() const
{
    // A wizard dictionary with any entry decides alone: if it has no port name the result is
    // empty, and the connection dictionary is not asked.
    if (!_wizDict.isEmpty())
        return _wizDict.value(QLatin1String(kPortName)).toString();
    return _connDict.value(QLatin1String(kUSBPortName)).toString();
}

// Reads service name and channels from the phone's service records. Other connection types have
// none and return true without touching error. An unknown device returns false with error at 0, so
// the return value has to be checked as well.
bool CommonAsyncDeviceIdentifier::getAdditionalInformation(int* error)
{
    if (_connType != QLatin1String(kConnTypeBluetooth))
        return true;
    if (error)
        *error = 0;
    const auto device = platform::btDeviceForAddress(btAddressString());
    if (!device)
        return false;
    _channelID = platform::kNoRfcommChannel;
    // Stores a record's name and channel. A record without an RFCOMM channel fails the whole call,
    // and the Object Push and SyncML channels are then not updated.
    const auto takeService = [&](const platform::SdpServiceRecord& record, const QString& fallbackName) {
        _deviceServiceString = record.serviceName().isEmpty() ? fallbackName : record.serviceName();
        const std::optional<quint8> channel = record.rfcommChannelID();
        if (!channel) {
            if (error)
                *error = links::kIOReturnError;
            return false;
        }
        _channelID = *channel;
        return true;
    };
    // The PC-suite service is preferred, and the OBEX File Transfer record is looked at only when
    // it is absent. A phone with neither still succeeds, with _channelID left at kNoRfcommChannel.
    if (const auto pcSuite = device->serviceRecordForUuid(
            platform::BluetoothUuid::fromString(QLatin1String(platform::kPCSuiteServiceUuid)))) {
        if (!takeService(*pcSuite, QString()))
            return false;
        _isNokiaPCSuite = true;
    } else if (const auto ftp = device->serviceRecordForUuid(
                   platform::BluetoothUuid::uuid16(platform::kObexFileTransferUuid))) {
        if (!takeService(*ftp, QLatin1String(kNoServiceName)))
            return false;
    }
    _objectPushChannelID = platform::obexObjectPushChannel(*device);
    _syncMLChannelID = platform::syncMLChannel(*device);
    return true;
}
