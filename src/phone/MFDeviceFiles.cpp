// The device object's answers to its files mirror and to the records of its
// phone's files.

#include "device/MFDeviceInfo.h"
#include "foundation/FormattingUtil.h"
#include "links/FileTransferConnection.h"
#include "links/LinkCodes.h"
#include "phone/BackupRules.h"
#include "phone/DeviceDataManager.h"
#include "phone/FTPFileSystem.h"
#include "phone/FilesMirror.h"
#include "phone/HistoryName.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"

#include <QFileInfo>

void MFDevice::jumpToHistoryIndex(int index)
{
    if (_stateInHistoryFiles.isEmpty())
        return;
    // With five states, index 2 stays 2, while -1 and 5 both fall back to 4, the last entry. The
    // empty check above keeps this fallback from becoming -1.
    _curStateIndex = index >= 0 && index < _stateInHistoryFiles.size() ? index : int(_stateInHistoryFiles.size()) - 1;
    const QString path = _stateInHistoryFiles.at(_curStateIndex);
    // The mirror loads the state first, because the data manager then rebuilds its data from the
    // file system the mirror has just filled.
    if (FilesMirror* filesMirror = mirror()) {
        filesMirror->fillCurrentFileSystem(path);
        if (_dataManager)
            _dataManager->rebuildFromSnapshot(filesMirror->currentFileSystem().fileSystem());
    }
    // The time is read from the file's name, not from its timestamps. A name without a valid time
    // clears the text, so that the time of the state shown before does not linger.
    const QDateTime time = historyname::timeOfName(QFileInfo(path).fileName(), QStringLiteral("MirrorFileSystem"));
    _curHistoryTime = time.isValid() ? localizedDateText(time, DateForm::Short) : QString();
}

bool MFDevice::wantsToBackup(const PhoneFileEntry& entry) const
{
    return _backup && _backup->wantsToBackup(&entry);
}

bool MFDevice::volumeInArchive(bool external) const
{
    return _devInfo && _devInfo->volumeInArchive(external);
}

QString MFDevice::uniqueMirrorName() const
{
    return _devInfo ? _devInfo->getUniqueMirrorName() : QString();
}

QString MFDevice::settingText(const QString& key) const
{
    return _devInfo ? _devInfo->objectForKey(key).toString() : QString();
}

// Without folders the phone path comes back unchanged, not empty.
QString MFDevice::internalPath(const QString& phonePath) const
{
    return _folders ? _folders->internalUnlocalRepresentation(phonePath) : phonePath;
}

// Returns a copy, so a caller can change the map without touching the shared one; nullopt keeps a
// missing dictionary apart from an empty one. mDeviceDict reads through _devInfo unchecked, so
// _devInfo must be set.
std::optional<QVariantMap> MFDevice::deviceDict() const
{
    const auto dict = mDeviceDict();
    if (!dict)
        return std::nullopt;
    return *dict;
}

// Leaves _curStateIndex as it is: call jumpToHistoryIndex afterwards to show a state of the new
// list. On a history device these lists also decide hasFTPServices and hasSyncMLServices.
void MFDevice::setHistoryFiles(const QStringList& states, const QStringList& organizerFiles)
{
    _stateInHistoryFiles = states;
    _organizerInHistoryFiles = organizerFiles;
}

void MFDevice::setMirror(FilesMirror* filesMirror)
{
    if (_dataManager)
        _dataManager->setMirror(filesMirror);
}

bool MFDevice::isNokiaPCSuite() const
{
    return _ftpConnection && _ftpConnection->isNokiaPCSuite();
}

// Without a file connection the error is the return value alone and the callback is not called.
int MFDevice::doesExist(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!_ftpConnection)
        return links::kErrNotConnected;
    return _ftpConnection->doesExist(path, callback);
}

QString MFDevice::mirrorPath(const QString& phonePath)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->getMirrorPath(phonePath) : QString();
}

QString MFDevice::previewPath(const QString& phonePath)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->getPreviewPath(phonePath) : QString();
}

QString MFDevice::currentLocation(long fileID)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->currentLocation(fileID) : QString();
}

QString MFDevice::currentPreviewLocation(long fileID)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->currentPreviewLocation(fileID) : QString();
}

long MFDevice::idForMirrorFile(const QString& localPath)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->getIDForMirrorFile(localPath) : 0;
}

QVariantMap MFDevice::finderInfoDictForPath(const QString& phonePath)
{
    FilesMirror* filesMirror = mirror();
    return filesMirror ? filesMirror->getFinderInfoDictForPath(phonePath) : QVariantMap();
}
