// The phone window's controller: the close protocol (fade-out, the close-wait
// sheet while jobs are scheduled, the bounded safe close).
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/queue/ActionMasterHdlr.h"

#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DeviceWindowMakers.h"
#include "devicewindow/DorvantiWindow.h"

#include "jobs/QVActionMachine.h"
#include "phone/MFDevice.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace devicewindowkeys;

namespace {

// The close-wait sheet: Escape (a reject) cancels the close.
class CloseWaitSheet : public QDialog {
public:
    CloseWaitSheet(QWidget* parent, std::function<void()> onReject)
        : QDialog(parent, Qt::Sheet)
        , onReject_(std::move(onReject))
    {
    }
    // The base class's reject() is not called, so Escape alone leaves the dialog open. The
    // callback has to end it; closeCancel() does so with done(), which emits finished() with the
    // cancel code.
    void reject() override
    {
        if (onReject_)
            onReject_();
    }

private:
    std::function<void()> onReject_;
};

} // namespace

// Asks the window first by sending it a close event directly. Such an event starts out accepted,
// so the close goes on unless a handler ignores it. Once closing_ is set, further requests are
// dropped.
void DeviceWindowController::performClose()
{
    if (closing_ || !window_)
        return;
    QCloseEvent request;
    QCoreApplication::sendEvent(window_, &request);
    if (request.isAccepted())
        windowShouldClose();
}

// Begins the fade-out; a second call returns at closing_. The fade timer is shared with the
// fade-in, so its callback is swapped before the start. fadeOut() then runs on each tick and calls
// close() when the opacity reaches zero.
void DeviceWindowController::windowShouldClose()
{
    if (closing_)
        return;
    closing_ = true;
    busyTimer_.stop();
    addPhoneTimer_.stop();
    fadeTimer_.setCallback([this] { fadeOut(); });
    fadeTimer_.start(kFadeInterval, true);
}

void DeviceWindowController::close()
{
    addPhoneTimer_.stop();
    // Pending work is finished while mfDevice_ is still set. The summary is redrawn after it is
    // cleared, which empties the labels.
    finishPendingWork();
    mfDevice_ = nullptr;
    showSummary();
    if (window_)
        window_->hide();
    // The flag is cleared before the callback runs, so a close() reached from inside it does not
    // report the lost phone twice.
    if (reportLostOnClose_) {
        reportLostOnClose_ = false;
        if (const auto& lost = devicewindowmakers::makers().connectionLost)
            lost(lostPhoneName_);
    }
    Q_EMIT windowClosed();
}

bool DeviceWindowController::actionJobsScheduled() const
{
    // The queue's running rows, and jobs that were never handed to it.
    if (actionMasterHdlr_ && actionMasterHdlr_->actionJobsScheduled())
        return true;
    return mfDevice_ && mfDevice_->actionMachine() && mfDevice_->actionMachine()->actionCount() > 0;
}

bool DeviceWindowController::hasNotFinishedBackup() const
{
    // After a forced close was chosen the answer is false even while jobs run, so they no longer
    // count as a reason to wait.
    if (forceCloseWithoutWaitForBackup_ || !mfDevice_)
        return false;
    return actionJobsScheduled();
}

void DeviceWindowController::waitBGMachineFinished()
{
    // The sheet is built on the first wait and reused, with its buttons connected once. What
    // differs from showing to showing is connected in the block below.
    if (!closeDialog_) {
        closeDialog_ = new CloseWaitSheet(window_, [this] { closeCancel(); });
        closeDialog_->setObjectName(QStringLiteral("closeDialog"));
        closeDialog_->setWindowModality(Qt::WindowModal);
        closeDialog_->setAccessibleName(localized(kCloseNow));
        auto* layout = new QVBoxLayout(closeDialog_);
        auto* message = new QLabel(localized(kCloseWaitText), closeDialog_);
        message->setWordWrap(true);
        layout->addWidget(message);
        idleClose_ = new QProgressBar(closeDialog_);
        idleClose_->setObjectName(QStringLiteral("idleClose"));
        idleClose_->setAccessibleName(localized(kStopped));
        idleClose_->setTextVisible(false);
        layout->addWidget(idleClose_);
        auto* buttons = new QDialogButtonBox(closeDialog_);
        QPushButton* cancel = buttons->addButton(localized(kCancel), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("closeCancel"));
        QPushButton* now = buttons->addButton(localized(kCloseNow), QDialogButtonBox::AcceptRole);
        now->setObjectName(QStringLiteral("closeNow"));
        now->setDefault(true);
        layout->addWidget(buttons);
        // Return presses "Close Now", Escape "Cancel".
        connect(now, &QPushButton::clicked, this, [this] { closeNow(); });
        connect(cancel, &QPushButton::clicked, this, [this] { closeCancel(); });
    }
    // The sheet queue needs ended() called when this sheet is finished. Each showing gets its own
    // ended, hence the single-shot connection: a lasting one would call the old ones again on the
    // next showing.
    sheets_->begin([this](SheetQueue::Ended ended) {
        connect(
            closeDialog_, &QDialog::finished, this,
            [this, ended](int code) {
                if (idleClose_)
                    idleClose_->setRange(0, 1);
                qCInfo(lcDeviceWindow).noquote() << QStringLiteral("returnCode: %1").arg(code);
                ended();
            },
            Qt::SingleShotConnection);
        // A range of 0 to 0 makes the bar show movement without a value; the range 0 to 1 set when
        // the sheet ends stops it.
        idleClose_->setRange(0, 0);
        closeDialog_->open();
        closeWaitTimer_.start(kCloseWaitInterval, true);
    });
}

void DeviceWindowController::waitBGMachineFinishedTimer()
{
    // Runs on each tick of closeWaitTimer_. A sheet that is gone ends the polling; once no job is
    // left, the close goes on as if "Close Now" had been pressed.
    if (!closeDialog_ || !closeDialog_->isVisible()) {
        closeWaitTimer_.stop();
        return;
    }
    if (!actionJobsScheduled()) {
        closeWaitTimer_.stop();
        closeNow();
        return;
    }
    platform::runloop::runFor(kCloseWaitSlice);
}

void DeviceWindowController::closeNow()
{
    closeWaitTimer_.stop();
    forceCloseWithoutWaitForBackup_ = true;
    // done() emits finished(), which releases the sheet queue before doProceedSafeClose() starts
    // its busy session.
    if (closeDialog_ && closeDialog_->isVisible())
        closeDialog_->done(kCloseNowCode);
    doProceedSafeClose();
    host_->setForceQuitAndIgnore(this);
}

void DeviceWindowController::closeCancel()
{
    closeWaitTimer_.stop();
    // The host is told of the cancel whether or not the sheet is still visible; the window stays
    // open with its jobs running.
    host_->cancelClose(this);
    if (idleClose_)
        idleClose_->setRange(0, 1);
    if (closeDialog_ && closeDialog_->isVisible())
        closeDialog_->done(kCloseCancelCode);
}

void DeviceWindowController::closeWithoutWaiting()
{
    // Never shows the sheet: without jobs the fade-out is queued at once, otherwise the jobs are
    // cancelled first.
    forceCloseWithoutWaitForBackup_ = true;
    if (!actionJobsScheduled())
        platform::runloop::performOnMainThread([this] { windowShouldClose(); }, this);
    else
        doProceedSafeClose();
}

// Cancels the queue and the phone's jobs, then keeps events running until both are idle or the
// poll limit is reached. The fade-out is queued in either case, so a job that is slow to end
// cannot hold the window open for good.
void DeviceWindowController::doProceedSafeClose()
{
    BusyModalSession* session = startBusyModalSession(nullptr, 0);
    doProgressBusyMessage(localized(kStopped));
    if (actionMasterHdlr_)
        actionMasterHdlr_->cancelMaster();
    QVActionMachine* machine = mfDevice_ ? mfDevice_->actionMachine() : nullptr;
    if (machine)
        machine->cancelAllActionsForClose();
    int polls = 0;
    while (polls < kSafeCloseMaxPolls) {
        // Done once the machine is empty and the queue shows nothing running.
        if ((!machine || machine->actionCount() == 0)
            && !(actionMasterHdlr_ && actionMasterHdlr_->actionJobsScheduled()))
            break;
        if (polls >= kSafeCloseIdlePolls && !actionJobsScheduled())
            break;
        // Each round has to process events, through the session or, without one, through the run
        // loop, so that cancelled jobs can report their end.
        if (session)
            pollBusyModalSession(session);
        else
            platform::runloop::runFor(kCloseWaitSlice);
        doProgressBusyIncrement(1);
        ++polls;
    }
    lastSafeClosePolls_ = polls;
    if (session)
        endBusyModalSession(session);
    // The rows cancelled here (red or not) go with the window.
    if (actionMasterHdlr_)
        actionMasterHdlr_->clearMaster();
    overlay_->closeOverlayNow();
    // The device stays its document's: a job still ending keeps it alive
    // through its own reference, so closing here frees nothing under it.
    platform::runloop::performOnMainThread([this] { windowShouldClose(); }, this);
}
