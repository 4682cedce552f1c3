#pragma once

#include "app/TarnexPanes.h"

#include "organizer/tables/OrganizerViewProtocol.h"
#include "platform/Clock.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MFDevice;
#include "organizer/contacts/OrganizerContactsView.h"
class QLabel;
class QVFeedBack;
#include "app/TarnexRollOverButton.h"

namespace platform {
struct Notification;
}

// The main window's pane once a phone is connected: the phone's contacts in
// the organizer's contacts table (the pane stands in as its organizer), and
// three buttons that sync the contacts, the calendar or both. On its first
// display for a phone it switches the phone's desktop sync on; for a new
// phone it opens the sync settings first and keeps the buttons disabled until
// the main window enables them.
class ContactsController : public TarnexPaneController, public OrganizerViewProtocol {
public:
    static constexpr int kContactsProperty = 0;
    static constexpr int kCalendarProperty = 1;
    static constexpr int kUpdatePriority = 1;
    // The buttons come on one after the other (seconds after the enabling).
    static constexpr double kContactsDelay = 0.4;
    static constexpr double kCalendarDelay = 0.8;
    static constexpr double kAllDelay = 1.2;
    // A phone name this long or longer is "your phone" in the messages.
    static constexpr int kShortNameLimit = 12;

    ContactsController();
    ~ContactsController() override;

    QString defaultNibName() const override;
    QString localizationKey() const override;

    // Pane hooks.
    void prepareForDisplay() override;
    void startProcessing() override;
    void stopProcessing() override;
    // Goes to the sync settings; the main window does not switch on its own.
    bool handleNextButton() override;
    void unload() override;
    void settingsButtonPressed() override { handleNextButton(); }
    // Sent by the main window with the job list's hidden flag.
    void setButtonsEnabled(bool enabled) override;

    // The message of the main window's status line for a display: the first
    // sync of a new phone, the end of its first settings, or the usual one.
    static QString firstSettingsName(const QString& deviceName);

    // OrganizerViewProtocol
    void setFooterText(const QString& text) override;
    bool isActiveView(const QWidget* pane) override;
    void reloadData() override;
    bool isSyncEnabledForProperty(int property) override;
    void hideUpdateInfo() override { }
    void displayUpdateInfo(const QPoint&, const QString&) override { }
    // The card's Send SMS: the phone window's compose window, a reply to the
    // number ("Number"); a beep when the phone has no window.
    void smsHandleSMS(const QVariantMap& info) override;
    // Answers the flag as it was and sets it: NO once after each display.
    bool hasWarnedSelection();
    void inProgressIdle() { }

    // The phone's sync switches.
    bool mainSyncIsSwitchedOn() const;
    bool syncContactsOn() const;
    bool syncCalendarOn() const;
    void notifySyncStatusChangedNow(const platform::Notification& notification);

    // The staggered enabling's steps.
    void setEnabledContacts();
    void setEnabledCalendar();
    void setEnabledAll();
    bool isEnablingPending() const;

    // The buttons' actions.
    void syncAllButtonPressed();
    void syncContactsButtonPressed();
    void syncCalendarButtonPressed();
    // Asks the phone to update the property with its job in the main
    // window's job list; false (error 60 on the main window) when no job can
    // be made.
    bool syncPropertyNow(int property);
    // A first sync that did not go through (the phone went while it was
    // read) leaves a type on in the work environment and off in the main one.
    bool firstSyncPending() const;
    // A sync button with a first sync pending runs that first sync again,
    // applies the settings once it went through and then runs then (what the
    // button was pressed for). false when nothing was pending (or no read
    // could start): the button does its own sync.
    bool runPendingFirstSync(std::function<void()> then);

    // Parts of the form.
    QWidget* contentView() const { return contentView_; }
    OrganizerContactsView* contactsView() const { return contactsView_; }
    QLabel* statusText() const { return statusText_; }
    TarnexRollOverButton* syncAllButton() const { return syncAllButton_; }
    TarnexRollOverButton* syncContactsButton() const { return syncContactsButton_; }
    TarnexRollOverButton* syncCalendarButton() const { return syncCalendarButton_; }
    bool keepHiding() const { return keepHiding_; }
    bool supportsFileAccess() const { return supportsFileAccess_; }

private:
    void findOutlets();
    bool loadContactsTable();
    MFDevice* device() const;
    // The typed values of an environment: absent reads NO or 0, a value of
    // another type too (logged once per key).
    bool environmentBool(const std::optional<QVariantMap>& environment, const QString& key) const;
    qlonglong environmentInteger(const QVariantMap& entry, const QString& key) const;
    std::optional<QVariantMap> workEnvironment() const;
    bool workSyncModeOn(int property) const;
    void stopEnabling();

    QPointer<QWidget> contentView_;
    QPointer<OrganizerContactsView> contactsView_;
    QPointer<QLabel> statusText_;
    QPointer<TarnexRollOverButton> syncAllButton_;
    QPointer<TarnexRollOverButton> syncContactsButton_;
    QPointer<TarnexRollOverButton> syncCalendarButton_;
    std::weak_ptr<MFDevice> mfDevice_;
    bool supportsFileAccess_ = false;
    bool hasWarnedSelection_ = false;
    bool keepHiding_ = false;
    bool observing_ = false;
    mutable bool wrongTypeLogged_ = false;
    platform::Timer contactsTimer_;
    platform::Timer calendarTimer_;
    platform::Timer allTimer_;
};
