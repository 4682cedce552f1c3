#pragma once

#include "PaintCounter.h"
#include "platform/Clock.h"

#include <QWidget>

namespace widget_tests {

using testing_support::PaintCounter;

// Shows a top-level widget and lets it settle (offscreen: exposed at once).
void showAndSettle(QWidget* window);
// Delivers what is posted (layout, paint, queued calls).
void settle();

// The (virtual) clock's time in seconds.
inline double now()
{
    return platform::Clock::instance().now();
}

} // namespace widget_tests
