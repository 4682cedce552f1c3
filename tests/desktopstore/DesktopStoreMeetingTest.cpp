// A card no state names (the store pointed at an address book of the user's,
// or its state lost and the card put back) that is a record of the hub's by
// its name and numbers meets that record as at a first sync: the e-mail,
// address, birthday and company that only the card holds reach the hub (and
// the phone's side) and stay in the card, whatever the card's time; what
// only the hub holds comes into the card; where both hold a field (a note, a
// job title) the card's value stays and the hub's version is told for the
// trash; nothing is doubled or lost.
#include "DesktopStoreFixture.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace meeting_test {

struct MeetingCase {
    const char* name;
    bool newRoot; // the store pointed at another folder, else the state lost
    bool oldCard; // the card saved long before the hub's last session
};

class DesktopStoreMeetingTest : public desktopstore_test::DesktopStoreFixture,
                                public ::testing::WithParamInterface<MeetingCase> {
protected:
    QString cardRoot() const { return GetParam().newRoot ? folder() + QStringLiteral("/book") : root(); }
};

TEST_P(DesktopStoreMeetingTest, ACardMetByNameAndNumbersKeepsWhatOnlyItHolds)
{
    const MeetingCase c = GetParam();
    // The phone's Ann Lee, with a nickname only the phone holds, and a job
    // title and a note of the phone's own, synced to the folder.
    syncPhone([](ISyncSession& s) {
        QVariantMap ann = contact(QStringLiteral("Ann"), QStringLiteral("Lee"));
        ann.insert("nick name", "Annie");
        ann.insert("job title", "Pilot");
        ann.insert("notes", "Phone note");
        ann.insert("phone numbers", QVariantList{"n1"});
        s.pushChangesFromRecord(ann, "c1");
        s.pushChangesFromRecord(phoneNumber("c1", "+49 30 1234567"), "n1");
    });
    catchUpWithTheFiles();
    ASSERT_TRUE(syncDesktop());
    store.reset();
    if (!c.newRoot)
        ASSERT_TRUE(QFile::remove(root() + "/" + desktopstore::kStateFileName));
    QFile::remove(root() + "/contacts/c1.vcf");

    // The user's own card of her: her name and number, five fields more, and
    // her own job title and note.
    const QString card = cardRoot() + "/contacts/ann.vcf";
    writeFile(card,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-own-card\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
              "TEL;TYPE=CELL:+49301234567\r\nEMAIL:ann@example.org\r\n"
              "ADR;TYPE=HOME:;;Main Street 1;Berlin;;10115;Germany\r\nBDAY:1980-05-17\r\n"
              "ORG:Lee Flights\r\nTITLE:Captain\r\nNOTE:Met at the fair\r\nEND:VCARD\r\n");
    const qint64 seconds = platform::Clock::instance().currentDateTime().toSecsSinceEpoch();
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(c.oldCard ? seconds - 400 * 86400 : seconds + 60), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(card).constData(), times, 0), 0);

    store = std::make_unique<DesktopStore>(manager(), cardRoot());
    QList<std::pair<QString, QVariantMap>> trashed;
    store->setReplacedVersionObserver(
        [&](const QString& id, const QVariantMap& records) { trashed.append({id, records}); });
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());

    // The card keeps all seven, its own note and job title among them, and
    // gets the phone's nickname; one card.
    const QByteArray text = contents(card);
    for (const char* kept : {"ann@example.org", "Main Street 1", "1980-05-17", "Lee Flights", "Met at the fair",
                             "Captain", "Annie", "+49"})
        EXPECT_TRUE(text.contains(kept)) << kept << "\n" << text.constData();
    EXPECT_FALSE(text.contains("Pilot")) << text.constData();
    // The phone's version, whose note and job title the card's replaced,
    // is told once for the trash, whole.
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed.first().first, QStringLiteral("c1"));
    const QVariantMap phoneVersion = trashed.first().second.value(QStringLiteral("c1")).toMap();
    EXPECT_EQ(phoneVersion.value("notes").toString(), QStringLiteral("Phone note"));
    EXPECT_EQ(phoneVersion.value("job title").toString(), QStringLiteral("Pilot"));
    EXPECT_TRUE(trashed.first().second.contains(QStringLiteral("n1")));
    const QStringList cards = QDir(cardRoot() + "/contacts").entryList({QStringLiteral("*.vcf")}, QDir::Files);
    EXPECT_EQ(cards.size(), 1) << cards.join(u' ').toStdString();
    EXPECT_EQ(text.count("TEL"), 1) << text.constData();

    // The hub's record holds them, once: the phone's side pulls them.
    EXPECT_EQ(hubRecords().value(entity::Contact), 1);
    const std::optional<QVariantMap> ann = storedRecord(QStringLiteral("c1"));
    ASSERT_TRUE(ann.has_value());
    EXPECT_EQ(ann->value("company name").toString(), QStringLiteral("Lee Flights"));
    EXPECT_EQ(ann->value("notes").toString(), QStringLiteral("Met at the fair"));
    EXPECT_TRUE(ann->value("birthday").isValid());
    EXPECT_EQ(ann->value("job title").toString(), QStringLiteral("Captain"));
    EXPECT_EQ(ann->value("nick name").toString(), QStringLiteral("Annie"));
    EXPECT_EQ(ann->value("email addresses").toList().size(), 1);
    EXPECT_EQ(ann->value("street addresses").toList().size(), 1);
    EXPECT_EQ(ann->value("phone numbers").toList(), QVariantList{"n1"});
    const Pulled pulled = syncPhone();
    QStringList reached;
    for (const SyncChange& change : pulled.changes)
        reached << QString::number(change.type()) + u':'
                + change.record().value(platform::ISyncRecordEntityNameKey).toString();
    reached.sort();
    EXPECT_EQ(reached,
              (QStringList{QStringLiteral("1:") + entity::EmailAddress, QStringLiteral("1:") + entity::StreetAddress,
                           QStringLiteral("2:") + entity::Contact}))
        << pulled.summary().join(u' ').toStdString();
    EXPECT_TRUE(store->pendingChanges().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cards, DesktopStoreMeetingTest,
                         ::testing::Values(MeetingCase{"StateLostOldCard", false, true},
                                           MeetingCase{"StateLostNewCard", false, false},
                                           MeetingCase{"AnotherFolderOldCard", true, true},
                                           MeetingCase{"AnotherFolderNewCard", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace meeting_test
