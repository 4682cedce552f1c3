/*
 * Answers what the organizer windows ask of the application by looking up the shared controllers
 * and the main window's phone afresh on each call, keeping nothing itself. Each look-up may come
 * back null, and every method then has its own fallback. install hands the one host object to
 * OrganizerHost, and the ways to open the trash window meet in organizerhost::openOrganizerTrash.
 */
#include "app/OrganizerHostImpl.h"

#include "app/AppController.h"
#include "app/DocumentServices.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexProgramServices.h"
#include "organizer/trash/TrashManager.h"
#include "organizer/trash/TrashManagerHdlr.h"
#include "phone/BackupRules.h"

namespace {

std::shared_ptr<MirrovanceDevice> mainWindowPhone()
{
    TarnexController* controller = TarnexController::sTarnexController();
    return controller ? controller->phoneObject() : nullptr;
}

} // namespace

int ProgramOrganizerHost::emptyTrashPeriod()
{
    AppController* controller = AppController::sharedAppController();
    // Without an application controller the period is 61.
    return controller ? controller->getEmptyTrashPeriod() : 61;
}

std::optional<QVariantMap> ProgramOrganizerHost::currentPhoneEntry()
{
    const auto phone = mainWindowPhone();
    // A phone with an empty dictionary counts as no phone, so a caller that gets a map never gets
    // an empty one.
    if (!phone || phone->dorvantiDict().isEmpty())
        return std::nullopt;
    return phone->dorvantiDict();
}

std::optional<QList<TrashedItem*>> ProgramOrganizerHost::restoreToCurrentPhone(const QList<TrashedItem*>& items)
{
    const auto phone = mainWindowPhone();
    const std::shared_ptr<MFDevice> device = phone ? phone->mfDevice() : nullptr;
    // No value means that there was no phone to restore to, which a caller can tell apart from a
    // list that came back empty.
    if (!device)
        return std::nullopt;
    return device->backupRules().restoreTrashElems(items);
}

void ProgramOrganizerHost::openOrganizerTrash()
{
    // The namespace must be written out: inside this method the bare name means the method itself,
    // which would call itself without end.
    organizerhost::openOrganizerTrash();
}

bool ProgramOrganizerHost::afterFirstSync()
{
    TarnexController* controller = TarnexController::sTarnexController();
    // Without a main window controller the first sync counts as done.
    return !controller || controller->afterFirstSync();
}

void ProgramOrganizerHost::openManual(unsigned bookmark)
{
    if (AppController* controller = AppController::sharedAppController())
        controller->openManual(false, false, bookmark);
}

void ProgramOrganizerHost::setSyncDirectionChanged(bool changed)
{
    if (TarnexController* controller = TarnexController::sTarnexController())
        controller->setSyncDirectionChanged(changed);
}

namespace organizerhost {

void install()
{
    // The static object outlives the call, so the pointer given to setShared stays good, and a
    // second call installs the same host again.
    static ProgramOrganizerHost host;
    OrganizerHost::setShared(&host);
}

void fillMakers(MFDevice::Makers& makers)
{
    // The makers ask for the shared trash manager when they are called, not when they are filled
    // in.
    makers.deleteAllTrashURIs = [] { TrashManager::sharedTrashManager().deleteAllURIs(); };
    makers.itemTrash = []() -> ItemTrash* { return &TrashManager::sharedTrashManager(); };
}

void openOrganizerTrash()
{
    TrashManagerHdlr::openTrashManagerHdlr();
}

} // namespace organizerhost

void DocumentServices::saveTrashChangesIfAny()
{
    ::saveTrashChangesIfAny();
}

void TarnexProgramServices::openOrganizerTrash()
{
    organizerhost::openOrganizerTrash();
}
