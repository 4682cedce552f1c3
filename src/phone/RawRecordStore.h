#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The records a phone delivered last, per database, beside the organizer
// archive's working file: the file is the archive's pathNameForDeviceSyncData
// followed by "-RAW", a dictionary with one entry "DeviceRecords-<database>"
// per database; other entries are kept as found.
namespace rawrecords {

inline constexpr const char* kSuffix = "-RAW";
inline constexpr const char* kKeyFormat = "DeviceRecords-%1";

QString pathFor(const QString& deviceSyncDataPath);
QString keyFor(const QString& database);
// The pseudo-database under which a database's write journal is kept (the
// new entries a write sends, by temporary id, with the items they were made
// from) from before the write until the next write replaces it.
QString journalFor(const QString& database);
// The pseudo-database under which the hub records a database's phone entries
// were matched to as the phone and the hub first met are kept ({item, entry}
// by slot), until the list that knows them is stored.
QString firstMatchesFor(const QString& database);
// The stored records of a database; empty when there are none or the file
// cannot be read. A file read or written here is kept in memory and read
// again only once it changed on disk (another modification time, size or
// inode).
QVariantMap readDeviceRecords(const QString& rawPath, const QString& database);
// Stores one database's records atomically, keeping the file's other
// entries. An unreadable file is first set aside under a dated name (logged),
// so nothing it held is silently overwritten. False when nothing was written.
bool writeDeviceRecords(const QString& rawPath, const QString& database, const QVariantMap& records);
// The same at the end of a session whose item list is stored: the records
// and, in the same write, the database's write journal goes (the list now
// knows every slot the write filled), as do the first meeting's matches
// unless kept (a list the hub does not sync yet knows none of them).
bool writeSessionRecords(const QString& rawPath, const QString& database, const QVariantMap& records,
                         bool keepFirstMatches = false);
// The same two, written on a worker thread; done (whether the records were
// written) comes on a later turn of the main thread, once they are on disk.
// Every call here for the same file (a read, a write, finishWrites) first
// waits for a write still on its way. Main thread, as are all calls here.
void writeDeviceRecordsThen(const QString& rawPath, const QString& database, const QVariantMap& records,
                            std::function<void(bool written)> done);
void writeSessionRecordsThen(const QString& rawPath, const QString& database, const QVariantMap& records,
                             std::function<void(bool written)> done, bool keepFirstMatches = false);
// Reads the file on a worker thread and keeps it as any read here does: the
// next read takes it while the file stands as it was read (waiting for the
// worker if it is not done). For a phone about to connect, whose first job
// reads its records at its start.
void readAhead(const QString& rawPath);
// Waits for a write to the file still on its way (its done still comes on a
// later turn): for an owner about to move or remove the file.
void finishWrites(const QString& rawPath);

} // namespace rawrecords
