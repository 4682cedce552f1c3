#pragma once

#include "HangGuard.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testing_support {

// A desktop program (khal, khard) run with HOME and the XDG folders under
// home and the given time zone; its exit code (-1 when it did not end
// normally), its output into out.
inline int runDesktopTool(const QString& program, const QStringList& arguments, const QString& home,
                          const QString& zone, QByteArray* out)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(home);
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QLatin1String(name), home + u'/' + QLatin1String(name));
    environment.insert(QStringLiteral("TZ"), zone);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(testing_support::kHangGuardMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    *out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace testing_support
