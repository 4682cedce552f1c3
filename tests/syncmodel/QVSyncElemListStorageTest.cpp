/*
 * Checks that a QVSyncElemList written as a stored dictionary reads back as the same list, both in
 * the raw form of dictionaryForFile() and in the sync form of syncDictionaryForFile(). Items go
 * into a list from card texts or from contact(), the written dictionary goes through property-list
 * XML where the file format matters, and a second list built from it is compared with the first.
 * The fixture's ListTestDevice decides which form applies and whether stored state still counts,
 * so its fields are set before the list that depends on them is built. Further tests cover stale,
 * older and malformed state, and the commands that turn one list into another.
 */
#include "ContactTestSupport.h"
#include "ListTestDevice.h"

#include "formats/VXDictionary.h"
#include "platform/PropertyList.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QDir>

namespace {

// Serves both as the device's sync time and as the stored LastSyncTime; stored items count as
// current when the two are equal.
const QString kTime = QStringLiteral("2026-12-01 10:00:00 +0000");

// Messages of the list that tell of a skipped stored entry.
QStringList g_skipped;

// Qt takes a plain function as message handler, so the matches go to a variable outside the
// fixture. While it is installed, messages without the word "skipping" are dropped and nothing is
// passed on to the previous handler.
void recordSkipped(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("skipping")))
        g_skipped.append(message);
}

class ItemListStorageTest : public contacttest::ContactTest {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the tests can use the
    // device's description without checking it again.
    void SetUp() override
    {
        ContactTest::SetUp();
        device.description = std::dynamic_pointer_cast<DeviceDescriptionLimits>(limits("Phone"))->description();
        ASSERT_TRUE(device.description);
    }

    // The list gets the address of the fixture's device, not a copy, so fields set on the device
    // later are still seen by a list already built. std::nullopt stands for having no stored
    // dictionary at all.
    std::unique_ptr<QVSyncElemList> listFrom(const std::optional<QVariantMap>& dict, int property = 0)
    {
        return QVSyncElemList::fromFileDictionary(dict, QStringLiteral("Contacts"), property, &device);
    }

    // A contact in item form with a record id and, when given, a phone id.
    static QVSyncElemList::Elem contact(QVSyncElemList& list, const QString& first, const QString& uri)
    {
        VXDictionary vx;
        vx.setMainObject(first, QStringLiteral("first name"));
        vx.setMainObject(QStringLiteral("Berg"), QStringLiteral("last name"));
        // The record id is made from the first name, so "Anna" becomes "Tarnex:Anna". First names
        // must therefore differ within one list, or lookups by record id would be ambiguous. The
        // element returned is the one in the list, so callers can flag it afterwards.
        auto elem = list.createNewElemWithDict(&vx, uri, QStringLiteral("Tarnex:") + first, QStringLiteral("Phone"),
                                               QStringLiteral("Phone"), QString());
        list.addObject(elem);
        return elem;
    }

    // Written as the property-list file would be and read back.
    static QVariantMap throughPlist(const QVariantMap& dict)
    {
        // Comparing with the map read back, not the one in memory, also catches values that a
        // property list cannot hold. The check on the XML is an EXPECT because GoogleTest's ASSERT
        // macros cannot be used in a function that returns a value.
        QString error;
        const QByteArray xml = platform::plist::toXml(dict, &error);
        EXPECT_FALSE(xml.isEmpty()) << error.toStdString();
        return platform::plist::read(xml, &error).toMap();
    }

    // Takes the dictionary by value, so the removal leaves the element's own data alone. The phone
    // id is compared separately through sourceURI().
    static QVariantMap withoutIds(QVariantMap dict)
    {
        dict.remove(VXDictionary::kSourceURI);
        return dict;
    }

    // GoogleTest builds a new fixture for each test, so settings made on the device in one test do
    // not reach the next.
    ListTestDevice device;
};

TEST_F(ItemListStorageTest, RawFormReadsBackEqualWithItsListInfo)
{
    // Holds strings, a number and a mixed list, so the comparison after reading covers nested
    // values too. As listInfo() must equal this map exactly, the "Items" key may not turn up in
    // it.
    const QVariantMap info{{QStringLiteral("SyncML-Protocol"), QStringLiteral("Phone")},
                           {QStringLiteral("SyncML-Device"), QStringLiteral("Phone")},
                           {QStringLiteral("SyncMode"), 2},
                           {QStringLiteral("Custom"), QVariantList{1, QStringLiteral("x")}}};
    auto list = listFrom(info);
    // The id fills both places in the text: "1" gives the first name Anna1 and the number +49121,
    // "2" gives Anna2 and +49122.
    for (const char* uri : {"1", "2"})
        list->addObject(fromText(card(QStringLiteral("N:Berg;Anna%1\r\nTEL;CELL:+4912%1\r\n").arg(QLatin1String(uri))),
                                 "Phone", QLatin1String(uri)));
    list->objectAtIndex(1)->setDeleted();
    // The list now has three elements but the raw form stores two: the deleted one stays, with a
    // flag, while the one with the id "T-4" is left out.
    list->addObject(fromText(card(QStringLiteral("N:New;One\r\n")), "Phone", QStringLiteral("T-4")));

    const QVariantMap stored = throughPlist(list->dictionaryForFile());
    EXPECT_EQ(list->holdDict(), list->dictionaryForFile());
    const QVariantList items = stored.value(QStringLiteral("Items")).toList();
    ASSERT_EQ(items.size(), 2);                   // the new item is not on the phone yet
    // An item that is not deleted has no flag at all, rather than a false one. Reading relies on
    // the same rule.
    EXPECT_FALSE(items[0].toMap().contains(VXDictionary::kTempDeletedFlag));
    EXPECT_EQ(items[1].toMap().value(VXDictionary::kTempDeletedFlag), QVariant(true));

    auto back = listFrom(stored);
    EXPECT_EQ(back->listInfo(), info);
    EXPECT_EQ(back->syncModeFromFile(), 2);
    ASSERT_EQ(back->allCount(), 2);
    // Both elements make their text under the same limits, so a difference can only come from the
    // stored data.
    const auto limits = std::make_shared<DeviceDescriptionLimits>(device.description);
    for (int i = 0; i < 2; ++i) {
        const auto mine = list->objectAtIndex(i);
        const auto theirs = back->objectAtIndex(i);
        EXPECT_EQ(theirs->sourceURI(), mine->sourceURI());
        EXPECT_EQ(theirs->isDeleted(), mine->isDeleted()) << i;
        EXPECT_EQ(theirs->vxDataForDevice(limits), mine->vxDataForDevice(limits));
    }
    // Writing the list that was read must give the same dictionary again, so repeated reading and
    // writing does not alter the file.
    EXPECT_EQ(back->dictionaryForFile(), stored);
}

TEST_F(ItemListStorageTest, SyncFormReadsBackEqualWithQueuedChangesGroupsAndFlags)
{
    // These must be set before the list is built and written: the sync form exists only with the
    // sync engine on, directionsModus comes out as SyncMode 3, and syncTime as LastSyncTime.
    device.useSyncEngine = true;
    device.directionsModus = 3;
    device.syncTime = kTime;
    const QVariantMap groups{{QStringLiteral("Tarnex:g"),
                              QVariantMap{{QStringLiteral("name"), QStringLiteral("Work")},
                                          {QStringLiteral("members"), QVariantList{QStringLiteral("Tarnex:Anna")}}}}};
    auto list = listFrom(QVariantMap{{QStringLiteral("Custom"), QStringLiteral("kept")},
                                     {QStringLiteral("Groups"), groups},
                                     {QStringLiteral("InvisibleDeletionElems"), QStringList{QStringLiteral("9")}}});
    // The four contacts are unchanged, changed, deleted and new with a parent folder. Unlike the
    // raw form, the sync form keeps the new one as well, so all four are expected back.
    contact(*list, QStringLiteral("Anna"), QStringLiteral("1"));
    contact(*list, QStringLiteral("Bert"), QStringLiteral("2"))->setChanged();
    contact(*list, QStringLiteral("Cleo"), QStringLiteral("3"))->setDeleted();
    auto fresh = contact(*list, QStringLiteral("Dora"), QStringLiteral("T-7"));
    fresh->setSourceParentURI(QStringLiteral("folder"));
    // One queued change carries a property and the other none. They are compared by index after
    // reading, so the order of the queue has to survive too.
    list->addChangeForSyncEngine(platform::SyncChange(
        platform::SyncChange::Modify, QStringLiteral("Tarnex:Bert"),
        {platform::SyncChange::setChange(QStringLiteral("first name"), QStringLiteral("Bert"))}));
    list->addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Delete, QStringLiteral("Tarnex:Cleo")));

    const auto written = list->syncDictionaryForFile();
    ASSERT_TRUE(written);
    const QVariantMap stored = throughPlist(*written);
    EXPECT_EQ(stored.value(QStringLiteral("SyncMode")), QVariant(3));
    EXPECT_EQ(stored.value(QStringLiteral("LastSyncTime")), QVariant(kTime));
    // Runs only when the environment variable names a directory. It then leaves one file of each
    // form there, sync.plist and raw.plist; otherwise the test writes no files.
    if (const QByteArray dir = qgetenv("MARVESTO_ITEMLIST_PLIST_OUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        ASSERT_TRUE(platform::plist::writeFile(QString::fromLocal8Bit(dir) + QStringLiteral("/sync.plist"), *written));
        auto raw = listFrom(QVariantMap{{QStringLiteral("SyncML-Protocol"), QStringLiteral("Phone")}});
        raw->addObject(fromText(card(QStringLiteral("N:Berg;Anna\r\nTEL;CELL:+4912\r\n")), "Phone", "1"));
        ASSERT_TRUE(platform::plist::writeFile(QString::fromLocal8Bit(dir) + QStringLiteral("/raw.plist"),
                                               raw->dictionaryForFile()));
    }

    auto back = listFrom(stored);
    // The stored time equals the device's, so the items are taken as current and the phone need
    // not be read first.
    EXPECT_FALSE(back->needsInitialRead());
    EXPECT_EQ(back->listInfo().value(QStringLiteral("Custom")), QVariant(QStringLiteral("kept")));
    EXPECT_EQ(back->groups(), std::optional<QVariantMap>(groups));
    EXPECT_EQ(back->invisibleDeletion(), QStringList{QStringLiteral("9")});
    ASSERT_EQ(back->allCount(), list->allCount());
    // Elements are paired by record id, so their order after reading plays no part. The flags are
    // compared one by one because the dictionaries alone would not show a lost changed or deleted
    // state.
    for (const auto& mine : list->allElems()) {
        const auto* engine = dynamic_cast<QVSyncEngineElem*>(mine.get());
        const auto theirs = std::dynamic_pointer_cast<QVSyncEngineElem>(back->objectForUUID(engine->elemUUID()));
        ASSERT_TRUE(theirs) << engine->elemUUID().toStdString();
        EXPECT_EQ(theirs->sourceURI(), mine->sourceURI());
        EXPECT_EQ(theirs->sourceParentURI(), mine->sourceParentURI());
        EXPECT_EQ(theirs->isChanged(), mine->isChanged()) << engine->elemUUID().toStdString();
        EXPECT_EQ(theirs->isDeleted(), mine->isDeleted()) << engine->elemUUID().toStdString();
        EXPECT_EQ(withoutIds(theirs->vxDict()->realDictionary()), withoutIds(engine->vxDict()->realDictionary()));
    }
    ASSERT_EQ(back->changesForSyncEngine().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(back->changesForSyncEngine()[i].storedDictionary(), list->changesForSyncEngine()[i].storedDictionary());
    EXPECT_EQ(throughPlist(*back->syncDictionaryForFile()), stored);
}

// The raw form needs a text for each item, and the sync form stores those texts as "vx-DeviceText"
// while they still fit the item. The test swaps the stored texts for markers such as "taken 1" and
// reads the state back: a marker in the raw form then means the text was reused, and a real card
// means it was made anew.
TEST_F(ItemListStorageTest, TheStoredStateKeepsThePhoneTextsThatStillStandAndAReadTakesThem)
{
    device.useSyncEngine = true;
    device.syncTime = kTime;
    auto list = listFrom(std::nullopt);
    contact(*list, QStringLiteral("Anna"), QStringLiteral("1"));
    const auto bert = contact(*list, QStringLiteral("Bert"), QStringLiteral("2"));
    const auto cleo = contact(*list, QStringLiteral("Cleo"), QStringLiteral("3"));
    contact(*list, QStringLiteral("Dora"), QStringLiteral("4"));
    // Has to come before the edits below: without texts already made, there would be none for the
    // edits to outdate.
    const QVariantMap file = list->dictionaryForFile(); // the texts are made here
    // After the texts were made: Bert's form changes, Cleo moves to another
    // slot; Dora's text is made anew after her change.
    dynamic_cast<QVSyncEngineElem*>(bert.get())->mainDict()->insert(QStringLiteral("first name"), QStringLiteral("Bo"));
    // The id moves from 3 to 7, so Cleo's stored entry is found under 7 from here on.
    cleo->setSourceURI(QStringLiteral("7"));
    // Calling dictionaryForFile() again after this gives Dora a text that fits her current state,
    // which is why hers is stored and Bert's is not.
    list->objectForURI(QStringLiteral("4"))->setChanged();
    (void)list->dictionaryForFile();

    const QVariantMap stored = throughPlist(*list->syncDictionaryForFile());
    EXPECT_EQ(stored.value(QStringLiteral("DeviceTextProtocol")), QStringLiteral("Phone"));
    QMap<QString, QString> kept;
    QVariantList items = stored.value(QStringLiteral("Items")).toList();
    // toMap() gives a copy, so the edited entry has to be assigned back to the item or the marker
    // would be lost. In the sync form the phone id sits inside "vx-Dict", whereas the raw form has
    // it at the top of the entry.
    for (QVariant& item : items) {
        QVariantMap entry = item.toMap();
        const QString uri = entry.value(QStringLiteral("vx-Dict")).toMap().value(VXDictionary::kSourceURI).toString();
        if (entry.contains(QStringLiteral("vx-DeviceText"))) {
            kept.insert(uri, entry.value(QStringLiteral("vx-DeviceText")).toString());
            // Marked, to tell a text taken from a text made anew.
            entry.insert(QStringLiteral("vx-DeviceText"), QString(QStringLiteral("taken ") + uri));
        }
        item = entry;
    }
    // Anna was left alone and Dora's text was renewed, so ids 1 and 4 have a text. Bert (2) was
    // edited directly and Cleo (now 7) moved, so neither may carry one. QMap returns its keys
    // sorted, which fixes the order compared here.
    ASSERT_EQ(kept.keys(), (QStringList{"1", "4"}));
    // Anna's stored text must be the very one that the raw form gave her before the edits.
    for (const QVariant& item : file.value(QStringLiteral("Items")).toList())
        if (item.toMap().value(QStringLiteral("SourceURI")) == QStringLiteral("1"))
            EXPECT_EQ(kept.value(QStringLiteral("1")), item.toMap().value(QStringLiteral("vx-Data")).toString());
    QVariantMap marked = stored;
    marked.insert(QStringLiteral("Items"), items);

    // Maps each phone id to the text in the raw form, whether that text was taken from the stored
    // state or made on the spot.
    const auto textsOf = [](QVSyncElemList& read) {
        QMap<QString, QString> texts;
        for (const QVariant& item : read.dictionaryForFile().value(QStringLiteral("Items")).toList())
            texts.insert(item.toMap().value(QStringLiteral("SourceURI")).toString(),
                         item.toMap().value(QStringLiteral("vx-Data")).toString());
        return texts;
    };
    // Stored texts are reused only if the stored DeviceTextProtocol matches the phone's protocol.
    // A phone with another protocol, or a state without the key, must have all four texts made
    // anew.
    const struct {
        const char* name;
        const char* protocol;  // the phone's when the list is read
        bool withProtocolKey;  // as an older program's state lacks it
        QStringList taken;
    } cases[] = {{"same phone", "Phone", true, {"1", "4"}},
                 {"another phone protocol", "Protocol LG Test", true, {}},
                 {"a state without the protocol", "Phone", false, {}}};
    for (const auto& c : cases) {
        device.description = std::dynamic_pointer_cast<DeviceDescriptionLimits>(limits(c.protocol))->description();
        QVariantMap dict = marked;
        if (!c.withProtocolKey)
            dict.remove(QStringLiteral("DeviceTextProtocol"));
        auto back = listFrom(dict);
        const QMap<QString, QString> texts = textsOf(*back);
        // Items with and without a stored text all reach the raw form: ids 1, 2, 4 and 7.
        ASSERT_EQ(texts.size(), 4) << c.name;
        QStringList taken;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (it.value().startsWith(QLatin1String("taken ")))
                taken.append(it.key());
            else
                EXPECT_TRUE(it.value().startsWith(QLatin1String("BEGIN:VCARD"))) << c.name << it.key().toStdString();
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        // The protocol key is used up in reading and must not linger as ordinary list info.
        EXPECT_FALSE(back->listInfo().contains(QStringLiteral("DeviceTextProtocol"))) << c.name;
        // The list read keeps them in its own state in turn.
        for (const QVariant& item : back->syncDictionaryForFile()->value(QStringLiteral("Items")).toList()) {
            // Texts that were reused are written again with their markers, so they last through
            // more than one round. In the cases where nothing was taken, this loop checks nothing.
            const QString uri =
                item.toMap().value(QStringLiteral("vx-Dict")).toMap().value(VXDictionary::kSourceURI).toString();
            if (c.taken.contains(uri))
                EXPECT_EQ(item.toMap().value(QStringLiteral("vx-DeviceText")).toString(), QStringLiteral("taken ") + uri)
                    << c.name;
        }
    }
}

TEST_F(ItemListStorageTest, EmptyQueuesAreNotWrittenAndRawListsHaveNoSyncForm)
{
    auto raw = listFrom(std::nullopt);
    EXPECT_FALSE(raw->syncDictionaryForFile());
    device.useSyncEngine = true;
    auto list = listFrom(std::nullopt);
    contact(*list, QStringLiteral("Anna"), QStringLiteral("1"));
    const QVariantMap stored = *list->syncDictionaryForFile();
    // Empty queues are left out rather than stored as empty lists, and LastSyncTime is missing
    // because this test sets no sync time. SyncMode is written even when it is 0.
    for (const char* key : {"SyncEngineChanges", "InvisibleDeletionElems", "LastSyncTime"})
        EXPECT_FALSE(stored.contains(QLatin1String(key))) << key;
    EXPECT_EQ(stored.value(QStringLiteral("SyncMode")), QVariant(qlonglong(0)));
    // The sync engine is still on here, so the history setting alone is enough to rule out the
    // sync form.
    device.history = true;                        // a history phone keeps the raw form
    EXPECT_FALSE(listFrom(std::nullopt)->syncDictionaryForFile());
}

// Stored items count only if their LastSyncTime equals the client's time. Otherwise they are set
// aside as zombies until the phone has been read again, and what they know, such as a deletion, is
// then carried over to the items read.
TEST_F(ItemListStorageTest, AStaleStoredStateWaitsAsZombies)
{
    device.useSyncEngine = true;
    device.syncTime = kTime;
    auto list = listFrom(std::nullopt);
    contact(*list, QStringLiteral("Anna"), QStringLiteral("1"))->setDeleted();
    contact(*list, QStringLiteral("Bert"), QStringLiteral("2"));
    const QVariantMap stored = *list->syncDictionaryForFile();

    const struct {
        const char* name;
        QVariant storedTime;
        QVariant clientTime;
        bool stale;
    } cases[] = {{"same time", kTime, kTime, false},
                 {"no stored time", QVariant(), kTime, true},
                 {"other time", QStringLiteral("2026-11-30 09:00:00 +0000"), kTime, true},
                 {"client has none", kTime, QVariant(), true},
                 {"stored time not a string", 5, kTime, true}};
    for (const auto& c : cases) {
        QVariantMap dict = stored;
        // The key is removed first and put back only for a valid value, so "no stored time" tests
        // a missing key and not an empty entry.
        dict.remove(QStringLiteral("LastSyncTime"));
        if (c.storedTime.isValid())
            dict.insert(QStringLiteral("LastSyncTime"), c.storedTime);
        device.syncTime = c.clientTime;
        auto back = listFrom(dict);
        EXPECT_EQ(back->needsInitialRead(), c.stale) << c.name;
        // Zombies appear in neither count, so a stale list looks empty. In the current state both
        // counts are 2, which includes Anna although she is deleted.
        EXPECT_EQ(back->count(), c.stale ? 0 : 2) << c.name;
        EXPECT_EQ(back->allCount(), c.stale ? 0 : 2) << c.name;
        EXPECT_EQ(back->zombies() ? back->zombies()->size() : 0u, c.stale ? 2u : 0u) << c.name;
        EXPECT_EQ(back->description().contains(QLatin1String("  [ZOMBIE] ")), c.stale) << c.name;
        EXPECT_EQ(back->description().contains(QLatin1String("## DELETED ##")), !c.stale) << c.name;
    }

    // The phone is read again: a zombie deleted on the phone marks the item
    // read back under its phone id deleted; stored raw device data waits
    // for conversion.
    device.syncTime = QVariant();
    // With no client time the stored state is stale, so Anna (deleted) and Bert both start as
    // zombies. The two contacts added next have the same record and phone ids and stand for the
    // phone being read again.
    auto stale = listFrom(stored);
    auto again = contact(*stale, QStringLiteral("Anna"), QStringLiteral("1"));
    auto other = contact(*stale, QStringLiteral("Bert"), QStringLiteral("2"));
    // Set after the list was built but before removeZombies(), which is where the list picks it
    // up. Of the two entries only the map with a card is kept, so one item waits for conversion.
    device.storedDeviceData = QVariantMap{
        {QStringLiteral("Items"), QVariantList{QVariantMap{{QStringLiteral("vx-Data"), card(QStringLiteral("N:X;Y\r\n"))},
                                                           {QStringLiteral("SourceURI"), QStringLiteral("5")}},
                                               QStringLiteral("junk")}}};
    stale->removeZombies(true);
    EXPECT_FALSE(stale->needsInitialRead());
    EXPECT_TRUE(again->isDeleted());
    EXPECT_FALSE(other->isDeleted());
    EXPECT_EQ(stale->oldFashionedItems().size(), 1);
}

// An item with a phone id is marked deleted as it becomes a zombie, while one without an id has
// nothing on the phone to delete and keeps its state. The groups stay present as an empty map. The
// return value tells whether anything was done, so a second call gives false.
TEST_F(ItemListStorageTest, MoveAllToZombiesMarksPhoneItemsDeletedAndEmptiesGroups)
{
    device.useSyncEngine = true;
    auto list = listFrom(QVariantMap{{QStringLiteral("Groups"), QVariantMap{{QStringLiteral("g"), QVariantMap()}}}});
    auto onPhone = contact(*list, QStringLiteral("Anna"), QStringLiteral("1"));
    auto fresh = contact(*list, QStringLiteral("Bert"), QString());
    EXPECT_TRUE(list->moveAllToZombies());
    EXPECT_TRUE(list->needsInitialRead());
    EXPECT_EQ(list->zombies()->size(), 2u);
    EXPECT_TRUE(onPhone->isDeleted());
    EXPECT_FALSE(fresh->isDeleted());
    EXPECT_TRUE(list->groups()->isEmpty());
    EXPECT_FALSE(list->moveAllToZombies());       // nothing new to make or empty
}

// Two stored shapes are read: raw entries in "Items", and a separate "Deleted Items" list whose
// entries become deleted elements through their place in it, without a flag. For the latter, the
// record id and parent come from the entry itself and the phone id from inside its "vx-Dict".
TEST_F(ItemListStorageTest, OlderDeletedItemsAndRawEntriesAreRead)
{
    VXDictionary vx;
    vx.setMainObject(QStringLiteral("Gone"), QStringLiteral("first name"));
    vx.setObject(QStringLiteral("4"), VXDictionary::kSourceURI);
    auto list = listFrom(QVariantMap{
        {QStringLiteral("Items"),
         QVariantList{QVariantMap{{QStringLiteral("vx-Data"), card(QStringLiteral("N:Berg;Anna\r\n"))},
                                  {QStringLiteral("SourceURI"), QStringLiteral("1")}}}},
        {QStringLiteral("Deleted Items"),
         QVariantList{QVariantMap{{QStringLiteral("vx-Dict"), vx.realDictionary()},
                                  {QStringLiteral("UUID"), QStringLiteral("Tarnex:d")},
                                  {QStringLiteral("SourceParent"), QStringLiteral("p")}}}}});
    ASSERT_EQ(list->allCount(), 2);
    EXPECT_FALSE(list->objectForURI(QStringLiteral("1"))->isDeleted());   // no flag: not deleted
    const auto gone = list->objectForUUID(QStringLiteral("Tarnex:d"));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_EQ(gone->sourceURI(), QStringLiteral("4"));
    EXPECT_EQ(gone->sourceParentURI(), QStringLiteral("p"));
    // The old key is taken apart in reading and not kept as list info; its items come back under
    // "Items" when the list is written.
    EXPECT_FALSE(list->listInfo().contains(QStringLiteral("Deleted Items")));

    // In a desktop sync list raw entries wait for conversion.
    device.useSyncEngine = true;
    // The raw list writes both items, the deleted one included. A sync list cannot use entries
    // that have a text but no "vx-Dict", so it holds no elements and sets both aside.
    auto synced = listFrom(QVariantMap{{QStringLiteral("Items"), list->dictionaryForFile().value("Items")}});
    EXPECT_EQ(synced->allCount(), 0);
    EXPECT_EQ(synced->oldFashionedItems().size(), 2);
    // Merging adds the same two entries again without looking for duplicates, so the number
    // waiting goes from 2 to 4.
    synced->mergeItems(list->dictionaryForFile());
    EXPECT_EQ(synced->oldFashionedItems().size(), 4);
}

// Bad values are dropped one at a time, each leaving the rest usable. Five entries of "Items" are
// unusable and the sixth gives Anna; the number in the invisible deletions goes while "ok" stays;
// the wrong SyncMode, changes and groups fall back to 0, an empty queue and an empty map.
TEST_F(ItemListStorageTest, StoredEntriesOfTheWrongKindAreSkippedWithALogLine)
{
    VXDictionary vx;
    vx.setMainObject(QStringLiteral("Anna"), QStringLiteral("first name"));
    vx.setObject(QStringLiteral("1"), VXDictionary::kSourceURI);
    const QVariantMap dict{
        {QStringLiteral("Items"),
         QVariantList{QStringLiteral("junk"), 5, QVariantMap(), QVariantMap{{QStringLiteral("vx-Data"), 5}},
                      QVariantMap{{QStringLiteral("vx-Dict"), QStringLiteral("x")}},
                      QVariantMap{{QStringLiteral("vx-Dict"), vx.realDictionary()}}}},
        {QStringLiteral("Deleted Items"), QStringLiteral("not a list")},
        {QStringLiteral("InvisibleDeletionElems"), QVariantList{3, QStringLiteral("ok")}},
        {QStringLiteral("SyncMode"), QStringLiteral("fast")},
        {QStringLiteral("SyncEngineChanges"), QVariantMap{{QStringLiteral("a"), 1}}},
        {QStringLiteral("Groups"), 7}};
    // The collected messages outlive a single test, so they are cleared before counting.
    g_skipped.clear();
    // Installed only around the read, so other messages of the test reach the usual handler.
    const QtMessageHandler previous = qInstallMessageHandler(recordSkipped);
    auto list = listFrom(dict);
    qInstallMessageHandler(previous);
    EXPECT_EQ(list->allCount(), 1);
    EXPECT_EQ(list->invisibleDeletion(), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(list->syncModeFromFile(), 0);
    EXPECT_TRUE(list->changesForSyncEngine().isEmpty());
    EXPECT_EQ(list->groups(), std::optional<QVariantMap>(QVariantMap()));
    EXPECT_GE(g_skipped.size(), 9) << g_skipped.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ItemListStorageTest, DiffCommandsReplaceChangedItemsAndDeleteGoneOnes)
{
    auto list = listFrom(QVariantMap{{QStringLiteral("SyncML-Protocol"), QStringLiteral("Phone")}});
    for (const char* uri : {"1", "2", "3"})
        list->addObject(fromText(card(QStringLiteral("N:Berg;Anna%1\r\n").arg(QLatin1String(uri))), "Phone",
                                 QLatin1String(uri)));
    // The copy must not share its elements with the list: it stands for the earlier state, and the
    // edits below would otherwise show up on both sides.
    auto same = list->copy();
    // No difference is reported as no value at all, not as an empty list of commands.
    EXPECT_FALSE(list->createDiffCommands(*same));
    EXPECT_FALSE(list->createOldfashionedDiffCommands(*same));

    auto changed = std::dynamic_pointer_cast<QVVCardElem>(list->objectForURI(QStringLiteral("1")));
    (*changed->mainDict())[QStringLiteral("first name")] = QStringLiteral("Zora");
    // The name was edited directly in the dictionary, so the element has to be told of the change
    // for its text to be made anew.
    changed->setChanged();
    list->removeObject(list->objectForURI(QStringLiteral("2")));
    const auto commands = list->createDiffCommands(*same);
    ASSERT_TRUE(commands);
    // Item 1 was changed and gives a Replace, item 2 was removed and gives a Delete, and item 3 is
    // the same on both sides and gives nothing.
    ASSERT_EQ(commands->size(), 2);
    const QVariantMap replace = commands->at(0).toMap();
    EXPECT_EQ(replace.value("Command"), QVariant(QStringLiteral("Replace")));
    EXPECT_EQ(replace.value("SourceURI"), QVariant(QStringLiteral("1")));
    EXPECT_TRUE(replace.value("vx-Data").toString().contains(QLatin1String("Zora")));
    // The key is present only for an item that has a parent.
    EXPECT_FALSE(replace.contains(QStringLiteral("SourceParent")));
    const QVariantMap remove = commands->at(1).toMap();
    EXPECT_EQ(remove.value("Command"), QVariant(QStringLiteral("Delete")));
    EXPECT_EQ(remove.value("SourceURI"), QVariant(QStringLiteral("2")));
    EXPECT_EQ(list->holdDict().value("Items").toList().size(), 2);   // the raw form rewritten

    // A raw dictionary replaces every item; list info keys are only added.
    same->replaceData(QVariantMap{{QStringLiteral("Items"),
                                   QVariantList{QVariantMap{{QStringLiteral("vx-Data"), card(QStringLiteral("N:Neu;Nina\r\n"))},
                                                            {QStringLiteral("SourceURI"), QStringLiteral("8")},
                                                            {QStringLiteral("TEMP_DELETED_FLAG"), true}},
                                                QStringLiteral("junk")}}});
    // The copy's items 1 to 3 are gone, the string entry is dropped, and item 8 comes in as
    // deleted because of its flag.
    ASSERT_EQ(same->allCount(), 1);
    EXPECT_TRUE(same->objectForURI(QStringLiteral("8"))->isDeleted());
    EXPECT_EQ(same->objectForURI(QStringLiteral("1")), nullptr);
    same->addOtherListinfo({{QStringLiteral("SyncML-Protocol"), QStringLiteral("Other")}, {QStringLiteral("New"), 1}});
    EXPECT_EQ(same->listInfo().value(QStringLiteral("SyncML-Protocol")), QVariant(QStringLiteral("Phone")));
    EXPECT_EQ(same->listInfo().value(QStringLiteral("New")), QVariant(1));

    // An invalid data value leaves out the "vx-Data" key instead of storing an empty one.
    EXPECT_EQ(QVSyncElemList::makeDiffCommand(QStringLiteral("Delete"), QStringLiteral("5"), QVariant(),
                                              QStringLiteral("p")),
              (QVariantMap{{"Command", "Delete"}, {"SourceURI", "5"}, {"SourceParent", "p"}}));
}

// The history's base: a copy of the phone's items that the next difference
// is made against, and moved on by that difference.
TEST_F(ItemListStorageTest, AHistoryBaseGivesTheSameDifferencesAsAWholeCopy)
{
    auto list = listFrom(QVariantMap{{QStringLiteral("SyncML-Protocol"), QStringLiteral("Phone")}});
    // The names double as phone ids and are added unsorted, so the comparison of ids also shows
    // that the base gives its items in the same order as the list.
    for (const char* name : {"Zora", "Anna", "Mia", "Bert"})
        list->addObject(fromText(card(QStringLiteral("N:Berg;%1\r\n").arg(QLatin1String(name))), "Phone",
                                 QLatin1String(name)));
    auto base = list->copyOfPhoneItems();
    const auto uris = [](QVSyncElemList& of) {
        QStringList found;
        for (int n = 0; n < of.count(); ++n)
            found.append(of.objectAtIndex(n)->sourceURI());
        return found;
    };
    EXPECT_EQ(uris(*base), uris(*list));
    EXPECT_FALSE(list->createDiffCommands(*base));

    // Turns commands into sorted strings such as "Delete Anna", since the two kinds of copy need
    // not give them in the same order. No commands at all becomes an empty list.
    const auto sortedCommands = [](const std::optional<QVariantList>& commands) {
        QStringList found;
        for (const QVariant& command : commands.value_or(QVariantList()))
            found.append(command.toMap().value("Command").toString() + " " + command.toMap().value("SourceURI").toString());
        found.sort();
        return found;
    };
    // Both the base and this copy have to be taken before the edits, so that they hold the same
    // earlier state.
    auto whole = list->copy();
    auto changed = std::dynamic_pointer_cast<QVVCardElem>(list->objectForURI(QStringLiteral("Mia")));
    (*changed->mainDict())[QStringLiteral("first name")] = QStringLiteral("Mila");
    changed->setChanged();
    list->removeObject(list->objectForURI(QStringLiteral("Anna")));
    list->addObject(fromText(card(QStringLiteral("N:Berg;Carl\r\n")), "Phone", QStringLiteral("Carl")));
    const auto commands = list->createDiffCommands(*base);
    EXPECT_EQ(sortedCommands(commands), sortedCommands(list->createDiffCommands(*whole)));
    // A new item is sent as a Replace, just like a changed one; there is no separate command for
    // adding.
    EXPECT_EQ(sortedCommands(commands), QStringList({"Delete Anna", "Replace Carl", "Replace Mia"}));
    // Asked for at most n, it stops at the first past n.
    for (qsizetype atMost : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(atMost);
        const auto some = list->createDiffCommands(*base, atMost);
        ASSERT_TRUE(some);
        // There are three differences, so limits of 0, 1 and 2 give 1, 2 and 3 commands, and 3 and
        // 4 give 3 as well. A result larger than the limit tells the caller that there are too
        // many.
        EXPECT_EQ(some->size(), std::min<qsizetype>(atMost + 1, 3));
    }
    // Found by address alone: Carl new and Anna gone, not Mia's change; and
    // no more than one past what is asked for.
    EXPECT_EQ(list->countMissingAndGone(*base, 5), 2);
    EXPECT_EQ(list->countMissingAndGone(*base, 0), 1);
    // Seen from the base, Carl is the one gone and Anna the one missing, so the sum stays 2.
    EXPECT_EQ(base->countMissingAndGone(*list, 5), 2) << "the other way round";

    // Moved on by the difference, the base holds what the list holds.
    ASSERT_TRUE(commands);
    // The commands were made against the base as it still stands, with the list unchanged since;
    // they fit only that pair of states.
    base->applyDiffCommands(*commands, *list);
    EXPECT_FALSE(list->createDiffCommands(*base));
    // Ids are sorted because the base may hold its items in another order after being moved on;
    // the contents were already compared by the empty difference above.
    QStringList inBase = uris(*base), inList = uris(*list);
    inBase.sort();
    inList.sort();
    EXPECT_EQ(inBase, inList);
}

} // namespace
