#pragma once

#include "syncengine/SyncStore.h"

#include <QList>
#include <QString>

#include <optional>

// The hub's guard against mass changes: a finished session that would delete
// or change more than the threshold's share of the records the hub holds for
// one entity is not applied. Entities of fewer than kMassChangeMinimumRecords
// records are exempt (a share of a handful of records says nothing: removing
// two of three groups is a normal edit); so are adds, and pushed fields that
// equal the stored ones.
namespace platform::syncengine {

inline constexpr int kMassChangeMinimumRecords = 10;

struct MassChange {
    QString entity;
    int changed = 0; // records deleted or changed
    int held = 0;    // records the hub holds for the entity
};

// The first entity the ops change beyond thresholdPercent; none when the
// session may be applied.
std::optional<MassChange> findMassChange(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent);

// The error text of a held-back session, with the way out for the user.
QString massChangeReason(const MassChange& change, int thresholdPercent);

} // namespace platform::syncengine
