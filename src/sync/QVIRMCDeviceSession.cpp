// The IrMC session the device object hands to a sync job: on the device's
// own IrMC connection, with the device's settings behind it.
#include "sync/QVIRMCSession.h"

#include "device/MFDeviceInfo.h"
#include "links/CommonObexIrMCConnection.h"
#include "phone/MFDevice.h"
#include "sync/MFDeviceSessionSettings.h"
#include "sync/QVIRMCObexLink.h"

namespace {

// The session, the link it talks through and the settings the link reads;
// the session goes first.
struct QVIRMCDeviceSessionHolder {
    std::unique_ptr<MFDeviceSessionSettings> settings;
    std::unique_ptr<QVIRMCObexLink> link;
    std::unique_ptr<QVIRMCSession> session;
    ~QVIRMCDeviceSessionHolder() { session.reset(); }
};

QVIRMCObexLink::Device irmcDeviceOf(CommonObexIrMCConnection& connection, SyncMLConnectionDevice* settings)
{
    QVIRMCObexLink::Device info;
    info.identifier = connection.deviceIdentifier();
    MFDevice* device = connection.mfDevice();
    MFDeviceInfo* devInfo = device ? device->devInfo() : nullptr;
    if (!devInfo)
        return info;
    info.maker = devInfo->deviceManufacturer();
    info.model = devInfo->deviceModel();
    info.settings = settings;
    info.setSetting = [devInfo](const QString& key, const QVariant& value) { devInfo->setObject(value, key); };
    info.writeNow = [devInfo] { devInfo->writeDeviceDictNow(); };
    info.writeIfNeeded = [devInfo] { devInfo->writeSettingsIfNeeded(); };
    return info;
}

} // namespace

std::shared_ptr<QVIRMCSession> QVIRMCSession::sessionForDeviceConnection(DZDeviceConnection& connection,
                                                                         QVSessionUser* notifier)
{
    auto* irmc = dynamic_cast<CommonObexIrMCConnection*>(&connection);
    if (!irmc)
        return nullptr;
    auto holder = std::make_shared<QVIRMCDeviceSessionHolder>();
    holder->settings = std::make_unique<MFDeviceSessionSettings>(irmc->mfDevice());
    holder->link = std::make_unique<QVIRMCObexLink>(
        *irmc, irmcDeviceOf(*irmc, irmc->mfDevice() ? holder->settings.get() : nullptr));
    holder->session = irmcSessionWithConnection(*holder->link, notifier);
    if (!holder->session)
        return nullptr;
    QVIRMCSession* session = holder->session.get();
    return std::shared_ptr<QVIRMCSession>(std::move(holder), session);
}

void QVIRMCSession::installAsDeviceSessionMaker()
{
    MFDevice::setIrMCSyncSessionMaker([](DZDeviceConnection& connection, QVSessionUser* notifier) {
        // The device hands the session to its job as a QVBaseSession.
        return std::static_pointer_cast<void>(
            std::static_pointer_cast<QVBaseSession>(sessionForDeviceConnection(connection, notifier)));
    });
}
