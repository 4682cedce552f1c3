#include "platform/PrivateFolders.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kOthersBits = 077;

bool isAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/'));
}

// The program folder path lies in (or is), empty when none.
QString programDirectoryOf(const QString& path)
{
    for (const QString& folder : paths::programDirectories()) {
        if (isAtOrBelow(path, folder))
            return folder;
    }
    return {};
}

// A folder of the user's own (not a link) open to others becomes 0700.
void tightenFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status { };
    if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & kOthersBits) != 0)
        (void)::chmod(name.constData(), kPrivateFolderMode);
}

// The run's temporary folder, made on first use.
struct TemporaryRoot {
    std::mutex mutex;
    std::unique_ptr<QTemporaryDir> folder;
};

TemporaryRoot& temporaryRoot()
{
    static TemporaryRoot root;
    return root;
}

bool isPlainRelativePath(const QString& relative)
{
    if (relative.isEmpty() || relative.contains(QChar(0)))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

bool makeFolder(const QString& folder, FileAccess access, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (folder.isEmpty())
        return fail(QStringLiteral("cannot create a folder with an empty path"));
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString programFolder = programDirectoryOf(clean);
    const bool privately = access == FileAccess::Private || paths::isPrivatePath(clean);
    if (!privately && programFolder.isEmpty()) {
        if (!QDir().mkpath(clean))
            return fail(QStringLiteral("cannot create the folder %1").arg(clean));
        return true;
    }
    // Folder by folder from the top: what is missing is made with the mode
    // it needs from the start, never opened up in between.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat status { };
        if (::stat(name.constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                return fail(QStringLiteral("cannot create the folder %1: %2 is no folder").arg(clean, current));
            continue;
        }
        // The program folder and the folders above it that are missing are
        // the user's alone; below it, what the place asks.
        const bool own = access == FileAccess::Private || paths::isPrivatePath(current)
                      || (!programFolder.isEmpty() && isAtOrBelow(programFolder, current));
        if (::mkdir(name.constData(), own ? kPrivateFolderMode : 0777) != 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create the folder %1: %2")
                            .arg(current, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!programFolder.isEmpty())
        tightenFolder(programFolder);
    if (!QFileInfo(clean).isDir())
        return fail(QStringLiteral("cannot create the folder %1").arg(clean));
    return true;
}

int openPrivately(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fd;
    struct stat status { };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & kOthersBits) != 0)
        (void)::fchmod(fd, status.st_mode & 07700);
    return fd;
}

void tightenIfPresent(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat status { };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & kOthersBits) != 0)
        (void)::fchmod(fd, status.st_mode & 07700);
    ::close(fd);
}

void tightenProgramDirectories()
{
    for (const QString& folder : paths::programDirectories())
        tightenFolder(folder);
}

bool isOwnPrivateFolder(const QString& path)
{
    struct stat status { };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & kOthersBits) == 0;
}

QString privateTemporaryDirectory()
{
    TemporaryRoot& root = temporaryRoot();
    const std::lock_guard<std::mutex> lock(root.mutex);
    if (root.folder && isOwnPrivateFolder(root.folder->path()))
        return root.folder->path();
    // Gone (a cleaner of the temporary folder) or no longer ours: a new one.
    // What now has the old name is left alone.
    if (root.folder)
        root.folder->setAutoRemove(false);
    auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/marvesto-lg-XXXXXX"));
    if (!made->isValid())
        return {};
    if (!isOwnPrivateFolder(made->path())) {
        tightenFolder(made->path());
        if (!isOwnPrivateFolder(made->path()))
            return {};
    }
    root.folder = std::move(made);
    return root.folder->path();
}

QString privateTemporaryFolder(const QString& relative)
{
    if (!isPlainRelativePath(relative))
        return {};
    const QString root = privateTemporaryDirectory();
    if (root.isEmpty())
        return {};
    const QString folder = root + QLatin1Char('/') + relative;
    return makeFolder(folder, FileAccess::Private) ? folder : QString();
}

QString runtimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isOwnPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    const QString fallback =
        QDir::tempPath() + QStringLiteral("/marvesto-lg-runtime-%1").arg(QString::number(::geteuid()));
    (void)::mkdir(QFile::encodeName(fallback).constData(), kPrivateFolderMode);
    // One of the user's own left open (an old umask, made by hand) is closed;
    // a link, a file or another user's folder is no place for the socket.
    tightenFolder(fallback);
    return isOwnPrivateFolder(fallback) ? fallback : QString();
}

} // namespace platform
