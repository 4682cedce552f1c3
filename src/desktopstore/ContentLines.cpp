/*
 * Turns vCard content lines into ContentLine records, and writes lines of text back out folded.
 * Text is first cut into logical lines, and each goes through a CARD_Parser of its own, whose
 * callbacks fill a Collector, so a line that fails costs none of its neighbours. A record keeps
 * the value bytes as the parser delivered them; the accessors apply character set, escapes or
 * base64 on demand, guided by the stored parameters. Beside the records, unfoldedLines gives the
 * same lines as plain text, and the head helpers read names and groups from that form.
 */
#include "desktopstore/ContentLines.h"

#include "desktopstore/DesktopStoreLog.h"

#include "formats/CARD_Parser.h"
#include "formats/CardLines.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardReaderMapping.h"

namespace desktopstore {

using cardlines::encodingOfHead;
using cardlines::ValueEncoding;
using cardlines::valueStart;

namespace {

// Receives the parser callbacks for one parse: current is the property being built, and lines
// takes it once its value has ended.
struct Collector {
    QList<ContentLine> lines;
    ContentLine current;
};

// Starts a new record from the property's name and parameters. The name is split at its last dot,
// so "item1.tel" gives group "item1" and name "TEL"; the group keeps its case.
void onProperty(void* userData, const char* name, const char** params)
{
    auto* c = static_cast<Collector*>(userData);
    c->current = ContentLine();
    const QString full = QString::fromUtf8(name);
    const qsizetype dot = full.lastIndexOf(QLatin1Char('.'));
    c->current.group = dot < 0 ? QString() : full.left(dot);
    c->current.name = (dot < 0 ? full : full.mid(dot + 1)).toUpper();
    // The array holds name and value pairs and ends at a pair of two nulls. A word without a
    // value, as HOME in "TEL;HOME", is stored with a null value, distinct from an empty one;
    // parameterValues and binaryValue rely on that difference.
    for (const char** p = params; p[0] || p[1]; p += 2) {
        const QString paramName = p[0] ? QString::fromUtf8(p[0]).toUpper() : QString();
        c->current.parameters.append({paramName, p[1] ? QString::fromUtf8(p[1]) : QString()});
    }
}

void onData(void* userData, const char* data, int len)
{
    // A value may arrive in several pieces, which are joined here; a null data pointer marks its
    // end and completes the record.
    auto* c = static_cast<Collector*>(userData);
    if (data) {
        c->current.value.append(data, len);
        return;
    }
    c->lines.append(c->current);
    c->current = ContentLine();
}

// Resolves backslash escapes in one pass from left to right, so an escaped backslash followed by
// "n" stays a backslash and an "n" instead of becoming a line break. Any other escaped character
// stands for itself, and a lone backslash at the end is kept.
QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch != QLatin1Char('\\') || i + 1 == text.size()) {
            out.append(ch);
            continue;
        }
        const QChar next = text[++i];
        out.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : next);
    }
    return out;
}

// The text with each line break (CR LF, CR or LF) as the escape "\n".
QString escapedLineBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n')) {
            out.append(text[i]);
            continue;
        }
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        out.append(QLatin1String("\\n"));
    }
    return out;
}

} // namespace

QString ContentLine::decodedValue() const
{
    // 2.1 names the character set of a value (Outlook writes Windows-1252);
    // without one, as a file import reads bytes in no named set.
    const vcardreader::Charset charset = vcardreader::charsetNamed(parameterValues(QStringLiteral("CHARSET"), false).value(0));
    if (!charset.name.isEmpty() && !charset.isUtf8) {
        // Only a string result is taken. Otherwise the value is read like one that names no
        // character set, which is also the path for a named UTF-8.
        const QVariant text = vcardreader::propertyValue(value, CARD_Parser::QuotedPrintable, charset,
                                                         vcardreader::Reader::Item);
        if (text.typeId() == QMetaType::QString)
            return text.toString();
    }
    return textOfUnnamedBytes(value);
}

QString ContentLine::text() const
{
    return unescape(decodedValue());
}

// Splits before unescaping, so an escaped separator stays inside its component: "a\;b;c" split at
// ";" gives "a;b" and "c". Empty components are kept, so positions hold, and an empty value gives
// one empty component.
QStringList ContentLine::components(QChar separator) const
{
    const QString all = decodedValue();
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Skips the escaped character so that it is not tested as a separator.
        if (all[i] == QLatin1Char('\\')) {
            ++i;
        } else if (all[i] == separator) {
            parts.append(unescape(QStringView(all).mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(unescape(QStringView(all).mid(start)));
    return parts;
}

// The name must be given in upper case, as onProperty stores parameter names that way and the
// comparison is exact. Bare words count as TYPE values: "TEL;HOME;TYPE=voice,pref" gives HOME,
// voice and pref for TYPE.
QStringList ContentLine::parameterValues(const QString& name, bool upperCase) const
{
    QStringList values;
    for (const auto& [paramName, paramValue] : parameters) {
        QStringList found;
        if (paramValue.isNull()) {
            if (name == QLatin1String("TYPE"))
                found.append(paramName);
        } else if (paramName == name) {
            // A quoted value is one value, except a list of types (4.0
            // writes TYPE="voice,home").
            if (paramValue.size() >= 2 && paramValue.startsWith(QLatin1Char('"'))
                && paramValue.endsWith(QLatin1Char('"')) && name != QLatin1String("TYPE"))
                found.append(paramValue.mid(1, paramValue.size() - 2));
            else
                found = QString(paramValue).remove(QLatin1Char('"')).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        for (const QString& v : found)
            values.append(upperCase ? v.toUpper() : v);
    }
    return values;
}

// Decodes a base64 value, given either as a data: URI or with a base64 parameter. The result is
// empty when neither marks the value as base64 or when decoding fails, so a caller cannot tell
// these cases from an empty value.
QByteArray ContentLine::binaryValue() const
{
    QByteArray data = value;
    if (data.size() >= 5 && QByteArrayView(data).first(5).compare("data:", Qt::CaseInsensitive) == 0) {
        const qsizetype comma = data.indexOf(',');
        if (comma < 0 || !data.left(comma).toLower().endsWith(";base64"))
            return {};
        data = data.mid(comma + 1);
    } else {
        // ENCODING=b (3.0), ENCODING=BASE64 (2.1), a bare BASE64 or a bare B
        // (2.1 as a Windows address book writes it), in any case.
        bool base64 = false;
        // Bare words and ENCODING values are candidates; any other parameter yields an empty word,
        // which matches neither spelling.
        for (const auto& [paramName, paramValue] : parameters) {
            const QString word = paramValue.isNull()                       ? paramName
                                 : paramName == QLatin1String("ENCODING") ? paramValue
                                                                          : QString();
            base64 = base64 || word.compare(QLatin1String("BASE64"), Qt::CaseInsensitive) == 0
                     || word.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0;
        }
        if (!base64)
            return {};
    }
    // White space left inside the value is removed first, since strict decoding would stop at it.
    // Any other foreign byte makes the whole result empty instead of a truncated one.
    const auto decoded = QByteArray::fromBase64Encoding(data.simplified().replace(' ', QByteArray()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

CARD_ParserPolicy storeLinePolicy(bool version21)
{
    CARD_ParserPolicy policy;
    if (version21) {
        policy = vcardreader::readerPolicy(vcardreader::Reader::Item, true);
        // A logical line holds its whole value: a base64 value with a byte
        // that is no base64 is not cut there (and read in part) but left
        // unread, and kept whole by a rewrite.
        policy.base64BlockLength = nullptr;
    } else {
        policy.foldFeedsBlank = false;
        policy.base64Raw = true;
        // CR LF of an empty line is a line end, not a fold.
        policy.loneCREndsLine = true;
        policy.encodingInAnyCase = true;
        policy.bareBIsBase64 = true;
    }
    // Set after the branches because the 2.1 branch replaces the whole policy object.
    policy.colonBeforeParamEndsParams = true;
    return policy;
}

// Parses a single logical line. A line without a value start is refused before the parser runs,
// and one that yields no property or more than one is refused afterwards.
std::optional<ContentLine> parseContentLine(const QByteArray& line, const CARD_ParserPolicy& policy)
{
    if (valueStart(line) < 0)
        return std::nullopt;
    Collector collector;
    CARD_Parser parser(policy);
    parser.setUserData(&collector);
    parser.setPropHandler(onProperty);
    parser.setDataHandler(onData);
    if (!parser.parse(line, true) || collector.lines.size() != 1)
        return std::nullopt;
    return collector.lines.first();
}

QList<ContentLine> parseContentLines(const QByteArray& text, const CARD_ParserPolicy& policy, bool version21,
                                     qsizetype* firstLeftOut)
{
    QList<ContentLine> out;
    const QList<QByteArray> lines = logicalLines(text, version21);
    // The lines passed over are told in one log line: the first and how many.
    qsizetype first = -1;
    qsizetype leftOut = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (std::optional<ContentLine> line = parseContentLine(lines[i], policy)) {
            out.append(std::move(*line));
            continue;
        }
        if (leftOut++ == 0)
            first = i;
    }
    // Reports the first skipped line counted from 1, or 0 when every line parsed, because first is
    // then still -1. The count is of logical lines, so a folded line counts once.
    if (firstLeftOut)
        *firstLeftOut = first + 1;
    if (leftOut == 1) {
        // The messages give position and size, not the content of the line.
        qCWarning(lcDesktopStore).noquote() << QStringLiteral("Content line %1 does not parse and is not read (%2 bytes).")
                                                   .arg(first + 1)
                                                   .arg(lines[first].size());
    } else if (leftOut > 1) {
        qCWarning(lcDesktopStore).noquote()
            << QStringLiteral("%1 content lines do not parse and are not read (the first: content line %2, %3 bytes).")
                   .arg(leftOut)
                   .arg(first + 1)
                   .arg(lines[first].size());
    }
    return out;
}

QString escapeText(const QString& text)
{
    return escapedText30(text);
}

// Gives one entry per logical line. Lines that are valid UTF-8 pass through unchanged, with any
// quoted-printable encoding still in place; only the others are decoded.
QStringList unfoldedLines(const QByteArray& text)
{
    QStringList out;
    for (const QByteArray& line : logicalLines(text, false)) {
        if (QByteArrayView(line).isValidUtf8()) {
            out.append(QString::fromUtf8(line));
            continue;
        }
        const qsizetype start = valueStart(line);
        const ValueEncoding encoding =
            start < 0 ? ValueEncoding::Plain : encodingOfHead(QByteArrayView(line).first(start - 1));
        // A base64 line is not parsed here and falls to the branch that reads the whole line as
        // unnamed bytes.
        const std::optional<ContentLine> parsed =
            start < 0 || encoding == ValueEncoding::Base64 ? std::nullopt : parseContentLine(line, storeLinePolicy(false));
        if (!parsed) {
            // Bytes in no named set, as a file's are read.
            out.append(textOfUnnamedBytes(line));
            continue;
        }
        // A quoted-printable value that is no UTF-8 (bytes of its set left
        // unencoded, or a line a soft break joined to it) is written decoded,
        // its line breaks as "\n".
        QString value = parsed->decodedValue();
        if (encoding == ValueEncoding::QuotedPrintable)
            value = escapedLineBreaks(value);
        // The value is now decoded text, so the head must no longer announce the old encoding, or
        // a later reader would decode it a second time. The colon at start - 1 is outside the head
        // and is put back here.
        out.append(headOfDecodedLine(QByteArrayView(line).first(start - 1), encoding == ValueEncoding::QuotedPrintable)
                   + QLatin1Char(':') + value);
    }
    return out;
}

// Drops the CHARSET parameter from a head, and the quoted-printable marks too when asked:
// "NOTE;CHARSET=X;ENCODING=QUOTED-PRINTABLE;LANGUAGE=en" becomes "NOTE;LANGUAGE=en". Semicolons
// inside double quotes do not separate parts.
QString headOfDecodedLine(QByteArrayView head, bool quotedPrintable)
{
    QStringList parts;
    QByteArray part;
    bool quoted = false;
    const auto endPart = [&parts, &part, quotedPrintable] {
        const QByteArray word = part.trimmed().toUpper();
        // The first part is the property name and is kept whatever it says.
        const bool dropped = !parts.isEmpty()
            && (word.startsWith("CHARSET=")
                || (quotedPrintable && (word == "QUOTED-PRINTABLE" || word == "ENCODING=QUOTED-PRINTABLE")));
        if (!dropped)
            parts.append(QString::fromLatin1(part));
        part.clear();
    };
    for (const char c : head) {
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
            endPart();
        else
            part += c;
    }
    // The last part has no semicolon after it, so it is closed here.
    endPart();
    return parts.join(QLatin1Char(';'));
}

namespace {

// The name with its group, up to the first semicolon or colon; a line with neither is returned
// whole.
QString fullNameOfLine(const QString& line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != QLatin1Char(';') && line[end] != QLatin1Char(':'))
        ++end;
    return line.left(end).trimmed();
}

} // namespace

QString propertyNameOfLine(const QString& line)
{
    const QString full = fullNameOfLine(line);
    // Without a dot lastIndexOf gives -1, so the cut starts at 0 and keeps the whole name.
    return full.mid(full.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
}

QString groupOfLine(const QString& line)
{
    const QString full = fullNameOfLine(line);
    const qsizetype dot = full.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : full.left(dot);
}

// Writes one line folded at 75 octets, not counting the CR LF. With 200 ASCII characters the
// pieces hold 75, 74 and 51 bytes of text. Line breaks within the text are not escaped here, so
// that must be done beforehand.
void ContentWriter::line(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    constexpr qsizetype kLimit = 75;
    qsizetype start = 0;
    bool first = true;
    while (start < bytes.size()) {
        // The space that opens a continuation line takes one of its 75 octets.
        const qsizetype room = first ? kLimit : kLimit - 1;
        qsizetype end = std::min(bytes.size(), start + room);
        // Never cut a UTF-8 sequence: back up over continuation bytes.
        while (end < bytes.size() && end > start + 1 && (quint8(bytes[end]) & 0xC0) == 0x80)
            --end;
        if (!first)
            m_text.append(' ');
        m_text.append(bytes.constData() + start, end - start);
        m_text.append("\r\n");
        start = end;
        first = false;
    }
    // The loop does not run for empty text, so the blank line is written here.
    if (bytes.isEmpty())
        m_text.append("\r\n");
}

} // namespace desktopstore
