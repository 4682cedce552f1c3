/*
 * Decides, entity by entity, what a session is to receive, then feeds it item by item. A caller
 * lets collect fill one list and hands that list to send, or part of it to sendItems. Nothing is
 * kept between calls: the list and its order are all that joins the two steps.
 */
#include "sync/SyncPush.h"

#include "sync/SyncLog.h"
#include "syncengine/ISyncSession.h"

#include <QDebug>

namespace syncpush {

int propertyForEntityName(const QString& entityName)
{
    // Each prefix ends in its dot, so "com.apple.notes.Note" gives 2 while "com.apple.notes" alone
    // gives -1.
    static const struct {
        const char* prefix;
        int property;
    } kPrefixes[] = {
        {"com.apple.contacts.", 0}, {"com.apple.bookmarks.", 3}, {"com.apple.calendars.", 1}, {"com.apple.notes.", 2}};
    for (const auto& entry : kPrefixes) {
        if (entityName.startsWith(QLatin1String(entry.prefix)))
            return entry.property;
    }
    return -1;
}

void collect(platform::ISyncSession& session, const QStringList& entityNames, const AllRecords& allRecords,
             const MoveChanges& moveChanges, QList<PushItem>& outgoing)
{
    for (const QString& name : entityNames) {
        if (!session.shouldPushChangesForEntityName(name))
            continue;
        if (session.shouldPushAllRecordsForEntityName(name)) {
            outgoing.append(allRecords(name));
            // The full records stand in for the pending items, which would otherwise stay queued
            // and come up again at a later collect.
            moveChanges(name, nullptr);
        } else {
            moveChanges(name, &outgoing);
        }
    }
}

// True means only that the list had items: one holding nothing but "T-" records pushes nothing and
// still gives true.
bool send(platform::ISyncSession& session, const QList<PushItem>& outgoing, const PushLogTexts& texts)
{
    if (outgoing.isEmpty())
        return false;
    sendItems(session, outgoing, 0, outgoing.size(), texts);
    return true;
}

void sendItems(platform::ISyncSession& session, const QList<PushItem>& outgoing, qsizetype from, qsizetype to,
               const PushLogTexts& texts)
{
    for (qsizetype i = from; i < to; ++i) {
        const PushItem& item = outgoing.at(i);
        if (item.change) {
            synclog::xtWith(
                [&] { return texts.change.arg(item.change->recordIdentifier(), fullDescription(*item.change)); });
            session.pushChange(*item.change);
        } else if (item.recordId.startsWith(QLatin1String("T-"))) {
            synclog::xt(texts.temporary);
        } else {
            synclog::xtWith([&] {
                QString recordText;
                // The temporary QDebug flushes when it dies at the end of this statement, so
                // recordText is complete before it is used.
                QDebug(&recordText) << item.record;
                return texts.record.arg(item.recordId, recordText);
            });
            session.pushChangesFromRecord(item.record, item.recordId);
        }
    }
}

QString fullDescription(const platform::SyncChange& change)
{
    QString text;
    text.reserve(1024);
    switch (change.type()) {
    case platform::SyncChange::Add:
        text += QStringLiteral("add record id ");
        break;
    case platform::SyncChange::Modify:
        text += QStringLiteral("modify record id ");
        break;
    case platform::SyncChange::Delete:
        text += QStringLiteral("delete record id ");
        break;
    }
    text += QLatin1Char('\'') + change.recordIdentifier() + QStringLiteral("'\n");
    for (const QVariant& entry : change.changes()) {
        const QVariantMap property = entry.toMap();
        const QString action = property.value(platform::ISyncChangePropertyActionKey).toString();
        const QString name = property.value(platform::ISyncChangePropertyNameKey).toString();
        const auto value = property.constFind(platform::ISyncChangePropertyValueKey);
        if (value == property.cend()) {
            text += QStringLiteral("    %1 %2\n").arg(action, name);
        } else {
            QString valueText = value->toString();
            // toString() gives an empty text for a map, so such a value is printed through QDebug;
            // a string that is itself empty stays empty.
            if (valueText.isEmpty() && value->typeId() != QMetaType::QString)
                QDebug(&valueText).noquote() << *value;
            // All three markers are filled in one pass, so a "%2" inside a name or value stays as
            // it is.
            text += QStringLiteral("    %1 %2 = %3\n").arg(action, name, valueText);
        }
    }
    return text;
}

} // namespace syncpush
