#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The button under a pane's card that opens the desktop's program for the
// pane's items (the address book, the calendar), and what a click says when
// no such program is installed: where the items are kept, so that a program
// that reads that folder edits them.
namespace desktopprogram {

struct Program {
    quint32 creator = 0;
    // Localization keys: the button's text when no program is found, its
    // accessible name and tooltip, the message's title.
    QString nameKey;
    QString openKey;
    QString noProgramTitleKey;
    // The message's text (one "%@": the folder), naming the example program
    // as one to use; and the text for when the example is installed, which
    // says how to point it at the folder.
    QString noProgramTextKey;
    QString exampleInstalledTextKey;
    // A program that edits the folder's files, named in the message.
    QString example;
    // The message's title for when the example is installed (the title
    // above would say no program was found).
    QString exampleInstalledTitleKey;
};

// The button: the installed program's name and icon, else the Program's
// name; its accessible name and tooltip say what it opens.
QPushButton* makeButton(QWidget* parent, const Program& program);
// The message's text for the folder: the example named as one to install
// when it is not installed, else how to point it at the folder.
QString noProgramText(const Program& program, const QString& folder);
// The message's title: that no program was found, or, with the example
// installed, that the example edits the items.
QString noProgramTitle(const Program& program);

} // namespace desktopprogram
