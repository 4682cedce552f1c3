#pragma once

#include <QObject>

class QWidget;

namespace platform::gui {

// Sheets are window-modal dialogs shown over their window. A sheet taller or
// wider than a window the user may resize would hang over the window's edges
// (or off the screen): the window grows to hold it, within the screen, and the
// sheet is centred over it again. A window of fixed size is left as it is.
class SheetFit : public QObject {
public:
    explicit SheetFit(QObject* parent = nullptr);

    // The window grows, where it may, to hold the sheet with a margin.
    static void fitWindowToSheet(QWidget* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one SheetFit on the application (once).
void installSheetFit();

} // namespace platform::gui
