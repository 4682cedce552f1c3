#include "sync/HubFirstMeetingScan.h"

#include "platform/BackgroundPool.h"
#include "platform/Exception.h"
#include "platform/SyncChange.h"
#include "sync/SyncLog.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/SyncEngineNames.h"
#include "syncmodel/QVSyncElemList.h"

#include <QVariantList>

#include <algorithm>
#include <utility>


HubFirstMeetingScan::HubFirstMeetingScan(std::shared_ptr<platform::ISyncClient> client, QStringList recordIds,
                                         int organizerType, ItemListDevice* device)
    : m_client(std::move(client))
    , m_recordIds(std::move(recordIds))
    , m_items(std::make_unique<QVSyncElemList>(organizerType, device))
{
}

// A scan given up before its end (its archive closed, the program
// quitting) frees what it read here: no worker is started for it then.
HubFirstMeetingScan::~HubFirstMeetingScan() = default;

bool HubFirstMeetingScan::step(qsizetype count)
{
    count = std::max<qsizetype>(count, 1);
    if (m_read < m_recordIds.size()) {
        readRecords(count);
        return false;
    }
    // A contact's numbers are records of their own, read after it: an
    // identity is whole only once every record is in.
    if (m_items && m_identified < m_items->allCount())
        m_identified = m_items->addFirstMeetingIdentities(m_identified, count, m_identities);
    return !m_items || m_identified >= m_items->allCount();
}

void HubFirstMeetingScan::readRecords(qsizetype count)
{
    const QStringList ids = m_recordIds.mid(m_read, count);
    m_read += ids.size();
    try {
        for (const auto& [id, record] : m_client->recordsInTruthWithIdentifiers(ids)) {
            bool numberChanged = false;
            (void)m_items->processOneSyncEngineChange(QVSyncElemList::addChangeOfHubRecord(id, record), &numberChanged,
                                                      false);
        }
    } catch (const platform::Exception& e) {
        // A hub that went away meanwhile meets nothing: no match is noted.
        synclog::xt(synclog::caught(QStringLiteral("hubFirstMeetingScan"), e));
        m_read = m_recordIds.size();
        m_items.reset();
        m_identities.clear();
    }
}

int HubFirstMeetingScan::noteMatchesIn(QVSyncElemList& list)
{
    const int noted = list.noteFirstMeetingMatchesWith(std::exchange(m_identities, {}));
    letGoOfItems();
    return noted;
}

void HubFirstMeetingScan::letGoOfItems()
{
    if (!m_items)
        return;
    if (m_items->allCount() < 500) {
        m_items.reset();
        return;
    }
    platform::startInBackground([items = std::shared_ptr<QVSyncElemList>(std::move(m_items))]() mutable {
        items.reset();
    });
}
