/*
 * Drives QVSyncElemList in the mode where a desktop sync engine stands behind it: changes are fed
 * in as from the hub and items as from a phone, then the items, the trash and the queue meant for
 * the desktop are checked. Helpers build the changes and flatten queues into "type:id" strings.
 * Both fixtures pair a device, whose flags choose the mode, with a recording trash and a list:
 * kind 0 holds contacts, kind 1 calendar items. Order matters when the queue is read, because
 * changesForSyncEngine also confirms held changes, while storedChangesForSyncEngine leaves them
 * held.
 */
#include "CalendarTestSupport.h"
#include "ListTestDevice.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/ItemTrash.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncMLChange.h"
#include "syncmodel/QVVCalendarElem.h"
#include "syncmodel/QVVCardElem.h"

#include <gtest/gtest.h>

using platform::SyncChange;
namespace entity = platform::entity;

namespace {

// Records what the list throws away, in order, so a test can tell which version of an item lost.
// The stored shared pointers keep an item alive after the list has dropped it, which lets a test
// compare it by identity.
class EngineTestTrash : public ItemTrash {
public:
    // The bool is the conflict flag as the list passed it: true for a version that lost against
    // the other side's change, false for an item that was simply removed.
    std::vector<std::pair<std::shared_ptr<QVSyncElem>, bool>> put;
    void putItemToTrash(const std::shared_ptr<QVSyncElem>& elem, const QString&, bool conflict) override
    {
        put.emplace_back(elem, conflict);
    }
    // The tests look at what was put in through the field above, so nothing needs to be loaded or
    // saved here.
    QVariantList getList() override { return {}; }
    void setList(const QVariantList&) override {}
};

// Gives the change both of its forms: one set change for each property, and the full record.
// QVariantMap iterates in key order, so the set changes come out sorted by key, however the record
// was written.
SyncChange engineAdd(const QString& id, const QVariantMap& record)
{
    QVariantList changes;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        changes.append(SyncChange::setChange(it.key(), it.value()));
    return SyncChange(SyncChange::Add, id, changes, record);
}

// The entity name has to travel inside the record, since a change itself carries just a type, an
// id and its properties. The list tells a contact from a phone number by it.
QVariantMap engineContact(const QString& first)
{
    return {{platform::ISyncRecordEntityNameKey, entity::Contact}, {QStringLiteral("first name"), first}};
}

// The owner's id sits in a list under "contact". That link is how the number finds its contact,
// even when the contact has not arrived yet.
QVariantMap engineNumber(const QString& owner, const QString& value)
{
    return {{platform::ISyncRecordEntityNameKey, entity::PhoneNumber},
            {QStringLiteral("contact"), QVariantList{owner}},
            {QStringLiteral("type"), QStringLiteral("mobile")},
            {QStringLiteral("value"), value}};
}

// Yields null for an empty pointer as well as for an element that is not an engine element. The
// result is borrowed, so the shared pointer passed in must outlive its use.
QVSyncEngineElem* asEngine(const std::shared_ptr<QVSyncElem>& elem)
{
    return dynamic_cast<QVSyncEngineElem*>(elem.get());
}

QStringList engineSummary(const QList<SyncChange>& changes)
{
    // Indexed by the numeric value of the change type, so the order must follow the SyncChange
    // enum: Add is 1, and an Add of "x" becomes "add:x".
    static const char* const kTypes[] = {"?", "add", "modify", "delete"};
    QStringList lines;
    for (const SyncChange& c : changes)
        lines.append(QString::fromLatin1(kTypes[c.type()]) + u':' + c.recordIdentifier());
    return lines;
}

// The queue without confirming what is held.
QStringList engineQueued(const QVSyncElemList& list)
{
    // Rebuilds the changes from their stored dictionaries. Going through changesForSyncEngine
    // would be shorter, but it would confirm the held changes and so alter the very state the
    // caller wants to look at.
    QList<SyncChange> changes;
    for (const QVariant& stored : list.storedChangesForSyncEngine()) {
        SyncChange change;
        SyncChange::fromStoredDictionary(stored, change);
        changes.append(change);
    }
    return engineSummary(changes);
}

class EngineListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list consults the device while it works, so a test may flip this flag and the others
        // later and see the new mode at the next call.
        device.useSyncEngine = true;
        list.setTrash(&trash);
    }
    // A contact pulled from the desktop: the main record and one number.
    std::shared_ptr<QVSyncElem> pullContact(const QString& id, const QString& first, const QString& numberId = {})
    {
        // The null pointer means the caller does not ask whether the number of items changed. The
        // contact goes first so that the number below finds its owner in place.
        list.processOneSyncEngineChange(engineAdd(id, engineContact(first)), nullptr, false);
        // Without a number id, the default, the contact is left with its main record alone.
        if (!numberId.isEmpty())
            list.processOneSyncEngineChange(engineAdd(numberId, engineNumber(id, QStringLiteral("+4930111"))), nullptr,
                                            false);
        return findById(id);
    }
    std::shared_ptr<QVSyncElem> findById(const QString& id)
    {
        // allCount includes items marked deleted that still wait for the phone, so such items are
        // found here too. Elements that are not engine elements are skipped by the cast.
        for (int i = 0; i < list.allCount(); ++i) {
            const auto elem = list.objectAtIndex_cs(i);
            if (asEngine(elem) && asEngine(elem)->elemUUID() == id)
                return elem;
        }
        return nullptr;
    }

    // The list holds pointers to the device and the trash. Members are destroyed in reverse order,
    // so declaring the list last makes it go first, while both are still there.
    ListTestDevice device;
    EngineTestTrash trash;
    QVSyncElemList list{0, &device};
};

} // namespace

TEST_F(EngineListTest, QueuedOnlyWhenThePhoneGivesChangesAndHeldOnesWaitForConfirmation)
{
    const SyncChange change(SyncChange::Add, QStringLiteral("x"));
    // With the phone giving nothing to the desktop, both ways of adding a change drop it. The read
    // below would have confirmed a held one, so an empty result rules that out as well.
    device.fromDevice = false;
    list.addChangeForSyncEngine(change);
    list.addChangeForSyncEngineFromSyncML(change);
    EXPECT_TRUE(list.changesForSyncEngine().isEmpty());

    device.fromDevice = true;
    list.addChangeForSyncEngineFromSyncML(SyncChange(SyncChange::Add, QStringLiteral("held")));
    EXPECT_TRUE(list.storedChangesForSyncEngine().isEmpty());   // not in the queue yet
    // Discarding empties the held changes, so the confirm that follows has nothing left to move
    // into the queue.
    list.discardChangesFromSyncMLForSyncEngine();
    list.confirmChangesFromSyncMLForSyncEngine();
    EXPECT_TRUE(list.storedChangesForSyncEngine().isEmpty());

    list.addChangeForSyncEngine(SyncChange(SyncChange::Add, QStringLiteral("first")));
    list.addChangeForSyncEngineFromSyncML(SyncChange(SyncChange::Add, QStringLiteral("held")));
    list.confirmChangesFromSyncMLForSyncEngine();
    // One change was queued directly and one was held and then confirmed, which makes two in the
    // queue proper.
    EXPECT_EQ(list.storedChangesForSyncEngine().size(), 2);
    // Asking for the queue confirms what is held, after what is queued.
    list.addChangeForSyncEngineFromSyncML(SyncChange(SyncChange::Delete, QStringLiteral("late")));
    EXPECT_EQ(engineSummary(list.changesForSyncEngine()), (QStringList{"add:first", "add:held", "delete:late"}));

    QVSyncElemList other(0, &device);
    other.addChangeForSyncEngineFromSyncML(SyncChange(SyncChange::Modify, QStringLiteral("theirs")));
    // The other list's held change is taken over as a held one, and the read below confirms it.
    // Reading does not empty the queue, so the three earlier changes are still there and the total
    // is four.
    list.addChangesFromSyncMLFromOtherList(other);
    EXPECT_EQ(list.changesForSyncEngine().size(), 4);

    list.addChangeForSyncEngineFromSyncML(change);
    // Clearing has to drop the held change too. If it survived, the read on the next line would
    // confirm it and return it.
    list.clearChangesForSyncEngine();
    EXPECT_TRUE(list.changesForSyncEngine().isEmpty());

    // A list the desktop engine does not synchronize holds nothing back.
    device.useSyncEngine = false;
    list.addChangeForSyncEngineFromSyncML(change);
    EXPECT_TRUE(list.changesForSyncEngine().isEmpty());
}

TEST_F(EngineListTest, PulledNumberOfAnUnknownContactCreatesItWithTheGivenId)
{
    // The sub-record arrives before its owner here. The list has to create the contact from
    // nothing but the id in the number's "contact" property, or the number would be lost.
    bool numberChanged = false;
    const QVariant record = list.processOneSyncEngineChange(
        engineAdd(QStringLiteral("Tarnex:P1"), engineNumber(QStringLiteral("Tarnex:C1"), QStringLiteral("+4930111"))),
        &numberChanged, false);
    EXPECT_TRUE(numberChanged);
    ASSERT_EQ(list.allCount(), 1);
    const auto contact = findById(QStringLiteral("Tarnex:C1"));
    ASSERT_NE(contact, nullptr);
    // What comes back is the record of the number that was pulled, not that of the contact created
    // around it.
    EXPECT_EQ(record.toMap().value(QStringLiteral("value")), QStringLiteral("+4930111"));
    // The contact's main record names its numbers by id; the number's own fields are kept apart,
    // under that id.
    EXPECT_EQ(asEngine(contact)->vxDict()->mainObjectForKey(QStringLiteral("phone numbers")).toList(),
              QVariantList{QStringLiteral("Tarnex:P1")});
    // The phone does not have this contact yet, so it must count as changed to be sent there.
    EXPECT_TRUE(contact->isChanged());

    // The contact's own add then fills the same item.
    numberChanged = false;
    // Same id as the item made above, so the add is merged into it: the flag stays false and the
    // count stays at one, where a second item would show up as two.
    list.processOneSyncEngineChange(engineAdd(QStringLiteral("Tarnex:C1"), engineContact(QStringLiteral("Ann"))),
                                    &numberChanged, false);
    EXPECT_FALSE(numberChanged);
    EXPECT_EQ(list.allCount(), 1);
    EXPECT_EQ(asEngine(contact)->vxDict()->mainObjectForKey(QStringLiteral("first name")), QStringLiteral("Ann"));
}

// The hub's records of an item make the item outside any list (a version
// kept for the trash): its fields and sub-records, nothing marked changed;
// records of no item of the kind make none.
TEST_F(EngineListTest, AnItemMadeFromTheHubsRecordsHoldsThemAll)
{
    // The main record must name its number itself here. When changes are pulled one at a time, the
    // list fills in "phone numbers" as the number arrives.
    QVariantMap ann = engineContact(QStringLiteral("Ann"));
    ann.insert(QStringLiteral("notes"), QStringLiteral("Phone note"));
    ann.insert(QStringLiteral("phone numbers"), QVariantList{QStringLiteral("Tarnex:P1")});
    // Keyed by record id, with the main record and its sub-record side by side. The id passed to
    // itemFromHubRecords picks the main one.
    const QVariantMap records{{QStringLiteral("Tarnex:C1"), ann},
                              {QStringLiteral("Tarnex:P1"),
                               engineNumber(QStringLiteral("Tarnex:C1"), QStringLiteral("+4930111"))}};
    const auto item = QVSyncElemList::itemFromHubRecords(0, QStringLiteral("Tarnex:C1"), records);
    ASSERT_NE(item, nullptr);
    const auto* engine = asEngine(item);
    ASSERT_TRUE(engine && engine->vxDict());
    EXPECT_EQ(engine->elemUUID(), QStringLiteral("Tarnex:C1"));
    EXPECT_EQ(engine->vxDict()->mainObjectForKey(QStringLiteral("notes")), QStringLiteral("Phone note"));
    EXPECT_EQ(engine->vxDict()->mainObjectForKey(QStringLiteral("phone numbers")).toList(),
              QVariantList{QStringLiteral("Tarnex:P1")});
    EXPECT_EQ(engine->vxDict()->otherObjectForKey(QStringLiteral("Tarnex:P1")).toMap().value(QStringLiteral("value")),
              QStringLiteral("+4930111"));
    EXPECT_FALSE(item->isChanged());
    // Kind 1 is the calendar, and a contact record makes no calendar item. The next line asks for
    // an id the records do not hold. Both give null rather than an empty item.
    EXPECT_EQ(QVSyncElemList::itemFromHubRecords(1, QStringLiteral("Tarnex:C1"), records), nullptr);
    EXPECT_EQ(QVSyncElemList::itemFromHubRecords(0, QStringLiteral("Tarnex:C9"), records), nullptr);
}

TEST_F(EngineListTest, PulledDeletesOfASubRecordKeepTheItemAndOfTheItemRemoveIt)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    const QString p1 = QStringLiteral("Tarnex:P1");
    pullContact(c1, QStringLiteral("Ann"), p1);
    const auto contact = findById(c1);
    ASSERT_NE(contact, nullptr);
    // A source id is what makes an item count as being on the phone. It decides below whether a
    // deletion removes the item at once or just marks it.
    contact->setSourceURI(QStringLiteral("12"));   // on the phone
    // Pulling left the contact marked as changed. The mark is cleared so that the check after the
    // number's deletion shows that this deletion set it.
    contact->clearChanged();

    bool numberChanged = false;
    // A delete carries an id and no record, so the list has to find the owner by looking through
    // the records its items hold. Losing a number edits the contact, which stays the same object.
    list.processOneSyncEngineChange(SyncChange(SyncChange::Delete, p1), &numberChanged, false);
    EXPECT_FALSE(numberChanged);
    EXPECT_EQ(findById(c1), contact);
    EXPECT_FALSE(asEngine(contact)->otherItem(p1).isValid());
    EXPECT_TRUE(contact->isChanged());

    // An id that belongs to no item must pass without effect, since the hub may report deletions
    // of records this list does not hold.
    list.processOneSyncEngineChange(SyncChange(SyncChange::Delete, QStringLiteral("Tarnex:unknown")), &numberChanged,
                                    false);
    EXPECT_FALSE(numberChanged);

    list.processOneSyncEngineChange(SyncChange(SyncChange::Delete, c1), &numberChanged, false);
    EXPECT_TRUE(numberChanged);
    EXPECT_TRUE(contact->isDeleted());             // on the phone: kept until the phone deletes it
    ASSERT_EQ(trash.put.size(), 1u);
    // A deletion that meets no competing change is a plain removal, hence no conflict.
    EXPECT_FALSE(trash.put[0].second);
    // The desktop deleted it: nothing goes back to it.
    EXPECT_TRUE(list.changesForSyncEngine().isEmpty());
}

TEST_F(EngineListTest, AffectedItemOfMainRecordsSubRecordsAndDeletes)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    pullContact(c1, QStringLiteral("Ann"), QStringLiteral("Tarnex:P1"));
    const QVariantMap group{{platform::ISyncRecordEntityNameKey, entity::Group}, {QStringLiteral("name"), "Friends"}};
    // The owner is found in different ways. C2 is not in the list, but a main record is its own
    // item. P9 is unknown too, yet its record names C1. The delete of P1 has no record and is
    // resolved through the items held. A group, an unknown id and a number without an owner give
    // an empty id.
    struct Case {
        const char* what;
        SyncChange change;
        QString expected;
    } cases[] = {
        {"main record", SyncChange(SyncChange::Modify, QStringLiteral("Tarnex:C2"), {}, engineContact("Bo")),
         QStringLiteral("Tarnex:C2")},
        {"sub-record", SyncChange(SyncChange::Modify, QStringLiteral("Tarnex:P9"), {}, engineNumber(c1, "1")), c1},
        {"delete of a sub-record", SyncChange(SyncChange::Delete, QStringLiteral("Tarnex:P1")), c1},
        {"delete of the item", SyncChange(SyncChange::Delete, c1), c1},
        {"delete of an unknown record", SyncChange(SyncChange::Delete, QStringLiteral("Tarnex:none")), QString()},
        {"group", SyncChange(SyncChange::Modify, QStringLiteral("G1"), {}, group), QString()},
        {"sub-record without owner",
         SyncChange(SyncChange::Modify, QStringLiteral("Tarnex:P8"), {},
                    QVariantMap{{platform::ISyncRecordEntityNameKey, entity::PhoneNumber}}),
         QString()},
    };
    QList<SyncChange> changes;
    for (const Case& c : cases) {
        EXPECT_EQ(list.affectedElemUUID(c.change), c.expected) << c.what;
        changes.append(c.change);
    }
    // The entities of many changes with one lookup of the items' records
    // (made once, for all of them) are those found by a walk each.
    std::optional<QVSyncElemList::RecordOwners> owners;
    // Both runs must agree, or the shared lookup would change results and not just save time. The
    // optional starts empty and is filled when a change needs it, then serves the changes after
    // it.
    QStringList oneByOne;
    QStringList looked;
    for (const SyncChange& change : std::as_const(changes)) {
        oneByOne.append(list.getCommandEntityName(change));
        looked.append(list.getCommandEntityName(change, &owners));
    }
    EXPECT_EQ(looked, oneByOne);
    EXPECT_TRUE(owners.has_value()) << "the delete of a sub-record needed the lookup";
    // Index 2 is the row "delete of a sub-record" in the table above, so new rows belong after it,
    // or this index has to move along.
    EXPECT_EQ(oneByOne.value(2), entity::PhoneNumber) << "the delete of a sub-record names its entity";

    QVSyncElemList calendar(1, &device);
    // An alarm names its event under "owner", where a phone number uses "contact". The calendar is
    // empty, so the event's id can come from the alarm's record alone.
    const QVariantMap alarm{{platform::ISyncRecordEntityNameKey, entity::DisplayAlarm},
                            {QStringLiteral("owner"), QVariantList{"Tarnex:E1"}}};
    EXPECT_EQ(calendar.affectedElemUUID(SyncChange(SyncChange::Modify, "Tarnex:A1", {}, alarm)), "Tarnex:E1");
    EXPECT_EQ(QVSyncElemList::commandTypeForName(entity::PhoneNumber), QStringLiteral("Phone Number"));
    // An entity without a command name of its own gives an empty string.
    EXPECT_EQ(QVSyncElemList::commandTypeForName(entity::Note), QStringLiteral(""));
}

TEST_F(EngineListTest, AllRecordsHoldEachItemsRecordsAndTheGroups)
{
    pullContact(QStringLiteral("Tarnex:C1"), QStringLiteral("Ann"), QStringLiteral("Tarnex:P1"));
    pullContact(QStringLiteral("Tarnex:C2"), QStringLiteral("Bo"));
    // No group record was pulled. The relation alone must be enough for the list to report a
    // record for G1.
    list.addGroupRelation(QStringLiteral("G1"), QStringLiteral("Tarnex:C1"));
    const auto gone = findById(QStringLiteral("Tarnex:C2"));
    // Being on the phone keeps the deleted contact in the list. This way the test shows that
    // getAllRecords leaves out items marked deleted, and not just items that are gone.
    gone->setSourceURI(QStringLiteral("4"));
    list.deleteItemByUser(gone);

    QStringList ids;
    for (const QVariant& record : list.getAllRecords()) {
        const QVariantMap map = record.toMap();
        ASSERT_TRUE(map.contains(QStringLiteral("Record-Dict")));
        ids.append(map.value(QStringLiteral("Record-ID")).toString());
    }
    // The order of the records is not under test here, so it is taken out of the comparison.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"G1", "Tarnex:C1", "Tarnex:P1"}));
}

TEST_F(EngineListTest, ChangeRecordsApplyInTheirOrderAndHoldTheirChanges)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    // Wraps an engine change in the kind of change record the list collects from the phone, so
    // that it waits there until processSyncMLChanges applies it.
    auto chit = [](const SyncChange& change) {
        return QVSyncMLChange::changeWithParams(QVSyncMLChange::kEngineChange,
                                                QVariantMap{{"ISyncChange", QVariant::fromValue(change)}});
    };
    // Add and then modify the same contact: the name ends as "Anna" if the records are applied in
    // the order they were added. Reversed, the modify would come before its contact and the add
    // would write "Ann" last.
    list.addSyncMLChange(chit(engineAdd(c1, engineContact(QStringLiteral("Ann")))));
    list.addSyncMLChange(chit(SyncChange(SyncChange::Modify, c1,
                                         {SyncChange::setChange(QStringLiteral("first name"), QStringLiteral("Anna"))},
                                         engineContact(QStringLiteral("Anna")))));
    list.addSyncMLChange(QVSyncMLChange::changeWithParams(
        QVSyncMLChange::kAddData,
        QVariantMap{{"SourceURI", "7"}, {"vx-Data", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Carl\r\nEND:VCARD\r\n"}}));
    // The data is a number and not text. Such a record has to be used up without making an item
    // and without stopping the processing of the others.
    list.addSyncMLChange(QVSyncMLChange::changeWithParams(QVSyncMLChange::kAddData, QVariantMap{{"vx-Data", 5}}));
    EXPECT_TRUE(list.processSyncMLChanges());
    EXPECT_TRUE(list.changesFromDevice().empty());

    const auto ann = findById(c1);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(asEngine(ann)->vxDict()->mainObjectForKey(QStringLiteral("first name")), QStringLiteral("Anna"));
    EXPECT_FALSE(ann->isChanged());                // the phone told it: nothing to send back
    const auto carl = list.objectForURI(QStringLiteral("7"));
    ASSERT_NE(carl, nullptr);
    EXPECT_EQ(asEngine(carl)->vxDict()->mainObjectForKey(QStringLiteral("last name")), QStringLiteral("Berg"));
    // The engine changes wait for the session's success; the new item does not.
    EXPECT_EQ(engineQueued(list), QStringList{"add:" + asEngine(carl)->elemUUID()});
    // Three changes: the add of Carl that was already queued, and the add and the modify of the
    // first contact, which this read confirms.
    EXPECT_EQ(list.changesForSyncEngine().size(), 3);
    // The first run used up the records, so a second one reports that it had nothing to do.
    EXPECT_FALSE(list.processSyncMLChanges());
}

TEST_F(EngineListTest, RemovingTheTaskEntityRemovesOnlyTheTasks)
{
    QVSyncElemList calendar(1, &device);
    const QVariantMap event{{platform::ISyncRecordEntityNameKey, entity::Event}, {QStringLiteral("summary"), "Meet"}};
    const QVariantMap task{{platform::ISyncRecordEntityNameKey, entity::Task}, {QStringLiteral("summary"), "Do"}};
    // Items keep the order in which they were pulled, and the index checks below rely on it: E1 at
    // 0, T1 at 1, T2 at 2.
    calendar.processOneSyncEngineChange(engineAdd(QStringLiteral("Tarnex:E1"), event), nullptr, false);
    calendar.processOneSyncEngineChange(engineAdd(QStringLiteral("Tarnex:T1"), task), nullptr, false);
    calendar.processOneSyncEngineChange(engineAdd(QStringLiteral("Tarnex:T2"), task), nullptr, false);
    ASSERT_EQ(calendar.allCount(), 3);
    calendar.objectAtIndex_cs(2)->setSourceURI(QStringLiteral("3"));   // T2 is on the phone

    calendar.removeItemsForEntity(entity::Task);
    // T1 was not on the phone and goes at once, which leaves two of three. T2 moves up to index 1
    // and stays, marked deleted, until the phone has removed it, so one live item remains.
    ASSERT_EQ(calendar.allCount(), 2);
    EXPECT_FALSE(calendar.objectAtIndex_cs(0)->isDeleted());
    EXPECT_TRUE(calendar.objectAtIndex_cs(1)->isDeleted());
    EXPECT_EQ(calendar.nonDeletedAllElems(), 1);
}

TEST_F(EngineListTest, NewPhoneContactJoinsTheTargetGroupAndTheDesktopHearsOfIt)
{
    // Has to be set before the item arrives, because the group is joined while replaceItem takes
    // the item in.
    list.setTargetGroup(QStringLiteral("G1"));
    const auto contact = QVVCardElem::elemWithData(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nTEL;CELL:+4930111\r\nEND:VCARD\r\n"),
        QStringLiteral("5"), QStringLiteral("Phone"), QString(), QString());
    // No item with source id 5 exists, so there is nothing to replace and the contact is added as
    // new.
    ASSERT_TRUE(list.replaceItem(contact));
    const QString id = contact->elemUUID();
    EXPECT_EQ(contact->vxDict()->objectForKey(VXDictionary::kGroups).toList(), QVariantList{"G1"});
    // Group records come after the records of the items, so the last one is G1.
    const auto g1 = list.getAllRecords().last().toMap();
    EXPECT_EQ(g1.value("Record-ID"), "G1");
    EXPECT_EQ(g1.value("Record-Dict").toMap().value("members").toList(), QVariantList{id});
    // Held until the phone session succeeds: the number, the contact, the group.
    EXPECT_TRUE(list.storedChangesForSyncEngine().isEmpty());
    const QList<SyncChange> changes = list.changesForSyncEngine();
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[1].recordIdentifier(), id);
    EXPECT_EQ(changes[2].type(), SyncChange::Modify);
    // A change of membership is told as the full new list of members, not as the one that was
    // added.
    EXPECT_EQ(changes[2].changes()[0].toMap().value("value").toList(), QVariantList{id});

    // A phone that gives nothing to the desktop adds nothing.
    device.fromDevice = false;
    EXPECT_FALSE(list.replaceItem(QVVCardElem::elemWithData(QVariant(), "6", "Phone", QString(), QString())));
    EXPECT_EQ(list.objectForURI(QStringLiteral("6")), nullptr);
}

TEST_F(EngineListTest, DeletionByTheUserLeavesEveryGroupAndTellsTheDesktop)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    pullContact(c1, QStringLiteral("Ann"), QStringLiteral("Tarnex:P1"));
    pullContact(QStringLiteral("Tarnex:C2"), QStringLiteral("Bo"));
    // Both contacts are in both groups, so afterwards each group must still hold the other one. A
    // group that was emptied or removed would be noticed.
    for (const char* group : {"G1", "G2"}) {
        list.addGroupRelation(QLatin1String(group), c1);
        list.addGroupRelation(QLatin1String(group), QStringLiteral("Tarnex:C2"));
    }
    // The steps so far may have queued changes of their own. Emptying the queue leaves the
    // comparison below with what the deletion causes.
    list.clearChangesForSyncEngine();
    const auto ann = findById(c1);
    ASSERT_FALSE(ann->isOnDevice());
    list.deleteItemByUser(ann);
    EXPECT_EQ(findById(c1), nullptr);              // not on the phone: gone at once
    ASSERT_EQ(trash.put.size(), 1u);
    for (const QVariant& record : list.getAllRecords()) {
        const QVariantMap map = record.toMap();
        // The contact and number ids begin with "Tarnex", so the first letter is enough to pick
        // out the group records.
        if (map.value("Record-ID").toString().startsWith('G'))
            EXPECT_EQ(map.value("Record-Dict").toMap().value("members").toList(), QVariantList{"Tarnex:C2"});
    }
    // The order is part of the check: the sub-record goes before the contact that owns it, and the
    // groups that lost a member follow.
    EXPECT_EQ(engineSummary(list.changesForSyncEngine()),
              (QStringList{"delete:Tarnex:P1", "delete:" + c1, "modify:G1", "modify:G2"}));
    // By index, and twice: the second time changes nothing.
    list.deleteItemByUser(0);
    // The list is empty by now, as the call before took the last contact. Index 0 therefore lies
    // past the end and has to be ignored.
    list.deleteItemByUser(0);
    EXPECT_EQ(list.allCount(), 0);
    EXPECT_EQ(trash.put.size(), 2u);
}

TEST_F(EngineListTest, PhoneItemsReplaceRawItemsAndDeletionsBySyncMLReachTheHeldQueue)
{
    const auto contact = QVVCardElem::elemWithData(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nEND:VCARD\r\n"), QStringLiteral("5"),
        QStringLiteral("Phone"), QString(), QString());
    ASSERT_TRUE(list.replaceItem(contact));
    // Called for its effect: it confirms what the arrival of the contact left held. With the queue
    // then emptied, the changes read at the end stem from the deletion alone.
    list.changesForSyncEngine();
    list.clearChangesForSyncEngine();
    EXPECT_TRUE(list.deleteItemBySyncML(QStringLiteral("5")));
    // The first call removed the item with this source id, so the second finds none and says so.
    EXPECT_FALSE(list.deleteItemBySyncML(QStringLiteral("5")));
    // The phone itself reported the deletion, so there is nothing to wait for and the item is not
    // kept as a deleted one.
    EXPECT_EQ(list.allCount(), 0);
    // A deletion told by the phone is held like its other changes until the session is confirmed,
    // which the read on the next line does.
    EXPECT_TRUE(list.storedChangesForSyncEngine().isEmpty());
    EXPECT_EQ(engineSummary(list.changesForSyncEngine()), QStringList{"delete:" + contact->elemUUID()});
}

TEST_F(EngineListTest, ItemFormsAreAddedWithTheirIdsOrATemporaryOne)
{
    VXDictionary vx;
    // The value comes first and the key second, in setMainObject as in setObject.
    vx.setMainObject(entity::Contact, platform::ISyncRecordEntityNameKey);
    vx.setMainObject(QStringLiteral("Ann"), QStringLiteral("first name"));
    // The id is set on the dictionary itself, beside the main record and not in it. It must be
    // kept as given, or the desktop would see a different contact.
    vx.setObject(QStringLiteral("Tarnex:C5"), VXDictionary::kUUID);
    // The empty first argument means that no source id is known yet. The list then makes up one
    // beginning with "T-", so the item can still be addressed by a source id.
    const auto added = list.addVXDictItem(QString(), vx, false, QString());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(asEngine(added)->elemUUID(), QStringLiteral("Tarnex:C5"));
    EXPECT_TRUE(added->sourceURI().startsWith(QStringLiteral("T-")));
    EXPECT_EQ(engineSummary(list.changesForSyncEngine()), QStringList{"add:Tarnex:C5"});

    list.addVXDataItem(QStringLiteral("9"), QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Carl\r\nEND:VCARD\r\n"),
                       QString());
    // Text that does not parse as a card adds nothing, so the count below is two: Ann and Carl.
    list.addVXDataItem(QStringLiteral("10"), QStringLiteral("no card"), QString());
    EXPECT_NE(list.objectForURI(QStringLiteral("9")), nullptr);
    EXPECT_EQ(list.allCount(), 2);
    // Property 4 (messages) has no item class.
    EXPECT_EQ(QVSyncElemList(4, &device).createNewElem(QVariant(), QString(), "vCard", QString(), QString()), nullptr);
}

TEST_F(EngineListTest, ItemsWithoutMergeAreQueuedAsAddDataOnASyncedListAndRawDataIsAppended)
{
    const QString text = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nEND:VCARD\r\n");
    // On a list the desktop synchronizes, the item does not go in directly. It waits as an
    // add-data record, and the list stays empty until processSyncMLChanges runs.
    list.addItemNoSort(QVVCardElem::elemWithData(text, QStringLiteral("3"), "Phone", QString(), QString()));
    EXPECT_EQ(list.allCount(), 0);
    ASSERT_EQ(list.changesFromDevice().size(), 1u);
    EXPECT_EQ(list.changesFromDevice()[0]->command(), QVSyncMLChange::kAddData);
    EXPECT_TRUE(list.processSyncMLChanges());
    const auto ann = list.objectForURI(QStringLiteral("3"));
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(asEngine(ann)->vxDict()->mainObjectForKey(QStringLiteral("first name")), QStringLiteral("Ann"));

    // A raw dictionary of another phone's form: its entries, the wrong ones skipped.
    const QVariantMap raw{{"Items", QVariantList{QVariantMap{{"vx-Data", text}, {"SourceURI", "8"}},
                                                 QStringLiteral("junk"), QVariantMap{{"SourceURI", "9"}},
                                                 QVariantMap{{"vx-Data", "no card"}, {"SourceURI", "10"}}}}};
    list.addData(raw);
    EXPECT_NE(list.objectForURI(QStringLiteral("8")), nullptr);
    EXPECT_EQ(list.allCount(), 2);

    device.useSyncEngine = false;
    // Without the sync engine no detour through a change record is needed: the item can be found
    // right after the call.
    list.addItemNoSort(QVVCardElem::elemWithData(text, QStringLiteral("4"), "Phone", QString(), QString()));
    EXPECT_NE(list.objectForURI(QStringLiteral("4")), nullptr);

    QVSyncElemList imported(0, &device);
    imported.importVCards({text, QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Berg;Carl\r\nEND:VCARD\r\n")});
    EXPECT_EQ(imported.allCount(), 2);
    EXPECT_EQ(imported.itemsOnDeviceCount(), 0);   // new on the phone
}

namespace {

// Event lists over the test database's "Shifted" phone, which keeps the
// years 2000 to 2030.
class EngineCalendarTest : public calendartest::CalendarTest {
protected:
    void SetUp() override
    {
        CalendarTest::SetUp();
        auto db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(db->openDB(s_path));
        // The description has to be loaded from the database, because the years this phone keeps
        // come from it and the clamping test depends on them. A failed assertion in here stops the
        // test before its body runs.
        device.description = std::make_shared<QVSyncDeviceDescription>(db);
        ASSERT_EQ(device.description->setupFromProtocol(QStringLiteral("Shifted")), 0);
        device.useSyncEngine = true;
        list.setTrash(&trash);
    }
    std::shared_ptr<QVVCalendarElem> phoneEvent(const QString& body)
    {
        // The source id is "1" for stored and incoming events alike. That makes the incoming one a
        // new version of the stored one and not a second event.
        return fromText(vcal(body), "Shifted", QStringLiteral("1"));
    }
    // The stored version: the same event, read from the phone and added.
    std::shared_ptr<QVVCalendarElem> storedEvent(const QString& body)
    {
        auto event = phoneEvent(body);
        // Puts the event in as it is, with no comparison or conflict handling, so a test starts
        // from a known stored version.
        list.addObject(event);
        return event;
    }
    QStringList chitNames()
    {
        // Names the properties that the waiting change records would set. It has to be read before
        // processSyncMLChanges, which uses the records up.
        QStringList names;
        for (const auto& record : list.changesFromDevice()) {
            const auto change = record->params().toMap().value("ISyncChange").value<SyncChange>();
            for (const QVariant& c : change.changes())
                names.append(c.toMap().value("name").toString());
        }
        return names;
    }

    ListTestDevice device;
    EngineTestTrash trash;
    QVSyncElemList list{1, &device};
};

} // namespace

TEST_F(EngineCalendarTest, ItemChangedOnBothSidesGoesToTheTrashAsConflictUnlessThePhoneIsMaster)
{
    for (bool master : {false, true}) {
        SCOPED_TRACE(master);
        // Both rounds run on the same fixture, so the list and the trash must be emptied, or the
        // second round would see what the first left behind.
        list.removeAllObjects();
        trash.put.clear();
        device.master = master;
        const auto stored = storedEvent(QStringLiteral("SUMMARY:Meet\r\nDTSTART:20240301T100000\r\n"));
        // Marks a local edit the phone has not received yet. Together with the different summary
        // coming in, this is what makes a conflict.
        stored->setChanged();
        const auto incoming = phoneEvent(QStringLiteral("SUMMARY:Meeting\r\nDTSTART:20240301T100000\r\n"));
        // The result says whether the phone's version was accepted, which happens here when the
        // phone is master.
        EXPECT_EQ(list.replaceItem(incoming), master);
        ASSERT_EQ(trash.put.size(), 1u);
        EXPECT_TRUE(trash.put[0].second);
        if (master) {
            EXPECT_NE(trash.put[0].first, incoming);   // the version before the change
            EXPECT_FALSE(stored->isChanged());
            EXPECT_TRUE(chitNames().contains("summary"));
            // Accepting the phone's version does not rewrite the stored item at once. The
            // differences wait as change records, and the new summary appears when these are
            // applied.
            list.processSyncMLChanges();
            EXPECT_EQ(stored->descriptionString(), QStringLiteral("Meeting"));
        } else {
            EXPECT_EQ(trash.put[0].first, incoming);
            // The computer's version stands, so the refused event must leave no change record that
            // could still alter it later.
            EXPECT_TRUE(list.changesFromDevice().empty());
        }
    }
}

TEST_F(EngineCalendarTest, EventWhoseYearThePhoneClampedKeepsTheDesktopsYear)
{
    // The year 2035 lies beyond the range of this phone, which can hold the event no later than
    // 2030.
    const auto stored = storedEvent(QStringLiteral("SUMMARY:Launch\r\nDTSTART:20350301T100000\r\nDTEND:20350301T110000\r\n"));
    // Day and time match the stored event and the year is the phone's last one, so the dates are
    // taken as clamped and not as edited. The altered summary is a true edit and has to come
    // through on its own.
    const auto incoming =
        phoneEvent(QStringLiteral("SUMMARY:Launch!\r\nDTSTART:20300301T100000\r\nDTEND:20300301T110000\r\n"));
    ASSERT_TRUE(list.replaceItem(incoming));
    const QStringList names = chitNames();
    EXPECT_TRUE(names.contains("summary")) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains("start date")) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains("end date")) << names.join(',').toStdString();

    // A year the phone keeps is a real change.
    list.removeAllObjects();
    storedEvent(QStringLiteral("SUMMARY:Launch\r\nDTSTART:20350301T100000\r\n"));
    // 2025 lies within the phone's range, so clamping 2035 cannot have produced it. The summary is
    // unchanged, which leaves the date as the difference to be found.
    ASSERT_TRUE(list.replaceItem(phoneEvent(QStringLiteral("SUMMARY:Launch\r\nDTSTART:20250301T100000\r\n"))));
    EXPECT_TRUE(chitNames().contains("start date"));
}

TEST_F(EngineCalendarTest, CalendarItemWithoutTargetJoinsTheSharedDefaultCalendar)
{
    device.calendar = QStringLiteral("CAL-1");
    const auto incoming = phoneEvent(QStringLiteral("SUMMARY:Meet\r\nDTSTART:20240301T100000\r\n"));
    ASSERT_TRUE(list.replaceItem(incoming));
    EXPECT_EQ(incoming->vxDict()->mainObjectForKey("calendar").toList(), QVariantList{"CAL-1"});
    // A target set on the list takes precedence over the default calendar that the device names.
    list.setTargetGroup(QStringLiteral("CAL-2"));
    // A source id of its own, so this event is added as new and does not replace the first one.
    const auto second = fromText(vcal(QStringLiteral("SUMMARY:Other\r\nDTSTART:20240302T100000\r\n")), "Shifted", "2");
    ASSERT_TRUE(list.replaceItem(second));
    EXPECT_EQ(second->vxDict()->mainObjectForKey("calendar").toList(), QVariantList{"CAL-2"});
}

TEST_F(EngineCalendarTest, PhoneVersionOfAnItemDeletedHereWinsOnlyWhenThePhoneIsMaster)
{
    for (bool master : {false, true}) {
        SCOPED_TRACE(master);
        list.removeAllObjects();
        trash.put.clear();
        device.master = master;
        const auto stored = storedEvent(QStringLiteral("SUMMARY:Meet\r\nDTSTART:20240301T100000\r\n"));
        // The item stays in the list with a deletion mark, so the phone's version still finds it
        // under the same source id.
        stored->setDeleted();
        const auto incoming = phoneEvent(QStringLiteral("SUMMARY:Meeting\r\nDTSTART:20240301T100000\r\n"));
        int overruled = 0;
        // Its address merely identifies the observer for removal. The callback refers to the
        // counter of this round, so it has to be removed before the round ends.
        int observer = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            &observer, QLatin1String(QVSyncElemList::kNotifyPhoneVersionReplaced), nullptr,
            [&](const platform::Notification&) { ++overruled; });
        EXPECT_EQ(list.replaceItem(incoming), master);
        platform::NotificationCenter::defaultCenter().removeObserver(&observer);
        // Counted when the phone's version is turned down, so once when the computer wins and not
        // at all when the phone is master.
        EXPECT_EQ(overruled, master ? 0 : 1) << "the phone's change that lost is counted";
        ASSERT_EQ(trash.put.size(), 1u);
        EXPECT_EQ(trash.put[0].first, master ? std::shared_ptr<QVSyncElem>(stored) : incoming);
        // The computer's deleted version lost a conflict; the phone's version
        // that lost to a deletion is a removed item.
        EXPECT_EQ(trash.put[0].second, master);
        // The phone's version alone holds its id: no deletion of it is left.
        EXPECT_EQ(list.objectForURI(QStringLiteral("1")), master ? std::shared_ptr<QVSyncElem>(incoming) : stored);
        // One item in either outcome. Keeping both versions would leave a live item and a deletion
        // under the same source id.
        EXPECT_EQ(list.allCount(), 1);
    }
}

TEST_F(EngineListTest, AnItemBackFromTheTrashIsLiveAgain)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    struct Case {
        const char* name;
        bool onPhone;      // the item is on the phone: it stays listed as deleted until the phone confirms
        bool deletionSent; // the desktop heard of the deletion already
        QStringList queue; // what the desktop is told after the restore
    };
    // If the desktop has not heard of the deletion, restoring cancels it and nothing needs
    // telling. If it has, its records are gone and are added again under their old ids, the number
    // before its contact. The third row's queue is not compared: that item may get a new id, so
    // the branch below checks it by the id it finds.
    const Case cases[] = {
        {"on the phone, deletion not yet sent", true, false, {}},
        {"on the phone, deletion sent", true, true, {"add:Tarnex:P1", "add:" + c1}},
        {"only here, deletion sent", false, true, {}},
    };
    for (const Case& c : cases) {
        // Declared before the list that points to it, so the list is destroyed first.
        EngineTestTrash bin;
        QVSyncElemList contacts{0, &device};
        contacts.setTrash(&bin);
        contacts.processOneSyncEngineChange(engineAdd(c1, engineContact(QStringLiteral("Ann"))), nullptr, false);
        contacts.processOneSyncEngineChange(engineAdd(QStringLiteral("Tarnex:P1"), engineNumber(c1, "+4930111")),
                                            nullptr, false);
        const auto ann = contacts.objectForUUID(c1);
        ASSERT_TRUE(ann) << c.name;
        // The source id makes the deletion below a mark and not a removal.
        if (c.onPhone)
            ann->setSourceURI(QStringLiteral("5"));
        ann->clearChanged();
        contacts.clearChangesForSyncEngine();
        contacts.deleteItemByUser(ann);
        // An emptied queue is the state after the desktop has fetched the deletion.
        if (c.deletionSent)
            contacts.clearChangesForSyncEngine();
        ASSERT_EQ(bin.put.size(), 1u) << c.name;
        // The trash keeps a copy made from the item's text, without its ids.
        const auto copy = bin.put.front().first->similarCopy();
        copy->setSourceURI(QString());

        ASSERT_TRUE(contacts.restoreFromTrash(copy)) << c.name;
        ASSERT_EQ(contacts.nonDeletedAllElems(), 1) << c.name;
        EXPECT_EQ(contacts.allCount(), 1) << c.name;
        std::shared_ptr<QVSyncElem> back;
        // The count was just checked to be one, so this ends up with that single item.
        for (const auto& elem : contacts.allElems())
            back = elem;
        EXPECT_TRUE(back->elemDescription().startsWith("Ann")) << c.name;
        EXPECT_EQ(back->isOnDevice(), c.onPhone) << c.name;
        EXPECT_EQ(contacts.indexOfObject(back) >= 0, true) << c.name << ": shown again";
        QVariantMap raw;
        // Collects what would be written to the phone, and may come back empty. Under the source
        // id "5" it must hold nothing, or the restored contact would be deleted on the phone after
        // all.
        const auto write = contacts.getMotorolaWriteData(raw);
        if (c.onPhone) {
            EXPECT_EQ(back->sourceURI(), "5") << c.name;
            EXPECT_FALSE(write && write->contains(QStringLiteral("5"))) << c.name << ": no deletion on the phone";
            EXPECT_EQ(engineSummary(contacts.changesForSyncEngine()), c.queue) << c.name;
        } else {
            // A new item for the phone, a new record for the desktop.
            const QStringList queue = engineSummary(contacts.changesForSyncEngine());
            // The id is taken from the restored item itself, whether it is the old one or a new
            // one.
            EXPECT_TRUE(queue.contains("add:" + asEngine(back)->elemUUID())) << c.name << queue.join(' ').toStdString();
        }
    }

    // What the list cannot take stays in the trash: another kind, or a list
    // whose desktop side takes no changes from here.
    const auto dentist = QVVCalendarElem::elemWithData(
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Dentist\r\n"
                       "DTSTART:20240101T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
        QString(), QString(), QString(), QString());
    ASSERT_TRUE(dentist);
    // The list holds contacts, so an event is turned down. The caller learns this from the result
    // and can leave the item in the trash.
    EXPECT_FALSE(list.restoreFromTrash(dentist));
    EXPECT_FALSE(list.restoreFromTrash(nullptr));
    const auto bo = pullContact(QStringLiteral("Tarnex:C2"), QStringLiteral("Bo"));
    const auto copy = bo->similarCopy();
    // The copy itself would fit this list. Its refusal therefore comes from the closed way to the
    // desktop alone.
    device.fromDevice = false;
    EXPECT_FALSE(list.restoreFromTrash(copy));
    device.fromDevice = true;
    // The one item is Bo, who was pulled and never deleted; none of the refused items got in.
    EXPECT_EQ(list.allCount(), 1);
}

// A pulled change counts as an edit of the list only where it alters an
// item: the hub handing an item back as the list holds it (its own push
// coming back) counts not, so a pane keeps its undo steps over that pull.
TEST_F(EngineListTest, OnlyPulledChangesThatAlterAnItemCountAsHubEdits)
{
    const QString c1 = QStringLiteral("Tarnex:C1");
    const QString p1 = QStringLiteral("Tarnex:P1");
    // Holds an id and one set property but no full record, so the list has to compare the value
    // with the one it already holds.
    const auto modify = [](const QString& id, const char* name, const QVariant& value) {
        return SyncChange(SyncChange::Modify, id, {SyncChange::setChange(QLatin1String(name), value)});
    };
    struct Case {
        const char* what;
        SyncChange change;
        bool edits;
    };
    // The rows with false repeat what the list was given or name a record it does not know. The
    // others change a value, add a record or delete one.
    const Case cases[] = {
        {"the name as held", modify(c1, "first name", QStringLiteral("Ann")), false},
        {"the number as held", modify(p1, "value", QStringLiteral("+4930111")), false},
        {"the number's record again", engineAdd(p1, engineNumber(c1, QStringLiteral("+4930111"))), false},
        {"the contact's record again", engineAdd(c1, engineContact(QStringLiteral("Ann"))), false},
        {"a delete of a record nobody knows", SyncChange(SyncChange::Delete, QStringLiteral("Tarnex:none")), false},
        {"another name", modify(c1, "first name", QStringLiteral("Bea")), true},
        {"another number", modify(p1, "value", QStringLiteral("+4930999")), true},
        {"a second number", engineAdd(QStringLiteral("Tarnex:P2"), engineNumber(c1, QStringLiteral("+4930222"))),
         true},
        {"the number deleted", SyncChange(SyncChange::Delete, p1), true},
        {"the contact deleted", SyncChange(SyncChange::Delete, c1), true},
        {"a new contact", engineAdd(QStringLiteral("Tarnex:C2"), engineContact(QStringLiteral("Bo"))), true},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so that a deletion or a new name in one row cannot change
        // what the next one starts from.
        QVSyncElemList contacts{0, &device};
        contacts.setTrash(&trash);
        contacts.processOneSyncEngineChange(engineAdd(c1, engineContact(QStringLiteral("Ann"))), nullptr, false);
        contacts.processOneSyncEngineChange(engineAdd(p1, engineNumber(c1, QStringLiteral("+4930111"))), nullptr,
                                            false);
        // Read after the two pulls above, since creating the contact and its number counts as
        // editing too. The check asks whether the counter moved, not by how much.
        const quint64 before = contacts.hubEdits();
        contacts.processOneSyncEngineChange(c.change, nullptr, false);
        EXPECT_EQ(contacts.hubEdits() != before, c.edits) << c.what;
    }
}
