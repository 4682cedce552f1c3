#pragma once

#include <QString>
#include <QStringList>

// The desktop's preferred program for a MIME type, as the freedesktop.org
// MIME-applications lists name it: the default of mimeapps.list (user's
// configuration first, then the system's, then the data folders' lists and
// defaults.list), else the first program of a mimeinfo.cache that takes the
// type. Only programs whose desktop entry names an installed executable count.
namespace desktopmime {

// The executable (absolute path) of the type's preferred program; empty when
// the desktop names none.
QString applicationForMimeType(const QString& mimeType);

// The file of a desktop id ("name.desktop") in the first data folder's
// "applications" that has one (the user's first); empty when none does.
QString desktopFileForId(const QString& id);

// The value of a key of the entry's "[Desktop Entry]" group; empty when the
// entry has none.
QString desktopEntryValue(const QString& desktopFilePath, const QString& key);

// The command of a desktop entry's Exec line: its executable (absolute path,
// looked up in PATH when not absolute) and its arguments, quotes removed and
// field codes left out; empty when the executable is not installed.
QStringList commandOfDesktopEntry(const QString& desktopFilePath);

// The executable of a desktop entry's Exec line (the first word of its
// command); empty when not installed.
QString executableOfDesktopEntry(const QString& desktopFilePath);

} // namespace desktopmime
