/*
 * Turns phonebook and file operations into OBEX requests, one at a time. A request first passes
 * startCheck(); commonObexIrMCStart() then marks its command as the one in flight and sends a Get,
 * Put or SetPath. File operations queue folder steps in _setPathSteps and keep the final request
 * in _afterSetPath. OBEXSetPathHandler() sends the next step after each successful answer, and the
 * final request once the queue is empty. A failure before the first request goes out is returned
 * to the caller; a later one ends the command.
 */
#include "links/CommonObexIrMCConnection.h"

#include "links/LinkCodes.h"
#include "links/ObexHeaders.h"
#include "links/ObexPacket.h"
#include "links/ObjectPushCommand.h"

namespace {
constexpr uint8_t kSetPathUp = 0x01;
constexpr uint8_t kSetPathDontCreate = 0x02;

// Decides whether one path component may be sent as a name. "." and ".." are refused so that a
// path cannot step sideways or upwards, and a null character because OBEX names are
// null-terminated and would end there.
bool commonObexIrMCNameIsSafe(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") && !part.contains(QChar(0));
}
} // namespace

QString CommonObexIrMCConnection::className() const
{
    return QStringLiteral("CommonObexIrMCConnection");
}

QString CommonObexIrMCConnection::changeLogName(const QString& anchor)
{
    return QStringLiteral("telecom/pb/luid/%1.log").arg(anchor);
}

QString CommonObexIrMCConnection::luidObjectName(const QString& luid)
{
    return QStringLiteral("telecom/pb/luid/%1.vcf").arg(luid);
}

QString CommonObexIrMCConnection::indexObjectName(const QString& index)
{
    return QStringLiteral("telecom/pb/%1.vcf").arg(index);
}

// Uses the LUID pattern with a fixed word in place of a LUID, which gives
// "telecom/pb/luid/zapis.vcf".
QString CommonObexIrMCConnection::newEntryObjectName()
{
    return luidObjectName(QStringLiteral("zapis"));
}

// The order decides the answer when several conditions hold: a cancelled connection reports
// kCancelled even if its transport is closed too. Zero means a request may start.
int CommonObexIrMCConnection::startCheck() const
{
    if (_canceled)
        return kCancelled;
    if (!_obexSession || !_obexSession->hasOpenTransportConnection())
        return kNoSession;
    if (_currentCommand) {
        logLine(QStringLiteral("\n##### [%1] BUSY: one request at a time\n").arg(className()));
        return kBusy;
    }
    return 0;
}

int CommonObexIrMCConnection::getObject(const std::shared_ptr<ObjectPushCommand>& command, const QString& name,
                                        const QByteArray& type)
{
    QByteArray headers;
    // The connection ID is added first because OBEX wants it ahead of the other headers.
    addConnectionID(headers);
    // A null name leaves the Name header out, which the folder listing relies on. An empty but
    // non-null name still goes through addNameHeader().
    if (!name.isNull() && !obex::addNameHeader(headers, name))
        return kBadName;
    if (!type.isEmpty())
        obex::addTypeHeader(headers, type);
    setGetHeader(headers);
    _expectedAmountOfData = 0;
    const int status = _obexSession->OBEXGet(true, headers.constData(), int(headers.size()), eventHandler(),
                                             command->asVariant());
    // A Get that did not start leaves no headers behind.
    if (status != 0)
        _getHeaders.clear();
    return status;
}

// Sends the first chunk of the command's data under the given name, or a Put without a body when
// there is no data. A caller that means to store an empty object must therefore not come here;
// pushFileData() builds that request itself.
int CommonObexIrMCConnection::putObject(const std::shared_ptr<ObjectPushCommand>& command, const QString& name,
                                        bool askAppParams)
{
    QByteArray headers;
    addConnectionID(headers);
    if (!obex::addNameHeader(headers, name))
        return kBadName;
    const QByteArray& data = command->dataToSend();
    if (data.isEmpty()) {
        // No body at all: the phone deletes the object.
        return _obexSession->OBEXPut(true, headers.constData(), int(headers.size()), nullptr, 0, eventHandler(),
                                     command->asVariant());
    }
    // The total size is announced before the first chunk. Data of 5 bytes gives a Length header of
    // 5, however many packets the body takes.
    obex::addLengthHeader(headers, uint32_t(data.size()));
    if (askAppParams)
        obex::addApplicationParameterHeader(headers, QByteArray());
    setPutHeader(headers);
    bool done = false;
    const int status = sendPutChunk(command, maxLenWithoutHeader(), headers, &done);
    if (status != 0)
        _putHeaders.clear();
    return status;
}

namespace {
// Starts one request with the command as the one in flight; a request that
// did not go out leaves no command behind.
int commonObexIrMCStart(CommonObexIrMCConnection& connection, std::shared_ptr<ObjectPushCommand>& current,
                        const std::shared_ptr<ObjectPushCommand>& command, const std::function<int()>& send)
{
    (void)connection;
    // The command is stored before sending, so that code reached from send() already finds it as
    // the current one.
    current = command;
    const int status = send();
    // The comparison keeps a command that was put in this place while send() ran; only the one
    // started here is taken back.
    if (status != 0 && current == command)
        current.reset();
    return status;
}
} // namespace

int CommonObexIrMCConnection::requestInfoLogForPB(const std::shared_ptr<ObjectPushCommand>& command)
{
    // This check comes before the command is stored, here and in the other requests. Without it a
    // refused request would replace the command still in flight.
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, QLatin1String(kInfoLogName), QByteArray()); });
}

int CommonObexIrMCConnection::requestChangeLogForPB(const std::shared_ptr<ObjectPushCommand>& command)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, QLatin1String(kChangeCounterName), QByteArray()); });
}

int CommonObexIrMCConnection::requestNumberedLogForPB(const std::shared_ptr<ObjectPushCommand>& command,
                                                      const QString& anchor)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, changeLogName(anchor), QByteArray()); });
}

int CommonObexIrMCConnection::requestMainDataForPB(const std::shared_ptr<ObjectPushCommand>& command)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, QLatin1String(kPhonebookName), QByteArray()); });
}

int CommonObexIrMCConnection::requestNumberedObjectStoreForPB(const std::shared_ptr<ObjectPushCommand>& command,
                                                              const QString& luid)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, luidObjectName(luid), QByteArray()); });
}

int CommonObexIrMCConnection::requestIndexItemForPB(const std::shared_ptr<ObjectPushCommand>& command,
                                                    const QString& index)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, indexObjectName(index), QByteArray()); });
}

int CommonObexIrMCConnection::pushDataObjectForPB(const std::shared_ptr<ObjectPushCommand>& command,
                                                  const QString& objectName, bool askAppParams)
{
    if (const int busy = startCheck())
        return busy;
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return putObject(command, objectName, askAppParams); });
}

// --- folders and files ---

std::optional<QStringList> CommonObexIrMCConnection::pathSteps(const QString& path)
{
    // The leading null string is the step to the root. "a//b/" gives "", "a", "b", and "/" or an
    // empty path gives just "". A ".." inside a longer path makes the whole path invalid.
    QStringList steps{QString()};
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!commonObexIrMCNameIsSafe(part))
            return std::nullopt;
        steps.append(part);
    }
    return steps;
}

int CommonObexIrMCConnection::sendSetPathStep(const std::shared_ptr<ObjectPushCommand>& command)
{
    // The queue must not be empty here; both callers test it first.
    const QString step = _setPathSteps.takeFirst();
    QByteArray headers;
    addConnectionID(headers);
    // A named step goes out with flags 0x02, so a missing folder is not created. A ".." step has
    // 0x02 | 0x01 = 0x03 and no Name header.
    uint8_t flags = kSetPathDontCreate;
    if (step == QLatin1String(".."))
        flags |= kSetPathUp;
    else if (!obex::addNameHeader(headers, step))
        return kBadName;
    return _obexSession->OBEXSetPath(flags, 0, headers.constData(), int(headers.size()), eventHandler(),
                                     command->asVariant());
}

// Sends only the first step; the rest waits for OBEXSetPathHandler(). For the file "a/b.txt" the
// steps are "" and "a": the root step goes out now, "a" after the first good answer, and the
// request for "b.txt" after the second.
int CommonObexIrMCConnection::runWithSteps(const std::shared_ptr<ObjectPushCommand>& command, const QStringList& steps,
                                           std::function<int()> after)
{
    if (const int busy = startCheck())
        return busy;
    // The queue is filled only after startCheck() has passed, so a refused call leaves the steps
    // of a running request alone.
    _setPathSteps = steps;
    _afterSetPath = std::move(after);
    const int status = commonObexIrMCStart(*this, _currentCommand, command, [&] {
        // With no steps, as for a bare file name, the final request goes out at once. It is moved
        // out of _afterSetPath before it runs, so a later answer cannot run it again.
        if (_setPathSteps.isEmpty())
            return std::exchange(_afterSetPath, nullptr)();
        return sendSetPathStep(command);
    });
    if (status != 0) {
        _setPathSteps.clear();
        _afterSetPath = nullptr;
    }
    return status;
}

// Continues a chain of steps. The base handler is called only when the chain has failed, has lost
// its command or has nothing left to send; calling it between steps would hand it an answer that
// does not complete the operation.
void CommonObexIrMCConnection::OBEXSetPathHandler(const OBEXSessionEvent& event)
{
    const bool ok = event.response.serverResponseOpCode == obex::kResponseSuccess;
    // The local copy keeps the command alive while the next request is sent and for
    // removeCommand() below.
    const auto command = _currentCommand;
    if (!ok || !command) {
        _setPathSteps.clear();
        _afterSetPath = nullptr;
        ObexServiceConnection::OBEXSetPathHandler(event);
        return;
    }
    int status = 0;
    if (!_setPathSteps.isEmpty()) {
        status = sendSetPathStep(command);
    } else if (_afterSetPath) {
        status = std::exchange(_afterSetPath, nullptr)();
    } else {
        ObexServiceConnection::OBEXSetPathHandler(event);
        return;
    }
    // The caller of runWithSteps() already got 0 for the first step, so this failure can only be
    // reported by ending the command.
    if (status != 0) {
        _setPathSteps.clear();
        _afterSetPath = nullptr;
        removeCommand(command, status, true);
    }
}

int CommonObexIrMCConnection::setPath(const std::shared_ptr<ObjectPushCommand>& command, const QString& path)
{
    // Only a lone ".." moves up. "../x" goes to pathSteps() and is refused with kBadName.
    if (path == QLatin1String(".."))
        return runWithSteps(command, {QStringLiteral("..")}, nullptr);
    const auto steps = pathSteps(path);
    if (!steps)
        return kBadName;
    return runWithSteps(command, *steps, nullptr);
}

int CommonObexIrMCConnection::requestDirectoryListing(const std::shared_ptr<ObjectPushCommand>& command)
{
    if (const int busy = startCheck())
        return busy;
    // The null name asks for the folder last entered by setPath(); no step is sent here.
    return commonObexIrMCStart(*this, _currentCommand, command,
                               [&] { return getObject(command, QString(), QByteArray(kListingType)); });
}

namespace {
// The folder steps and the last component of a file path.
std::optional<std::pair<QStringList, QString>> commonObexIrMCSplitFile(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString& part : parts) {
        if (!commonObexIrMCNameIsSafe(part))
            return std::nullopt;
    }
    // A bare name is taken in the current folder; a path from the root.
    QStringList steps;
    if (path.contains(QLatin1Char('/')))
        steps.append(QString());
    // The name is taken off before the folders are copied. "/a/b.txt" gives steps "", "a" and name
    // "b.txt"; "b.txt" gives no steps; "/" alone was refused above as having no components.
    const QString name = parts.takeLast();
    steps.append(parts);
    return std::make_pair(steps, name);
}
} // namespace

int CommonObexIrMCConnection::requestDownloadFile(const std::shared_ptr<ObjectPushCommand>& command,
                                                  const QString& path)
{
    const auto split = commonObexIrMCSplitFile(path);
    if (!split)
        return kBadName;
    const QString name = split->second;
    // The lambda may run long after this call has returned, from the SetPath handler, so it owns
    // copies of the command and the name.
    return runWithSteps(command, split->first, [this, command, name] { return getObject(command, name, {}); });
}

int CommonObexIrMCConnection::pushFileData(const std::shared_ptr<ObjectPushCommand>& command, const QString& path)
{
    const auto split = commonObexIrMCSplitFile(path);
    if (!split)
        return kBadName;
    const QString name = split->second;
    // Whether there is data is decided when the target folder is reached, not when the request is
    // made.
    return runWithSteps(command, split->first, [this, command, name] {
        if (!command->dataToSend().isEmpty())
            return putObject(command, name, false);
        // An empty file goes with an empty End-of-Body: a Put without any
        // body would delete the phone's file.
        QByteArray headers;
        addConnectionID(headers);
        if (!obex::addNameHeader(headers, name))
            return kBadName;
        obex::addLengthHeader(headers, 0);
        obex::addBodyHeader(headers, QByteArray(), true);
        return _obexSession->OBEXPut(true, headers.constData(), int(headers.size()), nullptr, 0, eventHandler(),
                                     command->asVariant());
    });
}

int CommonObexIrMCConnection::deleteFile(const std::shared_ptr<ObjectPushCommand>& command, const QString& path)
{
    const auto split = commonObexIrMCSplitFile(path);
    if (!split)
        return kBadName;
    const QString name = split->second;
    return runWithSteps(command, split->first, [this, command, name] {
        // A delete never carries data, whatever the command holds.
        command->setDataToSend(QByteArray());
        return putObject(command, name, false);
    });
}
