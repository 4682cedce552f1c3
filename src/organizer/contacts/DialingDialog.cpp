/*
 * Follows one dial job at a time behind a window-modal sheet. doDialNumber fills in the labels,
 * opens the sheet if it is not open yet, posts the job and listens to its reports, which arrive in
 * feedBackNotify. m_dialAction is the job being followed: hangUp cancels it when set and ends the
 * sheet when null, so after a failed job the next press closes. m_sheetEnded holds the turn given
 * by the window's sheet queue and is handed back at the sheet's end or in the destructor.
 */
#include "organizer/contacts/DialingDialog.h"

#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/FeedBackOnGuiThread.h"
#include "jobs/JobNames.h"
#include "jobs/QVAction.h"
#include "organizer/contacts/ContactStore.h"
#include "organizer/contacts/ContactsKeys.h"
#include "phone/MFDevice.h"
#include "phonejobs/ActionDialNumber.h"
#include "platform/Localization.h"
#include "platform/gui/Animation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

DialingDialog::DialingDialog(QWidget* parent) : QDialog(parent), m_origin(parent)
{
    setObjectName(QStringLiteral("DialingDialog"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_dialingNumber = new QLabel(this);
    m_dialingNumber->setObjectName(QStringLiteral("dialingNumber"));
    m_dialingNumber->setTextFormat(Qt::PlainText);
    m_dialingNumber->setAlignment(Qt::AlignCenter);
    m_dialingNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_dialingNumber);
    m_dialingStatus = new QLabel(this);
    m_dialingStatus->setObjectName(QStringLiteral("dialingStatus"));
    m_dialingStatus->setTextFormat(Qt::PlainText);
    m_dialingStatus->setAlignment(Qt::AlignCenter);
    m_dialingStatus->setWordWrap(true);
    layout->addWidget(m_dialingStatus);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_hangUpButton = new QPushButton(platform::localizedString(contactskeys::kHangUpButton), this);
    m_hangUpButton->setObjectName(QStringLiteral("hangUpButton"));
    m_hangUpButton->setDefault(true);
    row->addWidget(m_hangUpButton);
    layout->addLayout(row);
    connect(m_hangUpButton, &QPushButton::clicked, this, [this] { hangUp(); });
}

DialingDialog::~DialingDialog()
{
    if (m_dialAction)
        m_dialAction->cancelAction();
    stopObserving();
    // Hands the window's sheet turn on if the dialog is destroyed while open; otherwise sheets
    // queued behind it could wait for ever.
    if (auto ended = std::exchange(m_sheetEnded, nullptr))
        ended();
}

void DialingDialog::setContactStore(const ContactStore* store)
{
    m_store = store;
}

QString DialingDialog::dialingNumberText() const
{
    return m_dialingNumber->text();
}

QString DialingDialog::dialingStatusText() const
{
    return m_dialingStatus->text();
}

bool DialingDialog::doDialNumber(DeviceWindowController* controller, const QString& number)
{
    if (number.isEmpty())
        return false;
    // A dial while another runs leaves that one to the job queue.
    stopObserving();
    // stopObserving reaches the job through m_dialAction, so the pointer is cleared only after it.
    m_dialAction.reset();
    m_number = number;
    m_mfController = controller;
    m_mfDevice = controller ? controller->getMFDevice() : nullptr;
    if (controller)
        controller->doCloseBusyOverlayImmediatly();

    const ContactNumberMatch match = m_store ? m_store->findBestPersonForNumber(number) : ContactNumberMatch{};
    // Both forms have three lines, so the label keeps its height: name, blank line and number in
    // angle brackets, or the number between two blank lines.
    if (match)
        m_dialingNumber->setText(QStringLiteral("%1\n\n<%2>").arg(match.person->displayName(), number));
    else
        m_dialingNumber->setText(QStringLiteral("\n%1\n").arg(number));
    m_dialingStatus->setText(platform::localizedString(contactskeys::kPreparing));

    // Dialling again from an open sheet changes its texts and its job but neither queues nor shows
    // it a second time.
    if (!m_open) {
        m_open = true;
        // The sheet opens over the window the user dialled from: the phone's
        // window takes it in turn with its other sheets; another window (the
        // main window's contacts) shows it over itself.
        QWidget* from = m_origin ? m_origin->window() : nullptr;
        if (controller && controller->window() && (!from || from == controller->window())) {
            setParent(controller->window(), Qt::Sheet);
            setWindowModality(Qt::WindowModal);
            // The window's other sheets may come first; a sheet that ended
            // (or went away) before its turn hands the turn on at once.
            QPointer<DialingDialog> self(this);
            controller->sheets().begin([self](SheetQueue::Ended ended) {
                if (!self || !self->m_open) {
                    ended();
                    return;
                }
                self->m_sheetEnded = std::move(ended);
                self->show();
            });
        } else {
            show();
        }
    }

    std::shared_ptr<QVAction> job = m_makeJob ? m_makeJob(number) : ActionDialNumber::allocActionDialNumber(number);
    bool accepted = false;
    if (job) {
        if (m_postJob)
            accepted = m_postJob(job);
        else if (m_mfDevice)
            accepted = m_mfDevice->addAction(job);
    }
    // A refused or missing job still makes the function return true: the sheet has been opened and
    // shows the error, and with no job to follow the button closes it.
    if (accepted) {
        m_dialAction = job;
        observeFeedBackOnGuiThread<DialingDialog>(job, this, &DialingDialog::feedBackNotify);
        if (controller)
            controller->addFeedBackToMaster(job);
    } else {
        platform::gui::beep();
        m_dialAction.reset();
        m_dialingStatus->setText(platform::localizedString(contactskeys::kDialError));
    }
    return true;
}

void DialingDialog::feedBackNotify(const platform::Notification& notification)
{
    // A report of a job this sheet no longer follows (queued before it let
    // go) changes nothing.
    const std::shared_ptr<QVAction> job = m_dialAction;
    if (!job || QVFeedBack::entryOf(notification) != job)
        return;
    if (!notification.userInfo.contains(jobnames::kFeedEndActionKey)) {
        m_dialingStatus->setText(job->displayString());
        return;
    }
    const int code = notification.userInfo.value(jobnames::kFeedEndActionKey).toInt();
    if (code == 0) {
        endSheet(1);
        return;
    }
    platform::gui::beep();
    m_dialingStatus->setText(job->feedBackErrorString());
    stopObserving();
    m_dialAction.reset();
}

void DialingDialog::hangUp()
{
    if (m_dialAction) {
        // The cancel may end the job at once and the sheet let go of it:
        // it lives until its cancel is over.
        const std::shared_ptr<QVAction> job = m_dialAction;
        job->cancelAction();
        m_dialingStatus->setText(platform::localizedString(contactskeys::kHangUp));
        // The sheet stays up here; the job's closing report decides in feedBackNotify whether it
        // ends or shows an error.
        return;
    }
    endSheet(1);
}

// QDialog's own reject is not called, so Escape during a call cancels the job and does not by
// itself close the sheet.
void DialingDialog::reject()
{
    // Escape and the window's close button mean hang up.
    hangUp();
}

void DialingDialog::endSheet(int returnCode)
{
    phoneDialingSheetDidEnd(returnCode);
}

void DialingDialog::phoneDialingSheetDidEnd(int returnCode)
{
    stopObserving();
    m_dialAction.reset();
    // m_open is cleared before the turn is handed on, so a queued show that comes later finds a
    // closed sheet. wasOpen keeps sheetEnded to one signal per opening, even if the end is reached
    // twice.
    const bool wasOpen = m_open;
    m_open = false;
    hide();
    // The exchange empties the member before the call, so a call that leads back here finds
    // nothing to hand on again.
    if (auto ended = std::exchange(m_sheetEnded, nullptr))
        ended();
    if (wasOpen)
        Q_EMIT sheetEnded(returnCode);
}

void DialingDialog::stopObserving()
{
    if (m_dialAction)
        m_dialAction->stopFeedBackNotification(this);
}
