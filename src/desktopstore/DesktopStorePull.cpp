#include "desktopstore/DesktopStore.h"

#include "desktopstore/CalendarItem.h"
#include "desktopstore/DesktopStoreParts.h"
#include "desktopstore/SafeFolder.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/WorkerTask.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncengine/SyncValues.h"

#include <QFile>

#include <utility>

// The pull of a session: the hub's changes read on the main thread; the plan
// made from them, the files written, flushed and moved into place on a
// worker thread (the flushes may take a second while other programs write
// to the disk); the pull ended on the main thread, where the hub hears what
// the store accepted; and the store's state file written on a worker again.

namespace desktopstore {

using namespace parts;
using platform::ISyncRecordEntityNameKey;
using platform::SyncChange;

namespace {

// The hub's changes a pull reads in one turn of the event loop.
constexpr qsizetype kPulledChangesPerTurn = 250;

// Whether two records hold the same values, in the form the hub compares.
bool sameRecord(const QVariant& a, const QVariant& b)
{
    const std::optional<QVariant> na = platform::syncengine::normalizedValue(a);
    const std::optional<QVariant> nb = platform::syncengine::normalizedValue(b);
    return na && nb && *na == *nb;
}


} // namespace

// What the plan of a pull reads of the hub and of the store.
struct DesktopStore::PullInput {
    QList<SyncChange> changes;
    Pushed pushed;
    QHash<QString, QByteArray> withUid;
    // Files of records deleted since the hub's last session of the store
    // that a rejoin found (see DesktopStoreRejoin.cpp).
    QStringList goneSince;
    // The files the state file holds (when the plan names only what changes).
    FileMap since;
    qint64 syncDate = -1;
    // What the session's scan found each folder lost (see m_lost).
    QMap<QString, QStringList> lost;
};

// What a pull hands from its plan to its file work and on to its end.
struct DesktopStore::PullRun {
    explicit PullRun(const QString& root) : journal(root) {}
    std::shared_ptr<platform::ISyncSession> session;
    std::function<void(bool)> done;
    PullJournal journal;
    PullJournal::StepObserver step;
    FileMap files;
    CalendarMap calendars;
    GroupMap groups;
    QStringList accepted;
    // Files written (relative paths), with their etags once in place.
    QStringList written;
    QHash<QString, QString> etags;
    // Whether the plan names the whole state.
    bool whole = false;
    // Set by the file work when it failed.
    std::optional<QString> failure;
};

void DesktopStore::pull(const std::shared_ptr<platform::ISyncSession>& session, FileMap files, CalendarMap calendars,
                        GroupMap groups, const Pushed& pushed, const QHash<QString, QByteArray>& withUid,
                        std::function<void(bool)> done)
{
    auto run = std::make_shared<PullRun>(m_root);
    run->session = session;
    run->done = std::move(done);
    run->step = m_pullStep;
    run->files = std::move(files);
    run->calendars = std::move(calendars);
    run->groups = std::move(groups);
    // What the plan needs of the hub and of the store is read here; the plan
    // itself and the file work then need neither.
    auto input = std::make_shared<PullInput>();
    input->pushed = pushed;
    input->withUid = withUid;
    input->goneSince = std::exchange(m_goneSince, {});
    input->lost = m_lostBySession;
    session->enumerateChangesForEntityNames(allEntities());
    takePulledChanges(run, input);
}

void DesktopStore::takePulledChanges(const std::shared_ptr<PullRun>& run, const std::shared_ptr<PullInput>& input)
{
    // A slice a turn: each change is a record read from the hub's store and
    // decoded, and after a phone's sync the hub holds hundreds of them.
    input->changes.append(run->session->nextPulledChanges(kPulledChangesPerTurn));
    if (run->session->pulledChangesLeft() > 0) {
        onNextTurn([this, run, input] {
            try {
                takePulledChanges(run, input);
            } catch (const platform::Exception& e) {
                abandonSync(run->session, run->done, e.reason());
            }
        });
        return;
    }
    // The plan names what changes in the state the state file holds (the
    // whole state when that file is behind).
    run->whole = !m_stateSaved || m_files.isEmpty();
    if (!run->whole)
        input->since = m_files;
    // A pull with nothing to write is done here and now.
    const bool work = !input->changes.isEmpty() || !input->withUid.isEmpty() || !input->pushed.changes.isEmpty()
        || input->pushed.all || !input->goneSince.isEmpty();
    if (work)
        input->syncDate = lastSyncDate();
    // The store syncs nothing else until the run ends (m_syncing); the work
    // reads only the run, the input and the store's root, and touches only
    // the run's journal and files.
    runWork(work,
        [this, run, input] {
            try {
                const QVariantMap plan = planPull(*run, *input);
                if (!plan.isEmpty()) {
                    run->journal.prepare(plan, run->step);
                    run->journal.carryOut(run->step);
                }
                for (const QString& relative : std::as_const(run->written))
                    run->etags.insert(relative, etagOf(itemPath(relative)));
            } catch (const platform::Exception& e) {
                run->failure = e.reason();
            }
        },
        [this, alive = std::weak_ptr<int>(m_alive), run] {
            if (alive.lock())
                endPull(run);
        });
}

QVariantMap DesktopStore::planPull(PullRun& run, const PullInput& input) const
{
    const QList<SyncChange>& changes = input.changes;
    const Pushed& pushed = input.pushed;
    const QHash<QString, QByteArray>& withUid = input.withUid;
    FileMap& files = run.files;
    CalendarMap& calendars = run.calendars;
    GroupMap groups = std::exchange(run.groups, {});
    QHash<QString, QString> fileOf;   // record id -> relative path
    for (auto it = files.cbegin(); it != files.cend() && !changes.isEmpty(); ++it) {
        for (auto r = it->records.cbegin(); r != it->records.cend(); ++r)
            fileOf.insert(r.key(), it.key());
    }
    const auto isFileRecord = [&](const QString& id) {
        return fileOf.contains(id) && files.value(fileOf.value(id)).recordId == id;
    };
    QSet<QString> touched;
    QSet<QString> removed;
    // Calendars and contacts first, then events and tasks, then what belongs
    // to them, so each finds its place.
    for (const int pass : {0, 1, 2}) {
        for (const SyncChange& change : changes) {
            const QString& id = change.recordIdentifier();
            const QVariantMap& record = change.record();
            const QString entity = record.value(ISyncRecordEntityNameKey).toString();
            const QString calendar = calendarFolder(id, calendars);
            const int rank = change.type() == SyncChange::Delete
                ? (!calendar.isEmpty() || isFileRecord(id) ? 0 : 2)
                : entity == platform::entity::Contact || entity == platform::entity::Calendar ? 0
                : entity == platform::entity::Event || entity == platform::entity::Task
                        || entity == platform::entity::Note                                   ? 1
                                                                                               : 2;
            if (pass != rank || entity == platform::entity::Group)
                continue;
            if (change.type() == SyncChange::Delete
                && std::any_of(groups.cbegin(), groups.cend(), [&](const GroupEntry& g) { return g.id == id; }))
                continue;
            run.accepted.append(id);
            if (entity == platform::entity::Calendar || (change.type() == SyncChange::Delete && !calendar.isEmpty())) {
                QString folder = calendar;
                if (change.type() == SyncChange::Delete) {
                    // The folder goes once it holds nothing of ours.
                    calendars.remove(folder);
                    run.journal.remove(folder + QLatin1Char('/') + kDisplayNameFile);
                    run.journal.remove(folder + QLatin1Char('/') + kColorFile);
                    run.journal.removeFolder(folder);
                    continue;
                }
                if (folder.isEmpty()) {
                    folder = freeName(id, QString(), QString(), [&](const QString& n) {
                        return calendars.contains(n) || n == kContactsFolderName || n == kNotesFolderName;
                    });
                    calendars.insert(folder, {id, QString(), QString()});
                }
                CalendarEntry& entry = calendars[folder];
                entry.title = record.value(kTitleKey).toString();
                entry.color = record.value(kColorKey).toString().trimmed();
                if (entry.color.contains(QLatin1Char('\n')) || entry.color.size() > 64) {
                    log(QStringLiteral("Desktop store: colour of calendar %1 left out: not one short line").arg(folder));
                    entry.color.clear();
                }
                const QString base = folder + QLatin1Char('/');
                run.journal.write(base + kDisplayNameFile, entry.title.toUtf8() + '\n');
                if (!entry.color.isEmpty())
                    run.journal.write(base + kColorFile, entry.color.toUtf8());
                else if (QFile::exists(itemPath(base + kColorFile)))
                    run.journal.remove(base + kColorFile);
                continue;
            }
            if (change.type() == SyncChange::Delete) {
                const QString relative = fileOf.value(id);
                if (relative.isEmpty())
                    continue;
                if (isFileRecord(id)) {
                    removed.insert(relative);
                } else {
                    files[relative].records.remove(id);
                    touched.insert(relative);
                }
                continue;
            }
            QString relative = fileOf.value(id);
            const bool carried = !relative.isEmpty();
            if (relative.isEmpty()) {
                const bool isEvent = entity == platform::entity::Event || entity == platform::entity::Task;
                if (entity == platform::entity::Contact || entity == platform::entity::Note || isEvent) {
                    QString folder = entity == platform::entity::Note ? kNotesFolderName : kContactsFolderName;
                    QString suffix = entity == platform::entity::Contact ? QStringLiteral(".vcf") : QStringLiteral(".ics");
                    if (isEvent) {
                        folder = calendarFolder(record.value(kCalendarKey).toList().value(0).toString(), calendars);
                        // An event that names no calendar the folder has (one
                        // made on the phone before it knew the user's) goes to
                        // the user's calendar, the first where there are several;
                        // a folder of its own only where the user has none.
                        if (folder.isEmpty())
                            folder = calendars.isEmpty() ? kDefaultCalendarFolder : calendars.firstKey();
                        suffix = QStringLiteral(".ics");
                    }
                    folder += QLatin1Char('/');
                    FileEntry entry;
                    entry.recordId = id;
                    entry.uid = freeName(fileUidOf(id), folder, suffix,
                                         [&](const QString& n) { return files.contains(folder + n); });
                    relative = folder + entry.uid + suffix;
                    files.insert(relative, entry);
                } else {
                    QString owner = record.value(kContactKey).toList().value(0).toString();
                    if (owner.isEmpty())
                        owner = record.value(kOwnerKey).toList().value(0).toString();
                    relative = fileOf.value(owner);
                    if (relative.isEmpty())
                        continue;   // kept in the hub; no file to carry it
                }
                fileOf.insert(id, relative);
            }
            FileEntry& target = files[relative];
            // The file carries the record as it is (a slow pull hands every
            // record back): it is not written again.
            if (carried && sameRecord(target.records.value(id), record))
                continue;
            target.records.insert(id, record);
            touched.insert(relative);
        }
    }
    // Groups last: their members have their files now.
    for (const SyncChange& change : changes) {
        const QString& id = change.recordIdentifier();
        QString oldName;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            if (it->id == id)
                oldName = it.key();
        }
        const bool isGroup = change.type() == SyncChange::Delete
            ? !oldName.isNull()
            : change.record().value(ISyncRecordEntityNameKey).toString() == platform::entity::Group;
        if (!isGroup)
            continue;
        run.accepted.append(id);
        const GroupEntry old = groups.take(oldName);
        QString name;
        QSet<QString> members;
        if (change.type() != SyncChange::Delete) {
            name = change.record().value(kNameKey).toString().trimmed();
            if (name.isEmpty() || groups.contains(name)) {
                log(QStringLiteral("Desktop store: group %1 has no name of its own; not written").arg(id));
                if (!oldName.isNull())
                    groups.insert(oldName, old);
                continue;
            }
            groups.insert(name, {id, {}});
            for (const QVariant& member : change.record().value(kMembersKey).toList())
                members.insert(member.toString());
        }
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (!it.key().startsWith(kContactsFolderName + QLatin1Char('/')))
                continue;
            QStringList updated = it->groups;
            const int at = updated.indexOf(oldName.isNull() ? name : oldName);
            const bool member = members.contains(it->recordId);
            if (at >= 0 && member)
                updated[at] = name;
            else if (at >= 0)
                updated.removeAt(at);
            else if (member)
                updated.append(name);
            if (updated != it->groups) {
                it->groups = updated;
                touched.insert(it.key());
            }
        }
    }
    // A file of a record deleted since goes with it, unless it changed since
    // the rejoin read it: then it is left to the next scan as a new one.
    for (const QString& relative : input.goneSince) {
        const auto entry = files.constFind(relative);
        if (entry == files.cend())
            continue;
        if (entry->etag == etagOf(itemPath(relative)))
            removed.insert(relative);
        else
            files.remove(relative);
    }
    for (const QString& relative : removed) {
        files.remove(relative);
        run.journal.remove(relative);
        touched.remove(relative);
    }
    const SafeFolder inside(m_root);
    for (const QString& relative : std::as_const(touched)) {
        const QString path = itemPath(relative);
        // A file that is a symbolic link, or reached through one, is read but
        // never written: the change stays in the hub, and a new item there
        // is no file of the store.
        if (const QString linked = inside.refusal(relative); !linked.isEmpty()) {
            log(QStringLiteral("Desktop store: %1 left as it is, the change is not written: %2").arg(relative, linked));
            if (!QFile::exists(path))
                files.remove(relative);
            continue;
        }
        FileEntry& entry = files[relative];
        QByteArray previous;
        if (QFile::exists(path)) {
            if (const std::optional<QByteArray> data = readItemFile(path, nullptr))
                previous = *data;
        }
        // A vCard 2.1 file (Outlook, BlackBerry) is written as 3.0 with each of
        // its lines decoded.
        const QByteArray text = writeItem(relative, entry, previous);
        if (text.isEmpty())
            continue;
        run.journal.write(relative, text);
        // What the file carries is what the next scan compares with.
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        if (const std::optional<QVariantMap> records =
                readItem(text, folder, calendars.value(folder).id, entry, nullptr))
            entry.records = *records;
        entry.etag.clear();
        entry.hash = hashOf(text);
        run.written.append(relative);
    }
    // A card without a UID that nothing else rewrites gets its UID line, its
    // other bytes as they were; a file changed since the scan waits for the
    // next one.
    for (auto it = withUid.cbegin(); it != withUid.cend(); ++it) {
        const auto entry = files.find(it.key());
        if (entry == files.end() || touched.contains(it.key()) || removed.contains(it.key())
            || entry->etag != etagOf(itemPath(it.key())))
            continue;
        run.journal.write(it.key(), it.value());
        entry->etag.clear();
        entry->hash = hashOf(it.value());
        run.written.append(it.key());
    }
    GroupMap& named = run.groups;
    named = groupsOf(files, groups);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (!named.contains(it.key()))
            named.insert(it.key(), {it->id, {}});
    }
    // The files move only once a plan names them with the state they give, so
    // a process stopped anywhere from here on leaves nothing the next start
    // does not know (it finishes the plan). When the hub has not taken the
    // session then, what it pushed is pushed again. When the pull wrote no
    // file, the plan's state is all of the state after it for a store that
    // knew nothing before.
    if (run.journal.isEmpty() && pushed.changes.isEmpty() && !pushed.all)
        return {};
    const std::optional<QByteArray> planned =
        stateToBytes(stateOf(files, calendars, named, run.whole ? nullptr : &input.since));
    if (!planned)
        throw platform::Exception(platform::ISyncSessionUnavailableException,
                                  QStringLiteral("the store's state holds a value of no stored type"));
    return QVariantMap{
        {run.whole ? kStateKey : kStateChangesKey, *planned},
        {kPushedKey, QVariantMap{{kChangesKey, changesToList(pushed.changes)}, {kAllKey, pushed.all}}},
        {kSyncDateKey, input.syncDate},
        {kLostKey, lostToMap(input.lost)}};
}

void DesktopStore::runWork(bool onWorker, std::function<void()> work, std::function<void()> followUp)
{
    if (!onWorker) {
        work();
        followUp();
        return;
    }
    m_task = platform::WorkerTask::start(std::move(work), std::move(followUp));
}

void DesktopStore::endPull(const std::shared_ptr<PullRun>& run)
{
    const std::shared_ptr<platform::ISyncSession>& session = run->session;
    if (run->failure) {
        abandonSync(session, run->done, *run->failure);
        return;
    }
    for (const QString& relative : std::as_const(run->written))
        run->files[relative].etag = run->etags.value(relative);
    // A step that changed nothing leaves the state file as it is.
    const bool changed = !m_unconfirmed.changes.isEmpty() || m_unconfirmed.all || run->files != m_files
        || run->calendars != m_calendars || run->groups != m_groups;
    // A session that exchanged nothing is not kept by the hub: its last
    // session of the store stays the one the state file was saved after, so
    // a state file older than that is known for one restored or left behind.
    const bool exchanged = changed || !run->accepted.isEmpty() || !run->written.isEmpty();
    if (!exchanged) {
        session->cancelSyncing();
        saveStateAfterPull(run, false);
        return;
    }
    try {
        for (const QString& id : std::as_const(run->accepted))
            session->clientAcceptedChangesForRecordWithIdentifier(id, {}, {});
        session->clientCommittedAcceptedChanges();
        // A first push of ten thousand cards takes the hub a while to write:
        // on a thread of its own, the state file after it as before.
        m_task = session->finishSyncingInBackground(
            [this, alive = std::weak_ptr<int>(m_alive), run](const std::optional<platform::Exception>& failure) {
                if (!alive.lock())
                    return;
                // A part the hub held back waits there for the user's word:
                // the rest went in, and the folder is known as it is.
                if (failure && failure->name() != platform::ISyncMassChangeException) {
                    log(QStringLiteral("Desktop store: sync failed: %1").arg(failure->reason()));
                    endSync(false, run->done);
                    return;
                }
                m_stateSession = lastSyncDate();
                saveStateAfterPull(run, true);
            });
    } catch (const platform::Exception& e) {
        abandonSync(session, run->done, e.reason());
    }
}

void DesktopStore::saveStateAfterPull(const std::shared_ptr<PullRun>& run, bool exchanged)
{
    if (m_pullStep)
        m_pullStep();
    m_files = std::move(run->files);
    m_calendars = std::move(run->calendars);
    m_groups = std::move(run->groups);
    m_unconfirmed = {};
    m_hasState = true;
    takeSessionLosses();
    // The state file takes the state as it stands now, with the hub's session
    // it follows, put into bytes on the worker; the store is not asked to
    // confirm anything here (m_unconfirmed is empty). The plan's state lacks
    // that session, which is only known once the hub finished it.
    struct StateParts {
        FileMap files;
        CalendarMap calendars;
        GroupMap groups;
        std::optional<qint64> session;
        QMap<QString, QStringList> lost;
    };
    std::optional<StateParts> current;
    if (exchanged || !QFile::exists(itemPath(kStateFileName)))
        current = StateParts{m_files, m_calendars, m_groups, m_stateSession, m_lost};
    // The plan goes once the state file holds what it names.
    struct Outcome {
        std::optional<bool> saved;
        bool unstorable = false;
    };
    auto outcome = std::make_shared<Outcome>();
    runWork(current.has_value(),
        [run, current = std::move(current), outcome, root = m_root] {
            std::optional<QByteArray> state;
            if (current) {
                QVariantMap parts = stateOf(current->files, current->calendars, current->groups, nullptr,
                                            current->session);
                insertLost(parts, current->lost);
                state = stateToBytes(parts);
                outcome->unstorable = !state.has_value();
            }
            if (state)
                outcome->saved = writeStateFile(root, *state);
            run->journal.finish();
        },
        [this, alive = std::weak_ptr<int>(m_alive), run, outcome] {
            if (!alive.lock())
                return;
            if (outcome->unstorable)
                stateNotStorable();
            if (outcome->saved)
                m_stateSaved = *outcome->saved;
            endSync(true, run->done);
        });
}

} // namespace desktopstore
