/*
 * Talks to running simulators over their ttys, as a host program would, and compares the raw
 * answers. Each test begins with startWith(), which starts a profile, connects a client and
 * switches echo off. Some tests also work on the simulator directly, to change its session, add a
 * command or see what it received. The phone reads its input independently of the test, so what it
 * received is checked after an answer has shown that the input was handled.
 */
#include "BuildPaths.h"
#include "PhoneSimulator.h"
#include "PtyClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using phonesim::PhoneProfile;
using phonesim::PhoneSession;
using phonesim::PhoneSimulator;

namespace {

class PhoneSimulatorTest : public ::testing::Test {
protected:
    void startWith(const char* profile)
    {
        std::optional<PhoneProfile> found = PhoneProfile::named(QString::fromLatin1(profile));
        ASSERT_TRUE(found) << profile;
        sim = std::make_unique<PhoneSimulator>(std::move(*found));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        client = std::make_unique<PtyClient>(sim->slavePath());
        ASSERT_TRUE(client->isOpen());
        // Echo is on in a fresh phone, so this answer begins with the command and its CR; later
        // ones hold the reply alone.
        ASSERT_EQ(client->command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    }

    // Declared before the client and therefore destroyed after it: the client closes its end of
    // the tty while the phone still exists. The loops below reset the two in the same order.
    std::unique_ptr<PhoneSimulator> sim;
    std::unique_ptr<PtyClient> client;
};

} // namespace

TEST_F(PhoneSimulatorTest, EveryProfileIdentifiesItself)
{
    const struct {
        const char* profile;
        QByteArray cgmi;
        QByteArray cgmm;
    } cases[] = {
        {"motorola", "+CGMI: \"Motorola CE, Copyright 2000\"",
         "+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=V3\""},
        {"motorola2", "+CGMI: \"Motorola CE, Copyright 2000\"", "+CGMM: \"GSM900\",\"GSM1800\",\"MODEL=E398\""},
        {"nokia", "Nokia", "Nokia 6230i"},
        {"sonyericsson", "Sony Ericsson", "K750i"},
        {"siemens", "SIEMENS", "S65"},
        {"gigaset", "Gigaset", "SL560"},
        {"gigaset-sl400", "Gigaset", "SL400"},
        {"lg", "QUALCOMM INCORPORATED", "KU990"},
        {"lg2", "LG Elec. Inc", "KS360"},
        {"lg3", "LG Electronics", "KM900"},
        {"lggd900", "LG Electronics Inc", "GD900"},
        {"samsung", "SAMSUNG ELECTRONICS", "SGH-E250"},
    };
    // Fails when a profile is added without a row in this table.
    ASSERT_EQ(PhoneProfile::names().size(), int(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        startWith(c.profile);
        const PhoneProfile profile = *PhoneProfile::named(QString::fromLatin1(c.profile));
        EXPECT_EQ(client->command("AT+CGMI"), "\r\n" + c.cgmi + "\r\n\r\nOK\r\n");
        EXPECT_EQ(client->command("AT+CGMM"), "\r\n" + c.cgmm + "\r\n\r\nOK\r\n");
        // Revision and serial number are taken from the profile, so here the test is that the
        // phone reports them unchanged.
        EXPECT_EQ(client->command("AT+CGMR"), "\r\n" + profile.revision() + "\r\n\r\nOK\r\n");
        EXPECT_EQ(client->command("AT+CGSN"), "\r\n" + profile.imei() + "\r\n\r\nOK\r\n");
        // Each information line has its own CR LF before and after it, and a single OK follows the
        // last.
        QByteArray ati;
        for (const QByteArray& line : profile.information())
            ati += "\r\n" + line + "\r\n";
        EXPECT_EQ(client->command("ATI"), ati + "\r\nOK\r\n");
        client.reset();
        sim.reset();
    }
}

namespace {

// The identifications of the phone models in the device database
// ("maker+model" as the phone answers AT+CGMI and AT+CGMM).
QStringList deviceDatabaseIdentifications()
{
    // Matches the start of a row with a quoted number, a quoted text and then the identification,
    // which is captured. From ('12', 'x', 'LG Electronics+KM900' it takes LG Electronics+KM900.
    static const QRegularExpression row(QStringLiteral(R"(\(\s*'\d+',\s*'[^']*',\s*'([^']+)')"));
    QStringList found;
    const QDir dir(marvesto_paths::sourceDir() + QStringLiteral("/data/devicedb"));
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")})) {
        QFile file(dir.filePath(name));
        // A file that cannot be opened is passed over; the test's check on the number found
        // notices when too little was read.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& m : row.globalMatch(text))
            found.append(m.captured(1));
    }
    return found;
}

// An identification answer's text: without a "+CGMx: " prefix and quotes;
// of a list of bands and "MODEL=", the model.
QString identificationText(const QByteArray& answer)
{
    QString text = QString::fromLatin1(answer);
    // For a motorola2 phone the steps go from +CGMM: "GSM900","GSM1800","MODEL=E398" and its OK to
    // the text after the prefix, then to E398" and, with the quotes gone, to E398. A plain answer
    // such as Nokia only loses its line ends and OK.
    text.remove(QLatin1String("\r\n\r\nOK\r\n"));
    text = text.trimmed();
    if (text.startsWith(QLatin1String("+CGM")) && text.indexOf(QLatin1String(": ")) > 0)
        text = text.mid(text.indexOf(QLatin1String(": ")) + 2);
    const qsizetype model = text.indexOf(QLatin1String("MODEL="));
    if (model >= 0)
        text = text.mid(model + 6);
    text.remove(QLatin1Char('"'));
    return text;
}

} // namespace

TEST_F(PhoneSimulatorTest, EveryProfileAnswersAsTheDeviceDatabaseKnowsItsModel)
{
    const QStringList known = deviceDatabaseIdentifications();
    // A wrong folder or a pattern that no longer fits the rows is reported here, instead of as a
    // failure of every profile.
    ASSERT_GT(known.size(), 40);
    ASSERT_TRUE(known.contains(QStringLiteral("LG Electronics+KM900")));
    for (const QString& name : PhoneProfile::names()) {
        SCOPED_TRACE(name.toStdString());
        // The temporary byte array lives until the call returns, so the pointer into it stays
        // valid for startWith().
        startWith(name.toLatin1().constData());
        // Joined with a plus sign, as maker and model are in the database rows.
        const QString identification = identificationText(client->command("AT+CGMI")) + u'+'
            + identificationText(client->command("AT+CGMM"));
        EXPECT_TRUE(known.contains(identification)) << identification.toStdString();
        client.reset();
        sim.reset();
    }
}

TEST_F(PhoneSimulatorTest, EchoFollowsATE)
{
    startWith("nokia");
    EXPECT_EQ(client->command("AT"), QByteArray("\r\nOK\r\n"));
    // The line that switches echo on is not echoed, the next one is.
    EXPECT_EQ(client->command("ATE1"), QByteArray("\r\nOK\r\n"));
    EXPECT_EQ(client->command("AT+CGMI"), QByteArray("AT+CGMI\r\r\nNokia\r\n\r\nOK\r\n"));
    // Echo is still on when this line arrives, so it is echoed, in the lower case it was typed in;
    // the switch shows from the next line on.
    EXPECT_EQ(client->command("ate0"), QByteArray("ate0\r\r\nOK\r\n"));
    EXPECT_EQ(client->command("AT"), QByteArray("\r\nOK\r\n"));
}

TEST_F(PhoneSimulatorTest, UnknownOrMalformedCommandsAnswerError)
{
    startWith("lg");
    EXPECT_EQ(client->command("AT+XYZZY"), QByteArray("\r\nERROR\r\n"));
    // A known command with a value it does not take is refused like an unknown one, and so is the
    // argument given to AT+CGMI next.
    EXPECT_EQ(client->command("ATE7"), QByteArray("\r\nERROR\r\n"));
    EXPECT_EQ(client->command("AT+CGMI=1"), QByteArray("\r\nERROR\r\n"));
    // An error ends the line: what came before it was answered, nothing after.
    EXPECT_EQ(client->command("AT+CGMI;+XYZZY;+CGMM"), QByteArray("\r\nQUALCOMM INCORPORATED\r\n\r\nERROR\r\n"));
    // Text that is no command line is ignored, not answered.
    ASSERT_TRUE(client->write("hello\r"));
    EXPECT_TRUE(client->readFor(1.0).isEmpty());
    // The ignored text left nothing behind that could run into this command.
    EXPECT_EQ(client->command("AT+CGMM"), QByteArray("\r\nKU990\r\n\r\nOK\r\n"));
}

TEST_F(PhoneSimulatorTest, DialHangUpAndActivityStatus)
{
    startWith("samsung");
    EXPECT_EQ(client->command("AT+CPAS"), QByteArray("\r\n+CPAS: 0\r\n\r\nOK\r\n"));
    EXPECT_EQ(client->command("ATD0123456789;"), QByteArray("\r\nOK\r\n"));
    EXPECT_EQ(client->command("AT+CPAS"), QByteArray("\r\n+CPAS: 4\r\n\r\nOK\r\n"));
    EXPECT_EQ(client->command("ATD555;"), QByteArray("\r\nERROR\r\n")) << "already in a call";
    EXPECT_EQ(client->command("AT+CHUP"), QByteArray("\r\nOK\r\n"));
    EXPECT_EQ(client->command("AT+CPAS"), QByteArray("\r\n+CPAS: 0\r\n\r\nOK\r\n"));
    EXPECT_EQ(client->command("ATD555;"), QByteArray("\r\nOK\r\n"));
    EXPECT_EQ(client->command("ATH"), QByteArray("\r\nOK\r\n"));
    // A dial without a number is refused even though the phone is idle again.
    EXPECT_EQ(client->command("ATD"), QByteArray("\r\nERROR\r\n"));
    // Refused dials leave no entry: 555 is listed once, for the call accepted after the hang-up
    // and not for the attempt during the first call.
    EXPECT_EQ(sim->session().dialledNumbers, QList<QByteArray>({"0123456789", "555"}));
    EXPECT_EQ(sim->session().activity, PhoneSession::Ready);
}

TEST_F(PhoneSimulatorTest, BatteryFollowsTheSession)
{
    startWith("siemens");
    EXPECT_EQ(client->command("AT+CBC"), QByteArray("\r\n+CBC: 0,80\r\n\r\nOK\r\n"));
    // Changes the phone while it runs; the next AT+CBC shows connection and charge in that order,
    // with no restart.
    sim->modifySession([](PhoneSession& s) {
        s.batteryConnection = 1;
        s.batteryCharge = 35;
    });
    EXPECT_EQ(client->command("AT+CBC"), QByteArray("\r\n+CBC: 1,35\r\n\r\nOK\r\n"));
    EXPECT_EQ(client->command("AT+CBC=?"), QByteArray("\r\n+CBC: (0-3),(0-100)\r\n\r\nOK\r\n"));
}

TEST_F(PhoneSimulatorTest, ChunkedDelayedAnswersArriveWhole)
{
    startWith("motorola");
    // Pieces of 3 bytes cut this answer of 37 bytes into 13, so the client has to go on reading
    // until the final OK.
    sim->setAnswerChunking(3, 20);
    const QByteArray answer = client->command("AT+CGMR");
    EXPECT_EQ(answer, QByteArray("\r\n+CGMR: \"R374_G_0E.41.C3R_A\"\r\n\r\nOK\r\n"));
    // A slow reader may see pieces run together, but never the whole answer at once.
    EXPECT_GT(client->readSizes().size(), 1);
}

TEST_F(PhoneSimulatorTest, RecordsWhatItReceivedAcrossSplitWrites)
{
    startWith("gigaset");
    // Drops the ATE0 sent by startWith(), which would otherwise head both records compared at the
    // end.
    sim->clearReceived();
    // A command in pieces, with CR LF line ends, and two lines in one write.
    ASSERT_TRUE(client->write("AT+CG"));
    ASSERT_TRUE(client->write("MI\r\n"));
    EXPECT_EQ(client->readAnswer(), QByteArray("\r\nGigaset\r\n\r\nOK\r\n"));
    ASSERT_TRUE(client->write("AT\rAT+CGMM\r"));
    // The two answers may come in one read or in two.
    QByteArray both = client->readAnswer();
    if (!both.contains("SL560"))
        both += client->readAnswer();
    EXPECT_TRUE(both.endsWith("\r\nSL560\r\n\r\nOK\r\n")) << both.toStdString();
    // The raw record keeps every byte, the LF after the first CR included. The list of lines holds
    // no line ends, and that LF did not become an empty line of its own.
    EXPECT_EQ(sim->received(), QByteArray("AT+CGMI\r\nAT\rAT+CGMM\r"));
    EXPECT_EQ(sim->receivedLines(), QList<QByteArray>({"AT+CGMI", "AT", "AT+CGMM"}));
}

TEST_F(PhoneSimulatorTest, KeepsOnlyARecentWindowOfItsInput)
{
    startWith("lg");
    QByteArray lines;
    for (int i = 0; i < PhoneSimulator::kReceivedWindowLines + 100; ++i)
        lines += "line " + QByteArray::number(i) + '\r';
    ASSERT_TRUE(client->write(lines));
    // Longer than two byte windows, so it pushes all the numbered lines out of received(). The
    // list of lines has a window of its own and still holds many of them.
    ASSERT_TRUE(client->write(QByteArray(2 * PhoneSimulator::kReceivedWindowBytes + 10, 'x') + '\r'));
    // The answer shows everything before it was read.
    EXPECT_EQ(client->command("AT"), QByteArray("\r\nOK\r\n"));
    const QByteArray received = sim->received();
    EXPECT_EQ(received.size(), PhoneSimulator::kReceivedWindowBytes);
    EXPECT_TRUE(received.endsWith(QByteArray(1000, 'x').append("\rAT\r")));
    const QList<QByteArray> receivedLines = sim->receivedLines();
    ASSERT_EQ(receivedLines.size(), PhoneSimulator::kReceivedWindowLines);
    EXPECT_EQ(receivedLines.back(), "AT");
    EXPECT_EQ(receivedLines[receivedLines.size() - 2], QByteArray(4096, 'x')); // cut at the line limit
    EXPECT_EQ(receivedLines.front(), "line 102");
}

TEST_F(PhoneSimulatorTest, HandlersCanBeAddedWhileRunning)
{
    startWith("sonyericsson");
    EXPECT_EQ(client->command("AT*EVERSION"), QByteArray("\r\nERROR\r\n"));
    // The key is the command's name with its star but without AT. The handler returns bare text;
    // the CR LF around it and the OK are added when it is sent.
    sim->setHandler("*EVERSION", [](PhoneSession&, const phonesim::AtCommand&) {
        return phonesim::AtResult::okay({"*EVERSION: 1"});
    });
    EXPECT_EQ(client->command("AT*EVERSION"), QByteArray("\r\n*EVERSION: 1\r\n\r\nOK\r\n"));
}

TEST_F(PhoneSimulatorTest, ClientCanReopenTheTty)
{
    startWith("lg");
    // The new client opens the tty before the assignment closes the old one. Echo stays off in the
    // answer below, as the setting belongs to the phone and not to the connection.
    client = std::make_unique<PtyClient>(sim->slavePath());
    ASSERT_TRUE(client->isOpen());
    EXPECT_EQ(client->command("AT+CGSN"), QByteArray("\r\n354123012345672\r\n\r\nOK\r\n"));
}

// After the OBEX session of AT+CPROT=0 the line takes AT commands again; an
// escape sequence sent after the Disconnect (as a Gigaset link does) is no
// command and does not spoil the next one.
TEST_F(PhoneSimulatorTest, ACPROTSessionHandsTheLineBackToATCommandsAtItsDisconnect)
{
    startWith("motorola");
    const QByteArray connectLine("\r\nCONNECT\r\n");
    ASSERT_TRUE(client->write("AT+CPROT=0\r"));
    // Waits for CONNECT before sending the first packet, since the line takes OBEX only from there
    // on.
    EXPECT_EQ(client->readAtLeast(connectLine.size()), connectLine);
    ASSERT_TRUE(sim->obexMode());
    // An OBEX Connect: opcode 80, length 7, version 1.0, no flags and the largest packet size.
    ASSERT_TRUE(client->write(QByteArray::fromHex("8000071000ffff")));
    // The first three bytes are enough to learn the length of the answer. The rest is then read by
    // that length, less what has already come.
    QByteArray connected = client->readAtLeast(3);
    // An answer that is too short counts as 0, so the test stops here before the length bytes are
    // used.
    ASSERT_EQ(connected.size() >= 3 ? quint8(connected[0]) : 0, 0xA0);
    const int length = quint8(connected[1]) << 8 | quint8(connected[2]);
    connected += client->readAtLeast(length - int(connected.size()));
    EXPECT_EQ(connected.size(), length);
    ASSERT_TRUE(client->write(QByteArray::fromHex("810003")));
    EXPECT_EQ(client->readAtLeast(3), QByteArray::fromHex("a00003"));
    EXPECT_FALSE(sim->obexMode());

    // No CR ends this, so nothing marks it off from what follows; the next command must still be
    // read as AT and not as +++AT.
    ASSERT_TRUE(client->write("+++"));
    EXPECT_TRUE(client->readFor(1.0).isEmpty());
    EXPECT_EQ(client->command("AT"), QByteArray("\r\nOK\r\n"));
    // Goes into OBEX mode a second time, to show that the first session left the line able to
    // switch again.
    ASSERT_TRUE(client->write("AT+CPROT=0\r"));
    EXPECT_EQ(client->readAtLeast(connectLine.size()), connectLine);
    EXPECT_TRUE(sim->obexMode());
}
