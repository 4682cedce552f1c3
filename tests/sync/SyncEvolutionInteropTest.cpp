// An independent SyncML client against the server-role session: SyncEvolution's
// D-Bus server, asked by our server-alerted notification to sync its
// contacts (a folder of vCard 2.1 files) with us. A small bridge plays the
// phone's OBEX side: each of SyncEvolution's messages becomes the phone's
// PUT followed by its GET, and each answer goes back to SyncEvolution.
// Runs only on the private bus of run-under-syncevolution-bus.sh.
#include "QVSyncSessionTestSupport.h"
#include "HangGuard.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace syncsessiontest;

namespace {

// Drives one real SyncML client process against the session under test and checks both address
// books afterwards. The fixture first decides whether the environment can run the test,
// configure() then lays down a fresh client over an empty folder, and run() carries a single sync
// from notification to Close. Inside run() data circles: a Reply signal queues a message, the loop
// hands it to the session, and the session's answer leaves through the link's callback as the next
// Process call. The folder and the client's configuration outlive a run, so a second run without
// configure() meets the state the first one left.
constexpr const char kEvoService[] = "org.syncevolution";

// Receives SyncEvolution's Reply signals.
class SyncEvolutionReplies : public QObject {
    Q_OBJECT
public:
    QList<QByteArray> messages;
    bool final = false;
public Q_SLOTS:
    // Takes the whole QDBusMessage, so the arguments are picked by position: the first is the
    // payload and the fourth the final flag. A signal with fewer than four arguments is ignored.
    // One with an empty payload queues nothing but can still set the flag.
    void reply(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() >= 4) {
            const QByteArray data = args[0].toByteArray();
            if (!data.isEmpty())
                messages.append(data);
            // Sticky: a later signal with false does not clear it, so the loop in run() cannot
            // miss it between two looks.
            final = final || args[3].toBool();
        }
    }
};

// What one run() leaves behind for the checks. An early return hands back the defaults, whose
// empty result does not equal the "0" the tests expect.
struct SyncEvolutionRun {
    QString result;     // our session's result
    QVariantList items; // what SyncEvolution sent us
    int messages = 0;
    bool finalSeen = false;
};

class SyncEvolutionInterop : public SyncSessionTest {
protected:
    // GTEST_SKIP returns from here at the first thing that is absent, and the test body is then
    // not run. The home variable is looked at first, so an ordinary test run stops before it
    // touches a bus or the cards folder.
    void SetUp() override
    {
        SyncSessionTest::SetUp();
        home = qEnvironmentVariable("MARVESTO_SYNCEVOLUTION_HOME");
        if (home.isEmpty())
            GTEST_SKIP() << "runs on a private bus (ctest -L syncevolution)";
        if (QStandardPaths::findExecutable(QStringLiteral("syncevolution")).isEmpty())
            GTEST_SKIP() << "syncevolution not installed (packages syncevolution, syncevolution-dbus)";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (package dbus)";
        // QtDBus can marshal the peer map that run() passes to Connect only after this type is
        // registered.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        cards = home + QStringLiteral("/cards");
        QDir().mkpath(cards);
    }

    // A fresh client "iSync" over an empty folder of cards.
    bool configure(const QString& version)
    {
        // The previous row's cards would otherwise be synced again and break the exact counts of
        // items and files.
        QDir(cards).removeRecursively();
        QDir().mkpath(cards);
        QProcess remove;
        remove.setProcessEnvironment(syncEvolutionEnvironment());
        remove.start(QStringLiteral("syncevolution"), {QStringLiteral("--remove"), QStringLiteral("iSync")});
        // The outcome is not looked at: on a first run there is no such configuration to remove.
        remove.waitForFinished(testing_support::kHangGuardMs);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(syncEvolutionEnvironment());
        // The last two arguments name the configuration and the source within it.
        // preventSlowSync=0 matters for the second run, where the client has to go on with a slow
        // sync by itself instead of stopping to ask.
        process.start(QStringLiteral("syncevolution"),
                      {QStringLiteral("--configure"), QStringLiteral("--template"), QStringLiteral("SyncEvolution"),
                       QStringLiteral("keyring=no"), QStringLiteral("syncURL=iSync"), QStringLiteral("username="),
                       QStringLiteral("password="), QStringLiteral("preventSlowSync=0"),
                       QStringLiteral("SyncMLVersion=") + version, QStringLiteral("backend=file"),
                       QStringLiteral("database=file://") + cards, QStringLiteral("databaseFormat=text/x-vcard"),
                       QStringLiteral("sync=two-way"), QStringLiteral("uri=Contacts"), QStringLiteral("iSync"),
                       QStringLiteral("addressbook")});
        // A timeout and a non-zero exit both count as failure. The channels are merged, so the
        // failure text also holds what the tool wrote to standard error.
        if (!process.waitForFinished(testing_support::kHangGuardMs) || process.exitCode() != 0) {
            ADD_FAILURE() << process.readAll().toStdString();
            return false;
        }
        return true;
    }

    // The test program runs in a home of its own; SyncEvolution's server
    // keeps its configuration in the bus's.
    QProcessEnvironment syncEvolutionEnvironment() const
    {
        // Starting from the system environment keeps PATH and the private bus's address; only the
        // home and the XDG folders are replaced.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        return environment;
    }

    // One sync run: our server-role session against SyncEvolution's client.
    SyncEvolutionRun run(Row row, const std::shared_ptr<QVCommandArray>& toSend)
    {
        SyncEvolutionRun result;
        // Link and job start afresh, so finished results and delivered items of an earlier run
        // cannot be counted in this one. Both are filled in before the session is created from
        // them.
        link = ScriptedSyncMLLink();
        job = ScriptedSessionJob();
        job.commands = toSend;
        link.deviceID = row;
        server = QVServerSyncSession::serverSyncSessionWithConnection(link, &job);
        if (!server) {
            ADD_FAILURE() << "no session";
            return result;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface evo(QLatin1String(kEvoService), QStringLiteral("/org/syncevolution/Server"),
                           QStringLiteral("org.syncevolution.Server"), bus);
        QMap<QString, QString> peer{{QStringLiteral("description"), QStringLiteral("scripted phone")},
                                    {QStringLiteral("transport"), QStringLiteral("OBEX")}};
        // The reply is the object path of a connection made for this peer. Messages to the client
        // go to that object, and its Reply signals come from it, so the signal is connected before
        // the first Process call.
        QDBusReply<QDBusObjectPath> connected = evo.call(QStringLiteral("Connect"), QVariant::fromValue(peer), false,
                                                         QString());
        if (!connected.isValid()) {
            ADD_FAILURE() << connected.error().message().toStdString();
            return result;
        }
        const QString path = connected.value().path();
        SyncEvolutionReplies replies;
        bus.connect(QLatin1String(kEvoService), path, QStringLiteral("org.syncevolution.Connection"),
                    QStringLiteral("Reply"), &replies, SLOT(reply(QDBusMessage)));
        QDBusInterface connection(QLatin1String(kEvoService), path, QStringLiteral("org.syncevolution.Connection"),
                                  bus);
        // Our answers go back as SyncEvolution's next input.
        link.onCommand = [&](const std::shared_ptr<ObjectPushCommand>& command) {
            if (command->command() != ObjectPushCommand::kServerGetResponse)
                return;
            // The call does not wait for its reply, so the event loop stays free; the client's
            // next message comes separately, as a Reply signal.
            connection.asyncCall(QStringLiteral("Process"), command->dataToSend(),
                                 QStringLiteral("application/vnd.syncml+wbxml"));
            command->finishCommand(0);
        };

        server->performReadContacts(true);
        testing_support::runFor(0.5);
        // The notification is the first input the client gets, and its content type is what tells
        // it apart from the WBXML answers sent later. The client's first SyncML message follows
        // from it.
        const QByteArray notification = server->syncMLCreator().createSanMessage(0);
        connection.asyncCall(QStringLiteral("Process"), notification,
                             QStringLiteral("application/vnd.syncml.ds.notification"));

        // Each step of virtual time now waits up to 10 ms of real time for input, since the client
        // is another process and answers in real time.
        testing_support::OutsideInputScope outside(0.01);
        QElapsedTimer clock;
        clock.start();
        // Ends when our job has finished, when the client has marked its last message and the
        // queue is drained, or when the guard time runs out. The clock measures real time, so a
        // silent client cannot hold the loop for good.
        while (clock.elapsed() < testing_support::kHangGuardMs && job.finished.isEmpty() &&
               !(replies.final && replies.messages.isEmpty())) {
            testing_support::runFor(0.05);
            while (!replies.messages.isEmpty()) {
                const QByteArray message = replies.messages.takeFirst();
                ++result.messages;
                // This command only carries the received bytes into the session. The order below
                // is the phone's: the PUT must be complete before the GET that asks for its
                // answer.
                auto put = ObjectPushCommand::pushCommandWithData(ObjectPushCommand::kServerGetResponse, QByteArray(),
                                                                  nullptr, nullptr);
                put->collectDataReceived(message.constData(), message.size());
                server->receivedCommandFromClientFinished(*put);
                server->clientSentGetCommand();
            }
        }
        // Leaves time for trailing traffic before the connection is closed; the results are read
        // only after that.
        testing_support::runFor(1.5);
        connection.call(QStringLiteral("Close"), true, QString());
        bus.disconnect(QLatin1String(kEvoService), path, QStringLiteral("org.syncevolution.Connection"),
                       QStringLiteral("Reply"), &replies, SLOT(reply(QDBusMessage)));
        // value(0) gives an empty string if the job never finished, so a run cut off by the guard
        // fails the comparison with "0" rather than reading past the end.
        result.result = job.finished.value(0);
        result.items = job.delivered;
        result.finalSeen = replies.final;
        return result;
    }

    // Contents of the cards in order of file name. A file that cannot be opened is left out, which
    // shows up as a lower count.
    QStringList folderCards() const
    {
        QStringList texts;
        for (const QString& name : QDir(cards).entryList(QDir::Files, QDir::Name)) {
            QFile file(cards + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                texts << QString::fromUtf8(file.readAll());
        }
        return texts;
    }

    QString home;
    QString cards;
};

// The last name goes into the N field: "Desktop" gives "N:Desktop;Desk", the text the test later
// looks for in the folder.
std::shared_ptr<QVSyncElem> syncEvolutionTestCard(const QString& last, const QString& uri)
{
    return QVSyncElem::elemWithData(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1;Desk\r\nTEL;CELL:+4930999\r\nEND:VCARD\r\n").arg(last), uri,
        QStringLiteral("Session Evo 1.2"), QString(), QString());
}

} // namespace

TEST_F(SyncEvolutionInterop, ContactsGoBothWaysAndASecondRunIsSlow)
{
    const struct {
        const char* version;
        // The device row has to go with the SyncML version the client is configured for, hence the
        // pairs.
        Row row;
    } rows[] = {{"1.2", Evo12}, {"1.1", Evo11}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        ASSERT_TRUE(configure(QLatin1String(r.version)));
        QFile card(cards + QStringLiteral("/1"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Evo;Ann\r\nTEL;CELL:+4930111\r\nEND:VCARD\r\n");
        // Closing flushes the card to disk before the other process reads the folder.
        card.close();

        auto toSend = std::make_shared<QVCommandArray>();
        // Kept beside the array because the sync changes this very element's sourceURI, which is
        // checked below.
        const auto ours = syncEvolutionTestCard(QStringLiteral("Desktop"), QStringLiteral("T-1"));
        toSend->addObject(ours, QVCommandArray::kAdd);
        const SyncEvolutionRun first = run(r.row, toSend);
        EXPECT_EQ(first.result, QStringLiteral("0")) << first.messages << " messages";
        ASSERT_EQ(first.items.size(), 1);
        EXPECT_TRUE(
            first.items[0].toMap().value(QStringLiteral("vx-Data")).toString().contains(QLatin1String("N:Evo;Ann")));
        const QStringList inFolder = folderCards();
        // The client's own card and the one we sent.
        ASSERT_EQ(inFolder.size(), 2);
        EXPECT_EQ(inFolder.filter(QStringLiteral("N:Desktop;Desk")).size(), 1);
        EXPECT_EQ(inFolder.filter(QStringLiteral("TEL;CELL:+4930999")).size(), 1);
        // SyncEvolution's Map gave our contact its id there.
        EXPECT_FALSE(ours->sourceURI().startsWith(QLatin1String("T-"))) << ours->sourceURI().toStdString();

        // SyncEvolution now asks for a two-way sync; answered 508, it syncs slow.
        const SyncEvolutionRun second = run(r.row, std::make_shared<QVCommandArray>());
        EXPECT_EQ(second.result, QStringLiteral("0"));
        // A slow sync sends the client's whole folder, so both cards arrive though neither
        // changed. The folder still holding two files shows that nothing was doubled.
        EXPECT_EQ(second.items.size(), 2);
        EXPECT_EQ(folderCards().size(), 2);
    }
}

#include "SyncEvolutionInteropTest.moc"

// A measurement, not a check: a slow sync of 500 of SyncEvolution's cards
// into the server-role session (run with --gtest_also_run_disabled_tests on
// the private bus).
TEST_F(SyncEvolutionInterop, DISABLED_SlowSyncOf500Contacts)
{
    ASSERT_TRUE(configure(QStringLiteral("1.2")));
    for (int i = 0; i < 500; ++i) {
        QFile card(cards + QStringLiteral("/%1").arg(i + 1));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        // The first arg() fills both %1 places and the second pads to five digits: i = 7 writes
        // file "8" with Person7 and the number +4930100007.
        card.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person%1;Ann\r\nTEL;CELL:+49301%2\r\nEMAIL:p%1@"
                                  "example.org\r\nEND:VCARD\r\n")
                       .arg(i)
                       .arg(i, 5, 10, QLatin1Char('0'))
                       .toUtf8());
    }
    // Started after the cards are written, so the time covers run() with its waits and Close, but
    // not the configuration.
    QElapsedTimer timer;
    timer.start();
    const SyncEvolutionRun first = run(Evo12, std::make_shared<QVCommandArray>());
    std::printf("500 contacts: %lld ms, result %s, %d items in %d messages\n", timer.elapsed(),
                qPrintable(first.result), int(first.items.size()), first.messages);
    EXPECT_EQ(first.items.size(), 500);
}
