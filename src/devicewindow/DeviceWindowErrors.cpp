// The phone window's controller: sheets, error dialogs and the handlers of
// the notifications it observes.
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DeviceWindowCenters.h"

#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DorvantiWindow.h"

#include "foundation/NamedLog.h"
#include "phone/MFDevice.h"
#include "phonejobs/ActionBatteryCheck.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/gui/Animation.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace devicewindowkeys;

namespace {
// Passed to QDialog::done() when the panel ends; the finished handler in showErrorPanel ignores
// the code, so it selects nothing there.
constexpr int kPanelEndCode = 1;
}

QString DeviceWindowController::explanation(int number)
{
    // The decimal number itself is the lookup key, so -21880 looks up "-21880". Getting the key
    // back unchanged is taken to mean there is no entry, and the general text replaces it.
    const QString key = QString::number(number);
    const QString text = platform::localizedString(key);
    return text == key ? platform::localizedString(QLatin1String(kNoExplanation)) : text;
}

void DeviceWindowController::beginAlertSheet(const QString& title, const QString& message, const QString& defaultButton,
                                             const QString& alternateButton, std::function<void(int)> didEnd)
{
    beginAlertSheet(title, message, defaultButton, alternateButton, QString(), std::move(didEnd));
}

void DeviceWindowController::beginAlertSheet(const QString& title, const QString& message, const QString& defaultButton,
                                             const QString& alternateButton, const QString& otherButton,
                                             std::function<void(int)> didEnd, std::function<void(TarnexAlertSheet&)> shown)
{
    // Everything is captured by value because the sheet may have to wait its turn and open after
    // the caller has returned. The lambda is mutable since it moves didEnd out, so it serves for
    // one run only.
    sheets_->begin([this, title, message, defaultButton, alternateButton, otherButton, didEnd = std::move(didEnd),
                    shown = std::move(shown)](SheetQueue::Ended ended) mutable {
        // The window can be gone by the time the turn comes. ended() must still be called, or the
        // queue would go on waiting for a sheet that was never shown; didEnd is not called in this
        // case.
        if (!window_) {
            ended();
            return;
        }
        if (!alertSheet_)
            alertSheet_ = new TarnexAlertSheet(window_);
        // The caller's didEnd runs before ended(), so its handling of the button code is complete
        // before the queue hears that this sheet is over.
        alertSheet_->begin(title, defaultButton, alternateButton, otherButton, message, TarnexAlertSheet::kDefaultHeight,
                           [didEnd = std::move(didEnd), ended = std::move(ended)](int code) {
                               if (didEnd)
                                   didEnd(code);
                               ended();
                           });
        // The text can be selected and copied (an error number to a search).
        if (QLabel* text = alertSheet_->messageLabel())
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Called after begin() has filled the sheet, so the caller adjusts the finished sheet and
        // not one about to be overwritten.
        if (shown)
            shown(*alertSheet_);
    });
}

void DeviceWindowController::announceMessage()
{
    // The overlay goes when the error is reported, not when its sheet gets its turn.
    overlay_->doCloseBusyOverlayImmediatly();
    platform::gui::beep();
}

void DeviceWindowController::displayErrorText(int kind, const QString& titleKey, const QString& textKey)
{
    announceMessage();
    // Only a null key selects the application's name; a key that is empty but not null is still
    // looked up.
    const QString title = titleKey.isNull() ? QGuiApplication::applicationDisplayName() : platform::localizedString(titleKey);
    // No second button and an empty didEnd: the sheet only informs, and beginAlertSheet tests the
    // handler before calling it.
    beginAlertSheet(title, platform::localizedString(textKey), localized(kOK), QString(), {});
    if (alertSheet_ && alertSheet_->isVisible()) {
        // Kind 1 informational, 2 critical, other a plain alert.
        alertSheet_->setProperty("alertKind",
                                 kind == 1       ? QStringLiteral("informational")
                                     : kind == 2 ? QStringLiteral("critical")
                                                 : QStringLiteral("plain"));
    }
}

// Sends the two Bluetooth errors to their own wording and possible setup button; other numbers get
// the kLogError format and a panel without that button.
void DeviceWindowController::displayError(int number)
{
    // The number is stored when its panel shows (a panel may wait for
    // another sheet).
    if (number == kBluetoothError || number == kNoSerialError) {
        displayBTError(number);
        return;
    }
    QString why = explanation(number);
    // With number 12 and the explanation "Phone is busy." the dot is cut and the format adds its
    // own, so the message ends "12 = Phone is busy." and not with two dots.
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1); // the format ends the sentence
    // The explanation is filled in last, so a percent sign and digit inside it can't be taken for
    // a marker by a later arg().
    showErrorPanel(number, QString::fromLatin1(kLogError).arg(localized(kErrorMsg)).arg(number).arg(why), false);
}

void DeviceWindowController::displayBTError(int number)
{
    // Same source of text as displayError, but the number goes in brackets at the end: number 7
    // with "No link." ends as ": No link (7)." after the kErrorMsg text.
    QString why = explanation(number);
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    showErrorPanel(number,
                   QStringLiteral("%1%2 (%3).").arg(localized(kErrorMsg), QStringLiteral(": ") + why).arg(number),
                   host_->hasBluetoothSetup());
}

// Builds the panel on first use and keeps it for later errors. What differs between errors (text,
// number, setup button) is therefore set each time the panel's turn comes in the queue, never
// while building.
void DeviceWindowController::showErrorPanel(int number, const QString& message, bool bluetoothSetup)
{
    // There is always a dialog, and the message also goes to "XT".
    QVLOG(qvlog::kXT, message);
    if (!errorBTSheet_) {
        errorBTSheet_ = new QDialog(window_, Qt::Sheet);
        errorBTSheet_->setObjectName(QStringLiteral("errorBTSheet"));
        errorBTSheet_->setWindowModality(Qt::WindowModal);
        errorBTSheet_->setAccessibleName(localized(kErrorMsg));
        auto* layout = new QVBoxLayout(errorBTSheet_);
        errorBTText_ = new QLabel(errorBTSheet_);
        errorBTText_->setObjectName(QStringLiteral("errorBTText"));
        // Plain text keeps angle brackets in an explanation visible instead of letting QLabel read
        // them as markup.
        errorBTText_->setTextFormat(Qt::PlainText);
        errorBTText_->setWordWrap(true);
        errorBTText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(errorBTText_);
        auto* row = new QHBoxLayout;
        errorBTDoThatNow_ = new QPushButton(localized(kBluetoothSetup), errorBTSheet_);
        errorBTDoThatNow_->setObjectName(QStringLiteral("errorBTDoThatNow"));
        // With autoDefault on, this button would become the default when focused, and Return would
        // start the Bluetooth setup instead of pressing OK.
        errorBTDoThatNow_->setAutoDefault(false);
        auto* ok = new QPushButton(localized(kOK), errorBTSheet_);
        ok->setObjectName(QStringLiteral("errorBTOK"));
        ok->setDefault(true);
        row->addWidget(errorBTDoThatNow_);
        row->addStretch(1);
        row->addWidget(ok);
        layout->addLayout(row);
        connect(ok, &QPushButton::clicked, this, [this] { errorBT_OK(); });
        connect(errorBTDoThatNow_, &QPushButton::clicked, this, [this] { errorDoThatBT_Now(); });
        errorBTSheet_->resize(420, 150);
    }
    overlay_->doCloseBusyOverlayImmediatly();
    // Text, button and lastError_ are set only in here: setting them outside would change a panel
    // that is still open for an earlier error.
    sheets_->begin([this, number, message, bluetoothSetup](SheetQueue::Ended ended) {
        // The panel's second button goes by the error it shows.
        lastError_ = number;
        errorBTText_->setText(message);
        // The second button starts the desktop's Bluetooth setup.
        errorBTDoThatNow_->setVisible(bluetoothSetup);
        platform::gui::beep();
        // The dialog is reused, so the connection must be single shot; otherwise the second
        // closing would also call the ended() of the first showing. finished covers OK as well as
        // Escape, so either way the queue moves on.
        connect(
            errorBTSheet_, &QDialog::finished, this, [ended](int) { ended(); }, Qt::SingleShotConnection);
        errorBTSheet_->open();
    });
}

void DeviceWindowController::errorBT_OK()
{
    // done() emits finished, so it is called only for a panel that is really open.
    if (errorBTSheet_ && errorBTSheet_->isVisible())
        errorBTSheet_->done(kPanelEndCode);
}

void DeviceWindowController::errorDoThatBT_Now()
{
    // The error shown decides, before ending the panel lets the next one in.
    const int shown = lastError_;
    errorBT_OK();
    if (shown == kBluetoothError || shown == kNoSerialError)
        host_->launchBluetoothSetup();
}

// Notification handlers.

void DeviceWindowController::batteryStateLevel(MFDevice* device)
{
    // Reports about other phones are ignored, compared by object and not by serial number.
    if (!device || device != mfDevice_ || !window_)
        return;
    if (centers_ && centers_->historyView())
        centers_->historyView()->showDevice();
    // A lost phone's last level is no longer its level.
    if (device->isHistory() || device->isPhoneLost()) {
        // Returning here keeps the last stored reading from being shown for an archive or a lost
        // phone; -1 is passed as the level and power as unplugged.
        window_->setBatteryLevel(-1, false);
        return;
    }
    window_->setBatteryLevel(device->lastBatteryValue(), device->batteryIsPowerPluged());
}

void DeviceWindowController::phoneReachabilityChanged(MFDevice* device)
{
    if (!device || device != mfDevice_)
        return;
    showSummary();
    // The battery display depends on isPhoneLost(), so it has to be set again when reachability
    // changes, even if no new level arrived.
    batteryStateLevel(device);
    validateMenus();
}

bool DeviceWindowController::canConnectAgain() const
{
    return mfDevice_ && !mfDevice_->isHistory() && mfDevice_->isPhoneLost();
}

// Reaches for the phone by giving it a battery check to perform. True means the action was
// accepted, not that the phone answered.
bool DeviceWindowController::connectAgain()
{
    if (!canConnectAgain())
        return false;
    const auto check = ActionDUNServices::allocActionDUNServices<ActionBatteryCheck>(nullptr, QVariant());
    if (!check || !mfDevice_->addAction(check))
        return false;
    // Feedback is attached only after addAction() took the check, so a refused action leaves none
    // behind.
    addFeedBackToMaster(check);
    return true;
}
