#include "app/DesktopMimeApplications.h"

#include "platform/FileIO.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace desktopmime {

namespace {

QStringList searchFolders(const char* variable, const QString& fallback)
{
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable(variable, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    return folders;
}

QStringList dataFolders()
{
    return QStringList{platform::paths::dataHome()}
    + searchFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// The lines of a small configuration file: regular files only, so a FIFO
// or device put in its place is skipped without waiting on it.
QStringList configLines(const QString& path)
{
    constexpr qint64 kMaxConfigFileSize = 1024 * 1024;
    const std::optional<QByteArray> bytes = platform::readRegularFile(path, kMaxConfigFileSize,
                                                                      platform::Symlinks::Follow);
    return bytes ? QString::fromUtf8(*bytes).split(QLatin1Char('\n')) : QStringList();
}

// The desktop ids listed for the type in one section of a list file.
QStringList idsInSection(const QString& listPath, const QString& section, const QString& mimeType)
{
    bool inSection = false;
    const QString prefix = mimeType + QLatin1Char('=');
    for (const QString& raw : configLines(listPath)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (inSection && line.startsWith(prefix))
            return line.mid(prefix.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

QString desktopFileForId(const QString& id)
{
    if (id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString& folder : dataFolders()) {
        const QString path = folder + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString executableOfFirst(const QStringList& ids)
{
    for (const QString& id : ids) {
        const QString desktopFile = desktopFileForId(id.trimmed());
        if (desktopFile.isEmpty())
            continue;
        const QString executable = executableOfDesktopEntry(desktopFile);
        if (!executable.isEmpty())
            return executable;
    }
    return {};
}

} // namespace

QString executableOfDesktopEntry(const QString& desktopFilePath)
{
    bool inEntry = false;
    for (const QString& raw : configLines(desktopFilePath)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec=")))
            continue;
        QString exec = line.mid(5).trimmed();
        QString program;
        if (exec.startsWith(QLatin1Char('"'))) {
            const int end = exec.indexOf(QLatin1Char('"'), 1);
            if (end < 0)
                return {};
            program = exec.mid(1, end - 1);
        } else {
            program = exec.section(QLatin1Char(' '), 0, 0);
        }
        if (program.isEmpty())
            return {};
        if (QDir::isAbsolutePath(program)) {
            const QFileInfo info(program);
            return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
        }
        return QStandardPaths::findExecutable(program);
    }
    return {};
}

QString applicationForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    QStringList lists{platform::paths::configHome() + QStringLiteral("/mimeapps.list")};
    for (const QString& folder : searchFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    for (const QString& folder : dataFolders())
        lists.append(folder + QStringLiteral("/applications/mimeapps.list"));
    for (const QString& folder : dataFolders())
        lists.append(folder + QStringLiteral("/applications/defaults.list"));
    for (const QString& list : lists) {
        const QString found = executableOfFirst(idsInSection(list, QStringLiteral("Default Applications"), mimeType));
        if (!found.isEmpty())
            return found;
    }
    for (const QString& folder : dataFolders()) {
        const QString found = executableOfFirst(idsInSection(folder + QStringLiteral("/applications/mimeinfo.cache"),
                                                             QStringLiteral("MIME Cache"), mimeType));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace desktopmime
