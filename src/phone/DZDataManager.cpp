/*
 * Keeps a tree of the phone's files as last known and a status for each organizer type, and turns
 * requests into jobs for the device. A path lookup that misses can add speculative entries;
 * updateDirectory() later confirms or removes them against a listing, and rebuildFromSnapshot()
 * replaces the whole tree. Jobs come from the callbacks in _makers, and those posted here end up
 * in postAction(). Changes are collected in a pending list that a zero-delay timer flushes, so
 * observers run after the change and not in the middle of it.
 */
#include "phone/DZDataManager.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "jobs/JobCodes.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionContainer.h"
#include "jobs/QVActionMachine.h"
#include "links/LinkCodes.h"
#include "phone/DZDirectory.h"
#include "phone/DZFile.h"
#include "phone/DZOrganizerUpdateNotificationReciever.h"
#include "phone/FTPFileDict.h"
#include "phone/FTPFileLocations.h"
#include "phone/FTPFileSystem.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/OrganizerStorage.h"
#include "phone/PhoneFolders.h"
#include "platform/Exception.h"
#include "platform/PropertyList.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// A listing that tells no date for a file keeps the one its entry knew (the
// time a copy to the phone wrote it) rather than showing none.
std::shared_ptr<FTPFile> withKnownDate(const std::shared_ptr<FTPFile>& listed, const DZDirectoryEntry::Ptr& entry)
{
    if (!listed->isFile() || !listed->modificationDate().isEmpty() || !entry->hasRecord())
        return listed;
    const QString known = entry->ftpFile()->modificationDate();
    if (known.isEmpty())
        return listed;
    // The attributes are copied and a new record is made from them, with the same parent, device
    // and ID; the listed record stays as it was.
    QVariantMap attributes = listed->fileAttributes();
    attributes.insert(QLatin1String(FTPFile::kModified), known);
    return FTPFile::ftpFileWithAttributesAndID(attributes, listed->parentDir(), listed->getMFDevice(),
                                               listed->fileID());
}

} // namespace

DZDataManager::DZDataManager(MFDevice& device, DZFileJobMakers makers)
    : _mfDevice(device)
    , _makers(std::move(makers))
{
    // No organizer type counts as loaded until an update reports success.
    _organizerDataStatus.fill(dztree::kOutOfDate);
    _directoryTreeRoot = std::static_pointer_cast<DZDirectory>(
        DZDirectoryEntry::speculativeEntryWithName(QStringLiteral("/"), this, true));
    // The root is handed the record it answers for itself, the same step rebuildFromSnapshot()
    // takes for folders without one.
    _directoryTreeRoot->setFTPFile(_directoryTreeRoot->ftpFile());
    _idleTimer.setCallback([this] { flushNotifications(); });
}

DZDataManager::~DZDataManager()
{
    // Stopped first, so that no flush runs on a manager being destroyed; notifications still
    // pending are dropped.
    _idleTimer.stop();
    // Entries were made with a pointer to this manager and can outlive it through shared pointers
    // held elsewhere, so the tree is detached first.
    if (_directoryTreeRoot)
        _directoryTreeRoot->detachTree();
}

bool DZDataManager::hasChangesForSyncEngine(int organizerType) const
{
    // A list resting unread is asked through its queued changes' list,
    // asking reads none of its other items.
    if (!_archive || _archive->syncStateRestsUnread(organizerType))
        return false;
    QVSyncElemList* list = _archive->queueStorage(organizerType);
    // Asking must not confirm changes a phone session still holds.
    return list && organizerType < OrganizerArchive::kHeldTypes && list->hasQueuedChangesForSyncEngine();
}

OrganizerStorage* DZDataManager::organizerStorage(int organizerType) const
{
    return _archive ? _archive->organizerStorage(organizerType) : nullptr;
}

QString DZDataManager::pathNameForSyncState(int organizerType) const
{
    return _archive ? _archive->pathNameForSyncState(organizerType) : QString();
}

// Only types 0 to 3 have a list here. Any other type, like a missing archive, gives null, and the
// neighbouring methods keep to the same range.
QVSyncElemList* DZDataManager::syncEngineList(int organizerType) const
{
    return _archive && organizerType >= 0 && organizerType < 4 ? _archive->storage(organizerType) : nullptr;
}

bool DZDataManager::syncEngineListRestsUnread(int organizerType) const
{
    return _archive && organizerType >= 0 && organizerType < 4 && _archive->isSyncStateDeferred(organizerType);
}

QVSyncElemList* DZDataManager::syncEngineQueueList(int organizerType) const
{
    return _archive && organizerType >= 0 && organizerType < 4 ? _archive->queueStorage(organizerType) : nullptr;
}

QVSyncElemList* DZDataManager::createEmptySyncEngineList(int organizerType)
{
    if (!_archive || organizerType < 0 || organizerType >= 4)
        return nullptr;
    _archive->createEmptyStorage(organizerType);
    return _archive->storage(organizerType);
}

std::optional<QVariantMap> DZDataManager::deviceDataFileStorage(int organizerType) const
{
    return _archive ? _archive->deviceDataFileStorage(organizerType) : std::nullopt;
}

void DZDataManager::setMirror(FilesMirror* mirror)
{
    _mirror = mirror;
    // Entries made before the mirror was set are registered now. Passing null just takes the
    // mirror away.
    if (_mirror && _directoryTreeRoot)
        _directoryTreeRoot->registerTreeOnMirror();
}

// The tree.

DZDataManager::EntryPtr DZDataManager::getEntry(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/'))) {
        QVLOG(qvlog::kXT, dztree::kNotAbsoluteFormat.arg(path));
        return nullptr;
    }
    return _directoryTreeRoot->resolveRelativePath(path);
}

// An unknown path is no failure: speculative entries are added for it and the last one is
// returned. Use getEntry() for a lookup that must not change the tree.
DZDataManager::DirPtr DZDataManager::getDirectory(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    EntryPtr entry = getEntry(path);
    if (!entry)
        entry = spekulativeEntryForPath(path, true);
    // The cast is valid only after the kind is checked. A known file at this path gives null and
    // is not replaced by a folder.
    return entry && entry->isDirectory() ? std::static_pointer_cast<DZDirectory>(entry) : nullptr;
}

DZDataManager::EntryPtr DZDataManager::getFile(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    EntryPtr entry = getEntry(path);
    if (!entry)
        entry = spekulativeEntryForPath(path, false);
    return entry && entry->isFile() ? entry : nullptr;
}

void DZDataManager::invalidateEntry(const QString& path)
{
    // getEntry() adds nothing, so invalidating an unknown path leaves the tree alone.
    if (EntryPtr entry = getEntry(path))
        entry->setStatus(dztree::kOutOfDate);
}

void DZDataManager::makeAllFilesSpeculative()
{
    _directoryTreeRoot->makeAllFilesSpeculative();
    _directoryTreeRoot->setStatus(dztree::kOutOfDate);
}

DZDataManager::Job DZDataManager::createFolders(const QStringList& paths)
{
    if (!_makers.makeFolders)
        return nullptr;
    Job job = _makers.makeFolders(paths, nullptr);
    if (job)
        job->setPriority(1);
    // Callers must go on with the returned job, which can be an equal one queued earlier. A null
    // job stays null.
    return postActionIfNeccessary(job);
}

// Walks down from the root and adds each folder that is missing. "/" and an empty path have no
// components and answer the root. If a later component is refused, the folders added before it
// stay in the tree.
DZDataManager::DirPtr DZDataManager::addDirectoryFromDevice(const QString& path)
{
    DirPtr folder = _directoryTreeRoot;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!dztree::isSafePhoneName(component))
            return nullptr;
        EntryPtr child = folder->entryWithName(component);
        if (!child) {
            child = DZDirectoryEntry::speculativeEntryWithName(component, this, true);
            if (!folder->addEntry(child))
                return nullptr;
        }
        if (!child->isDirectory())
            return nullptr;   // no folder inside a file
        folder = std::static_pointer_cast<DZDirectory>(child);
    }
    return folder;
}

DZDataManager::EntryPtr DZDataManager::addFile(const QString& path)
{
    // "/a/b.txt" splits into "/a" and "b.txt". For "/b.txt" the slash is at 0, and for "b.txt"
    // there is none (-1); both go to the root.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    // Checked before the folders are made, so a refused file name adds none.
    if (!dztree::isSafePhoneName(name))
        return nullptr;
    DirPtr folder = addDirectoryFromDevice(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    if (!folder)
        return nullptr;
    // A file already known is returned unchanged; a folder of that name gives null.
    if (EntryPtr existing = folder->entryWithName(name))
        return existing->isFile() ? existing : nullptr;
    EntryPtr file = DZDirectoryEntry::speculativeEntryWithName(name, this, false);
    return folder->addEntry(file) ? file : nullptr;
}

void DZDataManager::removeEntryFromDevice(const QString& path)
{
    if (EntryPtr entry = getEntry(path))
        entry->noUpdateDoDelete();
}

// Makes the folder's children match a complete listing: known ones get the new record, new ones
// are added and those not listed are removed. Passing a partial listing would therefore drop the
// rest.
void DZDataManager::updateDirectory(const QString& path, const FTPFileList& content)
{
    DirPtr folder = addDirectoryFromDevice(path);
    if (!folder)
        return;
    // seen holds the children the listing confirmed, and names holds the keys already used in this
    // listing.
    QSet<const DZDirectoryEntry*> seen;
    QSet<QString> names;
    for (std::shared_ptr<FTPFile> record : content) {
        // A record is answered for by this device (its mirror paths).
        if (record && !record->getMFDevice())
            record = FTPFile::ftpFileWithAttributesAndID(record->fileAttributes(), path, &_mfDevice,
                                                         record->fileID());
        if (!record || record->fileName().isEmpty()) {
            QVLOG(qvlog::kXT, dztree::kNamelessEntryFormat.arg(path));
            continue;
        }
        const QString name = record->fileName();
        if (!dztree::isSafePhoneName(name)) {
            QVLOG(qvlog::kXT, dztree::kUnsafeNameFormat.arg(name, path));
            continue;
        }
        // Names differing only in case, or in "/" against ":", share one key. After "img.jpg" an
        // "IMG.JPG" in the same listing is logged and skipped; the first one wins.
        QString key = name;
        key.replace(QLatin1Char('/'), QLatin1Char(':'));
        key = key.toCaseFolded();
        if (names.contains(key)) {
            QVLOG(qvlog::kXT, dztree::kCaseDuplicateFormat.arg(name, path));
            continue;
        }
        names.insert(key);
        EntryPtr child = folder->entryWithName(name);
        // A listing that still names an entry marked as removed does not bring it back. It is not
        // added to seen either, so the last loop deletes it.
        if (child && child->status() == dztree::kRemoved)
            continue;
        if (child && child->isDirectory() == record->isDirectory()) {
            // While a copy to the phone runs, the entry keeps its own record. It still counts as
            // seen, or the last loop would delete it.
            if (!child->isCopyingToMobile())
                child->setFTPFile(withKnownDate(record, child));
            seen.insert(child.get());
            continue;
        }
        // The name changed its kind, from file to folder or the reverse. The old entry leaves the
        // folder before one of the new kind is made under the same name.
        if (child) {
            folder->noUpdateDoDeleteEntry(child);
            child->setStatus(dztree::kRemoved);
        }
        if (EntryPtr made = DZDirectoryEntry::entryWithFTPFile(record, folder, this))
            seen.insert(made.get());
    }
    // Whatever the listing did not confirm is gone from the phone.
    for (const EntryPtr& child : folder->entriesNoUpdate()) {
        if (!seen.contains(child.get()))
            child->noUpdateDoDelete();
    }
    // Set last, when the children are complete. isKnownToBeMissing() takes this status as proof
    // that a name not found here does not exist.
    folder->setStatus(dztree::kUpToDate);
}

std::shared_ptr<FTPFile> DZDataManager::ftpFileForUniqueID(long uniqueID, const QString& phonePath) const
{
    // ID 0 marks a folder in a file system description, so it never leads to a file record.
    if (!_mirror || uniqueID == 0)
        return nullptr;
    const std::optional<QVariantMap> entry = _mirror->fileLocations().staticEntryForID(uniqueID);
    if (!entry)
        return nullptr;
    const QVariantMap device = entry->value(QLatin1String(FTPFileLocations::kDeviceEntry)).toMap();
    const qsizetype slash = phonePath.lastIndexOf(QLatin1Char('/'));
    // Name and folder come from the path passed in; only size and time come from the stored list.
    // A size that is not stored is left out rather than set to 0.
    QVariantMap attributes{{QString::fromLatin1(FTPFile::kName), phonePath.mid(slash + 1)},
                           {QString::fromLatin1(FTPFile::kFileTypeKey), 0}};
    // The list keeps the file as the phone listed it, under its own keys;
    // "0" stands for a time the phone did not tell.
    const QVariant size = device.value(QLatin1String(FTPFileDict::kSize));
    if (size.isValid())
        attributes.insert(QLatin1String(FTPFile::kSize), size.toLongLong());
    const QString modified = device.value(QLatin1String(FTPFileDict::kModified)).toString();
    if (!modified.isEmpty() && modified != QLatin1String("0"))
        attributes.insert(QLatin1String(FTPFile::kModified), modified);
    const QString folder = slash <= 0 ? QStringLiteral("/") : phonePath.left(slash);
    return FTPFile::ftpFileWithAttributesAndID(attributes, folder, &_mfDevice, uniqueID);
}

void DZDataManager::parseFileSystemDescription(const QVariantMap& description)
{
    for (auto it = description.cbegin(); it != description.cend(); ++it) {
        const QVariant value = it.value();
        // A value is either the ID itself or a map that holds the ID under its own key; both forms
        // are read.
        const QVariant id = value.typeId() == QMetaType::QVariantMap
                                ? value.toMap().value(QLatin1String(FTPFileSystem::kUniqueID))
                                : value;
        bool ok = false;
        const long uniqueID = long(id.toLongLong(&ok));
        // An entry whose ID is no number is skipped, and the others are still read.
        if (!ok)
            continue;
        const QString path = _mfDevice.phoneFolders().externalRepresentation(it.key());
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        // ID 0 stands for a folder, any other ID for a file. The order of the entries does not
        // matter, since addFile() makes the missing parent folders itself.
        if (uniqueID == 0) {
            addDirectoryFromDevice(path);
            continue;
        }
        EntryPtr file = addFile(path);
        // An entry that already has a record keeps it.
        if (file && !file->hasRecord())
            file->setFTPFile(ftpFileForUniqueID(uniqueID, path));
    }
}

void DZDataManager::rebuildFromSnapshot(const QVariantMap& fileSystem)
{
    // Held here so that the old tree is still alive when it is detached, after the new root has
    // taken its place.
    DirPtr old = _directoryTreeRoot;
    _directoryTreeRoot = std::static_pointer_cast<DZDirectory>(
        DZDirectoryEntry::speculativeEntryWithName(QStringLiteral("/"), this, true));
    _directoryTreeRoot->setFTPFile(_directoryTreeRoot->ftpFile());
    if (old)
        old->detachTree();
    parseFileSystemDescription(fileSystem);
    // Every folder of a snapshot is complete: nothing is listed.
    QList<EntryPtr> folders{_directoryTreeRoot};
    // Visits the folders with a list instead of recursion, so a deep tree costs no stack.
    while (!folders.isEmpty()) {
        EntryPtr folder = folders.takeLast();
        if (!folder->hasRecord())
            folder->setFTPFile(folder->ftpFile());
        // From here on a path absent from the snapshot counts as known to be missing, not as
        // unlisted.
        folder->setStatus(dztree::kUpToDate);
        for (const EntryPtr& child : folder->entriesNoUpdate()) {
            if (child->isDirectory())
                folders.append(child);
        }
    }
    // Announced after the walk, when every folder has its final status.
    postChangeNotificationForDirectoryEntry(_directoryTreeRoot);
}

QString DZDataManager::mirrorFolderForEntry(const DZDirectoryEntry& entry) const
{
    if (!_mirror)
        return QString();
    const QString path = _mirror->getMirrorPath(entry.fullExternalPath());
    // The result is the folder that contains the mirrored item: "/m/a.jpg" gives "/m". An empty
    // string means that there is no mirror or no mirror path.
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

// With only "/a" known, "/a/b/c" is cut to "/a/b" and then to "/a", whose entry is returned. If
// nothing matches, the root is the answer, also for a relative path.
DZDataManager::EntryPtr DZDataManager::deepestKnownEntryForPath(const QString& path) const
{
    QString cut = path;
    while (!cut.isEmpty()) {
        if (EntryPtr entry = getEntry(cut))
            return entry;
        const qsizetype slash = cut.lastIndexOf(QLatin1Char('/'));
        cut = slash <= 0 ? QStringLiteral("/") : cut.left(slash);
        if (cut == QLatin1String("/"))
            return _directoryTreeRoot;
    }
    return _directoryTreeRoot;
}

// Answers true only if the tree can prove it; false can also mean that nobody has looked yet.
// "/DCIM/x.jpg" without an entry is missing if "/DCIM" is up to date, but undecided if "/DCIM" is
// out of date or still has actions in progress.
bool DZDataManager::isKnownToBeMissing(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (const EntryPtr entry = getEntry(path))
        return entry->status() == dztree::kRemoved;
    const EntryPtr known = deepestKnownEntryForPath(path);
    return known && known->isDirectory() && known->status() == dztree::kUpToDate && !known->isGhostFile()
        && !known->hasActionsInProgress();
}

DZDataManager::EntryPtr DZDataManager::spekulativeEntryForPath(const QString& path, bool isDirectory)
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    QStringList missing;
    QString cut = path;
    EntryPtr known;
    // Cuts the path from the end until a known entry is found and collects the names on the way.
    // With only "/a" known, "/a/b/c" leaves known at "/a" and missing as b, c.
    while (!(known = getEntry(cut))) {
        const qsizetype slash = cut.lastIndexOf(QLatin1Char('/'));
        missing.prepend(cut.mid(slash + 1));
        cut = slash <= 0 ? QStringLiteral("/") : cut.left(slash);
    }
    if (!known->isDirectory())
        return nullptr;
    // Double or trailing slashes leave empty names. If nothing else was missing, the known folder
    // is the answer, even if a file was asked for; getFile() sorts that out by checking the kind.
    missing.removeAll(QString());
    if (missing.isEmpty())
        return known;
    // All names are checked before the first entry is made, so a refused path leaves the tree
    // unchanged.
    for (const QString& name : std::as_const(missing)) {
        if (!dztree::isSafePhoneName(name))
            return nullptr;
    }
    auto folder = std::static_pointer_cast<DZDirectory>(known);
    for (qsizetype i = 0; i < missing.size(); ++i) {
        const bool last = i + 1 == missing.size();
        // Every name but the last must be a folder; the last gets the kind asked for.
        EntryPtr made = DZDirectoryEntry::speculativeEntryWithName(missing.at(i), this, last ? isDirectory : true);
        if (!folder->addEntry(made))
            return nullptr;
        // Called only after addEntry(), when the entry has its place in the tree, and for outer
        // folders before inner ones.
        made->update();
        if (last)
            return made;
        folder = std::static_pointer_cast<DZDirectory>(made);
    }
    return nullptr;
}

// Jobs.

DZDataManager::Job DZDataManager::postAction(const Job& job)
{
    if (!job)
        return nullptr;
    if (_mfDevice.addAction(job))
        return job;
    // No pipe takes it (a history device, a phone without file transfer):
    // it ends at once, so that its requester does not wait for it.
    QVLOG(qvlog::kXT, dztree::kNoPipeFormat.arg(job->description()));
    // The requester hears of the posting before the job ends, so it never sees an end without a
    // beginning.
    if (auto requester = job->notify())
        requester->didPostAction(*job);
    job->endAction(links::kErrNotConnected);
    // The job is returned although it has already ended; a result that is not null does not mean
    // that it is running.
    return job;
}

DZDataManager::Job DZDataManager::postedActionEqualTo(const Job& job) const
{
    QVActionMachine* machine = _mfDevice.actionMachine();
    return machine && job ? machine->actionEqualTo(job) : nullptr;
}

DZDataManager::Job DZDataManager::postActionIfNeccessary(const Job& job)
{
    if (!job)
        return nullptr;
    if (Job queued = postedActionEqualTo(job)) {
        // If the queued job takes over what the new one asks, the new one is dropped and the
        // queued one returned. If it declines, this is logged and both stand side by side.
        if (queued->didUpdateActionWithPriorityAndListenerFromAction(*job))
            return queued;
        QVLOG(qvlog::kXT, dztree::kCouldNotUpdateFormat.arg(queued->description(), job->description()));
    }
    return postAction(job);
}

std::shared_ptr<QVActionContainer> DZDataManager::startBackup()
{
    if (isBackupRunning() || !_makers.startBackup)
        return nullptr;
    auto backup = _makers.startBackup(*this);
    // Only a weak reference is kept, so the caller has to hold the container. Once it is released,
    // isBackupRunning() answers false.
    _runningBackup = backup;
    return backup;
}

bool DZDataManager::isBackupRunning() const
{
    const auto backup = _runningBackup.lock();
    if (!backup)
        return false;
    const int status = backup->feedBackStatus();
    // A parked backup still counts as running and keeps startBackup() from making a second one. A
    // finished container that someone still holds does not.
    return status == feedbackstatus::kRunning || status == feedbackstatus::kParked;
}

std::shared_ptr<QVActionContainer> DZDataManager::startSync()
{
    // A maker that was not supplied gives null, here as in the methods that follow.
    return _makers.startSync ? _makers.startSync(*this) : nullptr;
}

std::shared_ptr<QVActionContainer> DZDataManager::startSyncRemote()
{
    return _makers.startSyncRemote ? _makers.startSyncRemote(*this) : nullptr;
}

DZDataManager::Job DZDataManager::actionToBackupMobileWithPriority(int priority)
{
    return _makers.backupFiles ? _makers.backupFiles(*this, priority) : nullptr;
}

std::shared_ptr<QVActionContainer> DZDataManager::containerToSyncMobileWithPriority(int priority)
{
    return _makers.syncContainer ? _makers.syncContainer(*this, priority) : nullptr;
}

DZDataManager::Job DZDataManager::updateOrganizerDataOfType(int type, int priority, bool forceSlowSync)
{
    // Can throw, since actionToUpdateOrganizerDataOfType() does so for a type the phone cannot
    // deliver.
    return postAction(actionToUpdateOrganizerDataOfType(type, priority, forceSlowSync));
}

DZDataManager::Job DZDataManager::actionToUpdateOrganizerDataOfType(int type, int priority, bool forceSlowSync)
{
    // Types 5 and 6 count as type 1 for this check only; the maker still gets the original type.
    const int kind = type == 5 || type == 6 ? 1 : type;
    // Without SyncML only kinds 0, 1 and 4 pass. Type 5 becomes kind 1 and goes on, while type 2
    // throws. This comes before the test for a maker, so an unsupported type throws in either
    // case.
    if (!doUseSyncMLForProperty(type) && kind != 0 && kind != 1 && kind != 4)
        throw platform::Exception(dztree::kDatabaseProblem, dztree::kCantAcquireFormat.arg(type));
    if (!_makers.organizerJob)
        return nullptr;
    // Each job gets a notification receiver of its own, which holds a pointer to this manager.
    return _makers.organizerJob(*this, type, priority, forceSlowSync,
                                std::make_shared<DZOrganizerUpdateNotificationReciever>(this));
}

QString DZDataManager::getUpdateOrganizerDefaultDescription(int type)
{
    return _makers.organizerDescription ? _makers.organizerDescription(*this, type) : QString();
}

bool DZDataManager::doUseSyncMLForProperty(int type) const
{
    const auto& description = _mfDevice.syncDescription();
    // Without a sync description no type uses SyncML.
    return description && description->usesSyncMLForProperty(type);
}

// Organizer statuses.

int DZDataManager::statusOfOrganizerType(int type) const
{
    // A type out of range answers 0 instead of reading past the array.
    return type >= 0 && type < kOrganizerTypes ? _organizerDataStatus.at(type) : 0;
}

void DZDataManager::setStatusForOrganizerType(int status, int type)
{
    if (type < 0 || type >= kOrganizerTypes)
        return;
    _organizerDataStatus[type] = status;
    // Posted on every call, even if the status is the same as before.
    postChangeNotificationForOrganizerDataType(type);
}

void DZDataManager::ifNeccessaryResetStatusForOrganizerType(int type)
{
    // Only a type still marked as updating falls back; a finished or outdated one keeps its
    // status. Unlike setStatusForOrganizerType(), this posts nothing.
    if (type >= 0 && type < kOrganizerTypes && _organizerDataStatus[type] == dztree::kUpdating)
        _organizerDataStatus[type] = dztree::kOutOfDate;
}

void DZDataManager::didUpdateOrganizerDataOfType(int type)
{
    if (type == 4)
        _mfDevice.smsSynced();
    // A reload that went through needs its backup no more.
    if (OrganizerStorage* storage = organizerDataOfType(type))
        storage->syncFinishedWithError(0);
    // Comes last, so whoever reads the new status finds the storage's sync already closed.
    setStatusForOrganizerType(dztree::kUpToDate, type);
}

// Only the storage learns of the error here; the type's status is left as it is.
void DZDataManager::updateOrganizerDataOfTypeFailed(int type, int error)
{
    if (OrganizerStorage* storage = organizerDataOfType(type))
        storage->syncFinishedWithError(error);
}

// Notifications.

void DZDataManager::postNotification(const platform::Notification& notification)
{
    _pending.push_back(notification);
    // A timer already running is left alone, so a burst shares one flush: three changes in a row
    // give three notifications, in order, from a single tick.
    if (!_idleTimer.isActive())
        _idleTimer.start(0);
}

void DZDataManager::flushNotifications()
{
    // The list is emptied before anything is posted. An observer that causes another change adds
    // to the new list and does not disturb this loop.
    const std::vector<platform::Notification> batch = std::exchange(_pending, {});
    for (const platform::Notification& notification : batch)
        platform::NotificationCenter::defaultCenter().post(notification);
}

void DZDataManager::postChangeNotificationForDirectoryEntry(const EntryPtr& entry)
{
    // The entry travels under the same key as the notification's name, which is where
    // DZDataGUINotificator reads it. The shared pointer keeps it alive until delivery.
    postNotification({dztree::kEntryUpdateNotification, this,
                      {{dztree::kEntryUpdateNotification, QVariant::fromValue(entry)}}});
}

void DZDataManager::postPercentUpdateNotificationForEntry(const EntryPtr& entry, float percent)
{
    // The sender is the entry and not the manager, so an observer can follow a single file.
    postNotification({dztree::kPercentUpdateNotification, entry.get(),
                      {{dztree::kPercentUpdateNotification, QVariant::fromValue(entry)},
                       {dztree::kPercentKey, percent}}});
}

void DZDataManager::postChangeNotificationForOrganizerDataType(int type)
{
    postNotification({dztree::kOrganizerUpdateNotification, this, {{dztree::kOrganizerPropertyKey, type}}});
}

void DZDataManager::listenForDirectoryEntryUpdateNotifications(const void* observer,
                                                               platform::NotificationCenter::Handler handler)
{
    // The manager names itself as the sender, matching postChangeNotificationForDirectoryEntry(),
    // so the updates of one phone stay apart from those of another.
    platform::NotificationCenter::defaultCenter().addObserver(observer, dztree::kEntryUpdateNotification, this,
                                                              std::move(handler));
}

void DZDataManager::stopListenForDirectoryEntryUpdateNotifications(const void* observer)
{
    // Name and sender must be the same as at registration, and the observer must pass the same
    // pointer.
    platform::NotificationCenter::defaultCenter().removeObserver(observer, dztree::kEntryUpdateNotification, this);
}

void DZDataManager::listenForPercentUpdateNotifications(const void* observer,
                                                        platform::NotificationCenter::Handler handler,
                                                        const DZDirectoryEntry* entry)
{
    // The entry given here has to be the one whose progress is posted, since it is compared with
    // the sender.
    platform::NotificationCenter::defaultCenter().addObserver(observer, dztree::kPercentUpdateNotification, entry,
                                                              std::move(handler));
}

void DZDataManager::stopListeningForPercentUpdateNotifications(const void* observer, const DZDirectoryEntry* entry)
{
    // Needs the same entry that was passed when listening began.
    platform::NotificationCenter::defaultCenter().removeObserver(observer, dztree::kPercentUpdateNotification, entry);
}

void DZDataManager::listenForOrganizerDataUpdateNotifications(const void* observer,
                                                              platform::NotificationCenter::Handler handler)
{
    // Handlers find the changed type under kOrganizerPropertyKey and can read its status from
    // statusOfOrganizerType().
    platform::NotificationCenter::defaultCenter().addObserver(observer, dztree::kOrganizerUpdateNotification, this,
                                                              std::move(handler));
}

void DZDataManager::stopListenForOrganizerDataUpdateNotifications(const void* observer)
{
    platform::NotificationCenter::defaultCenter().removeObserver(observer, dztree::kOrganizerUpdateNotification, this);
}
