// The program's road (see ProgramRoadTest.cpp) where the desktop folder loses
// cards: the main window asks before the phone loses them, whether the guard
// against mass changes held the folder's sync back (and a restart switched the
// guard off again) or another program deleted nearly all of a folder.
#include "ProgramRoadFixture.h"

// The user ticks "Warn when a sync changes many records" at the first sync and
// deletes two of fifteen cards in the folder while the program runs: the hub
// holds the deletions back, the main window asks, and while they wait no sync
// says "in sync". The program is quit with the question put off; at the next
// start (the guard off again) it is asked again, and the answer is carried
// out: kept, the cards come back to the folder; applied, the phone loses them.
class DesktopHeldRoad : public ProgramRoadTest, public ::testing::WithParamInterface<bool> { };

TEST_P(DesktopHeldRoad, HeldDeletionsAreAskedInTheMainWindowAcrossARestart)
{
    const bool keep = GetParam();
    QList<Person> onPhone = people(QStringLiteral("Phone"), 15, 20000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const QString removed = onPhone.at(3).number + u' ' + onPhone.at(8).number;

    const Start held = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("remove"),
                              QStringLiteral("desktoplater"), QStringLiteral("syncall"), QStringLiteral("desktoplater"),
                              QStringLiteral("quit")},
                             {{QStringLiteral("MARVESTO_ROAD_WARN"), QStringLiteral("1")},
                              {QStringLiteral("MARVESTO_ROAD_REMOVE"), removed}});
    ASSERT_EQ(held.status, 0) << held.shown();
    ASSERT_TRUE(held.saw(QStringLiteral("warn ticked"))) << held.shown();
    ASSERT_TRUE(held.saw(QStringLiteral("removed 2"))) << held.shown();
    const QStringList asked = held.said.filter(QStringLiteral("road: desktop held: "));
    ASSERT_EQ(asked.size(), 2) << "asked, and asked again at the next sync's end\n" << held.shown();
    // The first deletion may be asked alone; by the next sync's end both are.
    EXPECT_TRUE(asked.first().contains(QStringLiteral("deleted from the desktop folder"))) << held.shown();
    EXPECT_TRUE(asked.last().contains(QStringLiteral("2 items deleted from the desktop folder are still on the phone")))
        << held.shown();
    const QStringList synced = held.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << held.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << held.shown();
    EXPECT_TRUE(synced.last().contains(QStringLiteral("changes made in the desktop folder wait for your answer")))
        << held.shown();
    EXPECT_FALSE(synced.last().endsWith(QStringLiteral("are in sync."))) << held.shown();
    EXPECT_EQ(kitRead(0).value_or(QVariantMap()).size(), 15) << "the phone keeps them while they wait";
    kit.fullStop();
    EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), 13);

    // The guard is off again at the next start; the deletions still wait.
    const Start answered = start({QStringLiteral("open"),
                                  keep ? QStringLiteral("desktopkeep") : QStringLiteral("desktopapply"),
                                  QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(answered.status, 0) << answered.shown();
    ASSERT_EQ(answered.said.filter(QStringLiteral("road: desktop held: ")).size(), 1)
        << "asked again after the restart\n"
        << answered.shown();
    const QStringList after = answered.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(after.size(), 1) << answered.shown();
    if (keep) {
        EXPECT_TRUE(after.first().endsWith(QStringLiteral("are in sync."))) << answered.shown();
        checkOnceOnEachSide(onPhone, {});
        return;
    }
    EXPECT_TRUE(after.first().endsWith(
        QStringLiteral("2 items deleted on this computer were deleted on the phone; the trash keeps them.")))
        << answered.shown();
    onPhone.removeAt(8);
    onPhone.removeAt(3);
    checkOnceOnEachSide(onPhone, {});
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, DesktopHeldRoad, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeptTheCardsComeBack" : "AppliedThePhoneLosesThem");
                         });

// Another program deletes eleven of the twelve cards of the folder while the
// program is closed, its state kept: the next start asks in the main window
// before anything reaches the phone, naming how many of how many are gone;
// kept, the cards are written back; deleted, the next Sync All deletes them
// on the phone and says how many.
// 11 of 12 cards gone from the desktop folder, asked about: the answer did
// what it said, the sync after it says so, and each side holds what it should.
class ElevenOfTwelveGoneRoad : public ProgramRoadTest {
protected:
    void answeredAboutEleven(const Start& run, const QString& syncedAfter, bool keep, const QList<Person>& onPhone)
    {
        if (keep) {
            EXPECT_TRUE(run.saw(QStringLiteral("answered: The 11 items deleted from the desktop folder were written "
                                               "back; the phone keeps them.")))
                << run.shown();
            EXPECT_TRUE(syncedAfter.endsWith(QStringLiteral("are in sync."))) << run.shown();
            checkOnceOnEachSide(onPhone, {});
            return;
        }
        EXPECT_TRUE(syncedAfter.endsWith(
            QStringLiteral("11 items deleted on this computer were deleted on the phone; the trash keeps them.")))
            << run.shown();
        checkOnceOnEachSide({onPhone.first()}, {});
    }
};

class NearlyEmptiedFolderRoad : public ElevenOfTwelveGoneRoad, public ::testing::WithParamInterface<bool> { };

TEST_P(NearlyEmptiedFolderRoad, TheMainWindowAsksBeforeThePhoneLosesThem)
{
    const bool keep = GetParam();
    QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 30000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    const QStringList cards = files(QStringLiteral("*.vcf"));
    ASSERT_EQ(cards.size(), 12) << first.shown();

    // All but the card of the first person.
    for (const QString& path : cards) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (file.readAll().contains(onPhone.first().number.toUtf8()))
            continue;
        ASSERT_TRUE(QFile::remove(path));
    }
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 1);

    const Start again = start({keep ? QStringLiteral("keep") : QStringLiteral("delete"), QStringLiteral("open"),
                               QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList asked = again.said.filter(QStringLiteral("road: asked: "));
    ASSERT_EQ(asked.size(), 1) << again.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("11 of the 12 files of contacts"))) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    answeredAboutEleven(again, synced.first(), keep, onPhone);
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, NearlyEmptiedFolderRoad, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeptCardsAreWrittenBack" : "DeletedOnThePhone");
                         });

// The user removes eleven of the twelve cards of the folder with a shell
// loop, an rm per file a moment apart, while the program runs (the guard
// against mass changes ticked at the first sync, or left off): the folder
// watch wakes the program at each file, and the loop is taken whole once the
// folder is quiet. The main window asks about all eleven before anything
// reaches the phone; kept, the cards come back and the phone keeps them;
// deleted, the next Sync All deletes them on the phone.
struct ShellLoopCase {
    const char* name;
    bool warn;
    bool keep;
};

class EmptiedByAShellLoopRoad : public ElevenOfTwelveGoneRoad, public ::testing::WithParamInterface<ShellLoopCase> { };

TEST_P(EmptiedByAShellLoopRoad, TheMainWindowAsksAboutTheWholeLoopBeforeThePhoneLosesAnything)
{
    const ShellLoopCase c = GetParam();
    QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 40000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    QStringList removed;
    for (qsizetype i = 1; i < onPhone.size(); ++i)
        removed << onPhone.at(i).number;
    QList<std::pair<QString, QString>> extra{{QStringLiteral("MARVESTO_ROAD_REMOVE"), removed.join(u' ')}};
    if (c.warn)
        extra.append({QStringLiteral("MARVESTO_ROAD_WARN"), QStringLiteral("1")});

    const Start run = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("rmloop"),
                             c.keep ? QStringLiteral("keep") : QStringLiteral("delete"), QStringLiteral("syncall"),
                             QStringLiteral("quit")},
                            extra);
    ASSERT_EQ(run.status, 0) << run.shown();
    EXPECT_EQ(run.saw(QStringLiteral("warn ticked")), c.warn) << run.shown();
    ASSERT_TRUE(run.saw(QStringLiteral("removed 11 by a shell loop"))) << run.shown();
    const QStringList asked = run.said.filter(QStringLiteral("road: asked: "));
    ASSERT_EQ(asked.size(), 1) << run.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("11 of the 12 files of contacts"))) << run.shown();
    EXPECT_TRUE(run.said.filter(QStringLiteral("road: desktop held: ")).isEmpty()) << run.shown();
    const QStringList synced = run.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << run.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << run.shown();
    answeredAboutEleven(run, synced.last(), c.keep, onPhone);
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, EmptiedByAShellLoopRoad,
                         ::testing::Values(ShellLoopCase{"GuardOnKept", true, true},
                                           ShellLoopCase{"GuardOffDeleted", false, false}),
                         [](const ::testing::TestParamInfo<ShellLoopCase>& info) {
                             return std::string(info.param.name);
                         });

// A held part of the desktop folder is what the folder and the hub differ by
// as they are now, and the question names what its answer does then.
class DesktopHeldNowRoad : public ProgramRoadTest { };

// Six cards' numbers changed in the folder are held (the guard on) and put
// off. After a restart (the guard off) one of them is changed once more,
// which goes through and reaches the phone; "Apply on the Phone" then
// carries the other five, and the newest number of the sixth stays on every
// side: the older one it held is written nowhere.
TEST_F(DesktopHeldNowRoad, ApplyingHeldNumbersAfterANewerEditKeepsTheNewestEverywhere)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 15, 21000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    QStringList older;
    QList<Person> held = onPhone;
    for (int i = 0; i < 6; ++i) {
        held[i].number = QStringLiteral("+491709%1").arg(31000 + i, 5, 10, QLatin1Char('0'));
        older << onPhone.at(i).number + u'=' + held.at(i).number;
    }
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("renumber"),
                               QStringLiteral("desktoplater"), QStringLiteral("quit")},
                              {{QStringLiteral("MARVESTO_ROAD_WARN"), QStringLiteral("1")},
                               {QStringLiteral("MARVESTO_ROAD_RENUMBER"), older.join(u' ')}});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_TRUE(first.saw(QStringLiteral("warn ticked"))) << first.shown();
    ASSERT_TRUE(first.saw(QStringLiteral("renumbered 6"))) << first.shown();
    ASSERT_EQ(first.said.filter(QStringLiteral("road: desktop held: ")).size(), 1) << first.shown();

    const QString newest = QStringLiteral("+49170988888");
    const Start second = start({QStringLiteral("open"), QStringLiteral("renumber"), QStringLiteral("syncall"),
                                QStringLiteral("desktopapply"), QStringLiteral("syncall"), QStringLiteral("quit")},
                               {{QStringLiteral("MARVESTO_ROAD_RENUMBER"), held.at(0).number + u'=' + newest}});
    ASSERT_EQ(second.status, 0) << second.shown();
    ASSERT_TRUE(second.saw(QStringLiteral("renumbered 1"))) << second.shown();
    const QStringList asked = second.said.filter(QStringLiteral("road: desktop held: "));
    ASSERT_EQ(asked.size(), 1) << second.shown();
    // The question names the five numbers still held, not the sixth.
    EXPECT_TRUE(asked.first().contains(QStringLiteral("5 of the 15 phone numbers"))) << second.shown();
    held[0].number = newest;
    checkOnceOnEachSide(held, {});
}

// The guard on, six of fifteen cards are removed by a shell loop, an rm per
// file, while the program runs: the folder's syncs hold them as they come,
// the question grows with the held part, and it names all six when it is
// answered; "Delete on the Phone" deletes exactly the six it named.
TEST_F(DesktopHeldNowRoad, CardsRemovedOneByOneAreAllNamedByTheQuestionItsAnswerCarriesOut)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 15, 22000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    QStringList removed;
    for (int i = 4; i < 10; ++i)
        removed << onPhone.at(i).number;
    // A second and a half apart: each removal is a sync of its own.
    const Start run = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("rmloop"),
                             QStringLiteral("desktopapply"), QStringLiteral("syncall"), QStringLiteral("quit")},
                            {{QStringLiteral("MARVESTO_ROAD_WARN"), QStringLiteral("1")},
                             {QStringLiteral("MARVESTO_ROAD_REMOVE"), removed.join(u' ')},
                             {QStringLiteral("MARVESTO_ROAD_RM_GAP"), QStringLiteral("1.5")}});
    ASSERT_EQ(run.status, 0) << run.shown();
    ASSERT_TRUE(run.saw(QStringLiteral("removed 6 by a shell loop"))) << run.shown();
    const QStringList asked = run.said.filter(QStringLiteral("road: desktop held: "));
    ASSERT_EQ(asked.size(), 1) << run.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("6 items deleted from the desktop folder are still on the phone")))
        << run.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("6 of the 15 contacts"))) << run.shown();
    const QStringList synced = run.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << run.shown();
    EXPECT_TRUE(synced.last().endsWith(
        QStringLiteral("6 items deleted on this computer were deleted on the phone; the trash keeps them.")))
        << run.shown();
    onPhone.remove(4, 6);
    checkOnceOnEachSide(onPhone, {});
}

// Six of twelve cards are deleted in the folder while the program is closed:
// the sync that opening the phone starts carries them to the phone, before
// any Sync All, and the main window tells them as Sync All would.
TEST_F(ProgramRoadTest, DeletionsTheOpeningOfThePhoneCarriedAreTold)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 23000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    const QStringList cards = files(QStringLiteral("*.vcf"));
    ASSERT_EQ(cards.size(), 12) << first.shown();
    for (const QString& path : cards) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        if (std::any_of(onPhone.cbegin() + 3, onPhone.cbegin() + 9,
                        [&](const Person& p) { return text.contains(p.number.toUtf8()); }))
            ASSERT_TRUE(QFile::remove(path));
    }
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 6);

    const Start opened = start({QStringLiteral("open"), QStringLiteral("settle"), QStringLiteral("quit")});
    ASSERT_EQ(opened.status, 0) << opened.shown();
    const QStringList settled = opened.said.filter(QStringLiteral("road: settled: "));
    ASSERT_EQ(settled.size(), 1) << opened.shown();
    EXPECT_TRUE(settled.first().endsWith(
        QStringLiteral("6 items deleted on this computer were deleted on the phone; the trash keeps them.")))
        << opened.shown();
    onPhone.remove(3, 6);
    checkOnceOnEachSide(onPhone, {});
}
