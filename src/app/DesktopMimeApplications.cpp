/*
 * Finds the program the desktop prefers for a MIME type by reading the freedesktop.org list files
 * directly. applicationForMimeType builds the list paths in order of precedence, idsInSection
 * pulls the desktop ids out of each, and the ids go in turn through desktopFileForId and
 * commandOfDesktopEntry until one leads to an executable. Nothing is kept between calls, so the
 * files and the environment are read again each time. A failed step comes back as an empty value,
 * which makes the caller try the next candidate.
 */
#include "app/DesktopMimeApplications.h"

#include "platform/FileIO.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace desktopmime {

namespace {

// Splits a colon-separated variable into folders, keeping its order because earlier folders take
// precedence. Relative and empty parts are dropped: "/usr/share/::share" gives only "/usr/share".
QStringList searchFolders(const char* variable, const QString& fallback)
{
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable(variable, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    return folders;
}

// The user's data folder comes first, so a desktop entry there hides a system one with the same
// id.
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
    // A file that can't be read gives no lines, so callers treat it like one without the key they
    // look for.
    return bytes ? QString::fromUtf8(*bytes).split(QLatin1Char('\n')) : QStringList();
}

// The desktop ids listed for the type in one section of a list file.
QStringList idsInSection(const QString& listPath, const QString& section, const QString& mimeType)
{
    bool inSection = false;
    // The equals sign belongs to the prefix so that "text/x" doesn't match a line for "text/xml".
    // The line "text/xml=a.desktop;b.desktop;" gives two ids, as the empty part after the last
    // semicolon is skipped.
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

// Passes over ids with no desktop file or no installed executable, so the leftover id of a removed
// program doesn't block the one after it.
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

// The words of an Exec value: double-quoted words keep their spaces (a
// backslash takes the next character as it is), field codes ("%f", "%U" and
// the like) are left out and "%%" is a percent sign. Nothing for an unclosed
// quote.
QStringList execWords(const QString& exec)
{
    // Traced on "/opt/My App/run" --open %f 50%%: the quoted part becomes one word with its space,
    // "%f" starts a word that stays empty and is dropped, and the last part becomes "50%", so
    // three words come back.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec.at(++i);
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            // A quote starts or continues a word but doesn't end it, so a"b c"d is the single word
            // ab cd.
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // A word that held only field codes is left out.
            if (inWord && !word.isEmpty())
                words.append(word);
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            // Moving the index here consumes the character after the percent sign, so a field
            // code's letter doesn't reach the word. A percent sign that ends the text misses this
            // branch and is kept.
            if (exec.at(++i) == QLatin1Char('%'))
                word += c;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return {};
    if (inWord && !word.isEmpty())
        words.append(word);
    return words;
}

} // namespace

QString desktopFileForId(const QString& id)
{
    // An id with a slash could name a path outside the "applications" folder.
    if (id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString& folder : dataFolders()) {
        const QString path = folder + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString desktopEntryValue(const QString& desktopFilePath, const QString& key)
{
    bool inEntry = false;
    // With the equals sign in the prefix, a translated key such as "Name[de]" isn't taken for
    // "Name".
    const QString prefix = key + QLatin1Char('=');
    for (const QString& raw : configLines(desktopFilePath)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches matching off again, so an Exec line of a desktop
            // action isn't mistaken for the entry's own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

QStringList commandOfDesktopEntry(const QString& desktopFilePath)
{
    const QStringList words = execWords(desktopEntryValue(desktopFilePath, QStringLiteral("Exec")));
    if (words.isEmpty() || words.first().isEmpty())
        return {};
    const QString& program = words.first();
    QString executable;
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        if (info.isFile() && info.isExecutable())
            executable = info.absoluteFilePath();
    } else {
        executable = QStandardPaths::findExecutable(program);
    }
    if (executable.isEmpty())
        return {};
    // The resolved path replaces the first word: "viewer --new %U" can become "/usr/bin/viewer"
    // and "--new".
    return QStringList{executable} + words.mid(1);
}

QString executableOfDesktopEntry(const QString& desktopFilePath)
{
    // value(0) gives an empty string for an empty command, where first() must not be called.
    return commandOfDesktopEntry(desktopFilePath).value(0);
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
    // A list whose programs are all missing doesn't end the search; the next list gets its turn.
    for (const QString& list : lists) {
        const QString found = executableOfFirst(idsInSection(list, QStringLiteral("Default Applications"), mimeType));
        if (!found.isEmpty())
            return found;
    }
    // The caches name programs that take the type without stating a preference, so they are read
    // only after the lists have given nothing.
    for (const QString& folder : dataFolders()) {
        const QString found = executableOfFirst(idsInSection(folder + QStringLiteral("/applications/mimeinfo.cache"),
                                                             QStringLiteral("MIME Cache"), mimeType));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace desktopmime
