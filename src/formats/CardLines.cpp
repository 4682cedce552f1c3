#include "formats/CardLines.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace cardlines {

namespace {

// The word with its bytes in the other order (a big-endian word read as a
// little-endian one).
[[maybe_unused]] std::uint64_t byteSwapped(std::uint64_t word)
{
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8)
        swapped = (swapped << 8) | (word & 0xFF);
    return swapped;
}

// Hands each line of text as written to take, without its line end: LF,
// CR LF, a run of CRs before LF (an export that wrote CR LF through a
// text-mode layer) or a CR alone.

// Where the first CR or LF from from on is; size when there is none. Eight
// bytes are tested at a time: a byte equal to CR or LF makes a zero byte in
// the word XORed with that byte repeated.
qsizetype lineEndFrom(const char* data, qsizetype from, qsizetype size)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    qsizetype i = from;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if constexpr (std::endian::native != std::endian::little)
            word = byteSwapped(word);
        const std::uint64_t lf = word ^ (kOnes * '\n');
        const std::uint64_t cr = word ^ (kOnes * '\r');
        // The lowest flag marks the first such byte exactly (a flag above a
        // zero byte may be false, one below it never is).
        if (const std::uint64_t found = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs)
            return i + std::countr_zero(found) / 8;
    }
    for (; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    }
    return size;
}

template <typename Take>
void forEachPhysicalLine(QByteArrayView text, Take take)
{
    const char* const data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = lineEndFrom(data, 0, size); i < size; i = lineEndFrom(data, i + 1, size)) {
        take(text.sliced(start, i - start));
        if (data[i] == '\r') {
            qsizetype run = i;
            while (run + 1 < size && data[run + 1] == '\r')
                ++run;
            if (run + 1 < size && data[run + 1] == '\n')
                i = run + 1;
        }
        start = i + 1;
    }
    if (start < size)
        take(text.sliced(start));
}

} // namespace

namespace {

// Where the first colon outside quotes is, from from on, with quoted telling
// whether a quote opened before from is still open (and after the call,
// whether one is open at the end when none was found); -1 for none. The
// colon is looked for first: a line without quotes before it is done then.
qsizetype colonOutsideQuotes(QByteArrayView line, qsizetype from, bool& quoted)
{
    const char* const data = line.data();
    const qsizetype size = line.size();
    if (!quoted && from < size) {
        const void* colon = std::memchr(data + from, ':', std::size_t(size - from));
        const qsizetype at = colon ? static_cast<const char*>(colon) - data : size;
        if (!std::memchr(data + from, '"', std::size_t(at - from)))
            return colon ? at : -1;
    }
    for (qsizetype i = from; i < size; ++i) {
        if (data[i] == '"')
            quoted = !quoted;
        else if (data[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

} // namespace

qsizetype valueStart(QByteArrayView line)
{
    bool quoted = false;
    const qsizetype colon = colonOutsideQuotes(line, 0, quoted);
    return colon < 0 ? -1 : colon + 1;
}

namespace {

// The bytes QByteArrayView::trimmed takes away.
bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether bytes are word (ASCII, its letters in upper case) in any case.
bool isWordInAnyCase(QByteArrayView bytes, QByteArrayView word)
{
    if (bytes.size() != word.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char w = word[i];
        if (bytes[i] != w && !(w >= 'A' && w <= 'Z' && bytes[i] == char(w | 0x20)))
            return false;
    }
    return true;
}

} // namespace

ValueEncoding encodingOfHead(QByteArrayView head)
{
    // The words between ";" and "," (the name first), each without the
    // blanks at its ends, in any case.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] != ';' && head[i] != ',')
            continue;
        qsizetype from = start;
        qsizetype to = i;
        start = i + 1;
        while (from < to && isSpaceByte(head[from]))
            ++from;
        while (to > from && isSpaceByte(head[to - 1]))
            --to;
        // Each word that may tell the encoding starts with E, Q or B; a bare
        // "B" after the name is base64 (vCard 2.1 "PHOTO;JPEG;B:" as a
        // Windows address book writes it).
        const char first = char(head.size() > from ? head[from] | 0x20 : 0);
        if (to - from == 1 && first == 'b' && from > 0)
            return ValueEncoding::Base64;
        if (to - from < 6 || (first != 'e' && first != 'q' && first != 'b'))
            continue;
        QByteArrayView word = head.sliced(from, to - from);
        const bool named = word.size() >= 10 && isWordInAnyCase(word.first(9), "ENCODING=");
        if (named)
            word = word.sliced(9);
        if (isWordInAnyCase(word, "QUOTED-PRINTABLE"))
            return ValueEncoding::QuotedPrintable;
        if (isWordInAnyCase(word, "BASE64") || (named && word.size() == 1 && (word[0] == 'B' || word[0] == 'b')))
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
// many folds costs its length, not its length times its folds. A line nothing
// is joined to stays a view of the text.
class PendingLine {
public:
    bool isEmpty() const { return text().isEmpty(); }
    QByteArrayView text() const { return joined_ ? QByteArrayView(text_) : first_; }
    // A line whose value start is known (valueStart; 0 when not looked
    // for) is not looked through again.
    void start(QByteArrayView raw, qsizetype knownValueStart = 0)
    {
        first_ = raw;
        joined_ = false;
        scanned_ = 0;
        quoted_ = false;
        valueStart_ = -1;
        encodingKnown_ = false;
        if (knownValueStart > 0) {
            valueStart_ = knownValueStart;
            scanned_ = raw.size();
        } else {
            locateValue();
        }
    }
    void append(QByteArrayView more)
    {
        if (!joined_) {
            text_.resize(0);
            text_.append(first_);
            joined_ = true;
        }
        text_ += more;
        locateValue();
    }
    void chop(qsizetype n)
    {
        if (joined_)
            text_.chop(n);
        else
            first_.chop(n);
    }
    bool hasValue() const { return valueStart_ >= 0; }
    // Read from the head when first asked: most lines never need it.
    ValueEncoding encoding()
    {
        if (!encodingKnown_) {
            encoding_ = hasValue() ? encodingOfHead(text().first(valueStart_ - 1)) : ValueEncoding::Plain;
            encodingKnown_ = true;
        }
        return encoding_;
    }

private:
    void locateValue()
    {
        if (valueStart_ >= 0)
            return;
        const QByteArrayView line = text();
        const qsizetype colon = colonOutsideQuotes(line, scanned_, quoted_);
        scanned_ = line.size();
        if (colon >= 0) {
            valueStart_ = colon + 1;
            // A head asked for before its colon came had no encoding so far:
            // it is read again (a head folded right after "ENCODING=" names
            // its encoding on the next line).
            encodingKnown_ = false;
        }
    }

    QByteArrayView first_;
    QByteArray text_;
    bool joined_ = false;
    qsizetype scanned_ = 0;
    bool quoted_ = false;
    qsizetype valueStart_ = -1;
    ValueEncoding encoding_ = ValueEncoding::Plain;
    bool encodingKnown_ = false;
};

// Hands each logical line of text to emit, as a view valid during the call.
template <typename Emit>
void forEachLineOf(QByteArrayView text, bool version21, Emit emit)
{
    PendingLine current;
    const auto finish = [&emit, &current] {
        if (!current.isEmpty())
            emit(current.text());
        current.start({});
    };
    forEachPhysicalLine(text, [&](QByteArrayView raw) {
        qsizetype rawValueStart = 0;
        if (!current.isEmpty()) {
            const bool escapeFolded = !version21 && raw.size() >= 3 && isBlank(raw[0])
                                   && isHexDigit(raw[1]) && isHexDigit(raw[2]);
            if (current.text().endsWith('=') && !escapeFolded && current.encoding() == ValueEncoding::QuotedPrintable) {
                // A soft break: an empty line (or the card's end) after it
                // ends the value. 2.1 writes the next line as it goes on; in
                // 3.0 a blank there is a fold (one that cut an escape after
                // its "=" is only a fold).
                current.chop(1);
                const bool ends = raw.isEmpty() || raw.trimmed().compare("END:VCARD", Qt::CaseInsensitive) == 0;
                if (!ends) {
                    current.append(!version21 && isBlank(raw[0]) ? raw.sliced(1) : raw);
                    return;
                }
            } else if (!raw.isEmpty() && isBlank(raw[0])) {
                current.append(raw.sliced(1));
                return;
            } else if (!raw.isEmpty() && current.hasValue() && (rawValueStart = valueStart(raw)) < 0
                       && (current.encoding() == ValueEncoding::Base64
                           || (version21 && current.text().endsWith('\\')))) {
                if (current.encoding() != ValueEncoding::Base64)
                    current.append("n");
                current.append(raw);
                return;
            }
            finish();
        }
        current.start(raw, rawValueStart);
    });
    finish();
}

} // namespace

QList<QByteArray> logicalLines(QByteArrayView text, bool version21)
{
    QList<QByteArray> lines;
    forEachLineOf(text, version21, [&lines](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

void forEachLogicalLine(QByteArrayView text, bool version21, const std::function<void(QByteArrayView)>& take)
{
    forEachLineOf(text, version21, [&take](QByteArrayView line) { take(line); });
}

} // namespace cardlines
