// A program stopped with SIGKILL in the middle of a sync of contacts and
// events made on both sides: the start runs in a child process (the hub,
// desktop store, phone object with its sync client, data manager, files
// mirror and organizer archive over the same folders) and is killed while
// the phone stores the desktop's new entries or while the desktop folder
// takes the phone's. Between the kill and the next start a card's number and
// an event's time may be edited in the folder and a contact's number and an
// event's time on the phone. The next start syncs twice: every item is once
// on phonesim's LG phone and once in the desktop folder, with the edits.
#include "ProgramStartsFixture.h"

#include "DesktopTool.h"
#include "QuietFork.h"
#include "LgCalendar.h"
#include "PinnedTimeZone.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

using namespace handler_test;

namespace {

constexpr int kDeskContacts = 6;
constexpr int kPhoneContacts = 4;
constexpr int kDeskEvents = 4;
constexpr int kPhoneEvents = 2;

QString deskContact(int n)
{
    return QStringLiteral("Dora%1").arg(n);
}
QString phoneContactName(int n)
{
    return QStringLiteral("Pia%1").arg(n);
}
QString deskEvent(int n)
{
    return QStringLiteral("Desk plan %1").arg(n);
}
QString phoneEventName(int n)
{
    return QStringLiteral("Phone call %1").arg(n);
}

QDateTime local(int day, int hour)
{
    return QDateTime(QDate(2030, 6, day), QTime(hour, 0), Qt::LocalTime);
}

// Where the sync is stopped: while the phone stores the desktop's new
// entries, while the folder takes the phone's, or between the item list's
// and the phone's records' writes at the end of the contacts' update.
enum class Stop { PhoneContacts, PhoneEvents, DesktopFolder, BetweenEndSaves };

struct KillCase {
    const char* name;
    Stop stop;
    // The nth new entry the phone stores, the nth step of the desktop
    // folder's write of the phone's changes, or the nth update's end.
    int nth;
    // Both sides edited while the program is down.
    bool edits = false;
    // A card and an event of the desktop's deleted in the folder while the
    // program is down.
    bool deletes = false;
    // The desktop folder's state file lost while the program is down (a
    // backup of the folder restored, the folder copied elsewhere).
    bool loseState = false;
};

// What the deletes remove: the second of the desktop's contacts and events.
constexpr int kDeleted = 2;

// The edits made while the program is down.
const QByteArray kDeskOldNumber = "+49170555011";
const QByteArray kDeskNewNumber = "+49170555991";
const QString kPhoneOldNumber = QStringLiteral("+491705550201");
const QString kPhoneNewNumber = QStringLiteral("+491705559201");

class SyncKilledAcrossStartsTest : public ProgramStartsFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    SyncKilledAcrossStartsTest() { calendarMode = 3; }

    // The phone's own entries and the desktop's files, nothing synced yet.
    void makeBothSides()
    {
        ASSERT_TRUE(kitRead(0).has_value());
        QVariantMap contacts;
        for (int n = 1; n <= kPhoneContacts; ++n) {
            const QString number = QStringLiteral("+4917055502%1").arg(n, 2, 10, QLatin1Char('0'));
            contacts.insert(
                QStringLiteral("T-%1").arg(n),
                QVariantMap{{QStringLiteral("firstname"), phoneContactName(n)},
                            {QStringLiteral("lastname"), QStringLiteral("Phone")},
                            {QStringLiteral("phone"),
                             QVariantList{QVariantMap{{QStringLiteral("value"), number},
                                                      {QStringLiteral("type"), QStringLiteral("mobile")}}}}});
        }
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(0, contacts));
        ASSERT_TRUE(kitRead(1).has_value());
        QVariantMap events;
        for (int n = 1; n <= kPhoneEvents; ++n) {
            events.insert(QStringLiteral("T-%1").arg(n),
                          QVariantMap{{QStringLiteral("event"),
                                       QVariantMap{{QStringLiteral("start date"), local(20 + n, 10)},
                                                   {QStringLiteral("end date"), local(20 + n, 11)},
                                                   {QStringLiteral("summary"), phoneEventName(n)}}}});
        }
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(1, events));
        kit.fullStop();

        for (int n = 1; n <= kDeskContacts; ++n) {
            writeFile(QStringLiteral("contacts/dora%1.vcf").arg(n),
                      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dora-%1\r\nN:Desk;%2;;;\r\nFN:%2 Desk\r\n"
                                     "TEL;TYPE=CELL:+4917055501%1\r\nEND:VCARD\r\n")
                          .arg(n)
                          .arg(deskContact(n))
                          .toUtf8());
        }
        writeFile(QStringLiteral("home/displayname"), "Home");
        for (int n = 1; n <= kDeskEvents; ++n) {
            writeFile(QStringLiteral("home/plan%1.ics").arg(n),
                      QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                     "SUMMARY:%1\r\nDTSTART:203006%2T090000\r\nDTEND:203006%2T100000\r\n"
                                     "DTSTAMP:20300101T120000Z\r\nUID:plan-%3\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                          .arg(deskEvent(n))
                          .arg(10 + n)
                          .arg(n)
                          .toUtf8());
        }
    }

    // The phone's new entries of the kind counted, in the phonesim thread.
    void setNewEntryStored(const std::function<void()>& stored)
    {
        sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
            pb.newEntryStored = stored && GetParam().stop == Stop::PhoneContacts
                ? std::function<void(int)>([stored](int) { stored(); })
                : nullptr;
        });
        sim->modifyLgCalendar([&](phonesim::LgCalendar& c) {
            c.newEntryStored = stored && GetParam().stop == Stop::PhoneEvents
                ? std::function<void(quint8, int)>([stored](quint8 service, int) {
                      if (service == phonesim::LgCalendar::kCalendar)
                          stored();
                  })
                : nullptr;
        });
    }

    // The first start with its sync (the desktop's sync, the organizer's
    // update of contacts and events, the desktop's sync of what the phone
    // gave) in a child process, killed where the case says; whether it was.
    bool firstSyncKilled()
    {
        const KillCase c = GetParam();
        auto victim = std::make_shared<std::atomic<pid_t>>(0);
        auto stored = std::make_shared<std::atomic<int>>(0);
        const int nth = c.nth;
        setNewEntryStored([victim, stored, nth] {
            if (++*stored == nth && *victim > 0)
                ::kill(*victim, SIGKILL);
        });
        // The hub's store is the child's while it runs.
        closeStore();
        // No thread but this one and the phone's (waiting for input) at the
        // fork: one inside the allocator would leave its lock held in the
        // child for good.
        const pid_t child = testing_support::forkWhenQuiet(2);
        if (child == 0) {
            start();
            syncDesktop();
            runUntil([&] { return !handler()->isBusy(); }, 30.0);
            int steps = 0;
            if (c.stop == Stop::BetweenEndSaves) {
                archive->setSessionSavesObserver([&] {
                    if (++steps == nth)
                        ::kill(::getpid(), SIGKILL);
                });
            }
            update(0);
            update(1);
            if (c.stop == Stop::DesktopFolder) {
                store->setPullStepObserver([&] {
                    if (++steps == nth)
                        ::kill(::getpid(), SIGKILL);
                });
            }
            syncDesktop();
            ::_exit(testing::Test::HasFailure() ? 3 : 0);
        }
        *victim = child;
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        setNewEntryStored(nullptr);
        sim->lineDropped();
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return false;
    }

    int filesHolding(const QString& folderName, const QString& pattern, const QByteArray& text) const
    {
        const QStringList all = files(folderName, pattern);
        return int(
            std::count_if(all.begin(), all.end(), [&](const QString& path) { return contents(path).contains(text); }));
    }

    // Replaces text in the one folder file holding marker; whether it did.
    bool editFile(const QString& pattern, const QByteArray& marker,
                  const QList<std::pair<QByteArray, QByteArray>>& replacements) const
    {
        QStringList holding = files(QString(), pattern);
        holding.erase(std::remove_if(holding.begin(), holding.end(),
                                     [&](const QString& path) { return !contents(path).contains(marker); }),
                      holding.end());
        if (holding.size() != 1)
            return false;
        QByteArray text = contents(holding.front());
        for (const auto& [from, to] : replacements) {
            if (!text.contains(from))
                return false;
            text.replace(from, to);
        }
        QFile file(holding.front());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    // The phone's entry whose field path ends in the value, changed by edit
    // and written back to its slot.
    void editPhoneEntry(int property, const std::function<bool(const QVariantMap&)>& isIt,
                        const std::function<QVariantMap(QVariantMap)>& edit)
    {
        const std::optional<QVariantMap> read = kitRead(property);
        ASSERT_TRUE(read.has_value());
        QVariantMap write;
        for (auto it = read->cbegin(); it != read->cend(); ++it)
            if (isIt(it.value().toMap()))
                write.insert(it.key(), edit(it.value().toMap()));
        ASSERT_EQ(write.size(), 1) << "entries on the phone: " << read->size();
        ASSERT_NO_FATAL_FAILURE(writeOnThePhone(property, write));
    }

    // A desktop card's number, a desktop event's time, a phone contact's
    // number and a phone event's time, as their users change them.
    void editBothSides()
    {
        // The phone's answers given time as a busy machine needs.
        testing_support::OutsideInputScope patient{0.05};
        ASSERT_TRUE(
            editFile(QStringLiteral("*.vcf"), ";" + deskContact(1).toUtf8() + ";", {{kDeskOldNumber, kDeskNewNumber}}));
        ASSERT_TRUE(editFile(QStringLiteral("*.ics"), "SUMMARY:" + deskEvent(1).toUtf8() + "\r\n",
                             {{"DTSTART:20300611T090000", "DTSTART:20300611T140000"},
                              {"DTEND:20300611T100000", "DTEND:20300611T150000"}}));
        ASSERT_NO_FATAL_FAILURE(editPhoneEntry(
            0, [](const QVariantMap& e) { return e.value("firstname").toString() == phoneContactName(1); },
            [](QVariantMap e) {
                e.insert(QStringLiteral("phone"),
                         QVariantList{QVariantMap{{QStringLiteral("value"), kPhoneNewNumber},
                                                  {QStringLiteral("type"), QStringLiteral("mobile")}}});
                return e;
            }));
        ASSERT_NO_FATAL_FAILURE(editPhoneEntry(
            1,
            [](const QVariantMap& e) {
                return e.value("event").toMap().value("summary").toString() == phoneEventName(1);
            },
            [](QVariantMap e) {
                QVariantMap event = e.value("event").toMap();
                event.insert(QStringLiteral("start date"), local(21, 15));
                event.insert(QStringLiteral("end date"), local(21, 16));
                e.insert(QStringLiteral("event"), event);
                return e;
            }));
        kit.fullStop();
    }

    // The desktop's second card and event removed, as a user does in a
    // file manager.
    void deleteInFolder() const
    {
        ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/contacts/dora%1.vcf").arg(kDeleted)));
        ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/home/plan%1.ics").arg(kDeleted)));
    }

    static QStringList numbersOf(const QVariantMap& entry)
    {
        QStringList numbers;
        for (const QVariant& phone : entry.value("phone").toList())
            numbers << phone.toMap().value("value").toString();
        return numbers;
    }

    // The edited fields on the phone, in the files and as khard and khal
    // show them.
    void checkEdits()
    {
        QMap<QString, QStringList> phoneNumbers;
        for (const QVariant& entry : kitRead(0).value_or(QVariantMap()))
            phoneNumbers.insert(entry.toMap().value("firstname").toString(), numbersOf(entry.toMap()));
        EXPECT_EQ(phoneNumbers.value(deskContact(1)), QStringList{QString::fromLatin1(kDeskNewNumber)});
        EXPECT_EQ(phoneNumbers.value(phoneContactName(1)), QStringList{kPhoneNewNumber});
        QMap<QString, QDateTime> phoneStarts;
        for (const QVariant& entry : kitRead(1).value_or(QVariantMap())) {
            const QVariantMap event = entry.toMap().value("event").toMap();
            phoneStarts.insert(event.value("summary").toString(), event.value("start date").toDateTime());
        }
        EXPECT_EQ(phoneStarts.value(deskEvent(1)), local(11, 14));
        EXPECT_EQ(phoneStarts.value(phoneEventName(1)), local(21, 15));

        EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), kDeskNewNumber), 1);
        EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), kDeskOldNumber), 0);
        EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), kPhoneNewNumber.toUtf8()), 1);
        EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), kPhoneOldNumber.toUtf8()), 0);

        const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
        const QString khard = QStandardPaths::findExecutable(QStringLiteral("khard"));
        const QString home = folder() + QStringLiteral("/home");
        if (!khal.isEmpty()) {
            const QString config = writeConfig(
                QStringLiteral("khal.conf"),
                QStringLiteral("[calendars]\n[[store]]\npath = %1/*\ntype = discover\n[sqlite]\npath = %2/khal.db\n"
                               "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                               "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                               "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n")
                    .arg(root(), folder()));
            const std::pair<const char*, QByteArray> days[] = {
                {"2030-06-11", "14:00-15:00 " + deskEvent(1).toUtf8()},
                {"2030-06-21", "15:00-16:00 " + phoneEventName(1).toUtf8()},
            };
            for (const auto& [day, shown] : days) {
                QByteArray out;
                ASSERT_EQ(testing_support::runDesktopTool(khal,
                                                          {QStringLiteral("-c"), config, QStringLiteral("list"),
                                                           QLatin1String(day), QStringLiteral("1d")},
                                                          home, QStringLiteral("Europe/Berlin"), &out),
                          0)
                    << out.constData();
                EXPECT_EQ(out.count(shown), 1) << day << "\n" << out.constData();
            }
        }
        if (!khard.isEmpty()) {
            const QString config = writeConfig(
                QStringLiteral("khard.conf"),
                QStringLiteral("[addressbooks]\n[[phone]]\npath = %1/contacts\n[general]\ndefault_action = list\n")
                    .arg(root()));
            QByteArray out;
            ASSERT_EQ(testing_support::runDesktopTool(khard, {QStringLiteral("-c"), config, QStringLiteral("phone")},
                                                      home, QStringLiteral("Europe/Berlin"), &out),
                      0)
                << out.constData();
            EXPECT_EQ(out.count(kDeskNewNumber), 1) << out.constData();
            EXPECT_EQ(out.count(kPhoneNewNumber.toUtf8()), 1) << out.constData();
            EXPECT_EQ(out.count(kDeskOldNumber) + out.count(kPhoneOldNumber.toUtf8()), 0) << out.constData();
        }
    }

    void checkBothSides()
    {
        QStringList phoneNames;
        for (const QVariant& entry : kitRead(0).value_or(QVariantMap()))
            phoneNames << entry.toMap().value("firstname").toString();
        QStringList phoneSummaries;
        for (const QVariant& entry : kitRead(1).value_or(QVariantMap()))
            phoneSummaries << entry.toMap().value("event").toMap().value("summary").toString();
        const std::string shown = (phoneNames + phoneSummaries).join(u',').toStdString();

        // Each item once on either side, a deleted one nowhere.
        const int deleted = GetParam().deletes ? 1 : 0;
        for (int n = 1; n <= kDeskContacts + kPhoneContacts; ++n) {
            const QString name = n <= kDeskContacts ? deskContact(n) : phoneContactName(n - kDeskContacts);
            const int once = deleted && n == kDeleted ? 0 : 1;
            EXPECT_EQ(phoneNames.count(name), once) << name.toStdString() << " on the phone: " << shown;
            EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), ";" + name.toUtf8() + ";"),
                      once)
                << name.toStdString() << " in the folder";
        }
        for (int n = 1; n <= kDeskEvents + kPhoneEvents; ++n) {
            const QString summary = n <= kDeskEvents ? deskEvent(n) : phoneEventName(n - kDeskEvents);
            const int once = deleted && n == kDeleted ? 0 : 1;
            EXPECT_EQ(phoneSummaries.count(summary), once) << summary.toStdString() << " on the phone: " << shown;
            EXPECT_EQ(filesHolding(QString(), QStringLiteral("*.ics"), "SUMMARY:" + summary.toUtf8() + "\r\n"), once)
                << summary.toStdString() << " in the folder";
        }
        EXPECT_EQ(phoneNames.size(), kDeskContacts + kPhoneContacts - deleted) << shown;
        EXPECT_EQ(phoneSummaries.size(), kDeskEvents + kPhoneEvents - deleted) << shown;
        EXPECT_EQ(files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).size(),
                  kDeskContacts + kPhoneContacts - deleted)
            << files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).join(u' ').toStdString();
        EXPECT_EQ(files(QString(), QStringLiteral("*.ics")).size(), kDeskEvents + kPhoneEvents - deleted)
            << files(QString(), QStringLiteral("*.ics")).join(u' ').toStdString();
    }

    // Each step of virtual time waits up to 20 ms of real time (more on a
    // busy machine) for the phone's answer: the phone's time-outs run in
    // virtual time, and with 5 ms a pause of a fraction of a second in the
    // simulated phone ran out a read's whole time-out.
    testing_support::OutsideInputScope patientInput{0.02};
    // The zone khal shows the events' times in.
    const PinnedTimeZone berlin;
};

} // namespace

TEST_P(SyncKilledAcrossStartsTest, NothingIsLostOrDuplicatedOnEitherSideAfterTwoMoreSyncs)
{
    ASSERT_NO_FATAL_FAILURE(makeBothSides());
    // A case stopped at no step lets the first sync end.
    EXPECT_EQ(firstSyncKilled(), GetParam().nth > 0);
    if (GetParam().loseState)
        ASSERT_TRUE(QFile::remove(root() + u'/' + desktopstore::kStateFileName));
    if (GetParam().edits)
        ASSERT_NO_FATAL_FAILURE(editBothSides());
    if (GetParam().deletes)
        ASSERT_NO_FATAL_FAILURE(deleteInFolder());

    // The next start syncs twice.
    start();
    syncAll(2);
    checkBothSides();
    if (GetParam().edits)
        checkEdits();
}

// Each group is a test run of its own, so the groups run side by side.
const auto kCaseName = [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Kills, SyncKilledAcrossStartsTest,
                         ::testing::Values(KillCase{"WritingPhoneContactsAfterTheFirst", Stop::PhoneContacts, 1},
                                           KillCase{"WritingPhoneContactsAfterTheThird", Stop::PhoneContacts, 3},
                                           KillCase{"WritingPhoneEventsAfterTheFirst", Stop::PhoneEvents, 1},
                                           KillCase{"WritingPhoneEventsAfterTheThird", Stop::PhoneEvents, 3},
                                           KillCase{"WritingTheFolderAtTheFirstStep", Stop::DesktopFolder, 1},
                                           KillCase{"WritingTheFolderAtTheFourthStep", Stop::DesktopFolder, 4}),
                         kCaseName);

INSTANTIATE_TEST_SUITE_P(
    KillsThenEdits, SyncKilledAcrossStartsTest,
    ::testing::Values(KillCase{"WritingPhoneContactsAfterTheFirstThenEdits", Stop::PhoneContacts, 1, true},
                      KillCase{"WritingPhoneContactsAfterTheThirdThenEdits", Stop::PhoneContacts, 3, true},
                      KillCase{"WritingPhoneEventsAfterTheFirstThenEdits", Stop::PhoneEvents, 1, true},
                      KillCase{"WritingPhoneEventsAfterTheThirdThenEdits", Stop::PhoneEvents, 3, true},
                      KillCase{"WritingTheFolderAtTheFirstStepThenEdits", Stop::DesktopFolder, 1, true},
                      KillCase{"WritingTheFolderAtTheFourthStepThenEdits", Stop::DesktopFolder, 4, true}),
    kCaseName);

INSTANTIATE_TEST_SUITE_P(
    KillsBetweenEndSaves, SyncKilledAcrossStartsTest,
    ::testing::Values(KillCase{"BetweenTheContactsListAndThePhonesRecords", Stop::BetweenEndSaves, 1},
                      KillCase{"BetweenTheEventsListAndThePhonesRecords", Stop::BetweenEndSaves, 2},
                      KillCase{"BetweenTheContactsListAndThePhonesRecordsThenEdits", Stop::BetweenEndSaves, 1, true}),
    kCaseName);

// A deletion made in the folder while the program was down wins over the
// phone's unchanged copy, whatever the stopped sync had written.
INSTANTIATE_TEST_SUITE_P(
    KillsThenDeletes, SyncKilledAcrossStartsTest,
    ::testing::Values(KillCase{"WritingPhoneContactsAfterTheThirdThenDeletes", Stop::PhoneContacts, 3, true, true},
                      KillCase{"WritingPhoneContactsAfterTheFifthThenDeletes", Stop::PhoneContacts, 5, false, true},
                      KillCase{"WritingPhoneEventsAfterTheThirdThenDeletes", Stop::PhoneEvents, 3, true, true}),
    kCaseName);

// A desktop folder without its state file holds what the hub holds: the
// next syncs double nothing on either side.
INSTANTIATE_TEST_SUITE_P(
    StateLost, SyncKilledAcrossStartsTest,
    ::testing::Values(KillCase{"AfterAWholeFirstSync", Stop::PhoneContacts, 0, false, false, true}),
    kCaseName);
