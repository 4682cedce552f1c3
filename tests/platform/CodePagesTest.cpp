/*
 * Checks that prefetching the program's code keeps to a byte budget and brings executable mappings
 * into memory. The test maps a temporary file as executable, asks the kernel which of its pages
 * are resident, then prefetches and asks again. Where the mapping cannot be made, or the file
 * stays in memory anyway, the test skips, since it could show nothing.
 */
#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCodeBytes = std::size_t{2} << 20;

// A file mapped as a library's code is, which is not in memory at first.
class MappedCode {
public:
    MappedCode()
    {
        char path[] = "/tmp/marvesto-code-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return;
        ::unlink(path);
        const std::vector<char> bytes(kCodeBytes, '\x90');
        const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        // Clean on the disk, then out of memory.
        if (written && ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) {
            // Readable, executable and backed by a file, as a library's code is; the mapping stays
            // valid after the descriptor is closed.
            void* mapped = ::mmap(nullptr, kCodeBytes, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED)
                address_ = mapped;
        }
        ::close(fd);
    }
    ~MappedCode()
    {
        if (address_)
            ::munmap(address_, kCodeBytes);
    }
    MappedCode(const MappedCode&) = delete;
    MappedCode& operator=(const MappedCode&) = delete;

    bool isMapped() const { return address_ != nullptr; }

    // The pages of the mapping that are in memory.
    std::size_t residentPages() const
    {
        // mincore fills one byte per page: 2 MiB in pages of 4 KiB takes 512.
        std::vector<unsigned char> states(kCodeBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
        // A failed query counts as nothing resident, so it can never pass for a fully loaded
        // mapping.
        if (::mincore(address_, kCodeBytes, states.data()) != 0)
            return 0;
        std::size_t resident = 0;
        for (unsigned char state : states)
            resident += state & 1;
        return resident;
    }
    std::size_t pages() const { return kCodeBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

private:
    void* address_ = nullptr;
};

} // namespace

TEST(CodePages, TheProgramsCodeIsInMemoryAfterwardsWithinItsBudget)
{
    // No budget, nothing asked for; a small one is kept to.
    EXPECT_EQ(platform::prefetchProgramCode(0), 0u);
    EXPECT_EQ(platform::prefetchProgramCode(8192), 8192u);

    const MappedCode code;
    if (!code.isMapped())
        GTEST_SKIP() << "no executable mapping of a temporary file here";
    if (code.residentPages() == code.pages())
        GTEST_SKIP() << "the file system keeps the file in memory";
    // The budget of 1 GiB is far above the 2 MiB mapped here, so it should not cut the prefetch
    // short.
    const std::size_t asked = platform::prefetchProgramCode(std::size_t{1} << 30);
    EXPECT_GE(asked, kCodeBytes);
    EXPECT_EQ(code.residentPages(), code.pages()) << "every page of the mapped code is in memory";
}
