#pragma once

#include "phone/DeviceSyncEngineHandler.h"
#include "platform/IOReturn.h"
#include "syncengine/CompactValue.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FilesMirror;
class MFDevice;
class OrganizerStorage;
class OrganizerStorageAdapter;
class QVCommandArray;
class QVSyncElemList;
class SynchronizationFeedbackConsumer;
namespace platform {
class WorkerTask;
}

// One phone's organizer data on the desktop: an item list per organizer type
// (0 contacts, 1 calendar, 2 notes, 3 bookmarks, 4 SMS; 5 events and 6 tasks
// only as names and empty slots), the working file "DeviceData" in the
// phone's temporary "Other Data" folder, the dated history of full and
// difference files in the mirror's "Other Data/History", and the sync states
// of the types synced with the desktop sync engine. A history device's
// archive shows its selected history file and writes nothing. Main thread
// only.
class OrganizerArchive {
public:
    static constexpr int kHeldTypes = 5;
    static constexpr int kTypes = 7;
    // A chain holds at most this many difference files before a full file,
    // and a difference file carries at most kMaxChangesToFullFile commands
    // counted since that full file.
    static constexpr long kMaxDiffFiles = 8;
    static constexpr long kMaxChangesToFullFile = 32;
    // The first read from the sync engine asks again this often while the
    // engine is busy, for at most kInitialReadLimit seconds.
    static constexpr double kInitialReadSlice = 0.25;
    static constexpr double kInitialReadLimit = 60.0;
    // writeOtherDataToFile: all types; any type above 4 writes no history.
    static constexpr int kAllTypes = -1;
    static constexpr int kNoBackup = 99999;

    static constexpr const char* kOtherDataFolder = "Other Data";
    static constexpr const char* kHistoryFolder = "History";
    static constexpr const char* kDeviceDataFile = "DeviceData";
    static constexpr const char* kSyncAnchorsFile = "SyncAnchors";
    static constexpr const char* kSyncStatePrefix = "SyncEngine-State-";
    static constexpr const char* kHistoryPrefix = "OrganizerData";
    static constexpr const char* kFileFormatKey = "FileFormat";
    static constexpr const char* kFullFormat = "1/Full";
    static constexpr const char* kDiffFormat = "1/Diff";
    static constexpr const char* kDiffFileKey = "Diff-File";
    static constexpr const char* kDiffIterationKey = "DiffFileIteration";
    static constexpr const char* kChangesToFullKey = "ChangesToFullFile";
    static constexpr const char* kSyncAnchorsKey = "SyncAnchors";
    static constexpr const char* kItemsKey = "Items";
    static constexpr const char* kSourceURIKey = "SourceURI";
    static constexpr const char* kVxDataKey = "vx-Data";
    static constexpr const char* kCommandKey = "Command";
    static constexpr const char* kRetrievingMessage = "Retrieving_SyncEngine";
    static constexpr const char* kNotifyMarkReadChanged = "OrganizerMarkReadChangedNotify";
    static constexpr const char* kNotifyNewSMS = "OrganizerReciveNewSMSNotify";
    static constexpr const char* kNotifyDatabaseSynced = "DZ-DatabaseSynced";
    // The item list refused a session's merge: the desktop sync work stayed
    // active past the list's wait.
    static constexpr int kMergeRefused = platform::kIOReturnTimeout;

    // Opens the archive of the device, whose files mirror must exist, and
    // hands it to the device's data manager. feedback is the document's
    // busy sheet for the first read from the sync engine (null: that of the
    // device's document, when it has one).
    explicit OrganizerArchive(MFDevice& device, SynchronizationFeedbackConsumer* feedback = nullptr);
    static std::unique_ptr<OrganizerArchive> archiveWithDevice(MFDevice& device,
                                                               SynchronizationFeedbackConsumer* feedback = nullptr);
    // Saves the sync states and leaves the data manager.
    ~OrganizerArchive();
    OrganizerArchive(const OrganizerArchive&) = delete;
    OrganizerArchive& operator=(const OrganizerArchive&) = delete;

    MFDevice& mfDevice() const { return _mfDevice; }
    void reloadData();
    void checkForArchiveChanges();
    void setArchiveChanged() { _archivedChanged = true; }
    bool isArchiveChanged() const { return _archivedChanged; }

    // Stored dictionaries.
    static void deleteItemInDictionary(QVariantMap& storage, const QString& sourceURI);
    static void replaceItemInDictionary(QVariantMap& storage, const QString& sourceURI, const QVariant& vxData);

    // Paths.
    QString pathNameForSyncState(int type) const;
    QString pathNameForSyncAnchors() const;
    // A history device: its selected history file (empty while none is
    // selected); otherwise the working "DeviceData".
    QString pathNameForDeviceSyncData() const;
    const QString& fileName() const { return _fileName; }
    const QString& historyPath() const { return _otherDataHistoryPath; }
    const QString& workingPath() const { return _subTempPath; }

    // Reading (OrganizerArchiveRead.cpp).
    // Starts reading a phone's stored organizer data (the working file and
    // the sync states' heads) on a worker, for the archive that opens on the
    // phone next: it takes what still stands as it was read and reads the
    // rest itself. A later call replaces an earlier one.
    static void readAhead(MFDevice& device);
    // The same for a phone's stored entry before its device object is
    // made (every sync state's head there is).
    static void readAheadForEntry(const QVariantMap& entry);
    void readOtherData();
    void readOtherDataFromFile(const QString& path);

    // The history (OrganizerArchiveHistory.cpp).
    // The five storage dictionaries of a difference applied to its base
    // chain; none when a file of the chain is missing, unreadable, not a
    // history name, or the chain loops or runs longer than the files present.
    std::optional<QVariantMap> mergeDiffDict(const QVariantMap& diff, const QString& baseName) const;
    // The newest history file's name; empty without one.
    QString getLastHistoryFile() const;
    // encoded: the lists whose file dictionary making the difference left in
    // holdDict(), as they stand.
    bool writeOtherDataToDiffFile(std::array<bool, kHeldTypes>* encoded = nullptr);
    void writeOtherDataToFile(int type);
    long diffFileIteration() const
    {
        finishCountersRead();
        return _diffFileIteration;
    }
    long accumulatedChanges() const
    {
        finishCountersRead();
        return _accumulatedChanges;
    }
    bool hasBaseFile() const { return _hasBaseFile; }

    // Sync states (OrganizerArchiveSyncState.cpp), stored in the hub's
    // compact form; the XML property lists of earlier versions are read too
    // and replaced at the next save.
    static constexpr qint64 kMaxSyncStateFileSize = qint64(256) << 20;
    std::unique_ptr<QVSyncElemList> loadCurrentSyncState(int type) const;
    // A sync state file as deferCurrentSyncState reads it: its bytes in the
    // compact form (none for no file, a property list or an unreadable one),
    // the file's time before the read, and its head with the items left
    // unread. Touches nothing of an archive: a worker reads it ahead.
    struct SyncStateHead {
        QString path;
        QByteArray bytes;
        QDateTime modified;
        QVariant head;
    };
    static SyncStateHead readSyncStateHead(const QString& path);
    // Keeps the sync state of a type in its stored bytes, read into the
    // type's list at the list's first use (storage(), organizerStorage()), so
    // a start that needs none of its items reads none. False, nothing kept,
    // when the state is to be read now: none, a property list, one whose
    // items wait for a first read from the hub, or a file that changed while
    // it was read. A head read ahead is taken when it is of the state's path;
    // the state's file is read here otherwise.
    bool deferCurrentSyncState(int type, const SyncStateHead* ahead = nullptr);
    bool isSyncStateDeferred(int type) const { return type >= 0 && type < kTypes && _deferredStates[type].has_value(); }
    // Whether the state of a type is deferred and holds no changes for the
    // hub: a run with the hub that pushes no whole entity and pulls nothing
    // of the type leaves it unread.
    bool syncStateRestsUnread(int type) const { return isSyncStateDeferred(type) && !deferredChangesWait(type); }
    // Whether every item of the type's unread state was made ahead of its
    // first use.
    bool syncStateItemsReadAhead(int type) const;
    // Whether the type's unread state is still being read ahead of its first
    // use: its values by the worker, or its items a slice per turn. A first
    // use now would read the rest at once.
    bool isSyncStateBeingRead(int type) const;
    // Whether the history's base of the type is being read a slice per turn.
    bool isHistoryBaseBeingRead(int type) const
    {
        return type >= 0 && type < kHeldTypes && _lastStorageStates[type].reading != nullptr;
    }
    // The list the queued changes for the hub of a type are pushed from: the
    // type's list (storage()) once read; while the state is deferred, a list
    // of only the items its queued changes name (their records and
    // sub-records), read from the stored bytes and kept until the state is
    // read, or none when no changes wait. The changes the push takes from it
    // leave the state that is saved and the list read later.
    QVSyncElemList* queueStorage(int type) const;
    // False (with *why) when the state could not be written: the next sync
    // does not know what this one did. A state as it stands on disk already
    // is not written again.
    bool saveCurrentSyncState(int type, QString* why = nullptr);
    // Every list's sync state, in this order (notes too: every system this
    // runs on is newer than the one that could not store them).
    static constexpr std::array<int, 4> kSyncStateTypes{0, 3, 1, 2};
    void saveAllSyncStates();
    // The end of a phone session of the type that went through: its list,
    // clean, and its sync state are written, then the records the phone
    // delivered (raw, under the database's name; none: left as stored),
    // and the database's write journal goes. False (with *why) when the sync
    // state could not be written; the records and the journal are then left
    // as stored. The list goes first: a stop between the two meets the
    // phone's entries again as news next time and merges them by their
    // slots, where the records written first would have them taken as known
    // and never reach the list.
    bool saveSessionEnd(int type, const QString& database, const std::optional<QVariantMap>& raw,
                        QString* why = nullptr);
    // The same in three steps (the list's file, the sync state, the
    // records), each written on a worker thread once the one before is on
    // disk, so that a list of ten thousand items and three flushes to disk
    // never hold the thread. done follows on a later turn with whether the
    // state was saved and why not; an archive closed before the state's
    // turn counts as not saved, one closed after it as a stop between the
    // two writes.
    void saveSessionEndInTurns(int type, const QString& database, const std::optional<QVariantMap>& raw,
                               std::function<void(bool saved, const QString& why)> done);
    // Waits for every write still on its way (the working file, the sync
    // states, the phone's records): for one about to remove the files.
    void finishWrites() const;
    // Called between the list's and the records' writes (tests stop there).
    void setSessionSavesObserver(std::function<void()> observer) { _sessionSavesObserver = std::move(observer); }
    // Called once a session's end has written the first meeting's matches,
    // before the list's file (tests stop there).
    void setFirstMatchesSavedObserver(std::function<void()> observer)
    {
        _firstMatchesSavedObserver = std::move(observer);
    }
    // Called once the list's file of a session's end is written, before its
    // sync state (tests stop there).
    void setSessionListSavedObserver(std::function<void()> observer)
    {
        _sessionListSavedObserver = std::move(observer);
    }

    // Lists.
    void revertStorage(int type);
    std::optional<QVariantMap> deviceDataFileStorage(int type) const;
    bool isSomethingDirty(bool* canDiscard) const;
    QString whatIsDirty() const;
    void prepareSyncing(int type);
    void finalizeSyncing(int type, int error);
    void deleteAllInStorage(int type);
    static QString dbName(int type);
    static QString storageName(int type) { return dbName(type); }
    static int dbIndexForName(const QString& name);
    void createEmptyStorage(int type);
    QVSyncElemList* storage(int type) const;
    // Matches the list's phone items to the hub's records after a whole read
    // of the hub (QVSyncElemList::matchPhoneItemsToHubItems), with what the
    // first meeting matched kept beside the phone's records until the list
    // is stored.
    void matchPhoneItemsToHubItems(QVSyncElemList& list, int type) const;
    // The list of a type (0-4) as the device object reaches it; null without.
    OrganizerStorage* organizerStorage(int type) const;
    int elemCount(int type) const;
    int elemOnDeviceCount(int type) const;
    void removeAllOldObjects(int type);
    void addSyncCommands(QVCommandArray& commands, int type, bool isFast, int commandType);
    void removeItemFromCleanUpList(const QString& uri, int type);
    void importVCards(const QVariantList& texts, int type);

    // SMS (OrganizerArchiveSms.cpp).
    void handleNewSMS();
    // 0, or kMergeRefused when the list merged nothing (the session must then
    // end with it, send nothing and save nothing).
    int processSynchronization(const QVariantMap& syncInfo, int type, bool isFast = true);
    int getUnreadedSMS_Count() const;
    void enterSMS(const QVariant& records, int type);

private:
    void setList(int type, std::unique_ptr<QVSyncElemList> list);
    // What a sync state's bytes read as, and why not where they read as no
    // value.
    struct StoredValue {
        QByteArray bytes;   // those read (shared, not copied)
        QVariant value;
        QString why;
        // Set when the archive lets go of the read: it ends soon after.
        std::atomic<bool> stop{false};
    };
    // The list of a state's value started, its items still to be read.
    std::unique_ptr<QVSyncElemList> startListFromStoredValue(int type, const QVariant& stored, bool deferred) const;
    // The list of a sync state read from its bytes (or from what they were
    // read as already); none (warned) for bytes of no state. deferred: a
    // state found current at the start.
    std::unique_ptr<QVSyncElemList> listFromSyncState(int type, const QByteArray& bytes, const QString& path,
                                                      bool deferred, const StoredValue* read = nullptr) const;
    // Reads a deferred sync state into the type's list.
    void readDeferredSyncState(int type) const;
    // The list of a deferred state's items that its queued changes name
    // (OrganizerArchiveQueue.cpp); none for bytes of no state.
    std::unique_ptr<QVSyncElemList> queueListFromSyncState(int type, const QByteArray& bytes) const;
    // Whether changes for the hub wait in a deferred state.
    bool deferredChangesWait(int type) const;
    void clearLists();
    // A history device's archive writes nothing; the first refusal is logged.
    bool refuseWrite(const char* what);
    // A type's sync state as it goes to its file, and what the file last
    // held; none when there is nothing to write.
    struct StoredState {
        QByteArray bytes;
        QDateTime modified;
    };
    struct StateToWrite {
        QString path;
        std::optional<QVariantMap> state;
        std::optional<StoredState> stored;
    };
    struct StateWritten {
        bool ok = false;
        QString why;
        QByteArray bytes;
    };
    std::optional<StateToWrite> syncStateToWrite(int type);
    // Encodes the state and writes it unless the file holds it already; runs
    // on any thread.
    static StateWritten writeSyncState(const StateToWrite& write);
    // Takes the outcome of a write: false (with *whyNot) when it failed.
    bool tookStateWritten(int type, const QString& path, const StateWritten& written, QString* whyNot);
    // As saveCurrentSyncState, its write on a worker thread; done follows on
    // a later turn of the event loop.
    void saveCurrentSyncStateThen(int type, std::function<void(bool saved, const QString& why)> done);
    // Waits for a state write on its way and takes its outcome.
    void finishStateWrite() const;
    // Waits for a working file's write on its way and takes its outcome.
    void finishWorkingWrite() const;
    // Waits for the counters of the newest history file, read on a worker
    // as the archive opens, and takes them.
    void finishCountersRead() const;
    // writeOtherDataToFile, the working file written inline; or, with
    // writtenInBackground, on a worker thread (its flush to disk can hold the
    // thread a tenth of a second), as is a full history file the write
    // makes (a difference is written inline), writtenInBackground then following on a
    // later turn of the event loop, written or not. Whatever reads or writes
    // the working file meanwhile waits for it first (finishWorkingWrite).
    // A full history file that follows a comparison whose changes did not
    // fit a difference is made on a later turn than the comparison.
    void writeOtherData(int type, std::function<void()> writtenInBackground);
    // The rest of writeOtherData: the working file's dictionary (taking
    // holdDict() of the lists marked encoded), with a full history file and
    // new bases when fullHistoryFile, written inline or on a worker.
    void writeFullData(const QString& working, bool fullHistoryFile, const std::array<bool, kHeldTypes>& encoded,
                       std::function<void()> writtenInBackground);
    static void tellWrittenOnLaterTurn(std::function<void()> writtenInBackground);
    // Makes the full file due on a later turn, if one is.
    void runFullWriteDue() const;
    void tookWorkingFileWritten(const QString& path, const QVariantMap& data, bool ok, const QString& why);
    // The first and last steps of a session's end. The list's file is
    // written on a worker thread when writtenInBackground is given (see
    // writeOtherData).
    void saveSessionList(int type, std::function<void()> writtenInBackground = {});
    // With writtenInBackground, the records are written on a worker thread
    // and writtenInBackground follows on a later turn, written or not.
    // keepFirstMatches: the first meeting's matches stay on disk (see
    // hubFirstReadPends).
    void saveSessionRecords(const QString& database, const QVariantMap& raw,
                            std::function<void()> writtenInBackground = {}, bool keepFirstMatches = false);
    void takeCountersFromNewestHistoryFile();
    void readFromSyncEngine(const QList<int>& types);
    QString newHistoryPath() const;
    // Takes the list as the base of the history's next difference: a copy
    // while the phone's history is on; else none (a copy of ten thousand
    // items holds the thread a while), and the next history file, if the
    // history is turned on, is a full one.
    void takeHistoryBase(int type);
    // The history's base of a type becomes base.
    void replaceHistoryBase(int type, std::unique_ptr<QVSyncElemList> base);

    struct ReadAhead;
    // The read ahead of the working file at path, once its worker is done;
    // none for another path. Either way no read waits any more.
    static std::shared_ptr<ReadAhead> takeReadAhead(const QString& path);
    static std::shared_ptr<ReadAhead>& readAheadSlot();
    // Starts reading the working file in a phone's "Other Data" folder (its
    // place under the program's folder) and the sync states of the types
    // given, unless a read ahead of them is on its way.
    static void startReadAhead(const QString& folder, const std::array<bool, kHeldTypes>& types);
    // The paths in a phone's "Other Data" working folder.
    static QString workingFileIn(const QString& folder);
    static QString syncStatePathIn(const QString& folder, int type);

    MFDevice& _mfDevice;
    SynchronizationFeedbackConsumer* _feedback;
    FilesMirror* _mirror = nullptr;
    QString _anchorPath;
    QString _otherDataPath;
    QString _otherDataHistoryPath;
    std::array<std::unique_ptr<QVSyncElemList>, kHeldTypes> _lastStorage;
    // Lists read while no history was kept: no base for a difference.
    mutable std::array<bool, kHeldTypes> _historyBaseUnknown{};
    std::array<std::unique_ptr<QVSyncElemList>, kTypes> _storage;
    std::array<std::unique_ptr<OrganizerStorageAdapter>, kTypes> _adapters;
    QString _fileName;
    long _diffFileIteration = 0;
    bool _hasBaseFile = false;
    bool _archivedChanged = false;
    long _accumulatedChanges = 0;
    std::optional<QVariantMap> _deviceData;
    // The working file as this archive last wrote or read it whole (not as a
    // difference), with the file's size and time then: data that comes out
    // the same is not written again while the file is left as it was.
    struct WorkingFile {
        QVariantMap data;
        qint64 size = 0;
        QDateTime modified;
    };
    std::optional<WorkingFile> _workingFile;
    // Notes data as what the working file at path now holds.
    void noteWorkingFile(const QString& path, const QVariantMap& data);
    QString _subTempPath;
    bool _readingFromEngine = false;
    bool _refusalLogged = false;
    // The first meeting's matches a phone job's merge made (stored before
    // the session's list, which names their items as the phone's), then
    // next; none: written here and now. With next, the hub's items are met
    // (below) a slice per turn first.
    void saveFirstMeetingMatchesThen(int type, std::function<void()> next);
    void writeFirstMeetingMatchesThen(int type, std::function<void()> next);
    // Once the session's records are stored with its list.
    void forgetFirstMeetingMatches(int type);
    // Whether the type's list is not synced with the hub yet but the phone's
    // settings waiting to apply sync it: a first sync reads the phone, and
    // the hub's first read follows once the settings apply. The phone's
    // items that are the same as the hub's records at the session's end are
    // kept as first meeting's matches until that read met them, so that a
    // program stopped in between, whose folder lost such a record while it
    // was down, deletes the phone's entry instead of adding it to the hub.
    bool hubFirstReadPends(int type) const;
    // Notes those matches in list, those an earlier session's end kept
    // joining them: at once, or a slice per turn of the event loop and then
    // then (called also when the archive went meanwhile). The scan is null
    // where the hub has nothing to meet.
    void noteHubItemsMetBeforeFirstRead(QVSyncElemList& list, int type);
    std::unique_ptr<DeviceSyncEngineHandler::FirstMeetingScan> hubFirstMeetingScan(QVSyncElemList& list, int type);
    void noteHubItemsMetBeforeFirstReadInTurns(int type, std::shared_ptr<DeviceSyncEngineHandler::FirstMeetingScan> scan,
                                               std::function<void()> then);
    // saveSessionEndInTurns from the list's file on.
    void saveSessionListThen(int type, const QString& database, const std::optional<QVariantMap>& raw,
                             std::function<void(bool, const QString&)> done);
    std::function<void()> _sessionSavesObserver;
    std::function<void()> _sessionListSavedObserver;
    std::function<void()> _firstMatchesSavedObserver;
    // A state's write on its way (saveCurrentSyncStateThen).
    mutable std::shared_ptr<platform::WorkerTask> _stateWrite;
    mutable std::shared_ptr<platform::WorkerTask> _workingWrite;
    // A full history file and the working file, due on a later turn.
    mutable std::function<void()> _fullWriteDue;
    mutable std::shared_ptr<platform::WorkerTask> _countersRead;
    // Held while the archive lives: a save in turns sees whether it went.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    // Per type, the sync state last read from or written to disk, in its
    // stored form (whose size is the file's), with the file's time then: a
    // state that comes out the same is not written again while the file is
    // left as it was.
    mutable QHash<int, StoredState> _storedStates;
    // Per type, a sync state not read yet (deferCurrentSyncState), with the
    // sync mode and time it holds, its values but the items, and where its
    // items lie in bytes.
    struct DeferredState {
        QByteArray bytes;
        QVariant syncMode;
        QVariant syncTime;
        bool changesWait = false;
        QVariantMap head;
        platform::syncengine::CompactSpan items;
        // The stored changes, and the list a push takes them from
        // (queueStorage), once made.
        QVariantList changes;
        std::shared_ptr<QVSyncElemList> queue;
        // The bytes read on a worker thread from the start on: the phone's
        // window shows the list soon after, and reading ten thousand items'
        // values would hold the GUI thread then.
        std::shared_ptr<StoredValue> read;
        std::shared_ptr<platform::WorkerTask> reading;
        // Its items made from what the worker read, a slice per turn, under
        // the phone's sync time, description, engine use and sync
        // environments of then: the first use takes them while those stand.
        std::unique_ptr<QVSyncElemList> ahead;
        QVariant aheadSyncTime;
        const void* aheadDescription = nullptr;
        bool aheadEngine = false;
        QVariantList aheadEnvironments;
    };
    mutable std::array<std::optional<DeferredState>, kTypes> _deferredStates;
    // Lets go of what the worker reads or read of a deferred state: a read
    // on its way stops (nobody waits for ten thousand items nobody takes),
    // what it built is freed on another thread.
    static void letGoOfDeferredRead(DeferredState& deferred);
    void readDeferredItemsAhead(int type, const std::shared_ptr<StoredValue>& read);
    // Reads the stored items of the list reading() names a slice per turn,
    // while it still names that list (none or another ends the reading);
    // whenRead once all are read.
    void readStoredItemsInTurns(std::function<QVSyncElemList*()> reading, std::function<void()> whenRead);
    // Whether the items read ahead stand for a list read now.
    bool deferredItemsAheadStand(int type) const;
    // The phone's sync environments of a type as they stand.
    QVariantList syncEnvironmentsNow(int type) const;
    // The stored state a list was read from at its first use, which the
    // history's next difference is taken against; read again only when one
    // is written (see lastStorage). While the history takes differences,
    // with what the worker read of those bytes (its values shared with the
    // list's items), from which the base is read a slice of items per turn
    // (reading), as the difference would read it at once.
    struct StoredBase {
        QByteArray bytes;
        std::shared_ptr<StoredValue> read;
        std::unique_ptr<QVSyncElemList> reading;
        bool isEmpty() const { return bytes.isEmpty(); }
        void clear();
    };
    mutable std::array<StoredBase, kHeldTypes> _lastStorageStates;
    // Whether the next history file may be a difference (backups on, a
    // full file to start from).
    bool historyTakesDifferences() const;
    void readHistoryBaseInTurns(int type);
    // The list the history's next difference of a type is taken against.
    QVSyncElemList& lastStorage(int type);
    // A deferred state whose items did not change, with the device's sync
    // time now in place of the stored one: true once written.
    bool restampDeferredState(int type, const QVariant& syncTime);
};
