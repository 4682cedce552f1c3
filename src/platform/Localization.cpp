/*
 * Looks up texts in tables that are loaded from JSON resources on first use and then kept. The
 * count functions build a key with an ending per count, try it through localizedString and fall
 * back to the plain key. Problems in a file are logged and leave the rest of the table usable.
 */
#include "platform/Localization.h"

#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

namespace platform {

namespace {

using Table = QHash<QString, QString>;

void mergeFile(const QString& path, Table* table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform, "Localization: cannot open %s", qPrintable(path));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcPlatform, "Localization: %s is not a JSON object (%s)", qPrintable(path),
                  qPrintable(error.errorString()));
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            qCWarning(lcPlatform, "Localization: %s: the value of \"%s\" is not a string", qPrintable(path),
                      qPrintable(it.key()));
            continue;
        }
        const QString text = it.value().toString();
        const auto existing = table->constFind(it.key());
        if (existing != table->constEnd() && *existing != text)
            qCWarning(lcPlatform, "Localization: %s: \"%s\" already has another text", qPrintable(path),
                      qPrintable(it.key()));
        // Replaces an earlier text, so the file merged last wins; the same text given twice passes
        // without a warning.
        table->insert(it.key(), text);
    }
}

// Every JSON object file under ":/strings/<table>/" (in name order), and a
// single ":/strings/<table>.json" when there is one.
Table loadTable(const QString& name)
{
    Table table;
    const QString single = QStringLiteral(":/strings/") + name + QStringLiteral(".json");
    if (QFile::exists(single))
        mergeFile(single, &table);
    const QDir folder(QStringLiteral(":/strings/") + name);
    // A table with neither a folder nor a single file gets no names here and stays empty, so its
    // keys answer themselves.
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        mergeFile(folder.filePath(file), &table);
    return table;
}

} // namespace

QString localizedString(const QString& key, const QString& table)
{
    static QMutex mutex;
    static QHash<QString, Table> tables;
    // Held while a table loads too, so two threads asking for a new table load it once and neither
    // sees it half filled.
    QMutexLocker locker(&mutex);
    auto it = tables.find(table);
    if (it == tables.end())
        it = tables.insert(table, loadTable(table));
    return it->value(key, key);
}

QString localizedCountString(const QString& key, qlonglong count, const QString& table)
{
    return localizedCountsString(key, {count}, table);
}

QString localizedCountsString(const QString& key, const QList<qlonglong>& counts, const QString& table)
{
    if (counts.contains(1)) {
        QString form = key;
        for (qlonglong count : counts)
            form += count == 1 ? QStringLiteral("_one") : QStringLiteral("_other");
        const QString text = localizedString(form, table);
        // localizedString answers a missing key with the key itself, so an unchanged form means
        // the table lacks it. Counts 1 and 5 try the key with "_one_other" first; 0 and 5 never
        // come here and take the plain key.
        if (text != form)
            return text;
    }
    return localizedString(key, table);
}

} // namespace platform
