/*
 * Works out which items of a sync list are visible, orders them and narrows them to a search text.
 * recalcUsableItems() starts from _allElems and either shares that vector whole or stores a subset
 * in _elems; _shared records which, and sort() and reverse() pick their vector by it. The search
 * result in _constrainedElems is derived from elems(), so it has to be rebuilt when the content or
 * order of the list changes.
 */
#include "syncmodel/QVSyncElemList.h"

#include "syncmodel/ItemListDevice.h"
#include "syncmodel/QVSyncEngineElem.h"
#include "syncmodel/SyncModelLog.h"

#include <algorithm>

namespace {

// Packs four characters into one number, the first in the top byte: "date" becomes 0x64617465. The
// array type admits four characters plus the terminator, hence the space in "org ". The quint8
// casts keep a negative char from spreading its sign bits.
constexpr quint32 sortCodeOf(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8) |
           quint32(quint8(code[3]));
}

} // namespace

void QVSyncElemList::shareVisible()
{
    _elems.clear();
    _visibleSet.clear();
    _shared = true;
}

// The set holds raw pointers to the items in _elems, so both have to be replaced together.
void QVSyncElemList::partVisible(std::vector<Elem> visible)
{
    _elems = std::move(visible);
    _shared = false;
    _visibleSet.clear();
    for (const auto& elem : _elems)
        _visibleSet.insert(elem.get());
}

void QVSyncElemList::recalcUsableItems()
{
    const bool filters = !(_device && _device->isHistory()) && isSyncEngineList();
    if (filters && _property == 3) {
        recalcBookmarkItems();
        return;
    }
    // An unset _enabledGroups means no filter, while a set but empty one still runs the member
    // test. Groups win if both kinds are present.
    const bool byGroups = filters && hasGroupObjects() && _enabledGroups;
    const bool byCalendars = filters && hasCalendarObjects() && _enabledGroups;
    if (byGroups || byCalendars) {
        std::vector<Elem> visible;
        for (const auto& elem : _allElems) {
            auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
            const bool member = !engine || (byGroups ? engine->isMemberOfRequestedGroups(*_enabledGroups)
                                                     : engine->isMemberOfRequestedCalendars(*_enabledGroups));
            if (member)
                visible.push_back(elem);
        }
        partVisible(std::move(visible));
    } else {
        shareVisible();
    }
    // sort() chooses its vector by _shared, so it must follow partVisible() or shareVisible().
    sort();
    postChangedNotification();
}

// Drops folders and, with a target group set, everything outside that folder. Nothing is sorted
// here: the items keep their order from _allElems, and the search view is refreshed directly.
void QVSyncElemList::recalcBookmarkItems()
{
    std::vector<Elem> visible;
    const QStringList father = _targetGroup.isEmpty() ? QStringList() : QStringList{_targetGroup};
    for (const auto& elem : _allElems) {
        if (elem->isFolder())
            continue;
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        if (!father.isEmpty() && engine && !engine->isChildOfRequestedFather(father, this))
            continue;
        visible.push_back(elem);
    }
    partVisible(std::move(visible));
    refreshSearchView();
    postChangedNotification();
}

// An unset _constrainedElems means no search is active; a set but empty one means that nothing
// matches.
void QVSyncElemList::refreshSearchView()
{
    if (!_constrainedElems)
        return;
    std::vector<Elem> matching;
    for (const auto& elem : elems())
        if (elem->satisfiesSearchString(_constrainString))
            matching.push_back(elem);
    _constrainedElems = std::move(matching);
}

// Returns whether the view may have changed: clearing an inactive search gives false, any
// non-empty text gives true.
bool QVSyncElemList::constrainToSearchString(const QString& text)
{
    if (text.isEmpty()) {
        const bool wasActive = _constrainedElems.has_value();
        _constrainedElems.reset();
        _constrainString.clear();
        return wasActive;
    }
    _constrainString = text;
    // Marks the search as active; without it refreshSearchView() would return at once.
    _constrainedElems.emplace();
    refreshSearchView();
    return true;
}

// Looks the code up in a short table; a code not listed falls back to onPhoneComparisation.
QVSyncElemList::Comparison QVSyncElemList::comparisonForSortCode(quint32 code)
{
    struct Entry {
        quint32 code;
        Comparison comparison;
    };
    static const Entry table[] = {
        {sortCodeOf("btit"), &QVSyncElem::titleComparisation},
        {sortCodeOf("burl"), &QVSyncElem::urlComparisation},
        {sortCodeOf("date"), &QVSyncElem::dateComparisation},
        {sortCodeOf("desc"), &QVSyncElem::descriptionComparisation},
        {sortCodeOf("dflt"), &QVSyncElem::defaultComparisation},
        {sortCodeOf("etyp"), &QVSyncElem::eventTypeComparisation},
        {sortCodeOf("firs"), &QVSyncElem::firstComparisation},
        {sortCodeOf("last"), &QVSyncElem::lastComparisation},
        {sortCodeOf("loca"), &QVSyncElem::locationComparisation},
        {sortCodeOf("note"), &QVSyncElem::noteComparisation},
        {sortCodeOf("numb"), &QVSyncElem::numberComparisation},
        {sortCodeOf("org "), &QVSyncElem::orgComparisation},
        {sortCodeOf("stxt"), &QVSyncElem::smsComparisation},
        {sortCodeOf("type"), &QVSyncElem::typeComparisation},
    };
    for (const Entry& entry : table)
        if (entry.code == code)
            return entry.comparison;
    return &QVSyncElem::onPhoneComparisation;
}

void QVSyncElemList::sortBy(quint32 code, bool descending)
{
    _sortCode = code;
    _sortDescending = descending;
    sort();
}

void QVSyncElemList::sort()
{
    if (_historyBase)
        return;
    const Comparison comparison = comparisonForSortCode(_sortCode);
    auto& list = _shared ? _allElems : _elems;
    // Items that all name the text they compare are sorted by those texts,
    // read once each: the same order, without building two texts for each
    // of the n log n comparisons.
    std::vector<std::pair<QString, Elem>> keyed;
    keyed.reserve(list.size());
    for (const Elem& elem : list) {
        std::optional<QString> text = elem->comparisonText(comparison);
        // One item without a text is enough to give up the keys. The emptied vector then fails the
        // size test below, and the untouched list is sorted by pairwise comparison.
        if (!text) {
            keyed.clear();
            break;
        }
        keyed.emplace_back(std::move(*text), elem);
    }
    if (keyed.size() == list.size() && !list.empty()) {
        const auto less = [](const auto& a, const auto& b) {
            return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
        };
        // A list sorted before and grown since (an import adds a slice at a
        // time to ten thousand items) is in order up to its new items: only
        // those are sorted, and merged in, with the same result as sorting
        // the whole. A list shown descending is the reverse of its stable
        // sort, so its front reads back into that order.
        auto inOrder = keyed.end();
        if (_sortDescending) {
            inOrder = std::is_sorted_until(keyed.begin(), keyed.end(), less);
        } else {
            // Example: c, B, b, a with a new d. The front run c, B, b, a is reversed to a, b, B,
            // c, its equal pair is turned back to a, B, b, c, and d is merged in behind.
            inOrder = std::is_sorted_until(keyed.begin(), keyed.end(),
                                           [&less](const auto& a, const auto& b) { return less(b, a); });
            std::reverse(keyed.begin(), inOrder);
            // Equal texts keep the order they were in.
            for (auto run = keyed.begin(); run != inOrder;) {
                const auto runEnd = std::find_if(run, inOrder, [&](const auto& item) { return less(*run, item); });
                std::reverse(run, runEnd);
                run = runEnd;
            }
        }
        std::stable_sort(inOrder, keyed.end(), less);
        std::inplace_merge(keyed.begin(), inOrder, keyed.end(), less);
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = std::move(keyed[i].second);
    } else {
        std::stable_sort(list.begin(), list.end(),
                         [comparison](const Elem& a, const Elem& b) { return ((*a).*comparison)(*b) < 0; });
    }
    // The stored flag reads the other way round: NO reverses the order.
    if (!_sortDescending)
        reverse();
    refreshSearchView();
}

// Asks one slice for its texts and returns where the next slice starts: with 2500 items and a
// count of 1000 the results are 1000, 2000, 2500. An item without a text ends the work early,
// because sort() then uses no texts at all.
std::size_t QVSyncElemList::makeSortTexts(std::size_t first, std::size_t count)
{
    const Comparison comparison = comparisonForSortCode(_sortCode);
    const std::size_t end = std::min(_allElems.size(), first + count);
    for (std::size_t i = first; i < end; ++i) {
        if (!_allElems[i]->comparisonText(comparison))
            return _allElems.size();
    }
    return end;
}

void QVSyncElemList::reverse()
{
    auto& list = _shared ? _allElems : _elems;
    // Comparing i + 1 with j avoids subtracting from an unsigned zero on an empty list. Five items
    // swap 0 with 4 and 1 with 3; the middle one stays.
    for (size_t i = 0, j = list.size(); i + 1 < j; ++i, --j)
        std::swap(list[i], list[j - 1]);
    refreshSearchView();
}

// The result is 0 both for a folder without children and for one whose highest position is 0.
int QVSyncElemList::highestPositionForFolder(const QString& folder)
{
    int highest = 0;
    const QStringList father{folder};
    for (const auto& elem : elems()) {
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        if (engine && engine->isChildOfRequestedFather(father, this))
            highest = std::max(highest, elem->positionNumber());
    }
    return highest;
}

// Numbers the children from 0 without gaps, in their present position order. Positions 2, 5
// (deleted) and 7 become 0, 5 and 1: a deleted child keeps its number and uses none up.
void QVSyncElemList::recalcPositionsForFolder(const QString& folder)
{
    std::vector<Elem> children;
    const QStringList father{folder};
    for (const auto& elem : elems()) {
        auto* engine = dynamic_cast<QVSyncEngineElem*>(elem.get());
        if (engine && engine->isChildOfRequestedFather(father, this))
            children.push_back(elem);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const Elem& a, const Elem& b) { return a->positionComparisation(*b) < 0; });
    int number = 0;
    for (const auto& child : children) {
        if (child->isDeleted())
            continue;
        if (child->positionNumber() != number)
            child->setNewPosition(number, this);
        ++number;
    }
}
