/*
 * Finds a stored modem on the USB bus and holds its tty open. openSerialDevice() takes the port
 * name from deviceInfo(), and the descriptor, saved terminal attributes and scan dictionary then
 * stay together until closeSerialDevice() hands the first two to myCloseSerialPort(). A descriptor
 * of -1 is the one mark of the closed state.
 */
#include "device/DZUSBSerialDevice.h"

#include <utility>

DZUSBSerialDevice::DZUSBSerialDevice(const QVariantMap& storedDevice) : DZUSBDevice(storedDevice, false, true) {}

DZUSBSerialDevice::~DZUSBSerialDevice()
{
    // The class is named because a destructor does not dispatch to overrides in derived classes,
    // whose part is already gone.
    if (isConnected())
        DZUSBSerialDevice::closeSerialDevice();
}

std::unique_ptr<DZUSBSerialDevice> DZUSBSerialDevice::deviceWithDict(const QVariantMap& storedDevice)
{
    if (!storedDevice.contains(DZDeviceProperties::kVendorIDKey))
        return nullptr;
    return std::make_unique<DZUSBSerialDevice>(storedDevice);
}

bool DZUSBSerialDevice::isValidDevice(const DZDeviceProperties* properties)
{
    if (!properties)
        return false;
    const QVariantMap found = properties->getPropertiesDictionary();
    if (!isSameVendor(found))
        return false;
    const QString stored = tenDigitSerNo(_usbDevice.serialNumber());
    const QString foundSerial = found.value(DZDeviceProperties::kSerialNumberKey).toString();
    // With a serial number missing on either side the vendor alone decides, and the port name is
    // not checked.
    if (stored.isEmpty() || foundSerial.isEmpty())
        return true;
    if (found.value(DZDeviceProperties::kPortNameKey).toString().isEmpty())
        return false;
    return serialsMatch(stored, foundSerial);
}

bool DZUSBSerialDevice::openSerialDevice()
{
    // A second open would overwrite the descriptor and the saved attributes that the close has to
    // restore.
    if (isConnected())
        return true;
    const std::optional<QVariantMap> found = deviceInfo();
    if (!found)
        return false;
    const QString path = found->value(DZDeviceProperties::kPortNameKey).toString();
    if (path.isEmpty())
        return false;
    _fileDescriptor = myOpenSerialPort(path, &_originalTTYAttrs);
    // A failed open returns -1, so the dictionary stays empty and the object still counts as
    // closed.
    if (isConnected())
        _connectedDevice = *found;
    return isConnected();
}

bool DZUSBSerialDevice::closeSerialDevice()
{
    if (!isConnected())
        return true;
    // The device lets go of the descriptor before the close, whose drain may
    // run the event loop: nothing reached from there sees it half closed.
    const int fileDescriptor = std::exchange(_fileDescriptor, -1);
    // Copied because the close takes a reference, and an open reached during the drain would
    // overwrite the member.
    const struct termios original = _originalTTYAttrs;
    _connectedDevice.clear();
    return myCloseSerialPort(fileDescriptor, original);
}

QString DZUSBSerialDevice::bsdModemPath(int vendorId, int productId, const QString& serialNumber)
{
    QVariantMap stored{{DZDeviceProperties::kVendorIDKey, vendorId},
                       {DZDeviceProperties::kProductIDKey, productId}};
    if (!serialNumber.isEmpty())
        stored.insert(DZDeviceProperties::kSerialNumberKey, serialNumber);
    // Serves only for the lookup; it is never opened, so its destructor has nothing to close.
    DZUSBSerialDevice device(stored);
    const std::optional<QVariantMap> found = device.deviceInfo();
    if (!found)
        return QString();
    return found->value(DZDeviceProperties::kPortNameKey).toString();
}
