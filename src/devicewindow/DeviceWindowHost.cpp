/*
 * Supplies the host's shared default behaviour: opening a replacement window after a lost phone,
 * and testing whether a phone is present.
 */
#include "devicewindow/DeviceWindowHost.h"

#include "devicewindow/DeviceWindowController.h"

#include "links/USBSerialATChannel.h"
#include "phone/MFDevice.h"
#include "platform/RunLoop.h"

DeviceWindowHost::~DeviceWindowHost()
{
    // A delayed call still aimed at this host would otherwise run on a destroyed object.
    platform::runloop::cancelPreviousPerformRequests(this);
}

void DeviceWindowHost::newDocumentAfterLoss(const QString& lostPhoneName)
{
    DeviceWindowController* window = newDocumentWindow();
    if (!window)
        return;
    window->showWindow();
    window->showLostPhone(lostPhoneName);
}

bool DeviceWindowHost::isPhoneThere(const QVariantMap& entry)
{
    const QString serial = entry.value(QStringLiteral("Common.SerialNo")).toString();
    // An open window settles the question before USB or Bluetooth is asked; false leaves that
    // window where it is.
    if (!serial.isEmpty() && checkIfIsAlreadyConnected(serial, false))
        return true;
    return USBSerialATChannel::isConnectionAvailable(entry) || MFDevice::isBTConnectionAvailable(entry);
}
