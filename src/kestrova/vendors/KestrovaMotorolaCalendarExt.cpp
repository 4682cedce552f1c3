/*
 * Reads and writes a Motorola calendar as a chain of asynchronous commands, where the handler of
 * one answer sends the next command. A read prepares the calendar, learns the slot range, walks it
 * range by range and takes the collected events from the cleanup's answer. A write holds one map
 * of events still to do and one of outcomes, and returns to the same handler until the first is
 * used up. Free slots for new events are those found by the last successful read plus those
 * deleted since, so a read should come before a write that adds events.
 */
#include "kestrova/vendors/KestrovaMotorolaCalendarExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/Kestrova.h"
#include "kestrova/core/KitErrors.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/core/SLTCommDevice.h"
#include "kestrova/core/organizerKitAsync.h"
#include "kestrova/vendors/MotorolaSignals.h"
#include "kestrova/vendors/MotorolaSlotLimits.h"
#include "kestrova/vendors/SLTCommDeviceMotorolaCalendarExt.h"

using namespace kestrova::core;
using namespace kestrova::vendors;
using kestrova::kitLogWith;

namespace {

// Empty when the answer carries no step, so that it then matches none of the signals.
QString stepOf(const QVariantMap& result)
{
    return result.value(key(kSLTCommDeviceCommandStep)).toString();
}

bool is(const QString& step, const char* signal)
{
    return step == QLatin1String(signal);
}

// Either key alone marks a broken connection. failRead and the write handler report it as
// kLinkFailed, other failures as kFailed.
bool linkLost(const QVariantMap& result)
{
    return result.contains(key(kSLTCommDeviceCommandQueueConnectionError))
        || result.contains(key(kSLTCommDeviceConnectionError));
}

} // namespace

KestrovaMotorolaCalendarExt::KestrovaMotorolaCalendarExt(Kestrova& kit) : KestrovaVendorChain(kit)
{
}

KestrovaMotorolaCalendarExt::~KestrovaMotorolaCalendarExt() = default;

SLTCommDeviceMotorolaCalendarExt& KestrovaMotorolaCalendarExt::commands()
{
    return engine().extension<SLTCommDeviceMotorolaCalendarExt>();
}

// The lambdas passed in capture this, so the chain's life token is handed over together with them.
SLTInvocationPtr KestrovaMotorolaCalendarExt::stage(std::function<void(const QVariantMap&)> onResult)
{
    return SLTCommDevice::getInvocationForSelector(lifeToken(), {}, std::move(onResult));
}

int KestrovaMotorolaCalendarExt::batchSize()
{
    return kit().family() == QLatin1String("motorola2") ? SLTCommDeviceMotorolaCalendarExt::kOldBatchSize
                                                        : SLTCommDeviceMotorolaCalendarExt::kBatchSize;
}

// --- Reading ------------------------------------------------------------------

bool KestrovaMotorolaCalendarExt::getCalendarEntries()
{
    // Only starts the chain: true says nothing about the outcome, which arrives later through
    // organizerKitCalendarRead.
    commands().motorolaCalendarPrepare(stage([this](const QVariantMap& r) { getMotorolaCalendarStage2(r); }));
    return true;
}

// Stops the kit before the receiver hears of the failure. Events from ranges already read are not
// handed over.
void KestrovaMotorolaCalendarExt::failRead(const QVariantMap& result)
{
    kit().fullStop();
    if (organizerKitAsync* receiver = callback())
        receiver->organizerKitCalendarRead(&kit(), std::nullopt,
                                           linkLost(result) ? kestrova::kit::kLinkFailed : kestrova::kit::kFailed);
}

void KestrovaMotorolaCalendarExt::getMotorolaCalendarStage2(const QVariantMap& result)
{
    if (!result.contains(key(kSLTCommDeviceReturnValue))) {
        failRead(result);
        return;
    }
    // The slot range is asked for only once the prepare step itself reports its end; an answer
    // with another step starts nothing.
    if (is(stepOf(result), kSLTCommDeviceMotorolaCalendarPrepareFinished))
        commands().getMotorolaCalendarParameters(stage([this](const QVariantMap& r) { getMotorolaCalendarStage3(r); }));
}

void KestrovaMotorolaCalendarExt::getMotorolaCalendarStage3(const QVariantMap& result)
{
    if (!result.contains(key(kSLTCommDeviceReturnValue))) {
        failRead(result);
        return;
    }
    if (!is(stepOf(result), kSLTCommDeviceGetMotorolaCalendarParameters))
        return;
    const QVariantMap limits = result.value(key(kSLTCommDeviceReturnValue)).toMap();
    const std::optional<std::pair<int, int>> range = usableMotorolaSlotRange(limits,
                                                                             QStringLiteral("Motorola calendar"));
    // Without a usable range the prepared calendar is still cleaned up. The cleanup gets an empty
    // continuation, because stage 4 would take its answer for the end of a read and call the
    // receiver a second time.
    if (!range) {
        commands().motorolaCalendarCleanup(stage([](const QVariantMap&) {}));
        if (organizerKitAsync* receiver = callback())
            receiver->organizerKitCalendarRead(&kit(), std::nullopt, kestrova::kit::kFailed);
        return;
    }
    _tempDict = limits;
    _startCalendarEntry = range->first;
    _endCalendarEntry = range->second;
    // From here on this holds the last slot of the range being read. Stage 4 uses it both for the
    // progress and to find the start of the next range.
    _currentCalendarEntry = firstMotorolaRangeEnd(range->first, range->second, batchSize());
    commands().getMotorolaCalendarEntriesFrom(_startCalendarEntry, _currentCalendarEntry,
                                              stage([this](const QVariantMap& r) { getMotorolaCalendarStage4(r); }));
}

void KestrovaMotorolaCalendarExt::getMotorolaCalendarStage4(const QVariantMap& result)
{
    if (!result.contains(key(kSLTCommDeviceReturnValue))) {
        failRead(result);
        return;
    }
    const QString step = stepOf(result);
    // The cleanup's answer carries the events of the whole read, not of one range. The copy and
    // the free slots are brought up to date before the callback, so that a write started from
    // there already works with them.
    if (is(step, kSLTCommDeviceMotorolaCalendarCleanupFinished)) {
        engine().close();
        const QVariantMap events = result.value(key(kSLTCommDeviceReturnValue)).toMap();
        _currentCalendar = events;
        getEmptySlots();
        if (organizerKitAsync* receiver = callback())
            receiver->organizerKitCalendarRead(&kit(), events, kestrova::kit::kSuccess);
        return;
    }
    // Unlike the two stages before, this one does not pass over an unexpected step but ends the
    // read as a lost link.
    if (!is(step, kSLTCommDeviceGetMotorolaCalendarEntriesFromTo)) {
        kit().fullStop();
        if (organizerKitAsync* receiver = callback())
            receiver->organizerKitCalendarRead(&kit(), std::nullopt, kestrova::kit::kLinkFailed);
        return;
    }
    // The current entry is still the end of the range just answered, as it moves on only below.
    // With a last slot of 120, ranges ending at 50, 100 and 120 report about 0.42, 0.83 and 1.
    if (organizerKitAsync* receiver = callback())
        receiver->organizerKitCalendarActionDone(&kit(), float(_currentCalendarEntry) / float(_endCalendarEntry));
    const SLTInvocationPtr next = stage([this](const QVariantMap& r) { getMotorolaCalendarStage4(r); });
    // With batches of 50 and a last slot of 120, an answer at 50 asks for 51 to 100, one at 100
    // asks for 101 to 120, and one at 120 sends the cleanup. The sum is taken in 64 bits so that
    // it cannot overflow near the int limit.
    if (_currentCalendarEntry >= _endCalendarEntry) {
        commands().motorolaCalendarCleanup(next);
    } else if (qint64(_currentCalendarEntry) + batchSize() < _endCalendarEntry) {
        commands().getMotorolaCalendarEntriesFrom(_currentCalendarEntry + 1, _currentCalendarEntry + batchSize(), next);
        _currentCalendarEntry += batchSize();
    } else {
        commands().getMotorolaCalendarEntriesFrom(_currentCalendarEntry + 1, _endCalendarEntry, next);
        _currentCalendarEntry = _endCalendarEntry;
    }
}

// Slots are compared as decimal text, the form of the copy's keys. With slots 1 to 5 and events in
// 2 and 4 the list becomes 1 and 3.
void KestrovaMotorolaCalendarExt::getEmptySlots()
{
    _emptyCalendarSlots.clear();
    for (qint64 slot = _startCalendarEntry; slot < _endCalendarEntry; ++slot) {
        const QString text = QString::number(slot);
        if (!_currentCalendar.contains(text))
            _emptyCalendarSlots.append(text);
    }
}

// --- Writing ------------------------------------------------------------------

bool KestrovaMotorolaCalendarExt::writeCalendarEntries(const QVariantMap& entries)
{
    // The first map shrinks as events are finished, while the second collects the outcomes under
    // the given keys. A QVariantMap yields its keys in text order, so "12" comes before "5" and
    // slot numbers before "T-" keys; slots deleted by this write are therefore free when the new
    // events need one.
    _tempMutableDict = entries;
    _tempMutableDict2.clear();
    _currentEntryString.clear();
    _expected.clear();
    _tempMutableDictEnum = entries.keys();
    _givenCount = int(entries.size());
    commands().motorolaCalendarPrepare(stage([this](const QVariantMap& r) { writeMotorolaCalendarEntriesStage2(r); }));
    return true;
}

// A written event is answered with its slot and the event as the phone holds
// it, so that the next read finds it unchanged where the record keeps less
// than was written (its seconds, a rule's end as a day); the slot alone when
// the record does not read back.
QVariant KestrovaMotorolaCalendarExt::answerAsStored(const QVariantMap& event, const QString& slot)
{
    if (slot.isEmpty())
        return slot;
    // The stored event is wrapped under its slot, as in {"7": event}, so that one outcome tells
    // the receiver both.
    if (const std::optional<QVariantMap> stored = commands().entryAsStored(event, slot))
        return QVariantMap{{slot, *stored}};
    return slot;
}

// An invalid outcome, the default, finishes the event without an entry for the receiver. Clearing
// the current key is what makes the write loop take the next event.
void KestrovaMotorolaCalendarExt::finishEntry(const QVariant& outcome)
{
    if (outcome.isValid())
        _tempMutableDict2.insert(_currentEntryString, outcome);
    _tempMutableDict.remove(_currentEntryString);
    _currentEntryString.clear();
    _expected.clear();
}

void KestrovaMotorolaCalendarExt::writeMotorolaCalendarEntriesStage2(const QVariantMap& result)
{
    const bool answered = result.contains(key(kSLTCommDeviceReturnValue));
    const bool commandFailed = result.contains(key(kSLTCommDeviceCommandQueueCommandError));
    // A failed command costs only its own event and is dealt with further down. An answer with
    // neither key ends the whole write, and the outcomes gathered so far are still handed over.
    if (!answered && !commandFailed) {
        kit().fullStop();
        if (organizerKitAsync* receiver = callback())
            receiver->organizerKitCalendarEntriesWritten(
                &kit(), _tempMutableDict2, linkLost(result) ? kestrova::kit::kLinkFailed : kestrova::kit::kFailed);
        return;
    }
    const QString step = stepOf(result);
    if (is(step, kSLTCommDeviceMotorolaCalendarCleanupFinished)) {
        engine().close();
        if (organizerKitAsync* receiver = callback())
            receiver->organizerKitCalendarEntriesWritten(&kit(), _tempMutableDict2, kestrova::kit::kSuccess);
        return;
    }
    if (!is(step, kSLTCommDeviceMotorolaCalendarPrepareFinished)
        && !is(step, kSLTCommDeviceDeleteMotorolaCalendarEntryFinished)
        && !is(step, kSLTCommDeviceWriteMotorolaCalendarEntryFinished))
        return;
    const SLTInvocationPtr next = stage([this](const QVariantMap& r) { writeMotorolaCalendarEntriesStage2(r); });
    // The answer belongs to the event in progress, and is used once.
    bool answerOfEntry = !_currentEntryString.isEmpty() && step == _expected;
    // The answer is marked as used after the failure, or the next event would take it for its own
    // success.
    if (commandFailed && answerOfEntry) {
        kitLogWith(
            [&] { return QStringLiteral("Kit: Motorola calendar - %1 failed at %2").arg(_currentEntryString, step); });
        finishEntry();
        answerOfEntry = false;
    }
    // An event normally passes through here twice: first its command is sent and the method
    // returns, then the answer records the outcome and the loop goes on to the next event. Skipped
    // events need no command, so the loop moves straight past them.
    for (;;) {
        if (_currentEntryString.isEmpty()) {
            if (_tempMutableDictEnum.isEmpty()) {
                commands().motorolaCalendarCleanup(next);
                return;
            }
            _currentEntryString = _tempMutableDictEnum.takeFirst();
            // Counts the events finished before this one: with four given and one finished it
            // reports 0.25.
            if (organizerKitAsync* receiver = callback(); receiver && _givenCount > 0)
                receiver->organizerKitCalendarActionDone(
                    &kit(), float(_givenCount - _tempMutableDict.size()) / float(_givenCount));
        }
        // A copy, because finishEntry clears _currentEntryString while the key is still needed
        // afterwards.
        const QString entryKey = _currentEntryString;
        // toMap would turn a value of another type into an empty map, which means a deletion
        // below, so this check must come first.
        if (_tempMutableDict.value(entryKey).typeId() != QMetaType::QVariantMap) {
            kitLogWith(
                [&] { return QStringLiteral("Kit: Motorola calendar - %1 is no event; skipped").arg(entryKey); });
            finishEntry();
            continue;
        }
        const QVariantMap event = _tempMutableDict.value(entryKey).toMap();
        if (event.isEmpty()) {
            if (answerOfEntry) {
                finishEntry(QStringLiteral("deleted"));
                // The slot joins the free list only after the deletion has been answered, never
                // when the command is merely sent.
                _emptyCalendarSlots.append(entryKey);
                answerOfEntry = false;
                continue;
            }
            _expected = QLatin1String(kSLTCommDeviceDeleteMotorolaCalendarEntryFinished);
            commands().deleteMotorolaCalendarEntry(entryKey, next);
            return;
        }
        if (entryKey.startsWith(QLatin1String("T-"))) {
            if (answerOfEntry) {
                // The command was sent with the slot at the front of the list, which is taken out
                // only now. After a failed write it is therefore still there for the next new
                // event.
                const QString slot = _emptyCalendarSlots.isEmpty() ? QString() : _emptyCalendarSlots.takeFirst();
                finishEntry(answerAsStored(event, slot));
                answerOfEntry = false;
                continue;
            }
            if (_emptyCalendarSlots.isEmpty()) {
                kitLogWith([&] {
                    return QStringLiteral("Kit: Motorola calendar - no free slot for %1; skipped").arg(entryKey);
                });
                finishEntry();
                continue;
            }
            _expected = QLatin1String(kSLTCommDeviceWriteMotorolaCalendarEntryFinished);
            commands().writeNewMotorolaCalendarEntryFrom(event, _emptyCalendarSlots.first(), next);
            return;
        }
        if (answerOfEntry) {
            finishEntry(answerAsStored(event, entryKey));
            answerOfEntry = false;
            continue;
        }
        // The slot goes only into the copy that is sent. The event in _tempMutableDict stays as
        // given, and that one is passed to answerAsStored later.
        QVariantMap placed = event;
        placed.insert(QStringLiteral("slot"), entryKey);
        _expected = QLatin1String(kSLTCommDeviceWriteMotorolaCalendarEntryFinished);
        commands().updateMotorolaCalendarEntryFrom(placed, next);
        return;
    }
}
