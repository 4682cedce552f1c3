#include "desktopstore/CalendarKeptLines.h"

#include <libical/ical.h>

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

} // namespace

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
