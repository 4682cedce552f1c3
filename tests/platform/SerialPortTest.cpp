#include "platform/SerialPort.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace serialport = platform::serialport;

namespace {

// A stream socket pair stands in for a tty whose peer reads only when the
// window's event loop lets it: the kernel counts the bytes the peer has not
// taken yet as the writer's output queue (TIOCOUTQ), as a tty does.
class SerialPortWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        // A small send buffer, so a modest write fills the queue.
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // The peer reads a little on every turn of the event loop.
        QObject::connect(&peer, &QTimer::timeout, [this] {
            ++turns;
            char piece[512];
            const ssize_t n = ::read(fds[1], piece, sizeof piece);
            if (n > 0)
                received.append(piece, n);
        });
        peer.setInterval(0);
    }
    void TearDown() override
    {
        peer.stop();
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // What the peer still has to read once the writer is gone.
    void readRest()
    {
        char piece[4096];
        for (ssize_t n; (n = ::read(fds[1], piece, sizeof piece)) > 0;)
            received.append(piece, n);
    }

    int fds[2] = {-1, -1};
    QTimer peer;
    int turns = 0;
    QByteArray received;
};

} // namespace

// Bytes a slow peer still has to take when the port closes: the close waits
// for them with the event loop running (the peer is served by it), so none
// are dropped and the window never stands still.
TEST_F(SerialPortWaits, TheDrainAtCloseKeepsTheEventLoopRunning)
{
    const QByteArray bytes(3000, 'd');
    ASSERT_EQ(serialport::writeAvailable(fds[0], bytes.constData(), bytes.size()), bytes.size());
    peer.start();
    turns = 0;
    const struct termios none {};
    EXPECT_TRUE(serialport::closeSerialPort(std::exchange(fds[0], -1), none));
    peer.stop();
    EXPECT_GE(turns, 1) << "the close slept through the drain";
    readRest();
    EXPECT_EQ(received, bytes) << "the bytes waiting at the close reached the peer";
}

// A write larger than the output queue holds: it waits for the peer with the
// event loop running, and every byte arrives in order.
TEST_F(SerialPortWaits, AWriteIntoAFullQueueKeepsTheEventLoopRunning)
{
    QByteArray bytes;
    for (int i = 0; i < 64 * 1024; ++i)
        bytes.append(char('a' + i % 26));
    peer.start();
    turns = 0;
    EXPECT_TRUE(serialport::writeFully(fds[0], bytes.constData(), bytes.size()));
    const int turnsWhileWriting = turns;
    peer.stop();
    EXPECT_GE(turnsWhileWriting, 1) << "the write slept while the queue was full";
    ::shutdown(fds[0], SHUT_WR);
    readRest();
    EXPECT_EQ(received, bytes);
}

// While a write waits for a full queue, the event loop closes the port and an
// open elsewhere takes its descriptor number: the write ends as failed and
// nothing of it lands in the other file.
TEST_F(SerialPortWaits, AWriteWhosePortClosesMeanwhileStopsAndWritesNothingElsewhere)
{
    const QByteArray bytes(256 * 1024, 'w');
    QTemporaryFile other;
    ASSERT_TRUE(other.open());
    const int port = fds[0];
    bool reused = false;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        ::close(std::exchange(fds[0], -1));
        const int fd = ::open(QFile::encodeName(other.fileName()).constData(), O_WRONLY | O_CLOEXEC);
        reused = fd == port;
        if (fd >= 0 && !reused)
            ::close(fd);
        else if (reused)
            fds[0] = fd;
    });
    closer.start(0);
    EXPECT_FALSE(serialport::writeFully(port, bytes.constData(), bytes.size()));
    ASSERT_TRUE(reused) << "the descriptor number went to another open; the case did not arise";
    EXPECT_EQ(QFileInfo(other.fileName()).size(), 0) << "the rest of the write went into the other file";
}
