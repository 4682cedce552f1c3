/*
 * Tests the sync settings page by opening it on a phone, working its switches through slots, keys
 * or clicks, and checking the widgets and the stored settings. A change goes into the work
 * environment first and reaches the main one only when it is applied; workDiffersFromMain tells
 * the two apart. Questions the page asks are answered by values set beforehand, such as
 * sheetAnswer, and recorded in sheets. Some effects come delayed, so those tests let the event
 * loop run for a measured time and check before and after the due moment.
 */
#include "SyncViewTestSupport.h"

#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/SynEnableButton.h"
#include "devicewindow/ToolView.h"
#include "desktopstore/DesktopStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/PropertyList.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/NSCollapsButton.h"

#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace syncviewtest;

namespace {

// Carries the phone's serial number under "object". It is posted when changes are applied and,
// after a mere switch, when the window closes.
const QString kSwitchedOnOff = QStringLiteral("DZ-SyncEngineSwitchedOnOff");

// The tag is the item's data, not its index. With nothing selected the data is invalid and reads
// as 0, the same as a real tag 0.
int selectedTag(const QComboBox* popUp)
{
    return popUp->currentData().toInt();
}

QList<int> tags(const QComboBox* popUp)
{
    QList<int> all;
    for (int i = 0; i < popUp->count(); ++i)
        all.append(popUp->itemData(i).toInt());
    return all;
}

// Notifications of one name, with their sender and user info.
struct Recorder {
    // The observer is registered under this object's address and the handler writes to its list,
    // so a Recorder must stay where it was made. No sender is named; tests that care check the
    // sender in the recorded notification.
    explicit Recorder(const QString& name)
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, name, nullptr, [this](const platform::Notification& n) { seen.append(n); });
    }
    // Without this the center would go on calling a handler whose object is gone.
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    QList<platform::Notification> seen;
};

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class OrganizerSyncViewTest : public SyncViewFixture { };

TEST_F(OrganizerSyncViewTest, ANewPhoneGetsItsDefaultsStoredAtOnceAndItsKindsStacked)
{
    // No settings are stored and the phone supports three kinds, so the values checked next can
    // only be defaults the page filled in itself.
    open({}, QStringLiteral("UNKNOWN"),
         {{"SyncML.syncContacts", 1}, {"SyncML.syncCalendar", 1}, {"SyncML.syncNotes", 1}});
    EXPECT_EQ(setting("Common.SyncMode"), QVariant(3));
    EXPECT_EQ(setting("Common.SyncMobileIsMaster"), QVariant(true));
    EXPECT_EQ(setting("Common.SyncWarnIfActive"), QVariant(true));
    EXPECT_EQ(deviceDict->value("Common.SyncMode"), QVariant(3)) << "stored in the phone's settings";
    EXPECT_FALSE(view->isWaiting());
    // Tag 3 is the direction both ways, and tag 1 makes the phone the master.
    EXPECT_EQ(selectedTag(view->directionPopUp()), 3);
    EXPECT_EQ(selectedTag(view->masterPopUp()), 1);
    EXPECT_TRUE(view->warnOnStartupCheck()->isChecked());
    EXPECT_TRUE(view->warnReplaceCheck()->isChecked()) << "the hub's guard is on without a settings file";
    EXPECT_EQ(view->infoField()->text(), localized("SwitchOnSyncInfo"));

    // Supported kinds 35 points apart in the order contacts, calendars, notes;
    // bookmarks out of sight.
    const QRect contacts = view->box(OrganizerSyncView::Contacts)->geometry();
    const QRect calendars = view->box(OrganizerSyncView::Calendars)->geometry();
    const QRect notes = view->box(OrganizerSyncView::Notes)->geometry();
    // QRect::bottom() is the last row inside the box, hence the extra 1. With a spacing of 35, a
    // box at top 0 and 100 high has bottom 99, the next top is 135, and 135 - 99 - 1 = 35.
    EXPECT_EQ(calendars.top() - contacts.bottom() - 1, OrganizerSyncView::kBoxSpacing);
    EXPECT_EQ(notes.top() - calendars.bottom() - 1, OrganizerSyncView::kBoxSpacing);
    // The unsupported kind is parked at a fixed point outside the page, so its position is checked
    // and not its visibility.
    EXPECT_EQ(view->box(OrganizerSyncView::Bookmarks)->pos(), QPoint(-1234, -1234));
    platform::gui::saveGrab(view, QStringLiteral("OrganizerSyncView-new-phone"));

    // Stored choices stay.
    open({{"Common.SyncMode", 1}, {"Common.SyncMobileIsMaster", false}, {"Common.SyncWarnIfActive", false}});
    // Each of the three stored values differs from its default, so a default written over it would
    // show here.
    EXPECT_EQ(setting("Common.SyncMode"), QVariant(1));
    EXPECT_EQ(selectedTag(view->directionPopUp()), 1);
    EXPECT_EQ(selectedTag(view->masterPopUp()), 0);
    EXPECT_FALSE(view->warnOnStartupCheck()->isChecked());
}

TEST_F(OrganizerSyncViewTest, WaitingUntilTheEngineBringsItsInformation)
{
    // Has to be set before open(), which already looks for the engine's information.
    engine.available = false;
    open();
    EXPECT_TRUE(view->isWaiting());
    EXPECT_EQ(view->scrollView()->widget()->objectName(), QStringLiteral("waitingView"));
    EXPECT_FALSE(view->box(OrganizerSyncView::Contacts)->isExpanded()) << "boxes collapse while waiting";
    EXPECT_FALSE(view->validateScaledImageButton(QStringLiteral("switchSyncManagerOnOff:")));
    platform::gui::saveGrab(view, QStringLiteral("OrganizerSyncView-waiting"));

    // The engine's information arrives; the phone makes its environments.
    engine.available = true;
    // Asking for the main environment makes the phone build it now that the engine is available.
    // This comes before the post, because the notification only tells the page to look again.
    ASSERT_TRUE(device->syncEnvironment().mainSyncEnvironment());
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SyncEngineEnvironmentActive"), nullptr,
                                                       {{"Active", false}, {"SetupChanged", true}});
    EXPECT_FALSE(view->isWaiting());
    EXPECT_EQ(view->scrollView()->widget(), view->contentView());
    // The boxes do not open within the notification itself, so the event loop gets time to finish
    // it.
    testing_support::runFor(0.5);
    EXPECT_TRUE(view->box(OrganizerSyncView::Contacts)->isExpanded()) << "re-expanded";
    EXPECT_TRUE(view->validateScaledImageButton(QStringLiteral("switchSyncManagerOnOff:")));
}

TEST_F(OrganizerSyncViewTest, DirectionChangesKeepKindsThatAreOff)
{
    open();
    view->switchSyncManagerOnOff(true);
    view->switchSyncCalenderOnOff(true);
    // One kind on and one off is the starting point the test needs: the new direction must reach
    // the first and leave the second alone.
    ASSERT_EQ(kind("Calendar").value("SyncMode"), QVariant(3));
    ASSERT_EQ(kind("Contacts").value("SyncMode").toInt(), 0);

    // The log may already hold such lines, so the test counts from here and expects exactly one
    // more.
    const int accepted = logged(QStringLiteral("Direction change accepted"));
    // The slot gets the tag without the pop-up having been touched, so the page itself has to move
    // the pop-up to the new direction.
    view->switchSyncDirection(1);
    EXPECT_EQ(view->directionPopUp()->currentData().toInt(), 1);
    EXPECT_EQ(setting("Common.SyncMode"), QVariant(1));
    EXPECT_EQ(kind("Contacts").value("SyncMode").toInt(), 0) << "off stays off";
    EXPECT_EQ(kind("Calendar").value("SyncMode"), QVariant(1));
    EXPECT_TRUE(host.directionChanged);
    EXPECT_EQ(view->directionQuestions, 0) << "after the first sync nobody is asked";
    EXPECT_EQ(logged(QStringLiteral("Direction change accepted")), accepted + 1);
    EXPECT_FALSE(view->masterPopUp()->isEnabled()) << "the master side counts only both ways";
}

// The conflict pop-up's choice, picked by its words, is the rule the phone's
// item lists follow: "The computer wins" leaves the phone master of nothing.
TEST_F(OrganizerSyncViewTest, TheConflictChoiceIsTheRuleItsWordsSay)
{
    open();
    view->switchSyncManagerOnOff(true);
    view->switchSyncContactsOnOff(true);
    view->switchSyncCalenderOnOff(true);
    QComboBox* popUp = view->masterPopUp();
    // The first rule comes back at the end, so the way from the computer back to the phone is
    // tested too.
    const struct {
        const char* words;
        bool phoneWins;
    } choices[] = {{"The phone wins", true}, {"The computer wins", false}, {"The phone wins", true}};
    for (const auto& choice : choices) {
        // findText gives -1 for words that are not in the pop-up; stopping there keeps the test
        // from clearing the selection and judging that instead.
        const int index = popUp->findText(QLatin1String(choice.words));
        ASSERT_GE(index, 0) << choice.words;
        popUp->setCurrentIndex(index);
        // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test
        // emits it itself to reach the page's handler.
        Q_EMIT popUp->activated(index);
        // As applied: the work settings become the phone's.
        device->syncEnvironments()->main = *work();
        EXPECT_EQ(device->isMobileMaster(0), choice.phoneWins) << choice.words;
        EXPECT_EQ(device->isMobileMaster(1), choice.phoneWins) << choice.words;
        // The kind's own entry is written from the computer's side and is therefore the reverse:
        // when the phone wins, MacIsMaster is false.
        EXPECT_EQ(kind("Contacts").value("MacIsMaster").toBool(), !choice.phoneWins) << choice.words;
    }
}

TEST_F(OrganizerSyncViewTest, ADirectionChangeBeforeTheFirstSyncIsAskedAbout)
{
    open({{"Common.SyncMode", 3}});
    // Changed after the page is open: the page asks its host at the moment of the direction
    // change, not when it opens.
    host.firstSyncDone = false;
    const int canceled = logged(QStringLiteral("Direction change canceled"));
    // Moves the pop-up as a user's pick would. Without this it would still stand at 3, and the
    // check that the refusal puts it back would pass by itself.
    view->directionPopUp()->setCurrentIndex(view->directionPopUp()->findData(2));
    view->switchSyncDirection(2);
    EXPECT_EQ(view->directionQuestions, 1);
    EXPECT_EQ(selectedTag(view->directionPopUp()), 3) << "the stored direction again";
    EXPECT_EQ(setting("Common.SyncMode"), QVariant(3));
    EXPECT_FALSE(host.directionChanged);
    EXPECT_EQ(logged(QStringLiteral("Direction change canceled")), canceled + 1);

    // The same change again, this time with the question answered yes, so the refusal before it
    // has left nothing that blocks a later change.
    view->confirmDirection = true;
    view->switchSyncDirection(2);
    EXPECT_EQ(setting("Common.SyncMode"), QVariant(2));
    EXPECT_TRUE(host.directionChanged);
}

TEST_F(OrganizerSyncViewTest, TheHelpButtonOpensTheManualAtItsSyncChapter)
{
    open({{"Common.SyncMode", 3}});
    ASSERT_TRUE(view->infoButton());
    QTest::mouseClick(view->infoButton(), Qt::LeftButton);
    EXPECT_EQ(host.manualBookmarks, QList<unsigned>{OrganizerSyncView::kHelpBookmark});
    // Ties the number to the chapter: the title is looked up by a key built from the bookmark, so
    // a changed constant that points elsewhere fails here.
    EXPECT_EQ(platform::localizedString(QStringLiteral("MBookMark_%1").arg(OrganizerSyncView::kHelpBookmark)),
              QStringLiteral("Synchronization"));
}

TEST_F(OrganizerSyncViewTest, DatePopUpsSelectTheirTagOrTheNextLowerOne)
{
    open();
    QComboBox* before = view->eventsBeforePopUp();
    // The tags are days, while the settings hold seconds; 86400 seconds make one day.
    EXPECT_EQ(tags(before), (QList<int>{7, 14, 31, 61, 183, 366}));
    // Items past the table's six get tag 0 and never stand for "none".
    before->addItem(QStringLiteral("extra"));
    before->addItem(QStringLiteral("extra 2"));
    // Run a second time so that the two items just added are tagged as well. The first six keep
    // their tags.
    view->awakeFromNib();
    EXPECT_EQ(tags(before).mid(6), (QList<int>{0, 0}));

    struct Case {
        QVariant seconds;
        int start;    // tag selected before
        int selected; // tag selected after
    };
    // The highest tag not above the value wins: 20 days lie between 14 and 31 and give 14, 400
    // days give 366, and 14 days and one hour still give 14. Zero, no value, text and 3 days,
    // which is below the lowest tag, leave the selection at 61.
    const Case cases[] = {
        {20 * 86400, 366, 14}, {14 * 86400, 366, 14}, {31.0 * 86400, 7, 31}, {400 * 86400, 7, 366},        {0, 61, 61},
        {QVariant(), 61, 61},  {"twenty", 61, 61},    {3 * 86400, 61, 61},   {(14 * 86400) + 3600, 7, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds.toString().toStdString());
        // Where the selection should move, the start differs from the expected tag, so a call that
        // does nothing cannot pass.
        before->setCurrentIndex(before->findData(c.start));
        OrganizerSyncView::setCalEventsPop(before, c.seconds);
        EXPECT_EQ(selectedTag(before), c.selected);
    }

    // The work environment's value reaches the pop-up; a choice writes seconds.
    view->switchSyncManagerOnOff(true);
    view->switchSyncCalenderOnOff(true);
    // Writing the setting does not touch the widgets; updateCalendars carries it over. The 1728000
    // seconds stored here are 20 days, so 14 is selected.
    setKind("Calendar", "OlderThan", 20 * 86400);
    view->updateCalendars();
    EXPECT_EQ(selectedTag(before), 14);
    // The way back multiplies: 183 days are stored as 15811200 seconds.
    view->selectEventsNext(183);
    EXPECT_EQ(kind("Calendar").value("YoungerThan").toDouble(), 183.0 * 86400);
}

TEST_F(OrganizerSyncViewTest, ATwoWeekPhoneOffersOnlySevenAndFourteenDaysBack)
{
    open({}, QStringLiteral("Protocol Motorola V3 Series"));
    // The limit comes from the protocol name given to open(). It is asserted on the device first,
    // because without it the shorter list below would prove nothing.
    ASSERT_TRUE(device->calendarDatesRestrictedTo2Weeks());
    EXPECT_EQ(tags(view->eventsBeforePopUp()), (QList<int>{7, 14}));
    // Only the days back are limited; the pop-up for coming events keeps its six spans.
    EXPECT_EQ(tags(view->eventsNextPopUp()), (QList<int>{7, 14, 31, 61, 183, 366}));
    // The longest span still on offer is the one selected.
    EXPECT_EQ(selectedTag(view->eventsBeforePopUp()), 14);
}

TEST_F(OrganizerSyncViewTest, LeavingWithTheEngineOnAndNothingToSyncStays)
{
    open();
    // Switches the engine on but no kind, which is the state the page refuses to be left in.
    view->switchSyncManagerOnOff(true);
    EXPECT_EQ(view->infoField()->text(), localized("ChooseCategoryInfo"));
    EXPECT_FALSE(view->canDeactivate());
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(view->sheets.size(), 1);
    // A sheet is recorded as title, text and the two button names in one string, so this one
    // comparison covers them all.
    EXPECT_EQ(view->sheets.first(),
              QStringLiteral("%1|%2|%3/%4")
                  .arg(localized("Sync_Warning"), localized("NothingToSyncMsg"), localized("OK"),
                       localized("Deactive_sync")));
    EXPECT_EQ(localized("NothingToSyncMsg"),
              QStringLiteral("Choose at least one kind of data to sync, or switch sync off."));

    // Its alternate button switches the engine off; then the page can go.
    view->sheetAnswer = 1;
    // The call that raises the question still says no, although its answer has switched the engine
    // off. Only the next attempt finds nothing to ask and lets the page go.
    EXPECT_FALSE(view->canDeactivate());
    EXPECT_FALSE(work()->value("SyncEngineEnabled").toBool());
    EXPECT_FALSE(view->engineCheck()->isChecked());
    EXPECT_TRUE(view->canDeactivate());
}

TEST_F(OrganizerSyncViewTest, LeavingStoredSettingsWithNothingToSyncWarnsAndAnAnswerTellsWhetherThePageMayGo)
{
    // Stored settings with the engine on and nothing to sync, unchanged by
    // the page, still warn; stored settings with a kind on ask nothing.
    open();
    QList<QVariantMap> notes;
    // Named for this phone as the sender. The handler holds a reference to the local list, so it
    // has to be removed before the test returns.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QLatin1String(ToolView::kLeaveQuestionNotification), device.get(),
        [&](const platform::Notification& n) { notes.append(n.userInfo); });
    ASSERT_TRUE(device->syncEnvironment().mainSyncEnvironment());
    // Writes the switch into the main environment and then copies the whole of it over the work
    // one. Both are equal afterwards, so whatever the page asks does not come from a change of its
    // own.
    const auto store = [&](bool engineOn) {
        device->syncEnvironments()->main->insert(QStringLiteral("SyncEngineEnabled"), engineOn);
        *device->syncEnvironment().requestWorkSyncEnvironment() = *device->syncEnvironments()->main;
    };
    // The engine is on and no kind is, in both environments: the warning depends on the settings,
    // not on whether they were edited.
    store(true);
    view->sheetAnswer = 0;
    EXPECT_FALSE(view->canDeactivate());
    ASSERT_EQ(view->sheets.size(), 1);
    EXPECT_TRUE(view->sheets.first().contains(localized("NothingToSyncMsg")));
    EXPECT_FALSE(view->workDiffersFromMain());
    // Emptied so that the checks after the next call see only what that call adds.
    notes.clear();
    view->sheets.clear();
    // toMap() returns a copy, so the changed map has to be inserted again to take effect.
    auto contacts = device->syncEnvironments()->main->value(QStringLiteral("Contacts")).toMap();
    contacts.insert(QStringLiteral("SyncMode"), 3);
    device->syncEnvironments()->main->insert(QStringLiteral("Contacts"), contacts);
    // Called after the kind was switched on, so the work environment gets the kind too and stays
    // equal to the main one.
    store(true);
    EXPECT_TRUE(view->canDeactivate());
    EXPECT_TRUE(view->sheets.isEmpty());
    EXPECT_TRUE(notes.isEmpty());
    contacts.insert(QStringLiteral("SyncMode"), 0);
    device->syncEnvironments()->main->insert(QStringLiteral("Contacts"), contacts);

    // Switched on here with nothing chosen: "OK" keeps the page, "Switch
    // Sync Off" lets it go; each time the question and its answer are told.
    store(false);
    view->switchSyncManagerOnOff(true);
    view->sheetAnswer = 0;
    EXPECT_FALSE(view->canDeactivate());
    // Each question gives two notes, first that it is asked and then how it was settled. Answer 0
    // keeps the page, so the second note says false.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes.at(0).value(QLatin1String(ToolView::kLeaveQuestionAskedKey)).toBool());
    EXPECT_EQ(notes.at(1).value(QLatin1String(ToolView::kLeaveQuestionSettledKey)), QVariant(false));
    view->sheetAnswer = 1;
    EXPECT_FALSE(view->canDeactivate());
    // The list was not emptied in between, so the second question's notes are numbers 2 and 3.
    ASSERT_EQ(notes.size(), 4);
    // canDeactivate() said no just above because the question was still open within the call; this
    // note is how a listener learns that the page may go after all.
    EXPECT_EQ(notes.at(3).value(QLatin1String(ToolView::kLeaveQuestionSettledKey)), QVariant(true));
    EXPECT_TRUE(view->canDeactivate());
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(OrganizerSyncViewTest, LeavingWithUnappliedKindsOffersToApply)
{
    open();
    view->switchSyncManagerOnOff(true);
    view->switchSyncContactsOnOff(true);
    view->sheetAnswer = 2; // Cancel: stay, nothing applied
    EXPECT_FALSE(view->canDeactivate());
    ASSERT_EQ(view->sheets.size(), 1);
    EXPECT_TRUE(view->sheets.first().contains(localized("ApplyToSyncMsg")));
    EXPECT_TRUE(view->workDiffersFromMain());

    view->sheetAnswer = 0; // Apply, 0.12 s later
    EXPECT_FALSE(view->canDeactivate());
    // The apply is due after 0.12 s. At 0.1 s nothing may have changed yet; the 0.05 s more make
    // 0.15 s, by which time it must be done.
    testing_support::runFor(0.1);
    EXPECT_TRUE(view->workDiffersFromMain());
    testing_support::runFor(0.05);
    EXPECT_FALSE(view->workDiffersFromMain());
    EXPECT_TRUE(mainEnvironment()->value("SyncEngineEnabled").toBool());
    // With the work settings applied and a kind on, neither question is left to ask.
    EXPECT_TRUE(view->canDeactivate());
}

TEST_F(OrganizerSyncViewTest, SwitchingTheEngineOffAppliesAtOnceAndTheFirstSwitchOnWarnsOnce)
{
    open();
    Recorder off(QStringLiteral("DorvantiSyncManagerViewSyncSwitchedOff"));
    Recorder serial(kSwitchedOnOff);
    // Counted before the first switch on, so that the two switches on in this test can be told
    // apart from earlier log lines.
    const int warned = logged(QStringLiteral("SyncWarnBackUpTitle"));
    view->switchSyncManagerOnOff(true);
    // Switching on asks for the engine exactly once.
    EXPECT_EQ(engine.required, 1);
    // The first switch on leaves this mark in the settings, and the second one further down logs
    // no further warning.
    EXPECT_EQ(setting("Common.SyncWarnForIAppBackUp"), QVariant(true));
    view->switchSyncContactsOnOff(true);
    view->applyNowToSync(nullptr);
    // No job was requested here, so the apply runs inside the call and its notification can be
    // checked without waiting.
    ASSERT_EQ(serial.seen.size(), 1);
    EXPECT_EQ(serial.seen.first().userInfo.value("object"), QVariant("35-SYNC-1"));
    EXPECT_TRUE(view->isSyncEnabledForProperty(0));
    // Property 6 has no switch of its own in this test; it must answer the same as property 1,
    // whether that is on or off.
    EXPECT_TRUE(view->isSyncEnabledForProperty(6) == view->isSyncEnabledForProperty(1));

    // No apply follows this call: switching off has to reach the main environment by itself,
    // unlike switching on.
    view->switchSyncManagerOnOff(false);
    ASSERT_EQ(off.seen.size(), 1);
    EXPECT_EQ(off.seen.first().sender, static_cast<const void*>(view));
    EXPECT_FALSE(mainEnvironment()->value("SyncEngineEnabled").toBool()) << "applied at once";
    EXPECT_FALSE(view->isSyncEnabledForProperty(0));

    view->switchSyncManagerOnOff(true);
    EXPECT_EQ(logged(QStringLiteral("SyncWarnBackUpTitle")), warned + 1) << "only the first switch on warns";

    // Switching off with nothing changed applies nothing.
    view->applyNowToSync(nullptr);
    // This first switch off is a real change and is recorded, so the list is emptied before the
    // repeated one, which must record nothing.
    view->switchSyncManagerOnOff(false);
    off.seen.clear();
    view->switchSyncManagerOnOff(false);
    EXPECT_TRUE(off.seen.isEmpty());
}

TEST_F(OrganizerSyncViewTest, AnApplyJobAppliesOnlyAfterItSucceeded)
{
    open();
    // Makes the apply go through a job, which the test then ends by hand with the result it wants.
    view->makeJob = true;
    Recorder serial(kSwitchedOnOff);
    view->switchSyncManagerOnOff(true);
    view->switchSyncContactsOnOff(true);
    ASSERT_TRUE(view->applyButton()->isEnabled());

    // A failed job: nothing applied, the apply can be asked again.
    view->applyButton()->click();
    ASSERT_TRUE(view->job);
    EXPECT_TRUE(view->isApplyRunning());
    EXPECT_FALSE(view->applyButton()->isEnabled());
    // Any result other than 0 counts as a failure here; the successful end further down posts 0.
    view->job->postEndAction(0xAC004);
    EXPECT_FALSE(view->isApplyRunning());
    // Waits well beyond the 0.34 s after which a success is applied, so an apply that merely came
    // late would be caught too.
    testing_support::runFor(1.0);
    EXPECT_TRUE(view->workDiffersFromMain());
    EXPECT_TRUE(serial.seen.isEmpty());
    EXPECT_TRUE(view->applyButton()->isEnabled());

    // Success: applied 0.34 s later, with the serial number posted.
    view->applyButton()->click();
    view->job->postEndAction(0);
    // 0.3 s lies just before the 0.34 s and the following 0.05 s pass it, which pins the delay
    // from both sides.
    testing_support::runFor(0.3);
    EXPECT_TRUE(view->workDiffersFromMain());
    testing_support::runFor(0.05);
    EXPECT_FALSE(view->workDiffersFromMain());
    ASSERT_EQ(serial.seen.size(), 1);
    EXPECT_EQ(serial.seen.first().userInfo.value("object"), QVariant("35-SYNC-1"));
    EXPECT_FALSE(view->isApplyRunning());
    EXPECT_FALSE(view->applyButton()->isEnabled()) << "nothing left to apply";
}

TEST_F(OrganizerSyncViewTest, GroupsTablesAndTargets)
{
    open();
    // A stored group without a name.
    QVariantMap groups = kind("Contacts").value("Groups").toMap();
    groups.insert("T-9", QVariantMap{{"enabled", true}});
    setKind("Contacts", "Groups", groups);
    view->switchSyncManagerOnOff(true);
    view->switchSyncContactsOnOff(true);
    // 0 means chosen groups only, which enables the table; 1, used further down, means all groups.
    view->selectAllContactsGroups(0);
    CheckBoxTableView* table = view->groupsTable(OrganizerSyncView::Contacts);
    ASSERT_TRUE(table->isEnabled());
    QAbstractItemModel* model = table->model();

    // The first enabled group became the target; its row cannot be unticked.
    const QVariantMap contacts = kind("Contacts");
    // The test never picked a target, so a name here shows that the page chose one as the groups
    // became selectable.
    const QString target = contacts.value("TargetGroupName").toString();
    EXPECT_EQ(target, QStringLiteral("Family"));
    EXPECT_EQ(view->targetPopUp(OrganizerSyncView::Contacts)->currentText(), target);
    // The target's row is found by its title, so the test does not depend on how the table sorts
    // its groups.
    int targetRow = -1;
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row) {
        titles << model->index(row, 0).data().toString();
        if (titles.last() == target)
            targetRow = row;
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("???")));
    ASSERT_GE(targetRow, 0);
    EXPECT_FALSE(model->flags(model->index(targetRow, 0)) & Qt::ItemIsUserCheckable);
    // Checked besides the flag, because setData can be called without asking the flags first and
    // has to refuse on its own.
    EXPECT_FALSE(model->setData(model->index(targetRow, 0), Qt::Unchecked, Qt::CheckStateRole));

    // Another group can; the kind is brought up to date 0.12 s later.
    const int other = targetRow == 0 ? 1 : 0;
    const QString otherName = titles.at(other);
    ASSERT_TRUE(model->setData(model->index(other, 0), Qt::Unchecked, Qt::CheckStateRole));
    bool stillEnabled = false;
    // Groups are stored under their ids, so the one that was unticked has to be searched for by
    // name.
    for (const QVariant& group : kind("Contacts").value("Groups").toMap())
        stillEnabled |= group.toMap().value("name") == otherName && group.toMap().value("enabled").toBool();
    EXPECT_FALSE(stillEnabled);
    QComboBox* targets = view->targetPopUp(OrganizerSyncView::Contacts);
    // The setting has changed at once, but the pop-up still lists the group until the delayed
    // update has run.
    EXPECT_GE(targets->findText(otherName), 0) << "not yet updated";
    testing_support::runFor(0.13);
    EXPECT_LT(targets->findText(otherName), 0) << "a group that is off is no target";
    EXPECT_LT(targets->findText(QStringLiteral("???")), 0);
    // Starts at 2 because the first two items are the "all" item and its separator, and a
    // separator has no text.
    for (int i = 2; i < targets->count(); ++i)
        EXPECT_FALSE(targets->itemText(i).isEmpty()) << "a group without a name is no target";

    // With all groups the "all" item removes the target; calendars list only
    // writable ones.
    view->selectAllContactsGroups(1);
    view->changeContactTargetGroup(QString());
    // Both entries have to be gone, not just blank, so their presence is checked and not their
    // value.
    EXPECT_FALSE(kind("Contacts").contains("TargetGroup"));
    EXPECT_FALSE(kind("Contacts").contains("TargetGroupName"));
    view->switchSyncCalenderOnOff(true);
    QComboBox* calendars = view->targetPopUp(OrganizerSyncView::Calendars);
    QStringList calendarNames;
    for (int i = 0; i < calendars->count(); ++i)
        calendarNames << calendars->itemText(i);
    EXPECT_EQ(calendarNames, (QStringList{"Home", "Job"}));
    // The item's data is the group's id, while its text is the name. The page gets the id and has
    // to find and store the matching name.
    view->changeCalendarTargetGroup(calendars->itemData(1).toString());
    EXPECT_EQ(kind("Calendar").value("TargetGroupName"), QVariant("Job"));
    platform::gui::saveGrab(view, QStringLiteral("OrganizerSyncView-groups"));
}

// Before the first sync no calendar is known: the target pop-up names the
// calendar the phone's new events will go to (the desktop folder's first
// calendar, else the one made for them), and offers no choice.
TEST_F(OrganizerSyncViewTest, WithNoCalendarKnownTheTargetNamesTheOneNewEventsGoTo)
{
    QTemporaryDir root;
    platform::UserDefaults::standard().setObject(desktopstore::kDesktopStorePathKey, root.path());
    // Declared after the folder, so it runs first when the test ends: the path is taken out of the
    // shared defaults before the folder is deleted.
    const auto restore = qScopeGuard([] { platform::UserDefaults::standard().remove(desktopstore::kDesktopStorePathKey); });
    open();
    view->switchSyncManagerOnOff(true);
    // An empty group map is how the settings look while no calendar is known.
    setKind("Calendar", "Groups", QVariantMap());
    QComboBox* calendars = view->targetPopUp(OrganizerSyncView::Calendars);
    const QVariant storedTarget = kind("Calendar").value("TargetGroupName");
    const struct {
        const char* folder;
        const char* displayName;
        const char* shown;
    } cases[] = {
        {nullptr, nullptr, "calendar"},
        {"personal", nullptr, "personal"},
        {"a-work", "Work", "Work"},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            QDir(root.path()).mkpath(QLatin1String(c.folder));
            // The name is written with a line end, as a text file has it, and the pop-up must show
            // it without.
            if (c.displayName)
                testing_support::writeFile(root.filePath(QLatin1String(c.folder) + QStringLiteral("/displayname")),
                                           QByteArray(c.displayName) + '\n');
        }
        // The switch is already on after the first round; calling it again makes the page look at
        // the folder anew.
        view->switchSyncCalenderOnOff(true);
        ASSERT_EQ(calendars->count(), 1) << c.shown;
        EXPECT_EQ(calendars->currentText(), QLatin1String(c.shown));
        EXPECT_FALSE(calendars->isEnabled()) << "named, not chosen";
        // The name is for display only: the stored target must be the same as before the pop-up
        // was filled.
        EXPECT_EQ(kind("Calendar").value("TargetGroupName"), storedTarget) << "nothing stored";
    }
    // Once the hub knows the user's calendars, they are the choice.
    setKind("Calendar", "Groups", QVariantMap{{"c1", QVariantMap{{"name", "Home"}, {"enabled", true}, {"read only", false}}}});
    view->switchSyncCalenderOnOff(true);
    EXPECT_EQ(calendars->currentText(), QStringLiteral("Home"));
    EXPECT_TRUE(calendars->isEnabled());
}

TEST_F(OrganizerSyncViewTest, WrongTypedEntriesReadAsOffAllAndNone)
{
    open();
    view->switchSyncManagerOnOff(true);
    // Three wrong types: text for a number, a list for a flag and text for a map. Each has to fall
    // back to its default without disturbing the other two.
    setKind("Contacts", "SyncMode", "three");
    setKind("Contacts", "UseAllGroups", QVariantList{1});
    setKind("Contacts", "Groups", "Family");
    const int before = logged(QStringLiteral("read as its default"));
    view->updateContacts();
    // The second update reads the same three entries again. Logging on each reading would give 6
    // lines, so the limit of 3 shows that the repeats stay silent.
    view->updateContacts();
    EXPECT_FALSE(view->box(OrganizerSyncView::Contacts)->getStateSyncCheck()) << "off";
    EXPECT_FALSE(view->groupsTable(OrganizerSyncView::Contacts)->isEnabled()) << "all";
    EXPECT_EQ(view->groupsTable(OrganizerSyncView::Contacts)->model()->rowCount(), 0) << "none";
    EXPECT_EQ(view->targetPopUp(OrganizerSyncView::Contacts)->count(), 2) << "the all item and its separator";
    EXPECT_LE(logged(QStringLiteral("read as its default")), before + 3) << "each logged once";
}

TEST_F(OrganizerSyncViewTest, TheWarnReplaceBoxIsTheHubsGuard)
{
    namespace settings = platform::syncengine;
    open();
    ASSERT_TRUE(view->warnReplaceCheck()->isChecked());
    // Clicking takes the check away, which switches the guard off. The settings file is then read
    // directly, so the test sees what is on disk and not what the page believes.
    view->warnReplaceCheck()->click();
    QString error;
    EXPECT_EQ(platform::plist::readFile(settings::settingsPath(), &error),
              QVariant(QVariantMap{{"AirbagDisabled", "YES"}, {"AirbagThreshold", 5}}));
    EXPECT_FALSE(OrganizerSyncView::isISyncAirBag());
    // Switching the guard on again removes the entry instead of writing "NO"; the threshold of 5
    // stays in the file.
    view->warnReplaceCheck()->click();
    EXPECT_EQ(platform::plist::readFile(settings::settingsPath(), &error),
              QVariant(QVariantMap{{"AirbagThreshold", 5}}));
    EXPECT_TRUE(OrganizerSyncView::isISyncAirBag());
}

TEST_F(OrganizerSyncViewTest, TheRowBadgeIsItsTextPlusTwenty)
{
    open();
    QFont font = view->font();
    // The expected width must be measured in the badge's own font size. A text 40 wide gives a
    // badge 60 wide.
    font.setPointSize(OrganizerSyncView::kBadgeFontSize);
    const QRect frame(0, 0, 200, 22);
    EXPECT_EQ(view->badgeText(), localized("Sync_Off"));
    EXPECT_EQ(view->badgeRectForFrame(frame).width(), QFontMetrics(font).horizontalAdvance(localized("Sync_Off")) + 20);
    view->switchSyncManagerOnOff(true);
    view->switchSyncContactsOnOff(true);
    // The badge changes only after the apply, so this step is needed before "Sync_Active" can be
    // expected.
    view->applyNowToSync(nullptr);
    EXPECT_EQ(view->badgeText(), localized("Sync_Active"));
    EXPECT_EQ(view->badgeRectForFrame(frame).width(),
              QFontMetrics(font).horizontalAdvance(localized("Sync_Active")) + 20);
    // The badge keeps its margin to the row's end.
    EXPECT_EQ(view->badgeRectForFrame(frame).right(), frame.right() - OrganizerSyncView::kBadgeMargin);

    // The image starts fully transparent, so a different pixel in the middle of the badge proves
    // that something was painted there.
    QImage row(200, 22, QImage::Format_ARGB32);
    row.fill(Qt::transparent);
    QPainter painter(&row);
    view->drawSlaveWithFrame(painter, frame, nullptr, {});
    painter.end();
    EXPECT_NE(row.pixel(view->badgeRectForFrame(frame).center()), QColor(Qt::transparent).rgba());
}

TEST_F(OrganizerSyncViewTest, KeyboardReachesEveryBoxCheckAndPopUp)
{
    open();
    const QList<QWidget*> controls{view->engineCheck(),
                                   view->directionPopUp(),
                                   view->masterPopUp(),
                                   view->warnReplaceCheck(),
                                   view->warnOnStartupCheck(),
                                   view->box(OrganizerSyncView::Contacts)->syncCheck(),
                                   view->eventsBeforePopUp(),
                                   view->groupsTable(OrganizerSyncView::Contacts),
                                   view->targetPopUp(OrganizerSyncView::Contacts)};
    for (QWidget* control : controls) {
        ASSERT_TRUE(control);
        // Tests the single bit, because Qt's stronger focus policies contain TabFocus along with
        // others and would fail a plain comparison.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
    }
    for (FixedCollapsibleBox* box : view->findChildren<FixedCollapsibleBox*>()) {
        ASSERT_TRUE(box->getFirstCollapsButton()) << box->objectName().toStdString();
        EXPECT_TRUE(box->getFirstCollapsButton()->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(box->getFirstCollapsButton()->accessibleName().isEmpty());
    }

    // Space toggles the engine; Return applies; Escape leaves through the checks.
    view->engineCheck()->setEnabled(true);
    QTest::keyClick(view->engineCheck(), Qt::Key_Space);
    EXPECT_TRUE(work()->value("SyncEngineEnabled").toBool());
    // Escape takes the same way out as leaving the page: with the engine on and no kind chosen it
    // raises the question instead of leaving.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->sheets.size(), 1) << "nothing to sync";
    view->switchSyncContactsOnOff(true);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->workDiffersFromMain());
    bool left = false;
    // Connected only now, after the refused Escape, so the flag can come only from the second one.
    QObject::connect(view, &OrganizerSyncView::leaveRequested, [&] { left = true; });
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(left);

    // The collapse button opens and closes its box.
    FixedCollapsibleBox* contacts = view->box(OrganizerSyncView::Contacts);
    // Space toggles, so the box has to be open beforehand for the key to close it.
    ASSERT_TRUE(contacts->isExpanded());
    QTest::keyClick(contacts->getFirstCollapsButton(), Qt::Key_Space);
    EXPECT_FALSE(contacts->isExpanded());
}

TEST_F(OrganizerSyncViewTest, FirstSyncButtonsAndTheirEraseChoice)
{
    open();
    view->enableFirstSyncButtons(true);
    // isHidden() asks for the box's own state, so the answer does not depend on whether the page
    // is on screen.
    EXPECT_FALSE(view->firstSyncBox()->isHidden());
    view->switchFirstContactsSyncBehavior(1);
    EXPECT_TRUE(device->devInfo()->eraseDeviceData(0));
    // Tag 1 asks for the phone's data to be erased and tag 2 takes that back, for each kind
    // separately.
    view->switchFirstContactsSyncBehavior(2);
    EXPECT_FALSE(device->devInfo()->eraseDeviceData(0));
    view->switchFirstCalendarSyncBehavior(1);
    EXPECT_TRUE(device->devInfo()->eraseDeviceData(1));
    // The flag is still set from the call before, so an ignored tag 0 must leave it true.
    view->switchFirstCalendarSyncBehavior(0);
    EXPECT_TRUE(device->devInfo()->eraseDeviceData(1)) << "other tags change nothing";
    view->enableFirstSyncButtons(false);
    EXPECT_TRUE(view->firstSyncBox()->isHidden());
}

// A new phone's sync settings open at their top: showing the first-sync box
// scrolls no further than it takes to see that box whole once it has
// collapsed, in a tall view and in one as low as the first sync's sheet.
TEST_F(OrganizerSyncViewTest, TheFirstSyncBoxShowsWithoutScrollingPastTheTop)
{
    // 0 leaves the view at the height it opens with; 300 is the height wanted for the visible
    // part.
    for (int viewportHeight : {0, 300}) {
        SCOPED_TRACE(viewportHeight);
        open();
        view->show();
        QScrollArea* scroll = view->scrollView();
        ASSERT_NE(scroll, nullptr);
        if (viewportHeight > 0) {
            // What the view needs around the visible part is its height minus the viewport's. With
            // a view of 600 and a viewport of 540 that is 60, so 360 gives a viewport of 300.
            view->resize(view->width(), view->height() - scroll->viewport()->height() + viewportHeight);
            QApplication::processEvents();
            ASSERT_LT(scroll->viewport()->height(), view->firstSyncBox()->geometry().bottom())
                << "lower than the expanded first-sync box reaches";
        }
        // Scrolled to the very end first: only a page that moves by itself can show the box, and a
        // view already at the top would prove nothing.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        view->enableFirstSyncButtons(true);
        // Long enough for the box to collapse and for the scrolling that depends on its final
        // height.
        testing_support::runFor(0.6);
        QWidget* box = view->firstSyncBox();
        // The visible part in the content's coordinates: the scroll value is its top edge. The box
        // is mapped to the same widget, so the two rectangles can be compared.
        const QRect seen(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
        const QRect where(box->mapTo(scroll->widget(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(seen.contains(where)) << "the first-sync box is seen whole";
        for (int kind : {OrganizerSyncView::Contacts, OrganizerSyncView::Calendars}) {
            QWidget* other = view->box(kind);
            if (other && other->isVisible())
                EXPECT_FALSE(box->geometry().intersects(other->geometry())) << "no box lies over it: " << kind;
        }
        // A box that ends within the first screenful needs no scrolling. With a bottom of 250 in a
        // viewport of 300, the scroll value has to be 0.
        if (where.bottom() < scroll->viewport()->height())
            EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << "the top stays in view";
    }
}

// The settings follow the page's width: nothing scrolls sideways, every box
// and control lies inside the view, wrapped texts show whole and each box is
// as high as its content asks. Collapsing and expanding still animate, and a
// box opens to the height its content asks at the width of that moment.
TEST_F(OrganizerSyncViewTest, TheSettingsFollowThePagesWidth)
{
    using testing_support::runFor;
    // A fresh page is opened for each width, so no round inherits the layout of the one before.
    for (int pageWidth : {640, 520, 465}) {
        SCOPED_TRACE(pageWidth);
        open();
        view->resize(pageWidth, 480);
        view->show();
        runFor(0.1);
        QScrollArea* scroll = view->scrollView();
        ASSERT_NE(scroll, nullptr);
        // Used after each change of width or state; its text names the stage in a failure message.
        auto checkFits = [&](const char* when) {
            SCOPED_TRACE(when);
            // A scroll bar's maximum is 0 exactly when the content is no wider than what is
            // visible.
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "no sideways scrolling";
            QWidget* port = scroll->viewport();
            QList<QWidget*> inside;
            for (FixedCollapsibleBox* box : view->contentView()->findChildren<FixedCollapsibleBox*>()) {
                if (box->isHidden())
                    continue;
                inside << box;
                EXPECT_EQ(box->height(), box->isExpanded() ? box->contentHeightForWidth(box->width())
                                                           : int(CollapsibleBox::kCollapsedHeight))
                    << box->objectName().toStdString();
            }
            for (QComboBox* popUp : view->contentView()->findChildren<QComboBox*>())
                inside << popUp;
            for (QAbstractButton* button : view->contentView()->findChildren<QAbstractButton*>())
                inside << button;
            for (QWidget* each : std::as_const(inside)) {
                // Skips what is hidden itself or inside a hidden parent below the view, since such
                // widgets need not have a proper place.
                if (!each->isVisibleTo(view))
                    continue;
                const int left = each->mapTo(port, QPoint(0, 0)).x();
                EXPECT_GE(left, 0) << each->objectName().toStdString();
                EXPECT_LE(left + each->width(), port->width()) << each->objectName().toStdString();
            }
            for (QLabel* label : view->contentView()->findChildren<QLabel*>()) {
                // A wrapped text is cut off when it needs more height at its width than it has;
                // one pixel of difference is allowed.
                if (label->isVisibleTo(view) && label->wordWrap() && !label->text().isEmpty())
                    EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                        << label->objectName().toStdString();
            }
        };
        checkFits("opened");

        FixedCollapsibleBox* general = view->generalBox();
        FixedCollapsibleBox* contacts = view->box(OrganizerSyncView::Contacts);
        const int openHeight = general->height();
        general->openFixedBox(false);
        // Has to be asked right after the call, as the animation is over once the event loop has
        // run for a while.
        EXPECT_TRUE(CollapsibleBox::isAnimating(general)) << "the box animates";
        runFor(0.6);
        EXPECT_EQ(general->height(), CollapsibleBox::kCollapsedHeight);
        // The box below has to move up with the shrinking one and keep the same gap; the 1 is
        // again for QRect::bottom().
        EXPECT_EQ(contacts->y() - general->geometry().bottom() - 1, OrganizerSyncView::kBoxSpacing);

        // Narrower while collapsed: it opens to what its content then asks.
        view->resize(pageWidth - 40, 480);
        // Lets the new width reach the layout while the box is still collapsed, so its height must
        // not be remembered from the wider page.
        runFor(0.1);
        checkFits("narrower, collapsed");
        general->openFixedBox(true);
        EXPECT_TRUE(CollapsibleBox::isAnimating(general)) << "the box animates";
        runFor(0.6);
        // A narrower box wraps its texts into at least as many lines, so it may come out higher
        // than before but not lower.
        EXPECT_GE(general->height(), openHeight);
        EXPECT_EQ(contacts->y() - general->geometry().bottom() - 1, OrganizerSyncView::kBoxSpacing);
        checkFits("narrower, open again");
    }
}

TEST_F(OrganizerSyncViewTest, ClosingTheWindowAfterASwitchPostsTheSerialNumberLater)
{
    open();
    Recorder serial(kSwitchedOnOff);
    // Switched but not applied: the serial number must go out on closing even so.
    view->switchSyncManagerOnOff(true);
    view->windowWillClose(view->window());
    // The post waits for the event loop, so nothing can have arrived while windowWillClose is only
    // just returning.
    EXPECT_TRUE(serial.seen.isEmpty()) << "queued";
    testing_support::runFor(0.1);
    ASSERT_EQ(serial.seen.size(), 1);
    EXPECT_EQ(serial.seen.first().userInfo.value("object"), QVariant("35-SYNC-1"));
}

} // namespace
