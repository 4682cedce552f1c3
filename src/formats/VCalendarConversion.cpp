/*
 * Turns a parsed calendar item into an item form under a fresh id. The main fields are copied one
 * by one by the key list, while alarms and recurrences become records of their own with new ids,
 * and the main part keeps just the lists of those ids. Each such record names the item's id as its
 * owner, so the links run both ways. The parsed item itself stays unchanged.
 */
#include "formats/VCalendarConversion.h"

#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCardReader.h"
#include "foundation/QuorNSStringCompareAdds.h"
#include "platform/SyncChange.h"

#include <QDateTime>

const QStringList& calendarMainSyncItems()
{
    static const QStringList items = {
        platform::ISyncRecordEntityNameKey, QStringLiteral("classification"),   QStringLiteral("description"),
        QStringLiteral("original date"),    QStringLiteral("priority"),         QStringLiteral("start date"),
        QStringLiteral("status"),           QStringLiteral("summary"),          QStringLiteral("url"),
        QStringLiteral("all day"),          QStringLiteral("end date"),         QStringLiteral("location"),
        QStringLiteral("floatingGMTDate"),  QStringLiteral("floatingOffset"),   QStringLiteral("completion date"),
        QStringLiteral("due date"),         QStringLiteral("detached tasks"),   QStringLiteral("due date is date only"),
        QStringLiteral("exception dates"),  QStringLiteral("recurrence dates"),
    };
    return items;
}

VXDictionary vCalendarDictionary2VXDictionary(const QVariantMap& item, const QString& sourceURI)
{
    VXDictionary vx;
    const QString uuid = createQuorvalisPrimaryKey();
    vx.setObject(uuid, VXDictionary::kUUID);
    if (!sourceURI.isNull())
        vx.setObject(sourceURI, VXDictionary::kSourceURI);
    // The sub-records share this one-entry list as their owner, which ties them back to the item's
    // new id.
    const QVariantList owner{uuid};

    for (const QString& key : calendarMainSyncItems()) {
        const auto found = item.constFind(key);
        if (found == item.cend() || !found->isValid())
            continue;
        QVariant value = *found;
        if (value.typeId() == QMetaType::QString && isTimeString(value.toString())) {
            const QDateTime date = getNSCalendarDateFromT_Time(value.toString());
            // A text that looks like a time but gives no valid date is left out rather than stored
            // as text.
            if (!date.isValid())
                continue;
            value = date;
        }
        vx.setMainObject(value, key);
    }

    const struct {
        const char* list;
        const QString& entity;
    } lists[] = {{calendarkey::kAudioAlarms, platform::entity::AudioAlarm},
                 {calendarkey::kDisplayAlarms, platform::entity::DisplayAlarm},
                 {calendarkey::kRecurrences, platform::entity::Recurrence}};
    for (const auto& list : lists) {
        const QString listKey = QString::fromLatin1(list.list);
        const QVariantList entries = item.value(listKey).toList();
        // An empty or absent list sets no key, so no empty id list is stored.
        if (entries.isEmpty())
            continue;
        QVariantList ids;
        for (const QVariant& entry : entries) {
            const QString id = createQuorvalisPrimaryKey();
            ids.append(id);
            QVariantMap record = entry.toMap();
            // take() removes the parameters from the record, so they are kept once, as the
            // relation of the id, and not again inside the sub-record.
            const QVariantList params = record.take(VCardDictionary::kParams).toList();
            vx.setRelation(params, listKey, id);
            record.insert(platform::ISyncRecordEntityNameKey, list.entity);
            record.insert(QStringLiteral("owner"), owner);
            vx.setOtherObject(record, id);
        }
        vx.setMainObject(ids, listKey);
    }

    const auto device = item.constFind(VCardDictionary::kDeviceSpecific);
    if (device != item.cend() && device->isValid())
        vx.setObject(*device, VXDictionary::kDeviceItems);
    return vx;
}
