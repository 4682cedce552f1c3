/*
 * Reads, writes, moves and removes files under one root folder without following a symbolic link
 * below it. The public methods go through openParent, which walks the relative path one folder at
 * a time and returns an open descriptor of the last folder plus the final name. They then act on
 * that pair with the *at family of calls, so the path is not resolved a second time. The object
 * keeps just the root path, and descriptors live for the length of one call. PullJournal stages,
 * moves and cleans up through these methods, and does the flushing to disk itself.
 */
#include "desktopstore/SafeFolder.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktopstore {

namespace {

// O_NOFOLLOW covers just the last name of the path given to open, which is why openParent and
// removeAt open a single name at a time with these flags.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper than this a removed tree is left (the store makes two levels).
constexpr int kMaxRemovedDepth = 64;

// Owns one file descriptor and closes it on destruction; -1 means it holds none. It can be moved
// but not copied, since two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The old descriptor goes to the other object and is closed when that one dies. In
        // openParent the other is a temporary, so each step down closes the folder above it.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool setError(QString* error, const QString& why)
{
    // A null error means the caller does not want the reason. The result is false in both cases,
    // so a failing method can return this call directly.
    if (error)
        *error = why;
    return false;
}

// The names of a path inside the folder; none for one that leaves it.
std::optional<QStringList> namesOf(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)))
        return std::nullopt;
    const QStringList names = relative.split(QLatin1Char('/'));
    // "a/b" gives the names a and b, while "a//b", "a/" and "../b" give none, because an empty,
    // "." or ".." part is refused.
    for (const QString& name : names) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return std::nullopt;
    }
    return names;
}

// The folder that holds the last name of relative, opened from the root with
// no link followed on the way, and that name.
struct Parent {
    // Kept open so that later calls act on the very folder that was checked, even if its path is
    // renamed or replaced meanwhile.
    Descriptor folder;
    QByteArray name;
};

// What openParent does about an absent folder on the way: fail, or create it. Methods that put a
// file somewhere use Make for the destination; the others use Error, so that a query or removal
// creates nothing.
enum class Missing { Error, Make };

// The parent of relative; none with *error set (and *missing when a folder on
// the way is not there).
std::optional<Parent> openParent(const QString& root, const QString& relative, Missing missingFolders, QString* error,
                                 bool* missing = nullptr)
{
    const std::optional<QStringList> names = namesOf(relative);
    if (!names) {
        setError(error, QStringLiteral("%1 leaves the folder").arg(relative));
        return std::nullopt;
    }
    // The root is opened without O_NOFOLLOW, so it may itself be a symbolic link; links are
    // refused from the first name below it.
    Descriptor folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (missing)
            *missing = errno == ENOENT;
        setError(error, QStringLiteral("cannot open %1: %2").arg(root, errnoText(errno)));
        return std::nullopt;
    }
    // Stops before the last name, which is left to the caller. For "a/b/c" it opens a, then b
    // within a, and returns b's descriptor with the name "c"; for "c" alone it returns the root's.
    for (qsizetype i = 0; i + 1 < names->size(); ++i) {
        const QByteArray name = QFile::encodeName(names->at(i));
        int next = ::openat(folder.get(), name.constData(), kFolderFlags);
        if (next < 0 && errno == ENOENT && missingFolders == Missing::Make) {
            // EEXIST counts as success because another process may have made the folder since the
            // failed open. The second open still refuses a link put there.
            if (::mkdirat(folder.get(), name.constData(), 0777) == 0 || errno == EEXIST)
                next = ::openat(folder.get(), name.constData(), kFolderFlags);
        }
        if (next < 0) {
            // Saved first, as the fstatat below may overwrite errno.
            const int saved = errno;
            const QString path = names->mid(0, i + 1).join(QLatin1Char('/'));
            struct stat status { };
            // The failed open does not say clearly whether a link was the cause, so the name
            // itself is examined. A link leaves *missing unset, which keeps callers from treating
            // it as a path that is simply absent.
            if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(status.st_mode)) {
                setError(error, QStringLiteral("%1 is a symbolic link").arg(path));
            } else {
                if (missing)
                    *missing = saved == ENOENT;
                setError(error, QStringLiteral("cannot open %1: %2").arg(path, errnoText(saved)));
            }
            return std::nullopt;
        }
        folder = Descriptor(next);
    }
    return Parent{std::move(folder), QFile::encodeName(names->last())};
}

// Removes one name and, for a folder, all it holds. A name already gone counts as removed, at each
// stage.
bool removeAt(int parent, const QByteArray& name, int depth)
{
    struct stat status { };
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // A link lands here too: unlinkat removes the link itself and leaves its target alone.
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;
    // The starting name has depth 0, so folders down to depth 64 are emptied and one at 65 is
    // left. Its ancestors then stay as well, since they are not empty.
    if (depth > kMaxRemovedDepth)
        return false;
    const int fd = ::openat(parent, name.constData(), kFolderFlags);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; on failure fd must be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is deleted, so the folder does not change while it
    // is being listed.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            names.append(child);
    }
    bool removed = true;
    // The recursive call stands before "&& removed" so that the remaining children are still
    // removed after one has failed.
    for (const QByteArray& child : std::as_const(names))
        removed = removeAt(::dirfd(dir), child, depth + 1) && removed;
    ::closedir(dir);
    return removed && (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

SafeFolder::SafeFolder(QString root) : m_root(std::move(root))
{
}

// Gives the reason a path must not be touched, or an empty string if it may be. A folder absent on
// the way is no reason, nor is an absent last name: a write can still create them.
QString SafeFolder::refusal(const QString& relative) const
{
    QString error;
    bool missing = false;
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, &error, &missing);
    if (!parent)
        return missing ? QString() : error;
    struct stat status { };
    if (::fstatat(parent->folder.get(), parent->name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(relative);
    return {};
}

// True only when the last name is itself a link. A path that passes through a link gives false, as
// openParent fails on it.
bool SafeFolder::isLink(const QString& relative) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, nullptr);
    struct stat status { };
    return parent && ::fstatat(parent->folder.get(), parent->name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode);
}

bool SafeFolder::isRegularFile(const QString& relative) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, nullptr);
    struct stat status { };
    return parent && ::fstatat(parent->folder.get(), parent->name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(status.st_mode);
}

// Creates the file and any absent folders on the way. Success means the data was handed to the
// system, not that it is on disk; PullJournal flushes separately. A failure part-way leaves the
// incomplete file in place.
bool SafeFolder::writeFile(const QString& relative, const QByteArray& data, QString* error) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Make, error);
    if (!parent)
        return false;
    // The file is made new: what another program left under its name (a
    // file, or a hard link to one elsewhere) goes first, and is never
    // written through. A link there is an error, as is a name taken again
    // between the removal and the making.
    struct stat status { };
    if (::fstatat(parent->folder.get(), parent->name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            return setError(error, QStringLiteral("%1 is a symbolic link").arg(relative));
        // Without the remove-directory flag this fails on a folder, so a folder of that name is
        // reported as an error and kept.
        if (::unlinkat(parent->folder.get(), parent->name.constData(), 0) != 0 && errno != ENOENT)
            return setError(error, QStringLiteral("cannot write %1: %2").arg(relative, errnoText(errno)));
    }
    // O_EXCL makes the open fail if the name exists in any form, a link included, so the
    // descriptor belongs to a file created by this call.
    const Descriptor file(::openat(parent->folder.get(), parent->name.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) {
        return setError(error,
                        errno == EEXIST ? QStringLiteral("cannot write %1: another file took its name").arg(relative)
                                        : QStringLiteral("cannot write %1: %2").arg(relative, errnoText(errno)));
    }
    // Linked elsewhere since it was made: the data does not go there.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return setError(error, QStringLiteral("cannot write %1: it is linked elsewhere").arg(relative));
    // A write may take fewer bytes than offered: with 10 bytes and a first count of 4, the next
    // call offers 6 from offset 4. Empty data skips the loop and leaves an empty file.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t count = ::write(file.get(), data.constData() + done, size_t(data.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return setError(error, QStringLiteral("cannot write %1: %2").arg(relative, errnoText(errno)));
        done += count;
    }
    return true;
}

std::optional<QByteArray> SafeFolder::readFile(const QString& relative, qint64 maxSize, QString* error) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, error);
    if (!parent)
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the fstat below
    // then rejects whatever is not a regular file.
    const Descriptor file(::openat(parent->folder.get(), parent->name.constData(),
                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        setError(error,
                 errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(relative)
                                : QStringLiteral("cannot read %1: %2").arg(relative, errnoText(errno)));
        return std::nullopt;
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(error, QStringLiteral("cannot read %1: it is not a regular file").arg(relative));
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("cannot read %1: it is larger than %2 bytes").arg(relative).arg(maxSize);
    if (status.st_size > maxSize) {
        setError(error, tooLarge);
        return std::nullopt;
    }
    QByteArray data;
    data.reserve(qsizetype(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(relative, errnoText(errno)));
            return std::nullopt;
        }
        if (count == 0)
            return data;
        // Checked again because the file may grow after its size was taken. With a maxSize of
        // 100000, a first read of 65536 and a second of 40000 would make 105536, so the second is
        // refused. A file of exactly maxSize is accepted.
        if (qint64(data.size()) + count > maxSize) {
            setError(error, tooLarge);
            return std::nullopt;
        }
        data.append(buffer, qsizetype(count));
    }
}

// Renames within the root, creating absent folders on the way to the target. The source's folder
// is opened first, so if that is absent no target folders are made.
bool SafeFolder::moveFile(const QString& from, const QString& to, QString* error, Existing existing) const
{
    const std::optional<Parent> source = openParent(m_root, from, Missing::Error, error);
    if (!source)
        return false;
    const std::optional<Parent> target = openParent(m_root, to, Missing::Make, error);
    if (!target)
        return false;
    // With Keep, an existing target makes the rename fail. Otherwise the target is replaced in one
    // step, and a link there is itself replaced rather than followed.
    const unsigned flags = existing == Existing::Keep ? RENAME_NOREPLACE : 0;
    if (::renameat2(source->folder.get(), source->name.constData(), target->folder.get(), target->name.constData(),
                    flags)
        != 0)
        return setError(error, QStringLiteral("cannot move %1 to %2: %3").arg(from, to, errnoText(errno)));
    return true;
}

// A file or folder on the way that is already gone counts as success, so PullJournal can repeat
// its removals after a stop. A folder under the last name is an error.
bool SafeFolder::removeFile(const QString& relative, QString* error) const
{
    bool missing = false;
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, error, &missing);
    if (!parent)
        return missing;
    if (::unlinkat(parent->folder.get(), parent->name.constData(), 0) != 0 && errno != ENOENT)
        return setError(error, QStringLiteral("cannot remove %1: %2").arg(relative, errnoText(errno)));
    return true;
}

bool SafeFolder::removeLink(const QString& relative) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, nullptr);
    struct stat status { };
    return parent && ::fstatat(parent->folder.get(), parent->name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(status.st_mode) && ::unlinkat(parent->folder.get(), parent->name.constData(), 0) == 0;
}

// The system refuses to remove a folder that still holds something, so no separate check is
// needed. False also covers a folder that is not there.
bool SafeFolder::removeEmptyFolder(const QString& relative) const
{
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, nullptr);
    return parent && ::unlinkat(parent->folder.get(), parent->name.constData(), AT_REMOVEDIR) == 0;
}

// Succeeds when there is nothing to remove, even if the root is absent, so a caller may clear a
// tree without checking for it. On failure, part of the tree may already be gone.
bool SafeFolder::removeTree(const QString& relative, QString* error) const
{
    bool missing = false;
    const std::optional<Parent> parent = openParent(m_root, relative, Missing::Error, error, &missing);
    if (!parent)
        return missing;
    if (!removeAt(parent->folder.get(), parent->name, 0))
        return setError(error, QStringLiteral("cannot remove all of %1").arg(relative));
    return true;
}

} // namespace desktopstore
