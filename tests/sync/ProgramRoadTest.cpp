// The program's own road, as a user takes it: the program's controllers and
// windows (the driver, mvprogramroad) run in a process of their own over a
// fresh home folder with phonesim's LG phone as the simulated USB phone. Its
// main window adds and opens the phone, the first-sync sheet is closed with
// Done, and Sync All runs through the phone's window, its archive and the
// desktop folder's store. The phone is read afterwards through the organizer
// kit, the folder file by file and with khard and khal. The program runs on
// its clock in virtual time, the phone and the files in real time: its
// pauses for the phone (seconds at each close of the LG port) cost no real
// time.
#include "BuildPaths.h"
#include "DesktopTool.h"
#include "RecordingKitCallback.h"
#include "VirtualTime.h"

#include "kestrova/core/Kestrova.h"
#include "kestrova/vendors/VendorChains.h"

#include "LgCalendar.h"
#include "LgPhonebook.h"
#include "PhoneSimulator.h"
#include "HangGuard.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>

namespace {

using testing_support::runUntil;

// A contact: first and last name, one mobile number.
struct Person {
    QString first;
    QString last;
    QString number;
};

// The day the plans count from, taken once: a road that runs over midnight
// still compares each event with the start it was written with.
QDate planBaseDate()
{
    static const QDate base = QDate::currentDate();
    return base;
}

// An event of an hour on a day from today, at a local hour.
struct Plan {
    QString summary;
    int day;
    int hour;
    QDateTime start() const { return QDateTime(planBaseDate().addDays(day), QTime(hour, 0), Qt::LocalTime); }
};

// What one start of the driver said, and how it ended.
struct Start {
    QStringList said;
    bool killed = false;
    bool unplugged = false;
    int status = -1;
    QString log;
    bool saw(const QString& text) const
    {
        return std::any_of(said.begin(), said.end(),
                           [&](const QString& line) { return line.startsWith(QStringLiteral("road: ") + text); });
    }
    std::string shown() const
    {
        return QString(said.join(u'\n') + QStringLiteral("\n--- log tail ---\n") + log).toStdString();
    }
};

class ProgramRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        kestrova::vendors::registerVendorChains();
        sim = std::make_unique<phonesim::PhoneSimulator>(*phonesim::PhoneProfile::named(QStringLiteral("lg")));
        ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
        ASSERT_TRUE(sim->setDeviceLink(home.path() + QStringLiteral("/ttyACM0"))) << sim->errorString().toStdString();
        kit.setCallback(&callback);
        kit.setFilename(sim->devicePath());
        kit.setFamily(QStringLiteral("lg"));
    }
    void TearDown() override
    {
        // A failed road keeps its home: the program's logs are in it.
        if (HasFailure()) {
            home.setAutoRemove(false);
            std::printf("the program's home: %s\n", qPrintable(home.path()));
        }
        kit.fullStop();
        kit.setCallback(nullptr);
    }

    QString desktop() const { return home.path() + QStringLiteral("/.local/share/MarvestoLG/desktop"); }

    // A start of the program doing the steps; killed with SIGKILL when the
    // phone has stored killAt new contacts (0: never). The phone is unplugged
    // as it stores the unplugAtContact-th new contact (0: never).
    Start start(const QStringList& steps, int killAt = 0)
    {
        return start(steps, {}, killAt);
    }
    // The same, with variables of the test's own in the program's environment.
    Start start(const QStringList& steps, const QList<std::pair<QString, QString>>& extra, int killAt = 0)
    {
        kit.fullStop();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The phone on its tty with the LG modem's USB ids, as phonesim
        // describes itself to the program (no USB serial number: the phone
        // tells its own).
        environment.insert(QStringLiteral("MARVESTO_SIMULATED_USB"), sim->devicePath() + QStringLiteral(" 4100 24576"));
        for (const auto& [name, value] : extra)
            environment.insert(name, value);
        const QString log = home.path() + QStringLiteral("/start-%1.log").arg(++starts);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardErrorFile(log);
        auto victim = std::make_shared<std::atomic<qint64>>(0);
        auto stored = std::make_shared<std::atomic<int>>(0);
        if (killAt > 0) {
            sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
                pb.newEntryStored = [victim, stored, killAt](int) {
                    if (++*stored == killAt && *victim > 0)
                        ::kill(pid_t(victim->load()), SIGKILL);
                };
            });
        } else if (unplugAtContact > 0) {
            phonesim::PhoneSimulator* phone = sim.get();
            sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
                pb.newEntryStored = [phone, stored, at = unplugAtContact](int) {
                    if (++*stored == at)
                        phone->requestUnplug();
                };
            });
        }
        environment.insert(QStringLiteral("MARVESTO_ROAD_STEPS"), steps.join(u' '));
        program.setProcessEnvironment(environment);
        program.start(marvesto_paths::programRoad(), {});
        EXPECT_TRUE(program.waitForStarted(testing_support::kHangGuardMs));
        *victim = program.processId();
        // Each start's steps have bounds of their own; this one is only
        // against a program that hangs past all of them.
        // The test's hand (whileRunning) sees what the program has said so far.
        QByteArray said;
        const QDeadlineTimer bound(1800 * 1000);
        while (program.state() != QProcess::NotRunning && !bound.hasExpired()) {
            program.waitForFinished(200);
            said += program.readAllStandardOutput();
            if (whileRunning)
                whileRunning(QString::fromUtf8(said));
        }
        EXPECT_EQ(program.state(), QProcess::NotRunning);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(60000);
        }
        said += program.readAllStandardOutput();
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.newEntryStored = nullptr; });
        sim->lineDropped();
        Start result;
        result.unplugged = unplugAtContact > 0 && *stored >= unplugAtContact;
        result.said = QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts);
        result.killed = program.exitStatus() == QProcess::CrashExit && killAt > 0 && *stored >= killAt;
        result.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray all = file.readAll();
            result.log = QString::fromUtf8(all.right(6000));
        }
        return result;
    }

    // The test's own kit talks to the phone in virtual time, as the kit's
    // tests do: its pauses (the LG port's close waits seconds) cost no real
    // time, and each pass of a wait still gives the phone a moment to answer.
    struct KitTime {
        KitTime() { platform::Clock::instance().setVirtual(true); }
        ~KitTime() { platform::Clock::instance().setVirtual(false); }
        testing_support::OutsideInputScope outside;
    };
    // Virtual seconds of one pass: the phone's 5 s answer time-out is fifty
    // of those moments.
    static constexpr double kKitPassSeconds = 0.1;

    std::optional<QVariantMap> kitRead(int property)
    {
        const KitTime kitTime;
        const qsizetype before = callback.reads.size();
        if (property == 0)
            kit.getPhonebookEntries();
        else
            kit.getCalendarEntries();
        if (!runUntil([&] { return callback.reads.size() > before; }, 300.0, kKitPassSeconds))
            return std::nullopt;
        return callback.reads.last();
    }
    void kitWrite(int property, const QVariantMap& entries)
    {
        ASSERT_TRUE(kitRead(property).has_value());
        const KitTime kitTime;
        const qsizetype before = callback.writes.size();
        if (property == 0)
            kit.writePhonebookEntries(entries);
        else
            kit.writeCalendarEntries(entries);
        ASSERT_TRUE(runUntil([&] { return callback.writes.size() > before; }, 300.0, kKitPassSeconds));
        ASSERT_EQ(callback.writeCodes.last(), 0);
    }

    // The phone's own contacts and events, written as its user made them.
    void putOnPhone(const QList<Person>& people, const QList<Plan>& plans)
    {
        QVariantMap contacts;
        for (int n = 0; n < people.size(); ++n)
            contacts.insert(
                QStringLiteral("T-%1").arg(n + 1),
                QVariantMap{{QStringLiteral("firstname"), people[n].first},
                            {QStringLiteral("lastname"), people[n].last},
                            {QStringLiteral("phone"),
                             QVariantList{QVariantMap{{QStringLiteral("value"), people[n].number},
                                                      {QStringLiteral("type"), QStringLiteral("mobile")}}}}});
        ASSERT_NO_FATAL_FAILURE(kitWrite(0, contacts));
        QVariantMap events;
        for (int n = 0; n < plans.size(); ++n)
            events.insert(QStringLiteral("T-%1").arg(n + 1),
                          QVariantMap{{QStringLiteral("event"),
                                       QVariantMap{{QStringLiteral("start date"), plans[n].start()},
                                                   {QStringLiteral("end date"), plans[n].start().addSecs(3600)},
                                                   {QStringLiteral("summary"), plans[n].summary}}}});
        if (!events.isEmpty())
            ASSERT_NO_FATAL_FAILURE(kitWrite(1, events));
        kit.fullStop();
    }

    // Cards and calendar files in the desktop folder, as khard and khal write them.
    void putInFolder(const QList<Person>& people, const QList<Plan>& plans) const
    {
        putCards(people);
        putCalendar(QStringLiteral("home"), QStringLiteral("Home"), plans);
    }
    void putCards(const QList<Person>& people) const
    {
        for (const Person& p : people)
            writeFile(QStringLiteral("contacts/%1-%2.vcf").arg(p.first, p.last).toLower(),
                      QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1-%2\r\nN:%2;%1;;;\r\nFN:%1 %2\r\n"
                                     "TEL;TYPE=CELL:%3\r\nEND:VCARD\r\n")
                          .arg(p.first, p.last, p.number)
                          .toUtf8());
    }
    // A calendar folder (vdirsyncer's layout: its title in "displayname", one
    // event per .ics file) below the desktop folder, or below base.
    void putCalendar(const QString& folder, const QString& title, const QList<Plan>& plans,
                     const QString& base = QString()) const
    {
        writeFile(folder + QStringLiteral("/displayname"), title.toUtf8(), base);
        for (const Plan& plan : plans) {
            const QString start = plan.start().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
            const QString end = plan.start().addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
            QString uid = plan.summary.toLower();
            uid.replace(u' ', u'-');
            writeFile(QStringLiteral("%1/%2.ics").arg(folder, uid),
                      QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                     "SUMMARY:%1\r\nDTSTART:%2\r\nDTEND:%3\r\nDTSTAMP:20260101T120000Z\r\n"
                                     "UID:%4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                          .arg(plan.summary, start, end, uid)
                          .toUtf8(),
                      base);
        }
    }
    void writeFile(const QString& relative, const QByteArray& text, const QString& base = QString()) const
    {
        const QString path = (base.isEmpty() ? desktop() : base) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QStringList files(const QString& pattern) const
    {
        QStringList found;
        QDirIterator it(desktop(), {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    int filesHolding(const QString& pattern, const QByteArray& text) const
    {
        int holding = 0;
        for (const QString& path : files(pattern)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                ++holding;
        }
        return holding;
    }

    // Every contact and event once on the phone with its number or start,
    // once as a file, and once in khard's and khal's lists; nothing else.
    void checkOnceOnEachSide(const QList<Person>& people, const QList<Plan>& plans)
    {
        QMultiMap<QString, QStringList> phoneNumbers;
        for (const QVariant& entry : kitRead(0).value_or(QVariantMap())) {
            QStringList numbers;
            for (const QVariant& phone : entry.toMap().value(QStringLiteral("phone")).toList())
                numbers << phone.toMap().value(QStringLiteral("value")).toString();
            phoneNumbers.insert(entry.toMap().value(QStringLiteral("firstname")).toString() + u' '
                                    + entry.toMap().value(QStringLiteral("lastname")).toString(),
                                numbers);
        }
        QMultiMap<QString, QDateTime> phoneStarts;
        for (const QVariant& entry : kitRead(1).value_or(QVariantMap())) {
            const QVariantMap event = entry.toMap().value(QStringLiteral("event")).toMap();
            phoneStarts.insert(event.value(QStringLiteral("summary")).toString(),
                               event.value(QStringLiteral("start date")).toDateTime());
        }
        kit.fullStop();
        const std::string onPhone = (phoneNumbers.keys() + phoneStarts.keys()).join(u',').toStdString();
        for (const Person& p : people) {
            const QString name = p.first + u' ' + p.last;
            EXPECT_EQ(phoneNumbers.values(name), QList<QStringList>{QStringList{p.number}})
                << name.toStdString() << " on the phone: " << onPhone;
            EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), QString(u';' + p.first + u';').toUtf8()), 1)
                << name.toStdString() << " in the folder";
            EXPECT_EQ(filesHolding(QStringLiteral("*.vcf"), p.number.toUtf8()), 1) << p.number.toStdString();
        }
        for (const Plan& plan : plans) {
            EXPECT_EQ(phoneStarts.values(plan.summary), QList<QDateTime>{plan.start()})
                << plan.summary.toStdString() << " on the phone: " << onPhone;
            EXPECT_EQ(
                filesHolding(QStringLiteral("*.ics"),
                             QString(QStringLiteral("SUMMARY:") + plan.summary + QStringLiteral("\r\n")).toUtf8()),
                1)
                << plan.summary.toStdString() << " in the folder";
        }
        EXPECT_EQ(phoneNumbers.size(), people.size()) << onPhone;
        EXPECT_EQ(phoneStarts.size(), plans.size()) << onPhone;
        EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), people.size())
            << files(QStringLiteral("*.vcf")).join(u' ').toStdString();
        EXPECT_EQ(files(QStringLiteral("*.ics")).size(), plans.size())
            << files(QStringLiteral("*.ics")).join(u' ').toStdString();
        checkWithDesktopTools(people, plans);
    }

    void checkWithDesktopTools(const QList<Person>& people, const QList<Plan>& plans) const
    {
        const QString toolHome = home.path() + QStringLiteral("/tools");
        const QString khard = QStandardPaths::findExecutable(QStringLiteral("khard"));
        if (!khard.isEmpty()) {
            const QString config = writeConfig(
                QStringLiteral("khard.conf"),
                QStringLiteral("[addressbooks]\n[[phone]]\npath = %1/contacts\n[general]\ndefault_action = list\n")
                    .arg(desktop()));
            QByteArray out;
            ASSERT_EQ(testing_support::runDesktopTool(khard, {QStringLiteral("-c"), config, QStringLiteral("phone")},
                                                      toolHome, QStringLiteral("UTC"), &out),
                      0)
                << out.constData();
            for (const Person& p : people)
                EXPECT_EQ(out.count(p.number.toUtf8()), 1) << p.number.toStdString() << "\n" << out.constData();
        }
        const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
        if (!khal.isEmpty() && !plans.isEmpty()) {
            const QString config = writeConfig(
                QStringLiteral("khal.conf"),
                QStringLiteral("[calendars]\n[[store]]\npath = %1/*\ntype = discover\n[sqlite]\npath = %2/khal.db\n"
                               "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                               "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n")
                    .arg(desktop(), home.path()));
            QByteArray out;
            ASSERT_EQ(
                testing_support::runDesktopTool(khal,
                                                {QStringLiteral("-c"), config, QStringLiteral("list"),
                                                 QDate::currentDate().toString(Qt::ISODate), QStringLiteral("40d")},
                                                toolHome, QStringLiteral("UTC"), &out),
                0)
                << out.constData();
            for (const Plan& plan : plans)
                EXPECT_EQ(out.count(QString(u' ' + plan.summary + u'\n').toUtf8()), 1)
                    << plan.summary.toStdString() << "\n"
                    << out.constData();
        }
    }
    QString writeConfig(const QString& name, const QString& text) const
    {
        const QString path = home.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/marvesto-road-XXXXXX")};
    testing_support::RealTimeScope realTime;
    std::unique_ptr<phonesim::PhoneSimulator> sim;
    RecordingKitCallback callback;
    Kestrova kit;
    int starts = 0;
    int unplugAtContact = 0;
    // Called while a start runs, with what it has said so far.
    std::function<void(const QString&)> whileRunning;
};

QList<Person> people(const QString& last, int count, int numbers)
{
    QList<Person> made;
    for (int n = 1; n <= count; ++n)
        made.append({QStringLiteral("%1%2")
                         .arg(last == QLatin1String("Phone") ? QStringLiteral("Pia") : QStringLiteral("Dora"))
                         .arg(n),
                     last, QStringLiteral("+491705%1").arg(numbers + n, 5, 10, QLatin1Char('0'))});
    return made;
}

} // namespace

// Sync All killed while the phone stores the desktop's contacts: after a
// restart the phone is known (no first-sync sheet), and two Sync Alls leave
// every contact and event once on each side.
TEST_F(ProgramRoadTest, AKillWhileThePhoneIsWrittenLeavesEveryItemOnceOnEachSideAfterARestart)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 30, 10000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 30, 20000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call 1"), 3, 10}, {QStringLiteral("Phone call 2"), 5, 15}};
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9},
                                {QStringLiteral("Desk plan 2"), 6, 11},
                                {QStringLiteral("Desk plan 3"), 8, 14}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, deskPlans);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")}, 7);
    EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();
    ASSERT_TRUE(first.killed) << "the phone stored no seventh contact before the start ended\n" << first.shown();

    const Start again = start(
        {QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_TRUE(again.saw(QStringLiteral("opened"))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << "the phone was met as new again\n" << again.shown();
    // Both syncs end in sync, no job of theirs failed or was cancelled.
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    EXPECT_EQ(synced.size(), 2) << again.shown();
    for (const QString& line : synced)
        EXPECT_TRUE(line.endsWith(QStringLiteral("are in sync."))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + deskPlans);
}

// The same event on both sides before the first sync is matched, not
// doubled; a contact of each side's own goes over; cards and an event added
// to the folder while the program is closed reach the phone at the next
// start's Sync All, which meets the phone as known.
TEST_F(ProgramRoadTest, AnEventOnBothSidesIsMatchedAndAddsMadeWhileClosedReachThePhone)
{
    const QList<Person> phoneOwn{{QStringLiteral("Pia"), QStringLiteral("Phone"), QStringLiteral("+4930444441")}};
    const QList<Person> deskOwn{{QStringLiteral("Dora"), QStringLiteral("Desk"), QStringLiteral("+4930444442")}};
    const QList<Plan> samePlan{{QStringLiteral("Dentist"), 3, 10}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(phoneOwn, samePlan));
    putInFolder(deskOwn, samePlan);

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();

    // Made while the program is closed.
    const QList<Person> added{{QStringLiteral("Kai"), QStringLiteral("Added"), QStringLiteral("+4930666661")},
                              {QStringLiteral("Lea"), QStringLiteral("Added"), QStringLiteral("+4930666662")}};
    const QList<Plan> addedPlan{{QStringLiteral("Added while closed"), 5, 16}};
    putInFolder(added, addedPlan);

    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << again.shown();
    checkOnceOnEachSide(phoneOwn + deskOwn + added, samePlan + addedPlan);
}

// The windows are built after the start, in turns of the event loop: a
// program that ends before them ends cleanly, and the next start builds them
// and opens the phone.
TEST_F(ProgramRoadTest, AProgramEndedBeforeItsWindowsAreBuiltEndsCleanlyAndTheNextStartOpensThePhone)
{
    const Start early = start({});
    EXPECT_EQ(early.status, 0) << early.shown();
    EXPECT_TRUE(early.saw(QStringLiteral("ended"))) << early.shown();

    const Start next = start({QStringLiteral("open"), QStringLiteral("quit")});
    EXPECT_EQ(next.status, 0) << next.shown();
    EXPECT_TRUE(next.saw(QStringLiteral("first-sync sheet"))) << next.shown();
    EXPECT_TRUE(next.saw(QStringLiteral("ended"))) << next.shown();
}

// The same contact on both sides before the first sync is one contact after it.
TEST_F(ProgramRoadTest, AContactOnBothSidesBeforeTheFirstSyncIsMatched)
{
    const QList<Person> same{{QStringLiteral("Same"), QStringLiteral("Person"), QStringLiteral("+4930555555")}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(same, {}));
    putInFolder(same, {});

    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    checkOnceOnEachSide(same, {});
}

// A calendar folder made after the phone was set up (the first-sync sheet's
// default: every calendar) is one of the calendars synced: its event reaches
// the phone at the next Sync All, whether the folder was made while the
// program was closed or while it ran, beside a calendar the phone was set up
// with or as the first one.
struct LaterCalendar {
    const char* name;
    bool whileRunning;
    bool calendarAtSetUp;
};

class CalendarFolderAddedLaterRoad : public ProgramRoadTest, public ::testing::WithParamInterface<LaterCalendar> { };

TEST_P(CalendarFolderAddedLaterRoad, ItsEventReachesThePhoneAtTheNextSyncAll)
{
    const LaterCalendar road = GetParam();
    const QList<Person> phoneOwn{{QStringLiteral("Pia"), QStringLiteral("Phone"), QStringLiteral("+4930777771")}};
    const QList<Person> deskOwn{{QStringLiteral("Dora"), QStringLiteral("Desk"), QStringLiteral("+4930777772")}};
    const QList<Plan> homePlans =
        road.calendarAtSetUp ? QList<Plan>{{QStringLiteral("Home plan"), 2, 9}} : QList<Plan>{};
    const QList<Plan> workPlans{{QStringLiteral("Work plan"), 4, 13}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(phoneOwn, {}));
    putCards(deskOwn);
    if (road.calendarAtSetUp)
        putCalendar(QStringLiteral("home"), QStringLiteral("Home"), homePlans);

    const QString staged = home.path() + QStringLiteral("/later");
    if (road.whileRunning) {
        putCalendar(QStringLiteral("work"), QStringLiteral("Work"), workPlans, staged);
        const Start only = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("later"),
                                  QStringLiteral("syncall"), QStringLiteral("quit")},
                                 {{QStringLiteral("MARVESTO_ROAD_LATER_FROM"), staged},
                                  {QStringLiteral("MARVESTO_ROAD_LATER_TO"), desktop()}});
        ASSERT_EQ(only.status, 0) << only.shown();
        EXPECT_TRUE(only.saw(QStringLiteral("first-sync sheet"))) << only.shown();
        EXPECT_TRUE(only.saw(QStringLiteral("later copied"))) << only.shown();
        EXPECT_EQ(only.said.filter(QStringLiteral("road: synced: ")).size(), 2) << only.shown();
    } else {
        const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        ASSERT_EQ(first.status, 0) << first.shown();
        EXPECT_TRUE(first.saw(QStringLiteral("first-sync sheet"))) << first.shown();
        putCalendar(QStringLiteral("work"), QStringLiteral("Work"), workPlans);
        const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
        ASSERT_EQ(again.status, 0) << again.shown();
        EXPECT_FALSE(again.saw(QStringLiteral("first-sync sheet"))) << again.shown();
    }
    checkOnceOnEachSide(phoneOwn + deskOwn, homePlans + workPlans);
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, CalendarFolderAddedLaterRoad,
                         ::testing::Values(LaterCalendar{"BesideAnotherWhileTheProgramIsClosed", false, true},
                                           LaterCalendar{"BesideAnotherWhileTheProgramRuns", true, true},
                                           LaterCalendar{"AsTheFirstWhileTheProgramIsClosed", false, false},
                                           LaterCalendar{"AsTheFirstWhileTheProgramRuns", true, false}),
                         [](const ::testing::TestParamInfo<LaterCalendar>& info) {
                             return std::string(info.param.name);
                         });

// The phone pulled while a Sync All writes the desktop's contacts to it: the
// main window says the sync failed because the phone was disconnected (never
// that it is in sync), the cut-off write ends with the loss at once with a red
// row naming it, and the quit ends the program. Plugged back, the next start's
// Sync All ends in sync with every contact once on each side.
TEST_F(ProgramRoadTest, APhonePulledDuringSyncAllFailsTheSyncNamingTheLossAndTheProgramStillQuits)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 5, 30000);
    const QList<Person> added = people(QStringLiteral("Desk"), 30, 40000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start known = start({QStringLiteral("open"), QStringLiteral("quit")});
    ASSERT_EQ(known.status, 0) << known.shown();
    // Cards made while the program is closed: the next Sync All writes them.
    putCards(added);

    unplugAtContact = 7;
    const Start pulled = start({QStringLiteral("open"), QStringLiteral("syncfails"), QStringLiteral("quit")},
                               {{QStringLiteral("MARVESTO_ROAD_QUIT_BOUND"), QStringLiteral("120")}});
    unplugAtContact = 0;
    ASSERT_TRUE(pulled.unplugged) << "the phone stored no seventh contact\n" << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("phone gone"))) << pulled.shown();
    const QStringList ended = pulled.said.filter(QStringLiteral("road: sync ended "));
    ASSERT_EQ(ended.size(), 1) << pulled.shown();
    // The write ends with the loss, not after the kit's answer time-outs.
    const QString after = QStringLiteral("road: sync ended ");
    bool number = false;
    const int seconds = ended.first().mid(after.size()).section(u' ', 0, 0).toInt(&number);
    EXPECT_TRUE(number && seconds <= 40) << pulled.shown();
    EXPECT_TRUE(ended.first().contains(QStringLiteral("was disconnected during the sync"))) << pulled.shown();
    EXPECT_FALSE(ended.first().contains(QStringLiteral("in sync"))) << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("alert: Sync failed | "))) << pulled.shown();
    EXPECT_FALSE(pulled.said.filter(QStringLiteral("road: alert: ")).filter(QStringLiteral("disconnected")).isEmpty())
        << pulled.shown();
    // The phone list replaces the phone's pane as the loss is heard of, and
    // its queue may go with it before a row is read: a row seen names the loss.
    for (const QString& row : pulled.said.filter(QStringLiteral("road: red row: ")))
        EXPECT_TRUE(row.contains(QStringLiteral("disconnected"))) << pulled.shown();
    EXPECT_EQ(pulled.status, 0) << "the quit ends the program\n" << pulled.shown();
    EXPECT_TRUE(pulled.saw(QStringLiteral("ended"))) << pulled.shown();

    ASSERT_TRUE(sim->plugBack()) << sim->errorString().toStdString();
    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
    EXPECT_FALSE(again.saw(QStringLiteral("a sync job failed"))) << again.shown();
    checkOnceOnEachSide(onPhone + added, {});
}

// The phone pulled while the first sync that the first-sync sheet's Done
// started reads it: the main window and the phone's queue name the loss
// (never "in sync"). Plugged back, Connect and Sync All run the first sync to
// its end: every contact and event once on each side, and only then "in
// sync".
TEST_F(ProgramRoadTest, AFirstSyncCutByAPullRunsToItsEndAfterConnectAndSyncAll)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 6, 50000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 20, 60000);
    const QList<Plan> phonePlans{{QStringLiteral("Phone call"), 3, 10}};
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9}, {QStringLiteral("Desk plan 2"), 6, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, phonePlans));
    putInFolder(inFolder, deskPlans);

    // Pulled once the phone has taken a few frames of the first sync's read.
    std::optional<qsizetype> framesAtDone;
    bool pulled = false;
    bool pluggedBack = false;
    whileRunning = [&](const QString& said) {
        if (!framesAtDone && said.contains(QStringLiteral("road: done pressed")))
            framesAtDone = sim->lgFramesReceived().size();
        if (framesAtDone && !pulled && sim->lgFramesReceived().size() >= *framesAtDone + 3) {
            sim->requestUnplug();
            pulled = true;
        }
        if (pulled && !pluggedBack && sim->isUnplugged()
            && said.contains(QStringLiteral("road: waiting for the phone")))
            pluggedBack = sim->plugBack();
    };
    const Start run = start({QStringLiteral("cut"), QStringLiteral("connect"), QStringLiteral("syncall"),
                             QStringLiteral("syncall"), QStringLiteral("quit")});
    whileRunning = nullptr;
    ASSERT_TRUE(pulled) << run.shown();
    ASSERT_TRUE(pluggedBack) << sim->errorString().toStdString() << "\n" << run.shown();
    EXPECT_EQ(run.status, 0) << run.shown();

    // The cut: the main window names the loss, and so does a red row left.
    const QStringList cutMessage = run.said.filter(QStringLiteral("road: after the cut: "));
    ASSERT_EQ(cutMessage.size(), 1) << run.shown();
    EXPECT_TRUE(cutMessage.first().contains(QStringLiteral("was disconnected during the sync"))) << run.shown();
    EXPECT_FALSE(cutMessage.first().contains(QStringLiteral("in sync"))) << run.shown();
    EXPECT_FALSE(run.said.filter(QStringLiteral("road: alert: Sync failed | ")).filter(QStringLiteral("disconnected")).isEmpty())
        << run.shown();
    // The red row of the cut, before Connect and after it, says what cut it
    // off ("title | text").
    const QStringList red = run.said.filter(QStringLiteral("road: red row: "));
    EXPECT_FALSE(red.isEmpty()) << run.shown();
    for (const QString& row : red)
        EXPECT_TRUE(row.section(QStringLiteral(" | "), 1).contains(QStringLiteral("disconnected"))) << run.shown();
    ASSERT_EQ(run.said.filter(QStringLiteral("road: connected: ")).size(), 1) << run.shown();
    const QStringList synced = run.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 2) << run.shown();
    for (const QString& line : synced)
        EXPECT_TRUE(line.endsWith(QStringLiteral("are in sync."))) << run.shown();
    // The cut's red row goes once a sync has ended well.
    EXPECT_FALSE(run.saw(QStringLiteral("red row after the sync: "))) << run.shown();
    checkOnceOnEachSide(onPhone + inFolder, phonePlans + deskPlans);
}

// Another program deletes every card and event file of the desktop folder
// while the program is closed, the folders and the store's state left. The
// next start asks in the main window before anything reaches the phone; kept,
// the files are written back and the phone keeps everything; deleted, the
// next Sync All deletes them on the phone and says how many.
class EmptiedFolderRoad : public ProgramRoadTest, public ::testing::WithParamInterface<bool> { };

TEST_P(EmptiedFolderRoad, TheMainWindowAsksAndDoesWhatTheUserChose)
{
    const bool keep = GetParam();
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 70000);
    const QList<Person> inFolder = people(QStringLiteral("Desk"), 3, 80000);
    const QList<Plan> deskPlans{{QStringLiteral("Desk plan 1"), 4, 9}, {QStringLiteral("Desk plan 2"), 6, 11}};
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    putInFolder(inFolder, deskPlans);
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 15) << first.shown();

    // Cleaned out, as a script would.
    for (const QString& path : files(QStringLiteral("*.vcf")) + files(QStringLiteral("*.ics")))
        ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFileInfo::exists(desktop() + QStringLiteral("/.marvesto-state")));

    const Start again = start({keep ? QStringLiteral("keep") : QStringLiteral("delete"), QStringLiteral("open"),
                               QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList asked = again.said.filter(QStringLiteral("road: asked: "));
    ASSERT_EQ(asked.size(), 1) << again.shown();
    EXPECT_TRUE(asked.first().contains(QStringLiteral("(17 items)"))) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    if (keep) {
        EXPECT_TRUE(again.saw(QStringLiteral("answered: The 17 items deleted from the desktop folder were written "
                                             "back; the phone keeps them.")))
            << again.shown();
        EXPECT_TRUE(synced.first().endsWith(QStringLiteral("are in sync."))) << again.shown();
        checkOnceOnEachSide(onPhone + inFolder, deskPlans);
    } else {
        EXPECT_TRUE(synced.first().endsWith(
            QStringLiteral("17 items deleted on this computer were deleted on the phone; the trash keeps them.")))
            << again.shown();
        EXPECT_EQ(kitRead(0).value_or(QVariantMap{{"unread", 1}}).size(), 0) << "contacts left on the phone";
        EXPECT_EQ(kitRead(1).value_or(QVariantMap{{"unread", 1}}).size(), 0) << "events left on the phone";
        EXPECT_TRUE(files(QStringLiteral("*.vcf")).isEmpty());
        EXPECT_TRUE(files(QStringLiteral("*.ics")).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramRoad, EmptiedFolderRoad, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeptFilesAreWrittenBack" : "DeletedOnThePhone");
                         });

// A phone that comes back empty (reset, or a new one with the same serial)
// does not empty the desktop folder without a question: the sync holds the
// phone's deletions back and says so, never "in sync", and every card stays.
TEST_F(ProgramRoadTest, APhoneComeBackEmptyDoesNotEmptyTheDesktopFolder)
{
    const QList<Person> onPhone = people(QStringLiteral("Phone"), 12, 90000);
    ASSERT_NO_FATAL_FAILURE(putOnPhone(onPhone, {}));
    const Start first = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    ASSERT_EQ(first.status, 0) << first.shown();
    ASSERT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << first.shown();

    sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.entries.clear(); });
    const Start again = start({QStringLiteral("open"), QStringLiteral("syncall"), QStringLiteral("quit")});
    EXPECT_EQ(again.status, 0) << again.shown();
    const QStringList synced = again.said.filter(QStringLiteral("road: synced: "));
    ASSERT_EQ(synced.size(), 1) << again.shown();
    EXPECT_TRUE(synced.first().contains(QStringLiteral("Not everything of"))) << again.shown();
    EXPECT_TRUE(synced.first().contains(QStringLiteral("would delete all"))) << again.shown();
    EXPECT_EQ(files(QStringLiteral("*.vcf")).size(), 12) << again.shown();
}
