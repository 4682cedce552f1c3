#pragma once

#include <cstddef>

namespace platform {

// Brings the code of the running program (its executable's and its
// libraries' executable mappings) into memory ahead of its use, at most
// maxBytes of it, in the order the mappings lie. Run on a worker at the
// start: a page of code the GUI thread meets for the first time then costs
// no read from the disk in the middle of one of its turns, which on a busy
// machine can take far longer than the turn itself. Returns the bytes
// asked for; 0 where the program's mappings cannot be read.
std::size_t prefetchProgramCode(std::size_t maxBytes);

} // namespace platform
