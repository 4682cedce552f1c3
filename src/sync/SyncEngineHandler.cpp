// A phone's client of the sync hub: registration, the properties and their
// entities, the engine claim, and the push of a property's changes.
#include "sync/SyncEngineHandler.h"

#include "device/MFDeviceInfo.h"
#include "device/PhoneIconFromiSyncSearcher.h"
#include "device/QVSyncDeviceDescription.h"
#include "foundation/SystemVersion.h"
#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PrivateFolders.h"
#include "platform/RunLoop.h"
#include "sync/HubFirstMeetingScan.h"
#include "sync/SyncLog.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/ISyncManager.h"
#include "syncengine/ISyncSession.h"
#include "syncengine/SyncEngineNames.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVSyncEngineElem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace entity = platform::entity;
using platform::SyncChange;

namespace {

// Part of each phone's identifier at the hub. With another value, clientWithIdentifier would no
// longer find a phone registered under the old one, and getClient would register it a second time.
const QString kClientInfix = QStringLiteral(".MarvestoZODA.");
// getClient takes a client that still bears this name as not yet named and gives it the phone's
// name.
const QString kDefaultDisplayName = QStringLiteral("quorvalis device client");
const QString kResourceFolder = QStringLiteral(":/syncclients");
const QString kCopiedDescriptions = QStringLiteral("SyncClients");

// One list for the whole program, handed out by reference so that setDescriptionFolders can
// replace it. It starts with the built-in resources.
QStringList& handlerDescriptionFolders()
{
    static QStringList folders{kResourceFolder};
    return folders;
}

// The index is the property: 0 contacts, 1 calendar, 2 notes, 3 bookmarks. Any other number gives
// an empty list, so loops over the names simply do nothing. The lists are static, which keeps the
// returned reference valid.
const QStringList& handlerEntityNames(int property)
{
    static const QStringList names[4] = {
        {entity::Contact, entity::PhoneNumber, entity::StreetAddress, entity::EmailAddress, entity::URL, entity::Group},
        {entity::Calendar, entity::Task, entity::Event, entity::AudioAlarm, entity::DisplayAlarm, entity::Recurrence},
        {entity::Note},
        {entity::Bookmark, entity::BookmarkFolder}};
    static const QStringList none;
    return property >= 0 && property < 4 ? names[property] : none;
}

// The entity whose last sync date stands for the whole property. There is no range check here: the
// caller must pass 0 to 3.
const QString& handlerMainEntity(int property)
{
    static const QString mains[4] = {entity::Contact, entity::Calendar, entity::Note, entity::Bookmark};
    return mains[property];
}

// 5 and 6 (events, tasks) count as the calendar.
int handlerSlot(int property)
{
    return property == 5 || property == 6 ? 1 : property;
}

// A description among the program's resources is copied out for the hub,
// which reads plain files.
QString handlerFileForHub(const QString& path)
{
    if (!path.startsWith(QLatin1Char(':')))
        return path;
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = resource.readAll();
    const QString target = QDir(platform::paths::applicationSupportDirectory())
                               .filePath(kCopiedDescriptions + QLatin1Char('/') + QFileInfo(path).fileName());
    // The copy is compared byte by byte with the resource and kept when equal, so a program with a
    // changed description replaces an outdated copy, while an unchanged one costs no write.
    QFile current(target);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return target;
    // Closed before the same path is written below, since an open handle can keep a file from
    // being replaced on some systems.
    current.close();
    platform::makeFolder(QFileInfo(target).absolutePath());
    QString error;
    // A copy of the program's own file, made again whenever it differs: not
    // flushed to disk (nor the hub's log with it) while the window waits.
    if (!platform::writeFileUnflushed(target, bytes, &error)) {
        synclog::xt(QStringLiteral("[SyncEngineHandler getSyncSchemaFilePath] cannot write %1: %2").arg(target, error));
        return {};
    }
    return target;
}

// The folders are searched in order and the first that holds the file wins. If that file is a
// resource that cannot be copied out, the result is empty and later folders are not tried.
QString handlerFindDescription(const QString& name)
{
    for (const QString& folder : std::as_const(handlerDescriptionFolders())) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".plist");
        if (QFileInfo::exists(path))
            return handlerFileForHub(path);
    }
    return {};
}

// The platform's newer system (10.5 and later) takes the "-Leo" variant.
bool handlerIsLeopardOrLater()
{
    const auto version = systemVersionGestalt();
    // A system whose version cannot be read counts as the newer one.
    if (!version)
        return true;
    return systemVersionCompareDicts(*version, *systemVersionStringToDict(QStringLiteral("10.5"))) >= 0;
}

} // namespace

// Registration, lookup and removal all build the identifier here, so they meet at the same client
// of the hub.
QString createClientName(const QString& uniqueName)
{
    return platform::kSyncClientIdentifierPrefix + kClientInfix + uniqueName;
}

void removeSyncEngineClient(const QVariantMap& deviceDict)
{
    removeSyncEngineClient(deviceDict, platform::ISyncManager::sharedManager());
}

// Works from a stored device dictionary, without a handler or a connected phone. It does not wait
// for a running sync, unlike the handler's own removeSyncEngineClient.
void removeSyncEngineClient(const QVariantMap& deviceDict, platform::ISyncManager& manager)
{
    const QString name = MFDeviceInfo::createUniqueName(deviceDict);
    // Without a name the identifier would be just the prefix and infix and belong to no particular
    // phone.
    if (name.isEmpty())
        return;
    try {
        if (const auto client = manager.clientWithIdentifier(createClientName(name)))
            manager.unregisterClient(client);
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("removeSyncEngineClient"), e));
    }
}

// An empty list brings the built-in resources back. The change affects later registrations:
// getClient looks for a description only when the hub does not know the phone yet.
void SyncEngineHandler::setDescriptionFolders(const QStringList& folders)
{
    handlerDescriptionFolders() = folders.isEmpty() ? QStringList{kResourceFolder} : folders;
}

QStringList SyncEngineHandler::descriptionFolders()
{
    return handlerDescriptionFolders();
}

SyncEngineHandler::SyncEngineHandler(MFDevice& device, platform::ISyncManager& manager)
    : m_device(device)
    , m_manager(manager)
{
}

std::unique_ptr<SyncEngineHandler> SyncEngineHandler::initWithMFDevice(MFDevice& device)
{
    return initWithMFDevice(device, platform::ISyncManager::sharedManager());
}

// Gives null when the phone has no client at the hub and none could be registered, so a handler
// that is returned starts with a client and its sync times.
std::unique_ptr<SyncEngineHandler> SyncEngineHandler::initWithMFDevice(MFDevice& device,
                                                                       platform::ISyncManager& manager)
{
    std::unique_ptr<SyncEngineHandler> handler(new SyncEngineHandler(device, manager));
    const auto client = handler->getClient();
    if (!client)
        return nullptr;
    handler->updateSyncTimes(client);
    return handler;
}

SyncEngineHandler::~SyncEngineHandler()
{
    // Set first, so that delayed steps which run during the wait below, such as keepHeldRecords
    // and pullKeptRecords, return at once instead of starting new work.
    m_aboutToQuit = true;
    if (m_client) {
        try {
            m_client->setSyncAlertHandler({});
        } catch (const platform::Exception&) {
            // An unregistered client has no handler left to remove.
        }
    }
    // The wait is bounded: a run that does not end within kDestructionWaitPasses slices must not
    // block the destruction for good.
    if (isBusy())
        platform::runloop::waitUntil([this] { return !isBusy(); }, kWaitSlice, kDestructionWaitPasses);
    if (isBusy()) {
        // A run that never ended: the phone gets its claim back.
        synclog::xt(
            QStringLiteral("[SyncEngineHandler dealloc] a sync run did not end, the engine claim is given back"));
        releaseCommunication();
    }
    // The delayed steps hold a bare pointer to this handler, so they have to be cancelled before
    // it is gone.
    platform::runloop::cancelPreviousPerformRequests(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Identity and registration

QString SyncEngineHandler::clientIdentifier() const
{
    return createClientName(m_device.devInfo()->getUniqueDeviceName());
}

// The plain name goes first, then the variant for the system. For a schema name "Phone" that means
// Phone.plist, then Phone-Leo.plist on 10.5 or later and Phone-Tiger.plist before it. The result
// is empty when the phone has no description or no file is found, and getClient then gives up.
QString SyncEngineHandler::getSyncSchemaFilePath() const
{
    const auto& description = m_device.syncDescription();
    const QString name = description ? description->syncSchemaFile().toString() : QString();
    if (name.isEmpty())
        return {};
    const QString plain = handlerFindDescription(name);
    if (!plain.isEmpty())
        return plain;
    return handlerFindDescription(name
                                  + (handlerIsLeopardOrLater() ? QStringLiteral("-Leo") : QStringLiteral("-Tiger")));
}

// Looks the phone up at the hub, registers it if it is unknown, completes its name and icon and
// keeps it in m_client for the methods that do not look it up again. An exception from the hub
// anywhere on the way removes the client altogether, so that the next call registers it from
// scratch.
std::shared_ptr<platform::ISyncClient> SyncEngineHandler::getClient()
{
    try {
        std::shared_ptr<platform::ISyncClient> client = m_manager.clientWithIdentifier(clientIdentifier());
        // Both a name of its own and an icon are needed. A client that has both is left alone, so
        // a phone renamed later keeps its earlier name at the hub.
        bool named = client && client->displayName() != kDefaultDisplayName && !client->imagePath().isEmpty();
        if (!client) {
            const QString path = getSyncSchemaFilePath();
            if (path.isEmpty()) {
                synclog::xt(QStringLiteral("[SyncEngineHandler getClient] no client description for %1")
                                .arg(clientIdentifier()));
                return nullptr;
            }
            client = m_manager.registerClientWithIdentifier(clientIdentifier(), path);
            named = false;
            // A newly registered client has no alert handler yet. The flag remembers that
            // enableSyncEngineNotifier asked for one, also across a removal and new registration.
            if (m_notifierEnabled)
                installAlertHandler(client);
        }
        if (!named) {
            const QString deviceName = m_device.getDeviceName();
            // An empty name is not written. While the client keeps the default name or lacks an
            // icon, each later call tries both again.
            if (!deviceName.isEmpty())
                client->setDisplayName(deviceName + QStringLiteral(" (Marvesto)"));
            const QString icon = getPhoneIconForModel(m_device.devInfo()->deviceIdentification());
            if (!icon.isEmpty())
                client->setImagePath(icon);
        }
        // What the hub holds back of the phone's sessions is asked about in
        // its window, also a session that would delete nearly all of a kind.
        client->setAsksUserAboutHeldChanges(true);
        m_client = client;
        return client;
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("getClient"), e));
        // The reference goes first. The removal that follows may wait for a running sync, and
        // meanwhile nothing should use a client the hub has just failed on.
        m_client.reset();
        removeSyncEngineClient();
        m_device.invalidateAllData();
        return nullptr;
    }
}

// Ends the phone's registration and forgets what was known of it. It waits a bounded time for a
// running sync, and the local state is cleared even when the hub throws, so handler and hub start
// anew at the next getClient.
void SyncEngineHandler::removeSyncEngineClient()
{
    if (isBusy() && !platform::runloop::waitUntil([this] { return !isBusy(); }, kWaitSlice, kRemovalWaitPasses)) {
        // A run whose session the hub dropped would hold the program here.
        synclog::xt(QStringLiteral("[SyncEngineHandler removeSyncEngineClient] a sync run did not end; removing the "
                                   "client anyway"));
        releaseCommunication();
    }
    try {
        if (const auto client = m_manager.clientWithIdentifier(clientIdentifier()))
            m_manager.unregisterClient(client);
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("removeSyncEngineClient (SyncEngineHandler)"), e));
    }
    m_client.reset();
    m_isClientInitialized = false;
    // Callers of getClient must expect this: after a failed call no property is enabled any more.
    m_enabled.fill(false);
    m_reqSync.fill(false);
    for (QString& time : m_lastSyncTime)
        time.clear();
}

// ---- Configuration

void SyncEngineHandler::updateEnabledEntities()
{
    const auto client = getClient();
    if (!client)
        return;
    const bool atAll = m_device.wantsToUseSyncEngineAtAll();
    // A property is enabled if the phone takes the hub's changes for it, or if it sends its own
    // and the hub is in use at all. A phone that only sends its notes thus has them enabled when
    // atAll is true and disabled when it is false.
    for (int p = 0; p < 4; ++p)
        m_enabled[p] = m_device.wantsSyncChangesFromEngine(p) || (m_device.wantsSyncChangesFromDevice(p) && atAll);
    try {
        for (int p = 0; p < 4; ++p)
            client->setEnabled(m_enabled[p], handlerEntityNames(p));
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("updateEnabledEntities"), e));
    }
    m_isClientInitialized = true;
}

void SyncEngineHandler::setPropertyEnabled(int property, bool enabled)
{
    // -1 stands for all four properties, each handled by a call of its own. Other numbers outside
    // 0 to 3 are ignored.
    if (property == -1) {
        for (int p = 0; p < 4; ++p)
            setPropertyEnabled(p, enabled);
        return;
    }
    if (property < 0 || property > 3)
        return;
    const auto client = getClient();
    // Set after getClient, because a failure in there clears m_enabled, and before the check for a
    // client, so the wish is kept even when the hub could not be told.
    m_enabled[property] = enabled;
    if (!client)
        return;
    try {
        client->setEnabled(enabled, handlerEntityNames(property));
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("setPropertyEnabled"), e));
    }
}

QStringList SyncEngineHandler::enabledSupportedEntities()
{
    QStringList names;
    // The client at hand is enough here. A full getClient, which may register the phone, runs only
    // when there is none.
    const auto client = m_client ? m_client : getClient();
    if (!client)
        return names;
    for (const QString& name : client->supportedEntityNames()) {
        if (isEnabled(syncpush::propertyForEntityName(name)))
            names.append(name);
    }
    return names;
}

void SyncEngineHandler::installAlertHandler(const std::shared_ptr<platform::ISyncClient>& client)
{
    // The hub's client is shared and can outlive this handler. The weak reference expires with
    // m_alive, so an alert that comes afterwards does not touch a destroyed object.
    std::weak_ptr<int> alive = m_alive;
    client->setSyncAlertHandler(
        [this, alive](const std::shared_ptr<platform::ISyncClient>& from, const QStringList& names) {
            if (!alive.expired())
                syncDeviceAlertHandler(from, names);
        });
}

void SyncEngineHandler::enableSyncEngineNotifier()
{
    // Set before getClient, so that a client registered in that very call already gets its handler
    // there.
    m_notifierEnabled = true;
    if (const auto client = getClient()) {
        try {
            installAlertHandler(client);
        } catch (const platform::Exception& e) {
            synclog::xt(synclog::caught(QStringLiteral("enableSyncEngineNotifier"), e));
            return;
        }
        // What the hub took while no handler of this phone listened (items
        // added in the desktop folder while the program was closed, found by
        // its first scan) is pulled now, as an alert would have.
        platform::runloop::performOnMainThread([this, alive = std::weak_ptr<int>(m_alive), client] {
            // The call runs later on the main thread. By then the handler may be destroyed or
            // about to quit, and the alive test has to come first because m_aboutToQuit is a
            // member.
            if (!alive.expired() && !m_aboutToQuit)
                syncDeviceAlertHandler(client, enabledSupportedEntities());
        });
    }
}

void SyncEngineHandler::setSlowModeForProperty(int property, bool slow)
{
    if (property == -1)
        m_slowMode.fill(slow);
    else if (property >= 0 && property < 4)
        m_slowMode[property] = slow;
}

// Properties 5 and 6 share the calendar's time, so lastSyncTime(6) reads slot 1. An unknown
// property and one without a known sync both give an invalid QVariant.
QVariant SyncEngineHandler::lastSyncTime(int property) const
{
    const int slot = handlerSlot(property);
    if (slot < 0 || slot > 3 || m_lastSyncTime[slot].isEmpty())
        return {};
    return m_lastSyncTime[slot];
}

bool SyncEngineHandler::didSyncThisTime(int property) const
{
    const int slot = handlerSlot(property);
    return slot >= 0 && slot < 4 && m_didSyncThisTime[slot];
}

void SyncEngineHandler::updateSyncTimes(const std::shared_ptr<platform::ISyncClient>& client)
{
    // A null client means keep the present one, so the method also serves to refresh the times
    // after a run.
    if (client)
        m_client = client;
    if (!m_client)
        return;
    try {
        // The times are read one by one. If the hub throws at the third, the first two are new and
        // the others keep their earlier text.
        for (int p = 0; p < 4; ++p)
            m_lastSyncTime[p] = platform::syncDateText(m_client->lastSyncDateForEntityName(handlerMainEntity(p)));
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("updateSyncTimes (SyncEngineHandler)"), e));
    }
}

// ---- Engine claim and busy state

bool SyncEngineHandler::requestCommunication()
{
    // The device decides whether the hub may be used now. On a refusal nothing is counted, so the
    // caller has nothing to release.
    if (!m_device.requestSyncEngineCommunication())
        return false;
    ++m_pendingSessions;
    m_holdsClaim = true;
    return true;
}

void SyncEngineHandler::releaseCommunication()
{
    // The count drops to zero rather than by one: however many requests were granted, a single
    // release ends them all.
    m_pendingSessions = 0;
    if (!m_holdsClaim)
        return;
    // Cleared before the device is told, so a release called again from within that call returns
    // early and the claim is given back once.
    m_holdsClaim = false;
    m_device.finishedSyncEngineCommunication();
}

// Ends a run in a fixed order: commit, settle the pushes, ask about a held part, read the new sync
// times, and give the claim back last, so that no other run gets in before the results are
// recorded. A null session counts as not committed but still releases the claim.
void SyncEngineHandler::finishSyncingSession(const std::shared_ptr<platform::ISyncSession>& session)
{
    QString heldReason;
    bool committed = false;
    if (session) {
        try {
            session->finishSyncing();
            committed = true;
        } catch (const platform::Exception& e) {
            synclog::xt(synclog::caught(QStringLiteral("finishSyncingSession (SyncEngineHandler)"), e));
            // A part held back is the hub's to apply: the rest went in.
            if (e.name() == platform::ISyncMassChangeException) {
                heldReason = e.reason();
                committed = true;
            }
        }
    }
    // The pushes are settled as committed also when the hub held a part back, since the rest went
    // in. After any other exception they are settled as failed.
    settlePushes(committed);
    // A new held part is asked about at once; one still waiting from an
    // earlier run once per connection.
    if (heldReason.isEmpty() && !m_askedAboutHeld && m_client) {
        try {
            heldReason = m_client->heldChangesReason();
        } catch (const platform::Exception& e) {
            synclog::xt(synclog::caught(QStringLiteral("heldChangesReason (SyncEngineHandler)"), e));
        }
    }
    if (!heldReason.isEmpty())
        postHeldBack(heldReason);
    updateSyncTimes(m_client);
    releaseCommunication();
}

// The digest marks the part the question is about. It comes back with the answer as "shown", by
// which the hub can tell that the part has changed since. If it cannot be read, the question is
// posted with an empty digest.
void SyncEngineHandler::postHeldBack(const QString& reason)
{
    QByteArray digest;
    try {
        digest = m_client ? m_client->heldChangesDigest() : QByteArray();
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("heldChangesDigest (SyncEngineHandler)"), e));
    }
    // Set before the post, so that an answer given while the post is still running, which clears
    // the flag, is not overwritten.
    m_askedAboutHeld = true;
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(kNotifyMassChangeHeldBack), m_device.notificationSender(),
        {{QLatin1String(kReasonKey), reason}, {QLatin1String(kDigestKey), digest}});
}

namespace {

// Tries a second apart while a run of the phone's holds the hub.
constexpr int kHeldAnswerTries = 60;
// With 60 tries this makes about a minute of waiting, separately for the answer in keepHeldRecords
// and for the pull in pullKeptRecords.
constexpr double kHeldAnswerRetrySeconds = 1.0;

// The entities whose records are the phone's items (not their parts, groups
// or calendars).
bool handlerIsItemEntity(const QString& name)
{
    return name == entity::Contact || name == entity::Event || name == entity::Task || name == entity::Note
        || name == entity::Bookmark;
}

} // namespace

// True means the answer was accepted, not that all is done: Keep may still be waiting for a run to
// end. False means there is no client, the hub failed, or the part is no longer the one shown; in
// that last case the question is posted again if something is still held.
bool SyncEngineHandler::answerHeldBackChanges(HeldBackAnswer answer, const QByteArray& shown)
{
    if (!m_client)
        return false;
    switch (answer) {
    case HeldBackAnswer::Later:
        // The part stays held, and the next sync asks again.
        m_askedAboutHeld = false;
        return true;
    case HeldBackAnswer::Keep:
        return keepHeldRecords(kHeldAnswerTries, shown);
    case HeldBackAnswer::Apply:
        break;
    }
    try {
        // Read before the part is applied, because the counts describe what is still being held.
        const QHash<QString, int> deleted = m_client->heldDeletionCounts();
        if (!m_client->applyHeldChanges(shown)) {
            // The part changed after its question showed: asked again as it
            // is now.
            if (const QString reason = m_client->heldChangesReason(); !reason.isEmpty())
                postHeldBack(reason);
            return false;
        }
        int items = 0;
        QList<int> properties;
        for (auto it = deleted.cbegin(); it != deleted.cend(); ++it) {
            const int property = syncpush::propertyForEntityName(it.key());
            if (property >= 0 && !properties.contains(property))
                properties.append(property);
            // Parts of an item do not count as items. With 3 contacts, 5 phone numbers and 2
            // events held for deletion, items becomes 3 + 0 + 2 = 5, while each property is listed
            // once.
            items += handlerIsItemEntity(it.key()) ? it.value() : 0;
        }
        postHeldBackAnswered(kAnswerApply, items, properties);
        return true;
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("answerHeldBackChanges (SyncEngineHandler)"), e));
        return false;
    }
}

// Calls itself through a timer while the phone is busy. Started with 60 tries it looks 61 times,
// the last time with tries at 0, and then gives up and leaves the part held.
bool SyncEngineHandler::keepHeldRecords(int tries, const QByteArray& shown)
{
    if (!m_client || m_aboutToQuit)
        return false;
    // A run of the phone's holds the hub's session of its client.
    if (isBusy()) {
        if (tries <= 0) {
            synclog::xt(QStringLiteral("[SyncEngineHandler keepHeldRecords] the phone's runs held the hub; the part "
                                       "stays held"));
            // With the flag cleared, the end of the next run asks about the part again.
            m_askedAboutHeld = false;
            return false;
        }
        platform::runloop::performAfterDelay(this, QStringLiteral("keepHeldRecords"), kHeldAnswerRetrySeconds,
                                             [this, tries, shown] { keepHeldRecords(tries - 1, shown); });
        // The answer is still open here; the result of the delayed call itself is not passed on to
        // anyone.
        return true;
    }
    // No value means the hub did not accept the digest shown. A value holds the number of records
    // kept per entity, and may be an empty map.
    std::optional<QHash<QString, int>> back;
    QString waiting;
    try {
        back = m_client->keepHeldRecords(shown);
        if (!back)
            waiting = m_client->heldChangesReason();
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("keepHeldRecords (SyncEngineHandler)"), e));
        return false;
    }
    if (!back) {
        // The part changed after its question showed: asked again as it is
        // now.
        if (!waiting.isEmpty())
            postHeldBack(waiting);
        return false;
    }
    m_askedAboutHeld = false;
    for (auto it = back->cbegin(); it != back->cend(); ++it) {
        const int property = syncpush::propertyForEntityName(it.key());
        // The entry is made even when 0 is added, for example when only a group was kept.
        // pullKeptRecords and tellKeptRecordsPulled go by the presence of the property, not by its
        // count.
        if (property >= 0)
            m_keptItems[property] += handlerIsItemEntity(it.key()) ? it.value() : 0;
    }
    pullKeptRecords(kHeldAnswerTries);
    return true;
}

void SyncEngineHandler::pullKeptRecords(int tries)
{
    // An empty map means that nothing is left to bring: either nothing was kept or another run has
    // pulled it meanwhile and tellKeptRecordsPulled removed the entries.
    if (m_keptItems.isEmpty() || m_aboutToQuit)
        return;
    // Whatever else runs, the records wait in the hub for the phone's next
    // pull; this one brings them at once.
    const int started = isBusy() ? kRefused : trickleSyncEngine(-1);
    // The entries stay in m_keptItems after a successful start. They are removed when
    // tellKeptRecordsPulled reports their properties, and after the last failed try they wait
    // there for a later pull.
    if (started == kOK)
        return;
    if (tries > 0) {
        platform::runloop::performAfterDelay(this, QStringLiteral("pullKeptRecords"), kHeldAnswerRetrySeconds,
                                             [this, tries] { pullKeptRecords(tries - 1); });
        return;
    }
    synclog::xt(QStringLiteral("[SyncEngineHandler pullKeptRecords] the kept records come with the phone's next "
                               "pull"));
}

// Reports the kept items of the pulled properties once. With 4 contacts and 1 note waiting and
// only property 0 pulled, it posts a count of 4 and leaves the note for a later call.
void SyncEngineHandler::tellKeptRecordsPulled(const QList<int>& properties)
{
    int items = 0;
    QList<int> told;
    for (int p : properties) {
        const auto it = m_keptItems.constFind(p);
        if (it == m_keptItems.cend())
            continue;
        items += *it;
        told.append(p);
        // Removing the entry keeps a property from being told twice, even if it appears twice in
        // the list.
        m_keptItems.erase(it);
    }
    // The test is on the properties, not on the count, so records that are not items themselves
    // are also announced, with a count of 0.
    if (!told.isEmpty())
        postHeldBackAnswered(kAnswerKeep, items, told);
}

void SyncEngineHandler::postHeldBackAnswered(const char* answer, int count, const QList<int>& properties)
{
    QVariantList list;
    for (int p : properties)
        list.append(p);
    platform::NotificationCenter::defaultCenter().post(QLatin1String(kNotifyHeldBackAnswered),
                                                       m_device.notificationSender(),
                                                       {{QLatin1String(kAnswerKey), QLatin1String(answer)},
                                                        {QLatin1String(kCountKey), count},
                                                        {QLatin1String(kPropertiesKey), list}});
}

// Counterpart of finishSyncingSession for a run that is given up: the pushes count as not
// committed, no held part is asked about and the sync times stay as they were. The claim is
// released even when the hub throws.
void SyncEngineHandler::cancelSyncingSession(const std::shared_ptr<platform::ISyncSession>& session)
{
    settlePushes(false);
    if (session) {
        try {
            session->cancelSyncing();
        } catch (const platform::Exception& e) {
            synclog::xt(synclog::caught(QStringLiteral("cancelSyncingSession (SyncEngineHandler)"), e));
        }
    }
    releaseCommunication();
}

void SyncEngineHandler::announceQuit()
{
    m_aboutToQuit = true;
    if (m_client) {
        try {
            m_client->setSyncAlertHandler({});
        } catch (const platform::Exception&) {
            // Unregistered meanwhile: nothing to remove.
        }
    }
    // During a run or the initial read the handler is still in use further up the call stack or by
    // the hub, so the device is not told here. After this call no member may be touched.
    if (!isBusy() && !m_inInitialRead)
        m_device.syncEngineNoLongerBusy(); // destroys this handler
}

// ---- Entities and changes

std::unique_ptr<DeviceSyncEngineHandler::FirstMeetingScan> SyncEngineHandler::hubFirstMeetingScan(int organizerType)
{
    if (organizerType < 0 || organizerType > 3 || !m_manager.isEnabled())
        return nullptr;
    // The hub's records of the type as its first read would bring them, in a
    // list of their own: no session, nothing in the hub changes.
    try {
        const auto client = getClient();
        if (!client)
            return nullptr;
        // A copy, since the shared static list must keep its group and calendar names for the
        // other callers.
        QStringList names = handlerEntityNames(organizerType);
        // Containers are left out and items with their parts remain. For bookmarks, for example,
        // only entity::Bookmark is left.
        names.removeIf([](const QString& name) {
            return name == entity::Group || name == entity::Calendar || name == entity::BookmarkFolder;
        });
        // Just the identifiers are fetched here; the scan gets them together with the shared
        // client, which stays alive as long as the scan does.
        QStringList ids = client->recordIdentifiersInTruthWithEntityNames(names);
        return std::make_unique<HubFirstMeetingScan>(client, std::move(ids), organizerType, &m_device);
    } catch (const platform::Exception& e) {
        synclog::xt(synclog::caught(QStringLiteral("hubFirstMeetingScan"), e));
        return nullptr;
    }
}

QStringList SyncEngineHandler::getEntityNamesForProperty(int property)
{
    // For a single property the names come back whatever the settings say. With -1 only the
    // properties whose settings use the hub contribute.
    if (property != -1)
        return property >= 0 && property < 4 ? handlerEntityNames(property) : QStringList();
    QStringList names;
    names.reserve(32);
    for (int p = 0; p < 4; ++p) {
        if (m_device.wantsToUseSyncEngineForProperty(p))
            names.append(handlerEntityNames(p));
    }
    return names;
}

int SyncEngineHandler::getPropertyForChange(const SyncChange& change)
{
    // A change that carries its record names its entity there. One without a record, such as a
    // deletion, has only an identifier and must be looked up in the phone's lists below.
    if (!change.record().isEmpty())
        return syncpush::propertyForEntityName(change.record().value(platform::ISyncRecordEntityNameKey).toString());
    // Disabled properties are passed over and the first list that knows the identifier decides. -1
    // means that no enabled list knows it.
    for (int p = 0; p < 4; ++p) {
        QVSyncElemList* list = isEnabled(p) ? storage(p) : nullptr;
        if (list && !list->affectedElemUUID(change).isEmpty())
            return p;
    }
    return -1;
}

// Like getPropertyForChange, but it also names the entity and knows containers. It tries the
// record first, then the items, then groups, calendars and folders; an empty name with -1 means
// nothing matched.
QString SyncEngineHandler::getTypeAndPropertyForChange(const SyncChange& change, int* outProperty)
{
    *outProperty = -1;
    if (!change.record().isEmpty()) {
        const QString name = change.record().value(platform::ISyncRecordEntityNameKey).toString();
        *outProperty = syncpush::propertyForEntityName(name);
        return name;
    }
    // The lists tell only the property, so one entity stands for all items in it: a deleted task
    // found in the calendar list is reported as entity::Event.
    static const QString itemEntities[4] = {entity::Contact, entity::Event, entity::Note, entity::Bookmark};
    for (int p = 0; p < 4; ++p) {
        QVSyncElemList* list = isEnabled(p) ? storage(p) : nullptr;
        if (list && !list->affectedElemUUID(change).isEmpty()) {
            *outProperty = p;
            return itemEntities[p];
        }
    }
    const QString& id = change.recordIdentifier();
    // Notes have no containers, so property 2 is missing here.
    const struct {
        int property;
        const QString& entity;
    } containers[] = {{0, entity::Group}, {1, entity::Calendar}, {3, entity::BookmarkFolder}};
    for (const auto& container : containers) {
        QVSyncElemList* list = isEnabled(container.property) ? storage(container.property) : nullptr;
        if (!list)
            continue;
        // Calendars are kept apart from groups, while contact groups and bookmark folders both
        // come from groups(). Either may be null, hence the test before the search.
        const auto& known = container.property == 1 ? list->calendars() : list->groups();
        if (known && known->contains(id)) {
            *outProperty = container.property;
            return container.entity;
        }
    }
    return {};
}

// One entity that wants changes is enough for the property. The loop does not stop there, because
// a later entity may still ask for all records.
bool SyncEngineHandler::wantsChanges(int property, platform::ISyncSession& session, bool* slow)
{
    bool wants = false;
    for (const QString& name : getEntityNamesForProperty(property)) {
        if (session.shouldPushChangesForEntityName(name))
            wants = true;
        // Set to true but not back to false, so the caller must initialise it and can collect the
        // answer over several properties. It may become true even when the result is false.
        if (slow && session.shouldPushAllRecordsForEntityName(name))
            *slow = true;
    }
    return wants;
}

// With forSync the notification also carries SyncData, by which listeners can tell a real sync
// from a mere change of the busy flag.
void SyncEngineHandler::setSyncingUISyncState(bool state, bool forSync)
{
    QVariantMap info{{QStringLiteral("Active"), state}};
    if (forSync) {
        info.insert(QStringLiteral("SyncData"), true);
        synclog::xt(state ? QStringLiteral("_______Syncing on (XXXXX) (SyncEngineHandler)_______")
                          : QStringLiteral("_______Syncing off (.....) (SyncEngineHandler)_______"));
    } else {
        synclog::xt(QStringLiteral("_______Toggle BusyFlag (%1) (SyncEngineHandler)_______").arg(int(state)));
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SyncEngineActive"),
                                                       m_device.notificationSender(), info);
}

// Null when the phone has no data manager yet or the property is outside 0 to 3, so callers must
// test the result.
QVSyncElemList* SyncEngineHandler::storage(int property) const
{
    DeviceDataManager* manager = m_device.dataManager();
    return manager && property >= 0 && property < 4 ? manager->syncEngineList(property) : nullptr;
}

QVSyncElemList* SyncEngineHandler::storageUnlessUnread(int property) const
{
    const DeviceDataManager* manager = m_device.dataManager();
    // Null here keeps a list that has not been read from being taken for an empty one, which in a
    // comparison would look as if every item had been deleted.
    return manager && manager->syncEngineListRestsUnread(property) ? nullptr : storage(property);
}

QVSyncElemList* SyncEngineHandler::createEmptyStorage(int property) const
{
    DeviceDataManager* manager = m_device.dataManager();
    return manager && property >= 0 && property < 4 ? manager->createEmptySyncEngineList(property) : nullptr;
}
