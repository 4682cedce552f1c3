// A Bluetooth phone that goes away, with its window open: an LG phone on
// phonesim behind the simulated Bluetooth stack (its AT and OBEX channels on
// phonesim's sockets) leaves the stack's reach while a job talks to it or
// while it is idle, and comes back.
#include "../links/BluetoothPhoneFixture.h"
#include "LivePhoneWindow.h"

#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/HistoryView.h"
#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionLGContactServices.h"
#include "phonejobs/FileJobMakers.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The loss is told on the next passes of the loop, not at a later beat or job.
constexpr double kBluetoothLossToldWithin = 2.0;

class BluetoothLossTest : public BluetoothPhoneFixture, public devicewindow_tests::LivePhoneWindow {
public:
    // The table's cases reach the fixture from outside.
    using BluetoothPhoneFixture::sim;

    void SetUp() override
    {
        BluetoothPhoneFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        addPhone("lg");
        sim->modifyObexServer([](phonesim::ObexServer& s) {
            s.setMaxPacket(1024);
            s.addFolder(QStringLiteral("/D"));
            s.putFile(QStringLiteral("/D/a.jpg"), QByteArray(40000, 'a'));
        });
        QVariantMap dict = connectionDict();
        dict.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("bt-loss"));
        dict.insert(QStringLiteral("Common.BackupDevice"), true);
        ASSERT_NO_FATAL_FAILURE(openWindow(MFDevice::kBluetooth, dict));
    }
    void TearDown() override
    {
        closeWindow();
        sim.reset();
        BluetoothPhoneFixture::TearDown();
    }

    // The phone leaves the stack's reach; phonesim's sockets are cut.
    void goAway()
    {
        sim->unplug();
        stack->dropLink(address());
    }
    void comeBack()
    {
        ASSERT_TRUE(sim->plugBack()) << sim->errorString().toStdString();
        stack->setInReach(address(), true);
    }

    bool lostIsTold()
    {
        return testing_support::runUntil([&] { return device->isPhoneLost(); }, kBluetoothLossToldWithin, 0.01);
    }
    // The window shows the phone lost, offers Connect, and shows it back once
    // Connect found it.
    void connectAgainOnceBack()
    {
        EXPECT_EQ(connectionText(), DeviceWindowController::connectionStateText(*device));
        EXPECT_NE(connectionText(), DeviceWindowController::connectedOverText(device->connType()));
        QPushButton* connect = home->connectAgainButton();
        ASSERT_TRUE(connect);
        EXPECT_TRUE(connect->isEnabled());
        ASSERT_NO_FATAL_FAILURE(comeBack());
        connect->click();
        ASSERT_TRUE(testing_support::runUntil([&] { return !device->isPhoneLost(); }, kJobEndsWithin, 0.05))
            << "Connect finds the phone back";
        EXPECT_EQ(connectionText(), DeviceWindowController::connectedOverText(device->connType()));
        EXPECT_FALSE(connect->isEnabled());
    }

    testing_support::OutsideInputScope patient{0.01};
};

} // namespace

// Idle: nothing runs, and the phone is known lost the moment its link goes.
TEST_F(BluetoothLossTest, AnIdlePhoneThatGoesAwayIsLostAtOnceAndConnectedAgainOnceBack)
{
    EXPECT_EQ(runToEnd(post(contactsJob())), 0) << "the phone works before it goes";
    EXPECT_EQ(connectionText(), DeviceWindowController::connectedOverText(device->connType()));
    ASSERT_FALSE(device->isPhoneLost());

    goAway();
    ASSERT_TRUE(lostIsTold()) << "the link's loss marks the phone lost, with no job to find it";
    EXPECT_TRUE(controller->centers()->toolbar()->showsPhoneLost());
    // A job that needed nothing of the phone ends well while it is away:
    // that does not bring the phone back.
    device->confirmPhoneAfterSuccess();
    EXPECT_TRUE(device->isPhoneLost());
    ASSERT_NO_FATAL_FAILURE(connectAgainOnceBack());
    EXPECT_EQ(runToEnd(post(contactsJob())), 0) << "the phone works again";
}

// A job under way: it ends with a red row saying the phone was disconnected.
TEST_F(BluetoothLossTest, APhoneThatGoesAwayUnderAJobEndsItWithADisconnectedRow)
{
    struct Work {
        const char* name;
        std::function<Job(BluetoothLossTest&)> start;
        std::function<bool(BluetoothLossTest&)> underWay;
    };
    static int before = 0;
    const Work works[] = {
        {"a copy to the computer",
         [](BluetoothLossTest& t) {
             before = int(t.sim->obexServer().requests().size());
             return t.show(t.entry("/D/a.jpg")->copyToMacDirectory(t.mac.path()));
         },
         [](BluetoothLossTest& t) { return int(t.sim->obexServer().requests().size()) > before; }},
        {"an organizer read",
         [](BluetoothLossTest& t) {
             before = int(t.sim->lgFramesReceived().size());
             return t.post(t.contactsJob());
         },
         [](BluetoothLossTest& t) { return int(t.sim->lgFramesReceived().size()) > before; }},
    };
    for (const char* folder : {"/", "/D"}) {
        const auto listing = entry(folder)->update();
        if (listing)
            EXPECT_EQ(runToEnd(show(listing)), 0) << folder;
    }
    ASSERT_TRUE(entry("/D/a.jpg"));
    for (const Work& work : works) {
        SCOPED_TRACE(work.name);
        sim->setAnswerChunking(16, 40);
        const Job job = work.start(*this);
        ASSERT_TRUE(job);
        ASSERT_TRUE(testing_support::runUntil([&] { return work.underWay(*this) || endOf(job); }, 60.0, 0.02));
        ASSERT_FALSE(endOf(job)) << "the job ended before the phone went: " << *endOf(job);
        goAway();
        EXPECT_TRUE(lostIsTold());

        EXPECT_NE(runToEnd(job), 0) << "a job the phone's loss cut off is not done";
        ActionMasterView* red = redRowOf(job);
        ASSERT_TRUE(red) << "the job keeps a red row";
        EXPECT_TRUE(red->errorText().contains(QStringLiteral("disconnected"))) << red->errorText().toStdString();
        red->doCancel();
        EXPECT_FALSE(QFileInfo::exists(mac.filePath(QStringLiteral("a.jpg")))) << "no half file is left";

        sim->setAnswerChunking(0, 0);
        ASSERT_NO_FATAL_FAILURE(connectAgainOnceBack());
        EXPECT_EQ(runToEnd(post(contactsJob())), 0) << "the phone works again";
    }
}
