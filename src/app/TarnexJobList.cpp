// The main window's job list: made once, bound to the phone on show, fed by
// the contacts pane's sync buttons and emptied when a sync fails.
#include "app/TarnexController.h"

#include "app/MirrovanceDevice.h"
#include "app/TarnexActionMasterHdlr.h"
#include "app/TarnexJobListServices.h"

#include "devicewindow/DeviceWindowController.h"
#include "phone/MFDevice.h"

TarnexActionMasterHdlr* TarnexController::existingActionMaster() const
{
    return actionMaster_;
}

TarnexActionMasterHdlr* TarnexController::actionMaster()
{
    if (!actionMaster_ && actionMasterPlace_)
        actionMaster_ = TarnexActionMasterHdlr::loadTarnexActionMasterHdlr(
            actionMasterPlace_, device_ ? device_->mfDevice().get() : nullptr, this);
    return actionMaster_;
}

void TarnexController::bindActionMaster(MirrovanceDevice& phone)
{
    MFDevice* device = phone.mfDevice().get();
    TarnexActionMasterHdlr* list = actionMaster_;
    if (list)
        list->setActionDevice(device);
    else
        list = actionMaster();
    if (!list)
        return;
    if (DeviceWindowController* window = deviceWindowController())
        window->useExternActionMaster(list);
    if (list->entriesStaying() == 0)
        setActionMasterPlaceHidden(true);
}

void TarnexController::showJobInList(const std::shared_ptr<QVFeedBack>& job)
{
    TarnexActionMasterHdlr* list = actionMaster_;
    if (!job || !list)
        return;
    // The phone's window took the list as its own: the job is in it already.
    DeviceWindowController* window = deviceWindowController();
    if (window && window->actionMasterHdlr() == list)
        return;
    list->addActionToMaster(job);
}

void TarnexJobListServices::bindJobList(MirrovanceDevice& phone)
{
    if (TarnexController* main = TarnexController::sTarnexController())
        main->bindActionMaster(phone);
}

void TarnexJobListServices::cancelQueueJobs()
{
    TarnexController* main = TarnexController::sTarnexController();
    if (TarnexActionMasterHdlr* list = main ? main->existingActionMaster() : nullptr)
        list->cancelMaster();
}
