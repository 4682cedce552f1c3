// The phone's sync environment as the item list applies it: which groups or
// calendars go to the phone and where new phone items go, repaired when ids
// changed; items that left the chosen groups taken off the phone; the group
// records' memberships made good on the item side; bookmark top folders.
#include "syncmodel/QVSyncElemList.h"

#include "foundation/NamedLog.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "syncmodel/QVVCalendarElem.h"

#include <cmath>
#include <utility>

namespace {

// Repairs the phone's stored sync settings against the group and calendar records the list holds,
// then applies them to the items. evaluateSyncEnvironment drives it: it waits for the settings,
// runs both repairs on the main and work environments with the user's environment as the guide,
// and copies the outcome into _targetGroup and _enabledGroups. Those two members must be current
// before checkStatusOfAllElems runs, as it decides from them which items leave the phone. The
// repairs find ids by name in _groups or _calendars, which for bookmarks createBookmarkGroups
// fills from the items. resyncGroups works from the same records towards the items.
const QString kEnvSyncMode = QStringLiteral("SyncMode");
const QString kEnvGroups = QStringLiteral("Groups");
const QString kEnvUseAllGroups = QStringLiteral("UseAllGroups");
const QString kEnvTargetGroup = QStringLiteral("TargetGroup");
const QString kEnvTargetGroupName = QStringLiteral("TargetGroupName");
const QString kEnvName = QStringLiteral("name");
const QString kEnvTitle = QStringLiteral("title");
const QString kEnvEnabled = QStringLiteral("enabled");
const QString kEnvMembers = QStringLiteral("members");
const QString kEnvEvents = QStringLiteral("events");
const QString kEnvTasks = QStringLiteral("tasks");
const QString kEnvParent = QStringLiteral("parent");
const QString kEnvBookmarksMenu = QStringLiteral("BookmarksMenu");
constexpr double kEnvSlice = 0.1;

// A record with a valid name is known by it, even when that name is empty; the title counts only
// where no name was stored.
QString envNameOf(const QVariantMap& record)
{
    const QVariant name = record.value(kEnvName);
    return name.isValid() ? name.toString() : record.value(kEnvTitle).toString();
}

} // namespace

// Nullopt means no limit, so each group goes to the phone, while an empty list means that no group
// is chosen. With UseAllGroups off and groups A enabled and B disabled the result is {A}; with it
// on, the same groups give nullopt and the enabled flags are not looked at.
std::optional<QStringList> QVSyncElemList::makeArrayOfEnabledGroups(const QVariantMap& environment)
{
    if (environment.value(kEnvUseAllGroups).toBool())
        return std::nullopt;
    QStringList enabled;
    const QVariantMap groups = environment.value(kEnvGroups).toMap();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (it.value().toMap().value(kEnvEnabled).toBool())
            enabled.append(it.key());
    return enabled;
}

// Finds an id by name in _groups for lists 0 and 3 and in _calendars for list 1. Other lists,
// records not yet loaded and an empty name give an empty string. When two records share the name,
// the first in key order wins.
QString QVSyncElemList::getGroupOrCalendarIDFor(const QString& name) const
{
    const std::optional<QVariantMap>* records = nullptr;
    if (_property == 0 || _property == 3)
        records = &_groups;
    else if (_property == 1)
        records = &_calendars;
    if (!records || !*records || name.isEmpty())
        return {};
    // Temporary ids are passed over because the callers look here for the id that is to replace
    // one.
    for (auto it = (*records)->cbegin(); it != (*records)->cend(); ++it)
        if (!it.key().startsWith(QVSyncElem::kTemporaryIdPrefix) && envNameOf(it.value().toMap()) == name)
            return it.key();
    return {};
}

// Moves settings entries from temporary ids to the ids now known for their names, and switches on
// groups the user's environment has enabled. It only ever switches on: a group enabled here but
// not in the user's environment stays enabled. Returns true if the groups were altered.
bool QVSyncElemList::verifyAndRepairEnabledGroups(QVariantMap& environment, const QVariantMap& userEnvironment)
{
    QSet<QString> enabledUserNames;
    const QVariantMap userGroups = userEnvironment.value(kEnvGroups).toMap();
    for (const QVariant& entry : userGroups)
        if (entry.toMap().value(kEnvEnabled).toBool())
            enabledUserNames.insert(entry.toMap().value(kEnvName).toString());
    bool changed = false;
    const QVariantMap before = environment.value(kEnvGroups).toMap();
    // Edits go to this copy while the loop walks the untouched map, so removing and inserting keys
    // cannot upset the iteration.
    QVariantMap groups = before;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QString id = it.key();
        QVariantMap entry = it.value().toMap();
        const QString name = entry.value(kEnvName).toString();
        if (id.startsWith(QVSyncElem::kTemporaryIdPrefix)) {
            const QString real = getGroupOrCalendarIDFor(name);
            if (!real.isEmpty()) {
                QVLOG(qvlog::kSE, QStringLiteral("set ID %1 for group:%2").arg(real, name));
                groups.remove(id);
                groups.insert(real, entry);
                // The enabling step below has to write under the new id; with the old one it would
                // bring back the temporary entry just removed.
                id = real;
                changed = true;
            }
        }
        // Matched by name, since the two environments may hold the same group under different ids.
        if (enabledUserNames.contains(name) && !entry.value(kEnvEnabled).toBool()) {
            entry.insert(kEnvEnabled, true);
            groups.insert(id, entry);
            changed = true;
        }
    }
    if (changed)
        environment.insert(kEnvGroups, groups);
    return changed;
}

// Settles where new phone items go: by the stored name, else by the name in the user's
// environment, else by a fallback for calendars and bookmarks. True means a target was found, even
// if its id was already right; it does not mean that something changed.
bool QVSyncElemList::verifyAndRepairTargetGroup(QVariantMap& environment, const QVariantMap& userEnvironment)
{
    if (!wantsSyncChangesFromDevice(_property))
        return false;
    QString name = environment.value(kEnvTargetGroupName).toString();
    if (name.isEmpty()) {
        name = userEnvironment.value(kEnvTargetGroupName).toString();
        // The borrowed name is kept in the settings even if no id is found for it now, so a later
        // pass can resolve it once the group is known.
        if (!name.isEmpty())
            environment.insert(kEnvTargetGroupName, name);
    }
    const QString real = getGroupOrCalendarIDFor(name);
    if (!real.isEmpty()) {
        const QString old = environment.value(kEnvTargetGroup).toString();
        if (real != old) {
            QVLOG(qvlog::kSE, QStringLiteral("set ID %1 for group:%2 (old ID was %3)").arg(real, name, old));
            environment.insert(kEnvTargetGroup, real);
        }
        return true;
    }
    const bool useAll = environment.value(kEnvUseAllGroups).toBool();
    QVariantMap groups = environment.value(kEnvGroups).toMap();
    if (_property == 1) {
        // No calendar known (the shared list may be empty only until the
        // hub answers): the phone's setting and its target stay as they are
        // and are decided once calendars are known. Switching the calendar
        // off here would drop its sync state and, with it, the links to the
        // phone's entries.
        if (groups.isEmpty())
            return false;
        // No calendar goes by the wanted name, so the first entry in key order becomes the target:
        // with keys B and A that is A.
        const QString id = groups.firstKey();
        QVariantMap entry = groups.first().toMap();
        environment.insert(kEnvTargetGroup, id);
        environment.insert(kEnvTargetGroupName, entry.value(kEnvName));
        // The target has to be among the enabled calendars, or items put there would fail the
        // membership test. With all groups in use there is no such limit and the flag can stay as
        // it is.
        if (!useAll) {
            entry.insert(kEnvEnabled, true);
            groups.insert(id, entry);
            environment.insert(kEnvGroups, groups);
        }
        return true;
    }
    if (_property == 3) {
        // Bookmarks fall back to the menu folder, looked up first by its name and then as a record
        // whose id is itself that word. Until createBookmarkGroups has filled _groups both lookups
        // fail and the target stays open.
        QString id = getGroupOrCalendarIDFor(kEnvBookmarksMenu);
        if (id.isEmpty() && _groups && _groups->contains(kEnvBookmarksMenu))
            id = kEnvBookmarksMenu;
        if (id.isEmpty())
            return false;
        environment.insert(kEnvTargetGroup, id);
        environment.insert(kEnvTargetGroupName, kEnvBookmarksMenu);
        if (!useAll) {
            // The settings may have no entry for this folder yet; value() then gives an empty map,
            // and name and flag make it a complete entry.
            QVariantMap entry = groups.value(id).toMap();
            entry.insert(kEnvName, kEnvBookmarksMenu);
            entry.insert(kEnvEnabled, true);
            groups.insert(id, entry);
            environment.insert(kEnvGroups, groups);
        }
        return true;
    }
    return false;
}

// Brings the list in line with the phone's settings for its database. With no environment in time,
// no entry for the database or sync mode 0 it returns false before touching the settings or the
// list's own members. Items are checked and the usable ones counted again only if checkItems is
// set.
bool QVSyncElemList::evaluateSyncEnvironment(bool checkItems, double waitSeconds)
{
    if (_property < 0 || _property > 3 || !_device)
        return false;
    SyncEnvironmentSet* envs = _device->syncEnvironments();
    if (!envs)
        return false;
    if (!envs->main) {
        // The wait is cut into slices of a tenth of a second, rounded up: 0.25 s gives 3 passes, 0
        // s gives none and fails at once. The tiny subtraction keeps a quotient just above a whole
        // number from costing an extra pass.
        const int passes = int(std::ceil(waitSeconds / kEnvSlice - 1e-9));
        if (passes <= 0
            || !platform::runloop::waitUntil([envs] { return envs->main.has_value(); }, kEnvSlice, passes)) {
            QVLOG(qvlog::kSE,
                  QStringLiteral("QVSyncElemList evaluateSyncEnvironment: the phone has no sync "
                                 "environment after %1 s")
                      .arg(waitSeconds));
            return false;
        }
    }
    const QString db = _device->dbName(_property);
    QVariantMap main = envs->main->value(db).toMap();
    if (!envs->main->contains(db) || !main.contains(kEnvSyncMode) || main.value(kEnvSyncMode).toLongLong() == 0)
        return false;
    const qint64 modeBefore = main.value(kEnvSyncMode).toLongLong();
    const QVariantMap user = envs->user ? envs->user->value(db).toMap() : QVariantMap();

    bool mainChanged = verifyAndRepairEnabledGroups(main, user);
    // The repair stands left of the || so that it runs even when the first one already reported a
    // change; the other way round it would be skipped. The same holds for the work environment
    // below.
    mainChanged = verifyAndRepairTargetGroup(main, user) || mainChanged;
    // Stored whatever the repairs returned, because a target name taken from the user's
    // environment is not reported when no id was found for it.
    envs->main->insert(db, main);
    const qint64 modeAfter = main.value(kEnvSyncMode).toLongLong();
    bool workChanged = false;
    if (envs->work && envs->work->contains(db)) {
        QVariantMap work = envs->work->value(db).toMap();
        workChanged = verifyAndRepairTargetGroup(work, user);
        workChanged = verifyAndRepairEnabledGroups(work, user) || workChanged;
        envs->work->insert(db, work);
    }
    // Posted only when the repairs of both environments returned true, which for the target
    // includes one that was merely confirmed.
    if (mainChanged && workChanged)
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("SyncEngineEnvironmentActive"), _device->notificationSender(),
            {{QStringLiteral("Active"), false}, {QStringLiteral("SetupChanged"), true}});
    const bool result = envs->work.has_value() && mainChanged && modeAfter != modeBefore;

    if (_property == 0 || _property == 1) {
        _targetGroup = main.value(kEnvTargetGroup).toString();
        // Bookmarks take only the target, as checkStatusOfAllElems tests them against that one
        // folder and not against a list of groups.
        _enabledGroups = makeArrayOfEnabledGroups(main);
    } else if (_property == 3) {
        _targetGroup = main.value(kEnvTargetGroup).toString();
    }
    if (checkItems && _property != 2)
        checkStatusOfAllElems();
    _usesSyncEngine = modeAfter != 0;
    if (checkItems)
        recalcUsableItems();
    return result;
}

// Takes items off the phone that no longer belong to the chosen groups, calendars or bookmark
// folder, and events that are out of date. Only items on the phone and not deleted are looked at.
void QVSyncElemList::checkStatusOfAllElems()
{
    if (!(_property == 0 || _property == 1 || _property == 3) || !usesEngineForChanges())
        return;
    // The loop adds deleted copies and trashes items as it goes, so it runs over its own copy of
    // the list.
    const std::vector<Elem> all = _allElems;
    for (const auto& elem : all) {
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        // Asked of the item form as it stands: the writable one would drop
        // every item's display and sort texts, made again for ten thousand
        // items at the next sort.
        if (!engine || !std::as_const(*engine).vxDict() || !elem->isOnDevice() || elem->isDeleted())
            continue;
        // An item counts as a member unless a limit is set and it fails the test. With
        // _enabledGroups at nullopt, or no target folder for bookmarks, nothing is taken off here.
        bool member = true;
        if (_property == 0 && _enabledGroups)
            member = engine->isMemberOfRequestedGroups(*_enabledGroups);
        else if (_property == 1 && _enabledGroups)
            member = engine->isMemberOfRequestedCalendars(*_enabledGroups);
        else if (_property == 3 && !_targetGroup.isEmpty())
            member = engine->isChildOfRequestedFather(QStringList{_targetGroup}, this);
        if (!member) {
            // The copy carries the phone's id away and is deleted there; the
            // item stays here, no longer on the phone.
            const QString uri = elem->sourceURI();
            if (const Elem copy = elem->similarCopy()) {
                copy->setProperty(_property);
                if (auto* copyEngine = dynamic_cast<QVSyncEngineElem*>(copy.get())) {
                    copyEngine->clearGroupsOrCalendar();
                    if (!_targetGroup.isEmpty())
                        addGroupMembershipToElem(copy, _targetGroup);
                }
                copy->resetItem();
                copy->setSourceURI(uri);
                copy->setDeleted();
                addObject(copy);
            }
            // Its texts are made again from what is left.
            (void)engine->vxDict();
            elem->removeDeviceRelations();
            putToTrash(elem, false);
            // The phone's old id now belongs to the deleted copy. A fresh one keeps the surviving
            // item from being taken for the entry that is being removed.
            elem->setSourceURI(_device ? _device->newFreeTID() : freeMotorolaURI());
            continue;
        }
        // Reached only by events still in a chosen calendar. The deletion is registered while the
        // item carries the phone's id, and only then does the item get a new one.
        if (_property == 1 && isElemOutDated(elem) && !isElemOfKindNotSynced(elem)) {
            addElemForDeletion(elem);
            elem->setSourceURI(_device ? _device->newFreeTID() : freeMotorolaURI());
        }
    }
}

// Walks the group and calendar records and gives listed items the membership they lack. It does
// not take memberships away, and members for which the list has no item are skipped.
void QVSyncElemList::resyncGroups()
{
    if (!isSyncEngineList())
        return;
    if (hasGroupObjects() && _groups) {
        for (auto it = _groups->cbegin(); it != _groups->cend(); ++it) {
            for (const QVariant& member : it.value().toMap().value(kEnvMembers).toList()) {
                const Elem elem = elemForUUID(member.toString());
                auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
                if (engine && engine->vxDict()
                    && !engine->vxDict()->objectForKey(VXDictionary::kGroups).toList().contains(it.key()))
                    addGroupMembershipToElem(elem, it.key());
            }
        }
    }
    if (hasCalendarObjects()) {
        if (!_calendars || _calendars->isEmpty()) {
            QVLOG(qvlog::kSE, QStringLiteral("#### Big shit happended! No calendar for my events!"));
            return;
        }
        for (auto it = _calendars->cbegin(); it != _calendars->cend(); ++it) {
            const QVariantMap calendar = it.value().toMap();
            for (const QString& listKey : {kEnvEvents, kEnvTasks}) {
                for (const QVariant& member : calendar.value(listKey).toList()) {
                    const Elem elem = elemForUUID(member.toString());
                    auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
                    // An event or task belongs to exactly one calendar, so the whole field is
                    // compared with a list of this one id. An item holding two calendars is
                    // therefore treated as wrong even if this one is among them.
                    if (engine && engine->vxDict()
                        && engine->vxDict()->mainObjectForKey(QVSyncEngineElem::kCalendarField).toList()
                            != QVariantList{it.key()})
                        addGroupMembershipToElem(elem, it.key());
                }
            }
        }
    }
}

// Builds _groups anew from the folders that have a title and no parent: with Recipes inside Food,
// only Food becomes a group. Earlier records are dropped, and without such folders _groups is set
// but empty.
void QVSyncElemList::createBookmarkGroups()
{
    QVariantMap folders;
    for (const auto& elem : _allElems) {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
        if (!engine || !engine->vxDict() || !elem->isFolder())
            continue;
        const QString title = engine->vxDict()->mainObjectForKey(kEnvTitle).toString();
        if (engine->vxDict()->mainObjectForKey(kEnvParent).toList().isEmpty() && !title.isEmpty())
            folders.insert(engine->elemUUID(), QVariantMap{{kEnvName, title}});
    }
    _groups = folders;
}
