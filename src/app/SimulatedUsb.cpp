/*
 * Turns a one-line description into a single simulated phone and makes a registry holding it the
 * program's shared one. The text is checked completely before the registry is made, so a refused
 * description leaves the shared registry as it was. When an application object exists, a repeating
 * timer then compares the presence of the tty or folder with the last known state, and unplugs or
 * replugs the phone on each change.
 */
#include "app/SimulatedUsb.h"

#include "platform/UsbRegistrySimulated.h"

#include <QCoreApplication>

#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace simulatedusb {

namespace {

// The mass-storage interface subclass of SCSI disks, as storage phones report.
constexpr int kScsiSubClass = 6;

// Base 0 lets the prefix choose the base: "0x1F" gives 31 and "31" gives 31, while a leading zero
// means octal, so "010" gives 8. Negative numbers are refused.
bool number(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 0);
    return ok && *value >= 0;
}

}   // namespace

bool install(const QString& description)
{
    const QStringList parts = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Two parts would be a vendor without its product. As the split is at spaces, a path that
    // contains one cannot be described.
    if (parts.isEmpty() || parts.size() == 2 || parts.size() > 4)
        return false;
    const QLatin1String storagePrefix(kStoragePrefix);
    const bool storage = parts.at(0).startsWith(storagePrefix);
    // "storage:/tmp/card 0x11 0x22" leaves "/tmp/card" here, and "storage:" alone leaves nothing
    // and is refused.
    const QString path = storage ? parts.at(0).mid(storagePrefix.size()) : parts.at(0);
    if (path.isEmpty())
        return false;
    platform::UsbDevice phone;
    phone.location = QStringLiteral("1-1");
    phone.vendorName = QStringLiteral("Simulated");
    if (storage) {
        phone.productName = QStringLiteral("Simulated USB Storage");
        // Made absolute, so a later change of the working directory does not move the volume.
        phone.volumes = {{QStringLiteral("sdz1"), QFileInfo(path).absoluteFilePath()}};
    } else {
        phone.productName = QStringLiteral("Simulated USB Modem");
        phone.ttyPaths = {path};
    }
    if (parts.size() >= 3 && (!number(parts.at(1), &phone.vendorId) || !number(parts.at(2), &phone.productId)))
        return false;
    if (parts.size() == 4)
        phone.serialNumber = parts.at(3);
    auto registry = std::make_shared<platform::UsbRegistrySimulated>();
    const int interfaceClass = storage ? platform::UsbRegistry::kClassMassStorage
                                       : platform::UsbRegistry::kClassCdcData;
    // Holds its own copy of the phone, because the timer below calls it again long after install()
    // has returned.
    const auto plugIn = [phone, storage, interfaceClass](platform::UsbRegistrySimulated& into) {
        into.addInterface(into.addDevice(phone), storage ? 0 : 1, interfaceClass, storage ? kScsiSubClass : 0);
    };
    plugIn(*registry);
    platform::UsbRegistry::setShared(registry);
    // The phone is unplugged when its tty goes (the simulator ended or was
    // unplugged) or its volume's folder does, and plugged in again when it
    // comes back at the same path.
    if (QCoreApplication::instance()) {
        auto* watch = new QTimer(QCoreApplication::instance());
        const QString watched = storage ? phone.volumes.constFirst().mountPoint : path;
        const QString location = phone.location;
        // Weak, so the timer does not keep the registry alive. Once the registry is gone, the next
        // tick removes the timer.
        std::weak_ptr<platform::UsbRegistrySimulated> weak = registry;
        // Starts as true because the phone was plugged in above without looking for its path. If
        // the path is missing, the first tick, after 500 ms, unplugs it.
        auto plugged = std::make_shared<bool>(true);
        QObject::connect(watch, &QTimer::timeout, watch, [watch, watched, location, weak, plugged, plugIn] {
            const std::shared_ptr<platform::UsbRegistrySimulated> shared = weak.lock();
            if (!shared) {
                watch->deleteLater();
                return;
            }
            const bool there = QFileInfo::exists(watched);
            // Only a change acts; otherwise every tick would add the phone again.
            if (there == *plugged)
                return;
            *plugged = there;
            if (there)
                plugIn(*shared);
            else
                shared->removeDevice(location);
        });
        watch->start(kTtyWatchMs);
    }
    return true;
}

bool installFromEnvironment()
{
    // An unset variable reads as an empty text, which install() refuses, so the usual registry
    // stays.
    return install(qEnvironmentVariable(kEnvironment));
}

}   // namespace simulatedusb
