/*
 * Drives the dialling sheet without a phone, using a dial job whose progress and end the tests
 * report themselves. The fixture gives the dialog a maker that records each number and hands out
 * such a job, and a poster that accepts or refuses it. A test dials, sets the job's text or error,
 * posts progress or an end, and then checks the sheet's texts, whether it is open, and the beeps.
 * Text and error have to be set before the report that makes the sheet read them.
 */
#include "ContactsTestSupport.h"

#include "ShownText.h"
#include "jobs/QVAction.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/DialingDialog.h"
#include "platform/gui/Animation.h"
#include "VirtualTime.h"
#include "StringTable.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace contactstest;

namespace {

// A dial job the test drives by hand.
class HandDrivenDialJob : public QVAction {
public:
    QString displayString() const override { return shown; }
    // Only counts the request and leaves the job running, so a test can look at the sheet between
    // the hang-up and the job's end.
    bool cancelAction() override
    {
        ++cancels;
        return true;
    }
    QString shown = QStringLiteral("Dialing");
    int cancels = 0;
};

class DialingDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::gui::setBeepHandler([this] { ++beeps; });
        // Each dial overwrites job with the newest one. A test that still needs an earlier job has
        // to keep its own pointer.
        dialog.setJobMaker([this](const QString& number) {
            made.append(number);
            job = std::make_shared<HandDrivenDialJob>();
            return job;
        });
        // Reads accept at the moment of posting, so a test can change it after SetUp.
        dialog.setJobPoster([this](const std::shared_ptr<QVAction>&) { return accept; });
    }
    // The handler points into this fixture, so it is removed before the fixture is destroyed.
    void TearDown() override { platform::gui::setBeepHandler({}); }

    DialingDialog dialog;
    std::shared_ptr<HandDrivenDialJob> job;
    QStringList made;
    bool accept = true;
    int beeps = 0;
};

} // namespace

TEST_F(DialingDialogTest, AnEmptyNumberDialsNothing)
{
    EXPECT_FALSE(dialog.doDialNumber(nullptr, QString()));
    EXPECT_FALSE(dialog.isSheetOpen());
    // The empty number is turned away before the maker is asked for a job.
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(DialingDialogTest, ARefusedJobBeepsAndSaysDialError)
{
    accept = false;
    // The result is true although the job was refused: the sheet is open and shows the error.
    EXPECT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("0800 123")));
    EXPECT_TRUE(dialog.isSheetOpen());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(dialog.dialingStatusText(), testing_support::tableText("DIAL_ERROR"));
    // The refused job is not kept, which is why the hang-up below has no end to wait for.
    EXPECT_FALSE(dialog.dialAction());
    // Hang up without a job ends the sheet.
    QSignalSpy ended(&dialog, &DialingDialog::sheetEnded);
    dialog.hangUpButton()->click();
    EXPECT_FALSE(dialog.isSheetOpen());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
}

TEST_F(DialingDialogTest, TheSheetNamesThePersonOrTheNumberAlone)
{
    const QString root = newStoreRoot();
    // Stored with +49 and dialled with a leading 0, the number still finds Ann. The sheet shows it
    // as dialled.
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"+49 171 5550112"}));
    ContactStore store(root);
    dialog.setContactStore(&store);
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("0171 5550112")));
    EXPECT_EQ(dialog.dialingNumberText(), "Ann Lee\n\n<0171 5550112>");
    // Stands until the job's first progress report replaces it.
    EXPECT_EQ(dialog.dialingStatusText(), testing_support::tableText("Preparing"));
    dialog.phoneDialingSheetDidEnd(1);
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("112")));
    EXPECT_EQ(dialog.dialingNumberText(), "\n112\n") << "no stray '>' without a person";
    EXPECT_EQ(made, (QStringList{"0171 5550112", "112"}));
}

TEST_F(DialingDialogTest, TheSheetFollowsTheJobAndClosesWhenItEndsWell)
{
    QSignalSpy ended(&dialog, &DialingDialog::sheetEnded);
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550100")));
    ASSERT_EQ(dialog.dialAction(), job);
    job->shown = QStringLiteral("Connect");
    // The report makes the sheet fetch displayString() again; changing shown alone does not tell
    // it anything.
    job->postProcessAction(0.5f);
    EXPECT_EQ(dialog.dialingStatusText(), "Connect");
    // An end code of 0 closes the sheet, while the -1 of the failure test leaves it open with the
    // error.
    job->postEndAction(0);
    EXPECT_FALSE(dialog.isSheetOpen());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(dialog.dialAction());
    EXPECT_EQ(beeps, 0);
}

TEST_F(DialingDialogTest, AFailedJobBeepsShowsItsErrorAndLeavesTheSheetOpen)
{
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550100")));
    // Set before the end is posted, since the sheet takes the error text when the job ends.
    job->setFeedBackErrorString(QStringLiteral("NO_CARRIER"));
    job->postEndAction(-1);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(dialog.dialingStatusText(), "NO_CARRIER");
    EXPECT_TRUE(dialog.isSheetOpen());
    EXPECT_FALSE(dialog.dialAction());
    // The job's later reports no longer reach the sheet.
    job->shown = QStringLiteral("Connect");
    job->postProcessAction(1.0f);
    EXPECT_EQ(dialog.dialingStatusText(), "NO_CARRIER");
    // The failed job is already let go, so this closes the sheet at once instead of cancelling.
    dialog.hangUp();
    EXPECT_FALSE(dialog.isSheetOpen());
}

TEST_F(DialingDialogTest, HangUpCancelsTheRunningCallAndEscapeMeansHangUp)
{
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550100")));
    EXPECT_EQ(dialog.hangUpButton()->text(), "Hang Up") << "the button says what it does";
    dialog.hangUpButton()->click();
    EXPECT_EQ(job->cancels, 1);
    EXPECT_EQ(dialog.dialingStatusText(), testing_support::tableText("HangUp"));
    EXPECT_TRUE(dialog.isSheetOpen()) << "the sheet waits for the job's end";
    // Qt's dialogs turn Escape into reject(). With the job still running it asks for a second
    // cancel and does not close the sheet.
    dialog.reject();
    EXPECT_EQ(job->cancels, 2);
    job->postEndAction(0);
    EXPECT_FALSE(dialog.isSheetOpen());
}

TEST_F(DialingDialogTest, ADialWhileAnotherRunsFollowsOnlyTheNewJob)
{
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550100")));
    // Keeps the first job reachable, as the next dial replaces job.
    const std::shared_ptr<HandDrivenDialJob> first = job;
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550101")));
    ASSERT_NE(job, first);
    // A late end from the replaced job must not close the sheet that now belongs to 5550101.
    first->postEndAction(0);
    EXPECT_TRUE(dialog.isSheetOpen()) << "the first job's end is not the sheet's";
    EXPECT_EQ(dialog.number(), "5550101");
    job->postEndAction(0);
    EXPECT_FALSE(dialog.isSheetOpen());
}

TEST_F(DialingDialogTest, ASheetThatGoesAwayHangsUpItsCallAndOutlivesItsAddressBook)
{
    // A sheet destroyed while its call runs cancels the call: nothing else
    // could hang up afterwards.
    auto doomed = std::make_unique<DialingDialog>();
    doomed->setJobMaker([this](const QString&) {
        job = std::make_shared<HandDrivenDialJob>();
        return job;
    });
    doomed->setJobPoster([](const std::shared_ptr<QVAction>&) { return true; });
    ASSERT_TRUE(doomed->doDialNumber(nullptr, QStringLiteral("5550100")));
    const std::shared_ptr<HandDrivenDialJob> running = job;
    doomed.reset();
    EXPECT_EQ(running->cancels, 1);
    running->postEndAction(0);   // its end reaches no one

    // An address book deleted before the next dial names nobody.
    const QString root = newStoreRoot();
    // The card holds the very number dialled below, so Ann would be named if the deleted store
    // still counted.
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "Ann", {"5550100"}));
    auto store = std::make_unique<ContactStore>(root);
    dialog.setContactStore(store.get());
    store.reset();
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("5550100")));
    EXPECT_EQ(dialog.dialingNumberText(), "\n5550100\n");
}

TEST_F(DialingDialogTest, ThePersonAndTheJobsWordsAreShownAsTheyAre)
{
    const QString root = newStoreRoot();
    // Markup in a name must appear as typed. A label that guesses its text format could turn it
    // into bold type.
    writeContactFile(root, "ann.vcf", card("u-ann", "Lee", "<b>Ann</b>", {"+49 171 5550112"}));
    ContactStore store(root);
    dialog.setContactStore(&store);
    ASSERT_TRUE(dialog.doDialNumber(nullptr, QStringLiteral("0171 5550112")));
    EXPECT_EQ(testing_support::shownText(dialog.findChild<QLabel*>(QStringLiteral("dialingNumber"))),
              "<b>Ann</b> Lee\n\n<0171 5550112>");
    // The job's status text goes to a different label, so it is checked separately.
    job->shown = QStringLiteral("<i>Connect</i>");
    job->postProcessAction(0.5f);
    EXPECT_EQ(testing_support::shownText(dialog.findChild<QLabel*>(QStringLiteral("dialingStatus"))),
              QStringLiteral("<i>Connect</i>"));
}
