// GeneralSyncInfo: the mirror file GlobalSyncInfo.plist.

#include "sync/GeneralSyncInfo.h"

#include "formats/VXDictionary.h"
#include "platform/FileWriteQueue.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "sync/SyncLog.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Keys of a pending change in the file.
const QString kChangeTypeKey = QStringLiteral("type");
const QString kChangeIdKey = QStringLiteral("recordIdentifier");
const QString kChangeChangesKey = QStringLiteral("changes");
const QString kChangeRecordKey = QStringLiteral("record");

// Turns a pending change into the form kept in the file. An empty record is left out;
// changeFromPlist reads the absent key back as an empty map, so the round trip gives the same
// change.
QVariantMap changeToPlist(const platform::SyncChange& change)
{
    QVariantMap stored{{kChangeTypeKey, int(change.type())},
                       {kChangeIdKey, change.recordIdentifier()},
                       {kChangeChangesKey, change.changes()}};
    if (!change.record().isEmpty())
        stored.insert(kChangeRecordKey, change.record());
    return stored;
}

// Rebuilds a pending change from the file, or gives none when a part is malformed. Missing changes
// or a missing record count as empty, but one of the wrong type refuses the whole entry.
std::optional<platform::SyncChange> changeFromPlist(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap stored = value.toMap();
    const qlonglong type = stored.value(kChangeTypeKey).toLongLong();
    const QVariant id = stored.value(kChangeIdKey);
    const QVariant changes = stored.value(kChangeChangesKey, QVariantList());
    const QVariant record = stored.value(kChangeRecordKey, QVariantMap());
    // The type is compared as a 64-bit number before the cast below, so a number outside Add to
    // Delete never becomes an enum value.
    if (type < platform::SyncChange::Add || type > platform::SyncChange::Delete || id.typeId() != QMetaType::QString
        || id.toString().isEmpty() || changes.typeId() != QMetaType::QVariantList
        || record.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    for (const QVariant& entry : changes.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
    }
    return platform::SyncChange(platform::SyncChange::Type(type), id.toString(), changes.toList(), record.toMap());
}

} // namespace

// Refills the three dictionaries and the queue of unsent changes. A kind that fails a check stays
// none, which makes replaceMissingKinds ask the hub for all its records in the next run; an empty
// dictionary does not.
bool GeneralSyncInfo::readFromDisk()
{
    const QString path = filePath();
    // A save from the main thread may still be queued with the writer. Reading without this wait
    // could pick up the file from before it.
    if (platform::FileWriteQueue* writer = platform::FileWriteQueue::shared())
        writer->wait(path);
    QVariantMap file;
    bool fileRead = false;
    bool unreadable = false;
    if (QFileInfo::exists(path)) {
        QString error;
        const QVariant value = platform::plist::readFile(path, &error);
        if (value.typeId() == QMetaType::QVariantMap) {
            file = value.toMap();
            fileRead = true;
        } else {
            unreadable = true;
            synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 passed over: %2")
                            .arg(path, error.isEmpty() ? QStringLiteral("not a dictionary") : error));
        }
    }
    for (int k = 0; k < kKindCount; ++k) {
        const Kind kind = Kind(k);
        const KindInfo& kindInfo = info(kind);
        std::optional<QVariantMap>& dict = dictionary(kind);
        dict.reset();
        // A file that exists but cannot be read leaves all kinds as none. A file that does not
        // exist goes on with an empty map instead.
        if (unreadable)
            continue;
        const QVariant storedTime = file.value(kindInfo.timeKey);
        if (storedTime.isValid() && storedTime.typeId() != QMetaType::QString) {
            synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 of the wrong type").arg(kindInfo.timeKey));
            continue;
        }
        // The stored records count only if they belong to the same sync as the time held in
        // memory. Otherwise the mirror and the hub may have drifted apart, and the kind stays
        // none.
        if (!equalDates(storedTime.toString(), syncTime(kind)))
            continue;
        const auto stored = file.constFind(kindInfo.fileKey);
        // With matching times, a missing entry means a kind without records, so it becomes an
        // empty dictionary and not none.
        if (stored == file.cend()) {
            dict.emplace();
            continue;
        }
        if (stored->typeId() != QMetaType::QVariantMap) {
            synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 of the wrong type").arg(kindInfo.fileKey));
            continue;
        }
        QVariantMap records = mutableObjectFor(*stored).toMap();
        // Later code takes each record with toMap(), which would turn any other type into an empty
        // record. erase already gives the next position, so only the kept entries step forward.
        for (auto it = records.begin(); it != records.end();) {
            if (it.value().typeId() == QMetaType::QVariantMap) {
                ++it;
                continue;
            }
            synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 record %2 skipped: not a dictionary")
                            .arg(kindInfo.fileKey, it.key()));
            it = records.erase(it);
        }
        dict = std::move(records);
    }
    // Unsent changes are taken whatever happened to the kinds above, since the stored times say
    // nothing about them. One malformed entry is skipped without losing the others.
    const QVariant unsent = file.value(kUnsentChangesKey);
    if (unsent.typeId() == QMetaType::QVariantList) {
        for (const QVariant& entry : unsent.toList()) {
            if (const std::optional<platform::SyncChange> change = changeFromPlist(entry))
                m_changesForSyncEngine.append(*change);
            else
                synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] unsent change skipped: malformed"));
        }
    } else if (unsent.isValid()) {
        synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 of the wrong type").arg(kUnsentChangesKey));
    }
    synclog::xt(QStringLiteral("[GeneralSyncInfo readFromDisk] %1 groups, %2 calendars, %3 bookmarkFolders")
                    .arg(m_groups ? m_groups->size() : 0)
                    .arg(m_calendars ? m_calendars->size() : 0)
                    .arg(m_bookmarkFolders ? m_bookmarkFolders->size() : 0));
    // Empty dictionaries count as present here. Without a file the answer is false, even if all
    // three kinds were set to empty above.
    return fileRead && m_groups && m_calendars && m_bookmarkFolders;
}

// Writes the whole state: a kind that is none gets no entry, while an empty one is stored as an
// empty dictionary. Each time goes in beside its records because readFromDisk compares it before
// taking them.
void GeneralSyncInfo::saveToDisk()
{
    QVariantMap file;
    for (int k = 0; k < kKindCount; ++k) {
        const Kind kind = Kind(k);
        if (const std::optional<QVariantMap>& dict = dictionary(kind))
            file.insert(info(kind).fileKey, *dict);
        if (!syncTime(kind).isEmpty())
            file.insert(info(kind).timeKey, syncTime(kind));
    }
    if (!m_changesForSyncEngine.isEmpty()) {
        QVariantList unsent;
        for (const platform::SyncChange& change : std::as_const(m_changesForSyncEngine))
            unsent.append(changeToPlist(change));
        file.insert(kUnsentChangesKey, unsent);
    }
    // The count is of top-level keys, not records: three dictionaries, three times and the unsent
    // changes make 7.
    synclog::xt(QStringLiteral("[GeneralSyncInfo saveToDisk] called with %1 entries").arg(file.size()));
    // With nothing to store, an existing file is left as it is.
    if (file.isEmpty())
        return;
    const QString path = filePath();
    if (!createDirPathForFile(path))
        return;
    // The old file stays until the new one is complete: the write replaces it
    // only on success. The window's thread hands the bytes to the program's
    // writer, which writes them in the order given (a busy disk's flush would
    // hold the window); every save writes the whole file, so one that failed
    // there is made again by the next.
    QString error;
    bool written = false;
    platform::FileWriteQueue* writer = platform::runloop::isMainThread() ? platform::FileWriteQueue::shared() : nullptr;
    if (writer) {
        QByteArray bytes = platform::plist::toXml(file, &error);
        // Empty bytes mean the conversion failed. On this path success only says that the bytes
        // were handed over; an error while writing them does not reach the log line below.
        written = !bytes.isEmpty();
        if (written)
            writer->post(path, std::move(bytes));
    } else {
        written = platform::plist::writeFile(path, file, &error);
    }
    if (!written)
        synclog::xt(QStringLiteral("[GeneralSyncInfo saveToDisk] cannot write %1: %2").arg(path, error));
}

// Works on the parent folder only, so the file itself need not exist: for "/a/b/x.plist" it checks
// or makes "/a/b".
bool GeneralSyncInfo::createDirPathForFile(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (QFileInfo(parent).isDir() || platform::makeFolder(parent))
        return true;
    synclog::xt(QStringLiteral("Beep: cannot create the folder %1").arg(parent));
    return false;
}
