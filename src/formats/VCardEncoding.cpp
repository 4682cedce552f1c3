/*
 * Builds property lines and date texts for card and calendar writers, and reads bytes that name no
 * character set. The line builders first test whether a value is clean ASCII or holds a line
 * break; if it must be quoted, charsetForQuoting picks a set that can hold it and
 * printableEncodedToCharsetString writes its bytes. Conversions to a named set pass through
 * bytesInCharset, which checks the name first. The functions share no state except a small
 * per-thread cache of character-set names.
 */
#include "formats/VCardEncoding.h"

#include "formats/RawVCardUtilities.h"
#include "platform/TextEncoding.h"

#include <QDate>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <array>

namespace {

const QString kUTF8 = QStringLiteral("UTF-8");

QString qpParameter(const QString& charset)
{
    return QLatin1String(kQuotedPrintableCharset) + charset;
}

std::optional<QByteArray> bytesInCharset(const QString& text, const QString& charset)
{
    // The check also guarantees a printable ASCII name, so toLatin1 below loses nothing.
    if (!isKnownCharsetName(charset))
        return std::nullopt;
    return platform::text::encode(text, charset.toLatin1().constData());
}

QString utcText(const QDateTime& date)
{
    // The quoted T and Z are literal text; the Z is true only because toUTC comes first.
    return date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString dayText(const QDateTime& date, const char* suffix)
{
    // The day is read in the value's own time zone, with no conversion to local time.
    return date.date().toString(QStringLiteral("yyyyMMdd")) + QLatin1String(suffix);
}

} // namespace

QString textValue(const QVariant& value)
{
    // The type is compared because toString would also turn a number into text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString withoutQuotes(QString value)
{
    value = value.trimmed();
    // The size test keeps a lone quote character from counting as both opening and closing quote.
    // One pair is removed, and blanks inside it stay.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

bool isKnownCharsetName(const QString& name)
{
    // A slash would let through iconv suffixes such as "//IGNORE".
    if (name.isEmpty() || name.size() > 64 || name.contains(u'/'))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    // Asking the converter opens it; the readers ask for every parameter word,
    // so the last answers are kept (a few: the names come from files).
    struct Answer {
        QString name;
        bool known = false;
    };
    constexpr std::size_t kKeptAnswers = 32;
    // One cache per thread, so no lock is needed.
    thread_local std::array<Answer, kKeptAnswers> answers;
    thread_local std::size_t kept = 0;
    // kept goes on counting past 32, hence the bound.
    for (std::size_t i = 0; i < std::min(kept, kKeptAnswers); ++i) {
        if (answers[i].name == name)
            return answers[i].known;
    }
    // Converting an empty text only tests whether the name is accepted; a refusal is remembered
    // too.
    const bool known = platform::text::encode(QString(), name.toLatin1().constData()).has_value();
    // The slots are reused in turn: with kept at 32, the next answer overwrites slot 0.
    answers[kept++ % kKeptAnswers] = {name, known};
    return known;
}

bool isCleanASCII(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128 || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

QString asciiEncodedString(const QString& text)
{
    QString result = text;
    result.replace(u';', QStringLiteral("\\;"));
    return result;
}

QString asciiEncodedComponent(const QString& text)
{
    // Backslashes are doubled first. In the other order "a;b" would become "a\\;b", as the
    // backslash added for the ";" would be doubled itself.
    return asciiEncodedString(QString(text).replace(u'\\', QStringLiteral("\\\\")));
}

namespace {

// Windows-1252 from 0x80 to 0x9F; an unassigned byte is the C1 control of its
// code.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The length of the UTF-8 sequence at bytes[at]; 0 for a broken one.
qsizetype utf8SequenceLength(const QByteArray& bytes, qsizetype at)
{
    const auto lead = quint8(bytes[at]);
    // C0, C1 and F5 upwards never begin a valid sequence; 80 to BF are continuation bytes and
    // cannot lead.
    const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                            : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    // The lead byte fixes only the length; this rejects wrong continuation bytes, overlong forms
    // and surrogates.
    return QByteArrayView(bytes).sliced(at, length).isValidUtf8() ? length : 0;
}

} // namespace

QString textOfUnnamedBytes(const QByteArray& bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    // Reached only with at least one broken byte. A whole sequence counts once and each byte
    // outside one counts as broken, so C3 A9 followed by a lone E9 gives 1 to 1, and a tie is read
    // as Windows-1252.
    qsizetype whole = 0;
    qsizetype broken = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        if (quint8(bytes[i]) < 0x80) {
            ++i;
        } else if (const qsizetype length = utf8SequenceLength(bytes, i)) {
            ++whole;
            i += length;
        } else {
            ++broken;
            ++i;
        }
    }
    if (whole > broken)
        return QString::fromUtf8(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = quint8(bytes[i]);
        // Outside 80 to 9F the byte value is already the Unicode code.
        text[i] = QChar(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<QByteArray> windows1252Bytes(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text[i].unicode();
        // Codes 80 to 9F must go through the table: U+0081 is in it and becomes byte 81, while
        // U+0080 is not and fails the whole text.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            bytes[i] = char(code);
            continue;
        }
        const auto* found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), code);
        if (found == std::end(kWindows1252High))
            return std::nullopt;
        // The position in the table gives the byte: the euro sign is at index 0 and becomes 80.
        bytes[i] = char(0x80 + (found - std::begin(kWindows1252High)));
    }
    return bytes;
}

QString printableEncodedToCharsetString(const QString& text, const QString& charset)
{
    const auto bytes = bytesInCharset(text, charset);
    // An empty result may mean an empty text or a failed conversion; the line builders rule out
    // the latter for a wanted set by asking charsetForQuoting first.
    return bytes ? encodeData_quoted_printable(*bytes) : QString(QLatin1String(""));
}

QString printableEncodedString(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 128 && code != u'\r' && code != u'\n' && code != u'=')
            result.append(c);
        else
            result.append(u'=' + QString::number(code, 16).toUpper().rightJustified(2, u'0'));
    }
    return result;
}

QString charsetForQuoting(const QString& text, const QString& charset)
{
    // The whole text is converted as a trial, since a known set may still lack one of its
    // characters.
    if (!charset.isEmpty() && bytesInCharset(text, charset))
        return charset;
    return kUTF8;
}

QString createEncodedLine(const QString& name, const QString& value, const QString& charset)
{
    return createTypedEncodedLine(name, QString(), value, charset);
}

QString createTypedEncodedLine(const QString& name, const QString& typeText, const QString& value,
                               const QString& charset)
{
    QString line = name;
    if (!typeText.isEmpty()) {
        // "CELL" and ";CELL" both give "TEL;CELL".
        if (!typeText.startsWith(u';'))
            line.append(u';');
        line.append(typeText);
    }
    // A clean value gets no CHARSET parameter, whatever set was asked for.
    if (isCleanASCII(value))
        return line + u':' + asciiEncodedString(value);
    const QString set = charsetForQuoting(value, charset);
    return line + u';' + qpParameter(set) + u':' + printableEncodedToCharsetString(value, set);
}

QString escapedText30(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u',' || c == u';') {
            result.append(u'\\');
            result.append(c);
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is consumed as one break, so it yields a single "\n".
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            result.append(QLatin1String("\\n"));
        } else {
            result.append(c);
        }
    }
    return result;
}

QString createEncodedTextLine30(const QString& name, const QString& value)
{
    // Escaping comes first because it removes the line breaks: an ASCII note of several lines
    // stays a plain line, and only characters from 128 up lead to quoting.
    const QString escaped = escapedText30(value);
    if (isCleanASCII(escaped))
        return name + u':' + escaped;
    const QString set = charsetForQuoting(escaped, QString());
    return name + u';' + qpParameter(set) + u':' + printableEncodedToCharsetString(escaped, set);
}

QString createVerbatimLine(const QString& name, const QString& typeText, const QString& value)
{
    if (value.contains(u'\r') || value.contains(u'\n'))
        return createTypedEncodedLine(name, typeText, value);
    QString line = name;
    // The ";" is added without a look at typeText, which must therefore not begin with one here.
    if (!typeText.isEmpty())
        line += u';' + typeText;
    return line + u':' + value;
}

QString stringValueForItem(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QUrl: {
        const QByteArray encoded = value.toUrl().toEncoded();
        const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder does its work when its result is converted to QString, so hasError has to be
        // asked after this line.
        const QString text = utf8(decoded);
        return utf8.hasError() ? QString::fromLatin1(encoded) : text;
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    case QMetaType::QDateTime:
        // Converted to local time first, unlike dayString: 23:30 UTC on a machine two hours ahead
        // gives the next day.
        return value.toDateTime().toLocalTime().toString(QStringLiteral("yyyyMMdd"));
    default:
        return QString();
    }
}

QString zuluDateString(const QDateTime& date)
{
    return utcText(date);
}

QString zeroZuluDayString(const QDateTime& date)
{
    // The day is taken as the value shows it and its midnight placed in the machine's zone. Two
    // hours ahead of UTC, 5 May 2024 gives "20240504T220000Z", a text that names the day before.
    return utcText(QDateTime(date.date(), QTime(0, 0), Qt::LocalTime));
}

QString zeroZuluGreenwichTimeDayString(const QDateTime& date)
{
    // Midnight is set in UTC itself, so the day never shifts: 5 May 2024 gives "20240505T000000Z"
    // on every machine.
    return utcText(QDateTime(date.date(), QTime(0, 0), QTimeZone::utc()));
}

QString endDayZulu235900String(const QDateTime& date)
{
    return utcText(QDateTime(date.date(), QTime(23, 59), Qt::LocalTime));
}

QString dayString(const QDateTime& date)
{
    return dayText(date, "");
}

QString zeroStartDayString(const QDateTime& date)
{
    return dayText(date, "T000000");
}

QString zeroEndDayString(const QDateTime& date)
{
    // The day is not moved forward; a caller that wants the midnight after the last day passes the
    // following day.
    return dayText(date, "T000000");
}

QString endDay235959String(const QDateTime& date)
{
    return dayText(date, "T235959");
}

QString endDay235900String(const QDateTime& date)
{
    return dayText(date, "T235900");
}
