// The Bluetooth expert's check against the simulated Bluetooth layer, in
// virtual time: its progress, its five outcomes with their status texts and
// images, the stale pairing, and the finished notification.
#include "LogRecorder.h"
#include "ShownText.h"
#include "VirtualTime.h"
#include "WizardTestHosts.h"

#include "lumwick/AKPaneController.h"
#include "lumwick/BluetoothDeviceExpert.h"
#include "lumwick/DeviceExpertPane.h"
#include "lumwick/LumwickLog.h"
#include "lumwick/ModelQuery.h"
#include "lumwick/PieProgressIndicator.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/bluetooth/BluetoothStackSimulated.h"
#include "platform/gui/TestArtifacts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kPaired = QStringLiteral("00:1e:75:11:22:33");
const QString kUnpaired = QStringLiteral("00:1e:75:44:55:66");
const QString kAway = QStringLiteral("00:1e:75:77:88:99");

// Stands for the device-selection pane: gives rows, records what the experts
// tell it.
struct SelectionPane : AKPaneController, DeviceExpertPane {
    // Answers enableWindowsMobile(). With it set, a phone whose model comes back as -1 is not
    // marked unknown: its querying text and its pie image stay as they are.
    bool windowsMobile = false;
    int validations = 0;
    // Keeps shared ownership, so an expert handed over here lives on after the test drops its own
    // pointer.
    QList<std::shared_ptr<DeviceExpert>> invalid;
    void validateButtons() override { ++validations; }
    bool enableWindowsMobile() const override { return windowsMobile; }
    void addInvalidExpert(std::shared_ptr<DeviceExpert> expert) override { invalid.append(expert); }
};

// Answers a fixed model; may do something while "the phone is asked".
struct StubQuery : ModelQuery {
    // The model each query returns. -1 means the phone could not be identified, and 412 is the one
    // number this stub has a name for.
    int model = 412;
    int asked = 0;
    // Runs inside the query, before the model is returned, so a test can let something happen at
    // exactly that point of a check.
    std::function<void()> whileAsking;
    int qvIDForBTAddress(const QString&, int retries) override
    {
        ++asked;
        // The expert's check must ask with one retry. Any other count fails the test here rather
        // than in its own body.
        EXPECT_EQ(retries, 1);
        if (whileAsking)
            whileAsking();
        return model;
    }
    QString modelNameForQVID(int id) override { return id == 412 ? QStringLiteral("KG800") : QString(); }
    int qvIDForUSBAddress(const QString&) override { return -1; }
    QString deviceTypeForQVID(int) override { return {}; }
};

// Records the progress it is given and when the check reached 100.
class RecordingExpert : public BluetoothDeviceExpert {
public:
    using BluetoothDeviceExpert::BluetoothDeviceExpert;
    // Notes the value before passing it on, so the list holds the steps in the order the check
    // made them. The virtual time at 100 is kept as the base for measuring the delay of the
    // finished notification.
    void setProgress(double value) override
    {
        progress.append(value);
        if (value == 100)
            endedAt = platform::Clock::instance().now();
        BluetoothDeviceExpert::setProgress(value);
    }
    QList<double> progress;
    // Stays -1 until a check has reached 100.
    double endedAt = -1;
};

// The pie's image for a status kind, as the expert's own pie would hold it.
QImage haltedImageOf(BluetoothDeviceExpert& expert, int kind)
{
    // The icon goes through a second pie of the same size instead of being compared directly, so
    // whatever the pie does to an image on setting it applies to both sides of the comparison.
    QVProgressPie pie;
    pie.resize(expert.progressIndicator()->size());
    pie.setHaltedImage(expert.getStatusIcon(kind));
    return pie.haltedImage();
}

class BluetoothExpert : public ::testing::Test {
protected:
    void SetUp() override
    {
        logRecorder::clear();
        // Only kPaired and kUnpaired are registered. kAway stays unknown to the stack, which is
        // what makes a check of it end as not reachable.
        stack = std::make_shared<platform::BluetoothStackSimulated>();
        stack->addDevice(kPaired, QStringLiteral("Anna's KG800"), true, {});
        stack->addDevice(kUnpaired, QString(), false, {});
        platform::BluetoothStack::setShared(stack);
        ModelQuery::setShared(&query);
        // The pane needs its host before a test calls expertForAddress(), which returns null for a
        // controller without one.
        pane.setMainController(&host);
        token = platform::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(BluetoothDeviceExpert::kExpertFinishedNotification), nullptr,
            [this](const platform::Notification& n) {
                // Sender and virtual time are both kept, so a test can tell who posted the
                // notification and how long after the outcome it came.
                finished.append({n.sender, platform::Clock::instance().now()});
            });
    }
    void TearDown() override
    {
        // The observer's lambda captures this fixture, and the shared query is one of its members.
        // Both must be unhooked before the fixture is destroyed, or a later post or query would
        // reach freed memory.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        ModelQuery::setShared(nullptr);
        platform::BluetoothStack::setShared(nullptr);
    }

    std::shared_ptr<RecordingExpert> expertFor(const QString& address)
    {
        return std::make_shared<RecordingExpert>(stack->deviceWithAddressString(address), &pane);
    }
    // Runs a check to its end and past the finished notification.
    void check(RecordingExpert& expert)
    {
        // Drops steps recorded before the check. The list of notifications is not cleared here: a
        // test that checks a second time must empty it first, or the wait below ends at once.
        expert.progress.clear();
        expert.checkTTY();
        testing_support::runUntil([&] { return !finished.isEmpty(); }, 30.0, 0.05);
        // The extra second gives a wrongly repeated notification time to arrive, so a count of one
        // afterwards really means once.
        testing_support::runFor(1.0);
    }

    struct Finished {
        const void* sender;
        double at;
    };
    std::shared_ptr<platform::BluetoothStackSimulated> stack;
    wizardtest::Host host;
    SelectionPane pane;
    StubQuery query;
    QList<Finished> finished;
    platform::NotificationCenter::Token token = 0;
};

TEST_F(BluetoothExpert, MadeFromADeviceItShowsNameAndPairingAndKnowsOnlyTheAddress)
{
    auto paired = expertFor(kPaired);
    ASSERT_NE(paired->view(), nullptr);
    EXPECT_EQ(paired->btNameString(), QStringLiteral("Anna's KG800"));
    EXPECT_EQ(paired->statusTextString(), lumwick::localized(QStringLiteral("kIsConnected")));
    EXPECT_EQ(paired->getPropertiesDictionary(),
              (QVariantMap{{"Wizard.BluetoothAddress", paired->device()->addressString()},
                           {"Wizard.QuorvalisDeviceID", 0}}));
    EXPECT_TRUE(paired->isBluetoothExpert());
    EXPECT_FALSE(paired->isUSBExpert());
    EXPECT_TRUE(paired->isReady());
    EXPECT_TRUE(paired->isReachable());
    EXPECT_TRUE(paired->progressIndicator()->isHalted());
    // Before any check the pie is halted on the empty icon, not running and not without an image.
    EXPECT_EQ(paired->progressIndicator()->haltedImage(), haltedImageOf(*paired, DeviceExpert::kIconEmpty));
    // Nothing learned beyond the address: it needs pairing.
    EXPECT_TRUE(paired->doesNeedPairing());

    // A phone without a name shows its address.
    auto nameless = expertFor(kUnpaired);
    EXPECT_EQ(nameless->btNameString(), nameless->device()->addressString());
    EXPECT_EQ(nameless->statusTextString(), lumwick::localized(QStringLiteral("kNotConnected")));

    // The factories want a controller with a host; a bare init is refused.
    AKPaneController hostless;
    // No controller and a controller without a host are both refused with null; the pane, which
    // got its host in SetUp, is accepted.
    EXPECT_EQ(BluetoothDeviceExpert::expertForAddress(kPaired, nullptr), nullptr);
    EXPECT_EQ(BluetoothDeviceExpert::expertForAddress(kPaired, &hostless), nullptr);
    EXPECT_NE(BluetoothDeviceExpert::expertForAddress(kPaired, &pane), nullptr);
    EXPECT_EQ(BluetoothDeviceExpert::init(), nullptr);
    EXPECT_TRUE(logRecorder::contains("init not allowed on BluetoothDeviceExpert, use initWithDevice..."));
    // Forty characters cover the fixed lead and one letter of what follows, so the check does not
    // depend on the property values.
    EXPECT_EQ(paired->description().left(40), QStringLiteral("BluetoothDeviceExpert with properties: D"));
}

TEST_F(BluetoothExpert, APhonesNameIsShownAsItIs)
{
    const QStringList names = testing_support::markupTexts();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        // The index fills the last digit: 3 gives an address ending in 93. This works for at most
        // ten names, since an index of 10 would make the last part three digits long.
        const QString address = QStringLiteral("00:1e:75:77:88:9%1").arg(i);
        stack->addDevice(address, name, false, {});
        auto expert = expertFor(address);
        ASSERT_NE(expert->view(), nullptr);
        // Compares what the label shows, not the string it was given, so a name that looks like
        // markup fails here if the label interprets it.
        EXPECT_EQ(testing_support::shownText(expert->view()->findChild<QLabel*>(QStringLiteral("BTName"))), name);
    }
}

TEST_F(BluetoothExpert, EachOutcomeWithItsProgressStatusAndImage)
{
    // The steps of a check that gets as far as the model query. A phone out of reach goes from 10
    // straight to 90, and a stale pairing leaves at 30 and passes through 80 instead of 50 and 70.
    const QList<double> full{0, 10, 30, 50, 70, 90, 100};
    // An unidentified phone and one the host refuses end alike, with kUnknown and the stop icon,
    // though both were reached. The Windows Mobile row has the same model of -1 as the
    // unidentified one; only the pane's setting makes the difference.
    const struct {
        const char* name;
        QString address;
        bool stale;
        int model;
        bool hostAccepts;
        bool windowsMobile;
        QList<double> progress;
        const char* statusKey;   // null: the querying text stays
        int icon;                // -1: the halted image the pie had
        bool reachable;
    } cases[] = {
        {"ready", kPaired, false, 412, true, false, full, "kReady", DeviceExpert::kIconOk, true},
        {"unidentified", kPaired, false, -1, true, false, full, "kUnknown", DeviceExpert::kIconStop, true},
        {"refused by the host", kPaired, false, 412, false, false, full, "kUnknown", DeviceExpert::kIconStop, true},
        {"out of reach", kAway, false, 412, true, false, {0, 10, 90, 100}, "kNotReachable",
         DeviceExpert::kIconStop, false},
        {"stale pairing", kPaired, true, 412, true, false, {0, 10, 30, 80, 90, 100}, "kHasStalePairing",
         DeviceExpert::kIconAttention, true},
        {"Windows Mobile", kPaired, false, -1, true, true, full, nullptr, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered as paired again in each round, because the check of a stale pairing removes
        // the pairing and the row after it needs a paired phone.
        stack->addDevice(kPaired, QStringLiteral("Anna's KG800"), true, {});
        stack->setStalePairing(kPaired, c.stale);
        query.model = c.model;
        // Copied so that the lambda holds its own value: the host is a fixture member and keeps
        // the lambda after the loop's row is gone.
        const bool accepts = c.hostAccepts;
        host.accept = [accepts](const QVariantMap&) { return accepts; };
        pane.windowsMobile = c.windowsMobile;
        // The pane and the notification list are shared by all rounds, so their records start
        // empty each time. A notification left from the last round would also end the wait in
        // check() early.
        pane.validations = 0;
        pane.invalid.clear();
        finished.clear();
        auto expert = expertFor(c.address);
        // Taken before the check, for the row that expects the image to stay unchanged.
        const QImage before = expert->progressIndicator()->haltedImage();
        expert->setDeviceProperties({{"Wizard.BluetoothAddress", c.address}});

        check(*expert);
        EXPECT_EQ(expert->progress, c.progress);
        EXPECT_EQ(expert->statusTextString(),
                  c.statusKey ? lumwick::localized(QString::fromLatin1(c.statusKey))
                              : lumwick::localized(QStringLiteral("kQueryingDevice")));
        EXPECT_TRUE(expert->progressIndicator()->isHalted());
        EXPECT_EQ(expert->progressIndicator()->haltedImage(),
                  c.icon < 0 ? before : haltedImageOf(*expert, c.icon));
        EXPECT_EQ(expert->isReachable(), c.reachable);
        EXPECT_TRUE(expert->expertFinished());
        EXPECT_EQ(pane.validations, 1);
        // Whatever link the check opened must be closed again by its end. The device is tested
        // first because an expert may have none.
        EXPECT_FALSE(expert->device() && expert->device()->isConnected());
        // Once, half a second after the outcome, from the expert.
        ASSERT_EQ(finished.size(), 1);
        // The sender is an untyped pointer, so the cast matters: it compares with the address of
        // the DeviceExpert base, which need not be that of the whole object.
        EXPECT_EQ(finished[0].sender, static_cast<const DeviceExpert*>(expert.get()));
        // Virtual time makes the delay exact, so the tolerance only has to cover floating-point
        // rounding.
        EXPECT_NEAR(finished[0].at - expert->endedAt, 0.5, 1e-6);
        // For the row without a key this builds a null string, which does not equal kReady, so the
        // block is skipped.
        if (QString(c.statusKey) == QLatin1String("kReady")) {
            EXPECT_EQ(expert->properties()->deviceNumber(), 412);
            EXPECT_EQ(expert->properties()->btModelName(), QStringLiteral("KG800"));
            EXPECT_EQ(expert->properties()->btUserName(), QStringLiteral("Anna's KG800"));
        }
    }
}

TEST_F(BluetoothExpert, AStalePairingIsRemovedAndTheExpertGoesToTheInvalidList)
{
    stack->setStalePairing(kPaired);
    auto expert = expertFor(kPaired);
    EXPECT_FALSE(expert->expertFinished());   // paired, not yet checked
    check(*expert);
    EXPECT_EQ(stack->pairingRemovalCount(kPaired), 1);
    EXPECT_FALSE(expert->device()->isPaired());
    ASSERT_EQ(pane.invalid.size(), 1);
    EXPECT_EQ(pane.invalid[0].get(), expert.get());
    EXPECT_TRUE(expert->properties()->deviceHasStalePairing());
    // The check leaves before the model query when the pairing is stale, so the phone is never
    // asked.
    EXPECT_EQ(query.asked, 0);
    // Stale now: it needs pairing again, however much is known.
    EXPECT_TRUE(expert->doesNeedPairing());
}

TEST_F(BluetoothExpert, TheContinuationReadsTheLaterOfTwoCompletions)
{
    // A second completion before the continuation runs: its status counts,
    // and the check goes on once.
    auto expert = expertFor(kPaired);
    expert->checkTTY();
    // Called before the clock has run, so the status of a page time-out is in place when the
    // continuation reads it.
    expert->connectionComplete(platform::bluetooth::kPageTimeout);
    testing_support::runFor(5.0);   // the link the first open made is closed with waits
    // One pass through the unreachable path. Had each completion started a continuation of its
    // own, 90 and 100 would be here twice.
    EXPECT_EQ(expert->progress, (QList<double>{0, 10, 90, 100}));
    EXPECT_FALSE(expert->isReachable());
    EXPECT_EQ(finished.size(), 1);

    // One while the phone is asked for its model: the link broke meanwhile.
    finished.clear();
    auto second = expertFor(kPaired);
    // The completion arrives after the connection was already judged good, at the step between 50
    // and 70.
    query.whileAsking = [&] { second->connectionComplete(platform::bluetooth::kPageTimeout); };
    check(*second);
    EXPECT_EQ(second->statusTextString(), lumwick::localized(QStringLiteral("kHasStalePairing")));
    // The check goes on to 70, then finds the changed status and turns into the stale path through
    // 80. The model of 412 that the query returned does not make it ready.
    EXPECT_EQ(second->progress, (QList<double>{0, 10, 30, 50, 70, 80, 90, 100}));
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(BluetoothExpert, WithoutADeviceTheCheckEndsNotReachable)
{
    auto expert = std::make_shared<RecordingExpert>(&pane);
    EXPECT_TRUE(expert->getPropertiesDictionary().value("Wizard.BluetoothAddress").isNull());
    EXPECT_TRUE(expert->expertFinished());   // nothing paired to check
    check(*expert);
    // The step to 10 is missing because there is no device to open a connection to.
    EXPECT_EQ(expert->progress, (QList<double>{0, 90, 100}));
    EXPECT_EQ(expert->statusTextString(), lumwick::localized(QStringLiteral("kNotReachable")));
    EXPECT_FALSE(expert->isReachable());
    EXPECT_EQ(finished.size(), 1);

    // An expert gone before its notification is due posts nothing.
    finished.clear();
    auto gone = expertFor(kAway);
    gone->checkTTY();
    gone.reset();
    // Longer than the half second between outcome and notification, so a post that outlived the
    // expert would show up.
    testing_support::runFor(1.0);
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(BluetoothExpert, ProgressReleasesTheHaltAndAnimationTogglesIt)
{
    auto expert = expertFor(kPaired);
    expert->setProgress(30);
    EXPECT_FALSE(expert->progressIndicator()->isHalted());
    EXPECT_EQ(expert->progressIndicator()->doubleValue(), 30);
    // Animating and halted go together here: the first toggle halts the pie again, and the second
    // releases it and sets it to 10, so the 30 from before is not restored.
    expert->toggleAnimation();
    EXPECT_TRUE(expert->isAnimating());
    EXPECT_TRUE(expert->progressIndicator()->isHalted());
    expert->toggleAnimation();
    EXPECT_FALSE(expert->progressIndicator()->isHalted());
    EXPECT_EQ(expert->progressIndicator()->doubleValue(), 10);
}

TEST_F(BluetoothExpert, RowsWithEachStatusImage)
{
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    // Holds the experts while their views sit in the list, so the rows are still alive when the
    // picture is taken.
    std::vector<std::shared_ptr<RecordingExpert>> rows;
    const struct {
        int kind;
        const char* status;
    } shown[] = {{DeviceExpert::kIconEmpty, "kIsConnected"},
                 {DeviceExpert::kIconOk, "kReady"},
                 {DeviceExpert::kIconStop, "kNotReachable"},
                 {DeviceExpert::kIconAttention, "kHasStalePairing"}};
    for (const auto& s : shown) {
        auto expert = expertFor(kPaired);
        layout->addWidget(expert->view());
        expert->setStatusTextString(QString::fromLatin1(s.status));
        expert->haltProgressWithStatus(s.kind);
        rows.push_back(expert);
    }
    auto checking = expertFor(kUnpaired);
    layout->addWidget(checking->view());
    checking->setStatusTextString(QStringLiteral("kQueryingDevice"));
    checking->setProgress(50);
    rows.push_back(checking);
    list.resize(420, 220);
    EXPECT_FALSE(platform::gui::saveGrab(&list, QStringLiteral("lumwick-bluetooth-expert-rows")).isEmpty());
    // A halted pie must have an image to show. The running row passes whether or not it has one.
    for (const auto& row : rows)
        EXPECT_FALSE(row->progressIndicator()->haltedImage().isNull() && row->progressIndicator()->isHalted());
    // The rows go before the list that holds them.
    rows.clear();
}

} // namespace
