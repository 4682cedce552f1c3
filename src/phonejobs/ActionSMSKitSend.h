/*
 * Declares the send job, which keeps its message from construction until startAction and then
 * serves as the receiver of the SMS bridge's reports. The start passes text, recipients and part
 * count on unchanged. Part reports and the finish report come back through the two overrides of
 * the receiver interface, and the finish leads into the end sequence of the base class.
 */
#pragma once

#include "kitbridges/SMSAsyncSenderMsg.h"
#include "phonejobs/ActionSMSKitServices.h"

#include <QVariantList>

// Sends one text to a list of numbers through the kit, reporting each part
// sent against the parts the caller counted.
class ActionSMSKitSend : public ActionSMSKitServices, public SMSAsyncSenderMsg {
public:
    ActionSMSKitSend(std::shared_ptr<QVActionNotify> notify, QVariant userInfo, QString text, QVariantList recipients,
                     bool specialChars, int partCount);
    ~ActionSMSKitSend() override;
    static std::shared_ptr<ActionSMSKitSend> initAsyncSMSSend(std::shared_ptr<QVActionNotify> notify,
                                                              QVariant userInfo, const QString& text,
                                                              const QVariantList& recipients, bool specialChars,
                                                              int partCount);
    static std::shared_ptr<ActionSMSKitSend> allocAsyncSMSSend(std::shared_ptr<QVActionNotify> notify,
                                                               QVariant userInfo, const QString& text,
                                                               const QVariantList& recipients, bool specialChars,
                                                               int partCount);
    static QString defaultDescription() { return ActionSMSKitServices::defaultDescription(kClassName); }
    QString className() const override { return kClassName; }
    // Every send is a message of its own: two sends never merge.
    bool isEqualToAction(const QVAction& other) const override { return this == &other; }

    int startAction() override;
    // The code becomes the job's end code, 0 for success; if a cancel was requested before, the
    // end sequence replaces it with the cancelled code.
    void smsSendTextMessageFinished(SMSAsyncSender* bridge, int errorCode) override;
    // Takes prozDone as a fraction of 1, so 0.5 stands for half of the send.
    void smsMessagePartSent(SMSAsyncSender* bridge, float prozDone) override;
    QString generateErrorString(int code) const override;
    QString lostPhoneErrorString() const override;

    const QString& text() const { return _text; }
    const QVariantList& recipients() const { return _recipients; }

private:
    static inline const QString kClassName = QStringLiteral("ActionSMSKitSend");
    QString _text;
    // The job's own copy, since the start may come long after the caller's list is gone.
    QVariantList _recipients;
    bool _specialChars = false;
    // Counted by the caller and not checked against _text here, so a caller that changes the text
    // has to count again.
    int _partCount = 0;
    int _testCount = 0;
};
