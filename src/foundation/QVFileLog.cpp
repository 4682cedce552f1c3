/*
 * Keeps log files that are opened by name once per run and shared through a registry.
 * openSharedLog builds a log through initWithName, which makes the folder and moves the last run's
 * file aside; the file itself is opened by the first writeString and then kept open. One mutex
 * guards the registry, and each log has its own for its descriptor and private flag, so writers to
 * different logs do not wait for each other during the write.
 */
#include "foundation/QVFileLog.h"

#include "foundation/FoundationLog.h"

#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kLogsRoot = "~/Library/Logs/";
constexpr const char* kCurrentFileFormat = "%1/%2.log";
constexpr const char* kPreviousFileFormat = "%1/%2-last.log";

struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<QVFileLog>> logs;
};

// Built on first use, so it is ready even for code that logs during static initialisation.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// lstat looks at a link itself, so a link whose target is gone still counts as present.
bool existsNoFollow(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QVFileLog::QVFileLog(QString filename)
    : m_filename(std::move(filename))
{
}

// Answers null for an empty name or a folder that cannot be made. Each call rotates the files, so
// a second call for a log in use would move its file away; openSharedLog prevents that.
std::shared_ptr<QVFileLog> QVFileLog::initWithName(const QString& name, const QString& owner)
{
    if (name.isEmpty()) {
        qCWarning(lcFoundation).noquote() << QStringLiteral("Invalid Log name: %1").arg(name);
        return nullptr;
    }
    const QString folder = logFolder(owner);
    const QString current = QString::fromLatin1(kCurrentFileFormat).arg(folder, name);
    const QString previous = QString::fromLatin1(kPreviousFileFormat).arg(folder, name);
    // The log folder, and below it the sub-folder of a name holding "/".
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // The name "a/b" gives the file <folder>/a/b.log, so <folder>/a must exist as well.
    const QString fileFolder = slash < 0 ? folder : folder + QLatin1Char('/') + name.left(slash);
    if (createDirectoryIfNecessary(fileFolder) != 0) {
        qCWarning(lcFoundation).noquote() << QStringLiteral("couldn't create directory: %1").arg(fileFolder);
        return nullptr;
    }
    rotateFile(current, previous);
    return std::make_shared<QVFileLog>(current);
}

QVFileLog::~QVFileLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// False when the file cannot be opened or nothing was written, which includes an empty text.
bool QVFileLog::writeString(const QString& text)
{
    if (m_filename.isEmpty())
        return false;
    const QByteArray bytes = text.toUtf8();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The file stays open between lines; one that was removed meanwhile is
    // made again, as a write to a closed file would.
    struct stat st;
    // A removed file can still be written through its descriptor, but nobody would find the text;
    // a link count of 0 shows this. A renamed file keeps its link, and writing goes on in it.
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || st.st_nlink == 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_fd = platform::openPrivately(QFile::encodeName(m_filename), O_WRONLY | O_APPEND);
        if (m_fd < 0)
            return false;
    }
    ssize_t written;
    // A signal may interrupt the write before any byte is out; it is then simply repeated.
    do {
        written = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    return written > 0;
}

void QVFileLog::setPrivate(bool isPrivate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_isPrivate = isPrivate;
}

bool QVFileLog::isPrivate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isPrivate;
}

QString QVFileLog::filename() const
{
    return m_filename;
}

// The previous file goes first because QFile::rename does not overwrite. It is removed even when
// there is no current file to take its place.
void QVFileLog::rotateFile(const QString& current, const QString& previous)
{
    if (existsNoFollow(previous))
        QFile::remove(previous);
    if (existsNoFollow(current) && QFile::rename(current, previous))
        platform::tightenIfPresent(previous);
}

// Answers 0 on success and -1 when a folder cannot be made; a relative path throws.
int QVFileLog::createDirectoryIfNecessary(const QString& absolutePath)
{
    if (!absolutePath.startsWith(QLatin1Char('/'))) {
        throw platform::Exception(QStringLiteral("NSInternalInconsistencyException"),
                                  QStringLiteral("%1 someone tried to create a non absolute directory: %2")
                                      .arg(QStringLiteral("createDirectoryIfNecessary"), absolutePath));
    }
    const QStringList components = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    // Makes one level at a time, as mkdir does not create parents: "/a/b" tries "/a", then "/a/b".
    // EEXIST is accepted because another process may make the folder between the check and the
    // call.
    for (const QString& component : components) {
        path += QLatin1Char('/') + component;
        if (existsNoFollow(path))
            continue;
        // Logs tell what the user did with their phones: theirs alone.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    platform::tightenProgramDirectories();
    return 0;
}

// The caller gets a share of the log, which stays alive while it writes; an unknown name gives
// null.
std::shared_ptr<QVFileLog> QVFileLog::sharedLogWithName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.logs.value(name);
}

bool QVFileLog::openSharedLog(const QString& name, const QString& owner)
{
    if (name.isEmpty())
        return false;
    Registry& r = registry();
    // Held until the new log is stored, so two threads opening the same name cannot both rotate
    // its files. The mutex is not recursive: initWithName must not look up shared logs. A failed
    // opening is not recorded, so a later call tries again.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.logs.contains(name))
        return true;
    std::shared_ptr<QVFileLog> log = initWithName(name, owner);
    if (!log)
        return false;
    r.logs.insert(name, std::move(log));
    return true;
}

QString QVFileLog::logFolder(const QString& owner)
{
    const QString name = owner.isEmpty() ? getBundleName() : owner;
    QString folder = platform::paths::mapHomePath(QString::fromLatin1(kLogsRoot) + name + QLatin1Char('/'));
    // Callers add their own "/" before a file name. The size check keeps a bare "/" from becoming
    // empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString QVFileLog::getBundleName()
{
    // The program and its libraries log under one name on this platform.
    const QString name = platform::bundle::applicationName();
    if (!name.isEmpty())
        return name;
    return QCoreApplication::applicationName();
}
