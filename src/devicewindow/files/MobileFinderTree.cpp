#include "devicewindow/files/MobileFinderTree.h"

#include "devicewindow/MobileFinderView.h"
#include "devicewindow/files/FileDragAndDrop.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>

MobileFinderTree::MobileFinderTree(MobileFinderView* view) : QTreeWidget(view), view_(view)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QStringList MobileFinderTree::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), FileDragAndDrop::kPhonePathsType};
}

QMimeData* MobileFinderTree::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    Q_UNUSED(items);
    return view_ ? view_->mimeDataForSelection() : nullptr;
}

// Only ever a copy: the files a drag hands out are the phone's and its
// mirror's, which no drop target may move away, and the rows stay.
void MobileFinderTree::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    if (!view_ || selectedItems().isEmpty())
        return;
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(view_->mimeDataForSelection());
    if (QTreeWidgetItem* item = currentItem())
        drag->setPixmap(item->icon(0).pixmap(32, 32));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (drag)
        drag->deleteLater();
}

void MobileFinderTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this || !view_ || !view_->acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MobileFinderTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this || !view_ || !view_->acceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MobileFinderTree::dropEvent(QDropEvent* event)
{
    if (!view_ || event->source() == this) {
        event->ignore();
        return;
    }
    QString folder = view_->currentFolder();
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
        const QString path = item->data(0, MobileFinderView::kPathRole).toString();
        if (item->data(0, MobileFinderView::kIsFolderRole).toBool()) {
            folder = path;
        } else {
            const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
            folder = cut <= 0 ? QStringLiteral("/") : path.left(cut);
        }
    }
    view_->dropFiles(event->mimeData(), folder);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
