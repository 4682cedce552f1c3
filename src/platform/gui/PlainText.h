#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Texts that come from a phone, a message, a card, an event, a file name or
// an archive are shown as they are: a label never reads them as markup (a
// few nested tables in a message would freeze the window, a tag could
// restyle or mimic it). Labels that show such texts are Qt::PlainText; where
// a widget reads markup in any case, the text is escaped.
namespace platform::gui {

// The labels in root (root included) that leave their text format at
// Qt::AutoText show their text as plain text. A form's label reads markup
// only where the form says Qt::RichText.
void makeLabelsPlain(QWidget* root);

// The box shows its text and its informative text as plain text. The box
// makes its informative label when that text is first set: call this after.
void showPlainText(QMessageBox* box);

// text as a widget that tells markup from plain text by itself shows it
// literally (a tool tip, a standard message box's question): unchanged where
// the widget would take it for plain text, else escaped into a paragraph.
QString plainAutoText(const QString& text);

} // namespace platform::gui
