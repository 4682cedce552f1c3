/*
 * Checks how long an overlay stays up, where it sits, and how a progress bar turns a value into a
 * filled width. The overlay tests set a stay, advance time through the testing_support helpers and
 * compare now() or tickCount() with the expected moment of closing. CheckedOverlay exposes the
 * rhythm of the deadline checks, and Scene supplies two sibling panes to cover. In the tests that
 * use a Scene it is declared before the overlay, so the overlay is destroyed first and is not left
 * as a child for the window to delete.
 */
#include "widgets/BasisOverlayView.h"
#include "widgets/OverlayProgressBar.h"
#include "widgets/OverlayView.h"

#include "VirtualTime.h"
#include "WidgetTestSupport.h"

#include "platform/Clock.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using widget_tests::settle;
using widget_tests::showAndSettle;
using widget_tests::now;

// Records the time of every deadline check.
class CheckedOverlay : public BasisOverlayView {
public:
    CheckedOverlay() { SetDoAnimate(true); }
    // Runs once per check, so the list size is the number of checks and the gap between neighbours
    // is the check interval.
    void DoAnimate() override { checks.append(now()); }
    QList<double> checks;
};

// The panes are created without a parent. Adding them to the window's layout makes the window
// their owner, so the raw pointers stay valid as long as the window does.
struct Scene {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* a = new QWidget;
    QWidget* b = new QWidget;
    Scene()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(a);
        layout->addWidget(b);
        window->resize(200, 200);
        showAndSettle(window.get());
    }
};

TEST(BasisOverlayViewTest, CheckIntervalFollowsTheStay)
{
    struct Case {
        quint16 seconds;
        double interval;
    };
    // The expected interval is a sixteenth of the stay, capped at 0.33 s: 5 / 16 = 0.3125 is still
    // below the cap, while 6 / 16 = 0.375 is cut to 0.33. A stay of 0 gives interval 0, yet the
    // timer is still active right after the call.
    const Case cases[] = {{0, 0.0}, {1, 0.0625}, {4, 0.25}, {5, 0.3125}, {6, 0.33}, {10, 0.33}};
    for (const Case& c : cases) {
        BasisOverlayView overlay;
        overlay.StayForSeconds(c.seconds);
        EXPECT_TRUE(overlay.isCheckTimerActive()) << c.seconds;
        EXPECT_DOUBLE_EQ(overlay.checkInterval(), c.interval) << c.seconds;
    }
}

TEST(BasisOverlayViewTest, NoDeadlineChecksOnceAndStaysUntilHidden)
{
    Scene scene;
    CheckedOverlay overlay;
    overlay.SetToOverlayView(scene.a);
    overlay.StayForSeconds(0);
    // A stay of 0 sets no deadline, so there is nothing to extend and the call answers false.
    EXPECT_FALSE(overlay.AddStaySeconds(1));
    testing_support::runFor(5);
    // The single check finds no deadline and stops the timer, but the overlay stays up. Only the
    // explicit SetToOverlayView(nullptr) below takes it down.
    EXPECT_EQ(overlay.checks.size(), 1);
    EXPECT_FALSE(overlay.isCheckTimerActive());
    EXPECT_TRUE(overlay.IsInOverlay());
    EXPECT_TRUE(overlay.isVisible());
    overlay.SetToOverlayView(nullptr);
    EXPECT_FALSE(overlay.IsInOverlay());
    EXPECT_TRUE(overlayViews(scene.a).isEmpty());
}

// The overlay is never put over a view here. The timer must still stop by itself after one check
// instead of running on for an overlay nobody sees.
TEST(BasisOverlayViewTest, HiddenOverlayWithoutDeadlineStopsChecking)
{
    CheckedOverlay overlay;
    overlay.StayForSeconds(0);
    testing_support::runFor(1);
    EXPECT_EQ(overlay.checks.size(), 1);
    EXPECT_FALSE(overlay.isCheckTimerActive());
}

TEST(BasisOverlayViewTest, DeadlineClosesShortlyAfterTheFirstCheckPastIt)
{
    Scene scene;
    CheckedOverlay overlay;
    overlay.SetToOverlayView(scene.a);
    const double start = now();
    const quint32 startTicks = BasisOverlayView::tickCount();
    overlay.StayForSeconds(1);
    // The deadline is kept in ticks, 60 to the second, so a stay of 1 s lies 60 ticks after the
    // start.
    EXPECT_EQ(overlay.stopTicks(), startTicks + 60);
    double closedAt = -1;
    ASSERT_TRUE(testing_support::runUntil([&] {
        // Keeps only the first moment at which the overlay is seen gone. The initial -1 marks "not
        // closed yet".
        if (!overlay.IsInOverlay() && closedAt < 0)
            closedAt = now();
        return closedAt >= 0;
    }, 3, 0.001));
    // At least two checks are needed, or the loop over the gaps below would compare nothing.
    ASSERT_GE(overlay.checks.size(), 2);
    for (qsizetype i = 1; i < overlay.checks.size(); ++i)
        EXPECT_NEAR(overlay.checks[i] - overlay.checks[i - 1], 0.0625, 1e-6);
    const double lastCheck = overlay.checks.last();
    // The tick count has to be past the deadline, not just equal to it, before the overlay closes.
    EXPECT_GT(BasisOverlayView::tickCount(), startTicks + 60);
    // The check that finds the deadline passed does not close the overlay itself. The closing
    // follows about 0.01 s later.
    EXPECT_NEAR(closedAt - lastCheck, 0.01, 0.0015);
    EXPECT_GT(closedAt, start + 1.0);
    // The upper bound adds up the possible delays after the 1 s stay: one check interval (0.0625),
    // one tick of rounding (1/60) and the closing delay of 0.01 with a little slack, about 1.09 s
    // in all.
    EXPECT_LT(closedAt, start + 1.0 + 0.0625 + 1.0 / 60 + 0.011);
    // Closing resets the deadline to 0 and stops the timer, so nothing is left over for the next
    // stay.
    EXPECT_EQ(overlay.stopTicks(), 0u);
    EXPECT_FALSE(overlay.isCheckTimerActive());
}

TEST(BasisOverlayViewTest, ProgressPostponesTheDeadline)
{
    Scene scene;
    BasisOverlayView overlay;
    overlay.SetToOverlayView(scene.a);
    const double start = now();
    overlay.StayForSeconds(1);
    testing_support::runFor(0.5);
    // Each call adds to the deadline already set rather than counting from now. It moves from 1 s
    // to 2 s here and to 3 s at the second call, hence the window of 3.0 to 3.2 s below.
    EXPECT_TRUE(overlay.AddStaySeconds(1));
    testing_support::runFor(0.5);
    EXPECT_TRUE(overlay.AddStaySeconds(1));
    ASSERT_TRUE(testing_support::runUntil([&] { return !overlay.IsInOverlay(); }, 5, 0.01));
    EXPECT_GT(now() - start, 3.0);
    EXPECT_LT(now() - start, 3.2);
}

TEST(BasisOverlayViewTest, ShowingOverAnotherViewMovesIt)
{
    Scene scene;
    BasisOverlayView overlay;
    overlay.SetToOverlayView(scene.a);
    overlay.SetToOverlayView(scene.b);
    EXPECT_EQ(overlay.overlayParent(), scene.b);
    EXPECT_TRUE(overlayViews(scene.a).isEmpty());
    EXPECT_EQ(overlayViews(scene.b), QList<QWidget*>{&overlay});
    // The overlay's parent is a holder that covers exactly the pane. Its geometry is in window
    // coordinates, so the pane's origin is mapped to the window first.
    EXPECT_EQ(overlay.parentWidget()->geometry(), QRect(scene.b->mapTo(scene.window.get(), QPoint()), scene.b->size()));
    overlay.SetToOverlayView(nullptr);
}

TEST(BasisOverlayViewTest, RequestsFromAWorkerThreadAreAllAppliedInOrder)
{
    Scene scene;
    BasisOverlayView overlay;
    // Requests made on the worker wait until the GUI thread processes its events. That is why the
    // overlay is still down after join() and why settle() must run before the final state is
    // checked.
    std::thread worker([&] {
        overlay.SetToOverlayView(scene.a);
        overlay.SetToOverlayView(nullptr);
    });
    worker.join();
    EXPECT_FALSE(overlay.IsInOverlay());   // nothing touched off the GUI thread
    settle();
    EXPECT_FALSE(overlay.IsInOverlay());
    EXPECT_TRUE(overlayViews(scene.a).isEmpty());

    std::thread shower([&] { overlay.SetToOverlayView(scene.b); });
    shower.join();
    overlay.SetToOverlayView(scene.a);   // the GUI thread asks after the worker
    EXPECT_EQ(overlay.overlayParent(), scene.a);
    settle();
    // The worker's earlier request for scene.b must not take effect late and move the overlay away
    // from scene.a.
    EXPECT_EQ(overlay.overlayParent(), scene.a);
    EXPECT_TRUE(overlayViews(scene.b).isEmpty());
    overlay.SetToOverlayView(nullptr);
}

TEST(OverlayProgressBarTest, ValueFillsItsShareOfTheInnerRectangle)
{
    struct Case {
        double min;
        double max;
        double value;
        double share;
    };
    // The share is (value - min) / (max - min), held between 0 and 1. For 20..40 at 30 that is 10
    // / 20 = 0.5. Where the range is empty or inverted there is nothing to divide by, and a value
    // below the minimum gives 0 and the others here 1.
    const Case cases[] = {
        {0, 100, 50, 0.5}, {0, 100, -5, 0}, {0, 100, 150, 1}, {0, 100, 100, 1},
        {20, 40, 30, 0.5},   // the share counts from the minimum
        {100, 0, 50, 0}, {100, 0, 150, 1}, {100, 0, -1, 0},   // inverted range: empty or full
        {50, 50, 50, 1}, {50, 50, 10, 0},                     // empty range
    };
    OverlayProgressBar bar;
    bar.resize(200, 40);
    const QRectF track = bar.trackRect();
    const qreal inset = track.height() / 12;
    // The fill is inset by a twelfth of the track's height on both sides, so a share of 1 is
    // narrower than the track by two insets.
    const qreal fullWidth = track.width() - 2 * inset;
    for (const Case& c : cases) {
        bar.setMinValue(c.min);
        bar.setMaxValue(c.max);
        bar.setDoubleValue(c.value);
        const QRectF done = bar.doneRect();
        EXPECT_NEAR(done.width(), fullWidth * c.share, 1e-9) << c.min << ".." << c.max << " at " << c.value;
        EXPECT_GE(done.left(), track.left()) << c.value;
        EXPECT_LE(done.right(), track.right()) << c.value;
    }
    EXPECT_EQ(bar.outlineRect(), QRectF(5, 5, 190, 30));
}

TEST(OverlayProgressBarTest, OnlyAChangedValueAsksItsParentToRedraw)
{
    QWidget parent;
    parent.resize(220, 60);
    auto* bar = new OverlayProgressBar(&parent);
    bar->setGeometry(10, 10, 200, 30);
    showAndSettle(&parent);
    // Counting starts after the window has settled, so the first paints from showing it are not
    // counted.
    widget_tests::PaintCounter paints(&parent);
    // The bar already stands at 0, so this changes nothing and must not cause a repaint.
    bar->setDoubleValue(0);
    settle();
    EXPECT_EQ(paints.count, 0);
    bar->setDoubleValue(40);
    settle();
    EXPECT_GE(paints.count, 1);

    // Without a parent there is nobody to ask for a redraw. The value must still be stored.
    OverlayProgressBar alone;
    widget_tests::PaintCounter nothing(&alone);
    alone.setDoubleValue(70);
    settle();
    EXPECT_EQ(nothing.count, 0);
    EXPECT_EQ(alone.doubleValue(), 70);
}

} // namespace
