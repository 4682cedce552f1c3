#pragma once

class QScrollArea;
class QWidget;

namespace platform::gui {

// In a scrolled form the wheel scrolls the form: a pop-up menu or number
// field under the pointer takes the wheel only once the user has given it the
// focus (by clicking or tabbing into it), so scrolling past a field never
// changes its value. Applies to the fields inside content as they are now.
void letWheelScrollPastFields(QWidget* content, QScrollArea* area);

} // namespace platform::gui
