/*
 * Gathers logs, crash lists, journal extracts and, on request, device data into a report folder,
 * zips it, and hands the archive to a mail program or opens the reports folder.
 * QVCreateLogFileReportSince works in a fixed order: old output is cleared, files are copied and
 * tools run, notes are written, then the folder is zipped and removed. The gathering tools come
 * from the replaceable QVReportTools set, while zip is looked up and run directly. These runs have
 * a time limit and leave the main thread for a worker.
 */
#include "foundation/LogReport.h"

#include "foundation/FoundationLog.h"
#include "foundation/MoreUNIX.h"
#include "foundation/QVFileLog.h"
#include "foundation/QVReporter.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kJournalTool = "journalctl";
constexpr const char* kDeviceDatabaseTool = "udevadm";
constexpr const char* kUsbListTool = "lsusb";
constexpr const char* kZipTool = "zip";
constexpr const char* kMailTool = "xdg-email";
constexpr const char* kCrashTool = "coredumpctl";

// Waits for a started process up to timeLimitMs; kills one still running.
QVToolRun finishWithin(QProcess& process, int timeLimitMs)
{
    // The start has QProcess's own waiting time; timeLimitMs counts only after it. Finished means
    // just that the program ended in time, whatever its exit code.
    if (!process.waitForStarted())
        return QVToolRun::NotStarted;
    if (process.waitForFinished(timeLimitMs))
        return QVToolRun::Finished;
    process.kill();
    // Collects the killed child, so the QProcess is not destroyed while its program still runs.
    process.waitForFinished();
    return QVToolRun::TimedOut;
}

QString runProcessForOutput(const QString& program, const QStringList& args, int timeLimitMs)
{
    QProcess process;
    // With no input to read, a tool that asks for some gets end of file instead of waiting until
    // the time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (finishWithin(process, timeLimitMs) != QVToolRun::Finished)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs work on a worker thread; a caller on the main thread keeps its event
// loop running meanwhile, holding back user input, so the window stays drawn
// and its timers run but nothing new can be started from it.
template <typename Result>
Result runAwayFromMainThread(const std::function<Result()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On other threads, or without an application object, the work runs in place and blocks the
    // caller.
    if (!app || QThread::currentThread() != app->thread())
        return work();
    Result result{};
    QEventLoop loop;
    std::thread worker([&] {
        result = work();
        // Queued, so the quit is delivered by the loop itself. If work ends before exec starts,
        // the request waits in the event queue, whereas a direct quit would be lost and exec would
        // go on waiting.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker uses result and loop by reference, so it must have ended before either goes away.
    // The join also makes the result complete here, even if something else ended the loop early.
    worker.join();
    return result;
}

QString mainName()
{
    return platform::bundle::applicationName();
}

QString reportsFolder()
{
    return platform::paths::mapHomePath(QString::fromLatin1(qvreport::kReportsFolder));
}

// Copies without overwriting; failures leave the file out.
void copyInto(const QString& source, const QString& folder)
{
    QFile::copy(source, folder + QLatin1Char('/') + QFileInfo(source).fileName());
}

// What the report left out or could not gather, written into the report.
class ReportNotes {
public:
    explicit ReportNotes(QString path)
        : m_path(std::move(path))
    {
    }
    void add(const QString& line) { m_lines << line; }
    // Writes the whole list each time, so it can be called again after more notes were added. With
    // no notes the file holds a single line break.
    void write() const
    {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write((m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

private:
    QString m_path;
    QStringList m_lines;
};

QString noteForRun(QVToolRun run, const QString& fileName, const QString& program, int timeLimitMs)
{
    switch (run) {
    case QVToolRun::Finished:
        break;
    case QVToolRun::NotStarted:
        return QStringLiteral("%1: %2 could not be run").arg(fileName, program);
    case QVToolRun::TimedOut:
        // A limit of 1500 ms is shown as 1.5 s.
        return QStringLiteral("%1: %2 did not finish within %3 s, stopped")
            .arg(fileName, program, QString::number(timeLimitMs / 1000.0));
    }
    return QString();
}

void runTool(const QString& name, const QStringList& args, const QString& outputPath, ReportNotes& notes)
{
    QVReportTools& tools = QVReportToolsInUse();
    const QString program = tools.findProgram(name);
    const QString fileName = QFileInfo(outputPath).fileName();
    if (program.isEmpty()) {
        notes.add(QStringLiteral("%1: %2 is not installed, left out").arg(fileName, name));
        return;
    }
    // The limit and the function are copied on the calling thread, because the event loop that
    // runs meanwhile may run code that replaces the shared tool set, and the worker must not read
    // it then.
    const int limit = tools.toolTimeLimitMs;
    const auto runTask = tools.runTask;
    const QVToolRun run = runAwayFromMainThread<QVToolRun>([&] { return runTask(program, args, outputPath, limit); });
    const QString note = noteForRun(run, fileName, program, limit);
    if (!note.isEmpty())
        notes.add(note);
}

// The crash list of the running program, where the system keeps one.
void addCrashReports(const QString& folder, long seconds, ReportNotes& notes)
{
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty() || QVReportToolsInUse().findProgram(QString::fromLatin1(kCrashTool)).isEmpty()) {
        notes.add(QStringLiteral("Crash logs: this system keeps none for the program, left out"));
        return;
    }
    // A negative seconds becomes a relative time: -86400 asks for the last day.
    runTool(QString::fromLatin1(kCrashTool),
            {QStringLiteral("--no-pager"), QStringLiteral("--since"), QString::number(seconds), QStringLiteral("info"),
             executable},
            folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kCrashFile), notes);
}

QStringList messagesArguments(const QString& sender, long seconds)
{
    // Doubles the span, so -86400 becomes -172800, the last two days, and narrows the entries to
    // one sender by its journal field.
    return { QStringLiteral("--no-pager"), QStringLiteral("--since"), QString::number(2 * seconds),
             QStringLiteral("SYSLOG_IDENTIFIER=") + sender };
}

QString mailBody()
{
    return QStringLiteral("Computer: %1\nSystem: %2\n\nPhone model: \nPhone language: \nProblem description: \n\n")
        .arg(QSysInfo::currentCpuArchitecture(), QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion());
}

} // namespace

QVReportTools QVDefaultReportTools()
{
    QVReportTools tools;
    tools.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    tools.runTask = writeTaskConsole;
    tools.startDetached = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    tools.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Gives the desktop file registered for mailto links, or an empty string when xdg-mime is
    // absent, does not start or runs too long.
    tools.defaultMailHandler = [](int timeLimitMs) {
        const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (mime.isEmpty())
            return QString();
        return runProcessForOutput(
            mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")},
            timeLimitMs);
    };
    return tools;
}

QVReportTools& QVReportToolsInUse()
{
    static QVReportTools tools = QVDefaultReportTools();
    return tools;
}

void QVSetReportTools(QVReportTools tools)
{
    QVReportToolsInUse() = std::move(tools);
}

QVToolRun writeTaskConsole(const QString& program, const QStringList& args, const QString& outputPath, int timeLimitMs)
{
    {
        // Creates or empties the file first, so an unwritable path is reported before the program
        // is started. The scope closes it again before QProcess opens the same path.
        QFile output(outputPath);
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QVToolRun::NotStarted;
    }
    QProcess process;
    process.setStandardOutputFile(outputPath, QIODevice::Truncate);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    return finishWithin(process, timeLimitMs);
}

bool QVCopyUserOwnedRegularFile(const QString& source, const QString& destination)
{
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
    // hanging on a pipe that has no writer.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Checked on the open descriptor and not on the path, so the file tested is the one copied
    // even if the path is changed in between.
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(in);
        return false;
    }
    // O_EXCL fails when the destination exists, a link included, and 0600 gives access to the
    // copy's owner alone.
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const bool ok = MFMoreUNIXCopyDescriptorToDescriptor(in, out, nullptr) == 0;
    ::close(in);
    ::close(out);
    if (!ok)
        QFile::remove(destination);
    return ok;
}

QString QVCreateLogFileReportSince(long seconds)
{
    QVReporter& reporter = QVReporter::sharedQVReporter();
    const QString main = mainName();
    const QString owner = QVFileLog::getBundleName();
    const QString app = reporter.appName();
    const QString report = reporter.packageName().isEmpty() ? owner : reporter.packageName();
    // True when the reporting program is not the main one; without this test the same messages
    // would be gathered twice into the same file.
    const bool extra = !app.isEmpty() && app != main;
    const bool ownerIsMain = owner == main;

    const QString parent = reportsFolder();
    const QString folder = QString::fromLatin1(qvreport::kReportFolderFormat).arg(parent, report);
    const QString zip = folder + QStringLiteral(".zip");
    // The mkdir below fails on an existing folder, and a zip left from before would be added to,
    // or mistaken for the new one.
    QDir(folder).removeRecursively();
    QFile::remove(zip);

    if (!platform::makeFolder(parent) || !QDir().mkdir(folder)) {
        qCWarning(lcFoundation).noquote() << QStringLiteral("couldn't create directory: %1").arg(folder);
        return QString();
    }
    ReportNotes notes(folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kNotesFile));

    // The named logs, flattened; a private log's current file stays out.
    const QString logs = QVFileLog::logFolder(owner);
    QDirIterator it(logs, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(logs).relativeFilePath(path);
        const QFileInfo info(relative);
        // Rebuilds the log's name from its path: net/http.log gives net/http, and main.log gives
        // main. Only the last suffix goes, so main.1.log gives main.1, a different name from the
        // current file's.
        const QString baseName = info.path() == QLatin1String(".") ? info.completeBaseName()
                                                                   : info.path() + QLatin1Char('/') + info.completeBaseName();
        const std::shared_ptr<QVFileLog> log = QVFileLog::sharedLogWithName(baseName);
        if (log && log->isPrivate())
            continue;
        copyInto(path, folder);
    }

    addCrashReports(folder, seconds, notes);

    if (const std::optional<QStringList> params = reporter.sysLogParams()) {
        runTool(QString::fromLatin1(kJournalTool), *params,
                folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kDefinedFileFormat).arg(report), notes);
    }

    // The file name carries the span: -1800 gives 30 minutes, the sign being dropped.
    const QString sinceFile = seconds == -86400
        ? QString::fromLatin1(qvreport::kLast24HoursFile)
        : QString::fromLatin1(qvreport::kLastMinutesFileFormat).arg(std::labs(seconds / 60));
    runTool(QString::fromLatin1(kJournalTool),
            { QStringLiteral("--no-pager"), QStringLiteral("--since"), QString::number(seconds) },
            folder + QLatin1Char('/') + sinceFile, notes);

    runTool(QString::fromLatin1(kJournalTool), messagesArguments(main, seconds),
            folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kMessagesFileFormat).arg(main), notes);

    if (reporter.logIORegistry()) {
        const QString output = folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kRegistryFile);
        QVReportTools& tools = QVReportToolsInUse();
        // runTool looks the program up again, so with neither tool installed the note names the
        // second one.
        if (!tools.findProgram(QString::fromLatin1(kDeviceDatabaseTool)).isEmpty())
            runTool(QString::fromLatin1(kDeviceDatabaseTool), { QStringLiteral("info"), QStringLiteral("--export-db") }, output, notes);
        else
            runTool(QString::fromLatin1(kUsbListTool), { QStringLiteral("-v") }, output, notes);
    }

    if (extra) {
        runTool(QString::fromLatin1(kJournalTool), messagesArguments(app, seconds),
                folder + QLatin1Char('/') + QString::fromLatin1(qvreport::kMessagesFileFormat).arg(app), notes);
    }

    // The checked copy is used here, so a link, a pipe or another user's file at that path is left
    // out, without a note.
    const QString trace = QString::fromLatin1(qvreport::kTraceFile);
    QVCopyUserOwnedRegularFile(trace, folder + QLatin1Char('/') + QFileInfo(trace).fileName());

    // The settings file is the main program's, so it is added only when the logs are that
    // program's too.
    if (ownerIsMain && !platform::bundle::mainBundleIdentifier().isEmpty())
        copyInto(platform::UserDefaults::standard().filePath(), folder);

    // Must come before zipping, so that the archive contains the notes.
    notes.write();

    const QString zipTool = QStandardPaths::findExecutable(QString::fromLatin1(kZipTool));
    if (!zipTool.isEmpty()) {
        const int limit = QVReportToolsInUse().zipTimeLimitMs;
        // The option -j stores the files without their folder path and -q keeps zip quiet; its
        // standard output goes to the null device.
        const QVToolRun run = runAwayFromMainThread<QVToolRun>([&] {
            return writeTaskConsole(zipTool,
                                    {QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("-q"), zip, folder},
                                    QProcess::nullDevice(), limit);
        });
        if (run != QVToolRun::Finished) {
            // The report stays unpacked; a part-written archive is no report.
            QFile::remove(zip);
            notes.add(noteForRun(run, QFileInfo(zip).fileName(), zipTool, limit));
            notes.write();
        }
    } else {
        qCWarning(lcFoundation).noquote()
            << QStringLiteral("zip is not installed; the report stays unpacked in %1").arg(folder);
    }

    // The folder is deleted only once an archive exists, so the report survives in one form or the
    // other.
    if (QFileInfo::exists(zip))
        QDir(folder).removeRecursively();
    reporter.setPathToZipFile(zip);
    return zip;
}

QString QVCreateLogFileReport()
{
    return QVCreateLogFileReportSince(-86400);
}

int getDefaultEmailer()
{
    QVReportTools& tools = QVReportToolsInUse();
    if (!tools.defaultMailHandler)
        return 0;
    const auto handler = tools.defaultMailHandler;
    const int limit = tools.mailQueryTimeLimitMs;
    return runAwayFromMainThread<QString>([&] { return handler(limit); }).isEmpty() ? 0 : 1;
}

bool QVSendLogFileReport(int kind)
{
    QVReporter& reporter = QVReporter::sharedQVReporter();
    // Reuses the last archive if it still exists, and builds a one-day report otherwise.
    if (reporter.pathToZipFile().isEmpty() || !QFileInfo::exists(reporter.pathToZipFile()))
        QVCreateLogFileReportSince(-86400);
    const QString zip = reporter.pathToZipFile();
    QString recipient = reporter.recipient();
    if (zip.isEmpty())
        return false;
    // An address that starts like an option is never handed to the mail tool.
    if (recipient.isEmpty() || recipient.startsWith(QLatin1Char('-')))
        recipient = QString::fromLatin1(qvreport::kDefaultRecipient);
    // Kind 3 lets the system decide: it becomes 1, the mail tool, when a mail handler is
    // registered, and 0, opening the folder, when not.
    if (kind == 3)
        kind = getDefaultEmailer();

    QVReportTools& tools = QVReportToolsInUse();
    if (kind == 1 || kind == 2) {
        const QString mailer = tools.findProgram(QString::fromLatin1(kMailTool));
        if (mailer.isEmpty())
            return false;
        return tools.startDetached(mailer, { QStringLiteral("--utf8"), QStringLiteral("--body"), mailBody(),
                                             QStringLiteral("--attach"), zip, recipient });
    }
    return tools.openUrl(QUrl::fromLocalFile(reportsFolder()));
}
