/*
 * Picks the first desktop entry from a fixed list that is both present and usable, and starts its
 * command detached. The choice is made afresh on each call, so a panel installed while the program
 * runs is found by the next launch.
 */
#include "app/BluetoothSetup.h"

#include "app/AppLog.h"
#include "app/DesktopMimeApplications.h"

#include <QProcess>

namespace bluetoothsetup {

namespace {

bool startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

Starter& starter()
{
    // Made on first use and returned by reference, so setStarter() changes what every later
    // launch() calls.
    static Starter current = startDetached;
    return current;
}

// Only the exact value "true" hides an entry; an entry without a command also fails, and the next
// id is tried.
bool isUsable(const QString& desktopFile)
{
    return desktopmime::desktopEntryValue(desktopFile, QStringLiteral("Hidden")) != QLatin1String("true")
        && !desktopmime::commandOfDesktopEntry(desktopFile).isEmpty();
}

} // namespace

QStringList desktopEntryIds()
{
    return {QStringLiteral("gnome-bluetooth-panel.desktop"), QStringLiteral("kcm_bluetooth.desktop"),
            QStringLiteral("blueman-manager.desktop")};
}

QString desktopEntry()
{
    for (const QString& id : desktopEntryIds()) {
        const QString file = desktopmime::desktopFileForId(id);
        if (!file.isEmpty() && isUsable(file))
            return file;
    }
    return {};
}

bool isInstalled()
{
    return !desktopEntry().isEmpty();
}

void setStarter(Starter replacement)
{
    starter() = replacement ? std::move(replacement) : Starter(startDetached);
}

bool launch()
{
    const QString file = desktopEntry();
    if (file.isEmpty()) {
        qCWarning(lcApp) << "No Bluetooth settings of the desktop are installed";
        return false;
    }
    // first() needs a non-empty list; isUsable() has already turned down entries whose command is
    // empty.
    const QStringList command = desktopmime::commandOfDesktopEntry(file);
    if (!starter()(command.first(), command.mid(1))) {
        qCWarning(lcApp) << "The Bluetooth settings did not start:" << command;
        return false;
    }
    qCInfo(lcApp) << "Started the Bluetooth settings:" << command;
    return true;
}

} // namespace bluetoothsetup
