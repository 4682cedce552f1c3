// The organizer-kit jobs end to end: through the device, its pipe, the
// bridges, the shared kit library and phonesim on a pseudo-terminal, with
// gammu looking at the same phone from outside.
#include "ArchivedPtyPhoneFixture.h"
#include "GammuRunner.h"
#include "PhoneJobsTestSupport.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/MotorolaCalendarConverter.h"
#include "formats/VCalendarConversion.h"
#include "formats/VXDictionary.h"
#include "jobs/QVAction.h"
#include "jobs/QVActionNotify.h"
#include "kestrova/core/QVSmsKitAsync.h"
#include "kitbridges/SMSAsyncBridge.h"
#include "phone/DZDataManager.h"
#include "phone/FilesMirror.h"
#include "phone/OrganizerArchive.h"
#include "phonejobs/ActionLGContactServices.h"
#include "phonejobs/ActionLGEventsServices.h"
#include "phonejobs/ActionMotoContactServices.h"
#include "phonejobs/ActionMotoEventsServices.h"
#include "phonejobs/ActionOrganizerKitServicesNames.h"
#include "phonejobs/ActionSMSKitDelete.h"
#include "phonejobs/ActionSMSKitRead.h"
#include "phonejobs/ActionSMSKitSend.h"
#include "phonejobs/FileJobMakers.h"
#include "platform/NotificationCenter.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include "LgCalendar.h"
#include "LgMessages.h"
#include "LgPhonebook.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace phonejobs_test;

namespace {

// Received from +123, "Hi".
const QByteArray kKitPtyHi = "07919471010670F004039121F300006221012143000A02C834";

// Runs the kit jobs against a phone on a pseudo-terminal. The inherited device, sim and archive
// let a test compare three views: the job's end code, the phone's state and the desktop's records.
class KitJobsPtyTest : public ArchivedPtyPhoneFixture {
protected:
    // The phone of the profile with its data manager, mirror and archive.
    void open(const char* profile, const char* smsFamily, const char* syncProtocol)
    {
        openArchived(profile, smsFamily, smsFamily, syncProtocol);
    }
    int storedOnPhone() const
    {
        // The MT store is left out because in the AT command set it is a joint view of the other
        // stores, and its messages would be counted twice.
        int stored = 0;
        for (const auto& store : sim->session().sms.stores)
            if (store.name != "MT")
                stored += int(store.messages.size());
        return stored;
    }

    // A member of the fixture, so that the two tests at its end can share it; lg chooses between
    // the LG and the Motorola calendar job.
    void yearlyRuleComesBackWhole(const char* profile, const char* protocol, bool lg);
};

} // namespace

TEST_F(KitJobsPtyTest, SmsReadSendAndDeleteOnAnATPhone)
{
    open("sonyericsson", "se", "UNKNOWN");
    // Put on the phone before the first job, as the only inbox message the read is expected to
    // find.
    sim->modifySession([](phonesim::PhoneSession& s) { s.sms.store("SM", 1, kKitPtyHi); });
    ASSERT_TRUE(device->smsKitAsyncConnection());
    // The device's own serial connection holds the tty first: the kit job
    // closes it before the kit opens the port.
    auto serial = std::make_shared<ServiceJob>(QString::fromLatin1(MFDevice::kServiceSerial), nullptr);
    // Run to its end first, so that the connection is open and the kit job has something to close.
    ASSERT_EQ(run(serial), 0);
    ASSERT_TRUE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceSerial)));

    auto read = ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant());
    ASSERT_EQ(run(read), 0);
    // The job keeps its bridge after the end, and the messages read are taken from there.
    auto* bridge = dynamic_cast<SMSAsyncBridge*>(read->bridge().get());
    ASSERT_TRUE(bridge);
    QVariantList inbox;
    // The bridge lists the messages of all boxes together, so the inbox is picked out by type.
    // These same records are handed to the delete later.
    for (const QVariant& r : bridge->msgList())
        if (r.toMap().value(QStringLiteral("SMS-Type")).toString() == QLatin1String("inbox"))
            inbox.append(r);
    ASSERT_EQ(inbox.size(), 1);
    // Storage 4 holds the messages in the archive; it takes the other boxes as well, hence more
    // than the single inbox record.
    EXPECT_GE(archive->storage(4)->allCount(), 5);
    // The device's own serial connection was never open beside the kit.
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceSerial)));

    const QString text = QStringLiteral("Sent by the job");
    ASSERT_EQ(run(ActionSMSKitSend::allocAsyncSMSSend(nullptr, {}, text, {QStringLiteral("+4917123")}, false, 1)), 0);
    EXPECT_EQ(sim->session().sms.sentPdus.size(), 1);

    // The delete takes the SMS records the read stored, as the SMS window
    // hands them over; each progress reports the record itself.
    struct DeleteNotify : QVActionNotify {
        QList<QVariantMap> progress;
        bool startAction(QVAction&) override { return true; }
        bool processAction(QVAction& action, float) override
        {
            // Copied within the callback, while the action still carries the record it is
            // reporting.
            progress.append(action.getUserInfo().toMap());
            return true;
        }
        void endAction(QVAction&, int) override { }
    };
    // Counted after the send, so the sent message is on both sides of the comparison and only the
    // delete can lower the figure.
    const int before = storedOnPhone();
    // Shared with the job, so the test can look at it after the run; it must come back empty.
    auto toDo = std::make_shared<QVariantList>();
    auto notify = std::make_shared<DeleteNotify>();
    ASSERT_EQ(run(ActionSMSKitDelete::allocAsyncSMSDeleter(notify, inbox, QStringLiteral("inbox"), toDo)), 0);
    EXPECT_EQ(storedOnPhone(), before - 1);
    ASSERT_EQ(notify->progress.size(), 1);
    EXPECT_EQ(notify->progress.first().value(QStringLiteral("Text")), inbox.first().toMap().value(QStringLiteral("Text")));
    EXPECT_EQ(notify->progress.first().value(QStringLiteral("DelBoxName")).toString(), QStringLiteral("inbox"));
    EXPECT_TRUE(toDo->isEmpty());

    // Everything above has been checked by now; without gammu only the look from outside is
    // skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("gammu")).isEmpty())
        GTEST_SKIP() << "gammu is not installed (scripts/install-deps.sh installs it)";
    // Holds the configuration gammu reads, so it has to live until the run is over.
    QTemporaryDir gammuDir;
    const QString listing = testing_support::runGammu(
        testing_support::writeGammuConfig(gammuDir.path(), sim->slavePath()), {QStringLiteral("getallsms")});
    EXPECT_TRUE(listing.contains(QStringLiteral("+4917123"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(text)) << listing.toStdString();
    // The quotes make this match the whole number +123, the sender of the deleted message, and not
    // a longer number that begins the same way.
    EXPECT_FALSE(listing.contains(QStringLiteral("\"+123\""))) << listing.toStdString();
}

// The first run brings the phone's contact to the desktop. The second has to carry a change in
// each direction at once: a rename from the phone and a new contact from the desktop.
TEST_F(KitJobsPtyTest, MotorolaPhonebookSyncsBothWaysAcrossTwoRuns)
{
    open("motorola", "motorola", "Protocol Motorola V3 Series");
    // One contact in slot 7 of a phone whose last slot is 10, so there is room for the desktop's
    // contact.
    sim->modifySession([](phonesim::PhoneSession& s) {
        s.characterSet.offered = {"GSM", "UCS2"};
        s.motorola.lastSlot = 10;
        phonesim::MotorolaContact anna;
        anna.slot = 7;
        anna.name = QStringLiteral("AnnaBerg");
        anna.position = 4;
        anna.fields = {{1, QStringLiteral("0301234"), 3, 1}};
        s.motorola.contacts.append(anna);
    });
    ASSERT_TRUE(device->motoContactsConnection());
    ASSERT_EQ(run(ActionMotoContactServices::initActionMotoContactServices(nullptr, false, {}, false)), 0);
    QVSyncElemList* list = archive->storage(0);
    // A synced contact has its slot on the phone as its source URI, which is why "7" finds it.
    ASSERT_TRUE(list->objectForURI(QStringLiteral("7")));

    // A phone-side edit and a desktop-side new contact between the runs.
    sim->modifySession([](phonesim::PhoneSession& s) { s.motorola.contacts[0].name = QStringLiteral("AnneBerg"); });
    // Made under the provisional id T-1; the sync has to replace it with the slot the phone
    // assigns.
    const auto fresh = list->createNewElem(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Dora\r\nTEL;CELL:0309999\r\nEND:VCARD\r\n"),
        QStringLiteral("T-1"), QString(), {}, {});
    ASSERT_TRUE(fresh);
    // Property 0 goes with storage 0, the contacts. It is set before the contact joins the list.
    fresh->setProperty(0);
    list->addObject(fresh);

    ASSERT_EQ(run(ActionMotoContactServices::initActionMotoContactServices(nullptr, false, {}, false)), 0);
    QStringList onPhone;
    for (const auto& contact : sim->session().motorola.contacts)
        onPhone << contact.name;
    // The renamed contact and the new one. Three would mean that the rename had been written back
    // as a contact of its own.
    EXPECT_EQ(onPhone.size(), 2) << onPhone.join(' ').toStdString();
    EXPECT_FALSE(fresh->sourceURI().startsWith(QStringLiteral("T-"))) << fresh->sourceURI().toStdString();
    // The rename must land on the element that already stood for slot 7. "AnnaBerg" does not
    // contain "Anne", so the old text would fail the check.
    const auto seven = list->objectForURI(QStringLiteral("7"));
    ASSERT_TRUE(seven);
    EXPECT_TRUE(seven->description().contains(QStringLiteral("Anne"))) << seven->description().toStdString();
}

// The phone starts without contacts of the test's making, so one entry after the first run is the
// desktop's, and the second run must recognise it as the same contact.
TEST_F(KitJobsPtyTest, LGPhonebookWritesADesktopContactAndReadsItBack)
{
    open("lg3", "lg3", "Protocol LG");
    ASSERT_TRUE(device->usesLGATConnections());
    QVSyncElemList* list = archive->storage(0);
    const auto fresh = list->createNewElem(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Dora\r\nTEL;CELL:0309999\r\nEND:VCARD\r\n"),
        QStringLiteral("T-1"), QString(), {}, {});
    ASSERT_TRUE(fresh);
    fresh->setProperty(0);
    list->addObject(fresh);

    ASSERT_EQ(run(ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false)), 0);
    int entries = 0;
    // The lambda only reads, but going through modifyLgPhonebook is how these tests reach the
    // simulated phone's phonebook.
    sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { entries = int(pb.entries.size()); });
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(fresh->sourceURI().startsWith(QStringLiteral("T-"))) << fresh->sourceURI().toStdString();
    // Remembered from the first run: if the read-back made a new element, the count would rise,
    // and if it moved the contact, this slot would no longer be found.
    const QString slot = fresh->sourceURI();
    // The job has to give the port back by its end, as the next job opens it again.
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceLGContacts)));

    ASSERT_EQ(run(ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false)), 0);
    EXPECT_EQ(list->allCount(), 1);
    EXPECT_TRUE(list->objectForURI(slot));
}

// A phone that holds two contacts takes two of three new desktop contacts; the
// job tells the third with the phone as sender before its success, and a
// second run, the phone still full, writes nothing and tells it again.
TEST_F(KitJobsPtyTest, LGPhonebookFullLeavesTheRestOutAndTellsHowMany)
{
    open("lg3", "lg3", "Protocol LG");
    QVSyncElemList* list = archive->storage(0);
    // Set on the desktop's list and not on the simulated phone: the limit is what the job goes by
    // when it decides how many contacts to send.
    list->setMaxItemsOnDevice(2);
    for (const char* name : {"Dora", "Emil", "Fred"}) {
        const auto fresh = list->createNewElem(
            QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;%1\r\nTEL;CELL:0309999\r\nEND:VCARD\r\n")
                .arg(QLatin1String(name)),
            QString(), QString(), {}, {});
        ASSERT_TRUE(fresh);
        fresh->setProperty(0);
        list->addObject(fresh);
    }
    // Both observers write to the one list, so it shows the order of the notifications as well as
    // their content.
    QStringList told;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Only the address is used, as the key under which both observers are registered and later
    // removed.
    int observer = 0;
    // No sender is asked for, so notifications from others would arrive as well; the "ours" figure
    // tells them apart, 1 for this device and 0 for another.
    center.addObserver(&observer, kitjobnames::kSyncItemsLeftOut, nullptr, [&](const platform::Notification& n) {
        told << QStringLiteral("left out %1 of %2, ours %3")
                    .arg(n.userInfo.value(kitjobnames::kMissingItemsKey).toInt())
                    .arg(n.userInfo.value(kitjobnames::kPropertyKey).toInt())
                    .arg(n.sender == device->notificationSender());
    });
    center.addObserver(&observer, kitjobnames::kTarnexSyncSuccessful, nullptr,
                       [&](const platform::Notification&) { told << QStringLiteral("success"); });

    for (int run = 0; run < 2; ++run) {
        // The loop variable hides the fixture's run method, so it has to be called through this.
        ASSERT_EQ(this->run(ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false)), 0);
        int entries = 0;
        sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) { entries = int(pb.entries.size()); });
        EXPECT_EQ(entries, 2);
        // Three contacts less two places leave 1; the 0 is the property, contacts, and no total.
        // The message must come before the success, in both passes.
        EXPECT_EQ(told, (QStringList{QStringLiteral("left out 1 of 0, ours 1"), QStringLiteral("success")})) << run;
        told.clear();
    }
    // The callbacks refer to locals of this test and must not outlive them.
    center.removeObserver(&observer);
}

// Each read of the phone's list tells the entries it could not read, none
// included: a later whole read of the kind puts right what an earlier one
// told (the job opening the phone and Sync All's own in one sync).
TEST_F(KitJobsPtyTest, LGPhonebookReadTellsItsUnreadableEntriesEvenWhenThereAreNone)
{
    open("lg3", "lg3", "Protocol LG");
    // Six readable contacts, the base for all three runs below.
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.fillContacts(6); });
    QStringList told;
    auto& center = platform::NotificationCenter::defaultCenter();
    int observer = 0;
    center.addObserver(&observer, kitjobnames::kSyncEntriesUnreadable, nullptr, [&](const platform::Notification& n) {
        told << QStringLiteral("unreadable %1 of %2, ours %3")
                    .arg(n.userInfo.value(kitjobnames::kUnreadableItemsKey).toStringList().size())
                    .arg(n.userInfo.value(kitjobnames::kPropertyKey).toInt())
                    .arg(n.sender == device->notificationSender());
    });
    center.addObserver(&observer, kitjobnames::kTarnexSyncSuccessful, nullptr,
                       [&](const platform::Notification&) { told << QStringLiteral("success"); });
    // Clears the list before each run, so a comparison covers the notifications of that run alone.
    const auto sync = [&] {
        told.clear();
        return run(ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false));
    };

    ASSERT_EQ(sync(), 0);
    // A count of 0 is sent too and not left out, since it is what cancels an earlier figure.
    EXPECT_EQ(told, (QStringList{QStringLiteral("unreadable 0 of 0, ours 1"), QStringLiteral("success")}));
    // Two entries go out cut short (six bytes of their fields).
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) {
        for (const int slot : {3, 5}) {
            // The slot goes low byte first between zero bytes: slot 3 gives 00 03 00 00 00, and
            // six bytes of the entry follow, 11 in all. The header is whole and only the fields
            // are cut short.
            const QByteArray payload = QByteArray(1, '\0') + char(slot & 0xFF) + char(slot >> 8) + QByteArray(2, '\0')
                + pb.entries.value(slot).left(6);
            // Replaces just the answer for this slot; the stored entry is untouched, so clearing
            // the overrides makes it readable again.
            pb.wireOverrides.insert(slot, phonesim::LgPhonebook::reply(0x21, 0x92, 0, payload));
        }
    });
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(told, (QStringList{QStringLiteral("unreadable 2 of 0, ours 1"), QStringLiteral("success")}));
    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.wireOverrides.clear(); });
    ASSERT_EQ(sync(), 0);
    // The third run proves the recovery: the figure goes back to 0 without any change to the
    // contacts themselves.
    EXPECT_EQ(told, (QStringList{QStringLiteral("unreadable 0 of 0, ours 1"), QStringLiteral("success")}));
    center.removeObserver(&observer);
}

TEST_F(KitJobsPtyTest, LGSmsReadThroughTheJob)
{
    open("lg3", "lg3", "Protocol LG");
    // Replaces the simulated phone's whole message list, so the one message given here is all
    // there is to read.
    sim->modifyLgMessages([](phonesim::LgMessages& m) {
        m.messages = {{0, phonesim::LgMessages::Message::fromHexPdu(0, kKitPtyHi)}};
    });
    auto read = ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant());
    ASSERT_EQ(run(read), 0);
    auto* bridge = dynamic_cast<SMSAsyncBridge*>(read->bridge().get());
    ASSERT_TRUE(bridge);
    int inbox = 0;
    // The comparison adds 1 for an inbox message and 0 for any other.
    for (const QVariant& r : bridge->msgList())
        inbox += r.toMap().value(QStringLiteral("SMS-Type")).toString() == QLatin1String("inbox");
    EXPECT_EQ(inbox, 1);
}

// A yearly rule on the second Tuesday of March, made on the desktop, written
// by the calendar job and taken in again by a slow sync: month, weekday and
// week come back, and nothing is written to the phone again.
void KitJobsPtyTest::yearlyRuleComesBackWhole(const char* profile, const char* protocol, bool lg)
{
    const struct {
        const char* profile;
        const char* protocol;
        bool lg;
    } c{profile, protocol, lg};
    {
        // The profile name serves as the SMS family too; the calendar job does not depend on that
        // choice here.
        open(c.profile, c.profile, c.protocol);
        ASSERT_TRUE(device->syncDescription());
        // Builds a new job for each run, since the fast and the slow sync differ only in the flag
        // given at creation.
        const auto job = [&](bool slow) -> std::shared_ptr<QVAction> {
            if (c.lg)
                return ActionLGEventsServices::initActionLGEventsServices(nullptr, slow, {}, false);
            return ActionMotoEventsServices::initActionMotoEventsServices(nullptr, slow, {}, false, false);
        };
        // 1 March 2030 is a Friday, so the Tuesdays fall on the 5th and the 12th: the start date
        // itself is the second Tuesday and agrees with the rule.
        const QDateTime start(QDate(2030, 3, 12), QTime(9, 0), Qt::LocalTime);
        const QVariantMap kitEntry{
            {QStringLiteral("event"), QVariantMap{{QStringLiteral("start date"), start},
                                                  {QStringLiteral("end date"), start.addSecs(3600)},
                                                  {QStringLiteral("summary"), QStringLiteral("Fair")}}},
            {QStringLiteral("recurrence"), QVariantMap{{QStringLiteral("frequency"), QStringLiteral("yearly")},
                                                       {QStringLiteral("interval"), 1},
                                                       {QStringLiteral("bydaydays"), QVariantList{QStringLiteral("tuesday")}},
                                                       {QStringLiteral("bydayfreq"), QVariantList{2}},
                                                       {QStringLiteral("byMonth"), QVariantList{3}}}}};
        // Converts the kit's form of the event into a vCalendar dictionary, from which the
        // desktop's item form is then made. An entry that cannot be converted stops the test here.
        const auto parsed = vCalendarDictionaryForMotorolaEventOrTask(kitEntry, true);
        ASSERT_TRUE(parsed);
        // The desktop's item form holds the rule whole.
        const VXDictionary form = vCalendarDictionary2VXDictionary(parsed->map(), QStringLiteral("T-1"));
        QVSyncElemList* list = archive->storage(1);
        // Enters the list as a new desktop item under the provisional id T-1, which the first sync
        // has to replace.
        const auto fresh = list->addVXDictItem(QStringLiteral("T-1"), form, false, QString());
        ASSERT_TRUE(fresh);

        // The calendar records the phone was sent since the last call.
        const auto writtenRecords = [this] {
            // Adds up both protocols, so one counter serves both phones: text lines for Motorola,
            // binary commands for LG.
            int writes = 0;
            for (const QByteArray& line : sim->receivedLines())
                writes += line.toUpper().startsWith("AT+MDBW=");
            sim->clearReceived();
            sim->modifyLgCalendar([&writes](phonesim::LgCalendar& calendar) {
                // The command code is the third byte, so shorter commands are passed over before
                // it is read. The cast to quint8 is needed because a char may be signed, and 0x83
                // would then be negative and never match.
                for (const QByteArray& command : calendar.commands)
                    writes += command.size() > 2 && (quint8(command[2]) == 0x83 || quint8(command[2]) == 0x84);
                // Emptied on each call, like the received lines above, so the next count starts
                // from nothing.
                calendar.commands.clear();
            });
            return writes;
        };
        // Throws away whatever was sent before the sync, so that the next call counts the job's
        // writes alone.
        writtenRecords();
        ASSERT_EQ(run(job(false)), 0);
        const QString slot = fresh->sourceURI();
        ASSERT_FALSE(slot.startsWith(QStringLiteral("T-"))) << slot.toStdString();
        // Exactly one: the entry is neither sent twice nor followed by a correction.
        EXPECT_EQ(writtenRecords(), 1) << c.profile;

        // A slow sync takes the phone's entry in again, rule and all, and
        // writes nothing back to the phone.
        ASSERT_EQ(run(job(true)), 0);
        // A rule that lost a part on the way would differ from the desktop's, and the difference
        // could come back as a write.
        EXPECT_EQ(writtenRecords(), 0) << c.profile;
        const auto back = list->objectForURI(slot);
        ASSERT_TRUE(back);
        // The list hands out the general element type; only the engine's element carries the
        // dictionary with the rule.
        const auto* item = dynamic_cast<const QVSyncEngineElem*>(back.get());
        ASSERT_TRUE(item && item->vxDict());
        // The item's main object holds ids of its rules, and each id leads to a rule among the
        // other objects. An empty list gives an empty id and an empty rule, so the checks below
        // fail without a crash.
        const QString ruleId = item->vxDict()->mainObjectForKey(QStringLiteral("recurrences")).toList().value(0).toString();
        const QVariantMap rule = item->vxDict()->otherObjectForKey(ruleId).toMap();
        EXPECT_EQ(rule.value(QStringLiteral("bymonth")), QVariant(QVariantList{3})) << c.profile;
        EXPECT_EQ(rule.value(QStringLiteral("bydaydays")), QVariant(QVariantList{QStringLiteral("tuesday")}))
            << c.profile;
        EXPECT_EQ(rule.value(QStringLiteral("bydayfreq")), QVariant(QVariantList{2})) << c.profile;
        // An element still marked as changed would be due for another write at the next sync.
        EXPECT_FALSE(back->isChanged()) << c.profile;
    }
}

TEST_F(KitJobsPtyTest, AYearlyRuleReachesAMotorolaPhoneAndComesBackWhole)
{
    yearlyRuleComesBackWhole("motorola", "Protocol Motorola V3 Series", false);
}

TEST_F(KitJobsPtyTest, AYearlyRuleReachesAnLGPhoneAndComesBackWhole)
{
    // Takes the "lg" profile, not the "lg3" of the other LG tests.
    yearlyRuleComesBackWhole("lg", "Protocol LG", true);
}

namespace {

// The same phone behind the simulated Bluetooth stack: the kit reaches it
// over an RFCOMM channel.
class KitJobsRfcommTest : public BluetoothPhoneFixture {
protected:
    // The archive and the mirror were made from the device and go first, then the device, and the
    // base fixture with its simulated phone last.
    void TearDown() override
    {
        archive.reset();
        mirror.reset();
        device.reset();
        BluetoothPhoneFixture::TearDown();
    }
    // Holds the mirror's folder on disk and is declared first, so it is destroyed after the
    // objects that work in it.
    QTemporaryDir dir;
    std::unique_ptr<MFDevice> device;
    std::unique_ptr<FilesMirror> mirror;
    std::unique_ptr<OrganizerArchive> archive;
};

} // namespace

TEST_F(KitJobsRfcommTest, AnATPhonesSmsAreReadOverRFComm)
{
    addPhone("sonyericsson");
    sim->modifySession([](phonesim::PhoneSession& s) { s.sms.store("SM", 1, kKitPtyHi); });
    MFDevice::Makers makers;
    // The data manager is made with the file jobs' makers, as the device gets its makers complete
    // at construction.
    makers.dataManager = [](MFDevice& d) { return std::make_unique<DZDataManager>(d, filejobs::makers()); };
    QVariantMap dict = connectionDict();
    // The connection's dictionary describes the way to the phone; the serial number is added to it
    // so that the device has an identity.
    dict.insert(QStringLiteral("Common.SerialNo"), QStringLiteral("rfcomm1"));
    const QVariantMap row{{"Dorvanti.Model", "K750"},
                          {"Dorvanti.Manufacturer", "Sony Ericsson"},
                          {"Dorvanti.SMSProtocol", "se"},
                          {"Dorvanti.SyncMLProtocol", "UNKNOWN"}};
    device = std::make_unique<MFDevice>(QString::fromLatin1(MFDevice::kBluetooth),
                                        std::make_shared<QVariantMap>(dict), row, nullptr, makers);
    mirror = FilesMirror::mirrorWithDevice(*device, dir.path() + QStringLiteral("/phone.dzmir"));
    archive = OrganizerArchive::archiveWithDevice(*device);
    ASSERT_TRUE(device->smsKitAsyncConnection());

    auto read = ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant());
    // Empty until the job ends, which keeps "not ended yet" apart from an end with code 0.
    std::optional<int> end;
    read->addFeedBackNotification(this, [&end](const platform::Notification& note) {
        // The same callback receives every kind of feedback; only a note with this key marks the
        // end.
        const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
        if (code.isValid())
            end = code.toInt();
    });
    ASSERT_TRUE(device->addAction(read));
    // The limit is wide because a whole read over the simulated channel has to fit in it.
    ASSERT_TRUE(testing_support::runUntil([&] { return end.has_value(); }, 240.0, 0.05));
    // The callback refers to the local variable above, so it is taken off before the test returns.
    read->stopFeedBackNotification(this);
    EXPECT_EQ(*end, 0);
    auto* bridge = dynamic_cast<SMSAsyncBridge*>(read->bridge().get());
    ASSERT_TRUE(bridge);
    int inbox = 0;
    for (const QVariant& r : bridge->msgList())
        inbox += r.toMap().value(QStringLiteral("SMS-Type")).toString() == QLatin1String("inbox");
    // The same single message as in the test over the serial line, so the channel makes no
    // difference to the result.
    EXPECT_EQ(inbox, 1);
}

// A cancel in the middle of a read must end the job with the cancel code, leave the contacts as
// they were and free the port.
TEST_F(KitJobsPtyTest, CancellingAnLGPhonebookReadReleasesThePort)
{
    open("lg3", "lg3", "Protocol LG");
    QVSyncElemList* list = archive->storage(0);
    const auto fresh = list->createNewElem(
        QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Desk;Dora\r\nTEL;CELL:0309999\r\nEND:VCARD\r\n"),
        QStringLiteral("T-1"), QString(), {}, {});
    fresh->setProperty(0);
    list->addObject(fresh);
    // This first run puts the contact on the phone, so the read that gets cancelled concerns a
    // contact both sides know.
    ASSERT_EQ(run(ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false)), 0);

    // The phone answers slowly: the cancel comes while the kit still reads.
    sim->setAnswerChunking(2, 100);
    auto job = ActionLGContactServices::initActionLGContactServices(nullptr, false, {}, false);
    std::optional<int> end;
    follow(job, [&end](const platform::Notification& note) {
        const QVariant code = note.userInfo.value(QStringLiteral("QVFeedEndActionKey"));
        if (code.isValid())
            end = code.toInt();
    });
    ASSERT_TRUE(device->addAction(job));
    // Waits until the bridge exists, so the cancel meets the kit at work and not a job still in
    // the queue.
    ASSERT_TRUE(runUntil([&] { return job->isRunning() && job->bridge(); }, 60.0));
    // The predicate never holds: the loop simply turns for 0.3 s more to let the read get under
    // way.
    runUntil([] { return false; }, 0.3);
    job->cancelAction();
    // The end may come some time after the cancel, since the kit first has to leave its read, so
    // the loop is turned for it.
    ASSERT_TRUE(runUntil([&] { return end.has_value(); }, 60.0));
    EXPECT_EQ(*end, int(jobcodes::kCancelled));
    EXPECT_FALSE(device->isConnectionOpen(QString::fromLatin1(MFDevice::kServiceLGContacts)));
    // Compares the element itself, not its text: a half-finished read must neither remove nor
    // replace a contact the phone did not get to report.
    EXPECT_EQ(list->objectForURI(fresh->sourceURI()), fresh);

    // The port is free again for the next kit job.
    sim->setAnswerChunking(0, 0);
    // A job of another kind is used, since it needs the port anew; a port still held would keep it
    // from ending with 0.
    EXPECT_EQ(run(ActionSMSKitRead::initActionSMSKitRead(nullptr, QVariant())), 0);
}
