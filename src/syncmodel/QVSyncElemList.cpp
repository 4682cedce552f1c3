/*
 * Keeps the items of one phone property in an array, offers them as visible items and as a search
 * view, and finds them by phone id, record id or identity. The edits here follow one pattern:
 * change _allElems, file or unfile the item in the indexes, then renew the views, with
 * refreshSearchView while the visible items are the whole array (_shared) and recalcUsableItems
 * once they are parted. Items report key changes to the list as their observer; a report just
 * marks the item stale, and the next lookup refiles it before it searches. The property number
 * also decides which item class is made and which notification is posted.
 */
#include "syncmodel/QVSyncElemList.h"

#include "device/QVSyncDeviceDescription.h"
#include "syncmodel/ItemListDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include "syncmodel/SyncModelLog.h"
#include "platform/Exception.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

// Without a device the default limit stands and the sync engine stays off. A phone that names 500
// contacts gives the contact list a limit of 500; an answer of 0, or a property other than 0,
// leaves 63999.
QVSyncElemList::QVSyncElemList(int property, ItemListDevice* device) : _property(property), _device(device)
{
    // Only a contact limit the phone names replaces the default.
    if (_device && _property == 0 && _device->maxContacts() > 0)
        _maxItemsOnDevice = _device->maxContacts();
    _usesSyncEngine = _device && _device->wantsToUseSyncEngineForProperty(_property);
}

// An index outside the visible items gives null rather than an error; insertObjectAtIndex relies
// on that to learn that no item stands at the end position.
QVSyncElemList::Elem QVSyncElemList::objectAtIndex(int index) const
{
    const auto& list = elems();
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
}

QVSyncElemList::~QVSyncElemList()
{
    // Items are shared and may outlive the list, so the list withdraws as their observer; a later
    // key change would otherwise call a destroyed object. The index entries own their items, so
    // the pointers are still valid here.
    for (const auto& [elem, keys] : std::as_const(_indexedKeys))
        elem->removeKeyObserver(this);
}

QVSyncElemList::Elem QVSyncElemList::objectAtIndex_cs(int index) const
{
    const auto& list = elems_cs();
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
}

// Reads the keys an item has now. A key it lacks stays empty, and indexElem files nothing under an
// empty key.
QVSyncElemList::IndexedKeys QVSyncElemList::keysOf(const QVSyncElem& elem, bool withIdentity)
{
    IndexedKeys keys;
    keys.uri = elem.sourceURI();
    if (const auto* engine = dynamic_cast<const QVSyncEngineElem*>(&elem))
        keys.uuid = engine->elemUUID();
    if (!withIdentity)
        return keys;
    try {
        // Lower case here matches the lower-casing in getItemForIdentity; both must change
        // together or identities with capitals are no longer found.
        keys.identity = elem.getIdentityString().toLower();
    } catch (const platform::Exception&) {
        // An item class without an identity is found by its ids only.
    }
    return keys;
}

void QVSyncElemList::indexElem(const Elem& elem)
{
    // An item already filed is left under its old keys, so refiling means calling unindexElem
    // first, as refreshIndex does.
    if (!elem || _indexedKeys.contains(elem.get()))
        return;
    // A history base is not matched by content, so the costly identity string is not built for it.
    const IndexedKeys keys = keysOf(*elem, !_historyBase);
    if (!keys.uri.isEmpty())
        _uriIndex.insert(keys.uri, elem);
    if (!keys.uuid.isEmpty())
        _uuidIndex.insert(keys.uuid, elem);
    if (!keys.identity.isEmpty())
        _identityIndex.insert(keys.identity, elem);
    // The keys are kept as they were when filed. Unfiling needs exactly these, since the item may
    // answer with other ones by then.
    _indexedKeys.insert(elem.get(), {elem, keys});
    elem->addKeyObserver(this);
}

void QVSyncElemList::reserveIndexes(qsizetype count)
{
    // The count is a total, not an addition: with 300 items filed, a call for 200 does nothing.
    if (count <= _indexedKeys.size())
        return;
    _uriIndex.reserve(count);
    _uuidIndex.reserve(count);
    _identityIndex.reserve(count);
    _indexedKeys.reserve(count);
}

// Does nothing for an item that is not filed, null included, so callers need not check first.
void QVSyncElemList::unindexElem(const Elem& elem)
{
    const auto it = _indexedKeys.find(elem.get());
    if (it == _indexedKeys.end())
        return;
    // Removal goes by the filed keys, not the item's present ones; after a change of id the
    // present key would miss the old entry and leave the item findable under it. Key and item are
    // both given, so other items sharing the key stay.
    const IndexedKeys keys = it->second;
    _uriIndex.remove(keys.uri, elem);
    _uuidIndex.remove(keys.uuid, elem);
    _identityIndex.remove(keys.identity, elem);
    _indexedKeys.erase(it);
    _staleKeys.remove(elem.get());
    elem->removeKeyObserver(this);
}

// Refiles the whole list from _allElems and drops pending stale marks, as the keys are read anew
// anyway.
void QVSyncElemList::rebuildIdentityIndex()
{
    // The observers go first, while _indexedKeys still holds the items: clearing it may release
    // the last reference to one that has already left the list.
    for (const auto& [elem, keys] : std::as_const(_indexedKeys))
        elem->removeKeyObserver(this);
    _indexedKeys.clear();
    _staleKeys.clear();
    _uriIndex.clear();
    _uuidIndex.clear();
    _identityIndex.clear();
    for (const auto& elem : _allElems)
        indexElem(elem);
}

// Just notes the item, so that a run of changes to one item costs a single refiling at the next
// lookup.
void QVSyncElemList::elemKeysMayHaveChanged(QVSyncElem* elem)
{
    _staleKeys.insert(elem);
}

// Has to run before an index is searched; the lookups by URI, UUID and identity each call it
// first.
void QVSyncElemList::refreshIndex()
{
    // Items put into or taken out of the arrays without the list's calls.
    if (_indexedKeys.size() != qsizetype(_allElems.size())) {
        // Differing counts show that the arrays were edited directly, but not which items are
        // affected, so everything is filed again. With 10 items listed and 9 filed, for example,
        // the stale marks are not even looked at.
        rebuildIdentityIndex();
        return;
    }
    // The marks are moved out first because unindexElem removes from _staleKeys, which must not be
    // the set being walked.
    const QSet<const QVSyncElem*> stale = std::exchange(_staleKeys, {});
    for (const QVSyncElem* raw : stale) {
        // The raw pointer serves as a key here and is not followed; an item no longer filed is
        // skipped.
        const auto it = _indexedKeys.constFind(raw);
        if (it == _indexedKeys.cend())
            continue;
        // This has to be a copy: unindexElem erases the entry that it->first lives in, and a
        // reference would dangle before indexElem uses it.
        const Elem elem = it->first;
        unindexElem(elem);
        indexElem(elem);
    }
}

// Answers from a cached set, so that a lookup need not walk the visible array. The cache is
// renewed when its size differs from that of _elems; code that swaps in other items of the same
// number has to clear _visibleSet itself, as that check cannot notice it.
bool QVSyncElemList::isVisible(const Elem& elem)
{
    if (_shared)
        return true;
    if (_visibleSet.size() != qsizetype(_elems.size())) {
        _visibleSet.clear();
        for (const auto& visible : _elems)
            _visibleSet.insert(visible.get());
    }
    return _visibleSet.contains(elem.get());
}

// Picks one item among those filed under the key. A hash gives no useful order for equal keys, so
// with several candidates the list's order decides: if B and D share a key and the list shows D
// before B, D is the answer. With visibleOnly, hidden candidates give null.
QVSyncElemList::Elem QVSyncElemList::firstOf(const QMultiHash<QString, Elem>& index, const QString& key,
                                             bool visibleOnly)
{
    const auto [first, end] = index.equal_range(key);
    if (first == end)
        return nullptr;
    if (std::next(first) == end)
        return !visibleOnly || isVisible(*first) ? *first : nullptr;
    // Several items share the key: the first visible one, else the first.
    const QList<Elem> candidates(first, end);
    for (const auto& elem : elems())
        if (candidates.contains(elem))
            return elem;
    if (visibleOnly)
        return nullptr;
    for (const auto& elem : _allElems)
        if (candidates.contains(elem))
            return elem;
    return nullptr;
}

// Null is ignored. During an import the item is listed and filed at once, so lookups find it,
// while the views wait for the import's end.
void QVSyncElemList::addObject(const Elem& elem)
{
    if (!elem)
        return;
    _allElems.push_back(elem);
    indexElem(elem);
    if (_importing)
        return;
    // While the visible items are all items the new one shows at once.
    if (_shared)
        refreshSearchView();
    else
        recalcUsableItems();
}

// Takes out every listing of the item, and renews the views even when it was not listed.
void QVSyncElemList::removeObject(const Elem& elem)
{
    _allElems.erase(std::remove(_allElems.begin(), _allElems.end(), elem), _allElems.end());
    unindexElem(elem);
    if (_shared)
        refreshSearchView();
    else
        recalcUsableItems();
}

namespace {

// Makes a set for membership tests by address, so comparing two long lists need not search one for
// each item of the other. It owns nothing: the items must be kept alive elsewhere while it is in
// use.
std::unordered_set<const QVSyncElem*> itemSet(const std::vector<QVSyncElemList::Elem>& elems)
{
    std::unordered_set<const QVSyncElem*> set;
    set.reserve(elems.size());
    for (const auto& elem : elems)
        if (elem)
            set.insert(elem.get());
    return set;
}

} // namespace

void QVSyncElemList::removeObjects(const std::vector<Elem>& elems)
{
    const std::unordered_set<const QVSyncElem*> gone = itemSet(elems);
    if (gone.empty())
        return;
    // Duplicates in the argument do no harm, since a second unindexElem finds nothing filed.
    for (const auto& elem : elems)
        if (elem)
            unindexElem(elem);
    std::erase_if(_allElems, [&](const Elem& elem) { return gone.contains(elem.get()); });
    if (_shared)
        refreshSearchView();
    else
        recalcUsableItems();
}

void QVSyncElemList::moveObjectsToEnd(const std::vector<Elem>& elems)
{
    const std::unordered_set<const QVSyncElem*> last = itemSet(elems);
    // While the visible items are parted, their order alone changes and _allElems keeps its own.
    // Moving A and C in A, B, C, D gives B, D, A, C.
    auto& list = _shared ? _allElems : _elems;
    std::stable_partition(list.begin(), list.end(), [&](const Elem& elem) { return !last.contains(elem.get()); });
    refreshSearchView();
}

// The index counts visible items and may equal their count. When they are parted it is translated
// to a place in _allElems: with A, B, C, D listed and B, D visible, index 1 puts the new item
// right before D, while index 2 finds no item there and puts it before A.
void QVSyncElemList::insertObjectAtIndex(const Elem& elem, int index)
{
    if (!elem || index < 0 || index > count()) {
        qCWarning(lcSyncModel) << "QVSyncElemList: insertion index" << index << "out of range" << count();
        return;
    }
    if (_shared) {
        _allElems.insert(_allElems.begin() + index, elem);
        indexElem(elem);
        refreshSearchView();
        return;
    }
    // Before the item shown at that place, at the start when there is none.
    const Elem before = objectAtIndex(index);
    const auto at = before ? std::find(_allElems.begin(), _allElems.end(), before) : _allElems.end();
    _allElems.insert(at == _allElems.end() ? _allElems.begin() : at, elem);
    indexElem(elem);
    recalcUsableItems();
}

void QVSyncElemList::removeObjectAtIndex(int index)
{
    if (index < 0 || index >= count()) {
        qCWarning(lcSyncModel) << "QVSyncElemList: removal index" << index << "out of range" << count();
        return;
    }
    // The copy keeps the item alive after the array lets go of it, as unindexElem still needs it.
    const Elem elem = elems()[size_t(index)];
    if (_shared) {
        _allElems.erase(_allElems.begin() + index);
        unindexElem(elem);
        refreshSearchView();
        return;
    }
    const auto at = std::find(_allElems.begin(), _allElems.end(), elem);
    if (at == _allElems.end())
        return;
    _allElems.erase(at);
    unindexElem(elem);
    recalcUsableItems();
}

// Like insertObjectAtIndex, but the index counts the items of the search view. Without an active
// search that view is the visible list, so the call is passed on.
void QVSyncElemList::insertObjectAtIndex_cs(const Elem& elem, int index)
{
    if (!_constrainedElems) {
        insertObjectAtIndex(elem, index);
        return;
    }
    if (!elem || index < 0 || index > count_cs()) {
        qCWarning(lcSyncModel) << "QVSyncElemList: search view insertion index" << index << "out of range";
        return;
    }
    const Elem before = objectAtIndex_cs(index);
    const auto at = before ? std::find(_allElems.begin(), _allElems.end(), before) : _allElems.end();
    _allElems.insert(at == _allElems.end() ? _allElems.begin() : at, elem);
    indexElem(elem);
    recalcUsableItems();
}

// An index outside the search view is logged and changes nothing; a valid one is resolved to its
// item, which then leaves the whole list, not just the view.
void QVSyncElemList::removeObjectAtIndex_cs(int index)
{
    if (!_constrainedElems) {
        removeObjectAtIndex(index);
        return;
    }
    const Elem elem = objectAtIndex_cs(index);
    if (!elem) {
        qCWarning(lcSyncModel) << "QVSyncElemList: search view removal index" << index << "out of range";
        return;
    }
    removeObject(elem);
}

void QVSyncElemList::removeAllObjects()
{
    _allElems.clear();
    _elems.clear();
    // With both arrays empty the visible items are the whole array again, so the next addObject
    // shows its item directly.
    _shared = true;
    _visibleSet.clear();
    // As _allElems is already empty, this withdraws the observers and empties the indexes without
    // filing anything.
    rebuildIdentityIndex();
    refreshSearchView();
}

// Searches hidden items too, but prefers a visible one when several share the id. An empty id
// gives null.
QVSyncElemList::Elem QVSyncElemList::objectForURI(const QString& uri)
{
    if (uri.isEmpty())
        return nullptr;
    refreshIndex();
    return firstOf(_uriIndex, uri, false);
}

// Gives an empty string both when no item has the id and when the item found is not a sync engine
// item.
QString QVSyncElemList::UUIDForURI(const QString& uri)
{
    const auto elem = std::dynamic_pointer_cast<QVSyncEngineElem>(objectForURI(uri));
    return elem ? elem->elemUUID() : QString();
}

QVSyncElemList::Elem QVSyncElemList::objectForUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return nullptr;
    refreshIndex();
    return firstOf(_uuidIndex, uuid, false);
}

QVSyncElemList::Elem QVSyncElemList::getItemForIdentity(const QString& identity)
{
    if (identity.isEmpty())
        return nullptr;
    refreshIndex();
    // Calendars and bookmarks look among the visible items only.
    const bool visibleOnly = _property == 1 || _property == 3;
    return firstOf(_identityIndex, identity.toLower(), visibleOnly);
}

int QVSyncElemList::nonDeletedCount() const
{
    const auto& list = elems();
    return int(std::count_if(list.begin(), list.end(), [](const Elem& e) { return e && !e->isDeleted(); }));
}

int QVSyncElemList::nonDeletedAllElems() const
{
    return int(std::count_if(_allElems.begin(), _allElems.end(), [](const Elem& e) { return !e->isDeleted(); }));
}

int QVSyncElemList::itemsOnDeviceCount() const
{
    const auto& list = elems();
    return int(
        std::count_if(list.begin(), list.end(), [](const Elem& e) { return e->isOnDevice() && !e->isDeleted(); }));
}

bool QVSyncElemList::wantsSyncChangesFromEngine(int property)
{
    return _device && _device->wantsSyncChangesFromEngine(property);
}

bool QVSyncElemList::wantsSyncChangesFromDevice(int property)
{
    return _device && _device->wantsSyncChangesFromDevice(property);
}

bool QVSyncElemList::isMobileMaster(int property)
{
    return _device && _device->isMobileMaster(property);
}

// The snapshot shares the items instead of copying them: their deleted flags are recorded, but
// later edits to their contents show through it.
QVSyncElemList::State QVSyncElemList::getCurrentState() const
{
    State state;
    for (const auto& elem : elems())
        state.visible.emplace_back(elem, elem->isDeleted());
    state.all = _allElems;
    if (_trash)
        state.trash = _trash->getList();
    return state;
}

void QVSyncElemList::setStateFromDictionary(const State& state)
{
    // An undo may take back thousands of items of a list of ten thousand:
    // the lists are compared through sets, and the list's order, views and
    // notification are made once at the end rather than for each item.
    const std::unordered_set<const QVSyncElem*> inSnapshot = itemSet(state.all);
    // Items added since the snapshot go; hidden ones stay.
    const auto added = std::stable_partition(_allElems.begin(), _allElems.end(),
                                             [&](const Elem& elem) { return inSnapshot.contains(elem.get()); });
    // These items must be unfiled before the erase below, which drops the array's pointers to
    // them.
    for (auto it = added; it != _allElems.end(); ++it)
        unindexElem(*it);
    _allElems.erase(added, _allElems.end());
    std::unordered_set<const QVSyncElem*> held;
    held.reserve(_allElems.size());
    for (const auto& elem : _allElems)
        held.insert(elem.get());
    for (const auto& [elem, wasDeleted] : state.visible) {
        const bool present = held.contains(elem.get());
        // Covers both ways an item can have gone since: it left the list, or it is still listed
        // but was marked deleted. Both need undeleting and announcing; an item that was already
        // deleted at the snapshot needs neither.
        const bool gone = !present || (elem->isDeleted() && !wasDeleted);
        if (!present) {
            _allElems.push_back(elem);
            indexElem(elem);
            // Keeps the set in step, so that an item named twice in the snapshot is not added
            // twice.
            held.insert(elem.get());
        }
        if (wasDeleted) {
            elem->setDeleted();
        } else if (gone) {
            elem->setUndeleted();
            tellSyncEngineAboutNewElem(elem, false);
        }
    }
    if (_trash)
        _trash->setList(state.trash);
    // Comes last, once membership and deleted flags are settled, since the visible items are
    // chosen anew from them.
    recalcUsableItems();
}

QString QVSyncElemList::changedNotificationName() const
{
    switch (_property) {
    case 0: return QStringLiteral("DZ-ContactInvalidated");
    case 1: return QStringLiteral("DZ-CalendarInvalidated");
    case 2: return QStringLiteral("DZ-NoteInvalidated");
    case 3: return QStringLiteral("DZ-BookmarkInvalidated");
    default: return {};
    }
}

void QVSyncElemList::postChangedNotification()
{
    const QString name = changedNotificationName();
    if (name.isEmpty())
        return;
    platform::NotificationCenter::defaultCenter().post(name, _device ? _device->notificationSender() : nullptr,
                                                       {{QStringLiteral("UUID"), QStringLiteral("ALL")}});
}

// Items made without an id get a temporary one from the phone, except for property 4. The result
// is null for a property without an item class here, so callers have to check it.
QVSyncElemList::Elem QVSyncElemList::createNewElem(const QVariant& data, const QString& sourceURI,
                                                   const QString& protocol, const QString& device,
                                                   const QString& parent)
{
    QString uri = sourceURI;
    if (_property != 4 && uri.isEmpty() && _device)
        uri = _device->newFreeTID();
    if (_property == 0) {
        auto contact = QVVCardElem::elemWithData(data, uri, protocol, device, parent);
        if (contact && _hasOnlyFirstLast)
            contact->setHasOnlyFirstLast(true);
        return contact;
    }
    if (_property == 1 || _property == 5 || _property == 6)
        return QVVCalendarElem::elemWithData(data, uri, protocol, device, parent);
    return nullptr;
}

// Unlike createNewElem it hands on an empty sourceURI as it is, without asking the phone for a
// temporary id. Mind the argument order: the URI comes before the uuid here, but after it in the
// calls to the item classes.
QVSyncElemList::Elem QVSyncElemList::createNewElemWithDict(const VXDictionary* dict, const QString& sourceURI,
                                                           const QString& uuid, const QString& protocol,
                                                           const QString& device, const QString& parent)
{
    if (_property == 0)
        return QVVCardElem::vCardWithDict(dict, uuid, sourceURI, protocol, device, parent);
    if (_property == 1 || _property == 5 || _property == 6)
        return QVVCalendarElem::vCalendarWithDict(dict, uuid, sourceURI, protocol, device, parent);
    return nullptr;
}

QVSyncElemList::Elem QVSyncElemList::createElem(const QString& uuid)
{
    const auto description = _device ? _device->syncDescription() : nullptr;
    const QString protocol = description ? description->protocol() : QString();
    const VXDictionary empty;
    return createNewElemWithDict(&empty, QString(), uuid, protocol, QString(), QString());
}

// Returns null for a property that createNewElemWithDict makes no item for; addObject ignores that
// null, so the list stays unchanged.
QVSyncElemList::Elem QVSyncElemList::createNewElemWithUUID(const QString& uuid)
{
    const Elem elem = createElem(uuid);
    addObject(elem);
    return elem;
}

QVSyncElemList::Elem QVSyncElemList::getOrCreateElem(const QString& uuid)
{
    if (Elem elem = objectForUUID(uuid))
        return elem;
    return createNewElemWithUUID(uuid);
}

namespace {

// A linear search that follows every pointer it meets, so the list given must hold no null items.
int indexWhere(const std::vector<QVSyncElemList::Elem>& list, const std::function<bool(const QVSyncElem&)>& test)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (test(*list[i]))
            return int(i);
    return -1;
}

// Items that are not sync engine items answer with an empty id, so a search for an empty uuid
// stops at the first of them.
QString uuidOfElem(const QVSyncElem& elem)
{
    const auto* engine = dynamic_cast<const QVSyncEngineElem*>(&elem);
    return engine ? engine->elemUUID() : QString();
}

} // namespace

int QVSyncElemList::indexOfObject(const Elem& elem) const
{
    return indexWhere(elems(), [&](const QVSyncElem& e) { return &e == elem.get(); });
}

// An empty uri is not refused, unlike in objectForURI: it finds the first visible item without a
// phone id.
int QVSyncElemList::indexOfObjectWithURI(const QString& uri) const
{
    return indexWhere(elems(), [&](const QVSyncElem& e) { return e.sourceURI() == uri; });
}

int QVSyncElemList::indexOfObjectWithUUID(const QString& uuid) const
{
    return indexWhere(elems(), [&](const QVSyncElem& e) { return uuidOfElem(e) == uuid; });
}

int QVSyncElemList::indexOfObject_cs(const Elem& elem) const
{
    return indexWhere(elems_cs(), [&](const QVSyncElem& e) { return &e == elem.get(); });
}

int QVSyncElemList::indexOfObjectWithURI_cs(const QString& uri) const
{
    return indexWhere(elems_cs(), [&](const QVSyncElem& e) { return e.sourceURI() == uri; });
}

int QVSyncElemList::indexOfObjectWithUUID_cs(const QString& uuid) const
{
    return indexWhere(elems_cs(), [&](const QVSyncElem& e) { return uuidOfElem(e) == uuid; });
}

std::vector<QVSyncElemList::Elem> QVSyncElemList::nonDeletedElems() const
{
    std::vector<Elem> result;
    std::copy_if(elems().begin(), elems().end(), std::back_inserter(result), [](const Elem& e) { return !e->isDeleted(); });
    return result;
}

std::vector<QVSyncElemList::Elem> QVSyncElemList::deletedAllElems() const
{
    std::vector<Elem> result;
    std::copy_if(_allElems.begin(), _allElems.end(), std::back_inserter(result), [](const Elem& e) { return e->isDeleted(); });
    return result;
}

int QVSyncElemList::validEntries() const
{
    return int(std::count_if(elems().begin(), elems().end(), [](const Elem& e) { return !e->isDeleted(); }));
}

// Looks at visible items. One that is not on the phone yet counts as dirty even when unchanged.
bool QVSyncElemList::isDirty() const
{
    return std::any_of(elems().begin(), elems().end(),
                       [](const Elem& e) { return e->isChanged() || !e->isOnDevice() || e->isDeleted(); });
}

void QVSyncElemList::setClean()
{
    for (const auto& elem : elems()) {
        if (elem->isOnDevice() && _motoUnreadable.contains(elem->sourceURI()))
            continue;
        elem->clearChanged();
    }
}

// A history device overrules the choice stored at construction.
bool QVSyncElemList::isSyncEngineList() const
{
    if (_device && _device->isHistory())
        return false;
    return _usesSyncEngine;
}

// Null and items that are not calendar items answer false, since the cast then gives null.
bool QVSyncElemList::isTaskElement(const Elem& elem)
{
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(elem.get());
    return calendar && calendar->isToDo();
}

bool QVSyncElemList::isTaskElementUUID(const QString& uuid)
{
    // An item that has the id itself settles the question, so an event answers false without the
    // walk below.
    if (const Elem elem = objectForUUID(uuid))
        return isTaskElement(elem);
    // A sub-record: its item holds the id among its records.
    for (const auto& elem : _allElems) {
        const auto* calendar = dynamic_cast<const QVVCalendarElem*>(elem.get());
        if (calendar && calendar->isToDo() && calendar->recordForUUID(uuid).isValid())
            return true;
    }
    return false;
}

int QVSyncElemList::compareCalendarDates(const QDateTime& first, const QDateTime& second)
{
    if (!second.isValid())
        return first.isValid() ? 1 : 0;
    if (!first.isValid())
        return -1;
    // Counts from second to first, so a later first is positive: 10:00:05 against 10:00:00 gives 5
    // and thus 1. Dates less than a second apart compare equal.
    const qint64 seconds = second.secsTo(first);
    return seconds > 0 ? 1 : (seconds < 0 ? -1 : 0);
}

void QVSyncElemList::cleanUpDeletedItems()
{
    // The deleted items are collected before the array is compacted: remove_if leaves unspecified
    // values behind, and unindexElem needs the pointers.
    std::vector<Elem> gone;
    for (const auto& elem : _allElems)
        if (elem->isDeleted())
            gone.push_back(elem);
    // With nothing deleted the views are left alone, which spares a recalculation.
    if (gone.empty())
        return;
    _allElems.erase(std::remove_if(_allElems.begin(), _allElems.end(), [](const Elem& e) { return e->isDeleted(); }),
                    _allElems.end());
    for (const auto& elem : gone)
        unindexElem(elem);
    recalcUsableItems();
}

// Drops a single item still waiting as deleted. If several items share the id, the one
// objectForURI picks is looked at; when that one is not deleted, nothing happens.
void QVSyncElemList::removeItemFromCleanUpList(const QString& uri)
{
    const Elem elem = objectForURI(uri);
    if (!elem || !elem->isDeleted())
        return;
    _allElems.erase(std::find(_allElems.begin(), _allElems.end(), elem));
    unindexElem(elem);
    recalcUsableItems();
}

void QVSyncElemList::removeAllOldObjects()
{
    // Old means on the phone, unchanged here and taking part in the sync, so new items and unsent
    // changes stay. The test runs over _allElems twice and again over the search view, so it must
    // not alter the items.
    auto old = [](const Elem& e) { return e->isOnDevice() && !e->isChanged() && e->isSyncingElement(); };
    std::vector<Elem> gone;
    std::copy_if(_allElems.begin(), _allElems.end(), std::back_inserter(gone), old);
    _allElems.erase(std::remove_if(_allElems.begin(), _allElems.end(), old), _allElems.end());
    for (const auto& elem : gone)
        unindexElem(elem);
    // The search view holds its own pointers and is trimmed as well, so the old items are out of
    // it before the recalculation.
    if (_constrainedElems)
        _constrainedElems->erase(std::remove_if(_constrainedElems->begin(), _constrainedElems->end(), old),
                                 _constrainedElems->end());
    recalcUsableItems();
    cleanUpDeletedItems();
}

void QVSyncElemList::moveAllToDeletedItems()
{
    // Works on a copy, so the walk does not depend on what addToDeleted does to the visible list.
    // Items without a phone id are passed over.
    const std::vector<Elem> visible = elems();
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        const Elem& elem = *it;
        if (elem->sourceURI().isEmpty())
            continue;
        addToDeleted(elem);
    }
}

// The listed item takes the parameters over from the one given, not the other way round. Nothing
// happens when the id is unknown, when either is not a sync engine item, or when both are the same
// object.
void QVSyncElemList::replaceParamsOfItem(const Elem& elem, const QString& uri)
{
    auto* stored = dynamic_cast<QVSyncEngineElem*>(objectForURI(uri).get());
    auto* other = dynamic_cast<QVSyncEngineElem*>(elem.get());
    if (stored && other && stored != other)
        stored->acceptParamChangesForElem(*other);
}
