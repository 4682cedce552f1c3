#include "devicewindow/MobileFinderView.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/files/FileDragAndDrop.h"

#include "foundation/SafeFileName.h"
#include "jobs/QVAction.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "platform/BackgroundPool.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryFile>

#include <atomic>

// The file browser's actions: copies to the computer (also out of an
// archive), files added to the phone, new folders and deletes.

namespace {

// Worker thread: copies a local file (a history snapshot's) into a hidden
// temporary file beside the target and puts it into place only when whole:
// over an existing file only when that was confirmed, else under a free name.
// Gives up as soon as stop is set. No partial file is ever left. Answers the
// path the copy got, empty on failure.
QString mobileFinderCopyWhole(const QString& from, const QString& to, bool replace, const std::atomic<bool>& stop)
{
    constexpr qint64 kSlice = 1 << 20;
    QFile in(from);
    QTemporaryFile out(QFileInfo(to).dir().filePath(QStringLiteral(".marvesto-copy-XXXXXX")));
    if (!in.open(QIODevice::ReadOnly) || !out.open())
        return QString();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                       | QFileDevice::ReadOther);
    while (!in.atEnd()) {
        if (stop.load())
            return QString();
        const QByteArray buffer = in.read(kSlice);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
            return QString();
        if (out.write(buffer) != buffer.size())
            return QString();
    }
    if (in.error() != QFileDevice::NoError || !out.flush() || stop.load())
        return QString();
    const QString placed = FileDragAndDrop::putIntoPlace(out.fileName(), to, replace);
    if (!placed.isEmpty())
        out.setAutoRemove(false); // its name is gone: it is the copy now
    return placed;
}

} // namespace

void MobileFinderView::showMessage(const QString& text)
{
    lastMessage_ = text;
    if (message_)
        message_->setText(text);
}

bool MobileFinderView::copySelectionToComputer(const QString& folder)
{
    return copyToComputer(selectedEntries(), folder) > 0;
}

int MobileFinderView::copyToComputer(const std::vector<std::shared_ptr<DZDirectoryEntry>>& entries,
                                     const QString& folder)
{
    DZDataManager* data = manager();
    const QFileInfo target(folder);
    if (!data || !target.isDir()) {
        showMessage(tr("The folder \"%1\" cannot be written to.").arg(folder));
        return 0;
    }
    const QString dir = target.absoluteFilePath();
    int posted = 0;
    for (const auto& entry : entries) {
        if (!entry)
            continue;
        const QString safe = safeFileNameFromDescription(entry->name());
        const QString local = QDir(dir).filePath(safe);
        // A name that would land outside the chosen folder is never used.
        if (QFileInfo(local).absolutePath() != dir) {
            showMessage(tr("\"%1\" cannot be copied under its name.").arg(entry->name()));
            continue;
        }
        bool overwrite = false;
        if (QFileInfo::exists(local)) {
            const bool yes = askers_.confirmOverwrite ? askers_.confirmOverwrite(local)
                                                      : (windowController() && windowController()->askOverwrite());
            if (!yes)
                continue;
            overwrite = true;
        }
        if (isHistory()) {
            // A snapshot's files are on this computer already.
            const QString source = entry->getMirrorPath();
            if (!entry->isFile() || source.isEmpty() || !QFileInfo(source).isFile()) {
                showMessage(tr("\"%1\" is not in this archive.").arg(entry->name()));
                continue;
            }
            copyFromArchive(source, local, overwrite);
            ++posted;
            continue;
        }
        FileDragAndDrop* dnd = getFileDragAndDrop();
        if (!dnd) {
            // A view without a window keeps its own helper.
            if (!ownDragAndDrop_)
                ownDragAndDrop_ = std::make_unique<FileDragAndDrop>(data);
            dnd = ownDragAndDrop_.get();
        }
        const auto job = dnd->copyToComputer(entry, dir, overwrite);
        if (job) {
            showInQueue(job);
            ++posted;
        }
    }
    return posted;
}

void MobileFinderView::copyFromArchive(const QString& source, const QString& target, bool overwrite)
{
    ++archiveCopies_;
    const QPointer<MobileFinderView> self(this);
    const auto stop = stopCopies_;
    platform::startInBackground([self, stop, source, target, overwrite] {
        const QString placed = mobileFinderCopyWhole(source, target, overwrite, *stop);
        platform::runloop::performOnMainThread([self, target, placed] {
            if (!self)
                return;
            --self->archiveCopies_;
            if (placed.isEmpty())
                self->showMessage(tr("\"%1\" could not be copied.").arg(QFileInfo(target).fileName()));
            else if (placed != target)
                self->showMessage(tr("\"%1\" was copied as \"%2\": a file of its name appeared meanwhile.")
                                      .arg(QFileInfo(target).fileName(), QFileInfo(placed).fileName()));
        });
    });
}

int MobileFinderView::pendingRenameCount() const
{
    FileDragAndDrop* dnd = getFileDragAndDrop();
    return (dnd ? dnd->pendingRenameCount() : 0) + (ownDragAndDrop_ ? ownDragAndDrop_->pendingRenameCount() : 0);
}

void MobileFinderView::showInQueue(const std::shared_ptr<QVAction>& job)
{
    if (!job)
        return;
    // A job no pipe took has ended already: the queue shows no row for it,
    // so its reason is said here.
    if (job->hasEnded()) {
        const QString reason = job->feedBackErrorString();
        showMessage(reason.isEmpty() ? tr("The phone did not take the job.") : reason);
        return;
    }
    if (windowController())
        addFeedBackToMaster(job);
}

std::shared_ptr<DZDirectoryEntry> MobileFinderView::targetFolderEntry(const QString& phoneFolder) const
{
    DZDataManager* data = manager();
    if (!data)
        return nullptr;
    auto entry = data->getEntry(phoneFolder.isEmpty() ? currentFolder() : phoneFolder);
    return entry && entry->isDirectory() ? entry : nullptr;
}

void MobileFinderView::showReadOnly(const DZDirectoryEntry& folder)
{
    showMessage(tr("The folder \"%1\" on the phone is read-only.").arg(folder.name()));
}

int MobileFinderView::addFiles(const QStringList& localPaths, const QString& phoneFolder)
{
    if (!canChangePhone()) {
        showMessage(tr("Files cannot be added to an archive."));
        return 0;
    }
    const auto folder = targetFolderEntry(phoneFolder);
    if (!folder) {
        showMessage(tr("Choose a folder on the phone first."));
        return 0;
    }
    if (!folder->isWriteable()) {
        showReadOnly(*folder);
        return 0;
    }
    DZDataManager* data = manager();
    if (folder->status() != dztree::kUpToDate) {
        // The folder is being read (or must be read first): the files wait
        // for its listing and are copied once it is in.
        const QString path = folder->fullExternalPath();
        pendingCopies_[path] += localPaths;
        if (!folder->hasActionsInProgress())
            openFolder(path);
        showMessage(tr("The folder \"%1\" is being read from the phone: the files are copied once it is listed.")
                        .arg(folder->name()));
        return int(localPaths.size());
    }
    int posted = 0;
    QStringList refused;
    for (const QString& path : localPaths) {
        const QFileInfo source(path);
        if (!source.exists() || !DeviceWindowController::isAllowedFileForMobile(path)) {
            refused.append(source.fileName());
            continue;
        }
        if (source.isDir() && !data->fileJobs().copyFolderToMobile) {
            showMessage(tr("This phone takes no folders: \"%1\" was not copied.").arg(source.fileName()));
            continue;
        }
        if (auto existing = folder->entryWithName(source.fileName()); existing && !existing->isSpeculative()) {
            const bool yes = askers_.confirmOverwrite ? askers_.confirmOverwrite(existing->fullExternalPath())
                                                      : (windowController() && windowController()->askOverwrite());
            if (!yes)
                continue;
        }
        if (const auto job = folder->copyToMobile(source.absoluteFilePath())) {
            showInQueue(job);
            ++posted;
        }
    }
    if (!refused.isEmpty())
        showMessage(tr("Not copied to the phone: %1").arg(refused.join(QStringLiteral(", "))));
    return posted;
}

bool MobileFinderView::newFolder(const QString& name)
{
    if (!canChangePhone() || name.isEmpty())
        return false;
    const auto folder = targetFolderEntry(QString());
    if (!folder)
        return false;
    if (!folder->isWriteable()) {
        showReadOnly(*folder);
        return false;
    }
    const auto job = folder->makeFolder(name);
    if (!job) {
        // The tree made no job (its folder is not read, or the phone is
        // gone): the request is not dropped without a word.
        MFDevice* device = getMFDevice();
        showMessage(device && device->isPhoneLost()
                        ? tr("The phone was disconnected. The folder \"%1\" was not made.").arg(name)
                        : tr("The folder \"%1\" was not made: \"%2\" has not been read from the phone yet. "
                             "Open it, then make the folder again.")
                              .arg(name, folder->name()));
        return false;
    }
    showInQueue(job);
    return true;
}

bool MobileFinderView::deleteSelection()
{
    if (!canChangePhone())
        return false;
    const auto entries = selectedEntries();
    if (entries.empty())
        return false;
    QStringList names;
    for (const auto& entry : entries)
        names << entry->name();
    const bool yes = askers_.confirmDelete ? askers_.confirmDelete(int(entries.size()))
                                           : (windowController() && windowController()->askDelete(names));
    if (!yes)
        return false;
    bool posted = false;
    for (const auto& entry : entries) {
        if (entry->isDirectory() && entry->status() != dztree::kUpToDate) {
            // A folder is deleted with what it holds: it is listed first.
            const QString path = entry->fullExternalPath();
            pendingDeletes_.insert(path);
            listingsAsked_.insert(path);
            const auto listing = entry->update();
            showInQueue(listing);
            if (listing || entry->hasActionsInProgress()) {
                posted = true;
                continue;
            }
            pendingDeletes_.remove(path);
            listingsAsked_.remove(path);
            continue;
        }
        const auto job = entry->deleteEntry();
        showInQueue(job);
        posted = bool(job) || posted;
    }
    return posted;
}
