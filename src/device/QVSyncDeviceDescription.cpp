/*
 * Turns one SyncML row of the device database into the settings used to talk to a phone. A device
 * identification is first resolved to a protocol name, and the protocol name to a row, which comes
 * through the shared row cache. The setup step converts many of the row's values into typed fields
 * once and also keeps the whole row. Accessors therefore come in two kinds: some return the
 * converted fields, others look into the kept row at each call and so see values merged into it
 * later. The factories hand out an object only after its setup has succeeded.
 */
#include "device/QVSyncDeviceDescription.h"

#include "device/DeviceLog.h"
#include "device/QVSyncDeviceDB.h"
#include "device/qvDeviceDB.h"
#include "device/sqlcryptQuickLiteDatabase.h"
#include "platform/Exception.h"
#include "platform/Values.h"

#include <QDebug>

namespace {

constexpr const char kKeySyncMLProtocol[] = "Dorvanti.SyncMLProtocol";

constexpr const char kLargeObjectSupport[] = "SyncML.SyncMLLargeObjectSupport";
constexpr const char kMaxMsgSize[] = "SyncML.SyncMLMaxMsgSize";
constexpr const char kNumberOfChangesSupport[] = "SyncML.SyncMLNumberOfChangesSupport";
constexpr const char kRefreshFromServerSupport[] = "SyncML.SyncMLRefreshFromServerSupport";
constexpr const char kPhotos[] = "SyncML.SyncMLPhotos";
constexpr const char kMaxSyncCMDNb[] = "SyncML.SyncMLMaxSyncCMDNbInEncodedMsg";
constexpr const char kNotesLength[] = "SyncML.SyncMLNotesLength";
constexpr const char kSendDevInf[] = "SyncML.SyncMLSendDevInfIntoPutIfNoGetReceived";
constexpr const char kSendCTCap[] = "SyncML.SyncMLSendCTCap";
constexpr const char kAddCRLF[] = "SyncML.AddCRLFAfterBase64Folding";
constexpr const char kAlertCommand[] = "SyncML.AlertCommand";
constexpr const char kContactDatabase[] = "SyncML.ContactDatabase";
constexpr const char kCalendarDatabase[] = "SyncML.CalendarDatabase";
constexpr const char kEventsDatabase[] = "SyncML.EventsDatabase";
constexpr const char kTasksDatabase[] = "SyncML.TasksDatabase";
constexpr const char kNotesDatabase[] = "SyncML.NotesDatabase";
constexpr const char kBookmarksDatabase[] = "SyncML.BookmarksDatabase";
constexpr const char kEmailsDatabase[] = "SyncML.EmailsDatabase";
constexpr const char kSMSDatabase[] = "SyncML.SMSDatabase";
constexpr const char kLocalSource[] = "SyncML.SyncMLLocalSource";
constexpr const char kCharset[] = "SyncML.Charset";
constexpr const char kVersion[] = "SyncML.SyncMLVersion";
constexpr const char kAllowedChars[] = "SyncML.AllowedCharsInPhoneNumber";
constexpr const char kAllDayDefinition[] = "SyncML.AllDayDefinition";
constexpr const char kSupportsAllDay[] = "SyncML.SupportsAllDayEvents";
constexpr const char kSwitchCommand[] = "SyncML.switchToSyncMLCommand";
constexpr const char kPrepareATChannel[] = "SyncML.prepareATChannel";
constexpr const char kIgnoreProperties[] = "SyncML.IgnoreProperties";
constexpr const char kIgnoreElements[] = "SyncML.IgnoreElements";
constexpr const char kPictWidth[] = "SyncML.SyncMLPictWidth";
constexpr const char kPictHeight[] = "SyncML.SyncMLPictHeight";
constexpr const char kUseSAN[] = "SyncML.UseSAN";
constexpr const char kVCardVersion[] = "SyncML.VCardVersion";
constexpr const char kMaxPictureBytes[] = "SyncML.MaxPictureBytes";
constexpr const char kPriorityForDevice[] = "SyncML.PriorityValuesForDevice";
constexpr const char kPriorityForMac[] = "SyncML.PriorityValuesForMac";
constexpr const char kMaxLenTaskSummary[] = "SyncML.MaxLen_TaskSummary";
constexpr const char kSupportsTimeZones[] = "SyncML.SupportsTimeZones";
constexpr const char kFirstLastCombi[] = "SyncML.FirstLast_Combi";
constexpr const char kCopyCompanyToName[] = "SyncML.CopyCompanyToName";
constexpr const char kValidEventYears[] = "SyncML.ValidEventYears";
constexpr const char kOldestBirthYear[] = "SyncML.OldestBirthYear";
constexpr const char kProtocolClass[] = "SyncML.ProtocolClass";
constexpr const char kSyncCalendar[] = "SyncML.syncCalendar";
constexpr const char kSyncEvents[] = "SyncML.syncEvents";
constexpr const char kSyncTasks[] = "SyncML.syncTasks";
constexpr const char kNoEmptyFinalSync[] = "SyncML.NoEmptyFinalSync";
constexpr const char kSyncSchemaFile[] = "SyncML.SyncSchemaFile";
constexpr const char kVxFormat[] = "SyncML.vxFormat";

// Indexed by organizer type, so the order must stay 0 contacts, 1 calendar, 2 notes, 3 bookmarks,
// 4 SMS, 5 events, 6 tasks.
constexpr const char* kSourceDatabases[7] = {
    "SyncML.SourceContactDatabase", "SyncML.SourceCalendarDatabase", "SyncML.SourceNotesDatabase",
    "SyncML.SourceBookmarksDatabase", "SyncML.SourceSMSDatabase", "SyncML.SourceEventsDatabase",
    "SyncML.SourceTasksDatabase",
};

constexpr const char kProtocolClassMotorola[] = "ATSerial-Motorola";
constexpr const char kProtocolClassSamsung[] = "ATSerial-Samsung";
constexpr const char kProtocolClassLG[] = "ATSerial-LG";
constexpr const char kProtocolMotorolaV3[] = "Protocol Motorola V3 Series";
constexpr const char kProtocolLGPrefix[] = "Protocol LG";
constexpr const char kProtocolSamsungAT[] = "Samsung AT";
constexpr const char kProtocolSamsungSHP[] = "Samsung SHP";
constexpr const char kProtocolSamsungHPE[] = "Samsung HPE";
constexpr const char kProtocolSamsungDragonfly[] = "Samsung Dragonfly Rel";
constexpr const char kVxSamsung[] = "Samsung";
constexpr const char kVxNokia[] = "Nokia";
constexpr const char kVxGigaset[] = "Gigaset";
constexpr const char kVCard30[] = "3.0";
constexpr const char kUnknownDatabase[] = "???";

// Stands in for a message size of 0, which is also what setup stores when the row has no such
// entry.
constexpr int kDefaultMaxMsgSize = 32000;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

QVSyncDeviceDescription::QVSyncDeviceDescription(std::shared_ptr<qvDeviceDB> db)
    : _db(std::move(db))
{
}

std::shared_ptr<QVSyncDeviceDescription> QVSyncDeviceDescription::syncDeviceFromProtocol(const QString& protocol)
{
    return initFromProtocol(protocol);
}

std::shared_ptr<QVSyncDeviceDescription> QVSyncDeviceDescription::syncDeviceFromIdentifier(const QString& identification)
{
    return initFromDeviceIdentifier(identification);
}

std::shared_ptr<QVSyncDeviceDescription> QVSyncDeviceDescription::initFromProtocol(const QString& protocol)
{
    // Only a null name is refused here; an empty one goes on to the row lookup.
    if (protocol.isNull())
        return nullptr;
    auto description = std::make_shared<QVSyncDeviceDescription>(qvDeviceDB::sharedDeviceDB());
    if (description->setupFromProtocol(protocol) != 0)
        return nullptr;
    return description;
}

std::shared_ptr<QVSyncDeviceDescription> QVSyncDeviceDescription::initFromDeviceIdentifier(const QString& identification)
{
    return initFromDeviceIdentifierWithDB(identification, qvDeviceDB::sharedDeviceDB());
}

// Gives null for a missing database, a null identification, a failed query, settings without a
// protocol, or a protocol for which setup finds no row.
std::shared_ptr<QVSyncDeviceDescription>
QVSyncDeviceDescription::initFromDeviceIdentifierWithDB(const QString& identification, std::shared_ptr<qvDeviceDB> db)
{
    if (!db || identification.isNull())
        return nullptr;
    QVariant protocol;
    // A database error is logged and ends as a null result, so callers have one kind of failure to
    // handle.
    try {
        protocol = db->getSettingsForIdentification(identification).value(key(kKeySyncMLProtocol));
    } catch (const platform::Exception& e) {
        qCWarning(lcDevice).noquote() << e.reason();
        return nullptr;
    }
    if (!protocol.isValid())
        return nullptr;
    // The database handle is given away here, so the settings query has to come before it.
    auto description = std::make_shared<QVSyncDeviceDescription>(std::move(db));
    if (description->setupFromProtocol(protocol.toString()) != 0)
        return nullptr;
    return description;
}

// Returns 0 on success and -1 when neither the protocol nor the fallback has a row. The protocol
// name is already replaced by then while the other converted fields keep their former values, so
// an object whose setup failed should not be used.
int QVSyncDeviceDescription::setupFromProtocol(const QString& protocol)
{
    using platform::values::toInt;
    using platform::values::toLongLong;

    // These are filled below only if the row has the entry, so a second setup would otherwise keep
    // the values of the former protocol.
    _syncServerName.clear();
    _syncServerArray.reset();
    _defaultCharset.clear();
    _protocol = protocol;

    const QVariantMap row = QVSyncDeviceDB::sharedSyncDeviceDB().dictionaryForProtocol(protocol, _db.get());
    if (row.isEmpty())
        return -1;
    // Kept for the accessors that read by name. It is a copy: merging field lengths into it later
    // leaves the cached row as it was.
    _syncMLDictionary = row;

    const auto value = [&row](const char* name) { return row.value(key(name)); };
    const auto flag = [&value](const char* name) { return toInt(value(name)) != 0; };
    const auto text = [&value](const char* name) { return value(name).toString(); };
    // The fallback is for a missing entry only; a 0 stored in the row stays 0.
    const auto number = [&value](const char* name, int fallback) {
        const QVariant v = value(name);
        return v.isValid() ? toInt(v) : fallback;
    };

    _syncMLLargeObjectSupport = flag(kLargeObjectSupport);
    _syncMLMaxMsgSize = number(kMaxMsgSize, 0);
    _syncMLNumberOfChangesSupport = flag(kNumberOfChangesSupport);
    _syncMLRefreshFromServerSupport = flag(kRefreshFromServerSupport);
    _syncMLPhotos = flag(kPhotos);
    _syncMLMaxSyncCMDNbInEncodedMsg = number(kMaxSyncCMDNb, 30);
    _syncMLNotesLength = number(kNotesLength, 254);
    _syncMLSyncMLSendDevInf = flag(kSendDevInf);
    _syncMLSendCTCap = flag(kSendCTCap);
    _syncMLAddCRAfterBase64 = flag(kAddCRLF);
    _syncMLInitiatingAlertCmdID = static_cast<long>(toLongLong(value(kAlertCommand)));
    _targetContactsDatabase = text(kContactDatabase);
    _targetCalendarDatabase = text(kCalendarDatabase);
    _targetEventsDatabase = text(kEventsDatabase);
    _targetTasksDatabase = text(kTasksDatabase);
    _targetNotesDatabase = text(kNotesDatabase);
    _targetBookmarksDatabase = text(kBookmarksDatabase);
    _targetEmailsDatabase = text(kEmailsDatabase);
    _targetSMSDatabase = text(kSMSDatabase);
    if (value(kLocalSource).isValid()) {
        // "a/b" gives the list a, b and the name "a". A text without a slash gives a list of one,
        // so the first name and index 0 agree.
        _syncServerArray = text(kLocalSource).split(QLatin1Char('/'));
        _syncServerName = _syncServerArray->value(0);
    }
    if (value(kCharset).isValid())
        _defaultCharset = text(kCharset);
    _syncMLVersionString = text(kVersion);
    _allowedCharsInPhoneNumber = text(kAllowedChars);
    _allDayDefinition = text(kAllDayDefinition);
    _supportsAllDay = flag(kSupportsAllDay);
    _switchToSyncMLCommand = text(kSwitchCommand);
    // Makes an empty command a null string, so a missing and an empty entry look alike to callers.
    if (_switchToSyncMLCommand.isEmpty())
        _switchToSyncMLCommand = QString();
    _prepareATChannel = text(kPrepareATChannel);
    _syncMLIgnoreProperties = value(kIgnoreProperties).toStringList();
    _syncMLIgnoreElements = value(kIgnoreElements).toStringList();

    // Only the exact texts "1.1" and "1.2" give 1 and 2; other texts, and a missing entry, give 3.
    if (_syncMLVersionString == QLatin1String("1.1"))
        _syncMLVersion = 1;
    else if (_syncMLVersionString == QLatin1String("1.2"))
        _syncMLVersion = 2;
    else
        _syncMLVersion = 3;

    _wantedPictSize = QSizeF(platform::values::toDouble(value(kPictWidth)),
                             platform::values::toDouble(value(kPictHeight)));
    _syncMLUseSAN = flag(kUseSAN);
    // Major and minor version share one byte, four bits each: 3.0 is 0x30 and 2.1 is 0x21.
    // Whatever is not exactly "3.0" counts as 2.1.
    _vCardVersion = text(kVCardVersion) == QLatin1String(kVCard30) ? 0x30 : 0x21;
    _maxPictureBytes = static_cast<long>(toLongLong(value(kMaxPictureBytes)));
    if (_maxPictureBytes == 0)
        _maxPictureBytes = kDefaultMaxPictureBytes;

    // One digit per priority; the low four bits of each character.
    const auto priorities = [&text](const char* name, std::array<int, 10>& table) {
        // The position is the priority to translate and the digit its result. "0513" gives 0, 5,
        // 1, 3 and six zeros: the character 5 is 0x35, and its low four bits are 5. Characters
        // after the tenth are ignored.
        table.fill(0);
        const QString digits = text(name);
        for (int i = 0; i < int(table.size()) && i < digits.size(); ++i)
            table[i] = digits.at(i).unicode() & 0x0F;
    };
    priorities(kPriorityForDevice, priorMac2Device);
    priorities(kPriorityForMac, priorDevice2Mac);

    // There is no separate flag here: a positive length limit for task summaries is what tells
    // that the phone has tasks.
    _hasTasks = toInt(value(kMaxLenTaskSummary)) > 0;
    _supportsTimeZone = toInt(value(kSupportsTimeZones)) > 0;
    _firstLastCombi = flag(kFirstLastCombi);
    _copyCompanyToName = flag(kCopyCompanyToName);

    // These limits hold when the row gives no years or gives unusable ones. "1970-2037" narrows
    // them to 1970 and 2037, and "1970" alone moves only the lower one.
    _oldestEventYear = 0;
    _highestEventYear = 2099;
    if (value(kValidEventYears).isValid()) {
        const QStringList years = text(kValidEventYears).split(QLatin1Char('-'));
        const int oldest = platform::values::stringInt(years.value(0));
        if (oldest > _oldestEventYear && oldest < _highestEventYear)
            _oldestEventYear = oldest;
        if (years.size() > 1) {
            const int highest = platform::values::stringInt(years.at(1));
            // Compared with the lower limit accepted just before, so the range cannot turn round:
            // "2000-1990" keeps 2000 and leaves the upper limit at 2099.
            if (highest > _oldestEventYear && highest < 2099)
                _highestEventYear = highest;
        }
    }

    const int birthYear = toInt(value(kOldestBirthYear));
    // Outside 1001 to 2099 the year is replaced: 1000 becomes 1900, while 1001 is kept.
    _oldestBirthYear = (birthYear >= 1001 && birthYear <= 2099) ? birthYear : 1900;

    // Reads the kept row, so it has to come after the row has been stored. The whole class name is
    // compared, so at most one of the three flags below is set.
    const QString connectionClass = protocolClass();
    _usesMotorolaATConnections = connectionClass == QLatin1String(kProtocolClassMotorola);
    _usesSamsungATConnections = connectionClass == QLatin1String(kProtocolClassSamsung);
    _usesLGATConnections = connectionClass == QLatin1String(kProtocolClassLG);
    // Judged by the protocol asked for, also when its values come from the fallback row. One name
    // must match completely, the other is a prefix that covers a family of protocols.
    const bool plainTypes = !(protocol == QLatin1String(kProtocolMotorolaV3)
                              || protocol.startsWith(QLatin1String(kProtocolLGPrefix)));
    _hasEMailTypes = plainTypes;
    _hasURLTypes = plainTypes;
    return 0;
}

// Entries of the same name are overwritten. Call it after setup, which replaces the whole
// dictionary. Fields that setup has already converted are not worked out again; only accessors
// that read the dictionary by name see the new values.
void QVSyncDeviceDescription::setDeviceFieldLengths(const QVariantMap& lengths)
{
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it)
        _syncMLDictionary.insert(it.key(), it.value());
}

QVariant QVSyncDeviceDescription::objectForKey(const QString& name) const
{
    const QVariant v = _syncMLDictionary.value(name);
    // A database null is turned into an invalid value, so callers can treat it like a missing
    // entry with one isValid test.
    if (sqlcryptQuickLiteDatabase::isNullMarker(v))
        return QVariant();
    return v;
}

bool QVSyncDeviceDescription::nonNilBOOLFromDescription(const QString& name) const
{
    const QVariant v = objectForKey(name);
    if (!v.isValid())
        return false;
    // Counts from 1 upwards, unlike the flags converted in setup, which take each value other than
    // 0 as true: -1 is false here and true there.
    return platform::values::toLongLong(v) >= 1;
}

long QVSyncDeviceDescription::nonNilValueFromDescription(const QString& name) const
{
    const QVariant v = objectForKey(name);
    // A missing entry and a stored 0 give the same result; use objectForKey where the difference
    // matters.
    if (!v.isValid())
        return 0;
    return static_cast<long>(platform::values::toLongLong(v));
}

bool QVSyncDeviceDescription::hasCalendar() const
{
    // One of the three is enough, so a phone that syncs only tasks also counts as having a
    // calendar.
    return nonNilBOOLFromDescription(key(kSyncCalendar)) || nonNilBOOLFromDescription(key(kSyncEvents))
           || nonNilBOOLFromDescription(key(kSyncTasks));
}

bool QVSyncDeviceDescription::noEmptyFinalSync() const
{
    return nonNilBOOLFromDescription(key(kNoEmptyFinalSync));
}

QString QVSyncDeviceDescription::protocolClass() const
{
    const QVariant v = objectForKey(key(kProtocolClass));
    // Without an entry the result is empty but not null.
    return v.isValid() ? v.toString() : QString(QLatin1String(""));
}

int QVSyncDeviceDescription::syncMLMaxMsgSize() const
{
    return _syncMLMaxMsgSize == 0 ? kDefaultMaxMsgSize : _syncMLMaxMsgSize;
}

QString QVSyncDeviceDescription::syncServerNameIx(int index) const
{
    // The list exists only if the row names a local source; without it each index gives null, as
    // does an index outside the list.
    if (!_syncServerArray || index < 0 || index >= _syncServerArray->size())
        return QString();
    return _syncServerArray->at(index);
}

QString QVSyncDeviceDescription::defaultCharset() const
{
    // Names shorter than four characters count as no charset: "abc" gives null, "UTF-8" is
    // returned.
    if (_defaultCharset.size() < 4)
        return QString();
    return _defaultCharset;
}

QString QVSyncDeviceDescription::sourceDatabase(int type) const
{
    if (type < 0 || type > 6)
        return QString();
    // Read from the kept row at each call, whereas the target names are fields fixed during setup.
    // The range check above protects the access to the name table.
    const QVariant v = objectForKey(key(kSourceDatabases[type]));
    return v.isValid() ? v.toString() : QString();
}

QString QVSyncDeviceDescription::targetDatabase(int type) const
{
    switch (type) {
    case Contacts: return _targetContactsDatabase;
    case Calendar: return _targetCalendarDatabase;
    case Notes: return _targetNotesDatabase;
    case Bookmarks: return _targetBookmarksDatabase;
    case SMS: return _targetSMSDatabase;
    case Events: return _targetEventsDatabase;
    case Tasks: return _targetTasksDatabase;
    // An unknown type gives a text that is not empty, so an isEmpty test on the result does not
    // detect it.
    default: return QString::fromLatin1(kUnknownDatabase);
    }
}

bool QVSyncDeviceDescription::usesSyncMLForSMS() const
{
    return usesSyncMLForProperty(SMS);
}

bool QVSyncDeviceDescription::usesSyncMLForProperty(int type) const
{
    // Needed before the test below: the placeholder returned for an unknown type is not empty and
    // would count as a database.
    if (type < 0 || type > 6)
        return false;
    // Events and tasks follow the calendar: for types 5 and 6 the calendar's database name
    // decides, and their own names are not looked at.
    if (type == Events || type == Tasks)
        type = Calendar;
    return !targetDatabase(type).isEmpty();
}

bool QVSyncDeviceDescription::has2CalendarDBs() const
{
    // The plain calendar flag is left out on purpose of the test: a phone with only that flag has
    // a calendar according to hasCalendar, but not two databases.
    return nonNilBOOLFromDescription(key(kSyncEvents)) || nonNilBOOLFromDescription(key(kSyncTasks));
}

QVariant QVSyncDeviceDescription::syncSchemaFile() const
{
    return objectForKey(key(kSyncSchemaFile));
}

QVariant QVSyncDeviceDescription::vxFormat() const
{
    return objectForKey(key(kVxFormat));
}

int QVSyncDeviceDescription::macPriorityForDevice(int devicePriority) const
{
    // The table has ten entries, 0 to 9; a priority outside them is translated like 0.
    if (devicePriority < 0 || devicePriority > 9)
        return priorDevice2Mac[0];
    return priorDevice2Mac[devicePriority];
}

int QVSyncDeviceDescription::devicePriorityForMac(int macPriority) const
{
    // The same rule for the opposite direction. With the digits "0513" in the row, priority 1
    // gives 5, and 12 gives the entry for 0.
    if (macPriority < 0 || macPriority > 9)
        return priorMac2Device[0];
    return priorMac2Device[macPriority];
}

bool QVSyncDeviceDescription::isVxFormat(const char* format) const
{
    const QVariant v = vxFormat();
    // The whole text has to match, including upper and lower case; a missing format matches none.
    return v.isValid() && v.toString() == QLatin1String(format);
}

bool QVSyncDeviceDescription::isSamsung() const { return isVxFormat(kVxSamsung); }
bool QVSyncDeviceDescription::isNokia() const { return isVxFormat(kVxNokia); }
bool QVSyncDeviceDescription::isGigaset() const { return isVxFormat(kVxGigaset); }
// This test and the next two compare the protocol name, not the format entry used above, so the
// two groups can give different answers for one phone.
bool QVSyncDeviceDescription::isSamsungAT() const { return _protocol == QLatin1String(kProtocolSamsungAT); }
bool QVSyncDeviceDescription::isSamsungSHP() const { return _protocol == QLatin1String(kProtocolSamsungSHP); }
bool QVSyncDeviceDescription::isSamsungHPE() const { return _protocol == QLatin1String(kProtocolSamsungHPE); }

bool QVSyncDeviceDescription::hasSamsungCategories() const
{
    // Goes by complete protocol names, so a new protocol with such categories has to be added
    // here.
    return _protocol == QLatin1String(kProtocolSamsungSHP) || _protocol == QLatin1String(kProtocolSamsungDragonfly)
           || _protocol == QLatin1String(kProtocolSamsungHPE);
}

bool QVSyncDeviceDescription::usesAnyATConnections() const
{
    // Rests on the flags set at the end of setup, which come from the protocol class and not from
    // the protocol name.
    return _usesMotorolaATConnections || _usesSamsungATConnections || _usesLGATConnections;
}
