/*
 * Reads one block of calendar or card text, from its BEGIN to its END, into a VCalendarDictionary.
 * getItem attaches a CalendarRun to a CARD_Parser, which delivers properties to handle: the first
 * BEGIN opens the item, a later one is read by a nested reader, after which the parser is moved
 * past that block. Ends, rule ends and exception dates depend on the start, which may come after
 * them, so their texts are kept and worked out at the END. Nested readers share the time zones and
 * the iCalendar flag with the reader that made them.
 */
#include "formats/VCalendar2ElemsParser.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/CARD_Parser.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardReader.h"
#include "formats/VCardReaderMapping.h"
#include "foundation/NamedLog.h"
#include "foundation/QuorNSStringCompareAdds.h"
#include "platform/SyncChange.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace {

// Nested blocks deeper than this are refused.
constexpr int kMaxNesting = 16;
const QByteArray kVBodyEnd = QByteArrayLiteral("END:VBODY");
constexpr long long kVBodyBeginLength = 13; // "BEGIN:VBODY" and CR LF

const QString kSubitems = QStringLiteral("Subitems");
const QString kDuration = QStringLiteral("DURATION");
const QString kStartDate = QStringLiteral("start date");
const QString kEndDate = QStringLiteral("end date");
const QString kDueDate = QStringLiteral("due date");
const QString kExceptionDates = QStringLiteral("exception dates");
const QString kRecurrenceDates = QStringLiteral("recurrence dates");
const QString kDueDateIsDateOnly = QStringLiteral("due date is date only");
const QString kValarm = QStringLiteral("VALARM");
// An alarm's lead time that counts from the end (or the due date) until the
// item is finished.
const QString kFromEnd = QStringLiteral("from end");
constexpr qsizetype kWallClockLength = 15; // YYYYMMDDTHHMMSS

// Values arrive as bytes or as strings; bytes are read as UTF-8.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// A date value of the forms YYYYMMDD, YYYYMMDDTHHMMSS, YYYYMMDDTHHMMSSZ;
// invalid for anything else.
QDateTime dateOf(const QString& text)
{
    if (!isTimeString(text))
        return QDateTime();
    return getNSCalendarDateFromT_Time(text);
}

// A date value with its parameters: a date and time without "Z" and with a
// TZID is the wall-clock time of that zone, the text's own definition of it
// first (an unknown zone leaves it local time, with a log line); everything
// else is read as dateOf reads it.
QDateTime dateWithParams(const QString& text, const QVariantList& params, const CalendarTimeZones* zones)
{
    // The length decides whether a zone applies, so callers pass trimmed text. Eight characters (a
    // date) and sixteen (with "Z") return here and their TZID is not looked at.
    const QDateTime date = dateOf(text);
    if (!date.isValid() || text.size() != kWallClockLength)
        return date;
    const QString tzid = vcardreader::paramValue(params, QLatin1String("TZID"));
    if (tzid.isEmpty())
        return date;
    if (zones) {
        // Only the date and time fields are taken from the first reading, which took them as local
        // time. "20240601T090000" with TZID=Europe/Berlin is nine o'clock in Berlin, returned as
        // the same instant in local time. When the text's own definitions give no instant, the
        // zone is looked up by name.
        if (const std::optional<QDateTime> instant = zones->instantOf(tzid, date.date(), date.time()))
            return instant->toLocalTime();
    }
    const QTimeZone zone = timeZoneOfName(tzid);
    if (!zone.isValid()) {
        QVLOG(qvlog::kXT,
              QStringLiteral("vCalendar reader: unknown time zone %1, %2 read as local time\n").arg(tzid, text));
        return date;
    }
    return QDateTime(date.date(), date.time(), zone).toLocalTime();
}

// Appends the dates of the parts of an EXDATE or RDATE value to dates, a
// period by its start. Unreadable parts are skipped; a date past
// kMaxListDates is counted in leftOut.
void appendDates(QVariantList& dates, qsizetype& leftOut, const QStringList& parts, const QVariantList& params,
                 const CalendarTimeZones* zones)
{
    for (const QString& part : parts) {
        // Tested before the part is read, so once the list is full, unreadable parts count as left
        // out as well.
        if (dates.size() >= kMaxListDates) {
            ++leftOut;
            continue;
        }
        // "20240601T090000Z/PT1H" is cut at the slash to "20240601T090000Z".
        const QDateTime date = dateWithParams(part.section(u'/', 0, 0).trimmed(), params, zones);
        if (date.isValid())
            dates.append(date);
    }
}

// The end of a rule as its text gives it: UNTIL= of an iCalendar rule, the
// last word of a vCalendar 1.0 rule when that is a date; empty without one.
QString ruleEndText(const QString& rule)
{
    // UNTIL has to stand at the start or after a semicolon. "FREQ=DAILY;UNTIL=20240601T090000"
    // gives "20240601T090000".
    static const QRegularExpression until(QStringLiteral("(?:^|;)\\s*UNTIL=([0-9TZtz]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = until.match(rule); match.hasMatch())
        return match.captured(1);
    // "D1 20240601T090000" gives its last word, while "W1 MO #10" ends in a count and gives an
    // empty text.
    const QString last = rule.trimmed().section(u' ', -1);
    return isTimeString(last) ? last : QString();
}

// Compared without regard to case or outer spaces. A value that is not listed, an empty one
// included, becomes "none" instead of leaving the status out.
QString statusFor(const QString& value)
{
    const QString upper = value.trimmed().toUpper();
    if (upper == QLatin1String("ACCEPTED") || upper == QLatin1String("SENT") || upper == QLatin1String("TENTATIVE")
        || upper == QLatin1String("CONFIRMED") || upper == QLatin1String("DELEGATED"))
        return QStringLiteral("inprocess");
    if (upper == QLatin1String("NEEDS ACTION"))
        return QStringLiteral("needsaction");
    if (upper == QLatin1String("DECLINED"))
        return QStringLiteral("cancelled");
    if (upper == QLatin1String("COMPLETED"))
        return QStringLiteral("completed");
    return QStringLiteral("none");
}

void appendEntry(QVariantMap& item, const QString& key, QVariantMap entry, const QVariantList& params)
{
    if (!params.isEmpty())
        entry.insert(VCardDictionary::kParams, params);
    QVariant& slot = item[key];
    QVariantList list = slot.toList();
    // The slot lets go of the list before the append; otherwise both would share the data and each
    // append would copy all earlier entries.
    slot.clear();
    list.append(entry);
    slot = std::move(list);
}

// The blocks whose properties enterCalendarData reads. VCARD and VALARM have ways of their own in
// handle, and other blocks keep their values as they come.
bool isCalendarBlock(const QString& type)
{
    return type == QLatin1String("VCALENDAR") || type == QLatin1String("VEVENT") || type == QLatin1String("VTODO");
}

// The character set a value without one is read in: the description's, when
// the converter knows it, else UTF-8.
QString fallbackCharset(const QVSyncDeviceDescription* description)
{
    // The description may be null, and its name is used only when the converter knows it, so the
    // result can always be used for decoding.
    const QString named = description ? description->defaultCharset() : QString();
    if (!named.isEmpty() && isKnownCharsetName(named))
        return named;
    return QStringLiteral("UTF-8");
}

} // namespace

// The state of reading one block. It works directly on the fields of its owner, such as the block
// type and the refusal, and exists only while getItem runs. Properties enter through handle; fail
// and endItem are the two ways in which it stops the parser.
struct CalendarRun : vcardreader::PropertyCollector {
    CalendarRun(VCalendar2ElemsParser* calendarReader, bool isVersion21)
        : PropertyCollector(vcardreader::Reader::Item, isVersion21)
        , owner(calendarReader)
        , base(calendarReader->_startingPos)
    {
        setFallbackCharset(fallbackCharset(owner->_syncDescription));
    }

    VCalendar2ElemsParser* owner;
    // The parser counts from the start of its piece, so base is added to its positions and taken
    // off again when it is told where to go on.
    long long base; // offset of the parsed piece in the text
    // Empty until the first BEGIN; the helpers below use it without a test and may be called only
    // after that.
    std::optional<VCalendarDictionary> item;
    // Once either of these is set, handle ignores further properties.
    bool failed = false;
    bool finished = false;
    // The start as the text gave it, for the values read in its zone.
    QString startText;
    QVariantList startParams;
    // Set by a DURATION whether or not it can be read, so that enterDateOnlyForms does not give
    // such an event a one-day length.
    bool hasDuration = false;
    // The end (DTEND, a task's DUE) as the text gave it.
    QString endKey;
    QString endText;
    QVariantList endParams;
    // A rule's end as the text gave it, by the rule's place in the list.
    QList<std::pair<qsizetype, QString>> ruleEnds;
    // EXDATE and RDATE values, read when the start is known.
    struct DateList {
        QString key;
        QString text;
        QVariantList params;
    };
    QList<DateList> dateLists;

    const CalendarTimeZones* zones() const { return owner->_zones; }

    // The dates of the EXDATE and RDATE values. A date without a time of an
    // item whose start has one is the occurrence on that day: the start's
    // time of day in the start's zone. A list is made on the first value
    // with a part; each keeps at most kMaxListDates dates.
    void enterDateLists()
    {
        const QString start = startText.trimmed();
        // Longer than eight characters means the start has a time of day that a bare date can
        // borrow.
        const bool timedStart = start.size() > 8 && isTimeString(start);
        struct Collected {
            QVariantList dates;
            qsizetype leftOut = 0;
        };
        QHash<QString, Collected> collected;
        for (const DateList& list : std::as_const(dateLists)) {
            // Dates are separated by ";" (vCalendar 1.0) or "," (iCalendar).
            QString text = list.text;
            QStringList parts = text.replace(u',', u';').split(u';', Qt::SkipEmptyParts);
            if (parts.isEmpty())
                continue;
            bool dates = false;
            for (QString& part : parts) {
                const QString value = part.trimmed();
                if (timedStart && value.size() == 8 && isTimeString(value)) {
                    // With a start of "20240601T090000", the exception "20240610" becomes
                    // "20240610T090000". mid(8) takes everything from the "T" on, including a "Z".
                    part = value + start.mid(8);
                    dates = true;
                }
            }
            Collected& into = collected[list.key];
            // After borrowing the start's time the value is read in the start's zone. This goes
            // for the whole value, since its parts share one set of parameters.
            appendDates(into.dates, into.leftOut, parts, dates ? startParams : list.params, zones());
        }
        for (auto it = collected.begin(); it != collected.end(); ++it) {
            item->map().insert(it.key(), std::move(it->dates));
            if (it->leftOut > 0)
                QVLOG(qvlog::kXT,
                      QStringLiteral("vCalendar reader: %1 of the item's %2 past the first %3 left out\n")
                          .arg(it->leftOut)
                          .arg(it.key())
                          .arg(kMaxListDates));
        }
    }

    // An end without a zone of a start with one is the wall clock of the
    // start's zone; an end before the start is taken as the start.
    void enterEnd()
    {
        QVariantMap& map = item->map();
        const QString end = endText.trimmed();
        // A start of 09:00 with TZID=Europe/Berlin and an end of "20240601T100000" without a TZID
        // give an end at 10:00 in Berlin, replacing the local time that enterCalendarData had
        // stored.
        if (!endKey.isEmpty() && end.size() == kWallClockLength
            && vcardreader::paramValue(endParams, QLatin1String("TZID")).isEmpty()
            && !vcardreader::paramValue(startParams, QLatin1String("TZID")).isEmpty()) {
            if (const QDateTime date = dateWithParams(end, startParams, zones()); date.isValid())
                map.insert(endKey, date);
        }
        // Both dates are fetched again after the correction above, so the comparison sees the end
        // in its final zone. A missing date is invalid and leaves the map as it is.
        const QDateTime start = map.value(kStartDate).toDateTime();
        const QDateTime date = map.value(endKey).toDateTime();
        if (!endKey.isEmpty() && start.isValid() && date.isValid() && date < start) {
            QVLOG(qvlog::kXT, QStringLiteral("vCalendar reader: an end before the start read as the start\n"));
            map.insert(endKey, start);
        }
    }

    // A rule's end without a zone is the wall clock of the start's zone.
    void enterRuleEnds()
    {
        const QString listKey = QString::fromLatin1(calendarkey::kRecurrences);
        QVariantList rules = item->map().value(listKey).toList();
        bool changed = false;
        for (const auto& [index, text] : std::as_const(ruleEnds)) {
            // Only a date and time without "Z" depends on the start's zone; an end of another form
            // keeps what recurrenceForRule read.
            if (index >= rules.size() || text.size() != kWallClockLength)
                continue;
            const QDateTime until = dateWithParams(text, startParams, zones());
            if (!until.isValid())
                continue;
            QVariantMap rule = rules[index].toMap();
            rule.insert(QString::fromLatin1(calendarkey::kUntil), until);
            // The list holds copies of the records, so the changed rule goes back into the list
            // and, after the loop, the list into the item.
            rules[index] = rule;
            changed = true;
        }
        if (changed)
            item->map().insert(listKey, rules);
    }

    // An event whose start is a date and that has no end (nor a DURATION)
    // lasts that day.
    void enterDateOnlyForms()
    {
        QVariantMap& map = item->map();
        const QString start = startText.trimmed();
        // A start of "20240601" gives an end at the beginning of 2 June. An end already in the map
        // wins, and a DURATION is left to expandDuration.
        if (owner->_vXXXType == QLatin1String("VEVENT") && start.size() == 8 && !map.contains(kEndDate)
            && !hasDuration) {
            const QDateTime day = map.value(kStartDate).toDateTime();
            if (day.isValid())
                map.insert(kEndDate, day.addDays(1));
        }
    }

    // refused tells the two kinds of failure apart. With true, each enclosing reader fails as well
    // through wasRefused; with false, only this block is lost and the enclosing reader goes on
    // after it.
    void fail(bool refused)
    {
        failed = true;
        owner->_refused = owner->_refused || refused;
        parser->stop();
    }

    // Takes the list out of its slot for the append, for the same reason as appendEntry.
    void appendSubitem(const QVariantMap& nested)
    {
        QVariant& slot = item->map()[kSubitems];
        QVariantList list = slot.toList();
        slot.clear();
        list.append(nested);
        slot = std::move(list);
    }

    // Reads the nested block whose "BEGIN:" line is being read; reading of
    // this item goes on after it.
    void beginNested(const QString& type)
    {
        // The start of the BEGIN line, not the position after it: the nested reader needs that
        // line to open its own item.
        const long long lineStart = base + parser->lineStart();
        // Each level runs a parser inside a callback of the one above, so this limit also bounds
        // the use of the stack.
        if (owner->_depth >= kMaxNesting) {
            QVLOG(qvlog::kXT,
                  QStringLiteral("vCalendar reader: blocks nested deeper than %1 levels are not read\n")
                      .arg(kMaxNesting));
            fail(true);
            return;
        }
        VCalendar2ElemsParser nested(owner->_bytes, lineStart, owner->_syncDescription, isVersion21, owner->_depth + 1);
        // The nested reader works on the same objects, not on its own. A VERSION read in VCALENDAR
        // therefore holds for the events in it, and a zone defined in one nested block is known to
        // the blocks after it.
        nested._vbodyEndMissingFrom = owner->_vbodyEndMissingFrom;
        nested._zones = owner->_zones;
        nested._isICalendar = owner->_isICalendar;
        if (type == QLatin1String("VBODY")) {
            // A VBODY is cut out as plain lines instead of being parsed as properties, so it has
            // its own reading method.
            const QVariantMap body = nested.getBodyElem();
            if (!body.isEmpty())
                appendSubitem(body);
        } else {
            const auto nestedItem = nested.getItem();
            if (nested.wasRefused()) {
                fail(true);
                return;
            }
            // An alarm becomes a record in the item's alarm lists and does not appear among the
            // subitems.
            if (nestedItem && type == kValarm) {
                enterVAlarm(nestedItem->map());
            } else if (nestedItem) {
                // The raw text of the zone is also registered, from its BEGIN line to its last
                // byte, because later values with a TZID are resolved from it. last is inclusive,
                // hence the "+ 1" in the length.
                if (type.compare(QLatin1String("VTIMEZONE"), Qt::CaseInsensitive) == 0) {
                    const long long last =
                        nested.nextPosition() == 0 ? owner->_bytes.size() - 1 : nested.nextPosition();
                    owner->_zones->addDefinition(owner->_bytes.mid(lineStart, last + 1 - lineStart));
                }
                appendSubitem(nestedItem->map());
            }
        }
        const long long end = nested.nextPosition();
        // nextPosition gives the last byte that was read, or 0 when nothing follows. A block
        // ending at byte 119 lets the parser go on at 120, and 0 sends it to the end of the text;
        // base turns either into an offset within the piece.
        parser->continueAt((end == 0 ? owner->_bytes.size() : end + 1) - base);
    }

    void endItem(const QString& word)
    {
        // The words must match exactly, case included. A mismatch loses this block but does not
        // refuse the whole text.
        if (word != owner->_vXXXType) {
            QVLOG(qvlog::kXT,
                  QStringLiteral("EndItem has a big problem: BEGIN:%1 is ended with END:%2\n")
                      .arg(owner->_vXXXType, word));
            fail(false);
            return;
        }
        if (word == QLatin1String("VCARD")) {
            // The qualified call runs the base class's finishing for cards instead of the calendar
            // one used below.
            item->VCardDictionary::finishVXItem();
        } else {
            // The order matters. enterDateOnlyForms and expandDuration may add an end, so
            // turnAlarmsFromEnd has to follow them, and both test for an existing end, so neither
            // overwrites the other's.
            enterEnd();
            enterRuleEnds();
            enterDateLists();
            enterDateOnlyForms();
            expandDuration();
            turnAlarmsFromEnd();
            item->finishVXItem();
            // The entity name also marks the item for firstEventOrTask, which looks for this key
            // alone.
            if (word == QLatin1String("VEVENT"))
                item->map().insert(platform::ISyncRecordEntityNameKey, platform::entity::Event);
            else if (word == QLatin1String("VTODO"))
                item->map().insert(platform::ISyncRecordEntityNameKey, platform::entity::Task);
        }
        finished = true;
        parser->stop();
    }

    // An iCalendar alarm block as an audio or display alarm record: TRIGGER
    // as "triggerdate" (a date) or "triggerduration" (a duration from the
    // start; one from the end is turned when the item is finished),
    // DESCRIPTION, REPEAT and DURATION as "description", "repeat count" and
    // "repeat interval". Other actions (e-mail, procedure) are not kept.
    void enterVAlarm(const QVariantMap& block)
    {
        // handle stored the alarm's properties with enterDeviceSpecific. One with parameters is a
        // map of "Params" and "Data", others are the bare value, and the lambda reads both; a
        // missing property gives an empty text.
        const QVariantMap properties = block.value(VCardDictionary::kDeviceSpecific).toMap();
        const auto property = [&properties](const char* name, QVariantList* params = nullptr) {
            QVariant value = properties.value(QString::fromLatin1(name));
            if (value.typeId() == QMetaType::QVariantMap) {
                const QVariantMap kept = value.toMap();
                if (params)
                    *params = kept.value(QStringLiteral("Params")).toList();
                value = kept.value(QStringLiteral("Data"));
            }
            return textOf(value).trimmed();
        };
        const QString action = property("ACTION").toUpper();
        const char* listKey = nullptr;
        if (action == QLatin1String("AUDIO"))
            listKey = calendarkey::kAudioAlarms;
        else if (action == QLatin1String("DISPLAY"))
            listKey = calendarkey::kDisplayAlarms;
        // Without a list to go to the alarm is dropped here, which also covers a missing ACTION.
        if (!listKey) {
            QVLOG(qvlog::kXT, QStringLiteral("vCalendar reader: alarm with action \"%1\" not read\n").arg(action));
            return;
        }
        QVariantList triggerParams;
        QString trigger = property("TRIGGER", &triggerParams);
        if (trigger.startsWith(u'+'))
            trigger.remove(0, 1);
        QVariantMap alarm;
        // The duration is tried first: "-PT15M" gives -900. What is no duration is read as a date
        // with the trigger's own parameters.
        if (const auto seconds = durationInSeconds(trigger)) {
            alarm.insert(QString::fromLatin1(calendarkey::kTriggerDuration), *seconds);
            const QString related = vcardreader::paramValue(triggerParams, QLatin1String("RELATED"));
            // The end may not be known yet, so the alarm is only marked; turnAlarmsFromEnd takes
            // the mark away again.
            if (related.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
                alarm.insert(kFromEnd, true);
        } else if (const QDateTime date = dateWithParams(trigger, triggerParams, zones()); date.isValid()) {
            alarm.insert(QString::fromLatin1(calendarkey::kTriggerDate), date);
        } else {
            QVLOG(qvlog::kXT, QStringLiteral("vCalendar reader: alarm without a readable trigger not read\n"));
            return;
        }
        const QString description = property("DESCRIPTION");
        if (!description.isEmpty())
            alarm.insert(QStringLiteral("description"), description);
        const QString repeat = property("REPEAT");
        const auto interval = durationInSeconds(property("DURATION"));
        bool counted = false;
        const int count = repeat.toInt(&counted);
        // Count and interval are entered together or not at all. REPEAT 3 with DURATION PT5M gives
        // a count of 3 and an interval of 300 seconds.
        if (counted && interval) {
            alarm.insert(QStringLiteral("repeat count"), count);
            alarm.insert(QStringLiteral("repeat interval"), *interval);
        }
        appendEntry(item->map(), QString::fromLatin1(listKey), alarm, {});
    }

    // An alarm counted from the end (the due date of a task) counts from the
    // start of the item form's alarms (the due date when there is one); it
    // stays as it is when either date is missing.
    void turnAlarmsFromEnd()
    {
        QVariantMap& map = item->map();
        const QDateTime due = map.value(kDueDate).toDateTime();
        // A due date serves as both anchor and end, so the distance is 0 and a task's lead time
        // stays as written.
        const QDateTime anchor = due.isValid() ? due : map.value(kStartDate).toDateTime();
        const QDateTime end = due.isValid() ? due : map.value(kEndDate).toDateTime();
        const QString durationKey = QString::fromLatin1(calendarkey::kTriggerDuration);
        for (const char* list : {calendarkey::kAudioAlarms, calendarkey::kDisplayAlarms}) {
            const QString listKey = QString::fromLatin1(list);
            if (!map.contains(listKey))
                continue;
            QVariantList alarms = map.value(listKey).toList();
            for (QVariant& entry : alarms) {
                QVariantMap alarm = entry.toMap();
                // remove returns how many entries it took out, so it tests for the mark and
                // deletes it in one step. The mark goes even when a date is missing, and so does
                // not reach the finished record.
                if (!alarm.remove(kFromEnd))
                    continue;
                // For an event from 09:00 to 10:00, "-PT15M" from the end is -900 + 3600 = 2700,
                // 45 minutes after the start.
                if (anchor.isValid() && end.isValid())
                    alarm.insert(durationKey, alarm.value(durationKey).toLongLong() + anchor.secsTo(end));
                entry = alarm;
            }
            // The loop changed a copy of the list, so it has to be stored again.
            map.insert(listKey, alarms);
        }
    }

    // An item with a start, no end and a duration ends after the duration.
    void expandDuration()
    {
        QVariantMap& map = item->map();
        const QDateTime start = map.value(kStartDate).toDateTime();
        if (!start.isValid() || map.contains(kEndDate))
            return;
        // enterCalendarData has no case of its own for DURATION and keeps it among the
        // device-specific values, as a map when it has parameters.
        QVariant duration = map.value(VCardDictionary::kDeviceSpecific).toMap().value(kDuration);
        if (duration.typeId() == QMetaType::QVariantMap)
            duration = duration.toMap().value(QStringLiteral("Data"));
        const QString text = textOf(duration).trimmed();
        // durationInSeconds only tests the text here; without the test an unreadable duration
        // would give an end equal to the start. dateAddingDuration does the sum because it counts
        // days as calendar days, so "P1D" keeps the time of day across a clock change.
        if (!text.isEmpty() && durationInSeconds(text))
            map.insert(kEndDate, dateAddingDuration(start, text));
    }

    // Enters one property of a VCALENDAR, VEVENT or VTODO. Names are compared in upper case.
    // Values that need the start are only remembered here for endItem, and properties without a
    // case of their own are kept as device-specific.
    void enterCalendarData(const QString& propertyName, const QVariantList& params, const QVariant& value)
    {
        if (!value.isValid())
            return;
        using namespace calendarkey;
        QVariantMap& map = item->map();
        const QString name = propertyName.toUpper();
        const QString text = textOf(value);
        // iCalendar escapes its texts; vCalendar 1.0 has no such escapes.
        const auto plainText = [this, &text] { return *owner->_isICalendar ? unescapedText(text) : text; };
        // An unreadable date leaves the key out of the map, which is what the later tests with
        // contains and isValid rely on.
        const auto enterDate = [this, &map, &text, &params](const char* key) {
            const QDateTime date = dateWithParams(text.trimmed(), params, zones());
            if (date.isValid())
                map.insert(QString::fromLatin1(key), date);
        };
        // The flag is shared by all readers of the text and steers plainText, so it affects the
        // texts read after this line.
        if (name == QLatin1String("VERSION")) {
            *owner->_isICalendar = text.trimmed() == QLatin1String("2.0");
            return;
        } else if (name == QLatin1String("DAYLIGHT") || name == QLatin1String("TZ")) {
            map.insert(name, text);
        } else if (name == QLatin1String("CLASS")) {
            map.insert(QStringLiteral("classification"), text.toLower());
        } else if (name == QLatin1String("PRIORITY")) {
            bool ok = false;
            const int priority = text.trimmed().toInt(&ok);
            // A priority that is no number is left out. With a description the device's scale is
            // turned into the desktop's; without one the number stays.
            if (ok) {
                const QVSyncDeviceDescription* description = owner->_syncDescription;
                map.insert(QStringLiteral("priority"),
                           description ? description->macPriorityForDevice(priority) : priority);
            }
        } else if (name == QLatin1String("SUMMARY")) {
            map.insert(QStringLiteral("summary"), plainText());
        } else if (name == QLatin1String("DESCRIPTION")) {
            map.insert(QStringLiteral("description"), plainText());
        } else if (name == QLatin1String("LOCATION")) {
            map.insert(QStringLiteral("location"), plainText());
        } else if (name == QLatin1String("DTSTART")) {
            // Kept as text too, since its length tells a date from a date and time and its
            // parameters name the zone for the other values.
            startText = text;
            startParams = params;
            enterDate("start date");
        } else if (name == QLatin1String("DTEND")) {
            enterDate("end date");
            endKey = kEndDate;
            endText = text;
            endParams = params;
        } else if (name == QLatin1String("DUE")) {
            enterDate("due date");
            // Only for a task is DUE the end that enterEnd checks against the start and reads in
            // its zone.
            if (owner->_vXXXType == QLatin1String("VTODO")) {
                endKey = kDueDate;
                endText = text;
                endParams = params;
            }
            // Eight characters are a date without a time; the flag is set only when that date
            // could be read.
            if (text.trimmed().size() == 8 && map.contains(kDueDate))
                map.insert(kDueDateIsDateOnly, true);
        } else if (name == QLatin1String("COMPLETED")) {
            enterDate("completion date");
        } else if (name == QLatin1String("AALARM") || name == QLatin1String("DALARM")) {
            const char* key = name == QLatin1String("AALARM") ? kAudioAlarms : kDisplayAlarms;
            appendEntry(map, QString::fromLatin1(key), alarmForValue(text), params);
        } else if (name == QLatin1String("RRULE")) {
            if (const auto rule = recurrenceForRule(text)) {
                // The size before the append is the place the rule is about to get. An ignored
                // rule adds neither a record nor an end, so the places stay in step.
                ruleEnds.append({map.value(QString::fromLatin1(kRecurrences)).toList().size(), ruleEndText(text)});
                appendEntry(map, QString::fromLatin1(kRecurrences), *rule, params);
            }
        } else if (name == QLatin1String("STATUS")) {
            map.insert(QStringLiteral("status"), statusFor(text));
        } else if (name == QLatin1String("EXDATE")) {
            dateLists.append({kExceptionDates, text, params});
        } else if (name == QLatin1String("RDATE")) {
            dateLists.append({kRecurrenceDates, text, params});
        } else {
            // Only noted here; the value itself is stored below, where expandDuration finds it.
            if (name == kDuration)
                hasDuration = true;
            vcardreader::enterDeviceSpecific(map, propertyName, params, value);
        }
    }

    void handle(const QString& propertyName, const QVariantList& propertyParams, const QVariant& propertyValue) override
    {
        // Keeps properties that still arrive after fail or endItem from changing the result.
        if (failed || finished)
            return;
        const bool isBegin = propertyName.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0;
        const bool isEnd = propertyName.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0;
        const QString word = isBegin || isEnd ? textOf(propertyValue).trimmed() : QString();
        // Everything before the first BEGIN is skipped, and that BEGIN fixes the type that endItem
        // compares with.
        if (!item) {
            if (isBegin) {
                item.emplace();
                owner->_vXXXType = word;
            }
            return;
        }
        const QString& type = owner->_vXXXType;
        // BEGIN and END are tested before the type, so nesting works the same in every kind of
        // block.
        if (isBegin) {
            beginNested(word);
        } else if (isEnd) {
            endItem(word);
        } else if (type == QLatin1String("VCARD")) {
            vcardreader::enterVCardData(*item, propertyName, propertyParams, propertyValue, isVersion21,
                                        vcardreader::Reader::Import);
        } else if (isCalendarBlock(type)) {
            enterCalendarData(propertyName, propertyParams, propertyValue);
        } else if (type == kValarm) {
            // Stored with the parameters, because enterVAlarm needs the RELATED and TZID of a
            // TRIGGER.
            if (propertyValue.isValid())
                vcardreader::enterDeviceSpecific(item->map(), propertyName, propertyParams, propertyValue);
        } else if (propertyValue.isValid()) {
            // Other blocks, such as VTIMEZONE, keep bare values without parameters; a repeated
            // name keeps the last one.
            item->map().insert(propertyName, propertyValue);
        }
    }
};

// The text is turned into UTF-8 here, so startingPos and the reported positions count bytes, not
// characters.
VCalendar2ElemsParser::VCalendar2ElemsParser(const QString& text, long long startingPos,
                                             const QVSyncDeviceDescription* description)
    : VCalendar2ElemsParser(text.toUtf8(), startingPos, description, isVCard21(text))
{
}

// A startingPos outside the text is brought to its nearer end, -5 to 0 for example, so the pointer
// formed in getItem stays within the bytes. QByteArray shares its data, so a nested reader does
// not copy the text.
VCalendar2ElemsParser::VCalendar2ElemsParser(const QByteArray& bytes, long long startingPos,
                                             const QVSyncDeviceDescription* description, bool isVersion21, int depth)
    : _bytes(bytes)
    , _startingPos(std::clamp<long long>(startingPos, 0, bytes.size()))
    , _syncDescription(description)
    , _isVersion21(isVersion21)
    , _depth(depth)
{
}

std::optional<VCalendarDictionary> VCalendar2ElemsParser::getItem()
{
    // The results of an earlier call are cleared, while the start stays where it was, so a second
    // call reads the same block again.
    _endPos = 0;
    _refused = false;
    _vXXXType.clear();
    CalendarRun run(this, _isVersion21);
    CARD_Parser parser(vcardreader::readerPolicy(vcardreader::Reader::Item, _isVersion21));
    run.attach(parser);
    const int ok = parser.parse(_bytes.constData() + _startingPos, int(_bytes.size() - _startingPos), true);
    if (!ok)
        _refused = true;
    const long long last = parser.position() < 0 ? -1 : _startingPos + parser.position();
    // The last byte read, or 0 when it is the final byte of the text or nothing was read: of 200
    // bytes, 120 stays 120 and 199 becomes 0.
    _endPos = last < 0 || last >= _bytes.size() - 1 ? 0 : last;
    if (run.item)
        run.item->complementDueDate();
    if (!ok || run.failed || !run.item)
        return std::nullopt;
    return run.item;
}

QVariantMap VCalendar2ElemsParser::getBodyElem()
{
    _vXXXType = QStringLiteral("VBODY");
    const long long from = std::min<long long>(_startingPos + kVBodyBeginLength, _bytes.size());
    long long& missingFrom = *_vbodyEndMissingFrom;
    // A search that failed from one offset also fails from each later one. After a failure from
    // 500, a body at 800 is not searched while one at 300 is, so many bodies without an end do not
    // scan the rest of the text again and again. A negative value means that no search has failed
    // yet.
    const qsizetype found = missingFrom >= 0 && from >= missingFrom ? -1 : _bytes.indexOf(kVBodyEnd, from);
    if (found < 0) {
        if (missingFrom < 0 || from < missingFrom)
            missingFrom = from;
        _endPos = from >= _bytes.size() - 1 ? 0 : from;
        return QVariantMap();
    }
    const long long last = found + kVBodyEnd.size() - 1;
    _endPos = last >= _bytes.size() - 1 ? 0 : last;
    QStringList lines = QString::fromUtf8(_bytes.mid(from, found - from)).split(u'\n');
    // The line end before "END:VBODY" closes the last line; it opens none.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    // Split at LF with a CR taken off, so both kinds of line end are read.
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // With two lines or more the first is the date and the second the message, and further lines
    // are not used. A single line is the message, even when empty, so only a body without an end
    // gives an empty map.
    if (lines.size() >= 2)
        return {{QStringLiteral("Date"), lines.at(0)}, {QStringLiteral("Message"), lines.at(1)}};
    return {{QStringLiteral("Message"), lines.value(0)}};
}

std::optional<VCalendarDictionary> elemsForVCalendarString(const QString& text,
                                                           const QVSyncDeviceDescription* description)
{
    // The line breaks are put right before the version is determined and the text is read, so both
    // see the same text.
    const QString fixed = stringFixLineBreaks(text);
    VCalendar2ElemsParser reader(fixed.toUtf8(), 0, description, isVCard21(fixed));
    return reader.getItem();
}

// Looks at the item itself and then at its direct subitems in text order, not deeper, for the
// entity name that endItem sets; nullopt when none has it.
std::optional<QVariantMap> firstEventOrTask(const VCalendarDictionary& parsed)
{
    const auto isEventOrTask = [](const QVariantMap& item) {
        return item.contains(platform::ISyncRecordEntityNameKey);
    };
    if (isEventOrTask(parsed.map()))
        return parsed.map();
    for (const QVariant& nested : parsed.map().value(kSubitems).toList()) {
        if (nested.typeId() == QMetaType::QVariantMap && isEventOrTask(nested.toMap()))
            return nested.toMap();
    }
    return std::nullopt;
}
