// A folder that the store matches to the hub's records anew (one chosen
// anew, or one whose state file is lost, refused or older than the hub's
// last session of the store) holds cards of the user's that no state of the
// store ever named, with old times (made earlier, moved in with their times
// kept). None of them is taken for a record deleted since or for a namesake
// of the hub's: each is kept and reaches the phone as new, and nothing of the
// phone's is deleted.
#include "DesktopStoreFixture.h"

#include "syncengine/CompactValue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace witness_test {

// A card of the user's, as another program wrote it.
struct OwnCard {
    const char* file;
    QByteArray text;
};

QByteArray ownCard(const char* uid, const char* first, const char* last, const char* number, const char* mail)
{
    QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (uid)
        text += QByteArray("UID:") + uid + "\r\n";
    return text + "N:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last + "\r\nTEL;TYPE=CELL:" + number
        + "\r\nEMAIL:" + mail + "\r\nEND:VCARD\r\n";
}

// Four cards of the user's: two with UIDs, one without, and a namesake of
// the phone's Ann Lee with a number and an address of her own.
const QList<OwnCard> kOwnCards{
    {"dee.vcf", ownCard("own-dee", "Dee", "Own", "+4917011101", "dee@own.example")},
    {"eli.vcf", ownCard("own-eli", "Eli", "Own", "+4917011102", "eli@own.example")},
    {"fay.vcf", ownCard(nullptr, "Fay", "Own", "+4917011103", "fay@own.example")},
    {"ann.vcf", ownCard("own-ann", "Ann", "Lee", "+4917011104", "ann@own.example")},
};

// How the folder comes to be matched to the hub anew.
enum class Rejoin { FolderChosenAnew, StateLost, StateRefused, StateOlderThanTheHubs };

struct WitnessCase {
    const char* name;
    Rejoin rejoin;
    // The own cards moved in (by index in kOwnCards).
    QList<int> cards;
};

class DesktopStoreWitnessTest : public desktopstore_test::DesktopStoreFixture,
                                public ::testing::WithParamInterface<WitnessCase> {
protected:
    // The phone's three contacts, synced to the store's folder.
    void syncThePhonesContacts()
    {
        syncPhone([](ISyncSession& s) {
            const char* const names[][3] = {{"c1", "Ann", "+4930111"}, {"c2", "Bo", "+4930222"}, {"c3", "Cy", "+4930333"}};
            for (const auto& [id, first, number] : names) {
                QVariantMap c = contact(QString::fromLatin1(first), QStringLiteral("Lee"));
                c.insert("phone numbers", QVariantList{QStringLiteral("p%1").arg(QLatin1String(id))});
                s.pushChangesFromRecord(c, QString::fromLatin1(id));
                s.pushChangesFromRecord(phoneNumber(QString::fromLatin1(id), QString::fromLatin1(number)),
                                        QStringLiteral("p%1").arg(QLatin1String(id)));
            }
        });
        catchUpWithTheFiles();
        ASSERT_TRUE(syncDesktop());
        ASSERT_TRUE(syncDesktop());
        syncPhone();
        ASSERT_EQ(cardsIn(root()).size(), 3);
    }

    // The program closed and started again, the store on folder.
    void restartOn(const QString& folder)
    {
        store.reset();
        restart();
        phone = manager().clientWithIdentifier("phone");
        store = std::make_unique<DesktopStore>(manager(), folder);
    }

    // Writes the own cards of the case into folder, saved an hour before
    // the hub's last session of the store, as a move keeps their times; the
    // folder they are moved into changes after that session.
    void moveInOwnCards(const QString& folder)
    {
        const qint64 now = platform::Clock::instance().currentDateTime().toSecsSinceEpoch();
        const auto setTime = [](const QString& path, qint64 seconds) {
            const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
        };
        for (int i : GetParam().cards) {
            const QString path = folder + QStringLiteral("/contacts/") + QLatin1String(kOwnCards[i].file);
            writeFile(path, kOwnCards[i].text);
            ASSERT_NO_FATAL_FAILURE(setTime(path, now - 3600));
        }
        ASSERT_NO_FATAL_FAILURE(setTime(folder + QStringLiteral("/contacts"), now + 30));
    }

    // The cards below folder/contacts, by file name.
    static QMap<QString, QByteArray> cardsIn(const QString& folder)
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(folder + QStringLiteral("/contacts"), {QStringLiteral("*.vcf")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            found.insert(it.fileName(), contents(path));
        }
        return found;
    }
    static int cardsHolding(const QMap<QString, QByteArray>& cards, const QByteArray& text)
    {
        return int(std::count_if(cards.cbegin(), cards.cend(), [&](const QByteArray& card) { return card.contains(text); }));
    }
};

// A state file that unpacks to a million one-letter texts from a few
// kilobytes: refused for its packed size before anything of it is built.
QByteArray packedStateOfTexts()
{
    const QVariantMap state{{"Files", QVariantList(1000000, QStringLiteral("a"))}};
    return QByteArrayLiteral("MarvestoState1\n") + qCompress(*platform::syncengine::compactValue(state), 9);
}

TEST(DesktopStoreStateBounds, AStateFarLargerUnpackedThanItsFileAllowsIsRefused)
{
    const QByteArray bytes = packedStateOfTexts();
    ASSERT_LT(bytes.size(), 16 * 1024);
    QString error;
    EXPECT_FALSE(DesktopStore::stateFromBytes(bytes, &error));
    EXPECT_EQ(error, QStringLiteral("more values than a stored value may hold"));
}

TEST_P(DesktopStoreWitnessTest, CardsNoStateNamedAreKeptAndPushedAndNothingOfThePhonesIsDeleted)
{
    ASSERT_NO_FATAL_FAILURE(syncThePhonesContacts());
    const QString state = root() + QLatin1Char('/') + desktopstore::kStateFileName;
    QString folder = root();
    switch (GetParam().rejoin) {
    case Rejoin::FolderChosenAnew:
        // An address book of the user's elsewhere, as the store's folder.
        folder = this->folder() + QStringLiteral("/book");
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/contacts")));
        break;
    case Rejoin::StateLost:
        ASSERT_TRUE(QFile::remove(state));
        break;
    case Rejoin::StateRefused:
        writeFile(state, packedStateOfTexts());
        break;
    case Rejoin::StateOlderThanTheHubs: {
        // The state of this session, put back after a later one.
        const QByteArray older = contents(state);
        syncPhone([](ISyncSession& s) { s.pushChangesFromRecord(contact("Dan", "Lee"), QStringLiteral("c4")); });
        platform::Clock::instance().advance(60.0);
        ASSERT_TRUE(syncDesktop());
        ASSERT_EQ(cardsIn(root()).size(), 4);
        store.reset();
        writeFile(state, older);
        break;
    }
    }
    const QMap<QString, QByteArray> before = cardsIn(folder);
    ASSERT_NO_FATAL_FAILURE(moveInOwnCards(folder));
    platform::Clock::instance().advance(60.0);
    const int contactsBefore = hubRecords().value(entity::Contact);

    ASSERT_NO_FATAL_FAILURE(restartOn(folder));
    ASSERT_TRUE(syncDesktop());
    ASSERT_TRUE(syncDesktop());
    EXPECT_TRUE(store->pendingChanges().isEmpty());

    // Every card of the user's is there, with its own values.
    const QMap<QString, QByteArray> cards = cardsIn(folder);
    for (int i : GetParam().cards) {
        const QByteArray card = cards.value(QLatin1String(kOwnCards[i].file));
        EXPECT_FALSE(card.isEmpty()) << kOwnCards[i].file << " deleted";
        for (const QByteArray& line : kOwnCards[i].text.split('\n')) {
            if (line.startsWith("N:") || line.startsWith("TEL") || line.startsWith("EMAIL"))
                EXPECT_TRUE(card.contains(line)) << kOwnCards[i].file << " lost " << line.trimmed().toStdString();
        }
    }
    // So are the files the folder held, and the phone's contacts, each once.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_TRUE(cards.contains(it.key())) << it.key().toStdString() << " deleted";
    for (const QByteArray number : {"+4930111", "+4930222", "+4930333"})
        EXPECT_EQ(cardsHolding(cards, number), 1) << number.constData();

    // The phone gets the user's cards as new contacts, and loses nothing.
    const QStringList summary = syncPhone().summary();
    EXPECT_TRUE(summary.filter(QStringLiteral("delete:")).isEmpty()) << summary.join(u' ').toStdString();
    EXPECT_EQ(hubRecords().value(entity::Contact), contactsBefore + GetParam().cards.size())
        << summary.join(u' ').toStdString();
    for (const char* id : {"c1", "c2", "c3"})
        EXPECT_TRUE(storedRecord(QString::fromLatin1(id)).has_value()) << id;
    EXPECT_EQ(storedRecord(QStringLiteral("pc1")).value_or(QVariantMap()).value("value"), "+4930111")
        << "the phone's Ann Lee keeps her number";
}

INSTANTIATE_TEST_SUITE_P(
    Rejoins, DesktopStoreWitnessTest,
    ::testing::Values(WitnessCase{"FolderChosenAnew", Rejoin::FolderChosenAnew, {0, 1, 2, 3}},
                      WitnessCase{"StateLost", Rejoin::StateLost, {0, 3}},
                      WitnessCase{"StateRefused", Rejoin::StateRefused, {1, 3}},
                      WitnessCase{"StateOlderThanTheHubs", Rejoin::StateOlderThanTheHubs, {2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace witness_test
