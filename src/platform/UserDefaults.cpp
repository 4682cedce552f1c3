/*
 * Keeps settings in two layers, values saved in a property-list file and registered defaults held
 * in memory, with the saved ones looked up first. Setters change memory and mark it dirty;
 * synchronize() writes the whole saved layer, through the write queue on the main thread if there
 * is one and directly otherwise. The constructor loads the file through reload(), which drops
 * unsaved changes. There is no locking around either layer.
 */
#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/PlatformLog.h"
#include "platform/PropertyList.h"
#include "platform/Values.h"

#include "platform/FileIO.h"
#include "platform/FileWriteQueue.h"
#include "platform/RunLoop.h"

#include <QFile>
#include <QMetaType>
#include <QtDebug>

#include <utility>

namespace platform {

// Only persistent is written to the file. dirty means that it differs from what was last loaded,
// written or handed to the queue.
struct UserDefaults::Impl {
    QString domain;
    QVariantMap registered;
    QVariantMap persistent;
    bool dirty = false;
};

namespace {

// Whether a value can go into a property list (and so into the defaults).
bool isPropertyListValue(const QVariant& value)
{
    QString ignored;
    // Tries the conversion itself and takes empty output as refusal, so this test and saving
    // follow the same rule.
    return !plist::toXml(value, &ignored).isEmpty();
}

} // namespace


UserDefaults& UserDefaults::standard()
{
    // Created on first use, so the bundle identifier must be right by then; it is not read again.
    static UserDefaults defaults(bundle::mainBundleIdentifier());
    return defaults;
}

UserDefaults::UserDefaults(QString domain) : d(std::make_unique<Impl>())
{
    d->domain = std::move(domain);
    reload();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const
{
    // Computed on each call, so a test that moves HOME gets the new place.
    return paths::configHome() + QLatin1Char('/') + QLatin1String(paths::kApplicationName) + QLatin1Char('/')
         + d->domain + QStringLiteral(".plist");
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    // Merges into earlier registrations; for a key registered twice, the later value wins. dirty
    // stays as it is, since defaults are not saved.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        d->registered.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const
{
    auto it = d->persistent.constFind(key);
    if (it != d->persistent.constEnd())
        return *it;
    return d->registered.value(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    if (!isPropertyListValue(value)) {
        qCWarning(lcPlatform, "UserDefaults: the value for \"%s\" (%s) is not a property-list value; not set",
                  qPrintable(key), value.typeName());
        return;
    }
    auto it = d->persistent.find(key);
    // The types are compared too because QVariant finds int 1 and double 1.0 equal, and such a
    // change of type must still be stored. Setting an identical value does not cause a write.
    if (it != d->persistent.end() && it->metaType() == value.metaType() && *it == value)
        return;
    d->persistent.insert(key, value);
    d->dirty = true;
}

void UserDefaults::remove(const QString& key)
{
    // Only the saved value goes; if a default is registered for the key, object() answers that
    // again.
    if (d->persistent.remove(key) > 0)
        d->dirty = true;
}

bool UserDefaults::contains(const QString& key) const
{
    return d->persistent.contains(key) || d->registered.contains(key);
}

QString UserDefaults::string(const QString& key) const
{
    const QVariant value = object(key);
    // Other types give a null string and are not converted: a stored number 5 does not read as
    // "5".
    return values::isString(value) ? value.toString() : QString();
}

bool UserDefaults::boolValue(const QString& key) const
{
    return values::toBool(object(key));
}

int UserDefaults::integer(const QString& key) const
{
    return values::toInt(object(key));
}

double UserDefaults::doubleValue(const QString& key) const
{
    return values::toDouble(object(key));
}

QVariantList UserDefaults::array(const QString& key) const
{
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList)
        return value.toList();
    return {};
}

QVariantMap UserDefaults::dictionary(const QString& key) const
{
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::QVariantMap || value.metaType().id() == QMetaType::QVariantHash)
        return value.toMap();
    return {};
}

QVariantMap UserDefaults::persistentDomain() const
{
    return d->persistent;
}

bool UserDefaults::synchronize()
{
    // The queue is used only on the main thread; other threads write the file themselves before
    // returning.
    FileWriteQueue* writer = runloop::isMainThread() ? FileWriteQueue::shared() : nullptr;
    if (writer) {
        const QString path = filePath();
        // A queued write can fail after dirty was cleared, so a failed path is written again even
        // when nothing has changed since.
        if (!d->dirty && !writer->failed(path))
            return true;
        QString error;
        QByteArray bytes = plist::toXml(d->persistent, &error);
        // Checked before posting, so data that cannot be converted does not replace the file.
        // dirty stays set, and a later call tries again.
        if (bytes.isEmpty()) {
            qCWarning(lcPlatform, "UserDefaults: cannot save %s: %s", qPrintable(d->domain), qPrintable(error));
            return false;
        }
        writer->post(path, std::move(bytes));
        // Cleared when the bytes are handed over, so true here means queued, not yet on disk.
        d->dirty = false;
        return true;
    }
    if (!d->dirty)
        return true;
    QString error;
    if (!plist::writeFile(filePath(), d->persistent, &error)) {
        qCWarning(lcPlatform, "UserDefaults: cannot save %s: %s", qPrintable(d->domain), qPrintable(error));
        return false;
    }
    d->dirty = false;
    return true;
}

void UserDefaults::reload()
{
    // Waits for a write of this file that is still queued; otherwise the read below could return
    // older content.
    if (FileWriteQueue* writer = FileWriteQueue::shared())
        writer->wait(filePath());
    d->persistent.clear();
    d->dirty = false;
    const QString path = filePath();
    if (!QFile::exists(path))
        return;
    QString error;
    const QVariant value = plist::readFile(path, &error);
    if (!value.isValid() || value.metaType().id() != QMetaType::QVariantMap) {
        // Keep a copy of the unreadable file: the next synchronize replaces it.
        const QString copy = path + QStringLiteral(".unreadable");
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(copy);
        QFile::copy(path, copy);
        qCWarning(lcPlatform, "UserDefaults: ignoring %s (copied to %s): %s", qPrintable(path), qPrintable(copy),
                  qPrintable(value.isValid() ? QStringLiteral("not a dictionary") : error));
        return;
    }
    d->persistent = value.toMap();
}

} // namespace platform
