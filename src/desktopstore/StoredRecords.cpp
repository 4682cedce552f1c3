#include "desktopstore/StoredRecords.h"

#include "syncengine/CompactValue.h"

namespace desktopstore {

StoredRecords StoredRecords::fromCompact(const QByteArray& compact)
{
    StoredRecords records;
    records.m_stored = std::make_shared<Stored>();
    records.m_stored->compact = compact;
    return records;
}

const QVariantMap& StoredRecords::map() const
{
    if (!m_stored)
        return m_records;
    Stored& stored = *m_stored;
    std::call_once(stored.read, [&stored] {
        // The bytes were checked with the state that held them.
        stored.records = platform::syncengine::readStoredValue(stored.compact).toMap();
        stored.compact = {};
    });
    return stored.records;
}

QVariantMap& StoredRecords::edit()
{
    if (m_stored) {
        m_records = map();
        m_stored.reset();
    }
    return m_records;
}

bool StoredRecords::operator==(const StoredRecords& other) const
{
    if (m_stored && m_stored == other.m_stored)
        return true;
    return map() == other.map();
}

} // namespace desktopstore
