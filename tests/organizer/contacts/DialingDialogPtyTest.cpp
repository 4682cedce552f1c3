// The dialling sheet against phonesim's scripted call over a pseudo-terminal.
#include "../../phonejobs/PhoneJobsTestSupport.h"

#include "CallProgress.h"
#include "organizer/contacts/DialingDialog.h"
#include "phonejobs/ActionDialNumber.h"
#include "StringTable.h"
#include "platform/gui/Animation.h"

#include <QSignalSpy>

namespace {

// An empty subclass gives these tests their own suite name while set-up and helpers come from the
// shared phone fixture.
class DialingDialogPtyTest : public phonejobs_test::PtyPhoneFixture {};

} // namespace

// Runs one real dial job from posting to hang-up. No job maker is installed, so the dialog builds
// the job itself.
TEST_F(DialingDialogPtyTest, TheSheetFollowsARingingAnsweredAndHungUpCall)
{
    connect("motorola", "motorola");
    // The far end rings for a second, talks for a second and hangs up.
    sim->modifySession([](phonesim::PhoneSession& s) {
        s.call.script = phonesim::CallScript{phonesim::CallScript::Outcome::Answered, 1000, 1000};
    });
    int beeps = 0;
    platform::gui::setBeepHandler([&beeps] { ++beeps; });
    DialingDialog dialog;
    // Jobs go to the fixture's device, and the result of addAction tells the dialog whether its
    // job was taken.
    dialog.setJobPoster([this](const std::shared_ptr<QVAction>& job) { return device->addAction(job); });
    QSignalSpy ended(&dialog, &DialingDialog::sheetEnded);
    QStringList shown;
    bool rang = false;
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("0123456789")));
    // Checked before the event loop runs, because the dialog lets go of its job once that has
    // ended.
    ASSERT_TRUE(std::dynamic_pointer_cast<ActionDialNumber>(dialog.dialAction()));
    EXPECT_TRUE(runUntil(
        [&] {
            // Stores a text only when it differs from the last one, so repeated polls of one
            // status give one entry. The isEmpty() test keeps last() off an empty list.
            if (shown.isEmpty() || shown.last() != dialog.dialingStatusText())
                shown.append(dialog.dialingStatusText());
            // Ringing passes and the session is Ready again at the end, so having seen it once is
            // remembered.
            rang = rang || sim->session().activity == phonesim::PhoneSession::Ringing;
            return !dialog.isSheetOpen();
        },
        600.0))
        << "shown: " << shown.join(", ").toStdString()
        << "\nthe phone took: " << sim->receivedLines().join(' ').toStdString();
    platform::gui::setBeepHandler({});
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(rang);
    EXPECT_TRUE(shown.contains(testing_support::tableText("Dialing"))) << shown.join(", ").toStdString();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(sim->session().dialledNumbers, QList<QByteArray>{"0123456789"});
    EXPECT_EQ(sim->session().activity, phonesim::PhoneSession::Ready);
}
