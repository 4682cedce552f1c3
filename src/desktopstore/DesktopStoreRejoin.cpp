#include "desktopstore/DesktopStore.h"

#include "desktopstore/CalendarItem.h"
#include "desktopstore/DesktopStoreParts.h"
#include "formats/VCardGenerator.h"
#include "platform/FileIO.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncValues.h"

#include <QDir>

// A folder whose state file is gone, damaged, refused or older than the
// hub's last session of the store, while the hub has synced the store before
// (a folder restored from a backup, with or without its state file, copied
// from another computer, or chosen anew): before anything is pushed its
// calendar folders and item files are matched to the records the hub holds,
// so that the store knows them under the hub's identifiers and pushes none of
// them a second time. A calendar folder is the hub's calendar its name is the
// identifier of, else the one of the same title; an item file the record its
// UID names (the record's id, or the UID the store gives the files it writes,
// see fileUidOf), else the record an older state knew the file as, else the
// one of the same identity (a contact's name and numbers, an event's summary
// and start, a note's subject and text), else, for a file saved before the
// hub's last session of the store that an older state knew, the one of the
// same name. Where a matched file and the hub's record differ, a file changed
// after that session holds the desktop's edit and is pushed as one; an older
// file is behind the hub and takes the hub's record in the pull. A file no
// state named that is a record by its identity alone (a folder chosen anew, a
// card put back) is no copy of it: the two meet as at a first sync, the
// fields and sub-records only the file holds going to the hub and those only
// the hub holds into the file; where both hold a field, the file's value
// stays and the hub's version is told for the trash. A file that
// matches nothing is new and pushed, however old it is (cards moved in keep
// their times), unless an older state knew it as a record the hub no longer
// holds and it did not change since that session: a record deleted since, and
// removed. A record of the hub's that no file holds is written to a file,
// unless an older state knew its file, the folder is as new as that session
// (nothing in it behind the hub), the record did not change since the store's
// last pull and the folder it belongs in changed since: then the folder
// deleted it, and the deletion is pushed. Without an older state, or without
// the date of that session, nothing is taken for deleted on either side.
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

// What names a contact (its name, else its company), an event or a task (its
// summary) or a note (its subject): the entity name first.
QStringList namePartsOf(const QVariantMap& main)
{
    const QString entity = entityOf(main);
    QStringList parts{entity};
    if (entity == platform::entity::Contact) {
        for (const char* key : {contactkey::kFirstName, contactkey::kMiddleName, contactkey::kLastName})
            parts << normalText(main.value(QLatin1String(key)));
        if (parts.mid(1).join(QString()).isEmpty())
            parts << normalText(main.value(QLatin1String(contactkey::kCompanyName)));
    } else if (entity == platform::entity::Note) {
        parts << normalText(main.value(QStringLiteral("subject")));
    } else {
        parts << normalText(main.value(QStringLiteral("summary")));
    }
    return parts;
}

QString joinedParts(const QStringList& parts)
{
    return parts.mid(1).join(QString()).isEmpty() ? QString() : parts.join(QChar(0x1f));
}

// What tells one contact, event or note from another at a first sync: a
// contact's name (its company for none) and its numbers, an event's or a
// task's summary and start (a phone's events may hold no calendar), a note's
// subject and text. Empty for a record that holds none of them.
QString identityOf(const QVariantMap& main, const std::function<QVariantMap(const QString&)>& recordOf)
{
    const QString entity = entityOf(main);
    QStringList parts = namePartsOf(main);
    if (entity == platform::entity::Contact) {
        QStringList numbers;
        for (const QVariant& id : main.value(QLatin1String(contactkey::kPhoneNumbers)).toList()) {
            QString number = normalText(recordOf(id.toString()).value(QStringLiteral("value")));
            number.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            numbers << number;
        }
        numbers.sort();
        parts << numbers.join(QLatin1Char(','));
    } else if (entity == platform::entity::Note) {
        parts << normalText(main.value(QStringLiteral("content")));
    } else {
        parts << normalText(main.value(QStringLiteral("start date")));
    }
    return joinedParts(parts);
}

// An item's name alone (see namePartsOf); empty for none.
QString nameOf(const QVariantMap& main)
{
    return joinedParts(namePartsOf(main));
}

// Whether two items' records hold the same values, as the hub compares them.
bool sameRecords(const QVariantMap& a, const std::optional<QVariantMap>& b)
{
    if (!b)
        return false;
    const std::optional<QVariant> na = platform::syncengine::normalizedValue(a);
    const std::optional<QVariant> nb = platform::syncengine::normalizedValue(*b);
    return na && nb && *na == *nb;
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

// Whether a sub-record of the file is one the hub holds: the same value (a
// number as a number, whatever its spaces), or the same fields, whatever the
// label.
bool sameSubRecord(QVariantMap a, QVariantMap b, const QString& parentKey)
{
    for (const QString& key : {parentKey, QStringLiteral("type"), QStringLiteral("label")}) {
        a.remove(key);
        b.remove(key);
    }
    const QString value = QStringLiteral("value");
    if (a.contains(value) || b.contains(value)) {
        const auto plain = [&](const QVariantMap& record) {
            QString text = normalText(record.value(value)).toLower();
            if (entityOf(record) == platform::entity::PhoneNumber)
                text.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            return text;
        };
        return plain(a) == plain(b);
    }
    return sameRecords(a, b);
}

platform::SyncChange addOf(const QString& id, const QVariantMap& record)
{
    QVariantList changes{platform::SyncChange::setChange(ISyncRecordEntityNameKey, entityOf(record))};
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() != ISyncRecordEntityNameKey)
            changes.append(platform::SyncChange::setChange(it.key(), it.value()));
    }
    return platform::SyncChange(platform::SyncChange::Add, id, changes);
}

// A file no state named met the hub's record of the same item, as two sides
// meet at a first sync: what only the file holds (a field, an address, a
// second e-mail) goes to the hub, and what only the hub holds comes into the
// file; where both hold a field with other values, the file's value stays,
// whatever its time, and the hub's version of the item is kept for the
// trash (replaced), as a first sync keeps the desktop's value and the
// phone's version. Answers the file's records under the hub's ids (its
// sub-records matched to the hub's, its own under new ids), and the changes
// that carry the file's part to the hub.
struct Meeting {
    QVariantMap fileView;
    QList<platform::SyncChange> pushes;
    bool replaced = false;
};

Meeting meetHubRecord(const QString& hubId, const QVariantMap& hubRecords, const QString& fileId,
                      const QVariantMap& fileRecords)
{
    Meeting meeting;
    const QVariantMap hubMain = hubRecords.value(hubId).toMap();
    const QVariantMap fileMain = fileRecords.value(fileId).toMap();
    const QString entity = entityOf(hubMain);
    const QString parentKey = entity == platform::entity::Contact ? kContactKey : kOwnerKey;
    const QStringList listKeys = listKeysOf(entity);
    QVariantList mainSets;
    QVariantMap viewMain;
    QSet<QString> listed;
    QSet<QString> usedHub;
    for (const QString& listKey : listKeys) {
        const QVariantList hubList = hubMain.value(listKey).toList();
        QVariantList merged = hubList;
        QVariantList view;
        for (const QVariant& fileSubId : fileMain.value(listKey).toList()) {
            listed.insert(fileSubId.toString());
            QVariantMap sub = fileRecords.value(fileSubId.toString()).toMap();
            sub.insert(parentKey, QVariantList{hubId});
            QString id;
            for (const QVariant& hubSubId : hubList) {
                if (!usedHub.contains(hubSubId.toString())
                    && sameSubRecord(sub, hubRecords.value(hubSubId.toString()).toMap(), parentKey)) {
                    id = hubSubId.toString();
                    break;
                }
            }
            if (id.isEmpty()) {
                id = freshId();
                merged.append(id);
                meeting.pushes.append(addOf(id, sub));
            }
            usedHub.insert(id);
            view.append(id);
            meeting.fileView.insert(id, sub);
        }
        if (!view.isEmpty())
            viewMain.insert(listKey, view);
        if (merged.size() != hubList.size())
            mainSets.append(platform::SyncChange::setChange(listKey, merged));
    }
    for (auto it = fileMain.cbegin(); it != fileMain.cend(); ++it) {
        if (listKeys.contains(it.key()))
            continue;
        viewMain.insert(it.key(), it.value());
        if (it.key() == ISyncRecordEntityNameKey)
            continue;
        const auto held = hubMain.constFind(it.key());
        if (held == hubMain.cend()) {
            mainSets.append(platform::SyncChange::setChange(it.key(), it.value()));
        } else if (normalText(*held) != normalText(it.value())) {
            mainSets.append(platform::SyncChange::setChange(it.key(), it.value()));
            meeting.replaced = true;
        }
    }
    meeting.fileView.insert(hubId, viewMain);
    if (!mainSets.isEmpty())
        meeting.pushes.prepend(platform::SyncChange(platform::SyncChange::Modify, hubId, mainSets));
    // The moved occurrences of an event, under the hub's event.
    const QString prefix = fileId + QLatin1Char('.');
    for (auto it = fileRecords.cbegin(); it != fileRecords.cend(); ++it) {
        if (it.key() == fileId || listed.contains(it.key()) || !it.key().startsWith(prefix))
            continue;
        const QString id = hubId + it.key().mid(fileId.size());
        meeting.fileView.insert(id, it.value());
        if (!hubRecords.contains(id))
            meeting.pushes.append(addOf(id, it.value().toMap()));
    }
    return meeting;
}

} // namespace

std::optional<DesktopStore::ScanFailure> DesktopStore::rejoin(const platform::ISyncSession& session)
{
    const Truth truth = session.snapshotOfRecordsInTruthWithEntityNames(allEntities());
    const qint64 lastSync = lastSyncDate();
    // What a state saved before the hub's last session knew of the files.
    const FileMap before = std::exchange(m_files, {});
    m_calendars.clear();
    m_groups.clear();
    m_goneSince.clear();
    m_rejoinPushes.clear();
    m_rejoinReplaced.clear();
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
    QSet<QString> occurrenceIds;
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        const qsizetype dot = it.key().size() - 17;
        if (dot > 0 && it.key().at(dot) == QLatin1Char('.') && truth.contains(it.key().left(dot))
            && entityOf(*it) == entityOf(truth.value(it.key().left(dot)))) {
            occurrences[it.key().left(dot)].append(it.key());
            occurrenceIds.insert(it.key());
        }
    }
    const auto isOccurrence = [&](const QString& id) { return occurrenceIds.contains(id); };
    QHash<QString, QStringList> byIdentity;
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        if (!isItemEntity(entityOf(*it)))
            continue;
        const QString identity = identityOf(*it, [&](const QString& id) { return truth.value(id); });
        if (!identity.isEmpty())
            byIdentity[identity].append(it.key());
    }

    // The hub's items by the UID the store gives their files, and by name.
    QHash<QString, QString> byFileUid;
    QHash<QString, QStringList> byName;
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        if (!isItemEntity(entityOf(*it)))
            continue;
        if (!isSafeName(it.key()))
            byFileUid.insert(fileUidOf(it.key()), it.key());
        const QString name = nameOf(*it);
        if (!name.isEmpty())
            byName[name].append(it.key());
    }

    const Scan read = scan();
    if (read.failure)
        return read.failure;
    // Whether a file was last saved before the hub's last session of the
    // store (none is when that session is not known).
    const auto isOld = [&](const FileEntry& entry) {
        return lastSync >= 0 && entry.etag.section(QLatin1Char('-'), 0, 0).toLongLong() / 1000000 <= lastSync;
    };
    const auto available = [&](const QString& id, const QString& entity) {
        return !id.isEmpty() && truth.contains(id) && entityOf(truth.value(id)) == entity && !matched.contains(id);
    };
    // What a state saved before knew of the file at relative, when it knew
    // it under the UID it holds now; none for a file it did not know.
    const auto knownBefore = [&](const QString& relative, const FileEntry& entry) -> const FileEntry* {
        const auto known = before.constFind(relative);
        return known != before.cend() && known->uid == entry.uid ? &*known : nullptr;
    };
    // Each file's record: first by UID (the record's id, the UID the store
    // gives its files, or the record a state saved before knew the file
    // as), then by identity, and a file older than the hub's last session
    // of the store that a state saved before knew by its name alone (a
    // contact whose number changed since). A file no state knew is never
    // taken for a record by its name: a namesake keeps its own values.
    QHash<QString, QString> hubIdOf;   // relative path -> record id
    const auto matchFiles = [&](const std::function<QString(const QString&, const FileEntry&, const QString&)>& find) {
        for (auto it = read.files.cbegin(); it != read.files.cend(); ++it) {
            if (hubIdOf.contains(it.key()))
                continue;
            const QString entity = entityOf(it->records.value(it->recordId).toMap());
            const QString hubId = find(it.key(), *it, entity);
            if (!hubId.isEmpty()) {
                matched.insert(hubId);
                hubIdOf.insert(it.key(), hubId);
            }
        }
    };
    const auto firstFree = [&](const QStringList& candidates, const QString& entity) {
        for (const QString& id : candidates) {
            if (available(id, entity))
                return id;
        }
        return QString();
    };
    matchFiles([&](const QString& relative, const FileEntry& entry, const QString& entity) {
        const FileEntry* known = knownBefore(relative, entry);
        return firstFree({entry.uid, byFileUid.value(entry.uid), known ? known->recordId : QString()}, entity);
    });
    // The files met by identity alone, no state naming them.
    QSet<QString> metByIdentity;
    matchFiles([&](const QString& relative, const FileEntry& entry, const QString& entity) {
        const QString id = firstFree(
            byIdentity.value(identityOf(entry.records.value(entry.recordId).toMap(),
                                        [&](const QString& id) { return entry.records.value(id).toMap(); })),
            entity);
        if (!id.isEmpty() && !knownBefore(relative, entry))
            metByIdentity.insert(relative);
        return id;
    });
    matchFiles([&](const QString& relative, const FileEntry& entry, const QString& entity) {
        return isOld(entry) && knownBefore(relative, entry)
            ? firstFree(byName.value(nameOf(entry.records.value(entry.recordId).toMap())), entity)
            : QString();
    });

    // The hub's items no file holds that did not change since the store's
    // last pull: the folder may have deleted them since (see below).
    const std::optional<QSet<QString>> changedSince =
        lastSync >= 0 ? session.recordsChangedSinceLastPullForEntityNames(allEntities()) : std::nullopt;
    // Whether the hub changed an item's record or one of its sub-records
    // since the store's last pull.
    const auto changedSinceLastPull = [&](const QVariantMap& records) {
        return std::any_of(records.keyBegin(), records.keyEnd(),
                           [&](const QString& id) { return changedSince->contains(id); });
    };
    // Only an item whose file a state saved before knew can have been
    // deleted in the folder: of any other the folder says nothing.
    QSet<QString> knownIds;
    for (const FileEntry& entry : before)
        knownIds.insert(entry.recordId);
    QStringList unheld;
    if (changedSince) {
        for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
            if (isItemEntity(entityOf(*it)) && knownIds.contains(it.key()) && !matched.contains(it.key())
                && !isOccurrence(it.key()) && !changedSinceLastPull(itemRecords(truth, it.key(), occurrences)))
                unheld.append(it.key());
        }
    }
    // Whether the folder is older than the hub's last session of the store
    // (a backup): it holds a file of a record deleted since, or one behind
    // the hub where the hub did not change since.
    bool behind = false;
    FileMap files;
    for (auto it = read.files.cbegin(); it != read.files.cend(); ++it) {
        const FileEntry& entry = *it;
        const QString hubId = hubIdOf.value(it.key());
        if (hubId.isEmpty()) {
            const FileEntry* known = knownBefore(it.key(), entry);
            if (isOld(entry) && known && !truth.contains(known->recordId)) {
                // Known to a state saved before the hub's last session of
                // the store as a record the hub no longer holds, and not
                // changed since: a record deleted since, on either side.
                // Known as it is; the pull removes the file.
                FileEntry gone = entry;
                gone.groups.clear();
                files.insert(it.key(), gone);
                m_goneSince.append(it.key());
                behind = true;
            }
            continue;   // new on the desktop (whatever its time): the scan pushes it
        }
        const QString folder = it.key().section(QLatin1Char('/'), 0, 0);
        const QString calendarId = m_calendars.value(folder).id;
        const std::optional<QByteArray> data = readItemFile(itemPath(it.key()), nullptr);
        if (!data) {
            matched.remove(hubId);
            continue;
        }
        const QVariantMap hubRecords = itemRecords(truth, hubId, occurrences);
        // A file no state named that is the hub's record by its name and
        // numbers alone is no older copy of that record: the two meet, and
        // neither loses what only it holds.
        if (metByIdentity.contains(it.key())) {
            Meeting meeting = meetHubRecord(hubId, hubRecords, entry.recordId, entry.records);
            m_rejoinPushes.append(meeting.pushes);
            if (meeting.replaced) {
                m_rejoinReplaced.append({hubId, hubRecords});
                log(QStringLiteral("Desktop store: %1 met the hub's %2 by its name and numbers; where both hold a "
                                   "field the file's value stays, the hub's version goes to the trash")
                        .arg(it.key(), hubId));
            }
            files.insert(it.key(), FileEntry{entry.etag, entry.hash, entry.uid, hubId, meeting.fileView, entry.groups});
            continue;
        }
        FileEntry known{QString(), QByteArray(), entry.uid, hubId, hubRecords, entry.groups};
        // The hub's record as the store writes it, read back.
        const auto asWritten = [&] {
            FileEntry written = known;
            return readItem(writeItem(it.key(), known, *data), folder, calendarId, written, nullptr);
        };
        if (!isOld(entry) && lastSync >= 0) {
            // Known as the hub's record as the store writes it: the scan
            // reads the file again and pushes what differs.
            if (const std::optional<QVariantMap> records = asWritten())
                known.records = *records;
        } else {
            // Known as it is: nothing is pushed, and the pull writes the
            // hub's record over it where they differ.
            FileEntry asRead = known;
            const std::optional<QVariantMap> records = readItem(*data, folder, calendarId, asRead, nullptr);
            if (!records) {
                matched.remove(hubId);
                continue;
            }
            if (!behind && !unheld.isEmpty() && !changedSinceLastPull(hubRecords) && !sameRecords(*records, asWritten()))
                behind = true;
            known.records = *records;
            known.etag = entry.etag;
            known.hash = entry.hash;
        }
        files.insert(it.key(), known);
    }
    // A folder as new as the hub's last session of the store whose files of
    // records the hub did not change since are gone, and that changed since
    // (a file removed moves its folder's time), deleted them: each is known
    // at a path no file holds, and the scan pushes its deletion. Else (a
    // backup, or no record of when) the pull writes them again.
    if (!behind) {
        for (const QString& id : std::as_const(unheld)) {
            if (matched.contains(id))
                continue;
            const QString entity = entityOf(truth.value(id));
            QString folder = entity == platform::entity::Contact ? kContactsFolderName
                : entity == platform::entity::Note               ? kNotesFolderName
                                                                 : QString();
            if (folder.isEmpty())
                folder = calendarFolder(truth.value(id).value(kCalendarKey).toList().value(0).toString(), m_calendars);
            if (folder.isEmpty() || etagOf(itemPath(folder)).section(QLatin1Char('-'), 0, 0).toLongLong() / 1000000 <= lastSync)
                continue;
            const QString suffix = entity == platform::entity::Contact ? QStringLiteral(".vcf") : QStringLiteral(".ics");
            const QString name = freeName(fileUidOf(id), folder + QLatin1Char('/'), suffix, [&](const QString& n) {
                return files.contains(folder + QLatin1Char('/') + n);
            });
            files.insert(folder + QLatin1Char('/') + name + suffix,
                         FileEntry{QString(), QByteArray(), name, id, itemRecords(truth, id, occurrences), {}});
            log(QStringLiteral("Desktop store: the file of %1 was removed since the last sync; its deletion is synced")
                    .arg(id));
        }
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
    log(QStringLiteral("Desktop store: no state; %1 files and %2 calendar folders are records the hub holds, "
                       "%3 files of records deleted since")
            .arg(m_files.size() - m_goneSince.size())
            .arg(m_calendars.size())
            .arg(m_goneSince.size()));
    return std::nullopt;
}

} // namespace desktopstore
