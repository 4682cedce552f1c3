/*
 * Opens the application's tool windows one by one and checks that a key press closes them, then
 * checks the manual's size and its close button. A table gives each window one function that opens
 * it and one that tells whether it is open, so a single loop can drive windows with quite
 * different owners. Each window is opened once per key, so closing it must leave a state from
 * which it can be opened again.
 */
#include "BuildPaths.h"
#include "AppTestSupport.h"

#include "app/CompatibleDevices.h"
#include "app/DeviceInspector.h"
#include "app/ManualDocument.h"
#include "app/PreferenceHandler.h"
#include "app/PreferenceWindow.h"
#include "organizer/sms/OrganizerAddressBookPanel.h"
#include "organizer/trash/TrashManagerHdlr.h"
#include "widgets/WidgetClasses.h"

#include "VirtualTime.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::runFor;

// A tool window: how it opens (answering its window) and whether it is open.
struct ToolWindow {
    const char* name;
    std::function<QWidget*()> open;
    std::function<bool()> isOpen;
};

// The inspector deletes itself when closed, and QPointer then turns null. The next open sees this
// and builds a new inspector instead of showing a deleted one.
QPointer<DeviceInspector> gInspector;

QList<ToolWindow> toolWindows()
{
    QList<ToolWindow> windows{
        {"inspector",
         [] {
             if (!gInspector) {
                 gInspector = new DeviceInspector;
                 gInspector->setAttribute(Qt::WA_DeleteOnClose);
             }
             gInspector->show();
             return static_cast<QWidget*>(gInspector.data());
         },
         [] { return gInspector && gInspector->isVisible(); }},
        {"supported devices", [] { return static_cast<QWidget*>(CompatibleDevices::showCompatibleDevices()); },
         [] {
             // The open function's result is not kept, so the window is looked for among the
             // top-level widgets. The visibility test matters because a closed widget stays in
             // that list until it is deleted.
             for (QWidget* widget : QApplication::topLevelWidgets())
                 if (qobject_cast<CompatibleDevices*>(widget) && widget->isVisible())
                     return true;
             return false;
         }},
        {"preferences",
         [] {
             PreferenceHandler::sharedPreferenceHandler().openPreferenceWindow();
             return static_cast<QWidget*>(PreferenceHandler::sharedPreferenceHandler().window());
         },
         [] {
             PreferenceWindow* window = PreferenceHandler::sharedPreferenceHandler().window();
             return window && window->isVisible();
         }},
        {"organizer trash",
         [] {
             TrashManagerHdlr::openTrashManagerHdlr();
             runFor(0.5);
             TrashManagerHdlr* trash = TrashManagerHdlr::sharedTrashManagerHdlr();
             // A null answer stops the test at its ASSERT_TRUE(window), before anything uses the
             // pointer.
             return trash ? trash->window() : nullptr;
         },
         [] { return TrashManagerHdlr::isTrashManagerHdlrOpen(); }},
        {"SMS address book",
         [] {
             OrganizerAddressBookPanel::openOrganizerAddressBookPanel(nullptr);
             runFor(0.5); // it fades in
             OrganizerAddressBookPanel* panel = OrganizerAddressBookPanel::shared();
             return panel ? panel->panel() : nullptr;
         },
         [] { return OrganizerAddressBookPanel::isOrganizerAddressBookPanelOpen(); }},
    };
    // Without the built manual the table has five windows and the loop makes ten passes; with it
    // there are six windows and twelve passes.
    if (QFileInfo::exists(marvesto_paths::manualFile()))
        windows.append({"manual",
                        [] {
                            ManualDocument::openManualDocument();
                            ManualDocument* manual = ManualDocument::sharedManualDocument();
                            return manual ? static_cast<QWidget*>(manual->window()) : nullptr;
                        },
                        [] {
                            // The shared document is gone once its window has closed, so it is
                            // fetched again at each question and tested for null before its window
                            // is.
                            ManualDocument* manual = ManualDocument::sharedManualDocument();
                            return manual && manual->window() && manual->window()->isVisible();
                        }});
    return windows;
}

} // namespace

TEST(ToolWindowClose, EveryToolWindowClosesOnCtrlWAndOnEscape)
{
    registerWidgetClasses();
    app_tests::ControllerFixture f;
    ManualDocument::setManualSearchPaths({});
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}, {"Escape", Qt::Key_Escape, Qt::NoModifier}};
    for (const ToolWindow& tool : toolWindows()) {
        for (const auto& key : keys) {
            // The same checks run for every pair, so the trace puts the pair into a failure
            // message, for example "organizer trash, Escape".
            SCOPED_TRACE(std::string(tool.name) + ", " + key.name);
            QWidget* window = tool.open();
            ASSERT_TRUE(window);
            QApplication::processEvents();
            ASSERT_TRUE(tool.isOpen());
            // Shortcuts with window context fire only in the active window.
            QApplication::setActiveWindow(window);
            // The key goes where a user's typing would go. With no focus widget in the window, the
            // window itself gets it.
            QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
            QTest::keyClick(focus, key.key, key.modifiers);
            runFor(0.5); // the trash fades out
            EXPECT_FALSE(tool.isOpen());
        }
    }
    // These shared objects outlive the loop. They are released here while the fixture f still
    // exists, since f goes only at the end of the scope.
    PreferenceHandler::sharedPreferenceHandler().releaseWindow();
    OrganizerAddressBookPanel::releaseShared();
}

TEST(ToolWindowClose, TheManualHasACloseControlAndFitsTheScreen)
{
    if (!QFileInfo::exists(marvesto_paths::manualFile()))
        GTEST_SKIP() << "the manual was not built (python3-reportlab missing)";
    ManualDocument::setManualSearchPaths({});
    ASSERT_TRUE(ManualDocument::openManualDocument());
    QWidget* window = ManualDocument::sharedManualDocument()->window();
    ASSERT_TRUE(window);
    // The available geometry leaves out areas such as task bars. In an area 1280 wide, a window of
    // width 1280 passes and one of 1281 fails; width() and height() do not count the window frame.
    const QSize screen = window->screen()->availableGeometry().size();
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    // The button is found by its object name at any depth in the window, so renaming it fails the
    // assertion below.
    auto* close = window->findChild<QToolButton*>(QStringLiteral("manualCloseButton"));
    ASSERT_TRUE(close);
    EXPECT_FALSE(close->accessibleName().isEmpty());
    QTest::mouseClick(close, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(ManualDocument::sharedManualDocument(), nullptr) << "the manual closed with its window";
}
