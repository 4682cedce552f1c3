// The phone window's controller: warnings and questions, and the handlers of
// the notifications about SMS, sync results, the sync engine and a died
// session.
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/TeachInPrefsHandler.h"
#include "devicewindow/DeviceWindowCenters.h"

#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"

#include "device/MFDeviceInfo.h"
#include "phone/DeviceSyncEngineHandler.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/Values.h"
#include "platform/gui/Animation.h"
#include "platform/gui/PlainText.h"
#include "widgets/TarnexAlertSheet.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace devicewindowkeys;

namespace {

// Puts the count into the first form the text carries: "%d items" with 3 gives "3 items", and so
// does "%1 items". Every occurrence is replaced. A text with neither mark comes back unchanged, so
// a singular wording may leave the number out.
QString fillCount(QString format, qlonglong count)
{
    // The texts use "%d" (the string table's form) or "%1".
    const QString number = QString::number(count);
    if (format.contains(QLatin1String("%d")))
        return format.replace(QLatin1String("%d"), number);
    return format.replace(QLatin1String("%1"), number);
}

// A count's text in its singular or plural form.
QString countText(const char* key, qlonglong count)
{
    // The count is used twice: once to choose the wording, then to fill in the number.
    return fillCount(platform::localizedCountString(QLatin1String(key), count), count);
}

// Same scheme as fillCount, for names: "%@" is looked for first, and "%1" is filled only when "%@"
// is absent. An empty name leaves a gap in the text and is no error.
QString fillName(QString format, const QString& name)
{
    if (format.contains(QLatin1String("%@")))
        return format.replace(QLatin1String("%@"), name);
    return format.replace(QLatin1String("%1"), name);
}

// A count from untrusted user info: anything but a number counts 0.
qlonglong sheetsItemCount(const QVariantMap& userInfo, const char* key)
{
    const QVariant value = userInfo.value(QLatin1String(key));
    // The stored type decides, not whether the value could be converted: the string "5" gives 0,
    // and so does a missing key, whose variant is invalid. A negative number is raised to 0, so -3
    // never reaches the text, and a double loses its fraction, 2.9 becoming 2.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return std::max<qlonglong>(0, value.toLongLong());
    case QMetaType::Double:
        return std::max<qlonglong>(0, qlonglong(value.toDouble()));
    default:
        return 0;
    }
}

} // namespace

// Warnings.

void DeviceWindowController::beginInformationalSheet(const QString& title, const QString& text,
                                                     const QString& button, std::function<void(int)> didEnd)
{
    beginAlertSheet(title, text, button, QString(), std::move(didEnd));
    if (alertSheet_ && alertSheet_->isVisible())
        alertSheet_->setProperty("alertKind", QStringLiteral("informational"));
}

void DeviceWindowController::displayPairingStale(const QVariantMap& entry)
{
    announceMessage();
    // Only an entry without an address beeps; one that carries the address key is shown silently.
    if (!entry.contains(QLatin1String(kPairAddress)))
        platform::gui::beep();
    const QString name = entry.value(QLatin1String(kPairName)).toString();
    beginInformationalSheet(localized(kPairErrTitle), fillName(localized(kPairErrMsg), name), localized(kOK),
                            [this](int) {
                                // The wizard opens from a delayed call after the sheet has been
                                // answered, not inside the sheet's own end callback. A maker named
                                // openWizzard, when installed, replaces this class's method. The
                                // controller is passed as the call's context as well as its
                                // target.
                                platform::runloop::performAfterDelay(
                                    this, QStringLiteral("openWizzard"), kReopenWizardDelay,
                                    [this] {
                                        if (const auto& open = devicewindowmakers::makers().openWizzard)
                                            open(*this);
                                        else
                                            openWizzard();
                                    },
                                    this);
                            });
}

// Reached from syncTooManyItems after its delay. A missing or non-numeric count still shows the
// sheet, worded for 0 items.
void DeviceWindowController::displayTooManyItems(const QVariantMap& userInfo)
{
    platform::gui::beep();
    beginAlertSheet(localized(kUnfinishedSync),
                    countText(kMissingItemsText, sheetsItemCount(userInfo, kMissingItemsKey)), localized(kOK),
                    QString(), {});
}

void DeviceWindowController::displayFailedItems(const QVariantMap& userInfo)
{
    platform::gui::beep();
    beginAlertSheet(localized(kUnfinishedSync), countText(kFailedItemsText, sheetsItemCount(userInfo, kFailedItemsKey)),
                    localized(kOK), QString(), {});
}

// Keeps at most one question about held-back changes per window. phoneHeld_ exists from the first
// notice until the answer, and later notices only update its reason and digest, so the sheet and
// the answer follow the latest state.
void DeviceWindowController::massChangeHeldBack(const MFDevice* device, const QVariantMap& userInfo)
{
    // Notices about another window's phone are ignored; the pointer is only compared here, never
    // followed.
    if (!device || device != mfDevice_)
        return;
    const QString reason = userInfo.value(QLatin1String(DeviceSyncEngineHandler::kReasonKey)).toString();
    const QByteArray digest = userInfo.value(QLatin1String(DeviceSyncEngineHandler::kDigestKey)).toByteArray();
    // Reads the reason at the time of the call, so each redraw gets the current text. It
    // dereferences phoneHeld_, so it may be called only while that is set.
    const auto question = [this] { return localized(kMassChangeQuestion).arg(phoneHeld_->reason); };
    if (phoneHeld_) {
        // Its question is queued or shows: it names the part as it is now.
        phoneHeld_->reason = reason;
        phoneHeld_->digest = digest;
        // The sheet pointer is empty while the question still waits in the queue. The new reason
        // is then picked up by the last callback below, when the sheet is about to show.
        if (phoneHeld_->sheet)
            phoneHeld_->sheet->redraw(localized(kMassChangeApply), question());
        return;
    }
    platform::gui::beep();
    // Must be set before beginAlertSheet, because question() is evaluated for its arguments.
    phoneHeld_ = PhoneHeld{reason, digest, {}};
    // The other entities went through; the held part waits for the answer.
    // Keeping loses nothing on either side and is the default; Escape asks
    // again later; only the button itself makes the phone's deletions on the
    // computer.
    beginAlertSheet(
        localized(kUnfinishedSync), question(), localized(kMassChangeKeepThem), localized(kMassChangeApply),
        localized(kMassChangeNotNow),
        [this](int code) {
            // The digest is copied before the reset destroys it. The reset comes before the
            // handler is called, so a new notice arriving during that call starts a fresh question
            // instead of changing an answered one.
            const QByteArray shown = phoneHeld_ ? phoneHeld_->digest : QByteArray();
            phoneHeld_.reset();
            DeviceSyncEngineHandler* handler = mfDevice_ ? mfDevice_->syncEngineHandler() : nullptr;
            if (!handler)
                return;
            using Answer = DeviceSyncEngineHandler::HeldBackAnswer;
            // The default button gives Keep and the alternate one Apply; every other code, such as
            // that of the third button, gives Later. The digest goes along so that the answer is
            // tied to the part last described to the user.
            handler->answerHeldBackChanges(code == TarnexAlertSheet::kDefaultReturn     ? Answer::Keep
                                           : code == TarnexAlertSheet::kAlternateReturn ? Answer::Apply
                                                                                        : Answer::Later,
                                           shown);
        },
        [this, question](TarnexAlertSheet& sheet) {
            // Queued behind another sheet, the part may have changed before
            // this one shows.
            if (!phoneHeld_)
                return;
            // From here on a repeated notice can redraw the open sheet directly.
            phoneHeld_->sheet = &sheet;
            sheet.redraw(localized(kMassChangeApply), question());
        });
}

// Questions.

bool DeviceWindowController::ask(const char* textKey, const QString& text, const char* actionKey,
                                 const char* windowTitleKey, const QString& headline, bool destructive)
{
    (void)textKey;
    // One question at a time: exec() below runs an event loop, so a second call can arrive while
    // the first box is open. It is answered as No, as is a call without a window.
    if (!window_ || question_)
        return false;
    platform::gui::beep();
    // The window (and the box with it) can go while the box runs its own
    // event loop, when the session dies meanwhile: nothing is touched after.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, localized(windowTitleKey),
                                                headline.isEmpty() ? localized(kWarning) : headline,
                                                QMessageBox::NoButton, window_);
    // The clicked button is read after the box has closed, so closing must not delete it; it is
    // deleted by hand at the end.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setObjectName(QStringLiteral("question"));
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(text);
    platform::gui::showPlainText(box);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* yes = box->addButton(localized(actionKey), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(localized(kCancel), QMessageBox::RejectRole);
    // With destructive set, Return chooses Cancel; otherwise it chooses the action. Escape chooses
    // Cancel in both cases.
    box->setDefaultButton(destructive ? no : yes);
    box->setEscapeButton(no);
    QPointer<DeviceWindowController> self(this);
    // Set before exec() so that the check at the top sees the open question.
    question_ = box;
    box->exec();
    // Both guards are needed: the controller may be gone, or only the box. In either case the
    // answer is No, and no member is touched.
    if (!self || !box)
        return false;
    question_ = nullptr;
    const bool answeredYes = box->clickedButton() == yes;
    delete box;
    return answeredYes;
}

bool DeviceWindowController::askSendManyFiles(int count)
{
    return ask(kSendMsg, countText(kSendMsg, count), kSend, kSend);
}

// The headline depends on the number of names: one name is quoted, three give "Delete 3 items from
// the phone?", and none leaves it empty, so that ask() falls back to its general warning. The
// question is marked destructive, which makes Cancel the default.
bool DeviceWindowController::askDelete(const QStringList& names)
{
    const QString headline = names.size() == 1 ? tr("Delete \u201c%1\u201d from the phone?").arg(names.first())
        : names.isEmpty()                      ? QString()
                                               : tr("Delete %n items from the phone?", nullptr, int(names.size()));
    return ask(kDeleteWarning, localized(kDeleteWarning), kDelete, kDeletingFiles, headline, true);
}

bool DeviceWindowController::askOverwrite()
{
    return ask(kOverwriteMsg, localized(kOverwriteMsg), kOverwrite, kOverwrite);
}

// Notification handlers.

void DeviceWindowController::notifyDeviceDirtyChanged(MFDevice* device)
{
    if (!device || device != mfDevice_ || !window_)
        return;
    // Without an isArchiveDirty maker the window counts as unmodified.
    const auto& dirty = devicewindowmakers::makers().isArchiveDirty;
    window_->setWindowModified(dirty ? dirty(*device) : false);
}

void DeviceWindowController::syncEngineActive(const QVariantMap& userInfo)
{
    const QVariant active = userInfo.value(QLatin1String(kActiveKey));
    // A notice without the active key changes nothing, neither the indicator nor the background.
    if (!active.isValid() || !backgroundBusyIndicator_)
        return;
    const bool on = platform::values::toBool(active);
    backgroundBusyIndicator_->setVisible(on);
    if (auto* bar = qobject_cast<QProgressBar*>(backgroundBusyIndicator_.data()))
        bar->setRange(0, on ? 0 : 1); // a busy bar spins while its range is empty
    platform::runloop::performAfterDelay(
        this, QStringLiteral("doUpdateBackGround"), kUpdateBackgroundDelay, [this] { doUpdateBackGround(); }, this);
}

// Forces the current center to be laid out and painted again by flipping its hidden state and
// putting it back. A center that was hidden stays hidden.
void DeviceWindowController::doUpdateBackGround()
{
    QWidget* center = centers_ ? centers_->currentToolView() : nullptr;
    if (!center || !window_)
        return;
    // Hiding a widget takes the focus away from it or its children, so the focus is remembered and
    // given back at the end. The guarded pointer covers a widget deleted on the way.
    QPointer<QWidget> focus = window_->focusWidget();
    const bool hidden = center->isHidden();
    center->setHidden(!hidden);
    center->setHidden(hidden);
    window_->update();
    if (focus)
        focus->setFocus();
}

// Handles the first death notice for this window's phone; the flag makes repeated ones do nothing,
// so the error sheet is asked for once. The window closes only after that sheet ends, in
// didEndSessionDiedErrorSheet.
void DeviceWindowController::sessionDiedError(MFDevice* device)
{
    if (!device || device != mfDevice_ || sessionDidDied_)
        return;
    sessionDidDied_ = true;
    // The teach-in handler hears of the loss before the error sheet is requested.
    if (teachInPrefs_)
        teachInPrefs_->deviceWentAway();
    beginAlertSheet(localized(kErrorMsg), explanation(-21880), localized(kOK), QString(),
                    [this](int) { didEndSessionDiedErrorSheet(); });
    platform::gui::beep();
}

void DeviceWindowController::didEndSessionDiedErrorSheet()
{
    // The main window goes back to the phone list and says why; a second
    // later a new empty phone window comes, naming the lost phone too.
    lostPhoneName_ = mfDevice_ ? mfDevice_->getDeviceName() : QString();
    reportLostOnClose_ = true;
    // The delayed call must outlive this window, which closes below. It therefore runs in the
    // host's context and captures the host and a copy of the name, never this controller.
    DeviceWindowHost* host = host_;
    platform::runloop::performAfterDelay(host, QStringLiteral("newDocumentAfterLoss"), kNewDocumentAfterLossDelay,
                                         [host, name = lostPhoneName_] { host->newDocumentAfterLoss(name); });
    closeWithoutWaiting();
}

void DeviceWindowController::showLostPhone(const QString& phoneName)
{
    // Meant for a window without a phone; once one is connected, the lost one is no longer
    // mentioned.
    if (mfDevice_ || phoneName.isEmpty())
        return;
    // The name is stored before the history view is asked to show itself again.
    lostPhoneToTell_ = phoneName;
    if (centers_ && centers_->historyView())
        centers_->historyView()->showDevice();
}

// Opens the panel for a new SMS, provided the phone's own setting allows it, the notice holds a
// usable number and text, and a panel maker is installed. If one of these is missing, nothing is
// shown.
void DeviceWindowController::showSMSStatus(MFDevice* device, const QVariantMap& userInfo)
{
    if (!device || device != mfDevice_ || userInfo.isEmpty() || !device->devInfo())
        return;
    if (!platform::values::toBool(device->devInfo()->objectForKey(QLatin1String(kSMSShowInfoPanel))))
        return;
    const QVariant number = userInfo.value(QLatin1String(kSMSNumberKey));
    const QVariant text = userInfo.value(QLatin1String(kSMSTextKey));
    // Both values must really be strings. An empty number is refused, but an empty text is
    // accepted.
    if (number.typeId() != QMetaType::QString || text.typeId() != QMetaType::QString || number.toString().isEmpty())
        return;
    const devicewindowmakers::Makers& makers = devicewindowmakers::makers();
    if (!makers.openNewSMSPanel)
        return;
    std::optional<devicewindowmakers::Person> person;
    // The lookup is optional. Without a match, or when the person has no picture or no display
    // name, the application icon and the bare number stand in, each chosen separately.
    if (makers.findBestPersonForNumber)
        person = makers.findBestPersonForNumber(number.toString());
    QImage image = person ? person->image : QImage();
    if (image.isNull())
        image = QApplication::windowIcon().pixmap(64, 64).toImage();
    const QString label = person && !person->displayName.isEmpty() ? person->displayName : number.toString();
    QVariantMap info;
    info.insert(QLatin1String(kSMSImageKey), image);
    info.insert(QLatin1String(kSMSAddrLabelKey), label);
    info.insert(QLatin1String(kSMSMsgTextKey), text);
    info.insert(QLatin1String(kSMSMsgWindowKey), QVariant::fromValue(static_cast<QObject*>(window_.data())));
    // The whole original notice travels along beside the prepared values.
    info.insert(QLatin1String(kSMSMsgDragKey), userInfo);
    makers.openNewSMSPanel(info, *this);
}

void DeviceWindowController::showNewSMSFromStatus(const QVariant& message)
{
    if (!mfDevice_ || !window_)
        return;
    // The SMS view is recorded as the last organizer view before the switch to the organizer, and
    // the jump to the message comes after both.
    if (mfDevice_->devInfo())
        mfDevice_->devInfo()->setObject(QLatin1String(kSMSView), QLatin1String(kLastOrganizerView));
    if (centers_) {
        centers_->doSwitchToNamedCenter(DeviceToolbar::kOrganizer);
        if (const auto& jump = devicewindowmakers::makers().jumpToSMSEntry)
            jump(centers_->organizerView(), message);
    }
    // Clears just the minimized bit, so a maximized window comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Only schedules the sheet. The user info is captured by value because the caller's map may be
// gone when the delay ends.
void DeviceWindowController::syncTooManyItems(const QVariantMap& userInfo)
{
    platform::runloop::performAfterDelay(
        this, QStringLiteral("displayTooManyItems"), kSyncResultDelay,
        [this, userInfo] { displayTooManyItems(userInfo); }, this);
}

void DeviceWindowController::syncFailedItems(const QVariantMap& userInfo)
{
    platform::runloop::performAfterDelay(
        this, QStringLiteral("displayFailedItems"), kSyncResultDelay,
        [this, userInfo] { displayFailedItems(userInfo); }, this);
}
