#include "phone/RawRecordStore.h"

#include "foundation/NamedLog.h"
#include "phone/HistoryName.h"
#include "phone/PhoneLog.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <functional>
#include <mutex>
#include <optional>

namespace rawrecords {

QString pathFor(const QString& deviceSyncDataPath)
{
    return deviceSyncDataPath.isEmpty() ? QString() : deviceSyncDataPath + QLatin1String(kSuffix);
}

QString keyFor(const QString& database)
{
    return QString::fromLatin1(kKeyFormat).arg(database);
}

QString journalFor(const QString& database)
{
    return database + QStringLiteral("-Written");
}

QString firstMatchesFor(const QString& database)
{
    return database + QStringLiteral("-FirstMatched");
}

namespace {

// The file's dictionary as last read or written here, kept while the file is
// still that one: a phone's job reads its records at its start and writes
// them back at its end, each a parse of the whole file (all databases, a
// thousand entries each) that would otherwise hold the thread. Any other
// writer's change gives the file another stamp, and the file is read again.
struct KeptFile {
    platform::FileStamp stamp;
    QVariantMap contents;
};

class KeptFiles {
public:
    std::optional<QVariantMap> find(const QString& path, const platform::FileStamp& stamp)
    {
        const std::lock_guard lock(_mutex);
        const auto it = _files.constFind(path);
        if (it == _files.cend() || !(it->stamp == stamp))
            return std::nullopt;
        return it->contents;
    }

    void keep(const QString& path, const std::optional<platform::FileStamp>& stamp, const QVariantMap& contents)
    {
        const std::lock_guard lock(_mutex);
        if (!stamp) {
            _files.remove(path);
            return;
        }
        // One file per phone: a handful at most; a runaway number is dropped.
        if (_files.size() >= kMaxKept && !_files.contains(path))
            _files.clear();
        _files.insert(path, KeptFile{*stamp, contents});
    }

private:
    static constexpr qsizetype kMaxKept = 16;
    std::mutex _mutex;
    QHash<QString, KeptFile> _files;
};

KeptFiles& keptFiles()
{
    static KeptFiles files;
    return files;
}

// The file's whole dictionary: empty when there is no file, none when it
// cannot be read as one (why in *why).
std::optional<QVariantMap> readStored(const QString& rawPath, QString* why)
{
    // The stamp is taken before the read: a file replaced meanwhile has
    // another one, so what was read is never kept as the newer file.
    const std::optional<platform::FileStamp> stamp = platform::fileStamp(rawPath);
    if (!stamp)
        return QVariantMap();
    if (std::optional<QVariantMap> kept = keptFiles().find(rawPath, *stamp))
        return kept;
    const QVariant read = platform::plist::readFile(rawPath, why);
    if (read.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    keptFiles().keep(rawPath, stamp, read.toMap());
    return read.toMap();
}

} // namespace

namespace {

// The write (or read ahead) of each file still on its way (main thread
// only). Whatever reads or writes a file here first waits for it, so writes
// land in the order they were asked for and a read sees the last of them.
QHash<QString, std::shared_ptr<platform::WorkerTask>>& tasksOnTheirWay()
{
    static QHash<QString, std::shared_ptr<platform::WorkerTask>> tasks;
    return tasks;
}

void settle(const QString& rawPath)
{
    if (std::shared_ptr<platform::WorkerTask> task = tasksOnTheirWay().take(rawPath))
        platform::WorkerTask::finishHeld(task);
}

} // namespace

void finishWrites(const QString& rawPath)
{
    settle(rawPath);
}

void readAhead(const QString& rawPath)
{
    // A task already on its way for the file reads it or keeps what it wrote.
    if (rawPath.isEmpty() || tasksOnTheirWay().contains(rawPath))
        return;
    tasksOnTheirWay().insert(rawPath, platform::WorkerTask::start([rawPath] { readStored(rawPath, nullptr); }, {}));
}

QVariantMap readDeviceRecords(const QString& rawPath, const QString& database)
{
    if (rawPath.isEmpty())
        return {};
    settle(rawPath);
    return readStored(rawPath, nullptr).value_or(QVariantMap()).value(keyFor(database)).toMap();
}

namespace {

// Reads the file, lets change edit its entries and writes it back atomically.
bool rewrite(const QString& rawPath, const std::function<void(QVariantMap&)>& change)
{
    if (rawPath.isEmpty())
        return false;
    QString why;
    std::optional<QVariantMap> stored = readStored(rawPath, &why);
    if (!stored) {
        const QFileInfo info(rawPath);
        const QString aside = historyname::freeDatedPath(info.path(), info.fileName(),
                                                         platform::Clock::instance().currentDateTime());
        const bool moved = !aside.isEmpty() && QFile::rename(rawPath, aside);
        qCWarning(lcPhone) << "raw records unreadable:" << rawPath << why << "set aside as" << aside;
        QVLOG(qvlog::kXT, QStringLiteral("raw records %1 unreadable (%2), set aside as %3")
                              .arg(rawPath, why, moved ? aside : QStringLiteral("(failed)")));
        if (!moved)
            return false;
        stored = QVariantMap();
    }
    change(*stored);
    platform::makeFolder(QFileInfo(rawPath).path());
    if (!platform::plist::writeFile(rawPath, *stored, &why)) {
        qCWarning(lcPhone) << "raw records not written:" << rawPath << why;
        return false;
    }
    keptFiles().keep(rawPath, platform::fileStamp(rawPath), *stored);
    return true;
}

} // namespace

namespace {

using Change = std::function<void(QVariantMap&)>;

Change deviceRecordsChange(const QString& database, const QVariantMap& records)
{
    return [database, records](QVariantMap& stored) { stored.insert(keyFor(database), records); };
}

Change sessionRecordsChange(const QString& database, const QVariantMap& records, bool keepFirstMatches)
{
    return [database, records, keepFirstMatches](QVariantMap& stored) {
        stored.insert(keyFor(database), records);
        stored.remove(keyFor(journalFor(database)));
        if (!keepFirstMatches)
            stored.remove(keyFor(firstMatchesFor(database)));
    };
}

bool rewriteNow(const QString& rawPath, const Change& change)
{
    settle(rawPath);
    return rewrite(rawPath, change);
}

// The file's parse (once it changed on disk), its encoding and its flush go
// on a worker thread: the file holds every database's records, a flush to
// disk can take a tenth of a second. The records and the change are values
// of their own, shared with nothing the main thread changes.
void rewriteInBackground(const QString& rawPath, Change change, std::function<void(bool written)> done)
{
    settle(rawPath);
    if (rawPath.isEmpty()) {
        platform::runloop::performAfterDelay(nullptr, QStringLiteral("rawRecordsWritten"), 0.0,
                                             [done = std::move(done)] { done(false); });
        return;
    }
    const auto written = std::make_shared<bool>(false);
    tasksOnTheirWay().insert(
        rawPath, platform::WorkerTask::start([rawPath, change = std::move(change),
                                              written] { *written = rewrite(rawPath, change); },
                                             [written, done = std::move(done)] {
                                                 // Told on a turn of its own: the follow-up may run
                                                 // inside a wait for it (settle).
                                                 platform::runloop::performAfterDelay(
                                                     nullptr, QStringLiteral("rawRecordsWritten"), 0.0,
                                                     [done, ok = *written] { done(ok); });
                                             }));
}

} // namespace

bool writeDeviceRecords(const QString& rawPath, const QString& database, const QVariantMap& records)
{
    return rewriteNow(rawPath, deviceRecordsChange(database, records));
}

bool writeSessionRecords(const QString& rawPath, const QString& database, const QVariantMap& records,
                         bool keepFirstMatches)
{
    return rewriteNow(rawPath, sessionRecordsChange(database, records, keepFirstMatches));
}

void writeDeviceRecordsThen(const QString& rawPath, const QString& database, const QVariantMap& records,
                            std::function<void(bool written)> done)
{
    rewriteInBackground(rawPath, deviceRecordsChange(database, records), std::move(done));
}

void writeSessionRecordsThen(const QString& rawPath, const QString& database, const QVariantMap& records,
                             std::function<void(bool written)> done, bool keepFirstMatches)
{
    rewriteInBackground(rawPath, sessionRecordsChange(database, records, keepFirstMatches), std::move(done));
}

} // namespace rawrecords
