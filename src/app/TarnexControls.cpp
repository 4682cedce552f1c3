// The main window's wizard buttons, the scan progress bar and the status
// line.
#include "app/TarnexController.h"
#include "app/TarnexWizardSheet.h"

#include "app/TarnexActionView.h"
#include "app/TarnexControllerParts.h"
#include "app/TarnexKeys.h"
#include "app/TarnexRollOverButton.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <QProgressBar>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

using namespace tarnexkeys;
using tarnexparts::key;
using tarnexparts::setShown;

} // namespace

// While the wizard sheet shows, only its Next button changes; the main window's button keeps the
// state it had, and nothing here carries the sheet's state over to it later.
void TarnexController::enableChangeToNextPane(bool enable)
{
    if (isWizardSheetShowing()) {
        wizardSheet_->setNextEnabled(enable);
        return;
    }
    if (nextPaneButton_)
        nextPaneButton_->setEnabled(enable);
}

// The accessible name follows the visible title, so a screen reader reads the new text too.
void TarnexController::changeToNextPaneTitle(const QString& title)
{
    if (nextPaneButton_) {
        nextPaneButton_->setText(title);
        nextPaneButton_->setAccessibleName(title);
    }
}

void TarnexController::setPreviousButtonEnabled(bool enable)
{
    if (previousPaneButton_)
        previousPaneButton_->setEnabled(enable);
}

void TarnexController::changeToPreviousPaneTitle(const QString& title)
{
    if (previousPaneButton_) {
        previousPaneButton_->setText(title);
        previousPaneButton_->setAccessibleName(title);
    }
}

void TarnexController::hidePreviousNextButtons()
{
    setShown(nextPaneButton_, false);
    setShown(previousPaneButton_, false);
}

// Sets both buttons, so a false hides one that was showing; showPreviousButton leaves the Next
// button as it is.
void TarnexController::showNextButton(bool next, bool previous)
{
    setShown(nextPaneButton_, next);
    setShown(previousPaneButton_, previous);
}

void TarnexController::showPreviousButton()
{
    setShown(previousPaneButton_, true);
}

void TarnexController::setMissingPhoneButtonEnabled(bool enable)
{
    if (missingPhoneButton_)
        missingPhoneButton_->setEnabled(enable);
}

void TarnexController::missingPhoneButtonShowsAssistant()
{
    if (missingPhoneButton_)
        missingPhoneButton_->setImageNamed(key(kAddPhoneImage), key(kAddPhoneOverImage));
}

void TarnexController::setCanUseDevice(bool canUse)
{
    // The wizard sheet's Next button (the main window's while no sheet shows).
    enableChangeToNextPane(canUse);
}

void TarnexController::stopPhoneScanPressed()
{
    // The flag is set before the notification is posted, so code that reacts to the notification
    // already finds it true.
    stopPhoneScan_ = true;
    platform::NotificationCenter::defaultCenter().post(key(kStopScanning));
}

// Starts a measured bar when min is below max, otherwise a busy one without a value. A range of 10
// to 30 starts at 10 with the stop button shown; 0 to 0 gives a busy bar and hides the stop
// button.
void TarnexController::startProgress(double min, double max)
{
    if (!progressIndicator_)
        return;
    const bool determinate = min < max;
    // Steps of a thousandth of the range, as the bar counts in integers.
    progressMin_ = determinate ? min : 0;
    // The busy bar still gets a range of 0 to 1, so the later percent and step sums have a span to
    // work on.
    progressMax_ = determinate ? max : 1;
    progressValue_ = determinate ? min : 0.5;
    // A range of 0 to 0 is how Qt shows a busy bar. It must be set before showProgressValue, which
    // reads the maximum to tell the two kinds apart.
    progressIndicator_->setRange(0, determinate ? kProgressSteps : 0);
    showProgressValue();
    progressIndicator_->show();
    setShown(progressStopButton_, determinate);
}

// Turns progressValue_ into a share of the range and then into bar steps: 15 in a range of 10 to
// 30 is a quarter of kProgressSteps. Only the drawn share is clamped; progressValue_ itself may
// run past either end.
void TarnexController::showProgressValue()
{
    if (!progressIndicator_ || progressIndicator_->maximum() == 0)
        return;
    const double span = progressMax_ - progressMin_;
    const double share = span > 0 ? (progressValue_ - progressMin_) / span : 0;
    progressIndicator_->setValue(int(std::lround(std::clamp(share, 0.0, 1.0) * kProgressSteps)));
}

// Percent counts from progressMin_, not from zero: 25 in a range of 10 to 30 gives 15.
void TarnexController::setValuePercent(double percent)
{
    progressValue_ = progressMin_ + (progressMax_ - progressMin_) * percent / 100;
    showProgressValue();
}

// The step is in the units given to startProgress, not in percent.
void TarnexController::incrementProgressBy(double step)
{
    progressValue_ += step;
    showProgressValue();
}

void TarnexController::setProgressRowShown(bool shown)
{
    // A bar placed straight in the main window has that window as its parent, and hiding it would
    // hide everything, so that case is left out.
    if (QWidget* row = progressIndicator_ ? progressIndicator_->parentWidget() : nullptr; row && row != window_)
        row->setVisible(shown);
}

void TarnexController::stopProgress()
{
    setShown(progressIndicator_, false);
    setShown(progressStopButton_, false);
}

// Fills the bar first and hides it after kStopProgressDelay, so the finished state can be seen.
void TarnexController::stopProgressDelayed()
{
    progressValue_ = progressMax_;
    showProgressValue();
    // Paints at once instead of waiting for the event loop, which may be busy just then.
    if (progressIndicator_)
        progressIndicator_->repaint();
    platform::runloop::performAfterDelay(
        this, QStringLiteral("stopProgress"), kStopProgressDelay, [this] { stopProgress(); }, this);
}

void TarnexController::setMessageText(const QString& text)
{
    // The desktop folder questions read this flag to decide whether a message of being in sync
    // must be replaced, so an ordinary message has to clear it.
    inSyncShown_ = false;
    setShown(successImageView_, false);
    showMessage(text);
}

void TarnexController::setPhoneMessageText(const QString& text)
{
    phoneMessageText_ = text;
    setMessageText(text);
}

void TarnexController::setSuccessText(const QString& text)
{
    inSyncShown_ = true;
    setShown(successImageView_, true);
    showMessage(text);
}

void TarnexController::showMessage(const QString& text)
{
    if (!messageTextField_)
        return;
    messageTextField_->setText(text);
    placeMessage();
}

// Lays out the status area for either the message or the job list, then fits the window to it. It
// must run again whenever the text changes, as the height comes from the wrapped text.
void TarnexController::placeMessage()
{
    if (!messageTextField_)
        return;
    const bool shown = actionMasterPlaceHidden_;
    const int room = statusAreaRoom();
    // The line's frame: its scrolling frame, or the line itself.
    QWidget* box = messageScroll_ ? static_cast<QWidget*>(messageScroll_.data()) : messageTextField_.data();
    int height = kMessageHeight;
    int extra = 0;
    if (shown && !messageTextField_->text().isEmpty()) {
        // Its own font (the status line's size) before it is measured.
        messageTextField_->ensurePolished();
        int width = box->width();
        int needed = std::max(kMessageHeight, messageTextField_->heightForWidth(width));
        if (messageScroll_ && needed > kMessageHeight + room) {
            // More than the screen has room for: the line scrolls, beside
            // its scroll bar.
            width -= messageScroll_->verticalScrollBar()->sizeHint().width();
            // The narrower line may wrap into more rows, so its height is measured again.
            needed = std::max(kMessageHeight, messageTextField_->heightForWidth(width));
        }
        if (messageScroll_) {
            // The text gets its full height while the frame stops at the room there is. With a
            // line of 20, a room of 30 and a text of 80, the frame is 50 high and scrolls.
            messageTextField_->resize(width, needed);
            height = std::min(needed, kMessageHeight + room);
        } else {
            height = needed;
        }
        extra = height - kMessageHeight;
    } else if (!shown && statusArea_) {
        // The job list: its running job's row whole (its name, what it
        // does and its progress bar), as far as the screen has room.
        extra = std::min(room, actionPanelHeight(1) - statusArea_->pictureSize().height());
    }
    // Back to one line, so an earlier long text leaves nothing to scroll.
    if (messageScroll_ && (!shown || messageTextField_->text().isEmpty()))
        messageTextField_->resize(box->width(), kMessageHeight);
    // A line that gives way to the job list is moved to kHiddenY, not hidden.
    box->setGeometry(box->x(), shown ? kMessageShownY : kHiddenY, box->width(), height);
    // The window grows with the area: the panes keep their room.
    if (statusArea_) {
        statusArea_->setExtraHeight(extra);
        if (actionMasterPlace_)
            actionMasterPlace_->resize(actionMasterPlace_->width(), statusArea_->height());
    }
    fitMainWindowHeight();
    // Placed after the frame, whose position it reads, and centred on the first line's height even
    // when the message is taller.
    if (successImageView_)
        successImageView_->move(box->x() - successImageView_->width() - 4,
                                box->y() + (kMessageHeight - successImageView_->height()) / 2);
}
