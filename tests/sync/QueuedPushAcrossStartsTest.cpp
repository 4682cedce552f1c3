// Changes for the hub that a close left queued in the phone's stored contacts
// go out at the next start's close exactly as from the read list: a phone
// number changed and a contact deleted reach the desktop folder, while the
// stored contacts rest unread and only the items the changes name are built.
// Once pushed they leave the queue, in the state saved and in the list read
// afterwards.
#include "ProgramStartsFixture.h"

#include "syncmodel/QVSyncEngineElem.h"

using namespace handler_test;
using testing_support::runUntil;

namespace {

constexpr int kCards = 20;
const QString kNewNumber = QStringLiteral("+4917099999999");

struct QueueCase {
    const char* name;
    // The start before the close reads the contacts (as a window would).
    bool readAtStart;
};

class QueuedPushAcrossStartsTest : public ProgramStartsFixture, public ::testing::WithParamInterface<QueueCase> {
protected:
    void writeCards()
    {
        for (int i = 0; i < kCards; ++i)
            writeFile(QStringLiteral("contacts/card%1.vcf").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%1\r\nN:Last%1;First%1;;;\r\n"
                                     "FN:First%1 Last%1\r\nTEL;TYPE=CELL:+4917055501%1\r\nEND:VCARD\r\n")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .toUtf8());
    }
    std::shared_ptr<QVSyncElem> contactNamed(const QString& first) const
    {
        for (const auto& elem : contacts().allElems()) {
            const auto* engine = dynamic_cast<const QVSyncEngineElem*>(elem.get());
            if (engine && engine->vxDict() && engine->vxDict()->mainObjectForKey(QStringLiteral("first name")) == first)
                return elem;
        }
        return nullptr;
    }
    // The id of the contact's phone number record.
    static QString phoneNumberId(const QVSyncElem& elem)
    {
        const auto* engine = dynamic_cast<const QVSyncEngineElem*>(&elem);
        const QVariantMap others = engine->vxDict()->realDictionary().value(VXDictionary::kOtherItems).toMap();
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            if (it.value().toMap().value(platform::ISyncRecordEntityNameKey) == platform::entity::PhoneNumber)
                return it.key();
        return {};
    }
};

} // namespace

TEST_P(QueuedPushAcrossStartsTest, QueuedChangesGoOutFromTheItemsTheyName)
{
    writeCards();
    start();
    syncAll();
    ASSERT_EQ(cards().size(), kCards);
    // A phone number changed and a contact deleted, queued and stored as a
    // close before the run with the hub leaves them.
    const auto changed = contactNamed(QStringLiteral("First05"));
    const auto deleted = contactNamed(QStringLiteral("First07"));
    ASSERT_TRUE(changed && deleted);
    const QString numberId = phoneNumberId(*changed);
    ASSERT_FALSE(numberId.isEmpty());
    contacts().addChangeForSyncEngine(
        platform::SyncChange(platform::SyncChange::Modify, numberId,
                             {platform::SyncChange::setChange(QStringLiteral("value"), kNewNumber)}));
    contacts().deleteItemByUser(deleted);
    ASSERT_GE(contacts().changesForSyncEngine().size(), 3);
    ASSERT_TRUE(archive->saveCurrentSyncState(0));
    quit();

    listsAtStart = GetParam().readAtStart;
    start();
    ASSERT_TRUE(stateDeferredAtStart);
    if (GetParam().readAtStart) {
        ASSERT_NO_FATAL_FAILURE(syncDesktop());
    } else {
        ASSERT_FALSE(archive->syncStateRestsUnread(0));
        // The phone number's owner and the deleted contact: nothing else.
        QVSyncElemList* queue = archive->queueStorage(0);
        ASSERT_TRUE(queue);
        EXPECT_EQ(queue->allElems().size(), 2u);
        ASSERT_NO_FATAL_FAILURE(syncDesktop());
    }
    device->announceQuit();
    if (!GetParam().readAtStart) {
        EXPECT_TRUE(archive->isSyncStateDeferred(0)) << "the push read every stored contact";
        EXPECT_TRUE(archive->syncStateRestsUnread(0));
    }
    // What was pushed leaves the queue of the state saved and of the list
    // read afterwards.
    ASSERT_TRUE(archive->saveCurrentSyncState(0));
    const auto saved = archive->loadCurrentSyncState(0);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->changesForSyncEngine().isEmpty()) << "the saved state kept the pushed changes";
    EXPECT_TRUE(contacts().changesForSyncEngine().isEmpty()) << "the list read kept the pushed changes";
    quit();

    listsAtStart = false;
    start();
    EXPECT_TRUE(stateDeferredAtStart);
    EXPECT_TRUE(archive->syncStateRestsUnread(0)) << "the pushed changes stayed in the stored state";
    ASSERT_NO_FATAL_FAILURE(syncDesktop());
    EXPECT_EQ(cards().size(), kCards - 1);
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/contacts/card07.vcf")));
    EXPECT_TRUE(contents(root() + QStringLiteral("/contacts/card05.vcf")).contains(kNewNumber.toUtf8()));
    EXPECT_TRUE(contents(root() + QStringLiteral("/contacts/card06.vcf")).contains("+491705550106"));
}

INSTANTIATE_TEST_SUITE_P(Lists, QueuedPushAcrossStartsTest,
                         ::testing::Values(QueueCase{"Read", true}, QueueCase{"Resting", false}),
                         [](const ::testing::TestParamInfo<QueueCase>& info) { return info.param.name; });
