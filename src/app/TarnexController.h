#pragma once

#include "app/RunningSyncs.h"
#include "app/TarnexPanes.h"
#include "app/TarnexRollOverButton.h"
#include "app/TarnexWindow.h"
#include "widgets/TarnexAlertSheet.h"

#include "lumwick/QVWizardCallbacks.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/gui/Animation.h"
#include "widgets/BasisOverlayView.h"
#include "widgets/BusyOverlayController.h"
#include "widgets/OverlayProgressBar.h"
#include "widgets/SheetQueue.h"

#include <QDialog>
#include <QLabel>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ActionMasterHdlr;
class AppcastVersionComparator;
class DeviceList;
class MFDevice;
class QVFeedBack;
class TarnexActionMasterHdlr;
class TarnexActionView;
class DeviceWindowController;
class MirrovanceDevice;
class MobileDeviceDocument;
class TarnexWizardSheet;

namespace platform {
class BluetoothDevice;
}

// What the main window asks of the parts that are not its own: the
// device-entry maker, the queue handler and the windows it opens. Each
// answers here as if the part were missing until the program hands over its
// own (TarnexController::setServices).
class TarnexControllerServices {
public:
    virtual ~TarnexControllerServices() = default;
    // The device-list entry for a wizard result and its Bluetooth device;
    // nothing when none can be made.
    virtual std::optional<QVariantMap> makeQVDeviceDictionary(const QVariantMap& /*properties*/,
                                                              const std::shared_ptr<platform::BluetoothDevice>&)
    {
        return std::nullopt;
    }
    // The main window's queue handler: cancel its jobs; bind it to the phone.
    virtual void cancelQueueJobs() {}
    virtual void bindJobList(MirrovanceDevice& /*phone*/) {}
    virtual void openOrganizerTrash() {}
    virtual bool openManualDocument() { return false; }
    // The desktop sync: the window is up and wants it; the program ends and
    // the phone's client (when the phone has a device-list entry) and the
    // general client go.
    virtual void syncFunctionalityRequired() {}
    virtual void removeSyncClients(const QVariantMap& /*phoneEntry*/) {}
};

// The main window's controller: owns the five panes and the phone object,
// switches between the panes wizard fashion, shows the buttons of each pane
// and the phone's picture, fades the window in at start and stops the pane
// on close; and the main window's services: the busy overlay and modal busy
// sessions, the job list's place, the sync outcome messages, the alert
// sheet, the wizard host callbacks and the debugging report.
class TarnexController : public QObject,
                         public QVWizardCallbacks,
                         public QVWizardNextPaneSwitch,
                         public QVWizardPreviousButton,
                         public SynchronizationFeedbackConsumer {
    Q_OBJECT

public:
    enum PaneIndex { kWelcomeIndex = 0, kMatrixIndex = 1, kConnectingIndex = 2, kContactsIndex = 3, kSyncSettingsIndex = 4 };
    static constexpr double kReleaseWait = 0.5;
    static constexpr double kContactsWait = 1.5;
    static constexpr double kPhonePictureFade = 1.5;
    static constexpr double kSyncFailedDelay = 0.1;
    static constexpr double kTooManyItemsDelay = 1.0;
    static constexpr int kShortNameLimit = 12;
    static constexpr int kActionPlaceShownY = -2;
    static constexpr int kHiddenY = -200;
    static constexpr int kMessageShownY = 6;
    // The status line's height in the status picture: two lines. A longer
    // message grows the line and the status area with it, as far as the
    // screen has room; beyond that the line scrolls.
    static constexpr int kMessageHeight = 28;
    static constexpr double kUnitTestOrderOutDelay = 0.1;
    static constexpr int kLogoTop = 14;
    static constexpr int kPictureAboveName = 20;
    static constexpr int kProgressSteps = 1000;
    static constexpr double kStopProgressDelay = 0.2;
    static constexpr int kSyncSheetHeight = 380;
    // Room between the sync sheet and its window's sides.
    static constexpr int kSyncSheetMargin = 20;
    // Widens the sync sheet to what the view in it needs (at least the main
    // window's width less 40); the main window widens with it while the sheet
    // shows, so the sheet stays inside it.
    void fitSyncSheet();

    using PaneFactory = std::function<std::unique_ptr<TarnexPaneController>()>;
    // The five panes in the order of their indexes.
    static std::vector<PaneFactory> standardPanes();

    // window: the main window built by mainwindow::create (its outlets are
    // found by name). list: the known phones.
    TarnexController(TarnexWindow* window, DeviceList& list, QObject* parent = nullptr);
    ~TarnexController() override;

    // The single controller while it lives (from awakeFromNib until
    // "AppWillQuit"); null otherwise.
    static TarnexController* sTarnexController();
    static void unregisterTarnexController();

    void setServices(std::unique_ptr<TarnexControllerServices> services);
    // The panes loadPaneControllersAndViews() makes (standardPanes() unless
    // set before the start).
    void setPaneFactories(std::vector<PaneFactory> factories) { paneFactories_ = std::move(factories); }
    TarnexControllerServices& services() { return *services_; }

    // Start: writes the sync engine's guard settings, loads the panes, shows
    // the first one and fades the window in; under unit tests the window is
    // put away and nothing more happens. Without fadeIn the window is left
    // for the caller's startFadeInOfWindow() (the program's start shows it
    // in a turn of the event loop of its own).
    void awakeFromNib(bool fadeIn = true);
    void prepareGUI();
    void loadPaneControllersAndViews();
    void showFirstView();
    void startFadeInOfWindow();
    // The program ends: the sync clients go.
    void applicationWillTerminate();
    // Replaces "@app@" once in every menu item title of the window's menus.
    void fixMenuApplicationName();
    static QString fixMenuTitle(const QString& title, const QString& name);
    // Fills each "%@" of a string-table format with the next argument.
    static QString fillFormat(QString format, const QStringList& arguments);
    // The localized count format (its "%d" form for one where it has one)
    // with its %d filled.
    static QString countText(const char* formatKey, int count);

    // The pane machine.
    int paneCount() const { return int(controllers_.size()); }
    TarnexPaneController* pane(int index) const;
    TarnexPaneController* paneForKey(const QString& key) const;
    int paneIndexForKey(const QString& key) const;
    int currentPaneIndex() const { return currentPaneIndex_; }
    int previousPaneIndex() const { return previousPaneIndex_; }
    QString currentControllerName() const;
    void switchToNamedPane(const QString& key, int direction);
    void switchPanesInDirection(int direction);
    void switchFromPaneAtIndex(int from, int to, int direction);
    void goToNextPane() override;
    void goToPreviousPane();
    void sheetNextPressed();
    void sheetPrevPressed();
    void disconnectDevice();
    // A phone's document has closed: when it holds the phone the main window
    // works on, the main window lets go of it (back on the phone list).
    void phoneDocumentClosed(const MobileDeviceDocument* document);
    // The window's title, also in its painted title bar.
    void setWindowTitle(const QString& title);
    void deviceEjected();
    void handleSyncDirectionChange();
    void addPhonePressed();
    void showAddPhone(bool show);
    void openSettings();
    void settingsButtonPressed();
    void newHandset(const QString& how);
    // The sheet in which the sync-settings pane is shown; ending it (also on
    // Escape, when the pane does not take the key) goes back to the pane
    // before.
    QDialog* syncSheetWindow() const { return syncSheetWindow_; }
    QWidget* syncPanelView() const { return syncPanelView_; }
    void endSyncSheet();

    // Buttons used by the panes.
    void enableChangeToNextPane(bool enable) override;
    void changeToNextPaneTitle(const QString& title);
    void setPreviousButtonEnabled(bool enable) override;
    void enableChangeToPreviousPane(bool enable) { setPreviousButtonEnabled(enable); }
    void changeToPreviousPaneTitle(const QString& title);
    void hidePreviousNextButtons();
    void showNextButton(bool next, bool previous);
    void showPreviousButton();
    void setMissingPhoneButtonEnabled(bool enable);
    void missingPhoneButtonShowsAssistant();
    void setCanUseDevice(bool canUse);
    // The wizard sheet (the wizard's selection and pairing panes over the
    // main window), made on first use; while it shows, Next, Previous and the
    // panes' calls go to it.
    TarnexWizardSheet* wizardSheet();
    bool isWizardSheetShowing() const;
    QDialog* sheetWindow() const;
    // Ends and orders out the sheet (the wizard sheet when none is given).
    void didEndWizardSheet(QDialog* sheet, int returnCode);
    void stopPhoneScanPressed();

    // Scan progress bar and status line.
    void startProgress(double min, double max);
    void setValuePercent(double percent);
    void incrementProgressBy(double step);
    void stopProgress();
    void stopProgressDelayed();
    void setMessageText(const QString& text);
    // A message about the shown phone's settings, which goes with the phone
    // when the window goes back to the phone list.
    void setPhoneMessageText(const QString& text);
    void setSuccessText(const QString& text);

    // The phone picture.
    void showPhoneIcon(bool show);
    void setDeviceName(const QString& name);
    static QString imageNameForQVID(int deviceID);
    // The picture name of a device-list entry: its identification, else the
    // picture of its model id.
    static QString pictureNameForEntry(const QVariantMap& entry);
    bool isShowingPhone() const { return showingPhone_; }
    // The phone's picture name: its identification, else the picture of its
    // model id; empty without a device-list entry.
    QString phonePictureName() const;
    // The picture shown for the phone ("<name>_big", or the default phone's
    // when the program has no picture of that name).
    QString shownPictureName() const { return shownPictureName_; }

    // Flags read by the panes.
    bool newPhone() const { return newPhone_; }
    void setNewPhone(bool on) { newPhone_ = on; }
    bool afterFirstSync() const { return afterFirstSync_; }
    void setAfterFirstSync(bool on) { afterFirstSync_ = on; }
    bool stopPhoneScan() const { return stopPhoneScan_; }
    void setStopPhoneScan(bool on) { stopPhoneScan_ = on; }
    bool syncDirectionChanged() const { return syncDirectionChanged_; }
    void setSyncDirectionChanged(bool on) { syncDirectionChanged_ = on; }
    bool deviceNeedsToBeStoredInDeviceList() const { return deviceNeedsToBeStoredInDeviceList_; }
    QString draggedFile() const { return draggedFile_; }
    void rememberDraggedFile(const QString& path) { draggedFile_ = path; }
    TarnexWindow* mainWindow() const { return window_; }
    DeviceList& deviceList() const { return list_; }
    TarnexPaneController* settingsController() const;

    // Outlets.
    QWidget* paneView() const { return paneView_; }
    QPushButton* goToNextPaneButton() const { return nextPaneButton_; }
    QPushButton* goToPreviousPaneButton() const { return previousPaneButton_; }
    QPushButton* specialPurposeButton() const { return specialPurposeButton_; }
    QPushButton* disconnectButton() const { return disconnectButton_; }
    TarnexRollOverButton* addPhoneButton() const { return addPhoneButton_; }
    TarnexRollOverButton* missingPhoneButton() const { return missingPhoneButton_; }
    TarnexRollOverButton* syncSettingsButton() const { return syncSettingsButton_; }
    TarnexRollOverButton* showPhonesButton() const { return showPhonesButton_; }
    QLabel* tarnexLabel() const { return tarnexLabel_; }
    QLabel* deviceImage() const { return deviceImage_; }
    QLabel* deviceNameField() const { return deviceName_; }
    QLabel* logoImageView() const { return logoImageView_; }
    QLabel* messageTextField() const { return messageTextField_; }
    QScrollArea* messageScroll() const { return messageScroll_; }
    QLabel* successImageView() const { return successImageView_; }
    QWidget* actionMasterPlace() const { return actionMasterPlace_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QPushButton* progressStopButton() const { return progressStopButton_; }

    // Wizard host callbacks. The device is always a phone object made here.
    void setDevice(std::shared_ptr<void> device) override;
    std::shared_ptr<void> device() const override;
    void setDeviceExpert(std::shared_ptr<DeviceExpert> expert) override;
    std::shared_ptr<DeviceExpert> deviceExpert() const override;
    std::shared_ptr<MirrovanceDevice> phoneObject() const { return device_; }
    // The window of the phone object's document; null without one.
    DeviceWindowController* getDeviceWindowController() const;
    DeviceWindowController* deviceWindowController() const { return getDeviceWindowController(); }
    void setPhoneObject(std::shared_ptr<MirrovanceDevice> phone);
    bool isValid(const QVariantMap& properties) override;
    QImage getStatusIcon(int state) override;
    static QString statusIconName(int state);

    // Busy overlay and modal busy sessions (the rules are the widgets' busy
    // overlay controller's). A session's handle is valid from its start until
    // it is ended; the controller owns the session. Null when a session runs
    // already.
    BusyOverlayController& overlay() const;
    void doShowBusyOverlay(bool show, int percent, QWidget* parentView)
    {
        overlay().doShowBusyOverlay(show, percent, parentView);
    }
    void myShowBusyOverlay(bool show, int percent, QWidget* parentView)
    {
        overlay().myShowBusyOverlay(show, percent, parentView);
    }
    void doProgressBusyOverlay(int percent) { overlay().doProgressBusyOverlay(percent); }
    void doProgressBusyOverlayAndDisplay(int percent) { overlay().doProgressBusyOverlayAndDisplay(percent); }
    void doProgressBusyIncrement(double step) override { overlay().doProgressBusyIncrement(step); }
    void doProgressBusyMessage(const QString& text) override { overlay().doProgressBusyMessage(text); }
    void doCloseBusyOverlayImmediatly() { overlay().doCloseBusyOverlayImmediatly(); }
    BusyModalSession* startBusyModalSession(QWidget* view, int percent) override
    {
        return overlay().startBusyModalSession(view, percent);
    }
    int pollBusyModalSession(BusyModalSession* session) override { return overlay().pollBusyModalSession(session); }
    void endBusyModalSession(BusyModalSession* session) override { overlay().endBusyModalSession(session); }
    void setOverlayCancel(std::function<void()> action) { overlay().setOverlayCancel(std::move(action)); }
    void overlayCancel() { overlay().overlayCancel(); }
    void setStayedOverlay(bool stayed) { overlay().setStayedOverlay(stayed); }
    BasisOverlayView* busyOverlay() const { return overlay().busyOverlay(); }
    OverlayProgressBar* overlayProgressBar() const { return overlay().overlayProgressBar(); }
    QLabel* busyMessage() const { return overlay().busyMessage(); }
    QPushButton* overlayCancelButton() const { return overlay().overlayCancelButton(); }
    bool isOverlayModal() const { return overlay().isOverlayModal(); }

    // The row of the scan's progress bar keeps its place on the panes that
    // search or connect; the contacts pane, where neither runs, takes it.
    void setProgressRowShown(bool shown);
    // The job list's place (it shares its spot with the status line).
    void setActionMasterPlaceHidden(bool hidden);
    bool actionMasterPlaceHidden() const { return actionMasterPlaceHidden_; }
    void adaptActionPanel(int rows);
    static int actionPanelHeight(int rows);
    // The open phone window's job queue view, or null.
    ActionMasterHdlr* actionMasterHdlr() const;
    // The main window's own job list in the job list's place, made on first
    // use (null when its form makes none).
    TarnexActionMasterHdlr* actionMaster();
    TarnexActionMasterHdlr* existingActionMaster() const;
    // Binds the job list to the phone object's open phone and hands it to
    // the phone's window; the list's place goes to the status line while
    // the list is empty.
    void bindActionMaster(MirrovanceDevice& phone);
    // Shows a job in the main window's list as well when the phone's window
    // keeps a queue view of its own.
    void showJobInList(const std::shared_ptr<QVFeedBack>& job);

    // Sync outcome.
    // The hub held back part of the phone's sync: the message says what and
    // why in place of "in sync".
    void syncHeldBack(const void* sender, const QString& reason);
    // The user answered about the held-back part in the phone's window: the
    // message says what was done, and kept items are written to the phone
    // by a sync of their kinds.
    void heldBackAnswered(const void* sender, const QVariantMap& userInfo);
    // The desktop store left a file of its folder out (path relative to the
    // folder): the status line says which and why. With no reason the file
    // is back or gone, and the status line no longer names it.
    void desktopFileLeftOut(const QString& relative, const QString& reason);
    // A sync of the desktop store failed, changing nothing, as a folder of it
    // could not be read: the status line names the folder and says why. With
    // no reason the folder is read again, and the status line no longer says so.
    void desktopSyncFailed(const QString& folder, const QString& reason);
    // The desktop store found every file of folders gone at once, or nearly
    // every one of a folder of many (another program cleaned them out): the
    // main window asks whether the phone should lose those items too (files
    // of the known ones gone), answer(keep) tells the store, and the status
    // line says what was done.
    void desktopFoldersEmptied(const QStringList& folders, int files, int known,
                               std::function<void(bool keep)> answer);
    // The hub held back changes made in the desktop folder (its guard against
    // mass changes): the main window asks whether the phone takes them
    // (deleted and changed items; deletesOnly when they only delete), and
    // answer tells the store (kDesktopHeldAnswerKeep, kDesktopHeldAnswerApply or
    // kDesktopHeldAnswerLater). While they wait no sync's end says "in sync", and
    // one that ends asks again. An empty reason: none waits any more.
    static constexpr int kDesktopHeldAnswerKeep = 0;
    static constexpr int kDesktopHeldAnswerApply = 1;
    static constexpr int kDesktopHeldAnswerLater = 2;
    void desktopChangesHeld(const QString& reason, int deleted, int changed, bool deletesOnly,
                            std::function<void(int answer)> answer);
    bool desktopChangesWait() const { return desktopHeld_.has_value(); }
    // The phone's version of an item lost a conflict to the computer's and
    // went to the trash: the end of the sync says how many did. A job that
    // no sync of this window started (the one opening the phone) is told as
    // it ends.
    void phoneVersionReplaced(const void* sender);
    // New items did not fit on the phone (it holds as many as it states): the
    // sync's end says how many in place of "in sync".
    void itemsLeftOutForRoom(const void* sender, int count);
    // Entries on the phone the sync could not read; their items' names. A
    // read tells all that its kind holds: a later read of the same kind in
    // the running sync (the job opening the phone ending in it) replaces the
    // earlier one's, never adds to it.
    void entriesUnreadable(const void* sender, int property, const QStringList& names);
    // The reason words for them, a few named.
    static QString unreadableText(const QStringList& names);
    // An entry on the phone was deleted from the phone's list by the hub's
    // changes during the running sync: its end says how many the sync
    // deleted. Outside a sync, the job that carried it says so as it ends.
    void itemDeletedByDesktop(const void* sender);
    void showNotSynced();
    // Takes the red rows of earlier syncs of the phone that failed (and of
    // Connect's battery check) out of its queue, once a sync has ended well.
    void removeFailedSyncRows();
    const QString& notSyncedReason() const { return notSyncedReason_; }
    // The phone's organizer holds changes made on this computer that the
    // phone has not got yet (an import, a deletion): no "in sync" then.
    bool phoneHasUnsentChanges() const;
    void showChangesWaiting();
    // The phone's organizer changed here: an "in sync" on show is put right,
    // and so is the changes' line once they were taken back (an import
    // undone): the phone is in sync again.
    void organizerChanged();
    // A sync of the contacts (0) or the calendar (1) of the phone begins with
    // the job, told before the job is queued: the status line names the kinds
    // once the last running sync has ended. Only the end of a job started
    // here counts, once.
    void syncStarted(int property, const std::shared_ptr<QVFeedBack>& job, const MFDevice* phone);
    // A phone's first sync (the read of the types its sync settings have just
    // switched on, before they apply), counted as a sync. A first sync that
    // went through says so at its end, once no sync runs: the phone's side
    // is on this computer, the desktop's goes over at the next sync; then
    // runs while it is still counted, so that the syncs it starts follow
    // with no moment between. A
    // first sync that failed is told as a sync that failed, naming the
    // phone's loss when the phone went.
    void firstSyncStarted(const std::shared_ptr<QVFeedBack>& job, const std::shared_ptr<MFDevice>& phone,
                          std::function<void()> then = {});
    bool syncing() const { return !runningSyncs_.empty(); }
    int syncCount() const { return runningSyncs_.count(); }
    // A sync started here for this phone has not ended.
    bool isSyncingPhone(const MFDevice* phone) const;
    // The outcomes of a job (the sender of "TarnexSyncSuccessful" or
    // "TarnexSyncFailed"). phoneLost: the sync failed because the phone went
    // (its line dropped or it was unplugged), not because a job failed with
    // the phone there or its window was closed. portInUse: the phone's port
    // was held by another program.
    void syncSuccessful(const void* job);
    void syncFailed(const void* job, bool phoneLost = false, bool portInUse = false);
    void syncFailedDelayed(bool phoneLost = false, bool portInUse = false);
    void syncTooManyItems(const QVariantMap& userInfo);
    void displayTooManyItems(const QVariantMap& userInfo);
    QString deviceName() const;
    QString phoneNameForMessages() const;

    // The alert sheet.
    // shown, when given, gets the sheet once it shows (after the sheets
    // queued before it).
    void beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                         const QString& otherButton, std::function<void(int)> didEnd, const QString& message,
                         int height, std::function<void(TarnexAlertSheet&)> shown = {});
    void beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                         const QString& otherButton, std::function<void(int)> didEnd, const QString& message);
    TarnexAlertSheet* alertSheet() const { return alertSheet_; }
    void warnNoNewPhones();
    void noNewPhoneSheetDidEnd(int returnCode);
    // The no-phone message of a USB search, with its road to Bluetooth; with
    // the names of storage phones attached (no modem) it names them instead
    // and offers the phone choice, which lists them.
    void warnNoPhoneFound(const QStringList& storagePhones = {});
    // A phone on Bluetooth is added in a new phone window's teach-in sheet,
    // where it is chosen, paired and opened.
    void addBluetoothPhone();
    void tellUserToRestartMirrovanceAndQuit();

    // The device list.
    void updateDeviceList();

    // Debugging report and help.
    void displayHelp(bool fromHelpKey, bool shift);
    void sendDebuggingInfo();
    // The comparator an updater uses to tell whether a feed entry is newer.
    AppcastVersionComparator& versionComparatorForUpdater() const;
    QString createLogFiles(bool includeSyncML);
    void toggleSyncMLAllowed(bool currentlyOn);
    QDialog* sendMailSheet() const { return sendMailSheet_; }
    void openOrganizerTrash();

    // Whether the program runs under its test main (which marks the
    // application object with kUnitTestMarker).
    static bool isRunningUnitTests();
    static constexpr const char* kUnitTestMarker = "marvestoUnitTests";

private:
    // A job started here ended without telling its outcome: its end code
    // tells it (nothing to do counts as gone through).
    void syncEndedUntold(const void* job, int code);
    void logSyncCount();
    // Sets the main window's width, keeping its centre where it was.
    void setMainWindowWidth(int width);
    // The main window's height: its usual one, and what the status area
    // has grown by; its top stays, unless its foot would leave the screen:
    // then it moves up, and back down to where it was once it shrinks.
    void fitMainWindowHeight();
    // How far the status area may grow with the main window still whole on
    // its screen.
    int statusAreaRoom() const;
    void findOutlets();
    void observe();
    void fadeInEnded();
    // Shows a pane's view in the pane view, which it fills.
    void addToPaneView(QWidget* view);
    void showInSyncSheet(QWidget* view);
    // Switches to target, or (logged) to target - 2 x direction when there is
    // no pane at target.
    void switchOrFallBack(int target, int direction);
    void animationDidEnd();
    void showPaneButtonsFor(const QString& key);
    void whitenTextFields(QWidget* view);
    void showProgressValue();
    void closeOverlayNow() { overlay().closeOverlayNow(); }
    QString localized(const char* key) const;

    TarnexWindow* window_ = nullptr;
    DeviceList& list_;
    std::unique_ptr<TarnexControllerServices> services_;
    std::vector<PaneFactory> paneFactories_;
    std::vector<std::unique_ptr<TarnexPaneController>> controllers_;
    std::shared_ptr<MirrovanceDevice> device_;
    int currentPaneIndex_ = -1;
    int previousPaneIndex_ = -1;
    bool deviceNeedsToBeStoredInDeviceList_ = false;
    QString draggedFile_;
    bool newPhone_ = false;
    bool afterFirstSync_ = false;
    bool stopPhoneScan_ = false;
    bool syncDirectionChanged_ = false;
    bool actionMasterPlaceHidden_ = false;
    bool showingPhone_ = false;
    // The first syncs running: the phone each one syncs and what follows it.
    struct FirstSync {
        std::weak_ptr<MFDevice> phone;
        std::function<void()> then;
    };
    std::map<const void*, FirstSync> firstSyncs_;
    RunningSyncs runningSyncs_{[this](const void* job, int code) { syncEndedUntold(job, code); }};
    QString notSyncedReason_;
    // New items of the running sync that did not fit on the phone.
    int itemsLeftOutForRoom_ = 0;
    // Entries the running sync could not read, by kind.
    QMap<int, QStringList> unreadableEntries_;
    // The desktop folder's file the status line says was left out, and that text.
    QString leftOutFile_;
    QString leftOutText_;
    // Every file of the desktop folder left out of the syncs, and why.
    QMap<QString, QString> leftOutFiles_;
    // A sync's end words, with the files left out said.
    QString withFilesLeftOut(const QString& text) const;
    // The desktop folder's changes the hub held back, waiting for the answer.
    struct DesktopHeld {
        QString reason;
        int deleted = 0;
        int changed = 0;
        bool deletesOnly = true;
        std::function<void(int)> answer;
        bool asking = false;
    };
    std::optional<DesktopHeld> desktopHeld_;
    // The question about folders emptied in the desktop folder is shown.
    bool desktopEmptiedAsking_ = false;
    void askAboutDesktopHeld();
    // The question about it while it shows: drawn anew whenever the held
    // part changes, so that it names what its answer does.
    QPointer<TarnexAlertSheet> desktopHeldSheet_;
    QString desktopHeldQuestion() const;
    const char* desktopHeldAlternate() const;
    // The failed sync of the desktop folder the status line tells.
    QString desktopFailureText_;
    // The shown phone's settings message.
    QString phoneMessageText_;
    // Clears the status line while it still shows text (a message the
    // store no longer stands by), and text.
    void clearMessageShown(QString& text);
    // Shows text in the status line.
    void showMessage(const QString& text);
    // Places the status line (in the status area while the job list is
    // hidden), as high as its text needs within the room there is, and the
    // success tick beside its first line; while the job list is shown, the
    // area is as high as its running job's row needs.
    void placeMessage();
    // A part of the running sync failed: its end reads as a failure, not "in sync".
    bool syncPartFailed_ = false;
    // The phone's versions replaced by the computer's during the running sync.
    int phoneVersionsReplaced_ = 0;
    // The phone's entries that the hub's changes deleted during the running
    // sync, and the deletions waiting for the phone as it began.
    int itemsDeletedByDesktop_ = 0;
    int deletionsAtStart_ = 0;
    // Deletions a sync carried to the phone that no sync's end told yet (a
    // sync that failed after carrying them) are kept by the phone's serial
    // number in the user defaults (kDeletionsCarriedUntoldKey), across
    // starts: the same phone's next sync that ends in sync tells them with
    // its own, another phone's does not. Answers the shown phone's, and
    // forgets them.
    static constexpr const char* kDeletionsCarriedUntoldKey = "SyncDeletionsCarriedUntold";
    int takeDeletionsCarriedUntold();
    // The serial number of the phone shown, whose syncs the counts above are.
    QString shownPhoneSerial() const;
    // The sync running has shown its failure's sheet: a later job of it that
    // fails (or is cancelled by that failure) shows none of its own.
    bool failureShown_ = false;
    // The deletions the sync that ends carried, kept for its words.
    void settleCarriedDeletions();
    // What jobs that no sync of this window started decided, not told yet:
    // phone versions replaced, entries the hub's changes deleted, and the
    // deletions waiting for the phone before the first of those.
    struct UntoldDecisions {
        int replaced = 0;
        int deleted = 0;
        int waitingBefore = 0;
        bool any() const { return replaced > 0 || deleted > 0; }
    };
    UntoldDecisions untold_;
    // Says what untold_ holds (the replaced versions, the deletions that
    // reached the phone) and forgets it. The deletions still waiting stay for
    // the job that carries them, unless a sync of this window begins (it
    // counts them).
    void tellUntoldDecisions(bool syncBegins = false);
    // A sync begins where none ran: the words of the last one start anew.
    void beginSyncCounting();
    // Ends the job's part of a sync of this window; false for a job no such
    // sync started, whose decisions are told when no sync runs.
    bool endsOwnSync(const void* job);
    // The phone's entries deleted on this computer, waiting to be deleted on the phone.
    int deletionsWaitingForPhone() const;
    // The status line says the phone is in sync.
    bool inSyncShown_ = false;
    // The line that tells of changes waiting for the phone, and the "in
    // sync" it replaced (empty when none did).
    QString changesWaitingText_;
    QString inSyncBeforeChanges_;
    // The kinds synced since the status line last said a sync ended.
    bool syncedContacts_ = false;
    bool syncedCalendar_ = false;
    double progressMin_ = 0;
    double progressMax_ = 1;
    double progressValue_ = 0;
    QString shownPictureName_;
    platform::gui::Animation pictureFade_;

    QPointer<QWidget> paneView_;
    QPointer<QPushButton> nextPaneButton_;
    QPointer<QPushButton> previousPaneButton_;
    QPointer<QPushButton> specialPurposeButton_;
    QPointer<QPushButton> disconnectButton_;
    QPointer<TarnexRollOverButton> addPhoneButton_;
    QPointer<TarnexRollOverButton> missingPhoneButton_;
    QPointer<TarnexRollOverButton> syncSettingsButton_;
    QPointer<TarnexRollOverButton> showPhonesButton_;
    QPointer<QLabel> tarnexLabel_;
    QPointer<QLabel> deviceImage_;
    QPointer<QLabel> deviceName_;
    QPointer<QLabel> logoImageView_;
    QPointer<TarnexActionView> statusArea_;
    QPointer<QLabel> messageTextField_;
    // The status line's scrolling frame (the line itself is its content).
    QPointer<QScrollArea> messageScroll_;
    // Where the main window was before it moved up to keep its foot on the
    // screen, and where it moved to.
    std::optional<QPoint> windowBeforeMove_;
    QPoint windowMovedTo_;
    QPointer<QLabel> successImageView_;
    QPointer<QWidget> actionMasterPlace_;
    QPointer<QProgressBar> progressIndicator_;
    QPointer<QPushButton> progressStopButton_;
    QPointer<TarnexAlertSheet> alertSheet_;
    QPointer<SheetQueue> sheets_;
    QPointer<QDialog> sendMailSheet_;
    QPointer<QDialog> syncSheetWindow_;
    QPointer<QWidget> syncPanelView_;
    QPointer<TarnexWizardSheet> wizardSheet_;
    QPointer<TarnexActionMasterHdlr> actionMaster_;

    mutable std::unique_ptr<BusyOverlayController> overlay_;
};
