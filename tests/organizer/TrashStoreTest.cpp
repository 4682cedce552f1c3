/*
 * Runs the trash store without a window: expiry at load, the file round trip, the dirty flag,
 * loading on a thread while items arrive, damaged files and entries, duplicates, and the text
 * forms of an entry. The fixture gives each test a new folder with no trash file in it, so a test
 * first fills the file, through writeFile or through a store that writes it. Another TrashManager
 * on the same path then plays the next program start, while storedEntries reads the file past the
 * store. A store has to load or be given items before its contents and dirty flag mean anything.
 */
#include "PinnedLocale.h"
#include "TrashTestSupport.h"
#include "VirtualTime.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFileInfo>

#include <cstdlib>

using namespace trashtest;

namespace {

class TrashStoreTest : public TrashTest { };

// Reads the platform clock and not QDateTime's own, so entry dates in these tests follow whatever
// time that clock reports.
QDateTime storeNow()
{
    return platform::Clock::instance().currentDateTime();
}

} // namespace

TEST_F(TrashStoreTest, ExpiryKeepsExactlyThePeriodAndDropsOneSecondMore)
{
    struct Case {
        QVariant setting; // "Empty trash after"
        qint64 days;      // the period in force
    };
    // An unset period and a period of 0 both mean 61 days; 5 stands for itself.
    for (const Case& c : {Case{QVariant(), 61}, Case{QVariant(0), 61}, Case{QVariant(5), 5}}) {
        platform::UserDefaults::standard().setObject(QStringLiteral("Empty trash after"), c.setting);
        // In seconds, as loadTrashFile takes it: 5 days are 432000, 61 days are 5270400.
        const qint64 period = c.days * 86400;
        const QDateTime now = storeNow();
        // With a period of 432000, the entries are 431998 and 432001 seconds old at now. The two
        // seconds of margin on the first let the store further down, which reads the clock itself,
        // still keep it. The explicit load at now + 2 sees ages of 432000 and 432003, so it keeps
        // the first just at the limit and drops the second.
        writeFile({fileEntry(contactText("Kept", "A"), 0, now.addSecs(-period + 2)),
                   fileEntry(contactText("Dropped", "B"), 0, now.addSecs(-period - 1))});
        // The load reads the clock when it starts: two seconds early makes
        // the first entry exactly period seconds old.
        const TrashManager::Loaded loaded = TrashManager::loadTrashFile(fileName, period, now.addSecs(2));
        ASSERT_EQ(loaded.elems.size(), 1) << c.days;
        EXPECT_TRUE(loaded.droppedExpired);
        EXPECT_EQ(loaded.elems.first()->getTitleForList(), "A Kept");

        // The store writes the file at termination without other changes.
        TrashManager store(fileName);
        // This load is handed neither a period nor a time. In the 5-day case a store that still
        // went by 61 days would count 2 entries here.
        store.readFromDisk();
        EXPECT_EQ(store.count(), 1);
        // Dropping an expired entry counts as a change, because the file still holds both entries
        // until the write below.
        EXPECT_TRUE(store.isDirty());
        EXPECT_TRUE(store.writeToDisk());
        EXPECT_EQ(storedEntries().size(), 1);
    }
}

TEST_F(TrashStoreTest, EntriesRoundTripThroughTheFile)
{
    TrashManager store(fileName);
    store.readFromDisk();
    EXPECT_FALSE(store.writeToDisk()) << "a first start that trashed nothing writes nothing";
    EXPECT_FALSE(QFileInfo::exists(fileName));

    // Phone, item and conflict flag make up an entry; the flag is false here and true for the
    // event, and both values are looked up in the file below.
    store.putItemToTrash(contact("Berg", "Carl"), testPhone(), false);
    store.putItemToTrash(fromText(event("Dentist")), testPhone(), true);
    EXPECT_TRUE(store.writeToDisk());
    EXPECT_FALSE(store.writeToDisk()) << "unchanged since the write";

    const QVariantMap root = platform::plist::readFile(fileName).toMap();
    EXPECT_EQ(root.value("Version"), QVariant(QStringLiteral("1")));
    const QVariantList entries = root.value("TrashList").toList();
    ASSERT_EQ(entries.size(), 2);
    const QVariantMap first = entries.at(0).toMap();
    EXPECT_EQ(first.value("deviceName"), "Anna's phone");
    EXPECT_EQ(first.value("deviceID"), "42");
    EXPECT_EQ(first.value("deviceIdentifier"), "LG+KU990");
    EXPECT_EQ(first.value("property").toInt(), 0);
    EXPECT_EQ(first.value("isConflict"), QVariant(false));
    EXPECT_TRUE(first.value("vxData").toString().contains("N:Berg;Carl"));
    // The moment of trashing isn't known to the test, so just the form is checked, such as
    // "2024-03-07 09:05:30 +0100".
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$")
                    .match(first.value("trashedDate").toString())
                    .hasMatch());
    // The item class goes into the file as a number: 0 for the contact above, 1 for this event.
    EXPECT_EQ(entries.at(1).toMap().value("property").toInt(), 1);
    EXPECT_EQ(entries.at(1).toMap().value("isConflict"), QVariant(true));

    TrashManager again(fileName);
    EXPECT_TRUE(again.readFromDisk());
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.objectAtIndex(0)->getTitleForList(), store.objectAtIndex(0)->getTitleForList());
    // Compared in whole seconds, since the file's date text has no fraction while the date in
    // memory may have one.
    EXPECT_EQ(again.objectAtIndex(0)->trashedDate().toSecsSinceEpoch(),
              store.objectAtIndex(0)->trashedDate().toSecsSinceEpoch());
    EXPECT_TRUE(again.objectAtIndex(1)->isConflict());
    EXPECT_FALSE(again.isDirty());
    EXPECT_FALSE(again.writeToDisk()) << "a store unchanged since the load writes nothing";

    // For the plistlib check: the file as the store wrote it.
    if (const char* out = std::getenv("MARVESTO_TRASH_FILE_OUT")) {
        // QFile::copy doesn't overwrite, so the named file must not exist yet or this assertion
        // fails.
        ASSERT_TRUE(QFile::copy(fileName, QString::fromLocal8Bit(out)));
    }
}

TEST_F(TrashStoreTest, EveryChangeMarksTheStoreForWriting)
{
    struct Case {
        const char* what;
        std::function<void(TrashManager&)> change;
    };
    // Each change runs on a store of two entries, so index 1 exists and mid(1) leaves one entry.
    // Afterwards the first three cases hold 1 entry, emptyTrash 0 and deleteAllURIs 2.
    const std::vector<Case> cases = {
        {"deleteElem", [](TrashManager& s) { s.deleteElem(s.objectAtIndex(0)); }},
        {"deleteElemsFromList", [](TrashManager& s) { s.deleteElemsFromList({s.objectAtIndex(1)}); }},
        {"setList", [](TrashManager& s) { s.setList(s.getList().mid(1)); }},
        {"emptyTrash", [](TrashManager& s) { s.emptyTrash(); }},
        {"deleteAllURIs", [](TrashManager& s) { s.deleteAllURIs(); }},
    };
    for (const Case& c : cases) {
        {
            // All cases share one file, and a case such as emptyTrash leaves nothing in it to
            // change, so each case fills it again first.
            TrashManager store(fileName);
            store.putItemToTrash(contact("Berg", "Carl"), testPhone(), false);
            store.putItemToTrash(contact("Lee", "Ann"), testPhone(), false);
            ASSERT_TRUE(store.writeToDisk());
        }
        TrashManager store(fileName);
        store.readFromDisk();
        // The flag must be clear before the change; otherwise the check after it would prove
        // nothing about the change.
        ASSERT_FALSE(store.isDirty());
        c.change(store);
        EXPECT_TRUE(store.isDirty()) << c.what;
        EXPECT_TRUE(store.writeToDisk()) << c.what;
        TrashManager reread(fileName);
        reread.readFromDisk();
        EXPECT_EQ(reread.count(), store.count()) << c.what << ": the change reached the file";
    }
}

TEST_F(TrashStoreTest, DeleteAllURIsClearsEveryPhoneIdAndNotifies)
{
    TrashManager store(fileName);
    store.putItemToTrash(contact("Berg", "Carl"), testPhone(), false);
    store.putItemToTrash(fromText(event("Dentist"), "Phone", QStringLiteral("9")), testPhone(), false);
    // Makes sure there is a URI to clear, or the loop below would pass without deleteAllURIs doing
    // a thing.
    ASSERT_FALSE(store.objectAtIndex(0)->syncElem()->sourceURI().isEmpty());
    int notified = 0;
    // Registered after both items are in, so whatever adding them posts isn't counted. The
    // callback writes to a local variable, so the observer is removed again before the test ends.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("QV-TrashListHasChanged-Notification"), nullptr, [&](auto&) { ++notified; });
    store.deleteAllURIs();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    for (const TrashElemPtr& elem : store.elems())
        EXPECT_TRUE(elem->syncElem()->sourceURI().isEmpty());
    // One notification for the whole call, although two entries changed.
    EXPECT_EQ(notified, 1);
}

TEST_F(TrashStoreTest, AnItemTrashedDuringTheLoadIsKeptOnce)
{
    QVariantList entries;
    // Dated now, so that expiry takes none of them out and the count stays exact.
    for (int i = 0; i < 200; ++i)
        entries.append(fileEntry(contactText(QStringLiteral("Stored%1").arg(i), "X"), 0, storeNow()));
    writeFile(entries);

    TrashManager store(fileName);
    store.readFromDiskThread();
    // Comes straight after the thread is started, with no wait between, so the loaded list has to
    // be joined with an item the store already holds.
    store.putItemToTrash(contact("During", "Load"), testPhone(), false);
    {
        // The loader is a real thread: each pass of the wait gives it time.
        testing_support::OutsideInputScope outside(0.01);
        ASSERT_TRUE(testing_support::runUntil([&] { return !store.isLoading(); }, 300));
    }
    testing_support::runFor(0.1); // the queued hand-over after the join finds nothing
    // 200 stored entries and the one trashed meanwhile. A list that replaced the new item would
    // give 200, one joined twice more than 201.
    ASSERT_EQ(store.count(), 201);
    int during = 0;
    for (const TrashElemPtr& elem : store.elems())
        during += elem->getTitleForList() == "Load During";
    EXPECT_EQ(during, 1);
    // Loaded entries go first and the item trashed during the load after them, which keeps the
    // order of trashing.
    EXPECT_EQ(store.elems().last()->getTitleForList(), "Load During");

    // A write while the load still runs keeps the stored entries.
    TrashManager second(fileName);
    // The first store never wrote, so the file still holds the 200 entries. The write has to bring
    // them in before it replaces the file: 200 + 1 = 201, where the store's own item alone would
    // give 1.
    second.readFromDiskThread();
    second.putItemToTrash(contact("Quick", "Quit"), testPhone(), false);
    ASSERT_TRUE(second.writeToDisk());
    EXPECT_EQ(storedEntries().size(), 201);
}

TEST_F(TrashStoreTest, DamagedOrStrangeFilesNeverCrashAndLoseNothingReadable)
{
    // Not a property list: moved aside (an older one replaced), empty trash.
    {
        // An older moved file is put there first, so that the check of its contents below shows it
        // was replaced and not kept.
        QFile bad(fileName + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("older");
    }
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Well-formed up to where it breaks off, with the array and dictionaries left open, as a
        // write cut short would leave it.
        file.write("<?xml version=\"1.0\"?><plist><dict><key>TrashList</key><array><dict>");
    }
    TrashManager store(fileName);
    EXPECT_FALSE(store.readFromDisk());
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(fileName));
    QFile moved(fileName + ".bad");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll().startsWith("<?xml"));

    // A root without a list of entries: the same.
    ASSERT_TRUE(platform::plist::writeFile(fileName, QVariantList{1, 2}));
    EXPECT_FALSE(TrashManager::loadTrashFile(fileName, 86400, storeNow()).listRead);
    EXPECT_TRUE(QFileInfo::exists(fileName + ".bad"));

    // A folder in its place is not read (and left alone).
    ASSERT_TRUE(QDir().mkpath(fileName));
    // mkpath can make this folder because the load above moved the file away; a file still
    // standing at that path would make it fail.
    EXPECT_FALSE(TrashManager::loadTrashFile(fileName, 86400, storeNow()).listRead);
    EXPECT_TRUE(QFileInfo(fileName).isDir());
    ASSERT_TRUE(QDir(fileName).removeRecursively());
}

TEST_F(TrashStoreTest, BadEntriesAreSkippedOneByOne)
{
    const QDateTime now = storeNow();
    // Starts from a good entry and alters a single key, so each bad entry has one reason to be
    // skipped. A valid value replaces the key's value, an invalid QVariant takes the key out.
    auto with = [&](const char* key, const QVariant& value) {
        QVariantMap entry = fileEntry(contactText("Bad", "Entry"), 0, now);
        if (value.isValid())
            entry.insert(QLatin1String(key), value);
        else
            entry.remove(QLatin1String(key));
        return QVariant(entry);
    };
    // Eleven entries, of which three survive: the two good ones and the note. Types count as well
    // as values: a number as deviceName or the text "0" as property is refused, though either
    // could be converted. 2024-02-30 has the right form but is no day. The version "7" doesn't
    // keep the file from loading.
    writeFile({fileEntry(contactText("Good", "First"), 0, now), with("vxData", QVariant()), with("deviceName", 5),
               with("trashedDate", "yesterday"), with("trashedDate", "2024-02-30 10:00:00 +0100"),
               with("isConflict", "no"), with("property", "0"), with("vxData", "no card in here"),
               QVariant(QStringLiteral("not a dictionary")), fileEntry(contactText("Good", "Second"), 0, now),
               fileEntry(QStringLiteral("a note"), -1, now)},
              QStringLiteral("7"));
    TrashManager store(fileName);
    EXPECT_TRUE(store.readFromDisk());
    ASSERT_EQ(store.count(), 3);
    EXPECT_EQ(store.objectAtIndex(0)->getTitleForList(), "First Good");
    EXPECT_EQ(store.objectAtIndex(1)->getTitleForList(), "Second Good");
    // Another item class: listed as "???", gone after the next write, which
    // is of version "1".
    EXPECT_EQ(store.objectAtIndex(2)->getTitleForList(), "???");
    EXPECT_FALSE(store.objectAtIndex(2)->getFieldsAndContents());
    store.deleteElem(store.objectAtIndex(0));
    ASSERT_TRUE(store.writeToDisk());
    EXPECT_EQ(storedEntries().size(), 1);
    EXPECT_EQ(platform::plist::readFile(fileName).toMap().value("Version"), QVariant(QStringLiteral("1")));
}

TEST_F(TrashStoreTest, TheItemListsHandTheirItemsHere)
{
    TrashManager store(fileName);
    // Calls go through the interface that an item list is given as its trash. There the phone is a
    // mere name, not a TrashPhone.
    ItemTrash& trash = store;
    auto removed = contact("Berg", "Carl");
    trash.putItemToTrash(removed, QStringLiteral("Somebody's phone"), true);
    ASSERT_EQ(store.count(), 1);
    const TrashElemPtr elem = store.objectAtIndex(0);
    EXPECT_NE(elem->syncElem(), removed) << "the trash keeps a copy";
    EXPECT_EQ(elem->deviceName(), "Somebody's phone");
    EXPECT_TRUE(elem->isConflict());
    EXPECT_EQ(elem->getType(), 0);

    // A list's snapshot of the trash comes back as it was.
    const QVariantList snapshot = trash.getList();
    store.emptyTrash();
    trash.setList(snapshot);
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.objectAtIndex(0), elem);
}

// A version of an item trashed again (a sync stopped and run again meeting
// the sides as before) is kept once, whether the trash holds it from this
// run or from its file; another version, another phone or another reason
// makes an entry of its own.
TEST_F(TrashStoreTest, TheSameVersionTrashedAgainIsKeptOnce)
{
    {
        TrashManager store(fileName);
        store.readFromDisk();
        store.putItemToTrash(contact("Berg", "Carl"), testPhone(), true);
        store.putItemToTrash(contact("Berg", "Carl"), testPhone(), true);
        EXPECT_EQ(store.count(), 1);
        // Each of the next three puts differs from the first entry in one respect: the name, the
        // conflict flag, then the phone. That makes 1 + 3 = 4 entries.
        store.putItemToTrash(contact("Berg", "Carla"), testPhone(), true);
        store.putItemToTrash(contact("Berg", "Carl"), testPhone(), false);
        // The deviceID stays "42"; a different name and identifier are enough to make it another
        // phone.
        TrashPhone other = testPhone();
        other.deviceName = QStringLiteral("Another phone");
        other.deviceIdentifier = QStringLiteral("another-id");
        store.putItemToTrash(contact("Berg", "Carl"), other, true);
        EXPECT_EQ(store.count(), 4);
        // Taken out by the user and trashed again: kept again.
        store.deleteElem(store.objectAtIndex(0));
        store.putItemToTrash(contact("Berg", "Carl"), testPhone(), true);
        EXPECT_EQ(store.count(), 4);
        ASSERT_TRUE(store.writeToDisk());
    }
    // The next start: trashed again while the file loads, and after.
    TrashManager store(fileName);
    store.readFromDiskThread();
    // The file already holds this version, but the store may not know that yet, so the duplicate
    // has to be found when the two lists are joined.
    store.putItemToTrash(contact("Berg", "Carla"), testPhone(), true);
    {
        testing_support::OutsideInputScope outside(0.01);
        ASSERT_TRUE(testing_support::runUntil([&] { return !store.isLoading(); }, 300));
    }
    testing_support::runFor(0.1);
    EXPECT_EQ(store.count(), 4);
    store.putItemToTrash(contact("Berg", "Carl"), testPhone(), false);
    EXPECT_EQ(store.count(), 4);
    // The result isn't checked, since what matters is the file's content and not whether anything
    // was left to write.
    store.writeToDisk();
    EXPECT_EQ(storedEntries().size(), 4);
}

TEST_F(TrashStoreTest, EntryTextsAndSortValues)
{
    // The date text below depends on the locale, so it is fixed for the length of this test.
    PinnedLocale english("en_US");
    const QDateTime trashed(QDate(2024, 3, 7), QTime(9, 5, 30), Qt::LocalTime);
    const TrashElem elem(contact("Berg", "Carl"), testPhone(), true, trashed);
    EXPECT_EQ(elem.formattedDate(), "3/7/24, 9:05 AM");
    EXPECT_EQ(elem.valueForKey("title"), "Carl Berg");
    // The sort value of a contact is 1 although its getType() is 0, so the two numbers can't be
    // used for each other.
    EXPECT_EQ(elem.valueForKey("type"), 1);
    EXPECT_EQ(elem.valueForKey("date"), trashed);
    EXPECT_EQ(elem.valueForKey("phone"), "Anna's phone");
    EXPECT_FALSE(elem.valueForKey("other").isValid());
    const auto details = elem.getFieldsAndContents();
    ASSERT_TRUE(details);
    // The two lists are parallel: a field name and its content share an index, and the window
    // fills its detail rows by it.
    EXPECT_EQ(details->fields.size(), details->contents.size());
    EXPECT_FALSE(details->fields.isEmpty());

    // The file's date text, the zone offset included, reads back to the
    // same moment; texts that are not such a date read as none.
    for (const QDateTime& date : {trashed, QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59), Qt::UTC)}) {
        const QString text = TrashElem::dateDescription(date);
        // QDateTime compares moments, not zones, so the UTC date passes whichever zone the parsed
        // one carries.
        EXPECT_EQ(TrashElem::dateFromDescription(text), date) << text.toStdString();
    }
    EXPECT_EQ(TrashElem::dateDescription(trashed), "2024-03-07 09:05:30 +0100");
    // In turn: empty, no offset, a "T" for the blank, a month 13, and an offset of a full day.
    for (const char* text : {"", "2024-03-07 09:05:30", "2024-03-07T09:05:30 +0100", "2024-13-07 09:05:30 +0100",
                             "2024-03-07 09:05:30 +2400"})
        EXPECT_FALSE(TrashElem::dateFromDescription(QLatin1String(text)).isValid()) << text;
}
