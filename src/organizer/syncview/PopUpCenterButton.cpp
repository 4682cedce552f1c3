/*
 * Keeps the button's face in step with one tagged item of its menu, and ties pulsing and pointer
 * tracking to the enabled state.
 */
#include "organizer/syncview/PopUpCenterButton.h"

#include <QAction>
#include <QMenu>

PopUpCenterButton::PopUpCenterButton(QWidget* parent) : PulsingCenterButton(parent)
{
}

void PopUpCenterButton::setIntValue(int value)
{
    value_ = value;
    if (!menu_) {
        setText(QString::number(value));
        return;
    }
    for (QAction* item : menu_->actions()) {
        // An item without data would convert to 0 and match value 0, so it is skipped; no match
        // leaves the old face.
        if (item->data().isValid() && item->data().toInt() == value) {
            setIcon(item->icon());
            setText(item->toolTip());
            setToolTip(item->toolTip());
            return;
        }
    }
}

void PopUpCenterButton::setEnabled(bool enabled)
{
    setAllowTracking(enabled);
    PulsingCenterButton::setEnabled(enabled);
    updateGeometry();
    if (enabled)
        setVisible(true);
}

bool PopUpCenterButton::canPulse() const
{
    return PulsingCenterButton::canPulse() && isEnabled();
}
