// The item list's side of the desktop sync engine: the queues of changes for
// the engine, the pulled changes applied to the items and items made from
// item forms. The merge of an item the phone delivered is
// QVSyncElemListConflicts.cpp, deletion QVSyncElemListDeletion.cpp.
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncElemListEngineParts.h"

#include "device/QVSyncDeviceDescription.h"
#include "foundation/NamedLog.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"
#include "syncmodel/SyncModelLog.h"

#include <QScopeGuard>

#include <algorithm>

using platform::SyncChange;
using namespace syncelemlist;

namespace {

// These prefixes are cut off by commandTypeForName, which leaves the short type that the change
// handling compares with "Group", "Calendar" or "Contact".
const QString kEngineContactsPrefix = QStringLiteral("com.apple.contacts.");
const QString kEngineCalendarsPrefix = QStringLiteral("com.apple.calendars.");
const QString kEngineBookmarksPrefix = QStringLiteral("com.apple.bookmarks.");
// A sub-record names its parent item under one of these two fields: "contact" in a contact list,
// "owner" in a calendar list.
const QString kEngineContactKey = QStringLiteral("contact");
const QString kEngineOwnerKey = QStringLiteral("owner");
const QString kEngineFirstNameLimit = QStringLiteral("SyncML.MaxLen_FirstName");
const QString kEngineLastNameLimit = QStringLiteral("SyncML.MaxLen_LastName");


QString engineEntityOf(const QVariant& record)
{
    return record.toMap().value(platform::ISyncRecordEntityNameKey).toString();
}

// The first element of a list value, null when there is none.
QString engineFirstOf(const QVariant& value)
{
    // A value that is no list converts to an empty one, so it gives the null string too and
    // callers need just one isEmpty() check.
    const QVariantList list = value.toList();
    return list.isEmpty() ? QString() : list.first().toString();
}

} // namespace

// ---- Helpers

bool QVSyncElemList::usesEngineForChanges() const
{
    // The environment's evaluation (which sets the list's flag) comes later
    // in a session; until then the phone's present answer counts too.
    return isSyncEngineList() || (_device && !_device->isHistory() && _device->wantsToUseSyncEngineForProperty(_property));
}

// Callers pass the result of affectedElemUUID straight in, and that is empty when a change belongs
// to no item; the check keeps the empty id out of the lookup.
QVSyncElemList::Elem QVSyncElemList::elemForUUID(const QString& uuid)
{
    return uuid.isEmpty() ? nullptr : objectForUUID(uuid);
}

QVSyncElemList::Elem QVSyncElemList::makeElemWithUUID(const QString& uuid)
{
    const Elem elem = createNewElemWithUUID(uuid);
    if (!elem)
        return nullptr;
    elem->setProperty(_property);
    // A record of the stale stored state comes back from the desktop: the
    // item keeps that record's link to its phone entry.
    if (const Elem zombie = zombieForUUID(uuid))
        if (auto* engine = engineElem(elem))
            engine->inheritedFromZombie(*zombie);
    return elem;
}

// The protocol stored with the list wins over the one in the phone's description. Without a stored
// value and without a device or description the result is empty.
QString QVSyncElemList::listProtocol() const
{
    const QString stored = _listinfo.value(QStringLiteral("SyncML-Protocol")).toString();
    if (!stored.isEmpty() || !_device)
        return stored;
    const auto description = _device->syncDescription();
    return description ? description->protocol() : QString();
}

// ---- The queues

void QVSyncElemList::addChangeForSyncEngine(const SyncChange& change)
{
    // A change for a property whose desktop side takes nothing from here is dropped without a
    // trace. appendQueuedChange has no such check, so callers that use it directly skip this rule.
    if (!wantsSyncChangesFromDevice(_property))
        return;
    appendQueuedChange(change);
}

// _changes and _changeSerials run in parallel: the serial at an index belongs to the change at
// that index, so both must grow together. The counter only moves forward here, and clearing the
// queues does not reset it, so a serial noted earlier cannot match a later change.
void QVSyncElemList::appendQueuedChange(const SyncChange& change)
{
    _changes.append(change);
    _changeSerials.append(++_nextChangeSerial);
}

// Compacts both queues in place and keeps their order. With changes A, B, C and B dropped, A stays
// at 0, C moves from 2 to 1 and both lists shrink to 2. The predicate is asked exactly once per
// change, in queue order, which lets dropQueuedDeletion gather a result in it as it goes.
void QVSyncElemList::removeQueuedChangesIf(const std::function<bool(const SyncChange&, quint64)>& drop)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < _changes.size(); ++i) {
        if (drop(_changes.at(i), _changeSerials.at(i))) {
            // The sent mark goes with its change, so that _sentSerials does not collect serials no
            // longer in the queue.
            _sentSerials.remove(_changeSerials.at(i));
            continue;
        }
        // Until the first drop both indexes are equal and moving would assign an entry to itself.
        // Afterwards kept lies behind i, so no entry is overwritten before it was looked at.
        if (kept != i) {
            _changes[kept] = std::move(_changes[i]);
            _changeSerials[kept] = _changeSerials.at(i);
        }
        ++kept;
    }
    _changes.resize(kept);
    _changeSerials.resize(kept);
}

// Changes that come from the phone wait in _heldChanges until they are confirmed or discarded as a
// whole. Whether the engine wants them is decided here, at the time of holding, and is not asked
// again on confirmation.
void QVSyncElemList::addChangeForSyncEngineFromSyncML(const SyncChange& change)
{
    if (usesEngineForChanges() && wantsSyncChangesFromDevice(_property))
        _heldChanges.append(change);
}

void QVSyncElemList::confirmChangesFromSyncMLForSyncEngine()
{
    if (_heldChanges.isEmpty())
        return;
    // The held changes get their serials only now, so they stand behind changes that were queued
    // directly while they waited.
    for (const SyncChange& change : std::as_const(_heldChanges))
        appendQueuedChange(change);
    _heldChanges.clear();
}

void QVSyncElemList::discardChangesFromSyncMLForSyncEngine()
{
    _heldChanges.clear();
}

// Held changes, queue, serials and sent marks have to go together: a queue emptied without its
// serials would pair later changes with the wrong numbers.
void QVSyncElemList::clearChangesForSyncEngine()
{
    discardChangesFromSyncMLForSyncEngine();
    _changes.clear();
    _changeSerials.clear();
    _sentSerials.clear();
}

// Reading the queue also confirms the held changes, so call it only when they may go out. The
// result is a reference to the live queue: a caller that queues or removes changes while it walks
// the list needs a copy.
const QList<SyncChange>& QVSyncElemList::changesForSyncEngine()
{
    confirmChangesFromSyncMLForSyncEngine();
    return _changes;
}

// Confirms first as well, so that the serials match changesForSyncEngine() index by index,
// whichever of the two is called first.
const QList<quint64>& QVSyncElemList::changeSerialsForSyncEngine()
{
    confirmChangesFromSyncMLForSyncEngine();
    return _changeSerials;
}

// Removal goes by serial and not by position: changes queued since the caller read the list shift
// nothing and stay in the queue.
void QVSyncElemList::removeChangesForSyncEngine(const QSet<quint64>& serials)
{
    if (serials.isEmpty())
        return;
    removeQueuedChangesIf([&](const SyncChange&, quint64 serial) { return serials.contains(serial); });
}

// The other list keeps its own queue, though its held changes are confirmed by the read. The
// changes get new serials from this list and are appended without asking
// wantsSyncChangesFromDevice. Given itself, the list would double its queue, hence the check.
void QVSyncElemList::addChangesFromSyncMLFromOtherList(QVSyncElemList& other)
{
    if (&other == this)
        return;
    const QList<SyncChange> theirs = other.changesForSyncEngine();
    for (const SyncChange& change : theirs)
        appendQueuedChange(change);
}

// Only the confirmed queue is stored. Held changes are left out, and so are serials and sent
// marks: changes read back get new serials and count as not sent.
QVariantList QVSyncElemList::storedChangesForSyncEngine() const
{
    QVariantList stored;
    for (const auto& change : _changes)
        stored.append(change.storedDictionary());
    return stored;
}

// Appends to whatever is queued already. An entry that cannot be read is logged and skipped, and
// the ones after it are still taken.
void QVSyncElemList::fillChangesForSyncEngineFromDict(const QVariantList& stored)
{
    for (const QVariant& entry : stored) {
        SyncChange change;
        if (SyncChange::fromStoredDictionary(entry, change))
            appendQueuedChange(change);
        else
            qCWarning(lcSyncModel) << "QVSyncElemList: skipping a stored change of the wrong kind" << entry;
    }
}

void QVSyncElemList::queueChangeForSyncEngine(const SyncChange& change, bool fromSyncML)
{
    if (fromSyncML)
        addChangeForSyncEngineFromSyncML(change);
    else
        addChangeForSyncEngine(change);
}

// Sends the full member list of each of the item's groups as one set, not the difference. The
// groups come from the item's form, their members from _groups, so _groups must be up to date
// before this is called.
void QVSyncElemList::queueGroupMembers(const Elem& elem, bool fromSyncML)
{
    const auto* engine = engineElem(elem);
    if (!hasGroupObjects() || !engine || !engine->vxDict())
        return;
    const QVariantList groups = engine->vxDict()->objectForKey(VXDictionary::kGroups).toList();
    for (const QVariant& group : groups) {
        const QString id = group.toString();
        if (id.startsWith(QVSyncElem::kTemporaryIdPrefix)) {
            QVLOG(qvlog::kSE, QStringLiteral("group %1 is not known to the sync engine yet").arg(id));
            continue;
        }
        // An empty member list would empty the desktop's group.
        if (!_groups || !_groups->contains(id)) {
            QVLOG(qvlog::kSE, QStringLiteral("group %1 is not in the list, its members are not sent").arg(id));
            continue;
        }
        const QVariant members = _groups->value(id).toMap().value(QStringLiteral("members"));
        queueChangeForSyncEngine(SyncChange(SyncChange::Modify, id,
                                            {SyncChange::setChange(QStringLiteral("members"),
                                                                   members.isValid() ? members : QVariantList())}),
                                 fromSyncML);
    }
}

// Sub-records are queued before the main record and the groups last. A contact C with sub-records
// P1 and P2 in group G gives Add P1, Add P2, Add C, Modify G. An item without a form sends
// nothing.
void QVSyncElemList::tellSyncEngineAboutNewElem(const Elem& elem, bool fromSyncML)
{
    auto* engine = engineElem(elem);
    if (!engine || !engine->vxDict() || !usesEngineForChanges() || !wantsSyncChangesFromDevice(_property))
        return;
    const VXDictionary& vx = *engine->vxDict();
    const QVariantMap others = vx.objectForKey(VXDictionary::kOtherItems).toMap();
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        queueChangeForSyncEngine(SyncChange(SyncChange::Add, it.key(), makeChangesForRecord(it.value().toMap())),
                                 fromSyncML);
    const QVariantList mainChanges = makeChangesForRecord(vx.objectForKey(VXDictionary::kMainDict).toMap());
    if (engineIsCalendarProperty(_property)) {
        // This check only writes to the log; the entry is queued with or without a calendar.
        const bool hasCalendar = std::any_of(mainChanges.cbegin(), mainChanges.cend(), [](const QVariant& c) {
            return c.toMap().value(platform::ISyncChangePropertyNameKey) == QVSyncEngineElem::kCalendarField;
        });
        if (!hasCalendar)
            QVLOG(qvlog::kSE, QStringLiteral("!!!!!!!!!!!!!!!!!!!!!!!!!!!! calendar entry without calendar"));
    }
    queueChangeForSyncEngine(SyncChange(SyncChange::Add, engine->elemUUID(), mainChanges), fromSyncML);
    queueGroupMembers(elem, fromSyncML);
}

// Queues a deletion for each sub-record and then for the main record. dropQueuedDeletion searches
// the queue for the same set of ids when an item is restored, so the two must agree on which ids a
// deletion covers.
void QVSyncElemList::tellSyncEngineAboutDeletion(const Elem& elem, bool fromSyncML)
{
    auto* engine = engineElem(elem);
    if (!engine || !usesEngineForChanges())
        return;
    if (!wantsSyncChangesFromDevice(_property)) {
        // The desktop keeps it: it goes back to the phone.
        elem->setChanged();
        return;
    }
    if (engine->vxDict()) {
        const QVariantMap others = engine->vxDict()->objectForKey(VXDictionary::kOtherItems).toMap();
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            queueChangeForSyncEngine(SyncChange(SyncChange::Delete, it.key()), fromSyncML);
    }
    queueChangeForSyncEngine(SyncChange(SyncChange::Delete, engine->elemUUID()), fromSyncML);
    if (_property == 3 && elem->positionNumber() != -1) {
        // A bookmark names its folder in "parent"; the folder's others close up.
        const QVariantMap* main = engine->mainDict();
        const QVariantList parent = main ? main->value(QStringLiteral("parent")).toList() : QVariantList();
        if (!parent.isEmpty())
            recalcPositionsForFolder(parent.first().toString());
    }
    queueGroupMembers(elem, fromSyncML);
}

// ---- Full push

QVariantList QVSyncElemList::getAllRecords() const
{
    QVariantList records;
    for (const auto& elem : _allElems) {
        // Deleted items stay in _allElems until the phone has confirmed, so they must be skipped
        // here or a full push would hand them to the desktop as live records.
        if (const auto* engine = engineElem(elem); engine && !elem->isDeleted())
            engine->addRecordToList(records);
    }
    // Contacts and bookmarks add their groups, property 1 its calendars, other properties nothing.
    // The inner choice yields a temporary and with it the whole expression; the const reference
    // keeps that copy alive to the end of the method.
    const std::optional<QVariantMap>& extra =
        (_property == 0 || _property == 3) ? _groups : (_property == 1 ? _calendars : std::optional<QVariantMap>());
    if (extra) {
        for (auto it = extra->cbegin(); it != extra->cend(); ++it)
            records.append(QVariantMap{{QVSyncEngineElem::kRecordDict, it.value()},
                                       {QVSyncEngineElem::kRecordID, it.key()}});
    }
    return records;
}

// ---- Pulled changes

QString QVSyncElemList::commandTypeForName(const QString& entityName)
{
    // For example, the calendar prefix followed by "Task" gives "Task". A name with none of the
    // three prefixes gives an empty string, which processOneSyncEngineChange takes as a reason to
    // ignore an added record.
    for (const QString& prefix : {kEngineContactsPrefix, kEngineCalendarsPrefix, kEngineBookmarksPrefix}) {
        if (entityName.startsWith(prefix))
            return entityName.mid(prefix.size());
    }
    return QLatin1String("");
}

// A main type stands for an item of its own, while other records hang on a parent item. Calendars
// and bookmark folders count as main types here although they are not items in affectedElemUUID,
// so callers that treat them apart must test for them before asking this.
bool QVSyncElemList::isMainType(const QString& entityName) const
{
    namespace entity = platform::entity;
    if (_property == 0)
        return entityName == entity::Contact;
    if (_property == 3)
        return entityName == entity::Bookmark || entityName == entity::BookmarkFolder;
    if (engineIsCalendarProperty(_property))
        return entityName == entity::Calendar || entityName == entity::Task || entityName == entity::Event;
    if (_property == 2)
        return entityName == entity::Note;
    return false;
}

QString QVSyncElemList::affectedElemUUID(const SyncChange& change)
{
    return affectedElemUUID(change, nullptr);
}

// Maps each main and sub-record id to the id of its item in one pass: item C with sub-record P
// gives C to C and P to C. The map is a snapshot; a caller may reuse it only while no item or
// sub-record is added or removed.
QVSyncElemList::RecordOwners QVSyncElemList::recordOwners() const
{
    RecordOwners owners;
    for (const auto& elem : _allElems) {
        const auto* engine = engineElem(elem);
        if (!engine)
            continue;
        // The first item that holds an id owns it, as a walk finds it.
        const QString& uuid = engine->elemUUID();
        if (!owners.contains(uuid))
            owners.insert(uuid, uuid);
        for (const QString& id : engine->otherItemIds()) {
            if (!owners.contains(id))
                owners.insert(id, uuid);
        }
    }
    return owners;
}

// Finds the item a change belongs to. A change that carries its record is judged by the record's
// entity alone, even if the item is not listed yet; one without a record can only be matched
// against ids the list already holds. An empty result means no item.
QString QVSyncElemList::affectedElemUUID(const SyncChange& change, std::optional<RecordOwners>* owners)
{
    const QString& id = change.recordIdentifier();
    if (change.record().isEmpty()) {
        // A main record through the index; a sub-record's owner by its items.
        if (engineElem(elemForUUID(id)))
            return id;
        if (id.isEmpty())
            return {};
        // The map is built at the first sub-record that needs it and then reused for the caller's
        // further changes, which saves a walk over the list for each. An unknown id gives an empty
        // string.
        if (owners) {
            if (!*owners)
                *owners = recordOwners();
            return (*owners)->value(id);
        }
        for (const auto& elem : _allElems) {
            const auto* engine = engineElem(elem);
            if (!engine)
                continue;
            if (engine->elemUUID() == id || engine->otherItem(id).isValid())
                return engine->elemUUID();
        }
        return {};
    }
    const QString entityName = engineEntityOf(change.record());
    namespace entity = platform::entity;
    // These records are kept apart from the items, so they have no owner. The test must stand
    // before isMainType, which would accept folders and calendars and return their id as that of
    // an item.
    if (entityName == entity::Group || entityName == entity::BookmarkFolder || entityName == entity::Calendar)
        return {};
    if (isMainType(entityName))
        return id;
    if (_property == 0)
        return engineFirstOf(change.record().value(kEngineContactKey));
    if (engineIsCalendarProperty(_property))
        return engineFirstOf(change.record().value(kEngineOwnerKey));
    return {};
}

QString QVSyncElemList::getCommandEntityName(const SyncChange& change)
{
    return getCommandEntityName(change, nullptr);
}

QString QVSyncElemList::getCommandEntityName(const SyncChange& change, std::optional<RecordOwners>* owners)
{
    // An added record need not be in the list yet, so its entity is read from the change itself.
    // Other changes are looked up through the item that holds the record, which gives the entity
    // as stored before the change is applied.
    if (change.type() == SyncChange::Add) {
        for (const QVariant& entry : change.changes()) {
            const QVariantMap map = entry.toMap();
            if (map.value(platform::ISyncChangePropertyNameKey) == platform::ISyncRecordEntityNameKey
                && map.value(platform::ISyncChangePropertyActionKey) == platform::ISyncChangePropertySet)
                return map.value(platform::ISyncChangePropertyValueKey).toString();
        }
        return QLatin1String("");
    }
    const auto* engine = engineElem(elemForUUID(affectedElemUUID(change, owners)));
    if (!engine)
        return QLatin1String("");
    const QString entityName = engineEntityOf(engine->recordForUUID(change.recordIdentifier()));
    return entityName.isNull() ? QLatin1String("") : entityName;
}

QString QVSyncElemList::getCommandType(const SyncChange& change)
{
    return commandTypeForName(getCommandEntityName(change));
}

// Keeps only the link to the parent, not the other fields; those reach the item when the whole
// change goes to processISyncChange. No changes at all give nullopt, changes without a link an
// empty map.
std::optional<QVariantMap> QVSyncElemList::makeItemFromSyncEngineChange(const SyncChange& change) const
{
    if (change.changes().isEmpty())
        return std::nullopt;
    QVariantMap item;
    for (const QVariant& entry : change.changes()) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value(platform::ISyncChangePropertyNameKey).toString();
        if ((name == kEngineContactKey || name == kEngineOwnerKey)
            && map.value(platform::ISyncChangePropertyActionKey) == platform::ISyncChangePropertySet)
            item.insert(name, mutableObjectFor(map.value(platform::ISyncChangePropertyValueKey)));
    }
    return item;
}

QVariant QVSyncElemList::processOneISyncChange(const SyncChange& change)
{
    // The caller learns nothing of a changed item count here. Passing true marks the change as the
    // phone's own, so the item is not flagged to be sent back to it.
    bool numberChanged = false;
    return processOneSyncEngineChange(change, &numberChanged, true);
}

namespace {

// An item form's content, without the marks of a change and of what was
// last sent to the phone.
QVariantMap contentOf(const QVSyncEngineElem* engine)
{
    if (!engine || !engine->vxDict())
        return {};
    QVariantMap content = engine->vxDict()->realDictionary();
    content.remove(VXDictionary::kModified);
    content.remove(VXDictionary::kTempChangedFlag);
    content.remove(VXDictionary::kSentItems);
    return content;
}

} // namespace

// Applies one change and returns the record as it stands afterwards, or an invalid value for
// deletions and ignored changes. numberChanged is only ever set to true, never reset, so a caller
// can run a series of changes with one flag.
QVariant QVSyncElemList::processOneSyncEngineChange(const SyncChange& change, bool* numberChanged, bool fromSyncML)
{
    bool changedMembers = false;
    const QString& id = change.recordIdentifier();
    Elem elem;
    if (id.isEmpty())
        return {};
    if (change.type() == SyncChange::Delete) {
        // The id decides how much goes. If it is the item's own, the item is deleted; if it is a
        // sub-record P of item C, only P leaves and C is marked changed so that the phone gets it
        // without P.
        const QString uuid = affectedElemUUID(change);
        elem = elemForUUID(uuid);
        if (!elem)
            return {};
        ++_hubEdits;
        if (id == uuid) {
            // Read before the deletion, which sets the deleted mark and would make this false
            // every time. deleteItemByUUID does not tell the engine, so a deletion from the
            // desktop is not queued back to it.
            const bool listed = !elem->isDeleted() && elem->isOnDevice();
            deleteItemByUUID(uuid);
            changedMembers = true;
            if (listed && !fromSyncML)
                platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyItemDeletedByDesktop),
                                                                   _device ? _device->notificationSender() : nullptr,
                                                                   {{QLatin1String(kPropertyKey), _property}});
        } else if (auto* engine = engineElem(elem)) {
            engine->deleteSubItem(id);
            elem->setChanged();
        }
        if (numberChanged && changedMembers)
            *numberChanged = true;
        return {};
    }

    // The item's content before the change: a change that brings it as it
    // is alters nothing.
    std::optional<QVariantMap> before;
    // Taken before anything is applied or created. For a modification of an item not yet listed it
    // is empty, which lets the change pass the calendar test below.
    const QString type = getCommandType(change);
    if (change.type() == SyncChange::Modify) {
        const QString uuid = affectedElemUUID(change);
        if (uuid.isEmpty() || type.compare(QLatin1String("Calendar"), Qt::CaseInsensitive) == 0)
            return {};
        elem = elemForUUID(uuid);
        // Only a change that carries its record can arrive here without an item, since without one
        // affectedElemUUID names just what the list holds.
        if (!elem) {
            elem = makeElemWithUUID(uuid);
            changedMembers = true;
        }
    } else {
        // Groups and calendars must be turned away before isMainType is asked, because in a
        // calendar list it would accept a calendar and an item would be made for it.
        if (type.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0
            || type.compare(QLatin1String("Calendar"), Qt::CaseInsensitive) == 0)
            return {};
        const QString entityName = getCommandEntityName(change);
        if (isMainType(entityName)) {
            elem = elemForUUID(id);
            if (!elem) {
                elem = makeElemWithUUID(id);
                changedMembers = true;
            } else if (type != QLatin1String("Contact")) {
                // An added record whose item exists already is merged into it. Outside contacts
                // this still reports a changed count and raises _hubEdits, even if the content
                // stays equal.
                changedMembers = true;
            }
        } else if (entityName.isEmpty() || commandTypeForName(entityName).isEmpty()) {
            // Not a record of this list (or of no entity at all).
            return {};
        } else {
            const std::optional<QVariantMap> made = makeItemFromSyncEngineChange(change);
            const QString parentKey = _property == 0 ? kEngineContactKey
                                      : engineIsCalendarProperty(_property) ? kEngineOwnerKey
                                                                            : QString();
            const QString parent = made && !parentKey.isNull() ? engineFirstOf(made->value(parentKey)) : QString();
            if (parent.isEmpty())
                return {};
            elem = elemForUUID(parent);
            // A sub-record may come before its parent. The parent is then created with nothing but
            // its id, and the parent's own record finds it by that id and fills it later.
            if (!elem) {
                elem = makeElemWithUUID(parent);
                changedMembers = true;
            }
            // The content must be taken before addSubItem, or the new sub-record would be in both
            // states and the comparison at the end would see no difference.
            before = contentOf(engineElem(elem));
            if (auto* engine = engineElem(elem))
                engine->addSubItem(*made, id, type);
        }
    }
    if (numberChanged && changedMembers)
        *numberChanged = true;
    auto* engine = engineElem(elem);
    if (!engine) {
        if (changedMembers)
            ++_hubEdits;
        return {};
    }
    if (!before)
        before = contentOf(engine);
    engine->processISyncChange(change, fromSyncML);

    // Some phones keep first and last name in one field, so both share the larger of the two
    // limits. With limits 20 and 15 the limit is 20: names of 11 and 9 characters stay, names of
    // 12 and 9 get a shortened first name. The last name is left as it is. This has to follow
    // processISyncChange, which brings in the names.
    if (_property == 0 && _device) {
        const auto description = _device->syncDescription();
        auto* contact = dynamic_cast<QVVCardElem*>(engine);
        if (description && description->firstLastCombi() && contact && contact->mainDict()) {
            const long limit = std::max(description->nonNilValueFromDescription(kEngineFirstNameLimit),
                                        description->nonNilValueFromDescription(kEngineLastNameLimit));
            QVariantMap& main = *contact->mainDict();
            const qsizetype length = main.value(QVSyncEngineElem::kFirstName).toString().size()
                                     + main.value(QVSyncEngineElem::kLastName).toString().size();
            if (length > limit) {
                const QString first = contact->evaluateFirstLastCombi(limit);
                if (first.isEmpty())
                    main.remove(QVSyncEngineElem::kFirstName);
                else
                    main.insert(QVSyncEngineElem::kFirstName, first);
            }
        }
    }
    // The mark sends the item to the phone with a later session; a change that came from the phone
    // needs no way back.
    if (!fromSyncML)
        elem->setChanged();
    // Compared after the name was shortened, so that the same long name arriving again gives equal
    // content and does not count as an edit.
    if (changedMembers || contentOf(engine) != *before)
        ++_hubEdits;
    // An identity may have changed with the change.
    unindexElem(elem);
    indexElem(elem);
    const QVariant record = engine->recordForUUID(id);
    // A record that has no entity after the change is not held by the item, so the caller gets an
    // invalid value instead of an empty map.
    return engineEntityOf(record).isEmpty() ? QVariant() : record;
}

// Turns a stored record into the form of an Add from the engine, one set per field, with the
// entity put first and skipped in the loop so that it appears once. The record goes along too,
// which lets affectedElemUUID judge the change by its entity.
SyncChange QVSyncElemList::addChangeOfHubRecord(const QString& id, const QVariantMap& record)
{
    QVariantList sets{SyncChange::setChange(platform::ISyncRecordEntityNameKey,
                                            record.value(platform::ISyncRecordEntityNameKey))};
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() != platform::ISyncRecordEntityNameKey)
            sets.append(SyncChange::setChange(it.key(), it.value()));
    }
    return SyncChange(SyncChange::Add, id, sets, record);
}

// Builds an item outside any real list by running its records through a temporary list without a
// device. The main record goes first, as the map is sorted by id and may have sub-records before
// it. The item is held by shared pointer and outlives the list. Without a record for the id the
// result is null.
QVSyncElemList::Elem QVSyncElemList::itemFromHubRecords(int property, const QString& id, const QVariantMap& records)
{
    if (!records.contains(id))
        return nullptr;
    QVSyncElemList list(property, nullptr);
    bool numberChanged = false;
    (void)list.processOneSyncEngineChange(addChangeOfHubRecord(id, records.value(id).toMap()), &numberChanged, false);
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.key() != id)
            (void)list.processOneSyncEngineChange(addChangeOfHubRecord(it.key(), it.value().toMap()), &numberChanged,
                                                  false);
    }
    const Elem elem = list.elemForUUID(id);
    // The records were applied as desktop changes, which marks the item as changed; a freshly
    // built item must not carry that mark.
    if (elem)
        elem->clearChanged();
    return elem;
}

// Removes what the list holds of one entity: calendars or groups from their own map, main records
// as whole items, and any other entity as sub-records inside the items that stay.
void QVSyncElemList::removeItemsForEntity(const QString& entityName)
{
    namespace entity = platform::entity;
    if (!usesEngineForChanges())
        return;
    ++_hubEdits;
    if (entityName == entity::Calendar) {
        if (_calendars)
            _calendars->clear();
    } else if (entityName == entity::BookmarkFolder || entityName == entity::Group) {
        if (_groups)
            _groups->clear();
    } else if (engineIsCalendarProperty(_property) && (entityName == entity::Task || entityName == entity::Event)) {
        // This branch must come before isMainType, which accepts tasks and events as well:
        // removing the tasks would otherwise empty the list of its events too.
        removeAllEventsOrTasks(entityName);
    } else if (isMainType(entityName)) {
        removeAllElements();
    } else {
        for (const auto& elem : _allElems) {
            if (auto* engine = engineElem(elem))
                engine->removeItemsForEntity(entityName);
        }
    }
}

// ---- Items from item forms and texts

QVSyncElemList::Elem QVSyncElemList::addVXDictItem(const QString& sourceURI, const VXDictionary& vxDict,
                                                   bool allowMerge, const QString& parent)
{
    // Works on a copy because the phone's id may be written into it. The item returned is not
    // always a new one: with a merge it can be an item already listed. Lists other than contacts
    // and calendars get null.
    VXDictionary dict(vxDict);
    QString uuid = dict.objectForKey(VXDictionary::kUUID).toString();
    if (uuid.isEmpty())
        uuid = createQuorvalisPrimaryKey();
    QString uri = sourceURI;
    // An id that was passed in is also recorded in the form; one newly drawn from the device goes
    // only to the item. Without a device the id stays empty.
    if (uri.isEmpty())
        uri = _device ? _device->newFreeTID() : QString();
    else
        dict.setObject(uri, VXDictionary::kSourceURI);

    std::shared_ptr<QVSyncEngineElem> fresh;
    if (_property == 0)
        fresh = QVVCardElem::vCardWithDict(nullptr, uuid, uri, listProtocol(), QString(), parent);
    else if (engineIsCalendarProperty(_property))
        fresh = QVVCalendarElem::vCalendarWithDict(nullptr, uuid, uri, listProtocol(), QString(), parent);
    if (!fresh)
        return nullptr;
    fresh->setProperty(_property);
    if (auto* contact = dynamic_cast<QVVCardElem*>(fresh.get()); contact && _hasOnlyFirstLast)
        contact->setHasOnlyFirstLast(true);
    std::shared_ptr<QVSyncElem> result;
    // result stays null if the new item itself is to be used, otherwise it names the listed item
    // that took the content in. toAdd tells whether the list still has to add it.
    const bool toAdd = fresh->fillFromVXDictionary(dict, this, uri, uuid, allowMerge, &result);
    if (!result)
        result = fresh;
    const bool groupChanged = makeElemMemberOfDefaultGroup(result);
    if (toAdd)
        addObject(result);
    if (usesEngineForChanges()) {
        // A new item's groups go out with its Add, through queueGroupMembers. Only for an item
        // that is listed already does a changed group have to be told separately.
        if (toAdd)
            tellSyncEngineAboutNewElem(result, false);
        else if (groupChanged)
            tellSyncEngineAboutChangedTargetGroup();
    }
    return result;
}

void QVSyncElemList::addVXDataItem(const QString& sourceURI, const QVariant& vxData, const QString& parent)
{
    // A history phone's list keeps the item made directly from the text: no form is built, nothing
    // is merged and no change is queued for the engine here.
    if (_device && _device->isHistory()) {
        if (Elem elem = createNewElem(vxData, sourceURI, listProtocol(), QString(), parent)) {
            elem->setProperty(_property);
            addObject(elem);
        }
        return;
    }
    std::optional<VXDictionary> dict = makeVXDictionaryForVXData(vxData);
    if (!dict) {
        QVLOG(qvlog::kXT, QStringLiteral("QVSyncElemList: text of %1 holds no item, not added").arg(sourceURI));
        return;
    }
    dict->removeDeviceSpecifics();
    addVXDictItem(sourceURI, *dict, false, parent);
}

void QVSyncElemList::importVCards(const QVariantList& texts)
{
    _importing = true;
    // The guard resets the flag however the method is left. It runs at the end of the scope, so
    // _importing is still set during recalcUsableItems.
    const auto importEnds = qScopeGuard([this] { _importing = false; });
    for (const QVariant& text : texts)
        addVXDataItem(QString(), text, QString());
    recalcUsableItems();
}

void QVSyncElemList::importItemForms(const QVariantList& texts, const std::vector<std::optional<VXDictionary>>& forms)
{
    _importing = true;
    const auto importEnds = qScopeGuard([this] { _importing = false; });
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // forms runs parallel to texts but may be shorter. With three texts and two forms, the
        // second of them empty, the first item is made from its form, the second text is skipped
        // as holding no item, and the third is parsed here.
        const std::optional<VXDictionary>* form = std::size_t(i) < forms.size() ? &forms[std::size_t(i)] : nullptr;
        // A history phone's list makes its items from the texts themselves.
        if ((_device && _device->isHistory()) || !form) {
            addVXDataItem(QString(), texts[i], QString());
            continue;
        }
        if (!*form) {
            QVLOG(qvlog::kXT, QStringLiteral("QVSyncElemList: an imported text holds no item, not added"));
            continue;
        }
        // The caller's forms are const, so the device's own fields are removed from a copy.
        VXDictionary dict = **form;
        dict.removeDeviceSpecifics();
        addVXDictItem(QString(), dict, false, QString());
    }
    recalcUsableItems();
}

void QVSyncElemList::addItemNoSort(const Elem& elem)
{
    if (!elem)
        return;
    // With the engine in use the item has to pass the merge, which can match it with one the
    // desktop knows; other lists simply add it.
    if (usesEngineForChanges())
        mergeItem(elem);
    else
        addObject(elem);
}
