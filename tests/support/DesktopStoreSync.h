#pragma once

#include "VirtualTime.h"
#include "desktopstore/DesktopStore.h"

#include <gtest/gtest.h>

namespace testing_support {

// Runs one sync of the desktop store to its end: a success when it ended and
// says it finished.
inline ::testing::AssertionResult syncDesktopStore(desktopstore::DesktopStore& store)
{
    bool ended = false;
    bool finished = false;
    store.synchronize([&](bool done) {
        finished = done;
        ended = true;
    });
    if (!runUntil([&] { return ended; }))
        return ::testing::AssertionFailure() << "the desktop sync did not end";
    if (!finished)
        return ::testing::AssertionFailure() << "the desktop sync ended unfinished";
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
