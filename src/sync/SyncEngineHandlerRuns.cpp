// The runs of a phone's sync-hub client: the first read with its busy sheet,
// the foreground write, the trickle and its pull, and the background run that
// answers the hub's alerts. Each holds the phone's engine claim from its
// start to its finish or cancel, and gives it back before a failure removes
// the client.
#include "sync/SyncEngineHandler.h"

#include "foundation/NamedLog.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/SyncEnvironment.h"
#include "phone/SynchronizationFeedbackConsumer.h"
#include "platform/Exception.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "sync/SyncLog.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncmodel/QVSyncElemList.h"

#include <QSet>

#include <array>

namespace entity = platform::entity;
using platform::ISyncClient;
using platform::ISyncSession;
using platform::SyncChange;

namespace {

using ClientPtr = std::shared_ptr<ISyncClient>;
using SessionPtr = std::shared_ptr<ISyncSession>;

// The start and end of a pull from the hub into the list, told apart from a
// phone session's merge by "HubPull".
void runsPostListActive(QVSyncElemList* list, int property, bool active)
{
    // pullInto passes what storageUnlessUnread returns, so the list can be null here, as for one
    // that rests unread. Active goes out as the text "1" or "0", not as a bool. A pull that posts
    // "1" for a list has to post "0" for it on each way out, the failing one included.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("DZ-SyncElemListActive"), list,
        {{QStringLiteral("Active"), active ? QStringLiteral("1") : QStringLiteral("0")},
         {QStringLiteral("Property"), property},
         {QStringLiteral("HubPull"), true}});
}

// Told by the exception's name, so a session that is unavailable is the one case that counts as
// passing. Whatever else is thrown costs the client in failed().
bool runsTransient(const platform::Exception& e)
{
    return e.name() == platform::ISyncSessionUnavailableException;
}

} // namespace

// Binds one of the handler's own steps to the signature the engine calls back with. The lambda
// holds a raw this, so it looks at the m_alive token first and does nothing once the handler is
// gone. The look and the call are two steps, which holds as long as the handler is destroyed on
// the thread the callbacks run on.
std::function<void(const ClientPtr&, const SessionPtr&)> SyncEngineHandler::callback(SessionDone done)
{
    std::weak_ptr<int> alive = m_alive;
    return [this, alive, done](const ClientPtr& client, const SessionPtr& session) {
        if (!alive.expired())
            (this->*done)(client, session);
    };
}

// Ends a run that threw. With transientEndsRunOnly set, an unavailable session is logged and the
// client stays for the next run; otherwise the client is removed and the device's data
// invalidated. The callers cancel or finish the session, or give back the claim, before they come
// here, since afterwards the client is gone.
void SyncEngineHandler::failed(const QString& where, const platform::Exception& e, bool transientEndsRunOnly)
{
    synclog::system(synclog::caught(where, e));
    if (transientEndsRunOnly && runsTransient(e))
        return;
    removeSyncEngineClient();
    m_device.invalidateAllData();
}

// Turns a request into the list of properties to run. A single property comes back unchecked, so
// trickleSyncEngine tests it beforehand. For -1, with 0 and 2 enabled and stored, the answer is
// {0, 2}. hasStorage also counts a list resting unread, so such a list takes part without being
// read for the question.
QList<int> SyncEngineHandler::runProperties(int property) const
{
    if (property != -1)
        return {property};
    QList<int> properties;
    for (int p = 0; p < 4; ++p) {
        if (isEnabled(p) && hasStorage(p))
            properties.append(p);
    }
    return properties;
}

// Joins the names property by property, in the order given, and drops no duplicates.
QStringList SyncEngineHandler::entityNamesOf(const QList<int>& properties)
{
    QStringList names;
    for (int p : properties)
        names.append(getEntityNamesForProperty(p));
    return names;
}

// ---- First read

int SyncEngineHandler::initialReadFromSyncEngine(int replaceAll, SynchronizationFeedbackConsumer* consumer)
{
    // To its caller this is one blocking call, but the work runs in callbacks and timed steps
    // inside the waits below: initialSessionDoneWithClient, pullInitialChangesDoneWithClient,
    // continueInitialPull, then a merge per list. Whichever of them ends the read sets
    // m_initialReadDone, which lets the wait go.
    synclog::xt(QStringLiteral("__$$$__initialReadFromSyncEngine (SyncEngineHandler)__$$$__"));
    if (!m_manager.isEnabled())
        return kFailed;
    if (!requestCommunication())
        return kRefused;
    // Has to come before the loop further down, which looks at the slow mode to tell the hub whose
    // records to replace.
    if (replaceAll)
        setSlowModeForProperty(-1, true);
    setSyncingUISyncState(true, true);
    updateEnabledEntities();
    // From here on the claim is held and the busy state shown, so an early return goes through
    // giveUp, which undoes both. The two returns above come before there is anything to undo.
    const auto giveUp = [this](int code) {
        releaseCommunication();
        setSyncingUISyncState(false, true);
        return code;
    };
    if (!isEnabled(0) && !isEnabled(1) && !isEnabled(2) && !isEnabled(3))
        return giveUp(kNothingEnabled);
    const auto client = getClient();
    if (!client)
        return giveUp(kNoClient);
    const QStringList entities = enabledSupportedEntities();
    if (entities.isEmpty())
        return giveUp(kFailed);

    int result = kOK;
    try {
        // Told to the client before the session begins, and for the properties that are both
        // enabled and in slow mode. A property can be slow without replaceAll, when something set
        // it so earlier.
        for (int p = 0; p < 4; ++p) {
            if (isEnabled(p) && isSlowMode(p))
                client->setShouldReplaceClientRecords(true, getEntityNamesForProperty(p));
        }
        // Cleared before the session is asked for: left true from an earlier read, it would end
        // the wait below at once. The consumer and m_inInitialRead are set ahead for the same
        // reason, as the callbacks look at them.
        m_initialReadDone = false;
        m_feedbackConsumer = consumer;
        m_inInitialRead = true;
        ISyncSession::beginSessionInBackgroundWithClient(client, entities,
                                                         callback(&SyncEngineHandler::initialSessionDoneWithClient));
        if (consumer) {
            BusyModalSession* sheet = consumer->startBusyModalSession(nullptr, 0);
            // With a sheet up there is no time limit: the loop ends when the read is done or when
            // the poll answers anything but kPollContinues. The flag is tested again right after
            // runFor, because the last step may have run in that slice and the sheet then needs no
            // further poll.
            while (!m_initialReadDone) {
                platform::runloop::runFor(kWaitSlice);
                if (m_initialReadDone || consumer->pollBusyModalSession(sheet) != kPollContinues)
                    break;
                consumer->doProgressBusyIncrement(1);
            }
            consumer->endBusyModalSession(sheet);
        } else if (!platform::runloop::waitUntil([this] { return m_initialReadDone; }, kWaitSlice,
                                                 kInitialReadWaitPasses)) {
            // Without a sheet nobody can stop the wait, so it is bounded by
            // kInitialReadWaitPasses, and running out of passes makes the result kFailed.
            synclog::xt(QStringLiteral("[SyncEngineHandler initialReadFromSyncEngine] the read did not end in time"));
            result = kFailed;
        }
    } catch (const platform::Exception& e) {
        // The same split as in failed(), written out because the claim must go back before the
        // client is removed. This path then goes on to the common end below, so
        // releaseCommunication is called a second time and has to bear that.
        synclog::system(synclog::caught(QStringLiteral("initialReadFromSyncEngine (SyncEngineHandler)"), e));
        if (!runsTransient(e)) {
            releaseCommunication();
            removeSyncEngineClient();
            m_device.invalidateAllData();
        }
        result = kException;
    }
    // Cleared before the quit is looked at below: while it is set, endRunsNow answers false and
    // leaves the ending of the read to this method.
    m_inInitialRead = false;
    m_feedbackConsumer = nullptr;
    setSyncingUISyncState(false, true);
    releaseCommunication();
    synclog::xt(QStringLiteral("_______Leaving initialReadFromSyncEngine (SyncEngineHandler)_______"));
    // A quit that came during the wait was put off by endRunsNow, and the device hears here that
    // the read is over. It must stay the last use of the handler; what is returned after it is a
    // local.
    if (m_aboutToQuit)
        m_device.syncEngineNoLongerBusy(); // destroys this handler
    return result;
}

// The first read pushes nothing; it goes straight to the pull. The pull is asked for even when no
// entity has changes, because the next callback carries the read on to its end and to
// m_initialReadDone.
void SyncEngineHandler::initialSessionDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    m_client = client;
    try {
        QStringList pull;
        for (const QString& name : enabledSupportedEntities()) {
            if (session->shouldPullChangesForEntityName(name))
                pull.append(name);
        }
        session->prepareToPullChangesInBackgroundForEntityNames(
            pull, callback(&SyncEngineHandler::pullInitialChangesDoneWithClient));
    } catch (const platform::Exception& e) {
        cancelSyncingSession(session);
        // No later step will run after a failure, so the flag is set here; without it the sheet's
        // loop would go on waiting for a read that has ended.
        m_initialReadDone = true;
        failed(QStringLiteral("initialSessionDoneWithClient (SyncEngineHandler)"), e, true);
    }
}

// Hands one change to the list in the way its entity needs and then accepts it at the hub. The
// three out parameters may be null: the first read passes none, as it merges its lists from
// scratch afterwards, while pullInto uses them to decide which lists to refresh.
void SyncEngineHandler::applyPulledChange(ISyncSession& session, const SyncChange& change, const QString& entityName,
                                          int property, QVSyncElemList* list, bool* groupChanged, bool* changed,
                                          QStringList* changedIds)
{
    QVariant record;
    if (property >= 0 && list) {
        // The entity and the property must both fit. A Group change under property 1, say, would
        // pass both special cases by and be taken as an ordinary item.
        if ((entityName == entity::Group && property == 0) || (entityName == entity::BookmarkFolder && property == 3)) {
            list->processOneSyncEngineGroupChange(change, nullptr);
            if (groupChanged)
                *groupChanged = true;
        } else if (entityName == entity::Calendar && property == 1) {
            list->processOneSyncEngineCalendarChange(change, nullptr);
            if (groupChanged)
                *groupChanged = true;
        } else {
            // Looked up before the change is applied, while the list still stands as the change
            // found it. It is skipped when nobody collects ids.
            const QString id = changedIds ? list->affectedElemUUID(change) : QString();
            bool numberChanged = false;
            record = list->processOneSyncEngineChange(change, &numberChanged, false);
            if (changed)
                *changed = true;
            // Several changes can touch one item: two changes that lead to the same id leave a
            // single entry. An item the list could not name gives an empty id and is left out.
            if (changedIds && !id.isEmpty() && !changedIds->contains(id))
                changedIds->append(id);
        }
    }
    // Reached also when no list took the change, and after group and calendar changes; record is
    // then still unset and toMap gives an empty map. An ordinary item's change is accepted
    // together with the record the list answered with.
    session.clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), record.toMap(), QString());
}

// What the first read carries from turn to turn, kept alive by the shared pointer in each queued
// step. Both arrays are indexed by property, 0 to 3. pulled grows over all slices and is read in
// mergeInitialPull, after the session has been finished.
struct SyncEngineHandler::SlicedInitialPull {
    SessionPtr session;
    std::array<bool, 4> wholePull{};
    std::array<QSet<QString>, 4> pulled;
};

void SyncEngineHandler::pullInitialChangesDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    m_client = client;
    if (m_feedbackConsumer)
        m_feedbackConsumer->doProgressBusyMessage(platform::localizedString(QStringLiteral("Processing_SyncEngine")));
    // A quit that was asked for while the hub prepared the pull ends the read before any change is
    // applied, so the lists stay as they were.
    if (m_aboutToQuit) {
        finishSyncingSession(session);
        m_initialReadDone = true;
        // The read that waits for this run lets go once its wait is over.
        if (!m_inInitialRead)
            m_device.syncEngineNoLongerBusy(); // destroys this handler
        // The call above may have destroyed this handler, so nothing of it may be used between
        // that call and this return.
        return;
    }
    // A first sync with the hub gets every record the hub holds: the phone's
    // items it does not name are new to the hub, and may be the same as
    // items the desktop already had.
    auto run = std::make_shared<SlicedInitialPull>();
    run->session = session;
    try {
        // wholePull has to be filled while the session is open; the merge that reads it runs after
        // the session's end.
        for (int p = 0; p < 4; ++p)
            wantsChanges(p, *session, &run->wholePull[size_t(p)]);
        session->enumerateChangesForEntityNames(enabledSupportedEntities());
    } catch (const platform::Exception& e) {
        cancelSyncingSession(session);
        m_initialReadDone = true;
        failed(QStringLiteral("pullInitialChangesDoneWithClient (SyncEngineHandler)"), e, true);
        return;
    }
    // The first slice is taken at once, in this callback. It stands outside the try because
    // continueInitialPull catches and ends the run itself; a second catch here would end it twice.
    continueInitialPull(run);
}

// Takes at most kPullSliceItems changes a turn and queues itself while any are left. For two and a
// half slices of changes it runs three times, and the commit comes in the third. A failure in any
// turn cancels the session before that commit.
void SyncEngineHandler::continueInitialPull(const std::shared_ptr<SlicedInitialPull>& run)
{
    ISyncSession& session = *run->session;
    try {
        for (const SyncChange& change : session.nextPulledChanges(kPullSliceItems)) {
            int property = -1;
            const QString name = getTypeAndPropertyForChange(change, &property);
            QVSyncElemList* list = property >= 0 ? storage(property) : nullptr;
            // A first read may bring records for a property that has no list yet, so an empty one
            // is made to take them. pullInto differs: it accepts such changes and lets them go.
            if (property >= 0 && !list)
                list = createEmptyStorage(property);
            // The identifier is noted whatever the type of the change. The upper bound guards the
            // array, which has four places.
            if (property >= 0 && property < 4)
                run->pulled[size_t(property)].insert(change.recordIdentifier());
            applyPulledChange(session, change, name, property, list, nullptr, nullptr, nullptr);
            if (m_feedbackConsumer)
                m_feedbackConsumer->doProgressBusyIncrement(1);
        }
        if (session.pulledChangesLeft() > 0) {
            // The rest on a later turn of the event loop (the read's wait
            // runs it), after a timer as the sliced push does.
            onNextTurn(QStringLiteral("continueInitialPull"), [this, run] { continueInitialPull(run); });
            return;
        }
        // Comes once, after the last slice, so the hub is not told of a commit while changes are
        // still waiting to be applied.
        session.clientCommittedAcceptedChanges();
    } catch (const platform::Exception& e) {
        cancelSyncingSession(run->session);
        m_initialReadDone = true;
        failed(QStringLiteral("pullInitialChangesDoneWithClient (SyncEngineHandler)"), e, true);
        return;
    }
    // The merge works on the phone's lists alone, so the session need not stay open for it.
    // m_initialReadDone is still false, which keeps the caller waiting until the last list is
    // merged. Starting from -1 makes property 0 the first candidate.
    finishSyncingSession(run->session);
    onNextTurn(QStringLiteral("mergeInitialPull"), [this, run] { nextInitialList(run, -1); });
}

// A pull of ten thousand contacts is merged in steps, each on a turn of its
// own: the texts the list sorts by, a slice per turn; the matching of the
// phone's items; the merge and its sort.
void SyncEngineHandler::mergeInitialPull(const std::shared_ptr<SlicedInitialPull>& run, int merged,
                                         std::size_t sortTextsMade)
{
    // Asked for anew on each turn, since the list may have gone or been replaced since the step
    // was queued. A missing list must still lead on to nextInitialList, or the read would not end.
    QVSyncElemList* list = merged >= 0 ? storage(merged) : nullptr;
    if (!list) {
        nextInitialList(run, merged);
        return;
    }
    const size_t p = size_t(merged);
    // sortTextsMade is the place reached so far, and what makeSortTexts returns is the start for
    // the next turn. The size is read again each time, so items added between turns are covered
    // too. A list that is not enabled skips this, as it is not merged below.
    if (isEnabled(merged) && sortTextsMade < list->allElems().size()) {
        const std::size_t made = list->makeSortTexts(sortTextsMade, kPullSliceItems * 5);
        onNextTurn(QStringLiteral("mergeInitialPull"), [this, run, merged, made] { mergeInitialPull(run, merged, made); });
        return;
    }
    // The zombies learn which of their records the hub no longer holds.
    const bool whole = isEnabled(merged) && run->wholePull[p];
    // Must come before removeZombies, which takes away the very items that are to learn this.
    if (whole)
        list->setRecordsOfWholeHubPull(run->pulled[p]);
    list->removeZombies(false);
    // A list that is not enabled loses its zombies and nothing more: it is neither matched nor
    // merged, and not marked as synced.
    if (!isEnabled(merged)) {
        nextInitialList(run, merged);
        return;
    }
    // Matching makes sense after a whole pull alone: in a pull of changes, an item the hub does
    // not name may simply be unchanged, and so need not be new to the hub.
    if (whole) {
        if (OrganizerArchive* archive = m_device.archive())
            archive->matchPhoneItemsToHubItems(*list, merged);
        else
            list->matchPhoneItemsToHubItems();
    }
    // The list is looked up again in its own turn. nextInitialList stands outside the test, so the
    // read goes on to the next list even if this one has gone meanwhile.
    onNextTurn(QStringLiteral("mergeInitialPull"), [this, run, merged] {
        if (QVSyncElemList* matched = storage(merged)) {
            matched->mergeFromScratch(kBoth);
            m_didSyncThisTime[size_t(merged)] = true;
        }
        nextInitialList(run, merged);
    });
}

// Finds the next property with a list and queues its merge; past the last one it ends the wait.
// With lists at 1 and 3 the calls go -1 to 1, 1 to 3, and from 3 to the end, where
// m_initialReadDone is set.
void SyncEngineHandler::nextInitialList(const std::shared_ptr<SlicedInitialPull>& run, int merged)
{
    int next = merged + 1;
    while (next < 4 && !storage(next))
        ++next;
    if (next >= 4) {
        m_initialReadDone = true;
        return;
    }
    onNextTurn(QStringLiteral("mergeInitialPull"), [this, run, next] { mergeInitialPull(run, next, 0); });
}

// Shared by the sliced push, the sliced pull and the merge. The requests are made under this
// handler, which lets endRunsNow drop them all in one call, and the m_alive token covers a handler
// destroyed before the step comes up.
void SyncEngineHandler::onNextTurn(const QString& name, std::function<void()> step)
{
    std::weak_ptr<int> alive = m_alive;
    platform::runloop::performAfterDelay(this, name, 0.0,
                                         [alive, step = std::move(step)] {
                                             if (!alive.expired())
                                                 step();
                                         });
}

// ---- Foreground write

int SyncEngineHandler::writeToSyncEngine(int property)
{
    // A push without a pull, done before the call returns: each property goes out in one piece
    // through pushChangesToSyncSession, with no turns of the event loop given between slices as in
    // the trickle.
    synclog::xt(QStringLiteral("_______writeToSyncEngine (SyncEngineHandler)_______"));
    if (!m_manager.isEnabled())
        return kFailed;
    if (!requestCommunication())
        return kRefused;
    setSyncingUISyncState(true, true);
    SessionPtr session;
    try {
        const auto client = getClient();
        if (client)
            session = ISyncSession::beginSessionWithClient(client, getEntityNamesForProperty(property), QDateTime());
    } catch (const platform::Exception& e) {
        releaseCommunication();
        failed(QStringLiteral("writeToSyncEngine(1)"), e, false);
        setSyncingUISyncState(false, true);
        return kFailed;
    }
    // Reached both when there is no client and when the hub gave no session. There is nothing to
    // cancel, so the claim and the busy state are all that is undone.
    if (!session) {
        releaseCommunication();
        setSyncingUISyncState(false, true);
        return kFailed;
    }
    try {
        // Here -1 means all four properties, whether enabled or not; wantsSyncChangesFromDevice
        // alone decides. The answer of the push is not needed: a property without a list sends
        // nothing and the next one follows.
        for (int p : property == -1 ? QList<int>{0, 1, 2, 3} : QList<int>{property}) {
            if (m_device.wantsSyncChangesFromDevice(p))
                pushChangesToSyncSession(p, *session, false);
        }
    } catch (const platform::Exception& e) {
        // The property that threw was not noted as sent, since endPush comes after the send in
        // pushChangesToSyncSession. Its changes therefore stay queued for the next run.
        cancelSyncingSession(session);
        failed(QStringLiteral("writeToSyncEngine(2)"), e, false);
        setSyncingUISyncState(false, true);
        return kRefused;
    }
    finishSyncingSession(session);
    setSyncingUISyncState(false, true);
    synclog::xt(QStringLiteral("_______leaving writeToSyncEngine (SyncEngineHandler)_______"));
    return kOK;
}

// ---- Trickle

int SyncEngineHandler::trickleSyncEngine(int property)
{
    if (m_aboutToQuit)
        return kOK;
    synclog::xt(QStringLiteral("<<< trickleSyncEngine (SyncEngineHandler) (%1) >>>").arg(property));
    // A single property is tested here because runProperties hands it back as it is.
    if (property != -1 && (!isEnabled(property) || !hasStorage(property)))
        return kFailed;
    const QList<int> properties = runProperties(property);
    if (properties.isEmpty() || !m_manager.isEnabled())
        return kFailed;
    const auto client = getClient();
    if (!client)
        return kFailed;
    if (!requestCommunication())
        return kRefused;
    // Set once the claim is held, so a refused request does not change what a running trickle
    // works from, and before the session begins, because the callbacks read both. The first keeps
    // what was asked for, -1 included; the second keeps the properties it came to.
    m_trickSyncProperty = property;
    m_trickleProperties = properties;
    try {
        ISyncSession::beginSessionInBackgroundWithClient(client, entityNamesOf(properties),
                                                         callback(&SyncEngineHandler::trickleSessionDoneWithClient));
    } catch (const platform::Exception& e) {
        releaseCommunication();
        failed(QStringLiteral("trickleSyncEngine (SyncEngineHandler)"), e, true);
        return kFailed;
    }
    return kOK;
}

void SyncEngineHandler::trickleSessionDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    m_client = client;
    // The state of this one session. endRunsNow uses m_runSession and m_runSent to choose how to
    // end it, and pullInto uses m_pushedWhole to keep lists from being emptied; names left from an
    // earlier session would keep the wrong ones.
    m_runSession = session;
    m_runSent = false;
    m_pushedWhole.clear();
    // The last argument is false, so even an unavailable session costs the client at this stage.
    // Both endings of the push use it.
    const auto fail = [this, session](const platform::Exception& e) {
        cancelSyncingSession(session);
        failed(QStringLiteral("trickleSessionDoneWithClient (SyncEngineHandler)"), e, false);
    };
    // The busy flag is on while the push goes on, and goes off again also
    // when a push fails.
    setSyncingUISyncState(true, false);
    // Returns after the first slice if there is more to send, so what has to follow the push
    // belongs in the callbacks. With nothing to send, the first callback runs before this call
    // returns.
    pushInSlices(
        session, m_trickleProperties,
        [this, session, fail](bool pushed) {
            setSyncingUISyncState(false, false);
            try {
                // A trickle for property 0 or 1 alone that sent nothing ends without a pull. With
                // an empty queue, trickleSyncEngine(0) just finishes its session, while
                // trickleSyncEngine(2) or trickleSyncEngine(-1) still pulls.
                if (pushed || m_trickSyncProperty == -1 || m_trickSyncProperty == 2 || m_trickSyncProperty == 3) {
                    QStringList pull;
                    for (const QString& name : entityNamesOf(m_trickleProperties)) {
                        if (session->shouldPullChangesForEntityName(name))
                            pull.append(name);
                    }
                    session->prepareToPullChangesInBackgroundForEntityNames(
                        pull, callback(&SyncEngineHandler::pullChangesDoneWithClient));
                } else {
                    finishSyncingSession(session);
                }
            } catch (const platform::Exception& e) {
                fail(e);
            }
        },
        [this, fail](const platform::Exception& e) {
            setSyncingUISyncState(false, false);
            fail(e);
        });
}

void SyncEngineHandler::pullChangesDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    --m_pendingSessions;
    m_client = client;
    pullInto(session, m_trickleProperties, false);
}

// ---- The pull of a trickle or an alert run

void SyncEngineHandler::pullInto(const SessionPtr& session, const QList<int>& properties, bool background)
{
    // Trickle and alert share this pull: lists the hub replaces are emptied, the changes applied
    // and committed, the session finished, and then the touched lists refreshed. The busy state
    // set here is taken back on both ways out.
    setSyncingUISyncState(true, true);
    std::array<bool, 4> changed{};
    std::array<bool, 4> groupChanged{};
    std::array<std::optional<QStringList>, 4> changedIds;
    QStringList names;
    for (int p : properties) {
        if (!isEnabled(p))
            continue;
        // Uses storageUnlessUnread so that announcing the pull does not itself read a list into
        // memory.
        runsPostListActive(storageUnlessUnread(p), p, true);
    }
    try {
        for (int p : properties) {
            for (const QString& name : getEntityNamesForProperty(p)) {
                if (!session->shouldPullChangesForEntityName(name))
                    continue;
                // names holds just the entities the hub has something for. If it stays empty, no
                // changes are fetched and nothing is committed, but the session is still finished
                // and the lists cleaned.
                names.append(name);
                if (!session->shouldReplaceAllRecordsOnClientForEntityName(name))
                    continue;
                setSlowModeForProperty(p, true);
                if (m_pushedWhole.contains(name)) {
                    // Every record went to the hub whole in this session, and
                    // the hub sends a session's own pushes not back: emptying
                    // the list would lose them.
                    synclog::xt(QStringLiteral("@@@ keeping items of type %1: pushed whole").arg(name));
                    continue;
                }
                if (background)
                    synclog::xt(QStringLiteral("@@@ removing items of type %1").arg(name));
                if (QVSyncElemList* list = storage(p))
                    list->removeItemsForEntity(name);
                // An emptied list needs its refresh even if the hub then sends no record for it,
                // and no change would set this flag in that case.
                if (background)
                    changed[p] = true;
            }
        }
        // Fetched and applied after the emptying above; the other way round, the records just
        // received would be thrown out with the old ones.
        const QList<SyncChange> changes = names.isEmpty() ? QList<SyncChange>()
                                                          : session->changeEnumeratorForEntityNames(names);
        for (const SyncChange& change : changes) {
            int property = -1;
            const QString name = getTypeAndPropertyForChange(change, &property);
            QVSyncElemList* list = property >= 0 ? storage(property) : nullptr;
            if (!list) {
                // Nothing here takes it; accepted so that it does not come again.
                session->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier(), {}, QString());
                continue;
            }
            QVLOG(qvlog::kXT,
                  (background ? QStringLiteral("+++++[SyncEngineHandler readingData]: Processing change: %1")
                              : QStringLiteral("+++++[SyncEngineHandler readingData]: %1"))
                      .arg(syncpush::fullDescription(change)));
            // An unset optional means that no change came for this property. It is set before the
            // change is applied, so a group change sets it too, though it adds no id.
            if (!changedIds[property])
                changedIds[property].emplace().reserve(8);
            applyPulledChange(*session, change, name, property, list, &groupChanged[property], &changed[property],
                              &*changedIds[property]);
        }
        if (background)
            synclog::xt(QStringLiteral("_______Processing done (SyncEngineHandler)_______"));
        if (!names.isEmpty())
            session->clientCommittedAcceptedChanges();
    } catch (const platform::Exception& e) {
        cancelSyncingSession(session);
        // The lists were announced as active before the try, so they are announced as inactive
        // here as well; otherwise observers would take the pull to be still going on.
        for (int p : properties) {
            if (isEnabled(p))
                runsPostListActive(storageUnlessUnread(p), p, false);
        }
        setSyncingUISyncState(false, true);
        failed(background ? QStringLiteral("pullBgChangesDoneWithClient (SyncEngineHandler)")
                          : QStringLiteral("pullChangesDoneWithClient (SyncEngineHandler)"),
               e, true);
        return;
    }
    finishSyncingSession(session);
    // An alert run cleans the lists it ran for; a trickle cleans all four, also those it did not
    // pull.
    const QList<int> cleaned = background ? properties : QList<int>{0, 1, 2, 3};
    for (int p : cleaned) {
        // A list left unread has no zombies, and nothing came for it.
        QVSyncElemList* list = storageUnlessUnread(p);
        if (!list)
            continue;
        list->removeZombies(true);
        // changed is set by item changes and, in an alert run, by an emptied list. An alert run
        // that emptied a list and got nothing for it recalculates but posts no notification, as
        // changedIds is unset. The notification says ALL and does not pass on the ids collected.
        if (changed[p] && (background || changedIds[p])) {
            list->recalcUsableItems();
            if (changedIds[p] && !list->changedNotificationName().isEmpty())
                platform::NotificationCenter::defaultCenter().post(list->changedNotificationName(),
                                                                   m_device.notificationSender(),
                                                                   {{QStringLiteral("UUID"), QStringLiteral("ALL")}});
        }
    }
    for (int p : properties) {
        if (!isEnabled(p))
            continue;
        // Sent after the refresh, so whoever waits for the end of the pull finds the list
        // recalculated. The list is asked for again, as one that was unread at the start may have
        // been read for the changes.
        runsPostListActive(storageUnlessUnread(p), p, false);
        m_didSyncThisTime[p] = true;
    }
    if (!background)
        synclog::xt(QStringLiteral("_______leaving pullChangesDoneWithClient (SyncEngineHandler)_______"));
    setSyncingUISyncState(false, true);
    tellKeptRecordsPulled(properties);
}

// ---- Alert-driven background sync

void SyncEngineHandler::syncDeviceAlertHandler(const ClientPtr& client, const QStringList& names)
{
    synclog::xt(QStringLiteral("--- [SyncEngineHandler syncDeviceAlertHandler] called ---"));
    if (m_aboutToQuit)
        return;
    // Held for the quit as while busy: the request stays marked.
    if (m_device.holdsNewSyncs() || !requestCommunication()) {
        // When holdsNewSyncs is true, the claim was not even asked for, so there is none to give
        // back. Marks are added here and none are cleared.
        for (int p : {0, 1}) {
            if (m_device.wantsToUseSyncEngineForProperty(p))
                m_reqSync[p] = true;
        }
        return;
    }
    m_client = client;
    synclog::xt(QStringLiteral("_______syncAlertHandler (SyncEngineHandler)_______"));
    // Cleared after the claim is held. Done earlier, a refused alert would wipe the marks that a
    // running alert run still reads in pullBgChangesDoneWithClient.
    m_reqSync.fill(false);
    QStringList run;
    run.reserve(16);
    const QStringList supported = enabledSupportedEntities();
    // One name brings in all entities of its property: if two names of one property arrive, the
    // first adds both and the second is found there already. The mark is set for any name with a
    // property, even if its entity is not among the supported ones.
    for (const QString& name : names) {
        const int p = syncpush::propertyForEntityName(name);
        if (supported.contains(name) && !run.contains(name))
            run.append(getEntityNamesForProperty(p));
        if (p >= 0)
            m_reqSync[p] = true;
    }
    run.removeDuplicates();
    // Asked after the marks are made, because the question is about exactly these properties. If
    // the phone is busy with them the claim goes back, but the marks stay set.
    if (m_device.syncEnvironment().isSyncingDevice(m_reqSync)) {
        synclog::xt(QStringLiteral("xxxxxxx syncDeviceAlertHandler called, but we are busy! xxxxxxxx"));
        releaseCommunication();
    } else if (!run.isEmpty()) {
        try {
            // The claim is kept when this succeeds; the callbacks carry the run on and give it
            // back at its end.
            ISyncSession::beginSessionInBackgroundWithClient(client, run,
                                                             callback(&SyncEngineHandler::bgSessionDoneWithClient));
        } catch (const platform::Exception& e) {
            releaseCommunication();
            failed(QStringLiteral("syncDeviceAlertHandler (SyncEngineHandler)"), e, true);
        }
    } else {
        releaseCommunication();
    }
    synclog::xt(QStringLiteral("_______leaving syncDeviceAlertHandler (SyncEngineHandler)_______"));
}

void SyncEngineHandler::bgSessionDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    synclog::xt(QStringLiteral("_______bgSessionDoneWithClient (SyncEngineHandler)_______"));
    m_client = client;
    m_runSession = session;
    m_runSent = false;
    m_pushedWhole.clear();
    // The push gets its own copy of the marked properties, and m_reqSync stays as it is because
    // the pull reads it again.
    QList<int> properties;
    for (int p = 0; p < 4; ++p) {
        if (m_reqSync[p])
            properties.append(p);
    }
    const auto fail = [this, session](const platform::Exception& e) {
        finishSyncingSession(session);
        failed(QStringLiteral("bgSessionDoneWithClient (SyncEngineHandler)"), e, false);
    };
    // As the trickle and the write: only a property whose changes flow from
    // the phone goes to the hub. The busy flag is on while the push goes on,
    // and goes off again also when a push fails.
    setSyncingUISyncState(true, false);
    // Whether anything was pushed does not matter here, unlike in the trickle: the alert came from
    // the hub, so the pull is looked into in any case.
    pushInSlices(
        session, properties,
        [this, client, session, properties, fail](bool) {
            setSyncingUISyncState(false, false);
            try {
                QStringList names;
                names.reserve(16);
                for (int p : properties)
                    names.append(getEntityNamesForProperty(p));
                QStringList pull;
                for (const QString& name : std::as_const(names)) {
                    if (session->shouldPullChangesForEntityName(name))
                        pull.append(name);
                }
                // With nothing to pull, the next step is called directly, so that the session is
                // finished and the lists cleaned in the same place as after a real pull.
                if (pull.isEmpty())
                    pullBgChangesDoneWithClient(client, session);
                else
                    session->prepareToPullChangesInBackgroundForEntityNames(
                        pull, callback(&SyncEngineHandler::pullBgChangesDoneWithClient));
            } catch (const platform::Exception& e) {
                fail(e);
            }
        },
        [this, fail](const platform::Exception& e) {
            setSyncingUISyncState(false, false);
            fail(e);
        });
}

void SyncEngineHandler::pullBgChangesDoneWithClient(const ClientPtr& client, const SessionPtr& session)
{
    m_client = client;
    QList<int> properties;
    for (int p = 0; p < 4; ++p) {
        if (m_reqSync[p])
            properties.append(p);
    }
    pullInto(session, properties, true);
}

// ---- The device going

bool SyncEngineHandler::endRunsNow()
{
    // Answers whether the handler is free to go now. The flag is set first because the first read,
    // for which the answer is false, looks at it in its later steps and tells the device itself
    // when it is over. It also turns away new trickles and alerts.
    m_aboutToQuit = true;
    if (m_inInitialRead)
        return false;
    if (!isBusy())
        return true;
    // The sliced push's next turn, and any other this run has asked for.
    platform::runloop::cancelPreviousPerformRequests(this);
    // A session that is gone or already finished is not touched again; the run then just gives up
    // its notes and its claim below.
    if (const SessionPtr session = m_runSession.lock(); session && !session->isFinished()) {
        // What went out reaches the hub: a part whose push ended leaves the
        // list's queue with the commit (cancelled, it stays queued). What did
        // not go out stays queued for the next run (the part being pushed
        // stays there whole, and the hub takes its items again as the same
        // records). The pull is left for the next run: the hub keeps what it
        // has for the phone. A session that pushes all records of an entity
        // (a slow one) is cancelled instead: finished part-way it would end
        // the slow sync without the records it never got, which are in no
        // queue; cancelled, the next run is slow again and pushes them all.
        // A run that has sent nothing yet is cancelled too: finished, it
        // would move the hub's last sync with the phone past the one the
        // phone's archive stored at its close, and the archive's state
        // would read as stale at the next start.
        bool whole = false;
        for (const QString& name : getEntityNamesForProperty(-1))
            whole = whole || session->shouldPushAllRecordsForEntityName(name);
        // Finishing needs both: something was sent, and no entity goes whole. A run that sent
        // items but has one entity to push whole is cancelled, and so is one still waiting for its
        // first slice.
        const bool cancel = whole || !m_runSent;
        synclog::xt(QStringLiteral("[SyncEngineHandler endRunsNow] the run ends with the device (%1)")
                        .arg(cancel ? QStringLiteral("cancelled") : QStringLiteral("what went out kept")));
        bool committed = false;
        try {
            if (cancel) {
                session->cancelSyncing();
            } else {
                session->finishSyncing();
                committed = true;
            }
        } catch (const platform::Exception& e) {
            synclog::xt(synclog::caught(QStringLiteral("endRunsNow (SyncEngineHandler)"), e));
            // An exception with this name counts as a commit, and the queues are emptied of what
            // was sent; after any other the changes stay queued.
            committed = e.name() == platform::ISyncMassChangeException;
        }
        // Covers the properties whose push ended, as endPush notes a part after its last item. One
        // stopped half-way is not in the notes and keeps its queue whole.
        settlePushes(committed);
    }
    // settlePushes takes the notes out as it reads them, so after the call above this finds none.
    // It matters when there was no open session: the notes are dropped and the queues left alone.
    settlePushes(false);
    m_runSession.reset();
    releaseCommunication();
    return true;
}
