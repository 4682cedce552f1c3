/*
 * Checks, with real widgets and scripted jobs, how the queue's pane shares a split view with the
 * pane above it, and how a tool view passes questions and jobs on to its window. The pane's state
 * is tied to the queue's remembered position: collapsing and expanding write it, and adding a
 * queue to a pane reads it back. Layout, deferred toggles and scheduled calls settle while runFor
 * runs, so a check placed before such a run sees the earlier state. A job given to a tool view
 * also gets a validator, followed here through a live count.
 */
#include "DeviceWindowTestSupport.h"
#include "QueueTestSupport.h"

#include "devicewindow/ActionMasterPlace.h"
#include "devicewindow/ToolView.h"
#include "devicewindow/ValidateForFeedBack.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "VirtualTime.h"
#include "device/MainThreadScheduler.h"
#include "device/MainThreadSchedulerAdditions.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/BetterSplitView.h"
#include "widgets/ScaledImageButtonValidation.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using devicewindow_tests::makeDevice;
using devicewindow_tests::RecordingHost;
using queue_tests::ScriptedEntry;
using testing_support::runFor;

// A split view with a header list above and the queue's pane below.
struct PaneFixture {
    // Owns the widgets below: the layout gives split to the window, and split takes header and
    // place through addWidget, so the bare pointers need no delete.
    QWidget window;
    BetterSplitView* split = new BetterSplitView;
    QTableView* header = new QTableView;
    QStandardItemModel model{3, 1};
    ActionMasterPlace* place = new ActionMasterPlace;
    ActionMasterHdlr* master = new ActionMasterHdlr(&window);

    PaneFixture()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        split->setOrientation(Qt::Vertical);
        split->addWidget(header);
        split->addWidget(place);
        layout->addWidget(split);
        header->setModel(&model);
        // Fixes the row height that the expected header heights are worked out from.
        header->verticalHeader()->setDefaultSectionSize(20);
        window.resize(400, 400);
        window.show();
        runFor(0.2);
    }
};

TEST(ActionMasterPlace, HeaderHeightFromTheHeaderList)
{
    PaneFixture f;
    EXPECT_DOUBLE_EQ(f.place->calcHeadeHeight(), 1.0) << "no header list";
    f.header->setShowGrid(true);
    f.place->setHeaderTable(f.header);
    // Three rows of 20 with a grid line of 1 each make 63, and the fixed 16 brings it to 79.
    EXPECT_DOUBLE_EQ(f.place->calcHeadeHeight(), 3 * (1 + 20) + 16);
    EXPECT_EQ(f.split->delegate(), f.place);
    // The callback's heights of 10, 20 and 30, together 60, replace the 20 per row. A row then
    // adds 1 of its own and 1 for the grid: 6 + 16 + 60 = 82, or 79 once the grid is off.
    f.place->setHeaderTable(f.header, [](int row) { return 10.0 * (row + 1); });
    EXPECT_DOUBLE_EQ(f.place->calcHeadeHeight(), 3 * (1 + 1) + 16 + 60);
    f.header->setShowGrid(false);
    EXPECT_DOUBLE_EQ(f.place->calcHeadeHeight(), 3 * 1 + 16 + 60);
}

TEST(ActionMasterPlace, CollapseAndExpandAreIdempotent)
{
    PaneFixture f;
    f.place->setHeaderTable(f.header);
    f.place->collapseMaster();
    EXPECT_FALSE(f.place->isCollabsed()) << "no queue: never collapsed";
    f.place->addActionMaster(f.master);
    runFor(0.2);
    ASSERT_EQ(f.place->actionMaster(), f.master);
    // An arbitrary marker: a store made while the pane is already expanded would overwrite it.
    f.master->setLastWinPos(1234);
    f.place->expandMaster();
    EXPECT_EQ(f.master->lastWinPos(), 1234) << "expanding an expanded pane stores nothing";

    f.place->collapseMaster();
    EXPECT_TRUE(f.place->isCollabsed());
    // The sign carries the state, negative after a collapse and positive after an expand;
    // addActionMaster goes by it when the queue moves to a pane.
    EXPECT_LT(f.master->lastWinPos(), 0);
    runFor(0.2);
    EXPECT_EQ(f.place->height(), ActionMasterPlace::kHeaderHeight);
    EXPECT_FALSE(platform::gui::saveGrab(&f.window, QStringLiteral("queue-pane-collapsed")).isEmpty());
    // Negative like a stored collapse, but a value chosen here, so that a second store would show.
    f.master->setLastWinPos(-77);
    f.place->collapseMaster();
    EXPECT_EQ(f.master->lastWinPos(), -77) << "collapsing a collapsed pane stores nothing";

    f.place->expandMaster();
    EXPECT_FALSE(f.place->isCollabsed());
    EXPECT_GT(f.master->lastWinPos(), 0);
    runFor(0.2);
    EXPECT_GT(f.place->height(), ActionMasterPlace::kHeaderHeight);
}

// The upper pane keeps its height t and the queue's pane gets the rest,
// H - t - d, however many jobs it lists: the pane keeps no room of its own
// for its rows. A taller window goes to the pane; collapsed, the pane keeps
// its header whole.
TEST(ActionMasterPlace, TheUpperPaneKeepsItsHeightAndTheQueueGetsTheRest)
{
    PaneFixture f;
    f.split->setSizes({360, 40});
    f.place->addActionMaster(f.master);
    runFor(0.3);
    const int divider = f.split->handleWidth();
    // Read back after the layout has settled, because a splitter may scale the requested sizes to
    // the room it has.
    const int top = f.split->sizes().value(0);
    std::vector<std::shared_ptr<ScriptedEntry>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(std::make_shared<ScriptedEntry>(QStringLiteral("Job %1").arg(i)));
        f.master->addActionToMaster(jobs.back());
    }
    runFor(1.0);
    EXPECT_EQ(f.split->sizes().value(0), top) << "the jobs took no room from the upper pane";
    // With a split view 400 high, an upper pane of 355 and a handle of 5, the queue's pane would
    // have to be 40.
    EXPECT_EQ(f.place->height(), f.split->height() - top - divider);
    EXPECT_EQ(f.place->minimumHeight(), 0);

    f.window.resize(400, 500);
    runFor(0.3);
    EXPECT_EQ(f.split->sizes().value(0), top);
    EXPECT_EQ(f.place->height(), f.split->height() - top - divider) << "the pane takes the change";

    f.place->collapseMaster();
    runFor(0.3);
    EXPECT_EQ(f.place->height(), ActionMasterPlace::kHeaderHeight);
    EXPECT_EQ(f.split->sizes().value(0), f.split->height() - ActionMasterPlace::kHeaderHeight - divider);
    // Takes the jobs off while the fixture's table still exists.
    for (const auto& job : jobs)
        f.master->table()->removeActionFromMasterTable(job);
}

TEST(ActionMasterPlace, TheRememberedPositionCarriesTheStateToTheNextPane)
{
    struct Case {
        double remembered;
        bool startCollapsed;
        bool endsCollapsed;
    };
    // A negative position collapses an expanded pane and a positive one expands a collapsed pane.
    // NaN stands for no remembered position, and the pane keeps the state it had.
    const Case cases[] = {
        {-150, false, true},
        {150, true, false},
        {150, false, false},
        {std::numeric_limits<double>::quiet_NaN(), false, false},
        {std::numeric_limits<double>::quiet_NaN(), true, true},
    };
    for (const Case& c : cases) {
        PaneFixture f;
        f.place->addActionMaster(f.master);
        if (c.startCollapsed)
            f.place->collapseMaster();
        f.place->removeActionMaster();
        EXPECT_EQ(f.place->actionMaster(), nullptr);
        // Set after the removal, since the collapse above stores a position of its own, and before
        // the add, which reads it.
        f.master->setLastWinPos(c.remembered);
        f.place->addActionMaster(f.master);
        runFor(0.2);
        EXPECT_EQ(f.place->isCollabsed(), c.endsCollapsed) << c.remembered << " " << c.startCollapsed;
    }
}

TEST(ActionMasterPlace, DividerLimits)
{
    PaneFixture f;
    f.place->setHeaderTable(f.header);
    f.place->addActionMaster(f.master);
    const qreal height = f.split->height();
    // Divider 1, between the two panes, is capped so that 19 stay below it; index 2 is not this
    // pane's concern and its proposed 50 comes back unchanged.
    EXPECT_EQ(f.place->constrainMaxCoordinate(*f.split, 50, 1).value(), height - 19);
    EXPECT_EQ(f.place->constrainMaxCoordinate(*f.split, 50, 2).value(), 50);
    // The proposed 5 is raised to the header list's height, so the divider cannot cover the rows
    // above it.
    EXPECT_EQ(f.place->constrainMinCoordinate(*f.split, 5, 1).value(), f.place->calcHeadeHeight());
    f.place->collapseMaster();
    // Collapsed, the lower limit rises to the same height - 19 that capped the divider before,
    // which leaves no room to drag the pane open.
    EXPECT_EQ(f.place->constrainMinCoordinate(*f.split, 5, 1).value(), height - 19);
}

TEST(ActionMasterPlace, QueueToggleCollapsesOnALaterPass)
{
    PaneFixture f;
    f.place->addActionMaster(f.master);
    f.master->toggleMaster();
    // Still expanded straight after the call: the toggle is queued and takes effect when the event
    // loop next runs.
    EXPECT_FALSE(f.place->isCollabsed());
    runFor(0.05);
    EXPECT_TRUE(f.place->isCollabsed());
    f.master->toggleMaster();
    runFor(0.05);
    EXPECT_FALSE(f.place->isCollabsed());
}

TEST(ToolView, WithoutWindowControllerAnswersNo)
{
    ToolView center;
    auto entry = std::make_shared<ScriptedEntry>();
    // The count is shared by the whole process, so the tests compare against a starting value
    // instead of zero.
    const int validators = ValidateForFeedBack::liveCount();
    EXPECT_FALSE(center.hasDevice());
    EXPECT_FALSE(center.canModify());
    EXPECT_FALSE(center.addFeedBackToMaster(entry));
    EXPECT_EQ(ValidateForFeedBack::liveCount(), validators);
    EXPECT_EQ(center.stateInfo(), QStringLiteral("not implemented"));
    center.addActionMaster(nullptr);   // no place: nothing
    center.removeActionMaster();
}

// Answers yes for whichever controller asks, so the tests below need no real document.
class DeviceDocumentHost : public RecordingHost {
public:
    bool hasDevice(const DeviceWindowController*) override { return true; }
};

TEST(ToolView, PhoneQuestionsFollowTheDeviceAndTheDocument)
{
    DeviceDocumentHost host;
    DeviceWindowController controller(&host);
    auto history = makeDevice("History");
    ToolView center;
    center.setup(&controller, history.get());
    EXPECT_TRUE(center.hasDevice());
    EXPECT_TRUE(center.isHistory());
    EXPECT_FALSE(center.canModify()) << "a time-tunnel snapshot is not changed";
    EXPECT_FALSE(center.isUSB()) << "no file-transfer connection";
    EXPECT_FALSE(center.isBluetooth());

    auto live = makeDevice("USB");
    // The same center follows its new device at once: the snapshot could not be modified, the live
    // phone can. Its "USB" type alone does not make isUSB true.
    center.setMFDevice(live.get());
    EXPECT_TRUE(center.canModify());
    EXPECT_FALSE(center.isUSB());
}

TEST(ToolView, JobsGoToTheWindowQueueWithAValidator)
{
    DeviceDocumentHost host;
    DeviceWindowController controller(&host);
    auto device = makeDevice("History");
    // The window's queue is reached through the controller, so the device is set and the queue
    // checked before a job is added.
    controller.setMFDevice(device.get());
    ASSERT_NE(controller.actionMasterHdlr(), nullptr);
    ToolView center;
    center.setup(&controller, device.get());
    auto entry = std::make_shared<ScriptedEntry>();
    const int validators = ValidateForFeedBack::liveCount();
    EXPECT_TRUE(center.addFeedBackToMaster(entry));
    EXPECT_EQ(ValidateForFeedBack::liveCount(), validators + 1);
    EXPECT_EQ(controller.equalFeedBackInMaster(entry), entry);
    EXPECT_TRUE(controller.actionJobsScheduled());
    entry->end(0);
    // The validator and the finished job leave on a later pass, not inside end().
    runFor(1.0);
    EXPECT_EQ(ValidateForFeedBack::liveCount(), validators);
    EXPECT_FALSE(controller.actionJobsScheduled());
    // device is declared after controller and so destroyed first; this detaches it while it is
    // still alive.
    controller.setMFDevice(nullptr);
}

TEST(ValidateForFeedBack, RevalidatesAfterTheJobEndsThenGoes)
{
    QWidget view;
    QList<double> delays;
    // Listens for notifications about this view alone. &delays serves as the observer's key and
    // must be removed before the list goes out of scope, since the lambda writes to it.
    platform::NotificationCenter::defaultCenter().addObserver(
        &delays, QLatin1String(kValidateScaledImageNotify), &view, [&delays](const platform::Notification& n) {
            delays << n.userInfo.value(QLatin1String(kValidateScaledImageDelayKey), 0.0).toDouble();
        });
    auto entry = std::make_shared<ScriptedEntry>();
    const int before = ValidateForFeedBack::liveCount();
    // The result is not kept: the validator stays alive by itself until its job has ended, as the
    // live counts below show.
    ValidateForFeedBack::allocValidateForFeedBack(&view, entry);
    EXPECT_EQ(delays, QList<double>{0.0}) << "at once";
    entry->progress(50);
    entry->postFeedBackNotify({{jobnames::kFeedEndActionKey, 0}});   // no entry key: not an end
    runFor(0.1);
    EXPECT_EQ(ValidateForFeedBack::liveCount(), before + 1);
    // The second request, delayed by 0.34, is posted inside end(), before the event loop runs; the
    // validator itself goes in the run that follows.
    entry->end(0);
    EXPECT_EQ(delays, (QList<double>{0.0, 0.34}));
    runFor(0.1);
    EXPECT_EQ(ValidateForFeedBack::liveCount(), before);
    entry->end(0);
    EXPECT_EQ(delays.size(), 2) << "gone: no second revalidation";
    platform::NotificationCenter::defaultCenter().removeObserver(&delays);
}

// A center with state that a late call would read after the center is gone.
class CountingCenter : public ToolView {
public:
    void touch() { ++touched; }
    int touched = 0;
};

TEST(ToolView, CallsQueuedForACenterNeverReachItOnceItIsGone)
{
    auto* kept = new CountingCenter;
    auto* gone = new CountingCenter;
    const auto queue = [](CountingCenter* center) {
        // One call waits for the next pass and one for 0.2 s, and both hold a bare pointer, so
        // deleting the center has to cancel them. The 0.5 s run covers both, hence two touches for
        // the kept center.
        scheduleSelectorOnMainThread(center, [center] { center->touch(); });
        scheduleDelayedSelector(center, 0.2, [center] { center->touch(); });
    };
    queue(kept);
    queue(gone);
    delete gone;   // under the sanitizer a delivered call is a use after free
    runFor(0.5);
    EXPECT_EQ(kept->touched, 2);
    EXPECT_FALSE(MainThreadScheduler::sharedMainThreadScheduler().doesExistScheduled(gone));
    delete kept;
}

TEST(ToolView, UpdatingMarkAlternatesThreeTimesASecond)
{
    // The expected values follow the count of whole thirds of a second, mirrored when odd: 0.34
    // and 0.5 give 1, 0.67 gives 2, 1.0 gives 3 and 100 gives 300.
    const std::pair<double, bool> cases[] = {{0.0, false}, {0.34, true}, {0.5, true}, {0.67, false}, {1.0, true},
                                             {100.0, false}};
    for (const auto& [seconds, mirrored] : cases)
        EXPECT_EQ(ToolView::updatingMarkMirrored(seconds), mirrored) << seconds;
}

} // namespace
