// A second start of the program while it runs: the running one brings its
// window forward, the second ends at once with status 0.
#include "BuildPaths.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <future>

namespace {

// Runs the event loop until the future has its value (or 30 s pass).
template <typename T>
T waitFor(std::future<T>& future)
{
    QDeadlineTimer deadline(30000);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return future.get();
}

TEST(SecondStart, OnlyTheFirstClaimsAndALaterOneAsksItForward)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_TRUE(first->claim());
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&activations] { ++activations; });

    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
    // The question waits synchronously, so it goes from another thread while
    // this one answers.
    auto asked = std::async(std::launch::async, [&second] { return second.activateRunning(); });
    EXPECT_TRUE(waitFor(asked));
    EXPECT_EQ(activations, 1);

    // Another home is another program.
    QTemporaryDir otherFolder;
    SingleInstance elsewhere(otherFolder.path());
    EXPECT_TRUE(elsewhere.claim());

    // Once the first has gone (even killed: the lock goes with the process), a
    // start runs again; the socket it left is no obstacle.
    first.reset();
    SingleInstance third(folder.path());
    EXPECT_TRUE(third.claim());
    auto unanswered = std::async(std::launch::async, [&folder] { return SingleInstance(folder.path()).activateRunning(); });
    EXPECT_TRUE(waitFor(unanswered));
}

TEST(SecondStart, TheProgramStartedTwiceEndsTheSecondStartWithStatusZero)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/marvesto-second-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(marvesto_paths::program(), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    struct Stop {
        QProcess& process;
        ~Stop()
        {
            process.kill();
            process.waitForFinished(30000);
        }
    } stop{first};

    // The first start has its main window up once it answers on its socket.
    const QString name = SingleInstance::serverName(home.path() + QStringLiteral("/.local/share/MarvestoLG"));
    QDeadlineTimer deadline(120000);
    bool listening = false;
    while (!listening && !deadline.hasExpired() && first.state() == QProcess::Running) {
        QLocalSocket probe;
        probe.connectToServer(name);
        listening = probe.waitForConnected(1000);
        if (!listening)
            QThread::msleep(200);
    }
    ASSERT_TRUE(listening) << "the first start does not run";

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(marvesto_paths::program(), {});
    ASSERT_TRUE(second.waitForFinished(120000));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("already runs"))) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
