/*
 * Checks the WBXML converter in both directions, with libwbxml2's command line tools as the
 * reference. The message builder supplies a small set of XML documents; each is converted,
 * compared byte for byte with the output of xml2wbxml, then decoded again by wbxml2xml and by the
 * converter itself. The tests on the fixture are skipped where xml2wbxml is not installed. The
 * test of damaged messages is in a suite of its own without the fixture, so it runs either way.
 */
#include "SyncMLCreatorTestSupport.h"

#include "TestEnvironment.h"
#include "foundation/NamedLog.h"
#include "sync/WBXMLConverter.h"
#include "HangGuard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

using syncmltest::FakeSyncMLSession;
using syncmltest::textItem;

// The documents the builder makes, as a phone would get them.
std::vector<std::pair<QString, QByteArray>> builderCorpus()
{
    // The order matters: the test for non-ASCII text takes the last entry, so "text" has to stay
    // at the end.
    std::vector<std::pair<QString, QByteArray>> corpus;
    {
        FakeSyncMLSession old(QStringLiteral("Protocol Series 40 Test"));
        auto message = old.creator.createNewMessage();
        SyncMLCreatorNode* body = message->find(QStringLiteral("SyncML/SyncBody"));
        body->addChild(old.creator.createSyncHdrAnswerElement(200));
        body->addChild(old.creator.createAlertSyncSlow(0));
        body->addChild(old.creator.createDeviceInfoPut(QStringLiteral("./devinf11"), -1));
        body->addChild(SyncMLCreator::createEmptyElement(QStringLiteral("Final")));
        corpus.emplace_back(QStringLiteral("devinf-1.1"), message->xmlData());
    }
    FakeSyncMLSession session;
    {
        auto message = session.creator.createNewMessage();
        SyncMLCreatorNode* body = message->find(QStringLiteral("SyncML/SyncBody"));
        body->addChild(session.creator.createGetDeviceInfoMessage());
        body->addChild(session.creator.createDeviceInfoResult(QStringLiteral("2"), QStringLiteral("./devinf12"), 0));
        corpus.emplace_back(QStringLiteral("devinf-1.2"), message->xmlData());
    }
    {
        auto message = session.creator.createNewMessage();
        SyncMLCreatorNode* sync =
            message->find(QStringLiteral("SyncML/SyncBody"))->addChild(session.creator.createSyncNothing(1, 0));
        // The item has 1200 characters and the chunk 400, so this document carries a partial item.
        const auto item = textItem(QString(1200, QLatin1Char('k')));
        long chunk = 400;
        sync->addChild(
            session.creator.createPartialAddReplaceCommand(*item, 0, chunk, QStringLiteral("0"), 0, true, 1200));
        corpus.emplace_back(QStringLiteral("chunk"), message->xmlData());
    }
    {
        auto message = session.creator.createNewMessage();
        SyncMLCreatorNode* sync =
            message->find(QStringLiteral("SyncML/SyncBody"))->addChild(session.creator.createSyncNothing(2, 2));
        const auto umlauts = textItem(
            QStringLiteral("BEGIN:VCARD\r\nN:M\u00fcller;J\u00fcrgen\r\nNOTE:\u20ac 5 \u4e2d\r\nEND:VCARD"));
        // The "]]>" in the note would end a CDATA section early, so the text can't travel in a
        // single one.
        const auto note = textItem(QStringLiteral("BODY:before ]]> after"));
        sync->addChild(session.creator.createAddReplaceCommand(*umlauts, QStringLiteral("T-0"), 0, true));
        sync->addChild(session.creator.createAddReplaceCommand(*note, QStringLiteral("T-1"), 2, true));
        corpus.emplace_back(QStringLiteral("text"), message->xmlData());
    }
    return corpus;
}

// The element names of an XML text in order (CDATA skipped).
QStringList wbxmlTestElementNames(const QByteArray& xml)
{
    // Example: <A><B>x</B></A> gives A, B. Closing tags add nothing, so the list shows which
    // elements open and in what order, not how they nest.
    QStringList names;
    qsizetype at = 0;
    while ((at = xml.indexOf('<', at)) >= 0) {
        if (xml.mid(at, 9) == "<![CDATA[") {
            // Text inside CDATA may hold a '<' that is no element, so the search goes on from the
            // section's end. A section that never ends stops the scan.
            at = xml.indexOf("]]>", at);
            if (at < 0)
                break;
            continue;
        }
        const char next = at + 1 < xml.size() ? xml[at + 1] : '\0';
        // Stepping past the '<' before the check makes sure the next search moves on, also when a
        // closing tag, declaration or comment is skipped.
        ++at;
        if (next == '/' || next == '?' || next == '!')
            continue;
        // The name ends at the first character that is not a letter, digit or hyphen, so
        // attributes such as xmlns are left out.
        qsizetype end = at;
        while (end < xml.size() && (QChar::isLetterOrNumber(uchar(xml[end])) || xml[end] == '-'))
            ++end;
        names << QString::fromLatin1(xml.mid(at, end - at));
    }
    return names;
}

class WBXMLConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xml2wbxml")).isEmpty())
            GTEST_SKIP() << "libwbxml2-utils not installed";
        folder = testing_support::testHome() + QStringLiteral("/wbxml-tools");
        QDir().mkpath(folder);
    }

    // Runs one of the tools on the input through two files in the test folder and returns what it
    // wrote, or an empty array if there is no output file.
    QByteArray runTool(const QString& tool, const QStringList& options, const QByteArray& input)
    {
        const QString in = folder + QStringLiteral("/in");
        const QString out = folder + QStringLiteral("/out");
        // The file of an earlier run has to go first, or a tool that fails would seem to have
        // produced the old result.
        QFile::remove(out);
        QFile file(in);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(input);
        // Closing writes out the buffered data before the tool opens the file.
        file.close();
        QProcess process;
        process.start(tool, options + QStringList{QStringLiteral("-o"), out, in});
        EXPECT_TRUE(process.waitForFinished(testing_support::kHangGuardMs));
        QFile result(out);
        return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
    }

    QString folder;
};

TEST_F(WBXMLConverterTest, OurWbxmlIsWhatTheLibrarysToolsMakeAndRead)
{
    const WBXMLConverter& converter = WBXMLConverter::sharedWBXMLConverter();
    for (const auto& [name, xml] : builderCorpus()) {
        // The version is read from the document itself, as the corpus mixes SyncML 1.1 and 1.2
        // messages.
        const int version = xml.contains("syncml:SYNCML1.1") ? 1 : 2;
        const std::optional<QByteArray> ours = converter.convertToWBXML(xml, version);
        ASSERT_TRUE(ours) << name.toStdString();
        // The options ask for WBXML version 1.2 and no string table; the bytes can match only if
        // both sides encode alike.
        const QByteArray tools = runTool(QStringLiteral("xml2wbxml"), {"-v", "1.2", "-n"}, xml);
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(ours->toHex(), tools.toHex()) << name.toStdString();
        // Byte 0 is the WBXML version, and the public identifier follows it. The two bytes checked
        // here tell a SyncML 1.1 document from a 1.2 one.
        EXPECT_EQ(ours->mid(1, 2).toHex(), version == 1 ? QByteArray("9f53") : QByteArray("a401"))
            << name.toStdString();

        // Just the element names are compared after decoding, so differences in layout or in how
        // text is wrapped don't count.
        const QByteArray decoded = runTool(QStringLiteral("wbxml2xml"), {}, *ours);
        EXPECT_EQ(wbxmlTestElementNames(decoded), wbxmlTestElementNames(xml)) << name.toStdString();
        const std::optional<QByteArray> back = converter.convertToXMLData(*ours, version);
        ASSERT_TRUE(back) << name.toStdString();
        EXPECT_EQ(wbxmlTestElementNames(*back), wbxmlTestElementNames(xml)) << name.toStdString();
        const std::optional<QString> text = converter.convertToXML(*ours, version);
        ASSERT_TRUE(text);
        // The string form holds one character per byte of the XML, so toLatin1() gives the same
        // bytes back, also for the document with non-ASCII text.
        EXPECT_EQ(text->toLatin1(), *back);
    }
}

TEST_F(WBXMLConverterTest, NonAsciiTextReachesThePhoneAsItsUtf8Bytes)
{
    const auto corpus = builderCorpus();
    const QByteArray xml = corpus.back().second;
    const std::optional<QByteArray> wbxml = WBXMLConverter::sharedWBXMLConverter().convertToWBXML(xml, 2);
    ASSERT_TRUE(wbxml);
    EXPECT_TRUE(wbxml->contains(QStringLiteral("\r\nN:M\u00fcller;J\u00fcrgen\r\n").toUtf8()));
    EXPECT_TRUE(wbxml->contains(QStringLiteral("\u20ac 5 \u4e2d").toUtf8()));
    // The note's "]]>" travels as its characters, in two pieces of opaque data.
    EXPECT_TRUE(wbxml->contains("BODY:before ]]"));
}

TEST(WBXMLConverter, DamagedMessagesAnswerNothingAndSaySo)
{
    // The log has to be open before the conversions, as the last two checks search it for their
    // failure lines.
    QVLogCreateAndOpen(QString::fromLatin1(qvlog::kXT));
    FakeSyncMLSession session;
    const std::optional<QByteArray> whole = WBXMLConverter::sharedWBXMLConverter().convertToWBXML(
        session.creator.createNewMessage()->xmlData(), 2);
    ASSERT_TRUE(whole);
    // Empty input, a message cut in half, and bytes that form no valid message. The third gives
    // its length, 12, because it contains a zero byte at which a plain C string would end.
    const QByteArray damaged[] = {
        QByteArray(),
        whole->left(whole->size() / 2),
        QByteArray("\x02\xa4\x01\x6a\x00\x6d\x6c\xff\xff\xff\xff\x0f", 12),
        QByteArray(5000, '\xc3'),
        // Device information of another language, one libwbxml2 decodes opaque
        // data in by a tag it does not have here (a null pointer).
        QByteArray::fromHex("029f536a006d6c7103312e310001016b5f4b033100015a000153036170706c69636174696f6e2f766e64"
                            "2e73796e636d6c2d646576696e662b7762786d6c0001010000546757032e2f646576696e6631310001014f"
                            "c307661000007fc300010101120101"),
    };
    for (const QByteArray& bytes : damaged) {
        EXPECT_FALSE(WBXMLConverter::sharedWBXMLConverter().convertToXML(bytes, 2))
            << bytes.left(16).toHex().constData();
        EXPECT_FALSE(WBXMLConverter::sharedWBXMLConverter().convertToXMLData(bytes, 1));
    }
    // Neither element is closed, so the XML is not well formed and the other direction has to fail
    // too.
    EXPECT_FALSE(WBXMLConverter::sharedWBXMLConverter().convertToWBXML("<SyncML><SyncBody>", 2));
    EXPECT_TRUE(syncmltest::syncMLLogText(qvlog::kXT).contains(QStringLiteral("wbxml2xml failed")));
    EXPECT_TRUE(syncmltest::syncMLLogText(qvlog::kXT).contains(QStringLiteral("xml2wbxml failed")));
}

} // namespace
