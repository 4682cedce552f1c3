/*
 * Plays scripted calls on simulated phones and compares the exact bytes sent at each step. Two
 * tests need no tty: they put a script into the session, dial, and then pass chosen moments to the
 * call, so that ringing and talking cost no real time. The last test starts the simulator and lets
 * the far end hang up in real time, to see that the notice also reaches a client on the tty.
 */
#include "CallProgress.h"
#include "PhoneSimulator.h"
#include "PtyClient.h"

#include <gtest/gtest.h>

using phonesim::CallScript;
using phonesim::PhoneProfile;
using phonesim::PhoneSession;
using phonesim::PhoneSimulator;

namespace {

using Outcome = CallScript::Outcome;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Drives a simulator's call by hand: command lines through answerLine() and
// the call's time through advanceCall() at chosen moments.
class CallProgressTest : public ::testing::Test {
protected:
    void make(const char* profile, CallScript script)
    {
        sim = std::make_unique<PhoneSimulator>(*PhoneProfile::named(QString::fromLatin1(profile)));
        sim->modifySession([script](PhoneSession& s) {
            // Keeps the command line itself out of the answers compared below.
            s.echo = false;
            s.call.script = script;
        });
    }
    // Gives back what the call sends at that moment, empty if it has nothing to say. The call is
    // part of the session, so it is moved on inside modifySession().
    QByteArray advanceTo(Clock::time_point when)
    {
        QByteArray sent;
        sim->modifySession([&](PhoneSession& s) { sent = phonesim::advanceCall(s, when); });
        return sent;
    }
    QByteArray activity() { return sim->answerLine("AT+CPAS"); }

    std::unique_ptr<PhoneSimulator> sim;
};

const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kRinging = "\r\n+CPAS: 3\r\n\r\nOK\r\n";
const QByteArray kTalking = "\r\n+CPAS: 4\r\n\r\nOK\r\n";
const QByteArray kIdle = "\r\n+CPAS: 0\r\n\r\nOK\r\n";

} // namespace

TEST_F(CallProgressTest, TheFarEndFollowsItsScript)
{
    struct Case {
        const char* what;
        CallScript script;
        QByteArray dialAnswer;
        QByteArray whileRinging;   // AT+CPAS before the ring time is over
        QByteArray atRingEnd;      // sent on its own when the ring time is over
        QByteArray afterRing;      // AT+CPAS then
        QByteArray atTalkEnd;
    };
    // The two numbers are ring and talk time in milliseconds, and -1 means without end. With
    // {Answered, 100, 100}, the look at 150 ms finds the call talking, and by 300 ms the talk is
    // over and NO CARRIER is due.
    const Case cases[] = {
        {"answered at once, talks forever", {Outcome::Answered, 0, -1}, kOk, kTalking, "", kTalking, ""},
        {"busy at once", {Outcome::Busy, 0, -1}, "\r\nBUSY\r\n", kIdle, "", kIdle, ""},
        {"no carrier at once", {Outcome::NoCarrier, 0, -1}, "\r\nNO CARRIER\r\n", kIdle, "", kIdle, ""},
        {"rings, then answered, then hung up", {Outcome::Answered, 100, 100}, kOk, kRinging, "", kTalking,
         "\r\nNO CARRIER\r\n"},
        {"rings, then busy", {Outcome::Busy, 100, -1}, kOk, kRinging, "\r\nBUSY\r\n", kIdle, ""},
        {"rings unanswered", {Outcome::NoCarrier, 100, -1}, kOk, kRinging, "\r\nNO CARRIER\r\n", kIdle, ""},
    };
    for (const Case& c : cases) {
        make("nokia", c.script);
        // Taken before the dial. Looking at 150 ms leaves 50 ms beyond the longest ring for the
        // dial itself.
        const Clock::time_point dialled = Clock::now();
        EXPECT_EQ(sim->answerLine("ATD0301234;"), c.dialAnswer) << c.what;
        EXPECT_EQ(advanceTo(dialled), QByteArray()) << c.what;
        EXPECT_EQ(activity(), c.whileRinging) << c.what;
        EXPECT_EQ(advanceTo(dialled + milliseconds(150)), c.atRingEnd) << c.what;
        EXPECT_EQ(activity(), c.afterRing) << c.what;
        EXPECT_EQ(advanceTo(dialled + milliseconds(300)), c.atTalkEnd) << c.what;
        EXPECT_EQ(advanceTo(dialled + milliseconds(400)), QByteArray()) << c.what << ": told once";
        // The number is recorded without its semicolon, also when the call was busy or found no
        // carrier.
        EXPECT_EQ(sim->session().dialledNumbers, QList<QByteArray>{"0301234"}) << c.what;
    }
}

TEST_F(CallProgressTest, ARingingCallEndsWithTheMakersHangUp)
{
    struct Case {
        const char* profile;
        QByteArray chupAnswer;
    };
    for (const Case& c : {Case{"nokia", kOk}, Case{"gigaset", "\r\nERROR\r\n"}}) {
        // A ring time of -1 keeps the call ringing, so that only a hang-up command can end it.
        make(c.profile, {Outcome::Answered, -1, -1});
        ASSERT_EQ(sim->answerLine("ATD555;"), kOk);
        EXPECT_EQ(advanceTo(Clock::now() + std::chrono::hours(1)), QByteArray()) << "rings until hung up";
        EXPECT_EQ(sim->answerLine("ATD556;"), "\r\nERROR\r\n") << "one call at a time";
        EXPECT_EQ(sim->answerLine("AT+CHUP"), c.chupAnswer) << c.profile;
        // On nokia AT+CHUP has already ended the call and ATH still answers OK; on gigaset AT+CHUP
        // was refused, so this is what ends it.
        EXPECT_EQ(sim->answerLine("ATH"), kOk) << c.profile;
        EXPECT_EQ(activity(), kIdle) << c.profile;
    }
}

TEST_F(CallProgressTest, TheUnsolicitedEndReachesTheLine)
{
    // This local simulator hides the fixture's member of the same name, which stays empty in this
    // test.
    auto sim = std::make_unique<PhoneSimulator>(*PhoneProfile::named(QStringLiteral("motorola")));
    sim->modifySession([](PhoneSession& s) { s.call.script = {Outcome::Answered, 0, 50}; });
    ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    PtyClient client(sim->slavePath());
    ASSERT_EQ(client.command("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    // The far end hangs up 50 ms of real time after the answer: on a busy
    // machine its line can reach the client in the same read as the dial's
    // OK, so the test reads both together, in their order.
    ASSERT_TRUE(client.write("ATD555;\r"));
    const QByteArray dialAndEnd = kOk + "\r\nNO CARRIER\r\n";
    EXPECT_EQ(client.readAtLeast(int(dialAndEnd.size()), 120.0), dialAndEnd);
    EXPECT_EQ(client.command("AT+CPAS"), kIdle);
}
