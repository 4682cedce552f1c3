/*
 * Creates the SyncML sessions for phones that open the OBEX session themselves, and takes in the
 * messages such a phone has PUT. An adapter joins the OBEX connection and its phone into the
 * interfaces a session works with, and the session is built on that adapter. Both live in one
 * holder, and callers get a shared pointer that keeps the holder alive. A maker function
 * registered with MFDevice lets the device obtain these sessions. A completed PUT either goes to
 * the WBXML reader or ends the session with an error code.
 */
#include "sync/QVServerSyncSession.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "links/ObexSyncMLConnection.h"
#include "links/ObjectPushCommand.h"
#include "phone/MFDevice.h"
#include "sync/MFDeviceSessionSettings.h"
#include "sync/SyncMLConnection.h"

std::unique_ptr<QVServerSyncSession> QVServerSyncSession::serverSyncSessionWithConnection(SyncMLConnection& connection,
                                                                                          QVSessionUser* notifier)
{
    std::shared_ptr<QVSyncDeviceDescription> description = findDescription(connection);
    if (!description) {
        QVLOG(qvlog::kXT,
              QStringLiteral("QVServerSyncSession: no sync description for %1").arg(connection.deviceIdentifier()));
        return nullptr;
    }
    std::unique_ptr<QVServerSyncSession> session(new QVServerSyncSession(connection, notifier, std::move(description)));
    // Set here, before the caller gets the session, because the class only inherits its
    // constructors and has none of its own to set the role.
    session->_isServer = true;
    return session;
}

void QVServerSyncSession::receivedCommandFromClientFinished(ObjectPushCommand& command)
{
    // Once the session has ended, a late PUT must neither finish it again nor be read as a
    // message.
    if (isFinished() || isStopped())
        return;
    const int status = command.status();
    const QByteArray data = command.dataReceived();
    if (status != 0) {
        // A refused or broken PUT: what part of it came is no message.
        logString(QStringLiteral("\nThe phone's message failed with error:%1\n").arg(status));
        finishSession(status);
        return;
    }
    if (data.isEmpty()) {
        logString(QStringLiteral("\nReturn data = nil\n"));
        // A PUT that brought nothing is a failure even when its status is 0.
        finishSession(kNoAnswerData);
        return;
    }
    readReceivedWBXML(data);
}

namespace {

// The device's OBEX SyncML connection and the phone behind it, as a SyncML
// session uses them.
class QVServerSyncSessionLink : public SyncMLConnection, public MFDeviceSessionSettings, public QVSyncSessionDevice {
public:
    explicit QVServerSyncSessionLink(ObexSyncMLConnection& connection)
        : MFDeviceSessionSettings(connection.mfDevice())
        , _connection(connection)
    {
    }

    // SyncMLConnection
    QString deviceIdentifier() const override { return _connection.deviceIdentifier(); }
    SyncMLConnectionDevice* mfDevice() const override
    {
        // The link itself plays the phone, hence the const_cast in a const getter. Methods such as
        // pauseAfterAnyAction() and resetSyncMLSource() dereference device() untested, so callers
        // must check this pointer for null first.
        return device() ? const_cast<QVServerSyncSessionLink*>(this) : nullptr;
    }
    void setDelegate(ObexSyncMLDelegate* delegate) override { _connection.setSyncDelegate(delegate); }
    int closeConnection(const std::shared_ptr<QVDeviceCallback>& callback) override
    {
        return _connection.closeConnection(callback);
    }
    int executeCommandSync(const std::shared_ptr<ObjectPushCommand>& command) override
    {
        return _connection.executeCommandSync(command);
    }
    QString newSessionID() override { return _connection.newSessionID(); }
    int sendSwitchCommandForProperty(int property, bool forceSlow) override
    {
        return _connection.sendSwitchCommandForProperty(property, forceSlow);
    }

    // QVSyncSessionDevice
    double pauseAfterAnyAction() const override { return device()->pauseAfterAnyAction(); }
    long curSyncMLSourceIndex() const override
    {
        return device()->devInfo() ? device()->devInfo()->curSyncMLSourceIndex() : 0;
    }
    void resetSyncMLSource() override { device()->resetSyncMLSource(); }
    QString storedDeviceURI() const override
    {
        // Missing device info and an unset URI both give a null string, so a caller cannot tell
        // them apart.
        const QVariant uri = device()->devInfo() ? device()->devInfo()->deviceURI() : QVariant();
        return uri.isValid() ? uri.toString() : QString();
    }
    void setStoredDeviceURI(const QString& uri) override
    {
        if (device()->devInfo())
            device()->devInfo()->setDeviceURI(uri);
    }
    void setLastSyncTimeDevice(const QString& time, int property) override
    {
        device()->setLastSyncTimeDevice(time, property);
    }
    void setLastSyncTimeDZ(const QString& time, int property) override { device()->setLastSyncTimeDZ(time, property); }

private:
    // Not owned: the connection must outlive this link, and so every session pointer from
    // sessionForDeviceConnection().
    ObexSyncMLConnection& _connection;
};

// The session and the link it talks through; the session goes first.
struct QVServerSyncSessionHolder {
    std::unique_ptr<QVServerSyncSessionLink> link;
    std::unique_ptr<QVServerSyncSession> session;
    // Reverse member order already destroys the session before the link; the explicit reset keeps
    // it so even if the fields are reordered.
    ~QVServerSyncSessionHolder() { session.reset(); }
};

} // namespace

std::shared_ptr<QVServerSyncSession> QVServerSyncSession::sessionForDeviceConnection(DZDeviceConnection& connection,
                                                                                     QVSessionUser* notifier)
{
    auto* obex = dynamic_cast<ObexSyncMLConnection*>(&connection);
    if (!obex)
        return nullptr;
    auto holder = std::make_shared<QVServerSyncSessionHolder>();
    holder->link = std::make_unique<QVServerSyncSessionLink>(*obex);
    // The session is built on a reference to the link, so the link must exist first and keep its
    // address.
    holder->session = serverSyncSessionWithConnection(*holder->link, notifier);
    if (!holder->session)
        return nullptr;
    QVServerSyncSession* session = holder->session.get();
    // Aliasing pointer: it points to the session but counts references on the holder, so the last
    // copy to go destroys session and link together.
    return std::shared_ptr<QVServerSyncSession>(std::move(holder), session);
}

void QVServerSyncSession::installAsDeviceSessionMaker()
{
    // The void pointer carries no type, so the receiver must cast it back to exactly
    // QVBaseSession. A null session stays null through both casts.
    MFDevice::setServerSyncSessionMaker([](DZDeviceConnection& connection, QVSessionUser* notifier) {
        // The device hands the session to its job as a QVBaseSession.
        return std::static_pointer_cast<void>(
            std::static_pointer_cast<QVBaseSession>(sessionForDeviceConnection(connection, notifier)));
    });
}
