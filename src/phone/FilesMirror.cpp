/*
 * Keeps the desktop copy of one phone, from opening its folder to the last save.
 * mirrorWithDevice() resolves the folders, then open() checks the marker and sets up one shared
 * location list and two snapshots: the last one, read from disk, and the current one, filled as
 * files are registered. setFileSystemValid() ends that filling; it takes over the entries of an
 * absent memory and has copies of vanished files moved to the trash. save(), also run on
 * destruction, writes the current snapshot only once it is valid. Phone paths become local ones
 * through mirrorPathFor(), which refuses names that lead outside.
 */
#include "phone/FilesMirror.h"

#include "foundation/FileManagerAdds.h"
#include "foundation/NamedLog.h"
#include "links/FTPFile.h"
#include "phone/DeadAliasAsker.h"
#include "phone/FTPFileLocations.h"
#include "phone/FTPFileSystem.h"
#include "phone/HistoryName.h"
#include "phone/MirrorOwner.h"
#include "phone/MirrorPaths.h"
#include "phone/PhoneLog.h"
#include "platform/FileWriteQueue.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kLastOldMarkerVersion = 9;

// The folder a path stands for; a dead alias is deleted when the asker
// agrees. None when it does not resolve and nobody agrees.
std::optional<QString> resolvedOrAsked(const QString& path, DeadAliasAsker* asker)
{
    const QString resolved = resolveAliasToDirectory(path);
    if (!resolved.isNull())
        return resolved;
    if (!asker) {
        QVLOG(qvlog::kXT, QStringLiteral("Mirror: %1 does not resolve to a folder; not opened").arg(path));
        qCWarning(lcPhone) << "mirror folder does not resolve:" << path;
        return std::nullopt;
    }
    if (!asker->askKillDeadAlias(path))
        return std::nullopt;
    // The path itself is handed back, so a real folder can be made where the alias stood.
    QFile::remove(path);
    return path;
}

// isDir() follows a link, so a link to a folder is removed like a file: only the link goes, and
// the folder it points to keeps its contents.
void removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Keeps just the names that carry the prefix and a readable time, so a stray file in the folder
// does not reach the history lists.
QStringList datedFiles(const QString& folder, const QString& prefix)
{
    QStringList names;
    const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : entries) {
        if (historyname::timeOfName(name, prefix).isValid())
            names.append(folder + QLatin1Char('/') + name);
    }
    // The time text sorts as the time: oldest first.
    return names;
}
} // namespace

FilesMirror::FilesMirror(MirrorOwner& device, QString anchorPath)
    : _mfDevice(device)
    , _anchorPath(std::move(anchorPath))
{
}

// Each folder is resolved before the next path is built on it, and a refusal at one step ends in a
// null result. The caller owns the mirror; the device gets a bare pointer to it, and only after
// open() has finished.
std::unique_ptr<FilesMirror> FilesMirror::mirrorWithDevice(MirrorOwner& device, const QString& documentPath,
                                                           DeadAliasAsker* asker)
{
    const auto root = resolvedOrAsked(platform::paths::applicationSupportDirectory(), asker);
    if (!root)
        return nullptr;
    const auto mirrors = resolvedOrAsked(*root + QLatin1Char('/') + QLatin1String(kMirrorsFolder), asker);
    if (!mirrors)
        return nullptr;
    const QString wanted = documentPath.isEmpty() ? *mirrors + QLatin1Char('/') + device.uniqueMirrorName()
                                                  : documentPath;
    // The check comes before the anchor is resolved, so a refused name cannot lead to an alias
    // being deleted there. It applies even when documentPath is given.
    if (!mirrorpaths::isSafePhonePath(device.uniqueMirrorName())) {
        QVLOG(qvlog::kXT, QStringLiteral("Mirror name %1 refused").arg(device.uniqueMirrorName()));
        return nullptr;
    }
    const auto anchor = resolvedOrAsked(wanted, asker);
    if (!anchor)
        return nullptr;
    std::unique_ptr<FilesMirror> mirror(new FilesMirror(device, *anchor));
    mirror->open();
    device.setMirror(mirror.get());
    return mirror;
}

// The order matters. checkMarker() may delete "Files" with the rest of an old mirror, so that
// folder is made after it, and the location list and the last snapshot are set up later still, on
// the cleared state. Both snapshots share one location list and so one set of file IDs.
void FilesMirror::open()
{
    _basePath = _anchorPath + QLatin1Char('/') + QLatin1String(kFilesFolder);
    createDirectoryfNecessary(_anchorPath);
    checkMarker();
    createDirectoryfNecessary(_basePath);
    _fileLocations = std::make_shared<FTPFileLocations>(_anchorPath, this, _mfDevice);
    _lastFileSystem = std::make_unique<FTPFileSystem>(_anchorPath, _fileLocations, _mfDevice);
    _lastFileSystem->load();
    _curFileSystem = std::make_unique<FTPFileSystem>(_anchorPath, _fileLocations, _mfDevice);
    if (!QFileInfo::exists(_anchorPath + QLatin1Char('/') + QLatin1String(kDeviceDictFile)))
        writeDeviceDictToArchive();
    // A live phone lists its backups too: its window shows when they were made.
    listHistory();
}

// An old mirror (marker version 9 or less, or the older snapshot layout
// without a marker) is cleared; a folder without a marker is otherwise left
// as it is, as it may be a user's own folder holding every backup.
void FilesMirror::checkMarker()
{
    const QString markerPath = _anchorPath + QLatin1Char('/') + QLatin1String(kMarker);
    // On the window's thread the program's writing thread writes a new
    // marker, its flush to disk included: the phone's opening does not wait
    // for the disk. A marker handed over by an earlier opening is written
    // before it is read here.
    platform::FileWriteQueue* writer =
        platform::runloop::isMainThread() ? platform::FileWriteQueue::shared() : nullptr;
    if (writer)
        writer->wait(markerPath);
    QString error;
    const QVariant marker = QFileInfo::exists(markerPath) ? platform::plist::readFile(markerPath, &error) : QVariant();
    const QVariant version = marker.toMap().value(QLatin1String(kMarkerVersionKey));
    bool oldMirror = false;
    if (version.isValid()) {
        bool isNumber = false;
        const int number = version.toString().toInt(&isNumber);
        // A version that is no whole number counts as old: "9" and "9.5" clear the mirror, "10"
        // keeps it.
        oldMirror = !isNumber || number <= kLastOldMarkerVersion;
    } else {
        if (QFileInfo::exists(markerPath))
            QVLOG(qvlog::kXT, QStringLiteral("Mirror marker %1 not readable (%2)").arg(markerPath, error));
        // No version was found, so the layout of the snapshot decides. Just Layout::Older leads to
        // clearing; an Invalid layout or a missing snapshot deletes nothing.
        const QString pointer = _anchorPath + QLatin1Char('/') + QLatin1String(FTPFileSystem::kFileName);
        oldMirror = QFileInfo::exists(pointer)
            && FTPFileSystem::validateFileSystem(platform::plist::readFile(pointer)) == FTPFileSystem::Layout::Older;
    }
    if (oldMirror) {
        QVLOG(qvlog::kXT, QStringLiteral("Old mirror at %1 cleared").arg(_anchorPath));
        // The marker goes last, so a clearing cut short leaves the old version in place and the
        // next opening starts it again. The copy of the device settings is not in the list and
        // survives.
        for (const char* name :
             {kFilesFolder, FTPFileSystem::kHistoryFolder, kOtherDataFolder, FTPFileLocations::kTrashFolder,
              FTPFileSystem::kFileName, FTPFileLocations::kFileName, kMarker})
            removeItem(_anchorPath + QLatin1Char('/') + QLatin1String(name));
    }
    // Read again because the clearing may have removed the marker. One with a version is left
    // alone; a missing or unreadable one is written new, so that the next opening finds a version.
    if (platform::plist::readFile(markerPath).toMap().contains(QLatin1String(kMarkerVersionKey)))
        return;
    const QVariantMap current{{kMarkerVersionKey, QLatin1String(kMarkerVersion)}};
    if (writer)
        writer->post(markerPath, platform::plist::toXml(current));
    else
        platform::plist::writeFile(markerPath, current);
}

void FilesMirror::listHistory()
{
    const QString organizerHistory = _anchorPath + QLatin1Char('/') + QLatin1String(kOtherDataFolder) + QLatin1Char('/')
        + QLatin1String(FTPFileSystem::kHistoryFolder);
    _mfDevice.setHistoryFiles(datedFiles(_anchorPath + QLatin1Char('/') + QLatin1String(FTPFileSystem::kHistoryFolder),
                                         QLatin1String(FTPFileSystem::kFileName)),
                              datedFiles(organizerHistory, QLatin1String(kOrganizerPrefix)));
}

FilesMirror::~FilesMirror()
{
    if (!_curFileSystem)
        return;
    save();
    // The dirty flags are dropped even when save() wrote no snapshot: a current state that did not
    // become valid is discarded with the mirror.
    _curFileSystem->setClean();
    _lastFileSystem->setClean();
}

QString FilesMirror::mirrorBasePath()
{
    const QString root = resolveAliasToDirectory(platform::paths::applicationSupportDirectory());
    return root.isNull() ? QString() : resolveAliasToDirectory(root + QLatin1Char('/') + QLatin1String(kMirrorsFolder));
}

QString FilesMirror::tempDataBasePath()
{
    const QString root = resolveAliasToDirectory(platform::paths::applicationSupportDirectory());
    return root.isNull() ? QString()
                         : resolveAliasToDirectory(root + QLatin1Char('/') + QLatin1String(kTempDataFolder));
}

int FilesMirror::createDirPathForFile(const QString& path)
{
    return platform::makeFolder(QFileInfo(path).path()) ? 0 : -1;
}

int FilesMirror::createDirectoryfNecessary(const QString& path)
{
    if (QFileInfo(path).isDir() || platform::makeFolder(path))
        return 0;
    QVLOG(qvlog::kXT, QStringLiteral("Folder %1 not created").arg(path));
    return -1;
}

QString FilesMirror::normalizedPath(const QString& path)
{
    return mirrorpaths::mirrorName(path);
}

// The preview keeps the file's name, one folder deeper: "/a/b/c.jpg" gives
// "/a/b/HiddenPreviews/c.jpg". A path ending in a slash names no file and gives an empty string.
QString FilesMirror::localFileToPreviewFilePath(const QString& localPath)
{
    if (localPath.isEmpty())
        return QString();
    const QFileInfo info(localPath);
    if (info.path().isEmpty() || info.fileName().isEmpty())
        return QString();
    return QStringLiteral("%1/%2/%3").arg(info.path(), QLatin1String(kPreviewFolder), info.fileName());
}

void FilesMirror::writeDeviceDictToArchive()
{
    const auto dict = _mfDevice.deviceDict();
    if (!dict)
        return;
    // The replacement is written beside the old copy and renamed over it: a
    // failed write or a crash leaves the old copy whole.
    const QString path = _anchorPath + QLatin1Char('/') + QLatin1String(kDeviceDictFile);
    QString error;
    if (!platform::plist::writeFile(path, *dict, &error)) {
        QVLOG(qvlog::kXT, QStringLiteral("Device settings not written to the mirror: %1").arg(error));
        qCWarning(lcPhone) << "device settings not written to the mirror:" << error;
    }
}

// Drops what was registered so far and starts an empty snapshot. References taken from
// currentFileSystem() must not be used after this call; the last snapshot and the location list
// stay.
void FilesMirror::recreateFilesystem()
{
    _curFileSystem = std::make_unique<FTPFileSystem>(_anchorPath, _fileLocations, _mfDevice);
}

void FilesMirror::fillCurrentFileSystem(const QString& path)
{
    _curFileSystem->loadFromHist(path);
}

bool FilesMirror::registerDirectoryOnDevice(const QString& phonePath)
{
    _curFileSystem->registerDirectory(phonePath);
    return true;
}

// For a history device nothing is registered and the result is false, so a snapshot loaded from a
// dated file gains no entries this way.
bool FilesMirror::registerFileOnDevice(const FTPFile& file)
{
    if (_mfDevice.isHistory())
        return false;
    return _curFileSystem->registerFile(file);
}

void FilesMirror::deliveredFile(const QString& phonePath, const QString& localPath)
{
    _curFileSystem->deliveredFile(phonePath, localPath);
}

// The phone path is put into its internal form first and then placed below "Files". No folder is
// made here, so asking for a path leaves the disk as it is; getMirrorPath() adds the parent
// folders.
QString FilesMirror::mirrorPathFor(const QString& phonePath) const
{
    return mirrorpaths::localPathBelow(_basePath, _mfDevice.internalPath(phonePath), mirrorpaths::Names::Mirror);
}

QString FilesMirror::getMirrorPath(const QString& phonePath)
{
    const QString path = mirrorPathFor(phonePath);
    return !path.isEmpty() && createDirPathForFile(path) == 0 ? path : QString();
}

QStringList FilesMirror::getMirrorPaths() const
{
    QStringList paths;
    for (const QVariant& value : _curFileSystem->fileSystem()) {
        const long id = long(value.toMap().value(QLatin1String(FTPFileSystem::kUniqueID)).toLongLong());
        if (id == 0)
            continue;
        const auto entry = _fileLocations->staticEntryForID(id);
        if (entry
            && entry->value(QLatin1String(FTPFileLocations::kState)).toString()
                == QLatin1String(FTPFileLocations::kReal))
            paths.append(_fileLocations->currentLocation(id));
    }
    return paths;
}

QString FilesMirror::subTempFolder(const QString& name) const
{
    return subTempFolderOf(_mfDevice, name);
}

QString FilesMirror::subTempFolderOf(const MirrorOwner& device, const QString& name)
{
    return subTempFolderFor(device.settingText(QStringLiteral("Dorvanti.Model")),
                            device.settingText(QStringLiteral("Common.SerialNo")), name);
}

// Model and serial must together form one folder name, as a slash in them would add a level. "M1",
// "77" and "Drag" give "TempData/M1-77/Drag", while the serial "7/7" is refused. The result is
// relative; the callers choose the root it goes below.
QString FilesMirror::subTempFolderFor(const QString& model, const QString& serial, const QString& name)
{
    const QString devicePart = QStringLiteral("%1-%2").arg(model, serial);
    if (!mirrorpaths::isSafePhonePath(devicePart) || devicePart.contains(QLatin1Char('/'))
        || !mirrorpaths::isSafePhonePath(name)) {
        QVLOG(qvlog::kXT, QStringLiteral("Temporary folder %1/%2 refused").arg(devicePart, name));
        return QString();
    }
    return QStringLiteral("%1/%2/%3").arg(QLatin1String(kTempDataFolder), devicePart, name);
}

QString FilesMirror::getSubTempPath(const QString& name) const
{
    const QString folder = subTempFolder(name);
    if (folder.isEmpty())
        return QString();
    const QString path = platform::paths::applicationSupportDirectory() + QLatin1Char('/') + folder;
    return createDirectoryfNecessary(path) == 0 ? path : QString();
}

QString FilesMirror::getGlobalSubTempPath(const QString& name) const
{
    // What goes to other programs (drags) waits in the run's private
    // temporary folder, never under a name another user could make first.
    const QString folder = subTempFolder(name);
    return folder.isEmpty() ? QString() : platform::privateTemporaryFolder(folder);
}

QString FilesMirror::getPreviewPath(const QString& phonePath)
{
    const QString mirrorPath = getMirrorPath(phonePath);
    return mirrorPath.isEmpty() ? QString() : getPreviewPathFromLocal(mirrorPath);
}

QString FilesMirror::getPreviewPathFromLocal(const QString& localPath) const
{
    const QString preview = localFileToPreviewFilePath(localPath);
    if (preview.isEmpty() || createDirPathForFile(preview) != 0)
        return QString();
    return preview;
}

// Gives the local path whether or not the copy exists yet, and makes the parent folders when it
// does not. error must not be null. It is written on refusal and after making folders, but left as
// it was when the copy exists, so set it to 0 before the call.
QString FilesMirror::getMirroredFile(const FTPFile& file, int* error)
{
    const QString path = mirrorPathFor(file.fullPath());
    if (path.isEmpty()) {
        *error = -1;
        return QString();
    }
    if (QFileInfo::exists(path))
        return path;
    *error = createDirPathForFile(path);
    return *error == 0 ? path : QString();
}

long FilesMirror::announceFileToBeCopied(const QString& localPath, const QString& devicePath, const QString& macFile)
{
    return _curFileSystem->announceFileToBeCopied(localPath, devicePath, macFile);
}

void FilesMirror::filesDeleted(const QString& phonePath)
{
    _curFileSystem->filesDeleted(phonePath);
}

bool FilesMirror::isFileLocationOnMirror(const QString& localPath) const
{
    return localPath.startsWith(_anchorPath, Qt::CaseInsensitive);
}

// Call this when the phone's files have all been registered, as copies of files the current
// snapshot lacks are then moved to the trash.
void FilesMirror::setFileSystemValid()
{
    _curFileSystem->setFileSystemValid();
    if (_lastFileSystem->isValid()) {
        // "/[0]" is the internal memory and "/[1]" the card. With the card out, its files could
        // not be registered; their entries are taken from the last snapshot, so that their copies
        // do not count as missing. With the card in, the fresh listing alone counts.
        if (!_mfDevice.hasInternalMemory() && _mfDevice.volumeInArchive(false))
            _curFileSystem->addFilesFromFileSystem(*_lastFileSystem, QStringLiteral("/[0]"));
        if (!_mfDevice.hasMemoryCard() && _mfDevice.volumeInArchive(true))
            _curFileSystem->addFilesFromFileSystem(*_lastFileSystem, QStringLiteral("/[1]"));
    }
    // Must follow the merging above, since fileIDs() has to include the files of an absent memory.
    _fileLocations->moveMissingFilesToTrash(_curFileSystem->fileIDs());
}

// The location list is saved unconditionally. A snapshot is written only from a valid current
// state that differs from a valid last one, or when there is no valid last one: an interrupted
// listing leaves the stored snapshot untouched, and a session without changes adds no dated file.
void FilesMirror::save()
{
    _fileLocations->save();
    if (_curFileSystem->isValid()
        && (!_lastFileSystem->isValid() || !_curFileSystem->isEqualToFileSystem(_lastFileSystem.get())))
        _curFileSystem->save();
}

QString FilesMirror::currentLocation(long fileID) const
{
    return _fileLocations->currentLocation(fileID);
}

QString FilesMirror::currentPreviewLocation(long fileID) const
{
    return _fileLocations->currentPreviewLocation(fileID);
}

long FilesMirror::idForPath(const QString& phonePath) const
{
    return _curFileSystem->idForPath(phonePath);
}

// Takes a path already in internal form; the three methods below it convert a phone path first.
QVariantMap FilesMirror::getLastFolderFinderInfoDictForPath(const QString& internalPath) const
{
    return _lastFileSystem->getFinderInfoDictForPath(internalPath);
}

QVariantMap FilesMirror::getLastFileFinderInfoDictForPath(const QString& phonePath) const
{
    return _lastFileSystem->getFinderInfoDictForPath(_mfDevice.internalPath(phonePath));
}

QVariantMap FilesMirror::getFinderInfoDictForPath(const QString& phonePath) const
{
    return _curFileSystem->getFinderInfoDictForPath(_mfDevice.internalPath(phonePath));
}

// Changes just the current snapshot; the last one stays as the base that save() compares with.
bool FilesMirror::setFinderInfoDictForPath(const QVariantMap& dict, const QString& phonePath)
{
    return _curFileSystem->setFinderInfoDictForPath(dict, _mfDevice.internalPath(phonePath));
}

long FilesMirror::getIDForMirrorFile(const QString& localPath) const
{
    return _fileLocations->getIDForMirrorFile(localPath);
}
