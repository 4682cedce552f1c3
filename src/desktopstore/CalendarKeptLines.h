#pragma once

#include <QByteArray>
#include <QList>

typedef struct icalcomponent_impl icalcomponent;

namespace desktopstore {

// Lines libical cannot read (a rule whose parts are separated by an escaped
// ";", as some programs write, a property it has no name for) would become X-LIC-ERROR properties and be
// lost from a rewrite. Before the previous text is parsed each is replaced by
// a marker property, and the written text gets it back as it was.
struct MarkedText {
    QByteArray text;
    QList<QByteArray> keptLines; // by marker number, with their folds and line ends
};

MarkedText markUnreadableLines(const QByteArray& text);
QByteArray restoreKeptLines(QByteArray text, const QList<QByteArray>& keptLines);

// The text with each DURATION and TRIGGER duration that libical reads
// otherwise than the import's duration reader (or refuses: weeks beside days
// or after "T") written as that reader reads it, so the store and File >
// Import read the same durations; a value both read alike stays as written.
// A TRIGGER at a date and time without VALUE=DATE-TIME gets it.
QByteArray withDurationsAsImportReads(const QByteArray& text);

// The text with the blanks at the ends of a SUMMARY, DESCRIPTION or LOCATION
// marked so that libical keeps them where it trims plain ones: a rewrite sees
// the value as the file wrote it.
QByteArray withTextEndsKept(const QByteArray& text);

// The text with each quoted-printable value (vCalendar 1.0) decoded in the
// character set its CHARSET names, as the card side decodes it, and written
// as iCalendar text without ENCODING and CHARSET; every other line as it is.
QByteArray withQuotedPrintableDecoded(const QByteArray& text);

// The text with each empty parameter before a line's colon dropped
// ("SUMMARY;LANGUAGE=de;:Hallo", as some programs write it), which libical
// would read as a value beginning with ":"; every other line as it is.
QByteArray withEmptyParametersDropped(const QByteArray& text);

// Drops the properties libical made of what it could not read: they are no
// part of the file.
void dropParseErrors(icalcomponent* c);

} // namespace desktopstore
