/*
 * Writes one item form as vCalendar 1.0 text, shaped by what the phone's description says it can
 * read. A generator serves one item: produceVCalendar appends line after line to a single buffer,
 * and the helpers below it add their own lines or none. The order matters, because the all-day
 * step may change both the categories and the all-day form that the dates and the CATEGORIES line
 * then use. The run also changes the item: it may replace its categories, and it records relations
 * for the alarms and the rule it wrote.
 */
#include "formats/VCalendarGenerator.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardRelations.h"
#include "formats/VXDictionary.h"
#include "foundation/NamedLog.h"
#include "platform/SyncChange.h"

#include <QStringList>
#include <QTimeZone>

#include <cstdlib>

namespace {

const QString kExportPrefix = QStringLiteral("Export");
const QString kSeries40 = QStringLiteral("Protocol Series 40");
const QString kSeries60 = QStringLiteral("Protocol Series 60 3rd");
const QString kCategories = QStringLiteral("CATEGORIES");
const QString kStartDate = QStringLiteral("start date");
const QString kEndDate = QStringLiteral("end date");
const QString kDueDate = QStringLiteral("due date");
const QString kLocalFormat = QStringLiteral("yyyyMMdd'T'HHmmss");
constexpr qint64 kDay = 86400;
// The last year of an open repeat on a phone that names no highest year.
constexpr int kDefaultHighestYear = 2037;

// When an item already carries one of these categories, applyAllDayCategories leaves its
// categories as they are.
const QStringList& allDayCategories()
{
    static const QStringList categories = {
        QStringLiteral("MISCELLANEOUS"), QStringLiteral("REMINDER"), QStringLiteral("SPECIAL OCCASION"),
        QStringLiteral("ANNIVERSARY"),   QStringLiteral("EVENT"),    QStringLiteral("HOLIDAY")};
    return categories;
}

// The categories may be a single text, as applyAllDayCategories stores them, or a list. Both come
// out as a list, and a missing value gives an empty one.
QStringList categoryList(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    QStringList list;
    for (const QVariant& entry : value.toList())
        list.append(entry.toString());
    return list;
}

// Invalid, null and empty-text values count as absent. The number 0 counts as present, so a
// priority of 0 is still written.
bool present(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    return value.typeId() != QMetaType::QString || !value.toString().isEmpty();
}

QString localText(const QDateTime& date)
{
    return date.toLocalTime().toString(kLocalFormat);
}

// The two tables are read with the same index and start with Monday, so their order must stay in
// step with each other and with weekdayCodeOf.
const char* const kWeekdayNames[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
const char* const kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// The match is exact and in lower case. An unknown name gives an empty text, which addRecurrences
// skips.
QString weekdayCode(const QString& name)
{
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(kWeekdayNames[i]))
            return QString::fromLatin1(kWeekdayCodes[i]);
    }
    return QString();
}

// The code of a day of the week, 1 Monday ... 7 Sunday.
QString weekdayCodeOf(int dayOfWeek)
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(kWeekdayCodes[dayOfWeek - 1]) : QString();
}

// The numbers of a rule, each with a leading space so that they can be joined straight onto the
// interval. A negative number counts from the end and gets a trailing minus: 1 and -1 give " 1+
// 1-" with plusSign, while 15 and -1 give " 15 1-" without it.
QString signedNumbers(const QVariantList& numbers, bool plusSign)
{
    QString text;
    for (const QVariant& number : numbers) {
        const int n = number.toInt();
        if (n >= 1)
            text += plusSign ? QStringLiteral(" %1+").arg(n) : QStringLiteral(" %1").arg(n);
        else
            text += QStringLiteral(" %1-").arg(std::abs(n));
    }
    return text;
}

QString plainNumbers(const QVariantList& numbers)
{
    QString text;
    for (const QVariant& number : numbers)
        text += QStringLiteral(" %1").arg(number.toInt());
    return text;
}

// The parameter text of a kept phone-only value: bare words and "KEY=V1,V2"
// joined with ";", without the encoding and character set of the value as
// it was read (it is kept decoded).
QString paramText(const QVariantList& params)
{
    QStringList parts;
    for (const QVariant& entry : params) {
        if (entry.typeId() == QMetaType::QString) {
            // A bare character set name is dropped just like the "CHARSET" key below, since such a
            // parameter can stand without its key.
            if (!isKnownCharsetName(entry.toString()))
                parts.append(entry.toString());
            continue;
        }
        const QVariantMap map = entry.toMap();
        const QString key = map.value(VXDictionary::kRelationKey).toString();
        if (key.isEmpty() || key.compare(QLatin1String("ENCODING"), Qt::CaseInsensitive) == 0
            || key.compare(QLatin1String("CHARSET"), Qt::CaseInsensitive) == 0)
            continue;
        QStringList values;
        for (const QVariant& value : map.value(VXDictionary::kRelationValues).toList())
            values.append(value.toString());
        // A key without values is written as a bare word; with the values HOME and WORK, the key
        // TYPE gives "TYPE=HOME,WORK".
        parts.append(values.isEmpty() ? key : key + u'=' + values.join(u','));
    }
    return parts.join(u';');
}

} // namespace

// A null item gives a null text. Each call builds a new generator, because produceVCalendar adds
// to its buffer without clearing it first. The caller's item is changed by the run, so it must be
// writable and outlive the call.
QString createVCalendarForVXDict(VXDictionary* vxDict, const QVSyncDeviceDescription& description,
                                 bool withDeviceSpecifics)
{
    if (!vxDict)
        return QString();
    vxDict->resetSentItems();
    VCalendarGenerator generator(description, vxDict, withDeviceSpecifics);
    return generator.produceVCalendar();
}

// Phone-only values are switched off for protocols that start with "Export", whatever the caller
// asks for. The item pointer is used without a check from here on, so it must not be null.
VCalendarGenerator::VCalendarGenerator(const QVSyncDeviceDescription& description, VXDictionary* vxDict,
                                       bool withDeviceSpecifics)
    : _syncDescription(description)
    , _vxDict(vxDict)
    , _addDeviceSpecifics(withDeviceSpecifics && !description.protocol().startsWith(kExportPrefix))
    , _isSony(description.vxFormat().toString() == QLatin1String("Sony"))
{
    _curVCalendar.reserve(512);
    const QString charset = description.objectForKey(QStringLiteral("SyncML.Charset")).toString();
    // A missing or very short character set name leaves the member at its default.
    if (charset.size() >= 3)
        _charSet = charset;
}

void VCalendarGenerator::appendVCalendarLine(const QString& line)
{
    _curVCalendar += line;
    _curVCalendar += getCRLF();
}

QString VCalendarGenerator::getCRLF() const
{
    return QStringLiteral("\r\n");
}

QString VCalendarGenerator::nonNilMainObject(const QString& key) const
{
    return textValue(_vxDict->mainObjectForKey(key));
}

// Without time zone support the phone gets the machine's local wall clock with no zone mark, so
// nine in the morning local time ends in "T090000".
QString VCalendarGenerator::zuluOrLocalTimeStringFor(const QDateTime& date) const
{
    if (_syncDescription.supportsTimeZone())
        return zuluDateString(date);
    return localText(date);
}

// A signed length in seconds as a duration text. -900 gives "-PT15M", and 93600 is one day and
// 7200 seconds, which gives "P1DT2H".
QString VCalendarGenerator::durationString(qint64 seconds)
{
    QString text = seconds < 0 ? QStringLiteral("-P") : QStringLiteral("P");
    // The sign is already in the prefix, so the parts are taken from the magnitude; otherwise each
    // part would be negative and fail the tests below.
    qint64 rest = std::llabs(seconds);
    const qint64 days = rest / kDay;
    rest %= kDay;
    const qint64 hours = rest / 3600;
    const qint64 minutes = rest % 3600 / 60;
    const qint64 secs = rest % 60;
    if (days > 0)
        text += QStringLiteral("%1D").arg(days);
    // The "T" stands only before a time part, so exactly one day, 86400 seconds, is "P1D".
    if (rest > 0)
        text += u'T';
    if (hours > 0)
        text += QStringLiteral("%1H").arg(hours);
    if (minutes > 0)
        text += QStringLiteral("%1M").arg(minutes);
    if (secs > 0)
        text += QStringLiteral("%1S").arg(secs);
    return text;
}

// Picks how all-day dates are written. A phone without all-day support comes first, whatever its
// definition says. The forced midnight form is tested before the category form, so that
// applyAllDayCategories can overrule the phone's own definition for one item.
VCalendarGenerator::AllDayForm VCalendarGenerator::allDayForm()
{
    if (!_syncDescription.supportsAllDay())
        return AllDayForm::NoAllDay;
    const QString definition = _syncDescription.allDayDefinition();
    if (definition == QLatin1String("MidnightTo235959") || _forceAllDayFormatMidnightTo2359)
        return AllDayForm::MidnightTo235959;
    if (definition == QLatin1String("AllDayCategories"))
        return AllDayForm::AllDayCategories;
    if (definition == QLatin1String("ZeroToZero"))
        return AllDayForm::ZeroToZero;
    // An unknown definition would leave the phone an item without dates.
    if (!_loggedAllDayForm) {
        // The start and the end date both ask for the form, so the flag keeps the message to one
        // per item.
        _loggedAllDayForm = true;
        QVLOG(qvlog::kVCard,
              QStringLiteral("vCalendar writer: unknown all-day definition \"%1\" of %2, written from midnight to "
                             "23:59:59\n")
                  .arg(definition, _syncDescription.protocol()));
    }
    return AllDayForm::MidnightTo235959;
}

// In the category form the start goes through the same helper as the last day in allDayEndDate, so
// an event of one day has the same DTSTART and DTEND.
QString VCalendarGenerator::allDayStartDate(const QDateTime& start)
{
    const QDateTime day = start.toLocalTime();
    switch (allDayForm()) {
    case AllDayForm::NoAllDay:
        return zeroZuluDayString(day);
    case AllDayForm::AllDayCategories:
        return endDay235900String(day);
    case AllDayForm::MidnightTo235959:
    case AllDayForm::ZeroToZero:
        break;
    }
    return zeroStartDayString(day);
}

QString VCalendarGenerator::allDayEndDate(const QDateTime& end, const QDateTime& start)
{
    const QDateTime first = start.toLocalTime();
    // The item's end is exclusive and the difference is cut to whole days. From noon on the 1st to
    // noon on the 3rd is 172800 seconds, so 2 days, and the last day is the 2nd. An end less than
    // a day after the start, or before it, still gives one day.
    const qint64 days = std::max<qint64>(1, start.secsTo(end) / kDay);
    const QDateTime last = first.addDays(days - 1);
    switch (allDayForm()) {
    case AllDayForm::NoAllDay:
        return endDayZulu235900String(last);
    case AllDayForm::AllDayCategories:
        return endDay235900String(last);
    // This form names the day after the last one: in the example of the 1st to the 3rd it writes
    // the 3rd, where the other forms write the 2nd.
    case AllDayForm::ZeroToZero:
        return zeroEndDayString(first.addDays(days));
    case AllDayForm::MidnightTo235959:
        break;
    }
    return endDay235959String(last);
}

// Gives an all-day item a category the phone takes as all-day, when the phone tells all-day events
// by category. It must run before the dates are written, since it may switch allDayForm to the
// midnight form instead.
void VCalendarGenerator::applyAllDayCategories()
{
    if (_syncDescription.allDayDefinition() != QLatin1String("AllDayCategories"))
        return;
    const QStringList current = categoryList(_vxDict->objectForKey(kCategories));
    for (const QString& category : current) {
        if (allDayCategories().contains(category))
            return;
    }
    // A link into the address book marks the event as a birthday, which gets a category of its own
    // on each phone family below.
    const bool birthday = nonNilMainObject(QStringLiteral("url")).startsWith(QLatin1String("addressbook://"));
    const QString protocol = _syncDescription.protocol();
    QString category;
    if (protocol.startsWith(kSeries40)) {
        category = birthday ? QStringLiteral("SPECIAL OCCASION") : QStringLiteral("MISCELLANEOUS");
    } else if (protocol.startsWith(kSeries60)) {
        category = birthday ? QStringLiteral("ANNIVERSARY") : QStringLiteral("EVENT");
    } else if (_syncDescription.hasSamsungCategories()) {
        // A repeating event that is no birthday gets no category here. It sets the flag instead,
        // and its dates then run from midnight to 23:59:59.
        if (birthday)
            category = QStringLiteral("ANNIVERSARY");
        else if (!_vxDict->mainObjectForKey(QString::fromLatin1(calendarkey::kRecurrences)).toList().isEmpty())
            _forceAllDayFormatMidnightTo2359 = true;
        else
            category = QStringLiteral("HOLIDAY");
    }
    // The new category replaces the whole former value. For a phone of no family above the text is
    // empty and the item keeps what it had.
    if (!category.isEmpty())
        _vxDict->setObject(category, kCategories);
}

QString VCalendarGenerator::produceVCalendar()
{
    // Anything that is not a task is written as an event.
    const QString entity = nonNilMainObject(platform::ISyncRecordEntityNameKey);
    const bool isTask = entity == platform::entity::Task;
    const QString protocol = _syncDescription.protocol();
    appendVCalendarLine(QStringLiteral("BEGIN:VCALENDAR"));
    appendVCalendarLine(QStringLiteral("VERSION:1.0"));
    appendVCalendarLine(isTask ? QStringLiteral("BEGIN:VTODO") : QStringLiteral("BEGIN:VEVENT"));

    for (const auto& [key, name] : {std::pair{"summary", "SUMMARY"}, std::pair{"description", "DESCRIPTION"}}) {
        const QString value = nonNilMainObject(QString::fromLatin1(key));
        if (!value.isEmpty())
            appendVCalendarLine(createEncodedLine(QString::fromLatin1(name), value, _charSet));
    }
    const QString classification = nonNilMainObject(QStringLiteral("classification"));
    if (!classification.isEmpty())
        appendVCalendarLine(QStringLiteral("CLASS:") + classification.toUpper());
    const QVariant priority = _vxDict->mainObjectForKey(QStringLiteral("priority"));
    if (present(priority))
        appendVCalendarLine(QStringLiteral("PRIORITY:%1").arg(_syncDescription.devicePriorityForMac(priority.toInt())));
    const QString status = nonNilMainObject(QStringLiteral("status"));
    if (!status.isEmpty()) {
        // Every status other than the three below goes out as ACCEPTED; an empty status writes no
        // line at all.
        QString text = QStringLiteral("ACCEPTED");
        if (status == QLatin1String("needsaction"))
            text = QStringLiteral("NEEDS ACTION");
        else if (status == QLatin1String("cancelled"))
            text = QStringLiteral("DECLINED");
        else if (status == QLatin1String("completed"))
            text = QStringLiteral("COMPLETED");
        appendVCalendarLine(QStringLiteral("STATUS:") + text);
    }

    if (isTask) {
        const QDateTime due = _vxDict->mainObjectForKey(kDueDate).toDateTime();
        if (due.isValid()) {
            const bool dateOnly = _vxDict->mainObjectForKey(QStringLiteral("due date is date only")).toBool();
            const QDateTime local = due.toLocalTime();
            QString text;
            // A date-only due date is moved to the hour of 12 with its minutes kept: 09:30 moves
            // on 3 hours to 12:30, and 15:00 goes back 3 hours. At that hour a UTC text still
            // shows the same day in zones up to 11 hours from UTC.
            if (_isSony && dateOnly)
                text = zuluOrLocalTimeStringFor(local.addSecs(qint64(12 - local.time().hour()) * 3600));
            else if (dateOnly)
                text = zeroStartDayString(local);
            else
                text = zuluOrLocalTimeStringFor(due);
            appendVCalendarLine(QStringLiteral("DUE:") + text);
        }
        const QDateTime completed = _vxDict->mainObjectForKey(QStringLiteral("completion date")).toDateTime();
        if (completed.isValid())
            appendVCalendarLine(QStringLiteral("COMPLETED:") + zuluOrLocalTimeStringFor(completed));
    } else {
        const bool allDay = _vxDict->mainObjectForKey(QStringLiteral("all day")).toBool();
        const QDateTime start = _vxDict->mainObjectForKey(kStartDate).toDateTime();
        const QDateTime end = _vxDict->mainObjectForKey(kEndDate).toDateTime();
        // Without a valid start neither DTSTART nor DTEND is written, and the categories stay
        // untouched.
        if (start.isValid()) {
            if (!allDay) {
                appendVCalendarLine(QStringLiteral("DTSTART:") + zuluOrLocalTimeStringFor(start));
                if (end.isValid())
                    appendVCalendarLine(QStringLiteral("DTEND:") + zuluOrLocalTimeStringFor(end));
                // A timed event must not keep an all-day category on phones that tell the two
                // apart by it. An item without categories gets none added.
                if (_vxDict->objectForKey(kCategories).isValid()) {
                    if (protocol.startsWith(kSeries40))
                        _vxDict->setObject(QStringLiteral("MEETING"), kCategories);
                    else if (protocol.startsWith(kSeries60) || _syncDescription.hasSamsungCategories())
                        _vxDict->setObject(QStringLiteral("APPOINTMENT"), kCategories);
                }
            } else {
                // This has to come before both date lines, because it may set the flag that
                // allDayForm reads.
                applyAllDayCategories();
                appendVCalendarLine(QStringLiteral("DTSTART:") + allDayStartDate(start));
                if (end.isValid())
                    appendVCalendarLine(QStringLiteral("DTEND:") + allDayEndDate(end, start));
            }
        }
        const QString location = nonNilMainObject(QStringLiteral("location"));
        // The categories are read after applyAllDayCategories may have set MISCELLANEOUS, so an
        // event that got it just now also goes out without its location.
        const bool miscellaneous = protocol.startsWith(kSeries40) && allDay
            && categoryList(_vxDict->objectForKey(kCategories)).contains(QStringLiteral("MISCELLANEOUS"));
        if (!location.isEmpty() && !miscellaneous)
            appendVCalendarLine(createEncodedLine(QStringLiteral("LOCATION"), location, _charSet));
    }

    // The categories come after the dates, since both the timed and the all-day branch may have
    // replaced them.
    addCategories();
    addAlarms(QString::fromLatin1(calendarkey::kAudioAlarms));
    addAlarms(QString::fromLatin1(calendarkey::kDisplayAlarms));
    addRecurrences();
    addRuleDates();
    addDeviceSpecifics();
    appendVCalendarLine(isTask ? QStringLiteral("END:VTODO") : QStringLiteral("END:VEVENT"));
    appendVCalendarLine(QStringLiteral("END:VCALENDAR"));
    return _curVCalendar;
}

void VCalendarGenerator::addCategories()
{
    const QVariant categories = _vxDict->objectForKey(kCategories);
    if (!categories.isValid())
        return;
    appendVCalendarLine(QStringLiteral("CATEGORIES:") + categoryList(categories).join(u';'));
}

void VCalendarGenerator::addSamsungCategories()
{
    const QString first =
        _vxDict->mainObjectForKey(QString::fromLatin1(calendarkey::kRecurrences)).toList().value(0).toString();
    const QVariantMap rule = _vxDict->otherObjectForKey(first).toMap();
    if (rule.value(QString::fromLatin1(calendarkey::kFrequency)).toString() == QLatin1String("weekly"))
        appendVCalendarLine(QStringLiteral("CATEGORIES:APPOINTMENT"));
}

// Writes the first alarm of the list; further ones are not written. An alarm without a sub-record,
// or whose time can't be worked out, writes no line and records no relation.
void VCalendarGenerator::addAlarms(const QString& listKey)
{
    using namespace calendarkey;
    const QString id = _vxDict->mainObjectForKey(listKey).toList().value(0).toString();
    if (id.isEmpty())
        return;
    const QVariant subRecord = _vxDict->otherObjectForKey(id);
    if (!subRecord.isValid())
        return;
    const QVariantMap alarm = subRecord.toMap();
    const QDateTime start = _vxDict->mainObjectForKey(kStartDate).toDateTime();
    const QDateTime due = _vxDict->mainObjectForKey(kDueDate).toDateTime();
    // A duration counts from the due date if there is one, else from the start. With a start at
    // 10:00 and no due date, -900 seconds gives a trigger at 09:45.
    const QDateTime anchor = due.isValid() ? due : start;
    const QVariant duration = alarm.value(QString::fromLatin1(kTriggerDuration));
    QDateTime trigger = alarm.value(QString::fromLatin1(kTriggerDate)).toDateTime();
    // The alarm's own trigger date wins; the duration is used only when that date is missing or
    // invalid.
    if (!trigger.isValid() && duration.isValid() && anchor.isValid())
        trigger = anchor.addSecs(duration.toLongLong());
    if (!trigger.isValid())
        return;
    const QString property = listKey == QLatin1String(kAudioAlarms) ? QStringLiteral("AALARM")
                                                                    : QStringLiteral("DALARM");
    // The period form is the start, then the offset, then two empty fields. It needs a start date,
    // so a task with only a due date gets no alarm line here.
    if (_syncDescription.usePeriodForAlarm()) {
        if (!start.isValid()) {
            QVLOG(qvlog::kVCard,
                  QStringLiteral("vCalendar writer: %1 of an item without start date not written\n").arg(property));
            return;
        }
        // The record is asked again because trigger may have been filled from the duration by now.
        // A trigger date at 09:45 for a start at 10:00 gives -900, written as "-PT15M".
        const qint64 offset = alarm.value(QString::fromLatin1(kTriggerDate)).toDateTime().isValid()
            ? start.secsTo(trigger)
            : duration.toLongLong();
        appendVCalendarLine(QStringLiteral("%1:%2;%3;;").arg(property, localText(start), durationString(offset)));
    } else {
        appendVCalendarLine(QStringLiteral("%1:%2").arg(property, localText(trigger)));
    }
    // The relation is recorded only once the line is written, so the early returns above leave
    // none for this alarm.
    _vxDict->setRelation(relationArrayForItem(subRecord), listKey, id);
}

// The last part of the RRULE line, with a leading space because it is joined straight onto the
// text before it. A count wins over an end date when the rule has both.
QString VCalendarGenerator::ruleEnd(const QVariantMap& rule) const
{
    using namespace calendarkey;
    const QVariant count = rule.value(QString::fromLatin1(kCount));
    if (present(count))
        return QStringLiteral(" #%1").arg(count.toInt());
    const QDateTime until = rule.value(QString::fromLatin1(kUntil)).toDateTime();
    if (until.isValid()) {
        if (_syncDescription.isSamsungAT())
            return u' ' + zeroZuluGreenwichTimeDayString(until.toLocalTime());
        return u' ' + zuluOrLocalTimeStringFor(until);
    }
    if (_syncDescription.isSamsungAT()) {
        // The phone knows no open repeat: it ends with the last year the
        // phone keeps events for.
        const bool named = _syncDescription.objectForKey(QStringLiteral("SyncML.ValidEventYears")).isValid();
        // A named highest year of 2030 ends the repeat on 31 December 2030. With no year named, or
        // with 2099 or later, the default year is used.
        const int year = named && _syncDescription.highestEventYear() < 2099 ? _syncDescription.highestEventYear()
                                                                             : kDefaultHighestYear;
        return u' ' + zeroZuluGreenwichTimeDayString(QDateTime(QDate(year, 12, 31), QTime(0, 0), QTimeZone::utc()));
    }
    // In vCalendar 1.0 a count of 0 means that the rule repeats without end.
    return QStringLiteral(" #0");
}

// Builds one RRULE line from the kind letters, the interval, the numbers, the weekdays and the
// end. The steps below fill these parts separately, since some phones need parts the rule itself
// doesn't hold.
void VCalendarGenerator::addRecurrences()
{
    using namespace calendarkey;
    const QVariantList ids = _vxDict->mainObjectForKey(QString::fromLatin1(kRecurrences)).toList();
    const QString id = ids.value(0).toString();
    if (id.isEmpty())
        return;
    // A vCalendar item holds one rule: the dates of the others are not
    // written (the hub and the desktop folder keep them).
    if (ids.size() > 1)
        QVLOG(qvlog::kVCard, QStringLiteral("vCalendar writer: %1 further rules of an item not written, one rule "
                                            "is written\n").arg(ids.size() - 1));
    const QVariant record = _vxDict->otherObjectForKey(id);
    const QVariantMap rule = record.toMap();
    const QString frequency = rule.value(QString::fromLatin1(kFrequency)).toString();
    // The month, the day and the weekday taken from the start below must be those of the local
    // calendar, so the date is converted first.
    const QDateTime start = _vxDict->mainObjectForKey(kStartDate).toDateTime().toLocalTime();
    const bool samsungAT = _syncDescription.isSamsungAT();
    const auto list = [&rule](const char* key) { return rule.value(QString::fromLatin1(key)).toList(); };
    const QVariantList days = list(kByDayDays);
    QString kind;
    QString numbers;
    if (frequency == QLatin1String("daily")) {
        kind = QStringLiteral("D");
    } else if (frequency == QLatin1String("weekly")) {
        kind = QStringLiteral("W");
    } else if (frequency == QLatin1String("monthly")) {
        // A position in the month needs both weekdays and numbers. The first Friday of each month,
        // without end, becomes "MP1 1+ FR #0", and the 15th of each month becomes "MD1 15 #0".
        if (!days.isEmpty() && !list(kByDayFreq).isEmpty()) {
            kind = QStringLiteral("MP");
            numbers = signedNumbers(list(kByDayFreq), true);
        } else if (days.isEmpty() && !list(kByMonthDay).isEmpty()) {
            kind = QStringLiteral("MD");
            numbers = signedNumbers(list(kByMonthDay), false);
        } else {
            kind = QStringLiteral("M");
        }
    } else if (frequency == QLatin1String("yearly")) {
        if (!list(kByYearDay).isEmpty()) {
            kind = QStringLiteral("YD");
            numbers = plainNumbers(list(kByYearDay));
        } else if (!list(kByMonth).isEmpty()) {
            kind = QStringLiteral("YM");
            numbers = plainNumbers(list(kByMonth));
        } else if (_isSony && start.isValid()) {
            // The month comes from the start date here, as the rule names none; a start in May
            // gives "YM1 5".
            kind = QStringLiteral("YM");
            numbers = QStringLiteral(" %1").arg(start.date().month());
        } else if (_syncDescription.isSamsung()) {
            kind = QStringLiteral("YD");
        } else {
            kind = QStringLiteral("Y");
        }
    } else {
        // An unknown or missing frequency writes no rule and records no relation.
        return;
    }
    QString weekdays;
    for (const QVariant& day : days) {
        const QString code = weekdayCode(day.toString());
        if (!code.isEmpty())
            weekdays += u' ' + code;
    }
    // These phones get the day spelled out when the rule leaves it to the start date. A plain
    // monthly rule starting on the 15th turns from "M1" into "MD1 15", and a weekly one gets the
    // weekday of its start.
    if (samsungAT && start.isValid()) {
        if (kind == QLatin1String("W") && weekdays.isEmpty())
            weekdays = u' ' + weekdayCodeOf(start.date().dayOfWeek());
        if (kind == QLatin1String("M") && numbers.isEmpty()) {
            kind = QStringLiteral("MD");
            numbers = QStringLiteral(" %1").arg(start.date().day());
        }
    }
    const QVariant interval = rule.value(QString::fromLatin1(kInterval));
    // A missing interval counts as 1. A rule for every second week on Monday and Wednesday, ten
    // times, gives "RRULE:W2 MO WE #10".
    appendVCalendarLine(QStringLiteral("RRULE:%1%2%3%4%5")
                            .arg(kind)
                            .arg(present(interval) ? interval.toInt() : 1)
                            .arg(numbers, weekdays, ruleEnd(rule)));
    _vxDict->setRelation(relationArrayForItem(record), QString::fromLatin1(kRecurrences), id);
}

// Each list becomes one line with its dates joined by ";". Invalid entries are skipped, and a list
// with no valid date writes no line, so the property never stands empty.
void VCalendarGenerator::addRuleDates()
{
    for (const auto& [key, name] : {std::pair{"exception dates", "EXDATE"}, std::pair{"recurrence dates", "RDATE"}}) {
        QStringList dates;
        for (const QVariant& date : _vxDict->mainObjectForKey(QString::fromLatin1(key)).toList()) {
            if (date.toDateTime().isValid())
                dates.append(zuluOrLocalTimeStringFor(date.toDateTime()));
        }
        if (!dates.isEmpty())
            appendVCalendarLine(QString::fromLatin1(name) + u':' + dates.join(u';'));
    }
}

// Writes back the values only the phone knows. A value may be a map of "Params" and "Data", or the
// bare data, which is either bytes or text. The map is sorted by key, so the lines come in the
// same order on each run.
void VCalendarGenerator::addDeviceSpecifics()
{
    if (!_addDeviceSpecifics)
        return;
    const QVariantMap device = _vxDict->objectForKey(VXDictionary::kDeviceItems).toMap();
    for (auto it = device.cbegin(); it != device.cend(); ++it) {
        QString params;
        QVariant data = it.value();
        if (data.typeId() == QMetaType::QVariantMap) {
            const QVariantMap kept = data.toMap();
            params = paramText(kept.value(QStringLiteral("Params")).toList());
            data = kept.value(QStringLiteral("Data"));
        }
        if (data.typeId() == QMetaType::QByteArray) {
            // paramText has already dropped the encoding under which the value was read, so this
            // one is not added next to an older one.
            const QString base64 = QStringLiteral("ENCODING=BASE64");
            appendVCalendarLine(createVerbatimLine(it.key(), params.isEmpty() ? base64 : params + u';' + base64,
                                                   QString::fromLatin1(data.toByteArray().toBase64())));
            continue;
        }
        const QString value = data.toString();
        // Only text without parameters and line breaks can go out as a plain line; a raw line
        // break would end the property early and leave the rest as a line of its own.
        if (params.isEmpty() && !value.contains(u'\r') && !value.contains(u'\n'))
            appendVCalendarLine(it.key() + u':' + value);
        else
            appendVCalendarLine(createVerbatimLine(it.key(), params, value));
    }
}
