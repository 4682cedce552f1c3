/*
 * Finds where an AT answer ends and pulls the useful text out of it. One template does the end
 * search for both bytes and QString, so the two forms follow the same rules; extractATAnswer
 * builds on it to strip the framing. The version helpers work separately: makeVersionString first
 * compacts the caller's buffer in place and then picks a line, and versStringToLong turns a dotted
 * version into a number that can be compared.
 */
#include "links/ATAnswerText.h"

#include "platform/TextEncoding.h"

#include <QStringList>

namespace links {

namespace {
constexpr int kVersionLength = 11;

// The leading integer of a text, as a C string's int value reads it:
// blanks, an optional sign, digits; 0 when there are none; clamped to int.
qint64 leadingInt(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    qint64 value = 0;
    // Capping at INT_MAX + 1 on each digit keeps a long run of digits from overflowing, and still
    // lets "-2147483648" come out exactly. "99999999999" stops at 2147483648 and is clamped to
    // 2147483647 below.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<qint64>(value * 10 + (text[at].unicode() - u'0'), qint64(INT_MAX) + 1);
    value = negative ? -value : value;
    return std::clamp<qint64>(value, INT_MIN, INT_MAX);
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isTrailingFill(char c)
{
    return isLineEnd(c) || c == ' ';
}

bool isTrailingFill(QChar c)
{
    return isLineEnd(c) || c == u' ';
}

ATFinalLine classifyFinalLine(QLatin1StringView line)
{
    if (line == QLatin1StringView("OK"))
        return ATFinalLine::Ok;
    if (line == QLatin1StringView("CONNECT"))
        return ATFinalLine::Connect;
    // A substring test, since error lines carry more text, while OK and CONNECT must be the whole
    // line.
    if (line.contains(QLatin1StringView("ERROR")))
        return ATFinalLine::Error;
    // The exact match has to come before the substring test below, which would also accept the
    // bare word.
    if (line == QLatin1StringView("ChannelID:"))
        return ATFinalLine::ChannelID;
    if (line.contains(QLatin1StringView("ChannelID:")))
        return ATFinalLine::ChannelIDNumber;
    return ATFinalLine::None;
}

ATFinalLine classifyFinalLine(QByteArrayView line)
{
    return classifyFinalLine(QLatin1StringView(line));
}

ATFinalLine classifyFinalLine(QStringView line)
{
    // The result words are ASCII: characters beyond Latin-1 (made "?") cannot
    // form one, so the text reads as its bytes do.
    return classifyFinalLine(QLatin1StringView(line.toLatin1()));
}

template <typename View>
ATAnswerEnd findAnswerEnd(View text)
{
    const ATAnswerEnd none{ATFinalLine::None, text.size()};
    qsizetype last = text.size() - 1;
    bool lineEnded = false;
    // Walks back over the fill and notes whether a CR or LF was in it; blanks alone do not finish
    // a line.
    for (; last >= 0 && isTrailingFill(text[last]); --last)
        lineEnded = lineEnded || isLineEnd(text[last]);
    if (last < 0 || !lineEnded)
        return none;
    // For "ABC\r\nOK\r\n" last stops at 6, the K, and first moves back to 5, so the answer is Ok
    // with lineStart 5.
    qsizetype first = last;
    while (first > 0 && !isLineEnd(text[first - 1]))
        --first;
    const ATFinalLine line = classifyFinalLine(text.sliced(first, last - first + 1));
    return line == ATFinalLine::None ? none : ATAnswerEnd{line, first};
}
} // namespace

ATAnswerEnd findATAnswerEnd(QStringView text)
{
    return findAnswerEnd(text);
}

ATAnswerEnd findATAnswerEnd(QByteArrayView bytes)
{
    return findAnswerEnd(bytes);
}

qint64 versStringToLong(const QString& version)
{
    if (version.isEmpty())
        return 0;
    const QStringList parts = version.split(u'.');
    if (parts.size() != 3)
        return 0;
    // A suffix in a part is ignored: "2.10b.3" gives 2010003.
    return leadingInt(parts[0]) * 1000000 + leadingInt(parts[1]) * 1000 + leadingInt(parts[2]);
}

QString nonErrorString(const QString& text)
{
    if (text.isEmpty() || text.contains(QLatin1String("ERROR")))
        return QString();
    return text;
}

QString identificationValue(const QString& answer, QStringView command)
{
    QStringView value(answer);
    QStringView name = command;
    if (name.startsWith(QLatin1String("AT"), Qt::CaseInsensitive))
        name = name.mid(2);
    // The prefix goes only when a colon directly follows the name, so a value that merely begins
    // with the command's name stays whole.
    if (!name.isEmpty() && value.startsWith(name, Qt::CaseInsensitive) && value.mid(name.size()).startsWith(u':'))
        value = value.mid(name.size() + 1).trimmed();
    // A quote inside means several quoted texts: "A","B" stays as it is, because cutting the outer
    // quotes would leave A","B.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')
        && !value.mid(1, value.size() - 2).contains(u'"'))
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

QString extractATAnswer(const QString& rawAnswer)
{
    if (rawAnswer.isEmpty())
        return QStringLiteral("");
    const ATAnswerEnd end = findATAnswerEnd(rawAnswer);
    // The second test also catches an error line with more text after it, where the final line is
    // something else.
    if (end.line == ATFinalLine::Error || rawAnswer.contains(QLatin1String("ERROR\r\n")))
        return QStringLiteral("ERROR");
    QStringView text(rawAnswer);
    // "ABC\r\nOK\r\n" is cut at 5 to "ABC\r\n", and the loops below leave "ABC". Other final
    // lines, such as CONNECT, stay in the text.
    if (end.line == ATFinalLine::Ok)
        text.truncate(end.lineStart);
    while (!text.isEmpty() && isLineEnd(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isLineEnd(text.back()))
        text.chop(1);
    return text.toString();
}

qsizetype stripAndCompactBuffer(QByteArray& text)
{
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    qsizetype out = 0;
    for (qsizetype in = 0; in < text.size(); ++in) {
        const char c = text[in];
        if (isLineEnd(c)) {
            // Written line ends are all LF, so checking the last written byte is enough to drop
            // the rest of a run. "A\r\n\r\nB" becomes "A\nB" with length 3; out never passes in,
            // so the copy can work in place.
            if (out > 0 && text[out - 1] == '\n')
                continue;
            text[out++] = '\n';
        } else {
            text[out++] = c;
        }
    }
    text.truncate(out);
    return out;
}

QString makeVersionString(QByteArray& text)
{
    stripAndCompactBuffer(text);
    // Without an echo the search starts at 0: "\nR1\n" has its first line end at 0 and yields
    // "R1".
    qsizetype from = text.indexOf("AT+CGMR");
    if (from < 0)
        from = 0;
    const qsizetype lineEnd = text.indexOf('\n', from);
    if (lineEnd < 0)
        return QString();
    qsizetype end = text.indexOf('\n', lineEnd + 1);
    if (end < 0)
        end = text.size();
    // For "AT+CGMR\nR1\n" lineEnd is 7 and end is 10, so 2 characters are taken from position 8.
    const QByteArray line = text.mid(lineEnd + 1, std::min<qsizetype>(end - lineEnd - 1, kVersionLength));
    if (line.isEmpty())
        return QString();
    // If decoding fails, the bytes are read as Latin-1, so a line that was found still gives a
    // text.
    return platform::text::decode(line, platform::text::Encoding::Windows1252).value_or(QString::fromLatin1(line));
}

} // namespace links
