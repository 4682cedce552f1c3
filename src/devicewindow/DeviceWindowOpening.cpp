// The phone window's controller: opening a phone from a stored entry or the
// wizard's result, identifying a new phone, and adding a chosen one.
#include "devicewindow/DeviceWindowController.h"
#include "devicewindow/TeachInPrefsHandler.h"

#include "devicewindow/DeviceWindowCenters.h"
#include "devicewindow/DeviceWindowKeys.h"
#include "devicewindow/DeviceWindowLog.h"
#include "devicewindow/DorvantiWindow.h"
#include "devicewindow/HistoryView.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "links/CommonAsyncDeviceIdentifier.h"
#include "phone/DeviceEntryMakers.h"
#include "phone/MFDevice.h"
#include "phone/OrganizerArchive.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/QuorBluetoothExtensions.h"
#include "platform/gui/Images.h"
#include "platform/gui/Interface.h"
#include "usbdevice/DZDeviceProperties.h"
#include "usbdevice/DZUSBStorageDevice.h"

#include <QApplication>

#include <utility>

using namespace devicewindowkeys;

namespace {

// Set and restored only by OpeningScope and read through openingWindow(); null while no scope is
// alive.
DeviceWindowController* g_opening = nullptr;

// Marks a window as the one whose phone is being opened, for its lifetime.
class OpeningScope {
public:
    // The earlier pointer is kept, so a scope nested inside another hands back the outer window
    // when it ends, not null.
    explicit OpeningScope(DeviceWindowController* window) : previous_(std::exchange(g_opening, window)) { }
    ~OpeningScope() { g_opening = previous_; }
    // A copy would put the old pointer back a second time, perhaps while another scope is still
    // active.
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;

private:
    DeviceWindowController* previous_;
};

// A value of another type, a number included, gives a null string instead of being converted, so
// the callers' isEmpty() tests treat it as missing.
QString text(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Keeps the low 16 bits and pads to four digits: 4 becomes "0004" and -1 becomes "FFFF".
QString hex4(int status)
{
    return QStringLiteral("%1").arg(unsigned(status) & 0xffffu, 4, 16, QLatin1Char('0')).toUpper();
}

// The device-list entry's model id as text ("%d" of the wizard's number).
QString modelId(const QVariantMap& wizard)
{
    const QVariant id = wizard.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey));
    bool ok = false;
    const qlonglong number = id.toLongLong(&ok);
    // A numeric id is written in decimal, so 42 gives "42". An id that is already text stays as it
    // is, so "042" keeps its zero; a missing id gives a null string.
    return ok && id.typeId() != QMetaType::QString ? QString::number(number) : text(id);
}

} // namespace

// Takes one of two ways to the phone's dictionary: a stored entry is used as it is, after a check
// that the phone can be reached, while without one makeDeviceDictionary() identifies the phone
// first. Both ways then need a known model. A failure returns null; on success the caller gets the
// owning pointer, while setMFDevice() is handed only the raw one.
std::shared_ptr<MFDevice> DeviceWindowController::openFromDeviceDictionary(const QVariantMap& wizard,
                                                                           const std::optional<QVariantMap>& stored,
                                                                           const QString& connType)
{
    QVariantMap dict;
    bool isNew = false;
    if (stored) {
        dict = *stored;
        // A stored entry must name how the phone is reached: an address, a
        // tty, or for a storage phone the USB ids of its volume.
        const bool storage = connType == QLatin1String(MFDevice::kUSBMassStorage)
            && dict.value(deviceentry::kUSBVendorID).isValid();
        if (text(dict.value(deviceentry::kBTAddress)).isEmpty() && text(dict.value(deviceentry::kUSBPortName)).isEmpty()
            && !storage) {
            QVLOG(qvlog::kXT, QLatin1String(kLogNoConnection));
            return nullptr;
        }
        // The address comes from the wizard's map, not from the stored entry. Without a valid one
        // there the Bluetooth check is skipped and opening goes on.
        const QString address = text(wizard.value(QLatin1String(DZDeviceProperties::kBTAddressKey)));
        if (!address.isEmpty() && platform::BluetoothAddress::fromString(address)) {
            const std::shared_ptr<platform::BluetoothDevice> device = platform::btDeviceForAddress(address);
            if (!device) {
                QVLOG(qvlog::kXT, QLatin1String(kLogNoBTDevice));
                return nullptr;
            }
            int status = device->openConnection();
            if (status != 0) {
                QVLOG(qvlog::kXT, QString::fromLatin1(kLogOpenStatus).arg(hex4(status)));
                // Only this one status earns a second attempt, made after kBasebandRetryWait; any
                // other failure, or a second one, ends the opening.
                if (status != kBasebandRetryStatus)
                    return nullptr;
                platform::runloop::runFor(kBasebandRetryWait);
                status = device->openConnection();
                if (status != 0) {
                    QVLOG(qvlog::kXT, QString::fromLatin1(kLogOpenStatus2).arg(hex4(status)));
                    return nullptr;
                }
                QVLOG(qvlog::kXT, QLatin1String(kLogOpenOk2));
            }
            // The connection was opened only as a test. It is closed again before the MFDevice is
            // made, with a wait on both sides of the closing.
            platform::runloop::runFor(kBasebandWait);
            device->closeConnection();
            platform::runloop::runFor(kBasebandWait);
        }
    } else if (!makeDeviceDictionary(&dict, &isNew, wizard, connType)) {
        QVLOG(qvlog::kXT, QLatin1String(kLogNoDictionary));
        return nullptr;
    }

    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    const QString id = text(dict.value(deviceentry::kDeviceID));
    // The id has to be text, since text() drops a number, and the database must hold settings for
    // it; otherwise no MFDevice is made at all.
    if (!db || id.isEmpty() || db->getSettingsForDeviceByID(id).isEmpty()) {
        QVLOG(qvlog::kXT, QLatin1String(kLogNoDevice));
        return nullptr;
    }
    // Must stand before the MFDevice is constructed, so that whatever runs during construction,
    // readAhead() or setMFDevice() can find this window through openingWindow(). The mark goes
    // when the function returns.
    OpeningScope opening(this);
    // The phone gets a dictionary of its own, apart from the local one. isNew is a local variable,
    // so its address is good only until this function returns.
    auto device = std::make_shared<MFDevice>(connType, std::make_shared<QVariantMap>(dict), &isNew);
    // Its archive's stored lists are read while the phone's link opens.
    OrganizerArchive::readAhead(*device);
    setMFDevice(device.get());
    return device;
}

// Null outside an opening; with nested openings it is the innermost window.
DeviceWindowController* DeviceWindowController::openingWindow()
{
    return g_opening;
}

// Reads the serial number while moving the busy display on by kSerialBusyStep at each callback.
// Only the busy error is shown to the user; after any other failure the caller just gets an empty
// result and has to tell the user itself.
std::optional<QString> DeviceWindowController::makeSerialNumberFromDeviceIdentifier(
    CommonAsyncDeviceIdentifier& identifier)
{
    int error = 0;
    const std::optional<QString> serial = deviceentry::makeSerialNumberFromDeviceIdentifier(
        identifier, &error, [this] { doProgressBusyIncrement(kSerialBusyStep); });
    if (!serial && error == deviceentry::kSerialNumberBusyError)
        displayError(deviceentry::kSerialNumberBusyError);
    return serial;
}

// Asks the phone itself for its serial number and names, then joins these facts with the wizard's
// values and the model's database row. dict and isNew are written only at the very end, so a false
// return leaves both as they were.
bool DeviceWindowController::makeDeviceDictionary(QVariantMap* dict, bool* isNew, const QVariantMap& wizard,
                                                  const QString& connType)
{
    // A raw pointer that this function has to release: once it is set, each way out passes through
    // closeAndFree().
    CommonAsyncDeviceIdentifier* identifier = nullptr;
    const QString address = text(wizard.value(QLatin1String(DZDeviceProperties::kBTAddressKey)));
    // Bluetooth needs nothing but the address, and an empty one is refused before an identifier
    // exists. Other connections are described by the whole wizard map.
    if (connType == QLatin1String(deviceentry::kConnTypeBluetooth)) {
        if (address.isEmpty())
            return false;
        identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(address);
    } else {
        identifier = new CommonAsyncDeviceIdentifier(wizard, connType);
    }
    if (!identifier) {
        QApplication::beep();
        return false;
    }
    int error = 0;
    // Two signs of failure are checked, the return value and the error number, and either one ends
    // the identification.
    if (!identifier->getAdditionalInformation(&error) || error != 0) {
        QApplication::beep();
        identifier->closeAndFree();
        return false;
    }
    int serialError = 0;
    const std::optional<QString> serial = deviceentry::makeSerialNumberFromDeviceIdentifier(
        *identifier, &serialError, [this] { doProgressBusyIncrement(kSerialBusyStep); });
    deviceentry::PhoneFacts facts;
    // The facts are copied out here because the identifier is given up just below, before they are
    // used. Address, channel and service name have a meaning for Bluetooth only.
    if (serial) {
        facts.serial = *serial;
        if (connType == QLatin1String(deviceentry::kConnTypeBluetooth)) {
            facts.btAddress = address;
            facts.channel = identifier->channelID();
            facts.serviceName = identifier->serviceName();
        }
        facts.deviceName = identifier->deviceName();
    }
    // Stands before the test of the serial number so that success and failure both release the
    // identifier, and no error is displayed while it is still held.
    identifier->closeAndFree();
    if (!serial) {
        // Only the busy error has a message of its own; any other cause, even one that left
        // serialError at 0, is reported as a missing serial number.
        displayError(serialError == deviceentry::kSerialNumberBusyError ? deviceentry::kSerialNumberBusyError
                                                                        : kNoSerialError);
        return false;
    }
    platform::runloop::runFor(deviceentry::kAfterIdentifierWait);
    // The check needs the serial number, so it can't come before the identification. A phone that
    // is already connected gets no second entry.
    if (host_->checkIfIsAlreadyConnected(facts.serial, true))
        return false;
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    if (!db)
        return false;
    // A model the database doesn't know falls back to the row for unknown phones, and only when
    // that is missing too does the function fail.
    QVariantMap row = db->getSettingsForDeviceByID(modelId(wizard));
    if (row.isEmpty())
        row = db->getSettingsForDevice(QLatin1String(kUnknownIdentification));
    if (row.isEmpty())
        return false;
    bool created = false;
    *dict = deviceentry::makeQVDeviceDictionaryFromWizardDictionary(DeviceList::sharedDeviceList(), wizard, row, facts,
                                                                    &created);
    // The flag is only ever raised here, never cleared, so the caller has to start it at false. A
    // null isNew is accepted.
    if (isNew && created)
        *isNew = true;
    return true;
}

// Identifies the phone, stores its entry and has the host connect it. A wizard result without a
// Bluetooth address fails before the phone is contacted, which lets doAddChosenDevice() move on to
// the next kind.
bool DeviceWindowController::makeBTDeviceDictionary(const QVariantMap& wizard)
{
    QVariantMap dict;
    bool isNew = false;
    if (!makeDeviceDictionary(&dict, &isNew, wizard, QLatin1String(deviceentry::kConnTypeBluetooth)))
        return false;
    // The entry is written before the host is asked to connect, so the phone is already in the
    // list when the connection is made.
    DeviceList::sharedDeviceList().writeDevice(std::make_shared<QVariantMap>(dict));
    host_->createConnection(dict, QLatin1String(deviceentry::kConnTypeBluetooth), this, isNew,
                            QString::fromLatin1(kStateConnected).arg(QLatin1String(kBackupCenter)));
    return true;
}

bool DeviceWindowController::makeUSBSerialDeviceDictionary(const QVariantMap& wizard)
{
    // Tested before the identification, so a storage phone without a port name passes on to
    // makeUSBStorageDeviceDictionary() with no identification attempt and no beep from this step.
    if (text(wizard.value(QLatin1String(DZDeviceProperties::kPortNameKey))).isEmpty())
        return false;
    QVariantMap dict;
    bool isNew = false;
    if (!makeDeviceDictionary(&dict, &isNew, wizard, QLatin1String(deviceentry::kConnTypeUSBSerial)))
        return false;
    DeviceList::sharedDeviceList().writeDevice(std::make_shared<QVariantMap>(dict));
    host_->createConnection(dict, QLatin1String(deviceentry::kConnTypeUSBSerial), this, isNew,
                            QString::fromLatin1(kStateConnected).arg(QLatin1String(kBackupCenter)));
    return true;
}

// Unlike the other two kinds, a storage phone is not identified over a link here: its dictionary
// is put together from the USB values in the wizard's map. The result true means that the host was
// handed the dictionary, not that the phone was added.
bool DeviceWindowController::makeUSBStorageDeviceDictionary(const QVariantMap& wizard)
{
    const QVariant mounts = wizard.value(QLatin1String(kMountPoints));
    if (mounts.typeId() != QMetaType::QVariantList || mounts.toList().isEmpty())
        return false;
    const QVariantList points = mounts.toList();
    QVariantMap dict;
    // The first two mount points become the two volume names; further ones are ignored. The list
    // is known not to be empty here.
    dict.insert(QLatin1String(kUSBVolName1), points.at(0).toMap().value(QLatin1String(kMountPoint)));
    if (points.size() > 1)
        dict.insert(QLatin1String(kUSBVolName2), points.at(1).toMap().value(QLatin1String(kMountPoint)));
    // The serial number from the wizard's map is cut to kMaxStorageSerial characters. The file on
    // the phone is consulted only when the map has none.
    QString serial = text(wizard.value(QLatin1String(kSerialNumber))).left(kMaxStorageSerial);
    if (serial.isEmpty())
        serial = DZUSBStorageDevice::readSerialFromFile(wizard);
    // Tests for null, not for empty: a null serial leaves the key out, while an empty but non-null
    // one would still be stored.
    if (!serial.isNull())
        dict.insert(QLatin1String(kUSBSerialNo), serial);
    dict.insert(QLatin1String(kUSBVendor), wizard.value(QLatin1String(DZDeviceProperties::kVendorIDKey)));
    dict.insert(QLatin1String(kUSBModel), wizard.value(QLatin1String(DZDeviceProperties::kProductIDKey)));
    if (wizard.contains(QLatin1String(DZDeviceProperties::kDeviceNumberKey)))
        dict.insert(QLatin1String(kUSBDeviceNumber), modelId(wizard));
    host_->scanReturnedUSBDevice(dict, this);
    return true;
}

void DeviceWindowController::addChosenDevice(const QVariantMap& wizard)
{
    doAddChosenDevice(wizard);
}

// Tries the kinds in a fixed order and stops at the first that succeeds. A failure late in one
// kind, such as an unreadable serial number over Bluetooth, also leads on to the next, and the
// final beep comes only when all three have failed.
void DeviceWindowController::doAddChosenDevice(const QVariantMap& wizard)
{
    if (!makeBTDeviceDictionary(wizard) && !makeUSBSerialDeviceDictionary(wizard)
        && !makeUSBStorageDeviceDictionary(wizard)) {
        QApplication::beep();
        if (teachInPrefs_)
            teachInPrefs_->addFailed();
    }
    // Reached after success and failure alike, so the settings are written out in both cases.
    platform::UserDefaults::standard().synchronize();
}

void DeviceWindowController::cancelDeviceAdd(MFDevice* device)
{
    // Only for this window's own phone, once the connection center is there.
    HistoryView* connectionCenter = centers_ ? centers_->historyView() : nullptr;
    if (!device || device != mfDevice_ || !connectionCenter)
        return;
    // Raised before the two calls below, so that the flag already holds when they run.
    forceCloseWithoutWaitForBackup_ = true;
    connectionCenter->cancelDeviceAdding();
    closeWithoutWaiting();
}

// LumwickProtocol

QString DeviceWindowController::getAssistantTitle()
{
    return localized(kSetupWizard);
}

QImage DeviceWindowController::getAssistantLogo()
{
    return platform::gui::image(QLatin1String(platform::gui::kProgramBundle), QLatin1String(kConnectWizardLogo));
}

// Shares its clean-up with the ending that has a pairing, but adds no phone.
void DeviceWindowController::assistantDidEndWithoutPairing()
{
    deviceChooserOpen_ = false;
    host_->stopWizard();
}

void DeviceWindowController::assistantDidEndWithPairing(const QVariantMap& properties)
{
    deviceChooserOpen_ = false;
    host_->stopWizard();
    // The map is captured by copy, so the call does not depend on the assistant's own map staying
    // alive.
    platform::runloop::performOnMainThread([this, properties] { addChosenDevice(properties); }, this);
}

// Accepts only a model with settings in the database. The fallback row for unknown phones that
// makeDeviceDictionary() uses does not count here, and without a database nothing is valid.
bool DeviceWindowController::isValid(const QVariantMap& properties)
{
    const std::shared_ptr<qvDeviceDB> db = qvDeviceDB::sharedDeviceDB();
    return db && properties.contains(QLatin1String(DZDeviceProperties::kDeviceNumberKey))
        && !db->getSettingsForDeviceByID(modelId(properties)).isEmpty();
}
