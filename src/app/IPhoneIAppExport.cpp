/*
 * Feeds files one at a time to an external program, with a command line built from a template.
 * exportFiles() loads the template, settles which program to run and queues the files; a timer
 * then calls sendNext(), which starts one process and returns to the event loop, and
 * commandEnded() takes its result. The timer, the queue and the process slot together make up the
 * running state, so an export needs an event loop to advance. The free functions at the end run a
 * single command instead and block until it has ended.
 */
#include "app/IPhoneIAppExport.h"

#include "app/DesktopMimeApplications.h"
#include "foundation/LaunchApplication.h"
#include "foundation/MoreProcesses.h"
#include "foundation/NamedLog.h"

#include "app/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// One setting for the whole program: a change applies to the next template that any exporter
// loads.
QString& templateFolderSetting()
{
    static QString folder = QLatin1String(IPhoneIAppExport::kTemplateFolder);
    return folder;
}

void logFailure(const QString& why)
{
    QVLOG(qvlog::kXT, QStringLiteral("SendAppleScript: (%1)").arg(why));
}

// An installed program: an absolute path to an executable file, or a name
// found in PATH; empty when neither.
QString installedProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    // A relative path such as "bin/tool" is refused, since its meaning would depend on the current
    // folder; a bare "tool" is looked up in PATH.
    return program.contains(QLatin1Char('/')) ? QString() : QStandardPaths::findExecutable(program);
}

// The reason a finished command failed; empty for success.
QString failureOf(QProcess& process)
{
    // Tested first, because exit status and exit code mean nothing for a process that never ran.
    if (process.error() == QProcess::FailedToStart)
        return QStringLiteral("%1 did not start: %2").arg(process.program(), process.errorString());
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1 crashed").arg(process.program());
    if (process.exitCode() != 0) {
        // Only the error output is there to read, as standard output goes to the null device. Exit
        // code 3 with the text "no album" gives "<program> ended with 3: no album"; longer text is
        // cut at 500 characters.
        const QString output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return QStringLiteral("%1 ended with %2%3")
            .arg(process.program())
            .arg(process.exitCode())
            .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output.left(500));
    }
    return {};
}

} // namespace

IPhoneIAppExport::IPhoneIAppExport(QString templateName, QString mimeType, quint32 creator)
    : _templateName(std::move(templateName))
    , _mimeType(std::move(mimeType))
    , _creator(creator)
{
    _timer.setCallback([this] { sendNext(); });
}

IPhoneIAppExport::~IPhoneIAppExport()
{
    // The timer callback and the process handlers hold this object's address, so both must be
    // silenced before the members go.
    stop();
}

void IPhoneIAppExport::setTemplateFolder(const QString& folder)
{
    templateFolderSetting() = folder.isEmpty() ? QLatin1String(kTemplateFolder) : folder;
}

QString IPhoneIAppExport::templateFolder()
{
    return templateFolderSetting();
}

std::optional<QStringList> IPhoneIAppExport::loadTemplate(const QString& name, int* error, QString* message)
{
    const QString path = templateFolder() + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(kTemplateType);
    QFile file(path);
    // The name is checked before the file is opened: a slash could lead out of the template
    // folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = kTemplateMissing;
        *message = QStringLiteral("no export template %1").arg(path);
        return std::nullopt;
    }
    QStringList words;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The lines "# note", "%application", "--add" and "%file" give three words. An argument
        // can therefore be neither empty nor start with "#".
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            words.append(line);
    }
    // A first word that holds the file placeholder would make the exported file itself the program
    // to run.
    if (words.isEmpty() || words.first().contains(QLatin1String(kFileWord))) {
        *error = kNoProgram;
        *message = QStringLiteral("export template %1 names no program").arg(path);
        return std::nullopt;
    }
    return words;
}

QStringList IPhoneIAppExport::commandForFile(const QStringList& words, const QString& application, const QString& file)
{
    QStringList command;
    for (int n = 0; n < words.size(); ++n) {
        QString word = words.at(n);
        if (n == 0 && word == QLatin1String(kApplicationWord)) {
            command.append(application);
            continue;
        }
        // One pass over the word: a file name holding "%application" stays
        // as it is.
        QString filled;
        // Inserted text goes into the result only, and the position moves on in the template word,
        // so it is not scanned again. For the file "/tmp/a b.jpg" the word "--in=%file" becomes
        // "--in=/tmp/a b.jpg", one argument despite the space.
        for (int at = 0; at < word.size();) {
            if (word.mid(at).startsWith(QLatin1String(kFileWord))) {
                filled += file;
                at += int(qstrlen(kFileWord));
            } else if (word.mid(at).startsWith(QLatin1String(kApplicationWord))) {
                filled += application;
                at += int(qstrlen(kApplicationWord));
            } else {
                filled += word.at(at++);
            }
        }
        command.append(filled);
    }
    return command;
}

bool IPhoneIAppExport::exportFiles(const QStringList& files, IPhoneIAppExportSender* sender)
{
    // Comes before the sender is replaced, so a refused call cannot redirect the errors of the
    // export under way.
    if (isRunning())
        return false;
    // Not owned: the sender has to stay alive while the export can still report to it. It is set
    // before the template is loaded so that an early failure reaches it too.
    _sender = sender;
    int error = 0;
    QString message;
    const std::optional<QStringList> words = loadTemplate(_templateName, &error, &message);
    if (!words)
        return fail(QString(), error, message);
    _words = *words;
    const QString& program = _words.first();
    if (program == QLatin1String(kApplicationWord)) {
        _application = desktopmime::applicationForMimeType(_mimeType);
        if (_application.isEmpty())
            return fail(QString(), kNoProgram, QStringLiteral("the desktop names no program for %1").arg(_mimeType));
        // The launch below is given only the creator code, so the program has to be registered
        // under that code first.
        registerCreatorApplications(_creator, {_application});
        // A program that hands over to its running copy and ends at once is
        // started all the same; only a start that failed counts.
        const int launched = LaunchAppAndMakeFront(_creator);
        if (launched == launchstatus::kLaunchFailed || launched == launchstatus::kApplicationNotFound)
            return fail(QString(), launched, QStringLiteral("%1 did not start").arg(_application));
    } else {
        _application.clear();
        const QString installed = installedProgram(program);
        if (installed.isEmpty())
            return fail(QString(), kNoProgram, QStringLiteral("%1 is not installed").arg(program));
        // The resolved path replaces the name, so PATH is searched once and not for every file.
        _words.first() = installed;
    }
    // Queued only after the template and program checks have passed; a failed start leaves nothing
    // behind to send. An empty list still counts as started, and the first tick then stops the
    // timer.
    _files = files;
    if (_sender)
        _sender->exportDidStart(*this);
    _timer.start(kSendInterval, true);
    return true;
}

void IPhoneIAppExport::stop()
{
    _timer.stop();
    _files.clear();
    if (_process) {
        // The slot is emptied first, then the handlers are cut off, so the kill below is not
        // reported to the sender as a failed command.
        QProcess* process = _process.release();
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        process->deleteLater();
    }
}

// The fixed false lets exportFiles() report and return in one statement; commandEnded() ignores
// it.
bool IPhoneIAppExport::fail(const QString& file, int error, const QString& message)
{
    logFailure(message);
    if (_sender)
        _sender->exportError(*this, file, error, message);
    return false;
}

void IPhoneIAppExport::sendNext()
{
    // A tick that comes while a command still runs does nothing, which keeps the commands strictly
    // one after another.
    if (_process)
        return;
    if (_files.isEmpty()) {
        _timer.stop();
        return;
    }
    const QString file = _files.takeFirst();
    const QStringList command = commandForFile(_words, _application, file);
    _process = std::make_unique<QProcess>();
    QProcess* process = _process.get();
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    const auto ended = [this, process, file] {
        // The process that ended must still be the current one; a late signal from a process
        // already let go is dropped.
        if (_process.get() != process)
            return;
        const QString why = failureOf(*process);
        // This runs inside a signal of the process itself, so deletion has to wait for the event
        // loop. The slot is free before commandEnded() runs, and the next tick can start the next
        // file.
        _process.release()->deleteLater();
        process->disconnect();
        commandEnded(file, why.isEmpty() ? 0 : kCommandFailed, why);
    };
    QObject::connect(process, &QProcess::finished, ended);
    // QProcess sends no finished signal when the start fails, so that case is caught here. A crash
    // sends both signals and is left to finished.
    QObject::connect(process, &QProcess::errorOccurred, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    process->start();
}

void IPhoneIAppExport::commandEnded(const QString& file, int error, const QString& message)
{
    // A failed file is reported, and the files after it are still sent.
    if (error != 0)
        fail(file, error, message);
    // Stopping here makes isRunning() false as soon as the last command has ended, without waiting
    // for another tick.
    if (_files.isEmpty())
        _timer.stop();
}

bool sendAppleScript(const QStringList& command, double timeoutSeconds)
{
    return sendAppleScriptWithErrResult(command, nullptr, timeoutSeconds) == 0;
}

int sendAppleScriptWithErrResult(const QStringList& command, QString* message, double timeoutSeconds)
{
    // Keeps the log line, the caller's message and the returned code together for each way of
    // failing.
    const auto failed = [message](int error, const QString& why) {
        logFailure(why);
        if (message)
            *message = why;
        return error;
    };
    if (command.isEmpty() || command.first().isEmpty())
        return failed(IPhoneIAppExport::kNoProgram, QStringLiteral("no program"));
    const QString program = installedProgram(command.first());
    if (program.isEmpty())
        return failed(IPhoneIAppExport::kNoProgram, QStringLiteral("%1 is not installed").arg(command.first()));
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, command.mid(1));
    // Qt counts in milliseconds: the default of 30.0 seconds becomes 30000.
    if (!process.waitForStarted(int(timeoutSeconds * 1000)))
        return failed(IPhoneIAppExport::kCommandFailed, failureOf(process));
    if (!process.waitForFinished(int(timeoutSeconds * 1000))) {
        process.kill();
        // Gives the killed process a moment to end before the local QProcess is destroyed.
        process.waitForFinished(1000);
        return failed(IPhoneIAppExport::kCommandFailed, QStringLiteral("%1 did not end in time").arg(program));
    }
    const QString why = failureOf(process);
    if (!why.isEmpty())
        return failed(IPhoneIAppExport::kCommandFailed, why);
    // Clears text left from an earlier call, so that success never comes with a reason for
    // failure.
    if (message)
        message->clear();
    return 0;
}
