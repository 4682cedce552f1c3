#pragma once

#include <QByteArray>
#include <QList>

typedef struct icalcomponent_impl icalcomponent;

namespace desktopstore {

// Lines libical cannot read (a rule whose parts are separated by an escaped
// ";", as some programs write) would become X-LIC-ERROR properties and be
// lost from a rewrite. Before the previous text is parsed each is replaced by
// a marker property, and the written text gets it back as it was.
struct MarkedText {
    QByteArray text;
    QList<QByteArray> keptLines; // by marker number, with their folds and line ends
};

MarkedText markUnreadableLines(const QByteArray& text);
QByteArray restoreKeptLines(QByteArray text, const QList<QByteArray>& keptLines);

// Drops the properties libical made of what it could not read: they are no
// part of the file.
void dropParseErrors(icalcomponent* c);

} // namespace desktopstore
