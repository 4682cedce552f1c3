/*
 * Finds a user folder by trying sources in order and taking the first that gives an absolute path:
 * the environment variable, the line in user-dirs.dirs, then a fixed name under home. Home and
 * Documents skip this search and come straight from the platform paths. Nothing is cached, so each
 * call looks again.
 */
#include "app/UserFolders.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>

namespace userfolders {

namespace {

struct Place {
    const char* variable;
    const char* fallback;
};

Place placeOf(Folder folder)
{
    switch (folder) {
    case Folder::Movies:
        return {"XDG_VIDEOS_DIR", "Videos"};
    case Folder::Pictures:
        return {"XDG_PICTURES_DIR", "Pictures"};
    case Folder::Music:
        return {"XDG_MUSIC_DIR", "Music"};
    case Folder::Documents:
        return {"XDG_DOCUMENTS_DIR", "Documents"};
    case Folder::Desktop:
        return {"XDG_DESKTOP_DIR", "Desktop"};
    case Folder::Home:
        break;
    }
    // A null variable marks Home, which path() answers with the home directory itself.
    return {nullptr, nullptr};
}

// The variable's line of user-dirs.dirs, which reads like
//   XDG_PICTURES_DIR="$HOME/Pictures"
QString fromUserDirs(const QString& variable)
{
    QFile file(platform::paths::configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The equals sign is part of the prefix, so a longer variable name that starts the same
    // doesn't match; nor does a line commented out with #.
    const QString prefix = variable + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(prefix))
            continue;
        QString value = line.mid(prefix.size());
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // "$HOME" is five characters, so "$HOME/Pictures" keeps "/Pictures" after the home
        // directory.
        if (value.startsWith(QLatin1String("$HOME")))
            value = platform::paths::homeDirectory() + value.mid(5);
        // The first matching line decides. A relative value gives an empty string, which sends
        // path() on to the fallback name.
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
    }
    return {};
}

} // namespace

QString path(Folder folder)
{
    const QString home = platform::paths::homeDirectory();
    const Place place = placeOf(folder);
    if (!place.variable)
        return home;
    if (folder == Folder::Documents)
        return platform::paths::documentsDirectory();
    const QString variable = QLatin1String(place.variable);
    const QString fromEnvironment = qEnvironmentVariable(place.variable);
    // An unset variable reads as empty, which is not absolute, so it is passed over just like a
    // relative value.
    if (QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    const QString fromFile = fromUserDirs(variable);
    if (!fromFile.isEmpty())
        return fromFile;
    return home + QLatin1Char('/') + QLatin1String(place.fallback);
}

} // namespace userfolders
