/*
 * Keeps one count of trash entries already seen, shared by the buttons of the process, and paints
 * what the store holds beyond it as a badge. A trash notification sets that baseline the first
 * time, resets it to zero when the trash is empty, and repaints; opening the trash moves it up to
 * the current count, which clears the badge. Organizer drags are accepted as moves and veil the
 * button while they hover, but the drop deletes nothing here. The button hears of changes only
 * after awakeFromNib, and the destructor ends that observation.
 */
#include "organizer/container/TrashImageButton.h"

#include "organizer/OrganizerHost.h"
#include "organizer/contacts/OrganizerContactsViewTransfer.h"
#include "organizer/trash/TrashManager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

int gSeenCount = -1;

// Badge widths by number of digits (1, 2, 3, more).
constexpr qreal kBadgeWidths[] = {26.0, 29.12, 31.98, 34.84};

// The format tells an organizer drag from others, and the possible actions tell whether its source
// allows a move. A source that offers only copies is turned away, because the delete is left to
// it.
bool isOrganizerDeleteDrag(const QDropEvent& event)
{
    return event.mimeData() && event.mimeData()->hasFormat(contactsviewtransfer::kOrganizerMime)
        && (event.possibleActions() & Qt::MoveAction);
}

} // namespace

TrashImageButton::TrashImageButton(QWidget* parent) : NSScaledImageButton(parent)
{
    setObjectName(QStringLiteral("trashButton"));
    setAccessibleName(QStringLiteral("Organizer trash"));
    setAcceptDrops(true);
    connect(this, &QAbstractButton::clicked, this, [this] { openOrganizerTrash(); });
}

TrashImageButton::~TrashImageButton()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TrashManager* TrashImageButton::store() const
{
    return store_ ? store_ : &TrashManager::sharedTrashManager();
}

void TrashImageButton::awakeFromNib()
{
    NSScaledImageButton::awakeFromNib();
    // A second call must not add a second observer, or each change would be handled twice.
    if (!observing_) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, kTrashChanged, nullptr, [this](const platform::Notification&) { notifyTrashListHasChanged(); });
        observing_ = true;
    }
    // The store's first word may have come before this button listened: a
    // store already read counts what it holds now as seen.
    if (gSeenCount == -1 && store()->hasLoaded())
        gSeenCount = trashCount();
}

int TrashImageButton::trashCount() const
{
    return store()->count();
}

void TrashImageButton::notifyTrashListHasChanged()
{
    const int count = trashCount();
    // The first notification only sets the baseline, so entries already in the trash raise no
    // badge. With 5 seen and 7 present the badge shows 2; once the trash was empty, one new entry
    // shows 1.
    if (gSeenCount == -1)
        gSeenCount = count;
    else if (count == 0)
        gSeenCount = 0;
    update();
}

void TrashImageButton::openOrganizerTrash()
{
    gSeenCount = trashCount();
    update();
    // Not from inside the click: the trash window opens on a later pass.
    QMetaObject::invokeMethod(
        this, [] { OrganizerHost::openTrashWindow(); }, Qt::QueuedConnection);
}

int TrashImageButton::seenCount()
{
    return gSeenCount;
}

void TrashImageButton::setSeenCount(int count)
{
    gSeenCount = count;
}

int TrashImageButton::unseenCount() const
{
    const int count = trashCount();
    // Without a baseline nothing counts as unseen, and a count below the baseline gives 0 instead
    // of a negative number.
    const int seen = gSeenCount < 0 ? count : gSeenCount;
    return count > seen ? count - seen : 0;
}

QString TrashImageButton::badgeText() const
{
    const int unseen = unseenCount();
    return unseen > 0 ? QString::number(unseen) : QString();
}

qreal TrashImageButton::badgeWidth(int number)
{
    // Negative numbers are measured as 0. Four or more digits share the last width: 12345 has 5
    // digits, clamped to 4, so index 3 gives 34.84.
    const int digits = int(QString::number(std::max(number, 0)).size());
    return kBadgeWidths[std::clamp(digits, 1, 4) - 1];
}

QRectF TrashImageButton::badgeRect() const
{
    const int unseen = unseenCount();
    if (unseen <= 0)
        return {};
    const qreal w = badgeWidth(unseen);
    // Placed from the lower right corner: one digit in a 60 by 60 button starts at x = 60 - 12 -
    // 26 = 22 and y = 60 - 6 - 18 = 36.
    return QRectF(width() - kBadgeRight - w, height() - kBadgeBottom - kBadgeHeight, w, kBadgeHeight);
}

void TrashImageButton::drawInfo(QPainter& painter, const QRectF& rect, int number)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0, 0.2196, 0.2196));
    painter.drawRoundedRect(rect, kBadgeRadius, kBadgeRadius);
    QFont font = painter.font();
    font.setPointSizeF(kBadgeFontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, QString::number(number));
    painter.restore();
}

void TrashImageButton::paintEvent(QPaintEvent* event)
{
    NSScaledImageButton::paintEvent(event);
    QPainter painter(this);
    if (inDropAction_) {
        QColor veil = QColor::fromRgbF(0.6, 0.6, 0.6);
        veil.setAlphaF(0.6);
        painter.fillRect(rect(), veil);
    }
    const int unseen = unseenCount();
    if (unseen > 0)
        drawInfo(painter, badgeRect(), unseen);
}

void TrashImageButton::setInDropAction(bool on)
{
    if (inDropAction_ == on)
        return;
    inDropAction_ = on;
    update();
}

void TrashImageButton::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isOrganizerDeleteDrag(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setInDropAction(true);
}

void TrashImageButton::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isOrganizerDeleteDrag(*event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TrashImageButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    setInDropAction(false);
    event->accept();
}

void TrashImageButton::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the veil has to be lifted here as well.
    setInDropAction(false);
    // The drag's own table deletes the items when the drop was a move.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
