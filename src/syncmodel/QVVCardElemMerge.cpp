// Merging a contact read from the phone into the stored contact of the same
// identity: what the new one adds becomes changes for the desktop sync engine.
#include "syncmodel/QVVCardElem.h"

#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "syncmodel/ContactFields.h"
#include "syncmodel/SyncElemLookup.h"

#include <QUrl>

using namespace contactfields;
using namespace contactkey;

namespace {

const QString kContactField = QStringLiteral("contact");

bool isMissing(const QVariant& value)
{
    // Only an invalid value or an empty text is missing; an empty list or a zero counts as present
    // and is not filled in by the merge.
    return !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

QString valueText(const QVariant& value)
{
    return value.typeId() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
}

bool isIdentityField(const QString& field)
{
    // These fields are left out when mergeElement fills gaps, so a merge does not give the stored
    // contact a new name or company.
    return field == QLatin1String(kFirstName) || field == QLatin1String(kLastName)
        || field == QLatin1String(kMiddleName) || field == QLatin1String(kSuffix)
        || field == QLatin1String(kCompanyName);
}

} // namespace

qsizetype QVVCardElem::findRight(const QString& number, const QStringList& numbers)
{
    if (number.isEmpty())
        return -1; // an empty number would end every other
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QString& other = numbers.at(i);
        // Any number ends with an empty text, so an entry without digits would match whatever is
        // looked for.
        if (other.isEmpty())
            continue;
        if (other.endsWith(number) || number.endsWith(other))
            return i;
    }
    return -1;
}

QString QVVCardElem::addressIdent(const QVariant& address)
{
    if (address.typeId() != QMetaType::QVariantMap)
        return QLatin1String("");
    const QVariantMap map = address.toMap();
    // Postal code, state and country stay out of the ident: an address that differs just there
    // still matches, and mergeAddresses can then fill in what the stored one lacks.
    return map.value(QString::fromLatin1(kCity)).toString() + map.value(QString::fromLatin1(kStreet)).toString();
}

void QVVCardElem::takeSubRecord(QVVCardElem& other, const QString& id, const QString& listKey, SyncElemLookup* elemList)
{
    // The record keeps its id but now points to this contact. The engine gets an Add for the
    // record itself; the longer id list is reported by mergeList, once for all added records. The
    // other contact's dictionary is left as it was.
    QVariantMap sub = other._vxDict->otherObjectForKey(id).toMap();
    sub.insert(kContactField, QVariantList{elemUUID()});
    _vxDict->setOtherObject(sub, id);
    QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    ids.append(id);
    _vxDict->setMainObject(ids, listKey);
    elemList->addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Add, id, makeChangesForRecord(sub)));
    const QVariant relation = other._vxDict->getTheRelation(listKey, id);
    if (relation.isValid())
        _vxDict->setRelation(relation.toList(), listKey, id);
}

void QVVCardElem::mergeList(QVVCardElem& other, SyncElemLookup* elemList, QVariantList& changes, const QString& listKey,
                            const KeyOf& keyOf, const FindKey& find, const OnMatch& onMatch)
{
    QStringList keys;
    const QVariantList mine = _vxDict->mainObjectForKey(listKey).toList();
    // Keys run parallel to the stored ids, so an index found in keys also names the stored record.
    // An id without a record still gets a key, which keeps the two in step.
    for (const QVariant& id : mine)
        keys.append(keyOf(otherItem(id.toString()).toMap()));
    bool added = false;
    for (const QVariant& idValue : other._vxDict->mainObjectForKey(listKey).toList()) {
        const QString id = idValue.toString();
        const QVariant newSub = other.otherItem(id);
        if (newSub.typeId() != QMetaType::QVariantMap)
            continue;
        const QString key = keyOf(newSub.toMap());
        const qsizetype index = find(key, keys);
        if (index < 0) {
            takeSubRecord(other, id, listKey, elemList);
            keys.append(key);
            added = true;
            continue;
        }
        const QString storedId = mine.value(index).toString();
        // The stored key is passed by reference, so that onMatch can replace it and later incoming
        // records are compared with the new form.
        if (onMatch)
            onMatch(storedId, newSub.toMap(), key, keys[index]);
        const QVariant relation = other._vxDict->getTheRelation(listKey, id);
        if (relation.isValid())
            _vxDict->setRelation(relation.toList(), listKey, storedId);
    }
    if (added)
        changes.append(platform::SyncChange::setChange(listKey, _vxDict->mainObjectForKey(listKey)));
}

void QVVCardElem::mergePhones(QVVCardElem& other, SyncElemLookup* elemList, QVariantList& changes)
{
    const auto reduced = [](const QVariantMap& sub) { return purePhoneNumber(valueText(sub.value(kValueField))); };
    const auto find = [](const QString& number, const QStringList& numbers) {
        // An exact match is tried first, because findRight stops at the first number that fits.
        // With "49170123" and "170123" stored, an incoming "170123" has to find the second, not
        // the first.
        const qsizetype index = numbers.indexOf(number);
        return index >= 0 ? index : findRight(number, numbers);
    };
    // The longer form of a matched number wins.
    const auto takeLonger = [this, elemList](const QString& storedId, const QVariantMap& incoming,
                                             const QString& number, QString& storedNumber) {
        const QString newValue = valueText(incoming.value(kValueField));
        QVariantMap stored = otherItem(storedId).toMap();
        // The stored form stays unless the incoming one has more digits or a longer text. A stored
        // "0170 123" has the digits 170123, so "+49 170 123" with 49170123 replaces it.
        if (number.size() <= storedNumber.size() && newValue.size() <= valueText(stored.value(kValueField)).size())
            return;
        stored.insert(kValueField, newValue);
        _vxDict->setOtherObject(stored, storedId);
        storedNumber = number;
        elemList->addChangeForSyncEngine(platform::SyncChange(
            platform::SyncChange::Modify, storedId, {platform::SyncChange::setChange(kValueField, newValue)}));
    };
    mergeList(other, elemList, changes, QString::fromLatin1(kPhoneNumbers), reduced, find, takeLonger);
}

void QVVCardElem::mergeStandardType(QVVCardElem& other, SyncElemLookup* elemList, QVariantList& changes,
                                    const QString& listKey)
{
    const auto value = [](const QVariantMap& sub) { return valueText(sub.value(kValueField)); };
    const auto find = [](const QString& text, const QStringList& values) { return values.indexOf(text); };
    // Values match by exact text, case included. With no onMatch a matched record keeps its stored
    // fields and can take over just the relation.
    mergeList(other, elemList, changes, listKey, value, find, {});
}

void QVVCardElem::mergeAddresses(QVVCardElem& other, SyncElemLookup* elemList, QVariantList& changes)
{
    const auto ident = [](const QVariantMap& sub) { return addressIdent(sub); };
    const auto find = [](const QString& text, const QStringList& idents) { return idents.indexOf(text); };
    // The fields the stored address lacks, in one change.
    const auto complete = [this, elemList](const QString& storedId, const QVariantMap& incoming, const QString&,
                                           QString&) {
        QVariantMap stored = otherItem(storedId).toMap();
        QVariantList fieldChanges;
        for (const char* field : {kStreet, kCity, kState, kPostalCode, kCountry, "type"}) {
            const QString key = QString::fromLatin1(field);
            const QVariant value = incoming.value(key);
            // Gaps are filled but nothing is overwritten: a stored address without a postal code
            // takes the incoming one, while a differing country stays as stored.
            if (!isMissing(value) && isMissing(stored.value(key))) {
                stored.insert(key, value);
                fieldChanges.append(platform::SyncChange::setChange(key, value));
            }
        }
        if (fieldChanges.isEmpty())
            return;
        _vxDict->setOtherObject(stored, storedId);
        elemList->addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Modify, storedId, fieldChanges));
    };
    mergeList(other, elemList, changes, QString::fromLatin1(kStreetAddresses), ident, find, complete);
}

void QVVCardElem::mergeDeviceSpecifics(QVVCardElem& other, SyncElemLookup*)
{
    const QVariantMap incoming = other._vxDict->objectForKey(VXDictionary::kDeviceItems).toMap();
    if (incoming.isEmpty())
        return;
    // The reference matters: the inserts go straight into this contact's dictionary. Keys already
    // present keep their stored values.
    QVariantMap& mine = _vxDict->deviceDict();
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        if (!mine.contains(it.key()))
            mine.insert(it.key(), it.value());
    }
}

void QVVCardElem::mergeElement(QVSyncEngineElem& other, SyncElemLookup* elemList)
{
    auto* incoming = dynamic_cast<QVVCardElem*>(&other);
    if (!incoming || !incoming->_vxDict || !_vxDict || !elemList)
        return;
    // Both owners are held before the list is touched, since removing an item there may release
    // the last other reference while this method still runs. They are null for an object no
    // shared_ptr owns, hence the checks below.
    const std::shared_ptr<QVSyncElem> self = weak_from_this().lock();
    const std::shared_ptr<QVSyncElem> newElem = other.weak_from_this().lock();

    // Without changes from the engine's side there is nothing to merge into: the phone's contact
    // takes the place of the stored one.
    if (!elemList->wantsSyncChangesFromEngine(_property)) {
        if (self)
            elemList->removeElem(self);
        if (newElem) {
            elemList->addElem(newElem);
            elemList->tellSyncEngineAboutNewElem(newElem, false);
        }
        return;
    }
    // The phone's data is not wanted, so the stored contact stays, takes over the phone's id and
    // is marked as changed.
    if (!elemList->wantsSyncChangesFromDevice(_property)) {
        setSourceURI(incoming->sourceURI());
        setChanged();
        if (newElem)
            elemList->removeElem(newElem);
        return;
    }

    const std::shared_ptr<SyncDeviceLimits> description = _syncDescription;
    // What the phone holds now, rendered with this contact's limits and not the incoming one's, so
    // that the comparison at the end sets two like texts side by side.
    const QString newRendering = incoming->vxDataForDevice(description).toString();

    const QVariant newId = incoming->_vxDict->objectForKey(VXDictionary::kSourceURI);
    if (newId.isValid() && !newId.toString().isEmpty()) {
        // A contact not yet on the phone adopts the incoming id. If it is there under "12" and the
        // phone also sent "57", it keeps "12" and "57" is put down for deletion.
        if (!isOnDevice())
            setSourceURI(newId.toString());
        else if (sourceURI() != newId.toString())
            elemList->addElemForDeletion(QVSyncElem::elemForDeletion(newId.toString())); // a phone duplicate
    }

    QVariantList changes;
    for (const QString& field : getMainSyncItems()) {
        if (isIdentityField(field))
            continue;
        const QVariant value = incoming->_vxDict->mainObjectForKey(field);
        if (!isMissing(value) && isMissing(_vxDict->mainObjectForKey(field))) {
            _vxDict->setMainObject(value, field);
            changes.append(platform::SyncChange::setChange(field, value));
        }
    }
    mergePhones(*incoming, elemList, changes);
    mergeStandardType(*incoming, elemList, changes, QString::fromLatin1(kEmailAddresses));
    mergeStandardType(*incoming, elemList, changes, QString::fromLatin1(kURLs));
    mergeAddresses(*incoming, elemList, changes);
    mergeDeviceSpecifics(*incoming, elemList);

    const QString notesKey = QString::fromLatin1(kNotes);
    const QString newNotes = incoming->mainText(kNotes);
    if (!newNotes.isEmpty()) {
        const QString notes = mainText(kNotes);
        QString merged;
        // The longer note wins when one contains the other: "call" and a new "call later" give
        // "call later". Unrelated notes are joined with the new one first. If the stored note
        // already contains the new one, merged stays null and nothing changes.
        if (notes.isEmpty() || newNotes.contains(notes))
            merged = newNotes;
        else if (!notes.contains(newNotes))
            merged = newNotes + u'\r' + notes;
        if (!merged.isNull() && merged != notes) {
            _vxDict->setMainObject(merged, notesKey);
            changes.append(platform::SyncChange::setChange(notesKey, merged));
        }
    }

    // The contact's own fields and id lists go out as one Modify, after the Adds for new
    // sub-records, so the lists name records already announced.
    if (!changes.isEmpty())
        elemList->addChangeForSyncEngine(platform::SyncChange(platform::SyncChange::Modify, elemUUID(), changes));
    // Both calls come before the rendering below, which has to show the merged state. If it equals
    // what the phone sent, the phone lacks nothing and the changed mark is cleared; an extra
    // stored mail address, if rendered, makes the two differ and sets it.
    invalidateVCardString();
    dataMayChange();
    if (equalVXDataItems(vxDataForDevice(description).toString(), newRendering))
        clearChanged();
    else
        setChanged();
    QVLOG(qvlog::kVCard, QStringLiteral("##### Existing Element after merge: %1").arg(_vxDict->description()));
}
