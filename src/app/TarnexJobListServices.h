#pragma once

#include "app/TarnexController.h"

// The main window's services for its own job list: bound to the phone on
// show, its jobs cancelled when a sync fails.
class TarnexJobListServices : public TarnexControllerServices {
public:
    void bindJobList(MirrovanceDevice& phone) override;
    void cancelQueueJobs() override;
};
