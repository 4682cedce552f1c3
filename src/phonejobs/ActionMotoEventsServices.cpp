/*
 * Syncs a Motorola phone's calendar, with its tasks if the requester asked for them when making
 * the job. The base's flow reads the calendar first; with tasks it keeps that result, reads the
 * tasks and merges both as one set of records. The handlers here only name the kind of record, and
 * that kind decides which step the base takes next.
 */
#include "phonejobs/ActionMotoEventsServices.h"

#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

ActionMotoEventsServices::ActionMotoEventsServices(std::shared_ptr<QVActionNotify> notify, bool slow,
                                                   QVariant userInfo, bool switchSyncEngine, bool withTasks)
    : ActionOrganizerKitServices(QString::fromLatin1(MFDevice::kServiceMotoEvents), std::move(notify),
                                 std::move(userInfo))
    , _processTasks(withTasks)
{
    _isSlowSync = slow;
    _switchOnSyncEngine = switchSyncEngine;
    _isSyncJob = true;
    // The 1 is the calendar's property, the same that syncProperty returns.
    _headLine = kitjobnames::syncActionLine(OrganizerArchive::dbName(1));
    _subLine = platform::localizedString(kitjobnames::kSyncOpening);
}

ActionMotoEventsServices::~ActionMotoEventsServices() = default;

std::shared_ptr<ActionMotoEventsServices> ActionMotoEventsServices::initActionMotoEventsServices(
    std::shared_ptr<QVActionNotify> notify, bool slow, QVariant userInfo, bool switchSyncEngine, bool withTasks)
{
    return std::make_shared<ActionMotoEventsServices>(std::move(notify), slow, std::move(userInfo), switchSyncEngine,
                                                      withTasks);
}

int ActionMotoEventsServices::startAction()
{
    return startSyncFlow();
}

DZDeviceConnection* ActionMotoEventsServices::kitConnection() const
{
    MFDevice* device = getActionDevice();
    // Without a device the start fails with kIOReturnNoDevice before the bridge is made.
    return device ? device->motoEventsConnection() : nullptr;
}

void ActionMotoEventsServices::calendarReceived(OrganizerAsyncBridge* bridge, int status)
{
    // With tasks wanted, a good read is not merged yet: the base stores it and starts the tasks'
    // read.
    recordsReceived(Records::Calendar, bridge, status);
}

void ActionMotoEventsServices::tasksReceived(OrganizerAsyncBridge* bridge, int status)
{
    // The tasks are inserted into the stored calendar records, so an equal key would take the
    // task's value.
    recordsReceived(Records::Tasks, bridge, status);
}

void ActionMotoEventsServices::calendarWritten(OrganizerAsyncBridge*, int status,
                                               const std::optional<QVariantMap>& mappingTable)
{
    // The base stamps the calendar's last sync time here, even when the status is an error.
    recordsWritten(Records::Calendar, status, mappingTable);
}

void ActionMotoEventsServices::tasksWritten(OrganizerAsyncBridge*, int status,
                                            const std::optional<QVariantMap>& mappingTable)
{
    recordsWritten(Records::Tasks, status, mappingTable);
}
