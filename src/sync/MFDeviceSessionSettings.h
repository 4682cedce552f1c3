#pragma once

#include "sync/SyncMLConnection.h"

class MFDevice;

// What a sync session reads of the phone it runs on, from the device object:
// its settings (the model's id, the IrMC anchors), serial number and the
// times of the last syncs. Without a device it answers nothing.
class MFDeviceSessionSettings : public SyncMLConnectionDevice {
public:
    explicit MFDeviceSessionSettings(MFDevice* device) : _device(device) { }

    QVariant deviceSetting(const QString& key) const override;
    QString serialNumber() const override;
    QVariant lastSyncTimeDevice(int property) const override;
    QVariant lastSyncTimeDZ(int property) const override;

protected:
    MFDevice* device() const { return _device; }

private:
    MFDevice* _device;
};
