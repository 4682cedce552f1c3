#pragma once

#include <QPointer>
#include <QTreeWidget>

class MobileFinderView;

// The file browser's tree: hands its drags and drops to the view. A drag
// out is only ever a copy, and nothing is dropped onto the tree from itself.
class MobileFinderTree : public QTreeWidget {
public:
    explicit MobileFinderTree(MobileFinderView* view);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<MobileFinderView> view_;
};
