/*
 * Keeps the trashed items in memory and stores them as a property list. An arriving item is
 * copied, compared by version key with the entries held, appended and announced; a dirty flag then
 * tells writeToDisk that there is something to write. The file can be read on a worker thread,
 * which leaves its result in a locked slot and does not touch the list. finishLoading joins that
 * thread and merges the result, so operations that replace or write the whole list call it first,
 * while new items may arrive during the load.
 */
#include "organizer/trash/TrashManager.h"

#include "organizer/OrganizerHost.h"
#include "organizer/OrganizerLog.h"
#include "organizer/trash/TrashKeys.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/gui/Animation.h"
#include "syncmodel/QVSyncElem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

// Lets isSharedTrashManagerAllocated test for the store without creating it.
TrashManager* gSharedTrashManager = nullptr;

QString trashKey(const char* key)
{
    return QString::fromLatin1(key);
}

// Moves a damaged trash file aside as "TrashFile.bad", replacing an older one.
void moveDamagedTrashFile(const QString& fileName)
{
    const QString bad = fileName + QLatin1String(trashkeys::kDamagedSuffix);
    // QFile::rename does not overwrite an existing file, so an older one has to go first.
    if (QFileInfo(bad).isFile())
        QFile::remove(bad);
    if (!QFile::rename(fileName, bad))
        qCWarning(lcOrganizer) << "trash file" << fileName << "could not be moved to" << bad;
}

} // namespace

// Carries the result from the loader thread to the store. Both sides hold it by shared pointer,
// and its address tells one load from the next.
struct TrashManager::PendingLoad {
    std::mutex mutex;
    std::optional<Loaded> loaded;
};

// Creates the store on the first call and starts reading its file in the background, so the list
// may still be empty on return. The object is kept by a plain pointer and not destroyed at exit;
// saveTrashChangesIfAny is the way to get its last changes written.
TrashManager& TrashManager::sharedTrashManager()
{
    static TrashManager* manager = [] {
        auto* made = new TrashManager(platform::paths::applicationSupportDirectory() + QLatin1Char('/')
                                      + trashKey(trashkeys::kTrashFile));
        gSharedTrashManager = made;
        made->readFromDiskThread();
        return made;
    }();
    return *manager;
}

bool TrashManager::isSharedTrashManagerAllocated()
{
    return gSharedTrashManager != nullptr;
}

// _context receives the loader's queued call, which therefore runs in the thread that constructs
// the store, provided that thread has an event loop.
TrashManager::TrashManager(QString fileName) : _fileName(std::move(fileName)), _context(std::make_unique<QObject>())
{
    _trashList.reserve(kInitialCapacity);
}

// writeToDisk also joins a running loader, even with nothing to write; destroying a std::thread
// that is still joinable would end the program.
TrashManager::~TrashManager()
{
    // Changes not yet written go to the file now.
    writeToDisk();
}

// Stores a copy, so the caller's item stays its own. It does not wait for a running load;
// takeLoaded merges the entry later. A version already held is ignored without a notification.
void TrashManager::putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const TrashPhone& phone,
                                  bool reasonWasConflict)
{
    if (!elem)
        return;
    auto copy = elem->similarCopy();
    if (!copy)
        return;
    TrashElemPtr entry = TrashElem::trashElemListFromSyncElemAndDevice(std::move(copy), phone, reasonWasConflict);
    const QString key = entry ? versionKey(*entry) : QString();
    // An empty key means the entry has no comparable content, so it is appended without a
    // duplicate check.
    if (!key.isEmpty() && holdsVersion(key))
        return;
    markDirty();
    _trashList.append(std::move(entry));
    // Keeps the set in step with the list, sparing a rebuild on the next item.
    if (_versionKeys && !key.isEmpty())
        _versionKeys->insert(key);
    notifyEverybody();
}

// Builds a text that is equal for entries with the same type, conflict flag, phone and displayed
// content. The trash date is left out, so trashing the same version again later counts as a
// duplicate. The separators keep neighbours apart: the fields "ab", "c" and "a", "bc" would
// otherwise join to the same text.
QString TrashManager::versionKey(const TrashElem& elem)
{
    const std::optional<TrashElem::FieldsAndContents> shown = elem.getFieldsAndContents();
    if (!elem.syncElem() || !shown)
        return QString();
    const QChar unit(0x1f);
    return QStringList{QString::number(elem.getType()), elem.isConflict() ? QStringLiteral("1") : QStringLiteral("0"),
                       elem.deviceIdentifier(), elem.deviceID(), elem.deviceName(), shown->fields.join(unit),
                       shown->contents.join(unit)}
        .join(QChar(0x1e));
}

// Builds the set from the list on first need. Code that removes or replaces entries must call
// forgetVersionKeys, or a deleted version would still count as held and could not be trashed
// again.
bool TrashManager::holdsVersion(const QString& key)
{
    if (!_versionKeys) {
        _versionKeys.emplace();
        for (const TrashElemPtr& held : std::as_const(_trashList)) {
            if (held)
                _versionKeys->insert(versionKey(*held));
        }
    }
    return _versionKeys->contains(key);
}

void TrashManager::putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString& device,
                                  bool reasonWasConflict)
{
    // Used as it stands when the text does not match the current phone: the entry then knows the
    // phone by this text alone.
    TrashPhone phone{device, QStringLiteral(""), QStringLiteral("")};
    if (OrganizerHost* host = OrganizerHost::shared()) {
        if (const auto entry = host->currentPhoneEntry()) {
            const TrashPhone current = TrashPhone::fromSettings(*entry);
            const QString serial = entry->value(trashKey(trashkeys::kSettingSerialNo)).toString();
            // The text may be the phone's name, identifier or serial number. An empty text also
            // means the current phone.
            if (device.isEmpty() || device == current.deviceName || device == current.deviceIdentifier
                || device == serial)
                phone = current;
        }
    }
    putItemToTrash(elem, phone, reasonWasConflict);
}

QVariantList TrashManager::getList()
{
    QVariantList list;
    list.reserve(_trashList.size());
    for (const TrashElemPtr& elem : std::as_const(_trashList))
        list.append(QVariant::fromValue(elem));
    return list;
}

void TrashManager::setList(const QVariantList& list)
{
    QList<TrashElemPtr> elems;
    elems.reserve(std::max<qsizetype>(list.size(), kInitialCapacity));
    // Values that hold no entry, or a null one, are dropped here.
    for (const QVariant& value : list) {
        if (auto elem = value.value<TrashElemPtr>())
            elems.append(elem);
    }
    setElems(elems);
}

TrashElemPtr TrashManager::objectAtIndex(int index) const
{
    return index >= 0 && index < _trashList.size() ? _trashList.at(index) : nullptr;
}

// The entries must not be null, because deleteAllURIs and writeToDisk use them unchecked.
void TrashManager::setElems(const QList<TrashElemPtr>& elems)
{
    // A load still running would add its entries back afterwards.
    finishLoading();
    _trashList = elems;
    forgetVersionKeys();
    markDirty();
    notifyEverybody();
}

// Compares pointers, not content, so it needs the very object held in the list. It posts no
// notification; deleteElemsFromList sends one for the whole batch.
void TrashManager::deleteElem(const TrashElemPtr& elem)
{
    if (_trashList.removeAll(elem) > 0) {
        forgetVersionKeys();
        markDirty();
    }
}

void TrashManager::deleteElemsFromList(const QList<TrashElemPtr>& elems)
{
    if (elems.isEmpty())
        return;
    for (const TrashElemPtr& elem : elems)
        deleteElem(elem);
    notifyEverybody();
}

// Joining a running load first brings the file's entries into the list, so they are cleared too
// instead of being merged in afterwards. The file keeps its content until the next writeToDisk.
void TrashManager::emptyTrash()
{
    finishLoading();
    markDirty();
    _trashList.clear();
    forgetVersionKeys();
    notifyEverybody();
}

void TrashManager::deleteAllURIs()
{
    for (const TrashElemPtr& elem : std::as_const(_trashList))
        elem->setSourceURI(QString());
    if (!_trashList.isEmpty())
        markDirty();
    notifyEverybody();
}

// Entries that compare equal keep their earlier order, so sorting by phone after sorting by date
// leaves each phone's entries in date order. The new order alone neither marks the list dirty nor
// posts a notification.
void TrashManager::sortList(const std::function<bool(const TrashElemPtr&, const TrashElemPtr&)>& lessThan)
{
    std::stable_sort(_trashList.begin(), _trashList.end(), lessThan);
}

// Returns true only when a file was written; false means either no changes or a failed write. The
// load is finished first, since otherwise the file would be replaced by a list still lacking its
// stored entries.
bool TrashManager::writeToDisk()
{
    finishLoading();
    if (!_isDirty)
        return false;
    QVariantList entries;
    entries.reserve(_trashList.size());
    for (const TrashElemPtr& elem : std::as_const(_trashList)) {
        // Entries without an item have no dictionary and are left out of the file.
        if (auto entry = elem->dictionaryForArchive())
            entries.append(*entry);
    }
    const QVariantMap root{{trashKey(trashkeys::kVersion), trashKey(trashkeys::kCurrentVersion)},
                           {trashKey(trashkeys::kTrashList), entries}};
    QString error;
    // On failure the dirty flag stays set, so the next call tries again.
    if (!platform::plist::writeFile(_fileName, root, &error)) {
        qCWarning(lcOrganizer) << "trash file not written:" << error;
        platform::gui::beep();
        return false;
    }
    _isDirty = false;
    return true;
}

// Also runs on the loader thread, so it works from its arguments and hands everything back in the
// result. The period and the current time are passed in for that reason. A missing file gives an
// empty result with listRead false and is not treated as damage.
TrashManager::Loaded TrashManager::loadTrashFile(const QString& fileName, qint64 periodSeconds, const QDateTime& now)
{
    const QFileInfo info(fileName);
    // exists() follows links and is false for a dangling one; the second test sends that case on
    // to the warning below instead of taking it for a missing file.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isFile()) {
        qCWarning(lcOrganizer) << "trash file" << fileName << "is not a regular file; not read";
        return {};
    }
    QString error;
    const auto bytes = platform::readRegularFile(fileName, kMaxFileSize, platform::Symlinks::Follow, &error);
    if (!bytes) {
        qCWarning(lcOrganizer) << "trash file not read:" << error;
        // Only an oversized file is moved aside here; after other read errors it stays in place.
        if (info.size() > kMaxFileSize)
            moveDamagedTrashFile(fileName);
        return {};
    }
    QString damage;
    Loaded result = parseTrashFile(*bytes, periodSeconds, now, &damage);
    if (!result.listRead) {
        qCWarning(lcOrganizer) << "trash file" << fileName << "is damaged:" << damage
                               << "; moved aside, the trash starts empty";
        moveDamagedTrashFile(fileName);
    }
    return result;
}

// Damage is judged at two levels: a wrong root or list rejects the whole file, while a bad entry
// costs only itself. listRead is therefore true even if every entry was skipped.
TrashManager::Loaded TrashManager::parseTrashFile(const QByteArray& bytes, qint64 periodSeconds, const QDateTime& now,
                                                  QString* damage)
{
    Loaded result;
    QString error;
    const QVariant root = platform::plist::read(bytes, &error);
    // toMap on any other type gives an empty map, so the list can be looked up before the root's
    // type is tested.
    const QVariant list = root.toMap().value(trashKey(trashkeys::kTrashList));
    if (root.typeId() != QMetaType::QVariantMap || list.typeId() != QMetaType::QVariantList) {
        if (damage)
            *damage = error.isEmpty() ? QStringLiteral("no list of entries") : error;
        return result;
    }
    const QString version = root.toMap().value(trashKey(trashkeys::kVersion)).toString();
    if (version != QLatin1String(trashkeys::kCurrentVersion))
        qCInfo(lcOrganizer) << "trash file of version" << version << "read as far as its entries fit";
    result.listRead = true;
    const QVariantList entries = list.toList();
    result.elems.reserve(std::max<qsizetype>(entries.size(), kInitialCapacity));
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Stands for values that are no map; trashElemFromDictionary replaces it with its own
        // reason.
        QString why = QStringLiteral("it is not a dictionary");
        const auto& value = entries.at(index);
        auto elem = value.typeId() == QMetaType::QVariantMap ? TrashElem::trashElemFromDictionary(value.toMap(), &why)
                                                             : nullptr;
        if (!elem) {
            qCWarning(lcOrganizer) << "trash entry" << index << "skipped:" << why;
            continue;
        }
        // The limit itself still counts as kept: with a period of 2592000 seconds an entry of
        // exactly that age stays and one of 2592001 goes. A date in the future gives a negative
        // age and stays.
        if (elem->trashedDate().secsTo(now) <= periodSeconds)
            result.elems.append(std::move(elem));
        else
            result.droppedExpired = true;
    }
    return result;
}

// Reads in the calling thread. On the first read the list is not cleared, so items trashed before
// it are merged with the stored ones. The result is false for a missing file as well as for a
// damaged one.
bool TrashManager::readFromDisk()
{
    finishLoading();
    if (_hasLoaded) {
        // A second read replaces the entries; what changed since the last
        // write is written first, so nothing is lost and nothing doubled.
        writeToDisk();
        _trashList.clear();
        forgetVersionKeys();
    }
    // Widened before multiplying, so a long period cannot overflow int.
    const qint64 period = qint64(OrganizerHost::trashPeriodDays()) * kSecondsPerDay;
    const Loaded loaded = loadTrashFile(_fileName, period, platform::Clock::instance().currentDateTime());
    takeLoaded(loaded);
    return loaded.listRead;
}

void TrashManager::readFromDiskThread()
{
    // The earlier loader must be joined before _loader is assigned below; assigning to a joinable
    // std::thread ends the program.
    finishLoading();
    if (_hasLoaded) {
        writeToDisk();
        _trashList.clear();
        forgetVersionKeys();
    }
    // Read here: the user defaults and the clock belong to the main thread.
    const qint64 period = qint64(OrganizerHost::trashPeriodDays()) * kSecondsPerDay;
    const QDateTime now = platform::Clock::instance().currentDateTime();
    auto pending = std::make_shared<PendingLoad>();
    _pending = pending;
    // The file name, period and time are captured by value, so the worker reads no changing member
    // of the store while loading.
    _loader = std::thread([this, pending, fileName = _fileName, period, now] {
        Loaded loaded = loadTrashFile(fileName, period, now);
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->loaded = std::move(loaded);
        }
        // The context lives as long as the store, which joins this thread
        // before it goes; a call that arrives after finishLoading() finds
        // nothing pending.
        QMetaObject::invokeMethod(
            _context.get(),
            [this, pending] {
                // A call left over from an earlier load finds a different _pending and does
                // nothing, instead of blocking on the load now running.
                if (_pending == pending)
                    finishLoading();
            },
            Qt::QueuedConnection);
    });
}

// Blocks until the file has been read. The thread is joined and _pending emptied before takeLoaded
// posts its notification, so an observer that calls back into the store finds no load and returns
// from here at once.
void TrashManager::finishLoading()
{
    if (!_loader.joinable())
        return;
    _loader.join();
    const std::shared_ptr<PendingLoad> pending = std::move(_pending);
    std::optional<Loaded> loaded;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        loaded = std::move(pending->loaded);
    }
    if (loaded)
        takeLoaded(*loaded);
}

// If the file holds A and B, and B and C were trashed meanwhile, the list becomes A, B, C: the
// stored B stays and the new one is dropped.
void TrashManager::takeLoaded(const Loaded& loaded)
{
    // Entries trashed while the file was read come after the stored ones.
    QList<TrashElemPtr> merged;
    merged.reserve(std::max<qsizetype>(loaded.elems.size() + _trashList.size(), kInitialCapacity));
    merged.append(loaded.elems);
    // An entry trashed during the load that the file holds already (the
    // same version, trashed again by a sync run again) is kept once.
    QSet<QString> stored;
    for (const TrashElemPtr& elem : loaded.elems) {
        if (elem)
            stored.insert(versionKey(*elem));
    }
    for (const TrashElemPtr& elem : std::as_const(_trashList)) {
        const QString key = elem ? versionKey(*elem) : QString();
        if (!key.isEmpty() && stored.contains(key))
            markDirty();
        else
            merged.append(elem);
    }
    _trashList = std::move(merged);
    // The set built during the load knew only the new entries, so it must be rebuilt from the
    // merged list.
    forgetVersionKeys();
    _hasLoaded = true;
    // Makes the next write remove the expired entries from the file too.
    if (loaded.droppedExpired)
        markDirty();
    notifyEverybody();
}

// Finishing a load also ends here, so a call such as emptyTrash made during a load posts twice:
// once for the merged list and once for its own change.
void TrashManager::notifyEverybody()
{
    platform::NotificationCenter::defaultCenter().post(trashKey(trashkeys::kTrashListHasChanged));
}

void saveTrashChangesIfAny()
{
    // Without this test, sharedTrashManager would create the store and start a load when there is
    // nothing to save.
    if (TrashManager::isSharedTrashManagerAllocated())
        TrashManager::sharedTrashManager().writeToDisk();
}
