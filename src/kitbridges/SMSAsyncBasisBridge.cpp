/*
 * Ties one kit to one bridge: a derived class's maker builds the bridge, then calls
 * initBasisWithAdress, and from there the kit reports to the bridge until the destructor releases
 * it.
 */
#include "kitbridges/SMSAsyncBasisBridge.h"

#include "kitbridges/KitBridgeDevice.h"
#include "kitbridges/KitBridgesLog.h"
#include "links/MFDeviceLinkOwner.h"
#include "platform/RunLoop.h"

SMSAsyncBasisBridge::~SMSAsyncBasisBridge()
{
    kitbridge::releaseKit(_smsKit);
}

void SMSAsyncBasisBridge::initBasisWithAdress(MFDeviceLinkOwner* device, const SmsKitMaker& makeKit)
{
    qCDebug(lcKitBridges).noquote() << "initBasisWithAddress:"
                                    << (device ? device->connType() : QStringLiteral("(null)"));
    _mfDevice = device;
    // Passes the bridge itself as callback target and calls the virtual className(), so it has to
    // run on a finished object and not in the base constructor.
    _smsKit = kitbridge::makeKitFor<SmsBridgeKit>(device, makeKit, this, className(), "initBasisWithAdress");
}

void SMSAsyncBasisBridge::fullStop()
{
    _isRunning = false;
    kitbridge::stopKit(_smsKit.get(), _mfDevice);
}

void SMSAsyncBasisBridge::freeCallbackObject()
{
    if (_smsKit)
        _smsKit->setCallback(nullptr);
}

void SMSAsyncBasisBridge::DOXLog(const QString& line)
{
    MMXTLog(line);
}

void SMSAsyncBasisBridge::logNoKit(const char* method) const
{
    MMConnLog(QStringLiteral("[%1 %2] no kit").arg(className(), QString::fromLatin1(method)));
}
