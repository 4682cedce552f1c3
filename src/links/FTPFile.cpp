/*
 * Models one entry of a phone's folder listing, built from the entry's attribute map. The
 * constructor derives name, path, type, rights and size; later methods read these or ask the
 * owner. Paths of the local copy and the preview are looked up on demand and cached, by file ID on
 * a history device and by phone path otherwise.
 */
#include "links/FTPFile.h"

#include "foundation/QuorNSStringPathExtensions.h"
#include "links/FTPFileOwner.h"
#include "links/QVDeviceCallback.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

#include <QFileInfo>
#include <cmath>

namespace {
constexpr const char* kFiletypesTable = "Filetypes";
// The existence test of a history device's file: 0.1 s passes, 30 s at most.
constexpr double kExistSlice = 0.1;
constexpr int kExistPasses = 300;

QString fileTypeText(const char* key)
{
    return platform::localizedString(QLatin1String(key), QLatin1String(kFiletypesTable));
}

bool isExistingFile(const QString& path)
{
    // A path that names a folder does not count, since isFile is false for it.
    return !path.isEmpty() && QFileInfo(path).isFile();
}
} // namespace

FTPFile::FTPFile(const QVariantMap& attributes, const QString& folder, FTPFileOwner* owner, long fileID)
    : _owner(owner)
    , _fileAttributes(attributes)
    , _fileID(fileID)
{
    _fileName = attributes.value(QLatin1String(kName)).toString();
    _fullPath = stringByConcatenatingPathComponents(folder, _fileName);
    const auto type = attributes.constFind(QLatin1String(kFileTypeKey));
    const auto perm = attributes.constFind(QLatin1String(kUserPerm));
    // Type 1 is a directory and any other number a file; text that is no number converts to 0 and
    // so counts as a file. Without a type entry the rights are not read either.
    if (type != attributes.cend()) {
        if (type->toInt() != 1)
            _fileType = kFile;
        else if (perm == attributes.cend() && owner && owner->isNokiaPCSuite())
            _fileType = kPrivateDirectory;
        else
            _fileType = kDirectory;
        // A directory listed without rights on a Nokia PC Suite connection gets here and is closed
        // to both reading and writing.
        if (_fileType == kPrivateDirectory) {
            _isReadable = false;
            _isWriteable = false;
        } else if (perm != attributes.cend()) {
            // The letters are matched by case: "R" alone makes a file readable but not writeable.
            const QString text = perm->toString();
            // A folder stays readable (it is listed); without "W" nothing is
            // written into it.
            if (_fileType == kFile)
                _isReadable = text.contains(QLatin1Char('R'));
            _isWriteable = text.contains(QLatin1Char('W'));
        }
    }
    const auto size = attributes.constFind(QLatin1String(kSize));
    if (_fileType == kFile && size != attributes.cend())
        _fileSize = size->toLongLong();
}

std::shared_ptr<FTPFile> FTPFile::ftpFileWithAttributes(const QVariantMap& attributes, const QString& folder,
                                                        FTPFileOwner* owner)
{
    return std::make_shared<FTPFile>(attributes, folder, owner, 0);
}

std::shared_ptr<FTPFile> FTPFile::ftpFileWithAttributesAndID(const QVariantMap& attributes, const QString& folder,
                                                             FTPFileOwner* owner, long fileID)
{
    return std::make_shared<FTPFile>(attributes, folder, owner, fileID);
}

QString FTPFile::parentDir() const
{
    // "/a/b.txt" gives "/a", while "/b.txt" gives "/" because cutting at position 0 would leave
    // nothing.
    const qsizetype slash = _fullPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : _fullPath.left(slash);
}

QString FTPFile::modificationDate() const
{
    return _fileAttributes.value(QLatin1String(kModified)).toString();
}

void FTPFile::expandFilePath(const QString& prefix)
{
    // No separator is added, so the prefix must bring its own. Local paths already cached are not
    // looked up again for the new path.
    _fullPath = prefix + _fullPath;
}

QString FTPFile::fsType() const
{
    if (_fileType == kDirectory)
        return fileTypeText("Directory");
    if (_fileType == kPrivateDirectory)
        return fileTypeText("Private directory");
    // Only the part after the last dot is used: "a.tar.gz" is looked up as "gz".
    const QString extension = QFileInfo(_fileName).suffix().toLower();
    if (!extension.isEmpty()) {
        const QString text = platform::localizedString(extension, QLatin1String(kFiletypesTable));
        // A lookup that merely returns its key, in whatever case, counts as no translation, and
        // the general document text is used.
        if (!text.isEmpty() && text.compare(extension, Qt::CaseInsensitive) != 0)
            return text;
    }
    return fileTypeText("Document");
}

bool FTPFile::isInArchive() const
{
    const QString state = _fileAttributes.value(QLatin1String(kState)).toString();
    // Any other state, a missing one included, ends the test without asking the owner.
    if (state != QLatin1String("Real") && state != QLatin1String("Trash"))
        return false;
    if (!_owner || !_owner->isHistoryDevice())
        return true;
    // The answer arrives through this callback, so the method blocks until it is no longer busy. A
    // failed start, a timeout, an error status or a result without a value all count as not in the
    // archive.
    const auto callback = QVDeviceCallback::pollingObject();
    if (_owner->doesExist(_fullPath, callback) != 0)
        return false;
    if (!platform::runloop::waitUntil([&] { return !callback->isBusy(); }, kExistSlice, kExistPasses))
        return false;
    if (callback->returnStatus() != 0 || !callback->resultObject().isValid())
        return false;
    return callback->resultObject().toBool();
}

QString FTPFile::localPath()
{
    // On a history device the owner must still know the cached path under a positive ID; otherwise
    // it is dropped and looked up anew below.
    if (!_localPath.isEmpty() && _owner && _owner->isHistoryDevice() && _owner->idForMirrorFile(_localPath) < 1)
        _localPath.clear();
    if (_localPath.isEmpty() && _owner) {
        // File ID 0, which ftpFileWithAttributes passes, has no location to ask for. An empty
        // result is not kept as an answer, so the next call tries again.
        if (_owner->isHistoryDevice())
            _localPath = _fileID == 0 ? QString() : _owner->currentLocation(_fileID);
        else
            _localPath = _owner->mirrorPath(_fullPath);
    }
    return _localPath;
}

QString FTPFile::localPreviewPath()
{
    // Unlike localPath, a preview path once found is not checked against the owner again.
    if (_localPreviewPath.isEmpty() && _owner) {
        if (_owner->isHistoryDevice())
            _localPreviewPath = _fileID == 0 ? QString() : _owner->currentPreviewLocation(_fileID);
        else
            _localPreviewPath = _owner->previewPath(_fullPath);
    }
    return _localPreviewPath;
}

bool FTPFile::hasPreviewFile()
{
    return isExistingFile(localPreviewPath());
}

bool FTPFile::hasMirrorFile()
{
    return isExistingFile(localPath());
}

QVariantMap FTPFile::getFinderInfoDictForPath() const
{
    return _owner ? _owner->finderInfoDictForPath(_fullPath) : QVariantMap();
}

QString FTPFile::description() const
{
    if (_fileType == kDirectory)
        return QStringLiteral("<FTPFile: Directory> %1").arg(_fullPath);
    // Rounded to whole kilobytes, with 1 as the least: 1536 bytes show as 2, and 100 bytes, which
    // round to 0, show as 1. A private directory is described in this form too.
    const qint64 kilobytes = std::max<qint64>(1, qint64(std::llround(double(_fileSize) / 1024.0)));
    return QStringLiteral("<FTPFile: File (%1 KB)> %2 (%3)").arg(kilobytes, 4).arg(_fileName, parentDir());
}

int FTPFile::compareName(const FTPFile& other) const
{
    // Names that differ only in case, such as "A.txt" and "a.txt", compare as equal (0).
    return _fileName.compare(other._fileName, Qt::CaseInsensitive);
}
