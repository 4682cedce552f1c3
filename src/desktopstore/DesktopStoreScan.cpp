#include "desktopstore/DesktopStore.h"

#include "desktopstore/ContactCard.h"
#include "desktopstore/DesktopStoreParts.h"
#include "desktopstore/SafeFolder.h"
#include "platform/FileIO.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

// The scan: which item files another program added, changed or removed since
// the store last saw them, found by their file times, sizes and inodes; only
// those files are read.
namespace desktopstore {

using namespace parts;
using platform::ISyncRecordEntityNameKey;
using platform::SyncChange;

namespace {

// A small text file (a calendar's display name), trimmed; empty when missing.
QString readSmallText(const QString& path)
{
    const std::optional<QByteArray> data = platform::readRegularFile(path, 4096, platform::Symlinks::Refuse);
    return data ? QString::fromUtf8(*data).trimmed() : QString();
}

// Item files: not hidden, not an editor's backup or temporary file.
bool isItemFileName(const QString& name, const QString& suffix)
{
    return !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char('~'))
        && name.endsWith(suffix, Qt::CaseInsensitive) && name.size() > suffix.size();
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    const std::optional<QVariant> na = platform::syncengine::normalizedValue(a);
    const std::optional<QVariant> nb = platform::syncengine::normalizedValue(b);
    return na && nb ? *na == *nb : a == b;
}

QVariantList fieldChanges(const QVariantMap& before, const QVariantMap& after)
{
    QVariantList changes;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()) || !sameValue(before.value(it.key()), it.value()))
            changes.append(SyncChange::setChange(it.key(), it.value()));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changes.append(SyncChange::clearChange(it.key()));
    }
    return changes;
}

// The changes that turn the records before into those after.
void diffRecords(const QVariantMap& before, const QVariantMap& after, QList<SyncChange>& out)
{
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QVariantMap record = it.value().toMap();
        if (!before.contains(it.key())) {
            out.append(SyncChange(SyncChange::Add, it.key(), fieldChanges({}, record)));
        } else {
            const QVariantList changes = fieldChanges(before.value(it.key()).toMap(), record);
            if (!changes.isEmpty())
                out.append(SyncChange(SyncChange::Modify, it.key(), changes));
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out.append(SyncChange(SyncChange::Delete, it.key()));
    }
}

struct Listed {
    QString name;
    StatEtag etag;
    qint64 size = 0;
};

// A folder's listing: the entries wanted accepts that are regular files (or,
// with folders, folders), links followed, with their etags and sizes; or the
// errno of a folder that could not be listed.
struct Listing {
    QList<Listed> entries;
    int error = 0;
};

Listing listFolder(const QString& path, const std::function<bool(const QString&)>& wanted, bool folders = false)
{
    Listing listing;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        // Only readdir's own failure leaves errno set at the end.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            listing.error = errno;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || !wanted(name))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !(folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            continue;
        listing.entries.append({name, StatEtag::of(st), qint64(st.st_size)});
    }
    ::closedir(dir);
    if (listing.error != 0)
        listing.entries.clear();
    return listing;
}

QString listingError(int error)
{
    return QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

const QString kMissing = QStringLiteral("it is missing");

// The records of a file under another main record id: its sub-records name
// their owner by it and its moved occurrences carry it.
QVariantMap rekeyed(const QVariantMap& records, const QString& from, const QString& to)
{
    QVariantMap out;
    const QString prefix = from + QLatin1Char('.');
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        QString id = it.key();
        if (id == from)
            id = to;
        else if (id.startsWith(prefix))
            id = to + id.mid(from.size());
        QVariantMap record = it.value().toMap();
        for (const QString& key : {kContactKey, kOwnerKey}) {
            if (record.value(key).toList() == QVariantList{from})
                record.insert(key, QVariantList{to});
        }
        out.insert(id, record);
    }
    return out;
}

// Why a file of size bytes at path could not be read, for the user: the
// read's error without the path.
QString unreadReason(const QString& error, const QString& path, qint64 size)
{
    if (size > kMaxItemFileSize)
        return QStringLiteral("it is larger than %1 MB").arg(kMaxItemFileSize / (1024 * 1024));
    QString reason = error;
    return reason.replace(path, QStringLiteral("it"));
}

} // namespace

QString DesktopStore::calendarTitleForNewEvents(const QString& root)
{
    // The calendars in the order a scan keys them (their folders' names).
    QStringList folders;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1Char('.')) && name != kContactsFolderName && name != kNotesFolderName)
            folders << name;
    }
    std::sort(folders.begin(), folders.end());
    if (folders.isEmpty())
        return kDefaultCalendarFolder;
    const QString title = readSmallText(root + QLatin1Char('/') + folders.first() + QLatin1Char('/') + kDisplayNameFile);
    return title.isEmpty() ? folders.first() : title;
}

void DesktopStore::skippedFileBack(const QString& relative) const
{
    m_skipped.remove(relative);
    m_skippedToTell.append({relative, QString()});
}

void DesktopStore::tellSkippedFiles()
{
    const QList<std::pair<QString, QString>> told = std::exchange(m_skippedToTell, {});
    if (!m_skippedFile)
        return;
    for (const auto& [relative, reason] : told)
        m_skippedFile(relative, reason);
}

std::optional<QByteArray> DesktopStore::readItemFile(const QString& path, QString* error) const
{
    if (m_fileRead)
        m_fileRead(path);
    return platform::readRegularFile(path, kMaxItemFileSize, platform::Symlinks::Follow, error);
}

void DesktopStore::scanFolder(const QString& folderName, const QString& calendarId, Scan& result,
                              Seen& seen) const
{
    const QString suffix = folderName == kContactsFolderName ? QStringLiteral(".vcf") : QStringLiteral(".ics");
    // One pass over the folder: its names and each item file's etag. Only a
    // file whose etag moved is read. A folder that cannot be listed, or one
    // gone that held files the store knows, says nothing of its files: the
    // scan ends, and none of them is taken for removed.
    const Listing listing = listFolder(itemPath(folderName),
                                       [&](const QString& name) { return isItemFileName(name, suffix); });
    if (listing.error != 0 && (listing.error != ENOENT || knowsFilesIn(folderName))) {
        result.failure =
            ScanFailure{itemPath(folderName), listing.error == ENOENT ? kMissing : listingError(listing.error)};
        return;
    }
    // The known files of the folder not listed any more, by their UIDs: a
    // new file holding one of them is that item under another name (a tool
    // that names its files by UID renamed it), not a new item beside a gone
    // one. Made when the scan reads the folder's first new file.
    std::optional<QHash<QString, QString>> goneByUid;
    const auto goneWithUid = [&](const QString& uid) {
        if (!goneByUid) {
            goneByUid.emplace();
            const QString prefix = folderName + QLatin1Char('/');
            QSet<QString> listed;
            listed.reserve(listing.entries.size());
            for (const Listed& entry : listing.entries)
                listed.insert(entry.name);
            for (auto it = m_files.lowerBound(prefix); it != m_files.cend() && it.key().startsWith(prefix); ++it) {
                if (!it->uid.isEmpty() && !listed.contains(it.key().mid(prefix.size())))
                    goneByUid->insert(it->uid, it.key());
            }
        }
        return goneByUid->take(uid);
    };
    for (const auto& [name, etag, size] : listing.entries) {
        const QString relative = folderName + QLatin1Char('/') + name;
        const auto known = m_files.constFind(relative);
        seen.paths.append(relative);
        if (known != m_files.cend())
            ++seen.known;
        // Skipped before and not changed since: not read or logged again.
        if (const auto skipped = m_skipped.constFind(relative); skipped != m_skipped.cend() && etag == *skipped)
            continue;
        // What the store knows of an unchanged file stays as it is.
        if (known != m_files.cend() && etag == known->etag) {
            if (m_skipped.contains(relative))
                skippedFileBack(relative);
            continue;
        }
        FileEntry entry = known != m_files.cend() ? *known : FileEntry();
        const QString path = itemPath(relative);
        QString error;
        const std::optional<QByteArray> data = readItemFile(path, &error);
        const QByteArray hash = data ? hashOf(*data) : QByteArray();
        if (data && (known == m_files.cend() || hash != known->hash)) {
            if (!result.idsMade)
                makeIds(result);
            const bool fresh = entry.recordId.isEmpty();
            if (fresh)
                entry.recordId = freshId();
            std::optional<QVariantMap> records = readItem(*data, folderName, calendarId, entry, &error);
            // A new file holding the UID of a known file gone from the folder
            // is that file moved: read again as the store knew it, its item
            // keeps its record ids, and only what differs is a change.
            QString movedFrom;
            if (records && fresh && !entry.uid.isEmpty())
                movedFrom = goneWithUid(entry.uid);
            if (!movedFrom.isEmpty()) {
                entry = *m_files.constFind(movedFrom);
                records = readItem(*data, folderName, calendarId, entry, &error);
            }
            // A value the hub cannot store (text with a control character)
            // would fail every session that pushes it: the file is left out.
            if (records && !platform::syncengine::normalizedValue(*records)) {
                error = QStringLiteral("it holds a character the sync cannot carry (a control character)");
                records.reset();
            }
            if (records && !movedFrom.isEmpty()) {
                result.files.remove(movedFrom);
                seen.moved.insert(movedFrom);
                ++seen.known;
                log(QStringLiteral("Desktop store: %1 is %2 under a new name").arg(relative, movedFrom));
            }
            if (records) {
                // A new file's record is known by the file's UID where
                // that is free: the store that lost its state finds it
                // in the hub by it.
                if (fresh && movedFrom.isEmpty() && isSafeName(entry.uid) && !result.ids.contains(entry.uid)) {
                    records = rekeyed(*records, entry.recordId, entry.uid);
                    entry.recordId = entry.uid;
                }
                result.ids.insert(entry.recordId);
                diffRecords(entry.records, *records, result.changes);
                entry.records = *records;
                // khard drops a card without a UID: the file gets the
                // one the store gave it, once.
                if (folderName == kContactsFolderName) {
                    if (std::optional<QByteArray> withUid = cardWithUid(*data, entry.uid))
                        result.withUid.insert(relative, *withUid);
                }
            } else {
                entry.recordId = known != m_files.cend() ? known->recordId : QString();
            }
        }
        if (!error.isEmpty()) {
            // Left as it is, and what the hub had of it stays.
            log(QStringLiteral("Desktop store: %1 skipped: %2").arg(relative, error));
            m_skipped.insert(relative, etag.text());
            m_skippedToTell.append({relative, data ? error : unreadReason(error, path, size)});
            continue;
        }
        if (m_skipped.contains(relative))
            skippedFileBack(relative);
        entry.etag = etag.text();
        entry.hash = hash;
        result.files.insert(relative, entry);
    }
}

void DesktopStore::makeIds(Scan& result) const
{
    for (const FileEntry& entry : m_files)
        result.ids.insert(entry.recordId);
    for (const CalendarEntry& calendar : m_calendars)
        result.ids.insert(calendar.id);
    for (const GroupEntry& group : m_groups)
        result.ids.insert(group.id);
    result.idsMade = true;
}

bool DesktopStore::knowsFilesIn(const QString& folderName) const
{
    const QString prefix = folderName + QLatin1Char('/');
    const auto it = m_files.lowerBound(prefix);
    return it != m_files.cend() && it.key().startsWith(prefix);
}

std::optional<DesktopStore::ScanFailure> DesktopStore::rootFailure() const
{
    const bool knows = m_hasState && !(m_files.isEmpty() && m_calendars.isEmpty());
    DIR* dir = ::opendir(QFile::encodeName(m_root).constData());
    if (!dir) {
        const int error = errno;
        if (error == ENOENT && !knows)
            return std::nullopt;
        return ScanFailure{m_root, error == ENOENT ? kMissing : listingError(error)};
    }
    ::closedir(dir);
    // The state file went while the store ran: the folder was emptied, or
    // another took its place (a share not mounted). Its files are not gone
    // from the phone for that; a new start matches the folder to the hub.
    if (knows && m_stateSaved && !hasStateFile())
        return ScanFailure{m_root, QStringLiteral("it no longer holds the sync's state file (it was emptied, "
                                                  "replaced or is not mounted)")};
    return std::nullopt;
}

void DesktopStore::findEmptied(Scan& result) const
{
    // Every file the store knows in a folder gone at once (at least
    // kEmptiedFolderMinimum), the folder there; or more than
    // kNearlyEmptiedPercent of what a folder of kNearlyEmptiedFolderMinimum
    // or more held when the sides last agreed on it: the files the store
    // knows there and those the folder lost since, carried to the other side
    // by earlier sessions, so that a folder emptied a few files at a time is
    // seen as a whole. Asked about the files this scan finds gone. In the
    // order the scan reads the folders.
    QStringList folders;
    for (const QString& name : {kContactsFolderName, kNotesFolderName}) {
        if (result.lost.contains(name))
            folders.append(name);
    }
    for (auto lost = result.lost.cbegin(); lost != result.lost.cend(); ++lost) {
        if (lost.key() != kContactsFolderName && lost.key() != kNotesFolderName)
            folders.append(lost.key());
    }
    for (const QString& folderName : std::as_const(folders)) {
        if (m_emptyingAllowed.contains(folderName))
            continue;
        const QString prefix = folderName + QLatin1Char('/');
        int known = 0;
        for (auto it = m_files.lowerBound(prefix); it != m_files.cend() && it.key().startsWith(prefix); ++it)
            ++known;
        const int goneNow = int(result.lost.value(folderName).size());
        int goneBefore = 0;
        const QStringList before = m_lost.value(folderName);
        for (const QString& id : before) {
            // One put back under its old id (its file holds the UID it was
            // known by) is there again.
            if (!(result.idsMade && result.ids.contains(id)))
                ++goneBefore;
        }
        const int held = known + int(before.size());
        const int gone = goneNow + goneBefore;
        const auto nearlyAll = [](qint64 part, qint64 whole) {
            return whole >= kNearlyEmptiedFolderMinimum && part * 100 > qint64(kNearlyEmptiedPercent) * whole;
        };
        if ((known >= kEmptiedFolderMinimum && goneNow == known) || nearlyAll(goneNow, known)
            || nearlyAll(gone, held)) {
            result.emptied.append(folderName);
            result.emptiedFiles += goneNow;
            result.emptiedKnown += known;
        }
    }
}

void DesktopStore::tellEmptied(const QStringList& folders, int files, int known)
{
    if (folders == m_emptiedTold)
        return;
    m_emptiedTold = folders;
    if (files == known)
        log(QStringLiteral("Desktop store: no sync: every file of %1 is gone (%2 files); held for the user's word")
                .arg(folders.join(QStringLiteral(", ")))
                .arg(files));
    else
        log(QStringLiteral("Desktop store: no sync: %1 of the %2 files of %3 are gone; held for the user's word")
                .arg(files)
                .arg(known)
                .arg(folders.join(QStringLiteral(", "))));
    if (m_emptiedFolders)
        m_emptiedFolders(folders, files, known);
}

void DesktopStore::answerEmptiedFolders(const QStringList& folders, bool keep)
{
    if (m_syncing) {
        m_answerAfterSync = [this, folders, keep] { answerEmptiedFolders(folders, keep); };
        return;
    }
    m_emptiedTold.clear();
    if (keep) {
        writeBackFiles(folders);
    } else {
        for (const QString& folder : folders)
            m_emptyingAllowed.insert(folder);
        log(QStringLiteral("Desktop store: the items of %1 are deleted on the other side, as the user chose")
                .arg(folders.join(QStringLiteral(", "))));
    }
    synchronize();
}

void DesktopStore::writeBackFiles(const QStringList& folders)
{
    const SafeFolder inside(m_root);
    int written = 0;
    for (const QString& folder : folders) {
        const QString prefix = folder + QLatin1Char('/');
        for (auto it = m_files.lowerBound(prefix); it != m_files.end() && it.key().startsWith(prefix); ++it) {
            const QString& relative = it.key();
            // A file there now is another program's: the next scan reads it
            // (one put there while this one is written is kept too). One the
            // question's scan saw under a new name is there too.
            if (m_movedWhenEmptied.contains(relative) || QFileInfo::exists(itemPath(relative)))
                continue;
            const QByteArray text = writeItem(relative, *it, {});
            // Written under a hidden name (never an item) and renamed.
            const QString staged = prefix + QLatin1Char('.') + relative.mid(prefix.size()) + QStringLiteral(".new");
            QString error;
            if (!inside.writeFile(staged, text, &error) || !inside.moveFile(staged, relative, &error, SafeFolder::Existing::Keep)) {
                log(QStringLiteral("Desktop store: %1 could not be written back: %2").arg(relative, error));
                inside.removeFile(staged);
                continue;
            }
            it->etag = etagOf(itemPath(relative));
            it->hash = hashOf(text);
            ++written;
        }
    }
    log(QStringLiteral("Desktop store: %1 files of %2 written back, as the user chose")
            .arg(written)
            .arg(folders.join(QStringLiteral(", "))));
    saveState();
}

void DesktopStore::tellSyncFailure(const std::optional<ScanFailure>& failure)
{
    // Once per failure: the store tries again every few seconds.
    const QString told = failure ? failure->folder + QLatin1Char('\n') + failure->reason : QString();
    if (told == m_failureTold)
        return;
    m_failureTold = told;
    if (failure)
        log(QStringLiteral("Desktop store: no sync: %1: %2").arg(failure->folder, failure->reason));
    if (m_syncFailure)
        m_syncFailure(failure ? failure->folder : QString(), failure ? failure->reason : QString());
}

DesktopStore::Scan DesktopStore::scan() const
{
    Scan result;
    if ((result.failure = rootFailure()))
        return result;
    // The files as the store knows them, shared until the scan finds one
    // new, changed or gone.
    result.files = m_files;
    Seen seen;
    const auto failed = [&] {
        if (!result.failure)
            return false;
        result = Scan{.failure = result.failure};
        return true;
    };
    for (const QString& name : {kContactsFolderName, kNotesFolderName}) {
        scanFolder(name, QString(), result, seen);
        if (failed())
            return result;
    }
    // A root not made yet holds nothing.
    const Listing folders = listFolder(
        m_root, [](const QString& name) { return !name.startsWith(QLatin1Char('.')); }, true);
    if (folders.error != 0 && folders.error != ENOENT) {
        result = Scan{.failure = ScanFailure{m_root, listingError(folders.error)}};
        return result;
    }
    for (const Listed& listed : folders.entries) {
        const QString& name = listed.name;
        if (name == kContactsFolderName || name == kNotesFolderName)
            continue;
        CalendarEntry calendar = m_calendars.value(name);
        QString title = readSmallText(itemPath(name + QLatin1Char('/') + kDisplayNameFile));
        if (title.isEmpty())
            title = name;
        const QString color = readSmallText(itemPath(name + QLatin1Char('/') + kColorFile));
        if (calendar.id.isEmpty()) {
            calendar.id = freshId();
            QVariantList fields{SyncChange::setChange(ISyncRecordEntityNameKey, platform::entity::Calendar),
                                SyncChange::setChange(kTitleKey, title), SyncChange::setChange(kReadOnlyKey, false)};
            if (!color.isEmpty())
                fields.append(SyncChange::setChange(kColorKey, color));
            result.changes.append(SyncChange(SyncChange::Add, calendar.id, fields));
        } else {
            QVariantList fields;
            if (calendar.title != title)
                fields.append(SyncChange::setChange(kTitleKey, title));
            if (calendar.color != color)
                fields.append(color.isEmpty() ? SyncChange::clearChange(kColorKey) : SyncChange::setChange(kColorKey, color));
            if (!fields.isEmpty())
                result.changes.append(SyncChange(SyncChange::Modify, calendar.id, fields));
        }
        calendar.color = color;
        calendar.title = title;
        result.calendars.insert(name, calendar);
        scanFolder(name, calendar.id, result, seen);
        if (failed())
            return result;
    }
    // Files gone: only looked for when fewer known ones were seen than known,
    // or when a file left out before may be gone.
    if (seen.known != m_files.size() || !m_skipped.isEmpty()) {
        const QSet<QString> seenPaths(seen.paths.cbegin(), seen.paths.cend());
        if (seen.known != m_files.size()) {
            for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
                if (!seenPaths.contains(it.key()) && !seen.moved.contains(it.key())) {
                    diffRecords(it->records, {}, result.changes);
                    result.files.remove(it.key());
                    result.lost[it.key().section(QLatin1Char('/'), 0, 0)].append(it->recordId);
                }
            }
            findEmptied(result);
        }
        result.moved = seen.moved;
        for (const QString& relative : m_skipped.keys()) {
            if (!seenPaths.contains(relative))
                skippedFileBack(relative);
        }
    }
    for (auto it = m_calendars.cbegin(); it != m_calendars.cend(); ++it) {
        if (!result.calendars.contains(it.key()))
            result.changes.append(SyncChange(SyncChange::Delete, it->id));
    }
    result.groups = groupsOf(result.files, m_groups);
    for (auto it = result.groups.begin(); it != result.groups.end(); ++it) {
        const auto known = m_groups.constFind(it.key());
        if (known == m_groups.cend()) {
            it->id = freshId();
            result.changes.append(SyncChange(
                SyncChange::Add, it->id,
                {SyncChange::setChange(ISyncRecordEntityNameKey, platform::entity::Group),
                 SyncChange::setChange(kNameKey, it.key()), SyncChange::setChange(kMembersKey, it->members)}));
        } else if (known->members != it->members) {
            result.changes.append(
                SyncChange(SyncChange::Modify, it->id, {SyncChange::setChange(kMembersKey, it->members)}));
        }
    }
    // A group nobody names any more is gone; one that never had members here
    // (the hub's) stays.
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it) {
        if (result.groups.contains(it.key()))
            continue;
        if (it->members.isEmpty())
            result.groups.insert(it.key(), *it);
        else
            result.changes.append(SyncChange(SyncChange::Delete, it->id));
    }
    return result;
}

DesktopStore::GroupMap DesktopStore::groupsOf(const FileMap& files, const GroupMap& known)
{
    GroupMap groups;
    for (const FileEntry& entry : files) {
        for (const QString& name : entry.groups) {
            GroupEntry& group = groups[name];
            group.id = known.value(name).id;
            group.members.append(entry.recordId);
        }
    }
    for (GroupEntry& group : groups)
        group.members.sort();
    return groups;
}

QList<SyncChange> DesktopStore::pendingChanges()
{
    finishWork();
    QList<SyncChange> changes = scan().changes;
    tellSkippedFiles();
    return changes;
}

} // namespace desktopstore
