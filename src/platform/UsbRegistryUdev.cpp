/*
 * Reads USB devices from sysfs into snapshots and turns udev events into change posts. Each call
 * to interfaces() reads the mount table, goes through the entries of the USB bus folder, fills one
 * device record with its ids, names, ttys and volumes, and then adds one result per interface, all
 * sharing that record. Nothing is cached between calls. Watching is separate: a socket notifier on
 * a udev monitor calls postChange() with the same bus path that interfaces() uses as location.
 */
#include "platform/UsbRegistryUdev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <libudev.h>

namespace platform {

namespace {

// One deleter serves all four libudev types; each overload drops the single reference that its
// UdevPtr holds.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

constexpr int kMaxDepth = 24; // sysfs below a USB device is far shallower

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Sysfs values end in a newline, which trimmed() removes. A file that cannot be opened gives
    // an empty string, the same as an empty attribute.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The KEY=value lines of a sysfs device's uevent file.
QHash<QString, QString> readUevent(const QString& devicePath)
{
    QHash<QString, QString> values;
    const QStringList lines = readText(devicePath + QStringLiteral("/uevent")).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without a key before the equals sign are skipped. Only the first equals sign
        // splits, so a value may contain others.
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

int hexAttribute(const QString& devicePath, const char* name, bool* ok)
{
    // Sysfs writes these attributes in hex without a prefix: "08" gives 8, kClassMassStorage, and
    // "0a" gives 10, kClassCdcData. A missing file reads as empty text, which gives 0 and sets *ok
    // to false.
    return readText(devicePath + QLatin1Char('/') + QLatin1String(name)).toInt(ok, 16);
}

// The subsystem a sysfs device belongs to: the name its "subsystem" link
// leads to ("tty", "block", "usb").
QString subsystemOf(const QString& devicePath)
{
    const QString target = QFileInfo(devicePath + QStringLiteral("/subsystem")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QStringList realSubfolders(const QString& path)
{
    QStringList folders;
    // Links are left out because sysfs has many that lead to other parts of the tree or back up
    // it, and following them would make the walk in collectChildren() loop. Sorting by name keeps
    // the order of the results stable.
    const QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names)
        folders.append(path + QLatin1Char('/') + name);
    return folders;
}

// A name from udev's hardware database (ID_VENDOR_FROM_DATABASE...), for a
// device that reports none itself; null when udev does not know the device.
QString databaseName(const QString& devicePath, const char* key)
{
    UdevPtr<udev> context(udev_new());
    if (!context)
        return QString();
    UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), devicePath.toUtf8().constData()));
    const char* value = device ? udev_device_get_property_value(device.get(), key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// Fills the ttys and block devices found below a USB device, in sysfs order;
// a USB device on a hub below keeps its own.
void collectChildren(const QString& path, const QHash<QString, QString>& mounts, UsbDevice& device, int depth)
{
    if (depth > kMaxDepth)
        return;
    for (const QString& child : realSubfolders(path)) {
        const QString subsystem = subsystemOf(child);
        const QHash<QString, QString> uevent = readUevent(child);
        // Skips the whole branch, so what hangs on a device behind a hub is not also counted for
        // the hub.
        if (subsystem == QLatin1String("usb") && uevent.value(QStringLiteral("DEVTYPE")) == QLatin1String("usb_device"))
            continue;
        if (subsystem == QLatin1String("tty") && !uevent.value(QStringLiteral("DEVNAME")).isEmpty())
            device.ttyPaths.append(QStringLiteral("/dev/") + uevent.value(QStringLiteral("DEVNAME")));
        if (subsystem == QLatin1String("block")) {
            // The "dev" file holds "major:minor", such as "8:17", which is the key
            // parseMountInfo() uses. A block device that is not in the table gets an empty mount
            // point.
            const QString number = readText(child + QStringLiteral("/dev"));
            if (!number.isEmpty())
                device.volumes.append({QFileInfo(child).fileName(), mounts.value(number)});
        }
        // Goes on below a match too: a partition's folder lies inside its disk's folder, so sdb is
        // added first and then sdb1.
        collectChildren(child, mounts, device, depth + 1);
    }
}

QString decodeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // The mount table writes a space in a path as "\040": the three digits are read as octal
        // 40, which is 32, and i moves past them. A backslash without three octal digits after it
        // is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoded as UTF-8 only at the end, since one character may be spread over several escaped
    // bytes.
    return QString::fromUtf8(out);
}

} // namespace

QHash<QString, QString> UsbRegistryUdev::parseMountInfo(const QByteArray& mountInfo)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
    QHash<QString, QString> mounts;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece after the last newline. In the sample line, field 2 is "98:0"
        // and field 4 is "/mnt/parent"; field 3 is the root inside the file system, not the mount
        // point.
        if (fields.size() < 5)
            continue;
        const QString devNum = QString::fromLatin1(fields[2]);
        if (!mounts.contains(devNum))
            mounts.insert(devNum, decodeMountField(fields[4]));
    }
    return mounts;
}

std::optional<QList<UsbInterface>> UsbRegistryUdev::interfaces()
{
    if (!QFileInfo(_sources.sysfs + QStringLiteral("/devices")).isDir())
        return std::nullopt;

    QHash<QString, QString> mounts;
    QFile mountInfo(_sources.mountInfo);
    // If the mount table cannot be opened, volumes are still listed, with empty mount points.
    if (mountInfo.open(QIODevice::ReadOnly))
        mounts = parseMountInfo(mountInfo.readAll());

    QList<UsbInterface> result;
    const QString bus = _sources.sysfs + QStringLiteral("/bus/usb/devices");
    const QStringList names = QDir(bus).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Entries in the bus folder are links. The real path is needed because the walk below
        // follows real folders only. The folder also lists interfaces, which the DEVTYPE test
        // filters out.
        const QString path = QFileInfo(bus + QLatin1Char('/') + name).canonicalFilePath();
        if (path.isEmpty() || readUevent(path).value(QStringLiteral("DEVTYPE")) != QLatin1String("usb_device"))
            continue;
        auto device = std::make_shared<UsbDevice>();
        device->location = name;
        device->locationID = packLocation(device->location);
        bool vendorOk = false;
        bool productOk = false;
        device->vendorId = hexAttribute(path, "idVendor", &vendorOk);
        device->productId = hexAttribute(path, "idProduct", &productOk);
        // An id that cannot be read is 0, and this flag tells that apart from a real value.
        device->hasIds = vendorOk && productOk;
        device->vendorName = readText(path + QStringLiteral("/manufacturer"));
        if (device->vendorName.isEmpty())
            device->vendorName = databaseName(path, "ID_VENDOR_FROM_DATABASE");
        device->productName = readText(path + QStringLiteral("/product"));
        if (device->productName.isEmpty())
            device->productName = databaseName(path, "ID_MODEL_FROM_DATABASE");
        device->serialNumber = readText(path + QStringLiteral("/serial"));
        collectChildren(path, mounts, *device, 0);

        // The record is complete by now; from here on it is shared as const by all of its
        // interfaces.
        std::shared_ptr<const UsbDevice> shared = device;
        for (const QString& child : realSubfolders(path)) {
            // Only direct children are looked at, since a device's interface folders lie right
            // below its own.
            if (readUevent(child).value(QStringLiteral("DEVTYPE")) != QLatin1String("usb_interface"))
                continue;
            UsbInterface intf;
            intf.device = shared;
            bool ok = false;
            intf.number = hexAttribute(child, "bInterfaceNumber", &ok);
            intf.interfaceClass = hexAttribute(child, "bInterfaceClass", &ok);
            if (!ok)
                continue;
            intf.interfaceSubClass = hexAttribute(child, "bInterfaceSubClass", &ok);
            result.append(intf);
        }
    }
    return result;
}

} // namespace platform

namespace platform {

// Members are destroyed in reverse order: the notifier goes before the monitor whose descriptor it
// watches, and the monitor before its context. Reordering the fields would break this.
struct UsbRegistryUdev::Monitor {
    UdevPtr<udev> context;
    UdevPtr<udev_monitor> monitor;
    std::unique_ptr<QSocketNotifier> notifier;
};

UsbRegistryUdev::UsbRegistryUdev() : UsbRegistryUdev(Sources{})
{
}
UsbRegistryUdev::UsbRegistryUdev(Sources sources) : _sources(std::move(sources))
{
}
UsbRegistryUdev::~UsbRegistryUdev() = default;

void UsbRegistryUdev::startWatching()
{
    if (_monitor)
        return;
    // Built in a local first, so a failure at any step releases what was opened and leaves
    // _monitor null.
    auto watch = std::make_unique<Monitor>();
    watch->context.reset(udev_new());
    if (!watch->context)
        return;
    watch->monitor.reset(udev_monitor_new_from_netlink(watch->context.get(), "udev"));
    // The filter is set before receiving is turned on, so that events of other subsystems do not
    // get in.
    if (!watch->monitor
        || udev_monitor_filter_add_match_subsystem_devtype(watch->monitor.get(), "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(watch->monitor.get()) < 0)
        return;
    udev_monitor* monitor = watch->monitor.get();
    watch->notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor), QSocketNotifier::Read);
    // The lambda keeps a bare pointer to the monitor. This holds because the notifier that runs it
    // belongs to the same Monitor and is destroyed first.
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, [monitor] {
        const UdevPtr<udev_device> device(udev_monitor_receive_device(monitor));
        if (!device)
            return;
        const char* action = udev_device_get_action(device.get());
        const char* name = udev_device_get_sysname(device.get());
        const QString location = name ? QString::fromUtf8(name) : QString();
        // Other actions, such as "change" or "bind", post nothing.
        if (action && qstrcmp(action, "add") == 0)
            postChange(Change::Added, location);
        else if (action && qstrcmp(action, "remove") == 0)
            postChange(Change::Removed, location);
    });
    _monitor = std::move(watch);
}

} // namespace platform
