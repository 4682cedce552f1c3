// A desktop folder of address books' cards and calendars' events as their
// clients write them (iPhone and Mac, Gmail, Evolution, khard, Thunderbird,
// Android and Outlook; Google Calendar, Thunderbird, Etar, DAVx5, Zimbra and
// Exchange) goes through the desktop store and three whole syncs with
// phonesim's LG phone: each item is once on each side with the fields the
// phone holds, every line of every file is still in the folder, and khard
// and khal read the folder back.
#include "ProgramStartsFixture.h"

#include "ClientFiles.h"
#include "DesktopTool.h"
#include "PinnedTimeZone.h"
#include "desktopstore/ContentLines.h"

#include <QStandardPaths>

using namespace handler_test;
using testing_support::ClientCard;
using testing_support::ClientEvent;

namespace {

QString digits(const QString& number)
{
    QString only;
    for (const QChar c : number) {
        if (c.isDigit())
            only += c;
    }
    return only;
}

// The card's first number, as its file writes it.
QString firstNumber(const QByteArray& text)
{
    for (const QString& line : desktopstore::unfoldedLines(text)) {
        if (line.startsWith(QLatin1String("TEL")))
            return line.mid(line.indexOf(u':') + 1);
    }
    return {};
}

// What names the card on the phone: its given name and number as the
// fixture makes them (Johnny1, Gail1, 최유림1, 李1 ...).
QString nameKey(const ClientCard& card)
{
    const QString base = card.file.chopped(4); // "apple1"
    const QChar n = base.back();
    if (base.startsWith(QLatin1String("apple")))
        return QStringLiteral("Johnny") + n;
    if (base.startsWith(QLatin1String("gmail")))
        return QStringLiteral("Gail") + n;
    if (base.startsWith(QLatin1String("evolution")))
        return QStringLiteral("Eve") + n;
    if (base.startsWith(QLatin1String("khard")))
        return QString::fromUtf8("최유림") + n;
    if (base.startsWith(QLatin1String("thunderbird")))
        return QStringLiteral("Tom") + n;
    return QString::fromUtf8("李") + n;
}

class ClientFolderSyncTest : public ProgramStartsFixture {
protected:
    ClientFolderSyncTest() { calendarMode = 3; }

    QVSyncElemList& events() const { return *archive->storage(1); }
    // Every line the original file had is in the folder's file now.
    static void expectEveryLine(const QByteArray& original, const QByteArray& now)
    {
        const QStringList lines = desktopstore::unfoldedLines(now);
        for (const QString& line : desktopstore::unfoldedLines(original)) {
            if (!line.startsWith(QLatin1String("VERSION:")))
                EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << now.constData();
        }
    }

    void checkBothSides(const std::string& when);

    const PinnedTimeZone berlin;
    const QList<ClientCard> cards = testing_support::clientCards();
    const QList<ClientEvent> clientEvents = testing_support::clientEvents();
};

void ClientFolderSyncTest::checkBothSides(const std::string& when)
{
    SCOPED_TRACE(when);
    // Contacts: one phone entry and one file per card, the phone's entry
    // with the card's name and number.
    EXPECT_EQ(onPhone(), cards.size());
    EXPECT_EQ(files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).size(), cards.size());
    EXPECT_EQ(contacts().nonDeletedAllElems(), cards.size());
    const std::optional<QVariantMap> phonebook = kitRead(0);
    ASSERT_TRUE(phonebook);
    for (const ClientCard& card : cards) {
        SCOPED_TRACE(card.file.toStdString());
        const QString key = nameKey(card);
        QList<QVariantMap> entries;
        for (const QVariant& entry : *phonebook) {
            const QVariantMap map = entry.toMap();
            const QString name = map.value("firstname").toString() + u' ' + map.value("lastname").toString();
            if (name.split(u' ').contains(key))
                entries << map;
        }
        ASSERT_EQ(entries.size(), 1) << key.toStdString();
        QStringList numbers;
        for (const QVariant& number : entries.front().value("phone").toList())
            numbers << digits(number.toMap().value("value").toString());
        EXPECT_TRUE(numbers.contains(digits(firstNumber(card.text)))) << numbers.join(u' ').toStdString();
        const QByteArray now = contents(root() + QStringLiteral("/contacts/") + card.file);
        if (card.text.contains("VERSION:2.1"))
            EXPECT_EQ(now, card.text);
        else
            expectEveryLine(card.text, now);
    }

    // Events: one phone record and one file each, the phone's at the
    // file's time in the phone's (local) zone.
    EXPECT_EQ(events().nonDeletedAllElems(), clientEvents.size());
    EXPECT_EQ(files(QStringLiteral("home"), QStringLiteral("*.ics")).size(), clientEvents.size());
    const std::optional<QVariantMap> calendar = kitRead(1);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->size(), clientEvents.size());
    for (const ClientEvent& e : clientEvents) {
        SCOPED_TRACE(e.file.toStdString());
        QList<QVariantMap> records;
        for (const QVariant& entry : *calendar) {
            if (entry.toMap().value("event").toMap().value("summary").toString() == e.summary)
                records << entry.toMap().value("event").toMap();
        }
        ASSERT_EQ(records.size(), 1);
        const QDateTime start = records.front().value("start date").toDateTime();
        EXPECT_EQ(records.front().value("all day").toBool(), e.allDay);
        if (e.allDay) {
            EXPECT_EQ(start.date(), e.start.date());
        } else {
            const QDateTime expected = e.start.toLocalTime();
            EXPECT_EQ(start.date(), expected.date());
            EXPECT_EQ(start.time(), expected.time()) << start.toString(Qt::ISODate).toStdString();
        }
        expectEveryLine(e.text, contents(root() + QStringLiteral("/home/") + e.file));
    }
}

} // namespace

TEST_F(ClientFolderSyncTest, ClientsFilesStayWholeThroughThreeSyncsWithThePhone)
{
    ASSERT_GE(cards.size(), 30);
    ASSERT_GE(clientEvents.size(), 30);
    for (const ClientCard& card : cards)
        writeFile(QStringLiteral("contacts/") + card.file, card.text);
    writeFile(QStringLiteral("home/displayname"), "Home");
    for (const ClientEvent& e : clientEvents)
        writeFile(QStringLiteral("home/") + e.file, e.text);

    start();
    syncDesktop();
    ASSERT_TRUE(runUntil(
        [&] {
            return contacts().nonDeletedAllElems() == cards.size()
                && events().nonDeletedAllElems() == clientEvents.size() && !handler()->isBusy();
        },
        60.0));
    for (int run = 1; run <= 3; ++run) {
        update(0);
        update(1);
        syncDesktop();
        checkBothSides("sync " + std::to_string(run));
    }

    // khard and khal read the folder as a user's setup would.
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    const QString khard = QStandardPaths::findExecutable(QStringLiteral("khard"));
    const QString home = folder() + QStringLiteral("/home");
    if (!khard.isEmpty()) {
        const QString config = writeConfig(
            QStringLiteral("khard.conf"),
            QStringLiteral("[addressbooks]\n[[phone]]\npath = %1/contacts\n[general]\ndefault_action = list\n")
                .arg(root()));
        QByteArray out;
        ASSERT_EQ(testing_support::runDesktopTool(
                      khard, {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("--parsable")}, home,
                      QStringLiteral("Europe/Berlin"), &out),
                  0)
            << out.constData();
        for (const ClientCard& card : cards) {
            // khard drops a card without a UID (Gmail's export): the store
            // has written the one it gave it into the file.
            if (!card.name.isEmpty())
                EXPECT_EQ(QString::fromUtf8(out).count(u'\t' + card.name + u'\t'), 1) << card.name.toStdString() << "\n"
                                                                                      << out.constData();
        }
    }
    if (!khal.isEmpty()) {
        const QString config = writeConfig(
            QStringLiteral("khal.conf"),
            QStringLiteral("[calendars]\n[[store]]\npath = %1/*\ntype = discover\n[sqlite]\npath = %2/khal.db\n"
                           "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                           "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                           "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n")
                .arg(root(), folder()));
        for (const ClientEvent& e : clientEvents) {
            const QDateTime local = e.allDay ? e.start : e.start.toLocalTime();
            const QString shown = e.allDay ? e.summary
                                           : local.toString(QStringLiteral("HH:mm")) + u'-'
                    + local.addSecs(3600).toString(QStringLiteral("HH:mm")) + u' ' + e.summary;
            QByteArray out;
            ASSERT_EQ(testing_support::runDesktopTool(khal,
                                                      {QStringLiteral("-c"), config, QStringLiteral("list"),
                                                       local.date().toString(Qt::ISODate), QStringLiteral("1d")},
                                                      home, QStringLiteral("Europe/Berlin"), &out),
                      0)
                << out.constData();
            EXPECT_EQ(QString::fromUtf8(out).count(shown), 1) << shown.toStdString() << "\n" << out.constData();
        }
    }
    if (khal.isEmpty() || khard.isEmpty())
        GTEST_SKIP() << (khal.isEmpty() ? "khal" : "khard")
                     << " is not installed (scripts/install-deps.sh installs it): its listing was not checked";
}

// What the LG entry cannot hold stays in the card through syncs with the LG
// phone, also when the phone changes the entry: an iPhone card's birthday
// with its year and without (Apple's omitted year), Evolution's nickname,
// Gmail's note and labelled URL, and a card's middle name, department, third
// e-mail and second URL. The phone's change (a number added) reaches the
// file, the rest of each file stays as it was.
TEST_F(ClientFolderSyncTest, ABirthdayStaysThroughTheLgPhone)
{
    QList<ClientCard> chosen;
    for (const ClientCard& card : cards) {
        if (card.file == QLatin1String("apple1.vcf") || card.file == QLatin1String("apple2.vcf")
            || card.file == QLatin1String("evolution1.vcf") || card.file == QLatin1String("gmail1.vcf"))
            chosen.append(card);
    }
    chosen.append({QStringLiteral("many.vcf"), QStringLiteral("Nora Many"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:many-1\r\nN:Many;Nora;Beth;Dr.;\r\nFN:Dr. Nora Beth Many\r\n"
                   "ORG:Big Corp;Research\r\nNICKNAME:Nory\r\nBDAY:1990-12-24\r\n"
                   "TEL;TYPE=CELL:+49 170 5550999\r\nEMAIL;TYPE=WORK:nora@work.example\r\n"
                   "EMAIL;TYPE=HOME:nora@home.example\r\nEMAIL;TYPE=INTERNET:nora@third.example\r\n"
                   "URL:https://nora.example/\r\nURL:https://blog.nora.example/\r\nEND:VCARD\r\n"});
    ASSERT_EQ(chosen.size(), 5);
    for (const ClientCard& card : chosen)
        writeFile(QStringLiteral("contacts/") + card.file, card.text);
    start();
    syncDesktop();
    ASSERT_TRUE(runUntil([&] { return contacts().nonDeletedAllElems() == 5 && !handler()->isBusy(); }, 60.0));
    const QString added = QStringLiteral("+49 30 5550777");
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("sync " + std::to_string(run));
        if (run == 2) {
            // The phone's user adds a number to every entry.
            const std::optional<QVariantMap> phonebook = kitRead(0);
            ASSERT_TRUE(phonebook);
            ASSERT_EQ(phonebook->size(), 5);
            QVariantMap edited;
            for (auto it = phonebook->cbegin(); it != phonebook->cend(); ++it) {
                QVariantMap entry = it.value().toMap();
                entry.remove(QStringLiteral("slot"));
                QVariantList numbers = entry.value(QStringLiteral("phone")).toList();
                numbers.append(QVariantMap{{QStringLiteral("value"), added}, {QStringLiteral("type"), QStringLiteral("home")}});
                entry.insert(QStringLiteral("phone"), numbers);
                edited.insert(it.key(), entry);
            }
            ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, edited));
        }
        update(0);
        syncDesktop();
        EXPECT_EQ(onPhone(), 5);
        for (const ClientCard& card : chosen) {
            SCOPED_TRACE(card.file.toStdString());
            const QByteArray now = contents(root() + QStringLiteral("/contacts/") + card.file);
            const QStringList lines = desktopstore::unfoldedLines(now);
            for (const QString& line : desktopstore::unfoldedLines(card.text)) {
                if (!line.startsWith(QLatin1String("VERSION:")))
                    EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << now.constData();
            }
            if (run >= 2)
                EXPECT_EQ(lines.filter(QStringLiteral("5550777")).size(), 1) << now.constData();
        }
    }
}
