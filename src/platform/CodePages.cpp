#include "platform/CodePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

#ifndef MADV_POPULATE_READ
constexpr int MADV_POPULATE_READ = 22;
#endif

// A program maps a few hundred regions; the list is read no further than this.
constexpr int kMaxMappings = 20000;

} // namespace

std::size_t prefetchProgramCode(std::size_t maxBytes)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    std::size_t asked = 0;
    bool populate = true;
    char line[4096];
    for (int mappings = 0; mappings < kMaxMappings && asked < maxBytes && std::fgets(line, sizeof line, maps);
         ++mappings) {
        // "start-end perms offset dev inode path". A line longer than the
        // buffer (a long path) is read to its end and passed over.
        if (!std::strchr(line, '\n')) {
            int c = 0;
            while ((c = std::fgetc(maps)) != EOF && c != '\n') {
            }
            continue;
        }
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = {};
        unsigned long inode = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %lu", &start, &end, perms, &inode) != 4)
            continue;
        // Executable code of a file (inode 0: anonymous, the stack, the vDSO).
        if (inode == 0 || end <= start || std::strcmp(perms, "r-xp") != 0)
            continue;
        const std::size_t length = std::min<std::size_t>(end - start, maxBytes - asked);
        void* const address = reinterpret_cast<void*>(start);
        // Read and mapped now where the kernel can; else read ahead in the
        // background. A mapping gone meanwhile (a library unloaded) fails
        // and is passed over.
        if (populate && ::madvise(address, length, MADV_POPULATE_READ) != 0 && errno == EINVAL)
            populate = false;
        if (!populate)
            (void)::madvise(address, length, MADV_WILLNEED);
        asked += length;
    }
    std::fclose(maps);
    return asked;
}

} // namespace platform
