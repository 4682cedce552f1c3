#pragma once

#include <QVariantMap>

#include <functional>

class DeviceWindowController;
class NewSMSNotify;
class QWidget;

// Who opens the compose window for the mailbox: a new message, a draft (or
// a forwarded message) with its record, a reply with its record. Each answers
// the opened window, or null when none opened (the mailbox then beeps). Left
// empty, nothing opens.
namespace smscompose {

struct Makers {
    std::function<QWidget*(DeviceWindowController* window, NewSMSNotify& notify)> newSMS;
    std::function<QWidget*(DeviceWindowController* window, const QVariantMap& draftData, NewSMSNotify& notify)> draft;
    std::function<QWidget*(DeviceWindowController* window, const QVariantMap& replyData, NewSMSNotify& notify)> reply;
};

Makers& makers();

} // namespace smscompose
