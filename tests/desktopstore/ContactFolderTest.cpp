// A folder of cards as address books write them (iPhone and Mac, Gmail,
// Evolution, khard and Thunderbird, Android and Outlook) goes through the
// desktop store; the phone adds a number to every contact, the store writes
// the cards back, and every line each file had is still in it (a vCard 2.1
// file is written as 3.0 with every field), and khard lists every card.
#include "ClientFiles.h"
#include "DesktopTool.h"
#include "SyncEngineFixture.h"
#include "desktopstore/ContactCard.h"
#include "desktopstore/ContentLines.h"
#include "desktopstore/DesktopStore.h"
#include "syncengine/SyncEngineSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace syncengine_test;
using desktopstore::DesktopStore;
using testing_support::ClientCard;
using testing_support::clientCards;

namespace {

const QStringList kFolderEntities{entity::Contact, entity::PhoneNumber,   entity::EmailAddress,
                                  entity::URL,     entity::StreetAddress, entity::Group};

class ContactFolderTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        // As the program starts: the phone's change of every contact goes through.
        ASSERT_TRUE(platform::syncengine::setMassChangeGuard(false));
        phone = registerClient(QStringLiteral("phone"), kFolderEntities);
        sync(phone, {}, {}, kFolderEntities);
        store = std::make_unique<DesktopStore>(manager(), root());
    }
    QString root() const { return folder() + QStringLiteral("/vdir"); }
    void syncDesktop()
    {
        bool finished = false;
        bool ended = false;
        store->synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        ASSERT_TRUE(testing_support::runUntil([&] { return ended; }));
        ASSERT_TRUE(finished);
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString cardFile(const QString& name) const { return root() + QStringLiteral("/contacts/") + name; }
    void writeCard(const QString& name, const QByteArray& text) const
    {
        QFile file(cardFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    std::shared_ptr<ISyncClient> phone;
    std::unique_ptr<DesktopStore> store;
};

TEST_F(ContactFolderTest, EveryLineOfEveryClientsCardIsKept)
{
    const QList<ClientCard> cards = clientCards();
    ASSERT_GE(cards.size(), 30);
    QDir().mkpath(root() + QStringLiteral("/contacts"));
    for (const ClientCard& card : cards) {
        QFile file(root() + QStringLiteral("/contacts/") + card.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(card.text);
    }
    syncDesktop();

    // The phone adds a number to every contact.
    QMap<QString, QVariantList> numbersOf;
    for (const SyncChange& change : sync(phone, {}, {}, kFolderEntities).changes) {
        if (change.record().value(platform::ISyncRecordEntityNameKey) == entity::Contact)
            numbersOf.insert(change.recordIdentifier(), change.record().value("phone numbers").toList());
    }
    ASSERT_EQ(numbersOf.size(), cards.size());
    sync(
        phone,
        [&](ISyncSession& s) {
            int n = 0;
            for (auto it = numbersOf.cbegin(); it != numbersOf.cend(); ++it) {
                const QString id = QStringLiteral("added-%1").arg(++n);
                QVariantMap number = phoneNumber(it.key(), QStringLiteral("+49 151 7000 %1").arg(n));
                number.insert("type", "mobile");
                s.pushChangesFromRecord(number, id);
                s.pushChange(modifyChange(it.key(), "phone numbers", QVariantList(*it) << id));
            }
        },
        {}, kFolderEntities);
    syncDesktop();
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    for (const ClientCard& card : cards) {
        SCOPED_TRACE(card.file.toStdString());
        const QByteArray now = contents(root() + QStringLiteral("/contacts/") + card.file);
        EXPECT_TRUE(now.contains("TEL;TYPE=CELL:+49 151 7000 ")) << now.constData();
        if (card.text.contains("VERSION:2.1")) {
            // Written as 3.0: every field of the 2.1 card read as before.
            EXPECT_FALSE(desktopstore::isVersion21Card(now)) << now.constData();
            const std::optional<desktopstore::ContactItem> was = desktopstore::readContactCard(card.text, nullptr);
            const std::optional<desktopstore::ContactItem> is = desktopstore::readContactCard(now, nullptr);
            ASSERT_TRUE(was && is);
            EXPECT_EQ(is->contact, was->contact);
            EXPECT_EQ(is->subRecords.size(), was->subRecords.size() + 1);
            continue;
        }
        const QStringList lines = desktopstore::unfoldedLines(now);
        for (const QString& line : desktopstore::unfoldedLines(card.text)) {
            if (!line.startsWith(QLatin1String("VERSION:")))
                EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << now.constData();
        }
    }

    // khard reads every card the store wrote, each once.
    const QString khard = QStandardPaths::findExecutable(QStringLiteral("khard"));
    if (khard.isEmpty())
        GTEST_SKIP() << "khard is not installed (scripts/install-deps.sh installs it): the folder was not read back";
    const QString config = folder() + QStringLiteral("/khard.conf");
    QFile conf(config);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[addressbooks]\n[[desk]]\npath = %1/contacts\n[general]\ndefault_action = list\n")
                   .arg(root())
                   .toUtf8());
    conf.close();
    QByteArray out;
    ASSERT_EQ(testing_support::runDesktopTool(
                  khard, {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("--parsable")},
                  folder() + QStringLiteral("/home"), QStringLiteral("UTC"), &out),
              0)
        << out.constData();
    for (const ClientCard& card : cards) {
        if (!card.name.isEmpty())
            EXPECT_EQ(QString::fromUtf8(out).count(u'\t' + card.name + u'\t'), 1) << card.name.toStdString() << "\n"
                                                                                  << out.constData();
    }
}

} // namespace

// A card without a UID that nothing changes gets its UID line at its first
// sync, once, with every other byte of the file as it was (its own line
// ends, an empty UID line filled in); a vCard 2.1 file stays as it is.
TEST_F(ContactFolderTest, AnUnchangedCardWithoutUidGetsItsUidLineOnce)
{
    QDir().mkpath(root() + "/contacts");
    const QByteArray ann = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:+4930111\r\n"
                           "EMAIL;TYPE=WORK:ann@example.org\r\nEND:VCARD\r\n";
    QByteArray lf = ann;
    lf.replace("\r\n", "\n");
    lf.replace("Ann", "Bea");
    QByteArray emptyUid = ann;
    emptyUid.replace("VERSION:3.0\r\n", "VERSION:3.0\r\nUID:\r\n").replace("Ann", "Cem");
    const QByteArray v21 = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Old;Dan\r\nTEL;CELL:+4930222\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        QByteArray text;
        QByteArray before;   // what the new UID line goes before; empty: none goes in
        QByteArray lineEnd;
    } files[] = {
        {"ann.vcf", ann, "END:VCARD", "\r\n"},
        {"bea.vcf", lf, "END:VCARD", "\n"},
        {"cem.vcf", emptyUid, "", ""},
        {"dan.vcf", v21, "", ""},
    };
    for (const auto& f : files)
        writeCard(QLatin1String(f.name), f.text);
    syncDesktop();
    QHash<QString, QByteArray> first;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QByteArray now = contents(cardFile(QLatin1String(f.name)));
        first.insert(QLatin1String(f.name), now);
        if (QByteArray(f.name) == "dan.vcf") {
            EXPECT_EQ(now, f.text);
            continue;
        }
        const std::optional<desktopstore::ContactItem> card = desktopstore::readContactCard(now, nullptr);
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->uid.isEmpty()) << now.constData();
        EXPECT_EQ(now.count("UID"), 1) << now.constData();
        QByteArray expected = f.text;
        const QByteArray uidLine = QByteArray("UID:").append(card->uid.toUtf8());
        if (f.before.isEmpty())
            expected.replace(QByteArray("UID:"), uidLine);
        else
            expected.insert(expected.indexOf(f.before), QByteArray(uidLine).append(f.lineEnd));
        EXPECT_EQ(now, expected);
    }
    EXPECT_FALSE(sync(phone, {}, {}, kFolderEntities).changes.isEmpty());
    // Kept from then on: the next syncs write nothing and push nothing.
    for (int run = 0; run < 2; ++run) {
        syncDesktop();
        for (const auto& f : files)
            EXPECT_EQ(contents(cardFile(QLatin1String(f.name))), first.value(QLatin1String(f.name))) << f.name;
        EXPECT_TRUE(store->pendingChanges().isEmpty());
        EXPECT_TRUE(sync(phone, {}, {}, kFolderEntities).changes.isEmpty());
    }
}
