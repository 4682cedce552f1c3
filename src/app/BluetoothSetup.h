#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The desktop's Bluetooth settings, as the phone window's error panel offers
// them: the first installed of the known desktop entries (the GNOME settings'
// Bluetooth panel, the KDE settings' Bluetooth module, Blueman's manager),
// looked up in the "applications" folder of the user's and the system's data
// folders. An entry that is hidden or whose program is not installed does not
// count.
namespace bluetoothsetup {

// The desktop ids tried, in order.
QStringList desktopEntryIds();
// The file of the first installed entry; empty when none is.
QString desktopEntry();
bool isInstalled();

// Starts a program with its arguments, detached; false when it did not start.
using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
// Replaces the start (tests); an empty starter restores the real one.
void setStarter(Starter starter);

// Starts the installed entry's command; false when none is installed or it
// did not start.
bool launch();

} // namespace bluetoothsetup
