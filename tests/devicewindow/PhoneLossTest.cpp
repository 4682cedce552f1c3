// The phone pulled in the middle of each kind of work, with its window open:
// an LG phone over USB (OBEX files behind the AT switch, the organizer through
// the kit's LG port, SMS over AT) on phonesim, unplugged from its tty and the
// simulated USB registry while a job talks to it, and plugged back.
#include "../links/UsbPhoneFixture.h"
#include "LivePhoneWindow.h"

#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/MobileFinderView.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "jobs/JobCodes.h"
#include "jobs/QVActionContainer.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "phone/FilesMirror.h"
#include "phone/BackupRules.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionLGContactServices.h"
#include "phonejobs/ActionSMSKitSend.h"
#include "phonejobs/BackUpContainer.h"
#include "phonejobs/FileJobMakers.h"
#include "syncmodel/QVSyncElemList.h"

#include "TestFiles.h"
#include "VirtualTime.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr quint8 kObexGet = 0x03;
constexpr quint8 kObexPut = 0x02;

class PhoneLossTest : public UsbPhoneFixture, public devicewindow_tests::LivePhoneWindow {
public:
    // The table's cases reach the fixture from outside.
    using UsbPhoneFixture::sim;

    void SetUp() override
    {
        UsbPhoneFixture::SetUp();
        ASSERT_TRUE(dir.isValid() && mac.isValid());
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        ASSERT_TRUE(sim->setDeviceLink(dir.filePath(QStringLiteral("ttyACM0")))) << sim->errorString().toStdString();
        // Files in several packets: a copy is under way after its first one.
        sim->modifyObexServer([](phonesim::ObexServer& s) {
            s.setMaxPacket(1024);
            s.addFolder(QStringLiteral("/D"));
            s.putFile(QStringLiteral("/D/a.jpg"), QByteArray(40000, 'a'));
            s.putFile(QStringLiteral("/readme.txt"), "hello phone");
        });
        plugIntoRegistry();

        ASSERT_NO_FATAL_FAILURE(openWindow(MFDevice::kUSBSerial,
                                           QVariantMap{{"USB.VendorID", kVendor},
                                                       {"USB.ProductID", kProduct},
                                                       {"Common.SerialNo", kSerial},
                                                       {"Common.BackupDevice", true},
                                                       {"USB.PortName", sim->devicePath()}}));
    }
    void TearDown() override
    {
        closeWindow();
        sim.reset();
        UsbPhoneFixture::TearDown();
    }

    void plugIntoRegistry()
    {
        platform::UsbDevice modem;
        modem.location = QStringLiteral("1-1");
        modem.vendorId = kVendor;
        modem.productId = kProduct;
        modem.vendorName = QStringLiteral("LG Electronics");
        modem.productName = QStringLiteral("LG USB Modem");
        modem.serialNumber = QString::fromLatin1(kSerial);
        modem.ttyPaths = {sim->devicePath()};
        registry->addInterface(registry->addDevice(modem), 1, platform::UsbRegistry::kClassCdcData);
    }
    // The cable is pulled: the tty goes, then the registry hears of it.
    void pull()
    {
        sim->unplug();
        registry->removeDevice(QStringLiteral("1-1"));
    }
    void plugBack()
    {
        ASSERT_TRUE(sim->plugBack()) << sim->errorString().toStdString();
        plugIntoRegistry();
    }

    std::shared_ptr<DZDirectoryEntry> listed(const char* path)
    {
        auto folder = entry(path);
        if (!folder || folder->status() != dztree::kUpToDate) {
            const auto job = folder ? folder->update() : nullptr;
            EXPECT_TRUE(job) << path;
            EXPECT_EQ(runToEnd(show(job)), 0) << path;
        }
        return entry(path);
    }
    int obexRequests(quint8 opcode) const
    {
        int count = 0;
        for (const quint8 request : sim->obexServer().requests())
            count += (request & 0x7F) == opcode;
        return count;
    }
    // A contact of the desktop's that the next contacts job writes to the phone.
    std::shared_ptr<QVSyncElem> addDesktopContact(const QString& name, const QString& uri)
    {
        QVSyncElemList* list = archive->storage(0);
        const auto made = list->createNewElem(QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1;Dora\r\n"
                                                             "TEL;CELL:0309999\r\nEND:VCARD\r\n")
                                                  .arg(name),
                                              uri, QString(), {}, {});
        made->setProperty(0);
        list->addObject(made);
        return made;
    }

    // Answers go out slowly, so that a job is still talking when the phone goes.
    testing_support::OutsideInputScope outside{0.01};

    // A work's count of Put or Get requests before it starts: its own
    // request shows it is under way.
    int before = 0;
    // The desktop contact an organizer write does not get to.
    std::shared_ptr<QVSyncElem> secondContact;
};

// One kind of work: how it starts, how the test knows it is under way (the
// phone has its request), and that nothing of it is taken as done.
struct Work {
    const char* name;
    // The case's name in the test's name.
    const char* id;
    std::function<void(PhoneLossTest&)> prepare;
    std::function<PhoneLossTest::Job(PhoneLossTest&)> start;
    std::function<bool(PhoneLossTest&)> underWay;
    std::function<void(PhoneLossTest&)> nothingDone;
};

void PrintTo(const Work& work, std::ostream* out)
{
    *out << work.name;
}

std::vector<Work> phoneLossWorks()
{
    return {
        {"listing a folder", "ListingAFolder",
         [](PhoneLossTest& t) {
             t.before = t.obexRequests(kObexGet);
             t.entry("/D")->setOutOfDate();
         },
         [](PhoneLossTest& t) { return t.show(t.entry("/D")->update()); },
         [](PhoneLossTest& t) { return t.obexRequests(kObexGet) > t.before; },
         [](PhoneLossTest& t) { EXPECT_NE(t.entry("/D")->status(), dztree::kUpToDate); }},
        {"a copy to the computer", "ACopyToTheComputer", [](PhoneLossTest& t) { t.before = t.obexRequests(kObexGet); },
         [](PhoneLossTest& t) { return t.show(t.entry("/D/a.jpg")->copyToMacDirectory(t.mac.path())); },
         [](PhoneLossTest& t) { return t.obexRequests(kObexGet) > t.before; },
         [](PhoneLossTest& t) {
             EXPECT_FALSE(QFileInfo::exists(t.mac.filePath(QStringLiteral("a.jpg")))) << "no half file is left";
         }},
        {"a copy to the phone", "ACopyToThePhone", [](PhoneLossTest& t) { t.before = t.obexRequests(kObexPut); },
         [](PhoneLossTest& t) {
             return t.show(t.entry("/D")->copyToMobile(t.mac.filePath(QStringLiteral("upload.bin"))));
         },
         [](PhoneLossTest& t) { return t.obexRequests(kObexPut) > t.before; },
         [](PhoneLossTest& t) {
             EXPECT_FALSE(t.sim->obexServer().files().contains(QStringLiteral("/D/upload.bin")));
             const auto copied = t.entry("/D/upload.bin");
             EXPECT_FALSE(copied && copied->status() == dztree::kUpToDate) << "not shown as copied";
         }},
        {"an organizer read", "AnOrganizerRead", [](PhoneLossTest& t) { t.before = int(t.sim->lgFramesReceived().size()); },
         [](PhoneLossTest& t) { return t.post(t.contactsJob()); },
         [](PhoneLossTest& t) { return int(t.sim->lgFramesReceived().size()) > t.before; }, [](PhoneLossTest&) {}},
        {"an organizer write", "AnOrganizerWrite",
         [](PhoneLossTest& t) {
             t.addDesktopContact(QStringLiteral("First"), QStringLiteral("T-1"));
             t.secondContact = t.addDesktopContact(QStringLiteral("Second"), QStringLiteral("T-2"));
         },
         [](PhoneLossTest& t) { return t.post(t.contactsJob()); },
         [](PhoneLossTest& t) { return !t.sim->lgPhonebook().entries.isEmpty(); },
         [](PhoneLossTest& t) {
             EXPECT_LT(t.sim->lgPhonebook().entries.size(), 2);
             EXPECT_TRUE(t.secondContact->sourceURI().startsWith(QStringLiteral("T-")))
                 << "the contact not written keeps its desktop id: " << t.secondContact->sourceURI().toStdString();
         }},
        {"an SMS send", "AnSmsSend", [](PhoneLossTest& t) { t.sim->holdAnswersTo("+CMGS"); },
         [](PhoneLossTest& t) {
             return t.post(ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, QStringLiteral("cut off"),
                                                               {QStringLiteral("+4917123")}, false, 1));
         },
         [](PhoneLossTest& t) { return t.sim->received().contains("+CMGS"); },
         [](PhoneLossTest& t) { EXPECT_TRUE(t.sim->session().sms.sentPdus.isEmpty()); }},
        {"a backup", "ABackup", [](PhoneLossTest& t) { t.before = int(t.sim->lgFramesReceived().size()); },
         [](PhoneLossTest& t) { return t.show(t.manager->startBackup()); },
         [](PhoneLossTest& t) { return int(t.sim->lgFramesReceived().size()) > t.before; },
         [](PhoneLossTest& t) {
             EXPECT_FALSE(t.settings->value(QStringLiteral("Common.LastBackupDate")).toDateTime().isValid());
             EXPECT_FALSE(t.device->isBackupComplete());
         }},
    };
}

class PhoneLossDuringWorkTest : public PhoneLossTest, public ::testing::WithParamInterface<Work> {
};

} // namespace

// A phone pulled while a job talks to it: the job ends with a red row saying
// the phone is disconnected, nothing of it counts as done, and once the phone
// is back a Reload lists it and a sync runs through. Each kind of work in a
// window of its own.
TEST_P(PhoneLossDuringWorkTest, APhonePulledInTheMiddleOfTheWorkEndsTheJobSaysSoAndWorksAgainOnceBack)
{
    const Work& work = GetParam();
    const QString connected = DeviceWindowController::connectedOverText(device->connType());
    EXPECT_EQ(connectionText(), connected);
    ASSERT_TRUE(listed("/"));
    ASSERT_TRUE(listed("/D"));
    ASSERT_TRUE(entry("/D/a.jpg"));
    testing_support::writeFile(mac.filePath(QStringLiteral("upload.bin")), QByteArray(40000, 'u'));
    SCOPED_TRACE(work.name);
    work.prepare(*this);
    // Slow answers: the job is still talking when the phone goes.
    sim->setAnswerChunking(16, 40);
    const Job job = work.start(*this);
    ASSERT_TRUE(job);
    ASSERT_TRUE(testing_support::runUntil([&] { return work.underWay(*this) || endOf(job); }, 60.0, 0.02));
    ASSERT_FALSE(endOf(job)) << "the job ended before the phone went: " << *endOf(job);
    // A part already done (a backup's files copied before its organizer
    // part began, on a slow machine) is truly done: the log is read from
    // the pull on.
    devicewindow_tests::markXT();
    pull();

    const int end = runToEnd(job);
    EXPECT_NE(end, 0) << "a job the phone's loss cut off is not done";
    ActionMasterView* red = redRowOf(job);
    ASSERT_TRUE(red) << "the job keeps a red row";
    EXPECT_TRUE(red->errorText().contains(QStringLiteral("disconnected"))) << red->errorText().toStdString();
    EXPECT_FALSE(red->accessibleName().contains(QLatin1Char('<'))) << red->accessibleName().toStdString();
    EXPECT_TRUE(device->isPhoneLost());
    EXPECT_NE(connectionText(), connected);
    EXPECT_EQ(connectionText(), DeviceWindowController::connectionStateText(*device));
    work.nothingDone(*this);
    // No part the loss cut off is logged as done.
    for (const QString& line : devicewindow_tests::xtLines())
        EXPECT_FALSE(line.contains(QStringLiteral("finished with success"))) << line.toStdString();
    red->doCancel();

    // Back, with a file more: a Reload of the files lists it, and the
    // phone's part of a sync runs through.
    sim->setAnswerChunking(0, 0);
    plugBack();
    ASSERT_TRUE(testing_support::runUntil([&] { return !device->isPhoneLost(); }, 30.0, 0.05))
        << "the phone is known to be back";
    EXPECT_EQ(connectionText(), connected);
    const QString added = QStringLiteral("/back.txt");
    sim->modifyObexServer([&](phonesim::ObexServer& s) { s.putFile(added, "back"); });
    controller->centers()->switchToNamedCenter(DeviceToolbar::kMobileFinder);
    MobileFinderView* files = controller->centers()->mobileFinderView();
    ASSERT_TRUE(files);
    files->reload();
    EXPECT_TRUE(testing_support::runUntil([&] { return bool(manager->getEntry(added)); }, kJobEndsWithin, 0.05))
        << "Reload lists the phone again";
    controller->centers()->switchToNamedCenter(DeviceToolbar::kHome);
    EXPECT_EQ(runToEnd(post(contactsJob())), 0) << "a sync works again";
}

INSTANTIATE_TEST_SUITE_P(Works, PhoneLossDuringWorkTest, ::testing::ValuesIn(phoneLossWorks()),
                         [](const ::testing::TestParamInfo<Work>& info) { return std::string(info.param.id); });

// Back Up Now, and the phone pulled while the backup still prepares (waits
// for the phone's folders): the backup is told as failed and never becomes
// the last backup, and the window no longer says one runs.
TEST_F(PhoneLossTest, ABackupCutShortWhilePreparingIsToldAsFailedAndIsNotTheLastBackup)
{
    // The phone's files alone are backed up (its organizer data syncs with
    // the desktop). A first backup went through: the mirror holds every
    // file, and the next one has nothing to copy.
    device->backupRules().setBackupOrganizerMask(0);
    ASSERT_EQ(runToEnd(show(manager->startBackup())), 0);
    const QDateTime first = settings->value(QStringLiteral("Common.LastBackupDate")).toDateTime();
    ASSERT_TRUE(first.isValid());
    const QString told = home->lastBackupLabel()->text();

    sim->setAnswerChunking(16, 40);
    devicewindow_tests::markXT();
    // As Back Up Now starts it.
    const auto backup = manager->startBackup();
    ASSERT_TRUE(backup);
    controller->showBackupInMaster(backup);
    const Job job = show(backup);
    auto* container = dynamic_cast<BackUpContainer*>(backup.get());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->feedBackStatus(), feedbackstatus::kParked) << "preparing";
    testing_support::runFor(1.0);
    ASSERT_FALSE(endOf(job)) << "the backup ended before the phone went: " << *endOf(job);
    ASSERT_EQ(container->feedBackStatus(), feedbackstatus::kParked) << "still preparing when the phone goes";
    pull();

    const int end = runToEnd(job);
    EXPECT_NE(end, 0) << "a backup the phone's loss cut short is not done";
    EXPECT_NE(end, jobcodes::kNothingToDo);
    ActionMasterView* red = redRowOf(job);
    ASSERT_TRUE(red) << "the backup keeps a red row";
    EXPECT_TRUE(red->errorText().contains(QStringLiteral("disconnected"))) << red->errorText().toStdString();
    EXPECT_TRUE(red->reasonLine()->isVisibleTo(red)) << "the row itself says why";
    EXPECT_EQ(red->reasonLine()->text(), red->errorText());
    EXPECT_EQ(settings->value(QStringLiteral("Common.LastBackupDate")).toDateTime(), first);
    EXPECT_FALSE(manager->isBackupRunning());
    testing_support::runFor(0.1);
    EXPECT_NE(home->backUpNowReasonLabel()->text(), QStringLiteral("A backup of this phone is running."));
    EXPECT_EQ(home->lastBackupLabel()->text(), told) << "the last backup is still the first one";
    for (const QString& line : devicewindow_tests::xtLines())
        EXPECT_FALSE(line.contains(QStringLiteral("finished with success"))) << line.toStdString();
    red->doCancel();
}

// A phone lost by its line alone (the registry heard nothing) is offered to
// be connected again: "Connect" is off while it is there, on while it is
// lost, asks the phone, and brings the window back once the phone answers.
TEST_F(PhoneLossTest, APhoneLostByItsLineIsConnectedAgainFromItsWindowOnceItIsBack)
{
    const QString connected = DeviceWindowController::connectedOverText(device->connType());
    QPushButton* connect = home->connectAgainButton();
    ASSERT_TRUE(connect);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(controller->connectAgain()) << "a phone that is there is not connected again";
    ASSERT_TRUE(listed("/"));

    sim->unplug();
    const Job failed = post(manager->root()->actionToUpdateWithPriority(1));
    EXPECT_NE(runToEnd(failed), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isPhoneLost(); }, 30.0, 0.05));
    EXPECT_EQ(connectionText(), DeviceWindowController::connectionStateText(*device));
    EXPECT_TRUE(connect->isEnabled());

    // Still away: the attempt fails and the phone stays lost.
    const int rows = queue->numberOfRows();
    connect->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return queue->numberOfRows() > rows; }, 5.0, 0.05));
    ASSERT_TRUE(testing_support::runUntil([&] { return !queue->actionJobsScheduled(); }, kJobEndsWithin, 0.05));
    EXPECT_TRUE(device->isPhoneLost());
    EXPECT_TRUE(connect->isEnabled());

    // Back on its tty, with no word from the registry: Connect finds it.
    ASSERT_TRUE(sim->plugBack());
    EXPECT_TRUE(device->isPhoneLost()) << "nothing told the program yet";
    connect->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return !device->isPhoneLost(); }, kJobEndsWithin, 0.05));
    EXPECT_EQ(connectionText(), connected);
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_EQ(runToEnd(post(contactsJob())), 0) << "the phone works again";
}

// A job may need nothing of the phone (a part of a backup with nothing to
// read) and end well while the phone is away: that does not make a phone
// whose tty is gone "connected" again; a job's success once it is back does.
TEST_F(PhoneLossTest, AJobThatWentThroughBringsALostPhoneBackOnlyWhenItsLineIsThere)
{
    pull();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isPhoneLost(); }, 30.0, 0.05));
    device->confirmPhoneAfterSuccess();
    EXPECT_TRUE(device->isPhoneLost());
    EXPECT_NE(connectionText(), DeviceWindowController::connectedOverText(device->connType()));

    ASSERT_NO_FATAL_FAILURE(plugBack());
    device->confirmPhoneAfterSuccess();
    EXPECT_FALSE(device->isPhoneLost());
}

// The toolbar's Home item tells a lost phone too ("Disconnected", with Connect
// in its menu) and is Home again once the phone is back; its Connect is the
// window's.
TEST_F(PhoneLossTest, TheToolbarSaysThePhoneIsDisconnectedAndConnectsItOnceItIsBack)
{
    DeviceToolbar* toolbar = controller->centers()->toolbar();
    ASSERT_TRUE(toolbar);
    QAction* homeItem = toolbar->item(DeviceToolbar::kHome);
    QAction* connect = toolbar->connectAgainAction();
    ASSERT_TRUE(homeItem && connect);
    const QString homeLabel = homeItem->text();
    const QString homeTip = homeItem->toolTip();
    EXPECT_FALSE(toolbar->showsPhoneLost());
    EXPECT_FALSE(connect->isEnabled());

    ASSERT_TRUE(listed("/"));
    sim->unplug();
    EXPECT_NE(runToEnd(post(manager->root()->actionToUpdateWithPriority(1))), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isPhoneLost(); }, 30.0, 0.05));
    EXPECT_TRUE(toolbar->showsPhoneLost());
    EXPECT_EQ(homeItem->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(homeItem->toolTip().contains(QStringLiteral("disconnected"))) << homeItem->toolTip().toStdString();
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_EQ(homeItem->menu()->actions(), QList<QAction*>{connect});

    // Still away: the toolbar's Connect tries, and the phone stays lost.
    const int rows = queue->numberOfRows();
    connect->trigger();
    ASSERT_TRUE(testing_support::runUntil([&] { return queue->numberOfRows() > rows; }, 5.0, 0.05));
    ASSERT_TRUE(testing_support::runUntil([&] { return !queue->actionJobsScheduled(); }, kJobEndsWithin, 0.05));
    EXPECT_TRUE(device->isPhoneLost());
    EXPECT_TRUE(toolbar->showsPhoneLost());

    // Back on its tty with no word from the registry: Connect finds it.
    ASSERT_TRUE(sim->plugBack());
    connect->trigger();
    ASSERT_TRUE(testing_support::runUntil([&] { return !device->isPhoneLost(); }, kJobEndsWithin, 0.05));
    EXPECT_FALSE(toolbar->showsPhoneLost());
    EXPECT_EQ(homeItem->text(), homeLabel);
    EXPECT_EQ(homeItem->toolTip(), homeTip);
    EXPECT_FALSE(connect->isEnabled());
}
