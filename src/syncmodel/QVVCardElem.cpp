/*
 * Turns vCard text into an item form, _vxDict, and works on that form from then on: rendering
 * reads it, the field limits shorten it and the desktop's changes are written into it.
 * _syncDescription supplies the phone model's limits and decides whether a requested rendering may
 * come from the cached _vcardString or is made afresh. _renderedFrom records which form and phone
 * id a device text was made from, so that the text can be passed on to an equal item. Code that
 * edits the form has to drop the rendering and the derived search and sort texts afterwards, as
 * setChanged and processSyncEngineChange do.
 */
#include "syncmodel/QVVCardElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/QuorNSDataVCardExtensions.h"
#include "formats/QuorNSStringVCardExtensions.h"
#include "formats/RawVCardUtilities.h"
#include "formats/VCardGenerator.h"
#include "formats/VCardItemReader.h"
#include "foundation/NamedLog.h"
#include "syncmodel/ContactFields.h"
#include "syncmodel/DeviceDescriptionLimits.h"

#include <QUrl>

using namespace contactfields;

const QString QVVCardElem::kNoIdentity = QStringLiteral("### NO IDENTITY ###");
const QString QVVCardElem::kExportProtocol30 = QStringLiteral("Export-3.0");

namespace {

const QString kIllegalCharset = QStringLiteral("CHARSET=:");
const QString kUTF8Charset = QStringLiteral("CHARSET=UTF-8:");
const QString kQuotedPrintable = QStringLiteral("ENCODING=QUOTED-PRINTABLE");
const QString kCharsetParam = QStringLiteral("CHARSET=");
// A default-constructed QSize equals this value, so passing QSize() leaves the photo out as well.
const QSize kNoPhoto(-1, -1);
// Each removal shortens the text; the bound only guards against an editor
// that would not.
constexpr int kMaxRemovals = 10000;

QString removeAll(const QString& keyword, QString text, QString (*remove)(const QString&, const QString&))
{
    if (keyword.isEmpty())
        return text;
    // One call of the editor need not clear every occurrence, so it is repeated until the text
    // stops shrinking. Lengths of 100, 80 and again 80 end the loop on the third text, which is
    // discarded in favour of the equally long second.
    for (int i = 0; i < kMaxRemovals; ++i) {
        QString shorter = remove(keyword, text);
        if (shorter.size() >= text.size())
            break;
        text = std::move(shorter);
    }
    return text;
}

} // namespace

QVVCardElem::QVVCardElem(const VXDictionary* dict, const QString& uuid, const QString& sourceURI,
                         const QString& protocol, const QString& device, const QString& parent)
    : QVSyncEngineElem(dict, uuid, sourceURI, protocol, device, parent)
{
    // The form is used without a check, so the base constructor has to create one even when dict
    // is null. The entity name is set on every path, whatever the given form said.
    _vxDict->setMainObject(platform::entity::Contact, platform::ISyncRecordEntityNameKey);
    if (!dict)
        _vxDict->otherDict();
    _property = 0;
}

std::shared_ptr<QVVCardElem> QVVCardElem::elemWithData(const QVariant& data, const QString& sourceURI,
                                                       const QString& protocol, const QString& device,
                                                       const QString& parent)
{
    // Raw bytes need decoding first; other variants are taken as text. An invalid variant gives an
    // empty string and so leads to the empty contact below, not to the null result for text
    // without a card.
    const QString text = data.typeId() == QMetaType::QByteArray ? getAsString(data.toByteArray()) : data.toString();
    std::shared_ptr<QVVCardElem> elem;
    if (text.isEmpty()) {
        elem = std::make_shared<QVVCardElem>(nullptr, createQuorvalisPrimaryKey(), sourceURI, protocol, device, parent);
    } else {
        const auto cards = elemsForVCard(text);
        if (!cards) {
            QVLOG(qvlog::kXT,
                  QStringLiteral("QVVCardElem: the phone's text holds no vCard (%1 characters)").arg(text.size()));
            return nullptr;
        }
        const VXDictionary vx = vCardDictionary2VXDictionary(cards->first());
        // A card that carries a record id keeps it, so reading it again yields the same record; a
        // new id is made only when there is none.
        QString uuid = vx.objectForKey(VXDictionary::kUUID).toString();
        if (uuid.isEmpty())
            uuid = createQuorvalisPrimaryKey();
        elem = std::make_shared<QVVCardElem>(&vx, uuid, sourceURI, protocol, device, parent);
    }
    // The test is for null, not for empty: an empty but non-null phone id is still set.
    if (!sourceURI.isNull())
        elem->setSourceURI(sourceURI);
    // The data is kept as it was received, undecoded, beside the form made from it.
    elem->_vxData = data;
    return elem;
}

std::shared_ptr<QVVCardElem> QVVCardElem::vCardWithDict(const VXDictionary* dict, const QString& uuid,
                                                        const QString& sourceURI, const QString& protocol,
                                                        const QString& device, const QString& parent)
{
    return std::make_shared<QVVCardElem>(dict, uuid, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVSyncEngineElem> QVVCardElem::newElemWithData(const QVariant& data, const QString& sourceURI,
                                                               const QString& protocol, const QString& device,
                                                               const QString& parent) const
{
    return elemWithData(data, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVSyncEngineElem> QVVCardElem::newElemWithDict(const VXDictionary* dict, const QString& uuid,
                                                               const QString& sourceURI, const QString& protocol,
                                                               const QString& device, const QString& parent) const
{
    return vCardWithDict(dict, uuid, sourceURI, protocol, device, parent);
}

// ---- Rendering

const QVSyncDeviceDescription* QVVCardElem::fullDescription(const std::shared_ptr<SyncDeviceLimits>& limits)
{
    return fullDescriptionOf(limits);
}

QString QVVCardElem::render(const std::shared_ptr<SyncDeviceLimits>& description, bool withDeviceSpecifics,
                            bool forDevice)
{
    // A missing description or form gives a null string. Callers test isNull() to tell this
    // failure from a rendering that is merely empty.
    const QVSyncDeviceDescription* full = fullDescription(description);
    if (!full || !_vxDict)
        return {};
    return createVCardForVXDict(&*_vxDict, *full, withDeviceSpecifics, forDevice, sourceURI());
}

QVariant QVVCardElem::vxDataForDevice(const std::shared_ptr<SyncDeviceLimits>& description)
{
    if (!_vxDict)
        return QVSyncEngineElem::vxDataForDevice(description);
    // The cached text is returned whatever description is passed; the argument counts only while
    // nothing is cached. The first description used also becomes the item's own if it had none,
    // and from then on sets its limits.
    if (_vcardString.isNull()) {
        if (!_syncDescription)
            _syncDescription = description;
        _vcardString = render(description, true, true);
        // Only a text made for the phone gets this record. vxDataForDescription fills the same
        // cache without it, so keptDeviceText does not hand out a text rendered there.
        if (!_vcardString.isNull())
            _renderedFrom = RenderedFrom{_vxDict->realDictionary(), sourceURI()};
    }
    return _vcardString.isNull() ? QVariant() : QVariant(_vcardString);
}

// Returns the cached text only if protocol, phone id and item form are all as they were when it
// was made, and a null string otherwise. Comparing the form also catches an edit that did not drop
// the cache.
QString QVVCardElem::keptDeviceText(const SyncDeviceLimits& description) const
{
    // Equal forms share their data while neither was written to: the
    // comparison is as cheap as a pointer's then.
    if (!_renderedFrom || !_vxDict || !_syncDescription || _syncDescription->protocol() != description.protocol()
        || _renderedFrom->sourceURI != sourceURI() || _renderedFrom->form != _vxDict->realDictionary())
        return {};
    return _vcardString;
}

// The counterpart of keptDeviceText. The text is recorded as made from the present form and phone
// id without any comparison, so the caller must pass one that was rendered from equal ones. A text
// already cached is not replaced, and a description with another protocol is refused.
void QVVCardElem::takeKeptDeviceText(const QString& text, const std::shared_ptr<SyncDeviceLimits>& description)
{
    if (!_vcardString.isNull() || text.isNull() || !_vxDict || !description)
        return;
    if (_syncDescription && _syncDescription->protocol() != description->protocol())
        return;
    if (!_syncDescription)
        _syncDescription = description;
    _vcardString = text;
    _renderedFrom = RenderedFrom{_vxDict->realDictionary(), sourceURI()};
}

QVariant QVVCardElem::vxDataForDescription(const std::shared_ptr<SyncDeviceLimits>& description)
{
    if (!_vxDict)
        return {};
    const QString ownProtocol = _syncDescription ? _syncDescription->protocol() : QString();
    // A description with another protocol, or any description while the item has none, gets a
    // fresh text without device specifics that is not cached; caching it would pass a foreign
    // format off as the item's own.
    if (description && (!_syncDescription || description->protocol() != ownProtocol)) {
        const QString text = render(description, false, false);
        return text.isNull() ? QVariant() : QVariant(text);
    }
    // Reached for the item's own protocol or without a description. If neither side has one, the
    // text is rendered for kExportProtocol21.
    if (_vcardString.isNull())
        _vcardString = render(_syncDescription ? _syncDescription : SyncDeviceLimits::fromProtocol(kExportProtocol21),
                              true, false);
    return _vcardString.isNull() ? QVariant() : QVariant(_vcardString);
}

QString QVVCardElem::foreignVCardRepresentation(bool)
{
    if (!_vxDict)
        return {};
    // With a _syncDescription the call ends in the cached branch of vxDataForDescription. A
    // description made from _protocol instead is foreign to the item there, so its text is
    // rendered anew on each call.
    const auto description = _syncDescription ? _syncDescription : SyncDeviceLimits::fromProtocol(_protocol);
    return vxDataForDescription(description).toString();
}

QString QVVCardElem::exportRendering(const QString& protocol, const QSize& imageSize)
{
    if (!_vxDict)
        return {};
    const auto description = SyncDeviceLimits::fromProtocol(protocol);
    if (imageSize != kNoPhoto)
        return vxDataForDescription(description).toString();
    const QVSyncDeviceDescription* full = fullDescription(description);
    if (!full)
        return {};
    // The photo is removed from a copy, so the contact keeps it. The text goes straight to the
    // caller and not into _vcardString, where it would later stand for the complete contact.
    VXDictionary withoutPhoto(*_vxDict);
    withoutPhoto.removeMainObjectForKey(QString::fromLatin1(contactkey::kImage));
    return createVCardForVXDict(&withoutPhoto, *full, false, false, sourceURI());
}

QString QVVCardElem::foreignVCard21Representation(const QSize& imageSize)
{
    return exportRendering(kExportProtocol21, imageSize);
}

QString QVVCardElem::foreignVCard30Representation(const QSize& imageSize)
{
    return exportRendering(kExportProtocol30, imageSize);
}

QByteArray QVVCardElem::foreignVCard30DataRepresentation(const QSize& imageSize)
{
    const QString text = foreignVCard30Representation(imageSize);
    return text.isNull() ? QByteArray() : getAsData(text);
}

QVariant QVVCardElem::getVCardCalDictionary() const
{
    // The cast is needed because rendering may fill _vcardString, although the contact's data
    // stays as it is. The text is then parsed again and its first item returned, or an invalid
    // variant when there is none.
    const QString text = const_cast<QVVCardElem*>(this)->foreignVCardRepresentation(true);
    if (text.isEmpty())
        return {};
    VXXX2ElemsParser reader(text, 0);
    const auto item = reader.getItem();
    return item ? QVariant(item->map()) : QVariant();
}

QString QVVCardElem::fixIllegalCharset(const QString& text) const
{
    QString fixed = text;
    // Fills in the name where a character set parameter has none: "N;CHARSET=:Lee" becomes
    // "N;CHARSET=UTF-8:Lee". Parameters that do name a set do not match the pattern.
    return fixed.replace(kIllegalCharset, kUTF8Charset);
}

QString QVVCardElem::addCharsetInfo(const QString& text) const
{
    // Without a default character set there is nothing to name: an empty or
    // made-up one would mislead the phone on every quoted-printable line.
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    const QString charset = full ? full->defaultCharset() : QString();
    // One character set parameter anywhere leaves the whole text alone, so no line gets a second
    // one. Otherwise, with UTF-8 as the default, "N;ENCODING=QUOTED-PRINTABLE:" becomes
    // "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:".
    if (charset.isEmpty() || !text.contains(kQuotedPrintable) || text.contains(kCharsetParam))
        return text;
    QString result = text;
    return result.replace(kQuotedPrintable, kQuotedPrintable + u';' + kCharsetParam + charset);
}

QString QVVCardElem::removeIgnoreItems(const QString& text) const
{
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    if (!full)
        return text;
    QString result = text;
    for (const QString& element : full->syncMLIgnoreElements())
        result = removeAll(element, result, &removeVCardItem);
    for (const QString& property : full->syncMLIgnoreProperties())
        result = removeAll(property, result, &removeVCardProperty);
    return result;
}

// ---- Identity and limits

QString QVVCardElem::mainText(const QString& key) const
{
    if (!_vxDict)
        return {};
    const QVariant value = _vxDict->mainObjectForKey(key);
    // A value of another type counts as missing and gives a null string; it is not converted.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The result is stored on first use and dataMayChange does not drop it, so setHasOnlyFirstLast
// must be called before the first request.
QString QVVCardElem::getIdentityString() const
{
    if (!_vxDict)
        return kNoIdentity;
    if (!_identity.isNull())
        return _identity;
    using namespace contactkey;
    // Names go through the phone's limits first, so that a full name here can match the shortened
    // one a phone returns. Middle name and suffix are used as stored.
    const QString first = formattedFirstName(mainText(kFirstName));
    const QString last = formattedLastName(mainText(kLastName));
    const QString company = formattedCompany(mainText(kCompanyName));
    // For Ann Lee of Acme, with no title, middle name or suffix, the short form gives "AnnLee" and
    // the long form "AnnLeeAcme". The short form uses the company only when both names are empty.
    if (_hasOnlyFirstLast) {
        _identity = (!first.isEmpty() || !last.isEmpty()) ? first + last : company;
    } else {
        _identity = formattedJobTitle(mainText(kTitle)) + first + mainText(kMiddleName) + last + mainText(kSuffix)
            + company;
    }
    // Null marks an identity not yet computed, so a null result is swapped for one that is not
    // null; otherwise a nameless contact would be worked out again on each call.
    if (_identity.isNull())
        _identity = QLatin1String("");
    return _identity;
}

QString QVVCardElem::formattedCompany(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenCompany);
}

QString QVVCardElem::formattedFirstName(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenFirstName);
}

QString QVVCardElem::formattedLastName(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenLastName);
}

QString QVVCardElem::formattedJobTitle(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenJobTitle);
}

QString QVVCardElem::formattedNotes(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenNotes);
}

QString QVVCardElem::formattedStreet(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenStreet);
}

QString QVVCardElem::formattedCity(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenCity);
}

QString QVVCardElem::formattedState(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenState);
}

QString QVVCardElem::formattedZip(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenZip);
}

QString QVVCardElem::formattedCountry(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenCountry);
}

QString QVVCardElem::formattedPhoneNumber(const QString& value) const
{
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    const QString allowed = full ? full->allowedCharsInPhoneNumber() : QString();
    // Nine characters or fewer cannot include all ten digits, so filtering by such a set would
    // strip digits from numbers. Only the length limit applies then.
    if (allowed.size() <= 9)
        return deviceFormattedString(value, kMaxLenPhoneNumber);
    QString kept;
    kept.reserve(value.size());
    // Filtering comes before the length limit, so dropped characters use up none of it. With
    // "0123456789+" allowed, "+49 (30) 12-3" becomes "+4930123".
    for (const QChar c : value) {
        if (allowed.contains(c))
            kept.append(c);
    }
    return deviceFormattedString(kept, kMaxLenPhoneNumber);
}

QString QVVCardElem::formattedEmail(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenEmail);
}

QString QVVCardElem::formattedURL(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenURL);
}

QVariant QVVCardElem::getFormattedString(const QVariant& value, const QString& fieldName) const
{
    using Formatter = QString (QVVCardElem::*)(const QString&) const;
    // The table is built once and maps a field to its limit. Phone numbers, mail addresses and
    // URLs are listed under their entity name, because their text sits in the same value field in
    // each of these records; getFieldName makes that translation.
    static const QHash<QString, Formatter> formatters{
        {QString::fromLatin1(contactkey::kCompanyName), &QVVCardElem::formattedCompany},
        {QString::fromLatin1(contactkey::kFirstName), &QVVCardElem::formattedFirstName},
        {QString::fromLatin1(contactkey::kLastName), &QVVCardElem::formattedLastName},
        {QString::fromLatin1(contactkey::kJobTitle), &QVVCardElem::formattedJobTitle},
        {QString::fromLatin1(contactkey::kNotes), &QVVCardElem::formattedNotes},
        {QString::fromLatin1(contactkey::kStreet), &QVVCardElem::formattedStreet},
        {QString::fromLatin1(contactkey::kCity), &QVVCardElem::formattedCity},
        {QString::fromLatin1(contactkey::kState), &QVVCardElem::formattedState},
        {QString::fromLatin1(contactkey::kPostalCode), &QVVCardElem::formattedZip},
        {QString::fromLatin1(contactkey::kCountry), &QVVCardElem::formattedCountry},
        {platform::entity::PhoneNumber, &QVVCardElem::formattedPhoneNumber},
        {platform::entity::EmailAddress, &QVVCardElem::formattedEmail},
        {platform::entity::URL, &QVVCardElem::formattedURL},
    };
    // Values that are not strings pass through unchanged, as do fields without an entry in the
    // table, so callers can offer a whole record field by field.
    if (fieldName.isNull() || value.typeId() != QMetaType::QString)
        return value;
    const auto found = formatters.constFind(fieldName);
    if (found == formatters.cend())
        return value;
    return (this->*found.value())(value.toString());
}

QString QVVCardElem::getFieldName(const QVariantMap& record, const QString& fieldKey) const
{
    if (fieldKey == kValueField)
        return record.value(platform::ISyncRecordEntityNameKey).toString();
    return fieldKey;
}

bool QVVCardElem::isValidPhoneNumberChar(QChar c) const
{
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    const QString allowed = full ? full->allowedCharsInPhoneNumber() : QString();
    // An empty set permits every character. A short set is applied as it stands here, without the
    // ten-digit threshold of formattedPhoneNumber.
    return allowed.isEmpty() || allowed.contains(c);
}

bool QVVCardElem::mustBeUnique(const QString& key) const
{
    return _syncDescription && _syncDescription->nonNilValueFromDescription(key) != 0;
}

void QVVCardElem::formatAllEntries()
{
    QVSyncEngineElem::formatAllEntries();
    if (!_vxDict)
        return;
    QVariantMap& others = _vxDict->otherDict();
    for (auto it = others.begin(); it != others.end(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        // This is a copy, written back at the end only if something changed. Assigning to an
        // existing entry adds no key, so the running iterator stays valid.
        QVariantMap sub = it.value().toMap();
        const QString entity = sub.value(platform::ISyncRecordEntityNameKey).toString();
        bool changed = false;
        if (entity == platform::entity::PhoneNumber || entity == platform::entity::EmailAddress) {
            const QVariant value = sub.value(kValueField);
            const QVariant formatted = getFormattedString(value, entity);
            changed = formatted != value;
            sub.insert(kValueField, formatted);
        } else if (entity == platform::entity::URL) {
            const QVariant value = sub.value(kValueField);
            const QString text = value.typeId() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
            // The limit is measured on the percent-encoded form: "ä b" counts as the 10 characters
            // of "%C3%A4%20b", not as 3. A shortened address is decoded again and stored as text,
            // even if it was a QUrl before.
            const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(text));
            const QString formatted = formattedURL(escaped);
            if (formatted != escaped) {
                sub.insert(kValueField, QUrl::fromPercentEncoding(formatted.toLatin1()));
                changed = true;
            }
        } else if (entity == platform::entity::StreetAddress) {
            for (auto field = sub.begin(); field != sub.end(); ++field) {
                // These two fields say what kind of record this is; they are not address text to
                // be shortened.
                if (field.key() == kTypeField || field.key() == platform::ISyncRecordEntityNameKey)
                    continue;
                const QVariant formatted = getFormattedString(field.value(), field.key());
                if (formatted != field.value()) {
                    field.value() = formatted;
                    changed = true;
                }
            }
        }
        if (changed)
            it.value() = sub;
    }
}

QString QVVCardElem::evaluateFirstLastCombi(long limit) const
{
    const QString first = formattedFirstName(mainText(contactkey::kFirstName));
    const QString last = formattedLastName(mainText(contactkey::kLastName));
    if (first.size() + last.size() <= limit)
        return first;
    // The last name is never cut here; the first name gets what it leaves. With limit 10,
    // "Alexander" and "Smith" leave 5, giving "Alex." with the full stop counted. With limit 6
    // only "A" remains, and with 5 or less nothing.
    const qsizetype remaining = qsizetype(limit) - last.size();
    if (remaining >= 2)
        return first.left(remaining - 1) + u'.';
    if (remaining == 1)
        return first.left(1);
    return QLatin1String("");
}

QStringList QVVCardElem::getMainSyncItems() const
{
    return mainSyncFields();
}

QString QVVCardElem::mainDictFieldForCommandType(const QString& type) const
{
    return listKeyForCommandType(type);
}

// ---- Applying the desktop's changes

bool QVVCardElem::processSyncEngineChange(const QString& recordId, const QVariantMap& change)
{
    const QString name = change.value(platform::ISyncChangePropertyNameKey).toString();
    // Both branches run before the base class applies the change, while the form still holds the
    // old list or type.
    if (isListKey(name))
        adjustSubList(name, change.value(platform::ISyncChangePropertyValueKey));
    else if (name == kTypeField)
        removeRelationForSubItem(recordId); // its parameters described the old type
    const bool applied = QVSyncEngineElem::processSyncEngineChange(recordId, change);
    // A change applied without marking the item changed (during a phone
    // session) must not leave the old rendering or search text behind.
    if (applied) {
        invalidateVCardString();
        dataMayChange();
    }
    return applied;
}

QVariantMap* QVVCardElem::getOrCreateDictForUUID(const QString& uuid)
{
    if (!_vxDict || uuid.isNull())
        return nullptr;
    if (uuid == elemUUID())
        return QVSyncEngineElem::getOrCreateDictForUUID(uuid);
    QVariant& slot = _vxDict->otherDict()[uuid];
    // A new or unsuitable slot becomes an empty map, which makes the cast below valid.
    if (slot.typeId() != QMetaType::QVariantMap)
        slot = QVariantMap();
    // data() detaches the variant, so writes through the pointer reach this form and not a copy
    // that shares its data. Use the pointer before the form is copied or changed again.
    return static_cast<QVariantMap*>(slot.data());
}

void QVVCardElem::deleteSubItem(const QString& uuid)
{
    QVSyncEngineElem::deleteSubItem(uuid);
    if (!_vxDict)
        return;
    // The record that would name its entity, and so its list, has just been deleted; therefore the
    // relation is removed from every list.
    for (const QString& list : listKeys())
        _vxDict->deleteRelation(list, uuid);
}

void QVVCardElem::removeRelationForSubItem(const QString& uuid)
{
    const QVariant sub = otherItem(uuid);
    if (!_vxDict || sub.typeId() != QMetaType::QVariantMap)
        return;
    // The record's entity name selects the list, so this works only while the record still exists.
    // An entity without a list has no relations to remove.
    const QString list = listKeyForEntity(sub.toMap().value(platform::ISyncRecordEntityNameKey).toString());
    if (!list.isNull())
        _vxDict->removeRelationForSubItem(uuid, VXDictionary::kRelationsPrefix + list);
}

bool QVVCardElem::removeItemsForEntity(const QString& entityName)
{
    const bool removed = QVSyncEngineElem::removeItemsForEntity(entityName);
    const QString list = listKeyForEntity(entityName);
    // Once the records are gone, the list is emptied too, or it would keep ids that lead nowhere.
    if (removed && !list.isNull()) {
        _vxDict->removeDeviceRelationsFortype(list);
        _vxDict->setMainObject(QVariantList(), list);
    }
    return removed;
}

void QVVCardElem::removeDeviceRelations()
{
    if (_vxDict) {
        for (const QString& list : listKeys())
            _vxDict->removeDeviceRelationsFortype(list);
    }
    QVSyncEngineElem::removeDeviceRelations();
}

// Drops what is derived from the form for searching and sorting. The rendered text is not
// included, so an edit has to call invalidateVCardString as well.
void QVVCardElem::dataMayChange()
{
    _contentString = QString();
    _firstKey.reset();
    _lastKey.reset();
    _orgKey.reset();
    _nameless.reset();
}

void QVVCardElem::setChanged()
{
    QVSyncEngineElem::setChanged();
    invalidateVCardString();
    dataMayChange();
}

void QVVCardElem::complementTypeInfo()
{
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    if (!full)
        return;
    // Defaults are added only where the phone model has no types for such entries, since a missing
    // type says nothing about the entry then.
    if (!full->hasURLTypes())
        complementTypeInfoForType(QString::fromLatin1(contactkey::kURLs));
    if (!full->hasEMailTypes())
        complementTypeInfoForType(QString::fromLatin1(contactkey::kEmailAddresses));
}

void QVVCardElem::complementTypeInfoForType(const QString& listKey)
{
    if (!_vxDict)
        return;
    const QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    for (const QVariant& id : ids) {
        const QVariant sub = _vxDict->otherObjectForKey(id.toString());
        if (sub.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = sub.toMap();
        makeSubEntryValid(record, listKey);
        // Only a record that gained a type is written back; ids in the list without a record have
        // been skipped above.
        if (record != sub.toMap())
            _vxDict->setOtherObject(record, id.toString());
    }
}

void QVVCardElem::makeSubEntryValid(QVariantMap& subRecord, const QString& listKey)
{
    // An existing type is kept. Without one, a URL becomes "home page" and an entry of another
    // known list "home"; for an unknown list the record stays as it is.
    if (!subRecord.value(kTypeField).toString().isEmpty())
        return;
    if (listKey == QLatin1String(contactkey::kURLs))
        subRecord.insert(kTypeField, QStringLiteral("home page"));
    else if (isListKey(listKey))
        subRecord.insert(kTypeField, QStringLiteral("home"));
}

void QVVCardElem::addRecordToList(QVariantList& list) const
{
    QVSyncEngineElem::addRecordToList(list);
    if (!_vxDict)
        return;
    // Reading through realDictionary() suits a const method: a missing section gives an empty map
    // and is not created. Each sub-record is added with its id beside it, since the record alone
    // would not tell which one it is.
    const QVariantMap others = _vxDict->realDictionary().value(VXDictionary::kOtherItems).toMap();
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        list.append(QVariantMap{{kRecordDict, it.value()}, {kRecordID, it.key()}});
}

void QVVCardElem::inheritedFromZombie(const QVSyncElem& zombie)
{
    QVSyncEngineElem::inheritedFromZombie(zombie);
    const auto* earlier = dynamic_cast<const QVSyncEngineElem*>(&zombie);
    if (!_vxDict || !earlier || !earlier->vxDict())
        return;
    for (const QString& list : listKeys()) {
        const QVariantMap relations = earlier->vxDict()->getRelations(list).toMap();
        if (relations.isEmpty())
            continue;
        const QString key = VXDictionary::kRelationsPrefix + list;
        QVariantMap section = _vxDict->objectForKey(key).toMap();
        // The earlier item's relations win for the same id, and ids known only here stay: {A: 1,
        // B: 2} from it and {B: 3, C: 4} here give {A: 1, B: 2, C: 4}.
        for (auto it = relations.cbegin(); it != relations.cend(); ++it)
            section.insert(it.key(), it.value());
        _vxDict->setObject(section, key);
    }
}

bool QVVCardElem::isMemberOfRequestedGroups(const QStringList& groups)
{
    if (groups.isEmpty())
        return true;
    // A contact without a groups entry matches no request that names groups; otherwise a single
    // common group is enough.
    if (!_vxDict || !_vxDict->realDictionary().contains(VXDictionary::kGroups))
        return false;
    const QVariantList mine = _vxDict->objectForKey(VXDictionary::kGroups).toList();
    for (const QVariant& group : mine) {
        if (groups.contains(group.toString()))
            return true;
    }
    return false;
}
