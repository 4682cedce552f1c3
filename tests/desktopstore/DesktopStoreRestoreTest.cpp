// A desktop folder put back from a backup (with or without its state file),
// or one whose state file was lost while items were deleted in it: the next
// syncs double nothing and keep every edit. What the phone or the folder
// deleted since the hub's last session of the store stays deleted where a
// state of the folder names it, and comes back where none does: nothing is
// deleted on a guess.
#include "DesktopStoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace restore_test {

// Sets the modification time of path to seconds from the hub's clock.
void touch(const QString& path, qint64 seconds)
{
    const timespec times[2] = {
        {0, UTIME_OMIT}, {time_t(platform::Clock::instance().currentDateTime().toSecsSinceEpoch() + seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

QByteArray card(const QString& uid, const QString& first, const QString& number)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:Desk;%2;;;\r\nFN:%2 Desk\r\n"
                          "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
        .arg(uid, first, number)
        .toUtf8();
}

QByteArray event(const QString& uid, const QString& summary)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:%1\r\n"
                          "SUMMARY:%2\r\nDTSTART:20300611T090000Z\r\nDTEND:20300611T100000Z\r\n"
                          "DTSTAMP:20300101T120000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, summary)
        .toUtf8();
}

// The phone's ids are no file names: the store's files of its contacts carry
// UIDs of the store's own.
const QString kPho10 = QStringLiteral("Tarnex:0A10");
const QString kPho20 = QStringLiteral("Tarnex:0A20");
const QString kPho30 = QStringLiteral("Tarnex:0A30");
const QString kPho40 = QStringLiteral("Tarnex:0A40");
const QString kPhoneEvent = QStringLiteral("Tarnex:0E10");

class DesktopStoreRestoreTest : public desktopstore_test::DesktopStoreFixture {
protected:
    // Three contacts and an event of the phone's, two cards and an event of
    // the folder's, synced both ways.
    void syncBothSides()
    {
        catchUpWithTheFiles();
        syncPhone([](ISyncSession& s) {
            int n = 0;
            for (const QString& id : {kPho10, kPho20, kPho30}) {
                ++n;
                QVariantMap c = contact(QStringLiteral("Pho%1").arg(n * 10), QStringLiteral("Phone"));
                c.insert("phone numbers", QVariantList{QString(id + ".p")});
                s.pushChangesFromRecord(c, id);
                s.pushChangesFromRecord(phoneNumber(id, QStringLiteral("+49301000%1").arg(n)), id + ".p");
            }
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Home"}},
                                    "Tarnex:cal");
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                     {"summary", "Phone call"},
                                     {"start date", QDateTime(QDate(2030, 3, 2), QTime(8, 0), QTimeZone::utc())},
                                     {"calendar", QVariantList{"Tarnex:cal"}}},
                                    kPhoneEvent);
        });
        writeFile(root() + "/contacts/desk10.vcf", card("desk-10", "Desk10", "+4917020001"));
        writeFile(root() + "/contacts/desk20.vcf", card("desk-20", "Desk20", "+4917020002"));
        ASSERT_TRUE(syncDesktop());
        writeFile(calendarFolder() + "/plan.ics", event("plan-1", "Desk plan"));
        later();
        ASSERT_TRUE(syncDesktop());
        syncPhone();
        ASSERT_TRUE(store->pendingChanges().isEmpty());
        ASSERT_EQ(folderFiles().size(), 8) << folderFiles().keys().join(u' ').toStdString();
    }

    // The calendar folder the phone's calendar was written to.
    QString calendarFolder() const
    {
        for (const QString& name : QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (contents(root() + "/" + name + "/displayname").startsWith("Home"))
                return root() + "/" + name;
        }
        return {};
    }

    // The hub's time moves on a minute.
    static void later() { platform::Clock::instance().advance(60.0); }

    // The folder's files and their contents, by path below the root; with
    // hidden, its hidden files too.
    QMap<QString, QByteArray> folderFiles(bool hidden = false) const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (hidden ? path.endsWith(desktopstore::kStateFileName) : !it.fileName().startsWith(QLatin1Char('.')))
                found.insert(QDir(root()).relativeFilePath(path), contents(path));
        }
        return found;
    }
    int filesHolding(const QByteArray& text) const
    {
        int holding = 0;
        for (const QByteArray& data : folderFiles())
            holding += data.contains(text) ? 1 : 0;
        return holding;
    }


    void closeStore()
    {
        store.reset();
        restart();
        phone = manager().clientWithIdentifier("phone");
    }
    void openStore() { store = std::make_unique<DesktopStore>(manager(), root()); }

    // Writes files back as a copy made an hour ago holds them.
    void putBack(const QMap<QString, QByteArray>& copied) const
    {
        for (auto it = copied.cbegin(); it != copied.cend(); ++it) {
            writeFile(root() + "/" + it.key(), it.value());
            ASSERT_NO_FATAL_FAILURE(touch(root() + "/" + it.key(), -3600));
        }
    }
};

// After a sync a copy of the folder is put aside; the phone then deletes a
// contact, changes another's number and adds one, the folder deletes a card and an
// event, and both sides sync. With the program closed the copy replaces the
// folder, its files as old as they were: the next syncs double nothing and
// what the phone added since stays. A copy that holds the state file of its
// day brings none of the deleted back; one without says nothing of them, so
// each comes back once, as new, and nothing is deleted on either side.
struct RestoreCase {
    const char* name;
    bool withState;
};

class DesktopStoreRestoredCopyTest : public DesktopStoreRestoreTest, public ::testing::WithParamInterface<RestoreCase> { };

TEST_P(DesktopStoreRestoredCopyTest, TakesBackNothingDeletedSinceAndDoublesNothing)
{
    ASSERT_NO_FATAL_FAILURE(syncBothSides());
    const QMap<QString, QByteArray> copy = folderFiles();
    const QMap<QString, QByteArray> stateCopy = folderFiles(true);
    ASSERT_EQ(stateCopy.size(), 1);

    later();
    syncPhone([](ISyncSession& s) {
        s.pushChange(SyncChange(SyncChange::Delete, kPho20));
        s.pushChange(modifyChange(kPho10 + ".p", "value", "+4930199999"));
        s.pushChangesFromRecord(contact("Pho40", "Phone"), kPho40);
    });
    ASSERT_TRUE(QFile::remove(root() + "/contacts/desk20.vcf"));
    ASSERT_TRUE(QFile::remove(calendarFolder() + "/plan.ics"));
    later();
    ASSERT_TRUE(syncDesktop());
    syncPhone();
    ASSERT_EQ(filesHolding("+4930199999"), 1);
    const QMap<QString, QByteArray> synced = folderFiles();
    ASSERT_EQ(synced.size(), 6) << synced.keys().join(u' ').toStdString();
    const QMap<QString, int> records = hubRecords();
    later();

    closeStore();
    for (const QString& relative : synced.keys())
        ASSERT_TRUE(QFile::remove(root() + "/" + relative));
    ASSERT_TRUE(QFile::remove(root() + "/" + desktopstore::kStateFileName));
    QMap<QString, QByteArray> restored = copy;
    if (GetParam().withState)
        restored.insert(stateCopy);
    ASSERT_NO_FATAL_FAILURE(putBack(restored));
    openStore();
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    const int back = GetParam().withState ? 0 : 1;
    EXPECT_EQ(filesHolding(";Pho20;"), back) << "deleted on the phone since";
    EXPECT_EQ(filesHolding(";Desk20;"), back) << "deleted in the folder since";
    EXPECT_EQ(filesHolding("SUMMARY:Desk plan"), back) << "deleted in the folder since";
    EXPECT_EQ(filesHolding(";Pho40;"), 1) << "added on the phone after the copy was made";
    EXPECT_EQ(filesHolding(";Pho10;"), 1) << "doubled";
    EXPECT_EQ(filesHolding("+4930199999"), 1) << "the phone's number of it";
    EXPECT_EQ(filesHolding("+49301000"), 1 + back) << "old numbers left";
    const QStringList files = folderFiles().keys();
    for (const QString& relative : synced.keys())
        EXPECT_TRUE(files.contains(relative)) << relative.toStdString();
    EXPECT_EQ(files.size(), synced.size() + 3 * back) << files.join(u' ').toStdString();
    const QStringList summary = syncPhone().summary();
    if (GetParam().withState) {
        EXPECT_EQ(hubRecords(), records);
        EXPECT_EQ(summary, QStringList());
    } else {
        EXPECT_TRUE(summary.filter(QStringLiteral("delete:")).isEmpty()) << summary.join(u' ').toStdString();
        EXPECT_EQ(summary.filter(QStringLiteral("add:")).size(), summary.size()) << summary.join(u' ').toStdString();
        EXPECT_EQ(hubRecords().value(entity::Contact), records.value(entity::Contact) + 2);
        EXPECT_EQ(hubRecords().value(entity::Event), records.value(entity::Event) + 1);
    }

    // An edit of the card then pushes the edit alone, not the copy's number.
    QString pho10;
    for (auto it = synced.cbegin(); it != synced.cend(); ++it) {
        if (it.value().contains(";Pho10;"))
            pho10 = root() + "/" + it.key();
    }
    QByteArray text = contents(pho10);
    text.replace("END:VCARD", "EMAIL:pho10@example.org\r\nEND:VCARD");
    writeFile(pho10, text);
    touch(pho10, 60);
    ASSERT_TRUE(syncDesktop());
    const Pulled edit = syncPhone();
    EXPECT_EQ(edit.changes.size(), 2) << edit.summary().join(u' ').toStdString();
    EXPECT_EQ(edit.find(kPho10 + ".p"), nullptr) << edit.summary().join(u' ').toStdString();
    EXPECT_EQ(storedRecord(kPho10 + ".p").value_or(QVariantMap()).value("value"), "+4930199999");
}

INSTANTIATE_TEST_SUITE_P(Copies, DesktopStoreRestoredCopyTest,
                         ::testing::Values(RestoreCase{"WithoutItsStateFile", false},
                                           RestoreCase{"WithItsStateFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The state file saved after a session in which the folder only sent its
// cards (no file written) still records the hub's session: a copy of the
// folder from then, put back after the phone deleted a card, is known for old
// and the card stays deleted.
TEST_F(DesktopStoreRestoreTest, AStateSavedAfterASessionThatOnlySentIsKnownForOldOnceRestored)
{
    catchUpWithTheFiles();
    writeFile(root() + "/contacts/desk10.vcf", card("desk-10", "Desk10", "+4917020001"));
    writeFile(root() + "/contacts/desk20.vcf", card("desk-20", "Desk20", "+4917020002"));
    ASSERT_TRUE(syncDesktop());
    syncPhone();
    const QMap<QString, QByteArray> copy = folderFiles();
    const QMap<QString, QByteArray> stateCopy = folderFiles(true);
    ASSERT_EQ(copy.size(), 2);
    ASSERT_EQ(stateCopy.size(), 1);

    later();
    syncPhone([](ISyncSession& s) { s.pushChange(SyncChange(SyncChange::Delete, "desk-20")); });
    later();
    ASSERT_TRUE(syncDesktop());
    ASSERT_EQ(filesHolding(";Desk20;"), 0);
    later();

    closeStore();
    QMap<QString, QByteArray> restored = copy;
    restored.insert(stateCopy);
    ASSERT_NO_FATAL_FAILURE(putBack(restored));
    openStore();
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_EQ(filesHolding(";Desk20;"), 0) << "deleted on the phone since";
    EXPECT_EQ(filesHolding(";Desk10;"), 1);
    EXPECT_EQ(hubRecords().value(entity::Contact), 1);
}

// The state file lost while the program was closed, and both sides edited
// meanwhile: the phone changed a number and added a contact, the folder
// changed a number, added a card and deleted a card and an event. Every edit
// is kept and nothing doubled; with no state to say the folder held them,
// the card and the event it deleted are not deleted on the phone's side but
// written to the folder again.
TEST_F(DesktopStoreRestoreTest, ItemsDeletedInTheFolderWhileItsStateWasLostAreWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(syncBothSides());
    closeStore();
    ASSERT_TRUE(QFile::remove(root() + "/" + desktopstore::kStateFileName));
    syncPhone([](ISyncSession& s) {
        s.pushChange(modifyChange(kPho10 + ".p", "value", "+4930199999"));
        s.pushChangesFromRecord(contact("Pho40", "Phone"), kPho40);
    });
    ASSERT_TRUE(QFile::remove(root() + "/contacts/desk20.vcf"));
    ASSERT_TRUE(QFile::remove(calendarFolder() + "/plan.ics"));
    writeFile(root() + "/contacts/desk10.vcf", card("desk-10", "Desk10", "+4917020099"));
    writeFile(root() + "/contacts/desk30.vcf", card("desk-30", "Desk30", "+4917020003"));
    // Saved after the hub's last session of the store (whose clock runs
    // ahead of the files' in virtual time), as the folders are.
    for (const QString& path : QStringList{root() + "/contacts/desk10.vcf", root() + "/contacts/desk30.vcf",
                                root() + "/contacts", calendarFolder()})
        ASSERT_NO_FATAL_FAILURE(touch(path, 60));
    later();
    later();

    openStore();
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_EQ(filesHolding(";Desk20;"), 1);
    EXPECT_EQ(filesHolding("SUMMARY:Desk plan"), 1);
    EXPECT_EQ(filesHolding(";Pho10;"), 1);
    EXPECT_EQ(filesHolding("+4930199999"), 1);
    EXPECT_EQ(filesHolding(";Pho40;"), 1);
    EXPECT_EQ(filesHolding("+4917020099"), 1);
    EXPECT_EQ(filesHolding(";Desk30;"), 1);
    EXPECT_EQ(folderFiles().size(), 10) << folderFiles().keys().join(u' ').toStdString();

    const Pulled pulled = syncPhone();
    const QStringList summary = pulled.summary();
    EXPECT_TRUE(summary.filter(QStringLiteral("delete:")).isEmpty()) << summary.join(u' ').toStdString();
    EXPECT_TRUE(summary.contains("add:desk-30")) << summary.join(u' ').toStdString();
    EXPECT_TRUE(summary.filter(kPho10).isEmpty()) << summary.join(u' ').toStdString();
    EXPECT_TRUE(summary.filter(kPho40).isEmpty()) << summary.join(u' ').toStdString();
    EXPECT_EQ(hubRecords().value(entity::Contact), 7);
    EXPECT_EQ(hubRecords().value(entity::Event), 2);
}

} // namespace restore_test
