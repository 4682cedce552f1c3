#include "syncengine/MassChangeGuard.h"

#include "platform/SyncChange.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace platform::syncengine {

namespace {

// Whether the op would change a record the store holds.
bool changesStoredRecord(const StoreOp& op, const QVariantMap& fields)
{
    if (op.type == SyncChange::Delete)
        return true;
    for (const QVariant& entry : op.changes) {
        const QVariantMap change = entry.toMap();
        const QString name = change.value(ISyncChangePropertyNameKey).toString();
        if (name == ISyncRecordEntityNameKey)
            continue;
        const auto stored = fields.constFind(name);
        if (change.value(ISyncChangePropertyActionKey).toString() == ISyncChangePropertySet) {
            if (stored == fields.cend() || *stored != change.value(ISyncChangePropertyValueKey))
                return true;
        } else if (stored != fields.cend()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<MassChange> findMassChange(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent)
{
    // Only entities large enough to be guarded need the ops' records looked
    // up (a first push into an empty hub looks up none).
    const QHash<QString, qint64> held = store.recordCounts();
    if (std::none_of(held.cbegin(), held.cend(), [](qint64 n) { return n >= kMassChangeMinimumRecords; }))
        return std::nullopt;
    QHash<QString, QSet<QString>> changed; // entity -> record ids
    QStringList order;
    for (const StoreOp& op : ops) {
        const std::optional<QString> entity = store.recordEntity(op.recordId);
        if (!entity)
            continue; // an add, or a record already gone
        QSet<QString>& ids = changed[*entity];
        if (ids.contains(op.recordId))
            continue;
        const std::optional<QVariantMap> fields = op.type == SyncChange::Delete
            ? std::optional<QVariantMap>(QVariantMap())
            : store.record(op.recordId);
        if (!fields || !changesStoredRecord(op, *fields))
            continue;
        ids.insert(op.recordId);
        if (!order.contains(*entity))
            order.append(*entity);
    }
    for (const QString& entity : std::as_const(order)) {
        const int stored = int(held.value(entity));
        const int count = int(changed.value(entity).size());
        if (stored < kMassChangeMinimumRecords)
            continue;
        // More than threshold percent, in integers: count / held > t / 100.
        if (qint64(count) * 100 > qint64(thresholdPercent) * stored)
            return MassChange{entity, count, stored};
    }
    return std::nullopt;
}

QString massChangeReason(const MassChange& change, int thresholdPercent)
{
    return QStringLiteral("the session would delete or change %1 of the %2 records of %3, more than %4 %; it was not "
                          "applied. To let it through, switch off \"Warn when a sync changes many records\" in the "
                          "phone's sync settings")
        .arg(change.changed)
        .arg(change.held)
        .arg(change.entity)
        .arg(thresholdPercent);
}

} // namespace platform::syncengine
