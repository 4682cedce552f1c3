/*
 * Checks the main window's small widgets: gradient blending, the spinner, the grey and white
 * buttons, and the views that draw a mirror image below their content. The spinners share static
 * state, a list of spinning views and one set of frames for each colour, so the tests count from
 * the value they find and stop what they start. Frames take time to appear after a first start;
 * framesMade waits for them, and the tests count ticks only after that.
 */
#include "widgets/BlendGradient.h"
#include "widgets/MirroredImageView.h"
#include "widgets/MirroredText.h"
#include "widgets/MirrovanceWindow.h"
#include "widgets/NSGreyButton.h"
#include "widgets/QVLargeSpinProgress.h"
#include "widgets/WhiteButton.h"

#include "platform/gui/Interface.h"
#include "platform/gui/TestArtifacts.h"
#include "widgets/WidgetClasses.h"
#include "VirtualTime.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runFor;

TEST(BlendGradient, BlendsLinearlyAndHoldsTheEnds)
{
    const BlendGradient gradient(QColor::fromRgbF(0, 0, 0, 1.0), QColor::fromRgbF(1, 0.5, 0, 0.6));
    // At 0.5 green lies halfway from 0 to 0.5, so 0.25, and alpha halfway from 1.0 to 0.6, so 0.8.
    // Positions -1 and 2 lie outside the range and take the colour of the nearer end.
    const std::pair<qreal, QColor> cases[] = {
        {-1, QColor::fromRgbF(0, 0, 0, 1.0)},   {0, QColor::fromRgbF(0, 0, 0, 1.0)},
        {0.5, QColor::fromRgbF(0.5, 0.25, 0, 0.8)}, {1, QColor::fromRgbF(1, 0.5, 0, 0.6)},
        {2, QColor::fromRgbF(1, 0.5, 0, 0.6)},
    };
    for (const auto& [t, colour] : cases) {
        const QColor got = gradient.blendLinearEvaluation(t);
        // QColor keeps each channel as an integer, so the values are compared within a small
        // tolerance.
        EXPECT_NEAR(got.redF(), colour.redF(), 1e-3) << t;
        EXPECT_NEAR(got.greenF(), colour.greenF(), 1e-3) << t;
        EXPECT_NEAR(got.alphaF(), colour.alphaF(), 1e-3) << t;
    }
}

// Spins a view until its frames are made.
bool framesMade(QVLargeSpinProgress& spinner)
{
    // Stays in force until the return, so it covers the start, the wait and the stop.
    const testing_support::OutsideInputScope madeOnAnotherThread(0.05);
    spinner.startAnimation();
    // The result is taken before the stop, and the spinner is stopped even when the wait runs out,
    // so it is not left on the shared list.
    const bool made = testing_support::runUntil(
        [&] { return spinner.frames().size() == size_t(QVLargeSpinProgress::kFrameCount); }, 60.0);
    spinner.stopAnimation();
    return made;
}

TEST(QVLargeSpinProgress, OneSharedTickAdvancesEverySpinner)
{
    QVLargeSpinProgress a;
    QVLargeSpinProgress b;
    EXPECT_TRUE(a.frames().empty()) << "frames are made when a view first spins";
    QVLargeSpinProgress first;
    // Makes the frames of the default colour, which a and b share, so that their ticks can be
    // counted from the start.
    ASSERT_TRUE(framesMade(first));
    // The list is static, so the counts below are relative to what is already on it.
    const int before = QVLargeSpinProgress::spinningCount();
    QVLargeSpinProgress::addSpinning(&a);
    QVLargeSpinProgress::addSpinning(&a);
    EXPECT_EQ(QVLargeSpinProgress::spinningCount(), before + 1) << "the same view is listed once";
    QVLargeSpinProgress::removeSpinning(&b);
    EXPECT_EQ(QVLargeSpinProgress::spinningCount(), before + 1) << "removing a view that does not spin changes nothing";

    b.startAnimation();
    // The first tick lands on index 0, so three ticks reach index 2. The extra 0.01 puts the check
    // clearly after the third tick.
    runFor(QVLargeSpinProgress::kTickSeconds * 3 + 0.01);
    EXPECT_EQ(a.spinIndex(), 2);
    EXPECT_EQ(b.spinIndex(), 2);
    // Ten more ticks take index 2 to 12, which wraps to 0.
    runFor(QVLargeSpinProgress::kTickSeconds * 10);
    EXPECT_EQ(a.spinIndex(), 0) << "twelve frames, then round again";
    EXPECT_FALSE(a.currentFrame().isNull());

    a.stopAnimation();
    b.stopAnimation();
    EXPECT_TRUE(a.currentFrame().isNull());
    EXPECT_EQ(QVLargeSpinProgress::spinningCount(), before);
    // Stopping hides the frame but keeps the index, which then must not move while time passes.
    const int index = a.spinIndex();
    runFor(1.0);
    EXPECT_EQ(a.spinIndex(), index);
}

TEST(QVLargeSpinProgress, AColourChangeWhileSpinningRestartsInTheNewColour)
{
    // Makes the red frames first, so that the second view finds them ready when it changes colour.
    QVLargeSpinProgress other;
    other.setSpinColor(QColor(255, 0, 0));
    other.startAnimation();
    EXPECT_TRUE(other.frames().empty() && other.currentFrame().isNull()) << "nothing shows before the frames are made";
    ASSERT_TRUE(framesMade(other));

    QVLargeSpinProgress spinner;
    spinner.startAnimation();
    // The view stays on the spinning list through the change; it needs no stop and new start.
    spinner.setSpinColor(QColor(255, 0, 0));
    EXPECT_TRUE(QVLargeSpinProgress::isSpinning(&spinner));
    // Compares addresses: both views refer to the same container, not to equal copies.
    EXPECT_EQ(&spinner.frames(), &other.frames()) << "a colour's frames are made once";
    // Every drawn pixel of every frame is in the new colour.
    for (const QImage& frame : spinner.frames()) {
        // Without this flag a wholly transparent frame would pass, since it has no pixel to fail
        // on.
        bool sawPixel = false;
        for (int y = 0; y < frame.height(); y += 3) {
            for (int x = 0; x < frame.width(); x += 3) {
                const QColor pixel = frame.pixelColor(x, y);
                // Pixels under about half opacity count neither for the colour nor as drawn.
                if (pixel.alpha() < 128)
                    continue;
                sawPixel = true;
                ASSERT_EQ(pixel.green(), 0);
                ASSERT_EQ(pixel.blue(), 0);
            }
        }
        EXPECT_TRUE(sawPixel);
    }
    // One tick after the change shows frame 0 of the new colour.
    runFor(QVLargeSpinProgress::kTickSeconds + 0.01);
    EXPECT_EQ(spinner.currentFrame(), spinner.frames().front());
    spinner.stopAnimation();
}

TEST(NSGreyButton, DrawsDisabledInAFadingWindowAndNeverEnabledWhenDisabled)
{
    QWidget window;
    auto* button = new NSGreyButton(&window);
    button->setText(QStringLiteral("Sync"));
    struct Case {
        qreal opacity;
        bool enabled;
        bool drawsEnabled;
    };
    // The button draws enabled only when it is enabled and its window is fully opaque; at opacity
    // 0.6 an enabled button already draws as disabled.
    const Case cases[] = {{1.0, true, true}, {0.6, true, false}, {0.0, true, false}, {1.0, false, false}, {0.6, false, false}};
    for (const Case& c : cases) {
        window.setWindowOpacity(c.opacity);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->drawsEnabled(), c.drawsEnabled) << c.opacity << " enabled " << c.enabled;
    }
    // Read in the state the last case leaves: window at 0.6, button disabled.
    EXPECT_EQ(button->titleColor(), QColor::fromRgbF(1, 1, 1, 0.69));

    // The count belongs to the class and not to a button. From 0 an unblock stays at 0, two blocks
    // and one unblock leave 1, and the last call brings it back to 0 for whatever runs next.
    NSGreyButton::doBlockInterior(false);
    EXPECT_EQ(NSGreyButton::blockCount(), 0) << "never below 0";
    NSGreyButton::doBlockInterior(true);
    NSGreyButton::doBlockInterior(true);
    NSGreyButton::doBlockInterior(false);
    EXPECT_EQ(NSGreyButton::blockCount(), 1);
    NSGreyButton::doBlockInterior(false);
}

// Disabling keeps the title white and lowers only its alpha.
TEST(WhiteButton, TitleIsWhiteAndDimmedWhenDisabled)
{
    WhiteButton button;
    EXPECT_EQ(button.titleColor(), QColor(Qt::white));
    button.setEnabled(false);
    EXPECT_EQ(button.titleColor(), QColor::fromRgbF(1, 1, 1, 0.34));
    button.setItalicOrObliqueFont();
    EXPECT_TRUE(button.font().italic());
}

TEST(MirroredViews, TheFormBuildsThemAndTheMirrorsLieBelowTheirContent)
{
    registerWidgetClasses();
    std::unique_ptr<QWidget> form(platform::gui::loadInterface(QStringLiteral("program"), QStringLiteral("MirrovanceWindow")));
    auto* window = qobject_cast<MirrovanceWindow*>(form.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowType(), Qt::Window) << "a normal window, not a floating one";
    EXPECT_EQ(window->backAlphaValue(), 1.0);
    EXPECT_EQ(window->getBackGroundColor(0.5), QColor::fromRgbF(0.5, 0.5, 0.5, 0.5));
    auto* text = window->findChild<MirroredText*>();
    auto* image = window->findChild<MirroredImageView*>();
    auto* spinner = window->findChild<QVLargeSpinProgress*>();
    ASSERT_TRUE(text && image && spinner);
    EXPECT_NE(window->findChild<NSGreyButton*>(), nullptr);
    EXPECT_NE(window->findChild<WhiteButton*>(), nullptr);
    ASSERT_TRUE(framesMade(*spinner));
    // framesMade stopped the spinner, so it is started again to have a frame on show when the
    // window is grabbed.
    spinner->startAnimation();
    widget_tests::showAndSettle(window);
    runFor(QVLargeSpinProgress::kTickSeconds * 4 + 0.01);

    // The mirror begins 4 below the content and the fade 3 below it. With an image bottom at 50
    // the fade runs from 53 down to the view's lower edge, covering the mirror that starts at 54.
    EXPECT_EQ(text->mirrorRect().top(), text->textLineRect().bottom() + 4);
    EXPECT_EQ(image->mirrorRect().top(), image->imageRect().bottom() + 4);
    EXPECT_EQ(image->fadeRect().top(), image->imageRect().bottom() + 3);
    EXPECT_EQ(image->fadeRect().bottom(), image->height());
    EXPECT_EQ(image->imageRect().center().x(), image->width() / 2.0);
    EXPECT_FALSE(platform::gui::saveGrab(window, QStringLiteral("widgets-main-window-widgets")).isEmpty());
    spinner->stopAnimation();
}

} // namespace
