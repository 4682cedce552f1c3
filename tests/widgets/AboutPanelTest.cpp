/*
 * Drives the About panel over a live main window and checks where it appears, what it says, how
 * its credits scroll and what dismisses it. The fixture shows the window and hands it to the
 * controllers through a static provider, which is how a panel finds its parent. Scrolling is
 * measured by moving test time with runFor and reading scrollAmount, at one point per 0.03 s.
 * Tests about wording fill the text directly with displayVersionInfo and loadTextToScroll and
 * never show the panel.
 */
#include "widgets/AboutPanelController.h"
#include "widgets/AboutTextView.h"
#include "widgets/NSFancyPanel.h"
#include "widgets/WidgetClasses.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/ApplicationActivity.h"
#include "platform/gui/TestArtifacts.h"

#include "VirtualTime.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testing_support::runFor;
using testing_support::runUntil;

class AboutPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerWidgetClasses();
        window.resize(640, 480);
        window.setWindowTitle(QStringLiteral("Marvesto LG"));
        // The provider is static and its lambda holds this fixture, so TearDown has to clear it
        // before the window member goes, or the next controller would ask a destroyed object.
        AboutPanelController::setMainWindowProvider([this] { return &window; });
        widget_tests::showAndSettle(&window);
    }
    void TearDown() override { AboutPanelController::setMainWindowProvider({}); }

    QMainWindow window;
};

TEST_F(AboutPanelTest, ShowsAsSheetWithVersionAndCreditsThatScroll)
{
    AboutPanelController about;
    ASSERT_TRUE(about.textView());
    about.orderFrontStandardAboutPanel();
    widget_tests::settle();
    EXPECT_TRUE(about.isPanelVisible());
    EXPECT_EQ(about.panel()->parentWidget(), &window);
    EXPECT_EQ(about.panel()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(about.textView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QString text = about.textView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Marvesto LG for Linux")));
    EXPECT_TRUE(text.contains(QStringLiteral("Poppler")));
    EXPECT_TRUE(text.endsWith(QString(AboutPanelController::kTrailingNewlines, QLatin1Char('\n'))));

    EXPECT_EQ(about.scrollAmount(), 0);
    // Ten steps of 0.03 s make 0.3 s; the extra millisecond puts the clock past the tenth step, so
    // rounding cannot leave the count at 9.
    runFor(0.3 + 0.001);
    EXPECT_EQ(about.scrollAmount(), 10) << "a point each 0.03 s";
    runFor(0.6);
    platform::gui::saveGrab(about.panel(), QStringLiteral("AboutPanel"));
    about.hidePanel();
    EXPECT_FALSE(about.isPanelVisible());
    EXPECT_FALSE(about.isScrolling());
}

TEST_F(AboutPanelTest, OutlivesTheWindowItWasShownOn)
{
    AboutPanelController about;
    auto other = std::make_unique<QMainWindow>();
    // This lambda refers to a local, so the fixture's own window is put back as provider further
    // down, before the test returns.
    AboutPanelController::setMainWindowProvider([&] { return other.get(); });
    widget_tests::showAndSettle(other.get());
    about.showPanel();
    about.hidePanel();
    other.reset(); // takes the panel with it
    // The panel is a Qt child of the window and is deleted with it, even while hidden. The
    // controller has to notice this, since a plain pointer kept here would dangle and the next
    // showPanel would use it.
    EXPECT_EQ(about.panel(), nullptr);
    AboutPanelController::setMainWindowProvider([this] { return &window; });
    // Showing again has to make a new panel on the current window and fill its credits anew, as
    // the old text view went with the old panel.
    about.showPanel();
    ASSERT_NE(about.panel(), nullptr);
    EXPECT_TRUE(about.isPanelVisible());
    EXPECT_EQ(about.panel()->parentWidget(), &window);
    EXPECT_TRUE(about.textView()->toPlainText().contains(QStringLiteral("Poppler")));
    about.hidePanel();
}

// The short version shows once; a build version of its own is added both
// beside it and in the credits.
TEST_F(AboutPanelTest, ThePanelNamesItsVersionOnce)
{
    const QString version = platform::bundle::applicationVersion();
    ASSERT_FALSE(version.isEmpty());
    // Joins the credits with every label of the panel, because the version can stand in either
    // place and the counts must cover both.
    auto shownText = [](AboutPanelController& about) {
        QString text = about.textView()->toPlainText();
        for (QLabel* label : about.panel()->findChildren<QLabel*>())
            text += QLatin1Char('\n') + label->text();
        return text;
    };
    AboutPanelController about;
    // A build version equal to the short one adds nothing, so the number appears once in labels
    // and credits together.
    about.setBuildVersion(version);
    about.displayVersionInfo();
    about.loadTextToScroll();
    EXPECT_EQ(shownText(about).count(version), 1) << shownText(about).toStdString();

    AboutPanelController build;
    // With a build version of its own the full phrase is expected twice, once in a label and once
    // in the credits.
    build.setBuildVersion(version + QStringLiteral(".4711"));
    build.displayVersionInfo();
    build.loadTextToScroll();
    EXPECT_EQ(shownText(build).count(QStringLiteral("Version ") + version + QStringLiteral(".4711")), 2);
}

TEST_F(AboutPanelTest, MissingVersionReadsQuestionMarks)
{
    EXPECT_EQ(AboutPanelController::versionLine(QString()), "Version ???");
    EXPECT_EQ(AboutPanelController::versionLine(QStringLiteral("2.1")), "Version 2.1");
    AboutPanelController about;
    about.setBuildVersion(QString());
    about.loadTextToScroll();
    EXPECT_TRUE(about.textView()->toPlainText().contains(QStringLiteral("Version ???")));
}

TEST_F(AboutPanelTest, CreditsStartAgainFromTheTopAfterTheEnd)
{
    AboutPanelController about;
    about.showPanel();
    QScrollBar* bar = about.textView()->verticalScrollBar();
    // If the credits fitted the view, the maximum would be 0, equal to the starting amount, and
    // the wait below would succeed without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    // The time limit is what the whole scroll needs plus a second: a maximum of 200 points gives
    // 200 * 0.03 + 1 = 7 s.
    ASSERT_TRUE(runUntil([&] { return about.scrollAmount() == bar->maximum(); }, bar->maximum() * 0.03 + 1, 0.03));
    // One step past the end goes back to 0 and the next step moves to 1, so the scroll neither
    // stops at the end nor pauses at the top.
    runFor(0.031);
    EXPECT_EQ(about.scrollAmount(), 0);
    runFor(0.031);
    EXPECT_EQ(about.scrollAmount(), 1);
    about.hidePanel();
}

TEST_F(AboutPanelTest, AnyKeyClickOrLosingFocusHidesAndShowingAgainStartsAtTheTop)
{
    AboutPanelController about;
    // One controller serves all the cases in turn. Each case leaves the credits scrolled, so the
    // check for 0 in the next one proves that showing rewinds them.
    struct Case {
        const char* what;
        std::function<void(NSFancyPanel*)> act;
    } cases[] = {
        {"Escape", [](NSFancyPanel* p) { QTest::keyClick(p, Qt::Key_Escape); }},
        {"Return", [](NSFancyPanel* p) { QTest::keyClick(p, Qt::Key_Return); }},
        {"a letter", [](NSFancyPanel* p) { QTest::keyClick(p, Qt::Key_Q); }},
        {"left click", [](NSFancyPanel* p) { QTest::mouseClick(p, Qt::LeftButton); }},
        {"right click on the credits",
         [&about](NSFancyPanel* p) {
             // The click is sent to the panel, so the point inside the credits is translated into
             // the panel's coordinates.
             QTest::mouseClick(p, Qt::RightButton, {}, about.textView()->mapTo(p, QPoint(20, 20)));
         }},
        {"the program losing focus",
         [](NSFancyPanel*) {
             platform::gui::postApplicationStateChange(Qt::ApplicationActive, Qt::ApplicationInactive);
         }},
    };
    for (const Case& c : cases) {
        about.showPanel();
        widget_tests::settle();
        EXPECT_EQ(about.scrollAmount(), 0) << c.what;
        runFor(0.3);
        EXPECT_GT(about.scrollAmount(), 0) << c.what;
        // A panel that had already closed by itself would make the checks after the action pass
        // for the wrong reason, so the test stops here.
        ASSERT_TRUE(about.isPanelVisible()) << c.what;
        c.act(about.panel());
        widget_tests::settle();
        EXPECT_FALSE(about.isPanelVisible()) << c.what;
        EXPECT_FALSE(about.isScrolling()) << c.what;
    }
    EXPECT_TRUE(window.isVisible()) << "nothing else happened to the window";
}

} // namespace
