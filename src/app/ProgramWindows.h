#pragma once

#include "desktopstore/DesktopStore.h"

#include <QTimer>

#include <memory>

class AppController;
class DZDocumentController;
class GuiGapWatch;
class ProgramAppLauncher;
class ProgramModelQuery;
class TarnexController;
class TarnexWindow;
namespace platform {
class WorkerTask;
}

// The program's controllers and windows from the start to the quit, over an
// application object that is already there: the launcher, the simulated
// phone of MARVESTO_SIMULATED_USB, the device makers, the application and
// document controllers, the main window with its panes, the archive folders
// named on the command line and the phones set to connect by themselves.
// The windows are built once the event loop runs, in a few of its turns
// (mainWindow() is null until then). Going, it ends the phones' documents (their data stored) while the shared
// sync information and the defaults are still there, then stores those.
class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Whether the windows are built; controller(), documents() and tarnex()
    // are there once they are.
    bool isBuilt() const { return built_; }
    AppController& controller() const { return *controller_; }
    DZDocumentController& documents() const { return *documents_; }
    TarnexWindow* mainWindow() const { return window_; }
    TarnexController& tarnex() const { return *tarnex_; }

private:
    void nextTurn(void (ProgramWindows::*step)());
    void buildControllers();
    void buildMainWindow();
    void buildPanes();
    void prepareMainWindow();
    void paintMainWindowAhead();
    void showMainWindow();
    void openStartDocuments();
    void makeStandardIcons();

    // The build's next step waits for its turn; it goes with the build.
    QTimer turn_;
    void (ProgramWindows::*nextStep_)() = nullptr;
    bool built_ = false;
    std::shared_ptr<platform::WorkerTask> warmUp_;
    std::shared_ptr<platform::WorkerTask> phoneWindowPictures_;
    // The desktop store's state file, parsed meanwhile for the store the
    // main window starts once it has faded in.
    std::shared_ptr<platform::WorkerTask> desktopStateAhead_;
    std::shared_ptr<std::unique_ptr<desktopstore::DesktopStore::StateReadAhead>> desktopState_ =
        std::make_shared<std::unique_ptr<desktopstore::DesktopStore::StateReadAhead>>();
    std::unique_ptr<ProgramAppLauncher> launcher_;
    std::unique_ptr<GuiGapWatch> gapWatch_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<DZDocumentController> documents_;
    TarnexWindow* window_ = nullptr;
    std::unique_ptr<TarnexController> tarnex_;
    std::unique_ptr<ProgramModelQuery> modelQuery_;
};
