/*
 * Passes a sync session's questions about its phone on to the device object or that object's info,
 * and answers with an invalid value when either pointer is null.
 */
#include "sync/MFDeviceSessionSettings.h"

#include "device/MFDeviceInfo.h"
#include "phone/MFDevice.h"

QVariant MFDeviceSessionSettings::deviceSetting(const QString& key) const
{
    return _device && _device->devInfo() ? _device->devInfo()->objectForKey(key) : QVariant();
}

QString MFDeviceSessionSettings::serialNumber() const
{
    const QVariant serial = _device && _device->devInfo() ? _device->devInfo()->serialNumber() : QVariant();
    // An invalid serial becomes a null string, which QVBaseSession leaves out of its sync info.
    return serial.isValid() ? serial.toString() : QString();
}

QVariant MFDeviceSessionSettings::lastSyncTimeDevice(int property) const
{
    return _device ? _device->lastSyncTimeDevice(property) : QVariant();
}

QVariant MFDeviceSessionSettings::lastSyncTimeDZ(int property) const
{
    return _device ? _device->lastSyncTimeDZ(property) : QVariant();
}
