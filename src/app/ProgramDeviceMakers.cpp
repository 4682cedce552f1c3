#include "app/ProgramDeviceMakers.h"

#include "app/DocumentFilesMirror.h"
#include "app/OrganizerDocumentArchive.h"
#include "app/OrganizerHostImpl.h"

#include "app/AppLog.h"
#include "device/MFDeviceInfo.h"
#include "devicewindow/DeviceWindowController.h"
#include "jobs/QVAction.h"
#include "kitbridges/KitBridgeDevice.h"
#include "links/CommonSerialConnection.h"
#include "phone/DZDataManager.h"
#include "platform/Exception.h"
#include "phone/USBMassStorageConnection.h"
#include "phonejobs/FileJobMakers.h"
#include "sync/GeneralSyncInfo.h"
#include "sync/QVIRMCSession.h"
#include "sync/QVServerSyncSession.h"
#include "sync/SyncEngineHandler.h"
#include "usbdevice/DZDeviceProperties.h"

namespace programmakers {

namespace {

// The priority the close question's "Send changes" gives its jobs.
constexpr int kSendChangesPriority = 1;

// The USB vendor of the LG phones' modems.
constexpr int kLgUsbVendor = 0x1004;

// The kit port's close for the serial open: a known phone's by its family;
// a USB modem not identified yet is known only by its vendor.
QByteArray serialPortClose(const MFDeviceInfo* devInfo, const QVariantMap& dict)
{
    if (devInfo)
        return kitbridge::portCloseSequence(devInfo->getSMSFamily(0));
    const QVariant vendor =
        dict.value(QLatin1String(DZDeviceProperties::kVendorIDKey), dict.value(QStringLiteral("USB.VendorID")));
    return vendor.toInt() == kLgUsbVendor ? kitbridge::portCloseSequence(QStringLiteral("lg")) : QByteArray();
}

} // namespace

MFDevice::Makers makers()
{
    MFDevice::Makers made;
    made.generalSyncInfo = []() -> SharedSyncInfo* {
        return GeneralSyncInfo::isGeneralSyncInfoAlloced() ? &GeneralSyncInfo::sharedGeneralSyncInfo() : nullptr;
    };
    made.syncEngineHandler = [](MFDevice& device) -> std::unique_ptr<DeviceSyncEngineHandler> {
        return SyncEngineHandler::initWithMFDevice(device);
    };
    made.busyProgress = [](int percent) {
        if (DeviceWindowController* window = DeviceWindowController::openingWindow())
            window->doProgressBusyOverlayAndDisplay(percent);
    };
    made.mediaFormats = [](const QString& name) { return DeviceWindowController::getMediaInputFormat(name); };
    // A storage phone's files are its volumes mounted on this computer.
    made.massStorageFTP = [](MFDevice& device, const QVariantMap& dict) -> std::unique_ptr<FileTransferConnection> {
        return std::make_unique<USBMassStorageConnection>(device, dict);
    };
    // A phone left in the kit's application port by a program that died
    // answers the AT switch again once the port is closed.
    made.portCloseSequence = &kitbridge::portCloseSequence;
    filejobs::install(made);
    organizerhost::fillMakers(made);
    return made;
}

MobileDeviceDocument::Makers documentMakers()
{
    MobileDeviceDocument::Makers made;
    made.mirror = &DocumentFilesMirror::make;
    made.archive = &OrganizerDocumentArchive::make;
    made.sendChanges = [](MFDevice& device, DeviceWindowController* window, int property) -> std::shared_ptr<QVAction> {
        auto* data = dynamic_cast<DZDataManager*>(device.dataManager());
        if (!data)
            return nullptr;
        DZDataManager::Job job;
        try {
            job = data->updateOrganizerDataOfType(property, kSendChangesPriority, false);
        } catch (const platform::Exception& error) {
            qCWarning(lcApp) << "no job sends the changes of property" << property << error.what();
            return nullptr;
        }
        if (job && window)
            window->addFeedBackToMaster(job);
        return job;
    };
    return made;
}

void install()
{
    MFDevice::setDefaultMakers(makers());
    MobileDeviceDocument::setMakers(documentMakers());
    QVServerSyncSession::installAsDeviceSessionMaker();
    QVIRMCSession::installAsDeviceSessionMaker();
    // The same for the serial connection's open and the identification of a
    // phone: they send the close when their init string goes unanswered.
    CommonSerialConnection::setDefaultPortCloseMaker(&serialPortClose);
}

} // namespace programmakers
