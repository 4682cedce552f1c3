#pragma once

#include <QWidget>

#include <algorithm>

namespace smspanels {

// One step of a panel's fade: moves its window opacity by step (negative to
// fade out), kept within 0 and 1; true once the fade reached its end.
inline bool stepPanelOpacity(QWidget& panel, double step)
{
    const double alpha = std::clamp(panel.windowOpacity() + step, 0.0, 1.0);
    panel.setWindowOpacity(alpha);
    return step > 0 ? alpha >= 1.0 : alpha <= 0.0;
}

} // namespace smspanels
