/*
 * Syncs a Motorola phone's phonebook by feeding the base's sync flow with what is special to it:
 * the service name, the connection and the log name. Control goes from startAction into the flow,
 * which has the bridge read the phonebook; the received and written handlers pass the results back
 * to the base with the phonebook kind.
 */
#include "phonejobs/ActionMotoContactServices.h"

#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

ActionMotoContactServices::ActionMotoContactServices(std::shared_ptr<QVActionNotify> notify, bool slow,
                                                     QVariant userInfo, bool switchSyncEngine)
    : ActionOrganizerKitServices(QString::fromLatin1(MFDevice::kServiceMotoContacts), std::move(notify),
                                 std::move(userInfo))
{
    _isSlowSync = slow;
    _switchOnSyncEngine = switchSyncEngine;
    _isSyncJob = true;
    // The 0 is the phonebook's property and has to agree with syncProperty in the header.
    _headLine = kitjobnames::syncActionLine(OrganizerArchive::dbName(0));
    _subLine = platform::localizedString(kitjobnames::kSyncOpening);
}

ActionMotoContactServices::~ActionMotoContactServices() = default;

std::shared_ptr<ActionMotoContactServices> ActionMotoContactServices::initActionMotoContactServices(
    std::shared_ptr<QVActionNotify> notify, bool slow, QVariant userInfo, bool switchSyncEngine)
{
    return std::make_shared<ActionMotoContactServices>(std::move(notify), slow, std::move(userInfo),
                                                       switchSyncEngine);
}

int ActionMotoContactServices::startAction()
{
    // Non-zero means no read was begun, for instance kNothingToDo when a sync run only when needed
    // finds the database synced already.
    return startSyncFlow();
}

DZDeviceConnection* ActionMotoContactServices::kitConnection() const
{
    MFDevice* device = getActionDevice();
    return device ? device->motoContactsConnection() : nullptr;
}

QString ActionMotoContactServices::flowLogName() const
{
    return kitjobnames::kMotoContactsLogName;
}

void ActionMotoContactServices::phoneBookReceived(OrganizerAsyncBridge* bridge, int status)
{
    // After a requested abort the base ends the job as cancelled, whatever the status says.
    recordsReceived(Records::Phonebook, bridge, status);
}

void ActionMotoContactServices::phoneBookWritten(OrganizerAsyncBridge*, int status,
                                                 const std::optional<QVariantMap>& mappingTable)
{
    // The table holds the phone's answers for the written entries; a missing one is taken as
    // empty.
    recordsWritten(Records::Phonebook, status, mappingTable);
}
