/*
 * Checks the tab view that plays a transition between the old and the new page, and the filters
 * that compute its frames. A switch changes the current index at once; the transition is a picture
 * laid over the new page, made from two pictures and advanced by test time. The tests step that
 * time with runFor to just before and just after the expected end. Other tests cover hidden views,
 * keyed archives, the filters on plain images, and typing into the new page while a transition is
 * on.
 */
#include "widgets/AnimatingTabView.h"
#include "widgets/TransitionFilters.h"

#include "platform/Coder.h"
#include "platform/gui/TestArtifacts.h"

#include "GuiGapProbe.h"
#include "VirtualTime.h"
#include "WidgetTestSupport.h"
#include "HangGuard.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using testing_support::runFor;

// The label fills its own background, as otherwise the Window colour would not be painted and the
// pages would look alike in the pictures. The page has no parent yet; addTab hands it to the tab
// view.
QWidget* colouredPage(const QColor& colour)
{
    auto* page = new QLabel(colour.name());
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    page->setPalette(palette);
    return page;
}

// A window with a tab view of three coloured pages, the third with a field.
struct TabWindow {
    // The window must stay declared before the tab view, which takes it as parent while the
    // members are initialised in order. The window then deletes the tabs and pages; the field
    // joins them once the third page's layout takes it.
    QWidget window;
    AnimatingTabView* tabs = new AnimatingTabView(&window);
    QLineEdit* field = new QLineEdit;
    TabWindow()
    {
        window.resize(320, 240);
        tabs->setGeometry(0, 0, 320, 240);
        tabs->awakeFromNib();
        tabs->addTab(colouredPage(QColor(200, 60, 60)), QStringLiteral("Red"));
        tabs->addTab(colouredPage(QColor(60, 160, 60)), QStringLiteral("Green"));
        auto* third = colouredPage(QColor(60, 60, 200));
        auto* layout = new QVBoxLayout(third);
        layout->addWidget(field);
        tabs->addTab(third, QStringLiteral("Blue"));
    }
};

TEST(AnimatingTabViewTest, HiddenViewSwitchesAtOnceWithoutPictures)
{
    TabWindow hidden;
    // This window is never shown, so there is nothing to animate and no picture is taken.
    hidden.tabs->setCurrentIndex(1);
    EXPECT_EQ(hidden.tabs->currentIndex(), 1);
    EXPECT_FALSE(hidden.tabs->isAnimating());
    EXPECT_EQ(hidden.tabs->picturesTaken(), 0);

    TabWindow shownButHidden;
    widget_tests::showAndSettle(&shownButHidden.window);
    // Here the window is on screen and the tab view alone is hidden, which has to be enough to
    // skip the transition.
    shownButHidden.tabs->hide();
    shownButHidden.tabs->setCurrentIndex(2);
    EXPECT_FALSE(shownButHidden.tabs->isAnimating());
    EXPECT_EQ(shownButHidden.tabs->picturesTaken(), 0);
}

TEST(AnimatingTabViewTest, SwitchPlaysOverTheNewPageAndEnds)
{
    TabWindow w;
    w.tabs->setTransitionStyle(5);
    widget_tests::showAndSettle(&w.window);
    w.tabs->selectTabViewItem(1);
    EXPECT_EQ(w.tabs->currentIndex(), 1) << "the switch itself is at once";
    EXPECT_TRUE(w.tabs->isAnimating());
    // Each transition takes two pictures, the one it starts from and the one it ends on.
    EXPECT_EQ(w.tabs->picturesTaken(), 2);
    EXPECT_DOUBLE_EQ(w.tabs->lastDuration(), AnimatingTabView::kDuration);
    runFor(0.25);
    EXPECT_TRUE(w.tabs->isAnimating());
    EXPECT_FALSE(w.tabs->currentFrame().isNull());
    platform::gui::saveGrab(&w.window, QStringLiteral("AnimatingTabView-page-curl-half-way"));
    // 0.25 + 0.3 = 0.55 s, just past the 0.5 s duration. The frame is dropped at the end, so the
    // live page is seen again.
    runFor(0.3);
    EXPECT_FALSE(w.tabs->isAnimating());
    EXPECT_TRUE(w.tabs->currentFrame().isNull());
}

TEST(AnimatingTabViewTest, ShiftClickMakesOneSlowTransition)
{
    TabWindow w;
    widget_tests::showAndSettle(&w.window);
    QTabBar* bar = w.tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::ShiftModifier, bar->tabRect(1).center());
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(w.tabs->lastDuration(), AnimatingTabView::kSlowMotionDuration);
    // Still on after 2.9 s and over after 3.1 s, which brackets the slow duration.
    runFor(2.9);
    EXPECT_TRUE(w.tabs->isAnimating());
    runFor(0.2);
    EXPECT_FALSE(w.tabs->isAnimating());
    // Slow motion belongs to the one click made with Shift; a plain click afterwards runs at the
    // normal speed again.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_DOUBLE_EQ(w.tabs->lastDuration(), AnimatingTabView::kDuration);
    EXPECT_FALSE(w.tabs->slowMotionDemo());
}

TEST(AnimatingTabViewTest, SecondSwitchEndsTheFirstAndStartsAnew)
{
    TabWindow w;
    widget_tests::showAndSettle(&w.window);
    w.tabs->setCurrentIndex(1);
    runFor(0.3);
    w.tabs->setCurrentIndex(2);
    // The count adds up over switches, two pictures for each, so the interrupted transition still
    // counts.
    EXPECT_EQ(w.tabs->picturesTaken(), 4);
    EXPECT_TRUE(w.tabs->isAnimating());
    // The second switch came at 0.3 s and is due to end at 0.8 s. At 0.7 s the first would have
    // been over since 0.5 s, so what still runs is the second; at 0.9 s that has ended too.
    runFor(0.4);
    EXPECT_TRUE(w.tabs->isAnimating()) << "the second runs its own 0.5 s";
    runFor(0.2);
    EXPECT_FALSE(w.tabs->isAnimating());
    EXPECT_EQ(w.tabs->currentIndex(), 2);
}

TEST(AnimatingTabViewTest, PagesOfTwoSizesAreCoveredByTheUnion)
{
    TabWindow w;
    // The size limits give one narrow page and one low page, so neither covers the other.
    w.tabs->widget(1)->setMaximumSize(120, 300);
    w.tabs->widget(0)->setMaximumSize(400, 90);
    widget_tests::showAndSettle(&w.window);
    const QWidget* first = w.tabs->widget(0);
    const QWidget* second = w.tabs->widget(1);
    ASSERT_NE(first->size(), second->size());
    w.tabs->setCurrentIndex(1);
    // The animated area has to hold both pages, or part of one would be cut or left uncovered. For
    // example, pages of 300 by 90 and 120 by 200 at one corner give 300 by 200.
    const QRect union_ = QRect(first->mapTo(w.tabs, QPoint()), first->size())
                             .united(QRect(second->mapTo(w.tabs, QPoint()), second->size()));
    EXPECT_EQ(w.tabs->imageRect(), union_);
    runFor(0.1);
    // Frames are sized in device pixels: at a ratio of 2, an area of 300 by 200 gives a frame of
    // 600 by 400.
    EXPECT_EQ(w.tabs->currentFrame().size(), union_.size() * w.tabs->devicePixelRatio());
}

TEST(AnimatingTabViewTest, StyleIsKeptInKeyedArchives)
{
    AnimatingTabView view;
    view.initAddedProperties();
    EXPECT_EQ(view.transitionStyle(), 6);
    view.setTransitionStyle(3);
    platform::Coder coder;
    view.encodeWithCoder(coder);
    auto back = platform::Coder::fromArchivedData(coder.archivedData());
    ASSERT_TRUE(back);
    AnimatingTabView read;
    // Starting from 4 makes sure that the 3 read below comes from the archive.
    read.setTransitionStyle(4);
    read.initWithCoder(*back);
    EXPECT_EQ(read.transitionStyle(), 3);
    // Reading a coder without the key overwrites the 3 with 0; it neither keeps the old value nor
    // falls back to the 6 that initAddedProperties sets.
    read.initWithCoder(platform::Coder());
    EXPECT_EQ(read.transitionStyle(), 0) << "missing: style 0";

    EXPECT_FALSE(view.hasShadingImage()) << "no awakeFromNib: no pictures";
    view.awakeFromNib();
    EXPECT_TRUE(view.hasShadingImage());
    EXPECT_TRUE(view.hasMaskImage());
}

TEST(TransitionFiltersTest, EveryStyleGoesFromOldToNewAndOthersRipple)
{
    QImage from(60, 40, QImage::Format_ARGB32_Premultiplied);
    from.fill(QColor(255, 0, 0));
    QImage to(60, 40, QImage::Format_ARGB32_Premultiplied);
    to.fill(QColor(0, 0, 255));
    // The first and last frames must match the pictures pixel for pixel, or the page would jump as
    // a transition starts or ends. The middle frame must differ from both, which a style that
    // merely cuts from one to the other would fail.
    for (int style = 0; style < transitions::kStyleCount; ++style) {
        EXPECT_EQ(transitions::frame(style, from, to, 0.0), from) << style;
        EXPECT_EQ(transitions::frame(style, from, to, 1.0), to) << style;
        const QImage middle = transitions::frame(style, from, to, 0.5);
        EXPECT_NE(middle, from) << style;
        EXPECT_NE(middle, to) << style;
        EXPECT_EQ(middle.size(), from.size()) << style;
    }
    // Numbers outside the known styles, negative ones included, give the same frames as style 6,
    // so an odd value from an archive still animates.
    for (int other : {8, 9, -1, 1000})
        EXPECT_EQ(transitions::frame(other, from, to, 0.4), transitions::frame(6, from, to, 0.4)) << other;
    EXPECT_EQ(transitions::effectiveStyle(9), transitions::kRipple);

    QImage dirty(4, 4, QImage::Format_ARGB32);
    dirty.fill(Qt::red);
    ClearBitmapImageRep(dirty);
    EXPECT_EQ(dirty.pixel(2, 2), 0u);
    // A null image has no pixels to clear and must simply be accepted.
    QImage none;
    ClearBitmapImageRep(none);
}

// The Clock stands still, so the transition stays on until the test moves
// it, and the test moves it only after the window's thread has turned a few
// times with the transition on: keys typed on the first of those turns go into
// the new page's field. A transition played to its end inside the switch
// leaves nothing on for the turns to see.
TEST(AnimatingTabViewTest, InputFlowsWhileATransitionPlays)
{
    TabWindow w;
    w.tabs->setTransitionStyle(1); // the per-pixel mask: the heaviest frames
    widget_tests::showAndSettle(&w.window);
    constexpr int kTicksHeldOpen = 5;
    int ticksWhileAnimating = 0;
    // The probe's callback counts turns of the event loop seen during the transition and holds at
    // kTicksHeldOpen, which lets the wait below end on an exact number.
    testing_support::GuiGapProbe probe([&] {
        if (!w.tabs->isAnimating() || ticksWhileAnimating == kTicksHeldOpen)
            return;
        if (++ticksWhileAnimating == 1)
            QTest::keyClicks(w.field, QStringLiteral("abc"));
    });
    w.tabs->setCurrentIndex(2);
    // Focus is given after the switch, because the field's page is hidden until then.
    w.field->setFocus();
    // Waiting for either outcome lets a transition that ended early fail on the count below, with
    // its message, instead of waiting for the hang guard.
    const auto heldOpenOrOver = [&] { return ticksWhileAnimating == kTicksHeldOpen || !w.tabs->isAnimating(); };
    ASSERT_TRUE(QTest::qWaitFor(heldOpenOrOver, testing_support::kHangGuardMs));
    EXPECT_EQ(ticksWhileAnimating, kTicksHeldOpen) << "the window's thread stood still while the transition was on";
    EXPECT_EQ(w.field->text(), "abc") << "the keys went in while the transition was on";
    runFor(AnimatingTabView::kDuration + 0.1); // the frames, one by one
    // The probe's callback refers to the locals of this test, so it is stopped once the frames
    // have played.
    probe.stop();
    EXPECT_FALSE(w.tabs->isAnimating());
    EXPECT_EQ(w.field->text(), "abc");
    // The gap depends on the machine, so it is printed and not checked against a limit.
    std::cout << "largest probe gap during a 0.5 s transition: " << probe.longest() << " ms" << std::endl;
}

} // namespace
