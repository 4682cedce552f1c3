/*
 * Checks how a stored phone description finds its USB modem and how the modem's tty is opened,
 * used and closed. The fixture puts an empty simulated registry in the shared place before each
 * test; a test adds devices and interfaces to it, then asks a DZUSBSerialDevice built from a
 * stored dictionary. Tests that need a working terminal start a phone simulator and register its
 * pseudo-terminal as the modem's tty. The last test uses neither registry nor phone: it feeds the
 * read routine from a pipe.
 */
#include "device/DZUSBSerialDevice.h"
#include "platform/UsbRegistrySimulated.h"

#include "PhoneSimulator.h"
#include "HangGuard.h"

#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using platform::UsbDevice;
using platform::UsbRegistry;
using platform::UsbRegistrySimulated;

namespace {

constexpr int kVendor = 0x1004;

// Vendor, product and names are fixed, so devices made here differ only in location, serial and
// ttys. This is a plain record: it joins the simulated bus when passed to addDevice, and the tests
// then give it an interface.
UsbDevice modem(const QString& location, const QString& serial, const QStringList& ttys)
{
    UsbDevice d;
    d.location = location;
    d.vendorId = kVendor;
    d.productId = 0x6000;
    d.vendorName = QStringLiteral("LG Electronics");
    d.productName = QStringLiteral("LG USB Modem");
    d.serialNumber = serial;
    d.ttyPaths = ttys;
    return d;
}

// An invalid QVariant leaves the serial key out instead of storing an empty value, so stored()
// describes a phone whose serial was never recorded. The product number is the one modem() sets.
QVariantMap stored(const QVariant& serial = QVariant(), int vendor = kVendor)
{
    QVariantMap d{{"vendorId", vendor}, {"productId", 0x6000}};
    if (serial.isValid())
        d.insert("serialNumber", serial);
    return d;
}

// The settings of a tty as stty prints them, read while we hold it open.
QString sttySettings(int fd, const QString& path)
{
    // Exclusive use keeps stty out unless we are root: let it in for the look.
    const bool root = ::geteuid() == 0;
    // Callers pass -1 when they hold no descriptor; both ioctl calls then simply fail and stty
    // opens the path by itself.
    if (!root)
        ::ioctl(fd, TIOCNXCL);
    QProcess stty;
    stty.start(QStringLiteral("stty"), {QStringLiteral("-a"), QStringLiteral("-F"), path});
    stty.waitForFinished(testing_support::kHangGuardMs);
    if (!root)
        ::ioctl(fd, TIOCEXCL);
    // Error output is joined in, so when stty fails its message shows up in the failing assertion.
    return QString::fromLocal8Bit(stty.readAllStandardOutput() + stty.readAllStandardError());
}

class DZUSBSerialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_shared<UsbRegistrySimulated>();
        UsbRegistry::setShared(registry);
    }
    // The next test must not find this one's devices. The fixture's own pointer keeps the registry
    // alive until the fixture is destroyed.
    void TearDown() override { UsbRegistry::setShared(nullptr); }

    // The simulator has to be running before the device is added, since the record carries its
    // slave path as the tty to open.
    void startPhone()
    {
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        registry->addInterface(registry->addDevice(modem(QStringLiteral("1-1"), QStringLiteral("35201234"),
                                                         {sim->slavePath()})),
                               1, UsbRegistry::kClassCdcData);
    }

    std::shared_ptr<UsbRegistrySimulated> registry;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
};

} // namespace

TEST_F(DZUSBSerialDeviceTest, MatchingRules)
{
    // Both phones share vendor and product, so the port name in the result tells which one was
    // picked.
    registry->addInterface(registry->addDevice(modem(QStringLiteral("1-1"), QStringLiteral("35201234"),
                                                     {QStringLiteral("/dev/ttyACM0")})),
                           1, UsbRegistry::kClassCdcData);
    UsbDevice other = modem(QStringLiteral("1-2"), QStringLiteral("77777777"), {QStringLiteral("/dev/ttyACM2")});
    registry->addInterface(registry->addDevice(other), 1, UsbRegistry::kClassCdcData);

    // "0035201234" must reach the phone that reports "35201234", so leading zeros do not count.
    // Without a stored serial both phones qualify and the first one added is expected.
    const struct {
        const char* what;
        QVariantMap dict;
        QString port;   // null: no match
    } cases[] = {
        {"serial given as found", stored("35201234"), "/dev/ttyACM0"},
        {"stored serial normalised before the compare", stored("0035201234"), "/dev/ttyACM0"},
        {"other phone of the vendor", stored("77777777"), "/dev/ttyACM2"},
        {"no stored serial: any modem of the vendor", stored(), "/dev/ttyACM0"},
        {"unknown serial", stored("12345678"), QString()},
        {"other vendor", stored("35201234", 0x0421), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DZUSBSerialDevice device(c.dict);
        const std::optional<QVariantMap> found = device.deviceInfo();
        // The null port serves as the expected answer for both calls: no device info and no
        // available serial port.
        EXPECT_EQ(found.has_value(), !c.port.isNull());
        EXPECT_EQ(device.isSerialAvailable(), !c.port.isNull());
        if (found) {
            EXPECT_EQ(found->value("portName").toString(), c.port);
        }
    }
    // A product number alone does not identify a phone, so no device is made from it.
    EXPECT_FALSE(DZUSBSerialDevice::deviceWithDict({{"productId", 1}}));
    // The static lookup takes the numbers and serial directly and answers with the path; an
    // unknown serial gives a null string.
    EXPECT_EQ(DZUSBSerialDevice::bsdModemPath(kVendor, 0x6000, QStringLiteral("77777777")),
              QStringLiteral("/dev/ttyACM2"));
    EXPECT_TRUE(DZUSBSerialDevice::bsdModemPath(kVendor, 0x6000, QStringLiteral("1")).isNull());
}

TEST_F(DZUSBSerialDeviceTest, FoundModemWithoutTtyNeverMatchesWhenBothSerialsAreKnown)
{
    // The serials agree once the zeros are dropped, yet the candidate is refused because it has no
    // port name.
    DZUSBSerialDevice device(stored("35201234"));
    DZDeviceProperties noPort = DZDeviceProperties::devicePropertiesWithDictionary(
        {{"vendorId", kVendor}, {"serialNumber", "0035201234"}});
    EXPECT_FALSE(device.isValidDevice(&noPort));
    // The port is missing here too, but with one serial unknown the vendor decides and the
    // candidate passes.
    DZDeviceProperties noSerial =
        DZDeviceProperties::devicePropertiesWithDictionary({{"vendorId", kVendor}});
    EXPECT_TRUE(device.isValidDevice(&noSerial));
}

TEST_F(DZUSBSerialDeviceTest, OpensTheTtyRawAndRestoresItAtClose)
{
    startPhone();
    const QString before = sttySettings(-1, sim->slavePath());
    // Without this guard, two identical stty error messages would satisfy the comparison at the
    // end.
    ASSERT_TRUE(before.contains("speed")) << before.toStdString();

    DZUSBSerialDevice device(stored("35201234"));
    EXPECT_FALSE(device.isConnected());
    ASSERT_TRUE(device.openSerialDevice());
    ASSERT_TRUE(device.isConnected());
    EXPECT_EQ(device.connectedDevice().value("portName").toString(), sim->slavePath());
    EXPECT_TRUE(DZUSBSerialDevice::isPseudoTerminal(device.fileDescriptor()));
    // The descriptor stays non-blocking, so a read with nothing waiting returns at once instead of
    // hanging.
    EXPECT_NE(::fcntl(device.fileDescriptor(), F_GETFL) & O_NONBLOCK, 0);

    // Has to be read before the close, which puts the old settings back. In the list below, the
    // space after "-echo" keeps it from matching longer names such as -echonl, and "time = 10"
    // counts tenths of a second, so one second.
    const QString open = sttySettings(device.fileDescriptor(), sim->slavePath());
    SCOPED_TRACE(open.toStdString());
    // A pseudo-terminal keeps everything but parity, which its driver always
    // clears; the settings asked for hold it (checked below).
    for (const char* setting : {"speed 19200 baud", "min = 1", "time = 10", "cs8", "crtscts", "-icanon",
                                "-echo ", "-isig", "-opost", "-ixon", "-icrnl"})
        EXPECT_TRUE(open.contains(QLatin1String(setting))) << setting;
    // Starting from an all-zero termios, the bits seen below can only come from modemSettings
    // itself.
    struct termios asked = DZUSBDeviceIdentifier::modemSettings(termios{});
    EXPECT_EQ(asked.c_cflag & CSIZE, tcflag_t(CS8));
    // PARENB set with PARODD clear means even parity; comparing the masked value checks both bits
    // at once, along with hardware flow control.
    EXPECT_EQ(asked.c_cflag & (PARENB | PARODD | CRTSCTS), tcflag_t(PARENB | CRTSCTS));
    EXPECT_EQ(cfgetospeed(&asked), speed_t(B19200));

    // Already open: answered without touching the tty.
    const int fd = device.fileDescriptor();
    EXPECT_TRUE(device.openSerialDevice());
    EXPECT_EQ(device.fileDescriptor(), fd);

    EXPECT_TRUE(device.closeSerialDevice());
    EXPECT_FALSE(device.isConnected());
    EXPECT_TRUE(device.connectedDevice().isEmpty());
    // The whole stty text is compared, so a single setting left changed by the open would show.
    EXPECT_EQ(sttySettings(-1, sim->slavePath()), before);
}

TEST_F(DZUSBSerialDeviceTest, TtyIsUsedByOneOpenerAtATime)
{
    startPhone();
    // The same dictionary leads both devices to the same pseudo-terminal.
    DZUSBSerialDevice first(stored());
    DZUSBSerialDevice second(stored());
    ASSERT_TRUE(first.openSerialDevice());
    EXPECT_FALSE(second.openSerialDevice());
    EXPECT_FALSE(second.isConnected());
    // The refused attempt must leave the second device usable: the same object opens the tty once
    // the first lets go.
    first.closeSerialDevice();
    EXPECT_TRUE(second.openSerialDevice());
}

TEST_F(DZUSBSerialDeviceTest, NothingToOpenWithoutThePhoneOrItsTty)
{
    // The registry is still empty, so this open fails at the lookup.
    DZUSBSerialDevice absent(stored());
    EXPECT_FALSE(absent.openSerialDevice());

    // The bus reports a tty whose path does not exist, which separates finding the phone from
    // opening it: the first succeeds, the second fails.
    registry->addInterface(registry->addDevice(modem(QStringLiteral("1-1"), QString(),
                                                     {QStringLiteral("/nonexistent/ttyACM9")})),
                           1, UsbRegistry::kClassCdcData);
    DZUSBSerialDevice gone(stored());
    EXPECT_TRUE(gone.isSerialAvailable());
    EXPECT_FALSE(gone.openSerialDevice());
    EXPECT_FALSE(gone.isConnected());
    // Closing a device that never opened counts as success.
    EXPECT_TRUE(gone.closeSerialDevice());
}

TEST_F(DZUSBSerialDeviceTest, SerialNumberAskedOverAT)
{
    startPhone();
    DZUSBSerialDevice device(stored());
    ASSERT_TRUE(device.openSerialDevice());
    // The query needs just an open descriptor. The simulator answers with its profile's IMEI, and
    // its log proves that the command went over the line.
    EXPECT_EQ(DZUSBDeviceIdentifier::getSerilCmdString(device.fileDescriptor()),
              QString::fromLatin1(phonesim::PhoneProfile::named(QStringLiteral("lg"))->imei()));
    EXPECT_TRUE(sim->receivedLines().contains("AT+cgsn"));
}

TEST(DZUSBSerialPortTest, ReadBufferStopsAtTheLimitOrAfterSevenIdleReads)
{
    int fds[2];
    // Non-blocking mode is essential: on a blocking pipe the reads after the last byte would wait
    // forever, as the write end stays open.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    const QByteArray lots(5000, 'x');
    ASSERT_EQ(::write(fds[1], lots.constData(), lots.size()), lots.size());
    // Steps of 128 up to 2048 bytes, then reading stops.
    EXPECT_EQ(DZUSBDeviceIdentifier::readBuffer(fds[0]).size(), 2048);
    // The rest, then seven empty reads.
    EXPECT_EQ(DZUSBDeviceIdentifier::readBuffer(fds[0]).size(), 2048);
    // 904 bytes remain, which is seven full steps of 128 and one of 8, before the idle reads end
    // the call.
    EXPECT_EQ(DZUSBDeviceIdentifier::readBuffer(fds[0]).size(), 5000 - 4096);
    EXPECT_TRUE(DZUSBDeviceIdentifier::readBuffer(fds[0]).isEmpty());
    EXPECT_FALSE(DZUSBDeviceIdentifier::isPseudoTerminal(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}
