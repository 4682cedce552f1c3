#pragma once

#include "phone/DeviceSyncEngineHandler.h"

#include <QMultiHash>
#include <QString>
#include <QStringList>

#include <memory>

class ItemListDevice;
class QVSyncElemList;

namespace platform {
class ISyncClient;
}

// The hub's records of one organizer type as its first read of a phone
// would bring them, read a slice at a time outside any session (nothing in
// the hub changes), then each item's identity as the phone shows it; then
// the phone's items that are the same are noted as first meeting's matches.
// A desktop folder of 10,000 cards is about a second of work, so the
// archive steps it a slice per turn of the event loop.
class HubFirstMeetingScan final : public DeviceSyncEngineHandler::FirstMeetingScan {
public:
    HubFirstMeetingScan(std::shared_ptr<platform::ISyncClient> client, QStringList recordIds, int organizerType,
                        ItemListDevice* device);
    ~HubFirstMeetingScan() override;

    bool step(qsizetype count) override;
    int noteMatchesIn(QVSyncElemList& list) override;

private:
    void readRecords(qsizetype count);
    // Thousands of items take a tenth of a second to free: once the matches
    // are noted, a worker does it.
    void letGoOfItems();

    std::shared_ptr<platform::ISyncClient> m_client;
    QStringList m_recordIds;
    qsizetype m_read = 0;
    std::unique_ptr<QVSyncElemList> m_items;
    qsizetype m_identified = 0;
    QMultiHash<QString, QString> m_identities;
};
