// The SMS mailbox against an AT phone on a pseudo-terminal: the first read
// after the mailbox is shown fills the phone folders through the data
// manager's SMS read job, the kit bridge and the shared kit library; a
// message deleted in the mailbox leaves the phone. gammu looks at the same
// phone from outside.
#include "ArchivedPtyPhoneFixture.h"
#include "GammuRunner.h"
#include "GuiGapProbe.h"
#include "PhoneJobsTestSupport.h"
#include "SmsMailboxFolders.h"
#include "VirtualTime.h"

#include "organizer/sms/OrganizerFullSMSView.h"
#include "organizer/sms/PostfachOutlineView.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "organizer/tables/QVElemTableView.h"
#include "device/QVSyncDeviceDescription.h"
#include "platform/UserDefaults.h"
#include "platform/gui/Animation.h"
#include "platform/gui/TestArtifacts.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/SmsRecords.h"

#include "kestrova/views/SLTMessageView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace phonejobs_test;

namespace {

// Received from +123, "Hi".
const QByteArray kMailboxPtyHi = "07919471010670F004039121F300006221012143000A02C834";

// Answers the mailbox's calls to its organizer. Every widget counts as the active view and no
// property is synced; the other calls do nothing, so what a test sees comes from the mailbox
// itself.
class SmsMailboxPtyOrganizer : public OrganizerViewProtocol {
public:
    void setFooterText(const QString&) override { }
    bool isActiveView(const QWidget*) override { return true; }
    void reloadData() override { }
    bool isSyncEnabledForProperty(int) override { return false; }
    void hideUpdateInfo() override { }
    void displayUpdateInfo(const QPoint&, const QString&) override { }
};

// Each test calls openPhone first and openView after it, since the view is handed the device that
// openPhone sets up.
class SmsMailboxPtyTest : public ArchivedPtyPhoneFixture {
protected:
    void SetUp() override
    {
        ArchivedPtyPhoneFixture::SetUp();
        platform::gui::setBeepHandler([] {});
        // The tests share the standard defaults. Removing the key here gives each test the default
        // answer, whatever an earlier one stored: the first test needs the question before a
        // delete, the LG test turns it off.
        platform::UserDefaults::standard().remove(QStringLiteral("PrefShowDeleteMsgWarn"));
    }
    void TearDown() override
    {
        // The view was given plain pointers to the device and the organizer, so it goes before the
        // base class takes its own state down.
        view.reset();
        platform::gui::setBeepHandler({});
        ArchivedPtyPhoneFixture::TearDown();
    }
    // Counts what the simulated phone holds, without asking the mailbox. In the AT command set
    // "MT" names the phone's and the SIM's storage taken together, so adding it could count a
    // message twice.
    int storedOnPhone() const
    {
        int stored = 0;
        for (const auto& store : sim->session().sms.stores)
            if (store.name != "MT")
                stored += int(store.messages.size());
        return stored;
    }
    // The phone of the profile as openArchived makes it, described as one
    // whose messages the organizer keeps.
    void openPhone(const char* profile = "sonyericsson", const char* family = "se", const char* syncProtocol = "UNKNOWN")
    {
        openArchived({profile, family, family, syncProtocol, {}, {}, {{"SyncML.syncSMS", 1}}});
        ASSERT_TRUE(device->canProcessDB(4));
        ASSERT_FALSE(device->usesSyncMLForSMS());
    }
    // Looks the node up afresh on each call. Before the first read there is none, and a pointer
    // kept over a read could belong to a tree since rebuilt.
    const PostfachNodeEntry* folder(const QString& name) const { return smsmailboxtest::folderNode(*view, name); }
    void selectFolder(const QString& name)
    {
        EXPECT_TRUE(smsmailboxtest::selectFolder(*view, name)) << name.toStdString();
    }

    void openView()
    {
        view = std::make_unique<OrganizerFullSMSView>();
        view->awakeFromNib();
        view->setup(nullptr, device.get(), &organizer);
        view->resize(900, 560);
        view->show();
        view->activate();
    }
    // Gives 0 both while the inbox is not there yet and while it has no list, so a wait can poll
    // it from the moment the view opens.
    int inboxCount() const
    {
        const PostfachNodeEntry* inbox = folder(QStringLiteral("inbox"));
        return inbox && inbox->fileList() ? int(inbox->fileList()->size()) : 0;
    }

    // Declared before the view, so that it is destroyed after it: the view holds its address.
    SmsMailboxPtyOrganizer organizer;
    std::unique_ptr<OrganizerFullSMSView> view;
};

} // namespace

TEST_F(SmsMailboxPtyTest, TheFirstReadFillsThePhoneFoldersAndADeletedMessageLeavesThePhone)
{
    openPhone();
    sim->modifySession([](phonesim::PhoneSession& s) { s.sms.store("SM", 1, kMailboxPtyHi); });
    // gammu is optional. Without it the mailbox is still checked with the one message "Hi", and
    // the test ends as skipped before the look from outside.
    const bool haveGammu = !QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty();
    QTemporaryDir gammuDir;
    if (haveGammu)
        testing_support::saveInboxSms(testing_support::writeGammuConfig(gammuDir.path(), sim->slavePath()),
                                      QStringLiteral("+4930555"), QStringLiteral("Stored by gammu"));
    // Taken from the simulator after gammu has saved its message and before the view opens, so the
    // same figure serves with and without gammu.
    const int onPhone = storedOnPhone();
    ASSERT_GE(onPhone, 1);

    openView();
    // Nothing is shown before the read, so the folders found later can only have come from it.
    ASSERT_TRUE(view->firstCheckPending());
    ASSERT_EQ(folder(QStringLiteral("inbox")), nullptr);
    const bool read = runUntil([&] {
        const PostfachNodeEntry* inbox = folder(QStringLiteral("inbox"));
        return inbox && inbox->fileList() && int(inbox->fileList()->size()) == onPhone;
    }, 240.0);
    ASSERT_TRUE(read);
    for (const char* box : {"inbox", "sent", "draft", "trash"})
        EXPECT_TRUE(folder(QLatin1String(box))) << box;

    selectFolder(QStringLiteral("inbox"));
    ASSERT_EQ(view->itemsView()->numberOfRows(), onPhone);
    // Finds a message by its text, as its row depends on the sorting; -1 when it is not listed.
    // The position in the entries is used as the table's row.
    auto rowOf = [&](const QString& text) {
        for (size_t row = 0; row < view->smsListEntrys().size(); ++row)
            if (view->smsListEntrys()[row]->smsString() == text)
                return int(row);
        return -1;
    };
    const int hi = rowOf(QStringLiteral("Hi"));
    ASSERT_GE(hi, 0);
    EXPECT_EQ(view->objectValueForTableColumn(*view->itemsView(), QStringLiteral("number"), hi).toString(),
              QStringLiteral("+123"));
    if (haveGammu) {
        const int stored = rowOf(QStringLiteral("Stored by gammu"));
        ASSERT_GE(stored, 0);
        view->itemsView()->selectRowIndexes({stored}, false);
        EXPECT_EQ(view->messageView()->address(), QStringLiteral("+4930555"));
        EXPECT_EQ(view->messageView()->message(), QStringLiteral("Stored by gammu"));
        platform::gui::saveGrab(view.get(), QStringLiteral("sms-mailbox-phonesim"));
    }

    // Delete "Hi": the question, the job, and the message off the phone and
    // in the trash.
    view->itemsView()->selectRowIndexes({rowOf(QStringLiteral("Hi"))}, false);
    view->deleteKeyPressed(*view->itemsView());
    ASSERT_TRUE(runUntil([&] { return view->removeSMSDialog()->isVisible(); }, 5.0));
    // 1 is the answer that goes ahead with the delete; 0 would close the question and leave the
    // message where it is.
    view->removeSMSDialog()->done(1);
    ASSERT_TRUE(view->followsDeleteJobs());
    // Until the job reports it, the message is grey and cannot be chosen.
    const int deleting = rowOf(QStringLiteral("Hi"));
    // No events are processed between the answer and these checks, so they see the message while
    // its delete is still under way.
    EXPECT_FALSE(view->deleteToDoList()->isEmpty());
    EXPECT_FALSE(view->shouldSelectRow(*view->itemsView(), deleting));
    EXPECT_TRUE(view->willDisplayCell(*view->itemsView(), QStringLiteral("text"), deleting, Qt::ForegroundRole)
                    .isValid());
    ASSERT_TRUE(runUntil([&] { return !view->followsDeleteJobs(); }, 240.0));
    EXPECT_EQ(storedOnPhone(), onPhone - 1);
    // Read from the archive's storage, not from the view, so the message must really have been
    // filed there and not just drawn.
    const auto trash = smsrecord::folderEntries(*archive->storage(4), QStringLiteral("trash"));
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash.front()->smsString(), QStringLiteral("Hi"));
    EXPECT_TRUE(view->deleteToDoList()->isEmpty());

    if (!haveGammu)
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    const QString listing = testing_support::runGammu(
        testing_support::writeGammuConfig(gammuDir.path(), sim->slavePath()), {QStringLiteral("getallsms")});
    EXPECT_TRUE(listing.contains(QStringLiteral("Stored by gammu"))) << listing.toStdString();
    // The quotes are part of the search: only the whole number +123 matches, not a longer one that
    // starts with it.
    EXPECT_FALSE(listing.contains(QStringLiteral("\"+123\""))) << listing.toStdString();
}

TEST_F(SmsMailboxPtyTest, AnLGPhonesMessagesAreReadAndDeletedThroughTheMailbox)
{
    openPhone("lg3", "lg3", "Protocol LG");
    // Replaces the phone's whole message list, so the inbox must end up with exactly one entry.
    sim->modifyLgMessages([](phonesim::LgMessages& m) {
        m.messages = {{0, phonesim::LgMessages::Message::fromHexPdu(0, kMailboxPtyHi)}};
    });
    openView();
    ASSERT_TRUE(runUntil([&] { return inboxCount() == 1; }, 240.0));
    selectFolder(QStringLiteral("inbox"));
    ASSERT_EQ(view->itemsView()->numberOfRows(), 1);
    EXPECT_EQ(view->objectValueForTableColumn(*view->itemsView(), QStringLiteral("text"), 0).toString(),
              QStringLiteral("Hi"));

    platform::UserDefaults::standard().setObject(QStringLiteral("PrefShowDeleteMsgWarn"), false);
    view->itemsView()->selectRowIndexes({0}, false);
    view->deleteKeyPressed(*view->itemsView());
    // Without the question the delete starts at once.
    ASSERT_TRUE(runUntil([&] { return view->followsDeleteJobs(); }, 5.0));
    EXPECT_FALSE(view->removeSMSDialog()->isVisible());
    // The start is awaited above because this condition also holds before any job begins; alone it
    // would pass at once.
    ASSERT_TRUE(runUntil([&] { return !view->followsDeleteJobs(); }, 240.0));
    EXPECT_TRUE(sim->lgMessages().messages.isEmpty());
    EXPECT_EQ(smsrecord::folderEntries(*archive->storage(4), QStringLiteral("trash")).size(), 1u);
}

// A read of 255 messages from the phone with the mailbox open; a 10 ms probe
// timer measures the longest GUI gap, aimed at 50 ms at most. A figure of
// real time, so it runs only when asked (MARVESTO_SMS_STALL_PROBE=1), in an
// optimised build, and is printed, not asserted.
TEST_F(SmsMailboxPtyTest, ReadingTwoHundredFiftyFiveMessagesDoesNotStallTheWindow)
{
    if (!std::getenv("MARVESTO_SMS_STALL_PROBE"))
        GTEST_SKIP() << "set MARVESTO_SMS_STALL_PROBE=1 to measure";
    constexpr int kMessages = 255;
    openPhone();
    sim->modifySession([](phonesim::PhoneSession& s) {
        // Room for 265 messages, so that storing 255 never meets the limit.
        s.sms.find("SM")->capacity = kMessages + 10;
        // From +123, "Hi", each with its own minute and second.
        auto swapped = [](int value) -> QByteArray {
            QByteArray digits = QByteArray::number(value % 10);
            digits.append(QByteArray::number(value / 10));
            return digits;
        };
        for (int i = 0; i < kMessages; ++i) {
            // The start and the tail are those of kMailboxPtyHi with minute and second left out.
            // Message 254 gets minute 4 and second 14, appended as "40" and "41"; no two messages
            // share both.
            QByteArray pdu("07919471010670F004039121F3000062210121");
            pdu.append(swapped(i / 60));
            pdu.append(swapped(i % 60));
            pdu.append("0A02C834");
            s.sms.store("SM", 1, pdu);
        }
    });
    testing_support::RealTimeScope realTime;
    openView();
    // Started once the view is open, so the cost of building the window is not part of the longest
    // gap.
    testing_support::GuiGapProbe probe;
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop by hand against the real clock. Running out of time does not fail here;
    // the count at the end does.
    while (inboxCount() < kMessages && clock.elapsed() < 240000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 read = clock.elapsed();
    selectFolder(QStringLiteral("inbox"));
    QElapsedTimer after;
    after.start();
    // Keeps events running for 200 ms after the folder is chosen, about twenty ticks of the probe,
    // so a stall from showing the 255 rows is measured too.
    while (after.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    std::printf("SMS mailbox read of %d messages: %lld ms, longest GUI gap %lld ms (aim <= 50 ms)\n", kMessages,
                static_cast<long long>(read), static_cast<long long>(probe.longest()));
    // Comes after the printing, so the figures appear even when the read fell short.
    ASSERT_EQ(inboxCount(), kMessages);
}
