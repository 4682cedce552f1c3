#pragma once

#include "desktopstore/ContactCard.h"
#include "desktopstore/PullJournal.h"
#include "desktopstore/StoredRecords.h"
#include "platform/Clock.h"
#include "platform/SyncChange.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class WorkerTask;
class ISyncClient;
class ISyncManager;
class ISyncSession;
} // namespace platform

namespace desktopstore {

// User default naming the store's root folder.
inline const QString kDesktopStorePathKey = QStringLiteral("DesktopStorePath");
inline const QString kContactsFolderName = QStringLiteral("contacts");
inline const QString kNotesFolderName = QStringLiteral("notes");
// The store's own bookkeeping in the root folder (hidden, so never an item).
// The state is the hub's compact value form, compressed; the property list
// ".marvesto-state.plist" that earlier versions kept is read when it is the
// only state and removed once the new file is written.
inline const QString kStateFileName = QStringLiteral(".marvesto-state");
inline const QString kClientDescriptionFileName = QStringLiteral(".marvesto-client.plist");

// The desktop side of the sync hub: a vdir folder that desktop programs share,
// contacts/ holding one vCard per .vcf file, and one folder per calendar
// (its title in "displayname" and its colour in "color", as vdirsyncer
// writes them) holding one event or
// task per .ics file, and notes/ holding one note (VJOURNAL) per .ics file; contact groups are the CATEGORIES of their
// members. A scan turns new, changed and removed files into a push (the first run, or a new root, pushes all); the pull
// writes or removes files through a PullJournal, so that a process stopped at any point leaves nothing the next start
// does not know: it finishes the pull's plan, and pushes again what a session the hub never took had pushed. A
// recurring event's moved occurrences are events of their own, with ids made of the event's id and the date they
// replace. Per file the store keeps its etag (mtime in ns, size, inode), a content hash and the records last exchanged,
// so an unchanged file is never read and the store's own writes never come back as changes.
class DesktopStore {
public:
    static const QString kClientIdentifier;
    // Seconds between two scans while the store runs and a folder of it
    // cannot be watched.
    static constexpr double kScanInterval = 5.0;
    // Seconds between two scans while its folders are watched: the watch
    // starts a scan when a file in them is made, removed or renamed over
    // (as editors save); the timed scan finds a file written in place.
    static constexpr double kWatchedScanInterval = 60.0;
    // Seconds the watched folders must be quiet (no change noticed) before
    // the session a change notice asks for starts, and the longest it waits
    // for that after the first notice.
    static constexpr double kQuietSeconds = 2.0;
    static constexpr double kLongestQuietWait = 10.0;

    // The folder of "DesktopStorePath", else dataHome/MarvestoLG/desktop.
    static QString defaultRootPath();
    // The title of the calendar a pull puts an event into that names none
    // the root has (a phone's new event before the first sync told the hub
    // of the user's calendars): its first calendar folder's, else that of
    // the folder made for such events.
    static QString calendarTitleForNewEvents(const QString& root);

    // The state file of a root read and parsed ahead, on a worker thread (the
    // program's start), for the store made later on the GUI thread: it takes
    // what was parsed while the file still holds the bytes parsed, and reads
    // the file itself otherwise.
    class StateReadAhead;
    static std::unique_ptr<StateReadAhead> readStateAhead(const QString& rootPath);

    DesktopStore(platform::ISyncManager& manager, QString rootPath, std::unique_ptr<StateReadAhead> readAhead = {});
    ~DesktopStore();
    DesktopStore(const DesktopStore&) = delete;
    DesktopStore& operator=(const DesktopStore&) = delete;

    const QString& rootPath() const { return m_root; }

    // Registers the client and syncs now, once a folder of it changed and
    // has been quiet for kQuietSeconds, every
    // kWatchedScanInterval seconds (kScanInterval when a folder cannot be
    // watched) and when another client's changes wait.
    void start();
    // One session: scan, push, pull, write. done (if given) follows with
    // whether it finished. A call while a session runs queues one more.
    void synchronize(std::function<void(bool finished)> done = {});
    bool isSyncing() const { return m_syncing; }
    // Whether a change of the watched folders was noticed and the session it
    // asks for waits for them to be quiet.
    bool isWaitingForQuiet() const { return m_quiet.isActive(); }

    // The changes a scan finds now (nothing is pushed or recorded), after a
    // pull on its way has ended; none while a folder cannot be read.
    QList<platform::SyncChange> pendingChanges();

    // Called after each step of a pull's file work (see PullJournal), so a
    // test can stop the process part-way.
    void setPullStepObserver(PullJournal::StepObserver observer) { m_pullStep = std::move(observer); }
    // Called with the path of each item file the store reads, on the thread
    // that reads it (a scan's worker thread), so a test can count them.
    using FileReadObserver = std::function<void(const QString& path)>;
    void setFileReadObserver(FileReadObserver observer) { m_fileRead = std::move(observer); }
    // Called on the store's thread, once per version of a file, when a scan
    // leaves an item file out (too large, unreadable, not an item), with its
    // path relative to the root and why, for the user; and with an empty
    // reason once a file left out is read again or is gone.
    using SkippedFileObserver = std::function<void(const QString& relative, const QString& reason)>;
    void setSkippedFileObserver(SkippedFileObserver observer) { m_skippedFile = std::move(observer); }

    // Called on the store's thread when a sync ends before it changed
    // anything because a folder of the store could not be read (one that
    // cannot be listed, a folder that holds known files gone missing, the
    // root emptied of the store's state), with the folder's path and why, for
    // the user; once per such failure, and with an empty reason once a later
    // sync reads its folders again.
    using SyncFailureObserver = std::function<void(const QString& folder, const QString& reason)>;
    void setSyncFailureObserver(SyncFailureObserver observer) { m_syncFailure = std::move(observer); }

    // Called on the store's thread when a scan finds every item file of one
    // or more folders gone at once while the store held at least
    // kEmptiedFolderMinimum there, or gone files that leave more than
    // kNearlyEmptiedPercent of what a folder held when the sides last agreed
    // on it gone, where it held at least kNearlyEmptiedFolderMinimum (see
    // m_lost), whatever new files took their place (another program cleaned them out or
    // filled the folder anew, the folders and the state left): nothing is
    // pushed or written until the user answers (answerEmptiedFolders). With
    // the folders (relative to the root), how many of their files are gone
    // and how many the store knew there; once per such finding.
    static constexpr int kEmptiedFolderMinimum = 2;
    static constexpr int kNearlyEmptiedFolderMinimum = 10;
    static constexpr int kNearlyEmptiedPercent = 80;
    using EmptiedFoldersObserver = std::function<void(const QStringList& folders, int files, int known)>;
    void setEmptiedFoldersObserver(EmptiedFoldersObserver observer) { m_emptiedFolders = std::move(observer); }
    // The user's answer for the folders last told emptied. keep: their files
    // that are gone are written back as the store knew them; otherwise the next sync
    // deletes their items on the other side. Syncs then.
    void answerEmptiedFolders(const QStringList& folders, bool keep);

    // What the hub holds back of the store's sessions, waiting for the
    // user's word: the hub's mass-change guard held them (or a session that
    // would delete nearly all of a kind). Why, and how many items (contacts,
    // events, tasks, notes) the held part deletes and changes; deletesOnly
    // when it changes nothing but deletions (and the groups they leave).
    struct HeldChanges {
        QString reason;
        int deletedItems = 0;
        int changedItems = 0;
        bool deletesOnly = true;
        // The part as told: an answer given with it is carried out only
        // while the part is still this one.
        QByteArray digest;
        bool operator==(const HeldChanges&) const = default;
    };
    // Called on the store's thread when a part of the store's sessions is
    // held back: once per such part (a later held part joins it and is told
    // again), once after each start while one waits, and with an empty
    // reason once none waits any more.
    using HeldChangesObserver = std::function<void(const HeldChanges& held)>;
    void setHeldChangesObserver(HeldChangesObserver observer) { m_heldChanges = std::move(observer); }
    // The user's answer about the held part. Keep: the other side keeps its
    // items, and the next sync writes them back into the folder as the hub
    // holds them. Apply: the held changes go to the hub (and on to the other
    // side). Later: the part stays held. A part waits, across starts and
    // whatever the guard's setting, until it is kept or applied. Given with
    // the digest of the part the user was told, the answer is carried out
    // only on that part: one that changed since is told again instead.
    enum class HeldAnswer { Keep, Apply, Later };
    void answerHeldChanges(HeldAnswer answer, const QByteArray& told = {});

    // Called on the store's thread, once the session that carried it to the
    // hub finished, with the hub's version of an item that a card no state
    // named met by its name and numbers (its state lost and the card put
    // back, or the store pointed at the user's own address book), where the
    // card's value of a field both held went over the hub's: the record's id
    // and the records of that version by id (the item's, then its
    // sub-records'), for the trash.
    using ReplacedVersionObserver = std::function<void(const QString& recordId, const QVariantMap& records)>;
    void setReplacedVersionObserver(ReplacedVersionObserver observer) { m_replacedVersion = std::move(observer); }

    // The state file's bytes, and the state read from them (none, with *error
    // saying why, for bytes of no state file).
    static std::optional<QByteArray> stateToBytes(const QVariantMap& state);
    static std::optional<QVariantMap> stateFromBytes(const QByteArray& bytes, QString* error = nullptr);

private:
    // What the store knows about one item file.
    struct FileEntry {
        QString etag;
        QByteArray hash;
        QString uid;
        QString recordId;
        StoredRecords records;   // record id -> record, the contact's first
        QStringList groups;    // a contact's group names (CATEGORIES)
        bool operator==(const FileEntry&) const = default;
    };
    using FileMap = QMap<QString, FileEntry>;   // by path relative to the root
    // A state file's state, its files read apart from it; none, with error
    // saying why, for bytes of no state.
    struct ParsedState {
        std::optional<QVariantMap> state;
        FileMap files;
        QString error;
    };
    static ParsedState parseState(const QByteArray& bytes);
    // A calendar folder's record.
    struct CalendarEntry {
        QString id;
        QString title;
        QString color;   // "#RRGGBB" or as another program wrote it; empty for none
        bool operator==(const CalendarEntry&) const = default;
    };
    using CalendarMap = QMap<QString, CalendarEntry>;   // by folder name
    // A contact group: the contacts whose CATEGORIES name it.
    struct GroupEntry {
        QString id;
        QStringList members;   // contact record ids, sorted
        bool operator==(const GroupEntry&) const = default;
    };
    using GroupMap = QMap<QString, GroupEntry>;   // by name
    // A folder of the store that could not be read, and why: the session
    // ends with nothing pushed or written, as no file there may be taken
    // for gone.
    struct ScanFailure {
        QString folder;
        QString reason;
    };
    struct Scan {
        FileMap files;
        CalendarMap calendars;
        GroupMap groups;
        QList<platform::SyncChange> changes;
        // Cards read without a UID, as they are with their new UID line (by path).
        QHash<QString, QByteArray> withUid;
        // The ids the store's files, calendars and groups hold: a new file's
        // record takes its UID for its id only where that is none of them.
        // Made when the scan reads its first file (idsMade).
        QSet<QString> ids;
        bool idsMade = false;
        // Set when a folder could not be read; the scan holds nothing else then.
        std::optional<ScanFailure> failure;
        // Folders whose every known file (or nearly every one) is gone (see
        // setEmptiedFoldersObserver), how many files are gone and how many
        // the store knew there; a scan with any is not synced.
        QStringList emptied;
        int emptiedFiles = 0;
        int emptiedKnown = 0;
        // The record ids of the known files each folder lost (by folder).
        QMap<QString, QStringList> lost;
        // Known files found under new names, by their old paths.
        QSet<QString> moved;
    };

    std::shared_ptr<platform::ISyncClient> client();
    Scan scan() const;
    // calendarId is empty for contacts/, notes/ and a calendar folder the hub
    // does not know yet.
    // The files the scans saw: their paths, and how many of them the store
    // knew (all it knows when that is as many as it knows).
    struct Seen {
        QStringList paths;
        qsizetype known = 0;
        // Known files found under new names (see scanFolder), by their old paths.
        QSet<QString> moved;
    };
    void scanFolder(const QString& folderName, const QString& calendarId, Scan& result, Seen& seen) const;
    // Why the root cannot be scanned: it cannot be read, or it is missing or
    // holds no state file while the store knows files or calendars in it
    // (an unmounted share, a folder renamed away or emptied). None when it can.
    std::optional<ScanFailure> rootFailure() const;
    // Whether the store knows a file below the folder (relative to the root).
    bool knowsFilesIn(const QString& folderName) const;
    // Tells the observer of a failure once, or that the folders are read again.
    void tellSyncFailure(const std::optional<ScanFailure>& failure);
    // Notes in result the folders the files it lost leave (nearly) empty.
    void findEmptied(Scan& result) const;
    // Tells the observer of emptied folders once per finding.
    void tellEmptied(const QStringList& folders, int files, int known);
    // Writes the known files of the folders back as the store knows them.
    void writeBackFiles(const QStringList& folders);
    // The scan's ids, from what the store knows.
    void makeIds(Scan& result) const;
    std::optional<QVariantMap> readItem(const QByteArray& data, const QString& folderName, const QString& calendarId,
                                        FileEntry& entry, QString* error) const;
    QByteArray writeItem(const QString& relative, const FileEntry& entry, const QByteArray& previous) const;
    QString calendarFolder(const QString& calendarId, const CalendarMap& calendars) const;
    QString freeName(const QString& id, const QString& folder, const QString& suffix,
                     const std::function<bool(const QString&)>& taken) const;
    // rejoining: after rejoin(), what the scan found is pushed as changes
    // and the pull hands every record of the hub.
    void pushAndPull(const std::shared_ptr<platform::ISyncSession>& session, Scan scanned, bool rejoining,
                     std::function<void(bool)> done);
    // A session's push on its way: a push of all files goes in slices of
    // kPushSliceFiles, each on a turn of the event loop of its own.
    static constexpr int kPushSliceFiles = 500;
    struct PushRun;
    void pushFilesInSlices(const std::shared_ptr<PushRun>& run);
    void preparePull(const std::shared_ptr<PushRun>& run);
    // Runs step on a later turn of the event loop (a timer, so the loop
    // turns in between; queued calls posted together run in one pass).
    void onNextTurn(std::function<void()> step);
    // The scan on a worker thread, then (back on this thread) its push and
    // the pull.
    void scanThenPush(const std::shared_ptr<platform::ISyncSession>& session, bool rejoining,
                      std::function<void(bool)> done);
    // A store without its state whose client the hub has synced before: its
    // folders and files matched to the hub's records (see
    // DesktopStoreRejoin.cpp) become what the store knows. Answers why a
    // folder could not be read, if one could not (the session ends then).
    std::optional<ScanFailure> rejoin(const platform::ISyncSession& session);
    // What a session pushed, kept with a pull's plan: when the process stops
    // before the hub takes the session, the next session pushes it again.
    struct Pushed {
        QList<platform::SyncChange> changes;
        bool all = false;
    };
    // A pull: the hub's changes read here, planned and its files written on
    // a worker thread, ended by endPull() on this thread again, done
    // following once its state is saved.
    struct PushRun {
        std::shared_ptr<platform::ISyncSession> session;
        Scan scanned;
        FileMap::const_iterator nextFile;
        bool roomMade = false;   // the session has room for the whole push
        Pushed pushed;
        std::function<void(bool)> done;
    };
    struct PullRun;
    struct PullInput;
    void pull(const std::shared_ptr<platform::ISyncSession>& session, FileMap files, CalendarMap calendars,
              GroupMap groups, const Pushed& pushed, const QHash<QString, QByteArray>& withUid,
              std::function<void(bool)> done);
    // The hub's changes into input a slice per turn, then the plan and the
    // file work.
    void takePulledChanges(const std::shared_ptr<PullRun>& run, const std::shared_ptr<PullInput>& input);
    // The files, calendars and groups after the pull, its file operations
    // and what it accepts, into run; answers the plan to save before the
    // files move (empty for none). Reads no member but the root.
    QVariantMap planPull(PullRun& run, const PullInput& input) const;
    void endPull(const std::shared_ptr<PullRun>& run);
    // After the hub's session ended (exchanged: it was written): the state
    // file, then the end of the sync.
    void saveStateAfterPull(const std::shared_ptr<PullRun>& run, bool exchanged);
    // work on a worker thread and followUp back on this one; both here and
    // now when the work is too small for a thread (no file to write).
    void runWork(bool onWorker, std::function<void()> work, std::function<void()> followUp);
    // Waits for the work of a pull on its way and ends the pull now.
    void finishWork();
    // The groups named by the contacts of files, with the ids of known.
    static GroupMap groupsOf(const FileMap& files, const GroupMap& known);
    void endSync(bool finished, const std::function<void(bool)>& done);
    // A sync that failed: said in the log, the hub's session cancelled, the
    // sync ended.
    void abandonSync(const std::shared_ptr<platform::ISyncSession>& session, const std::function<void(bool)>& done,
                     const QString& reason);
    void loadState(std::unique_ptr<StateReadAhead> readAhead);
    // Whether the root holds a state file (of this version or an earlier one).
    bool hasStateFile() const;
    // files: those of the state, read apart from it.
    void adoptState(const QVariantMap& state, FileMap files = {});
    // Applies a state's files over those known (and drops its removed ones);
    // takes its calendars and groups.
    void adoptStateChanges(const QVariantMap& state);
    // A file's entry of a state; stored: the unpacked state file whose bytes
    // hold its records when they were left unbuilt. None without a record id.
    static std::optional<FileEntry> fileEntryOf(const QVariantMap& file, const QByteArray& stored);
    // The state; with since, only the files that differ from those (and the
    // paths removed since).
    // session: the hub's last session of the store it was saved after.
    static QVariantMap stateOf(const FileMap& files, const CalendarMap& calendars, const GroupMap& groups,
                               const FileMap* since = nullptr, std::optional<qint64> session = std::nullopt);
    void saveState() const;
    // The lost record ids into a state (none when there are none), and their
    // stored form.
    static void insertLost(QVariantMap& state, const QMap<QString, QStringList>& lost);
    static QVariantMap lostToMap(const QMap<QString, QStringList>& lost);
    static QMap<QString, QStringList> lostFromMap(const QVariantMap& folders);
    // The state file's bytes of what the store knows now; none (logged, the
    // state marked unsaved) for a value of no stored type.
    std::optional<QByteArray> currentStateBytes() const;
    // Logs that the state holds a value of no stored type; the file is behind.
    void stateNotStorable() const;
    void writeState(const QByteArray& bytes) const;
    // Writes the state file of the store at root (any thread); false, logged,
    // when it could not be written.
    static bool writeStateFile(const QString& root, const QByteArray& bytes);
    // An item file's contents, told to the read observer.
    std::optional<QByteArray> readItemFile(const QString& path, QString* error) const;
    // Finishes a pull a stopped process left; false when a plan stays.
    bool recoverPull();
    // The latest date the hub finished a session of this store (ms), -1 for none.
    qint64 lastSyncDate() const;
    QString itemPath(const QString& relative) const;

    platform::ISyncManager& m_manager;
    QString m_root;
    FileMap m_files;
    CalendarMap m_calendars;
    GroupMap m_groups;
    // Files skipped as unreadable or broken, with the etag they had then.
    mutable QHash<QString, QString> m_skipped;
    SkippedFileObserver m_skippedFile;
    SyncFailureObserver m_syncFailure;
    // The failure last told ("folder\nreason"), empty for none.
    QString m_failureTold;
    EmptiedFoldersObserver m_emptiedFolders;
    // The emptied folders last told (waiting for the answer), and those the
    // user let the next sync empty on the other side.
    QStringList m_emptiedTold;
    QSet<QString> m_emptyingAllowed;
    // The known files the scan that found them emptied saw under new names:
    // "Keep" writes none of them back beside its new name.
    QSet<QString> m_movedWhenEmptied;
    // The record ids of the files each folder lost (carried to the other
    // side) since the sides last agreed on it, when the store first knew it
    // or when the user last let the other side lose its files: with the
    // files known there, what the folder held then. Kept in the state file (and
    // in a pull's plan, for a process stopped before the state is written).
    // The losses of the session on its way join them once it ends
    // (m_lostBySession).
    QMap<QString, QStringList> m_lost;
    QMap<QString, QStringList> m_lostBySession;
    // m_lost once the session's end left the files it did: its losses join,
    // the folders the user let lose their files start again, and items
    // known again leave.
    void takeSessionLosses();
    // An answer given while a session was on its way, applied as it ends.
    std::function<void()> m_answerAfterSync;
    // The hub's held part of the store's sessions, told to the observer when
    // it is new or changed (and once per start), and what was last told.
    HeldChangesObserver m_heldChanges;
    ReplacedVersionObserver m_replacedVersion;
    // The hub's versions the rejoin's meetings replaced, told once their
    // session finished.
    QList<std::pair<QString, QVariantMap>> m_rejoinReplaced;
    std::optional<HeldChanges> m_heldTold;
    // again: told even when it is as last told.
    void tellHeldChanges(bool again = false);
    // Forgets a file skipped before (read again, or gone) and says so.
    void skippedFileBack(const QString& relative) const;
    // What a scan found to tell the skipped-file observer, told on the
    // store's thread once the scan (which may run on a worker) has ended.
    mutable QList<std::pair<QString, QString>> m_skippedToTell;
    void tellSkippedFiles();
    // Pushed by a session the hub never took, sent again by the next.
    Pushed m_unconfirmed;
    PullJournal::StepObserver m_pullStep;
    // Whether the state file holds m_files (its last write worked).
    mutable bool m_stateSaved = true;
    // Whether the store has a state (read, recovered or made by a session):
    // one without rejoins the hub's records before it pushes anything. A
    // state saved before the hub's last session of the store (a folder
    // restored with its state file) is none: its files only help the rejoin.
    bool m_hasState = false;
    // The hub's last session of the store (ms) when the state was saved;
    // none for a state that does not say (an earlier version's).
    std::optional<qint64> m_stateSession;
    // Whether the state read is older than the hub's last session of the
    // store; then it is dropped (and logged).
    void dropStaleState();
    // Files of records deleted since the hub's last session of the store,
    // found by a rejoin: the pull removes them.
    QStringList m_goneSince;
    // What a rejoin carries to the hub of files no state named that met the
    // hub's records: the fields and sub-records only the files hold.
    QList<platform::SyncChange> m_rejoinPushes;
    FileReadObserver m_fileRead;
    bool m_syncing = false;
    bool m_again = false;
    // Set while the store goes: no session starts any more.
    bool m_closing = false;
    // The worker's part of the pull on its way (file work or state write).
    std::shared_ptr<platform::WorkerTask> m_task;
    // What the watched folders showed when the last session ended: a change
    // notice that finds them so (the store's own writes) starts nothing.
    QByteArray watchedFolders() const;
    void watchedFolderChanged();
    // A session now, unless one waits for the folders to be quiet (the
    // timed scan's and the hub's alert).
    void synchronizeUnlessWaitingForQuiet();
    // Watches the root, contacts/, notes/ and the calendar folders known.
    void watchFolders();
    double scanInterval() const;
    // Whether every folder of the store that exists is watched.
    bool m_watching = false;
    // Whether a watched folder changed during the session on its way: the
    // next scan comes after kScanInterval then.
    bool m_noticedWhileSyncing = false;

    platform::Timer m_timer;
    // The wait for the watched folders to be quiet, and when its first
    // notice came (Clock seconds; none while none waits).
    platform::Timer m_quiet;
    std::optional<double> m_quietSince;
    // The next step of the session on its way (a slice of its push, its
    // pull), started by m_nextTurn; a session has one at a time.
    std::function<void()> m_nextStep;
    platform::Timer m_nextTurn;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QByteArray m_watchedFoldersAtEnd;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class DesktopStore::StateReadAhead {
public:
    // The root and the state file's bytes as read; empty bytes for a file
    // that was not there or not read.
    QString root;
    QByteArray bytes;
    ParsedState parsed;
};

} // namespace desktopstore
