// Cards deleted in the folder one at a time while the hub's guard against
// mass changes is on: once a single deletion is more than the guard's share,
// the hub holds that part of the store's session back. The held part waits
// (across a restart, where the guard is off again) and is told to the user
// until the answer: kept, the cards come back to the folder and the phone
// keeps them; applied, the phone's side loses them.
#include "DesktopStoreFixture.h"
#include "syncengine/SyncEngineSettings.h"

#include <QFile>

using namespace syncengine_test;
using desktopstore::DesktopStore;

namespace held_test {

class DesktopStoreHeldTest : public desktopstore_test::DesktopStoreFixture,
                             public ::testing::WithParamInterface<DesktopStore::HeldAnswer> {
protected:
    static constexpr int kContacts = 15;
    void SetUp() override
    {
        DesktopStoreFixture::SetUp();
        // As the program starts, then switched on by the user: one
        // contact of fifteen is more than its 5 %.
        QFile::remove(platform::syncengine::settingsPath());
        ASSERT_TRUE(platform::syncengine::ensureMassChangeGuardDefaults());
        ASSERT_TRUE(platform::syncengine::setMassChangeGuard(true));
        observe();
        syncPhone([](ISyncSession& s) {
            for (int i = 1; i <= kContacts; ++i)
                s.pushChangesFromRecord(contact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee")),
                                        QStringLiteral("c%1").arg(i));
        });
        ASSERT_TRUE(syncDesktop());
        ASSERT_EQ(itemFiles().size(), kContacts);
    }
    void TearDown() override
    {
        QFile::remove(platform::syncengine::settingsPath());
        DesktopStoreFixture::TearDown();
    }
    void observe()
    {
        store->setHeldChangesObserver([this](const DesktopStore::HeldChanges& held) { told.append(held); });
    }
    // The program closed and started again: the guard off, as each start sets it.
    void restartProgram()
    {
        store.reset();
        restart();
        phone = manager().clientWithIdentifier(QStringLiteral("phone"));
        ASSERT_TRUE(platform::syncengine::ensureMassChangeGuardDefaults());
        ASSERT_FALSE(platform::syncengine::isMassChangeGuardOn());
        store = std::make_unique<DesktopStore>(manager(), root());
        told.clear();
        observe();
    }
    static QStringList deletes(const Pulled& pulled)
    {
        QStringList ids;
        for (const SyncChange& c : pulled.changes) {
            if (c.type() == SyncChange::Delete)
                ids << c.recordIdentifier();
        }
        ids.sort();
        return ids;
    }

    QList<DesktopStore::HeldChanges> told;
};

TEST_P(DesktopStoreHeldTest, AHeldDeletionWaitsAcrossARestartUntilTheAnswerAndIsCarriedOut)
{
    // One card deleted, then another: each its own session, each held.
    ASSERT_TRUE(QFile::remove(contactFile(QStringLiteral("c1.vcf"))));
    EXPECT_TRUE(syncDesktop()) << "the rest of the session went in";
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.last().deletedItems, 1);
    EXPECT_TRUE(told.last().deletesOnly);
    EXPECT_TRUE(told.last().reason.contains(QStringLiteral("1 of the 15 contacts")))
        << told.last().reason.toStdString();
    ASSERT_TRUE(QFile::remove(contactFile(QStringLiteral("c2.vcf"))));
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.last().deletedItems, 2) << "the second held part joins the first";
    EXPECT_TRUE(deletes(syncPhone()).isEmpty()) << "nothing held reaches the phone";
    // The folder is known as it is: the deletions are not pushed again, nor
    // told again while nothing changes.
    EXPECT_TRUE(store->pendingChanges().isEmpty());
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(told.size(), 2);

    // Restarted with the guard off: the part still waits and is told again.
    ASSERT_NO_FATAL_FAILURE(restartProgram());
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.last().deletedItems, 2);
    EXPECT_TRUE(deletes(syncPhone()).isEmpty());
    // Later leaves it waiting.
    store->answerHeldChanges(DesktopStore::HeldAnswer::Later);
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(deletes(syncPhone()).isEmpty());
    EXPECT_EQ(told.size(), 1);

    const DesktopStore::HeldAnswer answer = GetParam();
    store->answerHeldChanges(answer);
    testing_support::runUntil([&] { return !store->isSyncing(); });
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told.last().reason.isEmpty()) << "nothing waits any more";
    const Pulled pulled = syncPhone();
    if (answer == DesktopStore::HeldAnswer::Keep) {
        EXPECT_TRUE(deletes(pulled).isEmpty());
        EXPECT_EQ(itemFiles().size(), kContacts) << "the two cards are back in the folder";
        EXPECT_TRUE(storedRecord(QStringLiteral("c1")).has_value());
    } else {
        EXPECT_EQ(deletes(pulled), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
        EXPECT_EQ(itemFiles().size(), kContacts - 2);
        EXPECT_FALSE(storedRecord(QStringLiteral("c1")).has_value());
    }
    // Done: the next syncs change and tell nothing.
    EXPECT_TRUE(syncDesktop());
    EXPECT_TRUE(syncPhone().changes.isEmpty());
    EXPECT_EQ(told.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, DesktopStoreHeldTest,
                         ::testing::Values(DesktopStore::HeldAnswer::Keep, DesktopStore::HeldAnswer::Apply),
                         [](const ::testing::TestParamInfo<DesktopStore::HeldAnswer>& info) {
                             return std::string(info.param == DesktopStore::HeldAnswer::Keep ? "Kept" : "Applied");
                         });

} // namespace held_test

namespace held_test {

// The held part is the folder's difference from the hub as it is now, and an
// answer carries what the folder holds at that moment.
class DesktopStoreHeldNowTest : public DesktopStoreHeldTest {
protected:
    // The card's file with a note, or with its note changed, as an editor
    // writes it.
    void noteOn(const QString& file, const QByteArray& note)
    {
        QByteArray text = contents(contactFile(file));
        const qsizetype at = text.indexOf("NOTE:");
        if (at >= 0)
            text.remove(at, text.indexOf('\n', at) + 1 - at);
        text.replace("END:VCARD", QByteArray("NOTE:" + note + "\r\nEND:VCARD"));
        ASSERT_NO_FATAL_FAILURE(editorWrite(contactFile(file), text));
    }
    QString hubNote(const QString& id)
    {
        return storedRecord(id).value_or(QVariantMap()).value(QStringLiteral("notes")).toString();
    }
};

// A note added to a card is held; after a restart (the guard off) the note
// is changed again and that goes through: applying the held part then
// writes the older note nowhere.
TEST_F(DesktopStoreHeldNowTest, ApplyingAfterANewerEditKeepsTheNewerEverywhere)
{
    ASSERT_NO_FATAL_FAILURE(noteOn(QStringLiteral("c1.vcf"), "Older"));
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.last().changedItems, 1);
    EXPECT_EQ(hubNote(QStringLiteral("c1")), QString()) << "held";
    const QByteArray asked = told.last().digest;

    ASSERT_NO_FATAL_FAILURE(restartProgram());
    ASSERT_NO_FATAL_FAILURE(noteOn(QStringLiteral("c1.vcf"), "Newest"));
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(hubNote(QStringLiteral("c1")), QStringLiteral("Newest"));
    syncPhone();
    // The folder and the hub agree on the card: nothing waits for an answer.
    EXPECT_TRUE(manager().clientWithIdentifier(DesktopStore::kClientIdentifier)->heldChangesReason().isEmpty());
    EXPECT_TRUE(told.isEmpty() || told.last().reason.isEmpty());

    // The question still open from before: "Apply on the Phone".
    store->answerHeldChanges(DesktopStore::HeldAnswer::Apply, asked);
    testing_support::runUntil([&] { return !store->isSyncing(); });
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(hubNote(QStringLiteral("c1")), QStringLiteral("Newest"));
    EXPECT_TRUE(syncPhone().changes.isEmpty()) << "the phone keeps the newest note";
    EXPECT_TRUE(contents(contactFile(QStringLiteral("c1.vcf"))).contains("NOTE:Newest"));
}

// A card deleted (held) and put back from a copy exists on both sides: the
// held deletion goes, nothing is asked, and the card's later edits reach the
// hub.
TEST_F(DesktopStoreHeldNowTest, ACardPutBackIsNotDeletedByItsHeldDeletion)
{
    const QByteArray copy = contents(contactFile(QStringLiteral("c1.vcf")));
    ASSERT_TRUE(QFile::remove(contactFile(QStringLiteral("c1.vcf"))));
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.last().deletedItems, 1);

    ASSERT_NO_FATAL_FAILURE(restartProgram());
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 1);
    ASSERT_NO_FATAL_FAILURE(writeFile(contactFile(QStringLiteral("c1.vcf")), copy));
    EXPECT_TRUE(syncDesktop());
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told.last().reason.isEmpty()) << told.last().reason.toStdString();

    // An answer to the question as it stood deletes nothing.
    store->answerHeldChanges(DesktopStore::HeldAnswer::Apply, told.first().digest);
    testing_support::runUntil([&] { return !store->isSyncing(); });
    EXPECT_TRUE(storedRecord(QStringLiteral("c1")).has_value());
    EXPECT_TRUE(deletes(syncPhone()).isEmpty());
    ASSERT_NO_FATAL_FAILURE(noteOn(QStringLiteral("c1.vcf"), "Later"));
    EXPECT_TRUE(syncDesktop());
    EXPECT_EQ(hubNote(QStringLiteral("c1")), QStringLiteral("Later"));
}

// Cards removed one by one, a sync after each: the part grows with each and
// is told each time with what it holds now; an answer applies only to the
// part its question named.
TEST_F(DesktopStoreHeldNowTest, ThePartToldGrowsWithEachDeletionAndAnAnswerAppliesToWhatItNamed)
{
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(QFile::remove(contactFile(QStringLiteral("c%1.vcf").arg(i))));
        EXPECT_TRUE(syncDesktop());
        ASSERT_EQ(told.size(), i);
        EXPECT_EQ(told.last().deletedItems, i);
        EXPECT_TRUE(told.last().reason.contains(QStringLiteral("%1 of the 15 contacts").arg(i)))
            << told.last().reason.toStdString();
    }
    // Answered as first asked (one card): not carried out, asked again.
    store->answerHeldChanges(DesktopStore::HeldAnswer::Apply, told.first().digest);
    testing_support::runUntil([&] { return !store->isSyncing(); });
    EXPECT_TRUE(deletes(syncPhone()).isEmpty());
    ASSERT_EQ(told.size(), 11);
    EXPECT_EQ(told.last().deletedItems, 10);

    store->answerHeldChanges(DesktopStore::HeldAnswer::Apply, told.last().digest);
    testing_support::runUntil([&] { return !store->isSyncing(); });
    EXPECT_EQ(deletes(syncPhone()).size(), 10);
    EXPECT_TRUE(told.last().reason.isEmpty());
}

} // namespace held_test
