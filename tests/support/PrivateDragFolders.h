#pragma once

// Checks for files the program hands to other programs (drags): they wait in
// the run's private temporary folder, never in a folder of a fixed name in the
// shared temporary folder, which another local user could make first.

#include "platform/PrivateFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// Empty when path lies in the run's private temporary folder and every folder
// from there down to it is the user's alone (owned, no link, mode 0700); else
// what is wrong.
inline std::string privateDragProblem(const QString& path)
{
    const QString root = platform::privateTemporaryDirectory();
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
        return "not in the private temporary folder " + root.toStdString() + ": " + path.toStdString();
    for (QString up = QFileInfo(path).path(); up.size() >= root.size(); up = QFileInfo(up).path()) {
        struct stat status { };
        if (::lstat(QFile::encodeName(up).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700)
            return "a folder on the way is not the user's alone: " + up.toStdString();
    }
    return {};
}

// For its lifetime the shared temporary folder (TMPDIR) is a fresh one where
// "another user" made, open to all, the folders drags used to be written to.
class TakenTemporaryFolder {
public:
    TakenTemporaryFolder()
        : m_had(qEnvironmentVariableIsSet("TMPDIR"))
        , m_old(qgetenv("TMPDIR"))
    {
        ::setenv("TMPDIR", QFile::encodeName(m_folder.path()).constData(), 1);
        const QString application = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
        for (const QString& name :
             {QStringLiteral("Trash"), QStringLiteral("OrganizerSMSList"), QStringLiteral("OrganizerSMS"),
              QStringLiteral("OrganizerContacts"), QStringLiteral("OrganizerEvents"), application,
              QStringLiteral("marvesto-drag-%1").arg(QCoreApplication::applicationPid())}) {
            if (name.isEmpty())
                continue;
            const QString made = m_folder.filePath(name);
            QDir().mkpath(made);
            ::chmod(QFile::encodeName(made).constData(), 0777);
            m_taken.append(made);
        }
    }
    ~TakenTemporaryFolder()
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.constData(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TakenTemporaryFolder(const TakenTemporaryFolder&) = delete;
    TakenTemporaryFolder& operator=(const TakenTemporaryFolder&) = delete;

    // Empty when none of the taken folders holds anything; else the first
    // one that does.
    QString used() const
    {
        for (const QString& folder : m_taken) {
            if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                return folder;
        }
        return {};
    }

private:
    QTemporaryDir m_folder;
    bool m_had;
    QByteArray m_old;
    QStringList m_taken;
};

} // namespace testing_support
