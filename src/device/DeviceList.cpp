/*
 * Keeps two lists of phones in memory and mirrors them into the user defaults. The constructor
 * loads both through readList, sets up what is missing and raises an old version number. Later
 * changes go through prependTo, writeInto or removeFrom, which alter the list in memory and then
 * put the whole list back; the public method finishes with synchronize. Lookups by serial give an
 * index, or -1, and an index holds only until the next insert or removal.
 */
#include "device/DeviceList.h"

#include "device/DeviceLog.h"

#include "platform/UserDefaults.h"
#include "platform/Values.h"

#include <QVariantList>

namespace {

constexpr const char kKeySerialNo[] = "Common.SerialNo";
constexpr const char kKeyBackupDevice[] = "Common.BackupDevice";

// A null entry becomes an empty dictionary, so the stored list keeps the length and order of the
// one in memory.
QVariantList toVariantList(const QList<DeviceList::Entry>& list)
{
    QVariantList stored;
    stored.reserve(list.size());
    for (const auto& entry : list)
        stored.append(entry ? *entry : QVariantMap());
    return stored;
}

// False for a missing list as well, so the -1 of a failed lookup can be passed straight on as an
// index.
bool isIndexIn(const std::optional<QList<DeviceList::Entry>>& list, int index)
{
    return list && index >= 0 && index < list->size();
}

DeviceList::Entry entryAt(const std::optional<QList<DeviceList::Entry>>& list, int index)
{
    return isIndexIn(list, index) ? list->at(index) : nullptr;
}

} // namespace

DeviceList& DeviceList::sharedDeviceList()
{
    static DeviceList shared(platform::UserDefaults::standard());
    return shared;
}

// The history list is settled before the version check. When no history was stored, a known list
// that the check then discards has already been copied into the archive.
DeviceList::DeviceList(platform::UserDefaults& defaults)
    : m_defaults(defaults)
{
    _deviceList = createMutableDevicesList();
    _historyDeviceList = createMutableHistoryDevicesList();
    if (!_historyDeviceList) {
        // Each copy is a dictionary of its own. Sharing the pointers would let later changes to a
        // known phone alter its archived entry too.
        QList<Entry> copies;
        if (_deviceList) {
            for (const auto& entry : *_deviceList)
                copies.append(std::make_shared<QVariantMap>(*entry));
        }
        // Stored even when empty, so the next launch finds a history list and does not copy the
        // known phones again.
        _historyDeviceList = copies;
        putList(kHistoryDevicesKey, _historyDeviceList);
    }

    if (_deviceList) {
        const int major = m_defaults.integer(QString::fromLatin1(kVersionMajorKey));
        const int minor = m_defaults.integer(QString::fromLatin1(kVersionMinorKey));
        // A negative major number discards the known list and leads into the set-up below. A minor
        // number under 28, such as 27, only raises the stored number; the entries stay as they
        // are.
        if (major < 0) {
            _deviceList.reset();
        } else if (minor < kVersionMinor) {
            m_defaults.setObject(QString::fromLatin1(kVersionMinorKey), kVersionMinor);
            _isDirty = true;
        }
    }
    if (!_deviceList) {
        _deviceList = QList<Entry>();
        m_defaults.setObject(QString::fromLatin1(kDevicesKey), QVariantList());
        m_defaults.setObject(QString::fromLatin1(kVersionMajorKey), kVersionMajor);
        m_defaults.setObject(QString::fromLatin1(kVersionMinorKey), kVersionMinor);
        _isDirty = true;
    }
    m_defaults.synchronize();
}

DeviceList::~DeviceList()
{
    // Entries can be changed through their shared pointers without a call to this class, so a
    // dirty list is written out once more here.
    if (_isDirty)
        syncDevices();
}

// Keeps "nothing stored" (nullopt) apart from "stored but empty" (an empty list); the constructor
// sets up a list only in the first case.
std::optional<QList<DeviceList::Entry>> DeviceList::readList(const char* key) const
{
    const QVariant stored = m_defaults.object(QString::fromLatin1(key));
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<Entry> list;
    const QVariantList items = stored.toList();
    for (const QVariant& item : items) {
        // Skipped items leave no gap: dictionary, text, dictionary gives two entries, at 0 and 1.
        if (item.typeId() == QMetaType::QVariantMap)
            list.append(std::make_shared<QVariantMap>(item.toMap()));
        else
            qCWarning(lcDevice).noquote() << "an entry of" << key << "that is not a dictionary is skipped:"
                                          << item.typeName();
    }
    return list;
}

std::optional<QList<DeviceList::Entry>> DeviceList::createMutableDevicesList() const
{
    return readList(kDevicesKey);
}

std::optional<QList<DeviceList::Entry>> DeviceList::createMutableHistoryDevicesList() const
{
    return readList(kHistoryDevicesKey);
}

void DeviceList::putList(const char* key, const std::optional<QList<Entry>>& list)
{
    if (list)
        m_defaults.setObject(QString::fromLatin1(key), toVariantList(*list));
}

QString DeviceList::serialOf(const QVariantMap& device)
{
    const QVariant serial = device.value(QString::fromLatin1(kKeySerialNo));
    return serial.isValid() ? serial.toString() : QString();
}

int DeviceList::count() const
{
    return _deviceList ? static_cast<int>(_deviceList->size()) : 0;
}

int DeviceList::historyCount() const
{
    return _historyDeviceList ? static_cast<int>(_historyDeviceList->size()) : 0;
}

DeviceList::Entry DeviceList::deviceEntry(int index) const
{
    return entryAt(_deviceList, index);
}

DeviceList::Entry DeviceList::historyDeviceEntry(int index) const
{
    return entryAt(_historyDeviceList, index);
}

// The first match wins, which is the newest phone because new entries go in front. For the serial
// "12345678" a stored "123456789012345" matches, as 8 characters are compared.
int DeviceList::getIndexFor(const QString& serial) const
{
    if (!_deviceList || serial.size() < kMinimumSerialLength)
        return -1;
    for (int i = 0; i < _deviceList->size(); ++i) {
        const QString stored = serialOf(*_deviceList->at(i));
        if (stored.isEmpty())
            continue;
        // Compare over the shorter of the two, for this entry only: a short
        // stored serial must not shorten the comparison with later entries
        // (phones of one model share the first digits of their serial).
        const qsizetype length = std::min(stored.size(), serial.size());
        if (QStringView(stored).left(length) == QStringView(serial).left(length))
            return i;
    }
    return -1;
}

int DeviceList::getHistoryIndexFor(const QString& serial) const
{
    // A phone without a serial is no archived phone: cut to nothing, every
    // stored serial would match it.
    if (!_historyDeviceList || serial.isEmpty())
        return -1;
    for (int i = 0; i < _historyDeviceList->size(); ++i) {
        const QString stored = serialOf(*_historyDeviceList->at(i));
        if (stored.isNull())
            continue;
        // Here the given serial must be a prefix of the stored one, or equal to it. "1234" finds a
        // stored "12345678", but "12345678" does not find a stored "1234".
        if (QStringView(stored).left(serial.size()) == serial)
            return i;
    }
    return -1;
}

// A failed lookup passes -1 on to deviceEntry, which answers null. Changes to the returned copy do
// not reach the list until it is handed to a write method.
DeviceList::Entry DeviceList::getEntryFor(const QString& serial) const
{
    const Entry entry = deviceEntry(getIndexFor(serial));
    return entry ? std::make_shared<QVariantMap>(*entry) : nullptr;
}

DeviceList::Entry DeviceList::getHistoryEntryFor(const QString& serial) const
{
    const Entry entry = historyDeviceEntry(getHistoryIndexFor(serial));
    return entry ? std::make_shared<QVariantMap>(*entry) : nullptr;
}

// The known list refuses serials under 8 characters but the history does not, so a 5-character
// serial can be found only there.
bool DeviceList::doesExist(const QVariantMap& device) const
{
    const QString serial = serialOf(device);
    return getIndexFor(serial) >= 0 || getHistoryIndexFor(serial) >= 0;
}

int DeviceList::prependTo(std::optional<QList<Entry>>& list, const char* key, Entry device)
{
    if (!list || !device)
        return -1;
    list->prepend(std::move(device));
    putList(key, list);
    return count();
}

// An index outside the list means a new phone: with -1 the entry goes in front, while a valid
// index replaces the entry in place and keeps the order.
void DeviceList::writeInto(std::optional<QList<Entry>>& list, const char* key, Entry device, int index)
{
    if (!isIndexIn(list, index)) {
        prependTo(list, key, std::move(device));
        return;
    }
    (*list)[index] = std::move(device);
    putList(key, list);
}

void DeviceList::removeFrom(std::optional<QList<Entry>>& list, const char* key, int index)
{
    if (!isIndexIn(list, index))
        return;
    list->removeAt(index);
    putList(key, list);
}

int DeviceList::addDevice(Entry device)
{
    const int added = prependTo(_deviceList, kDevicesKey, std::move(device));
    m_defaults.synchronize();
    return added;
}

int DeviceList::addHistoryDevice(Entry device)
{
    const int added = prependTo(_historyDeviceList, kHistoryDevicesKey, std::move(device));
    m_defaults.synchronize();
    return added;
}

void DeviceList::writeDevice(Entry device)
{
    if (!_deviceList || !device)
        return;
    // Both lists go to the disk in one write.
    const QString serial = serialOf(*device);
    // The pointer is copied, not moved, because it is read again below. With the backup flag set,
    // both lists then hold the same dictionary object.
    writeInto(_deviceList, kDevicesKey, device, getIndexFor(serial));
    if (platform::values::toBool(device->value(QString::fromLatin1(kKeyBackupDevice))))
        writeInto(_historyDeviceList, kHistoryDevicesKey, device, getHistoryIndexFor(serial));
    m_defaults.synchronize();
}

void DeviceList::writeDeviceAtIndex(Entry device, int index)
{
    writeInto(_deviceList, kDevicesKey, std::move(device), index);
    m_defaults.synchronize();
}

void DeviceList::writeHistoryDeviceAtIndex(Entry device, int index)
{
    writeInto(_historyDeviceList, kHistoryDevicesKey, std::move(device), index);
    m_defaults.synchronize();
}

// Touches the known list only; an archived entry of the same phone stays.
void DeviceList::deleteDevice(int index)
{
    removeFrom(_deviceList, kDevicesKey, index);
    m_defaults.synchronize();
}

void DeviceList::deleteHistoryDevice(int index)
{
    removeFrom(_historyDeviceList, kHistoryDevicesKey, index);
    m_defaults.synchronize();
}

// Writes both lists whole, which also stores changes made inside shared entries since the last
// write.
void DeviceList::syncDevices()
{
    if (_deviceList)
        m_defaults.setObject(QString::fromLatin1(kDevicesKey), toVariantList(*_deviceList));
    if (_historyDeviceList)
        m_defaults.setObject(QString::fromLatin1(kHistoryDevicesKey), toVariantList(*_historyDeviceList));
    m_defaults.synchronize();
}
