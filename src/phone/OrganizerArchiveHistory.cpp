#include "phone/OrganizerArchive.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "phone/BackupRules.h"
#include "phone/HistoryName.h"
#include "phone/MFDevice.h"
#include "phone/PhoneLog.h"
#include "platform/Clock.h"
#include "platform/DropElsewhere.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

bool historyIsFileName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\0')) && name != QLatin1String("..")
           && historyname::timeOfName(name, QLatin1String(OrganizerArchive::kHistoryPrefix)).isValid();
}

QStringList historyFileNames(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QStringList names;
    const QStringList listed = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : listed) {
        if (historyIsFileName(name))
            names.append(name);
    }
    return names;
}

void historyLogChain(const QString& why, const QString& name)
{
    qCWarning(lcPhone) << "organizer archive: difference chain refused:" << why << name;
    QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: difference chain refused (%1): %2").arg(why, name));
}

// The storage entry with a mutable copy of its items; entries of the wrong
// kind count as empty.
QVariantMap historyStorageOf(const QVariantMap& data, const QString& name)
{
    QVariantMap storage = data.value(name).toMap();
    storage.insert(QLatin1String(OrganizerArchive::kItemsKey),
                   storage.value(QLatin1String(OrganizerArchive::kItemsKey)).toList());
    return storage;
}

void historyApply(QVariantMap& merged, const QVariantMap& diff)
{
    for (int type = 0; type < OrganizerArchive::kHeldTypes; ++type) {
        const QString name = OrganizerArchive::dbName(type);
        const QVariant commands = diff.value(name);
        if (commands.typeId() != QMetaType::QVariantList)
            continue;
        QVariantMap storage = merged.value(name).toMap();
        for (const QVariant& entry : commands.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap command = entry.toMap();
            const QString uri = command.value(QLatin1String(OrganizerArchive::kSourceURIKey)).toString();
            const QString kind = command.value(QLatin1String(OrganizerArchive::kCommandKey)).toString();
            if (kind == QLatin1String("Delete"))
                OrganizerArchive::deleteItemInDictionary(storage, uri);
            else if (kind == QLatin1String("Replace"))
                OrganizerArchive::replaceItemInDictionary(storage, uri,
                                                          command.value(QLatin1String(OrganizerArchive::kVxDataKey)));
        }
        merged.insert(name, storage);
    }
}

void warnHistoryNotWritten(const QString& path, const QString& why)
{
    qCWarning(lcPhone) << "organizer archive: full history file not written" << path << why;
}

} // namespace

std::optional<QVariantMap> OrganizerArchive::mergeDiffDict(const QVariantMap& diff, const QString& baseName) const
{
    // Walk back to the full file without recursion, then apply the
    // differences from the oldest on.
    const QStringList present = historyFileNames(_otherDataHistoryPath);
    QList<QVariantMap> diffs{diff};
    QSet<QString> seen;
    QString name = baseName;
    QVariantMap base;
    for (;;) {
        if (!historyIsFileName(name)) {
            historyLogChain(QStringLiteral("not a history file name"), name);
            return std::nullopt;
        }
        if (seen.contains(name) || seen.size() >= present.size()) {
            historyLogChain(QStringLiteral("the chain loops or outruns the files present"), name);
            return std::nullopt;
        }
        seen.insert(name);
        const QString path = QDir(_otherDataHistoryPath).filePath(name);
        QString why;
        const QVariant read = QFileInfo(path).isFile() ? platform::plist::readFile(path, &why) : QVariant();
        if (read.typeId() != QMetaType::QVariantMap) {
            historyLogChain(QStringLiteral("unreadable file %1").arg(why), name);
            return std::nullopt;
        }
        const QVariantMap file = read.toMap();
        if (file.value(QLatin1String(kDiffIterationKey)).toLongLong() > 0) {
            diffs.prepend(file);
            name = file.value(QLatin1String(kDiffFileKey)).toString();
            continue;
        }
        base = file;
        break;
    }
    QVariantMap merged;
    for (int type = 0; type < kHeldTypes; ++type)
        merged.insert(dbName(type), historyStorageOf(base, dbName(type)));
    for (const QVariantMap& step : std::as_const(diffs))
        historyApply(merged, step);
    return merged;
}

QString OrganizerArchive::getLastHistoryFile() const
{
    const QStringList names = historyFileNames(_otherDataHistoryPath);
    return names.isEmpty() ? QString() : names.constLast();
}

void OrganizerArchive::takeCountersFromNewestHistoryFile()
{
    const QString newest = getLastHistoryFile();
    if (newest.isEmpty())
        return;
    // A whole file read for two numbers: on a worker, while the archive
    // opens. Whatever reads or changes them waits for it first.
    struct Counters {
        long iteration = 0;
        long changes = 0;
    };
    auto counters = std::make_shared<Counters>();
    _countersRead = platform::WorkerTask::start(
        [counters, path = QDir(_otherDataHistoryPath).filePath(newest)] {
            const QVariantMap file = platform::plist::readFile(path).toMap();
            counters->iteration = long(file.value(QLatin1String(kDiffIterationKey)).toLongLong());
            counters->changes = long(file.value(QLatin1String(kChangesToFullKey)).toLongLong());
        },
        [this, alive = std::weak_ptr<int>(_alive), counters] {
            if (alive.expired() || counters->iteration <= 0)
                return;
            _diffFileIteration = counters->iteration;
            _accumulatedChanges = counters->changes;
        });
}

void OrganizerArchive::finishCountersRead() const
{
    platform::WorkerTask::finishHeld(_countersRead);
}

QString OrganizerArchive::newHistoryPath() const
{
    return historyname::freeDatedPath(_otherDataHistoryPath, QLatin1String(kHistoryPrefix),
                                      platform::Clock::instance().currentDateTime());
}

bool OrganizerArchive::writeOtherDataToDiffFile(std::array<bool, kHeldTypes>* encoded)
{
    finishCountersRead();
    if (refuseWrite("difference file"))
        return true;
    // A list without a known base: its changes are not known, so the file
    // is a full one.
    for (int type = 0; type < kHeldTypes; ++type) {
        if (_historyBaseUnknown[type] && storage(type))
            return false;
    }
    // Each item new to its base or gone from it is a change of its own, found
    // without comparing items: past the room left, the file is a full one.
    const long roomLeft = std::max(kMaxChangesToFullFile - _accumulatedChanges, 0L);
    long atLeast = 0;
    for (int type = 0; type < kHeldTypes; ++type) {
        if (QVSyncElemList* list = storage(type)) {
            atLeast += long(list->countMissingAndGone(lastStorage(type), roomLeft - atLeast));
            if (atLeast > roomLeft)
                return false;
        }
    }
    QVariantMap diff;
    long count = 0;
    for (int type = 0; type < kHeldTypes; ++type) {
        QVSyncElemList* list = storage(type);
        if (!list)
            continue;
        QVSyncElemList& base = lastStorage(type);
        // Past the changes a chain takes, the file is a full one: the
        // comparison stops there.
        const long room = kMaxChangesToFullFile - _accumulatedChanges - count;
        const std::optional<QVariantList> commands = list->createDiffCommands(base, std::max(room, 0L));
        if (!commands || commands->isEmpty())
            continue;
        count += long(commands->size());
        // Past the room: the count below makes the file a full one.
        if (long(commands->size()) > room)
            break;
        if (encoded)
            (*encoded)[type] = true;
        diff.insert(dbName(type), *commands);
        // The base moves on by what this file tells, as the history does:
        // the changed items, not a copy of the whole list.
        base.applyDiffCommands(*commands, *list);
    }
    if (count == 0)
        return true;
    _accumulatedChanges += count;
    if (_accumulatedChanges > kMaxChangesToFullFile)
        return false;
    diff.insert(QLatin1String(kFileFormatKey), QLatin1String(kDiffFormat));
    const QString last = getLastHistoryFile();
    if (!last.isEmpty())
        diff.insert(QLatin1String(kDiffFileKey), last);
    diff.insert(QLatin1String(kDiffIterationKey), qlonglong(_diffFileIteration + 1));
    diff.insert(QLatin1String(kChangesToFullKey), qlonglong(_accumulatedChanges));
    const QString path = newHistoryPath();
    QString why;
    if (path.isEmpty() || !platform::plist::writeFile(path, diff, &why)) {
        // Not written: the caller writes a full file, so the history keeps
        // these changes.
        qCWarning(lcPhone) << "organizer archive: difference file not written" << path << why;
        return false;
    }
    ++_diffFileIteration;
    if (MFDeviceInfo* info = _mfDevice.devInfo())
        info->writeDeviceDictNow();
    return true;
}

void OrganizerArchive::takeHistoryBase(int type)
{
    _lastStorageStates[type].clear();
    // Whether one is kept is asked of the phone as a whole: a type left out
    // of the backup keeps its base, so the others' files stay differences.
    _historyBaseUnknown[type] = !_mfDevice.backupRules().backupEnabled();
    replaceHistoryBase(type, _historyBaseUnknown[type] ? nullptr : _storage[type]->copyOfPhoneItems());
}

void OrganizerArchive::replaceHistoryBase(int type, std::unique_ptr<QVSyncElemList> base)
{
    // The base it replaces is ten thousand items of its own, shared with
    // nothing: freed on another thread.
    if (std::unique_ptr<QVSyncElemList> old = std::exchange(_lastStorage[type], std::move(base)))
        platform::dropElsewhere(std::move(old));
}

void OrganizerArchive::writeOtherDataToFile(int type)
{
    writeOtherData(type, nullptr);
}

void OrganizerArchive::writeOtherData(int type, std::function<void()> writtenInBackground)
{
    // One write of the working file at a time, in order; the next one
    // compares with what the last left on disk.
    finishWorkingWrite();
    finishCountersRead();
    _archivedChanged = false;
    if (refuseWrite("organizer data")) {
        tellWrittenOnLaterTurn(std::move(writtenInBackground));
        return;
    }
    bool backup = false;
    // A list a difference was made of is encoded for the file already (every
    // item through the phone's limits): the full dictionary takes that.
    std::array<bool, kHeldTypes> encoded{};
    const QString working = pathNameForDeviceSyncData();
    // The working file goes on a worker when the caller waits for it there;
    // a full history file this write makes goes with it.
    const bool onWorker = writtenInBackground && !working.isEmpty();
    if (type <= 4) {
        backup = _mfDevice.backupRules().backupEnabled() && _mfDevice.wantsToBackupOrganizerType(type);
        if (backup && _hasBaseFile && _diffFileIteration < kMaxDiffFiles) {
            if (writeOtherDataToDiffFile(&encoded)) {
                writeFullData(working, false, encoded, std::move(writtenInBackground));
                return;
            }
            // No difference: the history takes a full file and new bases.
            // When the caller waits anyway, that goes on a turn of its own
            // after the comparison's; it encodes and copies the lists as
            // they stand then. Whatever reads or writes the working file
            // before that turn makes it first (finishWorkingWrite).
            if (onWorker) {
                _fullWriteDue = [this, working, then = std::move(writtenInBackground)]() mutable {
                    writeFullData(working, true, {}, std::move(then));
                };
                platform::runloop::performAfterDelay(nullptr, QStringLiteral("fullHistoryFile"), 0.0,
                                                     [this, alive = std::weak_ptr<int>(_alive)] {
                                                         if (!alive.expired())
                                                             runFullWriteDue();
                                                     });
                return;
            }
        }
    }
    writeFullData(working, backup, encoded, std::move(writtenInBackground));
}

void OrganizerArchive::tellWrittenOnLaterTurn(std::function<void()> writtenInBackground)
{
    if (writtenInBackground)
        platform::runloop::performAfterDelay(nullptr, QStringLiteral("workingFileWritten"), 0.0,
                                             std::move(writtenInBackground));
}

void OrganizerArchive::runFullWriteDue() const
{
    if (std::function<void()> due = std::exchange(_fullWriteDue, nullptr))
        due();
}

void OrganizerArchive::writeFullData(const QString& working, bool fullHistoryFile,
                                     const std::array<bool, kHeldTypes>& encoded,
                                     std::function<void()> writtenInBackground)
{
    const bool onWorker = writtenInBackground && !working.isEmpty();
    QString historyPath;
    QVariantMap full{{QLatin1String(kFileFormatKey), QLatin1String(kFullFormat)},
                     {QLatin1String(kSyncAnchorsKey), _mfDevice.syncAnchors()}};
    for (int held = 0; held < kHeldTypes; ++held) {
        if (QVSyncElemList* list = storage(held))
            full.insert(dbName(held), encoded[held] ? list->holdDict() : list->dictionaryForFile());
    }
    // The copies are what the history holds, the base of its next
    // difference: they move on only with a history file. A write without one
    // leaves them, so its changes go into the next difference (and no list
    // is copied for a write that keeps no history). Like the file, they hold
    // the items on the phone only: one still waiting for room there is in no
    // history file, so no difference tells of it going.
    if (fullHistoryFile) {
        for (int held = 0; held < kHeldTypes; ++held) {
            QVSyncElemList* list = storage(held);
            replaceHistoryBase(held, list ? list->copyOfPhoneItems() : nullptr);
            _lastStorageStates[held].clear();
            _historyBaseUnknown[held] = false;
        }
        _diffFileIteration = 0;
        _accumulatedChanges = 0;
        historyPath = newHistoryPath();
        QString why;
        if (historyPath.isEmpty() || (!onWorker && !platform::plist::writeFile(historyPath, full, &why))) {
            warnHistoryNotWritten(historyPath, why);
            historyPath.clear();
        }
        // The chain's next difference applies to it. Without it the next
        // write is full again: a difference would name the base copies just
        // taken, which no file holds. A write on the worker that fails
        // takes it back in its follow-up, which the next write waits for.
        _hasBaseFile = !historyPath.isEmpty();
    }
    // Whether the working file already holds this, as the last write left it.
    const auto alreadyOnDisk = [working](const std::optional<WorkingFile>& last, const QVariantMap& data) {
        if (!last)
            return false;
        const QFileInfo onDisk(working);
        return onDisk.isFile() && onDisk.size() == last->size && onDisk.lastModified() == last->modified
            && last->data == data;
    };
    const auto writeWorking = [](const QString& path, const QVariantMap& data, QString* why) {
        return platform::makeFolder(QFileInfo(path).path()) && platform::plist::writeFile(path, data, why);
    };
    if (!onWorker) {
        QString why;
        const bool unchanged = alreadyOnDisk(_workingFile, full);
        const bool ok = unchanged || (!working.isEmpty() && writeWorking(working, full, &why));
        if (!unchanged)
            tookWorkingFileWritten(working, full, ok, why);
        tellWrittenOnLaterTurn(std::move(writtenInBackground));
    } else {
        // The comparison with the last write (every item of every list), the
        // list's encoding, the write and its flush go on a worker thread: the
        // dictionaries are values of their own there.
        // A full history file is written there too, first.
        struct Written {
            bool unchanged = false;
            bool ok = false;
            QString why;
            bool historyFailed = false;
            QString historyWhy;
        };
        const auto written = std::make_shared<Written>();
        _workingWrite = platform::WorkerTask::start(
            [working, full, last = _workingFile, written, alreadyOnDisk, writeWorking, historyPath] {
                written->historyFailed =
                    !historyPath.isEmpty() && !platform::plist::writeFile(historyPath, full, &written->historyWhy);
                written->unchanged = alreadyOnDisk(last, full);
                written->ok = written->unchanged || writeWorking(working, full, &written->why);
            },
            [this, working, full, written, historyPath, then = std::move(writtenInBackground)]() mutable {
                if (written->historyFailed) {
                    warnHistoryNotWritten(historyPath, written->historyWhy);
                    _hasBaseFile = false;
                }
                if (!written->unchanged)
                    tookWorkingFileWritten(working, full, written->ok, written->why);
                // Told on a turn of its own: the follow-up may run inside a
                // wait for it (finishWorkingWrite), even as the archive goes.
                tellWrittenOnLaterTurn(std::move(then));
            });
    }
    _deviceData = full;
    // The phone's window shows whether changes are left to write; not for
    // the write of an archive being closed.
    if (_alive)
        _mfDevice.postDeviceDirtyChangedNotify();
}

void OrganizerArchive::tookWorkingFileWritten(const QString& path, const QVariantMap& data, bool ok,
                                              const QString& why)
{
    if (ok) {
        noteWorkingFile(path, data);
        return;
    }
    _workingFile.reset();
    qCWarning(lcPhone) << "organizer archive: working file not written" << path << why;
}

void OrganizerArchive::finishWorkingWrite() const
{
    // A full file due on a later turn is made now, then waited for like any.
    runFullWriteDue();
    // Its follow-up starts no other write.
    platform::WorkerTask::finishHeld(_workingWrite);
}

void OrganizerArchive::noteWorkingFile(const QString& path, const QVariantMap& data)
{
    const QFileInfo file(path);
    if (file.isFile())
        _workingFile = WorkingFile{data, file.size(), file.lastModified()};
    else
        _workingFile.reset();
}
