#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

// The one line splitter of card text: the desktop store's reader and the
// import and phone readers split a card into the same logical lines.
namespace cardlines {

// The logical lines of a card as written, each without its line end and none
// empty: folds joined; a quoted-printable value goes on over its soft breaks
// (an empty line after one ends it), a base64 value over the lines without
// colon after it and, in a 2.1 card, a value ending in a backslash over a
// next line without colon (the line break kept as "\n"). A line end is LF,
// CR LF, a run of CRs before LF, or a CR alone. A line without colon that
// continues no value is a line of its own: it never joins the next property.
QList<QByteArray> logicalLines(QByteArrayView text, bool version21);
// The same lines, each handed to take as a view valid during the call.
void forEachLogicalLine(QByteArrayView text, bool version21, const std::function<void(QByteArrayView)>& take);

// Where the value of a line starts: after its first colon outside quotes; -1
// for a line without one.
qsizetype valueStart(QByteArrayView line);

enum class ValueEncoding { Plain, QuotedPrintable, Base64 };

// The encoding the name and parameters of a line (the bytes before its
// value's colon) give its value: its words in any case, a bare "B" base64 as
// a bare "BASE64" is.
ValueEncoding encodingOfHead(QByteArrayView head);

} // namespace cardlines
