// The list a push takes a deferred sync state's queued changes from: the
// state's head and only the items those changes name, the other items read
// through in the stored bytes without being built.
#include "phone/OrganizerArchive.h"

#include "formats/VXDictionary.h"
#include "phone/MFDevice.h"
#include "phone/PhoneLog.h"
#include "syncengine/CompactValue.h"
#include "syncmodel/QVSyncElemList.h"

#include <QByteArrayMatcher>

#include <vector>

namespace {

using platform::syncengine::CompactSpan;

// Above this many ids an item's records are read to look for them; up to it
// their stored bytes are searched.
constexpr qsizetype kIdsSearched = 16;

bool isSpan(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<CompactSpan>();
}

// Whether the records stored at span may hold one of ids: a search of their
// bytes finds every id stored there as a key (and may find one stored as a
// value, which the list then tells apart).
bool mayHoldAny(const QByteArray& bytes, CompactSpan span, const std::vector<QByteArrayMatcher>& ids)
{
    const QByteArrayView stored(bytes.constData() + span.from, span.size);
    for (const QByteArrayMatcher& id : ids) {
        if (id.indexIn(stored) >= 0)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<QVSyncElemList> OrganizerArchive::queueListFromSyncState(int type, const QByteArray& bytes) const
{
    namespace compact = platform::syncengine;
    // An item form is a map in the item entries' maps in the items' list:
    // its records and sub-records stay unbuilt, kept as where they lie.
    const compact::CompactLeftValues left{{VXDictionary::kMainDict, VXDictionary::kOtherItems}, 3, false, true};
    QString why;
    const QVariant stored = compact::readStoredValueLeaving(bytes, left, &why);
    if (stored.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcPhone) << "organizer archive: unreadable sync state" << pathNameForSyncState(type) << why;
        return nullptr;
    }
    QVariantMap dict = stored.toMap();
    // The items a change names: a main record's by its id, a sub-record's
    // owner by the records it holds.
    const QSet<QString> ids = QVSyncElemList::storedChangedRecordIds(dict);
    std::vector<QByteArrayMatcher> searched;
    if (ids.size() <= kIdsSearched) {
        for (const QString& id : ids)
            if (!id.isEmpty())
                searched.emplace_back(id.toUtf8());
    }
    bool failed = false;
    QVSyncElemList::filterStoredItems(dict, [&](QVariantMap& form, const QString& recordId) {
        if (failed || ids.isEmpty())
            return false;
        const QVariant others = form.value(VXDictionary::kOtherItems);
        bool named = ids.contains(recordId);
        if (!named && isSpan(others)) {
            const CompactSpan span = others.value<CompactSpan>();
            if (ids.size() <= kIdsSearched) {
                named = mayHoldAny(bytes, span, searched);
            } else {
                const QVariantMap records = compact::readStoredSpan(bytes, span).toMap();
                for (auto it = records.keyBegin(); it != records.keyEnd() && !named; ++it)
                    named = ids.contains(*it);
            }
        }
        if (!named)
            return false;
        for (auto it = form.begin(); it != form.end(); ++it) {
            if (!isSpan(*it))
                continue;
            *it = compact::readStoredSpan(bytes, it->value<CompactSpan>(), &why);
            failed = failed || !it->isValid();
        }
        return true;
    });
    if (failed) {
        qCWarning(lcPhone) << "organizer archive: unreadable sync state" << pathNameForSyncState(type) << why;
        return nullptr;
    }
    // As the whole state is read when deferred.
    const QVariant syncTime = _mfDevice.lastSyncTime(type);
    if (syncTime.isValid())
        dict.insert(QVSyncElemList::storedSyncTimeKey(), syncTime.toString());
    return QVSyncElemList::fromFileDictionary(dict, dbName(type), type, &_mfDevice);
}
