// Group and calendar membership of the list's items: the target group of new
// phone items, the group records' member lists in step with the items, and
// the changes the desktop hears of.
#include "syncmodel/QVSyncElemList.h"

#include "foundation/NamedLog.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

using platform::SyncChange;

namespace {

// Keeps a membership in two places: on the item (a group list, a parent or a calendar, chosen by
// _property) and in the "members" list of the group's record in _groups. A new item gets its
// target from _targetGroup, with fallbacks for parents and calendars. Adding or deleting a
// relation updates the record first and then the item found by its id, while other methods touch
// one side only, so callers must know which side they change. The change for the sync engine is
// built from the group's record, so relations have to be settled before it is queued.
const QString kGroupsMembers = QStringLiteral("members");
const QString kGroupsParent = QStringLiteral("parent");
const QString kGroupsBookmarksMenu = QStringLiteral("BookmarksMenu");
const QString kCalendarTargetName = QStringLiteral("TargetGroupName");
const QString kCalendarGroups = QStringLiteral("Groups");
const QString kCalendarName = QStringLiteral("name");
const QString kCalendarTitle = QStringLiteral("title");

// A null item and an item of another class both give null, so the callers need just one check.
QVSyncEngineElem* groupsEngineElem(const QVSyncElemList::Elem& elem)
{
    return dynamic_cast<QVSyncEngineElem*>(elem.get());
}

// Replaces the whole calendar list with this one id, so an item moves between calendars rather
// than gathering them. An event's type is checked again once the new calendar is in place.
void groupsSetCalendar(QVSyncEngineElem& elem, const QString& calendarId)
{
    elem.vxDict()->setMainObject(QVariantList{calendarId}, QVSyncEngineElem::kCalendarField);
    if (auto* event = dynamic_cast<QVVCalendarElem*>(&elem))
        event->checkType();
}

} // namespace

// Returns true when a target was written to the item. False covers several cases: nothing to write
// to, no target found, or an item that is already a member, so it can't be read as an error.
bool QVSyncElemList::makeElemMemberOfDefaultGroup(const Elem& elem)
{
    auto* engine = groupsEngineElem(elem);
    if (!engine || !engine->vxDict() || !usesEngineForChanges())
        return false;
    if (_property == 3) {
        QString folder = _targetGroup;
        // The bookmarks menu stands in only when the list really has a group of that id; otherwise
        // the item is left without a parent.
        if (folder.isEmpty() && _groups && _groups->contains(kGroupsBookmarksMenu))
            folder = kGroupsBookmarksMenu;
        if (folder.isEmpty())
            return false;
        engine->vxDict()->setMainObject(QVariantList{folder}, kGroupsParent);
        return true;
    }
    if (_property == 0) {
        if (_targetGroup.isEmpty())
            return false;
        // Groups add up here: an item in A with target B ends in A and B. With no target set there
        // is no fallback as there is for calendars.
        const QVariantList groups = engine->vxDict()->objectForKey(VXDictionary::kGroups).toList();
        if (groups.contains(_targetGroup))
            return false;
        QVLOG(qvlog::kSE,
              QStringLiteral("makeElemMemberOfDefaultGroup elem (%1) ID:%2").arg(engine->elemUUID(), _targetGroup));
        engine->vxDict()->setObject(QVariantList(groups) << _targetGroup, VXDictionary::kGroups);
        // The item's own list is set above; this call brings the group's record in step with it.
        addGroupRelation(_targetGroup, engine->elemUUID());
        return true;
    }
    if (_property == 1 || _property == 5 || _property == 6) {
        const QString calendar = calendarForNewItems();
        if (calendar.isEmpty()) {
            QVLOG(qvlog::kSE, QStringLiteral("makeElemMemberOfDefaultGroup: no target calendar and no default "
                                             "calendar for %1 (beep)")
                                  .arg(engine->elemUUID()));
            // The system beep of a program with a window; here a line in the "XT" log.
            QVLOG(qvlog::kXT, QStringLiteral("beep: no calendar for the new item %1").arg(engine->elemUUID()));
            return false;
        }
        // Compares with the whole list, so an item in the target and a second calendar is still
        // rewritten to the target alone.
        if (engine->vxDict()->mainObjectForKey(QVSyncEngineElem::kCalendarField).toList() == QVariantList{calendar})
            return false;
        groupsSetCalendar(*engine, calendar);
        return true;
    }
    return false;
}

// Tries the sources in falling order of preference: the list's target, the names in the settings,
// the device's default calendar, then the first title. An empty result means that none of them
// gave a calendar.
QString QVSyncElemList::calendarForNewItems() const
{
    // A calendar of the hub's, as far as the list knows them (a list that
    // has pulled none yet takes a real id on trust).
    const auto isHubCalendar = [this](const QString& id) {
        return !id.isEmpty() && !id.startsWith(QVSyncElem::kTemporaryIdPrefix)
            && (!_calendars || _calendars->isEmpty() || _calendars->contains(id));
    };
    if (isHubCalendar(_targetGroup))
        return _targetGroup;
    // The target the phone's settings name, by its name: the list may have
    // taken the target from them before it knew the hub's calendars (a
    // temporary id), or been made by a first read that applied no settings.
    if (_device && _calendars && !_calendars->isEmpty()) {
        QStringList names;
        if (const SyncEnvironmentSet* envs = _device->syncEnvironments()) {
            const QString db = _device->dbName(1);
            for (const auto* env : {&envs->main, &envs->work, &envs->user}) {
                if (!*env)
                    continue;
                const QVariantMap settings = (*env)->value(db).toMap();
                names << settings.value(kCalendarTargetName).toString();
                // The settings may list the target id among their own groups; its name there leads
                // to the hub's id when the id itself is unknown to the hub.
                if (!_targetGroup.isEmpty())
                    names << settings.value(kCalendarGroups).toMap().value(_targetGroup).toMap().value(kCalendarName)
                                 .toString();
            }
        }
        for (const QString& name : std::as_const(names)) {
            const QString id = getGroupOrCalendarIDFor(name);
            if (!id.isEmpty())
                return id;
        }
    }
    const QString shared = _device ? _device->defaultCalendarID() : QString();
    if (isHubCalendar(shared))
        return shared;
    // None chosen: the list's first calendar by title.
    QString first;
    QString firstTitle;
    if (_calendars) {
        for (auto it = _calendars->cbegin(); it != _calendars->cend(); ++it) {
            if (it.key().startsWith(QVSyncElem::kTemporaryIdPrefix))
                continue;
            const QString title = it.value().toMap().value(kCalendarTitle).toString();
            // The test for an empty first lets the first calendar in, since no title sorts before
            // the empty firstTitle. With "Work" and then "home", "home" wins because case is
            // ignored; of two equal titles the one met first stays.
            if (first.isEmpty() || title.compare(firstTitle, Qt::CaseInsensitive) < 0) {
                first = it.key();
                firstTitle = title;
            }
        }
    }
    return first;
}

// Changes the item only; the group's member list is left to addGroupRelation. For _property 0 the
// id is added once, for the others it replaces the previous parent or calendar. A temporary id is
// logged but still written.
void QVSyncElemList::addGroupMembershipToElem(const Elem& elem, const QString& groupId)
{
    auto* engine = groupsEngineElem(elem);
    if (!engine || !engine->vxDict() || !usesEngineForChanges())
        return;
    if (groupId.startsWith(QVSyncElem::kTemporaryIdPrefix))
        QVLOG(qvlog::kSE, QStringLiteral("addGroupMembershipToElem with a temporary group id %1").arg(groupId));
    if (_property == 3) {
        engine->vxDict()->setMainObject(QVariantList{groupId}, kGroupsParent);
    } else if (_property == 0) {
        QVariantList groups = engine->vxDict()->objectForKey(VXDictionary::kGroups).toList();
        if (groups.isEmpty())
            groups.reserve(4);
        if (!groups.contains(groupId))
            groups.append(groupId);
        engine->vxDict()->setObject(groups, VXDictionary::kGroups);
    } else if (_property == 1 || _property == 5 || _property == 6) {
        groupsSetCalendar(*engine, groupId);
    }
}

// Safe to repeat, as an id already in the list isn't added again. A group the list doesn't know
// yet gets a record holding just its members, and the member is recorded even when no item with
// that id is found.
void QVSyncElemList::addGroupRelation(const QString& groupId, const QString& memberId)
{
    if (!hasGroupObjects() || groupId.isEmpty() || memberId.isEmpty())
        return;
    if (!_groups)
        _groups.emplace();
    QVariantMap group = _groups->value(groupId).toMap();
    QVariantList members = group.value(kGroupsMembers).toList();
    if (!group.contains(kGroupsMembers))
        members.reserve(64);
    if (!members.contains(memberId))
        members.append(memberId);
    // The map and the list are copies, so both have to be put back for the change to reach
    // _groups.
    group.insert(kGroupsMembers, members);
    _groups->insert(groupId, group);
    if (auto* engine = groupsEngineElem(elemForUUID(memberId)))
        engine->addGroupRelation(groupId);
}

// Takes the member out of the group's record and the item, then deals with an item that has
// thereby left the requested groups. A group that is unknown or has no member list ends the call
// before the item is touched.
void QVSyncElemList::deleteGroupRelation(const QString& groupId, const QString& memberId)
{
    if (!hasGroupObjects() || !_groups || !_groups->contains(groupId))
        return;
    QVariantMap group = _groups->value(groupId).toMap();
    if (group.value(kGroupsMembers).typeId() != QMetaType::QVariantList)
        return;
    QVariantList members = group.value(kGroupsMembers).toList();
    members.removeAll(memberId);
    group.insert(kGroupsMembers, members);
    _groups->insert(groupId, group);

    const Elem elem = elemForUUID(memberId);
    auto* engine = groupsEngineElem(elem);
    if (!engine)
        return;
    // Copied before the membership and the phone's id are taken off, because the copy has to stand
    // for the item as the phone knows it.
    const Elem copy = elem->copy();
    engine->deleteGroupRelation(groupId);
    if (engine->isMemberOfRequestedGroups(_enabledGroups.value_or(QStringList())))
        return;
    if (wantsSyncChangesFromEngine(_property)) {
        // Has to be read before the device relations are removed, as it decides whether the phone
        // has a version to delete.
        const bool wasOnPhone = elem->isOnDevice();
        // The item stays here as a new one; the copy takes the phone's id
        // away with it, so the phone deletes its version.
        elem->removeDeviceRelations();
        elem->setSourceURI(_device ? _device->newFreeTID() : QString());
        if (wasOnPhone && copy) {
            copy->setProperty(_property);
            copy->setDeleted();
            addObject(copy);
        }
    } else if (elem->isOnDevice()) {
        // Here no deletion is made for the phone; an item it still holds gets the group id back
        // instead.
        addGroupMembershipToElem(elem, groupId);
    }
}

// Clears the item's id from the member lists of the group records but leaves the item's own groups
// alone. Only values are replaced during the walk, not keys, and records that don't name the item
// aren't written.
void QVSyncElemList::deleteGroupRelations(const Elem& elem)
{
    const auto* engine = groupsEngineElem(elem);
    if (!engine || !_groups)
        return;
    const QString uuid = engine->elemUUID();
    for (auto it = _groups->begin(); it != _groups->end(); ++it) {
        QVariantMap group = it.value().toMap();
        if (group.value(kGroupsMembers).typeId() != QMetaType::QVariantList)
            continue;
        QVariantList members = group.value(kGroupsMembers).toList();
        if (members.removeAll(uuid) == 0)
            continue;
        group.insert(kGroupsMembers, members);
        it.value() = group;
    }
}

// Sends the member list whole, as it stands at the call, not the single additions: with members a
// and b the change sets "members" to both. A record without the field sends an empty list rather
// than an invalid value.
void QVSyncElemList::tellSyncEngineAboutChangedTargetGroup()
{
    if (!hasGroupObjects() || _targetGroup.isEmpty() || !_groups || !_groups->contains(_targetGroup))
        return;
    const QVariant members = _groups->value(_targetGroup).toMap().value(kGroupsMembers);
    addChangeForSyncEngineFromSyncML(SyncChange(
        SyncChange::Modify, _targetGroup,
        {SyncChange::setChange(kGroupsMembers, members.isValid() ? members : QVariant(QVariantList()))}));
}
