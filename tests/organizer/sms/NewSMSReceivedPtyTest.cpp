// A message that arrives on an AT phone, end to end: gammu stores it in
// phonesim's inbox, the phone window's mailbox reads it through the read job,
// the archive announces it, the new-SMS panel shows its sender and text, and
// a click on the panel brings the phone window to its organizer with the
// message chosen in the mailbox.
#include "ArchivedPtyPhoneFixture.h"
#include "GammuRunner.h"
#include "PhoneJobsTestSupport.h"
#include "VirtualTime.h"
#include "XvfbShots.h"

#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/sms/NewSMSNotifyHdlr.h"
#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/tables/QVElemTableView.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSmsElem.h"

#include "kestrova/views/SLTMessageView.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// Adds the phone window and its organizer to the archived AT phone of the base fixture. The window
// borrows the base's device, so it has to let go of it before the base tears down. The makers, the
// beep handler and the panel's placement are global and are set before and cleared after a test.
class NewSMSReceivedPtyTest : public ArchivedPtyPhoneFixture {
protected:
    void SetUp() override
    {
        ArchivedPtyPhoneFixture::SetUp();
        // An empty handler keeps beeps silent during the run.
        platform::gui::setBeepHandler([] {});
        // Both maker tables are emptied first, so that what they hold afterwards comes from
        // OrganizerView::install() and not from an earlier test.
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        OrganizerView::install();
        NewSMSNotifyHdlr::setPlacesWindowsFreely(true);
    }
    void TearDown() override
    {
        // The order matters: the panel goes first, then the window gives up the device and is
        // destroyed, and the base fixture, which holds that device, is torn down last.
        NewSMSNotifyHdlr::releaseShared();
        NewSMSNotifyHdlr::setPlacesWindowsFreely(std::nullopt);
        // A test that was skipped or failed early never made the window.
        if (window)
            window->setMFDevice(nullptr);
        window.reset();
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        platform::gui::setBeepHandler({});
        ArchivedPtyPhoneFixture::TearDown();
    }
    // An AT phone whose settings ask for the new-SMS panel, in its window.
    void openPhoneWindow()
    {
        openArchived({"sonyericsson",
                      "se",
                      "se",
                      "UNKNOWN",
                      {{"Common.DeviceName", "K800i"}, {"Common.SMS_ShowInfoPanel", true}},
                      {{"Dorvanti.sendSMS", "Multipart"}},
                      {{"SyncML.syncSMS", 1}}});
        // A fatal assertion inside a helper returns from that helper alone, so the failure has to
        // be asked for here, before the device is used. The test does the same after this
        // function.
        ASSERT_FALSE(HasFatalFailure());
        window = std::make_unique<DeviceWindowController>();
        window->window()->resize(900, 600);
        window->showWindow();
        window->setMFDevice(device.get());
        ASSERT_TRUE(window->centers());
    }
    // Gives null while there is no window or no centers, or when the organizer is of another type,
    // so callers assert on it before going on.
    OrganizerView* organizer() const
    {
        return window && window->centers() ? qobject_cast<OrganizerView*>(window->centers()->organizerView()) : nullptr;
    }
    // Null until the organizer has its SMS page, which the test brings up with switchToView.
    OrganizerFullSMSView* mailbox() const
    {
        return organizer() ? qobject_cast<OrganizerFullSMSView*>(organizer()->page(QStringLiteral("SMS"))) : nullptr;
    }
    // Gives the node's internal name, "inbox", and not the label in the tree. It is empty when
    // nothing is selected or the item has no node. The mailbox has to exist already, as it is not
    // checked here.
    QString selectedFolder() const
    {
        PostfachOutlineView* tree = mailbox()->postfachList();
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        const PostfachNodeEntry* node = selected.isEmpty() ? nullptr : tree->nodeForItem(selected.first());
        return node ? node->nodeName() : QString();
    }

    std::unique_ptr<DeviceWindowController> window;
};

} // namespace

TEST_F(NewSMSReceivedPtyTest, AMessageGammuStoresIsReadAnnouncedAndShownFromThePanel)
{
    // Skipping comes before the phone is opened. TearDown still runs then and copes with the
    // missing window.
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    openPhoneWindow();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir gammuDir;
    // The message is stored before the mailbox is opened, so that the mailbox's first read is the
    // one that finds it.
    testing_support::runGammu(testing_support::writeGammuConfig(gammuDir.path(), sim->slavePath()),
                              {QStringLiteral("savesms"), QStringLiteral("TEXT"), QStringLiteral("-folder"),
                               QStringLiteral("1"), QStringLiteral("-unread"), QStringLiteral("-sender"),
                               QStringLiteral("+4930555"), QStringLiteral("-text"),
                               QStringLiteral("Are you coming tonight?")});

    // The mailbox's first read, as the user opens Messages.
    window->centers()->doSwitchToNamedCenter(DeviceToolbar::kOrganizer);
    ASSERT_TRUE(organizer());
    organizer()->switchToView(QStringLiteral("SMS"));
    ASSERT_TRUE(mailbox());
    // The wait spans the whole chain: the read job, the archive's announcement and the opening of
    // the panel. Hence the long limit.
    ASSERT_TRUE(runUntil([] { return NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 240.0))
        << "the read message was not announced";
    NewSMSNotifyHdlr* panel = NewSMSNotifyHdlr::shared();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->addrText()->text(), QStringLiteral("+4930555")) << "nobody in the address book has it";
    EXPECT_EQ(panel->smsMessage()->text(), QStringLiteral("Are you coming tonight?"));
    EXPECT_FALSE(panel->addrImage()->pixmap().isNull()) << "no picture: the program's icon";
    // The result is not checked: this wait just lets the fade finish, so that the picture shows an
    // opaque panel.
    runUntil([&] { return panel->panel()->windowOpacity() >= 1.0; }, 1.0);
    testing_support::takeScreenPictures(panel->panel(), QStringLiteral("sms-received-panel-phonesim"), 0.1);

    // The user looks elsewhere; the click brings the message back.
    mailbox()->postfachList()->selectRow(0);
    window->centers()->doSwitchToNamedCenter(DeviceToolbar::kBackup);
    // If the organizer were still in front, the check after the click would hold without the click
    // having done anything.
    ASSERT_NE(window->centers()->currentToolView(), organizer());
    QTest::mouseClick(panel->panel(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(runUntil([&] { return window->centers()->currentToolView() == organizer(); }, 1.0))
        << "the click did not show the phone's organizer";
    EXPECT_EQ(organizer()->currentIdentifier(), QStringLiteral("SMS"));
    // The folder had been left for the tree's first row, so the click must have chosen the inbox
    // again as well as the message.
    EXPECT_EQ(selectedFolder(), QStringLiteral("inbox"));
    EXPECT_EQ(mailbox()->messageView()->address(), QStringLiteral("+4930555"));
    EXPECT_EQ(mailbox()->messageView()->message(), QStringLiteral("Are you coming tonight?"));
    EXPECT_TRUE(window->window()->isVisible());
    // The click also ends the panel at its next check.
    EXPECT_TRUE(runUntil([] { return !NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 2.0));
    testing_support::takeScreenPictures(window->window(), QStringLiteral("sms-received-shown-in-mailbox"), 0.1);
}
