/*
 * Checks the About panel through the real menu and the launch button through a real helper
 * program. The first test finds the menu item by its text and expects the panel as the main
 * window's only dialog. The second registers a program under a four-character code, lets the
 * button start it, and looks the process up by the same code.
 */
#include "BuildPaths.h"
#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "app/ProgramAppLauncher.h"
#include "app/TarnexWindow.h"

#include "foundation/MoreProcesses.h"
#include "platform/RunLoop.h"
#include "widgets/AboutPanelController.h"
#include "widgets/AppLaunchButton.h"
#include "widgets/NSFancyPanel.h"

#include "VirtualTime.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Several passes are made because handling one event can post another, which a single pass would
// leave waiting.
void settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        platform::runloop::processPendingEvents();
    }
}

TEST(AboutItemTest, ShowsTheAboutPanelAsASheetOnTheMainWindow)
{
    app_tests::ControllerFixture f;
    // The display name has to be set before the window is created, since the menu item is looked
    // up by a text that contains it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Marvesto LG"));
    std::unique_ptr<TarnexWindow> window(mainwindow::create(*f.controller));
    window->show();
    settle();
    QAction* about = nullptr;
    for (QAction* menu : window->findChild<QMenuBar*>()->actions())
        for (QAction* item : menu->menu()->actions())
            if (item->text() == QStringLiteral("&About Marvesto LG"))
                about = item;
    ASSERT_NE(about, nullptr);
    about->trigger();
    settle();
    AboutPanelController& panel = AboutPanelController::sharedInstance();
    EXPECT_TRUE(panel.isPanelVisible());
    EXPECT_EQ(panel.panel()->parentWidget(), window.get());
    EXPECT_TRUE(window->findChildren<QDialog*>().size() == 1) << "no message box besides it";
    QTest::keyClick(panel.panel(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isPanelVisible());
}

TEST(ProgramAppLauncherTest, ButtonShowsLaunchesAndFindsARegisteredProgram)
{
    constexpr quint32 kProbeCreator = fourCharCode("mvLp");
    registerCreatorApplications(kProbeCreator, {marvesto_paths::launchProbe()});
    ProgramAppLauncher launcher;
    AppLauncher::setShared(&launcher);
    pid_t running = 0;
    // A result other than 0 means that no process was found. A leftover probe would let the
    // look-up after the click succeed without any launch.
    ASSERT_NE(MoreProcFindProcessByCreator(kProbeCreator, &running), 0) << "no probe left from an earlier run";

    AppLaunchButton button;
    button.resize(48, 48);
    // The button takes its program's code from the alternate title, and awakeFromNib() then shows
    // that program's name.
    button.setAlternateTitle(QStringLiteral("mvLp"));
    button.awakeFromNib();
    EXPECT_EQ(button.text(), "mvlaunchprobe");
    EXPECT_TRUE(button.isEnabled());
    int sent = 0;
    QObject::connect(&button, &AppLaunchButton::actionSent, [&] { ++sent; });
    {
        // The launch waits 0.9 s on the platform clock for the program to come up.
        testing_support::OutsideInputScope outside(0.02);
        button.click();
    }
    EXPECT_EQ(sent, 1);
    pid_t process = 0;
    EXPECT_EQ(MoreProcFindProcessByCreator(kProbeCreator, &process), 0);
    EXPECT_GT(process, 0);
    // Only a real process number may be signalled: kill() with 0 would reach the test's own
    // process group.
    if (process > 0)
        ::kill(process, SIGTERM);

    // A code without a registered program leaves the button disabled and its alternate title
    // cleared.
    AppLaunchButton unknown;
    unknown.setAlternateTitle(QStringLiteral("nOnE"));
    unknown.awakeFromNib();
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_TRUE(unknown.alternateTitle().isEmpty());
    // The launcher is a local object, so the shared pointer to it is cleared before it goes.
    AppLauncher::setShared(nullptr);
}

} // namespace
