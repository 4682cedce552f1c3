#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace platform::gui {

// Sheets are window-modal dialogs shown over their window. A sheet taller or
// wider than a window the user may resize would hang over the window's edges
// (or off the screen): the window grows to hold it, within the screen, and the
// sheet is centred over it again; when the sheet goes the window takes its
// size back (unless the user sized it meanwhile). A window of fixed size is
// left as it is.
//
// A modal dialog stays in front of the window it belongs to: a window that
// raises itself (a phone window brought forward by a connect) raises its
// modal dialogs after it, so the pane the window waits on is never hidden
// behind it (without a window manager that keeps them stacked, or where the
// window manager does not).
class SheetFit : public QObject {
public:
    explicit SheetFit(QObject* parent = nullptr);

    // The window grows, where it may, to hold the sheet with a margin; the
    // sheet fits the screen's free area (as small as its layout allows).
    static void fitWindowToSheet(QWidget* sheet);
    // A sheet taller or wider than the screen's free area shrinks to it, and
    // one hanging over its edges moves onto it.
    static void fitSheetToScreen(QWidget* sheet);
    // Grows the sheet's window now for a sheet that shows on a later turn of
    // the event loop, so that the window's new size and the sheet do not
    // both land on one turn; the sheet's showing then finds the room made
    // and gives it back when it goes, as for a window it grew itself.
    static void growWindowAhead(QWidget* sheet);
    // A grown window takes back the size it had before the sheet.
    static void restoreWindowAfterSheet(QWidget* sheet);
    // Raises the window's visible modal dialogs over it (and, when the window
    // is activated, hands the activation on to the dialog).
    static void raiseModalsOf(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Grows the window to hold a sheet of that frame; answers whether it grew.
    static bool growWindowForSheet(QWidget* window, const QSize& sheetFrame);
};

// Installs one SheetFit on the application (once).
void installSheetFit();

} // namespace platform::gui
