#pragma once

#include "platform/BackgroundPool.h"

#include <memory>
#include <tuple>
#include <type_traits>

namespace platform {

// Frees large values (a session's tens of thousands of records) on a
// background thread, so the thread that let go of them goes on at once. Only
// for values whose parts are freed safely on any thread: Qt's implicitly
// shared containers and the standard ones of them, not QObjects.
template <typename... Values>
void dropElsewhere(Values&&... values)
{
    static_assert((!std::is_lvalue_reference_v<Values> && ...), "hand the values over with std::move");
    auto held = std::make_shared<std::tuple<std::decay_t<Values>...>>(std::move(values)...);
    startInBackground([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace platform
