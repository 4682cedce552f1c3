/*
 * Drives the main window with synthetic keys, clicks and mouse moves, and checks its fade, title
 * bar, menus and ways of closing, along with the drawing of some smaller views. The fixture builds
 * the window on a controller fixture that records quit steps and exit codes, then waits out the
 * fade-in, so a test starts with an opaque window. A test sends input, drains queued work with
 * settle() or lets time pass with runFor(), and then reads the window, the controller or those
 * records. Order matters: right after a quit key the quit has begun but the exit code is not yet
 * there, as the fade has to run first.
 */
#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "app/PreferenceHandler.h"
#include "app/PreferenceWindow.h"
#include "app/QuorDZDevicesExtensions.h"
#include "app/TarnexActionView.h"
#include "app/TarnexMainView.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexSheetView.h"
#include "app/TarnexSyncView.h"
#include "app/TarnexWindow.h"
#include "widgets/TarnexAlertSheet.h"

#include "VirtualTime.h"
#include "RecordingPaneCommands.h"
#include "devicewindow/PaneCommands.h"
#include "organizer/tables/OrganizerSyncTableView.h"
#include "platform/RunLoop.h"
#include "platform/gui/TestArtifacts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

using app_tests::ControllerFixture;
using testing_support::runFor;

// Delivers posted events and run-loop work in three rounds, because handling the one can queue
// more of the other. A chain that keeps queuing beyond the third round may be left pending; work
// that needs time to pass wants runFor().
void settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        platform::runloop::processPendingEvents();
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window is built, so that whatever reads the name during construction
        // already finds it. Tests compare the title, the Quit item and the Window menu's entries
        // with this name.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Marvesto LG"));
        window.reset(mainwindow::create(*f.controller));
        window->showAndFadeIn();
        settle();
        // The extra tenth of a second carries time past the end of the fade, so that tests
        // comparing the opacity with 1.0 do not meet a half-faded window.
        runFor(TarnexWindow::kFadeInSeconds + 0.1);
        view = window->findChild<TarnexMainView*>();
        ASSERT_NE(view, nullptr);
    }

    // Lists each menu-bar entry followed by the items of its menu, separators included. It goes
    // one level deep, so items inside a submenu are not listed, and a bar entry must have a menu
    // because menu() is dereferenced.
    QList<QAction*> allActions() const
    {
        QList<QAction*> actions;
        for (QAction* menu : window->findChild<QMenuBar*>()->actions()) {
            actions.append(menu);
            actions.append(menu->menu()->actions());
        }
        return actions;
    }

    // Looks the action up by object name, not by its visible text; the result is null when no
    // action has that name.
    QAction* action(const QString& name) const { return window->findChild<QAction*>(name); }

    // Declared before the window because members are destroyed in reverse order: the window goes
    // first, while the controller it was created on still exists.
    ControllerFixture f;
    std::unique_ptr<TarnexWindow> window;
    // Borrowed: the view is found among the window's children and is destroyed with the window.
    TarnexMainView* view = nullptr;
};

TEST_F(MainWindowTest, FadesInToABlackFramelessWindow)
{
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // windowType() masks off the hint flags, so the frameless hint checked above does not disturb
    // this comparison.
    EXPECT_EQ(window->windowType(), Qt::Window) << "a normal window, not a floating one";
    EXPECT_EQ(window->closeButton(), nullptr) << "the title bar carries its own buttons";
    EXPECT_EQ(view->title(), QStringLiteral("Marvesto LG"));
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("paneArea")), nullptr);
    EXPECT_EQ(view->colourLineRect().bottom(), view->height() - TarnexMainView::kLineBottom);
    EXPECT_FALSE(platform::gui::saveGrab(window.get(), QStringLiteral("app-main-window")).isEmpty());
}

// The buttons are 16 wide with 6 between them: the first covers x 6 to 21, and the second starts
// at 6 + 16 + 6 = 28.
TEST_F(MainWindowTest, TitleBarButtonsSitSixPointsInAndTabReachesThem)
{
    QAbstractButton* close = view->closeButton();
    QAbstractButton* minimise = view->minimiseButton();
    EXPECT_EQ(close->geometry(), QRect(6, 6, 16, 16));
    EXPECT_EQ(minimise->geometry(), QRect(28, 6, 16, 16));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(minimise->accessibleName(), QStringLiteral("Minimize"));
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(minimise->focusPolicy() & Qt::TabFocus);

    // The title stays clear of the buttons and of the right edge.
    const QRectF title = view->titleTextRect();
    EXPECT_EQ(title.left(), 19);
    EXPECT_EQ(title.right(), view->width() - 19);
}

TEST_F(MainWindowTest, HoverOverTheLeftTitlePartSwapsItsPicture)
{
    // Sends the move straight to the view with no button held, so the result does not depend on
    // where the real pointer is.
    auto moveTo = [this](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    };
    moveTo(QPointF(200, 10));
    EXPECT_FALSE(view->isLeftTitleActive());
    moveTo(QPointF(50, 10));
    EXPECT_TRUE(view->isLeftTitleActive());
    moveTo(QPointF(200, 10));
    EXPECT_FALSE(view->isLeftTitleActive());
    // This point is left of and above both buttons, which start at (6, 6), so the hover area takes
    // in the bare corner as well as the part at x = 50.
    moveTo(QPointF(3, 3));
    EXPECT_TRUE(view->isLeftTitleActive());
    // No further move arrives once the pointer has left the view, so the leave event itself has to
    // clear the state.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(view->isLeftTitleActive());
}

TEST_F(MainWindowTest, MenuItemsHaveMnemonicsAndTheAppName)
{
    for (QAction* item : allActions()) {
        if (item->isSeparator())
            continue;
        EXPECT_TRUE(item->text().contains(QLatin1Char('&'))) << item->text().toStdString();
        // No text may still hold the raw @app@ marker; the Quit item below shows the application
        // name in its place.
        EXPECT_FALSE(item->text().contains(QStringLiteral("@app@"))) << item->text().toStdString();
    }
    EXPECT_EQ(action(QStringLiteral("quitAction"))->text(), QStringLiteral("&Quit Marvesto LG"));
    EXPECT_EQ(action(QStringLiteral("quitAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(action(QStringLiteral("closeWindowAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));

    // Web addresses the string table does not give are hidden; the windows
    // of parts still to come are disabled.
    int hidden = 0;
    QStringList disabled;
    for (QAction* item : allActions()) {
        // Separators are actions too, so a hidden one counts here. With debugging on 4 are hidden;
        // with it off the protocol switch and its separator make 6.
        hidden += item->isVisible() ? 0 : 1;
        if (!item->isEnabled())
            disabled << item->text();
    }
    // So is the SyncML protocol switch with its separator while debugging is
    // off.
    EXPECT_EQ(hidden, quordz::debuggingOn() ? 4 : 6);
    EXPECT_EQ(action(QStringLiteral("syncMLAction"))->isVisible(), quordz::debuggingOn());
    for (const char* enabled :
         {"&Preferences...", "Marvesto LG &Manual", "Supported &Devices", "Send &Debugging Information"})
        EXPECT_FALSE(disabled.contains(QLatin1String(enabled))) << disabled.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(action(QStringLiteral("preferencesAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(action(QStringLiteral("manualAction"))->shortcut(), QKeySequence(Qt::Key_F1));
}

// Uses no window fixture, because the override has to be set before the window is created: the
// loop builds a fresh window for 0 and another for 1.
TEST(MainWindowMenus, TheSyncMLProtocolSwitchShowsOnlyWhileDebuggingIsOn)
{
    ControllerFixture f;
    for (const int debugging : {0, 1}) {
        quordz::setDebuggingOverride(debugging);
        std::unique_ptr<TarnexWindow> window(mainwindow::create(*f.controller));
        QAction* syncML = window->findChild<QAction*>(QStringLiteral("syncMLAction"));
        ASSERT_NE(syncML, nullptr);
        EXPECT_EQ(syncML->isVisible(), debugging == 1);
        EXPECT_TRUE(syncML->isCheckable());
    }
    // The override is not tied to a window and would outlast this test. Other tests ask
    // debuggingOn() for the number of hidden items they expect, so the forced value must not stay
    // behind.
    quordz::setDebuggingOverride(-1);
}

// The recorded steps are compared before any time is run, so they have to happen within the key
// press itself, in this order and ahead of the fade.
TEST_F(MainWindowTest, CtrlQFadesTheWindowOutAndEndsWithStatusZero)
{
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.state->steps, (QStringList{QStringLiteral("stop USB copies"), QStringLiteral("save trash"), QStringLiteral("AppWillQuit")}));
    // Five ticks take 0.2 each from an opacity of 1.0. Visibility is checked before each tick, so
    // the window must still be showing at 0.2 and is hidden only after the tick that reaches 0.
    for (double expected : {0.8, 0.6, 0.4, 0.2, 0.0}) {
        EXPECT_TRUE(window->isVisible());
        runFor(AppController::kFadeInterval);
        EXPECT_NEAR(window->windowOpacity(), expected, 1.0 / 255) << "opacity is kept in 255 steps";
    }
    EXPECT_FALSE(window->isVisible());
    // Comparing the whole list also catches a second exit, not just a wrong status.
    EXPECT_EQ(f.exits, QList<int>{0});
}

// A sheet on the main window ("not connected", "model not supported") holds
// the menus' shortcuts back; Ctrl+Q still quits, and the sheet goes with the
// window.
TEST_F(MainWindowTest, CtrlQQuitsWhileASheetShowsOnTheMainWindow)
{
    auto* sheet = new TarnexAlertSheet(window.get());
    std::optional<int> ended;
    sheet->begin(QStringLiteral("Phone is not connected"), QStringLiteral("Okay"), QStringLiteral("Open Archive"),
                 QString(), QStringLiteral("Connect it, then try again."), TarnexAlertSheet::kDefaultHeight,
                 [&](int code) { ended = code; });
    settle();
    ASSERT_TRUE(sheet->isVisible());
    // Without this the test would prove little: the key has to be pressed while the sheet is modal
    // and keeps input from the main window.
    ASSERT_EQ(QApplication::activeModalWidget(), sheet);
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(f.controller->isTerminating()) << "the key quits while the sheet shows";
    EXPECT_FALSE(ended.has_value()) << "no answer of the sheet runs: its buttons were not pressed";
    // Long enough for the whole fade, after which the exit code is recorded.
    runFor(1.0);
    EXPECT_EQ(f.exits, QList<int>{0});
    // The fixture still owns the window after the quit, so its child sheet can be read here.
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(MainWindowTest, CloseWindowQuitsAndMinimiseMinimises)
{
    QTest::mouseClick(view->minimiseButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(window->isMinimized());
    // An empty list shows that minimising did not touch the quit steps.
    EXPECT_TRUE(f.state->steps.isEmpty());

    // Ctrl+W is a shortcut of this window, so the window is brought back from its minimised state
    // before the key is sent.
    window->showNormal();
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(f.controller->isTerminating()) << "closing the main window ends the program";
    runFor(1.0);
    EXPECT_EQ(f.exits, QList<int>{0});
}

// While a backup is pending, a close request raises the wait dialog and leaves the window up. The
// dialog is cancelled between the two attempts, so the second check can only be met by a dialog
// that window->close() raised.
TEST_F(MainWindowTest, CloseButtonAndWindowManagerCloseAskTheQuitProtocol)
{
    f.state->backupPending = true;
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    ASSERT_NE(f.controller->quitDialog(), nullptr) << "a backup runs: the wait dialog";
    EXPECT_TRUE(window->isVisible());

    f.controller->quitCancel();
    window->close();
    EXPECT_TRUE(window->isVisible()) << "the window manager's close goes through the protocol too";
    ASSERT_NE(f.controller->quitDialog(), nullptr);

    // The second dialog is left unanswered: once the backup is no longer pending, the quit goes on
    // by itself and ends with status 0 within the second run below.
    f.state->backupPending = false;
    runFor(1.0);
    EXPECT_EQ(f.exits, QList<int>{0});
}

TEST_F(MainWindowTest, EveryWayOfClosingTheWindowAsksTheSameQuitQuestion)
{
    const struct {
        const char* name;
        std::function<void()> close;
    } ways[] = {
        {"close button", [this] { QTest::mouseClick(view->closeButton(), Qt::LeftButton); }},
        {"window manager", [this] { window->close(); }},
        {"Close Window (Ctrl+W)", [this] { QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier); }},
        {"Quit (Ctrl+Q)", [this] { QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); }},
    };
    // Stays set for the whole loop, so that all four ways stop at the question and none ends the
    // program before the next is tried.
    f.state->backupPending = true;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The two shortcut ways need the main window to be active, and the dialog of the round
        // before may have taken that from it.
        QApplication::setActiveWindow(window.get());
        way.close();
        ASSERT_NE(f.controller->quitDialog(), nullptr) << "a backup runs: the wait question";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(f.controller->isTerminating());
        // Cancelling and settling clears this round's dialog; otherwise the next round could pass
        // on a leftover one.
        f.controller->quitCancel();
        settle();
    }
}

// Follows the hover through the events that can end it: leaving, disabling and hiding. A new enter
// event is sent before each of these, so that there is a hover to take away.
TEST(TarnexRollOverButton, AlternatePictureOnlyWhileTheMouseIsOverAnEnabledButton)
{
    QWidget host;
    auto* button = new TarnexRollOverButton(&host);
    button->setImageNamed(QStringLiteral("Add"), QStringLiteral("Remove"));
    host.show();
    settle();
    const QImage normal = button->normalImage();
    const QImage rollOver = button->rollOverImage();
    // If both names gave the same picture, the comparisons below would hold whatever the button
    // showed.
    ASSERT_NE(normal, rollOver);

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->shownImage(), rollOver);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->shownImage(), normal);

    QApplication::sendEvent(button, &enter);
    button->setEnabled(false);
    EXPECT_EQ(button->shownImage(), normal) << "disabling takes the hover away";
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->isMouseEntered()) << "a disabled button has no hover";

    button->setEnabled(true);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isMouseEntered());
    button->hide();
    EXPECT_FALSE(button->isMouseEntered());

    // An empty name keeps that picture.
    button->setImageNamed(QString(), QStringLiteral("Trash"));
    // The normal picture survives the empty name, while the roll-over picture changes from Remove
    // to Trash in the same call.
    EXPECT_EQ(button->normalImage(), normal);
    EXPECT_NE(button->rollOverImage(), rollOver);
}

TEST(TarnexViews, SheetSyncAndActionViewsDraw)
{
    TarnexSheetView sheet;
    sheet.resize(300, 160);
    TarnexSyncView sync;
    sync.resize(300, 120);
    TarnexActionView action;
    action.resize(320, 40);
    EXPECT_FALSE(platform::gui::saveGrab(&sheet, QStringLiteral("app-tarnex-sheet")).isEmpty());
    EXPECT_FALSE(platform::gui::saveGrab(&sync, QStringLiteral("app-tarnex-sync")).isEmpty());
    const QImage picture = action.grab().toImage();
    // Pixel (0, 0) lies in the rounded corner and stands for the background, so a different colour
    // at the centre means that something was drawn there.
    EXPECT_NE(picture.pixelColor(160, 20), picture.pixelColor(0, 0)) << "the status picture is drawn";
    // Taller than its picture (a long status line), the panel is filled
    // from top to bottom: the picture's ends as they are, its middle stretched.
    action.setExtraHeight(30);
    // The extra height adds to the picture's own: 40 + 30 = 70, with the width unchanged.
    EXPECT_EQ(action.size(), QSize(320, 70));
    const QImage tall = action.grab().toImage();
    EXPECT_EQ(tall.pixelColor(0, 0), picture.pixelColor(0, 0)) << "a rounded corner";
    EXPECT_EQ(tall.pixelColor(160, 2), picture.pixelColor(160, 2)) << "the top edge";
    // Both rows are the second from the bottom: 70 - 2 = 68 in the tall panel and 40 - 2 = 38 in
    // the plain one.
    EXPECT_EQ(tall.pixelColor(160, 68), picture.pixelColor(160, 38)) << "the bottom edge";
    EXPECT_NE(tall.pixelColor(160, 35), picture.pixelColor(0, 0)) << "the middle";
    // A negative extra height counts as none, so the panel falls back to the picture's size and
    // does not shrink to 35.
    action.setExtraHeight(-5);
    EXPECT_EQ(action.size(), action.pictureSize());
}

} // namespace

// The loop's exit code tells the outcomes apart: 7 is the planned end after the close, 1 means no
// preferences window came up, and 3 means the time limit ran out. The lambdas capture locals by
// reference, which holds because exec() keeps this function on the stack while they run.
TEST_F(MainWindowTest, ClosingAnotherWindowLeavesTheProgramRunning)
{
    // The preferences window (as any other of the program's windows)
    // closes; the main window stays and nothing starts to quit. Run in
    // the program's event loop, where Qt would end it on a last window.
    PreferenceHandler& handler = PreferenceHandler::sharedPreferenceHandler();
    QWidget* preferences = nullptr;
    // Queued with no delay so that it runs inside exec(); a call to exit() before the loop has
    // started would have no effect.
    QTimer::singleShot(0, [&] {
        handler.openPreferenceWindow();
        preferences = handler.window();
        if (!preferences)
            return QApplication::exit(1);
        // The test ends the loop a while after the close, however long the
        // opening took on a busy machine; a quit the close started would
        // end it first.
        QTimer::singleShot(100, preferences, [&] {
            preferences->close();
            QTimer::singleShot(500, [] { QApplication::exit(7); });
        });
    });
    QTimer::singleShot(60000, [] { QApplication::exit(3); });
    EXPECT_EQ(QApplication::exec(), 7) << "the event loop ran until the test ended it";
    ASSERT_NE(preferences, nullptr);
    EXPECT_FALSE(preferences->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(f.controller->isTerminating());
    // The handler is shared by the whole program, so its window is let go here and not left for
    // later tests.
    handler.releaseWindow();
}

using CommandPane = RecordingPaneCommands<OrganizerSyncTableView>;

// The menus bring their items up to date when they are about to show. The test emits that signal
// itself, which avoids opening a popup, and must do so again after each change to the pane.
TEST_F(MainWindowTest, FileAndEditMenusServeTheOrganizerPaneOnShow)
{
    using panecommands::Command;
    auto* file = window->findChild<QMenu*>(QStringLiteral("fileMenu"));
    auto* edit = window->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_TRUE(file && edit);
    QAction* import = action(QStringLiteral("importAction"));
    QAction* copy = action(QStringLiteral("copyAction"));
    ASSERT_TRUE(import && copy && action(QStringLiteral("exportAction")) && action(QStringLiteral("selectAllAction")));
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(copy->isEnabled()) << "no pane on show";

    auto* pane = new CommandPane;
    // The pane is given to paneView, where the menus look for the one on show; the parent also
    // takes over deleting it.
    pane->setParent(window->findChild<QWidget*>(QStringLiteral("paneView")));
    // Export is left out on purpose: the pane is visible but does not serve it, so its item must
    // stay disabled while Import and Copy come on.
    pane->served = {Command::Copy, Command::Import};
    pane->show();
    Q_EMIT file->aboutToShow();
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(import->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("exportAction"))->isEnabled());
    EXPECT_TRUE(copy->isEnabled());
    import->trigger();
    copy->trigger();
    EXPECT_EQ(pane->ran, (QList<Command>{Command::Import, Command::Copy}));

    // A hidden pane is not on show.
    pane->hide();
    Q_EMIT edit->aboutToShow();
    EXPECT_FALSE(copy->isEnabled());
    // Triggering a disabled action does nothing in Qt, so the pane's record stays at the two
    // commands run before.
    copy->trigger();
    EXPECT_EQ(pane->ran.size(), 2);
}

TEST_F(MainWindowTest, TheWindowMenuListsTheOpenWindowsAndRaisesTheOneChosen)
{
    // A phone's window with the shared menus, as the device window builds it.
    QWidget phone;
    // Qt reads [*] as the place of the modified mark and does not show it, and the menu's entry
    // has to leave it out as well.
    phone.setWindowTitle(QStringLiteral("Anna's KU990[*]"));
    QMenuBar phoneBar(&phone);
    mainwindow::addShellMenus(phoneBar);
    // A dialog belonging to the phone window, shown so that the list has something to leave out.
    // The bar and the sheet are declared after their parent, so they are destroyed first and the
    // parent does not delete them a second time.
    QDialog sheet(&phone);
    sheet.setWindowTitle(QStringLiteral("A sheet"));
    phone.show();
    sheet.show();
    settle();
    QApplication::setActiveWindow(&phone);
    settle();
    ASSERT_EQ(QApplication::activeWindow(), &phone);

    // Refreshes the menu and returns its window entries, with "* " before the checked one. Being
    // checkable is what sets these entries apart from the menu's other items.
    auto listed = [](QMenu* menu) {
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* action : menu->actions()) {
            if (action->isCheckable())
                titles << (action->isChecked() ? QStringLiteral("* ") : QString()) + action->text();
        }
        return titles;
    };
    auto* mainMenu = window->findChild<QMenu*>(QStringLiteral("windowMenu"));
    auto* phoneMenu = phoneBar.findChild<QMenu*>(QStringLiteral("windowMenu"));
    ASSERT_TRUE(mainMenu && phoneMenu);
    const QStringList expected{QStringLiteral("Marvesto LG"), QStringLiteral("* Anna's KU990")};
    EXPECT_EQ(listed(mainMenu), expected) << "plain windows only, the main window first, the active one checked";
    EXPECT_EQ(listed(phoneMenu), expected);
    EXPECT_EQ(listed(phoneMenu), expected) << "opening the menu again lists each window once";

    // Choosing the main window from the phone window's menu brings it up.
    window->showMinimized();
    settle();
    Q_EMIT phoneMenu->aboutToShow();
    for (QAction* action : phoneMenu->actions()) {
        if (action->isCheckable() && action->text() == QStringLiteral("Marvesto LG"))
            action->trigger();
    }
    settle();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), window.get());
    // Only the mark moves with the activation; the main window stays first.
    EXPECT_EQ(listed(phoneMenu), (QStringList{QStringLiteral("* Marvesto LG"), QStringLiteral("Anna's KU990")}));

    // Hiding is enough: the widget still exists, so the list has to go by visibility.
    phone.hide();
    EXPECT_EQ(listed(mainMenu), QStringList{QStringLiteral("* Marvesto LG")}) << "a closed window leaves the list";
}
