#pragma once

#include "app/TarnexJobListServices.h"
#include "desktopstore/DesktopStore.h"

#include <functional>
#include <memory>

class DeviceList;

// The main window's services as the program has them: the device-entry
// makers over the program's device list and device database, and the desktop
// sync (the shared groups and calendars, the desktop store), the job list;
// the other parts answer as missing until they are there.
class TarnexProgramServices : public TarnexJobListServices {
public:
    explicit TarnexProgramServices(DeviceList& list);
    ~TarnexProgramServices() override;
    std::optional<QVariantMap> makeQVDeviceDictionary(const QVariantMap& properties,
                                                      const std::shared_ptr<platform::BluetoothDevice>&) override;
    // Makes the shared groups and calendars active and starts the desktop
    // store with the program's hub (once).
    void syncFunctionalityRequired() override;
    // At the end: removes the shared client and the client of a phone that
    // is not in the device list from the hub.
    void removeSyncClients(const QVariantMap& phoneEntry) override;
    // The manual in its own window.
    bool openManualDocument() override;
    // The organizer trash window (OrganizerHostImpl.cpp).
    void openOrganizerTrash() override;

    desktopstore::DesktopStore* desktopStore() const { return desktopStore_.get(); }
    // What gives the desktop store's state as read ahead, if anything, for
    // the store made by syncFunctionalityRequired().
    using DesktopStateAhead = std::function<std::unique_ptr<desktopstore::DesktopStore::StateReadAhead>()>;
    void setDesktopStateAhead(DesktopStateAhead ahead) { desktopStateAhead_ = std::move(ahead); }

private:
    DeviceList& list_;
    DesktopStateAhead desktopStateAhead_;
    std::unique_ptr<desktopstore::DesktopStore> desktopStore_;
};
