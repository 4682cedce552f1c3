#pragma once

#include <QString>

class AppController;
class QMenuBar;
class QWidget;
class TarnexWindow;

// The program's main window: the black frame with its title bar, the menu
// bar under it, the pane area and the status area. Closing it in any way
// (close button, Close Window, Quit, the window manager) asks the quit
// protocol of the controller.
namespace mainwindow {

// "&About @app@" -> "&About Marvesto LG".
QString menuTitle(const QString& title);
QMenuBar* buildMenuBar(AppController& controller, QWidget* window);
// Adds the main window's Window and Help menus to another window's bar (a
// phone window's), with the same items; nothing before the main window is
// built. Every Window menu ends with the program's open windows (the
// active one checked); choosing one raises and activates it.
void addShellMenus(QMenuBar& bar);
TarnexWindow* create(AppController& controller);

inline constexpr int kWidth = 440;
inline constexpr int kHeight = 560;
inline constexpr int kPhoneBoxHeight = 170;
inline constexpr int kButtonRowHeight = 48;
// Where the parts of the status area wait while hidden.
inline constexpr int kHiddenY = -200;

} // namespace mainwindow
