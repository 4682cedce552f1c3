#include "app/ProgramWarmUp.h"

#include "app/TarnexImages.h"
#include "devicewindow/AnimatedHistoryContainer.h"
#include "lumwick/DeviceExpert.h"
#include "platform/CodePages.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "syncengine/ISyncManager.h"
#include "widgets/AnimatingTabView.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPluginLoader>

#include <sys/resource.h>
#include <unistd.h>

namespace programwarmup {

namespace {

// The program's code read in ahead, at most: all of it, with room to spare.
constexpr std::size_t kProgramCodeBudget = std::size_t{256} << 20;

// The niceness of the thread that makes the phone window's pictures.
constexpr int kPicturesNice = 10;

// The pictures the main window draws as it first shows.
constexpr const char* kFirstPictures[] = {
    "NSApplicationIcon", tarnex::kLeftTitle, tarnex::kLeftTitleActive, tarnex::kMiddleTitle, tarnex::kRightTitle,
    tarnex::kColourLine, tarnex::kStatusBackground, "TarnexLogo", "missing_phone", "missing_phone_over",
    "sync_settings", "sync_settings_over", "show_phones", "show_phones_over", "add_phone", "add_phone_over",
    "SyncSuccess", "Contacts", "EventType", "Sync"};

} // namespace

Inputs gather()
{
    Inputs inputs;
    for (const QString& path : QCoreApplication::libraryPaths())
        for (const char* kind : {"/designer", "/imageformats", "/iconengines"})
            inputs.pluginFolders.append(path + QLatin1String(kind));
    return inputs;
}

void run(const Inputs& inputs)
{
    // The code the windows' build runs through, in memory before it starts.
    (void)platform::prefetchProgramCode(kProgramCodeBudget);
    // Without a session bus the first connection starts one (dbus-launch),
    // which takes a good part of a second.
    (void)QDBusConnection::sessionBus().isConnected();
    // The interface loader loads every plugin it finds as it is made, and
    // the first icon a style makes has the image reader load the image
    // formats' plugins; loaded here first, their load is a look-up. Nothing
    // is instantiated here: the plugin objects belong to the GUI thread.
    for (const QString& folder : inputs.pluginFolders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(name));
            (void)loader.load();
        }
    }
    (void)QFontDatabase::families();
    (void)QFontMetricsF(QFont()).height();
    for (const char* name : kFirstPictures)
        (void)tarnex::image(name);
    // The sync hub's store, which the first window asks for its sync state:
    // its open checks the whole file and, on a first start, makes it. The
    // windows that use it are built after this. One that does not open
    // (used by another process) is tried again when it is asked for.
    (void)platform::ISyncManager::sharedManager().isEnabled();
}

void makePhoneWindowPictures()
{
    // Behind the window's own thread, which shares the process's part of a
    // busy machine's processors while it draws, yet not so far behind that
    // a quit waits long for it.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPicturesNice);
    const QString program = QLatin1String(platform::gui::kProgramBundle);
    for (const char* name : {AnimatedHistoryContainer::kTunnelImage, AnimatingTabView::kShadingImage,
                             AnimatingTabView::kMaskImage})
        (void)platform::gui::image(program, QLatin1String(name));
    // The phone list's states, as a phone found is asked what it is.
    const QString lumwick = QLatin1String(platform::gui::kLumwickBundle);
    for (int kind : {DeviceExpert::kIconEmpty, DeviceExpert::kIconStop, DeviceExpert::kIconOk,
                     DeviceExpert::kIconAttention, DeviceExpert::kIconUSB, DeviceExpert::kIconUSBStorage}) {
        const QString name = DeviceExpert::statusIconName(kind);
        if (platform::gui::hasImage(lumwick, name))
            (void)platform::gui::image(lumwick, name);
    }
}

} // namespace programwarmup
