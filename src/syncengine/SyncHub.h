#pragma once

#include "syncengine/MassChangeGuard.h"
#include "syncengine/SyncStore.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace platform {
class ISyncClient;
}

namespace platform::syncengine {

// The shared state behind one manager: the store (opened on first use, and
// again after a failure), the client objects handed out, and which clients
// have a session running. Clients and sessions hold it weakly: once the
// manager is gone their calls raise ISyncSessionUnavailableException.
class SyncHub : public std::enable_shared_from_this<SyncHub> {
public:
    explicit SyncHub(QString storePath);

    // The open store; raises ISyncSessionUnavailableException when it cannot
    // be opened.
    SyncStore& store();

    std::shared_ptr<ISyncClient> client(const QString& identifier);
    std::shared_ptr<ISyncClient> registerClient(const QString& identifier, const QString& descriptionFilePath);
    void unregisterClient(const QString& identifier);

    // One session per client at a time. A claim answers a token; releasing
    // with a stale token (the client was unregistered and has a new session)
    // does nothing.
    quint64 claimSession(const QString& identifier);
    void releaseSession(const QString& identifier, quint64 token);

    // Queues mightWantToSyncEntityNames for every other client with an alert
    // handler that is enabled for one of the changed entities.
    void alertOthers(const QString& identifier, const QSet<QString>& changedEntities);

    // What the mass-change guard held back of a client's sessions, until it
    // is applied or dropped; a later held part is added to it. Kept in a file
    // beside the store, so a restart still has it.
    // A later held part joins the one waiting, and the words are made anew.
    void hold(HeldSession held);
    const HeldSession* held(const QString& identifier);
    std::optional<HeldSession> takeHeld(const QString& identifier);
    // A later session of the client settled these records: what they make
    // moot leaves its held part (which goes once nothing differs), and the
    // words are made anew.
    void settleHeld(const QString& identifier, const QList<Settled>& settled);
    // The held part as it is now, in a form that changes whenever it does:
    // an answer given to one part is not carried out on another.
    QByteArray heldDigest(const QString& identifier);

private:
    QString m_path;
    std::unique_ptr<SyncStore> m_store;
    QHash<QString, std::shared_ptr<ISyncClient>> m_clients;
    QHash<QString, quint64> m_running;
    QHash<QString, HeldSession> m_held;
    bool m_heldLoaded = false;
    QString heldPath() const;
    // A held part's file or entry that cannot be read is kept aside, and the
    // clients it held for (every client, where the file says not whose) meet
    // the hub's records again at their next sync: nothing held is dropped
    // unseen.
    void heldUnreadable(const QString& identifier, const QString& why);
    // The words of a changed part, as it is now.
    void describe(HeldSession& held);
    void loadHeld();
    void saveHeld();
    quint64 m_lastToken = 0;
};

} // namespace platform::syncengine
