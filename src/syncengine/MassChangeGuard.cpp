#include "syncengine/MassChangeGuard.h"

#include "platform/SyncChange.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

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

// The entities large enough to be guarded whose records the ops (only their
// deletes, with deletesOnly) delete or change so that passes(count, held);
// held is what the client's side held where clientHeld names fewer.
QList<MassChange> findPassing(SyncStore& store, const QList<StoreOp>& ops, bool deletesOnly,
                              const std::function<bool(qint64 count, qint64 held)>& passes,
                              const ClientHeld& clientHeld = {})
{
    // Only entities large enough to be guarded need the ops' records looked
    // up (a first push into an empty hub looks up none).
    const QHash<QString, qint64> held = store.recordCounts();
    if (std::none_of(held.cbegin(), held.cend(), [](qint64 n) { return n >= kMassChangeMinimumRecords; }))
        return {};
    QHash<QString, QSet<QString>> changed; // entity -> record ids
    QStringList order;
    for (const StoreOp& op : ops) {
        if (deletesOnly && op.type != SyncChange::Delete)
            continue;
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
    QList<MassChange> found;
    for (const QString& entity : std::as_const(order)) {
        int stored = int(held.value(entity));
        const int count = int(changed.value(entity).size());
        const auto side = clientHeld.constFind(entity);
        const bool byClient = side != clientHeld.cend() && *side < stored;
        if (byClient)
            stored = int(std::max<qint64>(*side, count));
        if (stored >= kMassChangeMinimumRecords && passes(count, stored))
            found.append(MassChange{entity, count, stored, byClient});
    }
    return found;
}

} // namespace

QList<MassChange> findMassChanges(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent)
{
    // More than threshold percent, in integers: count / held > t / 100.
    return findPassing(store, ops, false, [thresholdPercent](qint64 count, qint64 held) {
        return count * 100 > qint64(thresholdPercent) * held;
    });
}

std::optional<MassChange> findMassChange(SyncStore& store, const QList<StoreOp>& ops, int thresholdPercent)
{
    const QList<MassChange> found = findMassChanges(store, ops, thresholdPercent);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<MassChange> findEmptyings(SyncStore& store, const QList<StoreOp>& ops, bool nearlyAll,
                                const ClientHeld& clientHeld)
{
    return findPassing(
        store, ops, true,
        [nearlyAll](qint64 count, qint64 held) {
            return nearlyAll ? count * 100 > kNearlyAllPercent * held : count >= held;
        },
        clientHeld);
}

QString dataClassOf(const QString& entity)
{
    const int dot = entity.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? entity.left(dot) : entity;
}

namespace {

// "com.apple.contacts.Phone Number" → "phone numbers", "…AudioAlarm" →
// "audio alarms", "…URL" → "URLs": the words a user reads in a question.
QString entityWords(const QString& entity)
{
    const QString name = entity.mid(entity.lastIndexOf(QLatin1Char('.')) + 1);
    QString spaced;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isUpper() && i > 0 && name.at(i - 1).isLower())
            spaced += QLatin1Char(' ');
        spaced += c;
    }
    QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words) {
        if (word != word.toUpper())
            word = word.toLower();
    }
    QString text = words.join(QLatin1Char(' '));
    if (text.isEmpty())
        return entity;
    text += text.endsWith(QLatin1Char('s')) ? QStringLiteral("es") : QStringLiteral("s");
    return text;
}

QString emptyingReason(const MassChange& change)
{
    const QString whose = change.heldByClient ? QStringLiteral(" the phone held") : QString();
    if (change.changed >= change.held)
        return QStringLiteral("this sync would delete all %1 %2%3")
            .arg(change.held)
            .arg(entityWords(change.entity), whose);
    return QStringLiteral("this sync would delete %1 of the %2 %3%4")
        .arg(change.changed)
        .arg(change.held)
        .arg(entityWords(change.entity), whose);
}

// An entity found, with the words that say why.
struct Found {
    MassChange change;
    QString reason;
};

// A record that belongs to an item (a contact's number, an event's alarm)
// rather than being one.
bool isPartOfAnItem(const QString& entity)
{
    static const QSet<QString> parts{entity::PhoneNumber, entity::EmailAddress, entity::StreetAddress, entity::URL,
                                     entity::AudioAlarm,  entity::DisplayAlarm, entity::Recurrence};
    return parts.contains(entity);
}

// The name a user knows a record by: a contact's name (or company), an
// event's, task's or note's summary or title; empty for a record without one.
QString nameOfRecord(const QVariantMap& record)
{
    const auto text = [&record](const char* key) {
        return record.value(QLatin1String(key)).toString().simplified();
    };
    const QString person = QStringList{text("first name"), text("last name")}.join(QLatin1Char(' ')).trimmed();
    // A name from a phone or a file may be of any length: the question shows
    // its start.
    constexpr qsizetype kLongestName = 40;
    for (const QString& name : {person, text("company name"), text("summary"), text("title"), text("name")}) {
        if (name.size() > kLongestName)
            return name.left(kLongestName - 1).trimmed() + QChar(0x2026);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// A held record's fields: the hub's (a change or deletion of a record it
// holds), else those the op sets (a record the hub has not taken yet).
QVariantMap fieldsOfHeld(SyncStore& store, const StoreOp& op)
{
    if (std::optional<QVariantMap> stored = store.record(op.recordId))
        return *stored;
    QVariantMap fields;
    for (const QVariant& entry : op.changes) {
        const QVariantMap change = entry.toMap();
        if (change.value(ISyncChangePropertyActionKey) == ISyncChangePropertySet)
            fields.insert(change.value(ISyncChangePropertyNameKey).toString(),
                          change.value(ISyncChangePropertyValueKey));
    }
    return fields;
}

// The item a record belongs to: itself, or the contact of a phone number or
// address, the event or task of an alarm or recurrence.
QString itemOfRecord(const QString& recordId, const QVariantMap& fields)
{
    for (const char* key : {"contact", "owner"}) {
        const QVariant parent = fields.value(QLatin1String(key));
        const QString id = parent.typeId() == QMetaType::QVariantList
            ? (parent.toList().isEmpty() ? QString() : parent.toList().first().toString())
            : parent.toString();
        if (!id.isEmpty())
            return id;
    }
    return recordId;
}

// The reasons of a held part followed by the items it touches, by name, as
// the question shows them: "…: Anna Berg, Carl Dorn and 4 more".
QString withItemNames(SyncStore& store, const QString& reasons, const QList<StoreOp>& ops)
{
    constexpr int kNamesShown = 5;
    // Each item once, in the order the ops meet it; each op's record read once.
    QStringList items;
    QSet<QString> seen;
    QHash<QString, QVariantMap> fieldsOfOps;
    for (const StoreOp& op : ops) {
        QVariantMap fields = fieldsOfHeld(store, op);
        const QString item = itemOfRecord(op.recordId, fields);
        fieldsOfOps.insert(op.recordId, std::move(fields));
        if (!seen.contains(item)) {
            seen.insert(item);
            items.append(item);
        }
    }
    // The first names met; every other item, named or not, is counted.
    QStringList shown;
    for (const QString& item : std::as_const(items)) {
        if (shown.size() == kNamesShown)
            break;
        const auto own = fieldsOfOps.constFind(item);
        const QString name = own != fieldsOfOps.cend() ? nameOfRecord(*own)
                                                       : nameOfRecord(store.record(item).value_or(QVariantMap()));
        if (!name.isEmpty() && !shown.contains(name))
            shown.append(name);
    }
    if (shown.isEmpty())
        return reasons;
    QString listed = shown.join(QStringLiteral(", "));
    if (items.size() > shown.size())
        listed += QStringLiteral(" and %1 more").arg(items.size() - shown.size());
    return reasons + QStringLiteral(": ") + listed;
}

// The words of the entities found, then the items the held ops touch by
// name. "all 55 contacts" says it once: their phone numbers and addresses go
// with them unsaid. Empty when nothing is found.
QString wordsOfFound(SyncStore& store, const QList<Found>& found, const QList<StoreOp>& ops)
{
    QSet<QString> classesWithItems;   // the data classes whose items themselves were found
    for (const Found& each : found) {
        if (!isPartOfAnItem(each.change.entity))
            classesWithItems.insert(dataClassOf(each.change.entity));
    }
    QStringList reasons;
    for (const Found& each : found) {
        if (!isPartOfAnItem(each.change.entity) || !classesWithItems.contains(dataClassOf(each.change.entity)))
            reasons.append(each.reason);
    }
    if (reasons.isEmpty())
        return {};
    return withItemNames(store, reasons.join(QStringLiteral("; ")), ops);
}

// Moves the ops of the data classes of the entities found into the held part.
std::optional<HeldSession> holdFound(SyncStore& store, SessionCommit& commit, const QList<Found>& found)
{
    if (found.isEmpty())
        return std::nullopt;
    QSet<QString> classes;
    for (const Found& each : found)
        classes.insert(dataClassOf(each.change.entity));
    HeldSession held;
    held.commit.client = commit.client;
    held.commit.finishedAt = commit.finishedAt;
    QList<StoreOp> kept;
    for (const StoreOp& op : std::as_const(commit.ops)) {
        QString entity = op.entity;
        if (entity.isEmpty())
            entity = store.recordEntity(op.recordId).value_or(QString());
        if (classes.contains(dataClassOf(entity)))
            held.commit.ops.append(op);
        else
            kept.append(op);
    }
    commit.ops = kept;
    held.reason = wordsOfFound(store, found, held.commit.ops);
    // The session still ends for every entity: a held entity left slow would
    // have the hub hand the client all its records back, over the client's
    // own change.
    return held;
}

} // namespace

std::optional<HeldSession> holdGuarded(SyncStore& store, SessionCommit& commit, std::optional<int> thresholdPercent,
                                       bool nearlyAll, const ClientHeld& clientHeld)
{
    QList<Found> found;
    QSet<QString> entities;
    if (thresholdPercent) {
        for (const MassChange& change : findMassChanges(store, commit.ops, *thresholdPercent)) {
            found.append({change, massChangeReason(change, *thresholdPercent)});
            entities.insert(change.entity);
        }
    }
    // A high threshold lets a session pass that leaves a side (all but)
    // empty: that one is held all the same.
    for (const MassChange& change : findEmptyings(store, commit.ops, nearlyAll, clientHeld)) {
        if (!entities.contains(change.entity))
            found.append({change, emptyingReason(change)});
    }
    std::optional<HeldSession> held = holdFound(store, commit, found);
    if (held && !entities.isEmpty())
        held->thresholdPercent = thresholdPercent;
    return held;
}

bool settleHeld(HeldSession& held, const QList<Settled>& settled)
{
    if (settled.isEmpty() || held.commit.ops.isEmpty())
        return false;
    QHash<QString, Settled> merged;
    for (const Settled& each : settled) {
        Settled& into = merged[each.recordId];
        into.recordId = each.recordId;
        into.whole = into.whole || each.whole;
        into.names.unite(each.names);
    }
    bool changed = false;
    QList<StoreOp> kept;
    kept.reserve(held.commit.ops.size());
    for (StoreOp& op : held.commit.ops) {
        const auto it = merged.constFind(op.recordId);
        if (it == merged.cend()) {
            kept.append(std::move(op));
            continue;
        }
        // A record settled whole, and a held delete of one the client
        // changed or took since (it holds it again), are no longer held.
        if (it->whole || op.type == SyncChange::Delete) {
            changed = true;
            continue;
        }
        // A held add stays as it is: the hub has no record a later change
        // could have gone to.
        if (op.type == SyncChange::Add) {
            kept.append(std::move(op));
            continue;
        }
        QVariantList left;
        bool fieldLeft = false;
        for (const QVariant& entry : std::as_const(op.changes)) {
            const QString name = entry.toMap().value(ISyncChangePropertyNameKey).toString();
            if (name != ISyncRecordEntityNameKey && it->names.contains(name)) {
                changed = true;
                continue;
            }
            fieldLeft = fieldLeft || name != ISyncRecordEntityNameKey;
            left.append(entry);
        }
        if (!fieldLeft) {
            changed = true;
            continue;
        }
        op.changes = left;
        kept.append(std::move(op));
    }
    held.commit.ops = std::move(kept);
    return changed;
}

QString describeHeld(SyncStore& store, const HeldSession& held)
{
    const SyncStore::ReadScope reading(store);
    QSet<QString> deleting;   // entities with a held delete
    QSet<QString> changing;   // entities with a held change that is no delete
    for (const StoreOp& op : held.commit.ops) {
        const std::optional<QString> entity = store.recordEntity(op.recordId);
        if (entity)
            (op.type == SyncChange::Delete ? deleting : changing).insert(*entity);
    }
    QList<Found> found;
    for (const MassChange& change : findPassing(store, held.commit.ops, false, [](qint64 count, qint64) {
             return count > 0;
         })) {
        const std::optional<int>& threshold = held.thresholdPercent;
        QString reason;
        if (threshold && qint64(change.changed) * 100 > qint64(*threshold) * change.held)
            reason = massChangeReason(change, *threshold);
        else if (!changing.contains(change.entity))
            reason = emptyingReason(change);
        else
            reason = QStringLiteral("this sync would delete or change %1 of the %2 %3")
                         .arg(change.changed)
                         .arg(change.held)
                         .arg(entityWords(change.entity));
        found.append({change, reason});
    }
    return wordsOfFound(store, found, held.commit.ops);
}

QString massChangeReason(const MassChange& change, int thresholdPercent)
{
    // Says what the percentage is of: the guard asks once a sync would touch
    // more than that share of the records of a kind.
    const qint64 share = change.held > 0 ? (qint64(change.changed) * 100 + change.held / 2) / change.held : 100;
    return QStringLiteral("this sync would delete or change %1 of the %2 %3 (%4% of them), more than the %5% "
                          "a sync may change before it asks")
        .arg(change.changed)
        .arg(change.held)
        .arg(entityWords(change.entity))
        .arg(share)
        .arg(thresholdPercent);
}

} // namespace platform::syncengine

namespace platform::syncengine {

namespace {
const QString kClientKey = QStringLiteral("client");
const QString kFinishedKey = QStringLiteral("finished");
const QString kReasonKey = QStringLiteral("reason");
const QString kOpsKey = QStringLiteral("ops");
const QString kTypeKey = QStringLiteral("type");
const QString kRecordKey = QStringLiteral("record");
const QString kEntityKey = QStringLiteral("entity");
const QString kChangesKey = QStringLiteral("changes");
const QString kThresholdKey = QStringLiteral("threshold");
} // namespace

QVariantMap heldSessionToPlist(const HeldSession& held)
{
    QVariantList ops;
    for (const StoreOp& op : held.commit.ops)
        ops.append(QVariantMap{{kTypeKey, int(op.type)},
                               {kRecordKey, op.recordId},
                               {kEntityKey, op.entity},
                               {kChangesKey, op.changes}});
    QVariantMap map{{kClientKey, held.commit.client},
                    {kFinishedKey, held.commit.finishedAt},
                    {kReasonKey, held.reason},
                    {kOpsKey, ops}};
    if (held.thresholdPercent)
        map.insert(kThresholdKey, *held.thresholdPercent);
    return map;
}

std::optional<HeldSession> heldSessionFromPlist(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    if (map.value(kClientKey).toString().isEmpty() || map.value(kOpsKey).typeId() != QMetaType::QVariantList)
        return std::nullopt;
    HeldSession held;
    held.commit.client = map.value(kClientKey).toString();
    held.commit.finishedAt = map.value(kFinishedKey).toDateTime();
    held.reason = map.value(kReasonKey).toString();
    if (map.contains(kThresholdKey))
        held.thresholdPercent = map.value(kThresholdKey).toInt();
    for (const QVariant& entry : map.value(kOpsKey).toList()) {
        const QVariantMap op = entry.toMap();
        const int type = op.value(kTypeKey).toInt();
        if (op.value(kRecordKey).toString().isEmpty()
            || (type != SyncChange::Add && type != SyncChange::Modify && type != SyncChange::Delete))
            return std::nullopt;
        held.commit.ops.append(StoreOp{SyncChange::Type(type), op.value(kRecordKey).toString(),
                                       op.value(kEntityKey).toString(), op.value(kChangesKey).toList()});
    }
    return held;
}

} // namespace platform::syncengine
