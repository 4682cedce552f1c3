// Group and calendar changes pulled from the desktop sync engine: the list's
// group and calendar records, the memberships on the item side, and the
// phone's three sync environments kept in step with calendar ids and names.
#include "syncmodel/QVSyncElemList.h"

#include "foundation/NamedLog.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/QVSyncEngineElem.h"

using platform::SyncChange;

namespace {

// Applies group and calendar changes from the desktop's sync engine to _groups and _calendars and
// carries them on to whatever refers to those records. Group changes run twice, once for the
// items' memberships and once for the stored record, in an order that depends on the kind of
// change. Calendar changes update the record and then the main, work and user environments, which
// refer to calendars by id and by name. An added calendar is also handed to items that have none,
// and the hub is told of it. Temporary groups are matched by name and moved to their final id,
// taking members and target along.
const QString kGroupChangeName = QStringLiteral("name");
const QString kGroupChangeTitle = QStringLiteral("title");
const QString kGroupChangeMembers = QStringLiteral("members");
const QString kGroupChangeOwner = QStringLiteral("owner");
const QString kGroupChangeTargetGroup = QStringLiteral("TargetGroup");
const QString kGroupChangeTargetGroupName = QStringLiteral("TargetGroupName");
const QString kGroupChangeGroups = QStringLiteral("Groups");
const QString kGroupChangeRemovedCalendar = QStringLiteral("T-9999");

// One property of a change. With set false the property is being cleared, and value carries
// nothing to rely on.
struct GroupPropertyChange {
    bool set = false;
    QString name;
    QVariant value;
};

// Unpacks a change into its property entries in their given order. An action other than set counts
// as clearing, and entries without a property name are dropped.
std::vector<GroupPropertyChange> groupChangesOf(const SyncChange& change)
{
    std::vector<GroupPropertyChange> result;
    for (const QVariant& entry : change.changes()) {
        const QVariantMap map = entry.toMap();
        GroupPropertyChange one;
        one.set = map.value(platform::ISyncChangePropertyActionKey).toString() == platform::ISyncChangePropertySet;
        one.name = map.value(platform::ISyncChangePropertyNameKey).toString();
        one.value = map.value(platform::ISyncChangePropertyValueKey);
        if (!one.name.isEmpty())
            result.push_back(one);
    }
    return result;
}

// Builds a record from the set entries alone; cleared properties and invalid values are left out.
// If a property is set twice, the later value stays.
QVariantMap groupSetProperties(const SyncChange& change)
{
    QVariantMap record;
    for (const auto& one : groupChangesOf(change))
        if (one.set && one.value.isValid())
            record.insert(one.name, one.value);
    return record;
}

// Reads a list of ids and drops empty ones. A missing value gives an empty list, so callers can
// loop without checking.
QStringList groupStringsOf(const QVariant& value)
{
    QStringList list;
    for (const QVariant& item : value.toList())
        if (!item.toString().isEmpty())
            list.append(item.toString());
    return list;
}

} // namespace

// Entry point for a group change. numberChanged may be null and is only ever raised, on an add or
// delete, so a caller can pass the same flag through a run of changes.
void QVSyncElemList::processOneSyncEngineGroupChange(const SyncChange& change, bool* numberChanged)
{
    QVLOG(qvlog::kSE,
          QStringLiteral("processOneSyncEngineGroupChange: type %1 %2")
              .arg(int(change.type()))
              .arg(change.recordIdentifier()));
    ++_hubEdits;
    if (change.type() == SyncChange::Modify) {
        processOneSyncEngineGroupChangeForGroups(change);
        processSyncEngineGroupModification(change);
        return;
    }
    // The memberships first: a delete still finds the group's members, an
    // add re-keys a temporary group of the same name before it is stored.
    processSyncEngineGroupAddOrDelete(change);
    processOneSyncEngineGroupChangeForGroups(change);
    if (numberChanged)
        *numberChanged = true;
}

// Keeps the stored record in step. A delete drops it, an add creates or extends it, and a modify
// takes over only the name. A modify for an unknown id is logged and ignored, so it cannot create
// a group.
void QVSyncElemList::processOneSyncEngineGroupChangeForGroups(const SyncChange& change)
{
    const QString id = change.recordIdentifier();
    if (!_groups)
        _groups.emplace();
    if (change.type() == SyncChange::Delete) {
        _groups->remove(id);
        return;
    }
    if (!_groups->contains(id)) {
        if (change.type() == SyncChange::Modify) {
            QVLOG(qvlog::kSE, QStringLiteral("### GeneralSyncInfo wants to modify nonexisting GROUP: %1").arg(id));
            return;
        }
        _groups->insert(id, QVariantMap());
    }
    QVariantMap group = _groups->value(id).toMap();
    if (change.type() == SyncChange::Modify) {
        for (const auto& one : groupChangesOf(change))
            if (one.set && one.name == kGroupChangeName)
                group.insert(kGroupChangeName, one.value.toString());
    } else {
        // The members are kept through the relations; the rest as pulled.
        QVariantMap set = groupSetProperties(change);
        // Without this, the pulled list would overwrite the stored one, which the membership calls
        // made just before are in charge of.
        set.remove(kGroupChangeMembers);
        for (auto it = set.cbegin(); it != set.cend(); ++it)
            group.insert(it.key(), it.value());
    }
    _groups->insert(id, group);
}

// Makes sure a record exists under groupId. A known id is left alone, even if its name differs.
// Otherwise a temporary group of that name is moved: if temporary group X named Family has members
// m1 and m2, a call with G7 and Family stores the record under G7 and switches both members from X
// to G7. Failing that, an empty group is created.
void QVSyncElemList::assureToHaveGroup(const QString& groupId, const QString& name)
{
    if (!_groups)
        _groups.emplace();
    if (_groups->contains(groupId))
        return;
    for (auto it = _groups->cbegin(); it != _groups->cend(); ++it) {
        if (!it.key().startsWith(QVSyncElem::kTemporaryIdPrefix) || it.value().toMap().value(kGroupChangeName) != name)
            continue;
        // Key and record are copied out first, because the removal below ends the life of the
        // entry the iterator points to. The loop must not go on after it either, hence the return
        // at the end of this block.
        const QString temporary = it.key();
        const QVariantMap group = it.value().toMap();
        QVLOG(qvlog::kSE, QStringLiteral("###++++#### replaced Group %1 for %2 (%3)").arg(groupId, temporary, name));
        _groups->remove(temporary);
        _groups->insert(groupId, group);
        // The members follow the group to its new id.
        for (const QVariant& member : group.value(kGroupChangeMembers).toList()) {
            auto* engine = dynamic_cast<QVSyncEngineElem*>(elemForUUID(member.toString()).get());
            if (!engine)
                continue;
            engine->deleteGroupRelation(temporary);
            engine->addGroupRelation(groupId);
        }
        // New phone items would otherwise still be put into a group id that no longer exists.
        if (_targetGroup == temporary)
            _targetGroup = groupId;
        return;
    }
    QVLOG(qvlog::kSE, QStringLiteral("###++++#### Created temporary group with ID: %1").arg(groupId));
    _groups->insert(groupId, QVariantMap{{kGroupChangeName, name}, {kGroupChangeMembers, QVariantList()}});
}

// Handles the membership side of an add or delete and has to run before the record itself is
// stored or removed. An add may also name a known group; it then serves as an update of name and
// members.
void QVSyncElemList::processSyncEngineGroupAddOrDelete(const SyncChange& change)
{
    if (!hasGroupObjects())
        return;
    const QString id = change.recordIdentifier();
    if (change.type() == SyncChange::Delete) {
        // A copy of the record, so the member list stays whole while the relations are taken apart
        // one by one.
        const QVariantMap group = _groups ? _groups->value(id).toMap() : QVariantMap();
        for (const QString& member : groupStringsOf(group.value(kGroupChangeMembers)))
            deleteGroupRelation(id, member);
        return;
    }
    // The full record is preferred; if the change brings none, one is put together from its set
    // properties.
    QVariantMap record = change.record();
    if (record.isEmpty())
        record = groupSetProperties(change);
    const QString name = record.value(kGroupChangeName).toString();
    // Must be asked before assureToHaveGroup, after which the id is always known and a rename
    // could not be told from a new group.
    const bool known = _groups && _groups->contains(id);
    const QString storedName = known ? _groups->value(id).toMap().value(kGroupChangeName).toString() : name;
    assureToHaveGroup(id, name);
    for (const QString& member : groupStringsOf(record.value(kGroupChangeMembers)))
        addGroupRelation(id, member);
    // True only for a known group whose name differs, since a new one took storedName from the
    // change itself. If G7 is stored as Family and arrives as Relatives, the record is renamed and
    // each listed member that the list holds is marked changed.
    if (storedName != name) {
        QVariantMap group = _groups->value(id).toMap();
        group.insert(kGroupChangeName, name);
        _groups->insert(id, group);
        for (const QString& member : groupStringsOf(group.value(kGroupChangeMembers)))
            if (const Elem elem = elemForUUID(member))
                elem->setChanged();
    }
}

// Applies a modify to a known group by comparing old and new values, so that only real differences
// reach the items.
void QVSyncElemList::processSyncEngineGroupModification(const SyncChange& change)
{
    const QString id = change.recordIdentifier();
    if (!hasGroupObjects() || !_groups || !_groups->contains(id))
        return;
    // Taken by value because a cleared property is rewritten below as one set to an empty value,
    // which lets both kinds share the same path. Clearing the members thus removes each of them.
    for (auto one : groupChangesOf(change)) {
        if (!one.set) {
            one.value = one.name == kGroupChangeMembers ? QVariant(QVariantList()) : QVariant(QString());
            one.set = true;
        }
        if (one.name == kGroupChangeMembers) {
            const QStringList now = groupStringsOf(one.value);
            // Both lists are taken before any relation changes. With a and b before and b and c
            // now, a is removed, c is added and b is not touched.
            const QStringList before = groupStringsOf(_groups->value(id).toMap().value(kGroupChangeMembers));
            for (const QString& member : before)
                if (!now.contains(member))
                    deleteGroupRelation(id, member);
            for (const QString& member : now)
                if (!before.contains(member))
                    addGroupRelation(id, member);
        } else if (one.name == kGroupChangeName) {
            QVariantMap group = _groups->value(id).toMap();
            if (group.value(kGroupChangeName).toString() != one.value.toString()) {
                group.insert(kGroupChangeName, one.value.toString());
                _groups->insert(id, group);
            }
        }
    }
}

// Entry point for a calendar change. As with groups, the flag is raised for adds and deletes, and
// a modify leaves it as it was.
void QVSyncElemList::processOneSyncEngineCalendarChange(const SyncChange& change, bool* numberChanged)
{
    ++_hubEdits;
    processSyncEngineCalendarChange(change);
    if (numberChanged && change.type() != SyncChange::Modify)
        *numberChanged = true;
}

// Sends adds and deletes on and handles a modify itself, property by property. Unlike a group's, a
// calendar's properties are all stored as they come, and a cleared one is removed from the record.
void QVSyncElemList::processSyncEngineCalendarChange(const SyncChange& change)
{
    if (!hasCalendarObjects())
        return;
    if (!_calendars)
        _calendars.emplace();
    const QString id = change.recordIdentifier();
    if (change.type() != SyncChange::Modify) {
        processSyncEngineCalendarAddOrDelete(change);
        return;
    }
    if (!_calendars->contains(id)) {
        QVLOG(qvlog::kSE, QStringLiteral("### GeneralSyncInfo wants to modify nonexisting GROUP: %1").arg(id));
        return;
    }
    QVariantMap calendar = _calendars->value(id).toMap();
    for (const auto& one : groupChangesOf(change)) {
        if (one.set && one.value.isValid()) {
            calendar.insert(one.name, one.value);
            _calendars->insert(id, calendar);
            // The environments keep the target calendar's name as well as its id, so a new title
            // has to reach them too. A cleared title is passed on as an empty name.
            if (one.name == kGroupChangeTitle)
                setNewCalendarName(one.value.toString(), id);
        } else {
            calendar.remove(one.name);
            _calendars->insert(id, calendar);
            if (one.name == kGroupChangeTitle)
                setNewCalendarName(QString(), id);
        }
    }
}

// Stores or drops the calendar and lets setNewCalendar adjust the environments. An add under an
// existing id replaces the whole record rather than merging into it.
void QVSyncElemList::processSyncEngineCalendarAddOrDelete(const SyncChange& change)
{
    if (!hasCalendarObjects())
        return;
    if (!_calendars)
        _calendars.emplace();
    const QString id = change.recordIdentifier();
    if (change.type() == SyncChange::Delete) {
        _calendars->remove(id);
        // Nullopt stands for a calendar that is gone. setNewCalendar then only updates the
        // environments, which is why the record is removed here first.
        setNewCalendar(std::nullopt, id);
    } else if (change.type() == SyncChange::Add) {
        setNewCalendar(groupSetProperties(change), id);
        // Has to follow setNewCalendar, so that the new calendar is already on record when items
        // are given one.
        giveCalendarToItemsWithout();
    }
}

void QVSyncElemList::giveCalendarToItemsWithout()
{
    if (!usesEngineForChanges())
        return;
    // Items made while the hub had no calendar the list knew (the phone's
    // new events of a sync before the desktop's calendar came) join the
    // user's calendar now, and the hub hears it.
    for (const auto& elem : _allElems) {
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        if (!engine || !engine->vxDict() || elem->isDeleted()
            || !engine->vxDict()->mainObjectForKey(QVSyncEngineElem::kCalendarField).toList().isEmpty())
            continue;
        // If no calendar could be given, the item stays without one and the hub is sent nothing.
        // It is tried again at the next added calendar.
        if (!makeElemMemberOfDefaultGroup(elem))
            continue;
        // The field is read again after the assignment, so the hub receives the calendar the item
        // has just been given.
        addChangeForSyncEngine(SyncChange(
            SyncChange::Modify, engine->elemUUID(),
            {SyncChange::setChange(QVSyncEngineElem::kCalendarField,
                                   engine->vxDict()->mainObjectForKey(QVSyncEngineElem::kCalendarField))}));
    }
}

// Looks at set titles only and leaves other properties alone. An equal title is skipped, so the
// environments are not written for nothing.
void QVSyncElemList::processSyncEngineCalendarModification(const SyncChange& change)
{
    const QString id = change.recordIdentifier();
    if (!hasCalendarObjects() || !_calendars || !_calendars->contains(id))
        return;
    for (const auto& one : groupChangesOf(change)) {
        if (one.name != kGroupChangeTitle || !one.set)
            continue;
        QVariantMap calendar = _calendars->value(id).toMap();
        if (calendar.value(kGroupChangeTitle) == one.value)
            continue;
        calendar.insert(kGroupChangeTitle, one.value);
        _calendars->insert(id, calendar);
        setNewCalendarName(one.value.toString(), id);
    }
}

// Tells whether a change concerns tasks in a list that holds calendars. The record's own entity
// decides first, then the first owner, for records that belong to a task, and last the item the
// change affects.
bool QVSyncElemList::affectsTaskList(const SyncChange& change)
{
    if (!hasCalendarObjects())
        return false;
    const QVariantMap record = change.record();
    const QString entity = record.value(platform::ISyncRecordEntityNameKey).toString();
    if (entity == platform::entity::Task)
        return true;
    const QVariantList owner = record.value(kGroupChangeOwner).toList();
    if (!owner.isEmpty() && isTaskElementUUID(owner.first().toString()))
        return true;
    const QString affected = affectedElemUUID(change);
    return !affected.isEmpty() && isTaskElementUUID(affected);
}

// Stores the calendar, if there is one, and carries its id into each environment the phone has.
// Without a device or environments the record is still stored.
void QVSyncElemList::setNewCalendar(const std::optional<QVariantMap>& calendar, const QString& key)
{
    if (calendar) {
        if (!_calendars)
            _calendars.emplace();
        _calendars->insert(key, *calendar);
    }
    SyncEnvironmentSet* envs = _device ? _device->syncEnvironments() : nullptr;
    if (!envs)
        return;
    const QString db = _device->dbName(_property);
    // An empty title is how replaceCalendarIDs learns that the calendar was removed.
    const QString title = calendar ? calendar->value(kGroupChangeTitle).toString() : QString();
    for (auto* env : {&envs->main, &envs->work, &envs->user})
        if (*env)
            replaceCalendarIDs(**env, title, key, db);
}

void QVSyncElemList::setNewCalendarName(const QString& name, const QString& key)
{
    SyncEnvironmentSet* envs = _device ? _device->syncEnvironments() : nullptr;
    if (!envs)
        return;
    const QString db = _device->dbName(_property);
    for (auto* env : {&envs->main, &envs->work, &envs->user})
        if (*env)
            setNewCalendarNameInSyncEnv(**env, name, key, db);
}

// Points one environment's settings for this database at a calendar's new id, found by its name.
// With Home now under c9, a target named Home gets c9, and groups c1 Home and c2 Work become c9
// Home and c2 Work.
void QVSyncElemList::replaceCalendarIDs(QVariantMap& environment, const QString& calendarName, const QString& key,
                                        const QString& dbName)
{
    if (!environment.contains(dbName))
        return;
    QVariantMap settings = environment.value(dbName).toMap();
    if (!calendarName.isEmpty()) {
        if (settings.value(kGroupChangeTargetGroupName).toString() == calendarName)
            settings.insert(kGroupChangeTargetGroup, key);
        const QVariantMap groups = settings.value(kGroupChangeGroups).toMap();
        // Built as a new map because keys change on the way. Entries sharing the calendar's name
        // all land on the same key, where the last in key order stays.
        QVariantMap rekeyed;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            rekeyed.insert(it.value().toMap().value(kGroupChangeName).toString() == calendarName ? key : it.key(),
                           it.value());
        // Settings without a group map are left without one instead of gaining an empty one.
        if (settings.contains(kGroupChangeGroups))
            settings.insert(kGroupChangeGroups, rekeyed);
    } else if (settings.value(kGroupChangeTargetGroup).toString() == key) {
        // The target calendar is gone.
        settings.insert(kGroupChangeTargetGroup, kGroupChangeRemovedCalendar);
    }
    environment.insert(dbName, settings);
}

// Updates the stored target name, and only where this calendar is the target. The name has to
// follow a rename because replaceCalendarIDs and the target repair both find the calendar by it.
void QVSyncElemList::setNewCalendarNameInSyncEnv(QVariantMap& environment, const QString& calendarName,
                                                 const QString& key, const QString& dbName)
{
    if (!environment.contains(dbName))
        return;
    QVariantMap settings = environment.value(dbName).toMap();
    if (settings.value(kGroupChangeTargetGroup).toString() != key)
        return;
    settings.insert(kGroupChangeTargetGroupName, calendarName);
    environment.insert(dbName, settings);
}
