#pragma once

// The model rows of the connect tests' device database, and the application
// controller over them that the connection tests start from.
#include "TarnexTestSupport.h"

#include "app/DZDocumentController.h"
#include "app/DevicePreprocessor.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "platform/UserDefaults.h"

#include <memory>

namespace app_tests {

inline constexpr const char* kConnectModelRows =
    "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, supportsTarnexLG, "
    "USB_Vendor, PS_USB_Model) VALUES ('15321', 'QUALCOMM INCORPORATED+KU990', 'KU990', 'LG', 'lg', 1, 4100, 24576);"
    "INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, Manufacturer, DeviceProtocol, SyncMLProtocol) "
    "VALUES ('15322', 'SAMSUNG+SGH', 'SGH-E250', 'SAMSUNG', 'samsung', 'Samsung AT');";

// The application controller with a device database, the document controller
// and a temporary home for mirrors and logs.
struct HostFixture {
    HostFixture()
    {
        qvDeviceDB::setDefaultDatabasePath(buildTestDeviceDB(QStringLiteral("connect-host"), QLatin1String(kConnectModelRows)));
        qvDeviceDB::releaseSharedDeviceDB();
        app.controller->awakeFromNib();
        documents = std::make_unique<DZDocumentController>(app.controller.get());
        app.controller->setBusyStepObserver([this](int percent) { steps << percent; });
        // The program's list starts empty, whatever tests before left in it.
        platform::UserDefaults::standard().setObject(QLatin1String(DeviceList::kDevicesKey), QVariantList());
        emptySharedDeviceList();
    }
    static void emptySharedDeviceList()
    {
        DeviceList& list = DeviceList::sharedDeviceList();
        while (list.count() > 0)
            list.deleteDevice(0);
        while (list.historyCount() > 0)
            list.deleteHistoryDevice(0);
    }
    ~HostFixture()
    {
        documents.reset();
        testing_support::runFor(0.1);
        emptySharedDeviceList();
        DevicePreprocessor::setJobMaker({});
        DevicePreprocessor::setAnchorPath({});
        platform::UserDefaults::standard().remove(QLatin1String(DeviceList::kDevicesKey));
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
    static QVariantMap entry(const QString& serial, const char* model = "15321")
    {
        QVariantMap made = phoneEntry(serial, QStringLiteral("KU990"));
        made.insert(QStringLiteral("Common.qvDeviceID"), QLatin1String(model));
        made.insert(QStringLiteral("USB.PortName"), QStringLiteral("/dev/null-phone"));
        return made;
    }

    ControllerFixture app;
    std::unique_ptr<DZDocumentController> documents;
    QList<int> steps;
};

} // namespace app_tests
