// The connect hand-over: from a click on a phone in the matrix to its open
// device window, the application controller's connections and look-ups, and
// the phone object's open.
#include "ConnectTestSupport.h"
#include "SimulatedUsbPhone.h"
#include "TarnexTestSupport.h"
#include "WarningCatcher.h"

#include "app/ConnectingFeedbackController.h"
#include "app/AppController.h"
#include "app/DZDocumentController.h"
#include "app/DocumentServices.h"
#include "app/MatrixDeviceSelectionController.h"
#include "app/MobileDeviceDocument.h"
#include "app/ProgramDeviceMakers.h"
#include "app/SimulatedUsb.h"
#include "app/TarnexDeviceMatrix.h"
#include "app/TarnexKeys.h"
#include "app/TarnexMainView.h"

#include "DeviceDBTestSupport.h"
#include "VirtualTime.h"
#include "device/DeviceList.h"
#include "device/QVSyncDeviceDescription.h"
#include "device/qvDeviceDB.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "foundation/NamedLog.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "jobs/QVActionPipe.h"
#include "jobs/JobCodes.h"
#include "platform/Clock.h"
#include "links/FileTransferConnection.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SyncChange.h"
#include "platform/UserDefaults.h"
#include "platform/gui/TestArtifacts.h"
#include "sync/SyncEngineHandler.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/SyncEngineNames.h"
#include "usbdevice/DZDeviceProperties.h"
#include "widgets/BasisOverlayView.h"
#include "widgets/PhoneButtonOnBlackCell.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

namespace app_tests {
namespace {

using testing_support::runFor;

// The simulated LG phone behind the simulated USB registry, known in the
// device list, with the main window, the application controller and the
// document controller as the program has them.
struct ConnectFixture {
    // With a volume folder the phone is a storage phone mounted there instead.
    explicit ConnectFixture(const QString& storageVolume = QString()) : volume(storageVolume)
    {
        if (volume.isEmpty())
            EXPECT_TRUE(usb.attachAnother("lg", QStringLiteral("35412301")));
        else
            usb.attachStorage(volume, QStringLiteral("0123456789"));
        qvDeviceDB::setDefaultDatabasePath(buildTestDeviceDB(QStringLiteral("connect"), QLatin1String(kConnectModelRows)));
        qvDeviceDB::releaseSharedDeviceDB();
        f = std::make_unique<TarnexFixture>(QVariantList{phone()}, false, true);
        // The program's list holds this phone alone, whatever a test before
        // in this process left in it.
        DeviceList& shared = DeviceList::sharedDeviceList();
        while (shared.count() > 0)
            shared.deleteDevice(0);
        shared.writeDevice(std::make_shared<QVariantMap>(phone()));
        f->app.controller->awakeFromNib();
        documents = std::make_unique<DZDocumentController>(f->app.controller.get());
        f->start();
        f->tarnex->switchToNamedPane(key(tarnexkeys::kSelectKnownDevice), 1);
        runFor(0.5);
        pane = dynamic_cast<MatrixDeviceSelectionController*>(f->current());
    }
    ~ConnectFixture()
    {
        documents.reset();
        runFor(0.1);
        f.reset();
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
    QVariantMap phone() const
    {
        QVariantMap entry = phoneEntry(volume.isEmpty() ? QStringLiteral("35412301") : QStringLiteral("0123456789"),
                                       QStringLiteral("KU990"));
        entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15321"));
        entry.insert(QStringLiteral("Common.SyncMode"), 1);
        if (volume.isEmpty())
            entry.insert(QStringLiteral("USB.PortName"), usb.sim->slavePath());
        else
            entry.insert(QStringLiteral("Common.LastConnectionType"), QStringLiteral("USB-MassStorage"));
        entry.insert(QStringLiteral("USB.VendorID"), 0x1004);
        entry.insert(QStringLiteral("USB.ProductID"), 0x6000);
        return entry;
    }
    int deviceLines() const
    {
        QFile file(QVPathForLogFile(QStringLiteral("Conn.log")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(file.readAll()).count(QStringLiteral("++++ [MFDevice initWithDictAndType] called")));
    }
    void clickPhone(bool twice = false)
    {
        PhoneButtonOnBlackCell* cell = pane->matrix()->cellAt(0);
        ASSERT_NE(cell, nullptr);
        if (twice)
            QTest::mouseDClick(cell, Qt::LeftButton);
        else
            QTest::mouseClick(cell, Qt::LeftButton);
    }

    QString volume;
    SimulatedUsbPhone usb;
    std::unique_ptr<TarnexFixture> f;
    std::unique_ptr<DZDocumentController> documents;
    MatrixDeviceSelectionController* pane = nullptr;
};

// Answers the phone object's open-failure alert with Back once it shows.
void answerOpenFailureWithBack(int* asked)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, asked] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || box->objectName() != QLatin1String("openFailedAlert") || !box->isVisible())
                continue;
            ++*asked;
            EXPECT_EQ(box->text(), QStringLiteral("The phone could not be opened. Check that it is switched on and "
                                                  "connected, then try again."));
            box->findChild<QPushButton*>(QStringLiteral("openFailedPrevious"))->click();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

TEST(ConnectHandOver, AClickOnTheSimulatedPhoneOpensOneWindowThatItsDocumentOwns)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    ASSERT_EQ(c.pane->matrix()->numberOfCells(), 1);
    EXPECT_FALSE(c.f->tarnex->messageTextField()->isHidden());
    EXPECT_EQ(c.f->tarnex->messageScroll()->y(), TarnexController::kMessageShownY) << "the status line is seen";
    const int before = c.deviceLines();

    // A double-click: its first click connects, the rest finds the list gone.
    c.clickPhone(false);
    c.clickPhone(true);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    runFor(0.3);
    EXPECT_FALSE(c.f->tarnex->messageTextField()->text().startsWith(QStringLiteral("Connecting")))
        << "no \"connecting\" left behind";
    EXPECT_EQ(c.f->tarnex->messageTextField()->text(), QStringLiteral("Sync now, or change the sync settings."))
        << "the contacts pane's line";
    EXPECT_EQ(c.deviceLines() - before, 1) << "exactly one phone was made";
    ASSERT_EQ(c.documents->documents().size(), 1u);
    MobileDeviceDocument* document = c.documents->documents().front();
    const std::shared_ptr<MirrovanceDevice> phone = c.f->tarnex->phoneObject();
    ASSERT_TRUE(phone && phone->mfDevice());
    EXPECT_EQ(document->mfDevice(), phone->mfDevice()) << "the document owns the phone";
    EXPECT_EQ(phone->mfDevice()->document(), document);
    DeviceWindowController* window = document->getDeviceWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(c.f->tarnex->getDeviceWindowController(), window);
    EXPECT_EQ(window->getMFDevice(), phone->mfDevice().get());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("KU990[*]"));
    EXPECT_EQ(window->window()->findChild<QLabel*>(QStringLiteral("summaryConnection"))->text(),
              QStringLiteral("Connected over USB"));
    EXPECT_EQ(c.f->title(), QStringLiteral("Marvesto LG")) << "the contacts pane's title";
    ASSERT_NE(c.f->window->findChild<TarnexMainView*>(), nullptr);
    EXPECT_EQ(c.f->window->findChild<TarnexMainView*>()->title(), QStringLiteral("Marvesto LG")) << "also painted";
    EXPECT_FALSE(platform::gui::saveGrab(window->window(), QStringLiteral("app-connect-device-window")).isEmpty());
    EXPECT_FALSE(platform::gui::saveGrab(c.f->window.get(), QStringLiteral("app-connect-contacts")).isEmpty());

    // Back to the phone list: the window stays, and a click on the phone
    // brings that window back instead of opening the phone again.
    c.f->tarnex->disconnectDevice();
    runFor(1.0);
    ASSERT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    EXPECT_FALSE(c.f->tarnex->messageTextField()->text().startsWith(QStringLiteral("Connecting")));
    EXPECT_EQ(phone->mfDevice(), nullptr) << "the phone object let go of its hold";
    ASSERT_EQ(c.documents->documents().size(), 1u) << "the document stays open";
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    EXPECT_EQ(c.deviceLines() - before, 1) << "no second phone on the same port";
    EXPECT_EQ(c.documents->documents().size(), 1u);
    EXPECT_EQ(phone->document(), document);

    // Ctrl+W on the phone's window closes that window and its document, and
    // only that: the main window's Close Window is the main window's.
    window->window()->activateWindow();
    QTest::keyClick(window->window(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(testing_support::runUntil([&] { return c.documents->documents().empty(); }, 5.0, 0.05));
    EXPECT_FALSE(c.f->app.controller->isTerminating());
}

// Ctrl+Q with an idle phone open: nothing runs, so nothing is waited for;
// the phone's document ends (its archive stored, its port closed) and the
// program exits. The figures are printed; the bound is a real stall's.
TEST(ConnectHandOver, AQuitWithAnIdlePhoneOpenWaitsForNothing)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    ASSERT_EQ(c.documents->documents().size(), 1u);
    // The phone's first jobs (listing, battery) end before the quit.
    DeviceWindowController* window = c.documents->documents().front()->getDeviceWindowController();
    ASSERT_TRUE(testing_support::runUntil([&] { return !window->hasNotFinishedBackup(); }, 60.0, 0.05));
    AppController& controller = *c.f->app.controller;
    controller.setServices(std::make_unique<DocumentServices>(*c.documents));
    QElapsedTimer clock;
    qint64 exitedAt = -1;
    controller.setExitHandler([&](int) { exitedAt = clock.elapsed(); });
    clock.start();
    controller.requestQuit();
    ASSERT_TRUE(testing_support::runUntil([&] { return exitedAt >= 0; }, 30.0, 0.02));
    EXPECT_EQ(controller.quitDialog(), nullptr) << "an idle phone asks nothing";
    // What the program does after its loop: the documents go.
    c.documents->removeAllDocuments();
    const qint64 ended = clock.elapsed();
    std::printf("[ figures ] quit with an idle phone open: loop left after %lld ms, documents ended after %lld ms\n",
                static_cast<long long>(exitedAt), static_cast<long long>(ended));
    EXPECT_LT(ended, 20000) << "the quit stood still";
}

// A job that has started and ends only when its transport gives up.
class StuckJob : public QVAction {
public:
    explicit StuckJob(QString type) : type_(std::move(type))
    {
        giveUp_.setCallback([this] { endAction(jobcodes::kTimedOut); });
    }
    QString actionType() const override { return type_; }
    QString description() const override { return QStringLiteral("stuck job"); }
    int startAction() override
    {
        giveUp_.start(30.0);
        return 0;
    }

private:
    QString type_;
    platform::Timer giveUp_;
};

// Ctrl+Q while a phone's job runs waits for it; Quit Now ends the wait and
// the program within a second, even when the job cannot stop sooner.
TEST(ConnectHandOver, QuitNowEndsTheWaitForAPhonesJobsAtOnce)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    ASSERT_EQ(c.documents->documents().size(), 1u);
    DeviceWindowController* window = c.documents->documents().front()->getDeviceWindowController();
    ASSERT_TRUE(testing_support::runUntil([&] { return !window->hasNotFinishedBackup(); }, 60.0, 0.05));
    // A job on a phone that stopped answering: a cancel is seen only when
    // its transport gives up, half a minute later.
    MobileDeviceDocument* document = c.documents->documents().front();
    QVActionMachine* machine = document->mfDevice()->actionMachine();
    ASSERT_NE(machine, nullptr);
    ASSERT_FALSE(machine->actionPipes().isEmpty());
    auto stuck = std::make_shared<StuckJob>(machine->actionPipes().first()->actionTypes().first());
    ASSERT_TRUE(machine->addAction(stuck));
    ASSERT_TRUE(testing_support::runUntil([&] { return stuck->isRunning(); }, 10.0, 0.02));
    ASSERT_TRUE(window->hasNotFinishedBackup());
    AppController& controller = *c.f->app.controller;
    controller.setServices(std::make_unique<DocumentServices>(*c.documents));
    QElapsedTimer clock;
    qint64 exitedAt = -1;
    std::optional<bool> stuckEndedAtExit;
    controller.setExitHandler([&](int) {
        exitedAt = clock.elapsed();
        stuckEndedAtExit = stuck->hasEnded();
    });
    controller.requestQuit();
    ASSERT_TRUE(testing_support::runUntil([&] { return controller.quitDialog() != nullptr || exitedAt >= 0; }, 10.0, 0.02));
    ASSERT_NE(controller.quitDialog(), nullptr);
    EXPECT_EQ(controller.quitDialog()->findChild<QLabel*>(QStringLiteral("quitWaitText"))->text(),
              AppController::quitWaitText(AppControllerServices::PhoneWork::Jobs));
    clock.start();
    controller.quitDialog()->findChild<QPushButton*>(QStringLiteral("quitNow"))->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return exitedAt >= 0; }, 60.0, 0.02));
    c.documents->removeAllDocuments();
    const qint64 ended = clock.elapsed();
    std::printf("[ figures ] Quit Now with a phone's job stuck: loop left after %lld ms, documents ended after %lld ms\n",
                static_cast<long long>(exitedAt), static_cast<long long>(ended));
    EXPECT_EQ(stuckEndedAtExit, false) << "the program does not wait for the job's own end";
}

// A storage phone has no tty and no pairing: the list shows it by its USB
// ids, and a double-click opens it over its mounted volume, once plugged in.
TEST(ConnectHandOver, AStoragePhoneInTheListOpensOverItsMountedVolume)
{
    testing_support::RealTimeScope realTime;
    QTemporaryDir volume;
    ASSERT_TRUE(volume.isValid());
    MFDevice::setDefaultMakers(programmakers::makers());
    const auto restore = qScopeGuard([] { MFDevice::setDefaultMakers({}); });
    ConnectFixture c(volume.path());
    ASSERT_NE(c.pane, nullptr);
    ASSERT_EQ(c.pane->matrix()->numberOfCells(), 1) << "the storage phone is listed";
    EXPECT_EQ(c.pane->matrix()->cellWithTag(0), c.pane->matrix()->cellAt(0));

    // Unplugged, it is said to be missing.
    c.usb.registry->removeDevice(QStringLiteral("1-2"));
    c.clickPhone(false);
    TarnexAlertSheet* sheet = c.f->tarnex->alertSheet();
    ASSERT_TRUE(testing_support::runUntil([&] { return (sheet = c.f->tarnex->alertSheet()) && sheet->isVisible(); },
                                          5.0, 0.05));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("KU990 is not connected"));
    sheet->defaultButton()->click();
    runFor(0.3);
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));

    c.usb.attachStorage(volume.path(), QStringLiteral("0123456789"));
    c.clickPhone(true);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    const std::shared_ptr<MirrovanceDevice> phone = c.f->tarnex->phoneObject();
    ASSERT_TRUE(phone && phone->mfDevice());
    EXPECT_EQ(phone->mfDevice()->connType(), QStringLiteral("USB-MassStorage"));
    ASSERT_NE(phone->mfDevice()->ftpConnection(), nullptr);
    EXPECT_EQ(phone->mfDevice()->ftpConnection()->diskName(0), QLatin1Char('/') + QFileInfo(volume.path()).fileName());
    ASSERT_EQ(c.documents->documents().size(), 1u);
    EXPECT_EQ(c.documents->documents().front()->mfDevice(), phone->mfDevice());
}

TEST(ConnectHandOver, AtLaunchAPhoneSetToConnectByItselfOpensInAWindowOfItsOwn)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    EXPECT_FALSE(c.f->app.controller->openWindowForAutoConnect()) << "no phone asks for it";
    EXPECT_TRUE(c.documents->documents().empty());

    DeviceList::Entry entry = DeviceList::sharedDeviceList().deviceEntry(0);
    ASSERT_TRUE(entry);
    entry->insert(QStringLiteral("Common.AutoConnect"), true);
    ASSERT_TRUE(c.f->app.controller->openWindowForAutoConnect());
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            return c.documents->documents().size() == 1 && c.documents->documents().front()->mfDevice();
        },
        20.0, 0.05))
        << "the window's first showing connects the phone";
    DeviceWindowController* window = c.documents->documents().front()->getDeviceWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->getMFDevice(), c.documents->documents().front()->mfDevice().get());
    entry->remove(QStringLiteral("Common.AutoConnect"));
}

TEST(ConnectHandOver, CtrlWClosesOnlyThePhoneWindowAndTheMainWindowLetsGoOfThePhone)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    const auto openPhone = [&c]() -> DeviceWindowController* {
        c.clickPhone(false);
        if (!testing_support::runUntil(
                [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05))
            return nullptr;
        runFor(0.3);
        return c.documents->documents().size() == 1 ? c.documents->documents().front()->getDeviceWindowController()
                                                    : nullptr;
    };
    const auto closeWithCtrlW = [&c](DeviceWindowController* window) {
        QTest::keyClick(window->window(), Qt::Key_W, Qt::ControlModifier);
        return testing_support::runUntil([&] { return c.documents->documents().empty(); }, 5.0, 0.05);
    };
    const std::shared_ptr<MirrovanceDevice> phone = c.f->tarnex->phoneObject();
    ASSERT_TRUE(phone);

    // The main window on the phone's contacts: it goes back to the phone
    // list, holding nothing of the closed phone.
    DeviceWindowController* window = openPhone();
    ASSERT_NE(window, nullptr);
    window->window()->activateWindow();
    ASSERT_TRUE(closeWithCtrlW(window));
    runFor(1.5);
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    EXPECT_EQ(phone->document(), nullptr);
    EXPECT_EQ(phone->mfDevice(), nullptr);
    EXPECT_EQ(c.f->tarnex->getDeviceWindowController(), nullptr);
    EXPECT_FALSE(c.f->app.controller->isTerminating());

    // The main window on the phone list while the phone's window is open,
    // and the keys typed into the phone's window while the main window was
    // the last one activated (a click into a window activates nothing
    // without a window manager): only the phone's window closes.
    window = openPhone();
    ASSERT_NE(window, nullptr);
    c.f->tarnex->disconnectDevice();
    runFor(1.0);
    ASSERT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    c.f->window->activateWindow();
    runFor(0.1);
    ASSERT_TRUE(closeWithCtrlW(window));
    runFor(1.5);
    EXPECT_FALSE(c.f->app.controller->isTerminating());
    EXPECT_TRUE(c.f->app.exits.isEmpty());
    EXPECT_TRUE(c.f->window->isVisible());
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
}

TEST(ConnectHandOver, APhoneAddedOrRenamedWhileThePhoneListShowsAppearsInItAtOnce)
{
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    const auto names = [&c] {
        QStringList shown;
        for (int i = 0; i < c.pane->matrix()->numberOfCells(); ++i)
            shown << c.pane->matrix()->cellAt(i)->text();
        return shown;
    };
    ASSERT_EQ(names(), QStringList{QStringLiteral("KU990")});

    // A phone window adds a phone: its entry is written and its connection
    // made, which opens the new phone's window.
    QVariantMap added = phoneEntry(QStringLiteral("35412399"), QStringLiteral("KP500"));
    added.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("15321"));
    added.insert(QStringLiteral("USB.PortName"), QStringLiteral("/dev/null-phone"));
    // (The program's main window lists the shared list; this one its own.)
    DeviceList& list = c.f->tarnex->deviceList();
    list.writeDevice(std::make_shared<QVariantMap>(added));
    c.f->app.controller->createConnection(added, QStringLiteral("USB-Serial"), nullptr, false,
                                          AppController::liveStateInfo());
    ASSERT_EQ(c.documents->documents().size(), 1u);
    runFor(0.05);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("KP500"), QStringLiteral("KU990")}));

    // A phone renamed as it connects: the list shows the new name.
    QVariantMap renamed = c.phone();
    renamed.insert(QStringLiteral("Common.DeviceName"), QStringLiteral("Office KU990"));
    list.writeDevice(std::make_shared<QVariantMap>(renamed));
    platform::NotificationCenter::defaultCenter().post(QLatin1String(AppController::kConnectionChanged),
                                                       c.documents->documents().front()->mfDevice().get());
    runFor(0.05);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("KP500"), QStringLiteral("Office KU990")}));
}

TEST(ConnectHandOver, APhoneThatCannotBeOpenedAsksAndBackReturnsToThePhoneList)
{
    testing_support::RealTimeScope realTime;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    // The phone's model is unknown to the database: no device can be made.
    QVariantMap entry = c.phone();
    entry.insert(QStringLiteral("Common.qvDeviceID"), QStringLiteral("99999"));
    DeviceList::sharedDeviceList().writeDevice(std::make_shared<QVariantMap>(entry));
    c.f->list->writeDevice(std::make_shared<QVariantMap>(entry));
    int asked = 0;
    answerOpenFailureWithBack(&asked);

    // The matrix finds no serial channel for the entry: a click shows nothing.
    c.clickPhone(false);
    runFor(0.5);
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(c.documents->documents().empty());

    // Handed over as the matrix does, the open fails: the alert, and Back
    // returns to the phone list.
    const std::shared_ptr<MirrovanceDevice> phone = c.pane->mirrovanceDevice();
    ASSERT_TRUE(phone);
    phone->setDeviceProperties({{QLatin1String(DZDeviceProperties::kPortNameKey), entry.value(QStringLiteral("USB.PortName"))}});
    phone->setDorvantiDict(entry, QStringLiteral("USB-Serial"));
    c.f->tarnex->switchToNamedPane(QLatin1String(tarnexkeys::kConnectingPane), 1);
    ASSERT_TRUE(testing_support::runUntil([&] { return asked > 0; }, 10.0, 0.05));
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kSelectKnownDevice); }, 5.0, 0.05));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c.documents->documents().empty()) << "no half-open window";
    EXPECT_TRUE(c.f->tarnex->progressIndicator()->isHidden()) << "the bar stopped";
    EXPECT_TRUE(c.f->xtLines().contains(QLatin1String(ConnectingFeedbackController::kLogReturning)));
}

TEST(ConnectHandOver, ConnectingPaneShowsItsTextAndAnIndeterminateBar)
{
    ConnectFixture c;
    auto* connecting = dynamic_cast<ConnectingFeedbackController*>(c.f->tarnex->pane(TarnexController::kConnectingIndex));
    ASSERT_NE(connecting, nullptr);
    {
        // The pane finds every part it looks for in its form.
        WarningCatcher warnings;
        connecting->prepareForDisplay();
        EXPECT_TRUE(warnings.matching(QStringLiteral("No outlet")).isEmpty())
            << warnings.warnings.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(connecting->statusTextField()->text(), QStringLiteral("Connecting to your phone…"));
    EXPECT_EQ(c.f->tarnex->messageTextField()->text(), QStringLiteral("Connecting to your phone…"));
    EXPECT_FALSE(connecting->doSkipProcessing());
    EXPECT_TRUE(connecting->onlyScanNoCopy());
    // Extensions are compared ignoring case; type 6 is audio.
    EXPECT_TRUE(connecting->isExtension(QStringLiteral("JPG"), MirrovanceDevice::kPictures));
    EXPECT_TRUE(connecting->isExtension(QStringLiteral("jpg"), MirrovanceDevice::kPictures));
    EXPECT_FALSE(connecting->isExtension(QStringLiteral("jpg"), MirrovanceDevice::kAudio));
    EXPECT_TRUE(MirrovanceDevice::allowedFileExtensionsForType(7).isEmpty());
}

// The shared device list is empty while it lives, and after.
struct EmptySharedList {
    EmptySharedList() { HostFixture::emptySharedDeviceList(); }
    ~EmptySharedList() { HostFixture::emptySharedDeviceList(); }
};

bool sheetShows(const ConnectFixture& c)
{
    return c.f->tarnex->alertSheet() && c.f->tarnex->alertSheet()->isVisible();
}

TEST(ConnectHandOver, AnAbsentPhoneSaysSoAndOffersItsArchiveAsAHistoryWindow)
{
    testing_support::RealTimeScope realTime;
    EmptySharedList shared;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    ASSERT_EQ(c.pane->matrix()->numberOfCells(), 1);
    c.usb.registry->removeDevice(QStringLiteral("1-1"));

    // Without an archive: the message names the phone and offers nothing.
    c.clickPhone(true);
    ASSERT_TRUE(testing_support::runUntil([&] { return sheetShows(c); }, 5.0, 0.05));
    TarnexAlertSheet* sheet = c.f->tarnex->alertSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("KU990 is not connected"));
    EXPECT_TRUE(sheet->messageLabel()->text().contains(QStringLiteral("USB cable")));
    EXPECT_TRUE(sheet->alternateButton()->isHidden());
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    sheet->defaultButton()->click();
    runFor(0.2);
    EXPECT_TRUE(c.documents->documents().empty());

    // With an archive of dated backups: it opens as a history window.
    const QString archive = devicematrix::mirrorArchivePath(c.phone());
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/History")));
    QFile state(archive + QStringLiteral("/History/MirrorFileSystem-20261201-101500"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("<plist/>");
    state.close();
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil([&] { return sheetShows(c); }, 5.0, 0.05));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("KU990 is not connected"));
    ASSERT_FALSE(sheet->alternateButton()->isHidden());
    EXPECT_EQ(sheet->alternateButton()->text(), QStringLiteral("Open Archive"));
    sheet->alternateButton()->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return !c.documents->documents().empty(); }, 5.0, 0.05));
    ASSERT_EQ(c.documents->documents().size(), 1u);
    const std::shared_ptr<MFDevice> device = c.documents->documents().front()->mfDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isHistory());
    EXPECT_EQ(QFileInfo(device->mDeviceDict()->value(QStringLiteral("Anchor")).toString()).canonicalFilePath(),
              QFileInfo(archive).canonicalFilePath());

    // Asked again, the open archive is brought forward, not opened twice.
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil([&] { return sheetShows(c); }, 5.0, 0.05));
    sheet->alternateButton()->click();
    runFor(0.3);
    EXPECT_EQ(c.documents->documents().size(), 1u);
    c.documents.reset();
    runFor(0.1);
    QDir(archive).removeRecursively();
}

TEST(ConnectHandOver, APhoneBackOnAnotherTtyIsFoundThereByItsSerialNumberAndOpens)
{
    testing_support::RealTimeScope realTime;
    EmptySharedList shared;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    const QString oldPort = c.usb.sim->slavePath();
    c.usb.registry->removeDevice(QStringLiteral("1-1"));
    phonesim::PhoneSimulator* back = c.usb.attachAnother("lg", QStringLiteral("35412301"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->slavePath(), oldPort);

    c.clickPhone(true);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 15.0, 0.05));
    EXPECT_FALSE(sheetShows(c));
    ASSERT_EQ(c.documents->documents().size(), 1u);
    EXPECT_FALSE(c.documents->documents().front()->mfDevice()->isHistory());
    const std::shared_ptr<MirrovanceDevice> phone = c.f->tarnex->phoneObject();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->getPropertiesDictionary().value(QLatin1String(DZDeviceProperties::kPortNameKey)).toString(),
              back->slavePath())
        << "the phone is opened on its new tty";
    const DeviceList::Entry entry = c.f->list->getEntryFor(QStringLiteral("35412301"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(QStringLiteral("USB.PortName")).toString(), back->slavePath()) << "the entry keeps it";
    EXPECT_TRUE(c.f->xtLines().join(QLatin1Char('\n')).contains(QStringLiteral("moved from")));
}

TEST(ConnectHandOver, APhoneWithoutAUsbSerialNumberIsAskedForItsOwnOnAnotherTty)
{
    testing_support::RealTimeScope realTime;
    EmptySharedList shared;
    ConnectFixture c;
    ASSERT_NE(c.pane, nullptr);
    // The phone's entry carries the serial number the phone itself gives;
    // its USB device gives none, so only asking the phone finds it.
    QVariantMap entry = c.phone();
    entry.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("354123012345672"));
    c.f->list->deleteDevice(0);
    c.f->list->writeDevice(std::make_shared<QVariantMap>(entry));
    c.usb.registry->removeDevice(QStringLiteral("1-1"));
    phonesim::PhoneSimulator* back = c.usb.attachAnother("lg", QString());
    ASSERT_NE(back, nullptr);
    c.pane->updateDeviceList();
    ASSERT_EQ(c.pane->matrix()->numberOfCells(), 1);

    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return c.f->tarnex->currentControllerName() == key(tarnexkeys::kContacts); }, 20.0, 0.05));
    EXPECT_FALSE(sheetShows(c));
    EXPECT_EQ(c.f->list->count(), 1) << "no second entry";
    EXPECT_EQ(c.f->list->deviceEntry(0)->value(QStringLiteral("USB.PortName")).toString(), back->slavePath());
    const std::shared_ptr<MirrovanceDevice> phone = c.f->tarnex->phoneObject();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->getPropertiesDictionary().value(QLatin1String(DZDeviceProperties::kPortNameKey)).toString(),
              back->slavePath());
    c.f->tarnex->disconnectDevice();
    runFor(1.0);

    // Another phone of the model, not this one: asked, and then the
    // message; the phone that answered is listed as a search lists it.
    c.f->list->deleteDevice(0);
    QVariantMap other = entry;
    other.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("354123019999999"));
    other.insert(QStringLiteral("USB.PortName"), QStringLiteral("/dev/null-phone"));
    c.f->list->writeDevice(std::make_shared<QVariantMap>(other));
    c.pane->updateDeviceList();
    ASSERT_EQ(c.pane->matrix()->numberOfCells(), 1);
    c.clickPhone(false);
    ASSERT_TRUE(testing_support::runUntil([&] { return sheetShows(c); }, 20.0, 0.05));
    EXPECT_EQ(c.f->tarnex->alertSheet()->titleLabel()->text(), QStringLiteral("KU990 is not connected"));
    EXPECT_EQ(c.f->tarnex->currentControllerName(), key(tarnexkeys::kSelectKnownDevice));
    EXPECT_EQ(c.f->list->count(), 2);
    EXPECT_GE(c.f->list->getIndexFor(QStringLiteral("354123012345672")), 0);
}

} // namespace
} // namespace app_tests
