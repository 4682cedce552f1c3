// A folder of cards as address books write them (iPhone and Mac, Gmail,
// Evolution, khard and Thunderbird, Android and Outlook) goes through the
// desktop store; the phone adds a number to every contact, the store writes
// the cards back, and every line each file had is still in it (a vCard 2.1
// file is left as it is), and khard lists every card.
#include "DesktopTool.h"
#include "SyncEngineFixture.h"
#include "desktopstore/ContentLines.h"
#include "desktopstore/DesktopStore.h"
#include "syncengine/SyncEngineSettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace {

const QStringList kFolderEntities{entity::Contact, entity::PhoneNumber, entity::EmailAddress, entity::URL,
                            entity::StreetAddress, entity::Group};

struct ClientCard {
    QString file;
    QString name;   // as khard lists it
    QByteArray text;
};

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Six cards of each kind of writer.
QList<ClientCard> clientCards()
{
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4).append(QByteArray(40, 'x')).toBase64();
    QList<ClientCard> cards;
    for (int i = 1; i <= 6; ++i) {
        const QByteArray n = QByteArray::number(i);
        // iPhone and Mac address books.
        cards.append({QStringLiteral("apple%1.vcf").arg(i), QStringLiteral("Johnny%1 Appleseed").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//iPhone OS 16.0//EN\n"
                           "N:Appleseed;Johnny" + n + ";;;\nFN:Johnny" + n + " Appleseed\nORG:Apple Inc.;\n"
                           "TITLE:Engineer\nEMAIL;type=INTERNET;type=WORK;type=pref:johnny" + n + "@example.com\n"
                           "TEL;type=CELL;type=VOICE;type=pref:+1 408 555 010" + n + "\n"
                           "item1.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\n"
                           "item1.X-ABADR:us\nitem2.URL;type=pref:http\\://example.com/" + n + "\n"
                           "item2.X-ABLabel:_$!<HomePage>!$_\n"
                           + (i % 2 ? QByteArray("BDAY;X-APPLE-OMIT-YEAR=1604:1604-02-0" + n + "\n")
                                    : QByteArray("BDAY:1984-02-0" + n + "\n"))
                           + (i % 3 ? QByteArray() : QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg + "\n"))
                           + "X-ABUID:A" + n + "B:ABPerson\nUID:apple-" + n + "\nEND:VCARD\n")});
        // Gmail's export: no UID, a labelled URL with its colon escaped.
        cards.append({QStringLiteral("gmail%1.vcf").arg(i), QStringLiteral("Gail%1 Mail").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Gail" + n + " Mail\nN:Mail;Gail" + n + ";;;\n"
                           "EMAIL;TYPE=INTERNET;TYPE=HOME:gail" + n + "@gmail.com\nTEL;TYPE=CELL:+1 555 020" + n + "\n"
                           "item1.URL:http\\://TheProfile.com/" + n + "\nitem1.X-ABLabel:PROFILE\n"
                           "NOTE:Met at the fair\\, stand " + n + "\nEND:VCARD\n")});
        // Evolution.
        cards.append({QStringLiteral("evolution%1.vcf").arg(i), QStringLiteral("Eve%1 Evo").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:3.0\nUID:pas-id-5F2A" + n + "\nX-EVOLUTION-FILE-AS:Evo\\, Eve" + n + "\n"
                           "N:Evo;Eve" + n + ";;;\nFN:Eve" + n + " Evo\nNICKNAME:Evie\n"
                           "TEL;TYPE=WORK,VOICE:+49 30 5550" + n + "\nTEL;TYPE=CELL:+49 170 5550" + n + "\n"
                           "EMAIL;TYPE=WORK;X-EVOLUTION-UI-SLOT=1:eve" + n + "@example.org\n"
                           "ADR;TYPE=WORK:;;Hauptstr. " + n + ";Berlin;;10115;Germany\n"
                           "LABEL;TYPE=WORK:Hauptstr. " + n + "\\n10115 Berlin\\nGermany\n"
                           "X-MOZILLA-HTML:FALSE\nREV:2020-01-0" + n + "T00:00:00Z\nEND:VCARD\n")});
        // khard (a name in FN only) and Thunderbird, both vCard 4.0.
        cards.append({QStringLiteral("khard%1.vcf").arg(i), QString::fromUtf8("최유림") + QString::number(i),
                      crlf("BEGIN:VCARD\nVERSION:4.0\nPRODID:-//khard//EN\nUID:khard-" + n + "\nFN:"
                           + QString::fromUtf8("최유림").toUtf8() + n + "\nTEL;TYPE=\"cell,voice\":+82 10 5555 010" + n
                           + "\nEND:VCARD\n")});
        cards.append({QStringLiteral("thunderbird%1.vcf").arg(i), QStringLiteral("Tom%1 Bird").arg(i),
                      crlf("BEGIN:VCARD\nVERSION:4.0\nN:Bird;Tom" + n + ";;;\nFN:Tom" + n + " Bird\n"
                           "EMAIL;PREF=1:tom" + n + "@example.net\nTEL;TYPE=work;VALUE=TEXT:+44 20 7946 010" + n + "\n"
                           "NOTE:Line one\\nLine two\nUID:0b7c-tb-" + n + "\nEND:VCARD\n")});
        // Android and Outlook: vCard 2.1, read and never rewritten.
        cards.append({QStringLiteral("android%1.vcf").arg(i), QString(),
                      crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E" + n
                           + ";=E5=B0=8F=E9=BE=99;;;\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E6=9D=8E=E5=B0=8F"
                             "=E9=BE=99\nTEL;CELL:+86 138 0000 000" + n + "\nEND:VCARD\n")});
    }
    return cards;
}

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
        if (card.text.contains("VERSION:2.1")) {
            EXPECT_EQ(now, card.text);
            continue;
        }
        EXPECT_TRUE(now.contains("TEL;TYPE=CELL:+49 151 7000 ")) << now.constData();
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
    ASSERT_EQ(testing_support::runDesktopTool(khard,
                                              {QStringLiteral("-c"), config, QStringLiteral("list"),
                                               QStringLiteral("--parsable")},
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
