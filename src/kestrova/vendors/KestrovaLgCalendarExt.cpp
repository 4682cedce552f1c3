/*
 * Runs calendar and task jobs as state machines fed by the phone's answers. start() resets the
 * job's flags and makes one invocation that goes along with the commands, so a single stage method
 * receives the answers and picks the next command from the step they name. A read cycles through
 * fetching, storing and acknowledging an entry; a write takes keys from a queue and sends one
 * command at a time. Finished and aborted jobs end at the port-closed answer, while a failed port
 * or preparation step ends them at once. Job state lives in members, so jobs must not overlap.
 */
#include "kestrova/vendors/KestrovaLgCalendarExt.h"

#include "kestrova/core/CoreConstants.h"
#include "kestrova/core/Kestrova.h"
#include "kestrova/core/KitErrors.h"
#include "kestrova/core/KitLog.h"
#include "kestrova/core/organizerKitAsync.h"
#include "kestrova/vendors/KestrovaLgPhonebookExt.h"
#include "kestrova/vendors/LgCalendarRecord.h"
#include "kestrova/vendors/LgNames.h"
#include "kestrova/vendors/LgTaskRecord.h"
#include "kestrova/vendors/SLTCommDeviceLgSmsExt.h"
#include "kestrova/vendors/StageAnswers.h"

using namespace kestrova::core;
using namespace kestrova::lg;
using kestrova::kitLogWith;
namespace kit = kestrova::kit;
using Kind = SLTCommDeviceLgCalendarExt::Kind;
using Ext = SLTCommDeviceLgCalendarExt;

using stageanswers::hasValue;
using stageanswers::is;
using stageanswers::stepOf;

namespace {
const QString kEventSuffix = QStringLiteral("-E");
const QString kTaskSuffix = QStringLiteral("-T");

// The mere presence of the conflict key selects the port-in-use code, whatever its value; other
// failures get the general code.
int failureCode(const QVariantMap& answer)
{
    return answer.contains(key(kSLTCommDeviceCommandQueueLgAppConflict)) ? kit::kLgPortInUse : kit::kFailed;
}

} // namespace

KestrovaLgCalendarExt::KestrovaLgCalendarExt(Kestrova& kit) : KestrovaVendorChain(kit)
{
}

KestrovaLgCalendarExt::~KestrovaLgCalendarExt() = default;

SLTCommDeviceLgSmsExt& KestrovaLgCalendarExt::port()
{
    return engine().extension<SLTCommDeviceLgSmsExt>();
}

SLTCommDeviceLgCalendarExt& KestrovaLgCalendarExt::organizer()
{
    return engine().extension<SLTCommDeviceLgCalendarExt>();
}

bool KestrovaLgCalendarExt::isEventKey(const QString& key)
{
    return key.endsWith(kEventSuffix);
}

QString KestrovaLgCalendarExt::stripKey(const QString& key)
{
    // Both suffixes are two characters long, so "12-E" and "12-T" become "12". A key of two
    // characters or fewer comes back whole and never turns into an empty one.
    return key.size() <= 2 ? key : key.chopped(2);
}

bool KestrovaLgCalendarExt::abortAction()
{
    // The final callback does not come from here: the flag makes the running stage method close
    // the port and report when the port-closed answer arrives.
    _doAbort = true;
    port().lgViewtyOrganizerAbortAction();
    return true;
}

void KestrovaLgCalendarExt::start(void (KestrovaLgCalendarExt::*stageMethod)(const QVariantMap&))
{
    // The flags are reset before the port is asked for, because the stage method ignores answers
    // while _finished is set and closePort() does nothing while _closing is set.
    _doAbort = false;
    _finished = false;
    _closing = false;
    _bounded = false;
    _entriesRead = 0;
    _currentCalendar.reset();
    _stage = SLTCommDevice::getInvocationForSelector(
        lifeToken(), {}, [this, stageMethod](const QVariantMap& answer) { (this->*stageMethod)(answer); });
    port().lgViewtyPrepare(_stage);
}

void KestrovaLgCalendarExt::closePort()
{
    // Several paths can ask for the close in one job, for example an abort during a write, where
    // each further answer leads here again. Only the first request reaches the port.
    if (_closing)
        return;
    _closing = true;
    port().lgViewtyDisconnectRequest(_stage);
}

void KestrovaLgCalendarExt::progress(float fraction)
{
    organizerKitAsync* cb = callback();
    if (!cb)
        return;
    if (_kind == Kind::Tasks)
        cb->organizerKitTasksActionDone(&kit(), fraction);
    else
        cb->organizerKitCalendarActionDone(&kit(), fraction);
}

// --- Reading ----------------------------------------------------------------

bool KestrovaLgCalendarExt::getCalendarEntries()
{
    _kind = Kind::Calendar;
    start(&KestrovaLgCalendarExt::readStage);
    return true;
}

bool KestrovaLgCalendarExt::getTasks()
{
    _kind = Kind::Tasks;
    start(&KestrovaLgCalendarExt::readStage);
    return true;
}

void KestrovaLgCalendarExt::finishRead(const std::optional<QVariantMap>& data, int errorCode)
{
    // The flag is set before the callback runs, so a callback that starts the next job does not
    // have its fresh _finished overwritten afterwards.
    if (std::exchange(_finished, true))
        return;
    if (organizerKitAsync* cb = callback()) {
        if (_kind == Kind::Tasks)
            cb->organizerKitTasksRead(&kit(), data, errorCode);
        else
            cb->organizerKitCalendarRead(&kit(), data, errorCode);
    }
}

void KestrovaLgCalendarExt::readStage(const QVariantMap& answer)
{
    if (_finished)
        return;
    const QString step = stepOf(answer);
    // Progress before each step of the read; the port's closing comes after
    // the final 1.0.
    if (_currentCalendar && !is(step, kSLTCommDeviceLgApplicationPortClosed)) {
        // The total is unknown, so the fraction only approaches 1.0: 10 entries give 0.5, 30 give
        // 0.75 and 90 give 0.9.
        const float count = float(_currentCalendar->size());
        progress(count / (count + 10.0f));
    }
    // A failed answer ends the read without waiting for the port to close. Entries collected so
    // far are dropped, so a partial listing is not mistaken for the whole calendar.
    if (!hasValue(answer)) {
        kit().fullStop();
        finishRead(std::nullopt, failureCode(answer));
        return;
    }
    if (is(step, kAbortedStep)) {
        closePort();
    } else if (is(step, kSLTCommDeviceLgApplicationPortOpen)) {
        // From here on the optional holds a map, which the inserts below rely on. A phone without
        // entries therefore reports an empty map, not a missing one.
        _currentCalendar = QVariantMap();
        organizer().prepareReading(_kind, _stage);
    } else if (is(step, Ext::preparedSignal(_kind)) || is(step, Ext::ackSignal(_kind))) {
        // The slot is remembered before the entry is fetched, since the entry's own answer may
        // lack it. An answer without the slot gives 0, which the fallback below treats as unknown.
        _listedSlot = answer.value(QLatin1String(Ext::kListedSlotKey)).toInt();
        organizer().getEntry(_kind, _stage);
    } else if (is(step, Ext::readSignal(_kind))) {
        // The count goes up before the comparison, so with a bound of 10000 the 10001st entry
        // stops the read. It counts answers, including those that store nothing.
        if (++_entriesRead > s_maxEntries) {
            kitLogWith([&] {
                return QStringLiteral("LG %1: the phone sent more than %2 entries; read stopped")
                    .arg(_kind == Kind::Tasks ? QStringLiteral("tasks") : QStringLiteral("calendar"))
                    .arg(s_maxEntries);
            });
            // No acknowledgement follows, which breaks the fetch cycle. The flag then makes the
            // port-closed answer report a failure instead of a shortened listing.
            _bounded = true;
            closePort();
            return;
        }
        QVariantMap entry = answer.value(key(kSLTCommDeviceReturnValue)).toMap();
        // An event keeps its slot inside "event", a task at its top.
        const QString eventKey = QStringLiteral("event");
        QVariantMap event = entry.value(eventKey).toMap();
        QVariantMap& holder = _kind == Kind::Tasks ? entry : event;
        if (holder.contains(QStringLiteral("slot"))) {
            // The slot moves out of the data and lives on only in the key: slot 7 becomes "7-E"
            // for an event and "7-T" for a task.
            const QString slot = holder.take(QStringLiteral("slot")).toString();
            if (_kind == Kind::Tasks) {
                _currentCalendar->insert(slot + kTaskSuffix, QVariantMap{{QStringLiteral("task"), entry}});
            } else {
                // event is a copy of the nested map, so it has to be put back for the removal of
                // the slot to show in the entry.
                entry.insert(eventKey, event);
                _currentCalendar->insert(slot + kEventSuffix, entry);
            }
        } else if (_listedSlot > 0) {
            // The entry is on the phone, only its fields are unreadable: it is
            // kept in the listing as such, so that nobody takes it for deleted.
            _currentCalendar->insert(QString::number(_listedSlot) + (_kind == Kind::Tasks ? kTaskSuffix : kEventSuffix),
                                     QVariantMap{{QLatin1String(kit::kUnreadableEntryKey),
                                                  QStringLiteral("its record does not decode")}});
        }
        // Unreadable entries are acknowledged as well, because the answer to the acknowledgement
        // names the next slot and keeps the read going.
        organizer().getEntryAck(_kind, _stage);
    } else if (is(step, Ext::noMoreSignal(_kind))) {
        progress(1.0f);
        closePort();
    } else if (is(step, kSLTCommDeviceLgApplicationPortClosed)) {
        // An aborted read reports success without data, so a caller has to check the data as well
        // as the code. A read stopped at the bound is a failure even if it was also aborted.
        if (_bounded)
            finishRead(std::nullopt, kit::kFailed);
        else
            finishRead(_doAbort ? std::nullopt : _currentCalendar, kit::kSuccess);
    }
}

// --- Writing ----------------------------------------------------------------

bool KestrovaLgCalendarExt::writeCalendarEntries(const QVariantMap& entries)
{
    // _kind stays Calendar for the whole write, even when the list holds tasks, so progress goes
    // to the calendar callback. The kind of each single entry is kept in _currentEntryKind.
    _kind = Kind::Calendar;
    _tempMutableDict = entries;
    _tempMutableDict2.clear();
    _tempMutableDictEnum = entries.keys();
    _currentEntryString.clear();
    start(&KestrovaLgCalendarExt::writeStage);
    return true;
}

void KestrovaLgCalendarExt::finishWrite(const std::optional<QVariantMap>& conversions, int errorCode)
{
    if (std::exchange(_finished, true))
        return;
    if (organizerKitAsync* cb = callback())
        cb->organizerKitCalendarEntriesWritten(&kit(), conversions, errorCode);
}

void KestrovaLgCalendarExt::recordOutcome(const QString& step, const QVariantMap& answer)
{
    // An empty key means that no entry is waiting for an outcome, so the answer cannot be credited
    // to one.
    if (_currentEntryString.isEmpty())
        return;
    if (hasValue(answer)) {
        if (is(step, Ext::deletedSignal(_currentEntryKind))) {
            _tempMutableDict2.insert(_currentEntryString, QStringLiteral("deleted"));
        } else {
            const QString slot = answer.value(key(kSLTCommDeviceReturnValue)).toString();
            // An entry is answered as the phone holds it, so that the next
            // read finds it unchanged where the record keeps less than was
            // written (one weekday of a weekly rule, a task's due time).
            QVariant written = _tempMutableDict.value(_currentEntryString);
            const std::optional<QVariantMap> stored = _currentEntryKind == Kind::Calendar
                ? kestrova::lg::lgCalendarEntryAsStored(written.toMap())
                : kestrova::lg::lgTaskEntryAsStored(written.toMap());
            if (stored)
                written = *stored;
            // The result maps the caller's key to the phone's key and the entry: "T-1" stored as
            // an event in slot 7 gives {"T-1": {"7-E": entry}}. Without a stored form the entry is
            // returned as it was passed in.
            _tempMutableDict2.insert(
                _currentEntryString,
                QVariantMap{{slot + (_currentEntryKind == Kind::Tasks ? kTaskSuffix : kEventSuffix), written}});
        }
    } else {
        // A refused entry does not end the job. It is left out of the results, which is how the
        // caller can tell that it was not stored.
        kitLogWith([&] { return QStringLiteral("LG calendar: entry %1 not stored").arg(_currentEntryString); });
    }
    _currentEntryString.clear();
}

void KestrovaLgCalendarExt::writeStage(const QVariantMap& answer)
{
    if (_finished)
        return;
    const QString step = stepOf(answer);
    const bool outcome = is(step, kSLTCommDeviceLgViewtyCalendarNewEntryWritten)
        || is(step, kSLTCommDeviceLgViewtyTaskNewEntryWritten) || is(step, kSLTCommDeviceLgViewtyCalendarEntryDeleted)
        || is(step, kSLTCommDeviceLgViewtyTaskDeleted);
    // The outcome is recorded before the abort check, so that a change the phone has already made
    // still appears in the results of an aborted write.
    if (outcome)
        recordOutcome(step, answer);
    if (_doAbort) {
        if (is(step, kSLTCommDeviceLgApplicationPortClosed))
            finishWrite(_tempMutableDict2, kit::kSuccess);
        else
            closePort();
        return;
    }
    // An answer that there are no more entries also counts as prepared, so a calendar with nothing
    // to list can still be written to.
    const bool prepared = is(step, kSLTCommDeviceLgViewtyCalendarReadingPrepared)
        || is(step, kSLTCommDeviceLgViewtyCalendarNoMoreEntries);
    if (is(step, kSLTCommDeviceLgApplicationPortOpen) || prepared) {
        if (!hasValue(answer)) {
            engine().close();
            finishWrite(std::nullopt, failureCode(answer));
        } else if (prepared) {
            writeNextEntry();
        } else {
            // The calendar is prepared even when the list holds only tasks; the signals checked
            // above are the calendar's.
            organizer().prepareReading(Kind::Calendar, _stage);
        }
        return;
    }
    if (outcome) {
        // Only recorded outcomes count, so with one of four entries refused the last value is
        // 0.75. The check for an empty list avoids a division by zero.
        progress(_tempMutableDict.isEmpty() ? 1.0f : float(_tempMutableDict2.size()) / float(_tempMutableDict.size()));
        writeNextEntry();
    } else if (is(step, kSLTCommDeviceLgApplicationPortClosed)) {
        finishWrite(_tempMutableDict2, kit::kSuccess);
    } else if (is(step, kProgressStep)) {
        progress(float(answer.value(key(kSLTCommDeviceReturnValue)).toDouble() / 100.0));
    } else {
        // Any step not handled above fails the whole write, and the outcomes collected so far are
        // not passed on.
        engine().close();
        finishWrite(std::nullopt, failureCode(answer));
    }
}

// Sends at most one command and returns; the outcome answer calls it again through writeStage().
// The loop only passes over keys that cannot be used, and an empty queue closes the port.
void KestrovaLgCalendarExt::writeNextEntry()
{
    while (!_tempMutableDictEnum.isEmpty()) {
        _currentEntryString = _tempMutableDictEnum.takeFirst();
        const QVariantMap entry = _tempMutableDict.value(_currentEntryString).toMap();
        // A new key does not tell the kind, so the content decides: an entry with "event" is an
        // event, anything else a task. No slot is passed, and the phone's answer names the one it
        // used.
        if (!entry.isEmpty() && KestrovaLgPhonebookExt::isNewEntryKey(_currentEntryString)) {
            _currentEntryKind = entry.contains(QStringLiteral("event")) ? Kind::Calendar : Kind::Tasks;
            organizer().writeEntry(_currentEntryKind, entry, std::nullopt, _stage);
            return;
        }
        // The suffix has to go first because slotOfKey() takes digits only: "12-E" gives 12. A new
        // key with an empty entry also ends up here and is skipped, as there is nothing to delete.
        const std::optional<int> slot = KestrovaLgPhonebookExt::slotOfKey(stripKey(_currentEntryString));
        if (!slot || KestrovaLgPhonebookExt::isNewEntryKey(_currentEntryString)) {
            kitLogWith([&] {
                return QStringLiteral("LG calendar: key %1 names no slot; entry left alone").arg(_currentEntryString);
            });
            _currentEntryString.clear();
            continue;
        }
        _currentEntryKind = isEventKey(_currentEntryString) ? Kind::Calendar : Kind::Tasks;
        // An empty value under an existing key is the request to delete that slot.
        if (entry.isEmpty())
            organizer().deleteEntry(_currentEntryKind, *slot, _stage);
        else
            organizer().writeEntry(_currentEntryKind, entry, *slot, _stage);
        return;
    }
    closePort();
}
