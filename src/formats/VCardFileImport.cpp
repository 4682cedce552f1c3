#include "formats/VCardFileImport.h"

#include "formats/CalendarTimeZones.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardReader.h"
#include "foundation/NamedLog.h"
#include "platform/FileIO.h"
#include "platform/TextEncoding.h"

#include <QHash>


namespace {

const QString kEndVCalendar = QStringLiteral("END:VCALENDAR");
const QString kEndVCard = QStringLiteral("END:VCARD");

// The bytes with every fold (a line end and one blank or tab) removed whose
// next byte continues a UTF-8 sequence.
QByteArray withFoldsInsideCharactersJoined(const QByteArray& bytes)
{
    const auto isContinuation = [](char c) { return (quint8(c) & 0xC0) == 0x80; };
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            const qsizetype blank = i + (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1);
            if (blank + 1 < bytes.size() && (bytes[blank] == ' ' || bytes[blank] == '\t')
                && isContinuation(bytes[blank + 1]) && i > 0 && quint8(bytes[i - 1]) >= 0x80) {
                i = blank;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// Whether a file names Mac OS Roman as the character set of its values.
bool namesMacRoman(const QByteArray& bytes)
{
    const QByteArray upper = bytes.toUpper();
    return upper.contains("CHARSET=MACINTOSH") || upper.contains("CHARSET=MACROMAN")
        || upper.contains("CHARSET=X-MAC-ROMAN");
}

// A file's text by its byte-order mark (without one, a first byte 0 is
// UTF-16 big-endian, a second byte 0 little-endian: the files begin with an
// ASCII letter), else UTF-8 when it is valid, else Mac OS Roman when the file
// names it, else as bytes in no named set are read (a value whose CHARSET
// names another set is read in that set by the card and calendar readers).
std::optional<QString> decodeFileText(const QByteArray& bytes)
{
    using platform::text::Encoding;
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith('\0'))
        return platform::text::decode(bytes, Encoding::Utf16);
    if (bytes.size() >= 2 && bytes.at(1) == '\0')
        return platform::text::decode(bytes, Encoding::Utf16LE);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return platform::text::decode(bytes.mid(3), Encoding::Utf8);
    if (auto text = platform::text::decode(bytes, Encoding::Utf8))
        return text;
    // Some exporters fold a line inside a UTF-8 character: joined there, the
    // text may be UTF-8 all the same.
    const QByteArray joined = withFoldsInsideCharactersJoined(bytes);
    if (joined.size() != bytes.size()) {
        if (auto text = platform::text::decode(joined, Encoding::Utf8))
            return text;
    }
    if (namesMacRoman(bytes))
        return platform::text::decode(bytes, Encoding::MacRoman);
    return textOfUnnamedBytes(joined);
}

std::optional<QString> readFileText(const QString& path)
{
    // A FIFO or device is refused without waiting on it.
    QString error;
    const auto read = platform::readRegularFile(path, kMaxImportFileSize, platform::Symlinks::Follow, &error);
    if (!read) {
        QVLOG(qvlog::kXT, QStringLiteral("vCard import: %1").arg(error));
        return std::nullopt;
    }
    return decodeFileText(*read);
}

qsizetype skipLineBreaks(const QString& text, qsizetype from)
{
    while (from < text.size() && (text.at(from) == u'\r' || text.at(from) == u'\n'))
        ++from;
    return from;
}

// The next occurrence of a marker at or after from, remembered between calls
// so that a marker missing from the rest is searched for once.
class MarkerSearch {
public:
    MarkerSearch(const QString& text, const QString& marker) : m_text(text), m_marker(marker) {}
    qsizetype next(qsizetype from)
    {
        if (m_at != -1 && m_at < from && !m_gone)
            m_at = m_text.indexOf(m_marker, from);
        if (m_at == -1)
            m_gone = true;
        return m_gone ? -1 : m_at;
    }
    const QString& marker() const { return m_marker; }

private:
    const QString& m_text;
    QString m_marker;
    qsizetype m_at = -2;                        // below every start: searched at the first call
    bool m_gone = false;
};

// The next line at or after from that is marker, in any case (names are
// case-insensitive: RFC 2426's own example ends with "END:vCard"), with
// trailing blanks; remembered between calls as MarkerSearch does. A marker
// inside a value (an AGENT's escaped vCard) is no line of its own.
class LineSearch {
public:
    LineSearch(const QString& text, const QString& marker) : m_text(text), m_marker(marker) {}
    qsizetype next(qsizetype from)
    {
        if (m_at >= from || m_gone)
            return m_gone ? -1 : m_at;
        qsizetype at = from;
        while ((at = m_text.indexOf(m_marker, at, Qt::CaseInsensitive)) >= 0) {
            if (isWholeLine(at))
                break;
            at += m_marker.size();
        }
        m_at = at;
        m_gone = at < 0;
        return at;
    }
    const QString& marker() const { return m_marker; }

private:
    bool isWholeLine(qsizetype at) const
    {
        if (at > 0 && m_text.at(at - 1) != u'\n' && m_text.at(at - 1) != u'\r')
            return false;
        // Items joined without a line end between them ("END:VCARDBEGIN:VCARD").
        const qsizetype after = at + m_marker.size();
        if (QStringView(m_text).mid(after, 6).compare(QLatin1String("BEGIN:"), Qt::CaseInsensitive) == 0)
            return true;
        for (qsizetype i = after; i < m_text.size(); ++i) {
            const QChar c = m_text.at(i);
            if (c == u'\n' || c == u'\r')
                return true;
            if (c != u' ' && c != u'\t')
                return false;
        }
        return true;
    }

    const QString& m_text;
    QString m_marker;
    qsizetype m_at = -1;
    bool m_gone = false;
};

// With cardsOnly the items end at "END:VCARD" alone.
QStringList splitItems(const QString& text, bool cardsOnly = false)
{
    QStringList items;
    LineSearch calendars(text, cardsOnly ? kEndVCard : kEndVCalendar);
    LineSearch cards(text, kEndVCard);
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = calendars.next(from);
        qsizetype length = calendars.marker().size();
        if (end < 0) {
            end = cards.next(from);
            length = kEndVCard.size();
        }
        if (end < 0)
            break;
        items.append(text.mid(from, end + length - from));
        from = skipLineBreaks(text, end + length);
    }
    return items;
}

// Where an item whose text would begin at from really begins: after the
// last "BEGIN:VCALENDAR" or "END:VCALENDAR" line before its own BEGIN line,
// so that the boundary between two calendar objects of one file goes to
// neither item.
qsizetype itemStart(const QString& text, qsizetype from, qsizetype begin)
{
    const QStringView between = QStringView(text).mid(from, begin - from);
    qsizetype start = from;
    for (const QLatin1String marker : {QLatin1String("BEGIN:VCALENDAR"), QLatin1String("END:VCALENDAR")}) {
        const qsizetype at = between.lastIndexOf(marker);
        if (at >= 0)
            start = std::max(start, skipLineBreaks(text, from + at + marker.size()));
    }
    return std::min(start, begin);
}

// The VTIMEZONE blocks of a text with their TZIDs.
QList<std::pair<QString, QString>> timeZoneBlocks(const QString& text)
{
    QList<std::pair<QString, QString>> blocks;
    const QLatin1String begin("BEGIN:VTIMEZONE");
    const QLatin1String end("END:VTIMEZONE");
    for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at)) {
        const qsizetype last = text.indexOf(end, at);
        if (last < 0)
            break;
        const QString block = text.mid(at, last + end.size() - at);
        const QString id = timeZoneIdOfBlock(block);
        if (!id.isEmpty())
            blocks.append({id, block + QStringLiteral("\r\n")});
        at = last + end.size();
    }
    return blocks;
}

// The value of the first property of an item text named name (unfolded),
// with its parameters before the value in *params; empty without one.
QString propertyValue(const QString& item, const QString& name, QString* params = nullptr)
{
    QString unfolded = item;
    unfolded.replace(QLatin1String("\r\n "), QString()).replace(QLatin1String("\n "), QString());
    for (QStringView line : QStringView(unfolded).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(name, Qt::CaseInsensitive) || line.size() <= name.size())
            continue;
        const QChar next = line.at(name.size());
        if (next != u':' && next != u';')
            continue;
        const qsizetype colon = line.indexOf(u':', name.size());
        if (colon < 0)
            continue;
        if (params)
            *params = line.mid(name.size(), colon - name.size()).toString();
        return line.mid(colon + 1).toString();
    }
    return {};
}

// A recurring event's moved occurrences (VEVENTs with its UID and a
// RECURRENCE-ID) become events of their own, and their dates exception
// dates of the series, so that no occurrence shows twice.
void excludeMovedOccurrences(QStringList& items)
{
    const QString uidName = QStringLiteral("UID");
    const QString recurrenceIdName = QStringLiteral("RECURRENCE-ID");
    QHash<QString, qsizetype> series;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString uid = propertyValue(items[i], uidName);
        if (!uid.isEmpty() && propertyValue(items[i], recurrenceIdName).isEmpty()
            && !propertyValue(items[i], QStringLiteral("RRULE")).isEmpty() && !series.contains(uid))
            series.insert(uid, i);
    }
    for (const QString& item : std::as_const(items)) {
        QString params;
        const QString date = propertyValue(item, recurrenceIdName, &params);
        const auto master = series.constFind(propertyValue(item, uidName));
        if (date.isEmpty() || master == series.cend())
            continue;
        // A RANGE parameter names no date of the exception.
        QStringList kept;
        for (const QString& param : params.split(u';', Qt::SkipEmptyParts)) {
            if (!param.startsWith(QLatin1String("RANGE="), Qt::CaseInsensitive))
                kept.append(param);
        }
        QString& text = items[*master];
        const qsizetype end = text.lastIndexOf(QLatin1String("END:VEVENT"));
        if (end >= 0) {
            const QString line = QStringLiteral("EXDATE%1:%2\r\n")
                                     .arg(kept.isEmpty() ? QString() : u';' + kept.join(u';'), date.trimmed());
            text.insert(end, line);
        }
    }
}

QStringList splitCalendarItems(const QString& fileText)
{
    const QString text = withCrLfLineEnds(fileText);
    QStringList items;
    const qsizetype todo = text.indexOf(QLatin1String("BEGIN:VTODO"));
    const qsizetype event = text.indexOf(QLatin1String("BEGIN:VEVENT"));
    if (todo < 0 && event < 0)
        return items;
    qsizetype from = todo < 0 ? event : event < 0 ? todo : std::min(todo, event);
    const QList<std::pair<QString, QString>> blocks = timeZoneBlocks(text);
    MarkerSearch todoEnds(text, QStringLiteral("END:VTODO"));
    MarkerSearch eventEnds(text, QStringLiteral("END:VEVENT"));
    MarkerSearch todoBegins(text, QStringLiteral("BEGIN:VTODO"));
    MarkerSearch eventBegins(text, QStringLiteral("BEGIN:VEVENT"));
    while (from < text.size()) {
        const qsizetype todoBegin = todoBegins.next(from);
        const qsizetype eventBegin = eventBegins.next(from);
        if (todoBegin < 0 && eventBegin < 0)
            break;
        const qsizetype begin = todoBegin < 0 || eventBegin < 0 ? std::max(todoBegin, eventBegin)
                                                                : std::min(todoBegin, eventBegin);
        from = itemStart(text, from, begin);
        const qsizetype todoEnd = todoEnds.next(from);
        const qsizetype eventEnd = eventEnds.next(from);
        if (todoEnd < 0 && eventEnd < 0)
            break;
        const bool todoFirst = eventEnd < 0 || (todoEnd >= 0 && todoEnd < eventEnd);
        const qsizetype end = (todoFirst ? todoEnd : eventEnd)
                              + (todoFirst ? todoEnds.marker().size() : eventEnds.marker().size());
        // The zones its times name go with the item.
        const QString body = text.mid(from, end - from);
        QString zones;
        for (const auto& [id, block] : std::as_const(blocks)) {
            // A parameter gives the name without the escapes of the value.
            const QString plain = QString(id).remove(u'\\');
            bool named = false;
            for (const QString& name : {id, plain}) {
                named = named || body.contains(QStringLiteral("TZID=") + name, Qt::CaseInsensitive)
                        || body.contains(QStringLiteral("TZID=\"") + name, Qt::CaseInsensitive);
            }
            if (named && !body.contains(block.trimmed()))
                zones += block;
        }
        // An iCalendar item keeps its version: its texts are escaped.
        const qsizetype version = text.lastIndexOf(QLatin1String("\nVERSION:"), from);
        const bool icalendar = version >= 0 && QStringView(text).mid(version + 9, 3) == QLatin1String("2.0");
        items.append(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:%1\r\n").arg(icalendar ? "2.0" : "1.0") + zones + body
                     + QStringLiteral("\r\nEND:VCALENDAR\r\n"));
        from = skipLineBreaks(text, end);
    }
    excludeMovedOccurrences(items);
    return items;
}

} // namespace

bool hasValidVCardFromFile(const QString& path)
{
    const auto items = importVCardsFromFile(path);
    return items && !items->isEmpty();
}

std::optional<QStringList> importVCardsFromFile(const QString& path)
{
    const auto text = readFileText(path);
    if (!text)
        return std::nullopt;
    return splitItems(*text);
}

std::optional<QStringList> importVCalendarFromFile(const QString& path)
{
    const auto text = readFileText(path);
    if (!text)
        return std::nullopt;
    return splitCalendarItems(*text);
}

std::optional<QStringList> vCardTextsOfFileBytes(const QByteArray& bytes)
{
    const auto text = decodeFileText(bytes);
    if (!text)
        return std::nullopt;
    return splitItems(*text);
}

std::optional<QStringList> vCalendarTextsOfFileBytes(const QByteArray& bytes)
{
    const auto text = decodeFileText(bytes);
    if (!text)
        return std::nullopt;
    return splitCalendarItems(*text);
}

std::optional<QStringList> importVCardsFromString(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    return splitItems(text);
}

std::optional<QVariantList> importVCardsFromFileToDict(const QString& path)
{
    const auto text = readFileText(path);
    if (!text)
        return std::nullopt;
    QVariantList result;
    for (const QString& item : splitItems(*text, true)) {
        const QString card = isVCard21(item) ? getVCard30(item) : item;
        if (!card.isEmpty())
            result.append(QVariantMap{{QStringLiteral("SourceURI"), QStringLiteral("-1")},
                                      {QStringLiteral("vx-Data"), card}});
    }
    return result;
}
