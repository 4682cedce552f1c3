/*
 * Copies a desktop folder onto the phone. Starting the group walks the desktop tree and queues the
 * jobs that make folders and copy files, before the base class starts and counts them for the
 * progress. Each job's end is noted in _failures under the desktop path kept in _copied. The
 * group's end turns those notes into its code, then informs the copied folder's entry or has the
 * destination listed anew.
 */
#include "phonejobs/GroupActionCopyFolderToMobile.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "jobs/JobCodes.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phonejobs/FileJobNames.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString copyToMobileParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// cleanPath drops a trailing slash: left in, "/home/Up/" would give "/home/Up" as its parent, and
// the name Up would be lost from the phone paths.
GroupActionCopyFolderToMobile::GroupActionCopyFolderToMobile(const QString& macFolder, const QString& phoneFolder,
                                                             std::shared_ptr<QVActionNotify> notify,
                                                             QVariant userInfo)
    : GroupActionFTPServices(std::move(notify), std::move(userInfo))
    , _sourceMacPath(QDir::cleanPath(macFolder))
    , _destinationMobilePath(phoneFolder)
{
}

std::shared_ptr<GroupActionCopyFolderToMobile> GroupActionCopyFolderToMobile::actionWithSource(
    const QString& macFolder, const QString& phoneFolder, std::shared_ptr<QVActionNotify> notify, QVariant userInfo)
{
    return std::make_shared<GroupActionCopyFolderToMobile>(macFolder, phoneFolder, std::move(notify),
                                                           std::move(userInfo));
}

QString GroupActionCopyFolderToMobile::description() const
{
    return filejobnames::kCopyFolderToMobileFormat.arg(_sourceMacPath, _destinationMobilePath);
}

QString GroupActionCopyFolderToMobile::displayString() const
{
    return filejobnames::formatLocalized(filejobnames::kActionCopyFileFolder, lastPathComponent(_sourceMacPath));
}

std::shared_ptr<DZDirectoryEntry> GroupActionCopyFolderToMobile::getEntry(const QString& phonePath) const
{
    DZDataManager* manager = dataManager();
    return manager ? manager->getEntry(phonePath) : nullptr;
}

std::shared_ptr<QVAction> GroupActionCopyFolderToMobile::actionToCreateDirectoryAtPath(const QString& phonePath)
{
    auto parent = getEntry(copyToMobileParentOf(phonePath));
    return parent ? parent->actionToMakeFolderWithName(lastPathComponent(phonePath), 2) : nullptr;
}

// phonePath only serves to find the parent folder; its last component is not handed to the job.
std::shared_ptr<QVAction> GroupActionCopyFolderToMobile::actionToCopyFileFrom(const QString& macFile,
                                                                              const QString& phonePath)
{
    auto parent = getEntry(copyToMobileParentOf(phonePath));
    return parent ? parent->actionCopyToMobileFromMacPath(macFile, nullptr, 4) : nullptr;
}

// Cuts off the parent of the source, so the source's name stays: with "/home/Up" going to "/Docs",
// "/home/Up/day/a.jpg" becomes "/Docs/Up/day/a.jpg". A path that does not start with the source is
// logged and gives an empty string.
QString GroupActionCopyFolderToMobile::mobileForMacPath(const QString& macPath) const
{
    if (!macPath.startsWith(_sourceMacPath)) {
        QVLOG(qvlog::kXT, filejobnames::kMobileNotChildOfBaseFormat.arg(macPath, _sourceMacPath));
        return QString();
    }
    const QString relative = macPath.mid(copyToMobileParentOf(_sourceMacPath).size());
    return stringByConcatenatingPathComponents(_destinationMobilePath, relative);
}

QString GroupActionCopyFolderToMobile::shownName(const QString& macPath) const
{
    return FolderGroupFailures::shownName(macPath, copyToMobileParentOf(_sourceMacPath));
}

void GroupActionCopyFolderToMobile::addGroupActionFor(const std::shared_ptr<QVAction>& job, const QString& macPath)
{
    if (job && addGroupAction(job))
        _copied.insert(job.get(), macPath);
}

void GroupActionCopyFolderToMobile::addCopyActions()
{
    addGroupActionFor(actionToCreateDirectoryAtPath(mobileForMacPath(_sourceMacPath)), _sourceMacPath);
    // Parents before their contents; links are never followed into folders.
    QStringList folders{_sourceMacPath};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeFirst();
        const QFileInfoList items = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& item : items) {
            const bool hidden = item.fileName().startsWith(QLatin1Char('.'));
            // A linked folder could lead back up the tree and keep the walk from ending. A link to
            // a file goes on, since isFile looks at its target.
            if (item.isSymLink() && item.isDir())
                continue;
            // What is neither a folder nor a regular file, such as a broken link, falls through
            // both branches.
            if (item.isDir()) {
                if (!hidden)
                    addGroupActionFor(actionToCreateDirectoryAtPath(mobileForMacPath(item.filePath())),
                                      item.filePath());
                folders.append(item.filePath());
            } else if (item.isFile() && !hidden) {
                addGroupActionFor(actionToCopyFileFrom(item.filePath(), mobileForMacPath(item.filePath())),
                                  item.filePath());
            }
        }
    }
}

int GroupActionCopyFolderToMobile::startAction()
{
    addCopyActions();
    return GroupActionFTPServices::startAction();
}

void GroupActionCopyFolderToMobile::endAction(QVAction& action, int err)
{
    // The name is looked up before the entry is removed. A suspended job keeps its entry, so it
    // can still be named if it ends again.
    _failures.note(err, action.feedBackErrorString(), shownName(_copied.value(&action)));
    if (err != jobcodes::kSuspended)
        _copied.remove(&action);
    GroupActionFTPServices::endAction(action, err);
}

void GroupActionCopyFolderToMobile::endAction(int code)
{
    if (hasEnded()) {
        GroupActionFTPServices::endAction(code);
        return;
    }
    // Members are still read after the base class has ended the group, so a reference is held
    // until this method returns.
    auto keepAlive = selfAction();
    const QString root = stringByConcatenatingPathComponents(_destinationMobilePath, lastPathComponent(_sourceMacPath));
    const int end = _failures.endCode(code);
    GroupActionFTPServices::endAction(end);
    // Success goes to the copied folder's own entry, such as "/Docs/Up"; an end with a code other
    // than 0 or the first noted failure's refreshes nothing.
    if (end == 0) {
        if (auto entry = getEntry(root))
            entry->copyToMobileFinishedWithPriority(priority());
    } else if (_failures.any() && end == _failures.firstCode()) {
        // Part of the folder arrived: the phone's folder is listed anew to
        // show what did.
        if (auto folder = getEntry(_destinationMobilePath))
            folder->updateWithPriority(priority());
    }
}

QString GroupActionCopyFolderToMobile::generateErrorString(int code) const
{
    const QString generic = GroupActionFTPServices::generateErrorString(code);
    return _failures.any() ? _failures.errorText(generic) : generic;
}
