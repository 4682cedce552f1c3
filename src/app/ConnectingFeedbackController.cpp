#include "app/ConnectingFeedbackController.h"

#include "app/AppLog.h"
#include "app/GuiGapWatch.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"

#include "foundation/NamedLog.h"
#include "jobs/QVFeedBack.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/Exception.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

namespace {

QString keyOf(const char* text)
{
    return QLatin1String(text);
}

// While the phone's stored lists are still read ahead, the pane looks again
// this often, for three seconds at most.
constexpr double kStoredListsLook = 0.02;
constexpr int kStoredListsLooks = 150;

bool storedListsBeingRead(const std::shared_ptr<MFDevice>& phone)
{
    const OrganizerArchive* archive = phone ? phone->archive() : nullptr;
    if (!archive)
        return false;
    for (int type = 0; type < OrganizerArchive::kTypes; ++type)
        if (archive->isSyncStateBeingRead(type))
            return true;
    return false;
}

} // namespace

ConnectingFeedbackController::ConnectingFeedbackController() = default;

ConnectingFeedbackController::~ConnectingFeedbackController()
{
    platform::runloop::cancelPreviousPerformRequests(this);
}

QString ConnectingFeedbackController::defaultNibName() const
{
    return keyOf(tarnexkeys::kConnectingNib);
}

QString ConnectingFeedbackController::localizationKey() const
{
    return keyOf(tarnexkeys::kConnectingPane);
}

void ConnectingFeedbackController::findOutlets()
{
    if (statusTextfField_)
        return;
    awakeFromNib();
    statusTextfField_ = paneOutlet<QLabel>(QStringLiteral("statusTextfField"));
}

void ConnectingFeedbackController::prepareForDisplay()
{
    findOutlets();
    const QString text = platform::localizedString(keyOf(kConnectingPhone));
    if (statusTextfField_)
        statusTextfField_->setText(text);
    if (TarnexController* host = tarnex())
        host->setMessageText(text);
}

void ConnectingFeedbackController::startProcessing()
{
    findOutlets();
    TarnexController* host = tarnex();
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    if (!host || !phone)
        return;
    if (progressBar())
        progressBar()->setRange(0, 0);
    host->startProgress(0, 0);
    if (host->deviceNeedsToBeStoredInDeviceList())
        host->updateDeviceList();
    connecting_ = true;
    try {
        if (host->syncDirectionChanged())
            phone->createDorvantiStuff();
        else
            phone->createDorvantiStuffIfNeccessary();
    } catch (const platform::Exception& exception) {
        connecting_ = false;
        qCInfo(lcApp).noquote() << exception.name() << exception.reason();
        QVLOG(qvlog::kXT, QLatin1String(kLogReturning));
        stopProcessing();
        GuiGapWatch::end(QStringLiteral("the connect"));
        // Not from inside the pane's own start.
        platform::runloop::performAfterDelay(this, QStringLiteral("returnToPhones"), 0, [this] {
            if (TarnexController* main = tarnex())
                main->switchToNamedPane(keyOf(tarnexkeys::kSelectKnownDevice), -1);
        });
        return;
    }
    connecting_ = false;
    storedListsLooksLeft_ = kStoredListsLooks;
    platform::runloop::performAfterDelay(this, QStringLiteral("goToNextPaneNow"), 0, [this] { goToNextPaneNow(); });
}

void ConnectingFeedbackController::stopProcessing()
{
    // Left meanwhile (a quit): it does not go on to the contacts.
    platform::runloop::cancelPreviousPerformRequests(this, QStringLiteral("goToNextPaneNow"));
    // The status line said "connecting"; it must not outlive the connect.
    if (TarnexController* host = tarnex()) {
        host->stopProgress();
        host->setMessageText(QString());
    }
    if (progressBar())
        progressBar()->setRange(0, kBarMaximum);
    CopyFromMobileFeedbackController::stopProcessing();
}

void ConnectingFeedbackController::goToNextPaneNow()
{
    // The contacts pane shows the phone's lists at once. While the phone's
    // stored lists are still being read ahead (by a worker, then a slice of
    // items per turn), this pane stays a little longer, the window
    // answering, rather than the contacts pane reading the rest in one turn.
    if (storedListsLooksLeft_ > 0 && storedListsBeingRead(getMFDevice())) {
        --storedListsLooksLeft_;
        platform::runloop::performAfterDelay(this, QStringLiteral("goToNextPaneNow"), kStoredListsLook,
                                             [this] { goToNextPaneNow(); });
        return;
    }
    if (TarnexController* host = tarnex()) {
        host->setMessageText(QString());
        host->switchToNamedPane(keyOf(tarnexkeys::kContacts), 1);
    }
    GuiGapWatch::end(QStringLiteral("the connect"));
}

void ConnectingFeedbackController::progressInfo(const std::shared_ptr<QVFeedBack>& entry)
{
    if (!entry || !statusTextfField_)
        return;
    std::shared_ptr<QVFeedBack> shown = entry->refContent();
    if (!shown)
        shown = entry;
    const QString sub = shown->displaySubString();
    statusTextfField_->setText(sub.isEmpty() ? shown->displayString()
                                             : QStringLiteral("%1 %2").arg(shown->displayString(), sub));
}
