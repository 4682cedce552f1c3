/*
 * Tests two widgets of the phone window: the wait overlay, which keeps input from the window it is
 * put in, and the strip of dates, whose cells slide to new places when a date is chosen. The
 * overlay tests send key presses and clicks and watch whether they arrive, then check that a modal
 * session ends with its overlay. The strip tests choose a date, let the slide run and compare each
 * cell with worked positions. Closing and sliding both need time to pass, so checks before runFor
 * see the state in between.
 */
#include "devicewindow/AnimatedHistoryContainer.h"
#include "devicewindow/AnimatedTextCell.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/PleaseWaitOverlayView.h"

#include "VirtualTime.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/BusyModalSession.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {

using testing_support::runFor;

// A key press and a left click reach a line edit inside window only when the
// window lets them.
bool typingReaches(QWidget* /*window*/, QLineEdit* edit)
{
    // Emptied first so that a letter from an earlier call can't pass for this one.
    edit->clear();
    edit->setFocus();
    // The key is sent straight to the edit, so it gets lost only if something filters the edit's
    // events, not because the focus is elsewhere.
    QTest::keyClick(edit, Qt::Key_A);
    return edit->text() == QLatin1String("a");
}

// Fills a window that the test owns and that must outlive this helper. The edit lies beside the
// content pane, not inside it: the overlay is set on the pane, so an edit that gets no keys shows
// that the whole window is blocked.
struct OverlayWindow {
    explicit OverlayWindow(QWidget* window) : window(window)
    {
        auto* layout = new QVBoxLayout(window);
        edit = new QLineEdit(window);
        layout->addWidget(edit);
        content = new QWidget(window);
        layout->addWidget(content);
        window->resize(400, 300);
        window->show();
    }
    QWidget* window;
    QLineEdit* edit = nullptr;
    QWidget* content = nullptr;
};

TEST(PleaseWaitOverlay, BlocksOnlyAPhoneWindowAndUnblocksWhenItGoes)
{
    DorvantiWindow phoneWindow;
    OverlayWindow phone(&phoneWindow);
    QWidget plainWindow;
    OverlayWindow plain(&plainWindow);

    {
        PleaseWaitOverlayView overlay;
        overlay.SetToOverlayView(plain.content);
        EXPECT_TRUE(overlay.IsInOverlay());
        EXPECT_EQ(overlay.blockedWindow(), nullptr) << "an ordinary window knows no blocking";
        EXPECT_TRUE(typingReaches(&plainWindow, plain.edit));
        // Taken off before the overlay goes out of scope, so this block tests the plain removal
        // and not destruction while shown.
        overlay.SetToOverlayView(nullptr);
    }

    // Held by pointer so that the test can destroy it while it is still shown.
    auto overlay = std::make_unique<PleaseWaitOverlayView>();
    overlay->SetToOverlayView(phone.content);
    EXPECT_TRUE(phoneWindow.blocksEvents());
    EXPECT_FALSE(typingReaches(&phoneWindow, phone.edit)) << "key presses are kept away";
    int clicks = 0;
    // Added after the blocking began, so the block must cover later children of the window as
    // well.
    auto* button = new QPushButton(QStringLiteral("Go"), &phoneWindow);
    button->show();
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "left clicks are kept away";

    // The close runs from the main-thread queue, after the running call.
    overlay->closeTheOverlay();
    EXPECT_TRUE(overlay->IsInOverlay()) << "not inside the call that asked";
    runFor(0.01);
    EXPECT_FALSE(overlay->IsInOverlay());
    EXPECT_FALSE(phoneWindow.blocksEvents());
    EXPECT_TRUE(typingReaches(&phoneWindow, phone.edit));
    QTest::mouseClick(button, Qt::LeftButton);
    // One click and not two: the click made during the block is dropped, not delivered afterwards.
    EXPECT_EQ(clicks, 1);

    // Destroyed while shown: the window is usable again.
    overlay->SetToOverlayView(phone.content);
    ASSERT_TRUE(phoneWindow.blocksEvents());
    overlay.reset();
    EXPECT_FALSE(phoneWindow.blocksEvents());
    EXPECT_TRUE(typingReaches(&phoneWindow, phone.edit));
}

TEST(PleaseWaitOverlay, EndsItsModalSessionWhenTakenAway)
{
    DorvantiWindow phoneWindow;
    OverlayWindow phone(&phoneWindow);
    PleaseWaitOverlayView overlay;
    overlay.SetToOverlayView(phone.content);
    int ended = 0;
    // The test owns the session and hands the overlay a plain pointer, so isEnded can still be
    // asked after the overlay is gone.
    std::unique_ptr<BusyModalSession> session = BusyModalSession::start(&overlay, [&ended] { ++ended; });
    ASSERT_TRUE(session);
    overlay.setBusyOverlaySession(session.get());
    overlay.SetToOverlayView(phone.content);   // moved, still shown: the session runs on
    EXPECT_EQ(ended, 0);
    overlay.SetToOverlayView(nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(session->isEnded());
    EXPECT_EQ(overlay.busyOverlaySession(), nullptr) << "and forgotten";

    // Destroyed while shown with a session: the session ends with it.
    auto shown = std::make_unique<PleaseWaitOverlayView>();
    shown->SetToOverlayView(phone.content);
    std::unique_ptr<BusyModalSession> second = BusyModalSession::start(shown.get(), [&ended] { ++ended; });
    ASSERT_TRUE(second);
    shown->setBusyOverlaySession(second.get());
    shown.reset();
    // One end from the first session and one from this, so neither callback ran twice.
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(second->isEnded());
}

// The strip is 300 x 400: mid = 200, W = 300.
struct StripFixture {
    StripFixture()
    {
        strip.resize(300, 400);
        for (const char* date : {"1 Mar", "2 Mar", "3 Mar", "4 Mar"})
            strip.addHistory(QLatin1String(date));
    }
    AnimatedTextCell* cell(int index) const { return strip.cells().at(index); }
    AnimatedHistoryContainer strip;
};

TEST(HistoryStrip, LaysOutBeforeSelectedAndAfterCells)
{
    // The lists go by cell index, not by distance from the selected cell.
    struct Case {
        int selected;
        QList<QRectF> frames;
        QList<qreal> sizes, greys, alphas;
    };
    // Centred on mid: 179 + 42 / 2 = 200.
    const QRectF selected(10, 179, 190, 42);
    // Earlier dates lie below the selected one, with k counting away from it. Each step is 32, a
    // height of 30 and a gap of 2, so k = 0, 1, 2 give y = 235, 267, 299.
    const auto before = [](int k) { return QRectF(30, 235 + 32 * k, 130, 30); };
    // Later dates lie above it in the same steps: y = 144, 112, 80. They are wider than the
    // earlier ones, 160 against 130.
    const auto after = [](int k) { return QRectF(30, 144 - 32 * k, 160, 30); };
    const Case cases[] = {
        // The first date: nothing before it.
        {0, {selected, after(0), after(1), after(2)}, {14, 10, 10, 10}, {0, 0.7, 0.7, 0.7}, {1.0, 0.12, 0.12, 0.12}},
        // The last date: nothing after it; the one just before is nearest.
        {3, {before(2), before(1), before(0), selected}, {10, 10, 10, 14}, {0.2, 0.2, 0.2, 0}, {0.7, 0.7, 0.7, 1.0}},
        {1, {before(0), selected, after(0), after(1)}, {10, 14, 10, 10}, {0.2, 0, 0.7, 0.7}, {0.7, 1.0, 0.12, 0.12}},
    };
    for (const Case& c : cases) {
        // A new strip for each case, so no slide starts from the places of the case before.
        StripFixture f;
        f.strip.setSelectedDate(c.selected);
        EXPECT_TRUE(f.strip.isAnimating());
        // Longer than a slide takes; the cells are compared only once they rest.
        runFor(0.6);
        EXPECT_FALSE(f.strip.isAnimating());
        for (int index = 0; index < 4; ++index) {
            SCOPED_TRACE(QStringLiteral("selected %1 cell %2").arg(c.selected).arg(index).toStdString());
            EXPECT_EQ(f.cell(index)->animatedFrame(), c.frames.at(index));
            EXPECT_DOUBLE_EQ(f.cell(index)->pointSize(), c.sizes.at(index));
            EXPECT_DOUBLE_EQ(f.cell(index)->textGrey(), c.greys.at(index));
            EXPECT_DOUBLE_EQ(f.cell(index)->backAlpha(), c.alphas.at(index));
            // Only the one that reached full alpha fills white.
            const QColor fill = f.cell(index)->fillColor();
            // The selected cell has alpha 1.0 and fills with white; those at 0.7 and 0.12 share
            // the grey 0.78. The tolerance allows for rounding inside QColor.
            EXPECT_NEAR(fill.redF(), c.alphas.at(index) == 1.0 ? 1.0 : 0.78, 0.01);
            EXPECT_NEAR(fill.alphaF(), c.alphas.at(index), 0.01);
        }
    }
}

TEST(HistoryStrip, ALongDateIsDrawnSmallerToFitBetweenTheLabelsEnds)
{
    StripFixture f;
    const QString longDate = QStringLiteral("Saturday, 12 December 2026 20:49:38");
    f.strip.setSelectedDate(0);
    runFor(0.6);
    for (const QString& date : {QStringLiteral("1 Mar"), longDate}) {
        // With the first date selected, cell 1 is the nearest later one: nominal size 10 and a
        // frame 160 wide, which leaves 140 for the text.
        AnimatedTextCell* cell = f.cell(1);
        cell->setStringValue(date);
        SCOPED_TRACE(date.toStdString());
        const QFont font = cell->textFont();
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(date), cell->width() - 20) << "drawn whole";
        // Only the font used for drawing shrinks; pointSize keeps the nominal value that the slide
        // set.
        if (date == longDate)
            EXPECT_LT(font.pointSizeF(), cell->pointSize());
        else
            EXPECT_DOUBLE_EQ(font.pointSizeF(), cell->pointSize()) << "a short date keeps its size";
    }
}

TEST(HistoryStrip, ReselectingDuringASlideStartsFromTheCurrentPlaces)
{
    StripFixture f;
    f.strip.setSelectedDate(0);
    runFor(0.6);
    f.strip.setSelectedDate(3);
    // Short enough to stop within the slide, as the next assertion makes sure.
    runFor(0.2);
    ASSERT_TRUE(f.strip.isAnimating());
    const QRectF midway = f.cell(0)->animatedFrame();
    const qreal midAlpha = f.cell(0)->backAlpha();
    // Cell 0 is on its way from the selected frame to the third place below, y = 235 + 2 * 32 =
    // 299; it must be at neither end.
    EXPECT_NE(midway, QRectF(10, 179, 190, 42));
    EXPECT_NE(midway, QRectF(30, 299, 130, 30));
    f.strip.setSelectedDate(1);
    // The new slide starts where the cells are now, not where they were
    // headed or where they started.
    f.cell(0)->doAnimate(0);
    EXPECT_EQ(f.cell(0)->animatedFrame(), midway);
    EXPECT_DOUBLE_EQ(f.cell(0)->backAlpha(), midAlpha);
    runFor(0.6);
    // With date 1 selected, cell 0 is the nearest earlier one and ends at before(0) of the layout
    // test.
    EXPECT_EQ(f.cell(0)->animatedFrame(), QRectF(30, 235, 130, 30));
    EXPECT_EQ(f.cell(1)->fillColor().redF() > 0.99, true);
}

TEST(HistoryStrip, ArrowKeysWalkTheDatesAndClearLeavesNoCell)
{
    StripFixture f;
    f.strip.show();
    f.strip.setSelectedDate(3);
    runFor(0.6);
    // Attached after the selection made in code, so it counts only what the keys choose.
    QSignalSpy chosen(&f.strip, &AnimatedHistoryContainer::dateChosen);
    QTest::keyClick(&f.strip, Qt::Key_Up);
    QTest::keyClick(&f.strip, Qt::Key_Up);
    EXPECT_EQ(f.strip.selectedDate(), 1);
    QTest::keyClick(&f.strip, Qt::Key_Down);
    QTest::keyClick(&f.strip, Qt::Key_Home);
    QTest::keyClick(&f.strip, Qt::Key_Up);   // already the first: nothing
    // Starting from 3, the keys choose 2, 1, 2 and 0. The last Up has nowhere to go and must not
    // signal, which leaves four.
    ASSERT_EQ(chosen.count(), 4);
    EXPECT_EQ(chosen.at(3).at(0).toInt(), 0);
    runFor(0.6);
    EXPECT_FALSE(platform::gui::saveGrab(&f.strip, QStringLiteral("devicewindow-history-strip")).isEmpty());

    // A QPointer turns null when its object is deleted, so it shows whether the cell was destroyed
    // or only dropped from the list.
    QPointer<AnimatedTextCell> first = f.cell(0);
    // Starts a slide so that clearing happens in the middle of one.
    f.strip.setSelectedDate(2);
    f.strip.clearHistoryView();
    EXPECT_TRUE(f.strip.cells().isEmpty());
    // Checked without running time first, so the cells must be deleted within the call and not
    // later from the event loop.
    EXPECT_TRUE(first.isNull()) << "the cells are gone from the view";
    EXPECT_FALSE(f.strip.isAnimating());
    runFor(0.6);   // no slide reaches the removed cells
}

} // namespace
