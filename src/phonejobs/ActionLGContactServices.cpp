/*
 * Runs an LG phone's phonebook sync as a thin layer over the shared flow of
 * ActionOrganizerKitServices. The constructor sets the flags the flow reads later, startAction
 * enters it, and kitConnection tells it which line to use. What the bridge reports comes in
 * through phoneBookReceived and phoneBookWritten, which only add the record kind; merging, writing
 * and ending are left to the base.
 */
#include "phonejobs/ActionLGContactServices.h"

#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

ActionLGContactServices::ActionLGContactServices(std::shared_ptr<QVActionNotify> notify, bool slow,
                                                 QVariant userInfo, bool switchSyncEngine)
    : ActionOrganizerKitServices(QString::fromLatin1(MFDevice::kServiceLGContacts), std::move(notify),
                                 std::move(userInfo))
{
    // A slow sync drops the stored device records right after they are loaded, so the merge starts
    // without them.
    _isSlowSync = slow;
    _switchOnSyncEngine = switchSyncEngine;
    // Must be set before the job is queued: readyToExecute holds back only sync jobs while the
    // sync engine is active.
    _isSyncJob = true;
    _headLine = kitjobnames::syncActionLine(OrganizerArchive::dbName(0));
    _subLine = platform::localizedString(kitjobnames::kSyncOpening);
}

ActionLGContactServices::~ActionLGContactServices() = default;

std::shared_ptr<ActionLGContactServices> ActionLGContactServices::initActionLGContactServices(
    std::shared_ptr<QVActionNotify> notify, bool slow, QVariant userInfo, bool switchSyncEngine)
{
    return std::make_shared<ActionLGContactServices>(std::move(notify), slow, std::move(userInfo), switchSyncEngine);
}

int ActionLGContactServices::startAction()
{
    return startSyncFlow();
}

DZDeviceConnection* ActionLGContactServices::kitConnection() const
{
    // The slot that serves "LGContacts": the kit connection of an LG phone.
    MFDevice* device = getActionDevice();
    if (!device)
        return nullptr;
    // Asked again at the start and at the close, so both must get the same answer.
    return device->usesLGATConnections() ? device->smsKitAsyncConnection() : device->tarnexConnection();
}

void ActionLGContactServices::phoneBookReceived(OrganizerAsyncBridge* bridge, int status)
{
    recordsReceived(Records::Phonebook, bridge, status);
}

void ActionLGContactServices::phoneBookWritten(OrganizerAsyncBridge*, int status,
                                               const std::optional<QVariantMap>& mappingTable)
{
    recordsWritten(Records::Phonebook, status, mappingTable);
}
