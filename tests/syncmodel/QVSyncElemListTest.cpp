/*
 * Checks a list of sync elements from the outside: lookups, edits by index, filtering by group,
 * search, deletion, undo, import, stored changes and sorting. Most cases fill a list with light
 * elements whose comparisons note their own name in a global, so a case can tell which comparison
 * a sort asked. A list has up to three layers that must stay in step: all items, the visible ones
 * among them, and the search view, reached by the calls ending in _cs. Without a group filter the
 * first two are one array; with one they part, and recalcUsableItems rebuilds the visible items in
 * sorted order. Changes are watched in two ways: notifications sent for the device, and the
 * changes the list collects for the sync engine.
 */
#include "ListTestDevice.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"
#include "formats/VXDictionary.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Which comparison the last sort asked.
QString g_lastComparison;

// An element that needs no card or event data: group, folder flag and position are public fields a
// test sets directly. The comparisons differ in the name they record, not in the order they give,
// so a sort's result says nothing about which one ran; g_lastComparison does.
class ListTestElem : public QVSyncEngineElem {
public:
    // The UUID is built once, as "u-" plus the first identity. Changing the identity field later
    // leaves the UUID as it was, so "u-Anna Berg" stays valid until setElemUUID replaces it.
    ListTestElem(const QString& uri, const QString& identity)
        : QVSyncEngineElem(nullptr, QStringLiteral("u-") + identity, uri, QStringLiteral("vCard"), QString(), QString())
        , identity(identity)
    {
        // The text a search looks through. With it equal to the identity, a search for "d" finds
        // "dora" and "dirk" but not "carl".
        _allContentString = identity;
    }
    QString getIdentityString() const override { return identity; }
    // Each name passed to compare is the four-character sort code expected to pick that
    // comparison. The exception is "onph", which the sort tests expect for codes the list does not
    // know.
    int defaultComparisation(const QVSyncElem& other) const override { return compare("dflt", other); }
    int titleComparisation(const QVSyncElem& o) const override { return compare("btit", o); }
    int urlComparisation(const QVSyncElem& o) const override { return compare("burl", o); }
    int dateComparisation(const QVSyncElem& o) const override { return compare("date", o); }
    int descriptionComparisation(const QVSyncElem& o) const override { return compare("desc", o); }
    int eventTypeComparisation(const QVSyncElem& o) const override { return compare("etyp", o); }
    int firstComparisation(const QVSyncElem& o) const override { return compare("firs", o); }
    int lastComparisation(const QVSyncElem& o) const override { return compare("last", o); }
    int locationComparisation(const QVSyncElem& o) const override { return compare("loca", o); }
    int noteComparisation(const QVSyncElem& o) const override { return compare("note", o); }
    int numberComparisation(const QVSyncElem& o) const override { return compare("numb", o); }
    // The blank at the end belongs to the code: a sort code is four characters long, and "org_"
    // must not pick this comparison.
    int orgComparisation(const QVSyncElem& o) const override { return compare("org ", o); }
    int smsComparisation(const QVSyncElem& o) const override { return compare("stxt", o); }
    int typeComparisation(const QVSyncElem& o) const override { return compare("type", o); }
    int onPhoneComparisation(const QVSyncElem& o) const override { return compare("onph", o); }
    // One field answers for groups, calendars and parent folders alike, so the same "g1" works for
    // contact, calendar and bookmark lists.
    bool isMemberOfRequestedGroups(const QStringList& requested) override { return requested.contains(group); }
    bool isMemberOfRequestedCalendars(const QStringList& requested) override { return requested.contains(group); }
    bool isChildOfRequestedFather(const QStringList& requested, SyncElemLookup*) override
    {
        return requested.contains(group);
    }
    bool isFolder() const override { return folder; }
    int positionNumber() const override { return position; }
    // Counts its calls, so a test can tell a position that was left alone from one written again
    // with the same value.
    void setNewPosition(int newPosition, SyncElemLookup*) override
    {
        position = newPosition;
        ++renumbered;
    }

    QString identity;
    QString group = QStringLiteral("g1");
    bool folder = false;
    int position = -1;
    int renumbered = 0;

private:
    // Notes the name first, then orders by identity. This order minds case, unlike the list's
    // identity lookups. A sort of fewer than two items has nothing to compare and would leave the
    // global as it was, which is why the sort tests clear it and use two items.
    int compare(const char* name, const QVSyncElem& other) const
    {
        g_lastComparison = QLatin1String(name);
        // Some lists mix these with the engine's own vCard elements.
        return identity.compare(other.getIdentityString());
    }
};

std::shared_ptr<ListTestElem> listElem(const QString& uri, const QString& identity)
{
    return std::make_shared<ListTestElem>(uri, identity);
}

// Joins the identities in list order, so one string shows both content and order: "acb" means a,
// c, b. Count and access have to come from the same view, since the search view can be shorter
// than the visible list.
QString order(const QVSyncElemList& list, bool searchView = false)
{
    QString text;
    for (int i = 0; i < (searchView ? list.count_cs() : list.count()); ++i)
        text += (searchView ? list.objectAtIndex_cs(i) : list.objectAtIndex(i))->getIdentityString();
    return text;
}

// Takes exactly four characters plus the closing zero and packs them with the first one highest:
// "date" gives 0x64617465. The cast to quint8 comes before the widening, since a negative char
// would otherwise fill the upper bytes with ones.
quint32 code(const char (&text)[5])
{
    return (quint32(quint8(text[0])) << 24) | (quint32(quint8(text[1])) << 16) | (quint32(quint8(text[2])) << 8) |
           quint32(quint8(text[3]));
}

// How often the contacts list told its views of a change while `change` ran.
int changeNotificationsDuring(ListTestDevice& device, const std::function<void()>& change)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    int told = 0;
    int observer = 0;
    // Counts contact notifications sent for this device. Any list on the same device adds to the
    // count, so nothing but the list under test may change while it runs.
    center.addObserver(&observer, QStringLiteral("DZ-ContactInvalidated"), &device,
                       [&](const platform::Notification&) { ++told; });
    change();
    // The callback writes to a local of this function, and the observer is known by the address of
    // another, so it has to be taken off before both go out of scope.
    center.removeObserver(&observer);
    return told;
}

// A desktop sync list whose visible items are the members of group "g1".

std::unique_ptr<QVSyncElemList> groupedList(ListTestDevice& device, int property = 0)
{
    // Set on the device, not on the list: lists made later with the same device find it switched
    // on as well.
    device.useSyncEngine = true;
    auto list = QVSyncElemList::fromFileDictionary(std::nullopt, QStringLiteral("Contacts"), property, &device);
    // The filter is set while the list is still empty. Callers add their items afterwards and call
    // recalcUsableItems before they rely on what is visible.
    list->setEnabledGroups(QStringList{QStringLiteral("g1")});
    return list;
}

} // namespace

TEST(QVSyncElemList, MaxItemsOnDeviceKeepsDefaultUnlessPhoneNamesALimit)
{
    ListTestDevice device;
    EXPECT_EQ(QVSyncElemList(0, &device).maxItemsOnDevice(), 63999);
    device.contacts = 500;
    EXPECT_EQ(QVSyncElemList(0, &device).maxItemsOnDevice(), 500);
    // The limit of 500 is for contacts, property 0. Property 1 keeps the default on the same
    // device, and without a device there is no phone to name a limit.
    EXPECT_EQ(QVSyncElemList(1, &device).maxItemsOnDevice(), 63999);
    EXPECT_EQ(QVSyncElemList(0, nullptr).maxItemsOnDevice(), 63999);
}

TEST(QVSyncElemList, LookupsIgnoreCaseAndFollowChangedIdentities)
{
    QVSyncElemList list(0, nullptr);
    auto a = listElem(QStringLiteral("1"), QStringLiteral("Anna Berg"));
    auto b = listElem(QStringLiteral("2"), QStringLiteral("Carl Dorn"));
    list.addObject(a);
    list.addObject(b);
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("anna BERG")), a);
    EXPECT_EQ(list.objectForURI(QStringLiteral("2")), b);
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("nobody")), nullptr);

    // The identity and the id change after indexing: no stale match.
    a->identity = QStringLiteral("Anna Lind");
    // The element is changed behind the list's back; no call tells the list. A lookup therefore
    // has to hold what its index finds against the element's present identity and ids, and still
    // find the element under the new ones.
    a->setSourceURI(QStringLiteral("7"));
    a->setElemUUID(QStringLiteral("u-7"));
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("Anna Berg")), nullptr);
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("anna lind")), a);
    EXPECT_EQ(list.objectForURI(QStringLiteral("1")), nullptr);
    EXPECT_EQ(list.objectForURI(QStringLiteral("7")), a);
    EXPECT_EQ(list.UUIDForURI(QStringLiteral("7")), QStringLiteral("u-7"));
    EXPECT_EQ(list.objectForUUID(QStringLiteral("u-7")), a);
    EXPECT_EQ(list.objectForUUID(QStringLiteral("u-Anna Berg")), nullptr);
    // The other element did not change, so catching up with the first must not lose its entry.
    EXPECT_EQ(list.objectForUUID(QStringLiteral("u-Carl Dorn")), b);

    // The item was first indexed as "Anna Berg" and found since as "Anna Lind". Removal has to
    // clear the entry under the present identity, not just the one from when it was added.
    list.removeObject(a);
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("Anna Lind")), nullptr);
}

TEST(QVSyncElemList, IndexAccessAnswersNullPastTheEndAndIgnoresBadIndexes)
{
    QVSyncElemList list(0, nullptr);
    auto a = listElem(QStringLiteral("1"), QStringLiteral("a"));
    list.addObject(a);
    EXPECT_EQ(list.objectAtIndex(0), a);
    // With one item, 0 is the one valid index: 1 is the first past the end, 5 lies well beyond it,
    // and -1 lies before the start.
    for (int index : {-1, 1, 5}) {
        EXPECT_EQ(list.objectAtIndex(index), nullptr) << index;
        EXPECT_EQ(list.objectAtIndex_cs(index), nullptr) << index;
    }
    // Index 3 lies beyond the end of a one-item list, so the item is dropped. An index equal to
    // the count is a valid place to insert, though, as the next test shows with three items shown
    // and index 3.
    list.insertObjectAtIndex(listElem(QStringLiteral("2"), QStringLiteral("b")), 3);
    list.removeObjectAtIndex(-1);
    // For removal the count itself is already out of range: one item, index 1.
    list.removeObjectAtIndex(1);
    EXPECT_EQ(list.allCount(), 1);
}

TEST(QVSyncElemList, InsertAndRemoveByIndexWhileSharedAndAfterParting)
{
    ListTestDevice device;
    auto list = groupedList(device);
    // Lifts the filter that groupedList set. All items are shown again, so the visible list and
    // the whole list are one array, as the assertion below checks.
    list->setEnabledGroups(std::nullopt);
    auto a = listElem(QStringLiteral("1"), QStringLiteral("a"));
    auto b = listElem(QStringLiteral("2"), QStringLiteral("b"));
    auto c = listElem(QStringLiteral("3"), QStringLiteral("c"));
    list->addObject(a);
    list->addObject(b);
    ASSERT_TRUE(list->elemsShareAllElems());
    list->insertObjectAtIndex(c, 1);               // one array: at that very place, unsorted
    EXPECT_EQ(order(*list), QStringLiteral("acb"));
    // Takes "a" out of "acb". The identity index has to forget it too, which the lookup below
    // checks.
    list->removeObjectAtIndex(0);
    EXPECT_EQ(list->allCount(), 2);
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("a")), nullptr);

    // Parted: "h" is not in the enabled group, so it is not shown.
    auto h = listElem(QStringLiteral("8"), QStringLiteral("h"));
    h->group = QStringLiteral("g2");
    list->addObject(h);
    list->addObject(a);
    list->setEnabledGroups(QStringList{QStringLiteral("g1")});
    // Splits the visible items from the whole list and sorts them: "a" was added last, yet the
    // view reads "abc". The hidden "h" counts among the four items but not in the view.
    list->recalcUsableItems();
    ASSERT_FALSE(list->elemsShareAllElems());
    EXPECT_EQ(order(*list), QStringLiteral("abc"));
    EXPECT_EQ(list->allCount(), 4);
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("H")), h);   // contacts: hidden ones count too

    // Removal takes the item out of the list; insertion puts it before the
    // item shown at that index; both recalculate (and so sort) the view.
    list->removeObjectAtIndex(1);
    EXPECT_EQ(order(*list), QStringLiteral("ac"));
    EXPECT_EQ(list->allCount(), 3);
    EXPECT_EQ(list->objectForURI(QStringLiteral("2")), nullptr);
    auto d = listElem(QStringLiteral("4"), QStringLiteral("d"));
    // The item shown at index 1 is "c", so "d" goes right before "c" in the whole list. The view
    // is sorted afterwards, so there "d" comes after "c" all the same: the index picks a place
    // among all items, not in the view.
    list->insertObjectAtIndex(d, 1);
    EXPECT_EQ(order(*list), QStringLiteral("acd"));
    EXPECT_EQ(list->allElems()[0], d);              // before "c" among all items
    EXPECT_EQ(list->allElems()[1], c);
    list->insertObjectAtIndex(listElem(QStringLiteral("5"), QStringLiteral("e")), 3);   // at the end: first of all
    EXPECT_EQ(list->allElems()[0]->getIdentityString(), QStringLiteral("e"));
    EXPECT_EQ(list->allCount(), 5);

    // The search view's forms work on what the search shows.
    EXPECT_FALSE(list->constrainToSearchString(QString()));
    EXPECT_TRUE(list->constrainToSearchString(QStringLiteral("d")));
    EXPECT_EQ(order(*list, true), QStringLiteral("d"));
    EXPECT_EQ(list->objectAtIndex_cs(1), nullptr);
    EXPECT_EQ(list->indexOfObject_cs(d), 0);
    EXPECT_EQ(list->indexOfObjectWithURI_cs(QStringLiteral("4")), 0);
    // Despite the search this counts in the visible list, which now reads a, c, d, e: "d" is at 2
    // there and at 0 in the search view.
    EXPECT_EQ(list->indexOfObjectWithUUID(QStringLiteral("u-d")), 2);
    // The index is one of the search view, but the item leaves the whole list, not just the search
    // result; the URI lookup below no longer finds it.
    list->removeObjectAtIndex_cs(0);
    EXPECT_EQ(list->count_cs(), 0);
    EXPECT_EQ(list->objectForURI(QStringLiteral("4")), nullptr);
    // The search view is empty now, so 0 equals its count and is a valid place to insert.
    list->insertObjectAtIndex_cs(d, 0);
    EXPECT_EQ(list->count_cs(), 1);
    list->removeObjectAtIndex_cs(3);               // out of range: nothing
    EXPECT_TRUE(list->constrainToSearchString(QString()));
    // Once the search is lifted, the search view holds the same items in the same order as the
    // visible list.
    EXPECT_EQ(order(*list, true), order(*list));
}

// There is no call to recalcUsableItems here: each edit has to bring the search view up to date by
// itself. The matches for "d" go from "dora" to "dora" and "dirk", then "dirk" alone, then "dirk"
// and "dana".
TEST(QVSyncElemList, TheSearchViewFollowsEditsWhileTheVisibleItemsAreAllItems)
{
    ListTestDevice device;
    QVSyncElemList list(0, &device);
    list.addObject(listElem(QStringLiteral("1"), QStringLiteral("dora")));
    list.addObject(listElem(QStringLiteral("2"), QStringLiteral("carl")));
    ASSERT_TRUE(list.elemsShareAllElems());
    ASSERT_TRUE(list.constrainToSearchString(QStringLiteral("d")));
    ASSERT_EQ(list.count_cs(), 1);
    list.addObject(listElem(QStringLiteral("3"), QStringLiteral("dirk")));
    EXPECT_EQ(list.count_cs(), 2);
    // The index counts in the visible list, not in the search view. The two happen to agree on the
    // first item here.
    list.removeObjectAtIndex(0);                   // "dora"
    EXPECT_EQ(list.count_cs(), 1);
    EXPECT_EQ(list.objectAtIndex_cs(0)->getIdentityString(), QStringLiteral("dirk"));
    list.insertObjectAtIndex(listElem(QStringLiteral("4"), QStringLiteral("dana")), 0);
    EXPECT_EQ(list.count_cs(), 2);
}

TEST(QVSyncElemList, CalendarLookupsSeeOnlyTheShownCalendars)
{
    ListTestDevice device;
    auto list = groupedList(device, 1);
    auto shown = listElem(QStringLiteral("1"), QStringLiteral("Meeting"));
    auto hidden = listElem(QStringLiteral("2"), QStringLiteral("Party"));
    hidden->group = QStringLiteral("g2");
    list->addObject(shown);
    list->addObject(hidden);
    list->recalcUsableItems();
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("meeting")), shown);
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("party")), nullptr);
    // A lookup by UUID reaches hidden events, while one by identity does not. Contacts differ:
    // there the identity lookup finds hidden items too.
    EXPECT_EQ(list->objectForUUID(QStringLiteral("u-Party")), hidden);

    // Two items of one identity: the shown one answers, and the other once
    // the first is gone.
    auto twin = listElem(QStringLiteral("3"), QStringLiteral("meeting"));
    list->addObject(twin);
    // Identities are looked up without regard to case, so "Meeting" and "meeting" share one key.
    // The item added first keeps answering, and removing it must not take the twin out of reach.
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("Meeting")), shown);
    list->removeObject(shown);
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("Meeting")), twin);
}

TEST(QVSyncElemList, ItemMakersAndCountsAndCleanUp)
{
    ListTestDevice device;
    QVSyncElemList list(0, &device);
    // Property 2 has no element class to make here, so the answer is null rather than an element
    // of some other kind.
    EXPECT_EQ(QVSyncElemList(2, &device).createElem(QStringLiteral("x")), nullptr);
    // The text is taken as the UUID. The call adds the new element to the list itself, so the
    // second call below finds the same object and the count stays at 1.
    const auto made = list.getOrCreateElem(QStringLiteral("Tarnex:1"));
    ASSERT_NE(dynamic_cast<QVVCardElem*>(made.get()), nullptr);
    EXPECT_EQ(list.getOrCreateElem(QStringLiteral("Tarnex:1")), made);
    EXPECT_EQ(list.allCount(), 1);
    EXPECT_FALSE(made->isOnDevice());
    EXPECT_TRUE(list.isDirty());                   // not on the phone yet

    auto kept = listElem(QStringLiteral("1"), QStringLiteral("kept"));
    auto old = listElem(QStringLiteral("2"), QStringLiteral("old"));
    auto gone = listElem(QStringLiteral("3"), QStringLiteral("gone"));
    for (const auto& elem : {kept, old, gone})
        list.addObject(elem);
    kept->setChanged();
    gone->setDeleted();
    // The list holds four items: made, kept, old and gone. Three are not deleted; of those, "made"
    // is not on the phone, which leaves two on the device.
    EXPECT_EQ(list.validEntries(), 3);
    EXPECT_EQ(list.itemsOnDeviceCount(), 2);
    EXPECT_EQ(list.deletedAllElems().size(), 1u);
    EXPECT_EQ(list.nonDeletedElems().size(), 3u);

    list.removeItemFromCleanUpList(QStringLiteral("1"));   // not deleted: stays
    EXPECT_EQ(list.allCount(), 4);
    list.removeAllOldObjects();                             // "old" (unchanged, on the phone) and "gone"
    // The changed item and the one the phone does not hold yet outlast the clean-up.
    EXPECT_EQ(order(list), QStringLiteral("kept") + made->getIdentityString());
    EXPECT_EQ(list.getItemForIdentity(QStringLiteral("old")), nullptr);
    kept->setDeleted();
    // The same call as before, but the item is deleted now, so this time it goes and leaves "made"
    // alone.
    list.removeItemFromCleanUpList(QStringLiteral("1"));
    EXPECT_EQ(list.allCount(), 1);
    list.removeAllObjects();
    // Emptying the list has to empty its indexes as well: this id belongs to "made", which was
    // still in the list.
    EXPECT_EQ(list.objectForUUID(QStringLiteral("Tarnex:1")), nullptr);
    EXPECT_FALSE(list.isDirty());
}

TEST(QVSyncElemList, CompareCalendarDatesPutsMissingDatesFirst)
{
    const QDateTime early(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    const QDateTime late = early.addSecs(1);
    // No date counts as earlier than a date, and two items without one tie: early against none
    // gives 1, none against early gives -1. One second between two dates is enough to order them.
    const struct {
        QDateTime first, second;
        int expected;
    } cases[] = {{early, QDateTime(), 1}, {QDateTime(), QDateTime(), 0}, {QDateTime(), early, -1},
                 {early, late, -1},       {late, early, 1},             {early, early, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(QVSyncElemList::compareCalendarDates(c.first, c.second), c.expected)
            << c.first.toString().toStdString() << " / " << c.second.toString().toStdString();
}

TEST(QVSyncElemList, DeleteByUserOfItemNotOnPhoneGoesAtOnceAndTellsEngine)
{
    ListTestDevice device;
    device.useSyncEngine = true;
    QVSyncElemList list(0, &device);
    auto fresh = listElem(QStringLiteral("T-3"), QStringLiteral("new one"));
    auto onPhone = listElem(QStringLiteral("5"), QStringLiteral("old one"));
    list.addObject(fresh);
    list.addObject(onPhone);
    list.deleteItemByUser(fresh);
    EXPECT_EQ(list.allCount(), 1);
    // The phone holds this one, so it is marked as deleted and still counted, where the item with
    // the temporary id "T-3" left the list at once.
    list.deleteItemByUser(onPhone);
    EXPECT_EQ(list.allCount(), 1);
    EXPECT_TRUE(onPhone->isDeleted());
    // Answers a number, unlike nonDeletedElems, which gives the items. It is 0 although the list
    // still holds the deleted one.
    EXPECT_EQ(list.nonDeletedAllElems(), 0);
    ASSERT_EQ(list.changesForSyncEngine().size(), 2);
    EXPECT_EQ(list.changesForSyncEngine()[0].type(), platform::SyncChange::Delete);
    // The engine knows records by UUID, not by source URI. The deletion of an item the phone never
    // held is recorded too, and in the order the deletions were made.
    EXPECT_EQ(list.changesForSyncEngine()[0].recordIdentifier(), QStringLiteral("u-new one"));
}

namespace {
// Keeps what it is given in two forms: the elements with their conflict flag, and the identities
// that getList and setList pass to and fro. An undo can put the second back through setList; the
// first just grows.
class RecordingTrash : public ItemTrash {
public:
    QVariantList list;
    std::vector<std::pair<std::shared_ptr<QVSyncElem>, bool>> put;
    void putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString&, bool conflict) override
    {
        put.emplace_back(elem, conflict);
        list.append(elem->getIdentityString());
    }
    QVariantList getList() override { return list; }
    void setList(const QVariantList& l) override { list = l; }
};
} // namespace

TEST(QVSyncElemList, UndoSnapshotRestoresItemsAndTrashAndKeepsHiddenItems)
{
    ListTestDevice device;
    RecordingTrash trash;
    auto list = groupedList(device);
    // The list is handed a plain pointer. The trash is declared before the list, so it is
    // destroyed after it.
    list->setTrash(&trash);
    auto shown = listElem(QStringLiteral("1"), QStringLiteral("alpha"));
    auto hidden = listElem(QStringLiteral("2"), QStringLiteral("beta"));
    hidden->group = QStringLiteral("g2");
    auto fresh = listElem(QStringLiteral("T-9"), QStringLiteral("alpine"));
    list->addObject(shown);
    list->addObject(hidden);
    list->recalcUsableItems();
    ASSERT_EQ(list->count(), 1);                   // "beta" is in a group not shown
    // Taken while "alpha" alone is visible and the trash is empty. "beta" is hidden at this
    // moment, and the undo must not take that to mean it was added later.
    const auto state = list->getCurrentState();

    list->deleteItemByUser(shown);
    // Makes sure the trash has an entry that was not there when the state was taken, so that the
    // undo has something to take back.
    trash.putItemToTrash(shown, QString(), false);
    list->addObject(fresh);
    // Drops what the edits recorded, so that the changes checked at the end come from the undo.
    list->clearChangesForSyncEngine();

    list->setStateFromDictionary(state);
    // Asked of the pointer held from the start: the undo brings the same object back instead of
    // putting a copy in its place.
    EXPECT_FALSE(shown->isDeleted());
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("beta")), hidden);   // not visible then, kept
    EXPECT_EQ(list->getItemForIdentity(QStringLiteral("alpine")), nullptr); // added since, gone
    EXPECT_EQ(list->allCount(), 2);
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(trash.list.isEmpty());
    // Bringing "alpha" back is told to the engine as an Add, since its deletion had been recorded.
    // Taking "alpine" out again records no change.
    ASSERT_EQ(list->changesForSyncEngine().size(), 1);
    EXPECT_EQ(list->changesForSyncEngine()[0].type(), platform::SyncChange::Add);
}

// Undoing an import of hundreds into a list of hundreds: the items added
// since go in one pass, the others keep their order, a running search no
// longer finds the ones gone, and the list tells its change once (a sort and
// a notification for each item took back made such an undo hang).
TEST(QVSyncElemList, UndoingALargeImportTakesItBackInOnePass)
{
    ListTestDevice device;
    // groupedList switches the sync engine on for the shared device in the second turn; the first
    // turn runs with the device's own setting.
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "shown by group" : "all shown");
        std::unique_ptr<QVSyncElemList> list =
            grouped ? groupedList(device) : std::make_unique<QVSyncElemList>(0, &device);
        // The number is padded to five digits so that text order is number order: "kept00007"
        // sorts before "kept00010", where plain 7 would come after 10.
        const auto item = [](int i, const char* prefix) {
            return listElem(QString::number(i),
                            QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 5, 10, QLatin1Char('0')));
        };
        for (int i = 0; i < 300; ++i)
            list->addObject(item(i, "kept"));
        list->recalcUsableItems();
        const auto state = list->getCurrentState();
        // Taken from the list itself rather than written out, so the check below is about the undo
        // keeping the order, whatever that order is.
        const QString before = order(*list);
        for (int i = 0; i < 200; ++i)
            list->addObject(item(300 + i, "imported"));
        list->recalcUsableItems();
        ASSERT_TRUE(list->constrainToSearchString(QStringLiteral("e")));   // both "kept…" and "imported…"
        ASSERT_EQ(list->count_cs(), 500);

        const int told = changeNotificationsDuring(device, [&] {
            list->setStateFromDictionary(state);
        });

        EXPECT_EQ(list->allCount(), 300);
        EXPECT_EQ(list->count(), 300);
        EXPECT_EQ(order(*list), before);
        EXPECT_EQ(list->count_cs(), 300);
        // The imported items are numbered from 300, so this is the first of them. The index has to
        // drop it along with the list.
        EXPECT_EQ(list->getItemForIdentity(QStringLiteral("imported00300")), nullptr);
        EXPECT_EQ(told, 1);
    }
}

// Deleting hundreds of chosen items, or all of them for the hub: those the
// phone does not hold go, those it holds stay deleted until it has deleted
// them too, every deletion reaches the engine, and the list tells its change
// once (an item at a time, each sorted and told the whole list again, such a
// deletion hung at ten thousand).
TEST(QVSyncElemList, DeletingManyItemsTakesThemOutInOnePass)
{
    ListTestDevice device;
    // On for both kinds of list here, not just the grouped one, since the deletions are expected
    // among the changes for the engine.
    device.useSyncEngine = true;
    for (bool grouped : {false, true}) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::string(grouped ? "shown by group" : "all shown")
                         + (all ? ", all for the hub" : ", chosen"));
            std::unique_ptr<QVSyncElemList> list = grouped ? groupedList(device)
                                                           : std::make_unique<QVSyncElemList>(0, &device);
            std::vector<QVSyncElemList::Elem> chosen;
            for (int i = 0; i < 300; ++i) {
                // Odd ones came from the phone; even ones wait for it (a temporary id).
                const QString uri = i % 2 ? QString::number(i) : QStringLiteral("T-%1").arg(i);
                auto elem = listElem(uri, QStringLiteral("item%1").arg(i, 5, 10, QLatin1Char('0')));
                list->addObject(elem);
                // The first 200 of the 300 are chosen, half of them with a temporary id and half
                // from the phone.
                if (i < 200)
                    chosen.push_back(elem);
            }
            list->recalcUsableItems();
            // Adding items may have recorded changes of its own; without this the count of
            // deletions below could be off.
            list->clearChangesForSyncEngine();

            const int told = changeNotificationsDuring(device, [&] {
                if (all)
                    list->removeItemsForEntity(platform::entity::Contact);
                else
                    list->deleteItemsByUser(chosen);
            });

            const int deleted = all ? 300 : 200;
            // Ordered and told once when shown by group; all shown, the views read it again.
            EXPECT_EQ(told, grouped ? 1 : 0);
            // Of the deleted items half have a temporary id and leave the list. Chosen: 300 - 200
            // / 2 = 200 remain, 100 of them not deleted. All: 300 - 300 / 2 = 150 remain, and none
            // of them is undeleted.
            EXPECT_EQ(list->allCount(), 300 - deleted / 2); // the phone's stay, deleted
            EXPECT_EQ(list->nonDeletedAllElems(), 300 - deleted);
            // Three cases by number: 0 is even and gone for good, 1 is odd and still found but
            // deleted, and 299 is odd and lies outside the chosen 200, so it is deleted just when
            // all items are.
            EXPECT_EQ(list->getItemForIdentity(QStringLiteral("item00000")), nullptr);
            EXPECT_TRUE(list->getItemForIdentity(QStringLiteral("item00001"))->isDeleted());
            EXPECT_EQ(list->getItemForIdentity(QStringLiteral("item00299"))->isDeleted(), all);
            if (!all) {
                // One change for each deletion, counting the items that left at once as well as
                // those that wait for the phone.
                EXPECT_EQ(list->changesForSyncEngine().size(), qsizetype(deleted));
                EXPECT_EQ(list->nonDeletedCount(), 100);
            }
        }
    }
}

// An import of hundreds of cards into a list of hundreds: every card is
// added, a running search finds the new ones, and the list is ordered and
// told once at the end (for each card, a list shown by group was sorted and
// told again: minutes for thousands of cards into ten thousand).
TEST(QVSyncElemList, AnImportOrdersAndTellsTheListOnce)
{
    ListTestDevice device;
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "shown by group" : "all shown");
        std::unique_ptr<QVSyncElemList> list = grouped ? groupedList(device)
                                                       : std::make_unique<QVSyncElemList>(0, &device);
        for (int i = 0; i < 300; ++i)
            list->addObject(listElem(QString::number(i), QStringLiteral("kept%1").arg(i, 5, 10, QLatin1Char('0'))));
        list->recalcUsableItems();
        // The search starts before the import and finds nothing among the "kept" items. Whatever
        // it shows afterwards has been brought in by the import itself.
        list->constrainToSearchString(QStringLiteral("Imported"));
        ASSERT_EQ(list->count_cs(), 0);
        QVariantList cards;
        // Each card has a last name of its own, "Imported0" to "Imported199", so no two are alike.
        // Lines end in CR LF, as the vCard format asks.
        for (int i = 0; i < 200; ++i)
            cards.append(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Imported%1;Anna;;;\r\nEND:VCARD\r\n").arg(i));

        const int told = changeNotificationsDuring(device, [&] {
            list->importVCards(cards);
        });

        EXPECT_EQ(list->allCount(), 500);
        EXPECT_EQ(told, 1);
        // The card texts name no group, so what a list filtered by "g1" would show of them is left
        // unchecked. All 200 still count among its items.
        if (!grouped)
            EXPECT_EQ(list->count_cs(), 200);
    }
}

TEST(QVSyncElemList, StoredChangesReadBackEqualAndWrongEntriesAreSkipped)
{
    ListTestDevice device;
    QVSyncElemList list(0, &device);
    list.addChangeForSyncEngine(platform::SyncChange(
        platform::SyncChange::Modify, QStringLiteral("r1"),
        {platform::SyncChange::setChange(QStringLiteral("first name"), QStringLiteral("Anna"))}));
    list.addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Delete, QStringLiteral("r2")));
    QVariantList stored = list.storedChangesForSyncEngine();
    ASSERT_EQ(stored.size(), 2);
    // The kind of change is stored as a number, 2 for Modify. Stored lists are read back by these
    // numbers, so renumbering the kinds would change the meaning of lists already written.
    EXPECT_EQ(stored[0].toMap().value("type"), QVariant(2));

    // Four entries, each wrong in one way: not a map at all, a kind that does not exist, an
    // identifier that is no text, and a list of changes that is no list. QVariant would readily
    // turn the number 5 into "5", so the reader has to look at the type and not just convert.
    stored.append(QStringLiteral("not a change"));
    stored.append(QVariantMap{{"type", 9}, {"recordIdentifier", "r3"}});
    stored.append(QVariantMap{{"type", 1}, {"recordIdentifier", 5}});
    stored.append(QVariantMap{{"type", 1}, {"recordIdentifier", "r4"}, {"changes", "junk"}});
    QVSyncElemList back(0, &device);
    back.fillChangesForSyncEngineFromDict(stored);
    // The two good entries come first in the stored list; the four wrong ones are left out without
    // costing the good ones or their order.
    ASSERT_EQ(back.changesForSyncEngine().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back.changesForSyncEngine()[i].type(), list.changesForSyncEngine()[i].type());
        EXPECT_EQ(back.changesForSyncEngine()[i].recordIdentifier(), list.changesForSyncEngine()[i].recordIdentifier());
        EXPECT_EQ(back.changesForSyncEngine()[i].changes(), list.changesForSyncEngine()[i].changes());
    }
}

TEST(QVSyncElemList, DefaultSortWithDescendingNoReversesTheComparisonsOrder)
{
    QVSyncElemList list(0, nullptr);
    for (const char* name : {"b", "c", "a"})
        list.addObject(listElem(QLatin1String(name), QLatin1String(name)));
    // The second argument, called `descending` in the tests below, gives the comparison's own
    // order when true: "a" before "b" before "c". With false the order is turned round.
    list.sortBy(QVSyncElemList::kSortDefault, true);
    EXPECT_EQ(order(list), QStringLiteral("abc"));
    list.sortBy(QVSyncElemList::kSortDefault, false);
    EXPECT_EQ(order(list), QStringLiteral("cba"));
    // Turns the order round as it stands, without asking a comparison.
    list.reverse();
    EXPECT_EQ(order(list), QStringLiteral("abc"));
}

TEST(QVSyncElemList, EverySortCodePicksItsComparisonAndOthersSortByOnPhone)
{
    QVSyncElemList list(0, nullptr);
    list.addObject(listElem(QStringLiteral("1"), QStringLiteral("b")));
    list.addObject(listElem(QStringLiteral("2"), QStringLiteral("a")));
    const char* const known[] = {"btit", "burl", "date", "desc", "dflt", "etyp", "firs",
                                 "last", "loca", "note", "numb", "org ", "stxt", "type"};
    for (const char* name : known) {
        // Without this a sort that asked nothing could pass on the name left over from the turn
        // before.
        g_lastComparison.clear();
        // The array holds plain pointers, so the length code() asks for is lost and the cast puts
        // it back. It holds as long as each entry is exactly four characters long; a shorter one
        // would be read past its end.
        list.sortBy(code(*reinterpret_cast<const char(*)[5]>(name)), true);
        EXPECT_EQ(g_lastComparison, QLatin1String(name)) << name;
    }
    // Codes have to match exactly: other case, another filler character, an unknown word and the
    // two ends of the number range all fall back to the on-phone comparison.
    for (quint32 other : {code("DFLT"), code("org_"), code("xxxx"), quint32(0), quint32(0xFFFFFFFF)}) {
        g_lastComparison.clear();
        list.sortBy(other, true);
        EXPECT_EQ(g_lastComparison, QStringLiteral("onph")) << std::hex << other;
    }
}

TEST(QVSyncElemList, ContactsSortInTheOrderOfTheirPairwiseComparisons)
{
    // Names that differ only in case tie and keep their order; company and
    // phone marks decide the other sorts.
    struct Card {
        const char* first;
        const char* last;
        const char* company;
        bool onPhone;
    };
    const Card cards[] = {{"ann", "Zeller", "beta", false}, {"Bob", "adams", "Alpha", true},
                          {"Ann", "Zeller", "beta", false}, {"Émile", "Baker", "", true},
                          {"", "", "Gamma", false},          {"bob", "Adams", "alpha", false},
                          {"Carl", "", "", true}};
    QVSyncElemList list(0, nullptr);
    int n = 0;
    // Every call makes a new element under the next number. Adding the same card twice therefore
    // gives two items that compare as equal but are different objects, and comparing pointers
    // shows in which order the ties came out.
    const auto add = [&](const Card& card) {
        VXDictionary dict;
        // The names hold characters beyond ASCII: read as Latin-1, the first letter of "Émile"
        // would become two characters and sort elsewhere.
        dict.setMainObject(QString::fromUtf8(card.first), QStringLiteral("first name"));
        dict.setMainObject(QString::fromUtf8(card.last), QStringLiteral("last name"));
        dict.setMainObject(QString::fromUtf8(card.company), QStringLiteral("company name"));
        const auto elem = QVVCardElem::vCardWithDict(&dict, QString::number(++n), QString(), QString(), QString(),
                                                     QString());
        if (card.onPhone)
            elem->setSourceURI(QStringLiteral("T-%1").arg(n));
        list.addObject(elem);
    };
    for (const Card& card : cards)
        add(card);
    for (const char* name : {"firs", "last", "org ", "dflt", "onph"}) {
        for (const bool descending : {true, false}) {
            const quint32 sortCode = code(*reinterpret_cast<const char(*)[5]>(name));
            // Sorted from its order as it stands, and again once grown by
            // cards that tie with some it holds (as an import's slices grow
            // a sorted list).
            for (const bool grown : {false, true}) {
                // Nothing is taken out again, so the list grows by three cards in each of the ten
                // rounds, from 7 to 37, and each sort starts from the order the last one left.
                if (grown) {
                    add(cards[2]);
                    add(cards[6]);
                    add(cards[0]);
                }
                std::vector<QVSyncElemList::Elem> expected;
                // Copied before the list sorts, since the place of ties depends on the order the
                // sort starts from.
                for (int i = 0; i < list.count(); ++i)
                    expected.push_back(list.objectAtIndex(i));
                const auto comparison = QVSyncElemList::comparisonForSortCode(sortCode);
                // The reference to measure against: a stable sort that asks the elements pair by
                // pair. However sortBy finds its order, it has to agree with this one, ties
                // included.
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const auto& a, const auto& b) { return ((*a).*comparison)(*b) < 0; });
                // The finished order is reversed as a whole, ties with it: equal cards x, y come
                // out as y, x. A stable sort with the comparison turned round would leave them as
                // x, y and fail here.
                if (!descending)
                    std::reverse(expected.begin(), expected.end());
                list.sortBy(sortCode, descending);
                // Stops here if the counts differ, since the loop below uses the list's count to
                // read from `expected`.
                ASSERT_EQ(list.count(), int(expected.size()));
                for (int i = 0; i < list.count(); ++i)
                    EXPECT_EQ(list.objectAtIndex(i), expected[i])
                        << name << " descending " << descending << " grown " << grown << " row " << i;
            }
        }
    }
}

TEST(QVSyncElemList, ComparisonsAnItemLacksAnswerAsItsDefault)
{
    VXDictionary zoeDict;
    zoeDict.setMainObject(QStringLiteral("Zoe"), QStringLiteral("first name"));
    VXDictionary adaDict;
    adaDict.setMainObject(QStringLiteral("Ada"), QStringLiteral("first name"));
    const auto zoe = QVVCardElem::vCardWithDict(&zoeDict, QStringLiteral("1"), QString(), QString(), QString(), QString());
    const auto ada = QVVCardElem::vCardWithDict(&adaDict, QStringLiteral("2"), QString(), QString(), QString(), QString());
    // Makes sure the default has a clear answer for this pair. If it were 0, a comparison that
    // always answers 0 would pass the checks below unnoticed.
    EXPECT_GT(zoe->defaultComparisation(*ada), 0);
    // The pointers name members of the base class, but the call still goes to the card's own
    // version where it has one, since they are virtual.
    for (auto comparison : {&QVSyncElem::smsComparisation, &QVSyncElem::titleComparisation,
                            &QVSyncElem::dateComparisation, &QVSyncElem::numberComparisation})
        EXPECT_EQ(((*zoe).*comparison)(*ada), zoe->defaultComparisation(*ada));
}

TEST(QVSyncElemList, ChangedNotificationByPropertyCarriesAllAndThePhone)
{
    ListTestDevice device;
    auto& center = platform::NotificationCenter::defaultCenter();
    QStringList seen;
    int observer = 0;
    center.addObserver(&observer, QString(), &device, [&](const platform::Notification& n) {
        // Keeps the notices about the whole list, marked "ALL", and passes over those for a single
        // item.
        if (n.userInfo.value(QStringLiteral("UUID")) == QStringLiteral("ALL"))
            seen.append(n.name);
    });
    // Properties 0 to 3 each post under a name of their own, in this order; 4 and 5 add nothing to
    // what is seen.
    for (int property : {0, 1, 2, 3, 4, 5})
        QVSyncElemList(property, &device).postChangedNotification();
    center.removeObserver(&observer);
    EXPECT_EQ(seen, (QStringList{"DZ-ContactInvalidated", "DZ-CalendarInvalidated", "DZ-NoteInvalidated",
                                 "DZ-BookmarkInvalidated"}));
}

TEST(QVSyncElemList, CreateNewElemPicksTheClassByPropertyAndTakesATemporaryId)
{
    ListTestDevice device;
    EXPECT_EQ(QVSyncElemList(4, &device).createNewElem(QVariant(), QString(), "vCard", QString(), QString()), nullptr);
    EXPECT_EQ(QVSyncElemList(2, &device).createNewElem(QVariant(), QString(), "vCard", QString(), QString()), nullptr);
    QVSyncElemList contacts(0, &device);
    contacts.setHasOnlyFirstLast(true);
    const auto contact = contacts.createNewElem(QVariant(), QString(), "vCard", QString(), QString());
    ASSERT_NE(dynamic_cast<QVVCardElem*>(contact.get()), nullptr);
    // No id was passed in, so the list makes up a temporary one. The events below pass "12" and
    // keep it as it is.
    EXPECT_TRUE(contact->sourceURI().startsWith(QStringLiteral("T-"))) << contact->sourceURI().toStdString();
    // Three properties share the calendar class, so the class of an element does not tell which
    // list it came from.
    for (int property : {1, 5, 6}) {
        const auto event = QVSyncElemList(property, &device).createNewElem(QVariant(), "12", "vCal", QString(), QString());
        EXPECT_NE(dynamic_cast<QVVCalendarElem*>(event.get()), nullptr) << property;
        EXPECT_EQ(event->sourceURI(), QStringLiteral("12"));
    }
}

TEST(QVSyncElemList, AnEventIsFoundByItsNewIdentityAfterAChange)
{
    VXDictionary vx;
    vx.setMainObject(QStringLiteral("Dentist"), QStringLiteral("summary"));
    vx.setMainObject(QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC), QStringLiteral("start date"));
    const auto event =
        QVVCalendarElem::vCalendarWithDict(&vx, QStringLiteral("Tarnex:e1"), QStringLiteral("7"), QString(), QString(), QString());
    QVSyncElemList list(1, nullptr);
    list.addObject(event);
    const QString before = event->getIdentityString();
    // Besides checking that case is ignored, this lookup has the list find the event by its old
    // identity before the edit, so a stale entry would show up afterwards.
    ASSERT_EQ(list.getItemForIdentity(before.toUpper()), event);

    (*event->mainDict())[QStringLiteral("summary")] = QStringLiteral("Doctor");
    event->setChanged();
    const QString after = event->getIdentityString();
    // The lookups below make sense just when the edit really changed the identity; with both texts
    // equal they would contradict each other.
    ASSERT_NE(after, before);
    EXPECT_EQ(list.getItemForIdentity(before), nullptr);
    EXPECT_EQ(list.getItemForIdentity(after), event);
    // The UUID does not depend on the summary, so this way to the event holds through the change.
    EXPECT_EQ(list.objectForUUID(QStringLiteral("Tarnex:e1")), event);
}

// The date sort puts events without a date last, where compareCalendarDates puts them first.
TEST(QVSyncElemList, EventsWithoutAReadableDateSortAfterTheDatedOnes)
{
    QVSyncElemList list(1, nullptr);
    const auto event = [&](const char* uri, const char* summary, const QVariant& start) {
        VXDictionary vx;
        vx.setMainObject(QLatin1String(summary), QStringLiteral("summary"));
        // An invalid value leaves the key out altogether. "undated" thus has no start date, while
        // "broken" has one that cannot be read as a date; both have to end up behind the dated
        // events.
        if (start.isValid())
            vx.setMainObject(start, QStringLiteral("start date"));
        list.addObject(
            QVVCalendarElem::vCalendarWithDict(&vx, QLatin1String(uri), QString(), QString(), QString(), QString()));
    };
    event("e1", "undated", QVariant());
    event("e2", "late", QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC));
    event("e3", "broken", QStringLiteral("not a date"));
    event("e4", "early", QDateTime(QDate(2026, 1, 2), QTime(9, 0), Qt::UTC));
    list.sortBy(QVVCalendarElem::kDateCode, true);
    QStringList order;
    for (int i = 0; i < list.count(); ++i)
        order << dynamic_cast<QVVCalendarElem&>(*list.objectAtIndex(i))
                     .mainDict()
                     ->value(QStringLiteral("summary"))
                     .toString();
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order.mid(0, 2), (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    // Either order of the two is accepted, as neither has a date to go by.
    EXPECT_TRUE(order.mid(2).contains(QStringLiteral("undated")) && order.mid(2).contains(QStringLiteral("broken")))
        << order.join(u',').toStdString();
}

TEST(QVSyncElemList, BookmarksShowTheTargetFoldersChildrenAndAreRenumbered)
{
    ListTestDevice device;
    auto list = groupedList(device, 3);
    list->setTargetGroup(QStringLiteral("g1"));
    // The positions have gaps and are not in the order of adding, so renumbering has to go by
    // position and not by place in the list.
    const int positions[] = {5, 2, 3, 7};
    std::vector<std::shared_ptr<ListTestElem>> marks;
    for (int i = 0; i < 4; ++i) {
        marks.push_back(listElem(QString::number(i), QStringLiteral("m%1").arg(i)));
        marks.back()->position = positions[i];
        list->addObject(marks.back());
    }
    marks[2]->setDeleted();
    auto folder = listElem(QStringLiteral("9"), QStringLiteral("folder"));
    folder->folder = true;
    auto elsewhere = listElem(QStringLiteral("8"), QStringLiteral("other"));
    elsewhere->group = QStringLiteral("g2");
    list->addObject(folder);
    list->addObject(elsewhere);
    list->recalcUsableItems();
    // Four are shown: the marks m0 to m3. The deleted m2 is still among them.
    EXPECT_EQ(list->count(), 4);                   // no folder, nothing of another folder
    // m3 has the highest position, 7. A folder without children answers 0.
    EXPECT_EQ(list->highestPositionForFolder(QStringLiteral("g1")), 7);
    EXPECT_EQ(list->highestPositionForFolder(QStringLiteral("none")), 0);

    marks[1]->position = 0;                       // already right: kept
    // By position the marks stand as m1 at 0, m2 at 3, m0 at 5 and m3 at 7. With the deleted m2
    // left out they become 0, 1 and 2. The item "folder" is in "g1" too, with position -1, and
    // takes no number, or m1 could not keep 0.
    list->recalcPositionsForFolder(QStringLiteral("g1"));
    EXPECT_EQ(marks[1]->position, 0);
    // The value alone would not show it: m1 must not even be told its position again.
    EXPECT_EQ(marks[1]->renumbered, 0);
    EXPECT_EQ(marks[0]->position, 1);
    EXPECT_EQ(marks[3]->position, 2);
    EXPECT_EQ(marks[2]->position, 3);             // deleted: skipped
}

TEST(QVSyncElemList, StartingFromScratchTellsThePhonesListeners)
{
    ListTestDevice device;
    auto& center = platform::NotificationCenter::defaultCenter();
    QVariantMap seen;
    int observer = 0;
    center.addObserver(&observer, QStringLiteral("SyncEngineActive"), &device,
                       [&](const platform::Notification& n) { seen = n.userInfo; });
    QVSyncElemList(0, &device).mergeFromScratch(QVSyncElemList::kFromScratchDevice);
    center.removeObserver(&observer);
    // Compares the whole map, so a further key in the notice would fail as well as a wrong value.
    EXPECT_EQ(seen, (QVariantMap{{"Active", false}, {"SetupChanged", true}}));
}

TEST(QVSyncElemList, ContactsSortAndSearchByTheirNewNamesAfterTheirDataIsReplaced)
{
    // Each way of writing an item's data must drop the texts built from the
    // old data: the next sort puts the contact in its new place.
    const auto dictNamed = [](const QString& first, const QString& company) {
        VXDictionary dict;
        dict.setMainObject(first, QStringLiteral("first name"));
        dict.setMainObject(company, QStringLiteral("company name"));
        return dict;
    };
    using Rename = void (*)(QVVCardElem&, const QString&, const QString&);
    // The first way goes through a call on the contact. The other two write through what
    // mainDict() and vxDict() hand out, so the contact itself is not called when the value changes
    // and yet may not go on using texts it built earlier.
    const std::pair<const char*, Rename> renames[] = {
        {"filled again",
         [](QVVCardElem& contact, const QString& first, const QString& company) {
             VXDictionary dict;
             dict.setMainObject(first, QStringLiteral("first name"));
             dict.setMainObject(company, QStringLiteral("company name"));
             contact.fillFromVXDictionary(dict, nullptr, QString(), QString(), false, nullptr);
         }},
        {"main form written",
         [](QVVCardElem& contact, const QString& first, const QString& company) {
             contact.mainDict()->insert(QStringLiteral("first name"), first);
             contact.mainDict()->insert(QStringLiteral("company name"), company);
         }},
        {"item form written",
         [](QVVCardElem& contact, const QString& first, const QString& company) {
             contact.vxDict()->setMainObject(first, QStringLiteral("first name"));
             contact.vxDict()->setMainObject(company, QStringLiteral("company name"));
         }},
    };
    // Each way of writing gets a new list and new contacts, so no text built in one turn can help
    // or hinder the next.
    for (const auto& entry : renames) {
        const char* how = entry.first;
        const Rename rename = entry.second;
        QVSyncElemList list(0, nullptr);
        std::vector<QVSyncElemList::Elem> contacts;
        int n = 0;
        for (const auto& [first, company] :
             {std::pair{"Bert", "Beta"}, std::pair{"Anna", "Alpha"}, std::pair{"", ""}}) {
            const VXDictionary dict = dictNamed(QString::fromLatin1(first), QString::fromLatin1(company));
            contacts.push_back(QVVCardElem::vCardWithDict(&dict, QString::number(++n), QString(), QString(),
                                                          QString(), QString()));
            list.addObject(contacts.back());
        }
        // References into the vector; they hold because nothing is added to it from here on.
        auto& bert = contacts[0];
        auto& anna = contacts[1];
        auto& nameless = contacts[2];
        const auto expectOrder = [&](const std::vector<QVSyncElemList::Elem>& ascending, const char* when) {
            // First name and company are chosen to give the same order, Anna and Alpha before Bert
            // and Beta, so one expected order serves all four sorts. Each sort begins from the
            // reversed order the last one left, so a sort that did nothing would be noticed.
            for (const char* sort : {"firs", "last", "org ", "dflt"}) {
                const quint32 sortCode = code(*reinterpret_cast<const char(*)[5]>(sort));
                for (const bool descending : {true, false}) {
                    list.sortBy(sortCode, descending);
                    for (int i = 0; i < 3; ++i)
                        EXPECT_EQ(list.objectAtIndex(i), ascending[std::size_t(descending ? i : 2 - i)])
                            << how << ", " << when << ", " << sort << " row " << i;
                }
            }
        };
        // More than a check of the start: sorting and then searching lets the contacts build
        // whatever texts they keep. If they were renamed before that, there would be no old text
        // left to go wrong.
        expectOrder({nameless, anna, bert}, "before");
        auto& annaCard = dynamic_cast<QVVCardElem&>(*anna);
        auto& namelessCard = dynamic_cast<QVVCardElem&>(*nameless);
        ASSERT_TRUE(annaCard.satisfiesSearchString(QStringLiteral("anna")));
        ASSERT_TRUE(namelessCard.isNameless());
        ASSERT_FALSE(annaCard.isNameless());

        rename(annaCard, QStringLiteral("Zoe"), QStringLiteral("Zeta"));
        rename(namelessCard, QStringLiteral("Carl"), QStringLiteral("Gamma"));
        // Bert is not renamed and yet moves from last to first: Anna, now Zoe, goes to the end,
        // and the nameless contact, now Carl, lands between them.
        expectOrder({bert, nameless, anna}, "after");
        EXPECT_TRUE(annaCard.satisfiesSearchString(QStringLiteral("zoe"))) << how;
        // Finding the new name is not enough; the old one must be gone from the searched text too.
        EXPECT_FALSE(annaCard.satisfiesSearchString(QStringLiteral("anna"))) << how;
        EXPECT_FALSE(namelessCard.isNameless()) << how;
    }
}
