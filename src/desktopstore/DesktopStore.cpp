#include "desktopstore/DesktopStore.h"

#include "desktopstore/CalendarItem.h"
#include "desktopstore/DesktopStoreParts.h"
#include "desktopstore/SafeFolder.h"
#include "platform/DropElsewhere.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerTask.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <utility>

namespace desktopstore {

using namespace parts;
using platform::ISyncRecordEntityNameKey;
using platform::SyncChange;

const QString DesktopStore::kClientIdentifier = platform::kSyncClientIdentifierPrefix + QStringLiteral(".desktopstore");

namespace {

// How a file's main record holds its sub-records: the key through which a
// sub-record names its owner, the sub-record entities in the order a file
// lists them, and the owner's list field of each.
struct SubRecordKind {
    const QString& parentKey;
    QStringList entities;
    QString (*listKey)(const QString& entityName);
};

const SubRecordKind& contactSubRecords()
{
    static const SubRecordKind kind{kContactKey, contactEntities().mid(1, 4), &listKeyForEntity};
    return kind;
}

const SubRecordKind& calendarSubRecords()
{
    static const SubRecordKind kind{
        kOwnerKey,
        {platform::entity::Recurrence, platform::entity::AudioAlarm, platform::entity::DisplayAlarm},
        &calendarListKeyForEntity};
    return kind;
}

// The hub's records of an item read from a file: the main record under
// recordId, its sub-records under the ids they had in old (matched by entity
// and position), new ones under fresh ids.
QVariantMap recordsOf(QVariantMap main, const QList<QVariantMap>& subRecords, const SubRecordKind& kind,
                      const QString& recordId, const QVariantMap& old)
{
    QVariantMap records;
    const QVariantMap oldMain = old.value(recordId).toMap();
    QHash<QString, int> used;
    for (QVariantMap sub : subRecords) {
        const QString listKey = kind.listKey(sub.value(ISyncRecordEntityNameKey).toString());
        const QVariantList oldIds = oldMain.value(listKey).toList();
        const int index = used[listKey]++;
        const QString id = index < oldIds.size() ? oldIds[index].toString() : freshId();
        sub.insert(kind.parentKey, QVariantList{recordId});
        records.insert(id, sub);
        QVariantList ids = main.value(listKey).toList();
        ids.append(id);
        main.insert(listKey, ids);
    }
    records.insert(recordId, main);
    return records;
}

// The main record of a file's records without its entity name and lists, and
// its sub-records in the order of those lists.
std::pair<QVariantMap, QList<QVariantMap>> splitRecords(const QString& recordId, const QVariantMap& records,
                                                        const SubRecordKind& kind)
{
    QVariantMap main = records.value(recordId).toMap();
    main.remove(ISyncRecordEntityNameKey);
    QList<QVariantMap> subRecords;
    for (const QString& entity : kind.entities) {
        const QString listKey = kind.listKey(entity);
        for (const QVariant& id : main.value(listKey).toList()) {
            QVariantMap sub = records.value(id.toString()).toMap();
            if (sub.value(ISyncRecordEntityNameKey).toString() != entity)
                continue;
            sub.remove(kind.parentKey);
            subRecords.append(sub);
        }
        main.remove(listKey);
    }
    return {main, subRecords};
}

// The record id of a recurring event's moved occurrence: the event's id and
// the date it replaces, so it stays the same over rescans.
const QString kInstanceDateFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");

QString instanceId(const QString& eventId, const QDateTime& date)
{
    return eventId + QLatin1Char('.') + date.toUTC().toString(kInstanceDateFormat);
}

// The date of a moved occurrence of eventId from its record id; invalid for
// another record.
QDateTime instanceDate(const QString& eventId, const QString& id)
{
    if (id.size() != eventId.size() + 17 || !id.startsWith(eventId) || id.at(eventId.size()) != QLatin1Char('.'))
        return {};
    QDateTime date = QDateTime::fromString(id.mid(eventId.size() + 1), kInstanceDateFormat);
    date.setTimeZone(QTimeZone::utc());
    return date.isValid() && instanceId(eventId, date) == id ? date : QDateTime();
}

} // namespace

QString DesktopStore::defaultRootPath()
{
    const QString configured = platform::UserDefaults::standard().string(kDesktopStorePathKey);
    if (!configured.isEmpty())
        return platform::paths::expandTilde(configured);
    return platform::paths::defaultDesktopStoreDirectory();
}

DesktopStore::DesktopStore(platform::ISyncManager& manager, QString rootPath,
                           std::unique_ptr<StateReadAhead> readAhead)
    : m_manager(manager)
    , m_root(std::move(rootPath))
{
    m_nextTurn.setCallback([this] {
        if (std::function<void()> step = std::exchange(m_nextStep, {}))
            step();
    });
    m_quiet.setCallback([this] {
        m_quietSince.reset();
        synchronize();
    });
    loadState(std::move(readAhead));
    recoverPull();
    dropStaleState();
}

DesktopStore::~DesktopStore()
{
    // A pull on its way ends here, its files and state on disk and the hub
    // told, and nothing new starts.
    m_closing = true;
    finishWork();
}

void DesktopStore::finishWork()
{
    while (m_task && !m_task->isFinished()) {
        // The follow-up may start the next step's task.
        const std::shared_ptr<platform::WorkerTask> task = m_task;
        task->finishNow();
    }
}

QString DesktopStore::itemPath(const QString& relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

std::shared_ptr<platform::ISyncClient> DesktopStore::client()
{
    if (std::shared_ptr<platform::ISyncClient> existing = m_manager.clientWithIdentifier(kClientIdentifier)) {
        existing->setAsksUserAboutHeldChanges(true);
        existing->setTakesPulledRecordsWhole(true);
        return existing;
    }
    const QString description = itemPath(kClientDescriptionFileName);
    QVariantList entities;
    for (const QString& e : allEntities())
        entities.append(e);
    // Made only for a store that knows nothing yet: a root gone while the
    // store knows files in it is a failure (see rootFailure()), not a new
    // folder.
    if (!m_hasState)
        QDir().mkpath(m_root);
    // Written in place of a link under its name, never through it.
    SafeFolder(m_root).removeLink(kClientDescriptionFileName);
    platform::plist::writeFile(description,
                               QVariantMap{{platform::ISyncClientDescriptionEntitiesKey, entities},
                                           {platform::ISyncClientDescriptionDisplayNameKey, QStringLiteral("Desktop")}});
    std::shared_ptr<platform::ISyncClient> made = m_manager.registerClientWithIdentifier(kClientIdentifier, description);
    // The user is asked about a held part (see answerHeldChanges), so a
    // session that would delete nearly all of a kind is held too. A pulled
    // record is written into its file whole.
    if (made) {
        made->setAsksUserAboutHeldChanges(true);
        made->setTakesPulledRecordsWhole(true);
    }
    return made;
}

void DesktopStore::start()
{
    if (!m_hasState)
        QDir().mkpath(itemPath(kContactsFolderName));
    client()->setSyncAlertHandler([alive = std::weak_ptr<int>(m_alive), this](const auto&, const QStringList&) {
        if (alive.lock())
            synchronizeUnlessWaitingForQuiet();
    });
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, [this] { watchedFolderChanged(); });
    watchFolders();
    m_timer.setCallback([this] { synchronizeUnlessWaitingForQuiet(); });
    m_timer.start(scanInterval(), true);
    // A part held back before this start still waits for the user's word.
    tellHeldChanges();
    synchronize();
}

std::optional<QVariantMap> DesktopStore::readItem(const QByteArray& data, const QString& folderName,
                                                  const QString& calendarId, FileEntry& entry, QString* error) const
{
    if (folderName == kContactsFolderName) {
        const std::optional<ContactItem> item = readContactCard(data, error);
        if (!item)
            return std::nullopt;
        // A card without a UID (most address-book exports) gets one, once:
        // the entry keeps it, and the file holds it from its next write.
        if (!item->uid.isEmpty())
            entry.uid = item->uid;
        else if (entry.uid.isEmpty())
            entry.uid = freshId();
        entry.groups = item->groups;
        QVariantMap contact = item->contact;
        contact.insert(ISyncRecordEntityNameKey, platform::entity::Contact);
        return recordsOf(contact, item->subRecords, contactSubRecords(), entry.recordId, entry.records);
    }
    std::optional<CalendarItem> item = readCalendarItem(data, error);
    if (!item)
        return std::nullopt;
    entry.uid = item->uid;
    if (!calendarId.isEmpty())
        item->record.insert(kCalendarKey, QVariantList{calendarId});
    QVariantMap records = recordsOf(item->record, item->subRecords, calendarSubRecords(), entry.recordId,
                                    entry.records);
    // A moved occurrence is an event of its own in the same calendar.
    for (CalendarInstance& instance : item->instances) {
        if (!calendarId.isEmpty())
            instance.record.insert(kCalendarKey, QVariantList{calendarId});
        records.insert(instanceId(entry.recordId, instance.date), instance.record);
    }
    return records;
}

void DesktopStore::synchronize(std::function<void(bool)> done)
{
    if (m_closing) {
        if (done)
            done(false);
        return;
    }
    if (m_syncing) {
        m_again = true;
        if (done)
            done(false);
        return;
    }
    m_syncing = true;
    m_timer.stop();
    if (!recoverPull()) {
        log(QStringLiteral("Desktop store: an unfinished pull could not be finished; no sync"));
        endSync(false, done);
        return;
    }
    try {
        // A root that cannot be read is neither made again nor synced.
        if (const std::optional<ScanFailure> failure = rootFailure()) {
            tellSyncFailure(failure);
            endSync(false, done);
            return;
        }
        const std::shared_ptr<platform::ISyncSession> session =
            platform::ISyncSession::beginSessionWithClient(client(), allEntities(), {});
        if (!session) {
            endSync(false, done);
            return;
        }
        const bool rejoining = !m_hasState && lastSyncDate() >= 0;
        if (std::optional<ScanFailure> failure = rejoining ? rejoin(*session) : std::nullopt) {
            tellSyncFailure(failure);
            session->cancelSyncing();
            endSync(false, done);
            return;
        }
        scanThenPush(session, rejoining, std::move(done));
    } catch (const platform::Exception& e) {
        log(QStringLiteral("Desktop store: no session: %1").arg(e.reason()));
        endSync(false, done);
    }
}

void DesktopStore::scanThenPush(const std::shared_ptr<platform::ISyncSession>& session, bool rejoining,
                                std::function<void(bool)> done)
{
    // The scan lists every folder and reads the files that changed: on a
    // worker thread, so thousands of files never hold the thread the store
    // runs on. Until its follow-up nothing here touches what it reads (a
    // session runs, so no other starts; a pull comes after it).
    struct Scanned {
        Scan scan;
        std::optional<QString> error;
    };
    const auto scanned = std::make_shared<Scanned>();
    runWork(
        true,
        [this, scanned] {
            try {
                scanned->scan = scan();
            } catch (const platform::Exception& e) {
                scanned->error = e.reason();
            }
        },
        [this, scanned, session, rejoining, done = std::move(done)]() mutable {
            tellSkippedFiles();
            if (scanned->error || m_closing) {
                if (scanned->error)
                    log(QStringLiteral("Desktop store: no sync: %1").arg(*scanned->error));
                session->cancelSyncing();
                endSync(false, done);
                return;
            }
            tellSyncFailure(scanned->scan.failure);
            // A folder that could not be read: nothing is pushed or written.
            if (scanned->scan.failure) {
                session->cancelSyncing();
                endSync(false, done);
                return;
            }
            // Nor while folders emptied at once wait for the user's word.
            if (!scanned->scan.emptied.isEmpty()) {
                m_movedWhenEmptied = scanned->scan.moved;
                tellEmptied(scanned->scan.emptied, scanned->scan.emptiedFiles, scanned->scan.emptiedKnown);
                session->cancelSyncing();
                endSync(false, done);
                return;
            }
            m_emptiedTold.clear();
            m_lostBySession = scanned->scan.lost;
            try {
                // The user let this sync empty the other side too.
                if (!m_emptyingAllowed.isEmpty())
                    session->clientUserAllowedMassChanges();
                pushAndPull(session, std::move(scanned->scan), rejoining, std::move(done));
            } catch (const platform::Exception& e) {
                abandonSync(session, done, e.reason());
            }
        });
}

void DesktopStore::pushAndPull(const std::shared_ptr<platform::ISyncSession>& session, Scan scanned, bool rejoining,
                               std::function<void(bool)> done)
{
    // A store the hub has not seen (a new root, or the first run) pushes all,
    // and so does one whose push of all the hub never took. One that rejoins
    // the hub's records pulls them all.
    if (rejoining || m_unconfirmed.all
        || (m_files.isEmpty() && m_calendars.isEmpty() && !(scanned.files.isEmpty() && scanned.calendars.isEmpty())))
        session->clientWantsToPushAllRecordsForEntityNames(allEntities());
    auto run = std::make_shared<PushRun>();
    run->session = session;
    run->done = std::move(done);
    for (const SyncChange& change : std::as_const(m_unconfirmed.changes)) {
        try {
            session->pushChange(change);
            run->pushed.changes.append(change);
        } catch (const platform::Exception& e) {
            // Overtaken by another client's change (a record deleted since).
            log(QStringLiteral("Desktop store: change of %1 not pushed again: %2")
                    .arg(change.recordIdentifier(), e.reason()));
        }
    }
    if (rejoining) {
        // What only the files the rejoin met with the hub's records hold.
        const QList<SyncChange> met = std::exchange(m_rejoinPushes, {});
        for (const SyncChange& change : met)
            session->pushChange(change);
        run->pushed.changes.append(met);
        // The matched files differ from the hub's records by what the scan
        // found; the rest is new.
        for (const SyncChange& change : scanned.changes)
            session->pushChange(change);
        run->pushed.changes.append(scanned.changes);
    } else if (session->shouldPushAllRecordsForEntityName(platform::entity::Contact)
               || session->shouldPushAllRecordsForEntityName(platform::entity::Event)) {
        run->pushed.all = true;
        for (const CalendarEntry& calendar : std::as_const(scanned.calendars)) {
            QVariantMap record{{ISyncRecordEntityNameKey, platform::entity::Calendar},
                               {kTitleKey, calendar.title},
                               {kReadOnlyKey, false}};
            if (!calendar.color.isEmpty())
                record.insert(kColorKey, calendar.color);
            session->pushChangesFromRecord(record, calendar.id);
        }
        run->scanned = std::move(scanned);
        run->nextFile = std::as_const(run->scanned.files).cbegin();
        pushFilesInSlices(run);
        return;
    } else {
        for (const SyncChange& change : scanned.changes)
            session->pushChange(change);
        run->pushed.changes.append(scanned.changes);
    }
    run->scanned = std::move(scanned);
    preparePull(run);
}

void DesktopStore::pushFilesInSlices(const std::shared_ptr<PushRun>& run)
{
    if (m_closing) {
        run->session->cancelSyncing();
        endSync(false, run->done);
        return;
    }
    try {
        // A first push of ten thousand cards holds the thread a while: the
        // files go in slices, each on a turn of the event loop of its own.
        const auto end = std::as_const(run->scanned.files).cend();
        int files = 0;
        qsizetype records = 0;
        for (; run->nextFile != end && files < kPushSliceFiles; ++run->nextFile, ++files) {
            const FileEntry& entry = *run->nextFile;
            for (auto it = entry.records.cbegin(); it != entry.records.cend(); ++it, ++records)
                run->session->pushChangesFromRecord(it.value().toMap(), it.key());
        }
        // The first slice tells how many records a file makes: the session
        // makes room for the rest at once, rather than growing its indexes
        // (rehashing tens of thousands of records) in a later slice.
        if (!run->roomMade && files > 0) {
            run->roomMade = true;
            const qsizetype filesLeft = run->scanned.files.size() - files;
            run->session->expectPushes(records * filesLeft / files + records / 4 + run->scanned.groups.size());
        }
        if (run->nextFile != end) {
            onNextTurn([this, run] { pushFilesInSlices(run); });
            return;
        }
        for (auto it = run->scanned.groups.cbegin(); it != run->scanned.groups.cend(); ++it) {
            run->session->pushChangesFromRecord({{ISyncRecordEntityNameKey, platform::entity::Group},
                                                 {kNameKey, it.key()},
                                                 {kMembersKey, it->members}},
                                                it->id);
        }
        for (const SyncChange& change : std::as_const(run->scanned.changes)) {
            if (change.type() == SyncChange::Delete) {
                run->session->pushChange(change);
                run->pushed.changes.append(change);
            }
        }
        preparePull(run);
    } catch (const platform::Exception& e) {
        abandonSync(run->session, run->done, e.reason());
    }
}

void DesktopStore::preparePull(const std::shared_ptr<PushRun>& run)
{
    run->session->prepareToPullChangesInBackgroundForEntityNames(
        allEntities(),
        [this, alive = std::weak_ptr<int>(m_alive), run](const auto&, const auto& s) mutable {
            if (!alive.lock())
                return;
            // Reading the hub's changes holds the GUI thread a while: the
            // pull begins on a turn of the event loop of its own, apart from
            // the work that alerted the store (a phone's session ending as
            // its window closes). Queued calls posted together run in one
            // pass; a timer lets the loop turn in between.
            onNextTurn([this, s, run] {
                Scan& scanned = run->scanned;
                try {
                    pull(s, std::move(scanned.files), std::move(scanned.calendars), std::move(scanned.groups),
                         run->pushed, scanned.withUid, run->done);
                    // A first scan of ten thousand files found as many
                    // changes: they are freed on another thread.
                    platform::dropElsewhere(std::exchange(run->scanned, {}));
                } catch (const platform::Exception& e) {
                    abandonSync(s, run->done, e.reason());
                }
            });
        });
}

void DesktopStore::abandonSync(const std::shared_ptr<platform::ISyncSession>& session,
                               const std::function<void(bool)>& done, const QString& reason)
{
    log(QStringLiteral("Desktop store: sync failed: %1").arg(reason));
    session->cancelSyncing();
    endSync(false, done);
}

void DesktopStore::onNextTurn(std::function<void()> step)
{
    m_nextStep = std::move(step);
    m_nextTurn.start(0.0, false);
}

// A fresh folder name from an id: the id when it is safe and free, else a UUID.
QString DesktopStore::freeName(const QString& id, const QString& folder, const QString& suffix,
                               const std::function<bool(const QString&)>& taken) const
{
    QString name = isSafeName(id) ? id : freshId();
    while (taken(name + suffix) || QFileInfo::exists(itemPath(folder + name + suffix)))
        name = freshId();
    return name;
}

QString DesktopStore::calendarFolder(const QString& calendarId, const CalendarMap& calendars) const
{
    for (auto it = calendars.cbegin(); it != calendars.cend(); ++it) {
        if (it->id == calendarId)
            return it.key();
    }
    return {};
}

QByteArray DesktopStore::writeItem(const QString& relative, const FileEntry& entry, const QByteArray& previous) const
{
    if (relative.startsWith(kContactsFolderName + QLatin1Char('/'))) {
        auto [contact, subRecords] = splitRecords(entry.recordId, entry.records, contactSubRecords());
        QString leftOut;
        QByteArray text = writeContactCard({entry.uid, contact, subRecords, entry.groups}, previous, &leftOut);
        if (!leftOut.isEmpty())
            log(QStringLiteral("Desktop store: %1: %2").arg(relative, leftOut));
        return text;
    }
    auto [record, subRecords] = splitRecords(entry.recordId, entry.records, calendarSubRecords());
    record.remove(kCalendarKey);
    // The writer tells an event from a task by the entity name.
    record.insert(ISyncRecordEntityNameKey, entry.records.value(entry.recordId).toMap().value(ISyncRecordEntityNameKey));
    CalendarItem item{entry.uid, record, subRecords, {}};
    for (auto it = entry.records.cbegin(); it != entry.records.cend(); ++it) {
        const QDateTime date = instanceDate(entry.recordId, it.key());
        if (!date.isValid())
            continue;
        QVariantMap instance = it.value().toMap();
        instance.remove(kCalendarKey);
        item.instances.append({date, instance});
    }
    return writeCalendarItem(item, previous);
}

void DesktopStore::watchFolders()
{
    if (!m_watcher)
        return;
    QStringList wanted{m_root, itemPath(kContactsFolderName), itemPath(kNotesFolderName)};
    for (auto it = m_calendars.cbegin(); it != m_calendars.cend(); ++it)
        wanted.append(itemPath(it.key()));
    const QStringList watched = m_watcher->directories();
    QStringList gone;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    bool all = true;
    for (const QString& path : std::as_const(wanted)) {
        // A folder not made yet is seen coming by its parent's watch (the
        // root's), and watched from the session that finds it.
        if (watched.contains(path) || !QFileInfo(path).isDir())
            continue;
        if (!m_watcher->addPath(path))
            all = false;
    }
    if (all != m_watching)
        log(all ? QStringLiteral("Desktop store: the folders are watched")
                : QStringLiteral("Desktop store: a folder cannot be watched; scanning every %1 s").arg(kScanInterval));
    m_watching = all;
}

double DesktopStore::scanInterval() const
{
    return m_watching ? kWatchedScanInterval : kScanInterval;
}

QByteArray DesktopStore::watchedFolders() const
{
    // The folders' own etags: a file made, removed or renamed inside one (as
    // editors and the store save) moves its time. What that misses (a file
    // written in place) the next timed scan finds.
    const QStringList folders =
        m_watcher ? m_watcher->directories() : QStringList{m_root, itemPath(kContactsFolderName)};
    QByteArray listing;
    for (const QString& folder : folders)
        listing += QFile::encodeName(folder) + '\0' + etagOf(folder).toLatin1() + '\n';
    return listing;
}

void DesktopStore::watchedFolderChanged()
{
    // Each session rewrites the state file inside the watched root: were that
    // a change, the store would sync without end and hold the thread it runs
    // on. Notices during a session are mostly its own writes; what another
    // program changed meanwhile a scan soon after it finds. So does a notice
    // that finds the folders as the session left them: its own writes, or
    // another program's within the same tick of the file system's clock.
    //
    // A change another program makes comes in bursts (a shell loop removing
    // files one by one, a tool rewriting many): the session waits until the
    // folders have been quiet for kQuietSeconds (at most kLongestQuietWait
    // after the first notice), so the burst is one session, judged whole.
    if (m_syncing) {
        m_noticedWhileSyncing = true;
    } else if (m_quietSince || watchedFolders() != m_watchedFoldersAtEnd) {
        const double now = platform::Clock::instance().now();
        if (!m_quietSince)
            m_quietSince = now;
        m_quiet.start(std::max(0.0, std::min(kQuietSeconds, *m_quietSince + kLongestQuietWait - now)));
    } else {
        m_timer.start(kScanInterval, true);
    }
}

void DesktopStore::synchronizeUnlessWaitingForQuiet()
{
    // The session the quiet folders start comes soon and reads all.
    if (!m_quiet.isActive())
        synchronize();
}

void DesktopStore::endSync(bool finished, const std::function<void(bool)>& done)
{
    m_syncing = false;
    m_lostBySession.clear();
    if (finished) {
        m_emptyingAllowed.clear();
        for (const auto& [id, records] : std::exchange(m_rejoinReplaced, {})) {
            if (m_replacedVersion)
                m_replacedVersion(id, records);
        }
    }
    // Calendar folders come and go with the sessions.
    watchFolders();
    m_watchedFoldersAtEnd = watchedFolders();
    m_timer.start(std::exchange(m_noticedWhileSyncing, false) ? kScanInterval : scanInterval(), true);
    tellHeldChanges();
    if (done)
        done(finished);
    if (std::function<void()> answer = std::exchange(m_answerAfterSync, {})) {
        m_again = false;
        answer();
        return;
    }
    if (m_again) {
        m_again = false;
        synchronize();
    }
}

} // namespace desktopstore
