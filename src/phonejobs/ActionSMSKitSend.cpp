/*
 * Sends a text through an SMS bridge and turns the bridge's reports into the job's progress and
 * end. startAction opens the service, makes the bridge with the job as its receiver and hands over
 * the stored text and recipients. From then on the bridge drives the job: a part report moves the
 * progress and may reveal a cancel, and the finish report enters the shared end sequence with the
 * bridge's code. Codes -1 to -5 get SMS texts of their own, other codes the base's.
 */
#include "phonejobs/ActionSMSKitSend.h"

#include "kitbridges/SMSAsyncSender.h"
#include "phone/MFDevice.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "platform/Localization.h"

ActionSMSKitSend::ActionSMSKitSend(std::shared_ptr<QVActionNotify> notify, QVariant userInfo, QString text,
                                   QVariantList recipients, bool specialChars, int partCount)
    : ActionSMSKitServices(QString::fromLatin1(MFDevice::kServiceSMSKitAsync), std::move(notify), std::move(userInfo))
    , _text(std::move(text))
    , _recipients(std::move(recipients))
    , _specialChars(specialChars)
    , _partCount(partCount)
{
    _headLine = platform::localizedString(kitjobnames::kOverLaySendSMS);
    _subLine = QStringLiteral(" ");
    _testCount = 0;
}

ActionSMSKitSend::~ActionSMSKitSend() = default;

std::shared_ptr<ActionSMSKitSend> ActionSMSKitSend::initAsyncSMSSend(std::shared_ptr<QVActionNotify> notify,
                                                                    QVariant userInfo, const QString& text,
                                                                    const QVariantList& recipients,
                                                                    bool specialChars, int partCount)
{
    return std::make_shared<ActionSMSKitSend>(std::move(notify), std::move(userInfo), text, recipients, specialChars,
                                              partCount);
}

std::shared_ptr<ActionSMSKitSend> ActionSMSKitSend::allocAsyncSMSSend(std::shared_ptr<QVActionNotify> notify,
                                                                     QVariant userInfo, const QString& text,
                                                                     const QVariantList& recipients,
                                                                     bool specialChars, int partCount)
{
    return initAsyncSMSSend(std::move(notify), std::move(userInfo), text, recipients, specialChars, partCount);
}

int ActionSMSKitSend::startAction()
{
    if (const int result = startKitJob(); result != 0)
        return result;
    auto bridge = SMSAsyncSender::smsSenderWithAdress(getActionDevice(), this, smsKitMaker());
    // No bridge ends the start with -1, the code generateErrorString shows as the general send
    // error.
    if (!bridge)
        return -1;
    // Stored before the send begins, so the job already holds the bridge when the first report
    // arrives.
    _smsBridge = bridge;
    return bridge->startSendTextMessage(_text, _recipients, _specialChars, _partCount);
}

void ActionSMSKitSend::smsMessagePartSent(SMSAsyncSender* bridge, float prozDone)
{
    auto keepAlive = selfAction();
    // The bridge reports a fraction and the job shows a percentage: 0.25 becomes 25.
    _prozDone = prozDone * 100.0f;
    // A refused progress step is how a cancel shows up here. Once the abort is scheduled, later
    // part reports still move the progress but neither stop the sender again nor schedule anew;
    // the job ends by the timer, or earlier if the finish report comes first.
    if (!processAction(_prozDone) && !kitAbortRequested()) {
        if (bridge)
            bridge->stopSending();
        scheduleKitAborted();
    }
}

void ActionSMSKitSend::smsSendTextMessageFinished(SMSAsyncSender*, int errorCode)
{
    endAction(errorCode);
}

QString ActionSMSKitSend::generateErrorString(int code) const
{
    const QString* key = nullptr;
    switch (code) {
    case -1: key = &kitjobnames::kSMSSendError; break;
    // The kit's link to the phone failed: the phone went away.
    case -2: key = &kitjobnames::kSMSLinkLost; break;
    case -3: key = &kitjobnames::kNoRecipients; break;
    case -4: key = &kitjobnames::kSendTimeOut; break;
    case -5: key = &kitjobnames::kEnterNumberTlt; break;
    default: return ActionSMSKitServices::generateErrorString(code);
    }
    return platform::localizedString(*key);
}

QString ActionSMSKitSend::lostPhoneErrorString() const
{
    return platform::localizedString(kitjobnames::kSMSLinkLost);
}
