/*
 * Panes here look up the window controller and its phone afresh on every call, so a null at any
 * step just ends the lookup or the action. Starting a pane changes buttons that belong to the
 * shared window, and stopping it changes them again, so the two calls belong in pairs. The welcome
 * pane also watches for connection changes while it runs, and moves on to the phone list through a
 * queued call that checks the state once more.
 */
#include "app/TarnexPanes.h"

#include "app/AppController.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"

#include "device/DeviceList.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/Interface.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Marks the welcome label whose link is wired already.
constexpr const char* kBluetoothLinkWired = "bluetoothLinkWired";
} // namespace

QString TarnexPaneController::bundleName() const
{
    return QString::fromLatin1(platform::gui::kProgramBundle);
}

QString TarnexPaneController::stringTable() const
{
    return QStringLiteral("Localizable");
}

TarnexController* TarnexPaneController::tarnex() const
{
    // Null when there is no main controller or it is of another class, so callers test the result
    // before use.
    return dynamic_cast<TarnexController*>(mainController());
}

std::shared_ptr<MirrovanceDevice> TarnexPaneController::mirrovanceDevice() const
{
    TarnexController* host = tarnex();
    return host ? host->phoneObject() : nullptr;
}

std::shared_ptr<MFDevice> TarnexPaneController::getMFDevice() const
{
    const std::shared_ptr<MirrovanceDevice> phone = mirrovanceDevice();
    return phone ? phone->mfDevice() : nullptr;
}

WelcomeController::~WelcomeController()
{
    // Both the observer and the queued call hold a bare pointer to this pane. The observer goes
    // first, so that no notification can queue another call after the cancel.
    stopObserving();
    platform::runloop::cancelPreviousPerformRequests(this);
}

QString WelcomeController::defaultNibName() const
{
    return QLatin1String(tarnexkeys::kWelcomeNib);
}

QString WelcomeController::localizationKey() const
{
    return QLatin1String(tarnexkeys::kWelcomePane);
}

void WelcomeController::startProcessing()
{
    TarnexController* host = tarnex();
    if (!host)
        return;
    if (MirrovanceDevice::isStressTestInProgress()) {
        host->goToNextPane();
        return;
    }
    host->showAddPhone(true);
    // The first pane has no pane before it (a return to it leaves none shown).
    if (QAbstractButton* previous = host->goToPreviousPaneButton())
        previous->hide();
    // The label's link adds a phone on Bluetooth.
    if (auto* label = wizardPaneView() ? wizardPaneView()->findChild<QLabel*>(QStringLiteral("addPhoneLabel"))
                                       : nullptr;
        label && !label->property(kBluetoothLinkWired).toBool()) {
        // The mark stays on the label across restarts of the pane. Without it a second start would
        // connect again, and one click would call addBluetoothPhone twice.
        label->setProperty(kBluetoothLinkWired, true);
        // Clicked only: Tab into the label would show no chosen link (from
        // the keyboard, Add Phone's sheet offers the Bluetooth road).
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        QObject::connect(label, &QLabel::linkActivated, label, [this](const QString&) {
            if (TarnexController* host = tarnex())
                host->addBluetoothPhone();
        });
    }
    if (!connectionObserver_)
        connectionObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(AppController::kConnectionChanged), nullptr, [this](const platform::Notification&) {
                // Not from inside the connect that told of it.
                const QString action = QStringLiteral("phonesChanged");
                // Dropping the call still waiting merges a burst: three notifications before the
                // run loop gets to it leave one phonesChanged.
                platform::runloop::cancelPreviousPerformRequests(this, action);
                platform::runloop::performAfterDelay(this, action, 0, [this] { phonesChanged(); });
            });
}

void WelcomeController::phonesChanged()
{
    // The call comes late, so the state is tested anew: the user may have left this pane, or the
    // change may have left the list empty.
    TarnexController* host = tarnex();
    if (!host || host->currentPaneIndex() != host->paneIndexForKey(localizationKey())
        || host->deviceList().count() == 0)
        return;
    host->switchToNamedPane(QLatin1String(tarnexkeys::kSelectKnownDevice), 1);
}

void WelcomeController::stopObserving()
{
    if (connectionObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(connectionObserver_);
    // Zero means not registered. It makes a second call, as from the destructor after a stop, do
    // nothing, and lets the next start register again.
    connectionObserver_ = 0;
}

void WelcomeController::stopProcessing()
{
    stopObserving();
    platform::runloop::cancelPreviousPerformRequests(this);
    TarnexController* host = tarnex();
    if (!host)
        return;
    host->showAddPhone(false);
    host->showPreviousButton();
}

PlaceholderPaneController::PlaceholderPaneController(QString nibName, QString key, bool offersPrevious)
    : nibName_(std::move(nibName))
    , key_(std::move(key))
    , offersPrevious_(offersPrevious)
{
}

void PlaceholderPaneController::startProcessing()
{
    TarnexController* host = tarnex();
    if (!offersPrevious_ || !host || !host->goToPreviousPaneButton())
        return;
    // Read before the button is shown, or it would always be true. A button hidden here gives
    // false, and stopProcessing hides it again; isHidden tells the button's own state even when
    // its window is not on screen.
    previousWasShown_ = !host->goToPreviousPaneButton()->isHidden();
    host->showPreviousButton();
    host->setPreviousButtonEnabled(true);
}

void PlaceholderPaneController::stopProcessing()
{
    TarnexController* host = tarnex();
    if (offersPrevious_ && host && host->goToPreviousPaneButton() && !previousWasShown_)
        host->goToPreviousPaneButton()->hide();
}
