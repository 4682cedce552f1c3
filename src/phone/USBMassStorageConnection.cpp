/*
 * Serves a phone that appears as mounted USB volumes: phone paths are turned into local paths, and
 * listing, making folders and deleting become plain file system calls. Each request first checks
 * that the volume its path names is still mounted. It then either returns an error code at once,
 * leaving the callback untouched, or returns 0 and delivers the outcome through the callback.
 * Copies go to the shared copy handler, with one receiver per copy, owned by the connection,
 * linking the job to its callback. The volume list is read at construction and again on opening.
 */
#include "phone/USBMassStorageConnection.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "links/FTPFile.h"
#include "links/LinkCodes.h"
#include "links/ObexCommand.h"
#include "links/QVDeviceCallback.h"
#include "phone/DorvantiUSBCopJob.h"
#include "phone/DorvantiUSBCopyHdlr.h"
#include "phone/FTPReceiver.h"
#include "phone/MFDevice.h"
#include "phone/MirrorPaths.h"
#include "usbdevice/DZDeviceProperties.h"
#include "usbdevice/DZUSBStorageDevice.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
// The trailing Z is a quoted literal, not a conversion, so the time must already be in UTC when
// formatted: 14:05:09 two hours ahead of UTC becomes T120509Z.
constexpr const char* kModifiedFormat = "yyyyMMdd'T'HHmmss'Z'";

// The name is passed separately because a volume's entry carries the volume's name, not the last
// part of its mount point.
QVariantMap attributesOf(const QFileInfo& info, const QString& name)
{
    QVariantMap attributes{{FTPFile::kName, name}, {FTPFile::kFileTypeKey, info.isDir() ? 1 : 0}};
    if (!info.isDir())
        attributes.insert(FTPFile::kSize, qlonglong(info.size()));
    const QDateTime modified = info.lastModified();
    // A file without a readable time gets no entry at all rather than an empty string.
    if (modified.isValid())
        attributes.insert(FTPFile::kModified, modified.toUTC().toString(QLatin1String(kModifiedFormat)));
    return attributes;
}

// Also used for success, with status 0. The returned 0 tells the caller that the request was taken
// and its outcome went to the callback, so callers return it directly and must not end the
// callback again.
int fail(const std::shared_ptr<QVDeviceCallback>& callback, int status, const QVariant& result = {})
{
    callback->finishWithErrorInMainThread(status, result);
    return 0;
}
} // namespace

// Hands one copy's progress and end to its callback; a stop asked by the
// progress answer kills the copy and ends the callback with a cancel.
class USBMassStorageConnection::CopyReceiver : public FTPReceiver {
public:
    explicit CopyReceiver(std::shared_ptr<QVDeviceCallback> callback) : _callback(std::move(callback)) { }
    // The job was started with a bare pointer to this receiver, so a receiver that goes before its
    // copy has ended tells the job to stop.
    ~CopyReceiver() override
    {
        if (_job && !_done)
            _job->setIsKilled();
    }
    void setJob(std::shared_ptr<DorvantiUSBCopJob> job) { _job = std::move(job); }
    bool isDone() const { return _done; }

    void showProgress(double bytes, float prozDone) override
    {
        if (_done || _callback->registerProgress(bytes, prozDone))
            return;
        // Set before the job is killed, so that a finish notice following the kill is ignored and
        // the callback is ended just once.
        _done = true;
        _job->setIsKilled();
        _callback->finishWithErrorInMainThread(FileTransferConnection::kCancelled, QVariant());
    }
    void notifyFinishedJob(ObexCommand& command) override
    {
        if (_done)
            return;
        _done = true;
        _callback->finishWithResult(command.getStatus(), QVariant());
    }

private:
    std::shared_ptr<QVDeviceCallback> _callback;
    std::shared_ptr<DorvantiUSBCopJob> _job;
    // Set once, by a cancel or by the end of the job. From then on progress and finish notices are
    // dropped, and the next copy to start may free the receiver.
    bool _done = false;
};

USBMassStorageConnection::USBMassStorageConnection(MFDevice& device, const QVariantMap& dict)
    : FileTransferConnection(&device, nullptr, device.linkDeviceInfo())
    , _device(device)
{
    // These three values are what foundDevice looks the phone up by; a key missing from the
    // dictionary leaves an invalid value here.
    _storedDevice = {
        {QLatin1String(DZDeviceProperties::kVendorIDKey), dict.value(QStringLiteral("USB.VendorID"))},
        {QLatin1String(DZDeviceProperties::kProductIDKey), dict.value(QStringLiteral("USB.ProductID"))},
        {QLatin1String(DZDeviceProperties::kSerialNumberKey), dict.value(QStringLiteral("Common.SerialNo"))},
    };
    device.registerConnection(QStringLiteral("FTP"), {{"type", QLatin1String(kConnectionType)}, {"channel", 0}});
    // The result is ignored: a phone without volumes can still have a connection object, and
    // openConnection refreshes again and reports the failure.
    refreshVolumes();
}

USBMassStorageConnection::~USBMassStorageConnection() = default;

std::optional<QVariantMap> USBMassStorageConnection::foundDevice() const
{
    DZUSBStorageDevice storage(_storedDevice);
    return storage.deviceInfo();
}

// True needs both a found device and at least one non-empty mount point. When the device is not
// found, the volume list is replaced by an empty one.
bool USBMassStorageConnection::refreshVolumes()
{
    const auto found = foundDevice();
    QStringList mountPoints;
    if (found) {
        for (const QVariant& entry : found->value(QLatin1String(DZDeviceProperties::kMountPointsKey)).toList()) {
            const QString mountPoint =
                entry.toMap().value(QLatin1String(DZDeviceProperties::kMountPointKey)).toString();
            if (!mountPoint.isEmpty())
                mountPoints.append(mountPoint);
        }
    }
    // The arrangement and both disk names are read before setMountPoints replaces the list, then
    // applied to the new one. The first character is cut off each name, so "/Card" would be handed
    // on as "Card"; an empty name stays empty.
    const bool arranged = _volumes.areVolumesValid();
    const QString internal = _volumes.diskName(0);
    const QString external = _volumes.diskName(1);
    _volumes.setMountPoints(mountPoints);
    if (arranged)
        _volumes.arrangeVolumes(internal.mid(1), external.mid(1));
    return found.has_value() && !mountPoints.isEmpty();
}

// Looks the device up anew and leaves the stored volume list alone. One mount point that exists as
// a folder is enough.
bool USBMassStorageConnection::isReachable() const
{
    const auto found = foundDevice();
    if (!found)
        return false;
    const QVariantList mounted = found->value(QLatin1String(DZDeviceProperties::kMountPointsKey)).toList();
    return std::any_of(mounted.cbegin(), mounted.cend(), [](const QVariant& entry) {
        const QString mountPoint = entry.toMap().value(QLatin1String(DZDeviceProperties::kMountPointKey)).toString();
        return !mountPoint.isEmpty() && QFileInfo(mountPoint).isDir();
    });
}

int USBMassStorageConnection::openConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (!refreshVolumes()) {
        QVLOG(qvlog::kConn, QStringLiteral("USB storage phone: no mounted volume"));
        return links::kIOReturnNoDevice;
    }
    return FileTransferConnection::openConnection(callback);
}

// An empty result means the request may go on. Only the first path component counts: for
// "/Card/Music" the volume named "Card" must still have its mount point as a folder.
std::optional<int> USBMassStorageConnection::volumeError(const QString& phonePath) const
{
    if (_volumes.isEmpty())
        return links::kIOReturnNoDevice;
    const QStringList components = phonePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty()) {
        // The root lists the volumes: with none mounted the phone is gone.
        const auto& volumes = _volumes.volumes();
        const bool anyMounted = std::any_of(volumes.cbegin(), volumes.cend(),
                                            [](const auto& volume) { return QFileInfo(volume.mountPoint).isDir(); });
        return anyMounted ? std::nullopt : std::optional<int>(links::kIOReturnNoDevice);
    }
    for (const auto& volume : _volumes.volumes()) {
        if (volume.name == components.first())
            return QFileInfo(volume.mountPoint).isDir() ? std::nullopt : std::optional<int>(links::kIOReturnNoDevice);
    }
    // A name matching no volume is not treated as a lost device; the callers go on to decide by
    // what localPath gives them.
    return std::nullopt;
}

int USBMassStorageConnection::getDirectoryContentsAtPath(const QString& path,
                                                         const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(path))
        return *error;
    FTPFileList entries;
    const QString folder = path.isEmpty() ? QStringLiteral("/") : path;
    if (folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
        for (const auto& volume : _volumes.volumes()) {
            // A volume that went away is not shown as a file of its name.
            if (!QFileInfo(volume.mountPoint).isDir())
                continue;
            entries.append(FTPFile::ftpFileWithAttributes(attributesOf(QFileInfo(volume.mountPoint), volume.name),
                                                          QStringLiteral("/"), &_device));
        }
        return fail(callback, 0, QVariant::fromValue(entries));
    }
    const auto local = _volumes.localPath(folder);
    if (!local || !QFileInfo(*local).isDir())
        return kMissingFolder;
    // Without the System filter Qt leaves out links whose target is missing; with it they reach
    // the check below and are logged.
    const QFileInfoList infos = QDir(*local).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : infos) {
        if (info.isSymLink() && (!info.exists() || !_volumes.isInsideAVolume(info.absoluteFilePath()))) {
            QVLOG(
                qvlog::kXT,
                QStringLiteral("USB volume: link %1 leads out of the volume, not listed").arg(info.absoluteFilePath()));
            continue;
        }
        if (info.isSymLink() && info.isDir()) {
            // A walk of the tree (copy, delete) would follow it, round a
            // loop or into another folder's files.
            QVLOG(qvlog::kXT,
                  QStringLiteral("USB volume: link %1 leads to a folder, not listed").arg(info.absoluteFilePath()));
            continue;
        }
        entries.append(FTPFile::ftpFileWithAttributes(attributesOf(info, info.fileName()), folder, &_device));
    }
    return fail(callback, 0, QVariant::fromValue(entries));
}

int USBMassStorageConnection::makeFolder(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(path))
        return *error;
    if (_volumes.isVolumeRoot(path))
        return kNotPermitted;
    const auto local = _volumes.localPath(path);
    // Only the last folder of the path is created, so its parent must already exist.
    if (!local || !QFileInfo(QFileInfo(*local).path()).isDir())
        return kMissingFolder;
    // exists() follows links and is false for one with a missing target, so the link itself is
    // tested too.
    if (QFileInfo::exists(*local) || QFileInfo(*local).isSymLink())
        return kDuplicateName;
    if (!QDir().mkdir(*local))
        return fail(callback, links::kIOReturnIOError);
    return fail(callback, 0);
}

int USBMassStorageConnection::deleteFile(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(path))
        return *error;
    if (_volumes.isVolumeRoot(path))
        return kNotPermitted;
    const auto local = _volumes.localPath(path);
    const QFileInfo info(local.value_or(QString()));
    if (!local || (!info.exists() && !info.isSymLink()))
        return kMissingSource;
    // A link to a folder is removed as a link, leaving the folder it points to untouched. A
    // recursive removal that fails may already have deleted part of the contents.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(*local).removeRecursively() : QFile::remove(*local);
    return fail(callback, removed ? 0 : links::kIOReturnIOError);
}

int USBMassStorageConnection::copyFromMobileToMac(const QString& phoneFile, const QString& macFolder,
                                                  bool overwritingAllowed,
                                                  const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(phoneFile))
        return *error;
    const auto local = _volumes.localPath(phoneFile);
    const QFileInfo source(local.value_or(QString()));
    // Links are refused even when they lead to a regular file; the copy keeps the source's file
    // name.
    if (!local || source.isSymLink() || !source.isFile())
        return kMissingSource;
    if (!QFileInfo(macFolder).isDir())
        return kMissingFolder;
    return startCopy(*local, QDir(macFolder).filePath(source.fileName()), overwritingAllowed, callback);
}

int USBMassStorageConnection::copyFromMacToMobile(const QString& macFile, const QString& phoneFolder,
                                                  bool overwritingAllowed,
                                                  const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(phoneFolder))
        return *error;
    const QFileInfo source(macFile);
    if (source.isSymLink() || !source.isFile())
        return kMissingSource;
    const auto folder = _volumes.localPath(phoneFolder);
    if (!folder || !QFileInfo(*folder).isDir())
        return kMissingFolder;
    // The full phone path is translated again, rather than joining the name to the local folder,
    // so the volume mapping also decides on the final target.
    const auto target = _volumes.localPath(phoneFolder + QLatin1Char('/') + source.fileName());
    if (!target)
        return kMissingFolder;
    return startCopy(macFile, *target, overwritingAllowed, callback);
}

int USBMassStorageConnection::startCopy(const QString& source, const QString& destination, bool overwritingAllowed,
                                        const std::shared_ptr<QVDeviceCallback>& callback)
{
    // Ended receivers stay in the list until the next copy starts and are freed here.
    dropFinishedCopies();
    // A link with a missing target also counts as a taken name.
    if (!overwritingAllowed && (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()))
        return kDuplicateName;
    auto receiver = std::make_unique<CopyReceiver>(callback);
    receiver->setJob(DorvantiUSBCopyHdlr::sharedDorvantiUSBCopyHdlr().copyPathAsync(
        source, destination, overwritingAllowed, receiver.get()));
    // The list takes ownership. Moving the unique_ptr does not move the receiver, so the pointer
    // given to the job remains valid.
    _copies.push_back(std::move(receiver));
    return 0;
}

void USBMassStorageConnection::dropFinishedCopies()
{
    _copies.remove_if([](const std::unique_ptr<CopyReceiver>& copy) { return copy->isDone(); });
}

// A missing file is not an error: the callback gets status 0 with false. The root counts as
// existing once volumeError has found a mounted volume.
int USBMassStorageConnection::doesExist(const QString& path, const std::shared_ptr<QVDeviceCallback>& callback)
{
    if (const auto error = volumeError(path))
        return *error;
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
        return fail(callback, 0, true);
    const auto local = _volumes.localPath(path);
    return fail(callback, 0, local.has_value() && (QFileInfo::exists(*local) || QFileInfo(*local).isSymLink()));
}

void USBMassStorageConnection::arrangeVolumes(const QString& internalPath, const QString& externalPath,
                                              const FTPFileList&)
{
    _volumes.arrangeVolumes(internalPath, externalPath);
}

// No search takes place here; the given paths are used as they are and the root listing has no
// effect.
void USBMassStorageConnection::findAndArrangeSamsungVolumes(const QString& internalPath, const QString& externalPath,
                                                            const FTPFileList& root)
{
    arrangeVolumes(internalPath, externalPath, root);
}

// True only for a found device that reports no serial number and has none in its file either; the
// file is read only when the first is empty.
bool USBMassStorageConnection::mustWriteSerialNumber() const
{
    const auto found = foundDevice();
    return found && found->value(QLatin1String(DZDeviceProperties::kSerialNumberKey)).toString().isEmpty()
        && DZUSBStorageDevice::readSerialFromFile(*found).isEmpty();
}

QString USBMassStorageConnection::oldSerialNumber() const
{
    const auto found = foundDevice();
    return found ? DZUSBStorageDevice::getSerialNumberForValidate(*found) : QString();
}

// Writes nothing. With "A1" from the device, "B2" gives true and "A1" gives false; an empty serial
// from the device also gives false.
bool USBMassStorageConnection::preProcessSerialNumber(const QString& serialNumber)
{
    const QString serial = DZUSBStorageDevice::getUSBStorageSerialNumber(foundDevice());
    return !serial.isEmpty() && serial != serialNumber;
}
