#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class TrashedItem;

// What the organizer windows ask of the application shell: the trash period,
// the main window's current phone and its sync state. The shell implements
// it and installs it at start; without one the organizer reads the period
// from the user defaults and knows no current phone.
class OrganizerHost {
public:
    virtual ~OrganizerHost() = default;

    // Days after which trashed items go ("Empty trash after"; 61 when unset).
    virtual int emptyTrashPeriod() = 0;
    // The device-list entry of the main window's current phone; none when
    // the main window has no phone.
    virtual std::optional<QVariantMap> currentPhoneEntry() = 0;
    // Hands the entries to the current phone's organizer storages and
    // answers those they took; none (nothing done) when there is no current
    // phone or it is not open.
    virtual std::optional<QList<TrashedItem*>> restoreToCurrentPhone(const QList<TrashedItem*>& items) = 0;
    // Opens the organizer trash window (the trash button's click); here the
    // window opens on its own.
    virtual void openOrganizerTrash();
    // Whether the main window's phone has had its first sync; a direction
    // changed before it is asked about. Without a main window: true.
    virtual bool afterFirstSync() { return true; }
    // The user changed the sync direction.
    virtual void setSyncDirectionChanged(bool changed) { (void)changed; }
    // Opens the manual at the chapter of the bookmark number (a "?" button);
    // without a shell there is no manual to open.
    virtual void openManual(unsigned bookmark) { (void)bookmark; }

    static OrganizerHost* shared();
    static void setShared(OrganizerHost* host);
    // The host's period, else the user defaults' (61 when unset or not a
    // positive number).
    static int trashPeriodDays();
    // Through the host when there is one, else the window opens directly.
    static void openTrashWindow();
};
