#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class DeviceWindowController;
class MFDevice;
class OrganizerTableView;
class OrganizerViewProtocol;
class QWidget;
class ToolView;

// The pages of the organizer center and who makes them. The table pages
// (contacts, events, bookmarks, notes) are made on the first switch to them;
// the SMS mailbox and the sync settings when the center is activated. A maker
// left empty, or one that answers null, means the page is absent: its row
// then shows nothing and the center does without it. The program fills these
// at start (OrganizerView::install fills the table pages).
namespace organizerpages {

inline const QString kContacts = QStringLiteral("Contacts");
inline const QString kEvents = QStringLiteral("Events");
inline const QString kBookmarks = QStringLiteral("Bookmarks");
inline const QString kNotes = QStringLiteral("Notes");
inline const QString kSMS = QStringLiteral("SMS");
inline const QString kSyncManager = QStringLiteral("SyncManager");

struct Makers {
    // A table page, not yet set up (the container sets it up and activates it).
    using TablePage = std::function<OrganizerTableView*(QWidget* parent)>;
    TablePage contacts;
    TablePage events;
    TablePage bookmarks;
    TablePage notes;
    // The SMS mailbox and the sync settings, set up for the phone and the
    // container. A page that is a SlaveDrawInfo draws into its row of the
    // switch list; one that is an OrganizerSMSPage or OrganizerSyncPage
    // answers the container's questions below.
    using ServicePage = std::function<ToolView*(QWidget* parent, DeviceWindowController* controller, MFDevice& device,
                                                OrganizerViewProtocol& organizer)>;
    ServicePage sms;
    ServicePage syncManager;
    // What the sync settings page would answer for a type before it is
    // built (whether the phone syncs it), so a question does not build it.
    std::function<bool(MFDevice& device, int property)> syncEnabledForProperty;
};

Makers& makers();

} // namespace organizerpages

// What the container asks of the SMS mailbox page.
class OrganizerSMSPage {
public:
    virtual ~OrganizerSMSPage() = default;
    // Shows and selects the message.
    virtual void jumpToSMSEntry(const QVariant& message) = 0;
    // A short message to write ({"Number": number}).
    virtual void smsHandleSMS(const QVariantMap& info) = 0;
};

// What the container asks of the sync settings page.
class OrganizerSyncPage {
public:
    virtual ~OrganizerSyncPage() = default;
    virtual bool isSyncEnabledForProperty(int property) const = 0;
};
