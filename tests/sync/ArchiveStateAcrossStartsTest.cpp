// The phone's stored contacts are taken as they were left at every start
// after the first sync: a start with nothing changed neither reads them from
// the hub again nor builds them to find it has nothing to push, whether the
// program was closed after the hub's run with the phone ended or while it
// went on.
#include "ProgramStartsFixture.h"

using namespace handler_test;
using testing_support::runUntil;

namespace {

constexpr int kCards = 20;

struct QuitCase {
    const char* name;
    // The program closes while the hub's run with the phone goes on.
    bool duringTheRun;
    // The archive is stored before the phone is let go of (its run ends
    // after the store).
    bool archiveFirst;
};

class ArchiveStateAcrossStartsTest : public ProgramStartsFixture, public ::testing::WithParamInterface<QuitCase> {
protected:
    void writeCards()
    {
        for (int i = 0; i < kCards; ++i)
            writeFile(QStringLiteral("contacts/card%1.vcf").arg(i),
                      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%1\r\nN:Last%1;First%1;;;\r\n"
                                     "FN:First%1 Last%1\r\nTEL;TYPE=CELL:+4917055501%1\r\nEND:VCARD\r\n")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .toUtf8());
    }
    // A start with nothing changed as the program runs it without a window:
    // the phone's device, its archive and the desktop store, a step of the
    // store, the close.
    void startWithNothingChanged(bool quitDuringTheRun)
    {
        listsAtStart = false;
        ASSERT_NO_FATAL_FAILURE(start());
        if (quitDuringTheRun) {
            // The run that pulls what the hub took while the program was
            // closed starts on the event loop's first turns.
            ASSERT_TRUE(runUntil([&] { return handler()->isBusy(); }, 30.0));
            return;
        }
        ASSERT_TRUE(testing_support::syncDesktopStore(*store));
        ASSERT_TRUE(runUntil([&] { return !handler()->isBusy(); }, 30.0));
    }
    // The close as the program's document runs it: the phone let go of
    // first (its runs with the hub end), then the archive stored, then the
    // device gone.
    void quitAsTheProgram()
    {
        if (device && !GetParam().archiveFirst)
            device->announceQuit();
        quit();
    }
};

} // namespace

TEST_P(ArchiveStateAcrossStartsTest, AStartWithNothingChangedTakesTheStoredContacts)
{
    const QuitCase c = GetParam();
    writeCards();
    start();
    syncAll();
    ASSERT_EQ(onPhone(), kCards);
    quitAsTheProgram();

    for (int run = 1; run <= 4; ++run) {
        const int readsBefore = logged(QStringLiteral("__$$$__initialReadFromSyncEngine"));
        ASSERT_NO_FATAL_FAILURE(startWithNothingChanged(c.duringTheRun));
        EXPECT_TRUE(stateDeferredAtStart) << "start " << run << ": the stored state was refused";
        EXPECT_EQ(logged(QStringLiteral("__$$$__initialReadFromSyncEngine")) - readsBefore, 0)
            << "start " << run << ": the contacts were read from the hub again";
        if (!c.duringTheRun)
            EXPECT_TRUE(archive->isSyncStateDeferred(0)) << "start " << run << ": a run with nothing to push read them";
        quitAsTheProgram();
    }
    // And they are all there, once each, linked to the phone's entries.
    listsAtStart = true;
    start();
    syncAll();
    EXPECT_EQ(contacts().nonDeletedAllElems(), kCards);
    EXPECT_EQ(rows(), QStringList(kCards, QStringLiteral("on phone")));
    EXPECT_EQ(onPhone(), kCards);
    EXPECT_EQ(cards().size(), kCards);
}

INSTANTIATE_TEST_SUITE_P(Quits, ArchiveStateAcrossStartsTest,
                         ::testing::Values(QuitCase{"AfterTheRun", false, false}, QuitCase{"DuringTheRun", true, false},
                                           QuitCase{"DuringTheRunArchiveFirst", true, true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.name; });
