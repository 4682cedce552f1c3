/*
 * Talks to BlueZ in two ways: device properties, connecting, pairing and discovery go over D-Bus
 * through one shared BlueZObjects, while SDP queries and RFCOMM channels use the Qt Bluetooth
 * classes. Replies arrive on later passes of the main loop, so Device and Inquiry pair a guard
 * object with a run number to drop answers that outlived their object or belong to an earlier
 * attempt. The synchronous calls start the asynchronous form and run the loop until it ends. Error
 * names, error texts and SDP values are translated to the layer's own status values and elements
 * by static functions that touch no state.
 */
#include "platform/bluetooth/BluetoothStackBlueZ.h"

#include "platform/Clock.h"
#include "platform/IOReturn.h"
#include "platform/RunLoop.h"
#include "platform/bluetooth/BlueZAgent.h"
#include "platform/bluetooth/BlueZObjects.h"
#include "platform/bluetooth/BluetoothInquiry.h"
#include "platform/bluetooth/BluetoothLog.h"

#include <QBluetoothAddress>
#include <QBluetoothServiceDiscoveryAgent>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace platform {

namespace {
constexpr const char* kBlueZService = "org.bluez";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
// Limits the blocking RemoveDevice call; the other D-Bus calls here are asynchronous.
constexpr int kDBusTimeoutMs = 2000;
// BlueZ's RFCOMM sockets take about this much per write (L2CAP MTU less headers).
constexpr quint16 kRfcommMtu = 1000;

// Used only to build device paths while no adapter path is known, so that devicePath() still gives
// a well-formed path.
constexpr const char* kDefaultAdapterPath = "/org/bluez/hci0";
// A page slot is 0.625 ms; BlueZ pages for 0x2000 slots unless told.
constexpr double kPageSlotSeconds = 0.000625;
// 0x2000 slots are 8192 * 0.000625 s = 5.12 s of paging.
constexpr int kDefaultPageTimeoutSlots = 0x2000;
// What a Connect takes beyond the page (SDP browse, profile connects).
constexpr double kConnectMargin = 10.0;
constexpr double kDisconnectTimeLimit = 5.0;
constexpr double kConnectionWaitSlice = 0.05;

// Turns a time into a number of wait slices. The division is cut to a whole number, so one pass is
// added to never wait less than asked: 16.12 s gives 322 + 1 = 323 passes, or 16.15 s.
int passesFor(double seconds)
{
    return int(seconds / kConnectionWaitSlice) + 1;
}

// Builds the element as an unsigned integer to get value and width set, then changes only the
// type. Signed callers pass the value already sign-extended to 64 bits.
SdpElement sized(SdpElement::Type type, quint64 value, int width)
{
    SdpElement e = SdpElement::unsignedInt(value, width);
    e.type = type;
    return e;
}

// Converts the children one level deeper. A single child that cannot be converted fails the whole
// list: *ok becomes false and the partial element returned must not be used. *ok is never set to
// true here, so the caller has to start with it true.
SdpElement listElement(SdpElement::Type type, const QList<QVariant>& values, int depth, bool* ok)
{
    SdpElement e;
    e.type = type;
    for (const QVariant& value : values) {
        std::optional<SdpElement> child = BluetoothStackBlueZ::elementFromVariant(value, depth + 1);
        if (!child) {
            *ok = false;
            return e;
        }
        e.elements.append(*child);
    }
    return e;
}
} // namespace

// Picks the element type and width from the variant's exact type, because the number alone does
// not tell how wide the attribute was: a quint16 of 5 becomes a 2-byte element, a quint32 of 5 a
// 4-byte one. Lists recurse through listElement(). nullopt means the value has no SDP form here or
// is nested too deeply.
std::optional<SdpElement> BluetoothStackBlueZ::elementFromVariant(const QVariant& value, int depth)
{
    // The nesting is chosen by the remote device, so the recursion needs a bound. Exceeding it
    // anywhere fails each enclosing list too, and with them the whole attribute.
    if (depth > sdp::kMaxDepth)
        return std::nullopt;
    const int type = value.typeId();
    switch (type) {
    case QMetaType::UChar:
        return sized(SdpElement::UnsignedInt, value.value<quint8>(), 1);
    case QMetaType::UShort:
        return sized(SdpElement::UnsignedInt, value.value<quint16>(), 2);
    case QMetaType::UInt:
        return sized(SdpElement::UnsignedInt, value.value<quint32>(), 4);
    case QMetaType::ULongLong:
        return sized(SdpElement::UnsignedInt, value.value<quint64>(), 8);
    case QMetaType::SChar:
    case QMetaType::Char:
        // Going through qint64 extends the sign: -1 is stored as 64 one bits with width 1, not as
        // 255.
        return sized(SdpElement::SignedInt, quint64(qint64(value.value<qint8>())), 1);
    case QMetaType::Short:
        return sized(SdpElement::SignedInt, quint64(qint64(value.value<qint16>())), 2);
    case QMetaType::Int:
        return sized(SdpElement::SignedInt, quint64(qint64(value.value<qint32>())), 4);
    case QMetaType::LongLong:
        return sized(SdpElement::SignedInt, quint64(value.value<qint64>()), 8);
    case QMetaType::Bool:
        return sized(SdpElement::Bool, value.toBool() ? 1 : 0, 1);
    case QMetaType::QString: {
        SdpElement e = SdpElement::text(value.toString());
        return e;
    }
    // The bytes are stored as they came; decoding them to a QString first could alter text in
    // another encoding.
    case QMetaType::QByteArray: {
        SdpElement e;
        e.type = SdpElement::Text;
        e.data = value.toByteArray();
        return e;
    }
    case QMetaType::QUrl: {
        SdpElement e;
        e.type = SdpElement::Url;
        e.data = value.toUrl().toEncoded();
        return e;
    }
    default:
        break;
    }
    // The ids of the Qt Bluetooth types are assigned at run time, so they cannot be case labels
    // and are compared after the switch.
    if (type == qMetaTypeId<QBluetoothUuid>()) {
        const QBluetoothUuid uuid = value.value<QBluetoothUuid>();
        bool ok = false;
        // Tries the shortest form first. A UUID built on the Bluetooth base UUID with a 16-bit
        // value, such as 0x1101, is kept as a 16-bit one; only a UUID that fits neither short form
        // is stored with its full 16 bytes.
        const quint16 short16 = uuid.toUInt16(&ok);
        if (ok)
            return SdpElement::uuid(BluetoothUuid::uuid16(short16));
        const quint32 short32 = uuid.toUInt32(&ok);
        if (ok)
            return SdpElement::uuid(BluetoothUuid::uuid32(short32));
        return SdpElement::uuid(BluetoothUuid::fromBytes(uuid.toRfc4122()));
    }
    bool ok = true;
    // A plain variant list is taken as a sequence as well, since it carries no mark that would
    // make it an alternative.
    if (type == qMetaTypeId<QBluetoothServiceInfo::Sequence>() || type == QMetaType::QVariantList) {
        const QList<QVariant> list = type == QMetaType::QVariantList
            ? value.toList()
            : QList<QVariant>(value.value<QBluetoothServiceInfo::Sequence>());
        SdpElement e = listElement(SdpElement::Sequence, list, depth, &ok);
        return ok ? std::optional(e) : std::nullopt;
    }
    if (type == qMetaTypeId<QBluetoothServiceInfo::Alternative>()) {
        SdpElement e =
            listElement(SdpElement::Alternative, value.value<QBluetoothServiceInfo::Alternative>(), depth, &ok);
        return ok ? std::optional(e) : std::nullopt;
    }
    // An invalid variant gives a default element rather than a failure, so a list that holds one
    // can still be converted.
    if (!value.isValid())
        return SdpElement();
    return std::nullopt;
}

// An attribute that cannot be converted is logged and left out, and the rest of the record stays
// usable. A missing attribute in a record can therefore also mean one of an unsupported type.
SdpServiceRecord BluetoothStackBlueZ::recordFromAttributes(const QMap<quint16, QVariant>& attributes)
{
    SdpServiceRecord record;
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (std::optional<SdpElement> element = elementFromVariant(it.value()))
            record.attributes.insert(it.key(), *element);
        else
            qCDebug(lcBluetooth) << "SDP attribute" << Qt::hex << it.key() << "of type" << it.value().typeName()
                                 << "left out";
    }
    return record;
}

// Looks at the text before the code, because the general codes do not tell an unreachable phone
// from other failures: NetworkError with "Connection timed out" gives kPageTimeout, while the same
// code with another text falls through to kIOReturnError.
int BluetoothStackBlueZ::statusForSocketError(int socketError, const QString& errorText)
{
    using E = QBluetoothSocket::SocketError;
    // BlueZ reports a page that no phone answered as "Host is down"
    // (EHOSTDOWN) or a connect time-out.
    if (errorText.contains(QLatin1String("Host is down"), Qt::CaseInsensitive)
        || errorText.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        return bluetooth::kPageTimeout;
    switch (E(socketError)) {
    case E::NoSocketError:
        return 0;
    case E::HostNotFoundError:
        return bluetooth::kPageTimeout;
    case E::RemoteHostClosedError:
        return kIOReturnNoDevice;
    case E::UnsupportedProtocolError:
        return kIOReturnUnsupported;
    case E::ServiceNotFoundError:
    case E::NetworkError:
    case E::OperationError:
    case E::MissingPermissionsError:
    case E::UnknownSocketError:
        break;
    }
    return kIOReturnError;
}

// Works from the D-Bus error name alone; an empty name is success. AlreadyExists counts as success
// too, since the pairing that was asked for is there. A name not listed ends as kIOReturnError.
int BluetoothStackBlueZ::statusForPairingError(const QString& errorName)
{
    if (errorName.isEmpty() || errorName == QLatin1String("org.bluez.Error.AlreadyExists"))
        return 0;
    static const QStringList authentication{
        QStringLiteral("org.bluez.Error.AuthenticationFailed"), QStringLiteral("org.bluez.Error.AuthenticationRejected"),
        QStringLiteral("org.bluez.Error.AuthenticationCanceled")};
    if (authentication.contains(errorName))
        return bluetooth::kAuthenticationFailure;
    // NoReply means that the D-Bus call itself ran out of time, which is treated like a phone that
    // did not answer.
    if (errorName == QLatin1String("org.bluez.Error.ConnectionAttemptFailed")
        || errorName == QLatin1String("org.bluez.Error.AuthenticationTimeout")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        return bluetooth::kPageTimeout;
    if (errorName == QLatin1String("org.bluez.Error.InProgress"))
        return kIOReturnBusy;
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || errorName == QLatin1String("org.bluez.Error.DoesNotExist"))
        return kIOReturnNoDevice;
    return kIOReturnError;
}

// Needs the text as well as the name, since BlueZ puts different causes under one general error
// name. The checks run from the specific names to the texts and then to the remaining names, so
// their order decides when more than one fits.
int BluetoothStackBlueZ::statusForConnectError(const QString& errorName, const QString& errorText)
{
    if (errorName.isEmpty() || errorName == QLatin1String("org.bluez.Error.AlreadyConnected"))
        return 0;
    // BlueZ answers NotAvailable when the phone offers no profile it connects
    // by itself, at times without paging at all: the link tells nothing then,
    // so the phone counts as reached, as it did before any check.
    if (errorName == QLatin1String("org.bluez.Error.NotAvailable"))
        return 0;
    if (errorName.startsWith(QLatin1String("org.bluez.Error.Authentication")))
        return bluetooth::kAuthenticationFailure;
    // Both the hyphenated codes and the readable phrases are listed; matching ignores case and
    // finds them anywhere in the text, so "br-connection-page-timeout" is caught by
    // "page-timeout".
    static const QStringList pageTexts{QStringLiteral("page-timeout"), QStringLiteral("Page Timeout"),
                                       QStringLiteral("Host is down"), QStringLiteral("timed out"),
                                       QStringLiteral("connection-timeout")};
    static const QStringList keyTexts{QStringLiteral("key-missing"), QStringLiteral("Authentication"),
                                      QStringLiteral("Permission denied")};
    const auto mentions = [&](const QStringList& texts) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& t) { return errorText.contains(t, Qt::CaseInsensitive); });
    };
    // Must come before the page texts: "Authentication timed out" mentions both groups and has to
    // end as kAuthenticationFailure, not as a phone out of reach.
    if (mentions(keyTexts))
        return bluetooth::kAuthenticationFailure;
    // A device object that BlueZ does not have counts as an unanswered page here, whereas
    // statusForPairingError() reports the same names as kIOReturnNoDevice.
    if (mentions(pageTexts) || errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || errorName == QLatin1String("org.bluez.Error.DoesNotExist"))
        return bluetooth::kPageTimeout;
    if (errorName == QLatin1String("org.bluez.Error.InProgress"))
        return kIOReturnBusy;
    if (errorName == QLatin1String("org.bluez.Error.NotReady"))
        return kIOReturnNoDevice;
    return kIOReturnError;
}

// Zero or a negative count takes the default: 8192 slots give 5.12 + 10 = 15.12 s. The count only
// sets how long this side waits; it is not sent to BlueZ.
double BluetoothStackBlueZ::connectionOpenTimeLimit(int pageTimeoutSlots)
{
    const int slots = pageTimeoutSlots > 0 ? pageTimeoutSlots : kDefaultPageTimeoutSlots;
    return slots * kPageSlotSeconds + kConnectMargin;
}

// An RFCOMM channel on a QBluetoothSocket.
class BluetoothStackBlueZ::Channel : public RfcommChannel {
public:
    Channel(std::shared_ptr<BluetoothDevice> device, quint8 channelID)
        : RfcommChannel(std::move(device), channelID, kRfcommMtu)
        , _socket(std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol))
    {
        // The socket is the context object of its own connections, so they end with it. The
        // lambdas use the channel, which is why transportClose() cuts them before the channel goes
        // away.
        QBluetoothSocket* socket = _socket.get();
        QObject::connect(socket, &QBluetoothSocket::connected, socket, [this] { openFinished(0); });
        QObject::connect(socket, &QBluetoothSocket::readyRead, socket, [this] { dataArrived(_socket->readAll()); });
        QObject::connect(socket, &QBluetoothSocket::disconnected, socket, [this] { closedByPeer(); });
        QObject::connect(socket, &QBluetoothSocket::errorOccurred, socket, [this](QBluetoothSocket::SocketError e) {
            qCInfo(lcBluetooth) << "RFCOMM" << this->channelID() << "error" << e << _socket->errorString();
            // The same signal has two meanings: before the channel is open it is the outcome of
            // the open, afterwards it is the loss of the channel.
            if (state() == State::Opening)
                openFinished(statusForSocketError(int(e), _socket->errorString()));
            else
                closedByPeer();
        });
    }
    // Within a destructor the call resolves to this class's transportClose(); the base destructor
    // could no longer reach it.
    ~Channel() override { transportClose(); }

    // Connects straight to the channel number, without a service look-up; the caller must already
    // have it, for instance from a service record.
    void connectTo(const BluetoothAddress& address)
    {
        _socket->connectToService(QBluetoothAddress(address.toColonString()), quint16(channelID()));
    }

protected:
    // A write that took only part of the bytes counts as failed. After transportClose() there is
    // no socket, and writes fail.
    bool transportWrite(const char* bytes, int length) override
    {
        return _socket && _socket->write(bytes, length) == length;
    }
    // The signals are disconnected first, so that abort() cannot report back into a channel being
    // closed or destroyed. The socket is deleted later because this may run inside one of its own
    // signals. Releasing it makes a second call, such as the destructor's, do nothing.
    void transportClose() override
    {
        if (!_socket)
            return;
        _socket->disconnect();
        _socket->abort();
        _socket.release()->deleteLater();
    }

private:
    std::unique_ptr<QBluetoothSocket> _socket;
};

// Name, pairing, class and link state are read from BlueZObjects at each call and not copied here.
// The fields hold only the bookkeeping of the running open, pairing and query.
class BluetoothStackBlueZ::Device : public BluetoothDevice {
public:
    Device(BluetoothStackBlueZ& stack, const BluetoothAddress& address) : BluetoothDevice(stack, address) {}

    QString name() const override
    {
        // Alias is BlueZ's stand-in for a name it never learned (the address
        // with dashes): only Name counts.
        return property("Name").toString();
    }
    // Once the stack is gone property() gives an invalid variant, so the getters answer false, 0
    // or an empty name instead of failing.
    bool isPaired() const override { return property("Paired").toBool(); }
    quint32 classOfDevice() const override { return property("Class").toUInt() & 0xffffff; }

    // Device1.Connect pages the phone and, for a paired one, authenticates
    // with the stored link key; the main loop runs until it answered or
    // its time limit passed.
    int openConnection(int pageTimeoutSlots, bool authenticationRequired) override
    {
        // Shared with the callback, because the wait below can end first; a late answer then
        // writes to this object and not to a stack frame that is gone.
        auto status = std::make_shared<std::optional<int>>();
        const int started = startConnectionOpen([status](int s) { *status = s; }, pageTimeoutSlots,
                                                authenticationRequired);
        if (started != 0)
            return started;
        // Waits one second longer than the open's own time limit (16.12 s against 15.12 s by
        // default), so that normally the timer ends the open and cleans up. The fallback status
        // below covers a wait that ended without either.
        runloop::waitUntil([&] { return status->has_value(); }, kConnectionWaitSlice,
                           passesFor(connectionOpenTimeLimit(pageTimeoutSlots) + 1.0));
        return status->value_or(bluetooth::kPageTimeout);
    }
    // Device1.Disconnect, also of a link another program opened; a running
    // open is cancelled with it.
    int closeConnection() override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        // Set before the loop runs: the change of Connected can arrive during the wait, and
        // deviceChanged() must already see that the program ended the link itself.
        _letGo = true;
        // While an open runs the link is not up yet, but Disconnect is still sent to cancel it.
        // Only with neither an open nor a link is there nothing to do.
        if (!_openTimeLimit && !isConnected())
            return 0;
        auto status = std::make_shared<std::optional<int>>();
        callDevice(QStringLiteral("Disconnect"), [status](const QDBusMessage& answer) {
            const QString error = answer.type() == QDBusMessage::ErrorMessage ? answer.errorName() : QString();
            *status = error.isEmpty() || error == QLatin1String("org.bluez.Error.NotConnected") ? 0 : kIOReturnError;
            if (!error.isEmpty())
                qCInfo(lcBluetooth) << "Disconnect answered" << error << answer.errorMessage();
        });
        runloop::waitUntil([&] { return status->has_value(); }, kConnectionWaitSlice, passesFor(kDisconnectTimeLimit));
        // The Connect answer may have ended the open during the wait, and its waiters then have
        // their status. If not, they get kIOReturnNotOpen now instead of waiting for the time
        // limit.
        if (_openTimeLimit)
            connectionOpenFinished(_openRun, kIOReturnNotOpen);
        return status->value_or(kIOReturnTimeout);
    }
    bool isConnected() const override { return property("Connected").toBool(); }
    // Whether the program disconnected the link itself (since its last open).
    bool wasLetGo() const { return _letGo; }
    int removePairing() override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        if (!isPaired())
            return 0;
        // BlueZ forgets the link key with the device object.
        auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
        BlueZObjects& objects = owner->objects();
        QDBusInterface adapter(QLatin1String(kBlueZService), objects.adapterPath(), QLatin1String(kAdapterInterface),
                               QDBusConnection::systemBus());
        // This call blocks the main thread, so it gets a shorter limit than the D-Bus default.
        adapter.setTimeout(kDBusTimeoutMs);
        const QDBusMessage reply = adapter.call(
            QStringLiteral("RemoveDevice"),
            QVariant::fromValue(QDBusObjectPath(devicePath(objects.adapterPath(), address()))));
        return reply.type() == QDBusMessage::ErrorMessage ? kIOReturnError : 0;
    }

protected:
    // Starts one Connect at a time. A further call while it runs only adds its callback and shares
    // the outcome, including the time limit of the first call; its own pageTimeoutSlots has no
    // effect.
    int startConnectionOpen(std::function<void(int)> done, int pageTimeoutSlots, bool) override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        // The program wants the link again, so from here on its going down counts as a loss.
        _letGo = false;
        _openWaiters.push_back(std::move(done));
        if (_openTimeLimit)
            return 0; // the open that runs answers this one too
        // Marks this attempt. If open 1 times out and open 2 starts, the late answer to the first
        // Connect still carries run 1 and is ignored, so it cannot end the second.
        const int run = ++_openRun;
        // Disconnect tells BlueZ to give up the attempt as well; otherwise the link could still
        // come up after the callers were told that it failed.
        _openTimeLimit = std::make_unique<Timer>([this, run] {
            qCInfo(lcBluetooth) << "connecting" << addressString() << "timed out";
            callDevice(QStringLiteral("Disconnect"), {});
            connectionOpenFinished(run, bluetooth::kPageTimeout);
        });
        // Armed before the call, because connectionOpenFinished() takes the timer's existence as
        // the sign that an open is running.
        _openTimeLimit->start(connectionOpenTimeLimit(pageTimeoutSlots));
        callDevice(QStringLiteral("Connect"), [this, run](const QDBusMessage& answer) {
            if (answer.type() != QDBusMessage::ErrorMessage) {
                connectionOpenFinished(run, 0);
                return;
            }
            qCInfo(lcBluetooth) << "connecting" << addressString() << "failed:" << answer.errorName()
                                << answer.errorMessage();
            connectionOpenFinished(run, statusForConnectError(answer.errorName(), answer.errorMessage()));
        });
        return 0;
    }

    // Pairs in two steps: the agent must be registered before Pair is sent, since BlueZ asks it
    // for keys and confirmations during the pairing. Both answers check the guard and the run, as
    // the pairing may have been stopped or the device destroyed between them.
    int startPairing() override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
        const int run = ++_pairingRun;
        owner->agent().ensureRegistered([this, run, guard = QPointer<QObject>(_guard.get())](const QString& error) {
            // The guard is tested first: when it is null the device is gone, and reading
            // _pairingRun would touch freed memory.
            if (!guard || run != _pairingRun)
                return;
            if (!error.isEmpty()) {
                pairingFinished(kIOReturnError);
                return;
            }
            // Looked up again instead of being captured, so that a waiting registration does not
            // keep the stack alive.
            auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
            if (!owner) {
                pairingFinished(kIOReturnNoDevice);
                return;
            }
            BlueZObjects& objects = owner->objects();
            objects.callAsync(devicePath(objects.adapterPath(), address()), QLatin1String(BlueZObjects::kDeviceInterface),
                              QStringLiteral("Pair"), {}, [this, run, guard](const QString& error) {
                                  if (!guard || run != _pairingRun)
                                      return;
                                  if (!error.isEmpty())
                                      qCInfo(lcBluetooth) << "pairing with" << addressString() << "failed:" << error;
                                  pairingFinished(statusForPairingError(error));
                              });
        });
        return 0;
    }
    void stopPairing() override
    {
        // Raised before anything is sent, so that the error with which the cancelled Pair answers
        // is dropped. If the agent is still registering, it also keeps Pair from being sent at
        // all.
        ++_pairingRun;
        auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
        if (!owner)
            return;
        BlueZObjects& objects = owner->objects();
        objects.callAsync(devicePath(objects.adapterPath(), address()), QLatin1String(BlueZObjects::kDeviceInterface),
                          QStringLiteral("CancelPairing"), {});
    }

    int startSdpQuery() override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        _agent = std::make_unique<QBluetoothServiceDiscoveryAgent>();
        _agent->setRemoteAddress(QBluetoothAddress(address().toColonString()));
        QBluetoothServiceDiscoveryAgent* agent = _agent.get();
        QObject::connect(agent, &QBluetoothServiceDiscoveryAgent::finished, agent, [this] {
            QList<SdpServiceRecord> records;
            // The attributes are gathered in a map by id, the form recordFromAttributes() takes. A
            // service with no convertible attribute still gives a record, an empty one.
            for (const QBluetoothServiceInfo& info : _agent->discoveredServices()) {
                QMap<quint16, QVariant> attributes;
                for (quint16 id : info.attributes())
                    attributes.insert(id, info.attribute(id));
                records.append(recordFromAttributes(attributes));
            }
            finishQuery(0, records);
        });
        QObject::connect(agent, &QBluetoothServiceDiscoveryAgent::errorOccurred, agent,
                         [this](QBluetoothServiceDiscoveryAgent::Error error) {
                             qCInfo(lcBluetooth) << "SDP query error" << error << _agent->errorString();
                             // A missing or switched-off adapter is told apart from a failed
                             // query, which would otherwise look like a problem with the phone.
                             const bool noAdapter = error == QBluetoothServiceDiscoveryAgent::PoweredOffError
                                 || error == QBluetoothServiceDiscoveryAgent::InvalidBluetoothAdapterError;
                             finishQuery(noAdapter ? kIOReturnNoDevice : kIOReturnError, {});
                         });
        // Full discovery asks the device itself; the minimal mode may rely on cached data and
        // return incomplete records.
        _agent->start(QBluetoothServiceDiscoveryAgent::FullDiscovery);
        return 0;
    }

    int startRfcommOpen(quint8 channelID, std::shared_ptr<RfcommChannel>* channel) override
    {
        if (!adapterPresent())
            return kIOReturnNoDevice;
        // The channel holds a shared pointer to this device, so the device lives at least as long
        // as its channels. The outcome comes through the socket's signals.
        auto opened = std::make_shared<Channel>(shared_from_this(), channelID);
        opened->connectTo(address());
        *channel = opened;
        return 0;
    }

private:
    // Calls a Device1 method; reply is dropped once the device is gone.
    void callDevice(const QString& method, std::function<void(const QDBusMessage&)> reply)
    {
        // Without a stack nothing is sent and reply is never called; a caller that waits for it
        // must have its own limit.
        auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
        if (!owner)
            return;
        BlueZObjects& objects = owner->objects();
        objects.callAsyncMessage(
            devicePath(objects.adapterPath(), address()), QLatin1String(BlueZObjects::kDeviceInterface), method, {},
            [guard = QPointer<QObject>(_guard.get()), reply = std::move(reply)](const QDBusMessage& answer) {
                if (guard && reply)
                    reply(answer);
            });
    }
    // The single end of an open, reached from the Connect answer, the time limit or
    // closeConnection(). The first to come wins: it removes the timer, and the others then find
    // none, or a newer run, and do nothing.
    void connectionOpenFinished(int run, int status)
    {
        if (run != _openRun || !_openTimeLimit)
            return;
        _openTimeLimit.reset();
        // The timer is gone and the list is emptied before the callbacks run, so a callback may
        // start a new open at once. It would otherwise join the finished one, or change the list
        // being walked.
        for (auto& waiter : std::exchange(_openWaiters, {}))
            waiter(status);
    }
    QVariant property(const char* name) const
    {
        auto owner = std::static_pointer_cast<BluetoothStackBlueZ>(stack());
        if (!owner)
            return {};
        BlueZObjects& objects = owner->objects();
        objects.waitUntilLoaded();
        return objects.deviceProperty(devicePath(objects.adapterPath(), address()), QLatin1String(name));
    }
    bool adapterPresent() const
    {
        auto owner = stack();
        return owner && owner->hasAdapter();
    }
    // Disconnecting the agent ensures one result per query, even if it signals both an error and
    // an end. It is deleted later because this runs inside its signal, and released before the
    // report so that a callback may start the next query.
    void finishQuery(int status, const QList<SdpServiceRecord>& records)
    {
        if (_agent) {
            _agent->disconnect();
            _agent.release()->deleteLater();
        }
        sdpQueryFinished(status, records);
    }

    std::unique_ptr<QBluetoothServiceDiscoveryAgent> _agent;
    // Holds no data: pending D-Bus callbacks keep a QPointer to it, which turns null when the
    // device is destroyed.
    std::unique_ptr<QObject> _guard = std::make_unique<QObject>();
    int _pairingRun = 0;
    // Exists exactly while an open runs, and so doubles as the flag for it.
    std::unique_ptr<Timer> _openTimeLimit;
    std::vector<std::function<void(int)>> _openWaiters;
    int _openRun = 0;
    // Lets deviceChanged() tell a link the program ended from one that was lost. Set by
    // closeConnection(), cleared by the next open.
    bool _letGo = false;
};

// Discovery on the first adapter for one inquiry length: a device object
// that appears, or whose signal strength comes while it runs, is a hit; a
// name that comes later is the name update.
class BluetoothStackBlueZ::Inquiry : public BluetoothInquiry {
public:
    explicit Inquiry(std::shared_ptr<BluetoothStackBlueZ> stack) : _stack(std::move(stack)) { }
    // Keeps an inquiry that is destroyed while running from leaving the adapter searching.
    ~Inquiry() override { stopSearch(); }

protected:
    int startSearch() override
    {
        auto owner = _stack.lock();
        if (!owner || !owner->hasAdapter())
            return kIOReturnNoDevice;
        BlueZObjects& objects = owner->objects();
        objects.waitUntilLoaded();
        const QString adapter = objects.adapterPath();
        if (adapter.isEmpty() || owner->powerState() != bluetooth::kPowerOn)
            return kIOReturnNoDevice;
        // Context of the connection below as well as the guard of the StartDiscovery answer:
        // resetting it ends both at once.
        _guard = std::make_unique<QObject>();
        const int run = ++_run;
        // Devices may appear before the reply: they wait for it.
        _early.clear();
        _discovering = false;
        QObject::connect(&objects, &BlueZObjects::deviceChanged, _guard.get(),
                         [this](const QString& path, const QStringList& changed) {
                             if (_discovering)
                                 deviceChanged(path, changed);
                             else
                                 _early.append({path, changed});
                         });
        objects.callAsync(adapter, QLatin1String(kAdapterInterface), QStringLiteral("StartDiscovery"), {},
                          [this, run, guard = QPointer<QObject>(_guard.get())](const QString& error) {
                              if (!guard || run != _run)
                                  return;
                              // Reported even when the start failed, so that searchEnded() always
                              // follows a searchStarted().
                              searchStarted();
                              if (!error.isEmpty()) {
                                  qCInfo(lcBluetooth) << "discovery not started:" << error;
                                  _guard.reset();
                                  searchEnded(kIOReturnError);
                                  return;
                              }
                              _discovering = true;
                              listen();
                          });
        return 0;
    }
    void stopSearch() override
    {
        _end.stop();
        // Ends the device signals and, together with the raised run, makes a StartDiscovery answer
        // still on its way meaningless.
        _guard.reset();
        ++_run;
        auto owner = _stack.lock();
        if (_discovering && owner) {
            BlueZObjects& objects = owner->objects();
            objects.callAsync(objects.adapterPath(), QLatin1String(kAdapterInterface), QStringLiteral("StopDiscovery"),
                              {});
        }
        _discovering = false;
    }

private:
    // Hands on the changes that came before the reply, then starts the clock, so the inquiry
    // length counts from the moment discovery was confirmed.
    void listen()
    {
        for (const auto& [path, changed] : std::exchange(_early, {})) {
            deviceChanged(path, changed);
            // A handler called for a found device may have stopped the inquiry; starting the timer
            // after that would end a search that no longer runs.
            if (!isRunning())
                return;
        }
        _end.setCallback([this] {
            // Stops before reporting the end, so that a handler can start the next search without
            // this one's clean-up hitting it.
            stopSearch();
            searchEnded(0);
        });
        _end.start(kInquiryLength);
    }
    void deviceChanged(const QString& path, const QStringList& changed)
    {
        auto owner = _stack.lock();
        if (!owner)
            return;
        const QString text = owner->objects().deviceProperty(path, QStringLiteral("Address")).toString();
        const std::shared_ptr<BluetoothDevice> device = owner->deviceWithAddressString(text);
        if (!device)
            return;
        // Address among the changed names marks a new object, RSSI a known device heard again. The
        // hit is reported before the name: a change with Address, Name and RSSI gives found() once
        // and then nameLearned().
        if (changed.contains(QLatin1String("Address")) || changed.contains(QLatin1String("RSSI")))
            found(device);
        if (changed.contains(QLatin1String("Name")))
            nameLearned(device);
    }

    // Weak, so an inquiry that is kept around does not keep the stack alive; each use checks that
    // it is still there.
    std::weak_ptr<BluetoothStackBlueZ> _stack;
    std::unique_ptr<QObject> _guard;
    QList<std::pair<QString, QStringList>> _early;
    Timer _end;
    int _run = 0;
    bool _discovering = false;
};

BluetoothStackBlueZ::BluetoothStackBlueZ() = default;
BluetoothStackBlueZ::~BluetoothStackBlueZ()
{
    // The agent lives on the objects' bus: it goes first.
    _agent.reset();
}

// Made on first use, so a program that never pairs creates no agent. It is built on objects() and
// must not outlive them.
BlueZAgent& BluetoothStackBlueZ::agent()
{
    if (!_agent)
        _agent = std::make_unique<BlueZAgent>(objects(), pairingAgent());
    return *_agent;
}

// Made on first use, even from const getters; the system bus is not used for it before then.
BlueZObjects& BluetoothStackBlueZ::objects() const
{
    if (!_objects)
        _objects = std::make_unique<BlueZObjects>(QDBusConnection::systemBus());
    return *_objects;
}

// The agent refers to the old objects and is dropped before they are replaced; agent() makes a new
// one when needed. The link watch was connected to the old objects and is set up again. With
// nullptr, the next objects() call makes the default one.
void BluetoothStackBlueZ::setObjects(std::unique_ptr<BlueZObjects> objects)
{
    _agent.reset();
    _objects = std::move(objects);
    if (_watchingLinks)
        watchLinks();
}

void BluetoothStackBlueZ::linkWatchNeeded()
{
    // A second connection would report each loss twice.
    if (_watchingLinks)
        return;
    _watchingLinks = true;
    watchLinks();
}

void BluetoothStackBlueZ::watchLinks()
{
    BlueZObjects& copy = objects();
    // The objects are the context, so the watch ends with them when setObjects() replaces them.
    QObject::connect(&copy, &BlueZObjects::deviceChanged, &copy,
                     [this](const QString& path, const QStringList& changed) { deviceChanged(path, changed); });
}

// Reports a loss only when Connected turned false, the program has channels in use and it did not
// disconnect by itself. Channels already ended by the phone still count while their owner keeps
// them, because the socket may notice the loss before this change arrives.
void BluetoothStackBlueZ::deviceChanged(const QString& path, const QStringList& changed)
{
    if (!changed.contains(QLatin1String("Connected")))
        return;
    BlueZObjects& copy = objects();
    if (copy.deviceProperty(path, QStringLiteral("Connected")).toBool())
        return;
    const std::optional<BluetoothAddress> address =
        BluetoothAddress::fromString(copy.deviceProperty(path, QStringLiteral("Address")).toString());
    // Only looks up an existing device: one the program never asked for has no channels and cannot
    // be a loss.
    const auto device = address ? std::dynamic_pointer_cast<Device>(existingDevice(*address)) : nullptr;
    if (device && device->hasChannelsInUse() && !device->wasLetGo())
        reportLinkLoss(*address);
}

// Must match BlueZ's own object naming character by character, as the path is also the key for the
// property look-ups: the adapter path, "/dev_" and the address with underscores for colons.
QString BluetoothStackBlueZ::devicePath(const QString& adapterPath, const BluetoothAddress& address)
{
    const QString adapter = adapterPath.isEmpty() ? QLatin1String(kDefaultAdapterPath) : adapterPath;
    return adapter + QStringLiteral("/dev_") + address.toColonString().replace(u':', u'_');
}

// An adapter that is missing or whose Powered property is unknown gives nullopt, so callers can
// tell it from one that is switched off.
std::optional<int> BluetoothStackBlueZ::powerState() const
{
    BlueZObjects& copy = objects();
    copy.waitUntilLoaded();
    const QVariant powered = copy.adapterProperty(QStringLiteral("Powered"));
    if (copy.adapterPath().isEmpty() || !powered.isValid())
        return std::nullopt;
    return powered.toBool() ? bluetooth::kPowerOn : bluetooth::kPowerOff;
}

QList<std::shared_ptr<BluetoothDevice>> BluetoothStackBlueZ::pairedDevices()
{
    BlueZObjects& copy = objects();
    copy.waitUntilLoaded();
    QList<std::shared_ptr<BluetoothDevice>> paired;
    const QString adapter = copy.adapterPath();
    for (const QString& path : copy.devicePaths()) {
        // Keeps the devices of this adapter only. The slash matters: without it "hci1" would also
        // match the devices of "hci10".
        if (!path.startsWith(adapter + u'/') || !copy.deviceProperty(path, QStringLiteral("Paired")).toBool())
            continue;
        if (auto device = deviceWithAddressString(copy.deviceProperty(path, QStringLiteral("Address")).toString()))
            paired.append(device);
    }
    return paired;
}

// Uses shared_from_this(), so the stack must be owned by a shared_ptr when this is called.
std::unique_ptr<BluetoothInquiry> BluetoothStackBlueZ::makeInquiry()
{
    return std::make_unique<Inquiry>(std::static_pointer_cast<BluetoothStackBlueZ>(shared_from_this()));
}

// Tells that an adapter exists, not that it is on: one that is switched off still answers true,
// which is why the inquiry also checks powerState().
bool BluetoothStackBlueZ::hasAdapter() const
{
    BlueZObjects& copy = objects();
    copy.waitUntilLoaded();
    return !copy.adapterPath().isEmpty();
}

std::shared_ptr<BluetoothDevice> BluetoothStackBlueZ::makeDevice(const BluetoothAddress& address)
{
    return std::make_shared<Device>(*this, address);
}

} // namespace platform
