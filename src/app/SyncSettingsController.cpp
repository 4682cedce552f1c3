/*
 * Runs the pane that shows a phone's sync settings, in a view loaded from a form of its own when
 * the pane first starts. Closing stores the phone's sync environments at once, leaves the applying
 * to a timer and moves on to the contacts pane. If the pane is unloaded before that timer has run,
 * unloading applies the settings first, while the view still exists. The same start, stop and
 * unload steps also serve to switch syncing on without the user. The phone is held weakly between
 * the steps, so each one must lock it and cope with its absence.
 */
#include "app/SyncSettingsController.h"

#include "app/AppLog.h"
#include "app/MainPaneClasses.h"
#include "app/MirrovanceDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexKeys.h"

#include "device/MFDeviceInfo.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "foundation/QuorNSDictionaryExtensions.h"
#include "organizer/syncview/OrganizerSyncView.h"
#include "phone/MFDevice.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/Interface.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace tarnexkeys;

QString key(const char* text)
{
    return QLatin1String(text);
}

// Used for the log, where an environment that is not there is written as "(null)".
QString describe(const std::optional<QVariantMap>& environment)
{
    return environment ? formattedDescription(*environment) : QStringLiteral("(null)");
}

} // namespace

SyncSettingsController::SyncSettingsController() : syncViewForm_(key(kSyncViewNib))
{
    registerMainPaneClasses();
    // Nothing runs until closeSettings() starts the timer; unload() may fire it early.
    applyTimer_.setCallback([this] { applySettings(); });
}

SyncSettingsController::~SyncSettingsController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

QString SyncSettingsController::defaultNibName() const
{
    return key(kSyncSettingsNib);
}

QString SyncSettingsController::localizationKey() const
{
    return key(kSyncSettings);
}

void SyncSettingsController::findOutlets()
{
    // startProcessing() calls this each time, so the guard keeps the close button from being
    // connected twice. Without a pane view it does nothing and a later start tries again.
    if (contentView_ || !wizardPaneView())
        return;
    contentView_ = paneOutlet<QWidget>(QStringLiteral("contentView"));
    closeButton_ = paneOutlet<QPushButton>(QStringLiteral("closeButton"));
    if (closeButton_) {
        closeButton_->setText(platform::localizedString(key(kDone)));
        closeButton_->setAccessibleName(closeButton_->text());
        closeButton_->setDefault(true);
        closeButton_->setAutoDefault(true);
        QObject::connect(closeButton_, &QPushButton::clicked, closeButton_, [this] { closeSettings(); });
    }
}

bool SyncSettingsController::loadSyncView()
{
    if (syncSettingsView_)
        return true;
    if (!contentView_)
        return false;
    QWidget* form = platform::gui::loadInterface(bundleName(), syncViewForm_, contentView_);
    // The form only carries the view here. It may be null, and then it counts as a form without a
    // view.
    auto* view = form ? form->findChild<OrganizerSyncView*>() : nullptr;
    if (!view) {
        qCWarning(lcApp) << "the sync settings' form" << syncViewForm_ << "made no sync view";
        delete form;
        showLoadFailed();
        return false;
    }
    // The view must leave the form before the form is deleted, as a widget deletes its children.
    view->setParent(contentView_);
    delete form;
    if (loadFailedLabel_)
        loadFailedLabel_->hide();
    if (!contentView_->layout()) {
        auto* layout = new QVBoxLayout(contentView_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    contentView_->layout()->addWidget(view);
    view->awakeFromNib();
    view->show();
    // Escape in the view, once it lets the user go, closes as Done does.
    QObject::connect(view, &OrganizerSyncView::leaveRequested, view, [this] { closeSettings(); });
    syncSettingsView_ = view;
    return true;
}

void SyncSettingsController::showLoadFailed()
{
    if (!contentView_)
        return;
    // Made once and then reused: loadSyncView() hides it when a later attempt succeeds.
    if (!loadFailedLabel_) {
        loadFailedLabel_ = new QLabel(platform::localizedString(key(kSyncSettingsNotLoaded)), contentView_);
        loadFailedLabel_->setObjectName(QStringLiteral("loadFailedLabel"));
        loadFailedLabel_->setAlignment(Qt::AlignCenter);
        loadFailedLabel_->setWordWrap(true);
        loadFailedLabel_->setProperty("tag", 1);
        loadFailedLabel_->setAccessibleName(loadFailedLabel_->text());
        if (!contentView_->layout())
            new QVBoxLayout(contentView_);
        contentView_->layout()->addWidget(loadFailedLabel_);
    }
    loadFailedLabel_->show();
}

void SyncSettingsController::startProcessing()
{
    TarnexController* host = tarnex();
    findOutlets();
    const std::shared_ptr<MFDevice> phone = getMFDevice();
    // Kept before the stress test check, so the other methods see the current phone even when the
    // start ends there.
    mfDevice_ = phone;
    if (MirrovanceDevice::isStressTestInProgress()) {
        // A stress test goes round the panes: each step on a later pass, so
        // the round never nests.
        if (host)
            platform::runloop::performOnMainThread([host] { host->goToNextPane(); }, host);
        return;
    }
    // Decided before loading, since a successful load always leaves a view. Starting again with
    // the same phone gives false, so the view is only activated and its setup is not repeated.
    const bool fresh = !syncSettingsView_ || syncSettingsView_->getMFDevice() != phone.get();
    if (loadSyncView() && fresh)
        syncSettingsView_->setup(host ? host->getDeviceWindowController() : nullptr, phone.get(), nullptr);
    if (syncSettingsView_)
        syncSettingsView_->activate();
    if (host)
        host->fitSyncSheet();
    TarnexPaneController::startProcessing();
    // Asked of the host before the settings are first closed, because closeSettings() clears the
    // new-phone mark.
    if (syncSettingsView_ && host && host->newPhone())
        syncSettingsView_->enableFirstSyncButtons(true);
    if (closeButton_ && closeButton_->isVisible())
        closeButton_->setFocus();
    // The loop runs before this returns, so callers must check the view and lock the phone again
    // afterwards, as enableGlobalSync() does.
    platform::runloop::runFor(kStartWait);
}

void SyncSettingsController::stopProcessing()
{
    // The view stays loaded, so the next start can reuse it; unload() is what removes it.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    TarnexPaneController::stopProcessing();
}

void SyncSettingsController::unload()
{
    // Settings the user closed are applied before the view goes.
    if (applyTimer_.isActive())
        applyTimer_.fire();
    if (syncSettingsView_) {
        syncSettingsView_->deactivate();
        syncSettingsView_->hide();
        syncSettingsView_->setParent(nullptr);
        // The view is taken out as an observer before it is deleted, so no notification is sent to
        // a dead object.
        platform::NotificationCenter::defaultCenter().removeObserver(syncSettingsView_.data());
        delete syncSettingsView_.data();
    }
    syncSettingsView_ = nullptr;
}

bool SyncSettingsController::handleNextButton()
{
    // Without a host there is no sheet to end and no pane to switch to, yet the button still
    // counts as handled.
    if (TarnexController* host = tarnex()) {
        host->endSyncSheet();
        host->switchToNamedPane(key(kContacts), -1);
    }
    return true;
}

bool SyncSettingsController::handlePreviousButton()
{
    // Going back keeps the settings exactly as Done does; there is no way here to leave without
    // storing them.
    closeSettings();
    return true;
}

void SyncSettingsController::closeSettings()
{
    TarnexController* host = tarnex();
    const std::shared_ptr<MFDevice> phone = mfDevice_.lock();
    if (host) {
        // A new phone's first settings never switch its engine off.
        if (host->newPhone())
            host->setSyncDirectionChanged(false);
        host->setNewPhone(false);
    }
    if (phone) {
        SyncEnvironment& environment = phone->syncEnvironment();
        // This is a copy, so the changed entry counts only once it is written back to the phone's
        // environments, before they are logged and stored.
        std::optional<QVariantMap> main = environment.mainSyncEnvironment();
        if (host && host->syncDirectionChanged() && main) {
            main->insert(key(kSyncEngineEnabledKey), false);
            phone->syncEnvironments()->main = main;
        }
        QuickLogToNamedLog(qvlog::kXT, key(kLogMainEnvClose), describe(phone->syncEnvironments()->main));
        QuickLogToNamedLog(qvlog::kXT, key(kLogWorkEnvClose), describe(environment.workSyncEnvironment()));
        // The sheet's choices (the direction among them) are kept now, not at
        // the phone's close: a program killed later keeps them.
        environment.storeEnvironments();
    }
    // Started before the pane is left: if the switch to the contacts unloads this pane, unload()
    // finds the timer active and applies the settings.
    if (syncSettingsView_)
        applyTimer_.start(0);
    handleNextButton();
}

void SyncSettingsController::applySettings()
{
    // Through the phone's job queue: the view's close control is the sender.
    if (!syncSettingsView_)
        return;
    // Remembered to tell whether applying queued a new job. If the same job is there afterwards,
    // nothing new was started and the host is not told of a sync.
    const std::shared_ptr<QVFeedBack> before = syncSettingsView_->applyFeedBack();
    syncSettingsView_->applyNowToSync(closeButton_ ? static_cast<const QObject*>(closeButton_.data())
                                                   : static_cast<const QObject*>(syncSettingsView_.data()));
    // The read it queued is the phone's first sync of those types: the main
    // window counts it as a sync and tells its failure.
    const std::shared_ptr<QVFeedBack> read = syncSettingsView_ ? syncSettingsView_->applyFeedBack() : nullptr;
    TarnexController* host = tarnex();
    // Its settings apply as it ends, not a moment later: a sync pressed then
    // finds them applied.
    if (host && read && read != before)
        host->firstSyncStarted(read, mfDevice_.lock(), [view = syncSettingsView_] {
            if (view)
                view->performPendingApply();
        });
}

void SyncSettingsController::enableGlobalSync()
{
    // Starting the pane loads the view and sets it up for the phone. During a stress test it
    // returns before that, so the view may be missing and the switches below are then skipped.
    startProcessing();
    const std::shared_ptr<MFDevice> phone = mfDevice_.lock();
    if (phone && phone->devInfo()) {
        phone->devInfo()->setEraseDeviceData(false, 1);
        phone->devInfo()->setEraseDeviceData(false, 0);
    }
    if (syncSettingsView_) {
        syncSettingsView_->switchSyncManagerOnOff(true);
        TarnexController* host = tarnex();
        // A phone already known only gets its sync manager switched on; its own choice of contacts
        // and calendar is left alone.
        if (host && host->newPhone()) {
            syncSettingsView_->switchSyncMaster(1);
            syncSettingsView_->switchSyncContactsOnOff(true);
            syncSettingsView_->switchSyncCalenderOnOff(true);
        }
    }
    // closeSettings() is not used, so no apply is scheduled here, the environments are not stored
    // by this path and the host keeps its new-phone mark.
    stopProcessing();
    unload();
}
