/*
 * Feeds a session phone messages as XML and checks what it answers, what it keeps and whether it
 * goes on. Most session tests use answerTo(), which hands over one message, lets the event loop
 * run and reduces the session's reply to a short list such as "Add:201". Items and statuses pile
 * up in the session over several messages, so later checks in a test count on the earlier ones.
 * Faults in a single item are answered and passed over, while a message that cannot be read as
 * SyncML ends the session through the job. The last tests call the XML repair, the parser and the
 * message records directly, without a session.
 */
#include "QVSyncSessionTestSupport.h"

#include <QRegularExpression>

using namespace syncsessiontest;

namespace {

class SyncMessageReaderTest : public SyncSessionTest {
protected:
    // The session's answer to one phone message (read as XML).
    QStringList answerTo(const QString& body, int msgID = 1)
    {
        // The count from before tells a new reply from an old one. Without it, a message that gets
        // no answer would be reported with the summary of the previous reply.
        const size_t before = link.commands.size();
        session->examineReturnedData(phoneXML(msgID, body));
        // The reply is made from the event loop, so it must run before the commands are looked at.
        testing_support::runFor(0.2);
        if (link.commands.size() == before)
            return {};
        const QStringList answer = statusSummary(decodedTree(lastCommand()).get());
        // The PUT of the answer is done before the phone's next message.
        if (lastCommand().command() == ObjectPushCommand::kPutSyncMLWBXML)
            complete();
        return answer;
    }
    QStringList itemURIs() const
    {
        QStringList uris;
        for (const QVariant& item : session->items())
            uris << item.toMap().value(QStringLiteral("SourceURI")).toString();
        return uris;
    }
    QString itemText(int index) const
    {
        // An index past the end gives an empty text here instead of a crash, so a missing item
        // shows up as a failed comparison.
        return session->items().value(index).toMap().value(QStringLiteral("vx-Data")).toString();
    }
    static QString add(const QString& items)
    {
        return QStringLiteral("<Add><CmdID>3</CmdID>") + items + QStringLiteral("</Add>");
    }
};

} // namespace

TEST_F(SyncMessageReaderTest, StatusCodesOfRememberedCommands)
{
    // The table sets the code the phone reports against the error the session keeps. 415 and 508
    // count as no error for the whole session, 500 and 404 are kept as they are, and a text that
    // is no number becomes -1.
    const struct {
        const char* code;
        int globalError;
    } cases[] = {{"200", 0}, {"415", 0}, {"508", 0}, {"500", 500}, {"404", 404}, {"junk", -1}};
    for (const auto& c : cases) {
        link = ScriptedSyncMLLink();
        job = ScriptedSessionJob();
        start(Plain);
        // The status below refers to command 9, so that command has to be remembered first. The
        // pending count is read after this step and must fall by one whatever the code is, or the
        // session would go on waiting for an answer it already has.
        session->rememberCommandForStatus(QStringLiteral("9"), QStringLiteral("Sync"));
        const int pending = session->pendingStatusAnswers();
        answerTo(QStringLiteral("<Status><CmdID>1</CmdID><MsgRef>1</MsgRef><CmdRef>9</CmdRef><Cmd>Sync</Cmd>"
                                "<SourceRef>x</SourceRef><Data>%1</Data></Status>")
                     .arg(QLatin1String(c.code)));
        EXPECT_EQ(session->globalError(), c.globalError) << c.code;
        EXPECT_EQ(session->pendingStatusAnswers(), pending - 1) << c.code;
        if (QByteArray(c.code) == "415") {
            EXPECT_TRUE(namedLogText("SyncML").contains(QLatin1String("### Status = 415 for = Sync")));
        }
    }
}

TEST_F(SyncMessageReaderTest, ItemStatusesGoToTheStatusArray)
{
    start(Plain);
    // A message of answers only, without Final: the phone's package goes on,
    // so it is asked for the rest instead of the session ending.
    EXPECT_EQ(answerTo(QStringLiteral("<Status><CmdID>1</CmdID><MsgRef>1</MsgRef><CmdRef>4</CmdRef><Cmd>Add</Cmd>"
                                      "<SourceRef>T-2</SourceRef><Data>418</Data></Status>"
                                      "<Status><CmdID>2</CmdID><Cmd>Add</Cmd><Data>200</Data></Status>")),
              (QStringList{QStringLiteral("SyncHdr:200"), QStringLiteral("Alert 222")}));
    EXPECT_FALSE(session->isFinished());
    // The second status names no source, so it cannot be tied to an item and leaves no entry. The
    // 418 belongs to one item and therefore does not become an error of the session.
    ASSERT_EQ(session->statusArray().size(), 1);
    EXPECT_EQ(session->statusArray()[0].toMap().value(QStringLiteral("Status")).toString(), QStringLiteral("418"));
    EXPECT_EQ(session->globalError(), 0);
}

TEST_F(SyncMessageReaderTest, AlertsAreAnsweredAsSlowSyncs)
{
    // A phone asking for 201 is accepted. One asking for 200 is refused with 508 but still gets
    // our Alert 201, which moves both sides to a slow sync. 203 is refused too, and no Alert of
    // ours follows.
    const struct {
        int code;
        const char* status;
        bool ourAlert;
    } cases[] = {{201, "Alert:200", true}, {200, "Alert:508", true}, {203, "Alert:508", false}};
    for (const auto& c : cases) {
        link = ScriptedSyncMLLink();
        start(Plain);
        const QStringList answer = answerTo(alertXML(1, c.code));
        EXPECT_TRUE(answer.contains(QLatin1String(c.status))) << c.code << answer.join(u' ').toStdString();
        EXPECT_EQ(answer.contains(QStringLiteral("Alert 201")), c.ourAlert) << c.code;
        EXPECT_FALSE(answer.contains(QStringLiteral("Alert 200")));
        if (c.ourAlert) {
            EXPECT_FALSE(isFast(session->syncInfo()));
        }
        // The anchor is taken from the Alert even when its sync type was refused.
        EXPECT_EQ(session->nextAnchor(), QStringLiteral("42"));
    }
}

TEST_F(SyncMessageReaderTest, GetOfTheDeviceInformationIsAnsweredWithResults)
{
    start(Plain);
    // The body ends with Final, so the reply does as well. In the second message Final is missing,
    // and Alert 222 takes its place.
    EXPECT_EQ(answerTo(QStringLiteral("<Get><CmdID>2</CmdID><Item><Target><LocURI>./devinf12</LocURI></Target>"
                                      "</Item></Get><Final/>")),
              (QStringList{QStringLiteral("SyncHdr:200"), QStringLiteral("Get:200"), QStringLiteral("Results"),
                           QStringLiteral("Final")}));
    EXPECT_TRUE(session->hasSentDeviceInfo());
    // A message without Final: its package goes on.
    EXPECT_EQ(answerTo(QStringLiteral("<Get><CmdID>3</CmdID><Item><Target><LocURI>./secrets</LocURI></Target>"
                                      "</Item></Get>"),
                       2),
              (QStringList{QStringLiteral("SyncHdr:200"), QStringLiteral("Get:400"), QStringLiteral("Alert 222")}));
}

TEST_F(SyncMessageReaderTest, ChunkedItemsJoinOnTheLastChunkOnlyWithTheSameId)
{
    start(Plain);
    // The text is split inside a word, so a line break or blank added while joining would show up.
    // The first two entries of the reply belong to the header and the Sync; after them come 213
    // for the chunk that has more to follow and 201 for the finished record.
    QStringList answer = answerTo(
        syncXML(2,
                add(itemXML(QStringLiteral("T-3"), QStringLiteral("BEGIN:VCARD\r\nN:Lo"), true)
                    + itemXML(QStringLiteral("T-3"), QStringLiteral("ng;Name\r\nEND:VCARD\r\n")))));
    EXPECT_EQ(answer.mid(2, 2), (QStringList{QStringLiteral("Add:213"), QStringLiteral("Add:201")}));
    ASSERT_EQ(itemURIs(), QStringList{QStringLiteral("T-3")});
    EXPECT_EQ(itemText(0), QStringLiteral("BEGIN:VCARD\r\nN:Long;Name\r\nEND:VCARD\r\n"));

    // A chunk sequence interrupted by another item: the first is dropped.
    // Ids that are not numbers never count as the same item.
    answerTo(syncXML(3,
                     add(itemXML(QStringLiteral("T-4"), QStringLiteral("first half"), true)
                         + itemXML(QStringLiteral("a/b"), QStringLiteral("whole")))),
             2);
    // The half record T-4 is not kept, not even in part. T-3 is still there from the message
    // before, which puts the new record at index 1 and the one after it at index 2.
    EXPECT_EQ(itemURIs(), (QStringList{QStringLiteral("T-3"), QStringLiteral("a/b")}));
    EXPECT_EQ(itemText(1), QStringLiteral("whole"));
    EXPECT_TRUE(namedLogText("SyncML").contains(QLatin1String("but next record is #a/b, ignoring first one")));

    // Equal numbers in the same spelling still join.
    answerTo(syncXML(4,
                     add(itemXML(QStringLiteral("15"), QStringLiteral("A"), true)
                         + itemXML(QStringLiteral("15"), QStringLiteral("B")))),
             3);
    EXPECT_EQ(itemText(2), QStringLiteral("AB"));
}

TEST_F(SyncMessageReaderTest, ChunksBeyondTheAnnouncedSizeDropTheRecordAndTheSessionGoesOn)
{
    start(Plain);
    // The size is announced with the first chunk only and holds for the whole record.
    const QString meta = QStringLiteral("<Meta><Size xmlns='syncml:metinf'>10</Size></Meta>");
    // Together with the five characters already read this makes kChunkMargin + 105, which is above
    // the announced 10 even with kChunkMargin added to it.
    const QString big(QVSyncSession::kChunkMargin + 100, QLatin1Char('x'));
    answerTo(
        syncXML(2,
                add(itemXML(QStringLiteral("20"), QStringLiteral("12345"), true, meta)
                    + itemXML(QStringLiteral("20"), big, true) + itemXML(QStringLiteral("20"), QStringLiteral("tail"))
                    + itemXML(QStringLiteral("21"), QStringLiteral("next")))));
    // The last chunk arrives after its record was dropped. It must not turn into a record of its
    // own holding just "tail", so 21 is the only item left.
    EXPECT_EQ(itemURIs(), QStringList{QStringLiteral("21")});
    EXPECT_TRUE(namedLogText("SyncML").contains(QLatin1String("#### Record #20 grew past")));
    EXPECT_EQ(session->globalError(), 0);
    EXPECT_TRUE(job.finished.isEmpty());
}

TEST_F(SyncMessageReaderTest, AddReplaceAndDeleteRecordsAndTheirAnswers)
{
    start(NoPhoto);
    // The photo value goes on in a folded line and is followed by an empty one. Removing it must
    // take those along and stop before TEL.
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Pic;Ann\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:"
                                        "/9j/4AAQ\r\n AAAA\r\n\r\nTEL:123\r\nEND:VCARD\r\n");
    const QStringList answer = answerTo(
        syncXML(2,
                add(itemXML(QStringLiteral("1"), card)) + QStringLiteral("<Replace><CmdID>4</CmdID>")
                    + itemXML(QStringLiteral("2"), card)
                    + QStringLiteral("</Replace><Delete><CmdID>5</CmdID><Item><Source><LocURI>3</LocURI>"
                                     "</Source></Item></Delete>")));
    EXPECT_EQ(answer,
              (QStringList{QStringLiteral("SyncHdr:200"), QStringLiteral("Sync:200"), QStringLiteral("Add:201"),
                           QStringLiteral("Replace:200"), QStringLiteral("Delete:200"), QStringLiteral("Alert 222")}));
    ASSERT_EQ(session->items().size(), 3);
    EXPECT_FALSE(itemText(0).contains(QLatin1String("PHOTO")));
    // Looks for the value separately, since cutting off just the property name would leave the
    // picture data behind.
    EXPECT_FALSE(itemText(0).contains(QLatin1String("4AAQ")));
    EXPECT_TRUE(itemText(0).contains(QLatin1String("TEL:123")));
    // A delete is kept in the same list as the other records and can be told apart by its Action
    // alone.
    EXPECT_EQ(session->items()[2].toMap().value(QStringLiteral("Action")).toString(), QStringLiteral("Delete"));
}

// An item without its id or its data is answered 400 and left out; the items
// after it in the same command are read and answered as usual.
TEST_F(SyncMessageReaderTest, AnItemWithoutItsIdIsAnsweredWithAnErrorAndTheRestRead)
{
    start(Plain);
    // One item lacks the source and the other the data. They stand between two good items, so
    // stopping at the first bad one would lose item 2.
    const QString noId = QStringLiteral("<Item><Data>BEGIN:VCARD\r\nN:Lost\r\nEND:VCARD\r\n</Data></Item>");
    const QString noData = QStringLiteral("<Item><Source><LocURI>5</LocURI></Source></Item>");
    const QStringList answer = answerTo(
        syncXML(2,
                add(itemXML(QStringLiteral("1"), QStringLiteral("one")) + noId + noData
                    + itemXML(QStringLiteral("2"), QStringLiteral("two")))
                    + QStringLiteral("<Delete><CmdID>5</CmdID><Item><Target><LocURI>x</LocURI></Target></Item>"
                                     "<Item><Source><LocURI>3</LocURI></Source></Item></Delete>")));
    // The statuses follow the order of the items, so the phone can match them: 201, 400, 400, 201
    // for the Add and 400, 200 for the Delete. The Delete item that names only a target is
    // refused, because the id is read from the source.
    EXPECT_EQ(answer,
              (QStringList{"SyncHdr:200", "Sync:200", "Add:201", "Add:400", "Add:400", "Add:201", "Delete:400",
                           "Delete:200", "Alert 222"}));
    EXPECT_EQ(itemURIs(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(session->globalError(), 0);
}

// A message written with white space around its values (as XML writers
// indent) reads as the same message without it.
TEST_F(SyncMessageReaderTest, WhiteSpaceAroundValuesIsNoPartOfThem)
{
    start(Evo11);
    // Matches text between two tags. Tags that follow each other directly have nothing between
    // them and stay as they are.
    const QRegularExpression value(QStringLiteral(">([^<>]+)<"));
    QString xml = QString::fromUtf8(phoneXML(1, alertXML(1, 201), QString(), QStringLiteral("1.1")));
    xml.replace(value, QStringLiteral(">\n   \\1\n  <"));
    // Makes sure the padding really went in; without it the test would pass on an ordinary
    // message.
    ASSERT_TRUE(xml.contains(QLatin1String("<VerDTD>\n   1.1\n  </VerDTD>")));
    const size_t before = link.commands.size();
    session->examineReturnedData(xml.toUtf8());
    testing_support::runFor(0.2);
    ASSERT_GT(link.commands.size(), before);
    const QStringList answer = statusSummary(decodedTree(lastCommand()).get());
    EXPECT_TRUE(answer.contains(QLatin1String("Alert:200"))) << answer.join(u' ').toStdString();
    EXPECT_EQ(session->nextAnchor(), QStringLiteral("42"));
    EXPECT_EQ(session->globalError(), 0);
    EXPECT_TRUE(job.finished.isEmpty());
}

TEST_F(SyncMessageReaderTest, ATopLevelElementOtherThanHeaderAndBodyEndsTheSession)
{
    start(Plain);
    session->examineReturnedData(QByteArrayLiteral("<SyncML><SyncHdr><MsgID>1</MsgID></SyncHdr><Surprise/>"
                                                   "<SyncBody><Final/></SyncBody></SyncML>"));
    // The end of a session reaches the job with a delay, so these tests wait longer than
    // answerTo() does.
    testing_support::runFor(1.5);
    EXPECT_EQ(job.finished, QStringList{QStringLiteral("-9996")});
    EXPECT_TRUE(namedLogText("SyncML").contains(QLatin1String("### Can't handle 'Surprise' message")));
}

TEST_F(SyncMessageReaderTest, AnSMSMessageWithAnUnclosedSectionEndsAsNotXML)
{
    start(Plain, 4);
    QByteArray xml = phoneXML(1, QStringLiteral("<Final/>"));
    // The length is given because the bytes contain zeros, at which a plain C string would end: 9
    // for the opening and 4 for the text make 13. The section is never closed, so the repair
    // leaves it as it is and the parser then fails with the same result as for data that is no
    // XML.
    xml.insert(xml.indexOf("<Final/>"), QByteArray("<![CDATA[\0A\0B", 13));
    session->examineReturnedData(xml);
    testing_support::runFor(1.5);
    EXPECT_EQ(job.finished, QStringList{QStringLiteral("-9995")});
}

TEST(SyncMLReaderRepairs, MixedEncodingsAndLatinBytesBecomeUTF8)
{
    using syncmlreader::fixMixedEncoding;
    // 0xB1 becomes U+0105, as in Latin-2; Latin-1 would give a plus-minus sign. A section with two
    // bytes per letter is reduced to plain text in either byte order, and one that is already
    // plain stays the same. Without a closing mark nothing is changed, so the zeros stay in, and
    // repeated openings without an end come back as they were.
    const struct {
        QByteArray in;
        QString out;
    } cases[] = {
        {QByteArray("<a>\xB1</a>"), QStringLiteral("<a>\u0105</a>")},
        {QByteArray("<![CDATA[\0A\0B]]>", 16), QStringLiteral("<![CDATA[AB]]>")},
        {QByteArray("<![CDATA[A\0B\0]]>", 16), QStringLiteral("<![CDATA[AB]]>")},
        {QByteArray("<![CDATA[AB]]>"), QStringLiteral("<![CDATA[AB]]>")},
        {QByteArray("<![CDATA[\0A\0B", 13), QString::fromLatin1("<![CDATA[\0A\0B", 13)},
        {QByteArray("![CDATA[![CDATA[![CDATA["), QStringLiteral("![CDATA[![CDATA[![CDATA[")},
    };
    // The input is shown as hex on failure, since zeros and stray bytes would not print readably.
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(fixMixedEncoding(c.in)), c.out) << c.in.toHex().toStdString();

    // A lone Latin byte becomes its two-byte UTF-8 form.
    EXPECT_EQ(syncmlreader::fixXMLData(QByteArray("a\xE9z")), QByteArray("a\xC3\xA9z"));
}

TEST(SyncMLReaderRepairs, DeepOrBrokenTreesAreRefused)
{
    QByteArray deep;
    for (int i = 0; i < 200; ++i)
        deep += "<a>";
    EXPECT_FALSE(syncmlreader::parseXML(deep));
    // Here the inner element is never closed. Like the empty input below, it gives no tree at all,
    // not a partial one.
    EXPECT_FALSE(syncmlreader::parseXML(QByteArrayLiteral("<a><b></a>")));
    EXPECT_FALSE(syncmlreader::parseXML(QByteArray()));
    const auto tree = syncmlreader::parseXML(QByteArrayLiteral("<a>\n  <b> x </b><c/></a>"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(syncmlreader::findPathText(tree.get(), QStringLiteral("a/b")), QStringLiteral("x"));
    // Qt treats a null string as equal to an empty one, so this comparison alone does not tell an
    // empty element from a missing one. The isNull() check for the path without an element does
    // that.
    EXPECT_EQ(syncmlreader::findPathText(tree.get(), QStringLiteral("a/c")), QStringLiteral(""));
    EXPECT_TRUE(syncmlreader::findPathText(tree.get(), QStringLiteral("a/d")).isNull());
}

TEST(SyncMLMessageRecords, PerformAndAssignmentRecordsRunOnTheirAnswer)
{
    int performed = 0;
    // The function writes to a local variable through a reference, so that variable has to outlive
    // the record.
    auto perform = SyncMLMessage::messagePerformCommand(
        SyncMLCreatorNode::element(QStringLiteral("Get")), [&](SyncMLMessage&) { ++performed; }, QStringLiteral("p"));
    const auto answer = syncmlreader::parseXML(QByteArrayLiteral("<Results><Item><Data>v1</Data></Item></Results>"));
    ASSERT_TRUE(answer);
    // This refers to a node inside the parsed tree, so the tree has to stay alive as long as
    // records are run on it.
    const SyncMLCreatorNode& results = *answer->child(QStringLiteral("Results"));
    EXPECT_EQ(perform->execute(results), 200);
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(perform->actionParam().toString(), QStringLiteral("p"));

    QString variable;
    // The path is followed from the node given to execute(), not from the root, and the text found
    // there is written through the pointer.
    auto assign = SyncMLMessage::messageAssignment(SyncMLCreatorNode::element(QStringLiteral("Get")), &variable,
                                                   QStringLiteral("Item/Data"));
    EXPECT_EQ(assign->execute(results), 200);
    EXPECT_EQ(variable, QStringLiteral("v1"));
    assign->setRefon(7);
    EXPECT_EQ(assign->refCon().toInt(), 7);
    // A record that does nothing needs no element and still reports 200.
    EXPECT_EQ(SyncMLMessage::messageNopCommand(nullptr)->execute(results), 200);
}
