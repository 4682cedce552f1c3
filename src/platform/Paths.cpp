/*
 * Resolves the XDG base folders from the environment and translates home-Library paths into them.
 * Nothing is cached: the variables are read again on each call, so a changed HOME or XDG variable
 * takes effect at the next one. mapHomePath() expands the tilde, cleans the path and tries the
 * Library prefixes in turn, while isPrivatePath() tests a path against program folders built from
 * the same roots. The path work is on text alone: no folder is created and no symbolic link
 * resolved.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace platform::paths {

namespace {

// An XDG variable counts only when it holds an absolute path (the XDG base
// directory rule: relative values are ignored). Empty when it does not count.
QString absolutePathVariable(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return {};
}

QString xdgVariable(const char* name, const QString& fallbackUnderHome)
{
    const QString value = absolutePathVariable(name);
    if (!value.isEmpty())
        return value;
    // With HOME=/home/u and ".config" this gives /home/u/.config; an ignored relative value ends
    // up here just like an unset variable.
    return QDir::cleanPath(homeDirectory() + QLatin1Char('/') + fallbackUnderHome);
}

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, which reads like
//   XDG_DOCUMENTS_DIR="$HOME/Documents"
QString documentsFromUserDirs()
{
    // Found through configHome(), so a changed XDG_CONFIG_HOME moves this lookup too.
    QFile file(configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("XDG_DOCUMENTS_DIR=")))
            continue;
        QString value = line.mid(int(qstrlen("XDG_DOCUMENTS_DIR=")));
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Only the five characters of "$HOME" are replaced: "$HOME/Documents" becomes /home/u plus
        // "/Documents". No other variable is expanded.
        if (value.startsWith(QLatin1String("$HOME")))
            value = homeDirectory() + value.mid(5);
        if (QDir::isAbsolutePath(value))
            return QDir::cleanPath(value);
        // The first matching line decides; when its value is not absolute, later lines are not
        // tried and the caller falls back to ~/Documents.
        return {};
    }
    return {};
}

// When path is prefix itself or lies below it, *rest gets the part after
// "prefix/" (empty for prefix itself).
bool under(const QString& path, const QString& prefix, QString* rest)
{
    if (path == prefix) {
        rest->clear();
        return true;
    }
    // The character after the prefix must be a slash, or /home/u/Library/LogsOld would count as
    // lying below /home/u/Library/Logs.
    if (path.size() > prefix.size() && path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/')) {
        *rest = path.mid(prefix.size() + 1);
        return true;
    }
    return false;
}

QString join(const QString& root, const QString& rest)
{
    // An empty rest means the root itself, returned without a trailing slash.
    return rest.isEmpty() ? root : root + QLatin1Char('/') + rest;
}

} // namespace

QString homeDirectory()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return QDir::homePath();
}

QString dataHome()
{
    return xdgVariable("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString configHome()
{
    return xdgVariable("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString stateHome()
{
    return xdgVariable("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString cacheHome()
{
    return xdgVariable("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString documentsDirectory()
{
    const QString value = absolutePathVariable("XDG_DOCUMENTS_DIR");
    if (!value.isEmpty())
        return value;
    const QString fromFile = documentsFromUserDirs();
    if (!fromFile.isEmpty())
        return fromFile;
    return homeDirectory() + QStringLiteral("/Documents");
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return homeDirectory();
    // mid(1) keeps the slash, so "~/a" becomes /home/u/a. A form such as "~name" is not expanded.
    if (path.startsWith(QLatin1String("~/")))
        return homeDirectory() + path.mid(1);
    return path;
}

QString mapHomePath(const QString& path)
{
    const QString expanded = expandTilde(path);
    // Relative paths, "~name" among them, leave here before any cleaning or mapping.
    if (!QDir::isAbsolutePath(expanded))
        return expanded;
    const QString clean = QDir::cleanPath(expanded);
    const QString home = homeDirectory();
    const QString library = home + QStringLiteral("/Library");
    QString rest;

    if (under(clean, library + QStringLiteral("/Application Support"), &rest))
        return join(dataHome(), rest);
    if (under(clean, library + QStringLiteral("/Logs"), &rest)) {
        // ~/Library/Logs/<app>/<rest> -> stateHome()/<app>/Logs/<rest>
        if (rest.isEmpty())
            return stateHome();
        // For "App/a/b" the slash is at 3, giving app "App" and below "a/b"; for "App" alone it is
        // -1, below stays empty and the result ends in /App/Logs.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        const QString app = slash < 0 ? rest : rest.left(slash);
        const QString below = slash < 0 ? QString() : rest.mid(slash + 1);
        return join(stateHome() + QLatin1Char('/') + app + QStringLiteral("/Logs"), below);
    }
    if (under(clean, library + QStringLiteral("/Preferences"), &rest))
        return join(configHome(), rest);
    if (under(clean, library + QStringLiteral("/Caches"), &rest))
        return join(cacheHome(), rest);
    if (under(clean, home + QStringLiteral("/Documents"), &rest))
        return join(documentsDirectory(), rest);
    // Other places in the home folder stay where they are, and so does
    // anything outside it.
    if (path.startsWith(QLatin1Char('~')))
        return clean;
    // Returns the caller's own spelling, not the cleaned one: "/tmp//a" stays "/tmp//a".
    return path;
}

QString applicationSupportDirectory()
{
    return dataHome() + QLatin1Char('/') + QLatin1String(kApplicationName);
}

QString applicationLogsDirectory()
{
    return stateHome() + QLatin1Char('/') + QLatin1String(kApplicationName) + QStringLiteral("/Logs");
}

QStringList programDirectories()
{
    const QString name = QLatin1Char('/') + QLatin1String(kApplicationName);
    return {dataHome() + name, stateHome() + name, cacheHome() + name, configHome() + name};
}

QString defaultDesktopStoreDirectory()
{
    return applicationSupportDirectory() + QStringLiteral("/desktop");
}

bool isPrivatePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A relative path is taken from the process's current folder, and "." and ".." are folded so
    // that the prefix tests compare plain paths.
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString rest;
    // Must come before the loop: the store lies below the program's data folder, which would
    // otherwise claim it as private.
    if (under(clean, defaultDesktopStoreDirectory(), &rest))
        return false;
    for (const QString& folder : programDirectories()) {
        if (under(clean, folder, &rest))
            return true;
    }
    return false;
}

} // namespace platform::paths
