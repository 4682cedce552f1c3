#pragma once

// What the desktop store's sources share: the keys of its records and state,
// the entities it syncs, and small helpers over files and changes.
#include "desktopstore/ContentLines.h"
#include "platform/SyncChange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct stat;

namespace desktopstore::parts {

// A bigger item file is skipped; the store's writers keep within it.
constexpr qint64 kMaxItemFileSize = kMaxItemFileBytes;

inline const QString kContactKey = QStringLiteral("contact");
// How a calendar item's sub-record names its item.
inline const QString kOwnerKey = QStringLiteral("owner");
inline const QString kCalendarKey = QStringLiteral("calendar");
inline const QString kTitleKey = QStringLiteral("title");
inline const QString kFilesKey = QStringLiteral("Files");
inline const QString kCalendarsKey = QStringLiteral("Calendars");
inline const QString kGroupsKey = QStringLiteral("Groups");
inline const QString kUnconfirmedKey = QStringLiteral("Unconfirmed");
inline const QString kStateKey = QStringLiteral("State");
inline const QString kStateChangesKey = QStringLiteral("StateChanges");
inline const QString kRemovedKey = QStringLiteral("Removed");
inline const QString kPushedKey = QStringLiteral("Pushed");
inline const QString kSyncDateKey = QStringLiteral("SyncDate");
// The hub's last session of the store when its state was saved (ms).
inline const QString kLastSessionKey = QStringLiteral("LastSession");
// The record ids each folder lost since the sides last agreed on it.
inline const QString kLostKey = QStringLiteral("Lost");
inline const QString kChangesKey = QStringLiteral("changes");
inline const QString kAllKey = QStringLiteral("all");
inline const QString kNameKey = QStringLiteral("name");
inline const QString kMembersKey = QStringLiteral("members");
inline const QString kDisplayNameFile = QStringLiteral("displayname");
inline const QString kColorFile = QStringLiteral("color");
inline const QString kColorKey = QStringLiteral("color");
// The store's calendars are folders it writes to: never read-only.
inline const QString kReadOnlyKey = QStringLiteral("read only");
// Events pulled without a calendar go here; the next scan makes it one.
inline const QString kDefaultCalendarFolder = QStringLiteral("calendar");

const QStringList& contactEntities();
const QStringList& allEntities();

void log(const QString& message);
QString freshId();
// Whether an id (a UID) may name a file or folder as it is, and so a record.
bool isSafeName(const QString& id);
// The UID of the file the store writes for a hub record: the record's id
// where it may name a file, else a UUID made from it, so that a store that
// lost its state finds the record of the file by its UID.
QString fileUidOf(const QString& recordId);
// "<mtime ns>-<size>-<inode>", empty when the file cannot be seen.
QString etagOf(const QString& path);
QString etagOfStat(const struct stat& st);
// A file's etag as a scan sees it, in the numbers it is written from: told
// apart from a known etag without a text made of it.
struct StatEtag {
    qint64 modifiedNs = 0;
    qint64 size = 0;
    quint64 inode = 0;
    static StatEtag of(const struct stat& st);
    QString text() const;
    // Whether etag is this one's text.
    bool operator==(const QString& etag) const;
};
QByteArray hashOf(const QByteArray& data);

// Changes as the state file keeps them.
QVariantList changesToList(const QList<platform::SyncChange>& changes);
QList<platform::SyncChange> changesFromList(const QVariantList& list);

} // namespace desktopstore::parts
