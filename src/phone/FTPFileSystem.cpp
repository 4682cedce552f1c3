/*
 * Holds one snapshot of the phone's files, a map from phone path to finder info with the file's
 * id, and a second map from lower-case path to the real key. Files get their ids from the shared
 * FTPFileLocations, so registering, delivering or deleting here changes that list too. Snapshots
 * are written under dated names in the history folder, while a small file at the anchor names the
 * current one. load follows that name, and save writes a new snapshot before it changes the name.
 * save does not write the location list.
 */
#include "phone/FTPFileSystem.h"

#include "foundation/NamedLog.h"
#include "links/FTPFile.h"
#include "phone/FTPFileLocations.h"
#include "phone/FilesMirror.h"
#include "phone/HistoryName.h"
#include "phone/MirrorOwner.h"
#include "phone/MirrorPaths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {
QVariantMap finderInfo(long id)
{
    return {
        {FTPFileSystem::kUniqueID, qlonglong(id)}, {FTPFileSystem::kFndrEtikete, 0}, {FTPFileSystem::kFndrLocation, 0}};
}
} // namespace

FTPFileSystem::FTPFileSystem(const QString& anchorPath, std::shared_ptr<FTPFileLocations> locations,
                             MirrorOwner& device)
    : _fileName(anchorPath + QLatin1Char('/') + QLatin1String(kFileName))
    , _anchorPath(anchorPath)
    , _locations(std::move(locations))
    , _mfDevice(device)
{
    FilesMirror::createDirectoryfNecessary(historyPath());
}

QString FTPFileSystem::historyPath() const
{
    return _anchorPath + QLatin1Char('/') + QLatin1String(kHistoryFolder);
}

// The first value decides for the whole map: a number means the older layout with a bare id per
// path, a map the current one. An empty map counts as current, so an empty snapshot can be loaded.
FTPFileSystem::Layout FTPFileSystem::validateFileSystem(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return Layout::Invalid;
    const QVariantMap map = stored.toMap();
    if (map.isEmpty())
        return Layout::Current;
    const QVariant first = map.cbegin().value();
    switch (first.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return Layout::Older;
    case QMetaType::QVariantMap:
        return Layout::Current;
    default:
        return Layout::Invalid;
    }
}

bool FTPFileSystem::takeStored(const QVariant& stored, const QString& from)
{
    // The check comes before anything is cleared, so a stored value that is refused leaves the
    // present content as it was.
    const Layout layout = validateFileSystem(stored);
    if (layout == Layout::Invalid) {
        QVLOG(qvlog::kXT, QStringLiteral("Snapshot %1 not readable, not taken").arg(from));
        return false;
    }
    const QVariantMap map = stored.toMap();
    _fileSystem.clear();
    _lowerKeys.clear();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Entries that do not fit the layout are skipped one by one. In the older layout a value
        // of 12 becomes finder info with id 12 and zeros. Strings are excluded by type because
        // they also count as convertible to a number.
        QVariant value;
        if (layout == Layout::Older && it->canConvert<qlonglong>() && it->typeId() != QMetaType::QVariantMap
            && it->typeId() != QMetaType::QString)
            value = finderInfo(long(it->toLongLong()));
        else if (layout == Layout::Current && it->typeId() == QMetaType::QVariantMap)
            value = *it;
        if (!value.isValid())
            continue;
        _fileSystem.insert(it.key(), value);
        _lowerKeys.insert(it.key().toLower(), it.key());
    }
    _isValid = true;
    _isDirty = false;
    return true;
}

void FTPFileSystem::load()
{
    _originalPath = _fileName;
    if (!QFileInfo::exists(_fileName))
        return;
    const QVariant pointer = platform::plist::readFile(_fileName);
    // The file at the anchor either names the current snapshot or, when this key is missing, is
    // itself the snapshot.
    const QString current = pointer.toMap().value(QLatin1String(kCurFileSystem)).toString();
    if (!current.isEmpty()) {
        // The name must be a plain file name, because it is joined to the history folder and must
        // not lead out of it.
        if (!mirrorpaths::isSafePhonePath(current) || current.contains(QLatin1Char('/'))) {
            QVLOG(qvlog::kXT, QStringLiteral("Snapshot name %1 refused").arg(current));
            return;
        }
        const QString path = historyPath() + QLatin1Char('/') + current;
        takeStored(platform::plist::readFile(path), path);
        return;
    }
    // A snapshot kept directly in the anchor file is also copied to the history under its
    // modification time, since the next save replaces that file with just a name. An existing copy
    // is left alone.
    const QString copy = historyname::datedPath(historyPath(), QLatin1String(kFileName),
                                                QFileInfo(_fileName).lastModified());
    if (takeStored(pointer, _fileName) && !QFileInfo::exists(copy))
        platform::plist::writeFile(copy, _fileSystem);
}

void FTPFileSystem::loadFromHist(const QString& path)
{
    _originalPath = path;
    takeStored(platform::plist::readFile(path), path);
}

void FTPFileSystem::loadFromFileSwitchToLast()
{
    _originalPath = _fileName;
    if (!takeStored(platform::plist::readFile(_fileName), _fileName))
        return;
    // The anchor file's date becomes the history name. takeStored has just cleared the dirty mark,
    // so it is set again below to make the next save write.
    _fileName = historyname::datedPath(historyPath(), QLatin1String(kFileName), QFileInfo(_fileName).lastModified());
    _isValid = true;
    _isDirty = true;
}

void FTPFileSystem::registerDirectory(const QString& phonePath)
{
    const QString path = _mfDevice.internalPath(phonePath);
    if (_fileSystem.contains(path))
        return;
    _fileSystem.insert(path, _locations->registerNewDirectory(phonePath));
    _lowerKeys.insert(path.toLower(), path);
    _isDirty = true;
}

// Paths that differ only in case count as one file: after "/DCIM/A.jpg", "/dcim/a.jpg" is not
// registered. The result is true only when the file is newly registered and its copy is still
// wanted.
bool FTPFileSystem::registerFile(const FTPFile& file)
{
    const QString path = _mfDevice.internalPath(file.fullPath());
    if (_lowerKeys.contains(path.toLower()))
        return false;
    // registerNewFile does not set this in every case, so it has to start as false.
    bool isNew = false;
    _fileSystem.insert(path, _locations->registerNewFile(file, &isNew));
    _lowerKeys.insert(path.toLower(), path);
    _isDirty = true;
    return isNew;
}

QString FTPFileSystem::getPathForFileID(long fileID) const
{
    for (auto it = _fileSystem.cbegin(); it != _fileSystem.cend(); ++it) {
        // Info without an id reads as 0, the id that folders without earlier info also have, so
        // asking for 0 may give any of them.
        if (it->toMap().value(QLatin1String(kUniqueID)).toLongLong() == fileID)
            return it.key();
    }
    return QString();
}

bool FTPFileSystem::containsFileID(long fileID) const
{
    // A null string is what the search returns on a miss.
    return !getPathForFileID(fileID).isNull();
}

QSet<long> FTPFileSystem::fileIDs() const
{
    QSet<long> ids;
    for (const QVariant& value : _fileSystem)
        ids.insert(long(value.toMap().value(QLatin1String(kUniqueID)).toLongLong()));
    return ids;
}

void FTPFileSystem::deliveredFile(const QString& phonePath, const QString& localPath)
{
    // For a path not in the snapshot the id is -1, and deliverFile then adds an entry of its own
    // if the list has none under that number.
    const long id = idForPath(phonePath);
    _locations->deliverFile(localPath, phonePath, id);
    _isDirty = true;
}

void FTPFileSystem::filesDeleted(const QString& phonePath)
{
    const QString path = _mfDevice.internalPath(phonePath);
    QStringList gone;
    for (auto it = _fileSystem.cbegin(); it != _fileSystem.cend(); ++it) {
        const QString& key = it.key();
        // "/DCIM" takes itself and "/DCIM/a.jpg" but not "/DCIM2/a.jpg". The equality test comes
        // first: a longer key is then certain, so the character after the path exists. A path that
        // already ends in a slash needs only the prefix.
        if (key == path || (key.startsWith(path) && key.at(path.size()) == QLatin1Char('/'))
            || (path.endsWith(QLatin1Char('/')) && key.startsWith(path)))
            gone.append(key);
    }
    // Removal waits until the search is over, because it would invalidate the iterator. Keys with
    // a negative id stay in the snapshot.
    for (const QString& key : std::as_const(gone)) {
        const long id = long(_fileSystem.value(key).toMap().value(QLatin1String(kUniqueID)).toLongLong());
        if (id < 0)
            continue;
        _locations->moveToTrash(id);
        _fileSystem.remove(key);
        _lowerKeys.remove(key.toLower());
        _isDirty = true;
    }
}

long FTPFileSystem::announceFileToBeCopied(const QString& localPath, const QString& devicePath, const QString& macFile)
{
    const long id = _locations->announceFileToBeCopied(localPath, devicePath, macFile);
    const QString path = _mfDevice.internalPath(devicePath);
    // Replaces info already stored under this path, so the snapshot points to the new id.
    _fileSystem.insert(path, finderInfo(id));
    _lowerKeys.insert(path.toLower(), path);
    _isDirty = true;
    return id;
}

// Expects an internal path, unlike idForPath, which converts it first. The exact key goes before
// the lower-case one, so two keys that differ only in case can still be told apart.
QVariantMap FTPFileSystem::getFinderInfoDictForPath(const QString& path) const
{
    const auto exact = _fileSystem.constFind(path);
    if (exact != _fileSystem.cend())
        return exact->toMap();
    return _fileSystem.value(_lowerKeys.value(path.toLower())).toMap();
}

bool FTPFileSystem::setFinderInfoDictForPath(const QVariantMap& dict, const QString& path)
{
    const auto stored = _fileSystem.constFind(path);
    // Info may be replaced only for the same id. The contains test is needed because a missing id
    // reads as 0 and would match an entry whose id is 0.
    if (stored == _fileSystem.cend()
        || stored->toMap().value(QLatin1String(kUniqueID)).toLongLong()
            != dict.value(QLatin1String(kUniqueID)).toLongLong()
        || !dict.contains(QLatin1String(kUniqueID)))
        return false;
    _fileSystem.insert(path, dict);
    _isValid = true;
    _isDirty = true;
    return true;
}

long FTPFileSystem::idForPath(const QString& path) const
{
    const QVariantMap info = _fileSystem.value(_mfDevice.internalPath(path)).toMap();
    const auto id = info.constFind(QLatin1String(kUniqueID));
    // -1 tells a missing entry from a stored id of 0.
    return id == info.cend() ? -1 : long(id->toLongLong());
}

bool FTPFileSystem::isEqualToFileSystem(const FTPFileSystem* other) const
{
    return other && other->_fileSystem == _fileSystem;
}

void FTPFileSystem::addFilesFromFileSystem(const FTPFileSystem& other, const QString& prefix)
{
    for (auto it = other._fileSystem.cbegin(); it != other._fileSystem.cend(); ++it) {
        // This is a plain text prefix: "/DCIM" also takes "/DCIM2/a.jpg", while "/DCIM/" does not.
        // Entries with the same key are overwritten.
        if (!it.key().startsWith(prefix))
            continue;
        _fileSystem.insert(it.key(), *it);
        _lowerKeys.insert(it.key().toLower(), it.key());
    }
}

void FTPFileSystem::save()
{
    if (!_isValid || !_isDirty)
        return;
    // The snapshot this one last wrote holds the same: nothing new to date.
    if (!_originalPath.isEmpty() && _originalPath != _fileName && QFileInfo(_originalPath).path() == historyPath()
        && platform::plist::readFile(_originalPath).toMap() == _fileSystem) {
        _isDirty = false;
        return;
    }
    // An empty snapshot is never written, so the anchor file keeps naming the last one with
    // content.
    if (!_fileSystem.isEmpty()) {
        const QString path = historyname::freeDatedPath(historyPath(), QLatin1String(kFileName),
                                                        QDateTime::currentDateTime());
        // On failure the dirty mark stays set, so a later save tries again.
        if (path.isEmpty() || !platform::plist::writeFile(path, _fileSystem)) {
            QVLOG(qvlog::kXT, QStringLiteral("Snapshot %1 not written").arg(path));
            return;
        }
        // The name is written after the snapshot, so it does not point to a file that failed to be
        // written. The path is built anew because loadFromFileSwitchToLast changes _fileName.
        platform::plist::writeFile(_anchorPath + QLatin1Char('/') + QLatin1String(kFileName),
                                   QVariantMap{{kCurFileSystem, QFileInfo(path).fileName()}});
        // Lets the next save compare with this snapshot and skip writing an equal one.
        _originalPath = path;
    }
    _isDirty = false;
}
