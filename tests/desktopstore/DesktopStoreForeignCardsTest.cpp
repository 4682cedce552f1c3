// Cards as other programs write them, through the whole road: the store reads
// the file, the hub hands its fields to the phone, the phone changes one, and
// the store writes the change over the user's file, which keeps what the
// user's file held.
#include "DesktopStoreFixture.h"

#include <QFile>

using namespace syncengine_test;
using platform::ISyncSession;
using platform::SyncChange;
namespace entity = platform::entity;

namespace {

class DesktopStoreForeignCardsTest : public desktopstore_test::DesktopStoreFixture {
protected:
    // The phone's records of the first sync after the file was written:
    // entity name -> the records of that entity.
    QMultiMap<QString, SyncChange> firstPhoneSync()
    {
        EXPECT_TRUE(syncDesktop());
        QMultiMap<QString, SyncChange> records;
        for (const SyncChange& c : syncPhone().changes)
            records.insert(c.record().value(platform::ISyncRecordEntityNameKey).toString(), c);
        return records;
    }
};

// A card in lower-case encoding words, with empty parameters before the
// colon (as Outlook writes them) and a photo marked with a bare "B" (as a
// Windows address book writes it): the phone gets the decoded name, the
// number, the address, the mail address and the photo; after the phone
// changes the first name, the file holds the real text, every number and
// the photo.
TEST_F(DesktopStoreForeignCardsTest, AnOutlookCardReachesThePhoneAndComesBackWhole)
{
    const QByteArray photo = QByteArray::fromBase64("/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcU");
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                            "N;CHARSET=utf-8;ENCODING=quoted-printable:Gau=C3=9F;J=C3=BCrgen\r\n"
                            "FN;charset=UTF-8;encoding=QUOTED-PRINTABLE:J=C3=BCrgen Gau=C3=9F\r\n"
                            "TEL;CELL;:+491701234567\r\n"
                            "ADR;HOME;PREF;:;;L\xC3\xA4mmerweg 12;Kleindorf;;98765;Deutschland\r\n"
                            "EMAIL;INTERNET;:anna@example.org\r\n"
                            "PHOTO;JPEG;B:\r\n"
                            " /9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAYEBQYFBAYGBQYHBwYI\r\n"
                            " ChAKCgkJChQODwwQFxQYGBcU\r\n"
                            "\r\n"
                            "END:VCARD\r\n";
    writeFile(contactFile("juergen.vcf"), card);
    const QMultiMap<QString, SyncChange> records = firstPhoneSync();
    ASSERT_EQ(records.count(entity::Contact), 1);
    const SyncChange contact = records.value(entity::Contact);
    EXPECT_EQ(contact.record().value("last name"), QString::fromUtf8("Gauß"));
    EXPECT_EQ(contact.record().value("first name"), QString::fromUtf8("Jürgen"));
    EXPECT_EQ(contact.record().value("image").toByteArray(), photo);
    ASSERT_EQ(records.count(entity::PhoneNumber), 1);
    EXPECT_EQ(records.value(entity::PhoneNumber).record().value("value"), "+491701234567");
    EXPECT_EQ(records.value(entity::PhoneNumber).record().value("type"), "mobile");
    ASSERT_EQ(records.count(entity::StreetAddress), 1);
    EXPECT_EQ(records.value(entity::StreetAddress).record().value("street"), QString::fromUtf8("Lämmerweg 12"));
    EXPECT_EQ(records.value(entity::StreetAddress).record().value("city"), "Kleindorf");
    ASSERT_EQ(records.count(entity::EmailAddress), 1);
    EXPECT_EQ(records.value(entity::EmailAddress).record().value("value"), "anna@example.org");

    catchUpWithTheFiles();
    syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(contact.recordIdentifier(), "first name", "Jörg")); });
    ASSERT_TRUE(syncDesktop());
    const QByteArray after = contents(contactFile("juergen.vcf"));
    EXPECT_TRUE(after.contains("\r\nN:Gau\xC3\x9F;J\xC3\xB6rg;;;\r\n")) << after.constData();
    EXPECT_FALSE(after.contains("=C3")) << after.constData();
    EXPECT_FALSE(after.contains("Gau=")) << after.constData();
    EXPECT_TRUE(after.contains("\r\nTEL;TYPE=CELL:+491701234567\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("\r\nEMAIL") && after.contains(":anna@example.org\r\n")) << after.constData();
    EXPECT_TRUE(after.contains(":;;L\xC3\xA4mmerweg 12;Kleindorf;;98765;Deutschland\r\n")) << after.constData();
    ASSERT_TRUE(after.contains("\r\nPHOTO;")) << after.constData();
    // The file reads back as the phone holds it: nothing more to push.
    ASSERT_TRUE(syncDesktop());
    const QMultiMap<QString, SyncChange> again = [&] {
        QMultiMap<QString, SyncChange> pulled;
        for (const SyncChange& c : syncPhone().changes)
            pulled.insert(c.record().value(platform::ISyncRecordEntityNameKey).toString(), c);
        return pulled;
    }();
    EXPECT_TRUE(again.isEmpty()) << again.size() << " changes after the rewrite";
    const std::optional<desktopstore::ContactItem> read = desktopstore::readContactCard(after, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->contact.value("image").toByteArray(), photo);
    EXPECT_EQ(read->contact.value("first name"), QString::fromUtf8("Jörg"));
}

// A photo line the store cannot read (its base64 broken off) never reaches
// the phone, not even in part; the phone's change to the card leaves it in
// the file as it was.
TEST_F(DesktopStoreForeignCardsTest, APhotoTheStoreCannotReadStaysInTheFile)
{
    const QByteArray photoLines[] = {
        "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ*kZJR!gABAQEASABIAAD\r\n",
        "PHOTO;JPEG;B:\r\n /9j/4AAQ*kZJR!gABAQEASABIAAD\r\n\r\n",
    };
    int n = 0;
    for (const QByteArray& photo : photoLines) {
        SCOPED_TRACE(photo.constData());
        const QString name = QStringLiteral("ann%1.vcf").arg(++n);
        writeFile(contactFile(name),
                  "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee" + QByteArray::number(n) + ";Ann\r\nTEL;CELL:+4917055\r\n" + photo
                      + "END:VCARD\r\n");
        const QMultiMap<QString, SyncChange> records = firstPhoneSync();
        ASSERT_EQ(records.count(entity::Contact), 1);
        const SyncChange contact = records.value(entity::Contact);
        EXPECT_FALSE(contact.record().contains("image"));
        catchUpWithTheFiles();
        syncPhone([&](ISyncSession& s) { s.pushChange(modifyChange(contact.recordIdentifier(), "first name", "Anna")); });
        ASSERT_TRUE(syncDesktop());
        const QByteArray after = contents(contactFile(name));
        EXPECT_TRUE(after.contains(";Anna;;;\r\n")) << after.constData();
        EXPECT_TRUE(after.contains("\r\nPHOTO;")) << after.constData();
        EXPECT_TRUE(after.contains("/9j/4AAQ*kZJR!gABAQEASABIAAD")) << after.constData();
    }
}

} // namespace
