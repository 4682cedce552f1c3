// A desktop folder that lost its state file (removed, as a restored backup or
// a copy to another computer has it, or damaged) after a whole sync: the next
// sync matches its files and calendar folders to the records the hub holds,
// and neither side gets a second copy of anything.
#include "DesktopStoreFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace rejoin_test {

// What the state file becomes while the program is closed.
enum class Loss { Removed, Garbage, Truncated };

struct LossCase {
    const char* name;
    Loss loss;
};

class DesktopStoreRejoinTest : public desktopstore_test::DesktopStoreFixture,
                               public ::testing::WithParamInterface<LossCase> {
protected:

    // The phone's contacts, calendar and event, the desktop's card (with and
    // without a UID), calendar folder and event, synced both ways.
    void syncBothSides()
    {
        syncPhone([](ISyncSession& s) {
            for (int i = 1; i <= 2; ++i) {
                const QString id = QStringLiteral("c%1").arg(i);
                QVariantMap c = contact(QStringLiteral("Name%1").arg(i), QStringLiteral("Phone"));
                c.insert("phone numbers", QVariantList{QString("p" + id)});
                s.pushChangesFromRecord(c, id);
                s.pushChangesFromRecord(phoneNumber(id, QStringLiteral("+4930%1").arg(i)), "p" + id);
            }
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Group},
                                     {"name", "Choir"},
                                     {"members", QVariantList{"c1"}}},
                                    "g1");
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Calendar}, {"title", "Work"}}, "cal1");
            s.pushChangesFromRecord({{platform::ISyncRecordEntityNameKey, entity::Event},
                                     {"summary", "Stand-up"},
                                     {"start date", QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())},
                                     {"calendar", QVariantList{"cal1"}}},
                                    "e1");
        });
        writeFile(root() + "/contacts/dora.vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-1\r\nN:Desk;Dora;;;\r\nFN:Dora Desk\r\n"
                  "TEL;TYPE=CELL:+4917055501\r\nEMAIL:dora@example.org\r\nEND:VCARD\r\n");
        writeFile(root() + "/contacts/eve.vcf",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Desk;Eve;;;\r\nFN:Eve Desk\r\nTEL:+4917055502\r\nEND:VCARD\r\n");
        writeFile(root() + "/home/displayname", "Home\n");
        writeFile(root() + "/home/plan.ics",
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:plan-1\r\n"
                  "SUMMARY:Desk plan\r\nDTSTART:20300611T090000Z\r\nDTEND:20300611T100000Z\r\n"
                  "DTSTAMP:20300101T120000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        // The hub's last session of the store ends after the files' times.
        catchUpWithTheFiles();
        ASSERT_TRUE(syncDesktop());
        ASSERT_TRUE(syncDesktop());
        syncPhone();
        ASSERT_TRUE(store->pendingChanges().isEmpty());
    }

    // The folder's item files and their contents, by path below the root.
    QMap<QString, QByteArray> folderFiles() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(root(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileName().startsWith(QLatin1Char('.')))
                found.insert(QDir(root()).relativeFilePath(path), contents(path));
        }
        return found;
    }

    // The program closed, its state file lost as the case says, and started.
    void loseState()
    {
        store.reset();
        const QString state = root() + "/" + desktopstore::kStateFileName;
        switch (GetParam().loss) {
        case Loss::Removed:
            ASSERT_TRUE(QFile::remove(state));
            break;
        case Loss::Garbage:
            writeFile(state, "not a state at all\n");
            break;
        case Loss::Truncated:
            writeFile(state, contents(state).left(40));
            break;
        }
        restart();
        phone = manager().clientWithIdentifier("phone");
        store = std::make_unique<DesktopStore>(manager(), root());
    }
};

TEST_P(DesktopStoreRejoinTest, FolderWithoutItsStateIsMatchedToTheHubAndNothingIsDoubled)
{
    ASSERT_NO_FATAL_FAILURE(syncBothSides());
    const QMap<QString, QByteArray> before = folderFiles();
    const QMap<QString, int> recordsBefore = hubRecords();
    ASSERT_EQ(recordsBefore.value(entity::Contact), 4);
    ASSERT_EQ(recordsBefore.value(entity::Event), 2);
    ASSERT_EQ(recordsBefore.value(entity::Calendar), 2);

    ASSERT_NO_FATAL_FAILURE(loseState());
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Each item once in the folder, in its own file, with no second
    // calendar folder; once in the hub; and nothing new for the phone.
    EXPECT_EQ(folderFiles().keys().join(u' ').toStdString(), before.keys().join(u' ').toStdString());
    EXPECT_TRUE(folderFiles() == before);
    EXPECT_EQ(hubRecords(), recordsBefore);
    EXPECT_EQ(syncPhone().summary(), QStringList());
}

// What the folder and the phone changed while the state was lost: an edit
// made in the folder since the last sync is pushed as an edit of the same
// record, and the phone's edit that the folder had not taken yet reaches
// its file.
TEST_P(DesktopStoreRejoinTest, EditsOfBothSidesWhileTheStateWasLostAreKept)
{
    ASSERT_NO_FATAL_FAILURE(syncBothSides());
    const QMap<QString, int> recordsBefore = hubRecords();
    ASSERT_NO_FATAL_FAILURE(loseState());
    // The store does not run while the phone syncs.
    syncPhone([](ISyncSession& s) { s.pushChange(modifyChange("c2", "first name", "Bert")); });
    QByteArray card = contents(root() + "/contacts/dora.vcf");
    ASSERT_TRUE(card.contains("+4917055501"));
    card.replace("+4917055501", "+4917055599");
    writeFile(root() + "/contacts/dora.vcf", card);
    // Saved after the hub's last session of the store.
    const timespec later[2] = {
        {0, UTIME_OMIT}, {time_t(platform::Clock::instance().currentDateTime().toSecsSinceEpoch() + 60), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root() + "/contacts/dora.vcf").constData(), later, 0), 0);

    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(contents(root() + "/contacts/c2.vcf").contains("N:Phone;Bert;;;"));
    EXPECT_TRUE(contents(root() + "/contacts/dora.vcf").contains("+4917055599"));
    EXPECT_EQ(hubRecords(), recordsBefore);
    const Pulled pulled = syncPhone();
    ASSERT_EQ(pulled.changes.size(), 1) << pulled.summary().join(u' ').toStdString();
    EXPECT_EQ(pulled.changes.front().type(), SyncChange::Modify);
    EXPECT_EQ(pulled.changes.front().record().value("value"), "+4917055599");
}

INSTANTIATE_TEST_SUITE_P(Losses, DesktopStoreRejoinTest,
                         ::testing::Values(LossCase{"Removed", Loss::Removed}, LossCase{"Garbage", Loss::Garbage},
                                           LossCase{"Truncated", Loss::Truncated}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace rejoin_test
