/*
 * Converts LG calendar events between the phone's binary record and event dictionaries. Fields up
 * to the summary sit at fixed reply offsets; those after it are found from T, the unit that ends
 * the summary, so the decoder must read the summary before the all-day flag, interval, repeat end
 * and location. The encoder appends the same fields in the same order, with filler bytes that keep
 * later ones on the offsets the decoder uses. lgCalendarEntryAsStored() chains both to tell what
 * survives a write. Dates and intervals are big-endian, text units little-endian.
 */
#include "kestrova/vendors/LgCalendarRecord.h"

#include "kestrova/vendors/LgFrames.h"

#include <QLocale>
#include <QStringList>
#include <QVariantList>

namespace kestrova::lg {

namespace {
// Reply offsets of the event record.
constexpr qsizetype kSlot = 13;
constexpr qsizetype kStart = 25;
constexpr qsizetype kEnd = 29;
// Four bytes: start hour, start minute, end hour, end minute.
constexpr qsizetype kTimes = 33;
constexpr qsizetype kReminder = 38;
constexpr qsizetype kRepeat = 39;
constexpr qsizetype kSummary = 41;
// From the summary's terminating unit T.
constexpr qsizetype kAllDay = 4;
constexpr qsizetype kInterval = 7;
constexpr qsizetype kUntilFlag = 10;
constexpr qsizetype kUntilDate = 11;
constexpr qsizetype kLocation = 16;
constexpr int kFirstUntilYear = 2000;

const QString kEvent = QStringLiteral("event");
const QString kSummaryKey = QStringLiteral("summary");
const QString kLocationKey = QStringLiteral("location");
const QString kStartKey = QStringLiteral("start date");
const QString kEndKey = QStringLiteral("end date");
const QString kAllDayKey = QStringLiteral("all day");
const QString kAlarm = QStringLiteral("DisplayAlarm");
const QString kTrigger = QStringLiteral("triggerdate");
const QString kRecurrence = QStringLiteral("recurrence");
const QString kFrequency = QStringLiteral("frequency");
const QString kIntervalKey = QStringLiteral("interval");
const QString kByDayDays = QStringLiteral("bydaydays");
const QString kByDayFreq = QStringLiteral("bydayfreq");
const QString kByMonthDay = QStringLiteral("bymonthday");
const QString kByMonth = QStringLiteral("byMonth");
const QString kUntil = QStringLiteral("until");

// Seconds before the start by reminder code 1-7.
constexpr int kReminderSeconds[] = {0, 900, 1800, 3600, 86400, 259200, 604800};

int be16(const QByteArray& data, qsizetype offset)
{
    return (quint8(data[offset]) << 8) | quint8(data[offset + 1]);
}

// Zeros or an impossible day such as 31 February give an invalid QDate, which the decoder tests
// for. The caller has to make sure that four bytes are there.
QDate dateAt(const QByteArray& data, qsizetype offset)
{
    return QDate(be16(data, offset), quint8(data[offset + 2]), quint8(data[offset + 3]));
}

// An invalid date becomes four zero bytes, which dateAt() turns back into an invalid date, so the
// record keeps its length.
void appendDate(QByteArray& out, const QDate& date)
{
    const int year = date.isValid() ? date.year() : 0;
    out.append(char((year >> 8) & 0xFF)).append(char(year & 0xFF));
    out.append(char(date.isValid() ? date.month() : 0)).append(char(date.isValid() ? date.day() : 0));
}

bool nonEmptyList(const QVariantMap& map, const QString& key)
{
    return !map.value(key).toList().isEmpty();
}
} // namespace

// A text without a terminator drops a lone last byte and sets *end to data.size();
// lgExtractCalendarData() then refuses the record, as its bounds check counts from there. An
// offset past the data gives an empty text.
QString readUtf16Until0(const QByteArray& data, qsizetype offset, qsizetype* end)
{
    QString text;
    qsizetype pos = offset;
    while (pos + 1 < data.size()) {
        const char16_t unit = char16_t(quint8(data[pos]) | (quint8(data[pos + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
        pos += 2;
    }
    if (pos + 1 >= data.size())
        pos = data.size();
    if (end)
        *end = pos;
    return text;
}

void appendUtf16(QByteArray& out, const QString& text)
{
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
}

// The C locale keeps the names English whatever the user's language, since they end up as
// dictionary values.
QString weekdayName(const QDate& date)
{
    return QLocale::c().dayName(date.dayOfWeek(), QLocale::LongFormat).toLower();
}

// Rounds up: day 7 gives 13 / 7 = 1, day 8 gives 14 / 7 = 2, day 31 gives 37 / 7 = 5.
int weekOfMonth(const QDate& date)
{
    return (date.day() + 6) / 7;
}

// Picks a plain code (1 to 4) or an extended one (100 and up). The listed days are not passed on:
// codes 103 and 105 say only that the rule goes by weekday, and reading takes the weekday and week
// from the start date.
std::optional<RepeatParams> lgViewtyGetRepeatParamsFromRecurrenceDict(const QVariantMap& recurrence)
{
    const int interval = recurrence.contains(kIntervalKey) ? recurrence.value(kIntervalKey).toInt() : 1;
    const bool hasFrequency = recurrence.contains(kFrequency);
    const QString frequency = recurrence.value(kFrequency).toString();
    // A by-day key counts even when its list is empty. A weekly rule read from code 2 carries both
    // keys, so it is written back as 101 with interval 1.
    if (recurrence.contains(kByDayDays) || recurrence.contains(kByDayFreq) || interval != 1) {
        if (interval < 1 || !hasFrequency)
            return std::nullopt;
        RepeatParams params{0, interval};
        if (frequency == QLatin1String("daily"))
            params.code = 100;
        else if (frequency == QLatin1String("weekly"))
            params.code = 101;
        else if (frequency == QLatin1String("monthly"))
            params.code = 102;
        else if (frequency == QLatin1String("yearly"))
            params.code = 104;
        // Only with both lists filled do 102 and 104 become their by-weekday forms: monthly with
        // "tuesday" and 3 gives 103.
        if ((params.code == 102 || params.code == 104) && nonEmptyList(recurrence, kByDayFreq)
            && nonEmptyList(recurrence, kByDayDays))
            params.code += 1;
        return params;
    }
    if (!hasFrequency)
        return std::nullopt;
    static const QStringList kSimple = {QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly"),
                                        QStringLiteral("yearly")};
    // "weekly" gives 1 + 1 = 2. An unknown frequency gives -1 + 1 = 0, a code that reads back as
    // no recurrence.
    return RepeatParams{int(kSimple.indexOf(frequency) + 1), 1};
}

// Weekday, day of month, week and month are worked out from the start: code 103 on Tuesday the
// 16th gives "tuesday" and week (16 + 6) / 7 = 3. Codes 1 to 4 ignore the interval argument and
// use 1.
QVariantMap getLgViewtyRecurrenceDictFromParam(int code, int interval, const QDateTime& start)
{
    const QDate day = start.date();
    const QVariantList weekday{weekdayName(day)};
    const QVariantList monthDay{QString::number(day.day())};
    const QVariantList week{weekOfMonth(day)};
    const auto rule = [](const char* frequency, int n) {
        return QVariantMap{{kFrequency, QLatin1String(frequency)}, {kIntervalKey, n}};
    };
    QVariantMap r;
    switch (code) {
    case 1:
        return rule("daily", 1);
    case 2:
        r = rule("weekly", 1);
        r.insert(kByDayDays, weekday);
        r.insert(kByDayFreq, QVariantList{0});
        return r;
    case 3:
        r = rule("monthly", 1);
        r.insert(kByMonthDay, monthDay);
        return r;
    case 4:
        return rule("yearly", 1);
    case 100:
        return rule("daily", interval);
    case 101:
        r = rule("weekly", interval);
        // The empty list keeps the key present, so the rule is written back as 101 even with
        // interval 1.
        r.insert(kByDayFreq, QVariantList());
        return r;
    case 102:
        r = rule("monthly", interval);
        r.insert(kByMonthDay, monthDay);
        return r;
    case 103:
        r = rule("monthly", interval);
        r.insert(kByDayDays, weekday);
        r.insert(kByDayFreq, week);
        return r;
    case 104:
        return rule("yearly", interval);
    case 105:
        r = rule("yearly", interval);
        r.insert(kByDayDays, weekday);
        r.insert(kByDayFreq, week);
        r.insert(kByMonth, QVariantList{day.month()});
        return r;
    default:
        return {};
    }
}

// Code 1 is a reminder at the start itself, code 3 one 1800 seconds before it. Code 0 and codes
// above 7 give an invalid date, which the decoder takes as no alarm.
QDateTime getLgViewtyCalendarReminderTriggerDateFromParam(int code, const QDateTime& start)
{
    if (code < 1 || code > 7)
        return {};
    return start.addSecs(-kReminderSeconds[code - 1]);
}

// A lead time between two codes is rounded up to the longer one: 1200 seconds give code 3 (1800),
// five days give 7. Leads of more than a week also end at 7.
quint8 lgViewtyGetReminderParamFromDate(const QDateTime& trigger, const QDateTime& start)
{
    const qint64 d = trigger.secsTo(start);
    if (d == 0)
        return 1;
    for (quint8 code = 2; code <= 6; ++code)
        if (d <= kReminderSeconds[code - 1])
            return code;
    return 7;
}

std::optional<QVariantMap> lgExtractCalendarData(const QByteArray& reply, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QVariantMap> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (reply.size() < kMinCalendarRecord)
        return fail(QStringLiteral("record of %1 bytes").arg(reply.size()));
    if (reply.size() <= kSummary)
        return fail(QStringLiteral("record of %1 bytes ends before its summary").arg(reply.size()));
    qsizetype t = 0;
    const QString summary = readUtf16Until0(reply, kSummary, &t);
    // The until date ends at T + 14, so this one check covers the reads from T + 4 to T + 14. The
    // location needs none, as readUtf16Until0() stops at the end of the data.
    if (t + kUntilDate + 3 >= reply.size())
        return fail(QStringLiteral("record of %1 bytes ends after its summary").arg(reply.size()));
    const QString location = readUtf16Until0(reply, t + kLocation);

    const bool allDay = quint8(reply[t + kAllDay]) == 1;
    const QDate startDay = dateAt(reply, kStart);
    const QDate endDay = dateAt(reply, kEnd);
    if (!startDay.isValid())
        return fail(
            QStringLiteral("start date %1 is no date").arg(QString::fromLatin1(reply.mid(kStart, 4).toHex(' '))));
    QDateTime start;
    QDateTime end;
    if (allDay) {
        start = QDateTime(startDay, QTime(0, 0), Qt::UTC);
        // The record names the last day, the dictionary the midnight after it: an event on the 5th
        // alone ends on the 6th at 00:00 UTC.
        end = QDateTime((endDay.isValid() ? endDay : startDay).addDays(1), QTime(0, 0), Qt::UTC);
    } else {
        start = QDateTime(startDay, QTime(quint8(reply[kTimes]), quint8(reply[kTimes + 1])));
        // Without a valid end date the event ends when it starts; only a bad start date refuses
        // the record.
        end = endDay.isValid() ? QDateTime(endDay, QTime(quint8(reply[kTimes + 2]), quint8(reply[kTimes + 3]))) : start;
        if (!start.isValid())
            start = QDateTime(startDay, QTime(0, 0));
        if (!end.isValid())
            end = start;
    }

    QVariantMap event{
        {kStartKey, start}, {kEndKey, end}, {QStringLiteral("slot"), QString::asprintf("%i", readLe16(reply, kSlot))}};
    if (!summary.isEmpty())
        event.insert(kSummaryKey, summary);
    if (!location.isEmpty())
        event.insert(kLocationKey, location);
    if (allDay)
        event.insert(kAllDayKey, true);
    QVariantMap out{{kEvent, event}};

    const QDateTime trigger = getLgViewtyCalendarReminderTriggerDateFromParam(quint8(reply[kReminder]), start);
    if (trigger.isValid())
        out.insert(kAlarm, QVariantMap{{kTrigger, trigger}});
    QVariantMap recurrence = getLgViewtyRecurrenceDictFromParam(quint8(reply[kRepeat]), be16(reply, t + kInterval),
                                                                start);
    if (!recurrence.isEmpty()) {
        const QDate untilDay = dateAt(reply, t + kUntilDate);
        // The encoder fills the date field even for a rule without end, so the flag has to be
        // tested too. The last second of the day keeps an occurrence on that day within the rule.
        if (quint8(reply[t + kUntilFlag]) != 0 && untilDay.isValid() && untilDay.year() >= kFirstUntilYear)
            recurrence.insert(kUntil, QDateTime(untilDay, QTime(23, 59, 59)));
        out.insert(kRecurrence, recurrence);
    }
    return out;
}

QByteArray lgViewtyCalendarCreateRawDataForDict(const QVariantMap& entry, quint8 counter2)
{
    const QVariantMap event = entry.value(kEvent).toMap();
    const bool allDay = event.value(kAllDayKey).toBool();
    // The phone keeps the local wall clock; an all-day date is its own day.
    const auto wallClock = [allDay](const QDateTime& date) { return allDay ? date : date.toLocalTime(); };
    const QDateTime start = wallClock(event.value(kStartKey).toDateTime());
    QDateTime end = event.contains(kEndKey) ? wallClock(event.value(kEndKey).toDateTime()) : start;
    // Turns the midnight after the event into its last day: the 6th at 00:00 becomes the 5th at
    // 23:59.
    if (allDay)
        end = end.addSecs(-60);

    QByteArray out;
    out.append(char(counter2)).append(char(0x12)).append(4, '\0').append(char(0xFF)).append('\0');
    appendDate(out, start.date());
    appendDate(out, end.date());
    out.append(char(start.time().hour())).append(char(start.time().minute()));
    out.append(char(end.time().hour())).append(char(end.time().minute()));
    out.append('\0');
    const QDateTime trigger = entry.value(kAlarm).toMap().value(kTrigger).toDateTime();
    out.append(char(trigger.isValid() && start.isValid() ? lgViewtyGetReminderParamFromDate(trigger, start) : 0));
    const QVariantMap recurrence = entry.value(kRecurrence).toMap();
    const std::optional<RepeatParams> repeat = recurrence.isEmpty()
        ? std::nullopt
        : lgViewtyGetRepeatParamsFromRecurrenceDict(recurrence);
    out.append(char(repeat ? repeat->code : 0)).append('\0');
    const QString summary = event.value(kSummaryKey).toString();
    // An event without a summary therefore reads back with "-" as its summary.
    appendUtf16(out, summary.isEmpty() ? QStringLiteral("-") : summary);
    // The first two zeros are the terminator T; the other two bring the all-day flag to T + 4.
    out.append(4, '\0');
    out.append(char(allDay ? 1 : 2)).append('\0');
    // The interval's two bytes land on T + 7 and T + 8: 300 is written as 01 2C.
    const int interval = repeat ? repeat->interval : 1;
    if (interval == 0)
        out.append('\0').append('\0').append(char(1));
    else
        out.append(char(3)).append(char((interval >> 8) & 0xFF)).append(char(interval & 0xFF));
    out.append('\0');
    // Both branches add five bytes, a flag and a four-byte date, so that the location stays at T +
    // 16.
    if (!repeat) {
        out.append(QByteArray::fromHex("000FFF0C1F"));
    } else {
        const QDateTime until = recurrence.value(kUntil).toDateTime();
        out.append(char(until.isValid() ? 1 : 0));
        // A rule without end gets a far date as filler; the 0 flag before it keeps the decoder
        // from using it.
        appendDate(out, until.isValid() ? until.date() : QDate(2099, 12, 31));
    }
    out.append('\0');
    appendUtf16(out, event.value(kLocationKey).toString());
    // The first two of these five zeros terminate the location.
    out.append('\0').append(4, '\0');
    return out;
}

std::optional<QVariantMap> lgCalendarEntryAsStored(const QVariantMap& event)
{
    // A read reply holds the record from its start date on at offset kStart;
    // the written record has it after its 8-byte prefix.
    constexpr qsizetype kWrittenStart = 8;
    const QByteArray record = lgViewtyCalendarCreateRawDataForDict(event, 0);
    // 25 zero bytes stand in for the reply's head and the written prefix is cut off, so the start
    // date lands on kStart and the later fields on their own offsets. The slot is read from this
    // padding and means nothing, hence its removal below.
    std::optional<QVariantMap> stored =
        lgExtractCalendarData(QByteArray(kStart, '\0') + record.mid(kWrittenStart));
    if (!stored)
        return std::nullopt;
    // This is a copy, so the changed event has to be inserted again.
    QVariantMap read = stored->value(kEvent).toMap();
    read.remove(QStringLiteral("slot"));
    stored->insert(kEvent, read);
    return stored;
}

} // namespace kestrova::lg
