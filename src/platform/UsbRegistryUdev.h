#pragma once

#include "platform/UsbRegistry.h"

#include <QHash>

#include <memory>

namespace platform {

// The USB registry read from sysfs, with udev's hardware database for names
// a device does not report and a udev monitor for plugging. Needs no
// privileges; a machine without phones answers an empty list, one without
// sysfs nullopt. Each USB device gets the interfaces, ttys and block devices
// below it, not those of a device on a hub below it; a block device's mount
// point comes from the mount table.
class UsbRegistryUdev : public UsbRegistry {
public:
    // Where the registry reads; tests point both at files of their own.
    struct Sources {
        QString sysfs = QStringLiteral("/sys");
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
    };

    UsbRegistryUdev();
    explicit UsbRegistryUdev(Sources sources);
    ~UsbRegistryUdev() override;
    std::optional<QList<UsbInterface>> interfaces() override;

    // Mount points by device number ("major:minor"), from a mountinfo text
    // (/proc/self/mountinfo); the first mount of a device wins. Octal escapes
    // ("\040") are decoded.
    static QHash<QString, QString> parseMountInfo(const QByteArray& mountInfo);

protected:
    // A udev monitor of USB devices, read on the main thread's event loop.
    void startWatching() override;

private:
    struct Monitor;
    Sources _sources;
    std::unique_ptr<Monitor> _monitor;
};

} // namespace platform
