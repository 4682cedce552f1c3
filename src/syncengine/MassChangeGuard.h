#pragma once

#include "syncengine/SyncStore.h"

#include <QHash>
#include <QList>
#include <QSet>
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
    // Fewer than the hub holds: the records the client's side held.
    bool heldByClient = false;
};

// Per entity, how many of its records the client's own side held before the
// session (a phone that takes a part of them); an entity not named counts
// what the hub holds.
using ClientHeld = QHash<QString, qint64>;

// Every entity the ops change beyond thresholdPercent, in the order met;
// empty when the session may be applied.
QList<MassChange> findMassChanges(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent);
// The first of them; none when the session may be applied.
std::optional<MassChange> findMassChange(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent);

// More than this share of an entity's records deleted at once is nearly all
// of them (a phone come back with 1 of its 12 contacts).
inline constexpr int kNearlyAllPercent = 80;

// Every entity of at least kMassChangeMinimumRecords records whose records
// the ops delete all of (a phone come back empty, a folder emptied), or with
// nearlyAll more than kNearlyAllPercent % of, in the order met; empty when
// none. Where the client's side held fewer of the entity's records than the
// hub (clientHeld), those are what is counted: a phone that took 1,000 of
// 10,000 contacts and comes back with none empties its side. Held whatever
// the guard's setting: a sync that would empty one side is asked first.
QList<MassChange> findEmptyings(SyncStore& store, const QList<StoreOp>& ops, bool nearlyAll = false,
                                const ClientHeld& clientHeld = {});

// The data class of an entity ("com.apple.contacts" of a contact and of its
// phone numbers): what is held back together, so a record is never applied
// without the records it refers to.
QString dataClassOf(const QString& entity);

// A session's part that the guard held back: its ops (the commit holds no
// pulls and finishes no entity's sync).
struct HeldSession {
    SessionCommit commit;
    QString reason;
    // The guard's threshold when it held a part for changing too much
    // (none for a part held as an emptying): the words of a part told anew.
    std::optional<int> thresholdPercent;
};

// What a later session of a held part's client settled about one of its
// records: the client's own change of it went through (the fields it set or
// cleared; whole for an add or a delete), or the client took another's
// change of it (whole where it takes a pulled record whole, an add or a
// delete; else the fields handed over). The held part is what still differs
// between the client's side and the hub's: what is settled is no longer in it.
struct Settled {
    QString recordId;
    bool whole = false;
    QSet<QString> names;
};

// Drops from the held part what the settled records make moot: a held field
// a later change of the record set again, every held op of a record settled
// whole, a held delete of a record the client holds again. Answers whether
// the part changed.
bool settleHeld(HeldSession& held, const QList<Settled>& settled);

// The words of a held part as it is now: per entity of at least
// kMassChangeMinimumRecords records, how many of them it deletes or changes
// of how many the hub holds. Empty when it changes none of such an entity.
QString describeHeld(SyncStore& store, const HeldSession& held);

// What the hub holds back of a finished session: with the guard on (a
// threshold given) the mass changes, and whatever the guard the emptyings
// (nearly-all ones with nearlyAll), each data class once.
std::optional<HeldSession> holdGuarded(SyncStore& store, SessionCommit& commit, std::optional<int> thresholdPercent,
                                       bool nearlyAll, const ClientHeld& clientHeld = {});

// The error text of a held-back session, with the way out for the user.
QString massChangeReason(const MassChange& change, int thresholdPercent);

} // namespace platform::syncengine

namespace platform::syncengine {

// A held part as a property-list value and back (nothing when the value is
// no held part).
QVariantMap heldSessionToPlist(const HeldSession& held);
std::optional<HeldSession> heldSessionFromPlist(const QVariant& value);

} // namespace platform::syncengine
