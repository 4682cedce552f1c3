/*
 * Reads, writes and deletes calendar entries and tasks over the LG application port, with one set
 * of code for both kinds and a table of names for each. A request builds a frame, queues it with a
 * stage name and a signal, and the callback registered under that name checks the reply before
 * handing it on. Reading starts with prepareReading(); its answer and that of each getEntryAck()
 * give either a listed slot or the end, and getEntry() fetches the entry in between. The package
 * counters and the abort flag belong to the SMS extension, so both kinds share them.
 */
#include "kestrova/vendors/SLTCommDeviceLgCalendarExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgFrames.h"
#include "kestrova/vendors/LgNames.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "kestrova/vendors/SLTCommDeviceLgSmsExt.h"

using namespace kestrova::core;
using namespace kestrova::lg;
using kestrova::kitLogWith;
using Kind = SLTCommDeviceLgCalendarExt::Kind;

namespace {
constexpr qsizetype kMinListAnswer = 17;
constexpr qsizetype kMinReadAnswer = 31;
constexpr qsizetype kMinWriteAnswer = 17;
constexpr qsizetype kMinDeleteAnswer = 21;
// Replies carry a slot in two bytes, at 13 and 14. The minimum sizes above are larger than that,
// so a reply that passed its size check can be read here.
constexpr qsizetype kAnswerSlot = 13;
// Prefix bytes of a written record.
constexpr qsizetype kPrefixSlot = 2;
constexpr qsizetype kPrefixModel = 5;
constexpr qsizetype kPrefixLength = 6;

// Both tables below are filled by position, and nearly all fields are plain strings. A changed
// order here must be made in both tables too, since the compiler would accept swapped names.
struct Names {
    const char* prepareStage;
    const char* entryStage;
    const char* writeStage;
    const char* updateStage;
    const char* deleteStage;
    const char* prepared;
    const char* read;
    const char* ack;
    const char* noMore;
    const char* written;
    const char* deleted;
    quint8 service;
    const char* what;
};

const Names kCalendar{"lgViewtyPrepareCalendarReadingStage2:",
                      "lgViewtyGetCalendarEntryStage2:",
                      "lgViewtyWriteCalendarEntryStage2:",
                      "lgViewtyUpdateCalendarEntryStage2:",
                      "lgViewtyDeleteCalendarEntryStage2:",
                      kSLTCommDeviceLgViewtyCalendarReadingPrepared,
                      kSLTCommDeviceLgViewtyCalendarEntryRead,
                      kSLTCommDeviceLgViewtyCalendarEntryReadAck,
                      kSLTCommDeviceLgViewtyCalendarNoMoreEntries,
                      kSLTCommDeviceLgViewtyCalendarNewEntryWritten,
                      kSLTCommDeviceLgViewtyCalendarEntryDeleted,
                      kCalendarService,
                      "calendar"};
const Names kTasks{"lgViewtyPrepareTasksReadingStage2:",
                   "lgViewtyGetTaskStage2:",
                   "lgViewtyWriteTaskStage2:",
                   "lgViewtyUpdateTaskStage2:",
                   "lgViewtyDeleteTaskStage2:",
                   kSLTCommDeviceLgViewtyTasksReadingPrepared,
                   kSLTCommDeviceLgViewtyTaskRead,
                   kSLTCommDeviceLgViewtyTaskReadAck,
                   kSLTCommDeviceLgViewtyTasksNoMoreEntries,
                   kSLTCommDeviceLgViewtyTaskNewEntryWritten,
                   kSLTCommDeviceLgViewtyTaskDeleted,
                   kTasksService,
                   "tasks"};

const Names& names(Kind kind)
{
    return kind == Kind::Calendar ? kCalendar : kTasks;
}

QString signalOf(const QVariantMap& result)
{
    return result.value(key(kSLTCommDeviceCommandCallbackSignal)).toString();
}
} // namespace

SLTCommDeviceLgCalendarExt::SLTCommDeviceLgCalendarExt(SLTCommDevice& engine) : _engine(engine)
{
    // The stage names registered here come from the same tables as the names put into the
    // commands, which is how an answer finds its method. The lambdas hold a plain this and a copy
    // of the kind.
    for (const Kind kind : {Kind::Calendar, Kind::Tasks}) {
        const Names& n = names(kind);
        _engine.registerCommandCallback(QLatin1String(n.prepareStage),
                                        [this, kind](const QVariantMap& r) { prepareStage2(kind, r); });
        _engine.registerCommandCallback(QLatin1String(n.entryStage),
                                        [this, kind](const QVariantMap& r) { entryStage2(kind, r); });
        // Writing and updating share one method, which needs no kind because both replies carry
        // the slot in the same place.
        for (const char* stage : {n.writeStage, n.updateStage})
            _engine.registerCommandCallback(QLatin1String(stage), [this](const QVariantMap& r) { writeStage2(r); });
        _engine.registerCommandCallback(QLatin1String(n.deleteStage),
                                        [this](const QVariantMap& r) { deleteStage2(r); });
    }
}

// The six signal getters read the table the commands are built from, so a receiver that compares
// against them keeps matching when a name changes.
const char* SLTCommDeviceLgCalendarExt::preparedSignal(Kind kind)
{
    return names(kind).prepared;
}
const char* SLTCommDeviceLgCalendarExt::readSignal(Kind kind)
{
    return names(kind).read;
}
const char* SLTCommDeviceLgCalendarExt::ackSignal(Kind kind)
{
    return names(kind).ack;
}
const char* SLTCommDeviceLgCalendarExt::noMoreSignal(Kind kind)
{
    return names(kind).noMore;
}
const char* SLTCommDeviceLgCalendarExt::writtenSignal(Kind kind)
{
    return names(kind).written;
}
const char* SLTCommDeviceLgCalendarExt::deletedSignal(Kind kind)
{
    return names(kind).deleted;
}

SLTCommDeviceLgSmsExt& SLTCommDeviceLgCalendarExt::port()
{
    return _engine.extension<SLTCommDeviceLgSmsExt>();
}

// Takes the map by value and removes the command result, so a reply that arrived but cannot be
// used goes out without one. The caller's own map is left as it was.
void SLTCommDeviceLgCalendarExt::fail(QVariantMap result, const QString& why)
{
    kitLogWith([&] { return QStringLiteral("LG %1").arg(why); });
    result.remove(key(kSLTCommDeviceCommandQueueCommandResult));
    _engine.returnResultforCommandRequest(std::move(result));
}

// Builds the ten-byte payload shared by prepare, read and ack: 0xFF, the opcode less 0x80 (0x85
// would become 0x05), the second counter, the service and six zeros. Each call takes a value from
// both counters, so build a frame only when it is queued, and in sending order.
QByteArray SLTCommDeviceLgCalendarExt::shortFrame(Kind kind, quint8 opcode)
{
    SLTCommDeviceLgSmsExt& lg = port();
    const quint8 sequence = lg.nextPackageCount();
    QByteArray payload;
    payload.append(char(0xFF)).append(char(opcode - 0x80)).append(char(lg.nextPackageCount2()));
    payload.append(char(names(kind).service)).append(6, '\0');
    return frame(names(kind).service, opcode, sequence, payload);
}

// --- Reading ----------------------------------------------------------------

void SLTCommDeviceLgCalendarExt::prepareReading(Kind kind, const SLTInvocationPtr& stage)
{
    SLTCommDeviceLgSmsExt& lg = port();
    // Must come before shortFrame() below, which takes its second counter from here. Clearing the
    // abort flag matters as well: entryStage2 would otherwise answer the first entry of a new read
    // as aborted.
    lg.setPackageCount2(1);
    lg.setDoAbort(false);
    const Names& n = names(kind);
    _engine.addCommand(lg.makeFrameCommand(stage, n.prepareStage, n.prepared, shortFrame(kind, kOrganizerPrepare)));
}

// No slot is passed or sent; the frame differs from the other reading frames in its opcode and
// counters, and in the service between kinds.
void SLTCommDeviceLgCalendarExt::getEntry(Kind kind, const SLTInvocationPtr& stage)
{
    const Names& n = names(kind);
    _engine.addCommand(port().makeFrameCommand(stage, n.entryStage, n.read, shortFrame(kind, kOrganizerRead)));
}

// Shares its stage with getEntry(); entryStage2 tells the two answers apart by the signal given
// here.
void SLTCommDeviceLgCalendarExt::getEntryAck(Kind kind, const SLTInvocationPtr& stage)
{
    const Names& n = names(kind);
    _engine.addCommand(port().makeFrameCommand(stage, n.entryStage, n.ack, shortFrame(kind, kOrganizerAck)));
}

// Handles the prepare and ack replies, which both name the next entry. It either adds the slot to
// the answer or changes the signal to the "no more" one.
void SLTCommDeviceLgCalendarExt::handOnListAnswer(Kind kind, const QVariantMap& result)
{
    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    if (reply.size() < kMinListAnswer) {
        fail(result,
             QStringLiteral("%1: %2 answered with %3 bytes")
                 .arg(QLatin1String(names(kind).what), signalOf(result))
                 .arg(reply.size()));
        return;
    }
    QVariantMap answer = result;
    // Both bytes have to be zero to end the list. Bytes 0 and 1 still name an entry, so testing
    // the first alone would stop a read too early.
    if (reply[kAnswerSlot] == 0 && reply[kAnswerSlot + 1] == 0)
        answer.insert(key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(names(kind).noMore));
    else
        answer.insert(QLatin1String(kListedSlotKey), readLe16(reply, kAnswerSlot));
    _engine.returnOkResultforCommandRequest(answer);
}

void SLTCommDeviceLgCalendarExt::prepareStage2(Kind kind, const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    if (signalOf(result) != QLatin1String(names(kind).prepared))
        return;
    handOnListAnswer(kind, result);
}

void SLTCommDeviceLgCalendarExt::entryStage2(Kind kind, const QVariantMap& result)
{
    const Names& n = names(kind);
    // Comes before the result check, so after an abort even a failed answer is reported as
    // aborted. It goes out as an OK result with the raw reply removed and the aborted step as both
    // result and signal.
    if (port().doAbort()) {
        QVariantMap aborted = result;
        aborted.remove(key(kSLTCommDeviceCommandQueueCommandRawResult));
        aborted.insert(key(kSLTCommDeviceCommandQueueCommandResult), QLatin1String(kAbortedStep));
        aborted.insert(key(kSLTCommDeviceCommandCallbackSignal), QLatin1String(kAbortedStep));
        _engine.returnOkResultforCommandRequest(aborted);
        return;
    }
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QString signal = signalOf(result);
    if (signal == QLatin1String(n.ack)) {
        handOnListAnswer(kind, result);
        return;
    }
    if (signal != QLatin1String(n.read)) {
        fail(result, QStringLiteral("%1: unexpected answer %2").arg(QLatin1String(n.what), signal));
        return;
    }
    const QByteArray raw = result.value(key(kSLTCommDeviceCommandQueueCommandRawResult)).toByteArray();
    if (raw.size() < kMinReadAnswer) {
        fail(result, QStringLiteral("%1: entry answer of %2 bytes").arg(QLatin1String(n.what)).arg(raw.size()));
        return;
    }
    // The parsers get the reply with the quoting of FF values taken out, as their offsets would
    // otherwise shift after a quoted byte.
    const QByteArray reply = removeQuotedFFValuesFromData(raw);
    QString error;
    const std::optional<QVariantMap> entry = kind == Kind::Calendar
        ? lgExtractCalendarData(reply, &error)
        : lgExtractTaskData(reply, _engine.family() == QLatin1String("lgGD900"), &error);
    // An entry that cannot be parsed, or comes out empty, is logged but still answered as OK with
    // its command result unchanged. One bad entry thus does not end the whole read.
    QVariantMap answer = result;
    if (entry && !entry->isEmpty())
        answer.insert(key(kSLTCommDeviceCommandQueueCommandResult), *entry);
    else
        kitLogWith([&] { return QStringLiteral("LG %1: an entry could not be read: %2").arg(QLatin1String(n.what), error); });
    _engine.returnOkResultforCommandRequest(answer);
}

// --- Writing ----------------------------------------------------------------

QByteArray SLTCommDeviceLgCalendarExt::writeFrame(Kind kind, const QVariantMap& entry, std::optional<int> slot)
{
    SLTCommDeviceLgSmsExt& lg = port();
    const quint8 sequence = lg.nextPackageCount();
    const quint8 counter2 = lg.nextPackageCount2();
    QByteArray record = kind == Kind::Calendar ? lgViewtyCalendarCreateRawDataForDict(entry, counter2)
                                               : lgViewtyTaskCreateRawDataForDict(entry, counter2);
    // Counts the whole record, prefix included, and keeps the low eight bits: 200 bytes give 200,
    // 300 give 44. The builders must return at least seven bytes, since position 6 is written
    // here.
    record[kPrefixLength] = char(record.size() & 0xFF);
    quint8 opcode = kOrganizerWrite;
    if (slot) {
        opcode = kOrganizerReplace;
        // The low byte goes first: slot 300 is stored as 0x2C, 0x01. Without a slot these bytes
        // and the model byte stay as the builder set them.
        record[kPrefixSlot] = char(*slot & 0xFF);
        record[kPrefixSlot + 1] = char((*slot >> 8) & 0xFF);
        // A replaced task has its own model kind, different from the one deleteEntry() uses for
        // tasks, so the two must not be merged.
        record[kPrefixModel] = char(
            modelByte(_engine.family(), kind == Kind::Calendar ? ModelKind::Calendar : ModelKind::ReplacedTask));
    }
    QByteArray payload;
    payload.append(char(0xFF)).append(char(opcode - 0x80)).append(record);
    return frame(names(kind).service, opcode, sequence, payload);
}

void SLTCommDeviceLgCalendarExt::writeEntry(Kind kind, const QVariantMap& entry, std::optional<int> slot,
                                            const SLTInvocationPtr& stage)
{
    const Names& n = names(kind);
    // The optional itself is tested, not its number, so slot 0 is still a replacement. Both cases
    // finish with the same written signal.
    _engine.addCommand(
        port().makeFrameCommand(stage, slot ? n.updateStage : n.writeStage, n.written, writeFrame(kind, entry, slot)));
}

void SLTCommDeviceLgCalendarExt::deleteEntry(Kind kind, int slot, const SLTInvocationPtr& stage)
{
    SLTCommDeviceLgSmsExt& lg = port();
    const Names& n = names(kind);
    const quint8 sequence = lg.nextPackageCount();
    QByteArray payload;
    payload.append(char(0xFF)).append(char(kOrganizerDelete - 0x80)).append(char(lg.nextPackageCount2()));
    // Slot and model byte land at payload positions 4, 5 and 7, the same places writeFrame() gives
    // them once its two leading bytes are counted. The single zero between them keeps that
    // alignment.
    payload.append(char(n.service)).append(char(slot & 0xFF)).append(char((slot >> 8) & 0xFF)).append('\0');
    payload.append(char(modelByte(_engine.family(), kind == Kind::Calendar ? ModelKind::Calendar : ModelKind::Tasks)));
    payload.append(4, '\0');
    _engine.addCommand(
        lg.makeFrameCommand(stage, n.deleteStage, n.deleted, frame(n.service, kOrganizerDelete, sequence, payload)));
}

void SLTCommDeviceLgCalendarExt::writeStage2(const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    if (reply.size() < kMinWriteAnswer) {
        fail(result, QStringLiteral("organizer write answered with %1 bytes").arg(reply.size()));
        return;
    }
    QVariantMap answer = result;
    // The slot the phone reports replaces the command result as decimal text, so slot 300 is
    // handed on as "300".
    answer.insert(key(kSLTCommDeviceCommandQueueCommandResult), QString::asprintf("%i", readLe16(reply, kAnswerSlot)));
    _engine.returnOkResultforCommandRequest(answer);
}

void SLTCommDeviceLgCalendarExt::deleteStage2(const QVariantMap& result)
{
    if (!SLTCommDeviceLgSmsExt::hasResult(result)) {
        _engine.returnResultforCommandRequest(result);
        return;
    }
    const QByteArray reply = SLTCommDeviceLgSmsExt::unescapedReply(result);
    // The size is the one thing checked in this reply; a long enough answer is handed on
    // unchanged, with no slot added.
    if (reply.size() < kMinDeleteAnswer) {
        fail(result, QStringLiteral("organizer delete answered with %1 bytes").arg(reply.size()));
        return;
    }
    _engine.returnOkResultforCommandRequest(result);
}
