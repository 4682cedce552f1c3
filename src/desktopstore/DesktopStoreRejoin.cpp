#include "desktopstore/DesktopStore.h"

#include "desktopstore/CalendarItem.h"
#include "desktopstore/DesktopStoreParts.h"
#include "formats/VCardGenerator.h"
#include "platform/FileIO.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncValues.h"

#include <QDir>

// A folder whose state file is gone, damaged or refused, while the hub has
// synced the store before (a folder restored from a backup, copied from
// another computer, or chosen anew): before anything is pushed its calendar
// folders and item files are matched to the records the hub holds, so that
// the store knows them under the hub's identifiers and pushes none of them a
// second time. A calendar folder is the hub's calendar its name is the
// identifier of, else the one of the same title; an item file the record its
// UID names, else the one of the same identity (a contact's name and
// numbers, an event's summary and start, a note's subject and text). Where a matched file and the hub's record differ, a file changed
// after the hub's last session of the store holds the desktop's edit and is
// pushed as one; an older file is behind the hub and takes the hub's record
// in the pull. What matches nothing is new on its side: a file is pushed, a
// record written to a file.
namespace desktopstore {

using namespace parts;
using platform::ISyncRecordEntityNameKey;

namespace {

using Truth = QHash<QString, QVariantMap>;

QString entityOf(const QVariantMap& record)
{
    return record.value(ISyncRecordEntityNameKey).toString();
}

// A value as the hub compares values, as text.
QString normalText(const QVariant& value)
{
    const QVariant normal = platform::syncengine::normalizedValue(value).value_or(value);
    if (normal.typeId() == QMetaType::QDateTime)
        return QString::number(normal.toDateTime().toMSecsSinceEpoch());
    return normal.toString().trimmed();
}

// What tells one contact, event or note from another at a first sync: a
// contact's name (its company for none) and its numbers, an event's or a
// task's summary and start (a phone's events may hold no calendar), a note's
// subject and text. Empty for a record that holds none of them.
QString identityOf(const QVariantMap& main, const std::function<QVariantMap(const QString&)>& recordOf)
{
    const QString entity = entityOf(main);
    QStringList parts{entity};
    if (entity == platform::entity::Contact) {
        for (const char* key : {contactkey::kFirstName, contactkey::kMiddleName, contactkey::kLastName})
            parts << normalText(main.value(QLatin1String(key)));
        if (parts.mid(1).join(QString()).isEmpty())
            parts << normalText(main.value(QLatin1String(contactkey::kCompanyName)));
        QStringList numbers;
        for (const QVariant& id : main.value(QLatin1String(contactkey::kPhoneNumbers)).toList()) {
            QString number = normalText(recordOf(id.toString()).value(QStringLiteral("value")));
            number.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            numbers << number;
        }
        numbers.sort();
        parts << numbers.join(QLatin1Char(','));
    } else if (entity == platform::entity::Note) {
        parts << normalText(main.value(QStringLiteral("subject"))) << normalText(main.value(QStringLiteral("content")));
    } else {
        parts << normalText(main.value(QStringLiteral("summary"))) << normalText(main.value(QStringLiteral("start date")));
    }
    return parts.mid(1).join(QString()).isEmpty() ? QString() : parts.join(QChar(0x1f));
}

// The list fields through which a main record names its sub-records.
QStringList listKeysOf(const QString& entity)
{
    QStringList keys;
    if (entity == platform::entity::Contact) {
        for (const QString& sub : contactEntities().mid(1, 4))
            keys << listKeyForEntity(sub);
    } else {
        for (const QString& sub : {platform::entity::Recurrence, platform::entity::AudioAlarm,
                                   platform::entity::DisplayAlarm})
            keys << calendarListKeyForEntity(sub);
    }
    return keys;
}

// A hub record with the sub-records and moved occurrences it holds, as a
// file's records are kept.
QVariantMap itemRecords(const Truth& truth, const QString& id, const QHash<QString, QStringList>& occurrences)
{
    const QVariantMap main = truth.value(id);
    QVariantMap records{{id, main}};
    for (const QString& key : listKeysOf(entityOf(main))) {
        for (const QVariant& sub : main.value(key).toList()) {
            if (truth.contains(sub.toString()))
                records.insert(sub.toString(), truth.value(sub.toString()));
        }
    }
    for (const QString& occurrence : occurrences.value(id))
        records.insert(occurrence, truth.value(occurrence));
    return records;
}

bool isItemEntity(const QString& entity)
{
    return entity == platform::entity::Contact || entity == platform::entity::Event || entity == platform::entity::Task
        || entity == platform::entity::Note;
}

} // namespace

std::optional<DesktopStore::ScanFailure> DesktopStore::rejoin(const platform::ISyncSession& session)
{
    const Truth truth = session.snapshotOfRecordsInTruthWithEntityNames(allEntities());
    const qint64 lastSync = lastSyncDate();
    m_files.clear();
    m_calendars.clear();
    m_groups.clear();
    // Nothing of it is in a state file yet: a pull's plan names all of it.
    m_stateSaved = false;

    // The calendars first: the events read next carry their ids.
    QSet<QString> matched;
    const auto hubCalendarOf = [&](const QString& folder, const QString& title) {
        if (truth.contains(folder) && entityOf(truth.value(folder)) == platform::entity::Calendar)
            return folder;
        for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
            if (entityOf(*it) == platform::entity::Calendar && !matched.contains(it.key())
                && it->value(kTitleKey).toString() == title)
                return it.key();
        }
        return QString();
    };
    const QStringList folders = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        if (name == kContactsFolderName || name == kNotesFolderName)
            continue;
        const std::optional<QByteArray> text = platform::readRegularFile(
            itemPath(name + QLatin1Char('/') + kDisplayNameFile), 4096, platform::Symlinks::Refuse);
        QString title = text ? QString::fromUtf8(*text).trimmed() : QString();
        if (title.isEmpty())
            title = name;
        const QString id = hubCalendarOf(name, title);
        if (id.isEmpty() || matched.contains(id))
            continue;
        matched.insert(id);
        const QVariantMap calendar = truth.value(id);
        m_calendars.insert(name, {id, calendar.value(kTitleKey).toString(), calendar.value(kColorKey).toString()});
    }

    // The hub's items by identity, and the moved occurrences of its events.
    QHash<QString, QStringList> occurrences;
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        const qsizetype dot = it.key().size() - 17;
        if (dot > 0 && it.key().at(dot) == QLatin1Char('.') && truth.contains(it.key().left(dot))
            && entityOf(*it) == entityOf(truth.value(it.key().left(dot))))
            occurrences[it.key().left(dot)].append(it.key());
    }
    QHash<QString, QStringList> byIdentity;
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        if (!isItemEntity(entityOf(*it)))
            continue;
        const QString identity = identityOf(*it, [&](const QString& id) { return truth.value(id); });
        if (!identity.isEmpty())
            byIdentity[identity].append(it.key());
    }

    const Scan read = scan();
    if (read.failure)
        return read.failure;
    FileMap files;
    for (auto it = read.files.cbegin(); it != read.files.cend(); ++it) {
        const FileEntry& entry = *it;
        const QVariantMap main = entry.records.value(entry.recordId).toMap();
        const QString entity = entityOf(main);
        QString hubId;
        if (truth.contains(entry.uid) && entityOf(truth.value(entry.uid)) == entity && !matched.contains(entry.uid)) {
            hubId = entry.uid;
        } else {
            const QString identity =
                identityOf(main, [&](const QString& id) { return entry.records.value(id).toMap(); });
            for (const QString& candidate : byIdentity.value(identity)) {
                if (!matched.contains(candidate)) {
                    hubId = candidate;
                    break;
                }
            }
        }
        if (hubId.isEmpty())
            continue;   // new on the desktop: the scan pushes it
        const QString folder = it.key().section(QLatin1Char('/'), 0, 0);
        const QString calendarId = m_calendars.value(folder).id;
        const std::optional<QByteArray> data = readItemFile(itemPath(it.key()), nullptr);
        if (!data)
            continue;
        matched.insert(hubId);
        const QVariantMap hubRecords = itemRecords(truth, hubId, occurrences);
        FileEntry known{QString(), QByteArray(), entry.uid, hubId, hubRecords, entry.groups};
        const bool edited = lastSync >= 0 && entry.etag.section(QLatin1Char('-'), 0, 0).toLongLong() / 1000000 > lastSync;
        if (edited) {
            // Known as the hub's record as the store writes it: the scan
            // reads the file again and pushes what differs.
            FileEntry written = known;
            if (const std::optional<QVariantMap> records =
                    readItem(writeItem(it.key(), known, *data), folder, calendarId, written, nullptr))
                known.records = *records;
        } else {
            // Known as it is: nothing is pushed, and the pull writes the
            // hub's record over it where they differ.
            FileEntry asRead = known;
            const std::optional<QVariantMap> records = readItem(*data, folder, calendarId, asRead, nullptr);
            if (!records)
                continue;
            known.records = *records;
            known.etag = entry.etag;
            known.hash = entry.hash;
        }
        files.insert(it.key(), known);
    }
    m_files = files;

    // The hub's groups, with the members the folder holds.
    QSet<QString> known;
    for (const FileEntry& entry : std::as_const(m_files))
        known.insert(entry.recordId);
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        const QString name = it->value(kNameKey).toString().trimmed();
        if (entityOf(*it) != platform::entity::Group || name.isEmpty() || m_groups.contains(name))
            continue;
        QStringList members;
        for (const QVariant& member : it->value(kMembersKey).toList()) {
            if (known.contains(member.toString()))
                members << member.toString();
        }
        members.sort();
        m_groups.insert(name, {it.key(), members});
    }
    log(QStringLiteral("Desktop store: no state; %1 files and %2 calendar folders are records the hub holds")
            .arg(m_files.size())
            .arg(m_calendars.size()));
    return std::nullopt;
}

} // namespace desktopstore
