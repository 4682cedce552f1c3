#pragma once

#include "platform/NotificationCenter.h"
#include "widgets/NSScaledImageButton.h"

#include <QRectF>
#include <QSizeF>

class TrashManager;

// The organizer's trash button: a badge counts the items that reached the
// organizer trash since the user last looked into it (one count for all
// phone windows), a click opens the trash window, and organizer items
// dragged onto it are taken as a delete (their table removes them).
class TrashImageButton : public NSScaledImageButton {
    Q_OBJECT

public:
    static inline const QString kTrashChanged = QStringLiteral("QV-TrashListHasChanged-Notification");
    static constexpr qreal kBadgeHeight = 18;
    static constexpr qreal kBadgeRadius = 9;
    static constexpr qreal kBadgeBottom = 6;
    static constexpr qreal kBadgeRight = 12;
    static constexpr qreal kBadgeFontSize = 10;

    explicit TrashImageButton(QWidget* parent = nullptr);
    ~TrashImageButton() override;

    // The store whose entries are counted; the shared trash unless set.
    void setStore(TrashManager* store) { store_ = store; }
    TrashManager* store() const;

    // Observes the trash; while nobody has looked yet, makes the store exist
    // (which starts its loading).
    void awakeFromNib() override;
    void notifyTrashListHasChanged();
    // The count is seen; the trash window opens on a later pass of the loop.
    void openOrganizerTrash();

    // The entries already seen, shared by all buttons; -1 until the first look.
    static int seenCount();
    static void setSeenCount(int count);
    // The entries above the seen count (0 when none).
    int unseenCount() const;
    bool inDropAction() const { return inDropAction_; }
    // The badge's text and where it is drawn; empty without unseen entries.
    QString badgeText() const;
    QRectF badgeRect() const;
    // 26, 29.12, 31.98 and 34.84 points for 1, 2, 3 and more digits.
    static qreal badgeWidth(int number);
    // Draws the badge of number into rect.
    static void drawInfo(QPainter& painter, const QRectF& rect, int number);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int trashCount() const;
    void setInDropAction(bool on);

    TrashManager* store_ = nullptr;
    bool inDropAction_ = false;
    bool observing_ = false;
};
