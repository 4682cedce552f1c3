/*
 * Builds the browser's rows from the entries of the phone's file tree and keeps them current. Rows
 * are found through items_, which maps a phone path to its row, so a row deleted on its own must
 * first be taken out with forgetItem. openFolder shows a folder and asks for its listing when it
 * is not up to date; entryChanged later settles the outcome, along with deletes and copies waiting
 * on that path, and refreshes the rows. filling_ is set while the rows are being changed and
 * cleared before the buttons are updated.
 */
#include "devicewindow/MobileFinderView.h"

#include "phone/MFDevice.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/DZTreeNames.h"
#include "platform/Localization.h"
#include "platform/gui/Images.h"
#include "platform/gui/PlainText.h"

#include <QStyle>

// The rows of the file browser, kept in step with the phone's file tree.

namespace {

QString mobileFinderParentPath(const QString& path)
{
    // For "/DCIM/a.jpg" the last slash is at 5, which gives "/DCIM". For "/DCIM" it is at 0 and
    // for a name without a slash it is -1; both give "/".
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

} // namespace

// A row stores only its path, and the entry is looked up anew on each call. The result is null
// without a row or a data manager.
std::shared_ptr<DZDirectoryEntry> MobileFinderView::entryForItem(const QTreeWidgetItem* item) const
{
    DZDataManager* data = manager();
    if (!item || !data)
        return nullptr;
    return data->getEntry(item->data(0, kPathRole).toString());
}

QTreeWidgetItem* MobileFinderView::itemForPath(const QString& phonePath) const
{
    return items_.value(phonePath, nullptr);
}

void MobileFinderView::forgetItem(QTreeWidgetItem* item)
{
    // Deleting a row also deletes its children, so the whole subtree must leave items_ first; a
    // path left behind would lead to a deleted row.
    for (int index = 0; index < item->childCount(); ++index)
        forgetItem(item->child(index));
    items_.remove(item->data(0, kPathRole).toString());
}

void MobileFinderView::reloadData(bool all)
{
    if (!tree_)
        return;
    reloadTimer_.stop();
    // The open folders and the current row are remembered as paths, because clear() deletes the
    // rows themselves.
    QStringList open;
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (it.value()->isExpanded())
            open.append(it.key());
    const QString current = tree_->currentItem() ? tree_->currentItem()->data(0, kPathRole).toString() : QString();
    filling_ = true;
    tree_->clear();
    items_.clear();
    DZDataManager* data = manager();
    const auto root = data ? data->root() : nullptr;
    if (root) {
        fillChildren(nullptr, root);
        // Shorter paths come first, so "/DCIM" is filled before "/DCIM/100APPLE" is looked up. The
        // deeper row does not exist until its parent has been filled.
        std::sort(open.begin(), open.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
        for (const QString& path : std::as_const(open))
            if (QTreeWidgetItem* item = itemForPath(path)) {
                if (auto entry = data->getEntry(path))
                    fillChildren(item, entry);
                item->setExpanded(true);
            }
        if (QTreeWidgetItem* item = itemForPath(current))
            tree_->setCurrentItem(item);
    }
    filling_ = false;
    if (root && !isHistory()) {
        // A reload lists again what is shown: the root, the open folders and
        // the chosen one, however up to date they were.
        if (all) {
            QStringList shown{root->fullExternalPath()};
            shown += open;
            std::shared_ptr<DZDirectoryEntry> chosen = data->getEntry(current);
            // A chosen file stands for the folder that holds it, since only folders are listed.
            if (chosen && !chosen->isDirectory())
                chosen = chosen->parent();
            if (chosen && !shown.contains(chosen->fullExternalPath()))
                shown.append(chosen->fullExternalPath());
            // All the folders are marked before the first is opened, because openFolder asks for a
            // listing only when the status is not up to date.
            for (const QString& path : std::as_const(shown))
                if (auto entry = data->getEntry(path); entry && entry->isDirectory())
                    entry->setOutOfDate();
            for (const QString& path : std::as_const(shown))
                openFolder(path);
        } else if (root->status() != dztree::kUpToDate) {
            openFolder(root->fullExternalPath());
        }
    }
    updatePath();
    updateButtons();
}

QString MobileFinderView::couldNotListText(const QString& folder) const
{
    // A folder the phone's loss left unread is not late: the phone is gone.
    const MFDevice* device = getMFDevice();
    const bool lost = device && device->isPhoneLost();
    return platform::localizedString(lost ? kPhoneLostFolderKey : kCouldNotGetDirKey).arg(folder);
}

// Starting a timer that is already running begins its wait again, so the delay counts from the
// last request.
void MobileFinderView::reload()
{
    // A burst of reload requests becomes one.
    reloadTimer_.start(kReloadDelay);
}

QTreeWidgetItem* MobileFinderView::makeItem(QTreeWidgetItem* parent, const std::shared_ptr<DZDirectoryEntry>& entry)
{
    // Unplaced: the caller puts it at its row.
    Q_UNUSED(parent);
    auto* item = new QTreeWidgetItem;
    const QString path = entry->fullExternalPath();
    // The stored path and the key in items_ must stay the same: forgetItem reads the path from the
    // row to find what to remove.
    item->setData(0, kPathRole, path);
    item->setData(0, kIsFolderRole, entry->isDirectory());
    items_.insert(path, item);
    fillItem(item, entry);
    return item;
}

void MobileFinderView::fillItem(QTreeWidgetItem* item, const std::shared_ptr<DZDirectoryEntry>& entry)
{
    const QString path = entry->fullExternalPath();
    // Shown as the phone sent it.
    item->setText(kNameColumn, entry->name());
    const QImage icon = entry->iconImageOfSize(16);
    if (icon.isNull()) {
        // No theme icon: the style's folder or file, greyed like the theme's
        // while the entry is not up to date.
        const QIcon own = style()->standardIcon(entry->isDirectory() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        item->setIcon(kNameColumn, entry->status() == dztree::kUpToDate
                                       ? own
                                       : QIcon(own.pixmap(16, 16, QIcon::Disabled)));
    } else {
        item->setIcon(kNameColumn, QIcon(QPixmap::fromImage(icon)));
    }
    item->setText(kSizeColumn, entry->isFile() ? entry->displayableSize() : QString());
    item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(kDateColumn, entry->hasRecord() ? entry->formattedModificationDate() : QString());
    QString state;
    QIcon stateIcon;
    // The first match wins. A failed listing therefore hides the entry's own status until the path
    // leaves failedListings_, which happens when the folder is asked for again or a listing
    // succeeds.
    if (failedListings_.contains(path)) {
        state = platform::localizedString(kListingFailedKey);
        item->setToolTip(
            kStateColumn,
            platform::gui::plainAutoText(platform::localizedString(kCouldNotGetDirKey).arg(entry->name())));
    } else if (entry->status() == dztree::kUpdating || entry->hasActionsInProgress()) {
        state = tr("Updating");
        stateIcon = QIcon(
            QPixmap::fromImage(platform::gui::image(QStringLiteral("program"), QStringLiteral("Updating"))));
        item->setToolTip(kStateColumn, QString());
    } else if (entry->status() == dztree::kOutOfDate && entry->isDirectory() && !isHistory()) {
        state = tr("Not read yet");
        stateIcon = QIcon(
            QPixmap::fromImage(platform::gui::image(QStringLiteral("program"), QStringLiteral("OutOffDate"))));
        item->setToolTip(kStateColumn, QString());
    }
    item->setText(kStateColumn, state);
    item->setIcon(kStateColumn, stateIcon);
    const bool grey = entry->isSpeculative() || entry->isGhostFile() || entry->status() == dztree::kRemoved;
    for (int column = 0; column < 4; ++column)
        item->setForeground(column,
                            grey ? palette().brush(QPalette::Disabled, QPalette::Text)
                                 : palette().brush(QPalette::Active, QPalette::Text));
    // A folder keeps its expand arrow while its contents are unknown, so that it can still be
    // opened. Only an up-to-date folder with no entries loses it.
    if (entry->isDirectory())
        item->setChildIndicatorPolicy(entry->status() == dztree::kUpToDate && entry->numberOfEntries() == 0
                                          ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                                          : QTreeWidgetItem::ShowIndicator);
    else
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Brings the rows under parent, or the top level when parent is null, in line with the folder's
// entries. Rows without an entry are removed first; then each entry's row is made, refreshed or
// moved to its place. Existing rows are reused where possible, so open subtrees stay open.
void MobileFinderView::fillChildren(QTreeWidgetItem* parent, const std::shared_ptr<DZDirectoryEntry>& folder)
{
    if (!folder || !folder->isDirectory())
        return;
    const QList<std::shared_ptr<DZDirectoryEntry>> entries = folder->entriesNoUpdate();
    QHash<QString, std::shared_ptr<DZDirectoryEntry>> wanted;
    for (const auto& entry : entries)
        wanted.insert(entry->fullExternalPath(), entry);
    const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
    // Counts down because deleting a row shifts the indexes of the rows after it.
    for (int index = count - 1; index >= 0; --index) {
        QTreeWidgetItem* child = parent ? parent->child(index) : tree_->topLevelItem(index);
        if (!wanted.contains(child->data(0, kPathRole).toString())) {
            forgetItem(child);
            delete child;
        }
    }
    int row = 0;
    for (const auto& entry : entries) {
        const QString path = entry->fullExternalPath();
        QTreeWidgetItem* item = itemForPath(path);
        // A row found under another parent is replaced by a new one here, and its subtree goes
        // with it. Top-level rows have a null parent, which matches the null passed for the root.
        if (item && item->parent() != parent) {
            forgetItem(item);
            delete item;
            item = nullptr;
        }
        if (!item) {
            item = makeItem(parent, entry);
            if (parent)
                parent->insertChild(row, item);
            else
                tree_->insertTopLevelItem(row, item);
        } else {
            fillItem(item, entry);
            const int at = parent ? parent->indexOfChild(item) : tree_->indexOfTopLevelItem(item);
            // With rows A, B, C and entries C, A, B, the row C is found at 2 and moved to 0; A and
            // B then already stand at 1 and 2 and are not touched.
            if (at != row) {
                // Taking a row out of the tree loses its expanded state, so it is read before the
                // move and set again after it.
                const bool expanded = item->isExpanded();
                if (parent) {
                    parent->takeChild(at);
                    parent->insertChild(row, item);
                } else {
                    tree_->takeTopLevelItem(at);
                    tree_->insertTopLevelItem(row, item);
                }
                item->setExpanded(expanded);
            }
        }
        // Only expanded rows are followed down, so the work is limited to what is open.
        if (item->isExpanded())
            fillChildren(item, entry);
        ++row;
    }
}

// Work waiting on the path is settled first, and the rows are refreshed after that. An entry that
// is still updating or has actions in progress leaves the waiting work in place for a later call.
void MobileFinderView::entryChanged(const std::shared_ptr<DZDirectoryEntry>& entry)
{
    DZDataManager* data = manager();
    if (!data || !tree_)
        return;
    const QString path = entry->fullExternalPath();
    // The outcome of a listing this view asked for.
    if (listingsAsked_.contains(path) && entry->isDirectory() && !entry->hasActionsInProgress()
        && entry->status() != dztree::kUpdating) {
        // The path leaves the set at once, so each request has its outcome reported one time.
        listingsAsked_.remove(path);
        // A waiting delete is taken out whatever the outcome, but it is carried out only after a
        // successful listing. A failed one drops it.
        const bool deleting = pendingDeletes_.remove(path);
        if (entry->status() != dztree::kUpToDate || entry->isGhostFile()) {
            failedListings_.insert(path);
            showMessage(couldNotListText(entry->name()));
        } else {
            failedListings_.remove(path);
            if (deleting)
                showInQueue(entry->deleteEntry());
        }
    }
    // Files dropped while the folder was being read.
    if (pendingCopies_.contains(path) && entry->isDirectory() && !entry->hasActionsInProgress()
        && entry->status() != dztree::kUpdating) {
        // take() empties the waiting list before addFiles runs, so a further change to this folder
        // does not find the same files again.
        const QStringList waiting = pendingCopies_.take(path);
        if (entry->status() == dztree::kUpToDate && !entry->isGhostFile())
            addFiles(waiting, path);
        else
            showMessage(tr("Not copied to the phone: the folder \"%1\" could not be read.").arg(entry->name()));
    }
    // A folder read anew may show that a special folder is not there.
    if (entry->isDirectory() && entry->status() == dztree::kUpToDate)
        updateSmartFolders();
    filling_ = true;
    const auto root = data->root();
    // The root has no row of its own; its entries are the top-level rows.
    if (entry == root) {
        fillChildren(nullptr, root);
    } else if (data->getEntry(path) != entry) {
        // Gone from the tree: its row goes and its folder is shown anew.
        if (QTreeWidgetItem* item = itemForPath(path)) {
            forgetItem(item);
            delete item;
        }
    } else if (QTreeWidgetItem* item = itemForPath(path)) {
        fillItem(item, entry);
        if (entry->isDirectory() && item->isExpanded())
            fillChildren(item, entry);
    } else if (auto parent = entry->parent()) {
        // New entries come in bursts (a listing): their folder is filled
        // once on the next pass of the loop.
        dirtyFolders_.insert(parent->fullExternalPath());
        if (!refillTimer_.isActive())
            refillTimer_.start(0);
    }
    filling_ = false;
    updateButtons();
}

// If a listing brings 100 new entries into one folder, entryChanged inserts the same path 100
// times, but the set holds it once and the folder is filled once.
void MobileFinderView::refillDirtyFolders()
{
    DZDataManager* data = manager();
    // The set is swapped for an empty one first, so folders marked during the filling are kept for
    // the next run and do not disturb this loop.
    const QSet<QString> folders = std::exchange(dirtyFolders_, {});
    if (!data || !tree_)
        return;
    filling_ = true;
    for (const QString& path : folders) {
        const auto folder = data->getEntry(path);
        if (!folder)
            continue;
        // Apart from the root, a folder is refilled only while its row exists and is expanded.
        if (folder == data->root())
            fillChildren(nullptr, folder);
        else if (QTreeWidgetItem* item = itemForPath(path); item && item->isExpanded())
            fillChildren(item, folder);
    }
    filling_ = false;
    updateButtons();
}

// Returns true once the folder is found in the tree, even when its listing cannot be started; that
// failure shows as a message and in the row's state. False means there is no data, no such entry,
// or the entry is not a folder.
bool MobileFinderView::openFolder(const QString& phonePath)
{
    DZDataManager* data = manager();
    if (!data || phonePath.isEmpty())
        return false;
    const auto entry = data->getEntry(phonePath);
    if (!entry || !entry->isDirectory())
        return false;
    // The entry's own path is used from here on, not the argument, because items_, listingsAsked_
    // and entryChanged all use that form as the key.
    const QString path = entry->fullExternalPath();
    filling_ = true;
    if (entry != data->root()) {
        // Every folder on the way is shown and open.
        QStringList chain;
        // For "/DCIM/100APPLE" the chain is "/DCIM", "/DCIM/100APPLE". The outermost folder comes
        // first, since each row exists only after the folder above it has been filled.
        for (auto up = entry; up && up != data->root(); up = up->parent())
            chain.prepend(up->fullExternalPath());
        QTreeWidgetItem* parentItem = nullptr;
        fillChildren(nullptr, data->root());
        for (const QString& step : std::as_const(chain)) {
            QTreeWidgetItem* item = itemForPath(step);
            if (!item)
                break;
            item->setExpanded(true);
            if (auto stepEntry = data->getEntry(step))
                fillChildren(item, stepEntry);
            parentItem = item;
        }
        // True only when the loop got as far as the folder itself. If it broke off at a missing
        // row, the current row is left alone.
        if (parentItem && parentItem->data(0, kPathRole).toString() == path) {
            tree_->setCurrentItem(parentItem);
            tree_->scrollToItem(parentItem);
        }
    }
    filling_ = false;
    if (!isHistory() && entry->status() != dztree::kUpToDate) {
        // Both sets are changed before update() is called, so an outcome reported during that call
        // would already be recognised by entryChanged.
        failedListings_.remove(path);
        listingsAsked_.insert(path);
        // An equal listing already queued or running takes this one in.
        const auto listing = entry->update();
        showInQueue(listing);
        // Nothing was started and nothing is running, so there is no outcome to wait for: the
        // request is withdrawn and counted as failed right away.
        if (!listing && !entry->hasActionsInProgress()) {
            listingsAsked_.remove(path);
            failedListings_.insert(path);
            showMessage(couldNotListText(entry->name()));
        }
        // The row's state depends on failedListings_ and the entry's status, which may both have
        // changed just now.
        if (QTreeWidgetItem* item = itemForPath(path))
            fillItem(item, entry);
    }
    updatePath();
    updateButtons();
    return true;
}

// Closes the current folder if it is open, else closes the parent and makes it current. From
// "/DCIM/a.jpg" the first call closes and chooses "/DCIM"; the next finds a closed top-level row
// and returns false.
bool MobileFinderView::goUp()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return false;
    QTreeWidgetItem* up = item->parent();
    if (item->data(0, kIsFolderRole).toBool() && item->isExpanded()) {
        item->setExpanded(false);
        return true;
    }
    if (!up)
        return false;
    up->setExpanded(false);
    tree_->setCurrentItem(up);
    return true;
}

// A folder's row gives its own path and a file's row the folder holding it: "/DCIM/a.jpg" gives
// "/DCIM". With no current row the answer is "/".
QString MobileFinderView::currentFolder() const
{
    QTreeWidgetItem* item = tree_ ? tree_->currentItem() : nullptr;
    if (!item)
        return QStringLiteral("/");
    const QString path = item->data(0, kPathRole).toString();
    return item->data(0, kIsFolderRole).toBool() ? path : mobileFinderParentPath(path);
}

std::vector<std::shared_ptr<DZDirectoryEntry>> MobileFinderView::selectedEntries() const
{
    std::vector<std::shared_ptr<DZDirectoryEntry>> made;
    if (!tree_)
        return made;
    // Rows whose path no longer yields an entry are left out, so the result holds no null pointers
    // and may be shorter than the selection.
    for (QTreeWidgetItem* item : tree_->selectedItems())
        if (auto entry = entryForItem(item))
            made.push_back(entry);
    return made;
}
