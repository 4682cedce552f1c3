/*
 * Runs organizer operations on the kit and passes progress and results to the receiver. Each
 * public read, and each write that is served, goes through start(), which either calls the kit or,
 * without one, schedules the matching final callback with an error. Progress callbacks meet in
 * percent(), which lets them through only between start() and the final callback. A final callback
 * closes the operation, stores any data read and then notifies the receiver, which fetches that
 * data from the bridge it is handed.
 */
#include "kitbridges/OrganizerAsyncBridge.h"

#include "foundation/ObjectDescription.h"
#include "kitbridges/KitBridgeDevice.h"
#include "kitbridges/KitBridgesLog.h"
#include "kitbridges/OrganizerAsyncReceiver.h"
#include "platform/Exception.h"
#include "platform/RunLoop.h"
#include "platform/gui/Animation.h"

namespace {

constexpr int kNoKitError = -1;

// An absent map becomes an invalid QVariant, not an empty map.
QString conversionsText(const std::optional<QVariantMap>& conversions)
{
    return objectDescription(conversions ? QVariant(*conversions) : QVariant());
}

} // namespace

std::shared_ptr<OrganizerAsyncBridge> OrganizerAsyncBridge::organizerBridgeWithAddress(MFDeviceLinkOwner* device,
                                                                                       OrganizerAsyncReceiver* notifier,
                                                                                       const OrganizerKitMaker& makeKit)
{
    // The bridge must be owned by a shared_ptr, or keepAlive() would return null. Set-up follows
    // as a second step because it calls className(), which is still pure virtual while the base is
    // being constructed.
    auto bridge = std::make_shared<OrganizerAsyncBridge>(Passkey{}, notifier);
    bridge->initBasisWithAddress(device, makeKit);
    return bridge;
}

void OrganizerAsyncBridge::start(const char* operation, int familyIndex,
                                 const std::function<void(OrganizerBridgeKit&)>& call, FinalCallback final)
{
    MMConnLog(QStringLiteral("[%1 %2]").arg(className(), QString::fromLatin1(operation)));
    // Set before the kit is called: if the kit answered within the call, setting it afterwards
    // would leave the operation open for good.
    _awaitingFinal = true;
    if (!_smsKit) {
        MMConnLog(QStringLiteral("[%1 %2] no kit").arg(className(), QString::fromLatin1(operation)));
        // Even with no delay the answer comes on a later pass, so the receiver is not called back
        // before the read or write method has returned. Using this as the target lets
        // finalCallback() and the destructor cancel it.
        platform::runloop::performAfterDelay(this, QString::fromLatin1(operation), 0,
                                             [this, final] { (this->*final)(nullptr, std::nullopt, kNoKitError); });
        return;
    }
    // The kit was set up with family 0, so calendar and task reads must switch it to 1, and
    // phonebook calls back to 0. With -1 the family set last stays in force.
    if (familyIndex >= 0)
        _smsKit->setFamily(kitbridge::familyOf(_mfDevice, familyIndex));
    // The function runs before start() returns and is not stored, which is what allows the write
    // methods to capture their entries by reference.
    call(*_smsKit);
}

void OrganizerAsyncBridge::readMotorolaPhonebook()
{
    _isInWritingPhase = false;
    _isRunning = true;
    start(
        "readMotorolaPhonebook", 0, [](OrganizerBridgeKit& kit) { kit.getPhonebookEntries(); },
        &OrganizerAsyncBridge::organizerKitPhonebookRead);
}

void OrganizerAsyncBridge::writeMotorolaPhonebook(const QVariantMap& entries)
{
    // Moves progress into the upper half. _isRunning is left as it is: only the read methods set
    // it, and abortAction() goes by it alone.
    _isInWritingPhase = true;
    start(
        "writeMotorolaPhonebook", 0, [&](OrganizerBridgeKit& kit) { kit.writePhonebookEntries(entries); },
        &OrganizerAsyncBridge::organizerKitPhonebookEntriesWritten);
}

void OrganizerAsyncBridge::readMotorolaCalendar()
{
    _isRunning = true;
    start(
        "readMotorolaCalendar", 1, [](OrganizerBridgeKit& kit) { kit.getCalendarEntries(); },
        &OrganizerAsyncBridge::organizerKitCalendarRead);
}

void OrganizerAsyncBridge::writeMotorolaCalendar(const QVariantMap& entries)
{
    start(
        "writeMotorolaCalendar", -1, [&](OrganizerBridgeKit& kit) { kit.writeCalendarEntries(entries); },
        &OrganizerAsyncBridge::organizerKitCalendarEntriesWritten);
}

void OrganizerAsyncBridge::readMotorolaTasks()
{
    _isInWritingPhase = false;
    _isRunning = true;
    start(
        "readMotorolaTasks", 1, [](OrganizerBridgeKit& kit) { kit.getTasks(); },
        &OrganizerAsyncBridge::organizerKitTasksRead);
}

void OrganizerAsyncBridge::writeMotorolaTasks(const QVariantMap&)
{
    // The exception leaves before any kit call, so no final callback follows.
    _isInWritingPhase = true;
    throw platform::Exception(QStringLiteral("writeMotorolaTasks depricated"), QStringLiteral("### Don't call it."));
}

// Maps a share done, from 0 to 1, onto the operation's part of the bar: phase + offset + prozDone
// * span. At 0.5 a phonebook read gives 0 + 0 + 25 = 25, its write 50 + 0 + 25 = 75, and a task
// read 0 + 25 + 12.5 = 37.5, shown as 37.
void OrganizerAsyncBridge::percent(float offset, float prozDone, float span)
{
    if (!_notifier || !_awaitingFinal)
        return;
    const float phase = _isInWritingPhase ? 50.0f : 0.0f;
    _notifier->displayPercent(kitbridge::truncatedPercent(phase + offset + prozDone * span));
}

// Closes the operation before the receiver hears of it: later progress is dropped, and a no-kit
// answer still waiting is cancelled. Being called first, it also leaves the receiver free to start
// the next operation from within its callback, as that one's flag is not cleared again.
void OrganizerAsyncBridge::finalCallback()
{
    _awaitingFinal = false;
    platform::runloop::cancelPreviousPerformRequests(this);
}

void OrganizerAsyncBridge::organizerKitPhonebookRead(Kestrova*, const std::optional<QVariantMap>& data, int errorCode)
{
    // The receiver may drop the last reference to the bridge while it is being notified; this one
    // keeps the object valid until the method returns. The other final callbacks do the same.
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 smsKitPhonebookRead] returns %2").arg(className()).arg(errorCode));
    // Must come before the notification, which carries only the bridge and the error code; the
    // receiver finds the entries in msgDict() and unreadableEntries().
    takeReadData(data);
    if (_notifier) {
        // Progress is completed on failure too, so 100 does not mean success; the error code tells
        // that.
        _notifier->displayProgress(100);
        _notifier->phoneBookReceived(this, errorCode);
    }
}

void OrganizerAsyncBridge::organizerKitPhonebookReadProzDone(Kestrova*, float prozDone)
{
    percent(0.0f, prozDone, 50.0f);
}

void OrganizerAsyncBridge::organizerKitPhonebookEntriesWritten(Kestrova*, const std::optional<QVariantMap>& conversions,
                                                               int errorCode)
{
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 smsKitPhonebookEntriesWritten] returns %2").arg(className()).arg(errorCode));
    MMXTLog(QStringLiteral("[SMSAsyncBridge smsKitPhonebookEntriesWritten] returned conversions:%1")
                .arg(conversionsText(conversions)));
    if (_notifier) {
        _notifier->displayProgress(100);
        _notifier->phoneBookWritten(this, errorCode, conversions);
    }
    // Ends all reporting: a further operation on this bridge would reach no receiver. This touches
    // a member after the receiver has run, so it relies on the reference held above.
    _notifier = nullptr;
}

void OrganizerAsyncBridge::organizerKitCalendarRead(Kestrova*, const std::optional<QVariantMap>& data, int errorCode)
{
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 smsKitCalendarRead] returns %2").arg(className()).arg(errorCode));
    takeReadData(data);
    // Calendar and task reads sound a beep on any error, including the -1 for a missing kit; a
    // phonebook read fails silently.
    if (errorCode != 0)
        platform::gui::beep();
    if (_notifier) {
        _notifier->displayProgress(100);
        _notifier->calendarReceived(this, errorCode);
    }
}

void OrganizerAsyncBridge::organizerKitCalendarActionDone(Kestrova*, float prozDone)
{
    // A calendar read fills 0 to 25, leaving 25 to 50 to the task read, so the two can run one
    // after the other on a single bar.
    percent(0.0f, prozDone, 25.0f);
}

void OrganizerAsyncBridge::organizerKitCalendarEntriesWritten(Kestrova*, const std::optional<QVariantMap>& conversions,
                                                              int errorCode)
{
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 smsKitCalendarEntriesWritten] returns %2").arg(className()).arg(errorCode));
    MMXTLog(QStringLiteral("[SMSAsyncBridge smsKitCalendarEntriesWritten] returned conversions:%1")
                .arg(conversionsText(conversions)));
    // Unlike after a phonebook write, the receiver is kept, so the same bridge can go on to
    // another operation.
    if (_notifier) {
        _notifier->displayProgress(100);
        _notifier->calendarWritten(this, errorCode, conversions);
    }
}

void OrganizerAsyncBridge::organizerKitTasksRead(Kestrova*, const std::optional<QVariantMap>& data, int errorCode)
{
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 organizerKitTasksRead] returns %2").arg(className()).arg(errorCode));
    takeReadData(data);
    if (errorCode != 0)
        platform::gui::beep();
    if (_notifier) {
        _notifier->displayProgress(100);
        _notifier->tasksReceived(this, errorCode);
    }
}

void OrganizerAsyncBridge::organizerKitTasksWritten(Kestrova*, const std::optional<QVariantMap>& conversions,
                                                    int errorCode)
{
    const auto alive = keepAlive();
    finalCallback();
    MMConnLog(QStringLiteral("[%1 smsKitCalendarEntriesWritten] returns %2").arg(className()).arg(errorCode));
    MMXTLog(QStringLiteral("[SMSAsyncBridge smsKitCalendarEntriesWritten] returned conversions:%1")
                .arg(conversionsText(conversions)));
    if (_notifier) {
        _notifier->displayProgress(100);
        _notifier->tasksWritten(this, errorCode, conversions);
    }
    _notifier = nullptr;
}

void OrganizerAsyncBridge::organizerKitTasksActionDone(Kestrova*, float prozDone)
{
    // Starts where the calendar read ends: 0 gives 25 and 1 gives 50.
    percent(25.0f, prozDone, 25.0f);
}
