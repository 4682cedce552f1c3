// One step of the desktop store in the benchmarks that time it.
#pragma once

#include "desktopstore/DesktopStore.h"
#include "platform/RunLoop.h"

namespace benchsupport {

// One sync of the store, run to its end: whether it ended and finished.
inline bool storeStep(desktopstore::DesktopStore& store)
{
    bool ended = false;
    bool finished = false;
    store.synchronize([&](bool ok) {
        ended = true;
        finished = ok;
    });
    platform::runloop::waitUntil([&] { return ended; }, 0.05, 100000);
    return finished;
}

} // namespace benchsupport
