#pragma once

#include "HangGuard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Debian's gammu as the outside client of a simulated phone: a configuration
// for the phone's tty in a folder, and a run of gammu with it.
namespace testing_support {

// Writes folder/gammurc for the device ("at", or "atobex" for OBEX phones);
// answers its path, or an empty string when it could not be written.
inline QString writeGammuConfig(const QString& folder, const QString& device, const QByteArray& model = QByteArray())
{
    const QString config = QDir(folder).filePath(QStringLiteral("gammurc"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QByteArray text = "[gammu]\ndevice = " + QFile::encodeName(device) + "\nconnection = at\n";
    if (!model.isEmpty())
        text += "model = " + model + "\n";
    return file.write(text) == text.size() ? config : QString();
}

// Runs gammu with the configuration and the arguments; answers what it wrote
// on both channels. A run that does not end within a minute is killed.
inline QString runGammu(const QString& config, const QStringList& arguments)
{
    QProcess gammu;
    gammu.start(QStringLiteral("gammu"), QStringList{QStringLiteral("-c"), config} + arguments);
    if (!gammu.waitForFinished(testing_support::kHangGuardMs)) {
        gammu.kill();
        gammu.waitForFinished();
    }
    return QString::fromUtf8(gammu.readAllStandardOutput() + gammu.readAllStandardError());
}

// Has gammu store a text message from sender in the phone's inbox, unread
// or read; answers what gammu wrote.
inline QString saveInboxSms(const QString& config, const QString& sender, const QString& text, bool unread = true)
{
    return runGammu(config,
                    {QStringLiteral("savesms"), QStringLiteral("TEXT"), QStringLiteral("-folder"), QStringLiteral("1"),
                     unread ? QStringLiteral("-unread") : QStringLiteral("-read"), QStringLiteral("-sender"), sender,
                     QStringLiteral("-text"), text});
}

} // namespace testing_support
