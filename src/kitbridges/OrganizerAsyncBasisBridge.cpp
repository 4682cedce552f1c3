/*
 * Keeps one job's organizer kit from set-up to release and sorts the data it reads. A subclass
 * calls initBasisWithAddress() first; if no kit results, _smsKit stays null and the stop and
 * release calls do nothing to it.
 */
#include "kitbridges/OrganizerAsyncBasisBridge.h"

#include "kitbridges/KitBridgeDevice.h"
#include "kitbridges/KitBridgesLog.h"
#include "links/MFDeviceLinkOwner.h"
#include "platform/RunLoop.h"

OrganizerAsyncBasisBridge::~OrganizerAsyncBasisBridge()
{
    // Delayed calls are registered under this pointer and must not outlive the object.
    platform::runloop::cancelPreviousPerformRequests(this);
    kitbridge::releaseKit(_smsKit);
}

void OrganizerAsyncBasisBridge::initBasisWithAddress(MFDeviceLinkOwner* device, const OrganizerKitMaker& makeKit)
{
    qCDebug(lcKitBridges).noquote() << "initBasisWithAddress:"
                                    << (device ? device->connType() : QStringLiteral("(null)"));
    _mfDevice = device;
    _smsKit = kitbridge::makeKitFor<OrganizerBridgeKit>(device, makeKit, this, className(), "initBasisWithAddress");
}

void OrganizerAsyncBasisBridge::fullStop()
{
    _isRunning = false;
    kitbridge::stopKit(_smsKit.get(), _mfDevice);
}

void OrganizerAsyncBasisBridge::abortAction()
{
    if (_isRunning)
        fullStop();
}

void OrganizerAsyncBasisBridge::freeCallbackObject()
{
    if (_smsKit)
        _smsKit->setCallback(nullptr);
}

void OrganizerAsyncBasisBridge::DOXLog(const QString& line)
{
    MMXTLog(line);
}

void OrganizerAsyncBasisBridge::takeReadData(const std::optional<QVariantMap>& data)
{
    _msgDict = data;
    // Emptied before the null check, so a read without data leaves no entries of an earlier one.
    _unreadable.clear();
    if (!_msgDict)
        return;
    const QString unreadable = QLatin1String(kestrova::kit::kUnreadableEntryKey);
    for (auto it = _msgDict->begin(); it != _msgDict->end();) {
        // Only an entry whose sole field is the marker key is moved; one with further fields stays
        // in _msgDict.
        const QVariantMap entry = it.value().toMap();
        if (entry.size() == 1 && entry.contains(unreadable)) {
            _unreadable.insert(it.key(), entry.value(unreadable).toString());
            it = _msgDict->erase(it);
        } else {
            ++it;
        }
    }
}
