/*
 * Moves between two states: while m_stored is set, map() answers from the shared form; after
 * edit() or an assignment, m_records is the source.
 */
#include "desktopstore/StoredRecords.h"

#include "syncengine/CompactValue.h"

namespace desktopstore {

StoredRecords StoredRecords::fromStored(const QByteArray& stored, platform::syncengine::CompactSpan span)
{
    StoredRecords records;
    records.m_stored = std::make_shared<Stored>();
    records.m_stored->bytes = stored;
    records.m_stored->span = span;
    return records;
}

const QVariantMap& StoredRecords::map() const
{
    if (!m_stored)
        return m_records;
    Stored& stored = *m_stored;
    std::call_once(stored.read, [&stored] {
        // The bytes were checked with the state that held them.
        stored.records = platform::syncengine::readStoredSpan(stored.bytes, stored.span).toMap();
        // Not needed again, as call_once runs this only once; the span would mean nothing without
        // the bytes.
        stored.bytes = {};
    });
    return stored.records;
}

QVariantMap& StoredRecords::edit()
{
    if (m_stored) {
        // Copied before the reset, because map() reads through m_stored and this may be its last
        // owner.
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
