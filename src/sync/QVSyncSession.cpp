/*
 * Drives one SyncML session with a phone as a chain of run-loop steps. performRead queues
 * performInitiateSession, which resets the session's state and sends the opening message. When
 * that push completes a GET is queued, and its data passes through readReceivedWBXML and
 * examineReturnedData to answerMessage, which sends the next message and so closes the loop. In
 * the server role the answer waits until the phone asks for it. The steps share the held command,
 * the answer document under construction and a set of per-message flags, and finishSession takes
 * effect once however many paths reach it.
 */
#include "sync/QVSyncSession.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "links/ObjectPushCommand.h"
#include "links/ObjectServerCommand.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/HexDump.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "sync/QVSessionUser.h"
#include "sync/QVSyncObjects.h"
#include "sync/SyncMLConnection.h"
#include "sync/WBXMLConverter.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/SyncDeviceLimits.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kQVSyncSessionDashes = QString(60, QLatin1Char('-'));

// Last fallback of deviceDB and myDB, indexed by the property number. The range check keeps the
// index inside the seven names, so 7 or -1 gives the marker text. Adding a property means
// extending both the array and the upper bound.
QString qvSyncSessionDefaultDB(int property)
{
    static const char* const names[] = {"Contacts", "Calendar", "Notes", "Bookmarks", "sms", "Events", "Tasks"};
    if (property < 0 || property > 6)
        return QStringLiteral("## UNKNOWN ##");
    return QLatin1String(names[property]);
}

} // namespace

QString removeDotSlash(const QString& text)
{
    return text;
}

// Gives null when no description fits the connection, so the caller has to test the result. The
// constructor dereferences the description at once and must not be reached without one.
std::unique_ptr<QVSyncSession> QVSyncSession::syncSessionWithConnection(SyncMLConnection& connection,
                                                                        QVSessionUser* notifier)
{
    std::shared_ptr<QVSyncDeviceDescription> description = findDescription(connection);
    if (!description) {
        QVLOG(qvlog::kXT,
              QStringLiteral("QVSyncSession: no sync description for %1").arg(connection.deviceIdentifier()));
        return nullptr;
    }
    return std::unique_ptr<QVSyncSession>(new QVSyncSession(connection, notifier, std::move(description)));
}

QVSyncSession::QVSyncSession(SyncMLConnection& connection, QVSessionUser* notifier,
                             std::shared_ptr<QVSyncDeviceDescription> description)
    : QVBaseSession(connection, notifier, std::move(description))
    , _syncMLCreator(SyncMLCreator::SyncMLCreatorWithSession(*this))
{
    _maxProgressAction = 1;
    _syncMLVersion = _syncDescription->syncMLVersion();
    long sourceIndex = 0;
    if (QVSyncSessionDevice* device = sessionDevice())
        sourceIndex = device->curSyncMLSourceIndex();
    _myURI = _syncDescription->syncServerNameIx(int(sourceIndex));
    // The device remembers which server name to use. When its index leads to an empty name, the
    // remembered index is reset and name 0 is taken instead.
    if (_myURI.isEmpty()) {
        if (QVSyncSessionDevice* device = sessionDevice())
            device->resetSyncMLSource();
        _myURI = _syncDescription->syncServerNameIx(0);
    }
    _syncMLMaxMsgSize = _syncDescription->syncMLMaxMsgSize();
    _commandsExpectingStatusMsg.reserve(16);
    _commandsExpectingResultsMsg.reserve(16);
    _dbNames = {QStringLiteral("Contacts"),  QStringLiteral("Calendar"), QStringLiteral("Notes"),
                QStringLiteral("Bookmarks"), QStringLiteral("SMS"),      QStringLiteral("Events"),
                QStringLiteral("Tasks")};
}

QVSyncSession::~QVSyncSession()
{
    // Queued actions are cancelled first. Resetting the token then expires the weak copies held by
    // command callbacks, so a command that completes after this point does not call into a
    // destroyed session.
    platform::runloop::cancelPreviousPerformRequests(this);
    _alive.reset();
}

// Null when there is no device or when it is of another type, hence the check at each use.
QVSyncSessionDevice* QVSyncSession::sessionDevice() const
{
    return dynamic_cast<QVSyncSessionDevice*>(_deviceConnection.mfDevice());
}

double QVSyncSession::pause() const
{
    const QVSyncSessionDevice* device = sessionDevice();
    return device ? device->pauseAfterAnyAction() : 0.0;
}

// The action runs only if the session still exists when the delay is over. The functions passed in
// capture a bare this, and the weak token is what guards it.
void QVSyncSession::performLater(const QString& action, double delay, std::function<void()> fn)
{
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, action, delay, [alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

// ---- Starts ----

int QVSyncSession::performReadContacts(bool forceSlow)
{
    return performRead(0, forceSlow);
}

// Returning 0 only says that the start is queued. Failures that come later are reported through
// finishSession.
int QVSyncSession::performRead(int property, bool forceSlow)
{
    _property = property;
    performLater(QStringLiteral("performInitiateSession"), pause(),
                 [this, forceSlow] { performInitiateSession(forceSlow); });
    return 0;
}

void QVSyncSession::performInitiateSession(bool forceSlow)
{
    // A phone with separate event and task databases is read as property 1, but its main queue is
    // built for property 5. The tasks get a queue of their own when setDownloadObjects is called
    // with type 6.
    const bool twoCalendars = _property == 1 && _syncDescription->has2CalendarDBs();
    _syncObjects = QVSyncObjects::syncObjectsWithSession(*this, _syncMLVersion, twoCalendars ? 5 : _property);
    _forceSlow = forceSlow;
    _supportsNoChanges = false;
    // The reading half of the progress counts from 1 towards 8, and getProgressInPercent maps that
    // to at most 50 percent. Zeroing _lastVal is needed because the reported value otherwise never
    // falls.
    _curProgressAction = 1;
    _maxProgressAction = 8;
    _lastVal = 0;
    retrieveTimeInfo(_property);
    // Filling _deviceURI directly has a side effect: setDeviceURI writes to the device only while
    // this field is empty, so a remembered URI is not overwritten by the one in the phone's
    // header.
    if (_syncDescription->nonNilBOOLFromDescription(QStringLiteral("SyncML.RememberURI")))
        if (QVSyncSessionDevice* device = sessionDevice())
            _deviceURI = device->storedDeviceURI();
    _collectElements = true;
    logDebugInfo();
    if (_syncMLVersion != 1 && _syncMLVersion != 2) {
        // Nothing could ever answer a session of an unknown SyncML version.
        logString(QStringLiteral("##### Unsupported SyncML version %1, session not started").arg(_syncMLVersion));
        setGlobalError(kFailed);
        finishSession(kFailed);
        return;
    }
    if (!setSyncState(Handshaking)) {
        stopSession();
        return;
    }
    // This has to come before a message is created, since it restarts the message and command
    // numbers and clears the error of an earlier run.
    newSessionID();
    // There are three ways to open: a notification push, a switch command on the connection, or an
    // alert message sent by us. Each of the first two returns here, so exactly one opening is
    // used.
    if (_syncDescription->syncMLUseSAN()) {
        sendDataWithPutNotification(_syncMLCreator->createSanMessage(_property), true);
        return;
    }
    if (_syncDescription->switchToSyncMLCommand() == QLatin1String("AT+SYNCML")) {
        sendSwitchCommand();
        return;
    }
    // The description supplies the alert code, and Samsung phones get a differently built first
    // message. A null document means there is nothing to send, and the session ends as failed.
    const int code = int(_syncDescription->syncMLInitiatingAlertCmdID());
    SyncMLCreator::Node document = _syncDescription->isSamsung()
        ? _syncMLCreator->createAlarmPacket0Samsung(code, _property)
        : _syncMLCreator->createAlarmPacket0(code, _property);
    if (!document) {
        logString(QStringLiteral("##### No initiating message for property %1").arg(_property));
        setGlobalError(kFailed);
        finishSession(kFailed);
        return;
    }
    sendXMLDocumentWithPutWBXML(*document, true);
}

// A refused switch command ends the session here, so the caller has nothing left to do with the
// returned status.
int QVSyncSession::sendSwitchCommand()
{
    const int status = _deviceConnection.sendSwitchCommandForProperty(_property, _forceSlow);
    if (status != 0) {
        logString(QStringLiteral("\n[QVSyncSession]: switch command failed with error:%1\n").arg(status));
        finishSession(status);
    }
    return status;
}

// Type 6 fills the separate task queue, while any other type goes to the main one. The command
// array is shared between this session and the queue, which is why it is copied into the member
// before being moved on.
void QVSyncSession::setDownloadObjects(std::shared_ptr<QVCommandArray> commands, QVSyncElemList* elemList, int type)
{
    _syncElemList = elemList;
    if (type == 6) {
        _syncObjectsTasks = QVSyncObjects::syncObjectsWithSession(*this, _syncMLVersion, 6);
        _tasksToSend = commands;
        _syncObjectsTasks->setDownloadObjects(std::move(commands));
        return;
    }
    // A main queue that already exists is kept together with the property it was made for. Only a
    // missing one is created here.
    if (!_syncObjects)
        _syncObjects = QVSyncObjects::syncObjectsWithSession(*this, _syncMLVersion, _property);
    _elemsToSend = commands;
    _syncObjects->setDownloadObjects(std::move(commands));
}

// Both queues count together and a missing one counts as 0, so 5 events and 2 tasks give 7.
// elementsSentSoFar adds up the same way, which keeps the two numbers comparable.
long QVSyncSession::elementsToSendCount() const
{
    return (_syncObjects ? _syncObjects->elementsToSendCount() : 0)
        + (_syncObjectsTasks ? _syncObjectsTasks->elementsToSendCount() : 0);
}

long QVSyncSession::elementsSentSoFar() const
{
    return (_syncObjects ? _syncObjects->elementsSentSoFar() : 0)
        + (_syncObjectsTasks ? _syncObjectsTasks->elementsSentSoFar() : 0);
}

// ---- Identifiers ----

void QVSyncSession::newSessionID()
{
    // After this the first newMessageID gives 1. The leftovers of a partly received record are
    // dropped too, so they cannot be joined to data of the new session.
    _commandID = 0;
    _messageID = 0;
    _globalError = 0;
    _lastIncompleteRecord.clear();
    _droppedChunkURI.clear();
    _sessionID = _deviceConnection.newSessionID();
}

// Command numbers are unique only within a message, so they restart here. Ask for the message
// number before the numbers of its commands, or the commands of one message could share a number.
long QVSyncSession::newMessageID()
{
    _commandID = 0;
    return ++_messageID;
}

long QVSyncSession::newCommandID()
{
    return ++_commandID;
}

// ---- Versions and limits ----

QString QVSyncSession::syncMLVersionString() const
{
    // What the phone named in its header wins. Until then version 2 reads as 1.2, and any other
    // version takes the description's text.
    if (!_deviceSyncMLVersionString.isEmpty())
        return _deviceSyncMLVersionString;
    return _syncMLVersion == 2 ? QStringLiteral("1.2") : _syncDescription->syncMLVersionString();
}

int QVSyncSession::syncMLMaxSyncCMDNbInEncodedMsg() const
{
    return _syncDescription->syncMLMaxSyncCMDNbInEncodedMsg();
}

bool QVSyncSession::syncMLLargeObjectSupport() const
{
    return _syncDescription->syncMLLargeObjectSupport();
}

bool QVSyncSession::syncMLNumberOfChangesSupport() const
{
    return _syncDescription->syncMLNumberOfChangesSupport();
}

bool QVSyncSession::syncMLRefreshFromServerSupport() const
{
    return _syncDescription->syncMLRefreshFromServerSupport();
}

QString QVSyncSession::defaultCharset() const
{
    return _syncDescription->defaultCharset();
}

QString QVSyncSession::protocol() const
{
    return _syncDescription->protocol();
}

QString QVSyncSession::syncServerName() const
{
    return _syncDescription->syncServerName();
}

std::shared_ptr<SyncDeviceLimits> QVSyncSession::itemDescription() const
{
    return SyncDeviceLimits::fromProtocol(protocol());
}

// With the charset UTF-8, text/x-vcard becomes text/x-vcard; charset=UTF-8. Without a default
// charset the type is returned unchanged.
QString QVSyncSession::addCharsetInfo(const QString& type) const
{
    const QString charset = defaultCharset();
    return charset.isEmpty() ? type : type + QStringLiteral("; charset=") + charset;
}

// ---- URIs and databases ----

QString QVSyncSession::myURI() const
{
    return _myURI.isEmpty() ? QStringLiteral("Unknown Server") : _myURI;
}

// The test must precede the assignment: only the first URI learned is stored on the device, and
// later ones change just this session's copy.
void QVSyncSession::setDeviceURI(const QString& uri)
{
    if (_deviceURI.isEmpty())
        if (QVSyncSessionDevice* device = sessionDevice())
            device->setStoredDeviceURI(uri);
    _deviceURI = uri;
}

namespace {

// With two calendars the names are collected in order of arrival, without duplicates and up to
// two. Calendar, Calendar, Tasks leaves Calendar and Tasks, and a further name is ignored. In the
// other case the latest name replaces the former one.
void qvSyncSessionSetDBName(QStringList& names, const QString& name, bool twoCalendars)
{
    if (twoCalendars) {
        if (!names.contains(name) && names.size() < 2)
            names.append(name);
    } else {
        names = QStringList{name};
    }
}

} // namespace

void QVSyncSession::setMyDB(const QString& name)
{
    qvSyncSessionSetDBName(_myDB, name, _property == 1 && _syncDescription->has2CalendarDBs());
}

void QVSyncSession::setDeviceDB(const QString& name)
{
    qvSyncSessionSetDBName(_deviceDB, name, _property == 1 && _syncDescription->has2CalendarDBs());
}

// Names set during the session come before the description's, and the built-in name is last. The
// second name is used only for property 6 and only once both are known, so until then tasks get
// the first name. myDB follows the same order.
QString QVSyncSession::deviceDB(int property) const
{
    if (!_deviceDB.isEmpty()) {
        if (_property == 1 && _syncDescription->has2CalendarDBs() && property == 6 && _deviceDB.size() == 2)
            return _deviceDB.at(1);
        return _deviceDB.first();
    }
    const QString target = _syncDescription->targetDatabase(property);
    return target.isEmpty() ? qvSyncSessionDefaultDB(property) : target;
}

QString QVSyncSession::myDB(int property) const
{
    if (!_myDB.isEmpty()) {
        if (_property == 1 && _syncDescription->has2CalendarDBs() && property == 6 && _myDB.size() == 2)
            return _myDB.at(1);
        return _myDB.first();
    }
    const QString source = _syncDescription->sourceDatabase(property);
    return source.isEmpty() ? qvSyncSessionDefaultDB(property) : source;
}

QString QVSyncSession::targetDatabase(int property) const
{
    return _syncDescription->targetDatabase(property);
}

// The position in this list matters, because getDeviceRelationIndex returns it.
void QVSyncSession::addDeviceRelation(const QString& myDBName, const QString& deviceDBName)
{
    _syncReplies.append(
        QVariantMap{{QStringLiteral("myDBName"), myDBName}, {QStringLiteral("deviceDBName"), deviceDBName}});
}

// Finds the relation for events (5) or tasks (6) by our database name. With Tasks stored first and
// Calendar second, property 5 gives 1 and property 6 gives 0. Without a match events fall back to
// the first entry and tasks to the last, which is -1 for an empty list, so check the result before
// indexing.
int QVSyncSession::getDeviceRelationIndex(int property) const
{
    if (property != 5 && property != 6)
        return 0;
    for (int i = 0; i < _syncReplies.size(); ++i) {
        const QString name = _syncReplies.at(i).toMap().value(QStringLiteral("myDBName")).toString();
        if (property == 5 && (name.contains(QLatin1String("Events")) || name.contains(QLatin1String("Calendar"))))
            return i;
        if (property == 6 && name.contains(QLatin1String("Tasks")))
            return i;
    }
    return property == 6 ? int(_syncReplies.size()) - 1 : 0;
}

// ---- The answer ----

SyncMLCreatorNode* QVSyncSession::newAnswerDocument()
{
    _currentAnswerDocument = _syncMLCreator->createNewMessage();
    // The count belongs to the current document and therefore restarts with it.
    _nonStatusCmdsInSentPackage = 0;
    SyncMLCreatorNode* body = _currentAnswerDocument->find(QStringLiteral("SyncML/SyncBody"));
    // In SyncML, 212 means authentication accepted for the session and 200 is a plain OK. This
    // header status is the first element added to the body here.
    body->addChild(_syncMLCreator->createSyncHdrAnswerElement(_serverSentCredElem ? 212 : 200));
    _credentials.clear();
    return _currentAnswerDocument.get();
}

// Creating the document on demand lets everything added while a message is read and answered land
// in the same answer. The pointer is not owned by the caller and dies when the document is reset
// or sent in the server role.
SyncMLCreatorNode* QVSyncSession::currentAnswerSyncBody()
{
    if (!_currentAnswerDocument)
        newAnswerDocument();
    return _currentAnswerDocument->find(QStringLiteral("SyncML/SyncBody"));
}

void QVSyncSession::addElementToAnswerSyncBody(std::unique_ptr<SyncMLCreatorNode> element)
{
    if (!element)
        return;
    // A Status or Final asks for no reply, so neither is counted. answerMessage uses the count to
    // decide whether the phone still owes us a message.
    if (element->tag() != QLatin1String("Status") && element->tag() != QLatin1String("Final"))
        ++_nonStatusCmdsInSentPackage;
    currentAnswerSyncBody()->addChild(std::move(element));
}

void QVSyncSession::markAnswersAsSent()
{
    _currentAnswerDocument.reset();
    _nonStatusCmdsInSentPackage = 0;
}

QString QVSyncSession::currentProcessedMessageID() const
{
    return _currentProcessedMsgID.isEmpty() ? QStringLiteral("### Missing ###") : _currentProcessedMsgID;
}

// ---- Sending ----

int QVSyncSession::sendXMLDocumentWithPutWBXML(const SyncMLCreatorNode& document, bool getDataAfter)
{
    // Remembered for sentDataToClientFinished, which runs when the push is complete and then
    // decides whether to queue a GET.
    _makeGetAfterSendingData = getDataAfter;
    const QByteArray xml = document.xmlData();
    std::optional<QByteArray> converted = WBXMLConverter::sharedWBXMLConverter().convertToWBXML(xml, _syncMLVersion);
    if (!converted || converted->isEmpty()) {
        logString(kQVSyncSessionDashes);
        logString(QStringLiteral("##### Failure convertToWBXML failed, input:\n\n") + QString::fromLatin1(xml));
        setGlobalError(kNotConvertible);
        finishSession(kNotConvertible);
        return kNotConvertible;
    }
    QByteArray wbxml = *converted;
    // Two header bytes are replaced for certain phones, without changing the length. The size test
    // keeps both indexes in range, and the cast to uchar is needed because a signed char holding
    // 0xA4 would compare as a negative number.
    if (wbxml.size() >= 3 && uchar(wbxml.at(1)) == 0xA4 && uchar(wbxml.at(2)) == 0x01) {
        if (protocol().startsWith(QLatin1String("Protocol Series"))) {
            wbxml[1] = char(0x9F);
            wbxml[2] = char(0x53);
        } else if (_syncDescription->isSamsung()) {
            wbxml[1] = 0;
            wbxml[2] = 0;
        }
    }
    if (QVLogIsNamedLogOpen(QLatin1String(qvlog::kSyncML))) {
        // The final bytes are decoded again, so the log shows what is really sent, including the
        // replaced header bytes. The source XML is shown only if that decoding fails.
        const auto decoded = WBXMLConverter::sharedWBXMLConverter().convertToXML(wbxml, _syncMLVersion);
        logString(QStringLiteral("[#%1] => SyncML msg (decoded)\n").arg(++_exchangedMessagesCounter)
                  + decoded.value_or(QString::fromUtf8(xml)));
        logString(QStringLiteral("Sending %1 Bytes via pushCommandWithData (%2 MaxMsgSize)\n")
                      .arg(wbxml.size())
                      .arg(syncMLMaxMsgSize()));
        logString(QStringLiteral("\nSending data:\n\n%1\n").arg(platform::hexdump::shortFormatted(wbxml)));
    } else {
        // The counter advances in both branches, so message numbers do not depend on whether the
        // log is open.
        ++_exchangedMessagesCounter;
    }
    std::weak_ptr<int> alive = _alive;
    // The command can complete after the session is gone, so the callback checks the weak token
    // before touching this.
    auto finish = [this, alive](QVDeviceCallback& command) {
        if (!alive.expired())
            sentDataToClientFinished(static_cast<ObjectPushCommand&>(command));
    };
    std::shared_ptr<ObjectPushCommand> command;
    // A server cannot push on its own: its message goes out as the response to the phone's GET.
    if (_isServer)
        command = ObjectServerCommand::objectServerCommandWithDataAndCallback(ObjectPushCommand::kServerGetResponse,
                                                                              wbxml, this, finish, nullptr);
    else
        command = ObjectPushCommand::pushCommandWithData(ObjectPushCommand::kPutSyncMLWBXML, wbxml, this, finish);
    // The command is held before the action is queued, because executeHeldCommand sends whatever
    // is held when the pause is over. A return of 0 therefore means queued, not sent.
    holdCurrentCommand(command);
    performLater(QStringLiteral("executeCommandSync"), pause(), [this] { executeHeldCommand(); });
    return 0;
}

// Sends the bytes as they are, without the WBXML conversion of the normal path. Completion arrives
// at the same callback, so getDataAfter works alike.
int QVSyncSession::sendDataWithPutNotification(const QByteArray& data, bool getDataAfter)
{
    _makeGetAfterSendingData = getDataAfter;
    logString(QStringLiteral("[#%1] => Sending SAN message:\n------------\n%2\n")
                  .arg(++_exchangedMessagesCounter)
                  .arg(platform::hexdump::shortFormatted(data)));
    std::weak_ptr<int> alive = _alive;
    auto command = ObjectPushCommand::pushCommandWithData(
        ObjectPushCommand::kPutSyncMLNotification, data, this, [this, alive](QVDeviceCallback& c) {
            if (!alive.expired())
                sentDataToClientFinished(static_cast<ObjectPushCommand&>(c));
        });
    holdCurrentCommand(command);
    performLater(QStringLiteral("executeCommandSync"), pause(), [this] { executeHeldCommand(); });
    return 0;
}

void QVSyncSession::executeHeldCommand()
{
    // During the pause the session may have finished or the command may have been released, and
    // then there is nothing to send.
    if (!_currentCommand || _finished)
        return;
    // The local reference keeps the command alive during the call, even if a callback that runs
    // meanwhile clears or replaces _currentCommand.
    const std::shared_ptr<ObjectPushCommand> command = _currentCommand;
    const int status = _deviceConnection.executeCommandSync(command);
    if (status != 0) {
        // A request the connection refused never completes: end here (an
        // answer to a GET that failed on its way out may have ended the
        // session already; ending twice changes nothing).
        logString(QStringLiteral("\n[QVSyncSession]: request %1 refused with error:%2\n")
                      .arg(command->command())
                      .arg(status));
        holdCurrentCommand(nullptr);
        setGlobalError(status);
        finishSession(status);
    }
}

// Keeps a single command at a time: a new one replaces the old, and null just releases it.
void QVSyncSession::holdCurrentCommand(std::shared_ptr<ObjectPushCommand> command)
{
    if (_currentCommand)
        QVLOG(qvlog::kXT,
              QStringLiteral("[QVSyncSession holdCurrentCommand] release: %1").arg(_currentCommand->description()));
    if (command) {
        QVLOG(qvlog::kXT, QStringLiteral("[QVSyncSession holdCurrentCommand]  hold: %1").arg(command->description()));
        QVLOG(qvlog::kXT,
              QStringLiteral("## Retain [QVSyncSession holdCurrentCommand]: %1\n").arg(command->description()));
    }
    _currentCommand = std::move(command);
}

void QVSyncSession::sentDataToClientFinished(ObjectPushCommand& command)
{
    if (_finished || _isStopped)
        return;
    const int status = command.status();
    // A client drops the document only now, after the push completed. In the server role it was
    // moved out before sending, and the current document may already be the answer to the phone's
    // next message.
    if (!_isServer)
        markAnswersAsSent();
    if (status != 0) {
        logString(QStringLiteral("\n[QVSyncSession]: Sending data failed with error:%1\n").arg(status));
        holdCurrentCommand(nullptr);
        finishSession(status);
        return;
    }
    holdCurrentCommand(nullptr);
    // answerMessage sets this flag when its message expects no reply, so a completed push is the
    // regular end. Finishing through the run loop lets this callback return first.
    if (_syncFinshed) {
        performLater(QStringLiteral("finishSessionWithNSNumber"), 0, [this] { finishSessionWithNumber(0); });
        return;
    }
    // A server waits for the phone to act. A client fetches the reply only if the sender asked for
    // it.
    if (_isServer || !_makeGetAfterSendingData)
        return;
    std::weak_ptr<int> alive = _alive;
    auto get = ObjectPushCommand::pushCommandWithData(
        ObjectPushCommand::kGetSyncMLWBXML, QByteArray(), this, [this, alive](QVDeviceCallback& c) {
            if (!alive.expired())
                receivedAnswerFromClientFinished(static_cast<ObjectPushCommand&>(c));
        });
    holdCurrentCommand(get);
    performLater(QStringLiteral("executeCommandSync"), pause(), [this] { executeHeldCommand(); });
}

void QVSyncSession::receivedAnswerFromClientFinished(ObjectPushCommand& command)
{
    if (_finished || _isStopped)
        return;
    const int status = command.status();
    if (status != 0) {
        holdCurrentCommand(nullptr);
        logString(QStringLiteral("\n[QVSyncSession receivedAnswerFromClientFinished]: Getting data failed with "
                                 "error:%1\n")
                      .arg(status));
        finishSession(status);
        return;
    }
    // A local copy is taken because readReceivedWBXML releases the command the data came from.
    const QByteArray data = command.dataReceived();
    // A transfer that reports success but brings no bytes still ends the session, with an error
    // code of its own.
    if (data.isEmpty()) {
        holdCurrentCommand(nullptr);
        logString(QStringLiteral("\n[QVSyncSession receivedAnswerFromClientFinished] Return data = nil\n"));
        finishSession(kNoAnswerData);
        return;
    }
    readReceivedWBXML(data);
}

// The text of every Data element inside a Cred element, replaced.
static QString qvSyncSessionHideCredentials(QString xml)
{
    // The lazy groups stop at the nearest closing Data tag, and the dot has to match line breaks
    // because the XML may be spread over several lines. Groups 1 and 3 are put back, so only the
    // text between the tags changes.
    static const QRegularExpression data(QStringLiteral("(<Cred\\b.*?<Data\\b[^>]*>)(.*?)(</Data>)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    xml.replace(data, QStringLiteral("\\1<hidden>\\3"));
    return xml;
}

void QVSyncSession::readReceivedWBXML(const QByteArray& wbxml)
{
    logString(kQVSyncSessionDashes);
    const std::optional<QByteArray> xml = WBXMLConverter::sharedWBXMLConverter().convertToXMLData(wbxml,
                                                                                                  _syncMLVersion);
    // A phone's credentials are a password in Base64: the log never holds
    // them, neither in the message's bytes nor in its text.
    const bool withCredentials = xml && xml->contains("<Cred");
    logString(withCredentials ? QStringLiteral("Data received (%1 Bytes): not shown, it carries credentials\n")
                                    .arg(wbxml.size())
                              : QStringLiteral("Data received (%1 Bytes):\n%2")
                                    .arg(wbxml.size())
                                    .arg(platform::hexdump::shortFormatted(wbxml)));
    ++_exchangedMessagesCounter;
    if (xml)
        logString(QStringLiteral("[#%1] <= Received SyncML msg (decoded)\n").arg(_exchangedMessagesCounter)
                  + (withCredentials ? qvSyncSessionHideCredentials(QString::fromUtf8(*xml)) : QString::fromUtf8(*xml)));
    else
        logString(QStringLiteral("\nReturned XMLString2 = nil!\n"));
    holdCurrentCommand(nullptr);
    if (!_supportsNoChanges)
        ++_curProgressAction;
    // A failed conversion goes on as an empty array, which leaves the outcome to
    // examineReturnedData. The lambda holds its own copy because it runs after this function has
    // returned.
    const QByteArray data = xml.value_or(QByteArray());
    performLater(QStringLiteral("examineReturnedData"), 0, [this, data] { examineReturnedData(data); });
}

// ---- Reading a message ----

void QVSyncSession::processSyncHeader(const SyncMLCreatorNode& header)
{
    using namespace syncmlreader;
    // Credentials are looked for in every header, whereas the block below runs only for the first
    // one. The flag set here makes newAnswerDocument answer with 212.
    if (const SyncMLCreatorNode* cred = findElem(&header, QStringLiteral("Cred"))) {
        _serverSentCredElem = true;
        processCredentials(*cred);
    }
    if (!_hasReceivedSyncHeader) {
        _hasReceivedSyncHeader = true;
        if (_deviceSyncMLVersionString.isEmpty()) {
            const QString version = findTag(&header, QStringLiteral("VerDTD"));
            if (!version.isEmpty()) {
                _deviceSyncMLVersionString = version;
                // From here on messages are converted with the tables for version 2. Any other
                // text leaves the configured number as it was.
                if (version == QLatin1String("1.2"))
                    _syncMLVersion = 2;
            }
        }
        // The phone is the sender of this header, so its Source is the phone's address and its
        // Target is ours. The Target replaces the name chosen in the constructor.
        const QString source = findPathText(&header, QStringLiteral("Source/LocURI"));
        if (!source.isNull())
            setDeviceURI(source);
        const QString target = findPathText(&header, QStringLiteral("Target/LocURI"));
        if (!target.isEmpty())
            setMyURI(target);
        const QString session = findTag(&header, QStringLiteral("SessionID"));
        if (!session.isNull())
            setSessionID(session);
        const QString maxMsgSize = findPathText(&header, QStringLiteral("Meta/MaxMsgSize"));
        bool ok = false;
        // Text that is missing, not a number or not positive keeps the configured limit: 10000 is
        // taken, 0 is not.
        const int size = maxMsgSize.trimmed().toInt(&ok);
        if (ok && size > 0)
            _syncMLMaxMsgSize = size;
    }
    setCurrentProcessedMessageID(findTag(&header, QStringLiteral("MsgID")));
}

void QVSyncSession::examineReturnedData(const QByteArray& xml)
{
    if (_finished || _isStopped)
        return;
    // These flags describe a single message. Left over from the previous one, they would make
    // answerMessage send or finish at the wrong moment.
    _messageHadFinalTag = false;
    _iNeedAnswer = false;
    _wasSyncCommand = false;
    _wasMapCommand = false;
    _sentSyncOurself = false;

    QString error;
    std::unique_ptr<SyncMLCreatorNode> tree;
    // For property 4 the encoding is repaired before the first parse. Other data is parsed as
    // received and repaired only if that fails, so a well-formed message is not altered.
    if (_property == 4) {
        tree = syncmlreader::parseXML(syncmlreader::fixMixedEncoding(xml), &error);
    } else {
        tree = syncmlreader::parseXML(xml, &error);
        if (!tree)
            tree = syncmlreader::parseXML(syncmlreader::fixXMLData(xml), &error);
    }
    if (!tree) {
        const QString line = QStringLiteral("##### Empty documentXMLTree, reason:%1 #####").arg(error);
        QVLOG(qvlog::kXT, line);
        logString(line);
        finishSession(kAnswerNotXML);
        return;
    }
    const SyncMLCreatorNode* syncML = tree->child(QStringLiteral("SyncML"));
    if (!syncML) {
        const QString line = QStringLiteral("##### Empty message (NO <SyncML> tag, what is that? #####");
        QVLOG(qvlog::kXT, line);
        logString(line);
        finishSession(kNoSyncMLElement);
        return;
    }
    for (const auto& child : syncML->children()) {
        if (child->kind() != SyncMLCreatorNode::Kind::Element)
            continue;
        if (child->tag() == QLatin1String("SyncHdr")) {
            processSyncHeader(*child);
        } else if (child->tag() == QLatin1String("SyncBody")) {
            // Two passes: first everything except Alert, then the Alerts, each in document order.
            // Alert, Status, Sync is thus handled as Status, Sync, Alert.
            for (const bool alerts : {false, true}) {
                for (const auto& command : child->children()) {
                    if (command->kind() != SyncMLCreatorNode::Kind::Element
                        || (command->tag() == QLatin1String("Alert")) != alerts)
                        continue;
                    processBodyElement(*command);
                    // Handling a command can end the session, and then no further command may be
                    // read and no answer sent.
                    if (_isStopped || _finished)
                        return;
                }
            }
        } else {
            logString(QStringLiteral("### Can't handle '%1' message, have to cancel operation!").arg(child->tag()));
            setGlobalError(kNoSyncMLElement);
            _syncFinshed = true;
            finishSession(kNoSyncMLElement);
            return;
        }
    }
    // Until Final arrives, an outstanding answer may still come in a later message of the same
    // package.
    if (_messageHadFinalTag)
        checkForMissingAnswers();
    answerMessage();
}

void QVSyncSession::answerMessage()
{
    // The answer exists before our Sync is measured against the phone's
    // maximum and numbered in it.
    currentAnswerSyncBody();
    const bool sending = _syncObjects && _syncObjects->weAreSending();
    bool askedForMore = false;
    // In short: either we are already sending, or a Sync or Map came and the phone's package is
    // complete. A Sync without Final falls through to the request for the next message.
    if ((_wasSyncCommand || _wasMapCommand || sending) && (_messageHadFinalTag || sending)) {
        // The data read is handed over once per session, however many messages the sending phase
        // takes afterwards.
        if (!_deliveredReadData) {
            // A package that ends short of the changes the phone announced is
            // a failed read: the records it never sent would be taken for
            // deleted.
            if (_messageHadFinalTag && _numberOfChanges > 0 && _curSyncItem < _numberOfChanges) {
                logString(QStringLiteral("### The phone announced %1 changes and sent %2: read failed")
                              .arg(_numberOfChanges)
                              .arg(_curSyncItem));
                setGlobalError(kFailed);
                _syncFinshed = true;
                finishSession(kFailed);
                return;
            }
            if (!setSyncState(Processing)) {
                stopSession();
                return;
            }
            _syncInfo.insert(QLatin1String(kItems), _items);
            // The notifier receives the read data before anything is sent, and a result other than
            // 0 ends the session with that code. Having no notifier counts as 0.
            const int answer = _notifier ? _notifier->deliverIncomingData(*this) : 0;
            _deliveredReadData = true;
            if (answer != 0) {
                setGlobalError(answer);
                _syncFinshed = true;
                finishSession(answer);
                return;
            }
        }
        if (!setSyncState(Sending)) {
            // If the session is already marked as finished, a refused state needs no further stop.
            if (!_syncFinshed)
                stopSession();
            return;
        }
        try {
            // Each queue adds at most one Sync per message, the main queue first and the tasks
            // after it.
            for (QVSyncObjects* queue : {_syncObjects.get(), _syncObjectsTasks.get()}) {
                if (!queue)
                    continue;
                std::unique_ptr<SyncMLCreatorNode> sync = queue->getNextSyncCommand();
                if (!sync)
                    continue;
                // From here the field counts sent elements. The comparison with the announced
                // changes above is over by then, as it runs only before delivery.
                _curSyncItem = elementsSentSoFar();
                // The number is remembered so that the phone's later Status can be matched to this
                // Sync.
                if (const SyncMLCreatorNode* id = sync->child(QStringLiteral("CmdID")))
                    rememberCommandForStatus(id->textContent(), QStringLiteral("Sync"));
                addElementToAnswerSyncBody(std::move(sync));
                _sentSyncOurself = true;
            }
        } catch (const platform::Exception& e) {
            logString(QStringLiteral("##### The next Sync could not be made: %1").arg(e.reason()));
            // Only recorded here: the check of _globalError further down ends the session, so the
            // half-built answer is not sent.
            setGlobalError(kFailed);
        }
    } else if (!_messageHadFinalTag) {
        // The phone's package goes on: ask for its next message (also when
        // this one held only answers, else both sides would wait).
        addElementToAnswerSyncBody(_syncMLCreator->createSimpleAlert(QStringLiteral("222")));
        _iNeedAnswer = true;
        askedForMore = true;
    }
    // At most one Final is added. If our Sync went in and the queue has more to send, neither
    // branch applies and our package stays open for the next message.
    if ((_sentSyncOurself || askedForMore) && _syncObjects && _syncObjects->mustSendFinal())
        addElementToAnswerSyncBody(SyncMLCreator::createEmptyElement(QStringLiteral("Final")));
    else if (_messageHadFinalTag && !_sentSyncOurself)
        // Our answer to a whole package is a whole package: without Final a
        // client waits for more of it.
        addElementToAnswerSyncBody(SyncMLCreator::createEmptyElement(QStringLiteral("Final")));
    if (_globalError != 0) {
        _syncFinshed = true;
        finishSession(_globalError);
        return;
    }
    currentAnswerSyncBody();
    // An answer holding only Status elements and Final has a count of 0. Unless something else
    // asked for a reply, the session is then marked as finished and ends once this message is
    // delivered.
    if (_nonStatusCmdsInSentPackage > 0)
        _iNeedAnswer = true;
    if (!_iNeedAnswer)
        _syncFinshed = true;
    if (_isServer) {
        _hasDataForGet = true;
        sendDataToClientIfNecessary();
    } else {
        // The document stays in the member until the push completes, since the bytes to send are
        // produced inside this call.
        sendXMLDocumentWithPutWBXML(*_currentAnswerDocument, _iNeedAnswer);
    }
    if (!_supportsNoChanges)
        ++_curProgressAction;
}

// ---- Server role ----

void QVSyncSession::clientSentGetCommand()
{
    _clientSentGet = true;
    sendDataToClientIfNecessary();
}

void QVSyncSession::sendDataToClientIfNecessary()
{
    // The phone's GET and our finished answer can come in either order, so both callers end up
    // here and the later one triggers the sending. Clearing both flags makes one GET use up one
    // answer.
    if (!_hasDataForGet || !_clientSentGet || !_currentAnswerDocument || _finished)
        return;
    _hasDataForGet = false;
    _clientSentGet = false;
    // The phone's next message may be read before this answer's completion
    // arrives: its answer starts a new document.
    const std::unique_ptr<SyncMLCreatorNode> answer = std::move(_currentAnswerDocument);
    _nonStatusCmdsInSentPackage = 0;
    sendXMLDocumentWithPutWBXML(*answer, false);
}

// ---- Ending ----

void QVSyncSession::finishSession(int result)
{
    // Several failure paths can lead here for the same session, and the first result is the one
    // that counts.
    if (_finished)
        return;
    _finished = true;
    _syncFinshed = true;
    logString(QStringLiteral("\n++++++++++++++++++++ SYNC FINISHED with status: %1 at %2 ++++++++++++++++++++\n\n\n")
                  .arg(result)
                  .arg(platform::Clock::instance().currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
    _syncInfo.insert(QLatin1String(kDB), deviceDB(_property));
    // Anchors move only after a success, so a failed session leaves those of the last good one in
    // place. Empty values do not overwrite stored ones.
    if (result == kResultOK) {
        if (QVSyncSessionDevice* device = sessionDevice()) {
            if (!_nextAnchor.isEmpty())
                device->setLastSyncTimeDevice(_nextAnchor, _property);
            if (!_thisSyncDZTime.isEmpty())
                device->setLastSyncTimeDZ(_thisSyncDZTime, _property);
        }
    }
    QVBaseSession::finishSession(result);
    QVLOG(qvlog::kXT, QStringLiteral("QVSyncSession finishSession with result: %1 (0 commands active)").arg(result));
}

void QVSyncSession::finishSessionWithNumber(const QVariant& result)
{
    // An invalid QVariant would convert to 0, the number passed for a normal end, so it is turned
    // into a failure explicitly.
    finishSession(result.isValid() ? result.toInt() : kFailed);
}

void QVSyncSession::setGlobalError(int status)
{
    QVBaseSession::setGlobalError(status);
    // The state is set directly, without going through setSyncState, and a status of 0 leaves it
    // unchanged.
    if (status != 0)
        _curSyncState = Error;
}

// ---- Progress and states ----

float QVSyncSession::getProgressInPercent() const
{
    // Reading fills the first half: step 4 of 8 gives 25 percent, and steps beyond the maximum
    // stay at 50. Once we send, the main queue supplies the value. Keeping the largest value so
    // far stops the display from moving backwards.
    float percent;
    if (!_syncObjects || (!_syncObjects->weAreSending() && !_sentSyncOurself)) {
        const long maximum = std::max(1L, _maxProgressAction);
        percent = float(std::min(_curProgressAction, maximum)) * 50.0f / float(maximum);
    } else {
        percent = _syncObjects->getProgressInPercent();
    }
    _lastVal = std::max(_lastVal, percent);
    return _lastVal;
}

int QVSyncSession::indexOfCurrentReadElem() const
{
    // At least 1, so the text does not speak of record 0 before the first one has arrived.
    return int(std::max<qsizetype>(1, _items.size()));
}

int QVSyncSession::indexOfCurrentSendingElem() const
{
    return int(elementsSentSoFar());
}

int QVSyncSession::noOfElemsToSend() const
{
    return int(elementsToSendCount());
}

QString QVSyncSession::syncStateText(int state) const
{
    if (state == Reading && _numberOfChanges > 0) {
        QString text = platform::localizedString(QStringLiteral("Reading (%d of %d)"));
        // Each round replaces the first placeholder still left, so 3 and 10 give Reading (3 of
        // 10). A translation with fewer placeholders simply shows fewer numbers.
        for (const long value : {long(indexOfCurrentReadElem()), _numberOfChanges}) {
            const qsizetype at = text.indexOf(QLatin1String("%d"));
            if (at >= 0)
                text.replace(at, 2, QString::number(value));
        }
        return text;
    }
    // No text once everything is sent, which includes the case of nothing to send at all.
    if (state == Sending && elementsSentSoFar() >= elementsToSendCount())
        return QString();
    return QVBaseSession::syncStateText(state);
}

// ---- Logging ----

void QVSyncSession::logString(const QString& text) const
{
    // Only a null string is skipped, so an empty one still writes a line.
    if (text.isNull())
        return;
    if (QVLogIsNamedLogOpen(QLatin1String(qvlog::kSyncML)))
        QVLogNoTime(QLatin1String(qvlog::kSyncML), text);
}

void QVSyncSession::logTree(const SyncMLCreatorNode* tree) const
{
    if (tree && _notifier)
        logString(QString::fromUtf8(tree->xmlData()));
}

void QVSyncSession::logDebugInfo()
{
    const QString line(80, QLatin1Char('+'));
    logString(line);
    logString(QStringLiteral("Begin sync session for Device: %1\n").arg(_deviceConnection.deviceIdentifier()));
    // A property outside the list gives an empty name instead of an invalid index.
    logString(QStringLiteral("Database: %1\n")
                  .arg(_property >= 0 && _property < _dbNames.size() ? _dbNames.at(_property) : QString()));
    logString(QStringLiteral("Date: %1\n")
                  .arg(platform::Clock::instance().currentDateTime().toString(QStringLiteral("d. MMM yy, HH:mm:ss"))));
    logString(line);
}
