/*
 * Mirrors the adapter and device objects of the BlueZ service in memory. The constructor
 * subscribes to three D-Bus signals and then asks for the whole object tree. That answer and
 * InterfacesAdded both go through take(), while PropertiesChanged merges into entries that exist
 * and InterfacesRemoved drops them. Each path map is paired with an order list, and the two must
 * change together. Getters read the maps without touching the bus; method calls go out through
 * callAsyncMessage().
 */
#include "platform/bluetooth/BlueZObjects.h"

#include "platform/RunLoop.h"
#include "platform/bluetooth/BluetoothLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform {

namespace {
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kLoadWaitPasses = 30;
constexpr double kLoadWaitSlice = 0.1;

// Strips one QDBusVariant layer if there is one. The exact type check is needed because
// canConvert() alone also accepts values that merely convert.
QVariant plain(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Reads a string-to-variant map at the argument's current position and leaves the position just
// past it, so the call can be nested in a larger read. The begin and end calls must pair up, since
// they step into and out of the containers.
QVariantMap readProperties(const QDBusArgument& argument)
{
    QVariantMap properties;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> name >> value;
        argument.endMapEntry();
        properties.insert(name, value.variant());
    }
    argument.endMap();
    return properties;
}

QMap<QString, QVariantMap> readInterfaces(const QDBusArgument& argument)
{
    QMap<QString, QVariantMap> interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        argument.beginMapEntry();
        argument >> name;
        // readProperties() continues on the same argument, so the name has to be extracted first
        // and the entry closed only afterwards.
        interfaces.insert(name, readProperties(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return interfaces;
}
} // namespace

BlueZObjects::BlueZObjects(QDBusConnection bus) : _bus(std::move(bus))
{
    if (!_bus.isConnected()) {
        // Without a bus no answer can come, so the empty copy counts as complete and
        // waitUntilLoaded() returns at once.
        _loaded = true;
        return;
    }
    const QString service = QLatin1String(kService);
    // The subscriptions come before GetManagedObjects, so a change made while the answer is under
    // way is not missed. The empty path matches signals from any object.
    _bus.connect(service, QString(), QLatin1String(kObjectManager), QStringLiteral("InterfacesAdded"), this,
                 SLOT(interfacesAdded(QDBusMessage)));
    _bus.connect(service, QString(), QLatin1String(kObjectManager), QStringLiteral("InterfacesRemoved"), this,
                 SLOT(interfacesRemoved(QDBusMessage)));
    _bus.connect(service, QString(), QLatin1String(kProperties), QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), QLatin1String(kObjectManager),
                                                       QStringLiteral("GetManagedObjects"));
    // The watcher is a child of this object, which is also the context of the connection, so the
    // lambda cannot run after destruction.
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCInfo(lcBluetooth) << "BlueZ objects not read:" << reply.errorMessage();
        else
            for (const auto& [path, interfaces] : managedObjects(reply))
                take(path, interfaces);
        // Set after an error too, or waiters would sit out the whole limit when BlueZ does not
        // answer properly. The deviceChanged signals from take() above are sent while loaded() is
        // still false.
        _loaded = true;
    });
}

BlueZObjects::~BlueZObjects() = default;

// Gives up after 30 passes of 0.1 each, so loaded() can still be false on return.
void BlueZObjects::waitUntilLoaded()
{
    if (!_loaded)
        runloop::waitUntil([this] { return _loaded; }, kLoadWaitSlice, kLoadWaitPasses);
}

// Returns a list because a map keyed by path would sort the objects and lose the reply's order,
// from which the order lists are built. A reply whose first argument is not a map gives an empty
// list.
QList<std::pair<QString, QMap<QString, QVariantMap>>> BlueZObjects::managedObjects(const QDBusMessage& reply)
{
    QList<std::pair<QString, QMap<QString, QVariantMap>>> objects;
    if (reply.arguments().isEmpty() || !reply.arguments().first().canConvert<QDBusArgument>())
        return objects;
    // Const matters here: on a non-const QDBusArgument, beginMapEntry() and endMapEntry() pick the
    // overloads for writing.
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::MapType)
        return objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        objects.append({path.path(), readInterfaces(argument)});
        argument.endMapEntry();
    }
    argument.endMap();
    return objects;
}

// Merges instead of replacing: a known object keeps its place in the order list and the properties
// that did not come this time. Interfaces other than the two are ignored.
void BlueZObjects::take(const QString& path, const QMap<QString, QVariantMap>& interfaces)
{
    if (interfaces.contains(QLatin1String(kAdapterInterface))) {
        if (!_adapters.contains(path))
            _adapterOrder.append(path);
        _adapters[path].insert(interfaces.value(QLatin1String(kAdapterInterface)));
    }
    if (interfaces.contains(QLatin1String(kDeviceInterface))) {
        if (!_devices.contains(path))
            _deviceOrder.append(path);
        const QVariantMap properties = interfaces.value(QLatin1String(kDeviceInterface));
        _devices[path].insert(properties);
        // Sent after the merge, so a receiver that calls deviceProperty() reads the new values.
        Q_EMIT deviceChanged(path, properties.keys());
    }
}

void BlueZObjects::interfacesAdded(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || !arguments.at(1).canConvert<QDBusArgument>())
        return;
    take(arguments.at(0).value<QDBusObjectPath>().path(), readInterfaces(arguments.at(1).value<QDBusArgument>()));
}

// Only the named interfaces go; an object that loses some other interface stays. No deviceChanged
// is sent for a removed device.
void BlueZObjects::interfacesRemoved(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString path = arguments.at(0).value<QDBusObjectPath>().path();
    const QStringList interfaces = arguments.at(1).toStringList();
    if (interfaces.contains(QLatin1String(kDeviceInterface))) {
        _devices.remove(path);
        _deviceOrder.removeAll(path);
    }
    if (interfaces.contains(QLatin1String(kAdapterInterface))) {
        _adapters.remove(path);
        _adapterOrder.removeAll(path);
    }
}

void BlueZObjects::propertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || !arguments.at(1).canConvert<QDBusArgument>())
        return;
    const QString interface = arguments.at(0).toString();
    const QString path = message.path();
    const QVariantMap changed = readProperties(arguments.at(1).value<QDBusArgument>());
    // Changes for an unknown path are dropped. Without the contains() check, operator[] would
    // create an entry that the order list lacks.
    if (interface == QLatin1String(kAdapterInterface) && _adapters.contains(path)) {
        _adapters[path].insert(changed);
    } else if (interface == QLatin1String(kDeviceInterface) && _devices.contains(path)) {
        _devices[path].insert(changed);
        Q_EMIT deviceChanged(path, changed.keys());
    }
}

// When the first adapter is removed, the next one in the order list takes its place.
QString BlueZObjects::adapterPath() const
{
    return _adapterOrder.isEmpty() ? QString() : _adapterOrder.first();
}

QVariant BlueZObjects::adapterProperty(const QString& name) const
{
    // With no adapter the path is empty, both lookups fall back to their defaults and the result
    // is an invalid QVariant.
    return plain(_adapters.value(adapterPath()).value(name));
}

QStringList BlueZObjects::devicePaths() const
{
    return _deviceOrder;
}

QVariant BlueZObjects::deviceProperty(const QString& path, const QString& name) const
{
    return plain(_devices.value(path).value(name));
}

void BlueZObjects::callAsync(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments, std::function<void(const QString&)> reply)
{
    callAsyncMessage(path, interface, method, arguments, [reply = std::move(reply)](const QDBusMessage& answer) {
        if (reply)
            reply(answer.type() == QDBusMessage::ErrorMessage ? answer.errorName() : QString());
    });
}

// The reply runs from the watcher's finished signal, so after this method has returned, and it
// gets error messages as well as normal answers. If this object is destroyed first, it is not
// called.
void BlueZObjects::callAsyncMessage(const QString& path, const QString& interface, const QString& method,
                                    const QVariantList& arguments, std::function<void(const QDBusMessage&)> reply)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), path, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [reply = std::move(reply)](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (reply)
                    reply(done->reply());
            });
}

} // namespace platform
