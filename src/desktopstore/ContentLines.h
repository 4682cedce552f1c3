#pragma once

#include "formats/CardLines.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

struct CARD_ParserPolicy;

namespace desktopstore {

// The largest item file the desktop store reads; its writers never write a
// bigger one.
inline constexpr qint64 kMaxItemFileBytes = 16 * 1024 * 1024;

// One content line of a vCard as the tokenizer hands it over.
struct ContentLine {
    QString group;                              // "item1" of "item1.TEL", else empty
    QString name;                               // upper case
    QList<QPair<QString, QString>> parameters;  // names upper case; a bare word has a null value
    QByteArray value;                           // as written (quoted-printable decoded)

    // The value as text in the character set its CHARSET names.
    QString decodedValue() const;
    // The value as one unescaped text.
    QString text() const;
    // The value split at unescaped separators (";" of N and ADR, "," of
    // CATEGORIES), each part unescaped.
    QStringList components(QChar separator = QLatin1Char(';')) const;
    // The values of a parameter (a bare word counts as a TYPE value), upper
    // case with splitCommas; a quoted value is one value, except of TYPE.
    QStringList parameterValues(const QString& name, bool upperCase) const;
    // The bytes of a base64 value (ENCODING=b or a data: URI).
    QByteArray binaryValue() const;
};

// The logical lines of a card (cardlines::logicalLines).
using cardlines::logicalLines;

// The tokenizer's rules for the store's logical lines: a 2.1 card's as the
// item reader reads it (quoted-printable soft breaks) but with a base64 value
// taken whole, the encoding's words in any case, a bare "B" as base64, and an
// empty parameter before the colon ("TEL;CELL;:", as Outlook writes it)
// ending the parameters.
CARD_ParserPolicy storeLinePolicy(bool version21);

// The content line of one logical line; none when the tokenizer refuses it or
// the line holds no colon.
std::optional<ContentLine> parseContentLine(const QByteArray& line, const CARD_ParserPolicy& policy);

// The content lines of text. A line that does not parse is left out (one log
// line tells how many of the text's are); *firstLeftOut (when given) is the
// number of the first such line, 0 for none.
QList<ContentLine> parseContentLines(const QByteArray& text, const CARD_ParserPolicy& policy, bool version21,
                                     qsizetype* firstLeftOut = nullptr);

// Backslash escapes of a text value (backslash, comma, semicolon, newline).
QString escapeText(const QString& text);

// The logical lines of a 3.0 or 4.0 card as text to write back: a line of
// UTF-8 as it is; any other line with its value read in the set its CHARSET
// names (as decodedValue reads it) and without its CHARSET parameter, a
// quoted-printable one decoded (its line breaks escaped) and without its
// encoding; a line that does not parse as bytes in no named set.
QStringList unfoldedLines(const QByteArray& text);
// The name and parameters of a line (the bytes before its value's colon) as
// written, but for CHARSET and, when quotedPrintable, the encoding's
// parameter: the head of the line with its value decoded.
QString headOfDecodedLine(QByteArrayView head, bool quotedPrintable);
// "TEL" of "item1.tel;TYPE=HOME:..."; "item1" for the group.
QString propertyNameOfLine(const QString& line);
QString groupOfLine(const QString& line);

// Collects content lines as UTF-8 text ending in CR LF, folded so that no
// line exceeds 75 octets (never inside a UTF-8 sequence).
class ContentWriter {
public:
    void line(const QString& text);
    const QByteArray& text() const { return m_text; }

private:
    QByteArray m_text;
};

} // namespace desktopstore
