// The program's own road, as a user takes it: the program's controllers and
// windows (the driver, mvprogramroad) run in a process of their own over a
// fresh home folder with phonesim's LG phone as the simulated USB phone. Its
// main window adds and opens the phone, the first-sync sheet is closed with
// Done, and Sync All runs through the phone's window, its archive and the
// desktop folder's store. The phone is read afterwards through the organizer
// kit, the folder file by file and with khard and khal. The program runs on
// its clock in virtual time, the phone and the files in real time: its
// pauses for the phone (seconds at each close of the LG port) cost no real
// time.
#include "ProgramRoadFixture.h"

#include <QDirIterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

// The same event on both sides before the first sync is matched, not
// doubled; a contact of each side's own goes over; cards and an event added
// to the folder while the program is closed reach the phone at the next
// start's Sync All, which meets the phone as known.
TEST_F(ProgramRoadTest, AnEventOnBothSidesIsMatchedAndAddsMadeWhileClosedReachThePhone)
{
    const QList<Person> phoneOwn{{QStringLiteral("Pia"), QStringLiteral("Phone"), QStringLiteral("+4930444441")}};
    const QList<Person> deskOwn{{QStringLiteral("Dora"), QStringLiteral("Desk"), QStringLiteral("+4930444442")}};
    const QList<Plan> samePlan{{QStringLiteral("Dentist"), 3, 10}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(phoneOwn, samePlan));
    putInFolder(deskOwn, samePlan);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();

    // Made while the program is closed.
    const QList<Person> added{{QStringLiteral("Kai"), QStringLiteral("Added"), QStringLiteral("+4930666661")},
                              {QStringLiteral("Lea"), QStringLiteral("Added"), QStringLiteral("+4930666662")}};
    const QList<Plan> addedPlan{{QStringLiteral("Added while closed"), 5, 16}};
    putInFolder(added, addedPlan);

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << again.shown();
    checkOnceOnEachSide(phoneOwn + deskOwn + added, samePlan + addedPlan);
}

// The windows are built after the start, in turns of the event loop: a
// program that ends before them ends cleanly, and the next start builds them
// and opens the phone.
TEST_F(ProgramRoadTest, AProgramEndedBeforeItsWindowsAreBuiltEndsCleanlyAndTheNextStartOpensThePhone)
{
    const Start early = start({});
    EXPECT_EQ(early.status, 0) << early.shown();
    EXPECT_TRUE(early.saw(QStringLiteral("ended"))) << early.shown();

    const Start next = start({QStringLiteral("open"), QStringLiteral("quit")});
    EXPECT_EQ(next.status, 0) << next.shown();
    EXPECT_TRUE(next.saw(QStringLiteral("first-sync sheet"))) << next.shown();
    EXPECT_TRUE(next.saw(QStringLiteral("ended"))) << next.shown();
}

// A quit right after the first read, once the hub has handed the desktop
// folder's cards and events to the phone's lists: the quit asks whether to
// send them, the answer Later ends the program, and the next Sync All carries
// them, every contact and event once on each side.
TEST_F(ProgramRoadTest, AQuitWithChangesWaitingForThePhoneAsksAndEndsOnLater)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 5, 60000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 5, 61000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call"), 2, 10}};
    const QList<Plan> folderPlans{{QStringLiteral("Desk call"), 3, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, folderPlans);

    const Start first = start({QStringLiteral("open"), QStringLiteral("unsent"), QStringLiteral("quit")},
                              {{QStringLiteral("MARVESTO_ROAD_QUIT_BOUND"), QStringLiteral("120")}});
    EXPECT_EQ(first.status, 0) << first.shown();
    const QStringList asked = first.said.filter(QStringLiteral("road: asked at the quit: "));
    ASSERT_EQ(asked.size(), 1) << first.shown();
    EXPECT_TRUE(asked.first().endsWith(QStringLiteral("Send them now? | Later"))) << first.shown();
    EXPECT_TRUE(first.saw(QStringLiteral("ended"))) << first.shown();

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(again.status, 0) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + folderPlans);
}

// The same contact on both sides before the first sync is one contact after it.
TEST_F(ProgramRoadTest, AContactOnBothSidesBeforeTheFirstSyncIsMatched)
{
    const QList<Person> same{{QStringLiteral("Same"), QStringLiteral("Person"), QStringLiteral("+4930555555")}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(same, {}));
    putInFolder(same, {});

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    checkOnceOnEachSide(same, {});
}

// A calendar folder made after the phone was set up (the first-sync sheet's
// default: every calendar) is one of the calendars synced: its event reaches
// the phone at the next Sync All, whether the folder was made while the
// program was closed or while it ran, beside a calendar the phone was set up
// with or as the first one.
struct LaterCalendar {
    const char* name;
    bool whileRunning;
    bool calendarAtSetUp;
};

class CalendarFolderAddedLaterRoad : public ProgramRoadTest, public ::testing::WithParamInterface<LaterCalendar> { };

TEST_P(CalendarFolderAddedLaterRoad, ItsEventReachesThePhoneAtTheNextSyncAll)
{
    const LaterCalendar road = GetParam();
    const QList<Person> phoneOwn{{QStringLiteral("Pia"), QStringLiteral("Phone"), QStringLiteral("+4930777771")}};
    const QList<Person> deskOwn{{QStringLiteral("Dora"), QStringLiteral("Desk"), QStringLiteral("+4930777772")}};
    const QList<Plan> homePlans =
        road.calendarAtSetUp ? QList<Plan>{{QStringLiteral("Home plan"), 2, 9}} : QList<Plan>{};
    const QList<Plan> workPlans{{QStringLiteral("Work plan"), 4, 13}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(phoneOwn, {}));
    putCards(deskOwn);
    if (road.calendarAtSetUp)
        putCalendar(QStringLiteral("home"), QStringLiteral("Home"), homePlans);

    const QString staged = home.path() + QStringLiteral("/later");
    if (road.whileRunning) {
        putCalendar(QStringLiteral("work"), QStringLiteral("Work"), workPlans, staged);
        const Start only = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("later"),
                                  QStringLiteral("syncall"), QStringLiteral("quit")},
                                 {{QStringLiteral("MARVESTO_ROAD_LATER_FROM"), staged},
                                  {QStringLiteral("MARVESTO_ROAD_LATER_TO"), desktop()}});
        ASSERT_EQ(only.status, 0) << only.shown();
        EXPECT_TRUE(only.saw(QStringLiteral("first-sync sheet"))) << only.shown();
        EXPECT_TRUE(only.saw(QStringLiteral("later copied"))) << only.shown();
        EXPECT_EQ(only.said.filter(QStringLiteral("road: synced: ")).size(), 2) << only.shown();
    } else {
        const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        ASSERT_EQ(first.status, 0) << first.shown();
        EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();
        putCalendar(QStringLiteral("work"), QStringLiteral("Work"), workPlans);
        const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        ASSERT_EQ(again.status, 0) << again.shown();
        EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << again.shown();
    }
    checkOnceOnEachSide(phoneOwn + deskOwn, homePlans + workPlans);
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, CalendarFolderAddedLaterRoad,
                         ::testing::Values(LaterCalendar{"BesideAnotherWhileTheProgramIsClosed", false, true},
                                           LaterCalendar{"BesideAnotherWhileTheProgramRuns", true, true},
                                           LaterCalendar{"AsTheFirstWhileTheProgramIsClosed", false, false},
                                           LaterCalendar{"AsTheFirstWhileTheProgramRuns", true, false}),
                         [](const ::testing::TestParamInfo<LaterCalendar>& info) {
                             return std::string(info.param.name);
                         });

// The phone pulled while a Sync All writes the desktop's contacts to it: the
// main window says the sync failed because the phone was disconnected (never
// that it is in sync), the cut-off write ends with the loss at once with a red
// row naming it, and the quit ends the program. Plugged back, the next start's
// Sync All ends in sync with every contact once on each side.
TEST_F(ProgramRoadTest, APhonePulledDuringSyncAllFailsTheSyncNamingTheLossAndTheProgramStillQuits)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 5, 30000);
    const QList<Person> added = people(QStringLiteral("Desk"), 30, 40000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start known = start({QStringLiteral("open"), QStringLiteral("quit")});
    ASSERT_EQ(known.status, 0) << known.shown();
    // Cards made while the program is closed: the next Sync All writes them.
    putCards(added);

    unplugAtContact = 7;
    const Start pulled = start({QStringLiteral("open"), QStringLiteral("syncfails"), QStringLiteral("quit")},
                               {{QStringLiteral("MARVESTO_ROAD_QUIT_BOUND"), QStringLiteral("120")}});
    unplugAtContact = 0;
    ASSERT_TRUE(pulled.unplugged) << "the phone stored no seventh contact\n" << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("phone gone"))) << pulled.shown();
    const QStringList ended = pulled.said.filter(QStringLiteral("road: sync ended "));
    ASSERT_EQ(ended.size(), 1) << pulled.shown();
    // The write ends with the loss, not after the kit's answer time-outs.
    const QString after = QStringLiteral("road: sync ended ");
    bool number = false;
    const int seconds = ended.first().mid(after.size()).section(u' ', 0, 0).toInt(&number);
    EXPECT_TRUE(number && seconds <= 40) << pulled.shown();
    EXPECT_TRUE(ended.first().contains(QStringLiteral("was disconnected during the sync"))) << pulled.shown();
    EXPECT_FALSE(ended.first().contains(QStringLiteral("in sync"))) << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("alert: Sync failed | "))) << pulled.shown();
    EXPECT_FALSE(pulled.said.filter(QStringLiteral("road: alert: ")).filter(QStringLiteral("disconnected")).isEmpty())
        << pulled.shown();
    // The phone list replaces the phone's pane as the loss is heard of, and
    // its queue may go with it before a row is read: a row seen names the loss.
    for (const QString& row : pulled.said.filter(QStringLiteral("road: red row: ")))
        EXPECT_TRUE(row.contains(QStringLiteral("disconnected"))) << pulled.shown();
    EXPECT_EQ(pulled.status, 0) << "the quit ends the program\n" << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("ended"))) << pulled.shown();

    ASSERT_TRUE(sim->plugBack()) << sim->errorString().toStdString();
    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + added, {});
}

// Another program (a phone tool reading the phone) holds the phone's tty
// while Sync All runs: the sync fails and says that the port is in use by
// another program, not that the phone stopped answering or went. Once the
// other program lets go, the next Sync All ends in sync.
TEST_F(ProgramRoadTest, APortHeldByAnotherProgramFailsSyncAllNamingThePortInUse)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 3, 70000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start known = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(known.status, 0) << known.shown();

    const int other = ::open(QFile::encodeName(sim->devicePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const Start held = start({QStringLiteral("open"), QStringLiteral("syncfails"), QStringLiteral("quit")},
                             {{QStringLiteral("MARVESTO_ROAD_QUIT_BOUND"), QStringLiteral("120")}});
    ::close(other);
    EXPECT_EQ(held.status, 0) << held.shown();
    EXPECT_TRUE(held.saw(QStringLiteral("sync ended with the phone there: "))) << held.shown();
    const QStringList alerts = held.said.filter(QStringLiteral("road: alert: Sync failed | "));
    ASSERT_EQ(alerts.size(), 1) << held.shown();
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("in use by another program"))) << held.shown();
    EXPECT_FALSE(alerts.first().contains(QStringLiteral("stopped answering"))) << held.shown();
    EXPECT_FALSE(alerts.first().contains(QStringLiteral("disconnected"))) << held.shown();

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
}

// The phone pulled while the first sync that the first-sync sheet's Done
// started reads it: the main window and the phone's queue name the loss
// (never "in sync"). Plugged back, Connect and Sync All run the first sync to
// its end: every contact and event once on each side, and only then "in
// sync".
TEST_F(ProgramRoadTest, AFirstSyncCutByAPullRunsToItsEndAfterConnectAndSyncAll)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 6, 50000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 20, 60000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call"), 3, 10}};
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9}, {QStringLiteral("Desk plan 2"), 6, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, deskPlans);

    // Pulled once the phone has taken a few frames of the first sync's read.
    const std::shared_ptr<Cut> cut = pullDuringTheFirstSync(3);
    const Start run = start({QStringLiteral("cut"), QStringLiteral("connect"), QStringLiteral("syncall"),
                             QStringLiteral("syncall"), QStringLiteral("quit")});
    whileRunning = nullptr;
    ASSERT_TRUE(cut->pulled) << run.shown();
    ASSERT_TRUE(cut->pluggedBack) << sim->errorString().toStdString() << "\n" << run.shown();
    EXPECT_EQ(run.status, 0) << run.shown();

    // The cut: the main window names the loss, and so does a red row left.
    const QStringList cutMessage = run.said.filter(QStringLiteral("road: after the cut: "));
    ASSERT_EQ(cutMessage.size(), 1) << run.shown();
    EXPECT_TRUE(cutMessage.first().contains(QStringLiteral("was disconnected during the sync"))) << run.shown();
    EXPECT_FALSE(cutMessage.first().contains(QStringLiteral("in sync"))) << run.shown();
    EXPECT_FALSE(run.said.filter(QStringLiteral("road: alert: Sync failed | ")).filter(QStringLiteral("disconnected")).isEmpty())
        << run.shown();
    // The red row of the cut, before Connect and after it, says what cut it
    // off ("title | text").
    const QStringList red = run.said.filter(QStringLiteral("road: red row: "));
    EXPECT_FALSE(red.isEmpty()) << run.shown();
    for (const QString& row : red)
        EXPECT_TRUE(row.section(QStringLiteral(" | "), 1).contains(QStringLiteral("disconnected"))) << run.shown();
    ASSERT_EQ(run.said.filter(QStringLiteral("road: connected: ")).size(), 1) << run.shown();
    const QStringList synced = run.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << run.shown();
    for (const QString& line : synced)
        EXPECT_TRUE(line.endsWith(QStringLiteral("are in sync."))) << run.shown();
    // The cut's red row goes once a sync has ended well.
    EXPECT_FALSE(run.saw(QStringLiteral("red row after the sync: "))) << run.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + deskPlans);
}

// "The computer wins" picked in the first-sync sheet: a number changed on both
// sides, a contact deleted on the phone and changed on the computer, and one
// changed on the phone and deleted on the computer all end as the computer
// has them, on both sides, and the main window counts the three phone
// changes it overruled.
TEST_F(ProgramRoadTest, TheComputerWinsEveryKindOfConflictAndCountsEach)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 4, 80000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 2, 81000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putCards(inFolder);
    const QList<std::pair<QString, QString>> rule{
        {QStringLiteral("MARVESTO_ROAD_CONFLICT_RULE"), QStringLiteral("The computer wins")}};
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, rule);
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_TRUE(first.saw(QStringLiteral("conflict rule: The computer wins"))) << first.shown();

    // While the program is closed: the first changed on both sides, the
    // second deleted on the phone and changed here, the third changed on the
    // phone and deleted here.
    const auto renumbered = [](Person p, int digit) {
        p.number += QString::number(digit);
        return p;
    };
    const Person both = renumbered(onPhone[0], 8);
    const Person deletedOnPhone = renumbered(onPhone[1], 8);
    QVariantMap phoneEdits;
    const QVariantMap entries = kitRead(0).value_or(QVariantMap());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QVariantMap entry = it.value().toMap();
        const QString name = entry.value(QStringLiteral("firstname")).toString();
        for (const Person& changed : {onPhone[0], onPhone[2]})
            if (name == changed.first) {
                entry.insert(QStringLiteral("phone"),
                             QVariantList{QVariantMap{{QStringLiteral("value"), renumbered(changed, 9).number},
                                                      {QStringLiteral("type"), QStringLiteral("mobile")}}});
                phoneEdits.insert(it.key(), entry);
            }
        if (name == onPhone[1].first)
            phoneEdits.insert(it.key(), QVariantMap());
    }
    ASSERT_EQ(phoneEdits.size(), 3);
    ASSERT_NO_FATAL_FAILURE(kitWrite(0, phoneEdits));
    kit.fullStop();
    const auto rewriteCard = [&](const Person& from, const Person& to) {
        for (const QString& path : files(QStringLiteral("*.vcf"))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = file.readAll();
            file.close();
            if (!text.contains(from.number.toUtf8()))
                continue;
            if (to.number.isEmpty())
                return QFile::remove(path);
            text.replace(from.number.toUtf8(), to.number.toUtf8());
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
        }
        return false;
    };
    ASSERT_TRUE(rewriteCard(onPhone[0], both));
    ASSERT_TRUE(rewriteCard(onPhone[1], deletedOnPhone));
    ASSERT_TRUE(rewriteCard(onPhone[2], Person{}));

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    EXPECT_TRUE(synced.first().contains(QStringLiteral("replaced 3 phone changes"))) << again.shown();
    checkOnceOnEachSide(QList<Person>{both, deletedOnPhone, onPhone[3]} + inFolder, {});
}

namespace {

// A name or number as the LG phone keeps it: UTF-16, little-endian.
QByteArray lgText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

// Copies every file below from (hidden ones too, but for leftOut) to to, each
// dated an hour back, as a backup put back keeps its files' times.
void copyFolder(const QString& from, const QString& to, const QString& leftOut = QString())
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == leftOut)
            continue;
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(QDateTime::currentSecsSinceEpoch() - 3600), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0), 0);
    }
}

} // namespace

// After the first sync a copy of the desktop folder is put aside, its state
// file with it. The phone then loses a contact and changes another's number,
// the folder loses a card and an event, and Sync All carries that over. With
// the program closed the copy replaces the folder, first with its state file
// and then without it. With it, the next Sync All brings back nothing
// deleted since; without it, nothing says the copy's files were deleted
// since, so each comes back once on each side and nothing is deleted. Both
// times nothing is doubled and the phone is said to be in sync.
TEST_F(ProgramRoadTest, AFolderPutBackFromACopyTakesBackNothingDeletedSinceOnlyWithItsStateFile)
{
    QList<Person> onPhone = people(QStringLiteral("Phone"), 20, 70000);
    QList<Person> inFolder = people(QStringLiteral("Desk"), 5, 80000);
    QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9}, {QStringLiteral("Desk plan 2"), 6, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putInFolder(inFolder, deskPlans);
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    const QString copy = home.path() + QStringLiteral("/copy");
    ASSERT_NO_FATAL_FAILURE(copyFolder(desktop(), copy));

    // Pia20 deleted and Pia10's number changed on the phone, Dora5's card and
    // the second plan in the folder.
    const Person gone = onPhone.takeAt(19);
    Person& changed = onPhone[9];
    const QString oldNumber = changed.number;
    changed.number = QStringLiteral("+49170579910");
    bool phoneChanged = false;
    sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
        for (auto it = pb.entries.begin(); it != pb.entries.end();) {
            if (it->contains(QByteArray(lgText(gone.first) + QByteArray(2, '\0')))) {
                it = pb.entries.erase(it);
                continue;
            }
            if (it->contains(lgText(oldNumber))) {
                it->replace(lgText(oldNumber), lgText(changed.number));
                phoneChanged = true;
            }
            ++it;
        }
    });
    ASSERT_TRUE(phoneChanged);
    ASSERT_TRUE(QFile::remove(desktop() + QStringLiteral("/contacts/dora5-desk.vcf")));
    ASSERT_TRUE(QFile::remove(desktop() + QStringLiteral("/home/desk-plan-2.ics")));
    const Person goneFromFolder = inFolder.takeLast();
    const Plan goneFromPlans = deskPlans.takeLast();
    const Start carried = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(carried.status, 0) << carried.shown();
    ASSERT_NO_FATAL_FAILURE(checkOnceOnEachSide(onPhone + inFolder, deskPlans));

    for (const bool withState : {true, false}) {
        SCOPED_TRACE(withState ? "the copy with its state file" : "the copy without its state file");
        if (!withState) {
            onPhone.append(gone);
            inFolder.append(goneFromFolder);
            deskPlans.append(goneFromPlans);
        }
        ASSERT_TRUE(QDir(desktop()).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(
            copyFolder(copy, desktop(), withState ? QString() : QStringLiteral(".marvesto-state")));
        const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        EXPECT_EQ(again.status, 0) << again.shown();
        const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
        ASSERT_EQ(synced.size(), 1) << again.shown();
        EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
        checkOnceOnEachSide(onPhone + inFolder, deskPlans);
    }
}

// Another program deletes every card and event file of the desktop folder
// while the program is closed, the folders and the store's state left. The
// next start asks in the main window before anything reaches the phone; kept,
// the files are written back and the phone keeps everything; deleted, the
// next Sync All deletes them on the phone and says how many.
class EmptiedFolderRoad : public ProgramRoadTest, public ::testing::WithParamInterface<bool> { };

TEST_P(EmptiedFolderRoad, TheMainWindowAsksAndDoesWhatTheUserChose)
{
    const bool keep = GetParam();
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 70000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 3, 80000);
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9}, {QStringLiteral("Desk plan 2"), 6, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putInFolder(inFolder, deskPlans);
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 15) << first.shown();

    // Cleaned out, as a script would.
    for (const QString& path : files(QStringLiteral("*.vcf")) + files(QStringLiteral("*.ics")))
        ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFileInfo::exists(desktop() + QStringLiteral("/.marvesto-state")));

    const Start again = start({keep ? QStringLiteral("keep") : QStringLiteral("delete"), QStringLiteral("open"),
                               QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList asked = again.said.filter(QStringLiteral("road: asked: "));
    ASSERT_EQ(asked.size(), 1) << again.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("(17 items)"))) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    if (keep) {
        EXPECT_TRUE(again.saw(QStringLiteral("answered: The 17 items deleted from the desktop folder were written "
                                             "back; the phone keeps them.")))
            << again.shown();
        EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
        checkOnceOnEachSide(onPhone + inFolder, deskPlans);
    } else {
        EXPECT_TRUE(synced.first().endsWith(
            QStringLiteral("17 items deleted on this computer were deleted on the phone; the trash keeps them.")))
            << again.shown();
        EXPECT_EQ(kitRead(0).value_or(QVariantMap{{"unread", 1}}).size(), 0) << "contacts left on the phone";
        EXPECT_EQ(kitRead(1).value_or(QVariantMap{{"unread", 1}}).size(), 0) << "events left on the phone";
        EXPECT_TRUE(files(QStringLiteral("*.vcf")).isEmpty());
        EXPECT_TRUE(files(QStringLiteral("*.ics")).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, EmptiedFolderRoad, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeptFilesAreWrittenBack" : "DeletedOnThePhone");
                         });

// A phone that comes back empty, or with 1 of its 12 contacts (reset, or a
// new one with the same serial, and one typed in again) does not empty the
// desktop folder without a question: the sync holds the phone's deletions
// back and says so, never "in sync", every card stays, and the phone's window
// asks. Kept, the contacts go back to the phone and the next Sync All finds
// both sides the same; applied, the computer loses them too and the trash
// keeps them.
struct ComeBack {
    bool keep;
    int left; // contacts the phone comes back with
};

class PhoneComeBackEmptyRoad : public ProgramRoadTest, public ::testing::WithParamInterface<ComeBack> { };

TEST_P(PhoneComeBackEmptyRoad, TheDesktopFolderIsNotEmptiedUnaskedAndTheAnswerIsCarriedOut)
{
    const bool keep = GetParam().keep;
    const int left = GetParam().left;
    const int lost = 12 - left;
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 90000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << first.shown();

    sim->modifyLgPhonebook([left](phonesim::LgPhonebook& pb) {
        while (pb.entries.size() > left)
            pb.entries.erase(std::prev(pb.entries.end()));
    });
    QList<Person> kept;
    for (const QVariant& entry : kitRead(0).value_or(QVariantMap())) {
        for (const Person& p : onPhone) {
            if (p.first == entry.toMap().value(QStringLiteral("firstname")).toString())
                kept.append(p);
        }
    }
    kit.fullStop();
    ASSERT_EQ(kept.size(), left);
    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"),
                               keep ? QStringLiteral("keepheld") : QStringLiteral("applyheld"),
                               QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << again.shown();
    EXPECT_TRUE(synced.first().contains(QStringLiteral("Not everything of"))) << again.shown();
    EXPECT_TRUE(synced.first().contains(left == 0 ? QStringLiteral("would delete all 12 contacts")
                                                  : QStringLiteral("would delete 11 of the 12 contacts")))
        << again.shown();
    ASSERT_EQ(again.said.filter(QStringLiteral("road: held: ")).size(), 1) << again.shown();
    EXPECT_TRUE(synced.last().endsWith(QStringLiteral("are in sync."))) << again.shown();
    if (keep) {
        EXPECT_TRUE(again.saw(QStringLiteral("held answered: %1 items go back to KU990 as they are on this computer; "
                                             "the desktop folder keeps them.")
                                  .arg(lost)))
            << again.shown();
        checkOnceOnEachSide(onPhone, {});
        return;
    }
    EXPECT_TRUE(again.saw(
        QStringLiteral("held answered: The %1 items KU990 lost were deleted on this computer too; the trash keeps them.")
            .arg(lost)))
        << again.shown();
    EXPECT_EQ(kitRead(0).value_or(QVariantMap{{"unread", 1}}).size(), left) << "contacts on the phone";
    EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), left) << files(QStringLiteral("*.vcf")).join(u' ').toStdString();
    if (left > 0)
        checkOnceOnEachSide(kept, {});
    QFile trash(home.path() + QStringLiteral("/.local/share/MarvestoLG/TrashFile"));
    ASSERT_TRUE(trash.open(QIODevice::ReadOnly));
    const QByteArray trashed = trash.readAll();
    for (const Person& p : onPhone) {
        const bool stays = std::any_of(kept.begin(), kept.end(), [&](const Person& k) { return k.first == p.first; });
        EXPECT_EQ(trashed.count(p.number.toUtf8()), stays ? 0 : 1) << p.number.toStdString() << " in the trash";
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, PhoneComeBackEmptyRoad,
                         ::testing::Values(ComeBack{true, 0}, ComeBack{false, 0}, ComeBack{true, 1},
                                           ComeBack{false, 1}),
                         [](const ::testing::TestParamInfo<ComeBack>& info) {
                             return std::string(info.param.keep ? "KeptContactsGoBackToThePhone"
                                                                : "AppliedTheComputerLosesThemToo")
                                 + (info.param.left == 0 ? "" : "WithOneLeft");
                         });

// A card deleted in the folder while Sync All writes forty new ones to the
// phone: the hub's alert of the deletion reaches the phone's client during
// the contacts job, and the contacts job's end asks for a run with the hub.
// No run of the phone's client with the hub starts while a job of the phone
// runs (MFDeviceLifeTest and OrganizerKitJobsTest show the run going after
// the job, and the job waiting for the run), the sync ends in sync without a
// failed job or a red row, and the next Sync All leaves every contact once on
// each side, the deleted one on neither.
TEST_F(ProgramRoadTest, ACardDeletedDuringSyncAllFailsNothingAndNoHubRunStartsWhileAJobRuns)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 5, 90000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 5, 91000);
    const QList<Plan> plans{{QStringLiteral("Phone call"), 2, 10}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, plans));
    putInFolder(inFolder, {});
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();

    QList<Person> added;
    for (int n = 1; n <= 40; ++n)
        added.append({QStringLiteral("New%1").arg(n), QStringLiteral("Card"),
                      QStringLiteral("+491706%1").arg(n, 5, 10, QLatin1Char('0'))});
    putCards(added);
    const Person deleted = added.takeAt(14);
    const QString deletedFile =
        desktop() + QStringLiteral("/contacts/%1-%2.vcf").arg(deleted.first, deleted.last).toLower();
    ASSERT_TRUE(QFileInfo::exists(deletedFile));

    // Deleted once the phone has taken a few frames of the Sync All's
    // contacts job.
    auto framesAtPress = std::make_shared<std::optional<qsizetype>>();
    auto removed = std::make_shared<bool>(false);
    whileRunning = [this, framesAtPress, removed, deletedFile](const QString& said) {
        if (!*framesAtPress && said.contains(QStringLiteral("road: sync all pressed")))
            *framesAtPress = sim->lgFramesReceived().size();
        if (*framesAtPress && !*removed && sim->lgFramesReceived().size() >= **framesAtPress + 12)
            *removed = QFile::remove(deletedFile);
    };
    const Start during = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    whileRunning = nullptr;
    ASSERT_TRUE(*removed) << during.shown();
    EXPECT_EQ(during.status, 0) << during.shown();
    const QStringList synced = during.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << during.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << during.shown();
    EXPECT_FALSE(during.saw(QStringLiteral("a sync job failed"))) << during.shown();
    EXPECT_FALSE(during.saw(QStringLiteral("red row after the sync"))) << during.shown();

    // A job runs from its service's request to its end.
    const QStringList log = syncLogOfTheLastStart(home.path());
    bool jobRuns = false;
    int jobs = 0;
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("[ActionRequest readyToExecute] requestService (LG"))) {
            jobRuns = true;
            ++jobs;
        } else if (line.contains(QStringLiteral("Services endAction with status"))) {
            jobRuns = false;
        } else if (line.contains(QStringLiteral("<<< trickleSyncEngine (SyncEngineHandler)"))) {
            EXPECT_FALSE(jobRuns) << "a run with the hub began while a job ran: " << line.toStdString();
        }
    }
    EXPECT_GE(jobs, 2);

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder + added, plans);
}
