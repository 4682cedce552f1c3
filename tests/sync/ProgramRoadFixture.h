// The program's road (see ProgramRoadTest.cpp): the fixture that starts the
// program in a process of its own over a home folder of the test's with
// phonesim's LG phone, may kill it, and checks both sides afterwards.
#pragma once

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
#include <memory>
#include <optional>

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
    // What a start's killAt counts: the new contacts or events the phone
    // stores.
    enum class KillWhen { ContactStored, EventStored };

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
    // phone has stored killAt new contacts (0: never; killWhen may count
    // events instead). The phone is unplugged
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
        if (killAt > 0 && killWhen == KillWhen::ContactStored) {
            sim->modifyLgPhonebook([&](phonesim::LgPhonebook& pb) {
                pb.newEntryStored = [victim, stored, killAt](int) {
                    if (++*stored == killAt && *victim > 0)
                        ::kill(pid_t(victim->load()), SIGKILL);
                };
            });
        } else if (killAt > 0) {
            sim->modifyLgCalendar([&](phonesim::LgCalendar& c) {
                c.newEntryStored = [victim, stored, killAt](quint8 service, int) {
                    if (service == phonesim::LgCalendar::kCalendar && ++*stored == killAt && *victim > 0)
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
        bool killedByTest = false;
        while (program.state() != QProcess::NotRunning && !bound.hasExpired()) {
            program.waitForFinished(200);
            said += program.readAllStandardOutput();
            if (whileRunning)
                whileRunning(QString::fromUtf8(said));
            if (killNow && !killedByTest && program.state() != QProcess::NotRunning && killNow()) {
                ::kill(pid_t(victim->load()), SIGKILL);
                killedByTest = true;
            }
        }
        EXPECT_EQ(program.state(), QProcess::NotRunning);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(60000);
        }
        said += program.readAllStandardOutput();
        sim->modifyLgPhonebook([](phonesim::LgPhonebook& pb) { pb.newEntryStored = nullptr; });
        sim->modifyLgCalendar([](phonesim::LgCalendar& c) { c.newEntryStored = nullptr; });
        sim->lineDropped();
        Start result;
        result.unplugged = unplugAtContact > 0 && *stored >= unplugAtContact;
        result.said = QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts);
        result.killed = program.exitStatus() == QProcess::CrashExit
            && ((killAt > 0 && *stored >= killAt) || killedByTest);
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
    // With an address, the cards hold more than the phone's entries of the
    // same people.
    void putCards(const QList<Person>& people, bool withAddress = false) const
    {
        for (const Person& p : people)
            writeFile(
                QStringLiteral("contacts/%1-%2.vcf").arg(p.first, p.last).toLower(),
                QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1-%2\r\nN:%2;%1;;;\r\nFN:%1 %2\r\n"
                               "TEL;TYPE=CELL:%3\r\n%4END:VCARD\r\n")
                    .arg(p.first, p.last, p.number,
                         withAddress ? QStringLiteral("EMAIL:%1@example.org\r\n").arg(p.first.toLower()) : QString())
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
    KillWhen killWhen = KillWhen::ContactStored;
    // Called while a start runs, with what it has said so far.
    std::function<void(const QString&)> whileRunning;
    // Asked a few times a second while a start runs: true kills the program
    // with SIGKILL there and then (once).
    std::function<bool()> killNow;
    // Whether the phone's organizer archive holds a file of that name (the
    // item lists' "DeviceData", the phone's records' "DeviceData-RAW").
    bool archiveHolds(const QString& name) const
    {
        QDirIterator it(home.path() + QStringLiteral("/.local/share/MarvestoLG/TempData"), {name}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext();
    }

    // What pullDuringTheFirstSync did.
    struct Cut {
        bool pulled = false;
        bool pluggedBack = false;
    };
    // Sets whileRunning to pull the phone once it has taken `frames` frames
    // of the first sync that the first-sync sheet's Done starts, and to plug
    // it back when the start (its cut step) waits for it.
    std::shared_ptr<Cut> pullDuringTheFirstSync(qsizetype frames)
    {
        auto cut = std::make_shared<Cut>();
        auto framesAtDone = std::make_shared<std::optional<qsizetype>>();
        whileRunning = [this, cut, framesAtDone, frames](const QString& said) {
            if (!*framesAtDone && said.contains(QStringLiteral("road: done pressed")))
                *framesAtDone = sim->lgFramesReceived().size();
            if (*framesAtDone && !cut->pulled && sim->lgFramesReceived().size() >= **framesAtDone + frames) {
                sim->requestUnplug();
                cut->pulled = true;
            }
            if (cut->pulled && !cut->pluggedBack && sim->isUnplugged()
                && said.contains(QStringLiteral("road: waiting for the phone")))
                cut->pluggedBack = sim->plugBack();
        };
        return cut;
    }
};

// The lines of the program's sync log (XT) that a start wrote.
QStringList syncLogOfTheLastStart(const QString& home)
{
    QFile file(home + QStringLiteral("/.local/state/MarvestoLG/Logs/XT.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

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
