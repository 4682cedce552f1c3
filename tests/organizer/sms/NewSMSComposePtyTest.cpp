// The compose window against an AT phone on a pseudo-terminal: a two-part
// text to two recipients goes through the send job, the kit bridge and the
// kit after the part warning; gammu then lists what the phone sent.
#include "GammuRunner.h"
#include "ArchivedPtyPhoneFixture.h"
#include "PhoneJobsTestSupport.h"
#include "VirtualTime.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "devicewindow/DeviceWindowController.h"
#include "kestrova/views/SLTMessageInputView.h"
#include "organizer/sms/NewSMSNotify.h"
#include "organizer/sms/OrganizerNewSMSController.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// These tests send messages from the compose window through a real send job to a simulated phone
// on a pseudo-terminal. A test first calls openPhone(), which builds the device, and then opens
// the window, since the controller is created for that device. After send_SMS() the window hides
// while the job runs; on success the notify object below is told and the window is deleted, and on
// failure the window comes back with a sheet giving the reason. The tests follow this by waiting
// on the window, the notify object and the simulator's session.
class ComposePtyNotify : public NewSMSNotify {
public:
    bool doSaveAsDraft(const QString&, const QVariantList&, const QString&, bool) override { return true; }
    // Called when a message is to be filed as sent. Counting the calls, rather than setting a
    // flag, lets the tests notice a message filed twice.
    bool doSendSMS(const QVariantList& recivers, const QString& msg, bool) override
    {
        sentTo = recivers;
        sentText = msg;
        ++sends;
        return true;
    }
    QVariantList sentTo;
    QString sentText;
    int sends = 0;
};

class NewSMSComposePtyTest : public ArchivedPtyPhoneFixture {
protected:
    void SetUp() override
    {
        ArchivedPtyPhoneFixture::SetUp();
        platform::gui::setBeepHandler([this] { ++beeps; });
        // These defaults are kept outside the fixture, so a font stored earlier would otherwise
        // carry over into the compose window.
        platform::UserDefaults::standard().remove(OrganizerNewSMSController::fontAttributesKey());
    }
    void TearDown() override
    {
        // A window that has closed itself has already cleared the pointer, and deleting null does
        // nothing. One that is still open goes before the base fixture takes the phone down.
        delete compose.data();
        platform::gui::setBeepHandler({});
        ArchivedPtyPhoneFixture::TearDown();
    }
    // A phone whose model sends multipart SMS and asks above three parts.
    void openPhone()
    {
        attachPhone("sonyericsson");
        // The simulated phone has to keep its sent messages, or gammu would have nothing to list
        // at the end of the first test.
        sim->modifySession([](phonesim::PhoneSession& s) { s.sms.keepSentCopies = true; });
        // The port name leads the job to the simulator's terminal. The warning limit of 3 is
        // compared with parts times recipients: two parts to two numbers make 4 and bring up the
        // question, one part to one number does not.
        auto dict = std::make_shared<QVariantMap>(QVariantMap{{"USB.VendorID", kVendor},
                                                              {"USB.ProductID", kProduct},
                                                              {"Common.SerialNo", kSerial},
                                                              {"Common.SMS_SEND_WARN", 3},
                                                              {"USB.PortName", sim->slavePath()}});
        const QVariantMap row{{"Dorvanti.DeviceProtocol", "se"},        {"Dorvanti.Identification", "se"},
                              {"Dorvanti.Manufacturer", "Phone Maker"}, {"Dorvanti.SMSProtocol", "se"},
                              {"Dorvanti.SyncMLProtocol", "UNKNOWN"},   {"Dorvanti.sendSMS", "Multipart"}};
        auto description = QVSyncDeviceDescription::syncDeviceFromProtocol(QStringLiteral("UNKNOWN"));
        MFDevice::Makers makers;
        makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
        device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kUSBSerial), dict, row, description, makers);
    }
    // Needs openPhone() to have run. The window is remembered in compose, so that tests can tell
    // hidden from deleted.
    DorvantiNewSMS* open()
    {
        DorvantiNewSMS* controller = DorvantiNewSMS::newOrganizerNewSMSController(device.get(), nullptr, &notify,
                                                                                  nullptr);
        compose = controller->window();
        return controller;
    }

    ComposePtyNotify notify;
    // Turns null when the widget is deleted, so tests check it before asking whether the window is
    // visible.
    QPointer<QWidget> compose;
    int beeps = 0;
};

} // namespace

TEST_F(NewSMSComposePtyTest, ATwoPartTextToTwoRecipientsIsSentAfterTheWarning)
{
    openPhone();
    DorvantiNewSMS* window = open();
    window->addressTokens()->setTokens(AddrTokenField::tokensFromString(QStringLiteral("+4917123, +4917456")));
    // Padding to 200 characters and adding "end" gives 203. That is more than the 160 of a single
    // SMS in the GSM alphabet, and at 153 per linked part it takes two: 153 and 50.
    const QString text = QStringLiteral("Two parts: ").leftJustified(200, QLatin1Char('x')) + QStringLiteral("end");
    window->messageInput()->setMessageText(text);
    ASSERT_EQ(window->messageInput()->numParts(), 2);

    window->send_SMS();
    QMessageBox* sheet = window->currentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("This message will be sent as 4 SMS. Send it?"));
    // Nothing has been sent up to here; the job starts with this click on the sheet's button.
    sheet->findChild<QAbstractButton*>(QStringLiteral("SMS_Send_Lbl"))->click();
    ASSERT_TRUE(runUntil([&] { return compose && !compose->isVisible(); }, 5.0)) << "hidden while the job runs";

    // Also stops when the window returns or vanishes, so a failed send ends the wait at once and
    // the check below reports it.
    ASSERT_TRUE(runUntil([&] { return notify.sends > 0 || !compose || compose->isVisible(); }, 240.0));
    ASSERT_EQ(notify.sends, 1);
    EXPECT_EQ(notify.sentText, text);
    EXPECT_EQ(notify.sentTo.size(), 2);
    EXPECT_EQ(sim->session().sms.sentPdus.size(), 4) << "two parts to each of two numbers";
    ASSERT_TRUE(runUntil([&] { return !compose; }, 1.0));

    // Comes last because GTEST_SKIP leaves the test: without gammu, everything above has still
    // been checked.
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString listing = testing_support::runGammu(testing_support::writeGammuConfig(dir.path(), sim->slavePath()), {QStringLiteral("geteachsms")});
    EXPECT_TRUE(listing.contains(QStringLiteral("\"+4917123\""))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("\"+4917456\""))) << listing.toStdString();
    // The whole text must appear once for each recipient, which works only if the two parts were
    // linked so that gammu can join them.
    EXPECT_EQ(listing.count(text), 2) << listing.toStdString();
}

TEST_F(NewSMSComposePtyTest, ARefusedSendBringsTheWindowBack)
{
    openPhone();
    sim->modifySession([](phonesim::PhoneSession& s) { s.sms.rejectSend = true; });
    DorvantiNewSMS* window = open();
    window->addressTokens()->setTokens(AddrTokenField::tokensFromString(QStringLiteral("+4917123")));
    window->messageInput()->setMessageText(QStringLiteral("refused"));
    // One part to one number stays under the warning limit, so the job starts without a question.
    window->send_SMS();
    ASSERT_TRUE(runUntil([&] { return compose && !compose->isVisible(); }, 5.0)) << "hidden while the job runs";
    // The window was seen hidden just before, so being visible now means it came back. The text
    // and the recipient must still be there for another try.
    ASSERT_TRUE(runUntil([&] { return compose && compose->isVisible(); }, 240.0));
    EXPECT_EQ(notify.sends, 0);
    EXPECT_EQ(window->messageInput()->messageText(), QStringLiteral("refused"));
    EXPECT_EQ(window->getReciversNumber(), QStringList{"+4917123"});
    ASSERT_TRUE(window->currentSheet()) << "the window that sent it says why";
    EXPECT_FALSE(window->currentSheet()->text().isEmpty());
}

// The phone goes away while the message is on its way: the compose window
// comes back and says the phone was disconnected and the message not sent.
TEST_F(NewSMSComposePtyTest, ASendThePhonesLossCutOffSaysSoInTheComposeWindow)
{
    openPhone();
    // The phone receives the send command but does not answer it, which holds the job in the
    // middle of the message until the connection is lost.
    sim->holdAnswersTo("+CMGS");
    DorvantiNewSMS* window = open();
    window->addressTokens()->setTokens(AddrTokenField::tokensFromString(QStringLiteral("+4917123")));
    window->messageInput()->setMessageText(QStringLiteral("cut off"));
    window->send_SMS();
    // Waits until the command has really arrived; cutting the connection earlier would test a job
    // that had not begun to send.
    ASSERT_TRUE(runUntil([&] { return sim->received().contains("+CMGS"); }, 60.0));
    // The registry lets go of the phone before its terminal disappears. After the reset sim is
    // null, so the rest of the test looks only at the window and the notify object.
    registry->clear();
    sim.reset();
    ASSERT_TRUE(runUntil([&] { return compose && compose->isVisible(); }, 240.0));
    EXPECT_EQ(notify.sends, 0) << "nothing is filed as sent";
    ASSERT_TRUE(window->currentSheet());
    EXPECT_TRUE(window->currentSheet()->text().contains(QStringLiteral("disconnected")))
        << window->currentSheet()->text().toStdString();
    EXPECT_FALSE(window->currentSheet()->text().contains(QStringLiteral("dial")));
}

// A job the phone took sends the message whether or not the phone window's
// job list can show it: the window follows it to its end, rather than stay
// to be sent a second time, and the mailbox gets its sent copy.
TEST_F(NewSMSComposePtyTest, AQueuedSendIsFollowedAlsoWithoutARowInTheWindowsJobList)
{
    openPhone();
    DeviceWindowController phoneWindow; // shows no phone: its job list takes no rows
    DorvantiNewSMS* window = DorvantiNewSMS::newOrganizerNewSMSController(device.get(), &phoneWindow, &notify, nullptr);
    // Set by hand because open() passes no phone window; without it TearDown could not delete a
    // window left open.
    compose = window->window();
    window->addressTokens()->setTokens(AddrTokenField::tokensFromString(QStringLiteral("+4917123")));
    window->messageInput()->setMessageText(QStringLiteral("once only"));
    window->send_SMS();
    // A beep also ends the wait, so a refused send shows up in the next check instead of using up
    // the time limit.
    ASSERT_TRUE(runUntil([&] { return notify.sends > 0 || beeps > 0; }, 240.0));
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(notify.sends, 1);
    EXPECT_EQ(notify.sentText, QStringLiteral("once only"));
    // The text fits one part and has one recipient, so a second message here would mean that it
    // was sent twice.
    EXPECT_EQ(sim->session().sms.sentPdus.size(), 1);
    EXPECT_TRUE(runUntil([&] { return !compose; }, 1.0));
}
