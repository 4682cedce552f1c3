#include "phone/OrganizerArchive.h"

#include "foundation/NamedLog.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "phone/PhoneLog.h"
#include "phone/RawRecordStore.h"
#include "platform/DropElsewhere.h"
#include "platform/FileIO.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "platform/gui/Animation.h"
#include "syncengine/CompactValue.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::optional<QDateTime> modifiedIfSize(const QString& path, qint64 size)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() != size)
        return std::nullopt;
    return file.lastModified();
}

} // namespace

std::unique_ptr<QVSyncElemList> OrganizerArchive::listFromSyncState(int type, const QByteArray& bytes,
                                                                    const QString& path, bool deferred,
                                                                    const StoredValue* read) const
{
    QString why = read ? read->why : QString();
    const QVariant stored = read ? read->value : platform::syncengine::readStoredValue(bytes, &why);
    if (stored.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcPhone) << "organizer archive: unreadable sync state" << path << why;
        QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: unreadable sync state %1 %2").arg(path, why));
        return nullptr;
    }
    std::unique_ptr<QVSyncElemList> list = startListFromStoredValue(type, stored, deferred);
    list->finishFileDictionary();
    return list;
}

std::unique_ptr<QVSyncElemList> OrganizerArchive::startListFromStoredValue(int type, const QVariant& stored,
                                                                           bool deferred) const
{
    QVariantMap dict = stored.toMap();
    // A deferred state was found current at the start: its items are read
    // as they were then, even if the hub has synced since.
    const QVariant syncTime = _mfDevice.lastSyncTime(type);
    if (deferred && syncTime.isValid())
        dict.insert(QVSyncElemList::storedSyncTimeKey(), syncTime.toString());
    return QVSyncElemList::startFromFileDictionary(dict, dbName(type), type, &_mfDevice);
}

std::unique_ptr<QVSyncElemList> OrganizerArchive::loadCurrentSyncState(int type) const
{
    finishStateWrite();
    const QString path = pathNameForSyncState(type);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QString why;
    const QDateTime modified = QFileInfo(path).lastModified();
    const std::optional<QByteArray> bytes =
        platform::readRegularFile(path, kMaxSyncStateFileSize, platform::Symlinks::Follow, &why);
    if (!bytes) {
        qCWarning(lcPhone) << "organizer archive: unreadable sync state" << path << why;
        QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: unreadable sync state %1 %2").arg(path, why));
        return nullptr;
    }
    std::unique_ptr<QVSyncElemList> list = listFromSyncState(type, *bytes, path, false);
    // The file as read: a save that makes the same bytes leaves it alone.
    if (const std::optional<QDateTime> unchanged = modifiedIfSize(path, bytes->size());
        list && unchanged && *unchanged == modified)
        _storedStates.insert(type, {*bytes, modified});
    return list;
}

OrganizerArchive::SyncStateHead OrganizerArchive::readSyncStateHead(const QString& path)
{
    SyncStateHead read{path, {}, {}, {}};
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return read;
    read.modified = QFileInfo(path).lastModified();
    const std::optional<QByteArray> bytes =
        platform::readRegularFile(path, kMaxSyncStateFileSize, platform::Symlinks::Follow);
    // A property list of an earlier version is read now and replaced.
    if (!bytes || !platform::syncengine::isCompactValue(*bytes))
        return read;
    read.bytes = *bytes;
    // The items are read through, checked, and left where they lie.
    read.head =
        platform::syncengine::readStoredValueLeaving(read.bytes, {{QVSyncElemList::storedItemsKey()}, 0, false, true});
    return read;
}

bool OrganizerArchive::deferCurrentSyncState(int type, const SyncStateHead* ahead)
{
    finishStateWrite();
    if (type < 0 || type >= kTypes)
        return false;
    const QString path = pathNameForSyncState(type);
    if (path.isEmpty())
        return false;
    const SyncStateHead read = ahead && ahead->path == path ? *ahead : readSyncStateHead(path);
    if (read.bytes.isEmpty())
        return false;
    const QByteArray& bytes = read.bytes;
    const QDateTime& modified = read.modified;
    const QString& itemsKey = QVSyncElemList::storedItemsKey();
    const QVariant& head = read.head;
    if (head.typeId() != QMetaType::QVariantMap)
        return false;
    QVariantMap dict = head.toMap();
    const QVariant itemsAt = dict.value(itemsKey);
    if (itemsAt.metaType() != QMetaType::fromType<platform::syncengine::CompactSpan>())
        return false;
    const platform::syncengine::CompactSpan items = itemsAt.value<platform::syncengine::CompactSpan>();
    // In the dictionary as a reader that builds nothing leaves them: a list
    // or a map, empty.
    constexpr int kArrayMajorType = 4;
    if ((quint8(bytes.at(items.from)) >> 5) == kArrayMajorType)
        dict.insert(itemsKey, QVariantList());
    else
        dict.insert(itemsKey, QVariantMap());
    if (!QVSyncElemList::storedItemsStand(dict, _mfDevice.lastSyncTime(type)))
        return false;
    const std::optional<QDateTime> unchanged = modifiedIfSize(path, bytes.size());
    if (!unchanged || *unchanged != modified)
        return false;
    // A list read from the state checks the phone's sync environment against
    // its stored groups or calendars: that is done now, as a read would.
    dict.remove(itemsKey);
    if (QVSyncElemList::storedDictChecksEnvironment(dict))
        (void)QVSyncElemList::fromFileDictionary(dict, dbName(type), type, &_mfDevice);
    setList(type, nullptr);
    _storedStates.insert(type, {bytes, modified});
    DeferredState deferred{bytes,
                           dict.value(QVSyncElemList::storedSyncModeKey()),
                           dict.value(QVSyncElemList::storedSyncTimeKey()),
                           QVSyncElemList::storedChangesWait(dict),
                           dict,
                           items,
                           QVSyncElemList::storedChanges(dict),
                           nullptr,
                           std::make_shared<StoredValue>(),
                           nullptr,
                           nullptr,
                           QVariant(),
                           nullptr,
                           false,
                           {}};
    deferred.read->bytes = bytes;
    // Once read, its items are made a slice per turn: the phone's window
    // shows them soon after the start.
    deferred.reading = platform::WorkerTask::start(
        [read = deferred.read] {
            platform::syncengine::CompactBounds bounds;
            bounds.stop = &read->stop;
            read->value = platform::syncengine::readStoredValue(read->bytes, &read->why, bounds);
        },
        [this, alive = std::weak_ptr<int>(_alive), type, read = std::weak_ptr<StoredValue>(deferred.read)] {
            if (!alive.expired())
                readDeferredItemsAhead(type, read.lock());
        });
    _deferredStates[type] = std::move(deferred);
    return true;
}

void OrganizerArchive::letGoOfDeferredRead(DeferredState& deferred)
{
    if (deferred.read)
        deferred.read->stop = true;
    deferred.reading.reset();
    if (deferred.read)
        platform::dropElsewhere(std::move(deferred.read));
}

void OrganizerArchive::readDeferredItemsAhead(int type, const std::shared_ptr<StoredValue>& read)
{
    std::optional<DeferredState>& deferred = _deferredStates[type];
    if (!read || !deferred || deferred->read != read || deferred->ahead
        || read->value.typeId() != QMetaType::QVariantMap)
        return;
    deferred->aheadSyncTime = _mfDevice.lastSyncTime(type);
    deferred->aheadDescription = _mfDevice.syncDescription().get();
    deferred->aheadEngine = _mfDevice.wantsToUseSyncEngineForProperty(type);
    deferred->ahead = startListFromStoredValue(type, read->value, true);
    // As the list's start left them (it may edit them, as a read would).
    deferred->aheadEnvironments = syncEnvironmentsNow(type);
    // A state read, restamped or let go meanwhile ends this reading.
    readStoredItemsInTurns(
        [this, type]() -> QVSyncElemList* {
            const std::optional<DeferredState>& now = _deferredStates[type];
            return now ? now->ahead.get() : nullptr;
        },
        {});
}

namespace {

// Stored items made into a list's items in one turn: a few milliseconds' work
// (four hundred took 20 to 40 ms, a turn the window did not answer in, while
// a phone's window opened beside ten thousand stored cards).
constexpr qsizetype kStoredItemsSlice = 100;

} // namespace

void OrganizerArchive::readStoredItemsInTurns(std::function<QVSyncElemList*()> reading, std::function<void()> whenRead)
{
    const QVSyncElemList* list = reading();
    if (!list)
        return;
    platform::runloop::performAfterDelay(
        nullptr, QStringLiteral("storedItemsSlice"), 0.0,
        [this, alive = std::weak_ptr<int>(_alive), list, reading = std::move(reading),
         whenRead = std::move(whenRead)]() mutable {
            if (alive.expired())
                return;
            QVSyncElemList* now = reading();
            if (!now || now != list)
                return;
            if (!now->readStoredItems(kStoredItemsSlice))
                readStoredItemsInTurns(std::move(reading), std::move(whenRead));
            else if (whenRead)
                whenRead();
        });
}

bool OrganizerArchive::syncStateItemsReadAhead(int type) const
{
    return type >= 0 && type < kTypes && _deferredStates[type] && _deferredStates[type]->ahead
        && _deferredStates[type]->ahead->storedItemsAllRead();
}

bool OrganizerArchive::isSyncStateBeingRead(int type) const
{
    if (type < 0 || type >= kTypes || !_deferredStates[type] || !_deferredStates[type]->read)
        return false;
    const DeferredState& deferred = *_deferredStates[type];
    if (deferred.ahead)
        return !deferred.ahead->storedItemsAllRead();
    // The items are made ahead from the worker's follow-up.
    return deferred.reading && !deferred.reading->isFinished();
}

bool OrganizerArchive::deferredItemsAheadStand(int type) const
{
    const DeferredState& deferred = *_deferredStates[type];
    return deferred.ahead && deferred.read && deferred.read->bytes.constData() == deferred.bytes.constData()
        && deferred.read->bytes.size() == deferred.bytes.size() && deferred.aheadSyncTime == _mfDevice.lastSyncTime(type)
        && deferred.aheadDescription == _mfDevice.syncDescription().get()
        && deferred.aheadEngine == _mfDevice.wantsToUseSyncEngineForProperty(type)
        && deferred.aheadEnvironments == syncEnvironmentsNow(type);
}

QVariantList OrganizerArchive::syncEnvironmentsNow(int type) const
{
    // What a list's start reads of them: its own entry of the main and the
    // user environment (the work one, made from the main one when a window
    // edits them, it leaves as it is).
    const MFDevice::SyncEnvironments* environments = std::as_const(_mfDevice).syncEnvironments();
    const QString db = _mfDevice.dbName(type);
    QVariantList now;
    for (const std::optional<QVariantMap>* environment : {&environments->main, &environments->user})
        now.append(*environment ? (*environment)->value(db) : QVariant());
    return now;
}

void OrganizerArchive::readDeferredSyncState(int type) const
{
    finishStateWrite();
    if (!_deferredStates[type])
        return;
    const QByteArray bytes = _deferredStates[type]->bytes;
    const std::shared_ptr<QVSyncElemList> queue = std::move(_deferredStates[type]->queue);
    // Its items read ahead, while what they were read under stands.
    std::unique_ptr<QVSyncElemList> ahead;
    if (deferredItemsAheadStand(type))
        ahead = std::move(_deferredStates[type]->ahead);
    // What the worker read of them, once it is done, if they are still
    // those it read.
    std::shared_ptr<StoredValue> read = std::move(_deferredStates[type]->read);
    if (const std::shared_ptr<platform::WorkerTask> reading = std::move(_deferredStates[type]->reading))
        reading->waitForWork();
    if (read && (read->bytes.constData() != bytes.constData() || read->bytes.size() != bytes.size()))
        read.reset();
    _deferredStates[type].reset();
    // The lists are the archive's own, whose reading is put off to here.
    auto* self = const_cast<OrganizerArchive*>(this);
    std::unique_ptr<QVSyncElemList> list;
    if (ahead) {
        ahead->finishFileDictionary();
        list = std::move(ahead);
    } else {
        list = listFromSyncState(type, bytes, pathNameForSyncState(type), true, read.get());
    }
    if (!list)
        return;
    // A push from the queued changes' own list took its changes from there.
    if (queue) {
        list->clearChangesForSyncEngine();
        list->addChangesFromSyncMLFromOtherList(*queue);
    }
    self->setList(type, std::move(list));
    // The history's base is read from the same bytes when a difference is
    // taken, not copied now.
    if (type < kHeldTypes) {
        self->replaceHistoryBase(type, nullptr);
        // What the worker read is kept only for a history that takes
        // differences: its next one is taken against these values.
        _lastStorageStates[type] = {bytes, historyTakesDifferences() ? std::move(read) : nullptr, nullptr};
        _historyBaseUnknown[type] = false;
        self->readHistoryBaseInTurns(type);
    }
}

void OrganizerArchive::StoredBase::clear()
{
    bytes.clear();
    read.reset();
    reading.reset();
}

bool OrganizerArchive::historyTakesDifferences() const
{
    return _hasBaseFile && _mfDevice.backupRules().backupEnabled();
}

void OrganizerArchive::readHistoryBaseInTurns(int type)
{
    StoredBase& base = _lastStorageStates[type];
    // Only for a history that takes differences, and from what the worker
    // read (bytes it did not read are read when the difference is taken).
    if (!base.read || base.read->value.typeId() != QMetaType::QVariantMap || base.reading || _lastStorage[type]
        || !historyTakesDifferences())
        return;
    base.reading = startListFromStoredValue(type, base.read->value, true);
    // A base taken or replaced meanwhile ends this reading.
    readStoredItemsInTurns(
        [this, type]() -> QVSyncElemList* {
            return _lastStorage[type] ? nullptr : _lastStorageStates[type].reading.get();
        },
        [this, type] {
            StoredBase& read = _lastStorageStates[type];
            read.reading->finishFileDictionary();
            replaceHistoryBase(type, std::move(read.reading));
            read.clear();
        });
}

bool OrganizerArchive::deferredChangesWait(int type) const
{
    const DeferredState& deferred = *_deferredStates[type];
    return deferred.queue ? deferred.queue->hasQueuedChangesForSyncEngine() : deferred.changesWait;
}

QVSyncElemList* OrganizerArchive::queueStorage(int type) const
{
    if (type < 0 || type >= kTypes)
        return nullptr;
    std::optional<DeferredState>& deferred = _deferredStates[type];
    if (!deferred)
        return storage(type);
    if (!deferred->queue) {
        if (!deferred->changesWait)
            return nullptr;
        deferred->queue = queueListFromSyncState(type, deferred->bytes);
        // Bytes this cannot read are read whole, as they were before.
        if (!deferred->queue)
            return storage(type);
        // What a save compares the queue with, in the form the list stores.
        deferred->changes = deferred->queue->storedChangesForSyncEngine();
    }
    return deferred->queue->hasQueuedChangesForSyncEngine() ? deferred->queue.get() : nullptr;
}

QVSyncElemList& OrganizerArchive::lastStorage(int type)
{
    if (StoredBase& base = _lastStorageStates[type]; !_lastStorage[type] && base.reading) {
        // Read in turns so far: the rest is read now.
        base.reading->finishFileDictionary();
        _lastStorage[type] = std::move(base.reading);
    } else if (!_lastStorage[type] && !base.isEmpty()) {
        _lastStorage[type] = listFromSyncState(type, base.bytes, pathNameForSyncState(type), true, base.read.get());
    }
    _lastStorageStates[type].clear();
    if (!_lastStorage[type])
        _lastStorage[type] = QVSyncElemList::fromFileDictionary(std::nullopt, dbName(type), type, &_mfDevice);
    return *_lastStorage[type];
}

bool OrganizerArchive::restampDeferredState(int type, const QVariant& syncTime)
{
    finishStateWrite();
    DeferredState& deferred = *_deferredStates[type];
    QVariantMap head = deferred.head;
    head.insert(QVSyncElemList::storedSyncTimeKey(), syncTime.toString());
    // The queue as a push from the queued changes' list left it.
    const QVariantList changes = deferred.queue ? deferred.queue->storedChangesForSyncEngine() : deferred.changes;
    if (changes.isEmpty())
        head.remove(QVSyncElemList::storedChangesKey());
    else
        head.insert(QVSyncElemList::storedChangesKey(), changes);
    // What the phone held before a loss goes once a push told the hub.
    if (deferred.queue && deferred.queue->phoneEntriesHeldBeforeLoss().isEmpty())
        head.remove(QVSyncElemList::storedPhoneHeldKey());
    const std::optional<platform::syncengine::CompactMapAround> around =
        platform::syncengine::compactMapAround(head, QVSyncElemList::storedItemsKey());
    const platform::syncengine::CompactSpan items = deferred.items;
    const bool inside = items.from > 0 && items.size > 0 && items.from + items.size <= deferred.bytes.size();
    const QString path = pathNameForSyncState(type);
    QString why;
    // The items go from the stored bytes to the file as they lie, unread.
    if (!around || !inside
        || !platform::writeFileAtomically(
            path, {around->before, QByteArrayView(deferred.bytes).sliced(items.from, items.size), around->after},
            &why)) {
        qCWarning(lcPhone) << "organizer archive: sync state not saved" << path << why;
        return false;
    }
    // The bytes in memory become the file's, changed where they lie when
    // no other holds them; what was read of the old ones goes.
    _storedStates.remove(type);
    letGoOfDeferredRead(deferred);
    deferred.ahead.reset();
    (void)platform::syncengine::replaceAround(deferred.bytes, deferred.items, *around);
    deferred.syncTime = syncTime.toString();
    deferred.head = head;
    deferred.changes = changes;
    deferred.changesWait = !changes.isEmpty();
    const QFileInfo file(path);
    if (file.isFile() && file.size() == deferred.bytes.size())
        _storedStates.insert(type, {deferred.bytes, file.lastModified()});
    return true;
}

std::optional<OrganizerArchive::StateToWrite> OrganizerArchive::syncStateToWrite(int type)
{
    finishStateWrite();
    if (refuseWrite("sync state"))
        return std::nullopt;
    const QString path = pathNameForSyncState(type);
    if (path.isEmpty())
        return std::nullopt;
    platform::makeFolder(_subTempPath);
    if (!_mfDevice.wantsToUseSyncEngineForProperty(type)) {
        _storedStates.remove(type);
        QFile::remove(path);
        return std::nullopt;
    }
    // A state whose items were never read stands as read while the device
    // keeps the sync mode and time it holds, and the file is as it was.
    if (const std::optional<DeferredState>& deferred = _deferredStates[type]) {
        const QVariant syncTime = _mfDevice.lastSyncTime(type);
        const auto stored = _storedStates.constFind(type);
        const std::optional<QDateTime> modified =
            stored != _storedStates.cend() ? modifiedIfSize(path, stored->bytes.size()) : std::nullopt;
        if (deferred->syncMode.typeId() == QMetaType::LongLong
            && deferred->syncMode.toLongLong() == qlonglong(_mfDevice.syncDirectionsModus(type)) && syncTime.isValid()
            && modified && *modified == stored->modified) {
            // A run with the hub that left the items unread moved the sync
            // time on, or pushed queued changes: the items stand as stored,
            // under the new time and with the changes left.
            const bool queueMoved = deferred->queue
                && deferred->queue->storedChangesForSyncEngine() != deferred->changes;
            if ((syncTime.toString() == deferred->syncTime.toString() && !queueMoved)
                || restampDeferredState(type, syncTime))
                return std::nullopt;
        }
    }
    QVSyncElemList* list = storage(type);
    // A list the hub does not sync has no state to keep.
    if (!list || !list->isSyncEngineList())
        return std::nullopt;
    StateToWrite write{path, list->syncDictionaryForFile(), std::nullopt};
    if (const auto stored = _storedStates.constFind(type); stored != _storedStates.cend())
        write.stored = *stored;
    // Told again once the file is written or found as it stands.
    _storedStates.remove(type);
    return write;
}

namespace {

// Reads the file only when it is of the size to be written: a stored file of
// another size differs, and is not read whole to find that.
bool sameAsStored(const QString& path, const QByteArray& bytes)
{
    const std::optional<QByteArray> stored =
        platform::readRegularFile(path, qint64(bytes.size()) + 1, platform::Symlinks::Follow);
    return stored && *stored == bytes;
}

} // namespace

OrganizerArchive::StateWritten OrganizerArchive::writeSyncState(const StateToWrite& write)
{
    StateWritten result;
    const std::optional<QByteArray> bytes =
        write.state ? platform::syncengine::compactValue(*write.state) : std::nullopt;
    if (!bytes) {
        result.why = QStringLiteral("the state holds a value that cannot be stored");
        return result;
    }
    result.bytes = *bytes;
    // A state that is on disk as it stands already (read at the start, or
    // saved at the session's end and again at the window's close) is not
    // written and flushed anew while the file is as this archive left it.
    if (write.stored && write.stored->bytes == *bytes) {
        const std::optional<QDateTime> modified = modifiedIfSize(write.path, write.stored->bytes.size());
        if (modified && *modified == write.stored->modified) {
            result.ok = true;
            return result;
        }
    }
    result.ok = sameAsStored(write.path, *bytes) || platform::writeFileAtomically(write.path, *bytes, &result.why);
    return result;
}

bool OrganizerArchive::tookStateWritten(int type, const QString& path, const StateWritten& written, QString* whyNot)
{
    if (!written.ok) {
        qCWarning(lcPhone) << "organizer archive: sync state not saved" << path << written.why;
        QVLOG(qvlog::kXT, QStringLiteral("Could not save the archive to %1: %2").arg(path, written.why));
        platform::gui::beep();
        if (whyNot)
            *whyNot = written.why;
        return false;
    }
    const QFileInfo file(path);
    if (file.isFile() && file.size() == written.bytes.size())
        _storedStates.insert(type, {written.bytes, file.lastModified()});
    return true;
}

bool OrganizerArchive::saveCurrentSyncState(int type, QString* whyNot)
{
    const std::optional<StateToWrite> write = syncStateToWrite(type);
    return !write || tookStateWritten(type, write->path, writeSyncState(*write), whyNot);
}

void OrganizerArchive::saveCurrentSyncStateThen(int type, std::function<void(bool saved, const QString& why)> done)
{
    const std::optional<StateToWrite> write = syncStateToWrite(type);
    if (!write) {
        done(true, QString());
        return;
    }
    // Megabytes for ten thousand items: their encoding, the comparison with
    // the file and the write go on a worker thread (the state is a value of
    // its own, shared with nothing the main thread changes), which also frees
    // it. Whatever reads or writes a state meanwhile waits for it first
    // (finishStateWrite).
    const auto written = std::make_shared<StateWritten>();
    const QString path = write->path;
    _stateWrite = platform::WorkerTask::start(
        [write = std::move(*write), written] { *written = writeSyncState(write); },
        [this, type, path, written, done = std::move(done)] {
            QString why;
            const bool ok = tookStateWritten(type, path, *written, &why);
            // Told on a turn of its own: the follow-up may run inside a wait
            // for it (finishStateWrite), even as the archive goes.
            platform::runloop::performAfterDelay(nullptr, QStringLiteral("syncStateWritten"), 0.0,
                                                 [done, ok, why] { done(ok, why); });
        });
}

void OrganizerArchive::finishStateWrite() const
{
    // Its follow-up starts no other write.
    platform::WorkerTask::finishHeld(_stateWrite);
}

void OrganizerArchive::finishWrites() const
{
    finishWorkingWrite();
    finishStateWrite();
    rawrecords::finishWrites(rawrecords::pathFor(pathNameForDeviceSyncData()));
}

void OrganizerArchive::matchPhoneItemsToHubItems(QVSyncElemList& list, int type) const
{
    const QString path = rawrecords::pathFor(pathNameForDeviceSyncData());
    const QString kept = rawrecords::firstMatchesFor(dbName(type));
    // Those a phone job's merge made and the session's end has not stored
    // yet stay.
    QVariantMap matches = rawrecords::readDeviceRecords(path, kept);
    matches.insert(list.firstMeetingMatches());
    list.setFirstMeetingMatches(std::move(matches));
    const QVariantMap before = list.firstMeetingMatches();
    list.matchPhoneItemsToHubItems();
    if (list.firstMeetingMatches() != before)
        rawrecords::writeDeviceRecords(path, kept, list.firstMeetingMatches());
}

void OrganizerArchive::saveAllSyncStates()
{
    for (int type : kSyncStateTypes)
        (void)saveCurrentSyncState(type);
}

void OrganizerArchive::saveSessionList(int type, std::function<void()> writtenInBackground)
{
    if (QVSyncElemList* list = storage(type))
        list->setClean();
    writeOtherData(type, std::move(writtenInBackground));
}

void OrganizerArchive::saveSessionRecords(const QString& database, const QVariantMap& raw,
                                          std::function<void()> writtenInBackground, bool keepFirstMatches)
{
    if (_sessionSavesObserver)
        _sessionSavesObserver();
    // The list now knows every slot the write filled: the write journal goes
    // with the same write.
    const QString path = rawrecords::pathFor(pathNameForDeviceSyncData());
    if (!writtenInBackground) {
        rawrecords::writeSessionRecords(path, database, raw, keepFirstMatches);
        return;
    }
    rawrecords::writeSessionRecordsThen(
        path, database, raw, [done = std::move(writtenInBackground)](bool) { done(); }, keepFirstMatches);
}

bool OrganizerArchive::hubFirstReadPends(int type) const
{
    if (_mfDevice.isHistory() || _mfDevice.wantsToUseSyncEngineForProperty(type))
        return false;
    const std::optional<QVariantMap>& work = _mfDevice.syncEnvironments()->work;
    return work && work->value(QStringLiteral("SyncEngineEnabled")).toBool()
        && work->value(_mfDevice.dbName(type)).toMap().value(QStringLiteral("SyncMode")).toLongLong() != 0;
}

std::unique_ptr<DeviceSyncEngineHandler::FirstMeetingScan> OrganizerArchive::hubFirstMeetingScan(QVSyncElemList& list,
                                                                                                   int type)
{
    if (!_mfDevice.syncEngineHandler())
        _mfDevice.makeSyncEngineHandler();
    DeviceSyncEngineHandler* handler = _mfDevice.syncEngineHandler();
    if (!handler)
        return nullptr;
    // An earlier session's end may have kept some (the program stopped
    // before the hub's first read): they stay unless met anew.
    const QString path = rawrecords::pathFor(pathNameForDeviceSyncData());
    QVariantMap matches = rawrecords::readDeviceRecords(path, rawrecords::firstMatchesFor(dbName(type)));
    matches.insert(list.firstMeetingMatches());
    list.setFirstMeetingMatches(std::move(matches));
    return handler->hubFirstMeetingScan(type);
}

void OrganizerArchive::noteHubItemsMetBeforeFirstRead(QVSyncElemList& list, int type)
{
    const std::unique_ptr<DeviceSyncEngineHandler::FirstMeetingScan> scan = hubFirstMeetingScan(list, type);
    if (scan)
        (void)scan->noteAllMatchesIn(list);
}

void OrganizerArchive::noteHubItemsMetBeforeFirstReadInTurns(
    int type, std::shared_ptr<DeviceSyncEngineHandler::FirstMeetingScan> scan, std::function<void()> then)
{
    // A slice per turn: a desktop folder of 10,000 cards is about a second
    // of reading and matching, and the windows answer between the slices.
    constexpr qsizetype kHubRecordsPerTurn = 400;
    platform::runloop::performOnMainThread(
        [this, alive = std::weak_ptr<int>(_alive), type, scan = std::move(scan), then = std::move(then)]() mutable {
            if (alive.expired()) {
                then();
                return;
            }
            if (!scan->step(kHubRecordsPerTurn)) {
                noteHubItemsMetBeforeFirstReadInTurns(type, std::move(scan), std::move(then));
                return;
            }
            if (QVSyncElemList* list = storage(type))
                (void)scan->noteMatchesIn(*list);
            scan.reset();
            then();
        });
}

void OrganizerArchive::saveFirstMeetingMatchesThen(int type, std::function<void()> next)
{
    QVSyncElemList* list = storage(type);
    if (next && list && hubFirstReadPends(type)) {
        if (std::unique_ptr<DeviceSyncEngineHandler::FirstMeetingScan> scan = hubFirstMeetingScan(*list, type)) {
            noteHubItemsMetBeforeFirstReadInTurns(
                type, std::move(scan), [this, alive = std::weak_ptr<int>(_alive), type, next = std::move(next)]() mutable {
                    if (alive.expired())
                        next();
                    else
                        writeFirstMeetingMatchesThen(type, std::move(next));
                });
            return;
        }
    } else if (list && hubFirstReadPends(type)) {
        noteHubItemsMetBeforeFirstRead(*list, type);
    }
    writeFirstMeetingMatchesThen(type, std::move(next));
}

void OrganizerArchive::writeFirstMeetingMatchesThen(int type, std::function<void()> next)
{
    QVSyncElemList* list = storage(type);
    if (!list || !list->takeUnsavedFirstMeetingMatches()) {
        if (next)
            next();
        return;
    }
    const QString path = rawrecords::pathFor(pathNameForDeviceSyncData());
    const QString kept = rawrecords::firstMatchesFor(dbName(type));
    if (!next) {
        rawrecords::writeDeviceRecords(path, kept, list->firstMeetingMatches());
        return;
    }
    rawrecords::writeDeviceRecordsThen(path, kept, list->firstMeetingMatches(),
                                       [next = std::move(next)](bool) { next(); });
}

void OrganizerArchive::forgetFirstMeetingMatches(int type)
{
    // The records' write took them off the disk: the list is stored.
    if (QVSyncElemList* list = storage(type))
        list->forgetFirstMeetingMatchesAndWholeHubPull();
}

bool OrganizerArchive::saveSessionEnd(int type, const QString& database, const std::optional<QVariantMap>& raw,
                                      QString* why)
{
    saveFirstMeetingMatchesThen(type, {});
    if (_firstMatchesSavedObserver)
        _firstMatchesSavedObserver();
    saveSessionList(type);
    if (_sessionListSavedObserver)
        _sessionListSavedObserver();
    const bool saved = saveCurrentSyncState(type, why);
    // Records stored without the list they were merged into would make the
    // phone's new entries look known to the next start.
    if (raw && saved) {
        const bool keep = hubFirstReadPends(type);
        saveSessionRecords(database, *raw, {}, keep);
        if (!keep)
            forgetFirstMeetingMatches(type);
    }
    return saved;
}

void OrganizerArchive::saveSessionEndInTurns(int type, const QString& database, const std::optional<QVariantMap>& raw,
                                             std::function<void(bool, const QString&)> done)
{
    const std::weak_ptr<int> alive = _alive;
    // The first meeting's matches the job made, then the list's file (it is
    // all a list the hub does not sync has), the state once it is on disk,
    // and the records after the state, each written on a worker thread.
    saveFirstMeetingMatchesThen(type, [this, alive, type, database, raw, done = std::move(done)]() mutable {
        if (alive.expired()) {
            done(false, QStringLiteral("the phone's archive was closed"));
            return;
        }
        if (_firstMatchesSavedObserver)
            _firstMatchesSavedObserver();
        saveSessionListThen(type, database, raw, std::move(done));
    });
}

void OrganizerArchive::saveSessionListThen(int type, const QString& database, const std::optional<QVariantMap>& raw,
                                           std::function<void(bool, const QString&)> done)
{
    const std::weak_ptr<int> alive = _alive;
    saveSessionList(type, [this, alive, type, database, raw, done = std::move(done)]() mutable {
        if (alive.expired()) {
            done(false, QStringLiteral("the phone's archive was closed"));
            return;
        }
        if (_sessionListSavedObserver)
            _sessionListSavedObserver();
        saveCurrentSyncStateThen(
            type, [this, alive, type, database, raw, done = std::move(done)](bool saved, const QString& why) mutable {
                if (!raw || !saved || alive.expired()) {
                    done(saved, why);
                    return;
                }
                const bool keep = hubFirstReadPends(type);
                saveSessionRecords(
                    database, *raw,
                    [this, alive, type, keep, done = std::move(done)] {
                        if (!alive.expired() && !keep)
                            forgetFirstMeetingMatches(type);
                        done(true, QString());
                    },
                    keep);
            });
    });
}
