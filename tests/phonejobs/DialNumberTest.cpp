/*
 * Dials numbers on a simulated phone whose call script decides whether the far end is busy,
 * answers, keeps ringing or hangs up. The fixture posts the job and follows its notifications,
 * collecting the texts it shows and, at the end, its code and error text. The tests compare these
 * with the commands the phone received. They cover calls that run their course, cancelling,
 * numbers that are refused before dialling, and connections or phones that fail the dial or the
 * hang-up.
 */
#include "PhoneJobsTestSupport.h"

#include "phonejobs/ActionDialNumber.h"

#include "CallProgress.h"
#include "StringTable.h"

using namespace phonejobs_test;
using phonesim::CallScript;

namespace {

using Outcome = CallScript::Outcome;

class DialNumberTest : public PtyPhoneFixture {
protected:
    // Posts a dial job and follows what it shows, without repeats.
    std::shared_ptr<ActionDialNumber> dial(const QString& number)
    {
        shown.clear();
        auto job = ActionDialNumber::allocActionDialNumber(number);
        // The follower holds the job weakly, so that watching a job does not keep it alive.
        std::weak_ptr<ActionDialNumber> weakJob = job;
        follow(job, [this, weakJob](const platform::Notification& note) {
            auto j = weakJob.lock();
            if (!j)
                return;
            const QString text = j->displayString();
            // Several notifications may arrive with an unchanged text. Preparing, Preparing,
            // Dialing is kept as two entries, which lets the tests compare the first two texts
            // directly.
            if (shown.isEmpty() || shown.last() != text)
                shown.append(text);
            // Handled after the text, so that once a test sees endCode set, the last text is
            // already in shown.
            if (note.userInfo.contains(jobnames::kFeedEndActionKey)) {
                endCode = note.userInfo.value(jobnames::kFeedEndActionKey).toInt();
                errorText = j->feedBackErrorString();
            }
        });
        // A code left over from an earlier dial would make the next runUntil return at once, so it
        // is cleared before the job is posted.
        endCode.reset();
        EXPECT_TRUE(device->addAction(job));
        return job;
    }
    void script(CallScript callScript)
    {
        sim->modifySession([callScript](phonesim::PhoneSession& s) { s.call.script = callScript; });
    }
    int dialLines() const
    {
        int count = 0;
        // startsWith gives a bool, which adds 1 for a dial command and 0 for other lines.
        for (const QByteArray& line : sim->receivedLines())
            count += line.startsWith("ATD");
        return count;
    }

    QStringList shown;
    std::optional<int> endCode;
    QString errorText;
};

} // namespace

TEST_F(DialNumberTest, TheCallFollowsThePhonesAnswers)
{
    struct Case {
        const char* what;
        const char* profile;
        const char* protocol;
        // The two numbers after the outcome time the answer and the far end's hang-up, as the rows
        // with 4000 show. With -1 for both the call just keeps ringing, which the cancelling tests
        // rely on.
        CallScript script;
        int end;
        const char* error;   // the queue's text for a failed call
    };
    const Case cases[] = {
        {"busy", "nokia", "nokia", {Outcome::Busy, 0, -1}, -1, "NO_CARRIER"},
        {"no carrier", "nokia", "nokia", {Outcome::NoCarrier, 0, -1}, -2, "NO_CARRIER"},
        // The far end's times are real ones: long beside the job's first steps,
        // and beside its once-a-second look at the call on a busy machine.
        {"answered, then the far end hangs up", "motorola", "motorola", {Outcome::Answered, 0, 4000}, 0, nullptr},
        {"rings, is answered, the far end hangs up", "motorola", "motorola", {Outcome::Answered, 1000, 4000}, 0,
         nullptr},
        {"a Sony Ericsson's ringing ends its part", "sonyericsson", "sony", {Outcome::Answered, -1, -1}, 0, nullptr},
    };
    for (const Case& c : cases) {
        connect(c.profile, c.protocol);
        script(c.script);
        auto job = dial(QStringLiteral("0123456789"));
        EXPECT_EQ(job->description(), "ActionDialNumber");
        EXPECT_EQ(job->priority(), 0);
        // The limit is generous because the scripted calls take seconds, and the message names the
        // state in which a stuck job was left.
        ASSERT_TRUE(runUntil([&] { return endCode.has_value(); }, 600.0)) << c.what << " stuck in " << job->dialingState();
        EXPECT_EQ(*endCode, c.end) << c.what;
        EXPECT_EQ(shown.mid(0, 2), (QStringList{testing_support::tableText("Preparing"), testing_support::tableText("Dialing")})) << c.what;
        EXPECT_EQ(shown.last(), testing_support::tableText("Connect")) << c.what;
        if (c.error) {
            EXPECT_EQ(errorText, testing_support::tableText(c.error)) << c.what;
        }
        EXPECT_EQ(sim->session().dialledNumbers, QList<QByteArray>{"0123456789"}) << c.what;
        // Nothing is sent once the job ended: its timer stopped.
        const int sent = sim->receivedLines().size();
        testing_support::runFor(5.0);
        EXPECT_EQ(sim->receivedLines().size(), sent) << c.what;
    }
}

TEST_F(DialNumberTest, CancellingARingingCallHangsUpAndEndsWell)
{
    struct Case {
        const char* profile;
        const char* protocol;
        const char* syncProtocol;
        QByteArray hangUp;
    };
    // The Gigaset comes last on purpose: the connection check after the loop looks at the device
    // of the final round.
    for (const Case& c : {Case{"nokia", "nokia", "Protocol Series 40", "AT+CHUP"},
                          Case{"gigaset", "gigaset", "Protocol Gigaset", "ATH"}}) {
        connect(c.profile, c.protocol, c.syncProtocol);
        script({Outcome::Answered, -1, -1});
        auto job = dial(QStringLiteral("+49301234567"));
        ASSERT_TRUE(runUntil([&] { return sim->session().activity == phonesim::PhoneSession::Ringing; }))
            << c.profile;
        // Letting the call ring on shows that ringing alone does not end the job on these phones,
        // unlike on the Sony Ericsson in the table above.
        testing_support::runFor(3.0);
        ASSERT_FALSE(endCode.has_value()) << c.profile;
        EXPECT_TRUE(job->cancelAction());
        // Read before the loop turns again, so cancelAction() itself has to switch the text.
        EXPECT_EQ(job->displayString(), testing_support::tableText("HangUp")) << c.profile;
        ASSERT_TRUE(runUntil([&] { return endCode.has_value(); })) << c.profile;
        EXPECT_EQ(*endCode, 0) << c.profile;
        EXPECT_TRUE(sim->receivedLines().contains(c.hangUp)) << c.profile;
        EXPECT_EQ(sim->session().activity, phonesim::PhoneSession::Ready) << c.profile;
    }
    // A Gigaset's AT connection is closed at the end of the job.
    EXPECT_FALSE(device->isConnectionOpen("Serial"));
}

TEST_F(DialNumberTest, ANumberThatIsNoDialStringIsNeverSent)
{
    connect("nokia", "nokia");
    // A semicolon, a carriage return, nothing at all and a space. The carriage return matters
    // most, since it ends an AT command line and would leave the rest to be read as something
    // else.
    for (const char* number : {"123;456", "12\r34", "", "0800 123"}) {
        auto job = dial(QString::fromLatin1(number));
        ASSERT_TRUE(runUntil([&] { return endCode.has_value(); })) << number;
        EXPECT_EQ(*endCode, -6) << number;
        EXPECT_EQ(errorText, testing_support::tableText("DIAL_ERROR")) << number;
    }
    // A phone's refusal also ends with -6, so only the count of dial lines proves that these
    // numbers were stopped before they were sent.
    EXPECT_EQ(dialLines(), 0);
}

TEST_F(DialNumberTest, ADialThatCannotBeSentOrIsRefusedEndsWithItsCode)
{
    // The AT connection closes before the dial goes out.
    connect("nokia", "nokia");
    auto job = dial(QStringLiteral("555"));
    ASSERT_TRUE(runUntil([&] { return job->isRunning(); }));
    auto closed = QVDeviceCallback::pollingObject();
    // A 0 only says that the close was accepted. The job is already running by now and finds the
    // connection gone when it wants to dial, hence -7 and not -6.
    ASSERT_EQ(device->requestConnectionClose("Serial", closed), 0);
    ASSERT_TRUE(runUntil([&] { return endCode.has_value(); }));
    EXPECT_EQ(*endCode, -7);
    EXPECT_EQ(errorText, testing_support::tableText("DIAL_ERROR"));

    // The phone refuses the call with an extended error report.
    connect("nokia", "nokia");
    // With extended error reports switched on, the refusal reaches the job as an equipment error
    // and not as a plain ERROR; it must end with -6 all the same.
    sim->modifySession([](phonesim::PhoneSession& s) { s.cmeeMode = 1; });
    sim->setHandler("D", [](phonesim::PhoneSession&, const phonesim::AtCommand&) {
        return phonesim::AtResult::equipmentError(30);
    });
    dial(QStringLiteral("555"));
    ASSERT_TRUE(runUntil([&] { return endCode.has_value(); }));
    EXPECT_EQ(*endCode, -6);
    EXPECT_EQ(errorText, testing_support::tableText("DIAL_ERROR"));
}

TEST_F(DialNumberTest, AHangUpThatIsNeverAnsweredDoesNotHoldTheJob)
{
    connect("nokia", "nokia");
    script({Outcome::Answered, -1, -1});
    // The phone receives the hang-up but stays silent, so the job has to give up waiting by
    // itself, and still ends with 0 as a cancelled call does.
    sim->holdAnswersTo("+CHUP");
    auto job = dial(QStringLiteral("555"));
    ASSERT_TRUE(runUntil([&] { return sim->session().activity == phonesim::PhoneSession::Ringing; }));
    testing_support::runFor(2.0);
    job->cancelAction();
    ASSERT_TRUE(runUntil([&] { return endCode.has_value(); }, 60.0));
    EXPECT_EQ(*endCode, 0);
}
