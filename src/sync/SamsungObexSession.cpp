/*
 * Runs one sync session with a phone over an AT connection: it counts and loads the records of a
 * property, compares them with the snapshot of the last sync, hands the differences to the session
 * user and writes the user's changes back. The steps form a chain in which a request's answer
 * callback or a delayed call starts the next step, so one request is in flight at a time.
 * _deviceRecords, the snapshot, is updated by the comparison and by confirmed writes, and reaches
 * the disk when the session finalizes. A step that fails to start or is told to stop ends the
 * chain through finishSession.
 */
#include "sync/SamsungObexSession.h"

#include "device/MFDeviceInfo.h"
#include "device/QVSyncDeviceDescription.h"
#include "formats/VCalendar2Dictionary.h"
#include "formats/VCardReader.h"
#include "foundation/NamedLog.h"
#include "foundation/QuickLog.h"
#include "links/ObjectPushCommand.h"
#include "links/SamsungATConnection.h"
#include "phone/DeviceDataManager.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "phone/RawRecordStore.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "sync/QVSessionUser.h"
#include "syncmodel/DeviceDescriptionLimits.h"
#include "syncmodel/QVCommandArray.h"
#include "syncmodel/QVSyncElem.h"
#include "syncmodel/QVSyncElemList.h"
#include "syncmodel/QVVCalendarElem.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QTimer>

namespace {
// Phases handed to setSyncState through reportState. getProgressInPercent reads the current one
// back to pick a fixed percentage for the phases that have no record counter of their own.
constexpr int kSamsungSessionStateStart = 0;
constexpr int kSamsungSessionStateCounting = 1;
constexpr int kSamsungSessionStateReading = 2;
constexpr int kSamsungSessionStateProcessing = 3;
constexpr int kSamsungSessionStateSending = 4;

void samsungSessionLog(const QString& line)
{
    QuickLogToNamedLog(qvlog::kXT, QStringLiteral("%1"), line);
}

// Reads two bytes, high byte first: 01 2C gives 1 * 256 + 44 = 300. The uint8_t casts keep bytes
// from 0x80 up from being sign-extended. There is no bounds check, so the caller must have made
// sure that at + 1 lies inside the data.
int samsungSessionBigEndian16(const QByteArray& data, qsizetype at)
{
    return (uint8_t(data.at(at)) << 8) | uint8_t(data.at(at + 1));
}
} // namespace

// --- the link for the base session ---

QString SamsungObexSessionLink::deviceIdentifier() const
{
    return _connection.deviceIdentifier();
}

int SamsungObexSessionLink::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    return _connection.closeConnection(callback);
}

// --- creation ---

std::unique_ptr<SamsungObexSession> SamsungObexSession::initWithConnection(SamsungATConnection& connection,
                                                                           QVSessionUser* notifier)
{
    // A temporary link, needed just for the description lookup; the session builds its own through
    // SamsungObexSessionLinkHolder.
    SamsungObexSessionLink link(connection);
    std::shared_ptr<QVSyncDeviceDescription> description = findDescription(link);
    MFDevice* device = connection.mfDevice();
    // A phone known by its model row alone: the description it was made with.
    if (!description && device)
        description = device->syncDescription();
    // Both are required: the description goes to the base session, and the environment callbacks
    // below dereference the device without a check.
    if (!description || !device) {
        samsungSessionLog(
            QStringLiteral("SamsungObexSession: no sync description for %1").arg(connection.deviceIdentifier()));
        return nullptr;
    }
    Environment environment;
    DeviceDataManager* manager = device->dataManager();
    OrganizerArchive* archive = manager ? manager->archive() : nullptr;
    // Without an archive the path stays empty. setupRawDataFromFile and saveRawData then do
    // nothing with the disk, and the session runs as a first sync.
    if (archive)
        environment.rawDataPathName = rawrecords::pathFor(archive->pathNameForDeviceSyncData());
    // The callbacks capture the raw device pointer, so the device must outlive the session. The
    // data manager and archive are looked up again on each call, so one that is absent at that
    // moment yields a null list instead of a stale pointer.
    environment.itemList = [device](int property) -> QVSyncElemList* {
        DeviceDataManager* m = device->dataManager();
        OrganizerArchive* a = m ? m->archive() : nullptr;
        return a ? a->storage(property) : nullptr;
    };
    // Without device info the answer is false, so stateReadingDone takes the ordinary comparison
    // and deletes nothing on the phone.
    environment.eraseDeviceData = [device](int property) {
        return device->devInfo() && device->devInfo()->eraseDeviceData(property);
    };
    environment.clearEraseDeviceData = [device](int property) {
        if (device->devInfo())
            device->devInfo()->setEraseDeviceData(false, property);
    };
    return initWithConnection(connection, notifier, std::move(description), std::move(environment));
}

// Takes the description and the environment ready-made, so a session can be built without asking
// the device for them. The environment's callbacks may be empty, since they are tested before use;
// a null description is refused with nullptr.
std::unique_ptr<SamsungObexSession> SamsungObexSession::initWithConnection(
    SamsungATConnection& connection, QVSessionUser* notifier, std::shared_ptr<QVSyncDeviceDescription> description,
    Environment environment)
{
    if (!description)
        return nullptr;
    return std::unique_ptr<SamsungObexSession>(
        new SamsungObexSession(connection, notifier, std::move(description), std::move(environment)));
}

// The link holder has to be constructed before QVBaseSession, because the base session is given
// *_link. The path is copied from the _environment member and not from the parameter, which has
// been moved from by then.
SamsungObexSession::SamsungObexSession(SamsungATConnection& connection, QVSessionUser* notifier,
                                       std::shared_ptr<QVSyncDeviceDescription> description, Environment environment)
    : SamsungObexSessionLinkHolder(connection)
    , QVBaseSession(*_link, notifier, std::move(description))
    , _samsungConnection(connection)
    , _environment(std::move(environment))
    , _rawDataPathName(_environment.rawDataPathName)
{
    // -1 marks a sub-database that has not been counted yet; a real count is 0 or more.
    _subItemCount.fill(-1);
}

// The pre-processing callback is still set here only if it was not answered, because the places
// that answer it clear the pointer with std::exchange first. One still waiting learns that its
// sender is going away.
SamsungObexSession::~SamsungObexSession()
{
    if (_preProcessCallback)
        _preProcessCallback->senderIsDying();
}

// Wraps a step as the answer callback of a new command. The callback holds a weak reference to the
// _alive token, so an answer that arrives after the session was destroyed or detached is dropped
// instead of running on a dead object.
std::shared_ptr<ObjectPushCommand> SamsungObexSession::command(Step step, const QByteArray& data,
                                                               const QVariant& userInfo)
{
    std::weak_ptr<int> alive = _alive;
    return ObjectPushCommand::pushCommandWithDataUserAndCallback(
        ObjectPushCommand::kNothing, data, this,
        [alive, step = std::move(step)](QVDeviceCallback& c) {
            if (!alive.expired())
                step(static_cast<ObjectPushCommand&>(c));
        },
        userInfo, nullptr);
}

// Runs a step from the run loop under the same _alive check as command(). Even with a delay of 0
// the caller returns before the step starts, so a chain of steps does not nest its calls.
void SamsungObexSession::later(double seconds, std::function<void()> step)
{
    std::weak_ptr<int> alive = _alive;
    platform::runloop::performAfterDelay(this, QStringLiteral("samsungSessionStep"), seconds,
                                         [alive, step = std::move(step)] {
                                             if (!alive.expired())
                                                 step();
                                         });
}

// A false from setSyncState means the session is to stop. The session has then already been
// finished with kResultStopped, so a caller that gets false must return at once and start no
// further request.
bool SamsungObexSession::reportState(int state)
{
    if (setSyncState(state))
        return true;
    finishSession(kResultStopped);
    return false;
}

// --- entries ---

int SamsungObexSession::performReadContacts(bool forceSlow)
{
    // The order matters: resetSubTypes picks its list by _property, and setupRawDataFromFile looks
    // at _forceSlow to decide whether the stored snapshot counts.
    _property = 0;
    _forceSlow = forceSlow;
    setupRawDataFromFile();
    resetSubTypes();
    // Returns 0 even when the session was stopped, because reportState has already delivered that
    // result through finishSession.
    if (!reportState(kSamsungSessionStateStart))
        return 0;
    later(0, [this] { stateBeginHighLevelSession(); });
    return 0;
}

// Works like performReadContacts, but with property 1 the session first sends an info request and
// then goes through two sub-databases, 1 and 7.
int SamsungObexSession::performReadCalendarEvents(bool forceSlow)
{
    _property = 1;
    _forceSlow = forceSlow;
    setupRawDataFromFile();
    resetSubTypes();
    if (!reportState(kSamsungSessionStateStart))
        return 0;
    later(0, [this] { stateBeginHighLevelSession(); });
    return 0;
}

// Asks the phone for its contact field limits alone; no snapshot is loaded and no record is read.
// _preprocess makes contactInfoReceived end the session after the answer, and the callback gets
// either the limits or the error status.
int SamsungObexSession::performPreprocessContacts(const std::shared_ptr<QVDeviceCallback>& callback)
{
    _property = 0;
    _preprocess = true;
    _preProcessCallback = callback;
    later(0, [this] { stateGetInfoForContact(); });
    return 0;
}

// Takes over the commands meant for the phone and adds the deletions queued by eraseDeviceItems.
// std::exchange empties that queue, so a second call does not add them again. The total is taken
// after the insertions, because sendNextItemToDevice derives its progress from it.
void SamsungObexSession::setDownloadObjects(std::shared_ptr<QVCommandArray> commands, QVSyncElemList* elemList,
                                            int type)
{
    QVBaseSession::setDownloadObjects(commands, elemList, type);
    _elemsToSend = commands ? std::move(commands) : std::make_shared<QVCommandArray>();
    for (const QString& uri : std::exchange(_deviceDeletionItems, {}))
        _elemsToSend->insertDeleteObject(QVSyncElem::elemForDeletion(uri));
    _elemsToSendTotal = _elemsToSend->count();
}

// Holds the records as read until stateReadingDone, and from then on the add, replace and delete
// actions that the comparison made of them.
QVariantList SamsungObexSession::items() const
{
    return _vcArray;
}

// One-based position for display, capped at the total: with 10 records to read and 3 done it is 4,
// with all 10 done it stays 10, and with nothing to read it is 0.
int SamsungObexSession::indexOfCurrentReadElem() const
{
    if (_vcArray.isEmpty())
        return std::min(_elemsToRead, 1);
    return std::min(int(_vcArray.size()) + 1, _elemsToRead);
}

int SamsungObexSession::indexOfCurrentSendingElem() const
{
    return std::min(int(_elemsSentSoFar) + 1, noOfElemsToSend());
}

// Reading moves from 10 to 45 percent, processing stands at 50 and sending moves from 50 to 95.
// With 50 of 200 records read the result is 25 * 0.35 + 10 = 18.75; with 3 of 8 items sent it is
// 37 * 0.45 + 50 = 66.65, the share having been cut to a whole number first.
float SamsungObexSession::getProgressInPercent() const
{
    if (_weAreSending) {
        const int share = _elemsToSendTotal > 0 ? int(_elemsSentSoFar * 100 / _elemsToSendTotal) : 100;
        return float(share * 0.45 + 50);
    }
    switch (_curSyncState) {
    case kSamsungSessionStateStart:
        return 2;
    case kSamsungSessionStateCounting:
        return 8;
    case kSamsungSessionStateProcessing:
        return 50;
    default:
        break;
    }
    // A negative total means that no count has arrived yet. Together with the zero case below,
    // this also keeps the division from running with a zero or negative divisor.
    if (_elemsToRead < 0)
        return 10;
    if (_elemsToRead == 0)
        return 45;
    return float(int(_vcArray.size() * 100 / _elemsToRead) * 0.35 + 10);
}

// --- identities ---

const QStringList& SamsungObexSession::contactsInfoKeys()
{
    static const QStringList keys{
        QStringLiteral("SyncML.MaxLen_FirstName"),    QStringLiteral("SyncML.MaxLen_LastName"),
        QStringLiteral("SyncML.MaxLen_SecondName"),   QStringLiteral("SyncML.MaxLen_Title"),
        QStringLiteral("SyncML.MaxLen_NameAppendix"), QStringLiteral("SyncML.MaxLen_FullName"),
        QStringLiteral("SyncML.MaxLen_NickName"),     QStringLiteral("SyncML.MaxLen_ReadingName"),
        QStringLiteral("SyncML.MaxNo_PhoneNumbers"),  QStringLiteral("SyncML.MaxLen_PhoneNumber"),
        QStringLiteral("SyncML.MaxNo_Emails"),        QStringLiteral("SyncML.MaxLen_Email"),
        QStringLiteral("SyncML.MaxNo_URLs"),          QStringLiteral("SyncML.MaxLen_URL"),
        QStringLiteral("SyncML.MaxNo_Addresses"),     QStringLiteral("SyncML.MaxLen_POBox"),
        QStringLiteral("SyncML.MaxLen_Street"),       QStringLiteral("SyncML.MaxLen_HouseNo"),
        QStringLiteral("SyncML.MaxLen_City"),         QStringLiteral("SyncML.MaxLen_State"),
        QStringLiteral("SyncML.MaxLen_Zip"),          QStringLiteral("SyncML.MaxLen_Notes"),
        QStringLiteral("SyncML.MaxLen_JobTitle"),     QStringLiteral("SyncML.MaxLen_Company"),
    };
    return keys;
}

// Builds a short text that tells whether two versions are the same contact or appointment;
// compareWithSnapshot uses it to choose between a replacement and a delete with an add. Texts that
// cannot be parsed share one fixed identity per property, so two broken versions under one URI
// count as the same record.
QString SamsungObexSession::getIdentity(const QString& text, int property, const QString& defaultCharset)
{
    if (property == 0) {
        const auto cards = elemsForVCard(text);
        if (!cards || cards->isEmpty())
            return QStringLiteral("--- INVALID VCARD ----");
        const QVariantMap& card = cards->first().map();
        const auto field = [&card](const char* key) { return card.value(QLatin1String(key)).toString(); };
        // The arguments go in with a single arg() call, so a name that itself contains something
        // like %2 is not expanded again.
        return QStringLiteral("%1 %2 %3 %4 %5 [%6]")
            .arg(field("last name"), field("first name"), field("middle name"), field("title"), field("suffix"),
                 field("company name"));
    }
    const QVariantMap dict = VCalendar2Dictionary::dictionaryForVCalendar(text.toUtf8(), defaultCharset);
    if (dict.isEmpty())
        return QStringLiteral("--- INVALID VCALENDAR ----");
    const bool todo = isToDo(dict);
    // Only the first eight characters of the date count: 20240315T090000 becomes 20240315. An
    // event moved to another hour of the same day therefore keeps its identity, while one moved to
    // another day gets a new one.
    const QString day = (todo ? getRawDueDate(dict) : getRawStartDate(dict)).toString().left(8);
    return QStringLiteral("%1-%2-%3")
        .arg(todo ? QStringLiteral("Task") : QStringLiteral("Event"), getSummary(dict), day);
}

QString SamsungObexSession::getIdentity(const QString& text) const
{
    return getIdentity(text, _property, _syncDescription ? _syncDescription->defaultCharset() : QString());
}

// The identities come out in ascending order of the map's keys, since QVariantMap iterates sorted
// by key.
QStringList SamsungObexSession::identityArray(const QVariantMap& records) const
{
    QStringList identities;
    identities.reserve(records.size());
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        identities.append(getIdentity(it.value().toString()));
    return identities;
}

// --- parsing answers ---

QString SamsungObexSession::sourceURI(int subType, int index)
{
    return QString::asprintf("%02d-%d", subType, index);
}

// Accepts exactly two numbers joined by one dash: "07-12" gives 7 and 12, while "12", "-5" and
// "1-2-3" give nothing. The limits of 255 and 65535 let callers cast the parts to uint8_t and
// uint16_t without losing bits.
std::optional<std::pair<int, int>> SamsungObexSession::splitSourceURI(const QString& uri)
{
    const QStringList parts = uri.split(QLatin1Char('-'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    bool okSub = false;
    bool okIndex = false;
    const int sub = parts[0].toInt(&okSub);
    const int index = parts[1].toInt(&okIndex);
    if (!okSub || !okIndex || sub < 0 || sub > 255 || index < 0 || index > 0xFFFF)
        return std::nullopt;
    return std::make_pair(sub, index);
}

// The first value is the capacity, the second the number of stored records: 07 D0 00 96 means 150
// records out of 2000. Bytes after the fourth are ignored; fewer than four give no result.
std::optional<std::pair<int, int>> SamsungObexSession::parseCount(const QByteArray& data)
{
    if (data.size() < 4)
        return std::nullopt;
    return std::make_pair(samsungSessionBigEndian16(data, 0), samsungSessionBigEndian16(data, 2));
}

// Assigns consecutive two-byte values to contactsInfoKeys in order. A short answer is accepted:
// keys without a value stay out of the map, and a single odd byte at the end is ignored. An empty
// answer gives an empty map.
QVariantMap SamsungObexSession::parseContactInfo(const QByteArray& data)
{
    QVariantMap limits;
    const QStringList& keys = contactsInfoKeys();
    qsizetype at = 0;
    for (const QString& key : keys) {
        if (data.size() - at < 2)
            break;
        limits.insert(key, samsungSessionBigEndian16(data, at));
        at += 2;
    }
    return limits;
}

QString SamsungObexSession::decodeRecordText(const QByteArray& bytes, bool* latin1)
{
    // In stateless mode a multi-byte character cut off at the end counts as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy result, and the conversion happens on assignment to the QString.
    // hasError therefore has to be asked after this line.
    QString text = decoder(bytes);
    *latin1 = decoder.hasError();
    // Latin-1 maps each byte to a character, so this fallback cannot fail. A lone E9 byte, invalid
    // as UTF-8, becomes é.
    if (*latin1)
        text = QString::fromLatin1(bytes);
    return text;
}

// A block is a run of records, each with a two-byte index, a two-byte length and that many bytes
// of text. For sub type 1, 00 05 00 03 41 42 43 yields "ABC" under the URI "01-5". A record cut
// short rejects the whole block, while an empty block is valid and gives an empty list.
std::optional<QVariantList> SamsungObexSession::parseLoadBlock(const QByteArray& data, int subType)
{
    QVariantList records;
    qsizetype at = 0;
    while (at < data.size()) {
        if (data.size() - at < 4)
            return std::nullopt;
        const int index = samsungSessionBigEndian16(data, at);
        const int length = samsungSessionBigEndian16(data, at + 2);
        at += 4;
        // Checked before mid(), which would otherwise silently return a shortened text.
        if (data.size() - at < length)
            return std::nullopt;
        bool latin1 = false;
        const QString text = decodeRecordText(data.mid(at, length), &latin1);
        if (latin1)
            samsungSessionLog(
                QStringLiteral("### record %1 is no UTF-8: read as ISO-8859-1").arg(sourceURI(subType, index)));
        at += length;
        records.append(QVariantMap{{QLatin1String(kSourceURI), sourceURI(subType, index)},
                                   {QLatin1String(kVxData), text},
                                   {QLatin1String(kAction), QVCommandArray::kAdd}});
    }
    return records;
}

// --- snapshot ---

void SamsungObexSession::setupRawDataFromFile()
{
    _deviceRecords.clear();
    _isFirstSync = true;
    if (_forceSlow || _rawDataPathName.isEmpty())
        return;
    QVariantMap stored = rawrecords::readDeviceRecords(_rawDataPathName, dbName());
    // The check covers the whole map before anything is taken over, so one bad entry discards the
    // snapshot. Using the remaining entries would give a partial picture of the last sync.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            samsungSessionLog(QStringLiteral("### snapshot entry %1 is no text: first sync").arg(it.key()));
            return;
        }
    }
    if (stored.isEmpty())
        return;
    _deviceRecords = std::move(stored);
    _isFirstSync = false;
}

void SamsungObexSession::saveRawData()
{
    if (_rawDataPathName.isEmpty())
        return;
    rawrecords::writeDeviceRecords(_rawDataPathName, dbName(), _deviceRecords);
    samsungSessionLog(QStringLiteral("RawData saved: %1").arg(_rawDataPathName));
}

// Turns the records read into actions and updates the snapshot in place to match the phone.
// Unchanged texts give no action. For a URI read twice, the second text is compared with the
// first, which is in the snapshot by then.
QVariantList SamsungObexSession::compareWithSnapshot(const QVariantList& read, QVariantMap& snapshot,
                                                     const std::function<QString(const QString&)>& identity,
                                                     const QList<int>& readSubTypes)
{
    QVariantList actions;
    QSet<QString> seen;
    const QString uriKey = QLatin1String(kSourceURI);
    const QString dataKey = QLatin1String(kVxData);
    const QString actionKey = QLatin1String(kAction);
    for (const QVariant& entry : read) {
        const QVariantMap record = entry.toMap();
        const QString uri = record.value(uriKey).toString();
        const QString text = record.value(dataKey).toString();
        seen.insert(uri);
        const auto stored = snapshot.constFind(uri);
        if (stored != snapshot.cend() && stored.value().toString() == text)
            continue;
        if (stored == snapshot.cend()) {
            actions.append(QVariantMap{{uriKey, uri}, {dataKey, text}, {actionKey, QVCommandArray::kAdd}});
        } else if (identity(text).compare(identity(stored.value().toString()), Qt::CaseInsensitive) == 0) {
            actions.append(QVariantMap{{uriKey, uri}, {dataKey, text}, {actionKey, QVCommandArray::kReplace}});
        } else {
            // The phone reused the index for another record: if "01-5" held John Smith and now
            // holds Anna Miller, the old one is deleted and the new one added under the same URI.
            // The delete must come first, or it would hit the new record.
            actions.append(QVariantMap{{uriKey, uri}, {actionKey, QVCommandArray::kDelete}});
            actions.append(QVariantMap{{uriKey, uri}, {dataKey, text}, {actionKey, QVCommandArray::kAdd}});
        }
        // Must stay behind the last use of the stored iterator, since the insertion may invalidate
        // it or change the text it points to.
        snapshot.insert(uri, text);
    }
    // What is left in the snapshot but was not seen has been deleted on the phone. Entries of sub
    // types that were not read are kept: with 1 and 7 read, "08-3" stays without an action. An
    // empty list of sub types counts as everything read, and so does a key that does not split.
    for (auto it = snapshot.begin(); it != snapshot.end();) {
        const auto parts = readSubTypes.isEmpty() ? std::nullopt : splitSourceURI(it.key());
        const bool subTypeRead = !parts || readSubTypes.contains(parts->first);
        if (seen.contains(it.key()) || !subTypeRead) {
            ++it;
            continue;
        }
        actions.append(QVariantMap{{uriKey, it.key()}, {actionKey, QVCommandArray::kDelete}});
        it = snapshot.erase(it);
    }
    return actions;
}

void SamsungObexSession::preprocessSync()
{
    _vcArray = compareWithSnapshot(
        _vcArray, _deviceRecords, [this](const QString& text) { return getIdentity(text); }, _readSubTypes);
}

// Used in place of the comparison when the phone is to be emptied. The URIs read wait in
// _deviceDeletionItems until setDownloadObjects turns them into delete commands, and clearing
// _vcArray means that the session user gets none of these records.
void SamsungObexSession::eraseDeviceItems()
{
    for (const QVariant& entry : std::as_const(_vcArray))
        _deviceDeletionItems.append(entry.toMap().value(QLatin1String(kSourceURI)).toString());
    _vcArray.clear();
}

// --- reading ---

void SamsungObexSession::resetSubTypes()
{
    _subTypes.clear();
    if (_property == 0)
        _subTypes = {1};
    else if (_property == 1)
        _subTypes = {1, 7};
    _readSubTypes = _subTypes;
}

bool SamsungObexSession::takeNextSubType()
{
    if (_subTypes.isEmpty())
        return false;
    _curSubType = uint8_t(_subTypes.takeFirst());
    return true;
}

void SamsungObexSession::logSessionHead()
{
    static const char* const names[] = {"Contacts", "Calendar", "Notes", "Bookmarks", "SMS", "Events", "Tasks"};
    const QString line(80, QLatin1Char('+'));
    const QString name = _property >= 0 && _property <= 6 ? QLatin1String(names[_property]) : QString();
    // The C locale keeps the month names in the log independent of the system language.
    const QString date = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(qint64(platform::Clock::instance().now())),
                                               QStringLiteral("d. MMM yy, HH:mm:ss"));
    samsungSessionLog(line);
    samsungSessionLog(QStringLiteral("Begin sync session for Device: %1\n").arg(_samsungConnection.deviceIdentifier()));
    samsungSessionLog(QStringLiteral("Database: %1\n").arg(name));
    samsungSessionLog(QStringLiteral("Date: %1\n").arg(date));
    samsungSessionLog(line);
}

// For the calendar an info request goes out first. Its answer is just logged, and reading begins
// whatever it contains; the other properties go straight to counting.
void SamsungObexSession::stateBeginHighLevelSession()
{
    logSessionHead();
    if (_property != 1) {
        stateBeginReadingData();
        return;
    }
    auto info = command([this](ObjectPushCommand& c) {
        samsungSessionLog(QStringLiteral("info = %1").arg(QString::fromLatin1(c.dataReceived().toHex(' '))));
        stateBeginReadingData();
    });
    // A nonzero return is taken as a request that did not start, so the session ends here instead
    // of waiting for an answer. The other request steps follow the same pattern.
    const int status = _samsungConnection.requestPropertyInfo(info, _property, QByteArray());
    if (status != 0)
        finishSession(status);
}

// Entered again after each count. For the calendar it counts sub type 1, then 7, then finds the
// list used up, refills it and starts the loading round. Counting comes first so that progress and
// the completeness check know their totals.
void SamsungObexSession::stateBeginReadingData()
{
    if (!takeNextSubType()) {
        samsungSessionLog(QStringLiteral("\n\n#### ITEMS TO READ TOTALLY: %1 ####\n").arg(_elemsToRead));
        resetSubTypes();
        stateProcessNewPropertySubType();
        return;
    }
    if (!reportState(kSamsungSessionStateCounting))
        return;
    const int status = _samsungConnection.requestPropertyCount(
        command([this](ObjectPushCommand& c) { propertyCountFinished(c); }), _property, _curSubType);
    if (status != 0)
        finishSession(status);
}

void SamsungObexSession::propertyCountFinished(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        samsungSessionLog(QStringLiteral("contactsCountFinished received error: %1").arg(command.returnStatus()));
        finishSession(command.returnStatus());
        return;
    }
    const auto count = parseCount(command.dataReceived());
    if (!count) {
        samsungSessionLog(QStringLiteral("Did not receive valid contacts count data"));
        finishSession(kInvalidCount);
        return;
    }
    // The calendar's sub-databases are added up, while contacts take the maximum as it is. If sub
    // type 1 answers 300 and 40 and sub type 7 answers 100 and 5, the maximum becomes 400 and the
    // number of records to read 45.
    const auto [maximum, stored] = *count;
    if (_property == 0 || !_countedFirst)
        _maxItemsCount = maximum;
    else
        _maxItemsCount += maximum;
    if (_environment.itemList) {
        if (QVSyncElemList* list = _environment.itemList(_property))
            list->setMaxItemsOnDevice(_maxItemsCount);
    }
    _itemsCount = stored;
    // Kept per sub-database, because dataLoadFinished checks completeness for each one. The cap
    // keeps a count above 32767 from turning negative in the 16-bit slot.
    _subItemCount[_curSubType] = int16_t(std::min(stored, 0x7FFF));
    _elemsToRead = _countedFirst ? _elemsToRead + stored : stored;
    _countedFirst = true;
    stateBeginReadingData();
}

// Starts loading the next sub-database, with block numbers and the read counter back at 0. With no
// sub type left it closes the connection, which happens for a property that has none to begin
// with.
void SamsungObexSession::stateProcessNewPropertySubType()
{
    if (!takeNextSubType()) {
        quitSession();
        return;
    }
    _reqBlock = 0;
    _curSubRead = 0;
    stateGetAllItems();
}

// Requests the block _reqBlock of the current sub-database. Since the state is reported before
// each block, a stop takes effect between two blocks.
void SamsungObexSession::stateGetAllItems()
{
    if (!reportState(kSamsungSessionStateReading))
        return;
    const int status = _samsungConnection.requestPropertyLoad(
        command([this](ObjectPushCommand& c) { dataLoadFinished(c); }), uint16_t(_reqBlock), _property, _curSubType);
    if (status != 0)
        finishSession(status);
}

void SamsungObexSession::dataLoadFinished(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        finishSession(command.returnStatus());
        return;
    }
    const auto records = parseLoadBlock(command.dataReceived(), _curSubType);
    if (!records) {
        // A partial read must never look whole: the missing records would
        // become deletions on the desktop.
        samsungSessionLog(QStringLiteral("### load answer of %1 bytes: a record runs past its block")
                              .arg(command.dataReceived().size()));
        finishSession(kInvalidLoadData);
        return;
    }
    // Progress is shown record by record, because getProgressInPercent works from the size of
    // _vcArray.
    for (const QVariant& record : *records) {
        _vcArray.append(record);
        if (_notifier)
            _notifier->displayPercent(int(getProgressInPercent()));
    }
    _curSubRead += int(records->size());
    // Per sub-database; a block adding nothing ends the sub-database.
    if (!records->isEmpty() && _curSubRead < _subItemCount[_curSubType]) {
        // With 45 records counted and blocks of 20, 20 and 5, _curSubRead goes 20, 40, 45 and the
        // third block ends the loop. A sub-database counted as empty still gets one request, whose
        // empty answer matches the count of 0.
        ++_reqBlock;
        later(kNextBlockDelay, [this] { stateGetAllItems(); });
        return;
    }
    if (_curSubRead != _subItemCount[_curSubType]) {
        // The records not read would become deletions: the read counts as
        // failed and the snapshot stays as it is.
        samsungSessionLog(QStringLiteral("### sub-database %1: %2 records read, the phone counted %3")
                              .arg(_curSubType)
                              .arg(_curSubRead)
                              .arg(_subItemCount[_curSubType]));
        finishSession(kReadCountMismatch);
        return;
    }
    // The list is tested here because stateProcessNewPropertySubType would answer an empty one by
    // closing the connection, and the records read would not be compared or delivered.
    if (!_subTypes.isEmpty())
        stateProcessNewPropertySubType();
    else
        stateReadingDone();
}

void SamsungObexSession::stateReadingDone()
{
    samsungSessionLog(QStringLiteral("------ reading finished ------\n -- Records: %1 --").arg(_vcArray.size()));
    // _deviceRecords still holds what setupRawDataFromFile loaded, since the comparison comes
    // later. The updated snapshot is written by finalizeSession, so a session that breaks off in
    // between finds the same changes again next time.
    saveRawData();
    if (!reportState(kSamsungSessionStateProcessing))
        return;
    // Wiping the phone needs both a first sync and the flag in the device info. The flag is
    // cleared once the deletions are queued, so the next session does not ask for them again.
    if (_isFirstSync && _environment.eraseDeviceData && _environment.eraseDeviceData(_property)) {
        eraseDeviceItems();
        if (_environment.clearEraseDeviceData)
            _environment.clearEraseDeviceData(_property);
    } else {
        preprocessSync();
    }
    if (_notifier) {
        // The session user reads the actions through items(). A nonzero status ends the session
        // before anything is written to the phone.
        const int status = _notifier->deliverIncomingData(*this);
        if (status != 0) {
            finishSession(status);
            return;
        }
    }
    if (!reportState(kSamsungSessionStateSending))
        return;
    // setDownloadObjects must have run by now. Without it _elemsToSend is null, and deletions
    // queued by eraseDeviceItems are not sent either.
    if (_elemsToSend && _elemsToSend->count() > 0) {
        sendDataToDevice();
        return;
    }
    samsungSessionLog(QStringLiteral("------ No data for device, finish! ------"));
    finalizeSession();
}

// --- pre-processing ---

void SamsungObexSession::stateGetInfoForContact()
{
    ++_reqBlock;
    const int status = _samsungConnection.requestPropertyInfo(
        command([this](ObjectPushCommand& c) { contactInfoReceived(c); }), _property,
        QByteArray(1, char(_reqBlock & 0xFF)));
    if (status != 0) {
        // The pointer is cleared before the callback runs, so neither a nested call nor the
        // destructor can answer it twice.
        if (_preProcessCallback)
            std::exchange(_preProcessCallback, nullptr)->finishWithResult(status, QVariant());
        finishSession(status);
    }
}

// In pre-processing an error goes to both the callback and the session result. Otherwise the
// limits are optional, and loading goes on without them. An answer with no values leaves the
// present _prepDict alone.
void SamsungObexSession::contactInfoReceived(ObjectPushCommand& command)
{
    _reqBlock = 0;
    if (command.returnStatus() != 0) {
        samsungSessionLog(QStringLiteral("contactInfoReceived received error: %1").arg(command.returnStatus()));
        if (_preprocess) {
            if (_preProcessCallback)
                std::exchange(_preProcessCallback, nullptr)->finishWithResult(command.returnStatus(), QVariant());
            finishSession(command.returnStatus());
            return;
        }
    } else {
        QVariantMap limits = parseContactInfo(command.dataReceived());
        if (!limits.isEmpty())
            _prepDict = std::move(limits);
    }
    if (_preprocess) {
        statePreProcessFinished();
        return;
    }
    stateProcessNewPropertySubType();
}

// The callback gets its limits before finishSession runs, so the result is delivered by the time
// the session counts as ended.
void SamsungObexSession::statePreProcessFinished()
{
    if (_preProcessCallback)
        std::exchange(_preProcessCallback, nullptr)->finishWithResult(0, _prepDict);
    finishSession(kResultOK);
}

// --- sending ---

void SamsungObexSession::sendDataToDevice()
{
    // Switches getProgressInPercent from the reading range to the sending range.
    _weAreSending = true;
    samsungSessionLog(
        QStringLiteral("------ Sending data to device ------\n -- Records: %1 --").arg(_elemsToSend->count()));
    sendNextItemToDevice();
}

// The loop of the sending phase: each pass handles one command, and dropProcessed schedules the
// next. The number sent is derived from what is left, so with 8 in total and 5 remaining it is 3.
void SamsungObexSession::sendNextItemToDevice()
{
    const int remaining = _elemsToSend ? _elemsToSend->count() : 0;
    _elemsSentSoFar = _elemsToSendTotal - remaining;
    if (!reportState(kSamsungSessionStateSending))
        return;
    if (remaining == 0) {
        finalizeSession();
        return;
    }
    // Deletions go first, then replacements, then additions, wherever they stand in the list.
    // Deleted records thus make room before getFirstFreeIndexForType looks for a free index.
    for (const QString& wanted : {QVCommandArray::kDelete, QVCommandArray::kReplace, QVCommandArray::kAdd}) {
        for (int i = 0; i < remaining; ++i) {
            if (_elemsToSend->commandAtIndex(i) == wanted) {
                handleSyncCommand(i, wanted);
                return;
            }
        }
    }
    // No command of the three: drop them all, none can be sent.
    samsungSessionLog(QStringLiteral("### No SyncCommand found: %1").arg(_elemsToSend->description()));
    _unsentItems += remaining;
    _elemsToSend->removeAllObjects();
    later(kNextItemDelay, [this] { sendNextItemToDevice(); });
}

// Remembers the index for the answer callbacks, which use it to find the element again. It stays
// valid because the list is not shortened until dropProcessed removes that element.
void SamsungObexSession::handleSyncCommand(int index, const QString& command)
{
    _processedSyncCommand = index;
    if (command == QVCommandArray::kDelete)
        sendDeleteCommand(index);
    else if (command == QVCommandArray::kReplace)
        sendReplaceCommand(index);
    else
        sendAddCommand(index);
}

// Common end of a command that does not end the session, whether it was taken, refused or skipped.
// Without the removal, sendNextItemToDevice would pick the same command again.
void SamsungObexSession::dropProcessed()
{
    if (_elemsToSend && _processedSyncCommand < _elemsToSend->count())
        _elemsToSend->removeElemAndCommandAtIndex(_processedSyncCommand);
    later(kNextItemDelay, [this] { sendNextItemToDevice(); });
}

void SamsungObexSession::sendDeleteCommand(int index)
{
    const auto elem = _elemsToSend->elemAtIndex(index);
    const QString uri = elem ? elem->sourceURI() : QString();
    const auto parts = splitSourceURI(uri);
    if (!parts) {
        samsungSessionLog(QStringLiteral("### Delete: Source URI \"%1\" names no record").arg(uri));
        dropProcessed();
        return;
    }
    // The record leaves the snapshot only when both the status and the phone's own result are 0.
    // After a refused deletion it stays known, so the next read does not report it as a new
    // record.
    const int status = _samsungConnection.sendPropertyDelete(command([this, uri](ObjectPushCommand& c) {
                                                                 if (c.returnStatus() == 0 && c.appParamsAsLong() == 0)
                                                                     _deviceRecords.remove(uri);
                                                                 syncDeleteCommandHandled(c, _processedSyncCommand);
                                                             }),
                                                             uint16_t(parts->second), _property, uint8_t(parts->first));
    if (status != 0)
        finishSession(status);
}

// Two levels of failure: a bad status ends the session, whereas a nonzero application parameter
// means the phone refused this one deletion, which is counted before sending goes on.
void SamsungObexSession::syncDeleteCommandHandled(ObjectPushCommand& command, int)
{
    if (command.returnStatus() != 0) {
        finishSession(command.returnStatus());
        return;
    }
    const long long param = command.appParamsAsLong();
    if (param != 0) {
        samsungSessionLog(QStringLiteral("\n*********\n** AppParam (Deleting) BAD: %1\n*********\n").arg(param));
        ++_deleteErrorCount;
    }
    dropProcessed();
}

void SamsungObexSession::sendReplaceCommand(int index)
{
    const auto elem = _elemsToSend->elemAtIndex(index);
    const QString uri = elem ? elem->sourceURI() : QString();
    const auto parts = splitSourceURI(uri);
    if (!parts) {
        samsungSessionLog(QStringLiteral("### Replace: Source URI \"%1\" names no record").arg(uri));
        ++_unsentItems;
        dropProcessed();
        return;
    }
    // A null elem cannot get here: its URI is the empty string, which splitSourceURI rejects
    // above.
    const QByteArray text = deviceText(*elem);
    const int status = _samsungConnection.sendPropertyReplace(
        command([this](ObjectPushCommand& c) { syncCommandHandled(c); }, text), uint16_t(parts->second), _property,
        uint8_t(parts->first));
    if (status != 0)
        finishSession(status);
}

// Shared evaluation of replace and add answers. For SessionEnded, finishSession has already been
// called and the caller must just return; for Refused, the item is counted as unsent and the
// session continues.
SamsungObexSession::WriteAnswer SamsungObexSession::writeAnswer(ObjectPushCommand& command)
{
    if (command.returnStatus() != 0) {
        finishSession(command.returnStatus());
        return WriteAnswer::SessionEnded;
    }
    const long long param = command.appParamsAsLong();
    if (param == 0)
        return WriteAnswer::Taken;
    samsungSessionLog(QStringLiteral("\n*********\n** AppParam BAD: %1\n*********\n").arg(param));
    // The phone kept what it had: the change did not reach it.
    ++_unsentItems;
    return WriteAnswer::Refused;
}

// The element writes its text within the limits taken from the sync description; the result is
// sent as UTF-8.
QByteArray SamsungObexSession::deviceText(QVSyncElem& elem) const
{
    return elem.vxDataForDevice(std::make_shared<DeviceDescriptionLimits>(_syncDescription)).toString().toUtf8();
}

// Taken and refused replacements both drop the element and go on. The element's URI changes only
// if the command carried a new one in its user info.
void SamsungObexSession::syncCommandHandled(ObjectPushCommand& command)
{
    if (writeAnswer(command) == WriteAnswer::SessionEnded)
        return;
    const QString newURI = command.getUserInfo().toMap().value(QLatin1String(kNewSourceURI)).toString();
    if (!newURI.isEmpty() && _elemsToSend && _processedSyncCommand < _elemsToSend->count()) {
        if (auto elem = _elemsToSend->elemAtIndex(_processedSyncCommand))
            elem->setSourceURI(newURI);
    }
    dropProcessed();
}

// Chooses the sub-database for a new record. To-dos use 7, which is also read; memos use 8, which
// resetSubTypes does not list, so their snapshot entries rely on the sub type check in
// compareWithSnapshot. For another property, -1 makes sendAddCommand give up on the rest.
int SamsungObexSession::getTypeForSyncElem(const QVSyncElem& elem) const
{
    if (_property == 0)
        return 1;
    if (_property == 1) {
        if (const auto* event = dynamic_cast<const QVVCalendarElem*>(&elem)) {
            if (event->isToDo())
                return 7;
            if (event->isMemo())
                return 8;
        }
        return 1;
    }
    return -1;
}

// Finds the lowest unused index: with "01-0", "01-1" and "01-3" known, the result is 2. The
// element list decides if there is one, otherwise the snapshot does. Indexes stop at 65535, the
// largest that fits the two bytes used for them, and -1 means that no place is left.
int SamsungObexSession::getFirstFreeIndexForType(int subType) const
{
    const int maximum = _syncElemList ? _syncElemList->maxItemsOnDevice() : _maxItemsCount;
    for (int index = 0; index < maximum && index <= 0xFFFF; ++index) {
        const QString uri = sourceURI(subType, index);
        const bool known = _syncElemList ? _syncElemList->indexOfObjectWithURI(uri) >= 0 : _deviceRecords.contains(uri);
        if (!known)
            return index;
    }
    return -1;
}

void SamsungObexSession::sendAddCommand(int index)
{
    const auto elem = _elemsToSend->elemAtIndex(index);
    const int subType = elem ? getTypeForSyncElem(*elem) : -1;
    const int guess = subType >= 0 ? getFirstFreeIndexForType(subType) : -1;
    // Deletions and replacements are through by the time an addition is picked, so clearing the
    // list here loses none of them.
    if (guess < 0) {
        // The phone is full: what is left stays unsent.
        _unsentItems += _elemsToSend->count();
        samsungSessionLog(QStringLiteral("### phone full: %1 items unsent").arg(_elemsToSend->count()));
        _elemsToSend->removeAllObjects();
        later(kNextItemDelay, [this] { sendNextItemToDevice(); });
        return;
    }
    const QByteArray text = deviceText(*elem);
    // The index is provisional and is used if the phone's answer names none. The kSyncElem entry
    // carries the sub type number, not the element.
    const QVariantMap userInfo{{QLatin1String(kNewSourceURI), sourceURI(subType, guess)},
                               {QLatin1String(kSyncElem), subType}};
    const int status = _samsungConnection.sendPropertyAdd(
        command([this](ObjectPushCommand& c) { addCommandHandled(c); }, text, userInfo), _property, uint8_t(subType));
    if (status != 0)
        finishSession(status);
}

void SamsungObexSession::addCommandHandled(ObjectPushCommand& command)
{
    switch (writeAnswer(command)) {
    case WriteAnswer::SessionEnded:
        return;
    case WriteAnswer::Refused:
        dropProcessed();
        return;
    case WriteAnswer::Taken:
        break;
    }
    const QVariantMap userInfo = command.getUserInfo().toMap();
    const int subType = userInfo.value(QLatin1String(kSyncElem)).toInt();
    QString uri = userInfo.value(QLatin1String(kNewSourceURI)).toString();
    const QByteArray& answer = command.dataReceived();
    // The phone's own index wins over the guess: an answer of 00 0C for sub type 7 gives "07-12".
    if (answer.size() >= 2) {
        uri = sourceURI(subType, samsungSessionBigEndian16(answer, 0));
    } else {
        samsungSessionLog(QStringLiteral("### create answer without index: taking %1").arg(uri));
    }
    const auto parts = splitSourceURI(uri);
    auto elem = _elemsToSend && _processedSyncCommand < _elemsToSend->count()
        ? _elemsToSend->elemAtIndex(_processedSyncCommand)
        : nullptr;
    if (elem)
        elem->setSourceURI(uri);
    if (!parts) {
        dropProcessed();
        return;
    }
    // Reads the new record back, so that the snapshot holds the text as the phone stored it;
    // comparing against the text sent could show a change at the next sync. this-> is needed
    // because the parameter hides the method command().
    const int status = _samsungConnection.requestPropertyRead(
        this->command([this](ObjectPushCommand& c) { readFinished(c); }, {},
                      QVariantMap{{QLatin1String(kSourceURI), uri}}),
        uint16_t(parts->second), _property, uint8_t(parts->first));
    // The record is already on the phone, so a read that cannot start does not end the session.
    // The URI stays out of the snapshot, and the next comparison treats the record as new.
    if (status != 0) {
        samsungSessionLog(QStringLiteral("\n### Error readFinished %1").arg(qint64(status), 0, 16));
        dropProcessed();
    }
}

// Only a non-empty text with a known URI enters the snapshot. The error cases are logged, and each
// path goes on to the next item, so a failed read-back does not stop the sending.
void SamsungObexSession::readFinished(ObjectPushCommand& command)
{
    const QString uri = command.getUserInfo().toMap().value(QLatin1String(kSourceURI)).toString();
    if (command.returnStatus() != 0) {
        samsungSessionLog(QStringLiteral("\n### Error readFinished %1").arg(qint64(command.returnStatus()), 0, 16));
    } else if (uri.isEmpty()) {
        samsungSessionLog(
            QStringLiteral("\n### Error readFinished, sourceURI missing for:\n%1").arg(command.description()));
    } else if (command.dataReceived().isEmpty()) {
        samsungSessionLog(QStringLiteral("\n### Error readFinished, data is missing for new SourceURI %1").arg(uri));
    } else {
        bool latin1 = false;
        const QString text = decodeRecordText(command.dataReceived(), &latin1);
        _deviceRecords.insert(uri, text);
        samsungSessionLog(
            QStringLiteral("\n-> readFinished did reload the Data for new SourceURI[%1] = \n%2\n").arg(uri, text));
    }
    dropProcessed();
}

// --- ending ---

void SamsungObexSession::finalizeSession()
{
    saveRawData();
    finishSession(kResultOK);
}

// Replacing the token expires the weak references held by steps and answers already under way, so
// they do nothing when they fire. The notifier becomes null, which is why its uses are guarded by
// a check.
void SamsungObexSession::detachFromJob()
{
    _alive = std::make_shared<int>(0);
    _notifier = nullptr;
}

// Ends the session by closing the connection, without writing the snapshot. The result comes from
// the close answer through sessionDone, or directly from the status if the close could not be
// started.
void SamsungObexSession::quitSession()
{
    std::weak_ptr<int> alive = _alive;
    auto callback = QVDeviceCallback::commandObject(this,
                                                    [this, alive](QVDeviceCallback& c) {
                                                        if (!alive.expired())
                                                            sessionDone(c);
                                                    },
                                                    {});
    const int status = _samsungConnection.closeConnection(callback);
    if (status != 0)
        stopSessionFinished(status);
}

void SamsungObexSession::sessionDone(QVDeviceCallback& callback)
{
    finishSession(callback.returnStatus());
}

void SamsungObexSession::stopSessionFinished(int status)
{
    finishSession(status);
}

// If the close cannot be started, the callback is finished here with the same status that is
// returned, so a caller waiting on the callback is not left without an answer.
int SamsungObexSession::closeConnection(const std::shared_ptr<QVDeviceCallback>& callback)
{
    const int status = _samsungConnection.closeConnection(callback);
    if (status != 0 && callback)
        callback->finishWithResult(status, QVariant());
    return status;
}
