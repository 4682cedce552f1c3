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

// The executable of a desktop entry's Exec line: its first word, quotes
// removed, looked up in PATH when not absolute; empty when not installed.
QString executableOfDesktopEntry(const QString& desktopFilePath);

} // namespace desktopmime
