/*
 * Checks the encrypted SQLite database of phone descriptions: row lookups, inheritance between
 * rows, and opening files with the right or wrong key. The getDict calls return one row as stored,
 * while the getSettings calls also follow InheritsFrom and merge the parents in. The lookup tests
 * share one file built from the rows below and open it anew for each test. The opening tests build
 * their own files and also exercise the process-wide shared database, which they reset afterwards.
 */
#include "DeviceDBTestSupport.h"

#include "device/DeviceDBPassPhrase.h"
#include "device/QVSyncDeviceDB.h"
#include "device/SyncDescriptionServer.h"
#include "device/qvDeviceDB.h"
#include "device/sqlcryptQuickLiteDatabase.h"
#include "platform/Exception.h"
#include "BuildPaths.h"
#include "TestEnvironment.h"

// Has to stand before the include: sqlite3.h declares sqlite3_key only when this is defined.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The tests depend on the exact rows and their order. Two rows carry USB numbers and three the LG
// flag, so adding another of either kind changes the expected lists. Ids are text: '10000' and
// '010000' are different rows. In a row with a parent, an empty string and NULL both mean "take
// the parent's value", while "-" means "no value, not even the parent's".
const char kRows[] = R"SQL(
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('10000', 'Unknown+Unknown', 'Unknown');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('10042', 'Test+Forty-Two', 'M42');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('19999', 'Test+Last-Small', 'M19999');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('010000', 'Test+Leading-Zero', 'M010000');

-- grandparent -> parent -> child, plus a model rejecting a folder
INSERT INTO Dorvanti (Identification, Manufacturer, SoundsFolder, PicturesFolder, VideosFolder, ThemesFolder)
    VALUES ('Fam+Top', 'TopMaker', 'TopSounds', 'TopPictures', 'TopVideos', 'TopThemes');
INSERT INTO Dorvanti (Identification, InheritsFrom, PicturesFolder, VideosFolder)
    VALUES ('Fam+Middle', 'Fam+Top', 'MiddlePictures', '');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom, Model, SoundsFolder, VideosFolder, ThemesFolder)
    VALUES ('15001', 'Test+Child', 'Fam+Middle', 'Child', '', NULL, '-');

-- no parent: keeps its "-", loses its NULL columns
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, ThemesFolder, SoundsFolder)
    VALUES ('15002', 'Test+Orphan', 'Orphan', '-', NULL);
-- no id and no parent
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('0', 'Test+NoID', 'NoID');
-- a model inheriting without an id of its own
INSERT INTO Dorvanti (Identification, InheritsFrom, Model, ThemesFolder)
    VALUES ('Test+InheritsNoID', 'Fam+Top', 'InheritsNoID', '-');

-- broken data
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom) VALUES ('15010', 'Loop+A', 'Loop+B');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom) VALUES ('15011', 'Loop+B', 'Loop+A');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom) VALUES ('15012', 'Loop+Self', 'Loop+Self');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom) VALUES ('15013', 'Test+Orphaned', 'Gone+Away');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom) VALUES ('15014', 'Test+DeepOrphan', 'Test+Orphaned');

-- a quote in an identification
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('15020', 'Bob''s+Phone', 'Quoted');

-- USB numbers in either product column
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, USB_Vendor, DT_USB_Model, PS_USB_Model)
    VALUES ('15030', 'Usb+Phone', 'UsbPhone', '4100', '24576', '24577');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom, Model, USB_Vendor, DT_USB_Model, ThemesFolder)
    VALUES ('15031', 'Usb+Child', 'Fam+Top', 'UsbChild', '4100', '30000', '-');

-- editions
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, OfficiallyReleased, supportsTarnexLG)
    VALUES ('15040', 'Lg+Released', 'Released', '1', '1');
INSERT INTO Dorvanti (DEVICE_ID, Identification, Model, supportsTarnexLG)
    VALUES ('15041', 'Lg+Unreleased', 'Unreleased', '1');
INSERT INTO Dorvanti (DEVICE_ID, Identification, InheritsFrom, Model, OfficiallyReleased, supportsTarnexLG)
    VALUES ('15042', 'Lg+LostParent', 'Gone+Away', 'LostParent', '1', '1');

INSERT INTO SyncML (SyncMLProtocol, IgnoreProperties) VALUES ('UNKNOWN', 'X-UNKNOWN');
INSERT INTO SyncML (SyncMLProtocol, IgnoreProperties, IgnoreElements)
    VALUES ('Lists', 'a, b,c', ',  first,,second,');
INSERT INTO SyncML (SyncMLProtocol) VALUES ('NoLists');
)SQL";

class DeviceDatabaseTest : public ::testing::Test {
protected:
    // Building the encrypted file once for the suite is enough, as the tests only read from it.
    static void SetUpTestSuite()
    {
        s_path = buildTestDeviceDB(QStringLiteral("lookups"), QString::fromUtf8(kRows));
        ASSERT_FALSE(s_path.isEmpty());
    }

    void SetUp() override
    {
        // Each test gets its own database object on the common file, so nothing an object keeps
        // reaches the next test.
        db = std::make_shared<qvDeviceDB>();
        ASSERT_TRUE(db->openDB(s_path));
    }

    static inline QString s_path;
    std::shared_ptr<qvDeviceDB> db;
};

// A missing row or column gives an empty string here, which equals none of the model names the
// tests expect.
QString model(const QVariantMap& row)
{
    return row.value(QStringLiteral("Dorvanti.Model")).toString();
}

TEST_F(DeviceDatabaseTest, SmallIdsNameTheRowTenThousandHigher)
{
    struct Case {
        QVariant id;
        const char* text;
        const char* model;
    };
    // Numbers below 10000 are moved up: 42 becomes 10042, and 9999, the last one moved, becomes
    // 19999. 10000 stays as it is. A missing id or "abc" counts as 0 and so ends at 10000, the row
    // for unknown phones. "010000" is not small, so its text is kept with the zero and names a row
    // of its own.
    const Case cases[] = {
        {42, "10042", "M42"},
        {QStringLiteral("42"), "10042", "M42"},
        {9999, "19999", "M19999"},
        {10000, "10000", "Unknown"},
        {QVariant(), "10000", "Unknown"},
        {QStringLiteral("abc"), "10000", "Unknown"},
        {QStringLiteral("010000"), "010000", "M010000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toString().toStdString());
        // Text and row are checked apart, so a failure shows whether the conversion or the query
        // went wrong.
        EXPECT_EQ(qvDeviceDB::deviceIDText(c.id), QString::fromLatin1(c.text));
        EXPECT_EQ(model(db->getDictForDeviceByID(c.id)), QString::fromLatin1(c.model));
    }
    // 4711 becomes 14711, which no row has. The answer is an empty map, not the row for unknown
    // phones.
    EXPECT_TRUE(db->getDictForDeviceByID(4711).isEmpty());
}

TEST_F(DeviceDatabaseTest, RowsComeBackKeyedByTableAndColumnWithoutNulls)
{
    // This call returns the bare row, so "-" is still an ordinary value here.
    const QVariantMap row = db->getDictForDevice(QStringLiteral("Test+Orphan"));
    EXPECT_EQ(row.value(QStringLiteral("Dorvanti.DEVICE_ID")).toString(), QStringLiteral("15002"));
    EXPECT_EQ(row.value(QStringLiteral("Dorvanti.ThemesFolder")).toString(), QStringLiteral("-"));
    // A NULL column is absent from the map, not present with an empty value, which is why
    // contains() is asked.
    EXPECT_FALSE(row.contains(QStringLiteral("Dorvanti.SoundsFolder")));
    EXPECT_FALSE(row.contains(QStringLiteral("Dorvanti.InheritsFrom")));
}

TEST_F(DeviceDatabaseTest, InheritanceMergesTheChainFromTheTop)
{
    // The chain is Test+Child, Fam+Middle, Fam+Top. A value is taken from the nearest row that has
    // one.
    const QVariantMap settings = db->getSettingsForDeviceByID(15001);
    // empty own value: the parent's (here the grandparent's through the parent)
    EXPECT_EQ(settings.value(QStringLiteral("Dorvanti.SoundsFolder")).toString(), QStringLiteral("TopSounds"));
    // the parent overrides the grandparent
    EXPECT_EQ(settings.value(QStringLiteral("Dorvanti.PicturesFolder")).toString(), QStringLiteral("MiddlePictures"));
    // NULL in the child, empty in the parent: the grandparent's
    EXPECT_EQ(settings.value(QStringLiteral("Dorvanti.VideosFolder")).toString(), QStringLiteral("TopVideos"));
    // Only the top row names a manufacturer, so this value has come down two levels.
    EXPECT_EQ(settings.value(QStringLiteral("Dorvanti.Manufacturer")).toString(), QStringLiteral("TopMaker"));
    // "-" removes the key altogether
    EXPECT_FALSE(settings.contains(QStringLiteral("Dorvanti.ThemesFolder")));
    EXPECT_EQ(model(settings), QStringLiteral("Child"));
    // The child's own identification survives the merge, although both parents have one too.
    EXPECT_EQ(settings.value(QStringLiteral("Dorvanti.Identification")).toString(), QStringLiteral("Test+Child"));
    // Lookup by id, by device name and by identification must end in the same merged map.
    EXPECT_EQ(settings, db->getSettingsForDevice(QStringLiteral("Test+Child")));
    EXPECT_EQ(settings, db->getSettingsForIdentification(QStringLiteral("Test+Child")));
}

TEST_F(DeviceDatabaseTest, ModelsWithoutParentOrId)
{
    // A row without a parent is returned unmerged and "-" is not removed, since there is no
    // inherited value to reject.
    const QVariantMap orphan = db->getSettingsForDeviceByID(15002);
    EXPECT_EQ(orphan.value(QStringLiteral("Dorvanti.ThemesFolder")).toString(), QStringLiteral("-"));
    EXPECT_FALSE(orphan.contains(QStringLiteral("Dorvanti.SoundsFolder")));

    // An id of 0 together with no parent counts as no device, and the result is empty even though
    // the row exists.
    EXPECT_TRUE(db->getSettingsForIdentification(QStringLiteral("Test+NoID")).isEmpty());
    // The same rule holds when the caller has already fetched the row and asks just for the
    // inheritance step.
    EXPECT_TRUE(db->inheritFoundDevice(db->getDictForDevice(QStringLiteral("Test+NoID"))).isEmpty());

    // Here the id is missing too, but a parent is enough to make the row usable.
    const QVariantMap inherited = db->getSettingsForIdentification(QStringLiteral("Test+InheritsNoID"));
    EXPECT_EQ(model(inherited), QStringLiteral("InheritsNoID"));
    EXPECT_EQ(inherited.value(QStringLiteral("Dorvanti.SoundsFolder")).toString(), QStringLiteral("TopSounds"));
    EXPECT_FALSE(inherited.contains(QStringLiteral("Dorvanti.ThemesFolder")));
}

// A loop must end in the same error as a missing parent instead of running on without end.
TEST_F(DeviceDatabaseTest, BrokenParentChainsEndWithTheMissingParentError)
{
    struct Case {
        QVariant id;
        const char* parent;
    };
    // The error names the identification at which the chain broke. 15010 goes from Loop+A to
    // Loop+B and back, so Loop+A is reported when it comes up again. 15014 has an existing parent,
    // Test+Orphaned, but that one points to Gone+Away, so Gone+Away is named and not the direct
    // parent.
    const Case cases[] = {{15010, "Loop+A"}, {15011, "Loop+B"}, {15012, "Loop+Self"},
                          {15013, "Gone+Away"}, {15014, "Gone+Away"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toInt());
        try {
            db->getSettingsForDeviceByID(c.id);
            // Without this line a lookup that returned normally would pass the test unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSRangeException"));
            EXPECT_EQ(e.reason(),
                      QStringLiteral("getSettingsForDevice: Missing inherited dictionary: %1").arg(QLatin1String(c.parent)));
        }
    }
    // The lookups by name follow the same chains and have to raise the error as well.
    EXPECT_THROW(db->getSettingsForDevice(QStringLiteral("Loop+A")), platform::Exception);
    EXPECT_THROW(db->getSettingsForIdentification(QStringLiteral("Loop+Self")), platform::Exception);
}

TEST_F(DeviceDatabaseTest, IdentificationsAreValuesNotSQL)
{
    // The apostrophe is part of the name and must reach the query unchanged; the doubled one in
    // the SQL above is just its escaped form.
    EXPECT_EQ(model(db->getDictForDevice(QStringLiteral("Bob's+Phone"))), QStringLiteral("Quoted"));
    EXPECT_EQ(model(db->getSettingsForIdentification(QStringLiteral("Bob's+Phone"))), QStringLiteral("Quoted"));
    // Pasted into the statement, this text would end the quoted name and make the condition true
    // for every row. Taken as a value it matches none.
    EXPECT_TRUE(db->getDictForDevice(QStringLiteral("x' OR '1'='1")).isEmpty());
    // Names are compared whole: the beginning of one finds nothing.
    EXPECT_TRUE(db->getDictForDevice(QStringLiteral("Bob")).isEmpty());
    // Unlike "abc", this id must not fall back to row 10000.
    EXPECT_TRUE(db->getDictForDeviceByID(QStringLiteral("10000' OR '1'='1")).isEmpty());
    EXPECT_TRUE(db->getSyncMLParams(QStringLiteral("x' OR '1'='1")).isEmpty());
}

TEST_F(DeviceDatabaseTest, UsbLookupsMatchEitherProductColumn)
{
    // The row has 24576 in one product column and 24577 in the other, and either number finds it.
    EXPECT_EQ(model(db->getDictForVendorModel(4100, 24576)), QStringLiteral("UsbPhone"));
    EXPECT_EQ(model(db->getDictForVendorModel(4100, 24577)), QStringLiteral("UsbPhone"));
    // The product number exists, but under another vendor.
    EXPECT_TRUE(db->getDictForVendorModel(4101, 24576).isEmpty());

    // merged with the parent, "-" values kept on this path
    const QVariantMap child = db->getSettingsForVendorModel(4100, 30000);
    EXPECT_EQ(child.value(QStringLiteral("Dorvanti.SoundsFolder")).toString(), QStringLiteral("TopSounds"));
    EXPECT_EQ(child.value(QStringLiteral("Dorvanti.ThemesFolder")).toString(), QStringLiteral("-"));

    const auto usb = db->getUSBDevices();
    // The list is optional, so its presence and size are asserted before an element is read.
    ASSERT_TRUE(usb.has_value());
    // Just the two rows with a USB_Vendor value are listed, in the order they were inserted.
    ASSERT_EQ(usb->size(), 2);
    EXPECT_EQ(model(usb->at(0).toMap()), QStringLiteral("UsbPhone"));
}

TEST_F(DeviceDatabaseTest, EditionListsAndOfficialRelease)
{
    // the row whose parent is missing is kept unmerged
    const QVariantList lg = db->getAllDevicesMarvestoLG();
    QStringList models;
    for (const QVariant& row : lg)
        models.append(model(row.toMap()));
    EXPECT_EQ(models, (QStringList{QStringLiteral("Released"), QStringLiteral("LostParent")}));

    EXPECT_EQ(model(db->getSettingsForOfficiallyReleasedDeviceByID(15040)), QStringLiteral("Released"));
    // The row exists, but without the release mark this lookup treats it as not found.
    EXPECT_TRUE(db->getSettingsForOfficiallyReleasedDeviceByID(15041).isEmpty());
    // A query that SQLite rejects gives an empty list and no exception.
    EXPECT_TRUE(db->getAllDevicesWithQuery(QStringLiteral("SELECT * FROM NoSuchTable")).isEmpty());
}

TEST_F(DeviceDatabaseTest, SyncRowsSplitTheirIgnoreLists)
{
    // Entries are trimmed and empty ones dropped: ",  first,,second," splits into five pieces, of
    // which two remain.
    const QVariantMap lists = db->getSyncMLParams(QStringLiteral("Lists"));
    EXPECT_EQ(lists.value(QStringLiteral("SyncML.IgnoreProperties")).toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(lists.value(QStringLiteral("SyncML.IgnoreElements")).toStringList(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // A row without lists is still found, but the key for the list is absent instead of holding an
    // empty list.
    const QVariantMap none = db->getSyncMLParams(QStringLiteral("NoLists"));
    EXPECT_FALSE(none.isEmpty());
    EXPECT_FALSE(none.contains(QStringLiteral("SyncML.IgnoreProperties")));
    EXPECT_TRUE(db->getSyncMLParams(QStringLiteral("Nothing")).isEmpty());
}

TEST_F(DeviceDatabaseTest, MergeAndStripRules)
{
    // One key for each case: A is empty, B rejects the value, C carries the marker that stands for
    // NULL, and D has a value of its own. The functions are static and work on plain maps, so no
    // database is needed.
    const QVariantMap child{{QStringLiteral("Dorvanti.InheritsFrom"), QStringLiteral("P")},
                            {QStringLiteral("Dorvanti.A"), QString()},
                            {QStringLiteral("Dorvanti.B"), QStringLiteral("-")},
                            {QStringLiteral("Dorvanti.C"), sqlcryptQuickLiteDatabase::nullMarker()},
                            {QStringLiteral("Dorvanti.D"), QStringLiteral("own")}};
    const QVariantMap parent{{QStringLiteral("Dorvanti.A"), QStringLiteral("pa")},
                             {QStringLiteral("Dorvanti.B"), QStringLiteral("pb")},
                             {QStringLiteral("Dorvanti.C"), QStringLiteral("pc")},
                             {QStringLiteral("Dorvanti.D"), QStringLiteral("pd")}};
    // A and C take the parent's values, D keeps its own, and B keeps "-". The expected map has no
    // InheritsFrom, so a merged row no longer points to the parent it has taken in.
    const QVariantMap merged = qvDeviceDB::MergeDictionaryWithInheritance(child, parent);
    EXPECT_EQ(merged,
              (QVariantMap{{QStringLiteral("Dorvanti.A"), QStringLiteral("pa")},
                           {QStringLiteral("Dorvanti.B"), QStringLiteral("-")},
                           {QStringLiteral("Dorvanti.C"), QStringLiteral("pc")},
                           {QStringLiteral("Dorvanti.D"), QStringLiteral("own")}}));
    // Removing "-" is a separate step after the merge, which is how the USB lookup can merge and
    // still return "-" values.
    EXPECT_FALSE(qvDeviceDB::stripRejectedFields(merged).contains(QStringLiteral("Dorvanti.B")));
}

// The default path and the shared database are static and outlive a test. Both are reset here, or
// the next test would begin with the database this one left open.
class DeviceDatabaseOpenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qvDeviceDB::setDefaultDatabasePath(QString());
        qvDeviceDB::releaseSharedDeviceDB();
    }
};

TEST_F(DeviceDatabaseOpenTest, WrongPassPhraseOrMissingFileDoesNotOpen)
{
    // The rows are the same as in the good file; just the pass phrase differs, so a refusal can
    // only come from the key.
    const QString foreign = buildTestDeviceDB(QStringLiteral("foreign"), QString::fromUtf8(kRows),
                                              QByteArrayLiteral("not the pass phrase"));
    ASSERT_FALSE(foreign.isEmpty());
    const QString good = buildTestDeviceDB(QStringLiteral("good"), QString::fromUtf8(kRows));
    ASSERT_FALSE(good.isEmpty());
    // The path is merely composed; nothing creates the file.
    const QString missing = testing_support::testHome() + QStringLiteral("/devicedb/missing.db");

    // One object makes all three attempts, which shows that a failed open does not spoil it for
    // the next.
    qvDeviceDB db;
    EXPECT_FALSE(db.openDB(foreign));
    EXPECT_FALSE(db.openDB(missing));
    EXPECT_TRUE(db.openDB(good));

    // without the pass phrase the file is not a database at all
    sqlcryptQuickLiteDatabase plain(good);
    EXPECT_FALSE(plain.open());
    EXPECT_FALSE(plain.lastError().isEmpty());

    // Here failure shows as a null pointer, not as an object that is not open.
    EXPECT_EQ(qvDeviceDB::qvDeviceDBWithPath(foreign), nullptr);

    // The shared database is opened on demand from the default path. A wrong key and a missing
    // file both give null.
    qvDeviceDB::setDefaultDatabasePath(foreign);
    EXPECT_EQ(qvDeviceDB::sharedDeviceDB(), nullptr);
    qvDeviceDB::setDefaultDatabasePath(missing);
    EXPECT_EQ(qvDeviceDB::sharedDeviceDB(), nullptr);
    // a later call tries again
    qvDeviceDB::setDefaultDatabasePath(good);
    const auto shared = qvDeviceDB::sharedDeviceDB();
    ASSERT_NE(shared, nullptr);
    // Once open, the same object is handed out again.
    EXPECT_EQ(qvDeviceDB::sharedDeviceDB(), shared);
    EXPECT_EQ(model(shared->getDictForDeviceByID(42)), QStringLiteral("M42"));
}

// The file's key comes from the pass phrase in few rounds; a file keyed in
// SQLCipher's default rounds, as earlier versions wrote it, still opens.
TEST_F(DeviceDatabaseOpenTest, FilesKeyedInTheEnginesDefaultRoundsStillOpen)
{
    const QByteArray phrase = deviceDBPassPhrase();
    // Whether the file opens with the pass phrase in SQLCipher's default rounds.
    const auto opensInDefaultRounds = [&phrase](const QString& path) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_key(db, phrase.constData(), int(phrase.size()));
        // Setting a key does not verify it; a wrong one is noticed at the first read of a page, so
        // the schema table is queried.
        const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    };
    const QString current = buildTestDeviceDB(QStringLiteral("current"), QString::fromUtf8(kRows));
    ASSERT_FALSE(current.isEmpty());
    // The builder writes with few rounds. In default rounds the same phrase yields another key,
    // and the file is unreadable.
    EXPECT_FALSE(opensInDefaultRounds(current));

    QFile schema(marvesto_paths::sourceDir() + QStringLiteral("/data/devicedb/00-schema.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    // The schema comes first, because the inserts need its tables.
    const QByteArray script = schema.readAll() + '\n' + QByteArray(kRows);
    const auto writeInDefaultRounds = [&script](const QString& path, const QByteArray& key) {
        // A file left by an earlier run would be opened instead of created, and the schema would
        // then collide with the tables already in it.
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_key(db, key.constData(), int(key.size()));
        const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    };
    const QString earlier = testing_support::testHome() + QStringLiteral("/devicedb/earlier.db");
    const QString foreign = testing_support::testHome() + QStringLiteral("/devicedb/earlier-foreign.db");
    ASSERT_TRUE(writeInDefaultRounds(earlier, phrase));
    ASSERT_TRUE(writeInDefaultRounds(foreign, QByteArrayLiteral("not the pass phrase")));
    // Shows that the helper can answer yes, so its no for the current file comes from the rounds
    // and not from a fault in the helper.
    ASSERT_TRUE(opensInDefaultRounds(earlier));

    qvDeviceDB db;
    ASSERT_TRUE(db.openDB(earlier));
    EXPECT_EQ(model(db.getDictForDeviceByID(42)), QStringLiteral("M42"));
    // Accepting the older rounds must not loosen the check of the phrase: an older file with a
    // foreign key stays closed.
    EXPECT_FALSE(db.openDB(foreign));
}

TEST_F(DeviceDatabaseOpenTest, OpeningAnotherFileReplacesTheSharedDatabase)
{
    const QString first = buildTestDeviceDB(QStringLiteral("first"), QString::fromUtf8(kRows));
    // Both files have a row 10042, but with different models, so looking up 42 tells which file is
    // answering.
    const QString second = buildTestDeviceDB(
        QStringLiteral("second"),
        QStringLiteral("INSERT INTO Dorvanti (DEVICE_ID, Identification, Model) VALUES ('10042', 'Other', 'Other42');"));
    qvDeviceDB::setDefaultDatabasePath(first);
    const auto shared = qvDeviceDB::sharedDeviceDB();
    ASSERT_NE(shared, nullptr);
    // Opening by path also makes the result the shared database, even though the default path
    // still names the first file.
    const auto other = qvDeviceDB::qvDeviceDBWithPath(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qvDeviceDB::sharedDeviceDB(), other);
    // Asked through the shared access point, 42 now leads to the second file's row and no longer
    // to M42.
    EXPECT_EQ(model(qvDeviceDB::sharedDeviceDB()->getDictForDeviceByID(42)), QStringLiteral("Other42"));
}

} // namespace
