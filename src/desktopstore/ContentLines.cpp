#include "desktopstore/ContentLines.h"

#include "desktopstore/DesktopStoreLog.h"

#include "formats/CARD_Parser.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardReaderMapping.h"

#include <QSet>

namespace desktopstore {

namespace {

struct Collector {
    QList<ContentLine> lines;
    ContentLine current;
};

void onProperty(void* userData, const char* name, const char** params)
{
    auto* c = static_cast<Collector*>(userData);
    c->current = ContentLine();
    const QString full = QString::fromUtf8(name);
    const qsizetype dot = full.lastIndexOf(QLatin1Char('.'));
    c->current.group = dot < 0 ? QString() : full.left(dot);
    c->current.name = (dot < 0 ? full : full.mid(dot + 1)).toUpper();
    for (const char** p = params; p[0] || p[1]; p += 2) {
        const QString paramName = p[0] ? QString::fromUtf8(p[0]).toUpper() : QString();
        c->current.parameters.append({paramName, p[1] ? QString::fromUtf8(p[1]) : QString()});
    }
}

void onData(void* userData, const char* data, int len)
{
    auto* c = static_cast<Collector*>(userData);
    if (data) {
        c->current.value.append(data, len);
        return;
    }
    c->lines.append(c->current);
    c->current = ContentLine();
}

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

} // namespace

QString ContentLine::decodedValue() const
{
    // 2.1 names the character set of a value (Outlook writes Windows-1252);
    // without one, as a file import reads bytes in no named set.
    const vcardreader::Charset charset = vcardreader::charsetNamed(parameterValues(QStringLiteral("CHARSET"), false).value(0));
    if (!charset.name.isEmpty() && !charset.isUtf8) {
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

QStringList ContentLine::components(QChar separator) const
{
    const QString all = decodedValue();
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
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

QByteArray ContentLine::binaryValue() const
{
    QByteArray data = value;
    if (data.startsWith("data:")) {
        const qsizetype comma = data.indexOf(',');
        if (comma < 0 || !data.left(comma).endsWith(";base64"))
            return {};
        data = data.mid(comma + 1);
    } else {
        // ENCODING=b (3.0), ENCODING=BASE64 (2.1) or a bare BASE64.
        const QStringList encoding = parameterValues(QStringLiteral("ENCODING"), true)
                                     + parameterValues(QStringLiteral("TYPE"), true).filter(QStringLiteral("BASE64"));
        if (!encoding.contains(QLatin1String("B")) && !encoding.contains(QLatin1String("BASE64")))
            return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(data.simplified().replace(' ', QByteArray()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

namespace {

// The lines of text as written, without their line ends: LF, CR LF, a run of
// CRs before LF (an export that wrote CR LF through a text-mode layer) or a
// CR alone.
QList<QByteArrayView> physicalLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.append(text.sliced(start, i - start));
        if (text[i] == '\r') {
            qsizetype run = i;
            while (run + 1 < text.size() && text[run + 1] == '\r')
                ++run;
            if (run + 1 < text.size() && text[run + 1] == '\n')
                i = run + 1;
        }
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

// Where the value of a line starts: after its first colon outside quotes; -1
// for a line without one.
qsizetype valueStart(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i + 1;
    }
    return -1;
}

enum class ValueEncoding { Plain, QuotedPrintable, Base64 };

// The encoding the name and parameters of a line give its value.
ValueEncoding encodingOfHead(QByteArrayView head)
{
    QByteArray words = head.toByteArray().toUpper();
    words.replace(',', ';');
    for (QByteArray word : words.split(';')) {
        word = word.trimmed();
        const bool named = word.startsWith("ENCODING=");
        if (named)
            word = word.mid(9);
        if (word == "QUOTED-PRINTABLE")
            return ValueEncoding::QuotedPrintable;
        if (word == "BASE64" || (named && word == "B"))
            return ValueEncoding::Base64;
    }
    return ValueEncoding::Plain;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

namespace {

// The line being joined, with where its value starts found once: the scan for
// the colon goes on from where it stopped as folds are added, so a file of
// many folds costs its length, not its length times its folds.
class PendingLine {
public:
    bool isEmpty() const { return text_.isEmpty(); }
    const QByteArray& text() const { return text_; }
    void start(QByteArrayView raw)
    {
        *this = PendingLine();
        append(raw);
    }
    void append(QByteArrayView more)
    {
        text_ += more;
        locateValue();
    }
    void chop(qsizetype n) { text_.chop(n); }
    bool hasValue() const { return valueStart_ >= 0; }
    ValueEncoding encoding() const { return encoding_; }

private:
    void locateValue()
    {
        for (; valueStart_ < 0 && scanned_ < text_.size(); ++scanned_) {
            if (text_[scanned_] == '"') {
                quoted_ = !quoted_;
            } else if (text_[scanned_] == ':' && !quoted_) {
                valueStart_ = scanned_ + 1;
                encoding_ = encodingOfHead(QByteArrayView(text_).first(scanned_));
            }
        }
    }

    QByteArray text_;
    qsizetype scanned_ = 0;
    bool quoted_ = false;
    qsizetype valueStart_ = -1;
    ValueEncoding encoding_ = ValueEncoding::Plain;
};

} // namespace

QList<QByteArray> logicalLines(const QByteArray& text, bool version21)
{
    QList<QByteArray> lines;
    PendingLine current;
    const auto finish = [&lines, &current] {
        if (!current.isEmpty())
            lines.append(current.text());
        current.start({});
    };
    for (const QByteArrayView raw : physicalLines(text)) {
        if (!current.isEmpty()) {
            const ValueEncoding encoding = current.encoding();
            const bool escapeFolded = !version21 && raw.size() >= 3 && isBlank(raw[0])
                                   && isHexDigit(raw[1]) && isHexDigit(raw[2]);
            if (encoding == ValueEncoding::QuotedPrintable && current.text().endsWith('=') && !escapeFolded) {
                // A soft break: an empty line (or the card's end) after it
                // ends the value. 2.1 writes the next line as it goes on; in
                // 3.0 a blank there is a fold (one that cut an escape after
                // its "=" is only a fold).
                current.chop(1);
                const bool ends = raw.isEmpty() || raw.toByteArray().trimmed().toUpper() == "END:VCARD";
                if (!ends) {
                    current.append(!version21 && isBlank(raw[0]) ? raw.sliced(1) : raw);
                    continue;
                }
            } else if (!raw.isEmpty() && isBlank(raw[0])) {
                current.append(raw.sliced(1));
                continue;
            } else if (!raw.isEmpty() && current.hasValue() && valueStart(raw) < 0) {
                if (encoding == ValueEncoding::Base64) {
                    current.append(raw);
                    continue;
                }
                if (version21 && current.text().endsWith('\\')) {
                    current.append("n");
                    current.append(raw);
                    continue;
                }
            }
            finish();
        }
        current.start(raw);
    }
    finish();
    return lines;
}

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

std::optional<QList<ContentLine>> parseContentLines(const QByteArray& text, const CARD_ParserPolicy& policy,
                                                    bool version21, const QSet<QString>& required, QString* error)
{
    QList<ContentLine> out;
    const QList<QByteArray> lines = logicalLines(text, version21);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (std::optional<ContentLine> line = parseContentLine(lines[i], policy)) {
            out.append(std::move(*line));
            continue;
        }
        const QString name = propertyNameOfLine(QString::fromLatin1(lines[i]));
        if (required.contains(name)) {
            if (error)
                *error = QStringLiteral("the text does not parse (content line %1, %2)").arg(i + 1).arg(name);
            return std::nullopt;
        }
        qCWarning(lcDesktopStore).noquote()
            << QStringLiteral("Content line %1 does not parse and is not read (%2 bytes).").arg(i + 1).arg(lines[i].size());
    }
    return out;
}

QString escapeText(const QString& text)
{
    return escapedText30(text);
}

QStringList unfoldedLines(const QByteArray& text)
{
    QStringList out;
    for (const QByteArray& line : logicalLines(text, false)) {
        const qsizetype start = valueStart(line);
        if (QByteArrayView(line).isValidUtf8() || start < 0
            || encodingOfHead(QByteArrayView(line).first(start - 1)) != ValueEncoding::Plain) {
            out.append(QString::fromUtf8(line));
            continue;
        }
        const std::optional<ContentLine> parsed = parseContentLine(line, CARD_ParserPolicy());
        if (!parsed) {
            out.append(textOfUnnamedBytes(line));
            continue;
        }
        // The name and the parameters but CHARSET, as written.
        QStringList head;
        QByteArray part;
        bool quoted = false;
        const auto endPart = [&head, &part] {
            if (head.isEmpty() || !part.trimmed().toUpper().startsWith("CHARSET="))
                head.append(QString::fromLatin1(part));
            part.clear();
        };
        for (const char c : QByteArrayView(line).first(start - 1)) {
            if (c == '"')
                quoted = !quoted;
            if (c == ';' && !quoted)
                endPart();
            else
                part += c;
        }
        endPart();
        out.append(head.join(QLatin1Char(';')) + QLatin1Char(':') + parsed->decodedValue());
    }
    return out;
}

namespace {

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
    return full.mid(full.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
}

QString groupOfLine(const QString& line)
{
    const QString full = fullNameOfLine(line);
    const qsizetype dot = full.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : full.left(dot);
}

void ContentWriter::line(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    constexpr qsizetype kLimit = 75;
    qsizetype start = 0;
    bool first = true;
    while (start < bytes.size()) {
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
    if (bytes.isEmpty())
        m_text.append("\r\n");
}

} // namespace desktopstore
