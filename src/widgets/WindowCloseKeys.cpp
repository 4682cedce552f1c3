/*
 * Puts two key shortcuts on a window that share one closing action.
 */
#include "WindowCloseKeys.h"

#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace windowclosekeys {

void install(QWidget* window, std::function<void()> close)
{
    if (!window)
        return;
    QPointer<QWidget> guarded(window);
    auto act = [guarded, close] {
        if (!guarded)
            return;
        if (close)
            close();
        else
            guarded->close();
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        // The window owns the shortcuts. Install them once per window: with a second pair the keys
        // become ambiguous and Qt no longer emits activated().
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, act);
    }
}

} // namespace windowclosekeys
