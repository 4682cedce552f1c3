/*
 * Implements a sync item that exists in one of two forms: plain data in _vxData, or a record in
 * _vxDict with a main dictionary, sub-records keyed by id and bookkeeping entries. Methods that
 * need the record do nothing or return an empty result when _vxDict is unset. Incoming changes run
 * from processISyncChange() through processSyncEngineChange() into the dictionary that
 * getOrCreateDictForUUID() finds, while fillFromVXDictionary() takes over a whole record and may
 * pass it to an existing item instead. The item id, source id and changed mark are held both in
 * members and in the record, so they have to be changed through their setters.
 */
#include "syncmodel/QVSyncEngineElem.h"

#include "platform/Values.h"
#include "syncmodel/SyncElemLookup.h"

#include <QDateTime>
#include <QSet>
#include <QTime>
#include <QUrl>

#include <cstdlib>

// These names are compared with the property names of incoming changes and also serve as keys in
// the record, so their spelling is part of the stored data.
const QString QVSyncEngineElem::kFirstName = QStringLiteral("first name");
const QString QVSyncEngineElem::kLastName = QStringLiteral("last name");
const QString QVSyncEngineElem::kDueDate = QStringLiteral("due date");
const QString QVSyncEngineElem::kDueDateIsDateOnly = QStringLiteral("due date is date only");
const QString QVSyncEngineElem::kStartDate = QStringLiteral("start date");
const QString QVSyncEngineElem::kTriggerDate = QStringLiteral("triggerdate");
const QString QVSyncEngineElem::kTriggerDuration = QStringLiteral("triggerduration");
const QString QVSyncEngineElem::kTypeField = QStringLiteral("type");
const QString QVSyncEngineElem::kValueField = QStringLiteral("value");
const QString QVSyncEngineElem::kCalendarField = QStringLiteral("calendar");
const QString QVSyncEngineElem::kRecordDict = QStringLiteral("Record-Dict");
const QString QVSyncEngineElem::kRecordID = QStringLiteral("Record-ID");
// Despite the name, checkFirstLastName() applies this limit to first and last name together.
const QString QVSyncEngineElem::kMaxLenLastName = QStringLiteral("SyncML.MaxLen_LastName");
const QString QVSyncEngineElem::kExportProtocol21 = QStringLiteral("Export-2.1");

namespace {

const QString kQuorvalisPrefix = QStringLiteral("Tarnex");
const QString kLineEnd = QStringLiteral("\r\n");
// Moves a due date from local noon to midnight: 12:00 less 43200 seconds is 00:00 of the same day.
constexpr qint64 kHalfDaySeconds = 12 * 3600;

// A null id becomes an invalid variant, so isValid() can tell "no id" from an empty one. Wrapping
// a null QString directly would give a valid variant.
QVariant idValue(const QString& id)
{
    return id.isNull() ? QVariant() : QVariant(id);
}

// The type is checked first because toDateTime() would also convert a string that happens to parse
// as a date.
bool isDate(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid();
}

} // namespace

// Leaves _vxDict unset, which marks the item as plain data.
QVSyncEngineElem::QVSyncEngineElem(const QVariant& data, const QString& sourceURI, const QString& protocol,
                                   const QString& device, const QString& parent)
    : QVSyncElem(data, sourceURI, protocol, device, parent)
{
}

// Works on its own copy of the dictionary; a null pointer gives an empty record, so an item made
// here has _vxDict set in either case.
QVSyncEngineElem::QVSyncEngineElem(const VXDictionary* dict, const QString& uuid, const QString& sourceURI,
                                   const QString& protocol, const QString& device, const QString& parent)
    : QVSyncElem(QVariant(), sourceURI, protocol, device, parent)
    , _elemUUID(uuid)
{
    if (dict)
        _vxDict.emplace(*dict);
    else
        _vxDict.emplace();
    // A given id replaces the one in the dictionary. With a null id the dictionary's own stays,
    // and elemUUID() reads it on first use.
    if (!uuid.isNull())
        _vxDict->setObject(uuid, VXDictionary::kUUID);
    // The presence of the key counts, not its value. This matches clearChanged(), which removes
    // the key instead of storing false.
    _changedFlag = _vxDict->realDictionary().contains(VXDictionary::kModified);
}

// Items are created under a shared pointer because fillFromVXDictionary() hands out the item
// through weak_from_this(), which gives null for an item without such an owner.
std::shared_ptr<QVSyncEngineElem> QVSyncEngineElem::elemWithDict(const VXDictionary* dict, const QString& uuid,
                                                                 const QString& sourceURI, const QString& protocol,
                                                                 const QString& device, const QString& parent)
{
    return std::make_shared<QVSyncEngineElem>(dict, uuid, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVSyncEngineElem> QVSyncEngineElem::newElemWithData(const QVariant& data, const QString& sourceURI,
                                                                    const QString& protocol, const QString& device,
                                                                    const QString& parent) const
{
    return std::make_shared<QVSyncEngineElem>(data, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVSyncEngineElem> QVSyncEngineElem::newElemWithDict(const VXDictionary* dict, const QString& uuid,
                                                                    const QString& sourceURI,
                                                                    const QString& protocol, const QString& device,
                                                                    const QString& parent) const
{
    return std::make_shared<QVSyncEngineElem>(dict, uuid, sourceURI, protocol, device, parent);
}

// Keeps the form of the item: plain data is passed on as it is, a record is copied first. A
// changed mark in the copied dictionary is picked up again by the constructor.
std::shared_ptr<QVSyncElem> QVSyncEngineElem::copy() const
{
    if (!_vxDict)
        return newElemWithData(_vxData, sourceURI(), _protocol, _device, _sourceParentURI);
    const VXDictionary dictCopy(*_vxDict);
    const QVariant uuid = _vxDict->objectForKey(VXDictionary::kUUID);
    return newElemWithDict(&dictCopy, uuid.isValid() ? uuid.toString() : QString(), sourceURI(), _protocol,
                           _device, _sourceParentURI);
}

// The copy holds the item's text rendered for the export protocol, so it is plain data even if
// this item has a record. The const_cast is needed because the rendering method cannot be called
// on a const item.
std::shared_ptr<QVSyncElem> QVSyncEngineElem::similarCopy() const
{
    auto* self = const_cast<QVSyncEngineElem*>(this);
    const QVariant text = self->vxDataForDescription(SyncDeviceLimits::fromProtocol(kExportProtocol21));
    return newElemWithData(text, sourceURI(), _protocol, _device, _sourceParentURI);
}

// The mark is written into the record too, since the constructor restores it from there.
void QVSyncEngineElem::setChanged()
{
    QVSyncElem::setChanged();
    if (_vxDict)
        _vxDict->setObject(true, VXDictionary::kModified);
}

void QVSyncEngineElem::clearChanged()
{
    QVSyncElem::clearChanged();
    if (_vxDict)
        _vxDict->removeObjectForKey(VXDictionary::kModified);
}

void QVSyncEngineElem::setSourceURI(const QString& sourceURI)
{
    QVSyncElem::setSourceURI(sourceURI);
    if (_vxDict)
        _vxDict->setObject(idValue(sourceURI), VXDictionary::kSourceURI);
}

// The record's id takes precedence; the member is the fallback for plain data and for a record
// without a valid id.
QString QVSyncEngineElem::sourceURI() const
{
    if (_vxDict) {
        if (const QVariant& id = _vxDict->sourceURIValue(); id.isValid())
            return id.toString();
    }
    return _sourceURI;
}

// Reads the id from the record once and keeps it in _elemUUID. Code that changes kUUID in the
// record must therefore set or clear the member as well, or the old id is still returned.
QString QVSyncEngineElem::elemUUID() const
{
    if (_elemUUID.isNull() && _vxDict) {
        const QVariant uuid = _vxDict->objectForKey(VXDictionary::kUUID);
        if (uuid.isValid())
            _elemUUID = uuid.toString();
    }
    return _elemUUID;
}

void QVSyncEngineElem::setElemUUID(const QString& uuid)
{
    if (_vxDict)
        _vxDict->setObject(idValue(uuid), VXDictionary::kUUID);
    _elemUUID = uuid;
    // Comes last, when the record and the member already agree on the new id.
    keysMayHaveChanged();
}

void QVSyncEngineElem::resetItem()
{
    QVSyncElem::resetItem();
    setElemUUID(createPrefixedPrimaryKey(kQuorvalisPrefix));
}

void QVSyncEngineElem::removeDeviceRelations()
{
    if (_vxDict) {
        _vxDict->removeDeviceSpecifics();
        _vxDict->resetSentItems();
    }
    // Null strings, not empty ones, stand for "no id"; setSourceURI() clears the member and passes
    // an invalid value to the record.
    setSourceURI(QString());
    setSourceParentURI(QString());
}

void QVSyncEngineElem::inheritedFromZombie(const QVSyncElem& zombie)
{
    if (zombie.isOnDevice())
        setSourceURI(zombie.sourceURI());
}

QVariant QVSyncEngineElem::otherItem(const QString& uuid) const
{
    return _vxDict ? _vxDict->otherObjectForKey(uuid) : QVariant();
}

// The ids come in the sort order of the map's keys, not in the order the sub-records were added.
QStringList QVSyncEngineElem::otherItemIds() const
{
    return _vxDict ? _vxDict->realDictionary().value(VXDictionary::kOtherItems).toMap().keys() : QStringList();
}

// Resolves the ids listed under the key to their sub-records, in list order. Ids without a record
// are skipped: for A, B, C with B unknown the result holds A and C. If nothing is found, an
// invalid variant is returned instead of an empty list.
QVariant QVSyncEngineElem::getSubItems(const QString& listKey) const
{
    if (!_vxDict)
        return {};
    QVariantList result;
    const QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    for (const QVariant& id : ids) {
        const QVariant sub = _vxDict->otherObjectForKey(id.toString());
        if (sub.isValid())
            result.append(sub);
    }
    if (result.isEmpty())
        return {};
    return result;
}

// The item's own id leads to the main dictionary, any other id is looked up among the sub-records.
QVariant QVSyncEngineElem::recordForUUID(const QString& uuid) const
{
    if (!_vxDict)
        return {};
    if (uuid == elemUUID())
        return _vxDict->realDictionary().value(VXDictionary::kMainDict);
    return _vxDict->otherObjectForKey(uuid);
}

QStringList QVSyncEngineElem::getAllElementUUIDs() const
{
    return {elemUUID()};
}

// A plain data item still adds an entry, with an empty dictionary, so the list gains one entry per
// call.
void QVSyncEngineElem::addRecordToList(QVariantList& list) const
{
    QVariantMap entry;
    entry.insert(kRecordDict, _vxDict ? _vxDict->realDictionary().value(VXDictionary::kMainDict).toMap() : QVariantMap());
    entry.insert(kRecordID, idValue(elemUUID()));
    list.append(entry);
}

// Returns a pointer into the record itself, so the caller's writes take effect directly;
// dataMayChange() is called beforehand for that reason. The result is null for plain data and for
// a foreign id. The null test keeps a null id from matching an item that has no id.
QVariantMap* QVSyncEngineElem::getOrCreateDictForUUID(const QString& uuid)
{
    dataMayChange();
    if (_vxDict && !uuid.isNull() && uuid == elemUUID())
        return &_vxDict->mainDict();
    return nullptr;
}

QString QVSyncEngineElem::getFieldName(const QVariantMap&, const QString& fieldKey) const
{
    return fieldKey;
}

QVariant QVSyncEngineElem::getFormattedString(const QVariant& value, const QString&) const
{
    return value;
}

// The null answer makes addSubItem() store a sub-record without listing it, and makes
// adjustSubList() use the list key itself as the field.
QString QVSyncEngineElem::mainDictFieldForCommandType(const QString&) const
{
    return {};
}

void QVSyncEngineElem::mergeElement(QVSyncEngineElem&, SyncElemLookup*)
{
}

void QVSyncEngineElem::acceptParamChangesForElem(QVSyncEngineElem&)
{
}

QList<platform::SyncChange> QVSyncEngineElem::acceptChangesForElem(QVSyncEngineElem&)
{
    return {};
}

void QVSyncEngineElem::formatAllEntries()
{
    dataMayChange();
    if (!_vxDict)
        return;
    // The loop runs over a copy, because inserting into the main dictionary while iterating over
    // it could detach the map under the iterators.
    const QVariantMap main = _vxDict->mainDict();
    for (auto it = main.cbegin(); it != main.cend(); ++it) {
        // The entity name identifies the kind of record and must stay exact; values that are not
        // strings are left alone.
        if (it.key() == platform::ISyncRecordEntityNameKey || it.value().typeId() != QMetaType::QString)
            continue;
        const QVariant formatted = getFormattedString(it.value(), it.key());
        if (formatted != it.value())
            _vxDict->mainDict().insert(it.key(), formatted);
    }
}

// Returns true if this item is to be used, false if an item with the same identity already exists
// and was offered the data for merging. In both cases resultingElement, when given, receives the
// item that counts. Entries are laid over the present record: equal keys are replaced, others
// stay.
bool QVSyncEngineElem::fillFromVXDictionary(const VXDictionary& dict, SyncElemLookup* elemList,
                                            const QString& sourceURI, const QString&, bool allowMerge,
                                            std::shared_ptr<QVSyncElem>* resultingElement)
{
    dataMayChange();
    if (!_vxDict)
        _vxDict.emplace();
    const QVariantMap& entries = dict.realDictionary();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        _vxDict->setObject(it.value(), it.key());
    _elemUUID = QString();                      // read again from the new entries
    keysMayHaveChanged();
    formatAllEntries();
    prepareFilledItem();
    if (!sourceURI.isNull())
        setSourceURI(sourceURI);
    // Taken after formatting and prepareFilledItem(), so that the lookup works with the values in
    // their final form.
    const QString identity = getIdentityString();
    if (allowMerge && elemList) {
        const std::shared_ptr<QVSyncElem> existing = elemList->getItemForIdentity(identity);
        // An item already in the list can find itself here; it must not be merged into itself.
        if (existing && existing.get() != this) {
            if (auto engineElem = std::dynamic_pointer_cast<QVSyncEngineElem>(existing))
                engineElem->mergeElement(*this, elemList);
            if (resultingElement)
                *resultingElement = existing;
            return false;
        }
    }
    if (resultingElement)
        *resultingElement = weak_from_this().lock();
    return true;
}

// Applies a change in three passes: look for the date-only flag, then set the fields other than
// "value", then the "value" fields. The result is 0 even if single entries were refused.
int QVSyncEngineElem::processISyncChange(const platform::SyncChange& change, bool fromSyncML)
{
    const QString& recordId = change.recordIdentifier();
    const QVariantList& changes = change.changes();
    // The flag may come after the due date within the same change, so it is read ahead and kept
    // here. It is reset at both ends because it must not influence a later change.
    _pendingDateOnly.reset();
    for (const QVariant& entry : changes) {
        const QVariantMap map = entry.toMap();
        if (map.value(platform::ISyncChangePropertyNameKey).toString() == kDueDateIsDateOnly
            && map.value(platform::ISyncChangePropertyActionKey).toString() == platform::ISyncChangePropertySet)
            _pendingDateOnly = platform::values::toBool(map.value(platform::ISyncChangePropertyValueKey));
    }
    // Fields other than "value" first, so a sub-record's type is in place
    // before its value is formatted.
    for (const QVariant& entry : changes) {
        const QVariantMap map = entry.toMap();
        if (map.value(platform::ISyncChangePropertyNameKey).toString() != kValueField)
            processSyncEngineChange(recordId, map);
    }
    for (const QVariant& entry : changes) {
        const QVariantMap map = entry.toMap();
        if (map.value(platform::ISyncChangePropertyNameKey).toString() == kValueField)
            processSyncEngineChange(recordId, map);
    }
    _pendingDateOnly.reset();
    if (!fromSyncML)
        setChanged();
    return 0;
}

// A flag read ahead from the change in progress outranks the stored one, which may be about to be
// replaced.
bool QVSyncEngineElem::isDateOnlyTask() const
{
    if (_pendingDateOnly)
        return *_pendingDateOnly;
    return _vxDict && platform::values::toBool(_vxDict->mainObjectForKey(kDueDateIsDateOnly));
}

// Fits an alarm to the steps given by lgAlarmOffset(). A trigger date is handled as a distance
// from the start date, a duration as a plain number of seconds. Example: start 10:00 and alarm
// 9:50 give -600; if 600 were stepped to 900, the alarm would move to 9:45.
QVariant QVSyncEngineElem::steppedAlarmValue(const QString& name, const QVariant& value) const
{
    if (name == kTriggerDate) {
        const QVariant start = _vxDict ? _vxDict->mainObjectForKey(kStartDate) : QVariant();
        // Without a start date there is no distance to step, so the value passes unchanged.
        if (!isDate(start))
            return value;
        const QDateTime startDate = start.toDateTime();
        // A missing or unusable trigger date counts as a lead time of zero.
        if (!isDate(value))
            return startDate;
        // The lead time is stepped; its sign (before or after the start) stays.
        const qint64 seconds = startDate.secsTo(value.toDateTime());
        const long stepped = lgAlarmOffset(long(std::llabs(seconds)));
        return startDate.addSecs(seconds < 0 ? -qint64(stepped) : qint64(stepped));
    }
    if (!platform::values::isNumber(value))
        return value;
    const qlonglong seconds = platform::values::toLongLong(value);
    const qlonglong stepped = lgAlarmOffset(long(std::llabs(seconds)));
    const qlonglong signedStep = seconds < 0 ? -stepped : stepped;
    if (signedStep == seconds)
        return value;
    QVariant result(signedStep);
    // Restores the number type the value arrived with, since the stepped result is a qlonglong.
    result.convert(value.metaType());
    return result;
}

// Applies one property change to the record with the given id and returns whether it was accepted.
// Each action other than "set" is treated as a removal.
bool QVSyncEngineElem::processSyncEngineChange(const QString& recordId, const QVariantMap& change)
{
    const QString action = change.value(platform::ISyncChangePropertyActionKey).toString();
    const QVariant nameValue = change.value(platform::ISyncChangePropertyNameKey);
    const QString name = nameValue.isValid() ? nameValue.toString() : QString();
    QVariant value = change.value(platform::ISyncChangePropertyValueKey);

    QVariantMap* target = getOrCreateDictForUUID(recordId);
    if (!target)
        return false;                           // a sub-record this item does not know

    // A date-only due date is kept at local noon; it returns to midnight. A
    // task due at any other time keeps it.
    if (name == kDueDate && isDate(value) && isDateOnlyTask()
        && value.toDateTime().toLocalTime().time() == QTime(12, 0, 0))
        value = value.toDateTime().addSecs(-kHalfDaySeconds);

    // Trigger fields are written before the action is examined. The stepped value also stays in
    // `value`, so the "set" branch below stores the same one, while a removal takes the field out
    // again.
    if (name == kTriggerDate || name == kTriggerDuration) {
        if (_syncDescription && _syncDescription->isLGProtocol())
            value = steppedAlarmValue(name, value);
        if (value.isValid())
            target->insert(name, value);
        else
            target->remove(name);
    }

    if (action == platform::ISyncChangePropertySet) {
        if (name.isNull() || !value.isValid())
            return false;
        if (value.typeId() == QMetaType::QString) {
            QVariant stored = value;
            // The entity name and the type are stored as received, because they are compared as
            // exact identifiers and not shown as text.
            if (name != platform::ISyncRecordEntityNameKey && name != kTypeField) {
                const QString fieldName = getFieldName(*target, name);
                stored = getFormattedString(value, fieldName);
            }
            target->insert(name, stored);
            // Runs after the insert, since the check reads both names from the record.
            if (_syncDescription && _syncDescription->firstLastCombi() && (name == kLastName || name == kFirstName))
                checkFirstLastName(*target);
            return true;
        }
        if (value.typeId() == QMetaType::QUrl) {
            // Kept as text: the item's values are all property-list values.
            QVariant stored = value.toUrl().toString();
            // The formatter gets the address percent-encoded, with separators escaped as well:
            // "a/b c" is passed as "a%2Fb%20c". The result is decoded again and used if it is a
            // valid URL; otherwise the original text is stored.
            const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(value.toUrl().toString()));
            const QString fieldName = getFieldName(*target, name);
            const QVariant formatted = getFormattedString(escaped, fieldName);
            if (formatted.typeId() == QMetaType::QString) {
                const QString text = QUrl::fromPercentEncoding(formatted.toString().toLatin1());
                if (QUrl(text).isValid())
                    stored = text;
            }
            target->insert(name, stored);
            return true;
        }
        target->insert(name, value);
        return true;
    }

    if (name.isNull())
        return false;
    target->remove(name);
    // A removal marks the item here, independently of fromSyncML in processISyncChange().
    setChanged();
    return true;
}

// Shortens the first name until both names fit the common limit; the last name has priority and is
// not cut. With a limit of 20, a last name of 15 and a first name of 8 characters, room for 5
// remains and the first name is cut to 5. If the last name alone fills the limit, the first name
// is removed.
void QVSyncEngineElem::checkFirstLastName(QVariantMap& record) const
{
    const long limit = _syncDescription ? _syncDescription->nonNilValueFromDescription(kMaxLenLastName) : 0;
    const QVariant first = record.value(kFirstName);
    const qsizetype firstLength = first.toString().size();
    const qsizetype lastLength = record.value(kLastName).toString().size();
    if (!first.isValid() || firstLength + lastLength <= limit)
        return;
    const qsizetype room = qsizetype(limit) - lastLength;
    if (room <= 0)
        record.remove(kFirstName);
    else
        record.insert(kFirstName, first.toString().left(room));
}

// Stores the sub-record, then lists its id in the main dictionary, which is where getSubItems()
// looks for it.
void QVSyncEngineElem::addSubItem(const QVariantMap& subRecord, const QString& uuid, const QString& listKey)
{
    if (!_vxDict)
        return;
    _vxDict->setOtherObject(subRecord, uuid);
    const QString field = mainDictFieldForCommandType(listKey);
    if (field.isNull())
        return;
    QVariantList ids = _vxDict->mainObjectForKey(field).toList();
    // Adding the same id again must not list it twice, or getSubItems() would return the record
    // twice.
    if (!ids.contains(uuid)) {
        ids.append(uuid);
        _vxDict->setMainObject(ids, field);
    }
}

// Removes the sub-record itself; id lists in the main dictionary are not touched, and
// getSubItems() passes over ids that no longer resolve.
void QVSyncEngineElem::deleteSubItem(const QString& uuid)
{
    if (_vxDict)
        _vxDict->removeOtherObjectForKey(uuid);
    setChanged();
}

// Deletes the sub-records that the new list no longer names. It compares with the stored list and
// does not write the new one, so it has to run before that is stored. Current A, B, C and wanted
// A, C, D delete B; D is not created here. A value that is no list counts as empty and deletes
// them all.
void QVSyncEngineElem::adjustSubList(const QString& listKey, const QVariant& newValue)
{
    if (!_vxDict)
        return;
    QString field = mainDictFieldForCommandType(listKey);
    if (field.isNull())
        field = listKey;
    const QVariantList current = _vxDict->mainObjectForKey(field).toList();
    const QVariantList wanted = newValue.toList();
    for (const QVariant& id : current) {
        if (!wanted.contains(id))
            deleteSubItem(id.toString());
    }
}

bool QVSyncEngineElem::removeItemsForEntity(const QString& entityName)
{
    if (!_vxDict)
        return false;
    QVariantMap& others = _vxDict->otherDict();
    bool removed = false;
    for (auto it = others.begin(); it != others.end();) {
        if (it.value().toMap().value(platform::ISyncRecordEntityNameKey).toString() == entityName) {
            // erase() invalidates the current iterator, so the loop goes on from the one it
            // returns.
            it = others.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

void QVSyncEngineElem::addGroupRelation(const QString& groupId)
{
    if (!_vxDict)
        return;
    QVariantList groups = _vxDict->objectForKey(VXDictionary::kGroups).toList();
    if (!groups.contains(groupId))
        groups.append(groupId);
    _vxDict->setObject(groups, VXDictionary::kGroups);
    setChanged();
}

// An item without a group list is left as it is: no empty list is created and no change is marked.
void QVSyncEngineElem::deleteGroupRelation(const QString& groupId)
{
    if (!_vxDict || !_vxDict->realDictionary().contains(VXDictionary::kGroups))
        return;
    QVariantList groups = _vxDict->objectForKey(VXDictionary::kGroups).toList();
    groups.removeAll(groupId);
    _vxDict->setObject(groups, VXDictionary::kGroups);
    setChanged();
}

// Groups are kept beside the main dictionary, the calendar inside it, so property 0 and property 1
// need different calls. An existing entry is replaced by an empty list, a missing one is not
// created.
void QVSyncEngineElem::clearGroupsOrCalendar()
{
    if (!_vxDict)
        return;
    if (_property == 0 && _vxDict->realDictionary().contains(VXDictionary::kGroups))
        _vxDict->setObject(QVariantList(), VXDictionary::kGroups);
    else if (_property == 1 && _vxDict->mainObjectForKey(kCalendarField).isValid())
        _vxDict->setMainObject(QVariantList(), kCalendarField);
}

// The property decides what the requested ids mean: groups for 0, calendars for 1, parent folders
// for 3. An item with another property has no such relation and belongs to any selection.
bool QVSyncEngineElem::belongsTo(const QStringList& requested, SyncElemLookup* elemList)
{
    switch (_property) {
    case 0:
        return isMemberOfRequestedGroups(requested);
    case 1:
        return isMemberOfRequestedCalendars(requested);
    case 3:
        return isChildOfRequestedFather(requested, elemList);
    default:
        return true;
    }
}

// Compares the two items as text rendered for the same device limits, so a field that does not
// appear in that text cannot make them differ. If either side yields no text, they count as
// different.
bool QVSyncEngineElem::isDifferent(QVSyncElem& other, const std::shared_ptr<SyncDeviceLimits>& description)
{
    const QVariant mine = vxDataForDevice(description);
    const QVariant theirs = other.vxDataForDevice(description);
    if (!mine.isValid() || !theirs.isValid())
        return true;
    const QString myText = mine.toString();
    const QString theirText = theirs.toString();
    // The same text has the same lines: most items of a list compared with
    // its last copy are, and are found so without splitting either.
    if (myText == theirText)
        return false;
    const QStringList myLines = myText.split(kLineEnd);
    const QStringList theirLines = theirText.split(kLineEnd);
    if (myLines.size() != theirLines.size())
        return true;
    // Line order does not matter: the same fields written in another sequence are no difference.
    // The set keeps each lookup cheap for items with many lines.
    const QSet<QString> theirSet(theirLines.cbegin(), theirLines.cend());
    for (const QString& line : myLines) {
        if (!theirSet.contains(line))
            return true;
    }
    return false;
}

QString QVSyncEngineElem::description() const
{
    const QString id = sourceURI();
    // An item without a source id is shown as "SourceURI = --".
    return QStringLiteral("<QVSyncEngineElem> SourceURI = %1").arg(id.isNull() ? QStringLiteral("--") : id);
}
