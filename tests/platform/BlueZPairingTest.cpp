// The BlueZ backend's pairing: Device1.Pair on python3-dbusmock's bluez5
// template, and our org.bluez.Agent1 registered there. The template pairs
// without ever calling an agent, so the agent's requests are made here as
// BlueZ makes them (method calls from another connection). Skipped when
// dbus-daemon or python3-dbusmock is missing.
#include "platform/IOReturn.h"
#include "platform/NotificationCenter.h"
#include "platform/bluetooth/BlueZAgent.h"
#include "platform/bluetooth/BlueZObjects.h"
#include "platform/bluetooth/BluetoothStackBlueZ.h"

#include "VirtualTime.h"
#include "HangGuard.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Written as BlueZ prints addresses, in capitals with colons, because the test compares it with
// the address the agent reports.
const QString kPairingBlueZPhone = QStringLiteral("00:1E:75:11:22:33");
// The device's object path under hci0, with the address's colons turned into underscores. It has
// to name the same device as the constant above, or the agent would report another address than
// the one expected.
const QString kPairingBlueZPath = QStringLiteral("/org/bluez/hci0/dev_00_1E_75_11_22_33");

// Gives each test its own bus daemon, a mocked org.bluez on it and a stack talking to that mock.
// Two connections are open: the stack and its agent live on `connection`, while `caller` plays the
// part of BlueZ when it calls the agent.
class BlueZPairingMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp here, but gtest still runs TearDown, which therefore has to
        // cope with null pointers and processes that never started.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock")))
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock missing";
        // --nofork keeps the daemon as the direct child of this QProcess, so that killing it in
        // TearDown reaches it. --print-address makes it write the address that is read below.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForReadyRead(testing_support::kHangGuardMs));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The bluez5 template claims its name on the system bus. Pointing that variable at the
        // private daemon keeps the mock off the machine's real system bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        mock.setProcessEnvironment(environment);
        mock.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("bluez5")});
        // Qt keeps connections by name, so the two names must differ to give two separate
        // connections, each with its own unique name on the bus.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("bluez-pairing-mock")));
        caller = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("bluez-pairing-caller")));
        ASSERT_TRUE(connection->isConnected() && caller->isConnected());
        // The mock starts on its own time. Calls to org.bluez make sense from the moment it owns
        // that name, so the set-up polls for it first.
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return connection->interface()->isServiceRegistered(QStringLiteral("org.bluez")).value(); }, 10.0,
            0.05));
        QDBusInterface control(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                               QStringLiteral("org.bluez.Mock"), *connection);
        // The order counts: AddDevice refers to hci0, which AddAdapter creates. PairDevice is not
        // called, so the phone starts out unpaired.
        for (const auto& [method, arguments] :
             {std::pair{QStringLiteral("AddAdapter"), QVariantList{QStringLiteral("hci0"), QStringLiteral("computer")}},
              std::pair{QStringLiteral("AddDevice"),
                        QVariantList{QStringLiteral("hci0"), kPairingBlueZPhone, QStringLiteral("KU990")}}}) {
            const QDBusMessage reply = control.callWithArgumentList(QDBus::Block, method, arguments);
            ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        }
        stack = std::make_shared<BluetoothStackBlueZ>();
        // The stack works on `connection`, which is why callAgent addresses that connection's
        // unique name to reach the agent.
        stack->setObjects(std::make_unique<BlueZObjects>(*connection));
    }
    void TearDown() override
    {
        // The stack goes before the connection its objects were made with.
        stack.reset();
        connection.reset();
        caller.reset();
        // Dropping the QDBusConnection objects does not close a named connection. Without these
        // calls the next test's connectToBus would get the old connection, tied to a dead daemon,
        // back under the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("bluez-pairing-mock"));
        QDBusConnection::disconnectFromBus(QStringLiteral("bluez-pairing-caller"));
        // The mock is ended before the bus it is attached to, and the state check passes over a
        // process that a skipped SetUp never started.
        for (QProcess* process : {&mock, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
    // Calls our agent as BlueZ would; answers the reply once it came.
    QDBusMessage callAgent(const QString& method, const QVariantList& arguments)
    {
        // baseService() is the unique name of the stack's connection, the destination under which
        // the agent's object can be reached.
        QDBusMessage call = QDBusMessage::createMethodCall(connection->baseService(),
                                                           QLatin1String(BlueZAgent::kPath),
                                                           QLatin1String(BlueZAgent::kInterface), method);
        call.setArguments(arguments);
        // The call must not block: agent, observer and test share this thread, and the queued
        // answer can run only while runUntil keeps the loop turning.
        QDBusPendingCall pending = caller->asyncCall(call);
        testing_support::runUntil([&] { return pending.isFinished(); }, 10.0, 0.02);
        // If the wait ran out, Qt returns a message of type InvalidMessage, so the callers' checks
        // of type or error name fail instead of hanging.
        return pending.reply();
    }

    // The daemon and the mock are other processes that need real time to answer. Declared first,
    // this is destroyed last and covers the members below.
    testing_support::RealTimeScope realTime;
    QProcess bus;
    QProcess mock;
    QString address;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<QDBusConnection> caller;
    std::shared_ptr<BluetoothStackBlueZ> stack;
};

} // namespace

// An empty error name means success, and AlreadyExists counts as success too, since the pairing
// wanted is there. A plain Failed ends as the general error.
TEST(BlueZPairingStatus, ErrorNamesBecomeStatuses)
{
    const struct {
        const char* error;
        int status;
    } cases[] = {
        {"", 0},
        {"org.bluez.Error.AlreadyExists", 0},
        {"org.bluez.Error.AuthenticationFailed", bluetooth::kAuthenticationFailure},
        {"org.bluez.Error.AuthenticationRejected", bluetooth::kAuthenticationFailure},
        {"org.bluez.Error.AuthenticationCanceled", bluetooth::kAuthenticationFailure},
        {"org.bluez.Error.ConnectionAttemptFailed", bluetooth::kPageTimeout},
        {"org.bluez.Error.AuthenticationTimeout", bluetooth::kPageTimeout},
        {"org.bluez.Error.InProgress", kIOReturnBusy},
        {"org.freedesktop.DBus.Error.UnknownObject", kIOReturnNoDevice},
        {"org.bluez.Error.Failed", kIOReturnError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BluetoothStackBlueZ::statusForPairingError(QString::fromLatin1(c.error)), c.status) << c.error;
}

// Pairing comes first because the agent must be registered before it can be called. Each later
// step sets the answer, makes one agent call and checks both the reply and what the observer was
// told.
TEST_F(BlueZPairingMock, PairsAndItsRegisteredAgentAnswersRequests)
{
    const std::shared_ptr<BluetoothDevice> device = stack->deviceWithAddressString(kPairingBlueZPhone);
    ASSERT_FALSE(device->isPaired());
    // Here -1 means no answer yet. The 0 returned by pair() says only that the pairing began; its
    // outcome comes through the callback.
    int status = -1;
    ASSERT_EQ(device->pair([&](int s) { status = s; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status != -1; }, 10.0, 0.02));
    EXPECT_EQ(status, 0) << "the agent registered, Device1.Pair answered";
    EXPECT_TRUE(stack->agent().isRegistered());
    // The paired state gets its own wait, since it need not have changed by the time the callback
    // runs.
    EXPECT_TRUE(testing_support::runUntil([&] { return device->isPaired(); }, 5.0, 0.02));

    // Requests as BlueZ makes them, answered by whoever follows the agent.
    BluetoothPairingAgent& agent = stack->pairingAgent();
    // The observer reads this at each request, so it must be set before callAgent is entered.
    std::function<void()> answer;
    QList<QVariantMap> seen;
    NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(BluetoothPairingAgent::kRequestStartedNotification), &agent,
        [&](const Notification& n) {
            seen.append(n.userInfo);
            // The answer is queued rather than given inside the notification, so the agent's
            // handler can return before its request is answered.
            if (answer)
                runloop::performOnMainThread(answer);
        });
    // The path has to travel as a D-Bus object path; a plain string would give the call another
    // signature.
    const QVariant path = QVariant::fromValue(QDBusObjectPath(kPairingBlueZPath));

    answer = [&] { agent.answerPinCode(QStringLiteral("48151623")); };
    QDBusMessage reply = callAgent(QStringLiteral("RequestPinCode"), {path});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toString(), QStringLiteral("48151623"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].value("address").toString(), kPairingBlueZPhone);
    EXPECT_EQ(seen[0].value("kind").toInt(), int(BluetoothPairingAgent::Kind::PinCode));

    answer = [&] { agent.answerPasskey(42); };
    reply = callAgent(QStringLiteral("RequestPasskey"), {path});
    EXPECT_EQ(reply.arguments().value(0).toUInt(), 42u);

    // A refusal comes back as a D-Bus error, not as a value, so the error name is checked here.
    answer = [&] { agent.confirm(false); };
    reply = callAgent(QStringLiteral("RequestConfirmation"), {path, uint(123456)});
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    EXPECT_EQ(seen.last().value("passkey").toUInt(), 123456u);

    // A passkey to show wants no answer; Cancel ends it.
    answer = {};
    // The integer widths matter: the agent interface takes a 32-bit passkey and a 16-bit count of
    // digits entered. The reply comes at once while the request stays pending.
    reply = callAgent(QStringLiteral("DisplayPasskey"), {path, uint(7), QVariant::fromValue(quint16(0))});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(agent.hasPendingRequest());
    reply = callAgent(QStringLiteral("Cancel"), {});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(agent.hasPendingRequest());

    // Not a device, or a service to authorise: refused without asking.
    const int before = int(seen.size());
    // This is the adapter's path, which holds no device address. The unchanged count of `seen`
    // shows that no observer was asked.
    reply = callAgent(QStringLiteral("RequestPinCode"), {QVariant::fromValue(QDBusObjectPath("/org/bluez/hci0"))});
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    reply = callAgent(QStringLiteral("AuthorizeService"), {path, QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb")});
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    EXPECT_EQ(seen.size(), before);
    // The observer holds references to this test's locals, so it is removed before they go.
    NotificationCenter::defaultCenter().removeObserver(token);

    // A device BlueZ does not know: the pairing ends with an error status.
    const std::shared_ptr<BluetoothDevice> unknown = stack->deviceWithAddressString(QStringLiteral("00:1E:75:00:00:01"));
    status = -1;
    // Starting still returns 0 for an address the mock was never given; the failure arrives
    // through the callback.
    ASSERT_EQ(unknown->pair([&](int s) { status = s; }), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return status != -1; }, 10.0, 0.02));
    EXPECT_NE(status, 0);
}
