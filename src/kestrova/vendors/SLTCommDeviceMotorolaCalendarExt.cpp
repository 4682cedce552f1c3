/*
 * Reads, writes and deletes the calendar entries of a Motorola phone through AT commands, turning
 * record lines into nested maps and back. Preparing switches the phone into its calendar mode and
 * cleanup undoes it, so reads and writes belong between the two. The engine's family picks one of
 * two record layouts, and parsers and writers of a layout must agree on field positions. Replies
 * to reads, writes and deletes meet in replyStage, which parses them by selector and gathers read
 * entries in the shared session. Unreadable records are logged and skipped, and unusable write
 * requests are refused before anything is queued.
 */
#include "kestrova/vendors/SLTCommDeviceMotorolaCalendarExt.h"

#include "kestrova/core/AtTextFields.h"
#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/core/SLTCommDevice.h"
#include "kestrova/vendors/MotorolaCalendarValues.h"
#include "kestrova/vendors/MotorolaSignals.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaSession.h"
#include "platform/RunLoop.h"

#include <QStringList>
#include <ctime>

using namespace kestrova::core;
using namespace kestrova::vendors;
using namespace kestrova::vendors::motorolacalendar;
using kestrova::kitLogWith;

namespace {

// Engine methods that take the replies.
constexpr const char* kParametersStage = "getMotorolaCalendarParametersStage2:";
constexpr const char* kEntriesStage = "getMotorolaCalendarEntriesStage2:";
// Shared by writes and deletes; replyStage has no branch for it, so their reply text reaches the
// caller as it came.
constexpr const char* kReplyStage = "motorolaCalendarReplyStage2:";

const QString kSlot = QStringLiteral("slot");
const QString kEvent = QStringLiteral("event");
const QString kSummary = QStringLiteral("summary");
const QString kAllDay = QStringLiteral("all day");
const QString kStartDate = QStringLiteral("start date");
const QString kEndDate = QStringLiteral("end date");
const QString kLocation = QStringLiteral("location");
const QString kDescription = QStringLiteral("description");
const QString kAlarmSound = QStringLiteral("MotorolaCalendarCustomValueAlarmSound");
const QString kEventClass = QStringLiteral("event-class");
const QString kDisplayAlarm = QStringLiteral("DisplayAlarm");
const QString kTriggerDate = QStringLiteral("triggerdate");
const QString kRecurrence = QStringLiteral("recurrence");
const QString kUntil = QStringLiteral("until");
// Carries its own quotation marks because it goes into a record as it stands.
const QString kMidnight = QStringLiteral("\"00:00\"");

QString strip(const QString& field)
{
    // Trimming comes first, so that blanks around the field do not hide its quotation marks.
    return SLTCommDevice::stripQuotationMarks(field.trimmed());
}

int intOf(const QString& text)
{
    // Text that is no number gives 0. A blank flag therefore reads as "all day" in field 2 and as
    // "no alarm" in field 3.
    return text.trimmed().toInt();
}

bool isDigits(const QString& text)
{
    // Nine digits reach at most 999999999, which fits an int, so the toInt in slotOf cannot
    // overflow.
    if (text.isEmpty() || text.size() > 9)
        return false;
    // Accepts ASCII digits alone, which keeps commas, signs and carriage returns out of commands
    // built from a slot text.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The slot of a record's first field ("+MDBR: 5"); nullopt when none.
std::optional<int> slotOf(const QString& field)
{
    // Exactly one blank is expected: "+MDBR: 5" splits into two parts and gives 5, while "+MDBR:5"
    // (one part) or two blanks (three parts) give no slot.
    const QStringList head = field.split(QLatin1Char(' '));
    const QString slot = head.size() == 2 ? head.at(1).trimmed() : QString();
    return isDigits(slot) ? std::optional<int>(slot.toInt()) : std::nullopt;
}

QString textOf(const QVariantMap& map, const QString& name)
{
    const QVariant value = map.value(name);
    // A value of another type counts as absent. A slot stored as a number instead of text thus
    // comes out empty, and an update with it is refused.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void skipped(const QString& why, const QString& line)
{
    kitLogWith([&] { return QStringLiteral("Motorola calendar: record skipped (%1): %2").arg(why, line); });
}

} // namespace

SLTCommDeviceMotorolaCalendarExt::SLTCommDeviceMotorolaCalendarExt(SLTCommDevice& engine) : _engine(engine)
{
    // One handler serves all three selectors and gets the name to tell them apart. The captured
    // QLatin1String does not own its text, which works because the selectors are string literals.
    for (const char* selector : {kParametersStage, kEntriesStage, kReplyStage}) {
        _engine.registerCommandCallback(
            QLatin1String(selector),
            [this, name = QLatin1String(selector)](const QVariantMap& r) { replyStage(name, r); });
    }
}

SLTCommDeviceMotorolaCalendarExt::~SLTCommDeviceMotorolaCalendarExt()
{
    // Pending run loop calls registered for this object must not fire once it is gone.
    platform::runloop::cancelPreviousPerformRequests(this);
}

bool SLTCommDeviceMotorolaCalendarExt::isOlderLayout() const
{
    // Preparing, cleanup, parsing and writing all ask here, so the two layouts cannot be mixed
    // within one engine family.
    return engine().family() == QLatin1String("motorola2");
}

SLTCommDeviceMotorolaSession& SLTCommDeviceMotorolaCalendarExt::session() const
{
    return engine().extension<SLTCommDeviceMotorolaSession>();
}

QVariantMap SLTCommDeviceMotorolaCalendarExt::command(const SLTInvocationPtr& stage, const char* selector,
                                                      const char* signal, const QString& text) const
{
    return session().commandFor(stage, selector, signal, 42, text);
}

void SLTCommDeviceMotorolaCalendarExt::refuse(const SLTInvocationPtr& stage, const char* signal, const QString& why)
{
    session().refuse(this, QStringLiteral("Motorola calendar"), stage, signal, why);
}

// --- Session ------------------------------------------------------------------

void SLTCommDeviceMotorolaCalendarExt::motorolaCalendarPrepare(const SLTInvocationPtr& stage)
{
    SLTCommDeviceMotorolaSession& s = session();
    const char* prepare = kSLTCommDeviceMotorolaCalendarPrepare;
    // The list is in sending order: the opening wait, the clock query, then the mode change ahead
    // of the calendar switches.
    QList<QVariantMap> own = {
        s.openingWait(stage, prepare),
        s.command(stage, kSLTCommDeviceMotorolaCalendarPrepareGetTime, 42, QStringLiteral("at+cclk?\r")),
        s.command(stage, prepare, 43, QStringLiteral("at+mode=2\r"))};
    // The older layout needs one more switch, which cleanup turns off under the same condition.
    if (isOlderLayout())
        own.append(s.command(stage, prepare, 42, QStringLiteral("at+mdbl=1\r")));
    own.append(s.command(stage, prepare, 42, QStringLiteral("at+msyn=1\r")));
    s.open(stage, SLTCommDeviceMotorolaSession::kCalendarSignals, own);
}

void SLTCommDeviceMotorolaCalendarExt::motorolaCalendarCleanup(const SLTInvocationPtr& stage)
{
    SLTCommDeviceMotorolaSession& s = session();
    const char* cleanup = kSLTCommDeviceMotorolaCalendarCleanup;
    QList<QVariantMap> own;
    if (isOlderLayout())
        own.append(s.command(stage, cleanup, 42, QStringLiteral("at+mdbl=0\r")));
    own.append(s.command(stage, cleanup, 42, QStringLiteral("at+msyn=0\r")));
    // The mode was set before the calendar switches and is put back after them.
    own.append(s.command(stage, cleanup, 43, QStringLiteral("at+mode=0\r")));
    s.close(stage, SLTCommDeviceMotorolaSession::kCalendarSignals, own);
}

// --- Reading ------------------------------------------------------------------

void SLTCommDeviceMotorolaCalendarExt::getMotorolaCalendarParameters(const SLTInvocationPtr& stage)
{
    engine().commandQueue().addCommand(
        command(stage, kParametersStage, kSLTCommDeviceGetMotorolaCalendarParameters, QStringLiteral("at+mdbr=?\r")));
}

std::optional<QVariantMap> SLTCommDeviceMotorolaCalendarExt::parseMotorolaCalendarParameters(const QString& reply)
{
    // Five parts means four line breaks, as in an echo, the answer, a blank line, "OK" and a
    // closing break. The answer is then at index 1; any other shape is rejected.
    const QStringList lines = reply.split(QStringLiteral("\r\n"));
    if (lines.size() != 5)
        return std::nullopt;
    // Splits the prefix from the values. A blank inside the value list makes a third part and
    // rejects the reply.
    const QStringList halves = lines.at(1).split(QLatin1Char(' '));
    if (halves.size() != 2)
        return std::nullopt;
    const QStringList fields = halves.at(1).split(QLatin1Char(','));
    // At least five values must be there, though the first alone is used.
    if (fields.size() <= 4)
        return std::nullopt;
    bool ok = false;
    // The first value is the slot count: "+MDBR: 500,a,b,c,d" gives start 0 and end 499. A count
    // of 0 gives end -1, which is still returned.
    const qint64 count = fields.at(0).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Kept as stated: the kit judges whether the range is usable.
    return QVariantMap{{QStringLiteral("start"), 0}, {QStringLiteral("end"), count - 1}};
}

void SLTCommDeviceMotorolaCalendarExt::getMotorolaCalendarEntriesFrom(int first, int last,
                                                                      const SLTInvocationPtr& stage)
{
    engine().commandQueue().addCommand(command(stage, kEntriesStage, kSLTCommDeviceGetMotorolaCalendarEntriesFromTo,
                                               QStringLiteral("AT+MDBR=%1,%2\r").arg(first).arg(last)));
}

std::optional<QVariantMap> SLTCommDeviceMotorolaCalendarExt::parseMotorolaCalendarLine(
    const QString& line, kestrova::vendors::motorolacalendar::LocalOffsets* local) const
{
    // Commas inside quoted text do not split, so a summary such as "Lunch, Anna" stays one field
    // and the later positions hold.
    const QStringList f = atfields::splitOutsideQuotes(line);
    const std::optional<int> slot = slotOf(f.first());
    // Field 20 is the highest one read below, hence at least 21 fields.
    if (f.size() < 21 || !slot) {
        skipped(QStringLiteral("%1 fields").arg(f.size()), line);
        return std::nullopt;
    }
    // Field 2 is 0 for an all-day event and 1 for a timed one, as createWriteStringForEntry writes
    // it.
    const bool allDay = intOf(f.at(2)) == 0;
    // All-day dates are read with zone "0" and timed ones with an empty zone. The writer makes the
    // same distinction when it converts only timed dates to local time.
    const QString zone = allDay ? QStringLiteral("0") : QString();
    // The time field comes before the date field in each pair: 4 and 5 for the start, 10 and 11
    // for the end.
    const std::optional<QDateTime> start = readDate(f.at(4), f.at(5), zone, local);
    const std::optional<QDateTime> end = readDate(f.at(10), f.at(11), zone, local);
    // Without both dates the whole record is dropped, whereas an unreadable alarm further down
    // costs only the alarm.
    if (!start || !end) {
        skipped(QStringLiteral("unreadable date"), line);
        return std::nullopt;
    }
    QVariantMap event;
    event.insert(kSummary, session().decode(strip(f.at(1))));
    if (allDay)
        event.insert(kAllDay, true);
    event.insert(kStartDate, *start);
    event.insert(kEndDate, *end);
    // Pairs a field position with the key it fills. Blank texts get no key at all, so a reader can
    // test for presence.
    for (const auto& [index, name] : {std::pair{12, &kAlarmSound}, {14, &kLocation}, {15, &kDescription}}) {
        const QString text = strip(f.at(index));
        if (!text.isEmpty())
            event.insert(*name, session().decode(text));
    }
    // The slot is rebuilt from its number, so "005" and "5" give the same key.
    QVariantMap entry{
        {kSlot, QString::number(*slot)}, {kEvent, event}, {kEventClass, getEventTypeFromString(intOf(f.at(13)))}};
    // The writer fills fields 7 and 8 even when there is no alarm, so they may be read only when
    // this flag is 1.
    if (intOf(f.at(3)) == 1) {
        if (const std::optional<QDateTime> trigger = readDate(f.at(7), f.at(8), QString(), local))
            entry.insert(kDisplayAlarm, QVariantMap{{kTriggerDate, *trigger}});
        else
            kitLogWith([&] { return QStringLiteral("Motorola calendar: unreadable alarm in: %1").arg(line); });
    }
    // The start date is passed along with the three repeat values of fields 9, 17 and 18.
    QVariantMap recurrence = getRecurrenceDictFromValue(intOf(f.at(9)), intOf(f.at(17)), intOf(f.at(18)),
                                                        start->date());
    // Without a recurrence, the end date in field 20 is ignored. With one, the end is read as
    // 23:59:59, so the last day still belongs to the series.
    if (!recurrence.isEmpty()) {
        // Only 00-00-2000 (or an unreadable date) means a series without end;
        // one that ended keeps its end.
        if (const std::optional<QDateTime> until = readDate(QStringLiteral("23:59:59"), f.at(20), QString(), local))
            recurrence.insert(kUntil, *until);
        entry.insert(kRecurrence, recurrence);
    }
    return entry;
}

std::optional<QVariantMap> SLTCommDeviceMotorolaCalendarExt::parseOldMotorolaCalendarLine(
    const QString& line, kestrova::vendors::motorolacalendar::LocalOffsets* local) const
{
    const QStringList f = atfields::splitOutsideQuotes(line);
    const std::optional<int> slot = slotOf(f.first());
    // This layout ends at field 9, so ten fields are enough.
    if (f.size() < 10 || !slot) {
        skipped(QStringLiteral("%1 fields").arg(f.size()), line);
        return std::nullopt;
    }
    // The zone is empty for all-day events too, unlike in the newer layout.
    const std::optional<QDateTime> start = readDate(f.at(4), f.at(5), QString(), local);
    bool minutesOk = false;
    // Field 6 holds the length in minutes, in place of an end time and date.
    const qint64 minutes = f.at(6).trimmed().toLongLong(&minutesOk);
    // The upper limit is 366 * 24 * 60 * 100 = 52,704,000 minutes, a hundred years of 366 days.
    // Negative lengths are refused as well, so the end never lies before the start.
    if (!start || !minutesOk || minutes < 0 || minutes > 366LL * 24 * 60 * 100) {
        skipped(QStringLiteral("unreadable date"), line);
        return std::nullopt;
    }
    const QString summary = session().decode(strip(f.at(1)));
    // The end is derived from the length: 90 minutes add 5400 seconds to the start.
    QVariantMap event{{kSummary, summary}, {kStartDate, *start}, {kEndDate, start->addSecs(minutes * 60)}};
    if (intOf(f.at(2)) == 0)
        event.insert(kAllDay, true);
    QVariantMap entry{{kSlot, QString::number(*slot)}, {kEvent, event}};
    if (intOf(f.at(3)) == 1) {
        // The record has no description field, so the alarm takes the summary as its text. An
        // unreadable trigger leaves the alarm out and keeps the event.
        if (const std::optional<QDateTime> trigger = readDate(f.at(7), f.at(8), QString(), local))
            entry.insert(kDisplayAlarm, QVariantMap{{kTriggerDate, *trigger}, {kDescription, summary}});
    }
    // One value describes the whole repetition here, and no end of the series is read.
    const QVariantMap recurrence = getRecurrenceDictForParam(intOf(f.at(9)), start->date());
    if (!recurrence.isEmpty())
        entry.insert(kRecurrence, recurrence);
    return entry;
}

QVariantMap SLTCommDeviceMotorolaCalendarExt::parseMotorolaCalendarEntries(const QString& reply) const
{
    QVariantMap events;
    // One object serves all lines of the reply and is handed on to each date conversion; it does
    // not outlive the call.
    motorolacalendar::LocalOffsets local;
    // Makes the C library take up the current time zone setting before the dates of this reply are
    // converted.
    tzset();
    for (const QString& line : reply.split(QStringLiteral("\r\n"))) {
        // Passes over the echo, blank lines and the final result code.
        if (!line.startsWith(QLatin1String("+MDBR")))
            continue;
        const std::optional<QVariantMap> event = isOlderLayout() ? parseOldMotorolaCalendarLine(line, &local)
                                                                 : parseMotorolaCalendarLine(line, &local);
        // Keyed by slot text: a second line for the same slot replaces the first. The map sorts as
        // text, so "10" comes before "2".
        if (event)
            events.insert(event->value(kSlot).toString(), *event);
    }
    return events;
}

// --- Writing ------------------------------------------------------------------

QString SLTCommDeviceMotorolaCalendarExt::createWriteStringForEntry(const QVariantMap& entry) const
{
    const SLTCommDeviceMotorolaSession& s = session();
    const QVariantMap event = entry.value(kEvent).toMap();
    const bool allDay = event.value(kAllDay).toBool();
    // The phone keeps the local wall clock; an all-day date is its own day.
    const auto wallClock = [allDay](const QDateTime& date) { return allDay ? date : date.toLocalTime(); };
    const QDateTime start = wallClock(event.value(kStartDate).toDateTime());
    // An event without an end date is written as ending at its start.
    const QDateTime end = event.contains(kEndDate) ? wallClock(event.value(kEndDate).toDateTime()) : start;
    // The presence of the key decides, not its content.
    const bool alarm = entry.contains(kDisplayAlarm);
    const QDateTime trigger = entry.value(kDisplayAlarm).toMap().value(kTriggerDate).toDateTime().toLocalTime();
    // The flag tells which layout the repeat values are for: false here, true in the older writer.
    const QVariantMap params = getRepeatParamsFromRec(entry, false);
    const QString sound = textOf(event, kAlarmSound);
    // An absent or empty text leaves the field wholly blank, unlike the summary, which always goes
    // through encodeQuoted.
    const auto optional = [&](const QString& name) {
        const QString text = textOf(event, name);
        return text.isEmpty() ? QString() : s.encodeQuoted(text);
    };
    QString soundField = QStringLiteral("\"\"");
    // In UCS2 mode the encoded text is used as it is; otherwise the text is made fit for a quoted
    // argument and the quotation marks are added here.
    if (!sound.isEmpty())
        soundField = s.isUcs2() ? s.encode(sound)
                                : QLatin1Char('"') + atfields::quotedArgumentText(sound) + QLatin1Char('"');
    // Stays invalid when there is no recurrence or no end, and the last field then becomes
    // "00-00-2000", which stands for a series without end.
    const QDateTime until = entry.value(kRecurrence).toMap().value(kUntil).toDateTime();
    // The position in this list is the field number that parseMotorolaCalendarLine reads: 21
    // entries, 0 to 20. Adding or removing one shifts all that follow. The slot is blank when the
    // caller took it out of the entry, and the alarm fields get fixed values when there is no
    // alarm.
    const QStringList fields = {
        textOf(entry, kSlot),
        s.encodeQuoted(textOf(event, kSummary)),
        allDay ? QStringLiteral("0") : QStringLiteral("1"),
        alarm ? QStringLiteral("1") : QStringLiteral("0"),
        allDay ? kMidnight : getTimeStringForCalendarDate(start),
        getDateStringForCalendarDate(start),
        QString(),
        alarm ? getTimeStringForCalendarDate(trigger) : QStringLiteral("\"06:28\""),
        alarm ? getDateStringForCalendarDate(trigger) : QStringLiteral("\"02-06-2088\""),
        params.value(QStringLiteral("param1")).toString(),
        allDay ? kMidnight : getTimeStringForCalendarDate(end),
        getDateStringForCalendarDate(end),
        soundField,
        QString::number(getIntForEventTypeFromString(textOf(entry, kEventClass))),
        optional(kLocation),
        optional(kDescription),
        QStringLiteral("501"),
        params.value(QStringLiteral("param2")).toString(),
        params.value(QStringLiteral("param3")).toString(),
        QString(),
        until.isValid() ? getDateStringForCalendarDate(until.toLocalTime()) : QStringLiteral("\"00-00-2000\""),
    };
    return fields.join(QLatin1Char(','));
}

QString SLTCommDeviceMotorolaCalendarExt::createOldMotorolaWriteStringForEntry(const QVariantMap& entry) const
{
    const QVariantMap event = entry.value(kEvent).toMap();
    const QDateTime given = event.value(kStartDate).toDateTime();
    const QDateTime end = event.contains(kEndDate) ? event.value(kEndDate).toDateTime() : given;
    // Whole minutes, rounded down: 10:00 to 11:30 gives 90, and 90 seconds give 1. An end before
    // the start gives 0, since the parser rejects negative lengths.
    const qint64 minutes = std::max<qint64>(0, given.secsTo(end) / 60);
    const bool alarm = entry.contains(kDisplayAlarm);
    const QDateTime trigger = entry.value(kDisplayAlarm).toMap().value(kTriggerDate).toDateTime().toLocalTime();
    // The all-day flag is kept up to one day (1440 minutes). A two-day event of 2880 minutes is
    // written as a timed one, yet still starts at midnight because the start below looks at the
    // event's own flag.
    const bool allDay = event.value(kAllDay).toBool() && minutes <= 1440;
    // This layout reads every start as the local wall clock: an all-day date
    // starts at midnight of its own day there.
    const QDateTime start = event.value(kAllDay).toBool() ? QDateTime(given.date(), QTime(0, 0), Qt::LocalTime)
                                                          : given.toLocalTime();
    // Ten fields in the order parseOldMotorolaCalendarLine reads them, with the length at position
    // 6. Location, description, event class and the end of a series have no place here.
    const QStringList fields = {
        textOf(entry, kSlot),
        session().encodeQuoted(textOf(event, kSummary)),
        allDay ? QStringLiteral("0") : QStringLiteral("1"),
        alarm ? QStringLiteral("1") : QStringLiteral("0"),
        getTimeStringForCalendarDate(start),
        getDateStringForCalendarDate(start),
        QString::number(minutes),
        alarm ? getTimeStringForCalendarDate(trigger) : QStringLiteral("\"06:28\""),
        alarm ? getDateStringForCalendarDate(trigger) : QStringLiteral("\"00-00-2000\""),
        getRepeatParamsFromRec(entry, true).value(QStringLiteral("param1")).toString(),
    };
    return fields.join(QLatin1Char(','));
}

QString SLTCommDeviceMotorolaCalendarExt::record(const QVariantMap& event) const
{
    return isOlderLayout() ? createOldMotorolaWriteStringForEntry(event) : createWriteStringForEntry(event);
}

std::optional<QVariantMap> SLTCommDeviceMotorolaCalendarExt::entryAsStored(const QVariantMap& event,
                                                                           const QString& slot) const
{
    // With the slot removed, the record begins with a comma, so slot "7" in front gives "+MDBR:
    // 7," and the number appears once.
    QVariantMap unplaced = event;
    unplaced.remove(kSlot);
    // Writes the event and parses it straight back without sending anything. What the layout
    // cannot hold is lost just as it would be on the phone, and a line that does not parse gives
    // nullopt.
    const QString line = QStringLiteral("+MDBR: ") + slot + record(unplaced);
    // As a read gives it, its "slot" included, so the next read finds the
    // entry unchanged.
    return isOlderLayout() ? parseOldMotorolaCalendarLine(line) : parseMotorolaCalendarLine(line);
}

void SLTCommDeviceMotorolaCalendarExt::deleteMotorolaCalendarEntry(const QString& slot, const SLTInvocationPtr& stage)
{
    const char* signal = kSLTCommDeviceDeleteMotorolaCalendarEntryFinished;
    // The slot goes into the command text unchanged, so anything but digits is refused first.
    if (!isDigits(slot)) {
        refuse(stage, signal, QStringLiteral("delete of slot %1").arg(slot));
        return;
    }
    engine().commandQueue().addCommand(
        command(stage, kReplyStage, signal, QStringLiteral("at+mdbwe=%1,0,0\r").arg(slot)));
}

void SLTCommDeviceMotorolaCalendarExt::writeNewMotorolaCalendarEntryFrom(const QVariantMap& event, const QString& slot,
                                                                         const SLTInvocationPtr& stage)
{
    const char* signal = kSLTCommDeviceWriteMotorolaCalendarEntryFinished;
    // The event may still carry the slot it had elsewhere; the slot argument takes its place.
    QVariantMap unplaced = event;
    unplaced.remove(kSlot);
    // The start date is checked here because the writers format it without looking at its
    // validity.
    if (!isDigits(slot) || !event.value(kEvent).toMap().value(kStartDate).toDateTime().isValid()) {
        refuse(stage, signal, QStringLiteral("new event for slot %1").arg(slot));
        return;
    }
    engine().commandQueue().addCommand(
        command(stage, kReplyStage, signal, QStringLiteral("at+mdbw=") + slot + record(unplaced) + QLatin1Char('\r')));
}

void SLTCommDeviceMotorolaCalendarExt::updateMotorolaCalendarEntryFrom(const QVariantMap& event,
                                                                       const SLTInvocationPtr& stage)
{
    const char* signal = kSLTCommDeviceWriteMotorolaCalendarEntryFinished;
    // The slot comes from the event itself, and record() writes it as the first field, so it is
    // not removed as for a new event.
    const QString slot = textOf(event, kSlot);
    if (!isDigits(slot) || !event.value(kEvent).toMap().value(kStartDate).toDateTime().isValid()) {
        refuse(stage, signal, QStringLiteral("event of slot %1").arg(slot));
        return;
    }
    engine().commandQueue().addCommand(
        command(stage, kReplyStage, signal, QStringLiteral("at+mdbw=") + record(event) + QLatin1Char('\r')));
}

// --- Replies ------------------------------------------------------------------

void SLTCommDeviceMotorolaCalendarExt::replyStage(const QString& selector, const QVariantMap& result)
{
    const QString resultKey = key(kSLTCommDeviceCommandQueueCommandResult);
    // A reply without a result is a failure and goes to the caller unchanged, whichever request it
    // belongs to.
    if (!result.contains(resultKey)) {
        engine().returnResultforCommandRequest(result);
        return;
    }
    const QString reply = result.value(resultKey).toString();
    QVariantMap answer = result;
    if (selector == QLatin1String(kParametersStage)) {
        const std::optional<QVariantMap> parameters = parseMotorolaCalendarParameters(reply);
        if (!parameters) {
            kitLogWith([&] { return QStringLiteral("Motorola calendar: unusable slot count: %1").arg(reply); });
            // The result has to go as well as the error being added, because a present result is
            // what marks success.
            answer.remove(resultKey);
            answer.insert(key(kSLTCommDeviceCommandQueueCommandError), key(kSLTCommDeviceCommandQueueCommandError));
            engine().returnResultforCommandRequest(answer);
            return;
        }
        // From here on the caller sees the range map instead of the reply text.
        answer.insert(resultKey, *parameters);
    } else if (selector == QLatin1String(kEntriesStage)) {
        const QVariantMap events = parseMotorolaCalendarEntries(reply);
        // The session collects the entries of successive range reads, while the answer carries
        // those of this reply alone. A slot read again replaces its earlier entry.
        QVariantMap& gathered = session().entries();
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            gathered.insert(it.key(), it.value());
        // A range without records gives an empty map and still counts as success.
        answer.insert(resultKey, events);
    }
    engine().returnOkResultforCommandRequest(answer);
}
