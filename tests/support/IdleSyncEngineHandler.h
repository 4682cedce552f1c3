#pragma once

#include "phone/DeviceSyncEngineHandler.h"

namespace testing_support {

// A phone's sync engine handler that is never busy and runs nothing.
class IdleSyncEngineHandler : public DeviceSyncEngineHandler {
public:
    int trickleSyncEngine(int) override { return 0; }
    bool isBusy() const override { return false; }
    void updateEnabledEntities() override { }
    void announceQuit() override { }
};

} // namespace testing_support
