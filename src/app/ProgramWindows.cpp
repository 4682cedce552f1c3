#include "app/ProgramWindows.h"

#include "app/AppController.h"
#include "app/BluetoothSetup.h"
#include "app/DZDocumentController.h"
#include "app/DeviceWindowShell.h"
#include "app/DocumentServices.h"
#include "app/GuiGapWatch.h"
#include "app/MainWindow.h"
#include "app/OrganizerHostImpl.h"
#include "app/PreferenceHandler.h"
#include "app/ProgramWarmUp.h"
#include "app/ProgramAppLauncher.h"
#include "app/ProgramDeviceMakers.h"
#include "app/ProgramModelQuery.h"
#include "app/SimulatedUsb.h"
#include "app/TarnexController.h"
#include "app/TarnexProgramServices.h"
#include "app/TarnexWindow.h"

#include "desktopstore/DesktopStore.h"
#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "lumwick/DeviceSelectionController.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerTask.h"
#include "platform/gui/ApplicationActivity.h"
#include "platform/gui/SheetFit.h"
#include "platform/gui/WindowAhead.h"
#include "sync/GeneralSyncInfo.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStyle>
#include <QWidget>

#include <cstdio>

ProgramWindows::ProgramWindows()
{
    registerWidgetClasses();
    platform::gui::installApplicationActivityNotifications();
    launcher_ = std::make_unique<ProgramAppLauncher>();
    AppLauncher::setShared(launcher_.get());
    simulatedusb::installFromEnvironment();
    platform::gui::installSheetFit();
    programmakers::install();
    organizerhost::install();
    devicewindowshell::install();

    // The one-time library costs run on a worker meanwhile; the windows are
    // built after them, in turns of the event loop short enough that the
    // GUI thread never stalls long.
    turn_.setSingleShot(true);
    QObject::connect(&turn_, &QTimer::timeout, &turn_, [this] { (this->*nextStep_)(); });
    warmUp_ = platform::WorkerTask::start([inputs = programwarmup::gather()] { programwarmup::run(inputs); },
                                          [this] { buildControllers(); });
    desktopStateAhead_ = platform::WorkerTask::start(
        [state = desktopState_, root = desktopstore::DesktopStore::defaultRootPath()] {
            *state = desktopstore::DesktopStore::readStateAhead(root);
        },
        {});
    // The device database's key derivation is a one-time cost: paid before
    // the first window shows, not in the middle of a phone's connect.
    (void)qvDeviceDB::sharedDeviceDB();
    gapWatch_ = GuiGapWatch::fromEnvironment();
}

// A timer rather than a queued call: queued calls run one after the other
// in the same pass of the event loop, a timer lets the window's events and
// the other timers come first.
void ProgramWindows::nextTurn(void (ProgramWindows::*step)())
{
    nextStep_ = step;
    turn_.start(0);
}

void ProgramWindows::buildControllers()
{
    controller_ = std::make_unique<AppController>();
    documents_ = std::make_unique<DZDocumentController>(controller_.get());
    controller_->setServices(std::make_unique<DocumentServices>(*documents_));
    AppController* controller = controller_.get();
    documents_->setHistoryOpener([controller](const QVariantMap& entry, DeviceWindowController* window,
                                              const QString& stateInfo, const QString& folder) {
        controller->connectWithHistoryDevice(entry, window, stateInfo, folder);
    });
    controller_->awakeFromNib();
    PreferenceHandler::sharedPreferenceHandler().awakeFromNib();
    controller_->updateDockIcon();
    nextTurn(&ProgramWindows::buildMainWindow);
}

void ProgramWindows::buildMainWindow()
{
    window_ = mainwindow::create(*controller_);
    nextTurn(&ProgramWindows::buildPanes);
}

void ProgramWindows::buildPanes()
{
    tarnex_ = std::make_unique<TarnexController>(window_, DeviceList::sharedDeviceList());
    auto services = std::make_unique<TarnexProgramServices>(DeviceList::sharedDeviceList());
    services->setDesktopStateAhead([this] {
        platform::WorkerTask::finishHeld(desktopStateAhead_);
        return std::move(*desktopState_);
    });
    tarnex_->setServices(std::move(services));
    tarnex_->awakeFromNib(false);
    nextTurn(&ProgramWindows::prepareMainWindow);
}

void ProgramWindows::prepareMainWindow()
{
    platform::gui::makeReadyToShow(*window_);
    nextTurn(&ProgramWindows::paintMainWindowAhead);
}

void ProgramWindows::paintMainWindowAhead()
{
    platform::gui::paintAhead(*window_);
    nextTurn(&ProgramWindows::showMainWindow);
}

void ProgramWindows::showMainWindow()
{
    tarnex_->startFadeInOfWindow();
    nextTurn(&ProgramWindows::openStartDocuments);
}

void ProgramWindows::openStartDocuments()
{
    modelQuery_ = std::make_unique<ProgramModelQuery>();
    ModelQuery::setShared(modelQuery_.get());
    // The phone choice offers the desktop's Bluetooth settings where one is installed.
    if (bluetoothsetup::isInstalled())
        DeviceSelectionController::setBluetoothSettingsOpener([] { return bluetoothsetup::launch(); });
    // Archive folders named on the command line open as history windows.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        QString error;
        if (!documents_->openDocument(QFileInfo(argument).absoluteFilePath(), &error))
            std::fprintf(stderr, "%s: %s\n", qPrintable(argument), qPrintable(error));
    }
    // Phones set to connect by themselves do so in a window of their own
    // (a window opened above connects them as it first shows).
    if (documents_->documents().empty())
        controller_->openWindowForAutoConnect();
    built_ = true;
    // Made meanwhile, for the first phone window the user opens.
    phoneWindowPictures_ = platform::WorkerTask::start([] { programwarmup::makePhoneWindowPictures(); }, {});
    nextTurn(&ProgramWindows::makeStandardIcons);
}

void ProgramWindows::makeStandardIcons()
{
    // The style's icons that a phone's opening first asks for (the search
    // fields' clear button), made now on a turn of their own: the first
    // costs the style a good part of 20 ms, which the opening would add to
    // its own turns. The style keeps them.
    if (QStyle* style = QApplication::style())
        (void)style->standardIcon(QStyle::SP_LineEditClearButton);
}

ProgramWindows::~ProgramWindows()
{
    // A build still waiting for its next turn goes no further.
    warmUp_.reset();
    phoneWindowPictures_.reset();
    desktopStateAhead_.reset();
    // The user has quit: the windows go at once. What follows (the phones'
    // last exchanges, the stores' final writes) runs behind them, and the
    // gap watch, which stands for what the user sees, ends with them.
    AppController::hideAllWindows();
    gapWatch_.reset();
    // The phones store their data while the shared sync information and the
    // defaults are still there.
    if (documents_)
        documents_->removeAllDocuments();
    ModelQuery::setShared(nullptr);
    tarnex_.reset();
    if (GeneralSyncInfo::isGeneralSyncInfoAlloced()) {
        GeneralSyncInfo::sharedGeneralSyncInfo().announceQuit();
        GeneralSyncInfo::sharedGeneralSyncInfo().saveToDisk();
        GeneralSyncInfo::releaseSharedGeneralSyncInfo();
    }
    delete window_;
    window_ = nullptr;
    platform::UserDefaults::standard().synchronize();
    modelQuery_.reset();
    documents_.reset();
    controller_.reset();
    AppLauncher::setShared(nullptr);
}

