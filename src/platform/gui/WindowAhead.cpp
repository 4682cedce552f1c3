/*
 * Runs the parts of a first show on a window that is still hidden. Polishing comes before the
 * layout, because style and fonts decide the sizes.
 */
#include "platform/gui/WindowAhead.h"

#include <QImage>
#include <QLayout>
#include <QWidget>

namespace platform::gui {

void makeReadyToShow(QWidget& window)
{
    window.ensurePolished();
    if (QLayout* layout = window.layout())
        layout->activate();
    (void)window.winId();
}

void paintAhead(QWidget& window)
{
    // An empty size would give a null image, which cannot be painted on.
    if (window.size().isEmpty())
        return;
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&picture);
}

} // namespace platform::gui
