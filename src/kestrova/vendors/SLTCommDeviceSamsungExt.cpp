/*
 * Reads the messages of two memories through a chain of queued commands, each answer leading to
 * the next step in stage2. For each memory the storage answer sets the counters, the last
 * preparation command starts the slot reads, and each slot's answer asks for the next slot, moves
 * on to the second memory or delivers the lists. The counters, the current memory and the three
 * lists belong to the one reading in progress; the flag that guards them is cleared on failure and
 * just before delivery.
 */
#include "kestrova/vendors/SLTCommDeviceSamsungExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/sms/SLTPduList.h"
#include "kestrova/sms/pdu.h"
#include "kestrova/sms/pduList.h"

#include <QStringList>

using namespace kestrova::core;
using kestrova::kitLogWith;

namespace {
const char* kStage = "prepareSamsungReadingStage2:";
const char* kPrepare = "SLTCommDeviceSamsungPrepare";
const char* kParameters = "SLTCommDeviceSamsungParameters";
const char* kPrepare2 = "SLTCommDeviceSamsungPrepare2";
const char* kEntryRead = "SLTCommDeviceSamsungEntryRead";
constexpr int kStateText = 42;
constexpr int kStateSimStorage = 20;
constexpr int kStatePhoneStorage = 21;
constexpr int kStatePduMode = 22;

QString signalOf(const QVariantMap& result)
{
    return result.value(key(kSLTCommDeviceCommandCallbackSignal)).toString();
}

// The leading integer of a field ("100\r\n\r\nOK" gives 100); -1 without one.
int leadingInt(const QString& field)
{
    const QString trimmed = field.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    bool ok = false;
    // At most 9 digits are converted, which always fits an int; a longer run is cut to its first 9
    // instead of overflowing. A sign is no digit, so "-5" gives -1.
    const int value = trimmed.left(std::min<qsizetype>(end, 9)).toInt(&ok);
    return ok ? value : -1;
}

SLTPduListPtr newList(int state)
{
    auto list = std::make_shared<kestrova::SLTPduList>();
    list->setState(state);
    return list;
}
} // namespace

SLTCommDeviceSamsungExt::SLTCommDeviceSamsungExt(SLTCommDevice& engine) : _engine(engine)
{
    _engine.registerCommandCallback(QLatin1String(kStage), [this](const QVariantMap& r) { stage2(r); });
}

std::optional<SLTCommDeviceSamsungExt::Counts> SLTCommDeviceSamsungExt::parseStorageCounts(const QString& reply)
{
    QString line = reply;
    const qsizetype at = reply.indexOf(QLatin1String("+CPMS:"));
    // The 6 skips the prefix "+CPMS:" itself, and the cut at the line end keeps a following OK out
    // of the fields.
    if (at >= 0)
        line = reply.mid(at + 6).section(QLatin1Char('\n'), 0, 0);
    const QStringList parts = line.split(QLatin1Char(','));
    if (parts.size() < 4)
        return std::nullopt;
    // Nine fields are three groups of name, used and total, and the first group is the memory
    // being read: "ME",5,100,"ME",5,100,"SM",2,20 gives 5 messages and 100 slots. In other layouts
    // the last two fields count, so 5,100,5,100 gives the same.
    if (parts.size() == 9)
        return Counts{leadingInt(parts[1]), leadingInt(parts[2])};
    return Counts{leadingInt(parts[parts.size() - 2]), leadingInt(parts.last())};
}

std::optional<QPair<int, QString>> SLTCommDeviceSamsungExt::parseReadAnswer(const QString& reply)
{
    const QStringList lines = reply.split(QLatin1String("\r\n"), Qt::SkipEmptyParts);
    // The PDU stands on the line after the header, so the last line is never tried as a header.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("+CMGR")))
            continue;
        QString value = lines[i].section(QLatin1Char(' '), 1);
        // A header without a space, such as +CMGR:1,,23, leaves nothing after the first cut and is
        // cut at the colon instead.
        if (value.isEmpty())
            value = lines[i].section(QLatin1Char(':'), 1);
        const int status = leadingInt(value.section(QLatin1Char(','), 0, 0));
        const QString pdu = lines[i + 1].trimmed();
        // A status that is not a number, such as "REC READ" in quotes, reads as -1 and gives no
        // message.
        if (status < 0 || pdu.isEmpty() || pdu == QLatin1String("OK"))
            return std::nullopt;
        return qMakePair(status, pdu);
    }
    return std::nullopt;
}

void SLTCommDeviceSamsungExt::fail(QVariantMap result, const QString& why)
{
    kitLogWith([&] { return QStringLiteral("Samsung messages: %1; reading stopped").arg(why); });
    // The flag is cleared before the stage hears the failure, so a new reading started from that
    // answer is not ignored.
    _getMessagesInProgress = false;
    result.remove(key(kSLTCommDeviceCommandQueueCommandResult));
    _engine.returnResultforCommandRequest(std::move(result));
}

void SLTCommDeviceSamsungExt::queueMemory(const SLTInvocationPtr& stage, bool withInfo)
{
    const auto command = [&](const char* signal, int state, const QString& text = QString()) {
        QVariantMap c = _engine.makeCommand(stage, signal, state, text);
        c.insert(key(kSLTCommandQueueCommDeviceCallbackSelString), QLatin1String(kStage));
        return c;
    };
    QList<QVariantMap> commands;
    if (withInfo) {
        commands.append(command(kPrepare, kStateText, QStringLiteral("at+info\r")));
        // The SIM is selected first under kPrepare, whose answer is ignored; only the phone
        // storage answer, under kParameters, sets the counters.
        commands.append(command(kPrepare, kStateSimStorage));
        commands.append(command(kParameters, kStatePhoneStorage));
    } else {
        commands.append(command(kParameters, kStateSimStorage));
    }
    commands.append(command(kPrepare, kStatePduMode));
    // This must stay last: its answer starts the slot reads, which need the counters and PDU mode
    // in place.
    commands.append(command(kPrepare2, kStateText, QStringLiteral("at+csdh=1\r")));
    _engine.addCommands(commands);
}

void SLTCommDeviceSamsungExt::prepareSamsungReading(const SLTInvocationPtr& stage)
{
    if (_getMessagesInProgress) {
        kitLogWith([] { return QStringLiteral("Samsung messages: a reading runs already; request ignored"); });
        return;
    }
    _getMessagesInProgress = true;
    _currentMem = QStringLiteral("ME");
    _currentEntry = 0;
    // Until a memory announces its slots, progress is reported against this upper limit.
    _maxEntry = kMaxSlots;
    _pduCount = 0;
    // Each reading gets fresh lists, as the earlier ones are shared with whoever received them.
    _pduListe0 = newList(0);
    _pduListe2 = newList(2);
    _pduListe3 = newList(3);
    queueMemory(stage, true);
}

void SLTCommDeviceSamsungExt::askSlot(const SLTInvocationPtr& stage)
{
    // One slot is queued at a time, so the reading can stop as soon as the announced messages are
    // found.
    QVariantMap c = _engine.makeCommand(stage, kEntryRead, kStateText,
                                        QStringLiteral("at+cmgr=%1\r").arg(_currentEntry));
    c.insert(key(kSLTCommandQueueCommDeviceCallbackSelString), QLatin1String(kStage));
    _engine.addCommand(c);
}

void SLTCommDeviceSamsungExt::stage2(const QVariantMap& result)
{
    // Progress goes out before the counters move, so it shows the slot this answer belongs to.
    _engine.returnProgressforCommandRequest(result, _currentEntry, _maxEntry);
    const QString signal = signalOf(result);
    const bool answered = result.contains(key(kSLTCommDeviceCommandQueueCommandResult));
    const QString text = result.value(key(kSLTCommDeviceCommandQueueCommandResult)).toString();
    const SLTInvocationPtr stage = result.value(key(kSLTCommDeviceCommandInfo)).value<SLTInvocationPtr>();
    // An unanswered slot read passes this check, because an error there may only mean an empty
    // slot.
    if (!answered && signal != QLatin1String(kEntryRead)) {
        fail(result, QStringLiteral("%1 failed").arg(signal));
        return;
    }
    if (signal == QLatin1String(kPrepare))
        return;
    if (signal == QLatin1String(kParameters)) {
        const std::optional<Counts> counts = parseStorageCounts(text);
        if (counts) {
            // The limit bounds how many reads a wrong answer can cause; a negative count means the
            // field held no number.
            if (counts->slots > kMaxSlots || counts->slots < 0) {
                fail(result, QStringLiteral("memory %1 announces %2 slots").arg(_currentMem).arg(counts->slots));
                return;
            }
            _pduCount = counts->messages;
            _maxEntry = counts->slots;
        }
        // _currentPdu is the number of the next message expected, so it passes _pduCount once all
        // have been found.
        _currentPdu = 1;
        _currentEntry = 1;
        return;
    }
    if (signal == QLatin1String(kPrepare2)) {
        askSlot(stage);
        return;
    }
    if (signal != QLatin1String(kEntryRead)) {
        fail(result, QStringLiteral("unexpected answer %1").arg(signal));
        return;
    }
    // Only the phone's error answer marks an empty slot; a read that timed out
    // or lost the link ends the reading with its error.
    if (!answered && !result.contains(key(kSLTCommDeviceCommandQueueCommandError))) {
        fail(result, QStringLiteral("slot %1 of memory %2 not read").arg(_currentEntry).arg(_currentMem));
        return;
    }
    if (answered) {
        if (const std::optional<QPair<int, QString>> read = parseReadAnswer(text)) {
            const int status = read->first;
            // Statuses 2 and 3 have lists of their own; the others, 0 and 1 among them, share the
            // first list, and each message keeps its exact status.
            const SLTPduListPtr& list = status == 3 ? _pduListe3 : status == 2 ? _pduListe2 : _pduListe0;
            list->liste().appendItem(
                std::make_unique<kestrova::pdu>(read->second.toLatin1(), unsigned(_currentEntry), status, _currentMem));
            ++_currentPdu;
        }
    }
    ++_currentEntry;
    // With 2 messages announced in 100 slots and stored in slots 1 and 4, slots 2 and 3 only
    // advance _currentEntry. After slot 4 _currentPdu is 3, so slots 5 to 100 are not asked.
    if (_currentEntry <= _maxEntry && _currentPdu <= _pduCount) {
        askSlot(stage);
        return;
    }
    if (_currentMem == QLatin1String("ME")) {
        // The memory's name changes before its commands are queued, as later messages and log
        // lines carry it. The counters start again with its storage answer.
        _currentMem = QStringLiteral("SM");
        queueMemory(stage, false);
        return;
    }
    _getMessagesInProgress = false;
    // The stage gets three results even when lists are empty, so it can rely on their number and
    // order.
    for (const SLTPduListPtr& list : {_pduListe0, _pduListe2, _pduListe3}) {
        QVariantMap answer = result;
        answer.insert(key(kSLTCommDeviceCommandQueueCommandResult), QVariant::fromValue(list));
        _engine.returnOkResultforCommandRequest(answer);
    }
}
