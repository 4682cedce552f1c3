#include "desktopstore/DesktopStore.h"

#include "desktopstore/DesktopStoreParts.h"
#include "platform/Exception.h"
#include "syncengine/ISyncClient.h"

// The part of the store's sessions that the hub held back (its mass-change
// guard, or a session that would delete nearly all of a kind): it waits in
// the hub, across starts and whatever the guard's setting at the next one,
// until the user keeps the other side's items or lets the changes go on. The
// store tells it once per part and once per start, and carries out the
// answer.
namespace desktopstore {

using namespace parts;

namespace {

bool isItemEntity(const QString& entity)
{
    return entity == platform::entity::Contact || entity == platform::entity::Event || entity == platform::entity::Task
        || entity == platform::entity::Note;
}

} // namespace

void DesktopStore::tellHeldChanges(bool again)
{
    if (m_closing)
        return;
    HeldChanges held;
    try {
        const std::shared_ptr<platform::ISyncClient> client = m_manager.clientWithIdentifier(kClientIdentifier);
        if (!client)
            return;
        held.reason = client->heldChangesReason();
        if (!held.reason.isEmpty()) {
            held.digest = client->heldChangesDigest();
            const QHash<QString, int> deleted = client->heldDeletionCounts();
            for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
                held.deletedItems += isItemEntity(it.key()) ? it.value() : 0;
            const QHash<QString, int> changed = client->heldChangeCounts();
            for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
                held.changedItems += isItemEntity(it.key()) ? it.value() : 0;
                // A group changes with its members' deletions.
                if (it.key() != platform::entity::Group && it.value() > 0)
                    held.deletesOnly = false;
            }
        }
    } catch (const platform::Exception& e) {
        log(QStringLiteral("Desktop store: the hub's held-back changes not read: %1").arg(e.reason()));
        return;
    }
    // None waits, and none was told.
    if (held.reason.isEmpty() && !m_heldTold)
        return;
    if (!again && m_heldTold && *m_heldTold == held)
        return;
    if (held.reason.isEmpty())
        m_heldTold.reset();
    else
        m_heldTold = held;
    if (!held.reason.isEmpty())
        log(QStringLiteral("Desktop store: changes held back for the user's word (%1 items deleted, %2 changed): %3")
                .arg(held.deletedItems)
                .arg(held.changedItems)
                .arg(held.reason));
    if (m_heldChanges)
        m_heldChanges(held);
}

void DesktopStore::answerHeldChanges(HeldAnswer answer, const QByteArray& told)
{
    if (answer == HeldAnswer::Later)
        return;
    // A session of the store holds the hub's client: the answer waits for
    // its end.
    if (m_syncing) {
        m_answerAfterSync = [this, answer, told] { answerHeldChanges(answer, told); };
        return;
    }
    const bool keep = answer == HeldAnswer::Keep;
    try {
        const std::shared_ptr<platform::ISyncClient> client = m_manager.clientWithIdentifier(kClientIdentifier);
        if (!client)
            return;
        if (!told.isEmpty() && client->heldChangesDigest() != told) {
            // The part changed after the user was told (a later sync held
            // more, or settled some): the answer was to another part.
            log(QStringLiteral("Desktop store: the held-back changes changed since the user was asked; asked again"));
        } else if (keep) {
            client->keepHeldRecords(told);
            log(QStringLiteral("Desktop store: the held-back changes are not made; the hub's records go back to the "
                               "folder, as the user chose"));
        } else {
            client->applyHeldChanges(told);
            log(QStringLiteral("Desktop store: the held-back changes are made, as the user chose"));
        }
    } catch (const platform::Exception& e) {
        log(QStringLiteral("Desktop store: the answer about the held-back changes was not carried out: %1")
                .arg(e.reason()));
    }
    // Told again: none waits, or the part still does (the answer could not
    // be carried out).
    tellHeldChanges(true);
    // Kept, the records come back to the folder with the next pull.
    if (keep)
        synchronize();
}

} // namespace desktopstore
