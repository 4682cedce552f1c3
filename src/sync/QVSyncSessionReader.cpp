// How a SyncML session reads each command of the phone's message and what
// it appends to its answer.
#include "sync/QVSyncSession.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/RawVCardUtilities.h"
#include "foundation/NamedLog.h"
#include "sync/QVSyncObjects.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSyncElemList.h"

using namespace syncmlreader;

namespace {

using QVSyncSessionReaderPairs = QList<QPair<QString, QString>>;

// Text that is not a number counts as bad, and so does any code above 399 except 508, SyncML's
// "refresh required", which asks for a slow sync and is no failure. " 200 " passes after trimming;
// 415 and an empty text do not.
bool qvSyncSessionReaderIsGoodCode(const QString& code)
{
    bool ok = false;
    const int value = code.trimmed().toInt(&ok);
    return ok && (value <= 399 || value == 508);
}

// Never gives 0, so an error cannot be mistaken for a neutral result: "404" becomes 404, while "0"
// or unreadable text becomes kFailed (-1).
int qvSyncSessionReaderErrorCode(const QString& code)
{
    bool ok = false;
    const int value = code.trimmed().toInt(&ok);
    return ok && value != 0 ? value : QVSyncSession::kFailed;
}

// A command without a CmdID yields an empty but non-null string, so callers can pass the result on
// unchecked.
QString qvSyncSessionReaderCmdID(const SyncMLCreatorNode& element)
{
    const QString id = findTag(&element, QStringLiteral("CmdID"));
    return id.isNull() ? QStringLiteral("") : id;
}

// A size the phone announced, or -1.
qsizetype qvSyncSessionReaderMetaSize(const SyncMLCreatorNode* node)
{
    bool ok = false;
    const qlonglong size = findPathText(node, QStringLiteral("Meta/Size")).trimmed().toLongLong(&ok);
    // A size above kMaxJoinedChars (8388608) counts as not announced, just like a negative or
    // unreadable one. The limit later derived from it therefore stays within kMaxJoinedChars plus
    // kChunkMargin.
    return ok && size >= 0 && size <= QVSyncSession::kMaxJoinedChars ? qsizetype(size) : -1;
}

} // namespace

// Picks the handler by exact, case-sensitive tag name. Add, Replace and Delete are read inside
// processSyncElement; one placed directly in the body ends up in processUnknownElement, which logs
// it without adding a Status.
void QVSyncSession::processBodyElement(const SyncMLCreatorNode& element)
{
    const QString& name = element.tag();
    if (name == QLatin1String("Status"))
        processStatusElement(element);
    else if (name == QLatin1String("Alert"))
        processAlertElement(element);
    else if (name == QLatin1String("Put"))
        processPutElement(element);
    else if (name == QLatin1String("Get"))
        processGetElement(element);
    else if (name == QLatin1String("Final"))
        processFinalElement(element);
    else if (name == QLatin1String("Results"))
        processResultsElement(element);
    else if (name == QLatin1String("Sync"))
        processSyncElement(element);
    else if (name == QLatin1String("Map"))
        processMapElement(element);
    else
        processUnknownElement(element);
}

void QVSyncSession::processUnknownElement(const SyncMLCreatorNode& element)
{
    logString(QStringLiteral("\n###### Unknown Element: %1 ######\n").arg(element.tag()));
}

// Builds the Status for one command of the phone from its CmdID and tag. The children are added in
// the order given, so callers list TargetRef and SourceRef before Data.
void QVSyncSession::addStatusElement(const SyncMLCreatorNode& command, const QList<QPair<QString, QString>>& children)
{
    currentAnswerSyncBody();
    SyncMLCreator::Node status = _syncMLCreator->createAnswerElement(qvSyncSessionReaderCmdID(command), command.tag());
    for (const auto& [tag, text] : children)
        SyncMLCreator::addTextElement(*status, tag, text);
    addElementToAnswerSyncBody(std::move(status));
}

// Both references must match, because SyncML numbers commands per message and a CmdRef alone is
// ambiguous. Every matching entry is erased, and no match leaves the list as it was.
void QVSyncSession::removeMatching(std::vector<Remembered>& list, const QString& cmdRef, const QString& msgRef)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Remembered& r) { return r.cmdID == cmdRef && r.msgID == msgRef; }),
               list.end());
}

// ---- Status ----

void QVSyncSession::processStatusElement(const SyncMLCreatorNode& element)
{
    // A Status is sorted step by step: without references it is logged and dropped, one for the
    // header is ignored, one for a single record is collected, and whatever remains is matched
    // against the commands remembered for a status.
    const QString cmdRef = findTag(&element, QStringLiteral("CmdRef"));
    const QString msgRef = findTag(&element, QStringLiteral("MsgRef"));
    const QString sourceRef = findTag(&element, QStringLiteral("SourceRef"));
    const QString cmd = findTag(&element, QStringLiteral("Cmd"));
    const QString code = findTag(&element, QStringLiteral("Data"));
    const bool good = qvSyncSessionReaderIsGoodCode(code);
    if (cmdRef.isNull() || msgRef.isNull()) {
        logString(QStringLiteral("\n### Status Element has no reference:\n") + QString::fromUtf8(element.xmlData()));
        return;
    }
    // In SyncML a CmdRef of 0 points at the message's SyncHdr, not at a command, so this Status is
    // dropped whatever its code.
    if (cmdRef == QLatin1String("0"))
        return;
    // With a SourceRef the Status speaks of one record. Its code is kept as sent, good or bad, and
    // a refused record does not reach setGlobalError. Without a SourceRef it goes on to the
    // matching below.
    if ((cmd == QLatin1String("Add") || cmd == QLatin1String("Delete") || cmd == QLatin1String("Replace"))
        && !sourceRef.isNull()) {
        _statusArray.append(QVariantMap{{QStringLiteral("SourceRef"), sourceRef}, {QStringLiteral("Status"), code}});
        return;
    }
    const auto found = std::find_if(_commandsExpectingStatusMsg.begin(), _commandsExpectingStatusMsg.end(),
                                    [&](const Remembered& r) { return r.cmdID == cmdRef && r.msgID == msgRef; });
    if (found == _commandsExpectingStatusMsg.end())
        return;
    // The copied pointer keeps the message alive once its entry is erased. Erasing before
    // execute() means the list may change while the message runs, and a repeated Status for the
    // same command finds nothing.
    const std::shared_ptr<SyncMLMessage> message = found->message;
    _commandsExpectingStatusMsg.erase(found);
    if (good) {
        logString(QStringLiteral("- Found Status Element for = %1 (Message = %2, Command = %3)\n")
                      .arg(getTreeName(message->itsSyncMLTree()), msgRef, cmdRef));
        message->execute(element);
        return;
    }
    logString(QStringLiteral("### Status = %1 for = %2 (Message = %3, Command = %4) \n")
                  .arg(code, getTreeName(message->itsSyncMLTree()), msgRef, cmdRef));
    if (!sourceRef.isNull()) {
        const QString line = QStringLiteral("Bad record (%1), %2").arg(sourceRef, code);
        logString(line);
        QVLOG(qvlog::kXT, line);
    }
    // 415, unsupported media type or format, is logged but does not become the session's error.
    // Other bad codes do: 500 is passed on as 500, unreadable text as -1. The command has left the
    // list in both cases.
    if (code.trimmed() != QLatin1String("415"))
        setGlobalError(qvSyncSessionReaderErrorCode(code));
}

// ---- Alert ----

void QVSyncSession::processAlertElement(const SyncMLCreatorNode& element)
{
    // Works in stages: database names, anchors, then either the short answer to 222 or a Status
    // with anchors. Only for codes 200 to 202 does the session add its own Alert and, for a slow
    // sync, the exchange of device information.
    const QString codeText = findTag(&element, QStringLiteral("Data"));
    bool ok = false;
    const int code = codeText.trimmed().toInt(&ok);
    const QString deviceDBName = findPathText(&element, QStringLiteral("Item/Source/LocURI"));
    const QString myDBName = findPathText(&element, QStringLiteral("Item/Target/LocURI"));
    // These codes are SyncML's sync alerts, whose Item names the two databases. An empty name
    // leaves the one already set in place.
    if (ok && code >= 200 && code <= 210) {
        if (!deviceDBName.isEmpty())
            setDeviceDB(deviceDBName);
        if (!myDBName.isEmpty())
            setMyDB(myDBName);
    }
    // The two anchors are handled differently: a missing or empty Last resets _lastAnchor to null,
    // while a missing Next keeps the previous _nextAnchor and device sync time.
    const QString last = findPathText(&element, QStringLiteral("Item/Meta/Anchor/Last"));
    _lastAnchor = last.isEmpty() ? QString() : last;
    const QString next = findPathText(&element, QStringLiteral("Item/Meta/Anchor/Next"));
    if (!next.isNull()) {
        _nextAnchor = next;
        setDevSyncTime(next);
    }
    if (!_loggedFirstAlert) {
        _loggedFirstAlert = true;
        logString(QStringLiteral("\n------ Slow Sync ------\n"));
    }

    // 222 is the phone asking for the next message of a package. It gets a plain 200 and the job
    // is told to supply more; the anchors are not echoed and no Alert goes back.
    if (ok && code == 222) {
        addStatusElement(element, {{QStringLiteral("Data"), QStringLiteral("200")}});
        _wasSyncCommand = true;
        if (_syncObjects)
            _syncObjects->deviceRequestedMoreData();
        return;
    }
    // 508 tells the phone that a slow sync is required, and it is the answer unless a case below
    // applies. A slow sync request (201) is accepted as it is; a two-way request (200) only when
    // _fastSyncPossible is set. So 200 without it is answered 508, and the Alert built further
    // down is the slow one.
    QString answer = QStringLiteral("508");
    if (ok && code == 201)
        answer = QStringLiteral("200");
    else if (ok && code == 200 && _fastSyncPossible)
        answer = QStringLiteral("200");
    currentAnswerSyncBody();
    SyncMLCreator::Node status = _syncMLCreator->createAnswerElement(qvSyncSessionReaderCmdID(element), element.tag());
    // Names missing from the Alert are replaced by those set for the session's property.
    SyncMLCreator::addTextElement(*status, QStringLiteral("TargetRef"),
                                  myDBName.isEmpty() ? myDB(_property) : myDBName);
    SyncMLCreator::addTextElement(*status, QStringLiteral("SourceRef"),
                                  deviceDBName.isEmpty() ? deviceDB(_property) : deviceDBName);
    SyncMLCreator::addTextElement(*status, QStringLiteral("Data"), answer);
    SyncMLCreatorNode* item = SyncMLCreator::addEmptyElement(*status, QStringLiteral("Item"));
    SyncMLCreatorNode* data = SyncMLCreator::addEmptyElement(*item, QStringLiteral("Data"));
    // The phone's Next anchor is echoed in both cases, the Last anchor only for a fast sync.
    data->addChild(SyncMLCreator::createAnchorWithTime(_nextAnchor, _fastSyncPossible ? _lastAnchor : QString()));
    addElementToAnswerSyncBody(std::move(status));

    // Other codes end here with just the Status; _receivedSyncAlert keeps its earlier value.
    if (!ok || code < 200 || code > 202)
        return;
    _receivedSyncAlert = codeText.trimmed();
    int property = _property;
    // Property 1 covers a phone's whole calendar. When the phone keeps events and tasks in two
    // databases, the Alert has to name one of them, so the database name decides between 5
    // (events) and 6 (tasks).
    if (_property == 1 && _syncDescription->has2CalendarDBs())
        property = identifyMyDB(myDBName.isEmpty() ? myDB(_property) : myDBName);
    SyncMLCreator::Node alert = _fastSyncPossible ? _syncMLCreator->createAlertSyncFast(property)
                                                  : _syncMLCreator->createAlertSyncSlow(property);
    _syncInfo.insert(QLatin1String(kIsFast), _fastSyncPossible);
    if (!_decidedFastSlow) {
        _decidedFastSlow = true;
        logString(_fastSyncPossible ? QStringLiteral("Fast sync") : QStringLiteral("Slow sync"));
    }
    // Must come before the move below: the message keeps its own clone while the original goes
    // into the answer. The entry is filed under the current _messageID, which the phone's Status
    // has to repeat as MsgRef.
    rememberCommandForStatus(SyncMLMessage::messageNopCommand(alert->clone()));
    addElementToAnswerSyncBody(std::move(alert));
    _iNeedAnswer = true;
    // Device information is exchanged only on the way to a slow sync.
    if (_fastSyncPossible)
        return;
    // _hasSentDeviceInfo keeps this to one Put, and also skips it when a Get from the phone was
    // already answered with the same information.
    if (!_hasSentDeviceInfo && _syncDescription->syncMLSyncMLSendDevInf()) {
        SyncMLCreator::Node put = _syncMLCreator->createDeviceInfoPut(
            _syncMLVersion == 1 ? QStringLiteral("./devinf11") : QStringLiteral("./devinf12"), _property);
        rememberCommandForStatus(SyncMLMessage::messageNopCommand(put->clone()));
        addElementToAnswerSyncBody(std::move(put));
        _hasSentDeviceInfo = true;
    }
    // Asked only while the phone has not delivered its information, in the OBEX client role and
    // with version 1. The Get expects two replies, a Status and a Results, so each list receives
    // its own clone. The callback holds a bare this, so the message must not outlive the session.
    if (!_hasDeviceInfo && !_isServer && _syncMLVersion == 1) {
        SyncMLCreator::Node get = _syncMLCreator->createGetDeviceInfoMessage();
        rememberCommandForStatus(SyncMLMessage::messageNopCommand(get->clone()));
        rememberCommandForResults(SyncMLMessage::messagePerformCommand(
            get->clone(), [this](SyncMLMessage& message) { markDeviceInfoAsRead(message); }, QVariant()));
        addElementToAnswerSyncBody(std::move(get));
    }
}

int QVSyncSession::identifyMyDB(const QString& myDBName) const
{
    if (myDBName.contains(QLatin1String("Task")))
        return 6;
    if (myDBName.contains(QLatin1String("Events")) || myDBName.contains(QLatin1String("Schedule"))
        || !myDBName.contains(QLatin1String("Todo")))
        return 5;
    return 6;
}

// ---- Put, Get, Results ----

void QVSyncSession::processPutElement(const SyncMLCreatorNode& element)
{
    const QString locator = findPathText(&element, QStringLiteral("Item/Source/LocURI"));
    // Receiving the information here keeps a later processAlertElement from asking for it with its
    // own Get. A Put with another locator is still answered 200 but has no further effect.
    if (locator == QLatin1String("./devinf11") || locator == QLatin1String("./devinf12"))
        processDeviceInfo(element);
    addStatusElement(element,
                     {{QStringLiteral("SourceRef"), locator.isNull() ? QStringLiteral("") : locator},
                      {QStringLiteral("Data"), QStringLiteral("200")}});
    _iNeedAnswer = true;
}

// Records only that the information arrived; the element's contents are not read here.
void QVSyncSession::processDeviceInfo(const SyncMLCreatorNode&)
{
    _hasDeviceInfo = true;
}

// Run when the phone's Results match the Get sent from processAlertElement; sets the same flag as
// a Put does.
void QVSyncSession::markDeviceInfoAsRead(SyncMLMessage&)
{
    _hasDeviceInfo = true;
}

void QVSyncSession::processGetElement(const SyncMLCreatorNode& element)
{
    const QString target = findPathText(&element, QStringLiteral("Item/Target/LocURI"));
    const QString targetRef = target.isNull() ? QStringLiteral("") : target;
    // Only the device information can be fetched. Any other target gets 400, no Results follows,
    // and _iNeedAnswer stays untouched.
    if (target != QLatin1String("./devinf11") && target != QLatin1String("./devinf12")) {
        addStatusElement(element,
                         {{QStringLiteral("TargetRef"), targetRef}, {QStringLiteral("Data"), QStringLiteral("400")}});
        return;
    }
    addStatusElement(element,
                     {{QStringLiteral("TargetRef"), targetRef}, {QStringLiteral("Data"), QStringLiteral("200")}});
    SyncMLCreator::Node results = _syncMLCreator->createDeviceInfoResult(qvSyncSessionReaderCmdID(element), target,
                                                                         _property);
    // The phone acknowledges Results with a Status of its own, so they are remembered like any
    // sent command.
    rememberCommandForStatus(SyncMLMessage::messageNopCommand(results->clone()));
    addElementToAnswerSyncBody(std::move(results));
    _hasSentDeviceInfo = true;
    _iNeedAnswer = true;
}

void QVSyncSession::processResultsElement(const SyncMLCreatorNode& element)
{
    // Starts from 200, the code for Results that match no remembered Get; a match replaces it with
    // whatever the waiting message returns.
    const QString cmdRef = findTag(&element, QStringLiteral("CmdRef"));
    const QString msgRef = findTag(&element, QStringLiteral("MsgRef"));
    QString code = QStringLiteral("200");
    const auto found = std::find_if(_commandsExpectingResultsMsg.begin(), _commandsExpectingResultsMsg.end(),
                                    [&](const Remembered& r) { return r.cmdID == cmdRef && r.msgID == msgRef; });
    // Qt treats a null string as equal to an empty one, so without the null checks Results lacking
    // references could match an entry whose id is empty.
    if (!cmdRef.isNull() && !msgRef.isNull() && found != _commandsExpectingResultsMsg.end()) {
        const std::shared_ptr<SyncMLMessage> message = found->message;
        _commandsExpectingResultsMsg.erase(found);
        logString(QStringLiteral("- Found Result Element for = Get (%1) (Message = %2, Command = %3)\n")
                      .arg(getTreeName(message->itsSyncMLTree()), msgRef, cmdRef));
        // The return value goes straight into the Status, so execute() has to give a SyncML code
        // here.
        code = QString::number(message->execute(element));
    }
    const QString source = findPathText(&element, QStringLiteral("Item/Source/LocURI"));
    addStatusElement(
        element,
        {{QStringLiteral("SourceRef"), source.isNull() ? QStringLiteral("") : source}, {QStringLiteral("Data"), code}});
}

// ---- Sync ----

void QVSyncSession::setActiveDBs(const QString& myDBName, const QString& deviceDBName)
{
    // Only our own name is compared: another Sync for the same database keeps the device name and
    // index found the first time.
    if (myDBName == _currentDBName)
        return;
    _currentDBName = myDBName;
    _currentDeviceDBName = deviceDBName;
    int index = -1;
    // With version 2 the index is the position of the first entry of _dbNames contained in the
    // name, so the list's order matters. For the entries "Contacts" and "Calendar", "./Calendar"
    // gives 1. Without a match it stays -1 and no relation is added. Other versions use the
    // property number itself.
    if (_syncMLVersion == 2) {
        for (int i = 0; i < _dbNames.size(); ++i)
            if (myDBName.contains(_dbNames.at(i))) {
                index = i;
                break;
            }
    } else {
        index = _property;
    }
    _currentDBIndex = index;
    if (index >= 0)
        addDeviceRelation(myDBName, deviceDBName);
}

// Takes the answer of setSyncState: false means the session is to stop. A result of true tells the
// caller to return without reading on.
bool QVSyncSession::stopIfCancelled(bool answer)
{
    if (answer)
        return false;
    stopSession();
    return true;
}

void QVSyncSession::processSyncElement(const SyncMLCreatorNode& element)
{
    _wasSyncCommand = true;
    // _supportsNoChanges is true once the phone has given a usable count, and later counts are
    // then ignored. A count of 40 sets the progress maximum to 43. A count outside 0 to 10000000
    // is passed over, and the maximum grows item by item instead.
    if (!_supportsNoChanges) {
        if (const SyncMLCreatorNode* changes = findElem(&element, QStringLiteral("NumberOfChanges"))) {
            bool ok = false;
            const long count = changes->textContent().trimmed().toLong(&ok);
            if (ok && count >= 0 && count <= 10000000) {
                _numberOfChanges = count;
                _supportsNoChanges = true;
                _maxProgressAction = count + 3;
            }
        }
    }
    if (stopIfCancelled(setSyncState(Reading)))
        return;
    const QString target = findPathText(&element, QStringLiteral("Target/LocURI"));
    const QString source = findPathText(&element, QStringLiteral("Source/LocURI"));
    setActiveDBs(target.isNull() ? QStringLiteral("") : target, source.isNull() ? QStringLiteral("") : source);
    // The Sync itself is answered before its children are read, so its Status precedes those of
    // the items.
    addStatusElement(element,
                     {{QStringLiteral("TargetRef"), target.isNull() ? QStringLiteral("") : target},
                      {QStringLiteral("SourceRef"), source.isNull() ? QStringLiteral("") : source},
                      {QStringLiteral("Data"), QStringLiteral("200")}});
    for (const auto& child : element.children()) {
        if (child->kind() != SyncMLCreatorNode::Kind::Element)
            continue;
        if (child->tag() == QLatin1String("Add"))
            processSyncAddElement(*child);
        else if (child->tag() == QLatin1String("Replace"))
            processSyncReplaceElement(*child);
        else if (child->tag() == QLatin1String("Delete"))
            processSyncDeleteElement(*child);
        else if (child->tag() == QLatin1String("Meta"))
            processSyncMetaElement(*child);
        // A child may have ended the session; the remaining ones are then neither read nor
        // answered.
        if (_isStopped || _finished)
            return;
    }
    // Asked once more after the items, so that a cancel made while they were read still stops the
    // session.
    stopIfCancelled(setSyncState(Reading));
}

// Takes the record by value because the caller may pass _lastIncompleteRecord and clear it
// afterwards. Cleans the text, adds the action and appends the record to _items.
void QVSyncSession::completeRecord(QVariantMap record, bool isAdd)
{
    const QString text = postProcessVCard(record.value(QStringLiteral("vx-Data")).toString());
    const QString uri = record.value(QStringLiteral("SourceURI")).toString();
    // A null text is logged and the record is not kept; an empty but non-null text passes.
    if (text.isNull()) {
        logString(
            QStringLiteral("%1: completeDataString was nil for: %2")
                .arg(isAdd ? QStringLiteral("processSyncAddElement") : QStringLiteral("processSyncReplaceElement"),
                     uri));
        return;
    }
    record.insert(QStringLiteral("vx-Data"), text);
    record.insert(QStringLiteral("Action"), isAdd ? QStringLiteral("Add") : QStringLiteral("Replace"));
    if (_syncObjects)
        _syncObjects->addIncomingObject(uri);
    _items.append(record);
}

void QVSyncSession::answerBadItem(const SyncMLCreatorNode& command, const QString& uri)
{
    // An empty uri doubles as the sign of which part is missing: the id if it is empty, the data
    // otherwise. Without an id there is nothing to put in SourceRef, so the Status carries only
    // the 400.
    logString(QStringLiteral("### %1 item without %2 answered 400: %3")
                  .arg(command.tag(), uri.isEmpty() ? QStringLiteral("Source/LocURI") : QStringLiteral("Data"),
                       uri.isEmpty() ? QStringLiteral("(no id)") : uri));
    QList<QPair<QString, QString>> children;
    if (!uri.isEmpty())
        children.append({QStringLiteral("SourceRef"), uri});
    children.append({QStringLiteral("Data"), QStringLiteral("400")});
    addStatusElement(command, children);
}

// A whole item goes straight to completeRecord. An item with MoreData is held in
// _lastIncompleteRecord, and following items with the same id are joined to it until one comes
// without MoreData. Only one record can be pending at a time. Each path adds exactly one Status
// per item.
void QVSyncSession::processSyncAddReplace(const SyncMLCreatorNode& element, bool isAdd)
{
    const qsizetype commandSize = qvSyncSessionReaderMetaSize(&element);
    for (const SyncMLCreatorNode* item : element.childrenNamed(QStringLiteral("Item"))) {
        ++_curSyncItem;
        ++_curProgressAction;
        // Without a count from the phone the maximum grows along with the steps, so progress does
        // not overtake it: from 0 of 1, five whole items lead to 5 of 6.
        if (!_supportsNoChanges)
            ++_maxProgressAction;
        const QString uri = findPathText(item, QStringLiteral("Source/LocURI"));
        if (uri.isEmpty()) {
            answerBadItem(element, uri);
            continue;
        }
        const QString parent = findPathText(item, QStringLiteral("SourceParent/LocURI"));
        const bool moreData = findElem(item, QStringLiteral("MoreData")) != nullptr;
        // Another chunk has to follow, which costs a step the phone's count of changes does not
        // include.
        if (moreData)
            ++_maxProgressAction;
        // 213 is SyncML's "chunked item accepted and buffered". The last chunk of a record gets
        // the ordinary code, 201 for Add or 200 for Replace.
        const QString code = moreData ? QStringLiteral("213") : (isAdd ? QStringLiteral("201") : QStringLiteral("200"));
        // When elements are not collected, items are still counted and answered but not stored.
        if (_collectElements) {
            const SyncMLCreatorNode* dataNode = findElem(item, QStringLiteral("Data"));
            if (!dataNode) {
                answerBadItem(element, uri);
                continue;
            }
            const QString data = dataNode->textContent();
            // The chunk without MoreData ends the dropped record and clears the mark, so a later
            // record with the same id is read normally.
            if (!_droppedChunkURI.isNull() && uri == _droppedChunkURI) {
                // The rest of a record that outgrew its limit: answered, not kept.
                if (!moreData)
                    _droppedChunkURI = QString();
            } else {
                if (!_lastIncompleteRecord.isEmpty()) {
                    const QString pendingURI = _lastIncompleteRecord.value(QStringLiteral("SourceURI")).toString();
                    if (pendingURI == uri) {
                        const QString joined = _lastIncompleteRecord.value(QStringLiteral("vx-Data")).toString() + data;
                        if (joined.size() > _incompleteLimit) {
                            const QString line = QStringLiteral("#### Record #%1 grew past %2 characters in chunks, "
                                                                "dropped")
                                                     .arg(uri)
                                                     .arg(_incompleteLimit);
                            logString(line);
                            QVLOG(qvlog::kXT, line);
                            _lastIncompleteRecord.clear();
                            // The mark is needed only if chunks are still to come; after the last
                            // one it would swallow the next record with this id.
                            if (moreData)
                                _droppedChunkURI = uri;
                        } else {
                            _lastIncompleteRecord.insert(QStringLiteral("vx-Data"), joined);
                            if (!parent.isNull())
                                _lastIncompleteRecord.insert(QStringLiteral("SourceParent"), parent);
                            if (!moreData) {
                                // The action comes from the command that carried the last chunk.
                                completeRecord(_lastIncompleteRecord, isAdd);
                                _lastIncompleteRecord.clear();
                            }
                        }
                        addStatusElement(element, {{QStringLiteral("SourceRef"), uri}, {QStringLiteral("Data"), code}});
                        // This chunk has its Status already; running on would store it as a new
                        // record and answer it twice.
                        continue;
                    }
                    logString(QStringLiteral("#### Last Record #%1 had MoreData, but next record is #%2, ignoring "
                                             "first one")
                                  .arg(pendingURI, uri));
                    // Since only one record can be pending, the unfinished one is given up and the
                    // current item is read as a fresh record.
                    _lastIncompleteRecord.clear();
                }
                QVariantMap record;
                if (!parent.isNull())
                    record.insert(QStringLiteral("SourceParent"), parent);
                record.insert(QStringLiteral("vx-Data"), data);
                record.insert(QStringLiteral("SourceURI"), uri);
                if (moreData) {
                    // The item's own size takes precedence over the size given for the whole
                    // command.
                    const qsizetype announced = qvSyncSessionReaderMetaSize(item) >= 0
                        ? qvSyncSessionReaderMetaSize(item)
                        : commandSize;
                    // An announced size of 10000 allows 14096 characters; without one the limit is
                    // 8388608. It is set with the first chunk and holds for the whole record.
                    _incompleteLimit = announced >= 0 ? announced + kChunkMargin : kMaxJoinedChars;
                    // The first chunk alone can exceed the limit. The record is then never held,
                    // and its remaining chunks are recognised by _droppedChunkURI.
                    if (data.size() > _incompleteLimit) {
                        logString(QStringLiteral("#### Record #%1 grew past %2 characters in chunks, dropped")
                                      .arg(uri)
                                      .arg(_incompleteLimit));
                        _droppedChunkURI = uri;
                    } else {
                        _lastIncompleteRecord = record;
                    }
                } else {
                    completeRecord(record, isAdd);
                }
            }
        }
        addStatusElement(element, {{QStringLiteral("SourceRef"), uri}, {QStringLiteral("Data"), code}});
    }
}

void QVSyncSession::processSyncDeleteElement(const SyncMLCreatorNode& element)
{
    // A Delete needs only an id, so a missing Data is no error here. The id and the action are all
    // that is stored.
    for (const SyncMLCreatorNode* item : element.childrenNamed(QStringLiteral("Item"))) {
        ++_curSyncItem;
        ++_curProgressAction;
        if (!_supportsNoChanges)
            ++_maxProgressAction;
        const QString uri = findPathText(item, QStringLiteral("Source/LocURI"));
        if (uri.isEmpty()) {
            answerBadItem(element, uri);
            continue;
        }
        if (_collectElements)
            _items.append(
                QVariantMap{{QStringLiteral("SourceURI"), uri}, {QStringLiteral("Action"), QStringLiteral("Delete")}});
        addStatusElement(element,
                         {{QStringLiteral("SourceRef"), uri}, {QStringLiteral("Data"), QStringLiteral("200")}});
    }
}

// ---- Map ----

void QVSyncSession::processMapElement(const SyncMLCreatorNode& element)
{
    _numberOfChanges = 0;
    _wasMapCommand = true;
    if (stopIfCancelled(setSyncState(Mapping)))
        return;
    const QString target = findPathText(&element, QStringLiteral("Target/LocURI"));
    const QString source = findPathText(&element, QStringLiteral("Source/LocURI"));
    addStatusElement(element,
                     {{QStringLiteral("TargetRef"), target.isNull() ? QStringLiteral("") : target},
                      {QStringLiteral("SourceRef"), source.isNull() ? QStringLiteral("") : source},
                      {QStringLiteral("Data"), QStringLiteral("200")}});
    for (const SyncMLCreatorNode* mapItem : element.childrenNamed(QStringLiteral("MapItem"))) {
        // In a Map the phone is the source: Source holds the id it gave the new record, Target the
        // temporary id under which the record was sent.
        const QString phoneID = findPathText(mapItem, QStringLiteral("Source/LocURI"));
        const QString temporaryID = findPathText(mapItem, QStringLiteral("Target/LocURI"));
        // An incomplete pair is skipped without a Status of its own; the Map as a whole was
        // answered 200 above.
        if (phoneID.isEmpty() || temporaryID.isEmpty())
            continue;
        if (_syncElemList)
            _syncElemList->addMapping(phoneID, temporaryID);
        // The first queued command with the temporary id takes over the phone's id, and the search
        // ends there, with _elemsToSend going before _tasksToSend. If "T7" was sent and the phone
        // reports "102", that command's sourceURI becomes "102". Either queue may be null.
        bool mapped = false;
        for (const auto& commands : {_elemsToSend, _tasksToSend}) {
            if (!commands || mapped)
                continue;
            for (int i = 0; i < commands->count(); ++i) {
                const auto elem = commands->elemAtIndex(i);
                if (elem && elem->sourceURI() == temporaryID) {
                    elem->setSourceURI(phoneID);
                    mapped = true;
                    break;
                }
            }
        }
    }
}

// ---- Credentials ----

void QVSyncSession::processCredentials(const SyncMLCreatorNode& cred)
{
    // Cleared first so that nothing of an earlier Cred survives. Parts the phone left out have no
    // key, and Data-Decoded exists exactly when Data does.
    _credentials.clear();
    const QString format = findPathText(&cred, QStringLiteral("Meta/Format"));
    const QString type = findPathText(&cred, QStringLiteral("Meta/Type"));
    const QString data = findTag(&cred, QStringLiteral("Data"));
    if (!format.isNull())
        _credentials.insert(QStringLiteral("Format"), format);
    if (!type.isNull())
        _credentials.insert(QStringLiteral("Type"), type);
    if (!data.isNull()) {
        _credentials.insert(QStringLiteral("Data"), data);
        _credentials.insert(QStringLiteral("Data-Decoded"), decodeDataFromBase64(data));
    }
    // The data is the phone's user name and password: never written out.
    QVLOG(qvlog::kXT,
          QStringLiteral("Credentials:{Format = %1; Type = %2; Data = %3}")
              .arg(format, type, data.isNull() ? QStringLiteral("none") : QStringLiteral("<hidden>")));
}

// ---- Remembered commands ----

void QVSyncSession::rememberCommandForStatus(const QString& cmdID, const QString& cmdName)
{
    // Builds a minimal tree of name and CmdID: the overload below reads the id from it, and the
    // log messages take the name.
    auto tree = SyncMLCreator::createNonEmptyElement(cmdName);
    SyncMLCreator::addTextElement(*tree, QStringLiteral("CmdID"), cmdID);
    rememberCommandForStatus(SyncMLMessage::messageNopCommand(std::move(tree)));
}

void QVSyncSession::rememberCommandForStatus(const std::shared_ptr<SyncMLMessage>& message)
{
    const QString id = findTag(message->itsSyncMLTree(), QStringLiteral("CmdID"));
    // Without a CmdID the phone could not refer to the command, so there is nothing to wait for.
    if (id.isNull())
        return;
    // The number is taken at the time of the call, so the message that carries the command must be
    // the current one. A wrong number would leave the phone's Status unmatched.
    _commandsExpectingStatusMsg.push_back({id, QString::number(_messageID), message});
}

void QVSyncSession::rememberCommandForResults(const std::shared_ptr<SyncMLMessage>& message)
{
    const QString id = findTag(message->itsSyncMLTree(), QStringLiteral("CmdID"));
    if (id.isNull())
        return;
    _commandsExpectingResultsMsg.push_back({id, QString::number(_messageID), message});
}

void QVSyncSession::checkForMissingAnswers() const
{
    // Only entries of earlier messages are reported, since those of the current one may still be
    // answered: with _messageID at 4, a command from message 3 is logged and one from 4 is not.
    // The entries stay in their lists.
    for (const auto* list : {&_commandsExpectingStatusMsg, &_commandsExpectingResultsMsg})
        for (const Remembered& entry : *list)
            if (entry.msgID.toLong() < _messageID)
                logString(QStringLiteral("####################\n###### - Unanswered Element = %1 (Message = %2, "
                                         "Command = %3)\n")
                              .arg(getTreeName(entry.message->itsSyncMLTree()), entry.msgID, entry.cmdID));
}

// ---- Contact text ----

QString QVSyncSession::postProcessVCard(const QString& text) const
{
    // Only contacts (property 0) are altered. A null text is handed back as null, which
    // completeRecord relies on to reject the record.
    if (_property != 0 || text.isNull())
        return text;
    QString result = text;
    // Each removal works on the result of the one before, first the ignored items, then the
    // ignored properties.
    for (const QString& item : _syncDescription->syncMLIgnoreElements())
        result = removeVCardItem(item, result);
    for (const QString& property : _syncDescription->syncMLIgnoreProperties())
        result = removeVCardProperty(property, result);
    return result;
}
