#pragma once

#include "syncengine/CompactValue.h"

#include <QByteArray>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace desktopstore {

// The hub's records of one item file (record id -> record) as the store keeps
// them. Read from the state file, they stay in their compact stored form until
// something looks at them, so a step that finds the file unchanged never
// builds them. Copies share the stored form and what is read from it (read
// once, under a lock: a pull plans on a worker thread); a change makes the
// records the copy's own.
class StoredRecords {
public:
    StoredRecords() = default;
    StoredRecords(QVariantMap records) : m_records(std::move(records)) {}   // NOLINT: a map is records
    // Records in their compact stored form at span in stored (the unpacked
    // state they were read with, shared, not copied).
    static StoredRecords fromStored(const QByteArray& stored, platform::syncengine::CompactSpan span);

    // An empty map for a stored form that reads as no map.
    const QVariantMap& map() const;
    operator const QVariantMap&() const { return map(); }   // NOLINT: read as the map they are
    QVariantMap::const_iterator cbegin() const { return map().cbegin(); }
    QVariantMap::const_iterator cend() const { return map().cend(); }
    QVariant value(const QString& id) const { return map().value(id); }
    void insert(const QString& id, const QVariant& record) { edit().insert(id, record); }
    qsizetype remove(const QString& id) { return edit().remove(id); }
    StoredRecords& operator=(QVariantMap records)
    {
        m_stored.reset();
        m_records = std::move(records);
        return *this;
    }
    bool operator==(const StoredRecords& other) const;

private:
    QVariantMap& edit();
    struct Stored {
        QByteArray bytes;
        platform::syncengine::CompactSpan span;
        std::once_flag read;
        QVariantMap records;
    };
    std::shared_ptr<Stored> m_stored;   // none once read into m_records or made from a map
    QVariantMap m_records;
};

} // namespace desktopstore
