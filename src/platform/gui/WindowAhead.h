#pragma once

class QWidget;

// A window's first show, done ahead in parts on turns of the event loop of
// their own, so that no one turn of the GUI thread carries all of it.
namespace platform::gui {

// What the show would do before the first paint: the window's style and
// fonts, its layout's sizes, and its window on the display (with its icon).
void makeReadyToShow(QWidget& window);

// Paints the hidden window once off the screen: its pictures are made and
// its labels' text laid out, so the first paint on the screen needs no
// second one (a label that lays out its text as it paints asks for
// another), which would wait for the display to take in the first.
void paintAhead(QWidget& window);

} // namespace platform::gui
