/*
 * Runs the session's folder listings, downloads, uploads and deletes as chains of asynchronous
 * phone commands. Each perform method stores its arguments in session members, schedules the first
 * step and returns 0. Each later step is a handler that checks the finished command's status, then
 * either starts the next command or ends the chain through finishSession. Listings loop over a
 * queue of folders, while transfers take one or two commands depending on whether the phone
 * accepts full paths in object names. The operations share members such as _destFile and
 * _elemsSentSoFar, so only one can run on a session at a time.
 */
#include "sync/QVIRMCSession.h"

// The session's file work: folder listings, downloads, uploads and deletes.

#include "foundation/NamedLog.h"
#include "links/ObjectPushCommand.h"
#include "links/QVDeviceCallback.h"
#include "platform/FileIO.h"
#include "platform/RunLoop.h"
#include "sync/QVIRMCConnection.h"

#include <algorithm>

namespace {
// Gives the name after the last slash, ignoring trailing slashes: "/a/b/" is trimmed to "/a/b" and
// yields "b". A path without a slash comes back whole, because lastIndexOf gives -1 and mid then
// starts at 0.
QString irmcSessionLastComponent(const QString& path)
{
    // The root keeps its slash, so its listing is stored under the key "/" and not under an empty
    // name.
    if (path == QLatin1String("/"))
        return path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Gives the folder to select before addressing an object by its bare name: "/a/b.txt" yields "/a".
// Both "/b.txt" (slash at 0) and "b.txt" (slash at -1) yield the root.
QString irmcSessionParent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
} // namespace

// Maps 0 to 100 onto the band from 10 to 49, so 50 becomes 29.5.
double QVIRMCSession::convertPercentForGetAction(double percent)
{
    return percent * 0.39 + 10;
}

// Lists the given folders into intoDict, which the caller owns and must keep alive until the
// session finishes. A null intoDict is allowed: the folders are still requested, but the entries
// are dropped.
int QVIRMCSession::performGetDirectory(const QStringList& paths, QVariantMap* intoDict)
{
    _scanDirectories = paths;
    _collectingDict = intoDict;
    // A single path counts as 4 steps, because listing the root queues more folders while it runs.
    // The first listing then shows 1 * 100 / 4 = 25, times 0.95, cut to 23 percent.
    _elemsToRead = paths.size() == 1 ? 4 : paths.size();
    _elemsSentSoFar = 0;
    // Only a listing of the root alone starts from an empty dictionary; other requests add to what
    // the caller already has there.
    if (paths.size() == 1 && paths.first() == QLatin1String("/") && _collectingDict)
        _collectingDict->clear();
    log(qvlog::kXT, QStringLiteral("**** Request performGetDirectory: %1").arg(paths.join(QStringLiteral(", "))));
    // The callback may outlive the session, so it tests this weak pointer before it touches any
    // member.
    std::weak_ptr<int> alive = _alive;
    _listingDone = QVDeviceCallback::commandObject(this,
                                                   [this, alive](QVDeviceCallback&) {
                                                       if (!alive.expired() && !_finished)
                                                           stateGetDirectoryDone();
                                                   },
                                                   {});
    later(&QVIRMCSession::highRequestDirectory);
    return 0;
}

// Head of the listing loop: takes one folder off the queue per round and ends through _listingDone
// once the queue is empty, which an empty request reaches at once.
void QVIRMCSession::highRequestDirectory()
{
    if (_scanDirectories.isEmpty()) {
        _listingDone->finishWithResult(0, QVariant());
        return;
    }
    _curPath = _scanDirectories.takeFirst();
    log(qvlog::kXT, QStringLiteral("Set Path:%1").arg(_curPath));
    startedOrFinish(
        _irmcConnection.setPath(makeCommand(kCommandKind, {}, &QVIRMCSession::setPathForGetDirDone), _curPath));
}

// The listing request names no folder, so it depends on the path set just before; a failed set
// path must end the session here.
void QVIRMCSession::setPathForGetDirDone(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        log(qvlog::kXT, QStringLiteral("### setPathForGetDirDone error: %1").arg(command.returnStatus()));
        finishSession(command.returnStatus());
        return;
    }
    log(qvlog::kXT, QStringLiteral("setPathForGetDirDone okay, requesting Directory now"));
    startedOrFinish(_irmcConnection.requestDirectoryListing(
        makeCommand(kCommandKind, {}, &QVIRMCSession::dirListingReturned, _listingDone)));
}

// Stores one folder's entries and goes back to the loop head. An error ends the whole listing, but
// folders collected earlier stay in the dictionary.
void QVIRMCSession::dirListingReturned(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        finishSession(command.returnStatus());
        return;
    }
    if (_elemsToRead != 0) {
        ++_elemsSentSoFar;
        if (_notifier)
            _notifier->displayPercent(int(double(_elemsSentSoFar * 100 / _elemsToRead) * 0.95));
    }
    const QString folder = _curPath;
    log(qvlog::kXT, QStringLiteral("dirListingReturned: %1").arg(folder));
    log(qvlog::kXT, QStringLiteral("Dir content for %1:\n%2").arg(folder, QString::fromUtf8(command.dataReceived())));
    QStringList lines;
    const auto entries = irmcFolderListing(command.dataReceived(), &lines);
    for (const QString& line : lines)
        log(qvlog::kXT, line);
    // A folder that is empty or whose listing gives no entries gets no key in the dictionary.
    if (entries && !entries->isEmpty() && !folder.isEmpty()) {
        QVariantList sorted = *entries;
        // Only the root's listing queues further folders, so the scan goes one level deep. They
        // are queued before the sort and are therefore visited in the order the phone sent them.
        if (folder == QLatin1String("/")) {
            for (const QVariant& entry : sorted) {
                const QVariantMap map = entry.toMap();
                const QString name = map.value(QStringLiteral("name")).toString();
                if (map.value(QStringLiteral("objectType")).toString() == QLatin1String("folder") && !name.isEmpty())
                    _scanDirectories.append(QLatin1Char('/') + name);
            }
        }
        // The sort ignores case, and being stable it keeps the phone's order for names that differ
        // only in case.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap()
                       .value(QStringLiteral("name"))
                       .toString()
                       .compare(b.toMap().value(QStringLiteral("name")).toString(), Qt::CaseInsensitive)
                < 0;
        });
        if (_collectingDict)
            _collectingDict->insert(irmcSessionLastComponent(folder), sorted);
    }
    later(&QVIRMCSession::highRequestDirectory);
}

void QVIRMCSession::stateGetDirectoryDone()
{
    if (_notifier)
        _notifier->displayPercent(99);
    finishSession(kResultOK);
}

// For a download _destFile is the local path; uploads and deletes use the same member for the
// phone's path.
int QVIRMCSession::performDownloadFile(const QString& phonePath, const QString& macPath)
{
    log(qvlog::kXT, QStringLiteral("**** Request File download file: %1").arg(phonePath));
    _srcFile = phonePath;
    _destFile = macPath;
    later(&QVIRMCSession::stateBeginDownload);
    return 0;
}

void QVIRMCSession::stateBeginDownload()
{
    // With path support one request carries the full phone path. Otherwise the parent folder is
    // set first and the file is then requested by its last component.
    if (_supportsPathInObjects) {
        startedOrFinish(_irmcConnection.requestDownloadFile(
            makeCommand(kFileReadKind, {}, &QVIRMCSession::requestedFileReceived), _srcFile));
        return;
    }
    log(qvlog::kXT, QStringLiteral("Set Path:%1").arg(irmcSessionParent(_srcFile)));
    startedOrFinish(_irmcConnection.setPath(makeCommand(kCommandKind, {}, &QVIRMCSession::setPathForDownloadDone),
                                            irmcSessionParent(_srcFile)));
}

void QVIRMCSession::setPathForDownloadDone(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        finishSession(command.returnStatus());
        return;
    }
    startedOrFinish(_irmcConnection.requestDownloadFile(
        makeCommand(kFileReadKind, {}, &QVIRMCSession::requestedFileReceived), irmcSessionLastComponent(_srcFile)));
}

void QVIRMCSession::requestedFileReceived(ObjectPushCommand& command)
{
    const int status = command.returnStatus();
    if (status == 0) {
        // An answer without data is an empty file on the phone.
        const QByteArray data = command.dataReceived();
        log(qvlog::kXT,
            QStringLiteral("[QVIRMCSession requestedFileReceived]  Received stuff: \n%1\n").arg(data.size()));
        QString error;
        // The local file is written only after the phone reported success, so a failed transfer
        // leaves an existing file as it was.
        if (!platform::writeFileAtomically(_destFile, data, &error)) {
            log(qvlog::kXT, QStringLiteral("### Cannot write %1: %2").arg(_destFile, error));
            finishSession(kFileWriteFailed);
            return;
        }
    }
    finishSession(status);
}

// The returned 0 only means the request was taken; the outcome arrives through finishSession.
int QVIRMCSession::performUploadFile(const QByteArray& data, const QString& phonePath)
{
    log(qvlog::kXT, QStringLiteral("**** Request File upload %1 Bytes for dest: %2").arg(data.size()).arg(phonePath));
    // The bytes are kept in the session because setPathForUploadDone needs them after this call
    // has returned.
    _srcData = data;
    _destFile = phonePath;
    std::weak_ptr<int> alive = _alive;
    // The lambda holds its own copies of the data and path, and does nothing if the session is
    // gone or finished by the time it runs.
    platform::runloop::performOnMainThread([this, alive, data, phonePath] {
        if (alive.expired() || _finished)
            return;
        if (_supportsPathInObjects)
            stateBeginUpload(data);
        else
            lowSetPathForUpload(data, phonePath);
    });
    return 0;
}

void QVIRMCSession::stateBeginUpload(const QByteArray& data)
{
    startedOrFinish(
        _irmcConnection.pushFileData(makeCommand(kFileWriteKind, data, &QVIRMCSession::filePushDone), _destFile));
}

void QVIRMCSession::lowSetPathForUpload(const QByteArray& data, const QString& path)
{
    _srcData = data;
    log(qvlog::kXT, QStringLiteral("Set Path for Upload:%1").arg(path));
    startedOrFinish(_irmcConnection.setPath(makeCommand(kCommandKind, {}, &QVIRMCSession::setPathForUploadDone),
                                            irmcSessionParent(path)));
}

// Second half of an upload without path support: the folder is now selected, so the push carries
// only the file's last component.
void QVIRMCSession::setPathForUploadDone(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        log(qvlog::kXT, QStringLiteral("### setPathForUploadDone error: %1").arg(command.returnStatus()));
        finishSession(command.returnStatus());
        return;
    }
    log(qvlog::kXT, QStringLiteral("setPathForUploadDone okay, pushing data"));
    startedOrFinish(_irmcConnection.pushFileData(makeCommand(kFileWriteKind, _srcData, &QVIRMCSession::filePushDone),
                                                 irmcSessionLastComponent(_destFile)));
}

void QVIRMCSession::filePushDone(ObjectPushCommand& command)
{
    const int status = command.returnStatus();
    if (status == 0)
        log(qvlog::kXT, QStringLiteral("--- Pushing data for %1 finished with success!").arg(_destFile));
    else
        log(qvlog::kXT, QStringLiteral("### Pushing data for %1 finished with error: %2!").arg(_destFile).arg(status));
    finishSession(status);
}

int QVIRMCSession::performDeleteFile(const QString& phonePath)
{
    log(qvlog::kXT, QStringLiteral("**** Request File Delete: %1").arg(phonePath));
    // Set only for the log lines in filePushDone; the delete command itself gets the path as an
    // argument.
    _destFile = phonePath;
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performOnMainThread([this, alive, phonePath] {
        if (!alive.expired() && !_finished)
            stateBeginDelete(phonePath);
    });
    return 0;
}

// Sends the full path whatever _supportsPathInObjects says, with no set path step before it.
void QVIRMCSession::stateBeginDelete(const QString& path)
{
    startedOrFinish(_irmcConnection.deleteFile(makeCommand(kFileDeleteKind, {}, &QVIRMCSession::fileDeleteDone), path));
}

// Ends like an upload: the status is logged with _destFile and handed to finishSession.
void QVIRMCSession::fileDeleteDone(ObjectPushCommand& command)
{
    filePushDone(command);
}
