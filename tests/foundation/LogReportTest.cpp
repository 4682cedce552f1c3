/*
 * Builds log reports and checks what was gathered, packed and handed to the mail program. The
 * fixture puts lambdas in place of the outside programs: they record each call and write a small
 * output file, and the tests then read those records, the zip's entries or the notes inside it.
 * Two tests go further: one runs sleeping scripts from a private PATH, the other wraps the
 * recording lambdas so that they wait for the event loop. The shared reporter and the set of tools
 * belong to the whole process, so they are set before a test and put back after it.
 */
#include "foundation/LogReport.h"
#include "foundation/NamedLog.h"
#include "foundation/QVReporter.h"

#include "platform/Paths.h"

#include "HangGuard.h"
#include "GuiGapProbe.h"
#include "VirtualTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One recorded call. The output field is the path the tool's text was to go to; it stays empty for
// detached launches, which have no output file.
struct ToolRun {
    QString program;
    QStringList args;
    QString output;
};

// Outside programs replaced by recordings: nothing real is run or launched.
class LogReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter keeps the first zip path it is given, so a path left by an earlier test
        // would win over this test's own report.
        QVReporter::sharedQVReporter().reset();
        QVReportTools tools;
        // The list is looked up at call time, so a test may change installed after SetUp has run.
        // An empty string stands for a program that is not installed.
        tools.findProgram = [this](const QString& name) {
            return installed.contains(name) ? QStringLiteral("/fake/bin/") + name : QString();
        };
        // A real file is written, so the report has something to pack under the name it asked for.
        // The time limit is ignored, because a recording ends at once.
        tools.runTask = [this](const QString& program, const QStringList& args, const QString& output, int) {
            runs.push_back({ program, args, output });
            QFile file(output);
            if (file.open(QIODevice::WriteOnly))
                file.write("tool output\n");
            return QVToolRun::Finished;
        };
        tools.startDetached = [this](const QString& program, const QStringList& args) {
            launched.push_back({ program, args, QString() });
            return true;
        };
        tools.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        // Read at call time like the installed list. Left empty, it means that no mail program is
        // set up, and sending then takes the path that opens the folder.
        tools.defaultMailHandler = [this](int) { return mailHandler; };
        QVSetReportTools(tools);
    }

    void TearDown() override
    {
        // The lambdas hold this fixture's address, so they must be out of the global tools before
        // the fixture is destroyed.
        QVSetReportTools(QVDefaultReportTools());
        QVReporter::sharedQVReporter().reset();
    }

    // Compares the file name alone, so a test need not know the folder the report was gathered in.
    // It gives the first match, or null if no tool was run for that file. The pointer leads into
    // runs and does not outlive the next recorded call, which may move the vector's storage.
    const ToolRun* runInto(const QString& fileName) const
    {
        for (const ToolRun& run : runs) {
            if (QFileInfo(run.output).fileName() == fileName)
                return &run;
        }
        return nullptr;
    }

    // With -Z1 unzip prints one bare entry name a line, which splits directly into the list. An
    // unzip that could not be run also gives an empty list, so a check that an entry is absent
    // needs a check beside it that another one is present.
    static QStringList zipEntries(const QString& zip)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-Z1"), zip });
        if (!unzip.waitForFinished(-1))
            return {};
        return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QString reportsFolder()
    {
        return platform::paths::documentsDirectory() + QStringLiteral("/quorvalis reports");
    }

    // What the report finds by default. coredumpctl is absent, so the crash step runs no program
    // unless a test adds it.
    QStringList installed { QStringLiteral("journalctl"), QStringLiteral("udevadm"), QStringLiteral("lsusb"),
                            QStringLiteral("xdg-email") };
    QString mailHandler;
    std::vector<ToolRun> runs;
    std::vector<ToolRun> launched;
    std::vector<QUrl> opened;
};

// True when either program is missing, that is, when the caller has to skip. It asks the real PATH
// and not the recordings, since the tests open a real zip.
bool needsUnzip()
{
    return QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty();
}

} // namespace

TEST_F(LogReportTest, LastHourReportNamesAndWindows)
{
    if (needsUnzip())
        GTEST_SKIP() << "zip or unzip is not installed";
    // The file name comes from the window: 3600 s / 60 = 60, hence Last_60_Minutes.log. The
    // program's own messages reach back twice as far, 2 * 3600 = 7200 s.
    const QString zip = QVCreateLogFileReportSince(-3600);
    EXPECT_EQ(zip, reportsFolder() + QStringLiteral("/Report-MarvestoLG.zip"));
    EXPECT_EQ(QVReporter::sharedQVReporter().pathToZipFile(), zip);
    // Files are gathered in a folder named like the zip without its ending, and only the zip may
    // remain once packing has succeeded.
    EXPECT_FALSE(QFileInfo::exists(reportsFolder() + QStringLiteral("/Report-MarvestoLG"))) << "the folder is removed";

    const ToolRun* since = runInto(QStringLiteral("Last_60_Minutes.log"));
    // Stops the test here, as the next lines read through the pointer.
    ASSERT_NE(since, nullptr);
    EXPECT_EQ(since->program, QStringLiteral("/fake/bin/journalctl"));
    EXPECT_EQ(since->args, QStringList({ QStringLiteral("--no-pager"), QStringLiteral("--since"), QStringLiteral("-3600") }));
    const ToolRun* messages = runInto(QStringLiteral("MarvestoLG-Messages.log"));
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(messages->args.contains(QStringLiteral("-7200")));
    EXPECT_EQ(runInto(QStringLiteral("IORegistry.txt")), nullptr) << "the registry is listed only on request";

    // Whole names are compared, so this also shows that the entries sit at the top of the zip with
    // no folder in front.
    const QStringList entries = zipEntries(zip);
    EXPECT_TRUE(entries.contains(QStringLiteral("Last_60_Minutes.log")));
    EXPECT_TRUE(entries.contains(QStringLiteral("MarvestoLG-Messages.log")));
    EXPECT_TRUE(entries.contains(QStringLiteral("Report-Notes.log")));
}

TEST_F(LogReportTest, DayReportAndExtraExtracts)
{
    if (needsUnzip())
        GTEST_SKIP() << "zip or unzip is not installed";
    // The first name goes into Report-Bundle.zip and Bundle-defined.log, the second into
    // Helper-Messages.log.
    QVLogNamedSetPackageAndApplicationName(QStringLiteral("Bundle"), QStringLiteral("Helper"));
    QVLogNamedSetSysLogParams({ QStringLiteral("-u"), QStringLiteral("bluetooth") });
    QVLogIORegistry(true);
    // Without an argument the window is a day: 86400 s / 3600 = 24, hence Last_24_Hours.log, and
    // the messages again get twice that, 172800 s.
    const QString zip = QVCreateLogFileReport();
    EXPECT_EQ(QFileInfo(zip).fileName(), QStringLiteral("Report-Bundle.zip"));

    ASSERT_NE(runInto(QStringLiteral("Last_24_Hours.log")), nullptr);
    EXPECT_TRUE(runInto(QStringLiteral("Last_24_Hours.log"))->args.contains(QStringLiteral("-86400")));
    ASSERT_NE(runInto(QStringLiteral("Bundle-defined.log")), nullptr);
    // The whole list is compared: the caller's parameters are passed as given, with no --no-pager
    // or --since added.
    EXPECT_EQ(runInto(QStringLiteral("Bundle-defined.log"))->args, QStringList({ QStringLiteral("-u"), QStringLiteral("bluetooth") }));
    ASSERT_NE(runInto(QStringLiteral("Helper-Messages.log")), nullptr);
    EXPECT_TRUE(runInto(QStringLiteral("Helper-Messages.log"))->args.contains(QStringLiteral("-172800")));
    ASSERT_NE(runInto(QStringLiteral("IORegistry.txt")), nullptr);
    // Both udevadm and lsusb are in the fixture's list, so this fixes which one is preferred.
    EXPECT_EQ(runInto(QStringLiteral("IORegistry.txt"))->program, QStringLiteral("/fake/bin/udevadm"));
}

TEST_F(LogReportTest, MissingToolsAreLeftOutAndNoted)
{
    if (needsUnzip())
        GTEST_SKIP() << "zip or unzip is not installed";
    // Replaces the whole list. With udevadm gone the device listing falls back to lsusb, and the
    // steps that need journalctl or coredumpctl have nothing to run.
    installed = { QStringLiteral("lsusb") };
    QVLogIORegistry(true);
    const QString zip = QVCreateLogFileReportSince(-600);
    // A missing program must be dropped before it is run, so only lsusb is recorded. The check has
    // to stop the test, since the next lines read runs[0].
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, QStringLiteral("/fake/bin/lsusb"));
    EXPECT_EQ(runs[0].args, QStringList({ QStringLiteral("-v") }));

    QProcess unzip;
    // With -p unzip writes just the entry's contents to its output, so the notes can be searched
    // without unpacking anything.
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), zip, QStringLiteral("Report-Notes.log") });
    ASSERT_TRUE(unzip.waitForFinished(-1));
    const QString notes = QString::fromUtf8(unzip.readAllStandardOutput());
    // A note starts with the file that could not be made and then gives the reason; 600 s / 60 =
    // 10 gives the name.
    EXPECT_TRUE(notes.contains(QStringLiteral("Last_10_Minutes.log: journalctl is not installed"))) << notes.toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("Crash logs"))) << notes.toStdString();
}

TEST_F(LogReportTest, CrashStepListsTheProgramsDumpsWhereTheSystemKeepsThem)
{
    installed << QStringLiteral("coredumpctl");
    // No zip is needed here: the recorded call is there whether or not the report could be packed.
    QVCreateLogFileReportSince(-3600);
    const ToolRun* crashes = runInto(QStringLiteral("Crash-Reports.log"));
    ASSERT_NE(crashes, nullptr);
    EXPECT_EQ(crashes->program, QStringLiteral("/fake/bin/coredumpctl"));
    // The window is the same as the report's, and the program's own path at the end limits the
    // list to its dumps.
    EXPECT_EQ(crashes->args,
              QStringList({QStringLiteral("--no-pager"), QStringLiteral("--since"), QStringLiteral("-3600"),
                           QStringLiteral("info"), QCoreApplication::applicationFilePath()}));
}

// The real tools, found on a PATH that holds only fakes which do not answer
// within their 200 ms: each run is stopped at its limit and named in the
// notes. The fakes sleep less than the default limits, so a run left to those
// ends by itself and leaves no note.
TEST(LogReportHungTools, EachToolIsStoppedAtItsLimitAndNamed)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Looked up before PATH is replaced. The scripts then carry the full path, because sleep
    // itself is not in the folder they run with.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    // udevadm and zip are left out on purpose: without the first the device listing goes to lsusb,
    // and without the second the report stays an open folder.
    for (const char* name : {"journalctl", "coredumpctl", "lsusb", "xdg-mime"}) {
        QFile script(bin.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec turns the shell into sleep, so stopping the started process stops the sleep too and
        // leaves no child behind.
        script.write("#!/bin/sh\nexec " + QFile::encodeName(sleep) + " 20\n");
        // Closed before it is run, so the text is on disk and the system does not refuse to start
        // a file still open for writing.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    // This test does not use the fixture, so it has to clear the reporter and put the tools back
    // itself.
    QVReporter::sharedQVReporter().reset();
    QVLogIORegistry(true);
    // The default tools with only their limits changed, so real processes are started and stopped.
    QVReportTools tools = QVDefaultReportTools();
    tools.toolTimeLimitMs = 200;
    tools.mailQueryTimeLimitMs = 200;
    QVSetReportTools(tools);

    testing_support::RealTimeScope realTime;
    testing_support::GuiGapProbe probe;
    const QString zip = QVCreateLogFileReportSince(-600);
    const int emailer = getDefaultEmailer();
    // Taken before the extra tick below, so the time printed covers the report and the mail
    // question alone.
    const qint64 elapsed = probe.elapsed();
    // One more tick, so a thread that never came back shows its whole gap.
    testing_support::runFor(0.03);
    probe.stop();
    // Put back before the first check that can end the test early; otherwise later tests would
    // search a PATH without zip and unzip.
    qputenv("PATH", savedPath);
    QVSetReportTools(QVDefaultReportTools());
    QVReporter::sharedQVReporter().reset();

    // Two journalctl extracts, coredumpctl, lsusb and the mail question make five runs, so about 5
    // * 200 ms = 1 s if they run one after another, against 20 s for a single run left to itself.
    std::printf("five runs held to 200 ms each: %lld ms, largest probe gap %lld ms\n", static_cast<long long>(elapsed),
                static_cast<long long>(probe.longest()));
    EXPECT_EQ(emailer, 0) << "a mail handler question that never answers counts as no mail program";
    // Without zip the report stays unpacked, notes and all.
    const QString folder = zip.chopped(4);
    QFile notesFile(folder + QStringLiteral("/Report-Notes.log"));
    ASSERT_TRUE(notesFile.open(QIODevice::ReadOnly)) << folder.toStdString();
    const QString notes = QString::fromUtf8(notesFile.readAll());
    // The note gives the full path of the program and the limit in seconds, 200 ms as 0.2 s.
    // journalctl feeds two files, so the same text is looked for twice.
    const QString journal = bin.path() + QStringLiteral("/journalctl did not finish within 0.2 s");
    EXPECT_TRUE(notes.contains(QStringLiteral("Last_10_Minutes.log: ") + journal)) << notes.toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("MarvestoLG-Messages.log: ") + journal)) << notes.toStdString();
    EXPECT_TRUE(
        notes.contains(QStringLiteral("IORegistry.txt: ") + bin.path() + QStringLiteral("/lsusb did not finish")))
        << notes.toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("Crash-Reports.log: ") + bin.path()
                               + QStringLiteral("/coredumpctl did not finish")))
        << notes.toStdString();
    // Nothing was packed, so the folder is still there, and another test checks that this very
    // folder is gone.
    QDir(folder).removeRecursively();
}

// Each program of the report, and the mail handler question, answers only
// once the window's thread has turned a few times while it runs: the report
// runs them away from that thread and keeps its loop turning. A run held on
// the window's thread waits for turns that never come, until its limit.
TEST_F(LogReportTest, WindowsThreadTurnsWhileEachProgramRuns)
{
    installed << QStringLiteral("coredumpctl");
    mailHandler = QStringLiteral("mailer.desktop");
    QVLogIORegistry(true);
    constexpr int kTurnsPerRun = 3;
    // Raised by the probe on the window's thread and read by the thread that runs a tool, hence
    // atomic.
    std::atomic<int> turns{0};
    // The runs wait for the turns within one hang guard for the whole report,
    // so once a run held on the window's thread has waited it out, the rest
    // give up at once.
    const QDeadlineTimer guard(testing_support::kHangGuardMs);
    // Counts from the moment a run starts: if turns is 5, it waits for 8. It gives false when the
    // guard ran out first.
    const auto turned = [&turns, &guard] {
        const int until = turns + kTurnsPerRun;
        while (turns < until && !guard.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return turns >= until;
    };
    // These are the recordings that SetUp installed. Wrapping them keeps the records while adding
    // the wait.
    QVReportTools tools = QVReportToolsInUse();
    const auto record = tools.runTask;
    // The lambdas refer to this test's locals, so no report may be started between the end of the
    // test and TearDown. A run that saw no turns is not recorded at all.
    tools.runTask = [&](const QString& program, const QStringList& args, const QString& output, int timeLimitMs) {
        return turned() ? record(program, args, output, timeLimitMs) : QVToolRun::TimedOut;
    };
    const auto handler = tools.defaultMailHandler;
    tools.defaultMailHandler = [&](int timeLimitMs) { return turned() ? handler(timeLimitMs) : QString(); };
    QVSetReportTools(tools);

    testing_support::RealTimeScope realTime;
    testing_support::GuiGapProbe probe([&turns] { ++turns; });
    const QString zip = QVCreateLogFileReportSince(-600);
    const int emailer = getDefaultEmailer();
    probe.stop();
    std::printf("largest probe gap while the report's programs ran: %lld ms\n",
                static_cast<long long>(probe.longest()));

    // Since a run that timed out is left out of the records, four entries mean that each of the
    // four programs saw the loop turn.
    EXPECT_EQ(runs.size(), 4u) << "every program answered: two system-log extracts, the crash list, the device listing";
    EXPECT_EQ(emailer, 1) << "the mail handler question was answered";
    EXPECT_FALSE(zip.isEmpty());
}

TEST_F(LogReportTest, PrivateLogKeepsOnlyItsPreviousRun)
{
    if (needsUnzip())
        GTEST_SKIP() << "zip or unzip is not installed";
    const QString logs = platform::paths::stateHome() + QStringLiteral("/MarvestoLG/Logs");
    QDir().mkpath(logs);
    {
        // The block closes the file, and so writes it out, before the log is opened and the file
        // is moved aside.
        QFile previous(logs + QStringLiteral("/SyncML.log"));
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("previous run\n");
    }
    // The first opening in a process moves the file above to SyncML-last.log. A second opening
    // moves nothing, so no earlier test in the same program may open this name.
    ASSERT_TRUE(QVLogCreateAndOpen(QStringLiteral("SyncML")));
    QVLogToNamedLog(QStringLiteral("SyncML"), QStringLiteral("secret session"));
    QVLogNamedSetPrivate(QStringLiteral("SyncML"), true);

    const QStringList entries = zipEntries(QVCreateLogFileReportSince(-3600));
    EXPECT_FALSE(entries.contains(QStringLiteral("SyncML.log")));
    // Shows that the zip was readable, so the missing SyncML.log is not merely the result of an
    // empty list.
    EXPECT_TRUE(entries.contains(QStringLiteral("SyncML-last.log")));

    // The log remains open after the test, so the mark is taken off again for whatever reports on
    // it next.
    QVLogNamedSetPrivate(QStringLiteral("SyncML"), false);
}

TEST_F(LogReportTest, ZipPathIsKeptFromTheFirstReport)
{
    QVReporter& reporter = QVReporter::sharedQVReporter();
    reporter.setPathToZipFile(QStringLiteral("/first.zip"));
    // The second call is ignored without an error; only a reset makes room for another path.
    reporter.setPathToZipFile(QStringLiteral("/second.zip"));
    EXPECT_EQ(reporter.pathToZipFile(), QStringLiteral("/first.zip"));
}

TEST_F(LogReportTest, SendWithoutMailProgramShowsTheReportsFolder)
{
    const QString zip = QVCreateLogFileReportSince(-3600);
    // Without zip the path returned names a file that does not exist. That is accepted here and
    // skipped below, while a missing file with zip installed is a failure.
    ASSERT_TRUE(QFileInfo::exists(zip) || QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty());
    if (!QFileInfo::exists(zip))
        GTEST_SKIP() << "zip is not installed";
    // Sending counts as done when the folder could be shown instead, so true does not mean that
    // mail was started.
    EXPECT_TRUE(QVSendLogFileReport(3));
    EXPECT_TRUE(launched.empty());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(reportsFolder()));
}

TEST_F(LogReportTest, MailGetsRecipientAndAttachmentAsSeparateArguments)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        GTEST_SKIP() << "zip is not installed";
    mailHandler = QStringLiteral("thunderbird.desktop");
    // Quotes, spaces and a semicolon: the address must arrive as one list element, unsplit and
    // unquoted. It has dashes inside but does not begin with one, so it is not taken for an
    // option.
    const QString tricky = QStringLiteral("x\"; do shell script \"rm -rf ~\" --@example.org");
    QVLogNamedSetRecipient(tricky);
    EXPECT_TRUE(QVSendLogFileReport(3));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, QStringLiteral("/fake/bin/xdg-email"));
    const QStringList& args = launched[0].args;
    EXPECT_EQ(args.last(), tricky);
    const qsizetype attach = args.indexOf(QStringLiteral("--attach"));
    // indexOf gives -1 when the option is missing, and the element after it would then be the
    // first argument.
    ASSERT_GE(attach, 0);
    EXPECT_EQ(args.value(attach + 1), QVReporter::sharedQVReporter().pathToZipFile());
    EXPECT_TRUE(opened.empty());

    // An address that looks like an option is replaced by the default one.
    launched.clear();
    QVLogNamedSetRecipient(QStringLiteral("--utf8"));
    EXPECT_TRUE(QVSendLogFileReport(1));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].args.last(), QString::fromLatin1(qvreport::kDefaultRecipient));
}

TEST(LogReportCopy, TraceFileOnlyWhenRegularAndOwned)
{
    // The process number keeps test runs going on side by side apart. Whatever a former process
    // with the same number left is removed first.
    const QString folder = QDir::tempPath() + QStringLiteral("/trace-copy-") + QString::number(::getpid());
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString regular = folder + QStringLiteral("/regular.txt");
    {
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("AT trace\n");
    }
    // The link points to the file that can be copied, so a refusal can only come from the link
    // itself.
    const QString link = folder + QStringLiteral("/link.txt");
    ASSERT_EQ(::symlink(regular.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // A fifo with no writer blocks a plain open for reading, so a copy that opened it that way
    // would hang the test instead of failing it.
    const QString fifo = folder + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    EXPECT_TRUE(QVCopyUserOwnedRegularFile(regular, folder + QStringLiteral("/copy1")));
    QFile copy(folder + QStringLiteral("/copy1"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("AT trace\n"));

    EXPECT_FALSE(QVCopyUserOwnedRegularFile(link, folder + QStringLiteral("/copy2")));
    // The refusal must come before the target is created, so not even an empty file may appear.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/copy2")));
    EXPECT_FALSE(QVCopyUserOwnedRegularFile(fifo, folder + QStringLiteral("/copy3")));
    EXPECT_FALSE(QVCopyUserOwnedRegularFile(folder + QStringLiteral("/missing"), folder + QStringLiteral("/copy4")));
    // copy1 is still there from the first call, with the same contents, and that alone must be
    // enough for a refusal.
    EXPECT_FALSE(QVCopyUserOwnedRegularFile(regular, folder + QStringLiteral("/copy1"))) << "never overwrites";
    QDir(folder).removeRecursively();
}
