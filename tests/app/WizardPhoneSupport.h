#pragma once

// Helpers for tests that add a phone on the simulated Bluetooth stack
// through the wizard's selection and pairing panes.

#include "DeviceDBTestSupport.h"
#include "device/qvDeviceDB.h"
#include "lumwick/DeviceExpert.h"
#include "lumwick/DeviceSelectionController.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QVariantMap>

namespace app_tests {

// The code the pairing pane shows: what the simulated phone's user types.
inline QString pairingCodeOnScreen()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == QLatin1String("codeTextField") && widget->isVisible())
            if (auto* label = qobject_cast<QLabel*>(widget))
                return label->text();
    }
    return {};
}

// A device file's first phone, not paired yet, asking for the PIN shown on
// screen (at address when one is given).
inline QByteArray unpairedDevice(const QByteArray& deviceFile, const QString& address)
{
    QVariantMap file = QJsonDocument::fromJson(deviceFile).toVariant().toMap();
    QVariantList devices = file.value(QStringLiteral("devices")).toList();
    QVariantMap device = devices.value(0).toMap();
    if (!address.isEmpty())
        device.insert(QStringLiteral("address"), address);
    device.insert(QStringLiteral("paired"), false);
    device.insert(QStringLiteral("class"),
                  int(platform::bluetooth::classOfDevice(platform::bluetooth::kMajorClassPhone, 3)));
    device.insert(QStringLiteral("pairing"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("pin")}});
    devices = {device};
    file.insert(QStringLiteral("devices"), devices);
    return QJsonDocument::fromVariant(file).toJson();
}

inline QString bluetoothAddressKey(QString address)
{
    return address.replace(QLatin1Char('-'), QLatin1Char(':')).toLower();
}

// The selection pane's row of the phone at address; -1 while it has none.
inline int rowOf(DeviceSelectionController* pane, const QString& address)
{
    const auto& rows = pane->subviewControllers();
    for (int i = 0; i < rows.size(); ++i) {
        const auto& props = rows.at(i)->properties();
        if (props && bluetoothAddressKey(props->btAddress()) == bluetoothAddressKey(address))
            return i;
        if (rows.at(i)->device()
            && bluetoothAddressKey(rows.at(i)->device()->addressString()) == bluetoothAddressKey(address))
            return i;
    }
    return -1;
}

// Makes stack the one the program uses, its phones at addresses paired with
// the code on screen, its inquiries quick.
inline void useWizardStack(const std::shared_ptr<platform::BluetoothStackSimulated>& stack,
                           const QStringList& addresses)
{
    for (const QString& address : addresses)
        stack->setPairingPinSource(address, [] { return pairingCodeOnScreen(); });
    stack->setPairingDelay(0.3);
    stack->setInquiryTiming(0.2, 1.0);
    platform::BluetoothStack::setShared(stack);
}

// Opens a device database (named name) whose one row is the LG KU990 this
// edition serves.
inline void useKU990DeviceDB(const QString& name)
{
    qvDeviceDB::setDefaultDatabasePath(buildTestDeviceDB(
        name,
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, "
                       "supportsTarnexLG) VALUES ('15320', 'QUALCOMM INCORPORATED+KU990', 'KU990', 'LG', 'lg', 1);")));
    qvDeviceDB::releaseSharedDeviceDB();
    (void)qvDeviceDB::sharedDeviceDB();
}

} // namespace app_tests
