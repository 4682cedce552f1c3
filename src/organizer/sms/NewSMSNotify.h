#pragma once

#include <QString>
#include <QVariantList>

// What the compose window hands back to the mailbox: a draft to keep and a
// sent message to keep as a local copy. Both answer false and keep nothing
// when the first recipient record has no number.
class NewSMSNotify {
public:
    virtual ~NewSMSNotify() = default;
    virtual bool doSaveAsDraft(const QString& draftName, const QVariantList& recivers, const QString& msg,
                               bool specialChars) = 0;
    virtual bool doSendSMS(const QVariantList& recivers, const QString& msg, bool specialChars) = 0;
    // A message went on its way to the phone (its job is queued), and its
    // job ended (sent or not): the mailbox shows what is on its way.
    virtual void smsSendStarted() {}
    virtual void smsSendEnded() {}
};
