#include "platform/gui/SheetFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::gui {

namespace {

// Room left around a sheet inside its window.
constexpr int kSheetMargin = 20;

bool isSheet(const QWidget* widget)
{
    return widget && widget->isWindow() && widget->windowModality() == Qt::WindowModal && widget->parentWidget();
}

bool isResizable(const QWidget* window)
{
    return window->minimumWidth() != window->maximumWidth() || window->minimumHeight() != window->maximumHeight();
}

} // namespace

SheetFit::SheetFit(QObject* parent)
    : QObject(parent)
{
}

void SheetFit::fitWindowToSheet(QWidget* sheet)
{
    if (!isSheet(sheet))
        return;
    QWidget* window = sheet->parentWidget()->window();
    if (!window || !window->isVisible() || !isResizable(window))
        return;
    const QSize needed = sheet->frameGeometry().size() + QSize(2 * kSheetMargin, 2 * kSheetMargin);
    QSize wanted = window->size().expandedTo(needed).boundedTo(window->maximumSize());
    if (const QScreen* screen = window->screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    if (wanted == window->size())
        return;
    window->resize(wanted);
    const QPoint centre = window->geometry().center();
    sheet->move(centre.x() - sheet->width() / 2, std::max(window->geometry().top(), centre.y() - sheet->height() / 2));
}

bool SheetFit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType())
        fitWindowToSheet(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void installSheetFit()
{
    static SheetFit* fit = nullptr;
    if (fit || !qApp)
        return;
    fit = new SheetFit(qApp);
    qApp->installEventFilter(fit);
}

} // namespace platform::gui
