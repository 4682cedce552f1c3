#include "SessionTestSupport.h"

#include "formats/VXDictionary.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVVCalendarElem.h"

#include <algorithm>

using sessiontest::SessionTest;

namespace {

class ItemCommandsTest : public SessionTest {
protected:
    // An LG phone holding Ann, Bob and Cem in slots 1 to 3, read into the
    // list; the phone's records as the read left them.
    QVariantMap readAnnBobAndCemFromAnLgPhone()
    {
        device.description = describe("Protocol LG Test");
        device.motorola = true;
        QVariantMap raw;
        list.processMotorolaData({{QStringLiteral("1"), lgContact(QStringLiteral("Ann"), QStringLiteral("111"))},
                                  {QStringLiteral("2"), lgContact(QStringLiteral("Bob"), QStringLiteral("222"))},
                                  {QStringLiteral("3"), lgContact(QStringLiteral("Cem"), QStringLiteral("333"))}},
                                 false, raw);
        return raw;
    }
    static QStringList summary(const QVCommandArray& commands)
    {
        QStringList lines;
        for (int i = 0; i < commands.count(); ++i)
            lines.append(commands.commandAtIndex(i) + u':' + commands.elemAtIndex(i)->sourceURI());
        return lines;
    }
    // An event or task item form on the phone under uri.
    static std::shared_ptr<QVSyncElem> calendarItem(const QString& uri, bool task, const QVariantMap& displayAlarm = {})
    {
        VXDictionary vx;
        const QString uuid = createQuorvalisPrimaryKey();
        const QDateTime start(QDate(2030, 5, 6), QTime(9, 0), Qt::UTC);
        vx.setMainObject(task ? platform::entity::Task : platform::entity::Event, platform::ISyncRecordEntityNameKey);
        vx.setMainObject(QStringLiteral("Dentist"), QStringLiteral("summary"));
        vx.setMainObject(start, task ? QStringLiteral("due date") : QStringLiteral("start date"));
        if (!task)
            vx.setMainObject(start.addSecs(3600), QStringLiteral("end date"));
        if (!displayAlarm.isEmpty()) {
            vx.setOtherObject(displayAlarm, QStringLiteral("A1"));
            vx.setMainObject(QVariantList{QStringLiteral("A1")}, QStringLiteral("display alarms"));
        }
        auto elem = QVVCalendarElem::vCalendarWithDict(&vx, uuid, uri, QStringLiteral("Protocol LG Test"), {}, {});
        elem->setProperty(1);
        return elem;
    }
    static QVariantMap lgContact(const QString& first, const QString& number)
    {
        return {{QStringLiteral("firstname"), first},
                {QStringLiteral("lastname"), QStringLiteral("Tester")},
                {QStringLiteral("phone"),
                 QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                          {QStringLiteral("type"), QStringLiteral("cell")}}}}};
    }
};

} // namespace

TEST_F(ItemCommandsTest, DeletionsAndReplacementsComeBeforeAdditions)
{
    const auto added = onPhone(QStringLiteral("T-7"), QStringLiteral("New"));
    const auto changed = onPhone(QStringLiteral("2"), QStringLiteral("Changed"));
    changed->setChanged();
    const auto deleted = onPhone(QStringLiteral("3"), QStringLiteral("Gone"));
    deleted->setDeleted();
    onPhone(QStringLiteral("4"), QStringLiteral("Same"));
    const auto unwantedNew = onPhone(QStringLiteral("T-8"), QStringLiteral("Unsent"));
    list.addElemForDeletion(QVSyncElem::elemForDeletion(QStringLiteral("9")));

    QVCommandArray commands;
    list.addSyncCommands(commands, true, 0);
    EXPECT_EQ(summary(commands), (QStringList{"Delete:9", "Replace:2", "Delete:3", "Add:T-7", "Add:T-8"}));
    EXPECT_TRUE(list.invisibleDeletion().isEmpty());

    // A phone that wants no contacts: the one on it goes, with a fresh id, and
    // nothing is added.
    device.wantsContacts = false;
    QVCommandArray second;
    list.addSyncCommands(second, false, 0);
    EXPECT_EQ(summary(second), (QStringList{"Delete:2", "Delete:3", "Delete:4"}));
    EXPECT_TRUE(changed->sourceURI().startsWith(QStringLiteral("T-")));
    EXPECT_NE(second.elemAtIndex(0), changed);
    (void)added;
    (void)unwantedNew;

    // Nothing for a desktop-synchronized phone that takes no desktop changes.
    device.useSyncEngine = true;
    device.fromEngine = false;
    QVCommandArray none;
    list.addSyncCommands(none, true, 0);
    EXPECT_EQ(none.count(), 0);
}

TEST_F(ItemCommandsTest, ChangedBookmarkIsDeletedAndAddedAgain)
{
    QVSyncElemList bookmarks(3, &device);
    auto mark = QVSyncElem::elemWithData(QStringLiteral("http://x.org"), QStringLiteral("5"), {}, {}, {});
    mark->setProperty(3);
    mark->setChanged();
    bookmarks.addObject(mark);
    QVCommandArray commands;
    bookmarks.addSyncCommands(commands, true, 0);
    EXPECT_EQ(summary(commands), (QStringList{"Delete:5", "Add:T-1"}));
}

TEST_F(ItemCommandsTest, QueuedDeletionWaitsForTheListOfItsKind)
{
    QVSyncElemList calendar(1, &device);
    calendar.addElemForDeletion(calendarItem(QStringLiteral("E1"), false));
    calendar.addElemForDeletion(calendarItem(QStringLiteral("K1"), true));
    calendar.addElemForDeletion(QVSyncElem::elemForDeletion(QStringLiteral("X1"))); // kind unknown

    QVCommandArray tasks;
    calendar.addSyncCommands(tasks, true, 6);
    EXPECT_EQ(summary(tasks), (QStringList{"Delete:K1", "Delete:X1"}));
    EXPECT_EQ(calendar.invisibleDeletion(), QStringList{"E1"});

    QVCommandArray events;
    calendar.addSyncCommands(events, true, 5);
    EXPECT_EQ(summary(events), QStringList{"Delete:E1"});
    EXPECT_TRUE(calendar.invisibleDeletion().isEmpty());
}

// A phone whose description syncs no tasks keeps the to-dos it holds: none is
// deleted, replaced or sent, while its events sync as usual.
TEST_F(ItemCommandsTest, ToDosOfAPhoneThatSyncsNoTasksStayOnIt)
{
    device.description = describe("NoTasks");
    ASSERT_FALSE(device.description->hasTasks());
    QVSyncElemList calendar(1, &device);
    calendar.setTrash(&trash);
    const auto event = calendarItem(QStringLiteral("E1"), false);
    event->setChanged();
    calendar.addObject(event);
    calendar.addObject(calendarItem(QStringLiteral("K1"), true));
    const auto changedToDo = calendarItem(QStringLiteral("K2"), true);
    changedToDo->setChanged();
    calendar.addObject(changedToDo);
    calendar.addObject(calendarItem(QStringLiteral("T-7"), true)); // from the desktop

    for (const int type : {1, 6}) {
        QVCommandArray commands;
        calendar.addSyncCommands(commands, false, type);
        EXPECT_EQ(summary(commands), type == 1 ? QStringList{"Replace:E1"} : QStringList{}) << type;
    }
    EXPECT_TRUE(calendar.objectForURI(QStringLiteral("K1")) && calendar.objectForURI(QStringLiteral("K2")));

    // Checking the items against the sync settings queues no deletion either.
    device.useSyncEngine = true;
    calendar.checkStatusOfAllElems();
    EXPECT_TRUE(calendar.invisibleDeletion().isEmpty());
    EXPECT_EQ(changedToDo->sourceURI(), QStringLiteral("K2"));

    // A to-do the user deleted goes off the phone.
    changedToDo->setDeleted();
    QVCommandArray deletion;
    calendar.addSyncCommands(deletion, false, 1);
    EXPECT_EQ(summary(deletion), (QStringList{"Replace:E1", "Delete:K2"}));
}

TEST_F(ItemCommandsTest, TemporaryIdsMappingsAndTheLastState)
{
    EXPECT_EQ(list.freeMotorolaURI(), QStringLiteral("T-0"));
    EXPECT_EQ(list.freeMotorolaURI(), QStringLiteral("T-1"));

    list.addMapping(QStringLiteral("17"), QStringLiteral("T-1"));
    EXPECT_EQ(list.uriMappings().value(QStringLiteral("T-1")), QStringLiteral("17"));
    list.finalizeSynchronization(0);
    EXPECT_EQ(list.uriMappings().size(), 1); // kept until the next session
    list.prepareSynchronization();
    EXPECT_TRUE(list.uriMappings().isEmpty());

    onPhone(QStringLiteral("1"), QStringLiteral("Ann"));
    onPhone(QStringLiteral("2"), QStringLiteral("Bob"));
    list.useLastState();
    EXPECT_EQ(uris(), (QStringList{"T-1", "T-2"}));
    EXPECT_EQ(list.itemsOnDeviceCount(), 0);
}

TEST_F(ItemCommandsTest, PhoneDictionariesMergeThroughTheConverters)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    QVariantMap raw;
    const QVariantMap read{{QStringLiteral("1"), lgContact(QStringLiteral("Ann"), QStringLiteral("111"))},
                           {QStringLiteral("2"), lgContact(QStringLiteral("Bob"), QStringLiteral("222"))}};
    const auto write = list.processMotorolaData(read, false, raw);
    ASSERT_TRUE(write.has_value());
    EXPECT_TRUE(write->isEmpty());
    EXPECT_TRUE(list.isMoto());
    EXPECT_EQ(uris(), (QStringList{"1", "2"}));
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("2"))), QStringLiteral("Bob"));
    EXPECT_EQ(raw, read);
    // The number read with a contact belongs to that contact's record.
    {
        const auto* bob = dynamic_cast<const QVSyncEngineElem*>(list.objectForURI(QStringLiteral("2")).get());
        ASSERT_TRUE(bob && bob->vxDict());
        const QVariantList numbers = bob->vxDict()->mainObjectForKey(QStringLiteral("phone numbers")).toList();
        ASSERT_EQ(numbers.size(), 1);
        const QVariantMap number = bob->vxDict()->otherObjectForKey(numbers.first().toString()).toMap();
        EXPECT_EQ(number.value(QStringLiteral("value")), QStringLiteral("222"));
        EXPECT_EQ(number.value(QStringLiteral("contact")).toList(), QVariantList{bob->elemUUID()});
    }
    EXPECT_EQ(active.value(0), (QVariantMap{{"Active", "1"}, {"Property", 0}}));
    EXPECT_TRUE(newLog().contains(QStringLiteral("MotoContactItem <1>: ")));

    // Unchanged raw data: nothing; a changed entry: merged; a vanished id: trash.
    QVariantMap again{{QStringLiteral("1"), lgContact(QStringLiteral("Anna"), QStringLiteral("111"))},
                      {QStringLiteral("3"), QStringLiteral("no dictionary")}};
    list.processMotorolaData(again, false, raw);
    EXPECT_EQ(uris(), QStringList{"1"});
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("1"))), QStringLiteral("Anna"));
    ASSERT_FALSE(trash.put.empty());
    EXPECT_EQ(firstName(trash.put.back().first), QStringLiteral("Bob"));

    // The delete flag: what the phone holds goes to the trash and is deleted there.
    trash.put.clear();
    list.processMotorolaData({{QStringLiteral("5"), lgContact(QStringLiteral("Eve"), QStringLiteral("555"))}}, true,
                             raw);
    EXPECT_EQ(trash.put.size(), 2u); // the delivered entry, the item the phone no longer has
    EXPECT_TRUE(raw.isEmpty());
    EXPECT_EQ(list.allCount(), 0);
    EXPECT_TRUE(list.invisibleDeletion().isEmpty()); // already in the write dictionary
}

// An entry the phone holds whose fields could not be read is a failed read of
// that entry: its item is neither deleted nor changed by the read, the
// computer's change of it waits rather than going over an entry nobody has
// seen (through the session's end, which stores the list), and the entry
// read whole again later is no change of the phone's.
TEST_F(ItemCommandsTest, AnUnreadableEntryKeepsItsItemAndTheComputersChangeOfItWaits)
{
    QVariantMap raw = readAnnBobAndCemFromAnLgPhone();
    const QVariantMap whole = raw;
    list.objectForURI(QStringLiteral("2"))->setChanged();
    list.objectForURI(QStringLiteral("3"))->setDeleted();
    list.readMotorolaData({{QStringLiteral("1"), whole.value(QStringLiteral("1"))}}, false, raw, {},
                          {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("8")});
    EXPECT_EQ(uris(), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(trash.put.empty());
    EXPECT_EQ(list.unreadablePhoneEntries(),
              (QMap<QString, QString>{{QStringLiteral("2"), QStringLiteral("Bob Tester")},
                                      {QStringLiteral("3"), QStringLiteral("Cem Tester")},
                                      {QStringLiteral("8"), QString()}}));
    EXPECT_EQ(raw, whole) << "the records of the last sync stand for the unreadable entries";
    const std::optional<QVariantMap> held = list.takeMotorolaWriteData(raw);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(held->isEmpty()) << held->keys().join(u' ').toStdString();
    EXPECT_TRUE(list.objectForURI(QStringLiteral("2"))->isChanged());
    EXPECT_TRUE(list.objectForURI(QStringLiteral("3"))->isDeleted());
    // The session's end stores the list: the change that waits stays due,
    // an item whose entry was read is stored as the phone holds it.
    list.objectForURI(QStringLiteral("1"))->setChanged();
    list.setClean();
    EXPECT_TRUE(list.objectForURI(QStringLiteral("2"))->isChanged());
    EXPECT_FALSE(list.objectForURI(QStringLiteral("1"))->isChanged());

    // Read whole again: nothing changed on the phone, the computer's change
    // and deletion go now.
    list.readMotorolaData(whole, false, raw);
    EXPECT_TRUE(list.unreadablePhoneEntries().isEmpty());
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("2"))), QStringLiteral("Bob"));
    const std::optional<QVariantMap> sent = list.takeMotorolaWriteData(raw);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->keys(), (QStringList{"2", "3"}));
    EXPECT_EQ(sent->value(QStringLiteral("3")).toMap(), QVariantMap()) << "a deletion";
}

TEST_F(ItemCommandsTest, WriteDictionaryAndThePhonesAnswers)
{
    QVariantMap raw = readAnnBobAndCemFromAnLgPhone();
    list.objectForURI(QStringLiteral("1"))->setChanged();
    list.objectForURI(QStringLiteral("2"))->setDeleted();
    const auto fresh = list.createNewElem(vcard(QStringLiteral("New"), QStringLiteral("444")), QStringLiteral("T-9"),
                                          QStringLiteral("Protocol LG Test"), {}, {});
    fresh->setProperty(0);
    list.addObject(fresh);
    const auto other = list.createNewElem(vcard(QStringLiteral("Other"), QStringLiteral("555")), QStringLiteral("T-10"),
                                          QStringLiteral("Protocol LG Test"), {}, {});
    other->setProperty(0);
    list.addObject(other);
    list.addElemForDeletion(QVSyncElem::elemForDeletion(QStringLiteral("8")));

    const auto write = list.getMotorolaWriteData(raw);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->keys(), (QStringList{"1", "2", "8", "T-0", "T-1"}));
    EXPECT_EQ(write->value(QStringLiteral("2")), QVariant(QVariantMap()));
    EXPECT_EQ(write->value(QStringLiteral("8")), QVariant(QVariantMap()));
    EXPECT_EQ(write->value(QStringLiteral("T-0")).toMap().value(QStringLiteral("firstname")), QStringLiteral("New"));
    EXPECT_EQ(raw.value(QStringLiteral("1")), write->value(QStringLiteral("1")));
    EXPECT_EQ(fresh->sourceURI(), QStringLiteral("T-0"));

    const auto changed = list.objectForURI(QStringLiteral("1"));
    const auto third = list.objectForURI(QStringLiteral("3"));
    third->setChanged();
    // Taken two at a time, as a job takes a thousand between turns.
    const QVariantMap answers{
        {QStringLiteral("1"), QVariantMap{{QStringLiteral("updated"), lgContact("Ann", "111")}}},
        {QStringLiteral("2"), QStringLiteral("DELETED")},
        {QStringLiteral("3"), QStringLiteral("Changed")},
        {QStringLiteral("T-0"), QVariantMap{{QStringLiteral("12"), write->value(QStringLiteral("T-0"))}}},
        {QStringLiteral("T-1"), QVariantMap{{QStringLiteral("updated"), QVariantMap()}}},
        {QStringLiteral("T-5"), QVariantList()}};
    qsizetype taken = 0;
    for (int slice = 0; slice < 3; ++slice) {
        taken = list.applyMotorolaAnswers(answers, taken, 2, raw);
        EXPECT_EQ(taken, 2 * (slice + 1));
    }
    EXPECT_EQ(list.applyMotorolaAnswers(answers, taken, 2, raw), answers.size());
    EXPECT_TRUE(device.finished.empty()) << "the session ends after its answers";
    EXPECT_TRUE(raw.contains(QStringLiteral("T-1"))) << "a placeless new entry goes at the end";
    list.endMotorolaSession(0, raw);
    EXPECT_FALSE(raw.contains(QStringLiteral("T-1")));
    // {"updated": ...} names no slot: the item on the phone keeps its id and
    // counts as written; the new one stays new.
    EXPECT_EQ(changed->sourceURI(), QStringLiteral("1"));
    EXPECT_FALSE(changed->isChanged());
    EXPECT_EQ(other->sourceURI(), QStringLiteral("T-1"));
    EXPECT_EQ(list.objectForURI(QStringLiteral("2")), nullptr);
    EXPECT_FALSE(third->isChanged());
    EXPECT_EQ(fresh->sourceURI(), QStringLiteral("12"));
    EXPECT_TRUE(raw.contains(QStringLiteral("12")));
    const QString log = newLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Couldn't map item 1 to updated")));
    EXPECT_TRUE(log.contains(QStringLiteral("Couldn't map item T-5 (invalid 'To')")));
    EXPECT_EQ(active.last(), (QVariantMap{{"Active", "0"}, {"Property", 0}}));
    EXPECT_EQ(device.finished, (std::vector<std::pair<int, int>>{{0, 0}}));

    // The phone's answer for a plain new id.
    const auto plain = list.createNewElem(vcard(QStringLiteral("P")), QStringLiteral("T-20"), QString(), {}, {});
    list.addObject(plain);
    list.finishMotorolaSession({{QStringLiteral("T-20"), QStringLiteral("31")}}, 0, raw);
    EXPECT_EQ(plain->sourceURI(), QStringLiteral("31"));
}

// The write dictionary made at once, or in parts as a kit job makes it
// between turns of the event loop (here an entry, two items looked at, a
// part): both give the same write.
class WriteDataTest : public ItemCommandsTest, public ::testing::WithParamInterface<bool> {
protected:
    std::optional<QVariantMap> writeData(QVariantMap& raw)
    {
        if (!GetParam())
            return list.getMotorolaWriteData(raw);
        QVSyncElemList::MotorolaWriteInParts parts = list.startMotorolaWriteData(raw);
        int turns = 0;
        while (!parts.done() && ++turns < 1000)
            list.continueMotorolaWriteData(parts, raw, 2, 1);
        return list.finishMotorolaWriteData(parts);
    }
};

INSTANTIATE_TEST_SUITE_P(ItemCommands, WriteDataTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InParts" : "AtOnce");
                         });

// A phone holds as many entries as it states. The write makes room with its
// deletions first; new items past the room are never built nor sent, stay on
// the computer only and are counted, and a later write tries them again.
TEST_P(WriteDataTest, NewItemsPastThePhonesRoomAreLeftOutAndCounted)
{
    list.setMaxItemsOnDevice(4);
    QVariantMap raw = readAnnBobAndCemFromAnLgPhone();
    list.objectForURI(QStringLiteral("2"))->setDeleted();
    QList<QVSyncElemList::Elem> added;
    for (const char* name : {"Dora", "Emil", "Fred"}) {
        const auto fresh = list.createNewElem(vcard(QString::fromLatin1(name), QStringLiteral("444")), QString(),
                                              QStringLiteral("Protocol LG Test"), {}, {});
        fresh->setProperty(0);
        list.addObject(fresh);
        added.append(fresh);
    }

    const auto write = writeData(raw);
    ASSERT_TRUE(write.has_value());
    // Slot 2 is freed: two of the three new items fit beside 1 and 3.
    EXPECT_EQ(write->keys(), (QStringList{"2", "T-0", "T-1"}));
    EXPECT_EQ(list.entriesLeftOutForRoom(), 1);
    const auto leftOut = std::find_if(added.cbegin(), added.cend(),
                                      [&](const auto& e) { return !write->contains(e->sourceURI()); });
    ASSERT_NE(leftOut, added.cend());
    EXPECT_FALSE((*leftOut)->isOnDevice());

    list.finishMotorolaSession({{QStringLiteral("2"), QStringLiteral("DELETED")},
                                {QStringLiteral("T-0"), QVariantMap{{QStringLiteral("2"), write->value(QStringLiteral("T-0"))}}},
                                {QStringLiteral("T-1"), QVariantMap{{QStringLiteral("4"), write->value(QStringLiteral("T-1"))}}}},
                               0, raw);
    // Full now: the next write sends nothing new and counts the one again.
    const auto next = writeData(raw);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->isEmpty());
    EXPECT_EQ(list.entriesLeftOutForRoom(), 1);
    EXPECT_FALSE(list.hasChangesToSend()) << "nothing a write would carry: no room for the one left out";
    // A change to an entry the phone holds goes however full the phone is.
    list.objectForURI(QStringLiteral("1"))->setChanged();
    EXPECT_TRUE(list.hasChangesToSend());
    list.objectForURI(QStringLiteral("1"))->clearChanged();
    // One deleted on the phone's side of the list makes room for it.
    list.objectForURI(QStringLiteral("3"))->setDeleted();
    EXPECT_TRUE(list.hasChangesToSend());
    const auto after = writeData(raw);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size(), 2);
    EXPECT_EQ(list.entriesLeftOutForRoom(), 0);
    EXPECT_TRUE(after->contains((*leftOut)->sourceURI()));
}

TEST_F(ItemCommandsTest, APhoneEntryWrittenByAStoppedSyncIsThePendingItemItWasWrittenFrom)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    QVariantMap raw;
    list.processMotorolaData({{QStringLiteral("1"), lgContact(QStringLiteral("Ann"), QStringLiteral("111"))}}, false,
                             raw);
    std::vector<std::shared_ptr<QVSyncElem>> desk;
    for (const QString& name : {QStringLiteral("New"), QStringLiteral("Other"), QStringLiteral("Third")}) {
        const auto fresh = list.createNewElem(vcard(name, QStringLiteral("444")), QString(),
                                              QStringLiteral("Protocol LG Test"), {}, {});
        fresh->setProperty(0);
        list.addObject(fresh);
        desk.push_back(fresh);
    }
    // A sync writes them and is stopped before the phone's answers are kept.
    QVariantMap kept = raw;
    const auto written = list.getMotorolaWriteData(kept);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 3);
    for (const auto& elem : desk)
        elem->setSourceURI(QString());

    // The next read finds two of them in slots the last sync did not know, and
    // a phone entry of its own; the third is written once more, nothing twice.
    const QVariantMap read{{QStringLiteral("1"), lgContact(QStringLiteral("Ann"), QStringLiteral("111"))},
                           {QStringLiteral("7"), written->value(QStringLiteral("T-0"))},
                           {QStringLiteral("8"), written->value(QStringLiteral("T-1"))},
                           {QStringLiteral("9"), lgContact(QStringLiteral("Phone"), QStringLiteral("999"))}};
    const auto write = list.processMotorolaData(read, false, raw);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(desk[0]->sourceURI(), QStringLiteral("7"));
    EXPECT_EQ(desk[1]->sourceURI(), QStringLiteral("8"));
    EXPECT_FALSE(desk[0]->isChanged());
    ASSERT_EQ(write->size(), 1);
    EXPECT_EQ(write->first().toMap().value(QStringLiteral("firstname")), QStringLiteral("Third"));
    EXPECT_EQ(list.allCount(), 5);
    EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("9"))), QStringLiteral("Phone"));
}

// A desktop card not yet synced and a phone entry of the same person that
// keeps the whole name in one field (as typed on the phone, or written over
// its AT phonebook) are one contact: the card takes the entry's slot and is
// not written beside it.
TEST_F(ItemCommandsTest, APhoneEntryWithTheWholeNameInOneFieldIsTheCardOfThatName)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    QVariantMap raw;
    list.processMotorolaData({}, false, raw);
    const auto card = list.createNewElem(vcard(QStringLiteral("Same"), QStringLiteral("+4930555555")), QString(),
                                         QStringLiteral("Protocol LG Test"), {}, {});
    card->setProperty(0);
    list.addObject(card);

    QVariantMap onePart = lgContact(QStringLiteral("Same Tester"), QStringLiteral("+4930555555"));
    onePart.remove(QStringLiteral("lastname"));
    const auto write = list.processMotorolaData({{QStringLiteral("3"), onePart}}, false, raw);
    ASSERT_TRUE(write.has_value());
    // The card, holding the name in its parts, is written over the entry's slot.
    EXPECT_EQ(write->keys(), QStringList{QStringLiteral("3")}) << QDebug::toString(*write).toStdString();
    EXPECT_EQ(card->sourceURI(), QStringLiteral("3"));
    EXPECT_EQ(list.allCount(), 1);
}

// A card written over the slot of the phone's entry of the same person, the
// sync stopped before the phone's answers were kept: the next read finds the
// card's entry there, not the one kept from the last read. It is the card as
// written, no change made on the phone; the card deleted since, the entry
// goes from the phone with the next write and comes back as nothing new.
TEST_F(ItemCommandsTest, AnEntryAStoppedSyncWroteOverAPhoneSlotIsNoPhoneChange)
{
    for (const bool deletedSince : {false, true}) {
        SCOPED_TRACE(deletedSince ? "deleted since" : "kept");
        list.removeAllObjects();
        device.description = describe("Protocol LG Test");
        device.motorola = true;
        QVariantMap raw;
        QVariantMap onePart = lgContact(QStringLiteral("Same Tester"), QStringLiteral("+4930555555"));
        onePart.remove(QStringLiteral("lastname"));
        list.processMotorolaData({}, false, raw);
        const auto card = list.createNewElem(vcard(QStringLiteral("Same"), QStringLiteral("+4930555555")), QString(),
                                             QStringLiteral("Protocol LG Test"), {}, {});
        card->setProperty(0);
        list.addObject(card);
        const auto written = list.processMotorolaData({{QStringLiteral("3"), onePart}}, false, raw);
        ASSERT_TRUE(written.has_value());
        ASSERT_EQ(written->keys(), QStringList{QStringLiteral("3")});
        const QVariantMap journal = list.motorolaWriteJournal();
        // The phone took the entry; the sync was stopped before the phone's
        // records were kept.
        raw.insert(QStringLiteral("3"), onePart);
        if (deletedSince)
            list.removeObject(card);
        const qsizetype logged = newLog().size();

        const auto write = list.processMotorolaData({{QStringLiteral("3"), written->value(QStringLiteral("3"))}}, false,
                                                    raw, journal);
        ASSERT_TRUE(write.has_value());
        const QString log = newLog().mid(logged);
        EXPECT_FALSE(log.contains(QStringLiteral("MotoContactItem <3>"))) << log.toStdString();
        if (deletedSince) {
            EXPECT_EQ(list.allCount(), 0);
            EXPECT_EQ(write->keys(), QStringList{QStringLiteral("3")});
            EXPECT_EQ(write->value(QStringLiteral("3")), QVariant(QVariantMap()));
        } else {
            EXPECT_EQ(list.allCount(), 1);
            EXPECT_EQ(card->sourceURI(), QStringLiteral("3"));
        }
    }
}

// A contact deleted on the computer, its phone entry to be deleted with the
// next write, changed on the phone meanwhile: the conflict rule decides, as
// for any item deleted on the computer. Where the computer wins the entry
// goes and the trash keeps it; where the phone wins it stays and is an item
// again. Never both.
TEST_F(ItemCommandsTest, AnEntryToDeleteThatThePhoneChangedFollowsTheConflictRule)
{
    for (const bool phoneWins : {false, true}) {
        SCOPED_TRACE(phoneWins ? "the phone wins" : "the computer wins");
        list.removeAllObjects();
        trash.put.clear();
        device.useSyncEngine = true;
        device.master = phoneWins;
        QVariantMap raw = readAnnBobAndCemFromAnLgPhone();
        const auto ann = list.objectForURI(QStringLiteral("1"));
        ASSERT_TRUE(ann);
        list.addElemForDeletion(ann);
        list.removeObject(ann);

        const auto write = list.processMotorolaData(
            {{QStringLiteral("1"), lgContact(QStringLiteral("Ann"), QStringLiteral("999"))},
             {QStringLiteral("2"), lgContact(QStringLiteral("Bob"), QStringLiteral("222"))},
             {QStringLiteral("3"), lgContact(QStringLiteral("Cem"), QStringLiteral("333"))}},
            false, raw);
        ASSERT_TRUE(write.has_value());
        if (phoneWins) {
            EXPECT_FALSE(write->contains(QStringLiteral("1")));
            EXPECT_EQ(firstName(list.objectForURI(QStringLiteral("1"))), QStringLiteral("Ann"));
            EXPECT_EQ(list.allCount(), 3);
        } else {
            EXPECT_EQ(write->value(QStringLiteral("1")), QVariant(QVariantMap()));
            EXPECT_EQ(list.objectForURI(QStringLiteral("1")), nullptr);
            EXPECT_EQ(list.allCount(), 2);
            ASSERT_FALSE(trash.put.empty());
            EXPECT_EQ(firstName(trash.put.back().first), QStringLiteral("Ann"));
        }
    }
}

// Google's every-weekday series written by a sync stopped before the
// phone's answer was kept: the LG record keeps one weekday of the rule, and
// the entry read in the unknown slot is still the pending item, not a new
// phone event, and is not written again.
TEST_F(ItemCommandsTest, AnEventThePhoneHoldsInPartIsThePendingItemItWasWrittenFrom)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    QVSyncElemList calendar(1, &device);
    calendar.setTrash(&trash);
    VXDictionary vx;
    const QDateTime start(QDate(2030, 5, 6), QTime(9, 0), Qt::UTC);
    vx.setMainObject(platform::entity::Event, platform::ISyncRecordEntityNameKey);
    vx.setMainObject(QStringLiteral("Stand-up"), QStringLiteral("summary"));
    vx.setMainObject(start, QStringLiteral("start date"));
    vx.setMainObject(start.addSecs(900), QStringLiteral("end date"));
    vx.setOtherObject(QVariantMap{{platform::ISyncRecordEntityNameKey, platform::entity::Recurrence},
                                  {QStringLiteral("frequency"), QStringLiteral("weekly")},
                                  {QStringLiteral("interval"), 1},
                                  {QStringLiteral("bydaydays"),
                                   QVariantList{QStringLiteral("monday"), QStringLiteral("tuesday"),
                                                QStringLiteral("wednesday"), QStringLiteral("thursday"),
                                                QStringLiteral("friday")}}},
                      QStringLiteral("R1"));
    vx.setMainObject(QVariantList{QStringLiteral("R1")}, QStringLiteral("recurrences"));
    const auto series = QVVCalendarElem::vCalendarWithDict(&vx, createQuorvalisPrimaryKey(), QString(),
                                                           QStringLiteral("Protocol LG Test"), {}, {});
    series->setProperty(1);
    calendar.addObject(series);

    QVariantMap raw;
    QVariantMap kept = raw;
    const auto written = calendar.getMotorolaWriteData(kept);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 1);
    series->setSourceURI(QString());

    QVariantMap held = written->first().toMap();
    QVariantMap rule = held.value(QStringLiteral("recurrence")).toMap();
    ASSERT_TRUE(rule.contains(QStringLiteral("bydaydays")));
    rule.remove(QStringLiteral("bydaydays"));
    rule.insert(QStringLiteral("bydayfreq"), QVariantList());
    held.insert(QStringLiteral("recurrence"), rule);
    const auto write = calendar.processMotorolaData({{QStringLiteral("5"), held}}, false, raw);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(series->sourceURI(), QStringLiteral("5"));
    EXPECT_TRUE(write->isEmpty()) << write->keys().join(u' ').toStdString();
    EXPECT_EQ(calendar.allCount(), 1);
}

TEST_F(ItemCommandsTest, DisplayAlarmSentDecidesHowTheReadAlarmIsTaken)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    QVSyncElemList calendar(1, &device);
    calendar.setTrash(&trash);
    const QDateTime start(QDate(2030, 5, 6), QTime(9, 0), Qt::UTC);
    auto withAlarm = calendarItem(
        QStringLiteral("7"), false,
        {{QStringLiteral("triggerdate"), start.addSecs(-900)}, {QStringLiteral("description"), QStringLiteral("go")}});
    calendar.addObject(withAlarm);
    calendar.addObject(calendarItem(QStringLiteral("8"), false));
    EXPECT_TRUE(calendar.wasDisplayAlarmSent(QStringLiteral("7")));
    EXPECT_FALSE(calendar.wasDisplayAlarmSent(QStringLiteral("8")));
    EXPECT_FALSE(calendar.wasDisplayAlarmSent(QStringLiteral("unknown")));

    const auto kitEvent = [&](const char* summary) {
        return QVariantMap{
            {QStringLiteral("event"),
             QVariantMap{{QStringLiteral("start date"), start},
                         {QStringLiteral("end date"), start.addSecs(3600)},
                         {QStringLiteral("summary"), summary}}},
            {QStringLiteral("DisplayAlarm"), QVariantMap{{QStringLiteral("triggerdate"), start.addSecs(-600)}}}};
    };
    QVariantMap raw;
    calendar.processMotorolaData(
        {{QStringLiteral("7"), kitEvent("Dentist")},
         {QStringLiteral("8"), kitEvent("Dentist")},
         {QStringLiteral("9"), QVariantMap{{QStringLiteral("task"), QVariantMap{{QStringLiteral("summary"), "Buy"}}}}}},
        false, raw);
    const auto* seven = dynamic_cast<QVVCalendarElem*>(calendar.objectForURI(QStringLiteral("7")).get());
    const auto* eight = dynamic_cast<QVVCalendarElem*>(calendar.objectForURI(QStringLiteral("8")).get());
    const auto* nine = dynamic_cast<QVVCalendarElem*>(calendar.objectForURI(QStringLiteral("9")).get());
    ASSERT_TRUE(seven && eight && nine);
    EXPECT_FALSE(seven->getDisplayAlarms().toList().isEmpty());
    EXPECT_FALSE(eight->getAudioAlarms().toList().isEmpty());
    EXPECT_TRUE(nine->isToDo());
    EXPECT_TRUE(newLog().contains(QStringLiteral("__Moto raw item <9>: ")));
}

// A phone fills in texts of its own in each entry written to it (a Motorola
// phone an event's class and a contact's category): read back beside the
// entry as written, they are no change of the phone's, and an edit made on
// the desktop since is what goes to the phone.
TEST_F(ItemCommandsTest, ATextThePhoneAddsOfItsOwnIsNoPhoneChange)
{
    device.description = describe("Protocol LG Test");
    device.motorola = true;
    const QDateTime start(QDate(2030, 5, 6), QTime(9, 0), Qt::UTC);
    const QVariantMap event{{QStringLiteral("event"), QVariantMap{{QStringLiteral("start date"), start},
                                                                 {QStringLiteral("end date"), start.addSecs(3600)},
                                                                 {QStringLiteral("summary"), QStringLiteral("Dentist")}}}};
    struct Case {
        const char* name;
        int property;
        QVariantMap written;
        const char* key;
        const char* value;
        const char* editedKey;
        const char* phoneKey;
        const char* edited;
        // Where the written entry holds the edited field.
        const char* part;
    };
    const Case cases[] = {
        {"event class", 1, event, "event-class", "normal", "summary", "summary", "Dentist moved", "event"},
        {"contact category", 0, lgContact(QStringLiteral("Ann"), QStringLiteral("111")), "categoryID", "1",
         "first name", "firstname", "Anna", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSyncElemList items(c.property, &device);
        items.setTrash(&trash);
        QVariantMap raw;
        ASSERT_TRUE(items.processMotorolaData({{QStringLiteral("3"), c.written}}, false, raw).has_value());
        const auto item = items.objectForURI(QStringLiteral("3"));
        auto* engine = dynamic_cast<QVSyncEngineElem*>(item.get());
        ASSERT_TRUE(engine && engine->vxDict());
        engine->vxDict()->setMainObject(QLatin1String(c.edited), QLatin1String(c.editedKey));
        item->setChanged();

        QVariantMap read = c.written;
        read.insert(QLatin1String(c.key), QLatin1String(c.value));
        read.insert(QStringLiteral("slot"), QStringLiteral("3"));
        const auto write = items.processMotorolaData({{QStringLiteral("3"), read}}, false, raw);
        ASSERT_TRUE(write.has_value());
        QVariantMap sent = write->value(QStringLiteral("3")).toMap();
        if (c.part)
            sent = sent.value(QLatin1String(c.part)).toMap();
        EXPECT_EQ(sent.value(QLatin1String(c.phoneKey)).toString(), QLatin1String(c.edited))
            << QDebug::toString(*write).toStdString();
        ASSERT_EQ(items.objectForURI(QStringLiteral("3")), item);
        EXPECT_EQ(engine->vxDict()->mainObjectForKey(QLatin1String(c.editedKey)).toString(), QLatin1String(c.edited));
    }
}
