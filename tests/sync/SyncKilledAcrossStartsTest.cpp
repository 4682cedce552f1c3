// A program stopped with SIGKILL in the middle of a sync of contacts and
// events made on both sides: the start runs in a child process (the hub,
// desktop store, phone object with its sync client, data manager, files
// mirror and organizer archive over the same folders) and is killed while
// the phone stores the desktop's new entries or while the desktop folder
// takes the phone's. The next start syncs twice: every item is once on
// phonesim's LG phone and once in the desktop folder.
#include "ProgramStartsFixture.h"

#include "LgCalendar.h"

#include <QRandomGenerator>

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

// Where the sync is stopped.
enum class Stop { PhoneContacts, PhoneEvents, DesktopFolder };

struct KillCase {
    const char* name;
    Stop stop;
    // The nth new entry the phone stores, or the nth step of the desktop
    // folder's write of the phone's changes.
    int nth;
};

class SyncKilledAcrossStartsTest : public ProgramStartsFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    SyncKilledAcrossStartsTest() { calendarMode = 3; }

    void writeFile(const QString& relative, const QByteArray& text) const
    {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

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
        kit.writePhonebookEntries(contacts);
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() == 1; }, 300.0, 0.25));
        ASSERT_TRUE(kitRead(1).has_value());
        QVariantMap events;
        for (int n = 1; n <= kPhoneEvents; ++n) {
            events.insert(QStringLiteral("T-%1").arg(n),
                          QVariantMap{{QStringLiteral("event"),
                                       QVariantMap{{QStringLiteral("start date"), local(20 + n, 10)},
                                                   {QStringLiteral("end date"), local(20 + n, 11)},
                                                   {QStringLiteral("summary"), phoneEventName(n)}}}});
        }
        kit.writeCalendarEntries(events);
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() == 2; }, 300.0, 0.25));
        ASSERT_EQ(callback.writeCodes, (QList<int>{0, 0}));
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
        const pid_t child = ::fork();
        if (child == 0) {
            // A process of its own: the record ids come from further on in
            // the generator's sequence than the test process ever reaches
            // (a forked copy would make the ids the test process makes next).
            QRandomGenerator::global()->discard(1u << 22);
            start();
            syncDesktop();
            runUntil([&] { return !handler()->isBusy(); }, 30.0);
            update(0);
            update(1);
            int steps = 0;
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

    QStringList files(const QString& folderName, const QString& pattern) const
    {
        QStringList found;
        QDirIterator it(root() + u'/' + folderName, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int filesHolding(const QString& folderName, const QString& pattern, const QByteArray& text) const
    {
        const QStringList all = files(folderName, pattern);
        return int(
            std::count_if(all.begin(), all.end(), [&](const QString& path) { return contents(path).contains(text); }));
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

        for (int n = 1; n <= kDeskContacts + kPhoneContacts; ++n) {
            const QString name = n <= kDeskContacts ? deskContact(n) : phoneContactName(n - kDeskContacts);
            EXPECT_EQ(phoneNames.count(name), 1) << name.toStdString() << " on the phone: " << shown;
            EXPECT_EQ(filesHolding(QStringLiteral("contacts"), QStringLiteral("*.vcf"), ";" + name.toUtf8() + ";"), 1)
                << name.toStdString() << " in the folder";
        }
        for (int n = 1; n <= kDeskEvents + kPhoneEvents; ++n) {
            const QString summary = n <= kDeskEvents ? deskEvent(n) : phoneEventName(n - kDeskEvents);
            EXPECT_EQ(phoneSummaries.count(summary), 1) << summary.toStdString() << " on the phone: " << shown;
            EXPECT_EQ(filesHolding(QString(), QStringLiteral("*.ics"), "SUMMARY:" + summary.toUtf8() + "\r\n"), 1)
                << summary.toStdString() << " in the folder";
        }
        EXPECT_EQ(phoneNames.size(), kDeskContacts + kPhoneContacts) << shown;
        EXPECT_EQ(phoneSummaries.size(), kDeskEvents + kPhoneEvents) << shown;
        EXPECT_EQ(files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).size(), kDeskContacts + kPhoneContacts)
            << files(QStringLiteral("contacts"), QStringLiteral("*.vcf")).join(u' ').toStdString();
        EXPECT_EQ(files(QString(), QStringLiteral("*.ics")).size(), kDeskEvents + kPhoneEvents)
            << files(QString(), QStringLiteral("*.ics")).join(u' ').toStdString();
    }

    // Waits for the phone's answers in a few milliseconds of real time.
    testing_support::OutsideInputScope fasterInput{0.005};
};

} // namespace

TEST_P(SyncKilledAcrossStartsTest, NothingIsLostOrDuplicatedOnEitherSideAfterTwoMoreSyncs)
{
    ASSERT_NO_FATAL_FAILURE(makeBothSides());
    EXPECT_TRUE(firstSyncKilled());

    // The next start syncs twice.
    start();
    for (int run = 1; run <= 2; ++run) {
        syncDesktop();
        update(0);
        update(1);
        syncDesktop();
    }
    checkBothSides();
}

INSTANTIATE_TEST_SUITE_P(Kills, SyncKilledAcrossStartsTest,
                         ::testing::Values(KillCase{"WritingPhoneContactsAfterTheFirst", Stop::PhoneContacts, 1},
                                           KillCase{"WritingPhoneContactsAfterTheThird", Stop::PhoneContacts, 3},
                                           KillCase{"WritingPhoneEventsAfterTheFirst", Stop::PhoneEvents, 1},
                                           KillCase{"WritingPhoneEventsAfterTheThird", Stop::PhoneEvents, 3},
                                           KillCase{"WritingTheFolderAtTheFirstStep", Stop::DesktopFolder, 1},
                                           KillCase{"WritingTheFolderAtTheFourthStep", Stop::DesktopFolder, 4}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });
