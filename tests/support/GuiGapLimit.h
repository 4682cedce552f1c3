#pragma once

// How long the GUI thread may stand still while a test watches it. Tests hold
// only a real stall to account here (a blocking read or write, a wait that
// sleeps, a loop that never yields): such a stall lasts seconds, while a busy
// or sanitized run only stretches ordinary gaps to a fraction of a second.
// The gaps themselves are printed by the probe and measured where figures
// belong (the benchmarks and the GUI-gap walk), never asserted against the
// 50 ms aim in a test.
namespace testing_support {

inline constexpr long long kGuiStallLimitMs = 5000;

} // namespace testing_support
