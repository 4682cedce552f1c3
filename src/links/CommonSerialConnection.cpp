/*
 * Runs AT commands over a USB or Bluetooth serial channel and interprets the phone's replies to
 * dialling and battery queries. Opening creates the channel on first use, opens it and sends the
 * init string; the caller's callback ends with the answer to that string. Asynchronous stages are
 * chained by makeStep(), whose callbacks carry the caller's one as the higher callback. Dial and
 * battery calls work in pairs on the channel's shared buffer: one sends a command, another later
 * reads the normalised text. A battery check runs sendBatteryCheck(), waitBatteryResponse() and
 * batteryChargerConnection() in that order.
 */
#include "links/CommonSerialConnection.h"

#include "device/MFDeviceInfo.h"
#include "links/LinkCodes.h"
#include "foundation/NamedLog.h"

#include <optional>
#include "links/BTSerialATChannel.h"
#include "links/ConnectionRegistration.h"
#include "links/MFDeviceLinkOwner.h"
#include "links/QVEmbeddedCallback.h"
#include "links/USBSerialATChannel.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"

namespace {
const QString kUnimplementedProtocolName = QStringLiteral("Unimplemented protocol error");
const QString kUnimplementedProtocolReason = QStringLiteral("### There is no serial port for connection type: '%1'");

// The semicolon after the number asks for a voice call instead of a data call. "123" becomes
// "ATD123;" followed by CR and LF.
const char* const kDialCommand = "ATD%1;\r\n";
const char* const kActivityCommand = "AT+CPAS\r\n";
const char* const kGigasetHangUpCommand = "ATH\r\n";
const char* const kHangUpCommand = "AT+CHUP\r\n";
const char* const kBatteryCommand = "AT+CBC\r\n";

const char* const kProtocolMotorola = "motorola";
const char* const kProtocolSony = "sony";
const char* const kProtocolSiemens = "siemens";

// These answers are written as getDialBuffer() leaves them: without CR and with double line ends
// reduced. A raw CR in one of them would never match.
const char* const kCpas0 = "+CPAS: 0\nOK\n";
const char* const kCpas3 = "+CPAS: 3\nOK\n";
const char* const kCpas4 = "+CPAS: 4\nOK\n";
const char* const kEchoOkOk = "ATE0\nOK\nOK\n";
const char* const kEchoOk = "ATE0\nOK\n";
const char* const kOk = "OK\n";
const char* const kBusy = "BUSY\n";
const char* const kNoCarrier = "NO CARRIER\n";
const char* const kBlacklisted = "BLACKLISTED\n";
const char* const kError = "ERROR\n";
const char* const kCnip = "CNIP:";
const char* const kConnect = "CONNECT";

const char* const kBatteryEchoInit = "ATE0\nOK";
const char* const kBatteryEchoCommand = "AT+CBC\n";
const char* const kBatteryAnswer = "+CBC: ";

constexpr int kBatteryWaitPasses = 23;
constexpr int kBatteryRetryPasses = 12;
constexpr double kSonyBatteryPause = 0.33;

// The function-local static is built on first use, so the factory can be set during program start
// without depending on the order of static initialisation. Connections copy it when they are
// constructed.
CommonSerialConnection::ChannelFactory& defaultChannelFactory()
{
    static CommonSerialConnection::ChannelFactory factory;
    return factory;
}

CommonSerialConnection::PortCloseMaker& defaultPortCloseMaker()
{
    static CommonSerialConnection::PortCloseMaker maker;
    return maker;
}

// Without a maker the sequence is empty, which also turns off the watch on the init string in
// openConnectionStep2().
QByteArray defaultPortClose(const MFDeviceInfo* devInfo, const QVariantMap& dict)
{
    const CommonSerialConnection::PortCloseMaker& maker = defaultPortCloseMaker();
    return maker ? maker(devInfo, dict) : QByteArray();
}

bool endsWith(const QString& text, const char* tail)
{
    return text.endsWith(QLatin1String(tail));
}

// A small scanner that skips white space and line ends before each token.
class Scanner {
public:
    // Only a reference is kept, so the text must outlive the scanner.
    explicit Scanner(const QString& text) : _text(text) {}
    // Moves past the token only on a match. On a miss just the white space is skipped, so callers
    // can try optional tokens one after another.
    bool scanString(const char* token)
    {
        skip();
        const QLatin1String t(token);
        if (!QStringView(_text).mid(_pos).startsWith(t))
            return false;
        _pos += t.size();
        return true;
    }
    // Reads an optional sign and at most nine digits; the largest result, 999999999, fits an int.
    // A tenth digit stays unread. Without a digit, as in "-" or "x", it returns false and leaves
    // *value alone.
    bool scanInt(int* value)
    {
        skip();
        qsizetype end = _pos;
        if (end < _text.size() && (_text.at(end) == u'-' || _text.at(end) == u'+'))
            ++end;
        const qsizetype digits = end;
        while (end < _text.size() && _text.at(end).isDigit() && end - digits < 9)
            ++end;
        // The end has not moved past the sign, so there is no number; the position stays before
        // the sign.
        if (end == digits)
            return false;
        *value = QStringView(_text).mid(_pos, end - _pos).toInt();
        _pos = end;
        return true;
    }

private:
    void skip()
    {
        // Line ends count as white space here, so a token may start on a later line than the
        // previous one ended.
        while (_pos < _text.size() && _text.at(_pos).isSpace())
            ++_pos;
    }
    const QString& _text;
    qsizetype _pos = 0;
};
} // namespace

// Affects only connections constructed afterwards, since each one computes its sequence in its
// constructor.
void CommonSerialConnection::setDefaultPortCloseMaker(PortCloseMaker maker)
{
    defaultPortCloseMaker() = std::move(maker);
}

void CommonSerialConnection::setDefaultChannelFactory(ChannelFactory factory)
{
    defaultChannelFactory() = std::move(factory);
}

const CommonSerialConnection::ChannelFactory& CommonSerialConnection::currentDefaultChannelFactory()
{
    return defaultChannelFactory();
}

// Chooses the transport for a connection type and throws for a type other than USB serial or
// Bluetooth. A given factory takes precedence over the built-in channels, and its null result is
// not replaced by one of them. The caller must handle null.
std::unique_ptr<SerialATChannel> CommonSerialConnection::makeSerialChannel(const ChannelFactory& factory,
                                                                           const QString& connType,
                                                                           const QVariantMap& dict, bool fromWizard,
                                                                           MFDevice* device,
                                                                           SerialDelegateProtocol* delegate,
                                                                           SerialATChannel::PhoneTraits traits)
{
    const bool usb = connType == QLatin1String(kConnTypeUSBSerial);
    if (!usb && connType != QLatin1String(kConnTypeBluetooth))
        throw platform::Exception(kUnimplementedProtocolName, kUnimplementedProtocolReason.arg(connType));
    std::unique_ptr<SerialATChannel> channel;
    if (factory)
        channel = factory(connType, dict, device, delegate, traits);
    else if (usb && fromWizard)
        channel = USBSerialATChannel::withWizDict(device, dict, delegate, traits);
    else if (usb)
        channel = USBSerialATChannel::withConnectionDict(device, dict, delegate, traits);
    else
        channel = std::make_unique<BTSerialATChannel>(device, dict, delegate, traits);
    if (!channel) {
        QVLogWith(qvlog::kConn, [&] {
            return QStringLiteral("### [CommonSerialConnection openConnection] no %1 transport").arg(connType);
        });
    }
    return channel;
}

// The channel itself is not made here but on the first openConnection(). The factory and the port
// close sequence are fixed now; later changes to the defaults do not reach this object.
CommonSerialConnection::CommonSerialConnection(MFDevice* device, const MFDeviceInfo* devInfo,
                                               const QVariantMap& connectionDict, const QString& connType,
                                               SerialATChannel::PhoneTraits traits)
    : DZDeviceConnection(device, this, devInfo)
    , _connDict(connectionDict)
    , _connType(connType)
    , _channelInitString(QLatin1String(kDefaultInitString))
    , _isGigaset(traits.isGigaset)
    , _devInfo(devInfo)
    , _traits(traits)
    , _channelFactory(defaultChannelFactory())
    , _portCloseSequence(defaultPortClose(devInfo, connectionDict))
{
}

// Serves a connection that has no device yet. The filled _wizDict later makes openConnection()
// choose the wizard channel for USB serial.
CommonSerialConnection::CommonSerialConnection(const QVariantMap& wizDict, const QString& connType)
    : DZDeviceConnection(nullptr, this, nullptr)
    , _wizDict(wizDict)
    , _connType(connType)
    , _channelInitString(QLatin1String(kDefaultInitString))
    , _channelFactory(defaultChannelFactory())
    , _portCloseSequence(defaultPortClose(nullptr, wizDict))
{
}

CommonSerialConnection::CommonSerialConnection(MFDeviceLinkOwner& owner, const QVariantMap& connectionDict,
                                               SerialATChannel::PhoneTraits traits)
    : CommonSerialConnection(owner.linkDevice(), owner.linkDeviceInfo(), connectionDict, owner.connType(), traits)
{
    // Registration runs in the body, after the delegated constructor has finished, so the owner is
    // not told of a half-built connection.
    links::registerWithOwner(owner, QLatin1String(kConnectionName), connectionDict);
}

CommonSerialConnection::~CommonSerialConnection()
{
    QVLogWith(qvlog::kConn, [] { return QStringLiteral("-- [CommonSerialConnection dealloc]"); });
    // The steps hold a raw pointer to this object. They are cut off before the channel is closed,
    // so that a report caused by the close does not call into an object being destroyed.
    for (const auto& step : _steps) {
        if (auto callback = step.lock())
            callback->senderIsDying();
    }
    // The close must block: nobody would be left to receive an asynchronous result.
    if (_serialChannel && _serialChannel->hasConnection())
        _serialChannel->closeChannelBlocking();
}

QString CommonSerialConnection::className() const
{
    return QStringLiteral("CommonSerialConnection");
}

// Wraps a member function as a callback and attaches the caller's callback, which the step fetches
// with getHigherCallback(). The step must be used only while this object lives; the destructor
// cuts off those still around.
std::shared_ptr<QVEmbeddedCallback> CommonSerialConnection::makeStep(
    void (CommonSerialConnection::*step)(QVEmbeddedCallback&), const std::shared_ptr<QVDeviceCallback>& higher)
{
    auto callback = QVEmbeddedCallback::embeddedObject(
        this, [this, step](QVDeviceCallback& c) { (this->*step)(static_cast<QVEmbeddedCallback&>(c)); }, {},
        QVariant(), higher);
    callback->setDescriptionNames(className(), QString());
    // _steps holds weak pointers, so listing a step does not prolong its life. Expired entries are
    // dropped here to keep the list from growing with each command.
    std::erase_if(_steps, [](const std::weak_ptr<QVDeviceCallback>& s) { return s.expired(); });
    _steps.push_back(callback);
    return callback;
}

bool CommonSerialConnection::hasOpenTransportConnection() const
{
    return _serialChannel && _serialChannel->hasOpenTransportConnection();
}

// Starts the open and returns at once. A non-zero return means the callback will not be used;
// after 0 the result arrives through it, once the init string is answered or a stage fails.
int CommonSerialConnection::openConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (_isOpen)
        return links::kIOReturnExclusiveAccess;
    // The channel object is kept across a close, so a reopened connection uses the same one.
    if (!_serialChannel) {
        const bool fromWizard = _connType == QLatin1String(kConnTypeUSBSerial) && !_wizDict.isEmpty();
        _serialChannel = makeSerialChannel(_channelFactory, _connType, fromWizard ? _wizDict : _connDict, fromWizard,
                                           _mfDevice, this, _traits);
        if (!_serialChannel)
            return links::kIOReturnUnsupported;
    }
    auto step = makeStep(&CommonSerialConnection::openConnectionStep2, callback);
    QVLogWith(qvlog::kConn, [] {
        return QStringLiteral("[CommonSerialConnection openConnection] will do [_serialChannel openConnection]");
    });
    const int status = _serialChannel->openConnection(step);
    // The error is already the return value; cutting off the step prevents a second report through
    // the callback.
    if (status != 0)
        step->senderIsDying();
    return status;
}

// On success the caller's callback is handed on to the init command and ends with that answer. It
// is finished here only if the open failed or the init string could not be sent, so it gets one
// result in each case.
void CommonSerialConnection::openConnectionStep2(QVEmbeddedCallback& callback)
{
    auto higher = callback.getHigherCallback();
    int status = callback.returnStatus();
    // A failed open leaves the connection closed, so that it can be opened again.
    if (status == 0) {
        _isOpen = true;
        // The watched variant makes sense only with a close sequence to send; without one the open
        // simply waits for the answer.
        status = _portCloseSequence.isEmpty() ? performATCommandWithCallback(_channelInitString, higher)
                                              : sendInitWatched(higher);
        if (status == 0)
            return;
    }
    if (higher)
        higher->finishWithResult(status, QVariant());
}

// Sends the init string and starts a timer beside it. If the answer comes first, initAnswered()
// stops the timer; if the timer fires first, initUnanswered() sends the port close sequence and
// repeats the init string.
int CommonSerialConnection::sendInitWatched(const std::shared_ptr<QVDeviceCallback>& higher)
{
    auto answered = makeStep(&CommonSerialConnection::initAnswered, higher);
    const int status = performATCommandWithCallback(_channelInitString, answered);
    if (status != 0) {
        answered->senderIsDying();
        return status;
    }
    // The timer holds the step weakly. If the step has already gone when the timer fires, there is
    // no open left to rescue and nothing is sent.
    std::weak_ptr<QVEmbeddedCallback> watched = answered;
    _initWatch = std::make_unique<platform::Timer>([this, watched] {
        if (auto step = watched.lock())
            initUnanswered(*step);
    });
    _initWatch->start(kInitAnswerSeconds);
    return 0;
}

void CommonSerialConnection::initAnswered(QVEmbeddedCallback& callback)
{
    // The watch is stopped before the caller is told, so it cannot fire during whatever the caller
    // starts next.
    _initWatch.reset();
    if (auto higher = callback.getHigherCallback())
        higher->finishWithResult(callback.returnStatus(), callback.resultObject());
}

// Gives the open a second try. The step of the first try is cut off and the caller's callback
// moves to the second init string, which goes out without a watch; the close sequence is therefore
// sent at most once per open.
void CommonSerialConnection::initUnanswered(QVEmbeddedCallback& callback)
{
    // (Called by the watch: it is single-shot and stays until the next open.)
    auto higher = callback.getHigherCallback();
    QVLogWith(qvlog::kXT, [&] {
        return QStringLiteral("[%1 openConnection] no answer to the init string: closing the phone's application "
                              "port and asking again")
            .arg(className());
    });
    // Unsent, the open keeps waiting as it did: its caller's time-out ends it.
    if (!_serialChannel
        || !_serialChannel->sendDataAtSendTime(_portCloseSequence.constData(), int(_portCloseSequence.size())))
        return;
    // A late answer to the first init string is no answer to the open.
    callback.senderIsDying();
    // The pause timer owns the caller's callback until the second try, since the first step no
    // longer serves it.
    _portClosePause = std::make_unique<platform::Timer>([this, higher] {
        // The port's answer to its close is no answer to the init string.
        resetBuffer();
        // Nobody is waiting for this return value, so a failed send has to be reported through the
        // callback.
        const int status = performATCommandWithCallback(_channelInitString, higher);
        if (status != 0 && higher)
            higher->finishWithResult(status, QVariant());
    });
    _portClosePause->start(kPortClosePauseSeconds);
}

int CommonSerialConnection::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    QVLogWith(qvlog::kConn, [&] { return QStringLiteral("-- [%1 closeConnection]").arg(className()); });
    // Both timers are stopped before anything else; otherwise a pending one could send the close
    // sequence or the init string into a channel that is being closed.
    _initWatch.reset();
    _portClosePause.reset();
    // Closing without an open transport counts as success, and the callback is still finished so
    // that its owner does not wait.
    if (!hasOpenTransportConnection()) {
        if (callback)
            callback->finishSuccessfullyInMainThread(QVariant());
        return 0;
    }
    auto step = makeStep(&CommonSerialConnection::closeConnectionStep2, callback);
    const int status = _serialChannel->closeChannelWithCallback(step);
    if (status != 0)
        step->senderIsDying();
    return status;
}

// The connection counts as closed whatever status the channel reports; that status is passed on to
// the caller.
void CommonSerialConnection::closeConnectionStep2(QVEmbeddedCallback& callback)
{
    _isOpen = false;
    if (auto higher = callback.getHigherCallback())
        higher->finishWithResult(callback.returnStatus(), QVariant());
}

bool CommonSerialConnection::dataAvail() const
{
    return _serialChannel && _serialChannel->dataAvail();
}

void CommonSerialConnection::resetBuffer()
{
    if (_serialChannel)
        _serialChannel->resetBuffer();
}

// Works in two stages: the text is sent asynchronously, then atCommandSendingDone() waits for the
// phone's answer with the caller's callback. A return of 0 means only that sending has begun.
int CommonSerialConnection::performATCommandWithCallback(const QString& command,
                                                         const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_serialChannel)
        return links::kIOReturnIOError;
    auto step = makeStep(&CommonSerialConnection::atCommandSendingDone, callback);
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("sending ATString: %1").arg(command); });
    if (!_serialChannel->sendDataStrAsync(command, step)) {
        // The caller keeps its callback: the failed send's own report reaches nobody.
        step->senderIsDying();
        return links::kIOReturnIOError;
    }
    return 0;
}

void CommonSerialConnection::atCommandSendingDone(QVEmbeddedCallback& callback)
{
    auto higher = callback.getHigherCallback();
    // Without a caller's callback nobody wants the answer, so no wait is started.
    if (!higher)
        return;
    // The caller's callback goes straight to the channel and ends with the AT result; only a
    // failed send is reported from here.
    if (callback.returnStatus() == 0 && _serialChannel)
        _serialChannel->waitForATResultAsync(higher);
    else
        higher->finishWithResult(callback.returnStatus(), QVariant());
}

bool CommonSerialConnection::sendDataStr(const QString& text)
{
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("[%1 sendDataStr] -> %2").arg(className(), text); });
    // Without a channel the result is false, as in the waiting methods below, so these can be
    // called before the first open.
    return _serialChannel && _serialChannel->sendDataStr(text);
}

bool CommonSerialConnection::sendDataAndWait(const QString& text, int passes)
{
    return _serialChannel && _serialChannel->sendDataAndWait(text, passes);
}

bool CommonSerialConnection::waitForObexAnswer(int passes)
{
    return _serialChannel && _serialChannel->waitForObexAnswer(passes);
}

bool CommonSerialConnection::waitForOkErrorConnect(int passes, bool* resultGood)
{
    return _serialChannel && _serialChannel->waitForOkErrorConnect(passes, resultGood);
}

bool CommonSerialConnection::waitForOkOrError(int passes)
{
    return _serialChannel && _serialChannel->waitForOkOrError(passes);
}

QString CommonSerialConnection::deviceProtocol() const
{
    return _devInfo ? _devInfo->deviceProtocol() : QString();
}

// Returns a tidied copy of the channel's text for the rule tables and the battery parser. "+CPAS:
// 4", CR LF CR LF, "OK", CR LF becomes "+CPAS: 4\nOK\n". The replacement is a single pass: four
// line ends in a row become two, not one.
QString CommonSerialConnection::getDialBuffer()
{
    QString text = _serialChannel ? _serialChannel->buffer() : QString();
    text.remove(u'\r');
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    QVLogWith(qvlog::kXT, [&] { return QStringLiteral("DialBuffer = %1").arg(text); });
    return text;
}

int CommonSerialConnection::noMatch()
{
    // Lowering the flag makes dialResponse() answer kDialWait without reading the text again until
    // the channel reports new data.
    if (_serialChannel)
        _serialChannel->setDataAvail(false);
    return kDialWait;
}

namespace {

// One line of a maker's dial-answer table: the first rule that matches the
// dial buffer gives the answer.
struct DialRule {
    // EndsWith looks at the latest answer in the buffer; Contains also finds text that other lines
    // have followed.
    enum Match { EndsWith, Contains } match;
    const char* text;
    int answer;
};

using DR = DialRule;
using C = CommonSerialConnection;

// The order of rows matters: "+CPAS: 0\nOK\n" also ends with "OK\n", so the +CPAS rows must stand
// before the plain OK row. Here that buffer gives kDialBusy; below the OK row it would give
// kDialUp.
const DialRule kMotorolaRules[] = {
    {DR::EndsWith, kCpas4, C::kDialUp},      {DR::EndsWith, kCpas0, C::kDialBusy},
    {DR::EndsWith, kOk, C::kDialUp},         {DR::EndsWith, kBusy, C::kDialBusy},
    {DR::EndsWith, kNoCarrier, C::kDialNoCarrier}, {DR::EndsWith, kError, C::kDialError},
};
// "+CPAS: 4\nOK\n" has no row of its own and falls through to the OK row, which gives kDialUp.
const DialRule kNokiaRules[] = {
    {DR::EndsWith, kCpas0, C::kDialWait},    {DR::EndsWith, kCpas3, C::kDialWait},
    {DR::EndsWith, kOk, C::kDialUp},         {DR::EndsWith, kBusy, C::kDialBusy},
    {DR::EndsWith, kNoCarrier, C::kDialNoCarrier}, {DR::EndsWith, kBlacklisted, C::kDialNoCarrier},
    {DR::EndsWith, kError, C::kDialError},
};
// The echo row must precede the OK row: "ATE0\nOK\nOK\n" means idle here, while any other text
// ending in "OK\n" that no earlier row matched means kDialUp.
const DialRule kSonyEricssonRules[] = {
    {DR::EndsWith, kCpas0, C::kDialNoCarrier}, {DR::EndsWith, kCpas3, C::kDialIdle},
    {DR::EndsWith, kEchoOkOk, C::kDialIdle},   {DR::EndsWith, kCpas4, C::kDialUp},
    {DR::EndsWith, kOk, C::kDialUp},           {DR::EndsWith, kBusy, C::kDialBusy},
    {DR::EndsWith, kNoCarrier, C::kDialNoCarrier}, {DR::EndsWith, kError, C::kDialError},
};
// There is no OK row, so a bare "OK\n" keeps the caller waiting. "CNIP:" comes first and wins even
// if the text ends with "NO CARRIER\n". CONNECT comes last, so a closing BUSY or NO CARRIER after
// it decides.
const DialRule kSiemensRules[] = {
    {DR::Contains, kCnip, C::kDialCallerID},  {DR::EndsWith, kNoCarrier, C::kDialNoCarrier},
    {DR::EndsWith, kBusy, C::kDialBusy},      {DR::EndsWith, kError, C::kDialError},
    {DR::Contains, kConnect, C::kDialIdle},
};

// Walks the table from the top and stops at the first match. The array size is deduced, so rows
// can be added without changing a count.
template <std::size_t N>
std::optional<int> matchDialRules(const QString& text, const DialRule (&rules)[N])
{
    for (const DialRule& rule : rules) {
        const bool matches = rule.match == DialRule::EndsWith ? endsWith(text, rule.text)
                                                              : text.contains(QLatin1String(rule.text));
        if (matches)
            return rule.answer;
    }
    return std::nullopt;
}

} // namespace

int CommonSerialConnection::dialAnswer(std::optional<int> answer)
{
    // The data flag is lowered only when no rule matched. After a match it stays as it is, so this
    // code does not stop a repeated query from seeing the same text.
    return answer ? *answer : noMatch();
}

int CommonSerialConnection::dialResponseMotorola()
{
    return dialAnswer(matchDialRules(getDialBuffer(), kMotorolaRules));
}

int CommonSerialConnection::dialResponseNokia()
{
    return dialAnswer(matchDialRules(getDialBuffer(), kNokiaRules));
}

int CommonSerialConnection::dialResponseSonyEricsson()
{
    return dialAnswer(matchDialRules(getDialBuffer(), kSonyEricssonRules));
}

int CommonSerialConnection::dialResponseSiemens()
{
    return dialAnswer(matchDialRules(getDialBuffer(), kSiemensRules));
}

// Meant for polling: it does not block, and answers kDialWait while there is nothing new to read.
int CommonSerialConnection::dialResponse()
{
    if (!dataAvail())
        return kDialWait;
    const QString protocol = deviceProtocol();
    if (protocol == QLatin1String(kProtocolMotorola))
        return dialResponseMotorola();
    if (protocol == QLatin1String(kProtocolSony))
        return dialResponseSonyEricsson();
    if (protocol == QLatin1String(kProtocolSiemens))
        return dialResponseSiemens();
    // The Nokia table is the fallback for other protocols, including the empty one of a connection
    // without device info.
    return dialResponseNokia();
}

// Accepts "+48123" and "*100#", and refuses an empty string or "+48 123", because a space is not
// in the set.
bool CommonSerialConnection::isDialString(const QString& number)
{
    // Only what a dial string may hold: a CR or ";" would end the ATD command
    // and start another one on the phone.
    static const QString kDialCharacters = QStringLiteral("0123456789*#+pPwW,");
    if (number.isEmpty())
        return false;
    for (const QChar c : number) {
        if (!kDialCharacters.contains(c))
            return false;
    }
    return true;
}

int CommonSerialConnection::dialNumber(const QString& number)
{
    if (!isDialString(number)) {
        QVLogWith(qvlog::kXT, [&] {
            return QStringLiteral("[CommonSerialConnection dialNumber] refused dial string '%1'").arg(number);
        });
        return kDialError;
    }
    // The buffer is emptied before sending; an old "NO CARRIER" left in it could be taken by
    // dialResponse() for the answer to this call.
    resetBuffer();
    // kDialUp says here only that the command was sent. The state of the call comes from later
    // dialResponse() calls.
    return sendDataStr(QLatin1String(kDialCommand).arg(number)) ? kDialUp : kDialNotSent;
}

// Asks for the phone's activity state. The +CPAS answer is not read here but by dialResponse(),
// whose tables give it a meaning per maker.
int CommonSerialConnection::dialOnline()
{
    return sendDataStr(QLatin1String(kActivityCommand)) ? kDialUp : kDialNotSent;
}

int CommonSerialConnection::dialHangUp()
{
    return sendDataStr(QLatin1String(_isGigaset ? kGigasetHangUpCommand : kHangUpCommand)) ? kDialUp : kDialNotSent;
}

bool CommonSerialConnection::sendBatteryCheck()
{
    // Old text must go first, because batteryChargerConnection() parses from the start of the
    // buffer and would stop at an unrelated answer.
    resetBuffer();
    return sendDataStr(QLatin1String(kBatteryCommand));
}

bool CommonSerialConnection::waitBatteryResponse()
{
    return doWaitBatteryResponse(deviceProtocol());
}

bool CommonSerialConnection::doWaitBatteryResponse(const QString& protocol)
{
    if (!waitForOkOrError(kBatteryWaitPasses))
        return false;
    // "ATE0\nOK\n" alone is the init answer, so one more wait follows. With "+CBC: 0,80\nOK\n"
    // after it the text no longer ends that way, and the first wait was enough. The prefix test
    // also takes in protocol names that continue after "sony".
    if (protocol.startsWith(QLatin1String(kProtocolSony)) && getDialBuffer().endsWith(QLatin1String(kEchoOk))) {
        // Only the echo of the init answer came: the battery answer follows.
        // The echo is consumed, so the second wait waits for that answer.
        if (_serialChannel)
            _serialChannel->setDataAvail(false);
        platform::runloop::runFor(kSonyBatteryPause);
        return waitForOkOrError(kBatteryRetryPasses);
    }
    return true;
}

// Returns the two numbers of the +CBC answer, with -1 for each one that could not be read. "+CBC:
// 0,80\nOK\n" gives {0, 80}, "+CBC: 1\nOK\n" gives {1, -1}, and "ERROR\n" gives {-1, -1}.
std::pair<int, int> CommonSerialConnection::batteryChargerConnection()
{
    const QString text = getDialBuffer();
    Scanner scanner(text);
    int state = -1;
    int level = -1;
    // Both echoes are optional, so their results are ignored: a phone with echo off starts
    // directly with "+CBC: ". They must be tried in this order, since the scanner only moves
    // forward.
    scanner.scanString(kBatteryEchoInit);
    scanner.scanString(kBatteryEchoCommand);
    if (scanner.scanString(kBatteryAnswer)) {
        // The level is looked for only after a readable state and a comma.
        if (!scanner.scanInt(&state))
            state = -1;
        else if (scanner.scanString(",") && !scanner.scanInt(&level))
            level = -1;
    }
    QVLogWith(qvlog::kConn, [&] {
        return QStringLiteral("[%1 batteryChargerConnection] reads: %2,%3").arg(className()).arg(state).arg(level);
    });
    return {state, level};
}
