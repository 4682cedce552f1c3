#include "StoreEntities.h"
#include "SyncEngineFixture.h"
#include "desktopstore/DesktopStore.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/WorkerTask.h"
#include "syncengine/CompactValue.h"
#include "syncengine/SyncStore.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace {

QByteArray scaleCard(int i, const char* title = nullptr)
{
    QByteArray text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card%1\r\nN:Last%1;First%1;;;\r\n"
                                     "FN:First%1 Last%1\r\nTEL;TYPE=CELL:+49170%1\r\n"
                                     "EMAIL;TYPE=INTERNET:first%1@example.org\r\n")
                          .arg(i)
                          .toUtf8();
    if (title)
        text += QByteArray("TITLE:") + title + "\r\n";
    return text + "END:VCARD\r\n";
}

// A large folder of cards that another program wrote, and what the store
// reads of it.
class DesktopStoreScaleTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        phone = registerClient(QStringLiteral("phone"), desktopstore_test::kStoreEntities);
        sync(phone, {}, {}, desktopstore_test::kStoreEntities);
        QDir().mkpath(root() + QStringLiteral("/contacts"));
    }
    QString root() const { return folder() + QStringLiteral("/vdir"); }
    QString cardPath(int i) const { return root() + QStringLiteral("/contacts/card%1.vcf").arg(i); }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void writeCards(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_NO_FATAL_FAILURE(write(cardPath(i), scaleCard(i)));
    }
    std::unique_ptr<DesktopStore> openStore()
    {
        auto store = std::make_unique<DesktopStore>(manager(), root());
        store->setFileReadObserver([this](const QString& path) {
            if (path.endsWith(QLatin1String(".vcf")))
                read.append(QFileInfo(path).fileName());
        });
        return store;
    }
    static void step(DesktopStore& store)
    {
        bool finished = false;
        bool ended = false;
        store.synchronize([&](bool ok) {
            finished = ok;
            ended = true;
        });
        ASSERT_TRUE(testing_support::runUntil([&] { return ended; }, 60.0));
        ASSERT_TRUE(finished);
    }

    std::shared_ptr<ISyncClient> phone;
    QStringList read;
};

TEST_F(DesktopStoreScaleTest, AStepReadsOnlyTheCardsWhoseFileMoved)
{
    constexpr int kCards = 2000;
    ASSERT_NO_FATAL_FAILURE(writeCards(kCards));
    auto store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read.size(), kCards);
    const Pulled first = sync(phone, {}, {}, desktopstore_test::kStoreEntities);
    EXPECT_EQ(first.changes.size(), 3 * kCards);

    // Nothing changed: not one card is read, on this start or the next.
    read.clear();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_EQ(read, QStringList());
    store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read, QStringList());

    // One card edited: that one is read, and the phone gets its change.
    ASSERT_NO_FATAL_FAILURE(write(cardPath(1234), scaleCard(1234, "Pilot")));
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read, QStringList{"card1234.vcf"});
    const Pulled pulled = sync(phone, {}, {}, desktopstore_test::kStoreEntities);
    ASSERT_EQ(pulled.changes.size(), 1);
    EXPECT_EQ(pulled.changes.first().type(), SyncChange::Modify);
    EXPECT_EQ(pulled.changes.first().record().value("first name"), "First1234");
    EXPECT_EQ(pulled.changes.first().record().value("job title"), "Pilot");

    // The phone changes one contact: its card alone is read and written.
    QString id;
    for (const SyncChange& c : first.changes) {
        if (c.record().value("first name") == "First1500")
            id = c.recordIdentifier();
    }
    ASSERT_FALSE(id.isEmpty());
    sync(phone, [&](ISyncSession& s) { s.pushChange(modifyChange(id, "job title", "Diver")); }, {}, desktopstore_test::kStoreEntities);
    read.clear();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read, QStringList{"card1500.vcf"});
    QFile written(cardPath(1500));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("TITLE:Diver"));
    read.clear();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read, QStringList());
}

// A first push of many cards goes in slices, each on a turn of its own; a
// store closed between two leaves the hub as it was, and the next start
// pushes every card, once.
TEST_F(DesktopStoreScaleTest, AStoreClosedBetweenTheSlicesOfItsFirstPushLosesAndDoublesNothing)
{
    constexpr int kCards = 1200;
    ASSERT_NO_FATAL_FAILURE(writeCards(kCards));
    auto store = openStore();
    store->synchronize();
    // The scan's work ends on its thread; its follow-up (posted) pushes the
    // first slice, and the next waits for a timer that does not fire here.
    for (int i = 0; i < 60000 && platform::WorkerTask::inFlight() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(platform::WorkerTask::inFlight(), 0);
    platform::runloop::processPendingEvents();
    ASSERT_EQ(read.size(), kCards);
    ASSERT_TRUE(store->isSyncing()) << "the push is on its way";
    store.reset();
    EXPECT_TRUE(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.isEmpty());

    store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    const QList<SyncChange> changes = sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes;
    QSet<QString> ids;
    for (const SyncChange& c : changes) {
        EXPECT_EQ(c.type(), SyncChange::Add);
        ids.insert(c.recordIdentifier());
    }
    EXPECT_EQ(changes.size(), 3 * kCards);
    EXPECT_EQ(ids.size(), 3 * kCards);
}

// The hub writes a first push on a thread of its own; a store closed while it
// writes waits for it and saves its state after it, so the next start pushes
// nothing again.
TEST_F(DesktopStoreScaleTest, AStoreClosedWhileTheHubWritesItsFirstPushKeepsItsStateAfterTheWrite)
{
    constexpr int kCards = 300;
    ASSERT_NO_FATAL_FAILURE(writeCards(kCards));
    std::atomic<bool> writing{false};
    std::atomic<bool> go{false};
    platform::syncengine::SyncStore::setBeforeCommitHook([&] {
        writing = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto store = openStore();
    store->synchronize();
    for (int i = 0; i < 60000 && !writing; ++i) {
        platform::runloop::processPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "the hub never began to write";
    ASSERT_TRUE(store->isSyncing());
    go = true;
    store.reset();
    platform::syncengine::SyncStore::setBeforeCommitHook({});

    QFile file(root() + u'/' + desktopstore::kStateFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no state was saved after the write";
    const std::optional<QVariantMap> state = DesktopStore::stateFromBytes(file.readAll());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value(QStringLiteral("Files")).toMap().size(), kCards);
    EXPECT_EQ(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.size(), 3 * kCards);

    store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_TRUE(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.isEmpty());
}

// The state of a folder of more cards than a state of a fixed bound held
// (some 25,000 cards of 80 values, 43,000 of the simple ones here) is read
// back as one of a few: the bound grows with the file.
TEST_F(DesktopStoreScaleTest, TheStateOfFiftyThousandCardsIsReadBack)
{
    ASSERT_NO_FATAL_FAILURE(writeCards(1));
    {
        auto store = openStore();
        ASSERT_NO_FATAL_FAILURE(step(*store));
    }
    QFile file(root() + u'/' + desktopstore::kStateFileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const std::optional<QVariantMap> one = DesktopStore::stateFromBytes(file.readAll(), &error);
    ASSERT_TRUE(one) << error.toStdString();
    const QString filesKey = QStringLiteral("Files");
    const QVariantMap files = one->value(filesKey).toMap();
    ASSERT_EQ(files.size(), 1);
    // The one card's entry as that of each of 50,000 files.
    constexpr int kCards = 50000;
    QVariantMap many;
    for (int i = 0; i < kCards; ++i)
        many.insert(QStringLiteral("contacts/card%1.vcf").arg(i), files.first());
    QVariantMap state = *one;
    state.insert(filesKey, many);
    const std::optional<QByteArray> bytes = DesktopStore::stateToBytes(state);
    ASSERT_TRUE(bytes);
    // Past the bound of a fixed size (some 48 values a card here).
    const std::optional<platform::syncengine::CompactCost> cost =
        platform::syncengine::compactValueCost(qUncompress(bytes->mid(bytes->indexOf('\n') + 1)));
    ASSERT_TRUE(cost);
    ASSERT_GT(cost->values, platform::syncengine::CompactBounds{}.values);
    const std::optional<QVariantMap> back = DesktopStore::stateFromBytes(*bytes, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->value(filesKey).toMap().size(), kCards);
}

TEST_F(DesktopStoreScaleTest, TheStateFileOfAnEarlierVersionIsTakenOver)
{
    constexpr int kCards = 20;
    ASSERT_NO_FATAL_FAILURE(writeCards(kCards));
    {
        auto store = openStore();
        ASSERT_NO_FATAL_FAILURE(step(*store));
    }
    sync(phone, {}, {}, desktopstore_test::kStoreEntities);
    // The same state as the property list an earlier version wrote.
    const QString state = root() + QLatin1Char('/') + desktopstore::kStateFileName;
    const QString legacy = root() + QStringLiteral("/.marvesto-state.plist");
    {
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype header = bytes.indexOf('\n') + 1;
        const QVariant value = platform::syncengine::readStoredValue(qUncompress(bytes.mid(header)));
        ASSERT_EQ(value.typeId(), QMetaType::QVariantMap);
        ASSERT_EQ(value.toMap().value("Files").toMap().size(), kCards);
        ASSERT_TRUE(platform::plist::writeFile(legacy, value));
        ASSERT_TRUE(QFile::remove(state));
    }

    // The earlier state is known: nothing is read or pushed again, and the
    // next change is found against it.
    read.clear();
    auto store = openStore();
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    ASSERT_NO_FATAL_FAILURE(write(cardPath(7), scaleCard(7, "Pilot")));
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(read, QStringList{"card7.vcf"});
    EXPECT_EQ(sync(phone, {}, {}, desktopstore_test::kStoreEntities).summary().size(), 1);
    EXPECT_TRUE(QFile::exists(state));
    EXPECT_FALSE(QFile::exists(legacy));
}

TEST_F(DesktopStoreScaleTest, APullThatHandsEveryRecordBackRewritesNoCard)
{
    constexpr int kCards = 30;
    ASSERT_NO_FATAL_FAILURE(writeCards(kCards));
    auto store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    const auto inodes = [&] {
        QList<quint64> list;
        for (int i = 0; i < kCards; ++i) {
            struct stat info {};
            list.append(::stat(QFile::encodeName(cardPath(i)).constData(), &info) == 0 ? quint64(info.st_ino) : 0);
        }
        return list;
    };
    const QList<quint64> before = inodes();

    // The hub replaces the store's records: every record comes back as an
    // add, one of them changed by the phone meanwhile.
    const Pulled first = sync(phone, {}, {}, desktopstore_test::kStoreEntities);
    QString id;
    for (const SyncChange& c : first.changes) {
        if (c.record().value("first name") == "First3")
            id = c.recordIdentifier();
    }
    sync(phone, [&](ISyncSession& s) { s.pushChange(modifyChange(id, "job title", "Diver")); }, {}, desktopstore_test::kStoreEntities);
    manager().clientWithIdentifier(DesktopStore::kClientIdentifier)->setShouldReplaceClientRecords(true, desktopstore_test::kStoreEntities);
    ASSERT_NO_FATAL_FAILURE(step(*store));
    const QList<quint64> after = inodes();
    for (int i = 0; i < kCards; ++i)
        EXPECT_EQ(after[i] == before[i], i != 3) << "card" << i;
    EXPECT_TRUE(store->pendingChanges().isEmpty());
}

// The hub's changes are read a slice per turn: a pull of many more than one
// slice writes every card once, and leaves nothing for the next sync.
TEST_F(DesktopStoreScaleTest, APullOfManySlicesWritesEveryCardOnce)
{
    constexpr int kCards = 1100;
    auto store = openStore();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    sync(phone, [](ISyncSession& s) {
        for (int i = 0; i < kCards; ++i)
            s.pushChangesFromRecord(contact(QStringLiteral("Given%1").arg(i), QStringLiteral("Pulled")),
                                    QStringLiteral("p%1").arg(i));
    }, {}, desktopstore_test::kStoreEntities);
    ASSERT_NO_FATAL_FAILURE(step(*store));

    const QStringList files = QDir(root() + QStringLiteral("/contacts")).entryList({QStringLiteral("*.vcf")}, QDir::Files);
    ASSERT_EQ(files.size(), kCards);
    QSet<QString> given;
    for (const QString& name : files) {
        QFile file(root() + QStringLiteral("/contacts/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const qsizetype at = text.indexOf("FN:Given");
        ASSERT_GE(at, 0) << name.toStdString();
        given.insert(QString::fromUtf8(text.mid(at + 3, text.indexOf('\r', at) - at - 3)));
    }
    EXPECT_EQ(given.size(), kCards);
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_TRUE(sync(phone, {}, {}, desktopstore_test::kStoreEntities).changes.isEmpty());
    read.clear();
    ASSERT_NO_FATAL_FAILURE(step(*store));
    EXPECT_EQ(QDir(root() + QStringLiteral("/contacts")).entryList({QStringLiteral("*.vcf")}, QDir::Files).size(),
              kCards);
}

} // namespace

// A state file is read from disk: one that is damaged, or that claims an
// unpacked size no state file has, is refused without unpacking it.
TEST(DesktopStoreStateBytes, DamagedOrOversizedStatesAreRefused)
{
    const std::optional<QByteArray> good = DesktopStore::stateToBytes({{QStringLiteral("a"), 1}});
    ASSERT_TRUE(good);
    ASSERT_TRUE(DesktopStore::stateFromBytes(*good));
    const qsizetype magic = good->indexOf('\n') + 1;
    QByteArray huge = *good;
    huge[magic] = char(0xC0); // claims about 3 GiB unpacked
    // Claims one byte and unpacks to many more.
    const QByteArray bomb = good->left(magic) + QByteArray("\0\0\0\1", 4) + qCompress(QByteArray(1 << 20, 0)).mid(4);
    QByteArray cut = good->left(magic + 2);
    QByteArray garbage = good->left(magic) + QByteArray(64, 'x');
    for (const QByteArray& bytes : {huge, bomb, cut, garbage}) {
        QString error;
        EXPECT_FALSE(DesktopStore::stateFromBytes(bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
