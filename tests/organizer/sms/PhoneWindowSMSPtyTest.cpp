// Messages through a phone's window with its organizer, end to end against
// phonesim: a message gammu stores in the inbox is read through the read job,
// announced by the archive and shown by the new-SMS panel, whose click brings
// the window to the message in its mailbox; a message written from the
// mailbox keeps its sent copy there.
#include "ArchivedPtyPhoneFixture.h"
#include "GammuRunner.h"
#include "PhoneJobsTestSupport.h"
#include "SmsMailboxFolders.h"
#include "VirtualTime.h"
#include "XvfbShots.h"

#include "devicewindow/DeviceToolbar.h"
#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/container/OrganizerView.h"
#include "organizer/sms/NewSMSNotifyHdlr.h"
#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/tables/QVElemTableView.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/SmsRecords.h"

#include "kestrova/views/SLTMessageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

class PhoneWindowSMSPtyTest : public ArchivedPtyPhoneFixture {
protected:
    void SetUp() override
    {
        ArchivedPtyPhoneFixture::SetUp();
        platform::gui::setBeepHandler([] {});
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        OrganizerView::install();
        NewSMSNotifyHdlr::setPlacesWindowsFreely(true);
    }
    void TearDown() override
    {
        NewSMSNotifyHdlr::releaseShared();
        NewSMSNotifyHdlr::setPlacesWindowsFreely(std::nullopt);
        if (window)
            window->setMFDevice(nullptr);
        window.reset();
        devicewindowmakers::makers() = {};
        organizerpages::makers() = {};
        platform::gui::setBeepHandler({});
        ArchivedPtyPhoneFixture::TearDown();
    }
    // The phone in its window (by default an AT phone whose settings ask
    // for the new-SMS panel).
    void openPhoneWindow(const ArchivedPhone& phone = {
                             "sonyericsson",
                             "se",
                             "se",
                             "UNKNOWN",
                             {{"Common.DeviceName", "K800i"}, {"Common.SMS_ShowInfoPanel", true}},
                             {{"Dorvanti.sendSMS", "Multipart"}},
                             {{"SyncML.syncSMS", 1}}})
    {
        openArchived(phone);
        ASSERT_FALSE(HasFatalFailure());
        window = std::make_unique<DeviceWindowController>();
        window->window()->resize(900, 600);
        window->showWindow();
        window->setMFDevice(device.get());
        ASSERT_TRUE(window->centers());
    }
    OrganizerView* organizer() const
    {
        return window && window->centers() ? qobject_cast<OrganizerView*>(window->centers()->organizerView()) : nullptr;
    }
    OrganizerFullSMSView* mailbox() const
    {
        return organizer() ? qobject_cast<OrganizerFullSMSView*>(organizer()->page(QStringLiteral("SMS"))) : nullptr;
    }
    void selectFolder(const QString& name)
    {
        EXPECT_TRUE(smsmailboxtest::selectFolder(*mailbox(), name)) << name.toStdString();
    }
    QString selectedFolder() const { return smsmailboxtest::selectedFolder(*mailbox()); }

    std::unique_ptr<DeviceWindowController> window;
};

} // namespace

TEST_F(PhoneWindowSMSPtyTest, AMessageGammuStoresIsReadAnnouncedAndShownFromThePanel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    openPhoneWindow();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir gammuDir;
    testing_support::saveInboxSms(testing_support::writeGammuConfig(gammuDir.path(), sim->slavePath()),
                                  QStringLiteral("+4930555"), QStringLiteral("Are you coming tonight?"));

    // The mailbox's first read, as the user opens Messages.
    window->centers()->doSwitchToNamedCenter(DeviceToolbar::kOrganizer);
    ASSERT_TRUE(organizer());
    organizer()->switchToView(QStringLiteral("SMS"));
    ASSERT_TRUE(mailbox());
    ASSERT_TRUE(runUntil([] { return NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 240.0))
        << "the read message was not announced";
    NewSMSNotifyHdlr* panel = NewSMSNotifyHdlr::shared();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->addrText()->text(), QStringLiteral("+4930555")) << "nobody in the address book has it";
    EXPECT_EQ(panel->smsMessage()->text(), QStringLiteral("Are you coming tonight?"));
    EXPECT_FALSE(panel->addrImage()->pixmap().isNull()) << "no picture: the program's icon";
    runUntil([&] { return panel->panel()->windowOpacity() >= 1.0; }, 1.0);
    testing_support::takeScreenPictures(panel->panel(), QStringLiteral("sms-received-panel-phonesim"), 0.1);

    // The user looks elsewhere; the click brings the message back.
    mailbox()->postfachList()->selectRow(0);
    window->centers()->doSwitchToNamedCenter(DeviceToolbar::kBackup);
    ASSERT_NE(window->centers()->currentToolView(), organizer());
    QTest::mouseClick(panel->panel(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(runUntil([&] { return window->centers()->currentToolView() == organizer(); }, 1.0))
        << "the click did not show the phone's organizer";
    EXPECT_EQ(organizer()->currentIdentifier(), QStringLiteral("SMS"));
    EXPECT_EQ(selectedFolder(), QStringLiteral("inbox"));
    EXPECT_EQ(mailbox()->messageView()->address(), QStringLiteral("+4930555"));
    EXPECT_EQ(mailbox()->messageView()->message(), QStringLiteral("Are you coming tonight?"));
    EXPECT_TRUE(window->window()->isVisible());
    // The click also ends the panel at its next check.
    EXPECT_TRUE(runUntil([] { return !NewSMSNotifyHdlr::isNewSMSNotifyPanelOpen(); }, 2.0));
    testing_support::takeScreenPictures(window->window(), QStringLiteral("sms-received-shown-in-mailbox"), 0.1);
}

// A message written from the mailbox of an LG phone's window: the send job
// goes over the phone's application port, the Sent folder on show lists the
// mailbox's sent copy as soon as the compose window closes, and the copy
// stays through the next read of the phone.
TEST_F(PhoneWindowSMSPtyTest, AMessageWrittenInTheMailboxKeepsItsSentCopy)
{
    openPhoneWindow({"lg",
                     "lg",
                     "lg",
                     "Protocol LG",
                     {{"Common.DeviceName", "KU990"}},
                     {{"Dorvanti.sendSMS", "Multipart"}},
                     {{"SyncML.syncSMS", 1}}});
    ASSERT_FALSE(HasFatalFailure());
    window->centers()->doSwitchToNamedCenter(DeviceToolbar::kOrganizer);
    ASSERT_TRUE(organizer());
    organizer()->switchToView(QStringLiteral("SMS"));
    ASSERT_TRUE(mailbox());
    ASSERT_TRUE(runUntil(
        [&] { return !mailbox()->firstCheckPending() && !mailbox()->postfachList()->selectedItems().isEmpty(); },
        240.0));
    const int sentBefore = int(smsrecord::folderEntries(*archive->storage(4), QStringLiteral("sent")).size());

    // The user watches the Sent folder while the message goes.
    selectFolder(QStringLiteral("sent"));
    mailbox()->sms_New();
    OrganizerNewSMSController* compose = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<OrganizerNewSMSController*>(); found && top->isVisible())
            compose = found;
    ASSERT_TRUE(compose);
    QPointer<QWidget> composeWindow = compose->window();
    compose->addressTokens()->setTokens(AddrTokenField::tokensFromString(QStringLiteral("0171 1, 0172 2")));
    compose->messageInput()->setMessageText(QStringLiteral("See you at eight"));
    compose->send_SMS();
    // The phone asks above one message: two recipients are two.
    ASSERT_TRUE(compose->currentSheet());
    compose->currentSheet()->findChild<QAbstractButton*>(QStringLiteral("SMS_Send_Lbl"))->click();
    const bool ended = runUntil([&] { return !composeWindow; }, 240.0);
    ASSERT_TRUE(ended) << "the send did not end";
    const auto sent = smsrecord::folderEntries(*archive->storage(4), QStringLiteral("sent"));
    ASSERT_EQ(int(sent.size()), sentBefore + 1);
    EXPECT_EQ(sent.back()->smsString(), QStringLiteral("See you at eight"));
    EXPECT_FALSE(sent.back()->isOnPhone());
    auto shownTexts = [&] {
        QStringList texts;
        for (const auto& row : mailbox()->smsListEntrys())
            texts.append(row->smsString());
        return texts;
    };
    EXPECT_EQ(selectedFolder(), QStringLiteral("sent"));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("See you at eight")))
        << "shown: " << shownTexts().join(QLatin1Char('|')).toStdString();

    // The next read brings a message received meanwhile; the mailbox's
    // sent copy stays.
    sim->modifyLgMessages([](phonesim::LgMessages& m) {
        // From +123, "Hi".
        m.messages.insert(
            0, phonesim::LgMessages::Message::fromHexPdu(0, "07919471010670F004039121F300006221012143000A02C834"));
    });
    mailbox()->sms_Recieve();
    ASSERT_TRUE(runUntil(
        [&] {
            const PostfachNodeEntry* inbox = smsmailboxtest::folderNode(*mailbox(), QStringLiteral("inbox"));
            return inbox && inbox->fileList() && !inbox->fileList()->empty();
        },
        240.0))
        << "the second read did not come";
    selectFolder(QStringLiteral("sent"));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("See you at eight")));
}
