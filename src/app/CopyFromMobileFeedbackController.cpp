/*
 * Translates a phone job's feedback into the state of a progress bar and a text line, and its end
 * code into either the move to the next pane or a critical sheet. Feedback enters through
 * feedBackDictNotify, which passes running entries to progressInfo and end codes to progressReady.
 * A dying phone session comes in separately, through an observer set up in awakeFromNib, and leads
 * to the same sheet. Starting and stopping the job is left to the hooks startCopying and
 * stopCopying. Widgets are looked up when the view loads and may be absent, so each use checks for
 * null.
 */
#include "app/CopyFromMobileFeedbackController.h"

#include "app/AppController.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"
#include "widgets/TarnexAlertSheet.h"

#include "jobs/JobNames.h"
#include "jobs/QVFeedBack.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

#include "app/AppLog.h"

namespace {

constexpr const char* kPaneNib = "CopyFeedbackView";
constexpr const char* kPaneKey = "kCopyFromMobileFeedbackPaneName";
constexpr const char* kBackedUp = "Mobile device backuped";
constexpr const char* kRestartMobileExplanation = "kRestartMobileExplanation";
constexpr const char* kSongs = "kSongs";

QString key(const char* text)
{
    return QLatin1String(text);
}

}   // namespace

CopyFromMobileFeedbackController::CopyFromMobileFeedbackController() = default;

CopyFromMobileFeedbackController::~CopyFromMobileFeedbackController()
{
    // The delayed calls and the observer capture this, so both must be gone before the object is.
    platform::runloop::cancelPreviousPerformRequests(this);
    if (observing_)
        platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString CopyFromMobileFeedbackController::defaultNibName() const
{
    return key(kPaneNib);
}

QString CopyFromMobileFeedbackController::localizationKey() const
{
    return key(kPaneKey);
}

QString CopyFromMobileFeedbackController::localized(const QString& text) const
{
    return platform::localizedString(text);
}

void CopyFromMobileFeedbackController::awakeFromNib()
{
    progressBar_ = paneOutlet<QProgressBar>(QStringLiteral("progressBar"));
    // A pane that only scans (the connecting pane) has a status line of its
    // own instead of the copy's three text fields.
    if (!onlyScanNoCopy()) {
        feedbackTextField_ = paneOutlet<QLabel>(QStringLiteral("feedbackTextField"));
        percentDoneTextField_ = paneOutlet<QLabel>(QStringLiteral("percentDoneTextField"));
        whatsGoingOnTextField_ = paneOutlet<QLabel>(QStringLiteral("whatsGoingOnAndErrorReportingTextField"));
    }
    sessionDied_ = false;
    // The flag keeps a second call from registering the observer twice, while the outlets and
    // sessionDied_ are set anew each time.
    if (!observing_) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, jobnames::kNotifySessionDiedError, nullptr,
            [this](const platform::Notification& notification) { sessionDiedError(notification); });
        observing_ = true;
    }
}

// Qt shows a bar whose range is 0 to 0 as a busy indicator, so the range alone switches between
// the two modes.
void CopyFromMobileFeedbackController::setDeterminate(bool determinate)
{
    if (!progressBar_)
        return;
    if (determinate)
        progressBar_->setRange(0, kBarMaximum);
    else
        progressBar_->setRange(0, 0);
}

// The keys are tested in a fixed order: a start makes the bar busy, an end hands over its code,
// and only then does a running entry count as progress. Feedback that fits none of these turns the
// bar busy again.
void CopyFromMobileFeedbackController::feedBackDictNotify(const QVariantMap& userInfo)
{
    // Null when the user info carries no entry, which is why it is checked before its status is
    // read.
    const std::shared_ptr<QVFeedBack> entry =
        userInfo.value(jobnames::kFeedBackEntryKey).value<std::shared_ptr<QVFeedBack>>();
    if (userInfo.contains(jobnames::kFeedStartActionKey)) {
        setDeterminate(false);
        return;
    }
    if (userInfo.contains(jobnames::kFeedEndActionKey)) {
        // A busy bar stops by becoming a determinate one again.
        setDeterminate(true);
        progressReady(int32_t(userInfo.value(jobnames::kFeedEndActionKey).toLongLong()));
        return;
    }
    if (entry && entry->feedBackStatus() == kStatusRunning) {
        // The range has to be 0 to 100 before the value is set. The value is cut to a whole
        // number, so 42.7 shows as 42.
        setDeterminate(true);
        if (progressBar_)
            progressBar_->setValue(int(userInfo.value(jobnames::kFeedProcessActionKey).toFloat()));
        progressInfo(entry);
    } else {
        setDeterminate(false);
    }
}

// A pane that only scans never looks up the text field, so nothing is written there.
void CopyFromMobileFeedbackController::progressInfo(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry || !feedbackTextField_)
        return;
    // An entry may refer to another one; the texts of that one are shown, and the entry's own only
    // when there is none.
    std::shared_ptr<QVFeedBack> shown = entry->refContent();
    if (!shown)
        shown = entry;
    const QString sub = shown->displaySubString();
    feedbackTextField_->setText(sub.isEmpty() ? shown->displayString()
                                              : QStringLiteral("%1 %2").arg(shown->displayString(), sub));
}

void CopyFromMobileFeedbackController::sessionDiedError(const platform::Notification& notification)
{
    // Another phone's session is none of this pane's business.
    const std::shared_ptr<MFDevice> phone = getMFDevice();
    // The sender is matched by address alone, against the phone this pane has now; without a phone
    // the notification is dropped.
    if (!phone || notification.sender != static_cast<const void*>(phone.get()))
        return;
    // One sheet is enough for repeated notifications. The flag is cleared when the user chooses
    // Previous or the view is loaded again.
    if (sessionDied_)
        return;
    tellUserToRestartHisMobileAndQuitMirrovance();
    sessionDied_ = true;
}

// Having nothing to do counts as success. A suspended or cancelled job leaves the pane as it is,
// and any other code brings up the critical sheet.
void CopyFromMobileFeedbackController::progressReady(int32_t code)
{
    if (code == 0 || code == kNothingToDo) {
        endProgressAndGoToNextPane();
        return;
    }
    if (code == kSuspended || code == kCancelled)
        return;
    tellUserToRestartHisMobileAndQuitMirrovance();
}

void CopyFromMobileFeedbackController::stopProcessing()
{
    stopCopying();
}

// The base class does its part before the subclass's hook starts the job.
void CopyFromMobileFeedbackController::startProcessing()
{
    TarnexPaneController::startProcessing();
    startCopying();
}

void CopyFromMobileFeedbackController::prepareForDisplay()
{
    resetProgress();
}

void CopyFromMobileFeedbackController::endProgressAndGoToNextPane()
{
    endTheProgress();
    // The finished state stays visible for a second before the pane changes. The host is looked up
    // when the call fires, not now, since it may be gone by then.
    platform::runloop::performAfterDelay(this, QStringLiteral("goToNextPane"), kNextPaneDelay, [this] {
        if (TarnexController* host = tarnex())
            host->goToNextPane();
    });
}

void CopyFromMobileFeedbackController::endTheProgress()
{
    if (feedbackTextField_)
        feedbackTextField_->setText(localized(key(kBackedUp)));
    // Must come before maximum() is read: a busy bar has a maximum of 0 and would not show as
    // full.
    setDeterminate(true);
    if (progressBar_)
        progressBar_->setValue(progressBar_->maximum());
    // The bar is emptied after 0.5 seconds, ahead of the pane change that
    // endProgressAndGoToNextPane sets for 1.0 seconds.
    platform::runloop::performAfterDelay(this, QStringLiteral("emptyBar"), kEmptyBarDelay, [this] {
        if (progressBar_)
            progressBar_->setValue(0);
    });
    // This takes effect at once, so the next pane is open to the user before the delayed move.
    if (TarnexController* host = tarnex())
        host->enableChangeToNextPane(true);
}

// Leaves the bar busy, since no amount of progress is known until startProgress or the first
// running feedback sets a range.
void CopyFromMobileFeedbackController::resetProgress()
{
    setDeterminate(false);
    numberOfTasks_ = 0;
}

void CopyFromMobileFeedbackController::advanceProgressbar()
{
    // Stops at the maximum: 99 goes to 100, and 100 stays there.
    if (progressBar_)
        progressBar_->setValue(std::min(progressBar_->value() + 1, progressBar_->maximum()));
}

void CopyFromMobileFeedbackController::startProgress()
{
    setDeterminate(true);
    if (progressBar_)
        progressBar_->setValue(0);
}

void CopyFromMobileFeedbackController::tellUserToRestartHisMobileAndQuitMirrovance()
{
    TarnexController* host = tarnex();
    if (!host)
        return;
    // The button order matters to sheetDidEnd: Quit is the default button, Previous the alternate
    // one, and the empty text stands for no third button.
    host->beginAlertSheet(localized(key(tarnexkeys::kCriticalError)), localized(key(tarnexkeys::kQuit)),
                          localized(key(tarnexkeys::kPrevious)), QString(),
                          [this](int returnCode) { sheetDidEnd(returnCode); },
                          localized(key(kRestartMobileExplanation)));
}

void CopyFromMobileFeedbackController::sheetDidEnd(int returnCode)
{
    // Every return code other than the alternate one ends the program.
    if (returnCode == TarnexAlertSheet::kAlternateReturn) {
        // One phone's failure need not end the program: back to the phones,
        // where the next phone's session may die and tell so again.
        sessionDied_ = false;
        if (TarnexController* host = tarnex())
            host->switchToNamedPane(key(tarnexkeys::kSelectKnownDevice), -1);
        return;
    }
    if (AppController* app = AppController::sharedAppController())
        app->terminate();
}

bool CopyFromMobileFeedbackController::isExtension(const QString& extension, int type) const
{
    // Only the argument is lowered, so the match relies on the allowed extensions being in lower
    // case.
    return MirrovanceDevice::allowedFileExtensionsForType(type).contains(extension.toLower());
}

// The answer does not depend on the name: it is logged as a warning, and the localized text for
// songs is returned.
QString CopyFromMobileFeedbackController::typeOfFileFromFilename(const QString& fileName) const
{
    qCWarning(lcApp).noquote() << QStringLiteral("File: \"%1\" is not one of the allowed filetypes!").arg(fileName);
    return localized(key(kSongs));
}
