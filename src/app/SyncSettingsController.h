#pragma once

#include "app/TarnexPanes.h"

#include "platform/Clock.h"

#include <QPointer>
#include <QString>

#include <memory>

class MFDevice;
#include "organizer/syncview/OrganizerSyncView.h"
class QLabel;
class QPushButton;

// The sync settings of the open phone, shown in the main window's sync sheet
// over the contacts pane: the organizer's sync view (without organizer) and
// a Done button. Done (or Escape) keeps the engine of a known phone whose
// direction changed off until the new settings are applied, applies them
// through the phone's job queue and goes back to the contacts pane.
class SyncSettingsController : public TarnexPaneController {
public:
    // The wait after the view is shown (seconds).
    static constexpr double kStartWait = 0.5;

    SyncSettingsController();
    ~SyncSettingsController() override;

    QString defaultNibName() const override;
    QString localizationKey() const override;

    // Loads the sync view on first use and shows it.
    void startProcessing() override;
    void stopProcessing() override;
    void unload() override;
    // Ends the sheet and goes back to the contacts pane.
    bool handleNextButton() override;
    // Escape in the sheet: as Done.
    bool handlePreviousButton() override;

    // Done: the steps of leaving the settings (see the class comment).
    void closeSettings();
    // Switches the phone's desktop sync on (for a new phone with contacts and
    // calendars, the phone's side first), loading the view for it when needed.
    void enableGlobalSync();

    OrganizerSyncView* syncSettingsView() const { return syncSettingsView_; }
    QWidget* contentView() const { return contentView_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The line shown in place of a view that did not load.
    QLabel* loadFailedLabel() const { return loadFailedLabel_; }
    bool isApplyPending() const { return applyTimer_.isActive(); }

    // The form the view is loaded from (tests name a missing one).
    void setSyncViewForm(const QString& name) { syncViewForm_ = name; }

private:
    void findOutlets();
    bool loadSyncView();
    void showLoadFailed();
    void applySettings();

    QPointer<QWidget> contentView_;
    QPointer<OrganizerSyncView> syncSettingsView_;
    QPointer<QPushButton> closeButton_;
    QPointer<QLabel> loadFailedLabel_;
    std::weak_ptr<MFDevice> mfDevice_;
    QString syncViewForm_;
    platform::Timer applyTimer_;
};
