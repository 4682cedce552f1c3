/*
 * Runs file browser requests against an LG phone as chains of asynchronous stages and reports
 * results through one callback object. A request hands the engine an invocation bound to a stage
 * method; the stage looks at the step an answer belongs to, then waits, starts the next command
 * with the answer's stage, or marks the request done and reports. The current path, the open
 * download and the temporary family switch are members shared by the copy and abort stages. A
 * successful connect starts the watch for a dropped link and makes aborts go to the phone.
 */
#include "kestrova/vendors/QVFileBrowserKitAsync.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/EngineReplies.h"
#include "kestrova/core/KitErrors.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/vendors/LgFileListing.h"
#include "kestrova/vendors/LgNames.h"
#include "kestrova/vendors/SLTCommDeviceLgFileBrowserExt.h"
#include "kestrova/vendors/SLTCommDeviceLgSmsExt.h"
#include "kestrova/vendors/StageAnswers.h"

#include <QSaveFile>

using namespace kestrova::core;
using kestrova::core::engine::stageOf;
using namespace kestrova::lg;
using kestrova::kitLogWith;
namespace kit = kestrova::kit;

using stageanswers::is;
using stageanswers::stepOf;

namespace {

const QString kLg2 = QStringLiteral("lg2");
const QString kLg3 = QStringLiteral("lg3");

// Tests for the key, not its content: an answer with an empty raw result still counts as an answer
// from the phone.
bool hasRaw(const QVariantMap& answer)
{
    return answer.contains(key(kSLTCommDeviceCommandQueueCommandRawResult));
}

QByteArray rawOf(const QVariantMap& answer)
{
    return answer.value(key(kSLTCommDeviceCommandQueueCommandRawResult)).toByteArray();
}

QVariantMap valueMap(const QVariantMap& answer)
{
    return answer.value(key(kSLTCommDeviceReturnValue)).toMap();
}

int failureOf(bool done)
{
    return done ? kit::kSuccess : kit::kLgFileBrowserFailed;
}

} // namespace

QVFileBrowserKitAsync::QVFileBrowserKitAsync()
    : QVFileBrowserKitAsync(std::make_unique<SLTCommDevice>())
{
}

QVFileBrowserKitAsync::QVFileBrowserKitAsync(std::unique_ptr<SLTCommDevice> engine)
    : QVSmsKitAsync(std::move(engine))
{
}

QVFileBrowserKitAsync::~QVFileBrowserKitAsync()
{
    // The observer's handler captures this, so it must be gone before the object is.
    stopObservingDisconnect();
}

void QVFileBrowserKitAsync::setCallback(fileBrowserKitAsync* callback)
{
    // The same object also receives the engine's will-close callback. The reports made here test
    // the pointer first, so it may be null for them.
    _fileBrowserCallback = callback;
    engine().setWillCloseCallback(callback);
}

SLTCommDeviceLgFileBrowserExt& QVFileBrowserKitAsync::files()
{
    return engine().extension<SLTCommDeviceLgFileBrowserExt>();
}

SLTInvocationPtr QVFileBrowserKitAsync::fileStage(Stage method)
{
    // Once a stage has given its request's final callback, whatever the
    // engine still sends it is dropped.
    auto done = std::make_shared<bool>(false);
    // The flag is created per request and shared with the handler, so a finished request cannot
    // silence a later one. Stages set it before they report, which also drops an answer that
    // arrives while the callback is running.
    return SLTCommDevice::getInvocationForSelector(lifeToken(), {}, [this, method, done](const QVariantMap& answer) {
        if (!*done)
            (this->*method)(answer, *done);
    });
}

void QVFileBrowserKitAsync::observeDisconnect()
{
    // Removing an earlier observer first keeps a repeated connect from leaving two, which would
    // report one drop twice.
    stopObservingDisconnect();
    _disconnectObserver = platform::NotificationCenter::defaultCenter().addObserver(
        this, key(kSLTCommDeviceCommandQueueDisconnected), &engine().commandQueue(),
        [this](const platform::Notification&) {
            // The watch ends with the first drop; a new connect starts it again.
            stopObservingDisconnect();
            _browsing = false;
            // The link may drop in the middle of an upload that runs under the switched family.
            restoreFamily();
            later([this] {
                // The pointer is tested when the deferred call runs, so a callback cleared in the
                // meantime is not used.
                if (_fileBrowserCallback)
                    _fileBrowserCallback->fileBrowserKitDisconnected(this, kit::kLgLinkDropped);
            });
        });
}

void QVFileBrowserKitAsync::stopObservingDisconnect()
{
    // The id is zeroed as it is taken, so calling this again without an observer does nothing.
    if (_disconnectObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(std::exchange(_disconnectObserver, 0));
}

void QVFileBrowserKitAsync::restoreFamily()
{
    // Clearing the flag as it is read makes repeated calls harmless: the stages, the abort and the
    // dropped link may each call this, and the family is set back once per switch.
    if (std::exchange(_familySwitched, false))
        engine().setFamily(_family);
}

// --- Session ----------------------------------------------------------------

void QVFileBrowserKitAsync::fileBrowserConnect()
{
    files().lgViewtyFileBrowserPrepare(fileStage(&QVFileBrowserKitAsync::connectStage));
}

void QVFileBrowserKitAsync::connectStage(const QVariantMap& answer, bool& done)
{
    done = true;
    if (hasRaw(answer)) {
        // From here on an abort is sent to the phone instead of just stopping locally.
        _browsing = true;
        observeDisconnect();
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitConnected(this, kit::kSuccess);
        return;
    }
    fullStop();
    // A conflict with another application gets its own code, so the user can be told the port is
    // in use; other failures share the general one.
    const bool busy = answer.contains(key(kSLTCommDeviceCommandQueueLgAppConflict));
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitConnected(this, busy ? kit::kLgPortInUse : kit::kLgFileBrowserFailed);
}

void QVFileBrowserKitAsync::fileBrowserDisconnect()
{
    // The watch ends before the request goes out; otherwise the closing link could also be
    // reported as a dropped one.
    stopObservingDisconnect();
    _browsing = false;
    engine().extension<SLTCommDeviceLgSmsExt>().lgViewtyDisconnectRequest(
        fileStage(&QVFileBrowserKitAsync::disconnectStage));
}

void QVFileBrowserKitAsync::disconnectStage(const QVariantMap& answer, bool& done)
{
    done = true;
    // Success is judged by the return value here, not by a raw result as in the connect stage.
    const bool closed = answer.contains(key(kSLTCommDeviceReturnValue));
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitDisconnected(this, failureOf(closed));
}

void QVFileBrowserKitAsync::fileBrowserAbortAction()
{
    // Without a connected session there is nothing on the phone to abort; that branch makes no
    // abort report of its own.
    if (_browsing)
        files().lgViewtyFileBrowserAbortActionAndCall(fileStage(&QVFileBrowserKitAsync::abortStage));
    else
        fullStop();
}

void QVFileBrowserKitAsync::abortStage(const QVariantMap& answer, bool& done)
{
    // An abort passes here twice, first for the abort itself and then for the listing that follows
    // it; a missing return value fails either one.
    if (!answer.contains(key(kSLTCommDeviceReturnValue))) {
        restoreFamily();
        done = true;
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitAbortComplete(this, kit::kLgFileBrowserFailed);
        return;
    }
    if (is(stepOf(answer), kAbortedStep)) {
        // Destroying an uncommitted QSaveFile discards its temporary file, so the destination
        // keeps its former content.
        _download.reset();
        // The family goes back before the listing is requested, so that command already runs under
        // the phone's own family.
        restoreFamily();
        files().lgViewtyFileBrowserListItem(_currentEntryString, stageOf(answer));
        return;
    }
    done = true;
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitAbortComplete(this, kit::kSuccess);
}

// --- Listings ---------------------------------------------------------------

void QVFileBrowserKitAsync::getRootDirectory()
{
    files().lgViewtyFileBrowserGetRootDirectory(fileStage(&QVFileBrowserKitAsync::rootListingStage));
}

void QVFileBrowserKitAsync::rootListingStage(const QVariantMap& answer, bool& done)
{
    const QString step = stepOf(answer);
    // An answer to the open step is not a listing yet, so the root request is sent again and its
    // answer comes back to this stage.
    if (hasRaw(answer) && is(step, kSLTCommDeviceLgFileBrowserOpen)) {
        files().lgViewtyFileBrowserGetRootDirectory(stageOf(answer));
        return;
    }
    // Raw answers of other steps are passed over while the request stays open; an answer without a
    // raw result falls through and fails it.
    if (hasRaw(answer) && !is(step, kRootListingSignal))
        return;
    done = true;
    // Both a failed answer and data that cannot be decoded end up as no folders, which is reported
    // as a failure.
    const std::optional<QVariantList> folders =
        hasRaw(answer) ? extractDirectoriesFromData(rawOf(answer)) : std::nullopt;
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitDirectoryRead(this, folders, failureOf(folders.has_value()));
}

void QVFileBrowserKitAsync::getDirectoryAtPath(const QString& path)
{
    files().lgViewtyFileBrowserGetDirectoryAtPath(path, fileStage(&QVFileBrowserKitAsync::folderListingStage));
}

void QVFileBrowserKitAsync::folderListingStage(const QVariantMap& answer, bool& done)
{
    // Raw answers of other steps are passed over until the listing arrives.
    if (hasRaw(answer) && !is(stepOf(answer), kListingStep))
        return;
    done = true;
    if (!hasRaw(answer)) {
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitDirectoryRead(this, std::nullopt, kit::kLgFileBrowserFailed);
        return;
    }
    const QVariantList listing =
        parseLgDirectoryListingFromXMLString(getXmlStringFromDirData(rawOf(answer)).value_or(QString()));
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitDirectoryRead(this, listing, kit::kSuccess);
}

// --- Copies -----------------------------------------------------------------

void QVFileBrowserKitAsync::fileBrowserCopyRemoteFile(const QString& remotePath, const QString& localPath)
{
    // Both values outlive this call: the later stages, the abort and the log lines use them.
    _currentEntryString = remotePath;
    _localPath = localPath;
    // The data goes to disk packet by packet; a destination that cannot be
    // written stops the download at its first data.
    _download = std::make_unique<QSaveFile>(localPath);
    if (localPath.isEmpty() || !_download->open(QIODevice::WriteOnly)) {
        kitLogWith([&] {
            return QStringLiteral("LG file browser: %1 cannot be written: %2").arg(localPath, _download->errorString());
        });
        _download.reset();
    }
    files().lgViewtyFileBrowserGetFileAtPath(
        remotePath, fileStage(&QVFileBrowserKitAsync::copyToMacStage), [this](const QByteArray& data) {
            // A short write or a failed flush returns false, as does a missing file. The member is
            // looked up for each packet, so data arriving after an abort has reset it is refused
            // too.
            return _download && _download->write(data) == data.size() && _download->flush();
        });
}

void QVFileBrowserKitAsync::copyToMacStage(const QVariantMap& answer, bool& done)
{
    const QString step = stepOf(answer);
    const auto finish = [&](int code) {
        done = true;
        // An unfinished download leaves the destination as it was.
        _download.reset();
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitCopyToMacFinished(this, code);
    };
    // Progress answers leave the request open and can come many times.
    if (is(step, kProgressStep)) {
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitCopyToMacProgress(this, valueMap(answer));
        return;
    }
    if (!hasRaw(answer))
        return finish(kit::kLgFileBrowserFailed);
    if (is(step, kFileStep)) {
        // Taking the file out of the member means this branch owns it: it is closed on leaving,
        // whether or not the commit worked.
        const std::unique_ptr<QSaveFile> file = std::move(_download);
        // The destination is replaced here, before the follow-up command, whose answer still
        // decides the reported code.
        if (!file || !file->commit()) {
            kitLogWith([&] {
                return QStringLiteral("LG file browser: %1 not written to %2: %3")
                    .arg(_currentEntryString, _localPath, file ? file->errorString() : QStringLiteral("not open"));
            });
            return finish(kit::kLgFileBrowserFailed);
        }
        // The follow-up differs by family: a heartbeat for lg2, a listing of the copied entry for
        // the others.
        if (_family == kLg2)
            files().lgViewtyHeartBeat(stageOf(answer));
        else
            files().lgViewtyFileBrowserListItem(_currentEntryString, stageOf(answer));
        return;
    }
    // Either follow-up answer ends the copy as a success; a raw answer of some other step ends it
    // as a failure.
    finish(failureOf(is(step, kListItemSignal) || is(step, kHeartBeatSignal)));
}

void QVFileBrowserKitAsync::fileBrowserCopyFile(const QString& localPath, const QString& remotePath)
{
    _currentEntryString = remotePath;
    // Uploads to an lg2 phone run under the lg3 family. The member _family keeps the phone's own
    // value, which is what the restore goes back to.
    if (_family == kLg2) {
        _familySwitched = true;
        engine().setFamily(kLg3);
    }
    files().lgViewtyFileBrowserPutFile(localPath, remotePath, fileStage(&QVFileBrowserKitAsync::copyFromMacStage));
}

void QVFileBrowserKitAsync::copyFromMacStage(const QVariantMap& answer, bool& done)
{
    const QString step = stepOf(answer);
    const auto finish = [&](int code) {
        // Covers the failures that come before the upload's own answer; after that answer the
        // family is already back and this does nothing.
        restoreFamily();
        done = true;
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitCopyFromMacFinished(this, code);
    };
    if (is(step, kProgressStep)) {
        if (_fileBrowserCallback)
            _fileBrowserCallback->fileBrowserKitCopyFromMacProgress(this, valueMap(answer));
        return;
    }
    if (!hasRaw(answer))
        return finish(kit::kLgFileBrowserFailed);
    if (is(step, kPutFileSignal)) {
        // The upload is over, so the listing that confirms it runs under the phone's own family.
        restoreFamily();
        files().lgViewtyFileBrowserListItem(_currentEntryString, stageOf(answer));
        return;
    }
    finish(failureOf(is(step, kListItemSignal)));
}

// --- Changes ----------------------------------------------------------------

void QVFileBrowserKitAsync::fileBrowserDeleteItem(const QString& path, int type)
{
    const SLTInvocationPtr stage = fileStage(&QVFileBrowserKitAsync::deleteStage);
    // Any type other than 0 means a folder, which has its own delete command.
    if (type != 0)
        files().lgViewtyFileBrowserDeleteFolder(path, stage);
    else
        files().lgViewtyFileBrowserDeleteFile(path, stage);
}

void QVFileBrowserKitAsync::deleteStage(const QVariantMap& answer, bool& done)
{
    // The first answer ends the request, whatever step it belongs to; success needs both a raw
    // result and the remove signal.
    done = true;
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitDeleteItemFinished(
            this, failureOf(hasRaw(answer) && is(stepOf(answer), kRemoveItemSignal)));
}

void QVFileBrowserKitAsync::fileBrowserMakeDir(const QString& path)
{
    files().lgViewtyFileBrowserMakeDir(path, fileStage(&QVFileBrowserKitAsync::makeDirStage));
}

void QVFileBrowserKitAsync::makeDirStage(const QVariantMap& answer, bool& done)
{
    // As with a delete, one answer decides: anything but a raw result with the make-directory
    // signal is a failure.
    done = true;
    if (_fileBrowserCallback)
        _fileBrowserCallback->fileBrowserKitCreateFolderFinished(
            this, failureOf(hasRaw(answer) && is(stepOf(answer), kMakeDirSignal)));
}
