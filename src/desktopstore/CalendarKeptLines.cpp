#include "desktopstore/CalendarKeptLines.h"

#include "formats/CardLines.h"
#include "formats/RecurrenceAlarmValues.h"

#include <libical/ical.h>

#include <climits>

#include <algorithm>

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
    if (name != "RRULE" && name != "EXRULE")
        return false;
    const QByteArray value = lineValue(unfolded).trimmed();
    const struct icalrecurrencetype rule = icalrecurrencetype_from_string(value.constData());
    icalerror_clear_errno();
    return rule.freq == ICAL_NO_RECURRENCE;
}

bool isDurationLine(QByteArrayView line)
{
    for (const QByteArrayView name : {QByteArrayView("DURATION"), QByteArrayView("TRIGGER")}) {
        if (line.size() > name.size() && QByteArrayView(line).first(name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (line[name.size()] == ':' || line[name.size()] == ';'))
            return true;
    }
    return false;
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
    QByteArray out;
    qsizetype copied = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        const qsizetype at = isDurationLine(line) ? cardlines::valueStart(line) : -1;
        if (at > 0) {
            if (const auto readable = readableDuration(line.sliced(at).trimmed().toByteArray())) {
                out += QByteArrayView(text).sliced(copied, start + at - copied);
                out += *readable;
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
