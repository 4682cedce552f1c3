// The user's answer to the part of a phone's sync that the hub held back
// (every contact deleted on the phone, or all but one of its 12): kept, the
// hub's records go back into the phone's list, to be written to the phone,
// and the desktop loses nothing; applied, the desktop loses them. Either way
// the answer is told with how many items it concerned.
#include "SyncEngineHandlerSupport.h"

#include "phone/DeviceSyncEngineHandler.h"
#include "platform/RunLoop.h"
#include "syncengine/SyncEngineSettings.h"

#include <QFile>

using namespace handler_test;
using Answer = DeviceSyncEngineHandler::HeldBackAnswer;

namespace {

// How many of its 12 contacts the phone comes back with.
class HandlerHeldTest : public HandlerFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        makeDevice("Protocol LG");
        contacts = &lists->make(0);
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
        for (int i = 0; i < 12; ++i)
            contacts->addVXDataItem(QString(),
                                    QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee%1;Ann\r\nTEL;CELL:+4917055501%2\r\n"
                                                   "END:VCARD\r\n")
                                        .arg(i)
                                        .arg(i + 10),
                                    QString());
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
        ASSERT_EQ(sync(desktop(), {}, {}, kContactNames).changes.size(), 0);
        ASSERT_EQ(sync(registerClient(QStringLiteral("reader"), kContactNames), {}, {}, kContactNames).changes.size(),
                  24);
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(DeviceSyncEngineHandler::kNotifyHeldBackAnswered), nullptr,
            [this](const platform::Notification& n) { answered.append(n.userInfo); });
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QLatin1String(DeviceSyncEngineHandler::kNotifyMassChangeHeldBack), nullptr,
            [this](const platform::Notification& n) {
                asked.append(n.userInfo.value(QLatin1String(DeviceSyncEngineHandler::kReasonKey)).toString());
                askedParts.append(n.userInfo.value(QLatin1String(DeviceSyncEngineHandler::kDigestKey)).toByteArray());
            });

        // The phone lost them all, or nearly: the hub holds the deletions
        // back, whatever the guard's setting.
        ASSERT_TRUE(platform::syncengine::ensureMassChangeGuardDefaults());
        ASSERT_FALSE(platform::syncengine::isMassChangeGuardOn());
        while (contacts->allCount() > left())
            contacts->deleteItemByUser_cs(0);
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
        const QString reason = phoneClient()->heldChangesReason();
        ASSERT_TRUE(reason.contains(left() == 0 ? QStringLiteral("this sync would delete all 12 contacts")
                                                : QStringLiteral("this sync would delete 11 of the 12 contacts")))
            << reason.toStdString();
        // The phone's window asks the user.
        ASSERT_EQ(asked, QStringList{phoneClient()->heldChangesReason()});
        ASSERT_TRUE(contacts->changesForSyncEngine().isEmpty()) << "the held part counts as handed over";
    }
    void TearDown() override
    {
        QFile::remove(platform::syncengine::settingsPath());
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        HandlerFixture::TearDown();
    }
    QStringList desktopPulls() { return sync(desktop(), {}, {}, kContactNames).summary(); }
    static int left() { return GetParam(); }
    static int lost() { return 12 - left(); }

    QVSyncElemList* contacts = nullptr;
    QList<QVariantMap> answered;
    QStringList asked;
    QList<QByteArray> askedParts;   // the digests told with them
};

} // namespace

TEST_P(HandlerHeldTest, KeptTheContactsGoBackIntoThePhonesListOnceItsRunHasEndedAndTheDesktopKeepsThem)
{
    // A run of the phone's holds the hub's session of its client: the answer
    // waits for its end.
    const auto running = ISyncSession::beginSessionWithClient(phoneClient(), kContactNames, {});
    ASSERT_TRUE(running);
    ASSERT_TRUE(handler()->requestCommunication());
    EXPECT_TRUE(handler()->answerHeldBackChanges(Answer::Keep));
    testing_support::runFor(0.5);
    EXPECT_EQ(contacts->allCount(), left());
    EXPECT_TRUE(answered.isEmpty());
    running->cancelSyncing();
    handler()->releaseCommunication();

    ASSERT_TRUE(testing_support::runUntil([this] { return !answered.isEmpty(); }));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(answered, (QList<QVariantMap>{{{QLatin1String(DeviceSyncEngineHandler::kAnswerKey), "keep"},
                                             {QLatin1String(DeviceSyncEngineHandler::kCountKey), lost()},
                                             {QLatin1String(DeviceSyncEngineHandler::kPropertiesKey), QVariantList{0}}}}));
    EXPECT_EQ(contacts->nonDeletedAllElems(), 12);
    EXPECT_EQ(contacts->itemsOnDeviceCount(), 0) << "each waits to be written to the phone";
    EXPECT_TRUE(phoneClient()->heldChangesReason().isEmpty());
    EXPECT_TRUE(desktopPulls().isEmpty());

    // The next run hands the hub no deletion, and nothing is asked again.
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(contacts->nonDeletedAllElems(), 12);
    EXPECT_TRUE(phoneClient()->heldChangesReason().isEmpty());
    EXPECT_TRUE(desktopPulls().isEmpty());
}

TEST_P(HandlerHeldTest, AppliedTheDesktopLosesThemAndTheAnswerCountsTheContacts)
{
    EXPECT_TRUE(handler()->answerHeldBackChanges(Answer::Apply));
    EXPECT_EQ(answered, (QList<QVariantMap>{{{QLatin1String(DeviceSyncEngineHandler::kAnswerKey), "apply"},
                                             {QLatin1String(DeviceSyncEngineHandler::kCountKey), lost()},
                                             {QLatin1String(DeviceSyncEngineHandler::kPropertiesKey), QVariantList{0}}}}));
    EXPECT_EQ(desktopPulls().filter(QStringLiteral("delete:")).size(), 2 * lost());
    EXPECT_EQ(contacts->allCount(), left());
    EXPECT_FALSE(handler()->answerHeldBackChanges(Answer::Keep)) << "nothing waits any more";
}

// An answer given to another form of the part than the one waiting now is
// not carried out: the part is asked about again as it is.
TEST_P(HandlerHeldTest, AnAnswerToAnotherFormOfThePartIsAskedAgainNotCarriedOut)
{
    ASSERT_EQ(askedParts.size(), 1);
    ASSERT_FALSE(askedParts.first().isEmpty());
    for (const Answer answer : {Answer::Apply, Answer::Keep}) {
        EXPECT_FALSE(handler()->answerHeldBackChanges(answer, QByteArray("another part")));
        testing_support::runFor(0.2);
    }
    EXPECT_TRUE(answered.isEmpty());
    EXPECT_TRUE(desktopPulls().isEmpty());
    EXPECT_EQ(contacts->allCount(), left());
    EXPECT_EQ(askedParts, QList<QByteArray>(3, askedParts.first())) << "asked again, each time";

    EXPECT_TRUE(handler()->answerHeldBackChanges(Answer::Apply, askedParts.last()));
    EXPECT_EQ(desktopPulls().filter(QStringLiteral("delete:")).size(), 2 * lost());
}

TEST_P(HandlerHeldTest, NotNowLeavesThePartWaitingAndTheNextSyncAsksAgain)
{
    EXPECT_TRUE(handler()->answerHeldBackChanges(Answer::Later));
    EXPECT_TRUE(desktopPulls().isEmpty());
    EXPECT_EQ(contacts->allCount(), left());
    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(asked.size(), 2) << "asked again";
    EXPECT_EQ(asked.value(1), asked.value(0));
    EXPECT_TRUE(desktopPulls().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LeftOnThePhone, HandlerHeldTest, ::testing::Values(0, 1));

namespace {

// A phone that takes a part of the computer's contacts: 12 on the phone, 40
// in the hub. Its read comes back without any of its 12 entries.
class PhonePartHeldTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        ASSERT_TRUE(platform::syncengine::ensureMassChangeGuardDefaults());
        makeDevice(syncML ? "Protocol Series 40" : "Protocol LG", environment(3, 0));
        contacts = &lists->make(0);
        ASSERT_EQ(handler()->writeToSyncEngine(0), 0);
        handler()->enableSyncEngineNotifier();
        readPhone(12);
        push(desktop(), [this](ISyncSession& s) {
            for (int i = 0; i < deskContacts; ++i) {
                s.pushChangesFromRecord(handler_test::contact(QStringLiteral("Desk%1").arg(i)),
                                        QStringLiteral("desk%1").arg(i));
                s.pushChangesFromRecord(phoneNumber(QStringLiteral("desk%1").arg(i), QStringLiteral("+4930%1").arg(i)),
                                        QStringLiteral("desk%1-tel").arg(i));
            }
        });
        // The hub's alert brings them into the phone's list.
        ASSERT_TRUE(testing_support::runUntil(
            [this] { return contacts->nonDeletedAllElems() == 12 + deskContacts && !handler()->isBusy(); }, 30.0));
        ASSERT_EQ(contacts->itemsOnDeviceCount(), 12);
        sync(desktop(), {}, {}, kContactNames);
    }
    void TearDown() override
    {
        QFile::remove(platform::syncengine::settingsPath());
        HandlerFixture::TearDown();
    }
    // The phone's read holds its first count entries (slots 1..count); the
    // handler's trickle takes what it changed to the hub.
    // A SyncML phone's read is a slow sync's listing of every entry.
    void readPhone(int count)
    {
        QVariantMap phonebook;
        QVariantList listing;
        for (int i = 1; i <= count; ++i) {
            phonebook.insert(QString::number(i),
                             entry(QStringLiteral("Ann%1").arg(i), QStringLiteral("+49170555%1").arg(i)));
            listing.append(QVariantMap{
                {QStringLiteral("SourceURI"), QString::number(i)},
                {QStringLiteral("vx-Data"),
                 QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:;Ann%1\r\nTEL;CELL:+49170555%1\r\nEND:VCARD\r\n")
                     .arg(i)}});
        }
        if (syncML)
            ASSERT_TRUE(contacts->processSyncInfo({{QStringLiteral("Items"), listing}}, false));
        else
            ASSERT_TRUE(contacts->processMotorolaData(phonebook, false, raw).has_value());
        ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
        ASSERT_TRUE(runEnds());
    }
    static QVariantMap entry(const QString& first, const QString& number)
    {
        return {{QStringLiteral("firstname"), first},
                {QStringLiteral("phone"),
                 QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                          {QStringLiteral("type"), QStringLiteral("mobile")}}}}};
    }

    QVSyncElemList* contacts = nullptr;
    QVariantMap raw;
    bool syncML = false;
    int deskContacts = 28;
};

// A SyncML phone holding 12 of the hub's 100 contacts.
class SyncMLPartHeldTest : public PhonePartHeldTest {
protected:
    SyncMLPartHeldTest()
    {
        syncML = true;
        deskContacts = 88;
    }
};

} // namespace

// Its slow sync's listing is the phone's whole: back with 1 of its 12, the
// loss is judged by the phone's own count (11 of 12), not by the hub's 100.
TEST_F(SyncMLPartHeldTest, APhoneThatCameBackWithOneOfItsTwelveIsAskedThoughTheComputerHoldsAHundred)
{
    readPhone(1);
    EXPECT_EQ(phoneClient()->heldChangesReason().section(QStringLiteral(": "), 0, 0).toStdString(),
              "this sync would delete 11 of the 12 contacts the phone held");
    EXPECT_TRUE(sync(desktop(), {}, {}, kContactNames).summary().filter(QStringLiteral("delete:")).isEmpty())
        << "the computer keeps the 11 while the user is asked";
}

TEST_F(SyncMLPartHeldTest, APhoneThatLostAFewOfItsEntriesDeletesThemOnTheComputer)
{
    readPhone(9);
    EXPECT_TRUE(phoneClient()->heldChangesReason().isEmpty());
    EXPECT_EQ(sync(desktop(), {}, {}, kContactNames).summary().filter(QStringLiteral("delete:")).size(), 6)
        << "3 contacts and their numbers";
    EXPECT_TRUE(contacts->phoneEntriesHeldBeforeLoss().isEmpty());
}

TEST_F(PhonePartHeldTest, APhoneThatLostAllItHeldIsAskedAboutThoughTheComputerHoldsMore)
{
    ASSERT_TRUE(contacts->processMotorolaData(QVariantMap(), false, raw).has_value());
    EXPECT_EQ(contacts->phoneEntriesHeldBeforeLoss(), (QHash<QString, qint64>{{entity::Contact, 12}}));
    // Kept with the list's state until it is told.
    const std::optional<QVariantMap> dict = contacts->syncDictionaryForFile();
    ASSERT_TRUE(dict);
    const auto stored = QVSyncElemList::fromFileDictionary(*dict, QStringLiteral("Contacts"), 0, device.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->phoneEntriesHeldBeforeLoss(), contacts->phoneEntriesHeldBeforeLoss());

    ASSERT_EQ(handler()->trickleSyncEngine(0), 0);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(phoneClient()->heldChangesReason().section(QStringLiteral(": "), 0, 0).toStdString(),
              "this sync would delete all 12 contacts the phone held");
    EXPECT_TRUE(sync(desktop(), {}, {}, kContactNames).summary().filter(QStringLiteral("delete:")).isEmpty())
        << "the computer keeps the 12 while the user is asked";
    EXPECT_TRUE(contacts->phoneEntriesHeldBeforeLoss().isEmpty()) << "told once";
}

TEST_F(PhonePartHeldTest, APhoneThatLostAFewOfItsEntriesDeletesThemOnTheComputer)
{
    readPhone(9);
    EXPECT_TRUE(phoneClient()->heldChangesReason().isEmpty());
    EXPECT_EQ(sync(desktop(), {}, {}, kContactNames).summary().filter(QStringLiteral("delete:")).size(), 6)
        << "3 contacts and their numbers";
    EXPECT_TRUE(contacts->phoneEntriesHeldBeforeLoss().isEmpty());
}
