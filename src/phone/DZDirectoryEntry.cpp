/*
 * Creates tree nodes from phone records or stored maps, answers questions about them, and runs
 * them through the life of their jobs. A public operation checks the entry's status, builds a job
 * with an action method and hands it to the manager. The job then comes back through
 * didPostAction, processAction and endAction, which keep the job counters. Those counters steer
 * setStatus: a status that arrives too early is held back, and settleProgressMark applies it
 * later. They also decide when an entry without a record may leave the tree. Posting methods use
 * _manager unchecked, so an entry that posts needs a manager.
 */
#include "phone/DZDirectoryEntry.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "jobs/JobCodes.h"
#include "jobs/QVAction.h"
#include "links/FTPFile.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZEntryTexts.h"
#include "phone/DZFile.h"
#include "phone/DZJobTraits.h"
#include "phone/FTPFileSystem.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "platform/Exception.h"
#include "platform/Localization.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <utility>

namespace {

// The live entries by identity, for drag references.
QHash<quintptr, std::weak_ptr<DZDirectoryEntry>>& liveEntries()
{
    // Weak pointers, so that being listed here never keeps an entry alive. The key is the object's
    // address as a number.
    static QHash<quintptr, std::weak_ptr<DZDirectoryEntry>> live;
    return live;
}

// A job that is not a DZProgressJob cannot answer; that is logged and counts as no, so it never
// puts the entry into "Updating".
bool jobWantsProgress(QVAction& action)
{
    if (auto* job = dynamic_cast<DZProgressJob*>(&action))
        return job->doesActionWantProgress();
    QVLOG(qvlog::kXT, dztree::kNoProgressAnswer);
    return false;
}

} // namespace

DZDirectoryEntry::DZDirectoryEntry(const QString& name, DZDataManager* manager) : _manager(manager), _name(name) {}

DZDirectoryEntry::~DZDirectoryEntry()
{
    // Drops the key together with the object, so the table does not fill with expired entries.
    liveEntries().remove(reinterpret_cast<quintptr>(this));
}

void DZDirectoryEntry::registerLive(const Ptr& entry)
{
    liveEntries().insert(reinterpret_cast<quintptr>(entry.get()), entry);
}

// The entry is added to the parent before it gets the record. A name the parent refuses therefore
// returns none without its record reaching the mirror, because setFTPFile also registers there. A
// null parent is allowed and gives a free-standing entry.
DZDirectoryEntry::Ptr DZDirectoryEntry::entryWithFTPFile(const std::shared_ptr<FTPFile>& file,
                                                         const std::shared_ptr<DZDirectory>& parent,
                                                         DZDataManager* manager)
{
    if (!file)
        return nullptr;
    Ptr entry = speculativeEntryWithName(file->fileName(), manager, file->isDirectory());
    if (parent && !parent->addEntry(entry))
        return nullptr;
    entry->setFTPFile(file);
    return entry;
}

// The entry starts without a record and out of date. Registration happens here and not in the
// constructor, since the weak reference needs the shared pointer that make_shared has just
// produced.
DZDirectoryEntry::Ptr DZDirectoryEntry::speculativeEntryWithName(const QString& name, DZDataManager* manager,
                                                                 bool isDirectory)
{
    Ptr entry = isDirectory ? Ptr(std::make_shared<DZDirectory>(name, manager))
                            : Ptr(std::make_shared<DZFile>(name, manager));
    registerLive(entry);
    return entry;
}

DZDirectoryEntry::Ptr DZDirectoryEntry::entryFromTreeNode(const QVariantMap& node,
                                                          const std::shared_ptr<DZDirectory>& parent,
                                                          DZDataManager* manager)
{
    const QVariant name = node.value(dztree::kName);
    const QVariant isDirectory = node.value(dztree::kIsDirectory);
    // The types are compared exactly, without conversion: a folder flag stored as the number 1 or
    // the text "true" rejects the node.
    if (name.typeId() != QMetaType::QString || !dztree::isSafePhoneName(name.toString())
        || isDirectory.typeId() != QMetaType::Bool)
        return nullptr;
    Ptr entry = speculativeEntryWithName(name.toString(), manager, isDirectory.toBool());
    const QVariant label = node.value(dztree::kEtikette);
    // The label is optional. A stored kLabelUnread comes back as the same value, so
    // getFinderEtikette still asks the mirror later.
    if (label.canConvert<qulonglong>() && label.isValid())
        entry->_etikette = unsigned(label.toULongLong());
    const QVariant attributes = node.value(dztree::kCustomAttributes);
    if (attributes.typeId() == QMetaType::QVariantMap)
        entry->_customAttributes = attributes.toMap();
    if (parent && !parent->addEntry(entry))
        return nullptr;
    // Stores the substitute as the record, so a node read from the tree does not count as
    // speculative. Assigning the field directly skips the mirror registration in setFTPFile. It
    // comes after addEntry because ftpFile() builds the folder path from _parent.
    entry->_ftpFile = entry->ftpFile();
    return entry;
}

bool DZDirectoryEntry::isSpeculative() const
{
    // An entry marked removed counts as speculative even while it still holds its record.
    return !_ftpFile || _status == dztree::kRemoved;
}

// True for an ancestor at any depth, but not for the entry itself, as the walk starts at the
// parent. Entries are compared by path, so two objects for the same path count as equal.
bool DZDirectoryEntry::isChildOf(const DZDirectoryEntry& entry) const
{
    const QString path = entry.fullExternalPath();
    for (auto up = _parent; up; up = up->parent()) {
        if (up->fullExternalPath() == path)
            return true;
    }
    return false;
}

bool DZDirectoryEntry::hasMirrorFile() const
{
    // Like the other queries that go through ftpFile(), this also answers for an entry without a
    // record, from the substitute.
    return ftpFile()->hasMirrorFile();
}

bool DZDirectoryEntry::isReadable() const
{
    return ftpFile()->isReadable();
}

bool DZDirectoryEntry::isWriteable() const
{
    return ftpFile()->isWriteable();
}

QString DZDirectoryEntry::fsType() const
{
    return ftpFile()->fsType();
}

QDateTime DZDirectoryEntry::calendarDate() const
{
    return dztree::modificationDateTime(ftpFile()->modificationDate());
}

// Looks at _ftpFile directly, so no substitute is built and an entry without a name does not
// throw.
bool DZDirectoryEntry::isGhostFile() const
{
    return _isGhostFile || (_ftpFile && _ftpFile->isGhostFile());
}

MFDevice* DZDirectoryEntry::getMFDevice() const
{
    return _manager ? _manager->getMFDevice() : nullptr;
}

// Built anew on each call by climbing the parent links. An entry without a parent returns its bare
// name, so the path has to be read before the entry is taken out of the tree.
QString DZDirectoryEntry::fullExternalPath() const
{
    if (!_parent)
        return _name;
    return stringByConcatenatingPathComponents(_parent->fullExternalPath(), _name);
}

// A history device keeps its files locally, so the record's own path is used there. Otherwise the
// mirror maps the phone path. The result is empty without a manager, device or mirror.
QString DZDirectoryEntry::getMirrorPath() const
{
    MFDevice* device = getMFDevice();
    if (!device)
        return QString();
    if (device->isHistoryDevice())
        return ftpFile()->localPath();
    FilesMirror* mirror = _manager->mirror();
    return mirror ? mirror->getMirrorPath(fullExternalPath()) : QString();
}

// The substitute is made on each call and not kept, so asking for it does not turn a speculative
// entry into a real one.
std::shared_ptr<FTPFile> DZDirectoryEntry::ftpFile() const
{
    if (_ftpFile)
        return _ftpFile;
    if (_name.isEmpty())
        throw platform::Exception(dztree::kInternalInconsistency, dztree::kFakeBeforeName);
    const QVariantMap attributes{{QString::fromLatin1(FTPFile::kName), _name},
                                 {QString::fromLatin1(FTPFile::kFileTypeKey), isDirectory()},
                                 {QString::fromLatin1(FTPFile::kUserPerm), dztree::kUserPermRW}};
    // Without a parent the entry's own name serves as the folder.
    const QString folder = _parent ? _parent->fullExternalPath() : _name;
    return FTPFile::ftpFileWithAttributes(attributes, folder, getMFDevice());
}

DZDirectoryEntry::Ptr DZDirectoryEntry::resolveRelativePath(const QString& path)
{
    // An empty path means the entry itself; the base has no children in which to look up a longer
    // one.
    return path.isEmpty() ? shared_from_this() : nullptr;
}

QString DZDirectoryEntry::displayableSize() const
{
    return dztree::displayableSize(ftpFile()->fileSize());
}

QString DZDirectoryEntry::formattedModificationDate() const
{
    return dztree::formattedModificationDate(ftpFile()->modificationDate());
}

QString DZDirectoryEntry::getImageExtension() const
{
    return dztree::imageExtension(ftpFile()->fileType(), _name);
}

QImage DZDirectoryEntry::iconImageOfSize(int size) const
{
    return dztree::iconImage(getImageExtension(), size, _status == dztree::kUpToDate);
}

// Reads the label from the mirror on first use and keeps it. Labels occupy three bits, 0 to 7, so
// a real one cannot be mistaken for kLabelUnread. A stored 10, for example, becomes 10 & 7 = 2,
// and a missing value becomes 0.
unsigned DZDirectoryEntry::getFinderEtikette()
{
    if (_etikette == kLabelUnread) {
        FilesMirror* mirror = _manager ? _manager->mirror() : nullptr;
        const QVariant stored = mirror ? mirror->getFinderInfoDictForPath(fullExternalPath())
                                             .value(QLatin1String(FTPFileSystem::kFndrEtikete))
                                       : QVariant();
        _etikette = stored.isValid() ? unsigned(stored.toUInt()) & 7u : 0;
    }
    return _etikette;
}

void DZDirectoryEntry::setFinderEtikette(unsigned label)
{
    _etikette = label & 7u;
    FilesMirror* mirror = _manager ? _manager->mirror() : nullptr;
    if (!mirror)
        return;
    const QString path = fullExternalPath();
    // The whole dictionary is read, changed and written back, so that its other keys survive.
    QVariantMap info = mirror->getFinderInfoDictForPath(path);
    info.insert(QLatin1String(FTPFileSystem::kFndrEtikete), _etikette);
    mirror->setFinderInfoDictForPath(info, path);
}

QColor DZDirectoryEntry::getEtiketColor(unsigned label)
{
    return dztree::etiketColor(label);
}

// Uses the keys that entryFromTreeNode reads. The label is written as it stands, even when still
// unread. Status and record are not stored, so a restored entry starts out of date.
QVariantMap DZDirectoryEntry::toDictionary() const
{
    return {{dztree::kName, _name},
            {dztree::kIsDirectory, isDirectory()},
            {dztree::kEtikette, qulonglong(_etikette)},
            {dztree::kCustomAttributes, _customAttributes}};
}

QString DZDirectoryEntry::attributedInspectorStringForDirectoryEntry() const
{
    const auto line = [](const char* key, const QString& value) {
        // Both values are escaped because a file name may contain "<" or "&". They go into one
        // arg() call, which replaces in a single pass, so a "%2" inside a value stays plain text.
        return QStringLiteral("<b>%1</b>%2<br>")
            .arg(platform::localizedString(QLatin1String(key)).toHtmlEscaped(), value.toHtmlEscaped());
    };
    return line("Name: ", _name) + line("Type: ", fsType()) + line("Size: ", displayableSize())
           + line("Modified: ", formattedModificationDate());
}

QVariantMap DZDirectoryEntry::getRefPtr() const
{
    return {{dztree::kRefPtrKey, qulonglong(reinterpret_cast<quintptr>(this))}};
}

DZDirectoryEntry::Ptr DZDirectoryEntry::getFromRef(const QVariant& reference)
{
    if (reference.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariant number = reference.toMap().value(dztree::kRefPtrKey);
    if (!number.isValid())
        return nullptr;
    bool ok = false;
    const qulonglong identity = number.toULongLong(&ok);
    if (!ok)
        return nullptr;
    // The number is used only as a lookup key and is never turned back into a pointer. An unknown
    // number or an entry already gone gives none.
    return liveEntries().value(quintptr(identity)).lock();
}

// Jobs: the base refuses what only folders or files do.

DZDirectoryEntry::Job DZDirectoryEntry::actionToUpdateWithPriority(int priority)
{
    Q_UNUSED(priority);
    return nullptr;
}

DZDirectoryEntry::Job DZDirectoryEntry::actionToUpdateWholeSubtreeWithPriority(int priority, bool force)
{
    Q_UNUSED(priority);
    Q_UNUSED(force);
    return nullptr;
}

DZDirectoryEntry::Job DZDirectoryEntry::actionCopyToMacDirectory(const QString& macFolder, int priority)
{
    Q_UNUSED(macFolder);
    Q_UNUSED(priority);
    return nullptr;
}

DZDirectoryEntry::Job DZDirectoryEntry::actionCopyToMobileFromMacPath(const QString& macPath,
                                                                      std::shared_ptr<QVPreprocessAction> pre,
                                                                      int priority)
{
    Q_UNUSED(macPath);
    Q_UNUSED(pre);
    Q_UNUSED(priority);
    return nullptr;
}

DZDirectoryEntry::Job DZDirectoryEntry::actionToMakeFolderWithName(const QString& name, int priority)
{
    Q_UNUSED(name);
    Q_UNUSED(priority);
    return nullptr;
}

// Marks the entry as removed at once and returns no job.
DZDirectoryEntry::Job DZDirectoryEntry::actionToDeleteWithPriority(int priority)
{
    Q_UNUSED(priority);
    // A second delete must not overwrite the remembered status. If an up-to-date entry is deleted
    // twice, deleteNotStarted still restores "up to date" and not "removed".
    if (_status != dztree::kRemoved)
        _statusBeforeDelete = _status;
    setStatus(dztree::kRemoved);
    postChangeForParent();
    return nullptr;
}

void DZDirectoryEntry::logRefusedStatus(const char* operation) const
{
    QVLOG(qvlog::kXT, dztree::kRefusedStatusFormat.arg(_name, QLatin1String(operation)));
}

void DZDirectoryEntry::logRefusedReadOnly(const char* operation) const
{
    QVLOG(qvlog::kXT, dztree::kRefusedReadOnlyFormat.arg(_name, QLatin1String(operation)));
}

void DZDirectoryEntry::postChangeForParent() const
{
    if (_parent && _manager)
        _manager->postChangeNotificationForDirectoryEntry(_parent);
}

DZDirectoryEntry::Job DZDirectoryEntry::updateWithPriority(int priority)
{
    if (_status == dztree::kRemoved)
        return nullptr;
    return _manager->postActionIfNeccessary(actionToUpdateWithPriority(priority));
}

DZDirectoryEntry::Job DZDirectoryEntry::copyToMacDirectory(const QString& macFolder)
{
    if (_status == dztree::kRemoved)
        return nullptr;
    return _manager->postActionIfNeccessary(actionCopyToMacDirectory(macFolder, 1));
}

DZDirectoryEntry::Job DZDirectoryEntry::copyToMirror()
{
    // A file already in the mirror needs no copy. A folder is passed on regardless, as this test
    // does not cover its contents.
    if (isFile() && hasMirrorFile())
        return nullptr;
    return copyToMacDirectory(_manager->mirrorFolderForEntry(*this));
}

DZDirectoryEntry::Job DZDirectoryEntry::copyToMobile(const QString& macPath, std::shared_ptr<QVPreprocessAction> pre)
{
    if (_status != dztree::kUpToDate) {
        logRefusedStatus("copyToMobile");
        return nullptr;
    }
    if (!isWriteable()) {
        logRefusedReadOnly("copyToMobile");
        return nullptr;
    }
    return _manager->postActionIfNeccessary(actionCopyToMobileFromMacPath(macPath, std::move(pre), 1));
}

DZDirectoryEntry::Job DZDirectoryEntry::makeFolder(const QString& name)
{
    if (_status != dztree::kUpToDate) {
        logRefusedStatus("makeFolder");
        return nullptr;
    }
    if (!isWriteable()) {
        logRefusedReadOnly("makeFolder");
        return nullptr;
    }
    // The name test can be relied on only because the folder was found up to date above. An
    // existing name returns none without a log line.
    if (entryWithName(name))
        return nullptr;
    return _manager->postActionIfNeccessary(actionToMakeFolderWithName(name, 1));
}

DZDirectoryEntry::Job DZDirectoryEntry::deleteEntry()
{
    // A folder must be up to date before it may be deleted; a file may be deleted in any status.
    if (isDirectory() && _status != dztree::kUpToDate) {
        logRefusedStatus("delete");
        return nullptr;
    }
    return _manager->postActionIfNeccessary(actionToDeleteWithPriority(1));
}

// Copies within the phone by way of the computer: first into the mirror, then from the mirror path
// into the target. Both parts form one sequence, so the manager posts a single job.
DZDirectoryEntry::Job DZDirectoryEntry::copyToDirectory(const Ptr& target)
{
    if (!target || !target->isDirectory() || target->status() != dztree::kUpToDate) {
        logRefusedStatus("copyToDirectory");
        return nullptr;
    }
    if (isDirectory() && _status != dztree::kUpToDate) {
        logRefusedStatus("copyToDirectory");
        return nullptr;
    }
    if (!target->isWriteable()) {
        target->logRefusedReadOnly("copyToDirectory");
        return nullptr;
    }
    // The sequence factory may be unset; then nothing can be built.
    if (!_manager->fileJobs().sequence)
        return nullptr;
    QList<Job> jobs;
    // The order matters, since the second job reads the file that the first one puts into the
    // mirror.
    if (Job toMirror = actionCopyToMacDirectory(_manager->mirrorFolderForEntry(*this), 1))
        jobs.append(toMirror);
    if (Job intoTarget = target->actionCopyToMobileFromMacPath(getMirrorPath(), nullptr, 1))
        jobs.append(intoTarget);
    Job group = _manager->fileJobs().sequence(jobs);
    if (group)
        group->setPriority(1);
    return _manager->postActionIfNeccessary(group);
}

DZDirectoryEntry::Job DZDirectoryEntry::moveToDirectory(const Ptr& target)
{
    // Refuses a move onto itself, into the folder it is already in, or into its own subtree, such
    // as moving "a" into "a/b".
    if (!target || target.get() == this || target == _parent || target->isChildOf(*this)) {
        logRefusedStatus("moveToDirectory");
        return nullptr;
    }
    Job copy = copyToDirectory(target);
    if (!copy)
        return nullptr;
    deleteEntry();
    return copy;
}

// Requester.

void DZDirectoryEntry::didPostAction(QVAction& action)
{
    ++_countOfJobs;
    if (jobWantsProgress(action)) {
        // Only the first job with progress records the earlier status. If an earlier mark has not
        // been settled yet, its value is kept, because _status would by now read "Updating".
        if (_countOfJobsWithProgress == 0 && !_statusBeforeProgress) {
            _statusBeforeProgress = _status;
            _heldBackStatus.reset();
        }
        ++_countOfJobsWithProgress;
        // Remembered by address, so that endAction can tell which counter to lower without asking
        // the job again.
        _jobsWithProgress.insert(&action);
        setStatus(dztree::kUpdating);
    }
}

bool DZDirectoryEntry::startAction(QVAction& action)
{
    Q_UNUSED(action);
    return true;
}

bool DZDirectoryEntry::processAction(QVAction& action, float percent)
{
    Q_UNUSED(action);
    if (_manager)
        _manager->postPercentUpdateNotificationForEntry(shared_from_this(), percent);
    return true;
}

void DZDirectoryEntry::endAction(QVAction& action, int err)
{
    // A suspended job is not over, so it stays counted.
    if (err == jobcodes::kSuspended)
        return;
    // The removal below can drop the parent's reference, perhaps the last one, while this method
    // is still running.
    auto keepAlive = shared_from_this();
    if (_countOfJobs == 0) {
        QVLOG(qvlog::kXT, dztree::kNoJobInProgress);
        return;
    }
    // Lowered before the steps below, because both the removal and the error reset require a job
    // count of zero.
    --_countOfJobs;
    if (_jobsWithProgress.remove(&action) && _countOfJobsWithProgress > 0)
        --_countOfJobsWithProgress;
    removeIfSpeculativeBecameUnneccessary();
    // After a failure the held-back status is discarded too, and the entry becomes out of date so
    // that it can be listed again.
    if (shouldResetStatusOnError(err)) {
        _statusBeforeProgress.reset();
        _heldBackStatus.reset();
        resetStatus();
    } else if (_countOfJobsWithProgress == 0 && _statusBeforeProgress)
        settleProgressMark();
}

void DZDirectoryEntry::settleProgressMark()
{
    // Another job is still running and no status was asked for, so the mark stays until a later
    // endAction.
    if (_status == dztree::kUpdating && !_heldBackStatus && _countOfJobs > 0)
        return;
    const int before = *_statusBeforeProgress;
    const std::optional<int> heldBack = std::exchange(_heldBackStatus, std::nullopt);
    _statusBeforeProgress.reset();
    // The status has moved on from "Updating", for example to removed, and must not be
    // overwritten.
    if (_status != dztree::kUpdating)
        return;
    // If an up-to-date entry is copied and setOutOfDate arrives meanwhile, it ends out of date;
    // with no such request it returns to up to date. An earlier "Updating" cannot be restored,
    // since no job would be left to end it, so it becomes out of date.
    if (heldBack)
        setStatus(*heldBack);
    else
        setStatus(before == dztree::kUpdating ? dztree::kOutOfDate : before);
}

// Callbacks of the file jobs.

void DZDirectoryEntry::copyJobWillFinish(const QString& localSource)
{
    const QFileInfo source(localSource);
    // With no local file to measure, or for a folder, an entry without a record merely takes the
    // substitute as its record and so stops being speculative. An existing record is left alone.
    if (localSource.isEmpty() || !source.isFile() || isDirectory()) {
        if (!_ftpFile)
            setFTPFile(ftpFile());
        return;
    }
    // A copy to the phone: the file now has the copy's size and time (also
    // where it replaced one).
    const std::shared_ptr<FTPFile> current = ftpFile();
    // Starts from the present attributes, so that those other than size and time are kept.
    QVariantMap attributes = current->fileAttributes();
    attributes.insert(QLatin1String(FTPFile::kSize), source.size());
    // UTC in compact form, such as 20240305T140709Z.
    attributes.insert(QLatin1String(FTPFile::kModified),
                      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    setFTPFile(FTPFile::ftpFileWithAttributesAndID(attributes, current->parentDir(), getMFDevice(), current->fileID()));
}

void DZDirectoryEntry::copyToMobileFailed()
{
    // Without a record the entry is speculative again, so endAction can take it out of the tree
    // once no job needs it.
    _ftpFile.reset();
}

void DZDirectoryEntry::copyToMacFinished()
{
    copyJobWillFinish();
    if (FilesMirror* mirror = _manager ? _manager->mirror() : nullptr)
        mirror->deliveredFile(fullExternalPath(), getMirrorPath());
    // If a job with progress is still counted, this is held back and takes effect when that job
    // ends.
    setStatus(dztree::kUpToDate);
}

void DZDirectoryEntry::copyToMobileFinishedWithPriority(int priority)
{
    copyJobWillFinish();
    setStatus(dztree::kUpToDate);
    // Listing the parent again replaces assumed values with what the phone reports.
    if (_parent)
        _parent->updateWithPriority(priority);
}

void DZDirectoryEntry::deleteFailed()
{
    if (_parent)
        _parent->setStatus(dztree::kOutOfDate);
    // Written directly, because setStatus refuses to leave "removed" while jobs are still counted.
    if (_status == dztree::kRemoved)
        _status = dztree::kOutOfDate;
}

void DZDirectoryEntry::deleteNotStarted()
{
    if (_status != dztree::kRemoved)
        return;
    // Bypasses setStatus for the same reason as in deleteFailed, so the notification has to be
    // posted by hand.
    _status = _statusBeforeDelete;
    if (_manager)
        _manager->postChangeNotificationForDirectoryEntry(shared_from_this());
    postChangeForParent();
}

void DZDirectoryEntry::noUpdateDoDelete()
{
    // The parent lets go of the entry below, yet it is still used afterwards.
    auto keepAlive = shared_from_this();
    if (isSpeculative() && _status != dztree::kRemoved && !canRemoveSpeculative()) {
        if (_countOfJobs > 0)
            QVLOG(qvlog::kXT, dztree::kRemoveWithJobsFormat.arg(_countOfJobs));
        return;
    }
    // An entry with running jobs stays, since it is their requester and they still report to it.
    if (_countOfJobs > 0) {
        QVLOG(qvlog::kXT, dztree::kRemoveWithJobsFormat.arg(_countOfJobs));
        return;
    }
    if (isDirectory()) {
        // Children go first. The loop runs over a returned list, so a child leaving the folder
        // does not disturb it.
        for (const Ptr& child : entriesNoUpdate())
            child->noUpdateDoDelete();
    }
    // Taken while the parent link still stands; the mirror needs the full path after the entry has
    // left its folder.
    const QString path = fullExternalPath();
    setStatus(dztree::kRemoved);
    if (_parent)
        _parent->noUpdateDoDeleteEntry(keepAlive);
    if (FilesMirror* mirror = _manager ? _manager->mirror() : nullptr)
        mirror->filesDeleted(path);
}

void DZDirectoryEntry::makeAllFilesSpeculative()
{
    _ftpFile.reset();
    setStatus(dztree::kOutOfDate);
}

void DZDirectoryEntry::registerOnMirror()
{
    FilesMirror* mirror = _manager ? _manager->mirror() : nullptr;
    // Only a real record is registered; a substitute from ftpFile() describes nothing the phone
    // has confirmed.
    if (mirror && _ftpFile)
        mirror->registerFileOnDevice(*_ftpFile);
}

// A null file clears the record and leaves the ghost flag and the mirror untouched.
void DZDirectoryEntry::setFTPFile(const std::shared_ptr<FTPFile>& file)
{
    _ftpFile = file;
    if (file) {
        _isGhostFile = false;
        registerOnMirror();
    }
}

void DZDirectoryEntry::wasUpdated()
{
    setStatus(dztree::kUpToDate);
}

void DZDirectoryEntry::resetStatus()
{
    setStatus(dztree::kOutOfDate);
}

// Two rules: while jobs with progress run, neither "out of date" nor "up to date" may replace the
// mark, and a removed entry stays removed as long as it has any job.
bool DZDirectoryEntry::dontChangeToNewStatus(int status) const
{
    if (_countOfJobsWithProgress > 0 && (status == dztree::kOutOfDate || status == dztree::kUpToDate))
        return true;
    return _countOfJobs > 0 && _status == dztree::kRemoved;
}

void DZDirectoryEntry::setStatus(int status)
{
    // Setting the same status again is silent, except for "up to date" and "removed", which notify
    // even when repeated.
    const bool silent = status == _status && status != dztree::kUpToDate && status != dztree::kRemoved;
    if (dontChangeToNewStatus(status)) {
        // The latest refused status wins: "out of date" followed by "up to date" leaves "up to
        // date" to be applied.
        if (_countOfJobsWithProgress > 0 && status != dztree::kRemoved)
            _heldBackStatus = status;
        return;
    }
    _status = status;
    if (!silent && _manager)
        _manager->postChangeNotificationForDirectoryEntry(shared_from_this());
}

// Applies only when the last job has ended with an error and the entry still shows "Updating". An
// entry already marked removed is left as it is.
bool DZDirectoryEntry::shouldResetStatusOnError(int code) const
{
    return code != 0 && _countOfJobs == 0 && _status == dztree::kUpdating;
}

bool DZDirectoryEntry::canRemoveSpeculative() const
{
    return isSpeculative() && _countOfJobs == 0;
}

// Removes the entry and then tries its parent, so a chain of speculative folders disappears from
// the bottom up. It stops at the first one that has a record, has jobs or has no parent.
void DZDirectoryEntry::removeIfSpeculativeBecameUnneccessary()
{
    if (!canRemoveSpeculative() || !_parent)
        return;
    // Held locally, since the removal may clear _parent.
    auto parent = _parent;
    noUpdateDoDelete();
    parent->removeIfSpeculativeBecameUnneccessary();
}

void DZDirectoryEntry::listenForPercentUpdateNotifications(const void* observer,
                                                           platform::NotificationCenter::Handler handler)
{
    if (_manager)
        _manager->listenForPercentUpdateNotifications(observer, std::move(handler), this);
}

void DZDirectoryEntry::stopListeningForPercentUpdateNotifications(const void* observer)
{
    if (_manager)
        _manager->stopListeningForPercentUpdateNotifications(observer, this);
}
