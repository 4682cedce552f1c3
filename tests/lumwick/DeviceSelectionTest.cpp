// The device-selection pane with the Bluetooth expert scheduler over the
// simulated Bluetooth stack and a simulated USB phone, in virtual time.
#include "LogRecorder.h"
#include "VirtualTime.h"

#include "lumwick/BluetoothDeviceExpert.h"
#include "lumwick/BluetoothExpertScheduler.h"
#include "lumwick/DeviceSelectionController.h"
#include "lumwick/ModelQuery.h"
#include "lumwick/QVModelDatabase.h"
#include "lumwick/QVUSBExpert.h"
#include "platform/IOReturn.h"
#include "platform/UsbRegistrySimulated.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"
#include "platform/gui/TestArtifacts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Paired, with a working pairing: the one Bluetooth phone whose model the query below knows.
const QString kLG = QStringLiteral("00:1e:75:11:22:33");
// Paired as well, but set up with a stale pairing, so its check ends before the model is asked
// for.
const QString kStale = QStringLiteral("00:1e:75:44:55:66");
// Not paired, so it can get a row only through an inquiry.
const QString kFound = QStringLiteral("00:1e:75:77:88:99");
const quint32 kPhoneClass = platform::bluetooth::classOfDevice(platform::bluetooth::kMajorClassPhone, 3);

// Plays the wizard around the pane and records what the pane hands over: the last expert, how
// often one was handed, whether going on is enabled and how often it was requested.
struct SelectionHost : QVWizardCallbacks, QVWizardNextPaneSwitch {
    std::shared_ptr<DeviceExpert> expert;
    int expertsHanded = 0;
    bool nextEnabled = false;
    int nexts = 0;
    void setDevice(std::shared_ptr<void>) override { }
    std::shared_ptr<void> device() const override { return nullptr; }
    void setDeviceExpert(std::shared_ptr<DeviceExpert> e) override
    {
        expert = std::move(e);
        // Counts null experts too, so a hand-over of nothing is still a hand-over.
        ++expertsHanded;
    }
    std::shared_ptr<DeviceExpert> deviceExpert() const override { return expert; }
    // Accepts positive model numbers only: 15320 passes, while -1 fails and so does a missing
    // number, which toInt reads as 0.
    bool isValid(const QVariantMap& p) override { return p.value("Wizard.QuorvalisDeviceID").toInt() > 0; }
    void goToNextPane() override { ++nexts; }
    QImage getStatusIcon(int) override { return {}; }
    void enableChangeToNextPane(bool enable) override { nextEnabled = enable; }
};

// Knows the LG phone over Bluetooth and the USB phone over its tty.
struct Query : ModelQuery {
    // Addresses in the order they were asked, in the caller's spelling; tests parse them or ignore
    // case before comparing.
    QStringList askedBT;
    int qvIDForBTAddress(const QString& address, int) override
    {
        askedBT << address;
        // Both sides are parsed, so a different spelling of the same address still matches.
        return platform::BluetoothAddress::fromString(address) == platform::BluetoothAddress::fromString(kLG) ? 15320
                                                                                                              : -1;
    }
    // Runs while the tty is asked (the query turns the event loop meanwhile).
    std::function<void()> whileAskingUSB;
    int qvIDForUSBAddress(const QString&) override
    {
        // The exchange empties the member before the function runs, so the hook fires once even if
        // the tty is asked again while it is running.
        if (whileAskingUSB)
            std::exchange(whileAskingUSB, nullptr)();
        return 15275;
    }
    QString modelNameForQVID(int id) override
    {
        return id == 15320 ? QStringLiteral("KU990") : QStringLiteral("KE850");
    }
    QString deviceTypeForQVID(int) override { return QStringLiteral("lg"); }
};

QList<platform::SdpServiceRecord> serialPort()
{
    return {
        platform::SdpServiceRecord::make({platform::BluetoothUuid::uuid16(platform::kSerialPortUuid)}, {}, quint8(1))};
}

// Puts the pane on top of a simulated stack, a simulated USB registry and a scripted model query.
// All three are process-wide, so they are installed before the pane is made and removed after it
// is gone.
class Selection : public ::testing::Test {
protected:
    void SetUp() override
    {
        logRecorder::clear();
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        stack->addDevice(kLG, QStringLiteral("Anna's KU990"), true, serialPort());
        stack->setClassOfDevice(kLG, kPhoneClass);
        stack->addDevice(kStale, QStringLiteral("Old phone"), true, serialPort());
        stack->setClassOfDevice(kStale, kPhoneClass);
        // Makes the check of this phone fail at the pairing; the first test expects exactly one
        // removal of that pairing.
        stack->setStalePairing(kStale);
        stack->addDevice(kFound, QStringLiteral("Mia's phone"), false, {});
        stack->setClassOfDevice(kFound, kPhoneClass);
        // The name arrives later than the phone itself, so its row appears first and is renamed
        // afterwards.
        stack->setNameLearnedByInquiry(kFound);
        // An inquiry lasts 5 seconds of virtual time; the waits in the tests are counted against
        // that length.
        stack->setInquiryTiming(1.0, 5.0);
        platform::BluetoothStack::setShared(stack);

        registry = std::make_shared<platform::UsbRegistrySimulated>();
        platform::UsbDevice modem;
        modem.location = QStringLiteral("1-1");
        modem.vendorId = 0x1004;
        modem.productId = 0x6001;
        modem.vendorName = QStringLiteral("LG Electronics");
        modem.productName = QStringLiteral("LG USB Modem");
        modem.ttyPaths = {QStringLiteral("/dev/ttyACM0")};
        registry->addInterface(registry->addDevice(modem), 1, platform::UsbRegistry::kClassCdcData);
        platform::UsbRegistry::setShared(registry);
        // Points at a path with no file, so the result does not depend on a model database
        // installed on the machine. Numbers and names come from the query instead.
        QVModelDatabase::setDefaultPath(QStringLiteral("/nonexistent/quor-uncrypted.sqlite"));
        // Hands over the address of a fixture member, which is why TearDown has to take it back
        // before the fixture is destroyed.
        ModelQuery::setShared(&query);

        pane = std::make_unique<DeviceSelectionController>();
        // A failure here is fatal and keeps the test body from running with a pane that has no
        // view.
        ASSERT_TRUE(pane->initWithDefaultNib());
        pane->setMainController(&host);
        pane->wizardPaneView()->resize(478, 318);
    }
    void TearDown() override
    {
        // The pane goes first, while the stack, the registry and the query it works with are still
        // installed. If a test has already reset it, this does nothing.
        pane.reset();
        ModelQuery::setShared(nullptr);
        QVModelDatabase::setDefaultPath(QString());
        platform::UsbRegistry::setShared(nullptr);
        platform::BluetoothStack::setShared(nullptr);
    }
    void start()
    {
        // The pane is prepared before processing starts; tests go through this helper to keep that
        // order.
        pane->prepareForDisplay();
        pane->startProcessing();
    }
    QStringList rowNames() const
    {
        // Names follow the row order, with a prefix for the kind of expert. A row of another type
        // would be left out, so the tests that count rows use subviewControllers itself.
        QStringList names;
        for (const auto& expert : pane->subviewControllers()) {
            if (auto* usb = dynamic_cast<QVUSBExpert*>(expert.get()))
                names << QStringLiteral("usb:") + usb->gettingUSBName();
            else if (auto* bt = dynamic_cast<BluetoothDeviceExpert*>(expert.get()))
                names << QStringLiteral("bt:") + bt->btNameString();
        }
        return names;
    }
    std::shared_ptr<BluetoothDeviceExpert> btRow(const QString& address) const
    {
        // Null while the scheduler knows no expert for the address; tests that wait for a row
        // check for that before they use it.
        return BluetoothExpertScheduler::sharedScheduler().findDeviceExpertForAddress(address);
    }
    int rowOf(const std::shared_ptr<BluetoothDeviceExpert>& expert) const
    {
        // Gives -1 when the expert has no row.
        return int(pane->subviewControllers().indexOf(expert));
    }

    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    std::shared_ptr<platform::UsbRegistrySimulated> registry;
    SelectionHost host;
    Query query;
    std::unique_ptr<DeviceSelectionController> pane;
};

} // namespace

TEST_F(Selection, ListsUsbThenPairedThenFoundPhonesAndChecksThePairedOnes)
{
    // The USB phone and both paired phones are listed as soon as this returns; only the fourth row
    // needs virtual time, because the inquiry has to find it.
    start();
    EXPECT_EQ(
        rowNames(),
        QStringList({QStringLiteral("usb:KE850"), QStringLiteral("bt:Anna's KU990"), QStringLiteral("bt:Old phone")}));
    ASSERT_TRUE(testing_support::runUntil([&] { return pane->subviewControllers().size() == 4; }, 30.0));
    // Leaves time for the late name, and for the inquiry to meet the paired phones again, which
    // must not add rows.
    testing_support::runFor(3.0);
    EXPECT_EQ(rowNames().last(), QStringLiteral("bt:Mia's phone")) << "the found phone's late name";
    EXPECT_EQ(pane->subviewControllers().size(), 4) << "paired phones found again get no second row";

    auto lg = btRow(kLG);
    auto stale = btRow(kStale);
    EXPECT_TRUE(lg->expertFinished());
    // 15320 is the query's answer for this address. It is positive, so the host accepts the phone
    // and the row can go on.
    EXPECT_EQ(lg->properties()->deviceNumber(), 15320);
    EXPECT_EQ(lg->statusTextString(), QStringLiteral("Ready"));
    EXPECT_TRUE(stale->properties()->deviceHasStalePairing());
    EXPECT_EQ(stack->pairingRemovalCount(kStale), 1);
    // The stale phone stops at its pairing and the found phone is not paired, so the working one
    // is the only phone asked.
    EXPECT_EQ(query.askedBT.size(), 1) << "only the working pairing is asked for its model";

    pane->selectRow(rowOf(lg));
    EXPECT_TRUE(host.nextEnabled);
    EXPECT_EQ(host.expert, lg);
    pane->selectRow(0);
    EXPECT_TRUE(host.nextEnabled) << "the USB phone named over its tty";

    platform::gui::saveGrab(pane->wizardPaneView(), QStringLiteral("device-selection"));

    // Leaving hands the selected expert over once more, then nothing.
    pane->selectRow(rowOf(lg));
    // Read after the selection, because selecting a row hands its expert over too; the difference
    // of 1 then belongs to stopProcessing alone.
    const int before = host.expertsHanded;
    pane->stopProcessing();
    EXPECT_EQ(host.expert, lg);
    EXPECT_EQ(host.expertsHanded, before + 1);
    EXPECT_TRUE(pane->subviewControllers().isEmpty());
    const int inquiries = stack->inquiryCount();
    // Far longer than an inquiry and the pause after it, so a restart left pending would show in
    // the count.
    testing_support::runFor(20.0);
    EXPECT_EQ(stack->inquiryCount(), inquiries) << "no inquiry after the pane was left";
}

// Without a usable adapter the pane says why no Bluetooth phone shows, with
// the Bluetooth settings' button where an opener is installed.
TEST_F(Selection, WithoutAUsableAdapterThePaneSaysWhyNoBluetoothPhoneShows)
{
    struct Case {
        const char* what;
        bool adapter;
        bool powered;
        const char* says;   // empty: nothing to say
    };
    const Case cases[] = {
        {"no adapter", false, true, "No Bluetooth adapter"},
        {"switched off", true, false, "Bluetooth is switched off"},
        {"usable", true, true, ""},
    };
    int opened = 0;
    // Counts the clicks and reports success with the same expression. The lambda refers to a local
    // variable, so it has to be uninstalled before this test returns.
    DeviceSelectionController::setBluetoothSettingsOpener([&opened] { return ++opened > 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without an adapter the power flag stays on, which shows that the missing adapter alone
        // is enough for its message.
        stack->setHasAdapter(c.adapter);
        stack->setPowered(c.powered);
        start();
        QLabel* state = pane->bluetoothStateLabel();
        ASSERT_TRUE(state);
        // The pane is not put on screen here, so plain isVisible would be false throughout;
        // isVisibleTo tells whether the label would show along with the pane.
        EXPECT_EQ(state->isVisibleTo(pane->wizardPaneView()), *c.says != 0);
        // Compares only the expected beginning, so the label may say more after it. An empty
        // expectation matches any text, and for the usable adapter the visibility check above
        // decides.
        EXPECT_EQ(state->text().left(int(qstrlen(c.says))), QString::fromUtf8(c.says)) << state->text().toStdString();
        ASSERT_TRUE(pane->bluetoothSettingsButton());
        EXPECT_EQ(pane->bluetoothSettingsButton()->isVisibleTo(pane->wizardPaneView()), *c.says != 0);
        if (*c.says)
            pane->bluetoothSettingsButton()->click();
        // Ends this round so that the next start reads the adapter's new state.
        pane->stopProcessing();
    }
    // Two of the three cases show the button and click it.
    EXPECT_EQ(opened, 2);
    DeviceSelectionController::setBluetoothSettingsOpener({});
    // Brings back a state that showed the button before; with the opener gone it must stay hidden.
    stack->setHasAdapter(false);
    start();
    EXPECT_FALSE(pane->bluetoothSettingsButton()->isVisibleTo(pane->wizardPaneView())) << "no settings installed";
    pane->stopProcessing();
}

TEST_F(Selection, LeavingWithoutSelectionHandsNone)
{
    start();
    // Planted by hand, because the host starts with no expert: a null afterwards proves that the
    // pane really handed over nothing instead of staying silent.
    host.expert = btRow(kLG);
    pane->stopProcessing();
    EXPECT_EQ(host.expert, nullptr);
}

TEST_F(Selection, SelectedUncheckedPhoneIsCheckedFirstAndCannotGoOnBefore)
{
    const QString third = QStringLiteral("00:1e:75:aa:bb:cc");
    stack->addDevice(third, QStringLiteral("Third"), true, serialPort());
    // With the stale pairing left in place this phone would never be asked for its model, and the
    // wait for three questions below would run out.
    stack->setStalePairing(kStale, false);
    start();
    // The first paired phone is on its way; the selected third comes next.
    pane->selectRow(rowOf(btRow(third)));
    EXPECT_FALSE(host.nextEnabled);
    // Row selected, check still to come: the double click must not reach goToNextPane.
    pane->doubleAction();
    EXPECT_EQ(host.nexts, 0) << "a row whose check has not finished";
    ASSERT_TRUE(testing_support::runUntil([&] { return query.askedBT.size() == 3; }, 60.0));
    // Parsed first, so the comparison is about the order and not the spelling. The third phone is
    // expected before the stale one although it was added last, because the selection moved it
    // ahead.
    QList<platform::BluetoothAddress> order;
    for (const QString& address : std::as_const(query.askedBT))
        order << *platform::BluetoothAddress::fromString(address);
    EXPECT_EQ(order,
              QList<platform::BluetoothAddress>({*platform::BluetoothAddress::fromString(kLG),
                                                 *platform::BluetoothAddress::fromString(third),
                                                 *platform::BluetoothAddress::fromString(kStale)}));
}

TEST_F(Selection, KeyboardMovesAndReturnGoesOn)
{
    start();
    // Return goes on only from a row whose check has finished, so the phone has to be ready before
    // the keys are sent.
    ASSERT_TRUE(testing_support::runUntil([&] { return btRow(kLG)->expertFinished(); }, 30.0));
    QTableView* table = pane->subviewTableView();
    ASSERT_NE(table, nullptr);
    // Row 0 is the USB phone and the working paired phone is row 1, so one press of Down reaches
    // it.
    pane->selectRow(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(table, &down);
    EXPECT_EQ(pane->selectedDeviceExpert(), btRow(kLG));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(table, &enter);
    EXPECT_EQ(host.nexts, 1);
}

TEST_F(Selection, WithoutPairedPhonesTheInquiryStartsAtOnce)
{
    // Replaces the fixture's stack with one that has no paired phone. The pane already exists by
    // now, so the new stack is installed before start().
    stack = std::make_shared<platform::BluetoothStackSimulated>();
    stack->addDevice(kFound, QStringLiteral("Mia's phone"), false, {});
    stack->setClassOfDevice(kFound, kPhoneClass);
    platform::BluetoothStack::setShared(stack);
    start();
    // A tenth of a second leaves no room for a pause: with nothing to check, the inquiry has to
    // begin right away.
    testing_support::runFor(0.1);
    EXPECT_EQ(stack->inquiryCount(), 1);
    testing_support::runFor(2.0);
    EXPECT_EQ(rowNames().last(), QStringLiteral("bt:Mia's phone"));
}

TEST_F(Selection, InquiryEndsDecideWhenTheNextStarts)
{
    stack = std::make_shared<platform::BluetoothStackSimulated>();
    stack->setInquiryTiming(1.0, 5.0);
    platform::BluetoothStack::setShared(stack);
    // Only the first inquiry fails. Counted from the start: it fails at about 0 s, the second runs
    // from about 2 s to 7 s, and the third starts at about 7.5 s. The checks fall at 1.9, 2.1, 7.4
    // and 7.7 s, just before and just after each start.
    stack->failInquiries(platform::kIOReturnTimeout, 1);
    start();
    testing_support::runFor(0.1);
    EXPECT_TRUE(logRecorder::contains(QStringLiteral("device inquiry ended with error code 0xe00002d6")));
    testing_support::runFor(1.8);
    EXPECT_EQ(stack->inquiryCount(), 1) << "not before 2 s after an error";
    testing_support::runFor(0.2);
    EXPECT_EQ(stack->inquiryCount(), 2);
    testing_support::runFor(5.0 + 0.3);
    EXPECT_EQ(stack->inquiryCount(), 2) << "not before 0.5 s after a normal end";
    testing_support::runFor(0.3);
    EXPECT_EQ(stack->inquiryCount(), 3);

    BluetoothExpertScheduler& scheduler = BluetoothExpertScheduler::sharedScheduler();
    // Stops the third inquiry while it runs. The 10 seconds that follow exceed both the pause
    // after an error and the one after a normal end, so either restart would be seen.
    scheduler.inquiry()->stop();
    testing_support::runFor(10.0);
    EXPECT_TRUE(logRecorder::contains(QStringLiteral("Inquiry aborted")));
    EXPECT_EQ(stack->inquiryCount(), 3) << "an aborted inquiry is not started again";
}

TEST_F(Selection, BluetoothOffLeavesTheUsbRows)
{
    // Set before start(), so neither checks nor an inquiry can begin; the USB row does not depend
    // on the adapter.
    stack->setPowered(false);
    start();
    testing_support::runFor(5.0);
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("usb:KE850")}));
    EXPECT_EQ(stack->inquiryCount(), 0);
    stack->setHasAdapter(false);
    // The same pane is stopped and started again, now without an adapter, and must list the USB
    // phone once, not twice.
    pane->stopProcessing();
    start();
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("usb:KE850")}));
}

TEST_F(Selection, PairedPhoneWhoseServicesWereNeverReadJoinsTheCheckedRows)
{
    const QString fresh = QStringLiteral("00:1e:75:dd:ee:ff");
    // The last argument marks the services as not yet read. The phone is paired, but the scheduler
    // has to read them before it can join the checked rows.
    stack->addDevice(fresh, QStringLiteral("New pairing"), true, serialPort(), false);
    stack->setClassOfDevice(fresh, kPhoneClass);
    start();
    EXPECT_EQ(rowNames().filter(QStringLiteral("New pairing")).size(), 0) << "its services are being read";
    // The first btRow guards the second, since there is no expert until the services have been
    // read.
    const bool done = testing_support::runUntil([&] { return btRow(fresh) && btRow(fresh)->expertFinished(); }, 30.0);
    ASSERT_TRUE(done) << rowNames().join(u',').toStdString() << " sdp " << stack->sdpQueryCount(fresh) << " asked "
                      << query.askedBT.join(u',').toStdString();
    EXPECT_TRUE(BluetoothExpertScheduler::sharedScheduler().pairedDeviceExperts().contains(btRow(fresh)));
    // One reading serves both the listing and the check that follows.
    EXPECT_EQ(stack->sdpQueryCount(fresh), 1);
    // Of the addresses used here only this one contains DD, so the filter picks out the questions
    // about it.
    EXPECT_TRUE(query.askedBT.filter(QStringLiteral("DD"), Qt::CaseInsensitive).size() == 1) << "it was checked";
    testing_support::runFor(10.0);
    EXPECT_EQ(rowNames().filter(QStringLiteral("New pairing")).size(), 1) << "the inquiry adds no second row";
}

TEST_F(Selection, APaneThatGoesAwayMidCheckTakesItsExpertsAlong)
{
    start();
    // Stops in the middle of a check: the model has been asked for, but the row still shows its
    // progress indicator.
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return btRow(kLG) && btRow(kLG)->progressIndicator() && !query.askedBT.isEmpty(); }, 30.0, 0.05));
    // A weak pointer, because a shared one would itself keep the expert alive and the test could
    // never see it expire.
    std::weak_ptr<BluetoothDeviceExpert> lg = btRow(kLG);
    pane.reset();
    EXPECT_TRUE(lg.expired());
    // The scheduler is shared and outlives the pane, so it must not keep the pane's experts in its
    // own lists.
    EXPECT_TRUE(BluetoothExpertScheduler::sharedScheduler().invalidExperts().isEmpty());
    testing_support::runFor(30.0); // nothing left to fire at the pane gone
}

// The link a check opened is the search's: leaving the pane while the check
// has it up closes it.
TEST_F(Selection, LeavingThePaneMidCheckClosesTheLinkTheCheckOpened)
{
    // Held by the test, so the link can still be looked at after the rows are gone.
    const std::shared_ptr<platform::BluetoothDevice> device = stack->deviceWithAddressString(kLG);
    start();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isConnected(); }, 30.0, 0.05));
    // Makes sure that the link belongs to the check; otherwise the closing below would prove
    // nothing.
    ASSERT_TRUE(btRow(kLG)->holdsLink());
    pane->stopProcessing();
    EXPECT_FALSE(device->isConnected());
}

// Once its check has ended the search holds no link: a link a phone window
// opened since is the window's. Neither the pane's end nor the pane going
// away (with the window it belongs to, at the latest when the program
// quits) closes it or waits for anything.
TEST_F(Selection, ALinkOpenedAfterTheChecksStaysUpWhenTheSearchEnds)
{
    const std::shared_ptr<platform::BluetoothDevice> device = stack->deviceWithAddressString(kLG);
    start();
    ASSERT_TRUE(testing_support::runUntil([&] { return btRow(kLG) && btRow(kLG)->expertFinished(); }, 30.0));
    // Confirms a clean starting point: the link opened in the loop is then certainly not the
    // check's.
    EXPECT_FALSE(device->isConnected()) << "the check closed its own link";
    EXPECT_FALSE(btRow(kLG)->holdsLink());

    for (const bool leaveFirst : {true, false}) {
        SCOPED_TRACE(leaveFirst ? "the pane is left" : "the pane goes away");
        // Stands in for a phone window. In the second round the link from the first is still up
        // and the pane has already been left, so the reset acts on a stopped pane.
        ASSERT_EQ(device->openConnection(), 0);
        const double before = platform::Clock::instance().now();
        if (leaveFirst)
            pane->stopProcessing();
        else
            pane.reset();
        EXPECT_TRUE(device->isConnected());
        // The clock is virtual and moves only when something waits, so an exact comparison is
        // enough to show that stopping did not wait.
        EXPECT_EQ(platform::Clock::instance().now(), before) << "the stop ran no wait";
    }
}

// The pane is left while the USB phone is asked over its tty: once the tty
// answers, no paired phone is checked and no inquiry starts.
TEST_F(Selection, LeavingWhileAUsbPhoneIsIdentifiedStartsNothingAfterwards)
{
    // Runs inside the model query for the tty, so the pane is stopped before the answer that would
    // start the Bluetooth work has come back.
    query.whileAskingUSB = [&] { pane->stopProcessing(); };
    start();
    // Long enough for a check or an inquiry to have begun if the late answer had set one going.
    testing_support::runFor(30.0);
    EXPECT_EQ(stack->inquiryCount(), 0);
    EXPECT_TRUE(query.askedBT.isEmpty());
    // The answer must not bring back the USB row either.
    EXPECT_TRUE(pane->subviewControllers().isEmpty());
}
