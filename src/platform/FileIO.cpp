#include "platform/FileIO.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Process-wide (flushes run on worker threads too); calls are serialised.
std::mutex& flushObserverMutex()
{
    static std::mutex mutex;
    return mutex;
}

FlushObserver& flushObserver()
{
    static FlushObserver observer;
    return observer;
}

void flushed(const QString& path)
{
    const std::lock_guard<std::mutex> lock(flushObserverMutex());
    if (flushObserver())
        flushObserver()(path);
}

// The files marked for a flush before the next one. Marking takes only the
// short lock; flushing them holds the other one throughout, so that a later
// flush waits for theirs where it is under way on another thread.
struct MarkedFiles {
    std::mutex setMutex;
    std::set<QString> paths;
    std::mutex flushMutex;
};

MarkedFiles& markedFiles()
{
    static MarkedFiles marked;
    return marked;
}

// The thread that flushes marked files as soon as they are marked.
class BackgroundFlusher {
public:
    BackgroundFlusher() : m_thread([this] { run(); }) { }
    ~BackgroundFlusher()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    BackgroundFlusher(const BackgroundFlusher&) = delete;
    BackgroundFlusher& operator=(const BackgroundFlusher&) = delete;

    void wake()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_due = true;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_due || m_stop; });
            if (m_stop)
                return;
            m_due = false;
            lock.unlock();
            // A failure leaves the files marked: the next flush on any
            // thread tries again and reports it.
            (void)flushMarkedFiles(nullptr);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is there
};

// Made after what its thread uses (so it goes first at the exit); the
// pointer is read under the set's lock.
struct Background {
    std::unique_ptr<BackgroundFlusher> flusher;
};

Background& background()
{
    markedFiles();
    flushObserverMutex();
    flushObserver();
    static Background instance;
    return instance;
}

// Opens path read-only for a flush; -1 with *error set when it cannot.
int openForFlush(const QString& path, int flags, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (fd < 0 && error)
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

bool flushDescriptor(const QString& path, int fd, int (*flush)(int), QString* error)
{
    flushed(path);
    int result = 0;
    do
        result = flush(fd);
    while (result != 0 && errno == EINTR);
    const int saved = errno;
    ::close(fd);
    if (result != 0 && error)
        *error = QStringLiteral("cannot flush %1 to disk: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved)));
    return result == 0;
}

} // namespace

void flushBeforeNextFlush(const QString& path)
{
    MarkedFiles& marked = markedFiles();
    Background& inBackground = background();
    const std::lock_guard<std::mutex> lock(marked.setMutex);
    marked.paths.insert(path);
    if (inBackground.flusher)
        inBackground.flusher->wake();
}

void flushMarkedFilesInBackground(bool on)
{
    MarkedFiles& marked = markedFiles();
    Background& inBackground = background();
    std::unique_ptr<BackgroundFlusher> ending;
    {
        const std::lock_guard<std::mutex> lock(marked.setMutex);
        if (on && !inBackground.flusher)
            inBackground.flusher = std::make_unique<BackgroundFlusher>();
        else if (!on)
            ending = std::move(inBackground.flusher);
    }
    // Joined outside the lock: its flush takes it to hand the files back.
}

bool flushMarkedFiles(QString* error)
{
    MarkedFiles& marked = markedFiles();
    const std::lock_guard<std::mutex> flushing(marked.flushMutex);
    std::set<QString> paths;
    {
        const std::lock_guard<std::mutex> lock(marked.setMutex);
        paths.swap(marked.paths);
    }
    for (auto it = paths.begin(); it != paths.end(); it = paths.erase(it)) {
        const int fd = ::open(QFile::encodeName(*it).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT)
            continue;
        QString why;
        if (fd < 0)
            why = QStringLiteral("cannot open %1: %2").arg(*it, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd < 0 || !flushDescriptor(*it, fd, ::fdatasync, &why)) {
            // They stay marked: what depends on them is not flushed either.
            const std::lock_guard<std::mutex> lock(marked.setMutex);
            marked.paths.merge(paths);
            if (error)
                *error = why;
            return false;
        }
    }
    return true;
}

void setFlushObserver(FlushObserver observer)
{
    const std::lock_guard<std::mutex> lock(flushObserverMutex());
    flushObserver() = std::move(observer);
}

namespace {

// Writes all of data to fd; false with errno set when it cannot.
bool writeAll(int fd, QByteArrayView data)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

bool writeAll(int fd, const QList<QByteArrayView>& pieces)
{
    return std::all_of(pieces.cbegin(), pieces.cend(), [fd](QByteArrayView piece) { return writeAll(fd, piece); });
}

QString systemError(const QString& what, const QString& path, int number)
{
    return QStringLiteral("cannot %1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(number)));
}

// A private file: the temporary file is 0600 from the start (mkostemp), so
// no one else can open it while it is written, and the rename puts it in
// place of whatever path names, a link included.
bool writePrivateFileAtomically(const QString& path, const QString& folder, const QList<QByteArrayView>& data,
                                QString* error)
{
    // The name's start, so that the temporary name fits where path's does.
    QByteArray temporary = QFile::encodeName(folder) + "/." + QFile::encodeName(QFileInfo(path).fileName()).left(200)
                         + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemError(QStringLiteral("write"), path, errno);
        return false;
    }
    bool whole = writeAll(fd, data);
    if (whole) {
        flushed(path);
        int result = 0;
        do
            result = ::fdatasync(fd);
        while (result != 0 && errno == EINTR);
        whole = result == 0;
    }
    int number = errno;
    if (::close(fd) != 0 && whole) {
        whole = false;
        number = errno;
    }
    if (whole && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        whole = false;
        number = errno;
    }
    if (!whole) {
        ::unlink(temporary.constData());
        if (error)
            *error = systemError(QStringLiteral("write"), path, number);
    }
    return whole;
}

} // namespace

// QSaveFile writes to a temporary file in the target's folder, flushes it to
// disk and renames it over the target on commit(); on any failure the
// temporary file is removed and the target stays as it was.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error, FileAccess access)
{
    return writeFileAtomically(path, QList<QByteArrayView>{data}, error, access);
}

bool writeFileAtomically(const QString& path, const QList<QByteArrayView>& pieces, QString* error, FileAccess access)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("cannot write a file with an empty path"));
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("cannot write %1: it is a folder").arg(path));
    const QString folder = info.absolutePath();
    if (!makeFolder(folder, access, error))
        return false;

    // What was marked reaches the disk before this file can.
    if (!flushMarkedFiles(error))
        return false;
    if (access == FileAccess::Private || paths::isPrivatePath(info.absoluteFilePath()))
        return writePrivateFileAtomically(path, folder, pieces, error);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    for (const QByteArrayView piece : pieces) {
        if (file.write(piece.constData(), piece.size()) != piece.size()) {
            const QString why = file.errorString();
            file.cancelWriting();
            return fail(QStringLiteral("cannot write %1: %2").arg(path, why));
        }
    }
    // commit() flushes the data to disk before the rename.
    flushed(path);
    if (!file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool writeFileUnflushed(const QString& path, const QByteArray& data, QString* error, FileAccess access)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("cannot write a file with an empty path"));
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolder(folder, access, error))
        return false;
    if (access == FileAccess::Private || paths::isPrivatePath(QFileInfo(path).absoluteFilePath())) {
        const int fd = openPrivately(QFile::encodeName(path), O_WRONLY | O_TRUNC);
        if (fd < 0)
            return fail(systemError(QStringLiteral("write"), path, errno));
        const bool whole = writeAll(fd, data);
        const int number = errno;
        ::close(fd);
        return whole || fail(systemError(QStringLiteral("write"), path, number));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(data) != data.size() || !file.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool flushFileSystem(const QString& path, QString* error)
{
    if (!flushMarkedFiles(error))
        return false;
    const int fd = openForFlush(path, 0, error);
    return fd >= 0 && flushDescriptor(path, fd, ::syncfs, error);
}

bool flushFile(const QString& path, QString* error)
{
    if (!flushMarkedFiles(error))
        return false;
    const int fd = openForFlush(path, 0, error);
    return fd >= 0 && flushDescriptor(path, fd, ::fdatasync, error);
}

bool flushFolder(const QString& path, QString* error)
{
    if (!flushMarkedFiles(error))
        return false;
    const int fd = openForFlush(path, O_DIRECTORY, error);
    return fd >= 0 && flushDescriptor(path, fd, ::fsync, error);
}

OpenedFile::~OpenedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_path(std::move(other.m_path))
{
}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::optional<OpenedFile> openRegularFile(const QString& path, qint64 maxSize, Symlinks symlinks, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<OpenedFile> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    auto failWithErrno = [&](const char* what) {
        return fail(QStringLiteral("cannot %1 %2: %3")
                        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno))));
    };
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is
    // refused by its type right after.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (symlinks == Symlinks::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP && symlinks == Symlinks::Refuse)
            return fail(QStringLiteral("cannot read %1: it is a symbolic link").arg(path));
        return failWithErrno("open");
    }
    OpenedFile file;
    file.m_fd = fd;
    file.m_path = path;
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return failWithErrno("read");
    if (!S_ISREG(status.st_mode))
        return fail(QStringLiteral("cannot read %1: it is not a regular file").arg(path));
    file.m_size = qint64(status.st_size);
    if (file.m_size > maxSize)
        return fail(QStringLiteral("cannot read %1: it is larger than %2 bytes").arg(path, QString::number(maxSize)));
    return file;
}

void prefaultForWriting(char* data, qsizetype size)
{
#ifdef MADV_POPULATE_WRITE
    // Below this a call costs more than the faults it saves.
    constexpr qsizetype kSmallest = 256 * 1024;
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    if (size < kSmallest || page == 0 || (page & (page - 1)) != 0)
        return;
    const std::uintptr_t from = (std::uintptr_t(data) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(data) + std::uintptr_t(size)) & ~(page - 1);
    if (to > from)
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

std::optional<QByteArray> readOpenedFile(OpenedFile& file, qint64 maxSize, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString tooLarge =
        QStringLiteral("cannot read %1: it is larger than %2 bytes").arg(file.path(), QString::number(maxSize));
    if (file.m_fd < 0)
        return fail(QStringLiteral("cannot read %1: it is not open").arg(file.path()));
    if (file.size() > maxSize)
        return fail(tooLarge);
    QByteArray data;
    data.reserve(qsizetype(file.size()));
    prefaultForWriting(data.data(), data.capacity());
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.m_fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("cannot read %1: %2")
                            .arg(file.path(), QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (count == 0)
            return data;
        if (qint64(data.size()) + count > maxSize)
            return fail(tooLarge);
        data.append(buffer, qsizetype(count));
    }
}

std::optional<FileStamp> fileStamp(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size),
                     quint64(st.st_ino), quint64(st.st_dev)};
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Symlinks symlinks, QString* error)
{
    std::optional<OpenedFile> file = openRegularFile(path, maxSize, symlinks, error);
    if (!file)
        return std::nullopt;
    return readOpenedFile(*file, maxSize, error);
}

} // namespace platform
