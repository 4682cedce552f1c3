/*
 * Shows media transfers as table rows, each a widget that reads the state of one file whenever its
 * updateInfo is called. The table finds or makes the row of a file and passes updateAll on to its
 * rows. A row remembers the last status it showed: while that stays the same only the name, the
 * thumbnail and the bar's value are brought up to date, and a new status also renews the labels
 * and the bar's mode. The preview cell serves as holder of file and picture; paintEvent draws the
 * picture itself.
 */
#include "devicewindow/media/MediaStatusView.h"

#include "devicewindow/media/ImageFile.h"
#include "devicewindow/media/MediaPreviewCell.h"

#include "foundation/FormattingUtil.h"
#include "platform/Localization.h"
#include "widgets/ElidedLabel.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

MediaStatusView::MediaStatusView(QWidget* parent)
    : QWidget(parent), progress_(new QProgressBar(this)), statusName_(new QLabel(this)), fileName_(new ElidedLabel(this)),
      sourceSize_(new QLabel(this)), convertSize_(new QLabel(this))
{
    setFixedHeight(kRowHeight);
    auto* layout = new QGridLayout(this);
    // The left 48 pixels stay free for the thumbnail, which is painted on the row itself and is no
    // part of the layout.
    layout->setContentsMargins(kRowHeight + 4, 2, 6, 2);
    layout->setVerticalSpacing(1);
    // Which file, what happens to it, its sizes before and after.
    fileName_->setTextFormat(Qt::PlainText);
    layout->addWidget(fileName_, 0, 0);
    layout->addWidget(statusName_, 0, 1);
    layout->addWidget(sourceSize_, 0, 2, Qt::AlignRight);
    layout->addWidget(convertSize_, 0, 3, Qt::AlignRight);
    layout->setColumnStretch(0, 1);
    layout->addWidget(progress_, 1, 0, 1, 4);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(10);
    progress_->setAccessibleName(QStringLiteral("Transfer progress"));
}

MediaStatusView::~MediaStatusView() = default;

MediaStatusView* MediaStatusView::loadMediaStatusView(QWidget* parent)
{
    return new MediaStatusView(parent);
}

void MediaStatusView::setImageFile(const std::shared_ptr<ImageFile>& file)
{
    if (!cell_ || cell_->mediaFile() != file) {
        cell_ = std::make_shared<MediaPreviewCell>();
        cell_->setTitle(QString());
        // With an empty callback the cell cannot ask for a load; the row relies on pictures made
        // elsewhere.
        cell_->setControlView(this, {});
        cell_->setPreview(file);
        // setPreview has put the file's name into the cell's title; the row shows the name in its
        // own label.
        cell_->setTitle(QString());
    }
    updateInfo();
}

std::shared_ptr<ImageFile> MediaStatusView::imageFile() const
{
    return cell_ ? cell_->mediaFile() : nullptr;
}

QString MediaStatusView::statusText() const
{
    return statusName_->text();
}

QString MediaStatusView::nameText() const
{
    return fileName_->text();
}

QString MediaStatusView::sourceSizeText() const
{
    return sourceSize_->text();
}

QString MediaStatusView::convertedSizeText() const
{
    return convertSize_->text();
}

void MediaStatusView::updateInfo()
{
    const std::shared_ptr<ImageFile> file = imageFile();
    if (!file)
        return;
    // Stands before the early return below, so a changed name shows even while the status stays.
    if (const QString name = file->fileName(); fileName_->text() != name)
        fileName_->setText(name);
    const int status = file->getMediaCenterProgressStatus();
    const bool working = file->isInPreviewCreate() || file->isInExport();
    // Asked for at every call, because a thumbnail can reach the file's cache without a change of
    // status.
    update();
    if (status == oldStatus_) {
        if (working && file->prozDone() != progress_->value())
            progress_->setValue(file->prozDone());
        return;
    }
    statusName_->setText(platform::localizedString(kStatusKey.arg(status)));
    // 0 means not read yet, so a size that comes back as 0 is asked for again at the next change
    // of status. The converted size below follows the same rule.
    if (origSize_ == 0) {
        origSize_ = file->fileSize();
        sourceSize_->setText(FormattingUtil::displayableDataAmount(origSize_));
    }
    if (status > ImageFile::kConvertingStatus && convSize_ == 0) {
        convSize_ = file->getConvertedFileSize();
        convertSize_->setText(FormattingUtil::displayableDataAmount(convSize_));
    }
    if (working) {
        // The other branch may have left the range at 0 to 0, in which the bar shows no
        // percentage.
        progress_->setRange(0, 100);
        progress_->setValue(file->prozDone());
    } else {
        progress_->setRange(0, 0);   // turning
        progress_->setValue(0);
    }
    oldStatus_ = status;
}

void MediaStatusView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!cell_)
        return;
    // The file's thumbnail once the grid has made it.
    QImage picture = cell_->image();
    // The cell takes a cached image only when its file is set; one made later is found through the
    // file.
    if (picture.isNull() && cell_->mediaFile() && cell_->mediaFile()->getCachedImage())
        picture = *cell_->mediaFile()->getCachedImage();
    if (picture.isNull())
        return;
    QPainter painter(this);
    const QRectF frame(2, 2, kRowHeight - 4, kRowHeight - 4);
    // The 8 added to the height make up for the band a high cell keeps free. The picture's box is
    // then 40 high and about 45.3 wide, so a 4:3 picture is drawn about 45.3 by 34.
    painter.drawImage(MediaPreviewCell::imageFrameForCellFrame(frame.adjusted(0, 0, 0, 8), picture.size(), true),
                      picture);
}

void MediaStatusCell::updateInfo()
{
    if (auto* status = qobject_cast<MediaStatusView*>(view()))
        status->updateInfo();
}

MediaStatusTable::MediaStatusTable(QWidget* parent) : QTableWidget(0, 1, parent)
{
    setAccessibleName(QStringLiteral("Media transfers"));
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(MediaStatusView::kRowHeight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

MediaStatusView* MediaStatusTable::mediaStatusForImage(const std::shared_ptr<ImageFile>& file)
{
    if (!file)
        return nullptr;
    // Rows are matched by the ImageFile object, not by name: two objects for one file on disk get
    // two rows.
    for (int row = 0; row < rowCount(); ++row)
        if (auto* view = qobject_cast<MediaStatusView*>(cellWidget(row, 0)); view && view->imageFile() == file)
            return view;
    MediaStatusView* view = MediaStatusView::loadMediaStatusView(viewport());
    view->move(-123, -123);
    view->setImageFile(file);
    const int row = rowCount();
    insertRow(row);
    // selectedItems lists only cells that have an item; without this one, keyPressEvent would take
    // a selected row for no selection.
    setItem(row, 0, new QTableWidgetItem);
    // The table owns the row from here on and moves it from its place out of sight into the cell.
    setCellWidget(row, 0, view);
    return view;
}

void MediaStatusTable::updateAll()
{
    for (int row = 0; row < rowCount(); ++row)
        if (auto* view = qobject_cast<MediaStatusView*>(cellWidget(row, 0)))
            view->updateInfo();
}

void MediaStatusTable::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !selectedItems().isEmpty()) {
        // Without a target the key is still used up; without a selection it goes to the base
        // class.
        if (target_)
            target_(this);
        return;
    }
    QTableWidget::keyPressEvent(event);
}
