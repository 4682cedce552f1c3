/*
 * Keeps one calendar entry, an event or a task, as an item form that can be read from a phone's
 * calendar text and rendered back to it. Phone text enters through elemWithData, which builds the
 * form or, when no entry can be read, keeps the data as a raw item without one; many methods
 * branch on whether _vxDict is set. Desktop changes enter through processISyncChange and
 * processSyncEngineChange and alter the form in place. The rendered text and the date keys are
 * built on first use and kept, so code that alters the form has to drop them through dropCaches or
 * setChanged. Identity strings and sort orders are derived from those date keys and the entry's
 * texts.
 */
#include "syncmodel/QVVCalendarElem.h"

#include "device/QVSyncDeviceDescription.h"
#include "formats/CalendarOccurrences.h"
#include "formats/QuorNSDataVCardExtensions.h"
#include "formats/RawVCardUtilities.h"
#include "formats/RecurrenceAlarmValues.h"
#include "formats/VCalendar2Dictionary.h"
#include "formats/VCalendar2ElemsParser.h"
#include "formats/VCalendarConversion.h"
#include "formats/VCalendarGenerator.h"
#include "formats/VCardReader.h"
#include "foundation/NamedLog.h"
#include "platform/Values.h"
#include "syncmodel/DeviceDescriptionLimits.h"

// A raw item asked for a foreign description with this protocol answers with version 2.0 text;
// other foreign protocols get version 1.0.
const QString QVVCalendarElem::kVersion20Protocol = QStringLiteral("VERSION2.0");

namespace {

const QString kCategories = QStringLiteral("CATEGORIES");
const QString kMemo = QStringLiteral("MEMO");
const QString kAllDay = QStringLiteral("all day");
const QString kMaxLenEventDesc = QStringLiteral("SyncML.MaxLen_EventDesc");
const QString kMaxLenEventLocation = QStringLiteral("SyncML.MaxLen_EventLocation");

// Ties together the names under which one kind of sub-record is known: the main record's list
// field, the engine's entity name and the command type.
struct SubList {
    const char* listKey;
    const QString& entity;
    const char* commandType;
};

// calendarListKeyFor and mainDictFieldForCommandType both search this table, so a further kind of
// sub-record needs a row here to be recognised by either.
const SubList kSubLists[] = {
    {calendarkey::kRecurrences, platform::entity::Recurrence, "Recurrence"},
    {calendarkey::kAudioAlarms, platform::entity::AudioAlarm, "AudioAlarm"},
    {calendarkey::kDisplayAlarms, platform::entity::DisplayAlarm, "DisplayAlarm"},
};

// The list key of a sub-record entity or list name; null for anything else.
QString calendarListKeyFor(const QString& name)
{
    for (const SubList& list : kSubLists) {
        if (name == QLatin1String(list.listKey) || name == list.entity)
            return QString::fromLatin1(list.listKey);
    }
    // Callers test the result with isNull to tell an ordinary field from a sub-record list.
    return {};
}

bool categoriesHoldMemo(const QVariant& categories)
{
    // A single string has to equal the word as a whole and in this case: "MEMO" matches,
    // "WORK,MEMO" and "memo" do not.
    if (categories.typeId() == QMetaType::QString)
        return categories.toString() == kMemo;
    // In a list one matching entry is enough; entries that are not strings are passed over instead
    // of being converted.
    if (categories.typeId() == QMetaType::QVariantList || categories.typeId() == QMetaType::QStringList) {
        for (const QVariant& entry : categories.toList()) {
            if (entry.typeId() == QMetaType::QString && entry.toString() == kMemo)
                return true;
        }
    }
    return false;
}

} // namespace

QVVCalendarElem::QVVCalendarElem(const VXDictionary* dict, const QString& uuid, const QString& sourceURI,
                                 const QString& protocol, const QString& device, const QString& parent)
    : QVSyncEngineElem(dict, uuid, sourceURI, protocol, device, parent)
{
    // Without a dict the base class starts from an empty form, so _vxDict is set here. The
    // returned section is not used; the call is made for its effect on the new form.
    if (!dict)
        _vxDict->otherDict();
    _property = 1;
    // The type flags depend on the form's content, so they are read once the base class has filled
    // it.
    checkType();
}

QVVCalendarElem::QVVCalendarElem(const QVariant& data, const QString& uuid, const QString& sourceURI,
                                 const QString& protocol, const QString& device, const QString& parent)
    : QVSyncEngineElem(data, sourceURI, protocol, device, parent)
{
    // A raw item has no form that could hold the record id, so the member is its place.
    _elemUUID = uuid;
    _property = 1;
    // With no form to look at, this parses the raw data through flatDict, so the data must already
    // be in place.
    checkType();
}

std::shared_ptr<QVVCalendarElem> QVVCalendarElem::vCalendarWithDict(const VXDictionary* dict, const QString& uuid,
                                                                    const QString& sourceURI,
                                                                    const QString& protocol, const QString& device,
                                                                    const QString& parent)
{
    return std::make_shared<QVVCalendarElem>(dict, uuid, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVVCalendarElem> QVVCalendarElem::elemWithData(const QVariant& data, const QString& sourceURI,
                                                               const QString& protocol, const QString& device,
                                                               const QString& parent)
{
    // Bytes are decoded by getAsString, while other values are taken as a string. An empty text
    // skips the parsing and ends up as a raw item.
    const QString text = data.typeId() == QMetaType::QByteArray ? getAsString(data.toByteArray()) : data.toString();
    std::shared_ptr<QVVCalendarElem> elem;
    if (!text.isEmpty()) {
        const auto description = protocol.isEmpty() ? nullptr : SyncDeviceLimits::fromProtocol(protocol);
        const auto parsed = elemsForVCalendarString(text, fullDescriptionOf(description));
        // One item is taken from the parsed text. A failed parse and a text without an event or
        // task both leave this empty and lead to the raw item below.
        const auto item = parsed ? firstEventOrTask(*parsed) : std::nullopt;
        if (item) {
            const VXDictionary vx = vCalendarDictionary2VXDictionary(*item);
            const QString uuid = vx.objectForKey(VXDictionary::kUUID).toString();
            // The constructor deep-copies the form, so handing it the address of a local is fine.
            elem = std::make_shared<QVVCalendarElem>(&vx, uuid, sourceURI, protocol, device, parent);
        }
    }
    if (!elem) {
        // The message gives the length and not the text, which keeps the user's calendar entries
        // out of the log.
        QVLOG(qvlog::kXT, QStringLiteral("QVVCalendarElem: the phone's text holds no readable event or task (%1 "
                                         "characters)")
                              .arg(text.size()));
        // The unreadable data is kept unchanged under a newly created record id, so the item can
        // still be addressed and handed back as it came.
        elem = std::make_shared<QVVCalendarElem>(data, createQuorvalisPrimaryKey(), sourceURI, protocol, device,
                                                 parent);
    }
    if (!sourceURI.isNull())
        elem->setSourceURI(sourceURI);
    // The phone's own text stays beside the form, because foreignRepresentation prefers to patch
    // it over rendering a new one.
    elem->_vxData = data;
    // The flat dictionary is derived from _vxData and has to go when that is replaced; flatDict
    // parses again when next asked.
    elem->_vCalDict.reset();
    elem->checkType();
    return elem;
}

std::shared_ptr<QVSyncEngineElem> QVVCalendarElem::newElemWithData(const QVariant& data, const QString& sourceURI,
                                                                   const QString& protocol, const QString& device,
                                                                   const QString& parent) const
{
    return elemWithData(data, sourceURI, protocol, device, parent);
}

std::shared_ptr<QVSyncEngineElem> QVVCalendarElem::newElemWithDict(const VXDictionary* dict, const QString& uuid,
                                                                   const QString& sourceURI,
                                                                   const QString& protocol, const QString& device,
                                                                   const QString& parent) const
{
    return vCalendarWithDict(dict, uuid, sourceURI, protocol, device, parent);
}

// ---- Queries

QString QVVCalendarElem::rawText() const
{
    return _vxData.typeId() == QMetaType::QByteArray ? getAsString(_vxData.toByteArray()) : _vxData.toString();
}

const QVariantMap& QVVCalendarElem::flatDict() const
{
    // Parsed on first use and then kept. The returned reference points into _vCalDict, so it must
    // not be held across a reset of that member.
    if (!_vCalDict) {
        const QVSyncDeviceDescription* full = fullDescriptionOf(_syncDescription);
        const QByteArray bytes =
            _vxData.typeId() == QMetaType::QByteArray ? _vxData.toByteArray() : _vxData.toString().toUtf8();
        // The phone's default character set is passed along when a full description is known,
        // otherwise an empty name.
        _vCalDict = VCalendar2Dictionary::dictionaryForVCalendar(bytes, full ? full->defaultCharset() : QString());
    }
    return *_vCalDict;
}

void QVVCalendarElem::checkType()
{
    // A raw item is judged by its text. The early return matters, as the lines below dereference
    // the form.
    if (!_vxDict) {
        _isToDo = ::isToDo(flatDict());
        _isMemo = ::isMemo(flatDict());
        return;
    }
    // Only the task entity makes a task; a missing or different entity name counts as an event.
    _isToDo = _vxDict->mainObjectForKey(platform::ISyncRecordEntityNameKey).toString() == platform::entity::Task;
    QVariant categories = _vxDict->deviceObjectForKey(kCategories);
    // The device's own categories come first. The general ones are consulted only when the device
    // has no value at all, so a device value without the memo word settles the matter as not a
    // memo.
    if (!categories.isValid())
        categories = _vxDict->objectForKey(kCategories);
    _isMemo = categoriesHoldMemo(categories);
}

void QVVCalendarElem::prepareFilledItem()
{
    // The type has to be known before the next step, since the date-only mark is meant for tasks
    // and must not reach an event.
    checkType();
    if (_isToDo && _vxDict)
        _vxDict->setMainObject(true, kDueDateIsDateOnly);
}

QVariant QVVCalendarElem::mainValue(const QString& key) const
{
    // An invalid value stands both for a missing field and for an item without a form.
    return _vxDict ? _vxDict->mainObjectForKey(key) : QVariant();
}

QString QVVCalendarElem::mainText(const QString& key) const
{
    const QVariant value = mainValue(key);
    // Nothing is converted: a field holding the number 5 gives a null string, not "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QDateTime QVVCalendarElem::mainDate(const QString& key) const
{
    const QVariant value = mainValue(key);
    // A date stored as text is not parsed here and gives an invalid date, just like a missing
    // field.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

bool QVVCalendarElem::isEventAllday() const
{
    return platform::values::toBool(mainValue(kAllDay));
}

QVariant QVVCalendarElem::getRecurrences() const
{
    return mainValue(QString::fromLatin1(calendarkey::kRecurrences));
}

QVariant QVVCalendarElem::getAudioAlarms() const
{
    return mainValue(QString::fromLatin1(calendarkey::kAudioAlarms));
}

QVariant QVVCalendarElem::getDisplayAlarms() const
{
    return mainValue(QString::fromLatin1(calendarkey::kDisplayAlarms));
}

QDateTime QVVCalendarElem::firstOccurrence() const
{
    return _vxDict ? firstOccurenceForVXDict(*_vxDict) : QDateTime();
}

QDateTime QVVCalendarElem::lastOccurrence() const
{
    return _vxDict ? lastOccurenceForVXDict(*_vxDict) : QDateTime();
}

// ---- Rendering

QString QVVCalendarElem::render(const std::shared_ptr<SyncDeviceLimits>& description, bool withDeviceSpecifics,
                                bool onCopy)
{
    // The result is null for a raw item and for a description that has no full device description
    // behind it. Callers turn that null into an invalid value.
    const QVSyncDeviceDescription* full = fullDescriptionOf(description);
    if (!full || !_vxDict)
        return {};
    // The generator gets a writable pointer to the item's own form here, so rendering for the
    // item's own phone can update the relations and the sent list kept in it.
    if (!onCopy)
        return createVCalendarForVXDict(&*_vxDict, *full, withDeviceSpecifics);
    // Another model's rendering leaves this item's relations and sent list alone.
    VXDictionary copy(*_vxDict);
    return createVCalendarForVXDict(&copy, *full, withDeviceSpecifics);
}

QVariant QVVCalendarElem::vxDataForDevice(const std::shared_ptr<SyncDeviceLimits>& description)
{
    if (!_vxDict)
        return QVSyncEngineElem::vxDataForDevice(description);
    // Once a text is kept it is returned whatever description is passed, until the cache is
    // invalidated.
    if (_vCalendarString.isNull()) {
        // An item without a description adopts the first one it is rendered for; from then on
        // vxDataForDescription treats that protocol as the item's own.
        if (!_syncDescription)
            _syncDescription = description;
        _vCalendarString = render(description, true, false);
    }
    // A QVariant made from a null string would still be valid, so the null case is turned into an
    // invalid value explicitly.
    return _vCalendarString.isNull() ? QVariant() : QVariant(_vCalendarString);
}

QVariant QVVCalendarElem::vxDataForDescription(const std::shared_ptr<SyncDeviceLimits>& description)
{
    if (!_vxDict) {
        // For its own protocol, or with no description given, a raw item returns the phone's data
        // unchanged.
        if (!description || description->protocol() == _protocol)
            return _vxData;
        if (description->protocol() == kVersion20Protocol)
            return foreignVCalendarRepresentation20();
        return foreignVCalendarRepresentation10();
    }
    // Ownership is decided by protocol, not by object. No description means the item's own phone,
    // while an item without a description of its own treats every given one as foreign.
    const bool own = !description || (_syncDescription && description->protocol() == _syncDescription->protocol());
    if (!own) {
        // Rendered from a copy, without device specifics, and not kept, so asking for another
        // model's text leaves this item's cache as it was.
        const QString text = render(description, false, true);
        return text.isNull() ? QVariant() : QVariant(text);
    }
    // Reached only when the caller gave no description and the item has none either.
    if (!_syncDescription) {
        // The export rendering is not the phone's: it is not kept as the cache.
        const QString text = render(SyncDeviceLimits::fromProtocol(kExportProtocol21), true, true);
        return text.isNull() ? QVariant() : QVariant(text);
    }
    // This is the same cache that vxDataForDevice fills, so whichever of the two runs first does
    // the rendering.
    if (_vCalendarString.isNull())
        _vCalendarString = render(_syncDescription, true, false);
    return _vCalendarString.isNull() ? QVariant() : QVariant(_vCalendarString);
}

namespace {

bool isCleanAscii(const QString& text)
{
    for (const QChar c : text) {
        // Line breaks count as unclean although they are ASCII, because an unencoded value has to
        // stay on one line. An empty text passes.
        if (c.unicode() >= 128 || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

// An iCalendar text value: backslash, semicolon, comma and line breaks escaped.
QString icalendarText(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The escape character itself is escaped too, otherwise a backslash in the text would be
        // read as the start of an escape.
        if (c == u'\\' || c == u';' || c == u',') {
            escaped += u'\\';
            escaped += c;
        } else if (c == u'\r') {
            escaped += QLatin1String("\\n");
            // A CR LF pair is one break, so its LF is skipped: "a,b", CR LF, "c" becomes a\,b\nc
            // with a single \n. A lone CR or a lone LF gives one \n as well.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            escaped += QLatin1String("\\n");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Replaces (or adds) a property line, keeping the text's CR LF line ends:
// the replaced span ends before the LF of the line's break.
QString replacedLine(const QString& keyword, const QString& text, const QString& line)
{
    const bool crlf = getCRLFUsage(text) == QLatin1String("\r\n");
    // Only a replaced line gets the CR back; without it the LF left in the text would end the line
    // alone. An added line is passed without one.
    if (findKeyWordBegin(keyword, text) >= 0 && crlf)
        return replaceVDataItem(keyword, text, line + u'\r');
    return replaceVDataItem(keyword, text, line);
}

} // namespace

QString QVVCalendarElem::foreignRepresentation(bool version20)
{
    // The existing text is patched instead of being generated anew, so properties not touched
    // below stay as the phone wrote them.
    QString text = rawText();
    // An item built from a form alone has no raw text, so its own rendering is the starting point.
    // The null description keeps this from coming back here, since it never leads to a foreign
    // representation.
    if (text.isEmpty() && _vxDict)
        text = vxDataForDescription(nullptr).toString();
    if (text.isEmpty())
        return {};
    text = replacedLine(QStringLiteral("VERSION"), text,
                            version20 ? QStringLiteral("VERSION:2.0") : QStringLiteral("VERSION:1.0"));
    const std::pair<const char*, QString> fields[] = {
        {"SUMMARY", descriptionString()}, {"DESCRIPTION", notesString()}, {"LOCATION", locationString()}};
    for (const auto& [name, value] : fields) {
        // An empty field leaves the text as it stands: a line already there is neither emptied nor
        // removed.
        if (value.isEmpty())
            continue;
        const QString property = QString::fromLatin1(name);
        QString line;
        // Version 2.0 escapes the value. Version 1.0 writes clean ASCII plainly and encodes the
        // rest from its UTF-8 bytes, so "Café" is written as Caf=C3=A9.
        if (version20)
            line = property + u':' + icalendarText(value);
        else if (isCleanAscii(value))
            line = property + u':' + value;
        else
            line = property + QStringLiteral(";ENCODING=QUOTED-PRINTABLE:") + encodeData_quoted_printable(value.toUtf8());
        text = replacedLine(property, text, line);
    }
    return text;
}

QString QVVCalendarElem::foreignVCalendarRepresentation20()
{
    return foreignRepresentation(true);
}

QString QVVCalendarElem::foreignVCalendarRepresentation10()
{
    return foreignRepresentation(false);
}

QString QVVCalendarElem::foreignVCalendarItem()
{
    const QString text = vxDataForDescription(nullptr).toString();
    // The keyword follows the type flag, so checkType has to have run on the current data. A text
    // without that component gives a null string.
    const qsizetype begin =
        findKeyWordBegin(_isToDo ? QStringLiteral("BEGIN:VTODO") : QStringLiteral("BEGIN:VEVENT"), text);
    if (begin < 0)
        return {};
    const qsizetype end = findKeyWordBegin(QStringLiteral("END:VCALENDAR"), text);
    // The cut runs from the component's BEGIN line up to END:VCALENDAR, which is left out. If the
    // closing line is missing, everything to the end of the text is taken.
    return end > begin ? text.mid(begin, end - begin) : text.mid(begin);
}

QVariant QVVCalendarElem::getVCardCalDictionary() const
{
    // The cast is needed because fetching the text may render it and fill the cache, which does
    // not alter the entry itself.
    const QString text = stringFixLineBreaks(const_cast<QVVCalendarElem*>(this)->foreignVCalendarItem());
    if (text.isEmpty())
        return {};
    VCalendar2ElemsParser reader(text, 0, fullDescriptionOf(_syncDescription));
    const auto item = reader.getItem();
    return item ? QVariant(item->map()) : QVariant();
}

// ---- Identity

QString QVVCalendarElem::dateKey(const QString& which) const
{
    QString key;
    if (which == QLatin1String("noyear"))
        key = _isToDo ? rawDue2001String() : rawDate2001String();
    else if (which == QLatin1String("hours"))
        key = _isToDo ? rawDueString() : rawDateString();
    else
        key = _isToDo ? rawDueString() : rawDateStringDayOnly();
    // The trailing mark keeps a deleted entry from sharing a key with a live one of the same date,
    // and it is present even when the date is empty.
    return key + (isDeleted() ? u'-' : u'+');
}

QString QVVCalendarElem::dateCompString() const
{
    // The mark makes every built key non-empty, so a null string reliably means that the key has
    // not been built yet, also for an undated entry.
    if (_dateCompString.isNull())
        _dateCompString = dateKey(QStringLiteral("day"));
    return _dateCompString;
}

QString QVVCalendarElem::dateCompStringHours() const
{
    if (_dateCompStringHours.isNull())
        _dateCompStringHours = dateKey(QStringLiteral("hours"));
    return _dateCompStringHours;
}

QString QVVCalendarElem::noYDateCompString() const
{
    if (_noYDateCompString.isNull())
        _noYDateCompString = dateKey(QStringLiteral("noyear"));
    return _noYDateCompString;
}

namespace {

QString identity(bool task, const QString& dateKey, const QString& summary)
{
    // The three values are filled in by one arg call, so a summary containing "%1" is not taken
    // for a placeholder. An event with key K+ and summary Lunch gives Event-K+-Lunch.
    return QStringLiteral("%1-%2-%3").arg(task ? QStringLiteral("Task") : QStringLiteral("Event"), dateKey, summary);
}

} // namespace

QString QVVCalendarElem::getIdentityString() const
{
    const QVSyncDeviceDescription* full = fullDescriptionOf(_syncDescription);
    // A phone with an oldest event year other than 0 is matched by the noYDateCompString key
    // instead of the full date key.
    const bool shifts = full && full->oldestEventYear() != 0;
    return identity(_isToDo, shifts ? noYDateCompString() : dateCompString(), descriptionString());
}

QString QVVCalendarElem::getIdentityStringWithHours() const
{
    const QVSyncDeviceDescription* full = fullDescriptionOf(_syncDescription);
    const bool shifts = full && full->oldestEventYear() != 0;
    // On such a phone the hours play no part, and this identity is built from the same key as
    // getIdentityString.
    return identity(_isToDo, shifts ? noYDateCompString() : dateCompStringHours(), descriptionString());
}

namespace {

int sign(int value)
{
    // QString::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int compareNoCase(const QString& a, const QString& b)
{
    return sign(QString::compare(a, b, Qt::CaseInsensitive));
}

} // namespace

int QVVCalendarElem::dateComparisation(const QVSyncElem& other) const
{
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(&other);
    // The class name in the call bypasses the virtual lookup. Called virtually,
    // defaultComparisation would come straight back to this method and never end.
    if (!calendar)
        return QVSyncEngineElem::defaultComparisation(other);
    // The key is the date followed by the deleted mark: an entry whose date
    // is missing or does not read has the mark alone and comes after every
    // dated one.
    const QString mine = dateCompString();
    const QString theirs = calendar->dateCompString();
    const bool undated = mine.size() <= 1;
    const bool otherUndated = theirs.size() <= 1;
    // Decided apart because a bare "+" would sort before a key starting with a digit. Two undated
    // entries go on to the comparison below, where "+" comes before "-", so the live one precedes
    // the deleted one.
    if (undated != otherUndated)
        return undated ? 1 : -1;
    return compareNoCase(mine, theirs);
}

int QVVCalendarElem::descriptionComparisation(const QVSyncElem& other) const
{
    // This and the next three orders work alike: texts that differ only in case compare equal, and
    // an element of another class goes to the base class's order.
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(&other);
    return calendar ? compareNoCase(descriptionString(), calendar->descriptionString()) : QVSyncEngineElem::defaultComparisation(other);
}

int QVVCalendarElem::locationComparisation(const QVSyncElem& other) const
{
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(&other);
    return calendar ? compareNoCase(locationString(), calendar->locationString()) : QVSyncEngineElem::defaultComparisation(other);
}

int QVVCalendarElem::eventTypeComparisation(const QVSyncElem& other) const
{
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(&other);
    return calendar ? compareNoCase(eventTypeString(), calendar->eventTypeString()) : QVSyncEngineElem::defaultComparisation(other);
}

int QVVCalendarElem::onPhoneComparisation(const QVSyncElem& other) const
{
    const auto* calendar = dynamic_cast<const QVVCalendarElem*>(&other);
    return calendar ? compareNoCase(onPhoneString(), calendar->onPhoneString()) : QVSyncEngineElem::defaultComparisation(other);
}

int QVVCalendarElem::defaultComparisation(const QVSyncElem& other) const
{
    return dateComparisation(other);
}

// ---- Limits

QString QVVCalendarElem::formattedSummary(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenEventDesc);
}

QString QVVCalendarElem::formattedDescription(const QString& value) const
{
    // Descriptions share the limit of the summary; only the location has its own.
    return deviceFormattedString(value, kMaxLenEventDesc);
}

QString QVVCalendarElem::formattedLocation(const QString& value) const
{
    return deviceFormattedString(value, kMaxLenEventLocation);
}

QVariant QVVCalendarElem::getFormattedString(const QVariant& value, const QString& fieldName) const
{
    // Dates, flags, numbers and lists have no length limit and pass through untouched, as do
    // string fields other than the three below.
    if (value.typeId() != QMetaType::QString)
        return value;
    if (fieldName == QLatin1String("summary"))
        return formattedSummary(value.toString());
    if (fieldName == QLatin1String("description"))
        return formattedDescription(value.toString());
    if (fieldName == QLatin1String("location"))
        return formattedLocation(value.toString());
    return value;
}

QStringList QVVCalendarElem::getMainSyncItems() const
{
    return calendarMainSyncItems();
}

QString QVVCalendarElem::mainDictFieldForCommandType(const QString& type) const
{
    // Only the command type is matched here, not the entity or list name that calendarListKeyFor
    // accepts. An unknown type gives a null string.
    for (const SubList& list : kSubLists) {
        if (type == QLatin1String(list.commandType))
            return QString::fromLatin1(list.listKey);
    }
    return {};
}

// ---- The desktop's changes

void QVVCalendarElem::dropCaches()
{
    // Drops what was derived from the form without marking the item as changed, which is the
    // difference from setChanged.
    _dateCompString = QString();
    _dateCompStringHours = QString();
    _noYDateCompString = QString();
    _contentString = QString();
    invalidateVCalendarString();
    keysMayHaveChanged();
}

void QVVCalendarElem::setChanged()
{
    // The date keys go before the base class runs, so an identity asked for during that call is
    // built from current data.
    _dateCompString = QString();
    _dateCompStringHours = QString();
    _noYDateCompString = QString();
    QVSyncEngineElem::setChanged();
    invalidateVCalendarString();
    _contentString = QString();
}

int QVVCalendarElem::processISyncChange(const platform::SyncChange& change, bool fromSyncML)
{
    const int result = QVSyncEngineElem::processISyncChange(change, fromSyncML);
    // A change may have altered the entity name or the categories, so the task and memo flags are
    // read again.
    if (result == 0)
        checkType();
    return result;
}

bool QVVCalendarElem::processSyncEngineChange(const QString& recordId, const QVariantMap& change)
{
    const QString name = change.value(platform::ISyncChangePropertyNameKey).toString();
    const QString listKey = calendarListKeyFor(name);
    // The sub-records are adjusted before the base class applies the change, while the main record
    // still has its earlier list. Other fields have no list key and go straight on.
    if (!listKey.isNull())
        adjustSubList(listKey, change.value(platform::ISyncChangePropertyValueKey));
    const bool applied = QVSyncEngineElem::processSyncEngineChange(recordId, change);
    // A change applied during a phone session does not mark the item
    // changed; its texts must not stay behind.
    if (applied)
        dropCaches();
    return applied;
}

bool QVVCalendarElem::removeItemsForEntity(const QString& entityName)
{
    const bool removed = QVSyncEngineElem::removeItemsForEntity(entityName);
    if (!removed)
        return false;
    const QString listKey = calendarListKeyFor(entityName);
    if (!listKey.isNull()) {
        // The main record's list and the device relations would otherwise still refer to
        // sub-records that have just been removed.
        _vxDict->setMainObject(QVariantList(), listKey);
        _vxDict->removeDeviceRelationsFortype(listKey);
        dropCaches();
    }
    return removed;
}

QVariantMap* QVVCalendarElem::getOrCreateDictForUUID(const QString& uuid)
{
    if (!_vxDict || uuid.isNull())
        return nullptr;
    // The item's own id means the main record, which the base class supplies; it must not get an
    // entry among the sub-records.
    if (uuid == elemUUID())
        return QVSyncEngineElem::getOrCreateDictForUUID(uuid);
    // The index operator inserts a missing id, so merely asking for an unknown one creates an
    // empty record under it.
    QVariant& slot = _vxDict->otherDict()[uuid];
    if (slot.typeId() != QMetaType::QVariantMap)
        slot = QVariantMap();
    // The pointer leads into the form itself, so the caller's writes need no storing back. Texts
    // built earlier are not dropped here; processSyncEngineChange does that once the change is
    // applied.
    return static_cast<QVariantMap*>(slot.data());
}

void QVVCalendarElem::addRecordToList(QVariantList& list) const
{
    QVSyncEngineElem::addRecordToList(list);
    if (!_vxDict)
        return;
    // The map is ordered by key, so sub-records are appended in the order of their record ids, not
    // in the order of the list fields, and after whatever the base class adds.
    const QVariantMap others = _vxDict->realDictionary().value(VXDictionary::kOtherItems).toMap();
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        list.append(QVariantMap{{kRecordDict, it.value()}, {kRecordID, it.key()}});
}

void QVVCalendarElem::inheritedFromZombie(const QVSyncElem& zombie)
{
    QVSyncEngineElem::inheritedFromZombie(zombie);
    const auto* earlier = dynamic_cast<const QVSyncEngineElem*>(&zombie);
    // Relations can be carried over only when both items have a form; the zombie may be of another
    // class or a raw item.
    if (!_vxDict || !earlier || !earlier->vxDict())
        return;
    const QString listKey = QString::fromLatin1(calendarkey::kRecurrences);
    const QVariantMap relations = earlier->vxDict()->getRelations(listKey).toMap();
    if (relations.isEmpty())
        return;
    const QString key = VXDictionary::kRelationsPrefix + listKey;
    QVariantMap section = _vxDict->objectForKey(key).toMap();
    // The zombie's entries win for equal keys and the others stay: a section {a:1, b:2} and
    // relations {b:3, c:4} give {a:1, b:3, c:4}.
    for (auto it = relations.cbegin(); it != relations.cend(); ++it)
        section.insert(it.key(), it.value());
    // toMap returned a copy, so the merged section has to be written back.
    _vxDict->setObject(section, key);
}

bool QVVCalendarElem::isMemberOfRequestedCalendars(const QStringList& calendars)
{
    // An empty request sets no restriction, and even an item without a calendar is a member.
    if (calendars.isEmpty())
        return true;
    const QVariantList mine = mainValue(kCalendarField).toList();
    // Only the first calendar counts: an item listing A and B is not a member when just B is
    // requested. With a restriction set, an item without a calendar is left out.
    return !mine.isEmpty() && calendars.contains(mine.first().toString());
}
