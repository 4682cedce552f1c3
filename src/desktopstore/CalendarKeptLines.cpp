#include "desktopstore/CalendarKeptLines.h"

#include "desktopstore/ContentLines.h"
#include "formats/CARD_Parser.h"
#include "formats/CardLines.h"
#include "formats/VCardReaderMapping.h"
#include "formats/RecurrenceAlarmValues.h"

#include <libical/ical.h>

#include <QByteArrayMatcher>
#include <QRegularExpression>

#include <climits>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

namespace desktopstore {

namespace {

const QByteArray kKeptLineMarker = QByteArrayLiteral("X-MARVESTO-KEPT-LINE:");

// The value of an unfolded content line: the text after the first ":" that
// is not inside a quoted parameter value.
QByteArray lineValue(const QByteArray& line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.mid(i + 1);
    }
    return {};
}

bool isUnreadableLine(const QByteArray& unfolded)
{
    const qsizetype nameEnd = std::min(unfolded.indexOf(':') < 0 ? unfolded.size() : unfolded.indexOf(':'),
                                       unfolded.indexOf(';') < 0 ? unfolded.size() : unfolded.indexOf(';'));
    const QByteArray name = unfolded.left(nameEnd).trimmed().toUpper();
    // A property libical has no name for (vCalendar 1.0's DCREATED, AALARM)
    // would be dropped; one of its own (X-) it keeps.
    const bool propertyName = !name.isEmpty() && unfolded.contains(':')
        && std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(uchar(c)) || c == '-'; });
    if (propertyName && name != "BEGIN" && name != "END" && !name.startsWith("X-")
        && icalproperty_string_to_kind(name.constData()) == ICAL_NO_PROPERTY)
        return true;
    if (name != "RRULE" && name != "EXRULE")
        return false;
    const QByteArray value = lineValue(unfolded).trimmed();
    const struct icalrecurrencetype rule = icalrecurrencetype_from_string(value.constData());
    icalerror_clear_errno();
    return rule.freq == ICAL_NO_RECURRENCE;
}

// Whether the line is one of the properties named (upper case).
bool isLineOf(QByteArrayView line, std::initializer_list<QByteArrayView> names)
{
    for (const QByteArrayView name : names) {
        if (line.size() > name.size() && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (line[name.size()] == ':' || line[name.size()] == ';'))
            return true;
    }
    return false;
}

// The text with each line of the properties named replaced by what replaced
// answers for its head (the bytes before the value's colon) and value (told
// whether a fold goes on with it); a line it answers none for stays as it is.
template <typename Replaced>
QByteArray withValuesReplaced(const QByteArray& text, std::initializer_list<QByteArrayView> names, Replaced replaced)
{
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        const qsizetype at = isLineOf(line, names) ? cardlines::valueStart(line) : -1;
        qsizetype next = end;
        while (next < text.size() && (text[next] == '\r' || text[next] == '\n'))
            ++next;
        const bool folded = next < text.size() && (text[next] == ' ' || text[next] == '\t');
        if (at > 0) {
            if (const std::optional<QByteArray> written = replaced(line.first(at - 1), line.sliced(at), folded)) {
                out += QByteArrayView(text).sliced(copied, start - copied);
                out += *written;
                copied = end;
            }
        }
        start = end + 1;
    }
    if (copied == 0)
        return text;
    out += QByteArrayView(text).sliced(copied);
    return out;
}

// The duration as the import reads it, where libical reads it otherwise;
// none where both agree, the value is no duration, or it is past what
// libical holds.
std::optional<QByteArray> readableDuration(const QByteArray& value)
{
    const QString text = QString::fromLatin1(value);
    const std::optional<qint64> seconds = durationInSeconds(text);
    const std::optional<QString> written = iCalendarDuration(text);
    if (!seconds || !written || *seconds > INT_MAX / 2 || *seconds < INT_MIN / 2)
        return std::nullopt;
    const struct icaldurationtype theirs = icaldurationtype_from_string(value.constData());
    icalerror_clear_errno();
    if (!icaldurationtype_is_bad_duration(theirs) && icaldurationtype_as_int(theirs) == *seconds)
        return std::nullopt;
    return written->toLatin1();
}

} // namespace

QByteArray withDurationsAsImportReads(const QByteArray& text)
{
    return withValuesReplaced(text, {"DURATION", "TRIGGER"},
                              [](QByteArrayView head, QByteArrayView value, bool) -> std::optional<QByteArray> {
        if (const std::optional<QByteArray> duration = readableDuration(value.trimmed().toByteArray()))
            return head + ':' + *duration;
        // A trigger at a date and time written without VALUE=DATE-TIME, as
        // some programs do, is read as the date and time it is.
        static const QRegularExpression dateTime(QStringLiteral("^\\d{8}T\\d{6}Z?$"));
        const QByteArray upperHead = head.toByteArray().toUpper();
        if ((upperHead == "TRIGGER" || upperHead.startsWith("TRIGGER;")) && !upperHead.contains("VALUE=")
            && dateTime.match(QString::fromLatin1(value.trimmed())).hasMatch())
            return head + ";VALUE=DATE-TIME:" + value;
        return std::nullopt;
    });
}

QByteArray withTextEndsKept(const QByteArray& text)
{
    return withValuesReplaced(text, {"SUMMARY", "DESCRIPTION", "LOCATION"},
                              [](QByteArrayView head, QByteArrayView value, bool folded) -> std::optional<QByteArray> {
        // libical reads an unknown escape as a blank, and a backslash at
        // the value's end as nothing: neither is trimmed.
        const bool leading = value.startsWith(' ');
        const bool trailing = !folded && (value.endsWith(' ') || value.endsWith('\t'));
        if (!leading && !trailing)
            return std::nullopt;
        QByteArray kept = value.toByteArray();
        if (trailing)
            kept.append('\\');
        if (leading)
            kept.prepend('\\');
        return head + ':' + kept;
    });
}

QByteArray withQuotedPrintableDecoded(const QByteArray& text)
{
    static const QByteArrayMatcher marker("QUOTED-PRINTABLE");
    if (marker.indexIn(text.toUpper()) < 0)
        return text;
    const CARD_ParserPolicy policy = storeLinePolicy(true);
    const auto lineEndAfter = [&text](qsizetype at) {
        const qsizetype lf = text.indexOf('\n', at);
        return lf < 0 ? text.size() : lf + 1;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype stop = lineEndAfter(at);
        QByteArrayView line = QByteArrayView(text).sliced(at, stop - at);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const qsizetype start = cardlines::valueStart(line);
        if (start < 1 || cardlines::encodingOfHead(line.first(start - 1)) != cardlines::ValueEncoding::QuotedPrintable) {
            out += QByteArrayView(text).sliced(at, stop - at);
            at = stop;
            continue;
        }
        // The value goes on after a soft break ("=" at a line's end) and in
        // folded lines.
        QByteArrayView last = line;
        while (stop < text.size() && (last.endsWith('=') || text[stop] == ' ' || text[stop] == '\t')) {
            const qsizetype next = lineEndAfter(stop);
            last = QByteArrayView(text).sliced(stop, next - stop);
            while (last.endsWith('\n') || last.endsWith('\r'))
                last.chop(1);
            stop = next;
        }
        const QList<QByteArray> logical = cardlines::logicalLines(QByteArrayView(text).sliced(at, stop - at), true);
        const std::optional<ContentLine> parsed =
            logical.size() == 1 ? parseContentLine(logical.first(), policy) : std::nullopt;
        // A value that decodes to a NUL stays as written: the calendar
        // parser would end the whole text there.
        QString value = parsed ? parsed->decodedValue() : QString();
        if (!parsed || value.contains(QChar(0))) {
            out += QByteArrayView(text).sliced(at, stop - at);
            at = stop;
            continue;
        }
        // iCalendar text: a line break and a backslash escaped.
        value.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
        value.replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n"));
        out += (headOfDecodedLine(line.first(start - 1), true) + u':' + value).toUtf8() + "\r\n";
        at = stop;
    }
    return out;
}

QByteArray withEmptyParametersDropped(const QByteArray& text)
{
    if (!text.contains(";:"))
        return text;
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype lf = text.indexOf('\n', at);
        const qsizetype stop = lf < 0 ? text.size() : lf + 1;
        const QByteArrayView line = QByteArrayView(text).sliced(at, stop - at);
        // A folded line goes on with a value: it has no parameters.
        const qsizetype start = line.startsWith(' ') || line.startsWith('\t') ? -1 : cardlines::valueStart(line);
        qsizetype headEnd = start - 1;
        while (headEnd > 1 && line[headEnd - 1] == ';')
            --headEnd;
        if (start < 0 || headEnd == start - 1) {
            out += line;
        } else {
            out += line.first(headEnd);
            out += line.sliced(start - 1);
        }
        at = stop;
    }
    return out;
}

MarkedText markUnreadableLines(const QByteArray& text)
{
    MarkedText marked;
    qsizetype at = 0;
    while (at < text.size()) {
        // One content line: a physical line and the folded ones after it.
        qsizetype end = at;
        do {
            const qsizetype lf = text.indexOf('\n', end);
            end = lf < 0 ? text.size() : lf + 1;
        } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
        const QByteArray raw = text.mid(at, end - at);
        QByteArray unfolded = raw;
        for (const char* fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"})
            unfolded.replace(QByteArray(fold), QByteArray());
        if (isUnreadableLine(unfolded.trimmed())) {
            marked.text += kKeptLineMarker + QByteArray::number(marked.keptLines.size()) + "\r\n";
            marked.keptLines.append(raw.endsWith('\n') ? raw : raw + "\r\n");
        } else {
            marked.text += raw;
        }
        at = end;
    }
    return marked;
}

QByteArray restoreKeptLines(QByteArray text, const QList<QByteArray>& keptLines)
{
    for (qsizetype n = 0; n < keptLines.size(); ++n)
        text.replace(QByteArray(kKeptLineMarker + QByteArray::number(n) + "\r\n"), keptLines[n]);
    return text;
}

void dropParseErrors(icalcomponent* c)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
    for (icalcomponent* sub = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        dropParseErrors(sub);
}

} // namespace desktopstore
