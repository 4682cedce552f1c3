// The serial transport against the simulated phone on a pseudo-terminal.
#include "CoreTestSupport.h"
#include "VirtualTime.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/SLTBSDSerialCommDevice.h"
#include "platform/Clock.h"

#include "PhoneSimulator.h"
#include "HangGuard.h"

#include <QProcess>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <functional>

using namespace coretest;
using namespace kestrova::core;
using testing_support::OutsideInputScope;
using testing_support::runUntil;

namespace {

// stty's restorable form of a tty's settings.
QString sttyG(const QString& path)
{
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-g"), QStringLiteral("-F"), path});
    stty.waitForFinished(testing_support::kHangGuardMs);
    return QString::fromLocal8Bit(stty.readAllStandardOutput()).trimmed();
}

// Keeps what the transport tells, reading on after every chunk as the state
// machine does while a reply is incomplete.
struct Listener : MultiCommDeviceDelegate {
    QStringList chunks;
    QList<double> chunkTimes;
    double openedAt = -1;
    int openFailed = 0;
    int errors = 0;
    int timeouts = 0;
    int closed = 0;
    bool readOn = true;

    void sltGeneralCommDeviceOpenSuccessful(MultiCommDevice*) override { openedAt = now(); }
    void sltGeneralCommDeviceOpenFailed(MultiCommDevice*) override { ++openFailed; }
    void sltGeneralCommDeviceBufferFilled(MultiCommDevice* device, const QString& chunk) override
    {
        chunks.append(chunk);
        chunkTimes.append(now());
        if (readOn)
            device->goOnReading();
    }
    void sltGeneralCommDeviceCommandError(MultiCommDevice*) override { ++errors; }
    void sltGeneralCommDeviceTimeout(MultiCommDevice*) override { ++timeouts; }
    void sltGeneralCommDeviceConnectionClosed(MultiCommDevice*) override { ++closed; }
};

class SerialCommDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    }
    std::unique_ptr<SLTBSDSerialCommDevice> openLink()
    {
        auto link = SLTBSDSerialCommDevice::initWithBSDFullPath(sim->slavePath());
        if (!link)
            return nullptr;
        link->setDelegate(&listener);
        link->openConnection();
        runUntil([&] { return listener.openedAt >= 0; }, 2.0, 0.05);
        return link;
    }

    std::unique_ptr<phonesim::PhoneSimulator> sim;
    Listener listener;
    OutsideInputScope outside;
};

} // namespace

TEST_F(SerialCommDeviceTest, NoTransportForAMissingPathOrATtyHeldByAnother)
{
    EXPECT_EQ(SLTBSDSerialCommDevice::initWithBSDFullPath(QString()), nullptr);
    EXPECT_EQ(SLTBSDSerialCommDevice::initWithBSDFullPath(QStringLiteral("/nonexistent/ttyACM7")), nullptr);
    auto holder = SLTBSDSerialCommDevice::initWithBSDFullPath(sim->slavePath());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(SLTBSDSerialCommDevice::initWithBSDFullPath(sim->slavePath()), nullptr);

    // The machine then has no transport: a missing tty is a connection
    // error, a tty held by another the port in use.
    const QList<std::pair<QString, int>> cases{{QStringLiteral("/nonexistent/ttyACM7"), kStateConnectionError},
                                               {sim->slavePath(), kStateLgPortBusy}};
    for (const auto& [path, state] : cases) {
        SLTStateMachine machine;
        StateRecorder recorder;
        machine.setDelegate(&recorder);
        machine.setDeviceType(kDeviceTypeSerial);
        machine.setFilename(path);
        machine.requestState(kStateConnected);
        EXPECT_EQ(machine.commDevice(), nullptr);
        EXPECT_TRUE(runUntil([&] { return !recorder.states.isEmpty(); }));
        EXPECT_EQ(recorder.states, QList<int>{state}) << path.toStdString();
    }
}

TEST_F(SerialCommDeviceTest, OpensRawAt115200AndRestoresTheSettingsAtClose)
{
    const QString before = sttyG(sim->slavePath());
    ASSERT_FALSE(before.isEmpty());
    const double start = now();
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    EXPECT_NEAR(listener.openedAt - start, SLTBSDSerialCommDevice::kOpenDelaySeconds, 0.06);
    EXPECT_NE(sttyG(sim->slavePath()), before);

    const struct termios set = SLTBSDSerialCommDevice::linkSettings(termios{});
    EXPECT_EQ(cfgetospeed(&set), speed_t(B115200));
    EXPECT_EQ(set.c_cc[VMIN], 0);
    EXPECT_EQ(set.c_cc[VTIME], 50);
    EXPECT_EQ(set.c_lflag & (ICANON | ISIG | ECHO | ECHOE), 0u);
    EXPECT_EQ(set.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));

    coretest::WillCloseRecorder willClose;
    link->setWillCloseCallback(&willClose);
    link->close();
    EXPECT_EQ(willClose.channels, QList<const void*>{link.get()});
    EXPECT_EQ(listener.closed, 1);
    EXPECT_EQ(sttyG(sim->slavePath()), before);
}

TEST_F(SerialCommDeviceTest, ReplyInPiecesGivesOneChunkEachWhileTheBuffersHoldItAll)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    sim->setAnswerChunking(3, 30);
    link->sendCommand(QStringLiteral("AT\r"));
    const QString whole = QStringLiteral("AT\r\r\nOK\r\n");
    ASSERT_TRUE(runUntil([&] { return link->buffer() == whole; }, 10.0, 0.05));
    // Each read gives what came as one chunk; a busy machine may read two of
    // the phone's pieces at once, never a piece in two.
    EXPECT_EQ(listener.chunks.join(QString()), whole);
    for (const QString& chunk : std::as_const(listener.chunks))
        EXPECT_TRUE(!chunk.isEmpty() && chunk.size() % 3 == 0) << chunk.toStdString();
    EXPECT_EQ(link->buffer(), whole);
    EXPECT_EQ(link->rawBuffer(), whole.toLatin1());
    EXPECT_EQ(sim->receivedLines(), QList<QByteArray>{"AT"});
}

TEST_F(SerialCommDeviceTest, BytesBecomeTextOneToOne)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    sim->setHandler("+CPBR", [](phonesim::PhoneSession&, const phonesim::AtCommand&) {
        return phonesim::AtResult::okay({QByteArray("+CPBR: 1,\"\xE4\xFF\x80\"")});
    });
    link->sendCommand(QStringLiteral("AT+CPBR=1\r"));
    ASSERT_TRUE(runUntil([&] { return link->buffer().endsWith(QLatin1String("OK\r\n")); }, 10.0, 0.05));
    EXPECT_EQ(link->buffer().toLatin1(), link->rawBuffer());
    EXPECT_TRUE(link->rawBuffer().contains("\xE4\xFF\x80"));
}

TEST_F(SerialCommDeviceTest, SilenceEndsAReadWithAnEmptyChunkAfterFiveSeconds)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    listener.readOn = false;
    const double start = now();
    link->sendCommand(QStringLiteral("no answer to this\r"));
    ASSERT_TRUE(runUntil([&] { return !listener.chunks.isEmpty(); }, 10.0, 0.05));
    EXPECT_EQ(listener.chunks, QStringList{QString()});
    EXPECT_NEAR(listener.chunkTimes.first() - start, 5.0, 0.1);
    EXPECT_FALSE(link->dataReceived());
}

// An answer that came while the event loop was held is handed over by a look
// at the tty, with no pass of the loop; and the silence that ends a read
// after such a pause ends it with those bytes, never empty.
TEST_F(SerialCommDeviceTest, AnAnswerWaitingInTheTtyIsTakenWithoutThePassOfTheLoop)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    listener.readOn = false;
    EXPECT_FALSE(link->takeWaitingBytes());
    const QString whole = QStringLiteral("AT\r\r\nOK\r\n");
    link->sendCommand(QStringLiteral("AT\r"));
    // The phone answers on a thread of its own: looked for in real time, no
    // event of this thread's run meanwhile.
    QDeadlineTimer bound(testing_support::kHangGuardMs);
    while (link->buffer() != whole && !bound.hasExpired()) {
        if (!link->takeWaitingBytes())
            QThread::msleep(5);
    }
    EXPECT_EQ(link->buffer(), whole);
    EXPECT_EQ(listener.chunks.join(QString()), whole);
    EXPECT_FALSE(link->takeWaitingBytes());

    listener.chunks.clear();
    const qint64 sent = sim->lineBytesOut();
    link->sendCommand(QStringLiteral("AT\r"));
    // Let the answer reach the tty, then let the read's silence fall due
    // before the loop looks at the tty.
    bound.setRemainingTime(testing_support::kHangGuardMs);
    while (sim->lineBytesOut() < sent + whole.size() && !bound.hasExpired())
        QThread::msleep(5);
    QThread::msleep(50);
    platform::Clock::instance().advance(SLTBSDSerialCommDevice::kReadTimeTenths / 10.0 + 0.5);
    ASSERT_FALSE(listener.chunks.isEmpty());
    EXPECT_EQ(listener.chunks.first(), whole);
    EXPECT_TRUE(link->dataReceived());
}

TEST_F(SerialCommDeviceTest, TimeOutTimerNeverRunsButItsFiringTellsTheDelegate)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    listener.readOn = false;
    // The tty's read limit ends a silent read; the time-out timer stays off.
    link->startTimer();
    link->sendCommand(QStringLiteral("no answer to this\r"));
    ASSERT_TRUE(runUntil([&] { return !listener.chunks.isEmpty(); }, 10.0, 0.05));
    link->startTimer();
    testing_support::runFor(30.0);
    EXPECT_EQ(listener.timeouts, 0);

    KitLogCapture log;
    link->stopTimer();
    link->timeoutFired();
    EXPECT_EQ(listener.timeouts, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SLTBSDSerialCommDevice timeout")));
}

TEST_F(SerialCommDeviceTest, PhoneGoneEndsTheReadWithAnError)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    link->sendCommand(QStringLiteral("no answer to this\r"));
    sim->stop();   // the master side closes: the tty hangs up
    ASSERT_TRUE(runUntil([&] { return listener.errors > 0; }, 3.0, 0.05));
    EXPECT_TRUE(listener.chunks.isEmpty());
}

// The read time of the port (VTIME, tenths of a second in one byte) as the
// setters leave it; a closed link sets nothing.
TEST_F(SerialCommDeviceTest, TimeOutSettersChangeThePortsReadTime)
{
    auto link = openLink();
    ASSERT_NE(link, nullptr);
    const auto readTime = [&]() -> int {
        const int fd = ::open(sim->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return -1;
        struct termios now {};
        const int got = ::tcgetattr(fd, &now);
        ::close(fd);
        return got == 0 ? int(now.c_cc[VTIME]) : -1;
    };
    struct Case {
        const char* what;
        std::function<bool()> set;
        int tenths;
    };
    const Case cases[] = {
        {"longer", [&] { return link->increaseTimeout(); }, 255},
        {"shorter", [&] { return link->decreaseTimeout(); }, 50},
        {"3 s", [&] { return link->setTimeoutValue(3); }, 30},
        {"past one byte", [&] { return link->setTimeoutValue(60); }, 255},
        {"negative", [&] { return link->setTimeoutValue(-1); }, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.set()) << c.what;
        EXPECT_EQ(readTime(), c.tenths) << c.what;
    }
    link->close();
    EXPECT_FALSE(link->increaseTimeout());
    EXPECT_FALSE(link->setTimeoutValue(2));
}

// A phone that stops taking bytes: the write waits with the event loop
// running, and a Cancel delivered there closes or frees the transport. The
// write then ends quietly (the close told the delegate) and touches nothing
// of a transport that is gone; run under AddressSanitizer, a use after free
// would end the test.
TEST(SerialCommDeviceStall, ACloseOrAFreeDuringAStalledWriteEndsItQuietly)
{
    OutsideInputScope outside;
    for (const bool freeIt : {false, true}) {
        SCOPED_TRACE(freeIt ? "freed" : "closed");
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const QString path = QString::fromLocal8Bit(::ptsname(master));
        auto link = SLTBSDSerialCommDevice::initWithBSDFullPath(path);
        ASSERT_NE(link, nullptr);
        Listener listener;
        link->setDelegate(&listener);
        // Nobody reads the master: the tty's queue fills and the write waits.
        bool cancelled = false;
        QTimer::singleShot(0, [&] {
            cancelled = true;
            if (freeIt)
                link.reset();
            else
                link->close();
        });
        SLTBSDSerialCommDevice* const writer = link.get();
        writer->sendDataCommand(QByteArray(1024 * 1024, 'x'));
        EXPECT_TRUE(cancelled) << "the write waited with the event loop running";
        EXPECT_EQ(listener.errors, 0) << "a write the user cancelled is no failure";
        EXPECT_EQ(listener.closed, freeIt ? 0 : 1);
        link.reset();
        ::close(master);
    }
}
