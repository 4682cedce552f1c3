#pragma once

// How long a test waits for something real (a process it started, a server
// coming up, a peer's answer) before it takes it for hung. The bound only keeps
// a hung child from holding the run: on a busy machine a check that takes a
// moment when idle can take many seconds, and the test must still pass.

#include <QFile>
#include <QString>

namespace testing_support {

inline constexpr int kHangGuardMs = 300 * 1000;

// Debian's interpreter when present: its standard library is all the checks
// need, and it starts at once, without the wrapper scripts a PATH may put in
// front of python3 (each of those is a chain of shells, slow under load).
inline QString systemPython()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

} // namespace testing_support
