/*
 * Runs a phonebook sync with an IrMC phone as a chain of asynchronous requests. It reads the
 * information log and the change log, compares database id and counter with those saved by the
 * last successful sync, and then fetches either the changed entries one by one or the whole
 * phonebook. The notifier gets the entries; its commands come back through setDownloadObjects and
 * are pushed one at a time by sendMacData and pushObjectDone. Running commands are held in
 * _objectPushCommands. finishSession takes effect once and saves the new counter and id only on
 * success.
 */
#include "sync/QVIRMCSession.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "links/ObjectPushCommand.h"
#include "links/QVDeviceCallback.h"
#include "platform/RunLoop.h"
#include "platform/TextEncoding.h"
#include "sync/QVIRMCConnection.h"
#include "sync/QVIRMCReaders.h"
#include "sync/QVSessionUser.h"
#include "sync/SyncLog.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <limits>

namespace {
// The database name is appended to both prefixes, so each database has its own counter and id.
// Under another prefix the saved values would not be found, and the next sync would be a slow one.
const QString kIrmcLogNumberKey = QStringLiteral("Common.LogNumber-");
const QString kIrmcDatabaseIDKey = QStringLiteral("Common.DatabaseID-");

std::optional<QString> irmcSessionMacRoman(const QByteArray& data)
{
    return platform::text::decode(data, platform::text::Encoding::MacRoman);
}
} // namespace

std::unique_ptr<QVIRMCSession> QVIRMCSession::irmcSessionWithConnection(QVIRMCConnection& connection,
                                                                        QVSessionUser* notifier)
{
    // The constructor reads the description at once, so a device without one must be turned away
    // here; callers test for null.
    auto description = findDescription(connection);
    if (!description) {
        QVLOG(qvlog::kXT,
              QStringLiteral("QVIRMCSession: no sync description for %1").arg(connection.deviceIdentifier()));
        return nullptr;
    }
    return std::unique_ptr<QVIRMCSession>(new QVIRMCSession(connection, notifier, std::move(description)));
}

QVIRMCSession::QVIRMCSession(QVIRMCConnection& connection, QVSessionUser* notifier,
                             std::shared_ptr<QVSyncDeviceDescription> description)
    : QVBaseSession(connection, notifier, std::move(description))
    , _irmcConnection(connection)
{
    _objectPushCommands.reserve(4);
    _itemsChanged.reserve(32);
    _itemsDeleted.reserve(32);
    // Decides whether sendRecord asks for App-Parameters, and so whether a new entry's LUID can
    // come with the push answer instead of being read back afterwards.
    _hasIRMCLevel4Support = _syncDescription->protocol().endsWith(QLatin1String("IrMC"));
}

QVIRMCSession::~QVIRMCSession()
{
    // The member is emptied before the loop, so nothing that happens inside senderIsDying can
    // change the vector being walked.
    for (const auto& command : std::exchange(_objectPushCommands, {}))
        command->senderIsDying();
    if (_listingDone)
        _listingDone->senderIsDying();
    if (_higher)
        _higher->senderIsDying();
    // The connection is used to the very end and must outlive the session; the holder made in
    // sessionForDeviceConnection resets its session first for this reason.
    _irmcConnection.writeSettingsIfNeeded();
}

// --- plumbing ---

void QVIRMCSession::log(const char* logName, const QString& line)
{
    // The line is also kept in memory, so received card texts logged here add to the session's
    // size.
    _logLines.append(line);
    QVLogWith(logName, [&] { return line; });
}

void QVIRMCSession::rememberPushCommand(const std::shared_ptr<ObjectPushCommand>& command)
{
    _objectPushCommands.push_back(command);
}

// Builds a command whose end runs the given handler on this session, and keeps it in
// _objectPushCommands until then. The weak pointer tells whether the session still exists; it must
// be tested before a member is touched, since the command may outlive the session. The optional
// higher callback travels with the command, and the handler ends it to start the next step.
std::shared_ptr<ObjectPushCommand> QVIRMCSession::makeCommand(int kind, const QByteArray& data, Handler handler,
                                                              const std::shared_ptr<QVDeviceCallback>& higher)
{
    std::weak_ptr<int> alive = _alive;
    auto command = ObjectPushCommand::pushCommandWithDataUserAndCallback(
        kind, data, this,
        [this, alive, handler](QVDeviceCallback& finished) {
            if (alive.expired())
                return;
            // Removed before the handler runs, so a finishSession called from the handler neither
            // reports nor cancels the command that has just ended.
            std::erase_if(_objectPushCommands,
                          [&](const std::shared_ptr<ObjectPushCommand>& c) { return c.get() == &finished; });
            // Stopped by the user: the close ends the session with 214.
            if (!_finished && !_isStopped)
                (this->*handler)(static_cast<ObjectPushCommand&>(finished));
        },
        QVariant(), higher);
    rememberPushCommand(command);
    return command;
}

// Wraps the next step of the chain as a callback to hang on a command. A handler that succeeded
// ends it with 0 and the step runs; another result ends the session with that result. _higher
// holds the latest one, so that the destructor can tell it that its sender is going.
std::shared_ptr<QVDeviceCallback> QVIRMCSession::makeStep(void (QVIRMCSession::*step)())
{
    std::weak_ptr<int> alive = _alive;
    auto callback = QVDeviceCallback::commandObject(this,
                                                    [this, alive, step](QVDeviceCallback& c) {
                                                        if (alive.expired() || _finished || _isStopped)
                                                            return;
                                                        if (c.returnStatus() != 0) {
                                                            finishSession(c.returnStatus());
                                                            return;
                                                        }
                                                        (this->*step)();
                                                    },
                                                    {});
    _higher = callback;
    return callback;
}

// Hands a step to the main run loop. The conditions are tested when the step runs, not here,
// because the session may be destroyed, finished or stopped in between.
void QVIRMCSession::later(void (QVIRMCSession::*step)())
{
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performOnMainThread([this, alive, step] {
        if (!alive.expired() && !_finished && !_isStopped)
            (this->*step)();
    });
}

// On false the caller must return at once: the session either had finished already or was finished
// here with kResultStopped, because the new state was refused.
bool QVIRMCSession::enterState(int state)
{
    if (_finished)
        return false;
    if (!setSyncState(state)) {
        finishSession(kResultStopped);
        return false;
    }
    return true;
}

// Takes the status of starting a request, not of its answer. With 0 the command's handler carries
// on; otherwise no answer will come, so the session must end here, and finishSession releases the
// command that makeCommand had already stored.
void QVIRMCSession::startedOrFinish(int status)
{
    if (status != 0) {
        log(qvlog::kXT, QStringLiteral("### IrMC request not accepted: %1").arg(status));
        finishSession(status);
    }
}

// Checks an answer in three steps: the command's status, then missing data, then text that does
// not decode. The first failure is written to *result, as the status itself or as the caller's
// noData or noText code; *result is left untouched when a text is returned.
std::optional<QString> QVIRMCSession::answerText(ObjectPushCommand& command, const char* what, int noData, int noText,
                                                 int* result)
{
    const int status = command.returnStatus();
    if (status != 0) {
        log(qvlog::kXT, QStringLiteral("### %1 received error: %2").arg(QLatin1String(what)).arg(status));
        *result = status;
        return std::nullopt;
    }
    if (command.dataReceived().isEmpty()) {
        log(qvlog::kXT, QStringLiteral("### Did not receive any data"));
        *result = noData;
        return std::nullopt;
    }
    const auto text = irmcSessionMacRoman(command.dataReceived());
    if (!text) {
        log(qvlog::kXT, QStringLiteral("### Did not receive any data"));
        *result = noText;
        return std::nullopt;
    }
    return text;
}

// --- sync ---

void QVIRMCSession::retrieveLastLogNumber()
{
    // Without device settings no anchor is read. An empty _lastChangeLogValue later makes
    // requestChangeLogFinished choose the slow sync.
    const SyncMLConnectionDevice* device = _irmcConnection.mfDevice();
    if (!device)
        return;
    _lastChangeLogValue = device->deviceSetting(kIrmcLogNumberKey + dbName()).toString();
    _lastDatabaseID = device->deviceSetting(kIrmcDatabaseIDKey + dbName()).toString();
}

void QVIRMCSession::logDebugInfo()
{
    const QString line(80, QLatin1Char('+'));
    QString text = line + QLatin1Char('\n');
    text += QStringLiteral("Begin IrMC session for Device: %1 %2\n")
                .arg(_irmcConnection.deviceMaker(), _irmcConnection.deviceModel());
    text += QStringLiteral("Database: %1\n").arg(dbName());
    text += QStringLiteral("Date: %1\n")
                .arg(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("d. MMM yy, HH:mm:ss")));
    text += QStringLiteral("Protocol class: %1\n").arg(_syncDescription->protocolClass());
    text += line + QLatin1Char('\n');
    _logLines.append(text);
    QVLogNoTime(QLatin1String(qvlog::kSyncML), text);
}

// Returns 0 even when the session ends at once; the outcome is reported through finishSession
// alone.
int QVIRMCSession::performReadContacts(bool forceSlow)
{
    _property = 0;
    _forceSlow = forceSlow;
    _fastSyncPossible = forceSlow;
    // finishSession saves the counter, the id and the sync time only with this set, so a session
    // that never read contacts leaves the saved anchor alone.
    _syncRan = true;
    retrieveLastLogNumber();
    logDebugInfo();
    if (!enterState(Preparing))
        return 0;
    later(&QVIRMCSession::stateBeginHighLevelSession);
    return 0;
}

void QVIRMCSession::stateBeginHighLevelSession()
{
    // The order is request, handler, step: infoLogReceived handles the answer and then ends this
    // callback, which runs stateRequestChangeLog. The later stages are chained in the same way.
    auto higher = makeStep(&QVIRMCSession::stateRequestChangeLog);
    startedOrFinish(
        _irmcConnection.requestInfoLogForPB(makeCommand(kCommandKind, {}, &QVIRMCSession::infoLogReceived, higher)));
}

void QVIRMCSession::infoLogReceived(ObjectPushCommand& command)
{
    int result = 0;
    const auto text = answerText(command, "infoLogReceived", kNoDataInfo, kNoTextInfo, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    log(qvlog::kSyncML, QStringLiteral("[QVIRMCSession infoLogReceived] = \n%1").arg(*text));
    QStringList lines;
    const QVIRMCInfoLog info = irmcInfoLog(*text, &lines);
    for (const QString& line : lines)
        log(qvlog::kXT, line);
    if (info.databaseID) {
        _databaseID = *info.databaseID;
        // A counter saved for another database says nothing about this one. _databaseChanged
        // carries that finding to requestChangeLogFinished, which sets _fastSyncPossible anew and
        // would otherwise lose it. On a first sync the saved id is empty, so a reported id counts
        // as changed.
        if (_databaseID != _lastDatabaseID) {
            _databaseChanged = true;
            _fastSyncPossible = false;
        }
    }
    if (info.maxRecords) {
        // The element list takes an int, so a larger count is capped: 3000000000 becomes
        // 2147483647 where long has 64 bits. If there is no list yet, setDownloadObjects passes
        // the limit on.
        _maxElems = std::min<long>(*info.maxRecords, std::numeric_limits<int>::max());
        if (_syncElemList)
            _syncElemList->setMaxItemsOnDevice(int(_maxElems));
    }
    if (info.totalRecords) {
        _totalElems = *info.totalRecords;
        // Kept apart from the number, since a phone that reports 0 records differs from one that
        // reports no count.
        _totalElemsKnown = true;
    }
    if (info.hardDelete)
        _supportsHardDelete = *info.hardDelete;
    if (auto higher = QVEmbeddedCallback::getHigherCallback(command))
        higher->finishWithResult(0, QVariant());
}

void QVIRMCSession::stateRequestChangeLog()
{
    if (!enterState(Handshaking))
        return;
    auto higher = makeStep(&QVIRMCSession::stateRequestMainData);
    startedOrFinish(_irmcConnection.requestChangeLogForPB(
        makeCommand(kCommandKind, {}, &QVIRMCSession::requestChangeLogFinished, higher)));
}

void QVIRMCSession::requestChangeLogFinished(ObjectPushCommand& command)
{
    int result = 0;
    const auto text = answerText(command, "requestChangeLogFinished", kNoDataChangeLog, kNoDataChangeLog, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    // Counters are compared as text, so line ends must go: "412\r\n" has to equal a saved "412".
    _changeLogValue = text->trimmed();
    if (_lastChangeLogValue.isEmpty())
        log(qvlog::kXT, QStringLiteral("[QVIRMCSession requestChangeLogFinished] NO lastSyncDevTime (nil)"));
    else
        log(qvlog::kXT,
            QStringLiteral("[QVIRMCSession requestChangeLogFinished] received Changelog: %1 (last %2)")
                .arg(_changeLogValue, _lastChangeLogValue));
    // A phone database that changed since the last sync is read whole, even
    // when its counter happens to match the anchor.
    if (!_forceSlow && !_changeLogValue.isEmpty() && !_lastChangeLogValue.isEmpty() && !_databaseChanged) {
        _fastSyncPossible = true;
        _syncInfo.insert(QLatin1String(kIsFast), true);
        // An equal counter means nothing to read, so an empty set of entries is delivered at once.
        // The higher callback is left alone on this path; ending it would start
        // stateRequestMainData. The session continues when setDownloadObjects is called.
        if (_changeLogValue == _lastChangeLogValue) {
            log(qvlog::kSyncML, QStringLiteral("\n++++++ Two-way Sync (with no new data from device) ++++++\n"));
            _elemsToRead = 0;
            const int delivered = deliverAnSend(_notifier);
            if (delivered != 0)
                finishSession(delivered);
            return;
        }
        log(qvlog::kSyncML, QStringLiteral("\n++++++ Two-way Sync ++++++\n"));
    } else {
        _fastSyncPossible = false;
        _syncInfo.insert(QLatin1String(kIsFast), false);
        log(qvlog::kSyncML, QStringLiteral("\n------ Slow Sync ------\n"));
    }
    if (auto higher = QVEmbeddedCallback::getHigherCallback(command))
        higher->finishWithResult(0, QVariant());
}

void QVIRMCSession::stateRequestMainData()
{
    if (!enterState(Reading))
        return;
    if (_property != 0) {
        finishSession(kUnsupportedProperty);
        return;
    }
    // A slow sync asks for the log as well, from "0", since the answer may bring the database id;
    // processNumberedLog then goes on to the whole phonebook.
    const QString anchor = _fastSyncPossible ? _lastChangeLogValue : QStringLiteral("0");
    startedOrFinish(_irmcConnection.requestNumberedLogForPB(
        makeCommand(kCommandKind, {}, &QVIRMCSession::numberedLogReceived), anchor));
}

void QVIRMCSession::numberedLogReceived(ObjectPushCommand& command)
{
    int result = 0;
    const auto text = answerText(command, "numberedLogReceived", kNoDataInfo, kNoTextInfo, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    log(qvlog::kSyncML,
        QStringLiteral("\n-------------------------- DEVICE INFO -----------------------------\n\n%1").arg(*text));
    std::weak_ptr<int> alive = _alive;
    const QString copy = *text;
    platform::runloop::performOnMainThread([this, alive, copy] {
        if (!alive.expired() && !_finished)
            processNumberedLog(copy);
    });
}

void QVIRMCSession::processNumberedLog(const QString& text)
{
    _itemsChanged.clear();
    _itemsDeleted.clear();
    QStringList lines;
    // If the information log already gave the id, change lines count even when this log has no
    // "DID:" line of its own.
    const QVIRMCChangeLog changes = irmcChangeLog(text, !_databaseID.isEmpty(), &lines);
    for (const QString& line : lines)
        log(qvlog::kXT, line);
    if (changes.databaseID) {
        // Compared again, as a phone may name its database only in this log.
        _databaseID = *changes.databaseID;
        if (_databaseID != _lastDatabaseID)
            _fastSyncPossible = false;
    }
    if (changes.starLine)
        log(qvlog::kXT,
            QStringLiteral("\n+++++ Must switch to SLOW SYNC, because device only delivers * instead of "
                           "changes +++++"));
    if (!_fastSyncPossible || changes.starLine) {
        switchToSlowSync();
        return;
    }
    _itemsChanged = changes.changed;
    _itemsDeleted = changes.deleted;
    // Deletions need no request and join the items at once, ahead of the changed entries, which
    // still have to be fetched.
    for (const QString& luid : std::as_const(_itemsDeleted))
        _items.append(
            QVariantMap{{QStringLiteral("SourceURI"), luid}, {QStringLiteral("Action"), QStringLiteral("Delete")}});
    _elemsToRead = _itemsChanged.size();
    processModifiedItems();
}

// Fetches the changed entries one after another. The first LUID stays in _itemsChanged until
// numberedObjectStoreReceived takes it out and calls this again; an empty list ends the reading
// and delivers the items. An entry that fails to arrive ends the session.
void QVIRMCSession::processModifiedItems()
{
    if (_itemsChanged.isEmpty()) {
        const int delivered = deliverAnSend(_notifier);
        if (delivered != 0)
            finishSession(delivered);
        return;
    }
    const QString luid = _itemsChanged.first();
    auto command = makeCommand(kCommandKind, {}, &QVIRMCSession::numberedObjectStoreReceived);
    command->setDescriptionNames(QStringLiteral("QVIRMCSession"), luid);
    _pushCommand = luid;
    startedOrFinish(_irmcConnection.requestNumberedObjectStoreForPB(command, luid));
}

QVariantMap QVIRMCSession::readItem(const QString& card, const QString& requestedLUID)
{
    // The id is chosen in this order: the card's own LUID, the LUID it was requested by, then a
    // temporary id made unique by a UUID. The prefix of the temporary id matters, because
    // sendMacData recognises it and does not use such an id as a name on the phone.
    QString luid = uriForVXData(card);
    if (luid.isEmpty()) {
        if (!requestedLUID.isEmpty()) {
            // Fetched by its LUID: that is the entry's id.
            luid = requestedLUID;
            log(qvlog::kXT, QStringLiteral("### strange: Item did not contain LUID, taken the requested %1").arg(luid));
        } else {
            luid = QVSyncElem::kTemporaryIdPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
            log(qvlog::kXT,
                QStringLiteral("### strange: Item did not contain LUID, temporary id %1: %2").arg(luid, card));
        }
    }
    return QVariantMap{{QStringLiteral("vx-Data"), card},
                       {QStringLiteral("Action"), QStringLiteral("Replace")},
                       {QStringLiteral("SourceURI"), luid}};
}

void QVIRMCSession::numberedObjectStoreReceived(ObjectPushCommand& command)
{
    int result = 0;
    const auto text = answerText(command, "numberedObjectStoreReceived", kNoDataInfo, kNoTextInfo, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    log(qvlog::kSyncML, QStringLiteral("===> Received stuff as string\n%1").arg(*text));
    // Taken out before the percentage is computed, so the entry just received counts as read.
    const QString requested = _itemsChanged.isEmpty() ? QString() : _itemsChanged.takeFirst();
    _items.append(readItem(*text, requested));
    if (_notifier)
        _notifier->displayPercent(int(getProgressInPercent()));
    processModifiedItems();
}

// Drops the partial changes and asks for the whole phonebook. The flag in _syncInfo must be reset,
// because requestChangeLogFinished may have stored true, and the notifier would then get a full
// phonebook marked as a set of changes.
void QVIRMCSession::switchToSlowSync()
{
    _itemsChanged.clear();
    _itemsDeleted.clear();
    _fastSyncPossible = false;
    _syncInfo.insert(QLatin1String(kIsFast), false);
    startedOrFinish(
        _irmcConnection.requestMainDataForPB(makeCommand(kCommandKind, {}, &QVIRMCSession::slowDataReceived)));
}

void QVIRMCSession::slowDataReceived(ObjectPushCommand& command)
{
    int result = 0;
    // An answer without data is an error here; an empty phonebook must come as the empty card that
    // irmcSplitPhonebook knows.
    const auto text = answerText(command, "slowDataReceived", kNoDataChangeLog, kNoTextPhonebook, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    std::weak_ptr<int> alive = _alive;
    const QString copy = *text;
    platform::runloop::performOnMainThread([this, alive, copy] {
        if (alive.expired() || _finished)
            return;
        const int processed = processIrMCvCardString(copy);
        if (processed != 0)
            finishSession(processed);
    });
}

int QVIRMCSession::processIrMCvCardString(const QString& text)
{
    _items.clear();
    const auto cards = irmcSplitPhonebook(text);
    if (!cards) {
        log(qvlog::kXT, QStringLiteral("### Phonebook text holds no card"));
        return kUnreadablePhonebook;
    }
    // Fewer cards than the phone's information log counted: the read ended
    // short, and the cards it lacks would be taken for deleted.
    if (_totalElemsKnown && cards->size() < _totalElems) {
        // With a count of 120, 118 cards end the read here, while 120 or more go on. An empty
        // phonebook passes only if the count was 0 or unknown.
        log(qvlog::kXT, QStringLiteral("### The phonebook holds %1 cards, the phone counted %2: read failed")
                            .arg(cards->size())
                            .arg(_totalElems));
        return kUnreadablePhonebook;
    }
    if (cards->isEmpty()) {
        log(qvlog::kXT, QStringLiteral("Device has Empty store"));
        log(qvlog::kSyncML, QStringLiteral("\n------------Device has no entries! ------------\n"));
    }
    for (const QString& card : *cards)
        _items.append(readItem(card, QString()));
    log(qvlog::kXT, QStringLiteral("Items = \n%1").arg(_items.size()));
    return deliverAnSend(_notifier);
}

// Puts the items into _syncInfo before the notifier is called, as the notifier is given nothing
// but the session. A non-zero result makes the callers finish the session; that has no further
// effect if enterState finished it already. Setting _weAreSending moves getProgressInPercent to
// its sending range.
int QVIRMCSession::deliverAnSend(QVSessionUser* notifier)
{
    _syncInfo.insert(QLatin1String(kItems), _items);
    if (!enterState(Processing))
        return kResultStopped;
    _weAreSending = true;
    if (!notifier)
        return kResultStopped;
    return notifier->deliverIncomingData(*this);
}

void QVIRMCSession::setDownloadObjects(std::shared_ptr<QVCommandArray> commands, QVSyncElemList* elemList, int type)
{
    // Has to come before the move below, which leaves commands empty.
    QVBaseSession::setDownloadObjects(commands, elemList, type);
    // The phone's capacity from its information log bounds the new entries.
    if (_maxElems > 0 && elemList)
        elemList->setMaxItemsOnDevice(int(_maxElems));
    _elemsToSend = commands ? std::move(commands) : std::make_shared<QVCommandArray>();
    // The total stays fixed while the queue shrinks; the number sent is worked out from the two.
    _elemsToSendTotal = _elemsToSend->count();
    _elemsSentSoFar = 0;
    later(&QVIRMCSession::sendMacData);
}

// Handles the command at the head of the queue and is called again after each one. A pushed
// command stays at the head until pushObjectDone removes it, whereas skipped ones are removed
// here. With 5 in total and 3 left, 2 count as sent.
void QVIRMCSession::sendMacData()
{
    if (!_elemsToSend)
        _elemsToSend = std::make_shared<QVCommandArray>();
    _elemsSentSoFar = _elemsToSendTotal - _elemsToSend->count();
    if (!enterState(Sending))
        return;
    if (_elemsToSend->count() == 0) {
        // The writes have moved the phone's counter and no answer gave its new value. It is read
        // again before the end; otherwise the next sync would take this session's own writes for
        // changes made on the phone.
        if (_didChangeDeviceData && _changeLogInvalid) {
            stateUpdateChangeLog();
            return;
        }
        log(qvlog::kSyncML,
            _didChangeDeviceData ? QStringLiteral("++++++ All changes for Device sent ++++++")
                                 : QStringLiteral("++++++ No changes for Device ++++++"));
        finalizeSession();
        return;
    }
    _didChangeDeviceData = true;
    const auto elem = _elemsToSend->elemAtIndex(0);
    const QString command = _elemsToSend->commandAtIndex(0);
    // A temporary id is unknown to the phone, so it is treated as no LUID. A Delete or Replace
    // left without one matches no branch below and ends the session with kBadCommand.
    QString luid = elem ? elem->sourceURI() : QString();
    if (luid.startsWith(QVSyncElem::kTemporaryIdPrefix))
        luid.clear();
    _pushCommand = command;
    // An empty text makes sendRecord push the name without data, which deletes the entry.
    if (elem && command == QVCommandArray::kDelete && !luid.isEmpty()) {
        startedOrFinish(sendRecord(elem, QString(), luid));
        return;
    }
    if (elem && command == QVCommandArray::kAdd) {
        if (_itemsOnDevice == -1)
            _itemsOnDevice = _syncElemList ? _syncElemList->itemsOnDeviceCount() : 0;
        const int maximum = _syncElemList ? _syncElemList->maxItemsOnDevice()
                                          : QVSyncElemList::kDefaultMaxItemsOnDevice;
        // A full phone ends the sending: with a limit of 500, 500 entries present and 3 commands
        // queued, all 3 are counted as unsent. The next call finds the queue empty and closes the
        // session in the usual way.
        if (_itemsOnDevice >= maximum) {
            log(qvlog::kXT,
                QStringLiteral("### The phone is full (%1 entries): %2 commands not sent")
                    .arg(_itemsOnDevice)
                    .arg(_elemsToSend->count()));
            _unsentItems += _elemsToSend->count();
            _elemsToSend->removeAllObjects();
            later(&QVIRMCSession::sendMacData);
            return;
        }
    }
    if (elem && (command == QVCommandArray::kAdd || (command == QVCommandArray::kReplace && !luid.isEmpty()))) {
        const QString text =
            elem->vxDataForDevice(std::make_shared<DeviceDescriptionLimits>(_syncDescription)).toString();
        if (text.isEmpty() || !platform::text::encode(text, platform::text::Encoding::MacRoman)) {
            // Sent without data it would delete the phone's entry.
            log(qvlog::kXT,
                QStringLiteral("### Item not sent, its text does not convert for the phone: %1")
                    .arg(elem->sourceURI()));
            ++_unsentItems;
            _elemsToSend->removeElemAndCommandAtIndex(0);
            later(&QVIRMCSession::sendMacData);
            return;
        }
        const int status = sendRecord(elem, text, command == QVCommandArray::kAdd ? QString() : luid);
        // Counted as soon as the push has started, so the next Add is tested against the new
        // number; a push that fails later ends the session anyway.
        if (status == 0 && command == QVCommandArray::kAdd)
            ++_itemsOnDevice;
        startedOrFinish(status);
        return;
    }
    log(qvlog::kXT, QStringLiteral("Bad Command: %1 for item %2").arg(command, elem ? elem->sourceURI() : QString()));
    finishSession(kBadCommand);
}

int QVIRMCSession::sendRecord(const std::shared_ptr<QVSyncElem>& elem, const QString& text, const QString& luid)
{
    // A record without a LUID goes to one fixed name as a new entry; LUID "00A1" addresses
    // "telecom/pb/luid/00A1.vcf".
    const QString name = luid.isEmpty() ? QStringLiteral("telecom/pb/luid/zapis.vcf")
                                        : QStringLiteral("telecom/pb/luid/%1.vcf").arg(luid);
    QByteArray data;
    if (!text.isEmpty()) {
        const auto encoded = platform::text::encode(text, platform::text::Encoding::MacRoman);
        if (!encoded || encoded->isEmpty())
            return kNoTextPhonebook;
        data = *encoded;
    }
    _pushElem = elem;
    // Deletions do not ask for parameters, so unless a later write brings the counter, it is read
    // again at the end.
    const bool askParams = !data.isEmpty() && _hasIRMCLevel4Support;
    return _irmcConnection.pushDataObjectForPB(makeCommand(kCommandKind, data, &QVIRMCSession::pushObjectDone), name,
                                               askParams);
}

// Maps the share sent onto 52 to 97: 2 of 8 is 25 percent, and 25 * 0.45 + 52 = 63.25 gives 63. An
// empty queue counts as done, which also avoids a division by zero.
int QVIRMCSession::getSendingPercent() const
{
    if (_elemsToSendTotal <= 0)
        return 97;
    return int(double(_elemsSentSoFar * 100 / _elemsToSendTotal) * 0.45 + 52);
}

int QVIRMCSession::indexOfCurrentSendingElem() const
{
    return int(std::min(_elemsSentSoFar + 1, _elemsToSendTotal));
}

float QVIRMCSession::getProgressInPercent() const
{
    // Sending covers 50 to 95 and reading 10 to 45, so the value does not fall back between the
    // phases. For 2 of 8 sent it is 25 * 0.45 + 50 = 61.25.
    if (_weAreSending) {
        if (_elemsToSendTotal <= 0)
            return 95.0f;
        return float(double(_elemsSentSoFar * 100 / _elemsToSendTotal) * 0.45 + 50);
    }
    switch (_curSyncState) {
    case Preparing:
        return 2.0f;
    case Handshaking:
        return 8.0f;
    case Processing:
        return 50.0f;
    case Reading:
        // With -1 no number of entries is set and the value rests at 10; 0 is caught before the
        // division below. With 4 to read and 1 left it is 75 * 0.35 + 10 = 36.25.
        if (_elemsToRead == -1)
            return 10.0f;
        if (_elemsToRead == 0)
            return 45.0f;
        return float(double((_elemsToRead - _itemsChanged.size()) * 100 / _elemsToRead) * 0.35 + 10);
    default:
        return 50.0f;
    }
}

void QVIRMCSession::pushObjectDone(ObjectPushCommand& command)
{
    // The finished command is still queued at this point, hence the 1: with 8 in total and 6
    // queued, this was the third.
    _elemsSentSoFar = _elemsToSendTotal - (_elemsToSend ? _elemsToSend->count() : 0) + 1;
    if (_notifier)
        _notifier->displayPercent(getSendingPercent());
    const int status = command.returnStatus();
    if (status != 0) {
        log(qvlog::kXT, QStringLiteral("### pushObjectDone received error: %1").arg(status));
        finishSession(status);
        return;
    }
    // Each successful write makes the known counter stale until field "2" of the answer supplies
    // the new one.
    _changeLogInvalid = true;
    QStringList lines;
    const QVariantMap params = irmcAppParameters(command.appParams(), &lines);
    for (const QString& line : lines)
        log(qvlog::kXT, line);
    const auto elem = _pushElem;
    const bool added = _pushCommand == QVCommandArray::kAdd;
    const QString luid = params.value(QStringLiteral("1")).toString();
    if (!luid.isEmpty()) {
        log(qvlog::kXT, QStringLiteral("[QVIRMCSession pushObjectDone] Received LUID/SourceURI: %1").arg(luid));
        // Only an item that is not yet on the device takes the LUID; one that is there keeps its
        // id.
        if (elem && !elem->isOnDevice())
            elem->setSourceURI(luid);
    }
    const QString counter = params.value(QStringLiteral("2")).toString();
    if (!counter.isEmpty()) {
        log(qvlog::kXT, QStringLiteral("[QVIRMCSession pushObjectDone]  Received ChangeLogValue: %1").arg(counter));
        _changeLogValue = counter;
        _changeLogInvalid = false;
    }
    if (_elemsToSend && _elemsToSend->count() > 0)
        _elemsToSend->removeElemAndCommandAtIndex(0);
    // Kept in step with the writes because requestNewItem uses it as the index of the newest
    // entry: after an Add to 120 records it asks for 121.
    if (added)
        ++_totalElems;
    else if (_pushCommand == QVCommandArray::kDelete)
        _totalElems = std::max(0L, _totalElems - 1);
    if (added && elem && !elem->isOnDevice()) {
        log(qvlog::kXT,
            _hasIRMCLevel4Support
                ? QStringLiteral("### Did not get LUID although device supports IRMC level 4!")
                : QStringLiteral("### Did not get LUID because device does not support IRMC level 4!"));
        // Without the phone's count the index of the new entry is a guess,
        // and the entry read there could be another one.
        if (!_totalElemsKnown) {
            log(qvlog::kXT, QStringLiteral("### No record count from the phone: the new entry keeps its temporary id"));
            later(&QVIRMCSession::sendMacData);
            return;
        }
        // The entry just written is the last one: its LUID is read back.
        const int started = requestNewItem(makeStep(&QVIRMCSession::sendMacData), elem);
        startedOrFinish(started);
        return;
    }
    later(&QVIRMCSession::sendMacData);
}

int QVIRMCSession::requestNewItem(const std::shared_ptr<QVDeviceCallback>& callback,
                                  const std::shared_ptr<QVSyncElem>& elem)
{
    _pushElem = elem;
    return _irmcConnection.requestIndexItemForPB(
        makeCommand(kCommandKind, {}, &QVIRMCSession::newItemReceived, callback), stringForLong(_totalElems));
}

void QVIRMCSession::newItemReceived(ObjectPushCommand& command)
{
    const int status = command.returnStatus();
    QString luid;
    if (status != 0) {
        // The entry is on the phone already: the sync goes on, the entry
        // keeps its temporary id.
        log(qvlog::kXT, QStringLiteral("### newItemReceived received error: %1").arg(status));
    } else
    if (command.dataReceived().isEmpty()) {
        log(qvlog::kSyncML, QStringLiteral("[QVIRMCSession newItemReceived] received NIL\n"));
    } else {
        // Latin-1 has a character for each byte, so the search for a LUID can go ahead even if the
        // first decoding fails.
        const QString text =
            irmcSessionMacRoman(command.dataReceived()).value_or(QString::fromLatin1(command.dataReceived()));
        log(qvlog::kSyncML, QStringLiteral("[QVIRMCSession newItemReceived] = \n%1").arg(text));
        luid = uriForVXData(text);
    }
    // A LUID that belongs to another item shows that the index led to a different entry; taking it
    // would leave two items with the same id.
    if (!luid.isEmpty() && _pushElem && luidHeldByAnother(luid, _pushElem)) {
        log(qvlog::kXT, QStringLiteral("### Entry read back as %1, which another item holds: it keeps its temporary id")
                            .arg(luid));
        luid.clear();
    }
    if (!luid.isEmpty() && _pushElem)
        _pushElem->setSourceURI(luid);
    else
        log(qvlog::kXT, QStringLiteral("### New entry read back without LUID: it keeps its temporary id"));
    // Reached on failure too, with 0 as the result: sendMacData hangs on this callback, and
    // without it the rest of the queue would never be sent.
    if (auto higher = QVEmbeddedCallback::getHigherCallback(command))
        higher->finishWithResult(0, QVariant());
}

bool QVIRMCSession::luidHeldByAnother(const QString& luid, const std::shared_ptr<QVSyncElem>& elem) const
{
    if (!_syncElemList)
        return false;
    const auto& all = _syncElemList->allElems();
    // Items are told apart by pointer, so elem itself is no match even if it has this LUID; null
    // entries are skipped.
    return std::any_of(all.begin(), all.end(), [&](const QVSyncElemList::Elem& other) {
        return other && other.get() != elem.get() && other->sourceURI() == luid;
    });
}

void QVIRMCSession::stateUpdateChangeLog()
{
    if (_property != 0) {
        finishSession(kUnsupportedProperty);
        return;
    }
    // The session finishes only after the new counter has arrived. If the request fails, it ends
    // with an error and the old anchor stays saved.
    auto higher = makeStep(&QVIRMCSession::finalizeSession);
    startedOrFinish(_irmcConnection.requestChangeLogForPB(
        makeCommand(kCommandKind, {}, &QVIRMCSession::updateChangeLogFinished, higher)));
}

void QVIRMCSession::updateChangeLogFinished(ObjectPushCommand& command)
{
    int result = 0;
    const auto text = answerText(command, "updateChangeLogFinished", kNoDataChangeLog, kNoDataChangeLog, &result);
    if (!text) {
        finishSession(result);
        return;
    }
    _changeLogValue = text->trimmed();
    if (auto higher = QVEmbeddedCallback::getHigherCallback(command))
        higher->finishWithResult(0, QVariant());
}

void QVIRMCSession::finalizeSession()
{
    finishSession(kResultOK);
}

void QVIRMCSession::finishSession(int result)
{
    if (_finished)
        return;
    // Set before anything else is called, so a finishSession that comes back from one of the calls
    // below returns at once.
    _finished = true;
    // After a failed or stopped session the old anchor stays, and the next sync asks the phone for
    // the same changes again.
    if (result == kResultOK && _syncRan) {
        _irmcConnection.setDeviceSetting(kIrmcLogNumberKey + dbName(), _changeLogValue);
        // Without an id from the phone the saved one is kept rather than overwritten with an empty
        // text.
        if (!_databaseID.isEmpty())
            _irmcConnection.setDeviceSetting(kIrmcDatabaseIDKey + dbName(), _databaseID);
        setDZSyncTime(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
        // Has to follow the settings above, so that the write includes them.
        _irmcConnection.writeDeviceDictNow();
    }
    QVBaseSession::finishSession(result);
    log(qvlog::kSyncML,
        QStringLiteral("\n++++++++++++++++++++ IrMC session FINISHED with status: %1 at %2 "
                       "++++++++++++++++++++\n\n\n")
            .arg(result)
            .arg(QDateTime::currentDateTime().toString(Qt::ISODate)));
    log(qvlog::kXT,
        QStringLiteral("QVIrMCSession finishSession with result: %1 (%2 commands active)")
            .arg(result)
            .arg(_objectPushCommands.size()));
    // Commands still listed here have not ended; they are reported first, then told that their
    // sender is going, so that none waits for this session.
    if (!_objectPushCommands.empty()) {
        QString text = QStringLiteral("QVSyncSession active commands:\n");
        for (const auto& command : _objectPushCommands)
            text += command->description();
        qCWarning(lcSync).noquote() << text;
    }
    for (const auto& command : std::exchange(_objectPushCommands, {}))
        command->senderIsDying();
}

// Starts no request and leaves the rest to the base class. Command handlers and steps test
// _isStopped, so an answer that still arrives does not carry the chain on.
void QVIRMCSession::stopSession()
{
    log(qvlog::kXT, QStringLiteral("IrMC Session stopped by user"));
    QVBaseSession::stopSession();
}
