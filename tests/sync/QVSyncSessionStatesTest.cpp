// The state texts a SyncML session shows its job: reading counts against
// the phone's announced number of changes, sending shows only while
// something is left to send.
#include "QVSyncSessionTestSupport.h"

using namespace syncsessiontest;

TEST_F(SyncSessionTest, TheSessionsOwnStateTextsReachTheJob)
{
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Phone;Ann\r\nEND:VCARD\r\n");
    const QString twoAdds = QStringLiteral("<Add><CmdID>3</CmdID>") + itemXML(QStringLiteral("11"), card)
        + itemXML(QStringLiteral("12"), card) + QStringLiteral("</Add>");
    const struct {
        const char* name;
        QString syncContent;
        bool ourCard;
        QStringList reading; // the Reading texts, in order
        QString sending;     // the first Sending text
    } cases[] = {
        {"changes announced",
         QStringLiteral("<NumberOfChanges>2</NumberOfChanges>") + twoAdds,
         false,
         {QStringLiteral("Reading (1 of 2)"), QStringLiteral("Reading (2 of 2)")},
         QString()},
        {"no count",
         twoAdds,
         true,
         {QStringLiteral("Reading (#1)"), QStringLiteral("Reading (#2)")},
         QStringLiteral("Sending (0 of 1)")},
        {"count zero",
         QStringLiteral("<NumberOfChanges>0</NumberOfChanges>"),
         true,
         {QStringLiteral("Reading (#1)"), QStringLiteral("Reading (#1)")},
         QStringLiteral("Sending (0 of 1)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.reset();
        link = ScriptedSyncMLLink();
        job = ScriptedSessionJob();
        if (c.ourCard) {
            job.commands = std::make_shared<QVCommandArray>();
            job.commands->addObject(QVSyncElem::elemWithData(card, QStringLiteral("T-1"),
                                                             QStringLiteral("Session Plain"), QString(), QString()),
                                    QVCommandArray::kAdd);
        }
        start(Plain);
        phoneAnswers(phoneXML(1, alertXML(1, 201) + QStringLiteral("<Final/>")));
        phoneAnswers(phoneXML(2, syncXML(2, c.syncContent) + QStringLiteral("<Final/>")));

        QStringList reading;
        QStringList sending;
        for (const QString& text : job.actions) {
            if (text.startsWith(QLatin1String("Reading")))
                reading << text;
        }
        EXPECT_EQ(reading, c.reading);
        // Sending follows Processing; with nothing to send its text is empty.
        const qsizetype processing = job.actions.indexOf(QStringLiteral("Processing data..."));
        ASSERT_GE(processing, 0);
        ASSERT_GT(job.actions.size(), processing + 1);
        EXPECT_EQ(job.actions[processing + 1], c.sending);
        EXPECT_TRUE(job.finished.isEmpty());
    }
}

// A package that ends with fewer changes than the phone announced is a failed
// read: nothing is handed on (the missing records would read as deleted), and
// the session ends with a failure. Items the session could not keep still
// count as sent.
TEST_F(SyncSessionTest, APackageShortOfTheAnnouncedChangesIsAFailedRead)
{
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Phone;Ann\r\nEND:VCARD\r\n");
    const QString twoAdds = QStringLiteral("<Add><CmdID>3</CmdID>") + itemXML(QStringLiteral("11"), card)
        + itemXML(QStringLiteral("12"), card) + QStringLiteral("</Add>");
    const QString oneBad = QStringLiteral("<Add><CmdID>4</CmdID><Item><Source><LocURI>13</LocURI></Source></Item></Add>");
    const struct {
        const char* name;
        QString syncContent;
        int delivered; // -1: nothing delivered, the session failed
    } cases[] = {
        {"2 of 3", QStringLiteral("<NumberOfChanges>3</NumberOfChanges>") + twoAdds, -1},
        {"none of 12", QStringLiteral("<NumberOfChanges>12</NumberOfChanges>"), -1},
        {"all 2", QStringLiteral("<NumberOfChanges>2</NumberOfChanges>") + twoAdds, 2},
        {"3 of 3, one without data", QStringLiteral("<NumberOfChanges>3</NumberOfChanges>") + twoAdds + oneBad, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.reset();
        link = ScriptedSyncMLLink();
        job = ScriptedSessionJob();
        start(Plain);
        phoneAnswers(phoneXML(1, alertXML(1, 201) + QStringLiteral("<Final/>")));
        phoneAnswers(phoneXML(2, syncXML(2, c.syncContent) + QStringLiteral("<Final/>")));
        testing_support::runFor(1.5);
        if (c.delivered < 0) {
            EXPECT_EQ(job.deliveries, 0);
            EXPECT_EQ(job.finished, QStringList{QStringLiteral("-1")});
        } else {
            EXPECT_EQ(job.deliveries, 1);
            EXPECT_EQ(job.delivered.size(), c.delivered);
        }
    }
}
