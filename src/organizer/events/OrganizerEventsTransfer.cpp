/*
 * Turns calendar entries into clipboard, drag and file data, and reads calendar texts back from
 * pasteboard bytes. Entries rendered as iCalendar pass through calendarText, which fills in a
 * missing UID and time stamp; calendarData then returns a single entry's whole text, or cuts the
 * blocks out of several and wraps them in one calendar. writeCalendarFile joins that data with a
 * name built from the first entry. copyMimeData packs one text per entry into a property list, and
 * calendarTextsFromMime unpacks such a list on a paste.
 */
#include "organizer/events/OrganizerEventsTransfer.h"

#include "foundation/FormattingUtil.h"
#include "foundation/SafeFileName.h"
#include "organizer/tables/OrganizerDragFile.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "syncmodel/QVVCalendarElem.h"

#include <QUuid>

namespace eventstransfer {

namespace {

constexpr int kBytesPerEvent = 500;
const QString kNoDate = QStringLiteral("No date");
const QString kNoDescriptionFileName = QStringLiteral("nodescrip_filename_ics");
const QString kOthersFileName = QStringLiteral("others_filename_ics");
const QString kFallbackFileName = QStringLiteral("Event.ics");
const QString kCopyFormat = QStringLiteral("%@ on %@\nAt:%@\nNotes: %@");
const QString kLaterCopyFormat = QStringLiteral("\n%@ on %@\nAt:%@\nNotes: %@");
const QString kWrapperBegin = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
const QString kWrapperEnd = QStringLiteral("END:VCALENDAR\r\n");

QString calendarText(QVVCalendarElem& event)
{
    // The candidates are the entry's own identifier, then its source URI, then a new random one.
    // The result matters only where the rendering has no UID; an entry with neither identifier
    // then gets a different one on each call.
    QString uid = event.elemUUID();
    if (uid.isEmpty())
        uid = event.sourceURI();
    if (uid.isEmpty())
        uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return withRequiredItemProperties(event.foreignVCalendarRepresentation20(), uid,
                                      platform::Clock::instance().currentDateTime());
}

// Index of the line that starts with keyword (case-insensitive), -1 if none.
qsizetype lineStart(const QString& text, const QString& keyword, qsizetype from = 0)
{
    // Tests the position from and each position just after a line feed, so a keyword inside a
    // line's value does not match. For that to hold, from must itself be the start of a line.
    qsizetype at = from;
    while (at >= 0 && at < text.size()) {
        if (text.mid(at, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0)
            return at;
        const qsizetype next = text.indexOf(QLatin1Char('\n'), at);
        at = next < 0 ? -1 : next + 1;
    }
    return -1;
}

} // namespace

QString withRequiredItemProperties(const QString& calendarText, const QString& uid, const QDateTime& stamp)
{
    QString text = calendarText;
    for (const QString& kind : {QStringLiteral("VEVENT"), QStringLiteral("VTODO")}) {
        qsizetype begin = lineStart(text, QStringLiteral("BEGIN:") + kind);
        while (begin >= 0) {
            // The block ends at its END line, so that the UID of a later entry is not taken for
            // this one's. Without an END line the rest of the text counts as the block.
            const qsizetype end = lineStart(text, QStringLiteral("END:") + kind, begin);
            const QString block = text.mid(begin, end < 0 ? -1 : end - begin);
            QString added;
            // The UID property may carry parameters, so a colon and a semicolon after the name
            // both count as present.
            if (lineStart(block, QStringLiteral("UID:")) < 0 && lineStart(block, QStringLiteral("UID;")) < 0)
                added += QStringLiteral("UID:") + uid + QStringLiteral("\r\n");
            if (lineStart(block, QStringLiteral("DTSTAMP")) < 0)
                added += QStringLiteral("DTSTAMP:") + stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
                    + QStringLiteral("\r\n");
            const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), begin);
            if (lineEnd < 0)
                break;
            text.insert(lineEnd + 1, added);
            // The search resumes behind the inserted lines: with the line feed at index 40 and 30
            // characters added it goes on at 71, again the start of a line.
            begin = lineStart(text, QStringLiteral("BEGIN:") + kind, lineEnd + 1 + added.size());
        }
    }
    return text;
}

QString copyText(const Events& events)
{
    QString text;
    bool first = true;
    // An empty pointer is skipped before first is cleared, so the text does not begin with the
    // line break of the later format.
    for (const Event& event : events) {
        if (!event)
            continue;
        const QString date = event->dateString();
        text += FormattingUtil::stringWithFormat(first ? kCopyFormat : kLaterCopyFormat,
                                                 {event->descriptionString(), date.isEmpty() ? kNoDate : date,
                                                  event->locationString(), event->notesString()});
        first = false;
    }
    return text;
}

QString itemBlock(const QString& calendarText)
{
    qsizetype begin = lineStart(calendarText, QStringLiteral("BEGIN:VEVENT"));
    QString endKeyword = QStringLiteral("END:VEVENT");
    const qsizetype todo = lineStart(calendarText, QStringLiteral("BEGIN:VTODO"));
    // The earlier kind wins: an event at 60 and a task at 30 pick the task and its END keyword. A
    // block without its END line yields nothing, so no half block gets into a joined calendar.
    if (todo >= 0 && (begin < 0 || todo < begin)) {
        begin = todo;
        endKeyword = QStringLiteral("END:VTODO");
    }
    if (begin < 0)
        return {};
    const qsizetype end = lineStart(calendarText, endKeyword, begin);
    if (end < 0)
        return {};
    qsizetype stop = calendarText.indexOf(QLatin1Char('\n'), end);
    stop = stop < 0 ? calendarText.size() : stop + 1;
    QString block = calendarText.mid(begin, stop - begin);
    // Blocks are appended to one another, so one that ends with the text still needs a line break
    // of its own.
    if (!block.endsWith(QLatin1Char('\n')))
        block += QStringLiteral("\r\n");
    return block;
}

QString withProductId(const QString& calendarText)
{
    if (calendarText.isEmpty() || lineStart(calendarText, QStringLiteral("PRODID")) >= 0)
        return calendarText;
    const qsizetype version = lineStart(calendarText, QStringLiteral("VERSION"));
    if (version < 0)
        return calendarText;
    const qsizetype lineEnd = calendarText.indexOf(QLatin1Char('\n'), version);
    // A VERSION line that ends the text without a line break gets one first, so that the product
    // id stands on its own line.
    if (lineEnd < 0)
        return calendarText + QStringLiteral("\r\n") + kProductId + QStringLiteral("\r\n");
    QString text = calendarText;
    text.insert(lineEnd + 1, kProductId + QStringLiteral("\r\n"));
    return text;
}

QByteArray calendarData(const Events& events)
{
    Events present;
    for (const Event& event : events)
        if (event)
            present.push_back(event);
    if (present.empty())
        return {};
    // A single entry keeps its complete text, including the parts outside the event or task block
    // that itemBlock would drop.
    if (present.size() == 1)
        return withProductId(calendarText(*present.front())).toUtf8();
    QString text = kWrapperBegin + kProductId + QStringLiteral("\r\n");
    int blocks = 0;
    for (const Event& event : present) {
        // The blocks of the 2.0 rendering: the phone's own text may be a
        // vCalendar 1.0 one, whose properties a 2.0 reader does not take.
        const QString block = itemBlock(calendarText(*event));
        if (block.isEmpty())
            continue;
        text += block;
        ++blocks;
    }
    if (blocks == 0)
        return {};
    text += kWrapperEnd;
    QByteArray data;
    data.reserve(kBytesPerEvent * int(present.size()));
    data += text.toUtf8();
    return data;
}

QString fileNameForEvents(const Events& events)
{
    if (events.empty() || !events.front())
        return QString();
    const QString description = events.front()->descriptionString();
    QString name;
    // The first entry names the file for the whole list: with three entries its description is
    // joined with the further count 2.
    if (events.size() > 1)
        name = FormattingUtil::stringWithFormat(
            platform::localizedCountString(kOthersFileName, qlonglong(events.size() - 1)),
            {description, int(events.size() - 1)});
    else if (description.isEmpty())
        name = platform::localizedString(kNoDescriptionFileName);
    else
        name = description + QStringLiteral(".ics");
    return safeFileNameFromDescription(name, kFallbackFileName);
}

QString writeCalendarFile(const Events& events, const QString& folder)
{
    return writeOrganizerDragFile(folder, fileNameForEvents(events), calendarData(events), "events");
}

QMimeData* copyMimeData(const Events& events)
{
    QVariantList texts;
    for (const Event& event : events)
        if (event)
            texts << calendarText(*event).toUtf8();
    if (texts.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(copyText(events));
    mime->setData(kVCalendarType, platform::plist::toXml(texts));
    return mime;
}

QStringList calendarTextsFromMime(const QMimeData& mime, const QString& type)
{
    const QByteArray bytes = mime.data(type);
    if (bytes.isEmpty())
        return {};
    QString error;
    const QVariant value = platform::plist::read(bytes, &error);
    QVariantList items;
    // A readable property list gives its array, or its one value as a list of one. Bytes that are
    // no property list are taken as a single plain calendar text.
    if (value.isValid() && error.isEmpty())
        items = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    else
        items = {bytes};
    QStringList texts;
    for (const QVariant& item : items) {
        const QString text = item.typeId() == QMetaType::QByteArray ? QString::fromUtf8(item.toByteArray())
                                                                    : item.toString();
        if (!text.trimmed().isEmpty())
            texts << text;
    }
    return texts;
}

} // namespace eventstransfer
