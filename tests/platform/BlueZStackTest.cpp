// The BlueZ backend against python3-dbusmock's bluez5 template on a private
// bus: adapter power, the paired devices with their class, discovery, and the
// baseband link through Device1.Connect and Disconnect.
// Skipped when dbus-daemon or python3-dbusmock is missing.
#include "platform/IOReturn.h"
#include "platform/bluetooth/BlueZObjects.h"
#include "platform/bluetooth/BluetoothInquiry.h"
#include "platform/bluetooth/BluetoothStackBlueZ.h"

#include "VirtualTime.h"
#include "HangGuard.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString kBlueZPhone = QStringLiteral("00:1E:75:11:22:33");
// The second phone is never paired: one test checks that it stays out of the paired list, another
// lets it appear during discovery.
const QString kBlueZNewPhone = QStringLiteral("00:1E:75:77:88:99");
// kBlueZPhone as an object path, with underscores for colons. replaceDeviceMethod depends on the
// two naming the same device.
const QString kBlueZPhonePath = QStringLiteral("/org/bluez/hci0/dev_00_1E_75_11_22_33");

// Virtual time for its lifetime, each wait pass watching the bus briefly.
struct VirtualTimeOnBus {
    // The member below is built before this body runs and destroyed after the destructor's body,
    // so the clock is virtual only while the bus is being watched.
    VirtualTimeOnBus() { platform::Clock::instance().setVirtual(true); }
    // Runs on an early return from a failed assertion too, so the fixture's TearDown and the next
    // test are back on the normal clock.
    ~VirtualTimeOnBus() { platform::Clock::instance().setVirtual(false); }
    testing_support::OutsideInputScope outside{0.002};
};

// Records addresses and late names in separate lists, so a test can tell a device being found from
// its name arriving afterwards.
struct Seen : BluetoothInquiryDelegate {
    QStringList found;
    QStringList names;
    int completes = 0;
    bool aborted = false;
    void deviceInquiryStarted(BluetoothInquiry&) override { }
    void deviceInquiryDeviceFound(BluetoothInquiry&, const std::shared_ptr<BluetoothDevice>& d) override
    {
        found << d->address().toColonString();
    }
    void deviceInquiryUpdatingDeviceNamesStarted(BluetoothInquiry&, int) override { }
    void deviceInquiryDeviceNameUpdated(BluetoothInquiry&, const std::shared_ptr<BluetoothDevice>& d, int) override
    {
        names << d->name();
    }
    void deviceInquiryComplete(BluetoothInquiry&, int, bool a) override
    {
        ++completes;
        aborted = a;
    }
};

// Starts a private bus and a mocked org.bluez that has no adapter yet. Each test adds what it
// needs through callMock or addPairedPhone, and then builds its stack with makeStack, so the state
// without an adapter can be tested as well.
class BlueZMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Skipping leaves SetUp at this point with `connection` null and no process started;
        // TearDown runs all the same.
        if (daemon.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock")))
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        // Without forking, the daemon stays this QProcess's own child and can be killed through
        // it. Its printed address is the one way the test learns where to connect.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForReadyRead(testing_support::kHangGuardMs));
        // The line read ends in a newline, which must not become part of the address.
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The template goes to the system bus, and this variable turns that into the private
        // daemon for the mock's process alone.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        mock.setProcessEnvironment(environment);
        mock.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("bluez5")});
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("bluez-mock")));
        ASSERT_TRUE(connection->isConnected());
        // Being connected to the bus does not mean that the mock is up. Its name appearing there
        // does, and the calls that follow need it.
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return connection->interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); }, 10.0,
            0.05));
    }
    void TearDown() override
    {
        connection.reset();
        // Qt holds the connection under this name until it is told to drop it. Left in place, it
        // would be handed to the next test, whose daemon has another address.
        QDBusConnection::disconnectFromBus(QStringLiteral("bluez-mock"));
        for (QProcess* process : {&mock, &bus}) {
            // A process still running is killed rather than asked to end: in one test the mock is
            // asleep inside a method and could not react in time.
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
    // Blocking is fine here, because the answer comes from the mock's process and needs nothing
    // from this thread. A failed assertion leaves only this helper; the test records the failure
    // and goes on.
    void callMock(const QString& method, const QVariantList& arguments)
    {
        QDBusInterface control(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                               QStringLiteral("org.bluez.Mock"), *connection);
        const QDBusMessage reply = control.callWithArgumentList(QDBus::Block, method, arguments);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
    // Replaces a method of the phone's Device1 with Python code.
    void replaceDeviceMethod(const QString& method, const QString& code)
    {
        // The device must already have been added, as the call goes to its own object. The two
        // empty strings are the input and output signatures, for a method without arguments or
        // result. Adding a method again replaces it, and an exception raised by the code reaches
        // the caller as a D-Bus error.
        QDBusInterface mock(QStringLiteral("org.bluez"), kBlueZPhonePath, QStringLiteral("org.freedesktop.DBus.Mock"),
                            *connection);
        const QDBusMessage reply = mock.call(QStringLiteral("AddMethod"), QStringLiteral("org.bluez.Device1"), method,
                                             QString(), QString(), code);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
    // The three calls build on each other: the device needs its adapter, and pairing needs the
    // device. Call this before makeStack when the stack should know the phone from the start.
    void addPairedPhone()
    {
        callMock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("computer")});
        callMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kBlueZPhone, QStringLiteral("KU990")});
        callMock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), kBlueZPhone, uint(0x5a020c)});
    }
    // Each call gives a separate stack with its own copy of the BlueZ objects, all on the
    // fixture's one connection.
    std::shared_ptr<BluetoothStackBlueZ> makeStack()
    {
        auto stack = std::make_shared<BluetoothStackBlueZ>();
        stack->setObjects(std::make_unique<BlueZObjects>(*connection));
        return stack;
    }

    // First among the members, so it is in force before the processes and connections exist and
    // until they are gone.
    testing_support::RealTimeScope realTime;
    QProcess bus;
    QProcess mock;
    QString address;
    std::unique_ptr<QDBusConnection> connection;
};

} // namespace

TEST_F(BlueZMock, AdapterPairedDevicesAndClasses)
{
    // This stack is a temporary made while the mock is still empty. The one used below is built
    // later, after the devices were added.
    EXPECT_FALSE(makeStack()->hasAdapter()) << "no adapter yet";
    callMock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("computer")});
    callMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kBlueZPhone, QStringLiteral("KU990")});
    callMock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), kBlueZPhone, uint(0x5a020c)});
    // The template keeps Class 0 for a device it added itself; set it.
    QDBusInterface properties(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0/dev_00_1E_75_11_22_33"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), *connection);
    // Properties.Set takes a variant as its last argument, so the value is wrapped in
    // QDBusVariant; a bare uint would be sent with a different signature.
    const QDBusMessage set = properties.call(QStringLiteral("Set"), QStringLiteral("org.bluez.Device1"),
                                             QStringLiteral("Class"),
                                             QVariant::fromValue(QDBusVariant(uint(0x5a020c))));
    ASSERT_NE(set.type(), QDBusMessage::ErrorMessage) << set.errorMessage().toStdString();
    // Added without PairDevice, so the list of paired devices must still hold just one entry.
    callMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kBlueZNewPhone, QStringLiteral("KE850")});

    auto stack = makeStack();
    EXPECT_TRUE(stack->hasAdapter());
    EXPECT_EQ(stack->powerState(), bluetooth::kPowerOn);
    const QList<std::shared_ptr<BluetoothDevice>> paired = stack->pairedDevices();
    ASSERT_EQ(paired.size(), 1);
    EXPECT_EQ(paired.first()->address().toColonString(), kBlueZPhone);
    // In a class of device the major class is in bits 8 to 12: 0x5a020c shifted right by 8 is
    // 0x5a02, and its low five bits give 2, the phone class.
    EXPECT_EQ(paired.first()->majorDeviceClass(), bluetooth::kMajorClassPhone);
    EXPECT_EQ(paired.first()->name(), QStringLiteral("KU990"));
    EXPECT_TRUE(paired.first()->isPaired());
    EXPECT_FALSE(stack->deviceWithAddressString(kBlueZNewPhone)->isPaired());

    // Power goes off: the copy follows BlueZ's signal.
    QDBusInterface adapter(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), *connection);
    adapter.call(QStringLiteral("Set"), QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"),
                 QVariant::fromValue(QDBusVariant(false)));
    // The change travels from the mock as a signal, so the stack's power state is polled and not
    // read straight after the Set call.
    EXPECT_TRUE(testing_support::runUntil([&] { return stack->powerState() == bluetooth::kPowerOff; }, 5.0, 0.05));
    // With the radio off there is still an inquiry object, but start() refuses at once with an
    // error.
    EXPECT_NE(stack->makeInquiry()->start(), 0);
}

TEST_F(BlueZMock, DiscoveryReportsDevicesThatAppearAndStops)
{
    callMock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("computer")});
    // The template's StartDiscovery needs a filter set before.
    QDBusInterface filter(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
                          QStringLiteral("org.bluez.Adapter1"), *connection);
    filter.call(QStringLiteral("SetDiscoveryFilter"), QVariantMap());
    auto stack = makeStack();
    std::unique_ptr<BluetoothInquiry> inquiry = stack->makeInquiry();
    Seen seen;
    inquiry->setDelegate(&seen);
    inquiry->setUpdateNewDeviceNames(true);
    ASSERT_EQ(inquiry->start(), 0);
    QDBusInterface adapter(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), *connection);
    // This asks the mock itself and not the stack. The phone must be added after discovery has
    // really begun, so that it counts as a device that appeared during the run.
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            const QDBusReply<QVariant> discovering = adapter.call(
                QStringLiteral("Get"), QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Discovering"));
            return discovering.isValid() && discovering.value().toBool();
        },
        5.0, 0.05));
    // A phone found without a name; the name comes later.
    callMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kBlueZNewPhone, QString()});
    ASSERT_TRUE(testing_support::runUntil([&] { return !seen.found.isEmpty(); }, 5.0, 0.05));
    // Comparing the whole list also catches the phone being reported twice.
    EXPECT_EQ(seen.found, QStringList({kBlueZNewPhone}));
    QDBusInterface device(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0/dev_00_1E_75_77_88_99"),
                          QStringLiteral("org.freedesktop.DBus.Properties"), *connection);
    // A changed Name property on a device already found should lead to a name event, not to a
    // second find.
    device.call(QStringLiteral("Set"), QStringLiteral("org.bluez.Device1"), QStringLiteral("Name"),
                QVariant::fromValue(QDBusVariant(QStringLiteral("KE850"))));
    ASSERT_TRUE(testing_support::runUntil([&] { return !seen.names.isEmpty(); }, 5.0, 0.05));
    EXPECT_EQ(seen.names, QStringList({QStringLiteral("KE850")}));
    EXPECT_EQ(inquiry->stop(), 0);
    // stop() returning 0 does not yet mean the end; the completion is waited for separately.
    ASSERT_TRUE(testing_support::runUntil([&] { return seen.completes == 1; }, 5.0, 0.05));
    // The run was ended by stop(), so the completion has to say that it was aborted.
    EXPECT_TRUE(seen.aborted);
}

// The error name alone is not enough: org.bluez.Error.Failed becomes a page timeout, an
// authentication failure or the general error depending on its text. Already Connected and an
// unavailable profile both count as success. UnknownObject is a page timeout here, while the
// pairing statuses treat it as no device.
TEST(BlueZConnectStatus, ErrorsBecomeStatuses)
{
    const struct {
        const char* error;
        const char* text;
        int status;
    } cases[] = {
        {"", "", 0},
        {"org.bluez.Error.AlreadyConnected", "Already Connected", 0},
        {"org.bluez.Error.NotAvailable", "br-connection-profile-unavailable", 0},
        {"org.bluez.Error.Failed", "br-connection-page-timeout", bluetooth::kPageTimeout},
        {"org.bluez.Error.Failed", "Host is down", bluetooth::kPageTimeout},
        {"org.freedesktop.DBus.Error.NoReply", "", bluetooth::kPageTimeout},
        {"org.freedesktop.DBus.Error.UnknownObject", "", bluetooth::kPageTimeout},
        {"org.bluez.Error.Failed", "br-connection-key-missing", bluetooth::kAuthenticationFailure},
        {"org.bluez.Error.AuthenticationFailed", "", bluetooth::kAuthenticationFailure},
        {"org.bluez.Error.InProgress", "In Progress", kIOReturnBusy},
        {"org.bluez.Error.NotReady", "Resource Not Ready", kIOReturnNoDevice},
        {"org.bluez.Error.Failed", "br-connection-create-socket", kIOReturnError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BluetoothStackBlueZ::statusForConnectError(QString::fromLatin1(c.error), QString::fromLatin1(c.text)),
                  c.status)
            << c.error << " " << c.text;
}

// Goes through one link in turn: opened and closed synchronously, opened asynchronously, then
// refused in two ways by a replaced Connect method.
TEST_F(BlueZMock, BasebandLinkOpensAndClosesThroughBlueZ)
{
    addPairedPhone();
    auto stack = makeStack();
    const std::shared_ptr<BluetoothDevice> phone = stack->deviceWithAddressString(kBlueZPhone);
    ASSERT_FALSE(phone->isConnected());

    EXPECT_EQ(phone->openConnection(0, true), 0);
    // No wait is needed: once openConnection returns 0, the device must already report the link as
    // open.
    EXPECT_TRUE(phone->isConnected()) << "BlueZ connected the phone";
    EXPECT_EQ(phone->closeConnection(), 0);
    EXPECT_FALSE(phone->isConnected()) << "BlueZ disconnected it";
    // Closing is repeatable: with no link left it still returns 0.
    EXPECT_EQ(phone->closeConnection(), 0) << "closing a closed link";

    // Asynchronously: the answer comes on a later pass.
    std::optional<int> status;
    ASSERT_EQ(phone->openConnectionAsync([&](int s) { status = s; }), 0);
    // The callback must not run inside openConnectionAsync, so a caller can finish its own set-up
    // before the status comes.
    EXPECT_FALSE(status.has_value());
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, 5.0, 0.02));
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(phone->isConnected());
    // The link is closed again so that the failing attempts below start without one.
    EXPECT_EQ(phone->closeConnection(), 0);

    // A phone out of reach, and one that no longer takes the stored key.
    replaceDeviceMethod(
        QStringLiteral("Connect"),
        QStringLiteral(
            "raise dbus.exceptions.DBusException('br-connection-page-timeout', name='org.bluez.Error.Failed')"));
    // The error's name is the general Failed, so this status can come only from the text, as in
    // the table of connect errors.
    EXPECT_EQ(phone->openConnection(), bluetooth::kPageTimeout);
    replaceDeviceMethod(
        QStringLiteral("Connect"),
        QStringLiteral(
            "raise dbus.exceptions.DBusException('br-connection-key-missing', name='org.bluez.Error.Failed')"));
    EXPECT_EQ(phone->openConnection(0, true), bluetooth::kAuthenticationFailure);
    // After the failed attempts no link may be left behind as open.
    EXPECT_FALSE(phone->isConnected());
}

// Both ways of opening must give up by their own time limit when Connect is never answered. The
// virtual clock lets those limits pass without waiting them out in real time.
TEST_F(BlueZMock, PhoneThatNeverAnswersEndsWithPageTimeout)
{
    addPairedPhone();
    // The stack is made while the mock still answers. Once the mock sleeps inside Connect, it can
    // serve no other call.
    auto stack = makeStack();
    const std::shared_ptr<BluetoothDevice> phone = stack->deviceWithAddressString(kBlueZPhone);
    // The mock stays inside Connect far longer than the test runs.
    replaceDeviceMethod(QStringLiteral("Connect"), QStringLiteral("import time\ntime.sleep(60)"));

    // Declared after the set-up, which has to talk to the mock in real time, and in force until
    // the test returns.
    VirtualTimeOnBus virtualTime;
    // openConnection() without arguments is held to the limit computed for 0; the asynchronous
    // call below passes 0x4000 and is held to the limit for that value.
    const double limit = BluetoothStackBlueZ::connectionOpenTimeLimit(0);
    double start = Clock::instance().now();
    EXPECT_EQ(phone->openConnection(), bluetooth::kPageTimeout);
    // The two bounds belong together: giving up too early fails as much as giving up late. The
    // small margins leave room for the steps in which the clock moves.
    EXPECT_GE(Clock::instance().now() - start, limit - 0.1);
    EXPECT_LT(Clock::instance().now() - start, limit + 1.0);

    std::optional<int> status;
    start = Clock::instance().now();
    ASSERT_EQ(phone->openConnectionAsync([&](int s) { status = s; }, 0x4000), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status.has_value(); }, 60.0, 0.05));
    EXPECT_EQ(*status, bluetooth::kPageTimeout);
    // The wait looks every 0.05, so the end may be noticed a little late; the tolerance of 0.2
    // covers that.
    EXPECT_NEAR(Clock::instance().now() - start, BluetoothStackBlueZ::connectionOpenTimeLimit(0x4000), 0.2);
    EXPECT_FALSE(phone->isConnected());
}
