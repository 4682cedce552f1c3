/*
 * Copies one file between phone and desktop, in two halves. startAction checks the names, picks
 * the folder to fetch into and hands the transfer to the connection; endAction then puts a fetched
 * file in its final place, or clears up after a failure, before it passes the result to the base
 * class. When the mirror already holds the file, startAction goes straight to endAction. _fetched
 * and _staging tell endAction which route the run took, and _suspend makes processAction stop the
 * transfer and endAction report a suspension.
 */
#include "phonejobs/ActionCopyFileFolder.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "jobs/JobCodes.h"
#include "links/FileTransferConnection.h"
#include "links/LinkCodes.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectoryEntry.h"
#include "phone/FilesMirror.h"
#include "phone/MFDevice.h"
#include "phone/MirrorPaths.h"
#include "phonejobs/FileJobNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>

namespace {

// 1 MiB (1,048,576 bytes) per read, so that copyFromMirror need not hold a large file in memory
// whole.
constexpr qint64 kCopyChunk = 1 << 20;

// The desktop file that one phone name (or a name given for it) becomes in
// folder; empty when it is no single name or would lead out of folder.
QString desktopFileIn(const QString& folder, const QString& name)
{
    // A name such as "a/b" could stay below folder and still land in a subfolder, so the slash is
    // refused before the path is built.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    return mirrorpaths::localPathBelow(folder, name, mirrorpaths::Names::AsGiven);
}

} // namespace

// A name that cannot be used leaves _destinationWithFilename empty; nothing is reported here,
// startAction refuses the job later. A negative size becomes 0, which turns off the percentage
// worked out in processAction.
ActionCopyFileFolder::ActionCopyFileFolder(bool toMac, const QString& source, const QString& destination,
                                           qint64 fileSize, bool overwritingAllowed,
                                           std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
    : ActionFTPServices(std::move(notify), std::move(userInfo))
    , _inSourceFile(source)
    , _destination(destination)
    , _destinationWithFilename(toMac ? desktopFileIn(destination, lastPathComponent(source))
                                     : stringByConcatenatingPathComponents(destination, lastPathComponent(source)))
    , _fileSize(fileSize > 0 ? fileSize : 0)
    , _overwritingAllowed(overwritingAllowed)
    , _mobileToMac(toMac)
{
}

// Ignored for a copy to the phone and for an empty name. A name like "a/b" empties the destination
// path, and startAction then ends with kUnsafeName.
void ActionCopyFileFolder::setDestinationFileName(const QString& name)
{
    if (_mobileToMac && !name.isEmpty())
        _destinationWithFilename = desktopFileIn(_destination, name);
}

std::shared_ptr<ActionCopyFileFolder> ActionCopyFileFolder::actionFromMobileToMac(
    const QString& phoneFile, const QString& macFolder, qint64 fileSize, bool overwritingAllowed,
    std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    return std::make_shared<ActionCopyFileFolder>(true, phoneFile, macFolder, fileSize, overwritingAllowed,
                                                  std::move(notify), std::move(userInfo));
}

std::shared_ptr<ActionCopyFileFolder> ActionCopyFileFolder::actionFromMacToMobile(
    const QString& macFile, const QString& phoneFolder, qint64 fileSize, bool overwritingAllowed,
    std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    return std::make_shared<ActionCopyFileFolder>(false, macFile, phoneFolder, fileSize, overwritingAllowed,
                                                  std::move(notify), std::move(userInfo));
}

const QHash<int, QString>& ActionCopyFileFolder::fileErrors()
{
    static const QHash<int, QString> errors{
        {filejobnames::kSourceFileNotFound, filejobnames::kCopyErrorSourceFileNotFound},
        {filejobnames::kUnsafeName, filejobnames::kCopyErrorUnsafeName}};
    return errors;
}

// The codes listed in fileErrors have a text of their own with the source path in it. Other codes
// get the base class text, two spaces and a path.
QString ActionCopyFileFolder::errorStringForCode(int code) const
{
    const QString key = fileErrors().value(code);
    if (!key.isEmpty())
        return filejobnames::formatLocalized(key, _inSourceFile);
    // A refused replace names the file that stayed.
    const QString named = code == filejobnames::kDuplicateFile && _refusedExisting ? _destinationWithFilename
                                                                                   : _inSourceFile;
    // Both values go in through one arg call, so a "%2" inside the error text is not taken for a
    // place marker.
    return QStringLiteral("%1  %2").arg(QVAction::generateErrorString(code), named);
}

QString ActionCopyFileFolder::generateErrorString(int code) const
{
    return errorStringForCode(code);
}

QString ActionCopyFileFolder::description() const
{
    return filejobnames::kCopyFileFolderFormat.arg(
        _mobileToMac ? filejobnames::kMobileToMac : filejobnames::kMacToMobile,
        _overwritingAllowed ? QStringLiteral("YES") : QStringLiteral("NO"), _inSourceFile, _destination);
}

QString ActionCopyFileFolder::displayString() const
{
    return filejobnames::formatLocalized(filejobnames::kActionCopyFileFolder, _destination);
}

QString ActionCopyFileFolder::displaySubString() const
{
    return lastPathComponent(_inSourceFile);
}

// Sets the flag and nothing else: the transfer stops when processAction next returns false.
// Refused for SMS families that start with "lg" and when a suspension is already under way;
// without device information the family is empty and the suspension is accepted.
bool ActionCopyFileFolder::doSuspendAction()
{
    MFDevice* device = getActionDevice();
    const QString family = device && device->devInfo() ? device->devInfo()->getSMSFamily(0) : QString();
    if (family.startsWith(QLatin1String("lg")) || _suspend)
        return false;
    _suspend = true;
    return true;
}

void ActionCopyFileFolder::resetActionForStartAfterSuspend()
{
    ActionFTPServices::resetActionForStartAfterSuspend();
    // Left set, the flag would stop the new run at its first progress report and end it as
    // suspended again.
    _suspend = false;
}

// An empty result means that there is no mirror path; startAction takes it as the sign to fetch
// beside the destination instead.
QString ActionCopyFileFolder::mirrorPathForMobilePath(const QString& phonePath) const
{
    DZDataManager* manager = dataManager();
    FilesMirror* mirror = manager ? manager->mirror() : nullptr;
    return mirror ? mirror->getMirrorPath(phonePath) : QString();
}

bool ActionCopyFileFolder::isSourceInMirror() const
{
    DZDataManager* manager = dataManager();
    FilesMirror* mirror = manager ? manager->mirror() : nullptr;
    return mirror && mirror->isFileLocationOnMirror(_inSourceFile);
}

bool ActionCopyFileFolder::hasUpToDateMirrorFile() const
{
    if (!_mobileToMac)
        return false;
    DZDataManager* manager = dataManager();
    auto entry = manager ? manager->getEntry(_inSourceFile) : nullptr;
    return entry && entry->hasRecord() && entry->hasMirrorFile();
}

// Both readyToExecute and startAction ask this, so that a job let through without the phone's
// readiness check also starts without the connection.
bool ActionCopyFileFolder::needsNoPhone() const
{
    return _mobileToMac && (isSourceInMirror() || hasUpToDateMirrorFile());
}

// The order matters. A staging folder holds this run's file, so it comes first; a source that lies
// in the mirror is its own copy; after that the path known to the data entry goes before the one
// computed from the phone path.
QString ActionCopyFileFolder::sourceMirrorFile() const
{
    if (_staging)
        return QDir(_staging->path()).filePath(lastPathComponent(_inSourceFile));
    if (isSourceInMirror())
        return _inSourceFile;
    DZDataManager* manager = dataManager();
    auto entry = manager ? manager->getEntry(_inSourceFile) : nullptr;
    const QString path = entry ? entry->getMirrorPath() : QString();
    return path.isEmpty() ? mirrorPathForMobilePath(_inSourceFile) : path;
}

// A missing mirror or a failed copy does not stop the job: the desktop file itself is returned and
// sent to the phone.
QString ActionCopyFileFolder::copyToMirror()
{
    DZDataManager* manager = dataManager();
    FilesMirror* mirror = manager ? manager->mirror() : nullptr;
    const QString phonePath = _destinationWithFilename;
    const QString mirrorFile = mirror ? mirror->getMirrorPath(phonePath) : QString();
    // When the source already is the mirror's copy, going on would remove the very file that is to
    // be sent.
    if (mirrorFile.isEmpty() || mirrorFile == _inSourceFile)
        return _inSourceFile;
    mirror->filesDeleted(phonePath);
    // QFile::copy does not overwrite, so an older mirror copy has to go first.
    QFile::remove(mirrorFile);
    if (!QFile::copy(_inSourceFile, mirrorFile))
        return _inSourceFile;
    return mirrorFile;
}

QString ActionCopyFileFolder::fetchedInMirror(const QString& mirrorFile) const
{
    // The connection writes the phone's own name beside the mirror's copy.
    return desktopFileIn(QFileInfo(mirrorFile).path(), lastPathComponent(_inSourceFile));
}

// Brings a fetched file to the name under which sourceMirrorFile looks for it. If the mirror drops
// the colon, "a:b.jpg" was written by the connection and becomes "ab.jpg"; with equal names there
// is nothing to do.
int ActionCopyFileFolder::renameFetchedInMirror()
{
    const QString mirrorFile = mirrorPathForMobilePath(_inSourceFile);
    const QString fetched = mirrorFile.isEmpty() ? QString() : fetchedInMirror(mirrorFile);
    if (fetched.isEmpty())
        return filejobnames::kUnsafeName;
    if (fetched == mirrorFile)
        return 0;
    // A name the mirror writes otherwise (without its ':'): renamed in one step.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(fetched).toStdString(), QFile::encodeName(mirrorFile).toStdString(),
                            error);
    return error ? links::kIOReturnIOError : 0;
}

bool ActionCopyFileFolder::destinationTaken() const
{
    // A link counts even when what it leads to is gone: writing through it
    // would put the file somewhere else.
    const QFileInfo destination(_destinationWithFilename);
    return destination.exists() || destination.isSymLink();
}

int ActionCopyFileFolder::moveFetchedFile()
{
    const QString fetched = sourceMirrorFile();
    if (!QFileInfo::exists(fetched))
        return filejobnames::kSourceFileNotFound;
    // Asked again although startAction already did: the name may have been taken while the phone
    // was sending.
    if (destinationTaken() && !_overwritingAllowed) {
        _refusedExisting = true;
        return filejobnames::kDuplicateFile;
    }
    // Fetched beside the destination, on its file system: renamed into
    // place in one step (a link there is replaced, never followed).
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(fetched).toStdString(),
                            QFile::encodeName(_destinationWithFilename).toStdString(), error);
    return error ? links::kIOReturnIOError : 0;
}

int ActionCopyFileFolder::copyFromMirror()
{
    _refusedExisting = false;
    const QString from = sourceMirrorFile();
    QFile source(from);
    if (from.isEmpty() || !source.open(QIODevice::ReadOnly))
        return filejobnames::kSourceFileNotFound;
    // Comes before the test for a taken name; otherwise a copy into the mirror would be refused as
    // a duplicate of itself. The source is open here, so its canonical path is not empty and a
    // destination that does not exist cannot match it.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(_destinationWithFilename).canonicalFilePath())
        return 0;   // the mirror itself was the destination
    if (destinationTaken() && !_overwritingAllowed) {
        _refusedExisting = true;
        return filejobnames::kDuplicateFile;
    }
    // Written beside the destination and renamed over it once complete.
    QSaveFile target(_destinationWithFilename);
    if (!target.open(QIODevice::WriteOnly))
        return links::kIOReturnIOError;
    // A file of 2.5 MiB takes three rounds: 1, 1 and 0.5 MiB. A read error or a short write
    // cancels the QSaveFile, which leaves an existing destination as it was.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty() && source.error() != QFile::NoError) {
            target.cancelWriting();
            return links::kIOReturnIOError;
        }
        if (target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return links::kIOReturnIOError;
        }
    }
    return target.commit() ? 0 : links::kIOReturnIOError;
}

bool ActionCopyFileFolder::readyToExecute()
{
    // Passes over the ActionFTPServices check, just as startAction passes over its start for such
    // a file.
    if (needsNoPhone())
        return ActionDeviceCallback::readyToExecute();
    return ActionFTPServices::readyToExecute();
}

int ActionCopyFileFolder::startAction()
{
    _fetched = false;
    if (_mobileToMac) {
        QVLOG(qvlog::kXT, filejobnames::kToMacStartFormat.arg(_inSourceFile, _destination));
        if (_destinationWithFilename.isEmpty()) {
            QVLOG(qvlog::kXT, filejobnames::kUnsafeNameFormat.arg(_inSourceFile));
            return filejobnames::kUnsafeName;
        }
        // A copy into the mirror (a backup) is the mirror's own copy, under
        // the name the mirror gives it.
        const QString mirrorCopy = mirrorPathForMobilePath(_inSourceFile);
        // cleanPath drops a trailing slash, so "/m/DCIM/" matches the folder "/m/DCIM". The
        // mirror's name also replaces one given through setDestinationFileName, and copyFromMirror
        // then finds source and destination to be the same file.
        if (!mirrorCopy.isEmpty() && QFileInfo(mirrorCopy).path() == QDir::cleanPath(_destination))
            _destinationWithFilename = mirrorCopy;
        if (needsNoPhone()) {
            // The mirror holds the file: no phone request at all.
            const int answer = ActionDeviceCallback::startAction();
            if (answer != 0)
                return answer;
            // The copy out of the mirror happens inside this call. Its error reaches the base
            // class through endAction; the 0 returned below says no more than that the job was
            // started.
            endAction(0);
            return 0;
        }
        const int answer = ActionFTPServices::startAction();
        if (answer != 0)
            return answer;
        const QString mirrorFile = mirrorPathForMobilePath(_inSourceFile);
        QString fetchFolder = QFileInfo(mirrorFile).path();
        if (mirrorFile.isEmpty()) {
            // No files mirror: fetched beside the destination, so a failed
            // fetch touches nothing there and the finished file is renamed
            // into place.
            if (!QFileInfo(_destination).isDir())
                return FileTransferConnection::kMissingFolder;
            // Nothing would keep the fetched file: refused before the phone is asked.
            _refusedExisting = !_overwritingAllowed && destinationTaken();
            if (_refusedExisting)
                return filejobnames::kDuplicateFile;
            // The X's are replaced by random characters, so two copies into one folder do not
            // share a staging folder.
            _staging = std::make_unique<QTemporaryDir>(QDir(_destination).filePath(QStringLiteral(".copy-XXXXXX")));
            if (!_staging->isValid()) {
                _staging.reset();
                return links::kIOReturnIOError;
            }
            fetchFolder = _staging->path();
        }
        // Set before the request, so that endAction finds it even if the connection reports the
        // end before the call returns.
        _fetched = true;
        // The mirror is the program's own store: a stale copy there is replaced.
        const int started = connection()->copyFromMobileToMac(_inSourceFile, fetchFolder, true, deviceCallback());
        if (started != 0)
            _staging.reset();
        return started;
    }
    QVLOG(qvlog::kXT, filejobnames::kToMobileStartFormat.arg(_inSourceFile, _destination));
    const int answer = ActionFTPServices::startAction();
    if (answer != 0)
        return answer;
    // copyToMirror runs after the base start has succeeded; a start that fails leaves the mirror's
    // copy untouched.
    return connection()->copyFromMacToMobile(copyToMirror(), _destination, _overwritingAllowed, deviceCallback());
}

void ActionCopyFileFolder::endAction(int code)
{
    // A second end goes straight to the base class: the file must not be moved or copied again,
    // nor the entry told twice.
    if (hasEnded()) {
        ActionFTPServices::endAction(code);
        return;
    }
    auto keepAlive = selfAction();
    DZDataManager* manager = dataManager();
    int err = code;
    if (_mobileToMac) {
        auto entry = manager ? manager->getEntry(_inSourceFile) : nullptr;
        if (err == 0) {
            if (entry)
                entry->copyJobWillFinish();
            // Has to come before copyFromMirror, which looks for the file under the mirror's name.
            // A staged file keeps the phone's name and is moved instead.
            if (_fetched && !_staging)
                err = renameFetchedInMirror();
            if (err == 0)
                err = _staging ? moveFetchedFile() : copyFromMirror();
        } else if (_fetched) {
            // A partial fetch does not stay in the mirror.
            const QString mirrorFile = mirrorPathForMobilePath(_inSourceFile);
            // The partial file may lie under the phone's name or the mirror's, so both are
            // removed. Without a mirror path the data is in the staging folder, which goes with
            // the reset below.
            if (!mirrorFile.isEmpty()) {
                QFile::remove(mirrorFile);
                const QString fetched = fetchedInMirror(mirrorFile);
                if (!fetched.isEmpty() && fetched != mirrorFile)
                    QFile::remove(fetched);
            }
        }
        _fetched = false;
        // Deletes the folder with its contents, so it must follow moveFetchedFile.
        _staging.reset();
        if (_suspend)
            err = jobcodes::kSuspended;
        ActionFTPServices::endAction(err);
        if (err == 0 && entry)
            entry->copyToMacFinished();
        return;
    }
    // In this direction the data entry belongs to the file's new place on the phone, not to the
    // source: "/d/a.jpg" sent to "/DCIM" is looked up as "/DCIM/a.jpg".
    const QString phonePath = stringByConcatenatingPathComponents(_destination, lastPathComponent(_inSourceFile));
    auto entry = manager ? manager->getEntry(phonePath) : nullptr;
    if (entry) {
        // Decided on the transfer's own code, before a suspension replaces it below; a suspended
        // run that stopped with an error is reported to the entry as failed.
        if (err == 0)
            entry->copyJobWillFinish(_inSourceFile);
        else
            entry->copyToMobileFailed();
    }
    if (_suspend)
        err = jobcodes::kSuspended;
    ActionFTPServices::endAction(err);
    if (err == 0 && entry)
        entry->copyToMobileFinishedWithPriority(priority());
}

// Names the pipe the job belongs to. A source inside the mirror, or a history phone's file with a
// current mirror copy, goes to kVirtual. A phone that is not history keeps its own pipe even when
// the mirror copy is current and no transfer will follow.
QString ActionCopyFileFolder::actionType() const
{
    if (_mobileToMac && isSourceInMirror())
        return filejobnames::kVirtual;
    MFDevice* device = getActionDevice();
    // A history phone copies only out of its mirror.
    if (device && device->isHistory() && _mobileToMac && hasUpToDateMirrorFile())
        return filejobnames::kVirtual;
    return usesMassStoragePipes() ? filejobnames::kMassStorageSlow : filejobnames::kFTP;
}

bool ActionCopyFileFolder::processAction(float percent)
{
    float shown = percent;
    // A percentage of exactly 0 is replaced by one worked out from the bytes: 524,288 of 2,097,152
    // gives 25. Other values pass unchanged, and an unknown size (0) is left out, which also
    // avoids dividing by zero.
    if (auto callback = deviceCallback(); callback && _fileSize > 0 && percent == 0.0f)
        shown = float(callback->bytesProcessed() * 100.0 / double(_fileSize));
    // Returning false asks for the transfer to stop; endAction then turns the result into
    // kSuspended.
    if (_suspend)
        return false;
    return ActionFTPServices::processAction(shown);
}
