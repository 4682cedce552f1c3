#include "app/AppKeys.h"
#include "app/ProgramWindows.h"
#include "app/SingleInstance.h"
#include "app/TarnexWindow.h"
#include "platform/Bundle.h"
#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/PrivateFolders.h"
#include "platform/UserDefaults.h"
#include "widgets/ScrollBarStyle.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr int kGraphiteAppearance = 6;
constexpr const char* kDisplayName = "Marvesto LG";

void setGraphite()
{
    platform::UserDefaults::standard().setObject(QLatin1String(appkeys::kAppearanceVariant), kGraphiteAppearance);
}

// The phone's and the desktop's records are read on worker threads beside
// the GUI thread, tens of megabytes at a time. The allocator's defaults grow
// and shrink its heaps 128 KB at a time and give blocks over 128 KB their
// own mappings; each of those steps takes the process's memory-map lock for
// writing, which stops every other thread's page faults until it is done,
// and on a busy computer a thread holding or queued for it can wait a whole
// time slice: the window then froze for tens of milliseconds at a time
// while a worker read. Heaps grow by 16 MB (address space, not memory, until
// used), keep up to 64 MB free at their top, and blocks up to 32 MB come
// from them.
void tuneAllocatorForWorkers()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

// Every conversion of a time to local time asks the C library for the time
// zone, which without TZ set looks at /etc/localtime on disk again each
// time: four fifths of a conversion's time, and a list of a thousand dated
// rows makes a thousand of them on the GUI thread. Named as the default, the
// zone is read once (Qt takes this value as the system's zone).
void readTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

// Qt's X11 back end hands what it painted to the X server in an image the
// two share, and before it paints again where the server may not have read
// yet it waits for a round trip to the server. A busy bar repaints its spot
// many times a second, so the window's thread waited for the server at
// nearly every frame of it: on a busy computer, where the server (and the
// thread that reads its answers) waits for a processor too, one such wait
// held the window 70 ms and more while a phone's window opened. Sent through
// the connection instead, a frame goes out without waiting for an answer.
// A value the user set stays.
void paintWithoutSharedImages()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

void preInitStuff()
{
    platform::UserDefaults::standard().setObject(QLatin1String(appkeys::kCheckUpdatesAtStart), true);
}

} // namespace

int main(int argc, char** argv)
{
    tuneAllocatorForWorkers();
    readTimeZoneOnce();
    paintWithoutSharedImages();
    setGraphite();
    preInitStuff();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(platform::bundle::applicationName());
    QCoreApplication::setApplicationVersion(platform::bundle::applicationVersion());
    QGuiApplication::setApplicationDisplayName(QLatin1String(kDisplayName));
    QGuiApplication::setDesktopFileName(platform::bundle::mainBundleIdentifier());
    // The user's data, logs, caches and settings are theirs alone, in folders
    // an earlier version made open to others too.
    platform::tightenProgramDirectories();
    ScrollBarStyle::install();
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
    // A sync store's commit is flushed to disk right away, off the GUI
    // thread: what the phone's archive and the desktop store write after it
    // then seldom wait for it.
    platform::flushMarkedFilesInBackground(true);
    // The settings' files and the shared sync information are written on a
    // thread of their own too, so a busy disk never holds the window; what is
    // left is written before the program ends (after the windows, which save
    // theirs as they go).
    struct BackgroundWrites {
        BackgroundWrites() { platform::FileWriteQueue::setShared(true); }
        ~BackgroundWrites() { platform::FileWriteQueue::setShared(false); }
    } backgroundWrites;
    ProgramWindows program;
    // The main window is built once the event loop runs; a request that
    // comes before has it show as it would anyway.
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [&program] {
        TarnexWindow* window = program.mainWindow();
        if (!window)
            return;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
    return app.exec();
}
