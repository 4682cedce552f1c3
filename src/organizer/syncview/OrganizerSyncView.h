#pragma once

#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/syncview/CheckBoxTableView.h"
#include "organizer/syncview/FixedCollapsibleBox.h"
#include "organizer/tables/OrganizerTableView.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "widgets/CollapsibleBoxDelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NSCollapsButton;
class OrganizerHost;
class QAbstractButton;
class QButtonGroup;
class QVFeedBack;
class SyncGroupsModel;

// The sync settings of a phone: whether the desktop sync engine keeps this
// phone's organizer data in step with the computer, in which direction,
// which side wins, and per kind of data (contacts, calendars, bookmarks,
// notes) whether it syncs, which groups or calendars take part, which group
// new items join and the calendar's time window. It edits the phone's work
// sync environment and applies it through the phone's job queue (or at once
// when no job can be made). Two states: waiting (the engine's information or
// the work environment is not there yet: a spinner, the boxes collapsed) and
// configure.
//
// It is the organizer's "SyncManager" page: made with a parent, then
// awakeFromNib() and setup(controller, device, organizer). The main window's
// sync-settings pane shows it without organizer (and may have no device
// window controller: the busy overlay is then not shown).
class OrganizerSyncView : public OrganizerTableView,
                          public CollapsibleBoxDelegate,
                          public ScrollReflecting,
                          public OrganizerSyncPage {
    Q_OBJECT

public:
    static inline const QString kFormName = QStringLiteral("OrganizerSyncView");
    static inline const QString kPageName = QStringLiteral("SyncManager");

    // Device settings.
    static inline const QString kSyncModeSetting = QStringLiteral("Common.SyncMode");
    // The conflict rule: YES (the pop-up's tag 1) when the computer's version
    // wins, as the kinds' "MacIsMaster" says. The stored name reads the other
    // way round and stays for the settings files that hold it.
    static inline const QString kMobileIsMasterSetting = QStringLiteral("Common.SyncMobileIsMaster");
    static inline const QString kWarnIfActiveSetting = QStringLiteral("Common.SyncWarnIfActive");
    static inline const QString kWarnForBackUpSetting = QStringLiteral("Common.SyncWarnForIAppBackUp");
    static inline const QString kSerialNoSetting = QStringLiteral("Common.SerialNo");
    // Sync environment keys.
    static inline const QString kEngineEnabledKey = QStringLiteral("SyncEngineEnabled");
    static inline const QString kSyncModeKey = QStringLiteral("SyncMode");
    // The manual's chapter on synchronisation ("MBookMark_7"), where "?" leads.
    static constexpr unsigned kHelpBookmark = 7;
    static inline const QString kMacIsMasterKey = QStringLiteral("MacIsMaster");
    static inline const QString kUseAllGroupsKey = QStringLiteral("UseAllGroups");
    static inline const QString kGroupsKey = QStringLiteral("Groups");
    static inline const QString kTargetGroupKey = QStringLiteral("TargetGroup");
    static inline const QString kTargetGroupNameKey = QStringLiteral("TargetGroupName");
    // Set on a target pop-up that names the one target there is (no
    // calendar known yet): shown, not chosen.
    static constexpr const char* kNamedTargetProperty = "namesItsTarget";
    static inline const QString kOnlyWithPhoneNumbersKey = QStringLiteral("SyncOnlyWithPhoneNumbers");
    static inline const QString kOlderThanKey = QStringLiteral("OlderThan");
    static inline const QString kYoungerThanKey = QStringLiteral("YoungerThan");
    static inline const QString kGroupNameKey = QStringLiteral("name");
    static inline const QString kGroupEnabledKey = QStringLiteral("enabled");
    static inline const QString kGroupReadOnlyKey = QStringLiteral("read only");
    static inline const QString kUnnamedGroup = QStringLiteral("???");
    // Notifications.
    static inline const QString kSyncSwitchedOff = QStringLiteral("DorvantiSyncManagerViewSyncSwitchedOff");
    static inline const QString kSyncSwitchedOnOff = QStringLiteral("DZSyncSwitchedOnOffNotification");
    static inline const QString kSyncEngineSwitchedOnOff = QStringLiteral("DZ-SyncEngineSwitchedOnOff");
    static inline const QString kSyncEngineEnvironmentActive = QStringLiteral("SyncEngineEnvironmentActive");

    static constexpr int kBoxSpacing = 35;
    static constexpr int kHiddenPosition = -1234;
    static constexpr double kRestoreScrollDelay = 0.12;
    static constexpr double kGroupUpdateDelay = 0.12;
    static constexpr double kApplyDelay = 0.34;
    static constexpr double kLeaveApplyDelay = 0.12;
    static constexpr double kFirstSyncScrollDelay = 0.1;
    static constexpr int kLineScroll = 16;
    static constexpr int kBadgeRadius = 9;
    static constexpr int kBadgePadding = 20;
    static constexpr int kBadgeFontSize = 10;
    // The date pop-ups' items in order, in days; items past these get 0.
    static constexpr std::array<int, 12> kDateTags{7, 14, 31, 61, 183, 366, 0, 0, 0, 0, 0, 0};
    static constexpr int kTwoWeeksDays = 14;

    // The kinds, by organizer type.
    enum Kind { Contacts = 0, Calendars = 1, Notes = 2, Bookmarks = 3 };

    explicit OrganizerSyncView(QWidget* parent = nullptr);
    ~OrganizerSyncView() override;

    // The main window's part (afterFirstSync, setSyncDirectionChanged); the
    // shared host when none is set.
    void setHost(OrganizerHost* host) { host_ = host; }
    OrganizerHost* host() const;

    // Life.
    void awakeFromNib() override;
    using OrganizerTableView::setup;
    void setup(DeviceWindowController* controller, MFDevice* device, OrganizerViewProtocol* organizer) override;
    void activate() override;
    void deactivate() override;
    bool canDeactivate() override;
    bool canProcessStateInfo() const override { return false; }
    void windowWillClose(QWidget* window) override;
    bool isSyncEnabledForProperty(int property) const override;
    // The same answer for a phone without a page.
    static bool isSyncEnabledForProperty(MFDevice& device, int property);

    // States.
    bool isWaiting() const { return waiting_; }
    void showWaitingState();
    void showConfigureState();
    void syncEngineActive(const platform::Notification& notification);
    bool refreshDicts();

    // Boxes.
    void setupSyncSettingsBox();
    void setUpInfoField();
    void updateContacts();
    void updateCalendars();
    void updateBookmarks();
    void updateNotices();
    void updateKind(int kind);

    // Actions of the form.
    void switchSyncManagerOnOff(bool on);
    void switchSyncDirection(int tag);
    void setSyncDirection(int tag);
    void switchSyncMaster(int tag);
    void switchFirstContactsSyncBehavior(int tag);
    void switchFirstCalendarSyncBehavior(int tag);
    void switchSyncKindOnOff(int kind, bool on);
    void switchSyncContactsOnOff(bool on) { switchSyncKindOnOff(Contacts, on); }
    void switchSyncCalenderOnOff(bool on) { switchSyncKindOnOff(Calendars, on); }
    void switchSyncBookmarksOnOff(bool on) { switchSyncKindOnOff(Bookmarks, on); }
    void switchSyncNoticesOnOff(bool on) { switchSyncKindOnOff(Notes, on); }
    void switchOnlySyncWithPhoneNumbers(bool on);
    void selectAllContactsGroups(int tag);
    void selectAllCalendarsGroups(int tag);
    void selectEventsBefore(int tag);
    void selectEventsNext(int tag);
    void settingsISyncWarnReplace(bool on);
    void settingsWarnOnStartup(bool on);
    // A null id is the "all" item.
    void changeContactTargetGroup(const QString& groupId);
    void changeCalendarTargetGroup(const QString& groupId);
    void changeBookmarksTargetGroup(const QString& groupId);
    // With a sender: through the job queue; without: at once.
    void applyNowToSync(const QObject* sender);
    void applyNowFeedBackNotify(const platform::Notification& notification);
    void doPerformApply();
    // The apply that waits after its read went through, done at once.
    void performPendingApply();
    void expandBox(QObject* sender);
    void checkUserHelp() { }
    void checkFirstUpdate() { }
    void enableFirstSyncButtons(bool enable);

    // A group's "name" in the kind's "Groups"; null when it is not there.
    static QString nameForTarget(const QString& groupId, const QVariantMap& propertyDict);
    // Selects the date pop-up item for seconds: the item tagged with its
    // days, else the item with the next lower tag; 0 (or no number) selects
    // nothing new.
    static void setCalEventsPop(QComboBox* popUp, const QVariant& seconds);

    // The warn-replace box: the hub's guard against mass changes.
    static bool isISyncAirBag();
    static void setISyncAirBag(bool on);
    static void animateViewAndSiblings(QWidget* view, const QRect& target);

    // Buttons and validation ("applyNowToSync:", "switchSyncManagerOnOff:",
    // "openOrganizerTrash:", "closeSettings:", ...).
    bool validateScaledImageButton(const QString& action) const;
    void revalidateButtons();
    bool checkApplyNow() const;
    bool workDiffersFromMain() const;
    bool isApplyRunning() const { return bool(applySyncFeedBack_); }
    // The queued read of the types the settings switch on, until it has ended.
    std::shared_ptr<QVFeedBack> applyFeedBack() const { return applySyncFeedBack_; }

    // The row badge in the organizer's pane list.
    QString badgeText() const;
    QRect badgeRectForFrame(const QRect& frame) const;
    void drawSlaveWithFrame(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) override;
    int slaveWidthForFrame(const QRect& frame, const QVariant& context) const override;

    // Scrolling.
    // The content as wide as the scroll view shows (or as its boxes need at
    // least), each box as high as its content asks at that width, the boxes
    // stacked again and the content as high as they reach. While a box
    // animates this waits for the animation's end.
    void fitContentToView();
    void reflectScrolling(int heightChange) override;
    void scrollToTop();
    // Shows the first-sync box whole, scrolled as little as that needs.
    void scrollToFirstSyncBox();
    void scrollToY(int y);
    void restorePos();
    QPoint scrollPosition() const;

    // CollapsibleBoxDelegate: the standard animation of the box and its siblings.
    bool collapsibleBox(CollapsibleBox& box, const QRect& frame, bool expanding) override;

    // Parts of the form (tests and the sync-settings pane reach them by name too).
    FixedCollapsibleBox* box(int kind) const;
    FixedCollapsibleBox* generalBox() const { return generalBox_; }
    FixedCollapsibleBox* firstSyncBox() const { return firstSyncBox_; }
    QComboBox* directionPopUp() const { return directionPopUp_; }
    QComboBox* masterPopUp() const { return masterPopUp_; }
    QComboBox* targetPopUp(int kind) const;
    QComboBox* eventsBeforePopUp() const { return eventsBeforePopUp_; }
    QComboBox* eventsNextPopUp() const { return eventsNextPopUp_; }
    CheckBoxTableView* groupsTable(int kind) const;
    QAbstractButton* engineCheck() const;
    // A default button of the window outside this view (a sheet's Done), shown
    // and enabled; null when none.
    QPushButton* windowDefaultButton() const;
    QCheckBox* warnReplaceCheck() const { return warnReplaceCheck_; }
    QCheckBox* warnOnStartupCheck() const { return warnOnStartupCheck_; }
    QLabel* infoField() const { return infoField_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* infoButton() const { return infoButton_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* contentView() const { return contentView_; }

    // The work environment and its kind dictionaries (null when absent).
    QVariantMap* syncEnvData() const { return syncEnvData_; }
    std::optional<QVariantMap> kindData(int kind) const;
    QString serialNumSyncOnOff() const { return serialNumSyncOnOff_; }

Q_SIGNALS:
    // Escape passed the leave checks.
    void leaveRequested();

protected:
    // The questions, as the user answers them. The direction question
    // answers true for "OK"; a sheet's done gets the index of the button
    // (0 default, 1 alternate, 2 other).
    virtual bool confirmDirectionChange();
    virtual void showWarningSheet(const QString& title, const QString& message, const QStringList& buttons,
                                  std::function<void(int)> done);
    // A question that keeps the page: answered gets the button and says
    // whether the answer lets the page go.
    void askBeforeLeaving(const QString& title, const QString& message, const QStringList& buttons,
                          std::function<bool(int button)> answered);
    // Makes and starts the apply container; null when it cannot be made or
    // started.
    virtual std::shared_ptr<QVFeedBack> startApplyContainer();
    void keyPressEvent(QKeyEvent* event) override;
    // The scroll view's new width and the boxes' changed content refit the content.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SyncGroupsModel;

    void findOutlets();
    void connectActions();
    // Answers the lowest edge of the boxes shown plus the space under it.
    int stackKindBoxes();
    std::vector<FixedCollapsibleBox*> allBoxes() const;
    bool kindSupported(int kind) const;
    QVariant deviceSetting(const QString& key) const;
    void setDeviceSetting(const QString& key, const QVariant& value);
    bool engineOn() const;
    qlonglong kindSyncMode(int kind) const;
    void fillTargetPopUp(int kind);
    void setKindValue(int kind, const QString& key, const QVariant& value);
    void postSyncEngineSwitchedOnOff();
    void redrawToolList();
    void hideBusyOverlay();
    void scheduleUpdate(int kind);
    void switchEngineOffByUser();
    static void selectTag(QComboBox* popUp, int tag);
    static int selectedTag(const QComboBox* popUp, int fallback);

    OrganizerHost* host_ = nullptr;
    QPointer<QScrollArea> scrollView_;
    QPointer<QWidget> contentView_;
    // The wheel scrolls the settings rather than the pop-up menus under it.
    bool wheelPassesFields_ = false;
    QPointer<QWidget> waitingView_;
    QPointer<QProgressBar> waitingIndicator_;
    QPointer<QPushButton> infoButton_;
    QPointer<QLabel> infoField_;
    QPointer<FixedCollapsibleBox> generalBox_;
    QPointer<FixedCollapsibleBox> firstSyncBox_;
    std::array<QPointer<FixedCollapsibleBox>, 4> kindBoxes_;
    QPointer<NSCollapsButton> firstSyncCollapse_;
    QPointer<QComboBox> directionPopUp_;
    QPointer<QLabel> directionText_;
    QPointer<QComboBox> firstContactsPopUp_;
    QPointer<QComboBox> firstCalendarPopUp_;
    QPointer<QComboBox> masterPopUp_;
    QPointer<QLabel> masterTip_;
    QPointer<QCheckBox> warnReplaceCheck_;
    QPointer<QCheckBox> warnOnStartupCheck_;
    std::array<QPointer<QComboBox>, 4> targetPopUps_;
    std::array<QPointer<CheckBoxTableView>, 4> groupsTables_;
    std::array<QButtonGroup*, 4> matrices_{};
    std::array<SyncGroupsModel*, 4> groupsModels_{};
    QPointer<QCheckBox> phoneNumbersCheck_;
    QPointer<QComboBox> eventsBeforePopUp_;
    QPointer<QComboBox> eventsNextPopUp_;
    QPointer<QPushButton> applyButton_;

    QVariantMap* syncEnvData_ = nullptr;
    QList<QPointer<FixedCollapsibleBox>> collapseCache_;
    QPoint scrollCache_;
    std::shared_ptr<QVFeedBack> applySyncFeedBack_;
    QString serialNumSyncOnOff_;
    bool waiting_ = false;
    bool configured_ = false;
    platform::Timer restoreTimer_;
    platform::Timer applyTimer_;
    platform::Timer leaveApplyTimer_;
    platform::Timer firstSyncScrollTimer_;
    platform::Timer fitTimer_;
    std::array<platform::Timer, 4> groupUpdateTimers_;
};
