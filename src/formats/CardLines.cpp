#include "formats/CardLines.h"

namespace cardlines {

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

} // namespace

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

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

QList<QByteArray> logicalLines(QByteArrayView text, bool version21)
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

} // namespace cardlines
