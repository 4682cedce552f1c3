#include "platform/SerialPort.h"

#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform::serialport {
namespace {

// Output that has not left after this long is dropped at close.
constexpr double kDrainLimitSeconds = 2.0;
// How often a drain looks at the output queue.
constexpr double kDrainSliceSeconds = 0.005;
// A write gives up when the peer has taken nothing for this long.
constexpr int kWriteStallMs = int(kWriteStallSeconds * 1000);
// How often a write that waits for the peer looks at the tty on the main thread.
constexpr double kWriteSliceSeconds = 0.005;
// The kernel's majors of Unix 98 pseudo-terminal slaves.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// Printing may set errno (stdout's first write asks whether it is a
// terminal): a report keeps it for the caller that tells the failure on.
void report(const char* format, int error)
{
    const int saved = errno;
    std::printf(format, std::strerror(error), error);
    std::fflush(stdout);
    errno = saved;
}

int closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// The bytes still in the descriptor's output queue; -1 when it cannot tell.
int pendingOutput(int fd)
{
    int pending = 0;
    return ::ioctl(fd, TIOCOUTQ, &pending) < 0 ? -1 : pending;
}

// tcdrain() waits without end on a tty whose peer stops reading; this gives up
// after kDrainLimitSeconds, dropping what is left and reporting ETIMEDOUT. On
// the window's thread the wait runs the event loop, so the window never stands
// still while a phone takes its last bytes.
int drainBounded(int fd)
{
    const int pending = pendingOutput(fd);
    if (pending < 0)
        return ::tcdrain(fd) == 0 ? 0 : errno;
    if (pending == 0)
        return 0;
    const auto drained = [fd] { return pendingOutput(fd) <= 0; };
    bool done = false;
    if (QCoreApplication::instance() && runloop::isMainThread()) {
        done = runloop::waitUntil(drained, kDrainSliceSeconds, int(kDrainLimitSeconds / kDrainSliceSeconds));
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDrainLimitSeconds);
        while (!(done = drained()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::duration<double>(kDrainSliceSeconds));
    }
    if (done)
        return 0;
    ::tcflush(fd, TCOFLUSH);
    return ETIMEDOUT;
}

} // namespace

void report(const char* format, const QString& path, int error)
{
    const int saved = errno;
    std::printf(format, path.toLocal8Bit().constData(), std::strerror(error), error);
    std::fflush(stdout);
    errno = saved;
}

qsizetype writeAvailable(int fileDescriptor, const char* bytes, qsizetype length)
{
    qsizetype done = 0;
    while (done < length) {
        const ssize_t n = ::write(fileDescriptor, bytes + done, size_t(length - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return done;
}

bool isWritable(int fileDescriptor)
{
    pollfd writable{fileDescriptor, POLLOUT, 0};
    return ::poll(&writable, 1, 0) > 0;
}

bool writeFully(int fileDescriptor, const char* bytes, qsizetype length)
{
    qsizetype done = 0;
    while (done < length) {
        const qsizetype n = writeAvailable(fileDescriptor, bytes + done, length - done);
        if (n < 0)
            return false;
        done += n;
        if (done == length)
            break;
        // The tty's output queue is full: give the peer time to take it. On
        // the window's thread the event loop runs meanwhile; what runs there
        // may close the descriptor (and an open may reuse its number), so the
        // write goes on only while it still names the same file.
        if (QCoreApplication::instance() && runloop::isMainThread()) {
            struct stat opened;
            if (::fstat(fileDescriptor, &opened) != 0)
                return false;
            const auto sameFile = [&] {
                struct stat now;
                return ::fstat(fileDescriptor, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
            };
            const bool writable = runloop::waitUntil([&] { return !sameFile() || isWritable(fileDescriptor); },
                                                     kWriteSliceSeconds, int(kWriteStallSeconds / kWriteSliceSeconds));
            if (!writable || !sameFile())
                return false;
            continue;
        }
        pollfd writable{fileDescriptor, POLLOUT, 0};
        if (::poll(&writable, 1, kWriteStallMs) <= 0)
            return false;
    }
    return true;
}

bool isPseudoTerminal(int fileDescriptor)
{
    struct stat info;
    if (::fstat(fileDescriptor, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= kPtySlaveMajorFirst && deviceMajor <= kPtySlaveMajorLast;
}

int openSerialPort(const QString& path, const SettingsMaker& makeSettings, struct termios* originalTTYAttrs)
{
    const QByteArray nativePath = path.toLocal8Bit();
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report("Error opening serial port %s - %s(%d).\n", path, errno);
        return -1;
    }
    // TIOCEXCL keeps other users out, but not root; the lock keeps out every
    // other program that asks for it (and a second open of ours).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        report("Error setting TIOCEXCL on %s - %s(%d).\n", path, errno);
        return closeKeepingErrno(fd);
    }
    if (::tcgetattr(fd, originalTTYAttrs) != 0) {
        report("Error getting tty attributes %s - %s(%d).\n", path, errno);
        return closeKeepingErrno(fd);
    }
    const struct termios options = makeSettings(*originalTTYAttrs);
    if (::tcsetattr(fd, TCSANOW, &options) != 0) {
        report("Error setting tty attributes %s - %s(%d).\n", path, errno);
        return closeKeepingErrno(fd);
    }
    return fd;
}

bool isHeldByAnotherProgram(int error)
{
    return error == EBUSY || error == EWOULDBLOCK;
}

bool closeSerialPort(int fileDescriptor, const struct termios& originalTTYAttrs)
{
    if (fileDescriptor == -1)
        return true;
    if (const int error = drainBounded(fileDescriptor))
        report("Error waiting for drain - %s(%d).\n", error);
    if (::tcsetattr(fileDescriptor, TCSANOW, &originalTTYAttrs) != 0)
        report("Error resetting tty attributes - %s(%d).\n", errno);
    // Linux releases the descriptor even when close() reports an error, so it
    // is never closed twice.
    return ::close(fileDescriptor) == 0;
}

} // namespace platform::serialport
