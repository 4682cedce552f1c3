// Change detection: the differences between the stored contact and a newly
// read phone version become desktop changes of the contact and its
// sub-records; the phone-side parameters are brought up to date.
#include "syncmodel/QVVCardElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/QuorNSDataVCardExtensions.h"
#include "formats/VCardRelations.h"
#include "foundation/FormattingUtil.h"
#include "foundation/NamedLog.h"
#include "syncmodel/ContactFields.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

using namespace contactfields;
using namespace contactkey;
using platform::SyncChange;

namespace {

const QString kContactField = QStringLiteral("contact");
const QString kBirthdayField = QStringLiteral("birthday");

// Type values that removeIgnoredParams drops before two parameter lists are compared, so a number
// typed HOME and VOICE matches one typed HOME alone. The comparison is case-sensitive.
const QStringList& ignoredTypes()
{
    static const QStringList types{QStringLiteral("VOICE"), QStringLiteral("INTERNET"), QStringLiteral("MAIN"),
                                   QStringLiteral("PREF")};
    return types;
}

// Parameter keys left out of filtered comparisons. They still count where raw lists are compared,
// as in removeEqualItemNoIgnore and similarAddressItem.
const QSet<QString>& phoneSideKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("mainEntry"),  QStringLiteral("subSlot"),    QStringLiteral("voicedial"),
        QStringLiteral("ringtone"),   QStringLiteral("iconID"),     QStringLiteral("logo"),
        QStringLiteral("categoryID"), QStringLiteral("categories"), QStringLiteral("picture")};
    return keys;
}

// An invalid value and an empty string both count as missing, so going from one to the other
// yields no change. Other types count as present even when empty, for example an empty list.
bool isMissing(const QVariant& value)
{
    return !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

QString valueText(const QVariant& value)
{
    return value.typeId() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
}

// Every entry of params is one of relation's.
bool within(const QVariantList& params, const QVariantList& relation)
{
    for (const QVariant& entry : params) {
        if (!relation.contains(entry))
            return false;
    }
    return true;
}

// Order does not matter: HOME, FAX equals FAX, HOME. The size test is needed because within alone
// would accept a mere subset, and an empty list would match everything.
bool sameShape(const QVariantList& params, const QVariantList& relation)
{
    return params.size() == relation.size() && within(params, relation);
}

// A birthday as a day: a stored date-time moved back by its hour of day.
QString birthdayText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    // Subtracting the hours keeps the calendar day: 17 May 1980 12:30 becomes 00:30 on the same
    // day and gives 19800517, the same text as a plain date of that day. A stored noon value and a
    // date from the phone thus compare equal.
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.addSecs(-qint64(date.time().hour()) * 3600).date().toString(QStringLiteral("yyyyMMdd"));
    }
    default:
        return makeStringFromObject(value);
    }
}

// Converts a date, taken as midnight UTC, or a date-time to noon. Any other type leaves the date
// invalid, and a value for which no valid noon results is returned unchanged.
QVariant birthdayAtNoon(const QVariant& value)
{
    QDateTime date;
    if (value.typeId() == QMetaType::QDate)
        date = QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime();
    const QDateTime noon = highNoonGMTDate(date);
    return noon.isValid() ? QVariant(noon) : value;
}

QString fieldText(const QString& field, const QVariant& value)
{
    if (field == kBirthdayField)
        return birthdayText(value);
    // Binary data is compared as Base64 text, which is plain ASCII, so no byte is lost or altered
    // by a character decoding.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toBase64());
    return makeStringFromObject(value);
}

// The text of a URL, or an invalid value when the text is no URL. The item
// keeps URLs as text: its values must all be property-list values.
QVariant urlOf(const QVariant& value)
{
    const QString text = valueText(value);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return {};
    return text;
}

} // namespace

// ---- Entry points

std::optional<VCardDictionary> QVVCardElem::parsedVersion(QVSyncEngineElem& other)
{
    const QVariant raw = other.vxData();
    QString text = raw.typeId() == QMetaType::QByteArray ? getAsString(raw.toByteArray()) : raw.toString();
    // Without raw data, an element of this same class can still supply its content by writing
    // itself as vCard 2.1 text, which then takes the same parsing path as phone data.
    if (text.isEmpty()) {
        if (auto* contact = dynamic_cast<QVVCardElem*>(&other))
            text = contact->foreignVCard21Representation(QSize());
    }
    if (text.isEmpty())
        return std::nullopt;
    auto cards = elemsForVCard(text);
    if (!cards)
        return std::nullopt;
    // Only the first card of the text is compared; any further cards are ignored.
    return cards->first();
}

// Returns the changes for the desktop and also updates _vxDict: relations of added and deleted
// sub-records and the device items. The stored field values themselves are not written here. An
// empty list can mean no difference, no readable version or no stored dictionary.
QList<SyncChange> QVVCardElem::acceptChangesForElem(QVSyncEngineElem& other)
{
    const auto parsed = parsedVersion(other);
    if (!parsed || !_vxDict)
        return {};
    QList<SyncChange> changes;
    addContactChanges(*parsed, changes);
    return changes;
}

QList<SyncChange> QVVCardElem::acceptMotoChangesForElem(QVSyncEngineElem& other)
{
    return acceptChangesForElem(other);
}

// Same comparison for a card that is already parsed, so parsedVersion is not needed.
QList<SyncChange> QVVCardElem::acceptVCardDictionaryChangesForElem(const VCardDictionary& dict)
{
    QList<SyncChange> changes;
    if (_vxDict)
        addContactChanges(dict, changes);
    return changes;
}

// Brings only the phone-side data up to date: relations and device items are rewritten, and no
// desktop change is produced even where values differ.
void QVVCardElem::acceptParamChangesForElem(QVSyncEngineElem& other)
{
    const auto parsed = parsedVersion(other);
    if (!parsed || !_vxDict)
        return;
    for (const QString& listKey : listKeys())
        addParamsContactOtherTypeChanges(*parsed, listKey);
    _vxDict->setObject(parsed->map().value(VCardDictionary::kDeviceSpecific), VXDictionary::kDeviceItems);
}

// Compares the main fields first, then the lists. Sub-record changes go straight into changes,
// while main field changes and new id lists gather in mainChanges and end up in a single Modify of
// the contact, appended last.
void QVVCardElem::addContactChanges(const VCardDictionary& dict, QList<SyncChange>& changes)
{
    QVLOG(qvlog::kVCard, QStringLiteral("##### OldElem:\n%1\n").arg(_vxDict->description()));
    QVLOG(qvlog::kVCard, QStringLiteral("***** NewElem:\n%1\n").arg(makeStringFromObject(dict.map())));
    // A working copy, because the company rule below may move the name into the company field. The
    // list matching further down still reads the unedited dict.
    QVariantMap incoming = dict.map();
    const QString firstKey = QString::fromLatin1(contactkey::kFirstName);
    const QString lastKey = QString::fromLatin1(contactkey::kLastName);
    const QString companyKey = QString::fromLatin1(kCompanyName);

    // A phone that shows the company as the name.
    QSet<QString> skipped;
    const QVSyncDeviceDescription* full = fullDescription(_syncDescription);
    if (full && full->copyCompanyToName()) {
        const QString newLast = incoming.value(lastKey).toString();
        const QString company = mainText(kCompanyName);
        // The rule applies only when the phone sends a last name without a first name and a
        // company is stored; otherwise the fields are compared as they come.
        if (incoming.value(firstKey).toString().isEmpty() && !newLast.isEmpty() && !company.isEmpty()) {
            // A last name that begins the stored company, such as "Acme" for "Acme Ltd", is taken
            // as the company shown as a name, possibly shortened. All three fields are skipped, so
            // the full company text survives and no last name is created.
            if (company.startsWith(newLast)) {
                skipped = {firstKey, lastKey, companyKey};
            } else if (mainText(contactkey::kLastName).isEmpty()) {
                // With no stored last name, the name on the phone stood for the company, so a
                // different text is a company change: stored "Acme" and incoming last name
                // "Zenith" set the company to "Zenith". Removing the last name keeps it from being
                // set as well.
                incoming.insert(companyKey, newLast);
                incoming.remove(lastKey);
            } else {
                // The contact has a last name of its own, so the incoming one is compared as a
                // real name. The company is skipped, which keeps an absent company from being read
                // as a deletion.
                skipped = {companyKey};
            }
        }
    }

    QVariantList mainChanges;
    const QVariantMap storedMain = _vxDict->realDictionary().value(VXDictionary::kMainDict).toMap();
    for (const QString& field : getMainSyncItems()) {
        if (skipped.contains(field))
            continue;
        const QVariant stored = storedMain.value(field);
        const QVariant value = incoming.value(field);
        if (isMissing(value)) {
            // An absent field is cleared only if it is recorded as sent. Otherwise its absence
            // does not show that it was deleted on the phone, and the stored value stays.
            if (!isMissing(stored) && _vxDict->wasUUIDsent(field))
                mainChanges.append(SyncChange::clearChange(field));
        } else if (isMissing(stored) || fieldText(field, stored) != fieldText(field, value)) {
            // The value is passed on as received, not as its comparison text; only a birthday is
            // first moved to noon.
            mainChanges.append(SyncChange::setChange(field, field == kBirthdayField ? birthdayAtNoon(value) : value));
        }
    }
    for (const char* listKey : {kPhoneNumbers, kEmailAddresses, kURLs})
        addContactOtherTypeChanges(dict, changes, mainChanges, QString::fromLatin1(listKey));
    addContactAddressChanges(dict, changes, mainChanges);
    // The contact is modified only if a main field or an id list changed. A new number in an
    // existing phone record gives a Modify of that record alone.
    if (!mainChanges.isEmpty())
        changes.append(SyncChange(SyncChange::Modify, elemUUID(), mainChanges));
    _vxDict->setObject(incoming.value(VCardDictionary::kDeviceSpecific), VXDictionary::kDeviceItems);
}

// Addresses share the general list matching, which switches to field-by-field comparison for this
// list key.
void QVVCardElem::addContactAddressChanges(const VCardDictionary& dict, QList<SyncChange>& changes,
                                           QVariantList& mainChanges)
{
    addContactOtherTypeChanges(dict, changes, mainChanges, QString::fromLatin1(kStreetAddresses));
}

// ---- Matching one list

QVVCardElem::Candidates QVVCardElem::candidatesOf(const VCardDictionary& dict, const QString& listKey)
{
    Candidates items;
    const QVariantList entries = dict.map().value(listKey).toList();
    items.reserve(std::size_t(entries.size()));
    for (const QVariant& entry : entries) {
        // Entries that are not maps are dropped here, so the matching code can rely on each
        // candidate having an entry map.
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        Candidate candidate;
        candidate.entry = entry.toMap();
        candidate.params = candidate.entry.value(VCardDictionary::kParams).toList();
        candidate.value = valueText(candidate.entry.value(kValueField));
        items.push_back(std::move(candidate));
    }
    return items;
}

// Matches one list in three steps: pair off equal records, pair the remaining ones by parameters,
// then add the phone entries nobody consumed. Stored home 111 and work 222 against phone home 111
// and work 333 give one Modify of the work record. Steps share the consumed flags, so their order
// decides the result.
void QVVCardElem::addContactOtherTypeChanges(const VCardDictionary& dict, QList<SyncChange>& changes,
                                             QVariantList& mainChanges, const QString& listKey)
{
    const bool isAddress = listKey == QLatin1String(kStreetAddresses);
    const bool isURL = listKey == QLatin1String(kURLs);
    Candidates items = candidatesOf(dict, listKey);
    QVariantList ids = _vxDict->mainObjectForKey(listKey).toList();
    // Both sides must be empty to stop here. An empty phone list with stored ids goes on, since it
    // may mean deletions.
    if (items.empty() && ids.isEmpty())
        return;
    const QVariantMap others = _vxDict->realDictionary().value(VXDictionary::kOtherItems).toMap();
    bool listChanged = false;

    std::vector<std::pair<QString, QVariantList>> unmatched;
    const QVariant relations = _vxDict->getRelations(listKey);
    if (relations.isValid()) {
        const QVariantMap section = relations.toMap();
        for (const QVariant& idValue : ids) {
            const QString id = idValue.toString();
            const auto found = section.constFind(id);
            // A stored record without a relation takes no part in the matching: it is neither
            // modified nor deleted, and its id stays in the list.
            if (found == section.cend())
                continue;
            const QVariantMap stored = others.value(id).toMap();
            const QVariantList relation = found.value().toList();
            // All equal pairs are removed before any similar one is sought. With stored home
            // numbers 111 and 222 and phone home numbers 222 and 333, the second record claims 222
            // here, leaving 333 for the first; in a single pass the first could have taken 222.
            const bool equal = isAddress ? removeEqualAddressItem(items, stored, relation)
                                         : removeEqualItem(items, stored, relation);
            if (!equal)
                unmatched.emplace_back(id, relation);
        }
    }

    for (const auto& [id, relation] : unmatched) {
        const QVariantMap stored = others.value(id).toMap();
        MatchResult result = NoMatch;
        Candidate* match = isAddress ? similarAddressItem(items, stored, relation, &result)
                                     : similarItem(items, stored, relation, &result);
        // Consumed for Same as well as Similar, so the entry is neither matched to another record
        // nor added as new below. Same produces no change.
        if (match)
            match->consumed = true;
        if (result == Similar && isAddress) {
            const QVariantList fieldChanges = changeListForAddressItem(stored, match->entry);
            if (!fieldChanges.isEmpty())
                changes.append(SyncChange(SyncChange::Modify, id, fieldChanges));
        } else if (result == Similar) {
            QVariant value = match->entry.value(kValueField);
            if (isURL) {
                const QVariant url = urlOf(value);
                if (!url.isValid())
                    QVLOG(qvlog::kVCard,
                          QStringLiteral("addContactOthertypeChange: could not create NURL for %1")
                              .arg(value.toString()));
                // An unusable URL makes value invalid, so no Modify follows and the record keeps
                // its old URL. The entry remains consumed and is not added either.
                value = url;
            }
            if (value.isValid())
                changes.append(SyncChange(SyncChange::Modify, id, {SyncChange::setChange(kValueField, value)}));
        } else if (result == NoMatch) {
            // No phone entry has fitting parameters, so the record is deleted. Its relation and
            // its id must go too, or the contact would keep pointing to a deleted record.
            changes.append(SyncChange(SyncChange::Delete, id));
            _vxDict->deleteRelation(listKey, id);
            ids.removeAll(id);
            listChanged = true;
        }
    }

    const QString entity = entityForListKey(listKey);
    for (Candidate& item : items) {
        if (item.consumed)
            continue;
        // The key is created here because the Add change, the relation and the contact's id list
        // must all carry the same id.
        const QString id = createQuorvalisPrimaryKey();
        QVariantMap sub = item.entry;
        // Parameters are kept in the relation section, not in the desktop record.
        sub.remove(VCardDictionary::kParams);
        makeSubEntryValid(sub, listKey);
        if (isURL) {
            const QVariant url = urlOf(sub.value(kValueField));
            // Unlike a Modify, an Add goes ahead with a text that is no valid URL; the text is
            // kept as it is.
            if (url.isValid())
                sub.insert(kValueField, url);
            else
                QVLOG(
                    qvlog::kVCard,
                    QStringLiteral("QVVCardElem: could not create URL for %1").arg(sub.value(kValueField).toString()));
        }
        const QVariant relation = formatRelation(item.params);
        // Read again for each new entry, since earlier additions and the deletions above have
        // altered the stored section.
        QVariantMap relationSection = _vxDict->objectForKey(VXDictionary::kRelationsPrefix + listKey).toMap();
        // An empty list is stored when there are no parameters. The id has to be present in the
        // section, because a later comparison skips ids it does not find there and would add the
        // same phone entry again.
        relationSection.insert(id, relation.isValid() ? relation : QVariant(QVariantList()));
        _vxDict->setObject(relationSection, VXDictionary::kRelationsPrefix + listKey);
        sub.insert(platform::ISyncRecordEntityNameKey, entity);
        sub.insert(kContactField, QVariantList{elemUUID()});
        changes.append(SyncChange(SyncChange::Add, id, makeChangesForRecord(sub)));
        ids.append(id);
        listChanged = true;
    }
    // The change carries the complete id list, not the difference: with a and b stored, deleting b
    // and adding c sets a, c. Modified records alone leave the list untouched.
    if (listChanged)
        mainChanges.append(SyncChange::setChange(listKey, ids));
}

// Refreshes relations in three steps, from strict to loose: equal raw parameters, equal filtered
// parameters, then equal value alone. Records that match in none of them keep their relation.
void QVVCardElem::addParamsContactOtherTypeChanges(const VCardDictionary& dict, const QString& listKey)
{
    const QVariantMap section = _vxDict->getRelations(listKey).toMap();
    if (section.isEmpty())
        return;
    Candidates items = candidatesOf(dict, listKey);
    std::vector<std::pair<QString, QVariantList>> left;
    for (const QVariant& idValue : _vxDict->mainObjectForKey(listKey).toList()) {
        const QString id = idValue.toString();
        const auto found = section.constFind(id);
        if (found == section.cend())
            continue;
        // Raw parameters are compared so that a difference in an ignored one, such as a new
        // categoryID, is noticed. The filtered test would call the pair equal and leave the old
        // relation in place.
        if (!removeEqualItemNoIgnore(items, otherItem(id).toMap(), found.value().toList()))
            left.emplace_back(id, found.value().toList());
    }
    std::vector<std::pair<QString, QVariantList>> stillLeft;
    for (const auto& [id, relation] : left) {
        MatchResult result = NoMatch;
        // This can also pair a record with an entry of another value, if no entry with the same
        // parameters has its value. The relation is updated, but the value difference is not
        // reported here.
        Candidate* match = similarItem(items, otherItem(id).toMap(), relation, &result);
        if (!match) {
            stillLeft.emplace_back(id, relation);
            continue;
        }
        match->consumed = true;
        _vxDict->setRelation(match->params, listKey, id);
    }
    for (const auto& [id, relation] : stillLeft) {
        MatchResult result = NoMatch;
        // Catches a changed type: number 111 stored as HOME and now sent as WORK fails both
        // earlier steps, is found by its value, and its relation becomes WORK.
        Candidate* match = itemWithSameValue(items, otherItem(id).toMap(), relation, &result);
        if (match && result == Same) {
            match->consumed = true;
            _vxDict->setRelation(match->params, listKey, id);
        }
    }
}

// ---- Matching helpers

const QVariantList& QVVCardElem::Candidate::filteredParams()
{
    // Filtered once and cached, as each candidate may be compared with many stored records. The
    // params must not change after the first call, since the cache is not renewed.
    if (!_filtered)
        _filtered = removeIgnoredParams(params);
    return *_filtered;
}

QVariantList QVVCardElem::removeIgnoredParams(const QVariantList& params)
{
    QVariantList kept;
    kept.reserve(params.size());
    for (const QVariant& entry : params) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            kept.append(entry);
            continue;
        }
        // Reads the map in place instead of copying it; the type check above is what makes this
        // cast valid.
        const auto* map = static_cast<const QVariantMap*>(entry.constData());
        const QVariant keyValue = map->value(VXDictionary::kRelationKey);
        const QString key = keyValue.toString();
        if (key == kTypeField) {
            const QVariant values = map->value(VXDictionary::kRelationValues);
            // Only the first value of a type entry decides whether the entry is dropped or kept.
            const QString first = values.typeId() == QMetaType::QVariantList
                ? static_cast<const QVariantList*>(values.constData())->value(0).toString()
                : values.toList().value(0).toString();
            if (ignoredTypes().contains(first))
                continue;
            // CELL discards whatever was kept before it, so HOME followed by CELL compares as CELL
            // alone.
            if (first == QLatin1String("CELL"))
                kept.clear();
        } else if (phoneSideKeys().contains(key)) {
            continue;
        }
        kept.append(entry);
    }
    return kept;
}

// Serves both as the change list and as the equality test: an empty result means the same address,
// and its size measures how far two addresses differ. Only these five fields count.
QVariantList QVVCardElem::changeListForAddressItem(const QVariantMap& stored, const QVariantMap& entry)
{
    QVariantList changes;
    for (const char* field : {kStreet, kCity, kState, kPostalCode, kCountry}) {
        const QString key = QString::fromLatin1(field);
        const QVariant mine = stored.value(key);
        const QVariant theirs = entry.value(key);
        if (isMissing(mine) && isMissing(theirs))
            continue;
        if (!isMissing(mine) && !isMissing(theirs) && valueText(mine) == valueText(theirs))
            continue;
        // A part the phone lacks is cleared without asking whether it was ever sent, unlike the
        // main fields of the contact.
        if (isMissing(theirs))
            changes.append(SyncChange::clearChange(key));
        else
            changes.append(SyncChange::setChange(key, theirs));
    }
    return changes;
}

namespace {

// The first candidate with the stored value whose parameters are none or the
// relation's, consumed.
bool removeEqual(QVVCardElem::Candidates& items, const QVariantMap& stored, const QVariantList& relation, bool filtered)
{
    const QString value = valueText(stored.value(QVVCardElem::kValueField));
    // Filled at most once, and only when a candidate with the right value has parameters to
    // compare.
    std::optional<QVariantList> wanted;
    for (QVVCardElem::Candidate& item : items) {
        if (item.consumed || item.value != value)
            continue;
        const QVariantList& params = filtered ? item.filteredParams() : item.params;
        // A candidate without parameters matches on its value alone. With filtering this includes
        // one whose parameters were all ignored, so 111 sent as VOICE equals a stored HOME 111.
        if (!params.isEmpty()) {
            if (!wanted)
                wanted = filtered ? QVVCardElem::removeIgnoredParams(relation) : relation;
            if (!sameShape(params, *wanted))
                continue;
        }
        // Consuming pairs duplicates one to one: two stored records with the same number need two
        // phone entries.
        item.consumed = true;
        return true;
    }
    return false;
}

} // namespace

bool QVVCardElem::removeEqualItem(Candidates& items, const QVariantMap& stored, const QVariantList& relation)
{
    return removeEqual(items, stored, relation, true);
}

bool QVVCardElem::removeEqualItemNoIgnore(Candidates& items, const QVariantMap& stored, const QVariantList& relation)
{
    return removeEqual(items, stored, relation, false);
}

bool QVVCardElem::removeEqualAddressItem(Candidates& items, const QVariantMap& stored, const QVariantList& relation)
{
    const QVariantList filtered = removeIgnoredParams(relation);
    for (Candidate& item : items) {
        // Stricter than for single values: an address without parameters equals only a relation
        // that is empty after filtering.
        if (item.consumed || !sameShape(item.filteredParams(), filtered))
            continue;
        if (changeListForAddressItem(stored, item.entry).isEmpty()) {
            item.consumed = true;
            return true;
        }
    }
    return false;
}

// Finds an entry whose filtered parameters equal the relation's. An equal value wins at once,
// wherever it stands; otherwise the first fitting entry is taken, in phone order. The returned
// pointer refers into items, and marking it consumed is left to the caller.
QVVCardElem::Candidate* QVVCardElem::similarItem(Candidates& items, const QVariantMap& stored,
                                                 const QVariantList& relation, MatchResult* result)
{
    const QString value = valueText(stored.value(kValueField));
    const QVariantList filtered = removeIgnoredParams(relation);
    Candidate* first = nullptr;
    for (Candidate& item : items) {
        if (item.consumed || !sameShape(item.filteredParams(), filtered))
            continue;
        if (item.value == value) {
            *result = Same;
            return &item;
        }
        if (!first)
            first = &item;
    }
    *result = first ? Similar : NoMatch;
    return first;
}

QVVCardElem::Candidate* QVVCardElem::similarAddressItem(Candidates& items, const QVariantMap& stored,
                                                        const QVariantList& relation, MatchResult* result)
{
    Candidate* best = nullptr;
    qsizetype fewest = 0;
    for (Candidate& item : items) {
        // Raw parameters are compared here, so even an ignored type or phone-side key that differs
        // rules the address out.
        if (item.consumed || !sameShape(item.params, relation))
            continue;
        const qsizetype differences = changeListForAddressItem(stored, item.entry).size();
        if (differences == 0) {
            *result = Same;
            return &item;
        }
        // The address with the fewest differing parts wins: one differing only in the city beats
        // one differing in street, city and postal code. On a tie the earlier entry stays.
        if (!best || differences < fewest) {
            best = &item;
            fewest = differences;
        }
    }
    *result = best ? Similar : NoMatch;
    return best;
}

// The relation is deliberately unnamed, as parameters play no part: the first unconsumed entry
// with the stored value is taken.
QVVCardElem::Candidate* QVVCardElem::itemWithSameValue(Candidates& items, const QVariantMap& stored,
                                                       const QVariantList&, MatchResult* result)
{
    const QString value = valueText(stored.value(kValueField));
    for (Candidate& item : items) {
        if (!item.consumed && item.value == value) {
            *result = Same;
            return &item;
        }
    }
    *result = NoMatch;
    return nullptr;
}
