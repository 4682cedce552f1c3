/*
 * Binds one phone to its windows, its file mirror and its archive, and decides when they may go. A
 * close of the window is turned into a question that passes three stages: the panes, then unsaved
 * data, then running jobs. The answer arrives through a callback, at once or after the user has
 * replied, and a refusal because of running work is followed by a wait or a new quit check.
 * Closing only hides the windows and reports it; the destructor, or the teardown steps before it,
 * lets go of the phone and stores the archive.
 */
#include "app/MobileDeviceDocument.h"

#include "app/AppLog.h"
#include "app/DZDocumentController.h"
#include "app/PreferenceHandler.h"

#include "device/MFDeviceInfo.h"
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/ToolView.h"
#include "phone/MFDevice.h"
#include "app/TarnexController.h"
#include "app/TarnexWindow.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionMachine.h"
#include "phone/DZDataManager.h"
#include "phone/DZTreeNames.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironment.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/gui/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// One set shared by all documents, built on first use. An empty maker means its part is left out,
// not that setting a phone fails.
MobileDeviceDocument::Makers& makers()
{
    static MobileDeviceDocument::Makers shared;
    return shared;
}

QString text(const char* key)
{
    return platform::localizedString(QLatin1String(key));
}

// Turns the window manager's close of a phone window into the document's
// close question.
class CloseFilter : public QObject {
public:
    // As a child of the document the filter goes with it, which is why a plain pointer is enough
    // here.
    explicit CloseFilter(MobileDeviceDocument* document) : QObject(document), document_(document) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // A window hidden by its own close (after the fade) passes.
        if (!widget || widget->windowOpacity() <= 0.0 || document_->isClosed())
            return false;
        // The window stays open for now, and the question is asked on a later pass, outside the
        // delivery of this event. The document may be gone by then, hence the guarded pointer.
        event->ignore();
        QPointer<MobileDeviceDocument> document = document_;
        platform::runloop::performOnMainThread([document] {
            if (document)
                document->performClose();
        }, document_);
        return true;
    }

private:
    MobileDeviceDocument* document_;
};

} // namespace

void MobileDeviceDocument::setMakers(Makers shared)
{
    makers() = std::move(shared);
}

MobileDeviceDocument::MobileDeviceDocument(DeviceWindowHost* host, DZDocumentController* owner)
    : host_(host)
    , owner_(owner)
{
}

MobileDeviceDocument::~MobileDeviceDocument()
{
    platform::runloop::cancelPreviousPerformRequests(this);
    // Set before the callback runs: with closed_ true the waiting close is answered with yes,
    // while false would send it back into canCloseDocument() on an object being destroyed.
    if (const std::function<void()> abandoned = std::exchange(leaveQuestionAbandoned_, nullptr)) {
        closed_ = true;
        abandoned();
    }
    // The question may be parented to the main window, which outlives this document, so it has to
    // be deleted by hand.
    delete closeQuestion_.data();
    // The order matters: the panes' last input reaches the archive, the archive is stored, the
    // windows drop the device, and only then do mirror and device go.
    letGoOfPhone();
    releaseArchive();
    for (const std::unique_ptr<DeviceWindowController>& window : windows_)
        window->setMFDevice(nullptr);
    windows_.clear();
    mirror_.reset();
    device_.reset();
}

// Runs once, whether tearDownStep() or the destructor gets here first.
void MobileDeviceDocument::letGoOfPhone()
{
    if (phoneLetGo_)
        return;
    phoneLetGo_ = true;
    // What the panes still take in goes into the archive before it is saved.
    for (const std::unique_ptr<DeviceWindowController>& window : windows_)
        window->finishPendingWork();
    if (device_) {
        device_->announceQuit();
        device_->setDocument(nullptr);
    }
}

// Does one piece of work per call and returns true while more may follow. With three stored types,
// call 1 lets go of the phone, call 2 checks for changes, calls 3 to 5 save one type each and call
// 6 returns false.
bool MobileDeviceDocument::tearDownStep()
{
    if (!phoneLetGo_) {
        letGoOfPhone();
        return true;
    }
    // The archive is stored ahead, a file a step, so it finds nothing left to
    // write when it goes with the document (which stores whatever changed
    // meanwhile).
    if (!archive_)
        return false;
    const qsizetype step = archiveStepsDone_++;
    if (step == 0) {
        archive_->checkForArchiveChanges();
        return true;
    }
    OrganizerArchive* organizer = archive_->organizerArchive();
    // Step 0 was the check for changes, so step 1 saves the type at index 0.
    const qsizetype state = step - 1;
    if (!organizer || state >= qsizetype(OrganizerArchive::kSyncStateTypes.size()))
        return false;
    (void)organizer->saveCurrentSyncState(OrganizerArchive::kSyncStateTypes[state]);
    // A failed save does not stop the steps; releaseArchive() checks for changes once more before
    // the archive goes.
    return true;
}

// Mirror and archive are built in locals and adopted only when both makers have succeeded, so a
// false return leaves the document's earlier phone, mirror and archive in place.
bool MobileDeviceDocument::setMFDevice(std::shared_ptr<MFDevice> device, DeviceWindowController* preferedWindow)
{
    if (!device)
        return false;
    // The archive's stored lists are read while the mirror reaches the phone.
    if (makers().archive)
        OrganizerArchive::readAhead(*device);
    std::unique_ptr<DocumentMirror> mirror;
    if (makers().mirror) {
        mirror = makers().mirror(*device, preferedWindow);
        if (!mirror)
            return false;
    }
    std::unique_ptr<DocumentArchive> archive;
    if (makers().archive) {
        // The archive's first read reports to this document's busy sheet.
        device->setDocument(this);
        archive = makers().archive(*device);
        if (!archive) {
            // Takes back the link set above, so a refused device does not keep pointing at this
            // document.
            device->setDocument(nullptr);
            return false;
        }
    }
    device_ = std::move(device);
    device_->setDocument(this);
    mirror_ = std::move(mirror);
    archive_ = std::move(archive);
    if (!device_->isHistory()) {
        device_->syncEnvironment().applyWorkSyncEnvironment(true);
        device_->syncEnvironment().freeWorkSyncEnvironment();
    }
    // The window is named after its document.
    for (const std::unique_ptr<DeviceWindowController>& window : windows_)
        window->setWindowName(displayName());
    return true;
}

// readFromURL() has to come first for a history folder: the path it stored decides whether
// anything is opened in the new window.
void MobileDeviceDocument::makeWindowControllers()
{
    auto controller = std::make_unique<DeviceWindowController>(host_);
    DeviceWindowController* window = controller.get();
    addWindowController(std::move(controller));
    if (openWithPath_.isEmpty() || !owner_)
        return;
    owner_->openHistoryFolder(this, window, openWithPath_);
}

void MobileDeviceDocument::addWindowController(std::unique_ptr<DeviceWindowController> controller)
{
    if (!controller)
        return;
    DeviceWindowController* window = controller.get();
    // The window closes its document.
    connect(window, &DeviceWindowController::windowClosed, this, [this] { close(); });
    // A controller whose window does not exist yet gets no filter, so its window has to be made
    // before it is added.
    if (window->window())
        window->window()->installEventFilter(new CloseFilter(this));
    windows_.push_back(std::move(controller));
}

// The first window added is the one that all questions, waits and checks of this document go to.
DeviceWindowController* MobileDeviceDocument::getDeviceWindowController() const
{
    return windows_.empty() ? nullptr : windows_.front().get();
}

void MobileDeviceDocument::showWindow(bool activate)
{
    DeviceWindowController* controller = getDeviceWindowController();
    if (!controller || !controller->window())
        return;
    controller->window()->show();
    controller->window()->raise();
    if (activate)
        controller->window()->activateWindow();
}

// Only checks and remembers the folder; makeWindowControllers() opens it. The path is stored as
// absolute, so a later change of the working directory does not matter.
bool MobileDeviceDocument::readFromURL(const QString& path, QString* error)
{
    const QFileInfo folder(path);
    if (!folder.isDir()) {
        if (error)
            *error = folder.exists() ? QStringLiteral("%1 is no folder").arg(path)
                                     : QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    openWithPath_ = folder.absoluteFilePath();
    return true;
}

QString MobileDeviceDocument::getDeviceName() const
{
    return device_ ? device_->getDeviceName() : QLatin1String(kNoPhoneName);
}

// Without a phone this gives a localized text, unlike getDeviceName(), which returns a fixed name.
QString MobileDeviceDocument::displayName() const
{
    return device_ ? device_->getDeviceName() : text(kNoPhoneDisplayName);
}

bool MobileDeviceDocument::windowCanDeactivate() const
{
    const DeviceWindowController* window = getDeviceWindowController();
    return !window || window->canDeactivate();
}

bool MobileDeviceDocument::windowHasNotFinishedBackup() const
{
    const DeviceWindowController* window = getDeviceWindowController();
    return window && window->hasNotFinishedBackup();
}

bool MobileDeviceDocument::windowSessionDidDied() const
{
    const DeviceWindowController* window = getDeviceWindowController();
    return window && window->sessionDidDied();
}

bool MobileDeviceDocument::doWarnOnQuit() const
{
    return PreferenceHandler::sharedPreferenceHandler().doWarnOnQuit();
}

bool MobileDeviceDocument::quitWasRequested() const
{
    return owner_ && owner_->quitWasRequested();
}

// Once the user has chosen Later or Discard, forcedQuit_ makes this answer false, so the same
// changes do not count again. Pending work is looked at before the archive and is enough by
// itself.
bool MobileDeviceDocument::isDocumentEdited() const
{
    if (!device_ || forcedQuit_ || forcedQuitAndIgnore_)
        return false;
    if (windowSessionDidDied())
        return false;
    if (pendingWork() != AppControllerServices::PhoneWork::None)
        return true;
    bool canDiscard = false;
    return archive_ && archive_->isSomethingDirty(&canDiscard);
}

// Posted, so that the callback which has just refused the close returns before the check starts.
// Only the owner has to exist by then, not this document.
void MobileDeviceDocument::quitRequestedCheckSoon()
{
    QPointer<DZDocumentController> owner = owner_;
    platform::runloop::performOnMainThread([owner] {
        if (owner)
            owner->quitRequestedCheck();
    });
}

// True means that nothing in the window holds the close back and shouldClose has not been called.
// False means the callback has been answered already or will be once the question is settled, so
// the caller must simply return.
bool MobileDeviceDocument::windowCanDeactivateOrAsk(const std::function<void(bool)>& shouldClose)
{
    struct Question {
        bool asked = false;
        std::optional<bool> settled;
        // Filled only while an answer is outstanding, and emptied before it is called so that it
        // runs once.
        std::function<void(bool)> answered;
    };
    auto question = std::make_shared<Question>();
    auto& center = platform::NotificationCenter::defaultCenter();
    const void* phone = device_.get();
    // Observing starts before windowCanDeactivate(), because a pane may ask its question, and even
    // have it settled, inside that call.
    const platform::NotificationCenter::Token token = center.addObserver(
        this, QLatin1String(ToolView::kLeaveQuestionNotification), phone,
        [question](const platform::Notification& note) {
            // The answer removes this observer, which can destroy the lambda together with its
            // capture while it still runs; the local copy keeps the question alive to the end.
            const std::shared_ptr<Question> keep = question;
            if (note.userInfo.contains(QLatin1String(ToolView::kLeaveQuestionAskedKey))) {
                keep->asked = true;
                return;
            }
            const QVariant settled = note.userInfo.value(QLatin1String(ToolView::kLeaveQuestionSettledKey));
            // The first answer stands and later ones are ignored.
            if (!settled.isValid() || keep->settled)
                return;
            keep->settled = settled.toBool();
            if (std::function<void(bool)> answered = std::exchange(keep->answered, nullptr))
                answered(*keep->settled);
        });
    if (windowCanDeactivate()) {
        center.removeObserver(token);
        return true;
    }
    qCInfo(lcApp) << "the phone window cannot close now";
    // Shared end of the immediate and the delayed answer. It drops the observer first, then copes
    // with a document that has been destroyed or closed meanwhile.
    auto decide = [self = QPointer<MobileDeviceDocument>(this), token, shouldClose](bool settled) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        if (!self) {
            shouldClose(false);
            return;
        }
        self->leaveQuestionAbandoned_ = nullptr;
        if (self->closed_) {
            // The window went unanswered: nothing holds the close back.
            shouldClose(true);
            return;
        }
        if (!settled) {
            shouldClose(false);
            return;
        }
        qCInfo(lcApp) << "the phone window's question is settled";
        // A yes starts the whole check again instead of closing: the panes are asked anew, and
        // unsaved data and running jobs still have their say.
        self->canCloseDocument(shouldClose);
    };
    // A window that refuses without having asked anything will send no answer, so the close is
    // refused now.
    if (!phone || !question->asked) {
        decide(false);
    } else if (question->settled) {
        decide(*question->settled);
    } else {
        question->answered = std::move(decide);
        // Called by close() and the destructor, both of which set closed_ first; the answer then
        // comes out as a yes. It does nothing if the question was settled before.
        leaveQuestionAbandoned_ = [question] {
            if (std::function<void(bool)> answered = std::exchange(question->answered, nullptr))
                answered(true);
        };
    }
    return false;
}

void MobileDeviceDocument::canCloseDocument(std::function<void(bool)> shouldClose)
{
    // A center that cannot let go refuses the close (a quit then stops); one
    // that asks the user first decides by the answer.
    if (!windowCanDeactivateOrAsk(shouldClose))
        return;
    // Overrides the wait on a quit, so neither unsaved changes nor running jobs are asked about.
    if (quitWasRequested() && owner_->overWriteBackupWait()) {
        shouldClose(true);
        return;
    }
    // The question about unsaved data counts an import still going in.
    if (DeviceWindowController* window = getDeviceWindowController())
        window->finishPendingWork();
    // A quit during a sync waits for it (the wait says a sync runs): the
    // sync is sending the changes the question would ask about.
    const bool syncSends = quitWasRequested() && phoneIsSyncing() && doWarnOnQuit();
    if (!forcedQuitAndIgnore_ && device_ && archive_ && !syncSends) {
        bool canDiscard = false;
        if (archive_->isSomethingDirty(&canDiscard)) {
            // A phone that is gone cannot take the changes, and without a
            // window nobody can be asked: they stay for the next sync, as
            // with Later.
            DeviceWindowController* window = getDeviceWindowController();
            if (!window || (device_->isPhoneLost() && !device_->isHistory())) {
                closeSheetEnded(1, canDiscard, std::move(shouldClose));
                return;
            }
            // A quit asked from the main window asks there; closing the
            // phone's window asks over that window.
            QWidget* over = window->window();
            TarnexController* main = TarnexController::sTarnexController();
            QWidget* mainWindow = main ? static_cast<QWidget*>(main->mainWindow()) : nullptr;
            // A sheet over the main window is the main window here.
            QWidget* active = QApplication::activeWindow();
            // Climbs from a sheet or dialog to the window it belongs to, and stops at the main
            // window or at a window without a parent.
            while (active && active != mainWindow && active->parentWidget())
                active = active->parentWidget()->window();
            if (quitWasRequested() && mainWindow && mainWindow->isVisible() && active == mainWindow)
                over = mainWindow;
            else
                showWindow(true);
            const QString name = device_->devInfo() ? device_->devInfo()->getTheDeviceName() : getDeviceName();
            QString message = text(kSaveOrganizerData);
            // Fills the placeholders from left to right and continues behind each inserted text,
            // so a "%@" inside an argument is not replaced. In "Send %@ to %@?" the argument
            // "Notes" goes in at 5, the search resumes at 10 and finds the second placeholder at
            // 14.
            int from = 0;
            for (const QString& argument : {platform::localizedString(archive_->whatIsDirty()), name}) {
                const int at = message.indexOf(QLatin1String("%@"), from);
                if (at < 0)
                    break;
                message.replace(at, 2, argument);
                from = at + int(argument.size());
            }
            delete closeQuestion_.data();
            auto* box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, over);
            platform::gui::showPlainText(box);
            box->setObjectName(QStringLiteral("closeQuestion"));
            box->setWindowModality(Qt::WindowModal);
            QPushButton* send = box->addButton(text(kSendChanges), QMessageBox::AcceptRole);
            send->setObjectName(QStringLiteral("sendChanges"));
            // Only the label depends on canDiscard; either button ends as choice 1. The ampersand
            // gives the button its keyboard shortcut.
            QPushButton* other = box->addButton(canDiscard ? QStringLiteral("&") + text(kDiscardChanges)
                                                           : QStringLiteral("&") + text(kLater),
                                                QMessageBox::DestructiveRole);
            other->setObjectName(QStringLiteral("discardOrLater"));
            QPushButton* cancel = box->addButton(text(kCancel), QMessageBox::RejectRole);
            cancel->setObjectName(QStringLiteral("cancelClose"));
            // Return sends, Escape cancels.
            box->setDefaultButton(send);
            box->setEscapeButton(cancel);
            closeQuestion_ = box;
            connect(box, &QMessageBox::finished, this, [this, box, send, other, canDiscard, shouldClose](int) {
                QAbstractButton* clicked = box->clickedButton();
                // 0 sends, 1 discards or postpones, and everything else is a cancel.
                const int choice = clicked == send ? 0 : clicked == other ? 1 : 2;
                box->deleteLater();
                closeSheetEnded(choice, canDiscard, shouldClose);
            });
            // Returns at once. The caller's callback stays unanswered until the box has finished.
            box->open();
            return;
        }
    }
    // A quit also waits for a sync between its jobs, and for the jobs that
    // send the changes.
    const bool busy = quitWasRequested() ? pendingWork() != AppControllerServices::PhoneWork::None
                                         : windowHasNotFinishedBackup();
    if (busy && doWarnOnQuit()) {
        closeWasRequested_ = true;
        // The close is refused first and the wait begins on a later pass, when the caller has
        // dealt with the refusal.
        shouldClose(false);
        if (!quitWasRequested()) {
            QPointer<DeviceWindowController> window = getDeviceWindowController();
            platform::runloop::performOnMainThread([window] {
                if (window)
                    window->waitBGMachineFinished();
            }, this);
        } else {
            quitRequestedCheckSoon();
        }
        return;
    }
    shouldClose(true);
}

// Carries out the answer about unsaved data; also called directly with 1 when nobody can be asked
// or the phone is lost.
void MobileDeviceDocument::closeSheetEnded(int choice, bool /*canDiscard*/, std::function<void(bool)> shouldClose)
{
    switch (choice) {
    case 0:
        // The jobs are queued before the close is refused, so the wait or quit check that follows
        // already finds them pending.
        insertNecessarySyncCommands();
        closeWasRequested_ = true;
        shouldClose(false);
        if (quitWasRequested()) {
            quitRequestedCheckSoon();
        } else if (windowHasNotFinishedBackup()) {
            QPointer<DeviceWindowController> window = getDeviceWindowController();
            platform::runloop::performOnMainThread([window] {
                if (window)
                    window->waitBGMachineFinished();
            }, this);
        }
        break;
    case 1:
        // Set before the callback, so whoever looks at isDocumentEdited() from there on finds
        // nothing to keep. A quit is refused even so and then checked anew, because other work may
        // still be running.
        forcedQuit_ = true;
        if (!quitWasRequested()) {
            shouldClose(true);
        } else {
            shouldClose(false);
            quitRequestedCheckSoon();
        }
        break;
    default:
        shouldClose(false);
        break;
    }
}

// Makes one job per dirty storage. A storage whose maker returns no job is passed over and stays
// dirty.
void MobileDeviceDocument::insertNecessarySyncCommands()
{
    if (!archive_ || !device_)
        return;
    for (int property = 0; property < kSendableProperties; ++property) {
        if (!archive_->isStorageDirty(property) || !makers().sendChanges)
            continue;
        // Ended jobs stay in the list; isSendingChanges() tells them apart by hasEnded().
        if (std::shared_ptr<QVAction> job = makers().sendChanges(*device_, getDeviceWindowController(), property))
            sentChanges_.push_back(std::move(job));
    }
}

// The first match wins: sending changes, then a sync, then a backup, then other jobs. A window
// with unfinished jobs during a sync therefore reports Sync. Only forcedQuitAndIgnore_ silences
// this; forcedQuit_ does not.
AppControllerServices::PhoneWork MobileDeviceDocument::pendingWork() const
{
    using Work = AppControllerServices::PhoneWork;
    if (!device_ || forcedQuitAndIgnore_ || windowSessionDidDied())
        return Work::None;
    if (isSendingChanges())
        return Work::SendingChanges;
    const bool jobs = windowHasNotFinishedBackup();
    if (phoneIsSyncing())
        return Work::Sync;
    if (!jobs)
        return Work::None;
    return phoneIsBackingUp() ? Work::Backup : Work::Jobs;
}

// Asks three sources in turn, since one alone can miss a sync: the phone's own engines, the state
// of each organizer type, and the main window. A history folder never syncs.
bool MobileDeviceDocument::phoneIsSyncing() const
{
    if (!device_ || device_->isHistory())
        return false;
    if (device_->isSyncEngineActive() || device_->isSyncMLActive())
        return true;
    if (const auto* data = dynamic_cast<const DZDataManager*>(device_->dataManager())) {
        for (int type = 0; type < kSendableProperties; ++type)
            if (data->statusOfOrganizerType(type) == dztree::kUpdating)
                return true;
    }
    if (TarnexController* main = TarnexController::sTarnexController())
        return main->isSyncingPhone(device_.get());
    return false;
}

bool MobileDeviceDocument::phoneIsBackingUp() const
{
    const auto* data = device_ ? dynamic_cast<const DZDataManager*>(device_->dataManager()) : nullptr;
    return data && data->isBackupRunning();
}

bool MobileDeviceDocument::isSendingChanges() const
{
    return std::any_of(sentChanges_.begin(), sentChanges_.end(),
                       [](const std::shared_ptr<QVAction>& job) { return !job->hasEnded(); });
}

void MobileDeviceDocument::performClose()
{
    if (closed_)
        return;
    QPointer<MobileDeviceDocument> self = this;
    canCloseDocument([self](bool close) {
        if (!self || !close)
            return;
        // With a window the close goes through its controller, whose windowClosed signal leads to
        // close(); without one the document closes directly.
        if (DeviceWindowController* window = self->getDeviceWindowController())
            window->windowShouldClose();
        else
            self->close();
    });
}

void MobileDeviceDocument::close()
{
    if (closed_)
        return;
    // Set before anything else, so a second call returns early and an abandoned window question is
    // answered with yes.
    closed_ = true;
    for (const std::unique_ptr<DeviceWindowController>& window : windows_)
        if (window->window())
            window->window()->hide();
    // A quit waiting for the window's question goes on without it.
    if (const std::function<void()> abandoned = std::exchange(leaveQuestionAbandoned_, nullptr))
        abandoned();
    // Comes last, so nothing here touches the document after the listeners have run.
    Q_EMIT documentClosed(this);
}

bool MobileDeviceDocument::validateMenuItem(const QString& action) const
{
    return action != QLatin1String("saveDocumentAs") && action != QLatin1String("printDocument")
        && action != QLatin1String("runPageLayout");
}

// Falls back to the device window when no consumer was provided, and is null when there is no
// window either.
SynchronizationFeedbackConsumer* MobileDeviceDocument::synchronizationFeedbackConsumer() const
{
    if (feedback_)
        return feedback_;
    return getDeviceWindowController();
}

void MobileDeviceDocument::releaseArchive()
{
    if (!archive_)
        return;
    // Changes not yet noticed are picked up while the archive still exists.
    archive_->checkForArchiveChanges();
    archive_.reset();
}

// The returned pointer belongs to the new archive and is valid only as long as the document keeps
// it. If the maker returns null, the document is left without an archive.
OrganizerArchive* MobileDeviceDocument::recreateArchive()
{
    if (!device_ || !makers().archive)
        return nullptr;
    archive_ = makers().archive(*device_);
    return archive_ ? archive_->organizerArchive() : nullptr;
}

void MobileDeviceDocument::startBackgroundActionsSoon()
{
    if (DeviceWindowController* window = getDeviceWindowController())
        window->startBackgroundActionsSoon();
}

DeviceWindowServices* MobileDeviceDocument::deviceWindowServices() const
{
    return getDeviceWindowController();
}

std::optional<QString> MobileDeviceDocument::getMirroredFile(const QString& path, int* error)
{
    return mirror_ ? mirror_->getMirroredFile(path, error) : std::nullopt;
}

std::optional<QString> MobileDeviceDocument::getMirrorPath(const QString& path)
{
    return mirror_ ? mirror_->getMirrorPath(path) : std::nullopt;
}

std::optional<QVariantMap> MobileDeviceDocument::getFinderInfoDictForPath(const QString& fullPath, bool isFolder)
{
    if (!mirror_)
        return std::nullopt;
    std::optional<QVariantMap> info = mirror_->getFinderInfoDictForPath(fullPath);
    // A folder the mirror does not know yet is registered and asked for once more; for a file the
    // missing result is returned as it is.
    if (!info && isFolder) {
        mirror_->registerDirectoryOnDevice(fullPath);
        info = mirror_->getFinderInfoDictForPath(fullPath);
    }
    return info;
}

bool MobileDeviceDocument::setFinderInfoDictForPath(const QVariantMap& info, const QString& fullPath)
{
    // False without a mirror, the same answer as for a failed write.
    return mirror_ && mirror_->setFinderInfoDictForPath(info, fullPath);
}
