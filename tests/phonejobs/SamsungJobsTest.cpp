/*
 * Runs the Samsung contacts and calendar jobs against a simulated phone and checks how they end,
 * what they post and when the session closes. The fixture installs a session maker that the jobs
 * share, stores two cards on the phone and records the sync notifications. A test then usually
 * queues a job on the device, runs the clock until its notify hears "end", and compares the end
 * codes with the recorded posts. The cancellation test instead hands a closed callback straight to
 * a job that was never queued.
 */
#include "phonejobs/ActionSamsungContactServices.h"
#include "phonejobs/ActionSamsungEventsServices.h"

#include "PhoneJobsTestSupport.h"

#include "device/MFDeviceInfo.h"
#include "jobs/JobCodes.h"
#include "links/SamsungATConnection.h"
#include "phonejobs/ActionBatteryCheck.h"
#include "platform/NotificationCenter.h"
#include "sync/SamsungObexSession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// Cards differ only in last, which goes into the first part of N; the given name and the number
// are the same on each.
QByteArray samsungJobCard(const char* last)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:") + last + ";Test\r\nTEL:0123\r\nEND:VCARD\r\n";
}

// One object is both the job's notify and the receiver of the limits, so runJob can wait for its
// "end" while told counts the deliveries.
class PreprocessRequester : public RecordingNotify, public SamsungPreprocessingRequester {
public:
    void preprocessingDone(ActionSamsungContactServices& job) override
    {
        ++told;
        dict = job.prepDict();
    }
    int told = 0;
    QVariantMap dict;
};

// A Samsung phone on a pseudo-terminal (phonesim's "samsung" profile with
// its MOBEX store); its Tarnex slot holds the MOBEX connection the device
// makes itself. Sessions keep their snapshot in a temporary folder.
class SamsungJobsTest : public PtyPhoneFixture {
protected:
    // The order matters: connect needs the base fixture's phone, and the maker and the observers
    // use device and tarnex, which exist only after it.
    void SetUp() override
    {
        PtyPhoneFixture::SetUp();
        connect("samsung", "SamsungAT", "Samsung AT");
        ASSERT_TRUE(device);
        tarnex = dynamic_cast<SamsungATConnection*>(device->tarnexConnection());
        ASSERT_TRUE(tarnex);
        const QString raw = dir.filePath(QStringLiteral("DeviceData-RAW"));
        // The maker belongs to the class, not to a job, so it would outlive this test. It captures
        // this, hence the reset in TearDown.
        ActionSamsungCommonServices::setSessionMaker([this, raw](SamsungATConnection& connection, QVSessionUser* user) {
            SamsungObexSession::Environment environment;
            environment.rawDataPathName = raw;
            // The erase request is read from and cleared on the live device info, so a test can
            // set it after SetUp and see afterwards whether the session took it back.
            environment.eraseDeviceData = [this](int property) { return device->devInfo()->eraseDeviceData(property); };
            environment.clearEraseDeviceData = [this](int property) {
                device->devInfo()->setEraseDeviceData(false, property);
            };
            return SamsungObexSession::initWithConnection(connection, user, device->syncDescription(), environment);
        });
        sim->modifyObexServer([](phonesim::ObexServer& obex) {
            ASSERT_TRUE(obex.mobexStore());
            // These two cards are all the fixture puts in the store; the count of failed deletes
            // later rests on them.
            obex.mobexStore()->put(0, 1, 3, samsungJobCard("Alpha"));
            obex.mobexStore()->put(0, 1, 300, samsungJobCard("Beta"));
        });
        observe(ActionSamsungCommonServices::kSyncSuccessful);
        observe(ActionSamsungCommonServices::kSyncFailed);
        observe(ActionSamsungCommonServices::kSyncFailedDeleteItems);
    }
    void TearDown() override
    {
        // The observer and the maker both point into this fixture, so they go before the base
        // destroys the device.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        ActionSamsungCommonServices::setSessionMaker({});
        PtyPhoneFixture::TearDown();
    }
    void observe(const char* name)
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(name), nullptr, [this](const platform::Notification& n) {
                // The four lists grow together, so an index found in posted also fits the other
                // three.
                posted.append(n.name);
                postedBy.append(n.sender);
                postedInfo.append(n.userInfo);
                // Sampled inside the post, since the session is already closed by the time a
                // finished job can be inspected.
                sessionOpenAtPost.append(tarnex->hasMobexSession());
            });
    }

    // Returns the first end code notify ever heard, or 1 if none came, so a timeout can't pass for
    // success. Give each call a notify without an earlier "end": with a used one the wait is over
    // at once and the old code comes back.
    int runJob(const std::shared_ptr<QVAction>& job, const std::shared_ptr<RecordingNotify>& notify)
    {
        EXPECT_TRUE(device->addAction(job));
        EXPECT_TRUE(runUntil([&] { return notify->count(QStringLiteral("end")) > 0; }, 240));
        return notify->endCodes().empty() ? 1 : notify->endCodes().front();
    }

    QTemporaryDir dir;
    SamsungATConnection* tarnex = nullptr;
    QStringList posted;
    QList<const void*> postedBy;
    QList<QVariantMap> postedInfo;
    QList<bool> sessionOpenAtPost;
};

} // namespace

TEST_F(SamsungJobsTest, AContactsSyncReadsThePhoneAndClosesFirst)
{
    auto notify = std::make_shared<RecordingNotify>();
    auto job = ActionSamsungContactServices::initActionSamsungContactServices(notify, false, QVariant(), false);
    EXPECT_EQ(ActionSamsungContactServices::defaultDescription(),
              QStringLiteral("ActionSamsung: ActionSamsungContactServices"));
    EXPECT_EQ(runJob(job, notify), 0);
    // Comparing the whole list also shows that no failure was posted beside the success.
    EXPECT_EQ(posted, QStringList{QStringLiteral("TarnexSyncSuccessful")});
    // In the job's name: the main window ends only the syncs it began.
    EXPECT_EQ(postedBy, QList<const void*>{job->feedBackSender()});
    // Checked without a further wait: the close has to be complete when "end" is heard.
    EXPECT_FALSE(tarnex->hasMobexSession());
    EXPECT_FALSE(job->session());

    // Within the SyncML pause after the close the next job waits.
    auto again = ActionSamsungEventsServices::initActionSamsungEventsServices(notify, false, QVariant(), false);
    const double closedAt = tarnex->lastCloseAction();
    ASSERT_TRUE(device->addAction(again));
    // The predicate is never true, so this just lets half the pause go by. The one "start" counted
    // next is the first job's, because both jobs share notify.
    runUntil([] { return false; }, device->pauseAfterSyncMLClose() * 0.5);
    EXPECT_EQ(notify->count(QStringLiteral("start")), 1) << closedAt;
    ASSERT_TRUE(runUntil([&] { return notify->count(QStringLiteral("end")) > 1; }, 240));
    EXPECT_EQ(notify->endCodes().at(1), 0);

    // The link stays usable for the AT jobs after a sync.
    auto batteryNotify = std::make_shared<RecordingNotify>();
    auto battery = std::make_shared<ActionBatteryCheck>(batteryNotify, QVariant());
    EXPECT_EQ(runJob(battery, batteryNotify), 0);
}

TEST_F(SamsungJobsTest, DeleteErrorsArePostedOnceBeforeTheClose)
{
    // The desktop deletes a record the phone refuses to delete.
    auto notify = std::make_shared<RecordingNotify>();
    auto job = ActionSamsungContactServices::initActionSamsungContactServices(notify, false, QVariant(), false);
    sim->modifyObexServer(
        [](phonesim::ObexServer& obex) { obex.mobexStore()->setFaults(phonesim::MobexStore::WriteStatus); });
    // The session erases the phone's records on a first sync when asked.
    device->devInfo()->setEraseDeviceData(true, 0);
    // Refused deletes don't fail the job: it still ends with 0, and the notification alone reports
    // them.
    EXPECT_EQ(runJob(job, notify), 0);
    ASSERT_EQ(posted.count(QStringLiteral("DZ-SyncFailedDeleteItems")), 1);
    const int at = int(posted.indexOf(QStringLiteral("DZ-SyncFailedDeleteItems")));
    // Alpha and Beta were both refused, which makes 2 failed items in a single post.
    EXPECT_EQ(postedInfo.at(at).value("failedItems").toLongLong(), 2);
    EXPECT_EQ(postedInfo.at(at).value("property").toInt(), 0);
    EXPECT_TRUE(sessionOpenAtPost.at(at));
    // The request is cleared even though the deletes failed, so it does not stand for the next
    // sync.
    EXPECT_FALSE(device->devInfo()->eraseDeviceData(0));
}

TEST_F(SamsungJobsTest, PreprocessingKeepsTheLimitsAndTellsItsRequester)
{
    auto requester = std::make_shared<PreprocessRequester>();
    auto job = ActionSamsungContactServices::initActionSamsungPreprocessContacts(requester);
    EXPECT_TRUE(job->preprocessOnly());
    EXPECT_EQ(runJob(job, requester), 0);
    EXPECT_EQ(job->prepDict().size(), 24);
    EXPECT_EQ(requester->told, 1);
    // The requester copied the dictionary when told, so equality shows that the job did not change
    // it afterwards.
    EXPECT_EQ(requester->dict, job->prepDict());
}

TEST_F(SamsungJobsTest, TheOrganizerJobOfEachType)
{
    auto notify = std::make_shared<RecordingNotify>();
    EXPECT_TRUE(std::dynamic_pointer_cast<ActionSamsungContactServices>(
        ActionSamsungCommonServices::organizerJobForDevice(*device, 0, false, notify)));
    // Three types lead to the same events job: type 5, for example, still syncs property 1. The
    // true passed here comes back as isSlowSync.
    for (const int type : {1, 5, 6}) {
        auto job = ActionSamsungCommonServices::organizerJobForDevice(*device, type, true, notify);
        ASSERT_TRUE(std::dynamic_pointer_cast<ActionSamsungEventsServices>(job)) << type;
        EXPECT_TRUE(job->isSlowSync());
        EXPECT_EQ(job->syncProperty(), 1);
    }
    // A type without an organizer job gives null, which callers must expect.
    EXPECT_FALSE(ActionSamsungCommonServices::organizerJobForDevice(*device, 2, false, notify));
}

TEST_F(SamsungJobsTest, ACancelledSessionEndsAsCancelled)
{
    auto notify = std::make_shared<RecordingNotify>();
    auto job = ActionSamsungEventsServices::initActionSamsungEventsServices(notify, false, QVariant(), false);
    // The callback finishes with 0 but carries 214, and the job must not take that 0 for a
    // successful sync.
    auto callback = QVDeviceCallback::commandObject(
        this, [](QVDeviceCallback&) {}, {}, QVariant(214));
    callback->finishWithResult(0, QVariant());
    job->connectionClosed(*callback);
    EXPECT_EQ(notify->endCodes(), std::vector<int>{jobcodes::kCancelled});
    EXPECT_EQ(posted, QStringList{QStringLiteral("TarnexSyncFailed")});
}

TEST_F(SamsungJobsTest, AJobKilledInTheMiddleOfItsSessionLeavesNoSessionWorkingBehindIt)
{
    auto notify = std::make_shared<RecordingNotify>();
    auto job = ActionSamsungContactServices::initActionSamsungContactServices(notify, false, QVariant(), false);
    ASSERT_TRUE(device->addAction(job));
    // Killed once the session is reading the phone.
    ASSERT_TRUE(runUntil([&] { return job->session() && sim->obexServer().requests().size() >= 3; }, 60));
    job->killAction(true);
    ASSERT_TRUE(runUntil([&] { return notify->count(QStringLiteral("end")) > 0; }, 30));
    EXPECT_EQ(notify->endCodes(), std::vector<int>{jobcodes::kCancelled});
    // The "end" may be heard before the session is gone, so the close gets its own wait. Counting
    // requests earlier could include some the session still sends while closing.
    ASSERT_TRUE(runUntil([&] { return !tarnex->hasMobexSession(); }, 30));
    const qsizetype asked = sim->obexServer().requests().size();
    runUntil([] { return false; }, 3.0);
    EXPECT_EQ(sim->obexServer().requests().size(), asked) << "no request after the close";
    // Still one end code after the extra 3 seconds: a session finishing late would have added a
    // second.
    EXPECT_EQ(notify->endCodes().size(), 1u);
    EXPECT_FALSE(posted.contains(QStringLiteral("TarnexSyncSuccessful")));
}
