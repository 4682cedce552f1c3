/*
 * Keeps a device's organizer data as one list per type, read from a property list file, together
 * with the sync states and the paths of both. The constructor settles the paths, picks the file
 * and reads it; the destructor finishes running writes and saves the sync states. Lists are
 * reached through storage() and organizerStorage(), which first read a sync state whose reading
 * was put off. An archive of a history device takes its file from the history folder and is not to
 * be written.
 */
#include "phone/OrganizerArchive.h"

#include "foundation/NamedLog.h"
#include "phone/DeviceDataManager.h"
#include "phone/DeviceDocument.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerStorageAdapter.h"
#include "phone/PhoneLog.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/WorkerTask.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The position is the type number. The names also serve as keys in the stored file and as part of
// the sync state file names, so changing the order or a spelling would separate stored data from
// its type.
const char* const kArchiveStorageNames[OrganizerArchive::kTypes] = {"Contacts", "Calendar", "Notes", "Bookmarks",
                                                                    "SMS",      "Events",   "Tasks"};

QVariantList archiveItemsOf(const QVariantMap& storage)
{
    return storage.value(QLatin1String(OrganizerArchive::kItemsKey)).toList();
}

// Returns the first match, so of several items with the same URI only the first is replaced or
// deleted.
int archiveIndexOfURI(const QVariantList& items, const QString& sourceURI)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).toMap().value(QLatin1String(OrganizerArchive::kSourceURIKey)).toString() == sourceURI)
            return i;
    }
    return -1;
}

} // namespace

OrganizerArchive::OrganizerArchive(MFDevice& device, SynchronizationFeedbackConsumer* feedback)
    : _mfDevice(device)
    , _feedback(feedback)
{
    // A consumer passed by the caller takes precedence over the document's.
    if (!_feedback && device.document())
        _feedback = device.document()->synchronizationFeedbackConsumer();
    _mirror = device.mirror();
    if (_mirror)
        _anchorPath = _mirror->getMirrorAnchorPath();
    if (DeviceDataManager* manager = device.dataManager())
        manager->setArchive(this);

    _fileName = pathNameForDeviceSyncData();
    // A name without a file behind it is cleared, which is the sign below that the data must come
    // from elsewhere.
    if (!_fileName.isEmpty() && !QFileInfo(_fileName).isFile())
        _fileName.clear();
    _otherDataPath = _anchorPath.isEmpty() ? QString() : QDir(_anchorPath).filePath(QLatin1String(kOtherDataFolder));
    bool withoutWorkingFile = false;
    if (!_otherDataPath.isEmpty()) {
        platform::makeFolder(_otherDataPath);
        // A history device is left out, because pathToOrganizerArchive() may move a file.
        if (_fileName.isEmpty() && !device.isHistory()) {
            _fileName = MFDevice::pathToOrganizerArchive(_otherDataPath);
            withoutWorkingFile = true;
        }
        _otherDataHistoryPath = QDir(_otherDataPath).filePath(QLatin1String(kHistoryFolder));
        platform::makeFolder(_otherDataHistoryPath);
    }
    if (_mirror)
        _subTempPath = _mirror->getSubTempPath(QLatin1String(kOtherDataFolder));
    if (!device.isHistory())
        takeCountersFromNewestHistoryFile();
    readOtherData();
    if (withoutWorkingFile) {
        // The data was read from a history file, but from now on the name must be that of the
        // working file, so that later writes don't change the history.
        _fileName = pathNameForDeviceSyncData();
        // Written on a worker: the phone's window is opening meanwhile, and
        // whatever reads or writes the file waits for it first.
        writeOtherData(kNoBackup, [] { });
    }
}

std::unique_ptr<OrganizerArchive> OrganizerArchive::archiveWithDevice(MFDevice& device,
                                                                      SynchronizationFeedbackConsumer* feedback)
{
    // The archive's paths come from the mirror, so none is built without one.
    if (!device.mirror())
        return nullptr;
    return std::make_unique<OrganizerArchive>(device, feedback);
}

OrganizerArchive::~OrganizerArchive()
{
    // A save in turns whose next step comes while the archive is being
    // closed finds it gone.
    _alive.reset();
    // Reads still outstanding are let go before the lists they belong to disappear with the
    // archive.
    for (std::optional<DeferredState>& deferred : _deferredStates)
        if (deferred)
            letGoOfDeferredRead(*deferred);
    // Writes already under way are finished before the sync states are saved.
    finishWrites();
    saveAllSyncStates();
    // Signs off only if it is still the registered archive; another one may have taken its place,
    // and that entry must stay.
    if (DeviceDataManager* manager = _mfDevice.dataManager(); manager && manager->archive() == this)
        manager->setArchive(nullptr);
}

void OrganizerArchive::reloadData()
{
    // This destroys the lists and their adapters, so pointers obtained earlier from storage() or
    // organizerStorage() must not be used after a reload.
    clearLists();
    readOtherData();
}

void OrganizerArchive::checkForArchiveChanges()
{
    if (_archivedChanged)
        writeOtherDataToFile(kAllTypes);
}

void OrganizerArchive::deleteItemInDictionary(QVariantMap& storage, const QString& sourceURI)
{
    QVariantList items = archiveItemsOf(storage);
    const int index = archiveIndexOfURI(items, sourceURI);
    if (index < 0)
        return;
    items.removeAt(index);
    // The item list is a copy of the value in the map, so it has to be put back for the change to
    // count.
    storage.insert(QLatin1String(kItemsKey), items);
}

// Swaps the whole entry in place, so keys of the old entry other than the URI and the data are
// lost. An unknown URI is appended at the end.
void OrganizerArchive::replaceItemInDictionary(QVariantMap& storage, const QString& sourceURI, const QVariant& vxData)
{
    QVariantList items = archiveItemsOf(storage);
    const QVariantMap entry{{QLatin1String(kSourceURIKey), sourceURI}, {QLatin1String(kVxDataKey), vxData}};
    const int index = archiveIndexOfURI(items, sourceURI);
    if (index < 0)
        items.append(entry);
    else
        items[index] = entry;
    storage.insert(QLatin1String(kItemsKey), items);
}

QString OrganizerArchive::pathNameForSyncState(int type) const
{
    return syncStatePathIn(_subTempPath, type);
}

QString OrganizerArchive::syncStatePathIn(const QString& folder, int type)
{
    // An empty folder must not reach QDir, which would take it as the current directory.
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("%1%2").arg(QLatin1String(kSyncStatePrefix), dbName(type)));
}

QString OrganizerArchive::workingFileIn(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(kDeviceDataFile));
}

QString OrganizerArchive::pathNameForSyncAnchors() const
{
    return _subTempPath.isEmpty() ? QString() : QDir(_subTempPath).filePath(QLatin1String(kSyncAnchorsFile));
}

QString OrganizerArchive::pathNameForDeviceSyncData() const
{
    if (_mfDevice.isHistory()) {
        // Only the file's name is taken from the device; the folders are built from this archive's
        // own anchor path.
        const QString current = QFileInfo(_mfDevice.curOrganizerFile()).fileName();
        if (current.isEmpty() || _anchorPath.isEmpty())
            return QString();
        return QStringLiteral("%1/%2/%3/%4")
            .arg(_anchorPath, QLatin1String(kOtherDataFolder), QLatin1String(kHistoryFolder), current);
    }
    // The mirror is asked directly, since the constructor calls this before _subTempPath is set.
    return workingFileIn(_mirror ? _mirror->getSubTempPath(QLatin1String(kOtherDataFolder)) : QString());
}

void OrganizerArchive::revertStorage(int type)
{
    QVSyncElemList* list = storage(type);
    if (!list || _fileName.isEmpty())
        return;
    // A write still running must end first, or the read below could meet the older contents.
    finishWorkingWrite();
    const QVariant stored = platform::plist::readFile(_fileName);
    const QVariant entry = stored.toMap().value(dbName(type));
    // If the file can't be read or has no entry for the type, the list keeps its present contents
    // instead of being emptied.
    if (stored.typeId() != QMetaType::QVariantMap || entry.typeId() != QMetaType::QVariantMap)
        return;
    list->replaceData(entry.toMap());
}

// Answers from the device data held in memory, not from the file. A missing entry and one that is
// no map both give none.
std::optional<QVariantMap> OrganizerArchive::deviceDataFileStorage(int type) const
{
    if (type < 0 || type >= kHeldTypes || !_deviceData)
        return std::nullopt;
    const QVariant entry = _deviceData->value(dbName(type));
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return entry.toMap();
}

// Stops at the first list whose changes count, and canDiscard speaks for that list alone: true for
// an ordinary list, false for an engine list. An engine list is passed over when the environment
// wants no changes from the engine for its type. For a history device canDiscard is not written,
// so the caller must set it beforehand.
bool OrganizerArchive::isSomethingDirty(bool* canDiscard) const
{
    if (_mfDevice.isHistory())
        return false;
    for (int type = 0; type < kHeldTypes; ++type) {
        QVSyncElemList* list = storage(type);
        if (!list || !list->hasChangesToSend())
            continue;
        const bool engineList = list->isSyncEngineList();
        if (!engineList || _mfDevice.syncEnvironment().wantsSyncChangesFromEngine(type)) {
            if (canDiscard)
                *canDiscard = !engineList;
            return true;
        }
    }
    if (canDiscard)
        *canDiscard = true;
    return false;
}

// Goes by unsent changes alone, without the environment test of isSomethingDirty(), so it can also
// name a list that was passed over there.
QString OrganizerArchive::whatIsDirty() const
{
    QStringList names;
    for (int type = 0; type < kHeldTypes; ++type) {
        if (QVSyncElemList* list = storage(type); list && list->hasChangesToSend())
            names.append(platform::localizedString(dbName(type)));
    }
    return names.join(QStringLiteral(", "));
}

void OrganizerArchive::prepareSyncing(int type)
{
    if (QVSyncElemList* list = storage(type))
        list->prepareSynchronization();
}

void OrganizerArchive::finalizeSyncing(int type, int error)
{
    if (QVSyncElemList* list = storage(type))
        list->finalizeSynchronization(error);
}

void OrganizerArchive::deleteAllInStorage(int type)
{
    // Emptied for a reload from the phone: a reload that fails gives the
    // items back.
    if (QVSyncElemList* list = storage(type)) {
        // The copy has to be made before the next line empties the list.
        list->backUpBeforeReload();
        list->replaceData(QVariantMap());
    }
}

QString OrganizerArchive::dbName(int type)
{
    return type >= 0 && type < kTypes ? QLatin1String(kArchiveStorageNames[type]) : QString();
}

// Searches the held types only, whereas dbName() also names the types beyond them; such a name
// gives -1 here.
int OrganizerArchive::dbIndexForName(const QString& name)
{
    if (name.isNull())
        return -1;
    for (int type = 0; type < kHeldTypes; ++type) {
        if (name == QLatin1String(kArchiveStorageNames[type]))
            return type;
    }
    return -1;
}

void OrganizerArchive::createEmptyStorage(int type)
{
    if (type < 0 || type >= kTypes)
        return;
    // A list already there for the type is destroyed and replaced by the one without data.
    setList(type, QVSyncElemList::fromFileDictionary(std::nullopt, dbName(type), type, &_mfDevice));
}

QVSyncElemList* OrganizerArchive::storage(int type) const
{
    if (type < 0 || type >= kTypes)
        return nullptr;
    // Although const, this may read a file: a sync state that was put off is loaded now, so
    // callers never see a list without it.
    readDeferredSyncState(type);
    return _storage[type].get();
}

OrganizerStorage* OrganizerArchive::organizerStorage(int type) const
{
    if (type < 0 || type >= kHeldTypes)
        return nullptr;
    readDeferredSyncState(type);
    return _adapters[type].get();
}

int OrganizerArchive::elemCount(int type) const
{
    QVSyncElemList* list = storage(type);
    return list ? list->count() : 0;
}

int OrganizerArchive::elemOnDeviceCount(int type) const
{
    QVSyncElemList* list = storage(type);
    if (!list)
        return 0;
    int count = 0;
    for (const QVSyncElemList::Elem& elem : list->allElems()) {
        if (!elem || !elem->isOnDevice())
            continue;
        // Messages that are marked as lying in a local box are not counted. An element of this
        // type that is no QVSmsElem is counted like the others.
        if (type == 4) {
            const auto* sms = dynamic_cast<const QVSmsElem*>(elem.get());
            if (sms && sms->intBoxIsLocal() != 0)
                continue;
        }
        ++count;
    }
    return count;
}

void OrganizerArchive::removeAllOldObjects(int type)
{
    if (QVSyncElemList* list = storage(type))
        list->removeAllOldObjects();
}

void OrganizerArchive::addSyncCommands(QVCommandArray& commands, int type, bool isFast, int commandType)
{
    if (QVSyncElemList* list = storage(type))
        list->addSyncCommands(commands, isFast, commandType);
}

void OrganizerArchive::removeItemFromCleanUpList(const QString& uri, int type)
{
    if (QVSyncElemList* list = storage(type))
        list->removeItemFromCleanUpList(uri);
}

void OrganizerArchive::importVCards(const QVariantList& texts, int type)
{
    if (QVSyncElemList* list = storage(type))
        list->importVCards(texts);
}

// Callers must pass a type in range, as the arrays are indexed without a test. A null list clears
// the type.
void OrganizerArchive::setList(int type, std::unique_ptr<QVSyncElemList> list)
{
    // A deferred read for the old list is let go first, so that its result can't end up in the new
    // one.
    if (_deferredStates[type])
        letGoOfDeferredRead(*_deferredStates[type]);
    _deferredStates[type].reset();
    // The adapter refers to the list object, so the old adapter is replaced while its list still
    // exists. Moving the pointer below doesn't move the object, and the new reference stays valid.
    _adapters[type] = list ? std::make_unique<OrganizerStorageAdapter>(*list) : nullptr;
    if (list)
        list->setTrash(_mfDevice.itemTrash());
    _storage[type] = std::move(list);
}

void OrganizerArchive::clearLists()
{
    // The remembered copies and states belong to the lists being dropped; kept, they would be
    // compared with data read later.
    for (auto& copy : _lastStorage)
        copy.reset();
    for (StoredBase& state : _lastStorageStates)
        state.clear();
    _historyBaseUnknown.fill(false);
    for (int type = 0; type < kTypes; ++type)
        setList(type, nullptr);
}

// True tells the caller to stop before writing. The refusal is logged the first time only, so
// repeated attempts don't fill the log.
bool OrganizerArchive::refuseWrite(const char* what)
{
    if (!_mfDevice.isHistory())
        return false;
    if (!_refusalLogged) {
        _refusalLogged = true;
        qCWarning(lcPhone) << "organizer archive of a history device writes nothing:" << what;
        QVLOG(qvlog::kXT, QStringLiteral("OrganizerArchive: a history archive is read-only (%1)").arg(QLatin1String(what)));
    }
    return true;
}
