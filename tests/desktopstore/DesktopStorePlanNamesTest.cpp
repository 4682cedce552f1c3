#include "DesktopStoreFixture.h"

#include <QDir>
#include <QFile>

// File names a pull's plan (a property list, XML) cannot hold as text: a
// card's file named with a control character. The plan still carries them,
// so the phone's changes keep reaching the folder.

using namespace syncengine_test;

namespace plan_names_test {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

class DesktopStorePlanNamesTest : public desktopstore_test::DesktopStoreFixture {};

TEST_F(DesktopStorePlanNamesTest, AControlCharacterInAFileNameDoesNotStopThePull)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray card;
    };
    const Case cases[] = {
        {"a file name", QStringLiteral("ctl\x01name.vcf"),
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ctl-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n"},
        {"a name without a UID", QStringLiteral("tab\tand\x1f.vcf"),
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hub and a folder of their own.
        store.reset();
        phone.reset();
        closeStore();
        ASSERT_TRUE(QDir(folder() + QStringLiteral("/store")).removeRecursively());
        ASSERT_TRUE(QDir(root()).removeRecursively() || !QDir(root()).exists());
        openStore();
        phone = registerClient(QStringLiteral("phone"), desktopstore_test::kStoreEntities);
        syncPhone();
        store = std::make_unique<desktopstore::DesktopStore>(manager(), root());
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/contacts")));
        editorWrite(contactFile(c.file), c.card);
        ASSERT_TRUE(syncDesktop());

        // The phone changes the contact and adds one: both reach the folder,
        // and later syncs go on working.
        const Pulled pulled = syncPhone();
        QString id;
        for (const SyncChange& change : pulled.changes) {
            if (change.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
                id = change.recordIdentifier();
        }
        ASSERT_FALSE(id.isEmpty());
        syncPhone([&](ISyncSession& s) {
            s.pushChange(modifyChange(id, QStringLiteral("first name"), QStringLiteral("Anna")));
            s.pushChangesFromRecord(contact(QStringLiteral("Bob"), QStringLiteral("New")), QStringLiteral("c-bob"));
        });
        ASSERT_TRUE(syncDesktop());
        EXPECT_TRUE(contents(contactFile(c.file)).contains("N:Lee;Anna;;;")) << contents(contactFile(c.file)).data();
        EXPECT_TRUE(contents(contactFile(QStringLiteral("c-bob.vcf"))).contains("FN:Bob New"));
        EXPECT_TRUE(syncDesktop());
        EXPECT_TRUE(store->pendingChanges().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/.marvesto-pull")));
    }
}

} // namespace plan_names_test
