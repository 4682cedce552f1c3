#pragma once

// How long the GUI thread may go without turning its event loop while a test
// watches it. The aim, measured in an optimised build, is 50 ms; the sanitizer
// build runs several times slower and shares the machine with the rest of the
// suite, so there the bound is looser. A stall (a blocking read, a loop that
// never yields) still fails either way.
namespace testing_support {

inline constexpr long long kGuiGapLimitMs =
#if defined(MARVESTO_SANITIZED)
    400;
#else
    50;
#endif

// Work that writes through the sync store or the archive waits for the disk
// on the GUI thread (each transaction syncs its file). While the rest of the
// suite writes to the same disk one sync can take hundreds of milliseconds,
// so tests of such work hold to the limit in the optimised build only and
// print their figure in both.
inline constexpr bool kDiskBoundGapChecked =
#if defined(MARVESTO_SANITIZED)
    false;
#else
    true;
#endif

} // namespace testing_support
