#pragma once

#include "widgets/BetterSplitView.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "devicewindow/AnimatedHistoryContainer.h"
#include "devicewindow/TimeController.h"
#include "devicewindow/ToolView.h"

#include <QPointer>

class QLabel;
class QPushButton;

class AnimatedHistoryContainer;
class TimeController;

// The connection center: the phone's picture, name, model, connection type,
// battery and last backup, and a "Back Up Now" button (wired by the phone
// menu); beside them the strip of the archive's snapshot dates; below them,
// in the lower pane of a split view, the window's job queue. In a history
// window the center is titled "Archive of ..." with the chosen date, and
// choosing another date shows the archive as it was then in the file browser
// and the organizer.
class HistoryView : public ToolView {
    Q_OBJECT

public:
    static constexpr int kSummaryHeight = 300;
    static constexpr int kQueueHeight = 140;
    // A backup's snapshot is dated a moment after the backup's end is
    // recorded (to the second): within this they are one.
    static constexpr int kSnapshotSlackSeconds = 60;

    explicit HistoryView(QWidget* parent = nullptr);
    ~HistoryView() override;

    void setup(DeviceWindowController* controller, MFDevice* device) override;
    void setMFDevice(MFDevice* device) override;
    // Whether connecting may start now, for the phone of entry when one is
    // named. A live phone's window (or one without a phone) connects any
    // phone; an archive's window takes no phone itself and connects only a
    // phone that is there, which comes in a window of its own.
    bool checkRunningEnviroment(const QVariantMap& entry = {}) const;
    void setConnect(bool connect) { connect_ = connect; }
    bool isConnect() const { return connect_; }
    // Hands the cancel of an adding to the device list.
    void cancelDeviceAdding();
    void switchToControlerCenter(const QString& center);
    QString controlerCenter() const { return controlerCenter_; }
    // The phone's own name, else maker and model.
    static QString shownName(const MFDevice& device);
    // Refreshes the picture, name, connection and battery.
    void showDevice();

    // State strings: the chosen snapshot's index; "Wizard" opens the
    // teach-in.
    void processStateInfo(const QString& rest) override;
    QString stateInfo() const override;
    // Fills the strip from the archive (the time controller's snapshots).
    void reloadHistory();
    // When the phone's last complete backup ended, as the backup recorded it
    // in the phone's settings; invalid before the first one.
    static QDateTime lastBackupTime(const MFDevice& device);
    // "Last backup: <when>", and when that backup found nothing new (the
    // newest backup snapshot is older) since when.
    static QString lastBackupText(const MFDevice& device, const QList<TimeController::Snapshot>& snapshots);
    // A date chosen (strip or state string): both time controllers follow.
    void chooseDate(int index);
    TimeController* timeController() const { return timeController_; }
    AnimatedHistoryContainer* historyStrip() const { return strip_; }
    QLabel* modelLabel() const { return model_; }
    QLabel* lastBackupLabel() const { return lastBackup_; }
    QLabel* titleLabel() const { return title_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* connectionLabel() const { return connection_; }
    QLabel* batteryLabel() const { return battery_; }
    QPushButton* backUpNowButton() const { return backUpNow_; }
    // "Connect": enabled while the phone is known to be lost.
    QPushButton* connectAgainButton() const { return connectAgain_; }
    // The line under Back Up Now that says why it is greyed (hidden when empty).
    void setBackUpNowReason(const QString& reason);
    QLabel* backUpNowReasonLabel() const { return backUpReason_; }
    BetterSplitView* splitView() const { return split_; }

private:
    // Follows the phone's completed backups and listings.
    void observeDevice(MFDevice* device);

    QPointer<QLabel> picture_;
    QPointer<QLabel> name_;
    QPointer<QLabel> connection_;
    QPointer<QLabel> battery_;
    QPointer<QLabel> model_;
    QPointer<QLabel> lastBackup_;
    QPointer<QLabel> title_;
    QPointer<QLabel> backUpReason_;
    QPointer<AnimatedHistoryContainer> strip_;
    QPointer<TimeController> timeController_;
    QPointer<QPushButton> backUpNow_;
    QPointer<QPushButton> connectAgain_;
    QPointer<BetterSplitView> split_;
    QString controlerCenter_;
    bool connect_ = false;
    quint64 backupObserver_ = 0;
};
