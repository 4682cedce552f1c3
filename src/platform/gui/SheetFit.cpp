/*
 * Keeps sheets inside their window and the screen, and modal dialogs in front of the window they
 * block. A filter on the application sees the events of its widgets: a show fits the sheet and may
 * grow the window, a hide gives the size back, and a change of stacking or activation raises the
 * dialogs. What has to be remembered between events sits in dynamic properties on the windows
 * themselves, so the functions are static and the filter object holds no state.
 */
#include "platform/gui/SheetFit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::gui {

namespace {

// Room left around a sheet inside its window.
constexpr int kSheetMargin = 20;

// Visibility is left out on purpose, since the test also has to hold while a sheet is being
// hidden.
bool isSheet(const QWidget* widget)
{
    return widget && widget->isWindow() && widget->windowModality() == Qt::WindowModal && widget->parentWidget();
}

// The parent may be a widget deep inside the window, so it is the parent's window that is
// compared.
bool isModalOf(const QWidget* widget, const QWidget* window)
{
    return widget && widget != window && widget->isWindow() && widget->isVisible()
        && widget->windowModality() != Qt::NonModal && widget->parentWidget()
        && widget->parentWidget()->window() == window;
}

// The window's size before a sheet grew it, and the size it grew to.
constexpr const char* kSizeBeforeSheet = "platform_sizeBeforeSheet";
// Compared with the current size when the sheet goes, to tell whether the window was resized in
// between.
constexpr const char* kSizeForSheet = "platform_sizeForSheet";
// A raise of the dialog is on its way.
constexpr const char* kRaisePending = "platform_raisePending";

bool isResizable(const QWidget* window)
{
    // One free direction is enough; resize() keeps the fixed one as it is.
    return window->minimumWidth() != window->maximumWidth() || window->minimumHeight() != window->maximumHeight();
}

} // namespace

SheetFit::SheetFit(QObject* parent)
    : QObject(parent)
{
}

bool SheetFit::growWindowForSheet(QWidget* window, const QSize& sheetFrame)
{
    if (!window || !window->isVisible() || !isResizable(window))
        return false;
    // The margin counts on both sides: a sheet of 600 by 500 needs 640 by 540, so a window of 560
    // by 700 becomes 640 by 700.
    const QSize needed = sheetFrame + QSize(2 * kSheetMargin, 2 * kSheetMargin);
    QSize wanted = window->size().expandedTo(needed).boundedTo(window->maximumSize());
    if (const QScreen* screen = window->screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    if (wanted == window->size())
        return false;
    // Only the first growth records the size. A second sheet that grows the window further must
    // not overwrite it, or the window would return to a size made for the first sheet.
    if (!window->property(kSizeBeforeSheet).isValid())
        window->setProperty(kSizeBeforeSheet, window->size());
    window->resize(wanted);
    // Read back from the window, because resize() may settle on another size than the one asked
    // for.
    window->setProperty(kSizeForSheet, window->size());
    return true;
}

// Leaves the same two size marks as a growth at the showing. When the sheet then shows, the window
// is normally large enough already, and the hide finds the marks and restores it.
void SheetFit::growWindowAhead(QWidget* sheet)
{
    if (!sheet || !sheet->parentWidget() || sheet->isVisible())
        return;
    // The size the sheet will show at: its own, or the one its showing
    // gives a dialog nobody has sized.
    const QSize size = sheet->testAttribute(Qt::WA_Resized) ? sheet->size() : sheet->sizeHint();
    if (size.isValid())
        growWindowForSheet(sheet->parentWidget()->window(), size);
}

void SheetFit::fitSheetToScreen(QWidget* sheet)
{
    const QScreen* screen = sheet->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // What the window manager's frame adds around the content; the room has to hold both.
    const QSize frame = sheet->frameGeometry().size() - sheet->size();
    // The minimum size wins over the screen, so a sheet that cannot shrink far enough stays larger
    // than the room.
    const QSize most = (room.size() - frame).expandedTo(sheet->minimumSize());
    if (sheet->width() > most.width() || sheet->height() > most.height())
        sheet->resize(sheet->size().boundedTo(most));
    // The whole sheet on the screen, its buttons too.
    QRect placed = sheet->frameGeometry();
    // Bottom before top and right before left, so that a sheet too large for the room keeps its
    // top left corner in view. In a room ending at 1079, a frame 300 high placed at 900 moves up
    // to 780.
    placed.moveBottom(std::min(placed.bottom(), room.bottom()));
    placed.moveTop(std::max(placed.top(), room.top()));
    placed.moveRight(std::min(placed.right(), room.right()));
    placed.moveLeft(std::max(placed.left(), room.left()));
    if (placed.topLeft() != sheet->frameGeometry().topLeft())
        sheet->move(placed.topLeft());
}

void SheetFit::fitWindowToSheet(QWidget* sheet)
{
    if (!isSheet(sheet))
        return;
    fitSheetToScreen(sheet);
    QWidget* window = sheet->parentWidget()->window();
    // A window that did not grow leaves the sheet where it was placed.
    if (!growWindowForSheet(window, sheet->frameGeometry().size()))
        return;
    const QPoint centre = window->geometry().center();
    // Never above the window's content, even if the sheet is the taller of the two.
    sheet->move(centre.x() - sheet->width() / 2, std::max(window->geometry().top(), centre.y() - sheet->height() / 2));
    // Centring over the window can push the sheet past the screen's edge again.
    fitSheetToScreen(sheet);
}

void SheetFit::restoreWindowAfterSheet(QWidget* sheet)
{
    if (!isSheet(sheet))
        return;
    QWidget* window = sheet->parentWidget()->window();
    if (!window)
        return;
    const QVariant before = window->property(kSizeBeforeSheet);
    const QVariant grown = window->property(kSizeForSheet);
    // No mark means that no sheet grew this window.
    if (!before.isValid())
        return;
    // Another sheet still up keeps the room.
    for (QObject* child : window->children()) {
        auto* other = qobject_cast<QWidget*>(child);
        if (other && other != sheet && isSheet(other) && other->isVisible())
            return;
    }
    // An invalid variant removes a dynamic property. Both marks go even if the size is not
    // restored, so the next sheet starts from the window's size at that time.
    window->setProperty(kSizeBeforeSheet, QVariant());
    window->setProperty(kSizeForSheet, QVariant());
    // A size other than the one the sheet brought about was set by someone else and stays.
    if (window->size() == grown.toSize())
        window->resize(before.toSize());
}

void SheetFit::raiseModalsOf(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    // An application-modal dialog blocks every window: a window that is no
    // dialog itself raises it too, wherever it belongs.
    const bool plainWindow = window->windowModality() == Qt::NonModal;
    const auto blocks = [window, plainWindow](const QWidget* widget) {
        return isModalOf(widget, window)
            || (plainWindow && widget != window && widget->isWindow() && widget->isVisible()
                && widget->windowModality() == Qt::ApplicationModal);
    };
    // After the window's own raise has run its course.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Several stacking changes in one turn lead to a single raise per dialog.
        if (!blocks(widget) || widget->property(kRaisePending).toBool())
            continue;
        widget->setProperty(kRaisePending, true);
        // The dialog is the context object, so a call still queued when it is destroyed is
        // dropped.
        QMetaObject::invokeMethod(
            widget,
            [dialog = QPointer<QWidget>(widget)] {
                if (!dialog)
                    return;
                // Cleared even if the dialog was hidden meanwhile, as otherwise the mark would
                // block all its later raises.
                dialog->setProperty(kRaisePending, QVariant());
                if (dialog->isVisible())
                    dialog->raise();
            },
            Qt::QueuedConnection);
    }
}

// Only watches: the base class answers false, so the widgets still receive their events.
bool SheetFit::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sees objects that are no widgets, and the cast below is valid only after
    // this test.
    if (!watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
        fitWindowToSheet(widget);
        break;
    case QEvent::Hide:
        restoreWindowAfterSheet(widget);
        break;
    case QEvent::ZOrderChange:
        // Raising a dialog raises its own modal dialogs in turn: the chain
        // ends at the one in front.
        if (widget->isWindow() && widget->isVisible())
            raiseModalsOf(widget);
        break;
    case QEvent::WindowActivate:
        // The keys belong to the dialog the window waits on.
        if (widget->isWindow()) {
            for (QWidget* other : QApplication::topLevelWidgets()) {
                if (isModalOf(other, widget)) {
                    QPointer<QWidget> dialog(other);
                    QMetaObject::invokeMethod(
                        other,
                        [dialog] {
                            if (dialog && dialog->isVisible()) {
                                dialog->raise();
                                dialog->activateWindow();
                            }
                        },
                        Qt::QueuedConnection);
                    // One dialog gets the activation. If a modal dialog of its own blocks it, its
                    // own activation event passes the activation on in the same way.
                    break;
                }
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void installSheetFit()
{
    // The filter belongs to the application object. A call made before that exists does nothing,
    // and a later one can still install it.
    static SheetFit* fit = nullptr;
    if (fit || !qApp)
        return;
    fit = new SheetFit(qApp);
    qApp->installEventFilter(fit);
}

} // namespace platform::gui
