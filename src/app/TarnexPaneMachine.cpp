// The main window's pane machine: the panes by index and key, the switches
// between them wizard fashion, the buttons each pane shows, and the sheet of
// the sync-settings pane.
#include "app/TarnexController.h"
#include "app/TarnexWizardSheet.h"

#include "app/MainWindow.h"
#include "app/MirrovanceDevice.h"
#include "app/MobileDeviceDocument.h"
#include "app/TarnexActionView.h"
#include "app/TarnexControllerParts.h"
#include "app/TarnexKeys.h"
#include "app/TarnexMainView.h"
#include "app/TarnexPanes.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexSyncView.h"
#include "app/TarnexWindow.h"

#include "foundation/NamedLog.h"
#include "platform/RunLoop.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using namespace tarnexkeys;
using tarnexparts::key;
using tarnexparts::setShown;

// The sync sheet: Escape asks the controller instead of closing the sheet.
class SyncSheet : public QDialog {
public:
    // The function must not be empty: reject() calls it without a test, and an empty one throws.
    SyncSheet(QWidget* window, std::function<void()> escape)
        : QDialog(window, Qt::Sheet)
        , escape_(std::move(escape)) { }
    // QDialog comes here for Escape and also when the dialog is asked to close. The base class is
    // not called, so the sheet stays open until done() is called on it.
    void reject() override { escape_(); }

private:
    std::function<void()> escape_;
};

} // namespace

TarnexPaneController* TarnexController::pane(int index) const
{
    // An index outside the list gives null. The switching code relies on this to notice that it
    // has run past either end.
    return index >= 0 && index < paneCount() ? controllers_[size_t(index)].get() : nullptr;
}

TarnexPaneController* TarnexController::settingsController() const
{
    return paneForKey(key(kSyncSettings));
}

TarnexPaneController* TarnexController::paneForKey(const QString& paneKey) const
{
    return pane(paneIndexForKey(paneKey));
}

// The first pane with the key wins. No match gives -1, which pane() turns into null, so paneForKey
// needs no test of its own.
int TarnexController::paneIndexForKey(const QString& paneKey) const
{
    for (int i = 0; i < paneCount(); ++i)
        if (controllers_[size_t(i)]->localizationKey() == paneKey)
            return i;
    return -1;
}

QString TarnexController::currentControllerName() const
{
    TarnexPaneController* current = pane(currentPaneIndex_);
    return current ? current->localizationKey() : QString();
}

// Makes the sheet on the first call and reuses it afterwards. It only puts the view in place; the
// sheet is opened later by switchFromPaneAtIndex, once the pane is prepared.
void TarnexController::showInSyncSheet(QWidget* view)
{
    if (!window_)
        return;
    if (!syncSheetWindow_) {
        // Escape: the pane first, else back to the pane before.
        auto* sheet = new SyncSheet(window_, [this] { goToPreviousPane(); });
        sheet->setObjectName(QStringLiteral("syncSheetWindow"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setFixedSize(mainwindow::kWidth - 2 * kSyncSheetMargin, kSyncSheetHeight);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        syncPanelView_ = new TarnexSyncView(sheet);
        syncPanelView_->setObjectName(QStringLiteral("syncPanelView"));
        auto* panelLayout = new QVBoxLayout(syncPanelView_);
        panelLayout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(syncPanelView_);
        syncSheetWindow_ = sheet;
        // The window returns to its own width once the sheet has gone.
        connect(sheet, &QDialog::finished, this, [this] { setMainWindowWidth(mainwindow::kWidth); });
    }
    // Adding the view to the layout makes the panel its parent, so later showings skip this step
    // while the view stays there.
    if (view && view->parentWidget() != syncPanelView_) {
        syncPanelView_->layout()->addWidget(view);
        // The pane's default button becomes the sheet's: the one Return
        // presses again once a button that took it on focus lets go.
        for (QPushButton* button : view->findChildren<QPushButton*>())
            if (button->isDefault()) {
                // Off and on again, so the call is a real change of state and the sheet the button
                // now stands in takes note of it.
                button->setDefault(false);
                button->setDefault(true);
            }
    }
    if (view)
        view->show();
}

// The sheet is as wide as the main window allows, or as the scrolled content
// in it needs, so the settings' boxes show whole without a sideways scroll.
void TarnexController::fitSyncSheet()
{
    if (!syncSheetWindow_ || !syncPanelView_)
        return;
    // The usual width is the lower limit; the loop can only widen it.
    int wanted = mainwindow::kWidth - 2 * kSyncSheetMargin;
    const QMargins panel = syncPanelView_->layout()->contentsMargins();
    // Only areas that show along with the panel count, and isVisibleTo answers that even while the
    // sheet is closed. Content 600 wide with a scroll bar of 16, a frame of 1 and side margins of
    // 12 asks for 600 + 16 + 2 + 24 = 642.
    for (const QScrollArea* scroll : syncPanelView_->findChildren<QScrollArea*>()) {
        if (scroll->widget() && scroll->isVisibleTo(syncPanelView_))
            wanted = std::max(wanted,
                              scroll->widget()->width() + scroll->verticalScrollBar()->sizeHint().width()
                                  + 2 * scroll->frameWidth() + panel.left() + panel.right());
    }
    if (syncSheetWindow_->width() != wanted)
        syncSheetWindow_->setFixedSize(wanted, kSyncSheetHeight);
    // The sheet keeps its margin on both sides. At its usual width the sum comes to kWidth again,
    // so the window also shrinks back here.
    setMainWindowWidth(std::max(mainwindow::kWidth, wanted + 2 * kSyncSheetMargin));
    // A shown sheet stays centred over its window.
    if (window_ && syncSheetWindow_->isVisible())
        syncSheetWindow_->move(window_->geometry().center().x() - wanted / 2, syncSheetWindow_->y());
}

void TarnexController::setMainWindowWidth(int width)
{
    if (!window_ || window_->width() == width)
        return;
    // About the window's centre, so the sheet over it does not jump sideways.
    const int centre = window_->geometry().center().x();
    // Has to be asked before the resize and the move, because afterwards the position no longer
    // tells whether the window still stood where fitMainWindowHeight put it.
    const bool movedUp = windowBeforeMove_ && window_->pos() == windowMovedTo_;
    window_->setFixedSize(width, window_->height());
    // Resizing keeps the left edge: a window at x 100 growing from 400 to 500 wide has its centre
    // go from 299 to 349, so it is moved by -50.
    const int sideways = centre - window_->geometry().center().x();
    window_->move(window_->pos() + QPoint(sideways, 0));
    // A window this program moved up for a tall status line still goes back
    // down once the line is short again: the sideways step is its own too.
    if (movedUp) {
        // Both remembered places take the sideways step. Without the first, the next height change
        // would take the step for a move by the user; without the second, the two places would
        // drift apart.
        windowMovedTo_ = window_->pos();
        windowBeforeMove_->rx() += sideways;
    }
}

// Makes the window taller by what the status area has outgrown its picture, then keeps its foot on
// the screen. windowBeforeMove_ is set only while the window stands higher than it did on its own,
// and windowMovedTo_ is where this method last put it; a window found elsewhere was moved by the
// user.
void TarnexController::fitMainWindowHeight()
{
    if (!window_)
        return;
    // An area 80 high with a picture 50 high makes the window 30 taller than kHeight.
    const int grown = statusArea_ ? statusArea_->height() - statusArea_->pictureSize().height() : 0;
    const int height = mainwindow::kHeight + grown;
    if (window_->height() == height)
        return;
    window_->setFixedSize(window_->width(), height);
    // A hidden window only gets its new size; its place on the screen is left alone.
    if (!window_->isVisible())
        return;
    QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    if (frame.bottom() > room.bottom()) {
        // Up as far as its foot needs; where it was is kept for its way back.
        if (!windowBeforeMove_ || window_->pos() != windowMovedTo_)
            windowBeforeMove_ = window_->pos();
        // A foot 40 below the free area moves the window up by 40, but not past the top of the
        // screen's room, so the title bar stays in reach even if the foot does not fit.
        window_->move(window_->x(), std::max(room.top(), window_->y() - (frame.bottom() - room.bottom())));
        // Read back from the window instead of keeping the number asked for, since the later
        // comparisons are with the position it reports.
        windowMovedTo_ = window_->pos();
    } else if (windowBeforeMove_) {
        // Smaller again: back down towards where it was, unless the user
        // moved it meanwhile.
        if (window_->pos() == windowMovedTo_) {
            // The lowest place where the foot still fits. With the window at y 100, its frame
            // ending at 700 and the room at 760, this is 160. If it once stood at 200 it goes to
            // 160 for now, and the old place is kept for a later shrink.
            const int lowest = window_->y() + (room.bottom() - frame.bottom());
            window_->move(window_->x(), std::min(windowBeforeMove_->y(), lowest));
            windowMovedTo_ = window_->pos();
        }
        // The old place is forgotten once the user has moved the window or it is back down at its
        // old height.
        if (window_->pos() != windowMovedTo_ || window_->y() >= windowBeforeMove_->y())
            windowBeforeMove_.reset();
    }
}

// Tells how much taller than kHeight the window may get on its screen: 1000 free with a frame of
// 30 and a kHeight of 500 leaves 470. It counts from kHeight and not from the present height, so
// the answer does not shrink as the status area grows. Without a screen there is no limit.
int TarnexController::statusAreaRoom() const
{
    QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    const int frame = window_ ? std::max(0, window_->frameGeometry().height() - window_->height()) : 0;
    return std::max(0, screen->availableGeometry().height() - frame - mainwindow::kHeight);
}

void TarnexController::endSyncSheet()
{
    // done() and not reject(), which would only ask the controller again. It also emits finished,
    // which brings the main window back to its own width.
    if (syncSheetWindow_ && syncSheetWindow_->isVisible())
        syncSheetWindow_->done(0);
}

void TarnexController::goToNextPane()
{
    if (isWizardSheetShowing()) {
        wizardSheet_->goToNextPane();
        return;
    }
    // A wizard sheet on show takes the press first. After it the pane may deal with the press
    // itself by returning true, and only if it does not are the panes switched.
    TarnexPaneController* current = pane(currentPaneIndex_);
    if (current && current->handleNextButton())
        return;
    switchPanesInDirection(1);
}

void TarnexController::goToPreviousPane()
{
    // Escape in the sync sheet comes here too. A pane that handles the press keeps the sheet open;
    // otherwise the switch away from the settings closes it.
    TarnexPaneController* current = pane(currentPaneIndex_);
    if (current && current->handlePreviousButton())
        return;
    switchPanesInDirection(-1);
}

void TarnexController::sheetNextPressed()
{
    if (isWizardSheetShowing()) {
        wizardSheet_->nextPressed();
        return;
    }
    // The pane's answer is not used here: unlike goToNextPane, a press it does not handle leads to
    // no switch.
    if (TarnexPaneController* current = pane(currentPaneIndex_))
        current->handleNextButton();
}

void TarnexController::sheetPrevPressed()
{
    if (isWizardSheetShowing()) {
        wizardSheet_->prevPressed();
        return;
    }
    if (TarnexPaneController* current = pane(currentPaneIndex_))
        current->handlePreviousButton();
}

void TarnexController::switchToNamedPane(const QString& paneKey, int direction)
{
    switchOrFallBack(paneIndexForKey(paneKey), direction);
}

void TarnexController::switchOrFallBack(int target, int direction)
{
    if (pane(target)) {
        switchFromPaneAtIndex(currentPaneIndex_, target, direction);
        return;
    }
    QVLOG(qvlog::kXT, QString::asprintf(kLogNoController, target));
    // Two steps back from a missing target is the pane on the other side of the one it was reached
    // from: going forward from the last pane 4, target 5 is missing and pane 3 is tried. If that
    // is missing too, nothing changes.
    if (pane(target - 2 * direction))
        switchFromPaneAtIndex(currentPaneIndex_, target - 2 * direction, direction);
}

void TarnexController::switchPanesInDirection(int direction)
{
    // Steps over panes that ask to be skipped. The loop also ends past either end of the list,
    // where pane() gives null and switchOrFallBack takes over.
    int target = currentPaneIndex_ + direction;
    while (TarnexPaneController* candidate = pane(target)) {
        // The connecting pane leads only forward: entered going back, it would
        // find the phone open and return at once to the pane Previous left.
        const bool connectingGoingBack = direction < 0 && candidate->localizationKey() == key(kConnectingPane);
        if (!candidate->doSkipProcessing() && !connectingGoingBack)
            break;
        target += direction;
    }
    switchOrFallBack(target, direction);
}

// Carries out one switch in a fixed order: stop the old pane, record the new index, let the phone
// go if the target needs it, show the buttons and the view, and finish in animationDidEnd, which
// starts the new pane. Events are handled during the waits in between, so another switch can
// happen inside this one.
void TarnexController::switchFromPaneAtIndex(int from, int to, int direction)
{
    // The direction matters only for choosing the target, which is settled by now.
    Q_UNUSED(direction)
    TarnexPaneController* source = pane(from);
    TarnexPaneController* target = pane(to);
    if (!target)
        return;
    const QString sourceKey = source ? source->localizationKey() : QString();
    const QString targetKey = target->localizationKey();

    if (targetKey == key(kConnectingPane)) {
        // A phone counts as known only when it was picked in the phone list, has a stored clip
        // size and is not new. Any other way into the connecting pane marks it for storing; a
        // known phone leaves the flag as it was.
        const bool knownPhone = sourceKey == key(kSelectKnownDevice) && device_
            && device_->dorvantiDict().contains(key(kClipSizeWidth)) && !newPhone_;
        if (!knownPhone)
            deviceNeedsToBeStoredInDeviceList_ = true;
    }
    QVLOG(qvlog::kXT,
          fillFormat(key(kLogSwitching), {sourceKey.isEmpty() ? QStringLiteral("(null)") : sourceKey, targetKey}));
    enableChangeToNextPane(false);
    if (source)
        source->stopProcessing();
    // The indexes change before the wait below, so a switch made during it starts from this pane,
    // and the test after it can tell that one was made.
    previousPaneIndex_ = currentPaneIndex_;
    currentPaneIndex_ = to;

    if (targetKey == key(kSelectKnownDevice) || (targetKey == key(kConnectingPane) && syncDirectionChanged_)) {
        // Events are handled during this wait, so device_ is tested only after it.
        platform::runloop::runFor(kReleaseWait);
        if (device_)
            device_->releaseDorvantiStuff();
        for (const char* unloaded : {kContacts, kSyncSettings})
            if (TarnexPaneController* each = paneForKey(key(unloaded)))
                each->unload();
    }
    // A pane run by the wait above may have switched on already.
    if (currentPaneIndex_ != to)
        return;

    if (sourceKey == key(kSyncSettings))
        endSyncSheet();
    showPaneButtonsFor(targetKey);
    QWidget* view = target->wizardPaneView();
    if (targetKey == key(kSyncSettings)) {
        // The view goes into the sheet and not into the main window's pane area, and the pane is
        // prepared before the sheet opens.
        showInSyncSheet(view);
        target->prepareForDisplay();
        // open() returns at once instead of waiting for the sheet to close, so the pane is started
        // while the sheet is on show.
        if (syncSheetWindow_)
            syncSheetWindow_->open();
        animationDidEnd();
        return;
    }
    if (targetKey == key(kContacts)) {
        if (view)
            view->move(0, 0);
        // Prepared before the view goes in, the other way round from the ordinary panes below.
        // Coming from the connecting pane, that pane's view stays up through the wait.
        target->prepareForDisplay();
        if (sourceKey == key(kConnectingPane))
            platform::runloop::runFor(kContactsWait);
        addToPaneView(view);
        // Put off until control is back in the event loop. animationDidEnd looks up the current
        // pane when it runs, so after another switch it deals with the pane current by then.
        platform::runloop::performAfterDelay(
            this, QStringLiteral("animationDidEnd"), 0, [this] { animationDidEnd(); }, this);
        return;
    }
    addToPaneView(view);
    target->prepareForDisplay();
    animationDidEnd();
}

// The pane's key alone decides what shows. A control that a branch does not name keeps its state:
// the add phone button, for one, is hidden here only for the phone list.
void TarnexController::showPaneButtonsFor(const QString& targetKey)
{
    bool picture = false;
    if (targetKey == key(kSelectKnownDevice)) {
        // The status line (the search's progress) shares its spot with the
        // job list: the phone list shows the status line.
        setActionMasterPlaceHidden(true);
        setShown(addPhoneButton_, false);
        setShown(syncSettingsButton_, false);
        setShown(missingPhoneButton_, true);
        setShown(showPhonesButton_, false);
        setShown(tarnexLabel_, true);
        setProgressRowShown(true);
    } else if (targetKey == key(kContacts)) {
        setActionMasterPlaceHidden(false);
        setProgressRowShown(false);
        if (syncSettingsButton_) {
            // Set on each entry, so the button has its settings picture whatever it showed before.
            syncSettingsButton_->setImageNamed(key(kSyncSettingsImage), key(kSyncSettingsOverImage));
            syncSettingsButton_->show();
        }
        setShown(showPhonesButton_, true);
        setShown(missingPhoneButton_, false);
        setShown(tarnexLabel_, false);
        picture = true;
    } else {
        setShown(syncSettingsButton_, false);
        setShown(missingPhoneButton_, false);
        setShown(showPhonesButton_, false);
        setShown(tarnexLabel_, true);
        picture = targetKey == key(kConnectingPane) || targetKey == key(kSyncSettings);
        // The sync settings' sheet shows over the contacts pane.
        if (targetKey != key(kSyncSettings))
            setProgressRowShown(true);
    }
    showPhoneIcon(picture);
}

// The last step of a switch: the old view is hidden, the title set and the job list bound before
// the pane starts, so startProcessing finds the window ready.
void TarnexController::animationDidEnd()
{
    TarnexPaneController* current = pane(currentPaneIndex_);
    if (!current)
        return;
    // A switch to the pane already shown keeps its view.
    if (TarnexPaneController* previous = pane(previousPaneIndex_); previous && previous != current)
        if (QWidget* view = previous->wizardPaneView())
            view->hide();
    const QString name = current->localizedPaneName();
    setWindowTitle(name == key(kContactsPaneName) ? key(kContactsTitle) : name);
    const QString currentKey = current->localizationKey();
    if ((currentKey == key(kContacts) || currentKey == key(kMediaFiles)) && device_)
        services_->bindJobList(*device_);
    // Comes last because a pane may switch on at once from here, and later steps would then act
    // for a pane that is no longer current.
    current->startProcessing();
}

void TarnexController::setWindowTitle(const QString& title)
{
    if (!window_)
        return;
    window_->setWindowTitle(title);
    // The painted title bar shows it too.
    if (auto* view = window_->findChild<TarnexMainView*>())
        view->setTitle(title);
}

void TarnexController::disconnectDevice()
{
    // Left set, the flag would make the next switch to the connecting pane release the phone and
    // unload the panes once more.
    syncDirectionChanged_ = false;
    // What was said about the phone's settings goes with the phone.
    afterFirstSync_ = false;
    clearMessageShown(phoneMessageText_);
    // The phone itself is released within this switch, as in every completed switch to the phone
    // list.
    switchToNamedPane(key(kSelectKnownDevice), -1);
}

void TarnexController::phoneDocumentClosed(const MobileDeviceDocument* document)
{
    if (!device_ || !document)
        return;
    // The phone is ours by its document or, when the documents differ, by the same phone object
    // behind both. The null test keeps two missing phones from counting as a match.
    const bool ours = device_->document() == document
        || (device_->mfDevice() && device_->mfDevice() == document->mfDevice());
    if (!ours)
        return;
    // With the phone list already on show only the phone is released; a switch would stop that
    // pane and start it again.
    if (currentControllerName() == key(kSelectKnownDevice))
        device_->releaseDorvantiStuff();
    else
        disconnectDevice();
}

void TarnexController::deviceEjected()
{
    // The disconnect changes widgets, which Qt allows only on the main thread.
    platform::runloop::performOnMainThread([this] { disconnectDevice(); }, this);
}

void TarnexController::handleSyncDirectionChange()
{
    // Unlike disconnectDevice this leaves syncDirectionChanged_ alone, so the next switch to the
    // connecting pane still releases the phone first.
    switchToNamedPane(key(kSelectKnownDevice), -1);
}

void TarnexController::addPhonePressed()
{
    showAddPhone(false);
    switchToNamedPane(key(kSelectKnownDevice), 1);
}

void TarnexController::showAddPhone(bool show)
{
    // One way only: hiding the button does not bring the job list's place back.
    if (show)
        setActionMasterPlaceHidden(true);
    setShown(addPhoneButton_, show);
}

void TarnexController::openSettings()
{
    switchToNamedPane(key(kSyncSettings), 1);
}

void TarnexController::settingsButtonPressed()
{
    // Goes to the contacts pane whichever pane is current.
    if (TarnexPaneController* contacts = paneForKey(key(kContacts)))
        contacts->settingsButtonPressed();
}

void TarnexController::newHandset(const QString& how)
{
    if (TarnexPaneController* matrix = pane(kMatrixIndex))
        matrix->newHandset(how);
}

DeviceWindowController* TarnexController::getDeviceWindowController() const
{
    // Null without a phone or while the phone has no document, so callers have to test the result.
    MobileDeviceDocument* document = device_ ? device_->document() : nullptr;
    return document ? document->getDeviceWindowController() : nullptr;
}
