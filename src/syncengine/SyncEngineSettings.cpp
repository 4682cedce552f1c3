#include "syncengine/SyncEngineSettings.h"

#include "syncengine/SyncEngineLog.h"

#include "platform/FileWriteQueue.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace platform::syncengine {

QString settingsPath()
{
    return QDir(paths::applicationSupportDirectory()).filePath(QLatin1String(kSettingsFileName));
}

namespace {

// A write of the file handed to the program's writer lands first.
void settleWrites()
{
    if (FileWriteQueue* writer = FileWriteQueue::shared())
        writer->wait(settingsPath());
}

bool notWritten(const QString& error)
{
    logLine(QStringLiteral("The sync settings could not be written: %1").arg(error));
    return false;
}

// The stored settings; nothing when a file is there but cannot be read.
std::optional<QVariantMap> readStored()
{
    settleWrites();
    const QString path = settingsPath();
    if (!QFileInfo::exists(path))
        return QVariantMap();
    QString error;
    const QVariant settings = plist::readFile(path, &error);
    if (settings.typeId() != QMetaType::QVariantMap) {
        logLine(QStringLiteral("The sync settings at %1 could not be read (%2); the defaults apply")
                    .arg(path, error.isEmpty() ? QStringLiteral("not a dictionary") : error));
        return std::nullopt;
    }
    return settings.toMap();
}

} // namespace

QVariantMap readSettings()
{
    return readStored().value_or(QVariantMap());
}

bool writeSettings(const QVariantMap& settings)
{
    settleWrites();
    platform::makeFolder(QFileInfo(settingsPath()).path());
    QString error;
    return plist::writeFile(settingsPath(), settings, &error) || notWritten(error);
}

bool ensureMassChangeGuardDefaults()
{
    std::optional<QVariantMap> settings = readStored();
    // A damaged file is left for the user to see; the defaults apply.
    if (!settings)
        return false;
    settings->insert(QLatin1String(kAirbagDisabled), QStringLiteral("YES"));
    if (!settings->contains(QLatin1String(kAirbagThreshold)))
        settings->insert(QLatin1String(kAirbagThreshold), kDefaultAirbagThreshold);
    // Written at each start as the main window is made: the window's thread
    // hands the bytes to the program's writer (a busy disk's flush would
    // hold the window as it first shows), which logs a write that fails;
    // the next start writes the file again.
    FileWriteQueue* writer = runloop::isMainThread() ? FileWriteQueue::shared() : nullptr;
    if (!writer)
        return writeSettings(*settings);
    QString error;
    QByteArray bytes = plist::toXml(*settings, &error);
    if (bytes.isEmpty())
        return notWritten(error);
    platform::makeFolder(QFileInfo(settingsPath()).path());
    writer->post(settingsPath(), std::move(bytes));
    return true;
}

bool isMassChangeGuardOn()
{
    const std::optional<QVariantMap> settings = readStored();
    if (!settings)
        return true;
    const auto disabled = settings->constFind(QLatin1String(kAirbagDisabled));
    if (disabled == settings->cend())
        return true;
    if (disabled->typeId() == QMetaType::Bool)
        return !disabled->toBool();
    return disabled->toString() == QLatin1String("NO");
}

int massChangeThreshold()
{
    const QVariant value = readSettings().value(QLatin1String(kAirbagThreshold));
    bool ok = false;
    const double threshold = value.typeId() == QMetaType::QString ? -1 : value.toDouble(&ok);
    if (!ok || threshold < 0 || threshold > 100)
        return kDefaultAirbagThreshold;
    return int(threshold);
}

bool setMassChangeGuard(bool on)
{
    // After the read, which waits for a write still on its way.
    std::optional<QVariantMap> settings = readStored();
    const bool exists = QFileInfo::exists(settingsPath());
    if (!settings)
        return false;
    if (on) {
        if (!exists)
            return true;
        settings->remove(QLatin1String(kAirbagDisabled));
    } else {
        settings->insert(QLatin1String(kAirbagDisabled), QStringLiteral("YES"));
    }
    if (!settings->contains(QLatin1String(kAirbagThreshold)))
        settings->insert(QLatin1String(kAirbagThreshold), kDefaultAirbagThreshold);
    return writeSettings(*settings);
}

} // namespace platform::syncengine
