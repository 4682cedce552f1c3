/*
 * Re-lists a phone folder and copies what the listing found to the desktop, as one group of jobs.
 * Posting the group adds a listing job; when that ends, the member endAction decides from its
 * result what may be copied, makes the desktop folders at once and queues the file copies. Those
 * jobs end in the same method, which stops the group at the first fatal code. _failures, _unlisted
 * and _copied carry what went wrong and what is still pending from one call to the next.
 */
#include "phonejobs/GroupActionCopyFolderToMac.h"

#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringPathExtensions.h"
#include "foundation/SafeFileName.h"
#include "jobs/JobCodes.h"
#include "jobs/QVActionGroupPipe.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/FilesMirror.h"
#include "phonejobs/ActionCopyFileFolder.h"
#include "phonejobs/FileJobNames.h"
#include "phonejobs/GroupActionUpdateDirectoryTree.h"

#include <QFileInfo>

namespace {

// Gives "/" for a path directly below the root and for one without a slash: "/DCIM/Trip" has the
// parent "/DCIM", "/Trip" has "/".
QString copyToMacParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

GroupActionCopyFolderToMac::GroupActionCopyFolderToMac(const QString& source, const QString& destination,
                                                       bool overwritingAllowed, std::shared_ptr<QVActionNotify> notify,
                                                       QVariant userInfo)
    : GroupActionFTPServices(std::move(notify), std::move(userInfo))
    , _sourceDirectory(source)
    , _destinationDirectory(destination)
    , _overwritingAllowed(overwritingAllowed)
{
}

std::shared_ptr<GroupActionCopyFolderToMac> GroupActionCopyFolderToMac::copyMobileDirectory(
    const QString& source, const QString& destination, bool overwritingAllowed, std::shared_ptr<QVActionNotify> notify,
    QVariant userInfo)
{
    return std::make_shared<GroupActionCopyFolderToMac>(source, destination, overwritingAllowed, std::move(notify),
                                                        std::move(userInfo));
}

// Keeps the source folder's own name in the target: with source "/DCIM/Trip" and destination
// "/out", the base is "/DCIM" and "/DCIM/Trip/Day/a.jpg" becomes "/out/Trip/Day/a.jpg". A path
// that does not start with the base is logged and placed below the destination with all its
// components.
QString GroupActionCopyFolderToMac::targetPathForPhonePath(const QString& phonePath) const
{
    const QString base = copyToMacParentOf(_sourceDirectory);
    QString relative = phonePath;
    if (phonePath.startsWith(base))
        relative = phonePath.mid(base == QLatin1String("/") ? 0 : base.size());
    else
        QVLOG(qvlog::kXT, filejobnames::kNotChildOfBaseFormat.arg(phonePath, base));
    // The phone's names are made safe one by one: none of them (a "..", a
    // name with a backslash) ever leads out of the destination.
    QString target = _destinationDirectory;
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        target = stringByConcatenatingPathComponents(target, safeFileNameFromDescription(name));
    return target;
}

// Cut from the finished target, so a file's folder has the same safe names as the one
// copyDirectory makes for it.
QString GroupActionCopyFolderToMac::destinationDirectoryForFile(const DZDirectoryEntry& entry) const
{
    return copyToMacParentOf(targetPathForPhonePath(entry.fullExternalPath()));
}

QString GroupActionCopyFolderToMac::destinationDirectoryForDirectory(const DZDirectoryEntry& entry) const
{
    return targetPathForPhonePath(entry.fullExternalPath());
}

void GroupActionCopyFolderToMac::copyFile(const std::shared_ptr<DZDirectoryEntry>& entry)
{
    // The job is given a folder, not a file name, which is why a changed name has to be set on it
    // separately.
    auto job = entry->actionCopyToMacDirectory(destinationDirectoryForFile(*entry), 4);
    const QString safe = lastPathComponent(targetPathForPhonePath(entry->fullExternalPath()));
    if (safe != lastPathComponent(entry->fullExternalPath())) {
        // The file lands under its safe name; a copy that cannot be told so
        // is not made.
        auto copy = std::dynamic_pointer_cast<ActionCopyFileFolder>(job);
        if (!copy) {
            QVLOG(qvlog::kXT,
                  QStringLiteral("GroupActionCopyFolderToMac: <%1> left out, it cannot be renamed")
                      .arg(entry->fullExternalPath()));
            return;
        }
        copy->setDestinationFileName(safe);
    }
    addGroupActionFor(job, entry->fullExternalPath());
}

void GroupActionCopyFolderToMac::addGroupActionFor(const std::shared_ptr<QVAction>& job, const QString& phonePath)
{
    if (job && addGroupAction(job))
        _copied.insert(job.get(), phonePath);
}

QString GroupActionCopyFolderToMac::shownName(const QString& phonePath) const
{
    return FolderGroupFailures::shownName(phonePath, copyToMacParentOf(_sourceDirectory));
}

void GroupActionCopyFolderToMac::copyDirectory(const std::shared_ptr<DZDirectoryEntry>& entry)
{
    // Depth first in name order, without recursion.
    QList<std::shared_ptr<DZDirectoryEntry>> stack{entry};
    while (!stack.isEmpty()) {
        auto next = stack.takeLast();
        if (!next->isDirectory()) {
            copyFile(next);
            continue;
        }
        // What the tree holds of a folder the phone would not list may be
        // out of date: none of it is copied.
        if (_unlisted.contains(next->fullExternalPath()))
            continue;
        FilesMirror::createDirectoryfNecessary(destinationDirectoryForDirectory(*next));
        const auto children = next->entriesNoUpdate();
        // Pushed in reverse because the stack gives back the last one first: children a, b, c go
        // on as c, b, a, and a with everything below it is handled before b.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append(*it);
    }
}

void GroupActionCopyFolderToMac::addCopyActionsForEntry(const std::shared_ptr<DZDirectoryEntry>& entry)
{
    if (!entry)
        return;
    if (entry->isDirectory())
        copyDirectory(entry);
    else
        copyFile(entry);
}

// A member that had nothing to do or was suspended does not stop the others.
bool GroupActionCopyFolderToMac::isFatalError(int code)
{
    return code != 0 && code != jobcodes::kNothingToDo && code != jobcodes::kSuspended;
}

// The listing and the copies both end here. A listing that ended with 0, or missed only
// sub-folders, leads to copies; a fatal code in any other case ends the whole group.
void GroupActionCopyFolderToMac::endAction(QVAction& action, int err)
{
    auto* listing = dynamic_cast<GroupActionUpdateDirectoryTree*>(&action);
    bool copyWhatWasListed = err == 0;
    if (listing && jobcodes::isFailure(err) && !isCancelled()) {
        // Sub-folders the phone would not list are left out; the rest is
        // copied. Without the source's own listing nothing is.
        const FolderGroupFailures& failed = listing->failures();
        const QStringList unlisted = failed.leftOut();
        // An empty list means the failure cannot be pinned to a folder, so nothing is copied and
        // the source itself is noted as what failed.
        copyWhatWasListed = !unlisted.isEmpty() && !unlisted.contains(_sourceDirectory);
        for (const QString& path : unlisted) {
            _failures.note(failed.firstCode(), failed.firstText(), shownName(path));
            _unlisted.insert(path);
        }
        if (unlisted.isEmpty())
            _failures.note(err, action.feedBackErrorString(), shownName(_sourceDirectory));
    }
    if (!copyWhatWasListed && isFatalError(err)) {
        // Holds the group until this method returns, since ending it below may let go of other
        // references to it.
        auto keepAlive = selfAction();
        if (!listing)
            _failures.note(err, action.feedBackErrorString(), shownName(_copied.value(&action)));
        // Taken out first, so the failed file is not named a second time among those that never
        // ran.
        _copied.remove(&action);
        // The copies that now never run are left out too.
        QStringList notRun;
        for (const QString& path : std::as_const(_copied))
            notRun.append(shownName(path));
        // A QHash has no fixed order; sorting gives the names a stable one.
        notRun.sort();
        for (const QString& name : std::as_const(notRun))
            _failures.note(err, QString(), name);
        _copied.clear();
        if (auto pipe = groupPipe())
            pipe->killAllActions(false);
        endAction(err);
        return;
    }
    _copied.remove(&action);
    // Queued before the base class handles the listing's end, so the group already holds the
    // copies at that point. Without a data manager or an entry for the source none are added.
    if (copyWhatWasListed && listing && !isCancelled()) {
        DZDataManager* manager = dataManager();
        addCopyActionsForEntry(manager ? manager->getEntry(_sourceDirectory) : nullptr);
    }
    GroupActionFTPServices::endAction(action, err);
}

// The code is replaced only on the first end; a sub-folder noted after the listing thus counts
// even when the later copies gave 0.
void GroupActionCopyFolderToMac::endAction(int code)
{
    GroupActionFTPServices::endAction(hasEnded() ? code : _failures.endCode(code));
}

QString GroupActionCopyFolderToMac::generateErrorString(int code) const
{
    const QString generic = GroupActionFTPServices::generateErrorString(code);
    return _failures.any() ? _failures.errorText(generic) : generic;
}

QString GroupActionCopyFolderToMac::description() const
{
    return filejobnames::kCopyFolderToMacFormat.arg(_sourceDirectory, _destinationDirectory);
}

QString GroupActionCopyFolderToMac::displayString() const
{
    return filejobnames::formatLocalized(filejobnames::kActionCopyFileFolder, lastPathComponent(_sourceDirectory));
}

// Prefers the running member's sub-text, then its title; "..." stands in while the group has no
// pipe, nothing runs or both texts are empty.
QString GroupActionCopyFolderToMac::displaySubString() const
{
    auto running = currentAction();
    if (!groupPipe() || !running)
        return QStringLiteral("...");
    if (!running->displaySubString().isEmpty())
        return running->displaySubString();
    return running->displayString().isEmpty() ? QStringLiteral("...") : running->displayString();
}

void GroupActionCopyFolderToMac::didPostToActionPipe()
{
    GroupActionFTPServices::didPostToActionPipe();
    addGroupAction(GroupActionUpdateDirectoryTree::updateDirectory(_sourceDirectory, true, nullptr));
}
