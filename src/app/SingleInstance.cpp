#include "app/SingleInstance.h"

#include "platform/Paths.h"
#include "platform/PrivateFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kLockName = "marvesto-lg.lock";
constexpr const char* kActivate = "activate\n";
constexpr int kAnswerMs = 3000;

// True when the process at the other end of a connected local socket runs as
// this user.
bool peerIsThisUser(const QLocalSocket& socket)
{
    struct ucred peer { };
    socklen_t size = sizeof peer;
    const auto fd = int(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? platform::paths::applicationSupportDirectory() : std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::serverName(const QString& folder)
{
    // In the user's own runtime folder, where no one else can put a socket
    // of theirs first; a short name (the socket path has a small limit) that
    // differs per home.
    const QString runtime = platform::runtimeDirectory();
    if (runtime.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("%1/marvesto-lg-%2").arg(runtime, QString::fromLatin1(hash.toHex().left(16)));
}

bool SingleInstance::claim()
{
    if (m_lockFd >= 0)
        return true;
    platform::makeFolder(m_folder);
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QLatin1String(kLockName)));
    const int fd = platform::openPrivately(path, O_RDWR);
    if (fd < 0)
        return true; // no lock to be had: run as before rather than refuse
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // The lock is ours, so a socket left by a killed run is stale.
    const QString name = serverName(m_folder);
    if (name.isEmpty())
        return true; // no private place for the socket: later starts get no answer
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        return true;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Only a start of this user's is answered.
            if (!peerIsThisUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The one line a second start sends: anything longer is no request.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() >= qint64(qstrlen(kActivate)))
                        socket->disconnectFromServer();
                    return;
                }
                const QByteArray line = socket->readLine(qstrlen(kActivate) + 1);
                if (line == kActivate) {
                    socket->write("ok\n");
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::activateRunning() const
{
    const QString name = serverName(m_folder);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    // The answer counts only from a program of this user's.
    if (!socket.waitForConnected(kAnswerMs) || !peerIsThisUser(socket))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() >= 3 || !socket.waitForReadyRead(kAnswerMs))
            return false;
    }
    return socket.readLine(4) == "ok\n";
}
