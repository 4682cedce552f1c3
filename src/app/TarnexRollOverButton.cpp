/*
 * Swaps a push button's icon between two loaded pictures as mouse and state events arrive. Each
 * handler settles the roll-over state through showPicture() and then hands the event to
 * QPushButton, which keeps its normal click behaviour.
 */
#include "app/TarnexRollOverButton.h"

#include "app/TarnexImages.h"

#include <QEnterEvent>

TarnexRollOverButton::TarnexRollOverButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Light text: these buttons stand on the main window's dark ground.
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #e6e6e6; }"
                                 "QPushButton:disabled { color: #7a7a7a; }"
                                 "QPushButton:focus { border: 1px solid #7fa7e0; border-radius: 4px; }"));
}

void TarnexRollOverButton::setImageNamed(const QString& normal, const QString& alternate)
{
    if (!normal.isEmpty()) {
        normalName_ = normal;
        leave_ = tarnex::image(normal);
    }
    if (!alternate.isEmpty()) {
        alternateName_ = alternate;
        enter_ = tarnex::image(alternate);
    }
    // Shown again with the state unchanged, so a picture replaced under the mouse appears at once.
    showPicture(mouseEntered_);
}

void TarnexRollOverButton::showPicture(bool entered)
{
    mouseEntered_ = entered;
    const QImage& picture = shownImage();
    setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    // Device-independent size: a 64 pixel picture with ratio 2 takes 32. A null picture leaves the
    // last size.
    if (!picture.isNull())
        setIconSize(picture.deviceIndependentSize().toSize());
}

void TarnexRollOverButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled() && isVisible())
        showPicture(true);
    QPushButton::enterEvent(event);
}

void TarnexRollOverButton::leaveEvent(QEvent* event)
{
    showPicture(false);
    QPushButton::leaveEvent(event);
}

void TarnexRollOverButton::mousePressEvent(QMouseEvent* event)
{
    // The normal picture then stays until the mouse enters again, as a release brings nothing
    // back.
    showPicture(false);
    QPushButton::mousePressEvent(event);
}

void TarnexRollOverButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        showPicture(false);
    QPushButton::changeEvent(event);
}

void TarnexRollOverButton::hideEvent(QHideEvent* event)
{
    showPicture(false);
    QPushButton::hideEvent(event);
}
