// The SMS jobs of the organizer kit against a recording kit in virtual time:
// start codes, the read's replacement of the stored SMS, the delete's
// progress and to-do list, the send's error texts and its cancel.
#include "KitJobsTestSupport.h"

#include "phonejobs/ActionLGEventsServices.h"
#include "phonejobs/ActionMotoContactServices.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "phonejobs/ActionSMSKitDelete.h"
#include "phonejobs/ActionSMSKitRead.h"
#include "phonejobs/ActionSMSKitSend.h"
#include "phone/OrganizerArchive.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "syncmodel/QVSmsElem.h"
#include "syncmodel/QVSyncElemList.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kitjobs_test;

namespace {

// The index makes each message distinct: 2 gives the number +49302, memory index 2 and the time
// 10:02. It must stay below 60 to be a valid minute.
QVariantMap smsFromKit(const QString& text, int index)
{
    return {{QStringLiteral("name"), QStringLiteral("n")},
            {QStringLiteral("message"), text},
            {QStringLiteral("number"), QStringLiteral("+4930%1").arg(index)},
            {QStringLiteral("memory"), QStringLiteral("SM")},
            {QStringLiteral("memIndexes"), QString::number(index)},
            {QStringLiteral("date"), QDateTime(QDate(2024, 3, 1), QTime(10, index), Qt::UTC)}};
}

// A read job whose device has lost its kit connection by the time it starts.
class ReadWithoutKitConnection : public ActionSMSKitRead {
public:
    ReadWithoutKitConnection() : ActionSMSKitRead(nullptr, QVariant()) { }
    // The fixture's device does have a connection, so the override is what makes the start fail
    // with the no-device code.
    bool connectionIsValid() const override { return false; }
};

// Gives the tests a Motorola phone and lets them play the kit: they post a job, then call its
// callback with the data and status the kit would deliver.
class SmsKitJobsTest : public KitJobsFixture {
protected:
    void SetUp() override
    {
        KitJobsFixture::SetUp();
        makePhone(kMotorola, "motorola");
    }
    // Reads the messages given as the phone's inbox.
    int read(const QVariantList& inbox, int status = 0)
    {
        // The callback must exist as soon as the job is posted, because nothing else would deliver
        // messages or finish the read. The value -99 stands for a read that never got that far or
        // never ended.
        auto job = post(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant()));
        EXPECT_TRUE(smsCallback());
        if (!smsCallback())
            return -99;
        // An empty inbox sends no box at all, only the finish.
        if (!inbox.isEmpty())
            smsCallback()->smsKitReadingBoxData(nullptr, inbox, QStringLiteral("inbox"));
        smsCallback()->smsKitReadingFinished(nullptr, status);
        EXPECT_TRUE(waitForEnd());
        return ends.value(0, -99);
    }
    // Type 4 is the SMS storage. A missing storage gives -1, which cannot be confused with an
    // empty one.
    int storedSms() const { return archive->storage(4) ? archive->storage(4)->allCount() : -1; }
};

} // namespace

// Each job ends during its start, before any kit callback is needed, and the case table gives the
// end code with the number of kits made by then.
TEST_F(SmsKitJobsTest, StartCodes)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QVAction>()> make;
        int code;
        int kitsMade;
    };
    // Only jobs with this flag may skip their work because their type is already synced.
    const auto onlyIfNeeded = [](std::shared_ptr<QVAction> job) {
        job->setExecuteOnlyIfNeeded(true);
        return job;
    };
    const Case cases[] = {
        {"SMS read of synced SMS",
         [&] { return onlyIfNeeded(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant())); },
         int(jobcodes::kNothingToDo), 0},
        {"Motorola phonebook already synced",
         [&] {
             return onlyIfNeeded(ActionMotoContactServices::initActionMotoContactServices(nullptr, false, {}, false));
         },
         int(jobcodes::kNothingToDo), 0},
        {"no kit connection", [] { return std::make_shared<ReadWithoutKitConnection>(); },
         int(links::kIOReturnNoDevice), 0},
        {"no kit for the organizer bridge",
         [] { return ActionMotoContactServices::initActionMotoContactServices(nullptr, false, {}, false); }, -1, 1},
        {"delete of nothing",
         [] { return ActionSMSKitDelete::allocAsyncSMSDeleter(nullptr, {}, QStringLiteral("inbox"), nullptr); }, -2,
         0},
        {"send to nobody",
         [] { return ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, QStringLiteral("Hi"), {}, false, 1); }, -3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Contacts and SMS count as synced in every case. The Motorola job therefore ends with
        // nothing to do when flagged, but without the flag goes on to ask for a kit.
        rules->synced = {0, 4};
        // The counter runs on across jobs, so each case starts it at zero.
        kit->made = 0;
        // The switch depends on the case's name, so renaming that case in the table means changing
        // it here too.
        noKit = QLatin1String(c.name) == QLatin1String("no kit for the organizer bridge");
        auto job = c.make();
        post(job);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(ends, QList<int>{c.code});
        // The send to nobody has made its kit before it fails, while the empty delete fails
        // without one.
        EXPECT_EQ(kit->made, c.kitsMade);
        // The service the job opened is closed again.
        EXPECT_FALSE(device->isConnectionOpen(job->actionType()));
        noKit = false;
    }
    const auto sendText = ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, QStringLiteral("Hi"), {}, false, 1);
    EXPECT_EQ(sendText->generateErrorString(-3), platform::localizedString(QStringLiteral("60")));
}

// Follows the storage count through successive reads, always relative to the state after the first
// one, so that it does not matter what else the storage counts.
TEST_F(SmsKitJobsTest, AGoodReadReplacesTheStoredSmsAFailedOneKeepsThem)
{
    const auto status = [&] { return manager()->statusOfOrganizerType(4); };
    ASSERT_EQ(read({smsFromKit("one", 1)}), 0);
    const int withOne = storedSms();
    EXPECT_EQ(status(), 3);
    ASSERT_EQ(read({smsFromKit("two", 2), smsFromKit("three", 3), smsFromKit("four", 4)}), 0);
    // The old messages went before the new ones came: three records, three items more.
    EXPECT_EQ(storedSms(), withOne + 2);
    // Three messages go and one comes, which brings the count back to that of the first read.
    ASSERT_EQ(read({smsFromKit("five", 5)}), 0);
    EXPECT_EQ(storedSms(), withOne);

    // A message kept only on the desktop survives the phone's reads.
    archive->storage(4)->addObject(QVSmsElem::elemWithRecord({{"SMS-Type", "inbox"},
                                                               {"Text", "kept here"},
                                                               {"Number", "+4930"},
                                                               {"IsOnPhone", false},
                                                               {"Date", "20200101T100000Z-local"}}));
    // The phone's message is replaced by its like and the desktop one stays, hence exactly one
    // more than before.
    ASSERT_EQ(read({smsFromKit("five", 5)}), 0);
    EXPECT_EQ(storedSms(), withOne + 1);

    // Moves the status away from 3 first, so that finding 3 again afterwards can only be the work
    // of the failed read.
    manager()->setStatusForOrganizerType(1, 4);
    // Two messages are delivered before the failure. Neither may enter the storage, and the old
    // ones must not have been removed for them.
    EXPECT_EQ(read({smsFromKit("six", 6), smsFromKit("seven", 7)}, -1), -1);
    EXPECT_EQ(storedSms(), withOne + 1);
    // The data manager heard of the SMS all the same.
    EXPECT_EQ(status(), 3);

    ActionSMSKitRead job(nullptr, QVariant());
    // The two codes share the read error's text; -3 lies outside that pair and must give another.
    for (int code : {-1, -2})
        EXPECT_EQ(job.generateErrorString(code), platform::localizedString(kitjobnames::kSMSReadError));
    EXPECT_NE(job.generateErrorString(-3), platform::localizedString(kitjobnames::kSMSReadError));
    EXPECT_EQ(job.description(), QStringLiteral("ActionSMSKitServices: ActionSMSKitRead"));
}

TEST_F(SmsKitJobsTest, ADeliveredReadEntersItsMessagesAtOnceThenSavesOnALaterTurnAndOnlyThenEnds)
{
    ASSERT_EQ(read({smsFromKit("one", 1)}), 0);
    // The archive's save writes its working file anew: gone, it shows when
    // the save ran.
    const QString working = archive->pathNameForDeviceSyncData();
    // Kept to compare with the file that the second read's save writes. It must be readable now,
    // or the comparison at the end would prove nothing.
    const QVariant savedBefore = platform::plist::readFile(working);
    ASSERT_TRUE(savedBefore.isValid());
    ASSERT_TRUE(QFile::remove(working));
    // One phone message is stored at this point; two replace it below, so the count grows by one.
    const int storedBefore = storedSms();

    post(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant()));
    ASSERT_TRUE(smsCallback());
    smsCallback()->smsKitReadingBoxData(nullptr, {smsFromKit("two", 2), smsFromKit("three", 3)},
                                        QStringLiteral("inbox"));
    smsCallback()->smsKitReadingFinished(nullptr, 0);
    // In the list on the turn that delivered them; not saved yet, the job
    // still running.
    EXPECT_EQ(storedSms(), storedBefore + 1);
    // The list has already changed while the removed file is still absent, which separates
    // entering the messages from saving them.
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_TRUE(ends.isEmpty());

    // The next pass saves; the job's end comes after that, once.
    platform::Clock::instance().fireDueTimers();
    EXPECT_TRUE(QFile::exists(working));
    // Saving and ending take separate passes: the file is back, but the job has not yet reported
    // its end.
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_TRUE(waitForEnd());
    // Two more seconds give a second end the time to show up before the list of ends is compared.
    testing_support::runFor(2.0);
    EXPECT_EQ(ends, QList<int>{0});
    // The requester heard both reads' ends, each once.
    EXPECT_EQ(requester->endCodes(), (std::vector<int>{0, 0}));
    // The content is expected to be the same as before, although the stored messages went from one
    // to two.
    EXPECT_EQ(platform::plist::readFile(working), savedBefore);
}

// A read replaces the stored messages, so the marks have to be carried over to the new elements
// for the same messages.
TEST_F(SmsKitJobsTest, ReadAndAnnouncedMarksOutliveTheNextReadSoOnlyANewMessageIsAnnounced)
{
    QStringList announced;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The handler appends to a local list by reference, so the observer has to be removed before
    // that list goes away.
    center.addObserver(this, QLatin1String(OrganizerArchive::kNotifyNewSMS), nullptr,
                       [&](const platform::Notification& n) {
                           announced << n.userInfo.value(QStringLiteral("Text")).toString();
                       });
    // Looks a message up by its text on each call, because every read may have put a new element
    // in the old one's place. Gives null when the text is not stored.
    const auto stored = [&](const QString& text) -> std::shared_ptr<QVSmsElem> {
        for (const auto& elem : archive->storage(4)->allElems())
            if (auto sms = std::dynamic_pointer_cast<QVSmsElem>(elem); sms && sms->smsString() == text)
                return sms;
        return nullptr;
    };
    ASSERT_EQ(read({smsFromKit("one", 1), smsFromKit("two", 2)}), 0);
    // Two new messages in one read give a single announcement, for the first of them.
    EXPECT_EQ(announced, QStringList{QStringLiteral("one")});
    ASSERT_TRUE(stored("one") && stored("two"));
    // Only this message is marked, so the next read shows both that a mark is kept and that an
    // unmarked message stays unmarked.
    stored("one")->setMarkedRead(true);

    // The same messages again (a later read, or the first read after a
    // start): nothing is announced and the read mark stays.
    announced.clear();
    ASSERT_EQ(read({smsFromKit("one", 1), smsFromKit("two", 2)}), 0);
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(stored("one")->isMarkedRead());
    EXPECT_FALSE(stored("two")->isMarkedRead());
    // The marks are part of what the storage saves.
    EXPECT_EQ(stored("one")->storedRecord().value(QStringLiteral("SMSMarkedRead")), QVariant(true));

    // Only a message that arrived since is announced; a changed text is
    // another message.
    ASSERT_EQ(read({smsFromKit("one", 1), smsFromKit("two", 2), smsFromKit("three", 3)}), 0);
    // All three messages were delivered again, but the first two are already known.
    EXPECT_EQ(announced, QStringList{QStringLiteral("three")});
    EXPECT_TRUE(stored("one")->isMarkedRead());
    center.removeObserver(this);
}

TEST_F(SmsKitJobsTest, DeleteReportsEachMessageWithItsBoxAndEmptiesTheToDoList)
{
    const QVariantList messages{QVariantMap{{"SMSSelfKey", "a"}, {"message", "one"}},
                                QVariantMap{{"SMSSelfKey", "b"}, {"message", "two"}}};
    // The list is shared with the job and already holds a foreign entry, which must survive
    // everything the job removes.
    auto toDo = std::make_shared<QVariantList>(QVariantList{QStringLiteral("someone else's")});
    auto job = ActionSMSKitDelete::allocAsyncSMSDeleter(nullptr, messages, QStringLiteral("inbox"), toDo);
    // The two messages are entered when the job is made, before it is posted: one foreign entry
    // and two of its own.
    EXPECT_EQ(toDo->size(), 3);
    post(job);
    ASSERT_TRUE(smsCallback());
    // Both messages are handed to the kit at the start; the callbacks below only report on them.
    EXPECT_EQ(kit->removed.size(), 2);
    smsCallback()->smsKitMessageDeleted(nullptr, messages.at(0).toMap());
    // A message the phone reported deleted is no longer under way, while
    // the job still runs (its row in the trash can be chosen).
    EXPECT_EQ(*toDo, (QVariantList{QStringLiteral("someone else's"), messages.at(1)}));
    smsCallback()->smsKitMessageDeleted(nullptr, messages.at(1).toMap());
    smsCallback()->smsKitMessageDeletingFinished(nullptr, 0);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ends, QList<int>{0});

    QStringList reported;
    // Start and end events are left out, so the list holds one progress report for each deleted
    // message.
    for (const auto& e : requester->events)
        if (e.kind == QLatin1String("process")) {
            const QVariantMap info = e.userInfo.toMap();
            reported << info.value("SMSSelfKey").toString() + "@" + info.value("DelBoxName").toString() + ":"
                            + QString::number(e.percent);
        }
    // The percentage is the share of messages done: one of two gives 50, two of two give 100.
    EXPECT_EQ(reported, (QStringList{"a@inbox:50", "b@inbox:100"}));
    EXPECT_EQ(*toDo, QVariantList{QStringLiteral("someone else's")});
    EXPECT_TRUE(archive->isArchiveChanged());
}

TEST_F(SmsKitJobsTest, SendErrorTexts)
{
    // The job is never posted; the texts depend on the code alone.
    ActionSMSKitSend job(nullptr, {}, QStringLiteral("Hi"), {QStringLiteral("+49")}, false, 1);
    const std::pair<int, const char*> table[] = {
        {-1, "SMSSendError"}, {-2, "SMSLinkLost"}, {-3, "60"}, {-4, "-21854"}, {-5, "EnterNumberTlt"}};
    for (const auto& [code, key] : table)
        EXPECT_EQ(job.generateErrorString(code), platform::localizedString(QString::fromLatin1(key))) << code;
    // Codes outside the table fall through to the base class, called here by its qualified name to
    // get past the override.
    EXPECT_EQ(job.generateErrorString(-6), job.QVAction::generateErrorString(-6));
    // The kit's link failed: the phone went away, nothing was dialled.
    EXPECT_TRUE(job.generateErrorString(-2).contains(QStringLiteral("disconnected")));
}

TEST_F(SmsKitJobsTest, CancellingDuringThePartsStopsTheSenderAndEndsOnce)
{
    auto job = post(ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, QStringLiteral("long text"),
                                                         {QStringLiteral("+4912")}, false, 5));
    ASSERT_TRUE(smsCallback());
    smsCallback()->smsKitMessagePartSent(nullptr);
    smsCallback()->smsKitMessagePartSent(nullptr);
    // Cancelling does not end the job at once. The kit is told to stop and gets a short time to
    // finish before the connection is closed.
    job->cancelAction();
    smsCallback()->smsKitMessagePartSent(nullptr);
    const double cancelledAt = phonejobs_test::now();
    EXPECT_TRUE(kit->calls.contains(QStringLiteral("fullStop")));
    testing_support::runFor(0.1);
    // After 0.1 s the delay is not over yet, so the service is still open and no end has been
    // reported.
    EXPECT_TRUE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceSMSKitAsync)));
    EXPECT_TRUE(ends.isEmpty());
    runUntil([&] { return !device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceSMSKitAsync)); }, 1.0, 0.01);
    // The connection goes about 0.12 s after the cancel. Had it stayed open, the wait would have
    // run out at 1.1 s and failed this check.
    EXPECT_NEAR(phonejobs_test::now() - cancelledAt, 0.12, 0.02);
    // The kit's own end comes too late and changes nothing.
    if (smsCallback())
        smsCallback()->smsKitSendTextMessageFinished(nullptr, 0);
    ASSERT_TRUE(waitForEnd());
    testing_support::runFor(2.0);
    // The kit's late success must neither turn the code into 0 nor add a second end.
    EXPECT_EQ(ends, QList<int>{int(jobcodes::kCancelled)});
    EXPECT_EQ(requester->endCodes(), std::vector<int>{int(jobcodes::kCancelled)});
}

TEST_F(SmsKitJobsTest, TheKitsEndBeforeTheAbortDelayEndsTheJobAsCancelled)
{
    auto job = post(ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, QStringLiteral("text"),
                                                         {QStringLiteral("+4912")}, false, 2));
    ASSERT_TRUE(smsCallback());
    job->cancelAction();
    smsCallback()->smsKitMessagePartSent(nullptr);
    // The kit finishes with status 0 before the delay has run out. The earlier cancel still
    // decides the end code.
    smsCallback()->smsKitSendTextMessageFinished(nullptr, 0);
    ASSERT_TRUE(waitForEnd());
    // Runs well past the abort delay, so an abort left pending would show up as another end.
    testing_support::runFor(1.0);
    EXPECT_EQ(ends, QList<int>{int(jobcodes::kCancelled)});
}

TEST_F(SmsKitJobsTest, AJobWhoseKitConnectionWentStillEndsOnce)
{
    post(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant()));
    ASSERT_TRUE(smsCallback());
    // The connection disappears while the read is under way, yet the kit's finish must still reach
    // the job and bring it to its end.
    device->releaseAllConnections();
    ASSERT_FALSE(device->smsKitAsyncConnection());
    smsCallback()->smsKitReadingFinished(nullptr, 0);
    ASSERT_TRUE(waitForEnd());
    testing_support::runFor(2.0);
    // The end carries the status the kit gave, not an error for the lost connection.
    EXPECT_EQ(ends, QList<int>{0});
    EXPECT_EQ(requester->endCodes(), std::vector<int>{0});
}

TEST_F(SmsKitJobsTest, ACancelledReadStopsTheKitAndStoresNothingEvenWhenTheKitFinishes)
{
    ASSERT_EQ(read({smsFromKit("one", 1)}), 0);
    // The stored message from the completed read; a cancelled read must neither remove it nor add
    // to it.
    const int before = storedSms();
    ends.clear();
    auto job = post(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant()));
    ASSERT_TRUE(smsCallback());
    job->cancelAction();
    // Data that arrives after the cancel is dropped, even though the finish below reports success.
    smsCallback()->smsKitReadingBoxData(nullptr, {smsFromKit("two", 2), smsFromKit("three", 3)},
                                        QStringLiteral("inbox"));
    EXPECT_TRUE(kit->calls.contains(QStringLiteral("fullStop")));
    smsCallback()->smsKitReadingFinished(nullptr, 0);
    ASSERT_TRUE(waitForEnd());
    testing_support::runFor(1.0);
    EXPECT_EQ(ends, QList<int>{int(jobcodes::kCancelled)});
    EXPECT_EQ(storedSms(), before);
}

// The to-do entries are made with the job, so they have to be taken off again on the ways out
// where no message is ever reported deleted.
TEST_F(SmsKitJobsTest, ADeleteThatNeverRanStillTakesItsMessagesOffTheToDoList)
{
    const QVariantList messages{QVariantMap{{"SMSSelfKey", "a"}, {"memory", "SM"}, {"memIndexes", "1"}}};
    struct Case {
        const char* name;
        bool refuse;
        bool withoutConnection;
    } cases[] = {{"the kit refuses", true, false}, {"no kit connection", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ends.clear();
        kit->refuse = c.refuse;
        if (c.withoutConnection)
            device->releaseAllConnections();
        auto toDo = std::make_shared<QVariantList>(QVariantList{QStringLiteral("someone else's")});
        post(ActionSMSKitDelete::allocAsyncSMSDeleter(nullptr, messages, QStringLiteral("inbox"), toDo));
        ASSERT_TRUE(waitForEnd());
        // The two failures need not share a code. An absent end reads as 0 here and fails the
        // check as well.
        EXPECT_NE(ends.value(0), 0);
        EXPECT_EQ(*toDo, QVariantList{QStringLiteral("someone else's")});
        kit->refuse = false;
    }
}
