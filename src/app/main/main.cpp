#include "app/AppController.h"
#include "app/AppKeys.h"
#include "app/BluetoothSetup.h"
#include "app/DZDocumentController.h"
#include "app/DeviceWindowShell.h"
#include "app/DocumentServices.h"
#include "app/GuiGapWatch.h"
#include "app/MainWindow.h"
#include "app/OrganizerHostImpl.h"
#include "app/PreferenceHandler.h"
#include "app/ProgramAppLauncher.h"
#include "app/ProgramDeviceMakers.h"
#include "app/ProgramModelQuery.h"
#include "app/SimulatedUsb.h"
#include "app/SingleInstance.h"
#include "app/TarnexController.h"
#include "app/TarnexProgramServices.h"
#include "app/TarnexWindow.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "lumwick/DeviceSelectionController.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "platform/gui/ApplicationActivity.h"
#include "platform/gui/SheetFit.h"
#include "sync/GeneralSyncInfo.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

namespace {

constexpr int kGraphiteAppearance = 6;
constexpr const char* kDisplayName = "Marvesto LG";

void setGraphite()
{
    platform::UserDefaults::standard().setObject(QLatin1String(appkeys::kAppearanceVariant), kGraphiteAppearance);
}

void preInitStuff()
{
    platform::UserDefaults::standard().setObject(QLatin1String(appkeys::kCheckUpdatesAtStart), true);
}

} // namespace

int main(int argc, char** argv)
{
    setGraphite();
    preInitStuff();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(platform::bundle::applicationName());
    QCoreApplication::setApplicationVersion(platform::bundle::applicationVersion());
    QGuiApplication::setApplicationDisplayName(QLatin1String(kDisplayName));
    QGuiApplication::setDesktopFileName(platform::bundle::mainBundleIdentifier());
    // A second start hands over to the running program (the sync hub's store
    // and the phones' archives have one owner).
    SingleInstance instance;
    if (!instance.claim()) {
        if (instance.activateRunning()) {
            std::fprintf(stderr, "%s already runs; its window was brought forward.\n", kDisplayName);
        } else {
            std::fprintf(stderr, "%s already runs.\n", kDisplayName);
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::information(nullptr, QLatin1String(kDisplayName),
                                         QStringLiteral("%1 is already running.").arg(QLatin1String(kDisplayName)));
        }
        return 0;
    }
    registerWidgetClasses();
    platform::gui::installApplicationActivityNotifications();
    ProgramAppLauncher launcher;
    AppLauncher::setShared(&launcher);
    simulatedusb::installFromEnvironment();
    platform::gui::installSheetFit();
    programmakers::install();
    organizerhost::install();
    devicewindowshell::install();

    // The device database's key derivation is a one-time cost: paid before
    // the first window shows, not in the middle of a phone's connect.
    (void)qvDeviceDB::sharedDeviceDB();
    const std::unique_ptr<GuiGapWatch> gapWatch = GuiGapWatch::fromEnvironment();
    AppController controller;
    DZDocumentController documents(&controller);
    controller.setServices(std::make_unique<DocumentServices>(documents));
    documents.setHistoryOpener([&controller](const QVariantMap& entry, DeviceWindowController* window,
                                             const QString& stateInfo, const QString& folder) {
        controller.connectWithHistoryDevice(entry, window, stateInfo, folder);
    });
    controller.awakeFromNib();
    PreferenceHandler::sharedPreferenceHandler().awakeFromNib();
    controller.updateDockIcon();
    TarnexWindow* window = mainwindow::create(controller);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
    auto tarnex = std::make_unique<TarnexController>(window, DeviceList::sharedDeviceList());
    tarnex->setServices(std::make_unique<TarnexProgramServices>(DeviceList::sharedDeviceList()));
    tarnex->awakeFromNib();
    ProgramModelQuery modelQuery;
    ModelQuery::setShared(&modelQuery);
    // The phone choice offers the desktop's Bluetooth settings where one is installed.
    if (bluetoothsetup::isInstalled())
        DeviceSelectionController::setBluetoothSettingsOpener([] { return bluetoothsetup::launch(); });
    // Archive folders named on the command line open as history windows.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        QString error;
        if (!documents.openDocument(QFileInfo(argument).absoluteFilePath(), &error))
            std::fprintf(stderr, "%s: %s\n", qPrintable(argument), qPrintable(error));
    }
    // Phones set to connect by themselves do so in a window of their own
    // (a window opened above connects them as it first shows).
    if (documents.documents().empty())
        controller.openWindowForAutoConnect();

    const int status = app.exec();
    // The phones store their data while the shared sync information and the
    // defaults are still there.
    documents.removeAllDocuments();
    ModelQuery::setShared(nullptr);
    tarnex.reset();
    if (GeneralSyncInfo::isGeneralSyncInfoAlloced()) {
        GeneralSyncInfo::sharedGeneralSyncInfo().announceQuit();
        GeneralSyncInfo::sharedGeneralSyncInfo().saveToDisk();
        GeneralSyncInfo::releaseSharedGeneralSyncInfo();
    }
    delete window;
    platform::UserDefaults::standard().synchronize();
    AppLauncher::setShared(nullptr);
    return status;
}
