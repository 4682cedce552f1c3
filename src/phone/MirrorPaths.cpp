/*
 * Tests phone paths and builds local paths from them below a given folder. localPathBelow() does
 * not rely on the two tests but checks each name after its rewrite, because taking out ':' can
 * turn ".:." into "..". Its last step compares the finished path with the folder once more.
 */
#include "phone/MirrorPaths.h"

#include "foundation/NamedLog.h"

#include <QDir>
#include <QStringList>

namespace mirrorpaths {

bool isSafePhonePath(const QString& path)
{
    if (path.contains(QChar(0)))
        return false;
    const QStringList components = path.split(QLatin1Char('/'));
    // Whole components are compared, so "a..b" passes. The empty ones from "//" pass too.
    for (const QString& component : components) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isSafeRelative(const QString& path)
{
    return isSafePhonePath(path) && (path.isEmpty() || path.startsWith(QLatin1Char('/')));
}

QString mirrorName(const QString& name)
{
    QString rewritten = name;
    return rewritten.remove(QLatin1Char(':'));
}

QString localPathBelow(const QString& folder, const QString& phonePath, Names names)
{
    const auto refused = [&](const char* why) {
        // A NUL is made visible as "\0" in the log line.
        QVLOG(qvlog::kXT, QStringLiteral("Phone path %1 refused below %2: %3")
                              .arg(QString(phonePath).replace(QChar(0), QLatin1String("\\0")), folder,
                                   QLatin1String(why)));
        return QString();
    };
    if (folder.isEmpty())
        return refused("no folder");
    if (phonePath.contains(QChar(0)))
        return refused("a NUL in a name");
    QStringList written;
    const QStringList given = phonePath.split(QLatin1Char('/'));
    for (const QString& name : given) {
        // The check is made on the name as it is written, after every rewrite.
        const QString local = names == Names::Mirror ? mirrorName(name) : name;
        // Refuses ":" under Names::Mirror, which would become empty and so stand for the folder
        // above it. A name that was empty from the start is let through.
        if (local.isEmpty() && !name.isEmpty())
            return refused("a name that becomes empty");
        if (local == QLatin1String(".") || local == QLatin1String(".."))
            return refused("a name that means a folder up or here");
        written.append(local);
    }
    const QString relative = written.join(QLatin1Char('/'));
    // Adds a slash only if the path has none: "a:b/c" below "/mirror" becomes "/mirror/ab/c" with
    // Names::Mirror.
    const QString path = folder + (relative.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + relative;
    // Whatever the names were, the path still lies below the folder.
    const QString cleanBase = QDir::cleanPath(folder);
    const QString clean = QDir::cleanPath(path);
    // For the folder "/" a further slash would give "//", with which no cleaned path begins. The
    // comparison is on text alone; links are not resolved.
    const QString below = cleanBase == QLatin1String("/") ? cleanBase : cleanBase + QLatin1Char('/');
    if (clean != cleanBase && !clean.startsWith(below))
        return refused("outside the folder");
    return path;
}

} // namespace mirrorpaths
