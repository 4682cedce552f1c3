/*
 * Reads phone models and sync protocols from the device database and fills the gaps of a model
 * from the model it inherits from. A lookup fetches one row, drops its NULL fields and, if the row
 * names a parent, fetches that parent's settings recursively and merges them under the child's own
 * values. A parent that cannot be resolved raises platform::Exception, which the list queries
 * catch row by row. One open database is shared, and a generation counter tells caches when it has
 * been replaced or released. openDB() must succeed before an instance is queried.
 */
#include "device/qvDeviceDB.h"

#include "device/DeviceDBPassPhrase.h"
#include "device/DeviceLog.h"
#include "platform/Exception.h"
#include "platform/Values.h"

#include <QDebug>
#include <utility>

namespace marvesto_paths {
// Where the build wrote the device database (a unit generated with the build).
QString deviceDatabaseFile();
} // namespace marvesto_paths

namespace {

// Queries. Values from outside (ids, identifications, protocol names) are
// bound as parameters; each "?" stands where the value is compared as text.
constexpr const char kQueryByID[] = "SELECT * FROM Dorvanti WHERE DEVICE_ID = ? LIMIT 1";
constexpr const char kQueryByIdentification[] = "SELECT * FROM Dorvanti WHERE Identification = ? LIMIT 1";
constexpr const char kQueryByUSBNumbers[] =
    "SELECT * FROM Dorvanti WHERE USB_Vendor = ? AND (DT_USB_Model = ? OR PS_USB_Model = ?) LIMIT 1";
constexpr const char kQueryUSBModels[] = "SELECT * FROM Dorvanti WHERE USB_Vendor > 0 AND DT_USB_Model > 0";
constexpr const char kQuerySyncProtocol[] = "SELECT * FROM SyncML WHERE SyncMLProtocol = ? LIMIT 1";
constexpr const char kQueryMarvestoLG[] =
    "SELECT * FROM Dorvanti WHERE OfficiallyReleased = '1' AND supportsTarnexLG = '1'";
constexpr const char kQueryMarvestoSamsung[] =
    "SELECT * FROM Dorvanti WHERE OfficiallyReleased = '1' AND supportsTarnexSamsung = '1'";
constexpr const char kQueryDorvanti[] =
    "SELECT * FROM Dorvanti WHERE OfficiallyReleased = '1' AND supportsDorvanti = '1'";
constexpr const char kQuerySovrane[] =
    "SELECT * FROM Dorvanti WHERE OfficiallyReleased = '1' AND supportsSovrane = '1'";
constexpr const char kQueryBrellin[] =
    "SELECT * FROM Dorvanti WHERE Manufacturer = 'Gigaset' AND Model != ''AND Model != 'DX600A isdn'";

constexpr const char kKeyInheritsFrom[] = "Dorvanti.InheritsFrom";
constexpr const char kKeyIdentification[] = "Dorvanti.Identification";
constexpr const char kKeyDeviceID[] = "Dorvanti.DEVICE_ID";
constexpr const char kKeyOfficiallyReleased[] = "Dorvanti.OfficiallyReleased";
constexpr const char kKeyIgnoreElements[] = "SyncML.IgnoreElements";
constexpr const char kKeyIgnoreProperties[] = "SyncML.IgnoreProperties";
// As a model's own value this blocks the parent's: it is not empty, so the merge keeps it, and
// stripRejectedFields() then removes the field. With A=5 in the parent and A=- in the child, the
// result has no A.
constexpr const char kRejectedValue[] = "-";

constexpr const char kOpenFailedLog[] = "Trouble when opening the data file. Make sure the path is valid. Error: %1";
constexpr const char kQueryProblemLog[] = "quor database problem: %1";
constexpr const char kMissingParentText[] = "getSettingsForDevice: Missing inherited dictionary: %1";
constexpr const char kInheritanceNotFoundLog[] = "Inheritance %1 not found:";

// A parent chain deeper than this is broken data.
constexpr int kMaxInheritanceDepth = 32;

std::shared_ptr<qvDeviceDB>& sharedSlot()
{
    static std::shared_ptr<qvDeviceDB> shared;
    return shared;
}

quint64& generationSlot()
{
    static quint64 generation = 0;
    return generation;
}

QString& pathOverride()
{
    static QString path;
    return path;
}

QString parentOf(const QVariantMap& row)
{
    const QVariant parent = row.value(QLatin1String(kKeyInheritsFrom));
    if (!parent.isValid() || sqlcryptQuickLiteDatabase::isNullMarker(parent))
        return QString();
    return parent.toString();
}

[[noreturn]] void raiseMissingParent(const QString& parent)
{
    throw platform::Exception(QString::fromLatin1(qvDeviceDB::kMissingParentException),
                              QString::fromLatin1(kMissingParentText).arg(parent));
}

// The first row of a query without its NULL values; empty when there is none.
QVariantMap firstRow(sqlcryptQuickLiteDatabase* db, const char* sql, const QVariantList& bindings)
{
    if (!db)
        return {};
    const auto rows = db->performQuery(QString::fromLatin1(sql), bindings);
    // No result and zero rows both come back as an empty map, so callers cannot tell a failed
    // query from a missing row.
    if (!rows || rows->rowCount() == 0)
        return {};
    return qvDeviceDB::stripDictionary(rows->valuesForRow(0));
}

// Splits at commas, drops whitespace in front of each element and leaves out empty ones: "A, B,,C"
// becomes A, B and C. Whitespace after an element stays part of it.
QStringList splitList(const QString& text)
{
    QStringList elements;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        int start = 0;
        while (start < part.size() && part.at(start).isSpace())
            ++start;
        const QString element = part.mid(start);
        if (!element.isEmpty())
            elements.append(element);
    }
    return elements;
}

} // namespace

// Opens the database on first use. A failed open is not stored, so the result is null and the next
// call tries again.
std::shared_ptr<qvDeviceDB> qvDeviceDB::sharedDeviceDB()
{
    auto& shared = sharedSlot();
    if (!shared) {
        auto db = std::make_shared<qvDeviceDB>();
        if (db->openDB())
            shared = std::move(db);
    }
    return shared;
}

std::shared_ptr<qvDeviceDB> qvDeviceDB::qvDeviceDBWithPath(const QString& path)
{
    auto db = std::make_shared<qvDeviceDB>();
    if (!db->openDB(path))
        return nullptr;
    auto& shared = sharedSlot();
    // Only an already open shared database is replaced; without one, the new database belongs to
    // the caller alone and the generation stays as it is.
    if (shared && shared != db) {
        shared = db;
        ++generationSlot();
    }
    return db;
}

// Drops only the reference held here; others who hold the database keep it alive. The counter
// rises even if nothing was open.
void qvDeviceDB::releaseSharedDeviceDB()
{
    sharedSlot().reset();
    ++generationSlot();
}

quint64 qvDeviceDB::sharedGeneration()
{
    return generationSlot();
}

bool qvDeviceDB::sharedDatabaseChanged(quint64& seen)
{
    // Compares the caller's old number with the current one and stores the current one in the same
    // step. With seen at 2 and the generation at 3 the answer is true and seen becomes 3; asked
    // again, it is false. Each cache therefore needs a counter of its own.
    return std::exchange(seen, generationSlot()) != generationSlot();
}

QString qvDeviceDB::defaultDatabasePath()
{
    // The first path that is not empty wins: the one set by the program, then the environment
    // variable, then the one from the build.
    if (!pathOverride().isEmpty())
        return pathOverride();
    const QString fromEnvironment = qEnvironmentVariable("MARVESTO_DEVICE_DB");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return marvesto_paths::deviceDatabaseFile();
}

// Takes effect at the next openDB() without a path; a shared database already open stays in use
// until it is replaced or released. An empty path removes the override.
void qvDeviceDB::setDefaultDatabasePath(const QString& path)
{
    pathOverride() = path;
}

qvDeviceDB::qvDeviceDB() = default;
qvDeviceDB::~qvDeviceDB() = default;

// After a failure _db is still set, so go by the result and not by _db; sharedDeviceDB() and
// qvDeviceDBWithPath() both drop the object then.
bool qvDeviceDB::openDB(const QString& path)
{
    const QByteArray passPhrase = deviceDBPassPhrase();
    const QString file = path.isEmpty() ? defaultDatabasePath() : path;
    _db = sqlcryptQuickLiteDatabase::databaseWithFile(file);
    _db->setPassPhrase(passPhrase);
    if (_db->open())
        return true;
    qCWarning(lcDevice).noquote() << QString::fromLatin1(kOpenFailedLog).arg(_db->lastError());
    return false;
}

QString qvDeviceDB::deviceIDText(const QVariant& deviceID)
{
    const int value = platform::values::toInt(deviceID);
    // Numbers up to 9999 are raised by 10000, so 12 becomes "10012" and finds the same row as
    // 10012, which is passed on as it is.
    if (value <= 9999)
        return QString::number(value + 10000);
    return deviceID.toString();
}

QVariantMap qvDeviceDB::getDictForDeviceByID(const QVariant& deviceID)
{
    if (!_db)
        return {};
    const QVariantMap row = firstRow(_db.get(), kQueryByID, {deviceIDText(deviceID)});
    if (row.isEmpty())
        qCWarning(lcDevice).noquote() << QString::fromLatin1(kQueryProblemLog).arg(_db->lastError());
    return row;
}

QVariantMap qvDeviceDB::getDictForDevice(const QString& identification)
{
    return firstRow(_db.get(), kQueryByIdentification, {identification});
}

QVariantMap qvDeviceDB::getDictForVendorModel(int vendor, int model)
{
    // Bound twice, because the product number may stand in either of two columns. Vendor and
    // product go in as decimal text.
    const QString product = QString::number(model);
    return firstRow(_db.get(), kQueryByUSBNumbers, {QString::number(vendor), product, product});
}

// The chain lists the models visited so far, beginning with the model asked for, and runs by
// reference through the recursion with settingsForDevice(). It starts with one name and a size
// above 32 raises, so at most 32 parents are followed. The name is appended before going deeper,
// so that the next level can see a loop: A to B to A stops when A comes up again.
QVariantMap qvDeviceDB::parentSettings(const QString& parent, QStringList& chain)
{
    // A parent already on the chain (a model naming itself, or a loop) would
    // never end; it counts as missing.
    if (chain.contains(parent) || chain.size() > kMaxInheritanceDepth)
        raiseMissingParent(parent);
    chain.append(parent);
    QVariantMap settings = settingsForDevice(parent, chain);
    if (settings.isEmpty())
        raiseMissingParent(parent);
    return settings;
}

// Starts a new chain at the row's own Identification, so a parent that leads back to this row is
// caught. Fields the row sets to "-" are still in the result; inheritFoundDevice() removes them.
QVariantMap qvDeviceDB::mergedWithParent(const QVariantMap& row, const QString& parent)
{
    QStringList chain{row.value(QLatin1String(kKeyIdentification)).toString()};
    return MergeDictionaryWithInheritance(row, parentSettings(parent, chain));
}

QVariantMap qvDeviceDB::settingsForDevice(const QString& identification, QStringList& chain)
{
    const QVariantMap row = getDictForDevice(identification);
    if (row.isEmpty())
        return {};
    const QString parent = parentOf(row);
    if (parent.isEmpty())
        return row;
    // Stripping at each level that has a parent means that a field refused here is not passed on
    // to models inheriting from this one.
    return stripRejectedFields(MergeDictionaryWithInheritance(row, parentSettings(parent, chain)));
}

QVariantMap qvDeviceDB::getSettingsForDevice(const QString& identification)
{
    QStringList chain{identification};
    return settingsForDevice(identification, chain);
}

QVariantMap qvDeviceDB::getSettingsForDeviceByID(const QVariant& deviceID)
{
    const QVariantMap row = getDictForDeviceByID(deviceID);
    // A row without a parent, or no row at all, has to return here, because inheritFoundDevice()
    // answers such a row with an empty map.
    if (parentOf(row).isEmpty())
        return row;
    return inheritFoundDevice(row);
}

QVariantMap qvDeviceDB::getSettingsForIdentification(const QString& identification)
{
    const QVariantMap row = getDictForDevice(identification);
    if (row.isEmpty())
        return {};
    // A model with a device ID is fetched again by that ID, so it takes the same path as a direct
    // request by ID.
    const int deviceID = platform::values::toInt(row.value(QLatin1String(kKeyDeviceID)));
    if (deviceID != 0)
        return getSettingsForDeviceByID(deviceID);
    return inheritFoundDevice(row);
}

QVariantMap qvDeviceDB::getSettingsForVendorModel(int vendor, int model)
{
    const QVariantMap row = getDictForVendorModel(vendor, model);
    const QString parent = parentOf(row);
    if (parent.isEmpty())
        return row;
    return mergedWithParent(row, parent);
}

QVariantMap qvDeviceDB::getSettingsForOfficiallyReleasedDeviceByID(const QVariant& deviceID)
{
    QVariantMap settings = getSettingsForDeviceByID(deviceID);
    if (!settings.contains(QLatin1String(kKeyOfficiallyReleased)))
        return {};
    return settings;
}

QVariantMap qvDeviceDB::inheritFoundDevice(const QVariantMap& row)
{
    const QString parent = parentOf(row);
    if (parent.isEmpty())
        return {};
    return stripRejectedFields(mergedWithParent(row, parent));
}

QVariantMap qvDeviceDB::getSyncMLParams(const QString& protocol)
{
    return getSyncMLParamsInDB(protocol, _db.get());
}

QVariantMap qvDeviceDB::getSyncMLParamsInDB(const QString& protocol, sqlcryptQuickLiteDatabase* db)
{
    QVariantMap row = firstRow(db, kQuerySyncProtocol, {protocol});
    // The comma-separated text is replaced by a string list under the same key; an absent key
    // stays absent.
    for (const char* key : {kKeyIgnoreElements, kKeyIgnoreProperties}) {
        const QString name = QString::fromLatin1(key);
        auto it = row.find(name);
        if (it != row.end())
            *it = splitList(it->toString());
    }
    return row;
}

// No value means that no database is set or the query failed, while an empty list means that it
// ran and found nothing. The rows come without the fields of their parents.
std::optional<QVariantList> qvDeviceDB::getUSBDevices()
{
    if (!_db)
        return std::nullopt;
    const auto rows = _db->performQuery(QString::fromLatin1(kQueryUSBModels));
    if (!rows)
        return std::nullopt;
    QVariantList devices;
    for (int i = 0; i < rows->rowCount(); ++i)
        devices.append(stripDictionary(rows->valuesForRow(i)));
    return devices;
}

QVariantList qvDeviceDB::getAllDevicesWithQuery(const QString& sql)
{
    return getAllDevicesWithQuery(sql, _db.get());
}

QVariantList qvDeviceDB::getAllDevicesWithQuery(const QString& sql, sqlcryptQuickLiteDatabase* db)
{
    QVariantList devices;
    if (!db)
        return devices;
    const auto rows = db->performQuery(sql);
    if (!rows)
        return devices;
    for (int i = 0; i < rows->rowCount(); ++i) {
        QVariantMap row = stripDictionary(rows->valuesForRow(i));
        const QString parent = parentOf(row);
        if (!parent.isEmpty()) {
            // mergedWithParent() throws before the assignment, so the row keeps its own values and
            // is still listed; one broken model does not cost the whole list.
            try {
                row = mergedWithParent(row, parent);
            } catch (const platform::Exception&) {
                qCWarning(lcDevice).noquote() << QString::fromLatin1(kInheritanceNotFoundLog).arg(parent);
            }
        }
        devices.append(row);
    }
    return devices;
}

QVariantList qvDeviceDB::getAllDevicesMarvestoLG()
{
    return getAllDevicesWithQuery(QString::fromLatin1(kQueryMarvestoLG));
}

QVariantList qvDeviceDB::getAllDevicesMarvestoSamsung()
{
    return getAllDevicesWithQuery(QString::fromLatin1(kQueryMarvestoSamsung));
}

QVariantList qvDeviceDB::getAllDevicesDorvanti()
{
    return getAllDevicesWithQuery(QString::fromLatin1(kQueryDorvanti));
}

QVariantList qvDeviceDB::getAllDevicesSovrane()
{
    return getAllDevicesWithQuery(QString::fromLatin1(kQuerySovrane));
}

QVariantList qvDeviceDB::getAllDevicesBrellin()
{
    return getAllDevicesWithQuery(QString::fromLatin1(kQueryBrellin));
}

// Starts with the child and lets the parent fill fields that are absent, NULL or empty text. A
// child with A=1 and an empty B and a parent with A=2, B=3, C=4 give A=1, B=3, C=4.
QVariantMap qvDeviceDB::MergeDictionaryWithInheritance(const QVariantMap& child, const QVariantMap& parent)
{
    QVariantMap result = child;
    // Removed so that the merged map does not name a parent that is already worked in.
    result.remove(QLatin1String(kKeyInheritsFrom));
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        if (!it.value().isValid())
            continue;
        const QVariant own = result.value(it.key());
        const bool ownIsEmpty = !own.isValid() || sqlcryptQuickLiteDatabase::isNullMarker(own)
                                || own.toString().isEmpty();
        if (ownIsEmpty)
            result.insert(it.key(), it.value());
    }
    return stripDictionary(result);
}

// After this a missing key stands for NULL, which is why other methods test with contains() or
// isValid().
QVariantMap qvDeviceDB::stripDictionary(const QVariantMap& row)
{
    QVariantMap stripped;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!sqlcryptQuickLiteDatabase::isNullMarker(it.value()))
            stripped.insert(it.key(), it.value());
    }
    return stripped;
}

QVariantMap qvDeviceDB::stripRejectedFields(const QVariantMap& row)
{
    QVariantMap stripped;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const QVariant& value = it.value();
        // Only text that is exactly "-" counts; the type is tested first, so numbers and lists are
        // kept without being converted.
        const bool rejected = value.typeId() == QMetaType::QString && value.toString() == QLatin1String(kRejectedValue);
        if (!rejected)
            stripped.insert(it.key(), value);
    }
    return stripped;
}
