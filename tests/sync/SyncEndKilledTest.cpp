// A program stopped with SIGKILL at the end of the contacts' update, after
// the item list's file is written and before its sync state: the phone's
// contacts and the desktop's cards met there for the first time, a person
// on both sides recognised as one by name and number. While the program is
// down that person's card is deleted in the desktop folder; the next start
// carries the deletion to the phone, and the people left are once on each
// side.

#include "ProgramStartsFixture.h"
#include "QuietFork.h"

#include "platform/RunLoop.h"

#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace handler_test;

namespace {

struct Person {
    QString first;
    QString last;
    QString number;
};

const Person kAnn{QStringLiteral("Ann"), QStringLiteral("Phone"), QStringLiteral("+491705550301")};
const Person kBen{QStringLiteral("Ben"), QStringLiteral("Both"), QStringLiteral("+491705550302")};
const Person kCy{QStringLiteral("Cy"), QStringLiteral("Phone"), QStringLiteral("+491705550303")};
const Person kDora{QStringLiteral("Dora"), QStringLiteral("Desk"), QStringLiteral("+491705550304")};

class SyncEndKilledTest : public ProgramStartsFixture {
protected:
    void putOnPhone(const QList<Person>& people)
    {
        ASSERT_TRUE(kitRead(0).has_value());
        QVariantMap contacts;
        int n = 0;
        for (const Person& p : people)
            contacts.insert(
                QStringLiteral("T-%1").arg(++n),
                QVariantMap{{QStringLiteral("firstname"), p.first},
                            {QStringLiteral("lastname"), p.last},
                            {QStringLiteral("phone"),
                             QVariantList{QVariantMap{{QStringLiteral("value"), p.number},
                                                      {QStringLiteral("type"), QStringLiteral("mobile")}}}}});
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, contacts));
        kit.fullStop();
    }

    QString cardPath(const Person& p) const { return root() + QStringLiteral("/contacts/%1.vcf").arg(p.first); }

    void putInFolder(const Person& p)
    {
        QFile file(cardPath(p));
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/contacts")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%2;%1;;;\r\nFN:%1 %2\r\n"
                                  "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
                       .arg(p.first, p.last, p.number)
                       .toUtf8());
    }

    // The start with the desktop's sync and the contacts' update in a child
    // process, killed once the update's end wrote the list's file; whether
    // it was.
    bool syncKilledAtTheListsSave()
    {
        closeStore();
        // No thread but this one and the phone's (waiting for input) at the
        // fork: one inside the allocator would leave its lock held in the
        // child for good.
        const pid_t child = testing_support::forkWhenQuiet(2);
        if (child == 0) {
            start();
            syncDesktop();
            archive->setSessionListSavedObserver([] { ::kill(::getpid(), SIGKILL); });
            update(0);
            ::_exit(testing::Test::HasFailure() ? 3 : 0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        sim->lineDropped();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // A first sync's start: the desktop's sync and the contacts' update with
    // the hub still off for the phone, in a child process killed once the
    // update has stored the phone's list and records, before the settings
    // apply (the hub's first read); whether it was.
    // With atTheMatchesSave, killed as soon as the update's end has written
    // the first meeting's matches, before the list's file.
    bool firstSyncKilledBeforeTheHubsFirstRead(bool atTheMatchesSave = false)
    {
        closeStore();
        // As above: no thread but this one and the phone's at the fork.
        const pid_t child = testing_support::forkWhenQuiet(2);
        if (child == 0) {
            start();
            syncDesktop();
            if (atTheMatchesSave)
                archive->setFirstMatchesSavedObserver([] { ::kill(::getpid(), SIGKILL); });
            update(0);
            if (!testing::Test::HasFailure())
                ::kill(::getpid(), SIGKILL);
            ::_exit(3);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        sim->lineDropped();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    QStringList namesOnPhone()
    {
        QStringList names;
        for (const QVariant& entry : kitRead(0).value_or(QVariantMap()))
            names << entry.toMap().value("firstname").toString();
        names.sort();
        return names;
    }

    QStringList namesInFolder() const
    {
        QStringList names;
        for (const QString& path : files(QStringLiteral("contacts"), QStringLiteral("*.vcf"))) {
            const QByteArray card = contents(path);
            for (const Person& p : {kAnn, kBen, kCy, kDora})
                if (card.contains(QByteArray(";" + p.first.toUtf8() + ";")))
                    names << p.first;
        }
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(SyncEndKilledTest, TheJobsEndKilledBetweenItsSavesKeepsAPersonDeletedInTheFolderDeleted)
{
    ASSERT_NO_FATAL_FAILURE(putOnPhone({kAnn, kBen, kCy}));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kBen));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kDora));
    ASSERT_TRUE(syncKilledAtTheListsSave()) << "not killed";

    ASSERT_TRUE(QFile::remove(cardPath(kBen)));
    // The program reads the folder before the phone is opened.
    folderReadFirst = true;
    start();
    syncAll(2);
    const QStringList left{kAnn.first, kCy.first, kDora.first};
    EXPECT_EQ(namesOnPhone(), left);
    EXPECT_EQ(namesInFolder(), left);
}

// The same at a phone's first sync, which reads the phone before its
// settings switch the hub on for it: the program is killed after the
// contacts' update stored the phone's list, before the hub's first read met
// the phone's entries, or between the two files of that update's end (the
// first meeting's matches on disk, the list's file still the one from before
// the phone was read). A shared person deleted in the folder while it was
// down is deleted on the phone at the next start, whether the hub is on for
// the phone at once or only after that start's first sync; the other shared
// person stays once on each side.
struct FirstSyncKill {
    const char* name;
    bool atTheMatchesSave;
    bool hubOnAtTheNextStart;
};

class FirstSyncKilledTest : public SyncEndKilledTest, public testing::WithParamInterface<FirstSyncKill> {};

TEST_P(FirstSyncKilledTest, APersonDeletedInTheFolderWhileDownStaysDeleted)
{
    const FirstSyncKill& kill = GetParam();
    ASSERT_NO_FATAL_FAILURE(putOnPhone({kAnn, kBen, kCy}));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kBen));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kCy));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kDora));
    firstSyncPending = true;
    ASSERT_TRUE(firstSyncKilledBeforeTheHubsFirstRead(kill.atTheMatchesSave)) << "not killed";

    ASSERT_TRUE(QFile::remove(cardPath(kBen)));
    // The folder read as the program starts; without the hub, the phone read
    // first, then the settings apply.
    folderReadFirst = true;
    firstSyncPending = !kill.hubOnAtTheNextStart;
    start();
    if (!kill.hubOnAtTheNextStart) {
        update(0);
        applyFirstSync();
    }
    syncAll(2);
    const QStringList left{kAnn.first, kCy.first, kDora.first};
    EXPECT_EQ(namesOnPhone(), left);
    EXPECT_EQ(namesInFolder(), left);
}

INSTANTIATE_TEST_SUITE_P(Kills, FirstSyncKilledTest,
                         testing::Values(FirstSyncKill{"AfterTheListFirstSyncAgain", false, false},
                                         FirstSyncKill{"BeforeTheListFirstSyncAgain", true, false},
                                         FirstSyncKill{"BeforeTheListHubOn", true, true}),
                         [](const testing::TestParamInfo<FirstSyncKill>& info) { return std::string(info.param.name); });

// A card replaced by one of the same person under a new UID (another
// program wrote it anew) after a first sync read the phone and before the
// hub's first read of the phone: the phone's entry, which the first meeting
// matched to the card gone, meets the new card as the same person; it is
// neither deleted on the phone nor put in the trash, and the person is once
// on each side.
TEST_F(SyncEndKilledTest, ACardReplacedUnderANewUidBeforeTheHubsFirstReadMeetsItsPhoneEntry)
{
    ASSERT_NO_FATAL_FAILURE(putOnPhone({kAnn, kBen}));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kBen));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kDora));
    firstSyncPending = true;
    start();
    syncDesktop();
    update(0);

    ASSERT_TRUE(QFile::remove(cardPath(kBen)));
    writeFile(QStringLiteral("contacts/ben-anew.vcf"),
              QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ben-anew\r\nN:%1;%2;;;\r\nFN:%2 %1\r\n"
                             "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
                  .arg(kBen.last, kBen.first, kBen.number)
                  .toUtf8());
    syncDesktop();
    applyFirstSync();
    syncAll(2);
    QStringList trashed;
    for (const auto& item : trash.items)
        trashed << item->description().left(80);
    EXPECT_TRUE(trash.items.empty()) << trashed.join(u'\n').toStdString();
    const QStringList all{kAnn.first, kBen.first, kDora.first};
    EXPECT_EQ(namesOnPhone(), all);
    EXPECT_EQ(namesInFolder(), all);
}

// A first sync's end beside a desktop folder of a thousand cards: the hub's
// items are read and matched with the phone's a slice per turn of the event
// loop, not in one pass that holds the windows, and the shared people are
// noted as met all the same, once each.
TEST_F(SyncEndKilledTest, AFirstSyncsEndMeetsTheHubsItemsASliceAtATime)
{
    ASSERT_NO_FATAL_FAILURE(putOnPhone({kAnn, kBen, kCy}));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kBen));
    ASSERT_NO_FATAL_FAILURE(putInFolder(kCy));
    for (int i = 0; i < 1000; ++i)
        ASSERT_NO_FATAL_FAILURE(putInFolder(
            {QStringLiteral("Filler%1").arg(i), QStringLiteral("Desk"), QStringLiteral("+4930555%1").arg(i, 4, 10, QChar(u'0'))}));
    firstSyncPending = true;
    start();
    syncDesktop();
    int turnsBeforeTheMatches = 0;
    bool counting = true;
    std::function<void()> countTurns = [&] {
        if (!counting)
            return;
        if (contacts().firstMeetingMatches().isEmpty()) {
            ++turnsBeforeTheMatches;
            platform::runloop::performOnMainThread(countTurns);
        } else {
            counting = false;
        }
    };
    whileTheEndRuns = [&] { platform::runloop::performOnMainThread(countTurns); };
    update(0);
    counting = false;
    EXPECT_GE(turnsBeforeTheMatches, 4);
    QStringList met;
    for (const QVariant& match : contacts().firstMeetingMatches())
        met << match.toMap().value(QStringLiteral("entry")).toMap().value(QStringLiteral("firstname")).toString();
    met.sort();
    EXPECT_EQ(met, (QStringList{kBen.first, kCy.first}));
}
