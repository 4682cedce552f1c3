// A calendar folder made in the desktop folder after the phone was set up
// with every calendar chosen is one of them: its events reach the phone at
// the next sync, whether the folder was made while the program ran or while
// it was closed.
#include "ProgramStartsFixture.h"

using namespace handler_test;

namespace {

// The first parameter says whether the new folder is made while the program is closed, the second
// whether another calendar folder is already there at set-up.
class CalendarFolderAddedLaterTest : public ProgramStartsFixture, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    CalendarFolderAddedLaterTest()
    {
        calendarMode = 3;
        useGeneralSyncInfo = true;
    }

    // The day goes into the dates unpadded, so it needs two digits: 11 gives 20300611T090000.
    // "Home plan" becomes both the file name Home-plan.ics and the UID Home-plan, so summaries
    // must differ within a folder.
    void writeEvent(const QString& folderName, const QString& summary, int day)
    {
        writeFile(QStringLiteral("%1/%2.ics").arg(folderName, summary.simplified().replace(u' ', u'-')),
                  QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                 "SUMMARY:%1\r\nDTSTART:203006%2T090000\r\nDTEND:203006%2T100000\r\n"
                                 "DTSTAMP:20300101T120000Z\r\nUID:%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                      .arg(summary)
                      .arg(day)
                      .arg(summary.simplified().replace(u' ', u'-'))
                      .toUtf8());
    }

    // A failed read gives the same empty list as a calendar without events. Sorting makes the
    // result independent of the order of the phone's keys, so expected lists must be sorted too.
    QStringList phoneSummaries()
    {
        QStringList summaries;
        for (const QVariant& entry : kitRead(1).value_or(QVariantMap()))
            summaries << entry.toMap().value("event").toMap().value("summary").toString();
        summaries.sort();
        return summaries;
    }
};

} // namespace

TEST_P(CalendarFolderAddedLaterTest, ItsEventsReachThePhone)
{
    const auto [whileClosed, calendarAtSetUp] = GetParam();
    QStringList expected;
    if (calendarAtSetUp) {
        writeFile(QStringLiteral("home/displayname"), "Home");
        writeEvent(QStringLiteral("home"), QStringLiteral("Home plan"), 11);
        expected << QStringLiteral("Home plan");
    }
    writeFile(QStringLiteral("contacts/ann.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+4930111\r\n"
              "END:VCARD\r\n");
    start();
    syncAll();
    // Fixes the state before the new folder exists: one event or none, so a later "Work plan" can
    // only come from that folder.
    ASSERT_EQ(phoneSummaries(), expected);

    if (whileClosed)
        quit();
    // Written between quit() and start() in the closed case; otherwise the running program has to
    // pick it up without a restart.
    writeFile(QStringLiteral("work/displayname"), "Work");
    writeEvent(QStringLiteral("work"), QStringLiteral("Work plan"), 12);
    if (whileClosed)
        start();
    syncAll();
    expected << QStringLiteral("Work plan");
    EXPECT_EQ(phoneSummaries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Folders, CalendarFolderAddedLaterTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             // Names must be unique per case: (true, false) gives
                             // MadeWhileClosedAsTheFirst.
                             return std::string(std::get<0>(info.param) ? "MadeWhileClosed" : "MadeWhileRunning")
                                 + (std::get<1>(info.param) ? "BesideAnother" : "AsTheFirst");
                         });
