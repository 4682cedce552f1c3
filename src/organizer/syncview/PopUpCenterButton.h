#pragma once

#include "widgets/PulsingCenterButton.h"

#include <QPointer>

class QMenu;

// A pulsing center button that stands for a choice from a menu: its value is
// the tag (the action's data) of a menu item, whose image and tool tip it
// shows. It pulses, and tracks the pointer, only while enabled.
class PopUpCenterButton : public PulsingCenterButton {
    Q_OBJECT

public:
    explicit PopUpCenterButton(QWidget* parent = nullptr);

    void setChoiceMenu(QMenu* menu) { menu_ = menu; }
    QMenu* choiceMenu() const { return menu_; }
    int intValue() const { return value_; }
    // With a menu: the image and tool tip (as title) of the item tagged
    // value; without one the plain value as title.
    void setIntValue(int value);
    void setEnabled(bool enabled);
    bool canPulse() const override;

private:
    QPointer<QMenu> menu_;
    int value_ = 0;
};
