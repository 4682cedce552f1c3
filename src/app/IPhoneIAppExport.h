#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class IPhoneIAppExport;
class QProcess;

// Who started an export hears of its start and of every error.
class IPhoneIAppExportSender {
public:
    virtual ~IPhoneIAppExportSender() = default;
    virtual void exportDidStart(IPhoneIAppExport& exporter) = 0;
    // file is empty for an error before any file (template, program).
    virtual void exportError(IPhoneIAppExport& exporter, const QString& file, int error, const QString& message) = 0;
};

// Hands copied media to one of the desktop's library programs. The command
// for each file comes from a text template of our own: one word per line,
// the program first, then its arguments ("#" starts a comment line).
// "%application" stands for the desktop's program for the export's MIME
// type, "%file" for the file; the file always stays one argument of its own
// and no shell ever sees the command. When the template runs the desktop's
// program, that program is started first through the launch layer; then a
// timer runs one command per file, the next once the last one ended.
class IPhoneIAppExport {
public:
    static constexpr const char* kApplicationWord = "%application";
    static constexpr const char* kFileWord = "%file";
    // The templates shipped with the program.
    static constexpr const char* kTemplateFolder = ":/exports";
    static constexpr const char* kTemplateType = "txt";
    static constexpr double kSendInterval = 0.1;
    // Errors: no template, a template naming no program (or one that is not
    // installed), the command failed.
    static constexpr int kTemplateMissing = -43;
    static constexpr int kNoProgram = -10814;
    static constexpr int kCommandFailed = -2700;

    IPhoneIAppExport(QString templateName, QString mimeType, quint32 creator);
    virtual ~IPhoneIAppExport();
    IPhoneIAppExport(const IPhoneIAppExport&) = delete;
    IPhoneIAppExport& operator=(const IPhoneIAppExport&) = delete;

    const QString& templateName() const { return _templateName; }
    const QString& mimeType() const { return _mimeType; }
    // Where the templates are read from (tests use their own).
    static void setTemplateFolder(const QString& folder);
    static QString templateFolder();

    // The template's words; none (with *error) when it is missing.
    static std::optional<QStringList> loadTemplate(const QString& name, int* error, QString* message);
    // The command of one file: the template's words with the program put in
    // for "%application" and the file for "%file".
    static QStringList commandForFile(const QStringList& words, const QString& application, const QString& file);

    // Starts exporting; false (the error told to the sender, nothing run)
    // when the template or its program is missing or an export runs.
    bool exportFiles(const QStringList& files, IPhoneIAppExportSender* sender);
    void stop();
    bool isRunning() const { return _timer.isActive() || _process; }
    int remainingFiles() const { return int(_files.size()); }

private:
    bool fail(const QString& file, int error, const QString& message);
    void sendNext();
    void commandEnded(const QString& file, int error, const QString& message);

    QString _templateName;
    QString _mimeType;
    quint32 _creator;
    QStringList _words;
    QString _application;
    QStringList _files;
    IPhoneIAppExportSender* _sender = nullptr;
    std::unique_ptr<QProcess> _process;
    platform::Timer _timer;
};

// Runs a command (a program and its arguments, never through a shell) and
// waits for it, at most timeoutSeconds; a failure is logged as
// "SendAppleScript: (<why>)". The first answers success, the second the
// error (0 on success) with the reason in *message.
bool sendAppleScript(const QStringList& command, double timeoutSeconds = 30.0);
int sendAppleScriptWithErrResult(const QStringList& command, QString* message = nullptr, double timeoutSeconds = 30.0);
