// The state machine over a recording transport: requested states, modem
// initialisation, reply validation, LG frame wrapping and unframing.
#include "CoreTestSupport.h"
#include "VirtualTime.h"

#include "kestrova/core/CoreConstants.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace coretest;
using namespace kestrova::core;
using testing_support::runFor;
using testing_support::runUntil;

namespace {

// A machine connected over a fake transport for the family.
struct Connected {
    // Leaves the test with an open link and an empty report list. It requests kStateConnected,
    // waits until the fake transport has been opened exactly once, answers the modem
    // initialisation where the family has one, and waits for the connected report. The checks in
    // here are EXPECTs, so a failure is recorded but the test body still runs.
    explicit Connected(const QString& family)
    {
        // The delegate is in place before the first request, because the constructor itself waits
        // for a report that arrives through the recorder.
        machine.setDelegate(&recorder);
        machine.setFamily(family);
        machine.requestState(kStateConnected);
        EXPECT_TRUE(runUntil([&] { return machine.fake() && machine.fake()->opens == 1; }));
        if (!SLTStateMachine::isLgFamily(family)) {
            // Every other family initialises the modem first.
            EXPECT_TRUE(runUntil([&] { return machine.fake()->sentTexts.size() == 1; }));
            // The machine must stay in kStateOpening until the echo command is answered. The
            // connected report may only follow the OK sent below.
            EXPECT_EQ(machine.fake()->sentTexts, QStringList{"ATE0\r"});
            EXPECT_EQ(machine.state(), kStateOpening);
            machine.fake()->reply("ATE0\r\r\nOK\r\n");
        }
        // Looks at the last report only, so other states reported on the way to the connection do
        // no harm. The list is then cleared, or the first nextReport() of a test would return the
        // connect report.
        EXPECT_TRUE(runUntil([&] { return !recorder.states.isEmpty() && recorder.states.last() == kStateConnected; }));
        recorder.states.clear();
    }
    // Valid only while the link is open. Once the machine has dropped its transport fake() is
    // null, so tests that close the link check commDevice() instead.
    FakeCommDevice& link() { return *machine.fake(); }
    // The state of the next report.
    int nextReport(double seconds = 1.0)
    {
        // Runs the loop until a report is there or the given time has passed. On silence it
        // returns 999, which no test here expects, so the comparison in the caller fails instead
        // of reading from an empty list.
        if (!runUntil([&] { return !recorder.states.isEmpty(); }, seconds))
            return 999;
        // Takes the oldest report off the list. Successive calls therefore walk through the
        // reports in order, and an empty list afterwards proves that nothing else was reported.
        return recorder.states.takeFirst();
    }

    FakeLinkMachine machine;
    StateRecorder recorder;
};

} // namespace

// The constructor of Connected already checks the handshake itself. The counts here add that
// nothing else went out: one text for the modem families, none at all for the LG ones.
TEST(StateMachine, InitialisationByFamily)
{
    for (const char* family : {"se", "samsung"}) {
        SCOPED_TRACE(family);
        Connected c{QString::fromLatin1(family)};
        EXPECT_EQ(c.link().sentCount(), 1);   // only "ATE0\r"
    }
    for (const char* family : {"lg", "lg2", "lg3"}) {
        SCOPED_TRACE(family);
        Connected c{QString::fromLatin1(family)};
        EXPECT_EQ(c.link().sentCount(), 0);
    }
}

// Each case gets a fresh connection, so a state left by one request can't influence the next. The
// command must leave inside requestState(), since the sent texts are checked without running the
// loop.
TEST(StateMachine, RequestedStatesSendTheirCommands)
{
    // State 13 has no command of its own: without a custom text it is refused, with one it sends
    // that text. State 42 also takes a custom text but falls back to "AT\r" when there is none.
    const struct {
        int requested;
        QVariant custom;
        QString sent;   // null: refused with -2, nothing sent
    } cases[] = {
        {2, {}, {}}, {8, {}, {}}, {41, {}, {}}, {53, {}, {}}, {-1, {}, {}},
        {13, {}, {}}, {13, QStringLiteral("AT+CGMI\r"), "AT+CGMI\r"},
        {11, {}, "AT+CIMI\r"}, {12, {}, "AT+CSCA?\r"},
        {15, {}, "AT+CMGL=0\r"}, {16, {}, "AT+CMGL=1\r"}, {17, {}, "AT+CMGL=2\r"}, {18, {}, "AT+CMGL=3\r"},
        {19, {}, "AT+CPMS=\"MT\"\r"}, {20, {}, "AT+CPMS=\"SM\"\r"}, {21, {}, "AT+CPMS=\"ME\"\r"},
        {22, {}, "AT+CMGF=0\r"}, {23, {}, "AT+CPMS?\r"}, {29, {}, "AT+CPBS=\"SM\"\r"}, {30, {}, "AT+CPBR=?\r"},
        {31, {}, "AT+CSCS?\r"}, {34, {}, "AT+CSCS=?\r"}, {37, {}, "AT\r"}, {40, {}, "AT+CPBS=\"ME\"\r"},
        {42, {}, "AT\r"}, {42, QStringLiteral("AT+CBC\r"), "AT+CBC\r"}, {44, {}, "AT\r"},
        {45, {}, "at$lgapp=1\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        Connected m{QStringLiteral("se")};
        // Already 1 at this point, because connecting the "se" family sent "ATE0\r". A command is
        // therefore expected to be text number before + 1, and a refusal to leave the count
        // unchanged.
        const int before = m.link().sentCount();
        // Taken so that a refused request can be shown to leave the link alone altogether, with no
        // reset as well as no bytes.
        const int resets = m.link().resets;
        m.machine.requestState(c.requested, c.custom);
        // The test is for null: a row that gives {} for the text has a default QString, which is
        // null, and so marks a refusal.
        if (c.sent.isNull()) {
            EXPECT_EQ(m.nextReport(), kStateRefused);
            EXPECT_EQ(m.link().sentCount(), before);
            EXPECT_EQ(m.link().resets, resets);
            continue;
        }
        ASSERT_EQ(m.link().sentTexts.size(), before + 1);
        EXPECT_EQ(m.link().sentTexts.last(), c.sent);
        // State 45 doesn't end with the OK. It goes on to wait for the port's first frame, which
        // LgBusyAnswersAndDisconnectFrame covers.
        if (c.requested != 45) {
            m.link().reply("\r\nOK\r\n");
            EXPECT_EQ(m.nextReport(), kStateCommandDone);
        }
    }
}

// State 13 is given an int where it needs a command text. The refusal has to come before the
// command is logged or sent, so both the log and the link must stay untouched.
TEST(StateMachine, CustomCommandOfAnotherKindIsRefusedBeforeAnythingIsLogged)
{
    Connected m{QStringLiteral("lg")};
    // Created after the connection is up, so lines logged while connecting don't count against the
    // empty log expected below.
    KitLogCapture log;
    m.machine.requestState(13, 42);
    EXPECT_EQ(m.nextReport(), kStateRefused);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('|').toStdString();
    EXPECT_EQ(m.link().sentCount(), 0);
}

TEST(StateMachine, StorageQueryWaitsHalfASecond)
{
    Connected m{QStringLiteral("lg")};
    const double start = now();
    m.machine.requestState(14);
    // Checked straight after the call, with no pass of the loop: the query must not leave inside
    // requestState(), unlike the other commands.
    EXPECT_EQ(m.link().sentCount(), 0);
    // The loop advances in steps of 0.01 s, fine enough for the 0.02 s tolerance on the measured
    // half second.
    ASSERT_TRUE(runUntil([&] { return m.link().sentCount() == 1; }, 2.0, 0.01));
    EXPECT_NEAR(now() - start, 0.5, 0.02);
    EXPECT_EQ(m.link().sentTexts.last(), QStringLiteral("AT+CPMS=?\r"));
}

// States 46, 47 and 48 are pure pauses of one, two and three seconds. They end as a successful
// command although nothing is sent and no reply comes.
TEST(StateMachine, WaitStatesSucceedAfterTheirTime)
{
    // Only the first element names std::pair. The braced ones after it take no part in the
    // deduction and are converted to the type the first one gives.
    for (const auto& [requested, seconds] : {std::pair{46, 1.0}, {47, 2.0}, {48, 3.0}}) {
        SCOPED_TRACE(requested);
        Connected m{QStringLiteral("lg")};
        const double start = now();
        m.machine.requestState(requested);
        // Waits on the recorder directly instead of through nextReport(), because the measurement
        // needs the fine step and a limit above the longest pause.
        ASSERT_TRUE(runUntil([&] { return !m.recorder.states.isEmpty(); }, 5.0, 0.01));
        EXPECT_EQ(m.recorder.states.first(), kStateCommandDone);
        EXPECT_NEAR(now() - start, seconds, 0.02);
        EXPECT_EQ(m.link().sentCount(), 0);
    }
}

// States 27, 28 and 50 change how long later commands wait for a reply: 27 raises it from 5 to 60
// seconds, 28 and 50 each bring it back. The setting outlasts the request that made it, so it is
// measured through a separate unanswered command.
TEST(StateMachine, LongTimeOutAfter27AndBackTo5After28Or50)
{
    Connected m{QStringLiteral("lg")};
    // Returns the seconds until an unanswered command times out. It goes back to kStateConnected
    // through state 5 first, so each measurement starts from the same state whatever the request
    // before it ended with.
    auto timeOutAfter = [&] {
        m.machine.requestState(5);
        EXPECT_EQ(m.nextReport(), kStateConnected);
        const double start = now();
        m.machine.requestState(11);
        // The limit of 100 s lies above the longer time-out of 60 s. The coarse step of 0.5 s
        // keeps the run short and is why the results are compared with a tolerance of 0.6.
        EXPECT_TRUE(runUntil([&] { return !m.recorder.states.isEmpty(); }, 100.0, 0.5));
        EXPECT_EQ(m.recorder.states.takeFirst(), kStateTimeout);
        return now() - start;
    };
    EXPECT_NEAR(timeOutAfter(), 5.0, 0.6);
    for (int back : {28, 50}) {
        m.machine.requestState(27);
        // These requests report success without a reply from the link. They may take longer than
        // the default second of nextReport(), hence the 4 seconds.
        EXPECT_EQ(m.nextReport(4.0), kStateCommandDone);
        EXPECT_NEAR(timeOutAfter(), 60.0, 0.6);
        m.machine.requestState(back);
        EXPECT_EQ(m.nextReport(4.0), kStateCommandDone);
        EXPECT_NEAR(timeOutAfter(), 5.0, 0.6);
    }
}

// validateStringReply() does two things: it cuts finished unsolicited lines out of the text it is
// given, then judges what is left. Both the verdict and the shortened text are checked.
TEST(StateMachine, TextReplyValidation)
{
    // "\r\n^SYSSTART\r\nOK\r\n" loses its first 13 characters and is complete with "OK\r\n". The
    // match ignores case, as "+cmti" shows. "\r\n^SYSST" has no line end yet and stays, since the
    // rest may still come. Error lines stay in the text too, and "+NO CARRIER" counts as an error
    // even without its line end.
    const struct {
        const char* reply;
        bool connecting;
        int result;
        const char* left;   // the text after unsolicited lines went
    } cases[] = {
        {"\r\n^SYSSTART\r\nOK\r\n", false, SLTStateMachine::kReplyComplete, "OK\r\n"},
        {"\r\n+CMTI: \"SM\",3\r\n", false, SLTStateMachine::kReplyIncomplete, ""},
        {"\r\n+cmti: \"SM\",3\r\n\r\n+CSCA: \"+49\",145\r\n\r\nOK\r\n", false, SLTStateMachine::kReplyComplete,
         "\r\n+CSCA: \"+49\",145\r\n\r\nOK\r\n"},
        {"\r\n^BOOT:1,0\r\n\r\n^RSSI:3\r\n", false, SLTStateMachine::kReplyIncomplete, ""},
        {"\r\n^SYSST", false, SLTStateMachine::kReplyIncomplete, "\r\n^SYSST"},
        {"\r\n+CMS ERROR: 500\r\n", false, SLTStateMachine::kReplyError, "\r\n+CMS ERROR: 500\r\n"},
        {"\r\n+CME ERROR: 10\r\n", false, SLTStateMachine::kReplyError, "\r\n+CME ERROR: 10\r\n"},
        {"AT+X\r\r\nERROR\r\n", false, SLTStateMachine::kReplyError, "AT+X\r\r\nERROR\r\n"},
        {"\r\n+NO CARRIER", false, SLTStateMachine::kReplyError, "\r\n+NO CARRIER"},
        {"\r\n> ", false, SLTStateMachine::kReplyPrompt, "\r\n> "},
        {"AT+CMGS=23\r> ", false, SLTStateMachine::kReplyPrompt, "AT+CMGS=23\r> "},
        {"\r\n+CIMI: 26201", false, SLTStateMachine::kReplyIncomplete, "\r\n+CIMI: 26201"},
        {"", true, SLTStateMachine::kReplyComplete, ""},
        {"", false, SLTStateMachine::kReplyIncomplete, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        QString text = QString::fromLatin1(c.reply);
        // The text is passed by reference and changed in the call, which is why each case works on
        // its own copy and the next check reads it back.
        EXPECT_EQ(SLTStateMachine::validateStringReply(text, c.connecting), c.result);
        EXPECT_EQ(text, QString::fromLatin1(c.left));
    }
}

// Replies arrive in arbitrary pieces, cut in the middle of a word or between \r and \n. The
// verdict after the last piece and the text left must be those of the reply read at once.
TEST(StateMachine, TextReplyInPiecesIsJudgedAsTheWhole)
{
    // There is one expected verdict per piece. In the last case the +CMTI line is spread over two
    // pieces and sits between a +CPBR line and the prompt. It must vanish from the middle, leaving
    // "\r\n+CPBR: 1\r\n> ".
    const struct {
        QStringList pieces;
        QList<int> results;
        const char* left;
    } cases[] = {
        {{"\r\n^SYS", "START\r\nO", "K\r\n"},
         {SLTStateMachine::kReplyIncomplete, SLTStateMachine::kReplyIncomplete, SLTStateMachine::kReplyComplete},
         "OK\r\n"},
        {{"\r\n+CM", "S ERROR: 5"}, {SLTStateMachine::kReplyIncomplete, SLTStateMachine::kReplyError},
         "\r\n+CMS ERROR: 5"},
        {{"\r\n+CPBR: 1\r", "\n+CMTI: \"SM\",", "3\r\n\r", "\n> "},
         {SLTStateMachine::kReplyIncomplete, SLTStateMachine::kReplyIncomplete, SLTStateMachine::kReplyIncomplete,
          SLTStateMachine::kReplyPrompt},
         "\r\n+CPBR: 1\r\n> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces.join('|').toStdString());
        QString text;
        // Starts at 0 with each new text and is handed to every call for that text. The calls
        // belong together: the counter has to stay in step with the text even when a call cuts
        // lines out of it.
        qsizetype checked = 0;
        QList<int> results;
        for (const QString& piece : c.pieces) {
            text += piece;
            results.append(SLTStateMachine::validateStringReply(text, false, &checked));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(text, QString::fromLatin1(c.left));
    }
}

// Follows the verdicts of validateStringReply() through the machine: a complete reply and a prompt
// both end the command as done, an error reply ends it as kStateCommandError.
TEST(StateMachine, ReplyOutcomesBecomeStates)
{
    const struct {
        const char* what;
        QByteArray reply;
        int state;
    } cases[] = {
        {"unsolicited line, then OK", "\r\n^SYSSTART\r\nOK\r\n", kStateCommandDone},
        {"service centre refused", "\r\n+CMS ERROR: 500\r\n", kStateCommandError},
        {"prompt", "\r\n> ", kStateCommandDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connected m{QStringLiteral("se")};
        m.machine.requestState(13, QStringLiteral("AT+CMGS=23\r"));
        m.link().reply(c.reply);
        EXPECT_EQ(m.nextReport(), c.state);
    }

    // A lone unsolicited line leaves the reply incomplete: the machine reads on.
    Connected m{QStringLiteral("se")};
    m.machine.requestState(11);
    // Taken after the request, so the single extra read below is the one the machine starts
    // because the reply is still incomplete.
    const int reads = m.link().reads;
    m.link().reply("\r\n+CMTI: \"SM\",3\r\n");
    EXPECT_EQ(m.link().buffer(), QString());
    EXPECT_EQ(m.link().reads, reads + 1);
    // Half a second is well below the 5-second time-out, so an empty list means the command is
    // still waiting.
    runFor(0.5);
    EXPECT_TRUE(m.recorder.states.isEmpty());
    // Errors are reported at once, inside the transport's call.
    m.link().reply("\r\n+CMS ERROR: 330\r\n");
    EXPECT_EQ(m.recorder.states, QList<int>{kStateCommandError});
}

// Plain "lg" only puts FF before the data and 7E after it. The packet families add a six-byte
// header: in 83 00 0A 70 00 07 FF AA BB 7E the 0A is the whole length of 10 bytes and the 07
// counts the bytes from the fourth one on. States 44 and 52 differ in two header bytes. "se" sends
// the data as it is.
TEST(StateMachine, LgFramesAreWrappedPerFamily)
{
    const QByteArray frame = hex("AA BB");
    const struct {
        const char* family;
        int requested;
        QByteArray sent;
    } cases[] = {
        {"lg", 44, hex("FF AA BB 7E")},
        {"lg3", 44, hex("83 00 0A 70 00 07 FF AA BB 7E")},
        {"lg3", 52, hex("82 00 0A 49 00 07 FF AA BB 7E")},
        {"se", 44, hex("AA BB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        Connected m{QString::fromLatin1(c.family)};
        m.machine.requestState(c.requested, frame);
        // An ASSERT, because first() on an empty list would be invalid. The frame must already be
        // out when requestState() returns.
        ASSERT_EQ(m.link().sentFrames.size(), 1);
        EXPECT_EQ(m.link().sentFrames.first().toHex(' '), c.sent.toHex(' '));
    }

    // On a fresh "lg2" link the first frame loses its first byte and gets no
    // header; the next ones are packets.
    Connected m{QStringLiteral("lg2")};
    m.machine.requestState(44, hex("00 80 00 10"));
    m.machine.requestState(44, frame);
    // Both frames leave at once although the first was never answered. That order matters: the
    // special treatment belongs to the first frame of the link, not to its content.
    ASSERT_EQ(m.link().sentFrames.size(), 2);
    EXPECT_EQ(m.link().sentFrames[0], hex("80 00 10"));
    EXPECT_EQ(m.link().sentFrames[1], hex("83 00 0A 70 00 07 FF AA BB 7E"));
}

// A packet reply is finished when the byte count in its header is reached, not at the first 7E.
// The six header bytes and whatever follows the frame's end are then taken off.
TEST(StateMachine, PacketRepliesCompleteByTheirLengthAndLoseTheirHeader)
{
    for (const char* family : {"lg2", "lg3"}) {
        SCOPED_TRACE(family);
        Connected m{QString::fromLatin1(family)};
        if (QLatin1String(family) == QLatin1String("lg2"))
            m.machine.requestState(44, hex("00 80"));   // the first frame of the link
        m.machine.requestState(44, hex("AA BB"));
        // 17 bytes in all: the header, a frame ending at its first 7E, a tail.
        m.link().reply(hex("A0 00 11 48 00 0E FF 01 02"));
        // Only 9 of the 17 announced bytes are there, so the machine has to keep waiting without a
        // report.
        runFor(0.2);
        EXPECT_TRUE(m.recorder.states.isEmpty());
        // These 8 bytes bring the total to 17. Without the 6 header bytes and the 3 bytes after
        // 7E, the 8 bytes of the frame remain.
        m.link().reply(hex("03 04 05 06 7E 99 98 97"));
        EXPECT_EQ(m.nextReport(), kStateCommandDone);
        EXPECT_EQ(m.machine.rawBuffer(), hex("FF 01 02 03 04 05 06 7E"));
    }
    // The header is taken off only when FF follows it. In the first row a 00 follows, so all 9
    // bytes stay. In the second the 7E is already last and only the header goes.
    const struct {
        const char* what;
        QByteArray reply;
        QByteArray kept;
    } cuts[] = {
        {"no FF after the header", hex("A0 00 09 48 00 06 00 01 7E"), hex("A0 00 09 48 00 06 00 01 7E")},
        {"7E last: nothing cut", hex("A0 00 0B 48 00 06 FF 01 02 03 7E"), hex("FF 01 02 03 7E")},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        // The third byte alone decides: the second row has 0B and 11 bytes and is complete,
        // although its sixth byte says 06 where 8 bytes follow the third.
        EXPECT_TRUE(SLTStateMachine::isLgPacketComplete(c.reply));
        EXPECT_EQ(SLTStateMachine::trimToEndSign(SLTStateMachine::stripLgHeader(c.reply)), c.kept);
    }
    // Three bytes are there while the length byte announces four.
    EXPECT_FALSE(SLTStateMachine::isLgPacketComplete(hex("A0 00 04")));
}

TEST(StateMachine, LgBusyAnswersAndDisconnectFrame)
{
    {
        SCOPED_TRACE("lg3 busy");
        Connected m{QStringLiteral("lg3")};
        m.machine.requestState(44, hex("AA"));
        m.link().reply(hex("A0 00 09 48 00 06 C0 00 03"));
        // Compared without running the loop, so the busy answer must be reported inside reply().
        // The packet is complete at 9 bytes, but C0 stands where a normal frame has its FF.
        EXPECT_EQ(m.recorder.states, QList<int>{kStateLgPortBusy});
    }
    {
        SCOPED_TRACE("lg busy while the port opens");
        Connected m{QStringLiteral("lg")};
        m.machine.requestState(45);
        m.link().reply("at$lgapp=1\r\r\nOK\r\n");
        // The OK to the port command is only half of the answer. The machine stays silent and
        // waits for the first frame, which here says busy.
        runFor(0.2);
        EXPECT_TRUE(m.recorder.states.isEmpty());
        m.link().reply(hex("FF 7D DF 00 C3 00 00 00 08 00 7E"));
        EXPECT_EQ(m.recorder.states, QList<int>{kStateLgPortBusy});
    }
    {
        SCOPED_TRACE("lg port opens: OK and the first frame in one read");
        Connected m{QStringLiteral("lg")};
        m.machine.requestState(45);
        // The frame comes right behind the OK in the same read. It must not be thrown away with
        // the text, or the machine would wait for a frame that has already come.
        m.link().reply("\r\nOK\r\n" + hex("FF 00 80 00 7E"));
        EXPECT_EQ(m.nextReport(), kStateCommandDone);
    }
    {
        SCOPED_TRACE("time-out while waiting for the port");
        Connected m{QStringLiteral("lg")};
        m.machine.requestState(45);
        m.link().reply("\r\nOK\r\n");
        // In this phase a time-out is reported as kStateLgPortBusy and not as kStateTimeout. The 6
        // seconds leave room for the 5-second wait.
        EXPECT_EQ(m.nextReport(6.0), kStateLgPortBusy);
    }
    {
        SCOPED_TRACE("disconnect frame");
        Connected m{QStringLiteral("lg")};
        int posted = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        // Registered before the frame arrives, since the notification is posted while reply() is
        // still running.
        const auto token = center.addObserver(nullptr, QLatin1String(kSLTCommDeviceDisconnected), nullptr,
                                              [&](const platform::Notification&) { ++posted; });
        m.machine.requestState(44, hex("AA"));
        m.link().reply(hex("FF 7D DF 00 F2 00 00 00 08 00 7E"));
        // The observer writes to the local counter through a reference, so it is removed before
        // the counter goes out of scope.
        center.removeObserver(token);
        EXPECT_EQ(posted, 1);
        EXPECT_EQ(m.machine.linkCloses, 1);
        EXPECT_EQ(m.recorder.states, QList<int>{kStateCommandError});
        EXPECT_EQ(m.machine.commDevice(), nullptr);
        // Lets anything still queued run: closing the link must not add a second report to the
        // command error.
        runFor(0.2);
        EXPECT_EQ(m.recorder.states, QList<int>{kStateCommandError});
    }
}

// With no command waiting, neither an unsolicited line nor a stray OK may produce a report or move
// the machine out of kStateConnected.
TEST(StateMachine, BytesBetweenCommandsAnswerNothing)
{
    Connected m{QStringLiteral("se")};
    m.machine.requestState(37);
    m.link().reply("\r\nOK\r\n");
    EXPECT_EQ(m.nextReport(), kStateCommandDone);
    m.machine.requestState(5);
    EXPECT_EQ(m.nextReport(), kStateConnected);
    m.link().reply("\r\n+CMTI: \"SM\",4\r\n");
    m.link().reply("\r\nOK\r\n");
    runFor(1.0);
    EXPECT_TRUE(m.recorder.states.isEmpty());
    EXPECT_EQ(m.machine.state(), kStateConnected);
}

TEST(StateMachine, BytesPastTheCapCloseTheLinkWithAnError)
{
    // A phone that keeps sending, while a command waits or while none does:
    // whatever buffer holds the bytes, the link closes with a command error
    // once the cap is passed, so nothing grows past it.
    const struct {
        const char* family;
        bool awaiting;
        QByteArray piece;
    } cases[] = {
        {"se", false, QByteArray(64 * 1024, 'x')},
        {"se", true, QByteArray(64 * 1024, 'x')},
        {"lg", false, QByteArray(64 * 1024, 'x') + hex("7E")}, // LG frames between commands are carried
        {"lg3", false, QByteArray(64 * 1024, 'x')},
        {"lg", true, QByteArray(64 * 1024, 'x')},
    };
    constexpr qsizetype kCap = MultiCommDevice::kMaxBufferedBytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.awaiting ? " awaiting a reply" : " idle"));
        Connected m{QString::fromLatin1(c.family)};
        // State 37 sends "AT\r". Left unanswered it makes the awaiting case, answered below it
        // makes the idle one.
        m.machine.requestState(37);
        if (!c.awaiting) {
            m.link().reply("\r\nOK\r\n");
            ASSERT_EQ(m.nextReport(), kStateCommandDone);
        }
        KitLogCapture log;
        qsizetype fed = 0;
        // The second condition ends the loop at four times the cap if the link never closes, so a
        // failure shows up in the checks below instead of as an endless run.
        while (m.machine.fake() && fed <= 4 * kCap) {
            m.link().reply(c.piece);
            fed += c.piece.size();
        }
        EXPECT_EQ(m.machine.commDevice(), nullptr);
        // The link closes during the reply() that passes the cap, and that piece is counted whole.
        // The total can therefore exceed the cap by one piece at most.
        EXPECT_LE(fed, kCap + c.piece.size());
        EXPECT_EQ(m.machine.linkCloses, 1);
        EXPECT_EQ(m.nextReport(), kStateCommandError);
        EXPECT_TRUE(log.contains(QStringLiteral("StateMachine read error, link closed")));
    }
}

// State 43 doesn't judge its answer. It collects for one second and then reports done, so the OK
// that would end another command at once has no effect on the timing here.
TEST(StateMachine, SimpleAnswerEndsAfterOneSecondOfWhateverCame)
{
    Connected m{QStringLiteral("se")};
    const double start = now();
    m.machine.requestState(43, QStringLiteral("AT*X\r"));
    m.link().reply("\r\nOK\r\n");
    runFor(0.5);
    EXPECT_TRUE(m.recorder.states.isEmpty());
    ASSERT_TRUE(runUntil([&] { return !m.recorder.states.isEmpty(); }, 2.0, 0.05));
    EXPECT_EQ(m.recorder.states.first(), kStateCommandDone);
    EXPECT_NEAR(now() - start, 1.0, 0.06);
}

// The event loop held past a command's time-out (the machine busy elsewhere)
// while the phone answered: the time-out and the answer are due together. The
// answer is taken first: a whole one ends the command, a part of one gives it
// one new wait (a phone that only ever sends parts still times out), and a
// link that holds nothing times out.
TEST(StateMachine, AnAnswerThatCameWhileTheLoopWasHeldIsTakenBeforeTheTimeOut)
{
    // The lastReport field is read only in rows whose firstReport is 0. In "part of an answer" the
    // two halves join to 001010123456789 and end with OK. In "only parts" the second piece still
    // brings no end, and the single renewed wait runs out.
    const struct {
        const char* name;
        int requested;
        QByteArray waiting;
        int firstReport;   // 0: none yet, more of the answer comes later
        QByteArray later;  // then the rest, or only another part
        int lastReport = 0;
    } cases[] = {
        {"whole text answer", 11, "\r\n001010123456789\r\n\r\nOK\r\n", kStateCommandDone, {}, 0},
        {"error answer", 11, "\r\nERROR\r\n", kStateCommandError, {}, 0},
        {"part of an answer", 11, "\r\n0010101", 0, "23456789\r\n\r\nOK\r\n", kStateCommandDone},
        {"only parts", 11, "\r\n0010101", 0, "2345", kStateTimeout},
        {"nothing", 11, {}, kStateTimeout, {}, 0},
        {"simple answer", 43, "\r\nOK\r\n", kStateCommandDone, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected m{QStringLiteral("se")};
        m.machine.requestState(c.requested);
        // The bytes are laid on the link without reply(), so the machine isn't told about them and
        // can only find them when its time-out falls due.
        m.link().waiting = c.waiting;
        // Past the time-out with no pass of the loop that would read the link.
        platform::Clock::instance().advance(SLTStateMachine::kDefaultTimeoutSeconds + 0.5);
        if (c.firstReport == 0) {
            EXPECT_TRUE(m.recorder.states.isEmpty());
            // The renewed wait runs out with the loop held again.
            m.link().waiting = c.later;
            platform::Clock::instance().advance(SLTStateMachine::kDefaultTimeoutSeconds + 0.5);
            // Nothing was told to the machine this time either: it has to look at the link once
            // more before it gives up.
            EXPECT_EQ(m.nextReport(), c.lastReport);
            if (c.lastReport == kStateCommandDone)
                EXPECT_TRUE(m.machine.buffer().contains(QStringLiteral("001010123456789")));
            continue;
        }
        EXPECT_EQ(m.nextReport(), c.firstReport);
        // Only a finished command has a whole answer to look at, and its text must have reached
        // the machine's buffer.
        if (c.firstReport == kStateCommandDone)
            EXPECT_TRUE(m.machine.buffer().endsWith(QStringLiteral("OK\r\n")));
    }
}

TEST(StateMachine, ConnectFailuresAndClosedLinks)
{
    {
        SCOPED_TRACE("no transport kind");
        // The plain machine, not the fake one: it has been given no transport to connect over. The
        // request must still be answered with an error and not stay silent.
        SLTStateMachine machine;
        StateRecorder recorder;
        machine.setDelegate(&recorder);
        machine.requestState(kStateConnected);
        EXPECT_TRUE(runUntil([&] { return !recorder.states.isEmpty(); }));
        EXPECT_EQ(recorder.states, QList<int>{kStateConnectionError});
    }
    {
        SCOPED_TRACE("open failed");
        FakeLinkMachine machine;
        machine.failOpen = true;
        StateRecorder recorder;
        machine.setDelegate(&recorder);
        machine.requestState(kStateConnected);
        // Uses contains() because other states may be reported before the failure. What counts is
        // that the error comes and that no transport is kept.
        EXPECT_TRUE(runUntil([&] { return recorder.states.contains(kStateConnectionError); }));
        EXPECT_EQ(machine.commDevice(), nullptr);
    }
    {
        SCOPED_TRACE("closed under a pending request");
        Connected m{QStringLiteral("lg")};
        m.machine.requestState(11);
        // The transport goes away while a command waits for its reply. The report is
        // kStateConnectionClosed, which sets it apart from a command error or a time-out.
        m.link().close();
        EXPECT_EQ(m.nextReport(), kStateConnectionClosed);
    }
    {
        SCOPED_TRACE("fullStop reports nothing");
        Connected m{QStringLiteral("lg")};
        m.machine.requestState(46);
        m.machine.fullStop();
        // State 46 would report after one second. Running for two shows that fullStop() cancelled
        // the pause and didn't merely hide it.
        runFor(2.0);
        EXPECT_TRUE(m.recorder.states.isEmpty());
        EXPECT_EQ(m.machine.state(), kStateClosed);
        EXPECT_EQ(m.machine.commDevice(), nullptr);
    }
}

// Bytes that arrive behind a finished LG reply are carried over and not lost. A later state 44
// without frame bytes sends nothing and takes the next frame, either from the carried bytes or
// from what comes while it waits.
TEST(StateMachine, LgReplyPartsWaitForEmptyFrameData)
{
    // In the first row FF 01 7E ends the command and FF 02 is carried until 03 7E completes it. In
    // the "lg3" row the cut falls inside the second packet's header, right after its length 0A, so
    // even the header has to be put together from two reads.
    const struct {
        const char* family;
        QByteArray firstRead;
        QByteArray later;
        QByteArray first;
        QByteArray second;
    } cases[] = {
        // Two frames in one read; the rest of the second after the reply.
        {"lg", hex("FF 01 7E FF 02"), hex("03 7E"), hex("FF 01 7E"), hex("FF 02 03 7E")},
        {"lg3", hex("A0 00 09 48 00 06 FF 01 7E A0 00 0A"), hex("48 00 07 FF 02 03 7E"), hex("FF 01 7E"),
         hex("FF 02 03 7E")},
        // Nothing carried: the part comes while the machine waits.
        {"lg", hex("FF 01 7E"), QByteArray(), hex("FF 01 7E"), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        Connected m{QString::fromLatin1(c.family)};
        m.machine.requestState(44, hex("AA"));
        m.link().reply(c.firstRead);
        EXPECT_EQ(m.nextReport(), kStateCommandDone);
        if (!c.later.isEmpty())
            m.link().reply(c.later);
        // The rest of the second frame has arrived by now, yet the buffer must still show the
        // first reply, which the caller may not have read.
        EXPECT_EQ(m.machine.rawBuffer(), c.first);
        m.machine.requestState(5);
        EXPECT_EQ(m.nextReport(), kStateConnected);
        const int sent = m.link().sentCount();
        m.machine.requestState(44, QByteArray(""));
        if (c.second.isEmpty()) {
            // Nothing was carried in this row, so the request must wait until the frame below
            // arrives.
            runFor(0.5);
            EXPECT_TRUE(m.recorder.states.isEmpty());
            m.link().reply(hex("FF 09 7E"));
            EXPECT_EQ(m.nextReport(), kStateCommandDone);
            EXPECT_EQ(m.machine.rawBuffer(), hex("FF 09 7E"));
        } else {
            EXPECT_EQ(m.nextReport(), kStateCommandDone);
            EXPECT_EQ(m.machine.rawBuffer(), c.second);
        }
        // Taking the next frame is a pure read: the count is the same as before the request.
        EXPECT_EQ(m.link().sentCount(), sent);
    }
}
