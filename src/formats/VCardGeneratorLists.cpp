// The four lists of a contact (telephone numbers, e-mail addresses, URLs,
// postal addresses): each obeys the phone's limit and, where the phone asks
// for it, one entry per type. Entries the phone already holds go back with the
// parameters it gave them; new ones are fitted into the free slots.
#include "formats/VCardGenerator.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/VCardEncoding.h"
#include "formats/VCardRelations.h"
#include "formats/VXDictionary.h"
#include "foundation/NamedLog.h"

namespace {

const QString kType = QStringLiteral("type");
// HOME, WORK, CELL and FAX serve both ways: buildParams recognises them in stored parameters
// whatever their case, and writeUniqueSweeps gives them to new entries.
const QString kHome = QStringLiteral("HOME");
const QString kWork = QStringLiteral("WORK");
const QString kCell = QStringLiteral("CELL");
const QString kFax = QStringLiteral("FAX");
const QString kSonyFormat = QStringLiteral("Sony");
// Together with the Sony format, this limit switches on the two extra mobile slots in
// writeUniqueSweeps.
constexpr long kSevenSlotLimit = 7;

// A string list counts too, since toList turns it into a list of variants just the same.
bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

} // namespace

// Fills the run from the contact and the device description. False means there is nothing to
// write: the value is no list, holds no string id, or the limit is zero or less. The ids keep the
// contact's order and lose duplicates, so a, b, a becomes a, b; that matters because isDone
// compares run.written with the number of ids.
bool VCardGenerator::beginList(ListRun& run, ListKind kind, const char* listKey, const char* limitKey,
                               const char* uniqueKey)
{
    run.kind = kind;
    run.listKey = QLatin1String(listKey);
    const QVariant list = _vxDict->mainObjectForKey(run.listKey);
    if (!isList(list))
        return false;
    for (const QVariant& id : list.toList()) {
        if (id.typeId() == QMetaType::QString && !run.idSet.contains(id.toString())) {
            run.ids.append(id.toString());
            run.idSet.insert(id.toString());
        }
    }
    run.limit = _syncDescription.nonNilValueFromDescription(QLatin1String(limitKey));
    run.unique = _syncDescription.nonNilBOOLFromDescription(QLatin1String(uniqueKey));
    return !run.ids.isEmpty() && run.limit > 0;
}

// Done when the limit is reached or no id is left. run.count holds the lines written and
// run.written the ids dealt with, so with three ids, one of them empty, the run ends at count 2
// and written 3.
bool VCardGenerator::isDone(const ListRun& run) const
{
    if (run.count >= run.limit)
        return true;
    return run.written == run.ids.size();
}

// An id that is no longer in the contact's list gives an invalid variant even if its record still
// exists, and so does a record that is no map. storedParams relies on this to find relations of
// removed entries.
QVariant VCardGenerator::subRecord(const ListRun& run, const QString& uuid) const
{
    if (!run.idSet.contains(uuid))
        return {};
    const QVariant record = _vxDict->otherObjectForKey(uuid);
    return record.typeId() == QMetaType::QVariantMap ? record : QVariant();
}

// Reads each value the same way as entryLine does, so an entry that would give a line without
// content is recognised beforehand. An address is empty only when all five fields are: a city
// alone is enough to keep it.
bool VCardGenerator::isEmptyEntry(const ListRun& run, const QVariant& record) const
{
    using namespace contactkey;
    const QVariantMap fields = record.toMap();
    switch (run.kind) {
    case ListKind::Phone:
    case ListKind::Email:
        return textValue(fields.value(QLatin1String(kSubRecordValue))).isEmpty();
    case ListKind::URL:
        return stringValueForItem(fields.value(QLatin1String(kSubRecordValue))).isEmpty();
    case ListKind::Address:
        for (const char* field : {kStreet, kCity, kState, kPostalCode, kCountry}) {
            if (!textValue(fields.value(QLatin1String(field))).isEmpty())
                return false;
        }
        return true;
    }
    return true;
}

// Builds the line for one entry. typeText must be complete, with several parameters already joined
// by semicolons. An address gets the whole record, because its content is spread over several
// fields instead of one value.
QString VCardGenerator::entryLine(const ListRun& run, const QVariant& record, const QString& typeText) const
{
    const QVariant value = record.toMap().value(QLatin1String(kSubRecordValue));
    switch (run.kind) {
    case ListKind::Phone:
    case ListKind::Email: {
        // Numbers and addresses go as they are unless they hold a line break.
        // A type without text adds no parameter: "EMAIL;:x" would not be read
        // back.
        return createVerbatimLine(run.kind == ListKind::Phone ? QStringLiteral("TEL") : QStringLiteral("EMAIL"),
                                  typeText, textValue(value));
    }
    case ListKind::URL:
        return createTypedEncodedLine(QStringLiteral("URL"), typeText, stringValueForItem(value));
    case ListKind::Address:
        return addressLine(record, typeText);
    }
    return QString();
}

// Turns stored parameters into the text for the line and a kind for the slot count. The kind
// builds up in the order of the values: HOME followed by FAX goes from Home to HomeFax, while a
// later HOME, WORK or CELL replaces what was there. Entries that are no maps are skipped.
VCardGenerator::BuiltParams VCardGenerator::buildParams(const ListRun& run, const QVariantList& params) const
{
    const bool phone = run.kind == ListKind::Phone;
    BuiltParams built;
    QStringList texts;
    for (const QVariant& entry : params) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QString name = textValue(map.value(VXDictionary::kRelationKey));
        const QVariant valuesValue = map.value(VXDictionary::kRelationValues);
        const QVariantList values = isList(valuesValue) ? valuesValue.toList() : QVariantList();
        // A parameter without values is a bare word: its name goes into the text and the kind
        // stays as it is.
        if (values.isEmpty()) {
            if (!name.isEmpty())
                texts.append(name);
            continue;
        }
        for (const QVariant& item : values) {
            const QString value = textValue(item);
            if (value.isEmpty())
                continue;
            const bool isFax = phone && value.compare(kFax, Qt::CaseInsensitive) == 0;
            // Only the text is cleared; the kind stays Home or Work. HOME, FAX thus ends with the
            // text of FAX alone but still as HomeFax, which is what slotFree and takeSlot need.
            if (isFax && _untypedFax && (built.kind == Kind::Home || built.kind == Kind::Work))
                texts.clear();                  // the phone keeps one fax without HOME or WORK
            const QString text = parameterText(name, value);
            if (!text.isEmpty())
                texts.append(text);
            if (value.compare(kHome, Qt::CaseInsensitive) == 0)
                built.kind = Kind::Home;
            else if (value.compare(kWork, Qt::CaseInsensitive) == 0)
                built.kind = Kind::Work;
            else if (isFax)
                built.kind = built.kind == Kind::Home ? Kind::HomeFax
                             : built.kind == Kind::Work ? Kind::WorkFax
                                                        : Kind::Fax;
            else if (phone && value.compare(kCell, Qt::CaseInsensitive) == 0)
                built.kind = Kind::Mobile;
        }
    }
    built.typeText = texts.join(u';');
    return built;
}

// Counts an id once however often it is marked, which keeps run.written comparable with the number
// of ids.
void VCardGenerator::markWritten(ListRun& run, const QString& uuid)
{
    if (!_addedUUIDs.contains(uuid)) {
        _addedUUIDs.insert(uuid);
        ++run.written;
    }
}

// Hands out the next unwritten entry and marks it at once, so the caller must write it or it is
// lost for this run. With a type, entries whose record has exactly that type come first; other
// entries follow only if allowOtherTypes is set. A null string means that nothing suitable is
// left.
QString VCardGenerator::nextForType(ListRun& run, const char* type, bool allowOtherTypes)
{
    // Every entry before firstOpen is written: walks start there.
    while (run.firstOpen < run.ids.size() && _addedUUIDs.contains(run.ids[run.firstOpen]))
        ++run.firstOpen;
    const auto take = [&](bool anyType) -> QString {
        for (qsizetype i = run.firstOpen; i < run.ids.size(); ++i) {
            const QString& id = run.ids[i];
            if (_addedUUIDs.contains(id))
                continue;
            const QVariant record = subRecord(run, id);
            if (!anyType && textValue(record.toMap().value(QLatin1String(kSubRecordType))) != QLatin1String(type))
                continue;
            // Marked before the check for content: empty entries and missing records are used up
            // here without a line, so they are not visited again and isDone can still be reached.
            markWritten(run, id);
            if (record.isValid() && !isEmptyEntry(run, record))
                return id;
        }
        return QString();
    };
    // Without a type the first walk is left out, and the entries come in the contact's order.
    const QString id = type ? take(false) : QString();
    if (!id.isNull() || !allowOtherTypes)
        return id;
    return take(true);
}

// Gives the parameters to write a stored entry with, or nullopt if it can't go back as it was.
// When its record is gone from the contact, the relation is deleted as well; otherwise the entry
// stays unmarked and nextForType can still hand it out.
std::optional<QVariantList> VCardGenerator::storedParams(const ListRun& run, const QString& uuid,
                                                         const QVariant& relation)
{
    if (!subRecord(run, uuid).isValid()) {
        _vxDict->deleteRelation(run.listKey, uuid);
        return std::nullopt;
    }
    if (!isList(relation))
        return std::nullopt;                    // damaged: the entry is fitted in as a new one
    return filterDeviceSpecifics(relation.toList());
}

void VCardGenerator::writeNew(ListRun& run, const QString& uuid, const QString& typeText, const QVariantList& relation)
{
    appendVCardLine(entryLine(run, subRecord(run, uuid), typeText));
    setDeviceRelation(relation, run.listKey, uuid);
    rememberItem(uuid);
    ++run.count;
}

// Puts back stored e-mail addresses, URLs and postal addresses, up to the limit, even if two share
// a type. Home and Work are counted so that writeUniqueSweeps doesn't fill them again; for these
// lists it asks for no other slot.
void VCardGenerator::writeStored(ListRun& run)
{
    // The loop walks a map of its own, so storedParams may delete relations from the dictionary
    // meanwhile.
    const QVariantMap relations = _vxDict->getRelations(run.listKey).toMap();
    for (auto it = relations.cbegin(); it != relations.cend() && run.count < run.limit; ++it) {
        if (_addedUUIDs.contains(it.key()))
            continue;
        const auto params = storedParams(run, it.key(), it.value());
        if (!params)
            continue;
        const BuiltParams built = buildParams(run, *params);
        appendVCardLine(entryLine(run, subRecord(run, it.key()), built.typeText));
        rememberItem(it.key());
        markWritten(run, it.key());
        ++run.count;
        if (built.kind == Kind::Home)
            ++run.slots[Home];
        else if (built.kind == Kind::Work)
            ++run.slots[Work];
    }
}

// Tells whether an entry of this kind may still be written when the phone takes one per type. A
// plain Fax never has a slot. With _sevenSlots a home fax also closes the work fax and the other
// way round.
bool VCardGenerator::slotFree(const ListRun& run, Kind kind) const
{
    switch (kind) {
    case Kind::None:
        return run.slots[Untyped] == 0;
    case Kind::Home:
        return run.slots[Home] == 0;
    case Kind::Work:
        return run.slots[Work] == 0;
    case Kind::Mobile:
        return run.slots[Mobile] == 0;
    case Kind::HomeFax:
    case Kind::WorkFax: {
        const bool own = run.slots[kind == Kind::HomeFax ? HomeFax : WorkFax] == 0;
        const bool other = run.slots[kind == Kind::HomeFax ? WorkFax : HomeFax] == 0;
        return own && (!_sevenSlots || other);
    }
    case Kind::Fax:
        return false;
    }
    return false;
}

void VCardGenerator::takeSlot(ListRun& run, Kind kind) const
{
    switch (kind) {
    case Kind::None:
        ++run.slots[Untyped];
        break;
    case Kind::Home:
        ++run.slots[Home];
        break;
    case Kind::Work:
        ++run.slots[Work];
        break;
    case Kind::Mobile:
        ++run.slots[Mobile];
        break;
    case Kind::HomeFax:
    case Kind::WorkFax:
        // Without HOME or WORK the two faxes look alike to the phone, so one fax uses up both
        // slots.
        if (_untypedFax) {
            ++run.slots[HomeFax];
            ++run.slots[WorkFax];
        } else {
            ++run.slots[kind == Kind::HomeFax ? HomeFax : WorkFax];
        }
        break;
    case Kind::Fax:
        break;
    }
}

// Puts stored numbers back. If types must be unique, a first pass gives Home, Work and Mobile
// their slots and a second one adds what still fits. With A as HOME, B as HOME and C as HOME, FAX,
// the first pass writes A, the second writes C and refuses B. B stays unmarked, so
// writeUniqueSweeps can offer it another slot.
void VCardGenerator::writeStoredPhones(ListRun& run)
{
    const QVariantMap relations = _vxDict->getRelations(run.listKey).toMap();
    const auto pass = [&](bool firstPass) {
        for (auto it = relations.cbegin(); it != relations.cend() && run.count < run.limit; ++it) {
            const QString& uuid = it.key();
            if (_addedUUIDs.contains(uuid))
                continue;
            QVLOG(qvlog::kVCard,
                  (firstPass ? QStringLiteral("handle UUID: ") : QStringLiteral("Checking UUID: ")) + uuid);
            const auto params = storedParams(run, uuid, it.value());
            if (!params)
                continue;
            const BuiltParams built = buildParams(run, *params);
            rememberItem(uuid);
            const bool mainKind = built.kind == Kind::Home || built.kind == Kind::Work || built.kind == Kind::Mobile;
            // A plain fax is held back even when types need not be unique; it remains unmarked and
            // is treated like a new entry afterwards.
            const bool write = firstPass ? mainKind && slotFree(run, built.kind)
                                         : built.kind != Kind::Fax && (!run.unique || slotFree(run, built.kind));
            if (!write)
                continue;
            appendVCardLine(entryLine(run, subRecord(run, uuid), built.typeText));
            markWritten(run, uuid);
            ++run.count;
            takeSlot(run, built.kind);
        }
    };
    if (run.unique)
        pass(true);
    pass(false);
}

// For phones without the one-per-type rule: entries keep their own type and go out in the
// contact's order. The loop ends because each round marks at least one id or finds none.
void VCardGenerator::writeUntyped(ListRun& run)
{
    while (!isDone(run)) {
        const QString uuid = nextForType(run, nullptr, true);     // the next entry, whatever its type
        if (uuid.isNull())
            return;
        const QVariant record = subRecord(run, uuid);
        writeNew(run, uuid, typeStringForItem(record), relationArrayForItem(record));
    }
}

// Writes one entry under the given words, not under its own type. With allowOtherTypes an entry of
// type "other" can therefore go out as HOME. Line and relation are built from the same words so
// that they agree; if no entry is found, nothing changes.
void VCardGenerator::writeTyped(ListRun& run, const char* type, bool allowOtherTypes, const QStringList& words)
{
    const QString uuid = nextForType(run, type, allowOtherTypes);
    if (uuid.isNull())
        return;
    QStringList texts;
    QVariantList relation;
    for (const QString& word : words) {
        texts.append(typeString(word));
        relation.append(relationDictionary(kType, word));
    }
    writeNew(run, uuid, texts.join(u';'), relation);
}

// Fills the free slots in rounds. The first sweep takes only entries whose type matches, later
// ones let any entry fill a gap. With two new e-mail addresses of type "home", sweep 0 writes one
// as HOME and sweep 1 the other as WORK. A Gigaset phone gets the first sweep only, so numbers
// that don't match are left out there.
void VCardGenerator::writeUniqueSweeps(ListRun& run)
{
    const bool phone = run.kind == ListKind::Phone;
    const bool gigaset = phone && _syncDescription.isGigaset();
    for (int sweep = 0;; ++sweep) {
        const bool allowOtherTypes = sweep > 0 && !gigaset;
        const int countBefore = run.count;
        const bool homeFaxFree = slotFree(run, Kind::HomeFax);
        const bool workFaxFree = slotFree(run, Kind::WorkFax);
        // Each step fills its slot when it is free and the run goes on.
        const auto fill = [&](Slot slot, const char* type, const QStringList& words, bool free) {
            if (isDone(run) || !free)
                return;
            const int before = run.count;
            writeTyped(run, type, allowOtherTypes, words);
            // writeTyped may have found no entry; the slot must then stay free for a later sweep.
            if (run.count > before)
                ++run.slots[slot];
        };
        fill(Home, "home", {kHome}, run.slots[Home] == 0);
        fill(Work, "work", {kWork}, run.slots[Work] == 0);
        if (phone) {
            fill(Mobile, "mobile", {kCell}, run.slots[Mobile] == 0);
            const QStringList homeFax = _untypedFax ? QStringList{kFax} : QStringList{kHome, kFax};
            const QStringList workFax = _untypedFax ? QStringList{kFax} : QStringList{kWork, kFax};
            const int beforeFax = run.count;
            fill(HomeFax, "home fax", homeFax, homeFaxFree);
            if (_untypedFax && run.count > beforeFax)
                ++run.slots[WorkFax];
            const int beforeWorkFax = run.count;
            fill(WorkFax, "work fax", workFax, workFaxFree);
            if (_untypedFax && run.count > beforeWorkFax)
                ++run.slots[HomeFax];
            // Further mobile numbers are told apart by a second word: of three new ones, the first
            // goes as CELL, the second as CELL with HOME, the third as CELL with WORK.
            if (_sevenSlots) {
                fill(HomeMobile, "mobile", {kCell, kHome}, run.slots[HomeMobile] == 0);
                fill(WorkMobile, "mobile", {kCell, kWork}, run.slots[WorkMobile] == 0);
            }
        }
        // Takes one entry per sweep, with its own type and without using a slot. From the second
        // sweep on it accepts any entry, so the sweeps go on until the limit is reached or the
        // entries run out.
        if (!isDone(run)) {
            const QString uuid = nextForType(run, "other", allowOtherTypes);
            if (!uuid.isNull()) {
                const QVariant record = subRecord(run, uuid);
                writeNew(run, uuid, typeStringForItem(record), relationArrayForItem(record));
            }
        }
        // An idle first sweep must not end the loop, since only the next one lets entries of other
        // types in.
        if (isDone(run) || gigaset || (sweep > 0 && run.count == countBefore))
            return;
    }
}

// Stored entries go first and take their slots; new ones get what remains of the limit.
void VCardGenerator::addList(ListKind kind, const char* listKey, const char* limitKey, const char* uniqueKey)
{
    ListRun run;
    if (!beginList(run, kind, listKey, limitKey, uniqueKey))
        return;
    if (kind == ListKind::Phone) {
        // Both flags must be set before writeStoredPhones, which reads them through buildParams,
        // slotFree and takeSlot. The limit is known only after beginList.
        const bool sony = textValue(_syncDescription.vxFormat()) == kSonyFormat;
        _untypedFax = sony || _syncDescription.isSamsungAT();
        _sevenSlots = sony && run.limit == kSevenSlotLimit;
        writeStoredPhones(run);
    } else {
        writeStored(run);
    }
    if (isDone(run))
        return;
    if (run.unique)
        writeUniqueSweeps(run);
    else
        writeUntyped(run);
}

// Each list gets a ListRun of its own, so limits and slots don't carry over to the next, while
// _addedUUIDs is shared by them.
void VCardGenerator::addPhones()
{
    addList(ListKind::Phone, contactkey::kPhoneNumbers, "SyncML.MaxNo_PhoneNumbers", "SyncML.Unique_PhoneNumberType");
}

void VCardGenerator::addEmails()
{
    addList(ListKind::Email, contactkey::kEmailAddresses, "SyncML.MaxNo_Emails", "SyncML.Unique_EmailType");
}

void VCardGenerator::addURLs()
{
    addList(ListKind::URL, contactkey::kURLs, "SyncML.MaxNo_URLs", "SyncML.Unique_URLType");
}

void VCardGenerator::addStreetAddresses()
{
    addList(ListKind::Address, contactkey::kStreetAddresses, "SyncML.MaxNo_Addresses", "SyncML.Unique_AddressType");
}
