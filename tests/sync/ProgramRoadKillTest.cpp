// The program's road (see ProgramRoadTest.cpp) with the program killed
// with SIGKILL during a Sync All, or its first sync cut by a pull: the next
// start or sync leaves every item once on each side, doubles nothing, undoes
// no deletion made while it was down and tells only what happened.
#include "ProgramRoadFixture.h"

// Sync All killed while the phone stores the desktop's contacts: after a
// restart the phone is known (no first-sync sheet), and two Sync Alls leave
// every contact and event once on each side.
TEST_F(ProgramRoadTest, AKillWhileThePhoneIsWrittenLeavesEveryItemOnceOnEachSideAfterARestart)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 30, 10000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 30, 20000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call 1"), 3, 10}, {QStringLiteral("Phone call 2"), 5, 15}};
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9},
                                {QStringLiteral("Desk plan 2"), 6, 11},
                                {QStringLiteral("Desk plan 3"), 8, 14}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, deskPlans);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 7);
    EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();
    ASSERT_TRUE(first.killed) << "the phone stored no seventh contact before the start ended\n" << first.shown();

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_TRUE(again.saw(QStringLiteral("opened"))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << "the phone was met as new again\n" << again.shown();
    // Both syncs end in sync, no job of theirs failed or was cancelled.
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    EXPECT_EQ(synced.size(), 2) << again.shown();
    for (const QString& line : synced)
        EXPECT_TRUE(line.endsWith(QStringLiteral("are in sync."))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + deskPlans);
}

// The first Sync All killed once the contacts are on both sides, while the
// phone stores the desktop's events: cards deleted in the folder while the
// program is down stay deleted on both sides after the next start's syncs
// (the item list, stale then, is read anew from the hub); nothing comes back
// as new.
TEST_F(ProgramRoadTest, AKillWhileTheFirstSyncWritesEventsKeepsCardsDeletedWhileDownDeleted)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 30, 70000);
    QList<Person> inFolder = people(QStringLiteral("Desk"), 30, 80000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call 1"), 3, 10}, {QStringLiteral("Phone call 2"), 5, 15}};
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9},
                                {QStringLiteral("Desk plan 2"), 6, 11},
                                {QStringLiteral("Desk plan 3"), 8, 14}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, deskPlans);

    killWhen = KillWhen::EventStored;
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 1);
    killWhen = KillWhen::ContactStored;
    ASSERT_TRUE(first.killed) << first.shown();

    QList<Person> gone;
    for (int n = 0; n < 3; ++n) {
        gone << inFolder.takeAt(4 + 5 * n);
        ASSERT_TRUE(QFile::remove(
            desktop() + QStringLiteral("/contacts/%1-%2.vcf").arg(gone.last().first, gone.last().last).toLower()));
    }

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + deskPlans);
    for (const Person& p : gone)
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), p.number.toUtf8()), 0) << p.number.toStdString();
}

// People on both sides are matched as the phone and the folder meet; the
// first Sync All is killed as it writes the folder's other cards. Cards
// deleted in the folder while the program is down, the shared people's
// among them, stay deleted on both sides after the next start's syncs: the
// phone's entries of shared people are the folder's deleted cards, not
// new contacts of the phone.
TEST_F(ProgramRoadTest, AKillInTheFirstSyncKeepsSharedPeopleDeletedWhileDownDeleted)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 20, 93000);
    QList<Person> inFolder = people(QStringLiteral("Desk"), 7, 94000);
    const QList<Person> shared{onPhone[2], onPhone[7], onPhone[12]};
    inFolder += shared;
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putCards(inFolder);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 1);
    ASSERT_TRUE(first.killed) << first.shown();

    // Two of the shared people and one of the folder's own deleted.
    const QList<Person> gone{shared[0], shared[2], inFolder[3]};
    const auto isGone = [&gone](const Person& p) {
        return std::any_of(gone.begin(), gone.end(), [&](const Person& g) { return g.number == p.number; });
    };
    for (const Person& p : gone)
        ASSERT_TRUE(
            QFile::remove(desktop() + QStringLiteral("/contacts/%1-%2.vcf").arg(p.first, p.last).toLower()));
    inFolder.removeIf(isGone);
    onPhone.removeIf(isGone);

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    // The folder's own that are left; the shared one left is the phone's too.
    checkOnceOnEachSide(onPhone + inFolder.mid(0, 6), {});
    for (const Person& p : gone)
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), p.number.toUtf8()), 0) << p.number.toStdString();
}

// The first sync reads the phone before its settings switch the hub on for
// it (the hub's first read, where the phone's entries meet the folder's
// cards). Killed in between, once the phone's contacts are stored: cards
// deleted in the folder while the program is down, the shared people's among
// them, stay deleted on both sides after the next start's syncs; none comes
// back as a new contact of the phone.
TEST_F(ProgramRoadTest, AKillBeforeTheFirstSyncsHubReadKeepsSharedPeopleDeletedWhileDownDeleted)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 20, 95000);
    QList<Person> inFolder = people(QStringLiteral("Desk"), 7, 96000);
    const QList<Person> shared{onPhone[2], onPhone[7], onPhone[12]};
    inFolder += shared;
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putCards(inFolder);

    killNow = [this] {
        return archiveHolds(QStringLiteral("DeviceData")) && archiveHolds(QStringLiteral("DeviceData-RAW"));
    };
    const Start first = start({QStringLiteral("open"), QStringLiteral("quit")});
    killNow = nullptr;
    ASSERT_TRUE(first.killed) << first.shown();
    EXPECT_FALSE(first.saw(QStringLiteral("opened"))) << "the first sync ended before the kill\n" << first.shown();

    const QList<Person> gone{shared[0], shared[2], inFolder[3]};
    const auto isGone = [&gone](const Person& p) {
        return std::any_of(gone.begin(), gone.end(), [&](const Person& g) { return g.number == p.number; });
    };
    for (const Person& p : gone)
        ASSERT_TRUE(QFile::remove(desktop() + QStringLiteral("/contacts/%1-%2.vcf").arg(p.first, p.last).toLower()));
    inFolder.removeIf(isGone);
    onPhone.removeIf(isGone);

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder.mid(0, 6), {});
    for (const Person& p : gone)
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), p.number.toUtf8()), 0) << p.number.toStdString();
}

// The same with the folder's cards of the shared people holding an address
// the phone's entries lack: the first Sync All writes them over the phone's
// entries, and is killed once it has. The next start finds the entries of
// the people deleted while it was down as that write left them, not as
// changed on the phone: they stay deleted on both sides, and none comes
// back as a new card.
TEST_F(ProgramRoadTest, AKillAfterTheFirstSyncWroteOverSharedPeopleKeepsThoseDeletedWhileDownDeleted)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 6, 95000);
    const QList<Person> deskOwn = people(QStringLiteral("Desk"), 2, 96000);
    const QList<Person> shared{onPhone[1], onPhone[3], onPhone[4]};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putCards(deskOwn);
    putCards(shared, true);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 1);
    ASSERT_TRUE(first.killed) << first.shown();
    // The phone holds the folder's versions of the shared people.
    const std::optional<QVariantMap> read = kitRead(0);
    kit.fullStop();
    ASSERT_TRUE(read.has_value());
    int withAddress = 0;
    for (const QVariant& entry : *read)
        withAddress += entry.toMap().value(QStringLiteral("email")).toList().isEmpty() ? 0 : 1;
    ASSERT_EQ(withAddress, shared.size()) << "the write stopped before it wrote over the phone's entries";

    // Two of the shared people deleted in the folder.
    const QList<Person> gone{shared[0], shared[2]};
    for (const Person& p : gone) {
        ASSERT_TRUE(QFile::remove(desktop() + QStringLiteral("/contacts/%1-%2.vcf").arg(p.first, p.last).toLower()));
        onPhone.removeIf([&p](const Person& o) { return o.number == p.number; });
    }

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + deskOwn, {});
    for (const Person& p : gone)
        EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), p.number.toUtf8()), 0) << p.number.toStdString();
}

// Entries deleted on the phone while the program is closed free their places,
// and the next Sync All stores the desktop's new cards there. Killed while it
// writes them, the next start takes the entries in those places for the cards
// they were written from, not for changes of the contacts deleted: nothing is
// doubled, and the deletions reach the folder.
TEST_F(ProgramRoadTest, AKillWhileNewCardsFillPlacesThePhoneFreedDoublesNothing)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 10, 90000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 5, 91000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putCards(inFolder);
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();

    // Five of the phone's own deleted on the phone, in its first places.
    const std::optional<QVariantMap> read = kitRead(0);
    ASSERT_TRUE(read.has_value());
    QMap<int, QString> slots;
    for (auto it = read->cbegin(); it != read->cend(); ++it)
        if (it.value().toMap().value(QStringLiteral("lastname")).toString() == QLatin1String("Phone"))
            slots.insert(it.key().toInt(), it.key());
    ASSERT_EQ(slots.size(), 10);
    QVariantMap deletions;
    QStringList deleted;
    for (const QString& slot : slots.values().mid(0, 5)) {
        deleted << read->value(slot).toMap().value(QStringLiteral("firstname")).toString();
        deletions.insert(slot, QVariantMap());
    }
    ASSERT_NO_FATAL_FAILURE(kitWrite(0, deletions));
    kit.fullStop();
    onPhone.erase(std::remove_if(onPhone.begin(), onPhone.end(),
                                 [&](const Person& p) { return deleted.contains(p.first); }),
                  onPhone.end());
    ASSERT_EQ(onPhone.size(), 5);
    QList<Person> added = people(QStringLiteral("Added"), 40, 92000);
    for (Person& p : added)
        p.first.replace(QStringLiteral("Dora"), QStringLiteral("Ada"));
    putCards(added);

    const Start killed = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 3);
    ASSERT_TRUE(killed.killed) << killed.shown();

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder + added, {});
}

// Contacts both sides held before they first met, the phone's keeping the
// whole name in its first-name field (as one typed on the phone does), and
// the first sync cut by a pull while it reads the phone. The Sync All after
// Connect meets them: the desktop's versions stay and the trash keeps the
// phone's, but no phone change was overruled, and none is told.
TEST_F(ProgramRoadTest, AFirstSyncCutByAPullTellsNoPhoneChangesWhereTheSidesFirstMeet)
{
    QList<Person> both = people(QStringLiteral("Both"), 5, 10000);
    for (Person& p : both)
        p.first.replace(QStringLiteral("Dora"), QStringLiteral("Bea"));
    QList<Person> typedOnPhone = both;
    for (Person& p : typedOnPhone) {
        p.first += u' ' + p.last;
        p.last.clear();
    }
    const QList<Person> phoneOwn = people(QStringLiteral("Phone"), 6, 50000);
    const QList<Person> deskOwn = people(QStringLiteral("Desk"), 8, 60000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(typedOnPhone + phoneOwn, {}));
    putCards(both + deskOwn);

    const std::shared_ptr<Cut> cut = pullDuringTheFirstSync(3);
    const Start run = start({QStringLiteral("cut"), QStringLiteral("connect"), QStringLiteral("syncall"),
                             QStringLiteral("syncall"), QStringLiteral("quit")});
    whileRunning = nullptr;
    ASSERT_TRUE(cut->pulled && cut->pluggedBack) << run.shown();
    EXPECT_EQ(run.status, 0) << run.shown();
    const QStringList synced = run.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << run.shown();
    for (const QString& line : synced)
        EXPECT_TRUE(line.endsWith(QStringLiteral("are in sync."))) << run.shown();
    checkOnceOnEachSide(both + phoneOwn + deskOwn, {});
}
