// The Bluetooth pairing pane against the simulated Bluetooth layer, in virtual
// time: the skip decision, the code, each outcome of a pairing with its texts
// and host calls, leaving during an attempt, the serial port name, the agent
// helpers, and the OBEX trigger against the phone simulator's OBEX face.
#include "GuiGapProbe.h"
#include "LogRecorder.h"
#include "VirtualTime.h"

#include "PhoneProfile.h"
#include "PhoneSimulator.h"
#include "ServiceRecords.h"
#include "lumwick/AKMainController.h"
#include "lumwick/BluetoothDeviceExpert.h"
#include "lumwick/BluetoothPairingController.h"
#include "lumwick/BluetoothUIServerHack.h"
#include "lumwick/LumwickLog.h"
#include "lumwick/ModelQuery.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/IOReturn.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using platform::BluetoothPairingAgent;
using platform::BluetoothStackSimulated;
using Mode = BluetoothStackSimulated::PairingMode;

const QString kPairingPhone = QStringLiteral("00:1e:75:21:43:65");
const QString kPairingOtherPhone = QStringLiteral("00:1e:75:99:88:77");

// Expected texts go through the same lookup as the pane's, so the tests name keys and do not
// depend on the wording or the language.
QString pairingText(const char* key)
{
    return lumwick::localized(QString::fromLatin1(key));
}

// A wizard host that keeps the expert, counts goToNextPane and knows the
// program's serial port names.
struct PairingHost : QVWizardCallbacks, QVWizardNextPaneSwitch, QVWizardSerialPortNames {
    std::shared_ptr<DeviceExpert> expert;
    int nextPane = 0;
    double nextPaneAt = -1;
    bool nextEnabled = false;
    QStringList portNames;
    void setDevice(std::shared_ptr<void>) override { }
    std::shared_ptr<void> device() const override { return nullptr; }
    void setDeviceExpert(std::shared_ptr<DeviceExpert> e) override { expert = std::move(e); }
    std::shared_ptr<DeviceExpert> deviceExpert() const override { return expert; }
    // The host accepts every phone, so a failure in these tests comes from the pairing or the
    // model and not from the host.
    bool isValid(const QVariantMap&) override { return true; }
    void goToNextPane() override
    {
        ++nextPane;
        nextPaneAt = platform::Clock::instance().now();
    }
    QImage getStatusIcon(int) override { return {}; }
    void enableChangeToNextPane(bool enable) override { nextEnabled = enable; }
    QString getUniqueSerialPortNameWithBaseString(const QString& base) override
    {
        // Each name handed out is remembered, so asking again for the same base gives a different
        // one: the second QV_ABCDEFGHIJKLMNO_DIALUP becomes QV_ABCDEFGHIJKLMNO_DIALUP-1.
        const QString name = lumwick::uniqueSerialPortName(base, portNames);
        portNames.append(name);
        return name;
    }
};

// Answers a fixed model.
struct PairingModelQuery : ModelQuery {
    int model = 412;
    // One entry for each query. An empty list therefore also tells that the phone's model has not
    // been asked for yet.
    QList<int> retries;
    int qvIDForBTAddress(const QString&, int r) override
    {
        retries.append(r);
        return model;
    }
    QString modelNameForQVID(int id) override
    {
        // The probe device has a name as well, although the pane must treat it as a failure, so a
        // test with it shows that a name alone is not enough.
        return id == 412 ? QStringLiteral("KU990") : id == ModelQuery::kProbeDevice ? QStringLiteral("probe") : QString();
    }
    int qvIDForUSBAddress(const QString&) override { return -1; }
    QString deviceTypeForQVID(int) override { return {}; }
};

// Counts what the pane sends itself on failure.
struct CountingPairingPane : BluetoothPairingController {
    // The sign that the pane gave up. The waits below end on this or on the host's nextPane,
    // whichever comes first.
    int previous = 0;
    bool handlePreviousButton() override
    {
        ++previous;
        return false;
    }
};

QList<platform::SdpServiceRecord> lgRecords()
{
    using platform::BluetoothUuid;
    // Tests rely on the numbers and the order: dial-up is on channel 1, OBEX file transfer on
    // channel 10, and the entry at index 1 is a serial port without dial-up.
    return {platform::SdpServiceRecord::make({BluetoothUuid::uuid16(platform::kDialupNetworkingUuid)},
                                             QStringLiteral("Dial-up Networking"), quint8(1)),
            platform::SdpServiceRecord::make({BluetoothUuid::uuid16(platform::kSerialPortUuid)},
                                             QStringLiteral("Serial Port"), quint8(2)),
            platform::SdpServiceRecord::make({BluetoothUuid::uuid16(platform::kObexObjectPushUuid)},
                                             QStringLiteral("OBEX Object Push"), quint8(9), true),
            platform::SdpServiceRecord::make({BluetoothUuid::uuid16(platform::kObexFileTransferUuid)},
                                             QStringLiteral("OBEX File Transfer"), quint8(10), true)};
}

class BluetoothPairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        logRecorder::clear();
        stack = std::make_shared<BluetoothStackSimulated>();
        stack->addDevice(kPairingPhone, QStringLiteral("Anna's KU990"), false, lgRecords(), false);
        stack->setPairing(kPairingPhone, Mode::PinCode);
        // The phone's user types what the pane shows.
        stack->setPairingPinSource(kPairingPhone, [this] { return pane.codeText(); });
        platform::BluetoothStack::setShared(stack);
        ModelQuery::setShared(&query);
        // The order matters: the pane is loaded, then gets its host, then wakes. The expert comes
        // last because expertForAddress() returns null for a pane without a host.
        ASSERT_TRUE(pane.initWithDefaultNib());
        pane.setMainController(&host);
        pane.awakeFromNib();
        host.expert = BluetoothDeviceExpert::expertForAddress(kPairingPhone, &pane);
    }
    void TearDown() override
    {
        // Ends an attempt that is still open while the stack and the model query are still in
        // place.
        pane.stopProcessing();
        ModelQuery::setShared(nullptr);
        platform::BluetoothStack::setShared(nullptr);
    }

    // Shows the pane and runs until the host moves on or the pane gives up.
    void runAttempt(double limit = 60.0)
    {
        pane.prepareForDisplay();
        pane.startProcessing();
        // Running into the limit is not reported here, so callers check the counters themselves.
        // The counters are not reset either: a second attempt in one test has to zero them first,
        // or the wait ends at once.
        testing_support::runUntil([this] { return host.nextPane > 0 || pane.previous > 0; }, limit, 0.05);
    }

    std::shared_ptr<BluetoothStackSimulated> stack;
    PairingHost host;
    PairingModelQuery query;
    CountingPairingPane pane;
};

} // namespace

TEST_F(BluetoothPairing, SkippedOnlyForACheckedPairedPhone)
{
    // The second and third rows differ only in the stale flag, so that flag alone turns a skip
    // into a pairing. The last row knows a name and services but has device number 0, which is not
    // enough to skip.
    const struct {
        const char* name;
        QVariantMap properties;
        bool skip;
    } cases[] = {
        {"address only", {{"Wizard.BluetoothAddress", kPairingPhone}, {"Wizard.QuorvalisDeviceID", 0}}, false},
        {"stale pairing",
         {{"Wizard.BluetoothAddress", kPairingPhone}, {"Wizard.QuorvalisDeviceID", 412},
          {"Wizard.ModelName", "KU990"}, {"Wizard.HasDeviceStalePairing", true}},
         false},
        {"checked",
         {{"Wizard.BluetoothAddress", kPairingPhone}, {"Wizard.QuorvalisDeviceID", 412}, {"Wizard.ModelName", "KU990"}},
         true},
        // An inquiry found it: its services are known, it was never paired.
        {"found, not paired",
         {{"Wizard.BluetoothAddress", kPairingPhone}, {"Wizard.QuorvalisDeviceID", 0},
          {"Wizard.DeviceUserName", "Mia's KE850"}, {"Wizard.HasSerialPort", true}, {"Wizard.HasObex", true}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same expert, so each call has to replace the whole set: a stale flag
        // left from the second row would keep the third from being skipped.
        host.expert->setDeviceProperties(c.properties);
        EXPECT_EQ(pane.doSkipProcessing(), c.skip);
        EXPECT_EQ(pane.doesDeviceNeedPairing(), !c.skip);
    }
    // Without an expert the pane must be shown, not skipped.
    host.expert.reset();
    EXPECT_FALSE(pane.doSkipProcessing()) << "no expert: nothing says it is paired";
    EXPECT_EQ(pane.defaultNibName(), QStringLiteral("BluetoothPairingPane"));
    EXPECT_EQ(pane.localizationKey(), QStringLiteral("kBluetoothPairing"));
}

TEST_F(BluetoothPairing, CodesHaveEightDigitsAndVary)
{
    QSet<QString> seen;
    for (int i = 0; i < 5000; ++i) {
        pane.generateCode();
        const int value = pane.code().toInt();
        ASSERT_GE(value, BluetoothPairingController::kCodeMinimum) << pane.code().toStdString();
        // The range is half open: kCodeEnd itself must not come up.
        ASSERT_LT(value, BluetoothPairingController::kCodeEnd);
        ASSERT_EQ(pane.code().size(), 8);
        seen.insert(pane.code());
    }
    // Allows up to 99 repeats. Drawing 5000 codes evenly from about a hundred million gives
    // roughly 5000 * 5000 / 2 / 100000000 = 0.125 repeats, so chance will not fail this, while a
    // generator with a short cycle will.
    EXPECT_GT(seen.size(), 4900) << "no fixed code, no repeating generator";
}

TEST_F(BluetoothPairing, PinPairingIdentifiesNamesThePortAndMovesOn)
{
    runAttempt();
    ASSERT_EQ(host.nextPane, 1);
    EXPECT_EQ(pane.previous, 0);
    EXPECT_TRUE(pane.pinRequested());
    EXPECT_TRUE(pane.pairingSuccessful());
    EXPECT_FALSE(pane.isSpinning());
    EXPECT_EQ(pane.statusText(), pairingText("kPairingOK"));
    EXPECT_TRUE(pane.errorText().isEmpty());
    // Exactly one request to the phone: the pane does not pair a second time to identify it.
    EXPECT_EQ(stack->pairingCount(kPairingPhone), 1);
    EXPECT_TRUE(stack->deviceWithAddressString(kPairingPhone)->isPaired());
    EXPECT_EQ(query.retries, QList<int>{0}) << "the model query runs without retries";

    const QVariantMap result = host.expert->getPropertiesDictionary();
    EXPECT_EQ(result.value("Wizard.QuorvalisDeviceID").toInt(), 412);
    EXPECT_EQ(result.value("Wizard.ModelName").toString(), QStringLiteral("KU990"));
    EXPECT_EQ(result.value("Wizard.DeviceUserName").toString(), QStringLiteral("Anna's KU990"));
    EXPECT_TRUE(result.value("Wizard.HasDialup").toBool());
    // The name of 12 characters is below the cut at 15, so it appears whole between the prefix and
    // the suffix.
    EXPECT_EQ(result.value(BluetoothPairingController::kSerialPortNameKey).toString(),
              QStringLiteral("QV_Anna's KU990_DIALUP"));
    EXPECT_EQ(result.value(BluetoothPairingController::kDialupChannelKey).toInt(), 1);
    EXPECT_FALSE(host.expert->hadError());
    // The request has been answered and closed, so nothing is left in the shared agent for the
    // next attempt.
    EXPECT_FALSE(BluetoothUIServerHack::agent().hasPendingRequest());
}

TEST_F(BluetoothPairing, EachOutcomeWithItsTextAndHostCalls)
{
    // In three rows the outcome is less obvious. A phone that pairs without asking for the code
    // counts as a failure. A probe device and a phone without a model do pair, but cannot be
    // identified: they show the wrong-key text and are the two rows that set an error on the
    // expert.
    const struct {
        const char* name;
        Mode mode;
        bool inReach;
        int model;
        const char* errorKey;   // null: success
        int expertError;
    } cases[] = {
        {"wrong code", Mode::PinCode, true, 412, "kWrongKeyTryAgain", 0},
        {"authentication failure", Mode::AuthenticationFailure, true, 412, "kWrongKeyTryAgain", 0},
        {"page time-out", Mode::PageTimeout, true, 412, "kAnErrorOccured", 0},
        {"out of reach", Mode::PinCode, false, 412, "kAnErrorOccured", 0},
        {"paired without being asked", Mode::Succeed, true, 412, "kAnErrorOccured", 0},
        {"never answers", Mode::NeverAnswer, true, 412, "kAnErrorOccured", 0},
        {"probe device", Mode::PinCode, true, ModelQuery::kProbeDevice, "kWrongKeyTryAgain", 1},
        {"no model", Mode::PinCode, true, -1, "kWrongKeyTryAgain", 1},
        {"confirmed passkey", Mode::Confirmation, true, 412, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the last round's attempt before the counters are zeroed, so nothing of it counts
        // for this round.
        pane.stopProcessing();
        host.nextPane = 0;
        pane.previous = 0;
        // A new expert for each round, since the error number set by a failed identification would
        // otherwise carry over into the next row.
        host.expert = BluetoothDeviceExpert::expertForAddress(kPairingPhone, &pane);
        stack->addDevice(kPairingPhone, QStringLiteral("Anna's KU990"), false, lgRecords(), false);
        stack->setInReach(kPairingPhone, c.inReach);
        stack->setPairing(kPairingPhone, c.mode);
        // The pane's code is random, so this fixed one is wrong except by a chance in many
        // millions. The other rows put the normal source back, because the setting outlasts the
        // round.
        if (QLatin1String(c.name) == QLatin1String("wrong code"))
            stack->setPairingPinSource(kPairingPhone, [] { return QStringLiteral("12345678"); });
        else
            stack->setPairingPinSource(kPairingPhone, [this] { return pane.codeText(); });
        query.model = c.model;
        // The stack's count runs on through all rounds, so each failure is measured against the
        // value before its own attempt.
        const int removals = stack->pairingRemovalCount(kPairingPhone);
        const bool confirm = c.mode == Mode::Confirmation;
        pane.prepareForDisplay();
        pane.startProcessing();
        if (confirm) {
            // The pane now shows the passkey to compare, 123456, in place of its own code, and the
            // attempt waits until Yes or No is clicked.
            ASSERT_TRUE(testing_support::runUntil([this] { return pane.isAskingForConfirmation(); }, 10.0, 0.05));
            EXPECT_EQ(pane.codeText(), QStringLiteral("123456"));
            pane.yesButton()->click();
        }
        testing_support::runUntil([this] { return host.nextPane > 0 || pane.previous > 0; }, 60.0, 0.05);
        EXPECT_FALSE(pane.isSpinning());
        EXPECT_FALSE(pane.pairingInProgress());
        if (!c.errorKey) {
            EXPECT_EQ(host.nextPane, 1);
            EXPECT_EQ(pane.previous, 0);
            EXPECT_EQ(pane.statusText(), pairingText("kPairingOK"));
            // The checks below apply to failures only: a text for the error, an empty status, and
            // a pairing that has been removed again.
            continue;
        }
        EXPECT_EQ(host.nextPane, 0);
        EXPECT_EQ(pane.previous, 1);
        EXPECT_EQ(pane.errorText(), pairingText(c.errorKey));
        EXPECT_TRUE(pane.statusText().isEmpty());
        EXPECT_GT(stack->pairingRemovalCount(kPairingPhone), removals) << "every failure removes the pairing";
        EXPECT_FALSE(stack->deviceWithAddressString(kPairingPhone)->isPaired());
        EXPECT_EQ(host.expert->error(), c.expertError);
        EXPECT_FALSE(BluetoothUIServerHack::agent().hasPendingRequest());
    }
}

TEST_F(BluetoothPairing, StatusOutcomesOfTheContinuation)
{
    const auto device = stack->deviceWithAddressString(kPairingPhone);
    // A page time-out is judged by what came before it. Without a PIN request it is a general
    // error; after one it means the code was wrong. Status 7 and the time limit stay general
    // errors even after a PIN request, and an authentication failure means a wrong code without
    // one.
    const struct {
        const char* name;
        int status;
        bool pinBefore;
        const char* errorKey;
    } cases[] = {
        {"authentication failure", platform::bluetooth::kAuthenticationFailure, false, "kWrongKeyTryAgain"},
        {"page time-out", platform::bluetooth::kPageTimeout, false, "kAnErrorOccured"},
        {"page time-out after a PIN request", platform::bluetooth::kPageTimeout, true, "kWrongKeyTryAgain"},
        {"status 7", 7, true, "kAnErrorOccured"},
        {"time limit", platform::kIOReturnTimeout, true, "kAnErrorOccured"},
    };
    // The phone gives no outcome of its own, so the status handed to connectionComplete() below
    // decides.
    stack->setPairing(kPairingPhone, Mode::NeverAnswer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane.prepareForDisplay();
        pane.previous = 0;
        pane.startPairing();
        // Long enough to get past the half-second pause before pairing, so the phone has been
        // asked by now.
        testing_support::runFor(1.0);
        ASSERT_TRUE(pane.isSpinning());
        // Ends the simulated attempt, leaving the pane waiting for the completion that the test
        // supplies.
        device->cancelPairing();
        testing_support::runFor(0.1);
        if (c.pinBefore) {
            BluetoothPairingAgent::Request request;
            // The request must carry the address of the phone being paired, since the pane refuses
            // requests for any other and would not note a PIN request.
            request.address = device->address();
            BluetoothUIServerHack::agent().open(request, {});
            testing_support::runFor(0.1);
            ASSERT_TRUE(pane.pinRequested());
        }
        pane.connectionComplete(device, c.status);
        // Covers the five seconds the pane waits before it judges an outcome, with some time to
        // spare.
        testing_support::runFor(6.0);
        EXPECT_EQ(pane.previous, 1);
        EXPECT_EQ(pane.errorText(), pairingText(c.errorKey));
        EXPECT_FALSE(pane.isSpinning()) << "the spinner stops";
    }
}

TEST_F(BluetoothPairing, NamelessPhoneGoesOnUnderItsAddress)
{
    stack->addDevice(kPairingPhone, QString(), false, lgRecords(), false);
    runAttempt();
    ASSERT_EQ(host.nextPane, 1);
    const QVariantMap result = host.expert->getPropertiesDictionary();
    // The address takes the place of the missing name in both results: as it stands for the user
    // name, and without its colons for the port name, where its 12 digits fit within the 15
    // characters allowed.
    EXPECT_EQ(result.value("Wizard.DeviceUserName").toString(),
              stack->deviceWithAddressString(kPairingPhone)->addressString());
    EXPECT_EQ(result.value(BluetoothPairingController::kSerialPortNameKey).toString(),
              QStringLiteral("QV_001e75214365_DIALUP"));
}

TEST_F(BluetoothPairing, LeavingDuringAnAttemptCancelsQuietly)
{
    // The phone asks to confirm a passkey: the request stays open until the
    // user answers.
    stack->setPairing(kPairingPhone, Mode::Confirmation);
    pane.prepareForDisplay();
    pane.startProcessing();
    ASSERT_TRUE(testing_support::runUntil([this] { return pane.isAskingForConfirmation(); }, 10.0, 0.05));
    ASSERT_TRUE(BluetoothUIServerHack::agent().hasPendingRequest());
    // Leaving has to close the request, stop the phone's attempt and take down the question at
    // once; the checks that follow run before the clock moves on.
    pane.stopProcessing();
    EXPECT_FALSE(BluetoothUIServerHack::agent().hasPendingRequest());
    EXPECT_FALSE(stack->deviceWithAddressString(kPairingPhone)->isPairing());
    EXPECT_FALSE(pane.isAskingForConfirmation());
    // Gives the pauses and late completions of the abandoned attempt time to come due. None of
    // them may set an error, count as a failure or move the host on.
    testing_support::runFor(40.0);
    EXPECT_TRUE(pane.errorText().isEmpty());
    EXPECT_EQ(pane.previous, 0);
    EXPECT_EQ(host.nextPane, 0);
    EXPECT_FALSE(pane.isSpinning());

    // Escape during an attempt cancels it the same way.
    pane.prepareForDisplay();
    pane.startProcessing();
    ASSERT_TRUE(testing_support::runUntil([this] { return pane.isAskingForConfirmation(); }, 10.0, 0.05));
    // Finds the first shortcut in the pane's view, so this relies on Escape being the one that is
    // found.
    auto* escape = pane.wizardPaneView()->findChild<QShortcut*>();
    ASSERT_NE(escape, nullptr);
    EXPECT_TRUE(escape->isEnabled());
    // Emitting the signal needs no focused window, but it also works on a disabled shortcut. That
    // is why the enabled state is checked separately before and after.
    Q_EMIT escape->activated();
    EXPECT_TRUE(pane.didCancelPairing());
    EXPECT_FALSE(pane.pairingInProgress());
    EXPECT_FALSE(BluetoothUIServerHack::agent().hasPendingRequest());
    EXPECT_FALSE(escape->isEnabled());
    testing_support::runFor(40.0);
    EXPECT_TRUE(pane.errorText().isEmpty());
    EXPECT_EQ(host.nextPane, 0);
    EXPECT_FALSE(pane.isSpinning());
}

TEST_F(BluetoothPairing, RequestsForAnotherPhoneAreRefused)
{
    // The pane's own phone never asks; another phone's request comes while
    // the pane waits.
    stack->setPairing(kPairingPhone, Mode::NeverAnswer);
    stack->addDevice(kPairingOtherPhone, QStringLiteral("Other"), false, lgRecords());
    // The other phone would type the right code, so the address is the only ground on which it can
    // be refused.
    stack->setPairingPinSource(kPairingOtherPhone, [this] { return pane.codeText(); });
    pane.prepareForDisplay();
    pane.startProcessing();
    testing_support::runFor(1.0);
    ASSERT_TRUE(pane.pairingInProgress());
    int otherStatus = -1;
    // A result of 0 means only that the attempt has started. Its outcome comes through the
    // callback, and -1 stands for no outcome yet.
    ASSERT_EQ(stack->deviceWithAddressString(kPairingOtherPhone)->pair([&](int s) { otherStatus = s; }), 0);
    testing_support::runUntil([&] { return otherStatus != -1; }, 10.0, 0.05);
    EXPECT_EQ(otherStatus, platform::bluetooth::kAuthenticationFailure);
    EXPECT_FALSE(stack->deviceWithAddressString(kPairingOtherPhone)->isPaired());
    // Another phone's request must not count as one from the pane's own phone, or a later page
    // time-out would be taken for a wrong code.
    EXPECT_FALSE(pane.pinRequested());
    EXPECT_TRUE(logRecorder::contains(
        QStringLiteral("pairing request for 00:1E:75:99:88:77 refused: not the phone being paired")));
}

TEST_F(BluetoothPairing, PortNamesAreCutCleanedAndUnique)
{
    // The base is at most 15 characters. A run of control characters becomes one space, so the
    // newline and tab before X give a single one, and a name with nothing left falls back to the
    // address without colons. In the last row 14 letters are followed by a character of two UTF-16
    // units: cutting at 15 would split it, so it is dropped whole. The literal with \x01 is in two
    // pieces because the escape would otherwise take in the digits after it.
    const struct {
        const char* name;
        QString phone;
        QString base;
    } cases[] = {
        {"twenty characters", QStringLiteral("ABCDEFGHIJKLMNOPQRST"), QStringLiteral("ABCDEFGHIJKLMNO")},
        {"control characters", QStringLiteral("KU\x01" "990\n\tX"), QStringLiteral("KU 990 X")},
        {"only control characters", QStringLiteral("\x01\x02"), QStringLiteral("001e75214365")},
        {"slash", QStringLiteral("a/b"), QStringLiteral("a-b")},
        {"no half characters", QStringLiteral("ABCDEFGHIJKLMN") + QString::fromUtf8("\xF0\x9F\x93\xB1"),
         QStringLiteral("ABCDEFGHIJKLMN")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BluetoothPairingController::serialPortBaseName(c.phone, kPairingPhone), c.base);
    }

    // Through the pane: the first 15 characters, and a second phone of that
    // name gets a name of its own.
    stack->addDevice(kPairingPhone, QStringLiteral("ABCDEFGHIJKLMNOPQRST"), false, lgRecords());
    pane.generateSerialPort();
    const QString first = host.expert->getPropertiesDictionary().value(BluetoothPairingController::kSerialPortNameKey).toString();
    EXPECT_EQ(first, QStringLiteral("QV_ABCDEFGHIJKLMNO_DIALUP"));
    stack->addDevice(kPairingOtherPhone, QStringLiteral("ABCDEFGHIJKLMNOPQRST"), false, lgRecords());
    // The new expert belongs to the second phone, while the host still remembers the first phone's
    // port name. The equal base therefore gets the suffix -1.
    host.expert = BluetoothDeviceExpert::expertForAddress(kPairingOtherPhone, &pane);
    pane.generateSerialPort();
    EXPECT_EQ(host.expert->getPropertiesDictionary().value(BluetoothPairingController::kSerialPortNameKey).toString(),
              QStringLiteral("QV_ABCDEFGHIJKLMNO_DIALUP-1"));
    EXPECT_EQ(host.expert->getPropertiesDictionary().value(BluetoothPairingController::kDialupChannelKey).toInt(), 1);

    // No dial-up service: no port.
    stack->addDevice(kPairingOtherPhone, QStringLiteral("Other"), false, {lgRecords().at(1)});
    host.expert = BluetoothDeviceExpert::expertForAddress(kPairingOtherPhone, &pane);
    pane.generateSerialPort();
    EXPECT_FALSE(host.expert->getPropertiesDictionary().contains(BluetoothPairingController::kSerialPortNameKey));
}

TEST_F(BluetoothPairing, AgentHelpersTypeCheckAndWait)
{
    auto& agent = BluetoothUIServerHack::agent();
    const QString server = QString::fromLatin1(BluetoothUIServerHack::kBluetoothUIServer);
    EXPECT_FALSE(BluetoothUIServerHack::sendNumberString(QStringLiteral("1234"), server)) << "nothing pending";
    // With no request open the wait has to give up and return false, not go on for ever.
    EXPECT_FALSE(BluetoothUIServerHack::waitTillItStarted()) << "bounded";

    BluetoothPairingAgent::Request request;
    // Taking the value without a check is sound because the constant is a well-formed address.
    request.address = *platform::BluetoothAddress::fromString(kPairingPhone);
    QList<BluetoothPairingAgent::Answer> answers;
    agent.open(request, [&](const BluetoothPairingAgent::Answer& a) { answers.append(a); });
    EXPECT_TRUE(BluetoothUIServerHack::waitTillItStarted());
    try {
        BluetoothUIServerHack::sendNumberString(QStringLiteral("12a4"), server);
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSInvalidArgumentException"));
        // The number in the message is the character's distance from the digit 0: the letter a has
        // code 97, and 97 - 48 = 49.
        EXPECT_EQ(e.reason(), QStringLiteral("aNumber (49) must be between (0,9)"));
    }
    // The whole string is checked before the first digit is typed, so the valid 1 and 2 ahead of
    // the letter leave nothing behind in the request.
    EXPECT_TRUE(agent.typed().isEmpty()) << "nothing typed before the check";
    EXPECT_TRUE(answers.isEmpty());
    // Typing alone does not answer; Enter sends what was typed. The code stays a string
    // throughout, which keeps the leading zero of 0815.
    EXPECT_TRUE(BluetoothUIServerHack::sendNumberString(QStringLiteral("0815"), server));
    EXPECT_TRUE(BluetoothUIServerHack::sendEnterToApplicationNamed(server));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].accepted);
    EXPECT_EQ(answers[0].pinCode, QStringLiteral("0815"));
    EXPECT_TRUE(BluetoothUIServerHack::waitTillItCloses());

    // A passkey request takes six digits at most; closing refuses.
    request.kind = BluetoothPairingAgent::Kind::Passkey;
    agent.open(request, [&](const BluetoothPairingAgent::Answer& a) { answers.append(a); });
    BluetoothUIServerHack::sendNumberString(QStringLiteral("1234567"), server);
    // Seven digits are one too many for a passkey, so Enter returns false and the request stays
    // open. Closing the dialog then answers it as refused, which is distinct from cancelled.
    EXPECT_FALSE(BluetoothUIServerHack::sendEnterToApplicationNamed(server));
    BluetoothUIServerHack::closeDialogIfOpen();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[1].accepted);
    EXPECT_FALSE(answers[1].cancelled);

    // Observers see each request.
    int seen = 0;
    // The address of the counter is the observer's key, so the same pointer must be used to remove
    // it. The second request comes after the removal and is not counted.
    BluetoothUIServerHack::addObserverForOpeningOfBluetoothKeyDialog(&seen, [&](const platform::Notification&) {
        ++seen;
    });
    agent.open(request, {});
    BluetoothUIServerHack::removeObserverForOpeningOfBluetoothDialog(&seen);
    agent.open(request, {});
    EXPECT_EQ(seen, 1);
    // The agent is shared by the whole program, so the request opened last is cancelled here and
    // not left for the next test.
    agent.cancel();

    // The arguments reach the program without a shell in between: the space does not split the
    // first, and $HOME is not expanded. A program that cannot be started gives empty output
    // instead of an exception.
    EXPECT_EQ(BluetoothUIServerHack::executeCommand(QStringLiteral("/bin/echo"), {QStringLiteral("a b"), QStringLiteral("$HOME")}),
              QStringLiteral("a b $HOME\n"));
    EXPECT_TRUE(BluetoothUIServerHack::executeCommand(QStringLiteral("/nonexistent/tool"), {}).isEmpty());
}

TEST_F(BluetoothPairing, ObexTriggerPairsAgainstThePhoneSimulator)
{
    testing_support::OutsideInputScope outside;
    QTemporaryDir dir;
    std::optional<phonesim::PhoneProfile> lg = phonesim::PhoneProfile::named(QStringLiteral("lg"));
    ASSERT_TRUE(lg && dir.isValid());
    phonesim::PhoneSimulator phone(*lg);
    const QString socket = dir.filePath(QStringLiteral("p.sock"));
    ASSERT_TRUE(phone.startListening(socket)) << phone.errorString().toStdString();
    // Channel 10 is OBEX file transfer in lgRecords(). Opening it on the simulated phone leads to
    // the simulator's OBEX socket, whose path is derived from the one it listens on.
    stack->setChannelSocketPath(kPairingPhone, 10, phonesim::ServiceRecords::obexSocketPath(socket));
    stack->addDevice(kPairingPhone, QStringLiteral("Anna's KU990"), false, lgRecords());
    pane.prepareForDisplay();
    // This test calls the trigger directly instead of startProcessing(), so the code the phone
    // will type has to be made by hand.
    pane.generateCode();
    const auto device = stack->deviceWithAddressString(kPairingPhone);
    pane.pairingWithOBEXTrigger(device);
    // Both messages are there as soon as the trigger returns, so connecting and disconnecting
    // happen within the call. Moving on to the next pane comes later, on the clock, which is why
    // that is waited for.
    EXPECT_TRUE(logRecorder::contains(QStringLiteral("kOBEXSuccess  it is connected!")));
    EXPECT_TRUE(logRecorder::contains(QStringLiteral("fileTransferServicesDisconnectionComplete")));
    EXPECT_TRUE(pane.pinRequested());
    EXPECT_TRUE(pane.pairingSuccessful()) << "ended with pairingComplete";
    EXPECT_TRUE(testing_support::runUntil([this] { return host.nextPane > 0; }, 10.0, 0.05));
    EXPECT_EQ(stack->pairingCount(kPairingPhone), 1);
    // One pairing and one opened link: the trigger does not connect a second time.
    EXPECT_EQ(stack->openCount(kPairingPhone), 1);
}

TEST_F(BluetoothPairing, PaneWidgetsForTheUser)
{
    pane.wizardPaneView()->resize(478, 318);
    pane.prepareForDisplay();
    pane.startProcessing();
    ASSERT_TRUE(testing_support::runUntil([this] { return pane.pairingInProgress(); }, 10.0, 0.05));
    // Runs past the half-second pause before pairing, so the pane is seen while the phone is being
    // asked.
    testing_support::runFor(0.6);
    QLabel* code = pane.codeTextField();
    EXPECT_EQ(code->text(), pane.code());
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(code->accessibleName().isEmpty());
    EXPECT_GE(code->font().pointSize(), 24);
    // The localized text has a placeholder that takes the phone's name.
    EXPECT_EQ(pane.instructionText(), pairingText("kEnterTheKey").arg(QStringLiteral("Anna's KU990")));
    EXPECT_TRUE(pane.isSpinning());
    EXPECT_TRUE(host.nextEnabled);
    platform::gui::saveGrab(pane.wizardPaneView(), QStringLiteral("pairing-code"));
    pane.stopProcessing();

    stack->setPairing(kPairingPhone, Mode::Confirmation, {}, 42);
    pane.prepareForDisplay();
    pane.startProcessing();
    ASSERT_TRUE(testing_support::runUntil([this] { return pane.isAskingForConfirmation(); }, 10.0, 0.05));
    // A passkey is shown with six digits, so 42 gets four zeros in front, as the user has to
    // compare it digit by digit with the phone.
    EXPECT_EQ(pane.codeText(), QStringLiteral("000042"));
    EXPECT_FALSE(pane.yesButton()->accessibleName().isEmpty());
    platform::gui::saveGrab(pane.wizardPaneView(), QStringLiteral("pairing-confirm"));
    // Saying No counts as a wrong key and not as a cancelled attempt, so the pane gives up with an
    // error text.
    pane.noButton()->click();
    testing_support::runUntil([this] { return pane.previous > 0; }, 30.0, 0.05);
    EXPECT_EQ(pane.errorText(), pairingText("kWrongKeyTryAgain"));
    EXPECT_FALSE(pane.isAskingForConfirmation());
    platform::gui::saveGrab(pane.wizardPaneView(), QStringLiteral("pairing-failed"));
}

TEST_F(BluetoothPairing, AnAttemptNeverStallsTheGuiThread)
{
    // Real time: the pauses of the sequence (0.5 s before pairing, 5 s
    // before judging, 0.5 s before identifying) must run on the clock, not
    // as sleeps. Each pause lies between two steps the probe can see; a
    // pause on the clock lets the probe's 10 ms timer, due long before the
    // pause ends, tick within it, while a sleep holds the thread from one
    // step to the next.
    // The pane drawn once before (fonts and styles load on first use).
    pane.prepareForDisplay();
    pane.startProcessing();
    pane.stopProcessing();
    QApplication::processEvents();
    // The counter is cleared because runAttempt() would return at once if the host had already
    // moved on.
    host.nextPane = 0;
    // Starts after the first drawing, so loading fonts and styles does not use up real time in the
    // measured part.
    testing_support::RealTimeScope realTime;
    const auto device = stack->deviceWithAddressString(kPairingPhone);
    ASSERT_NE(device, nullptr);
    int beforePairing = 0;     // in progress, the phone not yet asked
    int beforeJudging = 0;     // the phone paired, its outcome not yet judged
    int beforeIdentifying = 0; // judged a success, the model not yet asked
    // Each tick looks at which pause the pane is in, using states that change at its ends: the
    // phone's pairing count, its paired state and the list of model queries.
    testing_support::GuiGapProbe probe([&] {
        if (pane.pairingInProgress() && stack->pairingCount(kPairingPhone) == 0)
            ++beforePairing;
        if (pane.pairingInProgress() && device->isPaired())
            ++beforeJudging;
        if (pane.pairingSuccessful() && query.retries.isEmpty())
            ++beforeIdentifying;
    });
    // The three pauses add up to six seconds of real time, so the limit leaves ample room on a
    // slow machine.
    runAttempt(20.0);
    probe.stop();
    EXPECT_EQ(host.nextPane, 1);
    // Printed for information only. The longest gap depends on the machine's load, so the test
    // judges the ticks and not this figure.
    std::printf("largest GUI-thread gap during a pairing: %lld ms; ticks in the pauses: %d, %d, %d\n",
                static_cast<long long>(probe.longest()), beforePairing, beforeJudging, beforeIdentifying);
    EXPECT_GE(beforePairing, 1) << "the pause before pairing held the thread";
    // The phone's answer reaches the pane on a later pass, so one tick may
    // fall between the pairing's end and the pause: the pause shows by more.
    EXPECT_GE(beforeJudging, 2) << "the pause before judging held the thread";
    EXPECT_GE(beforeIdentifying, 1) << "the pause before identifying held the thread";
}
