#pragma once

#include "devicewindow/ToolView.h"
#include "organizer/container/OrganizerPageMakers.h"
#include "organizer/tables/OrganizerViewProtocol.h"
#include "platform/Clock.h"
#include "widgets/ScaledImageButtonValidation.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class OrganizerTableView;
class SelectToolViewList;
class TrashImageButton;

// The organizer center of a phone window: a switch list of the organizer's
// pages (contacts, events and tasks, bookmarks, notes, the SMS mailbox and
// the sync settings, as far as the phone offers them) with the trash button
// below it, the chosen page beside it, the footer line the pages write, the
// update-info panel, and a notice in place of the pages when the phone offers
// no organizer service. It remembers the last page per phone, shows progress
// marks while an organizer kind is being read, and asks the questions of a
// direct phone update while the desktop sync is on.
class OrganizerView : public ToolView, public OrganizerViewProtocol, public NSValidatedScaledImageButton {
    Q_OBJECT

public:
    static constexpr double kReloadDelay = 0.56;
    static constexpr double kProgressInterval = 0.2;
    // The update-info panel moves left by its text's width divided by this.
    static constexpr double kUpdateInfoShift = 7.1;
    static constexpr int kHistoryNewest = 99999;
    static constexpr int kOrganizerTypes = 6;

    static inline const QString kLastOrganizerViewKey = QStringLiteral("Organizer.LastOrganizerView");
    static inline const QString kSyncWarnIfActiveKey = QStringLiteral("Common.SyncWarnIfActive");

    explicit OrganizerView(QWidget* parent = nullptr);
    ~OrganizerView() override;

    // ToolView
    void setup(DeviceWindowController* controller, MFDevice* device) override;
    void activate() override;
    void deactivate() override;
    bool canDeactivate() override;
    QString stateInfo() const override;
    void processStateInfo(const QString& rest) override;
    // The File and Edit menus serve the page on show.
    bool validatePaneCommand(panecommands::Command command) const override
    {
        return curPage_ && curPage_->validatePaneCommand(command);
    }
    void performPaneCommand(panecommands::Command command) override
    {
        if (curPage_)
            curPage_->performPaneCommand(command);
    }
    QUndoStack* undoStack() const override { return curPage_ ? curPage_->undoStack() : nullptr; }

    // Pages.
    void switchToView(const QString& identifier);
    // The switch list's action: its selected row.
    void switchSyncType();
    void switchToSynViewForRemote();
    void jumpToSMSEntry(const QVariant& message);
    bool smsFullView();
    bool loadFullSMSView();
    bool loadSynManagerView();
    // A history phone shows the archive of another date.
    void historyDateChanged(int index);

    // OrganizerViewProtocol
    void setFooterText(const QString& text) override;
    bool isActiveView(const QWidget* pane) override;
    void reloadData() override;
    bool isSyncEnabledForProperty(int property) override;
    void hideUpdateInfo() override;
    void displayUpdateInfo(const QPoint& point, const QString& text) override;
    void smsHandleSMS(const QVariantMap& info) override;
    bool hasWarnedSelection() const { return hasWarnedSelection_; }

    // The desktop sync and direct phone updates. The conflict sheet answers
    // 1 (switch the desktop sync off), 2 (use the last organizer state) or 0.
    int doRunSyncConflict();
    // Whether a direct phone update may run; asks once per view while the
    // phone's "Common.SyncWarnIfActive" is on.
    bool canSyncThisProperty(int property) override;
    bool validateScaledImageButton(NSScaledImageButton& button) override;
    // The trash button's action and the end of a drag into the trash: the
    // button does the work.
    Q_INVOKABLE void openOrganizerTrash() { }
    Q_INVOKABLE void dragEndedInTrash() { }

    // Tests replace the modal run of a sheet; the answer is the code it ends with.
    using SheetRunner = std::function<int(QDialog& sheet)>;
    void setSheetRunner(SheetRunner runner) { sheetRunner_ = std::move(runner); }

    // Parts.
    SelectToolViewList* syncTypeSwitchList() const { return list_; }
    QStringList rowIdentifiers() const { return rowIdentifiers_; }
    QString currentIdentifier() const { return curViewIdentifier_; }
    ToolView* currentPage() const { return curPage_; }
    OrganizerTableView* curToolView() const;
    // The page of the identifier, when made.
    ToolView* page(const QString& identifier) const { return pages_.value(identifier); }
    QLabel* footer() const { return footer_; }
    QWidget* contentArea() const { return content_; }
    QWidget* notAvailablePage() const { return notAvailable_; }
    QLabel* notAvailableMessage() const { return notAvailableMessage_; }
    QFrame* updateInfoPanel() const { return updateInfo_; }
    QLabel* updateInfoText() const { return updateInfoText_; }
    QWidget* debugView() const { return debugView_; }
    TrashImageButton* trashButton() const { return trashButton_; }
    QDialog* askSyncSheet() const { return askSyncSheet_; }
    QCheckBox* dontAskAgainBox() const { return dontAskAgain_; }
    QDialog* conflictSheet(bool engineActive) const { return engineActive ? activeConflict_ : inactiveConflict_; }
    bool inProgress() const { return inProgressTimer_.isActive(); }
    int didAskForSync() const { return didAskForSync_; }

    // Has the device window make this center for its organizer, with the
    // table pages made here and the SMS and sync pages as their makers give.
    static void install();
    // The table pages' makers (one address book for all windows).
    static void installTablePageMakers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildInterface();
    void installShortcuts();
    QDialog* makeSheet(const QString& name, const QString& text, const QList<QPair<QString, int>>& buttons);
    int runSheet(QDialog& sheet);
    OrganizerTableView* loadTablePage(const QString& identifier);
    ToolView* loadServicePage(const QString& identifier);
    void placePage(ToolView* page);
    void inProgressIdle();
    void setWindowTitleText(const QString& title);
    QString deviceName() const;

    SelectToolViewList* list_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* notAvailable_ = nullptr;
    QLabel* notAvailableMessage_ = nullptr;
    QFrame* updateInfo_ = nullptr;
    QLabel* updateInfoText_ = nullptr;
    QLabel* debugView_ = nullptr;
    TrashImageButton* trashButton_ = nullptr;
    QDialog* activeConflict_ = nullptr;
    QDialog* inactiveConflict_ = nullptr;
    QDialog* askSyncSheet_ = nullptr;
    QCheckBox* dontAskAgain_ = nullptr;
    QPointer<QDialog> runningSheet_;
    QPointer<QWidget> watchedWindow_;

    QHash<QString, QPointer<ToolView>> pages_;
    QStringList rowIdentifiers_;
    QPointer<ToolView> curPage_;
    QString curViewIdentifier_;
    platform::Timer inProgressTimer_;
    platform::Timer reloadTimer_;
    platform::Timer servicePagesTimer_;
    bool syncPageDue_ = false;
    bool hasWarnedSelection_ = false;
    bool isActivated_ = false;
    bool pageActivated_ = false;
    int didAskForSync_ = -1;
    SheetRunner sheetRunner_;
};
