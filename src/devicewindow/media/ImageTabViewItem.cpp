/*
 * Carries media files from the phone's tree to a grid and back. startListing subscribes to tree
 * changes and asks for the folders; each change leads to reloadFromTree, which rebuilds the file
 * list and starts a mirror copy where one is lacking. Jobs report through MediaJobNotify to
 * fileJobProgress and fileJobEnded, which update the file, its grid cell and its status row. Phone
 * files stay in known_ by path, uploads in uploads_, and shown_ holds the grid's order. The phone
 * is reached through center_, so after detachCenter listing, reloading and importing stop at their
 * first check.
 */
#include "devicewindow/media/ImageTabViewItem.h"

#include "devicewindow/files/FileDragAndDrop.h"
#include "devicewindow/media/ImageFile.h"
#include "devicewindow/media/MediaCenterMain.h"
#include "devicewindow/media/MediaInputFormat.h"
#include "devicewindow/media/MediaStatusView.h"
#include "devicewindow/media/PreviewMatrix.h"
#include "devicewindow/queue/ActionMediaCell.h"

#include "jobs/QVAction.h"
#include "jobs/QVActionNotify.h"
#include "phone/DZDataManager.h"
#include "phone/DZDirectory.h"
#include "phone/MFDevice.h"
#include "phone/PhoneFolders.h"
#include "platform/Localization.h"
#include "platform/gui/PlainText.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The requester of one media job: reports to its tab while both live.
class MediaJobNotify : public QVActionNotify {
public:
    MediaJobNotify(ImageTabViewItem* tab, const std::shared_ptr<ImageFile>& file) : tab_(tab), file_(file) {}
    bool startAction(QVAction&) override { return true; }
    bool processAction(QVAction&, float percent) override
    {
        if (auto file = file_.lock(); file && tab_)
            tab_->fileJobProgress(file, percent);
        return true;
    }
    void endAction(QVAction&, int err) override
    {
        if (auto file = file_.lock(); file && tab_)
            tab_->fileJobEnded(file, err);
    }

private:
    // A job can outlast the tab. QPointer turns null when the tab is destroyed, so a late report
    // is dropped instead of reaching freed memory.
    QPointer<ImageTabViewItem> tab_;
    std::weak_ptr<ImageFile> file_;
};

QVariantMap mediaUserInfo(const std::shared_ptr<ImageFile>& file)
{
    // The cast matters: a QVariant remembers the exact type stored, so whoever reads this key has
    // to ask for a shared_ptr to MediaCenterEntry, not to ImageFile.
    return {{ActionMediaCell::kMediaCenterEntryKey,
             QVariant::fromValue(std::static_pointer_cast<MediaCenterEntry>(file))}};
}
} // namespace

ImageTabViewItem::ImageTabViewItem(const QString& kind, MediaCenterMain* center, QWidget* parent)
    : QWidget(parent)
    , kind_(kind)
    , center_(center)
    , matrix_(new PreviewMatrix)
    , scroll_(new QScrollArea(this))
    , statusTable_(new MediaStatusTable(this))
    , folderNotice_(new QLabel(this))
{
    setObjectName(kind);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    folderNotice_->setObjectName(QStringLiteral("folderNotice"));
    folderNotice_->setTextFormat(Qt::PlainText);
    folderNotice_->setWordWrap(true);
    folderNotice_->setContentsMargins(8, 4, 8, 0);
    folderNotice_->hide();
    layout->addWidget(folderNotice_);
    // The grid was created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(matrix_);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the viewport's width does not depend on the grid's height. A
    // bar that came and went would resize the viewport and set off layoutMatrix again through
    // eventFilter.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setBackgroundRole(QPalette::Base);
    layout->addWidget(scroll_, 1);
    layout->addWidget(statusTable_);
    statusTable_->setMaximumHeight(MediaStatusView::kRowHeight * 3 + 4);
    statusTable_->setTarget([](MediaStatusTable* table) {
        // Finished rows go; running transfers stay.
        QList<int> rows;
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            rows.append(index.row());
        // Rows are removed from the bottom up, because each removal shifts the rows below it. With
        // rows 1 and 3 selected, removing 1 first would turn 3 into 2 and the wrong row would go.
        std::sort(rows.rbegin(), rows.rend());
        for (int row : rows)
            if (auto* view = qobject_cast<MediaStatusView*>(table->cellWidget(row, 0));
                view && view->imageFile() && !view->imageFile()->isRunning())
                table->removeRow(row);
    });
    matrix_->setBassisBrowserView(this);
    scroll_->viewport()->installEventFilter(this);
    reload_.setCallback([this] { reloadFromTree(); });
    confirm_ = [this](const QString& question) {
        // Deleting from the phone cannot be undone: Return answers No.
        return QMessageBox::question(this, platform::localizedString(kDeleteWarning),
                                     platform::gui::plainAutoText(question), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
            == QMessageBox::Yes;
    };
}

// The tree listener captures this, so it is removed before the members go. The grid is a child
// widget and is destroyed after this body, hence its pointer back to the tab is cleared first.
ImageTabViewItem::~ImageTabViewItem()
{
    detachCenter();
    matrix_->setBassisBrowserView(nullptr);
}

// center_ is cleared last because manager() finds the phone through it, and the listener could not
// be removed otherwise. A second call is harmless: listening_ is already false by then.
void ImageTabViewItem::detachCenter()
{
    if (listening_)
        if (DZDataManager* data = manager())
            data->stopListenForDirectoryEntryUpdateNotifications(this);
    listening_ = false;
    listed_.clear();
    reload_.stop();
    matrix_->stopPreview();
    center_ = nullptr;
}

// Null when the tab has no center, the center has no phone, or the phone's data manager is of
// another type. Callers have to test for it.
DZDataManager* ImageTabViewItem::manager() const
{
    MFDevice* device = getMFDevice();
    return device ? dynamic_cast<DZDataManager*>(device->dataManager()) : nullptr;
}

MFDevice* ImageTabViewItem::getMFDevice() const
{
    return center_ ? center_->getMFDevice() : nullptr;
}

bool ImageTabViewItem::isHistoryDevice() const
{
    MFDevice* device = getMFDevice();
    return device && device->isHistory();
}

FileDragAndDrop* ImageTabViewItem::getFileDragAndDrop() const
{
    return center_ ? center_->getFileDragAndDrop() : nullptr;
}

// The order counts: importMediaFiles uploads to the first folder unless a video has its own. Empty
// paths are dropped, and so are repeats, since a phone may name one folder for two purposes and
// its files would then appear twice in the grid.
QStringList ImageTabViewItem::mediaFolders() const
{
    MFDevice* device = getMFDevice();
    if (!device)
        return {};
    const PhoneFolders& folders = device->phoneFolders();
    QStringList paths;
    if (kind_ == kPhotoVideo)
        paths = {folders.getGraphicsFolderPath(false), folders.getVideosFolderPath(false),
                 folders.getCameraPhotosFolderPath(false), folders.getCameraVideosFolderPath(false)};
    else if (kind_ == kRingtone)
        paths = {folders.getRingtonesFolderPath(false)};
    else
        paths = QStringList{folders.getSoundFolderPath(false)} + folders.allMusicFolders();
    QStringList unique;
    for (const QString& path : paths)
        if (!path.isEmpty() && !unique.contains(path))
            unique.append(path);
    return unique;
}

QStringList ImageTabViewItem::suffixFilter() const
{
    const char* key = kind_ == kPhotoVideo ? mediaformat::kPictureVideo : mediaformat::kAudio;
    return FileDragAndDrop::filterList(mediaformat::getMediaInputFormat(QLatin1String(key)));
}

// Runs each time the tab comes to the front. The subscription is made once and before update(), so
// that changes caused by the listing are not missed. The closing reload shows what the tree
// already holds without waiting for the phone.
void ImageTabViewItem::startListing()
{
    DZDataManager* data = manager();
    if (!data)
        return;
    // An archive copies nothing to or from a phone: the rows of transfers
    // stay empty, and the grid has their room.
    statusTable_->setHidden(isHistoryDevice());
    if (!listening_) {
        listening_ = true;
        data->listenForDirectoryEntryUpdateNotifications(this, [this](const platform::Notification&) {
            // While a reload is pending, further notifications add none, so a burst of tree
            // changes ends in one rebuild.
            if (!reload_.isActive())
                reload_.start(0);
        });
    }
    for (const QString& path : mediaFolders())
        if (auto folder = data->getDirectory(path)) {
            folder->update();
            // Remembered so that updateFolderNotice can tell a folder that left the tree from one
            // that was never found there.
            if (!listed_.contains(path))
                listed_.append(path);
        }
    reloadFromTree();
}

QString ImageTabViewItem::folderNotice() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the whole tab is off screen, and the notice would seem empty.
    return folderNotice_->isHidden() ? QString() : folderNotice_->text();
}

// Builds one line for each folder with a problem: absent from the phone, or up to date in the tree
// but still a ghost entry. A folder whose listing is still under way gets no line. If the phone
// names no folder at all, a single line says so; without a phone the label stays hidden.
void ImageTabViewItem::updateFolderNotice(DZDataManager& data, const QStringList& folders)
{
    QStringList lines;
    for (const QString& path : folders) {
        const auto folder = data.getEntry(path);
        // A folder listed for this tab that left the tree was not on the phone.
        const bool gone = !folder && listed_.contains(path);
        if (gone || data.isKnownToBeMissing(path))
            lines << tr("The phone has no folder %1.").arg(path);
        else if (folder && folder->isDirectory() && folder->status() == dztree::kUpToDate && folder->isGhostFile())
            lines << tr("The folder %1 could not be read.").arg(path);
    }
    if (folders.isEmpty() && getMFDevice())
        lines << tr("This phone names no folder for these files.");
    folderNotice_->setText(lines.join(QLatin1Char('\n')));
    folderNotice_->setVisible(!lines.isEmpty());
}

// Rebuilds the list from the tree, leaving out directories, speculative and removed entries, and
// suffixes foreign to this tab. Safe to repeat, since the grid is refilled only on a difference
// and mirror() skips files that need nothing.
void ImageTabViewItem::reloadFromTree()
{
    DZDataManager* data = manager();
    if (!data)
        return;
    const QStringList filter = suffixFilter();
    const QStringList folders = mediaFolders();
    updateFolderNotice(*data, folders);
    std::vector<std::shared_ptr<ImageFile>> now;
    for (const QString& path : folders) {
        auto folder = data->getEntry(path);
        if (!folder || !folder->isDirectory())
            continue;
        for (const auto& entry : folder->entriesNoUpdate()) {
            if (!entry->isFile() || entry->isSpeculative() || entry->status() == dztree::kRemoved)
                continue;
            const QString suffix = QFileInfo(entry->name()).suffix().toLower();
            if (!filter.contains(suffix))
                continue;
            const QString phonePath = path + QLatin1Char('/') + entry->name();
            // A new path yields a null slot that is filled below; a known path yields the same
            // object as before, so its thumbnail, status and running job survive the reload. The
            // reference stays valid because nothing else is inserted into known_ while it is in
            // use.
            std::shared_ptr<ImageFile>& file = known_[phonePath];
            if (!file)
                file = std::make_shared<ImageFile>(phonePath, std::max<qint64>(0, entry->ftpFile()->fileSize()), ImageFile::isVideoName(entry->name()));
            // Set on each reload because the file holds its entry weakly and the tree may have
            // replaced it.
            file->setFileNode(entry);
            now.push_back(file);
        }
    }
    // This compares pointers. As known_ returns the same object for the same path, equal lists
    // mean the same files in the same order, and the grid is left untouched.
    if (now != shown_) {
        shown_ = now;
        matrix_->removeAll();
        for (const auto& file : shown_)
            matrix_->addMediaData(file);
        matrix_->areaCheck();
    }
    for (const auto& file : shown_)
        mirror(file);
}

// Starts the copy that a thumbnail needs. A running file is passed over, so repeated reloads do
// not start a second job, and so is a failed one, which would otherwise be tried again on each
// tree change.
void ImageTabViewItem::mirror(const std::shared_ptr<ImageFile>& file)
{
    auto node = file->fileNode();
    if (!node || file->isRunning() || file->getMediaCenterProgressStatus() == ImageFile::kFailed || isHistoryDevice())
        return;
    if (node->hasMirrorFile())
        return;
    auto job = node->copyToMirror();
    if (!job)
        return;
    // Set before the job is handed on, so that runningCounts and the next reload already see the
    // file as busy.
    file->setStatus(ImageFile::kCopying);
    file->setProzDone(0);
    job->addNotify(std::make_shared<MediaJobNotify>(this, file), mediaUserInfo(file));
    jobs_.push_back(job);
    if (center_)
        center_->addFeedBackToMaster(job);
    statusTable_->mediaStatusForImage(file);
    if (auto cell = matrix_->getMediaCell(indexOf(file)))
        cell->setProgress(0);
}

// The position equals the cell's index, because the grid is filled in the order of shown_. An
// upload is not in shown_ and gives -1, which is why callers test the cell they get.
int ImageTabViewItem::indexOf(const std::shared_ptr<ImageFile>& file) const
{
    const auto found = std::find(shown_.begin(), shown_.end(), file);
    return found == shown_.end() ? -1 : int(found - shown_.begin());
}

std::pair<int, int> ImageTabViewItem::runningCounts() const
{
    int conversions = 0;
    int transfers = 0;
    auto count = [&](const std::shared_ptr<ImageFile>& file) {
        if (file->getMediaCenterProgressStatus() == ImageFile::kConvertingStatus)
            ++conversions;
        else if (file->getMediaCenterProgressStatus() == ImageFile::kCopying)
            ++transfers;
    };
    // Counts known_ rather than shown_, so a file that has left the grid while its copy still runs
    // is included. Uploads are separate objects, so none is counted twice.
    for (const auto& file : known_)
        count(file);
    for (const auto& file : uploads_)
        count(file);
    return {conversions, transfers};
}

void ImageTabViewItem::fileJobProgress(const std::shared_ptr<ImageFile>& file, float percent)
{
    // The fraction is cut off and the range enforced: 99.7 becomes 99 and 104 becomes 100. A
    // report of 0.6 becomes 0, which leaves the grid cell as it is.
    file->setProzDone(std::clamp(int(percent), 0, 100));
    if (auto cell = matrix_->getMediaCell(indexOf(file)); cell && file->prozDone() > 0)
        cell->setProgress(file->prozDone());
    if (auto* row = statusTable_->mediaStatusForImage(file))
        row->updateInfo();
}

void ImageTabViewItem::fileJobEnded(const std::shared_ptr<ImageFile>& file, int err)
{
    // The report names a file, not its job, so this sweeps out whichever jobs have ended.
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->hasEnded(); }),
                jobs_.end());
    file->setStatus(err == 0 ? ImageFile::kDone : ImageFile::kFailed);
    if (err == 0)
        file->setConvertedFileSize(file->fileSize());
    if (auto* row = statusTable_->mediaStatusForImage(file))
        row->updateInfo();
    // Outside the 0 to 100 range on purpose: -1 after success, -2 after failure.
    if (auto cell = matrix_->getMediaCell(indexOf(file)))
        cell->setProgress(err == 0 ? -1 : -2);
    if (file->isUpload()) {
        // The folder is read again and shows the new file.
        if (DZDataManager* data = manager())
            if (auto folder = data->getDirectory(QFileInfo(file->phonePath()).path()))
                folder->update();
    }
    if (center_)
        center_->mediaProgressChanged();
}

// Creates one upload job for each accepted file. Nothing happens without a phone, on an archive,
// without an upload function or without a target folder.
void ImageTabViewItem::importMediaFiles(const QStringList& files)
{
    DZDataManager* data = manager();
    if (!data || isHistoryDevice() || !data->fileJobs().copyToMobile)
        return;
    const QStringList folders = mediaFolders();
    if (folders.isEmpty())
        return;
    MFDevice* device = getMFDevice();
    // The device cannot be null here, since manager() already went through it.
    const QString videos = kind_ == kPhotoVideo ? device->phoneFolders().getVideosFolderPath(false) : QString();
    for (const QString& path : FileDragAndDrop(nullptr).filterFiles(files, suffixFilter())) {
        const QFileInfo info(path);
        const bool video = ImageFile::isVideoName(path);
        // On the photo and video tab a video goes to the videos folder if the phone names one;
        // everything else goes to the first folder listed.
        const QString folder = video && !videos.isEmpty() ? videos : folders.first();
        auto file = std::make_shared<ImageFile>(folder + QLatin1Char('/') + info.fileName(), info.size(), video);
        file->setPreviewPath(info.absoluteFilePath());
        file->setUpload(true);
        file->setStatus(ImageFile::kCopying);
        auto notify = std::make_shared<MediaJobNotify>(this, file);
        auto job = data->fileJobs().copyToMobile(info.absoluteFilePath(), folder, info.size(), false, notify);
        // Without a job the file still gets a status row marked failed, but it does not enter
        // uploads_.
        if (!job) {
            file->setStatus(ImageFile::kFailed);
            statusTable_->mediaStatusForImage(file);
            continue;
        }
        // User info and both lists are filled before postAction, so whatever the job reports from
        // then on finds them complete.
        job->setUserInfo(mediaUserInfo(file));
        uploads_.push_back(file);
        jobs_.push_back(job);
        data->postAction(job);
        if (center_)
            center_->addFeedBackToMaster(job);
        statusTable_->mediaStatusForImage(file);
    }
    if (center_)
        center_->mediaProgressChanged();
}

void ImageTabViewItem::removeSelectedItemsInMatrix()
{
    if (isHistoryDevice())
        return;
    // Holds the entries strongly while the question is open. The dialog runs the event loop, so
    // the tree may change meanwhile, and the files themselves have only weak pointers.
    std::vector<std::shared_ptr<DZDirectoryEntry>> nodes;
    QStringList names;
    for (const auto& file : matrix_->selectedFiles())
        if (auto node = file->fileNode()) {
            nodes.push_back(node);
            names.append(file->fileName());
        }
    if (nodes.empty())
        return;
    const QString question =
        nodes.size() == 1 ? platform::localizedString(QStringLiteral("DeleteMediaQuestion")).arg(names.first())
                          : platform::localizedString(QStringLiteral("DeleteMediaQuestionMany")).arg(nodes.size());
    // Without a confirm function nothing is deleted.
    if (!confirm_ || !confirm_(question))
        return;
    handlePrehearOrPreview(false);
    for (const auto& node : nodes)
        if (auto job = node->deleteEntry())
            if (center_)
                center_->addFeedBackToMaster(job);
    // Cells are not removed here; they go in reloadFromTree once the tree drops the entries.
    matrix_->deselectAllCells();
}

// Starting just sets the flag. Ending also stops the grid's preview, which the center relies on
// when tabs change.
void ImageTabViewItem::handlePrehearOrPreview(bool running)
{
    inPreview_ = running;
    if (!running)
        matrix_->stopPreview();
}

void ImageTabViewItem::openMediaFile(const std::shared_ptr<ImageFile>& file)
{
    // An empty preview path is no file, so an item without a local copy opens nothing.
    if (file && QFileInfo(file->previewPath()).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(file->previewPath()));
}

void ImageTabViewItem::layoutMatrix()
{
    // Uses the viewport's width, which excludes the scroll bar, and sets it before areaCheck works
    // with it.
    matrix_->setFrameWidth(scroll_->viewport()->width());
    matrix_->areaCheck();
}

bool ImageTabViewItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        layoutMatrix();
    return QWidget::eventFilter(watched, event);
}
