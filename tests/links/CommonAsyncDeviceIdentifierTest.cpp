/*
 * Runs a CommonAsyncDeviceIdentifier against a simulated phone and checks what it asks, what it
 * reads and how it ends. The usual path is identifierFor, which builds the phone and the
 * identifier, then a request that opens the channel, sends ATE0 and then the listed commands, and
 * posts a notification per answered command. Virtual time drives the waits, so time-outs of 10 s
 * and 40 s cost no real time. The identifier frees itself, so the tests hold a plain pointer and
 * must free it or drop it before they make the next one.
 */
#include "BluetoothPhoneFixture.h"
#include "FakeSerialATChannel.h"

#include "IdentificationScripts.h"
#include "links/CommonAsyncDeviceIdentifier.h"
#include "links/LinkCodes.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The order matters to the tests: notification 0 belongs to AT+CGMM and notification 3 to AT+CGMR,
// and a phone silent on AT+CGSN leaves exactly the two commands before it answered.
const QStringList kCommands{QStringLiteral("AT+CGMM"), QStringLiteral("AT+CGMI"), QStringLiteral("AT+CGSN"),
                            QStringLiteral("AT+CGMR")};

class CommonAsyncDeviceIdentifierTest : public BluetoothPhoneFixture {
protected:
    // The observer goes first because its block writes to notes through this. The identifier is
    // freed next, while the simulated stack is still the shared one, and the base class takes the
    // stack away last.
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        freeIdentifier();
        BluetoothPhoneFixture::TearDown();
    }

    // Builds a fresh phone and a fresh identifier at the same address. The member pointer is
    // overwritten, so an earlier identifier must have gone through freeIdentifier before this is
    // called again. Scripts change the phone's answers and are applied before any command is sent.
    CommonAsyncDeviceIdentifier& identifierFor(const char* profile, QStringList scripts = {})
    {
        addPhone(profile);
        for (const QString& script : scripts)
            EXPECT_TRUE(phonesim::IdentificationScripts::apply(*sim, script));
        identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(address());
        return *identifier;
    }
    // Runs the four identification commands; answers the run's status.
    int identify(const char* profile, QStringList scripts = {})
    {
        CommonAsyncDeviceIdentifier& id = identifierFor(profile, scripts);
        // A start value no test expects: a run that did not write its status would fail the check
        // instead of passing as 0.
        int status = -99;
        id.requestATCommandsSync(kCommands, &status);
        return status;
    }
    // Closes the identifier and waits until it is really gone. Does nothing when the pointer is
    // null, so TearDown can call it after a test that already dropped its identifier.
    void freeIdentifier()
    {
        if (!identifier)
            return;
        // Taken before the close, because afterwards the pointer may no longer be used. The token
        // expires with the object and is the one way left to see its end.
        const auto token = identifier->lifeToken();
        identifier->closeAndFree();
        identifier = nullptr;
        EXPECT_TRUE(testing_support::runUntil([&] { return token.expired(); }, 10.0)) << "the identifier frees itself";
    }
    // Collects the user info of each processed-command notification in notes. It must be called
    // before the run whose notifications a test counts; the fixture itself is the key under which
    // TearDown removes the observer.
    void observe()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(CommonAsyncDeviceIdentifier::kProcessedATCommandNotify), nullptr,
            [this](const platform::Notification& n) { notes.append(n.userInfo); });
    }

    // Not owned: the object deletes itself after its close. Null means that there is nothing for
    // freeIdentifier to do.
    CommonAsyncDeviceIdentifier* identifier = nullptr;
    QList<QVariantMap> notes;
};

} // namespace

TEST_F(CommonAsyncDeviceIdentifierTest, ReadsMakerModelSerialAndRevision)
{
    observe();
    ASSERT_EQ(identify("lg"), 0);
    EXPECT_EQ(identifier->identifyDevice(), QLatin1String("QUALCOMM INCORPORATED+KU990"));
    EXPECT_EQ(identifier->getSerialNumber(), QLatin1String("354123012345672"));
    EXPECT_EQ(identifier->swRevision(), QLatin1String("V10c_00"));
    EXPECT_EQ(identifier->deviceName(), QLatin1String("Phone")) << "the Bluetooth name";
    // The open and the four commands are five steps of 12.5 each, which gives 62.5. A finished run
    // therefore does not stand at 100.
    EXPECT_EQ(identifier->percentDone(), 5 * 100.0 / 8);
    // Five lines reach the phone but four notifications are posted, since the ATE0 of the open is
    // not one of the requested commands. The index counts from 1, so the last one equals maxIndex.
    ASSERT_EQ(notes.size(), 4);
    EXPECT_EQ(notes[0].value("request"), QStringLiteral("AT+CGMM"));
    EXPECT_EQ(notes[0].value("answer"), QStringLiteral("KU990"));
    EXPECT_EQ(notes[3].value("index"), 4);
    EXPECT_EQ(notes[3].value("maxIndex"), 4);
    EXPECT_EQ(sim->receivedLines(), (QList<QByteArray>{"ATE0", "AT+CGMM", "AT+CGMI", "AT+CGSN", "AT+CGMR"}));

    const auto token = identifier->lifeToken();
    // The other way to close also ends with the object freeing itself. The pointer is dropped at
    // once so that TearDown does not close it a second time.
    identifier->closeWithNotification();
    identifier = nullptr;
    ASSERT_TRUE(testing_support::runUntil([&] { return token.expired(); }, 10.0));
}

TEST_F(CommonAsyncDeviceIdentifierTest, AnswersInSmallPiecesIdentifyThePhone)
{
    // A slow line: the phone's answers come a few bytes at a time.
    for (int piece : {2, 3, 5, 7}) {
        // Names the piece size in a failure, as the four passes run the same checks.
        SCOPED_TRACE(piece);
        CommonAsyncDeviceIdentifier& id = identifierFor("lg");
        // Set after identifierFor, because that call replaces the simulator and a setting made
        // earlier would be lost with the old one.
        sim->setAnswerChunking(piece, 1);
        int status = -99;
        id.requestATCommandsSync(kCommands, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(id.identifyDevice(), QLatin1String("QUALCOMM INCORPORATED+KU990"));
        EXPECT_EQ(id.getSerialNumber(), QLatin1String("354123012345672"));
        EXPECT_EQ(id.swRevision(), QLatin1String("V10c_00"));
        freeIdentifier();
    }
}

TEST_F(CommonAsyncDeviceIdentifierTest, IdentificationScriptsOfTheMakers)
{
    // One phone with the scripts applied to it and the strings expected from it. The
    // identification is maker, plus sign, model.
    struct Case {
        const char* profile;
        QStringList scripts;
        const char* identification;
        const char* serial;
        const char* revision = nullptr; // nullptr: not looked at
    };
    // The first two rows are the same profile with and without scripts: MODEL=V3 stays as
    // answered, while the unscripted phone's list is reduced to V3. In the nokia row the run still
    // ends with 0 although the serial number comes out as zeros.
    const Case cases[] = {
        {"motorola", {"motorola-model", "imei-serial"}, "Motorola+MODEL=V3", "351234567890123"},
        // The answers as the phone gives them: prefixed, quoted, the model in a list.
        {"motorola", {}, "Motorola CE, Copyright 2000+V3", "354861006318471", "R374_G_0E.41.C3R_A"},
        {"motorola2", {}, "Motorola CE, Copyright 2000+E398", "354860003213452"},
        {"samsung", {}, "SAMSUNG ELECTRONICS+SGH-E250", "353456012345679"},
        {"nokia", {"error-serial"}, "Nokia+Nokia 6230i", "0000000000000000"},
        {"siemens", {}, "SIEMENS+S65", "351234001234565"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(identify(c.profile, c.scripts), 0) << c.profile;
        EXPECT_EQ(identifier->identifyDevice(), QString::fromLatin1(c.identification)) << c.profile;
        EXPECT_EQ(identifier->getSerialNumber(), QLatin1String(c.serial)) << c.profile;
        if (c.revision)
            EXPECT_EQ(identifier->swRevision(), QLatin1String(c.revision)) << c.profile;
        // Frees this phone's identifier before the next pass replaces both the pointer and the
        // simulator behind it.
        freeIdentifier();
    }
}

TEST_F(CommonAsyncDeviceIdentifierTest, GigasetHandsetAsksForItsModelAfterTheRevision)
{
    observe();
    CommonAsyncDeviceIdentifier& id = identifierFor("gigaset", {"gigaset-handset"});
    int status = -99;
    // The caller's own extra command stands behind the revision, which shows where the identifier
    // puts the one it adds.
    id.requestATCommandsSync(kCommands + QStringList{QStringLiteral("AT^WPPN")}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(id.isGigaset());
    // AT^HSMM? was not requested. It is inserted straight after AT+CGMR, ahead of the AT^WPPN that
    // was still waiting.
    EXPECT_EQ(sim->receivedLines(),
              (QList<QByteArray>{"ATE0", "AT+CGMM", "AT+CGMI", "AT+CGSN", "AT+CGMR", "AT^HSMM?", "AT^WPPN"}));
    QList<int> maxIndex;
    for (const QVariantMap& note : std::as_const(notes))
        maxIndex.append(note.value("maxIndex").toInt());
    // Five commands were requested, so the first four notifications say 5. The insertion makes it
    // 6, seen from the fifth notification on; the notification for AT+CGMR itself still carries
    // the old count.
    EXPECT_EQ(maxIndex, (QList<int>{5, 5, 5, 5, 6, 6}));
    EXPECT_EQ(id.identifyDevice(), QLatin1String("Gigaset+SL785"));
}

// Here the revision is the last requested command, so the insertion happens at the very end of the
// list. The run must go on for a fifth command instead of ending after the fourth.
TEST_F(CommonAsyncDeviceIdentifierTest, GigasetCountsTheInsertedCommand)
{
    observe();
    int status = -99;
    identifierFor("gigaset", {"gigaset-handset"}).requestATCommandsSync(kCommands, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(notes.size(), 5);
    EXPECT_EQ(notes[3].value("request"), QStringLiteral("AT+CGMR"));
    // Posted before the insertion is counted, so index and maximum are both 4 for a moment
    // although one more command follows.
    EXPECT_EQ(notes[3].value("maxIndex"), 4);
    EXPECT_EQ(notes[4].value("request"), QStringLiteral("AT^HSMM?"));
    EXPECT_EQ(notes[4].value("maxIndex"), 5);
}

TEST_F(CommonAsyncDeviceIdentifierTest, ProgressAfterTheOpenAndADetachedRequester)
{
    CommonAsyncDeviceIdentifier& id = identifierFor("lg");
    QList<double> progress;
    int finished = 0;
    // Its value is not used; its address tells the identifier who is asking.
    int requester = 0;
    // The first call comes after the open and before any command, with one step of 12.5 done.
    // Detaching inside that call is the hard case, as the identifier is in the middle of calling
    // its requester.
    id.requestATCommands(kCommands, &requester, [&](CommonAsyncDeviceIdentifier& i) {
        if (i.isFinished()) {
            ++finished;
            return;
        }
        progress.append(i.percentDone());
        i.delegateIsNoLongerInterested();
    });
    // Must be taken before the loop runs, since the detached identifier ends on its own and id is
    // then no longer valid.
    const auto token = id.lifeToken();
    // Keeps TearDown from closing an object that is already gone.
    identifier = nullptr;   // it frees itself
    ASSERT_TRUE(testing_support::runUntil([&] { return token.expired(); }, 10.0));
    EXPECT_EQ(progress, QList<double>{12.5});
    EXPECT_EQ(finished, 0) << "a detached requester hears nothing";
    EXPECT_EQ(sim->receivedLines(), QList<QByteArray>{"ATE0"}) << "no command after the requester left";
}

TEST_F(CommonAsyncDeviceIdentifierTest, SilentPhoneTimesOutAndALateAnswerChangesNothing)
{
    CommonAsyncDeviceIdentifier& id = identifierFor("lg");
    // The phone receives the command but keeps its answer back until releaseHeldAnswers, so the
    // first two commands succeed and the third one runs out of time.
    sim->holdAnswersTo("+CGSN");
    observe();
    int status = -99;
    const double start = platform::Clock::instance().now();
    id.requestATCommandsSync(kCommands, &status);
    EXPECT_EQ(status, links::kErrRequestTimeout);
    // Measured on the virtual clock, as are the waits below.
    EXPECT_LT(platform::Clock::instance().now() - start, 10.0);
    const qsizetype answered = notes.size();
    EXPECT_EQ(answered, 2);

    sim->releaseHeldAnswers();
    // The late text is still stored among the responses. Waiting for it proves that it arrived, so
    // the checks below do not pass merely because nothing came.
    ASSERT_TRUE(testing_support::runUntil([&] { return id.responses().contains("AT+CGSN"); }, 5.0));
    // Leaves time for a wrong follow-up, such as sending AT+CGMR or posting a third notification,
    // to show itself.
    testing_support::runFor(3.0);
    EXPECT_EQ(id.returnStatus(), links::kErrRequestTimeout);
    EXPECT_EQ(notes.size(), answered);
    EXPECT_EQ(sim->receivedLines().last(), QByteArray("AT+CGSN")) << "nothing sent after the time-out";
}

TEST_F(CommonAsyncDeviceIdentifierTest, NoOpenWithinItsTimeOut)
{
    // Bluetooth: 40 s (the run ends inside the channel's own bounded open).
    CommonAsyncDeviceIdentifier& id = identifierFor("lg");
    // Far longer than the 40 s limit, so the open cannot succeed before the identifier gives up.
    stack->setOpenDelay(1000);
    const double start = platform::Clock::instance().now();
    // Stays empty until the requester hears that the run is finished, which keeps a missing end
    // apart from an end at time 0.
    std::optional<double> ended;
    int requester = 0;
    id.requestATCommands(kCommands, &requester, [&](CommonAsyncDeviceIdentifier& i) {
        if (i.isFinished())
            ended = platform::Clock::instance().now() - start;
    });
    ASSERT_TRUE(testing_support::runUntil([&] { return ended.has_value(); }, 100.0));
    EXPECT_EQ(id.returnStatus(), links::kErrRequestTimeout);
    EXPECT_NEAR(*ended, CommonAsyncDeviceIdentifier::kOpenTimeOutBluetooth, 0.5);
    // Goes well past the time-out so that whatever the channel's open still does cannot replace
    // the status already set.
    testing_support::runFor(60.0);
    EXPECT_EQ(id.returnStatus(), links::kErrRequestTimeout);
    freeIdentifier();
    int status = -99;

    // USB: 10 s, over a transport whose open never ends.
    struct NeverOpens : FakeSerialATChannel {
        using FakeSerialATChannel::FakeSerialATChannel;
        // Answers 0, meaning that the open has started, and keeps the callback without ending it.
        // That leaves the identifier's own time-out as the way out.
        int openConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
        {
            pending = callback;
            return 0;
        }
        // Holding the callback keeps it alive beyond the time-out, so the test can end it late.
        std::shared_ptr<QVDeviceCallback> pending;
    };
    // Created with new and not deleted here; TearDown closes it and waits for it to free itself.
    // The connection type is what selects the shorter limit.
    identifier = new CommonAsyncDeviceIdentifier(QVariantMap{{"vendorId", 1}}, QStringLiteral("USB-Serial"));
    identifier->setChannelFactory([](const QString&, const QVariantMap&, MFDevice* device,
                                     SerialDelegateProtocol* delegate, SerialATChannel::PhoneTraits traits) {
        return std::make_unique<NeverOpens>(device, delegate, traits);
    });
    const double usbStart = platform::Clock::instance().now();
    identifier->requestATCommandsSync(kCommands, &status);
    EXPECT_EQ(status, links::kErrRequestTimeout);
    EXPECT_NEAR(platform::Clock::instance().now() - usbStart, CommonAsyncDeviceIdentifier::kOpenTimeOutUSB, 0.5);
    // The open's late end is ignored.
    auto* channel = static_cast<NeverOpens*>(identifier->serialChannel());
    // Reports a successful open after the run has failed. The status must stay at the time-out and
    // not turn to 0.
    channel->pending->finishWithResult(0, QVariant());
    EXPECT_EQ(identifier->returnStatus(), links::kErrRequestTimeout);
}

TEST_F(CommonAsyncDeviceIdentifierTest, AdditionalInformationFromTheServiceRecords)
{
    // The values expected from the phone's service records. The siemens row has no name and 255 as
    // its channel, yet the call still succeeds and finds the push channel.
    struct Case {
        const char* profile;
        quint8 channel;
        const char* name;
        bool pcSuite;
        quint8 push, syncML;
    };
    const Case cases[] = {
        {"nokia", 14, "Nokia OBEX PC Suite Services", true, 9, 11},
        {"lg", 10, "OBEX File Transfer", false, 9, 11},
        {"siemens", 255, "", false, 3, 255},
    };
    for (const Case& c : cases) {
        CommonAsyncDeviceIdentifier& id = identifierFor(c.profile);
        // Starts at -1 so that the check for 0 shows the call has written it.
        int error = -1;
        EXPECT_TRUE(id.getAdditionalInformation(&error)) << c.profile;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(id.channelID(), c.channel) << c.profile;
        EXPECT_EQ(id.serviceName(), QLatin1String(c.name)) << c.profile;
        EXPECT_EQ(id.isNokiaPCSuite(), c.pcSuite) << c.profile;
        EXPECT_EQ(id.objectPushChannelID(), c.push) << c.profile;
        EXPECT_EQ(id.syncMLChannelID(), c.syncML) << c.profile;
        freeIdentifier();
    }
    // A File Transfer record without a name.
    addPhoneWithRecords({platform::SdpServiceRecord::make({platform::BluetoothUuid::uuid16(0x1106)}, QString(), 7)});
    identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(address());
    int error = -1;
    EXPECT_TRUE(identifier->getAdditionalInformation(&error));
    // A record that exists without a name gives this text, unlike the siemens case above, where
    // the name is empty.
    EXPECT_EQ(identifier->serviceName(), QLatin1String("<NO SERVICE NAME>"));
    EXPECT_EQ(identifier->channelID(), 7);
    freeIdentifier();

    // An empty address gives no identifier at all. A malformed one such as 12:34 does give one,
    // and the failure shows when its device is looked up.
    EXPECT_EQ(CommonAsyncDeviceIdentifier::withBTDeviceString(QString()), nullptr);
    identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(QStringLiteral("12:34"));
    EXPECT_FALSE(identifier->getAdditionalInformation(&error)) << "no device for the address";
}

TEST_F(CommonAsyncDeviceIdentifierTest, PhoneOfADeviceFileIsReachedOnItsSocket)
{
    // phonesim --socket PATH --device-file FILE, and the program started with
    // MARVESTO_BLUETOOTH_DEVICES=FILE.
    QTemporaryDir folder;
    // Socket and device file live in the temporary folder and disappear with it.
    const QString socketPath = folder.filePath(QStringLiteral("phone.sock"));
    phonesim::PhoneSimulator phone(*phonesim::PhoneProfile::named(QStringLiteral("samsung")));
    ASSERT_TRUE(phone.startListening(socketPath)) << phone.errorString().toStdString();
    const QString deviceFile = folder.filePath(QStringLiteral("devices.json"));
    QFile file(deviceFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(phonesim::ServiceRecords::deviceFile(address(), QStringLiteral("SGH-E250"), QStringLiteral("samsung"),
                                                    socketPath));
    // Closing writes the buffered text out, which must happen before the stack reads the file.
    file.close();
    // Set before the shared stack is dropped, because the next call of shared() builds a new one
    // from this variable.
    qputenv(platform::BluetoothStack::kSimulationEnvironment, deviceFile.toLocal8Bit());
    platform::BluetoothStack::setShared(nullptr);
    // This first use creates the stack from the file, so the variable can be cleared right after
    // it and does not leak into later tests.
    EXPECT_EQ(platform::BluetoothStack::shared().deviceWithAddressString(address())->name(),
              QLatin1String("SGH-E250"));
    qunsetenv(platform::BluetoothStack::kSimulationEnvironment);

    identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(address());
    int status = -99;
    identifier->requestATCommandsSync(kCommands, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(identifier->identifyDevice(), QLatin1String("SAMSUNG ELECTRONICS+SGH-E250"));
    EXPECT_EQ(identifier->deviceName(), QLatin1String("SGH-E250"));
    // Done here and not left to TearDown, because the phone is a local object and is gone by then.
    freeIdentifier();
}
