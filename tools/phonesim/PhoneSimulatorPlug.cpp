#include "PhoneSimulator.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace phonesim {

bool PhoneSimulator::setDeviceLink(const QString& path)
{
    removeDeviceLink();
    _deviceLink = path;
    return !isRunning() || _slavePath.isEmpty() || makeDeviceLink();
}

QString PhoneSimulator::devicePath() const
{
    return _deviceLink.isEmpty() ? _slavePath : _deviceLink;
}

bool PhoneSimulator::makeDeviceLink()
{
    if (_deviceLink.isEmpty() || _slavePath.isEmpty())
        return true;
    const QByteArray link = QFile::encodeName(_deviceLink);
    ::unlink(link.constData());
    if (::symlink(QFile::encodeName(_slavePath).constData(), link.constData()) == 0)
        return true;
    _error = QStringLiteral("cannot link %1 to %2: %3")
                 .arg(_deviceLink, _slavePath, QString::fromLocal8Bit(strerror(errno)));
    return false;
}

void PhoneSimulator::removeDeviceLink()
{
    if (!_deviceLink.isEmpty())
        ::unlink(QFile::encodeName(_deviceLink).constData());
}

void PhoneSimulator::unplug()
{
    awaitRequestedUnplug();
    unplugNow();
}

void PhoneSimulator::requestUnplug()
{
    std::lock_guard lock(_unplugMutex);
    if (_unplugRequested || _unplugged || _unplugger.joinable())
        return;
    _unplugRequested = true;
    // The serving thread sends nothing more: the answer it is making when a
    // store's hook asks is lost with the line.
    _stopping = true;
    _unplugger = std::thread([this] { unplugNow(); });
}

void PhoneSimulator::awaitRequestedUnplug()
{
    // Joined outside the lock: the serving thread may ask again meanwhile.
    std::thread unplugger;
    {
        std::lock_guard lock(_unplugMutex);
        unplugger = std::move(_unplugger);
    }
    if (unplugger.joinable())
        unplugger.join();
    std::lock_guard lock(_unplugMutex);
    if (!_unplugger.joinable())
        _unplugRequested = false;
}

void PhoneSimulator::unplugNow()
{
    if (_unplugged)
        return;
    _servedPty = _master >= 0;
    _servedSocket = _socketPath;
    // Closing the pty makes the host's reads end with a hang-up; a client's
    // socket and the listening ones close, and the device link goes.
    stopServing();
    _unplugged = true;
    std::lock_guard lock(_mutex);
    _pending.clear();
    _typedPdu.clear();
    _outbox.clear();
    _heldCommand.clear();
    _heldAnswers.clear();
    _session.sms.input = SmsState::Input::None;
    _lgPort.close();
    _obex.leaveObexMode();
}

bool PhoneSimulator::plugBack()
{
    awaitRequestedUnplug();
    if (!_unplugged)
        return true;
    bool served = true;
    if (_servedPty)
        served = start() && makeDeviceLink();
    else if (!_servedSocket.isEmpty())
        served = startListening(_servedSocket);
    // A phone on in-process socket pairs serves from the next connectSocketPair().
    if (!served) {
        stop();
        return false;
    }
    _unplugged = false;
    return true;
}

} // namespace phonesim
