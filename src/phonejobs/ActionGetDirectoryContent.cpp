/*
 * Fetches one folder's listing from the phone and hands it to the data manager and to an optional
 * result callback. startAction sends the request, and the listing comes back as the completion
 * object's result when endAction runs. A successful end updates the tree before the callback is
 * told. Certain failures change the folder's own entry after the job has ended.
 */
#include "phonejobs/ActionGetDirectoryContent.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "links/FileTransferConnection.h"
#include "links/ObexPacket.h"
#include "links/QVDeviceCallback.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectoryEntry.h"
#include "phonejobs/FileJobNames.h"

ActionGetDirectoryContent::ActionGetDirectoryContent(const QString& path, std::shared_ptr<QVActionNotify> notify,
                                                     QVariant userInfo)
    : ActionFTPServices(std::move(notify), std::move(userInfo))
    , _thePath(path)
{
}

std::shared_ptr<ActionGetDirectoryContent> ActionGetDirectoryContent::actionWithPath(
    const QString& path, std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    if (path == filejobnames::kFoundItPath)
        QVLOG(qvlog::kXT, filejobnames::kFoundIt);
    return std::make_shared<ActionGetDirectoryContent>(path, std::move(notify), std::move(userInfo));
}

QString ActionGetDirectoryContent::displayString() const
{
    // The root has no usable last component, so an empty name is shown as "/"; "/DCIM/Camera" is
    // shown as "Camera".
    const QString name = lastPathComponent(_thePath);
    return filejobnames::formatLocalized(filejobnames::kActionGetDirectoryContent,
                                         name.isEmpty() || name == QLatin1String("/") ? QStringLiteral("/") : name);
}

QString ActionGetDirectoryContent::displaySubString() const
{
    return lastPathComponent(_thePath);
}

QString ActionGetDirectoryContent::description() const
{
    return filejobnames::kGetDirectoryContentFormat.arg(_thePath);
}

int ActionGetDirectoryContent::startAction()
{
    const int answer = ActionFTPServices::startAction();
    if (answer != 0)
        return answer;
    return connection()->getDirectoryContentsAtPath(_thePath, deviceCallback());
}

// The same condition arrives under two codes, one of them for OBEX connections, and both must be
// accepted.
bool ActionGetDirectoryContent::isDirectoryMissingError(int code)
{
    return code == filejobnames::kMissingFolder || code == filejobnames::kMissingFolderOBEX;
}

bool ActionGetDirectoryContent::isDirectoryRefusedError(int code)
{
    // A refused OBEX request ends with the phone's response code.
    constexpr int kResponseUnauthorized = 0xC1;
    return code == obex::kResponseForbidden || code == kResponseUnauthorized;
}

void ActionGetDirectoryContent::endAction(int code)
{
    // Only the base sees a repeated end, so the tree is not updated a second time with the same
    // result.
    if (hasEnded()) {
        ActionFTPServices::endAction(code);
        return;
    }
    auto keepAlive = selfAction();
    DZDataManager* manager = dataManager();
    // The listing stays empty on failure and is then not passed on, so an error does not empty the
    // folder in the tree. With code 0, an empty listing is a real result and is passed on.
    FTPFileList listing;
    if (code == 0 && deviceCallback())
        listing = deviceCallback()->resultObject().value<FTPFileList>();
    if (code == 0 && manager)
        manager->updateDirectory(_thePath, listing);
    // The field is cleared before the call, so the callback runs at most once even if it leads
    // back into this job. A failure gives it the code and an invalid QVariant.
    if (auto callback = std::exchange(_resultCallback, nullptr))
        callback->finishWithResult(code, code == 0 ? QVariant::fromValue(listing) : QVariant());
    // The manager was fetched before this call and is used after it, so the entry changes below
    // follow the job's end.
    ActionFTPServices::endAction(code);
    if (!manager)
        return;
    if (isDirectoryMissingError(code)) {
        // The phone no longer has the folder, so its entry goes as well; if the path is not in the
        // tree, nothing is left to do.
        if (auto entry = manager->getEntry(_thePath))
            entry->noUpdateDoDelete();
    } else if (isDirectoryRefusedError(code)) {
        // Only the phone's refusal says the folder cannot be read: a time-out,
        // a broken line or the phone's loss leave it to be listed again.
        if (auto entry = manager->getEntry(_thePath); entry && entry->isDirectory())
            entry->setDirectoryIsUnreadable();
    }
}
