#pragma once

#include <functional>

class QWidget;

namespace windowclosekeys {

// Ctrl+W and Escape typed anywhere in the window close
// it: through `close` when given (a window that fades out or asks first),
// else through the window's own close(). A sheet open on the window is a
// window of its own and keeps both keys for itself.
void install(QWidget* window, std::function<void()> close = {});

} // namespace windowclosekeys
