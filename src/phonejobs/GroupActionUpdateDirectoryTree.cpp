/*
 * Walks a folder tree on the phone by letting finished jobs queue the next ones. Posting the group
 * queues the update of the start folder; each listing that ends well then queues an update for
 * each child that is not a file. Failed listings are collected on the way and decide the code and
 * the text the group ends with.
 */
#include "phonejobs/GroupActionUpdateDirectoryTree.h"

#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phonejobs/ActionGetDirectoryContent.h"
#include "phonejobs/FileJobNames.h"

GroupActionUpdateDirectoryTree::GroupActionUpdateDirectoryTree(const QString& path, bool force,
                                                               std::shared_ptr<QVActionNotify> notify,
                                                               QVariant userInfo)
    : GroupActionFTPServices(std::move(notify), std::move(userInfo))
    , _directoryToUpdate(path)
    , _forceUpdatesOfUpToDateDirectories(force)
{
}

std::shared_ptr<GroupActionUpdateDirectoryTree> GroupActionUpdateDirectoryTree::updateDirectory(
    const QString& path, bool force, std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    return std::make_shared<GroupActionUpdateDirectoryTree>(path, force, std::move(notify), std::move(userInfo));
}

void GroupActionUpdateDirectoryTree::addUpdateSubdirectoryActionsForPath(const QString& path)
{
    DZDataManager* manager = dataManager();
    auto folder = manager ? manager->getEntry(path) : nullptr;
    if (!folder)
        return;
    // Goes one level down only; deeper levels follow when the children's own listings end. If "/A"
    // holds the folder B and the file c.txt, the end of the listing of "/A" queues B alone, and
    // the end of B queues what lies in B.
    for (const auto& child : folder->entriesNoUpdate()) {
        if (!child->isFile())
            addGroupAction(child->actionToUpdateWithPriority(2));
    }
}

void GroupActionUpdateDirectoryTree::endAction(QVAction& action, int err)
{
    auto* listing = dynamic_cast<ActionGetDirectoryContent*>(&action);
    // Hears of each listing's end, successful ones included; jobs of other kinds are not noted.
    if (listing)
        _failures.note(err, action.feedBackErrorString(), listing->path());
    // A failed listing leaves no reliable children to follow, and a cancelled group must not grow.
    if (err == 0 && !isCancelled() && listing)
        addUpdateSubdirectoryActionsForPath(listing->path());
    // The base class handles the end last, so that the group already holds the subfolder jobs by
    // then. In the other order the group could count as finished after its first listing.
    GroupActionFTPServices::endAction(action, err);
}

void GroupActionUpdateDirectoryTree::endAction(int code)
{
    // The noted failures replace the code only at the first end; a call after the group has ended
    // passes its code through unchanged.
    GroupActionFTPServices::endAction(hasEnded() ? code : _failures.endCode(code));
}

QString GroupActionUpdateDirectoryTree::generateErrorString(int code) const
{
    const QString generic = GroupActionFTPServices::generateErrorString(code);
    return _failures.any() ? _failures.errorText(generic) : generic;
}

QString GroupActionUpdateDirectoryTree::description() const
{
    return filejobnames::kUpdateTreeFormat.arg(_directoryToUpdate,
                                               _forceUpdatesOfUpToDateDirectories ? QStringLiteral("YES")
                                                                                  : QStringLiteral("NO"));
}

void GroupActionUpdateDirectoryTree::didPostToActionPipe()
{
    GroupActionFTPServices::didPostToActionPipe();
    DZDataManager* manager = dataManager();
    // Without a manager or a directory for the path no job is queued, and the group has nothing to
    // walk.
    if (auto folder = manager ? manager->getDirectory(_directoryToUpdate) : nullptr)
        addGroupAction(folder->actionToUpdateWithPriority(2));
}
