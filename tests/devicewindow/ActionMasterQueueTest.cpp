/*
 * Drives the job queue with scripted entries and checks which of them get a row, what the row
 * shows, and when it leaves or stays as a red one. A QueueFixture holds a shown ActionMasterHdlr;
 * a test adds entries, makes them report progress or end, and lets time run before it looks, since
 * rows come and go with delays and animations. Rows are counted both in the queue and as visible
 * widgets, so a view left behind by a removal is noticed. The later tests check the reason line of
 * red rows and a list too low for all its rows.
 */
#include "QueueTestSupport.h"

#include "devicewindow/queue/ActionMasterHdlr.h"
#include "devicewindow/queue/ActionMasterSubText.h"
#include "devicewindow/queue/ActionMasterTable.h"
#include "devicewindow/queue/ActionMasterView.h"
#include "devicewindow/queue/BlackErrorWindow.h"
#include "jobs/QVAction.h"

#include "VirtualTime.h"
#include "platform/gui/TestArtifacts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using queue_tests::ScriptedEntry;
using testing_support::runFor;

// Long enough for the removal delay and its animation.
constexpr double kQueueSettle = 1.0;

// A plain struct instead of a gtest fixture, so that a test with a table of cases can make a fresh
// queue for each case and no red row is carried into the next.
struct QueueFixture {
    ActionMasterHdlr master;
    QueueFixture()
    {
        master.resize(360, 200);
        // Qt calls a widget visible only if its ancestors are shown too. With the queue hidden,
        // each isVisible check on a row would answer false.
        master.show();
    }
    // Returns once the row has had half a second to grow in. Tests that must set fields first, or
    // act while the row is still growing, call addActionToMaster themselves. With the default
    // handling of 2 a failed entry keeps a red row.
    std::shared_ptr<ScriptedEntry> add(const QString& text = QStringLiteral("Reading battery"), int handling = 2)
    {
        auto entry = std::make_shared<ScriptedEntry>(text, handling);
        master.addActionToMaster(entry);
        runFor(0.5);
        return entry;
    }
    ActionMasterView* row(const std::shared_ptr<ScriptedEntry>& entry) const
    {
        return master.table()->rowViewOf(entry.get());
    }
    // Counts the widgets themselves and not the table's entries: a view that stays on screen after
    // its entry was dropped shows up here but not in numberOfRows.
    int visibleRowViews() const
    {
        int shown = 0;
        for (auto* view : master.table()->findChildren<ActionMasterView*>())
            shown += view->isVisible() ? 1 : 0;
        return shown;
    }
};

TEST(ActionMasterQueue, SameEntryTwiceIsOneRow)
{
    QueueFixture f;
    auto entry = std::make_shared<ScriptedEntry>();
    EXPECT_TRUE(f.master.addActionToMaster(entry));
    EXPECT_FALSE(f.master.addActionToMaster(entry));
    runFor(0.5);
    EXPECT_EQ(f.master.numberOfRows(), 1);
    EXPECT_EQ(f.visibleRowViews(), 1);
    EXPECT_EQ(f.master.equalFeedBackInMaster(entry), entry);
    // The key is the job's name and the entry's address in hexadecimal, so an entry at 0x5a10
    // gives "Battery check - 5a10". Two jobs of the same name therefore get different keys, while
    // the same object added twice is recognised.
    EXPECT_EQ(ActionMasterTable::entryKey(*entry),
              QStringLiteral("Battery check - %1").arg(quintptr(entry.get()), 0, 16));
}

TEST(ActionMasterQueue, AJobThatEndedBeforeItCameGetsNoRow)
{
    QueueFixture f;
    auto job = std::make_shared<QVAction>(nullptr, QVariant());
    job->endAction(-21876); // no pipe took it
    // A row leaves when its job ends. This job's end is already past, so a row made now would wait
    // for a signal that has gone by.
    EXPECT_FALSE(f.master.addActionToMaster(job));
    runFor(0.5);
    EXPECT_EQ(f.master.numberOfRows(), 0);
}

TEST(ActionMasterQueue, EndCodeDecidesBetweenRemovalAndRedRow)
{
    struct Case {
        int code;
        int handling;
        bool staysRed;
    };
    // A row stays red only if the code is an error and the handling is 2: -1 stays with 2 but goes
    // with 0 or 1, and the quiet codes go even with 2.
    const Case cases[] = {
        {0xAC004, 2, false}, {-1, 2, true},      {-1, 0, false},     {0, 2, false},
        {0xAC002, 2, false}, {0xAC003, 2, false}, {-21881, 2, true}, {-1, 1, false},
    };
    for (const Case& c : cases) {
        QueueFixture f;
        auto entry = f.add(QStringLiteral("Job"), c.handling);
        entry->end(c.code);
        runFor(kQueueSettle);
        EXPECT_EQ(f.master.numberOfRows(), c.staysRed ? 1 : 0) << std::hex << c.code << " handling " << c.handling;
        // Only a row that stayed can be asked for its state, so the lookup is left out for the
        // removed ones.
        if (c.staysRed)
            EXPECT_TRUE(f.row(entry)->isInErrorMod());
        EXPECT_EQ(f.visibleRowViews(), c.staysRed ? 1 : 0) << "no orphan row for " << std::hex << c.code;
    }
}

TEST(ActionMasterQueue, IsActionErrorLeavesOutTheQuietCodes)
{
    EXPECT_FALSE(ActionMasterHdlr::isActionError(0));
    EXPECT_FALSE(ActionMasterHdlr::isActionError(0xAC002));
    EXPECT_FALSE(ActionMasterHdlr::isActionError(0xAC003));
    EXPECT_FALSE(ActionMasterHdlr::isActionError(0xAC004));
    EXPECT_TRUE(ActionMasterHdlr::isActionError(-1));
    // The code right after the quiet ones is an error although it is positive, so a test for
    // negative numbers would not do.
    EXPECT_TRUE(ActionMasterHdlr::isActionError(0xAC005));
}

TEST(ActionMasterQueue, CancelOnRedRowRemovesItWithoutCancellingTheJob)
{
    QueueFixture f;
    auto entry = f.add();
    entry->end(-1);
    // No time runs between the end and this check: the row has to turn red during the call itself.
    ASSERT_TRUE(f.row(entry)->isInErrorMod());
    f.row(entry)->cancelButton()->click();
    // Kept below the 0.12 s delay, so that the row is still counted. A longer wait here would no
    // longer prove that the removal is delayed.
    runFor(0.1);
    EXPECT_EQ(f.master.numberOfRows(), 1) << "removed only after 0.12 s";
    runFor(kQueueSettle);
    EXPECT_EQ(f.master.numberOfRows(), 0);
    // The button has two meanings: on a running row it asks the job to stop, on a red row it only
    // clears the row, since the job is already over.
    EXPECT_EQ(entry->cancels, 0);
}

TEST(ActionMasterQueue, CancelOnRunningRowAsksTheJobAndMakesTheBarIndeterminate)
{
    QueueFixture f;
    auto entry = f.add();
    ActionMasterView* row = f.row(entry);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Delete);
    EXPECT_EQ(entry->cancels, 1);
    EXPECT_TRUE(row->cancelButton()->isHidden());
    // A QProgressBar whose range is 0 to 0 shows a busy indicator, which is how the row shows that
    // the cancel is under way.
    EXPECT_EQ(row->progress()->maximum(), 0);
    EXPECT_EQ(f.master.numberOfRows(), 1) << "the row leaves with the job's end";
}

TEST(ActionMasterQueue, OnlyRedRowsLeftMeansNoJobsScheduled)
{
    QueueFixture f;
    auto failing = f.add(QStringLiteral("Dial"));
    auto running = f.add(QStringLiteral("Battery"));
    failing->end(-1);
    EXPECT_TRUE(f.master.actionJobsScheduled());
    running->end(0);
    runFor(kQueueSettle);
    EXPECT_EQ(f.master.numberOfRows(), 1);
    // A row is still there, yet the answer is no: red rows do not count as work, so this cannot be
    // replaced by a check of numberOfRows.
    EXPECT_FALSE(f.master.actionJobsScheduled());
    f.master.clearMaster();
    EXPECT_EQ(f.master.numberOfRows(), 0);
}

TEST(ActionMasterQueue, PercentageSetsTheBar)
{
    QueueFixture f;
    auto entry = f.add();
    QProgressBar* bar = f.row(entry)->progress();
    entry->progress(-1.0);
    EXPECT_EQ(bar->maximum(), 0) << "negative: indeterminate";
    entry->progress(0.0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // The fraction is cut off and not rounded up: 42.5 gives 42, not 43.
    entry->progress(42.5);
    EXPECT_EQ(bar->value(), 42);
    EXPECT_TRUE(bar->isVisible());
}

TEST(ActionMasterQueue, WaitingEntryShowsTheMarkNotTheBar)
{
    QueueFixture f;
    // Made by hand because the status has to be set before the queue sees the entry; add() would
    // hand it over at once.
    auto entry = std::make_shared<ScriptedEntry>();
    entry->status = 0;
    f.master.addActionToMaster(entry);
    runFor(0.5);
    ActionMasterView* row = f.row(entry);
    EXPECT_FALSE(row->progress()->isVisible());
    EXPECT_TRUE(row->scheduledMark()->isVisible());
    EXPECT_TRUE(row->scheduledMark()->isAnimating());
}

TEST(ActionMasterQueue, EndingTwiceOrWhileGrowingLeavesNoOrphanRow)
{
    QueueFixture f;
    auto twice = f.add(QStringLiteral("Twice"));
    twice->end(0);
    runFor(0.05);
    // The second end comes while the first removal is meant to be still under way. It must neither
    // start another one nor leave the view behind.
    twice->end(0);
    auto early = std::make_shared<ScriptedEntry>(QStringLiteral("Early"));
    f.master.addActionToMaster(early);
    early->end(0);   // its add animation has not run yet
    runFor(kQueueSettle);
    EXPECT_EQ(f.master.numberOfRows(), 0);
    EXPECT_EQ(f.visibleRowViews(), 0);
    // The table also tracks animations by entry, so an entry that has left must be gone from there
    // as well as from the rows.
    EXPECT_FALSE(f.master.table()->isAnimating(early.get()));
}

TEST(ActionMasterQueue, RowKindFollowsTheEntry)
{
    QueueFixture f;
    auto plain = f.add(QString());
    auto withSub = std::make_shared<ScriptedEntry>();
    withSub->subText = QStringLiteral("3 of 7");
    f.master.addActionToMaster(withSub);
    auto unloadable = std::make_shared<ScriptedEntry>();
    // A row file that cannot be loaded gives the plain row, and the sub text does not change that:
    // the named file is looked at before the text.
    unloadable->nib = QStringLiteral("NoSuchRowFile");
    unloadable->subText = QStringLiteral("ignored");
    f.master.addActionToMaster(unloadable);
    auto named = std::make_shared<ScriptedEntry>();
    // The reverse case: no sub text is set here, and the name alone brings the row with the second
    // line.
    named->nib = QStringLiteral("ActionMasterSubText");
    f.master.addActionToMaster(named);
    runFor(0.5);

    EXPECT_EQ(f.row(plain)->displayText()->text(), QStringLiteral("Job Battery check")) << "empty text";
    auto* sub = qobject_cast<ActionMasterSubText*>(f.row(withSub));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->displaySubText()->text(), QStringLiteral("3 of 7"));
    EXPECT_EQ(qobject_cast<ActionMasterSubText*>(f.row(unloadable)), nullptr);
    EXPECT_NE(qobject_cast<ActionMasterSubText*>(f.row(named)), nullptr);
}

TEST(ActionMasterQueue, RedRowShowsItsErrorOnHoverAndInTheStatusLine)
{
    QString statusLine;   // outlives the queue, which reports to it
    QueueFixture f;
    f.master.table()->setStatusLine([&statusLine](const QString& text) { statusLine = text; });
    auto running = f.add(QStringLiteral("Reading battery"));
    running->progress(60);
    auto failing = f.add(QStringLiteral("Dialling"));
    failing->end(-1);
    ActionMasterView* red = f.row(failing);
    red->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(statusLine, QStringLiteral("The phone does not answer."));

    // No real pointer moves in a test, so the enter event is built and sent by hand to bring up
    // the hover window.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(red, &enter);
    BlackErrorWindow* hover = f.master.table()->errorWindow();
    EXPECT_TRUE(hover->isVisible());
    EXPECT_EQ(hover->currentFeedBack(), failing);
    EXPECT_EQ(hover->displayErrText()->text(), QStringLiteral("The phone does not answer."));
    EXPECT_FALSE(platform::gui::saveGrab(&f.master, QStringLiteral("queue-running-and-red")).isEmpty());
    EXPECT_FALSE(platform::gui::saveGrab(hover, QStringLiteral("queue-error-hover")).isEmpty());

    // Space on the focused red row clears it like its button does. The hover window belongs to the
    // table and not to the row, so it has to be hidden separately when the row goes; the running
    // row stays.
    QTest::keyClick(red, Qt::Key_Space);
    runFor(kQueueSettle);
    EXPECT_FALSE(hover->isVisible()) << "the removed row's hover window goes";
    EXPECT_EQ(f.master.numberOfRows(), 1);
}

} // namespace

namespace {

// A red row says why in its second line, in place of its bar (or of its sub
// text): a long reason is cut with "…" and leaves the row's button in it.
TEST(ActionMasterQueue, ARedRowSaysWhyInItsSecondLine)
{
    struct Case {
        const char* what;
        QString subText;
        QString reason;
    };
    const QString lost = QStringLiteral("The phone was disconnected.");
    const QString longReason = lost + QStringLiteral(" The backup is incomplete. Not backed up: Contacts, Events, "
                                                     "/Pictures, /Videos, /Sounds, /Memory card/DCIM");
    const Case cases[] = {
        {"a row of one line", QString(), lost},
        {"a row with a sub text", QStringLiteral(" "), lost},
        {"a long reason", QStringLiteral("a.jpg"), longReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueueFixture f;
        auto entry = std::make_shared<ScriptedEntry>(QStringLiteral("Backing up"));
        entry->subText = c.subText;
        entry->errorString = c.reason;
        f.master.addActionToMaster(entry);
        runFor(0.5);
        ActionMasterView* row = f.row(entry);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->reasonLine(), nullptr);
        // The line may well be visible on a running row, where it can carry the sub text. Only
        // being visible with the reason in it is wrong, hence the combined condition.
        EXPECT_FALSE(row->reasonLine()->isVisible() && row->reasonLine()->text() == c.reason)
            << "a running row says no reason";
        entry->end(-1);
        runFor(0.1);
        ASSERT_TRUE(row->isInErrorMod());
        EXPECT_TRUE(row->reasonLine()->isVisible());
        // text() gives the whole reason even in the long case, so the shortening with "…" must
        // stay out of the label's text.
        EXPECT_EQ(row->reasonLine()->text(), c.reason);
        EXPECT_EQ(row->displayText()->text(), QStringLiteral("Backing up"));
        EXPECT_FALSE(row->scheduledMark()->isVisible());
        // geometry() is relative to the line's parent, so the parent's position is added to get
        // the row's coordinates: a line at (4, 20) in a holder at (40, 2) lies at (44, 22). This
        // holds only while the holder is a direct child of the row.
        const QRect line = row->reasonLine()->geometry().translated(row->reasonLine()->parentWidget()->pos());
        EXPECT_TRUE(row->rect().contains(line)) << "the line lies in the row";
        EXPECT_TRUE(row->rect().contains(row->cancelButton()->geometry())) << "the button stays in the row";
        // Another report of the job leaves the reason in place.
        entry->progress(50);
        runFor(0.1);
        EXPECT_EQ(row->reasonLine()->text(), c.reason);
    }
}

} // namespace

// A list in a low place (the main window's status area) shows only the rows
// its view holds whole: the next row, which the view's edge would cut with
// its stop button, shows once it is scrolled into sight, and then the one
// above goes. An ordinary list shows all its rows.
TEST(ActionMasterQueue, ALowListShowsOnlyWholeRows)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole rows only" : "every row");
        QueueFixture f;
        f.master.table()->setShowsWholeRowsOnly(whole);
        auto first = f.add(QStringLiteral("Syncing Contacts"));
        auto second = f.add(QStringLiteral("Syncing Calendar"));
        // Measured after add() has let the row grow; a height taken during the animation would
        // make the view below too low.
        const int rowHeight = f.row(first)->height();
        // A QScrollArea puts its widget into a viewport, so the table's parent is that viewport
        // and the area itself is one step further up.
        auto* view = f.master.table()->parentWidget();
        ASSERT_NE(view, nullptr);
        auto* scroll = qobject_cast<QScrollArea*>(view->parentWidget());
        ASSERT_NE(scroll, nullptr);
        // As low as the main window's status area holds it.
        scroll->setFixedHeight(scroll->height() - view->height() + rowHeight + rowHeight / 2);
        runFor(0.3);
        // The area was set to its frame plus one and a half rows. With rows of 40 pixels the view
        // is 60 high, less than the 80 both need, so its edge cuts the second row in half.
        ASSERT_LT(view->height(), 2 * rowHeight) << "the second row does not fit whole";
        EXPECT_TRUE(f.row(first)->isVisible());
        // Being clipped by the view does not make a widget invisible to Qt, so a false answer
        // means that the table hid the row on purpose.
        EXPECT_EQ(f.row(second)->isVisible(), !whole) << "the row the view's edge cuts";

        // At the lowest position the second row is whole and the first is cut instead: with the
        // numbers above the offset is 20, and the view shows 20 to 80.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        runFor(0.3);
        EXPECT_TRUE(f.row(second)->isVisible());
        EXPECT_EQ(f.row(first)->isVisible(), !whole);
    }
}
