/*
 * Syncs an LG phone's calendar, and its tasks where the device description has them, through the
 * base's sync flow. startAction settles the question of tasks first, since the flow asks for it
 * between the two reads. With tasks, the calendar is held back after its read, the tasks are added
 * to it and both are merged in one go; without them the calendar is merged at once.
 */
#include "phonejobs/ActionLGEventsServices.h"

#include "device/QVSyncDeviceDescription.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

ActionLGEventsServices::ActionLGEventsServices(std::shared_ptr<QVActionNotify> notify, bool slow, QVariant userInfo,
                                               bool switchSyncEngine)
    : ActionOrganizerKitServices(QString::fromLatin1(MFDevice::kServiceLGEvents), std::move(notify),
                                 std::move(userInfo))
{
    _isSlowSync = slow;
    _switchOnSyncEngine = switchSyncEngine;
    _isSyncJob = true;
    _headLine = kitjobnames::syncActionLine(OrganizerArchive::dbName(1));
    _subLine = platform::localizedString(kitjobnames::kSyncOpening);
}

ActionLGEventsServices::~ActionLGEventsServices() = default;

std::shared_ptr<ActionLGEventsServices> ActionLGEventsServices::initActionLGEventsServices(
    std::shared_ptr<QVActionNotify> notify, bool slow, QVariant userInfo, bool switchSyncEngine)
{
    return std::make_shared<ActionLGEventsServices>(std::move(notify), slow, std::move(userInfo), switchSyncEngine);
}

int ActionLGEventsServices::startAction()
{
    MFDevice* device = getActionDevice();
    // Has to come before startSyncFlow, which may bring the calendar's answer that depends on it.
    // A missing device or description counts as having no tasks.
    _withTasks = device && device->syncDescription() && device->syncDescription()->hasTasks();
    return startSyncFlow();
}

DZDeviceConnection* ActionLGEventsServices::kitConnection() const
{
    // The slot that serves "LGEvents": the kit connection of an LG phone.
    MFDevice* device = getActionDevice();
    // Null makes the start fail with kIOReturnNoDevice; at the end, the base then skips the close
    // and goes straight to its second end step.
    if (!device)
        return nullptr;
    return device->usesLGATConnections() ? device->smsKitAsyncConnection() : device->tarnexConnection();
}

void ActionLGEventsServices::calendarReceived(OrganizerAsyncBridge* bridge, int status)
{
    recordsReceived(Records::Calendar, bridge, status);
}

void ActionLGEventsServices::tasksReceived(OrganizerAsyncBridge* bridge, int status)
{
    // A non-zero status ends the whole job before the merge, so the calendar read just before is
    // dropped too.
    recordsReceived(Records::Tasks, bridge, status);
}

void ActionLGEventsServices::calendarWritten(OrganizerAsyncBridge*, int status,
                                             const std::optional<QVariantMap>& mappingTable)
{
    recordsWritten(Records::Calendar, status, mappingTable);
}

void ActionLGEventsServices::tasksWritten(OrganizerAsyncBridge*, int status,
                                          const std::optional<QVariantMap>& mappingTable)
{
    // For tasks the base takes in no answers, whatever the table holds; only the status counts.
    recordsWritten(Records::Tasks, status, mappingTable);
}
