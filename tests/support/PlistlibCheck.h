#pragma once

// Python's plistlib as an independent reader of the property lists we write.

#include "HangGuard.h"

#include <QProcess>
#include <QStringList>

namespace testing_support {

// plistlib reads each file in one run of python3; answers the error text of
// the first file it cannot read ("" when it reads them all).
inline QString plistlibError(const QStringList& paths)
{
    QProcess python;
    python.start(systemPython(), QStringList{QStringLiteral("-c"),
                                             QStringLiteral("import plistlib, sys\n"
                                                            "for path in sys.argv[1:]:\n"
                                                            "    try:\n"
                                                            "        with open(path, 'rb') as f: plistlib.load(f)\n"
                                                            "    except Exception as e:\n"
                                                            "        sys.exit(f'{path}: {e!r}')\n")} +
                                                 paths);
    if (!python.waitForStarted(kHangGuardMs))
        return QStringLiteral("python3 did not start: ") + python.errorString();
    if (!python.waitForFinished(kHangGuardMs)) {
        python.kill();
        python.waitForFinished();
        return QStringLiteral("python3 hung");
    }
    if (python.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("python3 crashed");
    return python.exitCode() == 0 ? QString() : QString::fromUtf8(python.readAllStandardError());
}

inline QString plistlibError(const QString& path)
{
    return plistlibError(QStringList{path});
}

} // namespace testing_support
