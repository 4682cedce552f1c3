/*
 * Keeps the state that the clients and sessions of one store share: the store itself, the client
 * objects, the tokens of running sessions and the held-back changes. Registering saves a client's
 * row first, and the object is then made from that row. A session claims a token before it runs
 * and gives it back at the end. Held parts are read from their file once, on first need, and the
 * file is rewritten whenever they change.
 */
#include "syncengine/SyncHub.h"

#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "syncengine/ISyncClient.h"
#include "syncengine/SyncEngineLog.h"
#include "syncengine/SyncEngineNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform::syncengine {

namespace {

constexpr int kMaxEntities = 256;
// The held-back parts are read only up to this size: room for a phone's whole
// address book with its photos, far below what reading a damaged or foreign
// file of the general property-list bound would cost.
constexpr qint64 kMaxHeldFileSize = 256LL * 1024 * 1024;

// Logs and throws the same text, so a refusal is in the log even when the caller handles the
// exception.
[[noreturn]] void refuseDescription(const QString& path, const QString& why)
{
    const QString message = QStringLiteral("Client description %1 refused: %2").arg(path, why);
    logLine(message);
    throw Exception(ISyncInvalidArgumentsException, message);
}

// Answers at least one and at most kMaxEntities distinct names, or throws. A value that is neither
// dictionary nor array leaves the list empty and is refused below.
QStringList entitiesOfDescription(const QVariantMap& description, const QString& path)
{
    const QVariant value = description.value(ISyncClientDescriptionEntitiesKey);
    QStringList names;
    if (value.typeId() == QMetaType::QVariantMap) {
        names = value.toMap().keys();
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& name : value.toList()) {
            if (name.typeId() != QMetaType::QString)
                refuseDescription(path, QStringLiteral("an entity name is no string"));
            // Dictionary keys are unique already, but an array may repeat a name: A, B, A gives A,
            // B.
            if (!names.contains(name.toString()))
                names.append(name.toString());
        }
    }
    // Empty names go before the checks, so an array of nothing but empty strings counts as naming
    // no entity.
    names.removeAll(QString());
    if (names.isEmpty())
        refuseDescription(path, QStringLiteral("it names no entity"));
    if (names.size() > kMaxEntities)
        refuseDescription(path, QStringLiteral("it names more than %1 entities").arg(kMaxEntities));
    return names;
}

} // namespace

SyncHub::SyncHub(QString storePath)
    : m_path(std::move(storePath))
{
}

// The member is set only once the constructor has returned. If opening throws, it stays null and
// the next call tries again.
SyncStore& SyncHub::store()
{
    if (!m_store)
        m_store = std::make_unique<SyncStore>(m_path);
    return *m_store;
}

std::shared_ptr<ISyncClient> SyncHub::client(const QString& identifier)
{
    if (const auto it = m_clients.constFind(identifier); it != m_clients.cend())
        return *it;
    // An object is made only for a client the store knows; others get null, and nothing is cached
    // for them.
    if (!store().client(identifier))
        return nullptr;
    // weak_from_this() needs the hub to be owned by a shared_ptr; otherwise the client would get
    // an empty reference.
    auto made = std::make_shared<ISyncClient>(weak_from_this(), identifier);
    m_clients.insert(identifier, made);
    return made;
}

std::shared_ptr<ISyncClient> SyncHub::registerClient(const QString& identifier, const QString& descriptionFilePath)
{
    if (identifier.isEmpty())
        throw Exception(ISyncInvalidArgumentsException, QStringLiteral("a client needs an identifier"));
    QString error;
    const QVariant description = plist::readFile(descriptionFilePath, &error);
    if (description.typeId() != QMetaType::QVariantMap)
        refuseDescription(descriptionFilePath, error.isEmpty() ? QStringLiteral("no dictionary") : error);
    const QVariantMap map = description.toMap();

    ClientRow row;
    row.id = identifier;
    row.descriptionPath = descriptionFilePath;
    row.entities = entitiesOfDescription(map, descriptionFilePath);
    // Registering again replaces the entities and the description path but keeps the stored name
    // and image. The description's own values count only the first time.
    if (const std::optional<ClientRow> known = store().client(identifier)) {
        row.displayName = known->displayName;
        row.imagePath = known->imagePath;
    } else {
        row.displayName = map.value(ISyncClientDescriptionDisplayNameKey, identifier).toString();
        const QString image = map.value(ISyncClientDescriptionImagePathKey).toString();
        // A relative image path is taken from the description's folder, not the working directory;
        // an absolute one stays as it is.
        if (!image.isEmpty())
            row.imagePath = QFileInfo(descriptionFilePath).absoluteDir().absoluteFilePath(image);
    }
    store().saveClient(row);
    return client(identifier);
}

void SyncHub::unregisterClient(const QString& identifier)
{
    takeHeld(identifier);
    store().unpinPositions(identifier);
    store().removeClient(identifier);
    // Callers may still hold the object after it leaves the map, so it has to be told.
    if (const std::shared_ptr<ISyncClient> gone = m_clients.take(identifier))
        gone->markUnregistered();
    // Forgetting the token makes the old session's release stale: if it held 7 and a new session
    // claims 8, releasing 7 leaves the new claim alone.
    m_running.remove(identifier);
}

quint64 SyncHub::claimSession(const QString& identifier)
{
    // Opened before the claim is recorded, so a store that cannot be opened throws without leaving
    // the client marked as running.
    store();
    if (m_running.contains(identifier))
        throw Exception(ISyncSessionUnavailableException,
                        QStringLiteral("a session of client %1 is already running").arg(identifier));
    m_running.insert(identifier, ++m_lastToken);
    return m_lastToken;
}

void SyncHub::releaseSession(const QString& identifier, quint64 token)
{
    if (m_running.value(identifier) == token) {
        m_running.remove(identifier);
        // Uses the member rather than store(), so that a release never opens the store or throws
        // for failing to.
        if (m_store)
            m_store->unpinPositions(identifier);
    }
}

void SyncHub::alertOthers(const QString& identifier, const QSet<QString>& changedEntities)
{
    if (changedEntities.isEmpty())
        return;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (it.key() == identifier || !(*it)->syncAlertHandler())
            continue;
        QStringList names;
        for (const QString& entity : (*it)->supportedEntityNames()) {
            if (changedEntities.contains(entity) && store().entityState(it.key(), entity).enabled)
                names.append(entity);
        }
        if (names.isEmpty())
            continue;
        // The weak pointer keeps a queued alert from prolonging the client's life, and the handler
        // is looked up again because it may have been cleared meanwhile.
        runloop::performOnMainThread([weak = std::weak_ptr<ISyncClient>(*it), names] {
            const std::shared_ptr<ISyncClient> client = weak.lock();
            if (client && client->syncAlertHandler())
                client->syncAlertHandler()(client, names);
        });
    }
}

QString SyncHub::heldPath() const
{
    return m_path + QStringLiteral("-held.plist");
}

void SyncHub::loadHeld()
{
    if (m_heldLoaded)
        return;
    // Set before reading, so a file that fails is not tried again on each call.
    m_heldLoaded = true;
    if (!QFileInfo::exists(heldPath()))
        return;
    QString error;
    const std::optional<QByteArray> bytes = readRegularFile(heldPath(), kMaxHeldFileSize, Symlinks::Follow, &error);
    const QVariant read = bytes ? plist::read(*bytes, &error) : QVariant();
    if (read.typeId() != QMetaType::QVariantMap) {
        heldUnreadable(QString(), error.isEmpty() ? QStringLiteral("no dictionary") : error);
        return;
    }
    const QVariantMap stored = read.toMap();
    QStringList unread;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (std::optional<HeldSession> held = heldSessionFromPlist(*it); held && held->commit.client == it.key())
            m_held.insert(it.key(), std::move(*held));
        else
            unread.append(it.key());
    }
    // Done after the loop because heldUnreadable() rewrites the file from m_held; by now every
    // readable entry is in there and survives.
    for (const QString& client : std::as_const(unread))
        heldUnreadable(client, QStringLiteral("its entry is damaged"));
}

void SyncHub::heldUnreadable(const QString& identifier, const QString& why)
{
    const QString whose = identifier.isEmpty() ? QString() : QStringLiteral(" of ") + identifier;
    if (identifier.isEmpty()) {
        // Kept for a look, never read again: the next held part starts a
        // file of its own.
        const QString aside = heldPath() + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an earlier file set aside has to go first.
        QFile::remove(aside);
        if (!QFile::rename(heldPath(), aside))
            QFile::remove(heldPath());
    } else {
        // The damaged entry never entered m_held, so saving drops it from the file.
        saveHeld();
    }
    try {
        store().setEnabledEntitiesSlow(identifier);
    } catch (const Exception& e) {
        logLine(QStringLiteral("Held-back changes%1 could not be read (%2), and the sides could not be set to meet "
                               "again: %3")
                    .arg(whose, why, e.reason()));
        return;
    }
    logLine(QStringLiteral("Held-back changes%1 could not be read (%2); the next sync meets the hub's records with "
                           "the client's again, so nothing held is lost")
                .arg(whose, why));
}

void SyncHub::describe(HeldSession& held)
{
    // No words come back when only entities below the guard's minimum size are touched; the number
    // of ops is then told instead.
    QString reason = describeHeld(store(), held);
    if (reason.isEmpty())
        reason = QStringLiteral("this sync would delete or change %1 records").arg(held.commit.ops.size());
    held.reason = reason;
}

void SyncHub::saveHeld()
{
    // No file stands for nothing held, which is how loadHeld() reads a missing one.
    if (m_held.isEmpty()) {
        QFile::remove(heldPath());
        return;
    }
    QVariantMap stored;
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it)
        stored.insert(it.key(), heldSessionToPlist(*it));
    QString error;
    // The held changes are the user's records, kept as private as the store.
    if (!plist::writeFile(heldPath(), stored, &error, FileAccess::Private))
        logLine(QStringLiteral("Held-back changes could not be written: %1").arg(error));
}

void SyncHub::hold(HeldSession held)
{
    loadHeld();
    const QString client = held.commit.client;
    if (const auto before = m_held.constFind(client); before != m_held.cend()) {
        // Earlier ops stay in front, so the joined part keeps the order of the sessions.
        // Everything else in the commit is the newer session's.
        held.commit.ops = before->commit.ops + held.commit.ops;
        // The newer threshold wins; the earlier one only fills a gap, as when an emptying joins a
        // part held for changing too much.
        if (!held.thresholdPercent)
            held.thresholdPercent = before->thresholdPercent;
        describe(held);
    }
    m_held.insert(client, std::move(held));
    saveHeld();
}

void SyncHub::settleHeld(const QString& identifier, const QList<Settled>& settled)
{
    loadHeld();
    const auto it = m_held.find(identifier);
    // Qualified to reach the free function, since the plain name would find this member. When it
    // changes nothing, the file is not rewritten.
    if (it == m_held.end() || !platform::syncengine::settleHeld(*it, settled))
        return;
    if (it->commit.ops.isEmpty()) {
        logLine(QStringLiteral("Held-back changes of %1 are settled by later changes; none waits").arg(identifier));
        m_held.erase(it);
    } else {
        describe(*it);
        logLine(QStringLiteral("Held-back changes of %1 are in part settled by later changes; waiting: %2")
                    .arg(identifier, it->reason));
    }
    saveHeld();
}

QByteArray SyncHub::heldDigest(const QString& identifier)
{
    const HeldSession* part = held(identifier);
    if (!part)
        return {};
    QVariantMap map = heldSessionToPlist(*part);
    // Left out so that a difference in this value alone does not make the digest of the same
    // changes differ.
    map.remove(QStringLiteral("finished"));
    return QCryptographicHash::hash(plist::toXml(map), QCryptographicHash::Sha256).toHex();
}

// The pointer leads into m_held, so use it before any call that adds or removes a held part.
const HeldSession* SyncHub::held(const QString& identifier)
{
    loadHeld();
    const auto it = m_held.constFind(identifier);
    return it == m_held.cend() ? nullptr : &*it;
}

std::optional<HeldSession> SyncHub::takeHeld(const QString& identifier)
{
    loadHeld();
    const auto it = m_held.find(identifier);
    if (it == m_held.end())
        return std::nullopt;
    // Moved out, erased and saved before returning: from here the caller has the only copy, and a
    // restart no longer finds it.
    HeldSession held = std::move(*it);
    m_held.erase(it);
    saveHeld();
    return held;
}

} // namespace platform::syncengine
