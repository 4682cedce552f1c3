// A second start of the program while it runs: the running one brings its
// window forward, the second ends at once with status 0.
#include "ScopedEnvironmentVariable.h"
#include "BuildPaths.h"
#include "app/SingleInstance.h"
#include "platform/PrivateFolders.h"
#include "HangGuard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the event loop until the future has its value (or the hang guard runs out).
template <typename T>
T waitFor(std::future<T>& future)
{
    QDeadlineTimer deadline(testing_support::kHangGuardMs);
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

using SecondStartVariable = testing_support::ScopedEnvironmentVariable;

TEST(SecondStart, TheSocketLivesInAFolderOfTheUsersAloneAndNowhereElse)
{
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QTemporaryDir temporary;
    ASSERT_TRUE(folder.isValid() && runtime.isValid() && temporary.isValid());
    SecondStartVariable tmp("TMPDIR", temporary.path());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    {
        // The user's runtime folder.
        SecondStartVariable variable("XDG_RUNTIME_DIR", runtime.path());
        const QString name = SingleInstance::serverName(folder.path());
        EXPECT_EQ(QFileInfo(name).path(), runtime.path());
        SingleInstance first(folder.path());
        ASSERT_TRUE(first.claim());
        EXPECT_TRUE(QFileInfo(name).exists());
        auto asked = std::async(std::launch::async, [&folder] { return SingleInstance(folder.path()).activateRunning(); });
        EXPECT_TRUE(waitFor(asked));
    }
    // Without one, a folder of the user's own in the temporary folder, made
    // 0700; one another user put there first (here a link) is not used: no
    // later start is answered, and the first runs on.
    SecondStartVariable unset("XDG_RUNTIME_DIR", QString());
    const QString fallback = temporary.path() + QStringLiteral("/marvesto-lg-runtime-%1").arg(::geteuid());
    const QString name = SingleInstance::serverName(folder.path());
    EXPECT_EQ(QFileInfo(name).path(), fallback);
    EXPECT_TRUE(platform::isOwnPrivateFolder(fallback));
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(runtime.path(), fallback));
    EXPECT_TRUE(SingleInstance::serverName(folder.path()).isEmpty());
    SingleInstance first(folder.path());
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.activateRunning());
}

// As another user (root can be one): connects to the socket at path, asks
// the running program forward and exits 0 when it answered "ok", 1 when it
// did not, 2 when it could not connect.
[[noreturn]] void askAsAnotherUser(const QByteArray& path)
{
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(std::min<qsizetype>(path.size(), sizeof address.sun_path - 1)));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(2);
    if (::write(fd, "activate\n", 9) != 9)
        ::_exit(1);
    char answer[4] = {};
    size_t got = 0;
    pollfd wait{fd, POLLIN, 0};
    while (got < 3 && ::poll(&wait, 1, 10000) > 0) {
        const ssize_t n = ::read(fd, answer + got, 3 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::_exit(got == 3 && std::memcmp(answer, "ok\n", 3) == 0 ? 0 : 1);
}

TEST(SecondStart, APeerOfAnotherUserIsNotAnswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    QTemporaryDir folder;
    QTemporaryDir runtime;
    ASSERT_TRUE(folder.isValid() && runtime.isValid());
    SecondStartVariable variable("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&activations] { ++activations; });
    // The socket made reachable, as if its folder were shared: the peer's
    // user is what is left to refuse it.
    const QByteArray path = QFile::encodeName(SingleInstance::serverName(folder.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        askAsAnotherUser(path);
    int status = 0;
    QDeadlineTimer deadline(testing_support::kHangGuardMs);
    while (::waitpid(child, &status, WNOHANG) == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: answered, 2: not connected, 3: no other user";
    EXPECT_EQ(activations, 0);

    // The user's own start is answered as before.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    auto asked = std::async(std::launch::async, [&folder] { return SingleInstance(folder.path()).activateRunning(); });
    EXPECT_TRUE(waitFor(asked));
    EXPECT_EQ(activations, 1);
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
    ASSERT_TRUE(first.waitForStarted(testing_support::kHangGuardMs));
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
    QDeadlineTimer deadline(testing_support::kHangGuardMs);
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
    ASSERT_TRUE(second.waitForFinished(testing_support::kHangGuardMs));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("already runs"))) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
