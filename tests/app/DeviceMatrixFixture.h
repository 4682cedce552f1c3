/*
 * Sets up the phone-list pane in a running program for the tests that include it, and takes
 * everything down again. MatrixFixture first replaces the shared Bluetooth stack and device
 * database, then starts the program over the given list and switches to the pane; on destruction
 * the program goes before what it was built on. The entry functions build on phoneEntry and add
 * the keys of one kind of connection.
 */
#pragma once

// The phone-list pane over a device list of its own, with a simulated
// Bluetooth stack and a device database, for the pane's tests; and the
// entries those tests put in the list.
#include "TarnexTestSupport.h"

#include "app/MatrixDeviceSelectionController.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/qvDeviceDB.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "widgets/PhoneButtonOnBlackCell.h"

#include <memory>

namespace app_tests {

inline const QString kPairedAddress = QStringLiteral("00-1e-75-00-00-01");
inline const QString kUnpairedAddress = QStringLiteral("00-1e-75-00-00-02");

inline QVariantMap btPhone(const QString& serial, const QString& name, const QString& address)
{
    QVariantMap entry = phoneEntry(serial, name);
    entry.insert(QStringLiteral("BT.BT_Address"), address);
    entry.insert(QStringLiteral("Common.LastConnectionType"), QStringLiteral("Bluetooth"));
    entry.insert(QStringLiteral("Common.SyncMode"), 1);
    return entry;
}

inline QVariantMap usbPhone(const QString& serial, const QString& name)
{
    QVariantMap entry = phoneEntry(serial, name);
    // No simulated phone is expected at this port; a test that wants the phone at its port
    // overwrites the value.
    entry.insert(QStringLiteral("USB.PortName"), QStringLiteral("/dev/pts/99"));
    return entry;
}

// Works on its own copy of the entry and replaces a whole Common.SyncEnvironment map, not just the
// one switch.
inline QVariantMap withSyncEngine(QVariantMap entry, bool on)
{
    entry.insert(QStringLiteral("Common.SyncEnvironment"), QVariantMap{{QStringLiteral("SyncEngineEnabled"), on}});
    return entry;
}

// The matrix pane over a device list, with a simulated Bluetooth stack that
// knows one paired and one unpaired phone and a device database with the
// model of the Bluetooth phones.
struct MatrixFixture {
    // settle is in seconds of runFor. With 0 the constructor does not wait, so a test can watch a
    // search that an empty list has just started; the default lets such a search get on or end
    // first.
    explicit MatrixFixture(const QVariantList& devices, double settle = 2.0)
    {
        auto stack = std::make_shared<platform::BluetoothStackSimulated>();
        stack->addDevice(kPairedAddress, QStringLiteral("Paired"), true, {});
        stack->addDevice(kUnpairedAddress, QStringLiteral("Unpaired"), false, {});
        platform::BluetoothStack::setShared(stack);
        // 4100 and 24576 are 0x1004 and 0x6000, the USB ids the search tests give their LG phones.
        const QString path = buildTestDeviceDB(
            QStringLiteral("device-matrix"),
            QStringLiteral(
                "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer) "
                "VALUES ('15320', 'LG+KU990', 'S78H', 'LG');"
                "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, "
                "supportsTarnexLG, USB_Vendor, PS_USB_Model) VALUES ('15321', 'QUALCOMM INCORPORATED+KU990', "
                "'KU990', 'LG', 'lg', 1, 4100, 24576);"
                "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer) "
                "VALUES ('12001', 'Motorola CE, Copyright 2000+V3', 'RAZR V3', 'Motorola');"));
        qvDeviceDB::setDefaultDatabasePath(path);
        // Drops a database opened under an earlier path, so that the next use opens this one.
        qvDeviceDB::releaseSharedDeviceDB();
        f = std::make_unique<TarnexFixture>(devices);
        f->start();
        f->tarnex->switchToNamedPane(key(tarnexkeys::kSelectKnownDevice), 1);
        if (settle > 0)
            testing_support::runFor(settle);
        // Null if another pane is current, so tests check it before use.
        pane = dynamic_cast<MatrixDeviceSelectionController*>(f->current());
    }
    ~MatrixFixture()
    {
        // The program goes first, while the stack and the database it uses are still in place.
        f.reset();
        platform::BluetoothStack::setShared(nullptr);
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
    QStringList names() const
    {
        QStringList shown;
        for (int i = 0; i < pane->matrix()->numberOfCells(); ++i)
            shown << pane->matrix()->cellAt(i)->text();
        return shown;
    }
    QList<int> tags() const
    {
        QList<int> shown;
        for (int i = 0; i < pane->matrix()->numberOfCells(); ++i)
            shown << pane->matrix()->cellAt(i)->property("tag").toInt();
        return shown;
    }

    std::unique_ptr<TarnexFixture> f;
    MatrixDeviceSelectionController* pane = nullptr;
};

} // namespace app_tests
