// A phone unplugged and plugged in again: the host's line drops, nothing
// answers while it is away, and it answers again where it did, with its
// stores kept and no half-received command left over.
#include "PhoneSimulator.h"
#include "PtyClient.h"
#include "ServiceRecords.h"

#include "VirtualTime.h"
#include "HangGuard.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using phonesim::PhoneProfile;
using phonesim::PhoneSimulator;

namespace {

int connectTo(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the host's end of the line sees it drop within seconds (a hang-up,
// an error or the end of the stream).
bool dropsUnder(int fd, int seconds = 10)
{
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, seconds * 1000) <= 0)
        return false;
    if (watch.revents & (POLLHUP | POLLERR))
        return true;
    char byte = 0;
    return ::read(fd, &byte, 1) <= 0;
}

const QByteArray kWrite = "AT+CPBW=1,\"123\",129,\"Anna\"";
const QByteArray kRead = "AT+CPBR=1";
const QByteArray kEntry = "\r\n+CPBR: 1,\"123\",129,\"Anna\"\r\n\r\nOK\r\n";

} // namespace

TEST(PhonePlugTest, APtyPhoneComesBackBehindTheSameDeviceLink)
{
    testing_support::OutsideInputScope outside;
    QTemporaryDir folder;
    PhoneSimulator sim(*PhoneProfile::named(QStringLiteral("nokia")));
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    const QString link = folder.filePath(QStringLiteral("ttyACM0"));
    ASSERT_TRUE(sim.setDeviceLink(link)) << sim.errorString().toStdString();
    EXPECT_EQ(sim.devicePath(), link);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.slavePath());

    const int host = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    {
        PtyClient client(link);
        ASSERT_TRUE(client.command("ATE0").endsWith("OK\r\n"));
        ASSERT_TRUE(client.command("AT+CPBS=\"SM\"").endsWith("OK\r\n"));
        ASSERT_TRUE(client.command(kWrite).endsWith("OK\r\n"));
        ASSERT_TRUE(client.write("AT+CGM")); // half a command when the phone goes
        EXPECT_TRUE(client.readFor(0.3).isEmpty());
    }

    sim.unplug();
    EXPECT_TRUE(sim.isUnplugged());
    EXPECT_TRUE(dropsUnder(host)) << "the host's open line drops";
    ::close(host);
    EXPECT_FALSE(QFileInfo::exists(link)) << "the tty is gone";
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(PtyClient(link).isOpen());

    ASSERT_TRUE(sim.plugBack()) << sim.errorString().toStdString();
    EXPECT_FALSE(sim.isUnplugged());
    EXPECT_TRUE(QFileInfo::exists(link));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim.slavePath());
    PtyClient again(link);
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.command("AT+CGMI"), QByteArray("\r\nNokia\r\n\r\nOK\r\n"))
        << "a new command, not the half one before";
    ASSERT_TRUE(again.command("AT+CPBS=\"SM\"").endsWith("OK\r\n"));
    EXPECT_EQ(again.command(kRead), kEntry) << "the phonebook stayed";

    // Unplugged twice, back once: one phone again.
    sim.unplug();
    sim.unplug();
    EXPECT_FALSE(QFileInfo::exists(link));
    ASSERT_TRUE(sim.plugBack());
    ASSERT_TRUE(sim.plugBack());
    EXPECT_TRUE(PtyClient(link).command("AT").endsWith("OK\r\n"));
    sim.stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "no link is left behind";
}

TEST(PhonePlugTest, ASocketPhoneCutsItsClientOffAndListensAgainAtTheSamePath)
{
    testing_support::OutsideInputScope outside;
    QTemporaryDir folder;
    PhoneSimulator sim(*PhoneProfile::named(QStringLiteral("nokia")));
    const QString path = folder.filePath(QStringLiteral("phone.sock"));
    ASSERT_TRUE(sim.startListening(path)) << sim.errorString().toStdString();
    const int client = connectTo(path);
    ASSERT_GE(client, 0);
    {
        PtyClient at(::dup(client));
        ASSERT_TRUE(at.command("ATE0").endsWith("OK\r\n"));
        ASSERT_TRUE(at.command("AT+CPBS=\"SM\"").endsWith("OK\r\n"));
        ASSERT_TRUE(at.command(kWrite).endsWith("OK\r\n"));
        ASSERT_TRUE(at.write("AT+CPBR")); // half a command
    }
    sim.holdAnswersTo("+CGMI");

    sim.unplug();
    EXPECT_TRUE(dropsUnder(client)) << "the connected client is cut off";
    ::close(client);
    EXPECT_EQ(connectTo(path), -1) << "nothing listens while the phone is away";
    EXPECT_EQ(connectTo(phonesim::ServiceRecords::obexSocketPath(path)), -1);

    ASSERT_TRUE(sim.plugBack()) << sim.errorString().toStdString();
    PtyClient again(connectTo(path));
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(again.command("AT+CGMI"), QByteArray("\r\nNokia\r\n\r\nOK\r\n")) << "nothing is held any more";
    ASSERT_TRUE(again.command("AT+CPBS=\"SM\"").endsWith("OK\r\n"));
    EXPECT_EQ(again.command(kRead), kEntry);
    PtyClient obex(connectTo(phonesim::ServiceRecords::obexSocketPath(path)));
    EXPECT_TRUE(obex.isOpen()) << "the OBEX channel listens again too";
}

// Pulled while it works on a command (asked from its own thread, as a store's
// hook asks), with a program started meanwhile by the host's process: the
// answer never comes, the host's line drops all the same (no child holds the
// phone's end), and the phone comes back behind its link.
TEST(PhonePlugTest, APhonePulledFromItsOwnThreadDropsTheLineBeforeItsAnswer)
{
    testing_support::OutsideInputScope outside;
    QTemporaryDir folder;
    PhoneSimulator sim(*PhoneProfile::named(QStringLiteral("nokia")));
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    const QString link = folder.filePath(QStringLiteral("ttyACM0"));
    ASSERT_TRUE(sim.setDeviceLink(link)) << sim.errorString().toStdString();
    PhoneSimulator* phone = &sim;
    sim.setHandler("+CGMM", [phone](phonesim::PhoneSession&, const phonesim::AtCommand&) {
        phone->requestUnplug();
        phone->requestUnplug(); // asked twice: one unplug
        return phonesim::AtResult::okay({"KU990"});
    });
    // A child of the host's process that outlives the unplug.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(testing_support::kHangGuardMs));

    const int host = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    const QByteArray command = "AT+CGMM\r";
    ASSERT_EQ(::write(host, command.constData(), size_t(command.size())), command.size());
    EXPECT_TRUE(dropsUnder(host)) << "the host's open line drops";
    char bytes[64];
    EXPECT_LE(::read(host, bytes, sizeof bytes), 0) << "no answer came before the drop";
    ::close(host);
    EXPECT_TRUE(testing_support::runUntil([&] { return sim.isUnplugged(); }, 10.0, 0.02));
    EXPECT_FALSE(QFileInfo::exists(link));

    ASSERT_TRUE(sim.plugBack()) << sim.errorString().toStdString();
    EXPECT_TRUE(PtyClient(link).command("AT").endsWith("OK\r\n"));
    child.kill();
    child.waitForFinished(10000);
}
