#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

namespace syncengine {
class SyncHub;
}

// One client of the hub. Its settings live in the store; the alert handler
// lives in this object (one object per identifier and manager).
class ISyncClient : public std::enable_shared_from_this<ISyncClient> {
public:
    using AlertHandler =
        std::function<void(const std::shared_ptr<ISyncClient>& client, const QStringList& entityNames)>;

    // Made by the manager.
    ISyncClient(std::weak_ptr<syncengine::SyncHub> hub, QString identifier);

    const QString& clientIdentifier() const { return m_identifier; }

    // Entities named by the description file.
    QStringList supportedEntityNames() const;
    bool isEnabledForEntityName(const QString& entityName) const;
    // Disabling stops pushes, pulls and alerts of the entities; enabling them
    // again makes their next sync slow.
    void setEnabled(bool enabled, const QStringList& entityNames);

    QString displayName() const;
    void setDisplayName(const QString& name);
    QString imagePath() const;
    void setImagePath(const QString& path);

    // Called on a later pass of the event loop when another client's finished
    // session changed records of entities this client is enabled for. An
    // empty handler removes it.
    void setSyncAlertHandler(AlertHandler handler);
    const AlertHandler& syncAlertHandler() const { return m_alertHandler; }

    // When the client last finished a session with the entity (invalid when
    // never); syncDateText() gives its stable text.
    QDateTime lastSyncDateForEntityName(const QString& entityName) const;

    // The next pull of the entities replaces every record on the client (and
    // the next push is slow).
    void setShouldReplaceClientRecords(bool replace, const QStringList& entityNames);

    // Why the guard against mass changes held back part of the client's
    // sessions: empty when nothing waits. Applying writes the held part as the
    // sessions would have (false when nothing waits; raises
    // ISyncSessionUnavailableException while a session of the client runs);
    // dropping forgets it (the client's side stays as it is).
    QString heldChangesReason() const;
    // With shown (a digest), only while the part is still the one shown:
    // false (nothing done) once it changed.
    bool applyHeldChanges(const QByteArray& shown = {});
    void dropHeldChanges();
    // Keeps the hub's side of the held part and gives it back to the client:
    // the records it would have deleted or changed stay as the hub holds
    // them, and the client's next pull of their entities delivers each of
    // them (with the records below it) as an add; what it adds that the hub
    // does not hold goes in. Answers per entity how many records go back;
    // none when nothing waits. Raises as applyHeldChanges.
    std::optional<QHash<QString, int>> keepHeldRecords(const QByteArray& shown = {});
    // How many records of the hub the held part deletes, per entity.
    QHash<QString, int> heldDeletionCounts() const;
    // How many records of the hub the held part changes without deleting
    // them, per entity.
    QHash<QString, int> heldChangeCounts() const;
    // A client that asks its user about a held part (a phone, in its window)
    // has a session held that would delete nearly all of an entity's records
    // too, not only all of them. Kept with this object, not in the store.
    void setAsksUserAboutHeldChanges(bool asks) { m_asksUserAboutHeld = asks; }
    bool asksUserAboutHeldChanges() const { return m_asksUserAboutHeld; }
    // A client whose side takes a pulled record whole (a file written anew
    // from the hub's record), not only the fields handed over: whatever of
    // such a record was held of its side is then the hub's. Kept with this
    // object, not in the store.
    void setTakesPulledRecordsWhole(bool whole) { m_takesPulledWhole = whole; }
    bool takesPulledRecordsWhole() const { return m_takesPulledWhole; }
    // The held part as it is now, in a form that changes whenever it does
    // (empty when nothing waits): a question shows one, and its answer,
    // given with it, is carried out only while the part is still that one.
    QByteArray heldChangesDigest() const;

    // The ids of the hub's records of the entities (all of them, whether this
    // client is enabled for them or not) as they stand now, in the order the
    // entities are named; and the records of some ids (one gone meanwhile is
    // left out). Both read outside any session, changing nothing, so that a
    // caller can read thousands a slice at a time.
    QStringList recordIdentifiersInTruthWithEntityNames(const QStringList& entityNames) const;
    QList<std::pair<QString, QVariantMap>> recordsInTruthWithIdentifiers(const QStringList& ids) const;

    // Set by the manager when the client is unregistered: every call then
    // raises ISyncInvalidArgumentsException.
    void markUnregistered() { m_unregistered = true; }

private:
    friend class ISyncSession;
    std::shared_ptr<syncengine::SyncHub> hub() const;

    std::weak_ptr<syncengine::SyncHub> m_hub;
    QString m_identifier;
    AlertHandler m_alertHandler;
    bool m_unregistered = false;
    bool m_asksUserAboutHeld = false;
    bool m_takesPulledWhole = false;
};

} // namespace platform
