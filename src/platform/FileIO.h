#pragma once

#include "platform/PrivateFolders.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Writes data to a temporary file beside path and renames it over path, so a
// reader never sees a half-written file. Creates missing parent folders
// (makeFolder). A private file (by access or place, see FileAccess) is 0600
// from the start, and replaces a symbolic link at path rather than writing
// through it; another keeps the mode of the file it replaces, or follows the
// umask. Returns false (and sets *error) when any step fails; path is then
// untouched.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         FileAccess access = FileAccess::ByPlace);
// As above, the file's bytes given in pieces, written one after another.
bool writeFileAtomically(const QString& path, const QList<QByteArrayView>& pieces, QString* error = nullptr,
                         FileAccess access = FileAccess::ByPlace);

// Writes data to path (a new file, or one replaced in place) and creates
// missing parent folders, without flushing it to disk: a caller writing many
// files flushes them together afterwards with flushFileSystem(). Modes as
// writeFileAtomically's.
bool writeFileUnflushed(const QString& path, const QByteArray& data, QString* error = nullptr,
                        FileAccess access = FileAccess::ByPlace);

// Flushes to disk all that was written to the file system holding path
// (whatever file or folder path names), in one call however many files that is.
bool flushFileSystem(const QString& path, QString* error = nullptr);

// Flushes one file's data to disk (fdatasync).
bool flushFile(const QString& path, QString* error = nullptr);

// Flushes a folder's own entries to disk: the names made, renamed or removed
// in it.
bool flushFolder(const QString& path, QString* error = nullptr);

// Marks a file whose writes so far must reach the disk before anything
// flushed after them: the next flush made here (writeFileAtomically's, or
// flushFile's, flushFolder's or flushFileSystem's, on any thread) flushes the
// marked files first, and fails when that does. A writer that lets a file
// lag behind its own writes (a database's log) so keeps what depends on it
// from reaching the disk first. A marked file gone by then (folded in and
// removed with its flush) has nothing left to flush.
void flushBeforeNextFlush(const QString& path);

// Flushes the files marked so now.
bool flushMarkedFiles(QString* error = nullptr);

// With this on, a thread of its own flushes each file as soon as it is
// marked, so the next flush on the marking thread seldom has any left to wait
// for; the order is the same either way. Off (the default), marked files wait
// for the next flush. Turning it off waits for a flush under way.
void flushMarkedFilesInBackground(bool on);

// Called for each flush to disk the functions here make on any thread
// (writeFileAtomically's included), with the path flushed, so a test can
// count them; one call at a time. An empty observer ends that.
using FlushObserver = std::function<void(const QString& path)>;
void setFlushObserver(FlushObserver observer);

// Asks the kernel for the pages under [data, data + size) in one call before
// they are first written: each such page otherwise costs a fault of its own,
// and a file or state of megabytes is thousands of them. A hint, for large
// buffers only: nothing for a small one or where the kernel refuses it.
void prefaultForWriting(char* data, qsizetype size);

// What a file's metadata says of its bytes: a write changes the modification
// time or size, a file renamed over the name (an atomic write) has another
// inode. Two equal stamps of one path mean the same bytes, as far as a
// reader of the file system can tell.
struct FileStamp {
    qint64 modifiedNs = 0;
    qint64 size = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what path names (links followed); none when it cannot be seen.
std::optional<FileStamp> fileStamp(const QString& path);

enum class Symlinks { Follow, Refuse };

// The whole of a regular file of at most maxSize bytes. A folder, FIFO,
// device or socket is an error without waiting on it, and so is a symbolic
// link as the last component of path when links are refused. A larger file
// (or one that grows past maxSize while it is read) is an error too, found
// before more than maxSize bytes are kept. Errors name the path.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Symlinks symlinks,
                                          QString* error = nullptr);

// A regular file opened for a later read, on any thread: its bytes stay
// readable when its name is removed meanwhile. Closed with the object.
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    // The size when it was opened.
    qint64 size() const { return m_size; }
    const QString& path() const { return m_path; }

private:
    friend std::optional<OpenedFile> openRegularFile(const QString&, qint64, Symlinks, QString*);
    friend std::optional<QByteArray> readOpenedFile(OpenedFile&, qint64, QString*);
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_path;
};

// readRegularFile in two steps: the checks of the path (its kind, a link,
// the size) when it is opened, the bytes (still at most maxSize) when read.
std::optional<OpenedFile> openRegularFile(const QString& path, qint64 maxSize, Symlinks symlinks,
                                          QString* error = nullptr);
std::optional<QByteArray> readOpenedFile(OpenedFile& file, qint64 maxSize, QString* error = nullptr);

} // namespace platform
