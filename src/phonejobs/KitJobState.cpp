/*
 * Passes the outcome of an organizer-kit job to the phone's archive or its data manager, and does
 * nothing where the device, archive or manager is missing.
 */
#include "phonejobs/KitJobState.h"

#include "phone/DZDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"

namespace kitjobstate {

bool saveNewState(MFDevice* device, int property, QString* why)
{
    OrganizerArchive* archive = device ? device->archive() : nullptr;
    // Without an archive there is nothing to write, which counts as success; *why stays untouched.
    if (!archive)
        return true;
    return archive->saveSessionEnd(property, QString(), std::nullopt, why);
}

void notifyArchiveChanged(MFDevice* device, int property)
{
    // The cast yields null for a manager of another class, and then nobody is told.
    if (auto* manager = device ? dynamic_cast<DZDataManager*>(device->dataManager()) : nullptr)
        manager->didUpdateOrganizerDataOfType(property);
}

void notifyUpdateFailed(MFDevice* device, int property, int code)
{
    if (auto* manager = device ? dynamic_cast<DZDataManager*>(device->dataManager()) : nullptr)
        manager->updateOrganizerDataOfTypeFailed(property, code);
}

} // namespace kitjobstate
