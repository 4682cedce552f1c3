#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the Qt warnings (and worse) printed while the object lives, for
// tests that fail on them; the messages still reach the earlier handler.
class WarningCatcher {
public:
    WarningCatcher() : previous_(qInstallMessageHandler(&handle)), outer_(current()) { current() = this; }
    ~WarningCatcher()
    {
        current() = outer_;
        qInstallMessageHandler(previous_);
    }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    // The warnings that contain text.
    QStringList matching(const QString& text) const { return warnings.filter(text); }

    QStringList warnings;

private:
    static WarningCatcher*& current()
    {
        static WarningCatcher* catcher = nullptr;
        return catcher;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WarningCatcher* catcher = current();
        if (catcher && type != QtDebugMsg && type != QtInfoMsg)
            catcher->warnings << message;
        if (catcher && catcher->previous_)
            catcher->previous_(type, context, message);
    }

    QtMessageHandler previous_;
    WarningCatcher* outer_;
};
